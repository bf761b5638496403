// One tick of a level with 20 dynamics systems swinging (each an anchor,
// a rigid plank of two circles and a link, and two more circles on ropes:
// three moving bodies, three ropes and a static end), against Box2D alone
// stepping a copy of the level's world taken right after set-up. Sleeping
// is off in both, so nothing comes to rest. The figure is moving bodies per
// millisecond; the ratio is the level's figure over Box2D's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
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
// SetJson is called with i from 0 to 19. Ids within a set reach 100 i + 14, so the step of 100
// keeps the sets' ids apart.
constexpr int kSystems = 20;
// The step handed to the plain world; the level's Tick is called without one.
constexpr float kTick = 1.0f / 60.0f;
constexpr float kGravity = 11.0f;

// Set i hangs from (i x 150, 0); its ids start at 100 i + 1.
std::string SetJson(int i)
{
  // For i = 2, x is 300 and id is 201: the anchor is object 201 at (300, 0), and the last circle
  // is object 205 at (440, 190).
  const int x = i * 150;
  const int id = i * 100 + 1;
  auto circle = [&](int n, const char* type, int dx, int y, int radius) {
    return std::string("{\"type\":\"") + type + "\",\"id\":" + std::to_string(id + n) + ",\"pos\":\"" +
           std::to_string(x + dx) + "," + std::to_string(y) + "\",\"radius\":" + std::to_string(radius) + "},";
  };
  // l and r are offsets within the set, like n: link(13, ..., 3, 4) in set 2 becomes object 214
  // between 204 and 205.
  auto link = [&](int n, const char* type, int l, int r) {
    return std::string("{\"type\":\"") + type + "\",\"id\":" + std::to_string(id + n) +
           ",\"node_l\":" + std::to_string(id + l) + ",\"node_r\":" + std::to_string(id + r) + "},";
  };
  // Each piece ends in a comma, so sets can be appended one after another; the constructor deals
  // with the last comma.
  return circle(0, "dynamics_anchor", 0, 0, 8) + circle(1, "circle_dynamics", 40, 60, 14) +
         circle(2, "circle_dynamics", 90, 60, 14) + circle(3, "circle_dynamics", 90, 130, 16) +
         circle(4, "circle_dynamics", 140, 190, 18) + link(10, "dynamics_link", 1, 2) +
         link(11, "dynamics_link_rope", 0, 1) + link(12, "dynamics_link_rope", 2, 3) +
         link(13, "dynamics_link_rope", 3, 4);
}

// Owns the level and the plain copy of its world. The constructor builds both before either
// benchmark steps anything, so they start from the same state.
struct CBenchLevel
{
  CLevel m_Level;
  int m_iMoving = 0;

  CBenchLevel()
  {
    // Set before the level's objects exist. The plain world takes its gravity from the level's
    // world, not from this constant, so the two agree.
    g_GameServices.m_fDebugGravity = kGravity * 100.0f;
    std::string text = "{\"objects\":[";
    for (int i = 0; i < kSystems; ++i)
      text += SetJson(i);
    // Overwrites the comma after the last object to close the array. This relies on at least one
    // set: with none, it would replace the opening bracket.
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
    // Turning sleeping off also wakes the bodies, so it comes before the copy, which takes over
    // each body's awake flag.
    m_Level.m_pWorld->SetAllowSleeping(false);
    BuildPlainWorld();
    // Counted from the world rather than from the JSON, because a rigid plank is one body made of
    // several objects. Three moving bodies in each of 20 systems give 60.
    for (b2Body* body = m_Level.m_pWorld->GetBodyList(); body; body = body->GetNext())
      m_iMoving += body->GetType() == b2_dynamicBody ? 1 : 0;
  }

  // A copy of the level's world as set up, before any tick: every body with
  // its pose, velocities and fixtures, and every joint, created in the
  // level's order so that both worlds solve the same islands the same way.
  std::unique_ptr<b2World> m_pPlainWorld;
  int m_iPlainMoving = 0;
  // Joints of a kind BuildPlainWorld has no branch for; anything above 0 makes the Box2D benchmark
  // skip itself.
  int m_iUncopiedJoints = 0;

