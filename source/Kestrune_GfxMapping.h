#pragma once
// A level's art mapping table (resource kind 5): one row per source name
// with the rectangle its art takes, each with a used mark.
//
// STAND-IN until the world renderer arrives: the table reads no
// "mapping.csv" yet and so has no rows; the getter finds or makes the
// resource by name as the real one will.

#include <memory>
#include <string>
#include <vector>

#include "Vantro/Resource.h"
#include "Vantro/ValueText.h"

class CKestrune_ResourceHandler;

class CGfxMapping : public CResourceBase
{
public:
  struct CEntry
  {
    std::string m_sName;
    CFloatRect m_Rect{0.0f, 0.0f, 0.0f, 0.0f};
    bool m_bUsed = false;
  };

  bool Load() override { return true; }

  std::vector<CEntry> m_lEntries;
};

// The registered mapping of that name, or a new one loaded at once; without
// a handler a new one for the caller alone.
std::shared_ptr<CGfxMapping> GetGfxMappingResource(CKestrune_ResourceHandler* handler, const char* name);
