// The HUD's timings and texts: the banner's fades, the gauges a level's
// script sets up (the health bar on a counter, the timer on a countdown),
// the countdown's text, the wallet capacity and the quest line.

#include "UI/Kestrune_Hud.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "../Objects/BallTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_QuestNotification.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Sixty frames make a second and parts of a second are dropped: 3725 / 60 gives 62 whole seconds,
// so 1:02, while 59 frames still read 0:00. Minutes don't roll over into hours, so 216000 frames
// read 60:00.
TEST(HudTimer, FramesLeftReadAsMinutesAndTwoDigitSeconds)
{
  const struct
  {
    int32_t m_iFrames;
    const char* m_pText;
  } cases[] = {
    {3725, "1:02"}, {0, "0:00"}, {59, "0:00"}, {60, "0:01"}, {3599, "0:59"}, {3600, "1:00"},
    {216000, "60:00"},
    // A timer that fired late shows no negative time.
    {-90, "0:00"},
  };
  for (const auto& c : cases)
  {
    char text[16];
    CHudTimer::FormatTime(c.m_iFrames, text);
    EXPECT_STREQ(text, c.m_pText) << c.m_iFrames;
  }
}

// Each row sets new texts d frames after the banner's start: where the
// start goes, and that the opacity of that moment does not jump.
TEST(HudBanner, NewTextsRestartWithoutAFlashFromTheOpacityReached)
{
  // A start of 0 marks a hidden banner, so the moment is far enough from 0 that no row's start can
  // land on it.
  constexpr int32_t kNow = 50000;
  // The fade-in takes 60 frames and the fade-out 30, from 330 to 360, so a frame on the way out is
  // worth two on the way in. At 345 there are 15 frames left, and 2 * 15 = 30 is the fade-in
  // distance with the same opacity, 127. At 359 one frame is left, which gives 2.
  const struct
  {
    const char* m_pWhat;
    int32_t m_iD;       // frames since the start; -1: hidden
    int32_t m_iStartD;  // the new start's distance from now
  } cases[] = {
    {"hidden", -1, 0},
    {"long over", 400, 0},
    {"fading in keeps its start", 30, 30},
    {"fully shown goes back to the end of the fade-in", 200, 60},
    {"fading out fades back in from there", 345, 30},
    {"nearly gone", 359, 2},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    CHudBanner banner;
    // The old title differs from the new one, because setting the same texts again would leave the
    // start alone.
    banner.m_sTitle = "Old";
    banner.m_iStart = c.m_iD < 0 ? 0 : kNow - c.m_iD;
    const int32_t before = c.m_iD < 0 ? 0 : CHudBanner::OpacityAt(c.m_iD);
    banner.Set("Whisper Forest", "The Glade", kNow);
    EXPECT_EQ(banner.m_iStart, kNow - c.m_iStartD);
    EXPECT_EQ(banner.GetText(), "Whisper Forest, The Glade");
    // Opacity is compared only for the rows in the fade-out, where the start moves to another part
    // of the curve. The tolerance of 1 covers integer rounding.
    if (c.m_iD > 330 && c.m_iD <= 360)
    {
      EXPECT_NEAR(CHudBanner::OpacityAt(kNow - banner.m_iStart), before, 1);
    }
  }

  // The same texts again change nothing.
  CHudBanner banner;
  banner.Set("Cave", "", kNow);
  // At 345 frames new texts would have moved the start, so an unchanged start shows that the
  // comparison of texts comes first.
  banner.Set("Cave", "", kNow + 345);
  EXPECT_EQ(banner.m_iStart, kNow);
  EXPECT_EQ(banner.GetText(), "Cave");
  // The comma only joins two texts: with either one empty, the other stands alone.
  banner.Set("", "Lake", kNow + 345);
  EXPECT_EQ(banner.GetText(), "Lake");
}

