#include "Vantro/Extras/2DTools/Geometry2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Vantro/Utils.h"
#include "tests/Vantro/TestLog.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

CBezier Curve(CVector2 start, CVector2 c1, CVector2 c2, CVector2 end) { return CBezier::FromPolygon(start, c1, c2, end); }

int FlattenWhole(const CBezier& curve, CVector2* out, int max, float tolSq)
{
  CVector2 a = curve.Eval(0.0f);
  CVector2 b = curve.Eval(1.0f);
  const float chord[4] = {a.x, a.y, b.x, b.y};
  return FlattenBezier(curve, chord, 0.5f, 0.5f, out, 0, max, tolSq);
}

int GeometryAssertions(const std::function<void()>& call)
{
  testing::internal::CaptureStdout();
  call();
  return CountOccurrences(testing::internal::GetCapturedStdout(), "Vantro/Extras/2DTools/Geometry2D.cpp:");
}

// A square strip, clockwise on screen: side A along the top, side B back
// along the bottom; two quads.
const CVector2 kStrip[6] = {{0, 0}, {10, 0}, {20, 0}, {20, 10}, {10, 10}, {0, 10}};
} // namespace

TEST(Geometry2D, LineIntersectionOfCrossingLines)
{
  struct Case
  {
    CVector2 a, b, c, d, expected;
  };
  const Case cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, {5, 5}},
      {{-5, 2}, {5, 2}, {1, -100}, {1, 100}, {1, 2}},
      // The lines, not the segments: the crossing lies beyond both.
      {{0, 0}, {1, 0}, {7, 3}, {7, 4}, {7, 0}},
  };
  for (const Case& c : cases)
  {
    CVector2 p = LineIntersection(c.a, c.b, c.c, c.d);
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
  }
  CVector2 parallel = LineIntersection({0, 0}, {1, 0}, {0, 1}, {1, 1});
  EXPECT_FALSE(std::isfinite(parallel.x) && std::isfinite(parallel.y));
}

