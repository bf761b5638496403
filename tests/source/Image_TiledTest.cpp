// Tiled images: the grid and its borders, the ".tsi" files, packing a large
// picture into tiles, drawing them back over the seams, refusing damaged
// files and baking another picture onto a tile layout.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../Vantro/TestLog.h"
#include "Image_Tiled.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "ShaderTestUtil.h"
#include "Vantro/Extras/TriangleMesh.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Fixture for the tests that need a renderer. The tests build a picture with MakePattern, pack it
// into a CImage_Tiled, sometimes save and load it, then draw it back with DrawTiled and compare
// pixels. The path tests and the grid arithmetic below use plain TEST, since they pack and draw
// nothing.
class TiledImage : public testing::Test
{
protected:
  // The renderer check comes first and is an ASSERT because gtest skips the test body after a
  // fatal failure in SetUp. A machine without a device then gives one clear failure per test
  // instead of a run of drawing errors.
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    // One quad per tile unless a test asks for the real packer.
    g_Renderer.m_bTexturePacker = false;
    // The tests pass paths under "processed/" straight to Save, or place damaged files there
    // themselves.
    std::filesystem::create_directories("processed");
  }

  // Fixture members are constructed before SetUp runs, so the relative paths used from SetUp
  // onwards are resolved after this object exists. It is declared before m_Settings and so is also
  // destroyed after it.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
};

// Every pixel its own colour, opaque: a seam drawn one pixel off shows.
Color32 PatternColour(int x, int y)
{
  // Red steps by 7 per column and green by 13 per row. Both factors are odd, so each channel takes
  // 256 different values before repeating. The x / 256 in blue separates columns that share a red
  // value: (0, 0) and (256, 0) agree in red and green but have blue 0 and 1. Neighbouring tiles
  // are 2032 columns apart, so pixels taken from the wrong tile show up.
  return 0xFF000000u | static_cast<uint32_t>(x * 7 & 0xFF) << 16 | static_cast<uint32_t>(y * 13 & 0xFF) << 8 |
         static_cast<uint32_t>((x / 256 + y * 3) & 0xFF);
}

// A picture of the pattern inside the rectangles, transparent elsewhere.
void MakePattern(CImageBase& image, int width, int height, const std::vector<CTestRect>& opaque)
{
  // With no rectangles the picture starts transparent. The loops below fill only the given parts,
  // with right and bottom exclusive. The colour member of each CTestRect is ignored, which is why
  // the callers pass 0 there.
  MakePicture(image, width, height, {});
  for (const CTestRect& r : opaque)
  {
    for (int y = r.m_iTop; y < r.m_iBottom; ++y)
    {
      for (int x = r.m_iLeft; x < r.m_iRight; ++x)
      {
        const Color32 c = PatternColour(x, y);
        // Rows are m_iTextureWidth pixels apart, which need not equal the picture's width, so the
        // offset must not be computed from width. Each pixel takes 4 bytes.
        memcpy(image.m_Pixels.Data() + (static_cast<size_t>(y) * image.m_iTextureWidth + x) * 4, &c, 4);
      }
    }
  }
}

// The tiled image drawn 1:1 over a cleared target of its size.
std::vector<uint32_t> DrawTiled(CImage_Tiled& image, int width, int height)
{
  // The tiles must already be uploaded: the callers run UploadTiles first. Clearing to 0 means
  // that an absent tile, or a part without triangles, reads back as exactly 0, the same value a
  // transparent pixel of the picture has.
  CImageD3D target;
  MakeTarget(target, width, height);
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    const CStripRect whole = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    image.Draw(scratch, whole, whole, CDrawParams(DrawMode_Copy, 0xFFFFFFFF));
    PopRenderTarget();
  }
  // Draw may add helper images to the scratch list. They are handed back after the draw, once the
  // target is popped and the render lock has been released.
  ReleaseScratchImages(scratch);
  return ReadPixels(target);
}

// These sizes count the border too, so the first tile of a picture wider than 2032 pixels reports
// 2048.
int TileWidth(const CImage_Tiled& image, int tile) { return image.m_lTiles[static_cast<size_t>(tile)].m_iFullSizeWidth; }
int TileHeight(const CImage_Tiled& image, int tile) { return image.m_lTiles[static_cast<size_t>(tile)].m_iFullSizeHeight; }

constexpr uint32_t kExactFlags = 0x2000000; // no block compression: pixels stay exact
} // namespace

TEST(TiledImagePaths, ProcessedPathsCarryTheFlagKeyAndTooLongNamesAreRefused)
{
  // The "data/" prefix becomes "processed/", and the flags that change the tiles are gathered into
  // a hexadecimal key at the end of the name. Eleven separate flags are set in the third case and
  // give eleven key bits, 0x7ff. Two loads whose flags differ in a key bit therefore keep separate
  // files.
  struct CCase
  {
    const char* m_pSource;
    uint32_t m_uFlags;
    const char* m_pExpected;
  } const cases[] = {
      {"data/levels/a/art", 0x10000 | 0x100000, "processed/levels/a/art_x120.tsi"},
      {"data/levels/a/art", 0, "processed/levels/a/art_x0.tsi"},
      // Every key bit from its flag.
      {"data/b", 0x400 | 0x200 | 0x2000000 | 0x400000 | 0x800000 | 0x100000 | 0x200000 | 0x4000000 | 0x10000 | 0x20000 | 0x80000,
       "processed/b_x7ff.tsi"},
      // Bits outside the key change nothing.
      {"data/b", 0x40000000 | 0x1000000 | 0x8000000, "processed/b_x0.tsi"},
  };
  for (const CCase& c : cases)
  {
    std::string path;
    EXPECT_TRUE(GetTiledImageProcessedPath(path, c.m_pSource, c.m_uFlags)) << c.m_pSource;
    EXPECT_EQ(path, c.m_pExpected);
  }
  // A chunk's path is the header's path with an underscore and a two-digit tile number before the
  // extension. That adds 3 characters and is enough for tiles 0 to 63.
  EXPECT_EQ(GetTiledChunkPath("processed/foo_x1a.tsi", 0), "processed/foo_x1a_00.tsi");
  EXPECT_EQ(GetTiledChunkPath("processed/foo_x1a.tsi", 63), "processed/foo_x1a_63.tsi");

  // The longest name whose chunks still fit 255 characters, and one more.
  const std::string fits = "data/" + std::string(255 - 3 - strlen("processed/") - strlen("_x0.tsi"), 'n');
  std::string path;
  // The fixed parts are 10 characters for "processed/", 7 for "_x0.tsi" and 3 for the chunk
  // number, which leaves 235 for the name. The header path is then 252 long and a chunk path
  // exactly 255. The check has to allow for the chunk number, or a header could be accepted whose
  // tiles cannot be named.
  EXPECT_TRUE(GetTiledImageProcessedPath(path, fits.c_str(), 0));
  EXPECT_EQ(GetTiledChunkPath(path, 5).size(), 255u);
  const std::string tooLong = fits + "n";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(GetTiledImageProcessedPath(path, tooLong.c_str(), 0));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Tiled image name too long"), std::string::npos);
  EXPECT_TRUE(path.empty()) << "a cut name would load another image's tiles";
}

