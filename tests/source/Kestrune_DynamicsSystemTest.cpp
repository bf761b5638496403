/*
 * Checks how circles, links, ropes, anchors and art maps of a level become a CDynamicsSystem and
 * then Box2D bodies and joints. Load sends JSON through the level's own creation and set-up; there
 * the root circle of each connected set builds the shared system and spawns the one runtime object
 * that holds its bodies. Tests look first at the system's records, which are in pixels relative to
 * the root, and then at the Box2D world, which is in metres. A few tests fill the records by hand,
 * and the last one checks the system as a named, shared resource.
 */
#include "Kestrune_DynamicsSystem.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Vantro/JsonNode.h"

namespace
{
// Body positions are in metres, so the result is scaled to pixels to compare with level
// coordinates.
float Dist(const b2Vec2& a, const b2Vec2& b) { return (a - b).Length() * kPixelsPerMetre; }

int FixtureCount(const b2Body* body)
{
  int count = 0;
  for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
    ++count;
  return count;
}

// A fixture level read and set up through the level's own path, without
// gravity unless asked; the sets are built and spawned by their roots.
class DynamicsSystemTest : public ::testing::Test
{
protected:
  // The object definitions are set up once for the suite, before any test creates objects by type
  // name.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetServicesForTest();
    LogTailClear();
    g_GameServices.m_fDebugGravity = 0.0f;
  }
  void TearDown() override
  {
    // Takes the spawned objects and their bodies down while the services are still as the test
    // left them; the level itself goes later, with the fixture.
    m_Level.ResetRuntime();
    ResetServicesForTest();
  }

  // Can be called more than once in a test: the runtime objects go first, then the level objects
  // they came from. Bounds are computed before SetUp, and SetUp is what builds and spawns the
  // systems. It returns void because the ASSERT macros need that.
  void Load(const std::string& objects)
  {
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    m_Level.m_sName = "dynamics";
    ASSERT_TRUE(m_Level.CreateObjects(document["objects"]));
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    m_Level.SetUp();
  }

  // Gives null for an unknown id or an object of another kind. Anchors pass the cast too, so the
  // helpers below also work with an anchor's id.
  CObject_Dynamics_Circle* Circle(int32_t id)
  {
    return dynamic_cast<CObject_Dynamics_Circle*>(m_Level.FindById(id, true));
  }
  // The id must be that of a circle that has been set up, since neither pointer is checked.
  // Circles of one set share the system, so any of them would lead to it, though the tests pass
  // the root.
  CDynamicsSystem& System(int32_t root) { return *Circle(root)->m_spSystem; }
  CObject_Dyn_DynamicSystem* Spawned(int32_t id) { return Circle(id)->GetSpawnedSystem(); }
  void Step(int ticks)
  {
    // Fixed ticks of 1/60 second with 6 velocity and 2 position iterations, so 30 ticks are half a
    // second.
    for (int i = 0; i < ticks; ++i)
      m_Level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  }

  CLevel m_Level;
};

