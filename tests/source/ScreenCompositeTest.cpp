// The screen composite read back: backgrounds fixed and crossfaded, colour
// grading through its table, the frame letterboxed onto windows of other
// shapes and always opaque there, the start-up mend, the editor's
// punch-through and the frame's keep-alive list.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestLog.h"
#include "CompositeTestUtil.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Render.h"
#include "ScreenComposite.h"
#include "Vantro/RenderBloom.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"

namespace
{
// The grading table of the identity: slice (blue) by slice, red along and
// green down each 16 x 16 slice; swap exchanges red and blue.
std::shared_ptr<CImageD3D> MakeGradingTable(bool swap)
{
  return MakeImage(256, 16,
                   [swap](int x, int y)
                   {
                     const uint32_t r = static_cast<uint32_t>(x % 16) * 17, g = static_cast<uint32_t>(y) * 17,
                                    b = static_cast<uint32_t>(x / 16) * 17;
                     return 0xFF000000u | ((swap ? b : r) << 16) | (g << 8) | (swap ? r : b);
                   });
}

void ExpectColourNear(uint32_t actual, uint32_t expected, int tolerance, const char* what)
{
  for (int shift : {0, 8, 16, 24})
    EXPECT_NEAR(Channel(actual, shift), Channel(expected, shift), tolerance)
        << what << std::hex << " got 0x" << actual << " want 0x" << expected;
}

class ScreenCompositeTest : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
  void TearDown() override
  {
    RenderLock lock;
    m_Pool.ReleaseAll();
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
    ReleaseScratchImages(m_lScratch);
  }

