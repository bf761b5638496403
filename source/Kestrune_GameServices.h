#pragma once
// STAND-IN for the game application's state that the sound handler reads,
// until the game application arrives (these become CKestrune's fields and
// its game camera): the sound state, the game camera of the current level,
// the current level, the display size of the game view, the frame number,
// the setting "debugsound_listener_box_scale" and the level editor.

#include <cstdint>

#include "Vantro/Matrix.h"

class CSound_Wwise;
class CLevel;
class CEdit;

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
};

extern CGameServices g_GameServices;
