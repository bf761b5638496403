/*
 * Checks the Box2D bodies the hero owns: one foot body on a rigid joint to the ball while walking
 * or swimming, and a ragdoll on a five-piece rope while hanging. The fixture sets up a level, a
 * ball, an animation and a small ragdoll description; the tests then build bodies through
 * SwitchState or the Build methods, step the world and inspect it. Hero and ball share the level's
 * world, so leftovers show up as a difference from m_iBaseBodies. While hanging, the world's step
 * comes before the hero's Tick, which pulls back what the step stretched. Contact rules, sounds
 * and the release of bodies are tested on the same setup.
 */
#include "Kestrune_Bo.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GameStateTestUtil.h"
#include "LevelTestUtil.h"
#include "Objects/BallTestFixture.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Utils.h"

namespace
{
constexpr int64_t kOne = kAnimTickOne;
constexpr AkGameObjectID kBoObject = 3;
constexpr uint32_t kFastFallEvent = 0x23334bdc;
constexpr uint32_t kImpactEvent = 0x8654fc37;
constexpr uint32_t kSpeedParameter = 0x8529a0a6;
constexpr uint32_t kImpactParameter = 0x8690cae8;
// Looked up in the level's contact flags beside IsEnabled. Box2D enables a contact again whenever
// it updates it, so the decision to pass through has to be kept elsewhere for as long as the touch
// lasts.
constexpr uint32_t kDisabledForTouch = 0x40000000;
using Events = std::vector<uint32_t>;

// The world is in metres and the game in pixels, 100 to the metre; the expectations below mix both
// units.
CVector2 Px(const b2Vec2& v) { return CVector2{v.x * 100.0f, v.y * 100.0f}; }
float Distance(const b2Vec2& a, const b2Vec2& b) { return (b - a).Length() * 100.0f; }

// Every action of the table, 30 frames, with the layers and bones named.
std::shared_ptr<CAnimObject2DRef> MakeMainAnim()
{
  auto anim = std::make_shared<CAnimObject2DRef>();
  anim->CResourceBase::m_sName = "bo/bo_flexibend/main_flex";
  anim->m_iLoadState = kResourceLoaded;
  // Bones, layers and actions are added in the order of the hero's own tables, so an index here
  // equals the index there.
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
  for (int i = 0; i < CKestrune_Bo::kActionCount; ++i)
  {
    CAnimAction action;
    action.m_sName = CKestrune_Bo::kActionNames[i];
    action.m_iLength = 30;
    anim->m_lActions.push_back(action);
  }
  return anim;
}

// A small ragdoll around its root circle 2: a head (0) on a neck (1) above
// it, a leg (3) below and to the right, and whatever extra circles the test
// asks for, each pinned to the circle the revolve pairs name.
CRagdollDesc MakeRagdoll(int circles, const std::vector<std::pair<int, int>>& revolves)
{
  CRagdollDesc desc;
  const float places[][2] = {{6, -24}, {3, -12}, {0, 0}, {8, 12}, {-8, 14}, {-16, 20}};
  for (int i = 0; i < circles; ++i)
  {
    CRagdollCircle circle;
    // After six circles the places repeat, shifted 3 pixels to the right each round: circle 6 lies
    // at (9, -24), circle 12 at (12, -24). This keeps circles of a large ragdoll from coinciding.
    circle.m_fX = places[i % 6][0] + static_cast<float>(i / 6) * 3.0f;
    circle.m_fY = places[i % 6][1];
    circle.m_fRadius = 5.0f;
    circle.m_fDensity = 2.0f;
    desc.m_lCircles.push_back(circle);
  }
  for (const auto& [a, b] : revolves)
  {
    CRagdollRevolve pin;
    pin.m_iA = a;
    pin.m_iB = b;
    // The pin sits halfway between the two centres: for circles 2 and 3 that is (4, 6).
    pin.m_fPivotX = (desc.m_lCircles[a].m_fX + desc.m_lCircles[b].m_fX) * 0.5f;
    pin.m_fPivotY = (desc.m_lCircles[a].m_fY + desc.m_lCircles[b].m_fY) * 0.5f;
    desc.m_lRevolves.push_back(pin);
  }
  // The root is circle 2 whatever the count. With only two circles it names none, which is one of
  // the ragdolls the hero has to refuse.
  desc.m_iRootCircle = 2;
  return desc;
}

// Expects exactly one circle fixture, with the radius given in pixels. A negative density skips
// that check. A failing ASSERT leaves only this helper, not the test that called it.
void ExpectFixture(const b2Body* body, float radius, float friction, float restitution, float density,
                   uint16_t category, uint16_t mask)
{
  ASSERT_NE(body, nullptr);
  const b2Fixture* fixture = body->GetFixtureList();
  ASSERT_NE(fixture, nullptr);
  EXPECT_EQ(fixture->GetNext(), nullptr);
  ASSERT_EQ(fixture->GetType(), b2Shape::e_circle);
  EXPECT_FLOAT_EQ(fixture->GetShape()->m_radius * 100.0f, radius);
  EXPECT_LT(static_cast<const b2CircleShape*>(fixture->GetShape())->m_p.Length(), 1e-6f) << "at the centre";
  EXPECT_FLOAT_EQ(fixture->GetFriction(), friction);
  EXPECT_FLOAT_EQ(fixture->GetRestitution(), restitution);
  if (density >= 0.0f)
  {
    EXPECT_FLOAT_EQ(fixture->GetDensity(), density);
  }
  EXPECT_FALSE(fixture->IsSensor());
  EXPECT_EQ(fixture->GetFilterData().categoryBits, category);
  EXPECT_EQ(fixture->GetFilterData().maskBits, mask);
}

// Each test starts with a ball at (500, 300) pixels, which is (5, 3) in the world, and a hero that
// has no bodies yet.
class BoBodiesTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    ResetGameStateForTest();
    BallTestBase::SetUp();
    CSoundBankData bank;
    bank.m_uId = 9;
    // The bank holds just the two events that the hanging sounds are expected to post.
    for (uint32_t id : {kFastFallEvent, kImpactEvent})
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank("bo_hang", bank);
    AK::SoundEngine::RegisterGameObj(kBoObject, "bo");
    StartLevel(m_Level);
    m_pBall = AddBall(m_Level, CVector2{500.0f, 300.0f});
    m_Bo.m_spMainAnim = MakeMainAnim();
    // The animation has to be assigned first, since the lookup works on its names.
    m_Bo.LookUpIndices();
    // The pins form a tree around circle 2. The last one names the root second, so placing the
    // bodies has to work from either end of a pin.
    m_Bo.m_RagdollDesc = MakeRagdoll(5, {{2, 1}, {1, 0}, {2, 3}, {4, 2}});
    // Taken after the ball is in the world and before the hero builds anything, so any surplus
    // later on belongs to the hero or to a box the test added.
    m_iBaseBodies = m_Level.m_pWorld->GetBodyCount();
    // Drops whatever was posted during the setup, so tests see only their own sounds.
    ClearPosted();
  }
  void TearDown() override
  {
    m_Level.m_lObjects.clear();
    BallTestBase::TearDown();
    ResetGameStateForTest();
  }

  // The fixed step of a sixtieth of a second matters to the expectations: an anchor that must
  // cover 0.3 m in one step needs 18 m/s.
  void Step() { m_Level.m_pWorld->Step(1.0f / 60.0f, 8, 3); }
  // One game tick: the world's step, the clocks, the hero.
  void TickAll()
  {
    Step();
    ++GetGameState().m_iTickCounter;
    GetGameState().m_iGameClock += kOne;
    m_Bo.Tick();
  }
  // A static box (pixels) that the hero's bodies collide with.
  b2Body* AddBox(const CFloatRect& rect, uint16_t category = 0x0004)
  {
    CBox2DParams params;
    params.m_fFriction = 0.5f;
    b2Body* body = CreateBoxBody(m_Level.m_pWorld.get(), rect, params);
    // Replaces the fixture's whole filter. The default category 0x0004 is contained in the hero's
    // mask 0xA304, and the default mask accepts everything, so the two collide.
    b2Filter filter;
    filter.categoryBits = category;
    body->GetFixtureList()->SetFilterData(filter);
    return body;
  }
  // Body 2 is the one the rope ends on. at() throws when there is no ragdoll, so this is for use
  // while hanging.
  b2Body* Pinned() const { return m_Bo.m_Ragdoll.m_lBodies.at(2); }
  // The largest stretch of any rope link over its maximum length.
  float WorstStretch() const
  {
    // The result is a ratio: a link of 0.216 m with a maximum of 0.18 m gives 1.2. All links must
    // exist, as each is dereferenced.
    float worst = 0.0f;
    for (b2Joint* link : m_Bo.m_apRopeLinks)
    {
      auto* rope = static_cast<b2DistanceJoint*>(link);
      worst = std::max(worst, (link->GetBodyB()->GetPosition() - link->GetBodyA()->GetPosition()).Length() /
                                  rope->GetMaxLength());
    }
    return worst;
  }

  CKestrune_Bo m_Bo;
  CObject_Ball* m_pBall = nullptr;
  int32_t m_iBaseBodies = 0;
};

