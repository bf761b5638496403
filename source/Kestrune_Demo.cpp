/*
 * Runs the clocks of the demo mode, all in frames. UpdateDemoTimers copies the application's state
 * into an input record, EvaluateDemoTimers decides from that record alone, and the returned step
 * is then stored and acted on. The same pair serves two kinds of call: with targets it draws the
 * warning and the fade, without them it tests for the reset buttons, the return to the start
 * screen and the attract video. Outside the demo game mode nothing is read or changed.
 */
#include "Kestrune_Demo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/ValueText.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr Color32 kDemoTextColour = 0xFFFFFFFFu;

// False while no level is current, so the run clock counts then as it does in a level.
bool IsOnStartScreen()
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == kStartScreenLevelName;
}

// The warning and, near the end, the fade: what the render call draws.
void SetWarning(CDemoTimerStep& step, const char* format, int32_t framesLeft, float x)
{
  step.m_pWarning = format;
  step.m_iWarningSeconds = DemoSecondsShown(framesLeft);
  step.m_fWarningX = x;
  // Both warnings start earlier than the fade, so the alpha stays at -1, no quad, until 300 frames
  // are left.
  if (framesLeft <= kDemoFadeFrames)
    step.m_iFadeAlpha = DemoFadeAlpha(framesLeft);
}
} // namespace

CDemoTimerStep EvaluateDemoTimers(const CDemoTimerInput& in)
{
  CDemoTimerStep step;
  step.m_iRunStart = in.m_iRunStart;
  step.m_iLastInput = in.m_iLastInput;
  const int32_t now = in.m_iNow;
  if (in.m_bDemoTimer || in.m_bIdleTimer)
  {
    if (in.m_bOnStartScreen || step.m_iRunStart == 0)
    {
      // The run clock starts when the player leaves the start screen.
      step.m_iRunStart = now;
    }
    else
    {
      // The held buttons must equal the combination exactly; one more button held and the clock
      // runs on.
      if (!in.m_bRender && in.m_bDemoTimer && in.m_uPadButtons == kDemoResetButtons)
      {
        step.m_bResetChord = true;
        step.m_iRunStart = now;
      }
      // With a run start of 1000 and now at 53201, 1799 frames remain and the warning begins; the
      // return follows at frame 55180, when remaining reaches -180.
      const int32_t remaining = step.m_iRunStart + kDemoRunFrames - now;
      // The run's warning takes precedence: while it shows the idle timer
      // is neither drawn nor tested.
      if (in.m_bDemoTimer && remaining < kDemoRunWarningFrames)
      {
        if (in.m_bRender)
          SetWarning(step, "Time left of demo: %i", remaining, 0.42f);
        else if (remaining <= -kDemoReturnDelayFrames)
          step.m_bReturnToStart = true;
      }
      else if (in.m_bIdleTimer)
      {
        const int32_t idleLeft = step.m_iLastInput + kDemoIdleFrames - now;
        if (in.m_bRender)
        {
          if (idleLeft < kDemoIdleWarningFrames)
            SetWarning(step, "Idle timeout: %i", idleLeft, 0.45f);
        }
        else if (idleLeft <= -1)
        {
          step.m_bReturnToStart = true;
        }
      }
    }
  }
  if (!in.m_bRender && in.m_bAttractMode && in.m_bOnStartScreen)
  {
    // A playing video counts as input, so the next one follows 1200 frames
    // after it ends.
    if (in.m_bVideoPlaying)
    {
      step.m_iLastInput = now;
    }
    else if (now - step.m_iLastInput > kDemoAttractDelayFrames)
    {
      step.m_bPlayAttractVideo = true;
      step.m_iLastInput = now;
    }
  }
  return step;
}

// Adding half a second rounds to the nearest one: 1799 frames show 30, 30 frames show 1 and 29
// show 0.
int32_t DemoSecondsShown(int32_t framesLeft) { return (framesLeft + 30) / 60; }

int32_t DemoFadeAlpha(int32_t framesLeft)
{
  // Frames below 0 count as 0, which keeps the screen fully black until the return: 150 frames
  // left give 0.5 and alpha 128, -10 give 255.
  const float covered = 1.0f - std::max(static_cast<float>(framesLeft) / static_cast<float>(kDemoFadeFrames), 0.0f);
  return std::min(std::max(RoundHalfAway(covered * 255.0f), 0), 255);
}

void CKestrune::UpdateDemoTimers(std::vector<CImageD3D*>* targets)
{
  if (g_GameServices.m_iGameMode != kGameModeDemo)
    return;
  CDemoTimerInput input;
  input.m_iNow = m_iFrameCounter;
  input.m_bRender = targets != nullptr;
  input.m_bOnStartScreen = IsOnStartScreen();
  input.m_bDemoTimer = m_Config.m_bDemoDemoTimer;
  input.m_bIdleTimer = m_Config.m_bDemoIdleTimer;
  input.m_bAttractMode = m_Config.m_bDemoAttractMode;
  // Without an input object the buttons read 0, which can't match the reset combination.
  input.m_uPadButtons = m_pInput ? m_pInput[1].m_uHeld : 0;
  input.m_bVideoPlaying = m_Frontend.IsVideoLoaded();
  input.m_iRunStart = m_iDemoRunStartFrame;
  input.m_iLastInput = m_iLastInputFrame;
  const CDemoTimerStep step = EvaluateDemoTimers(input);
  m_iDemoRunStartFrame = step.m_iRunStart;
  m_iLastInputFrame = step.m_iLastInput;
  if (step.m_bResetChord)
    LogPrintF("Reset demo counter", true);
  if (targets)
  {
    const CIntPoint size = GetRenderSize();
    CFontBase* font = m_Frontend.m_upBodyFont.get();
    if (step.m_pWarning && font)
    {
      char text[64];
      snprintf(text, sizeof(text), step.m_pWarning, step.m_iWarningSeconds);
      font->DrawRun(*targets, text, static_cast<int>(strlen(text)),
                    CVector2{step.m_fWarningX * static_cast<float>(size.x), 0.9f * static_cast<float>(size.y)},
                    kDemoTextColour, DrawMode_Alpha, 0, 1.0f);
    }
    // Filled after the text, so the fade darkens the warning too. The alpha goes into the top byte
    // over black, 128 giving 0x80000000.
    if (step.m_iFadeAlpha >= 0)
      FillRect(*targets, CRectF{0.0f, 0.0f, static_cast<float>(size.x), static_cast<float>(size.y)},
               CDrawParams(DrawMode_Alpha, static_cast<Color32>(step.m_iFadeAlpha) << 24));
  }
  if (step.m_bReturnToStart)
    ReturnToStartScreen();
  if (step.m_bPlayAttractVideo)
    m_Frontend.PlayVideo(kAttractVideo);
}
