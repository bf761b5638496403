// One frame of the whole program on the start screen, headless: the sample
// tree made by our tools in a fresh folder, the program started on it on
// SDL's offscreen driver, and each pass of its loop timed once the start
// screen runs with its ball: the update step, and the drawn frame (the
// render step with the level, the ball and the HUD, the capture and the
// present). The frame budget is 16.7 ms; the figures are printed against it.
#include <chrono>
#include <cstdio>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "SampleBench.h"
#include "../tests/source/SampleWorldMenu.h"

namespace
{
namespace fs = std::filesystem;

constexpr double kFrameMilliseconds = 16.667;
constexpr int kWarmUpPasses = 60;
constexpr int kTimedPasses = 300;

using Clock = std::chrono::steady_clock;

std::vector<double> g_lUpdateSeconds;
std::vector<double> g_lFrameSeconds;

bool StartScreenRuns()
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == "_start_screen" && level->m_iActivityState == kLevelCurrent &&
         level->m_pMainBall;
}

// The platform loop as fast as the machine draws, each pass timed: the
// update from the end of the last frame to the start of this one.
class CTimedSystem : public CSystem_DirectX
{
public:
  void RenderFrame() override
  {
    const Clock::time_point start = Clock::now();
    const double update = std::chrono::duration<double>(start - m_LastFrameEnd).count();
    m_FramePacer.m_iFrame = 0;
    CSystem_DirectX::RenderFrame();
    m_LastFrameEnd = Clock::now();
    CKestrune* game = static_cast<CKestrune*>(m_pApp);
    if (m_iPasses == 0 && !(game && m_Menu.Step(*game) && StartScreenRuns()))
      return;
    ++m_iPasses;
    if (m_iPasses > kWarmUpPasses)
    {
      g_lUpdateSeconds.push_back(update);
      g_lFrameSeconds.push_back(std::chrono::duration<double>(m_LastFrameEnd - start).count());
    }
    if (m_iPasses >= kWarmUpPasses + kTimedPasses && m_pApp)
      m_pApp->m_iQuit = 1;
  }

private:
  CMainMenuPass m_Menu;
  Clock::time_point m_LastFrameEnd = Clock::now();
  int m_iPasses = 0;
};

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path data = FindSampleData("_start_screen");
  if (data.empty() ||
      !RunSampleProgram<CTimedSystem>("sample_world_frame_bench") ||
      g_lFrameSeconds.empty())
  {
    fprintf(stderr, "the program did not run on the sample tree\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_StartScreenPass/Update", BM_TimedPasses, &g_lUpdateSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_StartScreenPass/RenderedFrame", BM_TimedPasses, &g_lFrameSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double update = Median(g_lUpdateSeconds) * 1e3;
  const double frame = Median(g_lFrameSeconds) * 1e3;
  printf("start screen, %zu passes: update %.3f ms, rendered frame %.3f ms (median); ratio of both to the 16.7 ms "
         "frame %.3f\n",
         g_lFrameSeconds.size(), update, frame, (update + frame) / kFrameMilliseconds);
  return 0;
}
