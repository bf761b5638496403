#pragma once
// A quest destination as the world map keeps it: one entry of a map area's
// "quest_destinations", copied from the level's quest destination objects
// so that quests and the map screen find it without loading the level.

#include <cstdint>
#include <string>

struct CQuestRecord
{
  static constexpr int32_t kTypeMain = 0;
  static constexpr int32_t kTypeSide = 1;

  int32_t m_iX = 0; // "pos": within the area's level
  int32_t m_iY = 0;
  int32_t m_iId = 0;     // "id": the destination object's id in its level
  std::string m_sName;   // "name": the quest name, with or without its phase
  std::string m_sMarker; // "marker": image name, empty for the fallback markers
  int32_t m_iQuestType = kTypeSide; // "quest_type": "main" or "side"
  bool m_bSkipUpdateMessage = false;   // "skip_update_message"
  bool m_bSkipCompleteMessage = false; // "skip_complete_message"
  bool m_bNoMapReveal = false;         // "no_map_reveal"
  bool m_bMoveMarker = false;          // "move_marker"

  bool operator==(const CQuestRecord&) const = default;
};

// The handle of an object across levels: its area's id in the world-map
// level above, its own id below.
inline int32_t MakeMapHandle(int32_t areaId, int32_t objectId)
{
  return static_cast<int32_t>((static_cast<uint32_t>(areaId) << 16) | static_cast<uint32_t>(objectId));
}
