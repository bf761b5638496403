// Geometry of the shape primitives, built into buffers the tests own, and a
// disc and a rectangle drawn through the renderer and read back.

#include "Vantro/RenderShapes.h"

#include <cmath>

#include "GpuTestUtil.h"

namespace
{
constexpr float kPi = 3.14159265f;
// Wider than for straight lines, as these positions are computed from sines and cosines of angles
// in float.
constexpr float kEps = 1e-3f;

void ExpectAt(const CVertex_V& v, float x, float y)
{
  EXPECT_NEAR(v.x, x, kEps);
  EXPECT_NEAR(v.y, y, kEps);
  EXPECT_EQ(v.z, 0.0f);
}

// Distance from a centre, used to check that rim points lie on their circle without recomputing
// each angle.
float Distance(const CVertex_V& v, const CVector2& c) { return std::hypot(v.x - c.x, v.y - c.y); }

TEST(RenderShapes, SegmentCountsFollowRadiusAndSpan)
{
  struct CRingCase
  {
    float m_fOuter;
    int m_iSegments;
  };
  // A radius of 100 gives 30 segments. Small, zero, negative and NaN radii get the minimum of 4,
  // and very large ones are held at 512, so the count stays usable as a buffer size.
  const CRingCase rings[] = {{1.0f, 4}, {100.0f, 30}, {30000.0f, 512}, {0.0f, 4}, {-5.0f, 4}, {NAN, 4}};
  for (const CRingCase& c : rings)
  {
    SCOPED_TRACE(c.m_fOuter);
    EXPECT_EQ(RingSegmentCount(c.m_fOuter), c.m_iSegments);
    // Two vertices for each of the n + 1 edges between segments, because the strip repeats its
    // first edge to close.
    EXPECT_EQ(RingVertexCount(c.m_fOuter), 2 * c.m_iSegments + 2);
  }
  struct CPieCase
  {
    float m_fStart, m_fEnd;
    int m_iSegments;
  };
  // A full turn has 33 segments and a part of it the whole number that fits: a quarter is 8.25,
  // cut to 8, and 0.1 radians is 0.52, cut to 0. Backward and NaN spans give 0 too. A span of 1e30
  // has to be limited before it becomes an int, which could not hold it.
  const CPieCase pies[] = {{0.0f, kPi / 2, 8}, {1.0f, 1.0f + 2 * kPi, 33}, {0.0f, 0.1f, 0}, {1.0f, 0.0f, 0}, {0.0f, NAN, 0},
                           {0.0f, 1e30f, kMaxPieSegments}};
  for (const CPieCase& c : pies)
  {
    SCOPED_TRACE(testing::Message() << c.m_fStart << " to " << c.m_fEnd);
    EXPECT_EQ(PieSegmentCount(c.m_fStart, c.m_fEnd), c.m_iSegments);
    // Without segments there are no vertices at all, not the 2 that the formula would leave.
    EXPECT_EQ(PieVertexCount(c.m_fStart, c.m_fEnd), c.m_iSegments > 0 ? 2 * c.m_iSegments + 2 : 0);
  }
  EXPECT_EQ(DashedRingVertexCount(0), 0);
  EXPECT_EQ(DashedRingVertexCount(-3), 0);
  EXPECT_EQ(DashedRingVertexCount(5), 30);
  // Six times 2^30 does not fit an int, so the block count must be limited before it is
  // multiplied.
  EXPECT_EQ(DashedRingVertexCount(1 << 30), 6 * kMaxDashedRingBlocks);
}

TEST(RenderShapes, DiscIsAFanOfThirtyThreeSegmentsStartingHalfASegmentBeforeUp)
{
  const CVector2 c = {50.0f, 40.0f};
  CVertex_V v[kDiscVertexCount];
  ASSERT_EQ(BuildDisc(v, c, 10.0f), 68);
  // Half of one segment's angle. Angles run clockwise from straight up, so a point is (sin, -cos)
  // times the radius with y pointing down; rim points 0 and 1 lie mirrored about the vertical.
  float half = 0.5f * 2 * kPi / 33;
  ExpectAt(v[1], c.x - 10.0f * std::sin(half), c.y - 10.0f * std::cos(half));
  ExpectAt(v[3], c.x + 10.0f * std::sin(half), c.y - 10.0f * std::cos(half));
  // The fan is written as a strip: even vertices repeat the centre and odd ones walk the rim. That
  // makes 34 pairs for 33 segments.
  for (int i = 0; i < 68; i += 2)
  {
    ExpectAt(v[i], c.x, c.y);
    EXPECT_NEAR(Distance(v[i + 1], c), 10.0f, kEps);
  }
  // The last rim point closes the circle on the first.
  ExpectAt(v[67], v[1].x, v[1].y);
}

TEST(RenderShapes, RingsAlternateInnerAndOuterRims)
{
  const CVector2 c = {5.0f, -3.0f};
  // Sized for the largest ring, so another radius in this test cannot overrun it.
  CVertex_V v[2 * kMaxRingSegments + 2];
  CVertex_VT t[2 * kMaxRingSegments + 2];
  ASSERT_EQ(BuildRing(v, c, 40.0f, 100.0f), 62);
  ASSERT_EQ(BuildRingTextured(t, c, 40.0f, 100.0f), 62);
  // Radius 100 gives 30 segments and thus 31 pairs, 62 vertices. Even indices lie on the inner rim
  // and odd ones on the outer.
  float step = 2 * kPi / 30;
  ExpectAt(v[0], c.x + 40.0f * std::sin(-0.5f * step), c.y - 40.0f * std::cos(-0.5f * step));
  ExpectAt(v[3], c.x + 100.0f * std::sin(0.5f * step), c.y - 100.0f * std::cos(0.5f * step));
  for (int i = 0; i < 62; ++i)
  {
    float radius = (i & 1) ? 100.0f : 40.0f;
    // The tolerance is ten times wider here because float error grows with the radius of 100.
    EXPECT_NEAR(Distance(v[i], c), radius, 1e-2f);
    EXPECT_NEAR(t[i].x, v[i].x, kEps);
    EXPECT_NEAR(t[i].y, v[i].y, kEps);
    // u and v move together: both are 0 on the inner rim and 1 on the outer, so the texture is
    // read along its diagonal and does not vary around the ring.
    EXPECT_EQ(t[i].u, (i & 1) ? 1.0f : 0.0f);
    EXPECT_EQ(t[i].v, (i & 1) ? 1.0f : 0.0f);
  }
  ExpectAt(v[60], v[0].x, v[0].y);
}

TEST(RenderShapes, DashedRingBlocksCoverTheMiddleHalfOfTheirSectors)
{
  const CVector2 c = {0.0f, 0.0f};
  CVertex_V v[24];
  ASSERT_EQ(BuildDashedRing(v, c, 10.0f, 20.0f, 4), 24);
  // Four blocks give sectors of a quarter turn. A block fills the middle half of its sector, from
  // -22.5 to 22.5 degrees, so block 0 is centred on straight up.
  float a0 = -kPi / 8, a1 = kPi / 8;
  // Inner start, inner end, outer start, outer end, with the first and last doubled so that the
  // strip reaches the next block through triangles without area.
  ExpectAt(v[0], 10.0f * std::sin(a0), -10.0f * std::cos(a0));
  ExpectAt(v[1], v[0].x, v[0].y);
  ExpectAt(v[2], 10.0f * std::sin(a1), -10.0f * std::cos(a1));
  ExpectAt(v[3], 20.0f * std::sin(a0), -20.0f * std::cos(a0));
  ExpectAt(v[4], 20.0f * std::sin(a1), -20.0f * std::cos(a1));
  ExpectAt(v[5], v[4].x, v[4].y);
  // Block 1 is centred on the right.
  ExpectAt(v[6], 10.0f * std::sin(kPi / 2 - kPi / 8), -10.0f * std::cos(kPi / 2 - kPi / 8));
  EXPECT_EQ(BuildDashedRing(v, c, 10.0f, 20.0f, 0), 0);
  EXPECT_EQ(BuildDashedRing(v, c, 10.0f, 20.0f, -1), 0);
}

TEST(RenderShapes, PieStartsHalfASegmentEarlyAndEndsOnTheEndAngle)
{
  const CVector2 c = {20.0f, 20.0f};
  CVertex_V v[18];
  // A quarter turn has 8 segments: 9 pairs, 18 vertices. The array has exactly that size.
  ASSERT_EQ(BuildPie(v, c, 10.0f, 0.0f, kPi / 2), 18);
  float half = 0.5f * 2 * kPi / 33;
  ExpectAt(v[1], c.x - 10.0f * std::sin(half), c.y - 10.0f * std::cos(half));
  for (int i = 0; i < 18; i += 2)
    ExpectAt(v[i], c.x, c.y);
  // The last rim point is put on the end angle itself, a quarter turn clockwise, 10 to the right
  // of the centre. Stepping in whole segments from the early start would miss it.
  ExpectAt(v[17], 30.0f, 20.0f);
  EXPECT_EQ(BuildPie(v, c, 10.0f, 1.0f, 1.1f), 0);
}

TEST(RenderShapes, RectanglesAndOutlinesListTheirCornersInStripOrder)
{
  CVertex_V v[10];
  ASSERT_EQ(BuildFillRect(v, {1, 2, 3, 4}), 4);
  ExpectAt(v[0], 1, 2);
  ExpectAt(v[1], 3, 2);
  ExpectAt(v[2], 1, 4);
  ExpectAt(v[3], 3, 4);

  ASSERT_EQ(BuildRectOutline(v, {0, 0, 10, 10}, 2.0f), 10);
  // Width 2 puts the outer corners 1 outside and the inner ones 1 inside. The strip opens with the
  // first triangle of the top side and goes on round the right, bottom and left. Its last
  // triangle, from (-1, -1), (1, 1) and (9, 1), is the top's other half, so ten vertices give
  // eight triangles, two per side.
  const float expected[10][2] = {{-1, -1}, {11, -1}, {9, 1}, {11, 11}, {9, 9}, {-1, 11}, {1, 9}, {-1, -1}, {1, 1}, {9, 1}};
  for (int i = 0; i < 10; ++i)
    ExpectAt(v[i], expected[i][0], expected[i][1]);

  // The rotated form at angle 0 is the same outline about the centre.
  CVertex_V r[10];
  // The rectangle lies at 100 and the centre is (5, 5), yet the result equals the outline at 0 to
  // 10: the rectangle supplies the size and the centre the place.
  ASSERT_EQ(BuildRotatedRectOutline(r, {100, 100, 110, 110}, {5, 5}, 2.0f, 0.0f), 10);
  for (int i = 0; i < 10; ++i)
    ExpectAt(r[i], v[i].x, v[i].y);
  // A quarter turn clockwise takes the outer top-left corner to the top right.
  ASSERT_EQ(BuildRotatedRectOutline(r, {0, 0, 20, 10}, {50, 50}, 2.0f, kPi / 2), 10);
  // The outer top left lies at (-11, -6) from the centre. A clockwise quarter turn takes (x, y) to
  // (-y, x), hence (6, -11).
  ExpectAt(r[0], 50 + 6, 50 - 11);
}

TEST(RenderShapes, DashedRectDividesItsDashesOverTheSides)
{
  struct CCase
  {
    CRectF m_Rect;
    int m_iDashes, m_iMax;
    int m_iTopBottom, m_iLeftRight;
  };
  // The top's share is dashes * width / perimeter: 40 * 300 / 800 = 15, with 5 left for each
  // vertical side. Both are counts for one side, so 2 * (15 + 5) gives back 40. In the capped row
  // 384 + 128 is 512 per pair of sides, or 1024 dashes.
  const CCase cases[] = {
      {{0, 0, 300, 100}, 40, kMaxDashedRectDashes, 15, 5},
      {{0, 0, 300, 100}, 41, kMaxDashedRectDashes, 15, 5},
      {{0, 0, 300, 100}, 5000, kMaxDashedRectDashes, 384, 128},
      {{0, 0, 300, 100}, 5000, kMaxDashedRotatedRectDashes, 300, 100},
      {{0, 0, 300, 100}, 0, kMaxDashedRectDashes, 0, 0},
      {{0, 0, 300, 100}, -7, kMaxDashedRectDashes, 0, 0},
      {{0, 0, 10, 0}, 3, kMaxDashedRectDashes, 2, 0}, // the formula rounds half a count up
      {{0, 0, 0, 10}, 4, kMaxDashedRectDashes, 0, 2},
      {{5, 5, 5, 5}, 4, kMaxDashedRectDashes, 0, 2}, // no perimeter: NaN share, all to the sides
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m_Rect.right << "x" << c.m_Rect.bottom << " " << c.m_iDashes);
    // Start at -1, a count the function cannot give, so an output left unwritten is noticed.
    int topBottom = -1, leftRight = -1;
    DashedRectSideCounts(c.m_Rect, c.m_iDashes, c.m_iMax, topBottom, leftRight);
    EXPECT_EQ(topBottom, c.m_iTopBottom);
    EXPECT_EQ(leftRight, c.m_iLeftRight);
    // Six vertices to a dash and two sides to each count make the 12.
    EXPECT_EQ(DashedRectVertexCount(c.m_Rect, c.m_iDashes, c.m_iMax), 12 * (c.m_iTopBottom + c.m_iLeftRight));
  }
}

