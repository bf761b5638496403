// STAND-IN: see Kestrune_ProgressHelpers.h.
#include "Kestrune_ProgressHelpers.h"

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/System.h"

CProgressRecord& GetProgress()
{
  static CProgressRecord s_Record;
  return s_Record;
}

void SaveProgress(CObject* checkpoint)
{
  CProgressRecord& progress = GetProgress();
  const CLevel* level = checkpoint ? checkpoint->m_pLevel : g_GameServices.m_pCurrentLevel;
  progress.m_sLevel = level ? level->m_sName : std::string();
  progress.m_iSpawner = checkpoint ? checkpoint->m_iId : -1;
  ++progress.m_iSaves;
}

void UpdateAchievement(int32_t index, const char* name, int32_t progress, int32_t goal)
{
  CProgressRecord& record = GetProgress();
  if (record.m_iGameMode != kGameModeDefault)
    return;
  if (g_pSystem)
    g_pSystem->SetAchievementProgress(index + 1, name, progress, goal); // the platform counts from 1
  if (progress >= goal && index >= 0 && index < 32)
    record.m_uAchievementsAwarded |= 1u << index;
}
