#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune.h"
#include "ScreenComposite.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Render.h"
#include "LevelTestUtil.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Resource.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A system that answers the delayed main menu's platform hooks.
class CUpdateTestSystem : public CSystem_Win32
{
public:
  int Command(int number, void* argument) override
  {
    if (number == 15001 || number == 15002)
    {
      m_lCommands.push_back(number);
      return number == 15001 ? m_iFirstAnswer : 0;
    }
    return CSystem_Win32::Command(number, argument);
  }
  void ShowMessage(const char* text) override { m_lMessages.push_back(text); }
  std::vector<int> m_lCommands;
  std::vector<std::string> m_lMessages;
  int m_iFirstAnswer = 0;
};

// Stands in for every callee of the update step: each call is recorded by
// name, each answer is a field.
class CRecordingUpdate : public CFrameServices
{
public:
  void JoinSaveThread() override { Note("JoinSaveThread"); }
  void CloseScreens() override { Note("CloseScreens"); }
  void ResetSaveState(const char* level) override { Note(std::string("ResetSaveState ") + level); }
  void RestoreSaveState(bool load) override { Note(load ? "RestoreSaveState load" : "RestoreSaveState"); }
  std::string GetUiText(const char* key) override { return std::string("text of ") + key; }
  void SetPendingMessage(const std::string& text) override
  {
    Note("SetPendingMessage " + text);
    m_sMessage = text;
  }
  std::string TakePendingMessage() override
  {
    std::string text;
    text.swap(m_sMessage);
    return text;
  }
  void ShowMessage(const std::string& text) override { Note("ShowMessage " + text); }
  bool IsFrontendBlocking() override { return m_bBlocking; }
  bool HasVideo() override { return m_bVideo; }
  bool IsVideoFinished() override { return m_bVideoFinished; }
  void CloseVideo() override { Note("CloseVideo"); }
  void ClosePauseMenu() override { Note("ClosePauseMenu"); }
  void OpenMainMenu(int32_t page) override { Note("OpenMainMenu " + std::to_string(page)); }
  bool IsModalOpen() override { return m_bModal; }
  int32_t GetUiRootState() override { return m_iUiState; }
  bool IsScriptWaitingForButton() override { return m_bWaitButton; }
  std::shared_ptr<CLevel> GetCurrentLevel() override { return m_spLevel; }
  std::shared_ptr<CLevel> GetPendingLevel() override { return m_spPending; }
  void InitLoadedLevels(CLevel* excluded) override
  {
    Note("InitLoadedLevels");
    m_pExcluded = excluded;
  }
  void ActivateLevel() override
  {
    Note("ActivateLevel");
    m_spPending.reset();
  }
  void DropFailedPendingLevel() override
  {
    Note("DropFailedPendingLevel");
    m_spPending.reset();
  }
  void StepInputPlayback() override { Note("StepInputPlayback"); }
  bool IsCameraTransitionHolding() override { return m_bCameraHold; }
  bool IsBallDragActive() override { return m_bBallDrag; }
  void StepGame() override { Note("StepGame"); }
  void UpdateDemoTimers(std::vector<CImageD3D*>* scratch) override { Note(scratch ? "DrawDemoTimers" : "UpdateDemoTimers"); }
  void UpdateMap() override { Note("UpdateMap"); }
  bool IsMapOpen() override { return m_bMapOpen; }
  bool IsEditorJobRunning() override { return m_bJob; }
  void EditUpdate() override { Note("EditUpdate"); }

  void Note(const std::string& call) { m_lCalls.push_back(call); }

  std::vector<std::string> m_lCalls;
  std::string m_sMessage;
  std::shared_ptr<CLevel> m_spLevel;
  std::shared_ptr<CLevel> m_spPending;
  CLevel* m_pExcluded = nullptr;
  bool m_bBlocking = false;
  bool m_bVideo = false;
  bool m_bVideoFinished = false;
  bool m_bModal = false;
  int32_t m_iUiState = 0;
  bool m_bWaitButton = false;
  bool m_bCameraHold = false;
  bool m_bBallDrag = false;
  bool m_bMapOpen = false;
  bool m_bJob = false;
};

class UpdateTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetGameStateForTest();
    m_Level.m_sName = "meadow";
    m_Level.m_iLoadState = kResourceLoaded;
    m_Level.m_iActivityState = kLevelCurrent;
    m_Frame.m_spLevel = Borrow(&m_Level);
    SetFrameServices(&m_Frame);
    g_bIdleSleep = false;
  }
  void TearDown() override
  {
    SetFrameServices(nullptr);
    ResetGameStateForTest();
    g_bIdleSleep = false;
  }

  CTestWorkingDir m_Dir;
  CUpdateTestSystem m_System;
  CKestrune m_Game{&m_System};
  CRecordingUpdate m_Frame;
  CLevel m_Level;
};

using Calls = std::vector<std::string>;
} // namespace

// With nothing holding the game, every step runs, in order, and the frame
// does not sleep.
TEST_F(UpdateTest, AFreePassRunsEveryStepInOrder)
{
  m_Game.m_Config.m_bEditorEnabled = true;
  CLevel pending;
  pending.m_iLoadState = kResourceLoaded;
  m_Frame.m_spPending = Borrow(&pending);
  m_Frame.m_sMessage = "hello";
  m_Frame.m_bVideo = true;
  m_Frame.m_bVideoFinished = true;

  m_Game.Update();

  EXPECT_EQ(m_Frame.m_lCalls, (Calls{"InitLoadedLevels", "ActivateLevel", "ShowMessage hello", "CloseVideo",
                                     "UpdateMap", "EditUpdate", "StepInputPlayback", "StepGame", "UpdateDemoTimers"}));
  // The start of the loaded levels leaves the pending level out.
  EXPECT_EQ(m_Frame.m_pExcluded, &pending);
  EXPECT_FALSE(g_bIdleSleep);
}

// A report made on another thread waits for the main thread's next pass.
TEST_F(UpdateTest, AnotherThreadsReportIsShownByTheNextPass)
{
  m_Game.m_Config.m_bEditorEnabled = true;
  std::thread loader([] { CKestrune::ShowError("Failed to load %s", "level.json"); });
  loader.join();
  EXPECT_TRUE(m_System.m_lMessages.empty());
  m_Game.Update();
  EXPECT_EQ(m_System.m_lMessages, (std::vector<std::string>{"Failed to load level.json"}));
}

