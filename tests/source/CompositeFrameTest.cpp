// The composed frame read back: the map's levels gathered by strict overlap,
// levels merged by layer across their views, the clip areas' backgrounds,
// grading, bloom and caustics gathered and bounded, bloom on and off,
// missing levels shown by their thumbnails and the map-art lists bounded.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestLog.h"
#include "CompositeTestUtil.h"
#include "GameStateTestUtil.h"
#include "MapAreaTestUtil.h"
#include "Kestrune_CompositeFrame.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "ScreenComposite.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Renders/D3D/FrameProfile.h"
#include "Vantro/Log.h"
#include "Vantro/RenderShapes.h"

namespace
{
// Colours are 0xAARRGGBB, blue in the lowest byte, and the pixels read back use the same layout,
// so expectations compare with these directly.
constexpr Color32 kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
constexpr int kWidth = 64, kHeight = 32;

// A rectangle of level pixels in one colour.
class CFill : public CScene2DObject
{
public:
  // A fill reports itself visible for every view, so whether it reaches the screen is decided by
  // its layer and its level's place, which is what these tests measure. It paints one flat colour
  // in copy mode, so an expected pixel is simply the colour of the fill drawn last there.
  CFill(const CRectF& rect, Color32 colour) : m_Rect(rect), m_uColour(colour) {}
  bool IsVisible(const CSceneView&) override { return true; }
  void Draw(const CSceneView& view) override
  {
    FillRect(*view.m_plScratchImages, m_Rect, CDrawParams(DrawMode_Copy, m_uColour));
  }
  CRectF m_Rect;
  Color32 m_uColour;
};

// The aliasing constructor with an empty owner gives a pointer that shares no ownership and
// deletes nothing. It lets a level on the stack go into a list of shared pointers, but the level
// must outlive that list.
std::shared_ptr<CLevel> Unowned(CLevel& level) { return std::shared_ptr<CLevel>(std::shared_ptr<CLevel>(), &level); }

// The level starts at its own (0, 0), so level pixels and bounds share one origin. Place works out
// the centre from these bounds, so they have to be set before it is called.
void Bounds(CLevel& level, int32_t width, int32_t height)
{
  level.m_iMinX = 0;
  level.m_iMinY = 0;
  level.m_iMaxX = width;
  level.m_iMaxY = height;
}

// The level's place on the map: its centre at (x, y).
void Place(CLevel& level, CObject_Map_Area& record, int32_t id, int32_t x, int32_t y)
{
  record.m_iId = id;
  record.m_iX = x;
  record.m_iY = y;
  // Map position and local centre name the same point. A level 40 wide has local centre 20, so
  // placed at map x 40 it covers map x 20 to 60.
  record.m_LocalCenter.x = (level.m_iMinX + level.m_iMaxX) / 2;
  record.m_LocalCenter.y = (level.m_iMinY + level.m_iMaxY) / 2;
  // The level holds a bare pointer to the record, so the caller keeps the record alive for as long
  // as frames are composed from the level.
  level.m_pMapArea = &record;
}

// An area is stored as a centre and half sizes: {64, 0, 128, 32} becomes centre (96, 16) and half
// size (32, 16). The divisions are whole, so a box with odd sides would come out a pixel short.
std::shared_ptr<CObject_Gfx_Clip> MakeClip(const CIntRect& box)
{
  auto clip = std::make_shared<CObject_Gfx_Clip>();
  clip->m_iKind = 120;
  clip->m_iX = (box.left + box.right) / 2;
  clip->m_iY = (box.top + box.bottom) / 2;
  clip->m_HalfSize = CIntPair{(box.right - box.left) / 2, (box.bottom - box.top) / 2};
  return clip;
}

// Each of the four channels is compared by itself, because a blend that rounds one step
// differently in red would look like a huge difference in the packed number.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance, const char* what)
{
  for (int shift : {0, 8, 16, 24})
    EXPECT_NEAR(Channel(actual, shift), Channel(expected, shift), tolerance)
        << what << std::hex << " got 0x" << actual << " want 0x" << expected;
}

// Composes frames into a 64 x 32 image and reads them back. Compose draws a whole frame; tests of
// the limits build a CCompositeFrame themselves and look at its lists instead of pixels.
class CompositeFrameTest : public testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    ASSERT_TRUE(TestRendererUp());
    // Tests count how often a report appears in the log, so lines left by an earlier test must not
    // be there.
    LogTailClear();
    m_Composite.Init(&m_Pool, nullptr);
    // The vignette would darken the edges and spoil exact colour checks. The one test about it
    // turns it back on.
    m_Composite.m_bVignette = false;
    MakeTarget(m_Screen, kWidth, kHeight);
  }
  void TearDown() override
  {
    // The composite gives up what it kept for the frame before the pool and the scratch images it
    // worked with are released. The render target count must then be back at zero, though m_Screen
    // itself lives until the fixture is destroyed.
    RenderLock lock;
    m_Composite.ReleaseFrameRefs();
    m_Pool.ReleaseAll();
    ReleaseScratchImages(m_lScratch);
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
    // The host state is global and the layer mask test changes it, so it goes back to its defaults
    // for the next test.
    GetFrameHostState() = CFrameHostState();
    ResetGameStateForTest();
  }

  // One frame of the levels into the screen, read back.
  std::vector<uint32_t> Compose(CLevel& current, const CVisibleLevels& visible, const CVector3& camera,
                                uint32_t flags = 0x3A18u, int32_t mode = 0, CImageD3D* screen = nullptr)
  {
    // A null screen means the fixture's own 64 x 32 one; the thumbnail test passes a larger image.
    if (!screen)
      screen = &m_Screen;
    {
      // The lock covers the drawing only. Locals end in reverse order, so the frame is gone before
      // the lock is released, and the pixels are read after both.
      RenderLock lock;
      PushRenderTarget(screen);
      // Several tests compose into the same screen repeatedly; clearing it keeps pixels of the
      // previous frame from passing for this one's.
      ClearRenderTarget(0);
      CCompositeFrame frame(&m_lScratch, &m_Composite, &current, camera, flags, mode);
      frame.AddLevelsOnScreen(visible);
      frame.Composite();
      PopRenderTarget();
    }
    return ReadPixels(*screen);
  }

  // Declared first, the working directory is set up before the other members and goes away after
  // them.
  CTestWorkingDir m_Dir;
  CCustomModesScope m_Modes;
  CRenderTargetPool m_Pool;
  CScreenComposite m_Composite;
  CImageD3D m_Screen;
  std::vector<CImageD3D*> m_lScratch;
};

