// The map screen's overlays read back from a real render target, on the
// fixture world map tests/fixtures/levels/map_draw (area 2 shows the level
// "specials" and holds one or two entries of each marker list and four
// route points): the markers' fade by zoom, done ids, the lists the items
// and the game mode gate, the routes of the unlocked route bits, the
// player's marker kept inside the target, the quest labels and the zoom
// prompt; and, while the map is closed, the ball's path into the grid.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../CompositeTestUtil.h"
#include "../Objects/QuestMapTestFixture.h"
#include "Kestrune_Input.h"
#include "Kestrune_MapReveal.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_SceneView.h"
#include "UI/Kestrune_Map.h"
#include "UI/UI_SystemButton.h"
#include "UIDrawTestUtil.h"

namespace
{
// The target is half as high as a 1080-pixel screen, so layout lengths given in u come out at half
// their number in pixels: the 300u around the centre in which a label can be hovered is 150 pixels
// here.
constexpr int kWidth = 960;
constexpr int kHeight = 540; // u = 0.5
// The frame the tests draw at. An m_iRevealStart of 0 stands for no reveal, so the clock is far
// enough from zero for start frames such as kNow - 227 = 773 to stay positive.
constexpr int32_t kNow = 1000;
// The area's object id in the fixture. It also goes into the upper 16 bits of the randomizer's
// location handles and into MakeMapHandle for the quests.
constexpr int32_t kArea = 2;
// Area 2's level point p lies at p + (3500, 1700) on the map.
constexpr float kAreaShiftX = 3500.0f, kAreaShiftY = 1700.0f;

// Every image has a flat opaque colour of its own, so a read-back pixel tells which image lies on
// top there. Zero is not among them because Render clears the target to it. The low byte is blue,
// which the fade test reads off the beacon.
constexpr Color32 kPremium = 0xFFFF0000u, kAltar = 0xFF00FF00u, kBeacon = 0xFF0000FFu, kMailbox = 0xFFFFFF00u;
constexpr Color32 kBonus = 0xFFFF00FFu, kCollectible = 0xFF00FFFFu, kChest = 0xFF808080u, kPlayer = 0xFFFF8000u;
constexpr Color32 kJungleNest = 0xFF8000FFu, kSpringsNest = 0xFF00FF80u, kJungleLine = 0xFFFFFFFFu;
constexpr Color32 kQuestMarker = 0xFF204060u, kZoomIcon = 0xFF406020u, kGlyph = 0xFFA0A0A0u;

// Takes a position as the area's level has it: the beacon at (2000, 140) lies at map point (5500,
// 1840).
CVector2 AreaMapPoint(float x, float y) { return CVector2{x + kAreaShiftX, y + kAreaShiftY}; }

// The zoom at which the target shows R 640-pixel screens of height.
float ZoomForScreens(float screens) { return static_cast<float>(kHeight) / 640.0f / screens; }

// Outside the target the answer is 0, the same as a cleared pixel, so a marker looked up beyond
// the edges counts as not drawn and the buffer is not read past its end.
uint32_t PixelAt(const std::vector<uint32_t>& pixels, int x, int y)
{
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
    return 0;
  return pixels[static_cast<size_t>(y * kWidth + x)];
}

// The bounds of the pixels of the colour; right < left for none.
struct CBounds
{
  // The edges are inclusive and start inverted, so the first matching pixel sets all four. CentreX
  // adds 1 for the inclusive right edge: pixels 10 to 19 give 0.5 * 30 = 15. A width is likewise
  // right + 1 - left.
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  float CentreX() const { return 0.5f * static_cast<float>(left + right + 1); }
};
CBounds BoundsOf(const std::vector<uint32_t>& pixels, Color32 colour)
{
  CBounds b;
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x < kWidth; ++x)
    {
      // The match is exact, so a pixel blended by a soft edge or a partial fade does not count and
      // the bounds cover the solid part alone.
      if (pixels[static_cast<size_t>(y * kWidth + x)] != colour)
        continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

std::string Ws(int count) { return std::string(static_cast<size_t>(count), 'W'); }
} // namespace

// A drawing test aims a view with LookAt, draws through DrawMarkers or DrawOpen and looks the
// returned pixels up at Screen positions. LookAt has to come first: it sets the game camera for
// Draw as well as m_MapView, from which Screen and DrawMarkers work.
class MapDrawTest : public QuestMapTestBase
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    // A fatal assertion leaves just the helper it stands in, so the wrapper is needed to stop the
    // set-up here too. PutDrawMap must come before LoadLevel, because the level names that map as
    // its own.
    ASSERT_NO_FATAL_FAILURE(SetUpQuestMap());
    ASSERT_NO_FATAL_FAILURE(PutDrawMap());
    ASSERT_NO_FATAL_FAILURE(LoadLevel(CTestWorldMap::LevelInfo("map_draw")));
    // The level must have resolved the name to the very object PutDrawMap built; otherwise changes
    // made through DrawArea would not reach what the map screen draws.
    ASSERT_EQ(m_Level.m_spMapLevel.get(), m_spDrawMap.get());
    g_GameServices.m_iFrameNumber = kNow;
    RenderLock lock;
    m_Target.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
    m_upMap = std::make_unique<CKestrune_Map>();
    CKestrune_Map& map = *m_upMap;
    // These follow the index order of m_aspMarkers. A colour in the wrong slot would make the
    // tests look for another kind of marker.
    const Color32 markers[kMapMarkerImages] = {kCollectible, kBonus, kPremium, kAltar, kChest, kBeacon, kMailbox};
    for (int i = 0; i < kMapMarkerImages; ++i)
      map.m_aspMarkers[i] = MakeFlatImage(32, 32, markers[i]);
    map.m_aspRouteMarkers[0] = MakeFlatImage(32, 32, kJungleNest);
    map.m_aspRouteMarkers[1] = MakeFlatImage(32, 32, kSpringsNest);
    map.m_aspRouteLines[0] = MakeFlatImage(16, 16, kJungleLine);
    map.m_aspRouteLines[1] = MakeFlatImage(16, 16, kJungleLine);
    map.m_spPlayerMarker = MakeFlatImage(32, 48, kPlayer);
    map.m_spZoomIcon = MakeFlatImage(64, 64, kZoomIcon);
    // Fully open and in the close view, with both fades at rest, so a test that leaves them alone
    // draws a settled map.
    map.m_OpenFade.Set(kFixedOne);
    map.m_ZoomFade.Set(0);
    // Kept because the zoom prompt test puts in a glyph that it owns itself. TearDown restores the
    // list, so the shared prompts do not go on pointing at that image.
    m_lGlyphs = GetButtonPrompts().m_lGlyphs;
  }
  void TearDown() override
  {
    GetButtonPrompts().m_lGlyphs = m_lGlyphs;
    {
      // The map screen, the target and the scratch images go under the render lock, before the
      // base class takes down the level and its map.
      RenderLock lock;
      m_upMap.reset();
      m_Target.Release();
      ReleaseScratchImages(m_lScratch);
    }
    // The closed map test can leave an entry on this shared stack.
    GetGameState().m_Camera.m_lStack.clear();
    g_GameServices.m_iFrameNumber = 0;
    QuestMapTestBase::TearDown();
    // Let go last, so that the map level is still alive while the base class's teardown runs.
    m_spDrawMap.reset();
  }

  // The fixture map, registered as "map_draw" beside the quest map.
  void PutDrawMap()
  {
    auto map = std::make_shared<CPreparedMapLevel>();
    // The handler is handed a plain pointer. The reference that keeps the map alive for the length
    // of the test is m_spDrawMap, set at the end of this method.
    m_WorldMap.m_pHandler->RegisterResource(map.get(), kKindLevel, "map_draw", 0, true);
    std::ifstream in(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/levels/map_draw/level.json");
    std::stringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    ASSERT_TRUE(map->CreateObjects(document["objects"]));
    map->ResetRuntime();
    // The cast gives null for a missing id as well as for an object of another type, and the
    // message then names the id. Tests draw in area 2; area 3 is there for things that belong to
    // some other area.
    for (int32_t id : {2, 3})
    {
      auto* area = dynamic_cast<CObject_Map_Area*>(map->FindById(id, true));
      ASSERT_TRUE(area) << id;
      map->m_lMapAreas.push_back(area);
    }
    m_spDrawMap = map;
  }
  // The result of the cast is used unchecked because PutDrawMap has already asserted that the id
  // exists and is an area. This is the live object, so done ids and quests written to it show in
  // the next draw.
  CObject_Map_Area& DrawArea() { return *dynamic_cast<CObject_Map_Area*>(m_spDrawMap->FindById(kArea, true)); }

  // The camera on the map point (the current level's view) at R screens.
  void LookAt(const CVector2& mapPoint, float screens)
  {
    // A view holds the scaled position of the screen's top left corner and the zoom. At 7 screens
    // z is 540 / 640 / 7 = 0.1205, and map x 5500 gives 5500 * 0.1205 - 480 = 183. The game camera
    // gets the same view moved by the scaled map offset, since it works in the current level's
    // coordinates, while m_MapView stays in the map's.
    const float z = ZoomForScreens(screens);
    const CIntPair offset = GetLevelMapOffset(&m_Level);
    m_MapView = CVector3{mapPoint.x * z - kWidth * 0.5f, mapPoint.y * z - kHeight * 0.5f, z};
    GetGameState().m_Camera.m_View = CVector3{m_MapView.x + static_cast<float>(offset.x) * z,
                                              m_MapView.y + static_cast<float>(offset.y) * z, z};
  }
  CVector2 Screen(const CVector2& mapPoint) const
  {
    // Undoes the view: the point last looked at comes out at the target's middle, (480, 270).
    return CVector2{mapPoint.x * m_MapView.z - m_MapView.x, mapPoint.y * m_MapView.z - m_MapView.y};
  }

  template <typename F> std::vector<uint32_t> Render(F draw)
  {
    // The clear to zero makes untouched pixels read 0 and removes what an earlier draw left. The
    // pixels are copied out once the target is popped but still under the lock, so callers can
    // compare them without holding it.
    RenderLock lock;
    PushRenderTarget(&m_Target);
    m_Target.Clear(0);
    draw();
    PopRenderTarget();
    return ReadPixels(m_Target);
  }
  std::vector<uint32_t> DrawMarkers()
  {
    // The marker pass is called on its own with m_MapView as its camera, so the view goes in as
    // map coordinates and not by way of the game camera.
    return Render([&] {
      CDrawContext context;
      context.m_plScratchImages = &m_lScratch;
      context.m_Camera = m_MapView;
      context.m_iWidth = kWidth;
      context.m_iHeight = kHeight;
      m_upMap->DrawWorldMarkers(context);
    });
  }
  std::vector<uint32_t> DrawOpen()
  {
    // This stays set after the call, so a test of the closed map has to clear it again.
    m_upMap->m_bOpen = true;
    return Render([&] { m_upMap->Draw(m_lScratch); });
  }
  // The colour a few pixels above a marker's foot (or at its centre).
  uint32_t MarkerPixel(const std::vector<uint32_t>& pixels, const CVector2& mapPoint, bool pivotBottom) const
  {
    // A marker with its pivot at the bottom stands on its point, which puts the point itself on
    // the image's edge; 6 pixels higher is inside. The cut to whole pixels moves the sample by
    // less than one.
    const CVector2 p = Screen(mapPoint);
    return PixelAt(pixels, static_cast<int>(p.x), static_cast<int>(p.y) - (pivotBottom ? 6 : 0));
  }

  std::unique_ptr<CKestrune_Map> m_upMap;
  std::shared_ptr<CLevel> m_spDrawMap;
  CImageD3D m_Target;
  std::vector<CImageD3D*> m_lScratch;
  // The view last set by LookAt, in map coordinates. Screen gives nothing useful before the first
  // LookAt.
  CVector3 m_MapView;
  std::vector<std::pair<int32_t, CImageD3D*>> m_lGlyphs;
};