  CTestWorkingDir m_Dir;
  CCustomModesScope m_Modes;
  CRenderTargetPool m_Pool;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST(ScreenCompositeBackgrounds, FadingEntriesMergeByImageAndSixteenIsTheLimit)
{
  CImageD3D a, b;
  CBackgroundList list;
  EXPECT_TRUE(list.Add(&a, CFloatRect{1, 2, 3, 4}, 0.3f, true));
  EXPECT_TRUE(list.Add(&a, CFloatRect{}, 0.3f, true));
  EXPECT_TRUE(list.Add(&a, CFloatRect{0, 0, 8, 8}, 0.25f, false)); // fixed: never merged
  EXPECT_TRUE(list.Add(&b, CFloatRect{}, 0.1f, true));
  ASSERT_EQ(list.m_iCount, 3);
  EXPECT_FLOAT_EQ(list.m_aEntries[0].m_fWeight, 0.6f);
  EXPECT_EQ(list.m_aEntries[0].m_fRight, 0.0f) << "a fading entry has no rectangle";
  EXPECT_EQ(list.m_aEntries[1].m_fRight, 8.0f);
  EXPECT_FLOAT_EQ(list.m_fFadingWeightSum, 0.7f);
  EXPECT_FLOAT_EQ(list.m_fFixedWeightSum, 0.25f);
  while (list.m_iCount < kMaxBackgrounds)
    list.Add(&b, CFloatRect{}, 0.01f, false);
  EXPECT_FALSE(list.Add(&a, CFloatRect{}, 0.1f, true)) << "refused even though it would merge";
  EXPECT_FLOAT_EQ(list.m_aEntries[0].m_fWeight, 0.6f);

  // Each image ends with its share: 0.6 over the 0.4 beneath, 7/12 over 5/12.
  EXPECT_EQ(CrossfadeAlpha(0.6f, 0.4f), 153u);
  EXPECT_EQ(CrossfadeAlpha(7.0f / 12.0f, 5.0f / 12.0f), 149u);
}

TEST_F(ScreenCompositeTest, BackgroundsAreFixedToTheScreenOrCrossfadedByCoverage)
{
  constexpr Color32 kClear = 0xFF101010u, kBlue = 0xFF0000FFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
  constexpr Color32 kYellow = 0xFFFFFF00u, kMagenta = 0xFFFF00FFu;
  std::shared_ptr<CImageD3D> world = MakeFlatImage(8, 8, kBlue);
  std::shared_ptr<CImageD3D> a = MakeFlatImage(8, 8, kRed), b = MakeFlatImage(8, 8, kGreen);
  // Its top-left quarter yellow, the rest magenta.
  std::shared_ptr<CImageD3D> quarters = MakeImage(64, 32, [](int x, int y) { return x < 32 && y < 16 ? kYellow : kMagenta; });
  struct CAdd
  {
    CImageD3D* m_pImage;
    CFloatRect m_Rect;
    float m_fWeight;
    bool m_bFade;
  };
  struct CCase
  {
    const char* m_pName;
    std::vector<CAdd> m_lAdds;
    int32_t m_iViewMode;
    Color32 m_uAt4x4, m_uAt24x12;
  };
  const CCase cases[] = {
      {"one image over the world's at its share", {{a.get(), {}, 0.3f, true}, {a.get(), {}, 0.3f, true}}, 0,
       0xFF990066u, 0xFF990066u},
      {"weights normalised, the first drawn whole", {{a.get(), {}, 0.5f, true}, {b.get(), {}, 0.7f, true}}, 0,
       0xFF6A9500u, 0xFF6A9500u},
      {"a fixed quarter shows that quarter", {{quarters.get(), {0, 0, 16, 8}, 0.25f, false}}, 0, kYellow, kBlue},
      {"fixed areas covering the screen draw alone", {{quarters.get(), {0, 0, 16, 16}, 1.0f, false}}, 0, kYellow,
       kClear},
      {"one fading image covering all", {{a.get(), {}, 1.0f, true}}, 0, kRed, kRed},
      {"editor view modes draw none", {{a.get(), {}, 1.0f, true}}, 1, kClear, kClear},
  };
  RenderLock lock;
  CScreenComposite composite;
  CImageD3D screen;
  MakeTarget(screen, 32, 16);
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CBackgroundList list;
    for (const CAdd& add : c.m_lAdds)
      ASSERT_TRUE(list.Add(add.m_pImage, add.m_Rect, add.m_fWeight, add.m_bFade));
    PushRenderTarget(&screen);
    ClearRenderTarget(kClear);
    composite.DrawBackgrounds(list, m_lScratch, CVector3{500.0f, 300.0f, 2.0f}, 32.0f, 16.0f, c.m_iViewMode,
                              world.get());
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(screen);
    ExpectColourNear(pixels[4 * 32 + 4], c.m_uAt4x4, 2, "at (4, 4)");
    ExpectColourNear(pixels[12 * 32 + 24], c.m_uAt24x12, 2, "at (24, 12)");
  }
}

// Under the fading backgrounds lies the world map's background, and without
// one the editor's (its drag veil shows where it drew).
TEST_F(ScreenCompositeTest, WithoutAWorldMapBackgroundTheEditorsLiesUnderTheFadingOnes)
{
  constexpr Color32 kClear = 0xFF101010u, kBlue = 0xFF0000FFu;
  std::shared_ptr<CImageD3D> world = MakeFlatImage(8, 8, kBlue);
  CEdit edit;
  edit.m_bMoving = true;
  CEdit* const saved = g_GameServices.m_pEdit;
  struct CCase
  {
    const char* m_pName;
    bool m_bWorld, m_bEditor, m_bEditorOn;
    int m_iExpectedClear, m_iExpectedBlue; // of the 512 pixels
  };
  const CCase cases[] = {
      {"the world map's background", true, true, true, 0, 512},
      {"no world map background: the editor's", false, true, true, 0, 0},
      {"no world map background, the editor off: nothing drawn", false, true, false, 512, 0},
      {"neither: nothing drawn", false, false, true, 512, 0},
  };
  const bool savedOn = g_GameServices.m_bEditorEnabled;
  RenderLock lock;
  CScreenComposite composite;
  CImageD3D screen;
  MakeTarget(screen, 32, 16);
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    g_GameServices.m_pEdit = c.m_bEditor ? &edit : nullptr;
    g_GameServices.m_bEditorEnabled = c.m_bEditorOn;
    CBackgroundList list;
    PushRenderTarget(&screen);
    ClearRenderTarget(kClear);
    composite.DrawBackgrounds(list, m_lScratch, CVector3{500.0f, 300.0f, 2.0f}, 32.0f, 16.0f, 0,
                              c.m_bWorld ? world.get() : nullptr);
    PopRenderTarget();
    int clear = 0, blue = 0;
    for (uint32_t pixel : ReadPixels(screen))
    {
      clear += pixel == kClear;
      blue += pixel == kBlue;
    }
    EXPECT_EQ(clear, c.m_iExpectedClear);
    EXPECT_EQ(blue, c.m_iExpectedBlue);
  }
  g_GameServices.m_pEdit = saved;
  g_GameServices.m_bEditorEnabled = savedOn;
}

