// The line primitives: their vertices built into buffers of our own, the
// refusal of too-short polylines, and drawings read back from a target.

#include "Vantro/RenderLines.h"

#include <cmath>
#include <cstring>
#include <string>

#include "GpuTestUtil.h"

namespace
{
// Tolerance in pixels for positions that went through a square root or a division.
constexpr float kEps = 1e-4f;

void ExpectAt(const CVertex_V& v, float x, float y)
{
  EXPECT_NEAR(v.x, x, kEps);
  EXPECT_NEAR(v.y, y, kEps);
  EXPECT_EQ(v.z, 0.0f);
}

// The overload for textured vertices. u is compared exactly because it is 0 or 1, with nothing
// computed; v is a fraction along the line and gets the tolerance.
void ExpectAt(const CVertex_VT& v, float x, float y, float u, float tv)
{
  EXPECT_NEAR(v.x, x, kEps);
  EXPECT_NEAR(v.y, y, kEps);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_EQ(v.u, u);
  EXPECT_NEAR(v.v, tv, kEps);
}
} // namespace

// Vertex order is (p - N*w/2, p + N*w/2) with N pointing up for a segment to
// the right, so the first vertex of each pair lies below the line.
TEST(RenderLines, ThickLineIsAQuadAboutTheSegment)
{
  // A segment, its width and the four vertices in the order written: the pair at A, then the pair
  // at B.
  struct CCase
  {
    CVector2 m_A, m_B;
    float m_fWidth;
    float m_aExpected[4][2];
  };
  // For a unit direction (dx, dy) the normal is (dy, -dx). The segment going down has N = (1, 0),
  // so a width of 4 puts its first vertex at 5 - 2 = 3. Reversing the first segment flips N, and
  // each pair changes sides.
  const CCase cases[] = {
      {{0, 0}, {10, 0}, 2, {{0, 1}, {0, -1}, {10, 1}, {10, -1}}},
      {{5, 0}, {5, 8}, 4, {{3, 0}, {7, 0}, {3, 8}, {7, 8}}},
      {{10, 0}, {0, 0}, 2, {{10, -1}, {10, 1}, {0, -1}, {0, 1}}},
      // No length: no normal, the quad collapses onto the point instead of NaN.
      {{4, 4}, {4, 4}, 6, {{4, 4}, {4, 4}, {4, 4}, {4, 4}}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m_A.x << "," << c.m_A.y << " - " << c.m_B.x << "," << c.m_B.y);
    CVertex_V out[4];
    // The builders return the number of vertices written. It is asserted so that the loop does not
    // read vertices that were not built.
    ASSERT_EQ(BuildThickLine(out, c.m_A, c.m_B, c.m_fWidth), 4);
    for (int i = 0; i < 4; ++i)
      ExpectAt(out[i], c.m_aExpected[i][0], c.m_aExpected[i][1]);
  }
}

// Inner points take the chord from their neighbours and no miter, so a right
// angle narrows the band to w/2 along the diagonal.
TEST(RenderLines, PolylineOffsetsAlongTheChordNormal)
{
  const CVector2 points[] = {{0, 0}, {10, 0}, {10, 10}};
  const float s = std::sqrt(0.5f);
  CVertex_V out[6];
  ASSERT_EQ(BuildPolyline(out, points, 3, 2.0f), 6);
  // The corner (10, 0) takes its direction from (0, 0) to (10, 10), so N = (s, -s) and its pair is
  // (10 - s, s) and (10 + s, -s). The end points have one neighbour and use their own segment: the
  // last has N = (1, 0), hence x 9 and 11.
  const float expected[6][2] = {{0, 1}, {0, -1}, {10 - s, s}, {10 + s, -s}, {9, 10}, {11, 10}};
  for (int i = 0; i < 6; ++i)
    ExpectAt(out[i], expected[i][0], expected[i][1]);

  CVertex_V oneSided[6];
  ASSERT_EQ(BuildPolylineOneSided(oneSided, points, 3, 4.0f), 6);
  // The whole width goes to the -N side and the second vertex of each pair is the point itself, so
  // the given points form one edge of the band.
  const float expectedOneSided[6][2] = {{0, 4}, {0, 0}, {10 - 4 * s, 4 * s}, {10, 0}, {6, 10}, {10, 10}};
  for (int i = 0; i < 6; ++i)
    ExpectAt(oneSided[i], expectedOneSided[i][0], expectedOneSided[i][1]);
}

