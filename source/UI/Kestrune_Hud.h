#pragma once
// STAND-IN for the HUD's follower chain (the interface subsystem replaces
// it): it keeps the main ball's latest draw position and lets the teleport
// move every follower onto a new one. The followers do not trail toward the
// ball or draw yet.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"

class CHudFollowers
{
public:
  // Each tick: where the main ball is drawn.
  void Follow(const CVector2& position)
  {
    m_Target = position;
    ++m_iUpdates;
  }
  // The main ball was teleported: every follower is there at once.
  void MoveAllTo(const CVector2& position)
  {
    m_Target = position;
    for (CVector2& follower : m_lFollowers)
      follower = position;
  }

  std::vector<CVector2> m_lFollowers;
  CVector2 m_Target;
  int32_t m_iUpdates = 0;
};

// The HUD's chain of the running game.
CHudFollowers& GetHudFollowers();

#include <memory>
#include <string>

#include "Kestrune_SlowMotion.h"

class CObject;
class CScene2DObject;

// STAND-IN for the HUD's countdown timer and health bar until the
// interface arrives: what "showTimer", "fadeOutTimer" and "setHealthBar"
// set. Nothing is drawn yet. The objects are held weakly: a bar never keeps
// an unloaded level's object alive.
struct CHudScriptGauges
{
  // CKestrune_UI::ShowTimer: fully visible at once.
  void ShowTimer(CObject* countdown, const char* label, int32_t tick);
  // Re-aims the timer's fade at 0 over 6 ticks unless it aims there already.
  void FadeOutTimer(int32_t tick);
  // CKestrune_UI::SetHealthBar.
  void SetHealthBar(CObject* counter, CObject* second, int32_t tick);
  // The bar starts hiding when it shows and is not hiding yet.
  void HideHealthBar(int32_t tick);

  std::weak_ptr<CScene2DObject> m_wpTimer;
  std::string m_sTimerLabel;
  CFixedFade m_TimerFade{-1, 0, 0, 0};
  std::weak_ptr<CScene2DObject> m_wpHealthCounter;
  std::weak_ptr<CScene2DObject> m_wpHealthSecond;
  int32_t m_iHealthStamp = 0; // 0 while hidden
  bool m_bHealthHiding = false;
};

CHudScriptGauges& GetHudGauges();
