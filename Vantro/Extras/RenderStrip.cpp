// Strip buffers, the strip record and strip drawing. The strip builder call
// lives in RenderStripStripify.cpp.

#include "Vantro/Extras/RenderStrip.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>

#include "Vantro/Arrays.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// Three int32 values: kind, index count and vertex count. ReadRecord and Write share this size, so
// changing it changes the stored format.
constexpr int kRecordHeaderBytes = 12;

// The floats a corner is compared by; s and t only for VTT.
using CCornerKey = std::array<float, 7>;

// CollectMeshVertices picks one of these overloads by its vertex type; the s,t pointer matters
// only to the VTT one.
void FillVertex(CVertex_VT& out, const CVertex_VT& corner, const float*)
{
  out = corner;
}

// Without s,t pairs both values become 0, so they play no part in telling corners apart.
void FillVertex(CVertex_VTT& out, const CVertex_VT& corner, const float* st)
{
  out = {corner.x, corner.y, corner.z, corner.u, corner.v, st ? st[0] : 0.0f, st ? st[1] : 0.0f};
}

void FillVertex(CVertex_VTCC& out, const CVertex_VT& corner, const float*)
{
  out = {corner.x, corner.y, corner.z, 0xFFFFFFFFu, 0xFFFFFFFFu, corner.u, corner.v};
}

// The key always has seven floats, with zeros where a type has no s,t. Matching is exact: 0.5 and
// 0.5000001 remain two vertices, though 0.0 and -0.0 count as equal.
CCornerKey KeyOf(const CVertex_VT& v) { return {v.x, v.y, v.z, v.u, v.v, 0.0f, 0.0f}; }
CCornerKey KeyOf(const CVertex_VTT& v) { return {v.x, v.y, v.z, v.u, v.v, v.s, v.t}; }
// The two 0xFFFFFFFF fields are left out because FillVertex gives them the same value in every
// vertex, so merging loses nothing.
CCornerKey KeyOf(const CVertex_VTCC& v) { return {v.x, v.y, v.z, v.u, v.v, 0.0f, 0.0f}; }

// A NaN equals nothing, so such a corner never merges (and would break the
// map's ordering).
bool IsComparable(const CCornerKey& key)
{
  for (float f : key)
  {
    if (std::isnan(f))
      return false;
  }
  return true;
}
} // namespace

// Turns a list of three corners per triangle into unique vertices and 16-bit indices, keeping the
// triangle order. Corners equal to a vertex of an earlier triangle reuse its index. Triangles A B
// C and B C D give four vertices and the indices 0 1 2, 1 2 3. The caller must supply 3 *
// triangleCount corners and, when stPairs is given, two floats for each of them.
template <typename TVertex>
bool CollectMeshVertices(const CVertex_VT* corners, int triangleCount, const float* stPairs, std::vector<TVertex>& vertices,
                         std::vector<uint16_t>& indices)
{
  vertices.clear();
  indices.clear();
  // No input is a success with both vectors empty, not an error.
  if (!corners || triangleCount <= 0)
    return true;
  vertices.reserve(static_cast<size_t>(triangleCount) * 3);
  indices.reserve(static_cast<size_t>(triangleCount) * 3);
  // Vertices of earlier triangles only; a triangle's own corners join after it.
  std::map<CCornerKey, uint16_t> known;
  for (int triangle = 0; triangle < triangleCount; ++triangle)
  {
    // Marks where this triangle's own vertices begin, both for undoing a partial triangle and for
    // registering them once it is complete.
    size_t firstNew = vertices.size();
    uint16_t triangleIndices[3];
    for (int corner = 0; corner < 3; ++corner)
    {
      size_t k = static_cast<size_t>(triangle) * 3 + corner;
      TVertex vertex;
      FillVertex(vertex, corners[k], stPairs ? stPairs + 2 * k : nullptr);
      CCornerKey key = KeyOf(vertex);
      // The NaN test must come before the lookup, since a NaN key would match by the map's
      // less-than ordering in ways equality does not allow.
      auto found = IsComparable(key) ? known.find(key) : known.end();
      if (found != known.end())
      {
        triangleIndices[corner] = found->second;
        continue;
      }
      // Tested only when a new vertex is needed, so a full list still accepts triangles made
      // wholly of known corners.
      if (vertices.size() >= static_cast<size_t>(kStripMaxVertices))
      {
        // 16-bit indices would wrap onto other vertices: stop at the last whole triangle.
        VASSERT(false);
        // Only the vertices need trimming: a triangle's indices are appended after all three
        // corners succeed, so the index list never holds part of one.
        vertices.resize(firstNew);
        return false;
      }
      triangleIndices[corner] = static_cast<uint16_t>(vertices.size());
      vertices.push_back(vertex);
    }
    for (size_t i = firstNew; i < vertices.size(); ++i)
    {
      CCornerKey key = KeyOf(vertices[i]);
      // emplace keeps an existing entry. For a triangle A A B the vertices are 0, 1 and 2, and
      // later triangles that use A get index 0.
      if (IsComparable(key))
        known.emplace(key, static_cast<uint16_t>(i));
    }
    indices.insert(indices.end(), triangleIndices, triangleIndices + 3);
  }
  return true;
}