// Each row holds the game at one step: the calls made up to there, whether
// the frame may sleep, and whether the game stepped.
TEST_F(UpdateTest, EachHoldEndsThePassAtItsStep)
{
  struct CCase
  {
    const char* m_pName;
    void (*m_pfnArrange)(CKestrune&, CRecordingUpdate&, CLevel&);
    Calls m_lCalls;
    bool m_bIdle;
  };
  static CLevel s_Loading;
  s_Loading.m_iLoadState = kResourceLoading;
  const Calls kAll = {"InitLoadedLevels", "UpdateMap", "StepInputPlayback", "StepGame", "UpdateDemoTimers"};
  const CCase cases[] = {
    {"free", [](CKestrune&, CRecordingUpdate&, CLevel&) {}, kAll, false},
    {"suspended", [](CKestrune& g, CRecordingUpdate&, CLevel&) { g.m_Config.m_bSuspended = true; }, {}, false},
    {"editor job", [](CKestrune& g, CRecordingUpdate& f, CLevel&) {
       g.m_Config.m_bEditorEnabled = true;
       f.m_bJob = true;
     }, {}, true},
    // A job loads levels whatever the setting says: it holds the game too.
    {"job without editor", [](CKestrune&, CRecordingUpdate& f, CLevel&) { f.m_bJob = true; }, {}, true},
    {"no level", [](CKestrune&, CRecordingUpdate& f, CLevel&) { f.m_spLevel.reset(); }, {}, false},
    {"level loading", [](CKestrune&, CRecordingUpdate&, CLevel& l) { l.m_iLoadState = kResourceLoading; }, {}, true},
    {"level queued", [](CKestrune&, CRecordingUpdate&, CLevel& l) { l.m_iLoadState = kResourceQueued; }, {}, true},
    {"waiting for levels", [](CKestrune& g, CRecordingUpdate&, CLevel&) { g.m_bWaitingForLevels = true; }, {}, true},
    // Only the current level starts the loaded levels.
    {"level not current", [](CKestrune&, CRecordingUpdate&, CLevel& l) { l.m_iActivityState = kLevelActive; },
     {"UpdateMap", "StepInputPlayback", "StepGame", "UpdateDemoTimers"}, false},
    {"script waits", [](CKestrune&, CRecordingUpdate& f, CLevel&) { f.m_bWaitButton = true; }, {"InitLoadedLevels"}, false},
    {"front end blocks", [](CKestrune&, CRecordingUpdate& f, CLevel&) {
       f.m_bBlocking = true;
       f.m_sMessage = "note";
     }, {"InitLoadedLevels", "ShowMessage note"}, false},
    {"video plays", [](CKestrune&, CRecordingUpdate& f, CLevel&) { f.m_bVideo = true; }, {"InitLoadedLevels"}, false},
    {"pending level loads", [](CKestrune&, CRecordingUpdate& f, CLevel&) { f.m_spPending = Borrow(&s_Loading); },
     {"InitLoadedLevels", "UpdateMap"}, true},
    // Paused: the editor still ticks, the frame does not sleep.
    {"paused", [](CKestrune& g, CRecordingUpdate&, CLevel&) {
       g.m_Config.m_bPaused = true;
       g.m_Config.m_bEditorEnabled = true;
     }, {"InitLoadedLevels", "UpdateMap", "EditUpdate"}, false},
    // Playback goes on through a camera transition that pauses the game.
    {"camera transition", [](CKestrune&, CRecordingUpdate& f, CLevel&) { f.m_bCameraHold = true; },
     {"InitLoadedLevels", "UpdateMap", "StepInputPlayback"}, false},
    {"map open", [](CKestrune&, CRecordingUpdate& f, CLevel&) { f.m_bMapOpen = true; },
     {"InitLoadedLevels", "UpdateMap", "StepInputPlayback"}, false},
    {"full fade", [](CKestrune&, CRecordingUpdate&, CLevel&) { GetGameState().m_ScreenFade.m_Fade.Set(kFixedOne); },
     {"InitLoadedLevels", "UpdateMap", "StepInputPlayback"}, false},
    // A fade short of full holds nothing.
    {"fade almost full", [](CKestrune&, CRecordingUpdate&, CLevel&) {
       GetGameState().m_ScreenFade.m_Fade.Set(kFixedOne - 1);
     }, kAll, false},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    ResetGameStateForTest();
    CKestrune game(&m_System);
    CRecordingUpdate frame;
    CLevel level;
    level.m_iLoadState = kResourceLoaded;
    level.m_iActivityState = kLevelCurrent;
    frame.m_spLevel = Borrow(&level);
    SetFrameServices(&frame);
    c.m_pfnArrange(game, frame, level);
    // The flag starts opposite to the expectation: a pass that gets past
    // the first checks clears it, one suspended leaves it as it was.
    g_bIdleSleep = !c.m_bIdle;
    game.Update();
    EXPECT_EQ(frame.m_lCalls, c.m_lCalls);
    const bool suspended = std::string(c.m_pName) == "suspended";
    EXPECT_EQ(g_bIdleSleep, suspended ? !c.m_bIdle : c.m_bIdle);
  }
}

