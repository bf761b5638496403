/*
 * Checks a layer that builds Box2D bodies, fixtures and joints from pixel coordinates, at 100
 * pixels to the metre, and reads the results back through Box2D's own getters in metres. Each test
 * makes its own world, so the tests share no bodies and can run in any order. Bad input is checked
 * through captured output: a refusal must return null, leave the world as it was and log one
 * assertion. Motion is checked by stepping at 60 Hz and comparing with hand-worked physics,
 * contacts often with a step of zero time. The contact flag test needs the recording listener,
 * because the flag table is emptied through EndContact.
 */
#include "Vantro/Extras/2DTools/Box2DBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "tests/Vantro/TestLog.h"

namespace
{
constexpr float kDt = 1.0f / 60.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Searched for as plain text in the captured output, up to the colon after the file name. If the
// layer's source moves, the path here must follow, or the counts fall to zero and the refusal
// tests fail.
const char* const kLayerSource = "Vantro/Extras/2DTools/Box2DBody.cpp:";

// Gravity points to positive y, which is down on the screen. The round 10 keeps expected values
// such as g / w^2 easy to work out.
std::unique_ptr<b2World> MakeWorld() { return std::make_unique<b2World>(b2Vec2(0.0f, 10.0f)); }

// The type is a plain int so that a test can also pass a value outside b2BodyType, as the refusal
// table does with 3.
CBox2DParams Params(int type, float density = 1.0f, float angle = 0.0f)
{
  CBox2DParams params;
  params.m_iBodyType = type;
  params.m_fDensity = density;
  params.m_fFriction = 0.5f;
  params.m_fAngle = angle;
  return params;
}

// The assertion lines of the layer's source that the call logs.
int LayerAssertions(const std::function<void()>& call)
{
  // The capture swallows everything the call prints until GetCapturedStdout ends it. GoogleTest
  // allows one stdout capture at a time, so calls to this helper must not be nested.
  testing::internal::CaptureStdout();
  call();
  return CountOccurrences(testing::internal::GetCapturedStdout(), kLayerSource);
}

void Step(b2World& world, int frames)
{
  // Each frame is one step of 1/60 s with 8 velocity and 3 position iterations, so 300 frames are
  // 5 s of simulated time.
  for (int i = 0; i < frames; ++i)
    world.Step(kDt, 8, 3);
}

b2Vec2 Pixels(const b2Vec2& metres) { return kPixelsPerMetre * metres; }

// Records what reaches the world's listener.
class CRecordingListener : public b2ContactListener
{
public:
  void BeginContact(b2Contact* contact) override
  {
    ++m_iBegins;
    // Valid only while the contact lives: Box2D frees contacts itself and may use the same address
    // for a later one.
    m_pLastBegin = contact;
  }
  void EndContact(b2Contact* contact) override
  {
    ++m_iEnds;
    // The table is keyed by contact, so the entry has to go before Box2D frees the contact.
    // Otherwise a later contact at the same address would inherit its flags.
    m_Flags.OnEndContact(contact);
  }
  void PreSolve(b2Contact* contact, const b2Manifold*) override
  {
    ++m_iPreSolves;
    // Counts the contacts in which neither fixture belongs to m_pOnlyBody. With m_pOnlyBody null
    // the check is off and the foreign count stays 0.
    if (m_pOnlyBody && contact->GetFixtureA()->GetBody() != m_pOnlyBody && contact->GetFixtureB()->GetBody() != m_pOnlyBody)
      ++m_iForeignPreSolves;
  }

  int m_iBegins = 0;
  int m_iEnds = 0;
  int m_iPreSolves = 0;
  int m_iForeignPreSolves = 0;
  const b2Body* m_pOnlyBody = nullptr;
  b2Contact* m_pLastBegin = nullptr;
  CContactFlagTable m_Flags;
};
} // namespace

