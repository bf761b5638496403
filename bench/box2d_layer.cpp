// The lone step of the Box2D layer against Box2D doing the same work its
// own way, on one pile of 1,000 circles: one body advanced by ten steps
// through its contacts while no other body moves. Box2D's side is a copy of
// the pile whose other circles are static, stepped ten times by the world
// with the lone step's iterations. Both sides run in each iteration, in
// turns first; the ratio is the layer's time over Box2D's. The whole
// pile's world step is kept as a figure of its own.

#include <benchmark/benchmark.h>

#include <chrono>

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
// A frozen pile is the same pile with every circle made static after
// settling.
struct CPile
{
  std::unique_ptr<b2World> m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
  std::vector<b2Body*> m_lCircles;

  explicit CPile(bool frozen = false)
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
    if (frozen)
    {
      for (b2Body* circle : m_lCircles)
        circle->SetType(b2_staticBody);
      m_pWorld->Step(0.0f, 8, 3);
    }
  }
};

CPile& Pile()
{
  static CPile pile;
  return pile;
}

// Ten steps of the world with the lone step's iterations.
void WorldSteps(b2World* world)
{
  for (int pass = 0; pass < kStepAlonePasses; ++pass)
    world->Step(kDt, kStepAloneVelocityIterations, kStepAlonePositionIterations);
}

// Adds the seconds one side takes to its total.
template <typename TWork> void Timed(double& total, TWork&& work)
{
  const auto start = std::chrono::steady_clock::now();
  work();
  total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two sides' totals of the last (longest) run of each case.
struct CTotals
{
  double m_fLayer, m_fBox2D, m_fSteps;
};
std::map<std::string, CTotals> g_Totals;

void Report(benchmark::State& state, const char* name, double layer, double box2d)
{
  const double steps = static_cast<double>(state.iterations()) * kStepAlonePasses;
  g_Totals[name] = {layer, box2d, steps};
  state.counters["layer_us_per_step"] = layer * 1e6 / steps;
  state.counters["box2d_us_per_step"] = box2d * 1e6 / steps;
  state.counters["ratio"] = box2d > 0.0 ? layer / box2d : 0.0;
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
// then destroyed; Box2D makes the same probe in the frozen pile and steps
// the world.
void BM_ProbeAgainstBox2D(benchmark::State& state)
{
  CPile& pile = Pile();
  static CPile s_Frozen(true);
  CBox2DParams params;
  params.m_iBodyType = 2;
  params.m_fDensity = 1.0f;
  params.m_fFriction = 0.3f;
  const auto probe = [&params](CPile& in, int index) {
    b2World* world = in.m_pWorld.get();
    b2Vec2 p = kPixelsPerMetre * in.m_lCircles[static_cast<size_t>(index)]->GetPosition();
    b2Body* body = CreateCircleBody(world, CVector2{p.x, p.y - 14.0f}, 6.0f, params);
    body->SetLinearVelocity(b2Vec2(0.0f, 1.0f));
    return body;
  };
  double layer = 0.0, box2d = 0.0;
  bool layerFirst = true;
  int next = 0;
  for (auto _ : state)
  {
    const int index = kCircles - 40 + next;
    next = (next + 7) % 40;
    for (int side = 0; side < 2; ++side)
    {
      if ((side == 0) == layerFirst)
        Timed(layer, [&] {
          b2Body* body = probe(pile, index);
          StepBodyAlone(pile.m_pWorld.get(), body, kDt);
          pile.m_pWorld->DestroyBody(body);
        });
      else
        Timed(box2d, [&] {
          b2Body* body = probe(s_Frozen, index);
          WorldSteps(s_Frozen.m_pWorld.get());
          s_Frozen.m_pWorld->DestroyBody(body);
        });
    }
    layerFirst = !layerFirst;
  }
  Report(state, "probe", layer, box2d);
}
BENCHMARK(BM_ProbeAgainstBox2D)->Unit(benchmark::kMicrosecond);

// One circle of the pile itself stepped alone: its contacts already exist.
// On Box2D's side the same circle of the frozen pile is made dynamic in the
// live one's state, its contacts made (outside the timing), and the world
// stepped; then it is static again.
void BM_InPileAgainstBox2D(benchmark::State& state)
{
  CPile pile;
  CPile frozen(true);
  double layer = 0.0, box2d = 0.0;
  bool layerFirst = true;
  size_t next = 0;
  for (auto _ : state)
  {
    b2Body* live = pile.m_lCircles[next];
    b2Body* still = frozen.m_lCircles[next];
    next = (next + 97) % pile.m_lCircles.size();
    still->SetType(b2_dynamicBody);
    still->SetTransform(live->GetPosition(), live->GetAngle());
    still->SetLinearVelocity(live->GetLinearVelocity());
    still->SetAngularVelocity(live->GetAngularVelocity());
    frozen.m_pWorld->Step(0.0f, kStepAloneVelocityIterations, kStepAlonePositionIterations);
    for (int side = 0; side < 2; ++side)
    {
      if ((side == 0) == layerFirst)
        Timed(layer, [&] { StepBodyAlone(pile.m_pWorld.get(), live, kDt); });
      else
        Timed(box2d, [&] { WorldSteps(frozen.m_pWorld.get()); });
    }
    still->SetType(b2_staticBody);
    layerFirst = !layerFirst;
  }
  Report(state, "in pile", layer, box2d);
}
BENCHMARK(BM_InPileAgainstBox2D)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [name, totals] : g_Totals)
  {
    if (totals.m_fLayer > 0.0 && totals.m_fBox2D > 0.0)
      printf("%s: layer %.0f body steps/ms, Box2D on the same body %.0f body steps/ms, layer overhead ratio %.2f\n",
             name.c_str(), totals.m_fSteps / (totals.m_fLayer * 1000.0), totals.m_fSteps / (totals.m_fBox2D * 1000.0),
             totals.m_fLayer / totals.m_fBox2D);
  }
  benchmark::Shutdown();
  return 0;
}
