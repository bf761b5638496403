/*
 * Exercises the arch, which counts balls passing through its sensor, and the teleport destination,
 * which moves the ball to itself. Each test writes a one-object level as JSON, loads it, finds the
 * object by id and then rolls a ball through it or calls its inputs directly. Outputs are wired to
 * object 99, and what arrives there is read back from m_Recorder. The ball's charge lives in the
 * global game state, so it matters when a test sets it relative to a pass.
 */
#include "Objects/Kestrune_ObjectArch.h"

#include <gtest/gtest.h>

#include <string>

#include "../../Vantro/TestLog.h"
#include "SpecialsTestFixture.h"
#include "Kestrune_GameState.h"

namespace
{
constexpr int32_t kArchId = 1;
constexpr int32_t kDestinationId = 2;

// The id has to stay equal to kArchId. Text in extra is pasted behind the last key, so it must be
// empty or begin with a comma.
std::string Arch(const std::string& extra)
{
  return "{\"type\":\"arch\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"onfull,full,99\"" + extra + "}";
}

std::string Destination(const std::string& extra)
{
  return "{\"type\":\"teleport_destination\",\"id\":2,\"pos\":\"500,-300\",\"impulse0\":\"onteleport,done,99\"" +
         extra + "}";
}

class ArchTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({});
    // Without gravity a ball keeps to the line y = 0 that PassThrough sends it along.
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  // A ball rolled from the left through the arch at the origin.
  void PassThrough(CObject_Ball* ball)
  {
    PlaceBall(ball, CVector2{-200.0f, 0.0f}, CVector2{1200.0f, 0.0f});
    Frame(25);
    // Parking the ball at rest and stepping once more lets the world end any contact still open,
    // so the next pass begins a new one.
    PlaceBall(ball, CVector2{-400.0f, 0.0f}, CVector2{0.0f, 0.0f});
    Frame();
  }
};
} // namespace

// The arch's own sensor (over its full art, here the default square) sees
// the passes; only charged ones count, each using the charge up.
TEST_F(ArchTest, AnArchCountsChargedPassesThroughItsSensorAndFiresOnFull)
{
  LoadLevel(Arch(",\"need_charge\":1,\"maxcounter\":2"));
  CObject_Arch* arch = Find<CObject_Arch>(kArchId);
  ASSERT_TRUE(arch);
  ASSERT_TRUE(arch->m_pBody) << "the arch has a pass sensor";
  EXPECT_EQ(arch->m_iMaxCounter, 2) << "the old key is read";
  CObject_Ball* ball = AddBall(m_Level, CVector2{-400.0f, 0.0f});

  PassThrough(ball);
  EXPECT_EQ(arch->m_iCounter, 0) << "an uncharged pass is ignored";
  EXPECT_GT(ball->m_pBody->GetPosition().x, -5.0f) << "nothing bounced off the arch";

  GetGameState().m_bBallCharged = true;
  PassThrough(ball);
  EXPECT_EQ(arch->m_iCounter, 1);
  EXPECT_FALSE(GetGameState().m_bBallCharged) << "the charge is used up";
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());

  GetGameState().m_bBallCharged = true;
  PassThrough(ball);
  EXPECT_EQ(arch->m_iCounter, 2);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"full"});

  GetGameState().m_bBallCharged = true;
  PassThrough(ball);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 1u) << "a full arch ignores passes";
  EXPECT_TRUE(GetGameState().m_bBallCharged);

  // "make_full" fires again; "reset" starts over.
  ASSERT_TRUE(arch->CallInput("make_full", 0, 0, nullptr, true));
  // The counter already stands at 2, yet the input sends a second "full": the list grows from one
  // entry to two.
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 2u);
  ASSERT_TRUE(arch->CallInput("reset", 0, 0, nullptr, true));
  EXPECT_EQ(arch->m_iCounter, 0);
  PassThrough(ball);
  EXPECT_EQ(arch->m_iCounter, 1) << "the charge the full arch left alone counts now";
}

