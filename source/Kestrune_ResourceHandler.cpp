#include "Kestrune_ResourceHandler.h"

#include <memory>
#include <vector>

#include "Vantro/Log.h"

namespace
{
// Indexed by kind; two names hold a blank.
constexpr const char* kKindNames[kKestruneResourceKinds] = {
  "image",  "anim_object",     "packed_image", "level", "level_fx",  "gfx_mapping", "gfx_item_group", "shader",
  "fx system", "dynamics system", "string_table", "json", "font_tt", "renderstrip_vt", "renderstrip_vtt",
};
} // namespace

const char* GetResourceKindName(int kind)
{
  if (kind < 0 || kind >= kKestruneResourceKinds)
    return "";
  return kKindNames[kind];
}

CKestrune_ResourceHandler::~CKestrune_ResourceHandler() { Join(); }

void CKestrune_ResourceHandler::InitTypeLists() { m_lTypeLists.resize(kKestruneResourceKinds); }

void CKestrune_ResourceHandler::OnLoadFailed(CResourceBase* resource, int type)
{
  if (type == kKindLevel || type == kKindGfxMapping || type == kKindRenderStripVT || type == kKindRenderStripVTT)
    return;
  if (type == kKindImage && resource && (resource->m_uLoadFlags & kImageLoadQuiet) != 0)
    return;
  // Stand-in for the application's error report.
  LogPrintF("Failed to load %s '%s'", true, GetResourceKindName(type), resource ? resource->m_sName.c_str() : "");
}

void CKestrune_ResourceHandler::ReloadImages()
{
  std::lock_guard<std::recursive_mutex> lock(GetLock());
  // Owners are taken first and let go after the walk: a last release
  // unregisters its resource and would shift the list being walked.
  std::vector<std::shared_ptr<CResourceBase>> live;
  for (int kind : {kKindImage, kKindPackedImage, kKindAnimObject})
  {
    if (kind >= static_cast<int>(m_lTypeLists.size()))
      continue;
    for (const CEntry& entry : m_lTypeLists[kind])
    {
      if (std::shared_ptr<CResourceBase> resource = entry.m_wpResource.lock())
        live.push_back(std::move(resource));
    }
  }
  for (const std::shared_ptr<CResourceBase>& resource : live)
    resource->Load();
}