TEST(RenderLines, DashedLineStepsAndJoinsThroughDegenerateTriangles)
{
  // Room for the largest count, because the loop further down asks for 5000 dashes and gets 1024,
  // using this same buffer.
  std::vector<CVertex_V> out(6 * kMaxDashes);
  ASSERT_EQ(BuildDashedLine(out.data(), {0, 0}, {100, 0}, 10, 2.0f), 60);
  struct CDash
  {
    int m_iIndex;
    float m_fFrom, m_fTo;
  };
  // With n dashes over a length L the step is (n + 0.5) * L / n², here 10.5 * 100 / 100 = 10.5,
  // and a dash fills half of it. Dash 9 runs from 94.5 to 99.75, just before the end.
  const CDash dashes[] = {{0, 0.0f, 5.25f}, {1, 10.5f, 15.75f}, {9, 94.5f, 99.75f}};
  for (const CDash& d : dashes)
  {
    SCOPED_TRACE(d.m_iIndex);
    // Each dash has six vertices: its four corners with the first and the last doubled. The
    // doubled ones give triangles without area, so one strip can pass from dash to dash without
    // filling the gaps.
    const CVertex_V* v = &out[6 * d.m_iIndex];
    ExpectAt(v[0], d.m_fFrom, 1);
    ExpectAt(v[1], d.m_fFrom, 1);
    ExpectAt(v[2], d.m_fTo, 1);
    ExpectAt(v[3], d.m_fFrom, -1);
    ExpectAt(v[4], d.m_fTo, -1);
    ExpectAt(v[5], d.m_fTo, -1);
  }

  // Zero and negative counts give no dashes, and anything above 1024 is held there, which also
  // bounds what is written to the buffer.
  const int counts[][2] = {{0, 0}, {-3, 0}, {1, 1}, {1024, 1024}, {5000, 1024}};
  for (const auto& c : counts)
  {
    EXPECT_EQ(DashedLineDashCount(c[0]), c[1]) << c[0];
    EXPECT_EQ(BuildDashedLine(out.data(), {0, 0}, {0, 50}, c[0], 1.0f), 6 * c[1]) << c[0];
  }
  // The last of 1024 dashes still ends just short of b.
  EXPECT_NEAR(out[6 * 1024 - 1].y, 50.0f * (1024.0f * 1024.0f - 0.25f) / (1024.0f * 1024.0f), 1e-3f);
  // Reads what the last pass of the loop left in the buffer. The gap is 50 * 0.25 / 1024², about
  // 0.000012, roughly three steps of a float near 50, so the comparison can still tell the two
  // apart.
  EXPECT_LT(out[6 * 1024 - 1].y, 50.0f);
}

TEST(RenderLines, IntegerPolylineMatchesTheFloatOne)
{
  const CIntPoint ints[] = {{3, -2}, {17, 5}, {17, 30}, {-4, 31}};
  const CVector2 floats[] = {{3, -2}, {17, 5}, {17, 30}, {-4, 31}};
  CVertex_V fromInts[8];
  ASSERT_EQ(BuildPolylineInt(fromInts, ints, 4, 3.0f), 8);
  for (int i = 0; i < 4; ++i)
  {
    SCOPED_TRACE(i);
    // The expected vertices are made from the float points' normals and half of width 3. A
    // unit-length check comes first, since a normal of another length would scale the band on both
    // sides of the comparison.
    CVector2 n = PolylineNormal(floats, 4, i);
    EXPECT_NEAR(n.x * n.x + n.y * n.y, 1.0f, kEps);
    ExpectAt(fromInts[2 * i], floats[i].x - n.x * 1.5f, floats[i].y - n.y * 1.5f);
    ExpectAt(fromInts[2 * i + 1], floats[i].x + n.x * 1.5f, floats[i].y + n.y * 1.5f);
  }
}

TEST(RenderLines, TexturedBandsCarryUAcrossAndVAlong)
{
  const CVector2 three[] = {{0, 0}, {10, 0}, {20, 0}};
  // Shared by the three builders below; the largest result is the 8 vertices of the four-point
  // strip.
  CVertex_VT out[8];
  ASSERT_EQ(BuildPolylineTextured(out, three, 3, 2.0f), 6);
  // Three points give v = 0, 1/2 and 1, so the image spans the band once whatever its length.
  const float v[] = {0.0f, 0.5f, 1.0f};
  for (int i = 0; i < 3; ++i)
  {
    ExpectAt(out[2 * i], 10.0f * i, 1, 0.0f, v[i]);
    ExpectAt(out[2 * i + 1], 10.0f * i, -1, 1.0f, v[i]);
  }

  const CVector2 range[] = {{0, 0}, {3, 4}, {3, 14}};
  ASSERT_EQ(BuildPolylineTexturedRange(out, range, 3, 2.0f, 0.1f, 1.0f), 6);
  // Here v follows the distance travelled: it starts at 1 and grows by 0.1 per pixel. The segments
  // are 5 and 10 long, giving 1, 1.5 and 2.5, which runs past 1.
  const float rv[] = {1.0f, 1.5f, 2.5f};
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(out[2 * i].v, rv[i], kEps) << i;
    EXPECT_NEAR(out[2 * i + 1].v, rv[i], kEps) << i;
    EXPECT_EQ(out[2 * i].u, 0.0f);
    EXPECT_EQ(out[2 * i + 1].u, 1.0f);
  }

  // 32 px wide; the middle segment shows the middle ninth of the image.
  const CVector2 four[] = {{0, 50}, {10, 50}, {20, 50}, {30, 50}};
  ASSERT_EQ(BuildImageStrip4(out, four, 0.75f), 8);
  const float q = 0.75f * 0.333333f;
  // With q about 0.25 the values are 0, 0.333, 0.417 and 0.75. The outer segments show four ninths
  // of the range each and the middle one the remaining ninth, although the three are equally long
  // on screen.
  const float sv[] = {0.0f, q * 4.0f / 3.0f, q * 1.6666667f, 0.75f};
  for (int i = 0; i < 4; ++i)
  {
    ExpectAt(out[2 * i], 10.0f * i, 66, 0.0f, sv[i]);
    ExpectAt(out[2 * i + 1], 10.0f * i, 34, 1.0f, sv[i]);
  }
  EXPECT_NEAR(sv[2] - sv[1], 0.75f / 9.0f, 1e-4f);
}

