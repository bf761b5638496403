/*
 * Strikes round and link bumpers with a ball and checks the kick, the outputs, the loot count and
 * the drawing. A level is built from JSON with the bumper as object 1 and a recorder as object 99,
 * the ball is thrown at it, and the level is stepped until the tick of the strike. Kicks are
 * measured by running the same throw against a shape that does not kick and taking the difference
 * in velocity. A drawing fixture adds a small render target and white pictures so that single
 * pixels show where a bumper is drawn.
 */
#include "Objects/Kestrune_ObjectBumper.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Level.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Utils.h"

namespace
{
// Must match the 99 written into the impulse strings below, or the outputs would not reach the
// recorder.
constexpr int32_t kRecorderId = 99;

// Writes down every input it is sent, in order, with the data word.
class CRecorder : public CObject
{
public:
  // Accepts any input, so a wrongly named output shows up in the list instead of being refused.
  // The second data word, the sender and the flag are dropped.
  bool HandleInput(const char* input, uint64_t data1, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    m_lData.push_back(data1);
    return true;
  }
  // Adds to the list it is given without clearing it. The names are the targets used in
  // kAllOutputs.
  void ListInputs(std::vector<std::string>& names) const override
  {
    names.insert(names.end(), {"onloot", "ondepleted", "onbump"});
  }
  std::vector<std::string> m_lInputs;
  // Grows in step with m_lInputs, but the tests clear just the inputs between kicks, so this one
  // holds the data of the whole level so far.
  std::vector<uint64_t> m_lData;
};

using Inputs = std::vector<std::string>;

// The three outputs wired to the recorder.
const char kAllOutputs[] = ",\"impulse0\":\"onloot,onloot,99\",\"impulse1\":\"ondepleted,ondepleted,99\","
                           "\"impulse2\":\"onbump,onbump,99\"";

// The extra keys follow the radius directly and must start with a comma. The id is 1 because
// LoadLevel looks the bumper up by it.
std::string CircleBumper(const std::string& extra)
{
  return "{\"type\":\"circle_bumper\",\"id\":1,\"pos\":\"0,0\",\"radius\":24" + extra + "}";
}

// Nodes at (-100, 0) and (100, 0): side one is above, side two below.
std::string LinkBumper(const std::string& extra)
{
  // The nodes come before the link that names them, and their radius of 24 puts the link's two
  // faces at y = -24 and y = 24.
  return "{\"type\":\"circle\",\"id\":2,\"pos\":\"-100,0\",\"radius\":24},"
         "{\"type\":\"circle\",\"id\":3,\"pos\":\"100,0\",\"radius\":24},"
         "{\"type\":\"link_bumper\",\"id\":1,\"node_l\":2,\"node_r\":3" +
         extra + "}";
}

// A fixture level without gravity, loaded through the real loader, set up
// and entered: the current level, with a recorder as object 99.
class BumperTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    LoadSilentBank("bumper", 8, {kBumperKickSound, kBumperBubbleKickSound});
    // Without gravity a thrown ball keeps its straight path, so two throws from the same point can
    // be compared.
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  // Makes a new recorder for each level, so nothing recorded earlier is left. Balls and bumper
  // pointers from the level before must not be used after this call.
  void LoadLevel(const std::string& objects)
  {
    m_Recorder = std::make_shared<CRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("bumpers", objects, m_Recorder, kRecorderId));
    m_pBumper = m_Level.FindById(1, true);
    ASSERT_TRUE(m_pBumper);
  }

  // The clock moves first, so a bump during the tick is stamped with the same counter value that
  // the test reads afterwards.
  void Step()
  {
    GetGameState().AdvanceGameTime(false);
    m_Level.Tick();
  }

  // A ball starting at the point with the velocity (pixels per second),
  // stepped until the tick in which it touches the bumper (at most 60).
  // Returns that tick's count, 0 when it never touched.
  int StepToTouch(CObject_Ball*& ball, const CVector2& from, const CVector2& velocity)
  {
    // The caller's pointer is filled on the first throw and used again later, so several kicks in
    // one level come from the same ball. It must be null after a new level is loaded.
    if (!ball)
      ball = AddBall(m_Level, from);
    PlaceBall(ball, from, velocity);
    for (int tick = 1; tick <= 60; ++tick)
    {
      Step();
      // Box2D also lists contacts whose bounding boxes merely overlap, so IsTouching is needed as
      // well as the check that the other body is the bumper's.
      for (b2ContactEdge* edge = ball->m_pBody->GetContactList(); edge; edge = edge->next)
        if (edge->contact->IsTouching() && GetBodyObject(edge->other) == m_pBumper)
          return tick;
    }
    return 0;
  }

  // As StepToTouch, for a strike that moves the ball: the course's teleport
  // gives it a new body within the tick, so its contacts are gone by the
  // tick's end and the bump mark of that tick shows the strike instead.
  int StepToBump(CObject_Ball*& ball, const CVector2& from, const CVector2& velocity)
  {
    if (!ball)
      ball = AddBall(m_Level, from);
    PlaceBall(ball, from, velocity);
    // This cast holds for link bumpers; the round bumper is a different class,
    // CObject_BumperCircle.
    auto* bumper = static_cast<CObject_Bumper*>(m_pBumper);
    for (int tick = 1; tick <= 60; ++tick)
    {
      Step();
      // Zero means no bump yet. It is ruled out first, so that an untouched bumper can't match a
      // counter that happens to be zero.
      if (bumper->m_iBumpTick != 0 && bumper->m_iBumpTick == GetGameState().m_iTickCounter)
        return tick;
    }
    return 0;
  }

  // The ball's velocity in pixels per second.
  static CVector2 Velocity(const CObject_Ball* ball)
  {
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
  }

  std::shared_ptr<CRecorder> m_Recorder;
  // Borrowed from the level and replaced by the next LoadLevel.
  CObject* m_pBumper = nullptr;
  float m_fMass = 1.0f; // the ball's, kilograms
};

