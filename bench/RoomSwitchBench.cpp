// A room switch: the ball rolls from one loaded level into its already
// loaded neighbour, which the level handler activates at once (the old level
// left, the ball and its trail handed over, the camera moved, the new level
// entered). Two levels of about 400 objects each on a world map, switched
// back and forth. A switch happens inside one game frame of 16.7 ms and
// should use a small part of it; the figure is printed against that.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "../tests/source/MadeTreeCache.h"

namespace
{
constexpr double kFrameMicroseconds = 16667.0;
constexpr int32_t kNeighbourOffset = 3000;

class CBenchFolder
{
public:
  CBenchFolder()
  {
    char name[] = "/tmp/room_switch_bench_XXXXXX";
    if (!mkdtemp(name))
      abort();
    m_sPath = name;
    // The rooms' kinds draw the sample tree's art, as in a player's game.
    if (const std::string failed = MadeTreeCache::MakeRunCommandTree(m_sPath); !failed.empty())
    {
      fprintf(stderr, "the sample tree was not made: %s\n", failed.c_str());
      exit(1);
    }
    m_Previous = std::filesystem::current_path();
    std::filesystem::current_path(m_sPath);
  }
  ~CBenchFolder()
  {
    std::filesystem::current_path(m_Previous);
    std::filesystem::remove_all(m_sPath);
  }
  static void Put(const std::string& path, const std::string& text)
  {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  }

private:
  std::string m_sPath;
  std::filesystem::path m_Previous;
};

// A meadow of 1500 x 500 px around its centre: a camera bound, 300 circles,
// 60 rail nodes and 40 water areas.
std::string RoomText()
{
  std::string text = R"({"objects": [{"type": "levelinfo", "id": 1, "map": "bench_map"},
    {"type": "camera_bound", "id": 2, "pos": "0,0", "size": "1500,500"})";
  int id = 3;
  char line[160];
  for (int i = 0; i < 300; ++i, ++id)
  {
    snprintf(line, sizeof(line), R"(, {"type": "circle", "id": %d, "pos": "%d,%d", "radius": %d})", id,
             -1450 + (i % 30) * 100, -400 + (i / 30) * 90, 12 + i % 20);
    text += line;
  }
  for (int i = 0; i < 60; ++i, ++id)
  {
    snprintf(line, sizeof(line), R"(, {"type": "rail_node", "id": %d, "pos": "%d,%d"})", id, -1400 + i * 45, 300);
    text += line;
  }
  for (int i = 0; i < 40; ++i, ++id)
  {
    snprintf(line, sizeof(line), R"(, {"type": "water", "id": %d, "pos": "%d,%d", "size": "40,20"})", id,
             -1400 + i * 70, 450);
    text += line;
  }
  return text + "]}";
}

struct CRooms
{
  CBenchFolder m_Folder;
  CKestrune_ResourceHandler m_Handler;
  std::shared_ptr<CLevel> m_spMap;
  std::shared_ptr<CLevel> m_aspRooms[2];

  CRooms()
  {
    CBenchFolder::Put("data/levels/bench_map/level.json",
                      R"({"objects": [{"type": "levelinfo", "id": 1, "leveltype": "map"}]})");
    const std::string room = RoomText();
    CBenchFolder::Put("data/levels/bench_west/level.json", room);
    CBenchFolder::Put("data/levels/bench_east/level.json", room);
    g_GameServices.m_pResourceHandler = &m_Handler;
    m_spMap = GetLevelResource(&m_Handler, "bench_map", true);
    m_aspRooms[0] = GetLevelResource(&m_Handler, "bench_west", true);
    m_aspRooms[1] = GetLevelResource(&m_Handler, "bench_east", true);
    GetLevelHandler().LoadLevel("bench_west", true, false);
  }
  ~CRooms()
  {
    GetLevelHandler() = CLevelHandler();
    GetGameState().ReleaseReferences();
    m_aspRooms[0].reset();
    m_aspRooms[1].reset();
    m_spMap.reset();
    g_GameServices.m_pResourceHandler = nullptr;
  }

  // The ball, just over the current room's edge, goes into the other room.
  void Switch()
  {
    CLevel* current = GetGameState().m_spCurrentLevel.get();
    const bool toEast = current == m_aspRooms[0].get();
    CObject* ball = current->m_pMainBall;
    ball->m_pBody->SetTransform(b2Vec2(toEast ? 15.1f : -15.1f, 1.0f), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(toEast ? 8.0f : -8.0f, 0.5f));
    GetLevelHandler().GetLevel(toEast ? "bench_east" : "bench_west",
                               CIntPair{toEast ? kNeighbourOffset : -kNeighbourOffset, 0}, ball);
    if (GetGameState().m_spCurrentLevel.get() == current)
      abort();
  }
};

CRooms* g_pRooms = nullptr;

void BM_RoomSwitch(benchmark::State& state)
{
  for (auto _ : state)
    g_pRooms->Switch();
}
BENCHMARK(BM_RoomSwitch)->Unit(benchmark::kMicrosecond);

class CSwitchReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
    {
      if (run.run_type == Run::RT_Iteration)
        m_fMicroseconds = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double m_fMicroseconds = 0.0;
};
} // namespace

int main(int argc, char** argv)
{
  InitObjectDefs(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  {
    CRooms rooms;
    g_pRooms = &rooms;
    CSwitchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.m_fMicroseconds > 0.0)
      printf("room switch between two loaded levels of %zu objects: %.1f us, ratio to the 16.7 ms frame %.4f\n",
             rooms.m_aspRooms[0]->m_lObjects.size(), reporter.m_fMicroseconds,
             reporter.m_fMicroseconds / kFrameMicroseconds);
    g_pRooms = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