TEST(RenderLines, ColouredBandGivesEachPointItsColourOnBothVertices)
{
  CVector2 points[kColoredPolylinePoints];
  Color32 colours[kColoredPolylinePoints];
  for (int i = 0; i < kColoredPolylinePoints; ++i)
  {
    points[i] = {5.0f * i, 7.0f};
    // The largest index, 23, adds at most 69 to a channel, so nothing carries into the next one
    // and each point has a colour of its own.
    colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
  }
  CVertex_VTC out[2 * kColoredPolylinePoints];
  ASSERT_EQ(BuildPolylineColored24(out, points, colours, 4.0f), 48);
  for (int i = 0; i < kColoredPolylinePoints; ++i)
  {
    SCOPED_TRACE(i);
    // The step is 1/23 rounded. The last point is expected at exactly 1 and not at the product, so
    // the image's end is met without a rounding error.
    float v = i == kColoredPolylinePoints - 1 ? 1.0f : i * 0.04347826f;
    const CVertex_VTC& a = out[2 * i];
    const CVertex_VTC& b = out[2 * i + 1];
    EXPECT_EQ(a.colour, colours[i]);
    EXPECT_EQ(b.colour, colours[i]);
    EXPECT_NEAR(a.x, 5.0f * i, kEps);
    EXPECT_NEAR(a.y, 9.0f, kEps);
    EXPECT_NEAR(b.y, 5.0f, kEps);
    EXPECT_EQ(a.u, 0.0f);
    EXPECT_EQ(b.u, 1.0f);
    EXPECT_FLOAT_EQ(a.v, v);
    EXPECT_FLOAT_EQ(b.v, v);
  }
}

TEST(RenderLines, ParallelPolylinesMoveThePointsTwentyPixelsEachWay)
{
  // The result is points and not vertices: two centre lines, which can be drawn as polylines of
  // their own.
  const CVector2 points[] = {{0, 0}, {10, 0}, {10, 10}};
  CVector2 first[kParallelPolylineMaxPoints], second[kParallelPolylineMaxPoints];
  ASSERT_EQ(BuildParallelPolylinePoints(points, 3, first, second), 3);
  const float s = 20.0f * std::sqrt(0.5f);
  // The first list holds p - 20N and the second p + 20N. At the corner N = (0.707, -0.707), so the
  // points move 14.14 along each axis; at the last point N = (1, 0) gives x = -10 and 30.
  const float expected[3][4] = {{0, 20, 0, -20}, {10 - s, s, 10 + s, -s}, {-10, 10, 30, 10}};
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(first[i].x, expected[i][0], kEps) << i;
    EXPECT_NEAR(first[i].y, expected[i][1], kEps) << i;
    EXPECT_NEAR(second[i].x, expected[i][2], kEps) << i;
    EXPECT_NEAR(second[i].y, expected[i][3], kEps) << i;
  }
  // More than the lists hold is cut, never written past them.
  std::vector<CVector2> many(40);
  for (int i = 0; i < 40; ++i)
    many[i] = {static_cast<float>(i), 0.0f};
  EXPECT_EQ(BuildParallelPolylinePoints(many.data(), 40, first, second), kParallelPolylineMaxPoints);
  // The points lie on a horizontal line, so the offset changes y alone and x still names the input
  // point it came from.
  EXPECT_NEAR(second[31].x, 31.0f, kEps);
}

