// How Bo moves the ball: the ground step with its walk cycle, loop sound,
// effects and turn, the drive and brake of the ball at his feet, the
// steering while an action or a use approach plays, the push and the dive.
// Forces and impulses are Box2D newtons and newton-seconds on the main ball;
// "at the ball's position" is at its body's origin.
#include <algorithm>
#include <cmath>

#include "FxSystem.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
// Bits of the mask from GetAbilityMask(). The states file defines bits 5 and 6 again under its own
// names, so both files must change together.
constexpr uint32_t kAbilityDive = 1u << 5;
constexpr uint32_t kAbilityFastDive = 1u << 6;
constexpr uint32_t kAbilitySpeed = 1u << 8;

// The limits are pixels per second of sideways ball speed; DriveBall scales them by how far the
// stick is pushed.
constexpr float kWalkLimit = 450.0f;
constexpr float kWalkLimitSpeed = 540.0f;
constexpr float kSwimLimit = 225.0f;
constexpr float kSwimLimitFastDive = 450.0f;
// Pixels per second for each unit of pushing force. A force of 0.5 against Bo lowers a limit of
// 450 to 250; the same force behind him raises it to 490.
constexpr float kAgainstForceArea = 400.0f;
constexpr float kWithForceArea = 80.0f;
constexpr float kWalkForce = 6.0f;
constexpr float kWalkLift = -0.6f;
constexpr float kWalkForceOffset = 20.0f; // pixels toward Bo
constexpr float kSwimForce = 6.0f;
constexpr float kSwimForceDive = 48.0f;
constexpr float kSwimForceRaise = 2.0f; // pixels above the centre
constexpr float kBrakeOffset = 0.2f;    // metres toward Bo
constexpr float kBrake = 3.0f;
constexpr float kFootBrake = 8.0f;
constexpr int32_t kStandStillTicks = 15;
constexpr int32_t kGroundedTicks = 3;
constexpr int32_t kPushedForceTicks = 2;
constexpr int32_t kSpeedFxTicks = 10;
constexpr float kSpeedFxRatio = 0.95f;
// Foot body speeds, pixels squared per second squared.
constexpr float kFootMovingSq = 2000.0f;
constexpr float kFootBrakeSq = 0.001f;
constexpr float kDiveFxSpeedSq = 100000.0f;
constexpr float kTurnHop = -0.3f; // upward
constexpr float kPush = 1.44f;
constexpr float kDive = 1.1f;
constexpr float kDiveFast = 1.5f;
constexpr float kWalkCycle = 2.1f;
constexpr float kWalkCycleMaxSpeed = 2.5f; // metres per second
constexpr int32_t kWalkContactTicks = 9;
constexpr int32_t kDustContactTicks = 2;
constexpr float kDustOffset = 30.0f;
constexpr float kRippleOffset = 8.0f;
constexpr float kSurfaceFxSide = 75.0f;
constexpr int64_t kSteeringTicks = 152;
constexpr float kUseApproachTicks = 120.0f;
constexpr float kUseApproachMaxT = 0.5f;
constexpr float kSpinDamping = 0.001f;
constexpr int32_t kActionBlend = 10;
constexpr int32_t kPushHoldOffTicks = 30;
constexpr int32_t kDustLayerKey = 0x780FF;
constexpr int32_t kDiveLayerKey = 0x580FF;
constexpr int32_t kSurfaceLayerKey = 0x1780FF;
constexpr uint32_t kBoSoundSwimTurn = 0x64ff7035;
const uint32_t kPushInsideSounds[] = {0xb2b92731, 0xddd4b44f, 0x02cfbf8a};

int32_t Clock() { return GetGameState().GetGameClockFrames(); }
int64_t ClockTime() { return GetGameState().m_iGameClock; }
// The 32.32 clock time in ticks.
double TicksOf(int64_t time) { return static_cast<double>(time) / static_cast<double>(kAnimTickOne); }
uint32_t Abilities() { return GetAbilityMask(); }
float TimeScale() { return GetGameState().m_SlowMotion.m_fCurrentScale; }