TEST(TiledImageGrid, SpansSplitAtTileBoundariesAndPiecesMeetAtTheCoreEdges)
{
  // ClipToTiles needs no pixels: setting the size and the mask is enough. 4064 is 2 * 2032, two
  // full columns, and 2100 needs a second row, so the grid is 2 by 2 and mask 0xF marks all four
  // tiles present. Tiles are numbered row by row.
  CImage_Tiled image;
  image.m_iWidth = 4064;
  image.m_iHeight = 2100;
  image.m_uTileMask = 0xF;

  // Over the vertical seam at 2032: two pieces meeting at tile-local 2040 and 8.
  std::vector<CStripRect> destinations, sources;
  std::vector<int> tiles;
  // The source starts at image x 1932 and is drawn 1:1, so the seam at 2032 falls at destination x
  // 100. Tile-local coordinates are the image position minus the tile's core start plus the 8
  // pixel border: 1932 becomes 1940 in tile 0, and 2132 becomes 2132 - 2032 + 8 = 108 in tile 1.
  // Both pieces share the destination edge at 100, so there is neither a gap nor an overlap.
  ASSERT_EQ(image.ClipToTiles({0, 0, 200, 50}, {1932, 10, 2132, 60}, destinations, sources, tiles), 2);
  EXPECT_EQ(tiles, (std::vector<int>{0, 1}));
  EXPECT_FLOAT_EQ(destinations[0].m_fRight, 100.0f);
  EXPECT_FLOAT_EQ(destinations[1].m_fLeft, 100.0f);
  EXPECT_FLOAT_EQ(sources[0].m_fLeft, 1940.0f);
  EXPECT_FLOAT_EQ(sources[0].m_fRight, 2040.0f);
  EXPECT_FLOAT_EQ(sources[1].m_fLeft, 8.0f);
  EXPECT_FLOAT_EQ(sources[1].m_fRight, 108.0f);
  EXPECT_FLOAT_EQ(sources[0].m_fTop, 18.0f);
  EXPECT_FLOAT_EQ(sources[1].m_fBottom, 68.0f);

  // Over both seams at a scale of 1/2: four pieces, row by row.
  ASSERT_EQ(image.ClipToTiles({0, 0, 100, 100}, {1982, 1982, 2182, 2182}, destinations, sources, tiles), 4);
  // The source spans 200 pixels over a destination of 100. The seam lies 50 source pixels in,
  // hence at destination 25 on both axes. The last piece ends at source 2182, which is 2182 - 2032
  // + 8 = 158 in its tile.
  EXPECT_EQ(tiles, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FLOAT_EQ(destinations[3].m_fLeft, 25.0f);
  EXPECT_FLOAT_EQ(destinations[3].m_fTop, 25.0f);
  EXPECT_FLOAT_EQ(sources[3].m_fLeft, 8.0f);
  EXPECT_FLOAT_EQ(sources[3].m_fBottom, 158.0f);

  // Inside one tile, ending exactly on the seam: one piece.
  EXPECT_EQ(image.ClipToTiles({0, 0, 32, 32}, {2000, 0, 2032, 32}, destinations, sources, tiles), 1);
  EXPECT_EQ(tiles, (std::vector<int>{0}));
  // Left of and beyond the image the first and last tiles take the rest.
  EXPECT_EQ(image.ClipToTiles({0, 0, 10, 10}, {-50, 0, -40, 10}, destinations, sources, tiles), 1);
  EXPECT_EQ(image.ClipToTiles({0, 0, 10, 10}, {9000, 0, 9010, 10}, destinations, sources, tiles), 1);
  EXPECT_EQ(tiles, (std::vector<int>{1}));
  // A source running backwards over tiles gives nothing to draw.
  EXPECT_EQ(image.ClipToTiles({0, 0, 10, 10}, {3000, 0, 100, 10}, destinations, sources, tiles), 0);
  // The output lists are emptied even when the answer is 0, so a caller that reuses them does not
  // draw the pieces of its previous call.
  EXPECT_TRUE(destinations.empty());

  CTiledHeader header;
  std::string reason;
  // An empty source span returns before any point is written, so even a null output is accepted
  // here.
  EXPECT_EQ(SplitSpanOverTiles(0, 10, 0, 10, 0, nullptr), 0);
  // A span over n tiles yields n + 1 points, its two ends and the seams between them. The array
  // therefore needs one entry more than the largest tile count: 64 tiles give the 65 points
  // expected below.
  CTileSpanPoint points[kTiledMaxTiles + 1];
  EXPECT_EQ(SplitSpanOverTiles(0, 1, -1e30f, 1e30f, 64 * 2032, points), 65) << "huge spans stay within the grid";
  EXPECT_FALSE(ReadTiledHeader(nullptr, 0, header, reason));
}

TEST_F(TiledImage, PicturesSplitIntoBorderedTilesAndASingleTileHasNoBorder)
{
  // Each tile covers up to 2032 pixels of the picture, its core, plus 8 pixels of border on every
  // side when there is more than one tile. A width of 2033 gives 2032 + 16 = 2048 and 1 + 16 = 17,
  // and the height of 10 becomes 26. A height of 2050 leaves 18 pixels for the second row, 18 + 16
  // = 34. At 2032 by 2032 a single tile is enough and stays without a border.
  struct CCase
  {
    int m_iWidth, m_iHeight;
    std::vector<int> m_lSizes; // width, height per tile
  } const cases[] = {
      {2032, 2032, {2032, 2032}},
      {2033, 10, {2048, 26, 17, 26}},
      {10, 2050, {26, 2048, 26, 34}},
  };
  for (const CCase& c : cases)
  {
    CImageBase picture;
    MakePattern(picture, c.m_iWidth, c.m_iHeight, {{0, 0, c.m_iWidth, c.m_iHeight, 0}});
    ASSERT_TRUE(SavePicture(picture, "data/grid.png"));
    CImage_Tiled image;
    testing::internal::CaptureStdout();
    const bool packedOk = image.Pack("data/grid", kExactFlags);
    // The capture is ended before the ASSERT on the result. An ASSERT returns from the test at
    // once, and gtest allows only one stdout capture at a time, so one left open would break the
    // next test that captures.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(packedOk) << out;
    const size_t tiles = c.m_lSizes.size() / 2;
    ASSERT_EQ(image.m_lTiles.size(), tiles) << c.m_iWidth << "x" << c.m_iHeight;
    // One bit per tile, the lowest for tile 0: two opaque tiles give 0b11.
    EXPECT_EQ(image.m_uTileMask, (uint64_t(1) << tiles) - 1);
    EXPECT_EQ(image.m_iWidth, c.m_iWidth);
    for (size_t t = 0; t < tiles; ++t)
    {
      EXPECT_EQ(TileWidth(image, static_cast<int>(t)), c.m_lSizes[2 * t]) << t;
      EXPECT_EQ(TileHeight(image, static_cast<int>(t)), c.m_lSizes[2 * t + 1]) << t;
    }
    // The "Packing" line with its tile count is logged only when the picture is really split, so
    // the 2032 by 2032 case must not print it.
    EXPECT_EQ(out.find("Packing: data/grid") != std::string::npos, tiles > 1) << out;
  }
  // Image pixel (0, 0) is tile pixel (8, 8) of the first tile.
  CImageBase picture;
  MakePattern(picture, 2040, 4, {{0, 0, 2040, 4, 0}});
  ASSERT_TRUE(SavePicture(picture, "data/grid.png"));
  CImage_Tiled image;
  testing::internal::CaptureStdout();
  const bool packedOk = image.Pack("data/grid", kExactFlags);
  const std::string packLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packedOk) << packLog;
  // The picture is 2040 wide, so tile 0 also holds the first 8 columns of its neighbour as border.
  // Its bounds must still stop at the core, tile-local 8 to 2040, a hair inside at both ends.
  // Otherwise the border would be drawn over the pixels of tile 1.
  const CImage_PolygonPacked& first = image.m_lTiles[0];
  EXPECT_FLOAT_EQ(first.m_Bounds.m_fLeft, 8.0001f) << "the content clamped to the core";
  EXPECT_FLOAT_EQ(first.m_Bounds.m_fRight, 2039.9999f);
}

