// STAND-IN: see Kestrune_GfxMapping.h.
#include "Kestrune_GfxMapping.h"

#include "Kestrune_ResourceHandler.h"

std::shared_ptr<CGfxMapping> GetGfxMappingResource(CKestrune_ResourceHandler* handler, const char* name)
{
  std::shared_ptr<CGfxMapping> mapping;
  if (handler)
    mapping = std::static_pointer_cast<CGfxMapping>(handler->Find(kKindGfxMapping, name, 0, true));
  if (mapping)
    return mapping;
  mapping = std::make_shared<CGfxMapping>();
  if (handler)
  {
    handler->RegisterResource(mapping.get(), kKindGfxMapping, name, 0, true);
    return mapping;
  }
  mapping->m_iType = kKindGfxMapping;
  mapping->m_sName = name ? name : "";
  mapping->LoadNow();
  return mapping;
}
