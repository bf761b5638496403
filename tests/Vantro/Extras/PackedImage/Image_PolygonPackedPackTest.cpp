// Packing with the polygon packer tool: the tool's JSON, the cut into
// pieces, the packed sheet, the runs of the tool (a stand-in script, and
// the real tool when it is built) and the bake.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "PolygonPackedTestUtil.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// GoogleTest builds a new fixture for each test, so every test gets its own working folder, and
// the relative data/, temp/ and processed/ paths are resolved inside it.
class PolygonPacking : public testing::Test
{
protected:
  // A failed ASSERT in SetUp skips the test body, so no test here draws without a renderer.
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }

  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
};

constexpr Color32 kRed = 0xFFFF0000;
constexpr Color32 kGreen = 0xFF00FF00;

// 16 x 8: a red blob at (1, 1)-(5, 5), a green one at (9, 2)-(15, 7).
void MakeTwoBlobs(CImageBase& image)
{
  // A box is left, top, right, bottom, with right and bottom left out: red covers 4 x 4 pixels and
  // green 6 x 5.
  MakePicture(image, 16, 8, {{1, 1, 5, 5, kRed}, {9, 2, 15, 7, kGreen}}, ImageFlag_TransparentBorder | ImageFlag_Mipmapped);
}

// The first pass's mesh of the two blobs: triangle 0 is green, so the
// green blob is piece 0. The sheet holds the picture at (1, 1).
const char* const kTwoBlobsPass1 = R"({"frames": [{"filename": "two.png",
  "vertices": [[9, 2], [15, 2], [9, 7], [15, 7], [1, 1], [5, 1], [1, 5], [5, 5]],
  "verticesUV": [[10, 3], [16, 3], [10, 8], [16, 8], [2, 2], [6, 2], [2, 6], [6, 6]],
  "triangles": [[0, 1, 2], [4, 5, 6], [1, 3, 2], [5, 7, 6]]}],
  "meta": {"image": "pass1.png"}})";

// The second pass: piece 0 (green, 6 x 5) at (1, 1) of a 16 x 16 sheet,
// piece 1 (red, 4 x 4) at (8, 1).
const char* const kTwoBlobsPass2 = R"({"frames": [
  {"filename": "000.png", "vertices": [[0, 0], [6, 0], [0, 5], [6, 5]],
   "verticesUV": [[1, 1], [7, 1], [1, 6], [7, 6]], "triangles": [[0, 1, 2], [1, 3, 2]]},
  {"filename": "001.png", "vertices": [[0, 0], [4, 0], [0, 4], [4, 4]],
   "verticesUV": [[8, 1], [12, 1], [8, 5], [12, 5]], "triangles": [[0, 1, 2], [1, 3, 2]]}],
  "meta": {"image": "pass2.png", "size": {"w": 16, "h": 16}}})";

void MakeTwoBlobsSheet(CImageBase& sheet)
{
  // The boxes must agree with the verticesUV of kTwoBlobsPass2: green at (1, 1)-(7, 6), red at (8,
  // 1)-(12, 5).
  MakePicture(sheet, 16, 16, {{1, 1, 7, 6, kGreen}, {8, 1, 12, 5, kRed}});
}

// Indexed by piece number, green first. Adding the offset to a corner inside the piece gives its
// place in the source: green's (6, 5) becomes (15, 7).
const std::vector<CPieceOffset> kTwoBlobsOffsets = {{9, 2}, {1, 1}};

// The triangles a strip draws, each as its sorted corners; degenerate ones left out.
std::set<std::array<uint16_t, 3>> StripTriangles(const std::vector<uint16_t>& strip)
{
  // Each index from the third on forms a triangle with the two before it, so 0 1 2 3 gives {0, 1,
  // 2} and {1, 2, 3}. Sorting the corners drops the winding, which alternates along a strip. Being
  // a set, it does not show a triangle drawn twice.
  std::set<std::array<uint16_t, 3>> triangles;
  for (size_t i = 2; i < strip.size(); ++i)
  {
    std::array<uint16_t, 3> t = {strip[i - 2], strip[i - 1], strip[i]};
    // Repeated corners cover no area. Strips use such triangles to get from one separate part to
    // the next.
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
      continue;
    std::sort(t.begin(), t.end());
    triangles.insert(t);
  }
  return triangles;
}

std::set<std::array<uint16_t, 3>> ListTriangles(const std::vector<uint16_t>& list)
{
  std::set<std::array<uint16_t, 3>> triangles;
  // Written as i + 2 < size so that an empty list does not wrap the unsigned size, and an
  // incomplete last triple is skipped.
  for (size_t i = 0; i + 2 < list.size(); i += 3)
  {
    std::array<uint16_t, 3> t = {list[i], list[i + 1], list[i + 2]};
    std::sort(t.begin(), t.end());
    triangles.insert(t);
  }
  return triangles;
}

// Compares bits, so the coordinates must come out exactly; even 0.0 and -0.0 would differ.
bool SameVertex(const CVertex_VT& a, const CVertex_VT& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

bool ParseFrame(rapidjson::Document& document, const char* text)
{
  return JsonParseText(document, text, strlen(text));
}

// The stand-in tool with the two blobs' outputs, and the system that runs it.
struct CFakeTool
{
  // The folder lies inside the test's working folder, and the constructor also switches packing on
  // and points the tool path at the script. A test changes the tool's behaviour afterwards by
  // rewriting pass1.json or pass2.json, or by adding an exit1 or exit2 file, so those edits must
  // follow construction.
  explicit CFakeTool(const CTestWorkingDir& cwd) : m_sFolder(cwd.Path("tool"))
  {
    SetTexturePackerPath(WriteFakePacker(m_sFolder).c_str());
    WriteText(m_sFolder + "/pass1.json", kTwoBlobsPass1);
    WriteText(m_sFolder + "/pass2.json", kTwoBlobsPass2);
    CImageBase sheet;
    MakeTwoBlobsSheet(sheet);
    // Program paths are relative: the tool's folder is in the working folder.
    EXPECT_TRUE(SavePng(sheet, "tool/sheet.png", true));
    g_Renderer.m_bTexturePacker = true;
  }
  std::string Calls() const { return CTestWorkingDir::Get(m_sFolder + "/calls.txt"); }
  // Every call passes --format once, so counting that line counts the runs.
  int Runs() const { return CountOccurrences(Calls(), "--format\n"); }

  std::string m_sFolder;
  CSystem_Win32 m_System;
};

// The log holds one argument per line and a blank line after each run. The two passes differ only
// in the data file and the input: a picture file for the first, the folder of pieces for the
// second.
std::string ExpectedCall(const std::string& tool, const std::string& data, const std::string& input)
{
  return tool + "\n--format\njson-array\n--data\n" + data + "\n--max-width\n16384\n--max-height\n16384\n--algorithm\nPolygon\n" +
         "--pack-mode\nBest\n--trim-mode\nPolygon\n" + input + "\n\n";
}
} // namespace