TEST_F(TiledImage, AWidePictureSavesLoadsAndDrawsBackPixelForPixel)
{
  // Three tiles across; the middle one (with its borders, image x 2024 to
  // 4072) fully transparent, the first with a transparent gap, the last
  // with content up to the picture's edge.
  constexpr int kWidth = 4100, kHeight = 40;
  CImageBase picture;
  // The content stops at x 2024 and resumes at 4072, exactly the edges of the middle tile
  // including its borders. Moving either rectangle inwards would put opaque pixels into that
  // tile's border, and the test would no longer show a wholly transparent tile.
  MakePattern(picture, kWidth, kHeight, {{0, 0, 300, kHeight, 0}, {1700, 5, 2024, 35, 0}, {4072, 0, kWidth, kHeight, 0}});
  ASSERT_TRUE(SavePicture(picture, "data/wide.png"));

  CImage_Tiled packed;
  testing::internal::CaptureStdout();
  const bool packedOk = packed.Pack("data/wide", kExactFlags);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packedOk);
  EXPECT_NE(out.find("Packing: data/wide (4100x40, 3 tiles)"), std::string::npos) << out;
  EXPECT_EQ(packed.m_uTileMask, 0b101u) << "the transparent tile is dropped";
  ASSERT_TRUE(packed.Save("processed/wide.tsi"));
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/wide_00.tsi"));
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/wide_01.tsi")) << "no chunk for an absent tile";
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/wide_02.tsi"));
  const std::string header = CTestWorkingDir::Get("processed/wide.tsi");
  ASSERT_EQ(header.size(), 20u);
  // The header opens with a fixed four-byte mark. The damaged files further down change its first
  // byte to show that it is checked.
  EXPECT_EQ(header.substr(0, 4), std::string("\x0B\x69\x73\x74", 4));

  CImage_Tiled loaded;
  ASSERT_TRUE(loaded.Load("processed/wide.tsi", kExactFlags));
  EXPECT_EQ(loaded.m_iWidth, kWidth);
  EXPECT_EQ(loaded.m_iHeight, kHeight);
  EXPECT_EQ(loaded.m_uTileMask, 0b101u);
  // The list keeps a slot for the absent tile, so a tile's index equals its grid position. Code
  // that walks the list has to test HasTile or IsCreated before it uses an entry.
  ASSERT_EQ(loaded.m_lTiles.size(), 3u);
  EXPECT_FALSE(loaded.m_lTiles[1].IsCreated());
  loaded.UploadTiles();
  // The loaded copy and the freshly packed one are both compared with the source picture. A
  // difference in only one of them tells whether packing and drawing or the file round trip is at
  // fault.
  EXPECT_EQ(CountDifferences(DrawTiled(loaded, kWidth, kHeight), PicturePixels(picture)), 0);
  packed.UploadTiles();
  EXPECT_EQ(CountDifferences(DrawTiled(packed, kWidth, kHeight), PicturePixels(picture)), 0);

  // A part across the first seam: the first tile's pixels, then nothing
  // where the absent tile would be.
  CImageD3D target;
  MakeTarget(target, 64, 16);
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    loaded.Draw(scratch, {0, 0, 64, 16}, {2000, 10, 2064, 26}, CDrawParams(DrawMode_Copy, 0xFFFFFFFF));
    PopRenderTarget();
  }
  ReleaseScratchImages(scratch);
  const std::vector<uint32_t> part = ReadPixels(target);
  // The drawn part starts at image x 2000. Target columns 0 to 23 are image x 2000 to 2023, the
  // end of the first tile's content. Columns 24 to 31 are the transparent rest of its core, and
  // from column 32, image x 2032, the absent tile begins. All columns from 24 on must keep the
  // cleared 0.
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
  {
    for (int x = 0; x < 64; ++x)
      wrong += part[static_cast<size_t>(y) * 64 + x] != (x < 24 ? PatternColour(2000 + x, 10 + y) : 0u);
  }
  EXPECT_EQ(wrong, 0);

  // One list per grid slot, empty for the absent tile. The second pair of texture coordinates, s
  // and t, reads back as zero, because the tiles' own meshes carry only one pair.
  const std::vector<std::vector<CVertex_VTT>> vertices = loaded.ReadTileVertices();
  ASSERT_EQ(vertices.size(), 3u);
  EXPECT_FALSE(vertices[0].empty());
  EXPECT_TRUE(vertices[1].empty());
  for (const CVertex_VTT& v : vertices[2])
  {
    EXPECT_EQ(v.s, 0.0f);
    EXPECT_EQ(v.t, 0.0f);
  }
}