// The first row has its mean at (200, 230) px, so the body sits at (2.0, 2.3) m and the first
// vertex at (-1.0, -0.3). The second has its mean at (-5, 7.5) px, giving a body at (-0.05, 0.075)
// m.
TEST(Box2DLayer, PolygonKeepsItsPointOrderInMetresAroundTheMean)
{
  struct Case
  {
    float angle;
    CVector2 points[4];
  };
  // Clockwise on screen; the second row on a turned body: the points are not
  // turned back, so the polygon turns with the body.
  const Case cases[] = {
      {0.0f, {{100, 200}, {300, 200}, {300, 260}, {100, 260}}},
      {0.7f, {{-50, -10}, {10, -30}, {40, 40}, {-20, 30}}},
  };
  for (const Case& c : cases)
  {
    auto world = MakeWorld();
    b2Body* body = CreatePolygonBody(world.get(), c.points, 4, Params(b2_staticBody, 1.0f, c.angle));
    ASSERT_NE(body, nullptr);
    CVector2 mean;
    for (const CVector2& p : c.points)
    {
      mean.x += p.x / 4.0f;
      mean.y += p.y / 4.0f;
    }
    EXPECT_NEAR(body->GetPosition().x, mean.x * 0.01f, 1e-6f);
    EXPECT_NEAR(body->GetPosition().y, mean.y * 0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(body->GetAngle(), c.angle);
    const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(body->GetFixtureList()->GetShape());
    ASSERT_EQ(shape->m_count, 4);
    EXPECT_FLOAT_EQ(shape->m_radius, 0.01f);
    // The second quad is no parallelogram, so its area centroid differs from the mean of its
    // points. An exact zero therefore shows that the mean is the shape's centre;
    // b2PolygonShape::Set would store the area centroid and could also reorder the vertices.
    EXPECT_EQ(shape->m_centroid.x, 0.0f);
    EXPECT_EQ(shape->m_centroid.y, 0.0f);
    for (int i = 0; i < 4; ++i)
    {
      EXPECT_NEAR(shape->m_vertices[i].x, c.points[i].x * 0.01f - body->GetPosition().x, 1e-6f) << i;
      EXPECT_NEAR(shape->m_vertices[i].y, c.points[i].y * 0.01f - body->GetPosition().y, 1e-6f) << i;
      // Outward normal of the edge to the next point: (dy, -dx) / length.
      const CVector2& a = c.points[i];
      // The modulo closes the outline: the last edge runs from point 3 back to point 0. For the
      // first row, edge 0 has dx = 200 and dy = 0, so its normal is (0, -1), up and out of the top
      // side.
      const CVector2& b = c.points[(i + 1) % 4];
      float length = std::hypot(b.x - a.x, b.y - a.y);
      EXPECT_NEAR(shape->m_normals[i].x, (b.y - a.y) / length, 1e-5f) << i;
      EXPECT_NEAR(shape->m_normals[i].y, -(b.x - a.x) / length, 1e-5f) << i;
    }
    // Validate wants a convex outline wound counter-clockwise in Box2D's mathematical sense. With
    // y pointing down, that is clockwise on the screen, which is why the rows are listed that way.
    EXPECT_TRUE(shape->Validate());
    const b2Fixture* fixture = body->GetFixtureList();
    // These are Box2D's default filter values: category 1, collide with every category, no group.
    // Creation leaves them alone, and the user data too.
    EXPECT_EQ(fixture->GetFilterData().categoryBits, 0x0001);
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0xFFFF);
    EXPECT_EQ(fixture->GetFilterData().groupIndex, 0);
    EXPECT_EQ(body->GetUserData().pointer, 0u);
  }
}

TEST(Box2DLayer, BoxAndCircleFixturesSitRelativeToTheBody)
{
  auto world = MakeWorld();
  b2Body* box = CreateBoxBody(world.get(), CFloatRect{100, 50, 140, 70}, Params(b2_dynamicBody));
  ASSERT_NE(box, nullptr);
  // The centre of the rectangle, (120, 60) px, becomes the body's position.
  EXPECT_FLOAT_EQ(box->GetPosition().x, 1.2f);
  EXPECT_FLOAT_EQ(box->GetPosition().y, 0.6f);
  EXPECT_EQ(box->GetType(), b2_dynamicBody);
  // Density 1 times the area of 0.4 by 0.2 m gives 0.08. The skin around a polygon adds no mass.
  EXPECT_NEAR(box->GetMass(), 0.4f * 0.2f, 1e-5f);

  // A box on a body placed elsewhere is offset by the rectangle's centre
  // minus the body's position.
  b2Fixture* offset = AddBoxFixture(box, CFloatRect{200, 100, 220, 140}, Params(b2_dynamicBody));
  ASSERT_NE(offset, nullptr);
  const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(offset->GetShape());
  // The centre (210, 120) less the body's (120, 60) is (90, 60) px, or (0.9, 0.6) m, with half
  // sizes of 0.1 and 0.2 m. The corners run from top left clockwise on the screen.
  const b2Vec2 expected[4] = {{0.8f, 0.4f}, {1.0f, 0.4f}, {1.0f, 0.8f}, {0.8f, 0.8f}};
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_NEAR(shape->m_vertices[i].x, expected[i].x, 1e-6f) << i;
    EXPECT_NEAR(shape->m_vertices[i].y, expected[i].y, 1e-6f) << i;
  }
  EXPECT_NEAR(shape->m_centroid.x, 0.9f, 1e-6f);
  EXPECT_NEAR(shape->m_centroid.y, 0.6f, 1e-6f);
  // Normal i belongs to the edge from corner i to the next, so 0 is the top edge and 1 the right
  // one.
  EXPECT_EQ(shape->m_normals[0].y, -1.0f);
  EXPECT_EQ(shape->m_normals[1].x, 1.0f);

  b2Body* ball = CreateCircleBody(world.get(), CVector2{-30, 40}, 16.0f, Params(b2_dynamicBody));
  ASSERT_NE(ball, nullptr);
  b2Fixture* second = AddCircleFixture(ball, CVector2{-10, 40}, 4.0f, Params(b2_dynamicBody));
  // Box2D puts a new fixture at the head of the body's list. The circle the body was created with
  // is therefore the second entry once another has been added.
  const b2CircleShape* circle = static_cast<const b2CircleShape*>(ball->GetFixtureList()->GetNext()->GetShape());
  EXPECT_FLOAT_EQ(circle->m_radius, 0.16f);
  EXPECT_FLOAT_EQ(circle->m_p.x, 0.0f);
  const b2CircleShape* small = static_cast<const b2CircleShape*>(second->GetShape());
  EXPECT_FLOAT_EQ(small->m_radius, 0.04f);
  // The second circle lies at x = -10 px and the body at -30, so its local offset is 20 px, or 0.2
  // m.
  EXPECT_NEAR(small->m_p.x, 0.2f, 1e-6f);
  EXPECT_NEAR(small->m_p.y, 0.0f, 1e-6f);
}