// The velocity a ball leaves the bumper with, and where it is, after the
// tick of the hit: the level's bumper against the same level with the
// bumper's kick made nothing by a plain static body of the same shape.
struct CHit
{
  int m_iTick = 0;
  CVector2 m_Velocity;
  // In metres as Box2D gives it, unlike the velocity, which is in pixels per second. It serves
  // only to compare two runs.
  CVector2 m_Position;
};
} // namespace

// The plain circle has the same id and shape as the bumper, so both runs reach it in the same
// tick. Equal positions then show that the kick came after the physics step, and the difference in
// velocity is the kick itself.
TEST_F(BumperTest, ACircleBumperKicksTheBallAwayAlongTheNormalAfterTheStep)
{
  auto hit = [&](const std::string& level) {
    LoadLevel(level);
    CObject_Ball* ball = nullptr;
    CHit out;
    out.m_iTick = StepToTouch(ball, CVector2{0.0f, -80.0f}, CVector2{0.0f, 600.0f});
    out.m_Velocity = Velocity(ball);
    out.m_Position = CVector2{ball->m_pBody->GetPosition().x, ball->m_pBody->GetPosition().y};
    m_fMass = ball->m_pBody->GetMass();
    return out;
  };
  const CHit plain = hit("{\"type\":\"circle\",\"id\":1,\"pos\":\"0,0\",\"radius\":24}");
  // Drops the sounds of the first run, so the single kick sound expected below belongs to the
  // bumper.
  ClearPosted();
  const CHit kicked = hit(CircleBumper(",\"force\":150"));
  ASSERT_GT(kicked.m_iTick, 0);
  ASSERT_EQ(kicked.m_iTick, plain.m_iTick);
  EXPECT_EQ(kicked.m_Position.x, plain.m_Position.x);
  EXPECT_EQ(kicked.m_Position.y, plain.m_Position.y) << "the step itself ran as against a wall";
  // Straight down onto the top: the normal points up.
  const float kick = 150.0f * kBumperForceScale / m_fMass * kPixelsPerMetre;
  EXPECT_NEAR(kicked.m_Velocity.x - plain.m_Velocity.x, 0.0f, 1e-3f);
  EXPECT_NEAR(kicked.m_Velocity.y - plain.m_Velocity.y, -kick, 0.01f * kick);

  // The kick sound, the impact mark along the surface, the pop.
  const auto* bumper = static_cast<const CObject_BumperCircle*>(m_pBumper);
  const AkGameObjectID sound = SoundObject(m_pBumper);
  EXPECT_EQ(Posted(sound), (std::vector<uint32_t>{kBumperKickSound}));
  ASSERT_EQ(m_Level.m_ImpactFx.m_lImpacts.size(), 1u);
  const CImpactFx::CImpact& mark = m_Level.m_ImpactFx.m_lImpacts[0];
  // The normal at the top is (0, -1), and the mark is turned a quarter circle from it to lie along
  // the surface.
  EXPECT_NEAR(mark.m_fAngle, AngleOfVector(0.0f, -1.0f) + 1.5707964f, 1e-3f);
  EXPECT_NEAR(mark.m_fY, -24.0f, 1.0f);
  // The mark lasts 15 ticks from the strike, shorter than the ring's pop of 20.
  EXPECT_EQ(mark.m_iEndTick, GetGameState().m_iTickCounter + 15);
  EXPECT_EQ(bumper->m_iBumpTick, GetGameState().m_iTickCounter);
  EXPECT_FLOAT_EQ(BumperPop(bumper->m_iBumpTick, bumper->m_iBumpTick), 1.0f);
  // After 5 of 20 ticks the pop is already down to a half, where an even fall would still be at
  // 0.75.
  EXPECT_FLOAT_EQ(BumperPop(bumper->m_iBumpTick, bumper->m_iBumpTick + 5), 0.5f);
  EXPECT_EQ(BumperPop(bumper->m_iBumpTick, bumper->m_iBumpTick + 20), 0.0f);
}