TEST(PolygonPackingJson, FramesReadIntoTheListsOrStopAtTheFault)
{
  struct CCase
  {
    const char* m_sName;
    const char* m_sFrame;
    bool m_bResult;
    // Corners appended even when the read fails. With two vertices but one sheet corner, both
    // vertices are already in the list when the fault is found.
    size_t m_iVertices;
    // A faulty triangle leaves its three places as zeros: after [0, 1, 2], the short [0, 1] gives
    // 0, 0, 0. After a false answer the lists therefore hold leftovers that must not be drawn.
    std::vector<uint16_t> m_lTriangles;
  };
  const CCase cases[] = {
      {"well formed", R"({"vertices": [[1, 2], [3.5, 4], [5, 6]], "verticesUV": [[2, 1], [6, 3], [8, 2]],
                          "triangles": [[0, 1, 2], [2, 1, 0]]})",
       true, 3, {0, 1, 2, 2, 1, 0}},
      {"not an object", "[1, 2]", false, 0, {}},
      {"no vertices", R"({"verticesUV": [], "triangles": []})", false, 0, {}},
      {"vertices not an array", R"({"vertices": 3, "verticesUV": [], "triangles": []})", false, 0, {}},
      {"fewer sheet corners", R"({"vertices": [[1, 2], [3, 4]], "verticesUV": [[1, 1]], "triangles": []})", false, 2, {}},
      {"corner of three numbers", R"({"vertices": [[1, 2, 3]], "verticesUV": [[1, 1]], "triangles": []})", false, 1, {}},
      {"corner not a number", R"({"vertices": [[1, "2"]], "verticesUV": [[1, 1]], "triangles": []})", false, 1, {}},
      {"sheet corner of one number", R"({"vertices": [[1, 2]], "verticesUV": [[1]], "triangles": []})", false, 1, {}},
      {"no triangles", R"({"vertices": [[1, 2]], "verticesUV": [[1, 1]]})", false, 1, {}},
      {"triangle of two", R"({"vertices": [], "verticesUV": [], "triangles": [[0, 1, 2], [0, 1]]})", false, 0, {0, 1, 2, 0, 0, 0}},
      {"negative index", R"({"vertices": [], "verticesUV": [], "triangles": [[0, -1, 2]]})", false, 0, {0, 0, 0}},
      {"index past 16 bits", R"({"vertices": [], "verticesUV": [], "triangles": [[0, 65536, 2]]})", false, 0, {0, 0, 0}},
      {"extra sheet corners", R"({"vertices": [[1, 2]], "verticesUV": [[4, 4], [9, 9]], "triangles": [[0, 0, 0]]})", true, 1,
       {0, 0, 0}},
  };
  for (const CCase& c : cases)
  {
    rapidjson::Document frame;
    ASSERT_TRUE(ParseFrame(frame, c.m_sFrame)) << c.m_sName;
    // Appended after what the lists held, the indices as they stand.
    std::vector<CVertex_VT> vertices = {{7, 7, 7, 7, 7}};
    // Filled beforehand to show that the reader appends and does not shift the new indices past
    // the vertex already there. Moving them is left to the caller.
    std::vector<uint16_t> triangles = {9, 9, 9};
    EXPECT_EQ(ReadTexturePackerFrame(frame, vertices, triangles, 8, 4), c.m_bResult) << c.m_sName;
    // An ASSERT, because the next check reads element 0.
    ASSERT_EQ(vertices.size(), 1 + c.m_iVertices) << c.m_sName;
    EXPECT_EQ(vertices[0].x, 7.0f);
    std::vector<uint16_t> expected = {9, 9, 9};
    expected.insert(expected.end(), c.m_lTriangles.begin(), c.m_lTriangles.end());
    EXPECT_EQ(triangles, expected) << c.m_sName;
  }

  rapidjson::Document frame;
  ASSERT_TRUE(ParseFrame(frame, cases[0].m_sFrame));
  std::vector<CVertex_VT> vertices;
  std::vector<uint16_t> triangles;
  ASSERT_TRUE(ReadTexturePackerFrame(frame, vertices, triangles, 8, 4));
  // Sheet corners are divided by the sheet size passed in, 8 x 4: (6, 3) becomes 0.75, 0.75, and
  // (8, 2) on the next line becomes 1.0, 0.5.
  EXPECT_TRUE(SameVertex(vertices[1], CVertex_VT{3.5f, 4.0f, 0.0f, 0.75f, 0.75f}));
  EXPECT_TRUE(SameVertex(vertices[2], CVertex_VT{5.0f, 6.0f, 0.0f, 1.0f, 0.5f}));
}

TEST(PolygonPackingJson, PiecesGrowBreadthFirstFromTheLowestTriangle)
{
  struct CCase
  {
    const char* m_sName;
    std::vector<uint16_t> m_lTriangles;
    // One piece number per triangle, so a third as many entries as there are indices.
    std::vector<int> m_lPieces;
  };
  // In the fifth case the last triangle (2, 9, 3) shares corner 2 with the first and corner 3 with
  // the second, so those three are piece 0 and (6, 7, 8) becomes piece 1. Sharing a single corner
  // is enough to join.
  const CCase cases[] = {
      {"none", {}, {}},
      {"one", {0, 1, 2}, {0}},
      {"two apart", {0, 1, 2, 3, 4, 5}, {0, 1}},
      {"joined by one corner", {0, 1, 2, 3, 4, 5, 2, 6, 7}, {0, 1, 0}},
      {"joined through a later triangle", {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 9, 3}, {0, 0, 1, 0}},
      {"numbered by the lowest triangle", {5, 6, 7, 0, 1, 2, 7, 8, 9, 1, 10, 11}, {0, 1, 0, 1}},
  };
  for (const CCase& c : cases)
    EXPECT_EQ(FindTrianglePieces(c.m_lTriangles), c.m_lPieces) << c.m_sName;
}