TEST(Box2DLayer, BadShapesAreRefusedOnceAndMakeNoBody)
{
  struct Case
  {
    const char* name;
    // Receives both the world and an existing body, so that one table covers the calls that create
    // a body and those that only add a fixture. The result is void* because the two kinds return
    // different pointer types.
    std::function<void*(b2World*, b2Body*)> make;
  };
  // The lambdas hold this by reference, so it has to outlive the table.
  const CBox2DParams params = Params(b2_dynamicBody);
  const Case cases[] = {
      {"quad with two points 0.3 px apart",
       [&](b2World* w, b2Body*) {
         // The quad is convex and wound the right way, so the short first edge, 0.003 m long, is
         // the sole ground for refusing it.
         CVector2 p[4] = {{0, 0}, {0.3f, 0}, {10, 10}, {0, 10}};
         return static_cast<void*>(CreatePolygonBody(w, p, 4, params));
       }},
      {"quad wound counter-clockwise on screen",
       [&](b2World* w, b2Body*) {
         // A valid square with its order reversed. The layer keeps the caller's order, so it
         // refuses this winding instead of sorting the points.
         CVector2 p[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
         return static_cast<void*>(CreatePolygonBody(w, p, 4, params));
       }},
      {"points on one line",
       [&](b2World* w, b2Body*) {
         CVector2 p[4] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
         return static_cast<void*>(CreatePolygonBody(w, p, 4, params));
       }},
      {"NaN point",
       [&](b2World* w, b2Body*) {
         // Comparisons with NaN are false, so a check that only asks whether a size is too small
         // would let this through.
         CVector2 p[4] = {{0, 0}, {10, 0}, {10, kNaN}, {0, 10}};
         return static_cast<void*>(CreatePolygonBody(w, p, 4, params));
       }},
      {"five points",
       [&](b2World* w, b2Body*) {
         // Convex and correctly wound, so it is the number of points that is refused. Box2D itself
         // would take up to eight by default.
         CVector2 p[5] = {{0, 0}, {10, 0}, {15, 5}, {10, 10}, {0, 10}};
         return static_cast<void*>(CreatePolygonBody(w, p, 5, params));
       }},
      {"fixture of two points on a body",
       [&](b2World*, b2Body* b) {
         CVector2 p[2] = {{0, 0}, {10, 0}};
         return static_cast<void*>(AddPolygonFixture(b, p, 2, params));
       }},
      {"box 0.4 px wide",
       [&](b2World* w, b2Body*) { return static_cast<void*>(CreateBoxBody(w, CFloatRect{0, 0, 0.4f, 10}, params)); }},
      {"box with NaN edge",
       [&](b2World* w, b2Body*) { return static_cast<void*>(CreateBoxBody(w, CFloatRect{0, 0, kNaN, 10}, params)); }},
      {"box fixture upside down",
       [&](b2World*, b2Body* b) { return static_cast<void*>(AddBoxFixture(b, CFloatRect{0, 10, 10, 0}, params)); }},
      {"zero radius",
       [&](b2World* w, b2Body*) { return static_cast<void*>(CreateCircleBody(w, CVector2{5, 5}, 0.0f, params)); }},
      {"negative radius fixture",
       [&](b2World*, b2Body* b) { return static_cast<void*>(AddCircleFixture(b, CVector2{5, 5}, -2.0f, params)); }},
      {"NaN centre",
       [&](b2World* w, b2Body*) { return static_cast<void*>(CreateCircleBody(w, CVector2{kNaN, 5}, 3.0f, params)); }},
      {"unknown body type",
       [&](b2World* w, b2Body*) { return static_cast<void*>(CreateCircleBody(w, CVector2{5, 5}, 3.0f, Params(3))); }},
  };
  for (const Case& c : cases)
  {
    auto world = MakeWorld();
    b2BodyDef def;
    // An empty body for the fixture rows to work on. It is the one body the world may still hold
    // afterwards, and it must still have no fixture.
    b2Body* host = world->CreateBody(&def);
    // Starts as a non-null value, so the null check below passes only if the call really returned
    // null.
    void* made = reinterpret_cast<void*>(1);
    // Exactly one: a silent refusal gives 0, and a failure reported by both an inner and an outer
    // function gives 2.
    EXPECT_EQ(LayerAssertions([&] { made = c.make(world.get(), host); }), 1) << c.name;
    EXPECT_EQ(made, nullptr) << c.name;
    EXPECT_EQ(world->GetBodyCount(), 1) << c.name;
    EXPECT_EQ(host->GetFixtureList(), nullptr) << c.name;
  }
}

TEST(Box2DLayer, BoxFallingOntoAStaticQuadComesToRestOnIt)
{
  auto world = MakeWorld();
  // Top surface at y = 500 px, slightly turned quads would tilt the box: flat.
  CVector2 ground[4] = {{0, 500}, {1000, 500}, {1000, 540}, {0, 540}};
  ASSERT_NE(CreatePolygonBody(world.get(), ground, 4, Params(b2_staticBody)), nullptr);
  b2Body* box = CreateBoxBody(world.get(), CFloatRect{480, 280, 520, 320}, Params(b2_dynamicBody));
  ASSERT_NE(box, nullptr);
  // Four seconds. The fall of about 1.8 m takes roughly 0.6 s, which leaves the rest for settling.
  Step(*world, 240);
  b2Vec2 p = Pixels(box->GetPosition());
  // Half the box, both skins (1 px each), less Box2D's allowed overlap.
  EXPECT_NEAR(p.y, 500.0f - 20.0f - 2.0f + 0.5f, 0.5f);
  EXPECT_NEAR(p.x, 500.0f, 0.01f);
  EXPECT_NEAR(box->GetAngle(), 0.0f, 1e-4f);
  EXPECT_LT(box->GetLinearVelocity().Length(), 0.01f);
}

TEST(Box2DLayer, RevoluteJointSitsOnTheAnchorWithoutLimitOrMotor)
{
  auto world = MakeWorld();
  // The turn of 0.3 makes the local anchor differ from the world offset: (0.5, 0) becomes about
  // (0.478, -0.148) in A's frame. A joint that skipped this conversion would fail the anchor
  // checks.
  b2Body* a = CreateCircleBody(world.get(), CVector2{0, 0}, 5.0f, Params(b2_staticBody, 1.0f, 0.3f));
  b2Body* b = CreateBoxBody(world.get(), CFloatRect{40, -10, 160, 10}, Params(b2_dynamicBody, 1.0f));
  b2RevoluteJoint* joint = CreateRevoluteJoint(world.get(), a, b, CVector2{50, 0});
  ASSERT_NE(joint, nullptr);
  EXPECT_NEAR(joint->GetAnchorA().x, 0.5f, 1e-6f);
  EXPECT_NEAR(joint->GetAnchorB().x, 0.5f, 1e-6f);
  // The reference angle is B's angle less A's at creation, 0 - 0.3, so the joint reads angle 0 in
  // the pose it was made in.
  EXPECT_NEAR(joint->GetReferenceAngle(), -0.3f, 1e-6f);
  EXPECT_FALSE(joint->IsLimitEnabled());
  EXPECT_FALSE(joint->IsMotorEnabled());
  EXPECT_FALSE(joint->GetCollideConnected());
}

TEST(Box2DLayer, SnapRevoluteJointMovesTheBodyBackOntoItsJoint)
{
  struct Case
  {
    const char* name;
    ESnapBody moving;
    bool limit;
    b2Vec2 shift;   // metres, applied to the moving body first
    float turn;     // radians, likewise
    // Depends on the gap between the two anchors, to which the turn adds. In the first row B's
    // anchor lies 0.4 m left of its centre; the shift and the turn of 0.1 together leave a gap of
    // about 3.4 px, within 5. In the second the gap is about 22 px.
    bool expectMove;
    // In the rows that move, this is the joint's angle, B's less A's less the reference. The
    // limits are widened by 0.2 rad: 0.9 comes back to 0.5 + 0.2, and -0.6 to -0.3 - 0.2.
    float expectAngleOfB;
  };
  const Case cases[] = {
      {"within 5 px, inside the limits: stays", SnapBody_B, true, {0.03f, 0.03f}, 0.1f, false, 0.1f},
      {"6 px off: placed, angle kept", SnapBody_B, false, {0.06f, 0.0f}, 0.5f, true, 0.5f},
      {"A moves", SnapBody_A, false, {0.0f, -0.4f}, 0.0f, true, 0.0f},
      {"past the widened upper limit: turned to it", SnapBody_B, true, {0.0f, 0.0f}, 0.9f, true, 0.5f + 0.2f},
      {"past the widened lower limit: turned to it", SnapBody_B, true, {0.01f, 0.0f}, -0.6f, true, -0.3f - 0.2f},
  };
  for (const Case& c : cases)
  {
    auto world = MakeWorld();
    b2Body* a = CreateCircleBody(world.get(), CVector2{0, 0}, 5.0f, Params(b2_dynamicBody));
    b2Body* b = CreateBoxBody(world.get(), CFloatRect{0, -10, 100, 10}, Params(b2_dynamicBody));
    b2RevoluteJoint* joint = CreateRevoluteJoint(world.get(), a, b, CVector2{10, 0});
    ASSERT_NE(joint, nullptr);
    // The limits are set in every row, but count only where the next line enables them.
    joint->SetLimits(-0.3f, 0.5f);
    joint->EnableLimit(c.limit);
    b2Body* moving = c.moving == SnapBody_B ? b : a;
    // Moves the body behind the joint's back. The world is never stepped here, so the solver
    // cannot pull the anchors together and any correction comes from SnapRevoluteJoint.
    moving->SetTransform(moving->GetPosition() + c.shift, moving->GetAngle() + c.turn);
    b2Vec2 before = moving->GetPosition();
    SnapRevoluteJoint(joint, c.moving);
    if (!c.expectMove)
    {
      EXPECT_EQ(moving->GetPosition().x, before.x) << c.name;
      EXPECT_EQ(moving->GetPosition().y, before.y) << c.name;
      EXPECT_FLOAT_EQ(b->GetAngle(), c.expectAngleOfB) << c.name;
      continue;
    }
    EXPECT_NEAR(b2Distance(joint->GetAnchorA(), joint->GetAnchorB()), 0.0f, 1e-5f) << c.name;
    EXPECT_NEAR(b->GetAngle() - a->GetAngle() - joint->GetReferenceAngle(), c.expectAngleOfB, 1e-5f) << c.name;
    // The fixed body stays where it was.
    b2Body* fixed = c.moving == SnapBody_B ? a : b;
    // A was created at x = 0 and B at the middle of 0..100 px, which is 0.5 m.
    EXPECT_NEAR(fixed->GetPosition().x, c.moving == SnapBody_B ? 0.0f : 0.5f, 1e-6f) << c.name;
  }
}

TEST(Box2DLayer, RopeHoldsItsMaximumLengthAndGoesSlack)
{
  auto world = MakeWorld();
  b2Body* hook = CreateCircleBody(world.get(), CVector2{0, 0}, 2.0f, Params(b2_staticBody));
  b2Body* ball = CreateCircleBody(world.get(), CVector2{0, 50}, 8.0f, Params(b2_dynamicBody));
  b2DistanceJoint* rope = CreateRopeJoint(world.get(), hook, ball, CVector2{0, 0}, CVector2{0, 50}, 150.0f);
  ASSERT_NE(rope, nullptr);
  EXPECT_TRUE(IsRopeJoint(rope));
  // A rope is a b2DistanceJoint without a spring: only its maximum length of 150 px acts on the
  // ball.
  EXPECT_EQ(rope->GetStiffness(), 0.0f);
  EXPECT_FLOAT_EQ(rope->GetMaxLength(), 1.5f);
  // Slack at first: the ball falls freely to the rope's end.
  Step(*world, 10);
  EXPECT_LT(b2Distance(rope->GetAnchorA(), rope->GetAnchorB()), 1.5f);
  // Ten frames of free fall add 10 / 3600 x 55 = 0.153 m to the starting 0.5 m, giving about 0.65
  // m. A joint holding the ball at its starting distance would fail here.
  EXPECT_GT(ball->GetPosition().y, 0.55f);
  // A sideways throw swings it on the rope; it never stretches past 150 px.
  ball->SetLinearVelocity(b2Vec2(6.0f, -2.0f));
  float longest = 0.0f;
  for (int i = 0; i < 300; ++i)
  {
    Step(*world, 1);
    // Measured after every single step, because a stretch in mid-swing would not show at the end.
    longest = std::max(longest, b2Distance(rope->GetAnchorA(), rope->GetAnchorB()));
  }
  EXPECT_LT(longest, 1.5f + 0.02f);
  // Proves that the rope did become taut; without it the upper bound would also hold for a ball
  // that never reached the end.
  EXPECT_GT(longest, 1.45f);

  b2Vec2 end = Pixels(ball->GetPosition());
  b2DistanceJoint* rod = CreateDistanceJoint(world.get(), hook, ball, CVector2{0, 0}, CVector2{end.x, end.y}, 0.0f, 0.0f);
  ASSERT_NE(rod, nullptr);
  EXPECT_FALSE(IsRopeJoint(rod));
  // Equal minimum and maximum lengths make Box2D hold the distance rigidly, and a rod must not be
  // taken for a rope.
  EXPECT_EQ(rod->GetMinLength(), rod->GetMaxLength());
}

TEST(Box2DLayer, DistanceJointIsARodWithoutFrequencyAndALoadedSpringStretchesAndComesBack)
{
  struct Case
  {
    const char* name;
    float frequency;
    float damping;
  };
  const Case cases[] = {{"frequency 0: a rod", 0.0f, 0.0f}, {"2 Hz, 0.5", 2.0f, 0.5f}, {"1 Hz, 0.7", 1.0f, 0.7f}};
  for (const Case& c : cases)
  {
    auto world = MakeWorld();
    b2Body* hook = CreateCircleBody(world.get(), CVector2{0, 0}, 2.0f, Params(b2_staticBody));
    b2Body* ball = CreateCircleBody(world.get(), CVector2{0, 100}, 8.0f, Params(b2_dynamicBody));
    b2DistanceJoint* joint =
        CreateDistanceJoint(world.get(), hook, ball, CVector2{0, 0}, CVector2{0, 100}, c.frequency, c.damping);
    ASSERT_NE(joint, nullptr) << c.name;
    EXPECT_FALSE(IsRopeJoint(joint)) << c.name;
    EXPECT_FLOAT_EQ(joint->GetLength(), 1.0f) << c.name;
    auto current = [&] { return b2Distance(joint->GetAnchorA(), joint->GetAnchorB()); };
    // Gravity loads it for 5 s; a spring settles where k x = m g, x = g / w^2.
    Step(*world, 300);
    // The stiffness follows from the frequency as k = m w^2, so the mass cancels out of the
    // stretch. At 2 Hz, w is 12.57 and the stretch 0.063 m; at 1 Hz it is 0.253 m.
    const float omega = 2.0f * b2_pi * c.frequency;
    const float stretch = c.frequency > 0.0f ? 10.0f / (omega * omega) : 0.0f;
    EXPECT_NEAR(current() - 1.0f, stretch, c.frequency > 0.0f ? 0.1f * stretch : 0.005f) << c.name;
    EXPECT_LT(ball->GetLinearVelocity().Length(), 0.01f) << c.name;
    // Unloaded, it comes back to its length.
    ball->SetGravityScale(0.0f);
    // After 5 s the ball has come to rest and may be asleep, and changing the gravity scale does
    // not wake it. Left asleep, it would stay at the stretched length.
    ball->SetAwake(true);
    Step(*world, 300);
    EXPECT_NEAR(current(), 1.0f, 0.005f) << c.name;
  }
}

TEST(Box2DLayer, PointPickTakesTheFirstFixtureFoundAndOnlyIfDynamic)
{
  auto world = MakeWorld();
  b2Body* dynamicBody = CreateBoxBody(world.get(), CFloatRect{0, 0, 100, 100}, Params(b2_dynamicBody));
  b2Body* staticBody = CreateBoxBody(world.get(), CFloatRect{50, 50, 200, 200}, Params(b2_staticBody));
  EXPECT_EQ(FindDynamicBodyAt(world.get(), CVector2{20, 20}), dynamicBody);
  EXPECT_EQ(FindDynamicBodyAt(world.get(), CVector2{150, 150}), nullptr);
  EXPECT_EQ(FindDynamicBodyAt(world.get(), CVector2{500, 500}), nullptr);

  // Where both cover the point, the fixture the query reports first decides.
  struct CFirst : b2QueryCallback
  {
    b2Vec2 p;
    b2Body* first = nullptr;
    // The query reports fixtures whose bounding boxes overlap the search box, so the exact point
    // test is still needed. Returning true goes on to the next fixture and false ends the query.
    bool ReportFixture(b2Fixture* f) override
    {
      if (!f->TestPoint(p))
        return true;
      first = f->GetBody();
      return false;
    }
  } probe;
  probe.p.Set(0.75f, 0.75f);
  b2AABB box;
  // Reaching 32 m each way, the box takes in both fixtures, so the order of the broad phase alone
  // decides which comes first.
  box.lowerBound.Set(0.75f - 32.0f, 0.75f - 32.0f);
  box.upperBound.Set(0.75f + 32.0f, 0.75f + 32.0f);
  world->QueryAABB(&probe, box);
  ASSERT_NE(probe.first, nullptr);
  // The order belongs to Box2D's tree and is not fixed by this test. The expected result is taken
  // from the probe: null if the static body came first, otherwise the dynamic one.
  EXPECT_EQ(FindDynamicBodyAt(world.get(), CVector2{75, 75}), probe.first == staticBody ? nullptr : dynamicBody);
  // And the static-first case is there: a static body laid over a dynamic one.
  auto world2 = MakeWorld();
  CreateBoxBody(world2.get(), CFloatRect{0, 0, 100, 100}, Params(b2_dynamicBody));
  b2Body* cover = CreateBoxBody(world2.get(), CFloatRect{0, 0, 100, 100}, Params(b2_staticBody));
  // The probe is used again, so the result from the first world has to be cleared.
  probe.first = nullptr;
  probe.p.Set(0.5f, 0.5f);
  box.lowerBound.Set(0.5f - 32.0f, 0.5f - 32.0f);
  box.upperBound.Set(0.5f + 32.0f, 0.5f + 32.0f);
  world2->QueryAABB(&probe, box);
  EXPECT_EQ(FindDynamicBodyAt(world2.get(), CVector2{50, 50}) == nullptr, probe.first == cover);
}

TEST(Box2DLayer, ContactImpactIsTheSameForBothBodiesWithOppositeNormals)
{
  auto world = MakeWorld();
  world->SetGravity(b2Vec2(0.0f, 0.0f));
  b2Body* ground = CreateBoxBody(world.get(), CFloatRect{-500, 100, 500, 140}, Params(b2_staticBody));
  // The circle's lower edge is at 99.5 px and the ground's skin reaches up to 99, so the two
  // overlap by half a pixel and touch at once.
  b2Body* ball = CreateCircleBody(world.get(), CVector2{0, 89.5f}, 10.0f, Params(b2_dynamicBody));
  ball->SetLinearVelocity(b2Vec2(1.0f, 3.0f));
  // A step of zero time finds and evaluates contacts but solves nothing, so the ball keeps the
  // velocity it was given.
  world->Step(0.0f, 8, 3);
  b2Contact* contact = ball->GetContactList() ? ball->GetContactList()->contact : nullptr;
  ASSERT_NE(contact, nullptr);
  ASSERT_TRUE(contact->IsTouching());
  CContactImpact fromBall = GetContactImpact(contact, ball);
  CContactImpact fromGround = GetContactImpact(contact, ground);
  // Only the part along the normal counts: of (1, 3) m/s the vertical 3 remains, which is 300
  // px/s.
  EXPECT_NEAR(fromBall.m_fNormalSpeed, 300.0f, 0.01f);
  EXPECT_EQ(fromBall.m_fNormalSpeed, fromGround.m_fNormalSpeed);
  EXPECT_EQ(fromBall.m_Point.x, fromGround.m_Point.x);
  EXPECT_EQ(fromBall.m_Point.y, fromGround.m_Point.y);
  EXPECT_NEAR(fromBall.m_Point.x, 0.0f, 0.01f);
  EXPECT_NEAR(fromBall.m_Point.y, 100.0f, 1.5f);
  // From the ball the normal points down to the ground.
  EXPECT_NEAR(fromBall.m_Normal.y, 1.0f, 1e-5f);
  EXPECT_EQ(fromGround.m_Normal.x, -fromBall.m_Normal.x);
  EXPECT_EQ(fromGround.m_Normal.y, -fromBall.m_Normal.y);
}

TEST(Box2DLayer, ContactImpactWithoutPointsReportsNothing)
{
  auto world = MakeWorld();
  CreateBoxBody(world.get(), CFloatRect{0, 100, 100, 140}, Params(b2_staticBody));
  // Near enough for the broad phase, not touching.
  b2Body* ball = CreateCircleBody(world.get(), CVector2{50, 85}, 10.0f, Params(b2_dynamicBody));
  world->Step(0.0f, 8, 3);
  // The ball's edge at 95 px is 4 px from the ground's skin. Box2D enlarges its broad-phase boxes
  // by 0.1 m, so a contact exists although its manifold has no points.
  ASSERT_NE(ball->GetContactList(), nullptr);
  b2Contact* contact = ball->GetContactList()->contact;
  ASSERT_FALSE(contact->IsTouching());
  CContactImpact impact = GetContactImpact(contact, ball);
  EXPECT_EQ(impact.m_fNormalSpeed, 0.0f);
  EXPECT_EQ(impact.m_Normal.x, 0.0f);
  EXPECT_EQ(impact.m_Normal.y, 0.0f);
}

TEST(Box2DLayer, SetBodyStateAppliesVelocitiesOnlyToMovableBodies)
{
  const b2BodyType types[] = {b2_staticBody, b2_kinematicBody, b2_dynamicBody};
  for (b2BodyType type : types)
  {
    auto world = MakeWorld();
    b2Body* body = CreateCircleBody(world.get(), CVector2{0, 0}, 10.0f, Params(type));
    CreateCircleBody(world.get(), CVector2{300, 0}, 10.0f, Params(type));
    // Put to sleep first, so that the IsAwake check below shows that SetBodyState wakes the body.
    body->SetAwake(false);
    CBodyState state;
    state.m_Position = CVector2{250, -40};
    state.m_Velocity = CVector2{120, -60};
    state.m_fAngle = 1.25f;
    state.m_fAngularVelocity = -2.0f;
    state.m_bBullet = true;
    state.m_bSet = true;
    state.m_uCategoryBits = 0x0004;
    state.m_uMaskBits = 0x7C83;
    state.m_iGroupIndex = -1;
    SetBodyState(state, body);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 2.5f) << type;
    EXPECT_FLOAT_EQ(body->GetPosition().y, -0.4f) << type;
    EXPECT_FLOAT_EQ(body->GetAngle(), 1.25f) << type;
    EXPECT_TRUE(body->IsBullet()) << type;
    EXPECT_EQ(body->GetFixtureList()->GetFilterData().categoryBits, 0x0004) << type;
    EXPECT_EQ(body->GetFixtureList()->GetFilterData().maskBits, 0x7C83) << type;
    EXPECT_EQ(body->GetFixtureList()->GetFilterData().groupIndex, -1) << type;
    // Box2D ignores velocities set on a static body, while its transform, bullet flag and filter
    // are still applied.
    if (type == b2_staticBody)
    {
      EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
      EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
      continue;
    }
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 1.2f) << type;
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().y, -0.6f) << type;
    EXPECT_FLOAT_EQ(body->GetAngularVelocity(), -2.0f) << type;
    EXPECT_TRUE(body->IsAwake()) << type;
    // Reads the state back in pixels, so the scaling is checked in both directions.
    CBodyState back = GetBodyState(body);
    EXPECT_NEAR(back.m_Position.x, 250.0f, 1e-3f);
    EXPECT_NEAR(back.m_Velocity.y, -60.0f, 1e-3f);
    EXPECT_TRUE(back.m_bSet);
    EXPECT_EQ(back.m_uMaskBits, 0x7C83);
  }
}