TEST_F(MapDrawTest, WorldMarkersFadeInFromThreeScreensOfHeightAndAreFullAtSeven)
{
  struct
  {
    // The rows fit an opacity of (R - 3) / 4 held between 0 and 1: R 5 gives 0.5, which brings
    // blue 255 to about 128 over the cleared target, and R 9 stays at 255.
    float m_fScreens;
    int m_iBlue; // the beacon's blue at its middle; -1 none drawn
  } cases[] = {{2.0f, -1}, {3.0f, -1}, {5.0f, 128}, {7.0f, 255}, {9.0f, 255}};
  const CVector2 beacon = AreaMapPoint(2000, 140);
  for (const auto& c : cases)
  {
    LookAt(beacon, c.m_fScreens);
    const uint32_t pixel = MarkerPixel(DrawMarkers(), beacon, true);
    // Where nothing is drawn the whole pixel has to be zero, alpha included. A faded marker is
    // compared by its blue byte, with 3 levels of slack for rounding.
    if (c.m_iBlue < 0)
      EXPECT_EQ(pixel, 0u) << "R " << c.m_fScreens;
    else
      EXPECT_NEAR(static_cast<int>(pixel & 0xFF), c.m_iBlue, 3) << "R " << c.m_fScreens;
  }
}

TEST_F(MapDrawTest, WorldMarkersLeaveOutDoneIdsAndTheListsTheItemsAndGameModeGate)
{
  // The mailbox comes with the mailbag. The bonus marker needs the scarab tracker and the
  // randomizer together, and the rows that have one of the two show that neither is enough.
  struct
  {
    const char* m_pName;
    bool m_bMailbag, m_bScarab;
    int32_t m_iGameMode;
    bool m_bMailbox, m_bBonus;
  } cases[] = {
      {"nothing owned", false, false, kGameModeDefault, false, false},
      {"the mailbag", true, false, kGameModeDefault, true, false},
      {"the scarab tracker outside the randomizer", false, true, kGameModeDefault, false, false},
      {"the randomizer without the tracker", false, false, kGameModeRandomizer, false, false},
      {"the scarab tracker in the randomizer", false, true, kGameModeRandomizer, false, true},
  };
  {
    // The done sets are written under the progress lock. Id 12 is the beacon at (3000, 140); the
    // one at (2000, 140) is not done and has to go on showing.
    std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
    DrawArea().m_alDoneSets[MapDoneSet_Beacons] = {12};
  }
  // Markers are at full strength from seven screens, so exact colours can be compared. Seen from
  // area x 1500, the points at 0 and 3000 lie 1500 * 0.1205 = 181 pixels to either side, well
  // inside the target.
  LookAt(AreaMapPoint(1500, 500), 7.0f);
  for (const auto& c : cases)
  {
    GetItemList().m_bHasMailbag = c.m_bMailbag;
    GetItemList().m_bHasScarabTracker = c.m_bScarab;
    g_GameServices.m_iGameMode = c.m_iGameMode;
    const std::vector<uint32_t> pixels = DrawMarkers();
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(0, 32), false), kPremium) << c.m_pName;
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(1000, 0), true), kAltar) << c.m_pName;
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(2000, 140), true), kBeacon) << c.m_pName;
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(3000, 140), true), 0u) << c.m_pName << ": beacon 12 is done";
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(0, 1040), true), c.m_bMailbox ? kMailbox : 0u) << c.m_pName;
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(1000, 1000), false), c.m_bBonus ? kBonus : 0u) << c.m_pName;
    EXPECT_EQ(BoundsOf(pixels, kCollectible).right, -1) << c.m_pName << ": collectibles are the open map's";
  }
}