// The signs matter: floor(x + 0.5) would turn -2.5 into -2, and rounding halves to even would turn
// 2.5 into 2. Both would shift a piece's box by a pixel.
TEST(PolygonPackingJson, CornersRoundHalfAwayFromZero)
{
  const struct
  {
    float m_fValue;
    int m_iRounded;
  } cases[] = {{2.5f, 3}, {-2.5f, -3}, {2.49f, 2}, {-2.49f, -2}, {0.5f, 1}, {-0.5f, -1}, {0.0f, 0}, {7.0f, 7}, {-7.0f, -7}};
  for (const auto& c : cases)
    EXPECT_EQ(RoundCornerCoordinate(c.m_fValue), c.m_iRounded) << c.m_fValue;
}

TEST_F(PolygonPacking, TwoBlobsBecomeTwoPieceFiles)
{
  CImage_PolygonPacked image;
  MakeTwoBlobs(image);
  WriteText("temp/two/pass1.json", kTwoBlobsPass1);
  std::vector<CPieceOffset> offsets;
  // The pieces are written as numbered PNG files beside the JSON, and the offsets come back in the
  // same order as the file numbers.
  ASSERT_TRUE(image.SplitIntoPieces("temp/two/pass1.json", offsets));
  ASSERT_EQ(offsets.size(), 2u);
  // Green comes first because triangle 0 of the mesh is green, although red lies further left in
  // the picture.
  EXPECT_EQ(offsets[0].m_iLeft, 9);
  EXPECT_EQ(offsets[0].m_iTop, 2);
  EXPECT_EQ(offsets[1].m_iLeft, 1);
  EXPECT_EQ(offsets[1].m_iTop, 1);
  EXPECT_EQ(image.m_iFullSizeWidth, 16);
  EXPECT_EQ(image.m_iCurrentHeight, 8);
  // The bounds span both blobs, x 1 to 15 and y 1 to 7, and are drawn in by 0.0001 at the edges:
  // left 1 becomes 1.0001 and bottom 7 becomes 6.9999.
  EXPECT_FLOAT_EQ(image.m_Bounds.m_fLeft, 1.0001f);
  EXPECT_FLOAT_EQ(image.m_Bounds.m_fBottom, 6.9999f);

  const struct
  {
    const char* m_sPath;
    int m_iWidth;
    int m_iHeight;
    Color32 m_uColour;
  } pieces[] = {{"temp/two/000.png", 6, 5, kGreen}, {"temp/two/001.png", 4, 4, kRed}};
  for (const auto& p : pieces)
  {
    CImageBase piece;
    ASSERT_TRUE(LoadPng(piece, p.m_sPath, 0)) << p.m_sPath;
    EXPECT_EQ(piece.m_iWidth, p.m_iWidth) << p.m_sPath;
    EXPECT_EQ(piece.m_iHeight, p.m_iHeight) << p.m_sPath;
    // A piece is cut to its own box without a border, so every pixel must have the blob's colour.
    // One row or column too many would bring in transparent pixels.
    EXPECT_EQ(CountDifferences(PicturePixels(piece), std::vector<uint32_t>(static_cast<size_t>(p.m_iWidth * p.m_iHeight),
                                                                            p.m_uColour)),
              0)
        << p.m_sPath;
  }
  // Two pieces use the numbers 000 and 001, so a third file would mean that a blob was split.
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/two/002.png"));
}

TEST_F(PolygonPacking, PieceBoxesRoundTheirCornersHalfAwayFromZero)
{
  CImage_PolygonPacked image;
  MakePicture(image, 8, 8, {{0, 0, 8, 8, kRed}});
  WriteText("temp/r/pass1.json", R"({"frames": [{
    "vertices": [[-2.5, -2.5], [2.5, -2.5], [-2.5, 2.5], [3.4, 3.4], [6.5, 3.4], [3.4, 5.5]],
    "verticesUV": [[0, 0], [0, 0], [0, 0], [0, 0], [0, 0], [0, 0]],
    "triangles": [[0, 1, 2], [3, 4, 5]]}]})");
  std::vector<CPieceOffset> offsets;
  ASSERT_TRUE(image.SplitIntoPieces("temp/r/pass1.json", offsets));
  ASSERT_EQ(offsets.size(), 2u);
  // The corners at -2.5 and 2.5 round to -3 and 3, which makes a 6 x 6 box starting outside the
  // picture. The second piece goes from 3.4 to 6.5 across and 3.4 to 5.5 down, so 3 to 7 and 3 to
  // 6: 4 x 3 pixels.
  EXPECT_EQ(offsets[0].m_iLeft, -3);
  EXPECT_EQ(offsets[0].m_iTop, -3);
  EXPECT_EQ(offsets[1].m_iLeft, 3);
  EXPECT_EQ(offsets[1].m_iTop, 3);
  CImageBase piece;
  ASSERT_TRUE(LoadPng(piece, "temp/r/000.png", 0));
  EXPECT_EQ(piece.m_iWidth, 6);
  EXPECT_EQ(piece.m_iHeight, 6);
  ASSERT_TRUE(LoadPng(piece, "temp/r/001.png", 0));
  EXPECT_EQ(piece.m_iWidth, 4);
  EXPECT_EQ(piece.m_iHeight, 3);
}

TEST_F(PolygonPacking, AMeshOverTheWholePictureKeepsItWithABorder)
{
  CImage_PolygonPacked image;
  // The picture has no transparent edge and its mesh is a single piece covering all of it, so
  // cutting it up would save nothing.
  MakePicture(image, 6, 4, {{0, 0, 3, 4, kRed}, {3, 0, 6, 4, kGreen}}, ImageFlag_TransparentBorder | ImageFlag_Mipmapped);
  image.SetName("data/whole");
  CImageBase source;
  source.CopyFrom(image);
  WriteText("temp/whole/pass1.json", R"({"frames": [{
    "vertices": [[0, 0], [6, 0], [0, 4], [6, 4]], "verticesUV": [[1, 1], [7, 1], [1, 5], [7, 5]],
    "triangles": [[0, 1, 2], [1, 3, 2]]}]})");
  CImage_PolygonPacked copy;
  // Works on a copy, because the first call may already change the image and the second call needs
  // it as it was.
  copy.CopyFrom(image);
  std::vector<CPieceOffset> offsets;
  EXPECT_FALSE(copy.SplitIntoPieces("temp/whole/pass1.json", offsets));
  // SplitIntoPieces says false both here and for a broken file. SplitPass1 tells the two apart,
  // and only this result means that the image is ready to use.
  EXPECT_EQ(image.SplitPass1("temp/whole/pass1.json", offsets), CImage_PolygonPacked::kSplitWholeMesh);
  EXPECT_TRUE(offsets.empty());
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/whole/000.png"));

  // 6 x 4 plus one texel on each side gives 8 x 6. The full size stays that of the picture, since
  // the border is not part of what is shown.
  ASSERT_EQ(image.m_iWidth, 8);
  ASSERT_EQ(image.m_iHeight, 6);
  EXPECT_STREQ(image.GetName(), "data/whole");
  EXPECT_TRUE(image.m_uFlags & ImageFlag_Mipmapped);
  EXPECT_EQ(image.m_iFullSizeWidth, 6);
  int wrong = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
    {
      // The old pixel (0, 0) now lies at (1, 1), and the ring around the picture must be fully
      // transparent.
      bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
      wrong += image.GetPixel(x, y) != (inside ? source.GetPixel(x - 1, y - 1) : 0u);
    }
  EXPECT_EQ(wrong, 0);

  // The sheet coordinates are the bordered picture's.
  std::vector<CVertex_VT> vertices = image.m_Strip.ReadBackVertices();
  ASSERT_EQ(vertices.size(), 4u);
  // Texture coordinates are divided by the texture size, which can be larger than the 8 x 6 image.
  // Corner (6, 4) sits at texel (7, 5) because of the border.
  const float tw = static_cast<float>(image.m_iTextureWidth), th = static_cast<float>(image.m_iTextureHeight);
  EXPECT_TRUE(SameVertex(vertices[3], CVertex_VT{6, 4, 0, 7 / tw, 5 / th}));
  // Compared as sets of triangles, so the strip may list them in any order or winding.
  EXPECT_EQ(StripTriangles(image.m_Strip.ReadBackIndices()), ListTriangles({0, 1, 2, 1, 3, 2}));
  EXPECT_EQ(CountDifferences(DrawPacked(image, 6, 4), PicturePixels(source)), 0);
}