// Rows follow each other without gaps, so (30, 8) is element 8 * 64 + 30 = 542. The fixed width
// makes this right only for images kWidth wide.
int32_t Pixel(const std::vector<uint32_t>& pixels, int x, int y) { return static_cast<int32_t>(pixels[y * kWidth + x]); }
} // namespace

TEST(CompositeFrameEdges, TheVisibleRectangleIsRoundedOutward)
{
  EXPECT_EQ(RoundViewEdgeUp(4.0f), 4);
  EXPECT_EQ(RoundViewEdgeUp(4.2f), 5);
  // This is not a plain ceiling, which would give 0 and -2: an edge at zero goes to -1 and one at
  // -2.5 to -3, away from zero in both directions.
  EXPECT_EQ(RoundViewEdgeUp(0.0f), -1);
  EXPECT_EQ(RoundViewEdgeUp(-2.5f), -3);
  EXPECT_EQ(RoundViewEdgeUp(1500.0f), 1500) << "whole edges stay, however far out";
}

// The sample world map: meadow_west current, meadow_east beside it.
class CompositeGatherTest : public testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    CopySampleLevels();
    // The global handler is set and the sample files are in place before anything loads. The map
    // is loaded ahead of the level, and the last check makes sure the level found its area on it.
    g_GameServices.m_pResourceHandler = &m_Handler;
    m_spMap = LoadSampleWorldMap(m_Handler);
    ASSERT_EQ(m_spMap->GetLoadState(), kResourceLoaded);
    m_spWest = GetLevelResource(&m_Handler, "meadow_west", true);
    ASSERT_EQ(m_spWest->GetLoadState(), kResourceLoaded);
    ASSERT_NE(m_spWest->m_pMapArea, nullptr);
  }
  void TearDown() override
  {
    // The fixture's own references go first, then the handler's resources. The global pointer is
    // cleared because m_Handler dies with the fixture.
    m_spWest.reset();
    m_spMap.reset();
    m_Handler.Clear();
    g_GameServices.m_pResourceHandler = nullptr;
    ResetGameStateForTest();
  }
  // A camera whose view ends at that map x (zoom 1, 640 wide).
  CVector3 CameraEndingAt(int32_t mapX) const
  {
    // The camera is the top left corner of the view in the west level's coordinates, so the map
    // point is moved by the level's offset first. Subtracting 640 puts the right edge at mapX;
    // subtracting 180 centres a view 360 high on map y 5000.
    const CIntPair offset = GetLevelMapOffset(m_spWest.get());
    return CVector3{static_cast<float>(mapX + offset.x - 640), static_cast<float>(5000 + offset.y - 180), 1.0f};
  }

  CTestWorkingDir m_Dir;
  CKestrune_ResourceHandler m_Handler;
  std::shared_ptr<CLevel> m_spMap;
  std::shared_ptr<CLevel> m_spWest;
};

