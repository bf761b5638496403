// Tiled images: the ".tsi" files, packing from a PNG, baking onto a layout
// and drawing over the tiles.

#include "Image_Tiled.h"

#include "Vantro/Log.h"

namespace
{
void NotBuiltYet(const char* what) { LogPrintF("%s: not built yet", 1, what); }
} // namespace

int SplitSpanOverTiles(float, float, float, float, int, CTileSpanPoint*) { return 0; }

bool CImage_Tiled::Load(const char*, uint32_t)
{
  NotBuiltYet("CImage_Tiled::Load");
  return false;
}

bool CImage_Tiled::Save(const char*)
{
  NotBuiltYet("CImage_Tiled::Save");
  return false;
}

bool CImage_Tiled::Pack(const char*, uint32_t)
{
  NotBuiltYet("CImage_Tiled::Pack");
  return false;
}

void CImage_Tiled::CreateFromImage(CImageD3D&, const CImage_Tiled&) { NotBuiltYet("CImage_Tiled::CreateFromImage"); }

void CImage_Tiled::UploadTiles() {}

void CImage_Tiled::Release()
{
  m_lTiles.clear();
  m_lTileStrips.clear();
  m_iWidth = m_iHeight = 0;
  m_uTileMask = 0;
}

void CImage_Tiled::Draw(std::vector<CImageD3D*>&, const CStripRect&, const CStripRect&, const CDrawParams&) {}

int CImage_Tiled::ClipToTiles(const CStripRect&, const CStripRect&, std::vector<CStripRect>& destinations,
                              std::vector<CStripRect>& sources, std::vector<int>& tiles) const
{
  destinations.clear();
  sources.clear();
  tiles.clear();
  return 0;
}

void CImage_Tiled::DrawWithTileImages(std::vector<CImageD3D*>&, const CStripRect&, const CStripRect&, const CDrawParams&,
                                      const std::vector<CRenderStrip_VT>&)
{
}

void CImage_Tiled::DrawWithTileStripsVTT(std::vector<CImageD3D*>&, const CStripRect&, const CStripRect&, const CDrawParams&,
                                         const std::vector<CRenderStrip_VTT>&)
{
}

void CImage_Tiled::DrawWithTileStripsVTTFormat(std::vector<CImageD3D*>&, const CStripRect&, const CStripRect&,
                                               const CDrawParams&, const std::vector<CRenderStrip_VTT>&, DrawMode)
{
}

std::vector<std::vector<CVertex_VTT>> CImage_Tiled::ReadTileVertices() const
{
  return std::vector<std::vector<CVertex_VTT>>(m_lTiles.size());
}

void CImage_Tiled::StitchTileSeams(std::vector<CTriangleMesh>&) {}

std::string GetTiledChunkPath(const std::string& headerPath, int tile)
{
  char suffix[16];
  snprintf(suffix, sizeof(suffix), "_%.2i.tsi", tile);
  return headerPath.substr(0, headerPath.size() >= 4 ? headerPath.size() - 4 : 0) + suffix;
}

bool GetTiledImageProcessedPath(std::string& out, const char*, uint32_t)
{
  out.clear();
  NotBuiltYet("GetTiledImageProcessedPath");
  return false;
}

uint32_t TiledImageFlagKey(uint32_t) { return 0; }
