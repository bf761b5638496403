// The link variants on fixture levels: the one-way link's sides, its
// allow-through flags, the stomp pass and its physics inputs; the
// accelerator's push, the slow-down brake, the custom surface; their keys.
#include "Objects/Kestrune_ObjectLink.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Kestrune_GameState.h"
#include "LinkLevelFixture.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
// Where a ball ends after crossing towards the link from a side at 600 px/s.
enum class EFrom
{
  Above, // side one
  Below, // side two
};

class LinkVariantsTest : public LinkLevelTest
{
protected:
  // True when the ball went through the link within 40 ticks.
  bool Crosses(CObject_Ball*& ball, EFrom from, bool mainBall = true)
  {
    const float y = from == EFrom::Above ? -100.0f : 100.0f;
    Launch(ball, CVector2{0.0f, y}, CVector2{0.0f, -y * 6.0f}, mainBall);
    Step(40);
    const float end = Position(ball).y;
    return from == EFrom::Above ? end > 60.0f : end < -60.0f;
  }
};

std::string Compact(const std::string& text)
{
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
      out += c;
  return out;
}

struct COnewayCase
{
  const char* m_pExtra;
  EFrom m_From;
  bool m_bMainBall;
  bool m_bPasses;
};

TEST_F(LinkVariantsTest, AOnewayLinkBlocksItsBlockingSideAndLetsBallsThroughFromBehind)
{
  const COnewayCase cases[] = {
    {"", EFrom::Above, true, false},
    {"", EFrom::Below, true, true},
    {",\"flipped\":1", EFrom::Above, true, true},
    {",\"flipped\":1", EFrom::Below, true, false},
    // The main ball passes both ways; other balls still stop.
    {",\"allow_through\":\"main_ball\"", EFrom::Above, true, true},
    {",\"allow_through\":\"main_ball\"", EFrom::Below, true, true},
    {",\"allow_through\":\"main_ball\"", EFrom::Above, false, false},
    {",\"allow_through\":\"other_ball\"", EFrom::Above, false, true},
    {",\"allow_through\":\"other_ball\"", EFrom::Above, true, false},
    // "bo" counts only while the hero walks on the ball.
    {",\"allow_through\":\"bo\"", EFrom::Above, true, false},
    {",\"allow_through\":\"dynamic\"", EFrom::Above, true, false},
  };
  for (const COnewayCase& c : cases)
  {
    LoadLevel(LinkBetween("link_oneway", 100, c.m_pExtra));
    CObject_Ball* ball = nullptr;
    EXPECT_EQ(Crosses(ball, c.m_From, c.m_bMainBall), c.m_bPasses)
        << c.m_pExtra << (c.m_From == EFrom::Above ? " from above" : " from below")
        << (c.m_bMainBall ? " main ball" : " other ball");
  }
}

TEST_F(LinkVariantsTest, TheHerosBallPassesWithBoOnlyWhileHeWalksOnIt)
{
  LoadLevel(LinkBetween("link_oneway", 100, ",\"allow_through\":\"bo\""));
  const auto& oneway = dynamic_cast<const CObject_Link_Oneway&>(*m_pLink);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -300.0f});
  EXPECT_FALSE(oneway.AllowsThrough(*ball));
  GetGameState().m_Hero.m_iState = 1;
  EXPECT_TRUE(oneway.AllowsThrough(*ball));
  GetGameState().m_Hero.m_iState = 0;
  // Other objects are never let through: the link is a wall for them.
  EXPECT_FALSE(oneway.AllowsThrough(*m_Recorder));
}

TEST_F(LinkVariantsTest, ABallStruckByAStompFlipperPassesEveryOnewayLinkForFiveTicks)
{
  LoadLevel(LinkBetween("link_oneway", 100, ""));
  CObject_Ball* ball = nullptr;
  // Struck just now: through the blocking side.
  ball = AddBall(m_Level, CVector2{0.0f, -100.0f});
  ball->m_iStompHitTick = GetGameState().GetGameClockFrames();
  Launch(ball, CVector2{0.0f, -60.0f}, CVector2{0.0f, 600.0f});
  Step(40);
  EXPECT_GT(Position(ball).y, 60.0f) << "a fresh stomp passes";

  // Struck five ticks before the touch: blocked.
  Launch(ball, CVector2{0.0f, -60.0f}, CVector2{0.0f, 600.0f});
  ball->m_iStompHitTick = GetGameState().GetGameClockFrames() - 4;
  Step(40);
  EXPECT_LT(Position(ball).y, 0.0f) << "an old stomp is blocked";
}