bool IsDynamic(const b2Body* body) { return body && body->GetType() == b2_dynamicBody; }
b2Vec2 MetresOf(float x, float y) { return b2Vec2(x * kMetresPerPixel, y * kMetresPerPixel); }
CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }
float SpeedSqPixels(const b2Body* body)
{
  // The squared speed needs the pixel scale squared as well, hence the factor twice. Callers
  // compare it with squared thresholds and save the root.
  const b2Vec2 v = body->GetLinearVelocity();
  return (v.x * v.x + v.y * v.y) * kPixelsPerMetre * kPixelsPerMetre;
}

// Straight to the sound engine; nothing while sound is off.
void PostHeroSound(uint32_t event, uint64_t gameObject)
{
  if (g_GameServices.m_pSound && !g_GameServices.m_pSound->m_bSoundOff)
    AK::SoundEngine::PostEvent(event, gameObject);
}

// The spin of a dynamic ball dies down while it is steered.
void DampSpin(b2Body* body)
{
  if (!IsDynamic(body))
    return;
  body->SetAwake(true);
  const b2Vec2 centre = body->GetLocalCenter();
  // Box2D gives the inertia about the body's origin; taking off mass times the squared centre
  // distance leaves the inertia about the centre of mass.
  const float inertia = body->GetInertia() - body->GetMass() * b2Dot(centre, centre);
  // A body without inertia, such as one with fixed rotation, gets 0 here and keeps its spin. An
  // inertia of 0.01 gives 100, so each call takes off a tenth of the spin.
  const float inverse = inertia > 0.0f ? 1.0f / inertia : 0.0f;
  body->SetAngularVelocity(body->GetAngularVelocity() * (1.0f - kSpinDamping * inverse));
}

void StopBody(b2Body* body)
{
  // Kinematic bodies are stopped too; a static one has no velocity to clear.
  if (!body || body->GetType() == b2_staticBody)
    return;
  body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  body->SetAngularVelocity(0.0f);
}

bool IsFlipperKind(int32_t kind)
{
  switch (kind)
  {
  case ObjectKind_FlipperBasic:
  case ObjectKind_FlipperFlat:
  case ObjectKind_FlipperRune:
  case ObjectKind_FlipperLock:
  case ObjectKind_FlipperStomp:
  case ObjectKind_FlipperCurved:
  case ObjectKind_FlipperTrapdoor:
    return true;
  default:
    return false;
  }
}

// Among the ball's first 32 touching contacts one with a flipper.
bool TouchesFlipper(b2Body* ball)
{
  constexpr int kMaxContacts = 32;
  int touching = 0;
  for (b2ContactEdge* edge = ball->GetContactList(); edge && touching < kMaxContacts; edge = edge->next)
  {
    // Box2D lists a contact as soon as the bounding boxes overlap. Those without a real touch are
    // skipped and don't use up the limit.
    if (!edge->contact->IsTouching())
      continue;
    ++touching;
    const CObject* other = GetBodyObject(edge->other);
    if (other && IsFlipperKind(other->m_iKind))
      return true;
  }
  return false;
}

// An effect of a left-facing Bo is mirrored.
void SpawnBallFx(CObject_Ball& ball, CFxSystem* fx, float x, float y, int32_t layerKey, bool mirrored)
{
  if (!fx)
    return;
  if (std::shared_ptr<CSceneObject_FxSystemInstance> instance =
          ball.SpawnFx(fx, CVector3{x, y, 0.0f}, layerKey, false, 0, true, true))
    instance->m_bMirror = mirrored;
}
} // namespace

