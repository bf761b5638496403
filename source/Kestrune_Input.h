#pragma once
// STAND-IN for the game's input queries (the input mapping replaces it with
// CKestrune::IsActionHeld, GetMoveDirection and IsInputBlocked): the answers
// are a record that the input layer, and tests, fill in. The controls lock
// of the game state blocks input as the real query does.

#include <cstdint>

#include "Vantro/Matrix.h"

enum EGameAction : int32_t
{
  ACTION_USE = 0,
  ACTION_BACK = 1,
  ACTION_PAUSE = 2,
  ACTION_MAP = 3,
  ACTION_INVENTORY = 4,
  ACTION_LEFT = 5,
  ACTION_RIGHT = 6,
  ACTION_UP = 7,
  ACTION_DOWN = 8,
  ACTION_CONFIRM = 9,
  ACTION_FLIPPER_LEFT = 10,
  ACTION_FLIPPER_RIGHT = 11,
  ACTION_MAP_TOGGLE_OFF = 12,
  ACTION_MAP_TOGGLE_ON = 13,
  kGameActionCount = 14,
};

struct CGameInput
{
  bool m_abHeld[kGameActionCount] = {};
  CVector2 m_MoveDirection;
  bool m_bBlocked = false;
};

CGameInput& GetGameInput();
bool IsActionHeld(int32_t action);
CVector2 GetMoveDirection();
bool IsInputBlocked();
