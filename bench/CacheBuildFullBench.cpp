// The whole cache build as the command line runs it: the program's
// "-build_cache" on fresh copies of the sample tree with every file our
// tools make, once on one core (VANTRO_BUILD_THREADS=1) and once on every
// core, each timed in wall seconds and in CPU seconds (the program's and the
// packing tool's it waits for). The ratio is the one-core time over the
// many-core time; both builds must make the same files with the same
// bytes. Building the tree is not timed.
// On CI (CI set), where each benchmark runs once briefly on two cores, the
// tools alone would take most of a minute of CPU and the build another:
// there the tree is the one a fresh checkout has (its level files, shaders
// and texts, with the editor's icons and the fonts), so every level gets
// its cache but no picture is made or processed; the output says so.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchFolder.h"
#include "EditorBench.h"
#include "SampleBench.h"
#include "Vantro/Platform/Process.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The tools a fresh checkout's tree needs before the program starts on it.
const std::vector<const char*> kCheckoutTools = {"make_edit_icons", "make_fonts"};

struct CBuildRun
{
  double m_fWallSeconds = 0.0;
  double m_fCpuSeconds = 0.0;
  size_t m_uLevels = 0;
  size_t m_uProcessedFiles = 0;
};

CBuildRun g_OneCore;
CBuildRun g_ManyCores;

double ChildCpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The sample data as a fresh checkout has it: level files, shaders and texts.
void CopyCheckoutData(const fs::path& data, const fs::path& to)
{
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data))
  {
    if (!entry.is_regular_file())
      continue;
    const std::string relative = fs::relative(entry.path(), data).generic_string();
    const bool levelFile = relative.rfind("levels/", 0) == 0 && entry.path().filename() == "level.json";
    if (!levelFile && relative.rfind("shaders/", 0) != 0 && relative.rfind("text/", 0) != 0)
      continue;
    fs::create_directories((to / relative).parent_path());
    fs::copy_file(entry.path(), to / relative);
  }
}

// The tree in a fresh folder; an empty path when a tool failed.
fs::path MakeTree(const fs::path& source, const std::string& toolFolder, bool checkout)
{
  const fs::path tree = MakeBenchFolder("cache_build_full_bench");
  if (checkout)
  {
    CopyCheckoutData(source / "data", tree / "data");
    for (const char* tool : kCheckoutTools)
      if (Sys_SpawnProcess({toolFolder + "/" + tool, tree.string()}, true, true) != 0)
      {
        fprintf(stderr, "%s did not run from %s\n", tool, toolFolder.c_str());
        return {};
      }
    return tree;
  }
  fs::copy(source / "data", tree / "data", fs::copy_options::recursive);
  // The copy has no tool stamps: every tool runs on it.
  const std::string script = (source / "tools/make_data.sh").string();
  if (Sys_SpawnProcess({"bash", script, tree.string(), toolFolder}, true, true) != 0)
  {
    fprintf(stderr, "%s did not make the sample data with the tools of %s\n", script.c_str(), toolFolder.c_str());
    return {};
  }
  return tree;
}

// The levels of the tree: its folders under data/levels that hold a level file.
std::vector<std::string> TreeLevels(const fs::path& tree)
{
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree / "data/levels"))
    if (entry.is_directory() && fs::exists(entry.path() / "level.json"))
      names.push_back(entry.path().filename().string());
  return names;
}

size_t CountFiles(const fs::path& folder)
{
  size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    count += it->is_regular_file();
  return count;
}

// A copy of the tree's data that keeps each file's time (the fingerprints
// hold the sources' times, so both builds start from the same ones). It is
// inside the tree's folder, which goes when the program ends.
fs::path CopyTree(const fs::path& tree, const char* name)
{
  const fs::path to = tree / name;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree / "data"))
  {
    if (!entry.is_regular_file())
      continue;
    const fs::path file = to / fs::relative(entry.path(), tree);
    fs::create_directories(file.parent_path());
    fs::copy_file(entry.path(), file);
    fs::last_write_time(file, entry.last_write_time());
  }
  return to;
}

