// STAND-IN: see Kestrune_Input.h.
#include "Kestrune_Input.h"

#include "Kestrune_GameState.h"

CGameInput& GetGameInput()
{
  static CGameInput s_Input;
  return s_Input;
}

bool IsActionHeld(int32_t action)
{
  return action >= 0 && action < kGameActionCount && GetGameInput().m_abHeld[action];
}

CVector2 GetMoveDirection() { return GetGameInput().m_MoveDirection; }

bool IsInputBlocked() { return GetGameInput().m_bBlocked || GetGameState().m_bControlsLocked; }
