// Tiled images: the ".tsi" files, packing from a PNG, baking onto a layout
// and drawing over the tiles.

#include "Image_Tiled.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

#include "Kestrune_RenderResources.h"
#include "Vantro/Arrays.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Alpha above this counts as visible.
constexpr int kVisibleAlpha = 2;
// The drawn core of a tile, in tile pixels, and its content rectangle.
constexpr float kCoreLow = static_cast<float>(kTileBorder);
// Both ends are measured from the tile's own corner. GetTileGeometry starts a tile one border
// before its grid cell, so the cell's first pixel lies at kCoreLow and its last ends at kCoreHigh.
constexpr float kCoreHigh = static_cast<float>(kTileBorder + kTileCoreSize);
// Pack clamps the bounds of bordered tiles into this range through ClampBounds; a picture that
// fits in one tile has no border and skips the clamp.
constexpr float kContentLow = 8.0001f;
constexpr float kContentHigh = 2039.9999f;
// Blur radius by blur level.
constexpr float kBlurRadius[4] = {0.0f, 1.0f, 1.5f, 3.0f};
// Pixels added on each of the four sides when the load flags ask for a margin, so that the blur
// has room to spread outside the picture.
constexpr int kBlurMargin = 8;

// Lowest byte first, whatever the byte order or alignment of the machine: 01 02 00 00 reads as
// 0x0201, or 513. Each byte is widened before its shift, as a top byte above 127 would not fit a
// signed int.
uint32_t ReadU32(const uint8_t* bytes)
{
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

// The inverse of ReadU32, lowest byte first, so that a header written here reads back the same.
void WriteU32(uint8_t* bytes, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Integer division drops the remainder after 3 is added: 5 becomes 8, while 8 stays 8.
int RoundUp4(int value) { return (value + 3) / 4 * 4; }

// Tiles needed to cover size pixels, rounded up: exactly one core gives 1, one pixel more gives 2.
// A size of zero or less gives 0, which callers take as no grid.
int GridCount(int size) { return size > 0 ? (size + kTileCoreSize - 1) / kTileCoreSize : 0; }

// Any texel of the visible area with alpha above 2; formats without alpha
// are visible throughout.
bool HasVisiblePixels(const CImageBase& image)
{
  // A picture without pixels or with an empty area counts as invisible, so Pack drops such a tile.
  if (!image.HasPixels() || image.m_iWidth < 1 || image.m_iHeight < 1)
    return false;
  const uint8_t* pixels = image.m_Pixels.Data();
  int bytes = 0;
  int alphaByte = 0;
  switch (image.m_uFormat)
  {
  case ImageFormat_BGRA:
    bytes = 4;
    alphaByte = 3;
    break;
  case ImageFormat_GreyAlpha8:
    bytes = 2;
    alphaByte = 1;
    break;
  // Eight bits hold either grey, which has no alpha and so is visible, or alpha alone, which is
  // tested as it is.
  case ImageFormat_8Bit:
    if (image.m_uFlags & ImageFlag_Grey)
      return true;
    bytes = 1;
    alphaByte = 0;
    break;
  // Two 16-bit channels, with alpha second. Byte 3 is the high byte of alpha, so the threshold
  // compares against the same scale as in the 8-bit formats.
  case ImageFormat_GreyAlpha16:
    bytes = 4;
    alphaByte = 3;
    break;
  default:
    return true;
  }
  for (int y = 0; y < image.m_iHeight; ++y)
  {
    // Rows are a texture width apart, which can be more than the picture's width. The padding is
    // stepped over but not tested, and the size_t cast first keeps the product from overflowing an
    // int.
    const uint8_t* row = pixels + static_cast<size_t>(y) * image.m_iTextureWidth * bytes;
    for (int x = 0; x < image.m_iWidth; ++x)
    {
      if (row[x * bytes + alphaByte] > kVisibleAlpha)
        return true;
    }
  }
  return false;
}

void BleedTransparent(CImageBase& image)
{
  // Premultiplied pictures are left alone: their transparent pixels must stay black, or the colour
  // would be added in when blending. Formats other than the two below pass through unchanged.
  if (!image.HasPixels() || (image.m_uFlags & ImageFlag_Premultiplied))
    return;
  if (image.m_uFormat == ImageFormat_BGRA)
    BleedColorIntoTransparent(image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight);
  else if (image.m_uFormat == ImageFormat_GreyAlpha8)
    BleedColorIntoTransparentGrayAlpha(image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight);
}

// One textured quad over the current target: the whole of texture into
// the destination rectangle.
void DrawTexturedQuad(CImageD3D& texture, float left, float top, float right, float bottom, int32_t mode)
{
  std::vector<CImageD3D*> scratch;
  CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
  CVertex_VT* v = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
  // The picture may fill only part of its texture, so the far corner is a fraction: 100 pixels in
  // a texture of 128 give 0.78125. Using 1 would draw the padding too.
  const float u = static_cast<float>(texture.m_iWidth) / static_cast<float>(texture.m_iTextureWidth);
  const float t = static_cast<float>(texture.m_iHeight) / static_cast<float>(texture.m_iTextureHeight);
  // The corners go in a Z order: top left, top right, bottom left, bottom right.
  v[0] = {left, top, 0.0f, 0.0f, 0.0f};
  v[1] = {right, top, 0.0f, u, 0.0f};
  v[2] = {left, bottom, 0.0f, 0.0f, t};
  v[3] = {right, bottom, 0.0f, u, t};
  FlushVertices_VT(batch, CDrawParams(static_cast<DrawMode>(mode), 0xFFFFFFFF, &texture));
  ReleaseScratchImages(scratch);
}

// The blur of the load flags on the graphics device: a horizontal pass into
// one target, a vertical pass into another, read back and trimmed to what
// is visible. Without the blur shader pairs the picture stays sharp.
void BlurPicture(CImageD3D& picture, uint32_t loadFlags)
{
  // Level 2, for example, picks radius 1.5. Pack calls this only when the blur bits are not all
  // zero, and the mask with 3 keeps the index inside the table in any case.
  const int level = static_cast<int>((loadFlags & kTiledLoadBlurMask) >> kTiledLoadBlurShift);
  const float radius = kBlurRadius[level & 3];
  const bool margin = (loadFlags & kTiledLoadBlurMargin) != 0;
  const int grow = margin ? kBlurMargin : 0;
  const bool premultiplied = (picture.m_uFlags & ImageFlag_Premultiplied) != 0;
  // With the margin a picture of 100x50 gets targets of 116x66 and is drawn 8 pixels in from the
  // left and top. Without it the targets have the picture's own size.
  const int width = picture.m_iWidth + 2 * grow;
  const int height = picture.m_iHeight + 2 * grow;

  RenderLock lock;
  // Runs before the first pass because the blur mixes neighbouring pixels: the colour hidden under
  // transparent ones would otherwise show up along the edges.
  BleedTransparent(picture);
  CKestrune_RenderResources& resources = GetRenderResources();
  CImageD3D across, down;
  // The textures are rounded up to multiples of 4 while the picture size stays exact: 101 pixels
  // wide sits in a texture of 104, which DrawTexturedQuad allows for when it samples this target.
  across.Create(width, height, picture.m_uFormat, ImageFlag_RenderTarget, RoundUp4(width), RoundUp4(height));
  down.Create(width, height, picture.m_uFormat, ImageFlag_RenderTarget, RoundUp4(width), RoundUp4(height));

  // The size passed is that of the texture being sampled: the picture here, the first target in
  // the second pass. The result is the draw mode for the pass, or negative when there is no shader
  // pair.
  const int32_t horizontal =
      resources.SetBlurWeights(picture.m_iTextureWidth, picture.m_iTextureHeight, radius, true, !premultiplied);
  // Leaving here keeps the picture at its old size and without the margin, so Pack goes on with it
  // as loaded.
  if (horizontal < 0)
  {
    LogPrintF("Blur: no blur shader for %s", 1, picture.GetName());
    return;
  }
  PushRenderTarget(&across);
  across.Clear(0);
  DrawTexturedQuad(picture, static_cast<float>(grow), static_cast<float>(grow), static_cast<float>(grow + picture.m_iWidth),
                   static_cast<float>(grow + picture.m_iHeight), horizontal);
  PopRenderTarget();

  const int32_t vertical = resources.SetBlurWeights(across.m_iTextureWidth, across.m_iTextureHeight, radius, false, !premultiplied);
  PushRenderTarget(&down);
  down.Clear(0);
  DrawTexturedQuad(across, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), vertical);
  g_Renderer.BindRenderTarget();
  down.ReadBack(down);
  PopRenderTarget();

  CIntRect opaque = GetOpaqueRect(down);
  // With the margin the visible rectangle is widened by one pixel on each side, within the target:
  // 10 to 50 in a width of 60 becomes 9 to 51. An empty rectangle takes the same path and ends at
  // least one pixel wide and high, so that the picture made below has a size.
  if (margin || opaque.left >= opaque.right || opaque.top >= opaque.bottom)
  {
    opaque.left = std::max(0, opaque.left - 1);
    opaque.top = std::max(0, opaque.top - 1);
    opaque.right = std::min(width, std::max(opaque.right + 1, opaque.left + 1));
    opaque.bottom = std::min(height, std::max(opaque.bottom + 1, opaque.top + 1));
  }
  const int cropWidth = std::max(1, opaque.right - opaque.left);
  const int cropHeight = std::max(1, opaque.bottom - opaque.top);
  // Name and flags are copied out first, since the picture is released and made again in place,
  // possibly with another size.
  const std::string name = picture.m_szName;
  const uint32_t flags = picture.m_uFlags & ImageFlag_CopyMask;
  picture.Release();
  picture.Create(cropWidth, cropHeight, down.m_uFormat, flags);
  picture.Fill(0);
  CImageBase::BlitClipped(picture, &down, CVector2{0.0f, 0.0f},
                          CVector2{static_cast<float>(opaque.left), static_cast<float>(opaque.top)},
                          CVector2{static_cast<float>(cropWidth), static_cast<float>(cropHeight)}, DrawMode_Copy, 0xFFFFFFFF,
                          1.0f);
  picture.SetName(name.c_str());
}

// The top mip levels a packed image was read without: its current size is
// its full size shifted right by that many.
int DroppedLevels(const CImage_PolygonPacked& image)
{
  // Counts halvings until the full width no longer exceeds the current one: 2048 read at 512 gives
  // 2. The shift rounds down like mip sizes do, so 101 read at 50 gives 1. The limit of 16 ends
  // the loop even for a current width of zero.
  if (image.m_iFullWidth <= 0)
    return 0;
  int levels = 0;
  while (levels < 16 && (image.m_iFullSizeWidth >> levels) > image.m_iCurrentWidth)
    ++levels;
  return levels;
}

void ClampBounds(CStripRect& bounds)
{
  bounds.m_fLeft = std::clamp(bounds.m_fLeft, kContentLow, kContentHigh);
  bounds.m_fTop = std::clamp(bounds.m_fTop, kContentLow, kContentHigh);
  bounds.m_fRight = std::clamp(bounds.m_fRight, kContentLow, kContentHigh);
  bounds.m_fBottom = std::clamp(bounds.m_fBottom, kContentLow, kContentHigh);
}
} // namespace

