/*
 * Exercises the global level handler end to end: loading a level, streaming neighbours around the
 * view, handing the ball over and unloading. The tests write small JSON levels or copy the sample
 * ones, load them through a resource handler made afresh for each test, call the handler, then
 * read its lists, the game state, the ball's body and the log tail. Order matters in the set-up:
 * the map loads first, then come its areas, then the current level, and the view rectangle is set
 * last. The loader thread is steered through g_iEditorPauseControl, so levels that must be loaded
 * are loaded before the hold begins. The handler, the game state and the slug slots outlive a
 * test, so the fixture clears them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GameStateTestUtil.h"
#include "LevelTestUtil.h"
#include "MapAreaTestUtil.h"
#include "../Vantro/FontTestFont.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Image.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Str.h"

namespace
{
// 64 bits wide, so that products with it stay exact: 2450 * kMiB is 2569011200, more than a signed
// 32-bit integer holds.
constexpr int64_t kMiB = 1024 * 1024;

CLevelHandler& Handler() { return GetLevelHandler(); }
CGameState& State() { return GetGameState(); }

// Sorts the names and joins them with single spaces, so expectations do not depend on the order of
// the list. Entries "b" and "a" give "a b", and an empty list gives "". A level listed twice shows
// up twice. Each entry must hold a level.
std::string Names(const std::vector<CLevelHandler::CLevelEntry>& entries)
{
  std::vector<std::string> names;
  for (const CLevelHandler::CLevelEntry& entry : entries)
    names.push_back(entry.m_spLevel->m_sName);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names)
    out += (out.empty() ? "" : " ") + name;
  return out;
}

// Looks up to 5000 times with a sleep of at least 1 ms between looks, so it gives up after five
// seconds or more. The match is exact: a state passed through between two looks is missed, which
// is why waiting for the loading state needs the loader held there.
bool WaitForLoadState(const CLevel& level, int32_t state)
{
  for (int i = 0; i < 5000 && level.GetLoadState() != state; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return level.GetLoadState() == state;
}

// Gives null for a null level, for a level without a main ball and for a main ball of another
// type, so one ASSERT_NE at the caller covers all three.
CObject_Ball* MainBall(CLevel* level)
{
  return level ? dynamic_cast<CObject_Ball*>(level->m_pMainBall) : nullptr;
}

// Converts the Box2D position from metres to level pixels. The object must have a body; callers
// check that the ball exists first.
CVector2 BodyPixels(const CObject& object)
{
  const b2Vec2 p = object.m_pBody->GetPosition();
  return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
}

// Gives each test a working folder, a resource handler and cleared globals. The handler under test
// is a global, not a member, so whatever a test leaves in it has to be taken out again in
// TearDown.
class LevelHandlerTest : public ::testing::Test
{
protected:
  // Runs once per suite, not per test. The real-time fixture inherits it and forms a suite of its
  // own, so the definitions are set up again there.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    LogTailClear();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    // Published after the state reset, because LoadLevel and PrecacheLevel take a name and no
    // resource handler.
    g_GameServices.m_pResourceHandler = m_pResources.get();
  }
  void TearDown() override
  {
    // The hold ends first: a test that stops early at a failed assertion can leave the loader
    // thread inside a held load, and the resource handler is destroyed further down.
    g_iEditorPauseControl = kEditorPauseOff;
    // Slugs point at their level with a plain pointer, so the slots are emptied before the levels
    // are let go.
    for (int i = 0; i < kSlugSlotCount; ++i)
      GetSlugSlots()[i] = CSlugOnBallSlot();
    // Assigning a fresh handler drops its shared pointers to nearby, target, held and pending
    // levels, and replaces a memory function that a test has put in.
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    // The kept levels are released while the resource handler they were loaded through still
    // exists.
    m_lKeep.clear();
    m_pResources.reset();
    m_pCwd.reset();
  }

  // The objects are given as comma-separated JSON without the outer brackets; an empty string
  // yields a valid level with an empty object list. Nothing is escaped, so the text must already
  // be valid JSON.
  static void PutLevel(const std::string& name, const std::string& objects)
  {
    CTestWorkingDir::Put("data/levels/" + name + "/level.json", "{\"objects\": [" + objects + "]}");
  }
  // A small level on the map "testmap".
  static void PutMapLevel(const std::string& name)
  {
    // The bound's size counts from its centre to its edges: 500,300 around 0,0 covers -500..500 by
    // -300..300, the view MakeHubWorld sets. The levelinfo object ties the level to the map by
    // name, so "testmap" must match the map's file.
    PutLevel(name, R"({"type": "levelinfo", "id": 1, "map": "testmap"},
                      {"type": "camera_bound", "id": 2, "pos": "0,0", "size": "500,300"})");
  }

  // The map "testmap" with the current level "hub" on it at the map's
  // origin (its pixels are the map's), its view the level's bounds.
  void MakeHubWorld()
  {
    PutLevel("testmap", R"({"type": "levelinfo", "id": 1, "leveltype": "map"})");
    PutMapLevel("hub");
    // The map is loaded and held in m_spMap before "hub" is requested, since the level names it as
    // its map.
    m_spMap = GetLevelResource(m_pResources.get(), "testmap", true);
    ASSERT_EQ(m_spMap->GetLoadState(), kResourceLoaded);
    // The area exists before the level loads, so the level has a place on the map. Its id 2 stays
    // clear of those AddArea hands out, which start at 10.
    InstallMapArea(*m_spMap, CTestMapArea::Make(*m_spMap, 2, "hub", CIntRect{-500, -300, 500, 300}));
    // With true as the second argument the level is loaded and in play on return. The third
    // argument asks for a rebuild of the registered levels, which is not wanted here.
    Handler().LoadLevel("hub", true, false);
    ASSERT_NE(State().m_spCurrentLevel, nullptr);
    ASSERT_EQ(State().m_spCurrentLevel->m_sName, "hub");
    // The right edge at 500 is the line from which AddArea measures its gaps.
    Handler().m_ViewRect = CIntRect{-500, -300, 500, 300};
  }
  // An area to the right of the view at the gap, for a level of the map.
  std::shared_ptr<CTestMapArea> AddArea(const char* level, int32_t gap, bool makeFile = true)
  {
    // Without a file the area still stands on the map, which lets a test place one that names no
    // level.
    if (makeFile)
      PutMapLevel(level);
    // A gap of 1500 gives the rectangle 2000..3000. Its top and bottom match the view's, so the
    // distance to the view is purely horizontal and equals the gap.
    auto area = CTestMapArea::Make(*m_spMap, m_iNextAreaId++, level, CIntRect{500 + gap, -300, 1500 + gap, 300});
    InstallMapArea(*m_spMap, area);
    return area;
  }
  // The loader thread stays inside the load of "blocker" until the hold
  // ends: every level requested meanwhile stays queued.
  void HoldLoader()
  {
    PutLevel("blocker", "");
    // The hold is set before the request; the other way round, the empty "blocker" could finish
    // loading before the loader is stopped.
    g_iEditorPauseControl = kEditorHold;
    m_lKeep.push_back(GetLevelResource(m_pResources.get(), "blocker", false));
    // Waits until the loader is really inside "blocker". If it were still idle, a level requested
    // next would not be sure to stay queued. Levels a test needs loaded must be loaded before this
    // point.
    ASSERT_TRUE(WaitForLoadState(*m_lKeep.back(), kResourceLoading));
  }

  // The sample world: the map with its areas, the two meadows loaded.
  void LoadSampleWorld()
  {
    CopySampleLevels();
    m_spMap = LoadSampleWorldMap(*m_pResources);
    ASSERT_EQ(m_spMap->GetLoadState(), kResourceLoaded);
    // The start row, the landing and the two meadows.
    ASSERT_EQ(m_spMap->m_lMapAreas.size(), 7u);
    // The order is relied on: tests take the east meadow as m_lKeep[1].
    for (const char* name : {"meadow_west", "meadow_east"})
    {
      m_lKeep.push_back(GetLevelResource(m_pResources.get(), name, true));
      ASSERT_EQ(m_lKeep.back()->GetLoadState(), kResourceLoaded) << name;
      // The meadows load after the map and must have found it, since streaming and hand-overs work
      // from the map's areas.
      ASSERT_EQ(m_lKeep.back()->m_spMapLevel, m_spMap) << name;
    }
  }

  // East of the east meadow, a meadow the map shows by its thumbnails only:
  // its level is loaded by hand, and it has no file.
  void AddFarMeadow()
  {
    // The east meadow is centred on map x 6000 and reaches 1500 px to each side, so this rectangle
    // starts exactly at its right edge, 7500, and is centred on 9000,5000.
    auto far = CTestMapArea::Make(*m_spMap, 10, "meadow_far", CIntRect{7500, 4500, 10500, 5500});
    far->m_bManualLoading = true;
    InstallMapArea(*m_spMap, far);
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::unique_ptr<CKestrune_ResourceHandler> m_pResources;
  // Holds the map for the whole test; the tests also use plain pointers to areas that belong to
  // it.
  std::shared_ptr<CLevel> m_spMap;
  // Owning references for levels that must outlive their place in the handler's lists. The
  // resource handler alone does not keep an unedited level alive, as the memory limit test shows.
  std::vector<std::shared_ptr<CLevel>> m_lKeep;
  int32_t m_iNextAreaId = 10;
};
// LoadLevel's waits are measured on the wall clock: these run alone.
class LevelHandlerRealTimeTest : public LevelHandlerTest
{
};
} // namespace

TEST_F(LevelHandlerTest, LoadingALevelStartsPlayWithTheBallAtTheDefaultSpawnerElseAtTheCentre)
{
  CopySampleLevels();
  struct
  {
    const char* level;
    // One level has a default spawner at -1200,300; the other is expected to fall back to its
    // centre, 0,0.
    CVector2 ball; // level pixels
  } cases[] = {{"meadow_west", CVector2{-1200.0f, 300.0f}}, {"meadow_east", CVector2{0.0f, 0.0f}}};
  // Both turns run on the same handler, so the second one also checks that a new level replaces
  // one already in play.
  for (const auto& c : cases)
  {
    Handler().LoadLevel(c.level, true, false);
    CLevel* level = State().m_spCurrentLevel.get();
    ASSERT_NE(level, nullptr) << c.level;
    EXPECT_EQ(level->m_sName, c.level);
    // The services hold a plain pointer beside the state's shared one; both must name the same
    // level.
    EXPECT_EQ(g_GameServices.m_pCurrentLevel, level);
    EXPECT_EQ(level->m_iActivityState, kLevelCurrent);
    EXPECT_TRUE(level->m_bEntered);
    EXPECT_EQ(Handler().m_spPendingLevel, nullptr);
    EXPECT_TRUE(Handler().m_bLevelLoadFrame);
    CObject_Ball* ball = MainBall(level);
    ASSERT_NE(ball, nullptr) << c.level;
    ASSERT_NE(ball->m_pBody, nullptr);
    EXPECT_NEAR(BodyPixels(*ball).x, c.ball.x, 0.01f) << c.level;
    EXPECT_NEAR(BodyPixels(*ball).y, c.ball.y, 0.01f) << c.level;
    // The level's camera bound took over: the start view has its zoom.
    ASSERT_EQ(State().m_Camera.m_lStack.size(), 1u) << c.level;
    // Exactly one camera entry is expected even on the second turn, so the previous level's bound
    // must have left the stack.
    CObject* bound = State().m_Camera.m_lStack[0].m_pObject;
    EXPECT_EQ(bound->m_pLevel, level);
    EXPECT_FLOAT_EQ(State().m_Camera.m_View.z, bound->GetCameraZoom());
    EXPECT_FLOAT_EQ(State().m_Camera.m_Follow.z, bound->GetCameraZoom());
    EXPECT_FALSE(State().m_Camera.m_bEditorActive);
  }
}

TEST_F(LevelHandlerTest, WithoutACameraObjectTheStartViewLooksAtTheBallAtTheDefaultZoom)
{
  PutLevel("open", R"({"type": "circle", "id": 1, "pos": "-300,100"}, {"type": "circle", "id": 2, "pos": "500,400"})");
  // Switched on beforehand, so the last check shows that loading a level turns the editor camera
  // off.
  State().m_Camera.m_bEditorActive = true;
  Handler().LoadLevel("open", true, false);
  CLevel* level = State().m_spCurrentLevel.get();
  ASSERT_NE(level, nullptr);
  CObject_Ball* ball = MainBall(level);
  ASSERT_NE(ball, nullptr);
  EXPECT_TRUE(State().m_Camera.m_lStack.empty());
  const CVector2 p = BodyPixels(*ball);
  const float width = static_cast<float>(g_GameServices.m_iDisplayWidth);
  const float height = static_cast<float>(g_GameServices.m_iDisplayHeight);
  // The default zoom scales with the display height: 800 pixels give 1.0, 1080 give 1.35.
  const float zoom = height * 0.00125f;
  EXPECT_FLOAT_EQ(State().m_Camera.m_View.z, zoom);
  // The view is the display's top left corner in zoomed pixels, so half the display is taken off
  // to centre the ball. With the ball at x 100, zoom 1.35 and width 1920 that is 135 - 960 = -825.
  EXPECT_FLOAT_EQ(State().m_Camera.m_View.x, p.x * zoom - width * 0.5f);
  EXPECT_FLOAT_EQ(State().m_Camera.m_View.y, p.y * zoom - height * 0.5f);
  EXPECT_EQ(State().m_Camera.m_Follow.x, State().m_Camera.m_View.x);
  EXPECT_FALSE(State().m_Camera.m_bEditorActive);
}

TEST_F(LevelHandlerRealTimeTest, ALevelStillLoadingAfterTwentyLooksIsCurrentWithoutPlayUntilActivated)
{
  PutLevel("slow", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "400,400"})");
  // With the loader held, the level cannot finish during LoadLevel, so the full waiting time is
  // used up.
  g_iEditorPauseControl = kEditorHold;
  const auto start = std::chrono::steady_clock::now();
  Handler().LoadLevel("slow", false, false);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound fits nineteen pauses of 10 ms between twenty looks. The upper bound is loose
  // to allow for a busy machine, yet still proves that LoadLevel gives up waiting.
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  std::shared_ptr<CLevel> level = State().m_spCurrentLevel;
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->m_sName, "slow");
  // The level is current and pending at once: current so that the game has a level to refer to,
  // pending because play has not started in it.
  EXPECT_EQ(Handler().m_spPendingLevel, level);
  EXPECT_NE(level->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(level->m_pMainBall, nullptr) << "no play before it has loaded";

  // The load finishes on the loader thread, but nothing activates the level until the call below.
  // It must be loaded by then, hence the wait.
  g_iEditorPauseControl = kEditorPauseOff;
  ASSERT_TRUE(WaitForLoadState(*level, kResourceLoaded));
  // What the update step does once the pending level has loaded.
  Handler().ActivateLevel();
  EXPECT_EQ(level->m_iActivityState, kLevelCurrent);
  EXPECT_NE(level->m_pMainBall, nullptr);
  EXPECT_EQ(Handler().m_spPendingLevel, nullptr);
}

TEST_F(LevelHandlerRealTimeTest, ALevelThatLoadsWhileLoadLevelLooksIsActivatedAtTheNextLook)
{
  PutLevel("quick", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "400,400"})");
  // The load finishes 40 ms into the looks.
  g_iEditorPauseControl = kEditorHold;
  // LoadLevel blocks this thread, so a second one has to end the hold.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    g_iEditorPauseControl = kEditorPauseOff;
  });
  const auto start = std::chrono::steady_clock::now();
  Handler().LoadLevel("quick", false, false);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a
  // std::thread that is still joinable ends the program.
  release.join();
  EXPECT_GE(waited, std::chrono::milliseconds(40));
  // Staying below the 190 ms of a full wait shows that LoadLevel stops looking once the level has
  // loaded.
  EXPECT_LT(waited, std::chrono::milliseconds(190));
  ASSERT_NE(State().m_spCurrentLevel, nullptr);
  EXPECT_EQ(State().m_spCurrentLevel->m_iActivityState, kLevelCurrent);
  EXPECT_EQ(Handler().m_spPendingLevel, nullptr);
}

TEST_F(LevelHandlerTest, ReloadingAllRebuildsEveryRegisteredLevelAndLeavesTheCurrentOne)
{
  CopySampleLevels();
  Handler().LoadLevel("meadow_west", true, false);
  std::shared_ptr<CLevel> west = State().m_spCurrentLevel;
  ASSERT_NE(west, nullptr);
  // Loaded and kept here, so that the reload finds a registered level to rebuild, and so that the
  // same object can be compared afterwards.
  std::shared_ptr<CLevel> east = GetLevelResource(m_pResources.get(), "meadow_east", true);
  // A run-time change that a rebuild undoes.
  west->m_lObjects[3]->m_iX += 500;
  // The moved value is what the last checks expect: a reload sets the level up again around the
  // same objects and leaves m_iX as it stands.
  const int32_t movedX = west->m_lObjects[3]->m_iX;
  ASSERT_NE(west->m_pMainBall, nullptr);

  // The third argument asks for the rebuild. The level moved to becomes current, while the one
  // left falls back to the set-up state with a world but no ball.
  Handler().LoadLevel("meadow_east", true, true);
  EXPECT_EQ(State().m_spCurrentLevel, east);
  EXPECT_EQ(east->m_iActivityState, kLevelCurrent);
  EXPECT_EQ(west->m_iActivityState, kLevelSetUp) << "rebuilt, not started";
  EXPECT_EQ(west->m_pMainBall, nullptr) << "left: its ball went";
  EXPECT_EQ(west->m_lObjects[3]->m_iX, movedX) << "the objects stay; their run-time state is rebuilt";
  EXPECT_NE(west->m_pWorld, nullptr);
}

TEST_F(LevelHandlerTest, StreamingRequestsTheMapsLevelsWithin2000PixelsOfTheView)
{
  ASSERT_NO_FATAL_FAILURE(MakeHubWorld());
  // The gaps bracket the limit: 1999 is requested and 2000 is not, so the comparison is strict.
  // "hub" is the current level, and its own area overlaps the view, so it is listed too.
  AddArea("gap1500", 1500);
  AddArea("gap1999", 1999);
  AddArea("gap2000", 2000);
  AddArea("gap2500", 2500);
  // Near enough to be requested, so its absence can come only from the manual switch.
  AddArea("manual", 1500)->m_bManualLoading = true;
  // An area without a level name must be skipped even though it is the nearest one.
  AddArea("", 100, false);
  Handler().UpdateLevelStreaming();
  EXPECT_EQ(Names(Handler().m_lNearbyLevels), "gap1500 gap1999 hub");
  for (const CLevelHandler::CLevelEntry& entry : Handler().m_lNearbyLevels)
    EXPECT_EQ(entry.m_spLevel->m_pOwner, m_pResources.get()) << entry.m_spLevel->m_sName;

  // Each area is asked for once, however often the pass runs.
  Handler().UpdateLevelStreaming();
  EXPECT_EQ(Handler().m_lNearbyLevels.size(), 3u);
  // The manual one only on request, and then as a precached level.
  Handler().PrecacheLevel("manual");
  EXPECT_EQ(Names(Handler().m_lNearbyLevels), "gap1500 gap1999 hub manual");
  // A newly requested entry is appended, so the last one is the precached level.
  EXPECT_TRUE(Handler().m_lNearbyLevels.back().m_spLevel->m_bPrecache);
}

TEST_F(LevelHandlerTest, AFarMeadowLoadsOnlyByHandThoughItsRectangleIsNearTheView)
{
  // The map_area kind itself reads the switch from the level file.
  PutLevel("farmap", R"({"type": "levelinfo", "id": 1, "leveltype": "map"},
                        {"type": "map_area", "id": 3, "pos": "6000,5000", "level": "meadow_east"},
                        {"type": "map_area", "id": 4, "pos": "9000,5000", "level": "meadow_far", "manual_loading": 1})");
  {
    // Scoped so that this map is let go before the sample world's map, which has a "meadow_east"
    // as well, is loaded.
    std::shared_ptr<CLevel> map = GetLevelResource(m_pResources.get(), "farmap", true);
    ASSERT_EQ(map->GetLoadState(), kResourceLoaded);
    CObject* far = map->FindMapAreaByName("meadow_far");
    ASSERT_NE(far, nullptr);
    EXPECT_NE(dynamic_cast<CObject_Map_Area*>(far), nullptr);
    const CMapAreaFields fields = ReadMapAreaFields(*far);
    EXPECT_EQ(fields.m_sLevel, "meadow_far");
    EXPECT_TRUE(fields.m_bManualLoading);
    CObject* east = map->FindMapAreaByName("meadow_east");
    ASSERT_NE(east, nullptr);
    EXPECT_FALSE(ReadMapAreaFields(*east).m_bManualLoading);
  }

  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  AddFarMeadow();
  Handler().LoadLevel("meadow_east", true, false);
  ASSERT_NE(State().m_spCurrentLevel, nullptr);
  ASSERT_EQ(State().m_spCurrentLevel->m_sName, "meadow_east");
  // East's middle: both neighbours' rectangles are 860 px from the view.
  Handler().m_ViewRect = CIntRect{-640, -360, 640, 360};
  Handler().UpdateLevelStreaming();
  // The second pass shows that the far meadow is not picked up late and that nothing is listed
  // twice.
  Handler().UpdateLevelStreaming();
  EXPECT_EQ(Names(Handler().m_lNearbyLevels), "meadow_east meadow_west");
  Handler().PrecacheLevel("meadow_far");
  EXPECT_EQ(Names(Handler().m_lNearbyLevels), "meadow_east meadow_far meadow_west");
}

TEST_F(LevelHandlerTest, QueuedLevelsThatFallBehind2000PixelsAreDroppedUnlessPrecachedOrLoaded)
{
  ASSERT_NO_FATAL_FAILURE(MakeHubWorld());
  AddArea("loaded", 1500);
  // Loaded before the hold: a request that waits for its level would not come back while the
  // loader stands still.
  m_lKeep.push_back(GetLevelResource(m_pResources.get(), "loaded", true));
  AddArea("queued", 1500);
  AddArea("precached", 1500)->m_bManualLoading = true;
  ASSERT_NO_FATAL_FAILURE(HoldLoader());
  Handler().UpdateLevelStreaming();
  Handler().PrecacheLevel("precached");
  ASSERT_EQ(Names(Handler().m_lNearbyLevels), "hub loaded precached queued");
  for (const CLevelHandler::CLevelEntry& entry : Handler().m_lNearbyLevels)
  {
    // Both must still be queued when the view moves, otherwise the test would not tell a dropped
    // queued level from a loaded or precached one that is kept.
    if (entry.m_spLevel->m_sName == "queued" || entry.m_spLevel->m_sName == "precached")
    {
      ASSERT_EQ(entry.m_spLevel->GetLoadState(), kResourceQueued);
    }
  }

  // The view moves 600 px away: the three are 2100 px off.
  Handler().m_ViewRect = CIntRect{-1100, -300, -100, 300};
  // The three levels have the same distance, so what decides is their state: "queued" goes,
  // "loaded" stays because it is done, "precached" because it was asked for by name.
  Handler().UpdateLevelStreaming();
  EXPECT_EQ(Names(Handler().m_lNearbyLevels), "hub loaded precached");
  // The loader takes the nearest first: priorities are the squared gaps.
  for (const CLevelHandler::CLevelEntry& entry : Handler().m_lNearbyLevels)
  {
    if (entry.m_spLevel->m_sName != "hub")
    {
      // The view's right edge is at -100 and the areas start at 2000, so the gap is 2100 and the
      // priority 4410000. "hub" is left out because its area lies at another distance.
      EXPECT_EQ(entry.m_spLevel->GetPriority(), 2100 * 2100) << entry.m_spLevel->m_sName;
    }
  }
}

TEST_F(LevelHandlerTest, EnteredLevelsFarAwayAreResetOnceAndFartherOnesDropped)
{
  ASSERT_NO_FATAL_FAILURE(MakeHubWorld());
  struct Row
  {
    const char* name;
    int32_t gap;
    bool entered;
    bool slugLevel; // a slug of the level rides the ball
    bool reset;
    bool kept;
  };
  // The gaps bracket two limits: a level is reset between 3900 and 4100 px and dropped between
  // 7900 and 8100 px. Beyond the first limit, only a level that was entered and has no slug on the
  // ball is reset, so "far_fresh" and "far_slug" stay untouched.
  const Row rows[] = {
    {"near_entered", 3900, true, false, false, true}, {"far_entered", 4100, true, false, true, true},
    {"far_fresh", 4100, false, false, false, true},   {"far_slug", 4100, true, true, false, true},
    {"edge", 7900, false, false, false, true},        {"gone", 8100, false, false, false, false},
  };
  for (const Row& row : rows)
  {
    AddArea(row.name, row.gap);
    std::shared_ptr<CLevel> level = GetLevelResource(m_pResources.get(), row.name, true);
    ASSERT_EQ(level->GetLoadState(), kResourceLoaded);
    // Started and then activated, so each level is in the active state that the pass is expected
    // to leave alone.
    level->Start();
    level->Activate();
    level->m_bEntered = row.entered;
    if (row.slugLevel)
    {
      GetSlugSlots()[0].m_spSlug = std::make_shared<CObject_Critter_Slug>();
      // The slug needs no body or fixtures here; the level it points to is what ties "far_slug" to
      // the ball.
      GetSlugSlots()[0].m_spSlug->m_pLevel = level.get();
    }
    Handler().AddLoadedLevel(level);
    Handler().AddLoadedLevel(level); // once only
    // Keeps even the dropped level alive, so that its flags can be read after the pass.
    m_lKeep.push_back(level);
  }
  // The rows alone are listed at this point, because "hub" joins the list only in the streaming
  // pass.
  ASSERT_EQ(Handler().m_lNearbyLevels.size(), std::size(rows));
  Handler().UpdateLevelStreaming();
  // A copy of the log, so the rows are checked against the first pass alone.
  const std::string log = LogTail();
  for (size_t i = 0; i < std::size(rows); ++i)
  {
    const Row& row = rows[i];
    CLevel& level = *m_lKeep[i];
    EXPECT_EQ(CountOccurrences(log, std::string("'") + row.name + "' reset, "), row.reset ? 1 : 0) << row.name;
    // A reset clears the entered flag, which is also what keeps the next pass from resetting the
    // same level again.
    EXPECT_EQ(level.m_bEntered, row.entered && !row.reset) << row.name;
    EXPECT_EQ(level.m_iActivityState, kLevelActive) << row.name;
    const bool kept = std::any_of(Handler().m_lNearbyLevels.begin(), Handler().m_lNearbyLevels.end(),
                                  [&](const CLevelHandler::CLevelEntry& entry) { return entry.m_spLevel.get() == &level; });
    EXPECT_EQ(kept, row.kept) << row.name;
  }
  // A reset level is not reset again.
  LogTailClear();
  Handler().UpdateLevelStreaming();
  EXPECT_EQ(CountOccurrences(LogTail(), " reset, "), 0) << LogTail();
  EXPECT_EQ(State().m_spCurrentLevel->m_iActivityState, kLevelCurrent);
}

namespace
{
// Image memory that goes with the levels alive: 2000 MiB and 150 MiB each.
std::vector<std::weak_ptr<CLevel>> s_lCountedLevels;
int64_t CountedMemory()
{
  int64_t memory = 2000 * kMiB;
  for (const std::weak_ptr<CLevel>& level : s_lCountedLevels)
    memory += level.expired() ? 0 : 150 * kMiB;
  return memory;
}
// Does not depend on the levels, so freeing them never brings the figure down and the pass has to
// end when its list is empty.
int64_t FiveGiB() { return 5 * 1024 * kMiB; }
} // namespace

TEST_F(LevelHandlerTest, AboveTheMemoryLimitTheFarthestNearbyLevelsAreFreedUntilBelowIt)
{
  ASSERT_NO_FATAL_FAILURE(MakeHubWorld());
  // The list outlives a test run, so entries from an earlier repetition are removed first.
  s_lCountedLevels.clear();
  // The gaps rise with the order, so "third" is the farthest and is expected to go first.
  for (const auto& [name, gap] : {std::pair{"first", 300}, std::pair{"second", 900}, std::pair{"third", 1500}})
  {
    AddArea(name, gap);
    std::shared_ptr<CLevel> level = GetLevelResource(m_pResources.get(), name, true);
    s_lCountedLevels.push_back(level);
    // The nearby list alone keeps it.
    Handler().AddLoadedLevel(level);
  }
  Handler().m_pfnImageMemory = &CountedMemory;
  // The figure starts at 2000 + 3 * 150 = 2450 MiB. Without "third" it is 2300, still too much;
  // without "second" it is 2150, where freeing stops.
  Handler().UpdateLevelStreaming(); // 2450 MiB: third and second go, 2150 MiB stays
  EXPECT_EQ(Names(Handler().m_lNearbyLevels), "first hub");
  EXPECT_TRUE(s_lCountedLevels[1].expired());
  EXPECT_TRUE(s_lCountedLevels[2].expired());
  // Two buffers, because both formatted figures are used in the same expression.
  char before[256];
  char after[256];
  const std::string line = std::string("Hit memory limit, freeing nearby levels ") + FormatByteSize(before, 2450 * kMiB) +
                           " -> " + FormatByteSize(after, 2150 * kMiB);
  EXPECT_EQ(CountOccurrences(LogTail(), line), 1) << LogTail();

  // Above 4 GiB the figures do not wrap; when the list runs empty first the
  // pass ends with the figures as they are.
  Handler().m_pfnImageMemory = &FiveGiB;
  LogTailClear();
  Handler().UpdateLevelStreaming();
  // "hub" leaves the list as well, although it is the current level; the state still holds it.
  EXPECT_TRUE(Handler().m_lNearbyLevels.empty());
  EXPECT_EQ(CountOccurrences(LogTail(), "Hit memory limit, freeing nearby levels 5 GB -> 5 GB"), 1) << LogTail();
  s_lCountedLevels.clear();
}

TEST_F(LevelHandlerTest, ImageMemoryAddsBothCountersIn64Bits)
{
  const int32_t textures = g_Renderer.m_iTextureBytes;
  // 0x7FFFFFF0 is 15 below the largest signed 32-bit value, so with 16 or more bytes of image
  // pixels a 32-bit sum would wrap.
  g_Renderer.m_iTextureBytes = 0x7FFFFFF0;
  const int64_t pixels = ImageLiveBytes();
  EXPECT_EQ(CLevelHandler::GetImageMemoryInUse(), pixels + 0x7FFFFFF0);
  // The renderer is a global, so the counter is put back. The check above is an EXPECT, which does
  // not leave the test before this line.
  g_Renderer.m_iTextureBytes = textures;
}

TEST_F(LevelHandlerTest, StreamingStandsStillWhereTheGameAsksItTo)
{
  ASSERT_NO_FATAL_FAILURE(MakeHubWorld());
  AddArea("near", 500);
  // A cannon ride or the pause stops requests altogether, while locked controls still let them
  // through.
  struct
  {
    bool cannon, paused, locked;
    const char* requested;
  } cases[] = {
    {false, false, false, "hub near"}, {true, false, false, ""}, {false, true, false, ""}, {false, false, true, "hub near"}};
  for (const auto& c : cases)
  {
    // Emptied for each case, so that a level requested in an earlier one does not count.
    Handler().m_lNearbyLevels.clear();
    State().m_bCannonRide = c.cannon;
    Handler().m_bStreamingPaused = c.paused;
    State().m_bControlsLocked = c.locked;
    Handler().UpdateLevelStreaming();
    EXPECT_EQ(Names(Handler().m_lNearbyLevels), c.requested) << c.cannon << c.paused << c.locked;
  }
  // Locked controls keep even far levels; a reset of the handler clears the pause.
  Handler().m_ViewRect = CIntRect{-20000, -300, -19000, 300};
  Handler().UpdateLevelStreaming();
  EXPECT_EQ(Names(Handler().m_lNearbyLevels), "hub near");
  Handler().m_bStreamingPaused = true;
  Handler().Reset();
  EXPECT_FALSE(Handler().m_bStreamingPaused);
  EXPECT_EQ(Handler().m_lNearbyLevels.size(), 2u) << "the nearby list stays";
}

TEST_F(LevelHandlerTest, StreamingWithoutACurrentLevelOrWithoutAMapKeepsNothing)
{
  // Without a current level the pass reports and returns before it touches the lists, so this
  // entry survives.
  Handler().m_lHeldLevels.push_back(std::make_shared<CLevel>());
  Handler().UpdateLevelStreaming();
  // The logged location is matched as text, number included, so a change to what is logged there
  // has to be carried over here.
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Kestrune_LevelHandler:198"), 1) << LogTail();
  EXPECT_EQ(Handler().m_lHeldLevels.size(), 1u);

  PutLevel("lonely", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "400,400"})");
  Handler().LoadLevel("lonely", true, false);
  // This time there is a current level, but one without a map. Nothing can be near it, so both
  // lists are emptied rather than left as they were.
  Handler().m_lHeldLevels.push_back(std::make_shared<CLevel>());
  Handler().m_lNearbyLevels.push_back(CLevelHandler::CLevelEntry{std::make_shared<CLevel>(), nullptr});
  Handler().UpdateLevelStreaming();
  EXPECT_TRUE(Handler().m_lHeldLevels.empty());
  EXPECT_TRUE(Handler().m_lNearbyLevels.empty());
  Handler().PrecacheLevel("anything");
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Kestrune_LevelHandler:406"), 1) << LogTail();
}

TEST_F(LevelHandlerTest, PrecachingANameThatIsNotOnTheMapIsReported)
{
  ASSERT_NO_FATAL_FAILURE(MakeHubWorld());
  Handler().PrecacheLevel("atlantis");
  EXPECT_EQ(CountOccurrences(LogTail(), "Tried to precache level 'atlantis' that does not exist on map"), 1)
      << LogTail();
  // The report is the whole effect: no entry is made for the unknown name. The list is empty
  // because the streaming pass has not run yet.
  EXPECT_TRUE(Handler().m_lNearbyLevels.empty());
}

TEST_F(LevelHandlerTest, BeelinesPrecacheTheLevelsAroundTheirPointsOfAMatchingStyle)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  AddFarMeadow();
  // One jungle beeline, near the east meadow's far end (the start row's
  // own are left out: their levels are not in this folder).
  for (CObject* area : m_spMap->m_lMapAreas)
    if (auto* test = dynamic_cast<CObject_Map_Area*>(area))
      test->m_lBeelines.clear();
  auto* east = dynamic_cast<CObject_Map_Area*>(m_spMap->FindMapAreaByName("meadow_east"));
  ASSERT_NE(east, nullptr);
  east->m_lBeelines.push_back(CMapBeelineEntry{1200, 0, 0, 1, 0});
  Handler().LoadLevel("meadow_west", true, false);
  // The mask is compared by bits: 1 and 3 share the lowest bit and reach the beeline, 2 does not.
  struct
  {
    uint32_t mask;
    const char* targets;
  } cases[] = {{1, "meadow_east meadow_far"}, {3, "meadow_east meadow_far"}, {2, ""}};
  // The far meadow's rectangle reaches into the landing view around east's
  // beeline point: a cannon's landing is precached even where the area is
  // loaded only by hand.
  for (const auto& c : cases)
  {
    Handler().PrecacheBeelines(c.mask);
    // The targets have a list of their own, apart from the nearby levels. The last case expects it
    // empty after two that filled it, so each call builds it anew.
    EXPECT_EQ(Names(Handler().m_lTargetLevels), c.targets) << c.mask;
  }
}

TEST_F(LevelHandlerTest, TheBallHandedOverKeepsItsMotionAndTrailInTheNeighboursPixels)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  Handler().LoadLevel("meadow_west", true, false);
  std::shared_ptr<CLevel> west = State().m_spCurrentLevel;
  std::shared_ptr<CLevel> east = m_lKeep[1];
  CObject_Ball* ball = MainBall(west.get());
  ASSERT_NE(ball, nullptr);
  // Both coordinates are exact in binary floating point. The ball is just past west's right edge,
  // so in east's pixels it arrives just inside the left one.
  ball->m_pBody->SetTransform(b2Vec2(15.0625f, 1.0625f), 0.75f);
  ball->m_pBody->SetLinearVelocity(b2Vec2(6.4f, -1.3f));
  ball->m_pBody->SetAngularVelocity(7.7f);
  for (int i = 0; i < 30; ++i)
    ball->m_Trail.Add(CVector2{1400.0f + static_cast<float>(i) * 3.0f, 100.0f}, 1500 + i);
  // Copies taken before the hand-over, because west's ball is gone afterwards.
  const CBallTrail trail = ball->m_Trail;
  const CBodyState before = GetBodyState(ball->m_pBody);
  const b2Vec2 velocity = ball->m_pBody->GetLinearVelocity();
  State().m_SaveState.m_lTrailPoints = {CIntPair{4000, 5100}};
  State().m_Camera.m_Follow = CVector3{100.0f, 40.0f, 0.5f};
  State().m_Camera.m_View = CVector3{120.0f, 60.0f, 0.5f};

  // The game step's move at the map area: east lies 3000 px to the right.
  Handler().GetLevel("meadow_east", CIntPair{3000, 0}, ball);

  EXPECT_EQ(State().m_spCurrentLevel, east);
  EXPECT_EQ(east->m_iActivityState, kLevelCurrent);
  EXPECT_EQ(west->m_iActivityState, kLevelActive) << "left";
  EXPECT_EQ(west->m_pMainBall, nullptr);
  CObject_Ball* arrived = MainBall(east.get());
  ASSERT_NE(arrived, nullptr);
  ASSERT_NE(arrived->m_pBody, nullptr);
  const CBodyState after = GetBodyState(arrived->m_pBody);
  // x gets a tolerance because the offset is applied in floating point. y and the velocities are
  // not shifted and must match exactly.
  EXPECT_NEAR(after.m_Position.x, before.m_Position.x - 3000.0f, 1e-3f);
  EXPECT_EQ(after.m_Position.y, before.m_Position.y);
  EXPECT_EQ(arrived->m_pBody->GetLinearVelocity(), velocity) << "bit for bit";
  EXPECT_EQ(after.m_fAngle, before.m_fAngle);
  EXPECT_EQ(after.m_fAngularVelocity, before.m_fAngularVelocity);
  EXPECT_EQ(after.m_uCategoryBits, before.m_uCategoryBits);
  EXPECT_EQ(after.m_uMaskBits, before.m_uMaskBits);
  for (int i = 0; i < CBallTrail::kLength; ++i)
  {
    EXPECT_EQ(arrived->m_Trail.m_aPositions[i].x, trail.m_aPositions[i].x - 3000.0f) << i;
    EXPECT_EQ(arrived->m_Trail.m_aPositions[i].y, trail.m_aPositions[i].y) << i;
    EXPECT_EQ(arrived->m_Trail.m_aiSpeeds[i], trail.m_aiSpeeds[i]) << i;
  }
  EXPECT_EQ(arrived->m_Trail.m_iIndex, trail.m_iIndex);
  // The trail points are world-map pixels, the same in both levels.
  ASSERT_EQ(State().m_SaveState.m_lTrailPoints.size(), 1u);
  EXPECT_EQ(State().m_SaveState.m_lTrailPoints[0].x, 4000);
  // The views are zoomed pixels: they move by zoom x -3000.
  EXPECT_FLOAT_EQ(State().m_Camera.m_Follow.x, 100.0f - 1500.0f);
  EXPECT_FLOAT_EQ(State().m_Camera.m_View.x, 120.0f - 1500.0f);
  EXPECT_FLOAT_EQ(State().m_Camera.m_View.y, 60.0f);
  EXPECT_EQ(Handler().m_spPendingLevel, nullptr);
  EXPECT_FALSE(Handler().m_bTransfer);
  // East's camera bound holds the ball: it took over the camera.
  ASSERT_FALSE(State().m_Camera.m_lStack.empty());
  EXPECT_EQ(State().m_Camera.m_lStack.back().m_pObject->m_pLevel, east.get());
}

TEST_F(LevelHandlerTest, TheEditorCameraMovesWithTheHandOverOnlyWhileActive)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  g_GameServices.m_bEditorEnabled = true;
  Handler().LoadLevel("meadow_west", true, false);
  // The first turn goes east with the editor camera off, the second comes back with it on, so the
  // second also covers a negative offset.
  for (bool active : {false, true})
  {
    // A plain pointer is enough to compare with later: the level it names is held in m_lKeep.
    CLevel* from = State().m_spCurrentLevel.get();
    const bool toEast = from->m_sName == "meadow_west";
    State().m_Camera.m_EditorView = CVector3{10.0f, 20.0f, 2.0f};
    State().m_Camera.m_bEditorActive = active;
    Handler().GetLevel(toEast ? "meadow_east" : "meadow_west", CIntPair{toEast ? 3000 : -3000, 0}, from->m_pMainBall);
    ASSERT_NE(State().m_spCurrentLevel.get(), from);
    // The zoom is 2, so 3000 px are 6000 zoomed pixels. Coming back with the camera active gives
    // 10 + 6000 = 6010; inactive, the view stays at 10.
    EXPECT_FLOAT_EQ(State().m_Camera.m_EditorView.x, active ? 10.0f - (toEast ? 6000.0f : -6000.0f) : 10.0f);
  }
}

// The editor's view centre is taken in the new level's pixels at the hand
// over, so its background does not scroll by the level offset.
TEST_F(LevelHandlerTest, TheHandOverSetsTheEditorsViewCentreInTheNewLevel)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  g_GameServices.m_bEditorEnabled = true;
  CEdit edit;
  g_GameServices.m_pEdit = &edit;
  // A fixed display size makes half the display exactly 500 by 300, the numbers used in the checks
  // below.
  g_GameServices.m_iDisplayWidth = 1000;
  g_GameServices.m_iDisplayHeight = 600;
  Handler().LoadLevel("meadow_west", true, false);
  CLevel* from = State().m_spCurrentLevel.get();
  State().m_Camera.m_EditorView = CVector3{10.0f, 20.0f, 2.0f};
  State().m_Camera.m_bEditorActive = true;
  // Gives the editor a centre in the old level's pixels, (500 + 10) / 2 = 255, so that a hand-over
  // which did not update it would be noticed.
  edit.SetViewCentre(State().m_Camera.m_EditorView);
  Handler().GetLevel("meadow_east", CIntPair{3000, 0}, from->m_pMainBall);
  ASSERT_NE(State().m_spCurrentLevel.get(), from);
  CVector3 view{0.0f, 0.0f, 1.0f};
  State().m_Camera.GetView(view, true);
  EXPECT_FLOAT_EQ(edit.m_fBackgroundX, (500.0f + view.x) / view.z);
  EXPECT_FLOAT_EQ(edit.m_fBackgroundY, (300.0f + view.y) / view.z);
  // Worked out without the camera: 255 - 3000 = -2745.
  EXPECT_FLOAT_EQ(edit.m_fBackgroundX, (500.0f + 10.0f) / 2.0f - 3000.0f) << "the old centre moved by the offset";
  // The editor object is local to this test, so the global pointer is cleared before it goes out
  // of scope.
  g_GameServices.m_pEdit = nullptr;
}

TEST_F(LevelHandlerTest, TheBallRollingOutOfTheLevelArrivesInItsNeighbourThroughTheGameStep)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  Handler().LoadLevel("meadow_west", true, false);
  std::shared_ptr<CLevel> west = State().m_spCurrentLevel;
  CObject_Ball* ball = MainBall(west.get());
  ASSERT_NE(ball, nullptr);
  // Just inside west's right edge, rolling right.
  ball->m_pBody->SetTransform(b2Vec2(14.98f, 0.0f), 0.0f);
  ball->m_pBody->SetLinearVelocity(b2Vec2(9.0f, 0.0f));
  // Stops at the first step that changes the level, so the ball is measured right after it
  // arrives. The limit keeps the test from running on if the hand-over never comes.
  for (int tick = 0; tick < 10 && State().m_spCurrentLevel == west; ++tick)
  {
    // Set again before each step, so the camera's own movement does not influence the result.
    State().m_Camera.m_View = CVector3{0.0f, 0.0f, 0.9f};
    State().Step();
  }
  ASSERT_NE(State().m_spCurrentLevel, west);
  EXPECT_EQ(State().m_spCurrentLevel->m_sName, "meadow_east");
  CObject_Ball* arrived = MainBall(State().m_spCurrentLevel.get());
  ASSERT_NE(arrived, nullptr);
  const CVector2 at = BodyPixels(*arrived);
  EXPECT_GT(at.x, -1500.0f - 1.0f) << "just inside east's left edge";
  EXPECT_LT(at.x, -1480.0f);
  EXPECT_GT(arrived->m_pBody->GetLinearVelocity().x, 8.0f) << "still rolling right";
  // The step hands the ball over by way of a move request. It is still in the list afterwards and
  // carries the offset between the two levels.
  ASSERT_EQ(Handler().m_lMoveRequests.size(), 1u);
  EXPECT_EQ(Handler().m_lMoveRequests[0].m_Offset.x, 3000);
}

// A neighbour whose file is broken is a wall, not a hole: whether it had
// failed before the ball reached the edge or was still loading when the
// ball rolled over it (the hand-over is then given up when it fails), the
// ball ends up back inside the level it was in, rolling away from the
// edge, and that level stays current.
TEST_F(LevelHandlerTest, ABallRollingIntoANeighbourThatFailedToLoadStaysInItsLevel)
{
  for (const bool stillLoading : {false, true})
  {
    SCOPED_TRACE(stillLoading ? "still loading at the edge" : "failed before");
    // Copied afresh on each turn, because the turn before cut the east meadow's file short.
    CopySampleLevels();
    // The east meadow cut short half way.
    const std::string east = "data/levels/meadow_east/level.json";
    const std::string text = CTestWorkingDir::Get(east);
    // Half of the text leaves the JSON unclosed, so the level fails when it is parsed.
    CTestWorkingDir::Put(east, text.substr(0, text.size() / 2));
    m_spMap = LoadSampleWorldMap(*m_pResources);
    ASSERT_EQ(m_spMap->GetLoadState(), kResourceLoaded);
    Handler().LoadLevel("meadow_west", true, false);
    std::shared_ptr<CLevel> west = State().m_spCurrentLevel;
    ASSERT_NE(west, nullptr);
    ASSERT_EQ(west->m_sName, "meadow_west");
    // Cleared before either way of loading east, so that the parse error can be counted at the
    // end.
    LogTailClear();
    std::shared_ptr<CLevel> broken;
    if (stillLoading)
    {
      ASSERT_NO_FATAL_FAILURE(HoldLoader());
      // Requested after the hold, so it is sure to be queued behind "blocker" when the ball
      // reaches the edge.
      broken = GetLevelResource(m_pResources.get(), "meadow_east", false);
      ASSERT_EQ(broken->GetLoadState(), kResourceQueued);
    }
    else
    {
      broken = GetLevelResource(m_pResources.get(), "meadow_east", true);
      ASSERT_EQ(broken->GetLoadState(), kResourceFailed);
    }
    CObject_Ball* ball = MainBall(west.get());
    ASSERT_NE(ball, nullptr);
    ball->m_pBody->SetTransform(b2Vec2(14.98f, 0.0f), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(9.0f, 0.0f));
    for (int tick = 0; tick < 10; ++tick)
    {
      State().m_Camera.m_View = CVector3{0.0f, 0.0f, 0.9f};
      State().Step();
      // In the loading case the steps stop once the hand-over is waiting for east. In the other
      // case nothing becomes pending and the ten steps run through.
      if (Handler().m_spPendingLevel)
        break;
    }
    if (stillLoading)
    {
      ASSERT_EQ(Handler().m_spPendingLevel, broken) << "handed over while it loads";
      g_iEditorPauseControl = kEditorPauseOff;
      ASSERT_TRUE(WaitForLoadState(*broken, kResourceFailed));
      // Gives up the pending level and says so; the second call has nothing to drop and returns
      // false.
      EXPECT_TRUE(Handler().DropFailedPendingLevel());
      EXPECT_EQ(Handler().m_spPendingLevel, nullptr);
      EXPECT_FALSE(Handler().DropFailedPendingLevel()) << "nothing left to give up";
    }
    // Further steps leave the ball time to come back inside and show that no new hand-over begins.
    for (int tick = 0; tick < 30; ++tick)
    {
      State().m_Camera.m_View = CVector3{0.0f, 0.0f, 0.9f};
      State().Step();
    }
    EXPECT_EQ(Handler().m_spPendingLevel, nullptr);
    ASSERT_EQ(State().m_spCurrentLevel, west);
    // Compares pointers: a hand-over and return would have made another ball.
    ASSERT_EQ(MainBall(west.get()), ball) << "the same ball, never handed over";
    const CVector2 at = BodyPixels(*ball);
    EXPECT_LT(at.x, 1500.0f) << "inside west's right edge";
    EXPECT_GT(at.x, 1300.0f);
    EXPECT_LE(ball->m_pBody->GetLinearVelocity().x, 0.0f) << "turned back at the edge";
    // Logged once although the ball kept playing beside the broken level, so the load is not tried
    // again at every step.
    EXPECT_EQ(CountOccurrences(LogTail(), "data/levels/meadow_east/level.json: JSON parse error: "), 1) << LogTail();
    // The same order as in TearDown: first the handler and the state let go of the levels, then
    // the local and kept pointers, and the resource handler is replaced last. The new one knows
    // nothing of the failed load.
    Handler() = CLevelHandler();
    ResetGameStateForTest();
    west.reset();
    broken.reset();
    m_lKeep.clear();
    m_spMap.reset();
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    g_GameServices.m_pResourceHandler = m_pResources.get();
  }
}

TEST_F(LevelHandlerTest, ABallOnARailIsPutOnTheNearestNodesLinkAlongItsTravel)
{
  // Three rail nodes in a row; the middle one joins both links.
  PutLevel("rails", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "1000,1000"},
                       {"type": "rail_node", "id": 2, "pos": "-400,0"},
                       {"type": "rail_node", "id": 3, "pos": "0,0"},
                       {"type": "rail_node", "id": 4, "pos": "400,0"},
                       {"type": "rail_link", "id": 5, "node_l": 2, "node_r": 3},
                       {"type": "rail_link", "id": 6, "node_l": 3, "node_r": 4})");
  PutLevel("start", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "1000,1000"})");
  struct
  {
    float velocityX;
    int32_t link; // index of the link taken
    bool forward; // towards the link's first node
  } cases[] = {{300.0f, 1, false}, {-300.0f, 0, true}};
  // The ball arrives at 0.3 m, 0.2 m, close to the middle node, which both links share. The
  // direction of travel therefore decides: rightwards takes link 6 away from its first node,
  // leftwards link 5 towards its first node.
  for (const auto& c : cases)
  {
    Handler().LoadLevel("start", true, false);
    std::shared_ptr<CLevel> rails = GetLevelResource(m_pResources.get(), "rails", true);
    ASSERT_EQ(rails->GetLoadState(), kResourceLoaded);
    auto* middle = dynamic_cast<CObject_NodeBase*>(rails->FindById(3, false));
    ASSERT_NE(middle, nullptr);
    ASSERT_EQ(middle->m_lLinks.size(), 2u);
    CObject* left = rails->FindById(5, false);
    CObject* right = rails->FindById(6, false);
    CObject_Ball* ball = MainBall(State().m_spCurrentLevel.get());
    ASSERT_NE(ball, nullptr);
    ball->m_pBody->SetTransform(b2Vec2(0.3f, 0.2f), 0.0f);
    // The factor 0.01 turns the table's pixels per second into metres per second, 300 into 3.
    ball->m_pBody->SetLinearVelocity(b2Vec2(c.velocityX * 0.01f, 0.0f));
    ball->m_bOnRail = 1;
    // Distinct values, so the checks below can tell that the rail record was carried over and not
    // filled in anew.
    ball->m_Rail = CBallRailRecord{900, 100, 400, 17};
    ball->m_iRailMaterial = 9;

    Handler().GetLevel("rails", CIntPair{0, 0}, ball);
    CObject_Ball* arrived = MainBall(rails.get());
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->m_pHolder, c.link == 0 ? left : right) << c.velocityX;
    EXPECT_TRUE(arrived->m_bOnRail);
    EXPECT_EQ(arrived->m_bRailDirection, c.forward ? 1 : 0) << c.velocityX;
    EXPECT_EQ(arrived->m_Rail.m_iMaxSpeed, 900);
    EXPECT_EQ(arrived->m_Rail.m_iDrawLayer, 17);
    EXPECT_EQ(arrived->m_iRailMaterial, 9);
    // The ride goes on along the link in the travel's direction.
    auto* link = dynamic_cast<CObject_RailLink*>(arrived->m_pHolder);
    ASSERT_NE(link, nullptr);
    link->UpdateCapturedBall(*arrived);
    EXPECT_EQ(arrived->m_pHolder, link);
    // The product is positive only if the ball moves in the direction it came with, so one check
    // serves both cases.
    EXPECT_GT(arrived->m_pBody->GetLinearVelocity().x * c.velocityX, 0.0f) << c.velocityX;
    // The holder is a plain pointer to an object of this level, so it is taken off before the next
    // turn loads another one.
    arrived->m_pHolder = nullptr;
  }
}

// A riding ball that arrives where no rail node with a link is near is let
// go: it does not keep the riding mask that meets almost nothing.
TEST_F(LevelHandlerTest, ABallOnARailArrivingWhereNoRailGoesOnIsFree)
{
  // Two ways for a rail to end: no node in the level, or a node near the ball that has no link.
  PutLevel("norail", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "1000,1000"})");
  PutLevel("bare", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "1000,1000"},
                      {"type": "rail_node", "id": 2, "pos": "0,0"})");
  PutLevel("start", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "1000,1000"})");
  // The main circle is the last fixture made.
  auto mainMask = [](const CObject_Ball& ball) {
    const b2Fixture* main = ball.m_pBody->GetFixtureList();
    // Box2D puts a new fixture at the head of a body's list, so the walk to the tail ends at the
    // one made first. The body must have at least one fixture.
    while (main->GetNext())
      main = main->GetNext();
    return main->GetFilterData().maskBits;
  };
  for (const char* name : {"norail", "bare"})
  {
    SCOPED_TRACE(name);
    Handler().LoadLevel("start", true, false);
    std::shared_ptr<CLevel> next = GetLevelResource(m_pResources.get(), name, true);
    ASSERT_EQ(next->GetLoadState(), kResourceLoaded);
    CObject_Ball* ball = MainBall(State().m_spCurrentLevel.get());
    ASSERT_NE(ball, nullptr);
    ball->m_pBody->SetTransform(b2Vec2(0.3f, 0.2f), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
    ball->m_Rail = CBallRailRecord{900, 100, 400, 17};
    ball->Capture();
    // Makes sure the ball really carries the riding mask before the move; otherwise the free mask
    // at the end would prove nothing.
    ASSERT_EQ(mainMask(*ball), kBallMaskCaptured);

    Handler().GetLevel(name, CIntPair{0, 0}, ball);
    CObject_Ball* arrived = MainBall(next.get());
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->m_pHolder, nullptr);
    EXPECT_FALSE(arrived->m_bOnRail);
    EXPECT_EQ(mainMask(*arrived), kBallMask);
  }
}

TEST_F(LevelHandlerTest, UnloadingTheCurrentLevelForgetsItEverywhere)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  Handler().LoadLevel("meadow_west", true, false);
  // These references keep both levels alive through UnloadLevel, which is given a plain reference
  // and removes the handler's own pointers.
  std::shared_ptr<CLevel> west = State().m_spCurrentLevel;
  std::shared_ptr<CLevel> east = m_lKeep[1];
  Handler().m_ViewRect = CIntRect{-640, -360, 640, 360};
  Handler().UpdateLevelStreaming();
  ASSERT_EQ(Names(Handler().m_lNearbyLevels), "meadow_east meadow_west");
  // A camera entry of each level.
  State().m_Camera.m_lStack.clear();
  State().m_Camera.m_lStack.push_back(CCameraEntry{west, west->m_lObjects[1].get(), 0, 0, false});
  State().m_Camera.m_lStack.push_back(CCameraEntry{east, east->m_lObjects[1].get(), 0, 0, false});
  // East is listed twice, on both sides of west, so the removal has to find every entry and not
  // just the first.
  Handler().m_lHeldLevels = {east, west, east};

  // A level that is not current: its entries go, play goes on.
  Handler().UnloadLevel(*east);
  EXPECT_EQ(State().m_spCurrentLevel, west);
  EXPECT_EQ(Names(Handler().m_lNearbyLevels), "meadow_west");
  ASSERT_EQ(State().m_Camera.m_lStack.size(), 1u);
  EXPECT_EQ(State().m_Camera.m_lStack[0].m_spLevel, west);
  ASSERT_EQ(Handler().m_lHeldLevels.size(), 1u);
  EXPECT_EQ(Handler().m_lHeldLevels[0], west);

  // The current level: the game is left without one.
  Handler().UnloadLevel(*west);
  EXPECT_EQ(State().m_spCurrentLevel, nullptr);
  EXPECT_EQ(g_GameServices.m_pCurrentLevel, nullptr);
  EXPECT_TRUE(Handler().m_lNearbyLevels.empty());
  EXPECT_TRUE(State().m_Camera.m_lStack.empty());
  EXPECT_TRUE(Handler().m_lHeldLevels.empty());
  // The entry also points at an area that belongs to the map. Once the map goes that pointer would
  // dangle, so the entry must go even though its level stays.
  Handler().m_lNearbyLevels = {CLevelHandler::CLevelEntry{east, m_spMap->m_lMapAreas[1]}};

  // The world map going: the levels on it forget it, and the entries it placed go.
  Handler().UnloadLevel(*m_spMap);
  EXPECT_EQ(east->m_spMapLevel, nullptr);
  EXPECT_EQ(east->m_pMapArea, nullptr);
  EXPECT_TRUE(Handler().m_lNearbyLevels.empty());
}

TEST_F(LevelHandlerTest, UnloadingAllButTheCurrentLevelKeepsOnlyItsCameraEntries)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  Handler().LoadLevel("meadow_west", true, false);
  std::shared_ptr<CLevel> west = State().m_spCurrentLevel;
  std::shared_ptr<CLevel> east = m_lKeep[1];
  // East's entries stand before and after west's, so the removal is checked at both ends of the
  // stack.
  State().m_Camera.m_lStack = {CCameraEntry{east, east->m_lObjects[1].get(), 0, 0, false},
                               CCameraEntry{west, west->m_lObjects[1].get(), 0, 0, false},
                               CCameraEntry{east, east->m_lObjects[1].get(), 0, 0, false}};
  Handler().m_lHeldLevels = {east};
  Handler().m_lNearbyLevels = {CLevelHandler::CLevelEntry{east, m_spMap->m_lMapAreas[1]}};
  east->m_iModified = kLevelModifiedAway;
  Handler().UnloadAllExceptCurrent();
  ASSERT_EQ(State().m_Camera.m_lStack.size(), 1u);
  EXPECT_EQ(State().m_Camera.m_lStack[0].m_spLevel, west);
  EXPECT_TRUE(Handler().m_lHeldLevels.empty());
  EXPECT_TRUE(Handler().m_lNearbyLevels.empty());
  // The edited level stays loaded.
  const std::vector<std::shared_ptr<CLevel>>& kept = m_pResources->m_lModifiedLevels;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], east);
  // This list owns the edited level, so it is emptied here to keep the level from staying loaded
  // beyond the test.
  m_pResources->m_lModifiedLevels.clear();
}

TEST_F(LevelHandlerTest, TheLoadingPictureNumbersTheLevelsStillLoadingAtTheirAreas)
{
  ASSERT_TRUE(TestRendererUp());
  ASSERT_NO_FATAL_FAILURE(MakeHubWorld());
  AddArea("waiting", 200);
  AddArea("done", 900);
  // Loaded before the hold. It has an area too, so the picture must leave it out because it is
  // done, not because it has no place.
  m_lKeep.push_back(GetLevelResource(m_pResources.get(), "done", true));
  ASSERT_NO_FATAL_FAILURE(HoldLoader());
  Handler().UpdateLevelStreaming();
  ASSERT_EQ(Names(Handler().m_lNearbyLevels), "done hub waiting");

  CTestFont font;
  g_GameServices.m_pFrontEndFont = &font;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  std::vector<CImageD3D*> scratch;
  {
    // The lock covers the whole of the drawing, and the push and pop of the target are paired
    // inside it.
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    // The view is passed as a corner in zoomed pixels and a zoom, so a world point lands at world
    // * 0.5 - (100, 50).
    Handler().DrawLoadingInfo(context, 100.0f, 50.0f, 0.5f);
    PopRenderTarget();
  }
  ReleaseScratchImages(scratch);
  // The font is local, so the services must not keep pointing at it.
  g_GameServices.m_pFrontEndFont = nullptr;
  // "waiting" and "blocker" still load, but only "waiting" has an area: number 0,
  // at its box's corner plus (4, 0), world x 0.5 - (100, 50).
  ASSERT_EQ(font.m_lRuns.size(), 1u);
  EXPECT_EQ(font.m_lRuns[0].m_sText, "0");
  EXPECT_EQ(font.m_lRuns[0].m_uColour, 0xFFFFFFFFu);
  // The area starts at 500 + 200 = 700, which gives 350 - 100 + 4 = 254. The top edge gives -150 -
  // 50 = -200. Both lie outside the small target; the test font records the run all the same.
  EXPECT_FLOAT_EQ(font.m_lRuns[0].m_Position.x, 700.0f * 0.5f - 100.0f + 4.0f);
  EXPECT_FLOAT_EQ(font.m_lRuns[0].m_Position.y, -300.0f * 0.5f - 50.0f);
}

namespace
{
// A level whose load succeeds without building anything.
class CBareLevel : public CLevel_Kestrune
{
public:
  // Reports success without calling the base class, so the level counts as loaded but has had no
  // set-up.
  bool Load() override { return true; }
};
} // namespace

TEST_F(LevelHandlerTest, ALoadedLevelThatWasNeverSetUpStaysPending)
{
  PutLevel("home", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "400,400"})");
  Handler().LoadLevel("home", true, false);
  std::shared_ptr<CLevel> home = State().m_spCurrentLevel;
  ASSERT_NE(home, nullptr);
  auto bare = std::make_shared<CBareLevel>();
  // Registered under its name first, so the request by name below finds this object instead of
  // looking for a file.
  m_pResources->RegisterResource(bare.get(), kKindLevel, "bare", 0, true);
  ASSERT_EQ(bare->GetLoadState(), kResourceLoaded);
  LogTailClear();
  Handler().GetLevel("bare", CIntPair{0, 0}, home->m_pMainBall);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_LevelHandler.cpp:"), 1) << LogTail();
  EXPECT_EQ(State().m_spCurrentLevel, home);
  // The hand-over stops half way: the new level stays pending without a ball, while the old one
  // remains current and keeps playing.
  EXPECT_EQ(Handler().m_spPendingLevel.get(), bare.get());
  EXPECT_EQ(bare->m_pMainBall, nullptr);
  EXPECT_EQ(home->m_iActivityState, kLevelCurrent);
}

TEST_F(LevelHandlerTest, SlugsRidingTheBallMoveOntoTheHandedOverBallWithTheirExplosionsDue)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  Handler().LoadLevel("meadow_west", true, false);
  std::shared_ptr<CLevel> west = State().m_spCurrentLevel;
  std::shared_ptr<CLevel> east = m_lKeep[1];
  CObject_Ball* ball = MainBall(west.get());
  ASSERT_NE(ball, nullptr);
  // Just past west's right edge, as the game step would find it at a hand-over.
  ball->m_pBody->SetTransform(b2Vec2(15.05f, 0.0f), 0.0f);
  auto slug = std::make_shared<CObject_Critter_Slug>();
  slug->m_pLevel = west.get();
  GetSlugSlots()[0].m_spSlug = slug;
  // Puts the slug's fixtures on the ball's own body. They belong to west's world, so they cannot
  // move along and have to be made again on the new ball.
  slug->AttachToBall(*ball, 0.5f, 123456);
  ASSERT_NE(GetSlugSlots()[0].m_apFixtures[0], nullptr);
  ASSERT_EQ(GetSlugSlots()[0].m_apFixtures[0]->GetBody(), ball->m_pBody);

  Handler().GetLevel("meadow_east", CIntPair{3000, 0}, ball);
  CObject_Ball* arrived = MainBall(east.get());
  ASSERT_NE(arrived, nullptr);
  const CSlugOnBallSlot& slot = GetSlugSlots()[0];
  ASSERT_NE(slot.m_apFixtures[0], nullptr);
  ASSERT_NE(slot.m_apFixtures[1], nullptr);
  EXPECT_EQ(slot.m_apFixtures[0]->GetBody(), arrived->m_pBody);
  EXPECT_EQ(slot.m_apFixtures[1]->GetBody(), arrived->m_pBody);
  // The frame is taken over unchanged, so a hand-over neither delays nor restarts the explosion.
  EXPECT_EQ(slug->m_iExplodeFrame, 123456);
  EXPECT_FLOAT_EQ(slug->m_fAngleOnBall, 0.5f);
  // The level left had its object states stored.
  EXPECT_TRUE(State().m_SaveState.HasLevelState("meadow_west"));
}

TEST_F(LevelHandlerTest, ARequestFromACurrentLevelStartsTheOtherLoadedLevelsButNotThePendingOne)
{
  ASSERT_NO_FATAL_FAILURE(LoadSampleWorld());
  Handler().LoadLevel("meadow_west", true, false);
  std::shared_ptr<CLevel> east = m_lKeep[1];
  // Loaded and set up but not yet running, so the change to active can only come from the request
  // below.
  ASSERT_EQ(east->m_iActivityState, kLevelSetUp);
  PutLevel("later", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "400,400"})");
  ASSERT_NO_FATAL_FAILURE(HoldLoader());
  // Without a ball nothing is handed over: the call makes the level pending and returns it while
  // it is still queued.
  std::shared_ptr<CLevel> later = Handler().GetLevel("later", CIntPair{0, 0}, nullptr);
  EXPECT_EQ(Handler().m_spPendingLevel, later);
  EXPECT_EQ(east->m_iActivityState, kLevelActive) << "started and activated";
  EXPECT_EQ(State().m_spCurrentLevel->m_sName, "meadow_west");
  EXPECT_FALSE(Handler().m_bTransfer);
}

TEST_F(LevelHandlerTest, WithTheEditorAnEffectOfTheNameIsRequestedAsAnEffectLevel)
{
  CTestWorkingDir::Put("data/fx/sparks/level.json", R"({"objects": []})");
  // The same name exists as an effect and as a level, so the kind that comes back shows which was
  // preferred.
  PutLevel("sparks", R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "400,400"})");
  struct
  {
    bool editor;
    int kind;
  } cases[] = {{false, kKindLevel}, {true, kKindLevelFx}};
  for (const auto& c : cases)
  {
    g_GameServices.m_bEditorEnabled = c.editor;
    std::shared_ptr<CLevel> level = Handler().GetLevel("sparks", CIntPair{0, 0}, nullptr, true);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->m_iType, c.kind) << c.editor;
    EXPECT_EQ(level->GetLoadState(), kResourceLoaded);
    // Keeps the plain level alive into the second turn, so the effect must be found although a
    // level of that name is already registered.
    m_lKeep.push_back(level);
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    // Set again after the state reset, as in SetUp, because the next turn's request needs it.
    g_GameServices.m_pResourceHandler = m_pResources.get();
  }
}
