// Frame time of one bloom of a 1920 x 1080 scene at each quality (1 quarter,
// 2 half, 3 full size), blur amount 8; each frame waits for the GPU.

#include "BenchFolder.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/RenderBloom.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The tree's data/shaders folder: $VANTRO_SOURCE_DIR, else the tree the program was built from.
std::filesystem::path ShaderSourceFolder()
{
  const char* root = std::getenv("VANTRO_SOURCE_DIR");
  return std::filesystem::path(root && root[0] ? root : VANTRO_SOURCE_DIR) / "data/shaders";
}

struct CBench
{
  bool m_bReady = false;
  // The game's shader set hands the bloom pairs over.
  CKestrune_ResourceHandler m_Handler;
  CKestrune_RenderResources m_Resources;
  CRenderTargetPool m_Pool;
  CImageD3D m_Scene;
};

CBench* Setup()
{
  static CBench* s_pBench = nullptr;
  if (s_pBench)
    return s_pBench->m_bReady ? s_pBench : nullptr;
  s_pBench = new CBench();
  if (!EnsureTestRenderer(kWidth, kHeight))
    return nullptr;
  std::filesystem::path from = ShaderSourceFolder();
  std::error_code error;
  const std::filesystem::path work = MakeBenchFolder("bench_bloom");
  std::filesystem::create_directories(work / "data/shaders", error);
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(from, error))
  {
    if (entry.path().extension() == ".fx" &&
        !std::filesystem::copy_file(entry.path(), work / "data/shaders" / entry.path().filename(),
                                    std::filesystem::copy_options::overwrite_existing, error))
      return nullptr;
  }
  std::filesystem::current_path(work, error);
  s_pBench->m_Resources.Load(s_pBench->m_Handler, nullptr, nullptr, -1);
  if (!BloomShaders().IsRegistered())
    return nullptr;
  RenderLock lock;
  s_pBench->m_Scene.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
  s_pBench->m_Scene.SetName("bench scene");
  PushRenderTarget(&s_pBench->m_Scene);
  ClearRenderTarget(0xFF808080);
  PopRenderTarget();
  s_pBench->m_bReady = true;
  return s_pBench;
}

void Bloom(benchmark::State& state)
{
  CBench* bench = Setup();
  if (!bench)
  {
    state.SkipWithError("no GL device or shader sources");
    return;
  }
  const int quality = static_cast<int>(state.range(0));
  const float params[5] = {0.5f, 8.0f, 1.0f, 1.0f, 1.0f};
  const float rect[4] = {0, 0, kWidth, kHeight};
  std::vector<CImageD3D*> scratch;
  for (auto _ : state)
  {
    RenderLock lock;
    CImageD3D* bloom = RenderBloom(bench->m_Pool, BloomShaders(), params, scratch, &bench->m_Scene, rect, quality);
    if (bloom)
      bench->m_Pool.Release(bloom);
    g_Renderer.WaitForGpu();
  }
  ReleaseScratchImages(scratch);
}
BENCHMARK(Bloom)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
