#pragma once
// What the benchmarks of the sample tree share: finding the tree, a working
// folder of its levels with their caches, the timed level load, the whole
// program run on the tree our tools make, and the replay of timed passes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_LevelKinds.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_DirectX.h"
#include "../tests/source/MadeTreeCache.h"

// The source tree's data/: $VANTRO_SOURCE_DIR, else the tree the program was
// built from, wherever its build folder is.
inline std::filesystem::path FindSampleData(const char* level)
{
  namespace fs = std::filesystem;
  const char* source = getenv("VANTRO_SOURCE_DIR");
  const fs::path data = fs::path(source && source[0] ? source : VANTRO_SOURCE_DIR) / "data";
  if (fs::exists(data / "levels" / level / "level.json"))
    return data;
  return {};
}

inline std::string ReadText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The copy of a level that never has a cache.
inline std::string JsonCopyName(const std::string& level) { return level + "~json"; }

// A fresh working folder, the current one while it lives, holding the
// complete sample tree as the run command makes it, with each of the given
// levels also as its JSON copy: the levels find every picture, sound and
// effect they ask for, as in a player's game.
class CSampleLevelsFolder
{
public:
  CSampleLevelsFolder(const char* prefix, const std::vector<std::string>& levels)
  {
    namespace fs = std::filesystem;
    std::string name = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(name.data()))
      abort();
    m_sPath = name;
    if (const std::string failed = MadeTreeCache::MakeRunCommandTree(m_sPath); !failed.empty())
    {
      fprintf(stderr, "the sample tree was not made: %s\n", failed.c_str());
      exit(1);
    }
    m_Previous = fs::current_path();
    fs::current_path(m_sPath);
    FileSetSaveRoot("");
    for (const std::string& level : levels)
    {
      const std::string text = ReadText("data/levels/" + level + "/level.json");
      if (text.empty())
      {
        fprintf(stderr, "no sample level %s in the made tree\n", level.c_str());
        exit(1);
      }
      fs::create_directories("data/levels/" + JsonCopyName(level));
      std::ofstream("data/levels/" + JsonCopyName(level) + "/level.json", std::ios::binary) << text;
    }
  }
  ~CSampleLevelsFolder()
  {
    std::filesystem::current_path(m_Previous);
    std::error_code ignored;
    std::filesystem::remove_all(m_sPath, ignored);
  }
  CSampleLevelsFolder(const CSampleLevelsFolder&) = delete;
  CSampleLevelsFolder& operator=(const CSampleLevelsFolder&) = delete;

private:
  std::string m_sPath;
  std::filesystem::path m_Previous;
};

inline std::shared_ptr<CLevel_Kestrune> MakeLevel(const std::string& name)
{
  auto level = std::make_shared<CLevel_Kestrune>();
  level->m_sName = name;
  return level;
}

inline void LoadOnce(CLevel_Kestrune& level)
{
  if (!level.CLevelBase::Load() || level.m_lObjects.empty())
  {
    fprintf(stderr, "level %s did not load\n", level.m_sName.c_str());
    exit(1);
  }
}

// Shipped data while it lives: every processed file counts as current and
// nothing is written; a level without its cache is read from its JSON.
class CShippedData
{
public:
  CShippedData()
    : m_bSources(g_GameServices.m_bDataSources), m_bSourceImages(g_Renderer.m_bSourceDataMode),
      m_bChecks(AreFingerprintChecksOn())
  {
    g_GameServices.m_bDataSources = false;
    g_Renderer.m_bSourceDataMode = false;
    SetFingerprintChecks(false);
  }
  ~CShippedData()
  {
    g_GameServices.m_bDataSources = m_bSources;
    g_Renderer.m_bSourceDataMode = m_bSourceImages;
    SetFingerprintChecks(m_bChecks);
  }
  CShippedData(const CShippedData&) = delete;
  CShippedData& operator=(const CShippedData&) = delete;

private:
  bool m_bSources, m_bSourceImages, m_bChecks;
};

