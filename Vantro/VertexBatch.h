#pragma once
// The vertex stream: every primitive is written by the CPU straight into the
// dynamic vertex ring and drawn at once as a triangle strip. A drawing
// operation reserves room (AllocVertices), writes, and ends with one flush;
// no other reservation may come in between.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"
#include "Vantro/VertexFormat.h"

class CImageD3D;

// Mapped ring memory for bytes bytes of vertices of the format; filled
// before the next reservation and handed to the GPU by the next flush.
void* AllocVertices(int bytes, VertexFormat format);
// Where a reservation after the ring's end goes: the start is the end raised
// to a multiple of the stride. True when it does not fit before ringBytes
// and wraps to 0 (the buffer is then mapped with discard).
bool ReserveVertexRange(int end, int bytes, int stride, int ringBytes, int& start, int& newEnd);

struct CRectF
{
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// The writer a drawing operation keeps on its stack. Its owner sets the
// count; the emitters only write four corners in strip order and advance.
class CVertexBatch
{
public:
  explicit CVertexBatch(std::vector<CImageD3D*>& scratchImages, void* cursor = nullptr, int count = 0)
      : m_pScratchImages(&scratchImages), m_iCount(count), m_pCursor(static_cast<uint8_t*>(cursor))
  {
  }

  void AddRotatedQuad_VT(const CVector2& centre, const CVector2& halfSize, const CVector2& extent, float angle);
  void AddRotatedRectQuad_VT(const CRectF& rect, const CRectF& coordinates, float angle);
  void AddRotatedQuad_VTC(const CVector2& centre, const CVector2& halfSize, Color32 colour, const CVector2& extent, float angle);
  void AddRotatedRectQuad_VTC(const CVector2& centre, const CVector2& halfSize, Color32 colour, const CRectF& coordinates,
                              float angle);
  void AddRotatedQuad_VTTC(const CVector2& centre, const CVector2& halfSize, Color32 colour, const CRectF& coordinates1,
                           const CRectF& coordinates2, float angle);
  void AddQuadRotatedUV2_VTT(const CVector2& position, const CVector2& halfSize, const CVector2& extent,
                             const CVector2& secondExtent, float angle);

  std::vector<CImageD3D*>* m_pScratchImages;
  int32_t m_iCount;
  uint8_t* m_pCursor;
};

// End the draw of the batch's vertices: V and VT as one strip of count
// vertices; VTC as count / 4 separate quads joined through "Quad Indices".
void FlushVertices_V(CVertexBatch& batch, const CDrawParams& params);
void FlushVertices_VT(CVertexBatch& batch, const CDrawParams& params);
void FlushQuads_VTC(CVertexBatch& batch, const CDrawParams& params);
// The same for VTTC quads (two texture rectangles, as the crossfade pair draws).
void FlushQuads_VTTC(CVertexBatch& batch, const CDrawParams& params);
// The same for VT and VTT quads (the fog of war's batches of turned squares).
void FlushQuads_VT(CVertexBatch& batch, const CDrawParams& params);
void FlushQuads_VTT(CVertexBatch& batch, const CDrawParams& params);
// The V flush for another format (the line primitives draw VTC this way).
void FlushVertices(VertexFormat format, CVertexBatch& batch, const CDrawParams& params);
