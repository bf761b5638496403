// One 60 Hz step of four busy effect emitters (about 1,200 live particles
// each, under gravity, a random kick and a vortex), advanced through the
// effect runtime with its emission and retirement, against a plain loop over
// a copy of the same particles applying the same forces. The figure is
// particles simulated per millisecond; the ratio is the runtime's figure
// over the plain loop's.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FxSystem.h"
#include "Kestrune.h"

namespace
{
constexpr int kEmitters = 4;
constexpr int kWarmUpFrames = 240;

struct CBench
{
  CBench()
  {
    FillNoiseTable(g_afNoiseTable);
    for (int i = 0; i < kEmitters; ++i)
    {
      std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kFxEmitCircle);
      emitter->m_fEmitRate = 600.0f;
      emitter->m_fParticleSpeedRng = 0.5f;
      emitter->m_fDirectionRng = 0.3f;
      emitter->m_lProcesses.push_back(CreateFxProcess(kFxProcessAcceleration));
      emitter->m_lProcesses.push_back(CreateFxProcess(kFxProcessRandomness));
      emitter->m_lProcesses.push_back(CreateFxProcess(kFxProcessVortex));
      m_Fx.m_lEmitters.push_back(emitter);
    }
    m_Instance.Init(&m_Fx, 7, nullptr);
    m_Instance.Start(1000, nullptr, false);
    for (m_iFrame = 1000; m_iFrame < 1000 + kWarmUpFrames; ++m_iFrame)
      Step();
    for (const CFxEmitterState& state : m_Instance.m_lEmitters)
    {
      m_iLive += state.LiveCount();
      for (int32_t i = state.m_iTail; i != state.m_iHead; i = (i + 1) % static_cast<int32_t>(state.m_lRing.size()))
        m_lPlain.push_back(state.m_lRing[static_cast<size_t>(i)]);
    }
  }

  void Step()
  {
    // No renders: this is the simulation alone.
    for (size_t i = 0; i < m_Fx.m_lEmitters.size(); ++i)
    {
      CFxEmitterState& state = m_Instance.m_lEmitters[i];
      m_Fx.m_lEmitters[i]->PreRoll(state, m_Transform, FxFrames(m_iFrame), false);
      m_Fx.m_lEmitters[i]->Advance(m_Transform, FxFrames(m_iFrame), state, false);
    }
  }

  // The same forces as the three processes, written out.
  void PlainStep()
  {
    const float dt = 1.0f / 60.0f;
    for (CFxParticle& p : m_lPlain)
    {
      p.m_fX += p.m_fVX * dt;
      p.m_fY += p.m_fVY * dt;
      p.m_fRotation += p.m_fAngularVelocity * dt;
    }
    for (CFxParticle& p : m_lPlain)
      p.m_fVY = p.m_fVY + dt * 100.0f;
    for (CFxParticle& p : m_lPlain)
    {
      m_iCounter += 31;
      const float a = g_afNoiseTable[m_iCounter & 8191];
      m_iCounter += 31;
      const float b = g_afNoiseTable[m_iCounter & 8191];
      p.m_fVX += 10.0f * (2.0f * b - 1.0f);
      p.m_fVY += 10.0f * (2.0f * a - 1.0f);
    }
    for (CFxParticle& p : m_lPlain)
    {
      const float len = std::sqrt(p.m_fX * p.m_fX + p.m_fY * p.m_fY);
      if (len > 0.0f)
      {
        p.m_fVX += dt * (100.0f * p.m_fY / len - 100.0f * p.m_fX / len);
        p.m_fVY += dt * (-100.0f * p.m_fX / len - 100.0f * p.m_fY / len);
      }
    }
  }

  CFxSystem m_Fx;
  CFxInstance m_Instance;
  FxTransform m_Transform;
  int32_t m_iFrame = 0;
  int64_t m_iLive = 0;
  uint32_t m_iCounter = 0;
  std::vector<CFxParticle> m_lPlain;
};

CBench& Bench()
{
  static CBench bench;
  return bench;
}

double g_fOursPerMs = 0.0;
double g_fPlainPerMs = 0.0;

void BM_FxRuntimeStep(benchmark::State& state)
{
  CBench& bench = Bench();
  for (auto _ : state)
  {
    bench.Step();
    ++bench.m_iFrame;
  }
  state.counters["particles_per_ms"] = benchmark::Counter(
      static_cast<double>(bench.m_iLive) * static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
  state.counters["live"] = static_cast<double>(bench.m_iLive);
}
BENCHMARK(BM_FxRuntimeStep)->Unit(benchmark::kMicrosecond);

void BM_FxPlainLoop(benchmark::State& state)
{
  CBench& bench = Bench();
  for (auto _ : state)
  {
    bench.PlainStep();
    benchmark::DoNotOptimize(bench.m_lPlain.data());
  }
  state.counters["particles_per_ms"] =
      benchmark::Counter(static_cast<double>(bench.m_lPlain.size()) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FxPlainLoop)->Unit(benchmark::kMicrosecond);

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
      if (run.benchmark_name().find("Runtime") != std::string::npos)
        g_fOursPerMs = it->second.value;
      else
        g_fPlainPerMs = it->second.value;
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
  if (g_fPlainPerMs > 0.0)
    printf("%d emitters, %lld live particles: runtime %.1f particles per ms, plain loop %.1f particles per ms, "
           "ratio %.3f\n",
           kEmitters, static_cast<long long>(Bench().m_iLive), g_fOursPerMs, g_fPlainPerMs, g_fOursPerMs / g_fPlainPerMs);
  benchmark::Shutdown();
  return 0;
}
