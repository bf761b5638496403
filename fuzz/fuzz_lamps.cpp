// Reads arbitrary bytes as the binary cache and as the JSON of the lamp and
// ember kinds (group_lamp, lamp_single, lamp_combo, lamp_wheel,
// ember_receiver, objective), as the objective's saved state, and as a
// level's object list of them. Checks that nothing reads past the stream,
// that what is written back reads to the same bytes again, that the JSON
// text settles after a pass, and that every input, flipper presses, landing
// embers, drains, the timer queues and the drawing's easing never crash or
// hang, whatever the maxima, lamp counts, styles, groups and durations say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectEmber.h"
#include "Objects/Kestrune_ObjectLamp.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {kKindGroupLamp, kKindLamp, kKindLampCombo, kKindLampWheel, kKindEmberReceiver, kKindObjective};
const char* const kInputs[] = {"set", "unset", "group_unset", "send_ember", "reset", "enable", "disable", "break"};
constexpr int kEmbers = 12;

// Impulses between objects of the level go: a cycle of them lasts as long
// as the dispatch follows it, whichever kinds make it.
void CutInnerImpulses(CLevel& level)
{
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    std::vector<CImpulse>& impulses = object->m_lImpulses;
    for (size_t i = impulses.size(); i-- > 0;)
    {
      if (level.FindById(impulses[i].m_iTargetId, true))
        impulses.erase(impulses.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void Exercise(CLevel& level)
{
  CutInnerImpulses(level);
  CGameState& state = GetGameState();
  CDrawContext context;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    for (const char* input : kInputs)
      object->CallInput(input, 0, 0, nullptr, true);
    for (int i = 0; i < kEmbers; ++i)
    {
      object->GetEmberTargetPos();
      object->ReceiveEmber();
      object->CanReceiveEmber(0, 0, nullptr);
    }
    if (auto* combo = dynamic_cast<CObject_Lamp_Combo*>(object.get()))
    {
      for (int i = 0; i < 3; ++i)
        combo->ShownCount();
    }
    object->OnBallDrained();
  }
  for (int press = 0; press < 4; ++press)
  {
    ++state.m_Flippers.m_iPressCount;
    level.OnFlipPress(press & 1);
  }
  for (int frame = 0; frame < 8; ++frame)
  {
    state.AdvanceGameTime(false);
    level.m_TickTimers.Run(&level, state.m_iTickCounter);
    level.m_GameTimers.Run(&level, state.GetGameClockFrames());
    for (const std::shared_ptr<CObject>& object : level.m_lObjects)
      object->Draw(context);
  }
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
  CheckKindsAndLevel(std::string(reinterpret_cast<const char*>(data), size), kKinds, Exercise);
  return 0;
}