// Where the areas in view leave the screen bare (the camera looks past a
// level's edge) and there is no world map background, the widest fixed
// background lies under the whole screen, the same picture as in its own
// area, and the narrower ones are drawn over it in theirs.
TEST_F(ScreenCompositeTest, WithoutAWorldMapBackgroundTheWidestFixedOneLiesUnderTheBareScreen)
{
  constexpr Color32 kClear = 0xFF101010u, kRed = 0xFFFF0000u, kYellow = 0xFFFFFF00u, kMagenta = 0xFFFF00FFu;
  std::shared_ptr<CImageD3D> red = MakeFlatImage(8, 8, kRed);
  std::shared_ptr<CImageD3D> quarters = MakeImage(64, 32, [](int x, int y) { return x < 32 && y < 16 ? kYellow : kMagenta; });
  CEdit edit;
  CEdit* const saved = g_GameServices.m_pEdit;
  RenderLock lock;
  CScreenComposite composite;
  CImageD3D screen;
  MakeTarget(screen, 32, 16);
  for (const bool editor : {false, true})
  {
    SCOPED_TRACE(editor ? "with the editor" : "without the editor");
    g_GameServices.m_pEdit = editor ? &edit : nullptr;
    CBackgroundList list;
    // The narrower first: the widest is found, not the first.
    ASSERT_TRUE(list.Add(red.get(), CFloatRect{16.0f, 8.0f, 24.0f, 12.0f}, 0.0625f, false));
    ASSERT_TRUE(list.Add(quarters.get(), CFloatRect{0.0f, 0.0f, 16.0f, 8.0f}, 0.25f, false));
    ASSERT_TRUE(CScreenComposite::BackgroundsCoverScreen(list, 0, nullptr));
    PushRenderTarget(&screen);
    ClearRenderTarget(kClear);
    composite.DrawBackgrounds(list, m_lScratch, CVector3{500.0f, 300.0f, 2.0f}, 32.0f, 16.0f, 0, nullptr);
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(screen);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kClear), 0) << "bare pixels";
    ExpectColourNear(pixels[4 * 32 + 4], kYellow, 2, "inside the wide one's area");
    ExpectColourNear(pixels[12 * 32 + 28], kMagenta, 2, "outside every area");
    ExpectColourNear(pixels[9 * 32 + 18], kRed, 2, "inside the narrow one's area");
  }
  g_GameServices.m_pEdit = saved;
}