TEST(RenderShapes, DashedRectSidesAreDashedLikeADashedLine)
{
  std::vector<CVertex_V> v(6 * 40);
  ASSERT_EQ(BuildDashedRect(v.data(), {0, 0, 300, 100}, 40), 240);
  // Top: 15 dashes, step 15.5 * 300 / 225; the half width is 4 px.
  float step = 15.5f * 300.0f / 225.0f;
  // Here step is 20.67 and a dash 10.33 long. The sides follow each other clockwise in one buffer:
  // dashes 0 to 14 on top, 15 to 19 right, 20 to 34 at the bottom, 35 to 39 left.
  ExpectAt(v[0], 0, 4);
  ExpectAt(v[1], 0, 4);
  ExpectAt(v[2], 0.5f * step, 4);
  ExpectAt(v[3], 0, -4);
  ExpectAt(v[4], 0.5f * step, -4);
  ExpectAt(v[5], 0.5f * step, -4);
  // Right, from the top down: its first dash starts at the top-right corner.
  ExpectAt(v[6 * 15], 296, 0);
  // Bottom runs right to left.
  ExpectAt(v[6 * 20], 300, 96);
  // Left runs bottom to top, its last dash ending just short of the top.
  float leftStep = 5.5f * 100.0f / 25.0f;
  // leftStep is 5.5 * 100 / 25 = 22, so the last dash ends 99 up from the bottom, at y = 1. It is
  // the outer vertex, 4 left of the edge.
  ExpectAt(v[239], -4, 100 - 4.5f * leftStep);

  // Rotated half a turn about the centre: the top side now runs right to left
  // along the bottom edge, with the given width.
  ASSERT_EQ(BuildDashedRotatedRect(v.data(), {0, 0, 300, 100}, {150, 50}, 40, 2.0f, kPi), 240);
  // Half a turn takes (x, y) to (300 - x, 100 - y). With width 2 the top's first vertex (0, 1)
  // becomes (300, 99) and its partner (0, -1) becomes (300, 101).
  ExpectAt(v[0], 300, 99);
  ExpectAt(v[2], 300 - 0.5f * step, 99);
  ExpectAt(v[3], 300, 101);

  // Sides of length 0 give zero-area dashes on their corner, not NaN.
  ASSERT_EQ(BuildDashedRect(v.data(), {5, 5, 5, 5}, 4), 24);
  for (int i = 0; i < 24; ++i)
    ExpectAt(v[i], 5, 5);
}

