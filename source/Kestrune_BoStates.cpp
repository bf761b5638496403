// The hero's states, their transitions, his one-shot actions, his loop sound
// and his tick.
#include <algorithm>
#include <cmath>

#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCannon.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Extras/2DTools/Box2DWater.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/Utils.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kFacingEase = 0.2f;
// Contacts whose normal lies this close to straight up are ground.
constexpr float kGroundAngle = 0.7696902f;
// Bo stands on the upper part of the ball within this of straight up.
constexpr float kTopOfBall = 1.1707964f;
// Farther than this from his side of the ball, Bo turns round.
constexpr float kSideLimit = 1.7707964f;
constexpr int64_t kJumpOutTicks = 21;
constexpr int kMaxJumpOutContacts = 32;
constexpr int32_t kAirTicks = 15;
constexpr int32_t kGroundedTicks = 3;
constexpr int32_t kWaterLeaveTicks = 3;
constexpr int32_t kTurnHoldOffTicks = 30;
constexpr int32_t kImpactHoldOffTicks = 60;
constexpr int32_t kDiveHoldOffTicks = 8;
constexpr int32_t kActionBlend = 10;
constexpr uint32_t kAbilityDive = 1u << 5;
constexpr uint32_t kAbilityDiveSpeed = 1u << 6;
const char* const kAnimSource = "Vantro/Extras/2DAnim/AnimObject2D";
constexpr int kActionOutsideLine = 1641;

int32_t Clock() { return GetGameState().GetGameClockFrames(); }
int64_t ClockTime() { return GetGameState().m_iGameClock; }
int32_t Now() { return GetGameState().m_iTickCounter; }
// Whole ticks to the fixed-point unit of m_iGameClock; times taken from ClockTime() must be
// compared in this unit.
int64_t Ticks(int64_t ticks) { return ticks * kAnimTickOne; }

b2World* World()
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? level->m_pWorld.get() : nullptr;
}
bool WorldLocked()
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level && level->IsWorldLocked();
}

float MoveDirection() { return GetGameState().m_fMoveDirection; }
bool ControlsLocked() { return GetGameState().m_bControlsLocked; }

// Into [-pi, pi].
float FoldPi(float angle)
{
  // Repeated steps rather than one, so angles several turns out are folded too.
  while (angle > kPi)
    angle -= kTwoPi;
  while (angle < -kPi)
    angle += kTwoPi;
  return angle;
}

// a - 2pi x round((a - pi) / 2pi), halves away from zero.
float WrapTwoPi(float angle)
{
  // Brings an angle into one turn from 0: -0.5 becomes about 5.78 and 7 about 0.72. An exact 0
  // comes out as a full turn, which is the same direction.
  return angle - kTwoPi * std::round((angle - kPi) / kTwoPi);
}

bool SoundOff() { return !g_GameServices.m_pSound || g_GameServices.m_pSound->m_bSoundOff; }

// Straight to the sound engine; -1 while sound is off or when nothing plays.
int32_t PostHeroSound(uint32_t event, uint64_t gameObject)
{
  if (SoundOff())
    return -1;
  const AkPlayingID id = AK::SoundEngine::PostEvent(event, gameObject);
  return id == AK_INVALID_PLAYING_ID ? -1 : static_cast<int32_t>(id);
}

// The level-info outputs reach only a current level.
void FireLevelInfo(const char* output)
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  if (level && level->m_iActivityState == kLevelCurrent && level->m_pLevelInfo)
    level->m_pLevelInfo->FireOutput(output, 0, 0, nullptr);
}

// The ball starts its rolling loop again in the variant of the new state.
void StopRollingSound(CObject_Ball& ball)
{
  if (ball.m_uRollingId == 0)
    return;
  PostBallSound(ball, kBallSoundRollingStop);
  ball.m_uRollingId = 0;
}

// Facing right when moving right, else when the ball rolls to the right.
bool FacesRightNow(const CObject_Ball* ball)
{
  const float direction = MoveDirection();
  if (direction != 0.0f)
    return direction > 0.0f;
  return ball && ball->m_pBody && ball->m_pBody->GetLinearVelocity().x > 0.0f;
}

} // namespace