// The grading table blends the base grading with the areas' gradings; the
// grading pass looks the frame up in it and leaves the frame opaque, also
// where the layers' blends left no alpha.
TEST_F(ScreenCompositeTest, GradingLooksTheFrameUpInTheBlendedTable)
{
  RenderLock lock;
  const int grading = RegisterTestPixelPair("colorgrading", VertexFormat_VT, DrawMode_Alpha);
  ASSERT_GE(grading, DrawMode_FirstCustom);
  const Color32 colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF336699u, 0x00800080u, 0xFFCC2211u};
  std::shared_ptr<CImageD3D> frame = MakeImage(5, 1, [&](int x, int) { return colours[x]; });
  CScreenComposite composite;
  composite.Init(&m_Pool, MakeGradingTable(false));
  ASSERT_EQ(composite.m_GradingTable.m_iWidth, 256);
  std::shared_ptr<CImageD3D> swapped = MakeGradingTable(true);

  struct CCase
  {
    const char* m_pName;
    float m_fWeight; // of the swapped grading; 0 for none
    float m_fRedFromRed, m_fRedFromBlue;
  };
  const CCase cases[] = {{"the base alone keeps the colours", 0.0f, 1.0f, 0.0f},
                         {"a covering area's grading alone", 1.0f, 0.0f, 1.0f},
                         {"half of each", 0.5f, 0.5f, 0.5f}};
  CImageD3D graded;
  MakeTarget(graded, 5, 1);
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CColorGradingList list;
    if (c.m_fWeight > 0.0f)
    {
      list.m_aspImages[0] = swapped;
      list.m_iImageCount = 1;
      list.m_afWeights[0] = c.m_fWeight;
      list.m_iWeightCount = 1;
      list.m_fWeightSum = c.m_fWeight;
    }
    CImageD3D* table = composite.BlendGradingTable(m_lScratch, list);
    ASSERT_NE(table, nullptr);
    PushRenderTarget(&graded);
    ClearRenderTarget(0);
    DrawImageRect(m_lScratch, CRectF{0, 0, 5, 1}, CRectF{0, 0, 5, 1},
                  CDrawParams(static_cast<DrawMode>(grading), 0xFFFFFFFFu, frame.get(), table));
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(graded);
    for (int x = 0; x < 5; ++x)
    {
      const float r = static_cast<float>(Channel(colours[x], 16)), b = static_cast<float>(Channel(colours[x], 0));
      const uint32_t red = static_cast<uint32_t>(r * c.m_fRedFromRed + b * c.m_fRedFromBlue + 0.5f);
      const uint32_t blue = static_cast<uint32_t>(b * c.m_fRedFromRed + r * c.m_fRedFromBlue + 0.5f);
      const uint32_t expected = 0xFF000000u | (red << 16) | (colours[x] & 0xFF00u) | blue;
      ExpectColourNear(pixels[x], expected, 3, "graded");
    }
  }
}

// The weighted composite keeps the alpha it drew over (a red base and a
// blue layer at 0.5 read 0x00800080); the frame made from it is opaque, so
// the window shows it instead of the black beneath.
TEST_F(ScreenCompositeTest, TheComposedFrameIsOpaqueOnTheWindow)
{
  RenderLock lock;
  const int grading = RegisterTestPixelPair("colorgrading", VertexFormat_VT, DrawMode_Alpha);
  ASSERT_GE(grading, DrawMode_FirstCustom);
  CImageD3D weighted;
  MakeTarget(weighted, 8, 8);
  CLayeredComposite layered;
  layered.m_spBase = MakeFlatImage(8, 8, 0xFFFF0000u);
  layered.m_pTarget = &weighted;
  CLayerSet layers;
  layers.m_aspLayers[0] = MakeFlatImage(8, 8, 0xFF0000FFu);
  layers.m_afWeights[0] = 0.5f;
  layers.m_iCount = 1;
  layers.m_fTotal = 0.5f;
  CImageD3D* scene = CompositeWeighted(layered, m_lScratch, layers);
  ASSERT_EQ(scene, &weighted);
  ExpectColourNear(ReadPixels(weighted)[9], 0x00800080u, 2, "the weighted composite");

  CImageD3D window;
  MakeTarget(window, 8, 8);
  PushRenderTarget(&window);
  ClearRenderTarget(0xFF000000u);
  CScreenComposite composite;
  composite.Init(&m_Pool, MakeGradingTable(false));
  composite.m_pFrameTarget = m_Pool.Acquire(8, 8, kCompositeTargetName, kCompositeTargetFlags);
  ASSERT_NE(composite.m_pFrameTarget, nullptr);
  PushRenderTarget(composite.m_pFrameTarget);
  ClearRenderTarget(0);
  DrawImageRect(m_lScratch, CRectF{0, 0, 8, 8}, CRectF{0, 0, 8, 8},
                CDrawParams(static_cast<DrawMode>(grading), 0xFFFFFFFFu, scene, composite.m_spBaseGrading.get()));
  composite.DrawToScreen(m_lScratch);
  EXPECT_EQ(GetCurrentRenderTarget(), &window);
  const std::vector<uint32_t> shown = ReadPixels(window);
  PopRenderTarget();
  ExpectColourNear(shown[9], 0xFF800080u, 3, "the frame on the window");
}