TEST_F(CompositeGatherTest, AreasTouchingTheViewAreLeftOutAndMissingLevelsShowAsAreas)
{
  // The width has to match the 640 in CameraEndingAt, or the view would not end at the x that was
  // asked for.
  const CIntPoint screen{640, 360};
  // A view ending where the east level's rectangle begins only touches it.
  CObject* eastArea = m_spMap->FindMapAreaByName("meadow_east");
  ASSERT_NE(eastArea, nullptr);
  const int32_t eastLeft = GetMapAreaLevelRect(*eastArea).left;
  // With the third argument false the gathering only looks and starts no load; the next test
  // passes true.
  CVisibleLevels touching = GatherVisibleLevels(*m_spWest, CameraEndingAt(eastLeft), false, screen);
  ASSERT_EQ(touching.m_lLevels.size(), 1u) << "the level itself, by its own name";
  EXPECT_EQ(touching.m_lLevels[0], m_spWest);
  EXPECT_TRUE(touching.m_lMissingAreas.empty()) << (touching.m_lMissingAreas.empty() ? std::string() : GetMapAreaLevelName(*touching.m_lMissingAreas[0]));
  EXPECT_TRUE(touching.m_bAllLoaded);

  // One unit further it overlaps; not registered yet, it is missing.
  CVisibleLevels overlapping = GatherVisibleLevels(*m_spWest, CameraEndingAt(eastLeft + 1), false, screen);
  ASSERT_EQ(overlapping.m_lMissingAreas.size(), 1u);
  EXPECT_EQ(GetMapAreaLevelName(*overlapping.m_lMissingAreas[0]), "meadow_east");
  EXPECT_TRUE(overlapping.m_bAllLoaded) << "a level nobody asked for is not waited for";
  // The lookup passes false as well, so the check does not itself bring the level in.
  EXPECT_EQ(m_Handler.Find(kKindLevel, "meadow_east", 0, false), nullptr) << "looking never requests";

  // Loaded, it is drawn live, in the map's order.
  std::shared_ptr<CLevel> east = GetLevelResource(&m_Handler, "meadow_east", true);
  ASSERT_EQ(east->GetLoadState(), kResourceLoaded);
  // Same camera as before: only the load has changed, so the east level moves from the missing
  // areas to the drawn levels.
  CVisibleLevels both = GatherVisibleLevels(*m_spWest, CameraEndingAt(eastLeft + 1), false, screen);
  ASSERT_EQ(both.m_lLevels.size(), 2u);
  EXPECT_EQ(both.m_lLevels[0], m_spWest);
  EXPECT_EQ(both.m_lLevels[1], east);
  EXPECT_TRUE(both.m_lMissingAreas.empty());
}

TEST_F(CompositeGatherTest, ARequestedNeighbourStillLoadingIsMissingAndNotAllLoaded)
{
  // Declared outside the locked block, so the requests it holds are still held when the loader
  // gets its turn.
  CVisibleLevels requested;
  {
    // The loader waits for this lock, so the request stays queued.
    std::lock_guard<std::recursive_mutex> hold(m_Handler.GetLock());
    // The mutex is recursive, so this thread can take it again inside the call while the loader
    // stays shut out. That makes the still-loading state certain instead of a matter of timing.
    requested = GatherVisibleLevels(*m_spWest, CameraEndingAt(4501), true, CIntPoint{640, 360});
    ASSERT_EQ(requested.m_lMissingAreas.size(), 1u);
    EXPECT_FALSE(requested.m_bAllLoaded);
  }
  ASSERT_EQ(requested.m_lRequested.size(), 1u) << "the request outlives the call";
  // The lock is free again, so this lookup, which passes true, is expected to return with the
  // level loaded.
  std::shared_ptr<CResourceBase> east = m_Handler.Find(kKindLevel, "meadow_east", 0, true);
  ASSERT_NE(east, nullptr);
  EXPECT_EQ(east->GetLoadState(), kResourceLoaded);
}

TEST_F(CompositeFrameTest, OverlappingLevelsMergeByLayerAndThenByMapOrder)
{
  // Two 40 x 32 levels, "b" 20 px along the map from "a": they overlap on
  // screen x 20-40.
  CLevel a, b;
  Bounds(a, 40, 32);
  Bounds(b, 40, 32);
  CObject_Map_Area aPlace, bPlace;
  // Both levels are 40 wide: centre 20 puts a on map x 0 to 40, and centre 40 puts b on 20 to 60.
  // With a as the current level and the camera at zero, screen x equals map x here.
  Place(a, aPlace, 1, 20, 16);
  Place(b, bPlace, 2, 40, 16);
  // a: red at layer 10 over its right half; b: green at layer 5 over its
  // left half, and blue at layer 10 on its right.
  a.m_Scene.Add(std::make_shared<CFill>(CRectF{20, 0, 40, 16}, kRed), 10 << 16);
  a.m_Scene.Add(std::make_shared<CFill>(CRectF{20, 16, 40, 32}, kRed), 5 << 16);
  b.m_Scene.Add(std::make_shared<CFill>(CRectF{0, 0, 20, 32}, kGreen), 5 << 16);
  CVisibleLevels visible;
  visible.m_lLevels = {Unowned(a), Unowned(b)};
  const std::vector<uint32_t> pixels = Compose(a, visible, CVector3{0.0f, 0.0f, 1.0f});
  EXPECT_EQ(Pixel(pixels, 30, 8), static_cast<int32_t>(kRed)) << "a's layer 10 over b's layer 5";
  EXPECT_EQ(Pixel(pixels, 30, 24), static_cast<int32_t>(kGreen)) << "equal layers: the later level in map order on top";
  EXPECT_EQ(Pixel(pixels, 50, 4), static_cast<int32_t>(0xFF5F5F5Fu)) << "b ends at 40 + 20: the geometry colour";
}

