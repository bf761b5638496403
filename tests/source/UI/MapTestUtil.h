#pragma once
// The map screen for the tests of what reads or toggles it: shown or
// hidden through its own fields (its open fade at its end), and a bare
// world map under a level so that the screen really opens on it. Either
// way the screen is left closed and fresh afterwards.

#include <memory>

#include "Kestrune_Level.h"
#include "Kestrune_SlowMotion.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_SystemButton.h"

// A closed screen again: no state, no focus or capture, no prompts.
inline void ResetMapScreen()
{
  CKestrune_Map& map = GetKestruneMap();
  if (CUIRoot* root = map.GetRoot())
    root->DropInSubtree(&map);
  map.ResetState();
  ClearButtonPrompts();
}

// Fully open (or closed) without an opening, from a fresh screen.
inline void ShowMapScreen(bool shown)
{
  ResetMapScreen();
  if (!shown)
    return;
  CKestrune_Map& map = GetKestruneMap();
  map.m_bOpen = true;
  map.m_OpenFade.Set(kFixedOne);
  map.m_ZoomFade.Set(0);
}

// The level lies on a world map of 12800 by 8800 pixels that holds nothing.
class CBareWorldMap
{
public:
  explicit CBareWorldMap(CLevel& level) : m_Level(level)
  {
    auto map = std::make_shared<CLevel>();
    map->m_sName = "bare_map";
    map->m_iMinX = -2000;
    map->m_iMinY = -2800;
    map->m_iMaxX = 10800;
    map->m_iMaxY = 6000;
    m_Level.m_spMapLevel = map;
  }
  ~CBareWorldMap()
  {
    ResetMapScreen();
    m_Level.m_spMapLevel.reset();
  }
  CBareWorldMap(const CBareWorldMap&) = delete;
  CBareWorldMap& operator=(const CBareWorldMap&) = delete;

private:
  CLevel& m_Level;
};
