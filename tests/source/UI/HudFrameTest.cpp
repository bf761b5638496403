// The HUD drawn by the program's frame services into a small frame by the
// real renderer, with the fonts and pictures our tools make: each layer
// changes the frame only inside the box the layout gives it, and shows what
// it is there (the fruit count in the fruit font's gold, the bar's liquid
// up to its counter's share, the timer's dark red figures).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "MapTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Render.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "UI/Kestrune_Hud.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/RenderDef.h"
#include "Vantro/ValueText.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr int kWidth = 640, kHeight = 360; // s = 1/3
constexpr Color32 kBackground = 0xFF203040;
constexpr int32_t kFrame = 20000;
constexpr int32_t kTick = 9000;
// The kinds "logic_countdown" and "logic_counter".
constexpr int32_t kCountdownKind = 83;
constexpr int32_t kCounterKind = 86;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

struct CBox
{
  int x0, y0, x1, y1; // x1, y1 exclusive
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct CFrame
{
  std::vector<uint32_t> m_l;
  uint32_t At(int x, int y) const { return m_l[static_cast<size_t>(y) * kWidth + x]; }
  // The changed pixels inside and outside the box.
  void CountChanges(const CFrame& blank, const CBox& box, int& inside, int& outside) const
  {
    inside = outside = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (At(x, y) != blank.At(x, y))
          ++(box.Holds(x, y) ? inside : outside);
  }
  int Count(const CBox& box, const std::function<bool(uint32_t)>& match) const
  {
    int n = 0;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x)
        n += match(At(x, y)) ? 1 : 0;
    return n;
  }
};

class HudFrame : public testing::Test
{
protected:
  void SetUp() override
  {
    const std::string tools = VANTRO_TOOLS_DIR;
    for (const char* tool : {"make_fonts", "make_hud_art", "make_edit_icons"})
    {
      const std::string path = tools + "/" + tool;
      ASSERT_TRUE(std::filesystem::exists(path)) << tool << " is built beside the tests";
      ASSERT_EQ(Sys_SpawnProcess({path, m_Dir.Path()}, true, true), 0) << tool;
    }
    CTestWorkingDir::Put("data/text/ui_en.strings", "ui_saving;Saving\nui_map_updated;Map updated\n"
                                                    "ui_quest_completed;Quest completed:\nui_timer;Left\n");
    CTestWorkingDir::Put("data/text/quests_en.strings", "find_the_bell;The Lost Bell\n");
    CTestWorkingDir::Put("data/text/dialog_en.strings", "region_forest;Whisper Forest\n");
    ASSERT_TRUE(TestRendererUp());
    m_bSourceData = g_Renderer.m_bSourceDataMode;
    g_Renderer.m_bSourceDataMode = true;
    InitObjectDefs(false);
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    m_upGame->SetLanguage("en");
    m_upGame->m_Frontend.m_upBodyFont->Load("data/font_body", ImageFormat_8Bit);
    LoadImage(m_upGame->m_Frontend.m_SaveHudWembo, "data/ui/save_hud_wembo", -1, ImageLoad_NoCompression);
    LoadImage(m_upGame->m_Frontend.m_SaveHudBall, "data/ui/save_hud_ball", -1, ImageLoad_NoCompression);
    m_upGame->m_Hud.LoadResources(m_upGame->m_ResourceHandler);
    m_upGame->m_iFrameCounter = kFrame;
    GetGameState().m_iTickCounter = kTick;
    GetProgress() = CProgressRecord();
    GetItemList() = CItemList();
    GetQuestProgress().m_Notification.Clear();
    m_Blank = Draw();
  }

  void TearDown() override
  {
    {
      RenderLock lock;
      m_upGame.reset();
    }
    GetProgress() = CProgressRecord();
    GetItemList() = CItemList();
    GetQuestProgress().m_Notification.Clear();
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    g_Renderer.m_bSourceDataMode = m_bSourceData;
  }