TEST_F(LinkVariantsTest, OnceOneContactWithTheLinkIsSwitchedOffTheOtherPiecesLetTheBallPassToo)
{
  // A curved chain's link has several pieces; a ball entering from behind
  // touches one piece first and the next pieces on the blocking side.
  LoadLevel(LinkBetween("link_oneway", 100, ""));
  CObject_Ball* ball = nullptr;
  Launch(ball, CVector2{0.0f, 100.0f}, CVector2{0.0f, -600.0f});
  bool sawDisabled = false;
  for (int tick = 0; tick < 40; ++tick)
  {
    Step();
    CBox2DBody other;
    other.m_pBody = ball->m_pBody;
    sawDisabled = sawDisabled || m_pLink->HasDisabledContactWith(other);
  }
  EXPECT_TRUE(sawDisabled);
  EXPECT_LT(Position(ball).y, -60.0f);
}

TEST_F(LinkVariantsTest, DisablePhysLetsEverythingThroughAndEnablePhysMakesTheContactsAfresh)
{
  LoadLevel(LinkBetween("link_oneway", 100, ""));
  CObject_Ball* ball = nullptr;
  ASSERT_TRUE(m_pLink->CallInput("disable_phys", 0, 0, nullptr, false));
  EXPECT_TRUE(m_pLink->m_uRuntimeFlags & kObjectFlagNoContact);
  EXPECT_TRUE(Crosses(ball, EFrom::Above));

  ASSERT_TRUE(m_pLink->CallInput("enable_phys", 0, 0, nullptr, false));
  EXPECT_FALSE(m_pLink->m_uRuntimeFlags & kObjectFlagNoContact);
  EXPECT_FALSE(Crosses(ball, EFrom::Above));

  // Resting on the wall: its contact goes at once outside the step and
  // comes back in the next one.
  m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 11.0f));
  Launch(ball, CVector2{0.0f, -56.0f}, CVector2{0.0f, 0.0f});
  Step(20);
  ASSERT_TRUE(Touching(ball->m_pBody, m_pLink->m_pBody));
  m_pLink->CallInput("enable_phys", 0, 0, nullptr, false);
  EXPECT_EQ(ContactCount(m_pLink->m_pBody), 0);
  Step(2);
  EXPECT_TRUE(Touching(ball->m_pBody, m_pLink->m_pBody));

  // A reset restores the collision from the file.
  m_pLink->CallInput("disable_phys", 0, 0, nullptr, false);
  m_pLink->Reset();
  EXPECT_FALSE(m_pLink->m_uRuntimeFlags & kObjectFlagNoContact);
}

// Sends "enable_phys" to the link from inside the world's step, when the
// ball begins to touch it.
class CStepCaller : public CObject
{
public:
  void BeginContact(CObject*, b2Contact*) override
  {
    m_bLocked = m_pLevel->IsWorldLocked();
    m_pTarget->CallInput("enable_phys", 0, 0, nullptr, false);
    m_iContactsAfterCall = BodyContactCount(m_pTarget->m_pBody);
  }
  CObject* m_pTarget = nullptr;
  bool m_bLocked = false;
  int m_iContactsAfterCall = -1;
};
TEST_F(LinkVariantsTest, EnablePhysInsideTheStepDestroysTheContactsRightAfterIt)
{
  LoadLevel(LinkBetween("link_oneway", 100, ""));
  m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 11.0f));
  CObject_Ball* ball = nullptr;
  Launch(ball, CVector2{0.0f, -56.0f}, CVector2{0.0f, 0.0f});
  Step(20);
  ASSERT_TRUE(Touching(ball->m_pBody, m_pLink->m_pBody));

  // A sensor beside the ball that calls the input from its contact.
  auto caller = std::make_shared<CStepCaller>();
  caller->m_iId = 50;
  caller->m_pLevel = &m_Level;
  caller->m_pTarget = m_pLink;
  m_Level.m_lObjects.push_back(caller);
  CBox2DParams params;
  params.m_bSensor = true;
  caller->m_pBody = CreateCircleBody(m_Level.m_pWorld.get(), Position(ball), 40.0f, params);
  SetBodyObject(caller->m_pBody, caller.get());
  Step();
  EXPECT_TRUE(caller->m_bLocked);
  EXPECT_GT(caller->m_iContactsAfterCall, 0) << "nothing is destroyed inside the step";
  EXPECT_EQ(ContactCount(m_pLink->m_pBody), 0) << "destroyed right after the step";
  Step(2);
  EXPECT_TRUE(Touching(ball->m_pBody, m_pLink->m_pBody));
  m_Level.m_pWorld->DestroyBody(caller->m_pBody);
  caller->m_pBody = nullptr;
}