// Upward is negative y, so side one kicks with -1 and side two, when flipped, with 1. A throw at
// the other side must end just as it would against a wall.
TEST_F(BumperTest, ABumperLinkKicksFromItsKickingSideOnly)
{
  struct
  {
    const char* m_pName;
    const char* m_pExtra;
    float m_fFromY; // the ball starts above (< 0) or below the link
    float m_fKickY; // the kick's direction, 0 for none
  } const cases[] = {
    {"side one, not flipped", "", -80.0f, -1.0f},
    {"side two, not flipped", "", 80.0f, 0.0f},
    {"side two, flipped", ",\"flipped\":1", 80.0f, 1.0f},
    {"side one, flipped", ",\"flipped\":1", -80.0f, 0.0f},
    {"reset direction", ",\"reset_direction\":1", -80.0f, -1.0f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // Runs one throw with the case's keys plus the given ones. The direction depends on the
    // starting side, so the ball flies towards the link from above or below.
    auto hit = [&](const std::string& extra) {
      LoadLevel(LinkBumper(c.m_pExtra + extra));
      CObject_Ball* ball = nullptr;
      CHit out;
      out.m_iTick = StepToTouch(ball, CVector2{0.0f, c.m_fFromY}, CVector2{0.0f, c.m_fFromY < 0.0f ? 600.0f : -600.0f});
      out.m_Velocity = Velocity(ball);
      m_fMass = ball->m_pBody->GetMass();
      return out;
    };
    // A disabled bumper link still stands as a wall.
    const CHit wall = hit(",\"disabled\":1");
    // Marks from the wall run must not be counted with those of the kicked run.
    m_Level.m_ImpactFx.m_lImpacts.clear();
    const CHit kicked = hit("");
    ASSERT_GT(wall.m_iTick, 0);
    ASSERT_EQ(kicked.m_iTick, wall.m_iTick);
    // No force is written in these levels, so the link's default of 100 is what counts here.
    const float kick = 100.0f * kBumperForceScale / m_fMass * kPixelsPerMetre;
    if (c.m_fKickY == 0.0f)
    {
      EXPECT_NEAR(kicked.m_Velocity.y, wall.m_Velocity.y, 1e-3f);
      EXPECT_TRUE(m_Level.m_ImpactFx.m_lImpacts.empty()) << "no mark from the back";
    }
    else if (std::string(c.m_pName) == "reset direction")
    {
      // The ball stops, then takes the kick along the link's normal alone.
      EXPECT_NEAR(kicked.m_Velocity.x, 0.0f, 1e-3f);
      // Compared with the kick alone, not with the wall run: the speed from the bounce is thrown
      // away before the kick is given.
      EXPECT_NEAR(kicked.m_Velocity.y, -kick, 0.01f * kick);
    }
    else
    {
      EXPECT_NEAR(kicked.m_Velocity.y - wall.m_Velocity.y, c.m_fKickY * kick, 0.01f * kick);
      EXPECT_EQ(m_Level.m_ImpactFx.m_lImpacts.size(), 1u);
    }
  }
}

// The level asks for a link that is not straight and must get a straight one all the same. The
// filter is checked on every fixture of the body, since Box2D keeps it per fixture.
TEST_F(BumperTest, ABumperLinkTakesTheBumpersFilterAndIsAlwaysStraight)
{
  LoadLevel(LinkBumper(",\"straight\":false"));
  auto* bumper = static_cast<CObject_Bumper*>(m_pBumper);
  EXPECT_TRUE(bumper->m_bStraight);
  ASSERT_TRUE(bumper->m_pBody);
  for (const b2Fixture* f = bumper->m_pBody->GetFixtureList(); f; f = f->GetNext())
  {
    EXPECT_EQ(f->GetFilterData().categoryBits, kBumperCategoryBits);
    EXPECT_EQ(f->GetFilterData().maskBits, kBumperMaskBits);
  }
  EXPECT_FALSE(bumper->IsDisabled());
  // The input is accepted, yet the link goes on reporting enabled. Its disabled state shows in the
  // missing kick instead, as the wall runs of the kick test rely on.
  EXPECT_TRUE(bumper->CallInput("disable", 0, 0, nullptr, false));
  EXPECT_FALSE(bumper->IsDisabled()) << "a bumper link always reports enabled";

  // With its collision off, a bumper made anew touches nothing.
  for (const bool link : {true, false})
  {
    SCOPED_TRACE(link ? "link" : "circle");
    LoadLevel(link ? LinkBumper("") : CircleBumper(""));
    // The flag is read when the body is made, so the old body has to go and the flag has to be set
    // before Create.
    m_Level.DestroyObjectBody(*m_pBumper);
    m_pBumper->m_uRuntimeFlags |= kObjectFlagNoContact;
    m_pBumper->Create();
    ASSERT_TRUE(m_pBumper->m_pBody);
    // An empty mask stops the contacts while the category stays the bumper's own.
    EXPECT_EQ(m_pBumper->m_pBody->GetFixtureList()->GetFilterData().maskBits, 0);
    EXPECT_EQ(m_pBumper->m_pBody->GetFixtureList()->GetFilterData().categoryBits, kBumperCategoryBits);
  }
}

// Three pieces of loot over five kicks: the first two give loot and a bump, the third gives loot
// and "ondepleted" but no "onbump", and the last two give a bump alone. Code that listens to
// "onbump" therefore misses the kick that empties the bumper.
TEST_F(BumperTest, LootDripsOnEachKickAndOndepletedFiresOnce)
{
  LoadLevel(CircleBumper(",\"loot\":3" + std::string(kAllOutputs)));
  auto* bumper = static_cast<CObject_BumperCircle*>(m_pBumper);
  EXPECT_EQ(bumper->m_iLootLeft, 3);
  CObject_Ball* ball = nullptr;
  std::vector<Inputs> perKick;
  for (int kick = 0; kick < 5; ++kick)
  {
    m_Recorder->m_lInputs.clear();
    ASSERT_GT(StepToTouch(ball, CVector2{0.0f, -80.0f}, CVector2{0.0f, 600.0f}), 0) << kick;
    perKick.push_back(m_Recorder->m_lInputs);
    // Goes over the data of all kicks so far. The same ball is thrown each time, so every entry
    // must be its address.
    for (uint64_t data : m_Recorder->m_lData)
      EXPECT_EQ(data, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ball))) << "every kick's output carries the ball";
  }
  EXPECT_EQ(perKick[0], (Inputs{"onloot", "onbump"}));
  EXPECT_EQ(perKick[1], (Inputs{"onloot", "onbump"}));
  EXPECT_EQ(perKick[2], (Inputs{"onloot", "ondepleted"})) << "the last loot ends the kick's outputs";
  EXPECT_EQ(perKick[3], (Inputs{"onbump"}));
  EXPECT_EQ(perKick[4], (Inputs{"onbump"}));
  EXPECT_EQ(bumper->m_iLootLeft, 0);
}