// A video holds the pass until it has finished; then it is closed and the
// game steps in the same pass.
TEST_F(UpdateTest, AFinishedVideoIsClosedAndTheGameGoesOn)
{
  m_Frame.m_bVideo = true;
  m_Game.Update();
  EXPECT_EQ(m_Frame.m_lCalls, (Calls{"InitLoadedLevels"}));
  m_Frame.m_lCalls.clear();
  m_Frame.m_bVideoFinished = true;
  m_Game.Update();
  EXPECT_EQ(m_Frame.m_lCalls, (Calls{"InitLoadedLevels", "CloseVideo", "UpdateMap", "StepInputPlayback", "StepGame",
                                     "UpdateDemoTimers"}));
}

// A pending level that is still loading idles the pass; once loaded it is
// activated in the next pass, which then steps the game.
TEST_F(UpdateTest, APendingLevelIsActivatedOnceLoaded)
{
  CLevel pending;
  pending.m_iLoadState = kResourceLoading;
  m_Frame.m_spPending = Borrow(&pending);
  m_Game.Update();
  EXPECT_TRUE(g_bIdleSleep);
  EXPECT_EQ(m_Frame.m_lCalls, (Calls{"InitLoadedLevels", "UpdateMap"}));

  m_Frame.m_lCalls.clear();
  pending.m_iLoadState = kResourceLoaded;
  m_Game.Update();
  EXPECT_FALSE(g_bIdleSleep);
  EXPECT_EQ(m_Frame.m_lCalls, (Calls{"InitLoadedLevels", "ActivateLevel", "UpdateMap", "StepInputPlayback", "StepGame",
                                     "UpdateDemoTimers"}));
}

TEST_F(UpdateTest, SignOutDuringTheDemoReturnsToTheStartScreenWithTheLogoutMessage)
{
  m_Game.m_Config.m_bSignOut = true;
  g_GameServices.m_iGameMode = kGameModeDemo;
  m_Game.Update();
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeDefault);
  EXPECT_FALSE(m_Game.m_Config.m_bSignOut);
  EXPECT_EQ(m_Frame.m_lCalls, (Calls{"JoinSaveThread", "CloseScreens", "ResetSaveState _start_screen",
                                     "RestoreSaveState load", "ResetSaveState _start_screen",
                                     "SetPendingMessage text of ui_user_logout"}));

  // The next pass shows it and plays on.
  m_Frame.m_lCalls.clear();
  m_Game.Update();
  EXPECT_EQ(m_Frame.m_lCalls, (Calls{"InitLoadedLevels", "ShowMessage text of ui_user_logout", "UpdateMap",
                                     "StepInputPlayback", "StepGame", "UpdateDemoTimers"}));
}

TEST_F(UpdateTest, SignOutKeepsAModeOtherThanTheDemo)
{
  m_Game.m_Config.m_bSignOut = true;
  g_GameServices.m_iGameMode = kGameModeRandomizer;
  m_Game.Update();
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeRandomizer);
}

// A level that failed to load is reported once and the game goes back to
// the start screen without saving: the save document was just reset, and
// saving it would overwrite the player's slot.
TEST_F(UpdateTest, AFailedLevelGoesBackToTheStartScreenWithoutSaving)
{
  auto caves = std::make_shared<CLevel>();
  caves->m_iLoadState = kResourceFailed;
  caves->m_sName = "caves";
  m_Frame.m_spLevel = caves;
  const int32_t savesBefore = GetGameState().m_SaveState.m_iProgressSaves;
  LogTailClear();
  m_Game.Update();
  EXPECT_EQ(m_Frame.m_lCalls,
            (Calls{"ResetSaveState _start_screen", "RestoreSaveState load", "ResetSaveState _start_screen"}));
  EXPECT_EQ(GetGameState().m_SaveState.m_iProgressSaves, savesBefore);
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to load level 'caves'"), 1);
  EXPECT_FALSE(g_bIdleSleep);

  // A failed level that stays current is reported once, then the game
  // waits instead of reloading it on every pass.
  m_Frame.m_lCalls.clear();
  m_Game.Update();
  m_Game.Update();
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to load level 'caves'"), 1);
  EXPECT_TRUE(m_Frame.m_lCalls.empty());
  EXPECT_TRUE(g_bIdleSleep);

  // Once a level loads, a later failure of the same one is reported again.
  caves->m_iLoadState = kResourceLoaded;
  m_Game.Update();
  caves->m_iLoadState = kResourceFailed;
  m_Game.Update();
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to load level 'caves'"), 2);
  EXPECT_EQ(m_System.GetExitError(), "") << "play goes on at the start screen";
}