TEST(Box2DLayer, VelocityAndImpulseInGameUnits)
{
  auto world = MakeWorld();
  b2Body* ball = CreateCircleBody(world.get(), CVector2{0, 0}, 10.0f, Params(b2_dynamicBody));
  b2Body* wall = CreateCircleBody(world.get(), CVector2{100, 0}, 10.0f, Params(b2_staticBody));
  b2Body* lift = CreateCircleBody(world.get(), CVector2{300, 0}, 10.0f, Params(b2_kinematicBody));
  ball->SetAwake(false);
  CBox2DBody object;
  object.m_pBody = ball;
  object.SetBodyVelocity(CVector2{250, -100}, 3.0f);
  EXPECT_TRUE(ball->IsAwake());
  EXPECT_FLOAT_EQ(ball->GetLinearVelocity().x, 2.5f);
  EXPECT_FLOAT_EQ(ball->GetLinearVelocity().y, -1.0f);
  EXPECT_FLOAT_EQ(ball->GetAngularVelocity(), 3.0f);
  SetBodyVelocity(wall, CVector2{250, 0}, 1.0f);
  EXPECT_EQ(wall->GetLinearVelocity().x, 0.0f);
  SetBodyVelocity(lift, CVector2{0, 50}, 0.0f);
  EXPECT_FLOAT_EQ(lift->GetLinearVelocity().y, 0.5f);

  // The impulse is not scaled: v += impulse / mass.
  b2Vec2 v0 = ball->GetLinearVelocity();
  // Sleeping also sets the velocity to zero. The impulse of twice the mass therefore starts from
  // rest and gives 2 m/s down, not the earlier -1 plus 2, and x is 0 instead of 2.5.
  ball->SetAwake(false);
  object.ApplyBodyImpulse(b2Vec2(0.0f, ball->GetMass() * 2.0f));
  EXPECT_TRUE(ball->IsAwake());
  EXPECT_NEAR(ball->GetLinearVelocity().y, 2.0f, 1e-5f);
  EXPECT_EQ(ball->GetLinearVelocity().x, 0.0f * v0.x);
  ApplyBodyImpulse(lift, b2Vec2(5.0f, 0.0f));
  // A kinematic body has no inverse mass, so an impulse cannot change its speed.
  EXPECT_EQ(lift->GetLinearVelocity().x, 0.0f);
  // No body is assigned to this object; the test asks only that both calls return.
  CBox2DBody empty;
  empty.SetBodyVelocity(CVector2{1, 1}, 1.0f);
  empty.ApplyBodyImpulse(b2Vec2(1.0f, 1.0f));
}

