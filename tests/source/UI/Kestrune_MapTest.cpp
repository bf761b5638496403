// The world-map screen on the sample world: the pinball table loaded on
// "_main_map" through the level handler, the application's input handler
// and the UI root's routing: opening and closing with their fades, the
// overview and the close view a reveal picks, the reveal sequence that
// holds the pointer off, panning, and the thumbnails of loaded levels.

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../GameStateTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_Camera.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ProgressHelpers.h"
#include "MapTestUtil.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/RenderDef.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr char kTable[] = "bumbleglen_table";
// Well past zero, because an m_iRevealStart of 0 means that no reveal is playing.
constexpr int32_t kStartFrame = 5000;
// The same size as the render and display sizes that SetUp sets. The zooms and centres the tests
// expect are worked out from it, so the two have to change together.
constexpr float kWidth = 1280.0f, kHeight = 720.0f;

class CMapTestSystem : public CSystem_Win32
{
public:
  // Answers system commands with 0 and does not pass them on to the platform.
  int Command(int, void*) override { return 0; }
};

CInputEvent Buttons(uint32_t buttons)
{
  CInputEvent event;
  event.m_uDevice = 1;
  event.m_uKind = CInputEvent::ButtonsDown;
  event.m_uButtons = buttons;
  return event;
}

CInputEvent Key(uint8_t kind, uint8_t key)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_Key.m_uCode = key;
  return event;
}

CInputEvent Pointer(uint8_t kind, int32_t x, int32_t y)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_Point = CIntPoint{x, y};
  return event;
}

// The screen centre of a view, in the current level's pixels.
CVector2 ViewCentre(const CVector3& view)
{
  // A view holds the scaled top left corner and the zoom, so half the screen is added before the
  // division: at zoom 0.125 a view x of -140 gives (640 - 140) / 0.125 = 4000.
  return CVector2{(kWidth * 0.5f + view.x) / view.z, (kHeight * 0.5f + view.y) / view.z};
}

