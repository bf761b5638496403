// Reads arbitrary bytes as the binary cache and as the JSON of the
// level-flow kinds (level load, level simulate, ability handler, force
// change level) and as a level's object list of them. Checks that nothing
// reads past the stream, that what is written back reads to the same bytes
// again, that the JSON text settles after a pass, and that the starts, every
// input of every object, the listed outputs and the delivery of a level
// trigger named by the input never crash, whatever the names say.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelFlow.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {88, 89, 90, 91};
const char* const kInputs[] = {"load",         "start_simulate", "stop_simulate", "precache",     "unload",
                               "change_level", "unlock_map",     "unlock_dive",   "lock_dive",    "lock_powerup",
                               "unlock_",      "lock_",          "unlock_powerup", "unlock_flying"};

void Exercise(CLevel& level, const std::string& input)
{
  // Impulses between objects of the level go: an ability handler's output
  // wired to its own unlock would follow the cycle for as long as it lasts.
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    object->m_lImpulses.clear();
  GetItemList() = CItemList();
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    object->OnLevelStart();
    object->OnLevelEnter();
    std::vector<std::string> names;
    object->ListOutputs(names);
    object->ListInputs(names);
    char label[256];
    object->GetEditLabel(label);
    for (const char* name : kInputs)
      object->CallInput(name, 0, 0, nullptr, true);
    object->OnLevelLeave();
  }
  DeliverLevelTrigger(level, input.substr(0, 64));
  GetItemList() = CItemList();
}

void CheckJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
  if (!object)
    return;
  CLevel level;
  object->m_iId = 1;
  object->m_pLevel = &level;
  level.m_lObjects.push_back(object);
  object->Create();
  Exercise(level, input);
  level.m_lObjects.clear();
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
    CheckJson(input, kind);
  }
  CLevel level;
  if (SetUpLevelFromJson(level, input, 32))
    Exercise(level, input);
  return 0;
}
