/*
 * Spawns physics systems from circles, anchors, links, ropes, pins and constraints, and checks
 * their bodies, joints, sounds and effects against worked-out numbers. A circle creates its system
 * at set-up or on the "spawn" input, the level keeps it among its runtime objects, and removing it
 * there makes circles, pins and constraints drop their pointers to it. Tests step game time and
 * level together at 60 ticks a second, with 100 px to the metre. A second fixture draws such
 * systems into a small image and reads single pixels.
 */
#include "Objects/Kestrune_ObjectDynamics.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "BallTestFixture.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Scene2D.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Utils.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

namespace
{
CVector2 Pixels(const b2Vec2& p) { return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre}; }

// The level's scene entries that run this effect.
std::vector<const CScene2DEntry*> FxEntries(const CLevel& level, const CFxSystem* fx)
{
  // Entries holding another kind of object, or none, fail the cast and are left out. The pointers
  // lead into the level's own scene, so the list is collected anew after a step that may change
  // it.
  std::vector<const CScene2DEntry*> out;
  for (const CScene2DEntry& entry : level.m_Scene.m_lEntries)
  {
    const auto* instance = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
    if (instance && instance->m_Instance.m_pFx == fx)
      out.push_back(&entry);
  }
  return out;
}
const CSceneObject_FxSystemInstance& FxOf(const CScene2DEntry* entry)
{
  // The unchecked cast holds only for entries from FxEntries, which has already tested their type.
  return static_cast<const CSceneObject_FxSystemInstance&>(*entry->m_spObject);
}

// A fixture level through the real loader, set up, started and entered as
// the current level, with the sound engine recording what the systems post.
class ObjectDynamicsTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    // Tests run without gravity unless they set 1100 px/s^2 themselves, which they do before
    // loading the level.
    g_GameServices.m_fDebugGravity = 0.0f;
    LoadSilentBank("dynamics", 8, {kDynamicsSoundWaterEnter1, kDynamicsSoundWaterEnter2, kDynamicsSoundWaterLeave1,
                                   kDynamicsSoundWaterLeave2, kDynamicsSoundRollingStop});
  }

  // The text is a comma-separated list of objects without the enclosing brackets, so a test can
  // append further objects to kPendulum.
  void LoadLevel(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("dynamics_kinds", objects));
  }

  // Game time moves first and then the level ticks, so timers counted in ticks and the physics
  // advance together. Step(90) is 1.5 s.
  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  // Gives null when the object is of another kind. An anchor passes the cast too: the push test
  // looks up a dynamics_anchor this way.
  CObject_Dynamics_Circle* Circle(int32_t id)
  {
    return dynamic_cast<CObject_Dynamics_Circle*>(m_Level.FindById(id, true));
  }
  std::vector<CObject_Dyn_DynamicSystem*> Systems()
  {
    // Systems come out in the order of the level's runtime list, with the latest spawn at the end,
    // as the first test relies on. The level owns them, so a pointer from here is good only until
    // its system is removed.
    std::vector<CObject_Dyn_DynamicSystem*> out;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
    {
      if (auto* system = dynamic_cast<CObject_Dyn_DynamicSystem*>(object.get()))
        out.push_back(system);
    }
    return out;
  }
  int Bodies() const { return m_Level.m_pWorld->GetBodyCount(); }
  int Joints() const { return m_Level.m_pWorld->GetJointCount(); }
};

// A circle set of a rigid pair with an anchor, and a third circle roped on.
const char* const kPendulum = R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":20,"spawned":false},
    {"type":"dynamics_anchor","id":2,"pos":"0,-80","radius":10,"spawned":false},
    {"type":"dynamics_link","id":3,"node_l":1,"node_r":2},
    {"type":"circle_dynamics","id":4,"pos":"0,100","radius":20,"spawned":false},
    {"type":"dynamics_link_rope","id":5,"node_l":1,"node_r":4})";

TEST_F(ObjectDynamicsTest, SpawnThreeTimesThenDestroyAllLeavesTheWorldAsBefore)
{
  LoadLevel(kPendulum);
  EXPECT_TRUE(Systems().empty()) << "nothing spawned at set-up";
  // Counted before the first spawn, so the test does not depend on how many bodies and joints the
  // level makes by itself.
  const int bodies = Bodies();
  const int joints = Joints();
  CObject_Dynamics_Circle* root = Circle(1);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(root->CallInput("spawn", 0, 0, nullptr, true));
  const std::vector<CObject_Dyn_DynamicSystem*> systems = Systems();
  ASSERT_EQ(systems.size(), 3u);
  EXPECT_NE(systems[0]->FirstBody(), systems[1]->FirstBody()) << "independent systems";
  // With several systems alive, the circle points to the one it spawned last.
  EXPECT_EQ(root->GetSpawnedSystem(), systems[2]);
  // Per system: two bodies, the anchor's pivot, its pin and the rope.
  EXPECT_EQ(Bodies(), bodies + 9);
  EXPECT_EQ(Joints(), joints + 6);
  // The three systems were spawned in the same place; a few ticks let them touch and move before
  // they are removed.
  Step(5);
  EXPECT_TRUE(root->CallInput("destroy_all", 0, 0, nullptr, true));
  EXPECT_TRUE(Systems().empty());
  EXPECT_EQ(Bodies(), bodies);
  EXPECT_EQ(Joints(), joints);
  EXPECT_EQ(root->GetSpawnedSystem(), nullptr);
  EXPECT_EQ(root->GetSystemBody(), nullptr);
}

TEST_F(ObjectDynamicsTest, ACircleThatSpawnedForgetsItsSystemWhenTheSystemGoes)
{
  LoadLevel(kPendulum);
  // Circle 4 is not the root: the root's destroy_all removes what it spawned.
  CObject_Dynamics_Circle* other = Circle(4);
  EXPECT_TRUE(other->CallInput("spawn", 0, 0, nullptr, true));
  ASSERT_NE(other->GetSpawnedSystem(), nullptr);
  // The set's root is circle 1 even when circle 4 takes the input, yet the pointer to the new
  // system stays with circle 4. So destroy_all cannot go by the root's own pointer, which is null
  // here, and the pointer held by circle 4 has to be cleared as well.
  EXPECT_EQ(other->GetSpawnedSystem()->m_pRoot, Circle(1));
  EXPECT_EQ(Circle(1)->GetSpawnedSystem(), nullptr);
  Circle(1)->CallInput("destroy_all", 0, 0, nullptr, true);
  EXPECT_EQ(other->GetSpawnedSystem(), nullptr) << "no pointer to a removed system";
  EXPECT_EQ(other->GetSystemBody(), nullptr);
  // A push with no system left has no body to move and must simply return.
  other->Push();
}

