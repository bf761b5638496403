/*
 * Writes textured and coloured quads into the renderer's vertex ring and draws them. The Add
 * methods put four vertices at the batch's cursor and move it on, so the memory has to be obtained
 * first, and a flush comes after the last write. A flush ends the write, sets up the state and
 * draws from the ring, either as one strip or as quads through the shared index buffer. It takes
 * the number of vertices from m_iCount, which the Add methods here leave unchanged.
 */
#include "Vantro/VertexBatch.h"

#include <cmath>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// Bytes per vertex, indexed by VertexFormat, so the order must follow the enum. An entry left out
// would silently be 0, the value VertexFormatStride returns for an unknown format.
constexpr int kStrides[VertexFormat_Count] = {12, 16, 20, 24, 28, 32, 28};

// R(x, y) for the angle; clockwise on screen for positive angles.
struct CRotation
{
  explicit CRotation(float angle) : m_fCos(std::cos(angle)), m_fSin(std::sin(angle)) {}
  // With y pointing down, a quarter turn takes (1, 0) to (0, 1), from right to bottom.
  CVector2 Apply(float x, float y) const { return {x * m_fCos - y * m_fSin, x * m_fSin + y * m_fCos}; }
  float m_fCos;
  float m_fSin;
};

// The four corners c + R(-hx, -hy), c + R(hx, -hy), c + R(-hx, hy), c + R(hx, hy).
void RotatedCorners(const CVector2& centre, const CVector2& halfSize, float angle, CVector2 (&corners)[4])
{
  // Most quads are not turned: no sine and cosine for them.
  if (angle == 0.0f)
  {
    corners[0] = {centre.x - halfSize.x, centre.y - halfSize.y};
    corners[1] = {centre.x + halfSize.x, centre.y - halfSize.y};
    corners[2] = {centre.x - halfSize.x, centre.y + halfSize.y};
    corners[3] = {centre.x + halfSize.x, centre.y + halfSize.y};
    return;
  }
  CRotation rotation(angle);
  // The same corner order as in the unturned branch: bit 0 of the index selects right, bit 1
  // selects bottom. RectCorner and the Add methods rely on it to pair each position with its
  // coordinates.
  const float signs[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
  for (int i = 0; i < 4; ++i)
  {
    CVector2 offset = rotation.Apply(signs[i][0] * halfSize.x, signs[i][1] * halfSize.y);
    corners[i] = {centre.x + offset.x, centre.y + offset.y};
  }
}

// Corner i's coordinates from a rectangle: (left, top), (right, top), (left, bottom), (right, bottom).
CVector2 RectCorner(const CRectF& rect, int i)
{
  return {(i & 1) ? rect.right : rect.left, (i & 2) ? rect.bottom : rect.top};
}

template <typename TVertex>
TVertex* Advance(uint8_t*& cursor)
{
  // The cursor is taken by reference, so the batch itself moves on. The memory behind it must have
  // room for four more vertices of this type.
  TVertex* vertices = reinterpret_cast<TVertex*>(cursor);
  cursor += 4 * sizeof(TVertex);
  return vertices;
}

// Unmap, set up, draw a strip from the ring, mark the target.
void FlushStrip(VertexFormat format, CVertexBatch& batch, const CDrawParams& params)
{
  CRendererD3D& renderer = g_Renderer;
  const bool magnified = renderer.RingDrawMagnifies(format, batch.m_iCount, params, false);
  // Without a target nothing is drawn: set-up and marking report it.
  bool usable = renderer.EndVertexWrite() && GetCurrentRenderTarget();
  renderer.SetupDraw(format, params, magnified);
  if (usable && renderer.m_spContext && batch.m_iCount > 0)
  {
    ++renderer.m_Stats.m_iDraws;
    // Counted in vertices, not bytes, as Draw expects.
    int start = renderer.GetVertexStart(format);
    renderer.m_spContext->Draw(static_cast<uint32_t>(batch.m_iCount), static_cast<uint32_t>(start));
  }
  MarkRenderTargetDrawn();
}
} // namespace

int VertexFormatStride(int format) { return format >= 0 && format < VertexFormat_Count ? kStrides[format] : 0; }

void* AllocVertices(int bytes, VertexFormat format) { return g_Renderer.AllocVertices(bytes, format); }