TEST_F(DynamicsSystemTest, ALoneCircleIsOneDynamicBodyWithTheCirclesValues)
{
  // Material values are written in percent and stored as fractions: friction 50 becomes 0.5,
  // density 200 becomes 2.0, damping_angular 5 becomes 0.05. Each value differs from the others,
  // so a mix-up between two fields would be noticed.
  Load(R"({"type":"circle_dynamics","id":4,"pos":"100,50","radius":20,"friction":50,"restitution":10,
           "density":200,"damping_linear":30,"damping_angular":5,"gravity_scale":50,"bone_strength":70})");
  CDynamicsSystem& system = System(4);
  EXPECT_EQ(system.m_sName, "dynamics_4");
  ASSERT_EQ(system.m_lBodies.size(), 1u);
  const CDynamicsBodyDef& def = system.m_lBodies[0];
  ASSERT_EQ(def.m_lShapes.size(), 1u);
  EXPECT_TRUE(def.m_lShapes[0].IsCircle());
  EXPECT_FLOAT_EQ(def.m_lShapes[0].Radius(), 20.0f);
  EXPECT_FLOAT_EQ(def.m_lShapes[0].Point(0).x, 0.0f) << "relative to the root";
  EXPECT_EQ(def.m_lObjectIds, std::vector<int32_t>{4});
  EXPECT_FLOAT_EQ(def.m_fDensity, 2.0f);
  EXPECT_FLOAT_EQ(def.m_fFriction, 0.5f);
  EXPECT_FLOAT_EQ(def.m_fRestitution, 0.1f);
  EXPECT_FLOAT_EQ(def.m_fLinearDamping, 0.3f);
  EXPECT_FLOAT_EQ(def.m_fAngularDamping, 0.05f);
  EXPECT_FLOAT_EQ(def.m_fGravityScale, 0.5f);
  EXPECT_FLOAT_EQ(def.m_fBoneStrength, 0.7f);
  EXPECT_FALSE(def.m_bStatic);
  EXPECT_FLOAT_EQ(system.m_fExtent, 20.0f);
  EXPECT_FLOAT_EQ(system.m_Bound.left, -20.0f);
  EXPECT_FLOAT_EQ(system.m_Bound.bottom, 20.0f);

  CObject_Dyn_DynamicSystem* spawned = Spawned(4);
  ASSERT_NE(spawned, nullptr) << "spawned at set-up";
  b2Body* body = spawned->FirstBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->GetType(), b2_dynamicBody);
  EXPECT_EQ(GetBodyObject(body), spawned);
  // The body sits at the root's position: 100 px are 1.0 m.
  EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-6f);
  EXPECT_NEAR(body->GetGravityScale(), 0.5f, 1e-6f);
  const b2Filter filter = body->GetFixtureList()->GetFilterData();
  EXPECT_EQ(filter.categoryBits, kDynamicsFilterCategory);
  EXPECT_EQ(filter.maskBits, kDynamicsFilterMask);
  EXPECT_EQ(Circle(4)->m_pBody, nullptr) << "a circle never holds a body";
}

TEST_F(DynamicsSystemTest, ADensityOfZeroIsTakenAsAlmostNothing)
{
  Load(R"({"type":"circle_dynamics","id":1,"pos":"0,0","density":0})");
  // Percent scaling alone would keep 0 at 0, so a tiny positive density is stored in its place and
  // the body still gets a mass from its shapes.
  EXPECT_FLOAT_EQ(System(1).m_lBodies[0].m_fDensity, 0.0001f);
}

TEST_F(DynamicsSystemTest, TwoCirclesJoinedByADynamicsLinkMoveAsOneBody)
{
  Load(R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":20},
          {"type":"circle_dynamics","id":2,"pos":"120,0","radius":20},
          {"type":"dynamics_link","id":3,"node_l":1,"node_r":2})");
  CDynamicsSystem& system = System(1);
  // Circle 2 points at circle 1 as its root and holds the same system, not a copy of it.
  EXPECT_EQ(Circle(2)->m_pRoot, Circle(1));
  EXPECT_EQ(Circle(2)->m_spSystem.get(), &system);
  ASSERT_EQ(system.m_lBodies.size(), 1u) << "one rigid group";
  const CDynamicsBodyDef& def = system.m_lBodies[0];
  ASSERT_GE(def.m_lShapes.size(), 3u) << "two circles and the link's pieces";
  // The id list runs parallel to the shape list: entry i names the object that shape i came from.
  // Circles come first and the link's pieces last, so the last id is the link's.
  EXPECT_EQ(def.m_lObjectIds[0], 1);
  EXPECT_EQ(def.m_lObjectIds[1], 2);
  EXPECT_EQ(def.m_lObjectIds.back(), 3);
  EXPECT_FALSE(def.m_lShapes.back().IsCircle());
  // The farthest point from the root: 120 px to the second circle's centre plus its radius of 20.
  EXPECT_FLOAT_EQ(system.m_fExtent, 140.0f);
  // The link's stored position is the centre of its outline.
  EXPECT_EQ(m_Level.FindById(3, true)->m_iX, 60);

  b2Body* body = Spawned(1)->FirstBody();
  EXPECT_EQ(FixtureCount(body), static_cast<int>(def.m_lShapes.size()));
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 1);
  // A spin and a push: both circles keep their distance.
  body->SetAngularVelocity(3.0f);
  body->SetLinearVelocity(b2Vec2(1.0f, -2.0f));
  Step(30);
  // 3 radians per second for half a second is 1.5 radians; the wide tolerance leaves room for
  // damping.
  EXPECT_NEAR(body->GetAngle(), 30.0f / 60.0f * 3.0f, 0.3f);
  std::vector<b2Vec2> centres;
  for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    // The link's pieces are fixtures of the same body, so only circle shapes are collected here.
    if (fixture->GetShape()->GetType() == b2Shape::e_circle)
      centres.push_back(body->GetWorldPoint(static_cast<const b2CircleShape*>(fixture->GetShape())->m_p));
  }
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_NEAR(Dist(centres[0], centres[1]), 120.0f, 1e-3f);
}