TEST_F(CompositeFrameTest, ThirtyThreeLevelsDrawThirtyTwoAndReportOnce)
{
  std::vector<std::unique_ptr<CLevel>> levels;
  std::vector<std::unique_ptr<CObject_Map_Area>> places;
  CVisibleLevels visible;
  // Two levels more than the limit are offered, so a report for each refused level would show up
  // as two.
  for (int i = 0; i < 34; ++i)
  {
    // Each level and record has its own allocation, so the bare pointers to them stay good while
    // the vectors grow.
    levels.push_back(std::make_unique<CLevel>());
    places.push_back(std::make_unique<CObject_Map_Area>());
    Bounds(*levels.back(), 8, 8);
    Place(*levels.back(), *places.back(), i, 4, 4);
    visible.m_lLevels.push_back(Unowned(*levels.back()));
  }
  RenderLock lock;
  PushRenderTarget(&m_Screen);
  // The frame is filled but never composited: the limit is applied while levels are added, so the
  // counts can be read at once.
  CCompositeFrame frame(&m_lScratch, &m_Composite, levels[0].get(), CVector3{0.0f, 0.0f, 1.0f}, 0x3A18u, 0);
  frame.AddLevelsOnScreen(visible);
  PopRenderTarget();
  EXPECT_EQ(frame.m_iLevelCount, kMaxLevelsOnScreen);
  EXPECT_EQ(frame.m_lViews.size(), static_cast<size_t>(kMaxLevelsOnScreen));
  EXPECT_EQ(CountOccurrences(LogTail(), kTooManyLevelsReport), 1);
}

TEST_F(CompositeFrameTest, AFadingBackgroundCrossfadesHalfwayAtTheMidpoint)
{
  // Two fading areas side by side; the camera halfway between shows half
  // of each, so the second is drawn over the first at alpha 128.
  CLevel level;
  Bounds(level, 256, 32);
  std::shared_ptr<CImageD3D> red = MakeFlatImage(8, 8, kRed), blue = MakeFlatImage(8, 8, kBlue);
  std::shared_ptr<CObject_Gfx_Clip> left = MakeClip(CIntRect{0, 0, 64, 32}), right = MakeClip(CIntRect{64, 0, 128, 32});
  left->m_Background.m_spImage = red;
  left->m_bFadeBackground = true;
  right->m_Background.m_spImage = blue;
  right->m_bFadeBackground = true;
  level.m_lGfxClips = {left.get(), right.get()};
  CVisibleLevels visible;
  visible.m_lLevels = {Unowned(level)};
  struct
  {
    // At camera x 0 and 64 the view is filled by one area. At 32 it shows half of each: blue at
    // 128/255 over red leaves red 127 and blue 128, which is 0xFF7F0080.
    float m_fCameraX;
    uint32_t m_uExpected;
  } const cases[] = {{0.0f, kRed}, {32.0f, 0xFF7F0080u}, {64.0f, kBlue}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_fCameraX);
    const std::vector<uint32_t> pixels = Compose(level, visible, CVector3{c.m_fCameraX, 0.0f, 1.0f});
    ExpectNear(static_cast<uint32_t>(Pixel(pixels, 10, 10)), c.m_uExpected, 2, "left");
    ExpectNear(static_cast<uint32_t>(Pixel(pixels, 54, 20)), c.m_uExpected, 2, "right: the screen shows one picture");
  }
  // Three frames have run by now, so a count of one also shows that references do not pile up. The
  // last view spans x 64 to 128, and the left area ends at 64.
  EXPECT_EQ(m_Composite.m_iFrameRefCount, 1) << "the area in view is kept for the frame";
}

