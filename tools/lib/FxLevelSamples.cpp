// The sample effect levels' definitions, saved by the effect level itself.
#include "tools/lib/FxLevelSamples.h"

#include <cstdio>
#include <string>
#include <system_error>

#include <rapidjson/document.h>

#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"
#include "Vantro/_Win32/File_Posix.h"

const char* const kSampleFxLevels[] = {"spark_fountain", nullptr};

namespace
{
namespace fs = std::filesystem;

// Program paths resolve against the working folder: the root, while saving.
class CWorkingFolder
{
public:
  explicit CWorkingFolder(const fs::path& folder) : m_Previous(fs::current_path()) { fs::current_path(folder, m_Error); }
  ~CWorkingFolder()
  {
    std::error_code ignored;
    fs::current_path(m_Previous, ignored);
  }
  bool Failed() const { return static_cast<bool>(m_Error); }

private:
  fs::path m_Previous;
  std::error_code m_Error;
};

bool SaveOne(const char* tool, const char* name)
{
  CLevel_Fx level;
  level.m_sName = name;
  // The source itself, never a processed copy of it.
  const std::string path = level.GetJsonPath();
  // A tree made without the effect levels' sources has none to save.
  if (!FileOpensForReading(path.c_str()))
    return true;
  std::string text;
  rapidjson::Document document;
  if (!FileReadText(path.c_str(), text) || !JsonParseText(document, text.data(), text.size()) ||
      !document.IsObject() || !document.HasMember("objects") || !level.CreateObjects(document["objects"]))
  {
    fprintf(stderr, "%s: cannot read the effect level %s\n", tool, path.c_str());
    return false;
  }
  if (!level.SaveFxDefinition())
  {
    fprintf(stderr, "%s: cannot save the effect definition of %s\n", tool, name);
    return false;
  }
  return true;
}
} // namespace

bool SaveSampleFxLevels(const char* tool, const fs::path& root)
{
  CWorkingFolder folder(root);
  if (folder.Failed())
  {
    fprintf(stderr, "%s: cannot work in %s\n", tool, root.c_str());
    return false;
  }
  InitObjectDefs(false);
  for (const char* const* name = kSampleFxLevels; *name; ++name)
  {
    if (!SaveOne(tool, *name))
      return false;
  }
  return true;
}
