// Game levels and effect levels: their folders, the effect level's save and
// the check that a game level exists.
#include "Kestrune_LevelKinds.h"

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

bool CLevel_Fx::Save(bool)
{
  if (!CLevel::Save(false))
    return false;
  rapidjson::Document document;
  document.SetArray();
  JsonAllocator& allocator = document.GetAllocator();
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    rapidjson::Value entry;
    object->WriteFxDefinition(entry, allocator);
    if (!entry.IsNull())
      document.PushBack(entry, allocator);
  }
  // Empty when a value cannot be written as JSON (NaN, infinity).
  const std::string text = JsonToString(document);
  if (text.empty())
    return false;
  return FileWriteAll(GetFxDefinitionPath(m_sName).c_str(), text.data(), static_cast<int>(text.size()));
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
