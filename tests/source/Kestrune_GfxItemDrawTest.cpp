// Art items drawn and read back, and their lightmaps baked onto the item's
// tiles, cached, reused while nothing moved and baked again when it did.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_Camera.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Resource.h"

namespace
{
// Draws art items into a small render target and reads the pixels back, then checks how their
// lightmaps are baked and cached. GfxItemDrawTest writes a red picture, loads it through
// BakeLightmap and measures the bounding box of exactly red pixels after each draw.
// GfxLightmapTest builds on that fixture with a lit rock and counts bake lines in the log, so a
// reused lightmap can be told from a new one. The log outlives a single test, so counts are
// compared with a value taken beforehand.
constexpr Color32 kRed = 0xFFFF0000u;
constexpr Color32 kClear = 0xFF000000u;

// data/<name>.png of one colour (BGRA) or of one grey (8-bit).
void PutPicture(const std::string& name, int width, int height, Color32 colour, bool grey = false)
{
  CImageD3D image;
  // The pixels are kept in memory because Fill writes them and SavePng reads them back. The name
  // may hold folders, as in "art/lm/rock_lm", so its parent folder is made before saving.
  image.Create(width, height, grey ? ImageFormat_8Bit : ImageFormat_BGRA, ImageFlag_KeepPixels);
  image.Fill(colour);
  std::filesystem::create_directories(std::filesystem::path("data/" + name).parent_path());
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}

struct CBox
{
  // x1 and y1 are exclusive, so x1 - x0 is the width. The start values are inverted: when no pixel
  // matches, x0 stays at 1 << 30 and x1 at -1, which fails the position checks instead of passing
  // as a box at the origin.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// The bounding box of the pixels of that colour.
CBox BoxOf(const std::vector<uint32_t>& pixels, int width, Color32 colour)
{
  CBox box;
  for (size_t i = 0; i < pixels.size(); ++i)
  {
    // The match is exact. Edge pixels blended with the background do not count, which is one
    // reason the callers allow a difference of one pixel.
    if (pixels[i] != colour)
      continue;
    const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x + 1);
    box.y1 = std::max(box.y1, y + 1);
  }
  return box;
}

class GfxItemDrawTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    ResetServicesForTest();
  }
  void TearDown() override
  {
    // The scratch images are raw pointers that the draw calls collect in m_lScratch. They are
    // released here under the render lock, before the fixture's members are destroyed.
    RenderLock lock;
    ReleaseScratchImages(m_lScratch);
  }

  // An uncompressed solid red item of 4 x 2 pixels over the area.
  CGfxItem RedItem(const CFloatRect& area)
  {
    PutPicture("art/block", 4, 2, kRed);
    CGfxItem item;
    item.m_sImage = "art/block";
    item.m_iTextureFormat = kGfxTextureUncompressedPremul;
    item.m_Area = area;
    // Without a lightmap name this call just loads m_spImage, so no resource handler is passed.
    item.BakeLightmap(nullptr, "gfx", false);
    return item;
  }

  CTestWorkingDir m_Dir;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST_F(GfxItemDrawTest, DrawRotatedDrawsTheAreasSizeTurnedAboutThePivot)
{
  CGfxItem item = RedItem(CFloatRect{40.0f, 20.0f, 100.0f, 50.0f});
  ASSERT_NE(item.m_spImage, nullptr);
  ASSERT_FALSE(item.m_spImage->m_Image.IsEmpty());
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 128, 96);
  // The area is 60 x 30 with its centre at (70, 35). A quarter turn about that centre swaps the
  // sides to 30 x 60, giving 55..85 by 5..65. A half turn about (40, 20) sends the corner (100,
  // 50) to (-20, -10).
  struct
  {
    const char* what;
    CVector2 pivot;
    float angle;
    CBox box;
  } cases[] = {
    {"unturned: the area itself, not one unit", {0.0f, 0.0f}, 0.0f, {40, 20, 100, 50}},
    {"a quarter turn about its own centre", {70.0f, 35.0f}, 1.5707963f, {55, 5, 85, 65}},
    {"a half turn about a corner", {40.0f, 20.0f}, 3.1415927f, {-20, -10, 40, 20}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    PushRenderTarget(&target);
    ClearRenderTarget(kClear);
    item.DrawRotated(m_lScratch, c.pivot, c.angle, 0xFFFFFFFFu);
    PopRenderTarget();
    const CBox box = BoxOf(ReadPixels(target), 128, kRed);
    // The target has no pixels left of or above 0, so the expected minimum is clamped: the half
    // turn's -20 is read back as 0. The maxima lie inside 128 x 96 in every case and need no
    // clamp.
    EXPECT_NEAR(box.x0, std::max(c.box.x0, 0), 1);
    EXPECT_NEAR(box.y0, std::max(c.box.y0, 0), 1);
    EXPECT_NEAR(box.x1, c.box.x1, 1);
    EXPECT_NEAR(box.y1, c.box.y1, 1);
  }
}

