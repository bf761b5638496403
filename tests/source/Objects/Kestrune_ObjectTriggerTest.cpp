/*
 * Checks trigger objects by loading them from JSON text, moving balls through them tick by tick
 * and comparing what arrives at a recording object. Wire and Trigger build the text, LoadLevel
 * turns it into a running level, and each fired output then reaches CRecorder as an input whose
 * name the test can compare. LoadLevel has to come first in a test or loop case, because it
 * replaces both the recorder and m_pTrigger; balls are added after it, then launched and stepped.
 * Positions and speeds are in pixels with y growing downwards, so a ball moving up has a negative
 * y velocity. The last test needs no level and only reads objects from text and writes them back.
 */
#include "Objects/Kestrune_ObjectTrigger.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../Vantro/TestLog.h"
#include "BallTestFixture.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Vantro/JsonNode.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

namespace
{
// Wire has the same 99 written out in its text, so the two must change together or the outputs no
// longer reach the recorder.
constexpr int32_t kRecorderId = 99;

// Writes down every input it is sent, in order, and whether the ball that
// caused it was still being moved.
class CRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject* origin, bool) override
  {
    m_lInputs.push_back(input);
    const auto* ball = dynamic_cast<const CObject_Ball*>(origin);
    // A null origin, or one that is not a ball, is stored as false, just like a ball that is not
    // being teleported.
    m_lDuringMove.push_back(ball && ball->m_bTeleporting);
    m_lOrigins.push_back(origin);
    return true;
  }
  // The three lists grow together, so one index describes one input across them. A test that
  // clears only this list breaks that match for the rest of its run.
  std::vector<std::string> m_lInputs;
  std::vector<bool> m_lDuringMove;
  std::vector<CObject*> m_lOrigins;
};

using Inputs = std::vector<std::string>;

// Each output wired to the recorder's input of the same name.
std::string Wire(std::initializer_list<const char*> outputs)
{
  // Wire({"onenter", "onexit"}) gives
  // ,"impulse0":"onenter,onenter,99","impulse1":"onexit,onexit,99". The leading comma lets the
  // text follow another key directly. Numbering restarts at 0 on each call, so one object should
  // take its wiring from a single call, or its keys would repeat.
  std::string text;
  int index = 0;
  for (const char* output : outputs)
    text += ",\"impulse" + std::to_string(index++) + "\":\"" + output + "," + output + ",99\"";
  return text;
}

// A box trigger of half size 100 at the origin, or a line 200 long across it.
std::string Trigger(const char* type, const std::string& extra, const char* size = "100,100")
{
  // The extra text is pasted in unchanged before the closing brace, so it must be empty or start
  // with a comma. The id is fixed at 1 because LoadLevel looks the trigger up by that id.
  return std::string("{\"type\":\"") + type + "\",\"id\":1,\"pos\":\"0,0\",\"size\":\"" + size + "\"" + extra + "}";
}