// The template body is in this source file, so each vertex type used elsewhere needs a line here,
// along with its own FillVertex and KeyOf overloads.
template bool CollectMeshVertices<CVertex_VT>(const CVertex_VT*, int, const float*, std::vector<CVertex_VT>&, std::vector<uint16_t>&);
template bool CollectMeshVertices<CVertex_VTT>(const CVertex_VT*, int, const float*, std::vector<CVertex_VTT>&,
                                               std::vector<uint16_t>&);
template bool CollectMeshVertices<CVertex_VTCC>(const CVertex_VT*, int, const float*, std::vector<CVertex_VTCC>&,
                                                std::vector<uint16_t>&);

// The corner count is cleared with the buffers so that DrawStrip does not judge magnification by
// corners of a strip that is gone.
template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::Release()
{
  m_VertexBuffer.Release();
  m_IndexBuffer.Release();
  m_iCorners = 0;
}

template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::CreateIndices(const Index* indices, int count)
{
  CreateIndexBytes(indices, count);
}

template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::CreateVertices(const Vertex* vertices, int count)
{
  CreateVertexBytes(vertices, count);
}

template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::CreateIndexBytes(const void* bytes, int count)
{
  // GL creates buffers in the one context, which only the render lock makes
  // current; the old buffer goes under it too, as another thread may be
  // drawing with the context's bindings it leaves.
  RenderLock lock;
  // Releasing before the count test means that a count of 0 or less empties the buffer instead of
  // keeping the old one.
  m_IndexBuffer.Release();
  if (count <= 0)
    return;
  g_Renderer.CreateStaticBuffer(m_IndexBuffer.m_spBuffer, GpuBind_IndexBuffer, bytes,
                                static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(Index)));
  m_IndexBuffer.m_iCount = count;
}

template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::CreateVertexBytes(const void* bytes, int count)
{
  // Under the render lock, as CreateIndexBytes.
  RenderLock lock;
  m_VertexBuffer.Release();
  // Strips of one to four vertices keep a copy in m_aCorners, which lets DrawStrip test their
  // magnification without reading the GPU buffer. Larger strips store 0 here and skip that test;
  // the bound also keeps the memcpy to four vertices.
  m_iCorners = count > 0 && count <= 4 ? count : 0;
  if (m_iCorners)
    memcpy(m_aCorners, bytes, static_cast<size_t>(count) * sizeof(Vertex));
  if (count <= 0)
    return;
  g_Renderer.CreateStaticBuffer(m_VertexBuffer.m_spBuffer, GpuBind_VertexBuffer, bytes,
                                static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(Vertex)));
  m_VertexBuffer.m_iCount = count;
}

// Copies the indices back from the GPU, as the strip keeps none in main memory. The result is
// empty when there is no buffer.
template <typename TVertexBuffer, typename TIndexBuffer>
std::vector<typename TIndexBuffer::Index> CRenderStrip<TVertexBuffer, TIndexBuffer>::ReadBackIndices() const
{
  std::vector<Index> indices;
  if (!m_IndexBuffer.m_spBuffer || m_IndexBuffer.m_iCount <= 0)
    return indices;
  indices.resize(static_cast<size_t>(m_IndexBuffer.m_iCount));
  g_Renderer.ReadBackBuffer(m_IndexBuffer.m_spBuffer.get(), indices.data(), static_cast<uint32_t>(indices.size() * sizeof(Index)));
  return indices;
}

