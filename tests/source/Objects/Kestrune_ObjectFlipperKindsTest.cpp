/*
 * Checks two special flipper kinds, the lock that shoots its ball from a paddle and the curved
 * paddle, by loading small JSON levels and running them frame by frame. The tests set buttons with
 * Hold, advance with Frame or RunUntil, then read the object's fields, its Box2D body, the ball
 * and the event recorder. Impulse links in the JSON carry the object's events to that recorder, so
 * an event without a link cannot be seen there. Sounds are read from the level's shared emitters,
 * which a test clears before the moment it wants to observe.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "LockTestFixture.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectLock.h"

namespace
{
// Must equal the "id":1 written by the two JSON helpers below, since the tests find their object
// by it.
constexpr int32_t kFlipperId = 1;

// The extra keys are pasted straight behind the position, so a non-empty extra must begin with its
// own comma, as in ",\"duration\":0". The half-time event is not linked here.
std::string FlipperLock(const std::string& extra)
{
  return "{\"type\":\"flipper_lock\",\"id\":1,\"pos\":\"0,0\"" + extra +
         ImpulsesToRecorder({"onlock", "onshoot", "onshoot_flipper"}) + "}";
}

// Works like FlipperLock: extra brings its own leading comma, and only the two linked events can
// reach the recorder.
std::string Curved(const std::string& extra)
{
  return "{\"type\":\"flipper_curved\",\"id\":1,\"pos\":\"0,0\"" + extra + ImpulsesToRecorder({"onflip", "onrelease"}) +
         "}";
}

// Adds to the level fixture a silent sound bank with the four flipper sounds, a view of the shared
// emitters and a standard ball for the locks.
class FlipperKindsTest : public LevelKindsTest
{
protected:
  void SetUp() override
  {
    LevelKindsTest::SetUp();
    // Known events keep their shared emitters alive until the next mix.
    LoadSilentBank("flipper_kinds", 12, {kFlipperSoundFlipLeft, kFlipperSoundFlipRight, kFlipperSoundReleaseLeft,
                                         kFlipperSoundReleaseRight});
  }

  // The shared sounds posted with the object among their sources since the
  // emitters were last cleared.
  std::vector<uint32_t> SharedSounds(const CObject* object) const
  {
    // One id is added for each emitter that lists the object, in emitter order, so two emitters of
    // the same event give the id twice. The comparisons with a one-element vector therefore also
    // prove that nothing else was posted.
    std::vector<uint32_t> ids;
    for (const auto& emitter : m_Level.m_SoundHandler.m_lEmitters)
      if (std::find(emitter.m_lObjects.begin(), emitter.m_lObjects.end(), object) != emitter.m_lObjects.end())
        ids.push_back(emitter.m_uEventId);
    return ids;
  }
  // Call this just before the action under test; otherwise emitters left from loading or an
  // earlier step would still be counted by SharedSounds.
  void ClearSharedSounds() { m_Level.m_SoundHandler.m_lEmitters.clear(); }

  // The ball starts 100 px above the lock at the origin and moves down, as y grows downwards. At 6
  // m/s and 100 px per metre it covers 10 px a tick, so it would be at the centre after about ten
  // ticks, well inside the 20 that the tests wait.
  CObject_Ball* Roll()
  {
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -100.0f});
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 6.0f));
    return ball;
  }
};
} // namespace

// Left to its base's defaults the lock's circle would sense no ball at all;
// it takes the base's "collide_with" of both kinds of ball.
TEST_F(FlipperKindsTest, AFlipperLockSensesBallsAndCatchesOneRollingIn)
{
  // A duration of 0 switches off the timed shot, so the long wait further down shows the hold
  // itself and not a timer that has yet to run out.
  LoadLevel(FlipperLock(",\"duration\":0"));
  CObject_Flipper_Lock* lock = Find<CObject_Flipper_Lock>(kFlipperId);
  ASSERT_TRUE(lock && lock->m_pBody);
  // Walks the whole fixture list because the filter must hold for each fixture: the mask 0x3 has
  // the bits of both kinds of ball, and the radius is converted from metres to pixels before it is
  // compared.
  for (const b2Fixture* fixture = lock->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    EXPECT_EQ(fixture->GetFilterData().categoryBits, kLockCategoryBits);
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0x3);
    EXPECT_FLOAT_EQ(fixture->GetShape()->m_radius * kPixelsPerMetre, 24.0f);
  }
  CObject_Ball* ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  EXPECT_EQ(ball->m_pHolder, lock);
  // 120 frames are two seconds, five times the default duration of 400 ms, so a timer that ignored
  // the 0 would have fired by now.
  for (int i = 0; i < 120; ++i)
    Frame();
  EXPECT_EQ(ball->m_pHolder, lock) << "without duration it holds until a press";
  // The ball has to be drawn to the lock's centre, which is the origin; up to 2 px of rest is
  // allowed.
  EXPECT_LT(std::hypot(PositionOf(*ball).x, PositionOf(*ball).y), 2.0f);
  // The recorder answers -1 for an event it has not received.
  EXPECT_EQ(m_Recorder->TickOf("onshoot"), -1);
}

// Runs both sides, each with the button pressed after the catch and with it already down when the
// ball arrives. A button held from before must first be let go, so that a player holding the
// flipper up does not lose the ball at once.
TEST_F(FlipperKindsTest, AFlipperLockShootsAlongItsPaddleOnAFreshPressOfItsSide)
{
  struct Case
  {
    const char* m_pName;
    bool m_bFlipped;
    bool m_bHeldAtCatch;
    int32_t m_iButton;
    int32_t m_iOtherButton;
    float m_fX; // the shot's direction along x
    uint32_t m_uSound;
  };
  const Case cases[] = {
    {"left side, pressed after the catch", false, false, ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT, 1.0f, 0x02860257u},
    {"left side, held from before the catch", false, true, ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT, 1.0f,
     0x02860257u},
    {"flipped: right side", true, false, ACTION_FLIPPER_RIGHT, ACTION_FLIPPER_LEFT, -1.0f, 0x1B121DA0u},
    {"flipped, held from before the catch", true, true, ACTION_FLIPPER_RIGHT, ACTION_FLIPPER_LEFT, -1.0f,
     0x1B121DA0u},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // The force of 150 differs from the 100 expected for the timed shot in a later test, so the
    // speed check also shows that the paddle shot uses its own key.
    LoadLevel(FlipperLock(std::string(",\"duration\":0,\"flipper_force\":150") +
                          (c.m_bFlipped ? ",\"flipped\":1" : "")));
    CObject_Flipper_Lock* lock = Find<CObject_Flipper_Lock>(kFlipperId);
    ASSERT_TRUE(lock);
    ClearSharedSounds();
    EXPECT_EQ(lock->m_iSide, c.m_bFlipped ? 1 : 0);
    // Set before the ball rolls, because the lock notes at the moment of the catch whether its
    // button is down.
    Hold(c.m_iButton, c.m_bHeldAtCatch);
    CObject_Ball* ball = Roll();
    ASSERT_TRUE(RunUntil("onlock", 20));
    EXPECT_EQ(lock->m_bWaitForRelease, c.m_bHeldAtCatch);
    // The other side's button does nothing.
    Hold(c.m_iOtherButton, true);
    // Twenty frames with the other button down, and in two cases the lock's own button down as
    // well, give a wrong shot ample time to show.
    for (int i = 0; i < 20; ++i)
      Frame();
    Hold(c.m_iOtherButton, false);
    EXPECT_EQ(ball->m_pHolder, lock) << "no shot while the button stays held from before, nor by the other button";
    if (c.m_bHeldAtCatch)
    {
      // One frame with the button up is enough to clear the wait, and the release alone must not
      // shoot.
      Hold(c.m_iButton, false);
      Frame();
      EXPECT_FALSE(lock->m_bWaitForRelease);
      EXPECT_EQ(ball->m_pHolder, lock);
    }
    EXPECT_TRUE(SharedSounds(lock).empty()) << "no sound before the shot";
    ClearSharedSounds();
    // This press is fresh in all four cases: either the button was never down or it was released
    // above. The shot has to follow within two frames.
    Hold(c.m_iButton, true);
    ASSERT_TRUE(RunUntil("onshoot_flipper", 2));
    EXPECT_EQ(SharedSounds(lock), std::vector<uint32_t>{c.m_uSound}) << "the flip of the other side";
    EXPECT_EQ(ball->m_pHolder, nullptr);
    // The two shots have separate events, so a paddle shot must not also report the timed one.
    EXPECT_EQ(m_Recorder->TickOf("onshoot"), -1);
    const CVector2 v = VelocityOf(*ball);
    // The expected speed comes from the impulse and this ball, not from a fixed number, so it
    // follows a change of the ball's mass. The 2 percent margin is taken from the speed for both
    // axes, which keeps the shot nearly level.
    const float speed = SpeedOfImpulse(*ball, 150.0f * kLockShotScale);
    EXPECT_NEAR(v.x, c.m_fX * speed, 0.02f * speed);
    EXPECT_NEAR(v.y, 0.0f, 0.02f * speed);
    EXPECT_EQ(lock->m_iLastShot, m_Recorder->TickOf("onshoot_flipper"));
    // Leaves the button up and the level without the shot ball, so the next case starts with no
    // press of its own.
    Hold(c.m_iButton, false);
    m_Level.RemoveRuntimeObject(ball);
  }
}

// Old levels link the flipper shot by its former name.
TEST_F(FlipperKindsTest, AFlipperLocksOldShotNameLinksItsFlipperShot)
{
  LoadLevel("{\"type\":\"flipper_lock\",\"id\":1,\"pos\":\"0,0\",\"duration\":0,"
            "\"impulse0\":\"onshootflipper,onshoot_flipper,99\"}");
  // The link was written with the output name "onshootflipper"; validation has to rewrite it in
  // place, leaving one link and not adding a second.
  m_Level.ValidateImpulses();
  CObject_Flipper_Lock* lock = Find<CObject_Flipper_Lock>(kFlipperId);
  ASSERT_TRUE(lock);
  ASSERT_EQ(lock->m_lImpulses.size(), 1u);
  EXPECT_EQ(lock->m_lImpulses[0].m_sOutput, "onshoot_flipper");
  CObject_Ball* ball = Roll();
  // This level links no "onlock" event, so RunUntil could not see the catch; the loop watches the
  // ball's holder instead.
  for (int i = 0; i < 20 && ball->m_pHolder != lock; ++i)
    Frame();
  ASSERT_EQ(ball->m_pHolder, lock);
  Hold(ACTION_FLIPPER_LEFT, true);
  ASSERT_TRUE(RunUntil("onshoot_flipper", 2));
  EXPECT_EQ(ball->m_pHolder, nullptr);
}

// Angles in the JSON are millionths of a radian: 1570796 is a quarter turn, for which (sin, -cos)
// is (1, 0). No duration or force is given, so the test also fixes the defaults of 400 ms and 100.
TEST_F(FlipperKindsTest, AFlipperLockLeftAloneShootsTheLocksWayAfterItsDuration)
{
  LoadLevel(FlipperLock(",\"angle\":1570796"));
  CObject_Ball* ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  const int32_t caught = m_Recorder->TickOf("onlock");
  ASSERT_TRUE(RunUntil("onshoot", 40));
  // 400 ms by default: 24 ticks; no half-time event.
  EXPECT_EQ(m_Recorder->TickOf("onshoot") - caught, 24);
  EXPECT_EQ(m_Recorder->TickOf("onhalf_time"), -1);
  EXPECT_EQ(m_Recorder->TickOf("onshoot_flipper"), -1);
  for (const uint32_t id : SharedSounds(Find<CObject>(kFlipperId)))
    EXPECT_TRUE(id != kFlipperSoundFlipLeft && id != kFlipperSoundFlipRight) << "no flip sound: " << id;
  const CVector2 v = VelocityOf(*ball);
  const float speed = SpeedOfImpulse(*ball, 100.0f * kLockShotScale);
  EXPECT_NEAR(v.x, speed, 0.02f * speed) << "along (sin, -cos) of the angle: to the right";
  EXPECT_NEAR(v.y, 0.0f, 0.02f * speed);
}

// Without "both_buttons" one button moves the paddle, and the angle takes part in choosing it. In
// these cases "flipped" changes the answer at angle 0, from right to left, while 3.5 rad stays
// left and 2 rad stays right.
TEST_F(FlipperKindsTest, ACurvedFlipperAnswersToTheButtonItsAngleAndSidePick)
{
  struct Case
  {
    int32_t m_iAngle;
    bool m_bFlipped;
    bool m_bBoth;
    bool m_bLeft;
    const char* m_pImage;
  };
  const Case cases[] = {
    {0, false, false, false, "rl"},       {3500000, false, false, true, "ll"},
    {2000000, false, false, false, "rl"}, {0, true, false, true, "ll"},
    {3500000, true, false, true, "ll"},   {2000000, true, false, false, "rl"},
    {0, false, true, false, "bl"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("angle " + std::to_string(c.m_iAngle) + (c.m_bFlipped ? " flipped" : "") +
                 (c.m_bBoth ? " both" : ""));
    LoadLevel(Curved(",\"angle\":" + std::to_string(c.m_iAngle) + (c.m_bFlipped ? ",\"flipped\":1" : "") +
                     (c.m_bBoth ? ",\"both_buttons\":1" : "")));
    CObject_Flipper_Curved* flipper = Find<CObject_Flipper_Curved>(kFlipperId);
    ASSERT_TRUE(flipper && flipper->m_pBody);
    EXPECT_EQ(flipper->AnswersToLeft(), c.m_bLeft);
    for (const int32_t action : {ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT})
    {
      // For angle 0 with "flipped" the paddle answers to the left: the left button gives true ==
      // true and moves it, the right one gives false == true and does not.
      const bool moves = c.m_bBoth || (action == ACTION_FLIPPER_LEFT) == c.m_bLeft;
      Hold(action, true);
      Frame();
      // One tick turns the paddle by 0.1 rad, so 0.05 separates moving from resting. The absolute
      // value is used because a flipped paddle turns the other way.
      EXPECT_EQ(std::fabs(flipper->m_pBody->GetAngle()) > 0.05f, moves) << "button " << action;
      EXPECT_EQ(flipper->m_bUp, moves);
      Hold(action, false);
      // A single tick of rise is undone by one tick of fall at 0.2 rad; the remaining frames make
      // sure that the paddle is at rest before the other button is tried.
      for (int i = 0; i < 6; ++i)
        Frame();
      EXPECT_NEAR(flipper->m_pBody->GetAngle(), 0.0f, 1e-4f);
    }
  }
}

TEST_F(FlipperKindsTest, ACurvedFlipperRisesInNineTicksAndFallsInFiveWithItsEvents)
{
  for (const bool flipped : {false, true})
  {
    SCOPED_TRACE(flipped ? "flipped" : "not flipped");
    LoadLevel(Curved(flipped ? ",\"flipped\":1" : ""));
    CObject_Flipper_Curved* flipper = Find<CObject_Flipper_Curved>(kFlipperId);
    ASSERT_TRUE(flipper && flipper->m_pBody);
    // At angle 0 the plain paddle answers to the right button and the flipped one to the left, as
    // the test above establishes.
    const int32_t button = flipped ? ACTION_FLIPPER_LEFT : ACTION_FLIPPER_RIGHT;
    // The pressed and released side's sounds: left 0x02860257 / 0x251CBDBC, right 0x1B121DA0 / 0x0E2426F7.
    const uint32_t pressSound = flipped ? 0x02860257u : 0x1B121DA0u;
    const uint32_t releaseSound = flipped ? 0x251CBDBCu : 0x0E2426F7u;
    // A flipped paddle turns through the same angles with the opposite sign.
    const float sense = flipped ? -1.0f : 1.0f;
    const float raised = 0.8796459f;
    const int32_t holdOff = GetGameState().m_Hero.m_iClimbHoldOff;
    ClearSharedSounds();
    Hold(button, true);
    // The rise is 0.1 rad a tick: 0.8 after eight ticks, then the ninth is cut short at 0.8796
    // instead of reaching 0.9. The tenth tick shows that it stops there.
    for (int tick = 1; tick <= 10; ++tick)
    {
      Frame();
      const float expected = std::min(0.1f * static_cast<float>(tick), raised);
      EXPECT_NEAR(flipper->m_pBody->GetAngle(), sense * expected, 1e-4f) << "tick " << tick;
      if (tick == 1)
      {
        EXPECT_EQ(SharedSounds(flipper), std::vector<uint32_t>{pressSound});
      }
    }
    EXPECT_EQ(m_Recorder->Count("onflip"), 1);
    EXPECT_EQ(GetGameState().m_Hero.m_iClimbHoldOff, holdOff) << "no ball touches it: the hero does not hang";
    // Drops the press sound so that the first tick of the fall can be compared with the release
    // sound alone.
    ClearSharedSounds();
    Hold(button, false);
    // Falling at 0.2 rad a tick gives 0.68, 0.48, 0.28 and 0.08, and the fifth tick ends at 0
    // without passing it. The sixth shows that it stays down.
    for (int tick = 1; tick <= 6; ++tick)
    {
      Frame();
      const float expected = std::max(raised - 0.2f * static_cast<float>(tick), 0.0f);
      EXPECT_NEAR(flipper->m_pBody->GetAngle(), sense * expected, 1e-4f) << "tick " << tick;
      if (tick == 1)
      {
        EXPECT_EQ(SharedSounds(flipper), std::vector<uint32_t>{releaseSound});
      }
    }
    EXPECT_EQ(m_Recorder->Count("onrelease"), 1);
  }
}

TEST_F(FlipperKindsTest, ACurvedFlipperIsSixBandPiecesAndTwoEndCirclesAndItsSweepStrikesABall)
{
  // Both keys are percentages of the normal motion: a speed of 150 turns 0.15 rad a tick instead
  // of 0.1, and a range of 60 ends at 0.5278 rad instead of 0.8796. The sweep is therefore over in
  // four ticks.
  LoadLevel(Curved(",\"debug_speed_flip\":150,\"debug_flip_range\":60"));
  CObject_Flipper_Curved* flipper = Find<CObject_Flipper_Curved>(kFlipperId);
  ASSERT_TRUE(flipper && flipper->m_pBody);
  int circles = 0, polygons = 0;
  // The conditional expression below yields the counter itself, so each fixture adds one to the
  // circles or to the polygons.
  for (const b2Fixture* fixture = flipper->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    (fixture->GetType() == b2Shape::e_circle ? circles : polygons) += 1;
    EXPECT_EQ(fixture->GetFilterData().categoryBits, 1);
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0xFFFF);
  }
  EXPECT_EQ(circles, 2);
  EXPECT_EQ(polygons, 6);
  // The band bulges to +x: the middle of the arc lies about 19 px beside the chord.
  EXPECT_TRUE(flipper->EditHitTest(CVector2{19.0f, 64.0f}));
  EXPECT_TRUE(flipper->EditHitTest(CVector2{0.0f, 128.0f}));
  EXPECT_FALSE(flipper->EditHitTest(CVector2{-20.0f, 64.0f}));

  // A ball resting against the hollow side, two thirds along: the sweep
  // turns the tip towards -x and throws the ball that way.
  CObject_Ball* ball = AddBall(m_Level, CVector2{-31.0f, 90.0f});
  // The ball must have no speed of its own, or the throw measured below could not be put down to
  // the sweep alone.
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  Frame();
  ASSERT_LT(VelocityOf(*ball).x, 1.0f);
  Hold(ACTION_FLIPPER_RIGHT, true);
  float fastest = 0.0f;
  for (int tick = 0; tick < 6; ++tick)
  {
    Frame();
    // The throw goes towards -x, so the smallest velocity is the fastest one.
    fastest = std::min(fastest, VelocityOf(*ball).x);
    // The sweep under the main ball makes the hero hang for 5 frames.
    if (tick == 0)
    {
      EXPECT_EQ(GetGameState().m_Hero.m_iClimbHoldOff, GetGameState().GetGameClockFrames() + 5);
    }
  }
  // The band under the ball moves at about 9 rad/s times 90 px.
  EXPECT_LT(fastest, -400.0f);
  EXPECT_NEAR(flipper->m_pBody->GetAngle(), 60.0f * 0.008796459f, 1e-4f) << "the range it was given";
  // Zero means that no ball has touched the paddle, so this confirms that contact was noted on the
  // object.
  EXPECT_NE(flipper->m_iLastBallContactTick, 0);
}

// Tuning keys are free numbers: a shape Box2D cannot hold leaves its band
// out, without an assertion, and the paddle still turns.
TEST_F(FlipperKindsTest, ACurvedFlipperOfAnyTuningBuildsWhatBox2DCanHold)
{
  // A width or length of 0 leaves pieces without area, so no polygon is expected; negative values
  // only mirror the band and keep all six.
  struct Case
  {
    const char* m_pKeys;
    int m_iPolygons;
  };
  const Case cases[] = {
    {",\"debug_curve\":0", 6},   // a half circle
    {",\"debug_curve\":-100", 6}, // bulging the other way
    {",\"debug_width\":0", 0},
    {",\"debug_length\":0", 0},
    {",\"debug_length\":-50", 6},
    {",\"debug_width\":-8", 6},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pKeys);
    // Empties the log first, so that a Box2D message found below belongs to this case.
    LogTailClear();
    LoadLevel(Curved(c.m_pKeys));
    CObject_Flipper_Curved* flipper = Find<CObject_Flipper_Curved>(kFlipperId);
    ASSERT_TRUE(flipper && flipper->m_pBody);
    int polygons = 0;
    for (const b2Fixture* fixture = flipper->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
      polygons += fixture->GetType() == b2Shape::e_polygon ? 1 : 0;
    EXPECT_EQ(polygons, c.m_iPolygons);
    EXPECT_EQ(LogTail().find("Box2DBody"), std::string::npos) << LogTail();
    Hold(ACTION_FLIPPER_RIGHT, true);
    Frame();
    Hold(ACTION_FLIPPER_RIGHT, false);
    // The body has to turn by the usual first step of 0.1 rad even when it has no band at all.
    EXPECT_NEAR(flipper->m_pBody->GetAngle(), 0.1f, 1e-4f);
  }
}

// The lock base and lid, the curved paddles and the flipper lock's paddles
// load under the names the kinds ask for from the pictures our tools draw.
TEST_F(FlipperKindsTest, TheLocksAndCurvedFlippersLoadTheArtOurToolsDraw)
{
  ASSERT_TRUE(TestRendererUp());
  // A null image gives an empty name through the failed cast, so the name comparison reports it
  // without a crash.
  auto name = [](const std::shared_ptr<CImageD3D>& image) {
    const auto* resource = dynamic_cast<const CResourceBase*>(image.get());
    return resource ? resource->m_sName : std::string();
  };
  // The assertion in here leaves only the lambda, so after one missing picture the other pictures
  // are still checked.
  auto loaded = [&](const std::shared_ptr<CImageD3D>& image, const char* expected) {
    EXPECT_EQ(name(image), expected);
    ASSERT_TRUE(image) << expected;
    EXPECT_TRUE(image->IsCreated()) << expected;
    EXPECT_GT(image->m_iWidth, 0) << expected;
  };
  // The curved flipper at angle 0 answers to the right button, at 3.5 rad to the left.
  const std::string level = R"({"type":"lock_basic","id":1,"pos":"0,0"},)"
                            R"({"type":"flipper_lock","id":2,"pos":"400,0"},)"
                            R"({"type":"flipper_lock","id":3,"pos":"800,0","flipped":1},)"
                            R"({"type":"flipper_curved","id":4,"pos":"0,400"},)"
                            R"({"type":"flipper_curved","id":5,"pos":"400,400","angle":3500000},)"
                            R"({"type":"flipper_curved","id":6,"pos":"800,400","both_buttons":1})";
  {
    CToolArtScope art("make_lock_art");
    ASSERT_TRUE(art.Run());
    LoadLevel(level);
    // The plain lock and both flipper locks are read through their common base class, as they
    // share the base and lid pictures.
    for (const int32_t id : {1, 2, 3})
    {
      SCOPED_TRACE(id);
      CObject_Lock* lock = Find<CObject_Lock>(id);
      ASSERT_TRUE(lock);
      loaded(lock->m_spBaseImage, "objects/lock_base");
      loaded(lock->m_spLidImage, "objects/lock_lid");
    }
    struct Row
    {
      int32_t m_iId;
      const char* m_pBase;
      const char* m_pAdd;
    };
    for (const Row& row : {Row{4, "flippers/curved_rl_base", "flippers/curved_rl_add"},
                           Row{5, "flippers/curved_ll_base", "flippers/curved_ll_add"},
                           Row{6, "flippers/curved_bl_base", "flippers/curved_bl_add"}})
    {
      // The base and add pictures follow the button that the paddle answers to, while the disabled
      // picture is the same for all three.
      SCOPED_TRACE(row.m_iId);
      CObject_Flipper_Curved* curved = Find<CObject_Flipper_Curved>(row.m_iId);
      ASSERT_TRUE(curved);
      loaded(curved->m_spBaseImage, row.m_pBase);
      loaded(curved->m_spAddImage, row.m_pAdd);
      loaded(curved->m_spDisabledImage, "flippers/curved_bl_base_disabled");
    }
    // Let go of the pictures before the scope's handler goes.
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    // The two effects keep pictures of their own, which clearing the objects does not release.
    m_Level.m_FrictionFx.m_spImage.reset();
    m_Level.m_ImpactFx.m_spImage.reset();
  }
  {
    // The paddle pictures come from a second tool, so the same level is loaded again under a new
    // scope, where the side of each lock picks its picture.
    CToolArtScope art("make_flat_flipper_art");
    ASSERT_TRUE(art.Run());
    LoadLevel(level);
    CObject_Flipper_Lock* left = Find<CObject_Flipper_Lock>(2);
    CObject_Flipper_Lock* right = Find<CObject_Flipper_Lock>(3);
    ASSERT_TRUE(left && right);
    loaded(left->m_spPaddleImage, "flippers/flat_ls_base");
    loaded(right->m_spPaddleImage, "flippers/flat_rs_base");
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    m_Level.m_FrictionFx.m_spImage.reset();
    m_Level.m_ImpactFx.m_spImage.reset();
  }
}

TEST(FlipperKinds, KeysRoundTripThroughJsonAndTheLocksFixedFieldsStay)
{
  InitObjectDefs(false);
  const char* const cases[] = {
    R"({"type":"flipper_lock","angle":2000000,"duration":0,"force":50,"flipper_force":180,"flipped":1,)"
    R"("disabled":1,"hidden":1})",
    R"({"type":"flipper_curved","angle":3500000,"both_buttons":1,"flipped":1,"disabled":1,"draworder":"bkg",)"
    R"("debug_width":12,"debug_length":100,"debug_curve":80,"debug_friction":40,"debug_restitution":10,)"
    R"("debug_speed_flip":120,"debug_speed_release":150,"debug_flip_range":90})",
  };
  for (const char* json : cases)
  {
    SCOPED_TRACE(json);
    const int32_t kind = std::string(json).find("flipper_lock") != std::string::npos ? 34 : 38;
    std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*object, json));
    // The first text is the reference, not the JSON above: reading it into a fresh object and
    // writing it again must give the same text.
    const std::string text = ObjectJsonText(*object);
    std::shared_ptr<CObject> again = CreateObjectById(kind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*again, text));
    EXPECT_EQ(ObjectJsonText(*again), text);
    // A key lost at the first reading would be missing from both texts and go unnoticed, so some
    // fields are compared with the numbers in the JSON.
    if (kind == 38)
    {
      const CObject_Flipper_Curved& curved = static_cast<const CObject_Flipper_Curved&>(*again);
      EXPECT_EQ(curved.m_iLength, 100);
      EXPECT_EQ(curved.m_iFlipRange, 90);
      EXPECT_TRUE(curved.m_bBothButtons);
    }
  }
  std::shared_ptr<CObject> object = CreateObjectById(34, nullptr);
  // Reading must succeed although "radius" and "ball_style" do not apply to this kind; they are
  // passed over and the fixed values stay.
  ASSERT_TRUE(ReadObjectJsonText(*object, R"({"type":"flipper_lock","radius":60,"ball_style":"big"})"));
  const CObject_Flipper_Lock& lock = static_cast<const CObject_Flipper_Lock&>(*object);
  EXPECT_EQ(lock.m_iRadius, 24) << "not its keys";
  EXPECT_EQ(lock.m_iBallStyle, 0);
  EXPECT_EQ(lock.m_uCollideWith, 3u);
  EXPECT_EQ(lock.m_iDuration, 400);
  // Nothing is read into this one, so it shows the values that the object is created with.
  std::shared_ptr<CObject> curved = CreateObjectById(38, nullptr);
  const CObject_Flipper_Curved& defaults = static_cast<const CObject_Flipper_Curved&>(*curved);
  EXPECT_EQ(defaults.m_iFriction, 30);
  EXPECT_EQ(defaults.m_iRestitution, 5);
}
