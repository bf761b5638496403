#pragma once
// STAND-IN for the game application's state that the sound handler reads,
// until the game application arrives (these become CKestrune's fields and
// its game camera): the sound state, the game camera of the current level,
// the current level, the display size of the game view, the frame number,
// the setting "debugsound_listener_box_scale" and the level editor; the
// game state's clocks and slow motion, the settings "editor_enabled" and
// "editor_graybox_rendering_enabled", the ember effect, the resource handler
// and the front end's font that the object base uses.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"

class CSound_Wwise;
class CLevel;
class CEdit;
class CFxSystem;
class CFontBase;
class CKestrune_ResourceHandler;

// Keyed time-scale requests; the smallest requested scale wins.
class CSlowMotionControl
{
public:
  struct CRequest
  {
    float m_fScale = 0.0f;
    int32_t m_iKey = -1;
  };

  // The request of the key, or null.
  CRequest* Find(int32_t key);
  // Drops the key's request; with immediate apply the current scale follows at once.
  void Release(int32_t key, bool immediate);
  // The smallest request, 1 without any.
  float GetRequestedScale() const;

  std::vector<CRequest> m_lRequests;
  float m_fCurrentScale = 1.0f;
  float m_fTargetScale = 1.0f;
};

class CGameCamera
{
public:
  // The camera of the current level: x, y the view's top-left corner in
  // screen pixels, z the scale (screen pixels per level pixel); z is 0
  // before the camera exists.
  CVector3& GetView(CVector3& out, int flag) const
  {
    (void)flag;
    out = m_View;
    return out;
  }

  CVector3 m_View;
};

struct CGameServices
{
  CSound_Wwise* m_pSound = nullptr;
  CGameCamera m_Camera;
  CLevel* m_pCurrentLevel = nullptr;
  int32_t m_iDisplayWidth = 1280;
  int32_t m_iDisplayHeight = 720;
  int32_t m_iFrameNumber = 0;
  int32_t m_iListenerBoxScale = 25; // "debugsound_listener_box_scale", percent
  CEdit* m_pEdit = nullptr;
  bool m_bEditorEnabled = false;           // "editor_enabled"
  bool m_bEditorGrayboxRendering = false;  // "editor_graybox_rendering_enabled"
  bool m_bEditorPunchthrough = false;      // "editor_punchthrough_to_background_enabled"
  bool m_bPaused = false;                  // CKestrune::Pause
  bool m_bLevelAwaitingActivation = false; // the level handler holds a loaded pending level
  // The tick counter (never slowed) and the 32.32 game clock.
  int32_t m_iTickCounter = 11059200;
  int64_t m_iGameClock = int64_t(1234632) << 32;
  CSlowMotionControl m_SlowMotion;
  CFxSystem* m_pEmberFx = nullptr;
  CKestrune_ResourceHandler* m_pResourceHandler = nullptr;
  CFontBase* m_pFrontEndFont = nullptr;

  // Whole frames of the game clock.
  int32_t GameClockFrames() const { return static_cast<int32_t>(m_iGameClock >> 32); }
};

extern CGameServices g_GameServices;
