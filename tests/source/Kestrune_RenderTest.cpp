/*
 * Checks what one call of the game's Render does by running it against recording doubles. The
 * platform system and the frame services note their calls in one shared list, so a test can
 * compare the order of steps as well as what reached the compose step, the clocks and the pixels.
 * The fixture installs the services and a small offscreen target, tests change fields of the
 * doubles or the config, render a frame, and then read the list and the game state. Game state and
 * services are reached through globals, which is why they are reset and reinstalled around tests
 * and often per case. Further tests call text formatting, sound view and probe ball functions
 * directly, and the last one runs the whole program headless for some hundred frames.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_CompositeFrame.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_Render.h"
#include "LevelTestUtil.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Resource.h"
#include "Vantro/System.h"
#include "Vantro/Display.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/_Win32/System_DirectX.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The expected shake and the sound zoom are computed from these sizes, but the probe ball test
// reads fixed pixels at row 10, columns 20 and 30, so a much smaller target would break it.
constexpr int kWidth = 64;
constexpr int kHeight = 36;
// One tick of the game clocks at normal speed, as fixed point with 32 fraction bits. A time scale
// of 0.5 therefore adds 2^31 per frame.
constexpr int64_t kClockOne = int64_t(1) << 32;

using Calls = std::vector<std::string>;

// A system that answers the render step's platform requests and records
// them into the same list as the callees, so their order shows.
class CRenderTestSystem : public CSystem_Win32
{
public:
  // Questions are answered from fields, actions are noted and answered with 0, and a number not
  // listed here goes on to the real system class. A new platform request made by the render step
  // would therefore reach the real code until it gets a case here.
  int Command(int number, void* argument) override
  {
    switch (number)
    {
    case kCommandGetRefreshRate: return m_iRefreshRate;
    case kCommandGetCaptureState: return m_iCaptureState;
    case kCommandCaptureFrame: Note("CaptureFrame"); return 0;
    case kCommandSetBorderless: Note("SetBorderless"); return 0;
    // The argument must point to a CIntPoint, which is filled in. The size matches the "1920x1080"
    // in the failure message that the refresh rate test expects.
    case kCommandGetDesktopSize:
      *static_cast<CIntPoint*>(argument) = CIntPoint{1920, 1080};
      return 1;
    default: return CSystem_Win32::Command(number, argument);
    }
  }
  void ShowMessage(const char* text) override { Note(std::string("Message ") + text); }
  void SetCursorVisible(bool visible) override { Note(visible ? "ShowCursor" : "HideCursor"); }
  void Note(const std::string& call)
  {
    // The game is constructed before SetUp connects the list, so calls made until then are
    // dropped.
    if (m_plCalls)
      m_plCalls->push_back(call);
  }

  // Borrowed from the fixture's recorder. Tests that install a recorder of their own leave this
  // pointer as it is, so platform calls such as CaptureFrame do not turn up in the local
  // recorder's list.
  Calls* m_plCalls = nullptr;
  int m_iRefreshRate = 60;
  int m_iCaptureState = 0;
};

// Stands in for every callee of the render step: the calls that draw or act
// are recorded by name, the answers are fields.
class CRecordingRender : public CFrameServices
{
public:
  void Note(const std::string& call) { m_lCalls.push_back(call); }

  // The key is echoed in the answer, so an expected message such as "text of ui_fatal_60hz" proves
  // which text was asked for without needing a language table.
  std::string GetUiText(const char* key) override { return std::string("text of ") + key; }
  bool IsFrontendBlocking() override { return m_bBlocking; }
  bool IsModalOpen() override { return m_bModal; }
  int32_t GetUiRootState() override { return m_iUiState; }
  int32_t GetUiScreenCount() override { return m_iScreens; }
  bool IsDialogOpen() override { return m_bDialog; }
  bool IsScriptWaitingForButton() override { return m_bWaitButton; }
  std::shared_ptr<CLevel> GetCurrentLevel() override { return m_spLevel; }
  std::shared_ptr<CLevel> GetPendingLevel() override { return m_spPending; }
  void UpdateLevelStreaming() override { Note("UpdateLevelStreaming"); }
  // Reports the current level as the one visible level, which is why a composed frame sees a level
  // count of 1. The result says whether everything on screen is loaded and is set apart from the
  // list, so a test can claim missing levels without building any.
  bool GatherVisibleLevels(CLevel& current, const CVector3&, const CIntPoint&, CVisibleLevels& out) override
  {
    Note("GatherVisibleLevels");
    out.m_lLevels.push_back(Borrow(&current));
    return m_bAllLoaded;
  }
  void PrepareDraw(CLevel&, std::vector<CImageD3D*>&) override { Note("PrepareDraw"); }
  void DrawLoadingInfo(std::vector<CImageD3D*>&, const CVector3&) override { Note("DrawLoadingInfo"); }
  bool IsLoadingPaused() override { return false; }
  bool IsSlowLoadingSimulated() override { return false; }
  // The same service is called with or without a scratch list, for drawing or for a mere update.
  // Two names keep these apart in the recorded order.
  void UpdateDemoTimers(std::vector<CImageD3D*>* scratch) override { Note(scratch ? "DrawDemoTimers" : "UpdateDemoTimers"); }
  // Gives the same view as GetCameraView, so the composed view does not depend on which of the two
  // was asked. Only the noted name tells the paths apart.
  void EvaluateCamera(CVector3& view) override
  {
    Note("EvaluateCamera");
    view = m_View;
  }
  void GetCameraView(CVector3& view) override
  {
    Note("GetCameraView");
    view = m_View;
  }
  bool IsBallOnBeeline() override { return m_bBeeline; }
  float GetTelescopeViewBlend() override { return m_fTelescope; }
  bool IsTelescopeBlending() override { return m_bTelescopeBlending; }
  void UpdateMap() override { Note("UpdateMap"); }
  bool IsMapOpen() override { return m_bMapOpen; }
  void RenderMap(std::vector<CImageD3D*>&) override { Note("RenderMap"); }
  void DrawMapProgress(std::vector<CImageD3D*>&, const CVector3&) override { Note("DrawMapProgress"); }
  bool IsEditorJobRunning() override { return m_bJob; }
  bool IsEditSelectionStale() override { return m_bStale; }
  void EditRefreshSelection() override { Note("EditRefreshSelection"); }
  void EditRender(std::vector<CImageD3D*>&, const CVector3&) override { Note("EditRender"); }
  void DrawEditorControls(std::vector<CImageD3D*>&) override { Note("DrawEditorControls"); }
  void DrawJobProgress(std::vector<CImageD3D*>&) override { Note("DrawJobProgress"); }
  int32_t GetEditorRenderFlags() override { return m_iEditorFlags; }
  int32_t GetEditorRenderMode() override { return m_iEditorMode; }
  int32_t GetEditorLayerMask() override { return m_iEditorLayerMask; }
  int ApplyExclusiveMode() override
  {
    Note("ApplyExclusiveMode");
    return m_iExclusiveResult;
  }
  CIntPoint GetRenderSize() override { return m_RenderSize; }
  CImageD3D* AcquireFrameTarget(const CIntPoint&) override
  {
    Note("AcquireFrameTarget");
    return m_pFrameTarget;
  }
  // A given target is still the current one when this is called. Popping it here brings the back
  // buffer on top again, which RenderFrame checks after the frame; without the pop that check
  // would fail.
  void DrawToScreen(std::vector<CImageD3D*>& scratch, CImageD3D* target) override
  {
    Note(target ? "DrawToScreen target" : "DrawToScreen");
    if (target)
      PopRenderTarget();
    (void)scratch;
  }
  // The out value is the frame counter at which the cover went up, not a duration. The render step
  // works out the age itself.
  bool IsCoverUp(int32_t& start) override
  {
    start = m_iCoverStart;
    return m_bCover;
  }
  // Keeps the arguments for the test and draws nothing, so after a composed frame the screen still
  // has the colour it was cleared to. The kept values stay until the next composed frame, even
  // when the call list is cleared.
  void ComposeFrame(std::vector<CImageD3D*>&, CLevel&, const CVector3& view, int32_t flags, int32_t mode,
                    const CVisibleLevels& visible) override
  {
    Note("ComposeFrame");
    m_ComposedView = view;
    m_iComposedFlags = flags;
    m_iComposedMode = mode;
    m_iComposedLevels = static_cast<int>(visible.m_lLevels.size());
  }
  void DrawSoundDebug(std::vector<CImageD3D*>&, CLevel&, const CVector3&) override { Note("DrawSoundDebug"); }
  void DrawBootSplash(std::vector<CImageD3D*>&) override { Note("DrawBootSplash"); }
  // The render step is expected to pass -1. Any other alpha is noted under a different name, which
  // makes the comparisons of the call list fail.
  void DrawOverlay(std::vector<CImageD3D*>&, float alpha) override { Note(alpha == -1.0f ? "DrawOverlay" : "DrawOverlay ?"); }
  void DrawVideos(std::vector<CImageD3D*>&) override { Note("DrawVideos"); }
  void DrawHudTitleText(std::vector<CImageD3D*>&) override { Note("DrawHudTitleText"); }
  void DrawBallDrag(std::vector<CImageD3D*>&) override { Note("DrawBallDrag"); }
  void DrawHudCounters(std::vector<CImageD3D*>&) override { Note("DrawHudCounters"); }
  void DrawItemNotice(std::vector<CImageD3D*>&) override { Note("DrawItemNotice"); }
  void DrawSaveHud(std::vector<CImageD3D*>&) override { Note("DrawSaveHud"); }
  void DrawHudPopup(std::vector<CImageD3D*>&) override { Note("DrawHudPopup"); }
  void DrawHudNotifications(std::vector<CImageD3D*>&) override { Note("DrawHudNotifications"); }
  void DrawHudTimer(std::vector<CImageD3D*>&) override { Note("DrawHudTimer"); }
  void DrawSavingIndicator(std::vector<CImageD3D*>&) override { Note("DrawSavingIndicator"); }
  void DrawUsePrompt(std::vector<CImageD3D*>&, const CVector3&) override { Note("DrawUsePrompt"); }
  void DrawScreenFade(std::vector<CImageD3D*>&, const CIntPoint&) override { Note("DrawScreenFade"); }
  void DrawUiRoot(std::vector<CImageD3D*>&) override { Note("DrawUiRoot"); }
  bool IsPerformanceOverlayOn() override { return m_bPerformance; }
  void DrawPerformanceOverlay(std::vector<CImageD3D*>&, const std::string& options) override
  {
    Note("DrawPerformanceOverlay " + options);
  }
  void DrawButtonPrompts(std::vector<CImageD3D*>&) override { Note("DrawButtonPrompts"); }
  // The mode is part of the noted name. It is one less than the config setting, so
  // m_iDebugFramerate = 2 shows up as "DrawFrameRateGraph 1".
  void DrawFrameRateGraph(std::vector<CImageD3D*>&, int32_t mode) override
  {
    Note("DrawFrameRateGraph " + std::to_string(mode));
  }
  void DrawVersionInfo(std::vector<CImageD3D*>&) override { Note("DrawVersionInfo"); }
  CFontBase* GetMenusFont() override { return nullptr; }
  void StartFrameTimer() override { Note("StartFrameTimer"); }
  void EndFrameTimer() override { Note("EndFrameTimer"); }

  Calls m_lCalls;
  std::shared_ptr<CLevel> m_spLevel;
  std::shared_ptr<CLevel> m_spPending;
  CVector3 m_View{100.0f, 50.0f, 0.5f};
  CIntPoint m_RenderSize{kWidth, kHeight};
  // Not owned. While it is null a frame of a different render size gets no target and goes on
  // drawing to the current one.
  CImageD3D* m_pFrameTarget = nullptr;
  CVector3 m_ComposedView;
  // Differs from the flags and modes the tests expect, so a frame that was not composed cannot
  // pass for one composed with 0.
  int32_t m_iComposedFlags = -1;
  int32_t m_iComposedMode = -1;
  int m_iComposedLevels = 0;
  bool m_bBlocking = false;
  bool m_bModal = false;
  int32_t m_iUiState = 0;
  int32_t m_iScreens = 0;
  bool m_bDialog = false;
  bool m_bWaitButton = false;
  bool m_bAllLoaded = true;
  bool m_bBeeline = false;
  float m_fTelescope = 0.0f;
  bool m_bTelescopeBlending = false;
  bool m_bMapOpen = false;
  bool m_bJob = false;
  bool m_bStale = false;
  int32_t m_iEditorFlags = kRenderFlagsGame;
  int32_t m_iEditorLayerMask = -1;
  int32_t m_iEditorMode = 0;
  int m_iExclusiveResult = 0;
  bool m_bCover = false;
  int32_t m_iCoverStart = 0;
  bool m_bPerformance = false;
};

// Wires one game to the recording system and services for each test. GoogleTest builds a new
// fixture per test, but the game state, the services pointer and the renderer live outside it, so
// SetUp and TearDown bring the first two back to a known state.
class RenderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A failed assertion here makes GoogleTest skip the test body, while TearDown still runs.
    ASSERT_TRUE(TestRendererUp());
    ResetGameStateForTest();
    m_System.m_Sound.m_bSoundOff = 1;
    // Both doubles write to the same list from here on. That is what lets a test place
    // CaptureFrame or SetBorderless between the drawing calls.
    m_System.m_plCalls = &m_Frame.m_lCalls;
    m_Level.m_sName = "meadow";
    m_Level.m_iLoadState = kResourceLoaded;
    m_Level.m_iActivityState = kLevelCurrent;
    m_Frame.m_spLevel = Borrow(&m_Level);
    SetFrameServices(&m_Frame);
    // Past the first frame unless a test wants it.
    m_Game.m_iFrameCounter = 10001;
    // Skips the refresh rate check of the first frame, which would add SetBorderless and
    // HideCursor to the recorded calls. The test of that check clears the flag itself.
    m_Game.m_bDisplayModeSettled = true;
    MakeTarget(m_Screen, kWidth, kHeight);
  }
  void TearDown() override
  {
    // The services pointer is global and m_Frame is destroyed with the fixture, so it has to be
    // cleared first.
    SetFrameServices(nullptr);
    ResetGameStateForTest();
  }

  // One frame with the screen as the current target.
  void RenderFrame()
  {
    // The lock is held from before the target is pushed until after it is popped. The scratch
    // images the frame left in the list are released while it is still held.
    RenderLock lock;
    PushRenderTarget(&m_Screen);
    std::vector<CImageD3D*> scratch;
    m_Game.Render(scratch, 0);
    ReleaseScratchImages(scratch);
    // Render may push targets of its own but must leave the target stack as it found it.
    EXPECT_EQ(GetCurrentRenderTarget(), &m_Screen);
    PopRenderTarget();
  }
  // The calls of the last frame from the first that names the call on.
  Calls From(const std::string& call) const
  {
    // A call that was not made gives an empty list, as the search then ends at the end of the
    // calls. Comparing with a list that has entries fails cleanly in that case.
    auto at = std::find(m_Frame.m_lCalls.begin(), m_Frame.m_lCalls.end(), call);
    return Calls(at, m_Frame.m_lCalls.end());
  }
  // Searches everything noted since the list was last cleared, not just one frame, because
  // RenderFrame does not clear it. Tests that render several frames and ask for absence must clear
  // the list before each.
  bool Called(const std::string& call) const
  {
    return std::find(m_Frame.m_lCalls.begin(), m_Frame.m_lCalls.end(), call) != m_Frame.m_lCalls.end();
  }

  // Members are built in this order and destroyed in reverse. The system has to come before the
  // game, whose initializer takes its address, and the working directory stays in place until the
  // others are gone.
  CTestWorkingDir m_Dir;
  CRenderTestSystem m_System;
  CKestrune m_Game{&m_System};
  CRecordingRender m_Frame;
  CLevel m_Level;
  CImageD3D m_Screen;
};
} // namespace

// The list is compared as a whole, so a step that is added, dropped or moved shows here first. The
// frame rate graph and the performance overlay are off by default and are switched on to get their
// places in the order checked too.
TEST_F(RenderTest, AFreeFrameRunsEveryStepInOrder)
{
  m_Game.m_Config.m_iDebugFramerate = 2;
  m_Frame.m_bPerformance = true;
  // The mip skip outlives the fixture. It is set to 0 for this frame because the expected options
  // text has no "tq" entry, and put back right after so that later tests see the old value.
  const int mipSkip = GetTextureMipSkip();
  SetTextureMipSkip(0);
  RenderFrame();
  SetTextureMipSkip(mipSkip);
  EXPECT_EQ(m_Frame.m_lCalls,
            (Calls{"StartFrameTimer", "EvaluateCamera", "UpdateLevelStreaming", "GatherVisibleLevels", "PrepareDraw",
                   "ComposeFrame", "DrawHudTitleText", "DrawBallDrag", "DrawHudCounters", "DrawItemNotice",
                   "DrawSaveHud", "DrawHudPopup", "DrawHudNotifications", "DrawHudTimer", "DrawSavingIndicator",
                   "DrawUsePrompt", "DrawScreenFade", "DrawMapProgress", "EndFrameTimer", "DrawUiRoot",
                   "DrawPerformanceOverlay tri, clg, hud, grs, grp, shr, cau, fxs, xtr, anm", "DrawButtonPrompts",
                   "DrawEditorControls", "DrawVideos", "DrawFrameRateGraph 1", "CaptureFrame", "DrawDemoTimers",
                   "DrawToScreen"}));
  EXPECT_EQ(m_Game.m_iFrameCounter.load(), 10002);
  EXPECT_EQ(m_Frame.m_iComposedFlags, kRenderFlagsGame);
  EXPECT_EQ(m_Frame.m_iComposedMode, 0);
  EXPECT_EQ(m_Frame.m_iComposedLevels, 1);
}

// Game time follows drawn frames: the tick counter grows by one and both
// clocks by the time scale, unless one of the holds stands.
TEST_F(RenderTest, GameTimeStandsStillUnderEachHold)
{
  struct CCase
  {
    // The arrange functions are lambdas without captures, since only those convert to a plain
    // function pointer. Everything they change has to come in through the parameters or be static
    // or global.
    const char* m_pName;
    void (*m_pfnArrange)(CKestrune&, CRecordingRender&);
    bool m_bAdvances;
  };
  // Static so that the capture-free lambdas below can reach it. Its load state is set by each case
  // that uses it, so the order of cases does not matter.
  static CLevel s_Pending;
  const CCase cases[] = {
    {"free", [](CKestrune&, CRecordingRender&) {}, true},
    {"paused", [](CKestrune& g, CRecordingRender&) { g.m_Config.m_bPaused = true; }, false},
    {"pending level loading", [](CKestrune&, CRecordingRender& f) {
       // Only a pending level that is still loading holds the clocks. The next case has the same
       // pending level in the loaded state, and time runs again.
       s_Pending.m_iLoadState = kResourceLoading;
       f.m_spPending = Borrow(&s_Pending);
     }, false},
    {"pending level loaded", [](CKestrune&, CRecordingRender& f) {
       s_Pending.m_iLoadState = kResourceLoaded;
       f.m_spPending = Borrow(&s_Pending);
     }, true},
    {"map open", [](CKestrune&, CRecordingRender& f) { f.m_bMapOpen = true; }, false},
    {"full fade", [](CKestrune&, CRecordingRender&) { GetGameState().m_ScreenFade.m_Fade.Set(kFixedOne); }, false},
    {"waiting for levels", [](CKestrune& g, CRecordingRender&) { g.m_bWaitingForLevels = true; }, false},
    {"front end blocks", [](CKestrune&, CRecordingRender& f) { f.m_bBlocking = true; }, false},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // A hold set by one case would freeze the following ones, so the game state, the game and the
    // recorder are made new for each.
    ResetGameStateForTest();
    CKestrune game(&m_System);
    game.m_iFrameCounter = 10001;
    game.m_bDisplayModeSettled = true;
    CRecordingRender frame;
    frame.m_spLevel = Borrow(&m_Level);
    SetFrameServices(&frame);
    c.m_pfnArrange(game, frame);
    CGameState& state = GetGameState();
    // Read after the case is arranged and before the frame, so the checks compare growth and do
    // not depend on where the counters start.
    const int32_t tick = state.m_iTickCounter;
    const int64_t clock = state.m_iGameClock;
    const int64_t viewClock = state.m_iViewClock;
    {
      RenderLock lock;
      PushRenderTarget(&m_Screen);
      std::vector<CImageD3D*> scratch;
      game.Render(scratch, 0);
      ReleaseScratchImages(scratch);
      PopRenderTarget();
    }
    EXPECT_EQ(state.m_iTickCounter, tick + (c.m_bAdvances ? 1 : 0));
    EXPECT_EQ(state.m_iGameClock, clock + (c.m_bAdvances ? kClockOne : 0));
    EXPECT_EQ(state.m_iViewClock, viewClock + (c.m_bAdvances ? kClockOne : 0));
    // The frame counter stands only while the front end blocks.
    EXPECT_EQ(game.m_iFrameCounter.load(), std::string(c.m_pName) == "front end blocks" ? 10001 : 10002);
  }
}

TEST_F(RenderTest, ClocksGrowByTheTimeScaleAndTheViewClockWaitsForTheTelescope)
{
  struct CCase
  {
    float m_fScale;
    float m_fTelescope;
    bool m_bBlending;
    // Steps are exact integers in 32-bit fixed point, with no tolerance. The float 0.3f is
    // 10066330 / 2^25, so its step is 10066330 x 128 = 1288490240 and not the rounded value of a
    // decimal 0.3.
    int64_t m_iClockStep;
    int64_t m_iViewStep;
  };
  const CCase cases[] = {
    {1.0f, 0.0f, false, kClockOne, kClockOne},
    {0.5f, 0.0f, false, kClockOne / 2, kClockOne / 2},
    {0.25f, 0.0f, true, kClockOne / 4, kClockOne / 4},
    // The telescope view blending in: the view clock stands.
    {1.0f, 0.5f, true, kClockOne, 0},
    // Fully in, the view clock runs again.
    {1.0f, 1.0f, false, kClockOne, kClockOne},
    // trunc(0.3 x 2^32).
    {0.3f, 0.0f, false, int64_t(double(0.3f) * 4294967296.0), int64_t(double(0.3f) * 4294967296.0)},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_fScale);
    CGameState& state = GetGameState();
    state.m_SlowMotion.m_fCurrentScale = c.m_fScale;
    m_Frame.m_fTelescope = c.m_fTelescope;
    m_Frame.m_bTelescopeBlending = c.m_bBlending;
    // The rounds share one game state and its clocks keep growing, so each round measures the
    // difference over its own frame.
    const int64_t clock = state.m_iGameClock;
    const int64_t viewClock = state.m_iViewClock;
    RenderFrame();
    EXPECT_EQ(state.m_iGameClock - clock, c.m_iClockStep);
    EXPECT_EQ(state.m_iViewClock - viewClock, c.m_iViewStep);
    // The telescope flag is set as soon as the blend is above 0, not just when the telescope is
    // fully in.
    EXPECT_EQ(m_Frame.m_iComposedFlags & kRenderFlagTelescope, c.m_fTelescope > 0.0f ? kRenderFlagTelescope : 0);
  }
}

// Play time is counted in ticks, 60 to the second: 216000 / 3600 is 60 minutes, shown as
// 01:00:00.00. Hundredths are cut and not rounded, as 59 ticks are 0.9833 s and show as .98. The
// last line of the text is the raw tick count, so 3661 seconds and 30 ticks give 01:01:01.50 and
// 219690.
TEST_F(RenderTest, TheTimerTextFollowsThePlayTime)
{
  struct CCase
  {
    int32_t m_iPlayed; // after this frame's tick
    const char* m_pText;
  };
  const CCase cases[] = {
    {216000, "ms5\n01:00:00.00\n216000"},
    {59, "ms5\n00:00:00.98\n59"},
    {3661 * 60 + 30, "ms5\n01:01:01.50\n219690"},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iPlayed);
    CSaveState& save = GetGameState().m_SaveState;
    save.m_iPlayTimeStart = 0;
    save.m_iPlayTimeBase = c.m_iPlayed;
    RenderFrame();
    EXPECT_STREQ(GetGameState().GetTaggedText(0), c.m_pText);
  }
}

// The camera is evaluated and streams levels only while nothing is pending,
// the game is not paused and no level is awaited.
TEST_F(RenderTest, TheCameraIsEvaluatedOnlyWhileTheGameRuns)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bPending;
    bool m_bPaused;
    bool m_bWaiting;
    bool m_bEvaluates;
  };
  const CCase cases[] = {
    {"free", false, false, false, true},
    {"pending", true, false, false, false},
    {"paused", false, true, false, false},
    {"waiting", false, false, true, false},
  };
  CLevel pending;
  // A loaded pending level no longer holds the game clocks, as the hold test shows, but it still
  // keeps the camera from being evaluated. The two conditions must not be merged.
  pending.m_iLoadState = kResourceLoaded;
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // Called searches the whole list, so the calls of the previous case would make this one look
    // as if it had evaluated the camera.
    m_Frame.m_lCalls.clear();
    m_Frame.m_spPending = c.m_bPending ? Borrow(&pending) : nullptr;
    m_Game.m_Config.m_bPaused = c.m_bPaused;
    m_Game.m_bWaitingForLevels = c.m_bWaiting;
    RenderFrame();
    EXPECT_EQ(Called("EvaluateCamera"), c.m_bEvaluates);
    EXPECT_EQ(Called("UpdateLevelStreaming"), c.m_bEvaluates);
    // Each frame takes its view from one of the two calls. When the camera is not evaluated the
    // last view is fetched, so the world can still be composed.
    EXPECT_EQ(Called("GetCameraView"), !c.m_bEvaluates);
  }
}

// A half fade does not hold the shake; it takes the full kFixedOne. The depth of the view is left
// alone in every case.
TEST_F(RenderTest, TheShakeMovesTheViewUnlessTheGameIsHeld)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bPaused;
    bool m_bMap;
    int32_t m_iFade;
    bool m_bShakes;
  };
  const CCase cases[] = {
    {"free", false, false, 0, true},
    {"half fade", false, false, kFixedOne / 2, true},
    {"paused", true, false, 0, false},
    {"map open", false, true, 0, false},
    {"full fade", false, false, kFixedOne, false},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CGameCamera& camera = GetGameState().m_Camera;
    camera.m_fShakeX = 0.25f;
    camera.m_fShakeY = 0.5f;
    m_Game.m_Config.m_bPaused = c.m_bPaused;
    m_Frame.m_bMapOpen = c.m_bMap;
    GetGameState().m_ScreenFade.m_Fade.Set(c.m_iFade);
    RenderFrame();
    // Both offsets scale with the width, and the vertical one is damped by a further 0.3. With a
    // width of 64 the shake is 64 x 0.25 = 16 pixels across and 64 x 0.5 x 0.3 = 9.6 down.
    const float dx = c.m_bShakes ? kWidth * 0.25f : 0.0f;
    const float dy = c.m_bShakes ? kWidth * 0.5f * 0.3f : 0.0f;
    EXPECT_FLOAT_EQ(m_Frame.m_ComposedView.x, m_Frame.m_View.x + dx);
    EXPECT_FLOAT_EQ(m_Frame.m_ComposedView.y, m_Frame.m_View.y + dy);
    EXPECT_FLOAT_EQ(m_Frame.m_ComposedView.z, m_Frame.m_View.z);
  }
}

// The flags are written as numbers so that a changed constant is noticed. The map adds 0x80000 and
// the telescope 0x8000 to the base flags, so the telescope case composes with 0xBA18. The map bit
// is also added on top of the editor's own flags, giving 0x80123.
TEST_F(RenderTest, RenderFlagsCarryTheMapTheTelescopeAndTheEditorsSettings)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bEditor;
    bool m_bMap;
    float m_fTelescope;
    int32_t m_iFlags;
    int32_t m_iMode;
  };
  const CCase cases[] = {
    {"game", false, false, 0.0f, 0x3A18, 0},
    {"map", false, true, 0.0f, 0x3A18 | 0x80000, 0},
    {"telescope", false, false, 0.2f, 0x3A18 | 0x8000, 0},
    {"editor", true, false, 0.0f, 0x123, 5},
    {"editor and map", true, true, 0.0f, 0x123 | 0x80000, 5},
  };
  // These answers stay the same in all rounds. The cases without the editor still expect the
  // game's flags, mode 0 and mask -1, which proves that the editor's answers are ignored there.
  m_Frame.m_iEditorFlags = 0x123;
  m_Frame.m_iEditorMode = 5;
  m_Frame.m_iEditorLayerMask = 0x5;
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_Game.m_Config.m_bEditorEnabled = c.m_bEditor;
    m_Frame.m_bMapOpen = c.m_bMap;
    m_Frame.m_fTelescope = c.m_fTelescope;
    RenderFrame();
    EXPECT_EQ(m_Frame.m_iComposedFlags, c.m_iFlags);
    EXPECT_EQ(m_Frame.m_iComposedMode, c.m_iMode);
    EXPECT_EQ(GetFrameHostState().m_iEditorLayerMask, c.m_bEditor ? 0x5 : -1) << "the layers the scene pass draws";
  }
  // The layer mask is kept in the host state and not in the fixture. A last frame without the
  // editor puts it back to -1, so the mask 0x5 does not carry over to other tests.
  m_Game.m_Config.m_bEditorEnabled = false;
  RenderFrame();
}

// The first frame settles the display mode: a desktop far from 60 Hz needs
// exclusive fullscreen at 60 Hz, and without it the game ends with a
// message. A rate of 0 (virtual displays, software GL) counts as 60 Hz.
TEST_F(RenderTest, TheFirstFrameChecksTheRefreshRate)
{
  struct CCase
  {
    // Rates from 58 to 62 are accepted as they are, while 57 and 63 already ask for the exclusive
    // mode. Zero and negative rates count as 60.
    int m_iRate;
    int32_t m_iVideoMode;
    // What ApplyExclusiveMode answers: 0 lets the game go on. At a wrong rate 1 ends it with the
    // translated text, 2 with the message naming size and rate, and 3 without any message. At a
    // proper rate a failure is not fatal, and the window becomes borderless instead.
    int m_iExclusiveResult;
    Calls m_lSettle; // the calls before the frame goes on or ends
    int32_t m_iQuit;
  };
  const Calls kBorderless = {"SetBorderless", "HideCursor"};
  const CCase cases[] = {
    {0, kVideoModeAuto, 0, kBorderless, 0},
    {-1, kVideoModeAuto, 0, kBorderless, 0},
    {59, kVideoModeAuto, 0, kBorderless, 0},
    {60, kVideoModeBorderless, 0, kBorderless, 0},
    {58, kVideoModeAuto, 0, kBorderless, 0},
    {62, kVideoModeAuto, 0, kBorderless, 0},
    {60, kVideoModeWindowed, 0, {}, 0},
    {0, kVideoModeWindowed, 0, {}, 0},
    {60, kVideoModeExclusive, 0, {"ApplyExclusiveMode"}, 0},
    // A failed exclusive mode at a proper rate falls back to borderless.
    {60, kVideoModeExclusive, 2, {"ApplyExclusiveMode", "SetBorderless", "HideCursor"}, 0},
    {75, kVideoModeWindowed, 0, {"ApplyExclusiveMode"}, 0},
    {57, kVideoModeAuto, 0, {"ApplyExclusiveMode"}, 0},
    {63, kVideoModeAuto, 0, {"ApplyExclusiveMode"}, 0},
    {75, kVideoModeAuto, 1, {"ApplyExclusiveMode", "Message text of ui_fatal_60hz"}, 1},
    {75, kVideoModeAuto, 2,
     {"ApplyExclusiveMode", "Message Failed to set Exclusive Fullscreen to 1920x1080 @ 60Hz"}, 1},
    {75, kVideoModeAuto, 3, {"ApplyExclusiveMode"}, 1},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_iRate) + " Hz, mode " + std::to_string(c.m_iVideoMode));
    m_Frame.m_lCalls.clear();
    m_System.m_iRefreshRate = c.m_iRate;
    m_Frame.m_iExclusiveResult = c.m_iExclusiveResult;
    m_Game.m_Config.m_iVideoMode = c.m_iVideoMode;
    // Earlier cases may have ended the game or settled the mode, so quit state, frame counter and
    // settled flag go back to those of a first frame.
    m_Game.m_iQuit = 0;
    m_Game.m_iFrameCounter = 10000;
    m_Game.m_bDisplayModeSettled = false;
    RenderFrame();
    Calls expected = {"StartFrameTimer"};
    expected.insert(expected.end(), c.m_lSettle.begin(), c.m_lSettle.end());
    // Compares only as many calls as are expected, because a frame that goes on adds many more.
    // The minimum keeps the range inside the list when the frame stopped early.
    Calls got(m_Frame.m_lCalls.begin(), m_Frame.m_lCalls.begin() + std::min(m_Frame.m_lCalls.size(), expected.size()));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(m_Game.m_iQuit, c.m_iQuit);
    if (c.m_iQuit)
    {
      // The frame ends there.
      EXPECT_EQ(m_Frame.m_lCalls, expected);
      EXPECT_EQ(m_Game.m_iFrameCounter.load(), 10000);
    }
    else
    {
      EXPECT_TRUE(Called("ComposeFrame"));
      EXPECT_EQ(m_Game.m_iFrameCounter.load(), 10001);
    }
  }

  // Once per run: later frames check nothing.
  m_Frame.m_lCalls.clear();
  // The last case ended the game, yet its check counts as done. Even at 75 Hz the next frame must
  // not try the exclusive mode again.
  m_System.m_iRefreshRate = 75;
  m_Game.m_iQuit = 0;
  RenderFrame();
  EXPECT_FALSE(Called("ApplyExclusiveMode"));
}

// Drawing the world needs a level that is present and has become the current one; a level that is
// merely active still gets the splash. An editor job comes before both, even with a usable level,
// and draws its progress without the overlay.
TEST_F(RenderTest, WithoutAnActiveLevelTheBootSplashIsDrawn)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bLevel;
    int32_t m_iActivity;
    bool m_bJob;
    Calls m_lCalls;
  };
  const CCase cases[] = {
    {"no level", false, kLevelCurrent, false, {"StartFrameTimer", "DrawBootSplash", "DrawOverlay"}},
    {"level starting", true, kLevelActive, false, {"StartFrameTimer", "DrawBootSplash", "DrawOverlay"}},
    {"editor job", true, kLevelCurrent, true, {"StartFrameTimer", "DrawJobProgress"}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_Frame.m_lCalls.clear();
    m_Frame.m_spLevel = c.m_bLevel ? Borrow(&m_Level) : nullptr;
    m_Level.m_iActivityState = c.m_iActivity;
    m_Frame.m_bJob = c.m_bJob;
    const int32_t tick = GetGameState().m_iTickCounter;
    RenderFrame();
    EXPECT_EQ(m_Frame.m_lCalls, c.m_lCalls);
    // A frame without the world is no game tick, so time does not run during the splash or an
    // editor job.
    EXPECT_EQ(GetGameState().m_iTickCounter, tick);
  }
}

// Levels on screen that are not loaded hold the game while their loading is
// forced (the developers' switch or a beeline ride), and keep the load
// screen up.
TEST_F(RenderTest, MissingLevelsOnScreenHoldTheGameAndTheLoadScreen)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bForce;
    bool m_bBeeline;
    bool m_bAllLoaded;
    bool m_bWaiting;
  };
  const CCase cases[] = {
    {"all loaded", true, true, true, false},
    {"missing, not forced", false, false, false, false},
    {"missing, forced", true, false, false, true},
    {"missing, on a beeline", false, true, false, true},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_Game.m_Config.m_bDebugForceLoadLevelsOnScreen = c.m_bForce;
    m_Frame.m_bBeeline = c.m_bBeeline;
    m_Frame.m_bAllLoaded = c.m_bAllLoaded;
    // The frame sets this flag itself when it finds forced levels missing. Left standing, it would
    // hold the next case as well.
    m_Game.m_bWaitingForLevels = false;
    m_Frame.m_lCalls.clear();
    RenderFrame();
    EXPECT_EQ(m_Game.m_bWaitingForLevels, c.m_bWaiting);
    // While levels are awaited the front end's overlay shows.
    EXPECT_EQ(Called("DrawOverlay"), c.m_bWaiting);
  }

  // The load screen stays up until every level on screen is loaded.
  m_Game.m_Config.m_bDebugForceLoadLevelsOnScreen = false;
  m_Frame.m_bBeeline = false;
  m_Game.m_bWaitingForLevels = false;
  // The load screen needs no forced loading. As long as levels are missing the frame ends after
  // gathering them, with the splash and overlay in place of the world.
  m_Game.m_bLoadScreen = true;
  m_Frame.m_bAllLoaded = false;
  m_Frame.m_lCalls.clear();
  RenderFrame();
  EXPECT_EQ(From("GatherVisibleLevels"), (Calls{"GatherVisibleLevels", "DrawBootSplash", "DrawOverlay"}));
  EXPECT_TRUE(m_Game.m_bLoadScreen);
  m_Frame.m_bAllLoaded = true;
  m_Frame.m_lCalls.clear();
  RenderFrame();
  // The frame that finds everything loaded takes the load screen down and composes the world at
  // once, without another frame in between.
  EXPECT_FALSE(m_Game.m_bLoadScreen);
  EXPECT_TRUE(Called("ComposeFrame"));
}

// Screenshots and captures take the frame before the status texts, the
// demo texts and the version information.
TEST_F(RenderTest, TheFrameIsCapturedBeforeTheStatusLayers)
{
  // With the pause and the request set, DrawVersionInfo follows DrawToScreen. It is not in the
  // list of a free frame, which ends with DrawToScreen.
  m_Game.m_Config.m_bPaused = true;
  m_Game.m_Config.m_bScreenshotRequested = true;
  RenderFrame();
  EXPECT_EQ(From("CaptureFrame"), (Calls{"CaptureFrame", "DrawDemoTimers", "DrawToScreen", "DrawVersionInfo"}));
  // A request is good for one frame. If it stayed set, every following frame would count as a
  // screenshot.
  EXPECT_FALSE(m_Game.m_Config.m_bScreenshotRequested);
}

// Setting 0 is off and setting n shows mode n - 1. Either capture state hides the graph, as do the
// pause and the demo mode, but the long demo keeps it.
TEST_F(RenderTest, TheFrameRateGraphShowsOnlyWhenNothingIsCapturedOrHeld)
{
  struct CCase
  {
    const char* m_pName;
    int32_t m_iSetting;
    int m_iCapture;
    bool m_bPaused;
    int32_t m_iMode;
    bool m_bShown;
  };
  const CCase cases[] = {
    {"off", 0, 0, false, kGameModeDefault, false},   {"mode 0", 1, 0, false, kGameModeDefault, true},
    {"capturing", 1, 1, false, kGameModeDefault, false}, {"audio", 2, 2, false, kGameModeDefault, false},
    {"paused", 1, 0, true, kGameModeDefault, false}, {"demo", 1, 0, false, kGameModeDemo, false},
    {"long demo", 1, 0, false, kGameModeDemoLong, true},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_Game.m_Config.m_iDebugFramerate = c.m_iSetting;
    m_System.m_iCaptureState = c.m_iCapture;
    m_Game.m_Config.m_bPaused = c.m_bPaused;
    g_GameServices.m_iGameMode = c.m_iMode;
    m_Frame.m_lCalls.clear();
    RenderFrame();
    EXPECT_EQ(Called("DrawFrameRateGraph " + std::to_string(c.m_iSetting - 1)), c.m_bShown);
  }
}

TEST_F(RenderTest, TheScreenLayersFollowTheLevelTheDialogAndTheCutscene)
{
  struct CCase
  {
    const char* m_pName;
    void (*m_pfnArrange)(CKestrune&, CRecordingRender&, CLevel&);
    // The cases show which layers depend on what. A dialog removes them all, the HUD switch takes
    // out counters, notices, save display and use prompt, and an open map only the use prompt. A
    // running cut-scene leaves just the title text and the use prompt.
    Calls m_lLayers; // the calls between ComposeFrame and DrawScreenFade
  };
  // Static because the arranging lambdas cannot capture. The tests need only their addresses in
  // the cut-scene record, so they stay in their default state.
  static CLevel s_Cutscene;
  static CLevel s_Previous;
  const Calls kFull = {"DrawHudTitleText", "DrawBallDrag", "DrawHudCounters", "DrawItemNotice", "DrawSaveHud",
                       "DrawHudPopup", "DrawHudNotifications", "DrawHudTimer", "DrawSavingIndicator", "DrawUsePrompt"};
  const CCase cases[] = {
    {"game", [](CKestrune&, CRecordingRender&, CLevel&) {}, kFull},
    {"dialog", [](CKestrune&, CRecordingRender& f, CLevel&) { f.m_bDialog = true; }, {}},
    {"no hud", [](CKestrune& g, CRecordingRender&, CLevel&) { g.m_Config.m_bVideoHudEnabled = false; },
     {"DrawHudTitleText", "DrawBallDrag", "DrawHudPopup", "DrawHudNotifications", "DrawHudTimer",
      "DrawSavingIndicator"}},
    {"map open", [](CKestrune&, CRecordingRender& f, CLevel&) { f.m_bMapOpen = true; },
     {"DrawHudTitleText", "DrawBallDrag", "DrawHudCounters", "DrawItemNotice", "DrawSaveHud", "DrawHudPopup",
      "DrawHudNotifications", "DrawHudTimer", "DrawSavingIndicator"}},
    // A cut-scene level hides the HUD once its delay has passed or when it
    // follows another.
    {"cut-scene waiting", [](CKestrune&, CRecordingRender&, CLevel&) {
       CCutsceneRecord& record = GetGameState().m_Cutscene;
       record.m_spLevel = Borrow(&s_Cutscene);
       record.m_iRequestTick = GetGameState().m_iTickCounter;
       record.m_iDelay = 10;
     }, kFull},
    {"cut-scene running", [](CKestrune&, CRecordingRender&, CLevel&) {
       CCutsceneRecord& record = GetGameState().m_Cutscene;
       record.m_spLevel = Borrow(&s_Cutscene);
       // The frame's own tick counts towards the delay. Asked for 9 ticks before the current one,
       // the cut-scene is 10 ticks old once the frame has advanced the counter, which just meets
       // the delay of 10.
       record.m_iRequestTick = GetGameState().m_iTickCounter - 9;
       record.m_iDelay = 10;
     }, {"DrawHudTitleText", "DrawUsePrompt"}},
    {"second cut-scene", [](CKestrune&, CRecordingRender&, CLevel&) {
       CCutsceneRecord& record = GetGameState().m_Cutscene;
       record.m_spLevel = Borrow(&s_Cutscene);
       // With a previous cut-scene level the delay is ignored: the request is as fresh as in the
       // waiting case, but the HUD is already hidden.
       record.m_spPreviousLevel = Borrow(&s_Previous);
       record.m_iRequestTick = GetGameState().m_iTickCounter;
       record.m_iDelay = 10;
     }, {"DrawHudTitleText", "DrawUsePrompt"}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    ResetGameStateForTest();
    CKestrune game(&m_System);
    game.m_bDisplayModeSettled = true;
    CRecordingRender frame;
    CLevel level;
    level.m_iLoadState = kResourceLoaded;
    level.m_iActivityState = kLevelCurrent;
    frame.m_spLevel = Borrow(&level);
    SetFrameServices(&frame);
    c.m_pfnArrange(game, frame, level);
    {
      RenderLock lock;
      PushRenderTarget(&m_Screen);
      std::vector<CImageD3D*> scratch;
      game.Render(scratch, 0);
      ReleaseScratchImages(scratch);
      PopRenderTarget();
    }
    auto begin = std::find(frame.m_lCalls.begin(), frame.m_lCalls.end(), "ComposeFrame");
    auto end = std::find(frame.m_lCalls.begin(), frame.m_lCalls.end(), "DrawScreenFade");
    // The range below starts one past this position, so the compose call must exist. A missing
    // fade call needs no such guard, since the range then runs to the end of the list and the
    // comparison fails.
    ASSERT_NE(begin, frame.m_lCalls.end());
    EXPECT_EQ(Calls(begin + 1, end), c.m_lLayers);
    // The record still points at the static levels of this function, so it is emptied before the
    // state is used again.
    GetGameState().m_Cutscene = CCutsceneRecord();
  }
}

// The editor's layers and the editor's control tree take turns: the
// editor draws itself only while no screen, modal control, dialog, wait or
// full fade covers the game.
TEST_F(RenderTest, TheEditorDrawsOnlyOverAnUncoveredGame)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bEditor;
    void (*m_pfnArrange)(CRecordingRender&);
    const char* m_pDrawn; // null: neither
  };
  const CCase cases[] = {
    {"game", false, [](CRecordingRender&) {}, "DrawEditorControls"},
    {"editor", true, [](CRecordingRender&) {}, "EditRender"},
    {"ui state", true, [](CRecordingRender& f) { f.m_iUiState = 1; }, nullptr},
    {"screen", true, [](CRecordingRender& f) { f.m_iScreens = 1; }, nullptr},
    {"wait", true, [](CRecordingRender& f) { f.m_bWaitButton = true; }, nullptr},
    {"modal", false, [](CRecordingRender& f) { f.m_bModal = true; }, nullptr},
    {"dialog", false, [](CRecordingRender& f) { f.m_bDialog = true; }, nullptr},
    {"fade", true, [](CRecordingRender&) { GetGameState().m_ScreenFade.m_Fade.Set(kFixedOne); }, nullptr},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    ResetGameStateForTest();
    CRecordingRender frame;
    frame.m_spLevel = Borrow(&m_Level);
    SetFrameServices(&frame);
    // The game is shared by all cases here and only the recorder and the game state are new, so
    // the editor switch has to be set in every round.
    m_Game.m_Config.m_bEditorEnabled = c.m_bEditor;
    c.m_pfnArrange(frame);
    {
      RenderLock lock;
      PushRenderTarget(&m_Screen);
      std::vector<CImageD3D*> scratch;
      m_Game.Render(scratch, 0);
      ReleaseScratchImages(scratch);
      PopRenderTarget();
    }
    // Counting instead of searching also catches an editor that is drawn twice in one frame. The
    // two results are then checked apart, so a case that expects nothing fails on either of them.
    const bool editRender = std::count(frame.m_lCalls.begin(), frame.m_lCalls.end(), "EditRender") == 1;
    const bool controls = std::count(frame.m_lCalls.begin(), frame.m_lCalls.end(), "DrawEditorControls") == 1;
    EXPECT_EQ(editRender, c.m_pDrawn && std::string(c.m_pDrawn) == "EditRender");
    EXPECT_EQ(controls, c.m_pDrawn && std::string(c.m_pDrawn) == "DrawEditorControls");
  }
  // The recorder of the last case is gone once its round ends, so the fixture's own is put back as
  // the installed one.
  SetFrameServices(&m_Frame);
}

// The world is composed into the pooled "composite1" when the back buffer
// is not of the render size, and that target goes to the screen at the end.
TEST_F(RenderTest, TheGameMeasuresItsViewInRenderPixels)
{
  // The size differs from the screen, but the recorder has no target to give and the frame goes on
  // regardless. What counts is that the display size comes from the render size and not from the
  // 64 x 36 back buffer.
  m_Frame.m_RenderSize = CIntPoint{1024, 576};
  RenderFrame();
  EXPECT_EQ(g_GameServices.m_iDisplayWidth, 1024);
  EXPECT_EQ(g_GameServices.m_iDisplayHeight, 576);
  // A second frame with another size shows that the display size is taken anew per frame, and
  // leaves the global values at the fixture's size.
  m_Frame.m_RenderSize = CIntPoint{kWidth, kHeight};
  RenderFrame();
  EXPECT_EQ(g_GameServices.m_iDisplayWidth, kWidth);
}

TEST_F(RenderTest, AFrameTargetIsTakenWhenTheRenderSizeDiffers)
{
  CImageD3D target;
  MakeTarget(target, 32, 18);
  // Only lent to the recorder. The frame makes it the current target and the recorded DrawToScreen
  // pops it again, so it has to live until the frame is over.
  m_Frame.m_pFrameTarget = &target;
  m_Frame.m_RenderSize = CIntPoint{32, 18};
  RenderFrame();
  EXPECT_TRUE(Called("AcquireFrameTarget"));
  EXPECT_EQ(m_Frame.m_lCalls.back(), "DrawToScreen target");

  m_Frame.m_lCalls.clear();
  // The recorder could still hand out the target, but with equal sizes it must not be asked, and
  // the screen step gets null.
  m_Frame.m_RenderSize = CIntPoint{kWidth, kHeight};
  RenderFrame();
  EXPECT_FALSE(Called("AcquireFrameTarget"));
  EXPECT_EQ(m_Frame.m_lCalls.back(), "DrawToScreen");
}

// The front end's cover replaces the world with a red screen 30 frames
// after it went up.
TEST_F(RenderTest, TheCoverReplacesTheWorldAfterThirtyFrames)
{
  struct CCase
  {
    // The start is derived from the counter after its increment. In the first round the counter
    // goes from 10001 to 10002, so an age of 29 means a start of 9973 and the world is still
    // composed; from an age of 30 the red screen takes over.
    int32_t m_iFramesUp;
    bool m_bRed;
  };
  const CCase cases[] = {{29, false}, {30, true}, {100, true}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iFramesUp);
    m_Frame.m_bCover = true;
    // The frame counter grows by one before the check.
    m_Frame.m_iCoverStart = m_Game.m_iFrameCounter.load() + 1 - c.m_iFramesUp;
    m_Frame.m_lCalls.clear();
    {
      RenderLock lock;
      PushRenderTarget(&m_Screen);
      // The recorded compose step paints nothing, so an uncovered world reads back as this black
      // and only the cover can turn the pixels red.
      ClearRenderTarget(0xFF000000u);
      std::vector<CImageD3D*> scratch;
      m_Game.Render(scratch, 0);
      ReleaseScratchImages(scratch);
      PopRenderTarget();
    }
    EXPECT_EQ(Called("ComposeFrame"), !c.m_bRed);
    // The first lock ended with its block, and reading the pixels back needs it again.
    RenderLock lock;
    std::vector<uint32_t> pixels = ReadPixels(m_Screen);
    // The first and the last pixel are opposite corners, so a red fill that covers only part of
    // the screen is noticed.
    EXPECT_EQ(pixels[0], c.m_bRed ? 0xFFFF0000u : 0xFF000000u);
    EXPECT_EQ(pixels[kWidth * kHeight - 1], c.m_bRed ? 0xFFFF0000u : 0xFF000000u);
  }
}

TEST_F(RenderTest, TheLoadingPictureDrawsForRenderModesBeyondEight)
{
  struct CCase
  {
    int32_t m_iMode;
    bool m_bSetting;
    bool m_bDrawn;
  };
  // Modes 0 and 8 leave the picture out even with the setting on, while 1 and 9 draw it. The last
  // case shows that the mode alone is not enough.
  const CCase cases[] = {{0, true, false}, {8, true, false}, {1, true, true}, {9, true, true}, {1, false, false}};
  // The render mode comes from the editor only while it is enabled. Otherwise each case would run
  // with mode 0.
  m_Game.m_Config.m_bEditorEnabled = true;
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iMode);
    m_Frame.m_iEditorMode = c.m_iMode;
    m_Game.m_Config.m_bDebugShowLoadingInfo = c.m_bSetting;
    m_Frame.m_lCalls.clear();
    RenderFrame();
    EXPECT_EQ(Called("DrawLoadingInfo"), c.m_bDrawn);
  }
}

TEST_F(RenderTest, TheSoundZoomIsCachedInTheLevelsSoundHandler)
{
  m_Frame.m_View = CVector3{0.0f, 0.0f, 0.5f};
  RenderFrame();
  const auto& cache = m_Level.m_SoundHandler.m_lParameterCache;
  // The cache holds parameters of single objects too. The zoom belongs to the whole level and is
  // the entry without an object.
  auto found = std::find_if(cache.begin(), cache.end(), [](const CKestrune_SoundHandler::CCachedParameter& p) {
    return p.m_uParameter == kSoundZoomParameter && !p.m_pObject;
  });
  ASSERT_NE(found, cache.end());
  // The zoom is the screen height scaled by 0.0015625 and divided by the depth of the view: 36 x
  // 0.0015625 = 0.05625, and over 0.5 that is 0.1125.
  EXPECT_NEAR(found->m_dValue, kHeight * 0.0015625 / 0.5, 1e-6);
}

// Another level on screen hears the view moved by the difference of the
// two levels' map offsets.
TEST(RenderSoundView, OtherLevelsHearTheViewMovedIntoTheirCoordinates)
{
  CLevel current;
  current.m_iMinX = 0;
  current.m_iMaxX = 1000;
  current.m_iMinY = 0;
  current.m_iMaxY = 600;
  CObject_Map_Area currentArea;
  currentArea.m_iX = 2000;
  currentArea.m_iY = 1000;
  current.m_pMapArea = &currentArea;
  CLevel other;
  // The range is centred on 0, unlike that of the current level. This shows that a level's offset
  // is taken from the middle of its bounds and not from its lower corner.
  other.m_iMinX = -400;
  other.m_iMaxX = 400;
  other.m_iMinY = 0;
  other.m_iMaxY = 200;
  CObject_Map_Area otherArea;
  otherArea.m_iX = 3000;
  otherArea.m_iY = 1200;
  other.m_pMapArea = &otherArea;
  const CVector3 view{10.0f, 20.0f, 0.5f};
  // Offsets: current (500 - 2000, 300 - 1000), other (0 - 3000, 100 - 1200).
  CVector3 moved = GetLevelSoundView(view, current, other);
  // The difference of the offsets is scaled by the view's z. Across that is (-3000 + 1500) x 0.5 =
  // -750, so x goes from 10 to -740; down it is -400 x 0.5 = -200, so y goes from 20 to -180.
  EXPECT_FLOAT_EQ(moved.x, 10.0f + (-3000.0f + 1500.0f) * 0.5f);
  EXPECT_FLOAT_EQ(moved.y, 20.0f + (-1100.0f + 700.0f) * 0.5f);
  EXPECT_FLOAT_EQ(moved.z, 0.5f);
  // The current level hears the view itself; levels without an area count as at 0.
  moved = GetLevelSoundView(view, current, current);
  EXPECT_FLOAT_EQ(moved.x, 10.0f);
  // Neither bounds nor a map area are set, so the function must cope with a level that has no area
  // and return the view as it was.
  CLevel plain;
  moved = GetLevelSoundView(view, plain, plain);
  EXPECT_FLOAT_EQ(moved.y, 20.0f);
}

TEST(RenderTexts, StatusTextsTakeCaptureThenRecordingThenLoading)
{
  struct CCase
  {
    int32_t m_iCapture;
    bool m_bRecording;
    bool m_bPlaying;
    bool m_bPaused;
    // Null when no level is pending; the paused text then ends without a colon and a name.
    const char* m_pPending;
    bool m_bSlow;
    const char* m_pText;
    bool m_bSecondLine;
  };
  // Each row leaves the inputs of lower rank switched on, so it tests that the higher one wins and
  // not merely that its text exists. A capture, a recording or a replay takes the place of the
  // second line, the loading texts and the empty text leave room for it.
  const CCase cases[] = {
    {1, true, true, true, "caves", true, "Capturing clip...", false},
    {2, true, true, true, "caves", true, "Capturing Audio...", false},
    {0, true, true, true, "caves", true, "Recording take...", false},
    {0, false, true, true, "caves", true, "Playing take...", false},
    {0, false, false, true, "caves", true, "Loading paused: caves", true},
    {0, false, false, true, nullptr, true, "Loading paused", true},
    {0, false, false, false, "caves", true, "Simulating slow loading times", true},
    {0, false, false, false, nullptr, false, "", true},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pText);
    // Starts as the opposite of what is expected, so the check passes only if the function really
    // writes the value.
    bool second = !c.m_bSecondLine;
    EXPECT_EQ(FormatStatusText(c.m_iCapture, "clip", c.m_bRecording, c.m_bPlaying, "take", c.m_bPaused, c.m_pPending,
                               c.m_bSlow, second),
              c.m_pText);
    EXPECT_EQ(second, c.m_bSecondLine);
  }
}

TEST(RenderTexts, PlayTimeAndLoadingInformation)
{
  // Takes seconds and shows hours and minutes. Leftover seconds are dropped, so 59 minutes and 0
  // seconds give "0:59", and hours run on past a day: 25 hours, 7 minutes and 59 seconds give
  // "25:07".
  EXPECT_EQ(FormatPlayTime(0), "0:00");
  EXPECT_EQ(FormatPlayTime(59 * 60), "0:59");
  EXPECT_EQ(FormatPlayTime(3600), "1:00");
  EXPECT_EQ(FormatPlayTime(3600 * 25 + 60 * 7 + 59), "25:07");

  CLoadingCounts counts;
  counts.m_iLevelResources = 7;
  // The first level number is what has been loaded, which is the resources less the queued ones: 7
  // - 2 = 5.
  counts.m_iQueued = 2;
  counts.m_iActiveSoundObjects = 3;
  counts.m_iRegisteredSoundObjects = 9;
  counts.m_iImageBytes = int64_t(300) << 20;
  // The 5 bytes over 12 MB vanish, as sizes are cut to whole megabytes.
  counts.m_iByteBufferBytes = (int64_t(12) << 20) + 5;
  EXPECT_EQ(FormatLoadingInfo(counts), "Levels: 5/7   Sounds: 3/9   Mem: 300 + 12 MB");
}

TEST(RenderTexts, RenderOptionsListTheActiveOnesInOrder)
{
  EXPECT_EQ(FormatRenderOptions(false, 0, false, false, false, false, false, false, false, false, false, false, false,
                                false, false),
            "");
  // The second argument is a number and not a switch: 0 leaves the entry out and 2 gives "tq2".
  // The other entries appear in argument order, with separators only between those that are
  // present.
  EXPECT_EQ(FormatRenderOptions(true, 2, true, true, true, true, true, true, true, true, true, true, true, true, true),
            "tri, tq2, tcd, clg, hud, grs, grp, shr, cau, fxs, xtr, anm, gbs, ptb, tct");
  EXPECT_EQ(FormatRenderOptions(false, 0, false, false, true, false, false, false, false, false, false, false, false,
                                false, true),
            "hud, tct");
}

namespace
{
// A world with a dynamic ball of two fixtures over a floor of the given
// collision category.
struct CProbeWorld
{
  explicit CProbeWorld(uint16_t floorCategory) : m_World(b2Vec2(0.0f, 10.0f))
  {
    // Gravity is positive, so y grows downwards. The floor's upper face is at 1.5 - 0.2 = 1.3 and
    // the ball's lowest point at 1.1 + 0.15 = 1.25, which leaves a gap of 0.05 m.
    b2BodyDef floorDef;
    floorDef.position.Set(0.0f, 1.5f);
    m_pFloor = m_World.CreateBody(&floorDef);
    b2PolygonShape box;
    box.SetAsBox(5.0f, 0.2f); // top at 1.3 m
    b2FixtureDef floorFixture;
    floorFixture.shape = &box;
    floorFixture.filter.categoryBits = floorCategory;
    // Box2D lets two fixtures collide only if each one's mask holds the other's category. Both
    // masks here include 0x0001, the ball's category, so it is the other side's mask that decides
    // whether the floor stops it.
    floorFixture.filter.maskBits = floorCategory == 0x0004 ? 0x7C83 : 0x0003;
    m_pFloor->CreateFixture(&floorFixture);

    b2BodyDef ballDef;
    ballDef.type = b2_dynamicBody;
    ballDef.position.Set(0.2f, 1.1f);
    ballDef.linearVelocity.Set(0.5f, 0.0f);
    ballDef.bullet = true;
    // A marker and not the address of an object. It may be copied or compared but must not be
    // followed as a pointer.
    ballDef.userData.pointer = 0x1234;
    m_pBall = m_World.CreateBody(&ballDef);
    b2CircleShape circle;
    circle.m_radius = 0.15f;
    b2FixtureDef first;
    first.shape = &circle;
    first.density = 1.0f;
    first.filter.categoryBits = 0x0001;
    // Includes both 0x0004 and 0x0008, so the real ball would hit either floor. A probe that falls
    // through the 0x0008 floor proves that it uses a mask of its own.
    first.filter.maskBits = 0xE30F;
    first.filter.groupIndex = 0;
    m_pBall->CreateFixture(&first);
    // A sensor with a filter and group unlike the first fixture's. Restoring the same values to
    // all fixtures, or resetting the group to 0, would be noticed here.
    b2CircleShape sensor;
    sensor.m_radius = 0.3f;
    b2FixtureDef second;
    second.shape = &sensor;
    second.isSensor = true;
    second.filter.categoryBits = 0x0002;
    second.filter.maskBits = 0x0100;
    second.filter.groupIndex = 3;
    m_pBall->CreateFixture(&second);
  }

  b2World m_World;
  b2Body* m_pFloor = nullptr;
  b2Body* m_pBall = nullptr;
};

// Copies the filters in the order of Box2D's fixture list. A list taken before a step can be
// compared by index with one taken after it, as long as no fixture is added or removed in between.
std::vector<b2Filter> FiltersOf(const b2Body* body)
{
  std::vector<b2Filter> filters;
  for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
    filters.push_back(fixture->GetFilterData());
  return filters;
}
} // namespace

// The probe copy falls through what its mask leaves out and stops on what
// it keeps; the real ball comes out exactly as it went in, its collision
// filters included, and the copy is gone.
TEST(RenderProbeBall, TheCopyStepsAloneAndLeavesTheBallAsItWas)
{
  ResetGameStateForTest();
  struct CCase
  {
    uint16_t m_uFloorCategory;
    bool m_bStops;
  };
  const CCase cases[] = {{0x0004, true}, {0x0008, false}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_uFloorCategory);
    CProbeWorld world(c.m_uFloorCategory);
    const std::vector<b2Filter> before = FiltersOf(world.m_pBall);
    // Creating the copy adds a body to the world, so an equal count afterwards shows that it was
    // destroyed again.
    const int bodies = world.m_World.GetBodyCount();
    b2Vec2 probe;
    ASSERT_TRUE(StepProbeBall(&world.m_World, world.m_pBall, 1.0f / 60.0f, probe));
    // Its passes fall about 0.14 m: the floor 0.05 m below stops a probe
    // that collides with it.
    if (c.m_bStops)
      EXPECT_NEAR(probe.y, 1.3f - 0.15f, 0.02f);
    else
      EXPECT_GT(probe.y, 1.2f);
    // The copy takes over the ball's speed of 0.5 m/s, so it moves sideways on both floors, even
    // where it is stopped from falling.
    EXPECT_GT(probe.x, 0.2f);
    EXPECT_EQ(world.m_World.GetBodyCount(), bodies);
    // Compared exactly and without a tolerance: the ball must not be moved at all while the world
    // is stepped for the copy, however little.
    EXPECT_EQ(world.m_pBall->GetPosition().y, 1.1f);
    EXPECT_EQ(world.m_pBall->GetLinearVelocity().x, 0.5f);
    EXPECT_EQ(world.m_pBall->GetUserData().pointer, 0x1234u);
    const std::vector<b2Filter> after = FiltersOf(world.m_pBall);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
    {
      EXPECT_EQ(after[i].categoryBits, before[i].categoryBits);
      EXPECT_EQ(after[i].maskBits, before[i].maskBits);
      EXPECT_EQ(after[i].groupIndex, before[i].groupIndex);
    }
    EXPECT_EQ(GetGameState().m_pProbeBall, nullptr);
    EXPECT_EQ(GetGameState().m_pProbeBall, nullptr);
  }
  b2Vec2 unused;
  // Without a world and a ball the answer is false, so callers must look at the result before they
  // use the position.
  EXPECT_FALSE(StepProbeBall(nullptr, nullptr, 1.0f / 60.0f, unused));
  ResetGameStateForTest();
}

// The probe's pass reports contacts to the world's listener, whose objects
// may set the real ball's category and mask then (a rail letting the ball
// go): those stay, and only the group the probe borrowed comes back.
TEST(RenderProbeBall, FiltersTheLevelSetsDuringTheProbeStay)
{
  ResetGameStateForTest();
  struct CSetsMask : b2ContactListener
  {
    void BeginContact(b2Contact*) override
    {
      for (b2Fixture* fixture = m_pBall->GetFixtureList(); fixture; fixture = fixture->GetNext())
      {
        // The filter is read first and only two of its fields are changed. The group therefore
        // stays what it is at that moment, which during the probe is the borrowed one.
        b2Filter filter = fixture->GetFilterData();
        filter.categoryBits = 0x0010;
        filter.maskBits = 0x0A0B;
        fixture->SetFilterData(filter);
      }
      ++m_iCalls;
    }
    b2Body* m_pBall = nullptr;
    int m_iCalls = 0;
  };
  CProbeWorld world(0x0004);
  CSetsMask listener;
  listener.m_pBall = world.m_pBall;
  world.m_World.SetContactListener(&listener);
  const std::vector<b2Filter> before = FiltersOf(world.m_pBall);
  b2Vec2 probe;
  ASSERT_TRUE(StepProbeBall(&world.m_World, world.m_pBall, 1.0f / 60.0f, probe));
  // Without a contact the listener changes nothing, and the checks below would say nothing about
  // filters set during the step.
  ASSERT_GT(listener.m_iCalls, 0) << "the copy met the floor";
  const std::vector<b2Filter> after = FiltersOf(world.m_pBall);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i)
  {
    EXPECT_EQ(after[i].categoryBits, 0x0010);
    EXPECT_EQ(after[i].maskBits, 0x0A0B);
    // The group must be the old one even though the listener wrote the filter back while the
    // borrowed group was in place.
    EXPECT_EQ(after[i].groupIndex, before[i].groupIndex);
  }
  // The listener is declared after the world and so destroyed before it. It is detached so that
  // the world does not keep a pointer to it.
  world.m_World.SetContactListener(nullptr);
  ResetGameStateForTest();
}

// The editor shows where the probe got to, unless a flipper touched the
// ball in this or the previous tick (then no probe is stepped).
TEST_F(RenderTest, TheProbeBallIsSkippedRightAfterAFlipperHit)
{
  struct CCase
  {
    const char* m_pName;
    int32_t m_iHitAgo; // ticks before this frame's tick; -1 never
    bool m_bDrawn;
  };
  const CCase cases[] = {{"never", -1, true}, {"this tick", 0, false}, {"last tick", 1, false}, {"earlier", 2, true}};
  m_Game.m_Config.m_bEditorEnabled = true;
  // The probe is asked for by a render flag that comes from the editor, so both this and the
  // editor switch above are needed.
  m_Frame.m_iEditorFlags = kRenderFlagsGame | kRenderFlagProbeBall;
  m_Frame.m_View = CVector3{0.0f, 0.0f, 1.0f};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // Without gravity and speed the probe stays where the ball is, so the pixels to check are
    // known beforehand.
    m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    CObject_Ball ball;
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(0.2f, 0.1f);
    ball.m_pBody = m_Level.m_pWorld->CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.1f;
    ball.m_pBody->CreateFixture(&circle, 1.0f);
    // The frame advances the tick before it looks at the ball, so "this tick" is one more than the
    // counter shows now. A hit one tick ago still blocks the probe, one two ticks ago does not.
    const int32_t frameTick = GetGameState().m_iTickCounter + 1;
    ball.m_iLastFlipperHitTick = c.m_iHitAgo < 0 ? 0 : frameTick - c.m_iHitAgo;
    m_Level.m_pMainBall = &ball;
    {
      RenderLock lock;
      PushRenderTarget(&m_Screen);
      ClearRenderTarget(0xFF000000u);
      std::vector<CImageD3D*> scratch;
      m_Game.Render(scratch, 0);
      ReleaseScratchImages(scratch);
      PopRenderTarget();
      std::vector<uint32_t> pixels = ReadPixels(m_Screen);
      // With the view at the origin and a depth of 1, the ball at 0.2 and 0.1 m shows at column
      // 20, row 10, which makes 100 pixels to the metre. Its radius of 0.1 m is 10 pixels, so
      // column 30 lies just outside and must stay black.
      EXPECT_EQ(pixels[10 * kWidth + 20], c.m_bDrawn ? 0xFFFF0000u : 0xFF000000u);
      EXPECT_EQ(pixels[10 * kWidth + 30], 0xFF000000u);
    }
    EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 1);
    // The level and the ball are both cut loose before the world goes. The body belongs to the
    // world and is freed with it, and the ball itself ends with this round.
    m_Level.m_pMainBall = nullptr;
    ball.m_pBody = nullptr;
    m_Level.m_pWorld.reset();
  }
}

// The stand-in screen composite puts the frame target on the back buffer
// as large as it fits, centred, on black, and gives the target back.
TEST_F(RenderTest, TheFrameTargetIsLetterboxedOntoTheBackBuffer)
{
  // The services' own implementation is tested here, not the recorder, and it is called directly
  // without a frame around it.
  CFrameServices services;
  RenderLock lock;
  CImageD3D screen;
  MakeTarget(screen, 64, 64);
  PushRenderTarget(&screen);
  // White appears neither in the target nor in the bars. Black bars in the result therefore have
  // to come from the function and not from an earlier clear.
  ClearRenderTarget(0xFFFFFFFFu);
  // Taken from the pool under the composite's name and flags, so that the function can give it
  // back to where it came from.
  CImageD3D* target = m_Game.m_RenderTargetPool.Acquire(32, 16, kCompositeTargetName, kCompositeTargetFlags);
  ASSERT_NE(target, nullptr);
  PushRenderTarget(target);
  ClearRenderTarget(0xFFFF0000u);
  std::vector<CImageD3D*> scratch;
  services.DrawToScreen(scratch, target);
  ReleaseScratchImages(scratch);
  EXPECT_EQ(GetCurrentRenderTarget(), &screen);
  std::vector<uint32_t> pixels = ReadPixels(screen);
  PopRenderTarget();
  // The 32 x 16 target fits twice across 64 pixels and becomes 64 x 32. Centred, that leaves 16
  // black rows above and below, so the picture covers rows 16 to 47.
  ExpectRect(pixels, 64, 0, 16, 64, 48, 0xFFFF0000u, 0xFF000000u);
  // The pool has the target back.
  EXPECT_EQ(m_Game.m_RenderTargetPool.Acquire(32, 16, kCompositeTargetName, kCompositeTargetFlags), target);
  // Asking the pool for the same size and name returned the same image, which also took it out
  // again, so it is handed back once more.
  m_Game.m_RenderTargetPool.Release(target);
}

namespace
{
// A multiple of 100, because every 100th frame is read back. The three samples that the test
// expects follow from it.
constexpr int kHeadlessFrames = 300;

// The whole program's loop on the offscreen driver; each frame's picture is
// read back where the platform captures it, and the run ends after the
// last one.
class CHeadlessSystem : public CSystem_DirectX
{
public:
  void CaptureFrame() override
  {
    CSystem_DirectX::CaptureFrame();
    // The game's own capture takes the frame as drawn, before it goes to the
    // screen; the loop captures again after it.
    if (m_bCaptured)
      return;
    // Only the first capture of a pass counts as a frame. RenderFrame clears the flag before the
    // next pass; without that the count would stop at 1 and the run would not end.
    m_bCaptured = true;
    CImageD3D* screen = GetCurrentRenderTarget();
    ++m_iFrames;
    if (m_iFrames % 100 == 0)
    {
      int lit = 0;
      int pixels = 0;
      std::map<uint32_t, int> colours;
      if (screen)
      {
        // The screen is copied into an image that keeps its pixels for reading, with the same
        // picture and texture size. Every second pixel in both directions is looked at, a quarter
        // of them all.
        CImageD3D copy;
        copy.Create(screen->m_iWidth, screen->m_iHeight, ImageFormat_BGRA, ImageFlag_KeepPixels,
                    screen->m_iTextureWidth, screen->m_iTextureHeight);
        copy.ReadBack(*screen);
        for (int y = 0; y < screen->m_iHeight; y += 2)
          for (int x = 0; x < screen->m_iWidth; x += 2, ++pixels)
          {
            // The alpha byte is masked out, so opaque black does not count as lit.
            lit += (copy.GetPixel(x, y) & 0x00FFFFFFu) != 0 ? 1 : 0;
            ++colours[copy.GetPixel(x, y)];
          }
      }
      // Without a screen no pixels are counted. The share is then 0, which fails the test instead
      // of dividing by zero.
      m_lLitShares.push_back(pixels ? static_cast<float>(lit) / static_cast<float>(pixels) : 0.0f);
      auto most = std::max_element(colours.begin(), colours.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
      m_lMostCommon.push_back(most == colours.end() ? 0u : most->first);
      m_lMostCommonShares.push_back(most == colours.end() || !pixels ? 0.0f
                                                                     : static_cast<float>(most->second) / static_cast<float>(pixels));
      m_lColourCounts.push_back(static_cast<int>(colours.size()));
    }
    // Tested for equality so that the quit event is sent once. The loop may still draw another
    // frame before it handles the event.
    if (m_iFrames == kHeadlessFrames)
      Sys_PushQuitEvent();
  }

  void RenderFrame() override
  {
    m_bCaptured = false;
    CSystem_DirectX::RenderFrame();
  }

  bool m_bCaptured = false;
  int m_iFrames = 0;
  std::vector<float> m_lLitShares;
  // Of each frame read back: its most common colour and how many it has.
  std::vector<uint32_t> m_lMostCommon;
  std::vector<float> m_lMostCommonShares;
  std::vector<int> m_lColourCounts;
};

// Keeps what the game ends with for the test to read after the run.
class CSampleWorldGame : public CKestrune
{
public:
  using CKestrune::CKestrune;
  // The game is handed over to the run and cannot be asked afterwards. This runs before the base
  // class is torn down, while the level and the state can still be read, and saves the results in
  // statics.
  ~CSampleWorldGame() override
  {
    const CGameState& state = GetGameState();
    s_iTicks = state.m_iTickCounter - CGameState::kFirstTick;
    s_sLevel = state.m_spCurrentLevel ? state.m_spCurrentLevel->m_sName : "";
    s_bActive = state.m_spCurrentLevel && state.m_spCurrentLevel->m_iActivityState == kLevelCurrent;
    // The frame counter starts at 10000, so this is the number of frames drawn. The ticks above
    // are counted from the first tick in the same way, which makes the two comparable.
    s_iFrames = m_iFrameCounter.load() - 10000;
    s_uGeometryColour = state.m_spCurrentLevel ? state.m_spCurrentLevel->m_uGeometryColor : 0;
  }
  static int32_t s_iTicks;
  static int32_t s_iFrames;
  static std::string s_sLevel;
  static bool s_bActive;
  static uint32_t s_uGeometryColour;
};
int32_t CSampleWorldGame::s_iTicks = 0;
int32_t CSampleWorldGame::s_iFrames = 0;
std::string CSampleWorldGame::s_sLevel;
bool CSampleWorldGame::s_bActive = false;
uint32_t CSampleWorldGame::s_uGeometryColour = 0;
} // namespace

// The program on the sample tree, headless: it draws the world every
// frame, and game time follows the drawn frames.
TEST(RenderHeadless, TheSampleWorldIsDrawnEveryFrame)
{
  // The sample tree as the run command makes it: the data folder of the
  // sources and the pictures and fonts our tools draw into it, the start
  // screen's painted art among them.
  const std::string tools = std::string(VANTRO_TOOLS_DIR);
  // These programs draw the pictures and fonts the sample needs. If one has not been built the
  // test is skipped, while one that runs and fails is an error.
  const char* const kTools[] = {"make_fonts", "make_edit_icons", "make_ball_images", "make_start_art"};
  for (const char* tool : kTools)
  {
    if (!std::filesystem::exists(tools + "/" + tool))
      GTEST_SKIP() << tool << " is not built beside the tests";
  }
  CTestWorkingDir dir;
  // User data goes below the temporary folder, and SDL's dummy driver lets the program run on a
  // machine without sound.
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  std::filesystem::copy(std::filesystem::path(VANTRO_SOURCE_DIR) / "data", dir.Path("data"),
                        std::filesystem::copy_options::recursive);
  for (const char* tool : kTools)
    ASSERT_EQ(Sys_SpawnProcess({tools + "/" + tool, dir.Path()}, true, true), 0) << tool;

  // The program makes its own device; the tests' renderer comes back for
  // the tests after this one.
  if (g_Renderer.m_spDevice)
    g_Renderer.Shutdown();
  const int mipSkip = GetTextureMipSkip();
  CHeadlessSystem* system = new CHeadlessSystem();
  system->m_Sound.m_bSoundOff = 1;
  // The program's output is caught so that it can be shown with a failed check. It has to be
  // fetched right after the run, before the first assertion can leave the function.
  testing::internal::CaptureStdout();
  const bool ran = system->Run(new CSampleWorldGame(system), "");
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << log;
  EXPECT_GE(system->m_iFrames, kHeadlessFrames) << log;
  // Asserted because an empty list would let the loop below pass without checking a single frame.
  ASSERT_EQ(system->m_lLitShares.size(), 3u);
  for (float share : system->m_lLitShares)
    EXPECT_GT(share, 0.5f) << "a black frame";
  // The screen shows the level: its painted art, not the bare geometry
  // colour nor any other flat fill, and the objects drawn on it (the
  // rolling ball in view).
  ASSERT_EQ(system->m_lMostCommon.size(), 3u);
  ASSERT_EQ(system->m_lMostCommonShares.size(), 3u);
  for (size_t i = 0; i < system->m_lMostCommon.size(); ++i)
  {
    // The most common colour of a sample must not be the level's plain geometry colour, and no
    // colour may fill a quarter of the sampled pixels. A lit but flat picture passes the share
    // test above and is caught here.
    EXPECT_NE(system->m_lMostCommon[i], CSampleWorldGame::s_uGeometryColour) << "the bare level shows";
    EXPECT_LT(system->m_lMostCommonShares[i], 0.25f) << "a flat frame of " << std::hex << system->m_lMostCommon[i];
  }
  // Distinct colours are counted on the sampled pixels, and one of the three frames with more than
  // 10 is enough.
  EXPECT_GT(*std::max_element(system->m_lColourCounts.begin(), system->m_lColourCounts.end()), 10)
    << "nothing drawn on the level";
  EXPECT_EQ(CSampleWorldGame::s_sLevel, "_start_screen");
  EXPECT_TRUE(CSampleWorldGame::s_bActive);
  // A pass may be suspended while the window takes its focus; every other
  // one draws a frame, and each drawn frame is one game tick.
  EXPECT_GE(CSampleWorldGame::s_iFrames, kHeadlessFrames - 3);
  // Allows for the one frame that may follow the quit event, so between 297 and 301 frames are
  // accepted.
  EXPECT_LE(CSampleWorldGame::s_iFrames, kHeadlessFrames + 1);
  // Equal numbers mean that no hold stopped the clock during the run: each counted frame was also
  // a game tick.
  EXPECT_EQ(CSampleWorldGame::s_iTicks, CSampleWorldGame::s_iFrames);
  EXPECT_EQ(system->GetExitError(), "");
  EXPECT_EQ(FinishEntryPoint(system), 0);
  // The start-up's graphics detection set the texture quality.
  SetTextureMipSkip(mipSkip);
}
