// Reads arbitrary bytes as the binary cache and as the JSON of the lock
// kinds (basic, drain, charge, discus), the flipper lock and the curved
// flipper. Checks that nothing reads past the stream, that what is written
// back reads to the same bytes again, that the JSON text settles after a
// pass, and that the body built from whatever was read, a ball rolled into
// it and a few ticks with the buttons pressed, held and released never
// crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Vantro/Arrays.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {16, 17, 18, 19, 34, 38};

void BuildAndStep(CObject& object)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  level.m_pWorld->SetContactListener(&level);
  object.m_pLevel = &level;
  object.Create();
  if (object.m_pBody)
    SetBodyObject(object.m_pBody, &object);
  std::shared_ptr<CObject> made = CreateObjectById(ObjectKind_Ball, &level);
  CObject_Ball& ball = static_cast<CObject_Ball&>(*made);
  level.m_lRuntimeObjects.push_back(made);
  ball.m_iStyle = BallStyle_Normal;
  ball.CreateBody(CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY) - 80.0f}, 0.0f);
  if (ball.m_pBody)
    ball.m_pBody->SetLinearVelocity(b2Vec2(0.0f, 8.0f));
  CGameState& state = GetGameState();
  for (int tick = 0; tick < 12; ++tick)
  {
    // Pressed, held, let go, pressed again.
    state.m_Flippers.m_bLeftHeld = state.m_Flippers.m_bRightHeld = (tick % 5) < 2;
    ++state.m_iTickCounter;
    object.Tick();
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
    if (ball.m_pHolder == &object)
      object.UpdateCapturedBall();
  }
  state.m_Flippers = CFlipperInput();
  level.m_lRuntimeObjects.clear();
  ball.m_pHolder = nullptr;
  ball.m_pBody = nullptr;
  ball.m_pLevel = nullptr;
  object.m_pBody = nullptr;
  object.m_pLevel = nullptr;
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
  for (const int32_t kind : kKinds)
  {
    CheckObjectBinary(input, kind);
    if (std::shared_ptr<CObject> object = CheckObjectJson(input, kind))
      BuildAndStep(*object);
  }
  return 0;
}