TEST_F(MapDrawTest, TheOpenMapDrawsBonusCollectibleAndChestMarkersAsTheItemsAndProgressAllow)
{
  // The bonus rule differs from that of the world markers: outside the randomizer the scarab
  // tracker shows them, or 10 objectives left while 11 do not, and in the randomizer the same
  // tracker does not. The fixture's area counts as a springs area, so its collectible follows the
  // springs tracker and ignores the jungle one.
  struct
  {
    const char* m_pName;
    bool m_bScarab, m_bJungle, m_bSprings, m_bTreasureMap;
    int32_t m_iObjectivesLeft, m_iGameMode;
    bool m_bCollectibleDone;
    bool m_bBonus, m_bCollectible, m_bChest;
  } cases[] = {
      {"nothing owned, 11 objectives left", false, false, false, false, 11, kGameModeDefault, false, false, false,
       false},
      {"10 objectives left", false, false, false, false, 10, kGameModeDefault, false, true, false, false},
      {"the scarab tracker", true, false, false, false, 50, kGameModeDefault, false, true, false, false},
      {"the scarab tracker in the randomizer", true, false, false, false, 0, kGameModeRandomizer, false, false, false,
       false},
      {"the jungle tracker in a springs area", false, true, false, false, 50, kGameModeDefault, false, false, false,
       false},
      {"the springs tracker", false, false, true, false, 50, kGameModeDefault, false, false, true, false},
      {"the springs tracker, collectible done", false, false, true, false, 50, kGameModeDefault, true, false, false,
       false},
      {"the treasure map", false, false, false, true, 50, kGameModeDefault, false, false, false, true},
  };
  LookAt(AreaMapPoint(1500, 500), 7.0f);
  for (const auto& c : cases)
  {
    // Each row writes all of its gates, the false ones too, so nothing carries over from the row
    // before.
    CItemList& items = GetItemList();
    items.m_bHasScarabTracker = c.m_bScarab;
    items.m_bHasJungleTracker = c.m_bJungle;
    items.m_bHasSpringsTracker = c.m_bSprings;
    items.m_bHasTreasureMap = c.m_bTreasureMap;
    g_GameServices.m_iGameMode = c.m_iGameMode;
    {
      std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
      // Stored as done out of total: 11 left is 89 of 100 and 10 left is 90 of 100, the two sides
      // of the limit.
      GetGameState().m_SaveState.m_aPairs[ProgressPair_Objectives] = CProgressCount{100 - c.m_iObjectivesLeft, 100};
      // Id 61 is the collectible at (2000, 1000); the empty list makes it open again for the next
      // row.
      DrawArea().m_alDoneSets[MapDoneSet_Collectibles] =
          c.m_bCollectibleDone ? std::vector<int32_t>{61} : std::vector<int32_t>{};
    }
    const std::vector<uint32_t> pixels = DrawOpen();
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(1000, 1000), false), c.m_bBonus ? kBonus : 0u) << c.m_pName;
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(2000, 1000), true), c.m_bCollectible ? kCollectible : 0u) << c.m_pName;
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(3000, 1000), true), c.m_bChest ? kChest : 0u) << c.m_pName;
    EXPECT_EQ(BoundsOf(pixels, kBeacon).right, -1) << c.m_pName << ": the world markers are the composition's";
  }
}