TEST(Geometry2D, SegmentDistanceEnds)
{
  struct Case
  {
    float segment[4];
    CVector2 p;
    float expected;
  };
  const Case cases[] = {
      {{3, 4, 3, 4}, {0, 0}, 25.0f},    // zero length: its start
      {{0, 0, 10, 0}, {-3, 4}, 25.0f},  // before the start
      {{0, 0, 10, 0}, {13, 4}, 25.0f},  // past the end
      {{0, 0, 10, 0}, {0, 2}, 4.0f},    // projection exactly at 0
      {{0, 0, 10, 0}, {10, -2}, 4.0f},  // exactly at 1
      {{0, 0, 10, 0}, {5, 3}, 9.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(SegmentDistanceSq(c.segment, c.p.x, c.p.y), c.expected);
}

TEST(Geometry2D, BezierEvaluatesAlongItsControlPolygon)
{
  CBezier curve = Curve({0, 0}, {10, 30}, {50, 30}, {60, 0});
  EXPECT_FLOAT_EQ(curve.Eval(0.0f).x, 0.0f);
  EXPECT_FLOAT_EQ(curve.Eval(1.0f).x, 60.0f);
  // B(1/2) = (start + 3 c1 + 3 c2 + end) / 8.
  EXPECT_FLOAT_EQ(curve.Eval(0.5f).x, (0 + 30 + 150 + 60) / 8.0f);
  EXPECT_FLOAT_EQ(curve.Eval(0.5f).y, (0 + 90 + 90 + 0) / 8.0f);
}

TEST(Geometry2D, SolveBezier1DFindsTheParameterAndAlwaysEnds)
{
  struct Case
  {
    float curve[4];  // start, end, control 1, control 2
    float x;
    float expected;  // < 0: only bounded, in [0, 1]
  };
  const Case cases[] = {
      {{0, 90, 30, 60}, 45.0f, 0.5f},
      {{0, 90, 30, 60}, 22.5f, 0.25f},
      {{0, 90, 30, 60}, 0.05f, 0.0f},   // within the tolerance of the start
      {{0, 90, 30, 60}, 89.95f, 1.0f},  // and of the end
      {{10, 10, 10, 10}, 10.0f, -1.0f}, // flat: no tolerance to meet
      {{90, 0, 60, 30}, 45.0f, -1.0f},  // falling
      {{0, 90, 30, 60}, kNaN, -1.0f},
  };
  for (const Case& c : cases)
  {
    float t = SolveBezier1D(c.curve, c.x);
    if (c.expected >= 0.0f)
    {
      EXPECT_NEAR(t, c.expected, 0.002f) << c.x;
      EXPECT_NEAR(EvalBezier1D(c.curve, t), c.x, std::fabs(c.curve[1] - c.curve[0]) * 0.001f) << c.x;
    }
    else
    {
      EXPECT_GE(t, 0.0f);
      EXPECT_LE(t, 1.0f);
    }
  }
}

TEST(Geometry2D, FlattenBezierAddsInteriorPointsWithinTolerance)
{
  CBezier curve = Curve({0, 0}, {0, 100}, {100, 100}, {100, 0});
  CVector2 out[64];
  int n = FlattenWhole(curve, out, 64, 0.25f);
  ASSERT_GT(n, 4);
  // Increasing t: the x of this curve rises monotonically.
  for (int i = 1; i < n; ++i)
    EXPECT_GT(out[i].x, out[i - 1].x) << i;
  // The chord ends are not in the list.
  EXPECT_GT(out[0].x, 0.0f);
  EXPECT_LT(out[n - 1].x, 100.0f);
  // Every point lies on the curve.
  for (int i = 0; i < n; ++i)
  {
    float best = 1e9f;
    for (int k = 0; k <= 4000; ++k)
    {
      CVector2 p = curve.Eval(k / 4000.0f);
      best = std::min(best, std::hypot(p.x - out[i].x, p.y - out[i].y));
    }
    EXPECT_LT(best, 0.05f) << i;
  }
}

TEST(Geometry2D, FlattenBezierEdgeCases)
{
  struct Case
  {
    const char* name;
    CBezier curve;
    int max;
    int expectedMin;
    int expectedMax;
  };
  const Case cases[] = {
      {"straight", Curve({0, 0}, {10, 10}, {20, 20}, {30, 30}), 32, 0, 0},
      {"all points coincide", Curve({5, 5}, {5, 5}, {5, 5}, {5, 5}), 32, 0, 0},
      {"a loop back to its start", Curve({0, 0}, {100, 100}, {-100, 100}, {0, 0}), 32, 3, 32},
      {"NaN control", Curve({0, 0}, {kNaN, 10}, {20, 20}, {30, 0}), 32, 0, 32},
      {"room for 3 only", Curve({0, 0}, {0, 100}, {100, 100}, {100, 0}), 3, 3, 3},
      {"no room", Curve({0, 0}, {0, 100}, {100, 100}, {100, 0}), 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    CVector2 out[40];
    for (CVector2& p : out)
      p = CVector2{-777.0f, -777.0f};
    int n = FlattenWhole(c.curve, out, c.max, 0.25f);
    EXPECT_GE(n, c.expectedMin) << c.name;
    EXPECT_LE(n, c.expectedMax) << c.name;
    for (int i = c.max; i < 40; ++i)
      EXPECT_EQ(out[i].x, -777.0f) << c.name << " wrote at " << i;
  }
}

TEST(Geometry2D, FlattenBezierPairStopsOnePairShortOfMax)
{
  CBezier a = Curve({0, 0}, {0, 100}, {100, 100}, {100, 0});
  CBezier b = Curve({0, 20}, {0, 120}, {100, 120}, {100, 20});
  CBezier straight = Curve({0, 0}, {10, 0}, {20, 0}, {30, 0});
  const float chordA[4] = {0, 0, 100, 0};
  const float chordB[4] = {0, 20, 100, 20};
  const float chordS[4] = {0, 0, 30, 0};
  CVector2 outA[16];
  CVector2 outB[16];
  for (int i = 0; i < 16; ++i)
    outA[i] = outB[i] = CVector2{-777.0f, -777.0f};
  int n = FlattenBezierPair(a, b, chordA, chordB, 0.5f, 0.5f, outA, outB, 0, 6, 0.25f);
  EXPECT_EQ(n, 5);
  for (int i = 5; i < 16; ++i)
  {
    EXPECT_EQ(outA[i].x, -777.0f) << i;
    EXPECT_EQ(outB[i].x, -777.0f) << i;
  }
  // Pairs are the same parameter on both sides.
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(outA[i].y + 20.0f, outB[i].y, 1e-3f) << i;
  // One straight side is not enough for flat: the other decides.
  EXPECT_GT(FlattenBezierPair(straight, a, chordS, chordA, 0.5f, 0.5f, outA, outB, 0, 16, 0.25f), 0);
  EXPECT_EQ(FlattenBezierPair(straight, straight, chordS, chordS, 0.5f, 0.5f, outA, outB, 0, 16, 0.25f), 0);
}

TEST(Geometry2D, PolylineMidpointWalksHalfTheLength)
{
  struct Case
  {
    std::vector<CVector2> points;
    CVector2 expected;
  };
  const Case cases[] = {
      {{{7, 8}}, {7, 8}},
      {{{0, 0}, {10, 0}}, {5, 0}},
      {{{0, 0}, {10, 0}, {10, 30}}, {10, 10}},
      // Exactly at a joint: half is not strictly less than the first segment.
      {{{0, 0}, {10, 0}, {20, 0}}, {10, 0}},
      {{{3, 3}, {3, 3}, {3, 3}}, {3, 3}},
      {{}, {0, 0}},
  };
  for (const Case& c : cases)
  {
    CPolyline line{c.points.data(), static_cast<int32_t>(c.points.size())};
    CVector2 m = line.Midpoint();
    EXPECT_FLOAT_EQ(m.x, c.expected.x) << c.points.size();
    EXPECT_FLOAT_EQ(m.y, c.expected.y) << c.points.size();
  }
}

TEST(Geometry2D, PolylineNearestSegmentAndBounds)
{
  const CVector2 points[] = {{0, 0}, {100, 0}, {100, 100}};
  CPolyline line{points, 3};
  struct Case
  {
    CVector2 p;
    int expected;
  };
  const Case cases[] = {
      {{50, 5}, 0},
      {{95, 50}, 1},
      // Equally near both segments: the lower index wins.
      {{110, -10}, 0},
      // 1000 px away or more: none.
      {{-1000, 0}, -1},
      {{-999, 0}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line.NearestSegment(c.p), c.expected) << c.p.x << "," << c.p.y;
  EXPECT_EQ((CPolyline{points, 1}).NearestSegment({0, 0}), -1);

  CFloatRect bounds = (CPolyline{points, 3}).GetBounds();
  EXPECT_EQ(bounds.left, 0.0f);
  EXPECT_EQ(bounds.top, 0.0f);
  EXPECT_EQ(bounds.right, 100.0f);
  EXPECT_EQ(bounds.bottom, 100.0f);
  const CVector2 one[] = {{-4, 9}};
  bounds = (CPolyline{one, 1}).GetBounds();
  EXPECT_EQ(bounds.left, -4.0f);
  EXPECT_EQ(bounds.bottom, 9.0f);
  bounds = (CPolyline{nullptr, 0}).GetBounds();
  EXPECT_EQ(bounds.right - bounds.left, 0.0f);
}

TEST(Geometry2D, StripQuadConvexity)
{
  EXPECT_TRUE(IsStripQuadConvex(kStrip, 6, 0));
  EXPECT_TRUE(IsStripQuadConvex(kStrip, 6, 1));
  struct Case
  {
    float cornerTurnDegrees;
    bool convex;
  };
  // The top edge bends at Q1 by the given angle (a quad of one strip).
  const Case cases[] = {{2.0f, false}, {2.2f, true}, {10.0f, true}, {-5.0f, false}};
  for (const Case& c : cases)
  {
    float a = c.cornerTurnDegrees * 3.14159265f / 180.0f;
    // Q1 -> Q2 turns from the direction of Q0 -> Q1 by exactly the angle.
    CVector2 q0{0, 0};
    CVector2 q1{100, 0};
    CVector2 q2{100 + 100 * std::cos(a), 100 * std::sin(a)};
    // Close the quad far below, so the other corners turn clearly.
    CVector2 q3{-50, 200};
    const CVector2 strip[4] = {q0, q1, q2, q3};
    EXPECT_EQ(IsStripQuadConvex(strip, 4, 0), c.convex) << c.cornerTurnDegrees;
  }
  const CVector2 zeroEdge[4] = {{0, 0}, {0, 0}, {10, 10}, {0, 10}};
  EXPECT_FALSE(IsStripQuadConvex(zeroEdge, 4, 0));
  EXPECT_EQ(GeometryAssertions([] { EXPECT_FALSE(IsStripQuadConvex(kStrip, 6, 2)); }), 1);
  EXPECT_EQ(GeometryAssertions([] { EXPECT_EQ(StripQuadMinWidth(kStrip, 6, -1), 0.0f); }), 1);
}

TEST(Geometry2D, StripContainsPointAndWidth)
{
  struct Case
  {
    CVector2 p;
    bool inside;
  };
  const Case cases[] = {
      {{5, 5}, true},   {{15, 5}, true},  {{10, 5}, true},  // on the edge between the quads
      {{0, 5}, true},   {{20, 10}, true}, {{21, 5}, false}, {{5, -0.01f}, false}, {{5, 10.01f}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StripContainsPoint(kStrip, 6, c.p), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_FALSE(StripContainsPoint(kStrip, 3, {5, 5}));
  EXPECT_FLOAT_EQ(StripQuadMinWidth(kStrip, 6, 0), 100.0f);
  const CVector2 narrow[4] = {{0, 0}, {30, 0}, {30, 4}, {0, 4}};
  EXPECT_FLOAT_EQ(StripQuadMinWidth(narrow, 4, 0), 16.0f);
}

TEST(Geometry2D, PolygonDistanceAndRayExit)
{
  const CVector2 square[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
  EXPECT_FLOAT_EQ(PolygonDistanceSq(square, 4, {0, 0}), 100.0f);
  // The closing edge counts.
  EXPECT_FLOAT_EQ(PolygonDistanceSq(square, 4, {-13, 0}), 9.0f);
  EXPECT_FLOAT_EQ(PolygonDistanceSq(square, 0, {0, 0}), 10000000.0f);
  EXPECT_FLOAT_EQ(PolygonDistanceSq(square, 4, {5000, 0}), 10000000.0f);

  struct Case
  {
    CVector2 direction;
    CVector2 expected;
  };
  const Case cases[] = {{{1, 0}, {10, 0}}, {{0, 1}, {0, 10}}, {{-1, 0}, {-10, 0}}, {{0, -1}, {0, -10}}};
  for (const Case& c : cases)
  {
    CVector2 exit = PolygonRayExit(square, 4, {0, 0}, c.direction);
    EXPECT_FLOAT_EQ(exit.x, c.expected.x);
    EXPECT_FLOAT_EQ(exit.y, c.expected.y);
  }
  CVector2 none = PolygonRayExit(square, 0, {3, 4}, {1, 0});
  EXPECT_EQ(none.x, 3.0f);
  EXPECT_EQ(none.y, 4.0f);
  // Straight at a vertex: neither edge crosses strictly.
  none = PolygonRayExit(square, 4, {0, 0}, {1, 1});
  EXPECT_EQ(none.x, 0.0f);
}

TEST(Geometry2D, ConstrainToRectSoftEasesIntoTheEdges)
{
  // Rectangle 0..1000 wide, screen 400, zoom 1, soft width 50: lo 0,
  // hi 600, band g = 50. v is the view's left edge.
  const CFloatRect rect{0, 0, 1000, 300};
  struct Case
  {
    float x;
    float expected;
  };
  auto eased = [](float lo, float d, float g, float sign) {
    float s = 1.0f - (d + g) / (4.0f * g);
    return lo + sign * g * s * s * s;
  };
  const Case cases[] = {
      {300.0f, 300.0f},                        // well inside
      {50.0f, 50.0f},                          // d = -50 = -g: the band starts here
      {0.0f, eased(0.0f, 0.0f, 50.0f, 1.0f)},  // at the edge: already eased inwards
      {-100.0f, eased(0.0f, 100.0f, 50.0f, 1.0f)},
      {-150.0f, 0.0f},                         // 3g past: the hard limit
      {-400.0f, 0.0f},
      {640.0f, eased(600.0f, 40.0f, 50.0f, -1.0f)},
      {900.0f, 600.0f},
  };
  for (const Case& c : cases)
  {
    CZoomedView view{c.x, 0.0f, 1.0f};
    ConstrainToRectSoft(view, rect, 400, 100, 50.0f);
    EXPECT_NEAR(view.x, c.expected, 1e-3f) << c.x;
    EXPECT_EQ(view.zoom, 1.0f);
  }
  // Smaller than the screen on y (300 x 2 zoomed < 800): centred there.
  CZoomedView view{100.0f, 123.0f, 2.0f};
  ConstrainToRectSoft(view, rect, 400, 800, 50.0f);
  EXPECT_FLOAT_EQ(view.y, (0.0f + (600.0f - 800.0f)) / 2.0f);
  EXPECT_FLOAT_EQ(view.x, 100.0f);
}