TEST_F(CompositeFrameTest, AreaSettingsAreWeightedByCoverAndBounded)
{
  // The first fields set up m_iAreas identical areas on one box; the fields after them are what
  // gathering should give.
  struct CCase
  {
    const char* m_pName;
    int m_iAreas;
    CIntRect m_Box;
    bool m_bBackground, m_bGrading;
    float m_fBloom, m_fBase, m_fCaustics;
    int m_iBackgrounds, m_iGradings;
    float m_fBloomOut, m_fBaseOut, m_fCausticsOut;
    int m_iBackgroundReports, m_iGradingReports;
  };
  // An uncovered part counts with the default. Over half the screen, base 1.5 gives 0.5 * 1.5 +
  // 0.5 * 1.0 = 1.25, and caustics 2 gives 0.5 * 2 + 0.5 * 1.4 = 1.7. Where no area brings bloom,
  // the base is expected to be 0, not 1.
  const CCase cases[] = {
      {"half the screen with bloom", 1, {0, 0, 32, 32}, false, false, 1.0f, 1.5f, 1.4f, 0, 0, 0.5f, 1.25f, 1.4f, 0, 0},
      {"none with caustics: the defaults", 1, {0, 0, 64, 32}, false, false, 0.0f, 1.0f, 1.4f, 0, 0, 0.0f, 0.0f, 1.4f, 0, 0},
      {"half with caustics 2", 1, {0, 0, 32, 32}, false, false, 0.0f, 1.0f, 2.0f, 0, 0, 0.0f, 0.0f, 1.7f, 0, 0},
      {"off screen", 1, {-64, 0, 0, 32}, true, true, 1.0f, 1.0f, 1.4f, 0, 0, 0.0f, 0.0f, 1.4f, 0, 0},
      {"sixteen backgrounds", 16, {0, 0, 64, 32}, true, true, 0.0f, 1.0f, 1.4f, 16, 16, 0.0f, 0.0f, 1.4f, 0, 0},
      {"eighteen: each list refuses and reports once", 18, {0, 0, 64, 32}, true, true, 0.0f, 1.0f, 1.4f, 16, 16,
       0.0f, 0.0f, 1.4f, 1, 1},
  };
  std::shared_ptr<CImageD3D> image = MakeFlatImage(8, 8, kRed);
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // Reports are counted per case, so those of the case before must be gone.
    LogTailClear();
    CLevel level;
    Bounds(level, 64, 32);
    std::vector<std::shared_ptr<CObject_Gfx_Clip>> clips;
    for (int i = 0; i < c.m_iAreas; ++i)
    {
      clips.push_back(MakeClip(c.m_Box));
      if (c.m_bBackground)
        clips.back()->m_Background.m_spImage = image;
      if (c.m_bGrading)
        clips.back()->m_ColorGrading.m_spImage = image;
      clips.back()->m_fBloomIntensity = c.m_fBloom;
      clips.back()->m_fBaseIntensity = c.m_fBase;
      clips.back()->m_fCausticsStrength = c.m_fCaustics;
      level.m_lGfxClips.push_back(clips.back().get());
    }
    RenderLock lock;
    PushRenderTarget(&m_Screen);
    CCompositeFrame frame(&m_lScratch, &m_Composite, &level, CVector3{0.0f, 0.0f, 1.0f}, 0x3A18u, 0);
    frame.AddCurrentLevel();
    // Both switches are set by hand, so the lists are gathered whatever the frame chose for
    // itself.
    frame.m_bBloom = frame.m_bColorGrading = true;
    CBackgroundList backgrounds;
    CColorGradingList grading;
    CBloomParams bloom;
    CCausticsParams caustics;
    frame.GatherAreas(CVector3{0.0f, 0.0f, 1.0f}, backgrounds, grading, bloom, caustics);
    PopRenderTarget();
    EXPECT_EQ(backgrounds.m_iCount, c.m_iBackgrounds);
    EXPECT_EQ(grading.m_iWeightCount, c.m_iGradings);
    EXPECT_NEAR(bloom.m_fBloomIntensity, c.m_fBloomOut, 1e-5f);
    EXPECT_NEAR(bloom.m_fBaseIntensity, c.m_fBaseOut, 1e-5f);
    EXPECT_NEAR(caustics.m_fStrength, c.m_fCausticsOut, 1e-5f);
    // No case sets the darkening, so it must keep one value whatever the areas' caustics strength
    // is.
    EXPECT_NEAR(caustics.m_fDarken, 0.2f, 1e-5f);
    EXPECT_EQ(CountOccurrences(LogTail(), kTooManyBackgroundsReport), c.m_iBackgroundReports);
    EXPECT_EQ(CountOccurrences(LogTail(), kTooManyGradingsReport), c.m_iGradingReports);
  }
}

