// Frame time of one bloom of a 1920 x 1080 scene at each quality (1 quarter,
// 2 half, 3 full size), blur amount 8, and of the frame's finish that draws
// it: the half-size bloom over the scene, with and without the grading
// table; each frame waits for the GPU.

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
#include "Vantro/VertexBatch.h"

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The tree's data/shaders folder: $VANTRO_SOURCE_DIR, else the tree the program was built from.
std::filesystem::path ShaderSourceFolder()
{
  // An empty variable counts as unset, so the path built into the program is used for it too.
  const char* root = std::getenv("VANTRO_SOURCE_DIR");
  return std::filesystem::path(root && root[0] ? root : VANTRO_SOURCE_DIR) / "data/shaders";
}

struct CBench
{
  // Set as the last step of Setup, so it stays false when a step before it failed.
  bool m_bReady = false;
  // The game's shader set hands the bloom pairs over.
  CKestrune_ResourceHandler m_Handler;
  CKestrune_RenderResources m_Resources;
  CRenderTargetPool m_Pool;
  CImageD3D m_Scene;
  CImageD3D m_Frame;
  CImageD3D m_Table;
};

// Both benches call this and share one set-up, built on the first call and kept for the whole run.
// Null means a step failed; later calls then return null at once and don't try again.
CBench* Setup()
{
  static CBench* s_pBench = nullptr;
  if (s_pBench)
    return s_pBench->m_bReady ? s_pBench : nullptr;
  // Stored before the first step that can fail, so an early return leaves an object that is not
  // ready, which the check above turns into null.
  s_pBench = new CBench();
  if (!EnsureTestRenderer(kWidth, kHeight))
    return nullptr;
  std::filesystem::path from = ShaderSourceFolder();
  std::error_code error;
  const std::filesystem::path work = MakeBenchFolder("bench_bloom");
  std::filesystem::create_directories(work / "data/shaders", error);
  // With the error code given, a folder that can't be opened yields an empty loop instead of an
  // exception.
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(from, error))
  {
    if (entry.path().extension() == ".fx" &&
        !std::filesystem::copy_file(entry.path(), work / "data/shaders" / entry.path().filename(),
                                    std::filesystem::copy_options::overwrite_existing, error))
      return nullptr;
  }
  // The shader copies must be in place before this. From here on, relative paths of the whole
  // process start at the work folder.
  std::filesystem::current_path(work, error);
  s_pBench->m_Resources.Load(s_pBench->m_Handler, nullptr, nullptr, -1);
  if (!BloomShaders().IsRegistered())
    return nullptr;
  RenderLock lock;
  s_pBench->m_Scene.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
  s_pBench->m_Scene.SetName("bench scene");
  PushRenderTarget(&s_pBench->m_Scene);
  // One flat colour everywhere, so each bloom gets the same input.
  ClearRenderTarget(0xFF808080);
  PopRenderTarget();
  s_pBench->m_Frame.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
  s_pBench->m_Frame.SetName("bench frame");
  // A grading table of 16 slices of 16 x 16.
  s_pBench->m_Table.Create(256, 16, ImageFormat_BGRA, ImageFlag_RenderTarget);
  s_pBench->m_Table.SetName("bench grading");
  PushRenderTarget(&s_pBench->m_Table);
  ClearRenderTarget(0xFF406080);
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
  // Kept across the iterations and released after the loop, so that the release is not timed.
  std::vector<CImageD3D*> scratch;
  for (auto _ : state)
  {
    RenderLock lock;
    CImageD3D* bloom = RenderBloom(bench->m_Pool, BloomShaders(), params, scratch, &bench->m_Scene, rect, quality);
    // Given back in each iteration, so the pool doesn't have to supply one more image per frame.
    if (bloom)
      bench->m_Pool.Release(bloom);
    // Inside the timed loop, so that the time covers the GPU's work and not just the handing over
    // of the draws.
    g_Renderer.WaitForGpu();
  }
  ReleaseScratchImages(scratch);
}
// Real time is measured because CPU time would miss the time spent blocked on the GPU.
BENCHMARK(Bloom)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 1: with the grading table.
void Combine(benchmark::State& state)
{
  CBench* bench = Setup();
  if (!bench)
  {
    state.SkipWithError("no GL device or shader sources");
    return;
  }
  const bool graded = state.range(0) != 0;
  const float params[5] = {0.5f, 8.0f, 1.0f, 1.0f, 1.0f};
  const float rect[4] = {0, 0, kWidth, kHeight};
  std::vector<CImageD3D*> scratch;
  CImageD3D* bloom;
  {
    RenderLock lock;
    // Made once, ahead of the timed loop, so only the combining is measured. The image stays out
    // of the pool until the last frame has sampled it.
    bloom = RenderBloom(bench->m_Pool, BloomShaders(), params, scratch, &bench->m_Scene, rect, 2);
  }
  if (!bloom)
  {
    state.SkipWithError("no bloom");
    return;
  }
  const BloomPair pair = graded ? BloomPair_CombineAndColorGrade : BloomPair_Combine;
  const CImageD3D& scene = bench->m_Scene;
  for (auto _ : state)
  {
    RenderLock lock;
    PushRenderTarget(&bench->m_Frame);
    CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_VTT), VertexFormat_VTT), 4);
    CVertex_VTT* v = reinterpret_cast<CVertex_VTT*>(batch.m_pCursor);
    const float bw = static_cast<float>(bloom->m_iWidth), bh = static_cast<float>(bloom->m_iHeight);
    // The scene's coordinates are fractions of its texture, which may be larger than the image:
    // 1920 pixels in a texture 2048 wide would give 0.9375. The bloom's coordinates above are in
    // its own pixels instead.
    const float su = static_cast<float>(scene.m_iWidth) / static_cast<float>(scene.m_iTextureWidth);
    const float sv = static_cast<float>(scene.m_iHeight) / static_cast<float>(scene.m_iTextureHeight);
    // The corners run in a zigzag, two at y 0 and then two at kHeight. Each holds a position, the
    // bloom's coordinates and then the scene's.
    v[0] = {0, 0, 0, 0, 0, 0, 0};
    v[1] = {kWidth, 0, 0, bw, 0, su, 0};
    v[2] = {0, kHeight, 0, 0, bh, 0, sv};
    v[3] = {kWidth, kHeight, 0, bw, bh, su, sv};
    FlushVertices(VertexFormat_VTT, batch,
                  CDrawParams(static_cast<DrawMode>(BloomShaders().m_aiModes[pair]), 0xFFFFFFFF, bloom,
                              &bench->m_Scene, graded ? &bench->m_Table : nullptr));
    PopRenderTarget();
    g_Renderer.WaitForGpu();
  }
  // The lock of each iteration ended with it, so the release takes one of its own.
  RenderLock lock;
  bench->m_Pool.Release(bloom);
  ReleaseScratchImages(scratch);
}
BENCHMARK(Combine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
