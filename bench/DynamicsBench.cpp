// One tick of a level with 20 dynamics systems swinging (each an anchor,
// a rigid plank of two circles and a link, and two more circles on ropes:
// three moving bodies, three ropes and a static end), against Box2D alone
// stepping the same bodies and joints built directly in a b2World. Sleeping
// is off in both, so nothing comes to rest. The figure is moving bodies per
// millisecond; the ratio is the level's figure over Box2D's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Kestrune_DynamicsSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Vantro/JsonNode.h"

namespace
{
constexpr int kSystems = 20;
constexpr float kTick = 1.0f / 60.0f;
constexpr float kGravity = 11.0f;

// Set i hangs from (i x 150, 0); its ids start at 100 i + 1.
std::string SetJson(int i)
{
  const int x = i * 150;
  const int id = i * 100 + 1;
  auto circle = [&](int n, const char* type, int dx, int y, int radius) {
    return std::string("{\"type\":\"") + type + "\",\"id\":" + std::to_string(id + n) + ",\"pos\":\"" +
           std::to_string(x + dx) + "," + std::to_string(y) + "\",\"radius\":" + std::to_string(radius) + "},";
  };
  auto link = [&](int n, const char* type, int l, int r) {
    return std::string("{\"type\":\"") + type + "\",\"id\":" + std::to_string(id + n) +
           ",\"node_l\":" + std::to_string(id + l) + ",\"node_r\":" + std::to_string(id + r) + "},";
  };
  return circle(0, "dynamics_anchor", 0, 0, 8) + circle(1, "circle_dynamics", 40, 60, 14) +
         circle(2, "circle_dynamics", 90, 60, 14) + circle(3, "circle_dynamics", 90, 130, 16) +
         circle(4, "circle_dynamics", 140, 190, 18) + link(10, "dynamics_link", 1, 2) +
         link(11, "dynamics_link_rope", 0, 1) + link(12, "dynamics_link_rope", 2, 3) +
         link(13, "dynamics_link_rope", 3, 4);
}

struct CBenchLevel
{
  CLevel m_Level;
  int m_iMoving = 0;

  CBenchLevel()
  {
    g_GameServices.m_fDebugGravity = kGravity * 100.0f;
    std::string text = "{\"objects\":[";
    for (int i = 0; i < kSystems; ++i)
      text += SetJson(i);
    text.back() = ']';
    text += "}";
    rapidjson::Document document;
    if (!JsonParseText(document, text.data(), text.size()) || !m_Level.CreateObjects(document["objects"]))
      return;
    m_Level.m_sName = "dynamics_bench";
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    m_Level.SetUp();
    m_Level.m_iActivityState = kLevelCurrent;
    m_Level.m_pWorld->SetAllowSleeping(false);
    for (b2Body* body = m_Level.m_pWorld->GetBodyList(); body; body = body->GetNext())
      m_iMoving += body->GetType() == b2_dynamicBody ? 1 : 0;
  }

  // The same bodies and ropes from the sets' own records, straight into a
  // world of Box2D's.
  std::unique_ptr<b2World> BuildPlainWorld(int& moving) const
  {
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, kGravity));
    world->SetAllowSleeping(false);
    moving = 0;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
    {
      const auto* system = dynamic_cast<const CObject_Dyn_DynamicSystem*>(object.get());
      if (!system)
        continue;
      std::vector<b2Body*> bodies;
      for (const auto& [source, def] : system->m_Instance.m_lBodies)
      {
        b2BodyDef bodyDef;
        bodyDef.type = source->GetType();
        bodyDef.position = source->GetPosition();
        bodyDef.linearDamping = def.m_fLinearDamping;
        bodyDef.angularDamping = def.m_fAngularDamping;
        bodyDef.gravityScale = def.m_fGravityScale;
        b2Body* body = world->CreateBody(&bodyDef);
        for (const b2Fixture* fixture = source->GetFixtureList(); fixture; fixture = fixture->GetNext())
        {
          b2FixtureDef fixtureDef;
          fixtureDef.shape = fixture->GetShape();
          fixtureDef.density = fixture->GetDensity();
          fixtureDef.friction = fixture->GetFriction();
          fixtureDef.restitution = fixture->GetRestitution();
          fixtureDef.filter = fixture->GetFilterData();
          body->CreateFixture(&fixtureDef);
        }
        moving += body->GetType() == b2_dynamicBody ? 1 : 0;
        bodies.push_back(body);
      }
      auto indexOf = [&](const b2Body* body) {
        for (size_t i = 0; i < system->m_Instance.m_lBodies.size(); ++i)
          if (system->m_Instance.m_lBodies[i].first == body)
            return i;
        return size_t(0);
      };
      for (const auto& [joint, rope] : system->m_Instance.m_lRopes)
      {
        const b2DistanceJoint* source = static_cast<const b2DistanceJoint*>(joint);
        b2DistanceJointDef def;
        def.bodyA = bodies[indexOf(joint->GetBodyA())];
        def.bodyB = bodies[indexOf(joint->GetBodyB())];
        def.localAnchorA = source->GetLocalAnchorA();
        def.localAnchorB = source->GetLocalAnchorB();
        def.length = source->GetLength();
        def.minLength = 0.0f;
        def.maxLength = source->GetMaxLength();
        def.stiffness = 0.0f;
        def.damping = 0.0f;
        def.collideConnected = joint->GetCollideConnected();
        world->CreateJoint(&def);
      }
    }
    return world;
  }
};

CBenchLevel& Bench()
{
  static CBenchLevel* s_pBench = new CBenchLevel();
  return *s_pBench;
}

double g_fLevelBodiesPerMs = 0.0;
double g_fPlainBodiesPerMs = 0.0;

void BM_DynamicsLevelTick(benchmark::State& state)
{
  CBenchLevel& bench = Bench();
  for (auto _ : state)
    bench.m_Level.Tick();
  state.counters["bodies_per_ms"] =
      benchmark::Counter(static_cast<double>(bench.m_iMoving) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate);
  state.counters["moving_bodies"] = bench.m_iMoving;
}
BENCHMARK(BM_DynamicsLevelTick)->Unit(benchmark::kMicrosecond);

void BM_DynamicsBox2DAlone(benchmark::State& state)
{
  int moving = 0;
  std::unique_ptr<b2World> world = Bench().BuildPlainWorld(moving);
  for (auto _ : state)
    world->Step(kTick, 6, 2);
  state.counters["bodies_per_ms"] =
      benchmark::Counter(static_cast<double>(moving) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate);
  state.counters["moving_bodies"] = moving;
}
BENCHMARK(BM_DynamicsBox2DAlone)->Unit(benchmark::kMicrosecond);

class CDynamicsReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
    {
      auto it = run.counters.find("bodies_per_ms");
      if (run.run_type != Run::RT_Iteration || it == run.counters.end())
        continue;
      if (run.benchmark_name().find("Level") != std::string::npos)
        g_fLevelBodiesPerMs = it->second.value;
      else
        g_fPlainBodiesPerMs = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
} // namespace

int main(int argc, char** argv)
{
  InitObjectDefs(false);
  benchmark::Initialize(&argc, argv);
  CDynamicsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_fPlainBodiesPerMs > 0.0)
    printf("%d dynamics systems, %d moving bodies: level %.1f bodies per ms, Box2D alone %.1f bodies per ms, "
           "ratio %.3f\n",
           kSystems, Bench().m_iMoving, g_fLevelBodiesPerMs, g_fPlainBodiesPerMs,
           g_fLevelBodiesPerMs / g_fPlainBodiesPerMs);
  benchmark::Shutdown();
  return 0;
}
