#pragma once
// A small static mesh on the GPU: one immutable vertex buffer and one
// immutable buffer of 16-bit indices, drawn with one indexed draw as a single
// triangle strip (pieces joined by degenerate triangles). The CPU keeps no
// copy; Write reads the buffers back.

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/Platform/Gpu.h"
#include "Vantro/RenderDef.h"
#include "Vantro/VertexFormat.h"

class CByteStream;
class CImageD3D;

// An immutable vertex buffer and its vertex count.
template <typename TVertex>
struct CVertexBufferD3D
{
  using Vertex = TVertex;
  std::shared_ptr<CGpuBuffer> m_spBuffer;
  int32_t m_iCount = 0;

  void Release()
  {
    m_spBuffer.reset();
    m_iCount = 0;
  }
};

// An immutable index buffer and its index count.
template <typename TIndex>
struct CIndexBufferD3D
{
  using Index = TIndex;
  std::shared_ptr<CGpuBuffer> m_spBuffer;
  int32_t m_iCount = 0;

  void Release()
  {
    m_spBuffer.reset();
    m_iCount = 0;
  }
};

// Four floats: left, top, right, bottom.
struct CStripRect
{
  float m_fLeft = 0.0f;
  float m_fTop = 0.0f;
  float m_fRight = 0.0f;
  float m_fBottom = 0.0f;
};

// Record kind of the strips of polygon-packed images.
constexpr int32_t kStripKindPackedImage = 2;
// Indices are 16-bit.
constexpr int kStripMaxVertices = 65536;

template <typename TVertexBuffer, typename TIndexBuffer>
class CRenderStrip
{
public:
  using Vertex = typename TVertexBuffer::Vertex;
  using Index = typename TIndexBuffer::Index;

  // Four vertices and the indices 0, 1, 2, 3 (VT).
  void BuildQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1);
  // The mesh is triangleCount triangles of three CVertex_VT corners each.
  // Equal corners of different triangles share a vertex; the triangle list
  // is then stitched into one strip (RenderStripStripify.cpp).
  void BuildFromMesh(const CVertex_VT* corners, int triangleCount);
  // stPairs: one (s, t) pair per corner, in mesh order.
  void BuildFromMeshVTT(const CVertex_VT* corners, int triangleCount, const float* stPairs);
  // Both colour words 0xFFFFFFFF.
  void BuildFromMeshVTCC(const CVertex_VT* corners, int triangleCount);

  // One strip record (kind, index count, vertex count, indices, vertices).
  // False on another kind or a record running past the stream's end; what
  // was created before the failure stays.
  bool Read(CByteStream& stream, int32_t kind);
  // As Read with kind 2, every u and v scaled before the upload.
  bool ReadScaled(CByteStream& stream, float su, float sv);
  // Appends one strip record, the buffers read back from the GPU.
  bool Write(CByteStream& stream, int32_t kind) const;

  // Releases both buffers and zeroes both counts.
  void Release();
  // Replace the buffers with new immutable ones holding exactly this content.
  void CreateIndices(const Index* indices, int count);
  void CreateVertices(const Vertex* vertices, int count);
  // The same from bytes that need not be aligned for their type: a record
  // uploaded straight from the file bytes it was checked in.
  void CreateIndexBytes(const void* bytes, int count);
  void CreateVertexBytes(const void* bytes, int count);
  // The buffers' content, read back (empty without a buffer).
  std::vector<Index> ReadBackIndices() const;
  std::vector<Vertex> ReadBackVertices() const;

  TVertexBuffer m_VertexBuffer;
  TIndexBuffer m_IndexBuffer;
  // A strip of at most four vertices keeps them: a draw checks from them
  // whether it magnifies its picture at every pixel (most art is such a quad).
  Vertex m_aCorners[4] = {};
  int32_t m_iCorners = 0;

private:
  bool ReadRecord(CByteStream& stream, int32_t kind, float su, float sv);
};

using CRenderStrip_VT = CRenderStrip<CVertexBufferD3D<CVertex_VT>, CIndexBufferD3D<uint16_t>>;
using CRenderStrip_VTT = CRenderStrip<CVertexBufferD3D<CVertex_VTT>, CIndexBufferD3D<uint16_t>>;
using CRenderStrip_VTCC = CRenderStrip<CVertexBufferD3D<CVertex_VTCC>, CIndexBufferD3D<uint16_t>>;

// The de-duplicated vertex list and triangle-list indices of a mesh. A
// corner reuses a vertex only of an earlier triangle (never one of its own
// triangle). False, with an assertion, when the mesh needs more vertices than
// 16-bit indices reach; the lists then hold the triangles that fit.
template <typename TVertex>
bool CollectMeshVertices(const CVertex_VT* corners, int triangleCount, const float* stPairs, std::vector<TVertex>& vertices,
                         std::vector<uint16_t>& indices);

// Turns a triangle list into one triangle strip over the same vertices,
// separate pieces joined by degenerate triangles. False when no strip came.
bool StripifyTriangleList(const std::vector<uint16_t>& triangleList, int vertexCount, std::vector<uint16_t>& strip);

// Under a set-up draw with a context and a target: binds a strip's two
// buffers (16-bit indices) unless a strip draw bound them last, and draws
// all its indices as one strip.
void DrawStripBuffers(CGpuBuffer* vertices, uint32_t stride, CGpuBuffer* indices, int32_t indexCount);

// Draws the strip textured with the image (a polygon-packed image): the
// source rectangle, in strip space, lands on the destination rectangle. The
// scratch list is not used.
void DrawRenderStrip_VT(CImageD3D* image, std::vector<CImageD3D*>& scratchImages, const CStripRect& destination,
                        const CStripRect& source, const CDrawParams& params, const CRenderStrip_VT& strip);
void DrawRenderStrip_VTT(CImageD3D* image, std::vector<CImageD3D*>& scratchImages, const CStripRect& destination,
                         const CStripRect& source, const CDrawParams& params, const CRenderStrip_VTT& strip);