TEST_F(ObjectDynamicsTest, ASpawnedSystemKeepsItsRecordsWhenTheResourceIsBuiltAgain)
{
  LoadLevel(kPendulum);
  CObject_Dynamics_Circle* root = Circle(1);
  root->CallInput("spawn", 0, 0, nullptr, true);
  CObject_Dyn_DynamicSystem* system = root->GetSpawnedSystem();
  ASSERT_NE(system, nullptr);
  const size_t shapes = system->m_Instance.m_lBodies[0].second.m_lShapes.size();
  // Another set under the same name overwrites the shared resource.
  root->m_spSystem->m_lBodies.clear();
  // Seven empty bodies in place of the set's two would show at once if the running system still
  // read the shared list. It must keep its own two bodies, with their shapes and the rope.
  root->m_spSystem->m_lBodies.resize(7);
  ASSERT_EQ(system->m_Instance.m_lBodies.size(), 2u);
  EXPECT_EQ(system->m_Instance.m_lBodies[0].second.m_lShapes.size(), shapes);
  // The distance comes from the placed centres, (0, 0) for circle 1 and (0, 100) for circle 4.
  EXPECT_FLOAT_EQ(system->m_Instance.m_lRopes[0].second.m_fNodeDistance, 100.0f);
}

TEST_F(ObjectDynamicsTest, DestroyThisRemovesOnlyTheSystemThatCameAndOnlyFromItsRoot)
{
  // Circle 9 has no "spawned" key and so spawns at set-up; with the two spawned by circle 1 that
  // makes three systems.
  LoadLevel(std::string(kPendulum) + R"(,{"type":"circle_dynamics","id":9,"pos":"300,0"})");
  CObject_Dynamics_Circle* root = Circle(1);
  root->CallInput("spawn", 0, 0, nullptr, true);
  root->CallInput("spawn", 0, 0, nullptr, true);
  ASSERT_EQ(Systems().size(), 3u);
  CObject_Dyn_DynamicSystem* other = Circle(9)->GetSpawnedSystem();
  ASSERT_NE(other, nullptr);
  CObject_Dyn_DynamicSystem* second = root->GetSpawnedSystem();
  // The fourth argument, the origin of the input, names the system to remove. The input acts only
  // when the receiving circle is that system's root, so this call and the next one change nothing.
  root->CallInput("destroy_self_from_trigger", 0, 0, other, true);
  EXPECT_EQ(Systems().size(), 3u) << "a system of another set";
  Circle(4)->CallInput("destroy_self_from_trigger", 0, 0, second, true);
  EXPECT_EQ(Systems().size(), 3u) << "only through the system's root";
  root->CallInput("destroy_self_from_trigger", 0, 0, second, true);
  ASSERT_EQ(Systems().size(), 2u);
  // The removed system is only compared by address here and not read.
  EXPECT_NE(Systems()[0], second);
  EXPECT_NE(Systems()[1], second);
}

TEST_F(ObjectDynamicsTest, PushAddsItsVelocityToTheFirstBodyButNotToAStaticOne)
{
  LoadLevel(R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":20,"damping_linear":0},
               {"type":"circle_dynamics","id":2,"pos":"300,0","radius":20,"damping_linear":0,"spawned":false,
                "push_on_spawn":1,"push_x":-50},
               {"type":"dynamics_anchor","id":3,"pos":"600,0","radius":20})");
  CObject_Dynamics_Circle* circle = Circle(1);
  EXPECT_TRUE(circle->CallInput("push", 0, 0, nullptr, true));
  // The velocity is read straight after the push, with no step between, so neither contacts nor
  // damping have changed it. Circle 2 below sets push_x alone, and its y is therefore the default
  // 100.
  CVector2 v = Pixels(circle->GetSystemBody()->GetLinearVelocity());
  EXPECT_NEAR(v.x, 0.0f, 1e-3f);
  EXPECT_NEAR(v.y, 100.0f, 1e-2f) << "the default push, downwards";

  Circle(2)->CallInput("spawn", 0, 0, nullptr, true);
  v = Pixels(Circle(2)->GetSystemBody()->GetLinearVelocity());
  EXPECT_NEAR(v.x, -50.0f, 1e-2f) << "pushed on spawn";
  EXPECT_NEAR(v.y, 100.0f, 1e-2f);

  CObject_Dynamics_Circle* anchor = Circle(3);
  ASSERT_NE(anchor->GetSystemBody(), nullptr);
  // A static body carries no velocity in Box2D; the push must leave the anchor's type and its zero
  // speed as they are.
  anchor->Push();
  EXPECT_EQ(anchor->GetSystemBody()->GetType(), b2_staticBody);
  EXPECT_NEAR(anchor->GetSystemBody()->GetLinearVelocity().Length(), 0.0f, 1e-6f);
}

TEST_F(ObjectDynamicsTest, SkipCollisionBallLetsTheBallThroughTheSystem)
{
  struct
  {
    const char* m_pSkip;
    bool m_bPasses;
  } const cases[] = {{"", false}, {R"(,"skip_collision":"ball")", true}, {R"(,"skip_collision":"dynamic")", false}};
  for (const auto& c : cases)
  {
    g_GameServices.m_fDebugGravity = 1100.0f;
    LoadLevel(std::string(R"({"type":"dynamics_anchor","id":1,"pos":"0,0","radius":60)") + c.m_pSkip + "}");
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -200.0f});
    // One second at 1100 px/s^2 is a fall of about 550 px, from -200 to 350 if nothing stops the
    // ball. Held on top of the anchor of radius 60, its centre stays above y = -60. Of the values
    // tried, "ball" opens the way; "dynamic" concerns other systems and does not.
    Step(60);
    const float y = Pixels(ball->m_pBody->GetPosition()).y;
    if (c.m_bPasses)
      EXPECT_GT(y, 100.0f) << c.m_pSkip;
    else
      EXPECT_LT(y, -60.0f) << "held on top " << c.m_pSkip;
  }
}

