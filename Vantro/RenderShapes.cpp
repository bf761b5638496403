/*
 * Builds filled and outlined shapes as triangle strips: discs, rings, pies, rectangles, rounded
 * rectangles and arrows. Count functions turn a radius, an angle or a number of dashes into a
 * bounded number of segments; the Draw* functions reserve memory from them and the Build*
 * functions use the same ones to fill it. Both sides must therefore get the same arguments and
 * limits. Most shapes go through DrawStripV, while rounded outlines become a list of points for
 * DrawPolyline. Angles are in radians, start at the top and grow clockwise, with y growing
 * downwards.
 */
#include "Vantro/RenderShapes.h"

#include "Vantro/RenderLines.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPi = 1.57079633f;
constexpr float kDiscStep = 0.19039957f; // 2 pi / 33
// The inverse of kDiscStep, so the slices of a pie are about as wide as those of a disc.
constexpr float kPieSegmentsPerRadian = 5.252113f; // 33 per turn

// Angle 0 gives the point straight above the centre, and a quarter turn the point to its right.
CVector2 Rim(const CVector2& centre, float radius, float angle)
{
  return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}

// Turns the same way as Rim: (0,-r) rotated by an angle is the offset Rim adds for that angle.
CVector2 Rotate(float x, float y, float angle)
{
  float c = std::cos(angle);
  float s = std::sin(angle);
  return {x * c - y * s, x * s + y * c};
}

CVector2 RotateAbout(const CVector2& p, const CVector2& pivot, float angle)
{
  CVector2 r = Rotate(p.x - pivot.x, p.y - pivot.y, angle);
  return {pivot.x + r.x, pivot.y + r.y};
}

CVertex_V At(const CVector2& p) { return {p.x, p.y, 0.0f}; }

// Truncates toward zero into lo ... hi; NaN gives lo.
int ClampTrunc(float value, int lo, int hi)
{
  // NaN fails every comparison, so the negated test catches it here. Both limits are checked
  // before the cast because converting a float outside the range of int is undefined.
  if (!(value >= static_cast<float>(lo)))
    return lo;
  if (value >= static_cast<float>(hi))
    return hi;
  return static_cast<int>(value);
}

// The ten corners of an outline about rect's edges, half width h.
void OutlineCorners(const CRectF& r, float h, CVector2* out)
{
  // Outer and inner corners follow each other round the frame, so the strip's eight triangles
  // cover the four edges, two for each. Entries 7 to 9 return to the top edge for its second
  // triangle and close the frame. A rectangle from (0,0) to (100,50) with h 2 has its outer edge
  // from -2 to 102 and its inner one from 2 to 98 in x.
  out[0] = {r.left - h, r.top - h};
  out[1] = {r.right + h, r.top - h};
  out[2] = {r.right - h, r.top + h};
  out[3] = {r.right + h, r.bottom + h};
  out[4] = {r.right - h, r.bottom - h};
  out[5] = {r.left - h, r.bottom + h};
  out[6] = {r.left + h, r.bottom - h};
  out[7] = {r.left - h, r.top - h};
  out[8] = {r.left + h, r.top + h};
  out[9] = {r.right - h, r.top + h};
}

// Dashes along a-b as the dashed line draws them: six vertices per dash.
int DashSide(CVertex_V* out, const CVector2& a, const CVector2& b, int dashes, float halfWidth)
{
  // A side may be given no dashes; returning 0 lets DashCorners continue at the same place in the
  // buffer.
  if (dashes <= 0)
    return 0;
  float dx = b.x - a.x;
  float dy = b.y - a.y;
  float length = std::sqrt(dx * dx + dy * dy);
  CVertex_V* v = out;
  if (!(length > 0.0f))
  {
    // No direction to dash along: zero-area dashes on the point, never NaN.
    for (int i = 0; i < 6 * dashes; ++i)
      *v++ = At(a);
    return 6 * dashes;
  }
  CVector2 d = {dx / length, dy / length};
  CVector2 o = {d.y * halfWidth, -d.x * halfWidth};
  float m = static_cast<float>(dashes);
  // Each dash covers half a step. Four dashes on a side of 160 give a step of 45, so they start at
  // 0, 45, 90 and 135, and the last one ends at 157.5.
  float step = (m + 0.5f) * length / (m * m);
  for (int k = 0; k < dashes; ++k)
  {
    float s = static_cast<float>(k) * step;
    float e = (static_cast<float>(k) + 0.5f) * step;
    CVector2 sp = {a.x + d.x * s, a.y + d.y * s};
    CVector2 ep = {a.x + d.x * e, a.y + d.y * e};
    *v++ = {sp.x - o.x, sp.y - o.y, 0.0f};
    *v++ = {sp.x - o.x, sp.y - o.y, 0.0f};
    *v++ = {ep.x - o.x, ep.y - o.y, 0.0f};
    *v++ = {sp.x + o.x, sp.y + o.y, 0.0f};
    *v++ = {ep.x + o.x, ep.y + o.y, 0.0f};
    *v++ = {ep.x + o.x, ep.y + o.y, 0.0f};
  }
  return 6 * dashes;
}

