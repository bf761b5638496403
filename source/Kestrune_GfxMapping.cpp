#include "Kestrune_GfxMapping.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Kestrune_ResourceHandler.h"
#include "Kestrune_GfxItem.h"
#include "Vantro/Arrays.h"
#include "Vantro/Log.h"
#include "Vantro/StringTable.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The next ';'-separated decimal of the text from the offset on; 0 once the
// text is used up or for a field that is no number.
int32_t NextNumber(const std::string& text, size_t& offset)
{
  if (offset >= text.size())
    return 0;
  size_t end = text.find(';', offset);
  if (end == std::string::npos)
    end = text.size();
  const std::string field = text.substr(offset, end - offset);
  offset = end + 1;
  const long long value = std::strtoll(field.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// x + w wrapping as the 32-bit sum would, without the overflow.
int32_t EdgeOf(int32_t at, int32_t size)
{
  return static_cast<int32_t>(static_cast<uint32_t>(at) + static_cast<uint32_t>(size));
}
} // namespace

bool CGfxMapping::Parse(const char* text, size_t length)
{
  CStringTable table;
  table.Parse(text, length, ';');
  if (table.m_lEntries.size() < 2)
    return false;
  m_lEntries.assign(table.m_lEntries.size() - 1, CGfxMappingEntry());
  const std::string& header = table.m_lEntries[0].m_sValue;
  size_t offset = 0;
  const int32_t x = NextNumber(header, offset);
  const int32_t y = NextNumber(header, offset);
  const int32_t w = NextNumber(header, offset);
  const int32_t h = NextNumber(header, offset);
  m_PictureRect = CIntRect{x, y, EdgeOf(x, w), EdgeOf(y, h)};
  m_HeaderPair.x = NextNumber(header, offset);
  m_HeaderPair.y = NextNumber(header, offset);
  for (size_t i = 1; i < table.m_lEntries.size(); ++i)
  {
    CGfxMappingEntry& entry = m_lEntries[i - 1];
    entry.m_sName = table.m_lEntries[i].m_sName;
    size_t at = 0;
    const std::string& value = table.m_lEntries[i].m_sValue;
    const int32_t ex = NextNumber(value, at);
    const int32_t ey = NextNumber(value, at);
    const int32_t ew = NextNumber(value, at);
    const int32_t eh = NextNumber(value, at);
    entry.m_Rect = CIntRect{ex, ey, EdgeOf(ex, ew), EdgeOf(ey, eh)};
    entry.m_bUsed = 0;
  }
  return true;
}

bool CGfxMapping::Load()
{
  const std::string path = "data/" + m_sName + "/mapping.csv";
  // Its processed copy lives under "processed/": refused whole, never cut.
  if (path.size() + 5 > kMaxProgramPath)
  {
    LogPrintF("Mapping name too long (%i characters): %.60s...", 1, static_cast<int>(m_sName.size()), m_sName.c_str());
    return false;
  }
  CByteArray bytes;
  if (!LoadProcessedFile(path.c_str(), bytes, true))
    return false;
  // The zero byte the text mode appends is not part of the table.
  const int size = bytes.Size();
  return Parse(reinterpret_cast<const char*>(bytes.Data()), size > 0 ? static_cast<size_t>(size - 1) : 0);
}

int CGfxMapping::FindEntry(const char* name) const
{
  const std::string key = name ? name : "";
  for (size_t i = 0; i < m_lEntries.size(); ++i)
  {
    if (m_lEntries[i].m_sName == key)
      return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<CGfxMapping> GetGfxMappingResource(CKestrune_ResourceHandler* handler, const char* name)
{
  return GetOrCreateArtResource<CGfxMapping>(handler, kKindGfxMapping, name, 0, nullptr);
}