TEST_F(CompositeFrameTest, TheMapArtListsHoldTwoHundredFiftySixAreasAndReportOnce)
{
  CLevel level;
  Bounds(level, 64, 32);
  // The vector starts as 300 null pointers, filled in the loop below; 300 is 44 more than either
  // list holds.
  std::vector<std::shared_ptr<CObject_Map_Area>> areas(300);
  CVisibleLevels visible;
  visible.m_lLevels = {Unowned(level)};
  for (std::shared_ptr<CObject_Map_Area>& area : areas)
  {
    area = std::make_shared<CObject_Map_Area>();
    visible.m_lMissingAreas.push_back(area.get());
  }
  RenderLock lock;
  PushRenderTarget(&m_Screen);
  CCompositeFrame frame(&m_lScratch, &m_Composite, &level, CVector3{0.0f, 0.0f, 1.0f}, 0x3A18u, 0);
  // Missing areas go into the map-art list through this one call, while outlines are added one at
  // a time. Both ways must stop at the limit and report once.
  frame.AddLevelsOnScreen(visible);
  for (const std::shared_ptr<CObject_Map_Area>& area : areas)
    frame.AddOutlineArea(area.get());
  PopRenderTarget();
  EXPECT_EQ(frame.m_iMapArtCount, kMaxFrameMapAreas);
  // The last slot holds the 256th area offered: the first ones are kept and later ones dropped,
  // without overwriting.
  EXPECT_EQ(frame.m_apMapArtAreas[kMaxFrameMapAreas - 1], areas[kMaxFrameMapAreas - 1].get());
  EXPECT_EQ(frame.m_iOutlineCount, kMaxFrameMapAreas);
  EXPECT_EQ(CountOccurrences(LogTail(), kTooManyMapArtReport), 1);
  EXPECT_EQ(CountOccurrences(LogTail(), kTooManyOutlinesReport), 1);
}

TEST_F(CompositeFrameTest, ALevelNotLoadedShowsItsThumbnailWhereTheMapPutsIt)
{
  // The current level fills the left half of a 640 x 360 screen; the area
  // beside it names a level nobody loaded, shown by its art thumbnail.
  // (Map art lies nearer the eye, so it needs a screen of some height.)
  CImageD3D screen;
  MakeTarget(screen, 640, 360);
  CLevel map;
  CLevel level;
  // The name matches the map area installed below, so the level's own area counts as present and
  // only the neighbour is missing.
  level.m_sName = "here";
  level.m_iLoadState = kResourceLoaded;
  Bounds(level, 320, 360);
  CObject_Map_Area place;
  // A 320 x 360 level centred on (1000, 1000) covers map x 840 to 1160 and y 820 to 1180, the
  // rectangle given to its map area below.
  Place(level, place, 3, 1000, 1000);
  level.m_spMapLevel = Unowned(map);
  level.m_uGeometryColor = 0xFF202020u;
  InstallMapArea(map, CTestMapArea::Make(map, 3, "here", CIntRect{840, 820, 1160, 1180}));
  auto far = std::make_shared<CObject_Map_Area>();
  far->m_iKind = 101;
  far->m_iId = 4;
  far->m_pLevel = &map;
  far->m_sLevel = "far_away";
  // m_Size is a half size, so centre 1320 with 160 covers map x 1160 to 1480. That starts exactly
  // where the level ends and lands on screen x 320 to 640.
  far->m_iX = 1320;
  far->m_iY = 1000;
  far->m_Size = CIntPair{160, 180};
  far->m_LocalGfxBound = CIntRect{-160, -180, 160, 180};
  far->m_spArtThumbnail = MakeFlatImage(8, 8, kGreen);
  map.m_lObjects.push_back(far);
  map.m_lMapAreas.push_back(far.get());

  const CVisibleLevels visible = GatherVisibleLevels(level, CVector3{0.0f, 0.0f, 1.0f}, false, CIntPoint{640, 360});
  ASSERT_EQ(visible.m_lLevels.size(), 1u);
  ASSERT_EQ(visible.m_lMissingAreas.size(), 1u);
  EXPECT_EQ(visible.m_lMissingAreas[0], far.get());

  // Pixel assumes a screen 64 wide, so this larger one needs its own index.
  auto at = [](const std::vector<uint32_t>& pixels, int x, int y) { return pixels[static_cast<size_t>(y * 640 + x)]; };
  std::vector<uint32_t> pixels = Compose(level, visible, CVector3{0.0f, 0.0f, 1.0f}, 0x3A18u, 0, &screen);
  EXPECT_EQ(at(pixels, 100, 180), 0xFF202020u) << "the level itself";
  EXPECT_EQ(at(pixels, 480, 180), kGreen) << "the thumbnail, untinted in art mode";

  // Selected in the editor, it is tinted.
  far->m_uRuntimeFlags |= kObjectFlagEditSelected;
  pixels = Compose(level, visible, CVector3{0.0f, 0.0f, 1.0f}, 0x3A18u, 0, &screen);
  // The tint multiplies each channel: full green times 0x82 leaves 0x82, while red and blue are
  // zero in the picture and stay zero.
  ExpectNear(at(pixels, 480, 180), 0xFF008200u, 2, "green times 0xFFE98256");

  // In view modes 2 and 3 missing levels leave their map art out.
  pixels = Compose(level, visible, CVector3{0.0f, 0.0f, 1.0f}, 0x3A18u & ~1u, 2, &screen);
  // With no map art there, the current level's geometry colour shows, even beyond the level's own
  // bounds.
  EXPECT_EQ(at(pixels, 480, 180), 0xFF202020u);
}

