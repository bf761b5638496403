// The update step: once per pass of the frame's loop, before the frame is
// drawn. It decides whether the game advances by one tick and runs the work
// between ticks; it sets the idle flag on the passes where nothing needs the
// frame to hurry (the frame then sleeps before drawing).

#include <string>

#include "Kestrune.h"
#include "ScreenComposite.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Render.h"
#include "Objects/Kestrune_Object.h"
#include "UI/Kestrune_PauseMenu.h"
#include "Vantro/Log.h"
#include "Vantro/Resource.h"
#include "Vantro/System.h"

namespace
{
// Platform hooks of the delayed main menu; the second is asked only when
// the first does not answer 1.
constexpr int kCommandMainMenuFirst = 15001;
constexpr int kCommandMainMenuSecond = 15002;

// Holds the dragged ball against gravity: the force per pixel per second
// squared of "debug_gravity".
constexpr float kBallDragForcePerGravity = -0.01f * 0.2857143f;

constexpr const char kStartScreenLevel[] = "_start_screen";

// The three calls that reach the start screen and leave nothing of it in
// the save document.
void ResetToStartScreen(CFrameServices& services)
{
  services.ResetSaveState(kStartScreenLevel);
  services.RestoreSaveState(true);
  services.ResetSaveState(kStartScreenLevel);
}

void HoldDraggedBall(CLevel& level, float gravity)
{
  CObject* ball = level.m_pMainBall;
  b2Body* body = ball ? ball->m_pBody : nullptr;
  if (!body)
    return;
  body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  body->SetAngularVelocity(0.0f);
  if (body->GetType() == b2_dynamicBody)
  {
    body->SetAwake(true);
    body->ApplyForceToCenter(b2Vec2(0.0f, gravity * kBallDragForcePerGravity), true);
  }
}
} // namespace

void CKestrune::ReturnToStartScreen()
{
  CFrameServices& services = GetFrameServices();
  services.JoinSaveThread();
  services.CloseScreens();
  ResetToStartScreen(services);
}

void CKestrune::Update()
{
  CFrameServices& services = GetFrameServices();
  CKestruneConfig& config = m_Config;

  if (config.m_bSuspended)
    return;
  // Reports that the loader and worker threads handed over are shown here.
  ShowPendingErrors();

  // An editor job loads, unloads and draws levels on its own thread: the
  // game stands still until it ends (the frame draws only its progress).
  if (services.IsEditorJobRunning())
  {
    g_bIdleSleep = true;
    return;
  }

  if (config.m_bSignOut)
  {
    if (g_GameServices.m_iGameMode == kGameModeDemo)
      g_GameServices.m_iGameMode = kGameModeDefault;
    ReturnToStartScreen();
    config.m_bSignOut = false;
    services.SetPendingMessage(services.GetUiText("ui_user_logout"));
    return;
  }

  if (m_iMainMenuCountdown > 0 && --m_iMainMenuCountdown == 0)
  {
    m_bMainMenuPending = false;
    if (m_pSystem && m_pSystem->Command(kCommandMainMenuFirst, nullptr) != 1)
      m_pSystem->Command(kCommandMainMenuSecond, nullptr);
    services.ClosePauseMenu();
    services.OpenMainMenu(m_iMainMenuPage);
  }
  // The developers' load test: one level per frame, the window answering between.
  GetPauseMenu().StepLoadTest();

  m_bScreenBusy = config.m_bPaused || GetGameState().GetScreenFadeValue() == kFixedOne || services.IsModalOpen() ||
                  services.GetUiRootState() == 1;

  m_ScreenComposite.ReleaseFrameRefs();

  g_bIdleSleep = false;

  std::shared_ptr<CLevel> level = services.GetCurrentLevel();
  if (!level)
  {
    ReportAssert("source/Kestrune_Update", __LINE__);
    return;
  }

  const int32_t loadState = level->GetLoadState();
  if (loadState == kResourceFailed && level->m_sName == kStartScreenLevel)
  {
    // Every other failure comes back to the start screen: without it there
    // is nothing to show, and the run ends with the report.
    std::string report = "Failed to load level '" + level->m_sName + "'";
    if (!level->m_sLoadError.empty())
      report += ": " + level->m_sLoadError;
    if (!m_pSystem || m_pSystem->SetExitErrorIfEmpty(report))
      LogPrintF("%s", true, report.c_str());
    g_bIdleSleep = true;
    return;
  }
  if (loadState == kResourceFailed)
  {
    // A failed level that the start screen did not replace would be
    // reported and reloaded on every pass: it is reported once and the
    // game waits.
    if (m_wpReportedFailedLevel.lock() == level)
    {
      g_bIdleSleep = true;
      return;
    }
    m_wpReportedFailedLevel = level;
    ShowError("Failed to load level '%s'", level->m_sName.c_str());
    // The player's progress is not saved here: the save document was just
    // reset, and saving it would overwrite the slot with an empty game.
    ResetToStartScreen(services);
    return;
  }
  if (loadState != kResourceLoaded)
  {
    g_bIdleSleep = true;
    return;
  }
  m_wpReportedFailedLevel.reset();

  if (m_bWaitingForLevels)
  {
    g_bIdleSleep = true;
    return;
  }

  if (level->m_iActivityState == kLevelCurrent)
    services.InitLoadedLevels(services.GetPendingLevel().get());

  std::shared_ptr<CLevel> pending = services.GetPendingLevel();
  if (pending && pending->GetLoadState() == kResourceLoaded)
    services.ActivateLevel();
  else if (pending && pending->GetLoadState() == kResourceFailed)
    services.DropFailedPendingLevel();

  if (services.IsScriptWaitingForButton())
    return;

  const std::string message = services.TakePendingMessage();
  if (!message.empty())
    services.ShowMessage(message);

  if (services.IsFrontendBlocking())
    return;

  if (services.HasVideo())
  {
    if (!services.IsVideoFinished())
      return;
    services.CloseVideo();
  }

  services.UpdateMap();

  if (services.GetPendingLevel())
  {
    g_bIdleSleep = true;
    return;
  }

  if (config.m_bEditorEnabled)
    services.EditUpdate();

  if (config.m_bPaused)
    return;

  services.StepInputPlayback();

  if (services.IsCameraTransitionHolding())
    return;

  // The current level may have changed with the activation above.
  level = services.GetCurrentLevel();
  if (services.IsBallDragActive() && level)
    HoldDraggedBall(*level, config.m_fGravity);

  if (services.IsMapOpen() || GetGameState().GetScreenFadeValue() == kFixedOne)
    return;

  services.StepGame();
  services.UpdateDemoTimers(nullptr);
}
