// Reads arbitrary bytes as the binary cache and as the JSON of the logic
// kinds (countdown, forwarder, repeater, counter, state) and as their saved
// state, and as a level's object list of them. Checks that nothing reads
// past the stream, that what is written back reads to the same bytes again,
// that the JSON text settles after a pass, and that every input of every
// object, a few runs of the timer queues and the states' start never crash
// or hang, whatever the durations, counts, maxima and groups say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Vantro/Arrays.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {83, 84, 85, 86, 87};
const char* const kInputs[] = {"start",  "forward",     "add", "subtract", "randomize", "set",
                               "trigger", "unset_group", "reset", "enable", "disable",  "stop"};
// A repeater may ask for far more impulses than a fuzz run can fire.
constexpr size_t kMaxTimers = 4096;

// Impulses between objects of the level go: the dispatch follows a cycle of
// impulses for as long as it lasts, whichever kinds make it.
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

// Every input of every object, then the queues run for a few frames.
void Exercise(CLevel& level)
{
  CutInnerImpulses(level);
  CGameState& state = GetGameState();
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    object->OnLevelStart();
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    for (const char* input : kInputs)
    {
      object->CallInput(input, 0, 0, nullptr, true);
      if (level.m_TickTimers.Count() + level.m_GameTimers.Count() > kMaxTimers)
        return;
    }
  }
  for (int frame = 0; frame < 8; ++frame)
  {
    state.AdvanceGameTime(false);
    level.m_TickTimers.Run(&level, state.m_iTickCounter);
    level.m_GameTimers.Run(&level, state.GetGameClockFrames());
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