// The full shader set of the tree, for the post effects.
class CompositePostTest : public CompositeFrameTest
{
protected:
  void SetUp() override
  {
    CompositeFrameTest::SetUp();
    // The source path comes from the build, while the target is relative to the test's working
    // directory, which the base set-up has already prepared.
    const std::filesystem::path from = std::filesystem::path(VANTRO_SOURCE_DIR) / "data/shaders";
    std::filesystem::create_directories("data/shaders");
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(from))
    {
      if (entry.path().extension() == ".fx")
        std::filesystem::copy_file(entry.path(), std::filesystem::path("data/shaders") / entry.path().filename());
    }
    RenderLock lock;
    // The shader files must be copied before this load. The check after it stops the set-up if
    // bloom has no shaders to run with.
    GetRenderResources().Load(m_Handler, nullptr, nullptr, -1);
    ASSERT_TRUE(BloomShaders().IsRegistered());
  }
  void TearDown() override
  {
    // The composite lets go of its frame first, then the global render resources are replaced by
    // empty ones, and only then is the handler they were loaded through cleared.
    CompositeFrameTest::TearDown();
    GetRenderResources() = CKestrune_RenderResources();
    m_Handler.Clear();
  }
  CKestrune_ResourceHandler m_Handler;
};

TEST_F(CompositePostTest, BloomSpreadsABrightSquareOnlyWhileItIsOn)
{
  CLevel level;
  Bounds(level, 64, 32);
  level.m_uGeometryColor = 0xFF000000u;
  level.m_Scene.Add(std::make_shared<CFill>(CRectF{24, 8, 40, 24}, 0xFFFFFFFFu), 10 << 16);
  // The area covers the whole screen, so its bloom settings count in full and are not mixed with
  // defaults.
  std::shared_ptr<CObject_Gfx_Clip> clip = MakeClip(CIntRect{0, 0, 64, 32});
  clip->m_fBloomIntensity = 1.0f;
  clip->m_fBloomThreshold = 0.25f;
  clip->m_fBloomBlurAmount = 4.0f;
  level.m_lGfxClips = {clip.get()};
  CVisibleLevels visible;
  visible.m_lLevels = {Unowned(level)};

  // Quality 3 draws the bloom and 2 leaves it out; nothing else differs between the two frames.
  m_Composite.m_iBloomQuality = 3;
  const std::vector<uint32_t> on = Compose(level, visible, CVector3{0.0f, 0.0f, 1.0f});
  m_Composite.m_iBloomQuality = 2;
  const std::vector<uint32_t> off = Compose(level, visible, CVector3{0.0f, 0.0f, 1.0f});

  EXPECT_EQ(static_cast<uint32_t>(Pixel(off, 20, 16)), 0xFF000000u) << "without bloom the dark stays dark";
  // The point is 4 pixels left of the square, which starts at x 24. Asking for more than 8 keeps a
  // rounding error from counting as bloom.
  EXPECT_GT(Channel(static_cast<uint32_t>(Pixel(on, 20, 16)), 0), 8) << "bloom lights the dark beside the square";
  EXPECT_EQ(Channel(static_cast<uint32_t>(Pixel(on, 32, 16)), 0), 255);
  EXPECT_EQ(Channel(static_cast<uint32_t>(Pixel(on, 20, 16)), 24), 255) << "the frame stays opaque";
  EXPECT_EQ(static_cast<uint32_t>(Pixel(off, 32, 16)), 0xFFFFFFFFu);
}