TEST_F(TiledImage, ThePackerLeavesTransparentPartsWithoutTriangles)
{
  ASSERT_TRUE(FileOpensForReading(GetTexturePackerPath().c_str())) << GetTexturePackerPath();
  CSystem_Win32 system;
  // Turns on the real packer that SetUp switched off. With one quad per tile, the gap between the
  // blobs would be covered and the checks on the corners would fail.
  g_Renderer.m_bTexturePacker = true;
  // Two tiles; the first has two blobs with a wide transparent gap between them.
  constexpr int kWidth = 2100, kHeight = 48;
  CImageBase picture;
  MakePattern(picture, kWidth, kHeight, {{20, 4, 400, 44, 0}, {1500, 8, 2100, 40, 0}});
  ASSERT_TRUE(SavePicture(picture, "data/blobs.png"));
  CImage_Tiled image;
  testing::internal::CaptureStdout();
  const bool packed = image.Pack("data/blobs", kExactFlags);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packed) << out;
  ASSERT_EQ(image.m_uTileMask, 0b11u) << out;

  // No triangle of the first tile covers the gap or anything above or below
  // the blobs (tile-local = image + 8).
  CTriangleMesh mesh;
  // The strip is turned into separate triangles so that each corner can be tested by itself.
  mesh.Build(image.m_lTiles[0].m_Strip);
  ASSERT_GT(mesh.TriangleCount(), 0);
  for (const CMeshTriangle& t : mesh.m_lTriangles)
  {
    for (const CVertex_VT& corner : t.m_aCorners)
    {
      EXPECT_GE(corner.x, 8.0f);
      EXPECT_LE(corner.x, 2040.0f) << "clipped to the core";
      // In tile-local terms the first blob ends at 400 + 8 = 408 and the second begins at 1500 + 8
      // = 1508. Vertically the taller blob reaches from 4 + 8 = 12 to 44 + 8 = 52. Half a pixel of
      // tolerance on each limit gives the numbers used here.
      EXPECT_FALSE(corner.x > 408.5f && corner.x < 1507.5f) << "a corner in the gap at x " << corner.x;
      EXPECT_FALSE(corner.y < 11.5f || corner.y > 52.5f) << "a corner above or below the blobs at y " << corner.y;
    }
  }
  ASSERT_TRUE(image.Save("processed/blobs.tsi"));
  CImage_Tiled loaded;
  ASSERT_TRUE(loaded.Load("processed/blobs.tsi", kExactFlags));
  loaded.UploadTiles();
  EXPECT_EQ(CountDifferences(DrawTiled(loaded, kWidth, kHeight), PicturePixels(picture)), 0);
}

// A cache build on several threads packs and compresses a picture's tiles
// side by side: the files are those of a packing one tile after another.
TEST_F(TiledImage, TilesPackedSideBySideMakeTheFilesOfOneByOne)
{
  ASSERT_TRUE(FileOpensForReading(GetTexturePackerPath().c_str())) << GetTexturePackerPath();
  CSystem_Win32 system;
  g_Renderer.m_bTexturePacker = true;
  // Three by two tiles; the top middle one is transparent.
  constexpr int kWidth = 4100, kHeight = 2100;
  CImageBase picture;
  // The picture makes a grid of three columns and two rows. Tile 1 with its borders covers x 2024
  // to 4072 and y 0 to 2040, and each rectangle stays outside that area, so bit 1 is clear in the
  // expected mask 0b111101. The first two rectangles lie in tile 0, the third in tile 2, and the
  // long strip at the bottom crosses tiles 3, 4 and 5.
  MakePattern(picture, kWidth, kHeight,
              {{20, 30, 900, 400, 0}, {1200, 600, 1900, 1990, 0}, {4080, 100, 4100, 700, 0}, {200, 2050, 4100, 2100, 0}});
  ASSERT_TRUE(SavePicture(picture, "data/grid.png"));
  const char* const names[2] = {"processed/one.tsi", "processed/many.tsi"};
  for (int run = 0; run < 2; ++run)
  {
    // One thread means no build pool, which is the packing one after another. The assertion below
    // makes sure the second run really has a pool, since otherwise both runs would take the same
    // path and agree trivially.
    SetBuildThreads(run == 0 ? 1 : 4);
    ASSERT_EQ(GetBuildPool() != nullptr, run == 1);
    CImage_Tiled image;
    testing::internal::CaptureStdout();
    const bool packed = image.Pack("data/grid", kExactFlags);
    const std::string out = testing::internal::GetCapturedStdout();
    const bool saved = packed && image.Save(names[run]);
    // The thread count is put back before the assertions, so a failed pack or save does not leave
    // a pool running for later tests.
    SetBuildThreads(1);
    ASSERT_TRUE(packed) << out;
    EXPECT_EQ(image.m_uTileMask, 0b111101u) << out;
    ASSERT_TRUE(saved);
  }
  // Index -1 stands for the header file and 0 to 5 for the chunks. Existence is compared first, so
  // a chunk that is missing from both sets, as for the transparent tile, counts as equal. The
  // contents are compared with == inside EXPECT_TRUE because EXPECT_EQ would print binary data on
  // failure.
  for (int tile = -1; tile < 6; ++tile)
  {
    const std::string one = tile < 0 ? names[0] : GetTiledChunkPath(names[0], tile);
    const std::string many = tile < 0 ? names[1] : GetTiledChunkPath(names[1], tile);
    ASSERT_EQ(CTestWorkingDir::Exists(one.c_str()), CTestWorkingDir::Exists(many.c_str())) << tile;
    if (CTestWorkingDir::Exists(one.c_str()))
    {
      EXPECT_TRUE(CTestWorkingDir::Get(one.c_str()) == CTestWorkingDir::Get(many.c_str())) << "tile " << tile;
    }
  }
}

