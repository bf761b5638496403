/*
 * Tests the demo mode's timers at two levels. The first group feeds EvaluateDemoTimers plain input
 * structs and checks the step it returns, with RunTimeline carrying the two clocks from one frame
 * to the next. The second group drives CKestrune::UpdateDemoTimers through a fixture that sets the
 * frame counter by hand, so thousands of frames pass in a few calls. Returns to the start screen
 * are seen through a counting CFrameServices, video starts through the front end, and the fade
 * through pixels read back from a render target.
 */
#include "Kestrune_Demo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/Platform/VideoTestFiles.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Render.h"
#include "LevelTestUtil.h"
#include "Vantro/_Win32/System_Win32.h"
#include "Vantro/_Win32/VideoPlayer.h"

namespace
{
// The frames from first to last (inclusive) of one timer setting, each an
// update call and then a render call, as the frame runs them.
struct CTimeline
{
  // -1 means the event has not happened yet. RunTimeline tests for a negative value, so these
  // fields keep the first occurrence and later frames leave them alone.
  int32_t m_iFirstWarningFrame = -1;
  int32_t m_iFirstWarningSeconds = -1;
  const char* m_pFirstWarning = nullptr;
  int32_t m_iReturnFrame = -1;
  std::vector<int32_t> m_lAlphaAt; // the fade alpha drawn at each frame, -1 none
};

// The input is a copy, so the caller's clocks stay as they were. One alpha is stored per frame,
// which makes the index into m_lAlphaAt the frame minus first.
CTimeline RunTimeline(CDemoTimerInput input, int32_t first, int32_t last)
{
  CTimeline timeline;
  for (int32_t now = first; now <= last; ++now)
  {
    input.m_iNow = now;
    input.m_bRender = false;
    CDemoTimerStep update = EvaluateDemoTimers(input);
    // Both clocks must be fed back, because EvaluateDemoTimers gets its state only through the
    // input. The render call below sees the updated values, and the clocks it returns are dropped.
    input.m_iRunStart = update.m_iRunStart;
    input.m_iLastInput = update.m_iLastInput;
    if (update.m_bReturnToStart && timeline.m_iReturnFrame < 0)
      timeline.m_iReturnFrame = now;
    input.m_bRender = true;
    CDemoTimerStep render = EvaluateDemoTimers(input);
    if (render.m_pWarning && timeline.m_iFirstWarningFrame < 0)
    {
      timeline.m_iFirstWarningFrame = now;
      timeline.m_iFirstWarningSeconds = render.m_iWarningSeconds;
      timeline.m_pFirstWarning = render.m_pWarning;
    }
    timeline.m_lAlphaAt.push_back(render.m_iFadeAlpha);
  }
  return timeline;
}

// Counts the start-screen returns of the update step's services.
class CReturnCounter : public CFrameServices
{
public:
  // Forwards every call to the base after counting, so the real reset still takes place. One
  // return to the start screen calls this twice with that name, which is why the tests expect 2
  // resets for a single return.
  void ResetSaveState(const char* levelName) override
  {
    if (levelName && std::string(levelName) == "_start_screen")
      ++m_iResets;
    // The fresh document the restore between the two resets reads.
    CFrameServices::ResetSaveState(levelName);
  }
  void CloseScreens() override { ++m_iScreenClosings; }
  int m_iResets = 0;
  int m_iScreenClosings = 0;
};

// Runs a CKestrune in demo mode on a level that lives in the fixture and is lent to the game
// state. Tests move between start screen and play by changing m_Level.m_sName, without loading
// anything.
class DemoTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetGameStateForTest();
    m_upGame = std::make_unique<CKestrune>(&m_System);
    g_GameServices.m_iGameMode = kGameModeDemo;
    m_Level.m_iActivityState = kLevelCurrent;
    m_Level.m_sName = "meadow";
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    SetFrameServices(&m_Returns);
    LogTailClear();
  }
  void TearDown() override
  {
    // The services object is a fixture member, so it is unhooked before the fixture goes away. The
    // game is destroyed next, while m_System, which it was given by pointer, still exists.
    SetFrameServices(nullptr);
    m_upGame.reset();
    ResetGameStateForTest();
  }

  CKestrune& Game() { return *m_upGame; }
  // One update call at the frame.
  void UpdateAt(int32_t frame)
  {
    // Sets the counter directly, so a test can jump to the exact frame around a limit. The null
    // argument makes it an update call; the fade test passes a list to get a render call.
    Game().m_iFrameCounter = frame;
    Game().UpdateDemoTimers(nullptr);
  }

  CTestWorkingDir m_Cwd;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CLevel m_Level;
  CReturnCounter m_Returns;
};
} // namespace

