#include "Objects/Kestrune_ObjectCollisionAvoidance.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <string>
#include <vector>

#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Vantro/JsonNode.h"

namespace
{
constexpr int32_t kCollisionAvoidance = 53;

std::string Circle(const char* type, int32_t id, const char* pos, int32_t radius)
{
  return "{\"type\":\"" + std::string(type) + "\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos +
         "\",\"radius\":" + std::to_string(radius) + "}";
}

// A level without gravity, loaded through the real loader, the current one.
class CollisionAvoidanceTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    g_bPhysicsHack = false;
  }
  void TearDown() override
  {
    g_bPhysicsHack = false;
    GetGameState().m_spCurrentLevel.reset();
    GetGameInput() = CGameInput();
    GetGameState().m_Flippers = CFlipperInput();
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("avoidance", objects));
  }

  static void Step()
  {
    GetGameState().AdvanceGameTime(false);
    GetGameState().Step();
  }

  // A ball at the point moving at the velocity (metres per second), struck
  // by a held flipper in the tick just gone.
  CObject_Ball* StruckBall(const CVector2& at, const b2Vec2& velocity, int32_t ticksAgo = 1)
  {
    CObject_Ball* ball = AddBall(m_Level, at);
    ball->m_pBody->SetLinearVelocity(velocity);
    ball->m_iLastFlipperHitTick = GetGameState().m_iTickCounter - ticksAgo;
    return ball;
  }

  int Steer(CObject_Ball& ball)
  {
    return CObject_CollisionAvoidance::SteerBall(ball, m_Level.m_lCollisionAvoidance.data(),
                                                 m_Level.m_lCollisionAvoidance.size());
  }
};
} // namespace

// With no gravity a ball at 6 m/s (10 px a tick) toward a circle of radius
// 40 200 px ahead first comes within 70 px of it 140 px ahead: pushed up by
// 500 / 140 m/s, after which its path is clear.
TEST_F(CollisionAvoidanceTest, AShotAtACircleIsPushedAsideOnceByFiveHundredOverTheDistance)
{
  LoadLevel(Circle("collision_avoidance", 1, "200,0", 40));
  ASSERT_EQ(m_Level.m_lCollisionAvoidance.size(), 1u);
  CObject_Ball* ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f));
  EXPECT_EQ(Steer(*ball), 1);
  const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
  EXPECT_FLOAT_EQ(v.x, 6.0f);
  EXPECT_NEAR(v.y, -500.0f / 140.0f, 1e-3f);
  EXPECT_EQ(m_Level.m_lCollisionAvoidance[0]->m_iLastFiredFrame, g_GameServices.m_iFrameNumber);
  // Mirrored below the path the push turns the other way.
  LoadLevel(Circle("collision_avoidance", 1, "200,20", 40));
  ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f));
  EXPECT_GE(Steer(*ball), 1);
  EXPECT_LT(ball->m_pBody->GetLinearVelocity().y, 0.0f) << "away from a circle below the path";
  LoadLevel(Circle("collision_avoidance", 1, "200,-20", 40));
  ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f));
  EXPECT_GE(Steer(*ball), 1);
  EXPECT_GT(ball->m_pBody->GetLinearVelocity().y, 0.0f) << "away from a circle above the path";
}

TEST_F(CollisionAvoidanceTest, OnlyTheTickAfterAHeldFlipperHitSteersAndAClearPathKeepsItsVelocity)
{
  struct Case
  {
    const char* m_pName;
    int32_t m_iTicksAgo; // -1: never struck
    const char* m_pCirclePos;
    int m_iExpected;
  };
  const Case cases[] = {
    {"the tick after", 1, "200,0", 1},
    {"two ticks after", 2, "200,0", 0},
    {"the same tick", 0, "200,0", 0},
    {"never struck", -1, "200,0", 0},
    {"clear by more than radius + 30", 1, "200,71", 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel(Circle("collision_avoidance", 1, c.m_pCirclePos, 40));
    CObject_Ball* ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f), c.m_iTicksAgo);
    if (c.m_iTicksAgo < 0)
      ball->m_iLastFlipperHitTick = 0;
    EXPECT_EQ(Steer(*ball), c.m_iExpected);
    if (c.m_iExpected == 0)
    {
      EXPECT_FLOAT_EQ(ball->m_pBody->GetLinearVelocity().x, 6.0f);
      EXPECT_FLOAT_EQ(ball->m_pBody->GetLinearVelocity().y, 0.0f);
    }
  }
}

