// A frame of 200 effects in a level's scene (100 endless fountains and 100
// bursts, each burst spawned again through CObject::SpawnFx once the scene
// has let the last one go), played and drawn by the scene's pass into a
// 1280 x 720 target, against a plain loop doing the same work in the same
// run: it takes the effects' particles once and from then on plays them
// itself (the fountains' emission, the bursts coming back once spent, the
// dead let go, motion and gravity, the fading colour) and draws them as
// plain sprites (the same quads, texture and blend, one draw call per
// effect). Both wait for the GPU at the end of a frame.
//
// Heap allocations of the main thread are counted over the first frame,
// which spawns the effects (pool objects and rings), and the 120 frames
// after it, which must take nothing from the heap or the program fails.
// The timed frames that follow are not counted.
//
// Printed: the allocation counts, both frame times, and the ratio of the
// plain frame's time to ours (ours/plain as speed: 1 means as fast as the
// plain draws).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>
#include <new>
#include <vector>

#include "BenchGpu.h"
#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFountains = 100;
constexpr int kBursts = 100;
constexpr int32_t kLayerKey = 0x0D80FF;
constexpr float kHalf = 8.0f; // the sprites are 16 pixels

// Only the main thread's allocations, and only while counting. The
// software GL driver compiles a shader variant the first time a draw state
// is used, which may fall in any frame: its compiler's heap is the
// driver's, told apart by the library its caller lives in.
thread_local bool t_bCounting = false;
std::atomic<long> g_iAllocations{0};
std::atomic<long> g_iDriverAllocations{0};

bool CalledFromTheDriver()
{
  void* frames[48];
  const int count = backtrace(frames, 48);
  for (int i = 1; i < count; ++i)
  {
    Dl_info info;
    if (dladdr(frames[i], &info) == 0 || !info.dli_fname)
      continue;
    const char* file = info.dli_fname;
    if (strstr(file, "_dri.so") || strstr(file, "libLLVM") || strstr(file, "libgallium"))
      return true;
  }
  return false;
}

void NoteAllocation()
{
  t_bCounting = false;
  (CalledFromTheDriver() ? g_iDriverAllocations : g_iAllocations).fetch_add(1, std::memory_order_relaxed);
  t_bCounting = true;
}


// A soft round dot, white, its alpha falling to the rim.
std::shared_ptr<CImageD3D> Dot()
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(32, 32, ImageFormat_BGRA, 0);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(image->m_Pixels.Data());
  for (int y = 0; y < 32; ++y)
  {
    for (int x = 0; x < 32; ++x)
    {
      const float d = std::sqrt((x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f)) / 16.0f;
      const float a = d < 1.0f ? (1.0f - d) * (1.0f - d) : 0.0f;
      pixels[y * image->m_iTextureWidth + x] = (static_cast<uint32_t>(a * 255.0f) << 24) | 0x00FFFFFFu;
    }
  }
  image->SetName("bench dot");
  image->Upload();
  return image;
}

std::shared_ptr<CFx_EmitBase> Emitter(int32_t type, float rate, int32_t life, const std::shared_ptr<CImageD3D>& image,
                                      Color32 colour)
{
  std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kFxEmitPoint);
  emitter->m_iEmitType = type;
  emitter->m_fEmitRate = rate;
  emitter->m_iParticleDuration = life;
  emitter->m_fParticleSpeed = 90.0f;
  emitter->m_fParticleSpeedRng = 0.5f;
  emitter->m_fDirectionRng = 1.0f;
  emitter->m_lProcesses = {CreateFxProcess(kFxProcessAcceleration)};
  auto sprite = std::make_shared<CFx_Render_Sprite_Basic>();
  sprite->m_Image.m_spImage = image;
  sprite->m_iDrawMode = DrawMode_Alpha;
  sprite->m_auColors[0] = colour;
  sprite->m_auColors[1] = colour;
  sprite->m_auColors[2] = colour & 0x00FFFFFFu;
  sprite->m_iSizeCurve = kFxCurveNone;
  sprite->m_afSizes[0] = 2.0f * kHalf;
  emitter->m_lRenders = {sprite};
  return emitter;
}