TEST_F(ScreenCompositeTest, TheFrameIsLetterboxedOntoWindowsOfOtherShapes)
{
  constexpr Color32 kFrame = 0xFF20C040u;
  struct CCase
  {
    const char* m_pName;
    int m_iWidth, m_iHeight;
    int m_iLeft, m_iTop, m_iRight, m_iBottom;
  };
  // A 16:9 frame of 32 x 18.
  const CCase cases[] = {{"4:3, bars above and below", 64, 48, 0, 6, 64, 42},
                         {"21:9, bars at the sides", 84, 36, 10, 0, 74, 36},
                         {"16:10 as 1920 x 1200", 64, 40, 0, 2, 64, 38}};
  RenderLock lock;
  CScreenComposite composite;
  composite.m_pPool = &m_Pool;
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CImageD3D window;
    MakeTarget(window, c.m_iWidth, c.m_iHeight);
    PushRenderTarget(&window);
    ClearRenderTarget(0xFFFFFFFFu);
    composite.m_pFrameTarget = m_Pool.Acquire(32, 18, kCompositeTargetName, kCompositeTargetFlags);
    ASSERT_NE(composite.m_pFrameTarget, nullptr);
    PushRenderTarget(composite.m_pFrameTarget);
    ClearRenderTarget(kFrame);
    composite.DrawToScreen(m_lScratch);
    EXPECT_EQ(composite.m_pFrameTarget, nullptr);
    EXPECT_EQ(GetCurrentRenderTarget(), &window);
    const std::vector<uint32_t> pixels = ReadPixels(window);
    PopRenderTarget();
    ExpectRect(pixels, c.m_iWidth, c.m_iLeft, c.m_iTop, c.m_iRight, c.m_iBottom, kFrame, 0xFF000000u);
    EXPECT_EQ(m_Pool.m_abInUse[0], 0) << "given back";
  }
  EXPECT_EQ(m_Pool.m_iCount, 1);
}

// The frame is copied, not blended: a window of its shape gets no clear and
// shows the frame's pixels as they are; another shape clears for its bars.
TEST_F(ScreenCompositeTest, TheFrameIsCopiedAndOnlyBarsAreCleared)
{
  constexpr Color32 kFrame = 0x80FF0000u;
  struct CCase
  {
    const char* m_pName;
    int m_iWidth, m_iHeight;
    int32_t m_iClears;
  };
  const CCase cases[] = {{"the frame's own shape", 64, 36, 0}, {"4:3", 64, 48, 1}};
  RenderLock lock;
  CScreenComposite composite;
  composite.m_pPool = &m_Pool;
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CImageD3D window;
    MakeTarget(window, c.m_iWidth, c.m_iHeight);
    PushRenderTarget(&window);
    ClearRenderTarget(0xFFFFFFFFu);
    composite.m_pFrameTarget = m_Pool.Acquire(32, 18, kCompositeTargetName, kCompositeTargetFlags);
    ASSERT_NE(composite.m_pFrameTarget, nullptr);
    PushRenderTarget(composite.m_pFrameTarget);
    ClearRenderTarget(kFrame);
    const int32_t clears = g_Renderer.m_Stats.m_iClears;
    composite.DrawToScreen(m_lScratch);
    EXPECT_EQ(g_Renderer.m_Stats.m_iClears - clears, c.m_iClears);
    const std::vector<uint32_t> pixels = ReadPixels(window);
    PopRenderTarget();
    ExpectColourNear(pixels[static_cast<size_t>(c.m_iHeight / 2 * c.m_iWidth + c.m_iWidth / 2)], kFrame, 1,
                     "the frame's middle");
  }
}

