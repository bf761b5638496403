// The run command's data step, tools/make_data.sh, on a copy of the sample
// tree: the first run makes everything, a second does nothing, and a tool
// runs again exactly when a level it reads, its own binary or a file it
// wrote changed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "SampleWorldHarness.h"
#include "Kestrune_Config.h"
#include "Vantro/Platform/SoundBank.h"

namespace
{
namespace fs = std::filesystem;

// The script's output and exit code.
struct CScriptRun
{
  std::string m_sOutput;
  int m_iCode = -1;
};

CScriptRun RunDataScript(const fs::path& root, const fs::path& tools)
{
  const std::string command = "'" + std::string(VANTRO_SOURCE_DIR) + "/tools/make_data.sh' '" + root.string() + "' '" +
                              tools.string() + "' 2>&1";
  CScriptRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return run;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe))
    run.m_sOutput += buffer;
  const int status = pclose(pipe);
  run.m_iCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The tools the run named, in order.
std::vector<std::string> ToolsRan(const std::string& output)
{
  std::vector<std::string> names;
  const size_t line = output.rfind("make_data: ran ");
  if (line == std::string::npos)
    return {"(no summary line)"};
  const size_t colon = output.find(": ", line + 15);
  const size_t end = output.find('\n', line);
  if (colon == std::string::npos || colon > end)
    return names;
  size_t at = colon + 2;
  while (at < end)
  {
    size_t space = output.find(' ', at);
    if (space == std::string::npos || space > end)
      space = end;
    names.push_back(output.substr(at, space - at));
    at = space + 1;
  }
  return names;
}

// Now: later than the stamps of the runs so far, each taken as its tool
// started.
fs::file_time_type Now() { return fs::file_time_type::clock::now(); }
} // namespace

TEST(SampleDataTools, EachToolRunsOnceAndAgainOnlyWhenWhatItReadsOrWroteChanged)
{
  CTestWorkingDir dir;
  const fs::path root = dir.Path("tree");
  fs::create_directories(root / "data");
  fs::copy(fs::path(VANTRO_SOURCE_DIR) / "data" / "levels", root / "data" / "levels", fs::copy_options::recursive);
  // The sample effect level, whose definition make_effects saves from it.
  fs::create_directories(root / "data" / "fx" / "spark_fountain");
  fs::copy_file(fs::path(VANTRO_SOURCE_DIR) / "data" / "fx" / "spark_fountain" / "level.json",
                root / "data" / "fx" / "spark_fountain" / "level.json");
  // The tools as links to the built ones, so that one can be replaced.
  const fs::path built = std::string(VANTRO_TOOLS_DIR);
  const fs::path tools = dir.Path("tools");
  fs::create_directories(tools);
  const char* const kAll[] = {"make_sounds",     "make_fonts",           "make_ball_images", "make_edit_icons",
                              "make_level_art",  "make_flipper_art",     "make_button_art",  "make_flat_flipper_art",
                              "make_lock_art",   "make_gate_art",        "make_destructible_art",
                              "make_specials_art", "make_tunnel_art",    "make_sign_art",    "make_grab_art",
                              "make_guide_art",  "make_art_items",       "make_table_art",   "make_start_art",
                              "make_render_art",
                              "make_grading",    "make_anime",           "make_map_art",     "make_map_marker_art",
                              "make_teaser",
                              "make_effects",
                              "make_ambient_art",
                              "make_pond_art",
                              "make_hud_art",
                              "make_ui_art",
                              "make_menu_art",
                              "make_item_art",
                              "make_inventory_art",
                              "make_edit_art"};
  for (const char* name : kAll)
  {
    ASSERT_TRUE(fs::exists(built / name)) << name << " is not built beside the tests";
    fs::create_symlink(built / name, tools / name);
  }

  CScriptRun run = RunDataScript(root, tools);
  ASSERT_EQ(run.m_iCode, 0) << run.m_sOutput;
  EXPECT_EQ(ToolsRan(run.m_sOutput), std::vector<std::string>(std::begin(kAll), std::end(kAll)));
  EXPECT_TRUE(fs::exists(root / "data" / "fx" / "balltrail.png"));
  EXPECT_TRUE(fs::exists(root / "data" / "objects" / "switches" / "switch_base.png"));

  struct Row
  {
    const char* m_pChange;
    std::function<void()> m_fnChange;
    std::vector<std::string> m_lRan;
  };
  const fs::path table = root / "data" / "levels" / "bumbleglen_table" / "level.json";
  const fs::path trail = root / "data" / "fx" / "balltrail.png";
  const Row rows[] = {
    {"nothing", [] {}, {}},
    {"the table's level edited", [&] { fs::last_write_time(table, Now()); },
     {"make_art_items", "make_table_art", "make_map_art"}},
    {"a picture removed", [&] { fs::remove(trail); }, {"make_ball_images"}},
    {"the sample effect level edited",
     [&] { fs::last_write_time(root / "data" / "fx" / "spark_fountain" / "level.json", Now()); }, {"make_effects"}},
    {"a tool rebuilt",
     [&] {
       fs::remove(tools / "make_grading");
       fs::copy_file(built / "make_grading", tools / "make_grading");
       fs::last_write_time(tools / "make_grading", Now());
     },
     {"make_grading"}},
    {"nothing after all that", [] {}, {}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pChange);
    row.m_fnChange();
    run = RunDataScript(root, tools);
    ASSERT_EQ(run.m_iCode, 0) << run.m_sOutput;
    EXPECT_EQ(ToolsRan(run.m_sOutput), row.m_lRan) << run.m_sOutput;
  }
  EXPECT_TRUE(fs::exists(trail)) << "the removed picture is made again";
}

