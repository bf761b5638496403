#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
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
    for (int x = 0; x < width; ++x)
    {
      uint8_t* p = picture.Pixel(x, y);
      p[0] = static_cast<uint8_t>(x * 7 + seed);
      p[1] = static_cast<uint8_t>(y * 13 + seed);
      p[2] = static_cast<uint8_t>(x * y + 3 * seed);
    }
  }
  for (const CPaint& paint : paints)
    picture.Pixel(paint.m_iX, paint.m_iY)[3] = paint.m_uAlpha;
  return picture;
}

CPicture MakeOpaque(int width, int height, int seed = 0)
{
  std::vector<CPaint> all;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      all.push_back({x, y});
  return MakePicture(width, height, all, seed);
}

int64_t Cross2(const CPoint& a, const CPoint& b, const CPoint& c)
{
  return static_cast<int64_t>(b.m_iX - a.m_iX) * (c.m_iY - a.m_iY) - static_cast<int64_t>(b.m_iY - a.m_iY) * (c.m_iX - a.m_iX);
}

// Twice the area of a polygon in the winding of the triangles.
int64_t DoubleArea(const std::vector<CPoint>& polygon)
{
  int64_t sum = 0;
  for (size_t i = 1; i + 1 < polygon.size(); ++i)
    sum += Cross2(polygon[0], polygon[i], polygon[i + 1]);
  return sum;
}

std::vector<CPoint> Points(const rapidjson::Value& array)
{
  std::vector<CPoint> out;
  for (const auto& p : array.GetArray())
    out.push_back({p[0].GetInt(), p[1].GetInt()});
  return out;
}

struct CRunResult
{
  bool m_bOk = false;
  std::string m_sError;
  rapidjson::Document m_Json;
};