struct CPlainQuad
{
  CVector2 m_Centre;
  Color32 m_uColour;
};

// An effect as the plain loop plays it: where it is, its particles and
// what it emits.
struct CPlainEffect
{
  CVector2 m_Centre;
  bool m_bFountain = false;
  Color32 m_uColour = 0;
  std::vector<CFxParticle> m_lParticles;
  double m_fDue = 0.0;
};

constexpr float kFountainRate = 30.0f;
constexpr int32_t kFountainLife = 40;
constexpr float kBurstCount = 24.0f;
constexpr int32_t kBurstLife = 45;

struct CWorld
{
  CWorld()
  {
    FillNoiseTable(g_afNoiseTable);
    g_GameServices.m_pCurrentLevel = &m_Level;
    g_GameServices.m_iDisplayWidth = kWidth;
    g_GameServices.m_iDisplayHeight = kHeight;
    CGameState& game = GetGameState();
    game.m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    game.m_iGameClock = int64_t(1000) << 32;
    m_Level.m_sName = "bench";
    m_Level.SetUp();
    m_Level.m_iActivityState = kLevelActive;
    m_Owner.m_iId = 1;
    m_Owner.m_iKind = 55;
    m_Owner.m_pLevel = &m_Level;
    {
      RenderLock lock;
      m_spDot = Dot();
      m_Target.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
      m_Target.SetName("bench target");
    }
    m_Fountain.m_sName = "bench/fountain";
    m_Fountain.m_lEmitters = {Emitter(CFx_EmitBase::kContinuous, kFountainRate, kFountainLife, m_spDot, 0xC0FFD070u)};
    m_Burst.m_sName = "bench/burst";
    m_Burst.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, kBurstCount, kBurstLife, m_spDot, 0xC070C0FFu)};
    // As the game draws a level: its categories, the camera at the origin at zoom 1.
    SetupDrawContext(&m_Level, m_View, &m_lScratch, &m_Level.m_Scene, CVector3{0.0f, 0.0f, 1.0f}, kWidth, kHeight,
                     0xFFFFu, 0);
    m_lPlain.reserve(16384);
    m_lPlainRuns.reserve(kFountains + kBursts);
  }

  // A place on the screen, away from its edges.
  CVector3 NextPlace()
  {
    m_uSeed = m_uSeed * 1664525u + 1013904223u;
    return CVector3{64.0f + static_cast<float>(m_uSeed % (kWidth - 128)),
                    64.0f + static_cast<float>((m_uSeed >> 12) % (kHeight - 128)), 0.0f};
  }

  // The scene's effects of that definition, those it is letting go included.
  int CountInScene(const CFxSystem& fx) const
  {
    int count = 0;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      const auto* effect = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      count += effect && effect->m_Instance.m_pFx == &fx;
    }
    return count;
  }

  // Every burst the scene has let go is spawned again somewhere else; the
  // first call spawns them all, and the fountains.
  void TopUp()
  {
    for (int n = CountInScene(m_Fountain); n < kFountains; ++n)
      m_Owner.SpawnFx(&m_Fountain, NextPlace(), kLayerKey, false, ++m_iSpawned, true, false);
    for (int n = CountInScene(m_Burst); n < kBursts; ++n)
      m_Owner.SpawnFx(&m_Burst, NextPlace(), kLayerKey, false, ++m_iSpawned, true, false);
  }

  // One game frame: the clock moves on, spent bursts come back, and the
  // scene's pass plays and draws every effect.
  void OurFrame()
  {
    CGameState& game = GetGameState();
    game.m_iGameClock += int64_t(1) << 32;
    ++game.m_iTickCounter;
    TopUp();
    ClearRenderTarget(0xFF000000u);
    m_Level.m_Scene.Render(&m_View, 1, 0, kSceneEndKey);
    WaitForGpu();
  }

  // The live particles of every effect as the frame left them: from here
  // on the plain loop plays them.
  void TakeParticles()
  {
    m_lPlainEffects.clear();
    m_iPlainTime = GetGameState().m_iGameClock;
    size_t total = 0;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      const auto* effect = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      if (!effect || entry.m_uRemovePending || effect->m_Instance.m_lEmitters.empty())
        continue;
      CPlainEffect plain;
      plain.m_Centre = effect->m_Position;
      plain.m_bFountain = effect->m_Instance.m_pFx == &m_Fountain;
      plain.m_uColour = plain.m_bFountain ? 0xC0FFD070u : 0xC070C0FFu;
      plain.m_lParticles.reserve(64);
      for (const CFxEmitterState& state : effect->m_Instance.m_lEmitters)
      {
        const int32_t size = static_cast<int32_t>(state.m_lRing.size());
        for (int32_t i = state.m_iTail; size > 0 && i != state.m_iHead; i = (i + 1) % size)
          plain.m_lParticles.push_back(state.m_lRing[static_cast<size_t>(i)]);
      }
      total += plain.m_lParticles.size();
      m_lPlainEffects.push_back(std::move(plain));
    }
    m_lPlain.reserve(total * 2 + 1024);
  }

  float PlainRandom()
  {
    m_uPlainSeed = m_uPlainSeed * 1664525u + 1013904223u;
    return static_cast<float>(m_uPlainSeed >> 8) * (1.0f / 16777216.0f);
  }

  void PlainEmit(CPlainEffect& effect, int count, int64_t birth)
  {
    for (int i = 0; i < count; ++i)
    {
      const float direction = PlainRandom() * 6.2831853f;
      const float speed = 90.0f * (1.0f + 0.5f * (2.0f * PlainRandom() - 1.0f));
      CFxParticle p;
      p.m_iBirth = birth;
      p.m_fVX = std::sin(direction) * speed;
      p.m_fVY = -std::cos(direction) * speed;
      effect.m_lParticles.push_back(p);
    }
  }

  // One frame of the plain loop: emission, the dead let go, motion and
  // gravity, each particle's colour fading out over its life; the quads
  // of each effect then drawn as one batch.
  void PlainFrame()
  {
    m_iPlainTime += int64_t(1) << 32;
    const float dt = 1.0f / 60.0f;
    m_lPlain.clear();
    m_lPlainRuns.clear();
    for (CPlainEffect& effect : m_lPlainEffects)
    {
      const int32_t life = effect.m_bFountain ? kFountainLife : kBurstLife;
      const int64_t oldest = m_iPlainTime - (int64_t(life) << 32);
      std::vector<CFxParticle>& particles = effect.m_lParticles;
      particles.erase(std::remove_if(particles.begin(), particles.end(),
                                     [oldest](const CFxParticle& p) { return p.m_iBirth <= oldest; }),
                      particles.end());
      if (effect.m_bFountain)
      {
        effect.m_fDue += kFountainRate / 60.0;
        const int count = static_cast<int>(effect.m_fDue);
        effect.m_fDue -= count;
        PlainEmit(effect, count, m_iPlainTime);
      }
      else if (particles.empty())
      {
        effect.m_Centre = CVector2{NextPlace().x, NextPlace().y};
        PlainEmit(effect, static_cast<int>(kBurstCount), m_iPlainTime);
      }
      const size_t first = m_lPlain.size();
      const float lifeFrames = static_cast<float>(life);
      const Color32 points[3] = {effect.m_uColour, effect.m_uColour, effect.m_uColour & 0x00FFFFFFu};
      for (CFxParticle& p : particles)
      {
        p.m_fX += p.m_fVX * dt;
        p.m_fY += p.m_fVY * dt;
        p.m_fVY += dt * 100.0f;
        const float t = static_cast<float>(static_cast<double>(m_iPlainTime - p.m_iBirth) / 4294967296.0) / lifeFrames;
        Color32 colour = points[1];
        if (t >= 0.5f)
          LerpColor(points[1], colour, points[2], 2.0f * t - 1.0f);
        m_lPlain.push_back(CPlainQuad{CVector2{effect.m_Centre.x + p.m_fX, effect.m_Centre.y + p.m_fY}, colour});
      }
      m_lPlainRuns.push_back({first, m_lPlain.size()});
    }
    DrawPlainQuads();
  }

  // The plain quads drawn as sprites, one batch per effect.
  void DrawPlainQuads()
  {
    ClearRenderTarget(0xFF000000u);
    const CVector2 half{kHalf, kHalf};
    const CVector2 extent{1.0f, 1.0f};
    for (const auto& run : m_lPlainRuns)
    {
      const int count = static_cast<int>(run.second - run.first);
      if (count == 0)
        continue;
      void* memory = AllocVertices(count * 4 * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC);
      if (!memory)
        continue;
      CVertexBatch batch(m_lScratch, memory, count * 4);
      for (size_t i = run.first; i < run.second; ++i)
        batch.AddRotatedQuad_VTC(m_lPlain[i].m_Centre, half, m_lPlain[i].m_uColour, extent, 0.0f);
      FlushQuads_VTC(batch, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, m_spDot.get()));
    }
    WaitForGpu();
  }

  // The target's pixels that are not the cleared black.
  size_t Coverage()
  {
    CImageD3D copy;
    copy.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_KeepPixels);
    g_Renderer.BindRenderTarget();
    copy.ReadBack(m_Target);
    size_t covered = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        covered += (copy.GetPixel(x, y) & 0x00FFFFFFu) != 0;
    return covered;
  }

  // One quad as the effects draw theirs.
  void WarmUpRenderer()
  {
    m_lPlain.assign(1, CPlainQuad{CVector2{100.0f, 100.0f}, 0xFFFFFFFFu});
    m_lPlainRuns.assign(1, {0, 1});
    DrawPlainQuads();
    m_lPlain.clear();
    m_lPlainRuns.clear();
  }

  size_t EffectsInScene() const
  {
    size_t count = 0;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      count += !entry.m_uRemovePending && dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
    return count;
  }

  CLevel m_Level;
  CObject m_Owner;
  CFxSystem m_Fountain, m_Burst;
  std::shared_ptr<CImageD3D> m_spDot;
  CImageD3D m_Target;
  CSceneView m_View;
  std::vector<CImageD3D*> m_lScratch;
  std::vector<CPlainQuad> m_lPlain;
  std::vector<std::pair<size_t, size_t>> m_lPlainRuns;
  std::vector<CPlainEffect> m_lPlainEffects;
  int64_t m_iPlainTime = 0;
  uint32_t m_uPlainSeed = 11;
  uint32_t m_uSeed = 7;
  int32_t m_iSpawned = 0;
  bool m_bFirstDone = false;
};

