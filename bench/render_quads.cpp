// Quads per second through the vertex stream into a 1920 x 1080 target, and
// the cost of one present, on whatever GL the machine has (software Mesa in
// CI). Each measured frame ends by waiting for the GPU, so rasterising counts.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

CImageD3D* Target()
{
  static CImageD3D* s_pTarget = nullptr;
  if (!s_pTarget)
  {
    s_pTarget = new CImageD3D();
    s_pTarget->Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
    s_pTarget->SetName("bench target");
  }
  return s_pTarget;
}

bool Ready(benchmark::State& state)
{
  if (EnsureTestRenderer(kWidth, kHeight))
    return true;
  state.SkipWithError("no GL device");
  return false;
}

void WaitForGpu()
{
  std::shared_ptr<CGpuQuery> query;
  g_Renderer.m_spDevice->CreateQuery(GpuQuery_Event, query);
  g_Renderer.m_spContext->End(query.get());
  bool done = false;
  while (GpuSucceeded(g_Renderer.m_spContext->GetData(query.get(), &done, 0)) && !done)
  {
  }
}

// Quads of side state.range(1) pixels, state.range(0) per draw call, 16384
// per frame, spread over the target; state.range(2) gives each draw call a
// colour of its own.
void QuadsThroughVertexStream(benchmark::State& state)
{
  if (!Ready(state))
    return;
  const int perDraw = static_cast<int>(state.range(0));
  const float side = static_cast<float>(state.range(1));
  const bool changeColour = state.range(2) != 0;
  constexpr int kQuadsPerFrame = 16384;
  std::vector<CImageD3D*> scratch;
  uint32_t seed = 1;
  RenderLock lock;
  // Batches above 64 KiB are fine here; the one-time content warning is not wanted.
  g_Renderer.m_bLargeAllocWarned = 1;
  PushRenderTarget(Target());
  for (auto _ : state)
  {
    ClearRenderTarget(0xFF000000);
    for (int drawn = 0; drawn < kQuadsPerFrame; drawn += perDraw)
    {
      CVertexBatch batch(scratch, AllocVertices(perDraw * 4 * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC), perDraw * 4);
      for (int i = 0; i < perDraw; ++i)
      {
        seed = seed * 1664525u + 1013904223u;
        float x = static_cast<float>(seed % (kWidth - 64)) + 32.0f;
        float y = static_cast<float>((seed >> 12) % (kHeight - 64)) + 32.0f;
        batch.AddRotatedRectQuad_VTC({x, y}, {side * 0.5f, side * 0.5f}, 0x80000000u | (seed & 0xFFFFFF), CRectF(), 0.0f);
      }
      // A colour per draw call: the constant buffer changes with every draw.
      FlushQuads_VTC(batch, CDrawParams(DrawMode_Alpha, changeColour ? 0xFF000000u | (seed >> 8) : 0xFFFFFFFFu));
    }
    WaitForGpu();
  }
  PopRenderTarget();
  state.SetItemsProcessed(state.iterations() * kQuadsPerFrame);
  state.counters["quads/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kQuadsPerFrame, benchmark::Counter::kIsRate);
}
BENCHMARK(QuadsThroughVertexStream)
    ->ArgNames({"per_draw", "side", "new_colour"})
    ->Args({1, 16, 0})
    ->Args({1, 16, 1})
    ->Args({64, 16, 0})
    ->Args({1024, 16, 0})
    ->Args({1024, 64, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One present of the 1920 x 1080 window (vsync off), lock cycle included.
void Present(benchmark::State& state)
{
  if (!Ready(state))
    return;
  g_Renderer.m_bVsync = false;
  for (auto _ : state)
    g_Renderer.Present();
  g_Renderer.m_bVsync = true;
}
BENCHMARK(Present)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A frame that only clears the window and presents it.
void ClearAndPresent(benchmark::State& state)
{
  if (!Ready(state))
    return;
  g_Renderer.m_bVsync = false;
  for (auto _ : state)
  {
    {
      RenderLock lock;
      PushRenderTarget(&TestDisplayImage());
      ClearRenderTarget(0xFF102030);
      PopRenderTarget();
      WaitForGpu();
    }
    g_Renderer.Present();
  }
  g_Renderer.m_bVsync = true;
}
BENCHMARK(ClearAndPresent)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
