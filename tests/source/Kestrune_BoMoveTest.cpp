/*
 * Checks how the hero drives, brakes, turns, pushes, dives and steers the ball, against a real
 * Box2D world. Each test begins with StartOnBall, which builds the world, the ball and then the
 * hero tied to it. Some tests run whole ticks through TickHero; others set fields by hand and call
 * a single method such as DriveBall or StepGround. Ground and contact stamps are judged against
 * the game clock, so Ground has to follow a change of the clock. Impulses can be read from the
 * ball's velocity at once, while forces show only after a world step, where StepAndMeasure works
 * them out.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FxSystem.h"
#include "GameStateTestUtil.h"
#include "HeroTestUtil.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "LevelTestUtil.h"
#include "Objects/BallTestFixture.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Extras/ResourceAnimObject.h"

namespace
{
// One whole tick in fixed point, used for the animation phase and the game clock alike. Shifting
// the game clock right by 32 bits gives whole ticks.
constexpr int64_t kOne = kAnimTickOne;
// The world moves on by this much per clock tick, so 30 ticks of the clock are half a second.
constexpr float kStep = 1.0f / 60.0f;
// These three are bits of the item list's ability mask; the cases combine them with a bitwise or.
constexpr uint32_t kSpeed = 1u << 8;
constexpr uint32_t kDive = 1u << 5;
constexpr uint32_t kFastDive = 1u << 6;
constexpr uint32_t kSwimTurnSound = 0x64ff7035;
// The order counts: the push test compares the posted events as a sequence.
const uint32_t kPushInsideSounds[] = {0xb2b92731, 0xddd4b44f, 0x02cfbf8a};
using Events = std::vector<uint32_t>;

std::shared_ptr<CAnimObject2DRef> MakeMainAnim() { return MakeHeroActionsAnim(); }

// Bo on the main ball of a running level: flat ground 400 pixels wide under
// the ball (or none), the sound engine hearing the hero's events and the
// game state's ball lock working on the level.
class BoMoveTest : public BallTestBase
{
protected:
  // The game state is reset before the base set-up, then the level is entered in both the game
  // state and the services. LookUpIndices comes only after the main animation is in place.
  void SetUp() override
  {
    ResetGameStateForTest();
    BallTestBase::SetUp();
    CSoundBankData bank;
    bank.m_uId = 8;
    Events events = {kBoSoundWalkLoopStart, kBoSoundWalkLoopEnd, kBoSoundSwimLoopStart, kBoSoundSwimLoopEnd,
                     kBoSoundClimbUp,       kBoSoundDive,        kSwimTurnSound};
    events.insert(events.end(), std::begin(kPushInsideSounds), std::end(kPushInsideSounds));
    for (uint32_t id : events)
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank("bo", bank);
    // Borrow lends out members of the fixture, here and for the effects below; the fixture stays
    // their owner.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    g_GameServices.m_pCurrentLevel = &m_Level;
    m_Bo.m_spMainAnim = MakeMainAnim();
    m_Bo.LookUpIndices();
    for (CFxSystem* fx : {&m_Dust, &m_Dive, &m_FastDive, &m_Ripple, &m_Surface, &m_SpeedFx})
      fx->m_lEmitters.clear();
    m_Bo.m_aspWalkDustFx[0] = Borrow(&m_Dust);
    m_Bo.m_spDiveFx = Borrow(&m_Dive);
    m_Bo.m_spFastDiveFx = Borrow(&m_FastDive);
    m_Bo.m_spSwimRippleFx = Borrow(&m_Ripple);
    m_Bo.m_spSwimSurfaceFx = Borrow(&m_Surface);
    m_Bo.m_spSpeedFx = Borrow(&m_SpeedFx);
  }
  void TearDown() override
  {
    // The level's objects go before the base tears down, and the game state is reset last.
    m_Level.m_lObjects.clear();
    BallTestBase::TearDown();
    ResetGameStateForTest();
  }

  // The world (pixels per second squared of gravity), the main ball at
  // (500, 300) and, with ground, the ball resting on it.
  void StartWorld(bool ground, float gravity = 1100.0f)
  {
    // With y pointing down, the ground's top edge is at 330, under a ball dropped from 300. It
    // reaches from x = -2000 to 3000, enough for the longest run: 240 ticks at 540 pixels per
    // second cover 2160 pixels, from 500 to about 2660.
    StartLevel(m_Level, gravity);
    m_pBall = AddBall(m_Level, CVector2{500.0f, 300.0f});
    m_pBody = m_pBall->m_pBody;
    if (ground)
    {
      CBox2DParams params;
      params.m_fFriction = 0.5f;
      m_pGround = CreateBoxBody(m_Level.m_pWorld.get(), CFloatRect{-2000.0f, 330.0f, 3000.0f, 360.0f}, params);
      // Half a second for the ball to fall the last bit and come to rest before the hero is tied
      // to it.
      for (int i = 0; i < 30; ++i)
        m_Level.m_pWorld->Step(kStep, 8, 3);
    }
  }

  // Bo walking (or in another state) on the ball, facing right.
  void StartOnBall(int32_t state, bool ground = true, float gravity = 1100.0f)
  {
    // The ball must exist before SwitchState, whose set-up joins the foot to it.
    StartWorld(ground, gravity);
    if (state == CKestrune_Bo::State_Swim)
    {
      // In a water area that pushes nothing.
      m_pBall->m_iWaterCount = 1;
      m_pBall->m_apWater[0] = nullptr;
    }
    // Swimming is entered through its own set-up; a different state gets the walking set-up and
    // then only has its number written over. The action is cleared so that none left by the set-up
    // holds him back.
    m_Bo.SwitchState(state == CKestrune_Bo::State_Swim ? state : CKestrune_Bo::State_Walk);
    m_Bo.m_iState = state;
    m_Bo.m_iAction = -1;
    // His set-up ties his foot to the ball.
    EXPECT_TRUE(m_Bo.m_pFootBody && m_Bo.m_pBallJoint);
    // A fresh ground stamp lets him count as standing at once, and the sounds of the set-up are
    // dropped so that a test sees only its own.
    Ground();
    ClearPosted();
  }

  // The ball alone, without the joint to Bo's foot, for measuring what it
  // takes.
  void FreeBall()
  {
    // DestroyJoint frees the joint, so the hero's pointer has to be cleared with it or it would
    // dangle.
    if (m_Bo.m_pBallJoint)
      m_Level.m_pWorld->DestroyJoint(m_Bo.m_pBallJoint);
    m_Bo.m_pBallJoint = nullptr;
  }
  // The ball's ground report of this clock.
  void Ground()
  {
    // Both stamps are set to now. Tests that want him off the ground move only the contact stamp
    // back afterwards.
    const int32_t clock = GetGameState().GetGameClockFrames();
    m_Bo.m_iGroundTime = clock;
    m_Bo.m_iGroundContactTime = clock;
  }
  void AdvanceClock()
  {
    ++GetGameState().m_iTickCounter;
    GetGameState().m_iGameClock += kOne;
  }
  // One game tick: the clocks, the hero and the world.
  void TickHero(float direction, int ticks = 1)
  {
    // The order matters: the ground stamp must carry the new clock before the hero looks at it,
    // and the world steps last so that the forces of this tick are integrated within it.
    GetGameState().m_fMoveDirection = direction;
    for (int i = 0; i < ticks; ++i)
    {
      AdvanceClock();
      Ground();
      m_Bo.Tick();
      m_Level.m_pWorld->Step(kStep, 8, 3);
    }
  }
  float VxPixels() const { return m_pBody->GetLinearVelocity().x * kPixelsPerMetre; }

  // The force and torque the ball took in one step without gravity or
  // contacts, from the change of its velocity (damping taken out).
  struct CTaken
  {
    b2Vec2 m_Force;
    float m_fTorque;
  };
  CTaken StepAndMeasure(const b2Vec2& before, float spinBefore)
  {
    // Box2D computes v' = (v + h F / m) / (1 + h d) for a step h and damping d. Solved for the
    // force, that is F = m / h * ((1 + h d) v' - v), and the torque follows the same way. The
    // caller must pass the velocities the ball had just before the step.
    m_Level.m_pWorld->Step(kStep, 8, 3);
    const b2Vec2 after = m_pBody->GetLinearVelocity();
    const float linear = 1.0f + kStep * m_pBody->GetLinearDamping();
    const float angular = 1.0f + kStep * m_pBody->GetAngularDamping();
    const b2Vec2 centre = m_pBody->GetLocalCenter();
    // GetInertia is taken about the body's origin, but a torque turns the body about its centre of
    // mass, so the share m |c|^2 of the offset is taken off again.
    const float inertia = m_pBody->GetInertia() - m_pBody->GetMass() * b2Dot(centre, centre);
    return CTaken{m_pBody->GetMass() / kStep * (linear * after - before),
                  inertia / kStep * (angular * m_pBody->GetAngularVelocity() - spinBefore)};
  }

  // The effects are declared before the hero, who holds borrowed pointers to them, so they are
  // destroyed after him.
  CFxSystem m_Dust, m_Dive, m_FastDive, m_Ripple, m_Surface, m_SpeedFx;
  CKestrune_Bo m_Bo;
  CObject_Ball* m_pBall = nullptr;
  b2Body* m_pBody = nullptr;
  b2Body* m_pGround = nullptr;
};

// Runs the ball four seconds to the right and then four to the left. It must pass 85 % of the
// limit, which is 382.5 for 450, and overshoot by no more than one tick of drive.
TEST_F(BoMoveTest, BoWalksAndSwimsTheBallBothWaysWithinTheSpeedLimits)
{
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    uint32_t m_uAbilities;
    float m_fLimit;
    float m_fFullDrive; // newtons
  } const cases[] = {
    {"walking", CKestrune_Bo::State_Walk, 0, 450.0f, 6.0f},
    {"walking with the speed ability", CKestrune_Bo::State_Walk, kSpeed, 540.0f, 6.0f},
    {"swimming", CKestrune_Bo::State_Swim, 0, 225.0f, 6.0f},
    {"swimming with the fast dive", CKestrune_Bo::State_Swim, kDive | kFastDive, 450.0f, 48.0f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    // World, hero and lock are all renewed, since a body locked in one case has no meaning in the
    // next.
    m_Level.ResetRuntime();
    m_Bo.Reset();
    GetGameState().m_pLockBody = nullptr;
    GetItemList().m_uAbilityMask = c.m_uAbilities;
    StartOnBall(c.m_iState);
    // The drive ends at the limit: past it by at most one tick of full drive.
    const float oneTick = c.m_fFullDrive / m_pBody->GetMass() * kStep * kPixelsPerMetre;
    // The leftward run starts from the full rightward speed, so its 240 ticks also cover the turn
    // and the reversal. The left-over speed enters its maximum too, but it is bound by the same
    // limit.
    for (const float direction : {1.0f, -1.0f})
    {
      float fastest = 0.0f;
      for (int i = 0; i < 240; ++i)
      {
        TickHero(direction);
        fastest = std::max(fastest, std::fabs(VxPixels()));
      }
      EXPECT_EQ(m_Bo.m_bFacingRight, direction > 0.0f) << "he turned to the way he walks";
      EXPECT_EQ(VxPixels() > 0.0f, direction > 0.0f) << "the ball follows him";
      EXPECT_GT(std::fabs(VxPixels()), 0.85f * c.m_fLimit) << direction;
      EXPECT_LT(fastest, c.m_fLimit + oneTick) << direction;
      EXPECT_EQ(m_Bo.m_iState, c.m_iState);
    }
  }
}

// The drive is full up to 90 % of the target speed and falls in a straight line to nothing at 100
// %. For a target of 450 it is 6 N at 405, 3 N at 427.5 and 0 from 450 on. Above the target it
// does not pull back; only a released stick brakes.
TEST_F(BoMoveTest, TheDriveFadesOutNearTheTargetSpeedAndTheBrakeHoldsTheBall)
{
  // Ball in free space; the pushed force record comes from a force area.
  StartOnBall(CKestrune_Bo::State_Walk, false, 0.0f);
  // The joint would pass the foot's reaction on to the ball and spoil the measured force.
  FreeBall();
  // Along: x along Bo's facing; torque along: the ball's spin his way.
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    bool m_bFacingRight;
    float m_fStick;
    // Changes the target speed, not the measured force: 0.5 against him lowers 450 to 250, and 0.5
    // with him raises it to 490.
    float m_fPushed; // x force of a force area this clock, 0 none
    // The "halfway" cases sit at 95 % of their own target, for example 0.95 * 250 = 237.5, and so
    // expect half of the drive.
    float m_fSpeed;  // pixels per second along
    float m_fForce;  // newtons along
    // Negative is up. Walking, the lift is a tenth of the drive and fades along with it: 3 N gives
    // -0.3 N.
    float m_fLift;   // newtons, y
    // The torque also follows the drive, at 0.02 newton metres per newton: 6 N gives 0.12 and 3 N
    // gives 0.06. The brake adds none.
    float m_fTorque; // newton metres along
  } const cases[] = {
    {"standing", CKestrune_Bo::State_Walk, true, 1.0f, 0.0f, 0.0f, 6.0f, -0.6f, 0.12f},
    {"at 90 %", CKestrune_Bo::State_Walk, true, 1.0f, 0.0f, 405.0f, 6.0f, -0.6f, 0.12f},
    {"halfway up the fade", CKestrune_Bo::State_Walk, true, 1.0f, 0.0f, 427.5f, 3.0f, -0.3f, 0.06f},
    {"at the limit", CKestrune_Bo::State_Walk, true, 1.0f, 0.0f, 450.0f, 0.0f, 0.0f, 0.0f},
    {"above it", CKestrune_Bo::State_Walk, true, 1.0f, 0.0f, 600.0f, 0.0f, 0.0f, 0.0f},
    {"left, halfway", CKestrune_Bo::State_Walk, false, -1.0f, 0.0f, 427.5f, 3.0f, -0.3f, 0.06f},
    {"a stick at 0.3 aims at 171", CKestrune_Bo::State_Walk, true, 0.3f, 0.0f, 162.45f, 3.0f, -0.3f, 0.06f},
    {"a force area against him: 250", CKestrune_Bo::State_Walk, false, -1.0f, 0.5f, 237.5f, 3.0f, -0.3f, 0.06f},
    {"a force area with him: 490", CKestrune_Bo::State_Walk, false, -1.0f, -0.5f, 465.5f, 3.0f, -0.3f, 0.06f},
    {"swimming: 225", CKestrune_Bo::State_Swim, true, 1.0f, 0.0f, 213.75f, 3.0f, 0.0f, 0.06f},
    {"swimming left", CKestrune_Bo::State_Swim, false, -1.0f, 0.0f, 0.0f, 6.0f, 0.0f, 0.12f},
    // Released: -3 x sqrt(4 m/s) against the velocity at his feet.
    {"braking", CKestrune_Bo::State_Walk, true, 0.0f, 0.0f, 400.0f, -6.0f, 0.0f, 0.0f},
    {"braking left", CKestrune_Bo::State_Walk, false, 0.0f, 0.0f, 100.0f, -3.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Bo.m_iState = c.m_iState;
    m_Bo.m_bFacingRight = c.m_bFacingRight;
    // Zero means no standstill is being timed, so nothing is carried over from a case with a
    // released stick.
    m_Bo.m_iStandStillStart = 0;
    const int32_t clock = GetGameState().GetGameClockFrames();
    m_Bo.m_PushedForce = CVector2{c.m_fPushed, 0.0f};
    // A push recorded on the previous tick still counts. Cases without one get an older stamp
    // besides their zero force.
    m_Bo.m_iPushedForceClock = c.m_fPushed != 0.0f ? clock - 1 : clock - 2;
    // The foot straight beside the ball: the whole swimming force is along.
    const float facing = c.m_bFacingRight ? 1.0f : -1.0f;
    m_pBody->SetTransform(b2Vec2(5.0f, 3.0f), 0.0f);
    // The foot goes 0.4 metres behind the ball, seen in his direction, and at the same height.
    // Swimming, the force then has no vertical part, which is why those cases expect a lift of 0.
    m_Bo.m_pFootBody->SetTransform(b2Vec2(5.0f - facing * 0.4f, 3.0f), 0.0f);
    m_Bo.m_pFootBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    const b2Vec2 before(facing * c.m_fSpeed * kMetresPerPixel, 0.0f);
    m_pBody->SetLinearVelocity(before);
    m_pBody->SetAngularVelocity(0.0f);
    Ground();
    // DriveBall is called directly, so no turn can change the facing the case has set. It only
    // adds up forces; the velocity still equals the one stored in "before" when the step begins.
    m_Bo.DriveBall(c.m_fStick);
    const CTaken taken = StepAndMeasure(before, 0.0f);
    // Multiplying by the facing turns world x and spin into values along his way, so the left and
    // right cases share one sign.
    EXPECT_NEAR(taken.m_Force.x * facing, c.m_fForce, 0.05f);
    EXPECT_NEAR(taken.m_Force.y, c.m_fLift, 0.02f);
    EXPECT_NEAR(taken.m_fTorque * facing, c.m_fTorque, 0.005f);
  }
}
// Released on flat ground with a still ball, Bo has it locked 16 clock
// ticks later unless a flipper touches it, his foot moves or a use
// approach is on; any input frees it.
TEST_F(BoMoveTest, StandingStillLocksTheBallAndInputFreesIt)
{
  struct
  {
    const char* m_pWhat;
    bool m_bFlipper;
    bool m_bFootMoving;
    bool m_bUseApproach;
  } const cases[] = {
    {"still", false, false, false},
    {"on a flipper", true, false, false},
    {"foot moving", false, true, false},
    {"use approach", false, false, true},
  };
  // While this object is attached to the ground body, the flat ground counts as a flipper.
  CObject flipper;
  flipper.m_iKind = ObjectKind_FlipperRune;
  flipper.m_pLevel = &m_Level;
  CObject used;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Level.ResetRuntime();
    m_Bo.Reset();
    GetGameState().m_pLockBody = nullptr;
    StartOnBall(CKestrune_Bo::State_Walk);
    if (c.m_bFlipper)
      SetBodyObject(m_pGround, &flipper);
    // This tick with a released stick starts the wait; the ball must not be locked yet.
    TickHero(0.0f);
    ASSERT_EQ(GetGameState().m_pLockBody, nullptr);
    // The check comes before the step, so the last one still finds the ball free 15 ticks after
    // the release, and the step that follows, at 16, must lock it. The world is not stepped here,
    // which keeps the ball where it is.
    for (int i = 0; i < 16; ++i)
    {
      // Half a metre per second is enough to count as moving; it is set again before each step so
      // that it lasts through the wait.
      if (c.m_bFootMoving)
        m_Bo.m_pFootBody->SetLinearVelocity(b2Vec2(0.5f, 0.0f));
      if (c.m_bUseApproach)
      {
        // Kept on for the whole wait, over the ball.
        used.m_iX = static_cast<int32_t>(m_pBody->GetPosition().x * kPixelsPerMetre);
        m_Bo.m_pUseApproach = &used;
        m_Bo.m_iUseApproachStart = GetGameState().GetGameClockFrames();
      }
      const bool locked = GetGameState().m_pLockBody != nullptr;
      EXPECT_FALSE(locked) << i;
      AdvanceClock();
      Ground();
      m_Bo.StepGround(0.0f);
    }
    const bool locks = !c.m_bFlipper && !c.m_bFootMoving && !c.m_bUseApproach;
    EXPECT_EQ(GetGameState().m_pLockBody != nullptr, locks) << "16 ticks after the release";
    if (!locks)
      continue;
    // Gravity still acts during this step, so an unlocked ball could shift; a locked one must stay
    // within 0.0001 metres, a hundredth of a pixel.
    const b2Vec2 at = m_pBody->GetPosition();
    m_Level.m_pWorld->Step(kStep, 8, 3);
    EXPECT_LT((m_pBody->GetPosition() - at).Length(), 1e-4f) << "pinned";
    // One tick of input must both release the lock and clear the timer; otherwise the old start
    // time could lock the ball again.
    TickHero(1.0f);
    EXPECT_EQ(GetGameState().m_pLockBody, nullptr) << "the stick frees it";
    EXPECT_EQ(m_Bo.m_iStandStillStart, 0);
    TickHero(1.0f, 20);
    EXPECT_GT(VxPixels(), 100.0f) << "and the ball rolls again";
  }
  // The flipper is a local and gone by the time of TearDown, so the ground body must not keep a
  // pointer to it.
  SetBodyObject(m_pGround, nullptr);
}

// The phase grows by 2.1 * speed * slow-motion scale, with the speed taken from the whole velocity
// and the sign from its x. So (4, -3) is 5 m/s, capped to 2.5, and gives 5.25, while (1.2, 1.6) is
// 2 m/s and gives 4.2.
TEST_F(BoMoveTest, TheGroundStepAdvancesTheWalkCycleAndPlaysTheLoopSound)
{
  StartOnBall(CKestrune_Bo::State_Walk, false, 0.0f);
  // Phase in animation ticks: 2.1 per tick per m/s, at most 2.5 m/s counted.
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    bool m_bUnderwater;
    b2Vec2 m_Velocity; // metres per second
    float m_fScale;
    // Ticks since the ball last touched ground. At 10 the phase stops, although the ground stamp
    // itself is current.
    int32_t m_iContactAgo;
    double m_dPhase;
    // The walking loop sounds only when he walks forwards, and the swimming loop only under water.
    int32_t m_iLoop;
    // Only the standing case counts on, from 3 to 4; the others fall back to 0. At 0.009 m/s he
    // counts as standing even though the phase still creeps.
    int32_t m_iIdleTicks; // after 3 idle ticks
  } const cases[] = {
    {"walking", CKestrune_Bo::State_Walk, false, {1.5f, 0.0f}, 1.0f, 0, 3.15, CKestrune_Bo::LoopSound_Walk, 0},
    {"walking back", CKestrune_Bo::State_Walk, false, {-1.0f, 0.0f}, 1.0f, 0, -2.1, CKestrune_Bo::LoopSound_None, 0},
    {"fast", CKestrune_Bo::State_Walk, false, {4.0f, -3.0f}, 1.0f, 0, 5.25, CKestrune_Bo::LoopSound_Walk, 0},
    {"slow motion", CKestrune_Bo::State_Walk, false, {1.5f, 0.0f}, 0.5f, 0, 1.575, CKestrune_Bo::LoopSound_Walk, 0},
    {"still", CKestrune_Bo::State_Walk, false, {0.009f, 0.0f}, 1.0f, 0, 0.0189, CKestrune_Bo::LoopSound_None, 4},
    {"off the ground for 10", CKestrune_Bo::State_Walk, false, {1.5f, 0.0f}, 1.0f, 10, 0.0,
     CKestrune_Bo::LoopSound_None, 0},
    {"swimming under water", CKestrune_Bo::State_Swim, true, {1.2f, 1.6f}, 1.0f, 0, 4.2,
     CKestrune_Bo::LoopSound_Swim, 0},
    {"swimming at the surface", CKestrune_Bo::State_Swim, false, {1.2f, 1.6f}, 1.0f, 0, 4.2,
     CKestrune_Bo::LoopSound_None, 0},
    {"in a dialogue", CKestrune_Bo::State_Dialogue, false, {-3.0f, 0.0f}, 1.0f, 0, -5.25,
     CKestrune_Bo::LoopSound_None, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Bo.m_iState = c.m_iState;
    m_pBall->m_bUnderwater = c.m_bUnderwater;
    GetGameState().m_SlowMotion.m_fCurrentScale = c.m_fScale;
    // Starting from a loop that no case expects makes "none" a real change too, not just a value
    // left untouched.
    m_Bo.SetLoopSound(CKestrune_Bo::LoopSound_Hang);
    m_Bo.m_iIdleTicks = 3;
    m_Bo.m_iWalkPhase = 0;
    AdvanceClock();
    Ground();
    m_Bo.m_iGroundContactTime -= c.m_iContactAgo;
    m_pBody->SetLinearVelocity(c.m_Velocity);
    // No world step follows, so the phase comes purely from the velocity set above, whatever brake
    // the released stick applies.
    m_Bo.StepGround(0.0f);
    EXPECT_NEAR(static_cast<double>(m_Bo.m_iWalkPhase) / static_cast<double>(kOne), c.m_dPhase, 1e-5);
    EXPECT_EQ(m_Bo.m_iLoopSound, c.m_iLoop);
    EXPECT_EQ(m_Bo.m_iIdleTicks, c.m_iIdleTicks);
  }
}

// Push acts sideways along his facing with 1.44 newton seconds, and ApplyDiveImpulse straight down
// with 1.1, or 1.5 with the fast dive.
TEST_F(BoMoveTest, PushAndDiveImpulsesKickTheBall)
{
  StartOnBall(CKestrune_Bo::State_Walk, false, 0.0f);
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    bool m_bFacingRight;
    uint32_t m_uAbilities;
    bool m_bDive;
    b2Vec2 m_Impulse;
  } const cases[] = {
    {"push from inside", CKestrune_Bo::State_Inside, true, 0, false, {1.44f, 0.0f}},
    {"push from inside to the left", CKestrune_Bo::State_Inside, false, 0, false, {-1.44f, 0.0f}},
    {"push while walking", CKestrune_Bo::State_Walk, true, 0, false, {1.44f, 0.0f}},
    {"push while walking left", CKestrune_Bo::State_Walk, false, 0, false, {-1.44f, 0.0f}},
    {"dive", CKestrune_Bo::State_Swim, true, kDive, true, {0.0f, 1.1f}},
    {"fast dive", CKestrune_Bo::State_Swim, true, kDive | kFastDive, true, {0.0f, 1.5f}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Bo.m_iState = c.m_iState;
    m_Bo.m_bFacingRight = c.m_bFacingRight;
    GetItemList().m_uAbilityMask = c.m_uAbilities;
    CFlipperInput& holdOffs = GetGameState().m_Flippers;
    // Hold-offs are wiped per case, so a non-zero value below can only come from the call under
    // test.
    holdOffs = CFlipperInput();
    // Zero is a marker: a push from inside must put the ball's set friction back, and the other
    // kicks must leave it alone.
    m_pBody->GetFixtureList()->SetFriction(0.0f);
    m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    m_pBody->SetAngularVelocity(0.0f);
    // Box2D ignores an impulse on a sleeping body unless it is asked to wake it, so this shows
    // that the kick wakes the ball.
    m_pBody->SetAwake(false);
    ClearPosted();
    if (c.m_bDive)
      m_Bo.ApplyDiveImpulse();
    else
      m_Bo.Push();
    // The ball started at rest, so mass times velocity is the whole impulse; no step is needed.
    const b2Vec2 impulse = m_pBody->GetMass() * m_pBody->GetLinearVelocity();
    EXPECT_NEAR(impulse.x, c.m_Impulse.x, 1e-4f);
    EXPECT_NEAR(impulse.y, c.m_Impulse.y, 1e-4f);
    EXPECT_FLOAT_EQ(m_pBody->GetAngularVelocity(), 0.0f) << "at the ball's centre";
    EXPECT_TRUE(m_pBody->IsAwake());
    const bool inside = c.m_iState == CKestrune_Bo::State_Inside;
    EXPECT_FLOAT_EQ(m_pBody->GetFixtureList()->GetFriction(), inside ? g_BallSettings.m_fFriction : 0.0f);
    EXPECT_EQ(Posted(kMainBallObject),
              inside ? Events(std::begin(kPushInsideSounds), std::end(kPushInsideSounds)) : Events{});
    // Pushed along, Bo does not walk that way for half a second.
    const int32_t holdOff = c.m_iState == CKestrune_Bo::State_Walk ? GetGameState().GetGameClockFrames() + 30 : 0;
    EXPECT_EQ(holdOffs.m_iRightHoldOff, c.m_bFacingRight ? holdOff : 0);
    EXPECT_EQ(holdOffs.m_iLeftHoldOff, c.m_bFacingRight ? 0 : holdOff);
  }
}

// Turns him from right to left in each state and checks the animation, the sound and the hop, then
// tries to turn him back while the last turn is still running.
TEST_F(BoMoveTest, TurningOnTheBallHopsUnlessAnActionBlocks)
{
  StartOnBall(CKestrune_Bo::State_Walk, false, 0.0f);
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    uint32_t m_uAbilities;
    const char* m_pAction;
    // Impulse in newton seconds, negative being up. Only the walking turn lifts the ball.
    float m_fHop;
    Events m_lPosted;
  } const cases[] = {
    {"walking", CKestrune_Bo::State_Walk, kFastDive, "switch_side", -0.3f, {kBoSoundClimbUp}},
    {"swimming", CKestrune_Bo::State_Swim, 0, "switch_side", 0.0f, {kSwimTurnSound}},
    {"swimming, dive", CKestrune_Bo::State_Swim, kDive, "swim_switch_side_fish", 0.0f, {kSwimTurnSound}},
    {"swimming, fast dive", CKestrune_Bo::State_Swim, kDive | kFastDive, "swim_switch_side_fish_upg", 0.0f,
     {kSwimTurnSound}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Bo.m_iState = c.m_iState;
    m_Bo.m_bFacingRight = true;
    // Without this the turn of the case before would still be busy and would block this one.
    m_Bo.m_iAction = -1;
    m_Bo.m_bBehindBall = false;
    GetItemList().m_uAbilityMask = c.m_uAbilities;
    m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    AdvanceClock();
    Ground();
    ClearPosted();
    m_Bo.StepGround(-1.0f);
    EXPECT_FALSE(m_Bo.m_bFacingRight);
    EXPECT_STREQ(m_Bo.GetActionName(m_Bo.m_iAction), c.m_pAction);
    ASSERT_FALSE(m_Bo.m_Queue.m_lEntries.empty());
    // With no blending, the turn's animation cuts in at once, in step with the facing that has
    // already flipped.
    EXPECT_EQ(m_Bo.m_Queue.m_lEntries.back().m_iBlendIn, 0);
    EXPECT_EQ(m_Bo.m_Queue.m_lEntries.back().m_iBlendOut, 0);
    EXPECT_TRUE(m_Bo.m_bBehindBall);
    EXPECT_EQ(m_Bo.m_iState, c.m_iState) << "set up again in the same state";
    EXPECT_EQ(Posted(kMainBallObject), c.m_lPosted);
    // Walking, the hop; the drive then goes on leftward in the same tick.
    const b2Vec2 taken = m_pBody->GetMass() * m_pBody->GetLinearVelocity();
    EXPECT_NEAR(taken.y, c.m_fHop, 1e-4f);
    EXPECT_NEAR(taken.x, 0.0f, 1e-4f) << "forces come with the next step";
  }

  // Against his facing while the turn still blocks: no turn and no drive;
  // the busy Bo does not brake either.
  m_Bo.m_iState = CKestrune_Bo::State_Walk;
  ASSERT_TRUE(m_Bo.IsActionBusy());
  const int32_t action = m_Bo.m_iAction;
  const b2Vec2 before(-2.0f, 0.0f);
  FreeBall();
  m_pBody->SetAwake(false); // forgets the forces of the turns above
  // A velocity other than zero also wakes the ball again, so the step below does move it.
  m_pBody->SetLinearVelocity(before);
  m_pBody->SetAngularVelocity(0.0f);
  Ground();
  m_Bo.StepGround(1.0f);
  EXPECT_FALSE(m_Bo.m_bFacingRight);
  EXPECT_EQ(m_Bo.m_iAction, action);
  const CTaken taken = StepAndMeasure(before, 0.0f);
  EXPECT_NEAR(taken.m_Force.x, 0.0f, 0.05f);
  EXPECT_NEAR(taken.m_Force.y, 0.0f, 0.02f);
}

// Both ways of steering blend the ball's speed towards one that shrinks with the distance left,
// and both stop its vertical motion. They differ in how t grows and in that the approach can end
// itself.
TEST_F(BoMoveTest, SteeringAndTheUseApproachBringTheBallToTheTarget)
{
  StartOnBall(CKestrune_Bo::State_Walk, false, 0.0f);
  // On a whole clock tick, so that the approach's start is exact.
  GetGameState().m_iGameClock = GetGameState().m_iGameClock >> 32 << 32;
  CObject used;
  used.m_iX = 510;
  struct
  {
    const char* m_pWhat;
    bool m_bUse;       // the use approach, else the action steering
    // Steering uses t = elapsed / 152, held between 0 and 1; the approach uses elapsed / 120, held
    // at 0.5. So 38 ticks give t = 0.25, an aim of 10 * 60 * 0.25 = 150 and a weight of 0.5, which
    // takes 100 to 125.
    double m_dElapsed; // clock ticks since the start
    float m_fVx;       // pixels per second before
    float m_fExpected; // after
    // Set when more than 120 ticks have passed or the ball is slow and at the target; the ball is
    // then stopped completely.
    bool m_bEnded;
    float m_fDx = 10.0f; // target x - ball x
  } const cases[] = {
    // vx' = vx + sqrt(t) (dx 60 t - vx).
    {"steering at full strength", false, 152.0, 100.0f, 600.0f, false},
    {"steering long after", false, 400.0, 100.0f, 600.0f, false},
    {"steering a quarter in", false, 38.0, 100.0f, 100.0f + 0.5f * (150.0f - 100.0f), false},
    {"steering before the start", false, -5.0, 100.0f, 100.0f, false},
    {"approach a fifth in", true, 24.0, 0.0f, std::sqrt(0.2f) * 120.0f, false},
    {"approach, t held at 0.5", true, 90.0, 0.0f, std::sqrt(0.5f) * 300.0f, false},
    {"approach after 121 ticks", true, 121.0, 0.0f, 0.0f, true},
    {"approach there and slow", true, 30.0, 0.0f, 0.0f, true, 0.1f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_pBody->SetTransform(b2Vec2((510.0f - c.m_fDx) * kMetresPerPixel, 3.0f), 0.0f);
    m_pBody->SetLinearVelocity(b2Vec2(c.m_fVx * kMetresPerPixel, -1.0f));
    m_pBody->SetAngularVelocity(2.0f);
    const int64_t start = GetGameState().m_iGameClock - static_cast<int64_t>(c.m_dElapsed * kOne);
    if (c.m_bUse)
    {
      m_Bo.m_pUseApproach = &used;
      // The approach keeps its start in whole ticks, while the action steering keeps the full
      // fixed-point clock.
      m_Bo.m_iUseApproachStart = static_cast<int32_t>(start >> 32);
      m_Bo.StepUseApproach();
    }
    else
    {
      m_Bo.m_iActionStart = start;
      m_Bo.m_iSteerTarget = 510;
      m_Bo.StepSteering();
    }
    EXPECT_NEAR(VxPixels(), c.m_fExpected, 0.01f);
    EXPECT_FLOAT_EQ(m_pBody->GetLinearVelocity().y, 0.0f) << "held level while steered";
    // While steered, the spin loses an angular impulse of 0.001 times itself, so its change is
    // divided by the inertia. This holds even before the start, when t is 0 and the sideways speed
    // stays as it was.
    const float inverseInertia = 1.0f / m_pBody->GetInertia();
    EXPECT_NEAR(m_pBody->GetAngularVelocity(), c.m_bEnded ? 0.0f : 2.0f * (1.0f - 0.001f * inverseInertia), 1e-5f);
    EXPECT_EQ(m_Bo.m_pUseApproach, c.m_bUse && !c.m_bEnded ? &used : nullptr);
    // A still running approach must not reach into the next case.
    m_Bo.m_pUseApproach = nullptr;
  }
}
// A water area whose surface lies 100 pixels above its centre.
class CTestWater : public CObject
{
public:
  // The height of 200 matches the body made in the effects test, centred at y = 400. The surface
  // is thus at y = 300, just where that test puts the ball.
  CIntRect GetBounds() const override { return CIntRect{0, 300, 400, 500}; }
};

TEST_F(BoMoveTest, DustDiveRippleAndSpeedEffectsComeOnTheirTicks)
{
  StartOnBall(CKestrune_Bo::State_Walk, false, 0.0f);
  // Each effect names a sound: what the ball posted shows what it spawned.
  std::vector<uint32_t> fxSounds;
  CSoundBankData bank;
  bank.m_uId = 9;
  for (CFxSystem* fx : {&m_Dust, &m_Dive, &m_FastDive, &m_Ripple, &m_Surface, &m_SpeedFx})
  {
    fx->m_sSoundEvent = "fx_sound_" + std::to_string(fxSounds.size());
    fxSounds.push_back(AK::SoundEngine::GetIDFromString(fx->m_sSoundEvent.c_str()));
    CSoundBankEvent event;
    event.m_uId = fxSounds.back();
    bank.m_lEvents.push_back(event);
  }
  LoadBank("fx", bank);
  // The sounds lie in the order of the loop above, so these indices must follow any change to that
  // list.
  const uint32_t dust = fxSounds[0], dive = fxSounds[1], fastDive = fxSounds[2], ripple = fxSounds[3],
                 surface = fxSounds[4], speed = fxSounds[5];
  // Drops the hero's own sounds, such as the loops, and keeps the order in which the effects were
  // posted.
  auto spawned = [&fxSounds]() {
    Events events;
    for (uint32_t id : Posted(kMainBallObject))
      if (std::find(fxSounds.begin(), fxSounds.end(), id) != fxSounds.end())
        events.push_back(id);
    return events;
  };
  CTestWater water;
  water.m_pLevel = &m_Level;
  water.m_pBody = CreateBoxBody(m_Level.m_pWorld.get(), CFloatRect{300.0f, 300.0f, 700.0f, 500.0f}, CBox2DParams{});

  // The order of the cases matters: the fast dive replaces the normal dive effect for good, so
  // "diving along" has to come before it.
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    uint32_t m_uAbilities;
    // The pairs of cases close in on the thresholds: dust starts between 1.9 and 2.5, the dive
    // effect between 3.1 and 3.2.
    float m_fVx; // metres per second
    int32_t m_iMaterial;
    // Three ticks without contact already stop the dust, while the swimming effects do not need
    // contact at all.
    int32_t m_iContactAgo;
    int32_t m_iClockMod16;
    bool m_bUnderwater;
    float m_fWaterAngle;
    Events m_lSpawned;
  } const cases[] = {
    {"walking dust", CKestrune_Bo::State_Walk, 0, 2.5f, SurfaceMaterial_Grass, 0, 3, false, 0.0f, {dust}},
    {"dust of every fourth tick", CKestrune_Bo::State_Walk, 0, 2.5f, SurfaceMaterial_Grass, 0, 4, false, 0.0f, {}},
    {"no dust on a rail", CKestrune_Bo::State_Walk, 0, 2.5f, SurfaceMaterial_MetalRail, 0, 3, false, 0.0f, {}},
    {"too slow for dust", CKestrune_Bo::State_Walk, 0, 1.9f, SurfaceMaterial_Grass, 0, 3, false, 0.0f, {}},
    {"in the air", CKestrune_Bo::State_Walk, 0, 2.5f, SurfaceMaterial_Grass, 3, 3, false, 0.0f, {}},
    {"diving along", CKestrune_Bo::State_Swim, 0, 3.2f, SurfaceMaterial_Grass, 10, 7, true, 0.0f, {dive}},
    {"diving along fast", CKestrune_Bo::State_Swim, kFastDive, 3.2f, SurfaceMaterial_Grass, 10, 7, true, 0.0f,
     {fastDive}},
    {"too slow to dive", CKestrune_Bo::State_Swim, 0, 3.1f, SurfaceMaterial_Grass, 10, 7, true, 0.0f, {}},
    {"at the surface", CKestrune_Bo::State_Swim, 0, 1.5f, SurfaceMaterial_Grass, 10, 0, false, 0.0f,
     {ripple, surface}},
    {"at the surface, off its tick", CKestrune_Bo::State_Swim, 0, 1.5f, SurfaceMaterial_Grass, 10, 8, false, 0.0f,
     {}},
    {"under water", CKestrune_Bo::State_Swim, 0, 1.5f, SurfaceMaterial_Grass, 10, 0, true, 0.0f, {}},
    {"in tilted water", CKestrune_Bo::State_Swim, 0, 1.5f, SurfaceMaterial_Grass, 10, 0, false, 0.3f, {}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Bo.m_iState = c.m_iState;
    GetItemList().m_uAbilityMask = c.m_uAbilities;
    m_pBall->m_SurfaceSound.m_iMaterial = c.m_iMaterial;
    m_pBall->m_bUnderwater = c.m_bUnderwater;
    const bool swimming = c.m_iState == CKestrune_Bo::State_Swim;
    m_pBall->m_iWaterCount = swimming ? 1 : 0;
    m_pBall->m_apWater[0] = swimming ? &water : nullptr;
    water.m_pBody->SetTransform(water.m_pBody->GetPosition(), c.m_fWaterAngle);
    // Moves to the next block of 16 ticks and then to the wanted tick in it, so the clock never
    // runs back. From 37 with 3 wanted: 32 + 16 + 3 = 51, and 51 mod 16 is 3.
    const int64_t frames = (GetGameState().m_iGameClock >> 32) / 16 * 16 + 16 + c.m_iClockMod16;
    GetGameState().m_iGameClock = frames << 32;
    Ground();
    m_Bo.m_iGroundContactTime -= c.m_iContactAgo;
    m_pBody->SetTransform(b2Vec2(5.0f, 3.0f), 0.0f);
    m_pBody->SetLinearVelocity(b2Vec2(c.m_fVx, 0.0f));
    ClearPosted();
    m_Bo.StepGround(0.0f);
    EXPECT_EQ(spawned(), c.m_lSpawned);
  }
  EXPECT_EQ(m_Bo.m_spDiveFx.get(), &m_FastDive) << "the fast dive's effect stays";
  // The water is a local of this test, so the ball must let go of it; the walking checks below
  // also need a ball outside water.
  m_pBall->m_iWaterCount = 0;
  m_pBall->m_apWater[0] = nullptr;

  // The dust of a left-facing Bo is mirrored.
  for (const bool right : {true, false})
  {
    m_Bo.m_iState = CKestrune_Bo::State_Walk;
    m_Bo.m_bFacingRight = right;
    GetItemList().m_uAbilityMask = 0;
    m_pBall->m_SurfaceSound.m_iMaterial = SurfaceMaterial_Grass;
    m_pBall->m_bUnderwater = false;
    GetGameState().m_iGameClock = ((GetGameState().m_iGameClock >> 32) / 16 * 16 + 16 + 3) << 32;
    Ground();
    m_pBody->SetTransform(b2Vec2(5.0f, 3.0f), 0.0f);
    m_pBody->SetLinearVelocity(b2Vec2(2.5f, 0.0f));
    m_Bo.StepGround(0.0f);
    // Dust from earlier cases may still be in the scene, so the search runs to the end and keeps
    // the last match as the newest one.
    const CSceneObject_FxSystemInstance* last = nullptr;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      const auto* fx = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      if (fx && fx->m_Instance.m_pFx == &m_Dust)
        last = fx;
    }
    ASSERT_TRUE(last) << (right ? "right" : "left");
    EXPECT_EQ(last->m_bMirror, !right) << (right ? "right" : "left");
  }

  // Near the top speed with the speed ability, at most every 11th tick.
  m_Bo.m_iState = CKestrune_Bo::State_Walk;
  GetItemList().m_uAbilityMask = kSpeed;
  // Twelve ticks in a row at the same speed: the effect comes on the first, is held back for ten,
  // and returns 11 ticks after it.
  const Events expected[] = {{speed}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {speed}};
  for (const Events& e : expected)
  {
    AdvanceClock();
    Ground();
    m_pBody->SetLinearVelocity(b2Vec2(5.2f, 0.0f)); // 0.963 of 540
    ClearPosted();
    m_Bo.DriveBall(1.0f);
    EXPECT_EQ(spawned(), e);
  }
  m_pBody->SetLinearVelocity(b2Vec2(5.1f, 0.0f)); // 0.944 of 540
  // Twenty ticks is more than the pause between two effects, so only the lower speed can be what
  // keeps this one away.
  GetGameState().m_iGameClock += 20 * kOne;
  Ground();
  ClearPosted();
  m_Bo.DriveBall(1.0f);
  EXPECT_EQ(spawned(), Events{});
  // Held to a target of 0 by a force area against him, he is at no
  // fraction of it.
  m_Bo.m_PushedForce = CVector2{-2.0f, 0.0f};
  // Stamped with the current clock, so the force counts. The ball still moves at 0.5 m/s, and
  // dividing that by a target of 0 would give no usable fraction, so nothing may spawn.
  m_Bo.m_iPushedForceClock = GetGameState().GetGameClockFrames();
  m_pBody->SetLinearVelocity(b2Vec2(0.5f, 0.0f));
  ClearPosted();
  m_Bo.DriveBall(1.0f);
  EXPECT_EQ(spawned(), Events{});
}
} // namespace
