#pragma once
// Level art larger than one texture, cut into a grid of tiles of 2032 x 2032
// pixels, each kept with an 8-pixel border as a polygon-packed image whose
// triangles cover only its visible parts. Its processed form is the ".tsi"
// header file (20 bytes, little-endian) plus one ".psm"-layout chunk per
// present tile:
//
//   0  4  magic 0x7473690B
//   4  4  width (int32)
//   8  4  height (int32)
//  12  8  tile mask (u64): bit i set, tile i is present
//
// Chunk i of "foo_x1a.tsi" is "foo_x1a_%.2i.tsi". Tiles are numbered row by
// row; tile i lies in row i / columns, column i % columns.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/Extras/TriangleMesh.h"
#include "Vantro/RenderDef.h"

constexpr uint32_t kTiledImageMagic = 0x7473690B;
constexpr int kTiledHeaderBytes = 20;
// The drawn part of a tile, and the border kept around it for filtering.
constexpr int kTileCoreSize = 2032;
constexpr int kTileBorder = 8;
constexpr int kTileMaxSize = kTileCoreSize + 2 * kTileBorder;
// The mask has 64 bits.
constexpr int kTiledMaxTiles = 64;
// Longest path a tiled image's files may have: the platform's path buffers
// hold 255 characters.
constexpr size_t kTiledMaxPathLength = 255;

// Load flags read by the tiled image itself.
constexpr uint32_t kTiledLoadQuiet = 0x40000000;
constexpr uint32_t kTiledLoadBlurMask = 0x300000;
constexpr int kTiledLoadBlurShift = 20;
constexpr uint32_t kTiledLoadBlurMargin = 0x10000;

// One point of a span split over the tile grid: destination and source
// coordinate, and the tile the segment starting here lies in.
struct CTileSpanPoint
{
  float m_fDest = 0.0f;
  float m_fSource = 0.0f;
  int m_iTile = 0;
};

// Destination a..b showing source c..d of an axis of size s: the points
// where the span crosses into the next tile, ends included. Returns their
// number (below 2: nothing to draw); out holds kTiledMaxTiles + 1 points.
int SplitSpanOverTiles(float a, float b, float c, float d, int size, CTileSpanPoint* out);

// The 20-byte header.
struct CTiledHeader
{
  uint32_t m_uMagic = 0;
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  uint64_t m_uTileMask = 0;
};
// The header from bytes: false, with the reason, when it is short, of
// another magic, of an impossible size, of more than 64 tiles or names
// tiles outside its grid.
bool ReadTiledHeader(const uint8_t* data, int size, CTiledHeader& out, std::string& reason);
void WriteTiledHeader(const CTiledHeader& header, uint8_t (&out)[kTiledHeaderBytes]);

class CImage_Tiled
{
public:
  CImage_Tiled() = default;
  CImage_Tiled(const CImage_Tiled&) = delete;
  CImage_Tiled& operator=(const CImage_Tiled&) = delete;

  int Columns() const { return (m_iWidth + kTileCoreSize - 1) / kTileCoreSize; }
  int Rows() const { return (m_iHeight + kTileCoreSize - 1) / kTileCoreSize; }
  bool HasTile(int tile) const
  {
    return tile >= 0 && tile < kTiledMaxTiles && (m_uTileMask >> tile & 1) != 0 && tile < static_cast<int>(m_lTiles.size());
  }
  bool IsEmpty() const { return m_uTileMask == 0; }
  // Where tile i starts in image pixels (the border included) and its size.
  void GetTileGeometry(int tile, int& left, int& top, int& width, int& height) const;
  // Whether a chunk read as tile i has the size the grid gives that tile;
  // false with the reason.
  bool CheckChunkFits(int tile, const CImage_PolygonPacked& chunk, std::string& reason) const;

  // Reads the header and every present chunk. On failure (with a report and
  // a fatal error unless the flags are quiet) the image is left empty.
  bool Load(const char* path, uint32_t loadFlags);
  // The header, then the chunks; false at the first file that cannot be
  // written (or a path too long for the platform).
  bool Save(const char* path);
  // Save in two steps: what reads the tiles at once (the image may change or
  // go afterwards), then the returned writing, on any thread; null when the
  // path is too long.
  std::function<bool()> PrepareSave(const char* path);
  // Builds the tiles from sourceName + ".png"; false only when the PNG cannot
  // be read (or needs more than 64 tiles).
  bool Pack(const char* sourceName, uint32_t loadFlags);
  // This image gets the layout of layout and each present tile the matching
  // part of image, drawn through layout's meshes (lightmaps).
  void CreateFromImage(CImageD3D& image, const CImage_Tiled& layout);
  void UploadTiles();
  // Releases every tile; width, height and mask become 0.
  void Release();

  // The source rectangle (image pixels) drawn into the destination rectangle.
  void Draw(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination, const CStripRect& source,
            const CDrawParams& params);
  // The pieces of one draw over the tiles it crosses: destination rectangles,
  // tile-local source rectangles and tile numbers; returns their number.
  int ClipToTiles(const CStripRect& destination, const CStripRect& source, std::vector<CStripRect>& destinations,
                  std::vector<CStripRect>& sources, std::vector<int>& tiles) const;
  // As Draw, each tile's texture drawn through the caller's strip of that
  // tile number (tiles without one are skipped).
  void DrawWithTileImages(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination, const CStripRect& source,
                          const CDrawParams& params, const std::vector<CRenderStrip_VT>& strips);
  void DrawWithTileStripsVTT(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination, const CStripRect& source,
                             const CDrawParams& params, const std::vector<CRenderStrip_VTT>& strips);
  // Tiles in a two-channel format (grey-alpha, BC5) are drawn in the
  // alternative mode.
  void DrawWithTileStripsVTTFormat(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination,
                                   const CStripRect& source, const CDrawParams& params,
                                   const std::vector<CRenderStrip_VTT>& strips, DrawMode alternativeMode);
  // Per tile slot, its strip's vertices read back, with a second coordinate
  // pair of (0, 0); empty for absent tiles.
  std::vector<std::vector<CVertex_VTT>> ReadTileVertices() const;

  // Makes the meshes of neighbouring tiles share their corners along the
  // seams, then rebuilds each present tile's strip from its mesh.
  void StitchTileSeams(std::vector<CTriangleMesh>& meshes);
  // The same stitching of the meshes alone; the tiles' strips stay.
  void StitchMeshSeams(std::vector<CTriangleMesh>& meshes) const;

  uint32_t m_uMagic = kTiledImageMagic;
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  uint64_t m_uTileMask = 0;
  // One slot per grid cell, present or not.
  std::vector<CImage_PolygonPacked> m_lTiles;
  // Per tile, the packed strip before clipping to the core (Pack only).
  std::vector<CRenderStrip_VT> m_lTileStrips;

private:
  template <typename TStrip>
  void DrawPieces(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination, const CStripRect& source,
                  const CDrawParams& params, const std::vector<TStrip>* strips, bool ownStrips, DrawMode alternativeMode,
                  bool useAlternative);
};

// The chunk file of tile i: the header path without ".tsi", "_%.2i.tsi".
std::string GetTiledChunkPath(const std::string& headerPath, int tile);
// "processed/" + sourceName without its "data/" + "_x%x" of the load flags
// that change the result + ".tsi". False, with a report, when the result
// (or a chunk's path) would not fit the platform's 255-character paths.
bool GetTiledImageProcessedPath(std::string& out, const char* sourceName, uint32_t loadFlags);
// The key of the load flags that change the tiles.
uint32_t TiledImageFlagKey(uint32_t loadFlags);
