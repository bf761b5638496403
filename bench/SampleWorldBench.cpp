// The sample world of data/levels/ as shipped: each sample level loaded
// from its JSON source and from its binary cache, one game step of the
// start screen with its ball rolling down the slope, and the room switch of
// the ball from the western meadow into the eastern one and back.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <box2d/box2d.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "Kestrune_Config.h"
#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
namespace fs = std::filesystem;

const char* const kLevels[] = {"_start_screen", "start_map", "hillside", "world_map", "meadow_west", "meadow_east"};
// The copy of each level that never has a cache.
const std::string kJsonSuffix = "~json";
constexpr int32_t kNeighbourOffset = 3000;
// The start screen's ball is put back on its spawner this often, so that
// the timed steps are those of a ball rolling down the slope.
constexpr int kStepsPerDrop = 600;

// The source tree's data/: VANTRO_SOURCE_DIR, else the first folder above
// the program's that holds the sample levels.
fs::path FindSampleData()
{
  if (const char* source = getenv("VANTRO_SOURCE_DIR"); source && source[0])
    return fs::path(source) / "data";
  for (fs::path folder = PathFolderOf(GetExecutablePath()); !folder.empty(); folder = folder.parent_path())
  {
    if (fs::exists(folder / "data/levels/_start_screen/level.json"))
      return folder / "data";
    if (folder == folder.parent_path())
      break;
  }
  return {};
}

std::string ReadText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh working folder holding the sample levels, each also under a
// second name whose cache is removed after it is written.
class CBenchFolder
{
public:
  explicit CBenchFolder(const fs::path& data)
  {
    char name[] = "/tmp/sample_world_bench_XXXXXX";
    if (!mkdtemp(name))
      abort();
    m_sPath = name;
    m_Previous = fs::current_path();
    fs::current_path(m_sPath);
    FileSetSaveRoot("");
    for (const char* level : kLevels)
    {
      const std::string text = ReadText(data / "levels" / level / "level.json");
      if (text.empty())
      {
        fprintf(stderr, "no sample level %s under %s\n", level, data.c_str());
        exit(1);
      }
      for (const std::string& copy : {std::string(level), level + kJsonSuffix})
      {
        fs::create_directories("data/levels/" + copy);
        std::ofstream("data/levels/" + copy + "/level.json", std::ios::binary) << text;
      }
      m_Bytes[level] = text.size();
    }
  }
  ~CBenchFolder()
  {
    fs::current_path(m_Previous);
    std::error_code ignored;
    fs::remove_all(m_sPath, ignored);
  }
  std::map<std::string, size_t> m_Bytes;

private:
  std::string m_sPath;
  fs::path m_Previous;
};

std::unique_ptr<CBenchFolder> g_pFolder;

std::shared_ptr<CLevel_Kestrune> MakeLevel(const std::string& name)
{
  auto level = std::make_shared<CLevel_Kestrune>();
  level->m_sName = name;
  return level;
}

void LoadOnce(CLevel_Kestrune& level)
{
  if (!level.CLevelBase::Load() || level.m_lObjects.empty())
  {
    fprintf(stderr, "level %s did not load\n", level.m_sName.c_str());
    exit(1);
  }
}

void PrepareCaches()
{
  // On the source tree the first load writes the cache; the timed loads run
  // as shipped data, where the level without its cache is read from JSON.
  g_GameServices.m_bDataSources = true;
  SetFingerprintChecks(true);
  for (const char* level : kLevels)
  {
    LoadOnce(*MakeLevel(level));
    LoadOnce(*MakeLevel(level + kJsonSuffix));
    fs::remove("processed/levels/" + (level + kJsonSuffix) + "/level.lvl");
    if (!fs::exists(std::string("processed/levels/") + level + "/level.lvl"))
    {
      fprintf(stderr, "no cache written for %s\n", level);
      exit(1);
    }
  }
  g_GameServices.m_bDataSources = false;
  SetFingerprintChecks(false);
}

