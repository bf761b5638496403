// The sample world's pinball table, bumbleglen_table: its load from the JSON
// source and from the binary cache, one game step with its ball in play, and,
// in the whole program on SDL's offscreen driver with the sample tree our
// tools make, the update and the composed frame (bloom and grading on) of
// each pass on the table and the passes from a press of the left flipper key
// to the paddle's first move.
#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ResourceHandler.h"
#include "InputRecording.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "SampleBench.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"
#include "../tests/source/SampleWorldMenu.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kTable[] = "bumbleglen_table";
constexpr int32_t kLeftFlipperId = 11;
constexpr int kStepsPerDrop = 600;
constexpr int kWarmUpPasses = 60;
constexpr int kTimedPasses = 300;
// A press every this many passes, held for half of them.
constexpr int kPressEvery = 30;
std::vector<double> g_lUpdateSeconds;
std::vector<double> g_lFrameSeconds;
std::vector<double> g_lPressPasses;

CLevel* RunningLevel(const char* name)
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == name && level->m_iActivityState == kLevelCurrent && level->m_pMainBall &&
             level->m_pMainBall->m_pBody
           ? level
           : nullptr;
}

CInputEvent Key(uint8_t kind, uint8_t key)
{
  CInputEvent event{};
  event.m_uKind = kind;
  event.m_Key.m_uCode = key;
  return event;
}

// The platform loop as fast as the machine draws: on the running start
// screen it asks for the table; on the running table each pass is timed
// (the update from the end of the last frame to the start of this one, and
// the drawn frame), and the left flipper key is pressed and released.
class CTableSystem : public CSystem_DirectX
{
public:
  void RenderFrame() override
  {
    const Clock::time_point start = Clock::now();
    const double update = std::chrono::duration<double>(start - m_LastFrameEnd).count();
    m_FramePacer.m_iFrame = 0;
    CKestrune* game = static_cast<CKestrune*>(m_pApp);
    if (++m_iAllPasses > 20000 && game)
      game->m_iQuit = 1;
    CLevel* table = RunningLevel(kTable);
    if (!m_bAsked && game && m_Menu.Step(*game) && RunningLevel("_start_screen"))
    {
      m_bAsked = true;
      GetLevelHandler().LoadLevel(kTable, true, false);
    }
    if (table && game)
      WatchFlipper(*game, *table);
    CSystem_DirectX::RenderFrame();
    m_LastFrameEnd = Clock::now();
    if (!table)
      return;
    ++m_iPasses;
    if (m_iPasses > kWarmUpPasses)
    {
      g_lUpdateSeconds.push_back(update);
      g_lFrameSeconds.push_back(std::chrono::duration<double>(m_LastFrameEnd - start).count());
    }
    if (m_iPasses >= kWarmUpPasses + kTimedPasses && game)
      game->m_iQuit = 1;
  }

private:
  CMainMenuPass m_Menu;
  // After the update of the pass: a new press is sent, or the paddle
  // watched for its first move since the press.
  void WatchFlipper(CKestrune& game, CLevel& table)
  {
    auto* flipper = dynamic_cast<CObject_Flipper_Basic*>(table.FindById(kLeftFlipperId, true));
    if (!flipper || !flipper->m_pBody)
      return;
    const float angle = flipper->GetBodyAngle();
    if (m_iPressedAt >= 0 && !m_bMoved && std::fabs(angle - m_fAngleAtPress) > 1e-4f)
    {
      m_bMoved = true;
      g_lPressPasses.push_back(static_cast<double>(m_iPasses - m_iPressedAt));
    }
    if (m_iPasses <= kWarmUpPasses)
      return;
    const int phase = m_iPasses % kPressEvery;
    if (phase == 0)
    {
      game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_LSHIFT));
      m_iPressedAt = m_iPasses;
      m_fAngleAtPress = angle;
      m_bMoved = false;
    }
    else if (phase == kPressEvery / 2)
      game.OnInputEvent(Key(CInputEvent::KeyUp, KEY_LSHIFT));
  }

  Clock::time_point m_LastFrameEnd = Clock::now();
  int m_iAllPasses = 0;
  int m_iPasses = 0;
  bool m_bAsked = false;
  int m_iPressedAt = -1;
  float m_fAngleAtPress = 0.0f;
  bool m_bMoved = true;
};

void BM_TableStep(benchmark::State& state)
{
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  GetLevelHandler().LoadLevel(kTable, true, false);
  CGameState& game = GetGameState();
  CLevel* level = RunningLevel(kTable);
  if (!level)
  {
    state.SkipWithError("the table has no ball");
    return;
  }
  b2Body* ball = level->m_pMainBall->m_pBody;
  const b2Vec2 drop = ball->GetPosition();
  int steps = 0;
  for (auto _ : state)
  {
    // Put back on the spawner now and then: the steps of a ball in play.
    if (++steps % kStepsPerDrop == 0 && !static_cast<CObject_Ball*>(level->m_pMainBall)->m_pHolder)
    {
      state.PauseTiming();
      ball->SetTransform(drop, 0.0f);
      ball->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
      ball->SetAwake(true);
      state.ResumeTiming();
    }
    game.m_Camera.m_View = CVector3{0.0f, 0.0f, 0.8f};
    game.AdvanceGameTime(false);
    game.Step();
  }
  state.counters["objects"] = static_cast<double>(level->m_lObjects.size());
  GetLevelHandler() = CLevelHandler();
  game.ReleaseReferences();
  g_GameServices.m_pResourceHandler = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path data = FindSampleData(kTable);
  if (data.empty() || !RunSampleProgram<CTableSystem>("table_bench") ||
      g_lFrameSeconds.empty())
  {
    fprintf(stderr, "the program did not run on the table\n");
    return 1;
  }
  InitObjectDefs(false);
  g_GameServices.m_uObjectKindFingerprint = ComputeObjectKindFingerprint();
  g_GameServices.m_bEditorEnabled = false;
  // The table's art is uploaded as its step bench loads it.
  if (!EnsureTestRenderer())
  {
    fprintf(stderr, "no GL device\n");
    return 1;
  }
  auto folder = std::make_unique<CSampleLevelsFolder>("table_bench_levels", std::vector<std::string>{kTable});
  PrepareLevelCaches({kTable});
  benchmark::RegisterBenchmark("BM_TableLoad/FromJson", BM_SampleLevelLoad, std::string(kTable), false)
    ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_TableLoad/FromCache", BM_SampleLevelLoad, std::string(kTable), true)
    ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_TableStep", BM_TableStep)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_TablePass/Update", BM_TimedPasses, &g_lUpdateSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TablePass/ComposedFrame", BM_TimedPasses, &g_lFrameSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  folder.reset();
  printf("table, %zu passes: update %.3f ms, composed frame %.3f ms (median); %zu presses of the left flipper key, "
         "passes to the paddle's first move: median %.0f, most %.0f\n",
         g_lFrameSeconds.size(), Median(g_lUpdateSeconds) * 1e3, Median(g_lFrameSeconds) * 1e3,
         g_lPressPasses.size(), Median(g_lPressPasses),
         g_lPressPasses.empty() ? -1.0 : *std::max_element(g_lPressPasses.begin(), g_lPressPasses.end()));
  return 0;
}