TEST(HudBanner, CutShortFadesOutAtOnceAndOpacityFollowsItsCurve)
{
  constexpr int32_t kNow = 50000;
  const struct
  {
    int32_t m_iD;
    // A fade-in distance d becomes 360 - d / 2, as the way out is twice as fast: 20 gives 350, and
    // both have opacity 85. A fully shown banner goes to 330, the start of the fade-out, and one
    // already fading out stays where it is.
    int32_t m_iNewD;
  } cases[] = {{20, 350}, {59, 331}, {60, 330}, {200, 330}, {340, 340}};
  for (const auto& c : cases)
  {
    CHudBanner banner;
    banner.m_iStart = kNow - c.m_iD;
    const int32_t before = CHudBanner::OpacityAt(c.m_iD);
    banner.CutShort(kNow);
    EXPECT_EQ(kNow - banner.m_iStart, c.m_iNewD) << c.m_iD;
    // A fade-in is cut to the same opacity on the way out.
    if (c.m_iD < 60)
    {
      // Halving an odd distance drops half a frame, which is about 4 steps of opacity on the way
      // out: 59 has 250, but 331 has 246. Hence the tolerance of 5.
      EXPECT_NEAR(CHudBanner::OpacityAt(kNow - banner.m_iStart), before, 5) << c.m_iD;
    }
  }
  const int32_t opacities[][2] = {{0, 0}, {30, 127}, {60, 255}, {330, 255}, {345, 127}, {360, 0}};
  for (const auto& o : opacities)
    EXPECT_EQ(CHudBanner::OpacityAt(o[0]), o[1]) << o[0];

  // A banner that never had a start must not get one from being cut short, or it would appear just
  // to fade out.
  CHudBanner hidden;
  hidden.CutShort(kNow);
  EXPECT_FALSE(hidden.IsShown());
}

TEST(HudFruitCounter, TwoWalletsHoldTwoHundredAndTheBumpDecaysOverFiveFrames)
{
  // The item list is shared by the whole program, so it is emptied before the test and again once
  // the wallets have been counted.
  CItemList& items = GetItemList();
  items = CItemList();
  EXPECT_EQ(GetWalletCapacity(), 100);
  items.Add("wallet");
  items.Add("wallet");
    EXPECT_EQ(GetWalletCapacity(), 200);
  items = CItemList();

  CKestrune_HUD hud;
  hud.BumpFruitCounter(1000);
  // The bump is the square of the part of the five frames still left: after one frame (4 / 5)^2 =
  // 0.64, after four (1 / 5)^2 = 0.04. It is held at 1 before its start and at 0 after its end.
  const float bumps[][2] = {{990, 1.0f}, {1000, 1.0f}, {1001, 0.64f}, {1004, 0.04f}, {1005, 0.0f}, {2000, 0.0f}};
  for (const auto& b : bumps)
    EXPECT_NEAR(hud.GetFruitBump(static_cast<int32_t>(b[0])), b[1], 1e-5f) << b[0];
  // The place is given for 1080 lines and scales with the height: at 180 lines, 200 * 180 / 1080 =
  // 33.3 becomes 33.
  EXPECT_EQ(CKestrune_HUD::GetFruitCounterPosition(1080).x, 200);
  EXPECT_EQ(CKestrune_HUD::GetFruitCounterPosition(1080).y, 120);
  EXPECT_EQ(CKestrune_HUD::GetFruitCounterPosition(180).x, 33);
  EXPECT_EQ(CKestrune_HUD::GetFruitCounterPosition(180).y, 20);
}

TEST(HudSaving, ShowsForOneHundredTwentyFramesAndThenLetsGoOfTheStart)
{
  // Both fades take 9 frames, with the result rounded down: 255 * 4 / 9 = 113 on the way in, and
  // the same at 116, four frames before the end.
  const int32_t opacities[][2] = {{0, 0}, {4, 113}, {8, 226}, {9, 255}, {111, 255}, {116, 113}, {120, 0}};
  for (const auto& o : opacities)
    EXPECT_EQ(CHudSaving::OpacityAt(o[0]), o[1]) << o[0];
  CHudSaving saving;
  int32_t start = 5000;
  std::vector<CImageD3D*> scratch;
  // The start is passed by reference and Draw itself sets it back to 0, here even with empty
  // fonts. That happens at distance 123, three frames after the opacity has reached 0.
  saving.Draw(scratch, 5122, start, CHudFonts(), "Saving", 320, 180);
  EXPECT_EQ(start, 5000);
  saving.Draw(scratch, 5123, start, CHudFonts(), "Saving", 320, 180);
  EXPECT_EQ(start, 0);
}