// One tick of a hero who has his footing; Tick calls it after CheckFooting. The order matters: the
// turn may set direction to 0 or flip the facing, and DriveBall relies on both. A direction of 0
// means no input.
void CKestrune_Bo::StepGround(float direction)
{
  CObject_Ball* ball = GetMainBall();
  if (!ball || !ball->m_pBody)
    return;
  b2Body* body = ball->m_pBody;
  const int32_t clock = Clock();
  const float vx = body->GetLinearVelocity().x; // metres per second
  const float scale = TimeScale();
  const bool swimming = m_iState == State_Swim;
  // A range test on the enum, so a state inserted between State_Dialogue and State_Fruit counts as
  // posing as well.
  const bool posing = m_iState >= State_Dialogue && m_iState <= State_Fruit;

  // 1. Idle ticks.
  if (std::fabs(vx) * kPixelsPerMetre >= 1.0f)
    m_iIdleTicks = 0;
  else
    ++m_iIdleTicks;

  // 2. Walk cycle and loop sound.
  auto advance = [this, scale](float speed) {
    // The phase is fixed point. At 1 metre per second and normal time it gains 2.1 ticks a call,
    // at half speed slow motion 1.05. A negative speed runs the cycle backward.
    m_iWalkPhase += static_cast<int64_t>(static_cast<double>(speed * kWalkCycle * scale) * kAnimTickOne);
  };
  bool looping = false;
  if (m_iState == State_Walk)
  {
    // Without ground contact in the last nine ticks the cycle stands still, and the loop sound is
    // ended further down.
    if (clock - m_iGroundContactTime <= kWalkContactTicks)
    {
      advance(std::clamp(vx, -kWalkCycleMaxSpeed, kWalkCycleMaxSpeed));
      if (std::fabs(vx) > 1.0f)
      {
        SetLoopSound(LoopSound_Walk);
        looping = true;
      }
    }
  }
  else if (swimming)
  {
    // Uses the whole speed, not just the sideways part, so swimming straight up or down moves the
    // cycle too, and it doesn't run backward.
    advance(std::min(body->GetLinearVelocity().Length(), kWalkCycleMaxSpeed));
    if (std::fabs(vx) > 1.0f && ball->m_bUnderwater)
    {
      SetLoopSound(LoopSound_Swim);
      looping = true;
    }
  }
  else if (posing)
    advance(std::clamp(vx, -kWalkCycleMaxSpeed, kWalkCycleMaxSpeed));
  if (!looping)
    SetLoopSound(LoopSound_None);

  // 3. Effects.
  const b2Vec2 at = body->GetPosition();
  const CVector2 centre = PixelsOf(at);
  const bool mirrored = !m_bFacingRight;
  // This test comes before the swimming one, so a fast swimmer whose ball has just touched ground
  // raises dust instead of the swimming effects.
  if (std::fabs(vx) > 2.0f && clock - m_iGroundContactTime <= kDustContactTicks)
  {
    const int32_t material = ball->m_SurfaceSound.m_iMaterial;
    // True on one frame in four: 3, 7, 11 and so on. A material outside the table raises no dust.
    if (clock % 4 == 3 && material >= 0 && material < kWalkDustCount)
      SpawnBallFx(*ball, m_aspWalkDustFx[material].get(), centre.x, centre.y + kDustOffset, kDustLayerKey, mirrored);
  }
  else if (swimming)
  {
    // The threshold of 100000 is a speed of about 316 pixels per second.
    if (clock % 4 == 3 && SpeedSqPixels(body) > kDiveFxSpeedSq)
    {
      if (Abilities() & kAbilityFastDive)
        m_spDiveFx = m_spFastDiveFx;
      SpawnBallFx(*ball, m_spDiveFx.get(), centre.x, centre.y, kDiveLayerKey, mirrored);
    }
    CObject* water = ball->m_iWaterCount > 0 ? ball->m_apWater[0] : nullptr;
    // The surface height below is worked out from an unrotated box, so water at any other angle
    // gets no ripples.
    if (clock % 16 == 0 && std::fabs(vx) > 1.0f && !ball->m_bUnderwater && water && water->m_pBody &&
        water->m_pBody->GetAngle() == 0.0f)
    {
      const CIntRect bounds = water->GetBounds();
      // y grows downward, so the surface lies half the height above the water's centre. A centre
      // at 600 with a height of 200 gives 500, and the ripple is placed at 508.
      const float surface = water->m_pBody->GetPosition().y * kPixelsPerMetre -
                            0.5f * static_cast<float>(bounds.bottom - bounds.top);
      SpawnBallFx(*ball, m_spSwimRippleFx.get(), centre.x, surface + kRippleOffset, kDustLayerKey, mirrored);
      // The surface effect trails the ball: 75 pixels to the left when Bo faces right.
      const float side = m_bFacingRight ? -kSurfaceFxSide : kSurfaceFxSide;
      SpawnBallFx(*ball, m_spSwimSurfaceFx.get(), centre.x + side, surface, kSurfaceLayerKey, mirrored);
    }
  }

  // 4. Turning round on the ball.
  if ((m_bFacingRight && direction < 0.0f) || (!m_bFacingRight && direction > 0.0f))
  {
    // While an action blocks the turn, direction 0 keeps DriveBall from pushing the ball the way
    // Bo still faces. DriveBall doesn't brake either while an action is busy.
    if (IsActionBusy())
      direction = 0.0f;
    else
    {
      int32_t length = 0;
      PlayAction(length, GetTurnAction(), kActionBlend, kActionBlend);
      // PlayAction queues nothing without a main animation, so back() needs this check. The zero
      // blends make the turn cut in at once.
      if (!m_Queue.m_lEntries.empty())
      {
        m_Queue.m_lEntries.back().m_iBlendIn = 0;
        m_Queue.m_lEntries.back().m_iBlendOut = 0;
      }
      m_bFacingRight = !m_bFacingRight;
      if (swimming)
      {
        EnterSwim(*ball);
        PostBallSound(*ball, kBoSoundSwimTurn);
      }
      else
      {
        if (IsDynamic(ball->m_pBody))
          ApplyBodyImpulse(ball->m_pBody, b2Vec2(0.0f, kTurnHop));
        EnterWalk(*ball);
        PostHeroSound(kBoSoundClimbUp, kBoSoundObjectMainBall);
      }
      // Has to follow PlayAction, which clears this flag.
      m_bBehindBall = true;
    }
  }

  // 5. The drive, or the brake of the foot body while posing.
  if (posing)
  {
    b2Body* foot = m_pFootBody;
    // The small threshold keeps a foot at rest out of Normalize(), which has no useful direction
    // for a zero vector.
    if (IsDynamic(foot) && SpeedSqPixels(foot) > kFootBrakeSq)
    {
      foot->SetAwake(true);
      b2Vec2 against = -foot->GetLinearVelocity();
      against.Normalize();
      foot->ApplyForce(kFootBrake * against, foot->GetWorldCenter(), true);
    }
  }
  else if (m_iState == State_Walk || swimming)
    DriveBall(direction);
}