// A fixture level without gravity, loaded through the real loader, set up
// and entered: the current level, with a recorder as object 99.
class TriggerTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    // With no gravity, and with damping switched off in Launch, a ball keeps the velocity it was
    // given. The tests can then put any change of speed down to the trigger.
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  void TearDown() override
  {
    // One test sets this flag on the level handler. Clearing it here keeps a later test from
    // entering its level as if a ball were arriving.
    GetLevelHandler().m_bTransfer = false;
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects)
  {
    // A new recorder for each load means that cases run in a loop start with empty lists, with
    // nothing left from the case before.
    m_Recorder = std::make_shared<CRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("triggers", objects, m_Recorder, kRecorderId));
    // The pointer does not own the trigger and is looked up again on each load, so one kept from
    // an earlier load must not be used. The object list therefore has to contain an object with id
    // 1. The method returns void because the ASSERT macros leave it with a plain return.
    m_pTrigger = m_Level.FindById(1, true);
    ASSERT_TRUE(m_pTrigger);
  }

  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      // The clock moves before the level ticks, so each tick runs at a new game time.
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  static void Launch(CObject_Ball* ball, const CVector2& from, const CVector2& velocity)
  {
    PlaceBall(ball, from, velocity);
    ball->m_pBody->SetLinearDamping(0.0f);
  }

  static CVector2 Velocity(const CObject_Ball* ball)
  {
    // Box2D holds the velocity in metres per second; the result is in pixels per second, the unit
    // that Launch is given.
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
  }

  // A ball through the trigger from below to above at 600 px/s.
  CObject_Ball* PassUp(CObject_Ball* ball = nullptr, bool mainBall = true)
  {
    // mainBall only matters when no ball is passed in. A given ball keeps its style and is put
    // back at the start, so the same ball can make several passes.
    if (!ball)
      ball = AddBall(m_Level, CVector2{0.0f, 300.0f}, mainBall ? BallStyle_Main : BallStyle_Normal, mainBall);
    Launch(ball, CVector2{0.0f, 300.0f}, CVector2{0.0f, -600.0f});
    Step(70);
    return ball;
  }

  std::shared_ptr<CRecorder> m_Recorder;
  CObject* m_pTrigger = nullptr;
};
} // namespace

TEST_F(TriggerTest, ABallPassingEachKindFiresItsOutputsOnceEach)
{
  // At angle 0 a ball moving up crosses a line forward, so only onpass_fwd and onpass_any are
  // expected. Angles are in millionths of a radian: 3141593 is half a turn, which makes the same
  // upward pass count as backward. A main ball fires nothing at trigger_destroy even when
  // collide_with names it.
  struct
  {
    const char* name;
    std::string object;
    bool mainBall;
    bool slugRiding;
    Inputs expected;
  } cases[] = {
    {"area", Trigger("trigger_area", Wire({"onenter", "onexit"})), true, false, {"onenter", "onexit"}},
    {"line forward", Trigger("trigger_line", Wire({"onpass_fwd", "onpass_bwd", "onpass_any"})), true, false,
     {"onpass_fwd", "onpass_any"}},
    {"line backward (turned)", Trigger("trigger_line", ",\"angle\":3141593" + Wire({"onpass_fwd", "onpass_bwd"})),
     true, false, {"onpass_bwd"}},
    {"ball counter", Trigger("trigger_ballcounter", Wire({"on1", "on2", "onempty"})), true, false, {"on1", "onempty"}},
    {"speed bump", Trigger("trigger_speedbump", ",\"max_speed\":300" + Wire({"onslowdown"})), true, false,
     {"onslowdown"}},
    {"destroy, other ball", Trigger("trigger_destroy", Wire({"ondestroy"})), false, false, {"ondestroy"}},
    {"destroy, main ball", Trigger("trigger_destroy", ",\"collide_with\":\"main_ball+other_ball\"" +
                                                          Wire({"ondestroy"})),
     true, false, {}},
    {"slug on ball, riding", Trigger("trigger_slug_on_ball", Wire({"onpass_fwd", "onpass_any"})), true, true,
     {"onpass_fwd", "onpass_any"}},
    {"slug on ball, none riding", Trigger("trigger_slug_on_ball", Wire({"onpass_fwd", "onpass_any"})), true, false,
     {}},
  };
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    LoadLevel(c.object);
    // The slug must be in its slot before the ball is launched, since trigger_slug_on_ball is
    // expected to fire only while one rides.
    if (c.slugRiding)
      GetSlugSlots()[1].m_spSlug = std::make_shared<CObject_Critter_Slug>();
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 300.0f}, c.mainBall ? BallStyle_Main : BallStyle_Normal,
                                 c.mainBall);
    PassUp(ball);
    EXPECT_EQ(m_Recorder->m_lInputs, c.expected);
    // Empties the slot by hand; otherwise the next case, which expects no slug to be riding, would
    // still find this one.
    GetSlugSlots()[1] = CSlugOnBallSlot();
  }
}

