// Reads arbitrary bytes as the binary cache and as the JSON of the button
// and the trapdoor. Checks that nothing reads past the stream, that what is
// written back reads to the same bytes again, that the JSON text settles
// after a pass, and that whatever was read never crashes: a button placed
// on a circle, on a link and on an unsupported parent, its outline sampled
// with its own fraction as the step, pressed, released and ticked past its
// auto release; a trapdoor built, opened and ticked with its buttons held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectButton.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectTrapdoor.h"
#include "Vantro/Arrays.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
constexpr int32_t kButton = 46;
constexpr int32_t kTrapdoor = 39;

void StepButton(CObject_Button& button, CObject* parent, CLevel& level)
{
  button.m_pParent = parent;
  button.m_pLevel = &level;
  button.Create();
  CVector2 points[kButtonMaxOutlineSamples];
  CVector2 normals[kButtonMaxOutlineSamples];
  float fractions[kButtonMaxOutlineSamples];
  const float step = static_cast<float>(button.m_iOutlinePosition) * 0.000001f;
  const int count = button.GetParentOutlinePoints(step, points, normals, fractions, kButtonMaxOutlineSamples);
  if (count < 0 || count > kButtonMaxOutlineSamples)
    abort();
  CGameState& state = GetGameState();
  button.Press(0, 0);
  button.Press(0, 0);
  button.Release();
  for (int tick = 0; tick < 3; ++tick)
  {
    state.m_iTickCounter += 100;
    button.Tick();
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  }
  button.Release();
  button.Release();
  if (button.m_iPressCount < 0)
    abort();
  if (button.m_pBody)
  {
    level.m_pWorld->DestroyBody(button.m_pBody);
    button.m_pBody = nullptr;
  }
}

void CheckButton(CObject_Button& button)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
  std::shared_ptr<CObject> left = CreateObjectById(2, &level);
  std::shared_ptr<CObject> right = CreateObjectById(2, &level);
  std::shared_ptr<CObject> link = CreateObjectById(3, &level);
  std::shared_ptr<CObject> other = CreateObjectById(50, &level);
  auto* nodeL = static_cast<CObject_Circle*>(left.get());
  auto* nodeR = static_cast<CObject_Circle*>(right.get());
  nodeL->m_iRadius = 40;
  nodeR->m_iX = 300;
  nodeR->m_iY = 60;
  auto* wall = static_cast<CObject_Link*>(link.get());
  wall->m_pNodeL = nodeL;
  wall->m_pNodeR = nodeR;
  wall->BuildOutline();
  for (CObject* parent : {left.get(), link.get(), other.get(), static_cast<CObject*>(nullptr)})
    StepButton(button, parent, level);
  button.m_pParent = nullptr;
  button.m_pLevel = nullptr;
}

void CheckTrapdoor(CObject_Flipper_Trapdoor& trapdoor)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
  trapdoor.m_pLevel = &level;
  trapdoor.Create();
  CGameState& state = GetGameState();
  trapdoor.InputOpen();
  for (int tick = 0; tick < 8; ++tick)
  {
    state.m_Flippers.m_bLeftHeld = tick > 3 && tick < 6;
    if (tick == 4)
      trapdoor.OnFlipPress(1);
    if (tick == 6)
      trapdoor.OnFlipRelease(1);
    state.m_iTickCounter += 20;
    trapdoor.Tick();
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  }
  state.m_Flippers = CFlipperInput();
  trapdoor.OnDestroy();
  if (trapdoor.m_pLeftDoor || trapdoor.m_pRightDoor)
    abort();
  trapdoor.m_pLevel = nullptr;
}

void CheckJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
  if (!object)
    return;
  if (kind == kButton)
    CheckButton(static_cast<CObject_Button&>(*object));
  else
    CheckTrapdoor(static_cast<CObject_Flipper_Trapdoor&>(*object));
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
  for (const int32_t kind : {kButton, kTrapdoor})
  {
    CheckObjectBinary(input, kind);
    CheckJson(input, kind);
  }
  return 0;
}