TEST_F(BoBodiesTest, WalkingAndSwimmingTieAFootBodyToTheBall)
{
  struct
  {
    const char* m_pWhat;
    int32_t m_iFrom; // the state Bo is in before
    int32_t m_iTo;
    bool m_bFacingRight;
    float m_fFacingAngle;
    // Each offset is 40 pixels long, the length of the joint. Facing right on level ground it is
    // (-40 sin 1.85, -40 cos 1.85) = (-38.451, 11.024), and facing left mirrors x. A facing angle
    // of 0.5 turns it clockwise: the angle from straight up becomes 1.35 on the left side when
    // facing right, and 2.35 on the right side when facing left.
    CVector2 m_Offset; // from the ball's centre, pixels
    float m_fDensity;
  } const cases[] = {
    // 1.85 rad counter-clockwise from straight up: left, 11 pixels below.
    {"walk right", CKestrune_Bo::State_Inside, CKestrune_Bo::State_Walk, true, 0.0f, {-38.451f, 11.024f}, 4.0f},
    {"walk left", CKestrune_Bo::State_Inside, CKestrune_Bo::State_Walk, false, 0.0f, {38.451f, 11.024f}, 4.0f},
    {"walk on a slope", CKestrune_Bo::State_Inside, CKestrune_Bo::State_Walk, true, 0.5f, {-39.029f, -8.760f}, 4.0f},
    {"swim", CKestrune_Bo::State_Inside, CKestrune_Bo::State_Swim, false, 0.5f, {28.459f, 28.109f}, 1.0f},
    // Swimming again: the fixed angle, whatever the facing angle.
    {"swim again", CKestrune_Bo::State_Swim, CKestrune_Bo::State_Swim, true, 0.5f, {-38.451f, 11.024f}, 1.0f},
  };
  const b2Vec2 velocity(1.5f, -0.5f);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    // Removes the foot of the previous case, so that the body count below is again one above the
    // base.
    m_Bo.DestroyBodies();
    m_Bo.Reset();
    m_pBall->m_pBody->SetTransform(b2Vec2(5.0f, 3.0f), 0.0f);
    m_pBall->m_pBody->SetLinearVelocity(velocity);
    // Set directly because the builders look at the state the hero comes from: swimming out of
    // swimming uses the fixed angle, swimming out of State_Inside the facing angle.
    m_Bo.m_iState = c.m_iFrom;
    m_Bo.m_bFacingRight = c.m_bFacingRight;
    m_Bo.m_fFacingAngle = c.m_fFacingAngle;
    if (c.m_iTo == CKestrune_Bo::State_Walk)
      m_Bo.BuildWalkBodies(*m_pBall);
    else
      m_Bo.BuildSwimBodies(*m_pBall);

    b2Body* foot = m_Bo.m_pFootBody;
    // The category 0x0400 is not part of the mask 0xA304, so by these bits the hero's bodies do
    // not collide with one another.
    ExpectFixture(foot, 18.0f, 0.0f, 0.0f, c.m_fDensity, 0x0400, 0xA304);
    EXPECT_EQ(foot->GetType(), b2_dynamicBody);
    const CVector2 at = Px(foot->GetPosition());
    EXPECT_NEAR(at.x, 500.0f + c.m_Offset.x, 0.01f);
    EXPECT_NEAR(at.y, 300.0f + c.m_Offset.y, 0.01f);
    EXPECT_FLOAT_EQ(foot->GetAngle(), 0.0f);
    EXPECT_FLOAT_EQ(foot->GetLinearDamping(), 1.0f);
    EXPECT_FLOAT_EQ(foot->GetAngularDamping(), 1.0f);
    EXPECT_FLOAT_EQ(foot->GetGravityScale(), 1.0f);
    EXPECT_FALSE(foot->IsSleepingAllowed());
    EXPECT_TRUE(foot->IsAwake());
    EXPECT_LT((foot->GetLinearVelocity() - velocity).Length(), 1e-6f) << "moving with the ball";
    EXPECT_EQ(foot->GetAngularVelocity(), 0.0f);
    EXPECT_EQ(foot->GetUserData().pointer, 0u);

    ASSERT_NE(m_Bo.m_pBallJoint, nullptr);
    ASSERT_EQ(m_Bo.m_pBallJoint->GetType(), e_distanceJoint);
    auto* joint = static_cast<b2DistanceJoint*>(m_Bo.m_pBallJoint);
    EXPECT_EQ(joint->GetBodyA(), m_pBall->m_pBody);
    EXPECT_EQ(joint->GetBodyB(), foot);
    EXPECT_EQ(joint->GetLocalAnchorA(), b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(joint->GetLocalAnchorB(), b2Vec2(0.0f, 0.0f));
    EXPECT_FLOAT_EQ(joint->GetLength(), 0.39999998f);
    // Equal minimum and maximum lengths together with zero stiffness turn the distance joint into
    // a rod.
    EXPECT_FLOAT_EQ(joint->GetMinLength(), 0.39999998f) << "rigid";
    EXPECT_FLOAT_EQ(joint->GetMaxLength(), 0.39999998f);
    EXPECT_EQ(joint->GetStiffness(), 0.0f);
    EXPECT_FALSE(joint->GetCollideConnected());
    EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), m_iBaseBodies + 1) << "the old foot body went";
    // The one joint left is the new one to the ball; that of the previous case went with its body.
    EXPECT_EQ(m_Level.m_pWorld->GetJointCount(), 1);
    EXPECT_TRUE(m_Bo.IsHeroBody(foot));
    EXPECT_FALSE(m_Bo.IsHeroBody(m_pBall->m_pBody));
  }

  // Between walking and swimming the foot stays where it is; swimming also
  // keeps its velocity.
  m_Bo.m_pFootBody->SetTransform(b2Vec2(4.7f, 3.3f), 0.0f);
  // The foot was moved to about 42 pixels from the ball instead of 40, so finding it there
  // afterwards proves that its place was kept and not computed anew.
  m_Bo.m_pFootBody->SetLinearVelocity(b2Vec2(-2.0f, 1.0f));
  m_Bo.m_iState = CKestrune_Bo::State_Swim;
  m_Bo.BuildWalkBodies(*m_pBall);
  EXPECT_LT((m_Bo.m_pFootBody->GetPosition() - b2Vec2(4.7f, 3.3f)).Length(), 1e-6f);
  EXPECT_LT((m_Bo.m_pFootBody->GetLinearVelocity() - velocity).Length(), 1e-6f) << "walking takes the ball's";
  m_Bo.m_pFootBody->SetTransform(b2Vec2(5.2f, 3.1f), 0.0f);
  m_Bo.m_pFootBody->SetLinearVelocity(b2Vec2(-2.0f, 1.0f));
  // The state is again set by hand, so that BuildSwimBodies sees a hero who was walking.
  m_Bo.m_iState = CKestrune_Bo::State_Walk;
  m_Bo.BuildSwimBodies(*m_pBall);
  EXPECT_LT((m_Bo.m_pFootBody->GetPosition() - b2Vec2(5.2f, 3.1f)).Length(), 1e-6f);
  EXPECT_LT((m_Bo.m_pFootBody->GetLinearVelocity() - b2Vec2(-2.0f, 1.0f)).Length(), 1e-6f);
}