TEST(RenderShapes, RoundedOutlinePointsRunClockwiseAroundTheCorners)
{
  // Twenty points for each corner of radius 30 and one more to close the outline make 81. A radius
  // of 1 still gets 2 points, the ends of its arc, and large radii stop at 127.
  EXPECT_EQ(RoundedCornerPointCount(30.0f), 20);
  EXPECT_EQ(RoundedRectPointCount(30.0f), 81);
  EXPECT_EQ(RoundedCornerPointCount(1.0f), 2);
  EXPECT_EQ(RoundedRectPointCount(1.0f), 9);
  EXPECT_EQ(RoundedCornerPointCount(1000.0f), 127);

  CVector2 p[4 * kMaxRoundedCornerPoints + 1];
  const CRectF rect = {0, 0, 200, 100};
  ASSERT_EQ(BuildRoundedRectPoints(p, rect, 30.0f), 81);
  // The first and last point of each corner: 0 to 19 at the top left, 20 to 39 top right, and so
  // on. Neighbours such as 19 and 20 span the straight side, and point 80 repeats point 0.
  const struct
  {
    int m_iIndex;
    float x, y;
  } expected[] = {{0, 0, 30}, {19, 30, 0}, {20, 170, 0}, {39, 200, 30}, {40, 200, 70}, {59, 170, 100}, {60, 30, 100},
                  {79, 0, 70}, {80, 0, 30}};
  for (const auto& e : expected)
  {
    SCOPED_TRACE(e.m_iIndex);
    EXPECT_NEAR(p[e.m_iIndex].x, e.x, kEps);
    EXPECT_NEAR(p[e.m_iIndex].y, e.y, kEps);
  }
  ASSERT_EQ(BuildRotatedRoundedRectPoints(p, rect, 30.0f, kPi), 81);
  // Turned half round the rectangle's centre (100, 50), the first point (0, 30) goes to (200, 70).
  EXPECT_NEAR(p[0].x, 200, kEps);
  EXPECT_NEAR(p[0].y, 70, kEps);
}

