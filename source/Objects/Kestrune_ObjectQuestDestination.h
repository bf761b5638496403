#pragma once
// Kind 71 "special_quest_destination" (alias "quest_destination"): a place
// in a level where a quest, or one phase of it, leads. Its inputs enable,
// complete and clear the quest in the player's quest progress; the editor
// copies it into the quest records of the level's world-map area.

#include <cstdint>
#include <string>
#include <vector>

#include "Objects/Kestrune_Object.h"

class CObjectDef;
class CLevel;

constexpr int32_t kKindQuestDestination = 71;

class CObject_Special_QuestDestination : public CObject
{
public:
  // The quest's label and phase state under the object, then the icon.
  void Draw(const CDrawContext& context) override;
  // Base keys, "quest_name", "quest_type", "marker", "skip_update_message",
  // "skip_complete_message", "no_map_reveal", "move_marker".
  void Serialize(CSerializer& serializer) override;
  // Splits the name; during the editor's batch jobs also requests the
  // record's marker so that it is processed with the level.
  void Create() override;
  // "active".
  void SerializeSaveState(CSerializer& serializer) override;
  // Without "complete" when the world map holds a later phase.
  void ListInputs(std::vector<std::string>& names) const override;

  void InputEnable();
  void InputComplete();
  void InputClear();
  // The world-map level of the destination's level (the level itself when
  // it is a world map); null without one.
  CLevel* GetMapLevel() const;
  // The owning area's handle of this object, or the bare id without an area.
  int32_t GetMarkerId() const;

  std::string m_sQuestName;
  int32_t m_iQuestType = 1; // "main" 0, "side" 1
  std::string m_sMarker;
  bool m_bSkipUpdateMessage = false;
  bool m_bSkipCompleteMessage = false;
  bool m_bNoMapReveal = false;
  bool m_bMoveMarker = false;
  bool m_bActive = false; // saved
  // From "quest_name" at creation.
  std::string m_sBaseName;
  int32_t m_iPhase = 1;
};

void DescribeQuestDestination(CObjectDef& def);
