#pragma once
// The check of a placement that the randomizer's tests and its fuzz target
// share, independent of the solver: a sweep as a player would make it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Kestrune_Randomizer.h"

// A location is taken once its requirements are met by the items of the
// locations taken before; true when every location is taken in the end.
inline bool EveryLocationReachable(const CRandomizerTable& table, const std::vector<int32_t>& perm)
{
  int32_t owned[kRandomizerMaxItems] = {};
  std::vector<bool> taken(table.m_lRows.size(), false);
  size_t count = 0;
  for (bool progress = true; progress;)
  {
    progress = false;
    for (size_t j = 0; j < table.m_lRows.size(); ++j)
    {
      if (taken[j] || !table.IsReachable(table.m_lRows[j], owned))
        continue;
      taken[j] = true;
      ++owned[table.m_lRows[static_cast<size_t>(perm[j])].m_iItem];
      ++count;
      progress = true;
    }
  }
  return count == table.m_lRows.size();
}