void BM_SampleLevelLoad(benchmark::State& state, const char* level, bool fromCache)
{
  const std::string name = fromCache ? std::string(level) : level + kJsonSuffix;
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

// The level handler with the sample levels as the game has them, the world
// map's meadows beside each other.
struct CSampleWorld
{
  CKestrune_ResourceHandler m_Handler;
  std::shared_ptr<CLevel> m_spMap;
  std::shared_ptr<CLevel> m_aspMeadows[2];

  CSampleWorld()
  {
    g_GameServices.m_pResourceHandler = &m_Handler;
    m_spMap = GetLevelResource(&m_Handler, "world_map", true);
    m_aspMeadows[0] = GetLevelResource(&m_Handler, "meadow_west", true);
    m_aspMeadows[1] = GetLevelResource(&m_Handler, "meadow_east", true);
  }
  ~CSampleWorld()
  {
    GetLevelHandler() = CLevelHandler();
    GetGameState().ReleaseReferences();
    m_aspMeadows[0].reset();
    m_aspMeadows[1].reset();
    m_spMap.reset();
    g_GameServices.m_pResourceHandler = nullptr;
  }
};

CSampleWorld* g_pWorld = nullptr;

void BM_StartScreenStep(benchmark::State& state)
{
  GetLevelHandler().LoadLevel("_start_screen", true, false);
  CGameState& game = GetGameState();
  CLevel* level = game.m_spCurrentLevel.get();
  if (!level || !level->m_pMainBall || !level->m_pMainBall->m_pBody)
  {
    state.SkipWithError("the start screen has no ball");
    return;
  }
  b2Body* ball = level->m_pMainBall->m_pBody;
  const b2Vec2 drop = ball->GetPosition();
  int steps = 0;
  for (auto _ : state)
  {
    if (++steps % kStepsPerDrop == 0)
    {
      state.PauseTiming();
      ball->SetTransform(drop, 0.0f);
      ball->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
      ball->SetAngularVelocity(0.0f);
      ball->SetAwake(true);
      state.ResumeTiming();
    }
    game.m_Camera.m_View = CVector3{0.0f, 0.0f, 0.8f};
    game.Step();
  }
  state.counters["objects"] = static_cast<double>(level->m_lObjects.size());
}
BENCHMARK(BM_StartScreenStep)->Unit(benchmark::kMicrosecond);

// The ball, just over the current meadow's edge, goes into the other one.
void BM_SampleRoomSwitch(benchmark::State& state)
{
  GetLevelHandler().LoadLevel("meadow_west", true, false);
  for (auto _ : state)
  {
    CLevel* current = GetGameState().m_spCurrentLevel.get();
    const bool toEast = current == g_pWorld->m_aspMeadows[0].get();
    CObject* ball = current->m_pMainBall;
    ball->m_pBody->SetTransform(b2Vec2(toEast ? 15.1f : -15.1f, 3.5f), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(toEast ? 4.0f : -4.0f, 0.0f));
    GetLevelHandler().GetLevel(toEast ? "meadow_east" : "meadow_west",
                               CIntPair{toEast ? kNeighbourOffset : -kNeighbourOffset, 0}, ball);
    if (GetGameState().m_spCurrentLevel.get() == current)
    {
      state.SkipWithError("the ball stayed in its meadow");
      return;
    }
  }
}
BENCHMARK(BM_SampleRoomSwitch)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
  InitObjectDefs(false);
  g_GameServices.m_uObjectKindFingerprint = ComputeObjectKindFingerprint();
  g_GameServices.m_bEditorEnabled = false;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path data = FindSampleData();
  if (data.empty())
  {
    fprintf(stderr, "the sample levels are not found: set VANTRO_SOURCE_DIR\n");
    return 1;
  }
  g_pFolder = std::make_unique<CBenchFolder>(fs::absolute(data));
  PrepareCaches();
  for (const char* level : kLevels)
  {
    for (bool fromCache : {false, true})
    {
      const std::string name = std::string("BM_SampleLevelLoad/") + level + (fromCache ? "/FromCache" : "/FromJson");
      benchmark::RegisterBenchmark(name.c_str(), BM_SampleLevelLoad, level, fromCache)->Unit(benchmark::kMicrosecond);
    }
  }
  {
    CSampleWorld world;
    g_pWorld = &world;
    benchmark::RunSpecifiedBenchmarks();
    g_pWorld = nullptr;
  }
  benchmark::Shutdown();
  g_pFolder.reset();
  return 0;
}