// A save prepared at once and written later (beside the loads of a cache
// build) writes the bytes a save writes, though the image is gone by then.
TEST_F(TiledImage, APreparedSaveWritesTheSameFilesAfterTheImageIsGone)
{
  constexpr int kWidth = 4100, kHeight = 40;
  CImageBase picture;
  MakePattern(picture, kWidth, kHeight, {{0, 0, 300, kHeight, 0}, {4072, 0, kWidth, kHeight, 0}});
  ASSERT_TRUE(SavePicture(picture, "data/later.png"));
  CImage_Tiled image;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(image.Pack("data/later", kExactFlags));
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(image.Save("processed/now.tsi"));
  // The returned function must own everything it writes. If it kept references into the image, the
  // Release below would leave it with nothing to save, or with freed memory.
  const std::function<bool()> write = image.PrepareSave("processed/later.tsi");
  ASSERT_TRUE(write);
  image.Release();
  ASSERT_TRUE(write());
  for (int tile = -1; tile < 3; ++tile)
  {
    const std::string now = tile < 0 ? "processed/now.tsi" : GetTiledChunkPath("processed/now.tsi", tile);
    const std::string later = tile < 0 ? "processed/later.tsi" : GetTiledChunkPath("processed/later.tsi", tile);
    ASSERT_EQ(CTestWorkingDir::Exists(now), CTestWorkingDir::Exists(later)) << tile;
    if (CTestWorkingDir::Exists(now))
    {
      EXPECT_TRUE(CTestWorkingDir::Get(now) == CTestWorkingDir::Get(later)) << "tile " << tile;
    }
  }
  // The refusal comes at preparation time as an empty function, so a caller has to test the result
  // before calling it. Calling an empty std::function throws.
  EXPECT_FALSE(image.PrepareSave(std::string(kTiledMaxPathLength, 'x').c_str())) << "a path too long";
}

TEST_F(TiledImage, BadFilesAreRefusedWithAReportAndLeaveTheImageEmpty)
{
  CImageBase picture;
  MakePattern(picture, 2100, 20, {{0, 0, 2100, 20, 0}});
  ASSERT_TRUE(SavePicture(picture, "data/bad.png"));
  CImage_Tiled packed;
  testing::internal::CaptureStdout();
  const bool made = packed.Pack("data/bad", kExactFlags) && packed.Save("processed/good.tsi");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(made);
  const std::string header = CTestWorkingDir::Get("processed/good.tsi");
  const std::string chunk = CTestWorkingDir::Get("processed/good_01.tsi");

  // Returns a changed copy. The bytes come in by value, so the good header stays intact for the
  // next case and calls can be nested.
  auto with = [](std::string bytes, size_t at, char value)
  {
    bytes[at] = value;
    return bytes;
  };
  // The good picture is 2100 by 20, so it has two tiles and mask 0b11. Bytes 4 and 5 hold the low
  // part of the width, 2100 = 0x0834, and clearing both gives a width of 0. Byte 12 is the lowest
  // byte of the mask, and 0x07 claims a third tile that a two by one grid lacks. Tile 0 is 2048
  // wide while tile 1 is 2100 - 2032 + 16 = 84, so the file of one cannot pass for the other.
  struct CCase
  {
    const char* m_pWhat;
    std::string m_sHeader;
    std::string m_sChunk1; // empty: no chunk file
    const char* m_pReport;
  } const cases[] = {
      {"a short header", header.substr(0, 10), chunk, "Only read 10 of 20 bytes"},
      {"another magic", with(header, 0, 0x0C), chunk, "not a tiled image file"},
      {"a zero width", with(with(header, 4, 0), 5, 0), chunk, "impossible image size"},
      {"a tile outside the grid", with(header, 12, 0x07), chunk, "tiles outside the grid"},
      {"a missing chunk", header, "", "missing tile processed/bad_01.tsi"},
      {"a cut chunk", header, chunk.substr(0, chunk.size() / 2), "processed/bad_01.tsi: "},
      {"a chunk of another tile's size", header, CTestWorkingDir::Get("processed/good_00.tsi"), "tile of another size"},
  };
  for (const CCase& c : cases)
  {
    // The chunk of the previous case is removed first, or the missing-chunk case would find it and
    // load. Chunk 0 is good in all cases, so a refusal comes from the header or from chunk 1.
    std::filesystem::remove("processed/bad_01.tsi");
    CTestWorkingDir::Put("processed/bad.tsi", c.m_sHeader);
    CTestWorkingDir::Put("processed/bad_00.tsi", CTestWorkingDir::Get("processed/good_00.tsi"));
    if (!c.m_sChunk1.empty())
      CTestWorkingDir::Put("processed/bad_01.tsi", c.m_sChunk1);
    CImage_Tiled image;
    image.m_iWidth = 5; // what was there goes
    testing::internal::CaptureStdout();
    // The quiet flag holds back the fatal error and its "Could not open" line, but the reason for
    // refusing a damaged file is still logged. A cache that fails to load can thus be rebuilt
    // without hiding why.
    EXPECT_FALSE(image.Load("processed/bad.tsi", kTiledLoadQuiet | kExactFlags)) << c.m_pWhat;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.m_pReport), std::string::npos) << c.m_pWhat << ": " << out;
    EXPECT_EQ(out.find("Could not open"), std::string::npos) << "quiet";
    EXPECT_EQ(image.m_iWidth, 0) << c.m_pWhat;
    EXPECT_EQ(image.m_uTileMask, 0u);
    EXPECT_TRUE(image.m_lTiles.empty());
  }

  // A missing file is quiet when asked, else fatal like any bad file.
  CImage_Tiled image;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(image.Load("processed/none.tsi", kTiledLoadQuiet));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  CTestWorkingDir::Put("processed/bad.tsi", with(header, 0, 0x0C));
  testing::internal::CaptureStdout();
  // Without the quiet flag a bad file is fatal, which arrives here as a CFatalErrorUnwind
  // exception. The image must be empty even when the load is left that way.
  EXPECT_THROW(image.Load("processed/bad.tsi", 0), CFatalErrorUnwind);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Could not open processed/bad.tsi"), std::string::npos);
  EXPECT_EQ(image.m_uTileMask, 0u);
}