TEST_F(PolygonPacking, AnUnusableFirstPassLeavesThePicture)
{
  const struct
  {
    const char* m_sName;
    const char* m_sText; // null: no file
  } cases[] = {
      {"missing", nullptr},
      {"not JSON", "frames: none"},
      {"not an object", "[1, 2]"},
      {"no frames", R"({"meta": {}})"},
      {"frames not an array", R"({"frames": {}})"},
      {"no frame", R"({"frames": []})"},
      {"frame not an object", R"({"frames": [3]})"},
      {"index past the vertices", R"({"frames": [{"vertices": [[0, 0], [1, 0]], "verticesUV": [[0, 0], [1, 0]],
                                                  "triangles": [[0, 1, 2]]}]})"},
  };
  for (const auto& c : cases)
  {
    // Clears the previous case's JSON, which would otherwise be found by the case without a file
    // and hide piece files written by mistake.
    std::filesystem::remove_all("temp");
    if (c.m_sText)
      WriteText("temp/u/pass1.json", c.m_sText);
    CImage_PolygonPacked image;
    MakeTwoBlobs(image);
    std::vector<CPieceOffset> offsets;
    testing::internal::CaptureStdout();
    EXPECT_EQ(image.SplitPass1("temp/u/pass1.json", offsets), CImage_PolygonPacked::kSplitFailed) << c.m_sName;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(offsets.empty()) << c.m_sName;
    // The caller still has its picture after a failure: same size, and (2, 2) still inside the red
    // blob.
    EXPECT_EQ(image.m_iWidth, 16) << c.m_sName;
    EXPECT_EQ(image.GetPixel(2, 2), kRed) << c.m_sName;
    EXPECT_FALSE(CTestWorkingDir::Exists("temp/u/000.png")) << c.m_sName;
    // The other cases need only fail. A bad index must also name the JSON file in the log, and
    // just once.
    if (strstr(c.m_sName, "index"))
    {
      EXPECT_EQ(CountOccurrences(out, "temp/u/pass1.json"), 1) << out;
    }
  }
}

TEST_F(PolygonPacking, MoreThan2048TrianglesAreFatal)
{
  std::string text = R"({"frames": [{"vertices": [[0, 0], [1, 0], [0, 1]], "verticesUV": [[0, 0], [1, 0], [0, 1]], "triangles": [)";
  // 2049 triangles, one over the limit. They all use the same three valid corners, so nothing but
  // their number can be at fault.
  for (int i = 0; i < 2049; ++i)
    text += i ? ", [0, 1, 2]" : "[0, 1, 2]";
  text += "]}]}";
  WriteText("temp/many/pass1.json", text);
  CImage_PolygonPacked image;
  MakeTwoBlobs(image);
  std::vector<CPieceOffset> offsets;
  testing::internal::CaptureStdout();
  EXPECT_THROW(image.SplitIntoPieces("temp/many/pass1.json", offsets), CFatalErrorUnwind);
  // The log carries the text of the failed condition, so rewording that condition in the code
  // changes what is expected here.
  EXPECT_GE(CountOccurrences(testing::internal::GetCapturedStdout(), "nTriangles > 2048"), 1);
}

