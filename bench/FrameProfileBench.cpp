// What each pass of a frame costs, in the whole program on the sample tree
// our tools make, headless: the start screen, the table and the table in
// the editor. Per pass: the GPU time and the pixels filled (samples drawn
// and pixels cleared) from the frame profile's queries, and its draws; per
// frame: the CPU time of the whole process (every thread, the GL driver's
// rasterizer threads too), its wall time and the process's resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EditorBench.h"
#include "SceneArrival.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Renders/D3D/FrameProfile.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "../tests/source/SampleWorldMenu.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kTable[] = "bumbleglen_table";

// Resident set in MB, from /proc/self/statm.
double ResidentMegabytes()
{
  FILE* file = fopen("/proc/self/statm", "r");
  if (!file)
    return -1.0;
  long pages = 0, resident = 0;
  const int read = fscanf(file, "%ld %ld", &pages, &resident);
  fclose(file);
  return read == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0 : -1.0;
}

struct CScene
{
  const char* m_pName = "";
  bool m_bTable = false;
  bool m_bEditor = false;
  // Filled by the run.
  std::vector<CFramePassTotals> m_lPasses;
  int32_t m_iProfiledFrames = 0;
  int m_iTimedFrames = 0;
  double m_fCpuSeconds = 0.0;
  double m_fWallSeconds = 0.0;
  double m_fResidentMegabytes = 0.0;
  int32_t m_iWidth = 0, m_iHeight = 0;
  double m_fTextureMegabytes = 0.0;
  int32_t m_iTextures = 0;
  bool m_bRan = false;
};

CScene* g_pScene = nullptr;


// The platform loop as fast as the machine draws: on the start screen, or
// from it to the table (paused there with the editor on, as the editor
// shows a level); once there, warm-up passes, then the timed passes with
// the profile on.
class CProfiledSystem : public CSystem_DirectX
{
public:
  void RenderFrame() override
  {
    m_FramePacer.m_iFrame = 0;
    CKestrune* game = static_cast<CKestrune*>(m_pApp);
    if (game && ++m_iAllPasses > 20000)
      game->m_iQuit = 1;
    CScene& scene = *g_pScene;
    if (!game || !m_Arrival.Step(*game, kTable, scene.m_bTable, scene.m_bEditor))
    {
      CSystem_DirectX::RenderFrame();
      return;
    }
    ++m_iPasses;
    // Warm-up, then the timed passes, then the profiled ones: the profile
    // waits for each pass and would slow the timed frames.
    const int warmUp = OnCi() ? 10 : 60;
    const int timed = OnCi() ? 10 : 150;
    const int profiled = OnCi() ? 5 : 40;
    if (m_iPasses == warmUp + 1)
    {
      m_fCpuStart = ProcessCpuSeconds();
      m_WallStart = Clock::now();
    }
    if (m_iPasses == warmUp + timed + 1)
    {
      scene.m_fCpuSeconds = ProcessCpuSeconds() - m_fCpuStart;
      scene.m_fWallSeconds = std::chrono::duration<double>(Clock::now() - m_WallStart).count();
      scene.m_iTimedFrames = timed;
      scene.m_fResidentMegabytes = ResidentMegabytes();
      scene.m_fTextureMegabytes = static_cast<double>(g_Renderer.m_iTextureBytes) / 1048576.0;
      scene.m_iTextures = g_Renderer.m_iTextureCount;
      scene.m_iWidth = g_GameServices.m_iDisplayWidth;
      scene.m_iHeight = g_GameServices.m_iDisplayHeight;
      GetFrameProfile().Reset();
      GetFrameProfile().SetEnabled(true);
      GetFrameProfile().SetSynchronous(true);
    }
    CSystem_DirectX::RenderFrame();
    if (m_iPasses == warmUp + timed + profiled)
    {
      {
        RenderLock lock;
        GetFrameProfile().Collect(true);
      }
      scene.m_lPasses = GetFrameProfile().GetTotals();
      scene.m_iProfiledFrames = GetFrameProfile().GetFrameCount();
      GetFrameProfile().SetEnabled(false);
      GetFrameProfile().SetSynchronous(false);
      scene.m_bRan = true;
      game->m_iQuit = 1;
    }
  }

private:
  CSceneArrival m_Arrival;
  int m_iAllPasses = 0;
  int m_iPasses = 0;
  double m_fCpuStart = 0.0;
  Clock::time_point m_WallStart;
};

void Print(const CScene& scene)
{
  const double frames = scene.m_iTimedFrames > 0 ? scene.m_iTimedFrames : 1;
  printf("%s at %dx%d, %d frames: CPU %.1f ms per frame (whole process), wall %.1f ms, RSS %.0f MB (%d textures, "
         "%.0f MB)\n",
         scene.m_pName, scene.m_iWidth, scene.m_iHeight, scene.m_iTimedFrames, scene.m_fCpuSeconds / frames * 1e3, scene.m_fWallSeconds / frames * 1e3,
         scene.m_fResidentMegabytes, scene.m_iTextures, scene.m_fTextureMegabytes);
  const double profiled = scene.m_iProfiledFrames > 0 ? scene.m_iProfiledFrames : 1;
  printf("  %-16s %10s %10s %10s %12s %12s %8s\n", "pass", "CPU ms", "wall ms", "GPU ms", "Mpx drawn", "Mpx cleared",
         "draws");
  for (const CFramePassTotals& pass : scene.m_lPasses)
  {
    if (pass.m_iFrames == 0)
      continue;
    printf("  %-16s %10.2f %10.2f %10.2f %12.2f %12.2f %8.1f\n", pass.m_pName,
           static_cast<double>(pass.m_uCpuNanoseconds) / profiled * 1e-6,
           static_cast<double>(pass.m_uWallNanoseconds) / profiled * 1e-6,
           static_cast<double>(pass.m_uNanoseconds) / profiled * 1e-6,
           static_cast<double>(pass.m_uSamples) / profiled * 1e-6,
           static_cast<double>(pass.m_uClearedPixels) / profiled * 1e-6, static_cast<double>(pass.m_iDraws) / profiled);
  }
}

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path tree = MakeCompleteSampleTreeFor(kTable, "frame_profile_tree");
  if (tree.empty())
    return 1;
  // The table first: its resident memory is then its own, not what an
  // earlier run left to the allocator.
  std::vector<CScene> scenes(3);
  scenes[0].m_pName = "table";
  scenes[0].m_bTable = true;
  scenes[1].m_pName = "start screen";
  scenes[2].m_pName = "editor";
  scenes[2].m_bTable = scenes[2].m_bEditor = true;
  const int failed = PlayScenesOnCopies<CProfiledSystem>(tree, scenes, g_pScene, &Print);
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