// The start screen is where every failure goes back to: when it cannot
// load, the run ends with the report, once, as the exit error (shown and
// exit code 1), and nothing else of the pass runs.
TEST_F(UpdateTest, AStartScreenThatCannotLoadEndsTheRunWithItsReport)
{
  auto start = std::make_shared<CLevel>();
  start->m_sName = "_start_screen";
  start->m_iLoadState = kResourceFailed;
  start->m_sLoadError = "data/levels/_start_screen/level.json: JSON parse error: Invalid value. (line 7)";
  m_Frame.m_spLevel = start;
  LogTailClear();
  m_Game.Update();
  m_Game.Update();
  const std::string report =
    "Failed to load level '_start_screen': data/levels/_start_screen/level.json: JSON parse error: Invalid value. (line 7)";
  EXPECT_EQ(m_System.GetExitError(), report);
  EXPECT_EQ(CountOccurrences(LogTail(), report), 1) << LogTail();
  EXPECT_TRUE(m_Frame.m_lCalls.empty()) << "no reload of the start screen, no step";
  EXPECT_TRUE(g_bIdleSleep);
  // Ended in batch mode the error is logged rather than shown in a box.
  m_System.m_bBatch = 1;
  LogTailClear();
  EXPECT_EQ(FinishEntryPoint(&m_System), 1);
  EXPECT_EQ(CountOccurrences(LogTail(), "ExitError: " + report), 1) << LogTail();
}

// A pending level that failed to load is given up in the pass that sees it,
// and the game plays on in the current level.
TEST_F(UpdateTest, APendingLevelThatFailedIsGivenUpAndPlayGoesOn)
{
  CLevel pending;
  pending.m_iLoadState = kResourceFailed;
  m_Frame.m_spPending = Borrow(&pending);
  m_Game.Update();
  EXPECT_EQ(m_Frame.m_lCalls, (Calls{"InitLoadedLevels", "DropFailedPendingLevel", "UpdateMap", "StepInputPlayback",
                                     "StepGame", "UpdateDemoTimers"}));
}

TEST_F(UpdateTest, TheDelayedMainMenuOpensWhenItsCountdownEnds)
{
  struct CCase
  {
    int m_iFirstAnswer;
    std::vector<int> m_lCommands;
  };
  // The second hook is asked only when the first does not answer 1.
  const CCase cases[] = {{0, {15001, 15002}}, {1, {15001}}, {2, {15001, 15002}}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iFirstAnswer);
    CUpdateTestSystem system;
    system.m_iFirstAnswer = c.m_iFirstAnswer;
    CKestrune game(&system);
    CRecordingUpdate frame;
    frame.m_spLevel = Borrow(&m_Level);
    SetFrameServices(&frame);
    game.m_iMainMenuCountdown = 2;
    game.m_bMainMenuPending = true;
    game.m_iMainMenuPage = 3;

    game.Update();
    EXPECT_EQ(game.m_iMainMenuCountdown, 1);
    EXPECT_TRUE(game.m_bMainMenuPending);
    EXPECT_TRUE(system.m_lCommands.empty());

    frame.m_lCalls.clear();
    game.Update();
    EXPECT_EQ(game.m_iMainMenuCountdown, 0);
    EXPECT_FALSE(game.m_bMainMenuPending);
    EXPECT_EQ(system.m_lCommands, c.m_lCommands);
    ASSERT_GE(frame.m_lCalls.size(), 2u);
    EXPECT_EQ(frame.m_lCalls[0], "ClosePauseMenu");
    EXPECT_EQ(frame.m_lCalls[1], "OpenMainMenu 3");

    // It opens once.
    frame.m_lCalls.clear();
    game.Update();
    EXPECT_EQ(frame.m_lCalls.front(), "InitLoadedLevels");
  }
}