TEST_F(BoBodiesTest, HangingBuildsTheRagdollOnAFivePieceRopeBelowTheAnchor)
{
  const b2Vec2 velocity(2.0f, -1.0f);
  std::vector<CVector2> rightOffsets;
  for (bool right : {true, false})
  {
    SCOPED_TRACE(right ? "facing right" : "facing left");
    // In the second round this takes down the bodies of the first, so both directions are built
    // from nothing.
    m_Bo.SwitchState(CKestrune_Bo::State_Inside);
    ASSERT_EQ(m_Level.m_pWorld->GetBodyCount(), m_iBaseBodies) << "everything went";
    ASSERT_EQ(m_Level.m_pWorld->GetJointCount(), 0);
    m_pBall->m_pBody->SetTransform(b2Vec2(5.0f, 3.0f), 0.0f);
    m_pBall->m_pBody->SetLinearVelocity(velocity);
    // The direction has to be set before the switch, because the ragdoll is mirrored while it is
    // built.
    m_Bo.m_bFacingRight = right;
    m_Bo.SwitchState(CKestrune_Bo::State_Hang);
    ASSERT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Hang);

    // The ragdoll: one body per circle, mirrored when facing left, leaving
    // 100 pixels per second behind the ball.
    const std::vector<b2Body*>& bodies = m_Bo.m_Ragdoll.m_lBodies;
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(m_Bo.m_Ragdoll.m_lRevolutes.size(), 4u);
    // Circle 2 is described at (0, 0), so positions relative to its body can be compared directly
    // with the description.
    const b2Vec2 root = bodies[2]->GetPosition();
    for (size_t i = 0; i < bodies.size(); ++i)
    {
      SCOPED_TRACE(i);
      const CRagdollCircle& circle = m_Bo.m_RagdollDesc.m_lCircles[i];
      ExpectFixture(bodies[i], 5.0f, 0.5f, 0.5f, -1.0f, 0x0400, 0xA304);
      EXPECT_EQ(bodies[i]->GetType(), b2_dynamicBody);
      EXPECT_FLOAT_EQ(bodies[i]->GetLinearDamping(), 2.0f);
      EXPECT_FLOAT_EQ(bodies[i]->GetAngularDamping(), 1.0f);
      const CVector2 offset = Px(bodies[i]->GetPosition() - root);
      EXPECT_NEAR(offset.x, (right ? 1.0f : -1.0f) * circle.m_fX, 0.01f);
      EXPECT_NEAR(offset.y, circle.m_fY, 0.01f);
      const CVector2 v = Px(bodies[i]->GetLinearVelocity());
      // The ball moves at 200 pixels per second to the right. Facing right the ragdoll lags at 200
      // - 100 = 100, facing left it gets 200 + 100 = 300; the vertical speed is the ball's own.
      EXPECT_NEAR(v.x, right ? 100.0f : 300.0f, 0.01f);
      EXPECT_NEAR(v.y, -100.0f, 0.01f);
      EXPECT_EQ(bodies[i]->GetAngularVelocity(), 0.0f);
      EXPECT_TRUE(m_Bo.IsHeroBody(bodies[i]));
    }

    // The anchor: kinematic at the ball's centre, touching nothing.
    b2Body* anchor = m_Bo.m_pAnchorBody;
    ExpectFixture(anchor, 30.0f, DefaultFixtureFriction(), DefaultFixtureRestitution(), 1.0f, 0x0001, 0x0000);
    EXPECT_EQ(anchor->GetType(), b2_kinematicBody);
    EXPECT_LT((anchor->GetPosition() - b2Vec2(5.0f, 3.0f)).Length(), 1e-6f);
    EXPECT_FLOAT_EQ(anchor->GetLinearDamping(), 0.2f);
    EXPECT_FALSE(m_Bo.IsHeroBody(anchor));

    // Five pieces evenly from the anchor to body 2, the last exactly on it.
    const CVector2 from = Px(anchor->GetPosition());
    const CVector2 to = Px(root);
    // All pieces share one angle, the direction from anchor to body 2 plus a quarter turn.
    const float angle = AngleOfVector(to.x - from.x, to.y - from.y) + 1.5707964f;
    // The links form a chain: the first hangs on the anchor, each later one on the piece before
    // it.
    b2Body* previous = anchor;
    for (int i = 0; i < CKestrune_Bo::kRopePieces; ++i)
    {
      SCOPED_TRACE(i);
      b2Body* piece = m_Bo.m_apRopePieces[i];
      ExpectFixture(piece, 4.0f, 1.0f, 0.5f, 0.5f, 0x0400, 0xA304);
      EXPECT_EQ(piece->GetType(), b2_dynamicBody);
      // Runs from 0.2 to 1.0, so no piece sits on the anchor itself and the fifth lands on body 2.
      const float t = static_cast<float>(i + 1) * 0.2f;
      EXPECT_NEAR(Px(piece->GetPosition()).x, from.x + (to.x - from.x) * t, 0.01f);
      EXPECT_NEAR(Px(piece->GetPosition()).y, from.y + (to.y - from.y) * t, 0.01f);
      EXPECT_NEAR(piece->GetAngle(), angle, 1e-5f);
      EXPECT_FLOAT_EQ(piece->GetLinearDamping(), 1.0f);
      EXPECT_FLOAT_EQ(piece->GetAngularDamping(), 1.0f);
      EXPECT_FALSE(piece->IsSleepingAllowed());
      EXPECT_TRUE(piece->IsAwake());
      EXPECT_LT((piece->GetLinearVelocity() - velocity).Length(), 1e-6f) << "the ball's own";
      EXPECT_TRUE(m_Bo.IsHeroBody(piece));

      b2Joint* link = m_Bo.m_apRopeLinks[i];
      ASSERT_NE(link, nullptr);
      ASSERT_EQ(link->GetType(), e_distanceJoint);
      EXPECT_EQ(link->GetBodyA(), previous);
      EXPECT_EQ(link->GetBodyB(), piece);
      // Five links at their limit span 0.9 m, less than the 1.02 m of the safety rope checked
      // below.
      EXPECT_FLOAT_EQ(static_cast<b2DistanceJoint*>(link)->GetMaxLength(), 0.18f);
      EXPECT_FALSE(link->GetCollideConnected());
      previous = piece;
    }
    EXPECT_LT((m_Bo.m_apRopePieces[4]->GetPosition() - root).Length(), 1e-6f) << "exactly on body 2";

    ASSERT_NE(m_Bo.m_pRopePin, nullptr);
    ASSERT_EQ(m_Bo.m_pRopePin->GetType(), e_revoluteJoint);
    auto* pin = static_cast<b2RevoluteJoint*>(m_Bo.m_pRopePin);
    EXPECT_EQ(pin->GetBodyA(), m_Bo.m_apRopePieces[4]);
    EXPECT_EQ(pin->GetBodyB(), bodies[2]);
    EXPECT_LT((pin->GetAnchorB() - root).Length(), 1e-6f);
    // The reference angle is the difference between the two bodies as built. With neither limit
    // nor motor the ragdoll can swing freely about the rope's end.
    EXPECT_NEAR(pin->GetReferenceAngle(), bodies[2]->GetAngle() - m_Bo.m_apRopePieces[4]->GetAngle(), 1e-6f);
    EXPECT_FALSE(pin->IsLimitEnabled());
    EXPECT_FALSE(pin->IsMotorEnabled());

    ASSERT_NE(m_Bo.m_pSafetyRope, nullptr);
    ASSERT_EQ(m_Bo.m_pSafetyRope->GetType(), e_distanceJoint);
    auto* safety = static_cast<b2DistanceJoint*>(m_Bo.m_pSafetyRope);
    EXPECT_EQ(safety->GetBodyA(), anchor);
    EXPECT_EQ(safety->GetBodyB(), bodies[0]);
    EXPECT_LT(safety->GetLocalAnchorA().Length(), 1e-6f);
    // The safety rope holds the head body, but at the spot where body 2 lies. Facing right the
    // head is at (6, -24) pixels from it, which makes the local anchor (-0.06, 0.24) m.
    EXPECT_LT((safety->GetLocalAnchorB() - (root - bodies[0]->GetPosition())).Length(), 1e-5f);
    EXPECT_FLOAT_EQ(safety->GetMaxLength(), 1.02f);
    // Ragdoll pins, rope links, the rope pin and the safety rope.
    EXPECT_EQ(m_Level.m_pWorld->GetJointCount(), 4 + 5 + 1 + 1);
    EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), m_iBaseBodies + 5 + 1 + 5);
  }

  // The anchor follows the ball: after one step it is where the ball was.
  m_pBall->m_pBody->SetTransform(b2Vec2(5.3f, 2.8f), 0.0f);
  m_Bo.StepAnchor();
  // The velocity is the gap divided by the step: 0.3 m in a sixtieth of a second is 18 m/s. The
  // anchor's damping does not shorten the way, because Box2D damps dynamic bodies only.
  EXPECT_NEAR(m_Bo.m_pAnchorBody->GetLinearVelocity().x, 0.3f * 60.0f, 1e-4f);
  EXPECT_NEAR(m_Bo.m_pAnchorBody->GetLinearVelocity().y, -0.2f * 60.0f, 1e-4f);
  Step();
  EXPECT_LT((m_Bo.m_pAnchorBody->GetPosition() - b2Vec2(5.3f, 2.8f)).Length(), 1e-4f);

  // Going inside takes every body and joint of the hero away.
  m_Bo.SwitchState(CKestrune_Bo::State_Inside);
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), m_iBaseBodies);
  EXPECT_EQ(m_Level.m_pWorld->GetJointCount(), 0);
  EXPECT_TRUE(m_Bo.m_Ragdoll.m_lBodies.empty());
  EXPECT_EQ(m_Bo.m_pAnchorBody, nullptr);
  EXPECT_EQ(m_Bo.m_pSafetyRope, nullptr);
}

