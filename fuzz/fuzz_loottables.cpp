// Reads arbitrary bytes as the loot document "text/loottables" (first byte
// even) or as the text of the randomizer batch option (first byte odd).
// A document gives one record per member of an object root, named as the
// member, with each duration its milliseconds in frames; every field of the
// option gives one seed range with a known difficulty. Each table then
// spawns its loot in a small level, placed and launched: a bubble exactly
// when the table names a fruit kind, of that kind, landing where it was sent.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBubbles.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"

namespace
{
int32_t ExpectedKind(const CLootTable& table)
{
  if (table.m_iFruit != 0)
    return BubbleKind_Fruit;
  if (table.m_iFruitMedium != 0)
    return BubbleKind_FruitMedium;
  return table.m_iFruitBig != 0 ? BubbleKind_FruitBig : BubbleKind_None;
}

void SpawnFromTables(const std::vector<CLootTable>& tables)
{
  GetItemList() = CItemList();
  CLevel level;
  level.m_sName = "fuzz_loot";
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  size_t count = 0;
  for (const CLootTable& table : tables)
  {
    if (++count > 64)
      break;
    const int32_t kind = ExpectedKind(table);
    CObject_Bubble* placed = SpawnLoot(level, nullptr, table, CVector2{10.0f, 20.0f}, nullptr);
    if ((placed != nullptr) != (kind != BubbleKind_None))
      abort();
    if (!placed)
      continue;
    if (placed->m_iBubbleKind != kind || !placed->m_pBody || placed->m_iFlightTime != 0)
      abort();
    CObject_Bubble* launched = SpawnLoot(level, nullptr, table, CVector2{310.0f, -380.0f}, placed);
    if (!launched || launched->m_iFlightTime != BubbleFlightTime(500.0f))
      abort();
    const CVector2 end = launched->GetFlightPosition(launched->m_iSpawnFrame + launched->m_iFlightTime);
    if (end.x != 310.0f || end.y != -380.0f)
      abort();
    launched->LandingStep(0);
    if (!launched->m_pBody)
      abort();
    launched->Collect(nullptr);
  }
  level.ResetRuntime();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 1 << 20)
    return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  if (data[0] & 1)
  {
    const std::string option(text, size - 1);
    size_t fields = 0;
    for (const CRandomizerRange& range : ParseRandomizerRanges(option))
    {
      ++fields;
      if (range.m_iDifficulty < 0 || range.m_iDifficulty > 3)
        abort();
      if (range.m_iTo == 0 && range.m_iFrom != 0)
        abort();
    }
    if (fields > option.size())
      abort();
    return 0;
  }
  rapidjson::Document document;
  if (!JsonParseText(document, text, size - 1))
    return 0;
  std::vector<CLootTable> tables;
  ReadLootTables(document, tables);
  if (!document.IsObject())
  {
    if (!tables.empty())
      abort();
    return 0;
  }
  if (tables.size() != document.MemberCount())
    abort();
  size_t index = 0;
  for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it, ++index)
  {
    const CLootTable& table = tables[index];
    if (table.m_sName != std::string(it->name.GetString(), it->name.GetStringLength()))
      abort();
    int64_t milliseconds = 0;
    if (it->value.IsObject())
    {
      auto duration = it->value.FindMember("duration");
      if (duration != it->value.MemberEnd() && duration->value.IsInt())
        milliseconds = duration->value.GetInt();
    }
    if (table.m_iDuration != static_cast<int32_t>((milliseconds * 60 + 500) / 1000))
      abort();
  }
  SpawnFromTables(tables);
  return 0;
}
