/*
 * Keeps the fog over the world map in two forms: a grid of cells and a picture drawn from it.
 * RevealMapGridAt changes only the grid, RebuildFogImage redraws the whole picture from the grid,
 * and RevealMapAt cuts into the existing picture without touching the grid. Both drawings send
 * turned squares through a batch that draws what is left when it is destroyed, so a batch must end
 * before the render target is popped. Angles and offsets come from MinstdNext, so drawing also
 * advances that sequence.
 */
#include "Kestrune_MapReveal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Image_Tiled.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Image.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr float kTwoPiF = 6.28318530717958647692f;
constexpr float kMinstdScale = 1.0f / 2147483648.0f; // 2^-31
constexpr Color32 kFogHaze = 0xFFB6CBE2u;
constexpr Color32 kFogStaticColour = 0x60FFFFFFu;
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr float kStaticHalf = 120.0f;
constexpr float kRevealHalf = 65.0f;
constexpr float kStampHalf = 110.0f;

float MinstdAngle() { return static_cast<float>(MinstdNext()) * kMinstdScale * kTwoPiF; }
// 0 to 40 from one draw.
float MinstdSpread() { return static_cast<float>(MinstdNext()) * kMinstdScale * 40.0f; }

bool Usable(const std::shared_ptr<CImageD3D>& image)
{
  // The texture sizes must be above 0 because UsedArea divides by them. A null image fails first,
  // so brushes that were never loaded may be passed.
  return image && image->m_iWidth > 0 && image->m_iTextureWidth > 0 && image->m_iTextureHeight > 0;
}

CVector2 UsedArea(const CImageD3D& image)
{
  // An image can be smaller than the texture that holds it: 100 of 128 columns give 0.78125 as the
  // right edge, which keeps the unused rest out of the square.
  return {static_cast<float>(image.m_iWidth) / static_cast<float>(image.m_iTextureWidth),
          static_cast<float>(image.m_iHeight) / static_cast<float>(image.m_iTextureHeight)};
}

// The four corners of the turned square in strip order.
void SquareCorners(const CVector2& centre, float half, float angle, CVector2 (&corners)[4])
{
  // AddSquare's texture coordinates count on this corner order. Half 65 at angle 0 around (100,
  // 100) gives (35, 35), (165, 35), (35, 165), (165, 165).
  const float c = std::cos(angle), s = std::sin(angle);
  const float signs[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
  for (int i = 0; i < 4; ++i)
  {
    const float x = signs[i][0] * half, y = signs[i][1] * half;
    corners[i] = {centre.x + x * c - y * s, centre.y + x * s + y * c};
  }
}

CVector2 CellCentre(int32_t column, int32_t row, const CImageD3D& fog)
{
  // Adding half a cell moves from the cell's corner to its middle: on a fog image 1920 wide,
  // column 0 lies at 0.5 * 1920 / 192 = 5.
  return {(static_cast<float>(column) + 0.5f) * static_cast<float>(fog.m_iWidth) / kMapRevealGridWidth,
          (static_cast<float>(row) + 0.5f) * static_cast<float>(fog.m_iHeight) / kMapRevealGridHeight};
}

// Calls the visit with the column and row of every revealed cell, row by row.
template <typename Visit>
void ForEachRevealedCell(const CImageBase& grid, Visit visit)
{
  if (!grid.HasPixels() || grid.m_uFormat != ImageFormat_8Bit)
    return;
  // The smaller of both sizes, so a grid of other dimensions is read only where it has cells.
  const int32_t rows = std::min(grid.m_iHeight, kMapRevealGridHeight);
  const int32_t columns = std::min(grid.m_iWidth, kMapRevealGridWidth);
  for (int32_t row = 0; row < rows; ++row)
  {
    // Rows lie a texture width apart, which can be more than the image width.
    const uint8_t* cells = grid.m_Pixels.Data() + static_cast<ptrdiff_t>(row) * grid.m_iTextureWidth;
    for (int32_t column = 0; column < columns; ++column)
    {
      if (cells[column] == 0)
        visit(column, row);
    }
  }
}

// Squares of one kind, flushed whenever the batch is full and at the end.
template <typename Vertex>
class CSquareBatch
{
public:
  CSquareBatch(std::vector<CImageD3D*>& scratch, VertexFormat format, int32_t capacity, const CDrawParams& params,
               void (*flush)(CVertexBatch&, const CDrawParams&))
      : m_pScratch(&scratch), m_eFormat(format), m_iCapacity(capacity), m_Params(params), m_pFlush(flush)
  {
  }
  ~CSquareBatch() { Flush(); }

  Vertex* Next()
  {
    // A full batch is drawn first, and Flush drops the vertex pointer so that new memory is taken
    // below. The caller must fill the four vertices it gets before the next call, which may draw
    // them.
    if (m_iCount == m_iCapacity)
      Flush();
    if (!m_pVertices)
    {
      m_pVertices = static_cast<Vertex*>(AllocVertices(4 * m_iCapacity * static_cast<int>(sizeof(Vertex)), m_eFormat));
      m_iCount = 0;
    }
    return m_pVertices + 4 * m_iCount++;
  }

  void Flush()
  {
    if (!m_pVertices)
      return;
    // The batch takes the end of the written vertices and their number, not the start. A null
    // pointer means nothing is pending, so a second flush does nothing.
    CVertexBatch batch(*m_pScratch, m_pVertices + 4 * m_iCount, 4 * m_iCount);
    m_pFlush(batch, m_Params);
    m_pVertices = nullptr;
    m_iCount = 0;
  }

private:
  std::vector<CImageD3D*>* m_pScratch;
  VertexFormat m_eFormat;
  int32_t m_iCapacity;
  CDrawParams m_Params;
  void (*m_pFlush)(CVertexBatch&, const CDrawParams&);
  Vertex* m_pVertices = nullptr;
  int32_t m_iCount = 0;
};

void AddSquare(CVertex_VT* quad, const CVector2& centre, float half, float angle, const CVector2& extent)
{
  // Bit 0 of the index picks the right edge and bit 1 the lower one, so corner 2 gets u = 0 and v
  // = extent.y.
  CVector2 corners[4];
  SquareCorners(centre, half, angle, corners);
  for (int i = 0; i < 4; ++i)
    quad[i] = {corners[i].x, corners[i].y, 0.0f, (i & 1) ? extent.x : 0.0f, (i & 2) ? extent.y : 0.0f};
}

void AddSquare(CVertex_VTT* quad, const CVector2& centre, float half, float angle, const CVector2& extent,
               const CVector2& second)
{
  CVector2 corners[4];
  SquareCorners(centre, half, angle, corners);
  for (int i = 0; i < 4; ++i)
    quad[i] = {corners[i].x, corners[i].y, 0.0f, (i & 1) ? extent.x : 0.0f, (i & 2) ? extent.y : 0.0f,
               (i & 1) ? second.x : 0.0f, (i & 2) ? second.y : 0.0f};
}
} // namespace