// Events go in through Send or Route, Frames moves the clock on, and the results are read from the
// map screen, the camera and the areas. Much of that state is global, so TearDown has to take it
// apart before the next test.
class MapScreenTest : public testing::Test
{
protected:
  // Runs once before the first test, as the object definitions have to be there when SetUp loads
  // the levels.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_upCwd = std::make_unique<CTestWorkingDir>();
    m_upGame = std::make_unique<CKestrune>(&m_System);
    Game().m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    m_System.m_DisplaySize = CIntPoint{1280, 720};
    // The two level files are copied from the source tree into the temporary working directory,
    // under the same relative path. A test that needs another level has to put it there itself, as
    // the one with the hillside does.
    for (const char* name : {kTable, "_main_map"})
    {
      const std::string path = std::string("data/levels/") + name + "/level.json";
      CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
    }
    GetLevelHandler().LoadLevel(kTable, true, false);
    m_pLevel = GetGameState().m_spCurrentLevel.get();
    ASSERT_NE(m_pLevel, nullptr);
    ASSERT_NE(m_pLevel->m_pMainBall, nullptr);
    ASSERT_NE(m_pLevel->m_spMapLevel, nullptr);
    // Borrowed, like m_pLevel: the game state holds the level and the level holds its map, so both
    // pointers are good until TearDown.
    m_pMap = m_pLevel->m_spMapLevel.get();
    GetItemList().m_uAbilityMask = 1u << 0;
    g_GameServices.m_iFrameNumber = kStartFrame;
    // The tests count the prompts the map puts up, and the count has to start from zero.
    ClearButtonPrompts();
  }
  void TearDown() override
  {
    // The map screen goes first, while the level and the map it may still refer to exist.
    ResetMapScreen();
    GetQuestProgress().ClearQueuedReveals();
    // m_pMap is null when SetUp stopped early; the loop then runs over an empty list. The
    // thumbnails are let go under the render lock, before the levels that hold the areas.
    for (CObject* object : m_pMap ? m_pMap->m_lMapAreas : std::vector<CObject*>{})
      if (auto* area = dynamic_cast<CObject_Map_Area*>(object))
      {
        RenderLock lock;
        area->m_spGeneratedImage.reset();
      }
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    m_upGame.reset();
    // The state is reset once while the game object still exists and once more after it is gone,
    // so the next test begins from a reset state.
    ResetGameStateForTest();
    m_upCwd.reset();
  }

  CKestrune& Game() { return *m_upGame; }
  void Send(const CInputEvent& event) { Game().OnInputEvent(event); }
  // Input as the UI root routes it (pointer events reach it with the editor).
  static void Route(const CInputEvent& event) { GetKestruneUI().OnInputEvent(event); }
  static CKestrune_Map& Map() { return GetKestruneMap(); }
  // Frames of the application's clock, each with the map's update.
  static void Frames(int count)
  {
    for (int i = 0; i < count; ++i)
    {
      // The clock moves before the update, so after Frames(n) the map has been updated at the n
      // frames that follow the present one. A count of zero does nothing.
      ++g_GameServices.m_iFrameNumber;
      Map().Update();
    }
  }
  static CVector3 View()
  {
    // The answer is in the current level's coordinates, which is why the tests compare it with
    // points passed through ToLevel.
    CVector3 view;
    GetGameState().m_Camera.GetView(view, true);
    return view;
  }
  // The middle of the world map's bounds.
  CVector2 MapMiddle() const
  {
    return CVector2{static_cast<float>(m_pMap->m_iMinX + m_pMap->m_iMaxX) * 0.5f,
                    static_cast<float>(m_pMap->m_iMinY + m_pMap->m_iMaxY) * 0.5f};
  }
  // Quest places queued this tick at the world-map points, as enabling
  // their quests leaves the queue; each point's record goes into the area.
  void QueuePlaces(std::initializer_list<CVector2> points)
  {
    auto* area = dynamic_cast<CObject_Map_Area*>(m_pMap->m_lMapAreas.front());
    // A fatal failure leaves this helper alone, so the callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(area, nullptr);
    CQuestProgress& quests = GetQuestProgress();
    quests.ClearQueuedReveals();
    int32_t i = 0;
    for (const CVector2& point : points)
    {
      CQuestRecord record;
      record.m_sName = "map_test_place_" + std::to_string(i);
      record.m_iId = 900 + i;
      // Turns the world-map point into the area's own coordinates: the area's position comes off
      // and its local centre goes on. With the area at 3000 and a local centre of 500, point 4000
      // becomes 1500.
      record.m_iX = static_cast<int32_t>(point.x) - area->m_iX + area->m_LocalCenter.x;
      record.m_iY = static_cast<int32_t>(point.y) - area->m_iY + area->m_LocalCenter.y;
      area->m_lQuestDestinations.push_back(record);
      // The queue carries names alone; the positions stand in the records.
      quests.m_asQueuedReveals[i++] = record.m_sName;
    }
    quests.m_iQueuedRevealCount = i;
    // Stamped with the present tick, since a queue that is too old plays no reveal. The panning
    // test moves the stamp 600 back to get just that.
    quests.m_iQueuedRevealFrame = GetGameState().m_iTickCounter;
  }
  // The level's map offset, as a shift from world-map pixels into the level's.
  CVector2 ToLevel(const CVector2& map) const
  {
    const CIntPair offset = GetLevelMapOffset(m_pLevel);
    return CVector2{map.x + static_cast<float>(offset.x), map.y + static_cast<float>(offset.y)};
  }

  std::unique_ptr<CTestWorkingDir> m_upCwd;
  // Declared before m_upGame, which is built with its address, and so destroyed after it.
  CMapTestSystem m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CLevel* m_pLevel = nullptr;
  CLevel* m_pMap = nullptr;
};
} // namespace