template <typename TVertexBuffer, typename TIndexBuffer>
std::vector<typename TVertexBuffer::Vertex> CRenderStrip<TVertexBuffer, TIndexBuffer>::ReadBackVertices() const
{
  std::vector<Vertex> vertices;
  if (!m_VertexBuffer.m_spBuffer || m_VertexBuffer.m_iCount <= 0)
    return vertices;
  vertices.resize(static_cast<size_t>(m_VertexBuffer.m_iCount));
  g_Renderer.ReadBackBuffer(m_VertexBuffer.m_spBuffer.get(), vertices.data(),
                            static_cast<uint32_t>(vertices.size() * sizeof(Vertex)));
  return vertices;
}

template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::BuildQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                                                          float t1)
{
  Vertex vertices[4] = {};
  // The corners run in a zigzag, x0 y0, x1 y0, x0 y1, x1 y1, as a triangle strip needs: indices 0
  // to 3 then form the triangles 0 1 2 and 1 2 3. A walk around the edge would not cover the
  // rectangle.
  const float corners[4][4] = {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x0, y1, s0, t1}, {x1, y1, s1, t1}};
  for (int i = 0; i < 4; ++i)
  {
    vertices[i].x = corners[i][0];
    vertices[i].y = corners[i][1];
    vertices[i].z = 0.0f;
    vertices[i].u = corners[i][2];
    vertices[i].v = corners[i][3];
  }
  const Index indices[4] = {0, 1, 2, 3};
  // Four vertices are few enough for CreateVertexBytes to keep their copy, so quads take part in
  // the magnification test.
  CreateVertices(vertices, 4);
  CreateIndices(indices, 4);
}

// Reads a header, then the indices, then the vertices, checking each size against the bytes left
// before allocating or reading. The kind must match the caller's. The factors su and sv multiply
// the texture coordinates before upload: with su = 0.75 a stored u of 0.5 becomes 0.375.
template <typename TVertexBuffer, typename TIndexBuffer>
bool CRenderStrip<TVertexBuffer, TIndexBuffer>::ReadRecord(CByteStream& stream, int32_t kind, float su, float sv)
{
  if (stream.Remaining() < kRecordHeaderBytes)
    return false;
  int32_t header[3];
  stream.ReadBytes(header, kRecordHeaderBytes);
  if (header[0] != kind)
    return false;
  int32_t indexCount = header[1];
  int32_t vertexCount = header[2];
  // No writer stores a negative count.
  if (indexCount < 0 || vertexCount < 0)
    return false;
  if (indexCount > 0)
  {
    // 64-bit sizes: a huge count must not wrap into a small read.
    int64_t bytes = static_cast<int64_t>(indexCount) * static_cast<int64_t>(sizeof(Index));
    // With 2-byte indices a count of 2147483647 needs 4294967294 bytes, which a 32-bit int cannot
    // hold. Passing this test also makes the narrowing cast to int below harmless, as the size is
    // no larger than Remaining().
    if (bytes > stream.Remaining())
      return false;
    std::vector<Index> indices(static_cast<size_t>(indexCount));
    stream.ReadBytes(indices.data(), static_cast<int>(bytes));
    // An index past the record's vertices would make the GPU read outside
    // the vertex buffer.
    for (Index index : indices)
    {
      // With a vertex count of 0 even index 0 fails here, so a record with indices but no vertices
      // is refused.
      if (static_cast<int64_t>(index) >= vertexCount)
        return false;
    }
    CreateIndices(indices.data(), indexCount);
  }
  if (vertexCount <= 0)
    return true;
  int64_t bytes = static_cast<int64_t>(vertexCount) * static_cast<int64_t>(sizeof(Vertex));
  if (bytes > stream.Remaining())
    return false;
  std::vector<Vertex> vertices(static_cast<size_t>(vertexCount));
  stream.ReadBytes(vertices.data(), static_cast<int>(bytes));
  // Plain reads pass 1 for both factors and skip the loop.
  if (su != 1.0f || sv != 1.0f)
  {
    for (Vertex& vertex : vertices)
    {
      vertex.u *= su;
      vertex.v *= sv;
    }
  }
  // Scaling has to be finished by now, because this call both uploads the vertices and copies
  // small strips to m_aCorners.
  CreateVertices(vertices.data(), vertexCount);
  return true;
}

