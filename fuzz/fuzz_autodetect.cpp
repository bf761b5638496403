// Reads arbitrary bytes as the adapter table and looks up an adapter id made
// from the first four bytes: a row is the first whose name begins with the
// id and goes on past it, and a recommended size is always a 16:9 size of a
// height from 360 to 16384.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kestrune_AutoDetect.h"
#include "Vantro/StringTable.h"
#include "Vantro/ValueText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 4 || size > 1 << 20)
    return 0;
  const uint32_t vendor = data[0] | (uint32_t(data[1]) << 8);
  const uint32_t device = data[2] | (uint32_t(data[3]) << 8);
  const std::string id = FormatAdapterId(vendor, device);

  CStringTable table;
  table.Parse(reinterpret_cast<const char*>(data + 4), size - 4, kAutoDetectSeparator);
  const CAutoDetectRow row = FindAutoDetectRow(table, id);

  const CStringTable::CEntry* expected = nullptr;
  for (const CStringTable::CEntry& entry : table.m_lEntries)
  {
    std::string name = entry.m_sName;
    for (char& c : name)
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (name.size() > id.size() + 1 && name.compare(0, id.size(), id) == 0)
    {
      expected = &entry;
      break;
    }
  }
  if (row.m_bFound != (expected != nullptr))
    abort();
  if (!row.m_bFound && (row.m_iQuality != -1 || row.m_Recommended.x != 0 || row.m_Recommended.y != 0))
    abort();
  const bool inRange = row.m_iHeight >= kAutoDetectMinHeight && row.m_iHeight <= kAutoDetectMaxHeight;
  if (row.m_Recommended.y != 0 || row.m_Recommended.x != 0)
  {
    if (!row.m_bFound || !inRange || row.m_Recommended.y != row.m_iHeight ||
        row.m_Recommended.x != RoundHalfAway(static_cast<float>(row.m_iHeight) * 1.7777778f))
      abort();
  }
  else if (row.m_bFound && inRange)
  {
    abort();
  }
  return 0;
}