TEST_F(TriggerTest, TheAreaBodyIsTheBoxThirtyPixelsInsideAndPushesNothing)
{
  // Half size 100 by 60 less 30 on each side leaves 70 by 30. The angle 1570796 is a quarter turn,
  // which swaps the axes: the body reaches 30 sideways and 70 up and down. The points below lie 2
  // pixels either side of those edges.
  LoadLevel(Trigger("trigger_area", ",\"angle\":1570796", "100,60"));
  const b2Body* body = m_pTrigger->m_pBody;
  ASSERT_TRUE(body);
  EXPECT_EQ(body->GetType(), b2_staticBody);
  const b2Fixture* fixture = body->GetFixtureList();
  ASSERT_TRUE(fixture);
  // As the fixture is not a sensor, the flag cannot be what lets balls through. The roll at the
  // end of the test checks that the contact really leaves speed and direction alone.
  EXPECT_FALSE(fixture->IsSensor());
  EXPECT_EQ(fixture->GetFilterData().categoryBits, kTriggerCategoryBits);
  EXPECT_EQ(fixture->GetFilterData().maskBits, kTriggerMaskBits);
  // Turned a quarter: 60 wide and 140 high.
  auto in = [&](float x, float y) { return fixture->TestPoint(b2Vec2(x * kMetresPerPixel, y * kMetresPerPixel)); };
  EXPECT_TRUE(in(0.0f, 68.0f));
  EXPECT_FALSE(in(0.0f, 72.0f));
  EXPECT_TRUE(in(28.0f, 0.0f));
  EXPECT_FALSE(in(32.0f, 0.0f));
  // The ball rolls straight through at its speed.
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 300.0f});
  Launch(ball, CVector2{0.0f, 300.0f}, CVector2{0.0f, -600.0f});
  Step(40);
  EXPECT_NEAR(Velocity(ball).y, -600.0f, 1.0f);
  EXPECT_NEAR(Velocity(ball).x, 0.0f, 0.01f);
}

TEST_F(TriggerTest, ATriggerTooSmallForTheInsetKeepsASliverOfBodyAndReportsIt)
{
  // Taking 30 from a half size of 30 by 20 leaves 0 and -10, which is no box at all, so the body
  // needs a minimum size.
  LoadLevel(Trigger("trigger_area", Wire({"onenter"}), "30,20"));
  ASSERT_TRUE(m_pTrigger->m_pBody);
  EXPECT_TRUE(m_pTrigger->HasEditWarning());
  EXPECT_NE(LogTail().find("too small"), std::string::npos) << LogTail();
  // Still a trigger: a ball passing fires it.
  PassUp();
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onenter"});
}

TEST_F(TriggerTest, DisableAfterTriggerWaitsForTheExitWhenOneIsWired)
{
  struct
  {
    const char* name;
    std::string wiring;
    Inputs expected;
    // The value of m_iDisabled while the ball is still inside. With an exit wired it has to stay
    // 0, or the exit output would be lost; with only onenter wired there is nothing to wait for
    // and it is already 1.
    int32_t disabledAfterEntry;
  } cases[] = {
    {"enter and exit", Wire({"onenter", "onexit"}), {"onenter", "onexit"}, 0},
    {"enter only", Wire({"onenter"}), {"onenter"}, 1},
  };
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    LoadLevel(Trigger("trigger_area", ",\"disable_after_trigger\":1" + c.wiring));
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 300.0f});
    Launch(ball, CVector2{0.0f, 300.0f}, CVector2{0.0f, -600.0f});
    Step(30); // inside
    EXPECT_EQ(m_pTrigger->m_iDisabled, c.disabledAfterEntry);
    Step(40);
    EXPECT_EQ(m_Recorder->m_lInputs, c.expected);
    EXPECT_EQ(m_pTrigger->m_iDisabled, 1);
    // A second pass fires nothing.
    PassUp(ball);
    EXPECT_EQ(m_Recorder->m_lInputs, c.expected);
  }
}