TEST_F(MapDrawTest, InTheRandomizersModeItsPlacedLocationsStillToCollectShowAsCollectibles)
{
  struct
  {
    const char* m_pName;
    int32_t m_iGameMode, m_iAreaId;
    bool m_bCollected, m_bTrackerOwned;
    bool m_bShown;
  } cases[] = {
      {"placed, not collected", kGameModeRandomizer, kArea, false, true, true},
      {"collected", kGameModeRandomizer, kArea, true, true, false},
      {"another area's", kGameModeRandomizer, 3, false, true, false},
      {"without the area's tracker", kGameModeRandomizer, kArea, false, false, false},
      {"outside the randomizer", kGameModeDefault, kArea, false, true, false},
  };
  LookAt(AreaMapPoint(1500, 500), 7.0f);
  CRandomizer& randomizer = GetRandomizer();
  // The randomizer is shared, so its list is copied here and put back at the end. The loop uses
  // non-fatal checks, which let the test reach that restore even after a failure.
  const std::vector<CRandomizerLocation> kept = randomizer.m_lLocations;
  for (const auto& c : cases)
  {
    CItemList& items = GetItemList();
    items.m_bHasSpringsTracker = c.m_bTrackerOwned;
    g_GameServices.m_iGameMode = c.m_iGameMode;
    {
      std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
      // The area's own collectible is done: only the location can show.
      DrawArea().m_alDoneSets[MapDoneSet_Collectibles] = {61};
    }
    CRandomizerLocation location;
    // The area id sits above the low 16 bits and the object's id within them: area 2 with 99 gives
    // 2 * 65536 + 99 = 131171. The shift binds tighter than the or, so it needs no brackets.
    location.m_iHandle = c.m_iAreaId << 16 | 99;
    // In the coordinates of the area's level; the check below moves the same point onto the map
    // with AreaMapPoint.
    location.m_iTrackerX = 2500;
    location.m_iTrackerY = 600;
    location.m_bCollected = c.m_bCollected;
    randomizer.m_lLocations = {location};
    const std::vector<uint32_t> pixels = DrawOpen();
    EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(2500, 600), true), c.m_bShown ? kCollectible : 0u) << c.m_pName;
  }
  randomizer.m_lLocations = kept;
}

