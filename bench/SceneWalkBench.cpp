// One frame's scene walk: 5,000 drawables in the scene lists of four levels
// on screen, merged by layer key in one pass, each culled against its view
// and drawn (counted). The walk must not allocate: the global operator new
// of this program counts, and the count per frame is printed.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "Kestrune_DrawContext.h"
#include "Kestrune_Scene2DKestrune.h"

namespace
{
std::atomic<long> g_iAllocations{0};

constexpr int kViews = 4;
constexpr int kDrawables = 5000;

class CDot : public CScene2DObject
{
public:
  explicit CDot(const CFloatRect& rect) : m_Rect(rect) {}
  bool IsVisible(const CSceneView& view) override { return view.IsRectVisible(m_Rect, 0.0f, false); }
  void Draw(const CSceneView& view) override { s_iDrawn += view.m_iCurrentLayer >= 0 ? 1 : 0; }

  CFloatRect m_Rect;
  static long s_iDrawn;
};
long CDot::s_iDrawn = 0;

void BM_SceneWalk(benchmark::State& state)
{
  CScene2DKestrune scenes[kViews];
  CSceneView views[kViews];
  for (int i = 0; i < kDrawables; ++i)
  {
    const float x = static_cast<float>((i * 37) % 1600);
    const float y = static_cast<float>((i * 53) % 900);
    // Draw layers 0 to 31 with sub-layer slots, spread over the levels.
    const uint32_t key = (static_cast<uint32_t>(i % 32) << 16) | 0x8000u | static_cast<uint32_t>(i % 256);
    scenes[i % kViews].Add(std::make_shared<CDot>(CFloatRect{x, y, x + 24.0f, y + 24.0f}), key);
  }
  for (int v = 0; v < kViews; ++v)
  {
    views[v].m_pScene = &scenes[v];
    views[v].m_ViewRect = CFloatRect{0.0f, 0.0f, 1280.0f, 720.0f};
  }

  long frames = 0;
  const long before = g_iAllocations.load();
  for (auto _ : state)
  {
    scenes[0].Render(views, kViews, 0, kSceneEndKey);
    ++frames;
  }
  const long allocations = g_iAllocations.load() - before;
  benchmark::DoNotOptimize(CDot::s_iDrawn);
  state.counters["allocations_per_frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
  std::printf("scene walk: %d drawables over %d views, %ld allocations in %ld frames\n", kDrawables, kViews,
              allocations, frames);
}
BENCHMARK(BM_SceneWalk);
} // namespace

// The replacement pair allocates with malloc and frees with free; the
// compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
  g_iAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