TEST(DemoTimers, TheSecondsShownAndTheFade)
{
  struct Row
  {
    int32_t framesLeft, seconds, alpha;
  };
  // Seconds are frames / 60 rounded by adding a half and cutting toward zero: 150 gives 2.5 + 0.5
  // = 3, 1 gives 0, and -179 gives -2.98 + 0.5 = -2.48, so -2. Alpha rises over the last 300
  // frames: 150 left is 255 * 150 / 300 = 127.5, shown as 128, and it stays at 255 past the end.
  const Row rows[] = {
    {1799, 30, 0}, {599, 10, 0}, {300, 5, 0}, {301, 5, 0}, {150, 3, 128}, {1, 0, 254}, {0, 0, 255}, {-179, -2, 255},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.framesLeft);
    EXPECT_EQ(DemoSecondsShown(row.framesLeft), row.seconds);
    EXPECT_EQ(DemoFadeAlpha(row.framesLeft), row.alpha);
  }
}

TEST(DemoTimers, WithOnlyTheIdleTimerARunEnds3601FramesAfterTheLastInput)
{
  CDemoTimerInput input;
  input.m_bIdleTimer = true;
  input.m_iRunStart = 900;
  input.m_iLastInput = 1000;
  const CTimeline timeline = RunTimeline(input, 1000, 5000);
  EXPECT_STREQ(timeline.m_pFirstWarning, "Idle timeout: %i");
  // Frame 4001 is the first with fewer than 600 frames left. The return comes at 4601, one frame
  // after the 3600 have passed, because the limit itself still belongs to the run.
  EXPECT_EQ(timeline.m_iFirstWarningFrame, 1000 + 3600 - 599);
  EXPECT_EQ(timeline.m_iFirstWarningSeconds, 10);
  EXPECT_EQ(timeline.m_iReturnFrame, 1000 + 3601);
  // The fade starts at 300 frames left and is full at the end.
  EXPECT_EQ(timeline.m_lAlphaAt[4299 - 1000], -1);
  EXPECT_EQ(timeline.m_lAlphaAt[4300 - 1000], 0);
  EXPECT_EQ(timeline.m_lAlphaAt[4600 - 1000], 255);
}

TEST(DemoTimers, TheRunWarnsForItsLast30SecondsAndReturnsThreeSecondsAfterItsEnd)
{
  CDemoTimerInput input;
  input.m_bDemoTimer = true;
  // The idle timer would end 1198 frames before the run: the run's warning
  // holds it.
  input.m_bIdleTimer = true;
  input.m_iRunStart = 10000;
  const int32_t end = 10000 + 54000;
  // The idle limit falls at end - 1199, so its own warning would begin at end - 1798. The run's
  // warning begins at end - 1799, one frame earlier, which is just enough to take precedence and
  // stop the idle return.
  input.m_iLastInput = end - 4799;
  const CTimeline timeline = RunTimeline(input, end - 1900, end + 400);
  EXPECT_STREQ(timeline.m_pFirstWarning, "Time left of demo: %i");
  EXPECT_EQ(timeline.m_iFirstWarningFrame, end - 1799);
  EXPECT_EQ(timeline.m_iFirstWarningSeconds, 30);
  EXPECT_EQ(timeline.m_lAlphaAt[1900], 255) << "black at the end";
  EXPECT_EQ(timeline.m_iReturnFrame, end + 180);

  // Its warning text sits at 0.42 of the width, the idle one at 0.45.
  input.m_iNow = end - 10;
  input.m_bRender = true;
  EXPECT_FLOAT_EQ(EvaluateDemoTimers(input).m_fWarningX, 0.42f);
  input.m_bDemoTimer = false;
  // Leaves 100 of the 3600 idle frames, well inside the idle warning, so with the run timer off
  // the other text position shows.
  input.m_iLastInput = input.m_iNow - 3500;
  EXPECT_FLOAT_EQ(EvaluateDemoTimers(input).m_fWarningX, 0.45f);
}