TEST_F(MapDrawTest, RoutesTakeOnlyThePointsOfUnlockedRouteBitsInTheirOrder)
{
  LookAt(AreaMapPoint(1500, 1500), 7.0f);
  const float z = m_MapView.z;
  struct
  {
    // Bit 0 unlocks the jungle route's points and bit 1 the springs route's. The jungle points run
    // 1000, 0, 3000, so a list sorted by x would not match. Point 3000 belongs to both routes.
    uint32_t m_uMask;
    std::vector<float> m_aJungle, m_aSprings; // the route points' x in the area's level, in order
  } cases[] = {
      {0u, {}, {}},
      {1u, {1000, 0, 3000}, {}},
      {2u, {}, {2000, 3000}},
      {3u, {1000, 0, 3000}, {2000, 3000}},
  };
  for (const auto& c : cases)
  {
    GetProgress().m_uBeelineMask = c.m_uMask;
    const std::vector<uint32_t> pixels = DrawOpen();
    const std::vector<float>* expected[2] = {&c.m_aJungle, &c.m_aSprings};
    for (int route = 0; route < 2; ++route)
    {
      // The lists are read after DrawOpen, which rebuilds them from the mask just set. Their sizes
      // are asserted first because the loop indexes the expected points by the length of the drawn
      // list.
      const std::vector<CKestrune_Map::CRoutePoint>& points = m_upMap->m_alRoutePoints[route];
      ASSERT_EQ(points.size(), expected[route]->size()) << "mask " << c.m_uMask << " route " << route;
      for (size_t i = 0; i < points.size(); ++i)
      {
        EXPECT_FLOAT_EQ(points[i].m_Point.x, AreaMapPoint((*expected[route])[i], 0).x);
        EXPECT_FLOAT_EQ(points[i].m_Point.y, AreaMapPoint(0, 2000).y) << "64 below the cannon";
      }
    }
    // Each point shows the nest of its route, the springs one drawn last.
    auto has = [](const std::vector<float>& xs, float x) { return std::find(xs.begin(), xs.end(), x) != xs.end(); };
    for (float x : {0.0f, 1000.0f, 2000.0f, 3000.0f})
    {
      const Color32 nest = has(c.m_aSprings, x) ? kSpringsNest : (has(c.m_aJungle, x) ? kJungleNest : 0u);
      EXPECT_EQ(MarkerPixel(pixels, AreaMapPoint(x, 2000), false), nest) << "mask " << c.m_uMask << " x " << x;
    }
    // The jungle route's line runs between its nests, 80 z lower.
    const CVector2 between = Screen(AreaMapPoint(1500, 2000));
    // Area x 1500 lies on the jungle leg from 0 to 3000 and outside the springs leg from 2000 to
    // 3000, which matters because both routes have white line images here. The nearest nests are
    // 500 map units away, about 60 pixels, and do not cover the sample.
    EXPECT_EQ(PixelAt(pixels, static_cast<int>(between.x), static_cast<int>(between.y + 80.0f * z)),
              c.m_aJungle.empty() ? 0u : kJungleLine)
        << "mask " << c.m_uMask;
  }
}