// The main composite's clear is left out only where the backgrounds begin
// with an image copied over the whole screen.
TEST_F(ScreenCompositeTest, OnlyABackgroundCopiedOverTheWholeScreenCoversIt)
{
  RenderLock lock;
  std::shared_ptr<CImageD3D> picture = MakeFlatImage(8, 8, 0xFF102030u);
  CImageD3D* image = picture.get();
  const CFloatRect half{0.0f, 0.0f, 4.0f, 8.0f};
  struct CCase
  {
    const char* m_pName;
    std::vector<std::pair<float, bool>> m_lEntries; // weight, fading
    int32_t m_iViewMode;
    bool m_bDefault;
    bool m_bCovers;
  };
  const CCase cases[] = {
      {"nothing, no default", {}, 0, false, false},
      {"nothing over the default", {}, 0, true, true},
      {"a fading one over the whole screen", {{1.0f, true}}, 0, false, true},
      {"two fading ones", {{0.6f, true}, {0.4f, true}}, 0, false, true},
      {"half fading, no default", {{0.5f, true}}, 0, false, false},
      {"half fixed, no default", {{0.5f, false}}, 0, false, true},
      {"fixed ones only", {{1.0f, false}}, 0, true, false},
      {"another view mode", {}, 1, true, false},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CBackgroundList list;
    for (const auto& [weight, fade] : c.m_lEntries)
      ASSERT_TRUE(list.Add(image, half, weight, fade));
    EXPECT_EQ(CScreenComposite::BackgroundsCoverScreen(list, c.m_iViewMode, c.m_bDefault ? image : nullptr),
              c.m_bCovers);
  }
}

// At start-up the frame target may be the only target: the frame is
// dropped, its target given back, and that is reported once, not per frame.
TEST_F(ScreenCompositeTest, WithoutAWindowTheFrameIsDroppedAndReportedOnce)
{
  RenderLock lock;
  CScreenComposite composite;
  composite.m_pPool = &m_Pool;
  LogTailClear();
  for (int frame = 0; frame < 3; ++frame)
  {
    composite.m_pFrameTarget = m_Pool.Acquire(16, 9, kCompositeTargetName, kCompositeTargetFlags);
    ASSERT_NE(composite.m_pFrameTarget, nullptr);
    PushRenderTarget(composite.m_pFrameTarget);
    composite.DrawToScreen(m_lScratch);
    EXPECT_EQ(composite.m_pFrameTarget, nullptr);
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
    EXPECT_EQ(m_Pool.m_abInUse[0], 0);
  }
  EXPECT_EQ(CountOccurrences(LogTail(), kNoWindowTargetReport), 1);
  // Without a frame target nothing happens at all.
  composite.DrawToScreen(m_lScratch);
  EXPECT_EQ(CountOccurrences(LogTail(), kNoWindowTargetReport), 1);
}

namespace
{
// A layer 3-26 drawable: a red square with a hole erased in it.
class CErasingSquare : public CScene2DObject
{
public:
  void Draw(const CSceneView& view) override
  {
    FillRect(*view.m_plScratchImages, CRectF{0, 0, 16, 16}, CDrawParams(DrawMode_Copy, 0xFFFF0000u));
    FillRect(*view.m_plScratchImages, CRectF{4, 4, 8, 8}, CDrawParams(DrawMode_Erase, 0xFFFFFFFFu));
  }
};
} // namespace

