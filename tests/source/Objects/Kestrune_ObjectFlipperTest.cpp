/*
 * Tests the basic flipper from button press to struck ball: each test loads a level with paddles
 * through the real loader, holds buttons and runs whole game frames. Links in the JSON send each
 * paddle's events to a recorder object, whose list shows what was fired and in which order.
 * Gravity is off, so a ball moves only by the speed it is given and by what it touches. Positions
 * in the JSON and in the tests are pixels while Box2D works in metres, at 100 px each. Loading
 * again gives each case a new recorder and new paddles.
 */
#include "Objects/Kestrune_ObjectFlipper.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_SceneView.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "../UI/MapTestUtil.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/JsonNode.h"

namespace
{
constexpr int32_t kRecorderId = 99;
constexpr int32_t kLeftId = 1;
constexpr int32_t kRightId = 2;

// Stands in the level as the target of the flippers' links and writes down each input it gets,
// with the side of the sender.
class CRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject* origin, bool) override
  {
    // Only the object with id 2 counts as right; another sender, or none, is written as left. The
    // text is the input plus the side, such as "onflip right".
    m_lInputs.push_back(std::string(input) + (origin && origin->m_iId == kRightId ? " right" : " left"));
    return true;
  }
  void ListInputs(std::vector<std::string>& names) const override { names.insert(names.end(), {"onflip", "onrelease"}); }
  std::vector<std::string> m_lInputs;
};

using Inputs = std::vector<std::string>;

// Links both events to the recorder's id 99. The extra keys go in just before the closing brace,
// so they must start with a comma.
std::string Flipper(int32_t id, const char* pos, bool left, const std::string& extra = "")
{
  return "{\"type\":\"flipper_basic\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos + "\",\"left\":" +
         (left ? "1" : "0") + ",\"impulse0\":\"onflip,onflip,99\",\"impulse1\":\"onrelease,onrelease,99\"" + extra +
         "}";
}

// A left flipper pivoting at (0, 0) and a right one at (400, 0), both at
// angle 0, in a level loaded through the real loader, the current level of
// the game state, stepped by the game step that reads the buttons.
class FlipperTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    // The base comes first, and the game state is then reset in the way that keeps what the base
    // has set up. The gravity is cleared last, so the resets cannot bring it back.
    BallTestBase::SetUp();
    ResetGameStateKeepingFixture();
    LoadSilentBank("flipper", 9, {kFlipperSoundFlipLeft, kFlipperSoundFlipRight, kFlipperSoundReleaseLeft,
                                  kFlipperSoundReleaseRight});
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  void TearDown() override
  {
    // The game state only borrows the fixture's level, so its pointer is dropped before the state
    // is reset and the base takes the level down.
    GetGameState().m_spCurrentLevel.reset();
    ResetGameStateForTest();
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects)
  {
    // A new recorder for each load means that the input list starts empty, so tests can compare it
    // as a whole.
    m_Recorder = std::make_shared<CRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("flippers", objects, m_Recorder, kRecorderId));
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    // Looked up again on each load because the objects are new. A level without one of the two ids
    // leaves that pointer null, as when only left paddles are loaded.
    m_pLeft = dynamic_cast<CObject_Flipper_Basic*>(m_Level.FindById(kLeftId, true));
    m_pRight = dynamic_cast<CObject_Flipper_Basic*>(m_Level.FindById(kRightId, true));
  }
  // Both paddles get the same extra keys; only the side, the id and the position differ.
  void LoadPair(const std::string& extra = "")
  {
    LoadLevel(Flipper(kLeftId, "0,0", true, extra) + "," + Flipper(kRightId, "400,0", false, extra));
    ASSERT_TRUE(m_pLeft && m_pRight);
    ASSERT_TRUE(m_pLeft->m_pBody && m_pRight->m_pBody);
  }

  // Sets the state of the button and nothing more; the paddle learns of it when the next Frame
  // reads the input.
  static void Hold(int32_t action, bool held) { GetGameInput().m_abHeld[action] = held; }

  // One game frame: the clocks, then the game step (buttons, level tick).
  static void Frame()
  {
    GetGameState().AdvanceGameTime(false);
    GetGameState().Step();
  }

  // How far the paddle has risen (radians; positive for both sides).
  static float Rise(const CObject_Flipper_Basic* flipper)
  {
    // With y pointing down a left paddle lifts its tip by turning to negative angles and a right
    // one to positive angles, so the sign is evened out here.
    const float angle = flipper->m_pBody->GetAngle();
    return flipper->IsLeft() ? -angle : angle;
  }

  std::shared_ptr<CRecorder> m_Recorder;
  CObject_Flipper_Basic* m_pLeft = nullptr;
  CObject_Flipper_Basic* m_pRight = nullptr;
};