TEST_F(MapDrawTest, TheClosedMapMarksTheGridAtTheBallUnlessACameraHidesTheReveal)
{
  CObject_Ball* ball = AddBall(m_Level, CVector2{1200.0f, 700.0f});
  ASSERT_TRUE(ball);
  const CIntPair offset = GetLevelMapOffset(&m_Level);
  // The reveal grid is addressed in map coordinates, so the map offset comes off the ball's level
  // position.
  const CVector2 onMap{1200.0f - static_cast<float>(offset.x), 700.0f - static_cast<float>(offset.y)};
  auto cells = [](const CImageBase& grid) {
    std::vector<uint8_t> bytes;
    // Rows lie a texture width apart, which may be more than the image's width. Copying cell by
    // cell keeps that padding out of the comparison.
    for (int y = 0; y < grid.m_iHeight; ++y)
      for (int x = 0; x < grid.m_iWidth; ++x)
        bytes.push_back(grid.m_Pixels.Data()[y * grid.m_iTextureWidth + x]);
    return bytes;
  };
  CImageBase& grid = GetGameState().m_SaveState.m_MapReveal;
  GetGameState().m_SaveState.ResetMapReveal();
  const std::vector<uint8_t> hidden = cells(grid);
  // The expected grid comes from calling the reveal directly at the ball's map point. It has to
  // differ from the hidden grid, or the rows could not tell a marked grid from an unmarked one.
  ASSERT_TRUE(RevealMapGridAt(grid, kQuestFogRect, onMap));
  const std::vector<uint8_t> expected = cells(grid);
  ASSERT_NE(expected, hidden);

  struct
  {
    const char* m_pName;
    bool m_bCamera, m_bHidesReveal;
    bool m_bMarked;
  } cases[] = {
      {"no camera", false, false, true},
      {"a camera that reveals", true, false, true},
      {"a camera that hides the reveal", true, true, false},
  };
  for (const auto& c : cases)
  {
    // The grid and the camera stack start afresh in each row; cells marked by an earlier row would
    // otherwise pass for this one's.
    GetGameState().m_SaveState.ResetMapReveal();
    GetGameState().m_Camera.m_lStack.clear();
    if (c.m_bCamera)
    {
      CCameraEntry entry;
      entry.m_bNoMapReveal = c.m_bHidesReveal;
      GetGameState().m_Camera.m_lStack.push_back(entry);
    }
    m_upMap->m_bOpen = false;
    // The picture is dropped. What counts is the side effect, that Draw marks the grid even though
    // the map is closed.
    Render([&] { m_upMap->Draw(m_lScratch); });
    EXPECT_EQ(cells(grid), c.m_bMarked ? expected : hidden) << c.m_pName;
  }
}

TEST_F(MapDrawTest, ThePlayerMarkerStaysInsideTheTargetAndTiltsTowardTheBallWhenClamped)
{
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  ASSERT_TRUE(ball);
  const CIntPair offset = GetLevelMapOffset(&m_Level);
  // The ball is at the level's origin, so its place on the map is the negated offset.
  const CVector2 ballOnMap{-static_cast<float>(offset.x), -static_cast<float>(offset.y)};

  // On the screen: right above the ball.
  LookAt(ballOnMap, 7.0f);
  const CBounds free = BoundsOf(DrawOpen(), kPlayer);
  ASSERT_GE(free.right, free.left);
  EXPECT_NEAR(free.CentreX(), kWidth * 0.5f, 1.0f);
  EXPECT_LT(free.bottom, kHeight / 2) << "raised above the ball";

  // 400 pixels beyond the right edge: clamped to the 8-pixel margin, pulled
  // toward the middle by sqrt(400) * 0.005 of the way, tilted.
  LookAt(CVector2{ballOnMap.x - (kWidth + 392.0f - kWidth * 0.5f) / ZoomForScreens(7.0f), ballOnMap.y}, 7.0f);
  // The view went left by (1352 - 480) / 0.1205 = 7234 map units, which puts the ball at screen x
  // 1352, 400 past the margin line at 960 - 8 = 952.
  ASSERT_NEAR(Screen(ballOnMap).x, kWidth + 392.0f, 0.05f);
  const CBounds clamped = BoundsOf(DrawOpen(), kPlayer);
  ASSERT_GE(clamped.right, clamped.left);
  // The pull is sqrt(400) * 0.005 = 0.1, a tenth of the way from 952 to the middle at 480: 952 -
  // 47.2 = 904.8.
  EXPECT_NEAR(clamped.CentreX(), 952.0f + (480.0f - 952.0f) * 0.1f, 1.5f);
  EXPECT_LT(clamped.right, kWidth);
  EXPECT_GT(clamped.right - clamped.left, free.right - free.left) << "tilted, and grown";
}