// Zero means loot without end, not an empty bumper: "onloot" comes with each kick and "ondepleted"
// with none.
TEST_F(BumperTest, ACircleBumperWithoutLootGivesLootOnEveryKick)
{
  LoadLevel(CircleBumper(",\"loot\":0" + std::string(kAllOutputs)));
  CObject_Ball* ball = nullptr;
  for (int kick = 0; kick < 2; ++kick)
  {
    m_Recorder->m_lInputs.clear();
    ASSERT_GT(StepToTouch(ball, CVector2{0.0f, -80.0f}, CVector2{0.0f, 600.0f}), 0);
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onloot", "onbump"}));
  }
}

// Two pieces come at ticks 60 and 70, and "ondepleted" follows in the same tick as the second. The
// loop runs on to 90 so that a wrong third piece at tick 80 or 90 would be caught.
TEST_F(BumperTest, DepleteLootDripsAt60TicksThenEvery10AndEndsDepleted)
{
  for (const bool link : {false, true})
  {
    SCOPED_TRACE(link ? "bumper link" : "circle bumper");
    const std::string extra = ",\"loot\":2" + std::string(kAllOutputs);
    LoadLevel(link ? LinkBumper(extra) : CircleBumper(extra));
    ASSERT_TRUE(m_pBumper->CallInput("deplete_loot", 0, 0, nullptr, false));
    std::vector<std::pair<int, std::string>> fired;
    for (int tick = 1; tick <= 90; ++tick)
    {
      m_Recorder->m_lInputs.clear();
      Step();
      for (const std::string& input : m_Recorder->m_lInputs)
        fired.emplace_back(tick, input);
    }
    EXPECT_EQ(fired, (std::vector<std::pair<int, std::string>>{{60, "onloot"}, {70, "onloot"}, {70, "ondepleted"}}));
    // No ball caused these outputs, so the word that carries the ball after a kick is zero here.
    for (uint64_t data : m_Recorder->m_lData)
      EXPECT_EQ(data, 0u) << "the drip carries no data";
  }
}

