#pragma once
// The progress record of the save state: where play resumes, the wallet,
// the loot counters, the statistics, the quests, the game mode with the
// randomizer's settings, the completion and the awarded achievements; the
// achievement table and the program-wide MINSTD generator.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_Config.h"
#include "Kestrune_QuestNotification.h"
#include "Kestrune_QuestRecord.h"
#include "Vantro/Matrix.h"

class CImageD3D;
class CObject;
class CObject_Map_Area;
class CLevel;

// Ability bits of the item list's ability mask.
constexpr uint32_t kAbilitySlugVacuum = 1u << 2; // "slug_vaccum"
constexpr uint32_t kAbilitySlugUpgrade = 1u << 3; // "slug_upgrade"

// Achievement 29 "skin_all".
constexpr int32_t kAchievementSkinAll = 29;

// The randomizer's difficulty names ("randomizer_difficulty"), null-terminated.
extern const char* const kRandomizerDifficultyNames[5];
// The game modes by index ("gamemode"), null-terminated.
extern const char* const kGameModeNames[6];
constexpr int32_t kRandomizerDifficultyNormal = 1;

struct CProgressRecord
{
  // The respawn point of the last progress save at a spawner or checkpoint.
  std::string m_sLevel;    // "level"
  int32_t m_iSpawner = -1; // "spawner"
  int32_t m_iFruit = 0;              // "fruit"
  int32_t m_iFruitCollected = 0;     // "total_fruit": all fruit ever collected
  int32_t m_iLootCounterKickback = 3; // "lootcounter_kickback"
  int32_t m_iLootCounterPowerUp = 8;  // "lootcounter_powerup"
  int32_t m_iBallSkin = 0;           // "ball_skin"
  uint32_t m_uBallSkinsUsedMask = 0; // "ball_skins_used_mask"
  uint32_t m_uAchievementsAwarded = 0; // "achievments_awarded"
  uint32_t m_uBeelineMask = 0; // "beeline_unlocked_mask": "jungle" 1, "springs" 2, "caves" 4, "peak" 8
  bool m_bFoundFirstFruit = false;   // "found_first_fruit"
  int32_t m_iBallLapsRolled = 0;     // "ball_laps_rolled"
  float m_fDistanceTraveled = 0.0f;  // "distance_traveled"
  int32_t m_iBubblesPopped = 0;      // "bubbles_popped"
  int32_t m_iSlugsExploded = 0;      // "slugs_exploded"
  int32_t m_iGrappleLapsSwung = 0;   // "grapple_laps_swung": laps swung on grab points
  int32_t m_iCannonShots = 0;        // "cannon_shots"
  int32_t m_iRainbowRollovers = 0;   // "rainbow_rollovers": flipper strikes that lit the trail
  int32_t m_iCompletion = 0;         // "completion", percent, not capped
  bool m_bRandomizerDidWickerlingPopup = false; // "randomizer_did_wickerling_popup"
  int32_t m_iRandomizerSeed = 0;                // "randomizer_seed"
  int32_t m_iRandomizerDifficulty = kRandomizerDifficultyNormal; // "randomizer_difficulty"

  // Run-time state the record's readers keep; not saved.
  uint8_t m_uMailFlag = 0;     // mailboxes react and show on the map
  int32_t m_iSaves = 0;        // progress saves asked for
  bool m_bFruitFlag = false;   // set by every gain or spending, read by the HUD
  int32_t m_iMailDeliveries = 0; // the mail-delivery count
};

// The achievements by index (bit of "achievments_awarded"); the platform
// counts them from 1.
constexpr int32_t kAchievementCount = 31;
extern const char* const kAchievementNames[kAchievementCount];
// The platform's id of achievement index i.
inline uint32_t AchievementPlatformId(int32_t index) { return static_cast<uint32_t>(index + 1); }

// An active quest; the saved name carries the phase ("name_2").
struct CActiveQuest
{
  std::string m_sName; // the base name
  int32_t m_iPhase = 1;
  std::shared_ptr<CImageD3D> m_spMarker; // resolved again after a load, not saved
  int32_t m_iMarkerId = 0; // "marker_id": a record handle
};