  void BuildPlainWorld()
  {
    b2World& source = *m_Level.m_pWorld;
    m_pPlainWorld = std::make_unique<b2World>(source.GetGravity());
    m_pPlainWorld->SetAllowSleeping(false);
    // Box2D lists the newest first.
    std::vector<const b2Body*> bodies;
    // Inserting at the front turns the list round to creation order. CreateBody puts new bodies at
    // the head again, so the copy's list ends up in the source's order.
    for (const b2Body* body = source.GetBodyList(); body; body = body->GetNext())
      bodies.insert(bodies.begin(), body);
    // From each body of the level to its copy, so that the joints can be attached to the copies.
    std::unordered_map<const b2Body*, b2Body*> copies;
    for (const b2Body* from : bodies)
    {
      b2BodyDef def;
      def.type = from->GetType();
      def.position = from->GetPosition();
      def.angle = from->GetAngle();
      def.linearVelocity = from->GetLinearVelocity();
      def.angularVelocity = from->GetAngularVelocity();
      def.linearDamping = from->GetLinearDamping();
      def.angularDamping = from->GetAngularDamping();
      def.gravityScale = from->GetGravityScale();
      def.fixedRotation = from->IsFixedRotation();
      def.bullet = from->IsBullet();
      def.awake = from->IsAwake();
      def.enabled = from->IsEnabled();
      b2Body* body = m_pPlainWorld->CreateBody(&def);
      std::vector<const b2Fixture*> fixtures;
      for (const b2Fixture* fixture = from->GetFixtureList(); fixture; fixture = fixture->GetNext())
        fixtures.insert(fixtures.begin(), fixture);
      for (const b2Fixture* fixture : fixtures)
      {
        b2FixtureDef fixtureDef;
        // Pointing at the level's own shape is enough: CreateFixture clones it, and the two worlds
        // share no shape afterwards.
        fixtureDef.shape = fixture->GetShape();
        fixtureDef.density = fixture->GetDensity();
        fixtureDef.friction = fixture->GetFriction();
        fixtureDef.restitution = fixture->GetRestitution();
        fixtureDef.restitutionThreshold = fixture->GetRestitutionThreshold();
        fixtureDef.isSensor = fixture->IsSensor();
        fixtureDef.filter = fixture->GetFilterData();
        body->CreateFixture(&fixtureDef);
      }
      // The shapes' masses are the level's own (their bodies may have been given other).
      b2MassData mass;
      // Done after the fixtures, since adding a fixture with density recomputes the body's mass
      // and would undo an earlier SetMassData.
      from->GetMassData(&mass);
      if (def.type == b2_dynamicBody)
        body->SetMassData(&mass);
      copies[from] = body;
      m_iPlainMoving += def.type == b2_dynamicBody ? 1 : 0;
    }
    std::vector<b2Joint*> joints;
    for (b2Joint* joint = source.GetJointList(); joint; joint = joint->GetNext())
      joints.insert(joints.begin(), joint);
    // Joints come after all the bodies, so both lookups below find a copy.
    for (b2Joint* joint : joints)
    {
      b2Body* a = copies[joint->GetBodyA()];
      b2Body* b = copies[joint->GetBodyB()];
      if (joint->GetType() == e_distanceJoint)
      {
        const auto* from = static_cast<const b2DistanceJoint*>(joint);
        b2DistanceJointDef def;
        def.bodyA = a;
        def.bodyB = b;
        def.localAnchorA = from->GetLocalAnchorA();
        def.localAnchorB = from->GetLocalAnchorB();
        def.length = from->GetLength();
        def.minLength = from->GetMinLength();
        def.maxLength = from->GetMaxLength();
        def.stiffness = from->GetStiffness();
        def.damping = from->GetDamping();
        def.collideConnected = from->GetCollideConnected();
        m_pPlainWorld->CreateJoint(&def);
      }
      else if (joint->GetType() == e_revoluteJoint)
      {
        const auto* from = static_cast<const b2RevoluteJoint*>(joint);
        b2RevoluteJointDef def;
        def.bodyA = a;
        def.bodyB = b;
        def.localAnchorA = from->GetLocalAnchorA();
        def.localAnchorB = from->GetLocalAnchorB();
        // The anchors and the reference angle are taken over as stored, not worked out from the
        // present pose, so the limits keep their zero point.
        def.referenceAngle = from->GetReferenceAngle();
        def.enableLimit = from->IsLimitEnabled();
        def.lowerAngle = from->GetLowerLimit();
        def.upperAngle = from->GetUpperLimit();
        def.enableMotor = from->IsMotorEnabled();
        def.motorSpeed = from->GetMotorSpeed();
        def.maxMotorTorque = from->GetMaxMotorTorque();
        def.collideConnected = from->GetCollideConnected();
        m_pPlainWorld->CreateJoint(&def);
      }
      else
      {
        ++m_iUncopiedJoints;
      }
    }
  }
};