TEST(Box2DLayer, ContactFlagsLiveInTheTableUntilTheTouchEnds)
{
  auto world = MakeWorld();
  CRecordingListener listener;
  world->SetContactListener(&listener);
  CreateBoxBody(world.get(), CFloatRect{-100, 100, 100, 140}, Params(b2_staticBody));
  b2Body* ball = CreateCircleBody(world.get(), CVector2{0, 80}, 10.0f, Params(b2_dynamicBody));
  Step(*world, 30);
  ASSERT_NE(ball->GetContactList(), nullptr);
  b2Contact* contact = ball->GetContactList()->contact;
  ASSERT_TRUE(contact->IsTouching());
  CContactFlagTable& flags = listener.m_Flags;
  flags.Set(contact, kContactFlag_SideB);
  flags.Set(contact, kContactFlag_DisabledForTouch);
  EXPECT_EQ(flags.Get(contact), kContactFlag_SideB | kContactFlag_DisabledForTouch);
  EXPECT_TRUE(flags.Has(contact, kContactFlag_DisabledForTouch));
  EXPECT_FALSE(flags.Has(contact, kContactFlag_SideA));
  flags.Clear(contact, kContactFlag_SideB);
  EXPECT_EQ(flags.Get(contact), kContactFlag_DisabledForTouch);
  // Box2D's own bits and untouching contacts are refused.
  EXPECT_EQ(LayerAssertions([&] { flags.Set(contact, 0x4); }), 1);
  EXPECT_EQ(flags.Get(contact), kContactFlag_DisabledForTouch);
  // Counts contacts, not flags: the same contact has been given two flags and still makes one
  // entry.
  EXPECT_EQ(flags.Count(), 1);
  // The body leaving ends the touch: EndContact forgets the contact.
  ball->SetTransform(b2Vec2(0.0f, -3.0f), 0.0f);
  // Moving a body does not update its contacts by itself; the next step finds that they have
  // parted and calls EndContact.
  Step(*world, 1);
  EXPECT_EQ(flags.Count(), 0);
  EXPECT_EQ(listener.m_iEnds, 1);
  // Destroying a touching body forgets it as well.
  ball->SetTransform(b2Vec2(0.0f, 0.9f), 0.0f);
  // SetTransform keeps the old velocity, so it is cleared before the ball is put back on the
  // ground.
  ball->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  Step(*world, 30);
  ASSERT_TRUE(ball->GetContactList() && ball->GetContactList()->contact->IsTouching());
  flags.Set(ball->GetContactList()->contact, kContactFlag_SideA);
  EXPECT_EQ(flags.Count(), 1);
  // Box2D destroys the body's contacts inside this call and reports EndContact for touching ones,
  // so no step is needed before the count is read.
  world->DestroyBody(ball);
  EXPECT_EQ(flags.Count(), 0);
  // The listener is declared after the world and is destroyed first, so the world must let go of
  // the pointer.
  world->SetContactListener(nullptr);
}