bool RevealMapGridAt(CImageBase& grid, const CFloatRect& fogRect, const CVector2& point)
{
  const float width = fogRect.right - fogRect.left;
  const float height = fogRect.bottom - fogRect.top;
  // Negated tests refuse a NaN size as well as one of 0 or less.
  if (!(width > 0.0f) || !(height > 0.0f) || !grid.HasPixels())
    return false;
  // With a rectangle of 1920 x 1020 at the origin, the point (960, 310) gives 96 - 1.5 = 94.5 and
  // 51 - 0.5 = 50.5. The 4 x 2 block is then centred on (96.5, 51.5), half a cell past the place
  // itself.
  const CVector2 corner{(point.x - fogRect.left) / width * kMapRevealGridWidth - 1.5f,
                        (point.y + kMapRevealGridDrop - fogRect.top) / height * kMapRevealGridHeight - 0.5f};
  return CImageBase::BlitClipped(grid, nullptr, corner, CVector2{0.0f, 0.0f}, CVector2{4.0f, 2.0f}, DrawMode_Copy, 0,
                                 1.0f);
}

namespace
{
CFogBrushes s_FogBrushes;
} // namespace

void ReleaseFogBrushes() { s_FogBrushes = CFogBrushes(); }

CFogBrushes& GetFogBrushes()
{
  CFogBrushes& s_Brushes = s_FogBrushes;
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  // The eraser stands for both brushes: while it is missing, each call asks for both again. A call
  // after ReleaseFogBrushes would load them anew if the handler is still there.
  if (handler && !s_Brushes.m_spEraser)
  {
    s_Brushes.m_spEraser = GetImageResource(*handler, kFogEraserImage, 0x10200);
    s_Brushes.m_spTexture = GetImageResource(*handler, kFogTextureImage, 0x10200);
  }
  return s_Brushes;
}

