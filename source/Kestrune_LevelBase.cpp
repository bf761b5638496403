// The file side of a level: its JSON source and its binary cache.
#include "Kestrune_LevelBase.h"

#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Log.h"

CLevelBase::~CLevelBase() = default;

std::string CLevelBase::GetFolder() const
{
  ReportAssert(__FILE__, __LINE__);
  return std::string();
}

void CLevelBase::ClearObjects()
{
  m_lObjects.clear();
  m_iMinX = m_iMinY = m_iMaxX = m_iMaxY = 0;
  m_pLevelInfo = nullptr;
  m_iNextObjectId = 1;
}

// Replaced by the level files.
bool CLevelBase::Load()
{
  return false;
}

bool CLevelBase::SaveJson()
{
  return false;
}

std::string CLevelBase::GetCachePath() const
{
  return "processed/levels/" + m_sName + "/level.lvl";
}

// Replaced by the level files.
void CLevel::ReadSaveState(const rapidjson::Value&) {}