TEST_F(LinkVariantsTest, TheOnewayFiltersAsItsOwnCategory)
{
  LoadLevel(LinkBetween("link_oneway", 100, ""));
  ASSERT_TRUE(m_pLink->m_pBody);
  for (const b2Fixture* f = m_pLink->m_pBody->GetFixtureList(); f; f = f->GetNext())
  {
    EXPECT_EQ(f->GetFilterData().categoryBits, kOnewayCategoryBits);
    EXPECT_EQ(f->GetFilterData().maskBits, kOnewayMaskBits);
  }
}

// The horizontal speed of a ball rolling on a long flat link under gravity
// after 30 ticks.
class LinkSurfaceTest : public LinkVariantsTest
{
protected:
  void SetUp() override
  {
    LinkVariantsTest::SetUp();
    g_GameServices.m_fDebugGravity = 1100.0f;
  }
  float RollSpeed(const char* type, const std::string& extra, float vx, bool rolling = true, int ticks = 30)
  {
    LoadLevel(LinkBetween(type, 1500, extra));
    CObject_Ball* ball = nullptr;
    // Rolling from the start: no slip eats its speed.
    Launch(ball, CVector2{0.0f, -54.5f}, CVector2{vx, 0.0f});
    if (rolling)
      ball->m_pBody->SetAngularVelocity(vx / ball->GetRadius());
    Step(ticks);
    EXPECT_TRUE(Touching(ball->m_pBody, m_pLink->m_pBody)) << type;
    return Velocity(ball).x;
  }
};

TEST_F(LinkSurfaceTest, TheAcceleratorPushesABallBetweenItsSpeedsAlongItsWayOfTravel)
{
  g_GameServices.m_iFrameNumber = 77;
  const float plain = RollSpeed("link", "", 800.0f);
  const float pushed = RollSpeed("link_accelerator", "", 800.0f);
  EXPECT_GT(pushed, plain + 50.0f);
  EXPECT_EQ(m_pLink->m_iLastFiredFrame, 77) << "the editor flashes it";
  // Against the chosen tangent: pushed along its own direction.
  const float back = RollSpeed("link_accelerator", "", -800.0f);
  EXPECT_LT(back, -plain - 50.0f);
  // Below the minimum and above the maximum speed nothing happens.
  EXPECT_NEAR(RollSpeed("link_accelerator", "", 400.0f), RollSpeed("link", "", 400.0f), 0.5f);
  EXPECT_NEAR(RollSpeed("link_accelerator", ",\"max_speed\":700", 800.0f), plain, 0.5f);
  EXPECT_EQ(m_pLink->m_iLastFiredFrame, -1);
}

TEST_F(LinkSurfaceTest, TheSlowdownLinkBrakesTheMainBallBelowItsSpeedOnly)
{
  const float plain = RollSpeed("link", "", 200.0f);
  const float braked = RollSpeed("link_slowdown", "", 200.0f);
  EXPECT_LT(braked, plain - 20.0f);
  EXPECT_GT(braked, 0.0f);
  const auto& link = dynamic_cast<const CObject_Link_Slowdown&>(*m_pLink);
  EXPECT_EQ(link.m_iMaxSpeed, 300);
  // Faster than its speed: the brake does not apply.
  EXPECT_NEAR(RollSpeed("link_slowdown", "", 400.0f), RollSpeed("link", "", 400.0f), 1.0f);
  for (const b2Fixture* f = m_pLink->m_pBody->GetFixtureList(); f; f = f->GetNext())
    EXPECT_FLOAT_EQ(f->GetRestitution(), 0.2f);
}