// With the editor's punch-through, what layers 3-26 erase shows layers 0-2
// beneath; without it the composite's scene entries draw nothing.
TEST_F(ScreenCompositeTest, ThePunchThroughShowsTheLayersBeneathWhereErased)
{
  constexpr Color32 kBeneath = 0xFF0000FFu;
  RenderLock lock;
  for (bool enabled : {false, true})
  {
    SCOPED_TRACE(enabled);
    m_Pool.ReleaseAll();
    CScreenComposite composite;
    composite.Init(&m_Pool, nullptr);
    composite.m_bPunchThroughEnabled = enabled;
    composite.m_Scene.Add(std::make_shared<CErasingSquare>(), 0xA80FF);
    ASSERT_EQ(composite.m_Scene.m_lEntries.size(), 3u);

    CImageD3D window;
    MakeTarget(window, 32, 16);
    PushRenderTarget(&window);
    ClearRenderTarget(kBeneath);
    CSceneView view;
    view.m_pScene = &composite.m_Scene;
    view.m_plScratchImages = &m_lScratch;
    view.m_ViewTransform = g_Renderer.m_ViewStack.Top().m_Matrix;
    composite.m_Scene.Render(&view, 1, 0, kSceneEndKey);
    EXPECT_EQ(GetCurrentRenderTarget(), &window);
    EXPECT_EQ(g_Renderer.m_ViewStack.Count(), 1);
    const std::vector<uint32_t> pixels = ReadPixels(window);
    PopRenderTarget();
    EXPECT_EQ(pixels[2 * 32 + 2], 0xFFFF0000u);
    EXPECT_EQ(pixels[12 * 32 + 24], kBeneath);
    if (enabled)
      EXPECT_EQ(pixels[5 * 32 + 5], kBeneath) << "the hole shows what lies beneath";
    else
      EXPECT_EQ(pixels[5 * 32 + 5] >> 24, 0u) << "the hole is erased on the window itself";
    EXPECT_EQ(m_Pool.m_iCount, enabled ? 1 : 0);
    EXPECT_EQ(composite.m_pPunchThrough, nullptr);
  }
}

TEST(ScreenCompositeFrameRefs, ThirtyTwoAreKeptUntilReleased)
{
  CScreenComposite composite;
  std::vector<std::weak_ptr<CScene2DObject>> kept;
  for (int i = 0; i < kMaxCompositeFrameRefs; ++i)
  {
    auto object = std::make_shared<CScene2DObject>();
    kept.push_back(object);
    EXPECT_TRUE(composite.AddFrameRef(object));
  }
  EXPECT_FALSE(composite.AddFrameRef(std::make_shared<CScene2DObject>()));
  EXPECT_FALSE(kept.back().expired());
  composite.ReleaseFrameRefs();
  EXPECT_EQ(composite.m_iFrameRefCount, 0);
  for (const auto& object : kept)
    EXPECT_TRUE(object.expired());
}

// The telescope's crossfade: the first picture gives way to the second as
// the colour's alpha rises.
TEST_F(ScreenCompositeTest, CrossfadeMixesTheTwoPicturesByTheColoursAlpha)
{
  RenderLock lock;
  const int crossfade = RegisterTestPixelPair("crossfade", VertexFormat_VTT, DrawMode_Alpha);
  ASSERT_GE(crossfade, DrawMode_FirstCustom);
  std::shared_ptr<CImageD3D> first = MakeFlatImage(4, 4, 0xFFFF0000u);
  // The second's right half green: its coordinates are its own.
  std::shared_ptr<CImageD3D> second = MakeImage(8, 4, [](int x, int) { return x < 4 ? 0xFF0000FFu : 0xFF00FF00u; });
  CImageD3D target;
  MakeTarget(target, 4, 4);
  for (uint32_t alpha : {0u, 153u, 255u})
  {
    SCOPED_TRACE(alpha);
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    DrawImageRectDualUV(m_lScratch, CRectF{0, 0, 4, 4}, CRectF{0, 0, 4, 4}, CRectF{4, 0, 8, 4},
                        CDrawParams(static_cast<DrawMode>(crossfade), alpha << 24, first.get(), second.get()));
    PopRenderTarget();
    const uint32_t expected = 0xFF000000u | ((255 - alpha) << 16) | (alpha << 8);
    ExpectColourNear(ReadPixels(target)[5], expected, 2, "crossfaded");
  }
}

