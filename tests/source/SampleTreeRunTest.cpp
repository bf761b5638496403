// The program run on copies of the sample tree: a cache build that reaches
// every level of it, and the program meeting a level file cut short (the
// start screen, or the pinball table beside it).
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "../Vantro/TestLog.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"
#include "TestMonitor.h"
#include "UI/Kestrune_UI.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Image.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
namespace fs = std::filesystem;

// What the runs draw: the software driver's drawing is most of their time.
constexpr CIntPoint kRunRenderSize{320, 180};

std::string ToolsFolder() { return std::string(VANTRO_TOOLS_DIR); }

// The sample data tree copied into the working folder as a fresh checkout
// has it (its level files, shaders and texts; nothing the tools made),
// then made ready to start by the tools: the editor's icons, which tell
// the program it found its data, the fonts, and any more asked for.
std::string MakeFreshTree(const CTestWorkingDir& dir, const std::vector<std::string>& moreTools = {})
{
  std::vector<std::string> tools = {"make_edit_icons", "make_fonts"};
  tools.insert(tools.end(), moreTools.begin(), moreTools.end());
  return SampleHarness::MakeFreshTree(dir, tools);
}

// The level's file cut off half way, as a write killed part way leaves it.
void CutShort(const std::string& level)
{
  const std::string path = "data/levels/" + level + "/level.json";
  const std::string text = CTestWorkingDir::Get(path);
  ASSERT_GT(text.size(), 100u) << path;
  CTestWorkingDir::Put(path, text.substr(0, text.size() / 2));
}

// The levels of the tree: its folders under data/levels that hold a level file.
std::vector<std::string> TreeLevels()
{
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator("data/levels"))
  {
    if (entry.is_directory() && fs::exists(entry.path() / "level.json"))
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The level names of the log's progress lines ("name (n%)"), in order.
std::vector<std::string> ProgressLevels(const std::string& log)
{
  std::vector<std::string> names;
  static const std::regex kLine(R"((?:^|\n)([A-Za-z0-9_]+) \(([0-9]+)%\)(?=\n))");
  for (std::sregex_iterator it(log.begin(), log.end(), kLine), end; it != end; ++it)
    names.push_back((*it)[1].str());
  return names;
}

size_t CountFiles(const std::string& folder, const std::string& extension)
{
  size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    count += it->is_regular_file() && it->path().extension() == extension;
  return count;
}

// The whole program's loop on the offscreen driver; after each pass's
// update the test looks at the game. The runs check the world and the log,
// not pictures: a small window, and message boxes as the engine has them.
struct CRunSystem : SampleHarness::CHarnessSystem
{
  CRunSystem() : SampleHarness::CHarnessSystem(kRunRenderSize, false) {}
};

using CRun = SampleHarness::CProgramRun;

// Runs the program on the tree of the working folder, in batch mode (an
// exit error is logged, not shown in a box), and ends it as its entry point does.
CRun RunProgram(CRunSystem* system)
{
  SampleHarness::CRunOptions options;
  options.m_bBatch = true;
  return SampleHarness::RunWholeProgram(system, options);
}

// A render size the player chose: no graphics detection runs.
void PutSettings(const std::string& more = "") { SampleHarness::PutSettings(kRunRenderSize, more); }

using SampleHarness::Key;
} // namespace

// A cache build on a fresh copy of the sample tree loads the levels that
// the build names (the landing, its world map and the map's levels, the
// start screen) and with them every other level of the tree: each gets its
// processed cache, and the build ends with exit code 0 and no report.
TEST(SampleCacheBuild, AFreshCopyOfTheSampleTreeBuildsTheCacheOfEveryLevel)
{
  const std::string program = ToolsFolder() + "/kestrune";
  if (!fs::exists(program))
    GTEST_SKIP() << "the program is not built beside the tests";
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv video("SDL_VIDEODRIVER", "offscreen");
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  CTestEnv display("DISPLAY", nullptr);
  ASSERT_EQ(MakeFreshTree(dir), "");
  const std::vector<std::string> levels = TreeLevels();
  for (const char* named : {"intro_landing", "_main_map", "_start_screen"})
    ASSERT_NE(std::find(levels.begin(), levels.end(), named), levels.end()) << named;
  EXPECT_EQ(Sys_SpawnProcess({program, "-windowed", "-build_cache"}, true, true), 0);
  const std::string log = CTestWorkingDir::Get("log.txt");
  for (const std::string& level : levels)
    EXPECT_TRUE(CTestWorkingDir::Exists("processed/levels/" + level + "/level.lvl")) << level << "\n" << log;
  EXPECT_EQ(CountOccurrences(log, "No map available"), 0) << log;
  EXPECT_EQ(CountOccurrences(log, "did not load"), 0) << log;
  EXPECT_EQ(CountOccurrences(log, "ExitError"), 0) << log;
  // Each round reports the map's levels as it goes, then its finish.
  const std::vector<std::string> reported = ProgressLevels(log);
  EXPECT_FALSE(reported.empty()) << log;
  for (const std::string& level : reported)
    EXPECT_NE(std::find(levels.begin(), levels.end(), level), levels.end()) << level;
  EXPECT_EQ(CountOccurrences(log, "Finishing up (100%)"), 2) << log;
  EXPECT_GT(CountFiles("processed", ".fp"), 0) << "the caches carry their fingerprints";

  // The game then starts from the built tree without processing a level again.
  PutSettings();
  CRunSystem* system = new CRunSystem();
  int passes = 0;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes >= 300)
      game.m_iQuit = 1;
  };
  const CRun started = RunProgram(system);
  ASSERT_TRUE(started.m_bRan) << started.m_sLog;
  EXPECT_NE(started.m_sLog.find("'_start_screen' loaded"), std::string::npos) << started.m_sLog;
  EXPECT_EQ(SampleHarness::LinesWith(started.m_sLog, {"processed: processed/levels/"}), "");

  // The minimal build sets up and ends without a job.
  fs::remove("log.txt");
  EXPECT_EQ(Sys_SpawnProcess({program, "-windowed", "-build_cache_minimal"}, true, true), 0);
  const std::string minimal = CTestWorkingDir::Get("log.txt");
  EXPECT_TRUE(ProgressLevels(minimal).empty()) << minimal;
  EXPECT_EQ(CountOccurrences(minimal, "Finishing up"), 0) << minimal;
  EXPECT_EQ(CountOccurrences(minimal, "ExitError"), 0) << minimal;
}

