// STAND-IN: see Kestrune_SaveState.h.
#include "Kestrune_SaveState.h"

#include "Kestrune_Level.h"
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

void CSaveState::StoreLevelState(CLevel& level) { m_lStoredLevels.push_back(level.m_sName); }