// Corners in the order top-left, top-right, bottom-right, bottom-left.
int DashCorners(CVertex_V* out, const CVector2* corners, int topBottom, int leftRight, float halfWidth)
{
  // Walks once round the outline, each side starting at the corner where the previous one ended.
  // The doubled vertices at the ends of each dash also separate the sides, so one strip holds them
  // all.
  int n = 0;
  n += DashSide(out + n, corners[0], corners[1], topBottom, halfWidth);
  n += DashSide(out + n, corners[1], corners[2], leftRight, halfWidth);
  n += DashSide(out + n, corners[2], corners[3], topBottom, halfWidth);
  n += DashSide(out + n, corners[3], corners[0], leftRight, halfWidth);
  return n;
}

// Reserves count V vertices, lets build fill them and draws them.
template <typename TBuild>
void DrawStripV(std::vector<CImageD3D*>& scratch, int count, const CDrawParams& params, TBuild build)
{
  // Shapes that come to nothing, such as a pie that is too narrow, end here before any memory is
  // taken.
  if (count <= 0)
    return;
  void* memory = AllocVertices(count * static_cast<int>(sizeof(CVertex_V)), VertexFormat_V);
  CVertexBatch batch(scratch, memory, 0);
  // The batch starts with a count of 0 and takes the number build returns, so only vertices that
  // were written are drawn. build must not write more than count.
  batch.m_iCount = build(static_cast<CVertex_V*>(memory));
  FlushVertices_V(batch, params);
}
} // namespace

// Grows with the square root of the radius: before the limits, radius 100 gives 30 segments and
// radius 400 gives 60. A negative radius makes the root NaN and gets the minimum.
int RingSegmentCount(float outerRadius)
{
  return ClampTrunc(3.0f * std::sqrt(outerRadius), kMinRingSegments, kMaxRingSegments);
}

// Half a turn gives 16.5, cut to 16. A sweep below about 0.19 radians, an end before the start and
// NaN all give 0, which means no pie.
int PieSegmentCount(float startAngle, float endAngle)
{
  float m = (endAngle - startAngle) * kPieSegmentsPerRadian;
  if (!(m >= 1.0f))
    return 0;
  return ClampTrunc(m, 0, kMaxPieSegments);
}

// Gives dashes per side, shared out by length. For 30 dashes on 200 x 100 the share is 30 * 200 /
// 600 = 10, which leaves 10 for the other two sides, 5 each. Halving the rest drops an odd dash:
// 11 on a square give 3 and 2, 10 in all.
void DashedRectSideCounts(const CRectF& rect, int dashes, int maxDashes, int& topBottom, int& leftRight)
{
  topBottom = 0;
  leftRight = 0;
  if (dashes <= 0)
    return;
  int n = dashes < maxDashes ? dashes : maxDashes;
  float w = rect.right - rect.left;
  float h = rect.bottom - rect.top;
  float share = static_cast<float>(n) * w / (2.0f * w + 2.0f * h);
  // A degenerate perimeter gives NaN or a share beyond the count.
  topBottom = ClampTrunc(std::round(share), 0, n);
  // Rounding can use up more than n: a rectangle of height 0 with 5 dashes gets 3 along the top
  // and 3 along the bottom, and the rest of -1 must not become a count.
  int rest = n - 2 * topBottom;
  leftRight = rest > 0 ? rest / 2 : 0;
}