TEST_F(MapScreenTest, WithoutAMapLevelTheButtonOpensNothingAndOpenAnswersFalse)
{
  std::shared_ptr<CLevel> map;
  // The swap leaves the level without a map while the local pointer keeps that map alive, ready to
  // be swapped back for the second half.
  map.swap(m_pLevel->m_spMapLevel);
  Send(Buttons(kUIButton_Map));
  EXPECT_FALSE(Map().IsOpen());
  EXPECT_FALSE(Map().Open());
  EXPECT_FALSE(Map().IsOpen());
  // Besides answering false, a refused opening must leave the fade's target, the prompts, the
  // focus and the camera hook as they were.
  EXPECT_EQ(Map().m_OpenFade.m_iTargetValue, 0);
  EXPECT_EQ(GetButtonPrompts().m_iCount, 0) << "no prompts";
  EXPECT_EQ(GetKestruneUI().GetFocus(), nullptr) << "no focus taken";
  EXPECT_EQ(GetGameState().m_Camera.m_pfnViewHook, nullptr) << "the camera is left alone";
  map.swap(m_pLevel->m_spMapLevel);

  // With its map the same press opens it.
  Send(Buttons(kUIButton_Map));
  EXPECT_TRUE(Map().IsOpening());
  EXPECT_EQ(GetKestruneUI().GetFocus().get(), &Map());
  EXPECT_EQ(GetButtonPrompts().m_iCount, 4) << "back, map, use and the zoom toggle";
}

TEST_F(MapScreenTest, AHalfClosedMapOpensAgainInTwentyFramesFromWhereItsFadeIs)
{
  Send(Buttons(kUIButton_Map));
  Frames(kMapFadeFrames);
  EXPECT_FLOAT_EQ(Map().GetOpenAmount(), 1.0f);
  // The map button is the map's own close prompt now.
  Send(Buttons(kUIButton_Map));
  // IsOpening tells which way the fade is heading and IsOpen whether the map still shows, so the
  // two differ while it fades out.
  EXPECT_FALSE(Map().IsOpening());
  Frames(kMapFadeFrames / 2);
  EXPECT_FLOAT_EQ(Map().GetOpenAmount(), 0.5f);
  EXPECT_TRUE(Map().IsOpen()) << "still fading";

  ASSERT_TRUE(Map().Open());
  // Half the way is left, so the fade gets half of the 40 frames. A fade of full length from 0.5
  // would stand at 0.625 at the next check, not at 0.75.
  EXPECT_EQ(Map().m_OpenFade.m_iEndTick, g_GameServices.m_iFrameNumber + kMapFadeFrames / 2);
  Frames(kMapFadeFrames / 4);
  EXPECT_FLOAT_EQ(Map().GetOpenAmount(), 0.75f);
  Frames(kMapFadeFrames / 4);
  EXPECT_FLOAT_EQ(Map().GetOpenAmount(), 1.0f);
}

TEST_F(MapScreenTest, ClosingFromTheOverviewHidesAtOnceAndFromTheCloseViewFades)
{
  // The close view.
  Send(Buttons(kUIButton_Map));
  Frames(kMapFadeFrames);
  Send(Buttons(kUIButton_Back));
  Frames(1);
  // One frame of 40 brings the fade to 0.975; the 39 frames after it finish the closing.
  EXPECT_NEAR(Map().GetOpenAmount(), 1.0f - 1.0f / kMapFadeFrames, 1e-4f) << "fades";
  Frames(kMapFadeFrames - 1);
  EXPECT_FALSE(Map().IsOpen());
  EXPECT_EQ(GetKestruneUI().GetFocus(), nullptr);

  // The overview: the zoom toggle (Space) first.
  Send(Buttons(kUIButton_Map));
  Frames(kMapFadeFrames);
  Send(Key(CInputEvent::KeyDown, KEY_SPACE));
  EXPECT_EQ(Map().m_ZoomFade.m_iTargetValue, kFixedOne);
  Frames(kMapFadeFrames);
  EXPECT_FLOAT_EQ(Map().GetZoomAmount(), 1.0f);
  Send(Key(CInputEvent::KeyDown, KEY_ESCAPE));
  // Checked with no frame in between: from the overview the key press itself drops the open fade
  // to 0.
  EXPECT_FLOAT_EQ(Map().GetOpenAmount(), 0.0f) << "hidden at once";
  EXPECT_FALSE(Map().IsOpening());
  // The camera zooms back in with the zoom fade, after which the map is closed.
  Frames(kMapFadeFrames);
  EXPECT_FALSE(Map().IsOpen());
}

