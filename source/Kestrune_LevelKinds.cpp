// Game levels and effect levels: their folders, the effect level's save and
// the check that a game level exists.
#include "Kestrune_LevelKinds.h"

#include "FxSystem.h"
#include "Kestrune.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/JsonNode.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr const char kLevelsFolder[] = "data/levels/";
constexpr const char kFxFolder[] = "data/fx/";
} // namespace

std::string CLevel_Kestrune::GetFolder() const { return kLevelsFolder + m_sName + "/"; }

std::string CLevel_Fx::GetFolder() const { return kFxFolder + m_sName + "/"; }

std::string GetFxDefinitionPath(const std::string& name) { return kFxFolder + name + "/fx.json"; }

bool CLevel_Fx::HasUsableFxName() const
{
  const char* reason = nullptr;
  if (IsFxNameUsable(m_sName.c_str(), &reason))
    return true;
  CKestrune::ShowError("Effect name refused: '%s' (%s)", m_sName.c_str(), reason ? reason : "");
  return false;
}

bool CLevel_Fx::Load()
{
  if (!HasUsableFxName())
  {
    m_sLoadError = "'" + m_sName + "' cannot name an effect's files";
    m_iActivityState = kLevelLoadFailed;
    return false;
  }
  return CLevel::Load();
}

bool CLevel_Fx::Save(bool)
{
  if (!HasUsableFxName())
    return false;
  if (!CLevel::Save(false))
    return false;
  return SaveFxDefinition();
}

void CLevel_Fx::BuildFxDefinition(rapidjson::Document& document)
{
  document.SetArray();
  JsonAllocator& allocator = document.GetAllocator();
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    rapidjson::Value entry;
    object->WriteFxDefinition(entry, allocator);
    if (!entry.IsNull())
      document.PushBack(entry, allocator);
  }
}

bool CLevel_Fx::SaveFxDefinition()
{
  if (!HasUsableFxName())
    return false;
  rapidjson::Document document;
  BuildFxDefinition(document);
  // The processed effect carries its source's time in whole seconds: a
  // source written again within that second would still find it current.
  CFxSystem fx;
  fx.m_sName = m_sName;
  const std::string cache = fx.GetCachePath();
  FileRemove(cache.c_str());
  FileRemove((cache + ".fp").c_str());
  const std::string path = GetFxDefinitionPath(m_sName);
  // Empty when a value cannot be written as JSON (NaN, infinity).
  const std::string text = JsonToString(document);
  if (text.empty() || !FileWriteAll(path.c_str(), text.data(), static_cast<int>(text.size())))
  {
    CKestrune::ShowError("Effect '%s' not saved: could not write %s", m_sName.c_str(), path.c_str());
    return false;
  }
  return true;
}

bool LevelExists(const char* name)
{
  const std::string path = kLevelsFolder + std::string(name ? name : "") + "/level.json";
  // A name the file rules refuse (a ".." segment, too long) names no level.
  if (!FileCheckProgramPath("LevelExists", path.c_str()))
    return false;
  return FileOpensForReading(path.c_str());
}

std::string CLevel_Fx::GetCachePath() const { return "processed/fx/" + m_sName + "/level.lvl"; }