// With no output wired to "onloot" the count starts at 0 whatever the level says. The first row
// does have a wired output, but for "onbump", which is not enough.
TEST_F(BumperTest, ABumperNobodyCollectsFromLooksDepletedFromTheStart)
{
  struct
  {
    const char* m_pName;
    std::string m_sLevel;
    int32_t m_iLootLeft;
  } const cases[] = {
    {"circle, nothing on onloot", CircleBumper(",\"loot\":5,\"impulse0\":\"onbump,onbump,99\""), 0},
    {"circle, onloot wired", CircleBumper(",\"loot\":5,\"impulse0\":\"onloot,onloot,99\""), 5},
    {"link, nothing on onloot", LinkBumper(",\"loot\":5"), 0},
    {"link, onloot wired", LinkBumper(",\"loot\":5,\"impulse0\":\"onloot,onloot,99\""), 5},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel(c.m_sLevel);
    // The two bumper classes each have their own m_iLootLeft, so the kind decides the cast; 13 is
    // the round one.
    const int32_t left = m_pBumper->m_iKind == 13 ? static_cast<CObject_BumperCircle*>(m_pBumper)->m_iLootLeft
                                                  : static_cast<CObject_Bumper*>(m_pBumper)->m_iLootLeft;
    EXPECT_EQ(left, c.m_iLootLeft);
  }
  // "set_depleted" empties at once, silently; "reset_loot" refills.
  LoadLevel(CircleBumper(",\"loot\":5" + std::string(kAllOutputs)));
  auto* bumper = static_cast<CObject_BumperCircle*>(m_pBumper);
  ASSERT_TRUE(bumper->CallInput("set_depleted", 0, 0, nullptr, false));
  EXPECT_EQ(bumper->m_iLootLeft, 0);
  // Unlike losing the last piece to a kick, "set_depleted" does not send "ondepleted".
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  ASSERT_TRUE(bumper->CallInput("reset_loot", 0, 0, nullptr, false));
  EXPECT_EQ(bumper->m_iLootLeft, 5);
}

