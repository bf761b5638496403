// One 60 Hz frame of an effect with 1,000, 10,000 and 100,000 live particles
// (the last in two emitters: a ring holds at most 65,536): the effect
// runtime's step (its emission on a circle, its retirement of particles past
// their life, motion and gravity) and the basic sprite render's quads for
// every live particle (place, life, colour and size curves, the size spread,
// four vertices), the part of a frame's drawing that grows with the
// particles; against a plain loop doing the same work on its own ring: the
// same emission (the same noise draws, sines and roots), the same
// retirement, motion and gravity, and the same quads with the three-point
// colour and size curves written out. Both sides start from the same
// warmed-up particles. The figure is particles per millisecond; the line
// with "ratio" gives ours over plain as speed (plain time over ours; the
// goal is at least 0.83, at most 1.2 times the plain loop's time). The
// ratio is taken from rounds that alternate the two sides, a few frames
// each, as the median of the rounds' ratios: on a busy machine the load
// changes within seconds, and two sides timed one after the other would
// each see a different machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchGoal.h"
#include "FxSystem.h"
#include "Kestrune.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/ValueText.h"
#include "Vantro/VertexFormat.h"

namespace
{
constexpr int kLifeFrames = 120;
// An emitter's ring holds at most 65,536 particles: larger counts take
// several emitters of one effect.
constexpr int kPerEmitter = 50000;
constexpr int kWarmUpFrames = kLifeFrames + 20;
constexpr int kCounts[] = {1000, 10000, 100000};
constexpr Color32 kColours[3] = {0xFFFFE0A0u, 0xC0FF8040u, 0x00802010u};
constexpr float kSizes[3] = {8.0f, 12.0f, 4.0f};
constexpr float kSizeRng = 0.25f;
constexpr int kImageSize = 16;
constexpr int32_t kSeedFactor = 104729;
constexpr float kTwoPiF = 6.28318531f;
constexpr float kPiF = 3.14159265f;

// The plain loop's colour: per channel a + (b - a) * t rounded half away
// from zero, which stays within the byte for t in 0..1.
inline Color32 PlainLerp(Color32 from, Color32 to, float t)
{
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8)
  {
    const int32_t a = static_cast<int32_t>((from >> shift) & 0xFF);
    const int32_t b = static_cast<int32_t>((to >> shift) & 0xFF);
    const float d = static_cast<float>(b - a) * t;
    result |= static_cast<uint32_t>(a + static_cast<int32_t>(d + std::copysign(0.5f, d))) << shift;
  }
  return result;
}

inline float PlainAge(int64_t time, int64_t birth)
{
  const int64_t age = time - birth;
  return static_cast<float>(static_cast<int32_t>(static_cast<uint64_t>(age) >> 32)) +
         static_cast<float>(static_cast<uint32_t>(age)) * 2.3283064e-10f;
}