TEST_F(GfxItemDrawTest, DrawAtKeepsTheImagesAspectAndDrawCentredTheArea)
{
  CGfxItem item = RedItem(CFloatRect{});
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 128, 96);
  PushRenderTarget(&target);
  ClearRenderTarget(kClear);
  // No area: at the point, 40 wide, scaled by 1.5, half as high (the image is 4 x 2).
  item.DrawAt(m_lScratch, CVector2{64.0f, 48.0f}, 40.0f, 0.0f, 1.5f, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu));
  PopRenderTarget();
  CBox box = BoxOf(ReadPixels(target), 128, kRed);
  // The width is 40 * 1.5 = 60 and the height 60 * 2 / 4 = 30, centred on (64, 48): 34..94 by
  // 33..63.
  EXPECT_NEAR(box.x0, 34, 1);
  EXPECT_NEAR(box.x1, 94, 1);
  EXPECT_NEAR(box.y0, 33, 1);
  EXPECT_NEAR(box.y1, 63, 1);

  // Once the item has an area, the point (100, 100) and the width 5 passed below no longer decide
  // the place. The centre is (20, 25), the width 20 and the height 20 * 2 / 4 = 10, hence 20..30
  // down the target.
  item.m_Area = CFloatRect{10.0f, 10.0f, 30.0f, 40.0f};
  PushRenderTarget(&target);
  ClearRenderTarget(kClear);
  item.DrawCentred(m_lScratch, CVector2{100.0f, 100.0f}, 5.0f, 0.0f, 0xFFFFFFFFu);
  PopRenderTarget();
  box = BoxOf(ReadPixels(target), 128, kRed);
  // The area's centre and width; the height from the image's aspect.
  EXPECT_NEAR(box.x0, 10, 1);
  EXPECT_NEAR(box.x1, 30, 1);
  EXPECT_NEAR(box.y0, 20, 1);
  EXPECT_NEAR(box.y1, 30, 1);
}

TEST_F(GfxItemDrawTest, NearArtIsLeftOutUnderItsRenderFlagAndMissingImagesAssert)
{
  CGfxItem item = RedItem(CFloatRect{16.0f, 16.0f, 112.0f, 80.0f});
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 128, 96);
  CSceneView view;
  view.m_plScratchImages = &m_lScratch;
  view.m_ViewRect = CFloatRect{0.0f, 0.0f, 128.0f, 96.0f};
  view.m_iWidth = 128;
  view.m_iHeight = 96;
  view.m_uCategoryMask = 0xFFFF | kRenderFlagNoNearArt;
  // The game camera at zoom 1: art off the plane has a real depth.
  CMatrix4 camera;
  MakeCameraMatrix(camera, CVector3{0.0f, 0.0f, 1.0f}, 128.0f, 96.0f, 0.0f);
  // One draw with its own target and camera, popped in reverse order of pushing. Each push takes a
  // new transform id. The result is the count of exactly red pixels, so 0 means the item was left
  // out.
  auto drawnPixels = [&](float parallax) {
    PushRenderTarget(&target);
    g_Renderer.m_ViewStack.PushEntry(camera, NextTransformId());
    ClearRenderTarget(kClear);
    item.DrawInView(view, item.m_Area, 0.0f, parallax, 0xFFFFFFFFu, CIntRect{}, 0, false);
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    return std::count(pixels.begin(), pixels.end(), kRed);
  };
  // The limit is tested from both sides: 0.05 still draws and 0.06 does not. Positive parallax is
  // what brings art nearer than the plane. At 0 the area covers 96 x 64 = 6144 pixels, so 5000
  // leaves room for the edges.
  EXPECT_GT(drawnPixels(0.05f), 0) << "0.05 counts as on the plane";
  EXPECT_EQ(drawnPixels(0.06f), 0);
  EXPECT_GT(drawnPixels(0.0f), 5000) << "on the plane the area is drawn whole";
  EXPECT_EQ(g_Renderer.m_iClipMask, 0) << "the clip is off after the draw";

  CGfxItem none;
  // Only a growing count shows that this draw raised the assert, since the log may already hold
  // such lines from earlier.
  const std::string before = LogTail();
  none.DrawInView(view, CFloatRect{0, 0, 10, 10}, 0.0f, 0.0f, 0xFFFFFFFFu, CIntRect{}, 0, false);
  EXPECT_GT(CountOccurrences(LogTail(), "source/Kestrune_GfxItem:"),
            CountOccurrences(before, "source/Kestrune_GfxItem:"));
}