// Cuts a source span c to d at the tile boundaries and finds the matching points in the
// destination span a to b. Neighbouring points in out frame one piece, so n pieces take n + 1
// points, and out needs room for one more than the number of tiles along size. Returns the number
// of points, or 0 when there is nothing to draw.
int SplitSpanOverTiles(float a, float b, float c, float d, int size, CTileSpanPoint* out)
{
  const int n = GridCount(size);
  if (n < 1 || !out || !std::isfinite(c) || !std::isfinite(d))
    return 0;
  // Far outside any image the truncation would overflow.
  const double limit = static_cast<double>(kTiledMaxTiles) * kTileCoreSize * 4.0;
  // Doubles, because the 1e-7 taken off below would vanish in a float of this size.
  const double sc = std::clamp(static_cast<double>(c), -limit, limit);
  const double sd = std::clamp(static_cast<double>(d), -limit, limit);
  // The clamp gives a span that starts before the image or runs past it to the edge tile; the
  // points themselves keep the unclamped source values.
  const int first = std::clamp(static_cast<int>(std::trunc(sc)) / kTileCoreSize, 0, n - 1);
  // The small step back keeps an end that lies exactly on a boundary in the tile before it. From 0
  // to two cores, last is 1 and not 2, so no empty piece is made for the third tile.
  const int last = std::clamp(static_cast<int>((std::trunc(sd) - 1e-7) / kTileCoreSize), 0, n - 1);
  const int count = last - first + 2;
  // A span that runs backwards over a boundary has last below first and ends here.
  if (count < 2)
    return 0;
  out[0] = {a, c, first};
  for (int k = first + 1; k <= last; ++k)
  {
    const float boundary = static_cast<float>(k * kTileCoreSize);
    // Linear interpolation along the span. For a destination of 0 to 100 and a source of 0 to two
    // cores, the boundary at one core lands on 50. The division is safe from zero because the loop
    // runs only when first is below last, and then d is greater than c.
    out[k - first] = {a + (boundary - c) * (b - a) / (d - c), boundary, k};
  }
  out[count - 1] = {b, d, last};
  return count;
}

