/*
 * Checks StepBodyAlone, which runs one body of a Box2D world through several passes while every
 * other body stays exactly as it was. Apart from the free-fall test, each test adds a probe circle
 * to a CScene of settled boxes and steps only the probe. Where the rest of the world matters,
 * snapshots of the other bodies are compared afterwards. Shapes are given in pixels and body state
 * in metres, 100 px to a metre, and gravity is positive, so y grows downwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Vantro/Extras/2DTools/Box2DBody.h"

namespace
{
constexpr float kDt = 1.0f / 60.0f;

CBox2DParams Params(int type)
{
  CBox2DParams params;
  params.m_iBodyType = type;
  params.m_fDensity = 1.0f;
  params.m_fFriction = 0.3f;
  return params;
}

// Splits contacts by whether they involve m_pBody, to tell the probe's own from those among the
// other bodies. While m_pBody is null no contact counts as its own, so it must be set before the
// step under test.
class CCountingListener : public b2ContactListener
{
public:
  void BeginContact(b2Contact* contact) override
  {
    ++m_iBegins;
    if (Involves(contact))
      ++m_iOwnBegins;
  }
  void EndContact(b2Contact*) override { ++m_iEnds; }
  void PreSolve(b2Contact* contact, const b2Manifold*) override
  {
    ++m_iPreSolves;
    if (!Involves(contact))
      ++m_iForeignPreSolves;
  }
  bool Involves(const b2Contact* contact) const
  {
    return contact->GetFixtureA()->GetBody() == m_pBody || contact->GetFixtureB()->GetBody() == m_pBody;
  }

  const b2Body* m_pBody = nullptr;
  int m_iBegins = 0;
  int m_iOwnBegins = 0;
  int m_iEnds = 0;
  int m_iPreSolves = 0;
  int m_iForeignPreSolves = 0;
};

struct CSnapshot
{
  b2Vec2 m_Position;
  float m_fAngle;
  b2Vec2 m_Velocity;
  float m_fAngularVelocity;
};

// Entries follow the world's body list. Box2D puts new bodies at its front, so leaving out skip
// keeps the others at the same index in every snapshot; nullptr records all bodies.
std::vector<CSnapshot> SnapshotExcept(b2World& world, const b2Body* skip)
{
  std::vector<CSnapshot> out;
  for (b2Body* body = world.GetBodyList(); body; body = body->GetNext())
    if (body != skip)
      out.push_back({body->GetPosition(), body->GetAngle(), body->GetLinearVelocity(), body->GetAngularVelocity()});
  return out;
}

// Uses exact float equality, since bodies that were not stepped must keep their values, not just
// stay near them. A size mismatch leaves this helper before any element is read, but the calling
// test goes on.
void ExpectSame(const std::vector<CSnapshot>& a, const std::vector<CSnapshot>& b)
{
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
  {
    EXPECT_EQ(a[i].m_Position.x, b[i].m_Position.x) << i;
    EXPECT_EQ(a[i].m_Position.y, b[i].m_Position.y) << i;
    EXPECT_EQ(a[i].m_fAngle, b[i].m_fAngle) << i;
    EXPECT_EQ(a[i].m_Velocity.x, b[i].m_Velocity.x) << i;
    EXPECT_EQ(a[i].m_Velocity.y, b[i].m_Velocity.y) << i;
    EXPECT_EQ(a[i].m_fAngularVelocity, b[i].m_fAngularVelocity) << i;
  }
}

// A settled scene: a floor, a dynamic box resting on it, a second box in a
// pile corner, and a ball resting on the first box.
struct CScene
{
  std::unique_ptr<b2World> m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
  b2Body* m_pFloor = nullptr;
  b2Body* m_pBox = nullptr;
  b2Body* m_pOther = nullptr;

  CScene()
  {
    m_pFloor = CreateBoxBody(m_pWorld.get(), CFloatRect{-1000, 500, 1000, 540}, Params(b2_staticBody));
    m_pBox = CreateBoxBody(m_pWorld.get(), CFloatRect{-50, 400, 50, 500}, Params(b2_dynamicBody));
    m_pOther = CreateBoxBody(m_pWorld.get(), CFloatRect{300, 460, 340, 500}, Params(b2_dynamicBody));
    // Must come before the two seconds of settling: the boxes then end up awake, so sleep cannot
    // be what keeps them still in a test.
    m_pWorld->SetAllowSleeping(false);
    for (int i = 0; i < 120; ++i)
      m_pWorld->Step(kDt, 8, 3);
  }
};
} // namespace

TEST(Box2DStepAlone, FreeFallMatchesTenWorldStepsOfTheSameBody)
{
  struct Case
  {
    b2Vec2 velocity;
    float angularVelocity;
    float linearDamping;
  };
  // The last case would move 200 / 60 = 3.3 m per step, above Box2D's default limit of 2 m, so the
  // clamping has to match too.
  const Case cases[] = {{{0.0f, 0.0f}, 0.0f, 0.0f}, {{3.0f, -4.0f}, 2.0f, 0.5f}, {{200.0f, 0.0f}, 0.0f, 0.0f}};
  for (const Case& c : cases)
  {
    b2World alone(b2Vec2(0.0f, 10.0f));
    b2World reference(b2Vec2(0.0f, 10.0f));
    CBox2DParams params = Params(b2_dynamicBody);
    params.m_fLinearDamping = c.linearDamping;
    b2Body* probe = CreateCircleBody(&alone, CVector2{0, 0}, 8.0f, params);
    b2Body* twin = CreateCircleBody(&reference, CVector2{0, 0}, 8.0f, params);
    for (b2Body* b : {probe, twin})
    {
      b->SetLinearVelocity(c.velocity);
      b->SetAngularVelocity(c.angularVelocity);
    }
    StepBodyAlone(&alone, probe, kDt);
    // One StepBodyAlone call equals this many full steps of kDt, not one kDt split into parts.
    for (int i = 0; i < kStepAlonePasses; ++i)
      reference.Step(kDt, 8, 3);
    EXPECT_NEAR(probe->GetPosition().x, twin->GetPosition().x, 1e-5f);
    EXPECT_NEAR(probe->GetPosition().y, twin->GetPosition().y, 1e-5f);
    EXPECT_NEAR(probe->GetAngle(), twin->GetAngle(), 1e-5f);
    EXPECT_NEAR(probe->GetLinearVelocity().y, twin->GetLinearVelocity().y, 1e-5f);
  }
}

TEST(Box2DStepAlone, ProbeMovesAloneAndStopsOnWhatItTouches)
{
  CScene scene;
  b2World& world = *scene.m_pWorld;
  CCountingListener listener;
  world.SetContactListener(&listener);
  // The probe starts just above the resting box, falling onto it.
  b2Body* probe = CreateCircleBody(&world, CVector2{0, 385}, 10.0f, Params(b2_dynamicBody));
  // The circle's bottom starts at 395 px, 5 px above the box. At 2 m/s it covers 3.3 px per pass
  // before gravity adds more, so it lands early and the later passes test resting contact.
  probe->SetLinearVelocity(b2Vec2(0.0f, 2.0f));
  listener.m_pBody = probe;
  std::vector<CSnapshot> before = SnapshotExcept(world, probe);

  StepBodyAlone(&world, probe, kDt);

  ExpectSame(before, SnapshotExcept(world, probe));
  // It came down onto the box top (y = 400 px) and did not sink through.
  float bottom = probe->GetPosition().y * 100.0f + 10.0f;
  EXPECT_GT(probe->GetPosition().y, 3.85f);
  EXPECT_NEAR(bottom, 400.0f, 2.0f);
  EXPECT_LT(std::fabs(probe->GetLinearVelocity().y), 1.0f);
  EXPECT_EQ(listener.m_iOwnBegins, 1);
  EXPECT_GT(listener.m_iPreSolves, 0);
  EXPECT_EQ(listener.m_iForeignPreSolves, 0);
  // The listener is destroyed before the scene, so the world must drop its pointer first.
  world.SetContactListener(nullptr);
}

// Box2D's own contact update wakes a body that a contact begins to touch;
// the solve never moves it.
TEST(Box2DStepAlone, ASleepingContactPartnerIsNotMoved)
{
  CScene scene;
  b2World& world = *scene.m_pWorld;
  world.SetAllowSleeping(true);
  // Putting a body to sleep also zeroes its velocities, so this has to precede the snapshot.
  scene.m_pBox->SetAwake(false);
  // A probe pressing sideways into the box.
  b2Body* probe = CreateCircleBody(&world, CVector2{-59.5f, 450}, 10.0f, Params(b2_dynamicBody));
  // The probe's right edge is at -49.5 px, already 0.5 px inside the box. It has to be held there,
  // with its centre left of -59 px, although the box may not give way.
  probe->SetLinearVelocity(b2Vec2(5.0f, 0.0f));
  std::vector<CSnapshot> before = SnapshotExcept(world, probe);
  StepBodyAlone(&world, probe, kDt);
  ExpectSame(before, SnapshotExcept(world, probe));
  EXPECT_LT(probe->GetPosition().x * 100.0f, -50.0f - 10.0f + 1.0f);
}

TEST(Box2DStepAlone, ANonPositiveStepMovesNothing)
{
  // NaN fails every comparison, so a guard written as dt <= 0 would let it through.
  const float steps[] = {0.0f, -kDt, NAN};
  for (float dt : steps)
  {
    CScene scene;
    b2Body* probe = CreateCircleBody(scene.m_pWorld.get(), CVector2{0, 300}, 10.0f, Params(b2_dynamicBody));
    probe->SetLinearVelocity(b2Vec2(1.0f, 1.0f));
    std::vector<CSnapshot> before = SnapshotExcept(*scene.m_pWorld, nullptr);
    StepBodyAlone(scene.m_pWorld.get(), probe, dt);
    ExpectSame(before, SnapshotExcept(*scene.m_pWorld, nullptr));
  }
}

TEST(Box2DStepAlone, ForcesForTheNextWorldStepSurviveAndTheWorldStepsOnAsBefore)
{
  // Two identical scenes; one also runs a probe. The rest of the world then
  // steps on exactly as in the scene without a probe.
  CScene plain;
  CScene probed;
  // Box2D keeps an applied force until a world step uses and clears it. The probe's step in
  // between must neither spend nor clear it.
  plain.m_pOther->ApplyForceToCenter(b2Vec2(50.0f, 0.0f), true);
  probed.m_pOther->ApplyForceToCenter(b2Vec2(50.0f, 0.0f), true);
  b2Body* probe = CreateCircleBody(probed.m_pWorld.get(), CVector2{0, 385}, 10.0f, Params(b2_dynamicBody));
  b2Filter filter;
  filter.categoryBits = 0x1000;
  // Shares no bit with category 1, so the probe touches none of the boxes.
  filter.maskBits = 0x0024;
  filter.groupIndex = -1;
  probe->GetFixtureList()->SetFilterData(filter);
  StepBodyAlone(probed.m_pWorld.get(), probe, kDt);
  probed.m_pWorld->DestroyBody(probe);
  for (int i = 0; i < 5; ++i)
  {
    plain.m_pWorld->Step(kDt, 8, 3);
    probed.m_pWorld->Step(kDt, 8, 3);
  }
  ExpectSame(SnapshotExcept(*plain.m_pWorld, nullptr), SnapshotExcept(*probed.m_pWorld, nullptr));
  // Shows that the force really acted; two scenes that both lost it would also compare equal.
  EXPECT_GT(plain.m_pOther->GetLinearVelocity().x, 0.0f);
}

TEST(Box2DStepAlone, AFilteredProbePassesThroughWhatItsMaskLeavesOut)
{
  CScene scene;
  b2Body* probe = CreateCircleBody(scene.m_pWorld.get(), CVector2{0, 385}, 10.0f, Params(b2_dynamicBody));
  b2Filter filter;
  filter.categoryBits = 0x1000;
  filter.maskBits = 0x0024;
  probe->GetFixtureList()->SetFilterData(filter);
  // At 3 m/s, ten passes of 1/60 s cover 0.5 m, or 50 px, and gravity adds to that.
  probe->SetLinearVelocity(b2Vec2(0.0f, 3.0f));
  StepBodyAlone(scene.m_pWorld.get(), probe, kDt);
  // The box (category 1) is not in the mask: the probe falls into it.
  EXPECT_GT(probe->GetPosition().y * 100.0f, 385.0f + 50.0f);
}

TEST(Box2DStepAlone, RejectsAWorldThatIsNotTheBodys)
{
  CScene scene;
  b2World other(b2Vec2(0.0f, 10.0f));
  b2Body* probe = CreateCircleBody(scene.m_pWorld.get(), CVector2{0, 300}, 10.0f, Params(b2_dynamicBody));
  b2Vec2 before = probe->GetPosition();
  testing::internal::CaptureStdout();
  StepBodyAlone(&other, probe, kDt);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Box2DStepAlone.cpp:"), std::string::npos);
  EXPECT_EQ(probe->GetPosition().y, before.y);
}

TEST(Box2DStepAlone, AWorldWithoutListenerStepsTheProbeToo)
{
  CScene scene;
  // Null differs from never setting a listener, as Box2D installs a default one. The step must
  // cope with null and leave it in place.
  scene.m_pWorld->SetContactListener(nullptr);
  b2Body* probe = CreateCircleBody(scene.m_pWorld.get(), CVector2{0, 385}, 10.0f, Params(b2_dynamicBody));
  probe->SetLinearVelocity(b2Vec2(0.0f, 2.0f));
  StepBodyAlone(scene.m_pWorld.get(), probe, kDt);
  EXPECT_NEAR(probe->GetPosition().y * 100.0f + 10.0f, 400.0f, 2.0f);
  EXPECT_EQ(scene.m_pWorld->GetContactManager().m_contactListener, nullptr);
}