// The vignette darkens the edges and leaves the middle as it was; over its
// clear middle it is not drawn at all, so it fills fewer pixels than the
// screen has.
TEST_F(CompositeFrameTest, TheVignetteIsDrawnOnlyWhereItIsNotClear)
{
  // The picture's slot is looked up by name, so the test does not depend on the order of the
  // table. Without a match the row stays -1 and the check below stops before it is used as an
  // index.
  int row = -1;
  for (int i = 0; i < kRenderImageCount; ++i)
    if (std::string(kRenderImageRows[i].m_pName) == "fx/vignette")
      row = i;
  ASSERT_GE(row, 0);
  // 16 x 8, opaque black on its outermost texels, clear inside.
  GetRenderResources().m_aspImages[row] =
      MakeImage(16, 8, [](int x, int y) { return x == 0 || y == 0 || x == 15 || y == 7 ? 0xFF000000u : 0x00000000u; });
  CLevel level;
  Bounds(level, 64, 32);
  level.m_uGeometryColor = 0xFF808080u;
  CVisibleLevels visible;
  visible.m_lLevels = {Unowned(level)};
  m_Composite.m_bVignette = true;
  m_Composite.m_bColorGrading = false;
  m_Composite.m_iBloomQuality = 2;

  // The profiler counts the pixels each pass fills. It is global, so it is reset before use, and
  // switched off and reset again afterwards.
  CFrameProfile& profile = GetFrameProfile();
  profile.Reset();
  profile.SetEnabled(true);
  {
    RenderLock lock;
    profile.BeginFrame();
  }
  const std::vector<uint32_t> pixels = Compose(level, visible, CVector3{0.0f, 0.0f, 1.0f});
  uint64_t filled = 0;
  {
    RenderLock lock;
    profile.EndFrame();
    profile.Collect(true);
    for (const CFramePassTotals& pass : profile.GetTotals())
      if (std::string(pass.m_pName) == "vignette")
        filled = pass.m_uSamples;
  }
  profile.SetEnabled(false);
  profile.Reset();
  // The image table is global too; the test's picture must not stay for later frames.
  GetRenderResources().m_aspImages[row].reset();

  EXPECT_EQ(static_cast<uint32_t>(Pixel(pixels, 0, 0)), 0xFF000000u) << "the corner";
  EXPECT_EQ(static_cast<uint32_t>(Pixel(pixels, 32, 16)), 0xFF808080u) << "the middle";
  EXPECT_EQ(static_cast<uint32_t>(Pixel(pixels, 8, 16)), 0xFF808080u) << "clear, beside the middle";
  // The lower bound matters: without it, a vignette that was never drawn would also fill fewer
  // than 64 * 32 = 2048 pixels.
  EXPECT_GT(filled, 0u);
  EXPECT_LT(filled, static_cast<uint64_t>(kWidth * kHeight));
}

TEST_F(CompositeFrameTest, TheEditorsLayerMaskZeroStillDrawsLayersThreeToFourAndTwentyFiveToTwentySeven)
{
  CLevel level;
  Bounds(level, 64, 32);
  level.m_uGeometryColor = 0xFF000000u;
  const int32_t layers[] = {1, 3, 10, 26, 30};
  // Each layer gets its own strip 12 pixels wide, so none hides another; the check reads the
  // middle of strip i at x 12 * i + 6.
  for (int i = 0; i < 5; ++i)
    level.m_Scene.Add(std::make_shared<CFill>(CRectF{i * 12.0f, 0, i * 12.0f + 12.0f, 32}, kGreen),
                      static_cast<uint32_t>(layers[i]) << 16);
  CVisibleLevels visible;
  visible.m_lLevels = {Unowned(level)};
  g_GameServices.m_bEditorEnabled = true;
  GetFrameHostState().m_iEditorLayerMask = 0;
  const std::vector<uint32_t> pixels = Compose(level, visible, CVector3{0.0f, 0.0f, 1.0f});
  // Switched off before the checks, so the global editor flag is back whatever they find.
  g_GameServices.m_bEditorEnabled = false;
  const bool drawn[] = {false, true, false, true, false};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Pixel(pixels, i * 12 + 6, 16) == static_cast<int32_t>(kGreen), drawn[i]) << "layer " << layers[i];
}

TEST_F(CompositePostTest, TheTelescopePictureCrossfadesOverLayersTwoToTwentyEight)
{
  CLevel level;
  Bounds(level, 64, 32);
  level.m_uGeometryColor = 0xFF000000u;
  // Red at layer 10 lies inside the range the picture covers; the green strip at layer 30, on x 0
  // to 8, lies in front of it.
  level.m_Scene.Add(std::make_shared<CFill>(CRectF{0, 0, 64, 32}, kRed), 10 << 16);
  level.m_Scene.Add(std::make_shared<CFill>(CRectF{0, 0, 8, 32}, kGreen), 30 << 16);
  CVisibleLevels visible;
  visible.m_lLevels = {Unowned(level)};
  m_Composite.m_iBloomQuality = 2;
  m_Composite.m_bColorGrading = false;
  CKestrune_UI& ui = GetKestruneUI();
  ui.m_spTelescopeImage = MakeFlatImage(8, 8, kBlue);
  // The rectangle is the whole screen, so the picture reaches under the green strip too and the
  // strip proves the order.
  ui.m_TelescopeRect = CFloatRect{0.0f, 0.0f, 64.0f, 32.0f};
  struct
  {
    float m_fBlend;
    uint32_t m_uExpected;
  } const cases[] = {{0.0f, kRed}, {0.5f, 0xFF7F0080u}, {1.0f, kBlue}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_fBlend);
    ui.m_fCoverAmount = c.m_fBlend;
    const std::vector<uint32_t> pixels = Compose(level, visible, CVector3{0.0f, 0.0f, 1.0f}, 0x3A18u | 0x8000u);
    ExpectNear(static_cast<uint32_t>(Pixel(pixels, 40, 16)), c.m_uExpected, 2, "the picture over the world");
    EXPECT_EQ(static_cast<uint32_t>(Pixel(pixels, 4, 16)), kGreen) << "layers 29 and up stay in front";
  }
  // The UI object outlives the test, so its picture is dropped here before later tests compose
  // frames.
  ui.DropTelescopeView();
}
