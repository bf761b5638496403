#pragma once
// The exhibition demo's timers: the play run's limit, the idle limit with
// their warnings and fade to black, the return to the start screen, and the
// attract video on the start screen. Counted in drawn frames (60 a second).

#include <cstdint>

constexpr int32_t kDemoRunFrames = 54000;
constexpr int32_t kDemoRunWarningFrames = 1800;
// The return to the start screen follows this long after the run's end.
constexpr int32_t kDemoReturnDelayFrames = 180;
constexpr int32_t kDemoIdleFrames = 3600;
constexpr int32_t kDemoIdleWarningFrames = 600;
constexpr int32_t kDemoFadeFrames = 300;
constexpr int32_t kDemoAttractDelayFrames = 1200;
// Exactly these pad buttons held restart the run clock.
constexpr uint32_t kDemoResetButtons = 0x30310;
constexpr const char kAttractVideo[] = "video/teaser";
constexpr const char kStartScreenLevelName[] = "_start_screen";

// What the timers see in one call.
struct CDemoTimerInput
{
  int32_t m_iNow = 0;             // the application's frame counter
  bool m_bRender = false;         // a render call (else an update call)
  bool m_bOnStartScreen = false;  // the current level is "_start_screen"
  bool m_bDemoTimer = false;      // "demo_demo_timer"
  bool m_bIdleTimer = false;      // "demo_idle_timer"
  bool m_bAttractMode = false;    // "demo_attract_mode"
  uint32_t m_uPadButtons = 0;     // the pad's held buttons
  bool m_bVideoPlaying = false;   // the front end plays a video
  int32_t m_iRunStart = 0;        // 0 until set
  int32_t m_iLastInput = 0;
};

// What one call does.
struct CDemoTimerStep
{
  int32_t m_iRunStart = 0;        // the run start afterwards
  int32_t m_iLastInput = 0;       // the last input frame afterwards
  bool m_bResetChord = false;     // "Reset demo counter"
  // The warning of a render call: its format, whole seconds and x as a
  // fraction of the render width; null for none.
  const char* m_pWarning = nullptr;
  int32_t m_iWarningSeconds = 0;
  float m_fWarningX = 0.0f;
  int32_t m_iFadeAlpha = -1;      // the black quad's alpha, -1 for none
  bool m_bReturnToStart = false;
  bool m_bPlayAttractVideo = false;
};

CDemoTimerStep EvaluateDemoTimers(const CDemoTimerInput& input);

// The whole seconds shown for the frames left: (frames + 30) / 60.
int32_t DemoSecondsShown(int32_t framesLeft);
// The black fade's alpha (0-255) for the frames left: full at 0 and below,
// none from 300 on.
int32_t DemoFadeAlpha(int32_t framesLeft);

