#pragma once
// The progress record of the save state: where play resumes, the wallet,
// the loot counters, the statistics, the quests, the game mode with the
// randomizer's settings, the completion and the awarded achievements; the
// achievement table and the program-wide MINSTD generator.

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune_Config.h"
#include "Kestrune_QuestNotification.h"

class CObject;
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
  int32_t m_iGameMode = kGameModeDefault; // "gamemode"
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
  std::string m_sName;
  int32_t m_iPhase = 1;
  int32_t m_iMarkerId = 0; // "marker_id"
};
// The quest lists of the record ("quests_active", "quests_completed"). The
// quests' markers and map reveals are the quest record's.
class CQuestProgress
{
public:
  // The phase of an active quest, 0 when it is not active.
  int32_t GetActivePhase(const std::string& quest) const;
  bool IsCompleted(const std::string& quest) const;
  // The quest operations of the world map's areas and the quest
  // destinations; the map level is the world-map level whose areas hold
  // the quest records (null when the level has none).
  void EnableQuest(CLevel* mapLevel, const std::string& name, int32_t markerId, bool skipMessage);
  void CompleteQuest(CLevel* mapLevel, const std::string& name, bool skipMessage);
  void ClearQuest(const std::string& name);

  std::vector<CActiveQuest> m_lActive;
  std::vector<std::string> m_lCompleted;
  // The last quest message, for the HUD.
  CQuestNotification m_Notification;
};
CQuestProgress& GetQuestProgress();
// False when the world map holds a record of the quest's next phase.
bool IsLastQuestPhase(const CLevel* mapLevel, const std::string& name);
// A name ending in "_" and one digit is that quest in that phase; any other
// name is the quest in phase 1.
void SplitQuestPhase(const std::string& name, std::string& quest, int32_t& phase);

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
