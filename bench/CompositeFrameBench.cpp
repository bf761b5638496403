// One composed 1920 x 1080 frame of the sample world: the world map, the
// west meadow current and the east meadow beside it on screen, their clip
// areas gathered, backgrounds, scenes, map art and the post effects (bloom,
// grading, vignette) through the game's shader set; each frame waits for
// the GPU. The figure is printed against the 16.7 ms frame budget.

#include "BenchFolder.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_CompositeFrame.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "ScreenComposite.h"
#include "Vantro/RenderBloom.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct CBench
{
  bool m_bReady = false;
  CKestrune_ResourceHandler m_Handler;
  CRenderTargetPool m_Pool;
  CImageD3D m_Screen;
  std::shared_ptr<CLevel> m_spMap, m_spWest, m_spEast;
  CVector3 m_Camera{0.0f, 0.0f, 1.0f};
};

CBench* Setup()
{
  static CBench* s_pBench = nullptr;
  if (s_pBench)
    return s_pBench->m_bReady ? s_pBench : nullptr;
  s_pBench = new CBench();
  if (!EnsureTestRenderer(kWidth, kHeight))
    return nullptr;
  // The complete sample tree: the levels draw the art our tools made for them.
  std::error_code error;
  const fs::path work = MakeSampleTreeBenchFolder("bench_composite");
  if (work.empty())
    return nullptr;
  fs::current_path(work, error);
  UseSourceData();

  InitObjectDefs(false);
  g_GameServices.m_pResourceHandler = &s_pBench->m_Handler;
  GetRenderResources().Load(s_pBench->m_Handler, &s_pBench->m_Pool, &GetScreenComposite(), -1);
  if (!BloomShaders().IsRegistered())
    return nullptr;
  s_pBench->m_spMap = GetLevelResource(&s_pBench->m_Handler, "_main_map", true);
  s_pBench->m_spWest = GetLevelResource(&s_pBench->m_Handler, "meadow_west", true);
  s_pBench->m_spEast = GetLevelResource(&s_pBench->m_Handler, "meadow_east", true);
  CLevel* west = s_pBench->m_spWest.get();
  if (west->GetLoadState() != kResourceLoaded || s_pBench->m_spEast->GetLoadState() != kResourceLoaded)
    return nullptr;
  // The view on the seam: the west meadow's right part and the east one's left.
  s_pBench->m_Camera = CVector3{static_cast<float>(west->m_iMaxX - kWidth / 2),
                                static_cast<float>((west->m_iMinY + west->m_iMaxY - kHeight) / 2), 1.0f};
  RenderLock lock;
  s_pBench->m_Screen.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
  s_pBench->m_Screen.SetName("bench screen");
  s_pBench->m_bReady = true;
  return s_pBench;
}

void ComposedFrame(benchmark::State& state)
{
  CBench* bench = Setup();
  if (!bench)
  {
    state.SkipWithError("no GL device or sample levels");
    return;
  }
  std::vector<CImageD3D*> scratch;
  int32_t levels = 0;
  for (auto _ : state)
  {
    RenderLock lock;
    PushRenderTarget(&bench->m_Screen);
    const CVisibleLevels visible =
        GatherVisibleLevels(*bench->m_spWest, bench->m_Camera, false, CIntPoint{kWidth, kHeight});
    CCompositeFrame frame(&scratch, &GetScreenComposite(), bench->m_spWest.get(), bench->m_Camera, 0x3A18u, 0);
    frame.AddLevelsOnScreen(visible);
    levels = frame.m_iLevelCount;
    frame.Composite();
    PopRenderTarget();
    g_Renderer.WaitForGpu();
    ReleaseScratchImages(scratch);
  }
  state.counters["levels"] = static_cast<double>(levels);
}
BENCHMARK(ComposedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("The frame budget is 16.7 ms.\n");
  benchmark::Shutdown();
  return 0;
}
