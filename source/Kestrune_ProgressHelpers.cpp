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

const char* const kAchievementNames[kAchievementCount] = {
  "partyhorn_1", "kickback",    "slug",       "postoffice", "spina",       "divefish", "temple",    "screetch",
  "sootling",    "spider",      "end_1",      "heart",      "fosfor",      "beeline",  "beeline_all", "inventor",
  "partyhorn_2", "partyhorn_3", "skin",       "postmaster", "scarabs",     "dipperloaf", "wickerlings", "end_2",
  "willo",       "rinri",       "thorns",     "chests",     "wallet",      "skin_all", "abilities_all"};

int32_t CQuestProgress::GetActivePhase(const std::string& quest) const
{
  for (const CActiveQuest& active : m_lActive)
  {
    if (active.m_sName == quest)
      return active.m_iPhase;
  }
  return 0;
}

bool CQuestProgress::IsCompleted(const std::string& quest) const
{
  for (const std::string& done : m_lCompleted)
  {
    if (done == quest)
      return true;
  }
  return false;
}

CQuestProgress& GetQuestProgress()
{
  static CQuestProgress s_Quests;
  return s_Quests;
}

void SplitQuestPhase(const std::string& name, std::string& quest, int32_t& phase)
{
  const size_t n = name.size();
  if (n >= 2 && name[n - 2] == '_' && name[n - 1] >= '0' && name[n - 1] <= '9')
  {
    quest = name.substr(0, n - 2);
    phase = name[n - 1] - '0';
    return;
  }
  quest = name;
  phase = 1;
}
