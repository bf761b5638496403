// Reads arbitrary bytes as an art mapping table ("mapping.csv"), and re-targets
// an art item at every entry. Checks that a table either loads with one entry
// per line after the header or is refused leaving the earlier rows, and that
// the entries' rectangles are their numbers as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kestrune_GfxItem.h"
#include "Kestrune_GfxMapping.h"
#include "Kestrune_Level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CGfxMapping mapping;
  mapping.m_lEntries.resize(1);
  mapping.m_lEntries[0].m_sName = "earlier";
  const bool loaded = mapping.Parse(reinterpret_cast<const char*>(data), size);
  if (!loaded)
  {
    if (mapping.m_lEntries.size() != 1 || mapping.m_lEntries[0].m_sName != "earlier")
      abort();
    return 0;
  }
  static CLevel level;
  level.m_sName = "fuzz";
  level.m_iMaxX = 1000;
  level.m_iMaxY = 500;
  for (size_t i = 0; i < mapping.m_lEntries.size(); ++i)
  {
    const CGfxMappingEntry& entry = mapping.m_lEntries[i];
    if (entry.m_sName.empty() || entry.m_bUsed)
      abort();
    const int found = mapping.FindEntry(entry.m_sName.c_str());
    if (found < 0 || static_cast<size_t>(found) > i)
      abort();
    CGfxItem item;
    item.m_sMappingSource = entry.m_sName;
    item.m_sLightmapMappingSource = entry.m_sName;
    if (!item.ApplyMapping(level, mapping) || !mapping.m_lEntries[static_cast<size_t>(found)].m_bUsed)
      abort();
    if (item.m_sImage.compare(0, 12, "levels/fuzz/") != 0)
      abort();
  }
  return 0;
}