// Lets the ball go from its lock body. Box2D can't destroy bodies during its step, so then just a
// request of 0 is left in m_iLockRequest. Outside the step the lock goes at once and -1 withdraws
// any request.
void CKestrune_Bo::FreeBallLock()
{
  b2World* world = World();
  CGameState& state = GetGameState();
  if (world && !world->IsLocked())
  {
    if (b2Body* lock = state.m_pLockBody)
    {
      // A lock body left from another world isn't destroyed through this one; the pointer is
      // simply dropped.
      if (lock->GetWorld() == world)
        world->DestroyBody(lock);
      state.m_pLockBody = nullptr;
    }
    state.m_iLockRequest = -1;
  }
  else
    state.m_iLockRequest = 0;
}

namespace
{
// The radius of the object that holds the ball, 0 for a holder without one.
float HolderRadius(const CObject& holder)
{
  if (const auto* circle = dynamic_cast<const CObject_CircleBase*>(&holder))
    return static_cast<float>(circle->m_iRadius);
  if (const auto* circle = dynamic_cast<const CObject_Circle*>(&holder))
    return static_cast<float>(circle->m_iRadius);
  return 0.0f;
}

CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }
} // namespace

// The entry point for changing state. While the world is in its step no bodies can be made or
// destroyed, so the wish is stored for Tick; a later call in the same step replaces an earlier
// one.
void CKestrune_Bo::SwitchState(int32_t state)
{
  if (WorldLocked())
  {
    m_iPendingState = state;
    return;
  }
  if (state == State_Inside)
  {
    // Comes before the search for the main ball, so going inside works without one. The false
    // keeps the action and angles as they are.
    EnterInside(false);
    return;
  }
  // States outside this list are ignored here.
  if (state != State_Walk && state != State_Hang && state != State_Swim && state != State_GrabHang)
    return;
  CObject_Ball* ball = GetMainBall();
  if (!ball)
  {
    VASSERT(false && "the hero leaves the ball only with a main ball");
    return;
  }
  if (state == State_Walk)
    EnterWalk(*ball);
  else if (state == State_Hang)
    EnterHang(*ball);
  else if (state == State_Swim)
    EnterSwim(*ball);
  else
  {
    // A hero who already hangs keeps his rope and ragdoll. Coming from State_GrabHang, EnterHang
    // first removes the old grab rope, so two never exist together.
    if (m_iState != State_Hang)
      EnterHang(*ball);
    CObject* holder = ball->m_pHolder;
    const float radius = holder ? HolderRadius(*holder) : 0.0f;
    b2World* world = World();
    if (world && holder && holder->m_pBody && ball->m_pBody && radius > 0.0f)
      m_pGrabRope = CreateLooseRopeJoint(world, ball->m_pBody, holder->m_pBody, PixelsOf(ball->m_pBody->GetPosition()),
                                         PixelsOf(holder->m_pBody->GetPosition()), radius);
    else
      VASSERT(false && "the ball's holder has no body or radius for the grab rope");
    // Set last, because EnterHang leaves State_Hang behind.
    m_iState = State_GrabHang;
  }
}

