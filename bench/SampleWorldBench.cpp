// The sample world in the complete tree our tools make: each sample level
// loaded as shipped data from its JSON source and from its binary cache,
// one game step of the start screen with its ball rolling down the slope,
// and the room switch of the ball from the western meadow into the eastern
// one and back.
#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "SampleBench.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"

namespace
{
namespace fs = std::filesystem;

const std::vector<std::string> kLevels = {"_start_screen", "_main_map", "hillside", "meadow_west", "meadow_east"};
constexpr int32_t kNeighbourOffset = 3000;
// The start screen's ball is put back on its spawner this often, so that
// the timed steps are those of a ball rolling down the slope.
constexpr int kStepsPerDrop = 600;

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
    PrepareLevelCaches(kLevels);
    m_spMap = GetLevelResource(&m_Handler, "_main_map", true);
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
  if (FindSampleData("_start_screen").empty())
  {
    fprintf(stderr, "the sample levels are not found: set VANTRO_SOURCE_DIR\n");
    return 1;
  }
  // The levels' art is uploaded as it loads.
  if (!EnsureTestRenderer())
  {
    fprintf(stderr, "no GL device\n");
    return 1;
  }
  auto folder = std::make_unique<CSampleLevelsFolder>("sample_world_bench", kLevels);
  for (const std::string& level : kLevels)
  {
    for (bool fromCache : {false, true})
    {
      const std::string name = "BM_SampleLevelLoad/" + level + (fromCache ? "/FromCache" : "/FromJson");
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
  folder.reset();
  return 0;
}