TEST_F(BoBodiesTest, HangingFromALedgeTheRopeNeverStretchesPastItsLimit)
{
  // The ball rests on a ledge; Bo hangs over its edge and the ball is
  // shoved about now and then.
  AddBox(CFloatRect{300.0f, 330.0f, 520.0f, 400.0f});
  m_pBall->m_pBody->SetTransform(b2Vec2(5.0f, 3.0f), 0.0f);
  // Half a second for the ball to come to rest before the hero is hung on it.
  for (int i = 0; i < 30; ++i)
    Step();
  m_Bo.m_bFacingRight = false;
  m_Bo.SwitchState(CKestrune_Bo::State_Hang);
  ASSERT_EQ(m_Bo.m_Ragdoll.m_lBodies.size(), 5u);
  // Two maxima are kept, one straight after the physics step and one after the hero's Tick, to
  // tell the stretching from its correction.
  float worstAfterStep = 0.0f;
  float worstAfterTick = 0.0f;
  // One shove every 40 ticks, the four in turn, which makes 15 over the 600 ticks.
  const b2Vec2 shoves[] = {{14.0f, -9.0f}, {-16.0f, -4.0f}, {3.0f, -18.0f}, {-8.0f, 10.0f}};
  for (int tick = 0; tick < 600; ++tick)
  {
    if (tick % 40 == 0)
      m_pBall->m_pBody->SetLinearVelocity(shoves[(tick / 40) % 4]);
    Step();
    worstAfterStep = std::max(worstAfterStep, WorstStretch());
    ++GetGameState().m_iTickCounter;
    GetGameState().m_iGameClock += kOne;
    // Tick has to follow the step, since it is what shortens the links that the step has let grow.
    m_Bo.Tick();
    ASSERT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Hang);
    worstAfterTick = std::max(worstAfterTick, WorstStretch());
    // Body 2 stays on the rope's end.
    ASSERT_LT(Distance(m_Bo.m_apRopePieces[4]->GetPosition(), Pinned()->GetPosition()), 5.01f) << tick;
  }
  // Guards the test itself: if the shoves did not take a link past 1.2, the limit checked next
  // would prove nothing.
  EXPECT_GT(worstAfterStep, 1.2f) << "the shoves stretch the rope";
  EXPECT_LE(worstAfterTick, 1.2f + 1e-4f);
}