TEST_F(ObjectDynamicsTest, ARopeBridgeHangsBetweenItsAnchorsAndHoldsTheBall)
{
  g_GameServices.m_fDebugGravity = 1100.0f;
  // Three planks (two circles and a link each) on four ropes.
  LoadLevel(R"({"type":"dynamics_anchor","id":1,"pos":"-220,0","radius":10},
      {"type":"dynamics_anchor","id":2,"pos":"220,0","radius":10},
      {"type":"circle_dynamics","id":11,"pos":"-150,0","radius":12},
      {"type":"circle_dynamics","id":12,"pos":"-100,0","radius":12},
      {"type":"circle_dynamics","id":21,"pos":"-25,0","radius":12},
      {"type":"circle_dynamics","id":22,"pos":"25,0","radius":12},
      {"type":"circle_dynamics","id":31,"pos":"100,0","radius":12},
      {"type":"circle_dynamics","id":32,"pos":"150,0","radius":12},
      {"type":"dynamics_link","id":41,"node_l":11,"node_r":12},
      {"type":"dynamics_link","id":42,"node_l":21,"node_r":22},
      {"type":"dynamics_link","id":43,"node_l":31,"node_r":32},
      {"type":"dynamics_link_rope","id":51,"node_l":1,"node_r":11},
      {"type":"dynamics_link_rope","id":52,"node_l":12,"node_r":21},
      {"type":"dynamics_link_rope","id":53,"node_l":22,"node_r":31},
      {"type":"dynamics_link_rope","id":54,"node_l":32,"node_r":2})");
  const std::vector<CObject_Dyn_DynamicSystem*> systems = Systems();
  ASSERT_EQ(systems.size(), 1u) << "one connected set";
  const CDynamicsInstance& bridge = systems[0]->m_Instance;
  // Two anchors and three planks make five bodies: a link merges its two circles into one rigid
  // body, while a rope keeps its ends apart as separate bodies of the same system.
  ASSERT_EQ(bridge.m_lBodies.size(), 5u);
  EXPECT_EQ(bridge.m_lRopes.size(), 4u);
  EXPECT_EQ(bridge.m_lBodies[0].first->GetType(), b2_staticBody) << "a lone anchor holds its end";
  b2Body* middle = nullptr;
  // The middle plank is found by the id of its first circle, 21, and not by a place in the list.
  for (const auto& [body, def] : bridge.m_lBodies)
  {
    if (def.m_lObjectIds.front() == 21)
      middle = body;
  }
  ASSERT_NE(middle, nullptr);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -120.0f});
  // Four seconds let the bridge settle before it is judged. y grows downwards, so the plank may
  // sag by less than 40 px and the ball, resting above it, must have the smaller y.
  Step(240);
  const CVector2 plank = Pixels(middle->GetWorldCenter());
  const CVector2 at = Pixels(ball->m_pBody->GetPosition());
  EXPECT_LT(plank.y, 40.0f) << "the ropes hold the plank up";
  EXPECT_LT(at.y, plank.y) << "the ball rests on the plank";
  EXPECT_LT(std::fabs(at.x), 60.0f);
  EXPECT_LT(ball->m_pBody->GetLinearVelocity().Length() * kPixelsPerMetre, 30.0f);
  for (const auto& [joint, rope] : bridge.m_lRopes)
  {
    // Both anchors are world points in metres. A rope only limits the distance from above, so a
    // slack one passes as well; the 2 px allow for the solver letting a taut rope give slightly.
    const b2Vec2 d = joint->GetAnchorA() - joint->GetAnchorB();
    EXPECT_LE(d.Length() * kPixelsPerMetre, rope.m_fLength + 2.0f) << "no rope stretches";
  }
}