// Made once and never destroyed: the level and its images outlive the
// renderer's teardown at exit otherwise.
CWorld* g_pWorld = nullptr;

long g_iFirstFrameAllocations = -1;
long g_iLaterAllocations = 0;
long g_iLaterFrames = 0;
long g_iRespawned = 0;
size_t g_uEffects = 0, g_uParticles = 0, g_uPlainEffects = 0;
double g_fOursSeconds = 0.0, g_fPlainSeconds = 0.0;
long g_iTimedFrames = 0;
size_t g_uOursCovered = 0, g_uPlainCovered = 0;

long CountedFrame(CWorld& world)
{
  const long before = g_iAllocations.load();
  t_bCounting = true;
  world.OurFrame();
  t_bCounting = false;
  return g_iAllocations.load() - before;
}

void FxFrameAgainstPlainSprites(benchmark::State& state)
{
  if (!EnsureTestRenderer(kWidth, kHeight))
  {
    state.SkipWithError("no GL device");
    return;
  }
  if (!g_pWorld)
    g_pWorld = new CWorld();
  CWorld& world = *g_pWorld;
  RenderLock lock;
  // Batches above 64 KiB are fine here; the one-time content warning is not wanted.
  g_Renderer.m_bLargeAllocWarned = 1;
  PushRenderTarget(&world.m_Target);
  if (!world.m_bFirstDone)
  {
    world.m_bFirstDone = true;
    // The stack walker loads its unwinder on first use, and the renderer
    // links a program the first time a draw uses it: both once, before
    // anything is counted.
    void* frames[4];
    backtrace(frames, 4);
    world.WarmUpRenderer();
    g_iFirstFrameAllocations = CountedFrame(world);
    const int32_t spawned = world.m_iSpawned;
    // Past a burst's life and its coming back, so every path has run.
    for (int i = 0; i < 120; ++i)
    {
      g_iLaterAllocations += CountedFrame(world);
      ++g_iLaterFrames;
    }
    g_iRespawned = world.m_iSpawned - spawned;
  }
  if (g_uOursCovered == 0)
  {
    world.OurFrame();
    g_uOursCovered = world.Coverage();
    world.TakeParticles();
    world.PlainFrame();
    g_uPlainCovered = world.Coverage();
  }
  using Clock = std::chrono::steady_clock;
  double ours = 0.0, plain = 0.0;
  bool oursFirst = true;
  for (auto _ : state)
  {
    // Ours plays and draws its frame, the plain loop its own. Which is timed
    // first alternates, so neither always finds the driver as the other
    // left it.
    for (int side = 0; side < 2; ++side)
    {
      const bool oursNow = (side == 0) == oursFirst;
      const Clock::time_point t0 = Clock::now();
      if (oursNow)
      {
        world.OurFrame();
        ours += std::chrono::duration<double>(Clock::now() - t0).count();
      }
      else
      {
        if (world.m_lPlainEffects.empty())
          world.TakeParticles();
        world.PlainFrame();
        plain += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    oursFirst = !oursFirst;
  }
  PopRenderTarget();
  g_uEffects = world.EffectsInScene();
  g_uParticles = world.m_lPlain.size();
  g_uPlainEffects = world.m_lPlainEffects.size();
  // The last (longest) run is the one reported.
  g_fOursSeconds = ours;
  g_fPlainSeconds = plain;
  g_iTimedFrames = static_cast<long>(state.iterations());
  const double frames = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * 1000.0 / frames;
  state.counters["plain_ms"] = plain * 1000.0 / frames;
  state.counters["ratio"] = ours > 0.0 ? plain / ours : 0.0;
  state.counters["effects"] = static_cast<double>(g_uEffects);
  state.counters["particles"] = static_cast<double>(g_uParticles);
}
BENCHMARK(FxFrameAgainstPlainSprites)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

// The replacement pair allocates with malloc and frees with free; the
// compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
  if (t_bCounting)
    NoteAllocation();
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_iFirstFrameAllocations < 0)
  {
    printf("no GL device: nothing measured\n");
    return 0;
  }
  printf("%zu effects, %zu live particles: first frame (spawning them) %ld allocations; %ld allocations in the %ld "
         "frames after it, which spawned %ld bursts again (the GL driver's shader compiles, not counted: %ld)\n",
         g_uEffects, g_uParticles, g_iFirstFrameAllocations, g_iLaterAllocations, g_iLaterFrames, g_iRespawned,
         g_iDriverAllocations.load());
  printf("pixels drawn: %zu by the effects, %zu by the plain draws\n", g_uOursCovered, g_uPlainCovered);
  if (g_iTimedFrames > 0 && g_fOursSeconds > 0.0)
    printf("frame of effects %.3f ms, plain loop playing and drawing the same %zu effects %.3f ms: ratio %.3f (plain time / ours)\n",
           g_fOursSeconds * 1000.0 / static_cast<double>(g_iTimedFrames), g_uPlainEffects,
           g_fPlainSeconds * 1000.0 / static_cast<double>(g_iTimedFrames), g_fPlainSeconds / g_fOursSeconds);
  if (g_iLaterAllocations != 0)
  {
    printf("FAILED: a frame of effects after the first took from the heap\n");
    return 1;
  }
  return 0;
}
