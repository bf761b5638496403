// Triangle mesh editing: building from a strip, splitting, clipping,
// seam stitching and moving shared corners. Every operation must keep the
// winding of the triangles it cuts, cover the same area and carry texture
// coordinates along with the positions.

#include "Vantro/Extras/TriangleMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../GpuTestUtil.h"
#include "Vantro/Log.h"

namespace
{
// Texture coordinates are a linear map of the position, so every
// interpolated corner must keep u = x / 16 and v = y / 32.
CVertex_VT At(float x, float y, float z = 0.0f) { return {x, y, z, x / 16.0f, y / 32.0f}; }

CMeshTriangle Triangle(const CVertex_VT& a, const CVertex_VT& b, const CVertex_VT& c) { return {{a, b, c}}; }

// Half the cross product of two edges, seen in x and y only. The sign gives the winding: (0,0),
// (10,0), (0,10) yields 50, and swapping the last two corners yields -50. A flat triangle yields
// 0.
float SignedArea(const CMeshTriangle& t)
{
  const CVertex_VT& a = t.m_aCorners[0];
  const CVertex_VT& b = t.m_aCorners[1];
  const CVertex_VT& c = t.m_aCorners[2];
  return 0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

// Adds absolute areas, so triangles of opposite winding cannot cancel out. Winding therefore needs
// its own check, which ExpectWinding does.
float TotalArea(const CTriangleMesh& mesh)
{
  float area = 0.0f;
  for (const CMeshTriangle& t : mesh.m_lTriangles)
    area += std::fabs(SignedArea(t));
  return area;
}

// Every triangle turns the way of the source and has a real area.
void ExpectWinding(const CTriangleMesh& mesh, float sourceArea, const std::string& name)
{
  // The product is positive only when both signs agree, so a flat triangle fails as well as a
  // turned one. An empty mesh passes, which is why callers check the triangle count separately.
  for (size_t i = 0; i < mesh.m_lTriangles.size(); ++i)
    EXPECT_GT(SignedArea(mesh.m_lTriangles[i]) * sourceArea, 0.0f) << name << ": triangle " << i;
}

// The tolerance is a parameter because snapping moves a corner without changing its u and v. A
// move of 0.005 shifts y / 32 by about 0.00016, which is more than the default allows.
void ExpectTextureFollows(const CTriangleMesh& mesh, const std::string& name, float tolerance = 1e-5f)
{
  for (const CMeshTriangle& t : mesh.m_lTriangles)
  {
    for (const CVertex_VT& c : t.m_aCorners)
    {
      EXPECT_NEAR(c.u, c.x / 16.0f, tolerance) << name;
      EXPECT_NEAR(c.v, c.y / 32.0f, tolerance) << name;
    }
  }
}

// Compares bytes, so there is no tolerance at all, and even 0.0 and -0.0 count as different.
bool SameCorner(const CVertex_VT& a, const CVertex_VT& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Along reads the coordinate measured on the axis and Across the other one. For a seam at x = 8
// (axis 0), Along tells whether a corner is on the seam and Across where on it the corner lies.
float Along(const CVertex_VT& corner, int axis) { return axis == 0 ? corner.x : corner.y; }
float Across(const CVertex_VT& corner, int axis) { return axis == 0 ? corner.y : corner.x; }

std::string LogTail()
{
  char tail[4096];
  size_t n = LogTailCopy(tail, sizeof(tail));
  return std::string(tail, n);
}

// Looks for the mesh source's file name in the log, so a test must call LogTailClear first or an
// earlier message would count.
bool Asserted() { return LogTail().find("TriangleMesh.cpp:") != std::string::npos; }

class TriangleMeshBuild : public testing::Test
{
protected:
  // A fatal failure in SetUp keeps the test body from running, so no strip is created without a
  // renderer.
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
};
} // namespace

// Every three neighbouring indices form one candidate triangle, and candidates at odd positions
// swap their last two corners. A candidate that repeats an index is dropped but still counts as a
// position: in {0, 1, 0, 2} the first is skipped, and the second, (1, 0, 2), comes out as (1, 2,
// 0).
TEST_F(TriangleMeshBuild, StripTrianglesAlternateTheirWindingAndSkipJoins)
{
  struct CCase
  {
    const char* m_sName;
    int m_iVertices;
    std::vector<uint16_t> m_lIndices;
    // The expected corners as vertex numbers, in the exact order in which Build must store them.
    std::vector<std::vector<int>> m_lTriangles;
    bool m_bAsserts;
  };
  // The join in {0, 1, 1, 2, 3} drops two candidates, which leaves (1, 2, 3) at an even position
  // and unswapped. In "two pieces" the last candidate is the sixth, an odd position counted from
  // 0, so (3, 4, 5) becomes (3, 5, 4). A bad index drops its own triangle and keeps the good one
  // before it.
  const CCase cases[] = {
      {"two triangles", 4, {0, 1, 2, 3}, {{0, 1, 2}, {1, 3, 2}}, false},
      {"degenerate join", 4, {0, 1, 1, 2, 3}, {{1, 2, 3}}, false},
      {"first and third equal", 3, {0, 1, 0, 2}, {{1, 2, 0}}, false},
      {"two pieces", 7, {0, 1, 2, 2, 3, 3, 4, 5}, {{0, 1, 2}, {3, 5, 4}}, false},
      {"fewer than three indices", 3, {0, 1}, {}, false},
      {"index past the vertices", 3, {0, 1, 2, 5}, {{0, 1, 2}}, true},
      {"no indices", 3, {}, {}, true},
      {"no vertices", 0, {0, 1, 2}, {}, true},
  };
  // Each vertex differs from the others in x, y, u and v, so a wrong index cannot pass the byte
  // comparison below.
  std::vector<CVertex_VT> vertices;
  for (int i = 0; i < 7; ++i)
    vertices.push_back({static_cast<float>(i), static_cast<float>(i * i), 0.5f, 0.25f * i, 1.0f - 0.125f * i});

  for (const CCase& c : cases)
  {
    CRenderStrip_VT strip;
    strip.CreateVertices(vertices.data(), c.m_iVertices);
    strip.CreateIndices(c.m_lIndices.data(), static_cast<int>(c.m_lIndices.size()));
    CTriangleMesh mesh;
    // A leftover triangle shows that Build replaces the old contents, even in the rows where it
    // ends with nothing.
    mesh.m_lTriangles.push_back(Triangle(At(9, 9), At(9, 8), At(8, 9)));
    LogTailClear();
    mesh.Build(strip);
    EXPECT_EQ(Asserted(), c.m_bAsserts) << c.m_sName;
    ASSERT_EQ(mesh.m_lTriangles.size(), c.m_lTriangles.size()) << c.m_sName;
    for (size_t t = 0; t < c.m_lTriangles.size(); ++t)
    {
      for (int corner = 0; corner < 3; ++corner)
        EXPECT_TRUE(SameCorner(mesh.m_lTriangles[t].m_aCorners[corner], vertices[c.m_lTriangles[t][corner]]))
            << c.m_sName << ": triangle " << t << " corner " << corner;
    }
    // Corners must give a null pointer for an empty mesh, and only then.
    EXPECT_EQ(mesh.Corners() == nullptr, c.m_lTriangles.empty()) << c.m_sName;
  }
}

TEST(TriangleMesh, OffsetsMoveOneAxisOfEveryCorner)
{
  CTriangleMesh mesh;
  mesh.m_lTriangles = {Triangle(At(0, 0), At(1, 0), At(0, 1)), Triangle(At(4, 5, 2), At(6, 7), At(8, 9))};
  // The copy is the reference for the exact comparison. 2.5 and 4 are exact in binary, so the sums
  // here carry no rounding, and z, u and v must come through unchanged.
  const std::vector<CMeshTriangle> before = mesh.m_lTriangles;
  mesh.OffsetX(2.5f);
  mesh.OffsetY(-4.0f);
  for (size_t t = 0; t < before.size(); ++t)
  {
    for (int c = 0; c < 3; ++c)
    {
      CVertex_VT expected = before[t].m_aCorners[c];
      expected.x += 2.5f;
      expected.y -= 4.0f;
      EXPECT_TRUE(SameCorner(mesh.m_lTriangles[t].m_aCorners[c], expected)) << "triangle " << t << " corner " << c;
    }
  }
}

TEST(TriangleMesh, SplittingEndsWithNoEdgeLongerThanTheLength)
{
  struct CCase
  {
    const char* m_sName;
    CMeshTriangle m_Triangle;
    float m_fLength;
    // The exact count matters: splitting too often would also satisfy the length limit.
    size_t m_iTriangles;
  };
  // At length 6 the 10 x 10 triangle's longest edge goes from 14.14 to 10, to 7.07, to 5, doubling
  // the count each time: 1, 2, 4, 8. With legs of 6 only the hypotenuse of 8.49 is too long,
  // because an edge equal to the limit is not split.
  const CCase cases[] = {
      // The hypotenuse goes first: one split at (5, 5) is enough for 12.
      {"hypotenuse only", Triangle(At(0, 0), At(10, 0), At(0, 10)), 12.0f, 2},
      // Three rounds of halving the longest edge: eight triangles of 6.25.
      {"right triangle at 6", Triangle(At(0, 0), At(10, 0), At(0, 10)), 6.0f, 8},
      {"reversed winding", Triangle(At(0, 0), At(0, 10), At(10, 0)), 6.0f, 8},
      {"legs as long as the length stay", Triangle(At(0, 0), At(6, 0), At(0, 6)), 6.0f, 2},
      {"short enough", Triangle(At(0, 0), At(6, 0), At(0, 6)), 9.0f, 1},
  };
  for (const CCase& c : cases)
  {
    CTriangleMesh mesh;
    mesh.m_lTriangles.push_back(c.m_Triangle);
    // Kept with its sign, taken from the source: the size checks the total area and the sign
    // checks the winding of every piece.
    const float area = SignedArea(c.m_Triangle);
    EXPECT_TRUE(mesh.SplitLongEdges(c.m_fLength)) << c.m_sName;
    EXPECT_EQ(mesh.m_lTriangles.size(), c.m_iTriangles) << c.m_sName;
    EXPECT_NEAR(TotalArea(mesh), std::fabs(area), 1e-4f) << c.m_sName;
    ExpectWinding(mesh, area, c.m_sName);
    ExpectTextureFollows(mesh, c.m_sName);
    for (const CMeshTriangle& t : mesh.m_lTriangles)
    {
      for (int e = 0; e < 3; ++e)
      {
        const CVertex_VT& p = t.m_aCorners[e];
        // Edge e runs from corner e to the next one, and the remainder wraps edge 2 back to corner
        // 0.
        const CVertex_VT& q = t.m_aCorners[(e + 1) % 3];
        EXPECT_LE(std::hypot(p.x - q.x, p.y - q.y), c.m_fLength + 1e-4f) << c.m_sName;
      }
    }
  }

  // The first split halves the hypotenuse (edge 1-2) of the right triangle.
  CTriangleMesh mesh;
  mesh.m_lTriangles.push_back(Triangle(At(0, 0), At(10, 0), At(0, 10)));
  // The first half stays in slot 0 with the middle replacing corner 2. The second half starts at
  // the middle and goes on to (0, 10) and (0, 0), which keeps the source's winding.
  ASSERT_TRUE(mesh.SplitLongEdges(12.0f));
  EXPECT_TRUE(SameCorner(mesh.m_lTriangles[0].m_aCorners[2], At(5, 5)));
  EXPECT_TRUE(SameCorner(mesh.m_lTriangles[1].m_aCorners[0], At(5, 5)));
  EXPECT_TRUE(SameCorner(mesh.m_lTriangles[1].m_aCorners[1], At(0, 10)));
  EXPECT_TRUE(SameCorner(mesh.m_lTriangles[1].m_aCorners[2], At(0, 0)));
}

TEST(TriangleMesh, SplittingRefusesLengthsThatCanNeverBeReached)
{
  // Halving never brings an edge down to zero or below, and no comparison with NaN is ever true,
  // so the call must refuse these before it touches the mesh.
  const float lengths[] = {0.0f, -3.0f, NAN, -INFINITY};
  for (float length : lengths)
  {
    CTriangleMesh mesh;
    mesh.m_lTriangles = {Triangle(At(0, 0), At(10, 0), At(0, 10))};
    const std::vector<CMeshTriangle> before = mesh.m_lTriangles;
    LogTailClear();
    EXPECT_FALSE(mesh.SplitLongEdges(length)) << length;
    ASSERT_EQ(mesh.m_lTriangles.size(), 1u);
    EXPECT_EQ(std::memcmp(&mesh.m_lTriangles[0], &before[0], sizeof(CMeshTriangle)), 0) << length;
    std::string log = LogTail();
    EXPECT_NE(log.find("refused"), std::string::npos) << length;
    // A refusal is reported in the log and through the return value, but it must not raise an
    // assertion.
    EXPECT_FALSE(Asserted()) << length;
  }
}

TEST(TriangleMesh, SplittingLeavesEdgesOneFloatStepLongWhole)
{
  // At 1e7 floats are 1 apart: an x edge of one step has no middle, so the
  // walk must leave it whole instead of splitting it forever.
  const float x0 = 1.0e7f;
  // The next float after 10000000 is 10000001. Their middle, 10000000.5, cannot be stored and
  // rounds back onto an end.
  const float x1 = std::nextafter(x0, INFINITY);
  CTriangleMesh mesh;
  mesh.m_lTriangles = {Triangle({x0, 0, 0, 0, 0}, {x1, 0, 0, 1, 0}, {x0, 1, 0, 0, 1})};
  const float area = SignedArea(mesh.m_lTriangles[0]);
  EXPECT_TRUE(mesh.SplitLongEdges(0.25f));
  // The edges in y run from 0 to 1 and can be halved, so the stubborn x edge must not stop the
  // rest of the work.
  EXPECT_GT(mesh.m_lTriangles.size(), 1u);
  for (const CMeshTriangle& t : mesh.m_lTriangles)
  {
    // Middles rounded onto an end leave flat triangles, never turned ones.
    EXPECT_GE(SignedArea(t) * area, 0.0f);
    for (int e = 0; e < 3; ++e)
    {
      const CVertex_VT& p = t.m_aCorners[e];
      const CVertex_VT& q = t.m_aCorners[(e + 1) % 3];
      // Edges within the limit need no excuse. A longer one is accepted only if its middle,
      // rounded to float, falls on one of its ends in both x and y.
      if (std::hypot(p.x - q.x, p.y - q.y) <= 0.25f)
        continue;
      float middleX = (q.x - p.x) * 0.5f + p.x;
      float middleY = (q.y - p.y) * 0.5f + p.y;
      EXPECT_TRUE((middleX == p.x && middleY == p.y) || (middleX == q.x && middleY == q.y)) << "a long edge with a middle";
    }
  }
}

TEST(TriangleMesh, ClippingKeepsThePartOnTheKeptSide)
{
  struct CCase
  {
    const char* m_sName;
    CMeshTriangle m_Triangle;
    // Sides 0 and 2 cut on y and keep the part above or below the value; sides 3 and 1 do the same
    // on x.
    int m_iSide;
    float m_fValue;
    size_t m_iTriangles;
    float m_fArea;
    bool m_bWhole; // the triangle comes back unchanged
  };
  // Cutting one corner off leaves a quad, stored as two triangles: 50 - 12.5 = 37.5. If a kept
  // corner lies on the line, one of those two would be flat, so only one remains. Corners 0.00001
  // past the line do not cause a cut, and a remaining tip only 0.0002 high is dropped altogether.
  const CCase cases[] = {
      {"one corner off gives two", Triangle(At(0, 0), At(10, 10), At(0, 10)), 0, 5.0f, 2, 37.5f, false},
      {"two corners off give one", Triangle(At(0, 0), At(10, 0), At(0, 10)), 0, 5.0f, 1, 12.5f, false},
      {"corner on the line stays whole", Triangle(At(0, 5), At(10, 10), At(0, 10)), 0, 5.0f, 1, 25.0f, true},
      {"kept corner on the line", Triangle(At(0, 0), At(0, 10), At(-10, 5)), 0, 5.0f, 1, 25.0f, false},
      {"kept corner at the crossing vanishes", Triangle(At(0, 0), At(10, 4), At(0, 5.0002f)), 0, 5.0f, 0, 0.0f, false},
      {"removed corner at the line stays whole", Triangle(At(0, 4.99999f), At(10, 10), At(0, 10)), 0, 5.0f, 1, 25.00005f, true},
      {"removed corners at the line stay whole", Triangle(At(0, 4.99999f), At(10, 4.99999f), At(0, 10)), 0, 5.0f, 1, 25.00005f, true},
      {"all corners off", Triangle(At(0, 0), At(10, 0), At(0, 10)), 0, 20.0f, 0, 0.0f, false},
      {"no corner off", Triangle(At(0, 0), At(10, 0), At(0, 10)), 2, 20.0f, 1, 50.0f, true},
      {"side 1 keeps x below", Triangle(At(0, 0), At(10, 0), At(0, 10)), 1, 5.0f, 2, 37.5f, false},
      {"side 2 keeps y below", Triangle(At(0, 0), At(10, 0), At(0, 10)), 2, 5.0f, 2, 37.5f, false},
      {"side 3 keeps x above", Triangle(At(0, 0), At(10, 0), At(0, 10)), 3, 5.0f, 1, 12.5f, false},
  };
  // Every corner order: the three rotations keep the winding, the mirrored
  // ones reverse it. Together they reach every kept/removed slot pattern.
  const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  // All rows run through all six corner orders, so the result cannot depend on which slot holds
  // the removed corner.
  for (const CCase& c : cases)
  {
    for (const auto& order : orders)
    {
      std::string name = std::string(c.m_sName) + " order " + std::to_string(order[0]) + std::to_string(order[1]) +
                         std::to_string(order[2]);
      CMeshTriangle source =
          Triangle(c.m_Triangle.m_aCorners[order[0]], c.m_Triangle.m_aCorners[order[1]], c.m_Triangle.m_aCorners[order[2]]);
      CTriangleMesh mesh;
      mesh.m_lTriangles.push_back(source);
      mesh.ClipToHalfPlane(c.m_fValue, c.m_iSide);
      ASSERT_EQ(mesh.m_lTriangles.size(), c.m_iTriangles) << name;
      // Whole triangles must come back byte for byte, without recomputed corners. Each such row
      // expects one triangle, so index 0 exists after the ASSERT above.
      if (c.m_bWhole)
      {
        EXPECT_EQ(std::memcmp(&mesh.m_lTriangles[0], &source, sizeof(source)), 0) << name;
      }
      EXPECT_NEAR(TotalArea(mesh), c.m_fArea, 1e-3f) << name;
      // The sign comes from this order's own source, because the mirrored orders turn the other
      // way.
      ExpectWinding(mesh, SignedArea(source), name);
      ExpectTextureFollows(mesh, name);
      const int axis = (c.m_iSide == 0 || c.m_iSide == 2) ? 1 : 0;
      const bool bAbove = c.m_iSide == 0 || c.m_iSide == 3;
      for (const CMeshTriangle& t : mesh.m_lTriangles)
      {
        for (const CVertex_VT& corner : t.m_aCorners)
        {
          // Positive when the corner lies past the line on the removed side. The allowance of 1e-4
          // covers the rows whose corners stay 0.00001 over it.
          float beyond = bAbove ? c.m_fValue - Along(corner, axis) : Along(corner, axis) - c.m_fValue;
          EXPECT_LE(beyond, 1e-4f) << name;
        }
      }
    }
  }
}

TEST(TriangleMesh, ClippingKeepsTheOrderOfTheTriangles)
{
  // A 10 x 10 square of two triangles, cut through the middle.
  CTriangleMesh mesh;
  mesh.m_lTriangles = {Triangle(At(0, 0), At(10, 0), At(0, 10)), Triangle(At(10, 0), At(10, 10), At(0, 10))};
  // Side 2 keeps y below 5. The first triangle loses one corner and becomes two parts, the second
  // loses two corners and stays one, which makes three.
  mesh.ClipToHalfPlane(5.0f, 2);
  ASSERT_EQ(mesh.m_lTriangles.size(), 3u);
  EXPECT_NEAR(TotalArea(mesh), 50.0f, 1e-4f);
  // The first triangle's two parts come first, both touching the origin side.
  EXPECT_NEAR(std::fabs(SignedArea(mesh.m_lTriangles[0])) + std::fabs(SignedArea(mesh.m_lTriangles[1])), 37.5f, 1e-4f);
  // The second triangle's remainder has 12.5 of its 50, and it must come after both parts of the
  // first.
  EXPECT_NEAR(std::fabs(SignedArea(mesh.m_lTriangles[2])), 12.5f, 1e-4f);
  ExpectWinding(mesh, 1.0f, "square");
}

TEST(TriangleMesh, SeamEdgesAreTheEdgesWithBothEndsOnTheSeam)
{
  struct CCase
  {
    const char* m_sName;
    // Each corner's position on the axis. The other coordinate is the corner's number, so corners
    // never coincide, even when all three lie on the seam.
    float m_aAlong[3];
    int m_iAxis;
    int m_iEdge; // -1: none
  };
  // Edge 2 joins corners 2 and 0. A corner 0.009 off the seam still counts and one 0.02 off does
  // not. A triangle with all three corners on the seam is flat and gives no edge.
  const CCase cases[] = {
      {"corners 0 and 1", {8, 8, 0}, 0, 0},
      {"corners 1 and 2", {0, 8, 8}, 0, 1},
      {"corners 0 and 2", {8, 0, 8}, 0, 2},
      {"one corner", {8, 0, 0}, 0, -1},
      {"all corners", {8, 8, 8}, 0, -1},
      {"within the tolerance", {8.009f, 7.991f, 0}, 0, 0},
      {"past the tolerance", {8.02f, 8, 0}, 0, -1},
      {"axis y", {0, 8, 8}, 1, 1},
  };
  for (const CCase& c : cases)
  {
    CTriangleMesh mesh;
    // A triangle off the seam in front shifts the triangle index.
    mesh.m_lTriangles.push_back(Triangle(At(0, 0), At(1, 0), At(0, 1)));
    CMeshTriangle t;
    for (int i = 0; i < 3; ++i)
      t.m_aCorners[i] = c.m_iAxis == 0 ? At(c.m_aAlong[i], static_cast<float>(i)) : At(static_cast<float>(i), c.m_aAlong[i]);
    mesh.m_lTriangles.push_back(t);
    // The made-up entry must be gone afterwards: FindSeamEdges replaces the list and does not add
    // to it.
    std::vector<CSeamEdge> edges = {{7, 7}};
    mesh.FindSeamEdges(c.m_iAxis, edges);
    if (c.m_iEdge < 0)
    {
      EXPECT_TRUE(edges.empty()) << c.m_sName;
      continue;
    }
    ASSERT_EQ(edges.size(), 1u) << c.m_sName;
    EXPECT_EQ(edges[0].m_iTriangle, 1) << c.m_sName;
    EXPECT_EQ(edges[0].m_iEdge, c.m_iEdge) << c.m_sName;
  }
}

TEST(TriangleMesh, SplitEdgeCutsOneTriangleInTwoAtThePoint)
{
  const CVertex_VT corners[3] = {At(0, 0), At(12, 0), At(0, 8)};
  // Each edge is split in turn. Edge 0 runs from (0, 0) to (12, 0), so a fraction of 0.25 puts the
  // new corner at (3, 0).
  for (int e = 0; e < 3; ++e)
  {
    CTriangleMesh mesh;
    mesh.m_lTriangles = {Triangle(At(20, 20), At(21, 20), At(20, 21)), Triangle(corners[0], corners[1], corners[2])};
    const CVertex_VT& r = corners[e];
    const CVertex_VT& s = corners[(e + 1) % 3];
    // The corner opposite the split edge, which both halves share.
    const CVertex_VT& q = corners[(e + 2) % 3];
    // The point's position is taken as given; u and v come from the fraction.
    const CVertex_VT point = {(s.x - r.x) * 0.25f + r.x, (s.y - r.y) * 0.25f + r.y, 0.0f, 99.0f, 99.0f};
    std::vector<CSeamEdge> edges = {{0, 1}, {1, e}};
    // The edge passed in is an element of the list that the call also rewrites and extends, so the
    // result must not depend on that entry staying as it was.
    mesh.SplitEdge(edges[1], point, 0.25f, edges);
    ASSERT_EQ(mesh.m_lTriangles.size(), 3u) << "edge " << e;
    // The expected corner has u and v that fit its position. Had the call copied them from the
    // given point, they would be 99.
    const CVertex_VT n = At(point.x, point.y);
    // Both halves put their part of the split edge first, from r to n and from n to s, so each of
    // them has it as edge 0.
    const CVertex_VT expected[2][3] = {{r, n, q}, {n, s, q}};
    for (int t = 0; t < 2; ++t)
    {
      for (int c = 0; c < 3; ++c)
      {
        const CVertex_VT& got = mesh.m_lTriangles[1 + t].m_aCorners[c];
        EXPECT_NEAR(got.x, expected[t][c].x, 1e-5f) << "edge " << e;
        EXPECT_NEAR(got.y, expected[t][c].y, 1e-5f) << "edge " << e;
        EXPECT_NEAR(got.u, expected[t][c].u, 1e-5f) << "edge " << e;
        EXPECT_NEAR(got.v, expected[t][c].v, 1e-5f) << "edge " << e;
      }
      EXPECT_GT(SignedArea(mesh.m_lTriangles[1 + t]), 0.0f) << "edge " << e;
    }
    // The unrelated entry stays, the split edge's entry now names the first half, and an entry for
    // the second half is appended.
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_EQ(edges[0].m_iTriangle, 0);
    EXPECT_EQ(edges[0].m_iEdge, 1);
    EXPECT_EQ(edges[1].m_iTriangle, 1);
    EXPECT_EQ(edges[1].m_iEdge, 0);
    EXPECT_EQ(edges[2].m_iTriangle, 2);
    EXPECT_EQ(edges[2].m_iEdge, 0);
  }
}

namespace
{
// A tile fanned from an apex to its border at the seam coordinate, on one
// side of the seam. axis 0: the border runs along y at x = 8.
CTriangleMesh SeamFan(const std::vector<float>& border, int axis, bool bBeyond)
{
  // The apex lies 8 away from the seam on either side, so a fan's area is 4 times its border's
  // length: a border from 0 to 20 gives 80.
  const float apexAcross = bBeyond ? 16.0f : 0.0f;
  const float apexAlong = 0.5f * (border.front() + border.back());
  // Here along means the position on the seam line, which is the value the Across helper reads
  // back.
  auto point = [axis](float along, float across) { return axis == 0 ? At(across, along) : At(along, across); };
  CTriangleMesh mesh;
  for (size_t i = 0; i + 1 < border.size(); ++i)
  {
    CVertex_VT apex = point(apexAlong, apexAcross);
    CVertex_VT low = point(border[i], kSeamCoordinate);
    CVertex_VT high = point(border[i + 1], kSeamCoordinate);
    // Swapping low and high beyond the seam makes both fans turn the same way for a given axis.
    // Without the swap the far side would be mirrored.
    mesh.m_lTriangles.push_back(bBeyond ? Triangle(apex, high, low) : Triangle(apex, low, high));
  }
  return mesh;
}

// The seam edges as sorted (low, high) pairs of their coordinate along the seam.
std::vector<std::pair<float, float>> SeamSpans(const CTriangleMesh& mesh, int axis)
{
  std::vector<CSeamEdge> edges;
  mesh.FindSeamEdges(axis, edges);
  std::vector<std::pair<float, float>> spans;
  for (const CSeamEdge& e : edges)
  {
    const CMeshTriangle& t = mesh.m_lTriangles[e.m_iTriangle];
    float a = Across(t.m_aCorners[e.m_iEdge], axis);
    float b = Across(t.m_aCorners[(e.m_iEdge + 1) % 3], axis);
    // Lower end first, because the tiles on the two sides run through a shared edge in opposite
    // directions.
    spans.push_back({std::min(a, b), std::max(a, b)});
  }
  // Splitting may store the triangles in another order than their place on the seam, so the spans
  // are sorted before they are compared.
  std::sort(spans.begin(), spans.end());
  return spans;
}

std::vector<std::pair<float, float>> SpansOf(const std::vector<float>& points)
{
  std::vector<std::pair<float, float>> spans;
  // The points {0, 10, 20} give the spans (0, 10) and (10, 20), and fewer than two points give
  // none.
  for (size_t i = 0; i + 1 < points.size(); ++i)
    spans.push_back({points[i], points[i + 1]});
  return spans;
}
} // namespace

TEST(TriangleMesh, StitchedSeamsShareEveryCorner)
{
  struct CCase
  {
    const char* m_sName;
    std::vector<float> m_lOwn;
    std::vector<float> m_lOther;
    std::vector<float> m_lShared;
  };
  // Each side gains the corners that only the other has, so {0, 5, 20} and {0, 10, 20} both end as
  // {0, 5, 10, 20}. Corners 0.005 apart are merged without a new one, and this mesh takes the
  // other's position, whichever of the two is larger.
  const CCase cases[] = {
      {"other gains the middle", {0, 10, 20}, {0, 20}, {0, 10, 20}},
      {"own gains the middle", {0, 20}, {0, 10, 20}, {0, 10, 20}},
      {"interleaved", {0, 5, 20}, {0, 10, 20}, {0, 5, 10, 20}},
      {"several on one edge", {0, 20}, {0, 5, 10, 15, 20}, {0, 5, 10, 15, 20}},
      {"near corner snaps to the other", {0, 10, 20}, {0, 10.005f, 20}, {0, 10.005f, 20}},
      {"near corner snaps back", {0, 10.005f, 20}, {0, 10, 20}, {0, 10, 20}},
  };
  for (int axis = 0; axis < 2; ++axis)
  {
    for (const CCase& c : cases)
    {
      std::string name = std::string(c.m_sName) + (axis == 0 ? " on x" : " on y");
      CTriangleMesh own = SeamFan(c.m_lOwn, axis, false);
      CTriangleMesh other = SeamFan(c.m_lOther, axis, true);
      // Areas and winding are recorded first, because StitchSeam changes both meshes.
      const float ownArea = TotalArea(own);
      const float otherArea = TotalArea(other);
      const float ownSign = SignedArea(own.m_lTriangles[0]);
      const float otherSign = SignedArea(other.m_lTriangles[0]);
      own.StitchSeam(other, axis);

      const std::vector<std::pair<float, float>> shared = SpansOf(c.m_lShared);
      // Compared without tolerance: corners that differ by the smallest step would still leave a
      // crack between the tiles.
      EXPECT_EQ(SeamSpans(own, axis), shared) << name;
      EXPECT_EQ(SeamSpans(other, axis), shared) << name;
      // Each triangle of a fan has one border span, so n shared points mean n - 1 triangles. More
      // would mean a needless split or a sliver left by snapping.
      EXPECT_EQ(own.m_lTriangles.size(), c.m_lShared.size() - 1) << name;
      EXPECT_EQ(other.m_lTriangles.size(), c.m_lShared.size() - 1) << name;
      EXPECT_NEAR(TotalArea(own), ownArea, 0.01f) << name;
      EXPECT_NEAR(TotalArea(other), otherArea, 0.01f) << name;
      ExpectWinding(own, ownSign, name);
      ExpectWinding(other, otherSign, name);
      // Snapped corners keep their texture coordinate.
      ExpectTextureFollows(own, name, 1e-3f);
      ExpectTextureFollows(other, name, 1e-3f);
    }
  }
}

TEST(TriangleMesh, StitchingAfterAnOffsetJoinsNeighbourTiles)
{
  // Both tiles built in their own space 0..8; the right one moved by the pitch.
  CTriangleMesh left = SeamFan({0, 4, 8}, 0, false);
  CTriangleMesh right;
  right.m_lTriangles = {Triangle(At(0, 0), At(8, 0), At(0, 8)), Triangle(At(8, 0), At(8, 8), At(0, 8))};
  // Moves the tile from 0..8 to 8..16, which brings its left edge onto the seam at x = 8.
  right.OffsetX(8.0f);
  // OffsetX leaves u alone, so it is set again from the new x. Otherwise the texture check at the
  // end would fail for a reason unrelated to stitching.
  for (CMeshTriangle& t : right.m_lTriangles)
  {
    for (CVertex_VT& c : t.m_aCorners)
      c.u = c.x / 16.0f;
  }
  left.StitchSeam(right, 0);
  EXPECT_EQ(SeamSpans(left, 0), SpansOf({0, 4, 8}));
  EXPECT_EQ(SeamSpans(right, 0), SpansOf({0, 4, 8}));
  // Only the triangle with the edge on the seam is split, at y = 4, so two become three and the
  // area stays 8 x 8 = 64.
  EXPECT_EQ(right.m_lTriangles.size(), 3u);
  EXPECT_NEAR(TotalArea(right), 64.0f, 1e-4f);
  ExpectWinding(right, 1.0f, "right tile");
  ExpectTextureFollows(right, "right tile");
}

TEST(TriangleMesh, MoveVertexMovesEveryCopyOfThePosition)
{
  for (int source = 0; source < 3; ++source)
  {
    CTriangleMesh mesh;
    // The position (5, 5, 0) appears once in each of the first three triangles, at a different
    // corner each time. The fourth has (5, 5, 1), which must stay because its depth differs.
    mesh.m_lTriangles = {Triangle(At(5, 5), At(0, 0), At(9, 0)), Triangle(At(0, 9), At(5, 5), At(0, 0)),
                         Triangle(At(9, 9), At(9, 0), At(5, 5)), Triangle(At(5, 5, 1), At(1, 1), At(2, 2))};
    const std::vector<CMeshTriangle> before = mesh.m_lTriangles;
    // The position is taken from a corner of the mesh itself, which the move changes.
    mesh.MoveVertex(mesh.m_lTriangles[source].m_aCorners[source], {6, 7, 0.5f, 42, 42});
    for (size_t t = 0; t < before.size(); ++t)
    {
      for (int c = 0; c < 3; ++c)
      {
        CVertex_VT expected = before[t].m_aCorners[c];
        // The copies sit on the diagonal, corner t of triangle t. Only x, y and z change there:
        // the 42s passed as u and v must not appear anywhere.
        if (t < 3 && c == static_cast<int>(t))
        {
          expected.x = 6;
          expected.y = 7;
          expected.z = 0.5f;
        }
        EXPECT_TRUE(SameCorner(mesh.m_lTriangles[t].m_aCorners[c], expected))
            << "from copy " << source << ": triangle " << t << " corner " << c;
      }
    }
  }
}

TEST(TriangleMesh, WeldingMergesCornersCloserThanTheSquaredDistanceAndDropsCollapsedTriangles)
{
  CTriangleMesh mesh;
  // A quad of two triangles whose shared corners are 3 pixels apart, and a
  // sliver whose far corner is 2 pixels from its base.
  mesh.m_lTriangles = {Triangle(At(0, 0), At(100, 0), At(0, 100)), Triangle(At(103, 0), At(100, 100), At(0, 103)),
                       Triangle(At(200, 0), At(300, 0), At(301, 2))};
  mesh.WeldVertices(100.0f); // squared: within 10 pixels
  // The sliver's corners (300, 0) and (301, 2) have a squared distance of 1 + 4 = 5, well below
  // 100. They become one, and a triangle with two equal corners is removed.
  ASSERT_EQ(mesh.TriangleCount(), 2) << "the sliver collapsed";
  // Its corner at (103, 0) has a squared distance of 9 to (100, 0), which an earlier triangle
  // uses, so the later corner is the one that moves.
  const CMeshTriangle& second = mesh.m_lTriangles[1];
  EXPECT_EQ(second.m_aCorners[0].x, 100.0f) << "took the earlier corner's position";
  EXPECT_EQ(second.m_aCorners[2].y, 100.0f);
  EXPECT_FLOAT_EQ(second.m_aCorners[0].u, 103.0f / 16.0f) << "texture coordinates stay";
  EXPECT_EQ(second.m_aCorners[1].x, 100.0f) << "a corner 100 away stays";
  EXPECT_EQ(second.m_aCorners[1].y, 100.0f);

  // 11 pixels apart: 121 is not below 100.
  CTriangleMesh apart;
  apart.m_lTriangles = {Triangle(At(0, 0), At(11, 0), At(0, 50))};
  apart.WeldVertices(100.0f);
  ASSERT_EQ(apart.TriangleCount(), 1);
  EXPECT_EQ(apart.m_lTriangles[0].m_aCorners[1].x, 11.0f);
}

TEST(TriangleMesh, WeldVerticesMergesCornersCloserThanTheDistance)
{
  struct
  {
    const char* what;
    // Compared with the squared distance to (10, 0): (12, 2) gives 4 + 4 = 8, which is below 16
    // but not below 4, and (13, 4) gives 9 + 16 = 25, which is not below 25. In the depth row the
    // corners match in x and y, so only z keeps them apart.
    float distance;      // squared
    CVertex_VT near;     // the second triangle's first corner, beside (10, 0)
    bool welded;
  } cases[] = {
    {"inside the distance: welded onto the first position", 16.0f, At(12.0f, 2.0f), true},
    {"exactly at the distance: kept (closer than, not as close as)", 25.0f, At(13.0f, 4.0f), false},
    {"beyond the distance: kept", 4.0f, At(12.0f, 2.0f), false},
    {"another depth counts too", 9.0f, At(10.0f, 0.0f, 4.0f), false},
    {"a distance of 0 welds nothing, not even equal positions' neighbours", 0.0f, At(10.0f, 0.5f), false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    CTriangleMesh mesh;
    // Two triangles start at the tested corner, so both copies have to land on the same position.
    // The remaining corners are far enough away that no row collapses a triangle, and the indices
    // below stay valid.
    mesh.m_lTriangles = {Triangle(At(0, 0), At(10, 0), At(0, 10)), Triangle(c.near, At(30, 0), At(30, 30)),
                         Triangle(c.near, At(30, 30), At(12, 30))};
    mesh.WeldVertices(c.distance);
    const CVertex_VT& a = mesh.m_lTriangles[1].m_aCorners[0];
    const CVertex_VT& b = mesh.m_lTriangles[2].m_aCorners[0];
    const CVertex_VT expected = c.welded ? At(10, 0) : c.near;
    for (const CVertex_VT* corner : {&a, &b})
    {
      EXPECT_FLOAT_EQ(corner->x, expected.x);
      EXPECT_FLOAT_EQ(corner->y, expected.y);
      EXPECT_FLOAT_EQ(corner->z, expected.z);
      // Texture coordinates stay with their corner.
      EXPECT_FLOAT_EQ(corner->u, c.near.u);
      EXPECT_FLOAT_EQ(corner->v, c.near.v);
    }
    // The first user of a position keeps it.
    EXPECT_FLOAT_EQ(mesh.m_lTriangles[0].m_aCorners[1].x, 10.0f);
    // A corner with no neighbour within the distance keeps its place.
    EXPECT_FLOAT_EQ(mesh.m_lTriangles[1].m_aCorners[1].x, 30.0f);
  }
}

TEST(TriangleMesh, WeldVerticesJoinsTheCornersOfNeighbouringQuads)
{
  // Two quads whose shared edge drifted apart by a fraction of a pixel.
  CTriangleMesh mesh;
  mesh.m_lTriangles = {Triangle(At(0, 0), At(16, 0), At(0, 16)), Triangle(At(16, 0), At(16, 16), At(0, 16)),
                       Triangle(At(16.2f, 0.1f), At(32, 0), At(16.1f, 16.2f)),
                       Triangle(At(32, 0), At(32, 16), At(16.1f, 16.2f))};
  // The drifted corners are off by (0.2, 0.1) and (0.1, 0.2), a squared distance of about 0.05
  // each, far below 1.
  mesh.WeldVertices(1.0f);
  // Collects each distinct position once by exact comparison, so corners that are merely close
  // still count separately.
  std::vector<std::pair<float, float>> positions;
  for (const CMeshTriangle& t : mesh.m_lTriangles)
    for (const CVertex_VT& c : t.m_aCorners)
      if (std::find(positions.begin(), positions.end(), std::make_pair(c.x, c.y)) == positions.end())
        positions.emplace_back(c.x, c.y);
  // Two quads side by side have six corners. Without the weld the shared edge would count twice
  // and give eight.
  EXPECT_EQ(positions.size(), 6u);
  EXPECT_FLOAT_EQ(mesh.m_lTriangles[2].m_aCorners[0].x, 16.0f);
  EXPECT_FLOAT_EQ(mesh.m_lTriangles[3].m_aCorners[2].y, 16.0f);
}
