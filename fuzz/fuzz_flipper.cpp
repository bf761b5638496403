// Reads arbitrary bytes as the binary cache and as the JSON of the basic
// flipper and the collision-avoidance circle. Checks that nothing reads past
// the stream, that what is written back reads to the same bytes again, that
// the JSON text settles after a pass, and that the body built from whatever
// was read, a few ticks of a flipper with its button held and released, and
// the steering of a ball struck towards the circle never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCollisionAvoidance.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Vantro/Arrays.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
constexpr int32_t kFlipperBasic = 31;
constexpr int32_t kCollisionAvoidance = 53;

// The body of what was read, in a world of its own, a few held and
// released ticks, and a struck ball steered past it.
void BuildAndStep(CObject& object)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
  object.m_pLevel = &level;
  object.Create();
  CGameState& state = GetGameState();
  for (int tick = 0; tick < 6; ++tick)
  {
    state.m_Flippers.m_bLeftHeld = state.m_Flippers.m_bRightHeld = tick < 4;
    ++state.m_iTickCounter;
    object.Tick();
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  }
  state.m_Flippers = CFlipperInput();
  if (object.m_iKind == kCollisionAvoidance)
  {
    CObject_Ball ball;
    ball.m_pLevel = &level;
    ball.CreateBody(CVector2{static_cast<float>(object.m_iX) - 200.0f, static_cast<float>(object.m_iY)}, 0.0f);
    if (ball.m_pBody)
    {
      ball.m_pBody->SetLinearVelocity(b2Vec2(6.0f, 0.0f));
      ball.m_iLastFlipperHitTick = state.m_iTickCounter - 1;
      CObject* avoiders[] = {&object};
      if (CObject_CollisionAvoidance::SteerBall(ball, avoiders, 1) > kAvoidanceMaxDeflections)
        abort();
    }
    ball.m_pBody = nullptr;
    ball.m_pLevel = nullptr;
  }
  object.m_pBody = nullptr;
  object.m_pLevel = nullptr;
}

void CheckJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
  if (!object)
    return;
  BuildAndStep(*object);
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
  for (const int32_t kind : {kFlipperBasic, kCollisionAvoidance})
  {
    CheckObjectBinary(input, kind);
    CheckJson(input, kind);
  }
  return 0;
}