// Two sides of each kind with six vertices per dash make 12: counts of 10 and 5 need 180 vertices.
// maxDashes must be the limit the matching Build* function uses, or the reservation will not fit.
int DashedRectVertexCount(const CRectF& rect, int dashes, int maxDashes)
{
  int topBottom, leftRight;
  DashedRectSideCounts(rect, dashes, maxDashes, topBottom, leftRight);
  return 12 * (topBottom + leftRight);
}

// About two points for every three pixels of radius: 31 gives 20 before the limits. The minimum
// has to stay at 2 or more because BuildRoundedRectPoints divides by the count less one.
int RoundedCornerPointCount(float cornerRadius)
{
  return ClampTrunc(cornerRadius * 0.6666667f, kMinRoundedCornerPoints, kMaxRoundedCornerPoints);
}

int DashedRingVertexCount(int blocks)
{
  if (blocks <= 0)
    return 0;
  return 6 * (blocks < kMaxDashedRingBlocks ? blocks : kMaxDashedRingBlocks);
}

// One centre and rim pair per segment, plus the pair that closes the pie at its end angle.
int PieVertexCount(float startAngle, float endAngle)
{
  int m = PieSegmentCount(startAngle, endAngle);
  return m > 0 ? 2 * m + 2 : 0;
}

// Repeating the centre before each rim point makes the strip act as a fan: every second triangle
// has no area. The last rim point is the first one a full turn later, which closes the circle as
// long as kDiscSegments is 33, the count kDiscStep is made for. kDiscVertexCount must equal twice
// that plus 2.
int BuildDisc(CVertex_V* out, const CVector2& centre, float radius)
{
  CVertex_V* v = out;
  for (int i = 0; i <= kDiscSegments; ++i)
  {
    *v++ = At(centre);
    *v++ = At(Rim(centre, radius, (static_cast<float>(i) - 0.5f) * kDiscStep));
  }
  return kDiscVertexCount;
}

int BuildRing(CVertex_V* out, const CVector2& centre, float innerRadius, float outerRadius)
{
  int n = RingSegmentCount(outerRadius);
  float step = kTwoPi / static_cast<float>(n);
  CVertex_V* v = out;
  for (int i = 0; i <= n; ++i)
  {
    // The half step back puts the middle of the first flat segment at the top. With 30 segments
    // the angles run from -6 to 354 degrees, so the last pair meets the first.
    float angle = (static_cast<float>(i) - 0.5f) * step;
    *v++ = At(Rim(centre, innerRadius, angle));
    *v++ = At(Rim(centre, outerRadius, angle));
  }
  return 2 * n + 2;
}

// The same strip as BuildRing, with (0,0) on the inner rim and (1,1) on the outer. The texture is
// read along its diagonal from the inside out and does not change around the ring.
int BuildRingTextured(CVertex_VT* out, const CVector2& centre, float innerRadius, float outerRadius)
{
  int n = RingSegmentCount(outerRadius);
  float step = kTwoPi / static_cast<float>(n);
  CVertex_VT* v = out;
  for (int i = 0; i <= n; ++i)
  {
    float angle = (static_cast<float>(i) - 0.5f) * step;
    CVector2 inner = Rim(centre, innerRadius, angle);
    CVector2 outer = Rim(centre, outerRadius, angle);
    *v++ = {inner.x, inner.y, 0.0f, 0.0f, 0.0f};
    *v++ = {outer.x, outer.y, 0.0f, 1.0f, 1.0f};
  }
  return 2 * n + 2;
}

int BuildDashedRing(CVertex_V* out, const CVector2& centre, float innerRadius, float outerRadius, int blocks)
{
  int count = DashedRingVertexCount(blocks);
  // Gets the limited number of blocks back from the vertex count, so the loop fills exactly what
  // was reserved.
  int n = count / 6;
  if (n <= 0)
    return 0;
  float sector = kTwoPi / static_cast<float>(n);
  CVertex_V* v = out;
  for (int k = 0; k < n; ++k)
  {
    // A block takes the middle half of its sector and the rest is gap. Four blocks have sectors of
    // 90 degrees and cover 45 each, the first centred at the top. Each block is one quad, so its
    // edges are straight, and its doubled end vertices keep it apart from the next.
    float a0 = (static_cast<float>(k) - 0.25f) * sector;
    float a1 = (static_cast<float>(k) + 0.25f) * sector;
    CVertex_V inner0 = At(Rim(centre, innerRadius, a0));
    CVertex_V outer1 = At(Rim(centre, outerRadius, a1));
    *v++ = inner0;
    *v++ = inner0;
    *v++ = At(Rim(centre, innerRadius, a1));
    *v++ = At(Rim(centre, outerRadius, a0));
    *v++ = outer1;
    *v++ = outer1;
  }
  return count;
}