TEST_F(TriggerTest, AnAreaWithoutAnEnterImpulseFiresOnlyTheExit)
{
  LoadLevel(Trigger("trigger_area", Wire({"onexit"})));
  PassUp();
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onexit"});
}

TEST_F(TriggerTest, ABallTeleportedOutLeavesAfterItsMove)
{
  LoadLevel(Trigger("trigger_area", Wire({"onenter", "onexit"})));
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  Step();
  ASSERT_EQ(m_Recorder->m_lInputs, Inputs{"onenter"});
  // No tick runs between this call and the checks, so the exit must be delivered before Teleport
  // returns. It must also come after the move has ended, which is why m_lDuringMove holds false
  // for it and no deferred exit is left waiting.
  ball->Teleport(CVector2{1000.0f, 0.0f}, 0.0f);
  ASSERT_EQ(m_Recorder->m_lInputs, (Inputs{"onenter", "onexit"}));
  EXPECT_FALSE(m_Recorder->m_lDuringMove[1]);
  EXPECT_TRUE(ball->m_lDeferredExits.empty());
  // Further ticks must not report the same exit a second time when the physics catches up with the
  // ball's new place.
  Step(5);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 2u);
}

TEST_F(TriggerTest, EnablingWithTheBallInsideEntersAtOnce)
{
  LoadLevel(Trigger("trigger_area", ",\"disabled\":1" + Wire({"onenter"})));
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Step(3);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // The enter must fire inside this call, as no tick follows it. The three ticks before it show
  // that a disabled trigger stays silent with a ball already inside.
  EXPECT_TRUE(m_pTrigger->CallInput("enable", 0, 0, nullptr, true));
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onenter"});
  EXPECT_EQ(m_pTrigger->m_iDisabled, 0);
}

TEST_F(TriggerTest, ABallCounterCountsToFiveAndBackToEmpty)
{
  LoadLevel("{\"type\":\"trigger_ballcounter\",\"id\":1,\"pos\":\"0,0\",\"size\":\"600,100\"" +
            Wire({"on1", "on2", "on3", "on4", "on5", "onempty"}) + "}");
  std::vector<CObject_Ball*> balls;
  for (int i = 0; i < 6; ++i)
  {
    // The balls stand at x = -500, -300 and so on up to 500, all within the half width of 600.
    // Stepping after each one makes the arrivals count one at a time.
    balls.push_back(AddBall(m_Level, CVector2{-500.0f + 200.0f * static_cast<float>(i), 0.0f},
                            i == 0 ? BallStyle_Main : BallStyle_Normal, i == 0));
    Step();
  }
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"on1", "on2", "on3", "on4", "on5"}));
  // The count goes on to 6 although the sixth ball fires nothing, so the outputs stop at five but
  // the counting does not.
  EXPECT_EQ(static_cast<CObject_Trigger_BallCounter*>(m_pTrigger)->m_iCount, 6);
  m_Recorder->m_lInputs.clear();
  for (CObject_Ball* ball : balls)
  {
    // The low byte of the id spreads the landing places 100 pixels apart, so that balls do not
    // pile up on one spot. The first to leave takes the count from 6 to 5 and fires nothing; the
    // next five give on4 down to onempty.
    ball->Teleport(CVector2{0.0f, 3000.0f + 100.0f * static_cast<float>(ball->m_iId & 0xFF)}, 0.0f);
    Step();
  }
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"on4", "on3", "on2", "on1", "onempty"}));
  EXPECT_EQ(static_cast<CObject_Trigger_BallCounter*>(m_pTrigger)->m_iCount, 0);
}