TEST_F(ObjectDynamicsTest, APinJoinsTwoSystemsAndForgetsTheJointsOfARemovedOne)
{
  for (const bool world : {false, true})
  {
    LoadLevel(std::string(R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":30},
        {"type":"circle_dynamics","id":2,"pos":"40,0","radius":30},
        {"type":"dynamics_pin_revolve","id":3,"pos":"20,0","angle_limit":1000000)") +
              (world ? R"(,"pin_to_world":1)" : "") + "}");
    auto* pin = dynamic_cast<CObject_Dynamics_Pin_Revolve*>(m_Level.FindById(3, true));
    ASSERT_NE(pin, nullptr);
    b2Body* first = Circle(1)->GetSystemBody();
    b2Body* second = Circle(2)->GetSystemBody();
    // Without the world point the pin makes one joint between the two bodies. With it, one joint
    // runs from the world body to each of them, two in all, and back() is the joint to the second
    // circle either way.
    ASSERT_EQ(pin->m_lJoints.size(), world ? 2u : 1u);
    b2RevoluteJoint* joint = static_cast<b2RevoluteJoint*>(pin->m_lJoints.back());
    EXPECT_EQ(joint->GetBodyA(), world ? pin->m_pWorldBody : first) << "the systems' bodies, never none";
    EXPECT_EQ(joint->GetBodyB(), second);
    EXPECT_TRUE(joint->IsLimitEnabled());
    // Angles in the JSON are millionths of a radian and the limit is the whole range, so 1000000
    // becomes half a radian to either side.
    EXPECT_FLOAT_EQ(joint->GetUpperLimit(), 0.5f);
    EXPECT_FLOAT_EQ(joint->GetLowerLimit(), -0.5f);

    // Box2D destroys a body's joints together with the body, so a pin that kept its list unchanged
    // would point at freed joints. Removing circle 2 takes away the one shared joint, or one of
    // the two world joints.
    m_Level.RemoveRuntimeObject(Circle(2)->GetSpawnedSystem());
    ASSERT_EQ(pin->m_lJoints.size(), world ? 1u : 0u) << "no entry outlives its body";
    for (b2Joint* left : pin->m_lJoints)
      EXPECT_EQ(left->GetBodyB(), first);
    m_Level.RemoveRuntimeObject(Circle(1)->GetSpawnedSystem());
    EXPECT_TRUE(pin->m_lJoints.empty());
    EXPECT_EQ(pin->m_pWorldBody, nullptr) << "a world point that joins nothing goes";
    EXPECT_EQ(Bodies(), 0);
    EXPECT_EQ(Joints(), 0);
  }
}

TEST_F(ObjectDynamicsTest, AConstraintForgetsItsJointsAndItsGroundWhenItsSystemGoes)
{
  LoadLevel(R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":30},
      {"type":"dynamics_constraint_max_length","id":2,"pos":"0,-50","size":"40,8","angle":1570796,
       "relax_length":50},
      {"type":"dynamics_constraint_distance","id":3,"pos":"50,0","size":"40,8","frequency":2,"damping":0.5})");
  auto* rope = dynamic_cast<CObject_Dynamics_ConstraintBase*>(m_Level.FindById(2, true));
  auto* spring = dynamic_cast<CObject_Dynamics_ConstraintBase*>(m_Level.FindById(3, true));
  ASSERT_EQ(rope->m_lJoints.size(), 1u);
  ASSERT_EQ(spring->m_lJoints.size(), 1u);
  ASSERT_NE(rope->m_pEndBody, nullptr);
  // The line reaches 40 px to each side of its centre, 80 px in all, and relax_length adds 50: 130
  // px, or 1.3 m.
  EXPECT_NEAR(static_cast<b2DistanceJoint*>(rope->m_lJoints[0])->GetMaxLength(), 1.3f, 1e-5f);
  const int bodies = Bodies();
  // Both constraints have one end on this circle and the other on a ground point, so removing the
  // single system has to clear both joint lists.
  m_Level.RemoveRuntimeObject(Circle(1)->GetSpawnedSystem());
  EXPECT_TRUE(rope->m_lJoints.empty());
  EXPECT_TRUE(spring->m_lJoints.empty());
  EXPECT_EQ(rope->m_pEndBody, nullptr);
  EXPECT_EQ(spring->m_pEndBody, nullptr);
  EXPECT_EQ(Bodies(), bodies - 3) << "the system and both ground points; the line bodies stay";
  EXPECT_EQ(Joints(), 0);
}

TEST_F(ObjectDynamicsTest, ADistanceConstraintIsRigidAtFrequencyZeroAndALoadedOneSpringsAndComesBack)
{
  struct
  {
    const char* m_pKeys;
    float m_fStretch;  // px under the load at rest, g / (2 pi f)^2
  } const cases[] = {{"", 0.0f}, {R"(,"frequency":2,"damping":0.5)", 6.97f}};
  for (const auto& c : cases)
  {
    g_GameServices.m_fDebugGravity = 1100.0f;
    // The circle hangs 80 px under a ground point, by its top.
    LoadLevel(std::string(R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":30},
        {"type":"dynamics_constraint_distance","id":2,"pos":"0,-50","size":"40,8","angle":1570796)") +
              c.m_pKeys + "}");
    auto* constraint = dynamic_cast<CObject_Dynamics_ConstraintBase*>(m_Level.FindById(2, true));
    ASSERT_NE(constraint, nullptr);
    ASSERT_EQ(constraint->m_lJoints.size(), 1u);
    ASSERT_NE(constraint->m_pEndBody, nullptr);
    b2Joint* joint = constraint->m_lJoints[0];
    auto length = [&] { return (joint->GetAnchorA() - joint->GetAnchorB()).Length() * kPixelsPerMetre; };
    EXPECT_NEAR(length(), 80.0f, 1e-3f) << c.m_pKeys;
    Step(240);
    // At 2 Hz the stretch is 1100 / 157.9 = 6.97 px; the damping calms the swing but does not move
    // the rest point. Without a frequency the joint acts as a rigid rod and the expected stretch
    // is 0.
    EXPECT_NEAR(length() - 80.0f, c.m_fStretch, c.m_fStretch > 0.0f ? 1.0f : 0.5f) << c.m_pKeys;
    m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 0.0f));
    // Box2D leaves sleeping bodies out of its solver, and a change of gravity does not wake them.
    // Without this call a circle at rest could stay at its stretched length.
    joint->GetBodyA()->SetAwake(true);
    Step(240);
    EXPECT_NEAR(length(), 80.0f, 0.5f) << "unloaded, back to the placed length " << c.m_pKeys;
  }
}

TEST_F(ObjectDynamicsTest, SkipCollisionDynamicLetsSystemsPassThroughEachOther)
{
  for (const bool skip : {false, true})
  {
    LoadLevel(std::string(R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":30,"damping_linear":0)") +
              (skip ? R"(,"skip_collision":"dynamic")" : "") +
              R"(},{"type":"circle_dynamics","id":2,"pos":"200,0","radius":30,"damping_linear":0})");
    b2Body* mover = Circle(1)->GetSystemBody();
    mover->SetLinearVelocity(b2Vec2(4.0f, 0.0f));
    // The circles meet when their centres are 60 px apart, at x = 140 after 0.35 s. Even if both
    // then went on together at half speed, the mover would reach only 140 + 200 * 1.15 = 370,
    // under the limit of 450. The key stands on circle 1 alone and is enough to let the two pass.
    Step(90);
    const float x = Pixels(mover->GetPosition()).x;
    // Free, it would cover 600 px; a hit hands most of its speed on.
    if (skip)
      EXPECT_GT(x, 590.0f) << "through the other system";
    else
      EXPECT_LT(x, 450.0f) << "slowed by the other system";
  }
}