int BuildPie(CVertex_V* out, const CVector2& centre, float radius, float startAngle, float endAngle)
{
  int m = PieSegmentCount(startAngle, endAngle);
  if (m <= 0)
    return 0;
  CVertex_V* v = out;
  for (int i = 0; i < m; ++i)
  {
    *v++ = At(centre);
    *v++ = At(Rim(centre, radius, startAngle + (static_cast<float>(i) - 0.5f) * kDiscStep));
  }
  *v++ = At(centre);
  *v++ = At(Rim(centre, radius, endAngle));
  // The closing pair sits on endAngle itself, so cutting the segment count to a whole number does
  // not move the end of the pie.
  return 2 * m + 2;
}

int BuildFillRect(CVertex_V* out, const CRectF& rect)
{
  // The order zigzags because a strip forms its second triangle from the last three corners; going
  // round the rectangle would leave part of it unfilled.
  out[0] = {rect.left, rect.top, 0.0f};
  out[1] = {rect.right, rect.top, 0.0f};
  out[2] = {rect.left, rect.bottom, 0.0f};
  out[3] = {rect.right, rect.bottom, 0.0f};
  return 4;
}

int BuildRectOutline(CVertex_V* out, const CRectF& rect, float lineWidth)
{
  CVector2 corners[10];
  OutlineCorners(rect, lineWidth * 0.5f, corners);
  for (int i = 0; i < 10; ++i)
    out[i] = At(corners[i]);
  return 10;
}

// Only the width and height of size are used. The outline is built around the origin, turned there
// and then moved to centre, so the position of size has no effect.
int BuildRotatedRectOutline(CVertex_V* out, const CRectF& size, const CVector2& centre, float lineWidth, float angle)
{
  float hx = (size.right - size.left) * 0.5f;
  float hy = (size.bottom - size.top) * 0.5f;
  CVector2 corners[10];
  OutlineCorners({-hx, -hy, hx, hy}, lineWidth * 0.5f, corners);
  for (int i = 0; i < 10; ++i)
  {
    CVector2 r = Rotate(corners[i].x, corners[i].y, angle);
    out[i] = {centre.x + r.x, centre.y + r.y, 0.0f};
  }
  return 10;
}

int BuildDashedRect(CVertex_V* out, const CRectF& rect, int dashes)
{
  int topBottom, leftRight;
  DashedRectSideCounts(rect, dashes, kMaxDashedRectDashes, topBottom, leftRight);
  const CVector2 corners[4] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
  // The dashes have a fixed width of 8, half of it on each side of the edge.
  return DashCorners(out, corners, topBottom, leftRight, 4.0f);
}

int BuildDashedRotatedRect(CVertex_V* out, const CRectF& rect, const CVector2& pivot, int dashes, float dashWidth, float angle)
{
  int topBottom, leftRight;
  // Counted on the rectangle before it is turned, as DrawDashedRotatedRect does; rotation keeps
  // the side lengths, so the shares still fit.
  DashedRectSideCounts(rect, dashes, kMaxDashedRotatedRectDashes, topBottom, leftRight);
  CVector2 corners[4] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
  for (CVector2& corner : corners)
    corner = RotateAbout(corner, pivot, angle);
  return DashCorners(out, corners, topBottom, leftRight, dashWidth * 0.5f);
}

