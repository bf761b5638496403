/*
 * Draws images as textured quads: whole, in part, rotated, as grid cells, along a line, or cut
 * into slices for panels and bars. The Build functions only write vertices into a batch, and the
 * Plan functions only compute tiles and hand them to a callback. The Draw functions join these to
 * the renderer: they check the image in slot 0, reserve ring memory for four vertices, build, and
 * flush. Panels and bars pass their tiles through DrawTile back into DrawImageRect, so each tile
 * is a draw of its own. Source rectangles are in image pixels and become texture coordinates by
 * division by the texture size, which may differ from the image size.
 */
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"

#include <algorithm>
#include <cmath>

#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexFormat.h"

namespace
{
// The share of the scaled image each margin adds beyond an edge.
constexpr float kImageMargin = 0.05f;

// The coordinate of the image's right edge, below 1 when the texture is larger: 100 pixels in a
// texture of 128 give 0.78125. The texture size must not be 0, which DrawableImage has checked for
// the Draw functions.
float TextureU(const CImageExtent& image) { return static_cast<float>(image.m_iWidth) / static_cast<float>(image.m_iTextureWidth); }
float TextureV(const CImageExtent& image) { return static_cast<float>(image.m_iHeight) / static_cast<float>(image.m_iTextureHeight); }

// R(x, y): clockwise on screen for positive angles.
CVector2 Rotate(float x, float y, float angle)
{
  // With y down, a quarter turn takes (1, 0) to (0, 1), from right to down, which is clockwise on
  // screen.
  float c = std::cos(angle), s = std::sin(angle);
  return {x * c - y * s, x * s + y * c};
}

// Hands out room for four vertices and moves the cursor past them. Nothing checks the space, so
// the batch must have been reserved for at least that many.
CVertex_VT* NextQuad_VT(CVertexBatch& batch)
{
  CVertex_VT* vertices = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
  batch.m_pCursor += 4 * sizeof(CVertex_VT);
  return vertices;
}

// The corners in strip order with the coordinates (0, 0), (U, 0), (0, V), (U, V).
void WriteExtentQuad(CVertexBatch& batch, const CImageExtent& image, const CVector2 (&corners)[4])
{
  float u = TextureU(image), v = TextureV(image);
  CVertex_VT* vertices = NextQuad_VT(batch);
  // Bit 0 of the index picks the right side and bit 1 the bottom, so the corners must come as
  // top-left, top-right, bottom-left, bottom-right.
  for (int i = 0; i < 4; ++i)
    vertices[i] = {corners[i].x, corners[i].y, 0.0f, (i & 1) ? u : 0.0f, (i & 2) ? v : 0.0f};
}

// The image of slot 0, or null (with an assertion) when it cannot be drawn.
CImageD3D* DrawableImage(const CDrawParams& params, CImageExtent& extent)
{
  // The extent may be used only when the result is not null; without an image it is left as the
  // caller had it.
  CImageD3D* image = params.m_apTextures[0];
  if (!image)
  {
    VASSERT(false);
    return nullptr;
  }
  extent = ImageExtentOf(*image);
  if (!IsDrawableExtent(extent))
  {
    VASSERT(false);
    return nullptr;
  }
  return image;
}

// One quad built into fresh ring memory and drawn as a VT strip.
template <typename TBuild>
void SubmitQuad_VT(std::vector<CImageD3D*>& scratchImages, const CDrawParams& params, TBuild build)
{
  // The image is checked before AllocVertices, so a rejected draw reserves nothing and has nothing
  // to flush.
  CImageExtent extent;
  if (!DrawableImage(params, extent))
    return;
  CVertexBatch batch(scratchImages, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
  if (!build(batch, extent))
  {
    // The reservation is still ended so the ring stays consistent; nothing is drawn.
    batch.m_iCount = 0;
  }
  FlushVertices_VT(batch, params);
}

// Carries the arguments of a Draw call through the plain void pointer of the tile callback. It
// points at the caller's own objects, so it must not outlive the Plan call.
struct CTileDrawContext
{
  std::vector<CImageD3D*>* m_pScratchImages;
  const CDrawParams* m_pParams;
};

void DrawTile(void* context, const CSliceTile& tile)
{
  CTileDrawContext* draw = static_cast<CTileDrawContext*>(context);
  DrawImageRect(*draw->m_pScratchImages, tile.m_Destination, tile.m_Source, *draw->m_pParams);
}

// The centre of a panel: flat colour, with the record's mode and its slots 1 and 2.
void FillPanelCentre(std::vector<CImageD3D*>& scratchImages, const CRectF& rect, const CDrawParams& params, Color32 colour)
{
  // Slot 0 is passed as null, so the panel's image does not texture the fill. The corners are in
  // strip order, like those of the textured quads.
  CVertexBatch batch(scratchImages, AllocVertices(4 * sizeof(CVertex_V), VertexFormat_V), 4);
  CVertex_V* vertices = reinterpret_cast<CVertex_V*>(batch.m_pCursor);
  vertices[0] = {rect.left, rect.top, 0.0f};
  vertices[1] = {rect.right, rect.top, 0.0f};
  vertices[2] = {rect.left, rect.bottom, 0.0f};
  vertices[3] = {rect.right, rect.bottom, 0.0f};
  batch.m_pCursor += 4 * sizeof(CVertex_V);
  FlushVertices_V(batch, CDrawParams(params.m_eMode, colour, nullptr, params.m_apTextures[1], params.m_apTextures[2]));
}
} // namespace

CImageExtent ImageExtentOf(const CImageD3D& image)
{
  return {image.m_iWidth, image.m_iHeight, image.m_iTextureWidth, image.m_iTextureHeight};
}

// Only the texture size is tested, because the builders divide by it. An image width of 0 can pass
// here, which is why BuildImageScaled tests for it separately.
bool IsDrawableExtent(const CImageExtent& extent) { return extent.m_iTextureWidth > 0 && extent.m_iTextureHeight > 0; }

void BuildImageRect(CVertexBatch& batch, const CImageExtent& image, const CRectF& destination, const CRectF& source)
{
  // Divides by the texture size, not the image size: a source edge at pixel 32 in a texture 128
  // wide becomes 0.25. Swapping two opposite source edges mirrors the image.
  float tw = static_cast<float>(image.m_iTextureWidth), th = static_cast<float>(image.m_iTextureHeight);
  float u0 = source.left / tw, u1 = source.right / tw, v0 = source.top / th, v1 = source.bottom / th;
  CVertex_VT* vertices = NextQuad_VT(batch);
  vertices[0] = {destination.left, destination.top, 0.0f, u0, v0};
  vertices[1] = {destination.right, destination.top, 0.0f, u1, v0};
  vertices[2] = {destination.left, destination.bottom, 0.0f, u0, v1};
  vertices[3] = {destination.right, destination.bottom, 0.0f, u1, v1};
}

void BuildImageRectDualUV(CVertexBatch& batch, const CImageExtent& image, const CRectF& destination, const CRectF& source,
                          const CRectF& second)
{
  // Only the source rectangle is converted from pixels. The second rectangle goes in as it is, so
  // the caller must give it in texture coordinates.
  float tw = static_cast<float>(image.m_iTextureWidth), th = static_cast<float>(image.m_iTextureHeight);
  float u0 = source.left / tw, u1 = source.right / tw, v0 = source.top / th, v1 = source.bottom / th;
  CVertex_VTT* vertices = reinterpret_cast<CVertex_VTT*>(batch.m_pCursor);
  batch.m_pCursor += 4 * sizeof(CVertex_VTT);
  vertices[0] = {destination.left, destination.top, 0.0f, u0, v0, second.left, second.top};
  vertices[1] = {destination.right, destination.top, 0.0f, u1, v0, second.right, second.top};
  vertices[2] = {destination.left, destination.bottom, 0.0f, u0, v1, second.left, second.bottom};
  vertices[3] = {destination.right, destination.bottom, 0.0f, u1, v1, second.right, second.bottom};
}

void BuildImage(CVertexBatch& batch, const CImageExtent& image, const CVector2& centre, const CVector2& scale, float angle)
{
  // The quad is given by its centre and half size: an image of 100 x 50 at scale 2 gets the half
  // size 100 x 50.
  CVector2 half = {static_cast<float>(image.m_iWidth) * scale.x * 0.5f, static_cast<float>(image.m_iHeight) * scale.y * 0.5f};
  batch.AddRotatedQuad_VT(centre, half, {TextureU(image), TextureV(image)}, angle);
}

bool BuildImageScaled(CVertexBatch& batch, const CImageExtent& image, const CVector2& centre, float width, float angle)
{
  // The width is the divisor of the aspect below. For an image of 200 x 100 drawn 50 wide, the
  // aspect is 0.5 and the quad is 50 x 25.
  if (image.m_iWidth == 0)
    return false;
  float aspect = static_cast<float>(image.m_iHeight) / static_cast<float>(image.m_iWidth);
  batch.AddRotatedQuad_VT(centre, {width * 0.5f, width * aspect * 0.5f}, {TextureU(image), TextureV(image)}, angle);
  return true;
}

void BuildImageWithMargin(CVertexBatch& batch, const CImageExtent& image, const CVector2& centre, const CVector2& scale,
                          float angle)
{
  // Quad and coordinates grow by the same share, so the picture keeps its size inside the margin.
  // At scale 1 an image 100 wide gets a quad 110 wide, with u from -0.05 to 1.05 times the image's
  // own range.
  float grow = 0.5f + kImageMargin;
  CRectF rect = {centre.x - grow * static_cast<float>(image.m_iWidth) * scale.x,
                 centre.y - grow * static_cast<float>(image.m_iHeight) * scale.y,
                 centre.x + grow * static_cast<float>(image.m_iWidth) * scale.x,
                 centre.y + grow * static_cast<float>(image.m_iHeight) * scale.y};
  float u = TextureU(image), v = TextureV(image);
  CRectF coordinates = {-kImageMargin * u, -kImageMargin * v, (1.0f + kImageMargin) * u, (1.0f + kImageMargin) * v};
  batch.AddRotatedRectQuad_VT(rect, coordinates, angle);
}

void BuildImagePivotBottom(CVertexBatch& batch, const CImageExtent& image, const CVector2& pivot, const CVector2& scale,
                           float angle)
{
  // Only the top edge turns about the pivot. The bottom corners stay level at half a width to
  // either side, so the image leans over a fixed base instead of rotating as a whole. The height
  // is negated because y points down.
  float halfWidth = static_cast<float>(image.m_iWidth) * scale.x * 0.5f;
  float height = static_cast<float>(image.m_iHeight) * scale.y;
  CVector2 topLeft = Rotate(-halfWidth, -height, angle), topRight = Rotate(halfWidth, -height, angle);
  const CVector2 corners[4] = {{pivot.x + topLeft.x, pivot.y + topLeft.y},
                               {pivot.x + topRight.x, pivot.y + topRight.y},
                               {pivot.x - halfWidth, pivot.y},
                               {pivot.x + halfWidth, pivot.y}};
  WriteExtentQuad(batch, image, corners);
}

bool BuildImageCell(CVertexBatch& batch, const CImageExtent& image, const CVector2& centre, const CVector2& scale, int frame,
                    int columns, int rows)
{
  if (columns <= 0 || rows <= 0)
    return false;
  // Whole pixels only: 100 pixels in 3 columns give cells of 33, and the last pixel column belongs
  // to none.
  int cellWidth = image.m_iWidth / columns, cellHeight = image.m_iHeight / rows;
  // Frames past the end wrap round: with 4 columns and 2 rows, frame 9 becomes cell 1, in column 1
  // of row 0. The frame must not be negative, since % keeps the sign and the cell would lie
  // outside the image.
  int k = frame % (columns * rows);
  int column = k % columns, row = k / columns;
  float tw = static_cast<float>(image.m_iTextureWidth), th = static_cast<float>(image.m_iTextureHeight);
  CRectF coordinates = {static_cast<float>(column * cellWidth) / tw, static_cast<float>(row * cellHeight) / th,
                        static_cast<float>((column + 1) * cellWidth) / tw, static_cast<float>((row + 1) * cellHeight) / th};
  float hx = static_cast<float>(cellWidth) * scale.x * 0.5f, hy = static_cast<float>(cellHeight) * scale.y * 0.5f;
  batch.AddRotatedRectQuad_VT({centre.x - hx, centre.y - hy, centre.x + hx, centre.y + hy}, coordinates, 0.0f);
  return true;
}

bool BuildImageLine(CVertexBatch& batch, const CImageExtent& image, const CVector2& a, const CVector2& b, float width)
{
  float dx = b.x - a.x, dy = b.y - a.y;
  float length = std::sqrt(dx * dx + dy * dy);
  // Written as a negated test so that NaN fails as well as 0; the division below needs a real
  // length.
  if (!(length > 0.0f))
    return false;
  // Half the width, at right angles to the line. From (0, 0) to (10, 0) with width 4 it is (0,
  // -2), so the corners at a are (0, 2) and (0, -2). The image's width lies across the line and
  // its height runs from a to b.
  float nx = dy / length * width * 0.5f, ny = -dx / length * width * 0.5f;
  const CVector2 corners[4] = {{a.x - nx, a.y - ny}, {a.x + nx, a.y + ny}, {b.x - nx, b.y - ny}, {b.x + nx, b.y + ny}};
  WriteExtentQuad(batch, image, corners);
  return true;
}

bool NineSliceCentre(const CRectF& rect, float scale, int imageWidth, CRectF& centre)
{
  // Must match the border in PlanNineSlice, or the fill and the frame no longer meet. The division
  // is on integers: an image 100 wide has cells of 33 pixels.
  float border = static_cast<float>(imageWidth / 3) * scale;
  // A border of 0 (or NaN) would tile an edge forever.
  if (!(border > 0.0f))
    return false;
  centre = {rect.left + border, rect.top + border, rect.right - border, rect.bottom - border};
  return true;
}

bool PlanNineSlice(const CRectF& rect, float scale, int imageWidth, SliceTileFn tileFn, void* context)
{
  // The cell is a third of the image width and serves for rows as well, so the image is read as
  // three by three square cells.
  float g = static_cast<float>(imageWidth / 3);
  float border = g * scale;
  if (!(border > 0.0f))
    return false;
  float width = rect.right - rect.left, height = rect.bottom - rect.top;

  // Walks the top and bottom edges together. With cells of 16, scale 1 and a width of 100,
  // remaining starts at 68; four full tiles leave 4.
  float x = rect.left + border, remaining = width - 2.0f * border;
  for (; remaining > border; x += border, remaining -= border)
  {
    tileFn(context, {{x, rect.top, x + border, rect.top + border}, {g, 0.0f, 2.0f * g, g}});
    tileFn(context, {{x, rect.bottom - border, x + border, rect.bottom}, {g, 2.0f * g, 2.0f * g, 3.0f * g}});
  }
  // An exact fit leaves one whole border here, not 0, because the loop stops at equality. In a
  // panel narrower than two borders remaining is negative, and the tile runs back from x.
  if (remaining != 0.0f)
  {
    // Dividing by the scale turns screen length back into image pixels, so the cut tile is
    // cropped, not squeezed: 4 left at scale 1 shows source 16 to 20.
    float source = g + remaining / scale;
    tileFn(context, {{x, rect.top, x + remaining, rect.top + border}, {g, 0.0f, source, g}});
    tileFn(context, {{x, rect.bottom - border, x + remaining, rect.bottom}, {g, 2.0f * g, source, 3.0f * g}});
  }

  // The same walk down the left and right edges. From here on remaining is the vertical rest,
  // which the bottom corners below still need.
  float y = rect.top + border;
  remaining = height - 2.0f * border;
  for (; remaining > border; y += border, remaining -= border)
  {
    tileFn(context, {{rect.left, y, rect.left + border, y + border}, {0.0f, g, g, 2.0f * g}});
    tileFn(context, {{rect.right - border, y, rect.right, y + border}, {2.0f * g, g, 3.0f * g, 2.0f * g}});
  }
  if (remaining != 0.0f)
  {
    float source = g + remaining / scale;
    tileFn(context, {{rect.left, y, rect.left + border, y + remaining}, {0.0f, g, g, source}});
    tileFn(context, {{rect.right - border, y, rect.right, y + remaining}, {2.0f * g, g, 3.0f * g, source}});
  }

  // A panel lower than two borders keeps its bottom corners one border down
  // and shows their cells shifted by the overlap.
  float bottomY = rect.top + std::max(height - border, border);
  // The loop never takes remaining below 0, so a negative value means the height was under two
  // borders. With cells of 16, scale 1 and height 20 it is -12, and the bottom corners read from
  // row 44 instead of 32.
  float sourceY = remaining < 0.0f ? 2.0f * g - remaining / scale : 2.0f * g;
  tileFn(context, {{rect.left, rect.top, rect.left + border, rect.top + border}, {0.0f, 0.0f, g, g}});
  tileFn(context, {{rect.right - border, rect.top, rect.right, rect.top + border}, {2.0f * g, 0.0f, 3.0f * g, g}});
  tileFn(context, {{rect.left, bottomY, rect.left + border, bottomY + border}, {0.0f, sourceY, g, sourceY + g}});
  tileFn(context, {{rect.right - border, bottomY, rect.right, bottomY + border}, {2.0f * g, sourceY, 3.0f * g, sourceY + g}});
  return true;
}

bool PlanThreeSliceBar(const CRectF& rect, int imageWidth, int imageHeight, SliceTileFn tileFn, void* context)
{
  // The caps are as wide on screen as the bar is high, whatever the size of their cells in the
  // image.
  float cap = rect.bottom - rect.top;
  // A cap of 0 (or NaN) would tile the middle forever.
  if (!(cap > 0.0f))
    return false;
  float g = static_cast<float>(imageWidth / 3), h = static_cast<float>(imageHeight);
  float remaining = (rect.right - rect.left) - 2.0f * cap;
  // Too short for two caps: the whole image is squeezed into the bar as a single tile. At exactly
  // two caps remaining is 0 and only the caps are drawn.
  if (remaining < 0.0f)
  {
    tileFn(context, {rect, {0.0f, 0.0f, static_cast<float>(imageWidth), h}});
    return true;
  }
  float x = rect.left + cap;
  // A bar of 110 x 20 starts with 70 between its caps; three full tiles leave 10 for the cut one.
  for (; remaining > cap; x += cap, remaining -= cap)
    tileFn(context, {{x, rect.top, x + cap, rect.bottom}, {g, 0.0f, 2.0f * g, h}});
  if (remaining != 0.0f)
    tileFn(context, {{x, rect.top, x + remaining, rect.bottom}, {g, 0.0f, g + remaining, h}});
  tileFn(context, {{rect.left, rect.top, rect.left + cap, rect.bottom}, {0.0f, 0.0f, g, h}});
  tileFn(context, {{rect.right - cap, rect.top, rect.right, rect.bottom}, {2.0f * g, 0.0f, 3.0f * g, h}});
  return true;
}

void DrawImageRect(std::vector<CImageD3D*>& scratchImages, const CRectF& destination, const CRectF& source,
                   const CDrawParams& params)
{
  SubmitQuad_VT(scratchImages, params, [&](CVertexBatch& batch, const CImageExtent& image) {
    BuildImageRect(batch, image, destination, source);
    return true;
  });
}

void DrawImageRectDualUV(std::vector<CImageD3D*>& scratchImages, const CRectF& destination, const CRectF& source,
                         const CRectF& second, const CDrawParams& params)
{
  // Repeats the steps of SubmitQuad_VT, which is tied to the VT format; the second coordinates
  // need the larger VTT vertices and a flush told their format.
  CImageExtent extent;
  if (!DrawableImage(params, extent))
    return;
  CVertexBatch batch(scratchImages, AllocVertices(4 * sizeof(CVertex_VTT), VertexFormat_VTT), 4);
  BuildImageRectDualUV(batch, extent, destination, source, second);
  FlushVertices(VertexFormat_VTT, batch, params);
}

void DrawImage(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, const CDrawParams& params, const CVector2& scale,
               float angle)
{
  SubmitQuad_VT(scratchImages, params, [&](CVertexBatch& batch, const CImageExtent& image) {
    BuildImage(batch, image, centre, scale, angle);
    return true;
  });
}

void DrawImageFitWidth(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, float width, const CDrawParams& params)
{
  DrawImageScaled(scratchImages, centre, width, 0.0f, params);
}

void DrawImageScaled(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, float width, float angle,
                     const CDrawParams& params)
{
  SubmitQuad_VT(scratchImages, params, [&](CVertexBatch& batch, const CImageExtent& image) {
    // Fails only for an image of width 0, which asserts and then flushes an empty batch.
    bool built = BuildImageScaled(batch, image, centre, width, angle);
    VASSERT(built);
    return built;
  });
}

void DrawImageWithMargin(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, const CDrawParams& params,
                         const CVector2& scale, float angle)
{
  SubmitQuad_VT(scratchImages, params, [&](CVertexBatch& batch, const CImageExtent& image) {
    BuildImageWithMargin(batch, image, centre, scale, angle);
    return true;
  });
}

void DrawImagePivotBottom(std::vector<CImageD3D*>& scratchImages, const CVector2& pivot, const CVector2& scale, float angle,
                          const CDrawParams& params)
{
  SubmitQuad_VT(scratchImages, params, [&](CVertexBatch& batch, const CImageExtent& image) {
    BuildImagePivotBottom(batch, image, pivot, scale, angle);
    return true;
  });
}

void DrawImageCell(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, const CDrawParams& params,
                   const CVector2& scale, int frame, int columns, int rows)
{
  SubmitQuad_VT(scratchImages, params, [&](CVertexBatch& batch, const CImageExtent& image) {
    // Fails when columns or rows are not above 0; the assertion points at the caller's grid, and
    // nothing is drawn.
    bool built = BuildImageCell(batch, image, centre, scale, frame, columns, rows);
    VASSERT(built);
    return built;
  });
}

void DrawImageLine(std::vector<CImageD3D*>& scratchImages, const CVector2& a, const CVector2& b, float width,
                   const CDrawParams& params)
{
  // Without an image the segment is a plain band of the colour: the editor
  // marks selections and clip boxes with such lines.
  if (!params.m_apTextures[0])
  {
    DrawThickLine(scratchImages, a, b, width, params);
    return;
  }
  // A segment without length draws nothing and raises no assertion, unlike a failed build in
  // DrawImageScaled or DrawImageCell.
  SubmitQuad_VT(scratchImages, params, [&](CVertexBatch& batch, const CImageExtent& image) {
    return BuildImageLine(batch, image, a, b, width);
  });
}

void DrawNineSlice(std::vector<CImageD3D*>& scratchImages, const CRectF& rect, float scale, const CDrawParams& params,
                   Color32 fillColour)
{
  CImageExtent extent;
  if (!DrawableImage(params, extent))
    return;
  CRectF centre;
  // Applies the same border test as PlanNineSlice, so once it passes, the plan's result needs no
  // check. An image 48 wide at scale 1 leaves a centre of 68 x 28 in a panel of 100 x 60.
  if (!NineSliceCentre(rect, scale, extent.m_iWidth, centre))
  {
    VASSERT(false);
    return;
  }
  // The fill goes first, so the frame tiles are drawn over it where they overlap. It takes
  // fillColour, while the tiles keep the colour in params.
  FillPanelCentre(scratchImages, centre, params, fillColour);
  CTileDrawContext context = {&scratchImages, &params};
  PlanNineSlice(rect, scale, extent.m_iWidth, DrawTile, &context);
}

void DrawThreeSliceBar(std::vector<CImageD3D*>& scratchImages, const CRectF& rect, const CDrawParams& params)
{
  CImageExtent extent;
  if (!DrawableImage(params, extent))
    return;
  CTileDrawContext context = {&scratchImages, &params};
  // The plan refuses only a bar whose height is not above 0, and does so before its first tile, so
  // a failed bar leaves nothing half drawn.
  if (!PlanThreeSliceBar(rect, extent.m_iWidth, extent.m_iHeight, DrawTile, &context))
    VASSERT(false);
}