TEST_F(UpdateTest, TheScreenIsBusyWhilePausedFadedOrUnderAModalControl)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bPaused;
    int32_t m_iFade;
    bool m_bModal;
    int32_t m_iUiState;
    bool m_bBusy;
  };
  const CCase cases[] = {
    {"nothing", false, 0, false, 0, false},      {"paused", true, 0, false, 0, true},
    {"full fade", false, kFixedOne, false, 0, true}, {"half fade", false, kFixedOne / 2, false, 0, false},
    {"modal", false, 0, true, 0, true},          {"ui state 1", false, 0, false, 1, true},
    {"ui state 2", false, 0, false, 2, false},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_Game.m_Config.m_bPaused = c.m_bPaused;
    GetGameState().m_ScreenFade.m_Fade.Set(c.m_iFade);
    m_Frame.m_bModal = c.m_bModal;
    m_Frame.m_iUiState = c.m_iUiState;
    m_Game.m_bScreenBusy = !c.m_bBusy;
    m_Game.Update();
    EXPECT_EQ(m_Game.m_bScreenBusy, c.m_bBusy);
  }
}

TEST_F(UpdateTest, TheFrameReferencesAreReleasedEveryPass)
{
  auto object = std::make_shared<CObject>();
  ASSERT_TRUE(m_Game.m_ScreenComposite.AddFrameRef(object));
  m_Frame.m_bWaitButton = true;
  m_Game.Update();
  EXPECT_EQ(m_Game.m_ScreenComposite.m_iFrameRefCount, 0);
  EXPECT_EQ(object.use_count(), 1);
}

// The developers' ball drag holds the ball still: no velocity, woken, and a
// force at its centre against "debug_gravity".
TEST_F(UpdateTest, TheDraggedBallIsHeldAgainstGravity)
{
  b2World world(b2Vec2(0.0f, 11.0f));
  b2BodyDef def;
  def.type = b2_dynamicBody;
  def.position.Set(1.0f, 1.0f);
  def.linearVelocity.Set(3.0f, -2.0f);
  def.angularVelocity = 5.0f;
  def.awake = false;
  b2Body* body = world.CreateBody(&def);
  b2CircleShape circle;
  circle.m_radius = 0.15f;
  body->CreateFixture(&circle, 1.0f);
  CObject ball;
  ball.m_pBody = body;
  m_Level.m_pMainBall = &ball;
  m_Game.m_Config.m_fGravity = 1100.0f;
  m_Frame.m_bBallDrag = true;

  m_Game.Update();
  EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
  EXPECT_EQ(body->GetLinearVelocity().y, 0.0f);
  EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
  EXPECT_TRUE(body->IsAwake());

  // One step of the world: gravity less the holding force.
  const float dt = 1.0f / 60.0f;
  world.Step(dt, 8, 3);
  const float force = 1100.0f * -0.01f * 0.2857143f;
  EXPECT_NEAR(body->GetLinearVelocity().y, dt * (11.0f + force / body->GetMass()), 1e-4f);
  EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
  m_Level.m_pMainBall = nullptr;
}

// Without the drag the ball keeps its motion.
TEST_F(UpdateTest, WithoutADragTheBallKeepsItsMotion)
{
  b2World world(b2Vec2(0.0f, 11.0f));
  b2BodyDef def;
  def.type = b2_dynamicBody;
  def.linearVelocity.Set(3.0f, -2.0f);
  b2Body* body = world.CreateBody(&def);
  CObject ball;
  ball.m_pBody = body;
  m_Level.m_pMainBall = &ball;
  m_Game.Update();
  EXPECT_EQ(body->GetLinearVelocity().x, 3.0f);
  m_Level.m_pMainBall = nullptr;
}