  // The HUD's layers as the render step calls them, into a fresh frame.
  CFrame Draw()
  {
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    std::vector<CImageD3D*> scratch;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(kBackground);
      CFrameServices& services = GetFrameServices();
      services.DrawHudTitleText(scratch);
      services.DrawHudCounters(scratch);
      services.DrawSaveHud(scratch);
      services.DrawHudPopup(scratch);
      services.DrawHudNotifications(scratch);
      services.DrawHudTimer(scratch);
      services.DrawSavingIndicator(scratch);
      PopRenderTarget();
      ReleaseScratchImages(scratch);
    }
    CFrame frame{ReadPixels(target)};
    RenderLock lock;
    target.Release();
    return frame;
  }

  CObject* MakeObject(int32_t kind)
  {
    std::shared_ptr<CObject> object = CreateObjectById(kind, &m_Level);
    object->m_iId = static_cast<int32_t>(m_Level.m_lObjects.size()) + 10;
    m_Level.m_lObjects.push_back(object);
    return object.get();
  }

  // The layer changes some pixels and none outside its box.
  void ExpectOnlyInside(const CFrame& frame, const CBox& box, int atLeast)
  {
    int inside = 0, outside = 0;
    frame.CountChanges(m_Blank, box, inside, outside);
    EXPECT_GE(inside, atLeast);
    EXPECT_EQ(outside, 0);
  }

  CTestWorkingDir m_Dir;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CLevel m_Level;
  CFrame m_Blank;
  bool m_bSourceData = false;
};

TEST_F(HudFrame, TheFruitCounterShowsTheCountAndTheWalletCapacityAtTheTopLeft)
{
  GetItemList().Add("wallet");
  GetItemList().Add("wallet");
  GetProgress().m_iFruit = 88;
  // Nothing before the first fruit was found.
  EXPECT_EQ(Draw().m_l, m_Blank.m_l);
  GetProgress().m_bFoundFirstFruit = true;
  const CFrame frame = Draw();
  EXPECT_STREQ(GetHud().m_szCapacity, "/200");
  EXPECT_STREQ(GetHud().m_szFruit, "88");
  // The plate centred on (200, 120) of 1080 at half scale: 93 x 43 pixels here.
  ExpectOnlyInside(frame, CBox{18, 16, 116, 65}, 3000);
  // The count's gold digits right of the apple, the capacity's pale ones right of them and lower.
  EXPECT_GT(frame.Count(CBox{58, 29, 80, 46},
                        [](uint32_t c) { return Channel(c, 16) > 200 && Channel(c, 8) > 150 && Channel(c, 0) < 120; }),
            30);
  EXPECT_GT(frame.Count(CBox{81, 44, 106, 55}, [](uint32_t c) {
              return std::min({Channel(c, 16), Channel(c, 8), Channel(c, 0)}) > 200;
            }),
            15);
  EXPECT_EQ(frame.Count(CBox{81, 20, 106, 40}, [](uint32_t c) {
              return std::min({Channel(c, 16), Channel(c, 8), Channel(c, 0)}) > 200;
            }),
            0);

  // Fruit just arrived: the count is drawn larger, growing to the left.
  GetHud().BumpFruitCounter(kFrame);
  const CFrame bumped = Draw();
  int inside = 0, outside = 0;
  bumped.CountChanges(frame, CBox{0, 0, 122, 72}, inside, outside);
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);

  // The open map covers it.
  ShowMapScreen(true);
  EXPECT_EQ(Draw().m_l, m_Blank.m_l);
  ShowMapScreen(false);
}