TEST_F(TriggerTest, TheSpeedBumpSlowsOnlyFastForwardCrossings)
{
  // A ball at 900 comes out at the limit of 500 with its spin cleared, while one at 400 is under
  // the limit and keeps both speed and spin. With limit_speed 0 the speed stays at 900, yet the
  // spin is still cleared and the output still fires.
  struct
  {
    const char* name;
    std::string extra;
    float speed;
    bool backward;
    float speedAfter;
    float spinAfter;
    size_t fired;
  } cases[] = {
    {"fast forward", "", 900.0f, false, 500.0f, 0.0f, 1},
    {"slow forward", "", 400.0f, false, 400.0f, 5.0f, 0},
    {"backward", "", 900.0f, true, 900.0f, 5.0f, 0},
    {"backward, any direction", ",\"any_direction\":1", 900.0f, true, 500.0f, 0.0f, 1},
    {"no limit, rotation reset", ",\"limit_speed\":0", 900.0f, false, 900.0f, 0.0f, 1},
  };
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    LoadLevel(Trigger("trigger_speedbump", Wire({"onslowdown"}) + c.extra));
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 300.0f});
    const float from = c.backward ? -300.0f : 300.0f;
    Launch(ball, CVector2{0.0f, from}, CVector2{0.0f, c.backward ? c.speed : -c.speed});
    ball->m_pBody->SetAngularVelocity(5.0f);
    // Without this the spin of 5 would fade by itself, and a kept spin could not be told from a
    // reset one.
    ball->m_pBody->SetAngularDamping(0.0f);
    ball->m_pBody->SetLinearDamping(0.0f);
    Step(50);
    const CVector2 v = Velocity(ball);
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y), c.speedAfter, 2.0f);
    EXPECT_NEAR(ball->m_pBody->GetAngularVelocity(), c.spinAfter, 0.05f);
    EXPECT_EQ(m_Recorder->m_lInputs.size(), c.fired);
  }
}

TEST_F(TriggerTest, TheAcceleratorPushesAlongItsForwardDirection)
{
  struct
  {
    const char* name;
    int32_t angle;
    // The expected sign of the y velocity: -1 is up, the forward direction at angle 0, and 1 is
    // down.
    float sign;
  } cases[] = {{"angle 0 pushes up", 0, -1.0f}, {"half a turn pushes down", 3141593, 1.0f}};
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    LoadLevel(Trigger("trigger_accelerator", ",\"bump_bo\":0,\"force\":140,\"angle\":" + std::to_string(c.angle)));
    auto* accelerator = static_cast<CObject_Trigger_Accelerator*>(m_pTrigger);
    // Asks for the force directly, so its size is checked apart from the motion: a force setting
    // of 140 should give 10 along the forward direction and nothing sideways.
    const b2Vec2 force = accelerator->GetPushForce(b2Vec2(0.0f, 0.0f));
    EXPECT_NEAR(force.y, 10.0f * c.sign, 1e-4f);
    EXPECT_NEAR(force.x, 0.0f, 1e-4f);
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
    ball->m_pBody->SetLinearDamping(0.0f);
    Step(10);
    EXPECT_GT(Velocity(ball).y * c.sign, 1.0f);
    EXPECT_NEAR(Velocity(ball).x, 0.0f, 0.01f);
    EXPECT_GE(accelerator->m_iLastFiredFrame, 0);
  }
}

TEST_F(TriggerTest, TheAcceleratorPushesOneObjectPerTickUnlessToldOtherwise)
{
  struct
  {
    const char* name;
    const char* extra;
    int pushed;
  } cases[] = {{"one object", "", 1}, {"several objects", ",\"support_multiple_objects\":1", 2}};
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    LoadLevel(Trigger("trigger_accelerator", std::string(",\"bump_bo\":0") + c.extra));
    CObject_Ball* a = AddBall(m_Level, CVector2{-50.0f, 0.0f});
    CObject_Ball* b = AddBall(m_Level, CVector2{50.0f, 0.0f}, BallStyle_Normal, false);
    a->m_pBody->SetLinearDamping(0.0f);
    b->m_pBody->SetLinearDamping(0.0f);
    Step(2);
    // Counts the balls that have gained upward speed. Two ticks have run, so a result of 1 also
    // means that the same ball was chosen both times; switching between them would give 2.
    const int pushed = (Velocity(a).y < -0.5f ? 1 : 0) + (Velocity(b).y < -0.5f ? 1 : 0);
    EXPECT_EQ(pushed, c.pushed);
  }
}