// Reads five 32-bit fields: magic, width, height and the two halves of the tile mask, low half
// first. out is reset at once and filled only when every check passes, so a refused header leaves
// no half-read values. reason is set only on failure.
bool ReadTiledHeader(const uint8_t* data, int size, CTiledHeader& out, std::string& reason)
{
  out = CTiledHeader();
  if (!data || size < kTiledHeaderBytes)
  {
    reason = "shorter than its header";
    return false;
  }
  CTiledHeader header;
  header.m_uMagic = ReadU32(data);
  header.m_iWidth = static_cast<int32_t>(ReadU32(data + 4));
  header.m_iHeight = static_cast<int32_t>(ReadU32(data + 8));
  header.m_uTileMask = static_cast<uint64_t>(ReadU32(data + 12)) | static_cast<uint64_t>(ReadU32(data + 16)) << 32;
  if (header.m_uMagic != kTiledImageMagic)
  {
    reason = "not a tiled image file";
    return false;
  }
  // Comes before the tile count on purpose: with both sides limited, the product of columns and
  // rows stays small.
  if (header.m_iWidth < 1 || header.m_iHeight < 1 || header.m_iWidth > kTiledMaxTiles * kTileCoreSize ||
      header.m_iHeight > kTiledMaxTiles * kTileCoreSize)
  {
    reason = "impossible image size";
    return false;
  }
  const int tiles = GridCount(header.m_iWidth) * GridCount(header.m_iHeight);
  if (tiles > kTiledMaxTiles)
  {
    reason = "more tiles than the mask holds";
    return false;
  }
  // A grid of 6 tiles may use bits 0 to 5, so the mask shifted right by 6 must be zero. A full
  // grid has no bits left over, and a shift by the whole width of the mask would be undefined in
  // C++.
  if (tiles < kTiledMaxTiles && (header.m_uTileMask >> tiles) != 0)
  {
    reason = "tiles outside the grid";
    return false;
  }
  out = header;
  return true;
}

// Keeps the field order and offsets that ReadTiledHeader expects; change both together. The array
// reference makes the compiler check the size of the buffer.
void WriteTiledHeader(const CTiledHeader& header, uint8_t (&out)[kTiledHeaderBytes])
{
  WriteU32(out, header.m_uMagic);
  WriteU32(out + 4, static_cast<uint32_t>(header.m_iWidth));
  WriteU32(out + 8, static_cast<uint32_t>(header.m_iHeight));
  WriteU32(out + 12, static_cast<uint32_t>(header.m_uTileMask));
  WriteU32(out + 16, static_cast<uint32_t>(header.m_uTileMask >> 32));
}

// Gives the rectangle of the picture, in picture pixels, that a tile's full-size texture covers.
// Pack and CreateFromImage cut by it and CheckChunkFits checks against it, so a change here makes
// saved chunks fail to load.
void CImage_Tiled::GetTileGeometry(int tile, int& left, int& top, int& width, int& height) const
{
  const int columns = std::max(Columns(), 1);
  // A picture that fits in one tile is kept whole, without a border. DrawPieces relies on this
  // when it passes the source rectangle on unchanged.
  if (Columns() * Rows() <= 1)
  {
    left = top = 0;
    width = m_iWidth;
    height = m_iHeight;
    return;
  }
  const int column = tile % columns;
  const int row = tile / columns;
  // Neighbours overlap by their borders. In the first column left is minus one border, so that
  // strip lies outside the picture and stays as the tile was cleared.
  left = column * kTileCoreSize - kTileBorder;
  top = row * kTileCoreSize - kTileBorder;
  // The last column takes what is left: with 100 pixels remaining the tile is 100 plus two borders
  // wide.
  width = std::min(m_iWidth - column * kTileCoreSize + 2 * kTileBorder, kTileMaxSize);
  height = std::min(m_iHeight - row * kTileCoreSize + 2 * kTileBorder, kTileMaxSize);
}