// A point of the paddle's top edge at the distance along the rest axis,
// raised by the clearance (pixels), for a left flipper at (0, 0) and angle 0.
CVector2 AbovePaddle(float along, float clearance)
{
  // The tip lies at (120, 55), 132 px from the pivot, and half the paddle's width shrinks evenly
  // from 24 px at the pivot to 15 px at the tip. At 90 px along it is 17.9 px; with a clearance of
  // 30.5 the point is about (102.0, -6.5). A ball of radius 30 placed there hangs half a pixel
  // clear of the edge.
  const float lx = 120.0f, ly = 55.0f;
  const float length = std::sqrt(lx * lx + ly * ly);
  const CVector2 u{lx / length, ly / length};
  const CVector2 n{-u.y, u.x}; // points below the paddle
  const float half = 24.0f + (15.0f - 24.0f) * along / length;
  return CVector2{u.x * along - n.x * (half + clearance), u.y * along - n.y * (half + clearance)};
}
} // namespace

TEST_F(FlipperTest, EachButtonRaisesItsSideInThreeTicksFromTheFrameItIsReadAndDropsItInThree)
{
  struct Case
  {
    int32_t m_iAction;
    bool m_bLeft;
  };
  for (const Case& c : {Case{ACTION_FLIPPER_LEFT, true}, Case{ACTION_FLIPPER_RIGHT, false}})
  {
    SCOPED_TRACE(c.m_bLeft ? "left" : "right");
    LoadPair();
    CObject_Flipper_Basic* moved = c.m_bLeft ? m_pLeft : m_pRight;
    CObject_Flipper_Basic* still = c.m_bLeft ? m_pRight : m_pLeft;
    const std::string side = c.m_bLeft ? " left" : " right";
    // One frame without a press shows that the paddle rests at 0 before the timing starts.
    Frame();
    EXPECT_FLOAT_EQ(Rise(moved), 0.0f);

    // The press is read and moves the paddle in the same game step.
    Hold(c.m_iAction, true);
    // A tick turns the paddle by 0.4 rad, and the third step is cut short at the raised angle. The
    // repeated last value checks that a held paddle stays there.
    const float rises[] = {0.4f, 0.8f, kFlipperRaisedAngle, kFlipperRaisedAngle};
    for (size_t tick = 0; tick < 4; ++tick)
    {
      Frame();
      EXPECT_NEAR(Rise(moved), rises[tick], 1e-4f) << "tick " << tick;
      EXPECT_FLOAT_EQ(Rise(still), 0.0f);
      if (tick == 0)
      {
        // The event has to arrive in the first tick of the movement, not once the paddle is up.
        EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip" + side});
      }
    }
    EXPECT_TRUE(moved->m_bRaised);
    EXPECT_FALSE(still->m_bRaised);

    Hold(c.m_iAction, false);
    // The fall uses the same 0.4 rad steps from the top, and its last step is cut short at 0.
    const float falls[] = {kFlipperRaisedAngle - 0.4f, kFlipperRaisedAngle - 0.8f, 0.0f};
    for (size_t tick = 0; tick < 3; ++tick)
    {
      Frame();
      EXPECT_NEAR(Rise(moved), falls[tick], 1e-4f) << "tick " << tick;
    }
    // The list is compared whole, so a repeated event while the button is held would fail here, as
    // would an event from the other paddle.
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onflip" + side, "onrelease" + side}));
  }
}