TEST_F(TriggerTest, TheCourseCorrectionMovesTheBallOrRecordsIt)
{
  LoadLevel(Trigger("trigger_course_correct", ",\"correct_pos\":\"500,-400\",\"correct_vel\":\"0,-700\""));
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 300.0f});
  Launch(ball, CVector2{0.0f, 300.0f}, CVector2{0.0f, -600.0f});
  int ticks = 0;
  // The ball flies straight up at x = 0, so only the correction can move it sideways. Stopping on
  // that very tick lets the position be checked to within a pixel, before the new velocity carries
  // the ball on. If no correction comes, the count ends at 70 and the check below fails.
  while (ball->m_pBody->GetPosition().x < 1.0f && ++ticks < 70)
    Step();
  // Put there in the tick of the crossing, at the stored velocity.
  EXPECT_LT(ticks, 40);
  const b2Vec2 p = ball->m_pBody->GetPosition();
  EXPECT_NEAR(p.x * kPixelsPerMetre, 500.0f, 1.0f);
  EXPECT_NEAR(p.y * kPixelsPerMetre, -400.0f, 1.0f);
  EXPECT_NEAR(Velocity(ball).y, -700.0f, 2.0f);
  EXPECT_GE(m_pTrigger->m_iLastFiredFrame, 0);
  EXPECT_FALSE(m_pTrigger->HasEditWarning());

  // Without correct_pos the trigger has nowhere to send the ball, so it warns in the editor and
  // stores the crossing instead. The stored position lies just past the line, between 0 and -40,
  // with the ball's own velocity.
  LoadLevel(Trigger("trigger_course_correct", ""));
  EXPECT_TRUE(m_pTrigger->HasEditWarning());
  ball = AddBall(m_Level, CVector2{0.0f, 300.0f});
  Launch(ball, CVector2{0.0f, 300.0f}, CVector2{0.0f, -600.0f});
  Step(70);
  const CCourseCorrection* record = m_pTrigger->GetCourseCorrection(0);
  ASSERT_TRUE(record);
  EXPECT_EQ(m_pTrigger->GetCourseCorrection(1), nullptr);
  EXPECT_NEAR(record->m_BallVel.y, -600.0f, 2.0f);
  EXPECT_LT(record->m_BallPos.y, 0.0f);
  EXPECT_GT(record->m_BallPos.y, -40.0f);
  // Nothing moved: the ball carries on.
  EXPECT_LT(ball->m_pBody->GetPosition().y * kPixelsPerMetre, -100.0f);
}

TEST_F(TriggerTest, OnlyAnArrivingBallFiresTheNearestEnterFromHere)
{
  // The ball at x = 300 is 800 pixels from the first trigger and 100 from the second. The second
  // sends its onenter to an input called "second", so the recorder shows which of the two fired.
  LoadLevel("{\"type\":\"trigger_enter_from_here\",\"id\":1,\"pos\":\"-500,0\"" + Wire({"onenter"}) +
            "},{\"type\":\"trigger_enter_from_here\",\"id\":2,\"pos\":\"400,0\",\"impulse0\":\"onenter,second,99\"}");
  AddBall(m_Level, CVector2{300.0f, 0.0f});
  m_Level.Enter();
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  GetLevelHandler().m_bTransfer = true;
  m_Level.Enter();
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"second"});
}