TEST_F(ObjectDynamicsTest, ConstraintsMakeOneJointPerPairOfSystemsAndTakeTheOffsetIntoOneTurn)
{
  // Two spawned circles overlap under end A, one lies under end B.
  LoadLevel(R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":30},
      {"type":"circle_dynamics","id":2,"pos":"10,0","radius":30},
      {"type":"circle_dynamics","id":3,"pos":"-100,0","radius":30},
      {"type":"dynamics_constraint_revolve","id":4,"pos":"-50,0","size":"50,8","angle_limit_range":1570796,
       "angle_limit_ofs":4712389})");
  auto* revolve = dynamic_cast<CObject_Dynamics_Constraint_Revolve*>(m_Level.FindById(4, true));
  ASSERT_NE(revolve, nullptr);
  // The line reaches 50 px to each side of x = -50, so end A is at 0 and end B at -100. Two
  // systems at A times one at B give two joints, each with its own local end point on the B side.
  ASSERT_EQ(revolve->m_lJoints.size(), 2u);
  EXPECT_EQ(revolve->m_lJoints[0]->GetBodyA(), Circle(1)->GetSystemBody());
  EXPECT_EQ(revolve->m_lJoints[1]->GetBodyA(), Circle(2)->GetSystemBody());
  EXPECT_EQ(revolve->m_lJoints[1]->GetBodyB(), Circle(3)->GetSystemBody());
  // A ground body stands in for an end with no system under it; here circle 3 is at end B, so none
  // is made.
  EXPECT_EQ(revolve->m_pEndBody, nullptr);
  EXPECT_EQ(revolve->m_lLocalEndsB.size(), 2u);
  const b2RevoluteJoint* joint = static_cast<const b2RevoluteJoint*>(revolve->m_lJoints[0]);
  // The range of pi / 2 is split to both sides of the offset. The centre is 4.712 - 6.283 =
  // -1.571, so the joint turns between -2.356 and -0.785; without the wrap both limits would lie a
  // full turn higher.
  EXPECT_NEAR(joint->GetLowerLimit(), -1.5707963f - 0.7853982f, 1e-5f) << "3 pi / 2 is taken as -pi / 2";
  EXPECT_NEAR(joint->GetUpperLimit(), -1.5707963f + 0.7853982f, 1e-5f);
}

TEST_F(ObjectDynamicsTest, ImpulsesStartTheRollingSoundAndAQuietSpellStopsIt)
{
  for (const bool fx : {false, true})
  {
    g_GameServices.m_fDebugGravity = 1100.0f;
    LoadLevel(std::string(R"({"type":"circle","id":1,"pos":"0,200","radius":100},
        {"type":"circle_dynamics","id":2,"pos":"0,70","radius":30)") + (fx ? R"(,"use_impact_fx":1)" : "") + "}");
    CObject_Dyn_DynamicSystem* system = Circle(2)->GetSpawnedSystem();
    ASSERT_NE(system, nullptr);
    // The fixed circle's top is at 200 - 100 = 100 and the moving one's bottom at 70 + 30 = 100.
    // They touch from the start, and gravity keeps pressing them together, which supplies the
    // impulses.
    Step(30);
    ASSERT_NE(system->FirstBody()->GetContactList(), nullptr) << "resting on the circle";
    if (!fx)
    {
      EXPECT_EQ(system->m_iRollingId, -1) << "no sound without use_impact_fx";
      EXPECT_EQ(system->m_iLastImpulseFrame, 0);
      continue;
    }
    EXPECT_NE(system->m_iRollingId, -1);
    // The stop timer is pending while the sound plays; it is what ends the sound once the impulses
    // cease.
    EXPECT_TRUE(system->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Dyn_DynamicSystem::StopRollingSound)));
    bool cached = false;
    for (const auto& parameter : m_Level.m_SoundHandler.m_lParameterCache)
      cached |= parameter.m_uParameter == kDynamicsParameterRollRatio && parameter.m_pObject == system;
    EXPECT_TRUE(cached) << "the roll ratio is set on the system";
    // Lifted off: no more impulses, and 120 ms later the sound stops.
    m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 0.0f));
    // Moved to y = -500 with no speed and no gravity, the circle touches nothing more, so no later
    // impulse can put off the stop.
    system->FirstBody()->SetTransform(b2Vec2(0.0f, -5.0f), 0.0f);
    system->FirstBody()->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    ClearPosted();
    Step(MsToTicks(120) + 1);
    EXPECT_EQ(system->m_iRollingId, -1);
    EXPECT_EQ(Posted(SoundObject(system)), (std::vector<uint32_t>{kDynamicsSoundRollingStop}));
  }
}

TEST_F(ObjectDynamicsTest, WaterEntersOnEveryTouchAndLeavesWithTheLastOne)
{
  LoadLevel(R"({"type":"water","id":1,"pos":"0,0","size":"100,100"},
      {"type":"circle_dynamics","id":2,"pos":"-60,-400","radius":20},
      {"type":"circle_dynamics","id":3,"pos":"60,-400","radius":20},
      {"type":"dynamics_link","id":4,"node_l":2,"node_r":3})");
  CObject_Dyn_DynamicSystem* system = Circle(2)->GetSpawnedSystem();
  ASSERT_NE(system, nullptr);
  b2Body* body = system->FirstBody();
  ClearPosted();
  // SetTransform only moves the body; the start and end of contacts are reported by the next step,
  // so each move here is followed by one.
  body->SetTransform(b2Vec2(0.0f, 0.3f), 0.0f);
  Step(1);
  EXPECT_EQ(system->m_iWaterCount, 1) << "one area, listed once";
  const std::vector<uint32_t> posted = Posted(SoundObject(system));
  int enters = 0;
  for (uint32_t id : posted)
    enters += id == kDynamicsSoundWaterEnter1;
  // The two linked circles are separate fixtures of one body and each posts on touching, while the
  // water count goes by area and stays at 1. Leaving is the other way round: one pair of sounds,
  // when the last fixture is out.
  EXPECT_GE(enters, 2) << "each touching fixture posts the enter events";
  ClearPosted();
  body->SetTransform(b2Vec2(0.0f, -5.0f), 0.0f);
  Step(1);
  EXPECT_EQ(system->m_iWaterCount, 0);
  EXPECT_EQ(Posted(SoundObject(system)),
            (std::vector<uint32_t>{kDynamicsSoundWaterLeave1, kDynamicsSoundWaterLeave2})) << "once, at the last";
}