TEST_F(BoBodiesTest, StepHangPullsRopePiecesAndRagdollBodiesBack)
{
  m_Bo.SwitchState(CKestrune_Bo::State_Hang);
  b2Body* first = m_Bo.m_apRopePieces[0];
  b2Body* second = m_Bo.m_apRopePieces[1];
  b2Body* leg = m_Bo.m_Ragdoll.m_lBodies[3];
  b2Body* head = m_Bo.m_Ragdoll.m_lBodies[0];
  const b2Vec2 a = first->GetPosition();
  // A vector of length 1, so 0.3 times it moves the piece exactly 30 pixels away.
  const b2Vec2 direction(0.6f, 0.8f);
  // Every ragdoll pin holds its two bodies together again.
  auto onPins = [&] {
    for (b2RevoluteJoint* pin : m_Bo.m_Ragdoll.m_lRevolutes)
    {
      // The two anchors are the same pin seen from either body; they coincide only while the
      // bodies are in place.
      if ((pin->GetAnchorA() - pin->GetAnchorB()).Length() > 1e-4f)
        return false;
    }
    return true;
  };
  ASSERT_TRUE(onPins());

  // A piece 30 pixels from its predecessor comes back to 21.6 on the same
  // line, its angle kept; a leg 20 pixels off its pin and the head 15 off
  // the neck come back onto their pins.
  second->SetTransform(a + 0.3f * direction, 0.7f);
  leg->SetTransform(leg->GetPosition() + b2Vec2(0.2f, 0.0f), 0.0f);
  head->SetTransform(head->GetPosition() + b2Vec2(0.0f, -0.15f), 0.0f);
  // Confirms that the moves really broke the pins, so that the check after StepHang means
  // something.
  ASSERT_FALSE(onPins());
  m_Bo.StepHang();
  EXPECT_LT((first->GetPosition() - a).Length(), 1e-6f);
  // The limit is 1.2 times the link's maximum of 0.18 m, hence 0.216 m. The piece before stays put
  // and only the one farther from the anchor is moved.
  EXPECT_LT((second->GetPosition() - (a + 0.216f * direction)).Length(), 1e-5f);
  EXPECT_FLOAT_EQ(second->GetAngle(), 0.7f);
  EXPECT_TRUE(onPins());

  // In a cannon the rope is left alone; the ragdoll is still placed.
  CObject cannon;
  // Kind 37 is what makes the holder count as a cannon.
  cannon.m_iKind = 37;
  m_pBall->m_pHolder = &cannon;
  second->SetTransform(a + 0.3f * direction, 0.0f);
  leg->SetTransform(leg->GetPosition() + b2Vec2(0.2f, 0.0f), 0.0f);
  m_Bo.StepHang();
  EXPECT_NEAR(Distance(a, second->GetPosition()), 30.0f, 1e-3f);
  EXPECT_TRUE(onPins());
  // The holder is a local object, so the ball must let go of it before the test ends.
  m_pBall->m_pHolder = nullptr;
}