CBenchLevel& Bench()
{
  // Built on first use, so main can call InitObjectDefs beforehand, and never deleted. Repeated
  // calls of a benchmark carry on from where its world was left.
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
  // kIsRate divides by the measured seconds, and the 1000 turns that into milliseconds: 60 bodies
  // over 1000 ticks in 0.5 s give 60 / 0.5 = 120 bodies per ms.
  state.counters["bodies_per_ms"] =
      benchmark::Counter(static_cast<double>(bench.m_iMoving) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate);
  state.counters["moving_bodies"] = bench.m_iMoving;
}
BENCHMARK(BM_DynamicsLevelTick)->Unit(benchmark::kMicrosecond);

void BM_DynamicsBox2DAlone(benchmark::State& state)
{
  CBenchLevel& bench = Bench();
  // Without the same joints and the same number of moving bodies the ratio would compare different
  // work, so no figure is given.
  if (bench.m_iUncopiedJoints > 0 || bench.m_iPlainMoving != bench.m_iMoving)
  {
    state.SkipWithError("the plain world is not a copy of the level's");
    return;
  }
  b2World& world = *bench.m_pPlainWorld;
  // Six velocity and two position iterations per step.
  for (auto _ : state)
    world.Step(kTick, 6, 2);
  state.counters["bodies_per_ms"] =
      benchmark::Counter(static_cast<double>(bench.m_iPlainMoving) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate);
  state.counters["moving_bodies"] = bench.m_iPlainMoving;
}
BENCHMARK(BM_DynamicsBox2DAlone)->Unit(benchmark::kMicrosecond);

// Prints as the console reporter does and also keeps the two figures that main needs for the
// ratio.
class CDynamicsReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
    {
      auto it = run.counters.find("bodies_per_ms");
      // Passes over aggregates such as means, and runs without the counter, such as a skipped one.
      // With repetitions the last run's figure stays.
      if (run.run_type != Run::RT_Iteration || it == run.counters.end())
        continue;
      // Told apart by name: BM_DynamicsLevelTick contains "Level" and BM_DynamicsBox2DAlone does
      // not, so a renamed or added benchmark must keep to this.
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
  // The plain figure stays 0 when that benchmark was filtered out or skipped; the line is then
  // left out, which also avoids dividing by zero.
  if (g_fPlainBodiesPerMs > 0.0)
    printf("%d dynamics systems, %d moving bodies: level %.1f bodies per ms, Box2D alone %.1f bodies per ms, "
           "ratio %.3f\n",
           kSystems, Bench().m_iMoving, g_fLevelBodiesPerMs, g_fPlainBodiesPerMs,
           g_fLevelBodiesPerMs / g_fPlainBodiesPerMs);
  benchmark::Shutdown();
  return 0;
}
