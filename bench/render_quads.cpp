// Quads per second through the vertex stream into a 1920 x 1080 target, the
// same quads drawn with plain OpenGL 3.3 in the same run for comparison
// (uploaded the same way: straight into a mapped vertex ring), and the cost
// of one present, on whatever GL the machine has (software Mesa in CI). Each
// measured frame ends by waiting for the GPU, so rasterising counts.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "BenchGpu.h"
#include "Vantro/Platform/GpuRawQuads.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kQuadsPerFrame = 16384;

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

// A 16 x 16 picture with soft edges, drawn by the textured cases.
CImageD3D* Picture()
{
  static CImageD3D* s_pPicture = nullptr;
  if (!s_pPicture)
  {
    s_pPicture = new CImageD3D();
    s_pPicture->Create(16, 16, ImageFormat_BGRA, 0);
    for (int y = 0; y < 16; ++y)
    {
      for (int x = 0; x < 16; ++x)
      {
        uint32_t alpha = static_cast<uint32_t>(255 - 8 * (x > y ? x : y));
        reinterpret_cast<uint32_t*>(s_pPicture->m_Pixels.Data())[y * s_pPicture->m_iTextureWidth + x] = (alpha << 24) | 0x00C08040u;
      }
    }
    s_pPicture->SetName("bench picture");
    RenderLock lock;
    s_pPicture->Upload();
  }
  return s_pPicture;
}

bool Ready(benchmark::State& state)
{
  if (EnsureTestRenderer(kWidth, kHeight))
    return true;
  state.SkipWithError("no GL device");
  return false;
}


// The target's pixels as 0xAARRGGBB.
std::vector<uint32_t> TargetPixels()
{
  CImageD3D copy;
  copy.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_KeepPixels);
  g_Renderer.BindRenderTarget();
  copy.ReadBack(*Target());
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x < kWidth; ++x)
      pixels[static_cast<size_t>(y) * kWidth + x] = copy.GetPixel(x, y);
  }
  return pixels;
}

// The n-th quad of a frame: centre and colour from a fixed sequence.
struct CQuad
{
  float x, y;
  uint32_t colour;
};
inline CQuad NextQuad(uint32_t& seed)
{
  seed = seed * 1664525u + 1013904223u;
  return {static_cast<float>(seed % (kWidth - 64)) + 32.0f, static_cast<float>((seed >> 12) % (kHeight - 64)) + 32.0f,
          0x80000000u | (seed & 0xFFFFFF)};
}

// One frame of kQuadsPerFrame quads through the engine's vertex stream.
void EngineFrame(int perDraw, float side, bool changeColour, CImageD3D* texture, std::vector<CImageD3D*>& scratch)
{
  uint32_t seed = 1;
  const CRectF whole = {0.0f, 0.0f, 1.0f, 1.0f};
  ClearRenderTarget(0xFF000000);
  for (int drawn = 0; drawn < kQuadsPerFrame; drawn += perDraw)
  {
    CVertexBatch batch(scratch, AllocVertices(perDraw * 4 * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC), perDraw * 4);
    for (int i = 0; i < perDraw; ++i)
    {
      CQuad quad = NextQuad(seed);
      batch.AddRotatedRectQuad_VTC({quad.x, quad.y}, {side * 0.5f, side * 0.5f}, quad.colour, whole, 0.0f);
    }
    // A colour per draw call: the constant buffer changes with every draw.
    FlushQuads_VTC(batch, CDrawParams(DrawMode_Alpha, changeColour ? 0xFF000000u | (seed >> 8) : 0xFFFFFFFFu, texture));
  }
  WaitForGpu();
}