TEST_F(DynamicsSystemTest, RopeAnchorsSitOnTheCirclesOrHalfwayIn)
{
  struct
  {
    const char* m_pAttach;
    float m_fAX;
    float m_fBX;
  } const cases[] = {{"0", 20.0f, 170.0f}, {"1", 10.0f, 185.0f}};
  // With "0" the anchors lie on the rims facing each other: 0 + 20 = 20 and 200 - 30 = 170, a rope
  // of 150. With "1" they lie half a radius from the centres: 10 and 200 - 15 = 185, a rope of
  // 175.
  for (const auto& c : cases)
  {
    // Reached from node_r (circle 2 is the root): the bodies are exchanged.
    Load(std::string(R"({"type":"circle_dynamics","id":2,"pos":"200,0","radius":30},
            {"type":"circle_dynamics","id":1,"pos":"0,0","radius":20},
            {"type":"dynamics_link_rope","id":3,"node_l":1,"node_r":2,"collide_connected":0,"width":12,
             "attach_to_center":)") + c.m_pAttach + "}");
    // Circle 2 is listed first and becomes the root although its id is higher, so its group is
    // body 0. The rope still has node_l's side as A, hence body index 1 for A and 0 for B.
    CDynamicsSystem& system = System(2);
    ASSERT_EQ(system.m_lBodies.size(), 2u);
    ASSERT_EQ(system.m_lRopes.size(), 1u);
    const CDynamicsRope& rope = system.m_lRopes[0];
    EXPECT_EQ(rope.m_iBodyA, 1) << "node_l's group";
    EXPECT_EQ(rope.m_iBodyB, 0);
    // Anchors are stored relative to the root at x = 200, so the first case gives 20 - 200 = -180
    // for A and 170 - 200 = -30 for B.
    EXPECT_FLOAT_EQ(rope.m_AnchorA.x, c.m_fAX - 200.0f);
    EXPECT_FLOAT_EQ(rope.m_AnchorB.x, c.m_fBX - 200.0f);
    EXPECT_FLOAT_EQ(rope.m_fLength, c.m_fBX - c.m_fAX);
    EXPECT_FLOAT_EQ(rope.m_fNodeDistance, 200.0f);
    EXPECT_FLOAT_EQ(rope.m_fWidth, 12.0f);
    EXPECT_FALSE(rope.m_bCollide);
    const CDynamicsInstance& instance = Spawned(2)->m_Instance;
    ASSERT_EQ(instance.m_lRopes.size(), 1u);
    b2Joint* joint = instance.m_lRopes[0].first;
    EXPECT_TRUE(joint->GetType() == e_distanceJoint);
    // A rope limits the distance only from above, so its length is the joint's maximum length,
    // converted here from metres to pixels.
    EXPECT_NEAR(static_cast<b2DistanceJoint*>(joint)->GetMaxLength() * 100.0f, rope.m_fLength, 1e-3f);
    EXPECT_FALSE(joint->GetCollideConnected());
    EXPECT_EQ(joint->GetBodyA(), instance.m_lBodies[1].first);
  }
}

TEST_F(DynamicsSystemTest, AnAnchorPivotsItsGroupOnTheWorldAndALoneAnchorIsStatic)
{
  Load(R"({"type":"dynamics_anchor","id":1,"pos":"0,0","radius":10},
          {"type":"circle_dynamics","id":2,"pos":"100,0","radius":20},
          {"type":"dynamics_link","id":3,"node_l":1,"node_r":2},
          {"type":"dynamics_anchor","id":5,"pos":"0,400","radius":10})");
  CDynamicsSystem& pendulum = System(1);
  ASSERT_EQ(pendulum.m_lAnchors.size(), 1u);
  // An anchor joined to other circles leaves the group dynamic and adds a pivot to turn about. An
  // anchor on its own has nothing to swing, so its body is simply static and hidden.
  EXPECT_FALSE(pendulum.m_lBodies[0].m_bStatic);
  EXPECT_TRUE(System(5).m_lBodies[0].m_bStatic);
  EXPECT_TRUE(System(5).m_lBodies[0].m_bHidden);
  EXPECT_EQ(Spawned(5)->FirstBody()->GetType(), b2_staticBody);

  const CDynamicsInstance& instance = Spawned(1)->m_Instance;
  ASSERT_EQ(instance.m_lPivots.size(), 1u) << "the system keeps its pivot";
  b2Body* pivot = instance.m_lPivots[0];
  EXPECT_EQ(pivot->GetType(), b2_staticBody);
  // The pivot is a body only because a joint needs two of them; a mask of 0 keeps it from touching
  // anything.
  EXPECT_EQ(pivot->GetFixtureList()->GetFilterData().maskBits, 0);
  ASSERT_NE(pivot->GetJointList(), nullptr);
  EXPECT_EQ(pivot->GetJointList()->joint->GetType(), e_revoluteJoint);
  // Swinging under gravity, the far circle stays 100 px from the pivot.
  m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 11.0f));
  b2Body* body = instance.FirstBody();
  Step(40);
  // Looks for the far circle by size, 0.2 m against the anchor's 0.1 m, so the test does not
  // depend on the order of Box2D's fixture list.
  const b2Fixture* far = body->GetFixtureList();
  while (far && !(far->GetShape()->GetType() == b2Shape::e_circle &&
                  static_cast<const b2CircleShape*>(far->GetShape())->m_radius > 0.15f))
    far = far->GetNext();
  ASSERT_NE(far, nullptr);
  const b2Vec2 farCentre = body->GetWorldPoint(static_cast<const b2CircleShape*>(far->GetShape())->m_p);
  // One pixel of slack covers the small drift the joint solver allows.
  EXPECT_NEAR(Dist(farCentre, pivot->GetPosition()), 100.0f, 1.0f);
  EXPECT_GT(farCentre.y * 100.0f, 30.0f) << "it swung down";
}

