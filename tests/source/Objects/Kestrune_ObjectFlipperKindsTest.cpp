#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <string>
#include <vector>

#include "LockTestFixture.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectFlipper.h"

namespace
{
constexpr int32_t kFlipperId = 1;

std::string FlipperLock(const std::string& extra)
{
  return "{\"type\":\"flipper_lock\",\"id\":1,\"pos\":\"0,0\"" + extra +
         ImpulsesToRecorder({"onlock", "onshoot", "onshoot_flipper"}) + "}";
}

std::string Curved(const std::string& extra)
{
  return "{\"type\":\"flipper_curved\",\"id\":1,\"pos\":\"0,0\"" + extra + ImpulsesToRecorder({"onflip", "onrelease"}) +
         "}";
}

class FlipperKindsTest : public LevelKindsTest
{
protected:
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
  LoadLevel(FlipperLock(",\"duration\":0"));
  CObject_Flipper_Lock* lock = Find<CObject_Flipper_Lock>(kFlipperId);
  ASSERT_TRUE(lock && lock->m_pBody);
  for (const b2Fixture* fixture = lock->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    EXPECT_EQ(fixture->GetFilterData().categoryBits, kLockCategoryBits);
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0x3);
    EXPECT_FLOAT_EQ(fixture->GetShape()->m_radius * kPixelsPerMetre, 24.0f);
  }
  CObject_Ball* ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  EXPECT_EQ(ball->m_pHolder, lock);
  for (int i = 0; i < 120; ++i)
    Frame();
  EXPECT_EQ(ball->m_pHolder, lock) << "without duration it holds until a press";
  EXPECT_LT(std::hypot(PositionOf(*ball).x, PositionOf(*ball).y), 2.0f);
  EXPECT_EQ(m_Recorder->TickOf("onshoot"), -1);
}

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
  };
  const Case cases[] = {
    {"left side, pressed after the catch", false, false, ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT, 1.0f},
    {"left side, held from before the catch", false, true, ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT, 1.0f},
    {"flipped: right side", true, false, ACTION_FLIPPER_RIGHT, ACTION_FLIPPER_LEFT, -1.0f},
    {"flipped, held from before the catch", true, true, ACTION_FLIPPER_RIGHT, ACTION_FLIPPER_LEFT, -1.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel(FlipperLock(std::string(",\"duration\":0,\"flipper_force\":150") +
                          (c.m_bFlipped ? ",\"flipped\":1" : "")));
    CObject_Flipper_Lock* lock = Find<CObject_Flipper_Lock>(kFlipperId);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->m_iSide, c.m_bFlipped ? 1 : 0);
    Hold(c.m_iButton, c.m_bHeldAtCatch);
    CObject_Ball* ball = Roll();
    ASSERT_TRUE(RunUntil("onlock", 20));
    EXPECT_EQ(lock->m_bWaitForRelease, c.m_bHeldAtCatch);
    // The other side's button does nothing.
    Hold(c.m_iOtherButton, true);
    for (int i = 0; i < 20; ++i)
      Frame();
    Hold(c.m_iOtherButton, false);
    EXPECT_EQ(ball->m_pHolder, lock) << "no shot while the button stays held from before, nor by the other button";
    if (c.m_bHeldAtCatch)
    {
      Hold(c.m_iButton, false);
      Frame();
      EXPECT_FALSE(lock->m_bWaitForRelease);
      EXPECT_EQ(ball->m_pHolder, lock);
    }
    Hold(c.m_iButton, true);
    ASSERT_TRUE(RunUntil("onshoot_flipper", 2));
    EXPECT_EQ(ball->m_pHolder, nullptr);
    EXPECT_EQ(m_Recorder->TickOf("onshoot"), -1);
    const CVector2 v = VelocityOf(*ball);
    const float speed = SpeedOfImpulse(*ball, 150.0f * kLockShotScale);
    EXPECT_NEAR(v.x, c.m_fX * speed, 0.02f * speed);
    EXPECT_NEAR(v.y, 0.0f, 0.02f * speed);
    EXPECT_EQ(lock->m_iLastShot, m_Recorder->TickOf("onshoot_flipper"));
    Hold(c.m_iButton, false);
    m_Level.RemoveRuntimeObject(ball);
  }
}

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
  const CVector2 v = VelocityOf(*ball);
  const float speed = SpeedOfImpulse(*ball, 100.0f * kLockShotScale);
  EXPECT_NEAR(v.x, speed, 0.02f * speed) << "along (sin, -cos) of the angle: to the right";
  EXPECT_NEAR(v.y, 0.0f, 0.02f * speed);
}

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
      const bool moves = c.m_bBoth || (action == ACTION_FLIPPER_LEFT) == c.m_bLeft;
      Hold(action, true);
      Frame();
      EXPECT_EQ(std::fabs(flipper->m_pBody->GetAngle()) > 0.05f, moves) << "button " << action;
      EXPECT_EQ(flipper->m_bUp, moves);
      Hold(action, false);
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
    const int32_t button = flipped ? ACTION_FLIPPER_LEFT : ACTION_FLIPPER_RIGHT;
    const float sense = flipped ? -1.0f : 1.0f;
    const float raised = 0.8796459f;
    Hold(button, true);
    for (int tick = 1; tick <= 10; ++tick)
    {
      Frame();
      const float expected = std::min(0.1f * static_cast<float>(tick), raised);
      EXPECT_NEAR(flipper->m_pBody->GetAngle(), sense * expected, 1e-4f) << "tick " << tick;
    }
    EXPECT_EQ(m_Recorder->Count("onflip"), 1);
    Hold(button, false);
    for (int tick = 1; tick <= 6; ++tick)
    {
      Frame();
      const float expected = std::max(raised - 0.2f * static_cast<float>(tick), 0.0f);
      EXPECT_NEAR(flipper->m_pBody->GetAngle(), sense * expected, 1e-4f) << "tick " << tick;
    }
    EXPECT_EQ(m_Recorder->Count("onrelease"), 1);
  }
}