// ---------------------------------------------------------------------------
// Lightmaps

TEST(GfxLightmapNames, ResourceNameAndChangeKey)
{
  // Only the last part of the lightmap's path enters the name, after "+lm_"; its folders are
  // dropped. A name without a folder is used whole.
  EXPECT_EQ(GetLightmapResourceName("levels/forest/gfx_03", "levels/forest/lm/lm_03"), "levels/forest/gfx_03+lm_lm_03");
  EXPECT_EQ(GetLightmapResourceName("a/b", "glow"), "a/b+lm_glow");
  const CFloatRect area{1.0f, 2.0f, 3.0f, 4.0f}, light{5.0f, 6.0f, 7.0f, 8.0f};
  const uint32_t key = GetLightmapChangeKey(area, light);
  EXPECT_EQ(key, GetLightmapChangeKey(CFloatRect{1.0f, 2.0f, 3.0f, 4.0f}, CFloatRect{5.0f, 6.0f, 7.0f, 8.0f}));
  for (int i = 0; i < 8; ++i)
  {
    // The values are set afresh in each round, so exactly one of the eight floats differs from the
    // key's input and each is shown to matter by itself.
    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    values[i] += 1.0f;
    EXPECT_NE(GetLightmapChangeKey(CFloatRect{values[0], values[1], values[2], values[3]},
                                   CFloatRect{values[4], values[5], values[6], values[7]}),
              key)
        << "float " << i;
  }
  EXPECT_NE(GetLightmapChangeKey(light, area), key) << "the order of the areas counts";
}

namespace
{
class GfxLightmapTest : public GfxItemDrawTest
{
protected:
  void SetUp() override
  {
    GfxItemDrawTest::SetUp();
    // This switch is not part of the fixture, so TearDown turns it off again to keep it from
    // reaching later tests.
    SetFingerprintChecks(true);
    PutPicture("art/rock", 64, 32, 0xFF806040u);
    PutPicture("art/lm/rock_lm", 16, 16, 0xFFC8C8C8u, true);
  }
  void TearDown() override
  {
    SetFingerprintChecks(false);
    GfxItemDrawTest::TearDown();
  }

  CGfxItem LitRock(float x1) const
  {
    CGfxItem item;
    item.m_sImage = "art/rock";
    // The item covers 128 x 64 level units with a 64 x 32 picture, two units per pixel. The
    // lightmap's area stays put while x1 moves the item, so a move by 1 shifts the light by half a
    // picture pixel.
    item.m_Area = CFloatRect{x1, 0.0f, x1 + 128.0f, 64.0f};
    item.m_sLightmapImage = "art/lm/rock_lm";
    item.m_LightmapArea = CFloatRect{32.0f, 16.0f, 64.0f, 48.0f};
    return item;
  }

  static int Bakes() { return CountOccurrences(LogTail(), "processed: " + std::string(kLightmapPath)); }

  // The path holds the resource name but no area, so the rock has a single cache file wherever it
  // stands.
  static constexpr const char* kLightmapPath = "processed/art/rock+lm_rock_lm_x2.tsi";
  CKestrune_ResourceHandler m_Handler;
};
} // namespace