TEST_F(MapScreenTest, ThreeFarPlacesOpenTheOverviewAndCloseOnesCentreTheCloseView)
{
  const CVector2 middle = MapMiddle();
  const float mapWidth = static_cast<float>(m_pMap->m_iMaxX - m_pMap->m_iMinX);
  const float mapHeight = static_cast<float>(m_pMap->m_iMaxY - m_pMap->m_iMinY);
  ASSERT_GT(mapWidth, 12000.0f) << "the sample map holds places 12000 pixels apart";
  // The outer two are 12000 map pixels apart, more than the 1280 / 0.125 = 10240 the close view
  // shows across, so the three cannot fit in it.
  ASSERT_NO_FATAL_FAILURE(QueuePlaces({CVector2{middle.x - 6000.0f, middle.y}, CVector2{middle.x + 6000.0f, middle.y},
                                       CVector2{middle.x, middle.y + 100.0f}}));
  Send(Buttons(kUIButton_Map));
  ASSERT_TRUE(Map().IsOpening());
  EXPECT_EQ(Map().m_iRevealPlaces, 3);
  EXPECT_EQ(Map().m_ZoomFade.m_iTargetValue, kFixedOne) << "the overview";
  // Runs the reveal to its end, so that the camera has settled before the view is read.
  Frames(kMapRevealFrames);
  const CVector3 overview = View();
  // The larger of the two ratios, with which the map covers the screen along both axes and may
  // reach beyond it along one. The smaller would leave a strip of the screen without map.
  const float g = std::max(kWidth / mapWidth, kHeight / mapHeight);
  EXPECT_NEAR(overview.z, g, g * 1e-5f);
  const CVector2 seen = ViewCentre(overview);
  const CVector2 mapCentre = ToLevel(middle);
  EXPECT_NEAR(seen.x, mapCentre.x, 1.0f);
  EXPECT_NEAR(seen.y, mapCentre.y, 1.0f);
  // Puts the shared map screen back, so the second opening does not start from the overview.
  ResetMapScreen();

  // Close together: the close view looks at the middle of the three.
  ASSERT_NO_FATAL_FAILURE(QueuePlaces({CVector2{middle.x - 300.0f, middle.y - 100.0f},
                                       CVector2{middle.x + 500.0f, middle.y + 300.0f},
                                       CVector2{middle.x, middle.y + 100.0f}}));
  Send(Buttons(kUIButton_Map));
  ASSERT_TRUE(Map().IsOpening());
  EXPECT_EQ(Map().m_ZoomFade.m_iTargetValue, 0) << "the close view";
  // The middle of the places' bounding box: x runs from -300 to 500 and y from -100 to 300, which
  // gives 100 for both. The mean of the three x offsets would be 66.7.
  EXPECT_NEAR(Map().m_Centre.x, middle.x + 100.0f, 0.01f);
  EXPECT_NEAR(Map().m_Centre.y, middle.y + 100.0f, 0.01f);
  Frames(kMapRevealFrames);
  const CVector3 close = View();
  EXPECT_NEAR(close.z, kHeight / kMapCloseViewHeight, 1e-6f) << "5760 map pixels of height";
  const CVector2 centre = ViewCentre(close);
  const CVector2 wanted = ToLevel(CVector2{middle.x + 100.0f, middle.y + 100.0f});
  EXPECT_NEAR(centre.x, wanted.x, 1.0f);
  EXPECT_NEAR(centre.y, wanted.y, 1.0f);
}