TEST_F(CollisionAvoidanceTest, APathThatKeepsHittingIsDeflectedFiveTimesAtMost)
{
  // A ball well inside a circle's reach: every push leaves the first
  // predicted step still within it, and a further call would go on.
  LoadLevel(Circle("collision_avoidance", 1, "0,0", 100));
  CObject_Ball* ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f));
  EXPECT_EQ(Steer(*ball), kAvoidanceMaxDeflections);
  EXPECT_EQ(Steer(*ball), kAvoidanceMaxDeflections);
  // Two circles one after the other on the path: the first one hit in list
  // order at the earliest step steers first, then the path is clear.
  LoadLevel(Circle("collision_avoidance", 1, "150,0", 10) + "," + Circle("collision_avoidance", 2, "100,0", 10));
  ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f));
  const int deflections = Steer(*ball);
  EXPECT_GE(deflections, 1);
  EXPECT_LE(deflections, kAvoidanceMaxDeflections);
  EXPECT_EQ(m_Level.m_lCollisionAvoidance[1]->m_iLastFiredFrame, g_GameServices.m_iFrameNumber);
}

TEST_F(CollisionAvoidanceTest, GravityBendsThePredictionDownwards)
{
  // Level with the ball: without gravity the path passes 80 px above.
  g_GameServices.m_fDebugGravity = 1100.0f;
  LoadLevel(Circle("collision_avoidance", 1, "190,80", 40));
  CObject_Ball* ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f));
  EXPECT_EQ(Steer(*ball), 1) << "the falling path clips the circle";
  g_GameServices.m_fDebugGravity = 0.0f;
  LoadLevel(Circle("collision_avoidance", 1, "190,80", 40));
  ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f));
  EXPECT_EQ(Steer(*ball), 0);
}

TEST_F(CollisionAvoidanceTest, ThePhysicsHackClampsTheSpinOnlyWhileOn)
{
  struct Case
  {
    bool m_bHack;
    float m_fSpin;
    float m_fExpected;
  };
  for (const Case& c : {Case{false, 8.0f, 8.0f}, Case{true, 8.0f, 5.0f}, Case{true, -9.0f, -5.0f},
                        Case{true, 3.0f, 3.0f}})
  {
    SCOPED_TRACE(std::to_string(c.m_fSpin) + (c.m_bHack ? " hack on" : " hack off"));
    g_bPhysicsHack = c.m_bHack;
    LoadLevel(Circle("collision_avoidance", 1, "0,1000", 10));
    CObject_Ball* ball = StruckBall(CVector2{0.0f, 0.0f}, b2Vec2(6.0f, 0.0f));
    ball->m_pBody->SetAngularVelocity(c.m_fSpin);
    EXPECT_EQ(Steer(*ball), 0);
    EXPECT_FLOAT_EQ(ball->m_pBody->GetAngularVelocity(), c.m_fExpected);
  }
}

