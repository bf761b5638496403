/*
 * Stateless geometry on caller-owned arrays: nothing here allocates or keeps a pointer. The Bezier
 * functions all rest on EvalBezier1D, which the solver bisects and the recursive flatteners sample
 * at interval middles. The strip tests fetch their corners through QuadCorners, so they agree on
 * corner order and winding, and the distance queries share SegmentDistSq. ConstrainToRectSoft runs
 * one clamp per axis. Many comparisons are written negated, as in !(x > 0), so that NaN takes the
 * refusing branch.
 */
#include "Vantro/Extras/2DTools/Geometry2D.h"

#include <algorithm>
#include <cmath>

#include "Vantro/Log.h"
#include "Vantro/Utils.h"

namespace
{
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

float Cross(const CVector2& a, const CVector2& b) { return a.x * b.y - a.y * b.x; }

CVector2 Sub(const CVector2& a, const CVector2& b) { return CVector2{a.x - b.x, a.y - b.y}; }

float DistSq(const CVector2& a, const CVector2& b)
{
  float dx = a.x - b.x;
  float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

float SegmentDistSq(const CVector2& a, const CVector2& b, const CVector2& p)
{
  const float segment[4] = {a.x, a.y, b.x, b.y};
  return SegmentDistanceSq(segment, p.x, p.y);
}

// Squared distance from m to the line of the chord; a chord of no length is
// its first point.
float ChordDistSq(const float chord[4], const CVector2& m)
{
  float dx = chord[2] - chord[0];
  float dy = chord[3] - chord[1];
  float lengthSq = dx * dx + dy * dy;
  if (!(lengthSq > 0.0f))
    return DistSq(m, CVector2{chord[0], chord[1]});
  // s is not clamped to 0..1, so the distance is to the infinite line through the chord.
  float s = ((m.x - chord[0]) * dx + (m.y - chord[1]) * dy) / lengthSq;
  return DistSq(m, CVector2{chord[0] + s * dx, chord[1] + s * dy});
}

// Handles the interval [t - h, t + h], whose ends are the chord. Left half, middle, right half is
// the order of work, which is what puts the points in increasing t: from t = 0.5, h = 0.5 the
// halves are centred on 0.25 and 0.75, each with h = 0.25.
int Flatten(const CBezier& curve, const float chord[4], float t, float h, CVector2* out, int count, int max, float tolSq,
            int depth)
{
  if (count >= max)
    return 0;
  CVector2 m = curve.Eval(t);
  bool flat = ChordDistSq(chord, m) < tolSq || depth >= kBezierFlattenMaxDepth;
  // Just the first call has t = 0.5. There a flat middle proves little, because an S-shaped curve
  // can cross its chord at that point, so the left half is still examined before the curve is
  // taken as flat.
  if (flat && t != 0.5f)
    return 0;
  const float left[4] = {chord[0], chord[1], m.x, m.y};
  int added = Flatten(curve, left, t - h * 0.5f, h * 0.5f, out, count, max, tolSq, depth + 1);
  if (flat && added == 0)
    return 0;
  if (count + added < max)
  {
    out[count + added] = m;
    ++added;
    if (count + added < max)
    {
      const float right[4] = {m.x, m.y, chord[2], chord[3]};
      added += Flatten(curve, right, t + h * 0.5f, h * 0.5f, out, count + added, max, tolSq, depth + 1);
    }
  }
  return added;
}

int FlattenPair(const CBezier& curveA, const CBezier& curveB, const float chordA[4], const float chordB[4], float t,
                float h, CVector2* outA, CVector2* outB, int count, int max, float tolSq, int depth)
{
  // No pair can be stored from here on.
  if (count >= max - 1)
    return 0;
  CVector2 mA = curveA.Eval(t);
  CVector2 mB = curveB.Eval(t);
  bool flat = (ChordDistSq(chordA, mA) < tolSq && ChordDistSq(chordB, mB) < tolSq) || depth >= kBezierFlattenMaxDepth;
  if (flat && t != 0.5f)
    return 0;
  const float leftA[4] = {chordA[0], chordA[1], mA.x, mA.y};
  const float leftB[4] = {chordB[0], chordB[1], mB.x, mB.y};
  int added = FlattenPair(curveA, curveB, leftA, leftB, t - h * 0.5f, h * 0.5f, outA, outB, count, max, tolSq, depth + 1);
  if (flat && added == 0)
    return 0;
  if (count + added < max - 1)
  {
    // One index serves both arrays, so points with the same index were sampled at the same t.
    outA[count + added] = mA;
    outB[count + added] = mB;
    ++added;
  }
  if (count + added < max)
  {
    const float rightA[4] = {mA.x, mA.y, chordA[2], chordA[3]};
    const float rightB[4] = {mB.x, mB.y, chordB[2], chordB[3]};
    added += FlattenPair(curveA, curveB, rightA, rightB, t + h * 0.5f, h * 0.5f, outA, outB, count + added, max, tolSq,
                         depth + 1);
  }
  return added;
}

bool ValidQuad(int count, int quad) { return quad >= 0 && quad < (count - 2) / 2; }

// With n = 6, quad 1 is p[1], p[2], p[3], p[4]: along side A, across, and back along side B.
// Neighbouring quads share the edge across the strip.
void QuadCorners(const CVector2* p, int n, int i, CVector2 (&q)[4])
{
  q[0] = p[i];
  q[1] = p[i + 1];
  q[2] = p[n - 2 - i];
  q[3] = p[n - 1 - i];
}

// The cubic ease of one side: d is how far the view is past the edge.
float SoftEdge(float edge, float d, float g, float sign)
{
  float s = 1.0f - (d + g) / (4.0f * g);
  return edge + sign * g * s * s * s;
}

void ConstrainAxis(float& v, float minEdge, float maxEdge, float zoom, float screen, float softWidth)
{
  float lo = minEdge * zoom;
  float hi = maxEdge * zoom - screen;
  if (hi < lo)
  {
    // The view is wider than the rectangle: edges 0 and 100 at zoom 1 on a 200 pixel screen give
    // lo = 0, hi = -100 and v = -50, a margin of 50 on both sides.
    v = (lo + hi) * 0.5f;
    return;
  }
  // Half the free travel caps the band, so the bands of the two edges meet at most in the middle
  // and a view eased off one edge is not moved again by the other.
  float g = std::min(((maxEdge - minEdge) * zoom - screen) * 0.5f, softWidth * zoom);
  float d = lo - v;
  if (d > 3.0f * g)
    v = lo;
  else if (d > -g)
    v = SoftEdge(lo, d, g, 1.0f);
  d = v - hi;
  if (d > 3.0f * g)
    v = hi;
  else if (d > -g)
    v = SoftEdge(hi, d, g, -1.0f);
}
} // namespace

// Solves by determinants: (0,0)-(2,2) and (0,2)-(2,0) give e = 0, f = -4, k = -1/8 and the point
// (1, 1).
CVector2 LineIntersection(const CVector2& a, const CVector2& b, const CVector2& c, const CVector2& d)
{
  float e = a.x * b.y - b.x * a.y;
  float f = c.x * d.y - d.x * c.y;
  float k = 1.0f / ((c.y - d.y) * (a.x - b.x) - (c.x - d.x) * (a.y - b.y));
  return CVector2{(e * (c.x - d.x) - f * (a.x - b.x)) * k, (e * (c.y - d.y) - f * (a.y - b.y)) * k};
}

float EvalBezier1D(const float curve[4], float t)
{
  // Control polygon start, control 1, control 2, end.
  float p01 = Lerp(curve[0], curve[2], t);
  float p12 = Lerp(curve[2], curve[3], t);
  float p23 = Lerp(curve[3], curve[1], t);
  float p012 = Lerp(p01, p12, t);
  float p123 = Lerp(p12, p23, t);
  return Lerp(p012, p123, t);
}

CVector2 CBezier::Eval(float t) const { return CVector2{EvalBezier1D(m_afX, t), EvalBezier1D(m_afY, t)}; }

float SolveBezier1D(const float curve[4], float x)
{
  float tolerance = (curve[1] - curve[0]) * 0.001f;
  // The ends are tested first because the halving below starts at 0.5 and merely approaches 0 and
  // 1.
  if (std::fabs(x - curve[0]) < tolerance)
    return 0.0f;
  if (std::fabs(x - curve[1]) < tolerance)
    return 1.0f;
  float t = 0.5f;
  float step = 0.25f;
  float value = EvalBezier1D(curve, t);
  for (int i = 0; i < kBezierSolveMaxSteps && std::fabs(value - x) >= tolerance; ++i)
  {
    if (x < value)
      t -= step;
    else
      t += step;
    value = EvalBezier1D(curve, t);
    step *= 0.5f;
  }
  return t;
}

int FlattenBezier(const CBezier& curve, const float chord[4], float t, float h, CVector2* out, int count, int max,
                  float tolSq)
{
  return Flatten(curve, chord, t, h, out, count, max, tolSq, 0);
}

int FlattenBezierPair(const CBezier& curveA, const CBezier& curveB, const float chordA[4], const float chordB[4], float t,
                      float h, CVector2* outA, CVector2* outB, int count, int max, float tolSq)
{
  return FlattenPair(curveA, curveB, chordA, chordB, t, h, outA, outB, count, max, tolSq, 0);
}

CVector2 CPolyline::Midpoint() const
{
  if (m_iCount <= 0 || !m_pPoints)
    return CVector2{};
  if (m_iCount == 1)
    return m_pPoints[0];
  float total = 0.0f;
  for (int i = 0; i + 1 < m_iCount; ++i)
    total += std::sqrt(DistSq(m_pPoints[i], m_pPoints[i + 1]));
  float half = total * 0.5f;
  float before = 0.0f;
  for (int i = 0; i + 1 < m_iCount; ++i)
  {
    float length = std::sqrt(DistSq(m_pPoints[i], m_pPoints[i + 1]));
    // half is at least before here, so passing this strict test means length is above zero and the
    // division is defined. For (0,0), (2,0), (2,6) half is 4, the second segment is hit with f =
    // 1/3, and the result is (2, 2).
    if (half < before + length)
    {
      float f = (half - before) / length;
      return CVector2{Lerp(m_pPoints[i].x, m_pPoints[i + 1].x, f), Lerp(m_pPoints[i].y, m_pPoints[i + 1].y, f)};
    }
    before += length;
  }
  return m_pPoints[m_iCount - 1];
}

int CPolyline::NearestSegment(const CVector2& p) const
{
  if (m_iCount < 2 || !m_pPoints)
    return -1;
  // Seeding with the limit lets one strict comparison enforce both the range and the first-wins
  // rule.
  float best = kNearestSegmentMaxDistSq;
  int index = -1;
  for (int i = 0; i + 1 < m_iCount; ++i)
  {
    float d = SegmentDistSq(m_pPoints[i], m_pPoints[i + 1], p);
    if (d < best)
    {
      best = d;
      index = i;
    }
  }
  return index;
}

CFloatRect CPolyline::GetBounds() const
{
  CFloatRect rect;
  if (m_iCount <= 0 || !m_pPoints)
    return rect;
  // Seeded from the first point, not from zero, so that the origin is not drawn into the bounds.
  rect = CFloatRect{m_pPoints[0].x, m_pPoints[0].y, m_pPoints[0].x, m_pPoints[0].y};
  for (int i = 1; i < m_iCount; ++i)
  {
    rect.left = std::min(rect.left, m_pPoints[i].x);
    rect.top = std::min(rect.top, m_pPoints[i].y);
    rect.right = std::max(rect.right, m_pPoints[i].x);
    rect.bottom = std::max(rect.bottom, m_pPoints[i].y);
  }
  return rect;
}

// Compares the unit normals of successive edges: their cross product is the sine of the turn at
// the corner between them. Every corner must turn the positive way by at least
// kStripMinCornerTurn, so a quad wound the other way is refused just like a dented or nearly
// straight one.
bool IsStripQuadConvex(const CVector2* points, int count, int quad)
{
  if (!points || !ValidQuad(count, quad))
  {
    VASSERT(false);
    return false;
  }
  CVector2 q[4];
  QuadCorners(points, count, quad, q);
  CVector2 normals[4];
  for (int k = 0; k < 4; ++k)
  {
    CVector2 e = Sub(q[(k + 1) % 4], q[k]);
    float length = std::sqrt(e.x * e.x + e.y * e.y);
    if (!(length > 0.0f))
      return false;
    normals[k] = CVector2{e.y / length, -e.x / length};
  }
  for (int k = 0; k < 4; ++k)
  {
    // Rounding can push the product of unit vectors slightly past 1, where asin would give NaN.
    float turn = std::clamp(Cross(normals[k], normals[(k + 1) % 4]), -1.0f, 1.0f);
    if (!(std::asin(turn) >= kStripMinCornerTurn))
      return false;
  }
  return true;
}

bool StripContainsPoint(const CVector2* points, int count, const CVector2& p)
{
  if (!points || count < 4)
    return false;
  for (int quad = 0; quad < (count - 2) / 2; ++quad)
  {
    CVector2 q[4];
    QuadCorners(points, count, quad, q);
    bool inside = true;
    for (int j = 0; j < 4 && inside; ++j)
    {
      const CVector2& a = q[j];
      const CVector2& b = q[(j + 1) % 4];
      // The same winding as in IsStripQuadConvex is expected: inside is the side where this cross
      // product is positive. An edge of no length gives 0 and excludes nothing.
      inside = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y) >= 0.0f;
    }
    if (inside)
      return true;
  }
  return false;
}