// Drives the ball in the direction Bo faces, or brakes and finally locks it when there is no
// input. Only the size of direction counts in the drive; its sign was dealt with by the turn in
// StepGround.
void CKestrune_Bo::DriveBall(float direction)
{
  CObject_Ball* ball = GetMainBall();
  if (!ball || !ball->m_pBody)
    return;
  b2Body* body = ball->m_pBody;
  const int32_t clock = Clock();
  const bool grounded = clock - m_iGroundTime < kGroundedTicks;
  const bool swimming = m_iState == State_Swim;
  // Bo stands on the side of the ball behind his facing.
  const float facing = m_bFacingRight ? 1.0f : -1.0f;

  if (direction == 0.0f)
  {
    // A swimming, airborne or busy hero lets the ball roll on with no brake and no lock.
    if (m_iState != State_Walk || !grounded || IsActionBusy())
      return;
    CGameState& state = GetGameState();
    // The squared threshold of 2000 means a foot speed of about 45 pixels per second. A moving
    // foot or a flipper at the ball releases it and restarts the wait for the lock.
    const bool footMoving = m_pFootBody && SpeedSqPixels(m_pFootBody) >= kFootMovingSq;
    if (footMoving || TouchesFlipper(body))
    {
      FreeBallLock();
      m_iStandStillStart = 0;
    }
    else if (!state.m_pLockBody)
    {
      // 0 stands for "not standing still yet". A wait begun at frame 100 first passes the test
      // below at frame 116.
      if (m_iStandStillStart == 0)
        m_iStandStillStart = clock;
      if (clock - m_iStandStillStart > kStandStillTicks && !m_pUseApproach)
        state.LockBall(true);
    }
    // Asked again because LockBall may have run just above; a ball with a lock body needs no
    // brake.
    if (!state.m_pLockBody)
    {
      const b2Vec2 origin = body->GetPosition();
      const b2Vec2 point(origin.x - facing * kBrakeOffset, origin.y);
      // The velocity at the braking point includes the spin, so a ball that turns on the spot is
      // braked as well.
      b2Vec2 u = body->GetLinearVelocityFromWorldPoint(point);
      const float speed = u.Length();
      if (speed >= b2_epsilon)
        u *= 1.0f / speed;
      // The force grows with the root of the speed: 3 newtons at 1 metre per second, 6 at 4. Slow
      // balls are thus still held back noticeably.
      const b2Vec2 force = -kBrake * std::sqrt(speed) * u;
      if (IsDynamic(body))
      {
        body->SetAwake(true);
        body->ApplyForce(force, point, true);
      }
    }
    return;
  }

  FreeBallLock();
  m_iStandStillStart = 0;
  // Input of 0.5 gives 0.6 of the limit, and from about 0.87 on the full limit applies.
  const float k = std::clamp(std::fabs(direction) * 1.1f + 0.05f, 0.0f, 1.0f);
  const uint32_t abilities = Abilities();
  float limit = (abilities & kAbilitySpeed) ? kWalkLimitSpeed : kWalkLimit;
  // A pushing force counts only for two frames after it was noted, so an old one doesn't change
  // the limit.
  if (clock - m_iPushedForceClock < kPushedForceTicks)
  {
    const float fx = m_PushedForce.x;
    const bool against = m_bFacingRight ? fx < 0.0f : fx >= 0.0f;
    if (against)
      limit = std::max(0.0f, limit - std::fabs(fx) * kAgainstForceArea);
    else
      limit += std::fabs(fx) * kWithForceArea;
  }
  // Replaces the limit worked out above: neither the speed ability nor a pushing force alters
  // swimming.
  if (swimming)
    limit = (abilities & kAbilityFastDive) ? kSwimLimitFastDive : kSwimLimit;
  const float target = limit * k;
  // In the air the input still frees the lock and restarts the standing wait, but adds no force.
  if (!grounded && !swimming)
    return;

  const float speed = std::fabs(body->GetLinearVelocity().x) * kPixelsPerMetre;
  // Fades the drive out over the last tenth below the target. For a target of 450 it is 1 up to
  // 405, 0.5 at 427.5 and 0 from 450 on. A target of 0 gives no drive and avoids the division.
  const float r = target > 0.0f ? 1.0f - std::clamp((speed - 0.9f * target) / (0.1f * target), 0.0f, 1.0f) : 0.0f;
  const CVector2 centre = PixelsOf(body->GetPosition());
  if (swimming)
  {
    const float base = (abilities & (kAbilityDive | kAbilityFastDive)) ? kSwimForceDive : kSwimForce;
    float share = 0.0f;
    if (m_pFootBody)
    {
      const CVector2 foot = PixelsOf(m_pFootBody->GetPosition());
      const float dx = centre.x - foot.x;
      const float dy = centre.y - foot.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      // The sideways share of the line from foot to ball. An offset of 30 across and 40 down gives
      // 0.6; a foot straight below or above gives 0, and so no drive. Without a foot body it stays
      // 0.
      share = length > 0.0f ? std::fabs(dx) / length : 0.0f;
    }
    if (IsDynamic(body))
      body->ApplyForce(b2Vec2(facing * base * r * share, 0.0f), MetresOf(centre.x, centre.y - kSwimForceRaise), true);
    return;
  }
  // The force acts on Bo's side of the ball, so its small upward part also turns the ball in the
  // direction he faces.
  if (IsDynamic(body))
    body->ApplyForce(b2Vec2(facing * kWalkForce * r, kWalkLift * r),
                     MetresOf(centre.x - facing * kWalkForceOffset, centre.y), true);
  // Needs more than 95 percent of the target, so above 513 for a target of 540, and over ten
  // frames since the last burst.
  if (target > 0.0f && speed / target > kSpeedFxRatio && (abilities & kAbilitySpeed) &&
      clock - m_iSpeedFxClock > kSpeedFxTicks)
  {
    SpawnBallFx(*ball, m_spSpeedFx.get(), centre.x, centre.y, kDustLayerKey, !m_bFacingRight);
    m_iSpeedFxClock = clock;
  }
}