TEST_F(MapScreenTest, DraggingIsRefusedFor226FramesOfARevealAndThenMovesTheMap)
{
  const CVector2 middle = MapMiddle();
  ASSERT_NO_FATAL_FAILURE(QueuePlaces({middle}));
  Send(Buttons(kUIButton_Map));
  ASSERT_TRUE(Map().IsOpening());
  EXPECT_EQ(GetButtonPrompts().m_iCount, 0) << "no prompts before the reveal moment";
  const CVector2 start = Map().m_Centre;
  struct Row
  {
    int m_iAge;
    bool m_bDrags;
  };
  const Row rows[] = {{0, false}, {kMapRevealMoment, false}, {kMapRevealFrames - 1, false}, {kMapRevealFrames, true}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_iAge);
    // Turns the wanted age into a number of frames from now. The clock cannot go back, so the rows
    // have to be in rising order of age.
    Frames(Map().m_iRevealStart + row.m_iAge - g_GameServices.m_iFrameNumber);
    // The same drag in every row, 100 pixels to the left, which moves the centre to the right once
    // it is accepted. The release lets the next row begin a new drag.
    Route(Pointer(CInputEvent::PointerDown, 600, 300));
    Route(Pointer(CInputEvent::PointerMove, 500, 300));
    Route(Pointer(CInputEvent::PointerUp, 500, 300));
    // Compared with the centre at the opening. The refused rows leave it there, so the one
    // accepted drag accounts for the whole shift of 100 / 0.125 = 800 map pixels checked after the
    // loop.
    EXPECT_EQ(Map().m_Centre.x != start.x, row.m_bDrags);
    EXPECT_FLOAT_EQ(Map().m_Centre.y, start.y);
  }
  // 100 screen pixels at the close view's zoom.
  EXPECT_NEAR(Map().m_Centre.x - start.x, 100.0f * kMapCloseViewHeight / kHeight, 0.1f);
  EXPECT_EQ(GetButtonPrompts().m_iCount, 4) << "the prompts came at the reveal moment";
}

TEST_F(MapScreenTest, TheArrowKeysPan140PixelsAFrameUntilTheViewMeetsTheMapsEdge)
{
  ASSERT_NO_FATAL_FAILURE(QueuePlaces({MapMiddle()}));
  GetQuestProgress().m_iQueuedRevealFrame -= 600; // too old to play a reveal
  Send(Buttons(kUIButton_Map));
  ASSERT_TRUE(Map().IsOpening());
  // Makes sure that no reveal plays, so the frames below are plain panning.
  ASSERT_EQ(Map().m_iRevealStart, 0);
  Map().m_Centre = MapMiddle();
  // One event is enough: the key counts as held until its KeyUp, and each frame adds kMapPanSpeed,
  // which makes 3 * 140 = 420 map pixels after three frames.
  Send(Key(CInputEvent::KeyDown, KEY_RIGHT));
  Frames(3);
  EXPECT_FLOAT_EQ(Map().m_Centre.x, MapMiddle().x + 3 * kMapPanSpeed);
  // At most 28000 map pixels of travel, cut short where the view meets the edge.
  Frames(200);
  // The view's right edge rests on the map's.
  const float k = kHeight / kMapCloseViewHeight;
  const CIntPair offset = GetLevelMapOffset(m_pLevel);
  // The view's right edge in the level's scaled pixels. With k at 0.125 half the screen is 640 /
  // 0.125 = 5120 map pixels, so the centre comes to rest that far short of the map's right bound.
  const float right = (static_cast<float>(offset.x) + Map().m_Centre.x) * k + kWidth * 0.5f;
  EXPECT_NEAR(right, (static_cast<float>(m_pMap->m_iMaxX + offset.x)) * k, 0.01f);
  Send(Key(CInputEvent::KeyUp, KEY_RIGHT));
  const float rested = Map().m_Centre.x;
  Frames(2);
  EXPECT_FLOAT_EQ(Map().m_Centre.x, rested);
}