float StripQuadMinWidth(const CVector2* points, int count, int quad)
{
  if (!points || !ValidQuad(count, quad))
  {
    VASSERT(false);
    return 0.0f;
  }
  CVector2 q[4];
  QuadCorners(points, count, quad, q);
  // Four edges, each against the two corners not on it. A 10 by 4 rectangle gives 16, the square
  // of its short side.
  float d = SegmentDistSq(q[0], q[1], q[3]);
  d = std::min(d, SegmentDistSq(q[0], q[1], q[2]));
  d = std::min(d, SegmentDistSq(q[2], q[3], q[0]));
  d = std::min(d, SegmentDistSq(q[2], q[3], q[1]));
  d = std::min(d, SegmentDistSq(q[1], q[2], q[0]));
  d = std::min(d, SegmentDistSq(q[1], q[2], q[3]));
  d = std::min(d, SegmentDistSq(q[3], q[0], q[1]));
  d = std::min(d, SegmentDistSq(q[3], q[0], q[2]));
  return d;
}

float PolygonDistanceSq(const CVector2* points, int count, const CVector2& p)
{
  float best = kPolygonMaxDistSq;
  for (int i = 0; points && i < count; ++i)
    best = std::min(best, SegmentDistSq(points[i], points[(i + 1) % count], p));
  return best;
}