TEST_F(TiledImage, SavingStopsAtTheFirstChunkThatCannotBeWritten)
{
  CImageBase picture;
  MakePattern(picture, 4100, 20, {{0, 0, 4100, 20, 0}});
  ASSERT_TRUE(SavePicture(picture, "data/save.png"));
  CImage_Tiled image;
  testing::internal::CaptureStdout();
  const bool packedOk = image.Pack("data/save", kExactFlags);
  const std::string packLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packedOk) << packLog;
  // A folder in the place of chunk 1 makes that write fail. The header and chunk 0 stay on disk
  // and chunk 2 is not attempted, so after a false result the caller is left with an incomplete
  // set whose header looks complete.
  std::filesystem::create_directories("processed/save_01.tsi");
  EXPECT_FALSE(image.Save("processed/save.tsi"));
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/save.tsi")) << "the header is written first";
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/save_00.tsi"));
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/save_02.tsi"));
  // 10 + 250 + 4 = 264 characters, beyond the limit of 255. The path is refused with a log line.
  const std::string tooLong = "processed/" + std::string(250, 'n') + ".tsi";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(image.Save(tooLong.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Tiled image path too long"), std::string::npos);
}

TEST_F(TiledImage, ALightmapBakesOntoTheLayoutOfATiledImage)
{
  // The layout: two tiles, the art only in parts of each.
  constexpr int kWidth = 2100, kHeight = 32;
  CImageBase art;
  // The art leaves columns 0 to 99 transparent, so the layout's mesh does not cover them. The
  // lightmap is opaque there, which lets the test see whether the bake is cut to the art's shape.
  MakePattern(art, kWidth, kHeight, {{100, 0, 2100, 32, 0}});
  ASSERT_TRUE(SavePicture(art, "data/art.png"));
  CImage_Tiled layout;
  testing::internal::CaptureStdout();
  const bool packedOk = layout.Pack("data/art", kExactFlags);
  const std::string packLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packedOk) << packLog;
  // The lightmap: bands of flat colour, opaque everywhere.
  CImageD3D light;
  // KeepPixels keeps the pixels in memory: the loop below writes them, and GetPixel reads them
  // again for the comparison.
  light.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_KeepPixels);
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x < kWidth; ++x)
    {
      // Green rises by 10 every 100 columns and reaches 200 at the right edge, and blue rises by 4
      // per row up to 124. Both fit in 8 bits, and the steps are gentle enough for block
      // compression to stay within the tolerance of 12 below.
      const Color32 c = 0xFF000000u | static_cast<uint32_t>(x / 100 * 10) << 8 | static_cast<uint32_t>(y * 4);
      memcpy(light.m_Pixels.Data() + (static_cast<size_t>(y) * light.m_iTextureWidth + x) * 4, &c, 4);
    }
  }
  light.SetName("light");
  CImage_Tiled baked;
  // The picture comes from the first argument, while the grid, the mask and the tile sizes come
  // from the second. The layout must therefore be packed from a picture of the same size as the
  // light.
  baked.CreateFromImage(light, layout);
  EXPECT_EQ(baked.m_iWidth, kWidth);
  EXPECT_EQ(baked.m_uTileMask, layout.m_uTileMask);
  ASSERT_EQ(baked.m_lTiles.size(), 2u);
  EXPECT_EQ(baked.m_lTiles[1].m_iFullSizeWidth, layout.m_lTiles[1].m_iFullSizeWidth);
  EXPECT_TRUE(baked.m_lTiles[0].m_uFlags & ImageFlag_Mipmapped);
  // The bake saves and loads like any tiled image.
  ASSERT_TRUE(baked.Save("processed/art+lm_x2.tsi"));
  baked.UploadTiles();
  // Where the art is, the lightmap shows (block-compressed: nearly); where
  // it is not, nothing.
  const std::vector<uint32_t> drawn = DrawTiled(baked, kWidth, kHeight);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x < kWidth; ++x)
    {
      const uint32_t got = drawn[static_cast<size_t>(y) * kWidth + x];
      // Outside the art the result must be exactly 0, without tolerance: no triangle covers these
      // columns, so compression cannot bleed into them.
      if (x < 100)
      {
        wrong += got != 0u;
        continue;
      }
      const uint32_t expected = light.GetPixel(x, y);
      for (int shift : {0, 8, 16, 24})
      {
        const int a = static_cast<int>(got >> shift & 0xFF), b = static_cast<int>(expected >> shift & 0xFF);
        // A pixel counts as wrong once, however many channels are off, hence the break.
        if (std::abs(a - b) > 12)
        {
          ++wrong;
          break;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  CImage_Tiled loaded;
  EXPECT_TRUE(loaded.Load("processed/art+lm_x2.tsi", 0));
}

// The art's cache is read without its top mip levels at a lower texture
// quality; a lightmap baked onto that layout is cached exactly as one baked
// at full quality, and its cache is taken at either quality.
TEST_F(TiledImage, ALightmapBakedOnArtReadAtALowerTextureQualityIsCachedAsAtFullQuality)
{
  constexpr uint32_t kFlags = kExactFlags | ImageFlag_Mipmapped;
  struct CCase
  {
    // The first size fits in one tile without a border, the second needs two bordered tiles, so
    // both layouts are covered.
    int m_iWidth, m_iHeight;
  } const cases[] = {{488, 120}, {2100, 40}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_iWidth) + "x" + std::to_string(c.m_iHeight));
    // The previous case ends at quality 1, so the skip is put back to 0 before the art is packed
    // and saved at full size.
    SetTextureMipSkip(0);
    CImageBase art;
    MakePattern(art, c.m_iWidth, c.m_iHeight, {{0, 4, c.m_iWidth, c.m_iHeight, 0}});
    ASSERT_TRUE(SavePicture(art, "data/art.png"));
    CImage_Tiled packed;
    testing::internal::CaptureStdout();
    const bool packedOk = packed.Pack("data/art", kFlags);
    const std::string packLog = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(packedOk) << packLog;
    // The tiles are prepared with the mipmapped flag before the save, because the load at quality
    // 1 below takes the smaller levels from this file. HasTile guards the slots of absent tiles.
    for (int tile = 0; tile < static_cast<int>(packed.m_lTiles.size()); ++tile)
      if (packed.HasTile(tile))
        PrepareForUpload(packed.m_lTiles[static_cast<size_t>(tile)], kFlags);
    ASSERT_TRUE(packed.Save("processed/art.tsi"));

    // The light as the game lays it out: 8-bit, the art's size.
    CImageD3D light;
    light.Create(c.m_iWidth, c.m_iHeight, ImageFormat_8Bit, ImageFlag_KeepPixels);
    // One byte per pixel in this format, so the offset is not multiplied by 4 as it is for BGRA
    // pictures. The sum wraps at 256 through the cast.
    for (int y = 0; y < c.m_iHeight; ++y)
      for (int x = 0; x < c.m_iWidth; ++x)
        light.m_Pixels.Data()[static_cast<size_t>(y) * light.m_iTextureWidth + x] = static_cast<uint8_t>(x * 3 + y);
    light.SetName("light");

    // Indexed by quality: the first bake uses the art read at full size, the second the art read
    // without its top level.
    const char* const paths[2] = {"processed/full+lm_x2.tsi", "processed/low+lm_x2.tsi"};
    for (int quality = 0; quality < 2; ++quality)
    {
      SetTextureMipSkip(quality);
      CImage_Tiled layout;
      ASSERT_TRUE(layout.Load("processed/art.tsi", kFlags));
      // Guards the point of the test. At quality 1 a tile 488 wide must be held at 244, and one
      // 2048 wide at 1024. If the skip had no effect, the two bakes would be equal for the wrong
      // reason.
      ASSERT_EQ(layout.m_lTiles[0].m_iCurrentWidth, layout.m_lTiles[0].m_iFullSizeWidth >> quality)
          << "the art is read at the quality";
      CImage_Tiled baked;
      baked.CreateFromImage(light, layout);
      ASSERT_TRUE(baked.Save(paths[quality]));
    }
    // Compared whole, not printed: they are binary.
    EXPECT_TRUE(CTestWorkingDir::Get(paths[1]) == CTestWorkingDir::Get(paths[0]));
    for (int tile = 0; tile < static_cast<int>(packed.m_lTiles.size()); ++tile)
    {
      if (!packed.HasTile(tile))
        continue;
      EXPECT_TRUE(CTestWorkingDir::Get(GetTiledChunkPath(paths[1], tile)) ==
                  CTestWorkingDir::Get(GetTiledChunkPath(paths[0], tile)))
          << "tile " << tile;
    }
    // The cache written at the lower quality is read at both. Its tiles must keep their full sizes
    // in the file, or the size check of the load would refuse it.
    for (int quality = 0; quality < 2; ++quality)
    {
      SetTextureMipSkip(quality);
      CImage_Tiled lightmap;
      testing::internal::CaptureStdout();
      const bool loaded = lightmap.Load(paths[1], kTiledLoadQuiet | kFlags);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_TRUE(loaded) << "at quality " << quality << ": " << out;
    }
  }
}

