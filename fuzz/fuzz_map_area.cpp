// Reads arbitrary bytes as a world-map level's JSON ({"objects": [...]} of
// map_area and map_link objects, made by the level loader), as the area's
// binary cache form and JSON form, and as its saved state. Checks that
// nothing reads past the stream, that what is written back reads to the
// same bytes again, and that the area's inputs, editor operations and
// trigger delivery never crash, whatever the lists hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const char* const kInputs[] = {"quest_enable_", "quest_complete_", "quest_disable_", "quest_clear_", "open_gate"};

void Exercise(CLevel& map, CObject_Map_Area& area)
{
  std::vector<std::string> names;
  area.ListInputs(names);
  char label[256];
  area.GetEditLabel(label);
  area.GetBounds();
  area.EditHitTest(CVector2{static_cast<float>(area.m_iX), static_cast<float>(area.m_iY)});
  area.GetEditOutlinePoint(CVector2{1.0f, 0.5f});
  area.SnapEditPosition(CIntPoint{area.m_iX, area.m_iY}, 64);
  area.SnapEditSize(area.m_Size, 64);
  for (const char* input : kInputs)
    area.CallInput(input, 0, 0, nullptr, true);
  // The names the area's own records give, a few at most.
  for (size_t i = 0; i < names.size() && i < 8; ++i)
    area.CallInput(names[i].c_str(), 0, 0, nullptr, true);
  area.DeliverLevelTriggers(map);
}

void CheckLevel(const std::string& input)
{
  rapidjson::Document document;
  if (!JsonParseText(document, input.c_str(), input.size()) || !document.IsObject())
    return;
  const auto objects = document.FindMember("objects");
  if (objects == document.MemberEnd() || !objects->value.IsArray() || objects->value.Size() > 32)
    return;
  CLevel map;
  map.m_sName = "fuzz_map";
  if (!map.CreateObjects(objects->value))
    return;
  map.ResetRuntime();
  map.SetUp();
  for (CObject* object : std::vector<CObject*>(map.m_lMapAreas))
  {
    if (auto* area = dynamic_cast<CObject_Map_Area*>(object))
    {
      CheckBinaryOf(ObjectBinaryBytes(*area), [] { return CreateObjectById(kKindMapArea, nullptr); });
      Exercise(map, *area);
    }
  }
  GetQuestProgress() = CQuestProgress();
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
  CheckObjectBinary(input, kKindMapArea);
  if (std::shared_ptr<CObject> area = CheckObjectJson(input, kKindMapArea))
  {
    rapidjson::Document document;
    if (JsonParseText(document, input.c_str(), input.size()) && document.IsObject())
      ReadObjectSaveState(*area, document);
  }
  CheckLevel(input);
  GetGameState().m_SaveState.ClearLevelStates();
  return 0;
}