TEST_F(PolygonPacking, ThePackedSheetPutsThePiecesBack)
{
  CImageBase sheet;
  MakeTwoBlobsSheet(sheet);
  // Saved beside the JSON because the sheet is looked up by the name in meta.image.
  ASSERT_TRUE(SavePicture(sheet, "temp/two/pass2.png"));
  WriteText("temp/two/pass2.json", kTwoBlobsPass2);
  CImage_PolygonPacked image;
  MakeTwoBlobs(image);
  image.SetName("data/two");
  CImageBase source;
  source.CopyFrom(image);
  // The first pass is not run in this test, so the full size of the picture is set by hand.
  image.m_iFullSizeWidth = 16;
  image.m_iFullSizeHeight = 8;

  ASSERT_TRUE(image.ReadPackedSheet("temp/two/pass2.json", kTwoBlobsOffsets, 0x10200));
  EXPECT_EQ(image.m_iWidth, 16);
  EXPECT_EQ(image.m_iHeight, 16);
  EXPECT_STREQ(image.GetName(), "data/two");
  const std::vector<CVertex_VT> vertices = image.m_Strip.ReadBackVertices();
  const float s = 1.0f / 16.0f;
  // Positions are piece corners moved by the piece's offset, texture coordinates are sheet corners
  // divided by 16. Red's last corner (4, 4) plus (1, 1) gives (5, 5), with the sheet corner (12,
  // 5) over 16.
  const std::vector<CVertex_VT> expected = {
      {9, 2, 0, 1 * s, 1 * s}, {15, 2, 0, 7 * s, 1 * s}, {9, 7, 0, 1 * s, 6 * s}, {15, 7, 0, 7 * s, 6 * s},
      {1, 1, 0, 8 * s, 1 * s}, {5, 1, 0, 12 * s, 1 * s}, {1, 5, 0, 8 * s, 5 * s}, {5, 5, 0, 12 * s, 5 * s},
  };
  ASSERT_EQ(vertices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(SameVertex(vertices[i], expected[i])) << i;
  // The second frame's indices moved past the first frame's vertices.
  EXPECT_EQ(StripTriangles(image.m_Strip.ReadBackIndices()), ListTriangles({0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
  // The final proof is the picture itself: drawing the strip at the source size must give back the
  // source pixel for pixel.
  EXPECT_EQ(CountDifferences(DrawPacked(image, 16, 8), PicturePixels(source)), 0);
}

TEST_F(PolygonPacking, SheetFramesFindTheirPiecesByFileName)
{
  // The tool may list the frames in any order: here the second piece
  // first, under a folder name.
  const char* const pass2 = R"({"frames": [
  {"filename": "two/001.png", "vertices": [[0, 0], [4, 0], [0, 4], [4, 4]],
   "verticesUV": [[8, 1], [12, 1], [8, 5], [12, 5]], "triangles": [[0, 1, 2], [1, 3, 2]]},
  {"filename": "000.png", "vertices": [[0, 0], [6, 0], [0, 5], [6, 5]],
   "verticesUV": [[1, 1], [7, 1], [1, 6], [7, 6]], "triangles": [[0, 1, 2], [1, 3, 2]]}],
  "meta": {"image": "pass2.png", "size": {"w": 16, "h": 16}}})";
  CImageBase sheet;
  MakeTwoBlobsSheet(sheet);
  ASSERT_TRUE(SavePicture(sheet, "temp/two/pass2.png"));
  WriteText("temp/two/pass2.json", pass2);
  CImage_PolygonPacked image;
  MakeTwoBlobs(image);
  CImageBase source;
  source.CopyFrom(image);
  // The number in the file name picks the offset, with any folder in front dropped. Going by
  // position instead would draw the red piece at (9, 2) and the green one at (1, 1).
  ASSERT_TRUE(image.ReadPackedSheet("temp/two/pass2.json", kTwoBlobsOffsets, 0x10200));
  EXPECT_EQ(CountDifferences(DrawPacked(image, 16, 8), PicturePixels(source)), 0);
}

TEST_F(PolygonPacking, AnInconsistentSheetIsRefused)
{
  CImageBase sheet;
  MakeTwoBlobsSheet(sheet);
  ASSERT_TRUE(SavePicture(sheet, "temp/two/pass2.png"));
  // The name is inserted as raw JSON, quotes included, so that a case can also pass the number 0.
  // The frame has three vertices, so 3 as the last index would reach into the next frame once the
  // lists are joined.
  const auto frame = [](const std::string& filename, const char* last = "2") {
    return R"({"filename": )" + filename + R"(, "vertices": [[0, 0], [4, 0], [0, 4]], "verticesUV": [[1, 1], [5, 1], [1, 5]], )" +
           R"("triangles": [[0, 1, )" + last + "]]}";
  };
  const std::string first = frame("\"000.png\""), second = frame("\"001.png\"");
  const std::string meta = R"("meta": {"image": "pass2.png"})";
  // Piece names must match exactly: 1.png is refused where 001.png is meant, as are a second frame
  // for the same piece and a number without an offset.
  const struct
  {
    const char* m_sName;
    std::string m_sText;
  } cases[] = {
      {"more frames than pieces", "{\"frames\": [" + first + ", " + second + ", " + frame("\"002.png\"") + "], " + meta + "}"},
      {"index into the next frame", "{\"frames\": [" + frame("\"000.png\"", "3") + ", " + second + "], " + meta + "}"},
      {"frame not an object", "{\"frames\": [" + first + ", 7], " + meta + "}"},
      {"frames not an array", "{\"frames\": 1, " + meta + "}"},
      {"no meta", "{\"frames\": [" + first + "]}"},
      {"image not a string", "{\"frames\": [" + first + "], \"meta\": {\"image\": 5}}"},
      {"not JSON", "{\"frames\": ["},
      {"two frames name one piece", "{\"frames\": [" + second + ", " + second + "], " + meta + "}"},
      {"name of no piece", "{\"frames\": [" + first + ", " + frame("\"002.png\"") + "], " + meta + "}"},
      {"name not as written", "{\"frames\": [" + frame("\"1.png\"") + "], " + meta + "}"},
      {"no name", std::string(R"({"frames": [{"vertices": [], "verticesUV": [], "triangles": []}], )") + meta + "}"},
      {"name not a string", "{\"frames\": [" + frame("0") + "], " + meta + "}"},
  };
  for (const auto& c : cases)
  {
    WriteText("temp/two/pass2.json", c.m_sText);
    CImage_PolygonPacked image;
    MakeTwoBlobs(image);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(image.ReadPackedSheet("temp/two/pass2.json", kTwoBlobsOffsets, 0x10200)) << c.m_sName;
    const std::string out = testing::internal::GetCapturedStdout();
    // Chooses the cases by words in their names, so renaming a case can switch its log check on or
    // off.
    if (strstr(c.m_sName, "index") || strstr(c.m_sName, "name"))
    {
      EXPECT_EQ(CountOccurrences(out, "temp/two/pass2.json"), 1) << c.m_sName << ": " << out;
    }
  }
}

TEST_F(PolygonPacking, PackingRunsTheToolTwiceAndCleansUp)
{
  CFakeTool tool(m_Cwd);
  CImage_PolygonPacked image;
  MakeTwoBlobs(image);
  image.SetName("data/two");
  CImageBase source;
  source.CopyFrom(image);
  testing::internal::CaptureStdout();
  // Only the last part of the path goes into the scratch name, so data/level/two works under
  // temp/two_ and a number.
  const bool packed = image.PackWithTexturePacker("data/level/two", 0x10200);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packed) << out;
  // The pack's own scratch folder: the base name and a number.
  std::smatch found;
  const std::string calls = tool.Calls();
  // The number is not known beforehand, so the folder is taken from the first call and the later
  // checks are built on it.
  ASSERT_TRUE(std::regex_search(calls, found, std::regex("--data\n(temp/two_[0-9]+)/pass1.json\n"))) << calls;
  const std::string folder = found[1];
  EXPECT_EQ(CountOccurrences(out, "TexturePacker: " + folder + "\n"), 1) << out;

  const std::string path = GetTexturePackerPath();
  // Comparing the whole log also proves that there were exactly two runs, in this order: first the
  // saved picture, then the folder with the pieces.
  EXPECT_EQ(calls, ExpectedCall(path, folder + "/pass1.json", folder + ".png") +
                     ExpectedCall(path, folder + "/pass2.json", folder));
  // Pass 2 packs the pieces only: the first sheet is gone by then.
  EXPECT_EQ(CTestWorkingDir::Get(tool.m_sFolder + "/listing.txt"), "000.png\n001.png\npass1.json\n");
  // Both the folder and the picture saved for the first pass have to go, or repeated packs would
  // fill temp.
  EXPECT_FALSE(CTestWorkingDir::Exists(folder));
  EXPECT_FALSE(CTestWorkingDir::Exists(folder + ".png"));
  EXPECT_STREQ(image.GetName(), "data/two");
  EXPECT_EQ(image.m_iWidth, 16);
  EXPECT_EQ(image.m_iHeight, 16);
  EXPECT_EQ(CountDifferences(DrawPacked(image, 16, 8), PicturePixels(source)), 0);
}