// Pulls the ball toward m_iSteerTarget during an action started by PlayActionFacing. It sets the
// velocity outright, with no vertical part.
void CKestrune_Bo::StepSteering()
{
  CObject_Ball* ball = GetMainBall();
  if (!ball || !ball->m_pBody)
    return;
  b2Body* body = ball->m_pBody;
  DampSpin(body);
  const float t =
      std::clamp(static_cast<float>(TicksOf(ClockTime() - m_iActionStart) / static_cast<double>(kSteeringTicks)),
                 0.0f, 1.0f);
  const float x = body->GetPosition().x * kPixelsPerMetre;
  const float vx = body->GetLinearVelocity().x * kPixelsPerMetre;
  // Blends from the present speed to one that grows with time. At t = 0.25, 100 pixels away and at
  // rest, it gives 0.5 * 1500 = 750. At t = 1 the speed would cover the whole remaining distance
  // in a sixtieth of a second.
  const float steered = vx + std::sqrt(t) * ((static_cast<float>(m_iSteerTarget) - x) * 60.0f * t - vx);
  SetBodyVelocity(body, CVector2{steered, 0.0f}, body->GetAngularVelocity());
}

// Brings the ball to the item Bo is about to use. Tick ignores the player's direction as long as
// m_pUseApproach is set, so clearing it here gives control back.
void CKestrune_Bo::StepUseApproach()
{
  if (!m_pUseApproach)
    return;
  CObject_Ball* ball = GetMainBall();
  if (!ball || !ball->m_pBody)
    return;
  b2Body* body = ball->m_pBody;
  // The start is kept in whole ticks, unlike m_iActionStart, which is fixed-point clock time;
  // hence just the clock is converted.
  const float elapsed = static_cast<float>(TicksOf(ClockTime()) - static_cast<double>(m_iUseApproachStart));
  DampSpin(body);
  // The cap is reached after 60 ticks. From then on the aim is 30 times the distance per second,
  // blended in by about 0.71.
  const float t = std::min(elapsed / kUseApproachTicks, kUseApproachMaxT);
  const float dx = static_cast<float>(m_pUseApproach->m_iX) - body->GetPosition().x * kPixelsPerMetre;
  const float vx = body->GetLinearVelocity().x * kPixelsPerMetre;
  // Early on t is tiny or, with a start ahead of the clock, below 0.
  const float steered = vx + std::sqrt(std::max(t, 0.0f)) * (dx * 60.0f * t - vx);
  // Ends when the ball is slow and within 0.15 pixels, or after 120 ticks wherever it is, so a
  // blocked ball can't keep Bo waiting for good.
  if ((std::fabs(steered) < 5.0f && std::fabs(dx) < 0.15f) || elapsed > kUseApproachTicks)
  {
    StopBody(body);
    if (m_iState == State_Walk)
      StopBody(m_pFootBody);
    m_iUseApproachStart = 0;
    m_pUseApproach = nullptr;
    return;
  }
  SetBodyVelocity(body, CVector2{steered, 0.0f}, body->GetAngularVelocity());
}