// On the source tree the first load writes the cache; the timed loads run
// as shipped data, where the JSON copy without its cache is read from JSON.
// The tree stays in the source data modes, as the game runs on it.
inline void PrepareLevelCaches(const std::vector<std::string>& levels)
{
  UseSourceData();
  for (const std::string& level : levels)
  {
    LoadOnce(*MakeLevel(level));
    LoadOnce(*MakeLevel(JsonCopyName(level)));
    std::filesystem::remove("processed/levels/" + JsonCopyName(level) + "/level.lvl");
    if (!std::filesystem::exists("processed/levels/" + level + "/level.lvl"))
    {
      fprintf(stderr, "no cache written for %s\n", level.c_str());
      exit(1);
    }
  }
}

// A level loaded into a new level object, from its cache or from the JSON of
// its copy; the last one's objects are released outside the timing.
inline void BM_SampleLevelLoad(benchmark::State& state, std::string level, bool fromCache)
{
  const std::string name = fromCache ? level : JsonCopyName(level);
  const CShippedData shipped;
  size_t objects = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    auto loaded = MakeLevel(name);
    state.ResumeTiming();
    LoadOnce(*loaded);
    state.PauseTiming();
    objects = loaded->m_lObjects.size();
    loaded.reset();
    state.ResumeTiming();
  }
  state.counters["objects"] = static_cast<double>(objects);
}

// Runs the program silent in the folder made for it, with its per-user
// data there too, headless unless a display is at hand; then removes the
// folder, unless it is kept for another run.
template <class TSystem>
bool RunProgramIn(const std::filesystem::path& folder, bool keep = false)
{
  namespace fs = std::filesystem;
  const fs::path previous = fs::current_path();
  setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
  // CI runs each benchmark once for its figures and the software driver's
  // drawing is most of a frame's time there: a quarter of the pixels,
  // unless the benchmark set its own settings.
  const fs::path settings = folder / "xdg/Hollowbeck/Marrowpine/config.csv";
  const char* ci = getenv("CI");
  if (ci && ci[0] && !fs::exists(settings))
  {
    fs::create_directories(settings.parent_path());
    std::ofstream(settings, std::ios::binary) << "video_resolution;640,360\r\n";
    fprintf(stderr, "CI: the program runs at 640x360\n");
  }
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  fs::current_path(folder);
  TSystem* system = new TSystem();
  system->m_Sound.m_bSoundOff = 1;
  const bool ran = system->Run(new CKestrune(system), "");
  FinishEntryPoint(system);
  fs::current_path(previous);
  std::error_code ignored;
  if (!keep)
    fs::remove_all(folder, ignored);
  return ran;
}

// The complete sample tree in a fresh folder, as the run command makes it
// for a player (every tool, through tools/make_data.sh; made once for the
// same data and tools, then copied). Empty when a tool failed.
inline std::filesystem::path MakeCompleteSampleTree(const char* prefix)
{
  namespace fs = std::filesystem;
  std::string name = std::string("/tmp/") + prefix + "_XXXXXX";
  if (!mkdtemp(name.data()))
    return {};
  const fs::path folder = name;
  const std::string failed = MadeTreeCache::MakeRunCommandTree(folder);
  if (!failed.empty())
  {
    fprintf(stderr, "the sample tree was not made: %s\n", failed.c_str());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return {};
  }
  return folder;
}

// The complete sample tree for a bench of one sample level; empty, said on
// standard error, when the level's source data or the tree is missing.
inline std::filesystem::path MakeCompleteSampleTreeFor(const char* level, const char* prefix)
{
  const std::filesystem::path tree =
    FindSampleData(level).empty() ? std::filesystem::path() : MakeCompleteSampleTree(prefix);
  if (tree.empty())
    fprintf(stderr, "no sample tree for %s\n", level);
  return tree;
}

// The whole program run on the complete sample tree by a new system of the
// given platform loop, on SDL's offscreen driver when there is no display.
// False when the tree was not made or the program failed.
template <class TSystem>
bool RunSampleProgram(const char* prefix)
{
  const std::filesystem::path folder = MakeCompleteSampleTree(prefix);
  return !folder.empty() && RunProgramIn<TSystem>(folder);
}

// Replays passes timed outside the benchmark as its iterations.
inline void BM_TimedPasses(benchmark::State& state, const std::vector<double>* samples)
{
  size_t next = 0;
  for (auto _ : state)
    state.SetIterationTime((*samples)[next++ % samples->size()]);
}

// -1 when there are none.
inline double Median(std::vector<double> samples)
{
  if (samples.empty())
    return -1.0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}
