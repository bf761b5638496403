// The command-line cache build on one thread and on several: the levels of
// the walk are built side by side first, and the processed tree is the same
// files with the same bytes either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "Vantro/Platform/Process.h"

namespace
{
namespace fs = std::filesystem;

// Every file under the folder by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& folder)
{
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file())
      files[fs::relative(it->path(), folder).generic_string()] = CTestWorkingDir::Get(it->path().string());
  return files;
}

// "-build_cache" in a copy of the tree's data under folder, on that many
// threads; the log it wrote, empty when the build did not end with exit code 0.
std::string BuildIn(const fs::path& folder, const char* threads)
{
  // The fingerprints hold the sources' times: both copies keep the tree's.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator("data"))
  {
    if (!entry.is_regular_file())
      continue;
    const fs::path to = folder / entry.path();
    fs::create_directories(to.parent_path());
    fs::copy_file(entry.path(), to);
    fs::last_write_time(to, entry.last_write_time());
  }
  CTestEnv xdg("XDG_DATA_HOME", (folder / "xdg").c_str());
  CTestEnv count("VANTRO_BUILD_THREADS", threads);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  const int code = Sys_SpawnProcess({std::string(VANTRO_TOOLS_DIR) + "/kestrune", "-windowed", "-build_cache"}, true, true);
  fs::current_path(previous);
  return code == 0 ? CTestWorkingDir::Get((folder / "log.txt").string()) : std::string();
}

// The first round of the walk: the level names of its progress lines
// ("name (n%)") before its finish, and where the first of them starts.
struct CWalk
{
  std::vector<std::string> m_lLevels;
  size_t m_uStart = std::string::npos;
};

CWalk FirstWalk(const std::string& log)
{
  CWalk walk;
  static const std::regex kLine(R"((?:^|\n)([A-Za-z0-9_]+) \(([0-9]+)%\)(?=\n))");
  const size_t finish = log.find("Finishing up (100%)");
  for (std::sregex_iterator it(log.begin(), log.end(), kLine), end; it != end; ++it)
  {
    if (static_cast<size_t>(it->position(1)) > finish)
      break;
    if (walk.m_lLevels.empty())
      walk.m_uStart = static_cast<size_t>(it->position(1));
    walk.m_lLevels.push_back((*it)[1].str());
  }
  return walk;
}

// The walk's levels whose load the log shows between the landing's load
// that starts the build and the walk's first progress line.
std::vector<std::string> LoadedBeforeTheWalk(const std::string& log)
{
  const CWalk walk = FirstWalk(log);
  std::vector<std::string> loaded;
  const size_t from = log.rfind("'intro_landing' loaded", walk.m_uStart);
  if (walk.m_uStart == std::string::npos || from == std::string::npos)
    return loaded;
  const std::string window = log.substr(from + 1, walk.m_uStart - from - 1);
  for (const std::string& level : walk.m_lLevels)
    if (window.find("'" + level + "' loaded") != std::string::npos)
      loaded.push_back(level);
  return loaded;
}
} // namespace

// The tree with the start screen's and the pond's art (tiled pictures) and the effects.
TEST(CacheBuildThreads, SeveralThreadsBuildTheLevelsFirstAndMakeTheSameFilesAsOne)
{
  const std::string program = std::string(VANTRO_TOOLS_DIR) + "/kestrune";
  if (!fs::exists(program))
    GTEST_SKIP() << "the program is not built beside the tests";
  CTestWorkingDir dir;
  CTestEnv video("SDL_VIDEODRIVER", "offscreen");
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  CTestEnv display("DISPLAY", nullptr);
  ASSERT_EQ(SampleHarness::MakeFreshTree(dir, {"make_edit_icons", "make_fonts", "make_start_art", "make_pond_art", "make_effects"}), "");

  const std::string oneLog = BuildIn(dir.Path("one"), "1");
  const std::string manyLog = BuildIn(dir.Path("many"), "4");
  ASSERT_FALSE(oneLog.empty()) << "the one-thread build failed";
  ASSERT_FALSE(manyLog.empty()) << "the four-thread build failed";

  const std::map<std::string, std::string> one = FilesUnder(dir.Path("one/processed"));
  const std::map<std::string, std::string> many = FilesUnder(dir.Path("many/processed"));
  size_t tiled = 0;
  for (const auto& [path, bytes] : one)
  {
    tiled += path.size() > 4 && path.compare(path.size() - 4, 4, ".tsi") == 0;
    const auto found = many.find(path);
    ASSERT_NE(found, many.end()) << path << " only in the one-thread build";
    EXPECT_TRUE(found->second == bytes) << path << " differs";
  }
  for (const auto& [path, bytes] : many)
    EXPECT_NE(one.find(path), one.end()) << path << " only in the four-thread build";
  EXPECT_GT(tiled, 0u) << "the tree's level art was processed";

  // Four threads load every level of the walk before it reports the first;
  // one thread loads each as the walk reaches it.
  const CWalk walk = FirstWalk(oneLog);
  ASSERT_FALSE(walk.m_lLevels.empty()) << oneLog;
  EXPECT_EQ(LoadedBeforeTheWalk(oneLog), std::vector<std::string>()) << oneLog;
  // The landing is current all along: it has nothing to load again.
  std::vector<std::string> ahead;
  for (const std::string& level : walk.m_lLevels)
    if (level != "intro_landing")
      ahead.push_back(level);
  EXPECT_EQ(LoadedBeforeTheWalk(manyLog), ahead) << manyLog;
}