// The quests fill the record; the HUD's line for it.
class HudQuestText : public testing::Test
{
protected:
  HudQuestText()
  {
    // The string tables are in place before the game is created and its language is set to the one
    // their names end in.
    CTestWorkingDir::Put("data/text/ui_en.strings", "ui_quest_completed;Quest completed:\nui_map_updated;Map updated\n");
    CTestWorkingDir::Put("data/text/quests_en.strings", "find_the_bell;The Lost Bell\n");
    CTestWorkingDir::Put("data/text/dialog_en.strings", "");
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    m_upGame->SetLanguage("en");
  }

  // Members are destroyed in reverse order: the game goes first, as it holds a pointer to the
  // system, and the directory with the tables goes last.
  CTestWorkingDir m_Dir;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
};

TEST_F(HudQuestText, ACompletedQuestReadsTheCompletedTextBeforeItsTitle)
{
  CQuestNotification& record = GetQuestProgress().m_Notification;
  record.Show("find_the_bell", CQuestNotification::kCompleted, 700);
  EXPECT_EQ(QuestNotificationText(record, &m_upGame->m_Localization), "~ Quest completed: The Lost Bell ~");
  record.Show("find_the_bell", CQuestNotification::kUpdated, 700);
  EXPECT_EQ(QuestNotificationText(record, &m_upGame->m_Localization), "~ The Lost Bell ~");

  // Shown for 319 ticks, then cleared by the HUD's drawing.
  std::vector<CImageD3D*> scratch;
  CHudFonts none;
  GetHud().DrawQuestNotification(scratch, record, 700 + 318, none, 320, 180);
  EXPECT_EQ(record.m_sKey, "find_the_bell");
  // The drawing call does the clearing, even without fonts, and resets both the key and the frame.
  GetHud().DrawQuestNotification(scratch, record, 700 + 319, none, 320, 180);
  EXPECT_TRUE(record.m_sKey.empty());
  EXPECT_EQ(record.m_iFrame, 0);
}

// Returns what lies between the first '[' and the last ']' of the fixture, without the brackets.
// This needs the object list to be the outermost array, with no other array before or after it. A
// file that can't be read gives an empty string, which SetUp reports.
std::string FixtureObjects()
{
  std::ifstream file(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/levels/hud_gauges/level.json", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  const std::string whole = text.str();
  const size_t open = whole.find('[');
  const size_t close = whole.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close <= open)
    return std::string();
  return whole.substr(open + 1, close - open - 1);
}

// The fixture level's script shows the health bar on its counter and the
// timer on its countdown, and hides the bar again.
class HudGaugeTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    m_System.m_bBatch = 1;
    // The HUD outlives each test, so gauges left by an earlier one are dropped before this level's
    // objects are loaded.
    GetHud().ResetForLevel();
    const std::string objects = FixtureObjects();
    ASSERT_FALSE(objects.empty());
    ASSERT_NO_FATAL_FAILURE(LoadObjects("hud_gauges", objects));
    GetGameState().m_iTickCounter = kTick;
  }
  void TearDown() override
  {
    GetHud().ResetForLevel();
    BallTestBase::TearDown();
  }
  // The id must belong to an object of the loaded level, as the result of the search is used
  // directly.
  bool Input(int32_t id, const char* input) { return m_Level.FindById(id, true)->CallInput(input, 0, 0, nullptr, false); }

  static constexpr int32_t kTick = 4000;
  CSystem_Win32 m_System;
};

TEST_F(HudGaugeTest, TheScriptsTimerShowsItsCountdownsTimeLeft)
{
  CHudTimer& timer = GetHud().m_Timer;
  EXPECT_EQ(timer.GetFramesLeft(), -1);
  ASSERT_TRUE(Input(30, "show"));
  EXPECT_EQ(timer.m_sLabel, "ui_timer");
  // The timer's fade has this value on the very tick of "show", whereas the health bar begins at 0
  // and takes 30 ticks.
  EXPECT_EQ(timer.m_Fade.GetValue(kTick), 0x10000);
  ASSERT_EQ(timer.GetFramesLeft(), 3725);
  char text[16];
  CHudTimer::FormatTime(timer.GetFramesLeft(), text);
  EXPECT_STREQ(text, "1:02");

  // A new level lets go of the countdown.
  GetGameState().ResetForLevel();
  // Only the game state was reset, not the HUD, so the timer must notice by itself that its
  // countdown is gone.
  EXPECT_EQ(timer.GetFramesLeft(), -1);
}