TEST(RenderShapes, ArrowsPointAlongTheirAngle)
{
  const CVector2 tip = {50, 50};
  CVertex_V v[kArrowVertexCount];
  ASSERT_EQ(BuildArrow(v, tip, 20.0f, 0.0f), 11);
  // The even vertices trace the outline from the left wing down around the shaft to the right
  // wing. For size 20 the wings lie 10 back and 10 aside, the shaft is 10 wide and its tail 20
  // back.
  const float up[6][2] = {{40, 60}, {45, 60}, {45, 70}, {55, 70}, {55, 60}, {60, 60}};
  for (int i = 0; i < 6; ++i)
    ExpectAt(v[2 * i], up[i][0], up[i][1]);
  // The odd vertices are the tip, so the strip fans out from it: six outline points with five tips
  // between them make 11.
  for (int i = 1; i < 11; i += 2)
    ExpectAt(v[i], tip.x, tip.y);
  // Pointing right, the shaft's tail lies 20 px left of the tip.
  ASSERT_EQ(BuildArrow(v, tip, 20.0f, kPi / 2), 11);
  // The tail corner at (-5, 20) from the tip turns to (-20, -5), which is (30, 45).
  ExpectAt(v[4], 30, 45);
  ExpectAt(v[6], 30, 55);

  CVertex_V h[kArrowHeadVertexCount];
  ASSERT_EQ(BuildArrowHead(h, tip, 20.0f, 0.0f), 3);
  // Tip, right wing, left wing. The head has the wings of the full arrow and no shaft.
  ExpectAt(h[0], 50, 50);
  ExpectAt(h[1], 60, 60);
  ExpectAt(h[2], 40, 60);
}

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kGreen = 0xFF00FF00;