// The start screen's file cut short: the program does not sit on a black
// window; it ends with exit code 1, and the error it shows names the file
// and the line where the text breaks off.
TEST(SampleBrokenLevel, AStartScreenCutShortEndsTheProgramWithTheReportAndExitCode1)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeFreshTree(dir), "");
  ASSERT_NO_FATAL_FAILURE(CutShort("_start_screen"));
  PutSettings();
  CRunSystem* system = new CRunSystem();
  int passes = 0;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes > 600)
      game.m_iQuit = 1;
  };
  const CRun run = RunProgram(system);
  EXPECT_EQ(run.m_iExitCode, 1) << run.m_sLog;
  EXPECT_LT(passes, 5) << "ended at once, not after the test's limit";
  const std::string exitLine = "ExitError: Failed to load level '_start_screen': data/levels/_start_screen/level.json: "
                               "JSON parse error: ";
  const size_t at = run.m_sLog.find(exitLine);
  ASSERT_NE(at, std::string::npos) << run.m_sLog;
  const std::string line = run.m_sLog.substr(at, run.m_sLog.find('\n', at) - at);
  EXPECT_NE(line.find(" (line "), std::string::npos) << line;
  EXPECT_EQ(line.back(), ')') << line;
}

// The pinball table's file cut short: walked left from the start screen as
// far as it goes (through Mossle's gate), the ball never leaves for the table that did not load;
// the start screen's edge holds it and Bo, the level stays current with its
// ball, and the log names the table's file and line.
TEST(SampleBrokenLevel, WalkedLeftTowardsATableCutShortTheBallAndBoStayOnTheStartScreen)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  // Bo's animations: what walking the ball needs.
  ASSERT_EQ(MakeFreshTree(dir, {"make_anime"}), "");
  ASSERT_NO_FATAL_FAILURE(CutShort("bumbleglen_table"));
  PutSettings("debug_force_load_levels_on_screen;1\r\n");

  constexpr int kRest = 420, kWalk = 2400;
  int passes = 0, walked = 0, allPasses = 0;
  std::vector<std::string> visited;
  float leftmost = 1e9f;
  bool ballAlways = true, boAtEnd = false;
  int32_t edge = 0;
  CMainMenuPass menu;
  CRunSystem* system = new CRunSystem();
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 8000)
      game.m_iQuit = 1;
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    const bool running = level && level->m_iActivityState == kLevelCurrent && !game.m_bLoadScreen;
    if (passes == 0 && !(menu.Step(game) && running && level->m_sName == "_start_screen" && level->m_pMainBall))
      return;
    ++passes;
    if (!level || visited.empty() || visited.back() != level->m_sName)
      visited.push_back(level ? level->m_sName : "");
    if (!level || !level->m_pMainBall || !level->m_pMainBall->m_pBody)
    {
      ballAlways = false;
      return;
    }
    edge = level->m_iMinX;
    leftmost = std::min(leftmost, level->m_pMainBall->m_pBody->GetPosition().x * kPixelsPerMetre);
    // Mossle by the cliff asks on the way; "yes" opens her gate to the table.
    CKestrune_UI& ui = GetKestruneUI();
    if (ui.m_iState != 0 && ui.m_Dialog.IsWaiting() && passes % 20 == 0)
    {
      if (ui.m_Dialog.HasChoice())
        game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_LEFT));
      game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_ENTER));
    }
    if (passes == kRest)
      game.OnInputEvent(Key(CInputEvent::KeyDown, 'A'));
    if (passes > kRest && ++walked >= kWalk)
    {
      game.OnInputEvent(Key(CInputEvent::KeyUp, 'A'));
      boAtEnd = GetGameState().m_Hero.m_iState != 0;
      game.m_iQuit = 1;
    }
  };
  const CRun run = RunProgram(system);
  EXPECT_EQ(run.m_iExitCode, 0) << run.m_sLog;
  ASSERT_EQ(walked, kWalk) << run.m_sLog;
  EXPECT_EQ(visited, std::vector<std::string>{"_start_screen"}) << run.m_sLog;
  EXPECT_TRUE(ballAlways) << "the ball was lost";
  EXPECT_TRUE(boAtEnd) << "Bo was lost";
  EXPECT_LT(leftmost, static_cast<float>(edge) + 60.0f) << "the walk reached the edge";
  EXPECT_GE(leftmost, static_cast<float>(edge) - 1.0f) << "held at the edge";
  const size_t at = run.m_sLog.find("data/levels/bumbleglen_table/level.json: JSON parse error: ");
  ASSERT_NE(at, std::string::npos) << run.m_sLog;
  const std::string line = run.m_sLog.substr(at, run.m_sLog.find('\n', at) - at);
  EXPECT_NE(line.find(" (line "), std::string::npos) << line;
}