struct CBench
{
  explicit CBench(int live)
  {
    FillNoiseTable(g_afNoiseTable);
    m_spSprite = std::make_shared<CFx_Render_Sprite_Basic>();
    std::copy(std::begin(kColours), std::end(kColours), m_spSprite->m_auColors);
    std::copy(std::begin(kSizes), std::end(kSizes), m_spSprite->m_afSizes);
    m_spSprite->m_fSizeRng = kSizeRng;
    m_Image.m_iWidth = m_Image.m_iHeight = m_Image.m_iTextureWidth = m_Image.m_iTextureHeight = kImageSize;
    const int emitters = (live + kPerEmitter - 1) / kPerEmitter;
    for (int i = 0; i < emitters; ++i)
    {
      std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kFxEmitCircle);
      emitter->m_iParticleDuration = kLifeFrames;
      emitter->m_fEmitRate = static_cast<float>(live / emitters) * 60.0f / kLifeFrames;
      emitter->m_fParticleSpeedRng = 0.5f;
      emitter->m_fDirectionRng = 0.3f;
      emitter->m_lProcesses.push_back(CreateFxProcess(kFxProcessAcceleration));
      emitter->m_lRenders = {m_spSprite};
      m_Fx.m_lEmitters.push_back(emitter);
    }
    m_pEmitter = m_Fx.m_lEmitters[0].get();
    m_Instance.Init(&m_Fx, 7, nullptr);
    m_Instance.Start(1000, nullptr, false);
    size_t capacity = 0;
    for (const CFxEmitterState& state : m_Instance.m_lEmitters)
      capacity += state.m_lRing.size();
    m_lVertices.resize(capacity * 4);
    for (m_iFrame = 1000; m_iFrame < 1000 + kWarmUpFrames; ++m_iFrame)
      Step();
    // The plain loop keeps one ring of them all, starting as a copy of ours.
    const CFxEmitterState& first = m_Instance.m_lEmitters[0];
    m_lPlain.reserve(capacity);
    for (const CFxEmitterState& state : m_Instance.m_lEmitters)
    {
      m_iLive += state.LiveCount();
      const int32_t size = static_cast<int32_t>(state.m_lRing.size());
      for (int32_t i = state.m_iTail; i != state.m_iHead; i = i + 1 == size ? 0 : i + 1)
        m_lPlain.push_back(state.m_lRing[static_cast<size_t>(i)]);
    }
    // Sorted by birth, so that the oldest are let go first.
    std::stable_sort(m_lPlain.begin(), m_lPlain.end(),
                     [](const CFxParticle& a, const CFxParticle& b) { return a.m_iBirth < b.m_iBirth; });
    m_iPlainHead = static_cast<int32_t>(m_lPlain.size());
    m_iPlainTail = 0;
    m_lPlain.resize(capacity);
    m_lPlainVertices.resize(capacity * 4);
    m_fPlainRate = static_cast<double>(m_pEmitter->m_fEmitRate) * emitters;
    m_iPlainCounter = first.m_iCounterEmit;
    m_iPlainLast = first.m_iLastTime;
    m_iPlainStart = FxFrames(first.m_iStartFrame);
    m_iPlainSeed = first.m_iSeed;
    m_iPlainRetired = first.m_iRetired;
  }

  // Both sides out of line, so that a profile tells them apart. Whole
  // frames: the draw's sub-step fraction is 0 on both.
  [[gnu::noinline]] void Step()
  {
    const int64_t time = FxFrames(m_iFrame);
    CFxDrawArgs args;
    args.m_plImages = &m_lScratch;
    args.m_Transform = m_Transform;
    args.m_iTime = time;
    CVertex_VTC* out = m_lVertices.data();
    for (size_t e = 0; e < m_Fx.m_lEmitters.size(); ++e)
    {
      CFxEmitterState& state = m_Instance.m_lEmitters[e];
      const CFx_EmitBase& emitter = *m_Fx.m_lEmitters[e];
      emitter.Advance(m_Transform, time, state, false);
      // The render counter as the emitter's draw sets it, then its runs.
      state.m_iCounterRender = static_cast<int32_t>(
        static_cast<uint32_t>(state.m_iSeed + 1) * static_cast<uint32_t>(kSeedFactor) +
        static_cast<uint32_t>(7 * m_spSprite->GetRandomCount()) * static_cast<uint32_t>(state.m_iRetired));
      args.m_pEmitter = &emitter;
      args.m_pState = &state;
      const int32_t size = static_cast<int32_t>(state.m_lRing.size());
      const bool wraps = state.m_iHead < state.m_iTail;
      const int32_t first = wraps ? size - state.m_iTail : state.m_iHead - state.m_iTail;
      m_spSprite->WriteQuads(args, state.m_lRing.data() + state.m_iTail, first, m_Image, out);
      out += static_cast<size_t>(first) * 4;
      if (wraps && state.m_iHead != 0)
      {
        m_spSprite->WriteQuads(args, state.m_lRing.data(), state.m_iHead, m_Image, out);
        out += static_cast<size_t>(state.m_iHead) * 4;
      }
    }
  }

  float Draw(int32_t step)
  {
    m_iPlainCounter = static_cast<int32_t>(static_cast<uint32_t>(m_iPlainCounter) + static_cast<uint32_t>(step));
    return g_afNoiseTable[static_cast<uint32_t>(m_iPlainCounter) & 8191];
  }

  // The same step written out: due particles from the emission rate, born
  // on the circle, the dead let go, motion and gravity, then the colours.
  [[gnu::noinline]] void PlainStep(int32_t frame)
  {
    const int64_t time = FxFrames(frame);
    const int32_t size = static_cast<int32_t>(m_lPlain.size());
    const int64_t oldest = time - FxFrames(kLifeFrames);
    while (m_iPlainTail != m_iPlainHead && m_lPlain[static_cast<size_t>(m_iPlainTail)].m_iBirth <= oldest)
    {
      m_iPlainTail = m_iPlainTail + 1 == size ? 0 : m_iPlainTail + 1;
      ++m_iPlainRetired;
    }
    const double rate = m_fPlainRate;
    auto due = [&](int64_t t) {
      return static_cast<int64_t>(std::trunc(FxSeconds(static_cast<int64_t>(std::llround(static_cast<double>(t) * rate)))));
    };
    const int64_t dueA = due(m_iPlainLast - m_iPlainStart);
    const int64_t n = due(time - m_iPlainStart) - dueA;
    const float interval = (1.0f / static_cast<float>(m_fPlainRate)) * (60.0f * 4294967296.0f);
    int64_t birth = static_cast<int64_t>(static_cast<float>(dueA + 1) * interval) + m_iPlainStart;
    const int64_t step = static_cast<int64_t>(interval);
    const float radius = 24.0f, spread = m_pEmitter->m_fDirectionRng, speedRng = m_pEmitter->m_fParticleSpeedRng;
    for (int64_t k = 0; k < n; ++k)
    {
      CFxParticle& p = m_lPlain[static_cast<size_t>(m_iPlainHead)];
      m_iPlainHead = m_iPlainHead + 1 == size ? 0 : m_iPlainHead + 1;
      const float r = std::sqrt(Draw(1) * 0.999f + 0.001f) * radius;
      const float theta = Draw(1) * kTwoPiF;
      p.m_fX = std::sin(theta) * r;
      p.m_fY = -std::cos(theta) * r;
      const float d = (Draw(1) * kTwoPiF - kPiF) * spread + theta;
      p.m_fRotation = 0.0f * Draw(1);
      p.m_fAngularVelocity = 0.0f * (2.0f * Draw(1) - 1.0f);
      const float speed = 100.0f * (1.0f + speedRng * (2.0f * Draw(1) - 1.0f));
      p.m_fVX = std::sin(d) * speed;
      p.m_fVY = -std::cos(d) * speed;
      p.m_iBirth = birth + static_cast<int64_t>(Draw(1) * 0.0);
      birth += step;
    }
    m_iPlainLast = time;
    const float dt = 1.0f / 60.0f;
    for (int32_t i = m_iPlainTail; i != m_iPlainHead; i = i + 1 == size ? 0 : i + 1)
    {
      CFxParticle& p = m_lPlain[static_cast<size_t>(i)];
      p.m_fX += p.m_fVX * dt;
      p.m_fY += p.m_fVY * dt;
      p.m_fRotation += p.m_fAngularVelocity * dt;
      p.m_fVY += dt * 100.0f;
    }
    // The quads: two draws a particle from the render counter (its life's
    // spread, its size's), the curves, four corners.
    const FxTransform& t = m_Transform;
    const float c = std::cos(-t.m_fAngle), s = std::sin(-t.m_fAngle);
    const float w = static_cast<float>(kImageSize), scale = t.m_fScale / w;
    const float durationRng = m_pEmitter->m_fParticleDurationRng, duration = static_cast<float>(kLifeFrames);
    uint32_t counter = static_cast<uint32_t>(m_iPlainSeed + 1) * static_cast<uint32_t>(kSeedFactor) +
                       14u * static_cast<uint32_t>(m_iPlainRetired);
    CVertex_VTC* out = m_lPlainVertices.data();
    for (int32_t i = m_iPlainTail; i != m_iPlainHead; i = i + 1 == size ? 0 : i + 1)
    {
      const CFxParticle& p = m_lPlain[static_cast<size_t>(i)];
      const float x = p.m_fX, y = p.m_fY;
      const float cx = (c * x - s * y) * t.m_fScale - t.m_fX, cy = (s * x + c * y) * t.m_fScale - t.m_fY;
      counter += 7;
      const float g = g_afNoiseTable[counter & 8191];
      const float life = PlainAge(time, p.m_iBirth) / ((1.0f + durationRng * (2.0f * g - 1.0f)) * duration);
      Color32 colour = 0;
      float size = 0.0f;
      if (life >= 0.0f && life < 1.0f)
      {
        const bool early = life < 0.5f;
        colour = early ? PlainLerp(kColours[0], kColours[1], 2.0f * life)
                       : PlainLerp(kColours[1], kColours[2], 2.0f * life - 1.0f);
        size = early ? kSizes[0] + (kSizes[1] - kSizes[0]) * (2.0f * life)
                     : kSizes[1] + (kSizes[2] - kSizes[1]) * (2.0f * life - 1.0f);
      }
      counter += 7;
      const float k = g_afNoiseTable[counter & 8191];
      const float half = size * (1.0f + kSizeRng * (2.0f * k - 1.0f)) * 0.5f * w * scale;
      const float rotation = p.m_fRotation - t.m_fAngle;
      float ax = half, ay = 0.0f, bx = 0.0f, by = half;
      if (rotation != 0.0f)
      {
        const float rc = std::cos(rotation), rs = std::sin(rotation);
        ax = rc * half;
        ay = rs * half;
        bx = -rs * half;
        by = rc * half;
      }
      out[0] = {cx - ax - bx, cy - ay - by, 0.0f, colour, 0.0f, 0.0f};
      out[1] = {cx + ax - bx, cy + ay - by, 0.0f, colour, 1.0f, 0.0f};
      out[2] = {cx - ax + bx, cy - ay + by, 0.0f, colour, 0.0f, 1.0f};
      out[3] = {cx + ax + bx, cy + ay + by, 0.0f, colour, 1.0f, 1.0f};
      out += 4;
    }
  }

  int32_t PlainLive() const
  {
    const int32_t live = m_iPlainHead - m_iPlainTail;
    return live < 0 ? live + static_cast<int32_t>(m_lPlain.size()) : live;
  }

  std::shared_ptr<CFx_Render_Sprite_Basic> m_spSprite;
  CImageD3D m_Image;
  std::vector<CImageD3D*> m_lScratch;
  CFxSystem m_Fx;
  CFx_EmitBase* m_pEmitter = nullptr;
  CFxInstance m_Instance;
  FxTransform m_Transform;
  int32_t m_iFrame = 0;
  int64_t m_iLive = 0;
  std::vector<CFxParticle> m_lPlain;
  std::vector<CVertex_VTC> m_lVertices, m_lPlainVertices;
  double m_fPlainRate = 0.0;
  int32_t m_iPlainHead = 0, m_iPlainTail = 0, m_iPlainCounter = 0, m_iPlainSeed = 0;
  int64_t m_iPlainRetired = 0;
  int64_t m_iPlainLast = 0, m_iPlainStart = 0;
};