TEST_F(LinkSurfaceTest, TheCustomPhysLinkHasItsOwnFrictionAndRestitution)
{
  // Without friction a sliding ball never starts to spin.
  RollSpeed("link_custom_phys", ",\"friction\":0", 300.0f, false);
  for (const b2Fixture* f = m_pLink->m_pBody->GetFixtureList(); f; f = f->GetNext())
  {
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.0f);
    EXPECT_FLOAT_EQ(f->GetRestitution(), 0.2f);
  }
  for (const b2ContactEdge* edge = m_pLink->m_pBody->GetContactList(); edge; edge = edge->next)
    EXPECT_FLOAT_EQ(edge->contact->GetFriction(), 0.0f);
  const CObject_Ball* ball = dynamic_cast<const CObject_Ball*>(m_Level.m_pMainBall);
  ASSERT_TRUE(ball);
  EXPECT_NEAR(ball->m_pBody->GetAngularVelocity(), 0.0f, 1e-3f);
  RollSpeed("link_custom_phys", ",\"friction\":100", 300.0f, false);
  ball = dynamic_cast<const CObject_Ball*>(m_Level.m_pMainBall);
  EXPECT_GT(std::fabs(ball->m_pBody->GetAngularVelocity()), 1.0f);

  // A dropped ball bounces higher off a springy surface.
  auto bounce = [&](const std::string& extra) {
    LoadLevel(LinkBetween("link_custom_phys", 600, extra));
    CObject_Ball* dropped = nullptr;
    Launch(dropped, CVector2{0.0f, -200.0f}, CVector2{0.0f, 0.0f});
    float fastestUp = 0.0f;
    for (int tick = 0; tick < 40; ++tick)
    {
      Step();
      fastestUp = std::min(fastestUp, Velocity(dropped).y);
    }
    return -fastestUp;
  };
  EXPECT_GT(bounce(",\"restitution\":90"), bounce(",\"restitution\":0") + 200.0f);
}

TEST_F(LinkVariantsTest, VariantKeysRoundTripAndReadTheirOldNames)
{
  struct CCase
  {
    const char* m_pJson;
    const char* m_pExpected; // a part of the written JSON
  };
  const CCase cases[] = {
    {"{\"type\":\"accelerator_link\",\"id\":1,\"maxspeed\":900,\"minspeed\":100,\"power\":4}",
     "\"max_speed\":900,\"min_speed\":100,\"power\":4"},
    {"{\"type\":\"link_custom_phys\",\"id\":1,\"friction\":0,\"restitution\":75}", "\"friction\":0,\"restitution\":75"},
    {"{\"type\":\"link_slowdown\",\"id\":1,\"speed\":500}", "\"speed\":500"},
    {"{\"type\":\"link_oneway\",\"id\":1,\"flipped\":1,\"allow_through\":\"main_ball+dynamic\"}",
     "\"flipped\":1,\"allow_through\":\"main_ball+dynamic\""},
    {"{\"type\":\"link_oneway\",\"id\":1,\"mode\":\"walk_though\"}", "\"allow_through\":\"bo\""},
    {"{\"type\":\"link_oneway\",\"id\":1,\"mode\":\"impassable\"}", "\"id\":1"},
  };
  for (const CCase& c : cases)
  {
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, c.m_pJson, std::strlen(c.m_pJson)));
    std::shared_ptr<CObject> object = CreateObjectFromJson(document, nullptr, true);
    ASSERT_TRUE(object) << c.m_pJson;
    const std::string text = ObjectJsonText(*object);
    EXPECT_NE(Compact(text).find(c.m_pExpected), std::string::npos) << text;
    std::shared_ptr<CObject> copy = CreateObjectById(object->m_iKind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*copy, text));
    EXPECT_EQ(ObjectJsonText(*copy), text);
    const CByteStream bytes = WriteObjectBinary(*object);
    std::shared_ptr<CObject> binary = CreateObjectById(object->m_iKind, nullptr);
    ReadObjectBinary(*binary, bytes.Data(), static_cast<int>(bytes.Cursor()));
    EXPECT_EQ(ObjectJsonText(*binary), text);
  }
  // The walk-through mode is not written back.
  rapidjson::Document document;
  const char json[] = "{\"type\":\"oneway\",\"id\":1,\"mode\":1}";
  ASSERT_TRUE(JsonParseText(document, json, std::strlen(json)));
  std::shared_ptr<CObject> object = CreateObjectFromJson(document, nullptr, true);
  ASSERT_TRUE(object);
  EXPECT_EQ(dynamic_cast<CObject_Link_Oneway&>(*object).m_uAllowThrough, kAllowThroughBo);
  EXPECT_EQ(ObjectJsonText(*object).find("\"mode\""), std::string::npos);
}
} // namespace