TEST_F(ObjectDynamicsTest, WaterSplashesWhereTheSystemTouchesItTurnedAgainstItsMotion)
{
  CFxSystem splash;
  splash.m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  CFxSystem directional;
  splash.m_lEmitters.assign(1, CreateFxEmitter(kFxEmitPoint));
  directional.m_lEmitters.assign(1, CreateFxEmitter(kFxEmitPoint));
  // The two effects are told apart by address alone, so a single point emitter in each is enough.
  GetRenderResources().m_pWaterSplashFx = &splash;
  GetRenderResources().m_pWaterSplashDirectionalFx = &directional;
  LoadLevel(R"({"type":"water","id":1,"pos":"0,0","size":"100,100"},
      {"type":"circle_dynamics","id":2,"pos":"0,-400","radius":20})");
  CObject_Dyn_DynamicSystem* system = Circle(2)->GetSpawnedSystem();
  ASSERT_NE(system, nullptr);
  b2Body* body = system->FirstBody();
  // Dipping 10 px through the surface at y = -100, moving right and down.
  body->SetTransform(b2Vec2(0.0f, -0.9f), 0.0f);
  // 1 and 3 m/s are 100 and 300 px/s, the components that the angle check below expects with both
  // signs turned.
  body->SetLinearVelocity(b2Vec2(1.0f, 3.0f));
  Step(1);
  ASSERT_EQ(system->m_iWaterCount, 1);
  const std::vector<const CScene2DEntry*> plain = FxEntries(m_Level, &splash);
  const std::vector<const CScene2DEntry*> turned = FxEntries(m_Level, &directional);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(turned.size(), 1u);
  // The manifold's point: halfway between the surface (less the polygon's
  // 1 px skin, y = -101) and the circle's far side (y = -70).
  const CVector2 at = FxOf(plain[0]).m_Position;
  EXPECT_NEAR(at.x, 0.0f, 0.5f);
  EXPECT_NEAR(at.y, -85.5f, 0.5f);
  EXPECT_FLOAT_EQ(FxOf(turned[0]).m_Position.x, at.x) << "both at the touch";
  EXPECT_FLOAT_EQ(FxOf(turned[0]).m_Position.y, at.y);
  EXPECT_FLOAT_EQ(FxOf(plain[0]).m_fAngle, 0.0f);
  EXPECT_FLOAT_EQ(FxOf(turned[0]).m_fAngle, AngleOfVector(-100.0f, -300.0f)) << "against the velocity";
  // Guards the direction: an angle taken along the motion would be half a turn away from the
  // expected one.
  EXPECT_NE(FxOf(turned[0]).m_fAngle, AngleOfVector(100.0f, 300.0f));
  EXPECT_EQ(plain[0]->m_uKey, 0x1780FFu);
  EXPECT_EQ(turned[0]->m_uKey, 0x1780FFu);
  // Still in the water on the next step: no new splash.
  Step(1);
  // A count of one means that the first splash is still in the scene and the second step has added
  // none.
  EXPECT_EQ(FxEntries(m_Level, &splash).size(), 1u);
}

TEST_F(ObjectDynamicsTest, TheCircleKindsTakeTheirInputsAndAliasesAndARemovedSystemShowsTheDestroyFx)
{
  // A camera focus wired to the circle; the level's impulse check renames aliases.
  struct
  {
    const char* m_pName;
    const char* m_pType;
    const char* m_pWired;
    const char* m_pResolved;
    bool m_bSystemAsOrigin;
    // Systems alive after the output has fired: 2 when one more was spawned, 1 when none came or
    // went, 0 when the only one was removed.
    size_t m_uSystemsAfter;
  } const cases[] = {
      {"spawn", "circle_dynamics", "spawn", "spawn", false, 2},
      {"the anim-object circle has no spawn", "circle_dynamics_anim_object", "spawn", "spawn", false, 1},
      {"destroy stands for destroy_all", "circle_dynamics", "destroy", "destroy_all", false, 0},
      {"destroy on the anim-object circle", "circle_dynamics_anim_object", "destroy", "destroy_all", false, 0},
      {"destroy_this stands for destroy_self_from_trigger", "circle_dynamics", "destroy_this",
       "destroy_self_from_trigger", true, 0},
      {"destroy_this on the anim-object circle", "circle_dynamics_anim_object", "destroy_this",
       "destroy_self_from_trigger", true, 0},
      {"push on the anim-object circle", "circle_dynamics_anim_object", "push", "push", false, 1},
  };
  auto fx = std::make_shared<CFxSystem>();
  fx->m_lEmitters.assign(1, CreateFxEmitter(kFxEmitPoint));
  for (const auto& c : cases)
  {
    LoadLevel(std::string(R"({"type":")") + c.m_pType + R"(","id":1,"pos":"40,30","radius":20},
        {"type":"camera_focus","id":2,"pos":"400,300","impulse0":"ontrigger,)" + c.m_pWired + R"(,1"})");
    // Emptied first, so the tail holds what the impulse check reports and not messages from
    // loading.
    LogTailClear();
    m_Level.ValidateImpulses();
    CObject_Dynamics_Circle* circle = Circle(1);
    CObject* sender = m_Level.FindById(2, true);
    ASSERT_NE(circle, nullptr) << c.m_pName;
    ASSERT_NE(sender, nullptr) << c.m_pName;
    ASSERT_EQ(sender->m_lImpulses.size(), 1u) << c.m_pName;
    EXPECT_EQ(sender->m_lImpulses[0].m_sInput, c.m_pResolved) << c.m_pName;
    // Two of the cases end with one system: the push, which is a valid input, and "spawn" on the
    // anim-object circle, which that kind does not have. Only the second must be reported in the
    // log.
    const bool known = c.m_uSystemsAfter != 1 || std::strcmp(c.m_pWired, "push") == 0;
    EXPECT_EQ(LogTail().find("from '" + std::string(c.m_pType) + "' is not defined") == std::string::npos, known)
        << c.m_pName;
    ASSERT_EQ(Systems().size(), 1u) << c.m_pName;
    // The effect is set on the circle after its system has spawned, so the system cannot have
    // taken it over at spawn time; it is found through the circle when the system is removed.
    circle->m_FxDestroy.m_spFx = fx;
    CObject_Dyn_DynamicSystem* system = circle->GetSpawnedSystem();
    ASSERT_NE(system, nullptr) << c.m_pName;
    // destroy_self_from_trigger removes the system handed in as the origin, so those cases pass
    // it; the others work without an origin.
    sender->FireOutput("ontrigger", 0, 0, c.m_bSystemAsOrigin ? system : nullptr);
    EXPECT_EQ(Systems().size(), c.m_uSystemsAfter) << c.m_pName;
    const std::vector<const CScene2DEntry*> shown = FxEntries(m_Level, fx.get());
    if (c.m_uSystemsAfter > 0)
    {
      EXPECT_TRUE(shown.empty()) << c.m_pName;
      continue;
    }
    ASSERT_EQ(shown.size(), 1u) << "the system's fx_destroy " << c.m_pName;
    // The key carries the layer above its low 16 bits: the removed system's effect lies on layer
    // 5, the circle's own effect further down on layer 31.
    EXPECT_EQ(shown[0]->m_uKey, (5u << 16) | 0x80FFu) << c.m_pName;
    EXPECT_NEAR(FxOf(shown[0]).m_Position.x, 40.0f, 0.5f) << c.m_pName;
    EXPECT_NEAR(FxOf(shown[0]).m_Position.y, 30.0f, 0.5f) << c.m_pName;
  }
  // The circle itself going shows it on its own layer, at its place.
  Circle(1)->OnDestroy();
  // The last case was the push, so its circle still stands with the effect set and nothing shown
  // so far. The one entry found here comes from OnDestroy alone.
  const std::vector<const CScene2DEntry*> shown = FxEntries(m_Level, fx.get());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->m_uKey, (31u << 16) | 0x80FFu);
  EXPECT_FLOAT_EQ(FxOf(shown[0]).m_Position.x, 40.0f);
  EXPECT_FLOAT_EQ(FxOf(shown[0]).m_Position.y, 30.0f);
}