TEST_F(GfxLightmapTest, BakedOnceReusedWhileNothingMovedAndBakedAgainWhenTheAreaMoves)
{
  const int before = Bakes();
  {
    CGfxItem item = LitRock(0.0f);
    item.BakeLightmap(&m_Handler, "gfx", false);
    ASSERT_NE(item.m_spLightmap, nullptr);
    EXPECT_EQ(item.m_spLightmap->m_sName, "art/rock+lm_rock_lm");
    // This includes 0x1000000, the processed-only bit, which an item's own image flags keep clear.
    EXPECT_EQ(item.m_spLightmap->m_uLoadFlags, 0x41000200u);
    const CImage_Tiled& lightmap = item.m_spLightmap->m_Image;
    EXPECT_EQ(lightmap.m_iWidth, 64) << "the item image's size";
    EXPECT_EQ(lightmap.m_iHeight, 32);
    EXPECT_EQ(lightmap.m_uTileMask, item.m_spImage->m_Image.m_uTileMask) << "and its tile layout";
    EXPECT_EQ(Bakes(), before + 1);
    EXPECT_TRUE(std::filesystem::exists(kLightmapPath));
    EXPECT_TRUE(std::filesystem::exists(std::string(kLightmapPath) + ".fp"));

    // A second item with the same lightmap shares it without a bake.
    CGfxItem twin = LitRock(0.0f);
    twin.BakeLightmap(&m_Handler, "gfx", false);
    EXPECT_EQ(twin.m_spLightmap, item.m_spLightmap);
    EXPECT_EQ(Bakes(), before + 1);
  }
  {
    // Loaded again with nothing changed: the cache serves.
    CGfxItem item = LitRock(0.0f);
    item.BakeLightmap(&m_Handler, "gfx", false);
    ASSERT_NE(item.m_spLightmap, nullptr);
    EXPECT_FALSE(item.m_spLightmap->m_Image.IsEmpty());
    EXPECT_EQ(Bakes(), before + 1);
  }
  {
    // One pixel to the right: the change key differs, the lightmap is baked again.
    CGfxItem item = LitRock(1.0f);
    item.BakeLightmap(&m_Handler, "gfx", false);
    ASSERT_NE(item.m_spLightmap, nullptr);
    EXPECT_FALSE(item.m_spLightmap->m_Image.IsEmpty());
    // The moved bake goes to the same path and replaces the earlier one, which is why moving back
    // below costs a third bake.
    EXPECT_EQ(Bakes(), before + 2);
  }
  {
    // And back again: the cache now holds the moved one.
    CGfxItem item = LitRock(0.0f);
    item.BakeLightmap(&m_Handler, "gfx", false);
    EXPECT_EQ(Bakes(), before + 3);
  }
}

TEST_F(GfxLightmapTest, AFailedSaveIsNotStampedAsCurrent)
{
  // A folder where the header file should go: the save fails.
  std::filesystem::create_directories(kLightmapPath);
  CGfxItem item = LitRock(0.0f);
  item.BakeLightmap(&m_Handler, "gfx", false);
  ASSERT_NE(item.m_spLightmap, nullptr);
  EXPECT_FALSE(item.m_spLightmap->m_Image.IsEmpty()) << "the baked tiles serve this run";
  EXPECT_NE(LogTail().find("Failed to save '" + std::string(kLightmapPath) + "'"), std::string::npos);
  // With a stamp but no valid file behind it, a later load could take the lightmap for current.
  EXPECT_FALSE(std::filesystem::exists(std::string(kLightmapPath) + ".fp"));
}

TEST_F(GfxLightmapTest, RefusedAndMissingLightmaps)
{
  struct
  {
    const char* what;
    CFloatRect area;
    std::string lightmap;
    const char* report;
  } cases[] = {
    {"an area without width", CFloatRect{10.0f, 0.0f, 10.0f, 64.0f}, "art/lm/rock_lm", "has an area without width"},
    {"a name too long for the platform's paths", CFloatRect{0.0f, 0.0f, 128.0f, 64.0f}, std::string(250, 'n'),
     "its name is too long"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    CGfxItem item = LitRock(0.0f);
    item.m_Area = c.area;
    item.m_sLightmapImage = c.lightmap;
    item.BakeLightmap(&m_Handler, "gfx", false);
    // A refused lightmap does not cost the item its picture: the image is loaded and only
    // m_spLightmap stays null. The long name would give a file name of 8 + 250 + 7 = 265
    // characters.
    EXPECT_NE(item.m_spImage, nullptr);
    EXPECT_EQ(item.m_spLightmap, nullptr);
    EXPECT_NE(LogTail().find(c.report), std::string::npos);
  }

  // Without a lightmap name only the image is asked for.
  const int images = m_Handler.GetResourceCount(kKindPackedImage);
  CGfxItem plain = LitRock(0.0f);
  plain.m_sLightmapImage.clear();
  plain.BakeLightmap(&m_Handler, "gfx", false);
  EXPECT_EQ(plain.m_spLightmap, nullptr);
  // The rock's image may be held already or be loaded now, so one more resource is allowed. A
  // lightmap would have been a second one.
  EXPECT_LE(m_Handler.GetResourceCount(kKindPackedImage), images + 1);

  // A missing PNG bakes a lightmap without light, reported.
  CGfxItem dark = LitRock(0.0f);
  dark.m_sLightmapImage = "art/lm/none";
  dark.BakeLightmap(&m_Handler, "gfx", false);
  // Unlike the refused cases, a missing picture still yields a lightmap with tiles.
  ASSERT_NE(dark.m_spLightmap, nullptr);
  EXPECT_FALSE(dark.m_spLightmap->m_Image.IsEmpty());
  EXPECT_NE(LogTail().find("Could not open data/art/lm/none.png"), std::string::npos);
}