// Rounds of each side in turn, each side first in every other round so
// that neither always finds the caches as the other left them.
constexpr int kRounds = 31;
constexpr int kFramesPerRound = 8;

double RoundSeconds(CBench& bench, bool ours, int32_t& frame)
{
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kFramesPerRound; ++k, ++frame)
  {
    if (ours)
    {
      bench.m_iFrame = frame;
      bench.Step();
    }
    else
      bench.PlainStep(frame);
  }
  benchmark::DoNotOptimize(bench.m_lVertices.data());
  benchmark::DoNotOptimize(bench.m_lPlainVertices.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median over the rounds of plain time over ours.
double InterleavedRatio(int index)
{
  CBench bench(kCounts[index]);
  int32_t ourFrame = bench.m_iFrame, plainFrame = bench.m_iFrame;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round)
  {
    double ours, plain;
    if (round % 2 == 0)
    {
      ours = RoundSeconds(bench, true, ourFrame);
      plain = RoundSeconds(bench, false, plainFrame);
    }
    else
    {
      plain = RoundSeconds(bench, false, plainFrame);
      ours = RoundSeconds(bench, true, ourFrame);
    }
    ratios.push_back(plain / ours);
  }
  std::nth_element(ratios.begin(), ratios.begin() + kRounds / 2, ratios.end());
  return ratios[kRounds / 2];
}