TEST_F(BoBodiesTest, ARagdollOutsideTheLimitsIsReportedOnceAndThePlacingEnds)
{
  // Circles 3 and 4 are pinned to each other only: no pass ever reaches
  // them from body 2.
  m_Bo.m_RagdollDesc = MakeRagdoll(5, {{2, 1}, {1, 0}, {3, 4}});
  LogTailClear();
  // The second round builds the same ragdoll again, to show that the report is not repeated with
  // each hang.
  for (int round = 0; round < 2; ++round)
  {
    m_Bo.SwitchState(CKestrune_Bo::State_Inside);
    m_Bo.SwitchState(CKestrune_Bo::State_Hang);
    ASSERT_EQ(m_Bo.m_Ragdoll.m_lBodies.size(), 5u) << "he hangs all the same";
  }
  EXPECT_EQ(CountOccurrences(LogTail(), "The hero's ragdoll joins circles 3 and 4 apart from circle 2"), 1)
      << LogTail();
  // Fetched after the last switch, because each switch replaces the bodies.
  b2Body* loose = m_Bo.m_Ragdoll.m_lBodies[4];
  b2Body* neck = m_Bo.m_Ragdoll.m_lBodies[1];
  loose->SetTransform(loose->GetPosition() + b2Vec2(0.3f, 0.0f), 0.0f);
  neck->SetTransform(neck->GetPosition() + b2Vec2(0.2f, 0.0f), 0.0f);
  const b2Vec2 looseAt = loose->GetPosition();
  // No world step runs in between, so any movement would come from StepHang. Each call has to
  // return even though circles 3 and 4 are not reached.
  for (int i = 0; i < 10; ++i)
    m_Bo.StepHang();
  EXPECT_EQ(loose->GetPosition(), looseAt) << "unreached: left where it is";
  // The pins are created in the order of the description, so the first one joins circles 2 and 1.
  b2RevoluteJoint* neckPin = m_Bo.m_Ragdoll.m_lRevolutes[0];
  EXPECT_LT((neckPin->GetAnchorA() - neckPin->GetAnchorB()).Length(), 1e-4f) << "the reached ones are placed";

  // Too few or too many circles: no ragdoll, reported once; the anchor
  // still follows the ball.
  for (int circles : {2, 17})
  {
    SCOPED_TRACE(circles);
    // A hero of its own for each count, as a report is made only once per hero.
    CKestrune_Bo bo;
    bo.m_spMainAnim = m_Bo.m_spMainAnim;
    bo.LookUpIndices();
    bo.m_RagdollDesc = MakeRagdoll(circles, {});
    LogTailClear();
    for (int round = 0; round < 2; ++round)
    {
      bo.SwitchState(CKestrune_Bo::State_Inside);
      bo.SwitchState(CKestrune_Bo::State_Hang);
      EXPECT_TRUE(bo.m_Ragdoll.m_lBodies.empty());
      EXPECT_NE(bo.m_pAnchorBody, nullptr);
      // Without a ragdoll there is nothing to hang on the rope, so no pieces are made, and
      // StepHang has to cope with their absence.
      EXPECT_EQ(bo.m_apRopePieces[0], nullptr);
      bo.StepHang();
    }
    EXPECT_EQ(CountOccurrences(LogTail(), "The hero's ragdoll has " + std::to_string(circles) + " circles"), 1)
        << LogTail();
    // Takes the anchor out of the level's world before this local hero goes out of scope.
    bo.DestroyBodies();
  }
}

