// Reads arbitrary bytes as the loot document "text/loottables" (first byte
// even) or as the text of the randomizer batch option (first byte odd).
// A document gives one record per member of an object root, named as the
// member, with each duration its milliseconds in frames; every field of the
// option gives one seed range with a known difficulty.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "Vantro/JsonNode.h"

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
  return 0;
}