TEST_F(MapScreenTest, OpeningDrawsThumbnailsOfTheLoadedLevelsNearTheCentreAndClosingLetsThemGo)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  CObject_Map_Area* table = nullptr;
  CObject_Map_Area* pond = nullptr;
  for (CObject* object : m_pMap->m_lMapAreas)
  {
    // The cast skips entries of other types, and the areas are then told apart by the name of
    // their level.
    auto* area = dynamic_cast<CObject_Map_Area*>(object);
    if (area && area->m_sLevel == kTable)
      table = area;
    if (area && area->m_sLevel == "bumbleglen_pond")
      pond = area;
  }
  ASSERT_NE(table, nullptr);
  ASSERT_NE(pond, nullptr);
  Send(Buttons(kUIButton_Map));
  ASSERT_TRUE(Map().IsOpening());
  ASSERT_NE(table->m_spGeneratedImage, nullptr);
  // A thumbnail has a quarter of the level's size, with halves rounded away from zero: 4802 / 4 =
  // 1200.5 gives 1201.
  EXPECT_EQ(table->m_spGeneratedImage->m_iWidth, RoundHalfAway((m_pLevel->m_iMaxX - m_pLevel->m_iMinX) / 4.0f));
  EXPECT_EQ(table->m_spGeneratedImage->m_iHeight, RoundHalfAway((m_pLevel->m_iMaxY - m_pLevel->m_iMinY) / 4.0f));
  // The pond's files are not in the tree: its level never loads.
  EXPECT_EQ(pond->m_spGeneratedImage, nullptr) << "a level that is not loaded is not drawn";
  // Confirms what the check before it rests on: the handler either does not know the pond's level
  // or knows it without having it loaded.
  const std::shared_ptr<CResourceBase> found =
    g_GameServices.m_pResourceHandler->Find(kKindLevel, "bumbleglen_pond", 0, false);
  EXPECT_TRUE(!found || found->GetLoadState() != kResourceLoaded);

  Send(Buttons(kUIButton_Map));
  Frames(kMapFadeFrames);
  {
    RenderLock lock;
    EXPECT_FALSE(Map().IsOpen());
  }
  EXPECT_EQ(table->m_spGeneratedImage, nullptr) << "closing lets the thumbnails go";
}

TEST_F(MapScreenTest, TheFogImageHoldsItsTextureOnlyWhileTheMapShowsAndIsDrawnAgainAtEachOpening)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  // Clouds art without a picture: an opening still draws the fog's haze.
  CGfxItem clouds;
  // The same 8192 by 64 as the fog image created below, whose last row is therefore row 63.
  clouds.m_Area = CFloatRect{0.0f, 0.0f, 8192.0f, 64.0f};
  CImageD3D& fog = GetGameState().m_SaveState.m_FogImage;
  {
    RenderLock lock;
    CreateMapRevealImage(fog, 8192, 64);
  }
  ASSERT_TRUE(fog.m_spTexture);
  // This points at a local object, so it is set back to null before the test ends.
  GetGameState().m_pMapClouds = &clouds;
  // The second pass is the one that shows that a texture let go at closing is made again at the
  // next opening.
  for (int opening = 0; opening < 2; ++opening)
  {
    Send(Buttons(kUIButton_Map));
    ASSERT_TRUE(Map().IsOpening());
    ASSERT_TRUE(fog.m_spTexture) << "opening " << opening << " draws the fog";
    {
      RenderLock lock;
      // Rows lie a texture width apart in the copy. Column 100 is sampled in row 63 for the haze
      // and in row 10 for the part that stays empty.
      const std::vector<uint32_t> pixels = ReadPixels(fog);
      // The haze fills the last rows and nothing is drawn above them.
      EXPECT_NE(pixels[static_cast<size_t>(fog.m_iTextureWidth) * 63 + 100], 0u) << "opening " << opening;
      EXPECT_EQ(pixels[static_cast<size_t>(fog.m_iTextureWidth) * 10 + 100], 0u) << "opening " << opening;
    }
    Send(Buttons(kUIButton_Map));
    Frames(kMapFadeFrames);
    {
      RenderLock lock;
      EXPECT_FALSE(Map().IsOpen());
    }
    EXPECT_FALSE(fog.m_spTexture) << "closed after opening " << opening;
    // IsCreated stays true after the texture is gone, so it does not tell whether there is a
    // picture to draw; m_spTexture does.
    EXPECT_TRUE(fog.IsCreated());
    EXPECT_EQ(fog.m_iWidth, 8192) << "the image keeps its size for the next opening";
  }
  GetGameState().m_pMapClouds = nullptr;
  RenderLock lock;
  // The fog image belongs to the shared save state, so the test releases what it created there.
  fog.Release();
}