TEST(RenderShapesDraw, DiscAndRectangleLandOnTheirPixels)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  DrawDisc(scratch, {32.0f, 16.0f}, 10.0f, CDrawParams(DrawMode_Copy, kGreen));
  // Empty shapes draw nothing.
  DrawPie(scratch, {5.0f, 5.0f}, 5.0f, 1.0f, 1.0f, CDrawParams(DrawMode_Copy, 0xFFFF0000));
  DrawDashedRing(scratch, {5.0f, 5.0f}, 2.0f, 5.0f, 0, CDrawParams(DrawMode_Copy, 0xFFFF0000));
  PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(target);
  int inside = 0;
  for (int y = 0; y < 32; ++y)
  {
    for (int x = 0; x < 64; ++x)
    {
      uint32_t p = pixels[static_cast<size_t>(y) * 64 + x];
      ASSERT_TRUE(p == kGreen || p == kBlack) << x << "," << y << " " << std::hex << p;
      // Measured from the pixel's centre, half a pixel in from its corner.
      float dx = x + 0.5f - 32.0f, dy = y + 0.5f - 16.0f;
      float d = std::sqrt(dx * dx + dy * dy);
      // The flat sides of the 33-gon come as near as 10 * cos(pi / 33) = 9.95 to the centre.
      // Pixels between 9.5 and 10.5 may therefore go either way and are not judged one by one; the
      // total count below covers them.
      if (d < 9.5f)
      {
        EXPECT_EQ(p, kGreen) << x << "," << y;
      }
      if (d > 10.5f)
      {
        EXPECT_EQ(p, kBlack) << x << "," << y;
      }
      inside += p == kGreen;
    }
  }
  // A 33-gon of radius 10 covers about 312 pixels.
  EXPECT_NEAR(inside, 312, 12);

  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  // The edges lie on whole pixels, so columns 3 to 6 and rows 2 to 4 are filled, with the right
  // and bottom edges left out.
  FillRect(scratch, {3, 2, 7, 5}, CDrawParams(DrawMode_Copy, kGreen));
  PopRenderTarget();
  ExpectRect(ReadPixels(target), 64, 3, 2, 7, 5, kGreen, kBlack);
  // Done after the last draw that uses the list, with the render lock still held.
  ReleaseScratchImages(scratch);
}

TEST(RenderShapesDraw, RoundedOutlineRunsAlongTheEdgesAndCutsTheCorners)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  DrawRoundedRectOutline(scratch, {4, 4, 60, 28}, 8.0f, CDrawParams(DrawMode_Copy, kGreen));
  PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(target);
  // Drops the alpha byte, so the black background reads as 0 and a pixel touched by the outline as
  // something else, whatever its exact shade.
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 64 + x] & 0x00FFFFFFu; };
  EXPECT_NE(at(32, 4), 0u) << "top edge";
  // The bottom edge lies at y = 28, so the last row inside the rectangle is 27.
  EXPECT_NE(at(32, 27), 0u) << "bottom edge";
  EXPECT_NE(at(4, 16), 0u) << "left edge";
  // The corner's arc has its centre at (12, 12). The middle of pixel (4, 4) is 10.6 away from it,
  // 2.6 beyond the radius of 8, so a square corner would colour it and a round one does not.
  EXPECT_EQ(at(4, 4), 0u) << "the corner is rounded off";
  EXPECT_EQ(at(32, 16), 0u) << "the inside stays clear";
  ReleaseScratchImages(scratch);
}
} // namespace