TEST_F(PolygonPacking, AFailedFirstPassIsAFailure)
{
  const struct
  {
    const char* m_sName;
    const char* m_sExitCode; // null: exits 0
    const char* m_sPass1; // null: the tool writes none
  } cases[] = {
      {"tool fails", "1", kTwoBlobsPass1},
      {"no output", nullptr, nullptr},
      {"bad index", nullptr, R"({"frames": [{"vertices": [[0, 0]], "verticesUV": [[1, 1]], "triangles": [[0, 0, 1]]}]})"},
  };
  for (const auto& c : cases)
  {
    CFakeTool tool(m_Cwd);
    // The cases share one tool folder, so the log of the previous case is removed to let Runs()
    // count this one alone.
    std::filesystem::remove(tool.m_sFolder + "/calls.txt");
    if (c.m_sExitCode)
      WriteText(tool.m_sFolder + "/exit1", c.m_sExitCode);
    if (c.m_sPass1)
      WriteText(tool.m_sFolder + "/pass1.json", c.m_sPass1);
    else
      std::filesystem::remove(tool.m_sFolder + "/pass1.json");

    CImage_PolygonPacked image;
    MakeTwoBlobs(image);
    testing::internal::CaptureStdout();
    // Failure in the first pass is an ordinary false that the caller can handle, unlike a failure
    // in the second pass, which throws.
    EXPECT_FALSE(image.PackWithTexturePacker("two", 0x10200)) << c.m_sName;
    testing::internal::GetCapturedStdout();
    // One run means that the second pass was not started on the result of a failed first one.
    EXPECT_EQ(tool.Runs(), 1) << c.m_sName;
    EXPECT_FALSE(CTestWorkingDir::Exists("temp/two")) << c.m_sName;
    EXPECT_FALSE(CTestWorkingDir::Exists("temp/two.png")) << c.m_sName;
    // The file would make the first pass of the next case fail too.
    std::filesystem::remove(tool.m_sFolder + "/exit1");
  }
}

TEST_F(PolygonPacking, ABadSecondPassIsFatalAndStillCleansUp)
{
  const std::string frame = R"({"vertices": [[0, 0], [4, 0], [0, 4]], "verticesUV": [[1, 1], [5, 1], [1, 5]], "triangles": [[0, 1, 2]]})";
  const struct
  {
    const char* m_sName;
    std::string m_sPass2;
    const char* m_sExitCode;
  } cases[] = {
      {"more frames than pieces", "{\"frames\": [" + frame + ", " + frame + ", " + frame + "], \"meta\": {\"image\": \"pass2.png\"}}",
       nullptr},
      {"tool fails", kTwoBlobsPass2, "2"},
  };
  for (const auto& c : cases)
  {
    CFakeTool tool(m_Cwd);
    // Replaces the good second pass that the CFakeTool constructor has just written.
    WriteText(tool.m_sFolder + "/pass2.json", c.m_sPass2);
    if (c.m_sExitCode)
      WriteText(tool.m_sFolder + "/exit2", c.m_sExitCode);
    CImage_PolygonPacked image;
    MakeTwoBlobs(image);
    testing::internal::CaptureStdout();
    // By now the first pass has worked and the picture has been cut, and a failure at this point
    // is fatal instead of a false answer.
    EXPECT_THROW(image.PackWithTexturePacker("two", 0x10200), CFatalErrorUnwind) << c.m_sName;
    EXPECT_GE(CountOccurrences(testing::internal::GetCapturedStdout(), "Texture packer failed"), 1) << c.m_sName;
    EXPECT_FALSE(CTestWorkingDir::Exists("temp/two")) << c.m_sName;
    EXPECT_FALSE(CTestWorkingDir::Exists("temp/two.png")) << c.m_sName;
    std::filesystem::remove(tool.m_sFolder + "/exit2");
  }
}

TEST_F(PolygonPacking, AMissingToolIsFatal)
{
  CFakeTool tool(m_Cwd);
  // Has to come after CFakeTool, whose constructor sets the path of its own script.
  SetTexturePackerPath(m_Cwd.Path("no/such/packer").c_str());
  CImage_PolygonPacked image;
  MakeTwoBlobs(image);
  testing::internal::CaptureStdout();
  EXPECT_THROW(image.PackWithTexturePacker("two", 0x10200), CFatalErrorUnwind);
  EXPECT_GE(CountOccurrences(testing::internal::GetCapturedStdout(), "TexturePacker was not installed"), 1);
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/two"));
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/two.png"));
}

TEST_F(PolygonPacking, WithPackingOffNoToolRunsAndOneQuadIsMade)
{
  CFakeTool tool(m_Cwd);
  // Switched off after the constructor of CFakeTool switched it on. The tool is there and would
  // work, so the missing call log below proves that it was not asked.
  g_Renderer.m_bTexturePacker = false;
  CImageBase picture;
  MakeTwoBlobs(picture);
  ASSERT_TRUE(SavePicture(picture, "data/two.png"));

  CImage_PolygonPacked fromSource;
  ASSERT_TRUE(fromSource.PackFromSource("data/two"));
  CImage_PolygonPacked inMemory;
  MakeTwoBlobs(inMemory);
  EXPECT_TRUE(inMemory.PackWithTexturePacker("two", 0x10200));
  // Loading from the source and packing in memory must end in the same quad.
  for (CImage_PolygonPacked* image : {&fromSource, &inMemory})
  {
    // The image shrinks to the box around the visible pixels: x from 1 to 15 is 14 wide, y from 1
    // to 7 is 6 high. The quad keeps the source position, so its first corner is at x = 1 and its
    // last at y = 7.
    EXPECT_EQ(image->m_iWidth, 14);
    EXPECT_EQ(image->m_iHeight, 6);
    const std::vector<CVertex_VT> vertices = image->m_Strip.ReadBackVertices();
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[0].x, 1.0f);
    EXPECT_EQ(vertices[3].y, 7.0f);
  }
  EXPECT_FALSE(CTestWorkingDir::Exists(tool.m_sFolder + "/calls.txt"));
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/two"));

  // A picture without visible pixels answers false.
  CImage_PolygonPacked empty;
  MakePicture(empty, 4, 4, {});
  // Without a visible pixel there is no box to build a quad from.
  EXPECT_FALSE(empty.PackWithTexturePacker("empty", 0x10200));
}