TEST_F(FlipperTest, AFlipStrikesARestingBallUpAtThePaddleSpeedWhereItLies)
{
  for (const bool left : {true, false})
  {
    SCOPED_TRACE(left ? "left" : "right");
    LoadPair();
    const float along = 90.0f;
    // A clearance of 30.5 leaves the ball just off the edge, so that the frame before the flip
    // does not push it and the speed measured later comes from the paddle.
    CVector2 at = AbovePaddle(along, 30.5f);
    if (!left)
      at = CVector2{400.0f - at.x, at.y};
    CObject_Ball* ball = AddBall(m_Level, at);
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    Frame();
    ASSERT_LT(std::fabs(ball->m_pBody->GetLinearVelocity().y), 0.01f) << "the ball lies still before the flip";

    Hold(left ? ACTION_FLIPPER_LEFT : ACTION_FLIPPER_RIGHT, true);
    float fastest = 0.0f;
    float upward = 0.0f;
    for (int tick = 0; tick < 4; ++tick)
    {
      Frame();
      const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
      const float speed = v.Length() * kPixelsPerMetre;
      // The upward part is stored together with the top speed, so both belong to the same tick
      // when their ratio is checked.
      if (speed > fastest)
      {
        fastest = speed;
        upward = -v.y * kPixelsPerMetre;
      }
    }
    // The paddle turns at 0.4 rad per 1/60 s: under the ball's centre it
    // moves at 24 rad/s times the centre's distance from the pivot; the ball
    // rolls outward while it is thrown, so it leaves somewhat faster.
    const float distance = std::hypot(at.x - (left ? 0.0f : 400.0f), at.y);
    // With the centre about 102 px from the pivot the surface moves at some 2450 px/s, so top
    // speeds between about 2210 and 3920 px/s pass.
    const float surface = 24.0f * distance;
    EXPECT_GT(fastest, 0.9f * surface);
    EXPECT_LT(fastest, 1.6f * surface);
    EXPECT_GT(upward, 0.7f * fastest) << "the ball leaves upwards";
    // The button must be up before the next side is loaded, or its paddle would rise in the frame
    // that should find the ball at rest.
    Hold(left ? ACTION_FLIPPER_LEFT : ACTION_FLIPPER_RIGHT, false);
  }
}

// A flip under the ridden ball kicks the hero: he hangs for 60 frames and
// his kick reaction is due 20 frames after the first kick, unless one was
// pending that is due no later.
TEST_F(FlipperTest, AFlipUnderTheRiddenBallSetsTheHerosKickReactionTwentyFramesOn)
{
  struct Row
  {
    const char* m_pWhat;
    // A pending reaction 5 frames away comes before the new one and is kept; one 100 frames away
    // is later than 20 and gets replaced.
    int32_t m_iPendingIn; // frames from now, 0 none
    bool m_bKept;
  } rows[] = {{"none pending", 0, false}, {"one due sooner", 5, true}, {"one due later", 100, false}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pWhat);
    LoadPair();
    CObject_Ball* ball = AddBall(m_Level, AbovePaddle(90.0f, 30.5f));
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    Frame();
    CKestrune_Bo& hero = GetGameState().m_Hero;
    // Cleared so that a value other than 0 can only come from the kick below.
    hero.m_iClimbHoldOff = 0;
    const int32_t pending = row.m_iPendingIn ? GetGameState().GetGameClockFrames() + row.m_iPendingIn : 0;
    hero.m_iKickReactionFrame = pending;
    Hold(ACTION_FLIPPER_LEFT, true);
    int32_t kicked = 0;
    // Stops at the first tick that kicks, because the reaction time is counted from the first
    // kick.
    for (int tick = 0; tick < 4 && kicked == 0; ++tick)
    {
      Frame();
      if (hero.m_iClimbHoldOff != 0)
        kicked = hero.m_iClimbHoldOff - 60;
    }
    Hold(ACTION_FLIPPER_LEFT, false);
    ASSERT_NE(kicked, 0) << "the flip kicked the hero";
    EXPECT_EQ(hero.m_iKickReactionFrame, row.m_bKept ? pending : kicked + 20);
  }
}