// Winding decides which edge counts. For the square (-1,-1), (1,-1), (1,1), (-1,1) with origin
// (0,0) and direction (1,0), side is positive at (1,-1) and negative at (1,1), so the result is
// (1, 0); the same points in reverse order would give (-1, 0).
CVector2 PolygonRayExit(const CVector2* points, int count, const CVector2& origin, const CVector2& direction)
{
  auto side = [&](const CVector2& vertex) {
    CVector2 u = Sub(vertex, origin);
    float length = std::sqrt(u.x * u.x + u.y * u.y);
    // A vertex on the origin has no direction; its 0 fails both strict tests, so neither edge at
    // it is chosen.
    if (!(length > 0.0f))
      return 0.0f;
    return Cross(CVector2{u.x / length, u.y / length}, direction);
  };
  for (int i = 0; points && i < count; ++i)
  {
    const CVector2& next = points[(i + 1) % count];
    if (side(points[i]) > 0.0f && side(next) < 0.0f)
      return CVector2{(points[i].x + next.x) * 0.5f, (points[i].y + next.y) * 0.5f};
  }
  return origin;
}

void ConstrainToRectSoft(CZoomedView& view, const CFloatRect& rect, int32_t screenWidth, int32_t screenHeight,
                         float softWidth)
{
  // Each axis is decided alone: the view may be centred in x while it eases in y.
  ConstrainAxis(view.x, rect.left, rect.right, view.zoom, static_cast<float>(screenWidth), softWidth);
  ConstrainAxis(view.y, rect.top, rect.bottom, view.zoom, static_cast<float>(screenHeight), softWidth);
}
