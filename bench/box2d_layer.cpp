// The lone step of the Box2D layer against Box2D's own world step, on one
// pile of 1,000 circles: body steps per millisecond of each, and the layer's
// cost per body step as a ratio of the world's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/Extras/2DTools/Box2DBody.h"

namespace
{
constexpr int kCircles = 1000;
constexpr float kDt = 1.0f / 60.0f;

// A box of 40 columns with 1,000 circles of 6 px radius dropped in and
// settled; sleeping is off so that every world step works on every body.
struct CPile
{
  std::unique_ptr<b2World> m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
  std::vector<b2Body*> m_lCircles;

  CPile()
  {
    CBox2DParams wall;
    CreateBoxBody(m_pWorld.get(), CFloatRect{-40, 1000, 560, 1040}, wall);
    CreateBoxBody(m_pWorld.get(), CFloatRect{-40, -400, 0, 1000}, wall);
    CreateBoxBody(m_pWorld.get(), CFloatRect{520, -400, 560, 1000}, wall);
    CBox2DParams ball;
    ball.m_iBodyType = 2;
    ball.m_fDensity = 1.0f;
    ball.m_fFriction = 0.3f;
    for (int i = 0; i < kCircles; ++i)
    {
      float x = 7.0f + static_cast<float>(i % 40) * 12.8f + static_cast<float>((i / 40) % 2) * 3.0f;
      float y = 990.0f - static_cast<float>(i / 40) * 13.0f;
      m_lCircles.push_back(CreateCircleBody(m_pWorld.get(), CVector2{x, y}, 6.0f, ball));
    }
    m_pWorld->SetAllowSleeping(false);
    for (int i = 0; i < 120; ++i)
      m_pWorld->Step(kDt, 8, 3);
  }
};

CPile& Pile()
{
  static CPile pile;
  return pile;
}

void SetBodySteps(benchmark::State& state, int64_t perIteration)
{
  state.counters["body_steps_per_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations() * perIteration) / 1000.0, benchmark::Counter::kIsRate);
}

// Box2D's own step of the whole pile: 1,000 body steps.
void BM_WorldStep(benchmark::State& state)
{
  CPile pile;
  for (auto _ : state)
    pile.m_pWorld->Step(kDt, 8, 3);
  SetBodySteps(state, kCircles);
}
BENCHMARK(BM_WorldStep)->Unit(benchmark::kMicrosecond);

// The probe as the render step makes it: a ball made just above one circle
// of the pile's top row, stepped alone through its contacts (ten steps),
// then destroyed.
void BM_StepBodyAloneProbe(benchmark::State& state)
{
  CPile& pile = Pile();
  b2World* world = pile.m_pWorld.get();
  CBox2DParams params;
  params.m_iBodyType = 2;
  params.m_fDensity = 1.0f;
  params.m_fFriction = 0.3f;
  int next = 0;
  for (auto _ : state)
  {
    b2Body* source = pile.m_lCircles[static_cast<size_t>(kCircles - 40 + next)];
    next = (next + 7) % 40;
    b2Vec2 p = kPixelsPerMetre * source->GetPosition();
    b2Body* probe = CreateCircleBody(world, CVector2{p.x, p.y - 14.0f}, 6.0f, params);
    probe->SetLinearVelocity(b2Vec2(0.0f, 1.0f));
    StepBodyAlone(world, probe, kDt);
    world->DestroyBody(probe);
  }
  SetBodySteps(state, kStepAlonePasses);
}
BENCHMARK(BM_StepBodyAloneProbe)->Unit(benchmark::kMicrosecond);

// One circle of the pile itself stepped alone: its contacts already exist.
void BM_StepBodyAloneInPile(benchmark::State& state)
{
  CPile pile;
  size_t next = 0;
  for (auto _ : state)
  {
    StepBodyAlone(pile.m_pWorld.get(), pile.m_lCircles[next], kDt);
    next = (next + 97) % pile.m_lCircles.size();
  }
  SetBodySteps(state, kStepAlonePasses);
}
BENCHMARK(BM_StepBodyAloneInPile)->Unit(benchmark::kMicrosecond);

class CRateReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
    {
      auto it = run.counters.find("body_steps_per_ms");
      if (it != run.counters.end())
        m_Rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> m_Rates;
};
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  CRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double world = reporter.m_Rates["BM_WorldStep"];
  for (const char* name : {"BM_StepBodyAloneProbe", "BM_StepBodyAloneInPile"})
  {
    double layer = reporter.m_Rates[name];
    if (world > 0.0 && layer > 0.0)
      printf("%s: %.0f body steps/ms, world step %.0f body steps/ms, layer overhead ratio %.2f\n", name, layer, world,
             world / layer);
  }
  benchmark::Shutdown();
  return 0;
}
