/*
 * Checks how a level becomes pixels: the draw context built from a camera, the view tilt,
 * rendering into an image, background clips, forced-geometry areas and the composite of several
 * levels. Most drawing tests build a small level by hand, put coloured rectangles into its scene,
 * render it and compare the pixels read back. Game state, services and the editor's tilt are
 * globals, so the fixtures reset state around each test, and a render has to hand back what it
 * sets aside. Levels often hold bare or non-owning pointers here, so the objects behind them must
 * stay alive until the render is done.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GameStateTestUtil.h"
#include "LevelTestUtil.h"
#include "MapAreaTestUtil.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_Camera.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Kestrune_CompositeFrame.h"
#include "ScreenComposite.h"
#include "Scene2D.h"
#include "Vantro/RenderShapes.h"

namespace
{
constexpr Color32 kRed = 0xFFFF0000u;
constexpr Color32 kGreen = 0xFF00FF00u;
constexpr Color32 kBlue = 0xFF0000FFu;

// A scene entry that fills a rectangle of level pixels in the view modes it
// is drawn in, and records what it saw.
class CFilledRect : public CScene2DObject
{
public:
  CFilledRect(const CRectF& rect, Color32 colour, int32_t onlyInMode = -1)
      : m_Rect(rect), m_uColour(colour), m_iOnlyInMode(onlyInMode)
  {
  }
  bool IsVisible(const CDrawContext& context) override
  {
    // The copy is taken before the answer, so a pass that then skips the entry is recorded too.
    // Later passes overwrite it, which leaves the context of the last query.
    m_Seen = context;
    return m_iOnlyInMode < 0 || context.m_iViewMode == m_iOnlyInMode;
  }
  void Draw(const CDrawContext& context) override
  {
    ++m_iDraws;
    FillRect(*context.m_plScratchImages, m_Rect, CDrawParams(DrawMode_Copy, m_uColour));
  }

  CRectF m_Rect;
  Color32 m_uColour;
  int32_t m_iOnlyInMode;
  CDrawContext m_Seen;
  int m_iDraws = 0;
};

// The editor's scene drawable: the forced-geometry areas of its level.
class CEditAreas : public CScene2DObject
{
public:
  explicit CEditAreas(CLevel& level) : m_rLevel(level) {}
  bool IsVisible(const CDrawContext&) override { return true; }
  void Draw(const CDrawContext& context) override { m_rLevel.DrawEditorGfxAreas(context); }
  CLevel& m_rLevel;
};


class LevelDrawTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    LogTailClear();
  }
  void TearDown() override
  {
    // Without a duration the target applies at once, and a target of 0 is a flat view, so the next
    // test starts untilted.
    GetEditorViewTilt() = CFixedFade{-1, 0, 0, 0};
    DevPunchthroughToBackground() = false;
    ResetGameStateForTest();
  }
};

// For tests that draw. SetUp runs the base reset first and then demands a renderer; a fatal
// failure there keeps the test body from running, so the bodies need no check of their own.
class LevelDrawGpuTest : public LevelDrawTest
{
protected:
  void SetUp() override
  {
    LevelDrawTest::SetUp();
    ASSERT_TRUE(TestRendererUp());
  }
  // The level's bounds 0..size and the render into an image of the size.
  static void Bounds(CLevel& level, int32_t width, int32_t height)
  {
    level.m_iMinX = 0;
    level.m_iMinY = 0;
    level.m_iMaxX = width;
    level.m_iMaxY = height;
  }
};

std::vector<uint32_t> Pixels(const CImageD3D& image)
{
  std::vector<uint32_t> pixels;
  for (int y = 0; y < image.m_iHeight; ++y)
  {
    for (int x = 0; x < image.m_iWidth; ++x)
      pixels.push_back(image.GetPixel(x, y));
  }
  return pixels;
}
} // namespace

TEST_F(LevelDrawTest, TheContextHoldsTheCameraItsViewAndTheDrawingFlags)
{
  CLevel level;
  level.m_uGeometryColor = 0xFF123456u;
  std::vector<CImageD3D*> scratch;
  // Camera x and y are in zoomed pixels: for 100, 50 at zoom 2 the view begins at 50, 25 and
  // measures 640 / 2 = 320 by 360 / 2 = 180, ending at 370, 205. The integer bounds go one past a
  // whole right edge, 370 to 371, and take -12.75 to -13 and -10.25 to -11.
  struct
  {
    CVector3 camera;
    int32_t width, height;
    uint32_t flags;
    bool paused;
    CFloatRect view;
    CIntRect bounds;
    uint32_t mask;
  } cases[] = {
    {CVector3{100.0f, 50.0f, 2.0f}, 640, 360, 0x8000000Fu, false, CFloatRect{50.0f, 25.0f, 370.0f, 205.0f},
     CIntRect{50, 25, 371, 206}, 0x8000000Fu},
    {CVector3{101.0f, -51.0f, 4.0f}, 10, 10, 0x3A18u, true, CFloatRect{25.25f, -12.75f, 27.75f, -10.25f},
     CIntRect{25, -13, 28, -11}, 0x3A18u | 0x200000u},
  };
  for (const auto& c : cases)
  {
    // Has to be set before the context is built: the paused case expects 0x200000 in the mask on
    // top of the flags passed in.
    g_GameServices.m_bPaused = c.paused;
    CDrawContext context;
    SetupDrawContext(&level, context, &scratch, &level.m_Scene, c.camera, c.width, c.height, c.flags, 3);
    EXPECT_EQ(context.m_plScratchImages, &scratch);
    EXPECT_EQ(context.m_pScene, &level.m_Scene);
    EXPECT_EQ(context.m_pLevel, &level);
    EXPECT_EQ(context.m_pGameState, &GetGameState());
    EXPECT_EQ(context.m_pRenderResources, &GetRenderResources());
    EXPECT_EQ(context.m_Camera.x, c.camera.x);
    EXPECT_EQ(context.m_iWidth, c.width);
    EXPECT_EQ(context.m_iHeight, c.height);
    EXPECT_EQ(context.m_TargetRect.right, c.width);
    EXPECT_EQ(context.m_TargetRect.bottom, c.height);
    EXPECT_EQ(context.m_TargetRect.left, 0);
    EXPECT_FLOAT_EQ(context.m_ViewRect.left, c.view.left);
    EXPECT_FLOAT_EQ(context.m_ViewRect.top, c.view.top);
    EXPECT_FLOAT_EQ(context.m_ViewRect.right, c.view.right);
    EXPECT_FLOAT_EQ(context.m_ViewRect.bottom, c.view.bottom);
    EXPECT_EQ(context.m_ViewBounds.left, c.bounds.left);
    EXPECT_EQ(context.m_ViewBounds.top, c.bounds.top);
    EXPECT_EQ(context.m_ViewBounds.right, c.bounds.right);
    EXPECT_EQ(context.m_ViewBounds.bottom, c.bounds.bottom);
    EXPECT_EQ(context.m_uCategoryMask, c.mask);
    EXPECT_EQ(context.m_iViewMode, 3);
    EXPECT_EQ(context.m_BackgroundColor, 0xFF123456u);
    CMatrix4 expected;
    MakeCameraMatrix(expected, c.camera, static_cast<float>(c.width), static_cast<float>(c.height), 0.0f);
    EXPECT_EQ(context.m_ViewTransform, expected);
  }
}

TEST_F(LevelDrawTest, TheEditorsViewTiltTiltsTheViewUnlessTheFlagsForbidIt)
{
  // A fade holds its end frame, its duration, the value it comes from and its target, both values
  // in 16.16 fixed point. With end 200 and duration 100 it starts at frame 100. In the fourth case
  // frame 175 is three quarters through, from 0.5 to -1.0: 0.5 + 0.75 * -1.5 = -0.625.
  struct
  {
    CFixedFade fade;
    int32_t frame;
    float tilt;
  } cases[] = {
    {CFixedFade{200, 0, 0, 0x10000}, 0, 1.0f},        // no duration: the target at once
    {CFixedFade{200, 100, 0, 0x10000}, 50, 0.0f},     // before the fade starts
    {CFixedFade{200, 100, 0, 0x10000}, 150, 0.5f},    // halfway
    {CFixedFade{200, 100, 0x8000, -0x10000}, 175, -0.625f},
    {CFixedFade{200, 100, 0, 0x10000}, 250, 1.0f},    // after its end
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(GetViewTilt(c.fade, c.frame), c.tilt) << c.frame;

  CLevel level;
  GetEditorViewTilt() = CFixedFade{-1, 0, 0, 0x8000};
  const CVector3 camera{0.0f, 0.0f, 1.0f};
  CMatrix4 tilted;
  MakeCameraMatrix(tilted, camera, 64.0f, 32.0f, 0.5f);
  CMatrix4 flat;
  MakeCameraMatrix(flat, camera, 64.0f, 32.0f, 0.0f);
  CDrawContext context;
  SetupDrawContext(&level, context, nullptr, &level.m_Scene, camera, 64, 32, 0, 0);
  EXPECT_EQ(context.m_ViewTransform, tilted);
  // The same context is filled again, so this call has to replace the tilted matrix left by the
  // first one.
  SetupDrawContext(&level, context, nullptr, &level.m_Scene, camera, 64, 32, kDrawMaskNoTilt, 0);
  EXPECT_EQ(context.m_ViewTransform, flat);
}

TEST_F(LevelDrawGpuTest, ASampleLevelRendersIntoAnImageThatIsReadBack)
{
  CTestWorkingDir cwd;
  CopySampleLevels();
  CKestrune_ResourceHandler handler;
  // The services keep a plain pointer to a handler on the stack, so it is set back to null before
  // the handler goes out of scope.
  g_GameServices.m_pResourceHandler = &handler;
  // The editor's grey-box drawing puts the geometry into the scene.
  g_GameServices.m_bEditorGrayboxRendering = true;
  {
    std::shared_ptr<CLevel> map = LoadSampleWorldMap(handler);
    std::shared_ptr<CLevel> east = GetLevelResource(&handler, "meadow_east", true);
    ASSERT_EQ(east->GetLoadState(), kResourceLoaded);
    // Its camera bound, snapped to 8 px, reaches 4 px past its art.
    ASSERT_EQ(east->m_iMinX, -1504);
    ASSERT_EQ(east->m_iMaxY, 504);

    // A camera of the game and running clocks, which the render sets aside.
    CGameState& state = GetGameState();
    // End tick 5, tick 77 and clock 99 are marker values that are looked for again after the
    // render. The entry names the level and one of its objects, so the stack is emptied before the
    // block ends.
    state.m_Camera.m_lStack.push_back(CCameraEntry{east, east->m_lObjects[1].get(), 5, 0, false});
    state.m_iTickCounter = 77;
    state.m_iGameClock = int64_t(99) << 32;

    CImageD3D image;
    // An image of a tenth of the level, geometry categories only.
    ASSERT_TRUE(east->RenderToImage(CIntRect{-1500, -500, 1500, 500}, 300, 100, image, 0x8000000Fu, 1, false));
    ASSERT_EQ(image.m_iWidth, 300);
    ASSERT_EQ(image.m_iHeight, 100);
    ASSERT_TRUE(image.HasPixels());
    // The three circles at (-1000, 440) r80, (0, 400) r120 and (1000, 440) r80.
    for (const auto& [x, y] : {std::pair{50, 94}, std::pair{150, 90}, std::pair{250, 94}})
      EXPECT_EQ(image.GetPixel(x, y) >> 24, 0xFFu) << x << "," << y;
    // Points off the shapes: (150, 50) is level point (0, 0) and (100, 94) is (-500, 440), between
    // two circles. They must stay fully transparent.
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{150, 50}, std::pair{100, 94}, std::pair{295, 5}})
      EXPECT_EQ(image.GetPixel(x, y) >> 24, 0u) << x << "," << y;
    // The geometry in the level's geometry colour.
    EXPECT_EQ(image.GetPixel(150, 90), east->m_uGeometryColor);

    ASSERT_EQ(state.m_Camera.m_lStack.size(), 1u);
    EXPECT_EQ(state.m_Camera.m_lStack[0].m_iEndTick, 5);
    EXPECT_EQ(state.m_iTickCounter, 77);
    EXPECT_EQ(state.m_iGameClock, int64_t(99) << 32);
    state.m_Camera.m_lStack.clear();
  }
  g_GameServices.m_pResourceHandler = nullptr;
}

TEST_F(LevelDrawGpuTest, DrawingTheLevelSeesTheFixedMomentAndAnEmptyCameraStack)
{
  CLevel level;
  Bounds(level, 16, 16);
  // Copies the global state while it is being drawn, since the render has put the old values back
  // by the time the test can look. The camera count starts at -1, so a spy that was not drawn
  // cannot pass for one that saw an empty stack.
  struct CSpy : CScene2DObject
  {
    bool IsVisible(const CDrawContext&) override { return true; }
    void Draw(const CDrawContext&) override
    {
      m_iTick = GetGameState().m_iTickCounter;
      m_iClock = GetGameState().m_iGameClock;
      m_iCameras = static_cast<int>(GetGameState().m_Camera.m_lStack.size());
    }
    int32_t m_iTick = 0;
    int64_t m_iClock = 0;
    int m_iCameras = -1;
  };
  auto spy = std::make_shared<CSpy>();
  level.m_Scene.Add(spy, 5);
  GetGameState().m_Camera.m_lStack.push_back(CCameraEntry{});
  CImageD3D image;
  ASSERT_TRUE(level.RenderToImage(CIntRect{0, 0, 16, 16}, 16, 16, image, 0, 0, false));
  EXPECT_EQ(spy->m_iTick, 11059200);
  EXPECT_EQ(spy->m_iClock, (int64_t(1234632) << 32) | 0xB4395900u);
  EXPECT_EQ(spy->m_iCameras, 0);
  EXPECT_EQ(GetGameState().m_Camera.m_lStack.size(), 1u);
  GetGameState().m_Camera.m_lStack.clear();
}

TEST_F(LevelDrawGpuTest, TheShiftFlagDrawsTheSceneOnePixelDownAndRight)
{
  CLevel level;
  Bounds(level, 16, 16);
  level.m_Scene.Add(std::make_shared<CFilledRect>(CRectF{0.0f, 0.0f, 2.0f, 2.0f}, kRed), 5);
  struct
  {
    uint32_t flags;
    int32_t x0;
  } cases[] = {{0, 0}, {kDrawMaskShiftPixel, 1}};
  for (const auto& c : cases)
  {
    CImageD3D image;
    ASSERT_TRUE(level.RenderToImage(CIntRect{0, 0, 16, 16}, 16, 16, image, c.flags, 0, true));
    // Level and image are both 16 wide, so one pixel is one unit, and the shifted rectangle 0..2
    // has to appear at 1..3 on both axes.
    ExpectRect(Pixels(image), 16, c.x0, c.x0, c.x0 + 2, c.x0 + 2, kRed, 0u);
  }
}

TEST_F(LevelDrawGpuTest, AGfxClipReachingBeyondTheLevelsEdgeIsTheBackground)
{
  CImageD3D background;
  background.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepPixels);
  background.Fill(kBlue);
  background.SetName("test background");
  background.Upload();
  // The bounds are shrunk by a margin first: in a level of 0..32 an edge at 0 or at 31 already
  // counts as reaching out, and one such side is enough. The clip's export flag, the draw flag or
  // the geometry view each suppress the background even when the clip covers the whole level.
  struct
  {
    const char* name;
    CIntRect box; // in a level of 0..32 x 0..32
    bool excluded;
    uint32_t flags;
    int32_t viewMode;
    bool drawn;
  } cases[] = {
    {"inside the shrunk bounds", CIntRect{1, 1, 30, 30}, false, 0, 0, false},
    {"touching the left edge", CIntRect{0, 4, 20, 20}, false, 0, 0, true},
    {"reaching the bottom", CIntRect{4, 5, 20, 31}, false, 0, 0, true},
    {"kept out of exports", CIntRect{0, 0, 32, 32}, true, 0, 0, false},
    {"no background clip", CIntRect{0, 0, 32, 32}, false, kDrawMaskNoBackgroundClip, 0, false},
    {"geometry view", CIntRect{0, 0, 32, 32}, false, 0, 1, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    CLevel level;
    Bounds(level, 32, 32);
    auto clip = std::make_shared<CObject_Gfx_Clip>();
    clip->m_iKind = 120;
    // A clip is stored as centre and half size, and integer halving drops remainders. The box
    // 1..30 becomes centre 15 and half size 14, that is 1..29, while 5..31 becomes 18 and 13 and
    // keeps its edges.
    clip->m_iX = (c.box.left + c.box.right) / 2;
    clip->m_iY = (c.box.top + c.box.bottom) / 2;
    clip->m_HalfSize = CIntPair{(c.box.right - c.box.left) / 2, (c.box.bottom - c.box.top) / 2};
    // This pointer aliases the stack image without owning it: nothing is deleted when the clip
    // goes, but the image must outlive its use.
    clip->m_Background.m_spImage = std::shared_ptr<CImageD3D>(std::shared_ptr<CImageD3D>(), &background);
    clip->m_bExcludeFromExport = c.excluded;
    level.m_lGfxClips = {clip.get()};
    CImageD3D image;
    ASSERT_TRUE(level.RenderToImage(CIntRect{0, 0, 32, 32}, 8, 8, image, c.flags, c.viewMode, true)) << c.name;
    // A drawn background covers the whole image, not just the clip's box: the clip touching the
    // left edge spans only 0..20 by 4..20, yet all 8 by 8 pixels must be blue.
    ExpectRect(Pixels(image), 8, 0, 0, 8, 8, c.drawn ? kBlue : 0u, 0u);
  }
}

// A 32 x 32 level with one forced-geometry area (8..24 x 0..16) and red
// geometry across the whole level that only the geometry view draws.
std::shared_ptr<CFilledRect> SetUpForcedGeometryArea(CLevel& level, bool hideGeometry, std::shared_ptr<CObject_Box>& area)
{
  level.m_iMinX = level.m_iMinY = 0;
  level.m_iMaxX = level.m_iMaxY = 32;
  std::shared_ptr<CObject_LevelInfo> info =
      std::dynamic_pointer_cast<CObject_LevelInfo>(CreateObjectById(ObjectKind_LevelInfo, &level));
  info->m_bHideGeoInArtMode = hideGeometry;
  level.m_lObjects = {info};
  level.ResetRuntime();
  area = std::make_shared<CObject_Box>();
  area->m_iKind = 96;
  area->m_iX = 16;
  area->m_iY = 8;
  area->m_HalfSize = CIntPair{8, 8};
  // The level gets only a bare pointer, so the area is also passed out to the caller, who has to
  // hold it until the render is over.
  level.m_lForceEditorGfx = {area.get()};
  // Visible in view mode 1 alone, so a render in mode 0 shows red only where an area draws the
  // scene again in mode 1.
  auto geometry = std::make_shared<CFilledRect>(CRectF{0.0f, 0.0f, 32.0f, 32.0f}, kRed, 1);
  level.m_Scene.Add(geometry, 0x1080FF);
  return geometry;
}

TEST_F(LevelDrawGpuTest, InsideTheForcedGeometryAreasTheArtViewShowsTheGeometry)
{
  // Both conditions are needed, the grey-box service and a level that hides its geometry in the
  // art view. Without either one the image must stay empty.
  struct
  {
    bool graybox;
    bool hideGeometry;
    bool areaShown;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.graybox << c.hideGeometry);
    g_GameServices.m_bVideoDevGraybox = c.graybox;
    CLevel level;
    std::shared_ptr<CObject_Box> area;
    std::shared_ptr<CFilledRect> geometry = SetUpForcedGeometryArea(level, c.hideGeometry, area);
    level.m_Scene.Add(std::make_shared<CEditAreas>(level), 0x1A80FF);

    CImageD3D image;
    ASSERT_TRUE(level.RenderToImage(CIntRect{0, 0, 32, 32}, 32, 32, image, 0x1FDFu, 0, true));
    if (c.areaShown)
    {
      ExpectRect(Pixels(image), 32, 8, 0, 24, 16, kRed, 0u);
      EXPECT_EQ(geometry->m_Seen.m_iViewMode, 1) << "the last look was the areas' own";
      // The mask given to the render, 0x1FDF, holds only the low three of these bits; the higher
      // ones must have been added by the time the areas' pass asks.
      EXPECT_EQ(geometry->m_Seen.m_uCategoryMask & 0x29100007u, 0x29100007u);
    }
    else
      ExpectRect(Pixels(image), 32, 0, 0, 0, 0, kRed, 0u);
  }
}

TEST_F(LevelDrawGpuTest, TheEditorsDrawableDrawsItsViewsLevelsGeometryOverlay)
{
  struct
  {
    bool graybox;
    bool hideGeometry;
    bool overlayShown;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.graybox << c.hideGeometry);
    g_GameServices.m_bVideoDevGraybox = c.graybox;
    CLevel level;
    std::shared_ptr<CObject_Box> area;
    std::shared_ptr<CFilledRect> geometry = SetUpForcedGeometryArea(level, c.hideGeometry, area);
    // The editor itself, not attached to any level: the view names the level.
    CEdit edit;
    level.m_Scene.Add(std::shared_ptr<CScene2DObject>(std::shared_ptr<CScene2DObject>(), &edit), 0x1A80FF);

    CImageD3D image;
    ASSERT_TRUE(level.RenderToImage(CIntRect{0, 0, 32, 32}, 32, 32, image, 0x1FDFu, 0, true));
    if (c.overlayShown)
      ExpectRect(Pixels(image), 32, 8, 0, 24, 16, kRed, 0u);
    else
      ExpectRect(Pixels(image), 32, 0, 0, 0, 0, kRed, 0u);
  }
}

TEST_F(LevelDrawGpuTest, TheCompositeDrawsTheLevelsOnScreenWhereTheMapPutsThem)
{
  // Two levels side by side on the map: "left" is current, "right" 40 px
  // further along the map, both centred on their areas.
  CLevel left;
  Bounds(left, 40, 32);
  left.m_uGeometryColor = 0xFF202020u;
  // A level's origin on the map is its area's position minus the local centre: 20 - 20 = 0 for
  // left and 60 - 20 = 40 for right.
  CObject_Map_Area leftArea;
  leftArea.m_iX = 20;
  leftArea.m_iY = 16;
  leftArea.m_LocalCenter.x = 20;
  leftArea.m_LocalCenter.y = 16;
  left.m_pMapArea = &leftArea;
  CLevel right;
  Bounds(right, 40, 32);
  CObject_Map_Area rightArea;
  rightArea.m_iX = 60;
  rightArea.m_iY = 16;
  rightArea.m_LocalCenter.x = 20;
  rightArea.m_LocalCenter.y = 16;
  right.m_pMapArea = &rightArea;
  left.m_Scene.Add(std::make_shared<CFilledRect>(CRectF{0.0f, 0.0f, 8.0f, 8.0f}, kRed), 5);
  right.m_Scene.Add(std::make_shared<CFilledRect>(CRectF{0.0f, 0.0f, 8.0f, 8.0f}, kGreen), 5);

  CImageD3D frame;
  MakeTarget(frame, 64, 32);
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    PushRenderTarget(&frame);
    CRenderTargetPool pool;
    CScreenComposite screen;
    screen.Init(&pool, nullptr);
    CVisibleLevels visible;
    visible.m_lLevels = {std::shared_ptr<CLevel>(std::shared_ptr<CLevel>(), &right),
                         std::shared_ptr<CLevel>(std::shared_ptr<CLevel>(), &left)};
    CCompositeFrame composite(&scratch, &screen, &left, CVector3{0.0f, 0.0f, 1.0f}, 0x3A18u, 0);
    composite.AddLevelsOnScreen(visible);
    EXPECT_EQ(composite.m_iLevelCount, 2);
    composite.Composite();
    PopRenderTarget();
    pool.ReleaseAll();
  }
  // The list holds plain pointers, so its images are released by hand. It is used again for the
  // second draw and released once more.
  ReleaseScratchImages(scratch);
  const std::vector<uint32_t> pixels = ReadPixels(frame);
  EXPECT_EQ(pixels[2 * 64 + 2], kRed);
  EXPECT_EQ(pixels[2 * 64 + 42], kGreen) << "right's origin is 40 px along";
  EXPECT_EQ(pixels[20 * 64 + 20], 0xFF202020u) << "the current level's geometry colour behind";

  // Shown on a square screen: fitted to its shape, black above and below.
  CImageD3D screen;
  // The 64 by 32 frame shrinks by half to 32 by 16 and sits in rows 8 to 23. Row 9 is therefore
  // frame row 2, and columns 1 and 21 are frame columns 2 and 42, the red and green pixels checked
  // above. Rows 2 and 29 lie in the bars.
  MakeTarget(screen, 32, 32);
  {
    RenderLock lock;
    PushRenderTarget(&screen);
    DrawCompositeToScreen(scratch, frame);
    PopRenderTarget();
  }
  ReleaseScratchImages(scratch);
  const std::vector<uint32_t> shown = ReadPixels(screen);
  EXPECT_EQ(shown[2 * 32 + 16], 0xFF000000u);
  EXPECT_EQ(shown[29 * 32 + 16], 0xFF000000u);
  EXPECT_EQ(shown[9 * 32 + 1], kRed);
  EXPECT_EQ(shown[9 * 32 + 21], kGreen);
}