TEST_F(TiledImage, BlurLevelsSoftenThePictureOnTheDeviceAndTrimItToWhatShows)
{
  // A sharp opaque square in the middle of a transparent picture.
  CImageBase picture;
  MakePicture(picture, 40, 40, {{15, 15, 25, 25, 0xFF20A040u}});
  ASSERT_TRUE(SavePicture(picture, "data/soft.png"));
  struct CCase
  {
    // The square is 10 pixels wide in a picture of 40. Each lower bound is above 10, so the blur
    // must have spread the square, and the upper bounds for radius 1 are well below 40, so the
    // transparent surroundings must have been trimmed. The margin case has to come after the plain
    // radius 1 case, whose width it is compared with.
    const char* m_pWhat;
    uint32_t m_uFlags;
    int m_iMinSize, m_iMaxSize;
  } const cases[] = {
      {"radius 1", 0x100000, 11, 20},
      {"radius 3", 0x300000, 21, 40},
      // The margin leaves room around the picture and one pixel more.
      {"radius 1 with the margin", 0x110000, 13, 22},
  };
  CKestrune_ResourceHandler handler;
  // The two shader slots belong to shared render resources, so their contents are kept here and
  // put back after the loop. Other tests, and the last part of this one, rely on the slots as they
  // were.
  std::shared_ptr<CCustomDrawMode> saved[2];
  {
    RenderLock lock;
    CKestrune_RenderResources& resources = GetRenderResources();
    ShaderTest::PutShaderSource("blur_nonpremul");
    ShaderTest::PutShaderSource("bloom_blur");
    saved[0] = resources.m_aspShaders[kShaderBlurNonPremul];
    saved[1] = resources.m_aspShaders[kShaderBloomBlur];
    resources.m_aspShaders[kShaderBlurNonPremul] =
        LoadPixelShaderPair(handler, "blur_nonpremul", 180, DrawMode_Copy, VertexFormat_VT, false);
    resources.m_aspShaders[kShaderBloomBlur] = LoadPixelShaderPair(handler, "bloom_blur", 180, DrawMode_Alpha, VertexFormat_VT, false);
    ASSERT_GE(resources.DrawModeOf(kShaderBlurNonPremul), DrawMode_FirstCustom);
  }
  int radius1Size = 0;
  for (const CCase& c : cases)
  {
    CImage_Tiled image;
    testing::internal::CaptureStdout();
    const bool packedOk = image.Pack("data/soft", kExactFlags | c.m_uFlags);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(packedOk) << c.m_pWhat << ": " << out;
    EXPECT_EQ(out.find("no blur shader"), std::string::npos) << out;
    EXPECT_GE(image.m_iWidth, c.m_iMinSize) << c.m_pWhat;
    EXPECT_LE(image.m_iWidth, c.m_iMaxSize) << c.m_pWhat;
    EXPECT_EQ(image.m_iWidth, image.m_iHeight) << c.m_pWhat;
    if (c.m_uFlags == 0x100000)
      radius1Size = image.m_iWidth;
    if (c.m_uFlags == 0x110000)
    {
      // Both runs use radius 1, so the only difference is one pixel on the left and one on the
      // right, 2 in all.
      EXPECT_EQ(image.m_iWidth, radius1Size + 2) << "the margin adds one pixel on every side";
    }
    // Fading from the middle to the rim.
    image.UploadTiles();
    const std::vector<uint32_t> drawn = DrawTiled(image, image.m_iWidth, image.m_iHeight);
    // The alpha is taken at two points of the middle row, its centre and its leftmost pixel. A
    // blurred square keeps much of its opacity in the centre and has lost more than half of that
    // at the rim.
    const int middle = image.m_iWidth / 2;
    const uint32_t centre = drawn[static_cast<size_t>(middle * image.m_iWidth + middle)] >> 24;
    const uint32_t rim = drawn[static_cast<size_t>(middle * image.m_iWidth)] >> 24;
    EXPECT_GE(centre, 0x60u) << c.m_pWhat;
    EXPECT_LT(rim, centre / 2) << c.m_pWhat;
  }
  RenderLock lock;
  GetRenderResources().m_aspShaders[kShaderBlurNonPremul] = saved[0];
  GetRenderResources().m_aspShaders[kShaderBloomBlur] = saved[1];
  // Without the blur pairs the picture stays sharp, with a log line.
  CImage_Tiled sharp;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(sharp.Pack("data/soft", kExactFlags | 0x100000));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Blur: no blur shader"), std::string::npos);
  EXPECT_EQ(sharp.m_iWidth, 40);
}

