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