TEST_F(TriggerTest, SnappedSizesAreAtLeast64)
{
  LoadLevel(Trigger("trigger_area", ""));
  struct
  {
    // With a grid of 32, sizes go to the nearest step and halves go up: 130 becomes 128, and 80,
    // which is 2.5 steps, becomes 96. Results under 64, such as those from 20 or -40, are raised
    // to 64.
    CIntPair size;
    CIntPair snapped;
  } cases[] = {{{20, 130}, {64, 128}}, {{80, 144}, {96, 160}}, {{-40, 70}, {64, 64}}};
  for (const auto& c : cases)
  {
    const CIntPair snapped = m_pTrigger->SnapEditSize(c.size, 32);
    EXPECT_EQ(snapped.x, c.snapped.x);
    EXPECT_EQ(snapped.y, c.snapped.y);
  }
}

TEST_F(TriggerTest, KeysReadAndWriteBackIncludingOldNames)
{
  using Keys = std::vector<std::pair<const char*, std::string>>;
  // The old key repeat turns into its opposite: 0, or a value that is not a number, becomes
  // disable_after_trigger 1, while 1 writes nothing. The slug trigger drops repeat instead of
  // converting it. maxspeed is read as max_speed. Keys are compared by index, so the order in
  // which they are written counts too.
  struct
  {
    const char* name;
    int32_t kind;
    std::string in;
    Keys out; // every key written besides "type", with its value as text
  } cases[] = {
    {"area, repeat 0", 20, "{\"repeat\":0,\"collide_with\":\"main_ball\"}",
     {{"disable_after_trigger", "1"}, {"collide_with", "main_ball"}}},
    {"area, repeat not a number", 20, "{\"repeat\":\"no\"}", {{"disable_after_trigger", "1"}}},
    {"line, repeat 1", 21, "{\"repeat\":1,\"disabled\":1}", {{"disabled", "1"}}},
    {"speed bump, maxspeed", 25, "{\"maxspeed\":320,\"limit_speed\":0}", {{"max_speed", "320"}, {"limit_speed", "0"}}},
    {"destroy", 24, "{\"collide_with\":\"other_ball+dynamic\"}", {{"collide_with", "other_ball+dynamic"}}},
    {"accelerator", 28, "{\"force\":150,\"damping\":3,\"bump_bo\":0,\"support_multiple_objects\":1}",
     {{"force", "150"}, {"damping", "3"}, {"bump_bo", "0"}, {"support_multiple_objects", "1"}}},
    {"course", 27, "{\"correct_pos\":\"10,20\",\"disable_bo_duration\":500}",
     {{"correct_pos", "10,20"}, {"disable_bo_duration", "500"}}},
    {"slug, repeat not upgraded", 30, "{\"repeat\":0,\"explode_slug\":1}", {{"explode_slug", "1"}}},
    {"counter", 26, "{\"disabled\":1}", {{"disabled", "1"}}},
  };
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::shared_ptr<CObject> object = CreateObjectById(c.kind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*object, c.in));
    const std::string written = ObjectJsonText(*object);
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, written.data(), written.size()));
    Keys keys;
    for (const auto& member : document.GetObject())
    {
      const std::string key = member.name.GetString();
      if (key == "type")
        continue;
      // The stored name points into the parsed document, so document must outlive keys. A value
      // that is neither text nor an int becomes "?", which matches no expected value and fails the
      // case.
      keys.emplace_back(member.name.GetString(), member.value.IsString() ? std::string(member.value.GetString())
                                                 : member.value.IsInt()  ? std::to_string(member.value.GetInt())
                                                                         : std::string("?"));
    }
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(keys.size(), c.out.size()) << written;
    for (size_t i = 0; i < keys.size(); ++i)
    {
      EXPECT_STREQ(keys[i].first, c.out[i].first) << written;
      EXPECT_EQ(keys[i].second, c.out[i].second) << written;
    }
    // Written text reads back to itself.
    std::shared_ptr<CObject> again = CreateObjectById(c.kind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*again, written));
    EXPECT_EQ(ObjectJsonText(*again), written);
  }
}