bool CImage_Tiled::CheckChunkFits(int tile, const CImage_PolygonPacked& chunk, std::string& reason) const
{
  int left, top, width, height;
  GetTileGeometry(tile, left, top, width, height);
  // Compares the full size and not the current one, so a chunk read without its top mip levels
  // still fits.
  if (chunk.m_iFullSizeWidth != width || chunk.m_iFullSizeHeight != height)
  {
    reason = "tile of another size than its place in the grid";
    return false;
  }
  return true;
}

// Reads the header file, then one chunk file for each tile in the mask, and stops at the first
// that is missing, broken or of the wrong size. On failure the image is left empty. Without the
// quiet flag a failure also goes to FatalErrorF.
bool CImage_Tiled::Load(const char* path, uint32_t loadFlags)
{
  Release();
  const std::string header = path ? path : "";
  const bool quiet = (loadFlags & kTiledLoadQuiet) != 0;
  std::string reason;
  bool ok = false;
  // The 3 stands for the extra characters of a chunk's name, so the limit holds for the chunks as
  // well as for the header.
  if (header.size() + 3 > kTiledMaxPathLength)
    reason = "path too long";
  else if (FileOpensForReading(header.c_str()))
  {
    CByteArray bytes;
    const bool read = FileReadAll(header.c_str(), bytes);
    const int got = read ? bytes.Size() : 0;
    CTiledHeader fields;
    if (got < kTiledHeaderBytes)
    {
      LogPrintF("Only read %i of %i bytes", 1, got, kTiledHeaderBytes);
      BreakIfDebugging();
      reason = "shorter than its header";
    }
    else if (ReadTiledHeader(bytes.Data(), got, fields, reason))
    {
      m_uMagic = fields.m_uMagic;
      m_iWidth = fields.m_iWidth;
      m_iHeight = fields.m_iHeight;
      m_uTileMask = fields.m_uTileMask;
      // One entry for each place in the grid, present or not, so that a tile's number is its
      // index. The strips get entries but stay unfilled here; CreateFromImage then falls back on
      // the tile's own strip.
      m_lTiles.resize(static_cast<size_t>(Columns() * Rows()));
      m_lTileStrips.resize(m_lTiles.size());
      ok = true;
      for (int tile = 0; tile < static_cast<int>(m_lTiles.size()) && ok; ++tile)
      {
        // A tile missing from the mask was wholly transparent or came out empty in Pack, and has
        // no file.
        if (!HasTile(tile))
          continue;
        const std::string chunkPath = GetTiledChunkPath(header, tile);
        CByteArray chunk;
        CImage_PolygonPacked& image = m_lTiles[static_cast<size_t>(tile)];
        if (!FileReadAll(chunkPath.c_str(), chunk))
          reason = "missing tile " + chunkPath;
        else if (!image.DecodePsm(chunk.Data(), chunk.Size(), loadFlags, reason))
          reason = chunkPath + ": " + reason;
        else if (!CheckChunkFits(tile, image, reason))
          reason = chunkPath + ": " + reason;
        else
        {
          image.SetName(chunkPath.c_str());
          continue;
        }
        // Reached only when one of the checks above has set a reason; a good chunk has already
        // gone on to the next tile.
        ok = false;
      }
    }
    // A file that is there but unusable is worth a line even when quiet:
    // the caller rebuilds it, and that should not pass unnoticed.
    if (!ok)
      LogPrintF("Refused tiled image %s: %s", 1, header.c_str(), reason.c_str());
  }
  if (ok)
    return true;
  if (!quiet)
  {
    LogPrintF("Could not open %s", 1, header.c_str());
    FatalErrorF(__FILE__, __LINE__, "Could not open %s", header.c_str());
  }
  Release();
  return false;
}

bool CImage_Tiled::Save(const char* path)
{
  const std::function<bool()> write = PrepareSave(path);
  return write && write();
}

// Splits saving in two: everything needed is gathered from the image now, and the returned
// function compresses and writes it later. That function holds the plan and not this object. An
// empty function means the path was too long.
std::function<bool()> CImage_Tiled::PrepareSave(const char* path)
{
  struct CChunk
  {
    int m_iTile = 0;
    CImage_PolygonPacked::CPsmParts m_Parts;
    bool m_bTaken = false;
  };
  struct CPlan
  {
    std::string m_sHeader;
    uint8_t m_aHeader[kTiledHeaderBytes] = {};
    std::vector<CChunk> m_lChunks;
  };
  const std::string header = path ? path : "";
  if (header.size() + 3 > kTiledMaxPathLength)
  {
    LogPrintF("Tiled image path too long (%i characters): %.60s...", 1, static_cast<int>(header.size()), header.c_str());
    return nullptr;
  }
  // ReadTiledHeader refuses a file without this value, so it is set whatever the image held
  // before.
  m_uMagic = kTiledImageMagic;
  // Shared, because std::function has to be copyable: copies of the returned function all use the
  // one plan.
  auto plan = std::make_shared<CPlan>();
  plan->m_sHeader = header;
  WriteTiledHeader(CTiledHeader{m_uMagic, m_iWidth, m_iHeight, m_uTileMask}, plan->m_aHeader);
  for (int tile = 0; tile < kTiledMaxTiles; ++tile)
  {
    if (!(m_uTileMask >> tile & 1))
      continue;
    CChunk chunk;
    chunk.m_iTile = tile;
    // A tile that is in the mask but has no data to take is still listed, with the flag off. The
    // write then fails at it instead of leaving out a chunk that the header promises.
    chunk.m_bTaken = tile < static_cast<int>(m_lTiles.size()) && m_lTiles[static_cast<size_t>(tile)].TakePsmParts(chunk.m_Parts);
    plan->m_lChunks.push_back(std::move(chunk));
  }
  // Returns false at the first file that fails; files already written stay where they are.
  return [plan] {
    if (!FileWriteAll(plan->m_sHeader.c_str(), plan->m_aHeader, kTiledHeaderBytes))
      return false;
    // The chunks are compressed side by side in a cache build on several
    // threads, then written in order: the first that fails stops the rest.
    std::vector<CByteArray> files(plan->m_lChunks.size());
    // Bytes and not vector<bool>, which packs several flags into one byte, so that threads setting
    // neighbouring flags would race.
    std::vector<uint8_t> encoded(plan->m_lChunks.size(), 0);
    auto encode = [&](int i) {
      const CChunk& chunk = plan->m_lChunks[static_cast<size_t>(i)];
      encoded[static_cast<size_t>(i)] = chunk.m_bTaken && CImage_PolygonPacked::AssemblePsm(chunk.m_Parts, files[static_cast<size_t>(i)]);
    };
    const int count = static_cast<int>(plan->m_lChunks.size());
    CWorkerPool* const pool = GetBuildPool();
    if (pool)
      pool->ParallelFor(count, encode);
    for (int i = 0; i < count; ++i)
    {
      // Without a pool each chunk is compressed just before it is written and freed right after,
      // so only one compressed chunk is held at a time.
      if (!pool)
        encode(i);
      const CByteArray& file = files[static_cast<size_t>(i)];
      const std::string chunkPath = GetTiledChunkPath(plan->m_sHeader, plan->m_lChunks[static_cast<size_t>(i)].m_iTile);
      if (!encoded[static_cast<size_t>(i)] || !FileWriteAll(chunkPath.c_str(), file.Data(), file.Size()))
        return false;
      files[static_cast<size_t>(i)].Free();
    }
    return true;
  };
}