TEST_F(HudGaugeTest, TheHealthBarFollowsItsCounterAndFadesOutOverThirtyTicksWithoutAName)
{
  CHudHealthBar& bar = GetHud().m_HealthBar;
  std::vector<CImageD3D*> scratch;
  ASSERT_TRUE(Input(30, "show"));
  EXPECT_EQ(bar.GetOpacity(kTick), 0);
  EXPECT_EQ(bar.GetOpacity(kTick + 15), 127);
  EXPECT_EQ(bar.GetOpacity(kTick + 30), 255);
  EXPECT_FLOAT_EQ(bar.m_fFraction, 0.5f);
  ASSERT_TRUE(Input(30, "hurt"));
  // The bar takes up the counter's new value when it is drawn: "hurt" has brought it from a half
  // to a quarter.
  bar.Draw(scratch, kTick + 40, 320, 180);
  EXPECT_FLOAT_EQ(bar.m_fFraction, 0.25f);

  // Hidden half way in: it goes out from where it was.
  GetHud().ResetForLevel();
  GetGameState().m_iTickCounter = kTick;
  ASSERT_TRUE(Input(30, "show"));
  // The script's inputs take their tick from the game state, so it is moved before each one, while
  // GetOpacity and Draw are given theirs.
  GetGameState().m_iTickCounter = kTick + 10;
  ASSERT_TRUE(Input(30, "hide"));
  EXPECT_TRUE(bar.m_bFadingOut);
  // Ten of 30 ticks in, the opacity is 255 * 10 / 30 = 85. It falls at the rate it rose, so it is
  // gone after ten more ticks, not 30.
  EXPECT_EQ(bar.GetOpacity(kTick + 10), 85);
  EXPECT_EQ(bar.GetOpacity(kTick + 20), 0);

  // Fully shown, then hidden: 30 ticks out, after which the counter goes.
  GetHud().ResetForLevel();
  GetGameState().m_iTickCounter = kTick;
  ASSERT_TRUE(Input(30, "show"));
  GetGameState().m_iTickCounter = kTick + 100;
  ASSERT_TRUE(Input(30, "hide"));
  EXPECT_EQ(bar.GetOpacity(kTick + 100), 255);
  EXPECT_EQ(bar.GetOpacity(kTick + 115), 127);
  bar.Draw(scratch, kTick + 129, 320, 180);
  EXPECT_FALSE(bar.m_wpCounter.expired());
  // The counter is let go by the drawing at the end of the fade-out, 30 ticks after "hide"; one
  // tick earlier it is still held.
  bar.Draw(scratch, kTick + 130, 320, 180);
  EXPECT_TRUE(bar.m_wpCounter.expired());
  EXPECT_EQ(bar.GetOpacity(kTick + 130), 0);

  // Shown again while fading out: it comes back in from there.
  GetHud().ResetForLevel();
  GetGameState().m_iTickCounter = kTick;
  ASSERT_TRUE(Input(30, "show"));
  GetGameState().m_iTickCounter = kTick + 100;
  ASSERT_TRUE(Input(30, "hide"));
  GetGameState().m_iTickCounter = kTick + 110;
  ASSERT_TRUE(Input(30, "show"));
  EXPECT_FALSE(bar.m_bFadingOut);
  // Ten ticks of fading out leave 20 of 30, so 255 * 20 / 30 = 170, and the remaining ten ticks
  // bring it back to 255.
  EXPECT_EQ(bar.GetOpacity(kTick + 110), 170);
  EXPECT_EQ(bar.GetOpacity(kTick + 120), 255);
}

TEST_F(HudGaugeTest, ACounterThatWentWithItsLevelIsNotRead)
{
  CHudHealthBar& bar = GetHud().m_HealthBar;
  ASSERT_TRUE(Input(30, "show"));
  EXPECT_FALSE(bar.m_wpCounter.expired());
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
  // The HUD holds the counter by a weak pointer, so clearing the level's objects really destroys
  // it.
  EXPECT_TRUE(bar.m_wpCounter.expired());
  EXPECT_EQ(GetHud().m_Timer.GetFramesLeft(), -1);
  std::vector<CImageD3D*> scratch;
  // At this tick the fade-in is over and the bar would be fully shown. With the counter gone,
  // drawing keeps the last fraction read.
  bar.Draw(scratch, kTick + 40, 320, 180);
  EXPECT_FLOAT_EQ(bar.m_fFraction, 0.5f);
}
} // namespace