template <typename TVertexBuffer, typename TIndexBuffer>
bool CRenderStrip<TVertexBuffer, TIndexBuffer>::Read(CByteStream& stream, int32_t kind)
{
  return ReadRecord(stream, kind, 1.0f, 1.0f);
}

template <typename TVertexBuffer, typename TIndexBuffer>
bool CRenderStrip<TVertexBuffer, TIndexBuffer>::ReadScaled(CByteStream& stream, float su, float sv)
{
  return ReadRecord(stream, kStripKindPackedImage, su, sv);
}

// Produces the layout that ReadRecord expects, taking the data back from the GPU buffers. Texture
// coordinates are stored as uploaded, so a strip loaded through ReadScaled writes its scaled
// values.
template <typename TVertexBuffer, typename TIndexBuffer>
bool CRenderStrip<TVertexBuffer, TIndexBuffer>::Write(CByteStream& stream, int32_t kind) const
{
  const int32_t header[3] = {kind, m_IndexBuffer.m_iCount, m_VertexBuffer.m_iCount};
  bool ok = stream.Write(header, kRecordHeaderBytes);
  if (m_IndexBuffer.m_iCount != 0)
  {
    std::vector<Index> indices = ReadBackIndices();
    // The write stands before "&& ok" so that it still runs after an earlier failure, while the
    // result remains false once any write has failed.
    ok = stream.Write(indices.data(), static_cast<int>(indices.size() * sizeof(Index))) && ok;
  }
  if (m_VertexBuffer.m_iCount != 0)
  {
    std::vector<Vertex> vertices = ReadBackVertices();
    ok = stream.Write(vertices.data(), static_cast<int>(vertices.size() * sizeof(Vertex))) && ok;
  }
  return ok;
}

// These are the strip types that can be linked against. Their indices are uint16_t, which must
// agree with the 16-bit format bound in DrawStripBuffers.
template class CRenderStrip<CVertexBufferD3D<CVertex_VT>, CIndexBufferD3D<uint16_t>>;
template class CRenderStrip<CVertexBufferD3D<CVertex_VTT>, CIndexBufferD3D<uint16_t>>;
template class CRenderStrip<CVertexBufferD3D<CVertex_VTCC>, CIndexBufferD3D<uint16_t>>;

// Binds the two buffers only when they differ from the ones recorded in the renderer, then draws.
// Both pointers must be valid, as their serials are read first. Code that binds other buffers has
// to keep the recorded serials in step, or a needed bind would be skipped here.
void DrawStripBuffers(CGpuBuffer* vertices, uint32_t stride, CGpuBuffer* indices, int32_t indexCount)
{
  CRendererD3D& renderer = g_Renderer;
  // By serial: a released strip's buffer address may come back for another.
  if (renderer.m_uBoundStripVertices != vertices->GetSerial() || renderer.m_uBoundStripStride != stride)
  {
    uint32_t offset = 0;
    renderer.m_spContext->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    // The strip's buffer has replaced whatever was bound for a vertex format, so that record is
    // made invalid; the quad index flag below is cleared for the same reason.
    renderer.m_iBoundVertexFormat = -1;
    renderer.m_uBoundStripVertices = vertices->GetSerial();
    renderer.m_uBoundStripStride = stride;
    ++renderer.m_Stats.m_iVertexBufferChanges;
  }
  if (renderer.m_uBoundStripIndices != indices->GetSerial())
  {
    renderer.m_spContext->IASetIndexBuffer(indices, GpuFormat_R16Uint, 0);
    renderer.m_bQuadIndicesBound = false;
    renderer.m_uBoundStripIndices = indices->GetSerial();
    ++renderer.m_Stats.m_iIndexBufferChanges;
  }
  ++renderer.m_Stats.m_iIndexedDraws;
  renderer.m_spContext->DrawIndexed(static_cast<uint32_t>(indexCount), 0, 0);
}