// Too few points are refused once each, with their own position, and reserve
// nothing from the ring.
TEST(RenderLines, PolylinesOfFewerThanTwoPointsReportAndDrawNothing)
{
  using FDraw = void (*)(std::vector<CImageD3D*>&, const CVector2*, int);
  // One draw function and the report expected of it. The newline ends the expected text so that a
  // longer number beginning with the same digits does not match.
  struct CCase
  {
    const char* m_sName;
    FDraw m_pDraw;
    const char* m_sAssert;
  };
  // Static, so the lambda can use it without a capture and still convert to a function pointer.
  static const CIntPoint s_aInts[1] = {{1, 1}};
  const CCase cases[] = {
      {"Polyline", [](std::vector<CImageD3D*>& l, const CVector2* p, int n) { DrawPolyline(l, p, n, 2, CDrawParams()); },
       "Vantro/RenderHelpers:491\n"},
      {"PolylineInt", [](std::vector<CImageD3D*>& l, const CVector2*, int n) { DrawPolylineInt(l, s_aInts, n, 2, CDrawParams()); },
       "Vantro/RenderHelpers:518\n"},
      {"OneSided",
       [](std::vector<CImageD3D*>& l, const CVector2* p, int n) { DrawPolylineOneSided(l, p, n, 2, CDrawParams()); },
       "Vantro/RenderHelpers:545\n"},
      {"Textured",
       [](std::vector<CImageD3D*>& l, const CVector2* p, int n) { DrawPolylineTextured(l, p, n, 2, CDrawParams()); },
       "Vantro/RenderHelpers:627\n"},
      {"TexturedRange",
       [](std::vector<CImageD3D*>& l, const CVector2* p, int n) { DrawPolylineTexturedRange(l, p, n, 2, 1, 0, CDrawParams()); },
       "Vantro/RenderHelpers:717\n"},
  };
  const CVector2 one[1] = {{1, 1}};
  std::vector<CImageD3D*> scratch;
  for (const CCase& c : cases)
  {
    for (int count : {0, 1})
    {
      SCOPED_TRACE(testing::Message() << c.m_sName << " " << count);
      // Taken before the call; an unchanged count afterwards shows that the refusal came before
      // any vertex space was reserved.
      int allocations = g_Renderer.m_Stats.m_iVertexAllocations;
      testing::internal::CaptureStdout();
      c.m_pDraw(scratch, one, count);
      std::string out = testing::internal::GetCapturedStdout();
      size_t at = out.find(c.m_sAssert);
      EXPECT_NE(at, std::string::npos) << out;
      // Searches on from behind the first match, so a second report from the same call fails the
      // test.
      EXPECT_EQ(out.find("RenderHelpers", at + strlen(c.m_sAssert)), std::string::npos) << out;
      EXPECT_EQ(g_Renderer.m_Stats.m_iVertexAllocations, allocations);
    }
  }
}

// A fatal failure in SetUp keeps the test body from running without a renderer. TearDown checks
// that each pushed render target was popped again.
class RenderLinesDraw : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
  void TearDown() override { EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0); }
};

// Each primitive is one draw; what it covers matches the geometry above.
TEST_F(RenderLinesDraw, ThickAndDashedLinesCoverTheirPixels)
{
  constexpr uint32_t kBlack = 0xFF000000;
  constexpr uint32_t kRed = 0xFFFF0000;
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  // Larger than either line, so that pixels drawn beyond the ends or the width are caught.
  MakeTarget(target, 40, 16);

  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  int draws = g_Renderer.m_Stats.m_iDraws;
  // Width 4 about y = 8 covers rows 6 to 9, and the ends are not extended, so columns 3 to 29 are
  // filled.
  DrawThickLine(scratch, {3, 8}, {30, 8}, 4.0f, CDrawParams(DrawMode_Copy, kRed));
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, draws + 1);
  PopRenderTarget();
  ExpectRect(ReadPixels(target), 40, 3, 6, 30, 10, kRed, kBlack);

  // Two dashes over 32 px: step 20, dashes [0, 10) and [20, 30), no bridge between.
  PushRenderTarget(&target);
  // The target still holds the thick line and has to be cleared, or its pixels would fill the gap
  // between the dashes.
  ClearRenderTarget(kBlack);
  draws = g_Renderer.m_Stats.m_iDraws;
  DrawDashedLine(scratch, {0, 8}, {32, 8}, 2, 4.0f, CDrawParams(DrawMode_Copy, kRed));
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, draws + 1);
  PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(target);
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
  {
    for (int x = 0; x < 40; ++x)
    {
      // The step is 2.5 * 32 / 4 = 20 and a dash is half of that. A bridge in columns 10 to 19
      // would show that the joining triangles have area.
      bool in = y >= 6 && y < 10 && (x < 10 || (x >= 20 && x < 30));
      wrong += pixels[y * 40 + x] != (in ? kRed : kBlack);
    }
  }
  EXPECT_EQ(wrong, 0);
}