TEST_F(TiledImage, CallersStripsDrawTheTilesTexturesAndTilesWithoutOneAreSkipped)
{
  // Two tiles side by side, both with content at the seam.
  constexpr int kWidth = 2100, kHeight = 24;
  CImageBase picture;
  // The content runs from x 1900 to 2100 across the seam at 2032, so both tiles are present and an
  // error in either strip shows up right at the seam.
  MakePattern(picture, kWidth, kHeight, {{1900, 0, 2100, kHeight, 0}});
  ASSERT_TRUE(SavePicture(picture, "data/strips.png"));
  CImage_Tiled image;
  testing::internal::CaptureStdout();
  const bool packedOk = image.Pack("data/strips", kExactFlags);
  const std::string packLog = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packedOk) << packLog;
  ASSERT_EQ(image.m_uTileMask, 0b11u);
  image.UploadTiles();

  // The tiles' own meshes as the caller's VT and VTT strips.
  std::vector<CRenderStrip_VT> vt(2);
  std::vector<CRenderStrip_VTT> vtt(2);
  const std::vector<std::vector<CVertex_VTT>> vertices = image.ReadTileVertices();
  for (size_t t = 0; t < 2; ++t)
  {
    const std::vector<uint16_t> indices = image.m_lTiles[t].m_Strip.ReadBackIndices();
    vt[t] = image.m_lTiles[t].m_Strip;
    vtt[t].CreateIndices(indices.data(), static_cast<int>(indices.size()));
    vtt[t].CreateVertices(vertices[t].data(), static_cast<int>(vertices[t].size()));
  }
  // The ways of drawing to compare: the image's own strips, the caller's VT strips, a list that is
  // too short, the caller's VTT strips, and VTT strips with a mode given for the tile format.
  enum EHow
  {
    kOwn,
    kVt,
    kVtOnlyFirst,
    kVtt,
    kVttFormat,
  };
  auto draw = [&](EHow how)
  {
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    std::vector<CImageD3D*> scratch;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(0);
      const CStripRect whole = {0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)};
      const CDrawParams params(DrawMode_Copy, 0xFFFFFFFF);
      // A list with a strip for tile 0 only. Drawing must stop at the end of the list and not read
      // a strip for tile 1 that is not there.
      std::vector<CRenderStrip_VT> first(vt.begin(), vt.begin() + 1);
      switch (how)
      {
      case kOwn: image.Draw(scratch, whole, whole, params); break;
      case kVt: image.DrawWithTileImages(scratch, whole, whole, params, vt); break;
      case kVtOnlyFirst: image.DrawWithTileImages(scratch, whole, whole, params, first); break;
      case kVtt: image.DrawWithTileStripsVTT(scratch, whole, whole, params, vtt); break;
      // Colour tiles keep the caller's mode.
      case kVttFormat: image.DrawWithTileStripsVTTFormat(scratch, whole, whole, params, vtt, DrawMode_Alpha); break;
      }
      PopRenderTarget();
    }
    ReleaseScratchImages(scratch);
    return ReadPixels(target);
  };
  const std::vector<uint32_t> expected = PicturePixels(picture);
  EXPECT_EQ(CountDifferences(draw(kOwn), expected), 0);
  EXPECT_EQ(CountDifferences(draw(kVt), expected), 0);
  EXPECT_EQ(CountDifferences(draw(kVtt), expected), 0);
  EXPECT_EQ(CountDifferences(draw(kVttFormat), expected), 0);
  // Without a strip for the second tile its part stays empty.
  const std::vector<uint32_t> half = draw(kVtOnlyFirst);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x < kWidth; ++x)
    {
      const size_t at = static_cast<size_t>(y) * kWidth + x;
      // Tile 0 covers image x 0 to 2031, so those columns must match the picture and the rest must
      // keep the cleared 0. The opaque columns 2032 to 2099 are the ones that show the second tile
      // was skipped.
      wrong += half[at] != (x < 2032 ? expected[at] : 0u);
    }
  }
  EXPECT_EQ(wrong, 0);
}