TEST_F(DynamicsSystemTest, DestroyingTheBodiesTakesTheAnchorPivotsToo)
{
  Load(R"({"type":"dynamics_anchor","id":1,"pos":"0,0","radius":10},
          {"type":"circle_dynamics","id":2,"pos":"100,0","radius":20},
          {"type":"dynamics_link","id":3,"node_l":1,"node_r":2})");
  // The pivot is a second body outside the system's own body list, so it has to be recorded and
  // destroyed with the others. Otherwise each respawn would leave one more static body in the
  // world.
  ASSERT_EQ(m_Level.m_pWorld->GetBodyCount(), 2) << "the body and its pivot";
  ASSERT_EQ(m_Level.m_pWorld->GetJointCount(), 1);
  m_Level.RemoveRuntimeObject(Spawned(1));
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 0);
  EXPECT_EQ(m_Level.m_pWorld->GetJointCount(), 0);
}

TEST_F(DynamicsSystemTest, ARopeInsideOneRigidGroupIsLeftOutWithAReport)
{
  // The rope is listed before the rigid link, so a walk that followed links in plain order would
  // put circle 2 into a body of its own and then meet it again in the first group. The rigid group
  // has to be complete before ropes are followed.
  Load(R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":20},
          {"type":"circle_dynamics","id":2,"pos":"120,0","radius":20},
          {"type":"dynamics_link_rope","id":4,"node_l":1,"node_r":2},
          {"type":"dynamics_link","id":3,"node_l":1,"node_r":2})");
  CDynamicsSystem& system = System(1);
  EXPECT_EQ(system.m_lBodies.size(), 1u) << "each circle in one body only";
  EXPECT_EQ(system.m_lBodies[0].m_lObjectIds[0], 1);
  EXPECT_EQ(system.m_lBodies[0].m_lObjectIds[1], 2);
  EXPECT_TRUE(system.m_lRopes.empty());
  EXPECT_NE(LogTail().find("link #4 joins two circles of one rigid group"), std::string::npos);
  EXPECT_EQ(m_Level.m_pWorld->GetJointCount(), 0);
}