// Four quarter arcs, clockwise from the left end of the top-left one; the straight sides are
// simply the gaps between arcs. Each arc includes both its ends, so 4 points per corner mean steps
// of 30 degrees and 17 points in all. The copy of the first point at the end closes the outline.
// out must hold 4 * m + 1 points.
int BuildRoundedRectPoints(CVector2* out, const CRectF& rect, float cornerRadius)
{
  int m = RoundedCornerPointCount(cornerRadius);
  float step = kHalfPi / static_cast<float>(m - 1);
  float r = cornerRadius;
  const CVector2 centres[4] = {
      {rect.left + r, rect.top + r}, {rect.right - r, rect.top + r}, {rect.right - r, rect.bottom - r}, {rect.left + r, rect.bottom - r}};
  const float starts[4] = {3.0f * kHalfPi, 0.0f, kHalfPi, 2.0f * kHalfPi};
  CVector2* p = out;
  for (int corner = 0; corner < 4; ++corner)
  {
    for (int j = 0; j < m; ++j)
      *p++ = Rim(centres[corner], r, starts[corner] + static_cast<float>(j) * step);
  }
  *p++ = out[0];
  return 4 * m + 1;
}

// Turns the points in place about the middle of rect. The closing point goes through the same
// arithmetic as the first, so the two stay equal.
int BuildRotatedRoundedRectPoints(CVector2* out, const CRectF& rect, float cornerRadius, float angle)
{
  int count = BuildRoundedRectPoints(out, rect, cornerRadius);
  CVector2 centre = {(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
  for (int i = 0; i < count; ++i)
    out[i] = RotateAbout(out[i], centre, angle);
  return count;
}

// At angle 0 the arrow points up with its tip on tip. Size 40 gives a head 40 wide and 20 deep,
// then a shaft 20 wide that ends 40 below the tip. Putting the tip between neighbouring outline
// points makes the strip a fan around it: 6 outline points and 5 tips, so kArrowVertexCount must
// be 11.
int BuildArrow(CVertex_V* out, const CVector2& tip, float size, float angle)
{
  const float s = size;
  const CVector2 outline[6] = {{-s / 2, s / 2}, {-s / 4, s / 2}, {-s / 4, s}, {s / 4, s}, {s / 4, s / 2}, {s / 2, s / 2}};
  CVertex_V* v = out;
  for (int i = 0; i < 6; ++i)
  {
    if (i > 0)
      *v++ = At(tip);
    CVector2 r = Rotate(outline[i].x, outline[i].y, angle);
    *v++ = {tip.x + r.x, tip.y + r.y, 0.0f};
  }
  return kArrowVertexCount;
}

// A single triangle: size 40 at angle 0 puts the base corners 20 below the tip and 20 to either
// side.
int BuildArrowHead(CVertex_V* out, const CVector2& tip, float size, float angle)
{
  CVector2 right = Rotate(size / 2, size / 2, angle);
  CVector2 left = Rotate(-size / 2, size / 2, angle);
  out[0] = At(tip);
  out[1] = {tip.x + right.x, tip.y + right.y, 0.0f};
  out[2] = {tip.x + left.x, tip.y + left.y, 0.0f};
  return kArrowHeadVertexCount;
}

void DrawDisc(std::vector<CImageD3D*>& scratch, const CVector2& centre, float radius, const CDrawParams& params)
{
  DrawStripV(scratch, kDiscVertexCount, params, [&](CVertex_V* v) { return BuildDisc(v, centre, radius); });
}

void DrawRing(std::vector<CImageD3D*>& scratch, const CVector2& centre, float innerRadius, float outerRadius,
              const CDrawParams& params)
{
  DrawStripV(scratch, RingVertexCount(outerRadius), params,
             [&](CVertex_V* v) { return BuildRing(v, centre, innerRadius, outerRadius); });
}

// Repeats the steps of DrawStripV because that one handles only the V format.
void DrawRingTextured(std::vector<CImageD3D*>& scratch, const CVector2& centre, float innerRadius, float outerRadius,
                      const CDrawParams& params)
{
  int count = RingVertexCount(outerRadius);
  void* memory = AllocVertices(count * static_cast<int>(sizeof(CVertex_VT)), VertexFormat_VT);
  CVertexBatch batch(scratch, memory, 0);
  batch.m_iCount = BuildRingTextured(static_cast<CVertex_VT*>(memory), centre, innerRadius, outerRadius);
  FlushVertices_VT(batch, params);
}

void DrawDashedRing(std::vector<CImageD3D*>& scratch, const CVector2& centre, float innerRadius, float outerRadius, int blocks,
                    const CDrawParams& params)
{
  DrawStripV(scratch, DashedRingVertexCount(blocks), params,
             [&](CVertex_V* v) { return BuildDashedRing(v, centre, innerRadius, outerRadius, blocks); });
}

void DrawPie(std::vector<CImageD3D*>& scratch, const CVector2& centre, float radius, float startAngle, float endAngle,
             const CDrawParams& params)
{
  DrawStripV(scratch, PieVertexCount(startAngle, endAngle), params,
             [&](CVertex_V* v) { return BuildPie(v, centre, radius, startAngle, endAngle); });
}

void FillRect(std::vector<CImageD3D*>& scratch, const CRectF& rect, const CDrawParams& params)
{
  DrawStripV(scratch, 4, params, [&](CVertex_V* v) { return BuildFillRect(v, rect); });
}

void DrawRectOutline(std::vector<CImageD3D*>& scratch, const CRectF& rect, float lineWidth, const CDrawParams& params)
{
  DrawStripV(scratch, 10, params, [&](CVertex_V* v) { return BuildRectOutline(v, rect, lineWidth); });
}

void DrawRotatedRectOutline(std::vector<CImageD3D*>& scratch, const CRectF& size, const CVector2& centre, float lineWidth,
                            float angle, const CDrawParams& params)
{
  DrawStripV(scratch, 10, params, [&](CVertex_V* v) { return BuildRotatedRectOutline(v, size, centre, lineWidth, angle); });
}

void DrawDashedRect(std::vector<CImageD3D*>& scratch, const CRectF& rect, int dashes, const CDrawParams& params)
{
  DrawStripV(scratch, DashedRectVertexCount(rect, dashes, kMaxDashedRectDashes), params,
             [&](CVertex_V* v) { return BuildDashedRect(v, rect, dashes); });
}

void DrawDashedRotatedRect(std::vector<CImageD3D*>& scratch, const CRectF& rect, const CVector2& pivot, int dashes,
                           float dashWidth, float angle, const CDrawParams& params)
{
  DrawStripV(scratch, DashedRectVertexCount(rect, dashes, kMaxDashedRotatedRectDashes), params,
             [&](CVertex_V* v) { return BuildDashedRotatedRect(v, rect, pivot, dashes, dashWidth, angle); });
}

void DrawArrow(std::vector<CImageD3D*>& scratch, const CVector2& tip, float size, float angle, const CDrawParams& params)
{
  DrawStripV(scratch, kArrowVertexCount, params, [&](CVertex_V* v) { return BuildArrow(v, tip, size, angle); });
}

void DrawArrowHead(std::vector<CImageD3D*>& scratch, const CVector2& tip, float size, float angle, const CDrawParams& params)
{
  DrawStripV(scratch, kArrowHeadVertexCount, params, [&](CVertex_V* v) { return BuildArrowHead(v, tip, size, angle); });
}

namespace
{
// A null angle means no rotation, which skips the turning altogether.
void DrawRoundedOutline(std::vector<CImageD3D*>& scratch, const CRectF& rect, float cornerRadius, const float* angle,
                        float width, const CDrawParams& params)
{
  // At most 4 x 127 + 1 points: a fixed buffer, no allocation per call.
  CVector2 points[4 * kMaxRoundedCornerPoints + 1];
  int count = angle ? BuildRotatedRoundedRectPoints(points, rect, cornerRadius, *angle)
                    : BuildRoundedRectPoints(points, rect, cornerRadius);
  // Only the colour is taken from params; the draw mode is alpha whatever the caller set.
  CDrawParams outline(DrawMode_Alpha, params.m_uColour);
  DrawPolyline(scratch, points, count, width, outline);
}
} // namespace

void DrawRoundedRectOutline(std::vector<CImageD3D*>& scratch, const CRectF& rect, float cornerRadius,
                            const CDrawParams& params)
{
  DrawRoundedOutline(scratch, rect, cornerRadius, nullptr, 2.0f, params);
}

void DrawRotatedRoundedRectOutline(std::vector<CImageD3D*>& scratch, const CRectF& rect, float cornerRadius,
                                   float angle, const CDrawParams& params)
{
  DrawRoundedOutline(scratch, rect, cornerRadius, &angle, 4.0f, params);
}