// A ball dropping at 4000 px/s onto a paddle that swings up to meet it:
// whatever the phase of the swing at the meeting, and wherever along the
// paddle, the ball stays on the side it came from.
TEST_F(FlipperTest, AFastBallNeverPassesThroughASwingingPaddle)
{
  struct Case
  {
    float m_fAlong;     // where along the paddle the ball aims, pixels
    int m_iPressAfter;  // ticks between the ball's launch and the press
  };
  std::vector<Case> cases;
  // Four places along the paddle and six press times make 24 cases. The ball needs about four
  // ticks to arrive, so the presses run from a paddle already raised at the meeting to one that is
  // still at rest.
  for (float along : {20.0f, 60.0f, 100.0f, 130.0f})
    for (int press : {0, 1, 2, 3, 4, 5})
      cases.push_back(Case{along, press});
  for (const Case& c : cases)
  {
    SCOPED_TRACE("along " + std::to_string(c.m_fAlong) + " press after " + std::to_string(c.m_iPressAfter));
    LoadPair();
    Hold(ACTION_FLIPPER_LEFT, false);
    // 4000 px/s is 66.7 px per tick: start four ticks above the paddle.
    const CVector2 target = AbovePaddle(c.m_fAlong, 0.0f);
    // The 30 px are the ball's radius and the 260 px its way to the edge of the resting paddle, a
    // little under four ticks at 66.7 px each.
    CObject_Ball* ball = AddBall(m_Level, CVector2{target.x, target.y - 30.0f - 260.0f}, BallStyle_Main, false);
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 40.0f));
    bool crossed = false;
    for (int tick = 0; tick < 20 && !crossed; ++tick)
    {
      if (tick == c.m_iPressAfter)
        Hold(ACTION_FLIPPER_LEFT, true);
      Frame();
      // In the paddle's own frame: below its axis line within its length is through.
      const b2Vec2 local = m_pLeft->m_pBody->GetLocalPoint(ball->m_pBody->GetPosition());
      const float x = local.x * kPixelsPerMetre;
      const float y = local.y * kPixelsPerMetre;
      const float lx = 120.0f, ly = 55.0f;
      const float length = std::sqrt(lx * lx + ly * ly);
      // The distance across the axis is positive below the paddle and negative on the side the
      // ball came from. At the local point (0, 55) it is 120 * 55 / 132, or 50 px below.
      const float across = (-ly * x + lx * y) / length;
      const float alongNow = (lx * x + ly * y) / length;
      // Only a centre between the pivot and the tip counts, since a ball may properly pass beyond
      // either end.
      if (alongNow > 0.0f && alongNow < length && across > 0.0f)
        crossed = true;
    }
    EXPECT_FALSE(crossed);
    // Without this a ball that missed the paddle would pass as one that was stopped.
    EXPECT_NE(m_pLeft->m_iLastBallContactTick, 0) << "the ball meets the paddle";
    m_Level.RemoveRuntimeObject(ball);
    Hold(ACTION_FLIPPER_LEFT, false);
  }
}