// A disabled round bumper is no obstacle at all, unlike a disabled link, which still stands as a
// wall.
TEST_F(BumperTest, ADisabledCircleBumperLetsTheBallThrough)
{
  LoadLevel(CircleBumper(",\"disabled\":1" + std::string(kAllOutputs)));
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -80.0f});
  // Set straight on the body, so this is in metres per second, not in pixels as for PlaceBall.
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 6.0f));
  for (int tick = 0; tick < 30; ++tick)
    Step();
  EXPECT_GT(ball->m_pBody->GetPosition().y * kPixelsPerMetre, 0.0f) << "past the bumper's centre";
  EXPECT_GT(ball->m_pBody->GetLinearVelocity().y, 5.0f) << "only the ball's own damping slowed it";
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // Enabled again, it kicks.
  ASSERT_TRUE(m_pBumper->CallInput("enable", 0, 0, nullptr, false));
  // The same ball is put back above the bumper, so the only difference from the first pass is the
  // "enable" input.
  ASSERT_GT(StepToTouch(ball, CVector2{0.0f, -80.0f}, CVector2{0.0f, 600.0f}), 0);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onloot", "onbump"}));
}

// Either old spelling disables the bumper, and in the last row it does so even beside
// "disabled":0. The rest checks how the style picks the impact effect: a named style is added to
// the effect's name, "hidden" leaves it empty.
TEST_F(BumperTest, ReadingOldFilesTakesTheOldDisabledKeys)
{
  struct
  {
    const char* m_pExtra;
    int32_t m_iDisabled;
  } const cases[] = {
    {"", 0},
    {",\"disabledbounce\":1", 1},
    {",\"disabled_bounce\":1", 1},
    {",\"disabled\":0,\"disabled_bounce\":1", 1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pExtra);
    LoadLevel(LinkBumper(c.m_pExtra));
    EXPECT_EQ(m_pBumper->m_iInitialDisabled, c.m_iDisabled);
  }
  LoadLevel(CircleBumper(",\"style\":\"snow\""));
  EXPECT_EQ(static_cast<CObject_BumperCircle*>(m_pBumper)->m_ImpactFx.m_sName, "_general/bumper_bump_snow");
  LoadLevel(CircleBumper(",\"style\":\"hidden\""));
  EXPECT_EQ(static_cast<CObject_BumperCircle*>(m_pBumper)->m_ImpactFx.m_sName, "");
  LoadLevel(CircleBumper(""));
  EXPECT_EQ(static_cast<CObject_BumperCircle*>(m_pBumper)->m_ImpactFx.m_sName, "_general/bumper_bump");
}

namespace
{
// Draws a bumper into a target through the shared pictures, all white.
class BumperDrawTest : public BumperTest
{
protected:
  // The renderer must be up before any picture is made; if it is not, the failed assertion here
  // keeps the test body from running.
  void SetUp() override
  {
    BumperTest::SetUp();
    ASSERT_TRUE(TestRendererUp());
    {
      RenderLock lock;
      // The pixels are kept in memory so that they can be filled by hand and then uploaded.
      m_White.Create(16, 16, ImageFormat_BGRA, ImageFlag_KeepPixels);
      const uint32_t white = 0xFFFFFFFFu;
      for (int i = 0; i < 16 * 16; ++i)
        memcpy(m_White.m_Pixels.Data() + i * 4, &white, 4);
      m_White.Upload();
      MakeTarget(m_Target, kSize, kSize);
    }
    // Every picture whose name starts with "fx/bumper" is replaced by the white one. The shared
    // pointer is built on an empty owner, so it refers to m_White without owning it and will not
    // delete a member of the fixture.
    for (int i = 0; i < kRenderImageCount; ++i)
      if (std::string(kRenderImageRows[i].m_pName).rfind("fx/bumper", 0) == 0)
        GetRenderResources().m_aspImages[i] = std::shared_ptr<CImageD3D>(std::shared_ptr<CImageD3D>(), &m_White);
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = kObjectCategory_Characters;
    m_Context.m_iCurrentLayer = 13;
  }