// Knocks the ball in the direction he faces. From inside, the ball's friction is restored and the
// sounds are played; from outside, a hold-off is set instead.
void CKestrune_Bo::Push()
{
  CObject_Ball* ball = GetMainBall();
  b2Body* body = ball ? ball->m_pBody : nullptr;
  const b2Vec2 impulse(m_bFacingRight ? kPush : -kPush, 0.0f);
  if (m_iState == State_Inside)
  {
    if (body)
    {
      for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
        fixture->SetFriction(g_BallSettings.m_fFriction);
      for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
      {
        b2Contact* contact = edge->contact;
        // A Box2D contact stores its mixed friction when it is made, so existing ones must be
        // given the new value. This is the library's default mix: 0.4 and 0.9 give 0.6.
        contact->SetFriction(std::sqrt(contact->GetFixtureA()->GetFriction() * contact->GetFixtureB()->GetFriction()));
      }
    }
    if (IsDynamic(body))
      ApplyBodyImpulse(body, impulse);
    for (uint32_t sound : kPushInsideSounds)
      PostHeroSound(sound, kBoSoundObjectMainBall);
    return;
  }
  if (IsDynamic(body))
    ApplyBodyImpulse(body, impulse);
  // For 30 frames Tick drops input toward the side he pushed to, so he doesn't drive after the
  // ball. Letting go or steering the other way ends it early.
  CFlipperInput& holdOffs = GetGameState().m_Flippers;
  (m_bFacingRight ? holdOffs.m_iRightHoldOff : holdOffs.m_iLeftHoldOff) = Clock() + kPushHoldOffTicks;
}

void CKestrune_Bo::ApplyDiveImpulse()
{
  CObject_Ball* ball = GetMainBall();
  b2Body* body = ball ? ball->m_pBody : nullptr;
  // Positive y is down, so the dive pushes the ball deeper.
  if (IsDynamic(body))
    ApplyBodyImpulse(body, b2Vec2(0.0f, (Abilities() & kAbilityFastDive) ? kDiveFast : kDive));
}
