// The whole program opens on the start screen's press-start prompt and main
// menu; a test about the world gets into a game as a player does, by the
// confirm key into the program's own input path a few passes apart: the
// prompt, the first entry ("Start game" or "Continue"), slot 0, and its
// first entry (a new game in an empty slot, the load of a used one).
#pragma once

#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "UI/Kestrune_PauseMenu.h"
#include "Vantro/App.h"

class CMainMenuPass
{
public:
  static constexpr int kPassesApart = 6;
  // More presses than the way to a slot's first entry takes means the
  // menu is not the one the helper knows.
  static constexpr int kMostPresses = 12;

  // Called once a pass; true from the pass on which the main menu, once
  // shown, has closed into a game and its dim has gone.
  bool Step(CKestrune& game)
  {
    if (m_bDone)
      return true;
    const CKestrune_PauseMenu& menu = GetPauseMenu();
    if (menu.m_bMainMenuMode)
    {
      m_bSeen = true;
      // Counted in passes the world runs, not those of a load screen, so a
      // session meets the same world whatever the loading took.
      const CLevel* level = GetGameState().m_spCurrentLevel.get();
      if (!level || level->m_iActivityState != kLevelCurrent || game.m_bLoadScreen ||
          GetLevelHandler().m_bLevelLoadFrame)
        return false;
      if (++m_iWaited >= kPassesApart && m_iPresses < kMostPresses)
      {
        m_iWaited = 0;
        ++m_iPresses;
        game.OnInputEvent(Key(CInputEvent::KeyDown));
        game.OnInputEvent(Key(CInputEvent::KeyUp));
      }
      return false;
    }
    // Done once the dim the menu laid over the frame has faded out too.
    m_bDone = m_bSeen && !menu.IsOpen() && game.m_iMainMenuCountdown == 0 && menu.DimValueNow() == 0;
    return m_bDone;
  }

  bool Done() const { return m_bDone; }
  int Presses() const { return m_iPresses; }

private:
  static CInputEvent Key(uint8_t kind)
  {
    CInputEvent event{};
    event.m_uDevice = 0;
    event.m_uKind = kind;
    event.m_Key.m_uCode = KEY_ENTER;
    return event;
  }

  bool m_bSeen = false;
  bool m_bDone = false;
  int m_iWaited = 0;
  int m_iPresses = 0;
};
