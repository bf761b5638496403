// Applies arbitrary typed text (and arbitrary numbers) through the editor's
// sidebar to a row of every property kind, on a small level: live, then
// committed. The first bytes pick the kind (0-22), the row's key among the
// selected objects' rows, the entry flags and the limits; the rest is the
// text. Nothing may crash, and what the level holds afterwards must still
// be written and read back as a level file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Edit/Kestrune_Edit.h"
#include "Edit/Kestrune_Sidebar.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"

namespace
{
const char kLevel[] = R"({"objects": [
  {"type": "levelinfo", "id": 1, "geometry_color": "#80102030"},
  {"type": "circle_dynamics", "id": 4, "pos": "200,0", "sound0": "onhit,sfx_bump"},
  {"type": "guide_region", "id": 6, "pos": "0,300"},
  {"type": "group_lamp", "id": 20, "pos": "0,500"},
  {"type": "lamp_single", "id": 21, "pos": "0,600", "group": 20},
  {"type": "lamp_single", "id": 22, "pos": "40,600", "group": 20}]})";

// The selections the first byte's high bits choose from.
const std::vector<int32_t> kSelections[] = {{1}, {4}, {6}, {21, 22}, {21, 4}};

float FloatAt(const uint8_t* data)
{
  float value;
  memcpy(&value, data, sizeof(value));
  return value;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  static char s_aDir[] = "/tmp/fuzz_sidebar_apply_XXXXXX";
  if (!mkdtemp(s_aDir))
    abort();
  std::filesystem::current_path(s_aDir);
  atexit([] { std::filesystem::remove_all(s_aDir); });
  std::filesystem::create_directories("data/levels/fuzzed");
  std::ofstream("data/levels/fuzzed/level.json") << kLevel;
  g_GameServices.m_bEditorEnabled = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  constexpr size_t kHead = 12;
  if (size < kHead || size > 4096)
    return 0;
  CLevel_Kestrune level;
  level.m_sName = "fuzzed";
  if (!level.Load())
    abort();
  CEdit edit;
  g_GameServices.m_pEdit = &edit;
  edit.m_pLevel = &level;
  const std::vector<int32_t>& ids = kSelections[(data[0] >> 5) % (sizeof(kSelections) / sizeof(kSelections[0]))];
  edit.m_Selection.SelectList(ids.data(), ids.size(), level);

  // A row of a selected object, given any kind.
  CKestrune_Sidebar& sidebar = *edit.m_spSidebar;
  CSerializer list;
  list.Clear();
  list.m_iMode = CSerializer::Mode_PropertyList;
  CObject* first = level.FindById(ids.front(), true);
  list.m_pTargetObject = first;
  first->Serialize(list);
  CPropertyEntry entry = list.m_lProperties[data[1] % list.m_lProperties.size()];
  entry.m_iKind = (data[0] & 0x1F) % 23;
  entry.m_iFlags = static_cast<int32_t>(data[2] | (data[3] << 8) | ((data[4] & 1) << 16));
  entry.m_fClampMin = FloatAt(data + 4);
  entry.m_fClampMax = FloatAt(data + 8);

  const std::string text(reinterpret_cast<const char*>(data + kHead), size - kHead);
  sidebar.ApplyValue(entry, CPropertyValue::Text(text.c_str()), false);
  sidebar.ApplyValue(entry, CPropertyValue::Text(text.c_str()), true);
  if (size >= kHead + 4)
  {
    sidebar.ApplyValue(entry, CPropertyValue::Float(FloatAt(data + kHead)), true);
    int32_t number;
    memcpy(&number, data + kHead, sizeof(number));
    sidebar.ApplyValue(entry, CPropertyValue::Int(number), true);
  }
  // The sidebar's own rows of the result, and undo all the way back.
  sidebar.Build(edit.m_Selection.m_lSelected);
  for (int i = 0; i < 4; ++i)
    edit.UndoRedo(true);

  // What the level holds reads back as a level file.
  std::string saved;
  level.WriteJson(saved);
  rapidjson::Document reread;
  if (!saved.empty() && !JsonParseText(reread, saved.c_str(), saved.size()))
    abort();
  edit.m_pLevel = nullptr;
  g_GameServices.m_pEdit = nullptr;
  return 0;
}
