// Reads arbitrary bytes as a ".strings" text table, the way the game's text
// tables read their files, looks up the names it found and finds the image
// tags of each value, as the cache builds do with the dialog texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <vector>

#include "Kestrune_ResourceWrappers.h"
#include "UI/Kestrune_UI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CStringTableRes table;
  table.Parse(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> images;
  for (const CStringTable::CEntry& entry : table.m_Table.m_lEntries)
  {
    const std::string& name = entry.m_sName;
    const std::string& value = entry.m_sValue;
    // Each image name is a non-empty piece of the value, within one tag.
    FindInlineImageNames(value, images);
    for (const std::string& image : images)
    {
      if (image.empty() || image.find_first_of(" >") != std::string::npos || value.find(image) == std::string::npos)
        abort();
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