void RunPacker(const std::vector<std::string>& args, CRunResult& result)
{
  std::vector<const char*> argv = {"texture_packer"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  COptions options;
  ASSERT_EQ(ParseArguments(static_cast<int>(argv.size()), argv.data(), options, result.m_sError), kExitOk) << result.m_sError;
  result.m_bOk = Run(options, result.m_sError);
  if (result.m_bOk)
  {
    const std::string text = CTestWorkingDir::Get(options.m_sData);
    ASSERT_TRUE(JsonParseText(result.m_Json, text.c_str(), text.size())) << text;
  }
}

std::vector<std::string> PackerArgs(const std::string& data, const std::string& input, const std::string& maxWidth = "16384")
{
  return {"--format",    "json-array", "--data",      data,   "--max-width", maxWidth, "--max-height", "16384",
          "--algorithm", "Polygon",    "--pack-mode", "Best", "--trim-mode", "Polygon", input};
}

void Save(const std::string& path, const CPicture& picture)
{
  std::string error;
  ASSERT_TRUE(WritePng(path, picture, error)) << error;
}

// The loaded sheet's texel as R, G, B, A.
std::vector<int> SheetTexel(const CImageBase& sheet, int x, int y)
{
  const uint8_t* p = sheet.m_Pixels.Data() + (static_cast<size_t>(y) * sheet.m_iTextureWidth + x) * 4;
  return {p[2], p[1], p[0], p[3]};
}

std::vector<int> SourceTexel(const CPicture& picture, int x, int y)
{
  const uint8_t* p = picture.Pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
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
  for (size_t start = 0; start < group.size(); ++start)
  {
    if (group[start] >= 0)
      continue;
    group[start] = groups;
    bool grew = true;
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
  EXPECT_TRUE(corners[0].count({0, 0}) && corners[0].count({2, 0}));
  EXPECT_TRUE(corners[1].count({8, 6}) && corners[1].count({5, 3}));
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
  const std::vector<std::vector<CPoint>> expected = {{{0, 0}, {69, 0}, {69, 69}, {0, 69}}, {{200, 10}, {210, 10}, {210, 20}, {200, 20}}};
  EXPECT_EQ(hulls, expected);
  EXPECT_LE(Triangulate(hulls).m_lTriangles.size(), static_cast<size_t>(kMaxTriangles));
}

TEST(PolygonPackerPack, BoxesGetDisjointPaddedPlacesInsideTheSheet)
{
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
    for (size_t i = 0; i < uvs.size(); ++i)
      EXPECT_EQ(uvs[i], (CPoint{vertices[i].m_iX + 1, vertices[i].m_iY + 1})) << c.m_pName;

    const rapidjson::Value& meta = result.m_Json["meta"];
    EXPECT_STREQ(meta["image"].GetString(), "pass1.png");
    EXPECT_STREQ(meta["format"].GetString(), "RGBA8888");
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
  std::filesystem::create_directories("temp/B/sub.png");
  // "b" is named first but packs second; the two blobs of "b" stay apart.
  const CPicture b = MakePicture(9, 7, {{1, 1}, {2, 1}, {1, 2}, {6, 4}, {7, 5}, {7, 6}}, 1);
  const CPicture a = MakePicture(6, 8, {{2, 3}, {3, 3}, {3, 4}, {4, 5}, {2, 6}}, 2);
  const CPicture empty = MakePicture(3, 3, {}, 3);
  Save("temp/B/b.png", b);
  Save("temp/B/a.png", a);
  Save("temp/B/c.png", empty);
  CTestWorkingDir::Put("temp/B/notes.txt", "not a picture");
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
      int left = source.m_iWidth, top = source.m_iHeight, right = 0, bottom = 0;
      for (const CPoint& v : vertices)
      {
        left = std::min(left, v.m_iX);
        top = std::min(top, v.m_iY);
        right = std::max(right, v.m_iX);
        bottom = std::max(bottom, v.m_iY);
      }
      ASSERT_GE(left + dx, 1) << names[f];
      ASSERT_GE(top + dy, 1) << names[f];
      ASSERT_LE(right + dx + 1, sheet.m_iWidth) << names[f];
      ASSERT_LE(bottom + dy + 1, sheet.m_iHeight) << names[f];
      for (int y = top - 1; y <= bottom; ++y)
      {
        for (int x = left - 1; x <= right; ++x)
        {
          const bool padding = x < left || y < top || x == right || y == bottom;
          if (padding)
            EXPECT_EQ(SheetTexel(sheet, x + dx, y + dy)[3], 0) << names[f] << " " << x << "," << y;
          else
            EXPECT_EQ(SheetTexel(sheet, x + dx, y + dy), SourceTexel(source, x, y)) << names[f] << " " << x << "," << y;
        }
      }
    }
    // Two blobs: hulls of 5 and 6 corners.
    EXPECT_EQ(frames[1]["vertices"].Size(), 11u);
    EXPECT_EQ(frames[1]["triangles"].Size(), 7u);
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
    std::filesystem::create_directories("temp/out");
    std::filesystem::create_directories("data/pics");
    Save("data/pic.png", MakeOpaque(10, 3));
    Save("data/pics/0.png", MakeOpaque(10, 3));
    CTestWorkingDir::Put("data/text.png", "plain text");
    CTestWorkingDir::Put("data/broken/0.png", "\x89PNG\r\n\x1a\n truncated");

    CRunResult result;
    RunPacker(PackerArgs(c.m_pData, c.m_pInput, c.m_pMaxWidth), result);
    EXPECT_FALSE(result.m_bOk) << c.m_pName;
    EXPECT_FALSE(result.m_sError.empty()) << c.m_pName;
    EXPECT_EQ(result.m_sError.find('\n'), std::string::npos) << c.m_pName;
    EXPECT_FALSE(CTestWorkingDir::Exists(c.m_pData)) << c.m_pName;
  }
}

TEST(PolygonPackerArguments, ParsingAcceptsTheOptionsInAnyOrderAndRefusesTheRest)
{
  struct CCase
  {
    const char* m_pName;
    std::vector<const char*> m_lArgs;
    int m_iExit;
    const char* m_pData;
    const char* m_pInput;
    int m_iMaxWidth;
  };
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
      continue;
    }
    EXPECT_EQ(options.m_sData, c.m_pData) << c.m_pName;
    EXPECT_EQ(options.m_sInput, c.m_pInput) << c.m_pName;
    EXPECT_EQ(options.m_iMaxWidth, c.m_iMaxWidth) << c.m_pName;
    EXPECT_EQ(options.m_iMaxHeight, 16384) << c.m_pName;
  }
}

TEST(PolygonPackerRun, SheetIsNamedAfterTheDataFile)
{
  EXPECT_EQ(SheetPathFor("temp/B/pass1.json"), "temp/B/pass1.png");
  EXPECT_EQ(SheetPathFor("out/sheet"), "out/sheet.png");
}
