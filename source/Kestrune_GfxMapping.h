#pragma once
// A level picture's art mapping table (resource kind 5): where each exported
// piece of the picture lies in it. "data/" + name + "/mapping.csv" is a
// ';' table: the header line (a name, then x;y;w;h of the picture and a
// pair of numbers kept as they are), then one line per piece, name;x;y;w;h.
// A missing number reads as 0.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/Resource.h"
#include "Vantro/ValueText.h"

class CKestrune_ResourceHandler;

struct CGfxMappingEntry
{
  std::string m_sName;
  // Picture pixels; right = x + w, bottom = y + h.
  CIntRect m_Rect{0, 0, 0, 0};
  uint8_t m_bUsed = 0;
};

class CGfxMapping : public CResourceBase
{
public:
  // False, keeping the earlier rows, when the file is missing or has fewer
  // than two lines, or its path would not fit the platform's paths.
  bool Load() override;
  // Replaces the rows with the lines of a table text; false as Load.
  bool Parse(const char* text, size_t length);
  // The first entry named exactly so; -1 when none.
  int FindEntry(const char* name) const;

  std::vector<CGfxMappingEntry> m_lEntries;
  CIntRect m_PictureRect{0, 0, 0, 0};
  CIntPair m_HeaderPair{0, 0};
};

// The registered mapping of that name, or a new one loaded at once; without
// a handler a new one for the caller alone.
std::shared_ptr<CGfxMapping> GetGfxMappingResource(CKestrune_ResourceHandler* handler, const char* name);
