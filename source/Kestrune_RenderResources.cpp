// STAND-IN: see Kestrune_RenderResources.h.
#include "Kestrune_RenderResources.h"

CKestrune_RenderResources& GetRenderResources()
{
  static CKestrune_RenderResources s_Resources;
  return s_Resources;
}

void CFx_Debris::Spawn(const CFloatRect& rect, bool, const std::shared_ptr<CImageD3D>&, CLevel* level, int64_t)
{
  Bursts().push_back(CBurst{rect, level});
}

std::vector<CFx_Debris::CBurst>& CFx_Debris::Bursts()
{
  static std::vector<CBurst> s_lBursts;
  return s_lBursts;
}
