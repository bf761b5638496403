#pragma once
// What the frame benches share: how they bring a program run to the scene
// they measure (through the main menu to the running start screen, or on
// from it to the table, paused there with the editor on, as the editor
// shows a level), whether they run on CI, and the process's CPU time.
#include <sys/resource.h>

#include <cstdlib>

#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "../tests/source/SampleWorldMenu.h"

inline bool OnCi()
{
  const char* ci = getenv("CI");
  return ci && ci[0];
}

inline double ProcessCpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The named level is current and runs with its ball.
inline bool SceneLevelRuns(const char* name)
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == name && level->m_iActivityState == kLevelCurrent && level->m_pMainBall;
}

class CSceneArrival
{
public:
  // True once the scene is reached; each call before that is one pass on
  // the way.
  bool Step(CKestrune& game, const char* table, bool toTable, bool editor)
  {
    if (m_bArrived || !m_Menu.Step(game))
      return m_bArrived;
    if (!toTable)
      m_bArrived = SceneLevelRuns("_start_screen");
    else if (!m_bAsked && SceneLevelRuns("_start_screen"))
    {
      m_bAsked = true;
      GetLevelHandler().LoadLevel(table, true, false);
    }
    else if (SceneLevelRuns(table) && (!editor || game.m_Edit.m_pLevel == GetGameState().m_spCurrentLevel.get()))
    {
      m_bArrived = true;
      if (editor)
        game.Pause();
    }
    return m_bArrived;
  }

private:
  CMainMenuPass m_Menu;
  bool m_bAsked = false;
  bool m_bArrived = false;
};