TEST_F(FlipperTest, TheInputGateBlocksEachConditionAndARaisedPaddleFallsWithOnrelease)
{
  // Each case is a switch: called with true it brings up one blocking condition, with false it
  // takes the same one away, so the next case starts unblocked.
  struct Case
  {
    const char* m_pName;
    std::function<void(bool)> m_Set;
  };
  CKestrune_UI& ui = GetKestruneUI();
  CGameState& state = GetGameState();
  // Only its address matters, as the script that the interface is said to be waiting for; it is
  // declared outside the cases so that it outlives them.
  CObject_Script waiting;
  const Case cases[] = {
    {"dialog", [&](bool on) { ui.m_iState = on ? 1 : 0; }},
    {"script waits for a button", [&](bool on) { ui.m_pWaitingScript = on ? &waiting : nullptr; }},
    {"fade heading to full cover",
     [&](bool on) { state.m_ScreenFade.m_Fade.Restart(state.m_iTickCounter, on ? 0x10000 : 0, on ? 30 : 0); }},
    {"map screen", [&](bool on) { ShowMapScreen(on); }},
    {"menu page", [&](bool on) { ui.m_iPauseMenuItems = on ? 2 : 0; }},
    {"splash screen", [&](bool on) { ui.m_spSplashImage = on ? std::make_shared<CImageD3D>() : nullptr; }},
    {"controls locked by a script", [&](bool on) { state.m_bControlsLocked = on; }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadPair();
    // Shows that the conditions of the earlier cases are gone, so that the block seen below comes
    // from this one.
    EXPECT_FALSE(IsFlipperInputBlocked());
    Hold(ACTION_FLIPPER_LEFT, true);
    // Three ticks bring the paddle fully up, so the gate is tested on a raised paddle with its
    // button still down.
    for (int i = 0; i < 3; ++i)
      Frame();
    ASSERT_NEAR(Rise(m_pLeft), kFlipperRaisedAngle, 1e-4f);
    c.m_Set(true);
    EXPECT_TRUE(IsFlipperInputBlocked());
    // The script's lock also keeps the game step from reading the buttons,
    // so the held state stays as it was: the gate is what drops the paddle.
    state.m_Flippers.m_bLeftHeld = true;
    // The level is ticked directly and not through the game step, so no button is read and the
    // held state set above stays true. The paddle falls all the same, in the usual three ticks.
    for (int i = 0; i < 3; ++i)
    {
      state.AdvanceGameTime(false);
      m_Level.Tick();
    }
    EXPECT_NEAR(Rise(m_pLeft), 0.0f, 1e-4f);
    // The gate's drop is reported like an ordinary release, with one event.
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onflip left", "onrelease left"}));
    c.m_Set(false);
    EXPECT_FALSE(IsFlipperInputBlocked());
    Hold(ACTION_FLIPPER_LEFT, false);
    // The held state was written by hand here, so it is cleared by hand before the next level
    // loads.
    state.m_Flippers = CFlipperInput();
  }
}

TEST_F(FlipperTest, TheUprightLockRaisesWithoutEventsAndEndsWithOnreleaseOnlyAfterAFlip)
{
  // The input is called first, then the button is set and four frames run, one more than a full
  // rise or fall needs. Each step therefore ends with the paddle at rest.
  struct Step
  {
    const char* m_pInput; // null: none
    bool m_bHeld;
  };
  struct Case
  {
    const char* m_pName;
    std::vector<Step> m_lSteps;
    Inputs m_lExpected;
    bool m_bUpAtEnd;
  };
  const Case cases[] = {
    {"lock at rest", {{"lock_upright", false}}, {}, true},
    {"press and release while locked", {{"lock_upright", false}, {nullptr, true}, {nullptr, false}}, {}, true},
    {"unlock without a flip", {{"lock_upright", false}, {"unlock_upright", false}}, {}, false},
    {"flip, lock, release, unlock",
     {{nullptr, true}, {"lock_upright", true}, {nullptr, false}, {"unlock_upright", false}},
     {"onflip left", "onrelease left"},
     false},
    {"unlock while held keeps it up", {{nullptr, true}, {"lock_upright", true}, {"unlock_upright", true}},
     {"onflip left"}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadPair();
    for (const Step& step : c.m_lSteps)
    {
      if (step.m_pInput)
      {
        EXPECT_TRUE(m_pLeft->CallInput(step.m_pInput, 0, 0, nullptr, true));
      }
      Hold(ACTION_FLIPPER_LEFT, step.m_bHeld);
      for (int i = 0; i < 4; ++i)
        Frame();
    }
    EXPECT_EQ(m_Recorder->m_lInputs, c.m_lExpected);
    EXPECT_NEAR(Rise(m_pLeft), c.m_bUpAtEnd ? kFlipperRaisedAngle : 0.0f, 1e-4f);
    Hold(ACTION_FLIPPER_LEFT, false);
  }
  // "locked_upright" starts the lock.
  LoadPair(",\"locked_upright\":1");
  // No button is held, so the first step of 0.4 rad comes from the key alone and fires no event.
  Frame();
  EXPECT_NEAR(Rise(m_pLeft), 0.4f, 1e-4f);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
}

TEST_F(FlipperTest, ADisabledFlipperIgnoresItsButtonAndADisplacedOneReturnsAtMost2Point2PixelsATick)
{
  LoadPair(",\"disabled\":1");
  Hold(ACTION_FLIPPER_LEFT, true);
  for (int i = 0; i < 3; ++i)
    Frame();
  EXPECT_FLOAT_EQ(Rise(m_pLeft), 0.0f);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // The button has been down all the time, so enabling the flipper is enough to raise it on the
  // next tick; no new press is needed.
  EXPECT_TRUE(m_pLeft->CallInput("enable", 0, 0, nullptr, true));
  Frame();
  EXPECT_NEAR(Rise(m_pLeft), 0.4f, 1e-4f);
  Hold(ACTION_FLIPPER_LEFT, false);

  // Pushed 10 px away from the anchor: back by 2.2 px a tick.
  m_pRight->m_pBody->SetTransform(b2Vec2(4.1f, 0.0f), 0.0f);
  // Distances left after each tick: four full steps of 2.2 px take 10 down to 1.2, and the fifth
  // covers only the rest, so the paddle does not swing past its anchor.
  const float expected[] = {7.8f, 5.6f, 3.4f, 1.2f, 0.0f};
  for (float left : expected)
  {
    Frame();
    EXPECT_NEAR(m_pRight->m_pBody->GetPosition().x * kPixelsPerMetre - 400.0f, left, 0.01f);
  }
}

TEST_F(FlipperTest, TheHitPositionRunsFromTheLeftEndOnBothSidesAndReachesTheSoundParameter)
{
  LoadPair();
  for (const float along : {10.0f, 70.0f, 125.0f})
  {
    for (const bool left : {true, false})
    {
      SCOPED_TRACE(std::to_string(along) + (left ? " left" : " right"));
      // A clearance of 29 lets the ball overlap the edge by 1 px, which gives a contact in the
      // very first frame.
      CVector2 at = AbovePaddle(along, 29.0f); // touching: the ball's radius is 30
      if (!left)
        at = CVector2{400.0f - at.x, at.y};
      CObject_Ball* ball = AddBall(m_Level, at, BallStyle_Main, false);
      Frame();
      CObject_Flipper_Basic* flipper = left ? m_pLeft : m_pRight;
      // The contact must be from this frame, or the hit position could be left over from the ball
      // before.
      ASSERT_EQ(flipper->m_iLastBallContactTick, GetGameState().m_iTickCounter);
      // The axis of the rule, 0 at 18.3 px behind the pivot, 1 at 140.3 px ahead.
      const float beta = left ? 0.438f : -0.438f;
      const CVector2 axis{std::cos(beta), std::sin(beta)};
      const b2Vec2 q = ball->m_pBody->GetPosition();
      // The right paddle's x is mirrored about its pivot, so one formula serves both sides. A
      // centre 61 px ahead of the pivot gives (61 + 18.3) / 158.6 = 0.5.
      const float qx = left ? q.x * kPixelsPerMetre : 400.0f - q.x * kPixelsPerMetre;
      const float qy = q.y * kPixelsPerMetre;
      const float raw = (qx * std::fabs(axis.x) + qy * std::fabs(axis.y) + 18.3f) / 158.6f;
      // The right paddle points to the left, so its tip is its left end: the share is turned round
      // there and gets small towards the tip.
      EXPECT_NEAR(flipper->m_fHitPosition, left ? raw : 1.0f - raw, 1e-3f);
      EXPECT_NEAR(Parameter(kFlipperHitPositionParameter, SoundObject(flipper)), flipper->m_fHitPosition, 1e-4f);
      m_Level.RemoveRuntimeObject(ball);
      // A frame without the ball lets its contact end before the next one is placed.
      Frame();
    }
  }
}

TEST_F(FlipperTest, ABallLeavingARaisedTipFastOutwardStartsTheStrikeTrailOnce)
{
  LoadPair();
  Hold(ACTION_FLIPPER_LEFT, true);
  // Raised from the tick after it reached the top.
  for (int i = 0; i < 4; ++i)
    Frame();
  ASSERT_TRUE(m_pLeft->m_bRaised);
  // Near the raised tip, touching, sliding outward at 600 px/s.
  const float beta = -kFlipperRaisedAngle;
  // Turns the point of the resting edge about the pivot at (0, 0) by the raised angle, which is
  // negative for a left paddle, so the ball touches the paddle where its edge is now.
  const float c = std::cos(beta), s = std::sin(beta);
  const CVector2 rest = AbovePaddle(128.0f, 29.0f);
  const CVector2 at{c * rest.x - s * rest.y, s * rest.x + c * rest.y};
  CObject_Ball* ball = AddBall(m_Level, at);
  // Settled first: touching anything new ends the trail (the ball's rule).
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  Frame();
  ASSERT_EQ(GetProgress().m_iRainbowRollovers, 0) << "a resting ball is no strike";
  // In the second round the trail of the first is still running, so the same strike must not raise
  // the counter again.
  for (int round = 0; round < 2; ++round)
  {
    // At 600 px/s the ball moves 10 px in a frame, so it is put back on its place for each round.
    ball->m_pBody->SetTransform(b2Vec2(at.x * kMetresPerPixel, at.y * kMetresPerPixel), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(6.0f, 0.0f));
    Frame();
    EXPECT_GT(m_pLeft->m_fHitPosition, 0.9f);
    EXPECT_GT(ball->m_fRollOverTrailTime, 1.0f);
    EXPECT_EQ(GetProgress().m_iRainbowRollovers, 1) << "the counter rises once while the trail runs";
  }
  // A slow ball starts nothing once the trail has run down.
  ball->m_fRollOverTrailTime = 0.0f;
  ball->m_pBody->SetTransform(b2Vec2(at.x * kMetresPerPixel, at.y * kMetresPerPixel), 0.0f);
  ball->m_pBody->SetLinearVelocity(b2Vec2(1.0f, 0.0f));
  Frame();
  EXPECT_FALSE(ball->m_fRollOverTrailTime > 0.0f);
  EXPECT_EQ(GetProgress().m_iRainbowRollovers, 1);
}

// Two left paddles answer to the same press in one frame. Their sounds are the same event, so one
// emitter holds both objects instead of the sound playing twice.
TEST_F(FlipperTest, TheFlipAndReleaseSoundsOfOneFrameShareAnEmitter)
{
  LoadLevel(Flipper(kLeftId, "0,0", true) + "," + Flipper(3, "0,300", true));
  Hold(ACTION_FLIPPER_LEFT, true);
  Frame();
  const CKestrune_SoundHandler& sound = m_Level.m_SoundHandler;
  ASSERT_EQ(sound.m_lEmitters.size(), 1u);
  EXPECT_EQ(sound.m_lEmitters[0].m_uEventId, kFlipperSoundFlipLeft);
  EXPECT_EQ(sound.m_lEmitters[0].m_lObjects.size(), 2u);
  Hold(ACTION_FLIPPER_LEFT, false);
  Frame();
  // The release is another event and gets an emitter of its own, added behind the one that is
  // still there.
  ASSERT_EQ(sound.m_lEmitters.size(), 2u);
  EXPECT_EQ(sound.m_lEmitters[1].m_uEventId, kFlipperSoundReleaseLeft);
}

TEST_F(FlipperTest, ThePaddleIsThePivotTheTipAndTheQuadTurnedByTheAngleAndHitTestsByItsFixtures)
{
  LoadLevel(Flipper(kLeftId, "100,100", true, ",\"angle\":1570796") + "," + Flipper(kRightId, "400,0", false));
  ASSERT_TRUE(m_pLeft && m_pRight);
  // The three fixtures are the pivot circle, the tip circle and the quad between them, and each
  // has to carry the same filter, friction and restitution.
  int fixtures = 0;
  for (b2Fixture* f = m_pLeft->m_pBody->GetFixtureList(); f; f = f->GetNext())
  {
    ++fixtures;
    EXPECT_EQ(f->GetFilterData().categoryBits, kFlipperCategoryBits);
    EXPECT_EQ(f->GetFilterData().maskBits, kFlipperMaskBits);
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.3f);
    EXPECT_FLOAT_EQ(f->GetRestitution(), 0.05f);
  }
  EXPECT_EQ(fixtures, 3);
  EXPECT_EQ(m_pLeft->m_pBody->GetType(), b2_kinematicBody);
  // Turned a quarter clockwise: the tip (120, 55) lies at (-55, 120).
  EXPECT_TRUE(m_pLeft->EditHitTest(CVector2{100.0f - 55.0f, 100.0f + 120.0f}));
  EXPECT_TRUE(m_pLeft->EditHitTest(CVector2{100.0f - 20.0f, 100.0f + 60.0f}));
  // This is where the tip would be without the turn, so a hit here would mean that the angle was
  // ignored.
  EXPECT_FALSE(m_pLeft->EditHitTest(CVector2{100.0f + 120.0f, 100.0f + 55.0f}));
  // The right one mirrors the tip.
  EXPECT_TRUE(m_pRight->EditHitTest(CVector2{400.0f - 120.0f, 55.0f}));
  EXPECT_FALSE(m_pRight->EditHitTest(CVector2{400.0f + 120.0f, 55.0f}));
  // Made without a level, so it has no paddle to be hit, and the test must answer false.
  CObject_Flipper_Basic loose;
  EXPECT_FALSE(loose.EditHitTest(CVector2{0.0f, 0.0f}));
}

TEST_F(FlipperTest, VisibleOnlyWellInsideTheGrownViewAndNotInViewMode4)
{
  LoadPair();
  CDrawContext context;
  // Grown by 256 px the view's left edge lies at x = 0. A flipper exactly on it does not count as
  // visible, one pixel further in does.
  context.m_ViewRect = CFloatRect{256.0f, 256.0f, 800.0f, 600.0f};
  m_pLeft->m_iX = 0;
  m_pLeft->m_iY = 100;
  EXPECT_FALSE(m_pLeft->IsVisible(context)) << "on the grown edge";
  m_pLeft->m_iX = 1;
  EXPECT_TRUE(m_pLeft->IsVisible(context));
  context.m_iViewMode = 4;
  EXPECT_FALSE(m_pLeft->IsVisible(context));
}

TEST_F(FlipperTest, LeavingTheLevelRebuildsThePaddleAtRestKeepingItsFlags)
{
  LoadPair();
  Hold(ACTION_FLIPPER_LEFT, true);
  for (int i = 0; i < 3; ++i)
    Frame();
  ASSERT_TRUE(m_pLeft->m_bUp);
  // The body is replaced in this call, so a pointer to it taken earlier must not be used
  // afterwards; the lines below read it from the flipper again.
  m_pLeft->OnLevelLeave();
  ASSERT_TRUE(m_pLeft->m_pBody);
  EXPECT_FLOAT_EQ(m_pLeft->m_pBody->GetAngle(), 0.0f);
  // The new body has to lead back to its flipper, since contacts find their object through the
  // body.
  EXPECT_EQ(GetBodyObject(m_pLeft->m_pBody), m_pLeft);
  EXPECT_TRUE(m_pLeft->m_bUp);
}

TEST(FlipperKindTest, KeysSurviveJsonAndTheLayerKeyFollowsTheDrawOrder)
{
  InitObjectDefs(false);
  ResetServicesForTest();
  std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_FlipperBasic, nullptr);
  auto* flipper = dynamic_cast<CObject_Flipper_Basic*>(object.get());
  ASSERT_TRUE(flipper);
  // Values equal to the defaults are not written, so an untouched flipper is only its type.
  EXPECT_EQ(ObjectJsonText(*flipper), "{\n    \"type\": \"flipper_basic\"\n}");
  // These values differ from the defaults, "bridge" being on unless it is switched off, so the
  // keys looked for below have to appear in the written text.
  const std::string text = "{\"type\":\"flipper_basic\",\"id\":4,\"pos\":\"10,20\",\"angle\":1000000,\"left\":1,"
                           "\"disabled\":1,\"bridge\":0,\"locked_upright\":1,\"draworder\":\"top\"}";
  ASSERT_TRUE(ReadObjectJsonText(*flipper, text));
  EXPECT_EQ(flipper->m_iAngle, 1000000);
  EXPECT_TRUE(flipper->IsLeft());
  EXPECT_EQ(flipper->m_iInitialDisabled, 1);
  EXPECT_FALSE(flipper->m_bBridge);
  EXPECT_TRUE(flipper->m_bLockedUpright);
  const std::string written = ObjectJsonText(*flipper);
  std::shared_ptr<CObject> copy = CreateObjectById(ObjectKind_FlipperBasic, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*copy, written));
  // Comparing the two written texts covers all written keys at once; the search for single keys
  // then shows that none of those listed is missing from both.
  EXPECT_EQ(ObjectJsonText(*copy), written);
  for (const char* key : {"\"angle\"", "\"left\"", "\"disabled\"", "\"bridge\"", "\"locked_upright\"", "\"draworder\""})
    EXPECT_NE(written.find(key), std::string::npos) << key;
  // The draw order fills the bits from 16 upwards, so it outweighs whatever the sub draw order
  // does to the lower half. Setting a sub order of 3 changes only that half.
  EXPECT_EQ(flipper->GetLayerKey(), (flipper->m_iDrawOrder << 16) | 0x80FF);
  flipper->m_Gfx.m_iSubDrawOrder = 3;
  EXPECT_EQ(flipper->GetLayerKey(), (flipper->m_iDrawOrder << 16) | 0x8081);
  // Ticked before the physics step, not told of presses.
  EXPECT_EQ(GetObjectDef(ObjectKind_FlipperBasic).m_uTypeFlags, kObjectTypeTickBeforePhysics);
}
