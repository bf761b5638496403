// Reads arbitrary bytes as the binary cache and as the JSON of the grab
// point. Checks that nothing reads past the stream, that what is written
// back reads to the same bytes again, that the JSON text settles after a
// pass, and that whatever was read never crashes: a grab point built, hit
// by a body flying through its range, sent flipper presses and releases,
// swung, released from outside, drawn and torn down without a body left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGrabPoint.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
void CheckGrabPoint(CObject_Special_GrabPoint& grab)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  level.m_pWorld->SetContactListener(&level);
  grab.m_pLevel = &level;
  grab.m_iX = grab.m_iX % 100000;
  grab.m_iY = grab.m_iY % 100000;
  grab.Create();
  if (BodyCount(*level.m_pWorld) > 1 || (grab.m_iRadius < 1 && grab.m_pBody))
    abort();
  // A body without an object flies through the range.
  b2BodyDef def;
  def.type = b2_dynamicBody;
  def.position.Set(static_cast<float>(grab.m_iX) * 0.01f - 3.0f, static_cast<float>(grab.m_iY) * 0.01f);
  def.linearVelocity.Set(60.0f, 0.0f);
  b2Body* flyer = level.m_pWorld->CreateBody(&def);
  b2CircleShape circle;
  circle.m_radius = 0.29f;
  flyer->CreateFixture(&circle, 1.0f);
  for (int tick = 0; tick < 8; ++tick)
  {
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
    level.m_TickTimers.Run(&level, GetGameState().m_iTickCounter + tick);
  }
  level.m_pWorld->DestroyBody(flyer);
  for (const int32_t side : {1, 0})
  {
    grab.OnFlipPress(side);
    grab.UpdateCapturedBall();
    grab.OnFlipRelease(side);
  }
  grab.Release();
  CDrawContext context;
  context.m_uCategoryMask = kDrawMaskIntoImage;
  grab.Draw(context);
  context.m_uCategoryMask = 0;
  grab.Draw(context);
  grab.GetRotateHandle();
  for (int32_t side = -1; side < 4; ++side)
    if ((grab.GetCourseCorrection(side) != nullptr) != (side >= 0 && side < kGrabCourseCount))
      abort();
  if (grab.m_pBody)
  {
    level.m_pWorld->DestroyBody(grab.m_pBody);
    grab.m_pBody = nullptr;
  }
  grab.OnDestroy();
  if (BodyCount(*level.m_pWorld) != 0)
    abort();
  level.m_TickTimers.Clear(&level);
  level.m_GameTimers.Clear(&level);
  grab.m_pLevel = nullptr;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckObjectBinary(input, kKindSpecialGrabPoint);
  std::shared_ptr<CObject> object = CheckObjectJson(input, kKindSpecialGrabPoint);
  if (object)
    CheckGrabPoint(static_cast<CObject_Special_GrabPoint&>(*object));
  return 0;
}
