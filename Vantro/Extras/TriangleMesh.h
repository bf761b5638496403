#pragma once
// The CPU-side editable form of a VT render strip: a plain list of
// triangles whose corners carry position and texture coordinate. Corners are
// kept per triangle (no index list), so clipping and splitting can append
// triangles without renumbering.

#include <cstdint>
#include <vector>

#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/VertexFormat.h"

// Corners 0, 1, 2 in order; edge e runs from corner e to corner (e + 1) % 3.
struct CMeshTriangle
{
  CVertex_VT m_aCorners[3];
};
static_assert(sizeof(CMeshTriangle) == 60, "triangles are passed to the strip builder as corner arrays");

// A triangle's edge lying on a seam.
struct CSeamEdge
{
  int32_t m_iTriangle = 0;
  int32_t m_iEdge = 0;
};

// Seams lie at this coordinate of their axis.
constexpr float kSeamCoordinate = 8.0f;

class CTriangleMesh
{
public:
  // Replaces the mesh with the strip's triangles (read back from the GPU).
  // A strip without indices or vertices asserts and leaves the mesh empty;
  // triples with an index past the vertices are skipped with an assertion.
  void Build(const CRenderStrip_VT& strip);
  void OffsetX(float d);
  void OffsetY(float d);
  // Splits triangles until no edge is longer than length (an edge one float
  // step long stays whole). False, with a log line and the mesh unchanged,
  // for a length <= 0 or NaN, which could never be reached.
  bool SplitLongEdges(float length);
  // Side 0 keeps y >= value, 1 x <= value, 2 y <= value, 3 x >= value.
  void ClipToHalfPlane(float value, int side);
  // Axis 0: x, 1: y. Both meshes then share their corners along the seam.
  void StitchSeam(CTriangleMesh& other, int axis);
  void FindSeamEdges(int axis, std::vector<CSeamEdge>& edges) const;
  void SplitSeamEdges(const CTriangleMesh& other, std::vector<CSeamEdge>& ownEdges, const std::vector<CSeamEdge>& otherEdges);
  // Cuts triangle record.m_iTriangle in two at point (fraction along its edge).
  void SplitEdge(CSeamEdge& record, const CVertex_VT& point, float fraction, std::vector<CSeamEdge>& edges);
  // Every corner at from's x, y, z gets to's x, y, z (u, v stay).
  void MoveVertex(const CVertex_VT& from, const CVertex_VT& to);
  // Corners closer than distance (squared distances compared, x, y and z)
  // take one position: each position, in order of first use, pulls every
  // later one within reach onto itself through MoveVertex. Texture
  // coordinates stay. A distance <= 0 or NaN leaves the mesh alone.
  void WeldVertices(float distance);

  // Corner array for CRenderStrip::BuildFromMesh*.
  const CVertex_VT* Corners() const { return m_lTriangles.empty() ? nullptr : &m_lTriangles[0].m_aCorners[0]; }
  int TriangleCount() const { return static_cast<int>(m_lTriangles.size()); }

  std::vector<CMeshTriangle> m_lTriangles;
};

// The clipped parts of one triangle appended to out (0, 1 or 2 triangles).
// axis 0: x, 1: y. Corner slots keep the triangle's winding.
void ClipTriangleKeepOne(const CMeshTriangle& triangle, int axis, float value, int kept, int removed1, int removed2,
                         std::vector<CMeshTriangle>& out);
void ClipTriangleKeepTwo(const CMeshTriangle& triangle, int axis, float value, int keptA, int keptB, int removed,
                         std::vector<CMeshTriangle>& out);