TEST(DemoTimers, ExactlyTheResetChordRestartsTheRunClock)
{
  struct Row
  {
    const char* name;
    uint32_t buttons;
    bool demoTimer;
    bool render;
    bool reset;
  };
  // The buttons must equal the chord, so one extra button or a missing one does nothing. Last
  // input equals the current frame in each row, which keeps the idle timer out of the result.
  const Row rows[] = {
    {"the chord", 0x30310, true, false, true},
    {"a superset", 0x30310 | 0x1, true, false, false},
    {"a subset", 0x30300, true, false, false},
    {"a render call", 0x30310, true, true, false},
    {"only the idle timer", 0x30310, false, false, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    CDemoTimerInput input;
    input.m_bDemoTimer = row.demoTimer;
    input.m_bIdleTimer = true;
    input.m_bRender = row.render;
    input.m_uPadButtons = row.buttons;
    input.m_iRunStart = 100;
    input.m_iLastInput = 5000;
    input.m_iNow = 5000;
    const CDemoTimerStep step = EvaluateDemoTimers(input);
    EXPECT_EQ(step.m_bResetChord, row.reset);
    EXPECT_EQ(step.m_iRunStart, row.reset ? 5000 : 100);
  }
}

TEST(DemoTimers, TheRunClockStartsWhenThePlayerLeavesTheStartScreen)
{
  CDemoTimerInput input;
  input.m_bDemoTimer = true;
  input.m_bOnStartScreen = true;
  input.m_iRunStart = 50;
  input.m_iNow = 90000;
  // On the start screen the run start follows the current frame, so time spent there costs
  // nothing. Elsewhere a start of 0 stands for a clock not yet running, and the first call with
  // the run timer on sets it.
  EXPECT_EQ(EvaluateDemoTimers(input).m_iRunStart, 90000);
  EXPECT_FALSE(EvaluateDemoTimers(input).m_bReturnToStart);
  input.m_bOnStartScreen = false;
  input.m_iRunStart = 0;
  EXPECT_EQ(EvaluateDemoTimers(input).m_iRunStart, 90000);
  input.m_bDemoTimer = false;
  EXPECT_EQ(EvaluateDemoTimers(input).m_iRunStart, 0) << "no timer, no clock";
}

TEST(DemoTimers, TheAttractVideoFollows1200FramesWithoutInput)
{
  CDemoTimerInput input;
  input.m_bAttractMode = true;
  input.m_bOnStartScreen = true;
  input.m_iLastInput = 1000;
  // A gap of exactly 1200 is not enough; 1201 is. Starting the video also moves the last input to
  // the current frame, so the next one needs a full wait again.
  input.m_iNow = 2200;
  EXPECT_FALSE(EvaluateDemoTimers(input).m_bPlayAttractVideo);
  input.m_iNow = 2201;
  CDemoTimerStep step = EvaluateDemoTimers(input);
  EXPECT_TRUE(step.m_bPlayAttractVideo);
  EXPECT_EQ(step.m_iLastInput, 2201);
  // A playing video counts as input.
  input.m_bVideoPlaying = true;
  input.m_iNow = 5000;
  step = EvaluateDemoTimers(input);
  EXPECT_FALSE(step.m_bPlayAttractVideo);
  EXPECT_EQ(step.m_iLastInput, 5000);
  // Not outside the start screen, nor in render calls.
  input.m_bVideoPlaying = false;
  input.m_bOnStartScreen = false;
  EXPECT_FALSE(EvaluateDemoTimers(input).m_bPlayAttractVideo);
  input.m_bOnStartScreen = true;
  input.m_bRender = true;
  EXPECT_FALSE(EvaluateDemoTimers(input).m_bPlayAttractVideo);
}

TEST_F(DemoTest, OutsideTheDemoModeNothingRuns)
{
  g_GameServices.m_iGameMode = kGameModeDefault;
  Game().m_Config.m_bDemoIdleTimer = true;
  Game().m_Config.m_bDemoDemoTimer = true;
  Game().m_Config.m_bDemoAttractMode = true;
  m_Level.m_sName = "_start_screen";
  // The gaps are far beyond the idle, attract and run limits, so any timer that ignored the game
  // mode would show up in the checks below.
  for (int32_t frame : {10, 100000, 200000})
    UpdateAt(frame);
  EXPECT_EQ(Game().m_iDemoRunStartFrame, 0);
  EXPECT_EQ(Game().m_iLastInputFrame, 0);
  EXPECT_FALSE(Game().m_Frontend.IsVideoLoaded());
  EXPECT_EQ(m_Returns.m_iResets, 0);
}

TEST_F(DemoTest, AnIdleRunGoesBackToTheStartScreen)
{
  Game().m_Config.m_bDemoIdleTimer = true;
  m_Level.m_sName = "_start_screen";
  UpdateAt(500);
  EXPECT_EQ(Game().m_iDemoRunStartFrame, 500);
  m_Level.m_sName = "meadow";
  Game().m_iLastInputFrame = 600;
  UpdateAt(600 + 3600);
  EXPECT_EQ(m_Returns.m_iResets, 0);
  UpdateAt(600 + 3601);
  EXPECT_EQ(m_Returns.m_iResets, 2);
  EXPECT_EQ(m_Returns.m_iScreenClosings, 1);
  // The mode stays "demo".
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeDemo);
}