// A quest record found in a world map: the record and the area holding it.
struct CQuestRecordRef
{
  const CQuestRecord* m_pRecord = nullptr;
  const CObject_Map_Area* m_pArea = nullptr;
  explicit operator bool() const { return m_pRecord != nullptr; }
};

constexpr int32_t kQueuedRevealCount = 3;
constexpr uint32_t kQuestSoundSideCompleted = 1392539579u;
constexpr uint32_t kQuestSoundMainCompleted = 1564948468u;
constexpr const char kQuestFallbackMarker[] = "map/questmarkers/side_quest_";

// Whether an entry's text names the quest: the name itself or the name with
// a phase suffix ("_" and one digit), never a longer name.
bool QuestNameMatches(const std::string& entry, const std::string& name);

// The player's quests: active ones with their phase and map marker, the
// completed ones, the HUD's message and up to three quest places waiting to
// be uncovered on the world map. The map level of the operations is the
// world-map level whose areas hold the quest records (null when none).
class CQuestProgress
{
public:
  void EnableQuest(CLevel* mapLevel, const std::string& name, int32_t markerId, bool skipMessage);
  // Also the disabling of a quest.
  void CompleteQuest(CLevel* mapLevel, const std::string& name, bool skipMessage);
  // Removes the active and completed entries of the quest, every phase.
  void ClearQuest(const std::string& name);
  // The phase of the active quest; 0 when it is not active.
  int32_t GetActivePhase(const std::string& quest) const;
  bool IsCompleted(const std::string& quest) const;
  // The record of the name (or, failing that, of its base name): the one
  // whose handle is the marker id, else the last one not kept for its handle.
  static CQuestRecordRef FindQuestRecord(const CLevel* mapLevel, const std::string& name, int32_t markerId);
  // The record's own marker when it loads, else the next fallback marker.
  static std::shared_ptr<CImageD3D> GetMarkerImage(const CQuestRecord* record);
  // Every active quest's marker looked up again in the map.
  void RefreshMarkers(const CLevel* mapLevel);
  // World-map points of the queued quest places, in queue order.
  int32_t GetQueuedMarkerPositions(CVector2 (&out)[kQueuedRevealCount]) const;
  // Uncovers the queued places in the reveal grid and empties the queue.
  void FlushQueuedReveals();
  void ClearQueuedReveals();

  std::vector<CActiveQuest> m_lActive;
  std::vector<std::string> m_lCompleted;
  // The last quest message, for the HUD.
  CQuestNotification m_Notification;
  std::string m_asQueuedReveals[kQueuedRevealCount];
  int32_t m_iQueuedRevealCount = 0;
  int32_t m_iQueuedRevealFrame = 0; // tick of the first queued place, 0 when none

private:
  void QueueReveal(const std::string& name, int32_t tick);
};
CQuestProgress& GetQuestProgress();
// False when the world map holds a record of the quest's next phase.
bool IsLastQuestPhase(const CLevel* mapLevel, const std::string& name);
// A name ending in "_" and one digit is that quest in that phase; any other
// name is the quest in phase 1.
void SplitQuestPhase(const std::string& name, std::string& quest, int32_t& phase);
// The record's place on the world map: its point in the area's level moved
// by the area's position less its "local_center".
CVector2 GetQuestRecordMapPosition(const CQuestRecord& record, const CObject_Map_Area& area);

// The save state's record of the running game.
CProgressRecord& GetProgress();
// The most fruit the wallet holds (GetWalletCapacity of the item list).
int32_t GetFruitCapacity();
// The save state's progress save (CSaveState::SaveProgress).
void SaveProgress(CObject* checkpoint);
// The save state's achievement report (CSaveState::UpdateAchievement).
void UpdateAchievement(int32_t index, int32_t progress, int32_t goal);

// The program-wide generator: x = x * 48271 mod (2^31 - 1) on one state,
// the product taken in 64 bits; main thread only. Loot, timing and the
// randomizer draw from it.
inline uint32_t g_uMinstdState = 1;
inline uint32_t MinstdNext()
{
  g_uMinstdState = static_cast<uint32_t>(static_cast<uint64_t>(g_uMinstdState) * 48271u % 2147483647u);
  return g_uMinstdState;
}