void RebuildFogImage(CImageD3D& fog, const CGfxItem& fogArt, const CImageBase& grid, const CFogBrushes& brushes)
{
  if (!fog.IsCreated() || fog.m_iWidth <= 0 || fog.m_iHeight <= 0)
    return;
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  PushRenderTarget(&fog);
  ClearRenderTarget(0);
  const float w = static_cast<float>(fog.m_iWidth), h = static_cast<float>(fog.m_iHeight);
  // The haze below the art: the map screen draws the image twice as high.
  FillRect(scratch, CRectF{0.0f, h - 4.0f, w, 2.0f * h - 4.0f}, CDrawParams(DrawMode_Copy, kFogHaze));
  if (fogArt.m_spImage && fogArt.m_spImage->m_Image.m_iWidth > 0)
  {
    CImage_Tiled& art = fogArt.m_spImage->m_Image;
    art.Draw(scratch, CStripRect{0.0f, 0.0f, w, h},
             CStripRect{0.0f, 0.0f, static_cast<float>(art.m_iWidth), static_cast<float>(art.m_iHeight)},
             CDrawParams(DrawMode_Alpha, kWhite));
  }

  const CKestrune_RenderResources& resources = GetRenderResources();
  const int32_t staticMode = resources.DrawModeOf(kShaderFogOfWarStatic);
  const int32_t revealMode = resources.DrawModeOf(kShaderFogOfWarReveal);
  // This pass needs both brushes, the reveal pass only the eraser; either is left out when its
  // shader has no custom draw mode.
  if (staticMode >= DrawMode_FirstCustom && Usable(brushes.m_spTexture) && Usable(brushes.m_spEraser))
  {
    const CVector2 texture = UsedArea(*brushes.m_spTexture), eraser = UsedArea(*brushes.m_spEraser);
    CSquareBatch<CVertex_VTT> batch(
        scratch, VertexFormat_VTT, kFogStaticBatch,
        CDrawParams(static_cast<DrawMode>(staticMode), kFogStaticColour, brushes.m_spTexture.get(), brushes.m_spEraser.get()),
        &FlushQuads_VTT);
    // The batch flushes at the end of this block, before the reveal pass starts, so no cloud
    // square covers a hole cut for a neighbouring cell.
    ForEachRevealedCell(grid, [&](int32_t column, int32_t row) {
      AddSquare(batch.Next(), CellCentre(column, row, fog), kStaticHalf, MinstdAngle(), texture, eraser);
    });
  }
  if (revealMode >= DrawMode_FirstCustom && Usable(brushes.m_spEraser))
  {
    const CVector2 eraser = UsedArea(*brushes.m_spEraser);
    CSquareBatch<CVertex_VT> batch(scratch, VertexFormat_VT, kFogRevealBatch,
                                   CDrawParams(static_cast<DrawMode>(revealMode), kWhite, brushes.m_spEraser.get()),
                                   &FlushQuads_VT);
    ForEachRevealedCell(grid, [&](int32_t column, int32_t row) {
      // Separate statements fix the order of the three draws. C++ leaves the order of call
      // arguments open, so drawing inside the call could place squares differently from the same
      // random state. The offsets run from -20 to 20.
      const float angle = MinstdAngle();
      const float dy = MinstdSpread() - 20.0f;
      const float dx = MinstdSpread() - 20.0f;
      const CVector2 centre = CellCentre(column, row, fog);
      AddSquare(batch.Next(), CVector2{centre.x + dx, centre.y + dy}, kRevealHalf, angle, eraser);
    });
  }
  PopRenderTarget();
  ReleaseScratchImages(scratch);
}

void RevealMapAt(CImageD3D& fog, const CFloatRect& fogRect, const CVector2& point, const CFogBrushes& brushes)
{
  const float width = fogRect.right - fogRect.left;
  const float height = fogRect.bottom - fogRect.top;
  const int32_t mode = GetRenderResources().DrawModeOf(kShaderFogOfWarReveal);
  if (!fog.IsCreated() || !(width > 0.0f) || !(height > 0.0f) || mode < DrawMode_FirstCustom || !Usable(brushes.m_spEraser))
    return;
  // The map point in fog image pixels. kMapRevealGridDrop is not added here, unlike in
  // RevealMapGridAt.
  const float ax = (point.x - fogRect.left) / width * static_cast<float>(fog.m_iWidth);
  const float ay = (point.y - fogRect.top) / height * static_cast<float>(fog.m_iHeight);
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  PushRenderTarget(&fog);
  const CVector2 eraser = UsedArea(*brushes.m_spEraser);
  {
    CSquareBatch<CVertex_VT> batch(scratch, VertexFormat_VT, 2,
                                   CDrawParams(static_cast<DrawMode>(mode), kWhite, brushes.m_spEraser.get()),
                                   &FlushQuads_VT);
    // The first centre lies 30 to 70 left of the point, the second 30 to 70 right, both within 20
    // above or below it. A centre is thus at most about 73 away, and with a half size of 110 both
    // squares cover the point at any angle.
    const float a1 = MinstdAngle();
    const float y1 = MinstdSpread();
    const float x1 = MinstdSpread();
    AddSquare(batch.Next(), CVector2{ax - 70.0f + x1, ay - 20.0f + y1}, kStampHalf, a1, eraser);
    const float a2 = MinstdAngle();
    const float y2 = MinstdSpread();
    const float x2 = MinstdSpread();
    AddSquare(batch.Next(), CVector2{ax + 30.0f + x2, ay - 20.0f + y2}, kStampHalf, a2, eraser);
  }
  PopRenderTarget();
  ReleaseScratchImages(scratch);
}