  // Whether the pixel is lit after drawing the bumper.
  std::vector<uint32_t> Render()
  {
    {
      // The lock covers the whole change of target, clear and draw, and is let go before the
      // pixels are read.
      RenderLock lock;
      PushRenderTarget(&m_Target);
      // Opaque black, so that whatever the white pictures cover stands out.
      ClearRenderTarget(0xFF000000u);
      m_pBumper->Draw(m_Context);
      PopRenderTarget();
    }
    return ReadPixels(m_Target);
  }
  // One channel is enough, as the picture is white on black. The coordinates must lie within the
  // target, since the index is not checked.
  static bool Lit(const std::vector<uint32_t>& pixels, int x, int y)
  {
    return (pixels[static_cast<size_t>(y * kSize + x)] & 0xFF) > 128;
  }

  static constexpr int kSize = 160;
  CImageD3D m_White;
  CImageD3D m_Target;
  std::vector<CImageD3D*> m_Scratch;
  CDrawContext m_Context;
};
} // namespace

// The three probes sit inside the hole, on the ring and beyond it. At rest the ring covers 18 to
// 50, so 12 and 56 are dark and 30 is lit. Popped by 16 it covers 34 to 66, so 28 is dark and 60
// is lit.
TEST_F(BumperDrawTest, TheCircleBumpersRingPopsOutwardForTwentyTicks)
{
  LoadLevel("{\"type\":\"circle_bumper\",\"id\":1,\"pos\":\"80,80\",\"radius\":24}");
  auto* bumper = static_cast<CObject_BumperCircle*>(m_pBumper);
  // At rest the ring runs from 18 to 50 pixels out.
  std::vector<uint32_t> pixels = Render();
  EXPECT_FALSE(Lit(pixels, 80 + 12, 80));
  EXPECT_TRUE(Lit(pixels, 80 + 30, 80));
  EXPECT_FALSE(Lit(pixels, 80 + 56, 80));
  // Just bumped: 16 pixels wider.
  bumper->m_iBumpTick = GetGameState().m_iTickCounter;
  pixels = Render();
  EXPECT_FALSE(Lit(pixels, 80 + 28, 80));
  EXPECT_TRUE(Lit(pixels, 80 + 60, 80));
  // Moves the clock without ticking the level, so nothing but the age of the bump changes.
  GetGameState().m_iTickCounter += kBumperPopTicks;
  pixels = Render();
  EXPECT_TRUE(Lit(pixels, 80 + 30, 80)) << "back at rest after 20 ticks";
  EXPECT_FALSE(Lit(pixels, 80 + 56, 80));
  // Hidden or disabled: nothing.
  bumper->m_iDisabled = 1;
  pixels = Render();
  EXPECT_FALSE(Lit(pixels, 80 + 30, 80));
}

// The band covers y = 60 up to y = 28 at rest, so 36 is lit and 22 and 66 are dark. After the pop
// it covers 44 up to 12, so 16 is lit and 50 is dark. Flipped, it lies below the other face, from
// 100 to 132.
TEST_F(BumperDrawTest, TheBumperLinksBandLiesOutsideItsKickingSide)
{
  // Nodes of radius 24 at y = 80: side one's face is at y = 56, side two's at 104.
  const std::string nodes = "{\"type\":\"circle\",\"id\":2,\"pos\":\"20,80\",\"radius\":24},"
                            "{\"type\":\"circle\",\"id\":3,\"pos\":\"140,80\",\"radius\":24},";
  LoadLevel(nodes + "{\"type\":\"link_bumper\",\"id\":1,\"node_l\":2,\"node_r\":3}");
  // A band 32 wide, 12 pixels out: from 4 inside the face to 28 out.
  std::vector<uint32_t> pixels = Render();
  EXPECT_TRUE(Lit(pixels, 80, 56 - 20));
  EXPECT_FALSE(Lit(pixels, 80, 56 - 34));
  EXPECT_FALSE(Lit(pixels, 80, 66));
  // The face that does not kick has no band.
  EXPECT_FALSE(Lit(pixels, 80, 104 + 10));
  static_cast<CObject_Bumper*>(m_pBumper)->m_iBumpTick = GetGameState().m_iTickCounter;
  pixels = Render();
  EXPECT_TRUE(Lit(pixels, 80, 56 - 40)) << "popped 16 pixels further out";
  EXPECT_FALSE(Lit(pixels, 80, 56 - 6));

  LoadLevel(nodes + "{\"type\":\"link_bumper\",\"id\":1,\"node_l\":2,\"node_r\":3,\"flipped\":1}");
  pixels = Render();
  EXPECT_TRUE(Lit(pixels, 80, 104 + 20));
  EXPECT_FALSE(Lit(pixels, 80, 56 - 20));
}

