#pragma once
// STAND-IN for the save state's progress record and its progress saves
// (the progress and saves subsystem replaces it): the keys the ball and its
// spawner read and write, the recorded respawn point and the achievement
// report. Nothing is written to a slot and nothing is restored yet.

#include <cstdint>
#include <string>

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
};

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