TEST_F(ObjectDynamicsTest, TheRollRatioIsOneWhenRollingWithoutSlipping)
{
  struct
  {
    // The rim speed is spin times radius, 2 * 50 = 100. Speeds of 50 and 150 both miss it by half
    // and give 0.5, the negative spin of the third case counts by its size, and no spin at all
    // gives 0 instead of a division by zero.
    float m_fSpeed, m_fSpin, m_fRadius, m_fRatio;
  } const cases[] = {{100.0f, 2.0f, 50.0f, 1.0f}, {50.0f, 2.0f, 50.0f, 0.5f}, {150.0f, -2.0f, 50.0f, 0.5f},
                     {100.0f, 0.0f, 50.0f, 0.0f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(DynamicsRollRatio(c.m_fSpeed, c.m_fSpin, c.m_fRadius), c.m_fRatio);
}

TEST_F(ObjectDynamicsTest, ALineTellsTheSideOfASystemByItsFirstBody)
{
  LoadLevel(R"({"type":"circle_dynamics","id":1,"pos":"0,-50","radius":20},
               {"type":"circle_dynamics","id":2,"pos":"0,50","radius":20})");
  CObject_LineBase line;
  // A default line passes through the origin. The system above it, at the smaller y, is on side 1
  // and the one below on side 0.
  EXPECT_EQ(line.GetSideOf(*Circle(1)->GetSpawnedSystem()), 1);
  EXPECT_EQ(line.GetSideOf(*Circle(2)->GetSpawnedSystem()), 0);
  CVector2 at;
  Circle(2)->GetSpawnedSystem()->GetPosition(at, at);
  EXPECT_FLOAT_EQ(at.y, 50.0f);
}

TEST_F(ObjectDynamicsTest, KeysRoundTripAndTheOldKindLoadsAsACircle)
{
  struct
  {
    int32_t m_iKind;
    const char* m_pJson;
    const char* m_pExpect;
  } const cases[] = {
    {131, R"({"type":"circle_dynamics","id":5,"pos":"1,2","radius":30,"friction":10,"map":7,"spawned":false,
       "push_y":-20,"skip_collision":"ball+dynamic","draworder":"mid","gfx_scale":1.25,"hide":1,"use_impact_fx":1,
       "sound_rolling":"roll","bone_strength":40})", "\"skip_collision\": \"ball+dynamic\""},
    {133, R"({"type":"dynamics_circle_gfx_map","id":5,"pos":"1,2","radius":30,"image":"props/log"})",
     "\"type\": \"circle_dynamics\""},
    {134, R"({"type":"dynamics_anchor","id":5,"pos":"1,2","density":150})", "\"density\": 150"},
    {132, R"({"type":"circle_dynamics_anim_object","id":5,"pos":"1,2","anim_object_scale":0.75})",
     "\"anim_object_scale\": 0.75"},
    {136, R"({"type":"dynamics_link_rope","id":5,"node_l":1,"node_r":2,"attach_to_center":0,"width":12})",
     "\"attach_to_center\": 0"},
    {137, R"({"type":"dynamics_gfx_map","id":5,"pos":"1,2","size":"10,10","tesselate_detail":25})",
     "\"tesselate_detail\": 25"},
    {138, R"({"type":"dynamics_pin_revolve","id":5,"pos":"1,2","pin_to_world":1,"angle_limit":500000})",
     "\"angle_limit\": 500000"},
    {140, R"({"type":"dynamics_constraint_distance","id":5,"pos":"1,2","size":"20,8","frequency":2})",
     "\"frequency\": 2"},
  };
  for (const auto& c : cases)
  {
    std::shared_ptr<CObject> object = CreateObjectById(c.m_iKind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*object, c.m_pJson)) << c.m_pJson;
    const std::string text = ObjectJsonText(*object);
    // Comparing the two saved texts alone would miss a key dropped by the first save, since it
    // would be absent from both. This piece of text has to be present in the first one.
    EXPECT_NE(text.find(c.m_pExpect), std::string::npos) << text;
    // Takes the kind the object has after reading and not the table's: the object made as kind 133
    // has become a circle by then.
    std::shared_ptr<CObject> again = CreateObjectById(object->m_iKind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*again, text));
    EXPECT_EQ(ObjectJsonText(*again), text);
    if (c.m_iKind == 133)
    {
      EXPECT_EQ(object->m_iKind, kKindDynamicsCircle);
      EXPECT_EQ(static_cast<CObject_Dynamics_Circle*>(object.get())->m_Gfx.m_sImage, "props/log")
          << "the old image key names the art";
    }
  }
  // One made as the old kind in the editor saves as a circle too.
  std::shared_ptr<CObject> made = CreateObjectById(kKindDynamicsCircleGfxMap, nullptr);
  // No JSON is read here, so the change of type cannot come from the reader.
  EXPECT_NE(ObjectJsonText(*made).find("\"type\": \"circle_dynamics\""), std::string::npos);
  EXPECT_EQ(made->m_iKind, kKindDynamicsCircle);
}
} // namespace