// The reach is 24 + 24 = 48 pixels. A view starting at x = 47.5 overlaps it by half a pixel and
// counts; one starting at 48 only touches it.
TEST_F(BumperTest, ACircleBumperIsSeenWithinItsRadiusAnd24)
{
  LoadLevel(CircleBumper(""));
  CDrawContext context;
  context.m_ViewRect = CFloatRect{47.5f, -10.0f, 100.0f, 10.0f};
  EXPECT_TRUE(m_pBumper->IsVisible(context));
  context.m_ViewRect = CFloatRect{48.0f, -10.0f, 100.0f, 10.0f};
  EXPECT_FALSE(m_pBumper->IsVisible(context)) << "touching the edge is not enough";
  // This view lies right over the bumper, so the mode alone must be what hides it.
  context.m_ViewRect = CFloatRect{-10.0f, -10.0f, 10.0f, 10.0f};
  context.m_iViewMode = 4;
  EXPECT_FALSE(m_pBumper->IsVisible(context));
}

// The first level has no stored course and the bumper notes the ball's position itself; the second
// one stores a course and the ball must follow it. Both use the same throw, so the strike has to
// come in the same tick.
TEST_F(BumperTest, ThePreciseBumperPutsTheBallOnItsCourseBeforeKicking)
{
  const std::string nodes = "{\"type\":\"circle\",\"id\":2,\"pos\":\"-100,0\",\"radius\":24},"
                            "{\"type\":\"circle\",\"id\":3,\"pos\":\"100,0\",\"radius\":24},";
  // Without a stored course the bumper records the ball it kicks.
  LoadLevel(nodes + "{\"type\":\"link_bumper_precise\",\"id\":1,\"node_l\":2,\"node_r\":3}");
  CObject_Ball* ball = nullptr;
  const int touchTick = StepToTouch(ball, CVector2{0.0f, -80.0f}, CVector2{0.0f, 600.0f});
  ASSERT_GT(touchTick, 0);
  CCourseCorrection* recorded = m_pBumper->GetCourseCorrection(0);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(m_pBumper->GetCourseCorrection(1), nullptr);
  // The face is at y = -24 and the ball's centre must be above it, but not as far up as -60, which
  // would mean a position from well before or after the strike.
  EXPECT_LT(recorded->m_BallPos.y, -24.0f) << "the ball as it left the face";
  EXPECT_GT(recorded->m_BallPos.y, -60.0f);

  // With one, the ball is moved there with the stored velocity, then kicked.
  LoadLevel(nodes + "{\"type\":\"link_bumper_precise\",\"id\":1,\"node_l\":2,\"node_r\":3,"
                    "\"correct_pos\":\"30,-200\",\"correct_vel\":\"100,-300\"}");
  // The old ball went with the first level, so a new one must be made.
  ball = nullptr;
  EXPECT_EQ(StepToBump(ball, CVector2{0.0f, -80.0f}, CVector2{0.0f, 600.0f}), touchTick)
    << "struck in the same tick as without a course";
  ASSERT_TRUE(ball->m_pBody);
  const float kick = 100.0f * kBumperForceScale / ball->m_pBody->GetMass() * kPixelsPerMetre;
  // The ball is exactly on the stored point because the kick changes its velocity only, and no
  // further step has moved it yet.
  EXPECT_NEAR(ball->m_pBody->GetPosition().x * kPixelsPerMetre, 30.0f, 0.01f);
  EXPECT_NEAR(ball->m_pBody->GetPosition().y * kPixelsPerMetre, -200.0f, 0.01f);
  EXPECT_NEAR(Velocity(ball).x, 100.0f, 0.5f);
  // The kick is added to the stored velocity, not to the one the ball arrived with: -300 upward,
  // and the kick on top.
  EXPECT_NEAR(Velocity(ball).y, -300.0f - kick, 0.01f * kick);
}