// The blur for pictures without premultiplied alpha reads its weights and
// offsets where they are written (weights 0-14; offset quadruples from float
// 18) and keeps the colour of covered texels, lending none to transparent
// ones whatever colour they hold.
TEST_F(ScreenCompositeTest, TheNonPremultipliedBlurSpreadsCoverageNotColour)
{
  RenderLock lock;
  const int blur = RegisterTestPixelPair("blur_nonpremul", VertexFormat_VT, DrawMode_Copy, 180);
  ASSERT_GE(blur, DrawMode_FirstCustom);
  std::shared_ptr<CImageD3D> line = MakeImage(16, 1, [](int x, int) { return x == 8 ? 0xFF00FF00u : 0x00FF0000u; });
  float constants[48] = {};
  constants[0] = 0.5f;    // centre
  constants[1] = 0.25f;   // step 0, + side
  constants[2] = 0.125f;  // step 0, - side
  constants[3] = 0.0625f; // step 1, + side
  const float texel = 1.0f / 16.0f;
  constants[18] = texel;
  constants[20] = -texel;
  constants[22] = 3.0f * texel;
  constants[24] = -3.0f * texel;
  SetTestPairConstants(blur, constants, sizeof(constants));
  CImageD3D target;
  MakeTarget(target, 16, 1);
  PushRenderTarget(&target);
  ClearRenderTarget(0);
  DrawImageRect(m_lScratch, CRectF{0, 0, 16, 1}, CRectF{0, 0, 16, 1},
                CDrawParams(static_cast<DrawMode>(blur), 0xFFFFFFFFu, line.get()));
  PopRenderTarget();
  const std::vector<uint32_t> pixels = ReadPixels(target);
  struct CCase
  {
    int m_iX;
    int m_iAlpha;
  };
  const CCase cases[] = {{8, 128}, {7, 64}, {9, 32}, {5, 16}, {11, 0}, {2, 0}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iX);
    EXPECT_NEAR(Channel(pixels[c.m_iX], 24), c.m_iAlpha, 2);
    if (c.m_iAlpha > 0)
    {
      EXPECT_EQ(pixels[c.m_iX] & 0xFFFFFFu, 0x00FF00u) << "the covered texel's colour, unmixed";
    }
  }
}

// A frame with the map screen open grades and blooms as the last frame
// without it did; frames without the map keep theirs for it.
TEST(ScreenCompositeGrading, MapFramesUseTheLastGradingWithoutTheMap)
{
  CScreenComposite composite;
  auto image = std::make_shared<CImageD3D>();
  CColorGradingList world;
  world.m_aspImages[0] = image;
  world.m_iImageCount = world.m_iWeightCount = 1;
  world.m_afWeights[0] = world.m_fWeightSum = 0.75f;
  CBloomParams bloom{0.5f, 4.0f, 1.0f, 2.0f, 1.0f};
  composite.SelectFrameGrading(false, world, bloom);
  EXPECT_EQ(image.use_count(), 3) << "kept by reference";

  CColorGradingList onMap;
  CBloomParams mapBloom;
  composite.SelectFrameGrading(true, onMap, mapBloom);
  EXPECT_EQ(onMap.m_aspImages[0], image);
  EXPECT_EQ(onMap.m_iImageCount, 1);
  EXPECT_FLOAT_EQ(onMap.m_fWeightSum, 0.75f);
  EXPECT_FLOAT_EQ(mapBloom.m_fBloomIntensity, 2.0f);
  // The map frame's own gathering is not kept.
  CColorGradingList empty;
  CBloomParams none;
  composite.SelectFrameGrading(true, empty, none);
  EXPECT_EQ(empty.m_aspImages[0], image);
}
