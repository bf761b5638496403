// Resaves every level folder of a data tree the way the editor's resave job
// does: each level is loaded through the level handler with the editor on
// and written back by CLevel::Save. That keeps the sample levels in the
// editor's own form, so an unedited save changes no byte and an edit reads
// as a small diff. Run it again after a hand edit of a level.json:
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

// Loads the level on its own, with fresh resources, and writes it back.
// Loading a level with the editor on also moves its area on the world map
// to the level's bounds; the map is not saved with it: the sample map's
// areas stay as their file places them.
bool ResaveLevel(const std::string& name)
{
  auto resources = std::make_unique<CKestrune_ResourceHandler>();
  g_GameServices.m_pResourceHandler = resources.get();
  std::shared_ptr<CJsonDoc> lootTables;
  bool saved = false;
  if (!LoadLootTables(*resources, lootTables))
    fprintf(stderr, "%s: no loot tables in data/text/loottables.json\n", kTool);
  else
  {
    GetLevelHandler().LoadLevel(name.c_str(), true, false);
    const std::shared_ptr<CLevel> level = GetGameState().m_spCurrentLevel;
    if (!level || level->m_sName != name || level->GetLoadState() != kResourceLoaded)
      fprintf(stderr, "%s: %s did not load%s%s\n", kTool, name.c_str(), level ? ": " : "",
              level ? level->m_sLoadError.c_str() : "");
    else if (const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo); info && info->IsMapLevel())
    {
      // The editor's load has moved the map's areas to its levels' bounds:
      // the sample map keeps them where its file puts them.
      printf("%s: %s is a world map, left as it is\n", kTool, name.c_str());
      saved = true;
    }
    else if (!level->Save(false))
      fprintf(stderr, "%s: %s was not saved\n", kTool, name.c_str());
    else
      saved = true;
  }
  // The levels let go of their resources before the handler goes.
  GetLevelHandler() = CLevelHandler();
  GetGameState().ReleaseReferences();
  GetLootTables().clear();
  lootTables.reset();
  g_GameServices.m_pResourceHandler = nullptr;
  return saved;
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
  for (const std::string& name : folders)
  {
    // A folder of art without a level.json (a level shown by its map
    // pictures only) has nothing to resave.
    if (name.empty() || name[0] == '.' || !FileOpensForReading(("data/levels/" + name + "/level.json").c_str()))
      continue;
    // The animation tool writes the garland's ragdoll level in its own layout
    // and rewrites it whenever it differs.
    if (name == "ragdoll_garland")
    {
      printf("%s: %s is written by make_anime, left as it is\n", kTool, name.c_str());
      continue;
    }
    if (!ResaveLevel(name))
    {
      ++failures;
      continue;
    }
    printf("%s: %s\n", kTool, name.c_str());
  }

  return failures == 0 ? 0 : 1;
}
