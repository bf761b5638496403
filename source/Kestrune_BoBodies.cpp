// The hero's Box2D bodies: the foot body tied to the ball while he walks or
// swims, the ragdoll on its five-piece rope below the kinematic anchor while
// he hangs, the care of rope and ragdoll each tick with the hanging sounds,
// and the rule by which his bodies pass through some objects.
#include <algorithm>
#include <cmath>

#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Extras/2DTools/Box2DWater.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/Utils.h"

namespace
{
constexpr float kHalfPi = 1.5707964f;

// The foot body, the rope pieces and the ragdoll collide as the hero; the
// anchor touches nothing.
constexpr uint16_t kHeroCategoryBits = 0x0400;
// Bit 0x0400, the hero's own category, is not in this mask, so his bodies do not collide with each
// other unless a shared positive group index overrules the masks.
constexpr uint16_t kHeroMaskBits = 0xA304;
constexpr uint16_t kAnchorCategoryBits = 0x0001;
constexpr uint16_t kAnchorMaskBits = 0x0000;

// The foot body sits 40 pixels from the ball's centre, 1.85 rad from
// straight up on Bo's side.
constexpr float kFootDistance = 40.0f;
constexpr float kFootSideAngle = 1.85f;
constexpr float kFootRadius = 18.0f;
constexpr float kFootWalkDensity = 4.0f;
// With the same radius as the walking foot and density 1 in place of 4, the swimming foot has a
// quarter of its mass.
constexpr float kFootSwimDensity = 1.0f;
// Keep this in step with kFootDistance through kPixelsPerMetre: the joint is rigid and pulls a
// foot placed at another distance to this length.
constexpr float kBallJointLength = 0.39999998f; // metres

constexpr float kAnchorRadius = 30.0f;
constexpr float kAnchorLinearDamping = 0.2f;
// The anchor reaches the ball within one tick.
constexpr float kAnchorFollowRate = 60.0f;

constexpr float kRopePieceRadius = 4.0f;
constexpr float kRopeLinkLength = 18.0f;    // pixels
// Twelve pixels more than the five links together, 5 x 18 = 90, so the chain takes the load before
// this rope goes taut.
constexpr float kSafetyRopeLength = 102.0f; // pixels
// A rope piece farther than this times its link's length is pulled back.
constexpr float kRopeStretch = 1.2f;
// The ragdoll leaves the ball a little behind it.
constexpr float kHangStartPush = 100.0f;

// Three is the least that gives index 2, the body pinned to the rope, something to refer to.
constexpr int32_t kRagdollMinBodies = 3;
constexpr int32_t kRagdollPinBody = 2;
constexpr int32_t kRagdollSafetyBody = 0;

// Values of m_iKind that StepHang and OnContact compare with; they must agree with the kinds the
// objects carry.
constexpr int32_t kKindSpecialCannon = 37;
constexpr int32_t kKindSpecialThorns = 55;
constexpr int32_t kKindSpecialTunnel = 56;
constexpr int32_t kKindSpecialShortcut = 64;
constexpr int32_t kKindLinkGate = 73;
constexpr int32_t kKindLinkOneway = 75;

// Hanging sounds.
constexpr uint32_t kHangSpeedParameter = 0x8529a0a6;
constexpr uint32_t kHangImpactParameter = 0x8690cae8;
constexpr uint32_t kHangFastFallEvent = 0x23334bdc;
constexpr uint32_t kHangImpactEvent = 0x8654fc37;
constexpr float kFastFallSpeed = 1200.0f;
constexpr float kFastFallEndSpeed = 300.0f;
constexpr int32_t kFastFallDelayTicks = 18;
constexpr int32_t kFastFallRepeatTicks = 12000;
constexpr float kImpactSpeedSq = 48400.0f; // 220 pixels per second
constexpr int32_t kImpactHoldOffTicks = 300;
constexpr float kImpactParameterScale = 12.0f;
const char* const kSoundSource = "Vantro/Sound_Wwise";
constexpr int kSoundParameterLine = 896;

CLevel* CurrentLevel() { return g_GameServices.m_pCurrentLevel; }
b2World* World()
{
  CLevel* level = CurrentLevel();
  return level ? level->m_pWorld.get() : nullptr;
}

CVector2 Pixels(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

// Category and mask on every fixture; the group index each one has stays.
void SetFilter(b2Body* body, uint16_t category, uint16_t mask)
{
  // A null body gives an empty loop, so a body that could not be created may be passed in and
  // tested afterwards by the caller.
  for (b2Fixture* fixture = body ? body->GetFixtureList() : nullptr; fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
}

// Awake for good, turning only when pushed.
void KeepAwake(b2Body* body, const CVector2& velocity)
{
  SetBodyVelocity(body, velocity, 0.0f);
  body->SetSleepingAllowed(false);
  body->SetAwake(true);
}

// Reads m_pBody without a test; the build methods check it before they call this.
CVector2 BallVelocity(const CObject_Ball& ball) { return Pixels(ball.m_pBody->GetLinearVelocity()); }

// The place 40 pixels from the ball's centre at the angle.
CVector2 FootPlace(const CObject_Ball& ball, float angle)
{
  const CVector2 centre = Pixels(ball.m_pBody->GetPosition());
  // Angle 0 is straight up, because y grows downwards. With the centre at (100, 100) and the angle
  // -1.85, the sine is about -0.961 and the cosine about -0.276, which gives about (61.5, 111): to
  // the left and a little below the centre.
  return CVector2{centre.x + kFootDistance * std::sin(angle), centre.y - kFootDistance * std::cos(angle)};
}

b2Body* CreateFootBody(b2World* world, const CVector2& place, float density)
{
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  params.m_fDensity = density;
  params.m_fLinearDamping = 1.0f;
  params.m_fAngularDamping = 1.0f;
  b2Body* foot = CreateCircleBody(world, place, kFootRadius, params);
  SetFilter(foot, kHeroCategoryBits, kHeroMaskBits);
  return foot;
}

// Rigid, from the ball's centre to the foot body's.
b2Joint* CreateBallJoint(b2World* world, b2Body* ball, b2Body* foot)
{
  if (!world || !ball || !foot)
    return nullptr;
  b2DistanceJointDef def;
  def.bodyA = ball;
  def.bodyB = foot;
  def.localAnchorA.SetZero();
  def.localAnchorB.SetZero();
  def.length = kBallJointLength;
  // Equal limits leave no slack: the foot keeps one distance but can still swing round the ball,
  // since both anchors are the bodies' origins.
  def.minLength = kBallJointLength;
  def.maxLength = kBallJointLength;
  def.stiffness = 0.0f;
  def.damping = 0.0f;
  // Ball and foot do not collide while joined; a contact between them would work against the fixed
  // length.
  def.collideConnected = false;
  return world->CreateJoint(&def);
}

// A missing sound object counts as off, so callers need only this one test before they use the
// engine.
bool SoundOff() { return !g_GameServices.m_pSound || g_GameServices.m_pSound->m_bSoundOff; }

void SetHeroParameter(uint32_t parameter, float value)
{
  // Sets the value for the hero's game object alone and without a transition time. A failure is
  // reported and the caller carries on.
  if (AK::SoundEngine::SetRTPCValue(parameter, value, kBoSoundObjectBo, 0, AkCurveInterpolation_Linear) !=
      AK_Success)
    ReportAssert(kSoundSource, kSoundParameterLine);
}

// The gate's open state and its dual side; the side of a point as the
// collision link tells it (true on side one); an object of neither class
// keeps every point on its true side.
bool IsGateOpen(const CObject& object)
{
  // An object of another class counts as closed here and as single-sided below, so OnContact goes
  // on to the side test for it.
  const auto* gate = dynamic_cast<const CObject_Link_Gate*>(&object);
  return gate && gate->IsOpen();
}
bool IsDualSided(const CObject& object)
{
  const auto* gate = dynamic_cast<const CObject_Link_Gate*>(&object);
  return gate && gate->m_bDualSided;
}
bool GetLinkSide(const CObject& object, const CVector2& point)
{
  const auto* link = dynamic_cast<const CObject_Link*>(&object);
  return !link || link->GetSide(point);
}

// The side rule of a link: its side of the touching point, turned round for
// a flipped link, keeps the contact.
bool KeepsBySide(const CObject& link, b2Contact* contact, const b2Body* otherBody)
{
  b2WorldManifold manifold;
  contact->GetWorldManifold(&manifold);
  // Without a contact point the world manifold's points are not filled in, so the other body's
  // position is used for the side test.
  const b2Vec2 point = contact->GetManifold()->pointCount > 0 ? manifold.points[0] : otherBody->GetPosition();
  const bool side = GetLinkSide(link, Pixels(point));
  return link.m_iFlipped ? !side : side;
}
} // namespace

// Expects m_iState to hold the state he is leaving, since the switch from swimming is recognised
// by it. The new place must be worked out before DestroyBodies, which clears m_pFootBody.
void CKestrune_Bo::BuildWalkBodies(CObject_Ball& ball)
{
  b2World* world = World();
  if (!world || !ball.m_pBody)
  {
    VASSERT(false && "the hero walks on a ball in the current world");
    return;
  }
  // Puts him behind the direction he faces: with m_fFacingAngle 0 the angle is -1.85, left of the
  // ball, when he faces right, and +1.85 when he faces left.
  const float angle = m_bFacingRight ? m_fFacingAngle - kFootSideAngle : m_fFacingAngle + kFootSideAngle;
  CVector2 place = FootPlace(ball, angle);
  // From swimming he climbs out where his foot already is.
  if (m_pFootBody && m_iState == State_Swim)
    place = Pixels(m_pFootBody->GetPosition());
  DestroyBodies();
  m_pFootBody = CreateFootBody(world, place, kFootWalkDensity);
  if (!m_pFootBody)
    return;
  m_pBallJoint = CreateBallJoint(world, ball.m_pBody, m_pFootBody);
  // Starting at the ball's velocity spares the rigid joint from dragging a resting foot up to
  // speed.
  KeepAwake(m_pFootBody, BallVelocity(ball));
}

// Like the walking version, it reads the old foot and the state he is leaving before DestroyBodies
// removes the foot.
void CKestrune_Bo::BuildSwimBodies(CObject_Ball& ball)
{
  b2World* world = World();
  if (!world || !ball.m_pBody)
  {
    VASSERT(false && "the hero swims beside a ball in the current world");
    return;
  }
  // Re-entered while swimming he keeps level, whatever the ground did.
  const float facing = m_iState == State_Swim ? 0.0f : m_fFacingAngle;
  const float angle = m_bFacingRight ? facing - kFootSideAngle : facing + kFootSideAngle;
  CVector2 place = FootPlace(ball, angle);
  CVector2 velocity = BallVelocity(ball);
  if (m_pFootBody)
  {
    if (m_iState == State_Walk)
      place = Pixels(m_pFootBody->GetPosition());
    // The velocity is taken over from any existing foot, but its place only when he comes from
    // walking. Re-entered while swimming, he is set beside the ball again at the level angle.
    velocity = Pixels(m_pFootBody->GetLinearVelocity());
  }
  DestroyBodies();
  m_pFootBody = CreateFootBody(world, place, kFootSwimDensity);
  if (!m_pFootBody)
    return;
  KeepAwake(m_pFootBody, velocity);
  // The ball's count is capped at the size of m_apWater, so a larger count cannot read past the
  // array.
  const int32_t areas = std::min(ball.m_iWaterCount, CObject_Ball::kMaxWaterAreas);
  for (int32_t i = 0; i < areas; ++i)
  {
    CObject* water = ball.m_apWater[i];
    // The new foot gets the forces of the water areas the ball is in as soon as it is built.
    if (water && water->m_pBody)
      ApplyWaterForces(m_pFootBody, water->m_pBody);
  }
  m_pBallJoint = CreateBallJoint(world, ball.m_pBody, m_pFootBody);
}

// Builds a chain: the anchor at the ball's centre, five rope pieces, then the ragdoll pinned by
// body 2 to the last piece, with a safety rope from the anchor to body 0. The ragdoll is made
// before the rope, because the rope is aimed at body 2.
void CKestrune_Bo::BuildHangBodies(CObject_Ball& ball)
{
  b2World* world = World();
  if (!world || !ball.m_pBody)
  {
    VASSERT(false && "the hero hangs from a ball in the current world");
    return;
  }
  const CVector2 position = Pixels(ball.m_pBody->GetPosition());
  const CVector2 velocity = BallVelocity(ball);
  // The push points away from the side he faces: with the ball at (300, 0) and Bo facing right,
  // the ragdoll starts at (200, 0) pixels per second.
  const CVector2 start{velocity.x + (m_bFacingRight ? -kHangStartPush : kHangStartPush), velocity.y};
  // Where he is drawn now, before his bodies go.
  CVector2 place;
  GetPoseBonePosition(place);
  DestroyBodies();

  CBox2DParams anchorParams;
  // A kinematic body moves only by the velocity StepAnchor gives it, so the weight on the rope
  // cannot pull it off the ball.
  anchorParams.m_iBodyType = b2_kinematicBody;
  anchorParams.m_fFriction = DefaultFixtureFriction();
  anchorParams.m_fRestitution = DefaultFixtureRestitution();
  anchorParams.m_fDensity = 1.0f;
  anchorParams.m_fLinearDamping = kAnchorLinearDamping;
  const bool ragdoll = CanHangRagdoll();
  if (ragdoll)
  {
    CBox2DParams params;
    params.m_iBodyType = b2_dynamicBody;
    params.m_fFriction = 0.5f;
    params.m_fRestitution = 0.5f;
    params.m_fDensity = 2.0f;
    params.m_fLinearDamping = 2.0f;
    params.m_fAngularDamping = 1.0f;
    m_RagdollDesc.CreateRagdoll(world, place, !m_bFacingRight, params, m_Ragdoll);
    m_Ragdoll.SetCollisionFilter(kHeroCategoryBits, kHeroMaskBits);
    // One common velocity for all bodies, so the joints between them start without strain.
    for (b2Body* body : m_Ragdoll.m_lBodies)
      SetBodyVelocity(body, start, 0.0f);
  }
  // Without a ragdoll to hang he is drawn from his animation below the
  // anchor alone.
  m_pAnchorBody = CreateCircleBody(world, position, kAnchorRadius, anchorParams);
  SetFilter(m_pAnchorBody, kAnchorCategoryBits, kAnchorMaskBits);
  b2Body* pinned = ragdoll ? m_Ragdoll.m_lBodies[kRagdollPinBody] : nullptr;
  b2Body* safety = ragdoll ? m_Ragdoll.m_lBodies[kRagdollSafetyBody] : nullptr;
  // When there is no ragdoll both pointers are null and the build ends with the anchor. StepHang
  // then returns at once, because DestroyBodies has emptied the body list.
  if (!m_pAnchorBody || !pinned || !safety)
    return;
  BuildRope(m_pAnchorBody, Pixels(pinned->GetPosition()), velocity);
  // Null if BuildRope stopped early: DestroyBodies cleared the slots, and only created pieces fill
  // them.
  b2Body* last = m_apRopePieces[kRopePieces - 1];
  if (last)
    m_pRopePin = CreateRevoluteJoint(world, last, pinned, Pixels(pinned->GetPosition()));
  // Held at body 0 where body 2 would be, should the pin ever give.
  const b2Vec2 offset = pinned->GetPosition() - safety->GetPosition();
  m_pSafetyRope = CreateLooseRopeJoint(world, m_pAnchorBody, safety, position,
                                       Pixels(safety->GetWorldPoint(offset)), kSafetyRopeLength);
}

void CKestrune_Bo::BuildRope(b2Body* start, const CVector2& target, const CVector2& velocity)
{
  b2World* world = start ? start->GetWorld() : nullptr;
  if (!world)
    return;
  const CVector2 from = Pixels(start->GetPosition());
  // The factor 0.2 is one over kRopePieces and has to change with it. From (0, 0) to (0, 75) the
  // step is (0, 15) and the pieces lie at 15, 30, 45, 60 and 75.
  const CVector2 step{(target.x - from.x) * 0.2f, (target.y - from.y) * 0.2f};
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  params.m_fFriction = 1.0f;
  params.m_fRestitution = 0.5f;
  params.m_fDensity = 0.5f;
  params.m_fLinearDamping = 1.0f;
  params.m_fAngularDamping = 1.0f;
  params.m_fAngle = AngleOfVector(step.x, step.y) + kHalfPi;
  b2Body* previous = start;
  for (int i = 0; i < kRopePieces; ++i)
  {
    const float n = static_cast<float>(i + 1);
    // The last piece lies exactly on the target.
    const CVector2 place = i == kRopePieces - 1 ? target : CVector2{from.x + n * step.x, from.y + n * step.y};
    b2Body* piece = CreateCircleBody(world, place, kRopePieceRadius, params);
    m_apRopePieces[i] = piece;
    // The next link would need this piece as its upper end, so the chain stops here; the pieces
    // and links made before it stay.
    if (!piece)
      return;
    SetFilter(piece, kHeroCategoryBits, kHeroMaskBits);
    KeepAwake(piece, velocity);
    // Links the centres of neighbouring pieces; the first link hangs from the start body.
    m_apRopeLinks[i] =
        CreateLooseRopeJoint(world, previous, piece, Pixels(previous->GetPosition()), place, kRopeLinkLength);
    previous = piece;
  }
}

void CKestrune_Bo::StepAnchor()
{
  CObject_Ball* ball = GetMainBall();
  if (!m_pAnchorBody || m_pAnchorBody->GetType() == b2_staticBody || !ball || !ball->m_pBody)
    return;
  const b2Vec2 gap = ball->m_pBody->GetPosition() - m_pAnchorBody->GetPosition();
  // A gap of 0.1 metres gives 6 metres per second, which covers 0.1 metres in a step of 1/60
  // second. Setting the velocity again on each call also stops the anchor once the gap is closed.
  m_pAnchorBody->SetLinearVelocity(kAnchorFollowRate * gap);
  m_pAnchorBody->SetAngularVelocity(0.0f);
}

// Corrects what the solver lets drift apart, from the top down: the rope links, then the pin, then
// the ragdoll's own joints. Each stage starts from bodies the stage before has already put in
// place.
void CKestrune_Bo::StepHang()
{
  if (m_Ragdoll.m_lBodies.empty())
    return;
  UpdateHangSounds();
  CObject_Ball* ball = GetMainBall();
  const bool cannon = ball && ball->m_pHolder && ball->m_pHolder->m_iKind == kKindSpecialCannon;
  // While a cannon holds the ball, the rope and its pin are left to the solver; only the ragdoll
  // is kept together.
  if (!cannon)
  {
    // The links are stored from the anchor downwards, so each piece is measured against an upper
    // neighbour that has already been corrected.
    for (b2Joint* link : m_apRopeLinks)
    {
      if (!link || link->GetType() != e_distanceJoint)
        continue;
      b2Body* a = link->GetBodyA();
      b2Body* b = link->GetBodyB();
      const float limit = kRopeStretch * static_cast<b2DistanceJoint*>(link)->GetMaxLength();
      const b2Vec2 d = b->GetPosition() - a->GetPosition();
      const float length = d.Length();
      // A link of 18 pixels allows 18 x 1.2 = 21.6. A piece 30 pixels away is moved to 21.6 along
      // the same line, a factor of 0.72. Being above the limit also means the length is not zero,
      // so the division is valid.
      if (length > limit)
        b->SetTransform(a->GetPosition() + (limit / length) * d, b->GetAngle());
    }
    // Moves the pinned ragdoll body to the rope's end, not the rope to him. This must come before
    // PlaceRagdollOnJoints, which takes body 2 as its fixed starting point.
    if (m_pRopePin && m_pRopePin->GetType() == e_revoluteJoint)
      SnapRevoluteJoint(static_cast<b2RevoluteJoint*>(m_pRopePin), SnapBody_B);
  }
  PlaceRagdollOnJoints();
}

// Spreads outward from body 2 in repeated passes, since the joints may be listed in any order.
// With joints (0, 1) and (1, 2), the first pass skips (0, 1), as neither end is placed, and places
// body 1 through (1, 2); the second pass places body 0.
void CKestrune_Bo::PlaceRagdollOnJoints()
{
  const std::vector<CRagdollRevolve>& revolves = m_RagdollDesc.m_lRevolves;
  const size_t bodies = m_Ragdoll.m_lBodies.size();
  // Entry i of both lists is taken as the same constraint, so only the length they share is used.
  const size_t joints = std::min(revolves.size(), m_Ragdoll.m_lRevolutes.size());
  // Body 2 must exist to start from, and the placed array below has only kMaxRagdollBodies
  // entries.
  if (bodies <= static_cast<size_t>(kRagdollPinBody) || bodies > static_cast<size_t>(kMaxRagdollBodies))
    return;
  bool placed[kMaxRagdollBodies] = {};
  placed[kRagdollPinBody] = true;
  auto valid = [bodies](int32_t index) { return index >= 0 && static_cast<size_t>(index) < bodies; };
  // A pass that places nothing ends the placing: what is left reaches no
  // placed body, and further passes would not change that.
  for (;;)
  {
    bool unreached = false;
    bool progress = false;
    for (size_t i = 0; i < joints; ++i)
    {
      b2RevoluteJoint* joint = m_Ragdoll.m_lRevolutes[i];
      const int32_t a = revolves[i].m_iA;
      const int32_t b = revolves[i].m_iB;
      if (!joint || !valid(a) || !valid(b))
        continue;
      // Equal marks mean there is nothing to do now: either both ends are in place, which also
      // covers a joint closing a loop, or neither is, and the joint has to wait for a later pass.
      if (placed[a] == placed[b])
      {
        unreached = unreached || !placed[a];
        continue;
      }
      // Moves only the end that is not placed yet, so bodies already in position stay there.
      SnapRevoluteJoint(joint, placed[a] ? SnapBody_B : SnapBody_A);
      placed[a] = placed[b] = true;
      progress = true;
    }
    if (!unreached || !progress)
      return;
  }
}

bool CKestrune_Bo::CanHangRagdoll()
{
  const size_t circles = m_RagdollDesc.m_lCircles.size();
  // The upper bound also protects the reached array below, which is indexed by circle.
  if (circles < static_cast<size_t>(kRagdollMinBodies) || circles > static_cast<size_t>(kMaxRagdollBodies))
  {
    if (!m_bRagdollReported)
      CKestrune::ShowError("The hero's ragdoll has %i circles; he hangs from his rope only with %i to %i",
                           static_cast<int>(circles), kRagdollMinBodies, kMaxRagdollBodies);
    m_bRagdollReported = true;
    return false;
  }
  // Once something has been reported, the search below could only report again; constraints apart
  // from body 2 do not stop him from hanging.
  if (m_bRagdollReported)
    return true;
  // Which circles the revolve constraints reach from body 2.
  bool reached[kMaxRagdollBodies] = {};
  reached[kRagdollPinBody] = true;
  auto valid = [circles](int32_t index) { return index >= 0 && static_cast<size_t>(index) < circles; };
  // Runs until a pass adds no circle. Each further pass needs at least one newly reached circle,
  // so the loop ends whatever the order of the constraints or the loops among them.
  for (bool grew = true; grew;)
  {
    grew = false;
    for (const CRagdollRevolve& revolve : m_RagdollDesc.m_lRevolves)
    {
      if (valid(revolve.m_iA) && valid(revolve.m_iB) && reached[revolve.m_iA] != reached[revolve.m_iB])
      {
        reached[revolve.m_iA] = reached[revolve.m_iB] = true;
        grew = true;
      }
    }
  }
  for (size_t i = 0; i < m_RagdollDesc.m_lRevolves.size(); ++i)
  {
    const CRagdollRevolve& revolve = m_RagdollDesc.m_lRevolves[i];
    // Testing one end is enough: after the loop above, both ends of a valid constraint have the
    // same mark.
    if (valid(revolve.m_iA) && valid(revolve.m_iB) && !reached[revolve.m_iA])
    {
      CKestrune::ShowError("The hero's ragdoll joins circles %i and %i apart from circle %i: they are not "
                           "placed back onto their joints",
                           revolve.m_iA, revolve.m_iB, kRagdollPinBody);
      m_bRagdollReported = true;
      break;
    }
  }
  return true;
}

void CKestrune_Bo::UpdateHangSounds()
{
  // The timers below also run while the sound is off; only the calls to the sound engine are
  // skipped.
  const bool sound = !SoundOff();
  const int32_t tick = GetGameState().m_iTickCounter;
  b2Vec2 sum(0.0f, 0.0f);
  int32_t count = 0;
  for (const b2Body* body : m_Ragdoll.m_lBodies)
  {
    if (!body)
      continue;
    // Adds the velocities as vectors, so opposite movements cancel: two bodies at (300, 0) and
    // (-300, 0) count as speed 0. The result follows the fall of the whole ragdoll and not its
    // flailing.
    sum += body->GetLinearVelocity();
    ++count;
  }
  // An empty list gives speed 0 and avoids a division by zero.
  const float speed = count ? sum.Length() * kPixelsPerMetre / static_cast<float>(count) : 0.0f;
  if (sound)
    SetHeroParameter(kHangSpeedParameter, speed);

  // Armed above 1200 and disarmed only below 300, so a speed that wavers between the two does not
  // restart the delay. Armed at tick 100, the sound is due after tick 118 and first plays at 119
  // if he is still above 1200; the next one waits 12000 ticks.
  if (speed > kFastFallSpeed)
  {
    if (!m_bFastFallArmed)
    {
      m_bFastFallArmed = true;
      m_iFastFallSoundTick = tick + kFastFallDelayTicks;
    }
    if (m_iFastFallSoundTick < tick)
    {
      if (sound)
        AK::SoundEngine::PostEvent(kHangFastFallEvent, kBoSoundObjectBo);
      m_iFastFallSoundTick = tick + kFastFallRepeatTicks;
    }
  }
  if (speed < kFastFallEndSpeed)
    m_bFastFallArmed = false;

  // After an impact at tick 500 the hold-off is 800, so the next impact can count from tick 801.
  if (m_iImpactHoldOff >= tick)
    return;
  // Starting at the threshold means the test after the loop passes only if a touching body was
  // faster than 220 pixels per second.
  float fastest = kImpactSpeedSq;
  for (b2Body* body : m_Ragdoll.m_lBodies)
  {
    if (!body)
      continue;
    bool touching = false;
    // Box2D's contact list also holds pairs whose bounding boxes merely overlap, so each contact
    // is asked whether it really touches.
    for (b2ContactEdge* edge = body->GetContactList(); edge && !touching; edge = edge->next)
      touching = edge->contact->IsTouching();
    // The squared speed is in metres, so the pixel scale is applied twice to compare it with the
    // squared threshold.
    if (touching)
      fastest = std::max(fastest, body->GetLinearVelocity().LengthSquared() * kPixelsPerMetre * kPixelsPerMetre);
  }
  if (fastest > kImpactSpeedSq)
  {
    m_iImpactHoldOff = tick + kImpactHoldOffTicks;
    if (sound)
    {
      // The root turns the squared speed back into pixels per second. As it is above 220 here, the
      // parameter is above 220 x 12 = 2640.
      SetHeroParameter(kHangImpactParameter, std::sqrt(fastest) * kImpactParameterScale);
      AK::SoundEngine::PostEvent(kHangImpactEvent, kBoSoundObjectBo);
    }
  }
}

// The anchor is not counted as one of his bodies here.
bool CKestrune_Bo::IsHeroBody(const b2Body* body) const
{
  // Needed because the foot and unused rope slots are null and would match a null body.
  if (!body)
    return false;
  if (body == m_pFootBody)
    return true;
  for (const b2Body* piece : m_apRopePieces)
    if (body == piece)
      return true;
  return std::find(m_Ragdoll.m_lBodies.begin(), m_Ragdoll.m_lBodies.end(), body) != m_Ragdoll.m_lBodies.end();
}

// Decides once, at the start of a contact, whether the hero collides with the object or passes
// through it. Kinds not named in the switch keep the contact.
void CKestrune_Bo::OnContact(b2Body* otherBody, CObject* otherObject, b2Contact* contact)
{
  if (!otherObject || !otherBody || !contact)
    return;
  bool keep = true;
  const CLevel* level = CurrentLevel();
  const CObject* mainBall = level ? level->m_pMainBall : nullptr;
  CBox2DBody other;
  other.m_pBody = otherBody;
  // What the main ball is set to pass through, the hero passes through as well, whatever the
  // object's kind.
  if (mainBall && mainBall->HasDisabledContactWith(other))
    keep = false;
  else
  {
    switch (otherObject->m_iKind)
    {
    case kKindSpecialThorns:
    case kKindSpecialTunnel:
    case kKindSpecialShortcut:
      keep = false;
      break;
    case kKindLinkGate:
      // An open gate lets him through from either side; a closed one blocks both sides if
      // dual-sided, otherwise only the side KeepsBySide answers for.
      if (IsGateOpen(*otherObject))
        keep = false;
      else if (!IsDualSided(*otherObject))
        keep = KeepsBySide(*otherObject, contact, otherBody);
      break;
    case kKindLinkOneway:
      // The flag is tested before the side, so a link that carries it stops him from neither side.
      if (otherObject->m_uRuntimeFlags & kObjectFlagNoContact)
        keep = false;
      else
        keep = KeepsBySide(*otherObject, contact, otherBody);
      break;
    default:
      break;
    }
  }
  if (keep)
    return;
  // Kept off by the level's pre-solve until the touch ends.
  contact->SetEnabled(false);
  if (CLevel* current = CurrentLevel(); current && contact->IsTouching())
    current->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
}