// A held flipper strikes a resting ball towards a post: with the post an
// avoidance circle the level's tick steers the shot past it, with a plain
// circle of the same size the ball hits it. A first shot with the post far
// away finds where the ball flies; the post then stands on that path.
TEST_F(CollisionAvoidanceTest, AFlipperShotAimedAtAPostPassesAnAvoidanceCircleAndHitsAPlainOne)
{
  struct Result
  {
    bool m_bTouched = false;
    float m_fClosest = 1e9f;
    int32_t m_iLastHitTick = 0;
    std::vector<CVector2> m_lPath;
    std::vector<int32_t> m_lTicks;
  };
  auto shoot = [&](const char* type, const CVector2& post) {
    Result result;
    const std::string pos = std::to_string(static_cast<int>(post.x)) + "," + std::to_string(static_cast<int>(post.y));
    LoadLevel("{\"type\":\"flipper_basic\",\"id\":1,\"pos\":\"0,0\",\"left\":1}," +
              Circle(type, 5, pos.c_str(), 24));
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    CObject* circle = m_Level.FindById(5, true);
    EXPECT_TRUE(circle && circle->m_pBody);
    if (!circle || !circle->m_pBody)
      return result;
    // Resting on the paddle's top edge 80 px out from the pivot.
    CObject_Ball* ball = AddBall(m_Level, CVector2{93.1f, -11.2f});
    GetGameInput().m_abHeld[ACTION_FLIPPER_LEFT] = true;
    for (int tick = 0; tick < 40; ++tick)
    {
      Step();
      result.m_iLastHitTick = ball->m_iLastFlipperHitTick;
      const b2Vec2 p = ball->m_pBody->GetPosition();
      const CVector2 at{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
      result.m_lPath.push_back(at);
      result.m_lTicks.push_back(GetGameState().m_iTickCounter);
      const float dx = at.x - post.x;
      const float dy = at.y - post.y;
      result.m_fClosest = std::min(result.m_fClosest, std::sqrt(dx * dx + dy * dy));
      for (b2ContactEdge* edge = ball->m_pBody->GetContactList(); edge; edge = edge->next)
        if (edge->contact->IsTouching() && edge->other == circle->m_pBody)
          result.m_bTouched = true;
    }
    GetGameInput().m_abHeld[ACTION_FLIPPER_LEFT] = false;
    GetGameState().m_spCurrentLevel.reset();
    return result;
  };
  const Result probe = shoot("circle", CVector2{5000.0f, 5000.0f});
  ASSERT_NE(probe.m_iLastHitTick, 0) << "the held flipper marks the ball";
  // Ten ticks of flight after the last touch of the paddle.
  size_t index = 0;
  while (index < probe.m_lTicks.size() && probe.m_lTicks[index] < probe.m_iLastHitTick + 10)
    ++index;
  ASSERT_LT(index, probe.m_lPath.size());
  const CVector2 post = probe.m_lPath[index];
  ASSERT_GT(std::hypot(post.x, post.y), 200.0f) << "the ball flies off the paddle";

  const Result plain = shoot("circle", post);
  const Result avoided = shoot("collision_avoidance", post);
  EXPECT_TRUE(plain.m_bTouched) << "closest " << plain.m_fClosest;
  EXPECT_FALSE(avoided.m_bTouched) << "closest " << avoided.m_fClosest;
  EXPECT_GT(avoided.m_fClosest, 24.0f + 30.0f);
}

TEST_F(CollisionAvoidanceTest, KeysSurviveJsonAndTheOldNameIsRead)
{
  std::shared_ptr<CObject> object = CreateObjectById(kCollisionAvoidance, nullptr);
  ASSERT_TRUE(dynamic_cast<CObject_CollisionAvoidance*>(object.get()));
  const std::string text =
    "{\"type\":\"collision_avoidance\",\"id\":3,\"pos\":\"5,6\",\"radius\":40,\"hard\":1,\"disabled_phys\":1}";
  ASSERT_TRUE(ReadObjectJsonText(*object, text));
  const std::string written = ObjectJsonText(*object);
  for (const char* key : {"\"radius\": 40", "\"hard\": 1", "\"disabled_phys\": 1"})
    EXPECT_NE(written.find(key), std::string::npos) << key << " in " << written;
  std::shared_ptr<CObject> copy = CreateObjectById(kCollisionAvoidance, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*copy, written));
  EXPECT_EQ(ObjectJsonText(*copy), written);

  // Old names are read while the editor is on.
  g_GameServices.m_bEditorEnabled = true;
  LoadLevel("{\"type\":\"collisionprevention\",\"id\":1,\"pos\":\"0,0\",\"radius\":30}");
  ASSERT_EQ(m_Level.m_lCollisionAvoidance.size(), 1u);
  EXPECT_TRUE(dynamic_cast<CObject_CollisionAvoidance*>(m_Level.m_lCollisionAvoidance[0]));
  EXPECT_TRUE(m_Level.m_lCollisionAvoidance[0]->m_pBody) << "an ordinary static circle collider";
}