// Loads the PNG, applies the load flags and the blur, then cuts the picture into bordered tiles
// and packs each one. The meshes are clipped to the tile cores and stitched at the seams at the
// end, once all tiles are known. Returns false when the PNG does not load or needs too many tiles.
bool CImage_Tiled::Pack(const char* sourceName, uint32_t loadFlags)
{
  Release();
  const std::string name = sourceName ? sourceName : "";
  CImageD3D picture;
  if (!LoadPng(picture, (name + ".png").c_str(), loadFlags & ~static_cast<uint32_t>(ImageFlag_Premultiplied)) || !picture.HasPixels())
    return false;
  // The added alpha channel lets the cleared border outside the picture, and so the edge of the
  // outer tiles, be transparent.
  if (picture.m_uFormat == ImageFormat_24Bit)
    ConvertFormat(picture, ImageFormat_BGRA);
  ApplyLoadFlags(picture, loadFlags);
  picture.SetName(name.c_str());
  if (loadFlags & kTiledLoadBlurMask)
    BlurPicture(picture, loadFlags);

  // Counted after the blur, which can make the picture larger by its margin or smaller by its
  // trimming.
  const int columns = GridCount(picture.m_iWidth);
  const int rows = GridCount(picture.m_iHeight);
  if (columns * rows > kTiledMaxTiles || columns < 1 || rows < 1)
  {
    LogPrintF("Packing: %s is too large (%ix%i, %i tiles, at most %i)", 1, name.c_str(), picture.m_iWidth, picture.m_iHeight,
              columns * rows, kTiledMaxTiles);
    return false;
  }
  m_uMagic = kTiledImageMagic;
  m_iWidth = picture.m_iWidth;
  m_iHeight = picture.m_iHeight;
  const int count = columns * rows;
  m_lTiles.resize(static_cast<size_t>(count));
  m_lTileStrips.resize(static_cast<size_t>(count));

  // One tile takes the whole picture as it is: no border to clip off and no seam to stitch.
  if (count == 1)
  {
    CImage_PolygonPacked& tile = m_lTiles[0];
    tile.CopyFrom(picture);
    tile.SetName(name.c_str());
    tile.PackWithTexturePacker(name.c_str(), loadFlags);
    m_lTileStrips[0] = tile.m_Strip;
    m_uTileMask = 1;
    return true;
  }

  LogPrintF("Packing: %s (%ix%i, %i tiles)", 1, name.c_str(), m_iWidth, m_iHeight, count);
  std::vector<CTriangleMesh> meshes(static_cast<size_t>(count));
  // Each tile writes only its own entries; the mask is gathered after.
  std::vector<uint8_t> kept(static_cast<size_t>(count), 0);
  // May run on several threads at once, so it reads the shared picture and writes only to entries
  // of its own index. A tile that is dropped is released and its kept flag stays 0.
  auto packTile = [&](int index) {
    CImage_PolygonPacked& tile = m_lTiles[static_cast<size_t>(index)];
    int left, top, width, height;
    GetTileGeometry(index, left, top, width, height);
    tile.Create(width, height, picture.m_uFormat, picture.m_uFlags & ImageFlag_CopyMask);
    tile.Fill(0);
    char suffix[16];
    snprintf(suffix, sizeof(suffix), "_%i", index);
    tile.SetName((name + suffix).c_str());
    CImageBase::BlitClipped(tile, &picture, CVector2{0.0f, 0.0f}, CVector2{static_cast<float>(left), static_cast<float>(top)},
                            CVector2{static_cast<float>(width), static_cast<float>(height)}, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
    if (!HasVisiblePixels(tile))
    {
      tile.Release();
      return;
    }
    // Two digits at least, as in the chunk file names: tile 3 is packed as "_03", though its own
    // name above ends in "_3".
    snprintf(suffix, sizeof(suffix), "_%.2i", index);
    if (!tile.PackWithTexturePacker((name + suffix).c_str(), loadFlags))
    {
      tile.Release();
      return;
    }
    // Keeps the strip as the packer made it, border included. The tile's own strip is replaced by
    // the clipped and stitched one in StitchTileSeams, while CreateFromImage bakes with this one
    // so that the borders get filled too.
    m_lTileStrips[static_cast<size_t>(index)] = tile.m_Strip;
    tile.ReleaseTexture();

    CTriangleMesh& mesh = meshes[static_cast<size_t>(index)];
    mesh.Build(tile.m_Strip);
    // The four cuts leave only the core. Without them neighbouring tiles would both draw the
    // pixels where their borders overlap, which shows wherever the picture is translucent.
    mesh.ClipToHalfPlane(kCoreLow, 0);
    mesh.ClipToHalfPlane(kCoreHigh, 1);
    mesh.ClipToHalfPlane(kCoreHigh, 2);
    mesh.ClipToHalfPlane(kCoreLow, 3);
    // Whatever was visible lay in the border alone and belongs to the core of a neighbour. The
    // strip kept above has to go as well, so that it does not stand for a tile that is not there.
    if (mesh.TriangleCount() == 0)
    {
      tile.Release();
      m_lTileStrips[static_cast<size_t>(index)].Release();
      return;
    }
    ClampBounds(tile.m_Bounds);
    kept[static_cast<size_t>(index)] = 1;
  };
  // A cache build on several threads packs the tiles side by side: each is
  // a run of the packing tool of its own.
  if (CWorkerPool* pool = GetBuildPool())
    pool->ParallelFor(count, packTile);
  else
    for (int index = 0; index < count; ++index)
      packTile(index);
  // Done on one thread after the packing, since all tiles share the one mask. The 64-bit 1 is
  // needed because shifting a plain int by 32 or more is undefined.
  for (int index = 0; index < count; ++index)
    if (kept[static_cast<size_t>(index)])
      m_uTileMask |= uint64_t(1) << index;
  // Needs the finished mask, as the stitching looks up each tile's neighbours with HasTile.
  StitchTileSeams(meshes);
  return true;
}

// Rebuilds the strips only after all seams are done: a mesh can take part in four seams, with the
// tiles to its left and right, above and below.
void CImage_Tiled::StitchTileSeams(std::vector<CTriangleMesh>& meshes)
{
  StitchMeshSeams(meshes);
  const int count = std::min(static_cast<int>(meshes.size()), static_cast<int>(m_lTiles.size()));
  for (int tile = 0; tile < count; ++tile)
  {
    const CTriangleMesh& mesh = meshes[static_cast<size_t>(tile)];
    if (HasTile(tile) && mesh.TriangleCount() > 0)
      m_lTiles[static_cast<size_t>(tile)].m_Strip.BuildFromMesh(mesh.Corners(), mesh.TriangleCount());
  }
}

// Each tile looks only left and up, so every seam is handled once; those to the right and below
// come when the loop reaches these neighbours.
void CImage_Tiled::StitchMeshSeams(std::vector<CTriangleMesh>& meshes) const
{
  const int columns = Columns();
  const int count = std::min(static_cast<int>(meshes.size()), static_cast<int>(m_lTiles.size()));
  for (int tile = 0; tile < count; ++tile)
  {
    if (!HasTile(tile))
      continue;
    CTriangleMesh& mesh = meshes[static_cast<size_t>(tile)];
    // The remainder keeps to the same row: in a grid of 4 columns tile 4 starts the second row, so
    // tile 3 is no neighbour of it.
    if (tile % columns > 0 && HasTile(tile - 1))
    {
      CTriangleMesh& left = meshes[static_cast<size_t>(tile - 1)];
      // Meshes use the coordinates of their own tile. Moved by one core, the left tile's edge at
      // kCoreHigh falls on kCoreLow, this tile's edge, and the two can be matched. It must be
      // moved back afterwards, as its other seams and its strip need its own coordinates.
      left.OffsetX(-static_cast<float>(kTileCoreSize));
      mesh.StitchSeam(left, 0);
      left.OffsetX(static_cast<float>(kTileCoreSize));
    }
    if (tile >= columns && HasTile(tile - columns))
    {
      CTriangleMesh& above = meshes[static_cast<size_t>(tile - columns)];
      above.OffsetY(-static_cast<float>(kTileCoreSize));
      mesh.StitchSeam(above, 1);
      above.OffsetY(static_cast<float>(kTileCoreSize));
    }
  }
}

// Makes a tiled image with the pixels of image but the grid, meshes and packing of layout, so that
// both can be drawn with the same strips. Each tile is cut from image into a scratch picture and
// baked into the packed arrangement of the layout's tile.
void CImage_Tiled::CreateFromImage(CImageD3D& image, const CImage_Tiled& layout)
{
  Release();
  m_uMagic = layout.m_uMagic;
  m_iWidth = layout.m_iWidth;
  m_iHeight = layout.m_iHeight;
  m_uTileMask = layout.m_uTileMask;
  m_lTiles.resize(layout.m_lTiles.size());
  m_lTileStrips.resize(layout.m_lTiles.size());
  const bool single = layout.m_lTiles.size() == 1;
  for (int index = 0; index < static_cast<int>(layout.m_lTiles.size()); ++index)
  {
    if (!layout.HasTile(index))
      continue;
    const CImage_PolygonPacked& model = layout.m_lTiles[static_cast<size_t>(index)];
    CImage_PolygonPacked& tile = m_lTiles[static_cast<size_t>(index)];
    int left = 0, top = 0, width, height;
    GetTileGeometry(index, left, top, width, height);
    if (single)
      left = top = 0;
    // The layout tile's full size decides here, as its mesh was made for a tile of just that size;
    // only the position is taken from the grid.
    width = std::max(model.m_iFullSizeWidth, 1);
    height = std::max(model.m_iFullSizeHeight, 1);

    CImageD3D scratch;
    scratch.Create(width, height, image.m_uFormat, (image.m_uFlags & ImageFlag_CopyMask) | ImageFlag_KeepPixels);
    scratch.Fill(0);
    CImageBase::BlitClipped(scratch, &image, CVector2{0.0f, 0.0f}, CVector2{static_cast<float>(left), static_cast<float>(top)},
                            CVector2{static_cast<float>(width), static_cast<float>(height)}, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
    BleedTransparent(scratch);
    scratch.MarkDirty();

    // Strips are there when the layout came from Pack. One read by Load has none, and its tiles'
    // own strips are used for the bake.
    const bool kept = index < static_cast<int>(layout.m_lTileStrips.size()) &&
                      layout.m_lTileStrips[static_cast<size_t>(index)].m_IndexBuffer.m_iCount > 0;
    const CRenderStrip_VT& strip = kept ? layout.m_lTileStrips[static_cast<size_t>(index)] : model.m_Strip;
    // A layout tile without a texture gives nothing to bake into. Its bit is cleared so that
    // drawing and saving pass over it.
    if (model.m_iWidth < 1 || model.m_iHeight < 1)
    {
      m_uTileMask &= ~(uint64_t(1) << index);
      continue;
    }
    BakeRenderStrip(tile, scratch, model, strip);
    // Drawn as the layout's tile: its mesh and its place in the tile. The
    // bake holds every level even when the layout was read without its top
    // ones, so it is kept (and cached) as read at full quality.
    tile.m_Strip = model.m_Strip;
    tile.m_iFullSizeWidth = tile.m_iCurrentWidth = model.m_iFullSizeWidth;
    tile.m_iFullSizeHeight = tile.m_iCurrentHeight = model.m_iFullSizeHeight;
    tile.m_Bounds = model.m_Bounds;
    const int dropped = DroppedLevels(model);
    if (dropped > 0)
    {
      const float scale = 1.0f / static_cast<float>(1 << dropped);
      tile.m_Bounds.m_fLeft *= scale;
      tile.m_Bounds.m_fTop *= scale;
      tile.m_Bounds.m_fRight *= scale;
      tile.m_Bounds.m_fBottom *= scale;
    }
    tile.SetName(image.m_szName);
    PrepareForUpload(tile, ImageFlag_Mipmapped);
  }
}

void CImage_Tiled::UploadTiles()
{
  for (int tile = 0; tile < static_cast<int>(m_lTiles.size()); ++tile)
  {
    CImage_PolygonPacked& image = m_lTiles[static_cast<size_t>(tile)];
    if (HasTile(tile) && image.IsCreated())
      image.Upload();
  }
}

// Load, Pack and CreateFromImage all begin with this. Pack depends on the mask being zero
// afterwards, as it only adds bits.
void CImage_Tiled::Release()
{
  for (CImage_PolygonPacked& tile : m_lTiles)
  {
    tile.m_Strip.Release();
    tile.Release();
  }
  m_lTiles.clear();
  for (CRenderStrip_VT& strip : m_lTileStrips)
    strip.Release();
  m_lTileStrips.clear();
  m_iWidth = m_iHeight = 0;
  m_uTileMask = 0;
}

// Splits both axes on their own and combines them: 3 points across and 4 down give 2 by 3, or 6
// pieces, row by row. The three lists run in parallel, one entry for each piece. Tiles missing
// from the mask are listed too; DrawPieces skips them.
int CImage_Tiled::ClipToTiles(const CStripRect& destination, const CStripRect& source, std::vector<CStripRect>& destinations,
                              std::vector<CStripRect>& sources, std::vector<int>& tiles) const
{
  destinations.clear();
  sources.clear();
  tiles.clear();
  // A row or column can hold all the tiles, and the points number one more than the pieces.
  CTileSpanPoint across[kTiledMaxTiles + 1];
  CTileSpanPoint down[kTiledMaxTiles + 1];
  const int xs = SplitSpanOverTiles(destination.m_fLeft, destination.m_fRight, source.m_fLeft, source.m_fRight, m_iWidth, across);
  const int ys =
      SplitSpanOverTiles(destination.m_fTop, destination.m_fBottom, source.m_fTop, source.m_fBottom, m_iHeight, down);
  if (xs < 2 || ys < 2)
    return 0;
  const int columns = Columns();
  for (int y = 0; y + 1 < ys; ++y)
  {
    const float rowTop = static_cast<float>(down[y].m_iTile * kTileCoreSize - kTileBorder);
    for (int x = 0; x + 1 < xs; ++x)
    {
      const float columnLeft = static_cast<float>(across[x].m_iTile * kTileCoreSize - kTileBorder);
      destinations.push_back({across[x].m_fDest, down[y].m_fDest, across[x + 1].m_fDest, down[y + 1].m_fDest});
      // From picture to tile coordinates: the first pixel of a grid cell comes out at kTileBorder,
      // where the tile's core begins.
      sources.push_back({across[x].m_fSource - columnLeft, down[y].m_fSource - rowTop, across[x + 1].m_fSource - columnLeft,
                         down[y + 1].m_fSource - rowTop});
      tiles.push_back(down[y].m_iTile * columns + across[x].m_iTile);
    }
  }
  return static_cast<int>(tiles.size());
}

namespace
{
// The two overloads let DrawPieces choose the draw call by the type of its strips.
void DrawTileStrip(CImageD3D* tile, std::vector<CImageD3D*>& scratch, const CStripRect& destination, const CStripRect& source,
                   const CDrawParams& params, const CRenderStrip_VT& strip)
{
  DrawRenderStrip_VT(tile, scratch, destination, source, params, strip);
}

void DrawTileStrip(CImageD3D* tile, std::vector<CImageD3D*>& scratch, const CStripRect& destination, const CStripRect& source,
                   const CDrawParams& params, const CRenderStrip_VTT& strip)
{
  DrawRenderStrip_VTT(tile, scratch, destination, source, params, strip);
}

// BC5 is the block-compressed format with two channels, so both kinds take the alternative mode in
// DrawPieces.
bool IsTwoChannelFormat(int format) { return format == ImageFormat_GreyAlpha8 || format == ImageFormat_BC5; }
} // namespace

// The shared body of the drawing methods. It draws either each tile's own strip or the one with
// the tile's number in strips; a tile beyond the end of that list is not drawn.
template <typename TStrip>
void CImage_Tiled::DrawPieces(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination, const CStripRect& source,
                              const CDrawParams& params, const std::vector<TStrip>* strips, bool ownStrips,
                              DrawMode alternativeMode, bool useAlternative)
{
  if (m_lTiles.empty())
    return;
  auto drawTile = [&](int tile, const CStripRect& to, const CStripRect& from)
  {
    if (!HasTile(tile))
      return;
    CImage_PolygonPacked& image = m_lTiles[static_cast<size_t>(tile)];
    // A copy for each tile, since tiles are checked one by one and the alternative mode must not
    // carry over to the next.
    CDrawParams drawn = params;
    if (useAlternative && IsTwoChannelFormat(image.m_uFormat))
      drawn.m_eMode = alternativeMode;
    if (ownStrips)
    {
      // A tile's own strip is a CRenderStrip_VT, so ownStrips has an effect only in that
      // instantiation, the one Draw uses.
      if constexpr (std::is_same_v<TStrip, CRenderStrip_VT>)
        DrawTileStrip(&image, scratchImages, to, from, drawn, image.m_Strip);
    }
    else if (strips && tile < static_cast<int>(strips->size()))
      DrawTileStrip(&image, scratchImages, to, from, drawn, (*strips)[static_cast<size_t>(tile)]);
  };
  // A single tile has no border and shares the picture's coordinates, so neither splitting nor
  // shifting is needed.
  if (m_lTiles.size() == 1)
  {
    drawTile(0, destination, source);
    return;
  }
  std::vector<CStripRect> destinations, sources;
  std::vector<int> tiles;
  const int pieces = ClipToTiles(destination, source, destinations, sources, tiles);
  for (int piece = 0; piece < pieces; ++piece)
    drawTile(tiles[static_cast<size_t>(piece)], destinations[static_cast<size_t>(piece)], sources[static_cast<size_t>(piece)]);
}

void CImage_Tiled::Draw(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination, const CStripRect& source,
                        const CDrawParams& params)
{
  // The alternative mode is passed only to fill the parameter; the last argument turns it off.
  DrawPieces<CRenderStrip_VT>(scratchImages, destination, source, params, nullptr, true, params.m_eMode, false);
}

void CImage_Tiled::DrawWithTileImages(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination,
                                      const CStripRect& source, const CDrawParams& params,
                                      const std::vector<CRenderStrip_VT>& strips)
{
  DrawPieces(scratchImages, destination, source, params, &strips, false, params.m_eMode, false);
}

void CImage_Tiled::DrawWithTileStripsVTT(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination,
                                         const CStripRect& source, const CDrawParams& params,
                                         const std::vector<CRenderStrip_VTT>& strips)
{
  DrawPieces(scratchImages, destination, source, params, &strips, false, params.m_eMode, false);
}

// Tiles in a two-channel format are drawn with alternativeMode, the others with the mode in
// params.
void CImage_Tiled::DrawWithTileStripsVTTFormat(std::vector<CImageD3D*>& scratchImages, const CStripRect& destination,
                                               const CStripRect& source, const CDrawParams& params,
                                               const std::vector<CRenderStrip_VTT>& strips, DrawMode alternativeMode)
{
  DrawPieces(scratchImages, destination, source, params, &strips, false, alternativeMode, true);
}

// One list for each place in the grid, left empty for missing tiles, so that the index is the tile
// number as in the strip lists of the drawing methods. The second pair of texture coordinates
// starts at zero.
std::vector<std::vector<CVertex_VTT>> CImage_Tiled::ReadTileVertices() const
{
  std::vector<std::vector<CVertex_VTT>> lists(m_lTiles.size());
  for (int tile = 0; tile < static_cast<int>(m_lTiles.size()); ++tile)
  {
    if (!HasTile(tile))
      continue;
    for (const CVertex_VT& v : m_lTiles[static_cast<size_t>(tile)].m_Strip.ReadBackVertices())
      lists[static_cast<size_t>(tile)].push_back({v.x, v.y, v.z, v.u, v.v, 0.0f, 0.0f});
  }
  return lists;
}

// Replaces the last four characters, taken to be ".tsi": "a/b.tsi" with tile 3 gives "a/b_03.tsi".
// A path shorter than four characters is dropped whole, leaving just the suffix.
std::string GetTiledChunkPath(const std::string& headerPath, int tile)
{
  char suffix[16];
  snprintf(suffix, sizeof(suffix), "_%.2i.tsi", tile);
  return headerPath.substr(0, headerPath.size() >= 4 ? headerPath.size() - 4 : 0) + suffix;
}

// The result becomes part of the file names made below, so changing how it is computed means that
// files processed earlier are no longer found.
uint32_t TiledImageFlagKey(uint32_t loadFlags) { return SimNameCode(loadFlags); }

// Builds the path of the processed header file: "data/ui/map" becomes "processed/ui/map_x", then
// the flag key in hex and ".tsi". Different flag keys thus give the same picture separate files.
// When the name is too long, out is emptied and the result is false.
bool GetTiledImageProcessedPath(std::string& out, const char* sourceName, uint32_t loadFlags)
{
  std::string name = sourceName ? sourceName : "";
  if (name.compare(0, 5, "data/") == 0)
    name.erase(0, 5);
  char key[32];
  snprintf(key, sizeof(key), "_x%x.tsi", TiledImageFlagKey(loadFlags));
  out = "processed/" + name + key;
  // The chunks' names are three characters longer ("_%.2i").
  if (out.size() + 3 <= kTiledMaxPathLength)
    return true;
  LogPrintF("Tiled image name too long (%i characters): %.60s...", 1, static_cast<int>(name.size()), name.c_str());
  out.clear();
  return false;
}
