// Loading a level of 1,000 objects of a typical mix of kinds from its binary
// cache and from its JSON source, in the same run: loads per second of each
// and how many times faster the cache is.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Kind, count and the keys of its own that the level sets: collision
// geometry, art and logic in the shares a played level has them.
struct CKindShare
{
  const char* m_pType;
  int m_iCount;
  const char* m_pKeys; // printf format of the kind's keys, given two numbers
};
const CKindShare kMix[] = {
  {"levelinfo", 1, ""},
  {"circle", 300, R"(,"radius":%d,"hard":%d)"},
  {"link", 250, ""},
  {"gfx", 200, R"(,"size":"%d,%d")"},
  {"trigger_area", 40, R"(,"size":"%d,%d","angle":1570796)"},
  {"trigger_line", 30, R"(,"size":"%d,%d","angle":785398)"},
  {"rail_node", 40, ""},
  {"camera_bound", 10, R"(,"size":"%d,%d")"},
  {"logic_forward", 25, ""},
  {"logic_counter", 20, ""},
  {"logic_countdown", 15, ""},
  {"sound_area", 30, R"(,"size":"%d,%d")"},
  {"fx_smoke", 20, R"(,"size":"%d,%d")"},
  {"group", 15, ""},
  {"flipper_basic", 4, R"(,"angle":%d%d)"},
};

bool HasPosition(const char* type) { return strcmp(type, "link") != 0 && strcmp(type, "levelinfo") != 0; }

std::string LevelText()
{
  std::string text = "{\"objects\":[";
  int id = 1;
  for (const CKindShare& share : kMix)
  {
    for (int i = 0; i < share.m_iCount; ++i, ++id)
    {
      if (id > 1)
        text += ",";
      char element[512];
      int length = snprintf(element, sizeof(element), R"({"type":"%s","id":%d)", share.m_pType, id);
      if (HasPosition(share.m_pType))
        length += snprintf(element + length, sizeof(element) - length, R"(,"pos":"%d,%d")", (id * 37) % 4000 - 2000,
                           (id * 53) % 3000 - 1500);
      length += snprintf(element + length, sizeof(element) - length, share.m_pKeys, 16 + id % 64, id % 2);
      // Most objects send or take an impulse and play a sound.
      if (id % 3 != 0)
        length += snprintf(element + length, sizeof(element) - length, R"(,"impulse0":"onhit,activate,%d")",
                           id % 997 + 1);
      if (id % 2 == 0)
        length += snprintf(element + length, sizeof(element) - length, R"(,"sound0":"onhit,play_hit_%d")", id % 13);
      snprintf(element + length, sizeof(element) - length, "}");
      text += element;
    }
  }
  text += "]}";
  return text;
}

// A fresh working folder for the run, with the level under two names: one
// whose cache is written first, one that never has a cache.
class CBenchFolder
{
public:
  CBenchFolder()
  {
    char name[] = "/tmp/level_load_bench_XXXXXX";
    if (!mkdtemp(name))
      abort();
    m_sPath = name;
    m_Previous = std::filesystem::current_path();
    std::filesystem::current_path(m_sPath);
    FileSetSaveRoot("");
    const std::string text = LevelText();
    for (const char* level : {"bench_cache", "bench_json"})
    {
      std::filesystem::create_directories(std::string("data/levels/") + level);
      std::ofstream(std::string("data/levels/") + level + "/level.json", std::ios::binary) << text;
    }
    m_iBytes = static_cast<int64_t>(text.size());
  }
  ~CBenchFolder()
  {
    std::filesystem::current_path(m_Previous);
    std::error_code ignored;
    std::filesystem::remove_all(m_sPath, ignored);
  }
  int64_t m_iBytes = 0;

private:
  std::string m_sPath;
  std::filesystem::path m_Previous;
};

std::unique_ptr<CBenchFolder> g_pFolder;

std::shared_ptr<CLevel_Kestrune> MakeLevel(const char* name)
{
  auto level = std::make_shared<CLevel_Kestrune>();
  level->m_sName = name;
  return level;
}

void Prepare()
{
  InitObjectDefs(false);
  g_GameServices.m_uObjectKindFingerprint = ComputeObjectKindFingerprint();
  g_GameServices.m_bEditorEnabled = false;
  g_pFolder = std::make_unique<CBenchFolder>();
  // On the source tree the first load writes the cache; the timed loads run
  // as shipped data, where the JSON level has no cache to take.
  g_GameServices.m_bDataSources = true;
  SetFingerprintChecks(true);
  if (!MakeLevel("bench_cache")->CLevelBase::Load() || !MakeLevel("bench_json")->CLevelBase::Load())
    abort();
  std::filesystem::remove("processed/levels/bench_json/level.lvl");
  g_GameServices.m_bDataSources = false;
  SetFingerprintChecks(false);
}

// A level is loaded once, into a new level object; the objects of the last
// one are released outside the timing.
void LoadOnce(CLevel_Kestrune& level)
{
  if (!level.CLevelBase::Load() || level.m_lObjects.size() != 1000)
  {
    fprintf(stderr, "level load failed\n");
    exit(1);
  }
}

void BM_LevelLoad(benchmark::State& state, const char* name)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    auto level = MakeLevel(name);
    state.ResumeTiming();
    LoadOnce(*level);
    state.PauseTiming();
    level.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_LevelLoad, FromCache, "bench_cache")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LevelLoad, FromJson, "bench_json")->Unit(benchmark::kMillisecond);

double BestSeconds(const char* name, double best)
{
  auto level = MakeLevel(name);
  const auto start = std::chrono::steady_clock::now();
  LoadOnce(*level);
  return std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void PrintRatio()
{
  double fromCache = 1e30;
  double fromJson = 1e30;
  // Alternating, best of several, so that both meet the same machine state.
  for (int i = 0; i < 21; ++i)
  {
    fromCache = BestSeconds("bench_cache", fromCache);
    fromJson = BestSeconds("bench_json", fromJson);
  }
  printf("Level of 1000 objects (%.0f KB of JSON): %.3f ms from the cache, %.3f ms from the JSON\n",
         static_cast<double>(g_pFolder->m_iBytes) / 1024.0, fromCache * 1e3, fromJson * 1e3);
  printf("Level load speed ratio (cache / JSON): %.1f\n", fromJson / fromCache);
}
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatio();
  g_pFolder.reset();
  return 0;
}