TEST_F(HudFrame, TheAreaBannerShowsItsTextCentredAtATenthOfTheHeight)
{
  GetHud().m_Banner.Set("Whisper Forest", "", kFrame - 100);
  const CFrame frame = Draw();
  // Text at 65 pixels scaled by a third: about 25 pixels high round y = 36.
  ExpectOnlyInside(frame, CBox{200, 18, 440, 56}, 300);
  EXPECT_GT(frame.Count(CBox{240, 24, 400, 48}, [](uint32_t c) {
              return std::min({Channel(c, 16), Channel(c, 8), Channel(c, 0)}) > 220;
            }),
            100);
  // Centred: as much ink left of the middle as right of it, roughly.
  int left = 0, right = 0;
  for (int y = 18; y < 56; ++y)
    for (int x = 200; x < 440; ++x)
      if (frame.At(x, y) != m_Blank.At(x, y))
        ++(x < kWidth / 2 ? left : right);
  EXPECT_NEAR(left, right, (left + right) / 5);

  // Gone two frames after its 360.
  m_upGame->m_iFrameCounter = kFrame - 100 + 362;
  EXPECT_EQ(Draw().m_l, m_Blank.m_l);
  EXPECT_FALSE(GetHud().m_Banner.IsShown());
}

TEST_F(HudFrame, TheHealthBarFillsUpToItsCountersShareAtTheTopCentre)
{
  auto* counter = static_cast<CObject_Logic_Counter*>(MakeObject(kCounterKind));
  counter->m_iMax = 4;
  counter->m_iValue = 1;
  GetHud().m_HealthBar.Set(counter, nullptr, kTick - 100);
  const CFrame frame = Draw();
  // 480 x 56 at a third: 160 x 19 centred on (320, 36).
  ExpectOnlyInside(frame, CBox{238, 25, 402, 47}, 2000);
  // Liquid (red to yellow at this end) in the first quarter, dark glass after it.
  auto liquid = [](uint32_t c) { return Channel(c, 16) > 120 && Channel(c, 16) > Channel(c, 0) + 60; };
  EXPECT_GT(frame.Count(CBox{250, 34, 275, 40}, liquid), 40);
  EXPECT_EQ(frame.Count(CBox{300, 34, 390, 40}, liquid), 0);

  counter->m_iValue = 4;
  const CFrame full = Draw();
  EXPECT_GT(full.Count(CBox{360, 34, 390, 40}, [](uint32_t c) { return Channel(c, 8) > Channel(c, 0) + 40; }), 40);
}

TEST_F(HudFrame, TheQuestNotificationShowsItsBadgeAndTwoLinesBelowTheBanner)
{
  GetQuestProgress().m_Notification.Show("find_the_bell", CQuestNotification::kCompleted, kTick - 100);
  const CFrame frame = Draw();
  // Round y = 256 of 1080 (85 here) and its second line 45 below.
  ExpectOnlyInside(frame, CBox{90, 60, 550, 115}, 1500);
  // The badge left of the middle, the lines reaching right of it.
  EXPECT_GT(frame.Count(CBox{90, 65, 320, 105}, [](uint32_t c) { return c != kBackground; }), 300);
  EXPECT_GT(frame.Count(CBox{320, 65, 550, 115}, [](uint32_t c) { return c != kBackground; }), 300);

  // Cleared after 319 ticks.
  GetGameState().m_iTickCounter = kTick - 100 + 319;
  EXPECT_EQ(Draw().m_l, m_Blank.m_l);
  EXPECT_TRUE(GetQuestProgress().m_Notification.m_sKey.empty());
}

TEST_F(HudFrame, TheTimerShowsTheCountdownOnItsPlaqueWithItsLabel)
{
  auto* countdown = static_cast<CObject_Logic_Countdown*>(MakeObject(kCountdownKind));
  countdown->m_iDurationMs = 62083;
  countdown->InputStart();
  GetHud().m_Timer.Set(countdown, "Left");
  ASSERT_EQ(GetHud().m_Timer.GetFramesLeft(), 3725);
  const CFrame frame = Draw();
  // The plaque centred on (320, 85), the label right of the middle below it.
  ExpectOnlyInside(frame, CBox{295, 70, 400, 112}, 400);
  // Dark red figures on the cream plaque.
  EXPECT_GT(frame.Count(CBox{305, 79, 335, 93},
                        [](uint32_t c) { return Channel(c, 16) > 90 && Channel(c, 16) > Channel(c, 8) + 50; }),
            5);
}