namespace
{
// Draws a strip whose vertices are in source coordinates so that rectangle s lands on d. The
// mapping goes on the world stack, so the vertex buffer is never rewritten for a new position or
// size. The format must describe the strip's vertex type.
template <typename TStrip>
void DrawStrip(CImageD3D* image, const CStripRect& d, const CStripRect& s, const CDrawParams& params, const TStrip& strip,
               VertexFormat format)
{
  if (strip.m_IndexBuffer.m_iCount <= 0)
    return;
  float sourceWidth = s.m_fRight - s.m_fLeft;
  float sourceHeight = s.m_fBottom - s.m_fTop;
  // An empty source rectangle has no mapping (it would divide by zero).
  if (sourceWidth == 0.0f || sourceHeight == 0.0f || !strip.m_VertexBuffer.m_spBuffer)
  {
    VASSERT(false);
    return;
  }
  // For a source x range of 32 to 64 and a destination of 100 to 164, sx is 64 / 32 = 2 and tx is
  // 100 - 32 * 2 = 36; x = 32 then maps to 100 and x = 64 to 164. Swapped destination edges give a
  // negative scale and mirror the strip.
  float sx = (d.m_fRight - d.m_fLeft) / sourceWidth;
  float sy = (d.m_fBottom - d.m_fTop) / sourceHeight;
  float tx = d.m_fLeft - s.m_fLeft * sx;
  float ty = d.m_fTop - s.m_fTop * sy;

  CRendererD3D& renderer = g_Renderer;
  // The early returns lie before this Push, so it is always matched by the Pop at the end; a new
  // return in between would leave the transform on the stack.
  renderer.m_WorldStack.Push();
  // A vertex must be scaled first and moved second, because tx and ty already contain the scaled
  // source origin.
  TranslateTransform(renderer.m_WorldStack, tx, ty, 0.0f);
  ScaleTransform(renderer.m_WorldStack, sx, sy, 1.0f);

  // The caller's parameters are const, so a copy takes the image in texture slot 0; the other
  // settings pass through unchanged.
  CDrawParams drawParams = params;
  drawParams.m_apTextures[0] = image;
  // Only strips with three or four kept corners are tested. Others count as not magnified, since
  // m_iCorners is 0 for strips above four vertices.
  const bool magnified =
      strip.m_iCorners >= 3 && renderer.VerticesMagnify(reinterpret_cast<const uint8_t*>(strip.m_aCorners), sizeof(typename TStrip::Vertex),
                                                         static_cast<int>(offsetof(typename TStrip::Vertex, u)), strip.m_iCorners,
                                                         CRendererD3D::Magnify_AnyOfFour, image);
  renderer.SetupDraw(format, drawParams, magnified);
  // Without a context or a current render target no buffers are bound and no strip draw is
  // counted, but the transform is still popped below.
  if (renderer.m_spContext && GetCurrentRenderTarget())
  {
    DrawStripBuffers(strip.m_VertexBuffer.m_spBuffer.get(), static_cast<uint32_t>(sizeof(typename TStrip::Vertex)),
                     strip.m_IndexBuffer.m_spBuffer.get(), strip.m_IndexBuffer.m_iCount);
    ++renderer.m_Stats.m_iStripDraws;
  }
  MarkRenderTargetDrawn();
  renderer.m_WorldStack.Pop();
}
} // namespace

// The format constant has to change together with the strip type, since DrawStrip takes the stride
// from the type but the format from this argument.
void DrawRenderStrip_VT(CImageD3D* image, std::vector<CImageD3D*>&, const CStripRect& destination, const CStripRect& source,
                        const CDrawParams& params, const CRenderStrip_VT& strip)
{
  DrawStrip(image, destination, source, params, strip, VertexFormat_VT);
}

void DrawRenderStrip_VTT(CImageD3D* image, std::vector<CImageD3D*>&, const CStripRect& destination, const CStripRect& source,
                         const CDrawParams& params, const CRenderStrip_VTT& strip)
{
  DrawStrip(image, destination, source, params, strip, VertexFormat_VTT);
}