TEST_F(DynamicsSystemTest, ChainsOfRopesMakeOneBodyPerCircleInWalkOrder)
{
  // The walk goes depth first: a rope leads into its far body at once, before
  // the node's next link and before the group's next node.
  struct Case
  {
    const char* m_pName;
    const char* m_pObjects;
    std::vector<std::vector<int32_t>> m_lBodies;           // circle ids per body, in order
    std::vector<std::pair<int32_t, int32_t>> m_lRopes;     // body indexes A, B, in order
  };
  // In the ring, the last rope comes back to circle 1 and refers to body 0 instead of making a
  // fifth body. In the second case, link 10 leads from circle 1 to circle 2, whose rope 12 makes
  // body 1 from circle 4; after that rope 11 makes body 2 from circle 3. Rope 11 has circle 3 as
  // node_l, so its pair is 2, 0.
  const Case cases[] = {
      {"a ring of four ropes",
       R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":10},
          {"type":"circle_dynamics","id":2,"pos":"50,0","radius":10},
          {"type":"circle_dynamics","id":3,"pos":"100,0","radius":10},
          {"type":"circle_dynamics","id":4,"pos":"100,50","radius":10},
          {"type":"dynamics_link_rope","id":10,"node_l":1,"node_r":2},
          {"type":"dynamics_link_rope","id":11,"node_l":2,"node_r":3},
          {"type":"dynamics_link_rope","id":12,"node_l":3,"node_r":4},
          {"type":"dynamics_link_rope","id":13,"node_l":4,"node_r":1})",
       {{1}, {2}, {3}, {4}},
       {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
      {"a rigid pair whose second circle's rope comes before the first's",
       R"({"type":"circle_dynamics","id":1,"pos":"0,0","radius":10},
          {"type":"circle_dynamics","id":2,"pos":"50,0","radius":10},
          {"type":"circle_dynamics","id":3,"pos":"0,80","radius":10},
          {"type":"circle_dynamics","id":4,"pos":"50,80","radius":10},
          {"type":"dynamics_link","id":10,"node_l":1,"node_r":2},
          {"type":"dynamics_link_rope","id":11,"node_l":3,"node_r":1},
          {"type":"dynamics_link_rope","id":12,"node_l":2,"node_r":4})",
       {{1, 2}, {4}, {3}},
       {{0, 1}, {2, 0}}},
  };
  for (const Case& c : cases)
  {
    Load(c.m_pObjects);
    CDynamicsSystem& system = System(1);
    ASSERT_EQ(system.m_lBodies.size(), c.m_lBodies.size()) << c.m_pName;
    for (size_t i = 0; i < c.m_lBodies.size(); ++i)
    {
      std::vector<int32_t> circles;
      for (size_t s = 0; s < system.m_lBodies[i].m_lShapes.size(); ++s)
      {
        // Shapes and ids share an index, so leaving out the link's pieces leaves the circle ids in
        // the order the walk met them.
        if (system.m_lBodies[i].m_lShapes[s].IsCircle())
          circles.push_back(system.m_lBodies[i].m_lObjectIds[s]);
      }
      EXPECT_EQ(circles, c.m_lBodies[i]) << c.m_pName << ", body " << i;
    }
    ASSERT_EQ(system.m_lRopes.size(), c.m_lRopes.size()) << c.m_pName;
    for (size_t i = 0; i < c.m_lRopes.size(); ++i)
    {
      EXPECT_EQ(system.m_lRopes[i].m_iBodyA, c.m_lRopes[i].first) << c.m_pName << ", rope " << i;
      EXPECT_EQ(system.m_lRopes[i].m_iBodyB, c.m_lRopes[i].second) << c.m_pName << ", rope " << i;
    }
    for (int32_t id : {2, 3, 4})
      EXPECT_EQ(Circle(id)->GetSpawnedSystem(), nullptr) << "only the root spawns " << c.m_pName;
    // Neither case has an anchor, so the ropes account for all the joints, and the one runtime
    // object is the root's.
    EXPECT_EQ(m_Level.m_pWorld->GetJointCount(), static_cast<int32_t>(c.m_lRopes.size())) << c.m_pName;
    EXPECT_EQ(m_Level.m_lRuntimeObjects.size(), 1u) << c.m_pName;
  }
}