bool ReserveVertexRange(int end, int bytes, int stride, int ringBytes, int& start, int& newEnd)
{
  // Rounds the end up to a whole vertex, so that the start can be given as a vertex number: end 50
  // with stride 20 gives 69 - 9 = 60. The stride must not be 0.
  start = (end + stride - 1) - ((end + stride - 1) % stride);
  newEnd = start + bytes;
  if (newEnd <= ringBytes)
    return false;
  // Wraps to the front, which the true result tells the caller. In a ring of 100 bytes, 40 bytes
  // from 60 just fit, while 60 bytes would end at 120 and go to 0 instead. The range is not
  // checked again, so bytes must not exceed ringBytes.
  start = 0;
  newEnd = bytes;
  return true;
}

void CVertexBatch::AddRotatedQuad_VT(const CVector2& centre, const CVector2& halfSize, const CVector2& extent, float angle)
{
  CVector2 corners[4];
  RotatedCorners(centre, halfSize, angle, corners);
  CVertex_VT* vertices = Advance<CVertex_VT>(m_pCursor);
  // Texture coordinates run from 0 at the left and top to the extent at the right and bottom.
  for (int i = 0; i < 4; ++i)
    vertices[i] = {corners[i].x, corners[i].y, 0.0f, (i & 1) ? extent.x : 0.0f, (i & 2) ? extent.y : 0.0f};
}