double g_afOurs[3] = {}, g_afPlain[3] = {};
int64_t g_aiLive[3] = {}, g_aiPlainLive[3] = {};

void BM_FxParticles(benchmark::State& state)
{
  const int index = static_cast<int>(state.range(0));
  CBench bench(kCounts[index]);
  const bool ours = state.range(1) != 0;
  int32_t frame = bench.m_iFrame;
  for (auto _ : state)
  {
    if (ours)
    {
      bench.m_iFrame = frame;
      bench.Step();
    }
    else
      bench.PlainStep(frame);
    ++frame;
    benchmark::DoNotOptimize(bench.m_lVertices.data());
    benchmark::DoNotOptimize(bench.m_lPlainVertices.data());
  }
  const double perMs = static_cast<double>(bench.m_iLive) * static_cast<double>(state.iterations());
  state.counters["particles_per_ms"] = benchmark::Counter(perMs / 1000.0, benchmark::Counter::kIsRate);
  int64_t live = 0;
  for (const CFxEmitterState& emitter : bench.m_Instance.m_lEmitters)
    live += emitter.LiveCount();
  state.counters["live"] = static_cast<double>(ours ? live : bench.PlainLive());
  (ours ? g_aiLive : g_aiPlainLive)[index] = static_cast<int64_t>(state.counters["live"]);
}
BENCHMARK(BM_FxParticles)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMicrosecond);

class CFxReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
    {
      auto it = run.counters.find("particles_per_ms");
      if (run.run_type != Run::RT_Iteration || it == run.counters.end())
        continue;
      const std::string name = run.benchmark_name();
      const int index = name.find("/0/") != std::string::npos ? 0 : name.find("/1/") != std::string::npos ? 1 : 2;
      (name.back() == '1' ? g_afOurs : g_afPlain)[index] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  CFxReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bool same = true;
  for (int i = 0; i < 3; ++i)
  {
    if (g_afPlain[i] <= 0.0)
      continue;
    printf("%d particles (ours %lld live, plain %lld live): runtime %.1f particles per ms, plain loop %.1f\n",
           kCounts[i], static_cast<long long>(g_aiLive[i]), static_cast<long long>(g_aiPlainLive[i]), g_afOurs[i],
           g_afPlain[i]);
    PrintGoal(("particles update and sprite quads, " + std::to_string(kCounts[i])).c_str(), InterleavedRatio(i),
              1.0 / 1.2);
    same = same && std::abs(g_aiLive[i] - g_aiPlainLive[i]) <= kCounts[i] / 50 + 2;
  }
  benchmark::Shutdown();
  if (!same)
    printf("the plain loop does not keep as many particles as the runtime: it does other work\n");
  return same ? 0 : 1;
}
