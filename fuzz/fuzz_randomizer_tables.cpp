// Reads arbitrary bytes as a randomizer location table (first byte even) or
// as its script table (first byte odd), with the levels resolved on a small
// world map. A taken location table holds at most 64 items and 5000 rows,
// every requirement it names is one its rows can meet, and a solved
// placement is a permutation that leaves every location reachable and the
// big fruit off the guarded location; every spoiler line is cut at 255 bytes.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"
#include "tests/source/RandomizerReachability.h"

namespace
{
std::unique_ptr<CLevel> g_pMap;

void CheckTable(const char* text, size_t length)
{
  CRandomizerTable table;
  std::string reason;
  const bool taken = table.Parse(text, length, g_pMap.get(), reason);
  if (!taken && (reason.empty() || !table.m_lRows.empty() || !table.m_lItems.empty()))
    abort();
  if (table.m_lItems.size() > static_cast<size_t>(kRandomizerMaxItems) ||
      table.m_lRows.size() > static_cast<size_t>(kRandomizerMaxRows))
    abort();
  for (const CRandomizerTable::CRow& row : table.m_lRows)
  {
    if (row.m_iItem < 0 || row.m_iItem >= static_cast<int32_t>(table.m_lItems.size()))
      abort();
    for (const std::vector<int32_t>& alternative : row.m_lAlternatives)
      for (int32_t index : alternative)
        if (index < 0 || index >= static_cast<int32_t>(table.m_lItems.size()))
          abort();
  }
  for (const CRandomizerTable::CItem& item : table.m_lItems)
    if (item.m_iNeeded > 0 && (item.m_iBase < 0 || item.m_iBase >= static_cast<int32_t>(table.m_lItems.size())))
      abort();
  // The solver is quick, but a fuzz run keeps to small tables.
  if (table.m_lRows.empty() || table.m_lRows.size() > 300)
    return;
  g_uMinstdState = CRandomizer::SeedState(static_cast<int32_t>(length), 1);
  CRandomizer randomizer;
  std::vector<int32_t> perm;
  int32_t result = -1;
  for (int attempt = 0; attempt < 8 && result == -1; ++attempt)
    result = randomizer.Solve(table, perm);
  if (perm.size() != table.m_lRows.size())
    abort();
  std::vector<bool> seen(perm.size(), false);
  for (int32_t index : perm)
  {
    if (index < 0 || index >= static_cast<int32_t>(perm.size()) || seen[static_cast<size_t>(index)])
      abort();
    seen[static_cast<size_t>(index)] = true;
  }
  if (result >= 0 && !EveryLocationReachable(table, perm))
    abort();
  for (size_t j = 0; result >= 0 && j < table.m_lRows.size(); ++j)
  {
    if (table.m_lRows[j].m_sName != "Wl. 64: Underbelly I Right")
      continue;
    if (table.m_lItems[static_cast<size_t>(table.m_lRows[static_cast<size_t>(perm[j])].m_iItem)].m_sName ==
        "reward_fruit_big")
      abort();
    break;
  }
  // A long line is cut at 255 bytes, its line end with it.
  const std::string log = CRandomizer::FormatSpoilerLog(perm, table, *g_pMap, 1, 1);
  if (log.compare(0, 29, "difficulty: normal\r\nseed: 1\r\n") != 0 || log.size() > 255 * (table.m_lRows.size() + 2))
    abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  g_pMap = std::make_unique<CLevel>();
  const std::string text = R"({"objects":[{"type":"levelinfo","id":1,"leveltype":"map"},)"
                           R"({"type":"map_area","id":2,"pos":"0,0","level":"meadow"},)"
                           R"({"type":"map_area","id":3,"pos":"4000,0","level":"pond"}]})";
  rapidjson::Document document;
  if (!JsonParseText(document, text.data(), text.size()) || !g_pMap->CreateObjects(document["objects"]))
    abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 1 << 20)
    return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  if ((data[0] & 1) == 0)
  {
    CheckTable(text, length);
    return 0;
  }
  CRandomizer randomizer;
  randomizer.ParseScripts(text, length, *g_pMap);
  for (const CRandomizer::CScriptEntry& entry : randomizer.m_lOnLoadScripts)
    if (entry.m_iHandle != 2 && entry.m_iHandle != 3)
      abort();
  for (const CRandomizer::CPickupRule& rule : randomizer.m_lPickupRules)
    if (rule.m_iHandle == -1 || ((rule.m_iHandle >> 16) != 2 && (rule.m_iHandle >> 16) != 3))
      abort();
  for (int32_t handle : randomizer.m_lSkipOnPickup)
    if (handle == -1 || (handle & 0xFFFF) == 0)
      abort();
  return 0;
}