// The same frame with plain GL calls.
void RawFrame(CGpuRawQuads& raw, int perDraw, float side, bool changeColour, CImageD3D* texture)
{
  uint32_t seed = 1;
  const float half = side * 0.5f;
  ClearRenderTarget(0xFF000000);
  raw.Begin(Target()->m_spRenderTargetView.get(), kWidth, kHeight, texture ? texture->m_spShaderView.get() : nullptr);
  for (int drawn = 0; drawn < kQuadsPerFrame; drawn += perDraw)
  {
    CGpuRawQuadVertex* v = raw.Map(perDraw);
    for (int i = 0; i < perDraw; ++i, v += 4)
    {
      CQuad quad = NextQuad(seed);
      v[0] = {quad.x - half, quad.y - half, 0.0f, quad.colour, 0.0f, 0.0f};
      v[1] = {quad.x + half, quad.y - half, 0.0f, quad.colour, 1.0f, 0.0f};
      v[2] = {quad.x - half, quad.y + half, 0.0f, quad.colour, 0.0f, 1.0f};
      v[3] = {quad.x + half, quad.y + half, 0.0f, quad.colour, 1.0f, 1.0f};
    }
    raw.Draw(perDraw, changeColour ? 0xFF000000u | (seed >> 8) : 0xFFFFFFFFu);
  }
  WaitForGpu();
  raw.End(*g_Renderer.m_spContext);
  g_Renderer.ResetStateCache();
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
  std::vector<CImageD3D*> scratch;
  RenderLock lock;
  // Batches above 64 KiB are fine here; the one-time content warning is not wanted.
  g_Renderer.m_bLargeAllocWarned = 1;
  PushRenderTarget(Target());
  for (auto _ : state)
    EngineFrame(perDraw, side, changeColour, nullptr, scratch);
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

// Engine and plain GL frames of the same quads (side 16), both in each
// iteration, in turns first, so that both see the same machine load; per_draw quads per draw
// call, textured or not. Each case's ratio (plain GL time / engine time, so
// 1 means as fast as plain GL) is printed at the end.
std::map<std::pair<int, int>, std::pair<double, double>> g_Totals;

void EngineAgainstPlainGl(benchmark::State& state)
{
  if (!Ready(state))
    return;
  const int perDraw = static_cast<int>(state.range(0));
  const bool textured = state.range(1) != 0;
  std::vector<CImageD3D*> scratch;
  CImageD3D* texture = textured ? Picture() : nullptr;
  RenderLock lock;
  static CGpuRawQuads* s_pRaw = nullptr;
  if (!s_pRaw)
  {
    s_pRaw = new CGpuRawQuads();
    bool made = s_pRaw->Init(*g_Renderer.m_spContext);
    g_Renderer.ResetStateCache();
    if (!made)
    {
      state.SkipWithError("plain GL programs refused");
      return;
    }
  }
  g_Renderer.m_bLargeAllocWarned = 1;
  PushRenderTarget(Target());
  // Once per case: both sides must have drawn the same pixels.
  static std::map<std::pair<int, int>, bool> s_Checked;
  if (!s_Checked[{perDraw, textured ? 1 : 0}])
  {
    s_Checked[{perDraw, textured ? 1 : 0}] = true;
    EngineFrame(perDraw, 16.0f, false, texture, scratch);
    std::vector<uint32_t> engineFrame = TargetPixels();
    RawFrame(*s_pRaw, perDraw, 16.0f, false, texture);
    std::vector<uint32_t> rawFrame = TargetPixels();
    size_t differing = 0;
    for (size_t i = 0; i < engineFrame.size(); ++i)
    {
      uint32_t a = engineFrame[i], b = rawFrame[i];
      for (int shift = 0; shift < 32; shift += 8)
      {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 1 || d < -1)
        {
          ++differing;
          break;
        }
      }
    }
    if (differing != 0)
      printf("plain GL drew %zu of %zu pixels differently (per_draw %d, textured %d)\n", differing, engineFrame.size(), perDraw,
             textured ? 1 : 0);
  }
  double engine = 0.0, raw = 0.0;
  using Clock = std::chrono::steady_clock;
  // Which side goes first alternates, so that neither always finds the
  // caches and the driver as the other left them.
  bool engineFirst = true;
  for (auto _ : state)
  {
    for (int side = 0; side < 2; ++side)
    {
      const bool engineNow = (side == 0) == engineFirst;
      Clock::time_point t0 = Clock::now();
      if (engineNow)
        EngineFrame(perDraw, 16.0f, false, texture, scratch);
      else
        RawFrame(*s_pRaw, perDraw, 16.0f, false, texture);
      (engineNow ? engine : raw) += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    engineFirst = !engineFirst;
  }
  PopRenderTarget();
  // The last (longest) run of each case is the one reported.
  g_Totals[{perDraw, textured ? 1 : 0}] = {engine, raw};
  state.counters["engine_ms"] = engine * 1000.0 / static_cast<double>(state.iterations());
  state.counters["gl_ms"] = raw * 1000.0 / static_cast<double>(state.iterations());
  state.counters["ratio"] = engine > 0.0 ? raw / engine : 0.0;
}
BENCHMARK(EngineAgainstPlainGl)
    ->ArgNames({"per_draw", "textured"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({64, 0})
    ->Args({64, 1})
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

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [key, totals] : g_Totals)
  {
    double ratio = totals.first > 0.0 ? totals.second / totals.first : 0.0;
    printf("ratio engine vs plain OpenGL 3.3, %d quad%s per draw, %s: %.3f\n", key.first, key.first == 1 ? "" : "s",
           key.second ? "textured" : "untextured", ratio);
  }
  benchmark::Shutdown();
  return 0;
}