TEST_F(PolygonPacking, AFailedRebuildLeavesTheImageUnnamedAndNotUploaded)
{
  CFakeTool tool(m_Cwd);
  // Makes the first pass fail, which is the failure that does not throw, so Load returns and the
  // image can be looked at.
  WriteText(tool.m_sFolder + "/exit1", "1");
  SetFingerprintChecks(true);
  g_Renderer.m_bDeferTextureCompression = false;
  CImageBase picture;
  MakeTwoBlobs(picture);
  ASSERT_TRUE(SavePicture(picture, "data/two.png"));

  CImage_PolygonPacked image;
  testing::internal::CaptureStdout();
  image.Load("data/two");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "Vantro/Extras/PackedImage/Image_PolygonPacked:117"), 1) << out;
  EXPECT_STRNE(image.GetName(), "data/two");
  EXPECT_TRUE(image.m_spTexture == nullptr);
  // A processed file written now would pass the failure on to later loads. Without one, the second
  // load below has to pack again.
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/two.psm"));
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/two"));

  // Once the tool works, the same load packs and writes the file.
  std::filesystem::remove(tool.m_sFolder + "/exit1");
  CImage_PolygonPacked rebuilt;
  testing::internal::CaptureStdout();
  rebuilt.Load("data/two");
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "processed: processed/two.psm"), 1);
  EXPECT_STREQ(rebuilt.GetName(), "data/two");
  EXPECT_TRUE(rebuilt.m_spTexture != nullptr);
  // Four corners for each of the two blobs, which shows that the packed mesh is in use and not a
  // single quad with four.
  EXPECT_EQ(rebuilt.m_Strip.m_VertexBuffer.m_iCount, 8);
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/two"));
}

TEST_F(PolygonPacking, TheRealToolPacksTwoBlobs)
{
  // The unit tests depend on the tool, so it is always built next to them.
  ASSERT_TRUE(FileOpensForReading(GetTexturePackerPath().c_str())) << GetTexturePackerPath();
  CSystem_Win32 system;
  g_Renderer.m_bTexturePacker = true;
  // Transparent borders all round, two blobs of their own colours.
  CImageBase picture;
  // The blue box lies inside the green one and is painted over it, so there are three colours but
  // still two blobs. It also shows a piece that is turned or shifted in the sheet.
  MakePicture(picture, 40, 24, {{3, 4, 15, 18, kRed}, {22, 6, 36, 20, kGreen}, {24, 8, 30, 12, 0xFF0000FF}});
  ASSERT_TRUE(SavePicture(picture, "data/blobs.png"));

  CImage_PolygonPacked image;
  testing::internal::CaptureStdout();
  const bool packed = image.PackFromSource("data/blobs");
  const std::string out = testing::internal::GetCapturedStdout();
  // An ASSERT with the captured output, since the tool's own messages are the best hint when it
  // fails.
  ASSERT_TRUE(packed) << out;
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/blobs"));
  EXPECT_EQ(image.m_iFullSizeWidth, 40);
  EXPECT_EQ(image.m_iFullSizeHeight, 24);
  EXPECT_GT(image.m_Strip.m_IndexBuffer.m_iCount, 0);
  // The sheet holds the pieces only, not the transparent borders.
  EXPECT_LT(image.m_iWidth * image.m_iHeight, 40 * 24);
  EXPECT_EQ(CountDifferences(DrawPacked(image, 40, 24), PicturePixels(picture)), 0);
}

TEST_F(PolygonPacking, TheRealToolPutsBackOverAThousandPieces)
{
  // 1020 dots of their own colours: piece 1000 and up sort among the others
  // by name in the tool's sheet.
  CSystem_Win32 system;
  g_Renderer.m_bTexturePacker = true;
  // 34 * 30 = 1020 dots of one pixel, placed on every second column and row. No two touch, not
  // even at a corner, so each dot becomes a piece of its own.
  const int columns = 34, rows = 30;
  CImageBase picture;
  MakePicture(picture, columns * 2, rows * 2, {}, ImageFlag_TransparentBorder | ImageFlag_Mipmapped);
  for (int row = 0; row < rows; ++row)
  {
    for (int column = 0; column < columns; ++column)
    {
      const uint32_t n = static_cast<uint32_t>(row * columns + column);
      // The product wraps at 32 bits and its upper 24 bits become the colour under full alpha: n =
      // 1 gives 0xFF9E3779. Neighbouring dots get very different colours, so swapped pieces show
      // up as wrong pixels.
      const Color32 colour = 0xFF000000u | (n * 2654435761u >> 8 & 0xFFFFFFu);
      // Rows are m_iTextureWidth texels apart, not m_iWidth, as the texture can be wider than the
      // picture.
      memcpy(picture.m_Pixels.Data() + (static_cast<size_t>(row * 2) * picture.m_iTextureWidth + column * 2) * 4, &colour, 4);
    }
  }
  ASSERT_TRUE(SavePicture(picture, "data/dots.png"));

  CImage_PolygonPacked image;
  testing::internal::CaptureStdout();
  const bool packed = image.PackFromSource("data/dots");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packed) << out;
  // A name such as 1000.png sorts between 100.png and 101.png, so matching frames to pieces by
  // position would move most of the later dots.
  EXPECT_EQ(CountDifferences(DrawPacked(image, columns * 2, rows * 2), PicturePixels(picture)), 0);
}