TEST_F(DynamicsSystemTest, TheBoundIsTheUnionOfAllShapesAndAnEmptyResourceReports)
{
  CDynamicsSystem empty;
  const CFloatRect none = empty.CalcBound();
  // With no bodies there is nothing to enclose: the result has zero width and the log gets a
  // report.
  EXPECT_EQ(none.right - none.left, 0.0f);
  EXPECT_NE(LogTail().find("CDynamicsSystem::CalcBound m_lBodies is empty."), std::string::npos);

  CDynamicsSystem system;
  system.m_lBodies.resize(2);
  CDynamicsShape circle;
  // A circle repeats its centre in the first two points and has its radius in slot 4. A quad uses
  // all eight floats for its four corners.
  circle.m_af[0] = circle.m_af[2] = 10.0f;
  circle.m_af[1] = circle.m_af[3] = -5.0f;
  circle.m_af[4] = 5.0f;
  system.m_lBodies[0].m_lShapes.push_back(circle);
  CDynamicsShape quad;
  const float points[8] = {-30.0f, 0.0f, -20.0f, 0.0f, -20.0f, 40.0f, -30.0f, 40.0f};
  std::copy(points, points + 8, quad.m_af);
  system.m_lBodies[1].m_lShapes.push_back(quad);
  EXPECT_FALSE(quad.IsCircle());
  const CFloatRect bound = system.CalcBound();
  // The circle covers x 5 to 15 and y -10 to 0, the quad x -30 to -20 and y 0 to 40. Left and
  // bottom thus come from the quad, top and right from the circle.
  EXPECT_FLOAT_EQ(bound.left, -30.0f);
  EXPECT_FLOAT_EQ(bound.top, -10.0f);
  EXPECT_FLOAT_EQ(bound.right, 15.0f);
  EXPECT_FLOAT_EQ(bound.bottom, 40.0f);
}

TEST_F(DynamicsSystemTest, DistanceAndRevoluteRecordsAreInstantiated)
{
  CDynamicsSystem system;
  system.m_lBodies.resize(2);
  for (int i = 0; i < 2; ++i)
  {
    CDynamicsShape circle;
    circle.m_af[0] = circle.m_af[2] = 100.0f * static_cast<float>(i);
    circle.m_af[4] = 10.0f;
    system.m_lBodies[static_cast<size_t>(i)].m_lShapes.push_back(circle);
  }
  // Records name bodies by index and give points in pixels relative to the system's origin. The
  // distance record spans 100 px, so its joint must be 1.0 m long; the revolute record ends with
  // its lower and upper angle in radians.
  system.m_lDistances.push_back(CDynamicsDistance{0, 1, CVector2{0.0f, 0.0f}, CVector2{100.0f, 0.0f}});
  system.m_lRevolves.push_back(CDynamicsRevolve{0, 1, CVector2{50.0f, 0.0f}, -0.5f, 0.25f});
  b2World world(b2Vec2(0.0f, 0.0f));
  CDynamicsInstance instance = system.CreateBodies(&world, CVector2{300.0f, 200.0f}, nullptr);
  ASSERT_EQ(instance.m_lBodies.size(), 2u);
  // The origin passed in is added to the body's own offset: 300 + 100 px is 4.0 m.
  EXPECT_NEAR(instance.m_lBodies[1].first->GetPosition().x, 4.0f, 1e-5f);
  ASSERT_EQ(world.GetJointCount(), 2);
  for (b2Joint* joint = world.GetJointList(); joint; joint = joint->GetNext())
  {
    if (joint->GetType() == e_distanceJoint)
      EXPECT_NEAR(static_cast<b2DistanceJoint*>(joint)->GetLength(), 1.0f, 1e-5f);
    else
    {
      b2RevoluteJoint* revolve = static_cast<b2RevoluteJoint*>(joint);
      EXPECT_TRUE(revolve->IsLimitEnabled());
      EXPECT_FLOAT_EQ(revolve->GetLowerLimit(), -0.5f);
    }
  }
  EXPECT_TRUE(instance.m_lRopes.empty()) << "only ropes are recorded";
  // Only the bodies need destroying, as Box2D removes the joints attached to a body along with it.
  instance.DestroyBodies(&world);
  EXPECT_EQ(world.GetBodyCount(), 0);
}

