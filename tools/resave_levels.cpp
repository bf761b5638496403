// Resaves every level folder of a data tree the way the editor's resave job
// does: each level is loaded through the level handler with the editor on
// and written back by CLevel::Save. That keeps the sample levels in the
// editor's own form, so an unedited save changes no byte and an edit reads
// as a small diff. A world map is saved after its levels, with its areas
// as the editor derives them from those levels, so that opening a level in
// the editor leaves the map unmodified. Run it again after a hand edit of a
// level.json:
//   resave_levels [root]      (root defaults to the working folder)
// tools/resave_levels.sh makes the data and runs it headless.
// The renderer comes up headless, since the levels' art loads with them;
// only the JSON is written: thumbnails are no part of the sample tree.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr const char* kTool = "resave_levels";

// The loot tables, read as the game's start-up reads them: a level names
// its loot by table, and a name that no table has is not kept.
bool LoadLootTables(CKestrune_ResourceHandler& resources, std::shared_ptr<CJsonDoc>& document)
{
  document = std::make_shared<CJsonDoc>();
  resources.RegisterResource(document.get(), kKindJson, "text/loottables", 0, true);
  std::vector<CLootTable>& tables = GetLootTables();
  tables.clear();
  if (document->GetLoadState() == kResourceLoaded)
    ReadLootTables(document->m_Document, tables);
  return !tables.empty();
}

enum class EResave
{
  Saved,
  Failed,
  WorldMap, // left for the pass after its levels
};

// Loads the level on its own, with fresh resources, and writes it back.
// Loading a level with the editor on also refreshes its area on the world
// map from the level; the map is not saved with it. A world map is written
// only when saveMaps is set: entering it with the editor on refreshes each
// area from its level's file, and those records are what the file keeps.
EResave ResaveLevel(const std::string& name, bool saveMaps)
{
  auto resources = std::make_unique<CKestrune_ResourceHandler>();
  g_GameServices.m_pResourceHandler = resources.get();
  std::shared_ptr<CJsonDoc> lootTables;
  EResave result = EResave::Failed;
  if (!LoadLootTables(*resources, lootTables))
    fprintf(stderr, "%s: no loot tables in data/text/loottables.json\n", kTool);
  else
  {
    GetLevelHandler().LoadLevel(name.c_str(), true, false);
    const std::shared_ptr<CLevel> level = GetGameState().m_spCurrentLevel;
    const CObject_LevelInfo* info = level ? AsLevelInfo(level->m_pLevelInfo) : nullptr;
    if (!level || level->m_sName != name || level->GetLoadState() != kResourceLoaded)
      fprintf(stderr, "%s: %s did not load%s%s\n", kTool, name.c_str(), level ? ": " : "",
              level ? level->m_sLoadError.c_str() : "");
    else if (info && info->IsMapLevel() && !saveMaps)
      result = EResave::WorldMap;
    else if (!level->Save(false))
      fprintf(stderr, "%s: %s was not saved\n", kTool, name.c_str());
    else
      result = EResave::Saved;
    // What the load changed in other levels (a map whose records lag behind
    // this level, a level a map pointed at itself) is the designer's to
    // look at: this job saves only the level it loaded.
    std::vector<std::shared_ptr<CLevel>> loaded;
    resources->GetLoadedLevels(loaded);
    for (const std::shared_ptr<CLevel>& other : loaded)
      if (other != level && HasUnsavedEdits(*other))
        printf("%s: loading %s modified %s, left unsaved\n", kTool, name.c_str(), other->m_sName.c_str());
  }
  // The levels let go of their resources before the handler goes.
  GetLevelHandler() = CLevelHandler();
  GetGameState().ReleaseReferences();
  GetLootTables().clear();
  lootTables.reset();
  g_GameServices.m_pResourceHandler = nullptr;
  return result;
}
} // namespace

int main(int argc, char** argv)
{
  const std::filesystem::path root = argc > 1 ? argv[1] : ".";
  std::error_code error;
  std::filesystem::current_path(root, error);
  if (error)
  {
    fprintf(stderr, "%s: cannot enter %s: %s\n", kTool, root.string().c_str(), error.message().c_str());
    return 1;
  }

  if (!EnsureTestRenderer())
  {
    fprintf(stderr, "%s: no GL device for the levels' art\n", kTool);
    return 1;
  }
  // The tree holds sources: what lacks a processed copy is made from them.
  g_Renderer.m_bSourceDataMode = true;
  g_GameServices.m_bDataSources = true;
  SetFingerprintChecks(true);
  g_GameServices.m_bEditorEnabled = true;
  InitObjectDefs(true);
  std::vector<std::string> folders;
  if (!FileListDirectories("data/levels/", folders) || folders.empty())
  {
    fprintf(stderr, "%s: no level folders under %s/data/levels\n", kTool, root.string().c_str());
    return 1;
  }

  int failures = 0;
  std::vector<std::string> maps;
  for (const std::string& name : folders)
  {
    // A folder of art without a level.json (a level shown by its map
    // pictures only) has nothing to resave.
    if (name.empty() || name[0] == '.' || !FileOpensForReading(("data/levels/" + name + "/level.json").c_str()))
      continue;
    const EResave result = ResaveLevel(name, false);
    if (result == EResave::WorldMap)
      maps.push_back(name);
    else if (result == EResave::Failed)
      ++failures;
    else
      printf("%s: %s\n", kTool, name.c_str());
  }
  // The maps take their areas from the levels as just written.
  for (const std::string& name : maps)
  {
    if (ResaveLevel(name, true) != EResave::Saved)
      ++failures;
    else
      printf("%s: %s (world map)\n", kTool, name.c_str());
  }

  return failures == 0 ? 0 : 1;
}
