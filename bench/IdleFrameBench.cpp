// The whole program at rest, headless, on the sample tree our tools make:
// on the start screen and then on the pinball table, once each level has
// run a while with nothing loading or waiting to start, 120 passes of the
// platform loop counted for the heap allocations of the main thread and
// timed for the main thread's CPU against the wall clock. The frame pacer
// keeps its 60 Hz, so a wait that spins on the main thread shows as CPU
// beside the frame's own work.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/Vantro/ThreadAllocations.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_Object.h"
#include "SampleBench.h"
#include "../tests/source/SampleWorldAtRest.h"
#include "../tests/source/SampleWorldMenu.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpPasses = 120;
constexpr int kCountedPasses = 120;
constexpr char kStartScreen[] = "_start_screen";
constexpr char kTable[] = "bumbleglen_table";

double ThreadCpuSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct CLevelFigures
{
  const char* m_pName;
  size_t m_uAllocations = 0;
  double m_fCpuSeconds = 0.0;
  double m_fWallSeconds = 0.0;
  std::string m_sWhere;
  bool m_bDone = false;
};

CLevelFigures g_aFigures[] = {{kStartScreen, 0, 0.0, 0.0, {}, false}, {kTable, 0, 0.0, 0.0, {}, false}};

bool Running(const CKestrune& game, const char* name)
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == name && level->m_iActivityState == kLevelCurrent && level->m_pMainBall &&
         !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

// The platform loop as the player runs it, paced: each level in turn is
// warmed up, then its passes are counted from the start of one frame to the
// start of the frame 120 passes later.
class CIdleSystem : public CSystem_DirectX
{
public:
  void RenderFrame() override
  {
    CKestrune* game = static_cast<CKestrune*>(m_pApp);
    if (game && ++m_iAllPasses > 20000)
      game->m_iQuit = 1;
    if (game && m_iLevel < 2)
      Watch(*game);
    CSystem_DirectX::RenderFrame();
  }

private:
  CMainMenuPass m_Menu;
  void Watch(CKestrune& game)
  {
    CLevelFigures& figures = g_aFigures[m_iLevel];
    if (m_iPasses == 0 && !(m_Menu.Step(game) && Running(game, figures.m_pName)))
      return;
    // A neighbour arriving late is the level's set-up, not a pass at rest:
    // warm-up and count begin again after it.
    if (SampleWorldSettling())
    {
      if (m_iPasses >= kWarmUpPasses)
        StopCountingAllocations();
      m_iPasses = 0;
      return;
    }
    ++m_iPasses;
    if (m_iPasses == kWarmUpPasses)
    {
      m_fCpuStart = ThreadCpuSeconds();
      m_WallStart = Clock::now();
      StartCountingAllocations();
    }
    if (m_iPasses < kWarmUpPasses + kCountedPasses)
      return;
    figures.m_uAllocations = StopCountingAllocations();
    figures.m_fCpuSeconds = (ThreadCpuSeconds() - m_fCpuStart) / kCountedPasses;
    figures.m_fWallSeconds = std::chrono::duration<double>(Clock::now() - m_WallStart).count() / kCountedPasses;
    figures.m_sWhere = DescribeCountedAllocations();
    figures.m_bDone = true;
    m_iPasses = 0;
    if (++m_iLevel == 1)
      GetLevelHandler().LoadLevel(kTable, true, false);
    else
      game.m_iQuit = 1;
  }

  int m_iAllPasses = 0;
  int m_iLevel = 0;
  int m_iPasses = 0;
  double m_fCpuStart = 0.0;
  Clock::time_point m_WallStart;
};

std::vector<double> g_lStartScreenCpu, g_lTableCpu;
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path data = FindSampleData(kStartScreen);
  if (data.empty() || !RunSampleProgram<CIdleSystem>("idle_frame_bench") ||
      !g_aFigures[0].m_bDone || !g_aFigures[1].m_bDone)
  {
    fprintf(stderr, "the program did not run on the sample tree's start screen and table\n");
    return 1;
  }
  // Google Benchmark reports the CPU per pass; the counts follow below.
  g_lStartScreenCpu.assign(1, g_aFigures[0].m_fCpuSeconds);
  g_lTableCpu.assign(1, g_aFigures[1].m_fCpuSeconds);
  benchmark::RegisterBenchmark("BM_IdlePass/StartScreenMainThreadCpu", BM_TimedPasses, &g_lStartScreenCpu)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_IdlePass/TableMainThreadCpu", BM_TimedPasses, &g_lTableCpu)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const CLevelFigures& figures : g_aFigures)
    printf("%s, %d paced passes: %zu main-thread allocations (%.2f a pass); main thread CPU %.3f ms a pass of "
           "%.3f ms\n",
           figures.m_pName, kCountedPasses, figures.m_uAllocations,
           static_cast<double>(figures.m_uAllocations) / kCountedPasses, figures.m_fCpuSeconds * 1e3,
           figures.m_fWallSeconds * 1e3);
  for (const CLevelFigures& figures : g_aFigures)
    if (figures.m_uAllocations)
      printf("the first on %s:\n%s", figures.m_pName, figures.m_sWhere.c_str());
  if (!AllocationCountingWorks())
    printf("(allocations are not counted under a sanitizer)\n");
  return 0;
}