TEST_F(DynamicsSystemTest, ArtMapsGiveABonePerCircleAndAreTakenOver)
{
  Load(R"({"type":"dynamics_gfx_map","id":9,"pos":"60,0","size":"80,30","gfx":{"image":"missing/plank",
            "area":"-20,-30,140,30"}},
          {"type":"circle_dynamics","id":1,"pos":"0,0","radius":20,"map":9,"bone_strength":50},
          {"type":"circle_dynamics","id":2,"pos":"120,0","radius":20,"map":9},
          {"type":"dynamics_link_rope","id":3,"node_l":1,"node_r":2})");
  auto* art = dynamic_cast<CObject_Dynamics_GfxMap*>(m_Level.FindById(9, true));
  ASSERT_NE(art, nullptr);
  EXPECT_TRUE(art->m_bTakenOver);
  CDrawContext game;
  game.m_iViewMode = 0;
  // The view is large enough to contain the art, so being outside it cannot be the reason for the
  // false result.
  game.m_ViewRect = CFloatRect{-1000.0f, -1000.0f, 1000.0f, 1000.0f};
  EXPECT_FALSE(art->IsVisible(game)) << "the system draws it";

  CDynamicsSystem& system = System(1);
  // The groups are built by hand and BuildGfxMapArt is called directly, because the root does not
  // keep art without layers and so has none to look at.
  std::vector<CGfxMapGroup> groups(1);
  groups[0].m_pArt = art;
  groups[0].m_lEntries = {{0, 0.0f, 0.0f}, {1, 120.0f, 0.0f}};
  std::vector<std::pair<int32_t, int32_t>> mapping;
  std::unique_ptr<CAnimObject2D> anim = system.BuildGfxMapArt(groups, CVector2{0.0f, 0.0f}, mapping);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(mapping, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}}));
  EXPECT_EQ(anim->m_lBones.size(), 2u);
  // Bone positions are fractions of the bound's width. The bound runs from -20 to 140, which is
  // 160 px, so the bone at 120 px rests at 0.75.
  EXPECT_FLOAT_EQ(anim->m_lBones[1].m_Rest.m_fX, 120.0f / 160.0f) << "in widths of the bound";
  EXPECT_FLOAT_EQ(anim->m_lBones[0].m_fStrength, 0.5f);
  EXPECT_TRUE(anim->m_lLayers.empty()) << "a missing picture leaves no layer";
  EXPECT_NE(LogTail().find("the art map #9 has no picture 'missing/plank'"), std::string::npos);
  EXPECT_EQ(Circle(1)->m_spArt, nullptr) << "the root drops art without layers";
  EXPECT_EQ(anim->m_lActions.size(), 1u);
}
} // namespace

TEST(DynamicsSystemResource, TheHandlerHoldsOneSystemPerNameAndEachSetUpBuildsItAgain)
{
  InitObjectDefs(false);
  ResetServicesForTest();
  g_GameServices.m_fDebugGravity = 0.0f;
  {
    // Declared before the level, so it is destroyed after it. The level's set-up finds it through
    // the global services, which is why it is hooked in before anything is loaded.
    CKestrune_ResourceHandler handler;
    g_GameServices.m_pResourceHandler = &handler;
    CLevel level;
    std::shared_ptr<CDynamicsSystem> first;
    // Both rounds use the same id and therefore the same resource name, but another radius. The
    // second round shows whether an existing system is filled again or handed back with its old
    // shapes.
    for (const char* radius : {"20", "35"})
    {
      const std::string text = std::string(R"([{"type":"circle_dynamics","id":3,"pos":"0,0","radius":)") + radius + "}]";
      rapidjson::Document document;
      ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
      level.ResetRuntime();
      level.ClearObjects();
      level.m_sName = "dynamics_shared";
      ASSERT_TRUE(level.CreateObjects(document));
      level.ComputeBounds();
      level.ResetRuntime();
      level.SetUp();
      auto* circle = dynamic_cast<CObject_Dynamics_Circle*>(level.FindById(3, true));
      ASSERT_NE(circle, nullptr);
      std::shared_ptr<CDynamicsSystem> system = GetDynamicsSystemResource(&handler, "dynamics_3");
      EXPECT_EQ(system, circle->m_spSystem) << "found by its name";
      EXPECT_EQ(system->m_iType, kKindDynamicsSystem);
      EXPECT_EQ(system->GetLoadState(), kResourceLoaded);
      // Holding a reference across the rounds keeps the first system alive, so equal pointers
      // below mean the same object and not a new one at a reused address.
      if (!first)
        first = system;
      EXPECT_EQ(system, first) << "one resource of the name";
      EXPECT_FLOAT_EQ(system->m_lBodies.at(0).m_lShapes.at(0).Radius(), std::stof(radius)) << "built again";
    }
    // The level's objects and the test's own reference let go of the system first; then the global
    // pointer is cleared, because the handler is destroyed at the end of this block.
    level.ResetRuntime();
    level.ClearObjects();
    first.reset();
    g_GameServices.m_pResourceHandler = nullptr;
  }
  ResetServicesForTest();
}