namespace
{
// Serves both as the target's size and as the row length that At uses to find a pixel.
constexpr int kDrawSize = 64;

// The systems of a small level drawn into a 64 x 64 target on the software
// renderer, on black.
class DynamicsDrawTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    // The reset comes before the two settings below, so that they stand for the test.
    ResetServicesForTest();
    g_GameServices.m_fDebugGravity = 0.0f;
    g_GameServices.m_bEditorGrayboxRendering = true;
    {
      RenderLock lock;
      MakeTarget(m_Target, kDrawSize, kDrawSize);
    }
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = 0xFFFFFFFFu;
    // Outside the editor the edit colour is the background's.
    m_Context.m_BackgroundColor = 0xFFFFFFFFu;
    m_Context.m_ViewRect = CFloatRect{0.0f, 0.0f, 64.0f, 64.0f};
    // Placed for checks of single pixels: the roped circles end at x = 24 and x = 40, which leaves
    // (32, 40) to the rope alone, and circles 5 and 6 overlap at the pin's place, (32, 10). The
    // view is 64 px wide like the target, so level and image coordinates agree.
    const char* objects = R"([{"type":"circle_dynamics","id":1,"pos":"16,40","radius":8},
        {"type":"circle_dynamics","id":2,"pos":"48,40","radius":8},
        {"type":"dynamics_link_rope","id":3,"node_l":1,"node_r":2},
        {"type":"circle_dynamics","id":5,"pos":"28,10","radius":8},
        {"type":"circle_dynamics","id":6,"pos":"36,10","radius":8},
        {"type":"dynamics_pin_revolve","id":7,"pos":"32,10"}])";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, objects, strlen(objects)));
    m_Level.m_sName = "dynamics_draw";
    // Does by hand what the other fixture leaves to the loader. The set-up at the end spawns the
    // systems that SystemOf looks up, so it has to follow the creation of the objects.
    ASSERT_TRUE(m_Level.CreateObjects(document));
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    m_Level.SetUp();
  }
  void TearDown() override
  {
    m_Level.ResetRuntime();
    ResetServicesForTest();
  }

  // The lock is held from the first draw until the pixels have been read. The target is cleared to
  // opaque black, so 0xFF000000 at a pixel means that nothing visible was drawn there.
  std::vector<uint32_t> Render(const std::vector<CObject*>& objects)
  {
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(0xFF000000u);
    for (CObject* object : objects)
      object->Draw(m_Context);
    PopRenderTarget();
    return ReadPixels(m_Target);
  }
  CObject* SystemOf(int32_t id)
  {
    // The id has to name a circle; the result is the system that this circle spawned itself.
    return dynamic_cast<CObject_Dynamics_Circle*>(m_Level.FindById(id, true))->GetSpawnedSystem();
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
  {
    // Rows follow each other without a gap: (16, 40) is pixel 40 * 64 + 16 = 2576.
    return pixels[static_cast<size_t>(y) * kDrawSize + x];
  }

  CLevel m_Level;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Target;
};
} // namespace

TEST_F(DynamicsDrawTest, TheGrayboxShowsBodiesAndRopesAndAPinDrawsOnlyTheJointsItStillHas)
{
  CObject* chain = SystemOf(1);
  ASSERT_NE(chain, nullptr);
  // The editor's views: every body and a band along the rope.
  m_Context.m_iViewMode = 1;
  std::vector<uint32_t> pixels = Render({chain});
  EXPECT_NE(At(pixels, 16, 40), 0xFF000000u);
  EXPECT_NE(At(pixels, 48, 40), 0xFF000000u);
  EXPECT_NE(At(pixels, 32, 40), 0xFF000000u) << "the rope";
  EXPECT_EQ(At(pixels, 32, 60), 0xFF000000u);
  // The game's view: the bodies without the rope, which has no picture.
  m_Context.m_iViewMode = 0;
  pixels = Render({chain});
  EXPECT_NE(At(pixels, 16, 40), 0xFF000000u);
  EXPECT_EQ(At(pixels, 32, 40), 0xFF000000u);
  g_GameServices.m_bEditorGrayboxRendering = false;
  pixels = Render({chain});
  EXPECT_EQ(At(pixels, 16, 40), 0xFF000000u) << "nothing without the graybox";
  // A rope with a picture is drawn with it from body to body, 8 px wide.
  CImageD3D picture;
  {
    RenderLock lock;
    // The image keeps its pixels in memory, where the loop fills them before Upload passes them
    // on.
    picture.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepPixels);
    for (int i = 0; i < 16; ++i)
    {
      const uint32_t white = 0xFFFFFFFFu;
      // A row is m_iTextureWidth pixels long, which need not be the picture's 4, at 4 bytes a
      // pixel. For example, i = 6 is row 1, column 2.
      memcpy(picture.m_Pixels.Data() + (static_cast<size_t>(i / 4) * picture.m_iTextureWidth + i % 4) * 4, &white, 4);
    }
    picture.Upload();
  }
  auto* system = static_cast<CObject_Dyn_DynamicSystem*>(chain);
  ASSERT_EQ(system->m_Instance.m_lRopes.size(), 1u);
  system->m_Instance.m_lRopes[0].second.m_pImage = &picture;
  pixels = Render({chain});
  EXPECT_EQ(At(pixels, 32, 40), 0xFFFFFFFFu) << "the textured rope";
  // The rope covers 4 px to each side of y = 40, so 46 is outside it.
  EXPECT_EQ(At(pixels, 32, 46), 0xFF000000u);
  // The picture is local to this test and the rope belongs to the level, which outlives it, so the
  // address must not stay behind.
  system->m_Instance.m_lRopes[0].second.m_pImage = nullptr;

  CObject* pin = m_Level.FindById(7, true);
  // The graybox is off by now and the view is the game's, yet the pin still marks its joint.
  pixels = Render({pin});
  EXPECT_NE(At(pixels, 32, 10), 0xFF000000u) << "the joint's anchor";
  // The world frees the joint with the body; the pin must not draw it.
  m_Level.RemoveRuntimeObject(SystemOf(6));
  pixels = Render({pin});
  EXPECT_EQ(At(pixels, 32, 10), 0xFF000000u);
}