TEST_F(MapDrawTest, TheNearestQuestFadesItsLabelInAndALabelWiderThan1600PixelsIsRenderedAtThirty)
{
  auto font = std::make_shared<CFontTTRes>();
  ASSERT_TRUE(UITest::OpenTestFont(*font, 40));
  m_upGame->m_Localization.m_spDialogFont = font;
  auto table = std::make_shared<CStringTableRes>();
  // Each line is a key and its text. The quest "narrow" is found under its plain name and the
  // quest "wide" under its name with "_map" added, so the rows cover both forms of key.
  const std::string text = "wide_map;" + Ws(50) + "\nnarrow;" + Ws(10) + "\n";
  table->Parse(text.data(), text.size());
  m_upGame->m_Localization.m_aspEnglish[kTextQuests] = table;
  // Opaque black differs from a cleared pixel by its alpha alone, which is enough for the exact
  // match in BoundsOf.
  m_upMap->m_spLabelBackground = MakeFlatImage(16, 16, 0xFF000000u);
  struct
  {
    const char* m_pName;
    bool m_bReported;
  } cases[] = {{"narrow", false}, {"wide", true}};
  // Set by the narrow row, which has to come first because the wide row measures its own label
  // against it.
  int narrowWidth = 0;
  for (const auto& c : cases)
  {
    // The quest state, the label images and both label entries are put back for each row.
    // Otherwise index 0 would still hold the other quest's picture and fade.
    GetQuestProgress() = CQuestProgress();
    DrawArea().m_lQuestDestinations = {QuestRecord(10, c.m_pName, 1500, 500)};
    GetQuestProgress().EnableQuest(m_spDrawMap.get(), c.m_pName, MakeMapHandle(kArea, 10), true);
    ASSERT_EQ(GetQuestProgress().m_lActive.size(), 1u);
    GetQuestProgress().m_lActive[0].m_spMarker = MakeFlatImage(30, 30, kQuestMarker);
    m_upMap->m_lLabelImages.clear();
    // The pair is the label's index and the frame at which it became the hovered one; index -1
    // means none.
    m_upMap->m_HoveredLabel = {-1, 0};
    m_upMap->m_PreviousLabel = {-1, 0};
    LookAt(AreaMapPoint(1500, 500), 9.0f);

    // The marker at the centre becomes the hovered label; its text shows
    // once the fade has begun.
    g_GameServices.m_iFrameNumber = kNow;
    const std::vector<uint32_t> first = DrawOpen();
    EXPECT_EQ(m_upMap->m_HoveredLabel, std::make_pair(0, kNow)) << c.m_pName;
    EXPECT_NE(MarkerPixel(first, AreaMapPoint(1500, 500), false), 0u) << c.m_pName;
    ASSERT_EQ(m_upMap->m_lLabelImages.size(), 1u);
    // The slot exists after the first draw but has no picture yet, since the label became hovered
    // in this same frame and its fade is still at zero.
    EXPECT_FALSE(m_upMap->m_lLabelImages[0] && m_upMap->m_lLabelImages[0]->IsCreated())
        << c.m_pName << ": not faded in yet";

    // Cleared so that the count below covers the next draw alone.
    LogTailClear();
    g_GameServices.m_iFrameNumber = kNow + 15;
    const std::vector<uint32_t> shown = DrawOpen();
    ASSERT_TRUE(m_upMap->m_lLabelImages[0] && m_upMap->m_lLabelImages[0]->IsCreated()) << c.m_pName;
    const CImageD3D& label = *m_upMap->m_lLabelImages[0];
    EXPECT_EQ(CountOccurrences(LogTail(), "Check this\n"), c.m_bReported ? 1 : 0) << c.m_pName;
    EXPECT_LE(label.m_iWidth, 1600) << c.m_pName;
    // A fifth of the wide label is ten letters' worth. At size 30 in place of 40 that comes to
    // 0.75 of the narrow label's width, give or take 12 pixels.
    if (!c.m_bReported)
      narrowWidth = label.m_iWidth;
    else
      EXPECT_NEAR(static_cast<float>(label.m_iWidth) / 5.0f, static_cast<float>(narrowWidth) * 0.75f, 12.0f)
          << "50 letters at 30 pixels against 10 at 40";
    // The background quad above the marker, 50u wider than the label (at
    // 0.5) on each side.
    const CBounds background = BoundsOf(shown, 0xFF000000u);
    const CBounds marker = BoundsOf(shown, kQuestMarker);
    ASSERT_GE(background.right, background.left) << c.m_pName;
    // Top plus bottom is twice the background's middle, so this asks for that middle to lie above
    // the marker's top edge.
    EXPECT_LT(background.top + background.bottom, 2 * marker.top) << c.m_pName << ": above the marker";
    // The label is drawn at half its width and 50u is 25 pixels on each side: a label 400 wide
    // gives 200 + 50 = 250.
    EXPECT_NEAR(background.right + 1 - background.left, label.m_iWidth * 0.5f + 50.0f, 2.0f) << c.m_pName;
    EXPECT_NEAR(background.CentreX(), kWidth * 0.5f, 1.5f) << c.m_pName;
    // Drawn again, it is not rendered again.
    LogTailClear();
    DrawOpen();
    EXPECT_EQ(CountOccurrences(LogTail(), "Check this\n"), 0) << c.m_pName;
  }
}

