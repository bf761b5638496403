// One tick of a running level with 500 objects: 440 static pegs, 20 balls
// bouncing through them (sleep off, so they never rest) and 40 objects on
// the two tick lists. The budget of a whole game frame is 16.7 ms; a level
// tick should stay well under 1 ms, and the figure is printed against that.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"

namespace
{
// Times CLevel::Tick on a field of pegs that balls fall through, and counts the contact callbacks
// on the way. CBenchLevel builds the level in code and ticks it 120 times so that the balls are
// among the pegs before timing starts. Pegs and balls add to one global counter, which the
// benchmark turns into a mean per tick. CTickReporter keeps that mean and the time for the line
// main prints at the end.
constexpr int kPegColumns = 22;
constexpr int kPegRows = 20;
constexpr int kBalls = 20;
constexpr int kTickers = 40;
// In pixels. The lowest peg row is at 60 + 19 * 40 = 820, so a ball has passed all the pegs before
// it is sent back up.
constexpr float kFieldBottom = 900.0f;

int g_iContactCalls = 0;

class CPeg : public CObject
{
public:
  void BeginContact(CObject*, b2Contact*) override { ++g_iContactCalls; }
  // Box2D raises this on every step while two solid shapes touch, so a ball resting against a peg
  // adds more than the single count of BeginContact.
  void PreSolve(CObject*, b2Contact*, const b2Manifold*) override { ++g_iContactCalls; }
};

// Drops back in at the top once it left the field.
class CBouncer : public CObject
{
public:
  // Reads m_pLevel, m_iX and m_iY, so they must be set before the body is created.
  void Create() override
  {
    CBox2DParams params;
    params.m_iBodyType = 2;
    params.m_fDensity = 1.0f;
    params.m_fFriction = 0.3f;
    params.m_fRestitution = 0.5f;
    m_pBody = CreateCircleBody(m_pLevel->m_pWorld.get(), CVector2{float(m_iX), float(m_iY)}, 10.0f, params);
  }
  void BeginContact(CObject*, b2Contact*) override { ++g_iContactCalls; }
  void Tick() override
  {
    if (m_pBody->GetPosition().y * kPixelsPerMetre > kFieldBottom)
    {
      // The start column is reused, half a metre above the top of the field. SetTransform leaves
      // the velocity alone, so the next line replaces the speed gathered in the fall; otherwise
      // each round would begin faster than the last.
      m_pBody->SetTransform(b2Vec2(float(m_iX) * kMetresPerPixel, -0.5f), 0.0f);
      m_pBody->SetLinearVelocity(b2Vec2(0.3f, 0.0f));
    }
  }
};

// Does next to nothing, so that these objects add mainly the cost of walking the tick lists.
class CTicker : public CObject
{
public:
  void Tick() override { ++m_iTicks; }
  int m_iTicks = 0;
};

struct CBenchLevel
{
  CLevel m_Level;

  CBenchLevel()
  {
    m_Level.m_iActivityState = kLevelCurrent;
    m_Level.m_TickTimers.Clear(&m_Level);
    m_Level.m_GameTimers.Clear(&m_Level);
    m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
    m_Level.m_pWorld->SetContactListener(&m_Level);
    m_Level.m_pWorld->SetAllowSleeping(false);
    for (int row = 0; row < kPegRows; ++row)
    {
      for (int column = 0; column < kPegColumns; ++column)
      {
        auto peg = std::make_shared<CPeg>();
        peg->m_iKind = ObjectKind_Circle;
        peg->m_iId = m_Level.m_iNextObjectId++;
        // Odd rows shift by half a column: row 1, column 3 lands at x 3 * 40 + 20 = 140, y 100. A
        // ball therefore can't drop straight down between two columns.
        peg->m_iX = column * 40 + (row % 2) * 20;
        peg->m_iY = 60 + row * 40;
        peg->m_pLevel = &m_Level;
        peg->m_pBody = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{float(peg->m_iX), float(peg->m_iY)}, 8.0f,
                                        CBox2DParams{});
        // Pegs go straight into the object list with a body made here, so the link from body to
        // object is set by hand as well.
        SetBodyObject(peg->m_pBody, peg.get());
        m_Level.m_lObjects.push_back(peg);
      }
    }
    for (int i = 0; i < kTickers; ++i)
    {
      // The tick lists take raw pointers, so m_lObjects has to keep the ticker alive. Even indices
      // go to the list before and odd ones to the list after, 20 each.
      auto ticker = std::make_shared<CTicker>();
      ticker->m_iId = m_Level.m_iNextObjectId++;
      ticker->m_pLevel = &m_Level;
      m_Level.m_lObjects.push_back(ticker);
      (i % 2 ? m_Level.m_lTickAfter : m_Level.m_lTickBefore).push_back(ticker.get());
    }
    for (int i = 0; i < kBalls; ++i)
    {
      auto ball = std::make_shared<CBouncer>();
      ball->m_iKind = ObjectKind_Ball;
      ball->m_iX = 15 + i * 43;
      // Heights are staggered in fives so that the balls don't all arrive at once: ball 7 starts
      // at x 15 + 7 * 43 = 316, y -20 - 2 * 37 = -94.
      ball->m_iY = -20 - (i % 5) * 37;
      ball->m_pLevel = &m_Level;
      m_Level.AddRuntimeObject(ball, false);
    }
    // Into the field before measuring.
    for (int i = 0; i < 120; ++i)
      m_Level.Tick();
  }
};

void BM_LevelTick(benchmark::State& state)
{
  CBenchLevel bench;
  // Reset after the level is built, so warm-up contacts stay out of the mean. The library may call
  // this function several times with different iteration counts, and each call starts with a new
  // level and a zero count.
  g_iContactCalls = 0;
  for (auto _ : state)
    bench.m_Level.Tick();
  state.counters["contact_calls_per_tick"] =
      static_cast<double>(g_iContactCalls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LevelTick)->Unit(benchmark::kMicrosecond);

class CTickReporter : public benchmark::ConsoleReporter
{
public:
  // No name check is needed while only one benchmark is registered; a second one in microseconds
  // would overwrite the time.
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
    {
      if (run.run_type == Run::RT_Iteration && run.time_unit == benchmark::kMicrosecond)
        m_fMicroseconds = run.GetAdjustedRealTime();
      auto it = run.counters.find("contact_calls_per_tick");
      if (it != run.counters.end())
        m_fContactCalls = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double m_fMicroseconds = 0.0;
  double m_fContactCalls = 0.0;
};
} // namespace

int main(int argc, char** argv)
{
  InitObjectDefs(false);
  benchmark::Initialize(&argc, argv);
  CTickReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Stays silent if a filter kept the benchmark from running. The object total is 22 * 20 + 40 +
  // 20 = 500.
  if (reporter.m_fMicroseconds > 0.0)
    printf("level tick, %d objects, %d moving bodies: %.1f us per tick, %.1f contact calls per tick, "
           "ratio to the 1 ms budget %.3f\n",
           kPegColumns * kPegRows + kTickers + kBalls, kBalls, reporter.m_fMicroseconds, reporter.m_fContactCalls,
           reporter.m_fMicroseconds / 1000.0);
  benchmark::Shutdown();
  return 0;
}
