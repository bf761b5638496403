// STAND-IN: see Kestrune_SaveState.h.
#include "Kestrune_SaveState.h"

#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/JsonNode.h"

std::map<std::string, std::string>& CSaveState::Levels()
{
  static std::map<std::string, std::string> s_Levels;
  return s_Levels;
}

void CSaveState::RestoreLevelState(CLevel& level)
{
  // A level without saved progress still reads it, as nothing: every object
  // starts from its fresh state, not from what it did before a reload.
  rapidjson::Document document;
  document.SetObject();
  auto it = Levels().find(level.m_sName);
  if (it != Levels().end() && !(JsonParseText(document, it->second.c_str(), it->second.size()) && document.IsObject()))
    document.SetObject();
  level.ReadSaveState(document);
}

void CSaveState::StoreLevelState(CLevel& level)
{
  m_lStoredLevels.push_back(level.m_sName);
  rapidjson::Document document;
  document.SetObject();
  CSerializer serializer;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    rapidjson::Value state(rapidjson::kObjectType);
    serializer.Clear();
    serializer.m_iMode = CSerializer::Mode_WriteJson;
    serializer.m_pTargetObject = object.get();
    serializer.m_pJsonValue = &state;
    serializer.m_pJsonAllocator = &document.GetAllocator();
    object->SerializeSaveState(serializer);
    if (state.MemberCount() == 0)
      continue;
    const std::string key = std::to_string(object->m_iId);
    document.AddMember(rapidjson::Value(key.c_str(), document.GetAllocator()), state, document.GetAllocator());
  }
  Levels()[level.m_sName] = JsonToString(document);
}

void CSaveState::Reset(const char* startLevel)
{
  Levels().clear();
  const int32_t mode = GetProgress().m_iGameMode;
  GetProgress() = CProgressRecord();
  GetProgress().m_iGameMode = mode;
  GetItemList() = CItemList();
  GetItemList().Refresh();
  GetQuestProgress() = CQuestProgress();
  m_sLevel = startLevel ? startLevel : "";
  m_iPlayTimeBase = 0;
  m_iPlayTimeStart = 0;
  m_iDrainCount = 0;
  ClearTrail();
  ClearNotices();
  ++m_iResets;
}

void CSaveState::Restore(bool)
{
  ++m_iRestores;
  if (!m_sLevel.empty())
    GetLevelHandler().LoadLevel(m_sLevel.c_str(), false, false);
}