TEST_F(ArchTest, TheSensorCoversTheFullArtsArea)
{
  LoadLevel(Arch(",\"gfx_full\":{\"image\":\"\",\"area\":\"-100,-40,200,80\"}"));
  CObject_Arch* arch = Find<CObject_Arch>(kArchId);
  ASSERT_TRUE(arch);
  ASSERT_TRUE(arch->m_pBody);
  const b2AABB box = arch->m_pBody->GetFixtureList()->GetAABB(0);
  // The area is left, top, width and height: -100 + 200 = 100 and -40 + 80 = 40. Box2D widens a
  // polygon's bounds by a small skin, which the tolerance of 1.5 px allows for.
  EXPECT_NEAR(box.lowerBound.x * kPixelsPerMetre, -100.0f, 1.5f);
  EXPECT_NEAR(box.upperBound.x * kPixelsPerMetre, 100.0f, 1.5f);
  EXPECT_NEAR(box.lowerBound.y * kPixelsPerMetre, -40.0f, 1.5f);
  EXPECT_NEAR(box.upperBound.y * kPixelsPerMetre, 40.0f, 1.5f);
  EXPECT_TRUE(arch->m_pBody->GetFixtureList()->IsSensor());
  LoadLevel(Arch(""));
  // Loading replaces the level's objects, so the old pointer must not be used any more.
  arch = Find<CObject_Arch>(kArchId);
  ASSERT_TRUE(arch);
  const CFloatRect square = arch->GetSensorRect();
  EXPECT_FLOAT_EQ(square.right - square.left, 2.0f * kArchDefaultSensorHalf);
}

TEST_F(ArchTest, ATeleportDestinationReceivesTheBallKeepingOrDroppingItsSpeed)
{
  for (const bool reset : {false, true})
  {
    SCOPED_TRACE(reset);
    LoadLevel(Destination(reset ? ",\"resetspeed\":1" : ""));
    auto* destination = Find<CObject_Teleporter_Destination>(kDestinationId);
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->m_bResetSpeed, reset);
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
    ball->m_pBody->SetLinearVelocity(b2Vec2(3.0f, -4.0f));
    ball->m_pBody->SetAngularVelocity(7.0f);
    EXPECT_FALSE(destination->CallInput("teleport", 5, 0, nullptr, false)) << "deferred while the world steps";
    ASSERT_TRUE(destination->CallInput("teleport", 5, 0, nullptr, true));
    const b2Vec2 at = ball->m_pBody->GetPosition();
    EXPECT_NEAR(at.x * kPixelsPerMetre, 500.0f, 0.01f);
    EXPECT_NEAR(at.y * kPixelsPerMetre, -300.0f, 0.01f);
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    EXPECT_FLOAT_EQ(v.x, reset ? 0.0f : 3.0f);
    EXPECT_FLOAT_EQ(v.y, reset ? 0.0f : -4.0f);
    // Spin is dropped in both rounds, whatever resetspeed says.
    EXPECT_FLOAT_EQ(ball->m_pBody->GetAngularVelocity(), 0.0f);
    // Exactly one entry also shows that the refused call sent nothing. The list has to start empty
    // on each round of the loop.
    EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"});
  }
}

TEST_F(ArchTest, ATeleportInALevelWithoutItsBallReportsAndMovesNothing)
{
  LoadLevel(Destination(""));
  auto* destination = Find<CObject_Teleporter_Destination>(kDestinationId);
  ASSERT_TRUE(destination);
  ASSERT_TRUE(destination->CallInput("teleport", 0, 0, nullptr, true));
  EXPECT_NE(LogTail().find("Tried to teleport ball in inactive level 'specials'"), std::string::npos);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());

  // A level that is not running keeps its ball where it is.
  CObject_Ball* ball = AddBall(m_Level, CVector2{10.0f, 20.0f});
  m_Level.m_iActivityState = kLevelStarted;
  ASSERT_TRUE(destination->CallInput("teleport", 0, 0, nullptr, true));
  EXPECT_NEAR(ball->m_pBody->GetPosition().x * kPixelsPerMetre, 10.0f, 0.01f);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // Entering the level had left this state; it is put back before the fixture tears the level
  // down.
  m_Level.m_iActivityState = kLevelCurrent;
}