TEST_F(MapScreenTest, TabFromTheOpenMapClosesItAndSendsTheBallAndTheCameraToThePointUnderThePointer)
{
  Game().m_Config.m_bCheatTabTeleportation = true;
  Send(Buttons(kUIButton_Map));
  Frames(kMapFadeFrames);
  Map().m_Centre = MapMiddle();
  // The pointer at three quarters of the window's width, half its height.
  Game().m_aInputStates[0].m_afAxes[0][0] = 0.75f;
  Game().m_aInputStates[0].m_afAxes[0][1] = 0.5f;
  // The target is worked out before the key press, because closing the map changes the view. The
  // pointer is 320 pixels right of the middle, which at the close view's zoom of 0.125 makes 2560
  // level pixels.
  const CVector3 view = View();
  const CIntPoint mouse = Game().GetMouseViewPosition();
  const CVector2 target{(static_cast<float>(mouse.x) + view.x) / view.z,
                        (static_cast<float>(mouse.y) + view.y) / view.z};
  ASSERT_GT(target.x, ToLevel(MapMiddle()).x + 1000.0f) << "right of the map's middle";

  Send(Key(CInputEvent::KeyDown, KEY_TAB));
  EXPECT_FALSE(Map().IsOpening());
  EXPECT_EQ(GetKestruneUI().GetFocus(), nullptr);
  // Read from the camera's own m_View right after the key press, with no frame in between, so the
  // jump has to happen at once.
  const CVector2 camera = ViewCentre(GetGameState().m_Camera.m_View);
  EXPECT_NEAR(camera.x, target.x, 0.5f);
  EXPECT_NEAR(camera.y, target.y, 0.5f);
  const b2Body* body = m_pLevel->m_pMainBall->m_pBody;
  ASSERT_NE(body, nullptr);
  // The body's position is in metres; the factor brings it back to level pixels.
  EXPECT_NEAR(body->GetPosition().x * kPixelsPerMetre, target.x, 1.0f);
  EXPECT_NEAR(body->GetPosition().y * kPixelsPerMetre, target.y, 1.0f);
  Send(Key(CInputEvent::KeyUp, KEY_TAB));
}

// The thumbnails are looked up by their level's name at every opening: a
// level that went away in between is not drawn (nor read through a pointer
// kept from before).
TEST_F(MapScreenTest, ALevelThatWentAwayBetweenTwoOpeningsGetsNoThumbnail)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  const std::string path = "data/levels/hillside/level.json";
  CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
  // The test holds this reference so that the first opening finds the level loaded, and drops it
  // later to make the level go away.
  std::shared_ptr<CLevel> hill = GetLevelResource(g_GameServices.m_pResourceHandler, "hillside", true);
  ASSERT_EQ(hill->GetLoadState(), kResourceLoaded);
  CObject_Map_Area* area = nullptr;
  for (CObject* object : m_pMap->m_lMapAreas)
    if (auto* each = dynamic_cast<CObject_Map_Area*>(object); each && each->m_sLevel == "hillside")
      area = each;
  ASSERT_NE(area, nullptr);

  Send(Buttons(kUIButton_Map));
  ASSERT_TRUE(Map().IsOpening());
  // The first opening has to draw the thumbnail, or its absence after the second would prove
  // nothing.
  ASSERT_NE(area->m_spGeneratedImage, nullptr);
  EXPECT_GT(area->m_spGeneratedImage->m_iWidth, 0) << "the loaded hill is drawn";
  Send(Buttons(kUIButton_Map));
  Frames(kMapFadeFrames);
  {
    RenderLock lock;
    ASSERT_FALSE(Map().IsOpen());
    // Dropped under the render lock and with the map closed. The check that follows confirms that
    // nothing else kept the level loaded.
    hill.reset();
  }
  const std::shared_ptr<CResourceBase> found =
    g_GameServices.m_pResourceHandler->Find(kKindLevel, "hillside", 0, false);
  ASSERT_TRUE(!found || found->GetLoadState() != kResourceLoaded) << "the hill is gone";

  Send(Buttons(kUIButton_Map));
  ASSERT_TRUE(Map().IsOpening());
  EXPECT_EQ(area->m_spGeneratedImage, nullptr);
}

