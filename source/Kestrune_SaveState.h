#pragma once
// STAND-IN for the save slot until the saves arrive: the saved progress of
// each level as the JSON object that CLevel::ReadSaveState applies (members
// named by object id). The save thread, the slot files and the rest of the
// record of progress come with the saves.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/ValueText.h"

class CLevel;
class CObject;

class CSaveState
{
public:
  // Applies the level's saved progress, when the slot holds any.
  static void RestoreLevelState(CLevel& level);

  // Level name -> its saved progress as JSON text.
  static std::map<std::string, std::string>& Levels();

  // STAND-IN fields and calls of the game state until the saves arrive:
  // progress saves, map-progress counts and stored level states are only
  // counted or named; nothing is written to a slot.
  static constexpr size_t kTrailCapacity = 72000;
  CSaveState() { ClearTrail(); }
  // The trail is emptied with room for kTrailCapacity points.
  void ClearTrail()
  {
    m_lTrailPoints.clear();
    m_lTrailPoints.reserve(kTrailCapacity);
  }
  void SaveProgress(CObject* checkpoint)
  {
    (void)checkpoint;
    ++m_iProgressSaves;
  }
  void CountMapProgress() { ++m_iMapProgressCounts; }
  // Replaces the level's saved progress with what each of its objects
  // writes of its state (objects that write nothing are left out).
  void StoreLevelState(CLevel& level);
  // A fresh progress document for the start level: no level's progress,
  // a fresh progress record (the game mode kept), no items, no quests, the
  // play time and the trail cleared.
  void Reset(const char* startLevel);
  // Applies the document to the game: loads its level (the flag is the
  // saves' own and unused here).
  void Restore(bool flag);
  // Quest notification, map notice (three texts, two ticks) and the
  // further counter.
  void ClearNotices()
  {
    m_bQuestNotification = false;
    for (std::string& text : m_asMapNotice)
      text.clear();
    m_iMapNoticeStartTick = 0;
    m_iMapNoticeTick = 0;
    m_iNoticeCounter = 0;
  }

  std::vector<CIntPair> m_lTrailPoints; // world-map pixels
  int32_t m_iDrainCount = 0;
  bool m_bPendingSave = false;
  bool m_bQuestNotification = false;
  std::string m_asMapNotice[3];
  int32_t m_iMapNoticeStartTick = 0;
  int32_t m_iMapNoticeTick = 0; // 0 when no notice
  int32_t m_iNoticeCounter = 0;
  CImageD3D m_MapReveal;
  int32_t m_iPlayTimeBase = 0;  // ticks
  int32_t m_iPlayTimeStart = 0; // tick counter, 0 when not running
  int32_t m_iProgressSaves = 0;
  int32_t m_iMapProgressCounts = 0;
  int32_t m_iHornsHonked = 0; // "horns_honked": the party-horn blasts
  std::vector<std::string> m_lStoredLevels; // names, oldest first
  std::string m_sLevel; // the document's level ("_global"), set by Reset
  int32_t m_iResets = 0;
  int32_t m_iRestores = 0;
};