void CVertexBatch::AddRotatedRectQuad_VT(const CRectF& rect, const CRectF& coordinates, float angle)
{
  // The rectangle turns about its own middle: edges 10 and 30 give centre 20 and half size 10.
  CVector2 centre = {(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
  CVector2 halfSize = {(rect.right - rect.left) * 0.5f, (rect.bottom - rect.top) * 0.5f};
  CVector2 corners[4];
  RotatedCorners(centre, halfSize, angle, corners);
  CVertex_VT* vertices = Advance<CVertex_VT>(m_pCursor);
  for (int i = 0; i < 4; ++i)
  {
    CVector2 uv = RectCorner(coordinates, i);
    vertices[i] = {corners[i].x, corners[i].y, 0.0f, uv.x, uv.y};
  }
}

void CVertexBatch::AddRotatedQuad_VTC(const CVector2& centre, const CVector2& halfSize, Color32 colour, const CVector2& extent,
                                      float angle)
{
  CVector2 corners[4];
  RotatedCorners(centre, halfSize, angle, corners);
  CVertex_VTC* vertices = Advance<CVertex_VTC>(m_pCursor);
  for (int i = 0; i < 4; ++i)
    vertices[i] = {corners[i].x, corners[i].y, 0.0f, colour, (i & 1) ? extent.x : 0.0f, (i & 2) ? extent.y : 0.0f};
}

void CVertexBatch::AddRotatedRectQuad_VTC(const CVector2& centre, const CVector2& halfSize, Color32 colour,
                                          const CRectF& coordinates, float angle)
{
  CVector2 corners[4];
  RotatedCorners(centre, halfSize, angle, corners);
  CVertex_VTC* vertices = Advance<CVertex_VTC>(m_pCursor);
  for (int i = 0; i < 4; ++i)
  {
    CVector2 uv = RectCorner(coordinates, i);
    vertices[i] = {corners[i].x, corners[i].y, 0.0f, colour, uv.x, uv.y};
  }
}

void CVertexBatch::AddRotatedQuad_VTTC(const CVector2& centre, const CVector2& halfSize, Color32 colour, const CRectF& coordinates1,
                                       const CRectF& coordinates2, float angle)
{
  CVector2 corners[4];
  RotatedCorners(centre, halfSize, angle, corners);
  CVertex_VTTC* vertices = Advance<CVertex_VTTC>(m_pCursor);
  for (int i = 0; i < 4; ++i)
  {
    // Both coordinate sets stay upright in their own rectangles, so both textures turn with the
    // quad.
    CVector2 uv = RectCorner(coordinates1, i), st = RectCorner(coordinates2, i);
    vertices[i] = {corners[i].x, corners[i].y, 0.0f, colour, uv.x, uv.y, st.x, st.y};
  }
}

void CVertexBatch::AddQuadRotatedUV2_VTT(const CVector2& position, const CVector2& halfSize, const CVector2& extent,
                                         const CVector2& secondExtent, float angle)
{
  // The quad is not rotated; its second coordinate set turns about the
  // middle of the second extent.
  CRotation rotation(angle);
  CVector2 middle = {secondExtent.x * 0.5f, secondExtent.y * 0.5f};
  // Half the diagonal of the second extent, used for both axes, so the sampled area is a square as
  // wide as that diagonal. An extent of 3 x 4 gives r 2.5 about (1.5, 2), at angle 0 from (-1,
  // -0.5) to (4, 4.5).
  float r = 0.5f * std::sqrt(secondExtent.x * secondExtent.x + secondExtent.y * secondExtent.y);
  // This order starts at the bottom right and ends at the top left, unlike RotatedCorners, so the
  // coordinates are chosen by sign and not by index bits.
  const float signs[4][2] = {{1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}};
  CVertex_VTT* vertices = Advance<CVertex_VTT>(m_pCursor);
  for (int i = 0; i < 4; ++i)
  {
    CVector2 turned = rotation.Apply(signs[i][0] * r, signs[i][1] * r);
    float u = signs[i][0] > 0.0f ? extent.x : 0.0f;
    float v = signs[i][1] > 0.0f ? extent.y : 0.0f;
    vertices[i] = {position.x + signs[i][0] * halfSize.x, position.y + signs[i][1] * halfSize.y, 0.0f, u, v,
                   middle.x + turned.x, middle.y + turned.y};
  }
}

void FlushVertices_V(CVertexBatch& batch, const CDrawParams& params) { FlushStrip(VertexFormat_V, batch, params); }

void FlushVertices_VT(CVertexBatch& batch, const CDrawParams& params) { FlushStrip(VertexFormat_VT, batch, params); }

void FlushVertices(VertexFormat format, CVertexBatch& batch, const CDrawParams& params) { FlushStrip(format, batch, params); }

namespace
{
void FlushQuads(VertexFormat format, CVertexBatch& batch, const CDrawParams& params)
{
  CRendererD3D& renderer = g_Renderer;
  // Vertices that do not fill a quad are left out: a count of 10 is treated as 8.
  const bool magnified = renderer.RingDrawMagnifies(format, batch.m_iCount / 4 * 4, params, true);
  bool usable = renderer.EndVertexWrite() && GetCurrentRenderTarget();
  int quads = batch.m_iCount / 4;
  if (quads > kQuadIndexQuads)
  {
    // The index list ends there; drawing on would read past it.
    VASSERT(false);
    quads = kQuadIndexQuads;
  }
  renderer.SetupDraw(format, params, magnified);
  if (usable && renderer.m_spContext && renderer.m_spQuadIndexBuffer && quads > 0)
  {
    // The binding is remembered in the renderer across flushes, so code that binds another index
    // buffer must reset this flag.
    if (!renderer.m_bQuadIndicesBound)
    {
      renderer.m_spContext->IASetIndexBuffer(renderer.m_spQuadIndexBuffer.get(), GpuFormat_R32Uint, 0);
      renderer.m_bQuadIndicesBound = true;
      // Only one index buffer is bound at a time, so the record of bound strip indices no longer
      // holds.
      renderer.m_uBoundStripIndices = 0;
      ++renderer.m_Stats.m_iIndexBufferChanges;
    }
    ++renderer.m_Stats.m_iIndexedDraws;
    int start = renderer.GetVertexStart(format);
    // Six indices per quad, less the two that would lead on to a next one: one quad takes 4, three
    // take 16. The start is added to each index, so the same list serves quads anywhere in the
    // ring.
    renderer.m_spContext->DrawIndexed(static_cast<uint32_t>(6 * quads - 2), 0, start);
  }
  MarkRenderTargetDrawn();
}
} // namespace

// The format must match the vertex type the Add methods wrote, because the batch is read only for
// its count and the start vertex is worked out from the format.
void FlushQuads_VTC(CVertexBatch& batch, const CDrawParams& params) { FlushQuads(VertexFormat_VTC, batch, params); }

void FlushQuads_VTTC(CVertexBatch& batch, const CDrawParams& params) { FlushQuads(VertexFormat_VTTC, batch, params); }

void FlushQuads_VT(CVertexBatch& batch, const CDrawParams& params) { FlushQuads(VertexFormat_VT, batch, params); }

void FlushQuads_VTT(CVertexBatch& batch, const CDrawParams& params) { FlushQuads(VertexFormat_VTT, batch, params); }
