// One frame of the whole program on the start screen, headless: the sample
// tree made by our tools in a fresh folder, the program started on it on
// SDL's offscreen driver, and each pass of its loop timed once the start
// screen runs with its ball: the update step, and the drawn frame (the
// render step with the level, the ball and the HUD, the capture and the
// present). The frame budget is 16.7 ms; the figures are printed against it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
namespace fs = std::filesystem;

constexpr double kFrameMilliseconds = 16.667;
constexpr int kWarmUpPasses = 60;
constexpr int kTimedPasses = 300;

using Clock = std::chrono::steady_clock;

std::vector<double> g_lUpdateSeconds;
std::vector<double> g_lFrameSeconds;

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
    if (!StartScreenRuns() && m_iPasses == 0)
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
  Clock::time_point m_LastFrameEnd = Clock::now();
  int m_iPasses = 0;
};

// The sample tree in a fresh folder, the program run on it.
bool RunProgram(const fs::path& data)
{
  char name[] = "/tmp/sample_world_frame_bench_XXXXXX";
  if (!mkdtemp(name))
    return false;
  const fs::path folder = name;
  const fs::path previous = fs::current_path();
  fs::copy(data, folder / "data", fs::copy_options::recursive);
  const std::string tools = PathFolderOf(GetExecutablePath());
  bool ok = true;
  for (const char* tool : {"make_fonts", "make_edit_icons", "make_ball_images", "make_level_art"})
    ok = ok && Sys_SpawnProcess({tools + "/" + tool, folder.string()}, true, true) == 0;
  if (ok && fs::exists(tools + "/make_anime"))
    ok = Sys_SpawnProcess({tools + "/make_anime", (folder / "data").string()}, true, true) == 0;
  if (!ok)
  {
    fprintf(stderr, "the sample tree's tools did not run from %s\n", tools.c_str());
    fs::remove_all(folder);
    return false;
  }
  setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  fs::current_path(folder);
  CTimedSystem* system = new CTimedSystem();
  system->m_Sound.m_bSoundOff = 1;
  const bool ran = system->Run(new CKestrune(system), "");
  FinishEntryPoint(system);
  fs::current_path(previous);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return ran && !g_lFrameSeconds.empty();
}

void BM_StartScreenPass(benchmark::State& state, const std::vector<double>* samples)
{
  size_t next = 0;
  for (auto _ : state)
    state.SetIterationTime((*samples)[next++ % samples->size()]);
}

double MedianMilliseconds(std::vector<double> samples)
{
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2] * 1e3;
}
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path data = FindSampleData();
  if (data.empty() || !RunProgram(fs::absolute(data)))
  {
    fprintf(stderr, "the program did not run on the sample tree\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_StartScreenPass/Update", BM_StartScreenPass, &g_lUpdateSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_StartScreenPass/RenderedFrame", BM_StartScreenPass, &g_lFrameSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double update = MedianMilliseconds(g_lUpdateSeconds);
  const double frame = MedianMilliseconds(g_lFrameSeconds);
  printf("start screen, %zu passes: update %.3f ms, rendered frame %.3f ms (median); ratio of both to the 16.7 ms "
         "frame %.3f\n",
         g_lFrameSeconds.size(), update, frame, (update + frame) / kFrameMilliseconds);
  return 0;
}