TEST(Box2DLayer, ContactFlagsRefuseAContactThatDoesNotTouch)
{
  auto world = MakeWorld();
  CreateBoxBody(world.get(), CFloatRect{0, 100, 100, 140}, Params(b2_staticBody));
  b2Body* ball = CreateCircleBody(world.get(), CVector2{50, 85}, 10.0f, Params(b2_dynamicBody));
  world->Step(0.0f, 8, 3);
  ASSERT_NE(ball->GetContactList(), nullptr);
  CContactFlagTable flags;
  // Box2D sends EndContact only for a contact that was touching. An entry for this one could
  // therefore outlive it.
  EXPECT_EQ(LayerAssertions([&] { flags.Set(ball->GetContactList()->contact, kContactFlag_SideA); }), 1);
  EXPECT_EQ(flags.Count(), 0);
}

TEST(Box2DLayer, FixtureDebugColourByLowestCategoryBit)
{
  struct Case
  {
    // The lowest set bit k picks the hue. 0x000C has bits 2 and 3, so k = 2 and the hue is 1.5
    // sixths, halfway from yellow to green: red is 1 - 0.3 x 0.5 = 0.85, or 0xD9. With no bit set
    // the colour is plain, fully saturated red.
    uint16_t category;
    bool sensor;
    Color32 expected;
  };
  // Hue k x 0.75 sixths, saturation 0.3, value 1; alpha from the colour,
  // halved for sensors.
  const Case cases[] = {
      {0x0000, false, 0x80FF0000}, {0x0001, false, 0x80FFB3B3}, {0x0001, true, 0x40FFB3B3},
      {0x0004, false, 0x80D9FFB3}, {0x000C, false, 0x80D9FFB3},
      // k = 12: 9 sixths, past the full circle by 3.
      {0x1000, false, 0x80B3FFFF},
  };
  auto world = MakeWorld();
  b2Body* body = CreateCircleBody(world.get(), CVector2{0, 0}, 10.0f, Params(b2_dynamicBody));
  b2Fixture* fixture = body->GetFixtureList();
  for (const Case& c : cases)
  {
    b2Filter filter;
    filter.categoryBits = c.category;
    fixture->SetFilterData(filter);
    fixture->SetSensor(c.sensor);
    EXPECT_EQ(FixtureDebugColor(fixture, 0x80FFFFFF), c.expected) << std::hex << c.category;
  }
}
