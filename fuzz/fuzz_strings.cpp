// Reads arbitrary bytes as a ".strings" text table, the way the game's text
// tables read their files, looks up the names it found and lays each value
// out as formatted text, as the cache builds do with the dialog texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <vector>

#include "Kestrune_ResourceWrappers.h"
#include "Vantro/Extras/FontFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CStringTableRes table;
  table.Parse(reinterpret_cast<const char*>(data), size);
  CFontFormatter formatter;
  for (const CStringTable::CEntry& entry : table.m_Table.m_lEntries)
  {
    const std::string& name = entry.m_sName;
    const std::string& value = entry.m_sValue;
    // The layout's slices lie inside the value and its table never overruns.
    formatter.Clear();
    formatter.Layout(value.c_str(), nullptr, 710, 36, 1.0f, nullptr, nullptr, nullptr, 35);
    if (formatter.m_iCount < 0 || formatter.m_iCount > CFontFormatter::kMaxSegments)
      abort();
    for (int i = 0; i < formatter.m_iCount; ++i)
    {
      for (const CStrView& slice : {formatter.m_aSegments[i].m_Text, formatter.m_aSegments[i].m_Tag})
      {
        if (!slice.IsEmpty() && (slice.m_pText < value.c_str() || slice.m_pText + slice.m_iLength > value.c_str() + value.size()))
          abort();
      }
    }
    // A name is never empty, holds no ';' and neither field a line end;
    // carriage returns around the line are gone.
    if (name.empty() || name.find(';') != std::string::npos || name.front() == '\r')
      abort();
    if (name.find_first_of(std::string("\n\0", 2)) != std::string::npos ||
        value.find_first_of(std::string("\n\0", 2)) != std::string::npos)
      abort();
    if (!value.empty() && value.back() == '\r')
      abort();
    // The first entry of the name answers, whatever its length.
    const char* found = table.Find(name.c_str());
    if (!found)
      abort();
    for (const CStringTable::CEntry& earlier : table.m_Table.m_lEntries)
    {
      if (earlier.m_sName == name)
      {
        if (found != earlier.m_sValue.c_str())
          abort();
        break;
      }
    }
  }
  if (table.Find("") != nullptr)
    abort();
  return 0;
}