// Every sound event id the game posts by a constant of its own (the
// "k...Sound..." and "k...Event..." ids in source/) is an event of one of
// the banks the game loads, as make_sounds writes them: an id in no bank
// is a sound the player never hears, logged as "is in no loaded bank".
TEST(SampleSoundBanks, EveryEventTheGamePostsIsInABankTheGameLoads)
{
  CTestWorkingDir dir;
  ASSERT_EQ(SampleHarness::RunTool(dir, "make_sounds"), "");
  std::set<uint32_t> events;
  for (const char* bank : {"init", "main", "backgrounds", "music", "physics", "cutscenes", "voice", "day1patch"})
  {
    const std::string bytes = CTestWorkingDir::Get(dir.Path(std::string("data/sounds/windows/") + bank + ".bnk"));
    CSoundBankData data;
    std::string error;
    ASSERT_TRUE(ReadSoundBank(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data, error))
      << bank << ": " << error;
    for (const CSoundBankEvent& event : data.m_lEvents)
      events.insert(event.m_uId);
  }
  // Parameters, states, switch groups, rooms and the "no id" markers are ids
  // of other kinds that share the names.
  const std::regex constant(R"(constexpr uint32_t (k\w*(?:Sound|Event)\w*) = (0x[0-9A-Fa-f]+|[0-9]+)u?;)");
  const std::regex otherKind("Parameter|State|Group|Aux|PlayingId|NoSound|Category");
  int checked = 0;
  std::string missing;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(VANTRO_SOURCE_DIR) / "source"))
  {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h")
      continue;
    const std::string text = CTestWorkingDir::Get(entry.path().string());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), constant); it != std::sregex_iterator(); ++it)
    {
      const std::string name = (*it)[1];
      if (std::regex_search(name, otherKind))
        continue;
      const uint32_t id = static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 0));
      ++checked;
      if (!events.count(id))
        missing += entry.path().filename().string() + ": " + name + " (" + std::to_string(id) + ")\n";
    }
  }
  EXPECT_GT(checked, 100) << "the game's event constants were not found";
  EXPECT_EQ(missing, "");
}
