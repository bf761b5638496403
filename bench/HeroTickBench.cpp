// The hero's tick while he hangs on his rope with his ragdoll, in a small
// level: a box with a ledge, the main ball rolling on it (shoved now and then
// so that it never rests) and Bo's five rope pieces and six ragdoll bodies
// swinging below it. Measured with and without the world's step, and the
// world's step alone without the hero for comparison; the figures are
// printed against the 1 ms budget a hero tick should stay well under.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Vantro/Extras/ResourceAnimObject.h"

namespace
{
// Builds a small physics level by hand and times the hero's tick in it through Google Benchmark.
// CHeroBenchLevel sets up the world, the ball and the hero, then runs 120 warm-up ticks. Its Tick
// is the unit each benchmark repeats, and the benchmarks differ in whether the hero is put in his
// hanging state and whether the world is stepped. CHeroReporter picks the three timings out of the
// results, and main prints them as one summary once all runs are over.
constexpr float kStep = 1.0f / 60.0f;
// Ticks between two shoves of the ball; at 60 ticks a second, 90 of them make 1.5 seconds.
constexpr int kShoveTicks = 90;

// Fills the object in memory and marks it loaded by hand, since no resource is read here. Bones,
// layers and actions take their names and order from the hero's own tables, so a name added there
// turns up here too.
std::shared_ptr<CAnimObject2DRef> MakeMainAnim()
{
  auto anim = std::make_shared<CAnimObject2DRef>();
  anim->m_iLoadState = kResourceLoaded;
  for (const char* name : CKestrune_Bo::kBoneNames)
  {
    CAnimBone bone;
    bone.m_sName = name;
    anim->m_lBones.push_back(bone);
  }
  for (const char* name : CKestrune_Bo::kLayerNames)
  {
    CAnimLayer layer;
    layer.m_sName = name;
    anim->m_lLayers.push_back(std::move(layer));
  }
  for (const char* name : CKestrune_Bo::kActionNames)
  {
    CAnimAction action;
    action.m_sName = name;
    action.m_iLength = 30;
    anim->m_lActions.push_back(action);
  }
  return anim;
}

// Six circles about the root circle 2, each pinned toward it.
CRagdollDesc MakeRagdoll()
{
  CRagdollDesc desc;
  const float places[][2] = {{6, -24}, {3, -12}, {0, 0}, {8, 12}, {-8, 14}, {-12, 26}};
  for (const auto& place : places)
  {
    CRagdollCircle circle;
    circle.m_fX = place[0];
    circle.m_fY = place[1];
    circle.m_fRadius = 5.0f;
    circle.m_fDensity = 2.0f;
    desc.m_lCircles.push_back(circle);
  }
  const int pins[][2] = {{2, 1}, {1, 0}, {2, 3}, {2, 4}, {4, 5}};
  for (const auto& pin : pins)
  {
    CRagdollRevolve revolve;
    revolve.m_iA = pin[0];
    revolve.m_iB = pin[1];
    // The pivot is the midpoint of the two circle centres: pin {2, 1} joins (0, 0) and (3, -12),
    // which gives (1.5, -6). Pins index places directly, which works because the circles were
    // pushed in that same order.
    revolve.m_fPivotX = (places[pin[0]][0] + places[pin[1]][0]) * 0.5f;
    revolve.m_fPivotY = (places[pin[0]][1] + places[pin[1]][1]) * 0.5f;
    desc.m_lRevolves.push_back(revolve);
  }
  desc.m_iRootCircle = 2;
  return desc;
}

struct CHeroBenchLevel
{
  CLevel m_Level;
  CKestrune_Bo m_Bo;
  CObject_Ball* m_pBall = nullptr;
  int m_iTicks = 0;

  explicit CHeroBenchLevel(bool hanging)
  {
    m_Level.m_iActivityState = kLevelCurrent;
    m_Level.m_TickTimers.Clear(&m_Level);
    m_Level.m_GameTimers.Clear(&m_Level);
    m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
    m_Level.m_pWorld->SetContactListener(&m_Level);
    // A sleeping body drops out of Box2D's solver, which would make the step cheaper as the scene
    // calmed down.
    m_Level.m_pWorld->SetAllowSleeping(false);
    g_GameServices.m_pCurrentLevel = &m_Level;
    CBox2DParams ground;
    ground.m_fFriction = 0.5f;
    const CFloatRect boxes[] = {
      {0.0f, 700.0f, 1200.0f, 740.0f},  // floor
      {0.0f, 0.0f, 40.0f, 700.0f},      // walls
      {1160.0f, 0.0f, 1200.0f, 700.0f},
      {350.0f, 400.0f, 750.0f, 430.0f}, // the ledge
    };
    for (const CFloatRect& box : boxes)
      CreateBoxBody(m_Level.m_pWorld.get(), box, ground);

    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_Ball, &m_Level);
    m_pBall = static_cast<CObject_Ball*>(object.get());
    m_Level.m_pMainBall = m_pBall;
    m_Level.AddRuntimeObject(object, false);
    // The ledge spans x 350 to 750 with its top at y 400, so the ball starts 40 pixels above it.
    m_pBall->CreateBody(CVector2{700.0f, 360.0f}, 0.0f);