TEST_F(DemoTest, HoldingTheResetChordIsLogged)
{
  Game().m_Config.m_bDemoDemoTimer = true;
  Game().m_iDemoRunStartFrame = 10;
  // The run began at frame 10 and is still well short of its end at 40000, so the new start frame
  // can only come from the chord.
  m_System.m_aInputStates[1].m_uHeld = kDemoResetButtons;
  UpdateAt(40000);
  EXPECT_EQ(Game().m_iDemoRunStartFrame, 40000);
  EXPECT_EQ(CountOccurrences(LogTail(), "Reset demo counter\n"), 1);
}

TEST_F(DemoTest, TheAttractVideoPlaysThroughTheVideoPlayer)
{
  ASSERT_TRUE(InitVideoDecoding());
  std::filesystem::create_directories("data/video");
  std::string error;
  ASSERT_TRUE(WriteTestVideo(m_Cwd.Path("data/video/teaser.mp4"), {"mpeg4", "mp4", 32, 16, 3}, error)) << error;
  Game().m_Config.m_bDemoAttractMode = true;
  m_Level.m_sName = "_start_screen";
  UpdateAt(1200);
  EXPECT_FALSE(Game().m_Frontend.IsVideoLoaded());
  UpdateAt(1201);
  ASSERT_TRUE(Game().m_Frontend.IsVideoLoaded());
  EXPECT_EQ(Game().m_Frontend.m_sVideoName, "video/teaser");
  EXPECT_EQ(Game().m_iLastInputFrame, 1201);
  // Input is held for the demo while the video plays, and the input layer
  // hands events to the front end alone.
  for (int frame = 1202; frame < 1300 && !Game().m_Frontend.IsVideoFinished(); ++frame)
  {
    UpdateVideoPlayers();
    UpdateAt(frame);
  }
  ASSERT_TRUE(Game().m_Frontend.IsVideoFinished());
  // The last frame held as input while the video played. The next wait counts from here and not
  // from the video's start.
  const int32_t ended = Game().m_iLastInputFrame;
  Game().m_Frontend.StopVideo();
  UpdateAt(ended + 1200);
  EXPECT_FALSE(Game().m_Frontend.IsVideoLoaded());
  UpdateAt(ended + 1201);
  EXPECT_TRUE(Game().m_Frontend.IsVideoLoaded());
  Game().m_Frontend.StopVideo();
  ReleaseVideoDecoding();
}

TEST_F(DemoTest, AnAttractVideoThatCannotPlayIsReportedAndTriedAgainLater)
{
  ASSERT_TRUE(InitVideoDecoding());
  Game().m_Config.m_bDemoAttractMode = true;
  m_Level.m_sName = "_start_screen";
  UpdateAt(1201);
  EXPECT_FALSE(Game().m_Frontend.IsVideoLoaded());
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to play video data/video/teaser.mp4"), 1);
  // A failed start also resets the wait: 2401 is 1200 frames after the try at 1201 and stays
  // quiet, 2402 tries again. Without that the error would be logged on every frame.
  UpdateAt(2401);
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to play video data/video/teaser.mp4"), 1);
  UpdateAt(2402);
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to play video data/video/teaser.mp4"), 2);
  ReleaseVideoDecoding();
}

TEST_F(DemoTest, TheEndOfARunFadesTheScreenToBlack)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  Game().m_FullscreenHandler.m_RenderSize = CIntPoint{64, 32};
  Game().m_Config.m_bDemoDemoTimer = true;
  Game().m_iDemoRunStartFrame = 1000;
  struct Row
  {
    int32_t framesLeft;
    uint32_t pixel;
  };
  // With 150 frames left, black at alpha 128 over white leaves 255 - 128 = 127, or 0x7F per
  // channel. The check allows 1 either way for blending, and skips the target's own alpha byte.
  const Row rows[] = {{400, 0xFFFFFFFFu}, {150, 0xFF7F7F7Fu}, {0, 0xFF000000u}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.framesLeft);
    PushRenderTarget(&target);
    ClearRenderTarget(0xFFFFFFFFu);
    Game().m_iFrameCounter = 1000 + kDemoRunFrames - row.framesLeft;
    Game().UpdateDemoTimers(&scratch);
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    const uint32_t corner = pixels[0];
    const uint32_t centre = pixels[16 * 64 + 32];
    EXPECT_EQ(corner, centre);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((corner >> shift) & 0xFF), static_cast<int>((row.pixel >> shift) & 0xFF), 1);
  }
}
