// Reads arbitrary bytes as a key/value text table, writes it back and reads
// the text again. The first byte picks the separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Vantro/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 1 << 20)
    return 0;
  const char kSeparators[] = {';', ',', '=', '\t'};
  char separator = kSeparators[data[0] % sizeof(kSeparators)];
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;

  CStringTable table;
  table.Parse(text, length, separator);

  bool shortLines = true;
  for (const CStringTable::CEntry& entry : table.m_lEntries)
  {
    // A name is never empty and holds no separator; no field holds a line end.
    if (entry.m_sName.empty() || entry.m_sName.find(separator) != std::string::npos)
      abort();
    if (entry.m_sName.find('\n') != std::string::npos || entry.m_sValue.find('\n') != std::string::npos)
      abort();
    if (entry.m_sName.find('\0') != std::string::npos || entry.m_sValue.find('\0') != std::string::npos)
      abort();
    if (entry.m_sName.size() + entry.m_sValue.size() + 3 > 8191)
      shortLines = false;
  }

  // What is written reads back to the same entries: lines are cut at 8191,
  // and a first name that starts with a byte-order mark loses it.
  std::string written = table.ToText(separator);
  bool leadingMark = !table.m_lEntries.empty() && table.m_lEntries[0].m_sName.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (shortLines && !leadingMark)
  {
    CStringTable again;
    again.Parse(written.data(), written.size(), separator);
    if (again.m_lEntries.size() != table.m_lEntries.size())
      abort();
    for (size_t i = 0; i < table.m_lEntries.size(); i++)
    {
      if (again.m_lEntries[i].m_sName != table.m_lEntries[i].m_sName ||
          again.m_lEntries[i].m_sValue != table.m_lEntries[i].m_sValue)
        abort();
    }
  }

  // Lookups and the typed reads over the first names.
  table.m_bLowerCaseNames = (data[0] & 0x10) != 0;
  size_t probes = table.m_lEntries.size() < 8 ? table.m_lEntries.size() : 8;
  for (size_t i = 0; i < probes; i++)
  {
    std::string name = table.m_lEntries[i].m_sName;
    int index = table.FindIndex(name.c_str());
    if (index < -1 || index >= static_cast<int>(table.m_lEntries.size()))
      abort();
    // Lookups compare the first 255 characters of the name.
    if (!table.m_bLowerCaseNames && name.size() <= 255 && (index < 0 || static_cast<size_t>(index) > i))
      abort();
    if (!table.GetNth(name.c_str(), 0))
      abort();
    bool flag = false;
    float number = 0.0f;
    CIntPair pair;
    std::string value;
    table.SerializeBool(name.c_str(), &flag, true);
    table.SerializeFloat(name.c_str(), &number, 1.0f);
    table.SerializeIntPair(name.c_str(), &pair, {-1, -1});
    table.SerializeString(name.c_str(), &value);
  }
  table.Set("fuzz_key", "fuzz_value");
  if (table.FindIndex("fuzz_key") < 0)
    abort();
  return 0;
}