TEST_F(HudFrame, TheSavingIndicatorShowsInTheBottomRightCornerForTwoSeconds)
{
  m_upGame->m_Config.m_iSavingIndicatorFrame = kFrame - 60;
  const CFrame frame = Draw();
  ExpectOnlyInside(frame, CBox{540, 270, 640, 360}, 100);
  m_upGame->m_iFrameCounter = kFrame - 60 + 123;
  EXPECT_EQ(Draw().m_l, m_Blank.m_l);
  EXPECT_EQ(m_upGame->m_Config.m_iSavingIndicatorFrame, 0);
}

// The columns the frame changed in the rows of the indicator's text (its
// top at 1080 - 92, below the busy icon); {-1, -1} when none.
std::pair<int, int> SavingTextSpan(const CFrame& frame, const CFrame& blank)
{
  std::pair<int, int> span{-1, -1};
  for (int y = kHeight - 92 / 3 + 1; y < kHeight; ++y)
    for (int x = kWidth / 2; x < kWidth; ++x)
      if (frame.At(x, y) != blank.At(x, y))
      {
        span.first = span.first < 0 ? x : std::min(span.first, x);
        span.second = std::max(span.second, x);
      }
  return span;
}

TEST_F(HudFrame, TheSavingIndicatorDrawsItsWholeWordOnEveryPausedFrameAndGoesAfterItsTime)
{
  m_upGame->Pause();
  m_upGame->SaveConfig(true);
  const int32_t start = m_upGame->m_Config.m_iSavingIndicatorFrame;
  ASSERT_EQ(start, kFrame);
  std::pair<int, int> whole{-1, -1};
  for (int32_t d = 1; d <= 130; ++d)
  {
    m_upGame->m_iFrameCounter = start + d;
    const CFrame frame = Draw();
    const std::pair<int, int> span = SavingTextSpan(frame, m_Blank);
    if (d > CHudSaving::kFrames)
    {
      EXPECT_EQ(frame.m_l, m_Blank.m_l) << "frame " << d;
      continue;
    }
    // At full opacity the word is drawn at scale s, its full image width.
    if (d >= 9 && d < 112)
    {
      if (whole.first < 0)
      {
        whole = span;
        const int imageWidth = RoundHalfAway(static_cast<float>(GetHud().m_Saving.m_Image.m_iWidth) / 3.0f);
        EXPECT_NEAR(whole.second - whole.first + 1, imageWidth, 2);
      }
      EXPECT_EQ(span, whole) << "frame " << d;
    }
  }
  EXPECT_GT(whole.second - whole.first, 20);
  EXPECT_EQ(m_upGame->m_Config.m_iSavingIndicatorFrame, 0);
}

TEST_F(HudFrame, TheSavingIndicatorShowsTheWordOfTheLanguageChosenWhileItShows)
{
  CTestWorkingDir::Put("data/text/translations/ui_de.strings", "ui_saving;Speichern gerade\n");
  auto spanAt = [&](int32_t d) {
    m_upGame->m_iFrameCounter = m_upGame->m_Config.m_iSavingIndicatorFrame + d;
    return SavingTextSpan(Draw(), m_Blank);
  };
  m_upGame->SaveConfig(true);
  const std::pair<int, int> english = spanAt(30);
  // The player picks German and leaves the options while "Saving" still shows.
  m_upGame->SetLanguage("de");
  m_upGame->SaveConfig(true);
  spanAt(1);
  const std::pair<int, int> switched = spanAt(30);
  // The same save in German from the start, once the first has ended.
  spanAt(130);
  m_upGame->SaveConfig(true);
  spanAt(1);
  const std::pair<int, int> german = spanAt(30);
  EXPECT_GT(german.second - german.first, english.second - english.first + 20);
  EXPECT_EQ(switched, german);
}
} // namespace
