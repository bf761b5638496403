// Whether the program is at rest for a count of its steady passes: nothing
// loads and no loaded level still waits to start. A neighbour that arrives
// late on a slow machine starts its objects and scripts in the next pass,
// which is the level's set-up, not a steady frame.
#pragma once

#include <memory>
#include <vector>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"

inline bool SampleWorldSettling()
{
  CKestrune_ResourceHandler* loader = g_GameServices.m_pResourceHandler;
  if (!loader)
    return false;
  if (loader->IsLoaderRunning() || loader->GetQueuedCount() > 0)
    return true;
  // Kept from pass to pass, so that asking takes nothing from the heap.
  static std::vector<std::shared_ptr<CLevel>> s_Levels;
  loader->GetLoadedLevels(s_Levels);
  bool waiting = false;
  for (const std::shared_ptr<CLevel>& level : s_Levels)
    waiting = waiting || level->m_iActivityState == kLevelSetUp || level->m_iActivityState == kLevelStarted;
  s_Levels.clear();
  return waiting;
}