TEST_F(BoBodiesTest, TheHeroPassesThroughWhatTheRulesLetHimThrough)
{
  struct
  {
    const char* m_pWhat;
    int32_t m_iKind;
    bool m_bAbove;     // the foot body touches from above, the line's side
    bool m_bFlipped;   // "flipped"
    bool m_bNoContact; // the link's contacts are switched off
    bool m_bKept;
    int m_iGate; // 1 open, 2 dual-sided
  } const cases[] = {
    {"thorns", 55, true, false, false, false, 0},
    {"tunnel", 56, true, false, false, false, 0},
    {"shortcut", 64, false, false, false, false, 0},
    {"closed gate, its side", 73, true, false, false, true, 0},
    {"closed gate, the other side", 73, false, false, false, false, 0},
    {"open gate, its side", 73, true, false, false, false, 1},
    {"dual-sided gate, the other side", 73, false, false, false, true, 2},
    {"flipped gate, its side", 73, false, true, false, true, 0},
    {"one-way, its side", 75, true, false, false, true, 0},
    {"one-way, the other side", 75, false, false, false, false, 0},
    {"flipped one-way, its side", 75, false, true, false, true, 0},
    {"flipped one-way, the other side", 75, true, true, false, false, 0},
    {"one-way switched off", 75, true, false, true, false, 0},
    {"one-way switched off, the other side", 75, false, false, true, false, 0},
    {"circle", 2, true, false, false, true, 0},
    {"circle, any flags", 2, false, true, true, true, 0},
  };
  // The ball is moved far away and made static, so it neither falls nor touches the wall, and its
  // own contacts cannot influence the outcome.
  m_pBall->m_pBody->SetTransform(b2Vec2(20.0f, 0.0f), 0.0f);
  m_pBall->m_pBody->SetType(b2_staticBody);
  // A foot body free of the ball, moving at 1 m/s toward the line.
  auto freeFoot = [&](float y, float toward) {
    m_Bo.m_iState = CKestrune_Bo::State_Walk;
    m_Bo.BuildWalkBodies(*m_pBall);
    m_Level.m_pWorld->DestroyJoint(m_Bo.m_pBallJoint);
    // Cleared together with the joint, otherwise DestroyBodies would go on to use a joint that is
    // already gone.
    m_Bo.m_pBallJoint = nullptr;
    b2Body* foot = m_Bo.m_pFootBody;
    // Without gravity the foot moves only by the speed given here, which the distance check
    // further down relies on.
    foot->SetGravityScale(0.0f);
    foot->SetTransform(b2Vec2(5.0f, y), 0.0f);
    foot->SetLinearVelocity(b2Vec2(0.0f, toward));
    return foot;
  };
  auto touching = [](b2Body* of, b2Body* other) -> b2Contact* {
    for (b2ContactEdge* edge = of->GetContactList(); edge; edge = edge->next)
    {
      // Box2D lists a contact as soon as the bounding boxes overlap, so IsTouching is needed to
      // find a real touch.
      if (edge->other == other && edge->contact->IsTouching())
        return edge->contact;
    }
    return nullptr;
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    // The wall runs along x through (500, 300); the foot (r 18) overlaps it
    // by 4 pixels from one side. The gate and the one-way are links between
    // nodes at its ends (side one above), the other kinds a line.
    CObject_Circle nodes[2];
    for (int i = 0; i < 2; ++i)
    {
      nodes[i].m_iX = 300 + 400 * i;
      nodes[i].m_iY = 300;
      nodes[i].m_iRadius = 4;
    }
    std::unique_ptr<CObject> wall;
    if (c.m_iKind == 73 || c.m_iKind == 75)
    {
      std::unique_ptr<CObject_Link> link;
      if (c.m_iKind == 73)
      {
        auto gate = std::make_unique<CObject_Link_Gate>();
        gate->m_iOpened = c.m_iGate == 1 ? 1 : 0;
        gate->m_bDualSided = c.m_iGate == 2;
        link = std::move(gate);
      }
      else
        link = std::make_unique<CObject_Link_Oneway>();
      link->m_pNodeL = &nodes[0];
      link->m_pNodeR = &nodes[1];
      // The outline is built from the two nodes, so they have to be assigned first.
      link->BuildOutline();
      wall = std::move(link);
    }
    else
      wall = std::make_unique<CObject_LineBase>();
    CObject& line = *wall;
    line.m_iKind = c.m_iKind;
    line.m_iX = 500;
    line.m_iY = 300;
    line.m_iFlipped = c.m_bFlipped ? 1 : 0;
    line.m_uRuntimeFlags = c.m_bNoContact ? kObjectFlagNoContact : 0;
    b2Body* body = AddBox(CFloatRect{300.0f, 296.0f, 700.0f, 304.0f});
    const float toward = c.m_bAbove ? 1.0f : -1.0f;
    // From above the foot reaches down to 282 + 18 = 300, which is 4 pixels past the wall's upper
    // edge at 296; from below it reaches up to 318 - 18 = 300, again 4 pixels past the edge at
    // 304.
    b2Body* foot = freeFoot(c.m_bAbove ? 2.82f : 3.18f, toward);
    // Box2D creates and updates contacts during a step, so there is none to hand to OnContact
    // before this.
    Step();
    b2Contact* contact = touching(foot, body);
    ASSERT_NE(contact, nullptr);
    m_Bo.OnContact(body, &line, contact);
    EXPECT_EQ(contact->IsEnabled(), c.m_bKept);
    // The flag must agree with the contact's state; a contact that is kept must not carry it.
    EXPECT_EQ(m_Level.m_ContactFlags.Has(contact, kDisabledForTouch), !c.m_bKept);
    // The level keeps the contact off while it touches: the foot goes on
    // through at its own speed (damped by 1 per second).
    const float y = foot->GetPosition().y;
    // The step that made the contact may already have braked the foot, so its speed is set again
    // before the way is measured.
    foot->SetLinearVelocity(b2Vec2(0.0f, toward));
    for (int i = 0; i < 3; ++i)
      Step();
    // Each step multiplies the speed by 1 / (1 + 1/60), so three steps from 1 m/s cover (0.9836 +
    // 0.9675 + 0.9516) / 60 = 0.0484 m, the 4.84 pixels expected below.
    const float moved = (foot->GetPosition().y - y) * toward * 100.0f;
    if (c.m_bKept)
    {
      EXPECT_LT(moved, 1.0f) << "held off the line";
    }
    else
    {
      EXPECT_FALSE(contact->IsEnabled());
      EXPECT_NEAR(moved, 4.84f, 0.1f) << "straight on through";
    }
    m_Bo.DestroyBodies();
    m_Level.m_pWorld->DestroyBody(body);
  }

  // No object: nothing. What the main ball passes through for this touch,
  // the hero does.
  b2Body* body = AddBox(CFloatRect{300.0f, 296.0f, 700.0f, 304.0f});
  b2Body* foot = freeFoot(2.82f, 0.0f);
  // Box2D makes no contact between two static bodies, so the ball has to be dynamic again to touch
  // the box.
  m_pBall->m_pBody->SetType(b2_dynamicBody);
  m_pBall->m_pBody->SetTransform(b2Vec2(5.6f, 2.82f), 0.0f);
  Step();
  b2Contact* heroContact = touching(foot, body);
  b2Contact* ballContact = touching(m_pBall->m_pBody, body);
  ASSERT_TRUE(heroContact && ballContact);
  CObject circle;
  // A circle is solid to the hero, so only the mark on the ball's contact can open the way here.
  circle.m_iKind = 2;
  m_Bo.OnContact(body, nullptr, heroContact);
  EXPECT_TRUE(heroContact->IsEnabled());
  m_Bo.OnContact(body, &circle, heroContact);
  EXPECT_TRUE(heroContact->IsEnabled()) << "the ball's contact is not marked";
  // The mark is put on the ball's contact with the same box; the hero has to find it there and
  // copy it to his own contact.
  m_Level.m_ContactFlags.Set(ballContact, kDisabledForTouch);
  m_Bo.OnContact(body, &circle, heroContact);
  EXPECT_FALSE(heroContact->IsEnabled());
  EXPECT_TRUE(m_Level.m_ContactFlags.Has(heroContact, kDisabledForTouch));
}

