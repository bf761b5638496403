// Editing of VT triangle meshes: building from a strip, moving, splitting,
// clipping against an axis line and stitching two meshes along a seam.

#include "Vantro/Extras/TriangleMesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "Vantro/Log.h"

namespace
{
// Clip fractions this close to an end leave slivers: dropped or kept whole.
constexpr float kClipNearStart = 0.0001f;
constexpr float kClipNearEnd = 0.9999f;
// Corners this close to the seam coordinate lie on the seam.
constexpr float kSeamTolerance = 0.01f;
// Squared distance under which a seam corner snaps instead of splitting.
constexpr float kSeamSnapSquared = 0.0001f;

CVertex_VT Interpolate(const CVertex_VT& p, const CVertex_VT& q, float f)
{
  return {(q.x - p.x) * f + p.x, (q.y - p.y) * f + p.y, (q.z - p.z) * f + p.z, (q.u - p.u) * f + p.u, (q.v - p.v) * f + p.v};
}

float Coordinate(const CVertex_VT& corner, int axis) { return axis == 0 ? corner.x : corner.y; }

float DistanceSquared(const CVertex_VT& a, const CVertex_VT& b)
{
  float dx = a.x - b.x;
  float dy = a.y - b.y;
  float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

bool SamePosition(const CVertex_VT& a, const CVertex_VT& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool IsCornerSlot(int slot) { return slot >= 0 && slot <= 2; }

bool IsRecordOf(const CSeamEdge& record, const CTriangleMesh& mesh)
{
  return record.m_iTriangle >= 0 && record.m_iTriangle < mesh.TriangleCount() && IsCornerSlot(record.m_iEdge);
}

// Fraction of p's projection on the segment r -> s, held to [0, 1].
float ProjectionFraction(const CVertex_VT& p, const CVertex_VT& r, const CVertex_VT& s)
{
  float ex = s.x - r.x;
  float ey = s.y - r.y;
  float ez = s.z - r.z;
  float dot = (p.x - r.x) * ex + (p.y - r.y) * ey + (p.z - r.z) * ez;
  if (dot <= 0.0f)
    return 0.0f;
  float lengthSquared = ex * ex + ey * ey + ez * ez;
  if (dot >= lengthSquared)
    return 1.0f;
  return dot / lengthSquared;
}

enum class ESeamSnap
{
  None,
  Moved,
  Split,
};

// Makes point p a corner of own seam edge ownEdges[index]: splits the edge
// at p, or moves the end p is near onto p.
ESeamSnap SnapToSeamEdge(CTriangleMesh& mesh, size_t index, const CVertex_VT& p, std::vector<CSeamEdge>& ownEdges)
{
  const CSeamEdge record = ownEdges[index];
  const CMeshTriangle& triangle = mesh.m_lTriangles[static_cast<size_t>(record.m_iTriangle)];
  const CVertex_VT r = triangle.m_aCorners[record.m_iEdge];
  const CVertex_VT s = triangle.m_aCorners[(record.m_iEdge + 1) % 3];
  float f = ProjectionFraction(p, r, s);
  if (!(f > 0.0f && f < 1.0f))
    return ESeamSnap::None;
  float toR = DistanceSquared(p, r);
  if (toR >= kSeamSnapSquared && DistanceSquared(p, s) >= kSeamSnapSquared)
  {
    mesh.SplitEdge(ownEdges[index], p, f, ownEdges);
    return ESeamSnap::Split;
  }
  mesh.MoveVertex(toR < kSeamSnapSquared ? r : s, p);
  return ESeamSnap::Moved;
}
} // namespace

void CTriangleMesh::Build(const CRenderStrip_VT& strip)
{
  std::vector<CMeshTriangle>().swap(m_lTriangles);
  std::vector<uint16_t> indices = strip.ReadBackIndices();
  VASSERT(!indices.empty());
  if (indices.empty())
    return;
  std::vector<CVertex_VT> vertices = strip.ReadBackVertices();
  VASSERT(!vertices.empty());
  if (vertices.empty())
    return;

  m_lTriangles.reserve(indices.size());
  // An index past the vertex list would read past the read-back copy.
  bool bIndexOutOfRange = false;
  for (size_t i = 0; i + 2 < indices.size(); ++i)
  {
    uint16_t a = indices[i];
    uint16_t b = indices[i + 1];
    uint16_t c = indices[i + 2];
    // Degenerate joins between the pieces of the strip.
    if (a == b || b == c || a == c)
      continue;
    if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size())
    {
      bIndexOutOfRange = true;
      continue;
    }
    // Every other strip triangle runs the other way round.
    CMeshTriangle triangle;
    triangle.m_aCorners[0] = vertices[a];
    triangle.m_aCorners[1] = vertices[(i & 1) ? c : b];
    triangle.m_aCorners[2] = vertices[(i & 1) ? b : c];
    m_lTriangles.push_back(triangle);
  }
  VASSERT(!bIndexOutOfRange);
  m_lTriangles.shrink_to_fit();
}

void CTriangleMesh::OffsetX(float d)
{
  for (CMeshTriangle& triangle : m_lTriangles)
  {
    for (CVertex_VT& corner : triangle.m_aCorners)
      corner.x += d;
  }
}

void CTriangleMesh::OffsetY(float d)
{
  for (CMeshTriangle& triangle : m_lTriangles)
  {
    for (CVertex_VT& corner : triangle.m_aCorners)
      corner.y += d;
  }
}

bool CTriangleMesh::SplitLongEdges(float length)
{
  // No edge ever gets that short: the walk would never end.
  if (!(length > 0.0f))
  {
    LogPrintF("Mesh: edge length %g refused for splitting", true, static_cast<double>(length));
    return false;
  }
  const float limit = length * length;
  // Triangles appended during the walk are walked too; a split triangle is
  // examined again.
  size_t i = 0;
  while (i < m_lTriangles.size())
  {
    const CVertex_VT c0 = m_lTriangles[i].m_aCorners[0];
    const CVertex_VT c1 = m_lTriangles[i].m_aCorners[1];
    const CVertex_VT c2 = m_lTriangles[i].m_aCorners[2];
    float d01 = DistanceSquared(c0, c1);
    float d02 = DistanceSquared(c0, c2);
    float d12 = DistanceSquared(c1, c2);
    // The corner slot that takes the middle and the ends of the split edge.
    int slot;
    const CVertex_VT* start;
    const CVertex_VT* end;
    if (d01 > limit && d01 > d12 && d01 > d02)
    {
      slot = 1;
      start = &c0;
      end = &c1;
    }
    else if (d12 > limit && d12 > d02)
    {
      slot = 2;
      start = &c1;
      end = &c2;
    }
    else if (d02 > limit)
    {
      slot = 2;
      start = &c0;
      end = &c2;
    }
    else
    {
      ++i;
      continue;
    }
    const CVertex_VT middle = Interpolate(*start, *end, 0.5f);
    // An edge one float step long has no middle: splitting it again and
    // again would never end.
    if (SamePosition(middle, *start) || SamePosition(middle, *end))
    {
      ++i;
      continue;
    }
    // The far half keeps the cyclic order of the corners.
    const CMeshTriangle added = start == &c1 ? CMeshTriangle{{middle, c2, c0}} : CMeshTriangle{{middle, c1, c2}};
    m_lTriangles[i].m_aCorners[slot] = middle;
    m_lTriangles.push_back(added);
  }
  return true;
}

void CTriangleMesh::ClipToHalfPlane(float value, int side)
{
  VASSERT(side >= 0 && side <= 3);
  if (side < 0 || side > 3)
    return;
  const int axis = (side == 0 || side == 2) ? 1 : 0;
  const bool bKeepAbove = side == 0 || side == 3;
  std::vector<CMeshTriangle> source;
  source.swap(m_lTriangles);
  for (const CMeshTriangle& triangle : source)
  {
    // A corner on the line is kept.
    int removed = 0;
    for (int corner = 0; corner < 3; ++corner)
    {
      float k = Coordinate(triangle.m_aCorners[corner], axis);
      if (bKeepAbove ? k < value : k > value)
        removed |= 1 << corner;
    }
    switch (removed)
    {
    case 0:
      m_lTriangles.push_back(triangle);
      break;
    case 1:
      ClipTriangleKeepTwo(triangle, axis, value, 2, 1, 0, m_lTriangles);
      break;
    case 2:
      ClipTriangleKeepTwo(triangle, axis, value, 0, 2, 1, m_lTriangles);
      break;
    case 4:
      ClipTriangleKeepTwo(triangle, axis, value, 0, 1, 2, m_lTriangles);
      break;
    case 3:
      ClipTriangleKeepOne(triangle, axis, value, 2, 0, 1, m_lTriangles);
      break;
    case 5:
      ClipTriangleKeepOne(triangle, axis, value, 1, 0, 2, m_lTriangles);
      break;
    case 6:
      ClipTriangleKeepOne(triangle, axis, value, 0, 1, 2, m_lTriangles);
      break;
    default:
      break;
    }
  }
}

void ClipTriangleKeepOne(const CMeshTriangle& triangle, int axis, float value, int kept, int removed1, int removed2,
                         std::vector<CMeshTriangle>& out)
{
  VASSERT(IsCornerSlot(kept) && IsCornerSlot(removed1) && IsCornerSlot(removed2));
  if (!IsCornerSlot(kept) || !IsCornerSlot(removed1) || !IsCornerSlot(removed2))
    return;
  // A copy: the triangle may live in out.
  const CMeshTriangle source = triangle;
  const CVertex_VT& k = source.m_aCorners[kept];
  const CVertex_VT& r1 = source.m_aCorners[removed1];
  const CVertex_VT& r2 = source.m_aCorners[removed2];
  float c = (value - Coordinate(r1, axis)) / (Coordinate(k, axis) - Coordinate(r1, axis));
  if (c > kClipNearEnd)
    return;
  float d = (value - Coordinate(r2, axis)) / (Coordinate(k, axis) - Coordinate(r2, axis));
  if (d > kClipNearEnd)
    return;
  if (c < kClipNearStart && d < kClipNearStart)
  {
    out.push_back(source);
    return;
  }
  CMeshTriangle clipped = source;
  clipped.m_aCorners[removed1] = Interpolate(r1, k, c);
  clipped.m_aCorners[removed2] = Interpolate(r2, k, d);
  out.push_back(clipped);
}

void ClipTriangleKeepTwo(const CMeshTriangle& triangle, int axis, float value, int keptA, int keptB, int removed,
                         std::vector<CMeshTriangle>& out)
{
  VASSERT(IsCornerSlot(keptA) && IsCornerSlot(keptB) && IsCornerSlot(removed));
  if (!IsCornerSlot(keptA) || !IsCornerSlot(keptB) || !IsCornerSlot(removed))
    return;
  const CMeshTriangle source = triangle;
  const CVertex_VT& a = source.m_aCorners[keptA];
  const CVertex_VT& b = source.m_aCorners[keptB];
  const CVertex_VT& r = source.m_aCorners[removed];
  float d = (value - Coordinate(r, axis)) / (Coordinate(a, axis) - Coordinate(r, axis));
  // A lies on the line: only B's side is left.
  if (d > kClipNearEnd)
  {
    ClipTriangleKeepOne(source, axis, value, keptB, removed, keptA, out);
    return;
  }
  float c = (value - Coordinate(r, axis)) / (Coordinate(b, axis) - Coordinate(r, axis));
  if (c > kClipNearEnd)
  {
    ClipTriangleKeepOne(source, axis, value, keptA, removed, keptB, out);
    return;
  }
  if (d >= kClipNearStart && c >= kClipNearStart)
  {
    const CVertex_VT towardsA = Interpolate(r, a, d);
    const CVertex_VT towardsB = Interpolate(r, b, c);
    CMeshTriangle first = source;
    first.m_aCorners[removed] = towardsA;
    CMeshTriangle second = source;
    second.m_aCorners[removed] = towardsB;
    second.m_aCorners[keptA] = towardsA;
    out.push_back(first);
    out.push_back(second);
    return;
  }
  // R lies on the line.
  out.push_back(source);
}

void CTriangleMesh::StitchSeam(CTriangleMesh& other, int axis)
{
  VASSERT(axis == 0 || axis == 1);
  // A mesh already shares every corner with itself.
  if ((axis != 0 && axis != 1) || &other == this)
    return;
  std::vector<CSeamEdge> ownEdges;
  std::vector<CSeamEdge> otherEdges;
  FindSeamEdges(axis, ownEdges);
  other.FindSeamEdges(axis, otherEdges);
  SplitSeamEdges(other, ownEdges, otherEdges);
  other.SplitSeamEdges(*this, otherEdges, ownEdges);
}

void CTriangleMesh::FindSeamEdges(int axis, std::vector<CSeamEdge>& edges) const
{
  edges.clear();
  VASSERT(axis == 0 || axis == 1);
  if (axis != 0 && axis != 1)
    return;
  for (size_t i = 0; i < m_lTriangles.size(); ++i)
  {
    int marked = 0;
    for (int corner = 0; corner < 3; ++corner)
    {
      if (std::fabs(Coordinate(m_lTriangles[i].m_aCorners[corner], axis) - kSeamCoordinate) < kSeamTolerance)
        marked |= 1 << corner;
    }
    int edge = marked == 3 ? 0 : marked == 6 ? 1 : marked == 5 ? 2 : -1;
    if (edge >= 0)
      edges.push_back({static_cast<int32_t>(i), edge});
  }
}

void CTriangleMesh::SplitSeamEdges(const CTriangleMesh& other, std::vector<CSeamEdge>& ownEdges,
                                   const std::vector<CSeamEdge>& otherEdges)
{
  // Records appended by SplitEdge are walked too.
  for (size_t i = 0; i < ownEdges.size(); ++i)
  {
    VASSERT(IsRecordOf(ownEdges[i], *this));
    if (!IsRecordOf(ownEdges[i], *this))
      continue;
    for (size_t j = 0; j < otherEdges.size(); ++j)
    {
      const CSeamEdge far = otherEdges[j];
      VASSERT(IsRecordOf(far, other));
      if (!IsRecordOf(far, other))
        continue;
      const CMeshTriangle& farTriangle = other.m_lTriangles[static_cast<size_t>(far.m_iTriangle)];
      const CVertex_VT first = farTriangle.m_aCorners[far.m_iEdge];
      const CVertex_VT second = farTriangle.m_aCorners[(far.m_iEdge + 1) % 3];
      // After a split the record names the first half, which may hold the
      // same point again.
      while (SnapToSeamEdge(*this, i, first, ownEdges) == ESeamSnap::Split)
      {
      }
      SnapToSeamEdge(*this, i, second, ownEdges);
    }
  }
}

void CTriangleMesh::SplitEdge(CSeamEdge& record, const CVertex_VT& point, float fraction, std::vector<CSeamEdge>& edges)
{
  VASSERT(IsRecordOf(record, *this));
  if (!IsRecordOf(record, *this))
    return;
  const size_t t = static_cast<size_t>(record.m_iTriangle);
  const int e = record.m_iEdge;
  const CVertex_VT r = m_lTriangles[t].m_aCorners[e];
  const CVertex_VT s = m_lTriangles[t].m_aCorners[(e + 1) % 3];
  const CVertex_VT q = m_lTriangles[t].m_aCorners[(e + 2) % 3];
  const CVertex_VT n = {point.x, point.y, point.z, (s.u - r.u) * fraction + r.u, (s.v - r.v) * fraction + r.v};
  m_lTriangles[t] = {{r, n, q}};
  // The record may live in edges: update it before the list grows.
  record.m_iEdge = 0;
  m_lTriangles.push_back({{n, s, q}});
  edges.push_back({static_cast<int32_t>(m_lTriangles.size() - 1), 0});
}

void CTriangleMesh::MoveVertex(const CVertex_VT& from, const CVertex_VT& to)
{
  // Copies: either may be a corner of this mesh.
  const float fx = from.x;
  const float fy = from.y;
  const float fz = from.z;
  const float tx = to.x;
  const float ty = to.y;
  const float tz = to.z;
  for (CMeshTriangle& triangle : m_lTriangles)
  {
    for (CVertex_VT& corner : triangle.m_aCorners)
    {
      if (corner.x == fx && corner.y == fy && corner.z == fz)
      {
        corner.x = tx;
        corner.y = ty;
        corner.z = tz;
      }
    }
  }
}

void CTriangleMesh::WeldVertices(float distance)
{
  if (!(distance > 0.0f) || m_lTriangles.empty())
    return;
  // Cells as wide as the reach, so a partner lies in the 3 x 3 cells around.
  const float cell = std::sqrt(distance);
  std::unordered_map<int64_t, std::vector<CVertex_VT>> grid;
  auto key = [](int64_t cx, int64_t cy) { return cx * 0x100000000LL + (cy & 0xFFFFFFFFLL); };
  for (CMeshTriangle& triangle : m_lTriangles)
  {
    for (CVertex_VT& corner : triangle.m_aCorners)
    {
      if (!std::isfinite(corner.x) || !std::isfinite(corner.y))
        continue;
      const int64_t cx = static_cast<int64_t>(std::floor(corner.x / cell));
      const int64_t cy = static_cast<int64_t>(std::floor(corner.y / cell));
      const CVertex_VT* found = nullptr;
      for (int64_t dy = -1; dy <= 1 && !found; ++dy)
      {
        for (int64_t dx = -1; dx <= 1 && !found; ++dx)
        {
          auto at = grid.find(key(cx + dx, cy + dy));
          if (at == grid.end())
            continue;
          for (const CVertex_VT& kept : at->second)
          {
            if (DistanceSquared(kept, corner) < distance)
            {
              found = &kept;
              break;
            }
          }
        }
      }
      if (found)
      {
        corner.x = found->x;
        corner.y = found->y;
        corner.z = found->z;
      }
      else
        grid[key(cx, cy)].push_back(corner);
    }
  }
  // Triangles that lost an edge cover nothing.
  std::vector<CMeshTriangle> kept;
  kept.reserve(m_lTriangles.size());
  for (const CMeshTriangle& triangle : m_lTriangles)
  {
    const CVertex_VT* c = triangle.m_aCorners;
    auto same = [](const CVertex_VT& a, const CVertex_VT& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    if (!same(c[0], c[1]) && !same(c[1], c[2]) && !same(c[2], c[0]))
      kept.push_back(triangle);
  }
  m_lTriangles.swap(kept);
}