// Two sources of one base name packed at once on two threads, as the
// loader and the editor's worker do with ".../finch/legs" and
// ".../beetle/legs": each pack keeps to its own pieces.
TEST_F(PolygonPacking, TwoSourcesOfOneBaseNameAtOnceEachGetTheirOwnSheet)
{
  CSystem_Win32 system;
  g_Renderer.m_bTexturePacker = true;
  CImageBase pictures[2];
  // The two pictures differ in size, in number of blobs and in where the colours lie, so a piece
  // taken from the other pack cannot go unnoticed.
  MakePicture(pictures[0], 40, 24, {{3, 4, 15, 18, kRed}, {22, 6, 36, 20, kGreen}});
  MakePicture(pictures[1], 48, 32, {{2, 2, 8, 8, kGreen}, {12, 3, 20, 11, kRed}, {26, 14, 44, 30, 0xFF0000FF}});
  const char* const sources[2] = {"data/finch/legs", "data/beetle/legs"};
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(SavePicture(pictures[i], std::string(sources[i]) + ".png"));

  // Several rounds give the two threads more chances to be in the same step at the same time.
  constexpr int kRounds = 6;
  // Each thread has its own list and its own counter, so no lock is needed. The images are kept
  // because they are drawn only after both threads have ended.
  std::vector<std::unique_ptr<CImage_PolygonPacked>> packed[2];
  int failures[2] = {0, 0};
  testing::internal::CaptureStdout();
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
    {
      // i is captured by value because the loop changes it while the thread runs. The rest is
      // captured by reference and outlives the threads, which are joined below.
      threads.emplace_back([&, i]() {
        for (int round = 0; round < kRounds; ++round)
        {
          auto image = std::make_unique<CImage_PolygonPacked>();
          // An exception that leaves a thread's function ends the whole program, so a fatal error
          // is counted as a failure here.
          try
          {
            if (!image->PackFromSource(sources[i]))
              ++failures[i];
          }
          catch (const CFatalErrorUnwind&)
          {
            ++failures[i];
          }
          packed[i].push_back(std::move(image));
        }
      });
    }
    // Must come before the output, the counters and the images are read.
    for (std::thread& thread : threads)
      thread.join();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "Texture packer failed"), 0) << out;
  for (int i = 0; i < 2; ++i)
  {
    EXPECT_EQ(failures[i], 0) << sources[i] << "\n" << out;
    for (const std::unique_ptr<CImage_PolygonPacked>& image : packed[i])
      EXPECT_EQ(CountDifferences(DrawPacked(*image, pictures[i].m_iWidth, pictures[i].m_iHeight), PicturePixels(pictures[i])), 0)
        << sources[i];
  }
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/legs"));
}

// Two packs of same-named pictures (two levels' "sky") run the tool at the
// same time: each waits in its first pass, up to 10 s, until both are in.
TEST_F(PolygonPacking, SameNamedPicturesArePackedAtTheSameTime)
{
  CFakeTool tool(m_Cwd);
  // The wrapper calls the ordinary script and holds the first pass back until 2 packs have
  // arrived.
  const std::string meet = WriteMeetingPacker(tool.m_sFolder, tool.m_sFolder + "/packer.sh", 2);
  SetTexturePackerPath(meet.c_str());
  const char* const paths[2] = {"data/meadow/art/sky", "data/hillside/art/sky"};
  CImage_PolygonPacked images[2];
  // A plain array, so that each thread writes its own element. The packed bits of a
  // std::vector<bool> could not be written from two threads.
  bool packed[2] = {false, false};
  testing::internal::CaptureStdout();
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
    {
      // The pictures are made on this thread, each before the thread that packs it starts.
      MakeTwoBlobs(images[i]);
      threads.emplace_back([&, i]() { packed[i] = images[i].PackWithTexturePacker(paths[i], 0x10200); });
    }
    for (std::thread& thread : threads)
      thread.join();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(packed[0] && packed[1]) << out;
  // If one pack had to wait for the other to finish, the first would run into its time limit alone
  // and the log would not say met twice.
  EXPECT_EQ(CTestWorkingDir::Get(tool.m_sFolder + "/met.txt"), "met\nmet\n") << out;
  // Two packs with two passes each.
  EXPECT_EQ(tool.Runs(), 4);
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/sky"));
}

// A tool that is there but cannot be opened just now (every file handle in
// use) is reported as such and fails the one pack, not the whole build.
TEST_F(PolygonPacking, AToolThatCannotBeOpenedJustNowIsNoMissingInstallation)
{
  CSystem_Win32 system;
  g_Renderer.m_bTexturePacker = true;
  // Checked before the handles run out, so that a tool which is really missing fails here and not
  // further down.
  ASSERT_TRUE(FileOpensForReading(GetTexturePackerPath().c_str())) << GetTexturePackerPath();
  CImage_PolygonPacked image;
  MakeTwoBlobs(image);
  // Capturing opens a file of its own, so it has to start before the limit is lowered.
  testing::internal::CaptureStdout();
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The lowest free handle: every one below it is taken.
  const int lowest = open("/dev/null", O_RDONLY);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit tight = limit;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again.
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Starts as true, so the check below passes only if the call really answered false.
  bool result = true;
  bool threw = false;
  // Caught here so that the limit is restored whatever happens. Otherwise the rest of the test
  // program would run without free handles.
  try
  {
    result = image.RunTexturePacker("data/two", "temp/two", 0x10200);
  }
  catch (const CFatalErrorUnwind&)
  {
    threw = true;
  }
  // Comes before the captured output is fetched, since reading that output back needs a file
  // handle.
  setrlimit(RLIMIT_NOFILE, &limit);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(threw) << out;
  EXPECT_FALSE(result) << out;
  EXPECT_EQ(CountOccurrences(out, "TexturePacker was not installed"), 0) << out;
  EXPECT_EQ(CountOccurrences(out, "is installed but could not be opened; data/two not packed"), 1) << out;
}

TEST_F(PolygonPacking, BakingRedrawsALayoutFromANewPicture)
{
  // The layout: a 4 x 4 texture whose quad shows (2, 1)-(6, 5) of the source.
  CImage_PolygonPacked layout;
  MakePicture(layout, 4, 4, {{0, 0, 4, 4, kRed}});
  // The first four numbers are the place in the source, the last four the texture coordinates,
  // here the whole texture.
  layout.m_Strip.BuildQuad(2, 1, 6, 5, 0, 0, 1, 1);
  CImageD3D picture;
  // The two colours meet at x = 4, the middle of the quad, so a shift of one pixel would be seen.
  // Everything outside the quad is transparent.
  MakePicture(picture, 8, 8, {{2, 1, 4, 5, kGreen}, {4, 1, 6, 5, 0xFF0000FF}}, ImageFlag_KeepPixels);
  CImageD3D baked;
  // The layout supplies the size and the strip, the picture supplies the colours. None of the
  // layout's red may remain.
  BakeRenderStrip(baked, picture, layout, layout.m_Strip);
  ASSERT_EQ(baked.m_iWidth, 4);
  ASSERT_EQ(baked.m_iHeight, 4);
  EXPECT_TRUE(baked.m_uFlags & ImageFlag_Mipmapped);
  int wrong = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      wrong += baked.GetPixel(x, y) != (x < 2 ? kGreen : 0xFF0000FFu);
  EXPECT_EQ(wrong, 0);
}
