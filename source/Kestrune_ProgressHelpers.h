#pragma once
// STAND-IN for the save state's progress record and its progress saves
// (the progress and saves subsystem replaces it): the keys the ball and its
// spawner read and write, the recorded respawn point and the achievement
// report. Nothing is written to a slot and nothing is restored yet.

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune_Config.h"

class CObject;

// Ability bits of the save state's ability word.
constexpr uint32_t kAbilitySlugVacuum = 1u << 2; // "slug_vaccum"
constexpr uint32_t kAbilitySlugUpgrade = 1u << 3; // "slug_upgrade"

// Achievement 29 "skin_all".
constexpr int32_t kAchievementSkinAll = 29;

struct CProgressRecord
{
  int32_t m_iFruit = 0;              // "fruit"
  int32_t m_iFruitCapacityLevel = 0; // the wallet upgrades owned
  int32_t m_iBallSkin = 0;           // "ball_skin"
  uint32_t m_uBallSkinsUsedMask = 0; // "ball_skins_used_mask"
  uint32_t m_uAchievementsAwarded = 0; // "achievments_awarded"
  int32_t m_iBallLapsRolled = 0;     // "ball_laps_rolled"
  int32_t m_iRainbowRollovers = 0;   // "rainbow_rollovers": flipper strikes that lit the trail
  int32_t m_iGrappleLapsSwung = 0;   // "grapple_laps_swung": laps swung on grab points
  float m_fDistanceTraveled = 0.0f;  // "distance_traveled"
  uint32_t m_uAbilities = 0;
  uint8_t m_uMailFlag = 0;     // mailboxes react and show on the map
  uint32_t m_uBeelineMask = 0; // "jungle" 1, "springs" 2, "caves" 4, "peak" 8
  int32_t m_iGameMode = kGameModeDefault; // the application's game mode
  // The respawn point of the last progress save at a spawner or checkpoint.
  std::string m_sLevel; // "level"
  int32_t m_iSpawner = -1; // "spawner"
  int32_t m_iSaves = 0;    // progress saves asked for
  // What the scripts read and change; the drain count is the save state's.
  int32_t m_iFruitCollected = 0; // the fruit collected in all
  bool m_bFruitFlag = false;     // set by every gain or spending, read by the HUD
  int32_t m_iMailDeliveries = 0; // the mail-delivery count
  int32_t m_iCannonShots = 0;    // "cannon_shots" in "_global"
  int32_t m_iSlugsExploded = 0;  // "slugs_exploded" in "_global"
};

// The achievements by index (bit of "achievments_awarded"); the platform
// counts them from 1.
constexpr int32_t kAchievementCount = 31;
extern const char* const kAchievementNames[kAchievementCount];

// STAND-IN for the quest record: no quest system yet, so its lists stay
// empty unless a caller fills them.
struct CActiveQuest
{
  std::string m_sName;
  int32_t m_iPhase = 1;
};
class CQuestProgress
{
public:
  // The phase of an active quest, 0 when it is not active.
  int32_t GetActivePhase(const std::string& quest) const;
  bool IsCompleted(const std::string& quest) const;

  std::vector<CActiveQuest> m_lActive;
  std::vector<std::string> m_lCompleted;
};
CQuestProgress& GetQuestProgress();
// A name ending in "_" and one digit is that quest in that phase; any other
// name is the quest in phase 1.
void SplitQuestPhase(const std::string& name, std::string& quest, int32_t& phase);

// The save state's record of the running game.
CProgressRecord& GetProgress();
// The most fruit the wallet holds: 50 x (capacity level + 2).
inline int32_t GetFruitCapacity() { return 50 * (GetProgress().m_iFruitCapacityLevel + 2); }
// Records the checkpoint's level and id as the respawn point (the current
// level and -1 without one) and counts the save.
void SaveProgress(CObject* checkpoint);
// Reports the progress toward an achievement to the platform and marks it
// awarded when the goal is reached; only in the default game mode.
void UpdateAchievement(int32_t index, const char* name, int32_t progress, int32_t goal);
