#pragma once
// Puts the running game's state, and the stand-ins it reads, back to a fresh
// start between tests.

#include <algorithm>
#include <iterator>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_LevelHandler.h"
#include "UI/Kestrune_UI.h"

// The application's stand-in state and what the game state owns of its own
// (clocks, slow motion, ball lock, probe ball, camera, a fresh hero).
inline void ResetServicesForTest()
{
  g_GameServices = CGameServices();
  GetGameState().ResetOwnedState();
  // Tests set the ability mask directly; it goes with the services as it did.
  GetItemList().m_uAbilityMask = 0;
}

inline void ResetGameStateForTest()
{
  ResetServicesForTest();
  GetKestruneUI().Reset();
  GetGameInput() = CGameInput();
  GetLevelHandler() = CLevelHandler();
  CGameState& state = GetGameState();
  state.ReleaseReferences();
  state.ResetForLevel();
  state.m_pLastMapLevel = nullptr;
  state.m_iViewClock = 0;
  state.m_Flippers = CFlipperInput();
  state.m_bCannonRide = false;
  state.m_lPowerUps.clear();
  for (auto& text : state.m_aszTaggedTexts)
    text[0] = '\0';
  CSaveState& save = state.m_SaveState;
  save.ClearTrail();
  save.m_iDrainCount = 0;
  save.m_bPendingSave = false;
  save.m_iPlayTimeBase = 0;
  save.m_iPlayTimeStart = 0;
  save.m_iProgressSaves = 0;
  save.m_iMapProgressCounts = 0;
  for (CProgressCount& pair : save.m_aPairs)
    pair = CProgressCount();
  save.ClearLevelStates();
}