// While a level switch is pending the opening fade starts again each frame
// to end 40 frames later: it slows to a crawl, and runs on once the switch
// is done.
TEST_F(MapScreenTest, APendingLevelSwitchKeepsTheOpeningFadeFortyFramesFromItsEnd)
{
  Send(Buttons(kUIButton_Map));
  Frames(kMapFadeFrames / 4);
  EXPECT_FLOAT_EQ(Map().GetOpenAmount(), 0.25f);
  // An empty level is enough, since the fade reacts to there being a pending level and not to what
  // is in it.
  GetLevelHandler().m_spPendingLevel = std::make_shared<CLevel>();
  Frames(30);
  GetLevelHandler().m_spPendingLevel.reset();
  // The first of those frames still ran the fade (0.275); each later one
  // takes a fortieth of what is left.
  EXPECT_NEAR(Map().GetOpenAmount(), 1.0f - 0.725f * std::pow(39.0f / 40.0f, 29.0f), 0.005f);
  // The 29 restarted steps leave 0.725 * 0.48 = 0.35 of the way, so the fade stands at about 0.65.
  // The last restart put its end a full fade after the present frame, which is why that many more
  // frames complete it.
  EXPECT_EQ(Map().m_OpenFade.m_iEndTick, g_GameServices.m_iFrameNumber + kMapFadeFrames);
  Frames(kMapFadeFrames);
  EXPECT_FLOAT_EQ(Map().GetOpenAmount(), 1.0f);
}

// The close view (5760 map pixels high, so 10240 wide on a 1280 x 720
// screen) keeps its edges over the map; along an axis where the map is the
// smaller the map is centred, wherever the centre was.
TEST(MapScreenClamp, TheCloseViewStaysOverTheMapAndANarrowerMapIsCentred)
{
  ResetGameStateForTest();
  struct Row
  {
    const char* m_pWhat;
    int32_t m_iMinX, m_iMaxX;
    CVector2 m_From, m_To;
  };
  // Half the view is 5120 by 2880, and the centre keeps that far from the map's edges: -20000 +
  // 5120 = -14880 and 20000 - 2880 = 17120. The map 4000 wide is narrower than the view and goes
  // to its middle, (1000 + 5000) / 2 = 3000, from either side.
  const Row rows[] = {
    {"narrower, from the left", 1000, 5000, {0.0f, 9000.0f}, {3000.0f, 9000.0f}},
    {"narrower, from the right", 1000, 5000, {90000.0f, 9000.0f}, {3000.0f, 9000.0f}},
    {"wider, inside", -20000, 20000, {9000.0f, 9000.0f}, {9000.0f, 9000.0f}},
    {"wider, past the left edge", -20000, 20000, {-30000.0f, 9000.0f}, {-14880.0f, 9000.0f}},
    {"wider, past the top", -20000, 20000, {0.0f, 100.0f}, {0.0f, 2880.0f}},
    {"wider, past the bottom", -20000, 20000, {0.0f, 19900.0f}, {0.0f, 17120.0f}},
  };
  // The display size is global, so it is kept here and put back at the end.
  const int32_t width = g_GameServices.m_iDisplayWidth, height = g_GameServices.m_iDisplayHeight;
  g_GameServices.m_iDisplayWidth = 1280;
  g_GameServices.m_iDisplayHeight = 720;
  CLevel level;
  auto map = std::make_shared<CLevel>();
  level.m_spMapLevel = map;
  // The level lives on the stack, so the shared pointer gets a deleter that does nothing. The
  // current level is reset before the test ends and the level with it.
  GetGameState().m_spCurrentLevel = std::shared_ptr<CLevel>(&level, [](CLevel*) {});
  CKestrune_Map screen;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pWhat);
    map->m_iMinX = row.m_iMinX;
    map->m_iMaxX = row.m_iMaxX;
    // The map is 20000 high in every row, more than the view's 5760, so the vertical axis is
    // clamped and not centred.
    map->m_iMinY = 0;
    map->m_iMaxY = 20000;
    screen.m_Centre = row.m_From;
    // Called directly on a local map screen, with no opening and no frames, so the clamp is the
    // only thing that moves the centre.
    screen.ClampCentre();
    EXPECT_NEAR(screen.m_Centre.x, row.m_To.x, 0.5f);
    EXPECT_NEAR(screen.m_Centre.y, row.m_To.y, 0.5f);
  }
  GetGameState().m_spCurrentLevel.reset();
  g_GameServices.m_iDisplayWidth = width;
  g_GameServices.m_iDisplayHeight = height;
  ResetGameStateForTest();
}