// Puts the hero into the ball: his own bodies go, and the ball gets back its normal friction, on
// its fixtures and on the contacts that already exist. resetAction also forgets the running
// action, the angles and the steering.
void CKestrune_Bo::EnterInside(bool resetAction)
{
  DestroyBodies();
  if (CObject_Ball* ball = GetMainBall(); ball && ball->m_pBody)
  {
    for (b2Fixture* fixture = ball->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
      fixture->SetFriction(g_BallSettings.m_fFriction);
    for (b2ContactEdge* edge = ball->m_pBody->GetContactList(); edge; edge = edge->next)
    {
      b2Contact* contact = edge->contact;
      contact->SetFriction(std::sqrt(contact->GetFixtureA()->GetFriction() * contact->GetFixtureB()->GetFriction()));
    }
  }
  m_iState = State_Inside;
  if (resetAction)
  {
    m_iAction = -1;
    m_fFacingAngle = 0.0f;
    m_fGroundAngle = 0.0f;
    m_bSteering = false;
    m_iSteerTarget = 0;
  }
  FireLevelInfo("onbo_inside");
}

// Puts him on the ball with fresh walking bodies. It is also called when he already walks, for
// instance after a turn.
void CKestrune_Bo::EnterWalk(CObject_Ball& ball)
{
  // The ball's flight out of a cannon is over once the hero walks again.
  if (GetGameState().m_bCannonRide)
    EndCannonRide();
  BuildWalkBodies(ball);
  m_Queue.SetHold(m_aiActions[Action_Walk], ClockTime(), 1.0f, kAnimDefaultBlend);
  m_iState = State_Walk;
  StopRollingSound(ball);
  CSlugOnBallSlot* slots = GetSlugSlots();
  for (int i = 0; i < kSlugSlotCount; ++i)
    ball.AddSlugFixtures(slots[i]);
  FireLevelInfo("onbo_walk");
}

// Lets him hang below the ball. From State_GrabHang the hanging bodies exist already, so only the
// grab rope is released and the queue and hold-off stay untouched.
void CKestrune_Bo::EnterHang(CObject_Ball& ball)
{
  if (m_iState == State_GrabHang)
  {
    if (m_pGrabRope)
    {
      if (b2World* world = World())
        world->DestroyJoint(m_pGrabRope);
      m_pGrabRope = nullptr;
    }
  }
  else
  {
    BuildHangBodies(ball);
    m_iAction = -1;
    m_Queue.SetHold(m_aiActions[Action_Hang], ClockTime(), 1.0f, kAnimDefaultBlend);
    // After SetHold on purpose: ClearActions keeps the entries up to the hold and drops those
    // behind it.
    ClearActions();
    // The larger value wins, so a longer hold-off already running isn't cut short.
    m_iImpactHoldOff = std::max(m_iImpactHoldOff, Now() + kImpactHoldOffTicks);
    CSlugOnBallSlot* slots = GetSlugSlots();
    for (int i = 0; i < kSlugSlotCount; ++i)
    {
      b2Fixture** fixtures = slots[i].m_apFixtures;
      // Fixtures may sit on another body. Only those on this ball are destroyed, yet both pointers
      // are cleared once one of them was on it.
      const bool onBall = ball.m_pBody && ((fixtures[0] && fixtures[0]->GetBody() == ball.m_pBody) ||
                                           (fixtures[1] && fixtures[1]->GetBody() == ball.m_pBody));
      if (!onBall)
        continue;
      for (int f = 0; f < 2; ++f)
      {
        if (fixtures[f] && fixtures[f]->GetBody() == ball.m_pBody)
          ball.m_pBody->DestroyFixture(fixtures[f]);
        fixtures[f] = nullptr;
      }
    }
  }
  m_iState = State_Hang;
  StopRollingSound(ball);
  FireLevelInfo("onbo_hang");
}

void CKestrune_Bo::EnterSwim(CObject_Ball& ball)
{
  BuildSwimBodies(ball);
  m_fGroundAngle = 0.0f;
  // Must precede GetMoveAnim(), which picks a swimming animation only when the state is
  // State_Swim.
  m_iState = State_Swim;
  m_Queue.SetHold(GetMoveAnim(), ClockTime(), 1.0f, kAnimDefaultBlend);
  FireLevelInfo("onbo_swim");
}

// One tick of the hero. A stored state change comes first, then angles and input, the jump out and
// the dive, and last the work of the state he is in. StepWater may change that state, so it is
// read again afterwards.
void CKestrune_Bo::Tick()
{
  if (m_iPendingState != -1)
  {
    SwitchState(m_iPendingState);
    m_iPendingState = -1;
  }
  if (m_pAnchorBody)
    StepAnchor();

  // The facing angle eases a fifth of the way toward the ground angle, the
  // short way round.
  const float d = m_fFacingAngle - m_fGroundAngle;
  // Shifts the facing by a turn when the gap is over half a turn. Facing 0.1 with ground 6.2 gives
  // 6.383, and the eased angle is 0.1 + 0.2 * (6.2 - 6.383), about 0.063: back through 0, not the
  // long way up.
  const float from = d > kPi ? m_fFacingAngle - kTwoPi : d < -kPi ? m_fFacingAngle + kTwoPi : m_fFacingAngle;
  const float eased = m_fFacingAngle + kFacingEase * (m_fGroundAngle - from);
  m_fFacingAngle = WrapTwoPi(eased);

  CGameState& game = GetGameState();
  float direction = game.m_fMoveDirection;
  // An approach to an item blocks input as well; StepUseApproach moves the ball meanwhile.
  const bool held = IsInputBlocked() || m_pUseApproach != nullptr;
  if (held)
    direction = 0.0f;
  int32_t& leftHoldOff = game.m_Flippers.m_iLeftHoldOff;
  int32_t& rightHoldOff = game.m_Flippers.m_iRightHoldOff;
  if (direction < 0.0f)
  {
    // Steering one way cancels the hold-off of the other side, so turning back is possible at
    // once.
    rightHoldOff = 0;
    if (Clock() < leftHoldOff)
      direction = 0.0f;
  }
  else if (direction > 0.0f)
  {
    leftHoldOff = 0;
    if (Clock() < rightHoldOff)
      direction = 0.0f;
  }
  else
  {
    // Letting go ends both hold-offs; the next press counts immediately.
    leftHoldOff = 0;
    rightHoldOff = 0;
  }

  CObject_Ball* ball = GetMainBall();
  if (!held && !ControlsLocked() && direction != 0.0f && ball && m_iState == State_Inside && !ball->IsHeld() &&
      !IsActionBusy())
  {
    // Counts the start of the jump out as ground time, so Bo passes as grounded for the first
    // ticks after it.
    m_iGroundTime = Clock();
    PlayJumpOut();
  }

  if (m_bDiveRequested)
  {
    // A dive at frame 100 sets m_iDiveReady to 108, and the next is possible from frame 109.
    const bool possible = m_iState != State_Inside && !ControlsLocked() && m_iDiveReady < Clock();
    if (possible)
      Dive();
    // Only a swimming Bo keeps waiting for his dive.
    if (possible || m_iState != State_Swim)
      m_bDiveRequested = false;
  }

  if (m_iState == State_Inside)
  {
    // Inside the ball just the jump out needs stepping; water, footing and drive all work with the
    // bodies he has outside.
    if (IsPlaying(Action_JumpOut))
      StepJumpOut();
    SetLoopSound(LoopSound_None);
    return;
  }

  StepWater();
  StepUseApproach();
  if (m_iState == State_Hang)
  {
    SetLoopSound(LoopSound_Hang);
    const int32_t clock = Clock();
    // To climb he needs input, ground within the last three frames and more than 15 frames since
    // m_iAirTime. The last condition keeps him hanging for a moment after HangFor. A climb
    // hold-off of 0 means none is set.
    if (MoveDirection() != 0.0f && (m_iClimbHoldOff == 0 || m_iClimbHoldOff < clock) &&
        clock - m_iGroundTime < kGroundedTicks && clock - m_iAirTime > kAirTicks)
      ClimbUp();
    StepHang();
  }
  else if (m_iState == State_GrabHang)
  {
    SetLoopSound(LoopSound_None);
    StepHang();
  }
  else if (CheckFooting())
  {
    // StepSteering follows the normal ground step because it sets the ball's velocity itself.
    StepGround(direction);
    if (m_bSteering)
      StepSteering();
  }
  else
    SetLoopSound(LoopSound_None);
}

// Decides where the jump out of the ball ends: walking if the ball rests on ground, else hanging
// or swimming.
void CKestrune_Bo::StepJumpOut()
{
  const int64_t elapsed = ClockTime() - m_iActionStart;
  // Without input he waits until 21 ticks are over. With input a ground contact is looked for from
  // the first tick on, and a miss is tried again on the next.
  if (MoveDirection() == 0.0f && elapsed <= Ticks(kJumpOutTicks))
    return;
  CObject_Ball* ball = GetMainBall();
  if (!ball || !ball->m_pBody)
    return;
  if (m_iClimbHoldOff == 0 || m_iClimbHoldOff < Clock())
  {
    int touching = 0;
    for (b2ContactEdge* edge = ball->m_pBody->GetContactList(); edge && touching < kMaxJumpOutContacts;
         edge = edge->next)
    {
      b2Contact* contact = edge->contact;
      if (!contact->IsTouching())
        continue;
      ++touching;
      b2WorldManifold manifold;
      contact->GetWorldManifold(&manifold);
      // From the other body toward the ball.
      b2Vec2 normal = manifold.normal;
      // Box2D's normal points from fixture A to fixture B, so it is turned round when the ball is
      // A.
      if (contact->GetFixtureA()->GetBody() == ball->m_pBody)
        normal = -normal;
      // The limit is about 44 degrees from straight up, so steep slopes and walls don't count as
      // ground.
      if (std::fabs(FoldPi(AngleOfVector(normal.x, normal.y))) < kGroundAngle)
      {
        SwitchState(State_Walk);
        return;
      }
    }
  }
  if (elapsed > Ticks(kJumpOutTicks))
    SwitchState(ball->m_iWaterCount == 0 ? State_Hang : State_Swim);
}

// Moves him into and out of State_Swim and applies the water's forces to his foot body.
// m_iWaterTick holds the last tick in which the water acted on him.
void CKestrune_Bo::StepWater()
{
  CObject_Ball* ball = GetMainBall();
  if (!ball)
    return;
  // Applies from walking as well as from hanging. The hop is played only when he hung, since he
  // then comes up from below the ball.
  if (ball->m_iWaterCount > 0 && m_iState != State_Swim)
  {
    if (m_iState == State_Hang)
    {
      m_bFacingRight = FacesRightNow(ball);
      int32_t length = 0;
      PlayAction(length, m_aiActions[Action_Hop], kActionBlend, kActionBlend);
    }
    SwitchState(State_Swim);
    m_iWaterTick = Now();
    return;
  }
  if (m_iState != State_Swim)
    return;
  if (ball->m_iWaterCount == 0)
  {
    // The delay bridges short gaps at the surface: last wet in tick 200, he walks from tick 204.
    if (Now() - m_iWaterTick > kWaterLeaveTicks)
      SwitchState(State_Walk);
    return;
  }
  // The ball's count may exceed the areas it stores, so the loop stops at the array's size.
  const int32_t areas = std::min(ball->m_iWaterCount, CObject_Ball::kMaxWaterAreas);
  for (int32_t i = 0; i < areas; ++i)
  {
    CObject* water = ball->m_apWater[i];
    if (!m_pFootBody || !water || !water->m_pBody)
      continue;
    if (ApplyWaterForces(m_pFootBody, water->m_pBody) != 0.0f)
      m_iWaterTick = Now();
  }
}

// Checks that he stands where his facing wants him. False means his state or facing has just
// changed, or bodies are missing, and Tick skips the ground step.
bool CKestrune_Bo::CheckFooting()
{
  CObject_Ball* ball = GetMainBall();
  if (!m_pFootBody || !ball || !ball->m_pBody)
    return false;
  const b2Vec2 foot = m_pFootBody->GetPosition();
  const b2Vec2 centre = ball->m_pBody->GetPosition();
  // With both centres on the same point there is no angle to judge.
  if (foot.x == centre.x && foot.y == centre.y)
    return false;
  float angle = AngleOfVector(foot.x - centre.x, foot.y - centre.y);
  // Needs more than 15 frames without ground contact, so small bounces don't throw him off. The
  // limit is about 67 degrees to either side of the top.
  if (m_iState == State_Walk && Clock() - m_iGroundContactTime > kAirTicks && std::fabs(FoldPi(angle)) < kTopOfBall)
  {
    // On top of a ball in the air: he falls off onto his rope.
    SwitchState(State_Hang);
    return false;
  }
  // His place is behind the ball: 3/2 pi, the left, when he faces right, and 1/2 pi when he faces
  // left. Angles run from 0 at the top.
  const float side = m_bFacingRight ? kPi * 1.5f : kPi * 0.5f;
  while (angle - side > kPi)
    angle -= kTwoPi;
  while (angle - side < -kPi)
    angle += kTwoPi;
  // About 101 degrees. Facing right, an angle of 1.2 is moved up to 7.48, which is 2.77 away from
  // 4.71, so he turns round.
  if (std::fabs(angle - side) > kSideLimit)
  {
    // Uses the facing before the flip: input toward the old side is held off for 30 frames, or it
    // would turn him straight back.
    CFlipperInput& flippers = GetGameState().m_Flippers;
    (m_bFacingRight ? flippers.m_iRightHoldOff : flippers.m_iLeftHoldOff) = Clock() + kTurnHoldOffTicks;
    m_bFacingRight = !m_bFacingRight;
    return false;
  }
  return true;
}

// Starts an action and returns its length. It resets the steering and m_bBehindBall, so callers
// that want either must set it afterwards. Without a main animation the action is noted but
// nothing is queued and length stays 0.
void CKestrune_Bo::PlayAction(int32_t& length, int32_t action, int32_t blendIn, int32_t blendOut)
{
  m_iAction = action;
  m_iActionStart = ClockTime();
  m_bSteering = false;
  m_bBehindBall = false;
  m_bActionStarted = true;
  m_iSteerTarget = 0;
  // Inside the ball he has no bodies to take a pose angle from, so the eased facing angle serves.
  m_fActionStartAngle =
      !m_pFootBody && m_Ragdoll.m_lBodies.empty() ? m_fFacingAngle : WrapTwoPi(GetPoseAngle());
  length = 0;
  if (!m_spMainAnim)
  {
    VASSERT(false && "the hero plays actions on his main animation");
    return;
  }
  m_Queue.PlayOnce(length, *m_spMainAnim, action, ClockTime(), blendIn);
  m_Queue.m_lEntries.back().m_iBlendIn = blendIn;
  m_Queue.m_lEntries.back().m_iBlendOut = blendOut;
}

// Plays an action at a fixed spot: he is turned if necessary, and StepSteering then draws the ball
// to targetX while the action runs.
void CKestrune_Bo::PlayActionFacing(int32_t& length, int32_t action, int32_t targetX, bool facingRight)
{
  if (m_bFacingRight != facingRight)
  {
    m_bFacingRight = facingRight;
    if (CObject_Ball* ball = GetMainBall())
      EnterWalk(*ball);
  }
  PlayAction(length, action, kActionBlend, kActionBlend);
  FreeBallLock();
  m_iSteerTarget = targetX;
  m_iStandStillStart = 0;
  m_bSteering = true;
}

void CKestrune_Bo::PlayJumpOut()
{
  // Repeated input during the jump doesn't restart it.
  if (m_iState != State_Inside || IsPlaying(Action_JumpOut))
    return;
  CFlipperInput& flippers = GetGameState().m_Flippers;
  flippers.m_iLeftHoldOff = 0;
  flippers.m_iRightHoldOff = 0;
  m_bFacingRight = FacesRightNow(GetMainBall());
  int32_t length = 0;
  PlayAction(length, m_aiActions[Action_JumpOut], kActionBlend, kActionBlend);
  m_bBehindBall = true;
}

// Tells whether the running action still blocks others. Most free up a little before their end, so
// that the next one can blend in.
bool CKestrune_Bo::IsActionBusy() const
{
  if (m_iAction == -1)
    return false;
  // An index outside the animation counts as busy, which holds back new actions.
  if (!m_spMainAnim || m_iAction < 0 || static_cast<size_t>(m_iAction) >= m_spMainAnim->m_lActions.size())
  {
    ReportAssert(kAnimSource, kActionOutsideLine);
    return true;
  }
  // Animation lengths count two ticks each: a length of 20 lasts 40 ticks.
  const int64_t length = static_cast<int64_t>(m_spMainAnim->m_lActions[static_cast<size_t>(m_iAction)].m_iLength) * 2;
  const int64_t elapsed = ClockTime() - m_iActionStart;
  // A short action blocks while it plays.
  if (length < 24)
    return elapsed < Ticks(length);
  if (IsPlaying(Action_PushAndEnter))
    return elapsed < Ticks(length - 36);
  if (IsPlaying(Action_BlowPartyHorn) || IsPlaying(Action_BlowPartyHornFly) || IsPlaying(Action_BlowPartyHornWalk))
    return false;
  // Busy as long as he is inside, however long it takes; once out, the last 48 ticks are free.
  if (IsPlaying(Action_JumpOut))
    return m_iState == State_Inside || elapsed < Ticks(length - 48);
  // An action of 40 ticks blocks for the first 28.
  return elapsed < Ticks(length - 12);
}

// Drops what is queued behind the hold entry. With the hold at 1 and four entries, 2 and 3 go;
// with no hold the queue is emptied.
void CKestrune_Bo::ClearActions()
{
  std::vector<CAnimQueueEntry>& entries = m_Queue.m_lEntries;
  if (m_Queue.m_iHold < 0)
    entries.clear();
  else if (static_cast<size_t>(m_Queue.m_iHold) + 1 < entries.size())
    entries.erase(entries.begin() + m_Queue.m_iHold + 1, entries.end());
}

// Makes him hang and keeps him from climbing for the given number of ticks. An action that pushes
// and enters isn't disturbed.
void CKestrune_Bo::HangFor(int32_t ticks)
{
  if (IsPlaying(Action_PushAndEnter))
    return;
  if (m_iState == State_Walk || IsPlaying(Action_JumpOut))
    SwitchState(State_Hang);
  // Clears the grounded state and notes fresh air time, so both climbing tests in Tick fail at
  // first.
  m_iGroundTime = 0;
  m_iAirTime = Clock();
  m_iClimbHoldOff = Clock() + ticks;
}

void CKestrune_Bo::ReactToBump(const CVector2& kick)
{
  HangFor(5);
  // Read after HangFor, which may just have built the ragdoll. If the change had to wait for the
  // world's step there may be none yet, and the twist is left out.
  b2Body* first = m_Ragdoll.m_lBodies.empty() ? nullptr : m_Ragdoll.m_lBodies.front();
  if (first && first->GetType() == b2_dynamicBody)
  {
    first->SetAwake(true);
    first->ApplyTorque(kick.x >= 0.0f ? 1.0f : -1.0f, true);
  }
}

void CKestrune_Bo::ClimbUp()
{
  m_bFacingRight = FacesRightNow(GetMainBall());
  if (m_iState == State_Hang)
  {
    int32_t length = 0;
    PlayAction(length, m_aiActions[Action_Hop], kActionBlend, kActionBlend);
    // A held pose stays where it is; otherwise the hop's length becomes the duration of the move.
    if (m_iPoseMode != Pose_Held)
    {
      // The drawn pose moves from where he hangs to his walking place.
      if (m_pFootBody)
        m_PosePosition = PixelsOf(m_pFootBody->GetPosition());
      else if (!m_Ragdoll.m_lBodies.empty() && m_Ragdoll.m_lBodies.front())
        m_PosePosition = PixelsOf(m_Ragdoll.m_lBodies.front()->GetPosition());
      m_iPoseStart = Clock();
      m_iPoseDuration = length;
      m_iPoseMode = Pose_Moving;
    }
  }
  // Comes after the pose position was taken, because EnterWalk builds new bodies.
  SwitchState(State_Walk);
  PostHeroSound(kBoSoundClimbUp, kBoSoundObjectMainBall);
}

void CKestrune_Bo::Dive()
{
  ApplyDiveImpulse();
  m_iDiveReady = Clock() + kDiveHoldOffTicks;
  if (CObject_Ball* ball = GetMainBall())
    PostBallSound(*ball, kBoSoundDive);
}

// Changes the loop sound. Asking for the running kind does nothing, so it can be called every
// tick.
void CKestrune_Bo::SetLoopSound(int32_t kind)
{
  if (kind == m_iLoopSound)
    return;
  if (m_iLoopSound == LoopSound_Walk)
  {
    PostHeroSound(kBoSoundWalkLoopEnd, kBoSoundObjectMainBall);
    // The end event finishes the loop, so the id is dropped and the hard stop below is passed
    // over.
    m_iLoopSoundId = -1;
  }
  else if (m_iLoopSound == LoopSound_Swim)
  {
    PostHeroSound(kBoSoundSwimLoopEnd, kBoSoundObjectMainBall);
    m_iLoopSoundId = -1;
  }
  if (m_iLoopSoundId != -1)
  {
    if (!SoundOff())
      AK::SoundEngine::StopPlayingID(static_cast<AkPlayingID>(m_iLoopSoundId), 0, AkCurveInterpolation_Linear);
    m_iLoopSoundId = -1;
  }
  // Kinds other than walk and swim start nothing here; choosing one just ends the former loop.
  if (kind == LoopSound_Walk)
    m_iLoopSoundId = PostHeroSound(kBoSoundWalkLoopStart, kBoSoundObjectMainBall);
  else if (kind == LoopSound_Swim)
    m_iLoopSoundId = PostHeroSound(kBoSoundSwimLoopStart, kBoSoundObjectMainBall);
  m_iLoopSound = kind;
}

int32_t CKestrune_Bo::GetMoveAnim() const
{
  if (m_iState != State_Swim)
    return m_aiActions[Action_Walk];
  const uint32_t abilities = GetAbilityMask();
  // Tested before the plain dive ability, so the better animation wins when he has both.
  if (abilities & kAbilityDiveSpeed)
    return m_aiActions[Action_SwimFishUpg];
  if (abilities & kAbilityDive)
    return m_aiActions[Action_SwimFish];
  return m_aiActions[Action_Swim];
}
