/*
 * Checks the polygon packer from outline to written sheet: pictures are painted in memory, traced
 * into hulls or outlines, triangulated, packed, and finally run through the whole tool with its
 * JSON and PNG read back. The helpers in the unnamed namespace build the inputs and measure a mesh
 * independently of the packer, by clipping its triangles against single pixels and adding up the
 * covered area. Coordinates are pixel corners with y pointing down, so pixel (2, 1) spans the
 * corners (2, 1) to (3, 2) and a clockwise triangle has a positive cross product. Mesh tests trace
 * first and triangulate second, while run tests save PNG inputs, call RunPacker and compare sheet
 * texels with the source picture. Random input comes from fixed seeds, so a failing round can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "tools/lib/PolygonPacker.h"

using namespace PolygonPacker;

namespace
{
// One pixel to make visible. The alpha defaults to opaque, so {2, 1} paints a solid pixel and {0,
// 0, 2} one with alpha 2.
struct CPaint
{
  int m_iX;
  int m_iY;
  uint8_t m_uAlpha = 255;
};

// A picture whose pixels each have their own colour, visible where painted.
CPicture MakePicture(int width, int height, const std::vector<CPaint>& paints, int seed = 0)
{
  CPicture picture;
  picture.Create(width, height);
  for (int y = 0; y < height; ++y)
  {
    // Colour is written for unpainted pixels too, so a test can tell whether a texel came from the
    // right place even where alpha is 0. The casts wrap at 256: with seed 0, x = 40 gives 280,
    // stored as 24.
    for (int x = 0; x < width; ++x)
    {
      uint8_t* p = picture.Pixel(x, y);
      p[0] = static_cast<uint8_t>(x * 7 + seed);
      p[1] = static_cast<uint8_t>(y * 13 + seed);
      p[2] = static_cast<uint8_t>(x * y + 3 * seed);
    }
  }
  // Only painted pixels get an alpha here; the rest keep what Create left, which the tests expect
  // to be transparent. Positions must lie inside the picture, and a later paint of the same pixel
  // wins.
  for (const CPaint& paint : paints)
    picture.Pixel(paint.m_iX, paint.m_iY)[3] = paint.m_uAlpha;
  return picture;
}

// Paints each pixel with the default alpha of 255 and leaves the colours to MakePicture, so equal
// sizes and seeds give equal pictures.
CPicture MakeOpaque(int width, int height, int seed = 0)
{
  std::vector<CPaint> all;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      all.push_back({x, y});
  return MakePicture(width, height, all, seed);
}

// Cross product of the edges a-b and a-c, which is twice the signed area of the triangle. With y
// down it is positive for clockwise corners: (0, 0), (1, 0), (1, 1) gives 1 * 1 - 0 * 1 = 1. The
// products are taken in 64 bits so that large coordinates do not overflow.
int64_t Cross2(const CPoint& a, const CPoint& b, const CPoint& c)
{
  return static_cast<int64_t>(b.m_iX - a.m_iX) * (c.m_iY - a.m_iY) - static_cast<int64_t>(b.m_iY - a.m_iY) * (c.m_iX - a.m_iX);
}

// Twice the area of a polygon in the winding of the triangles.
int64_t DoubleArea(const std::vector<CPoint>& polygon)
{
  // Sums a fan from the first corner. The unit square (2, 1), (3, 1), (3, 2), (2, 2) gives 1 + 1 =
  // 2, twice its area of 1; fewer than three corners give 0. Staying with doubled areas keeps the
  // sum a whole number.
  int64_t sum = 0;
  for (size_t i = 1; i + 1 < polygon.size(); ++i)
    sum += Cross2(polygon[0], polygon[i], polygon[i + 1]);
  return sum;
}

// Reads a JSON list of [x, y] pairs, the form in which the data file holds both "vertices" and
// "verticesUV". Each entry must be an array of at least two integers.
std::vector<CPoint> Points(const rapidjson::Value& array)
{
  std::vector<CPoint> out;
  for (const auto& p : array.GetArray())
    out.push_back({p[0].GetInt(), p[1].GetInt()});
  return out;
}

// What one run of the packer left behind. The JSON document stays null unless the run succeeded,
// so tests check m_bOk before reading from it.
struct CRunResult
{
  bool m_bOk = false;
  std::string m_sError;
  rapidjson::Document m_Json;
};

// Parses the arguments, runs the packer and loads its data file. The result is an output parameter
// because gtest's ASSERT macros need a function that returns void.
void RunPacker(const std::vector<std::string>& args, CRunResult& result)
{
  // The first entry stands for the program name, as in a real argv. The pointers borrow from the
  // strings in args, which outlive the calls below.
  std::vector<const char*> argv = {"texture_packer"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  COptions options;
  // A failed ASSERT leaves only this function, not the calling test. In that case m_bOk is still
  // false, so a caller that asserts on it stops as well.
  ASSERT_EQ(ParseArguments(static_cast<int>(argv.size()), argv.data(), options, result.m_sError), kExitOk) << result.m_sError;
  result.m_bOk = Run(options, result.m_sError);
  if (result.m_bOk)
  {
    // The data file is read only after success, since a failed run is expected to write none.
    const std::string text = CTestWorkingDir::Get(options.m_sData);
    ASSERT_TRUE(JsonParseText(result.m_Json, text.c_str(), text.size())) << text;
  }
}

// A complete, valid command line with the input last as the one positional argument. The maximum
// width can be replaced, which is how the failure cases force a sheet that does not fit.
std::vector<std::string> PackerArgs(const std::string& data, const std::string& input, const std::string& maxWidth = "16384")
{
  return {"--format",    "json-array", "--data",      data,   "--max-width", maxWidth, "--max-height", "16384",
          "--algorithm", "Polygon",    "--pack-mode", "Best", "--trim-mode", "Polygon", input};
}

// Writes an input picture and records a test failure if that does not work. The folder must
// already exist, so tests create their directories first.
void Save(const std::string& path, const CPicture& picture)
{
  std::string error;
  ASSERT_TRUE(WritePng(path, picture, error)) << error;
}

// The loaded sheet's texel as R, G, B, A.
std::vector<int> SheetTexel(const CImageBase& sheet, int x, int y)
{
  // Rows are m_iTextureWidth texels apart, not m_iWidth, so the stride must come from the texture
  // size. The loaded bytes are in blue, green, red, alpha order, hence the swap of p[2] and p[0]
  // to match SourceTexel.
  const uint8_t* p = sheet.m_Pixels.Data() + (static_cast<size_t>(y) * sheet.m_iTextureWidth + x) * 4;
  return {p[2], p[1], p[0], p[3]};
}

// The source pixel in the same R, G, B, A order as SheetTexel, so the two vectors can be compared
// directly.
std::vector<int> SourceTexel(const CPicture& picture, int x, int y)
{
  const uint8_t* p = picture.Pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Area of the triangle inside the pixel square (x, y), by clipping the
// triangle to the square's four sides.
double AreaInPixel(const CPoint& a, const CPoint& b, const CPoint& c, int x, int y)
{
  std::vector<std::pair<double, double>> poly = {{a.m_iX, a.m_iY}, {b.m_iX, b.m_iY}, {c.m_iX, c.m_iY}};
  const double bounds[4] = {static_cast<double>(x), static_cast<double>(x + 1), static_cast<double>(y), static_cast<double>(y + 1)};
  // Each pass cuts the polygon left by the one before against the next side: left, right, top,
  // bottom. Once nothing is left the remaining sides are skipped and the area below comes out as
  // 0.
  for (int side = 0; side < 4 && !poly.empty(); ++side)
  {
    // The comparisons include the boundary, so a corner lying exactly on a side is kept as it is
    // and needs no cut.
    auto inside = [&](const std::pair<double, double>& p) {
      switch (side)
      {
      case 0: return p.first >= bounds[0];
      case 1: return p.first <= bounds[1];
      case 2: return p.second >= bounds[2];
      default: return p.second <= bounds[3];
      }
    };
    // The point where the edge p-q crosses the current side. It is called only when one end is
    // inside and the other is not, so the two differ in the tested coordinate and the division is
    // never by zero.
    auto cut = [&](const std::pair<double, double>& p, const std::pair<double, double>& q) {
      const double t = side < 2 ? (bounds[side] - p.first) / (q.first - p.first) : (bounds[side] - p.second) / (q.second - p.second);
      return std::make_pair(p.first + t * (q.first - p.first), p.second + t * (q.second - p.second));
    };
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < poly.size(); ++i)
    {
      const auto& p = poly[i];
      const auto& q = poly[(i + 1) % poly.size()];
      // An inside corner is kept, and a crossing point is added whenever the edge enters or
      // leaves. The order of the corners is preserved, which the area sum further down depends on.
      if (inside(p))
      {
        out.push_back(p);
        if (!inside(q))
          out.push_back(cut(p, q));
      }
      else if (inside(q))
        out.push_back(cut(p, q));
    }
    poly = out;
  }
  // Shoelace sum over the clipped corners. The triangle (0, 0), (1, 0), (1, 1) in pixel (0, 0)
  // sums to 0 + 1 + 0 = 1, so half the pixel is covered. The absolute value makes the result
  // independent of the winding.
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i)
  {
    const auto& p = poly[i];
    const auto& q = poly[(i + 1) % poly.size()];
    area += p.first * q.second - q.first * p.second;
  }
  return std::abs(area) / 2;
}

// How much of each pixel the mesh's triangles cover, row by row.
std::vector<double> MeshCoverage(const CMesh& mesh, int width, int height)
{
  std::vector<double> coverage(static_cast<size_t>(width) * height, 0.0);
  // Adds up areas over the triangles, so 1 means fully covered once and more than 1 means that
  // triangles overlap there. Indices must be valid, since they are used unchecked.
  for (const CTriangle& t : mesh.m_lTriangles)
  {
    const CPoint& a = mesh.m_lVertices[t.m_aIndex[0]];
    const CPoint& b = mesh.m_lVertices[t.m_aIndex[1]];
    const CPoint& c = mesh.m_lVertices[t.m_aIndex[2]];
    // Only pixels in the triangle's bounding box are visited, cut to the picture. Parts of a
    // triangle outside the picture are therefore not counted.
    for (int y = std::max(std::min({a.m_iY, b.m_iY, c.m_iY}), 0); y < std::min(std::max({a.m_iY, b.m_iY, c.m_iY}), height); ++y)
      for (int x = std::max(std::min({a.m_iX, b.m_iX, c.m_iX}), 0); x < std::min(std::max({a.m_iX, b.m_iX, c.m_iX}), width); ++x)
        coverage[static_cast<size_t>(y) * width + x] += AreaInPixel(a, b, c, x, y);
  }
  return coverage;
}

// Looks at the pixel and its up to eight neighbours, clamped at the picture's edge. Diagonal
// neighbours count, so padding may reach one pixel in each direction including the corners.
bool NextToVisible(const CPicture& picture, int x, int y)
{
  for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, picture.m_iHeight - 1); ++ny)
    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, picture.m_iWidth - 1); ++nx)
      if (picture.IsVisible(nx, ny))
        return true;
  return false;
}

// The mesh's triangles wind clockwise, do not overlap, lie inside the
// picture, cover every visible pixel wholly and reach only into transparent
// pixels next to visible ones. The covered area in pixels.
double ExpectCoversWithinOnePixel(const CPicture& picture, const CMesh& mesh, const char* name)
{
  double triangleArea = 0;
  for (const CTriangle& t : mesh.m_lTriangles)
  {
    // Indices are checked before they are used below and in MeshCoverage. After a bad one the
    // function gives up with 0, because going on would read past the vertices.
    for (uint32_t index : t.m_aIndex)
    {
      EXPECT_LT(index, mesh.m_lVertices.size()) << name;
      if (index >= mesh.m_lVertices.size())
        return 0;
      const CPoint& p = mesh.m_lVertices[index];
      EXPECT_TRUE(p.m_iX >= 0 && p.m_iY >= 0 && p.m_iX <= picture.m_iWidth && p.m_iY <= picture.m_iHeight) << name;
    }
    const int64_t area = Cross2(mesh.m_lVertices[t.m_aIndex[0]], mesh.m_lVertices[t.m_aIndex[1]], mesh.m_lVertices[t.m_aIndex[2]]);
    EXPECT_GT(area, 0) << name;
    triangleArea += area / 2.0;
  }
  const std::vector<double> coverage = MeshCoverage(mesh, picture.m_iWidth, picture.m_iHeight);
  double covered = 0;
  int uncovered = 0, overlapped = 0, strayed = 0;
  for (int y = 0; y < picture.m_iHeight; ++y)
  {
    for (int x = 0; x < picture.m_iWidth; ++x)
    {
      // The tolerance of 1e-9 absorbs rounding where several clipped pieces add up to one whole
      // pixel. Without it a fully covered pixel summing to slightly less than 1 would count as
      // uncovered.
      const double c = coverage[static_cast<size_t>(y) * picture.m_iWidth + x];
      covered += c;
      overlapped += c > 1 + 1e-9;
      if (picture.IsVisible(x, y))
        uncovered += c < 1 - 1e-9;
      else if (c > 1e-9 && !NextToVisible(picture, x, y))
        ++strayed;
    }
  }
  EXPECT_EQ(uncovered, 0) << name;
  EXPECT_EQ(overlapped, 0) << name;
  EXPECT_EQ(strayed, 0) << name;
  // Compares two independent sums: the per-pixel areas and the exact triangle areas. They differ
  // if some part of a triangle fell outside the pixels that were counted.
  EXPECT_NEAR(covered, triangleArea, 1e-6) << name;
  return covered;
}

// Pixels painted where the text has '#', one row per string.
CPicture Drawn(const std::vector<std::string>& rows)
{
  std::vector<CPaint> paints;
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] == '#')
        paints.push_back({static_cast<int>(x), static_cast<int>(y)});
  // The first row sets the width, so there must be at least one row and no row may be longer than
  // it.
  return MakePicture(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), paints);
}

// Triangle groups that share vertices, as the content pipeline splits a mesh.
int CountPieces(const CMesh& mesh)
{
  // Union-find over vertex indices: each vertex starts as its own root and each triangle joins its
  // three corners. Vertices at the same position but with different indices stay separate, so
  // pieces that merely touch still count as two.
  std::vector<int> parent(mesh.m_lVertices.size());
  for (size_t i = 0; i < parent.size(); ++i)
    parent[i] = static_cast<int>(i);
  auto find = [&](int v) {
    // Walks up to the root and points visited vertices at their grandparents on the way, which
    // shortens later searches without changing any root.
    while (parent[static_cast<size_t>(v)] != v)
      v = parent[static_cast<size_t>(v)] = parent[static_cast<size_t>(parent[static_cast<size_t>(v)])];
    return v;
  };
  for (const CTriangle& t : mesh.m_lTriangles)
  {
    parent[static_cast<size_t>(find(static_cast<int>(t.m_aIndex[1])))] = find(static_cast<int>(t.m_aIndex[0]));
    parent[static_cast<size_t>(find(static_cast<int>(t.m_aIndex[2])))] = find(static_cast<int>(t.m_aIndex[0]));
  }
  // Roots are collected from triangles rather than from all vertices, so a vertex that no triangle
  // uses does not count as a piece.
  std::set<int> roots;
  for (const CTriangle& t : mesh.m_lTriangles)
    roots.insert(find(static_cast<int>(t.m_aIndex[0])));
  return static_cast<int>(roots.size());
}
} // namespace

TEST(PolygonPackerTrace, HullsAreTheCornerHullsOfTheBlobsWoundClockwiseAndFanned)
{
  struct CCase
  {
    const char* m_pName;
    int m_iWidth;
    int m_iHeight;
    std::vector<CPaint> m_lPaints;
    std::vector<std::vector<CPoint>> m_lHulls;
  };
  // Each row pairs the painted pixels with the exact hulls, including the first corner and the
  // corner order. In the merging case the lone pixel's corner (3, 2) lies exactly on the hull edge
  // from (1, 0) to (5, 4), so it touches the border and still has to be absorbed.
  const CCase cases[] = {
    {"single pixel", 4, 3, {{2, 1}}, {{{2, 1}, {3, 1}, {3, 2}, {2, 2}}}},
    {"alpha 2 is not visible, 3 is", 4, 1, {{0, 0, 2}, {2, 0, 3}}, {{{2, 0}, {3, 0}, {3, 1}, {2, 1}}}},
    {"L shape", 3, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}, {{{0, 0}, {1, 0}, {3, 2}, {3, 3}, {0, 3}}}},
    // The corners along the straight sides are dropped.
    {"diagonal joins by corners", 3, 3, {{0, 0}, {1, 1}, {2, 2}}, {{{0, 0}, {1, 0}, {3, 2}, {3, 3}, {2, 3}, {0, 1}}}},
    {"two blobs in order of first pixel", 5, 2, {{4, 0}, {0, 1}, {1, 1}}, {{{4, 0}, {5, 0}, {5, 1}, {4, 1}}, {{0, 1}, {2, 1}, {2, 2}, {0, 2}}}},
    // The lone pixel lies inside the L's hull: one hull covers both.
    {"overlapping hulls merge",
     5,
     5,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {2, 2}},
     {{{0, 0}, {1, 0}, {5, 4}, {5, 5}, {0, 5}}}},
    {"nothing visible", 3, 3, {{1, 1, 0}}, {}},
  };
  for (const CCase& c : cases)
  {
    const auto hulls = TraceHulls(MakePicture(c.m_iWidth, c.m_iHeight, c.m_lPaints));
    EXPECT_EQ(hulls, c.m_lHulls) << c.m_pName;

    const CMesh mesh = Triangulate(hulls);
    size_t triangles = 0, vertices = 0;
    int64_t hullArea = 0, fanArea = 0;
    for (const auto& hull : hulls)
    {
      // A convex polygon of n corners fans into n - 2 triangles: the L's five corners give three.
      // The subtraction is unsigned, so it relies on a hull having at least three corners.
      triangles += hull.size() - 2;
      vertices += hull.size();
      hullArea += DoubleArea(hull);
    }
    ASSERT_EQ(mesh.m_lTriangles.size(), triangles) << c.m_pName;
    ASSERT_EQ(mesh.m_lVertices.size(), vertices) << c.m_pName;
    for (const CTriangle& t : mesh.m_lTriangles)
    {
      for (uint32_t index : t.m_aIndex)
        ASSERT_LT(index, mesh.m_lVertices.size()) << c.m_pName;
      const int64_t area = Cross2(mesh.m_lVertices[t.m_aIndex[0]], mesh.m_lVertices[t.m_aIndex[1]], mesh.m_lVertices[t.m_aIndex[2]]);
      EXPECT_GT(area, 0) << c.m_pName; // same winding, none degenerate
      fanArea += area;
    }
    // Together with the positive areas above, equal sums show that the fan fills the hull without
    // gaps or overlaps. For the L both sums are 2 + 3 + 9 = 14, twice the area of 7.
    EXPECT_EQ(fanArea, hullArea) << c.m_pName;
  }
}

TEST(PolygonPackerTrace, SeparateBlobsGiveTriangleGroupsThatShareNoVertex)
{
  const CPicture picture = MakePicture(8, 6, {{0, 0}, {1, 0}, {0, 1}, {5, 3}, {6, 4}, {7, 5}, {6, 5}});
  const CMesh mesh = Triangulate(TraceHulls(picture));
  ASSERT_FALSE(mesh.m_lTriangles.empty());

  // Groups by shared vertices, as the content pipeline splits the mesh.
  std::vector<int> group(mesh.m_lTriangles.size(), -1);
  int groups = 0;
  // Each triangle without a group starts a new one, which is then grown until it is complete.
  // Groups are thus numbered by their first triangle.
  for (size_t start = 0; start < group.size(); ++start)
  {
    if (group[start] >= 0)
      continue;
    group[start] = groups;
    bool grew = true;
    // A triangle may be linked only through one that joins later in the same pass, so passes
    // repeat until one of them adds nothing.
    while (grew)
    {
      grew = false;
      for (size_t i = 0; i < group.size(); ++i)
      {
        if (group[i] != groups)
          continue;
        for (size_t j = 0; j < group.size(); ++j)
        {
          if (group[j] >= 0)
            continue;
          for (uint32_t a : mesh.m_lTriangles[i].m_aIndex)
            for (uint32_t b : mesh.m_lTriangles[j].m_aIndex)
              if (a == b && group[j] < 0)
              {
                group[j] = groups;
                grew = true;
              }
        }
      }
    }
    ++groups;
  }
  // This has to stop the test on a wrong count, because the group numbers index arrays of two
  // elements below.
  ASSERT_EQ(groups, 2);

  // Different groups use different vertices, also by position.
  std::set<std::pair<int, int>> corners[2];
  std::set<uint32_t> indices[2];
  for (size_t i = 0; i < group.size(); ++i)
  {
    for (uint32_t index : mesh.m_lTriangles[i].m_aIndex)
    {
      indices[group[i]].insert(index);
      corners[group[i]].insert({mesh.m_lVertices[index].m_iX, mesh.m_lVertices[index].m_iY});
    }
  }
  for (uint32_t index : indices[0])
    EXPECT_EQ(indices[1].count(index), 0u);
  // Corners are edges of pixels, not pixels: (2, 0) is the top right corner of pixel (1, 0), and
  // (8, 6) the bottom right corner of pixel (7, 5).
  EXPECT_TRUE(corners[0].count({0, 0}) && corners[0].count({2, 0}));
  EXPECT_TRUE(corners[1].count({8, 6}) && corners[1].count({5, 3}));
  // The two groups share no index, so equal totals mean that each vertex of the mesh is used by
  // some triangle.
  EXPECT_EQ(indices[0].size() + indices[1].size(), mesh.m_lVertices.size());
}

TEST(PolygonPackerTrace, TooManyTrianglesMergeTheNearestBlobsFirst)
{
  // 35 x 35 lone pixels one pixel apart would be 2450 triangles; the block
  // far to the right stays a hull of its own.
  std::vector<CPaint> paints;
  for (int y = 0; y < 70; y += 2)
    for (int x = 0; x < 70; x += 2)
      paints.push_back({x, y});
  for (int y = 10; y < 20; ++y)
    for (int x = 200; x < 210; ++x)
      paints.push_back({x, y});
  const auto hulls = TraceHulls(MakePicture(220, 70, paints));
  // The last dot is pixel 68, whose far edge is 69, hence the 69 x 69 square. Dots are one pixel
  // apart but the block is 200 - 69 = 131 away, so merging by distance must use up the dots before
  // it reaches the block.
  const std::vector<std::vector<CPoint>> expected = {{{0, 0}, {69, 0}, {69, 69}, {0, 69}}, {{200, 10}, {210, 10}, {210, 20}, {200, 20}}};
  EXPECT_EQ(hulls, expected);
  EXPECT_LE(Triangulate(hulls).m_lTriangles.size(), static_cast<size_t>(kMaxTriangles));
}

TEST(PolygonPackerTrace, ConcaveOutlinesCoverTheVisiblePixelsWithinOnePixel)
{
  std::vector<std::string> ringOfDots(15, std::string(15, '.'));
  // Sixteen dots on a circle of radius 6 around (7.5, 7.5), an eighth of pi apart. Dot 0 lands in
  // column 13, row 7 and dot 1 in column 13, row 9, so neighbours do not touch and sixteen pieces
  // are expected.
  for (int i = 0; i < 16; ++i)
  {
    const double angle = i * 3.14159265358979 / 8;
    ringOfDots[static_cast<size_t>(7.5 + 6 * std::sin(angle))][static_cast<size_t>(7.5 + 6 * std::cos(angle))] = '#';
  }
  // A ring between the radii 10 and 19. Column 0 lies 19.5 from the centre, so the picture keeps a
  // transparent border.
  std::vector<std::string> disc(40, std::string(40, '.'));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x - 19.5) * (x - 19.5) + (y - 19.5) * (y - 19.5) < 19 * 19 && (x - 19.5) * (x - 19.5) + (y - 19.5) * (y - 19.5) > 10 * 10)
        disc[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
  // Expectations for one drawing: how many vertex-sharing pieces its mesh has, and how its area
  // compares with that of the convex hulls.
  struct CCase
  {
    const char* m_pName;
    std::vector<std::string> m_lRows;
    int m_iPieces;
    int m_iAgainstHull; // 1: the covered area is below the convex hulls', 0: not above, -1: either
  };
  // The order matters for the second entry, which the hole check after the loop picks by index.
  // Pixels that touch only by corners count as joined, which is why the diagonal and the checker
  // are one piece each.
  const std::vector<CCase> cases = {
    {"L", {"##......", "##......", "##......", "##......", "########", "########"}, 1, 1},
    {"ring with a hole", {"..........", ".########.", ".########.", ".##....##.", ".##....##.", ".##....##.", ".########.", ".########."}, 1, 1},
    {"ring of dots", ringOfDots, 16, 0},
    {"round ring", disc, 1, 1},
    // Joined corners cost padding a thin hull does not take.
    {"diagonal joins", {"#....", ".#...", "..#..", "...#.", "....#"}, 1, -1},
    {"checker", {"#.#.#", ".#.#.", "#.#.#", ".#.#."}, 1, -1},
    {"dot in a ring", {"#######", "#.....#", "#.....#", "#..#..#", "#.....#", "#.....#", "#######"}, 2, 1},
    {"comb", {"#.#.#.#.#", "#.#.#.#.#", "#.#.#.#.#", "#########"}, 1, 1},
    // Simplifying would turn the hole inside out: it keeps its corners.
    {"thin hole",
     {"##..##..#.", ".#.##.#..#", ".....##...", ".#######..", ".##....###", "####..#..#", "....#..#..", "..########", "#..#....#.",
      "..##.....#", "#.##.#.#..", "..########"},
     5, 1},
    {"opaque", {"####", "####"}, 1, 0},
    {"nothing", {"....", "...."}, 0, 0},
  };
  for (const CCase& c : cases)
  {
    const CPicture picture = Drawn(c.m_lRows);
    const CMesh mesh = TraceMesh(picture);
    const double area = ExpectCoversWithinOnePixel(picture, mesh, c.m_pName);
    EXPECT_EQ(CountPieces(mesh), c.m_iPieces) << c.m_pName;
    double hullArea = 0;
    // The hulls of the same picture are the yardstick: following a concave outline is only worth
    // its triangles if it covers less than they do.
    const CMesh hulls = Triangulate(TraceHulls(picture));
    for (const CTriangle& t : hulls.m_lTriangles)
      hullArea += Cross2(hulls.m_lVertices[t.m_aIndex[0]], hulls.m_lVertices[t.m_aIndex[1]], hulls.m_lVertices[t.m_aIndex[2]]) / 2.0;
    if (c.m_iAgainstHull == 1)
    {
      EXPECT_LT(area, hullArea) << c.m_pName;
    }
    else if (c.m_iAgainstHull == 0)
    {
      EXPECT_LE(area, hullArea) << c.m_pName;
    }
  }

  // The hole stays open: its middle is not covered.
  const CPicture ring = Drawn(cases[1].m_lRows);
  // Row 4, columns 4 and 5 are the only hole pixels with no visible neighbour, so padding may not
  // reach them. The picture is 10 wide, so they are found at 44 and 45.
  const std::vector<double> coverage = MeshCoverage(TraceMesh(ring), ring.m_iWidth, ring.m_iHeight);
  EXPECT_EQ(coverage[4 * 10 + 4], 0.0);
  EXPECT_EQ(coverage[4 * 10 + 5], 0.0);
}

TEST(PolygonPackerTrace, OutlinesAreExactBeforeSimplifyingAndWindByTheirSide)
{
  // An L with a one-pixel hole: the outer loop clockwise, the hole the other way.
  const CPicture picture = Drawn({"###.", "#.#.", "###.", "####"});
  std::vector<COutline> exact;
  // Passing false turns simplification off, so the loops follow the pixel edges exactly. The call
  // below leaves the argument out and gets simplified loops.
  ASSERT_TRUE(TraceOutlines(picture, exact, false));
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].m_lOuter, (std::vector<CPoint>{{0, 0}, {3, 0}, {3, 3}, {4, 3}, {4, 4}, {0, 4}}));
  ASSERT_EQ(exact[0].m_lHoles.size(), 1u);
  EXPECT_EQ(exact[0].m_lHoles[0], (std::vector<CPoint>{{1, 1}, {1, 2}, {2, 2}, {2, 1}}));
  // Simplified, the one-pixel hole is padding and fills up; the step cuts across.
  std::vector<COutline> simple;
  ASSERT_TRUE(TraceOutlines(picture, simple));
  ASSERT_EQ(simple.size(), 1u);
  EXPECT_TRUE(simple[0].m_lHoles.empty());
  EXPECT_EQ(simple[0].m_lOuter.size(), 5u);
  CMesh mesh;
  ASSERT_TRUE(TriangulateOutlines(exact, mesh));
  // A polygon with a hole takes corners + 2 * holes - 2 triangles: 6 + 4 corners and one hole give
  // 10 + 2 - 2 = 10. The area in the next check is the 12 visible pixels with no padding.
  EXPECT_EQ(mesh.m_lTriangles.size(), 6u + 4u);
  EXPECT_NEAR(ExpectCoversWithinOnePixel(picture, mesh, "exact"), 12.0, 1e-9);
}

TEST(PolygonPackerTrace, TooManyOutlineTrianglesFallBackToMergedHulls)
{
  // 35 x 35 lone pixels would be 2450 triangles as outlines.
  std::vector<CPaint> paints;
  for (int y = 0; y < 70; y += 2)
    for (int x = 0; x < 70; x += 2)
      paints.push_back({x, y});
  const CPicture picture = MakePicture(70, 70, paints);
  const CMesh mesh = TraceMesh(picture);
  EXPECT_LE(mesh.m_lTriangles.size(), static_cast<size_t>(kMaxTriangles));
  // The same triangle count as the hull path shows that the fallback was taken.
  EXPECT_EQ(mesh.m_lTriangles.size(), Triangulate(TraceHulls(picture)).m_lTriangles.size());
  // The whole 69 x 69 square is covered, gaps included. This still passes the one-pixel rule
  // because each clear pixel between the dots has a visible neighbour, if only diagonally.
  EXPECT_NEAR(ExpectCoversWithinOnePixel(picture, mesh, "dots"), 69.0 * 69.0, 1e-6);
}

TEST(PolygonPackerTrace, RandomPicturesAreCoveredWithinOnePixel)
{
  uint32_t seed = 12345;
  // A linear congruential generator that wraps at 32 bits. The upper half is returned because the
  // low bits of such a generator repeat after short periods.
  auto next = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  for (int round = 0; round < 150; ++round)
  {
    // Sides range from 4 to 63 and the density from 20 to 89, so rounds run from thin scatter to
    // nearly solid pictures.
    const int w = 4 + static_cast<int>(next() % 60), h = 4 + static_cast<int>(next() % 60);
    const int density = 20 + static_cast<int>(next() % 70);
    std::vector<CPaint> paints;
    // Blobs: each pixel visible with the density, more so next to visible ones above and left.
    std::vector<uint8_t> on(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
    {
      for (int x = 0; x < w; ++x)
      {
        const int near = (x > 0 && on[static_cast<size_t>(y) * w + x - 1]) + (y > 0 && on[static_cast<size_t>(y - 1) * w + x]);
        // The chance is a third of the density plus 30 per visible neighbour. At density 60 that
        // is 20 percent alone, 50 with one neighbour and 80 with two, which makes pixels clump
        // into blobs with holes.
        const bool visible = static_cast<int>(next() % 100) < density / 3 + near * 30;
        on[static_cast<size_t>(y) * w + x] = visible;
        // Visible pixels get an alpha from 3 to 255 and the others from 0 to 2, so both sides of
        // the visibility threshold are exercised.
        paints.push_back({x, y, static_cast<uint8_t>(visible ? 3 + next() % 253 : next() % 3)});
      }
    }
    // The round number shifts the colours and also names the failing round in the messages.
    const CPicture picture = MakePicture(w, h, paints, round);
    const std::string name = "round " + std::to_string(round);
    ExpectCoversWithinOnePixel(picture, TraceMesh(picture), name.c_str());
  }
}

TEST(PolygonPackerPack, ShapesNestInEachOthersGaps)
{
  // A 9 x 9 frame with a 5 x 5 hole and a 1 x 1 dot: the dot fits in the
  // hole with its padding, so the sheet is the frame's alone.
  CShape frame;
  // Cells are stored row by row, with 1 for occupied and 0 for free. The frame's own place is (1,
  // 1) because one pixel of padding surrounds each shape, which also makes the sheet 9 + 2 = 11
  // wide.
  frame.m_iWidth = frame.m_iHeight = 9;
  frame.m_lCells.assign(81, 1);
  for (int y = 2; y < 7; ++y)
    for (int x = 2; x < 7; ++x)
      frame.m_lCells[static_cast<size_t>(y) * 9 + x] = 0;
  CShape dot;
  dot.m_iWidth = dot.m_iHeight = 1;
  dot.m_lCells = {1};
  std::vector<CPoint> places;
  int width = 0, height = 0;
  ASSERT_TRUE(PackShapes({frame, dot}, 64, 64, places, width, height));
  EXPECT_EQ(width, 11);
  EXPECT_EQ(height, 11);
  EXPECT_EQ(places[0], (CPoint{1, 1}));
  // Inside the hole, two pixels from the frame on every side.
  EXPECT_EQ(places[1], (CPoint{5, 5}));

  // A 3 x 3 hole leaves no room for the dot's ring and its own.
  for (int y = 2; y < 7; ++y)
    for (int x = 2; x < 7; ++x)
      frame.m_lCells[static_cast<size_t>(y) * 9 + x] = x == 2 || y == 2 || x == 6 || y == 6;
  ASSERT_TRUE(PackShapes({frame, dot}, 64, 64, places, width, height));
  EXPECT_GT(static_cast<int64_t>(width) * height, 11 * 11);
  EXPECT_FALSE(places[1].m_iX >= 1 && places[1].m_iX < 10 && places[1].m_iY >= 1 && places[1].m_iY < 10);

}

TEST(PolygonPackerPack, BoxesGetDisjointPaddedPlacesInsideTheSheet)
{
  // Includes an empty box, two equal ones and one much wider than high. The empty box must keep
  // its slot in the result, at (0, 0), so that places and sizes share their indices.
  const std::vector<CPoint> sizes = {{10, 4}, {0, 0}, {3, 9}, {3, 9}, {1, 1}, {16, 2}, {5, 5}};
  std::vector<CPoint> places;
  int width = 0, height = 0;
  ASSERT_TRUE(PackBoxes(sizes, 64, 64, places, width, height));
  ASSERT_EQ(places.size(), sizes.size());
  EXPECT_EQ(places[1], (CPoint{0, 0}));
  int64_t padded = 0;
  for (size_t i = 0; i < sizes.size(); ++i)
  {
    if (sizes[i].m_iX == 0)
      continue;
    // The room a box really takes, one pixel on each side included: 10 x 4 becomes 12 x 6 = 72.
    padded += static_cast<int64_t>(sizes[i].m_iX + 2) * (sizes[i].m_iY + 2);
    EXPECT_GE(places[i].m_iX, 1);
    EXPECT_GE(places[i].m_iY, 1);
    EXPECT_LE(places[i].m_iX + sizes[i].m_iX + 1, width);
    EXPECT_LE(places[i].m_iY + sizes[i].m_iY + 1, height);
    for (size_t j = 0; j < i; ++j)
    {
      if (sizes[j].m_iX == 0)
        continue;
      // Padded boxes do not overlap, so two pixels of padding separate boxes.
      const bool apart = places[i].m_iX + sizes[i].m_iX + 1 <= places[j].m_iX - 1 ||
                         places[j].m_iX + sizes[j].m_iX + 1 <= places[i].m_iX - 1 ||
                         places[i].m_iY + sizes[i].m_iY + 1 <= places[j].m_iY - 1 ||
                         places[j].m_iY + sizes[j].m_iY + 1 <= places[i].m_iY - 1;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
  // A loose bound on waste. The padded boxes add up to 312 pixels, so the sheet may have at most
  // 624.
  EXPECT_LE(static_cast<int64_t>(width) * height, padded * 2) << width << "x" << height;

  // The padded widest or tallest box alone is over the limit.
  EXPECT_FALSE(PackBoxes(sizes, 17, 64, places, width, height));
  EXPECT_FALSE(PackBoxes(sizes, 64, 10, places, width, height));
  // Each fits, both together do not.
  const std::vector<CPoint> pair = {{10, 10}, {10, 10}};
  EXPECT_FALSE(PackBoxes(pair, 23, 23, places, width, height));
  ASSERT_TRUE(PackBoxes(pair, 24, 23, places, width, height));
  EXPECT_EQ(width, 24);
  EXPECT_EQ(height, 12);
}

// The trials of a packing run side by side; the sheet they pick is the one
// a packing on one thread picks, ties included (many equal boxes tie).
TEST(PolygonPackerPack, TrialsOnSeveralThreadsPickTheSheetOneThreadPicks)
{
  std::vector<CShape> shapes;
  uint32_t seed = 12345;
  // Returns a number from 0 to range - 1 and advances the captured seed, so the shapes are the
  // same on each run.
  const auto next = [&seed](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  for (int i = 0; i < 60; ++i)
  {
    CShape shape;
    // Every third shape has sides from 2 to 5, the others from 2 to 31, giving small shapes that
    // can fill the gaps between larger ones.
    shape.m_iWidth = 2 + static_cast<int>(next(i % 3 == 0 ? 4 : 30));
    shape.m_iHeight = 2 + static_cast<int>(next(i % 3 == 0 ? 4 : 30));
    shape.m_lCells.resize(static_cast<size_t>(shape.m_iWidth) * shape.m_iHeight);
    for (uint8_t& cell : shape.m_lCells)
      cell = next(4) != 0;
    shapes.push_back(std::move(shape));
  }
  const char* before = getenv("VANTRO_BUILD_THREADS");
  // The value is copied because the pointer from getenv may no longer be valid after setenv. Later
  // on the pointer serves only to tell whether the variable was set at all.
  const std::string kept = before ? before : "";
  std::vector<CPoint> places[2];
  int widths[2] = {}, heights[2] = {};
  const char* const threads[2] = {"1", "8"};
  for (int run = 0; run < 2; ++run)
  {
    // The thread count reaches the packer through the environment, so it has to be set before each
    // call. The last argument replaces an existing value.
    setenv("VANTRO_BUILD_THREADS", threads[run], 1);
    ASSERT_TRUE(PackShapes(shapes, 4096, 4096, places[run], widths[run], heights[run]));
  }
  // An unset variable is removed again rather than set to an empty text, since the two are
  // different states for later tests in this process.
  if (before)
    setenv("VANTRO_BUILD_THREADS", kept.c_str(), 1);
  else
    unsetenv("VANTRO_BUILD_THREADS");
  EXPECT_EQ(widths[1], widths[0]);
  EXPECT_EQ(heights[1], heights[0]);
  EXPECT_EQ(places[1], places[0]);
}

TEST(PolygonPackerRun, WholePictureSitsAtOneOneOfASheetOnePixelLarger)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bOpaque;
  };
  const CCase cases[] = {{"opaque", true}, {"transparent", false}};
  for (const CCase& c : cases)
  {
    CTestWorkingDir cwd;
    std::filesystem::create_directories("temp/pic");
    std::filesystem::create_directories("data");
    const int w = 7, h = 5;
    // The transparent picture still has colours but no painted pixel, which checks that it gets a
    // frame with empty lists instead of being dropped.
    const CPicture source = c.m_bOpaque ? MakeOpaque(w, h) : MakePicture(w, h, {});
    Save("data/pic.png", source);

    CRunResult result;
    RunPacker(PackerArgs("temp/pic/pass1.json", "data/pic.png"), result);
    ASSERT_TRUE(result.m_bOk) << c.m_pName << ": " << result.m_sError;
    const rapidjson::Value& frames = result.m_Json["frames"];
    ASSERT_EQ(frames.Size(), 1u) << c.m_pName;
    const rapidjson::Value& frame = frames[0];
    EXPECT_STREQ(frame["filename"].GetString(), "pic.png");
    const std::vector<CPoint> vertices = Points(frame["vertices"]);
    const std::vector<CPoint> uvs = Points(frame["verticesUV"]);
    if (c.m_bOpaque)
    {
      EXPECT_EQ(vertices, (std::vector<CPoint>{{0, 0}, {w, 0}, {w, h}, {0, h}}));
      EXPECT_EQ(frame["triangles"].Size(), 2u);
    }
    else
    {
      EXPECT_TRUE(vertices.empty());
      EXPECT_EQ(frame["triangles"].Size(), 0u);
    }
    ASSERT_EQ(uvs.size(), vertices.size());
    // Vertices are relative to the picture and UVs are pixel positions in the sheet, so they
    // differ by the padding of one: corner (7, 5) maps to (8, 6).
    for (size_t i = 0; i < uvs.size(); ++i)
      EXPECT_EQ(uvs[i], (CPoint{vertices[i].m_iX + 1, vertices[i].m_iY + 1})) << c.m_pName;

    const rapidjson::Value& meta = result.m_Json["meta"];
    EXPECT_STREQ(meta["image"].GetString(), "pass1.png");
    EXPECT_STREQ(meta["format"].GetString(), "RGBA8888");
    // One pixel of padding on both sides turns the 7 x 5 picture into a 9 x 7 sheet, even if
    // nothing in it is visible.
    EXPECT_EQ(meta["size"]["w"].GetInt(), w + 2);
    EXPECT_EQ(meta["size"]["h"].GetInt(), h + 2);

    CImageBase sheet;
    ASSERT_TRUE(LoadPng(sheet, "temp/pic/pass1.png", 0)) << c.m_pName;
    ASSERT_EQ(sheet.m_iWidth, w + 2);
    ASSERT_EQ(sheet.m_iHeight, h + 2);
    for (int y = 0; y < h + 2; ++y)
    {
      for (int x = 0; x < w + 2; ++x)
      {
        // Picture pixels occupy the sheet's columns 1 to w and rows 1 to h. Outside them only
        // alpha is compared, so the colour of the padding is left open.
        const bool inside = x >= 1 && y >= 1 && x <= w && y <= h;
        if (inside && c.m_bOpaque)
          EXPECT_EQ(SheetTexel(sheet, x, y), SourceTexel(source, x - 1, y - 1)) << c.m_pName << " " << x << "," << y;
        else
          EXPECT_EQ(SheetTexel(sheet, x, y)[3], 0) << c.m_pName << " " << x << "," << y;
      }
    }
  }
}

TEST(PolygonPackerRun, FolderPassPacksEachPictureInNameOrderWithItsOwnPixels)
{
  CTestWorkingDir cwd;
  // A folder whose name ends in .png must not be taken for a picture. Neither it nor the text file
  // added below may produce a frame.
  std::filesystem::create_directories("temp/B/sub.png");
  // "b" is named first but packs second; the two blobs of "b" stay apart.
  const CPicture b = MakePicture(9, 7, {{1, 1}, {2, 1}, {1, 2}, {6, 4}, {7, 5}, {7, 6}}, 1);
  const CPicture a = MakePicture(6, 8, {{2, 3}, {3, 3}, {3, 4}, {4, 5}, {2, 6}}, 2);
  const CPicture empty = MakePicture(3, 3, {}, 3);
  Save("temp/B/b.png", b);
  Save("temp/B/a.png", a);
  Save("temp/B/c.png", empty);
  CTestWorkingDir::Put("temp/B/notes.txt", "not a picture");
  // In the order in which the frames are expected. The two lists must stay parallel, since frame f
  // is checked against both.
  const CPicture* sources[] = {&a, &b, &empty};
  const char* names[] = {"a.png", "b.png", "c.png"};

  // The second run finds the first run's sheet in the folder and leaves it out.
  for (int run = 0; run < 2; ++run)
  {
    CRunResult result;
    RunPacker(PackerArgs("temp/B/pass2.json", "temp/B"), result);
    ASSERT_TRUE(result.m_bOk) << result.m_sError;
    const rapidjson::Value& frames = result.m_Json["frames"];
    ASSERT_EQ(frames.Size(), 3u) << run;
    const rapidjson::Value& meta = result.m_Json["meta"];
    EXPECT_STREQ(meta["image"].GetString(), "pass2.png");

    CImageBase sheet;
    ASSERT_TRUE(LoadPng(sheet, "temp/B/pass2.png", 0));
    EXPECT_EQ(sheet.m_iWidth, meta["size"]["w"].GetInt());
    EXPECT_EQ(sheet.m_iHeight, meta["size"]["h"].GetInt());

    for (rapidjson::SizeType f = 0; f < frames.Size(); ++f)
    {
      const CPicture& source = *sources[f];
      EXPECT_STREQ(frames[f]["filename"].GetString(), names[f]);
      const std::vector<CPoint> vertices = Points(frames[f]["vertices"]);
      const std::vector<CPoint> uvs = Points(frames[f]["verticesUV"]);
      ASSERT_EQ(uvs.size(), vertices.size());
      // The empty picture has no first vertex to derive a shift from, so it is done once its
      // triangle list is known to be empty.
      if (vertices.empty())
      {
        EXPECT_EQ(frames[f]["triangles"].Size(), 0u);
        continue;
      }
      // One shift moves the whole frame into the sheet.
      const int dx = uvs[0].m_iX - vertices[0].m_iX;
      const int dy = uvs[0].m_iY - vertices[0].m_iY;
      for (size_t i = 0; i < uvs.size(); ++i)
        EXPECT_EQ(uvs[i], (CPoint{vertices[i].m_iX + dx, vertices[i].m_iY + dy})) << names[f];
      // Starting from the opposite extremes lets the first vertex replace all four bounds.
      int left = source.m_iWidth, top = source.m_iHeight, right = 0, bottom = 0;
      for (const CPoint& v : vertices)
      {
        left = std::min(left, v.m_iX);
        top = std::min(top, v.m_iY);
        right = std::max(right, v.m_iX);
        bottom = std::max(bottom, v.m_iY);
      }
      // The frame must leave a one-pixel ring inside the sheet. This has to hold before the texel
      // loop, which reads that ring and would otherwise go outside the sheet.
      ASSERT_GE(left + dx, 1) << names[f];
      ASSERT_GE(top + dy, 1) << names[f];
      ASSERT_LE(right + dx + 1, sheet.m_iWidth) << names[f];
      ASSERT_LE(bottom + dy + 1, sheet.m_iHeight) << names[f];
      // The pixels the frame's triangles cover hold the source's; the ring
      // around them is transparent.
      CMesh mesh;
      mesh.m_lVertices = vertices;
      for (const auto& t : frames[f]["triangles"].GetArray())
        mesh.m_lTriangles.push_back({{t[0].GetUint(), t[1].GetUint(), t[2].GetUint()}});
      ExpectCoversWithinOnePixel(source, mesh, names[f]);
      const std::vector<double> coverage = MeshCoverage(mesh, source.m_iWidth, source.m_iHeight);
      // Positions outside the picture count as not covered. The ring can lie there, and the check
      // also keeps SourceTexel from being asked for a pixel that does not exist.
      auto covered = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < source.m_iWidth && y < source.m_iHeight &&
               coverage[static_cast<size_t>(y) * source.m_iWidth + x] > 1e-9;
      };
      // Right and bottom are corner coordinates, so the last pixel of the frame is one before
      // them. Running from top - 1 to bottom inclusive therefore takes in one extra row on each
      // side, and likewise for columns.
      for (int y = top - 1; y <= bottom; ++y)
      {
        for (int x = left - 1; x <= right; ++x)
        {
          bool ring = false;
          for (int ny = y - 1; ny <= y + 1; ++ny)
            for (int nx = x - 1; nx <= x + 1; ++nx)
              ring = ring || covered(nx, ny);
          // Covered pixels must match in all four channels, including the colour of transparent
          // padding. Pixels neither covered nor next to a covered one are skipped, since another
          // picture may be nested there.
          if (covered(x, y))
          {
            EXPECT_EQ(SheetTexel(sheet, x + dx, y + dy), SourceTexel(source, x, y)) << names[f] << " " << x << "," << y;
          }
          else if (ring)
          {
            EXPECT_EQ(SheetTexel(sheet, x + dx, y + dy)[3], 0) << names[f] << " " << x << "," << y;
          }
        }
      }
    }
    // Two blobs of "b" as outlines of 5 corners each.
    EXPECT_EQ(frames[1]["vertices"].Size(), 10u);
    // An outline of five corners without a hole takes 5 - 2 = 3 triangles, so two of them take
    // six.
    EXPECT_EQ(frames[1]["triangles"].Size(), 6u);
  }
}

TEST(PolygonPackerRun, FailuresAreReportedAndWriteNoData)
{
  struct CCase
  {
    const char* m_pName;
    const char* m_pData;
    const char* m_pInput;
    const char* m_pMaxWidth;
  };
  // The width of 11 is a valid option but too small: the picture is 10 wide and needs 12 with
  // padding. It is tried with a single file and with a folder.
  const CCase cases[] = {
    {"missing picture", "temp/out/pass1.json", "data/missing.png", "16384"},
    {"not a PNG", "temp/out/pass1.json", "data/text.png", "16384"},
    {"folder with a broken PNG", "temp/out/pass2.json", "data/broken", "16384"},
    {"data folder missing", "temp/nowhere/pass1.json", "data/pic.png", "16384"},
    {"whole sheet too wide", "temp/out/pass1.json", "data/pic.png", "11"},
    {"packed sheet too wide", "temp/out/pass2.json", "data/pics", "11"},
  };
  for (const CCase& c : cases)
  {
    CTestWorkingDir cwd;
    // Only temp/out is created, so the case writing to temp/nowhere fails for lack of its folder;
    // the packer is not expected to make it.
    std::filesystem::create_directories("temp/out");
    std::filesystem::create_directories("data/pics");
    Save("data/pic.png", MakeOpaque(10, 3));
    Save("data/pics/0.png", MakeOpaque(10, 3));
    CTestWorkingDir::Put("data/text.png", "plain text");
    // Starts with the PNG signature but has no valid chunks after it, so looking at the first
    // bytes is not enough to reject it.
    CTestWorkingDir::Put("data/broken/0.png", "\x89PNG\r\n\x1a\n truncated");

    CRunResult result;
    // RunPacker asserts that the arguments parse, so the failures checked here come from the run
    // itself.
    RunPacker(PackerArgs(c.m_pData, c.m_pInput, c.m_pMaxWidth), result);
    EXPECT_FALSE(result.m_bOk) << c.m_pName;
    EXPECT_FALSE(result.m_sError.empty()) << c.m_pName;
    // Messages are expected to be a single line, as for the argument errors.
    EXPECT_EQ(result.m_sError.find('\n'), std::string::npos) << c.m_pName;
    EXPECT_FALSE(CTestWorkingDir::Exists(c.m_pData)) << c.m_pName;
  }
}

TEST(PolygonPackerArguments, ParsingAcceptsTheOptionsInAnyOrderAndRefusesTheRest)
{
  // For refused command lines the expected strings are null and the width is 0, as these are never
  // compared.
  struct CCase
  {
    const char* m_pName;
    std::vector<const char*> m_lArgs;
    int m_iExit;
    const char* m_pData;
    const char* m_pInput;
    int m_iMaxWidth;
  };
  // The width cases mark the accepted range: 0 and 16385 are refused while 16384 passes. The
  // reordered case puts the input first and leaves out several options, which must then fall back
  // to defaults.
  const CCase cases[] = {
    {"pass 1",
     {"--format", "json-array", "--data", "temp/B/pass1.json", "--max-width", "16384", "--max-height", "16384", "--algorithm",
      "Polygon", "--pack-mode", "Best", "--trim-mode", "Polygon", "path/to/picture.png"},
     kExitOk, "temp/B/pass1.json", "path/to/picture.png", 16384},
    {"reordered", {"temp/B", "--max-width", "512", "--data", "temp/B/pass2.json", "--format", "json-array"}, kExitOk,
     "temp/B/pass2.json", "temp/B", 512},
    {"unknown option", {"--data", "d.json", "--scale", "2", "in.png"}, kExitUsage, nullptr, nullptr, 0},
    {"other format", {"--format", "xml", "--data", "d.json", "in.png"}, kExitUsage, nullptr, nullptr, 0},
    {"missing data", {"--format", "json-array", "in.png"}, kExitUsage, nullptr, nullptr, 0},
    {"missing input", {"--format", "json-array", "--data", "d.json"}, kExitUsage, nullptr, nullptr, 0},
    {"option without value", {"--data", "d.json", "in.png", "--max-height"}, kExitUsage, nullptr, nullptr, 0},
    {"width not a number", {"--data", "d.json", "--max-width", "wide", "in.png"}, kExitUsage, nullptr, nullptr, 0},
    {"width zero", {"--data", "d.json", "--max-width", "0", "in.png"}, kExitUsage, nullptr, nullptr, 0},
    {"width above the limit", {"--data", "d.json", "--max-width", "16385", "in.png"}, kExitUsage, nullptr, nullptr, 0},
    {"two inputs", {"--data", "d.json", "a.png", "b.png"}, kExitUsage, nullptr, nullptr, 0},
    {"other algorithm", {"--data", "d.json", "--algorithm", "Basic", "in.png"}, kExitUsage, nullptr, nullptr, 0},
  };
  for (const CCase& c : cases)
  {
    std::vector<const char*> argv = {"texture_packer"};
    argv.insert(argv.end(), c.m_lArgs.begin(), c.m_lArgs.end());
    COptions options;
    std::string error;
    EXPECT_EQ(ParseArguments(static_cast<int>(argv.size()), argv.data(), options, error), c.m_iExit) << c.m_pName;
    if (c.m_iExit != kExitOk)
    {
      EXPECT_FALSE(error.empty()) << c.m_pName;
      EXPECT_EQ(error.find('\n'), std::string::npos) << c.m_pName;
      // Leaves before the comparisons below, which would otherwise build strings from null
      // pointers.
      continue;
    }
    EXPECT_EQ(options.m_sData, c.m_pData) << c.m_pName;
    EXPECT_EQ(options.m_sInput, c.m_pInput) << c.m_pName;
    EXPECT_EQ(options.m_iMaxWidth, c.m_iMaxWidth) << c.m_pName;
    // The reordered case gives no height, so this also pins the default to 16384.
    EXPECT_EQ(options.m_iMaxHeight, 16384) << c.m_pName;
  }
}

TEST(PolygonPackerRun, SheetIsNamedAfterTheDataFile)
{
  // The extension is replaced, and a path without one gets .png appended; the folder part stays as
  // it is.
  EXPECT_EQ(SheetPathFor("temp/B/pass1.json"), "temp/B/pass1.png");
  EXPECT_EQ(SheetPathFor("out/sheet"), "out/sheet.png");
}