    m_Bo.m_spMainAnim = MakeMainAnim();
    // Comes after the animation is assigned, as the names to look up are in it.
    m_Bo.LookUpIndices();
    m_Bo.m_RagdollDesc = MakeRagdoll();
    if (hanging)
      m_Bo.SwitchState(CKestrune_Bo::State_Hang);
    // Settled and swinging before measuring.
    for (int i = 0; i < 120; ++i)
      Tick(true);
  }
  // The hero's bodies belong to the level's b2World, which frees its bodies when it is destroyed,
  // so he lets go of them while the world still exists. The global pointer is cleared last,
  // because m_Level dies with this object.
  ~CHeroBenchLevel()
  {
    m_Bo.DestroyBodies();
    m_Level.ResetRuntime();
    g_GameServices.m_pCurrentLevel = nullptr;
  }

  void Tick(bool step)
  {
    // The count includes the warm-up. Tick 90 gives 90 / 90 = 1, odd, so the ball goes left at -6;
    // tick 180 gives 2 and sends it right. Gravity is positive in y, so -4 throws it upward.
    if (++m_iTicks % kShoveTicks == 0)
      m_pBall->m_pBody->SetLinearVelocity(b2Vec2((m_iTicks / kShoveTicks) % 2 ? -6.0f : 6.0f, -4.0f));
    if (step)
      m_Level.m_pWorld->Step(kStep, 8, 3);
    // The counter and clock are global and advance even when the world is not stepped. They are
    // not reset between benchmarks.
    ++GetGameState().m_iTickCounter;
    GetGameState().m_iGameClock += kAnimTickOne;
    m_Bo.Tick();
  }
};

void BM_HeroTickHanging(benchmark::State& state)
{
  CHeroBenchLevel bench(true);
  // Without a step Box2D integrates no motion, so the loop leaves the solver's cost out of the
  // figure.
  for (auto _ : state)
    bench.Tick(false);
  const size_t bodies = bench.m_Bo.m_Ragdoll.m_lBodies.size() + CKestrune_Bo::kRopePieces;
  state.counters["hero_bodies"] = static_cast<double>(bodies);
}
// The reporter skips runs in any other unit, so changing it here would leave m_fTick at zero and
// suppress the summary.
BENCHMARK(BM_HeroTickHanging)->Unit(benchmark::kMicrosecond);

void BM_HeroTickHangingWithWorldStep(benchmark::State& state)
{
  CHeroBenchLevel bench(true);
  for (auto _ : state)
    bench.Tick(true);
}
BENCHMARK(BM_HeroTickHangingWithWorldStep)->Unit(benchmark::kMicrosecond);

void BM_WorldStepWithoutHero(benchmark::State& state)
{
  CHeroBenchLevel bench(false);
  for (auto _ : state)
    bench.Tick(true);
}
BENCHMARK(BM_WorldStepWithoutHero)->Unit(benchmark::kMicrosecond);

class CHeroReporter : public benchmark::ConsoleReporter
{
public:
  // Matches whole benchmark names, so renaming a function or registering it with arguments, which
  // adds a suffix, needs a change here too. Aggregate rows are skipped, and with repetitions the
  // last one stays. The base class still prints the usual table.
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
    {
      if (run.run_type != Run::RT_Iteration || run.time_unit != benchmark::kMicrosecond)
        continue;
      const std::string name = run.benchmark_name();
      if (name == "BM_HeroTickHanging")
        m_fTick = run.GetAdjustedRealTime();
      else if (name == "BM_HeroTickHangingWithWorldStep")
        m_fTickAndStep = run.GetAdjustedRealTime();
      else if (name == "BM_WorldStepWithoutHero")
        m_fStepAlone = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Microseconds per iteration; zero means that benchmark has not reported, for instance because a
  // filter left it out.
  double m_fTick = 0.0;
  double m_fTickAndStep = 0.0;
  double m_fStepAlone = 0.0;
};
} // namespace

int main(int argc, char** argv)
{
  // Has to come before the benchmarks, whose level creates its ball by object kind.
  InitObjectDefs(false);
  benchmark::Initialize(&argc, argv);
  CHeroReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.m_fTick > 0.0)
    printf("hero tick while hanging (rope and ragdoll): %.2f us alone, ratio to the 1 ms budget %.4f; "
           "%.1f us with the world's step, ratio %.3f (the same step without the hero: %.1f us)\n",
           reporter.m_fTick, reporter.m_fTick / 1000.0, reporter.m_fTickAndStep, reporter.m_fTickAndStep / 1000.0,
           reporter.m_fStepAlone);
  benchmark::Shutdown();
  return 0;
}