TEST_F(FlipperKindsTest, ACurvedFlipperIsSixBandPiecesAndTwoEndCirclesAndItsSweepStrikesABall)
{
  LoadLevel(Curved(",\"debug_speed_flip\":150,\"debug_flip_range\":60"));
  CObject_Flipper_Curved* flipper = Find<CObject_Flipper_Curved>(kFlipperId);
  ASSERT_TRUE(flipper && flipper->m_pBody);
  int circles = 0, polygons = 0;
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
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  Frame();
  ASSERT_LT(VelocityOf(*ball).x, 1.0f);
  Hold(ACTION_FLIPPER_RIGHT, true);
  float fastest = 0.0f;
  for (int tick = 0; tick < 6; ++tick)
  {
    Frame();
    fastest = std::min(fastest, VelocityOf(*ball).x);
  }
  // The band under the ball moves at about 9 rad/s times 90 px.
  EXPECT_LT(fastest, -400.0f);
  EXPECT_NEAR(flipper->m_pBody->GetAngle(), 60.0f * 0.008796459f, 1e-4f) << "the range it was given";
  EXPECT_NE(flipper->m_iLastBallContactTick, 0);
}

// Tuning keys are free numbers: a shape Box2D cannot hold leaves its band
// out, without an assertion, and the paddle still turns.
TEST_F(FlipperKindsTest, ACurvedFlipperOfAnyTuningBuildsWhatBox2DCanHold)
{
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
    EXPECT_NEAR(flipper->m_pBody->GetAngle(), 0.1f, 1e-4f);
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
    const std::string text = ObjectJsonText(*object);
    std::shared_ptr<CObject> again = CreateObjectById(kind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*again, text));
    EXPECT_EQ(ObjectJsonText(*again), text);
    if (kind == 38)
    {
      const CObject_Flipper_Curved& curved = static_cast<const CObject_Flipper_Curved&>(*again);
      EXPECT_EQ(curved.m_iLength, 100);
      EXPECT_EQ(curved.m_iFlipRange, 90);
      EXPECT_TRUE(curved.m_bBothButtons);
    }
  }
  std::shared_ptr<CObject> object = CreateObjectById(34, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*object, R"({"type":"flipper_lock","radius":60,"ball_style":"big"})"));
  const CObject_Flipper_Lock& lock = static_cast<const CObject_Flipper_Lock&>(*object);
  EXPECT_EQ(lock.m_iRadius, 24) << "not its keys";
  EXPECT_EQ(lock.m_iBallStyle, 0);
  EXPECT_EQ(lock.m_uCollideWith, 3u);
  EXPECT_EQ(lock.m_iDuration, 400);
  std::shared_ptr<CObject> curved = CreateObjectById(38, nullptr);
  const CObject_Flipper_Curved& defaults = static_cast<const CObject_Flipper_Curved&>(*curved);
  EXPECT_EQ(defaults.m_iFriction, 30);
  EXPECT_EQ(defaults.m_iRestitution, 5);
}
