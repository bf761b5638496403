#pragma once
// 2D geometry the kinds, the ball, the hero, the camera bound and the editor
// share: line intersection, cubic Bezier curves (solve, evaluate, flatten),
// tests on polylines, closed polygons and two-sided strips, and the soft
// clamp of a view into a rectangle. Pixels; the edge rules (strict or not,
// which side wins a tie, what an empty list gives) are part of the contract.
//
// Strip outline of n (even) points: side A is p[0], p[1], ...; side B is read
// from the end, so p[i] faces p[n-1-i]. Quad i has the corners
// Q0 = p[i], Q1 = p[i+1], Q2 = p[n-2-i], Q3 = p[n-1-i]; there are (n-2)/2.

#include <cstdint>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

// The intersection of the infinite lines ab and cd; parallel lines give
// non-finite coordinates.
CVector2 LineIntersection(const CVector2& a, const CVector2& b, const CVector2& c, const CVector2& d);

// One cubic Bezier per axis, stored start, end, control 1, control 2; the
// control polygon is start, control 1, control 2, end.
struct CBezier
{
  float m_afX[4] = {};
  float m_afY[4] = {};

  // De Casteljau on each axis.
  CVector2 Eval(float t) const;

  // From the control polygon in its order: start, control 1, control 2, end.
  static CBezier FromPolygon(const CVector2& start, const CVector2& control1, const CVector2& control2,
                             const CVector2& end)
  {
    CBezier curve;
    curve.m_afX[0] = start.x;
    curve.m_afX[1] = end.x;
    curve.m_afX[2] = control1.x;
    curve.m_afX[3] = control2.x;
    curve.m_afY[0] = start.y;
    curve.m_afY[1] = end.y;
    curve.m_afY[2] = control1.y;
    curve.m_afY[3] = control2.y;
    return curve;
  }
};

// The search limit of SolveBezier1D: the step is then below the float
// resolution of t.
constexpr int kBezierSolveMaxSteps = 32;
// How deep the flattening subdivides at most (a half-step of 2^-21).
constexpr int kBezierFlattenMaxDepth = 20;

// De Casteljau on one axis (start, end, control 1, control 2).
float EvalBezier1D(const float curve[4], float t);
// The parameter in [0, 1] where a rising curve reaches x, found by halving
// to a tolerance of (end - start) / 1000. A curve that does not rise has no
// answer; the search then stops after kBezierSolveMaxSteps halvings.
float SolveBezier1D(const float curve[4], float x);

// Adaptive subdivision of the curve between the chord's ends, B(t - h) and
// B(t + h) (first call: t = 0.5, h = 0.5, the chord from start to end).
// Writes the points in increasing t from out[count], never at or beyond max,
// and returns how many it added; the chord's ends are not added, nor is the
// middle of a curve flat to tolSq. A chord of no length measures to its
// point, and the depth is bounded, so every curve ends.
int FlattenBezier(const CBezier& curve, const float chord[4], float t, float h, CVector2* out, int count, int max,
                  float tolSq);
// The same on two curves at once (the sides of a strip): flat only when both
// are; a pair is stored only while the count is below max - 1.
int FlattenBezierPair(const CBezier& curveA, const CBezier& curveB, const float chordA[4], const float chordB[4], float t,
                      float h, CVector2* outA, CVector2* outB, int count, int max, float tolSq);

// A point list: as an open line its segments are (p[i], p[i+1]); as a closed
// polygon its edges also join the last point to the first.
struct CPolyline
{
  const CVector2* m_pPoints = nullptr;
  int32_t m_iCount = 0;

  // The point halfway along the line; the last point for a line of no
  // length, the origin for an empty list.
  CVector2 Midpoint() const;
  // The segment nearest to p, closer than 1000 px; -1 for none or fewer than
  // two points. The first of equally near segments wins.
  int NearestSegment(const CVector2& p) const;
  // Min x, min y, max x, max y; an empty rectangle at the origin for no points.
  CFloatRect GetBounds() const;
};

constexpr float kNearestSegmentMaxDistSq = 1000000.0f;
constexpr float kPolygonMaxDistSq = 10000000.0f;
// 2 degrees in radians, and a little.
constexpr float kStripMinCornerTurn = 0.035906587f;

// A quad index outside the strip is refused with an assertion (false, 0).
bool IsStripQuadConvex(const CVector2* points, int count, int quad);
// Points on a quad edge are inside; fewer than 4 points contain nothing.
bool StripContainsPoint(const CVector2* points, int count, const CVector2& p);
// The smallest squared distance from a quad edge to a corner not on it.
float StripQuadMinWidth(const CVector2* points, int count, int quad);

// The smallest squared distance to an edge of the closed polygon, at most
// kPolygonMaxDistSq (also for an empty polygon).
float PolygonDistanceSq(const CVector2* points, int count, const CVector2& p);
// The midpoint of the first edge the ray from origin along direction leaves
// through (the cross product turns from positive to negative); the origin
// when none does.
CVector2 PolygonRayExit(const CVector2* points, int count, const CVector2& origin, const CVector2& direction);

// A view: its top-left corner in zoomed pixels (world pixel x zoom) and zoom.
struct CZoomedView
{
  float x = 0.0f;
  float y = 0.0f;
  float zoom = 1.0f;
};
// Keeps the view inside the rectangle (world pixels), easing into each edge
// with a cubic over a soft band: a rectangle smaller than the screen centres
// the view on that axis. x before y; the zoom is kept.
void ConstrainToRectSoft(CZoomedView& view, const CFloatRect& rect, int32_t screenWidth, int32_t screenHeight,
                         float softWidth);