TEST_F(MapDrawTest, TheHoveredLabelIsTheQuestWithTextWithin300uOfTheCentreInTheSettledCloseView)
{
  struct
  {
    const char* m_pName;
    const char* m_pQuest;
    float m_fFromCentre; // screen pixels right of the centre; 300u is 150
    // A target of kFixedOne is the overview and 0 the close view. A frame count above 0 leaves the
    // fade to 0 still running when the map is drawn.
    int32_t m_iZoomTarget, m_iZoomFrames;
    int32_t m_iRevealAge; // -1 none
    int32_t m_iHovered;
  } cases[] = {
      {"at the centre", "ferry", 0.0f, 0, 0, -1, 0},
      {"125 pixels away", "ferry", 125.0f, 0, 0, -1, 0},
      {"175 pixels away", "ferry", 175.0f, 0, 0, -1, -1},
      {"a quest without a text", "nameless", 0.0f, 0, 0, -1, -1},
      {"the overview", "ferry", 0.0f, kFixedOne, 0, -1, -1},
      {"the zoom fade still running", "ferry", 0.0f, 0, 40, -1, -1},
      {"226 frames into a reveal", "ferry", 0.0f, 0, 0, 226, -1},
      {"227 frames into a reveal", "ferry", 0.0f, 0, 0, 227, 0},
  };
  for (const auto& c : cases)
  {
    GetQuestProgress() = CQuestProgress();
    DrawArea().m_lQuestDestinations = {QuestRecord(10, c.m_pQuest, 1500, 500)};
    GetQuestProgress().EnableQuest(m_spDrawMap.get(), c.m_pQuest, MakeMapHandle(kArea, 10), true);
    ASSERT_EQ(GetQuestProgress().m_lActive.size(), 1u) << c.m_pName;
    GetQuestProgress().m_lActive[0].m_spMarker = MakeFlatImage(30, 30, kQuestMarker);
    m_upMap->m_HoveredLabel = {-1, 0};
    m_upMap->m_ZoomFade.Set(c.m_iZoomTarget);
    if (c.m_iZoomFrames > 0)
    {
      // Set puts the fade at the overview's value and Restart sends it to 0 over 40 frames from
      // kNow. At the draw the target is already the close view, but the fade has not got there.
      m_upMap->m_ZoomFade.Set(kFixedOne);
      m_upMap->m_ZoomFade.Restart(kNow, 0, c.m_iZoomFrames);
    }
    // Ages 226 and 227 give start frames 774 and 773: the last age that holds the label back and
    // the first that lets it show.
    m_upMap->m_iRevealStart = c.m_iRevealAge < 0 ? 0 : kNow - c.m_iRevealAge;
    // This first call is needed for its zoom, 0.84375 / 9 = 0.09375, by which the next line
    // divides. 125 pixels become 1333 map units and 175 become 1867, the distance the view is then
    // moved off the quest.
    LookAt(AreaMapPoint(1500, 500), 9.0f);
    LookAt(AreaMapPoint(1500.0f + c.m_fFromCentre / m_MapView.z, 500), 9.0f);
    DrawOpen();
    EXPECT_EQ(m_upMap->m_HoveredLabel.first, c.m_iHovered) << c.m_pName;
  }
}

TEST_F(MapDrawTest, TheZoomPromptShowsWhileTheMapHeadsOpenAndNotInTheRevealsFirstFrames)
{
  auto glyph = MakeFlatImage(16, 16, kGlyph);
  // The list holds a plain pointer, so glyph has to live until the last draw of this test.
  GetButtonPrompts().m_lGlyphs = {{ACTION_INVENTORY, glyph.get()}};
  struct
  {
    const char* m_pName;
    int32_t m_iOpenTarget;
    int32_t m_iRevealStart;
    bool m_bShown;
  } cases[] = {
      {"closed", 0, 0, false},
      {"open", kFixedOne, 0, true},
      {"175 frames into a reveal", kFixedOne, kNow - 175, false},
      {"176 frames into a reveal", kFixedOne, kNow - 176, true},
  };
  for (const auto& c : cases)
  {
    // The prompt goes by the open fade's target and the reveal's age; this test does not set
    // m_bOpen at all.
    m_upMap->m_OpenFade.Set(c.m_iOpenTarget);
    m_upMap->m_iRevealStart = c.m_iRevealStart;
    const std::vector<uint32_t> pixels = Render([&] { m_upMap->DrawZoomPrompt(m_lScratch); });
    // e = 55: the icon (32 pixels at u 0.5) centred at (905, 485), the
    // glyph (8 pixels) at (895, 465).
    EXPECT_EQ(PixelAt(pixels, 912, 495), c.m_bShown ? kZoomIcon : 0u) << c.m_pName;
    // The icon covers x 889 to 921 and y 469 to 501, the glyph x 891 to 899 and y 461 to 469. Row
    // 464 is above the icon and (912, 495) is clear of the glyph, so each sample meets one image.
    EXPECT_EQ(PixelAt(pixels, 895, 464), c.m_bShown ? kGlyph : 0u) << c.m_pName;
  }
}