// The first file under processed/ that the two trees do not share byte for
// byte; empty when they are the same.
std::string FirstDifference(const fs::path& one, const fs::path& many)
{
  std::vector<std::string> files[2];
  const fs::path roots[2] = {one / "processed", many / "processed"};
  for (int i = 0; i < 2; ++i)
  {
    std::error_code error;
    for (fs::recursive_directory_iterator it(roots[i], error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file())
        files[i].push_back(fs::relative(it->path(), roots[i]).generic_string());
    std::sort(files[i].begin(), files[i].end());
  }
  if (files[0] != files[1])
    return "the lists of files";
  for (const std::string& file : files[0])
    if (ReadText(roots[0] / file) != ReadText(roots[1] / file))
      return file;
  return "";
}

// Runs the build in the tree; false, with the reason printed, when it did
// not end with exit code 0 and every level's cache.
bool BuildCache(const fs::path& tree, const std::string& program, CBuildRun& run)
{
  setenv("XDG_DATA_HOME", (tree / "xdg").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const fs::path previous = fs::current_path();
  fs::current_path(tree);
  const double cpuStart = ChildCpuSeconds();
  const Clock::time_point start = Clock::now();
  const int code = Sys_SpawnProcess({program, "-windowed", "-build_cache"}, true, true);
  run.m_fWallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.m_fCpuSeconds = ChildCpuSeconds() - cpuStart;
  fs::current_path(previous);

  const std::string log = ReadText(tree / "log.txt");
  const std::vector<std::string> levels = TreeLevels(tree);
  std::vector<std::string> missing;
  for (const std::string& level : levels)
    if (!fs::exists(tree / "processed/levels" / level / "level.lvl"))
      missing.push_back(level);
  run.m_uLevels = levels.size() - missing.size();
  run.m_uProcessedFiles = CountFiles(tree / "processed");
  if (code == 0 && missing.empty() && log.find("ExitError") == std::string::npos)
    return true;
  fprintf(stderr, "the cache build ended with exit code %d, %zu of %zu levels without a cache%s%s\n", code,
          missing.size(), levels.size(), missing.empty() ? "" : ", the first ",
          missing.empty() ? "" : missing[0].c_str());
  const size_t tail = log.size() > 3000 ? log.size() - 3000 : 0;
  fprintf(stderr, "the log's end:\n%s\n", log.c_str() + tail);
  return false;
}
// A build timed before as the one iteration, its CPU seconds beside.
void BM_CacheBuild(benchmark::State& state, const CBuildRun* run)
{
  for (auto _ : state)
    state.SetIterationTime(run->m_fWallSeconds);
  state.counters["cpu_s"] = run->m_fCpuSeconds;
  state.counters["cores_used"] = run->m_fWallSeconds > 0.0 ? run->m_fCpuSeconds / run->m_fWallSeconds : 0.0;
  state.counters["levels"] = static_cast<double>(run->m_uLevels);
}

void PrintRun(const char* name, const CBuildRun& run)
{
  printf("  %-10s wall %5.1f s, CPU %5.1f s, cores used %.2f, %zu levels, %zu processed files\n", name,
         run.m_fWallSeconds, run.m_fCpuSeconds, run.m_fWallSeconds > 0.0 ? run.m_fCpuSeconds / run.m_fWallSeconds : 0.0,
         run.m_uLevels, run.m_uProcessedFiles);
}
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const char* ci = getenv("CI");
  const bool checkout = ci && ci[0];
  const fs::path data = FindSampleData("_start_screen");
  const std::string toolFolder = BenchToolFolder();
  const std::string program = toolFolder + "/kestrune";
  if (data.empty() || !fs::exists(program))
  {
    fprintf(stderr, "no sample tree, or no program beside the bench in %s\n", toolFolder.c_str());
    return 1;
  }
  const fs::path tree = MakeTree(fs::absolute(data).parent_path(), toolFolder, checkout);
  if (tree.empty())
    return 1;
  const fs::path oneTree = CopyTree(tree, "one");
  const fs::path manyTree = CopyTree(tree, "many");
  setenv("VANTRO_BUILD_THREADS", "1", 1);
  const bool oneBuilt = BuildCache(oneTree, program, g_OneCore);
  unsetenv("VANTRO_BUILD_THREADS");
  if (!oneBuilt || !BuildCache(manyTree, program, g_ManyCores))
    return 1;
  const std::string difference = FirstDifference(oneTree, manyTree);
  if (!difference.empty())
  {
    fprintf(stderr, "the one-core and the many-core build differ: %s\n", difference.c_str());
    return 1;
  }

  benchmark::RegisterBenchmark("BM_CacheBuildFull/one_core", BM_CacheBuild, &g_OneCore)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("BM_CacheBuildFull/every_core", BM_CacheBuild, &g_ManyCores)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (checkout)
    printf("CI: the tree a fresh checkout has (level files, shaders, texts, the editor's icons and the fonts; no "
           "pictures made or processed); the full build of the sample tree is timed when run by hand\n");
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  printf("\"-build_cache\" of the %s sample tree, the same processed bytes on one core and on %u:\n",
         checkout ? "fresh checkout's" : "fully made", cores);
  PrintRun("one core", g_OneCore);
  PrintRun("every core", g_ManyCores);
  const double ratio = g_ManyCores.m_fWallSeconds > 0.0 ? g_OneCore.m_fWallSeconds / g_ManyCores.m_fWallSeconds : 0.0;
  const double used = g_ManyCores.m_fWallSeconds > 0.0 ? g_ManyCores.m_fCpuSeconds / g_ManyCores.m_fWallSeconds : 0.0;
  printf("ratio %.2f (one-core wall time over every-core wall time; goal at least 5), cores used %.2f (goal at "
         "least 6)%s\n",
         ratio, used, ratio >= 5.0 && used >= 6.0 ? "" : ": below the goal");
  return 0;
}