TEST_F(BoBodiesTest, HangingSoundsFollowTheRagdollsSpeedAndImpacts)
{
  m_Bo.SwitchState(CKestrune_Bo::State_Hang);
  const std::vector<b2Body*>& bodies = m_Bo.m_Ragdoll.m_lBodies;
  // Gives all ragdoll bodies the same downward speed, converted from pixels to metres per second.
  auto hold = [&](float pixelsPerSecond) {
    for (b2Body* body : bodies)
      body->SetLinearVelocity(b2Vec2(0.0f, pixelsPerSecond * 0.01f));
  };
  // Advances only the tick counter and the sound update. No physics step runs, so the speeds stay
  // as set, and the list returned holds this tick's sounds alone.
  auto tick = [&] {
    ++GetGameState().m_iTickCounter;
    ClearPosted();
    m_Bo.UpdateHangSounds();
    return Posted(kBoObject);
  };
  // Falling at 1500: the fast-fall sound once, 19 ticks after the tick the
  // speed first went past 1200 (tick 1), not again while it stays fast.
  m_Bo.m_iImpactHoldOff = GetGameState().m_iTickCounter + 100000;
  std::vector<int> played;
  hold(1500.0f);
  for (int i = 1; i <= 100; ++i)
  {
    if (!tick().empty())
      played.push_back(i);
  }
  // Tick 1 is the first above 1200, and 19 ticks later is tick 20; the other 99 ticks stay silent.
  EXPECT_EQ(played, std::vector<int>{20});
  EXPECT_FLOAT_EQ(Parameter(kSpeedParameter, kBoObject), 1500.0f);
  // Slower than 1200 but not below 300 keeps it armed; below 300 and fast
  // again it plays once more.
  hold(500.0f);
  tick();
  hold(1500.0f);
  EXPECT_TRUE(tick().empty()) << "still within its 12000 ticks";
  hold(200.0f);
  // This one tick below 300 is what arms the sound again, so the count to tick 20 starts afresh.
  tick();
  hold(1500.0f);
  played.clear();
  for (int i = 1; i <= 30; ++i)
  {
    if (!tick().empty())
      played.push_back(i);
  }
  EXPECT_EQ(played, std::vector<int>{20});

  // An impact: a touching body faster than 220 pixels per second, then
  // nothing for 300 ticks.
  hold(0.0f);
  const b2Vec2 legAt = bodies[3]->GetPosition();
  // The box starts 2 pixels above the leg's centre, so the leg overlaps it at once and one step is
  // enough for a touch.
  AddBox(CFloatRect{Px(legAt).x - 20.0f, Px(legAt).y - 2.0f, Px(legAt).x + 20.0f, Px(legAt).y + 20.0f});
  Step();
  // The step has pushed the bodies apart and accelerated them, so all are stopped before the leg
  // alone gets its 300 pixels per second.
  for (b2Body* body : bodies)
    body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  bodies[3]->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
  // The hold-off ends at the present tick, and the next tick is already past it.
  m_Bo.m_iImpactHoldOff = GetGameState().m_iTickCounter;
  EXPECT_EQ(tick(), Events{kImpactEvent});
  // The parameter is the speed times 12: 300 pixels per second give 3600.
  EXPECT_NEAR(Parameter(kImpactParameter, kBoObject), 300.0f * 12.0f, 0.05f);
  EXPECT_EQ(m_Bo.m_iImpactHoldOff, GetGameState().m_iTickCounter + 300);
  EXPECT_TRUE(tick().empty());
  bodies[3]->SetLinearVelocity(b2Vec2(2.2f, 0.0f));
  // With the hold-off out of the way, only the speed can be the reason for silence.
  m_Bo.m_iImpactHoldOff = 0;
  EXPECT_TRUE(tick().empty()) << "220 pixels per second is not above it";

  // With the sound off nothing is posted or set.
  m_Sound.m_bSoundOff = 1;
  bodies[3]->SetLinearVelocity(b2Vec2(5.0f, 0.0f));
  EXPECT_TRUE(tick().empty());
  // Still the value from the impact above; 500 pixels per second would have made it 6000.
  EXPECT_NEAR(Parameter(kImpactParameter, kBoObject), 3600.0f, 0.05f);
  m_Sound.m_bSoundOff = 0;
}

TEST_F(BoBodiesTest, DestroyingForgetsAGrabRopeOfAnotherWorld)
{
  // A second world beside the level's. It owns its two bodies and the joint, and releases them
  // itself at the end of the test.
  b2World other(b2Vec2(0.0f, 0.0f));
  b2BodyDef def;
  b2Body* a = other.CreateBody(&def);
  b2Body* b = other.CreateBody(&def);
  b2DistanceJointDef joint;
  joint.Initialize(a, b, a->GetPosition(), b->GetPosition() + b2Vec2(1.0f, 0.0f));
  // A joint may only be destroyed through the world that made it, so the hero is handed a foreign
  // one that he has to drop without destroying.
  m_Bo.m_pGrabRope = other.CreateJoint(&joint);
  m_Bo.DestroyBodies();
  EXPECT_EQ(m_Bo.m_pGrabRope, nullptr);
  EXPECT_EQ(other.GetJointCount(), 1) << "not this world's to destroy";
}
} // namespace
