/*
 * Tests a button that sits on the outline of a parent object: where it lands on the parent, when
 * it goes down and comes up, what it keeps in JSON and how it draws. The ButtonTest cases load a
 * small JSON level in which the button's impulses lead to a recorder object, then step the game or
 * call inputs and compare what the recorder received and at which tick. LoadLevel has to come
 * before Frame there, since it installs the level being stepped. The ButtonKindTest cases create
 * objects directly, without a level, and the ButtonDrawTest case renders into a small target and
 * reads single pixels back.
 */
#include "Objects/Kestrune_ObjectButton.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../LevelTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "ObjectAllRowsFixture.h"
#include "Vantro/JsonNode.h"

namespace
{
// The impulse strings in Button() spell this id out as the literal 99, so the two must change
// together or the recorder receives nothing.
constexpr int32_t kRecorderId = 99;
constexpr int32_t kButtonId = 10;
constexpr char kUnsupported[] = "Parent-type not supported for buttons";

// Records the button's outputs with the game tick they came at.
class CRecorder : public CObject
{
public:
  // Each call appends to all three lists, so one index describes one event across them. The first
  // data word is kept as a raw integer; the tests compare it with an object's address cast the
  // same way.
  bool HandleInput(const char* input, uint64_t data1, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    m_lTicks.push_back(GetGameState().m_iTickCounter);
    m_lFirstWords.push_back(data1);
    return true;
  }
  void ListInputs(std::vector<std::string>& names) const override { names.insert(names.end(), {"onpress", "onrelease"}); }
  std::vector<std::string> m_lInputs;
  std::vector<int32_t> m_lTicks;
  std::vector<uint64_t> m_lFirstWords;
};

using Inputs = std::vector<std::string>;

// The position goes into the JSON as given, so it has to be in the "x,y" form, for example
// "0,300".
std::string Circle(int32_t id, const char* pos, int32_t radius)
{
  return "{\"type\":\"circle\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos + "\",\"radius\":" +
         std::to_string(radius) + "}";
}

// The angle is in millionths of the parent's outline: 250000 is a quarter of the way along. Any
// extra text is pasted after the last key and must therefore start with its own comma, as in
// ",\"disabled\":1".
std::string Button(int32_t parent, int32_t angle, const std::string& extra = "")
{
  return "{\"type\":\"button\",\"id\":" + std::to_string(kButtonId) + ",\"parent\":" + std::to_string(parent) +
         ",\"angle\":" + std::to_string(angle) +
         ",\"impulse0\":\"onpress,onpress,99\",\"impulse1\":\"onrelease,onrelease,99\"" + extra + "}";
}

// Buttons in a fixture level loaded through the real loader, the current
// level of the game state, stepped by the game step.
class ButtonTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    ResetGameStateKeepingFixture();
    // The bank has to know the press sound before a button can post it, which the ball test
    // checks.
    LoadSilentBank("button", 11, {kButtonSoundPress});
  }

  void TearDown() override
  {
    // The game state was handed a borrowed pointer to the fixture's own level, so it lets go of it
    // before the base fixture tears down.
    GetGameState().m_spCurrentLevel.reset();
    ResetGameStateForTest();
    BallTestBase::TearDown();
  }

  // Some tests call this several times, once per table row. Each call makes a new recorder and
  // looks the button up again, so a button pointer or recorded list taken from an earlier level
  // must not be used afterwards. Gravity is zero by default, which leaves balls hanging where a
  // test puts them.
  void LoadLevel(const std::string& objects, float gravity = 0.0f)
  {
    g_GameServices.m_fDebugGravity = gravity;
    m_Recorder = std::make_shared<CRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("buttons", objects, m_Recorder, kRecorderId));
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    // The pointer does not own the button; it is valid as long as the level keeps the object.
    m_pButton = dynamic_cast<CObject_Button*>(m_Level.FindById(kButtonId, true));
    ASSERT_TRUE(m_pButton);
  }

  // Time is advanced before the step. The tests count on one frame moving the tick counter by one:
  // the release test waits until tick T + 119 and expects the event after a single further frame.
  static void Frame(int frames = 1)
  {
    for (int i = 0; i < frames; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      GetGameState().Step();
    }
  }

  // Gives the body's origin, converted from Box2D metres to level pixels. For a button that origin
  // is the knob's centre, 12 px out from the outline point.
  static CVector2 BodyCentre(const CObject& object)
  {
    const b2Vec2 p = object.m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }

  std::shared_ptr<CRecorder> m_Recorder;
  CObject_Button* m_pButton = nullptr;
};
} // namespace

TEST_F(ButtonTest, OnACircleTheFractionRunsClockwiseFromTheTopAndTheKnobSitsTwelvePixelsOut)
{
  // With y pointing down, clockwise from the top goes through the right side first. 250000 is a
  // quarter turn, so on a circle of radius 100 at the origin the point is (100, 0) and the knob's
  // centre is (112, 0). 1250000 is one and a quarter turns and lands on the same spot.
  struct
  {
    int32_t m_iAngle;
    CVector2 m_Point;
    CVector2 m_Normal;
  } cases[] = {
      {0, {0.0f, -100.0f}, {0.0f, -1.0f}},
      {250000, {100.0f, 0.0f}, {1.0f, 0.0f}},
      {500000, {0.0f, 100.0f}, {0.0f, 1.0f}},
      {750000, {-100.0f, 0.0f}, {-1.0f, 0.0f}},
      {1250000, {100.0f, 0.0f}, {1.0f, 0.0f}}, // not reduced, but a circle goes round
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iAngle);
    LoadLevel(Circle(1, "0,0", 100) + "," + Button(1, c.m_iAngle));
    CVector2 p;
    CVector2 n;
    ASSERT_TRUE(m_pButton->GetOutlinePoint(p, n));
    EXPECT_NEAR(p.x, c.m_Point.x, 1e-3f);
    EXPECT_NEAR(p.y, c.m_Point.y, 1e-3f);
    EXPECT_NEAR(n.x, c.m_Normal.x, 1e-5f);
    EXPECT_NEAR(n.y, c.m_Normal.y, 1e-5f);
    // The object's own position is the outline point rounded to whole pixels, not the knob's
    // centre.
    EXPECT_EQ(m_pButton->m_iX, static_cast<int32_t>(std::lround(c.m_Point.x)));
    EXPECT_EQ(m_pButton->m_iY, static_cast<int32_t>(std::lround(c.m_Point.y)));
    ASSERT_TRUE(m_pButton->m_pBody);
    const b2Body* body = m_pButton->m_pBody;
    EXPECT_EQ(body->GetType(), b2_staticBody);
    // Counting matters because the checks inside the loop would also pass for a body with no
    // fixture at all.
    int fixtures = 0;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext(), ++fixtures)
    {
      ASSERT_EQ(f->GetType(), b2Shape::e_circle);
      const auto* circle = static_cast<const b2CircleShape*>(f->GetShape());
      // The shape's centre is relative to the body, so it is taken to world space first; the check
      // then holds however the offset is split between body and shape.
      const b2Vec2 centre = body->GetWorldPoint(circle->m_p);
      EXPECT_NEAR(centre.x * kPixelsPerMetre, c.m_Point.x + 12.0f * c.m_Normal.x, 1e-2f);
      EXPECT_NEAR(centre.y * kPixelsPerMetre, c.m_Point.y + 12.0f * c.m_Normal.y, 1e-2f);
      EXPECT_NEAR(circle->m_radius * kPixelsPerMetre, 10.0f, 1e-4f);
      EXPECT_EQ(f->GetFilterData().categoryBits, kButtonCategoryBits);
      EXPECT_EQ(f->GetFilterData().maskBits, kButtonMaskBits);
      EXPECT_FLOAT_EQ(f->GetFriction(), 0.3f);
      EXPECT_FLOAT_EQ(f->GetRestitution(), 0.2f);
      EXPECT_FLOAT_EQ(f->GetDensity(), 1.0f);
      EXPECT_FALSE(f->IsSensor());
    }
    EXPECT_EQ(fixtures, 1);
  }
}

TEST_F(ButtonTest, TheEditorsSamplingOfACircleStepsFromTheTopAndNeverWritesMoreThanAsked)
{
  LoadLevel(Circle(1, "0,0", 2000) + "," + Button(1, 0));
  std::vector<CVector2> points(300);
  std::vector<CVector2> normals(300);
  std::vector<float> fractions(300);
  // A step of 0.25 gives the fractions 0, 0.25, 0.5 and 0.75. The end, 1.0, is left out because on
  // a circle it is the top again, hence four points.
  EXPECT_EQ(m_pButton->GetParentOutlinePoints(0.25f, points.data(), normals.data(), fractions.data(), 256), 4);
  EXPECT_FLOAT_EQ(fractions[0], 0.0f);
  EXPECT_FLOAT_EQ(fractions[3], 0.75f);
  EXPECT_NEAR(points[1].x, 2000.0f, 1e-2f);
  EXPECT_NEAR(points[1].y, 0.0f, 1e-1f);
  // A fine step asks for more points than the caller has room for.
  EXPECT_EQ(m_pButton->GetParentOutlinePoints(0.0001f, points.data(), nullptr, nullptr, 256), 256);
  // A step of zero never moves forward, so the caller's count is what ends the loop. A negative
  // step, checked next, writes nothing. The normals and fractions are optional and may be null.
  EXPECT_EQ(m_pButton->GetParentOutlinePoints(0.0f, points.data(), nullptr, nullptr, 256), 256);
  EXPECT_EQ(m_pButton->GetParentOutlinePoints(-0.5f, points.data(), nullptr, nullptr, 256), 0);
}

// A straight link between nodes of radius 20 at (0, 0) and (200, 0): side
// one runs along y = -20 from left to right, side two back along y = 20;
// each is half of the outline's 400 px.
TEST_F(ButtonTest, OnALinkTheFractionRunsAlongSideOneThenSideTwoWithOutwardNormals)
{
  const std::string link = Circle(1, "0,0", 20) + "," + Circle(2, "200,0", 20) +
                           ",{\"type\":\"link\",\"id\":3,\"node_l\":1,\"node_r\":2,\"straight\":1}";
  // Distances are fractions of 400 px. 250000 is 100 px along side one, so (100, -20); 750000 is
  // 300 px, which is 100 px into side two, and as that side runs back from x = 200 the point is
  // (100, 20). Exactly half already belongs to side two. Unlike a circle, a link does not wrap:
  // 1000000 and beyond, or a negative value, give no point.
  struct
  {
    int32_t m_iAngle;
    bool m_bPoint;
    CVector2 m_Point;
    CVector2 m_Normal;
  } cases[] = {
      {0, true, {0.0f, -20.0f}, {0.0f, -1.0f}},
      {250000, true, {100.0f, -20.0f}, {0.0f, -1.0f}},
      {499500, true, {199.8f, -20.0f}, {0.0f, -1.0f}}, // near the side's end, but the first point
      {500000, true, {200.0f, 20.0f}, {0.0f, 1.0f}},
      {750000, true, {100.0f, 20.0f}, {0.0f, 1.0f}},
      {1000000, false, {}, {}},
      {1500000, false, {}, {}},
      {-1, false, {}, {}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iAngle);
    LoadLevel(link + "," + Button(3, c.m_iAngle));
    CVector2 p;
    CVector2 n;
    ASSERT_EQ(m_pButton->GetOutlinePoint(p, n), c.m_bPoint);
    if (!c.m_bPoint)
    {
      EXPECT_FALSE(m_pButton->m_pBody) << "no point, no body";
      continue;
    }
    EXPECT_NEAR(p.x, c.m_Point.x, 1e-2f);
    EXPECT_NEAR(p.y, c.m_Point.y, 1e-2f);
    EXPECT_NEAR(n.x, c.m_Normal.x, 1e-4f);
    EXPECT_NEAR(n.y, c.m_Normal.y, 1e-4f);
    ASSERT_TRUE(m_pButton->m_pBody);
    EXPECT_NEAR(BodyCentre(*m_pButton).y, c.m_Point.y + 12.0f * c.m_Normal.y, 1e-2f);
  }

  // Sampling skips the points too near where one side meets the other.
  LoadLevel(link + "," + Button(3, 0));
  std::vector<float> fractions(256);
  std::vector<CVector2> points(256);
  // Of the eight steps from 0 to 0.875, the ones at 0 and 0.5 fall where the sides meet and are
  // dropped, leaving six. Asking for the point at 0 or 500000 directly still works, as the table
  // above shows.
  const int count = m_pButton->GetParentOutlinePoints(0.125f, points.data(), nullptr, fractions.data(), 256);
  fractions.resize(static_cast<size_t>(count));
  EXPECT_EQ(fractions, (std::vector<float>{0.125f, 0.25f, 0.375f, 0.625f, 0.75f, 0.875f}));
  EXPECT_EQ(m_pButton->GetParentOutlinePoints(0.125f, points.data(), nullptr, nullptr, 2), 2);
  EXPECT_EQ(m_pButton->GetParentOutlinePoints(0.0f, points.data(), nullptr, nullptr, 256), 256)
      << "a step of 0 stops at the count";
}

TEST_F(ButtonTest, ABallPressesItOnceRollsOverItAndTheButtonComesUpTwoSecondsLater)
{
  // A button on top of a circle; the ball drops onto the circle through the knob.
  LoadLevel(Circle(1, "0,300", 100) + "," + Button(1, 0), 1100.0f);
  // The duration is held in ticks, 60 to the second, so the default of 120 is two seconds.
  EXPECT_EQ(m_pButton->m_iAutoReleaseDuration, 120);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 100.0f});
  const float radius = ball->GetRadius();
  // The wait is bounded so that a ball that misses the knob fails the next assertion instead of
  // hanging the test.
  for (int i = 0; i < 60 && m_Recorder->m_lInputs.empty(); ++i)
    Frame();
  ASSERT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"});
  EXPECT_EQ(m_Recorder->m_lFirstWords[0], static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ball)))
      << "the ball is the first data word";
  const int32_t pressed = m_Recorder->m_lTicks[0];
  EXPECT_EQ(m_pButton->m_iPressTick, pressed);
  EXPECT_TRUE(m_pButton->IsPressed());
  // IsDisabled answers whether the button is pressed, not whether it was disabled, so it turns
  // true here although nothing disabled the button.
  EXPECT_TRUE(m_pButton->IsDisabled()) << "the editor's pressed tint";
  const auto soundObject = SoundObject(m_pButton);
  EXPECT_EQ(Posted(soundObject), std::vector<uint32_t>{kButtonSoundPress});

  Frame(60);
  // The knob does not stop the ball: it lies on the circle itself.
  EXPECT_NEAR(BodyCentre(*ball).y, 300.0f - 100.0f - radius, 2.0f);
  // Stops on the last tick at which the button must still be down; the single frame after it
  // reaches T + 120, where the release is due.
  while (GetGameState().m_iTickCounter < pressed + 119)
    Frame();
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"});
  Frame();
  ASSERT_EQ(m_Recorder->m_lInputs, (Inputs{"onpress", "onrelease"}));
  EXPECT_EQ(m_Recorder->m_lTicks[1], pressed + 120) << "in the after-physics tick of T + 120";
  EXPECT_FALSE(m_pButton->IsPressed());
  // The ball still lies over the knob when the button comes up. A press needs a new touch, so a
  // contact that simply continues must not fire another one.
  Frame(10);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 2u) << "the resting ball does not press again";
}

TEST_F(ButtonTest, APressurePadHoldsWhileTheBallRestsOnItAndComesUpWhenItLeaves)
{
  LoadLevel(Circle(1, "0,300", 100) + "," + Button(1, 0, ",\"style\":\"pressure_pad\""), 1100.0f);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 120.0f});
  Frame(40);
  ASSERT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"});
  // Well past the 120 ticks after which a normal button would have come up by itself.
  Frame(200);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"}) << "no automatic release for a pad";
  EXPECT_TRUE(m_pButton->IsPressed());
  // The circle's top is at y = 200 and the ball's radius is 30, which puts its centre at 170.
  EXPECT_NEAR(BodyCentre(*ball).y, 170.0f, 2.0f) << "resting on the circle over the knob";
  // SetTransform takes metres, so this moves the ball far outside the circle and the knob. The
  // contact ends in a following physics step, which is why frames are run before the release is
  // checked.
  ball->m_pBody->SetTransform(b2Vec2(20.0f, 0.0f), 0.0f);
  Frame(2);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpress", "onrelease"}));
  EXPECT_FALSE(m_pButton->IsPressed());
}

// Two balls either side of the knob, clear of the circle and of each other.
TEST_F(ButtonTest, APressurePadTouchedByTwoBallsComesUpOnlyWhenTheSecondHasLeft)
{
  // No gravity, so the balls stay put. The knob has radius 10 and its centre at (0, 188); a ball
  // of radius 30 at (±32, 170) is about 36.7 px away, under the 40 at which they touch. The
  // circle's centre is about 133.9 px away, over its 130, and the balls are 64 px apart, over
  // their 60.
  LoadLevel(Circle(1, "0,300", 100) + "," + Button(1, 0, ",\"style\":\"pressure_pad\""));
  CObject_Ball* first = AddBall(m_Level, CVector2{-32.0f, 170.0f});
  Frame(2);
  ASSERT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"});
  CObject_Ball* second = AddBall(m_Level, CVector2{32.0f, 170.0f}, BallStyle_Main, false);
  Frame(2);
  // The count follows the balls now touching the pad. Going from 0 to 1 fires the press and going
  // back to 0 fires the release; the changes between 1 and 2 fire nothing.
  EXPECT_EQ(m_pButton->m_iPressCount, 2);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"}) << "the second touch fires nothing";
  first->m_pBody->SetTransform(b2Vec2(20.0f, 0.0f), 0.0f);
  Frame(2);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"}) << "the second ball still holds it";
  // Sent to the opposite side from the first ball, so the two do not end up in one place.
  second->m_pBody->SetTransform(b2Vec2(-20.0f, 0.0f), 0.0f);
  Frame(2);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpress", "onrelease"}));
  EXPECT_EQ(m_pButton->m_iPressCount, 0);
}

TEST_F(ButtonTest, PressAndReleaseInputsMatchEachOtherAndWorkOnADisabledButton)
{
  LoadLevel(Circle(1, "0,0", 100) + "," + Button(1, 0, ",\"auto_release_duration\":0"));
  // Never pressed: nothing to release.
  ASSERT_TRUE(m_pButton->CallInput("release", 0, 0, nullptr, false));
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());

  // The 7 passed as the input's first word does not reach the outputs; the recorder gets the
  // address of the instigator instead.
  ASSERT_TRUE(m_pButton->CallInput("press", 7, 0, m_Recorder.get(), false));
  ASSERT_TRUE(m_pButton->CallInput("press", 7, 0, m_Recorder.get(), false));
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"}) << "pressed twice in a row fires once";
  EXPECT_EQ(m_Recorder->m_lFirstWords[0], static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_Recorder.get())))
      << "the instigator is the first word";
  // Longer than the default of 120 ticks, so a duration of 0 that fell back to the default would
  // show up here.
  Frame(200);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 1u) << "auto release 0 never releases";
  ASSERT_TRUE(m_pButton->CallInput("release", 0, 0, nullptr, false));
  ASSERT_TRUE(m_pButton->CallInput("release", 0, 0, nullptr, false));
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpress", "onrelease"}));

  // The button is up at this point, so IsDisabled answers false even straight after the disable
  // input.
  ASSERT_TRUE(m_pButton->CallInput("disable", 0, 0, nullptr, false));
  EXPECT_FALSE(m_pButton->IsDisabled()) << "disabled answers the pressed state";
  ASSERT_TRUE(m_pButton->CallInput("press", 0, 0, nullptr, false));
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpress", "onrelease", "onpress"}));
}

TEST_F(ButtonTest, ADisabledButtonIgnoresTheBallAndKeepsItsPressWithoutReleasingIt)
{
  LoadLevel(Circle(1, "0,300", 100) + "," + Button(1, 0, ",\"disabled\":1"), 1100.0f);
  ASSERT_TRUE(m_pButton->CallInput("disable", 0, 0, nullptr, false));
  AddBall(m_Level, CVector2{0.0f, 120.0f});
  // The pressure pad test drops a ball from the same height, and there 40 frames are enough for a
  // press, so silence here means the touch was ignored.
  Frame(40);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // A direct call still fires the output on a disabled button; what disabling stops is the ball's
  // touch and the timed release. The 130 frames that follow outlast the 120 ticks.
  m_pButton->Press(0, 0);
  Frame(130);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onpress"}) << "no automatic release while disabled";
}

// Fixed: the report came on every outline query, so every frame of drawing
// and every editor hit test wrote it again.
TEST_F(ButtonTest, AnUnsupportedParentIsReportedOnceAndTheButtonHasNoBody)
{
  // Cleared before the load so that a report written while loading counts too. After it, each of
  // the five rounds asks for the outline through the visibility check, the drawing and the hit
  // test, and the total must still be one.
  LogTailClear();
  LoadLevel("{\"type\":\"object_switch\",\"id\":1,\"pos\":\"0,0\"}," + Button(1, 250000));
  EXPECT_FALSE(m_pButton->m_pBody);
  CDrawContext context;
  context.m_ViewRect = CFloatRect{-500.0f, -500.0f, 500.0f, 500.0f};
  for (int i = 0; i < 5; ++i)
  {
    Frame();
    EXPECT_FALSE(m_pButton->IsVisible(context));
    m_pButton->Draw(context);
    EXPECT_FALSE(m_pButton->EditHitTest(CVector2{0.0f, 0.0f}));
  }
  EXPECT_EQ(CountOccurrences(LogTail(), kUnsupported), 1);

  // A missing parent gives no point either, and no such report.
  LogTailClear();
  LoadLevel(Button(42, 0));
  EXPECT_FALSE(m_pButton->m_pBody);
  EXPECT_FALSE(m_pButton->EditHitTest(CVector2{0.0f, 0.0f}));
  EXPECT_EQ(CountOccurrences(LogTail(), kUnsupported), 0);
}

TEST_F(ButtonTest, VisibleAndHitAroundItsOutlinePoint)
{
  LoadLevel(Circle(1, "0,0", 100) + "," + Button(1, 250000));
  // The point (100, 0), normal (1, 0): hit within 12 px of (104, 0).
  EXPECT_TRUE(m_pButton->EditHitTest(CVector2{104.0f, 11.0f}));
  EXPECT_TRUE(m_pButton->EditHitTest(CVector2{115.5f, 0.0f}));
  EXPECT_FALSE(m_pButton->EditHitTest(CVector2{116.5f, 0.0f}));
  EXPECT_FALSE(m_pButton->EditHitTest(CVector2{91.0f, 0.0f}));
  CDrawContext context;
  // The hit circle reaches x = 104 + 12 = 116. A view starting at 115 still catches the button and
  // one starting at 117 does not.
  context.m_ViewRect = CFloatRect{115.0f, -10.0f, 400.0f, 10.0f};
  EXPECT_TRUE(m_pButton->IsVisible(context));
  context.m_ViewRect = CFloatRect{117.0f, -10.0f, 400.0f, 10.0f};
  EXPECT_FALSE(m_pButton->IsVisible(context));
}

TEST(ButtonKindTest, EveryCircleKindCarriesAButtonAndAnyOtherKindNone)
{
  InitObjectDefs(false);
  ResetServicesForTest();
  // The number is the object's type, not the id of an object in a level; 46 is the button.
  std::shared_ptr<CObject> object = CreateObjectById(46, nullptr);
  auto* button = dynamic_cast<CObject_Button*>(object.get());
  ASSERT_TRUE(button);
  // Half the outline is the bottom of a circle. With the centre at (10, 20) and radius 30 that is
  // (10, 50) for each kind in the list.
  button->m_iOutlinePosition = 500000;
  // Circle, collision avoidance, the dynamics circle, its animated form and the anchor.
  for (const int32_t kind : {2, 53, 131, 132, 134})
  {
    SCOPED_TRACE(kind);
    std::shared_ptr<CObject> parent = CreateObjectById(kind, nullptr);
    auto* circle = dynamic_cast<CObject_Circle*>(parent.get());
    ASSERT_TRUE(circle);
    circle->m_iX = 10;
    circle->m_iY = 20;
    circle->m_iRadius = 30;
    // The parent is set by hand because no level is there to resolve a parent id. The pointer does
    // not own the parent, which dies at the end of each round, so it is set anew before the next
    // query.
    button->m_pParent = parent.get();
    CVector2 p;
    CVector2 n;
    ASSERT_TRUE(button->GetOutlinePoint(p, n));
    EXPECT_NEAR(p.x, 10.0f, 1e-3f);
    EXPECT_NEAR(p.y, 50.0f, 1e-3f) << "the bottom of the circle";
    EXPECT_NEAR(n.y, 1.0f, 1e-5f);
  }
  // A circle bumper is round too, but not a parent buttons know.
  LogTailClear();
  std::shared_ptr<CObject> bumper = CreateObjectById(13, nullptr);
  button->m_pParent = bumper.get();
  CVector2 p;
  CVector2 n;
  // Asked twice on purpose: both calls must fail, yet the log may hold a single report.
  EXPECT_FALSE(button->GetOutlinePoint(p, n));
  EXPECT_FALSE(button->GetOutlinePoint(p, n));
  EXPECT_EQ(CountOccurrences(LogTail(), kUnsupported), 1);
  // The bumper is declared after the button and so is destroyed first; clearing the pointer keeps
  // the button from holding a dead parent.
  button->m_pParent = nullptr;
}

TEST(ButtonKindTest, KeysSurviveJsonAndTheDurationIsStoredInMilliseconds)
{
  InitObjectDefs(false);
  ResetServicesForTest();
  std::shared_ptr<CObject> object = CreateObjectById(46, nullptr);
  auto* button = dynamic_cast<CObject_Button*>(object.get());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->m_Gfx.m_sImage, "objects/button");
  EXPECT_EQ(button->m_GfxLamp.m_sImage, "objects/button_lamp");
  EXPECT_EQ(button->m_iAutoReleaseDuration, 120);
  const std::string text = "{\"type\":\"button\",\"id\":4,\"parent\":2,\"angle\":1250000,"
                           "\"auto_release_duration\":500,\"style\":\"pressure_pad\",\"lamp_style\":\"red_small\"}";
  ASSERT_TRUE(ReadObjectJsonText(*button, text));
  EXPECT_EQ(button->m_iParentId, 2);
  EXPECT_EQ(button->m_iOutlinePosition, 1250000) << "not reduced";
  // 500 ms at 60 ticks a second are 30 ticks. Writing converts back, so the JSON below must show
  // 500 again.
  EXPECT_EQ(button->m_iAutoReleaseDuration, 30);
  EXPECT_EQ(button->m_iStyle, ButtonStyle_PressurePad);
  EXPECT_EQ(button->m_iLampStyle, 5);
  const std::string written = ObjectJsonText(*button);
  for (const char* key : {"\"parent\": 2", "\"angle\": 1250000", "\"auto_release_duration\": 500",
                          "\"style\": \"pressure_pad\"", "\"lamp_style\": \"red_small\""})
    EXPECT_NE(written.find(key), std::string::npos) << key;
  EXPECT_EQ(written.find("\"pos\""), std::string::npos) << "a child stores no position";
  // Reading the written text into a fresh button and writing it again must give the same text,
  // which also covers keys the list above does not name.
  std::shared_ptr<CObject> copy = CreateObjectById(46, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*copy, written));
  EXPECT_EQ(ObjectJsonText(*copy), written);
  // Ticked after the physics step.
  EXPECT_EQ(GetObjectDef(46).m_uTypeFlags, kObjectTypeTickAfterPhysics);
}

namespace
{
constexpr int kDrawSize = 128;
// Colours are 0xAARRGGBB, the form in which the pixels are read back.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kExactFlags = 0x2000000; // no block compression

// The knob's and the lamp's art loaded from pictures of our own: the knob
// green at its top (the wall's side) and red at its bottom (outwards), the
// lamp blue; a button on top of a circle drawn into a small target.
class ButtonDrawTest : public ::testing::Test
{
protected:
  // The object definitions have to be set up before objects can be created by type number.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    ResetServicesForTest();
    g_Renderer.m_bTexturePacker = false;
    CImageBase knob;
    // Each entry gives left, top, right, bottom and colour. The picture is twice the size at which
    // the knob is drawn: 64 x 96 becomes 32 x 48.
    MakePicture(knob, 64, 96, {{0, 0, 64, 48, kGreen}, {0, 48, 64, 96, kRed}});
    // The path is relative and lands in the test's own working directory, held by m_Cwd. Both
    // pictures must be written before Load looks them up by name.
    ASSERT_TRUE(SavePicture(knob, "data/objects/button.png"));
    CImageBase lamp;
    MakePicture(lamp, 32, 32, {{0, 0, 32, 32, kBlue}});
    ASSERT_TRUE(SavePicture(lamp, "data/objects/button_lamp.png"));
    RenderLock lock;
    MakeTarget(m_Target, kDrawSize, kDrawSize);
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = 0xFFFFu;
    m_spParent = CreateObjectById(2, &m_Level);
    auto* circle = static_cast<CObject_Circle*>(m_spParent.get());
    circle->m_iX = 64;
    circle->m_iY = 100;
    circle->m_iRadius = 60;
    m_spObject = CreateObjectById(46, &m_Level);
    m_pButton = static_cast<CObject_Button*>(m_spObject.get());
    // The parent and the images are assigned directly, taking the place of the level loader, which
    // does not run in this fixture.
    m_pButton->m_pParent = circle;
    m_pButton->m_Gfx.m_spImage = Load("objects/button");
    m_pButton->m_GfxLamp.m_spImage = Load("objects/button_lamp");
  }
  void TearDown() override { ResetServicesForTest(); }

  // The name and the flags have to be set before loading. Standard output is captured around the
  // call to keep the loader's messages out of the test log, and the result is checked once the
  // capture has ended.
  static std::shared_ptr<CImagePackedRes> Load(const char* name)
  {
    auto resource = std::make_shared<CImagePackedRes>();
    resource->m_sName = name;
    resource->m_uLoadFlags = kExactFlags;
    testing::internal::CaptureStdout();
    const bool loaded = resource->Load();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded) << name;
    return resource;
  }

  // Draws one frame on black and returns its pixels. The render lock is held throughout, and the
  // target is popped before it is read.
  std::vector<uint32_t> Draw()
  {
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(kBlack);
    m_pButton->Draw(m_Context);
    PopRenderTarget();
    return ReadPixels(m_Target);
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
  {
    return pixels[static_cast<size_t>(y) * kDrawSize + x];
  }

  // Members are destroyed in reverse order: the button goes before its parent, both before the
  // level they were created in, and the working directory last.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CLevel m_Level;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Target;
  std::shared_ptr<CObject> m_spParent;
  std::shared_ptr<CObject> m_spObject;
  CObject_Button* m_pButton = nullptr;
};
} // namespace

// The outline point (64, 40) faces up: the knob, 32 x 48, is turned half
// round so that its outward end points up, and a pressed one sinks 24 px
// into the wall with its lamp lit 18 px out from its centre.
TEST_F(ButtonDrawTest, TheKnobStandsOutOfTheOutlineAndSinksInWithItsLampLitWhenPressed)
{
  // Up, the knob is centred on the outline point and covers x 48 to 80 and y 16 to 64. The samples
  // at y = 12 and x = 44 therefore lie just outside it and must stay black.
  std::vector<uint32_t> pixels = Draw();
  EXPECT_EQ(At(pixels, 64, 28), kRed) << "outwards, above the outline";
  EXPECT_EQ(At(pixels, 64, 52), kGreen) << "the wall's side";
  EXPECT_EQ(At(pixels, 64, 46), kGreen) << "no lamp while up";
  EXPECT_EQ(At(pixels, 64, 12), kBlack);
  EXPECT_EQ(At(pixels, 44, 28), kBlack) << "32 px wide";

  m_pButton->Press(0, 0);
  // Sunk by 24 px, the knob is centred on (64, 64) and covers y 40 to 88, red down to 64 and green
  // below. The lamp's centre is 18 px further out, at y = 46; x = 56 is 8 px beside it and still
  // shows the knob.
  pixels = Draw();
  EXPECT_EQ(At(pixels, 64, 28), kBlack) << "sunk in";
  EXPECT_EQ(At(pixels, 64, 58), kRed);
  EXPECT_EQ(At(pixels, 64, 76), kGreen);
  EXPECT_EQ(At(pixels, 64, 46), kBlue) << "the lamp at (64, 46), 11 px round";
  EXPECT_EQ(At(pixels, 56, 46), kRed);

  // Disabled, nothing in art mode; in other view modes it still draws.
  m_pButton->Disable();
  pixels = Draw();
  EXPECT_EQ(At(pixels, 64, 58), kBlack);
  // The button is still disabled and pressed here, so the view mode is the one thing that changes
  // between these draws.
  m_Context.m_iViewMode = 1;
  pixels = Draw();
  EXPECT_EQ(At(pixels, 64, 58), kRed);
  m_Context.m_iViewMode = 4;
  pixels = Draw();
  EXPECT_EQ(At(pixels, 64, 58), kBlack) << "never in view mode 4";
}

// The knob and the lamp our tool draws load under the button's default art
// names at the tool's sizes, and draw: the knob on the outline, the blue
// lamp only while pressed.
TEST_F(ButtonTest, TheKnobAndTheLampOurToolDrawsLoadAndShowOnTheOutline)
{
  ASSERT_TRUE(TestRendererUp());
  // The art is made before the level is loaded, because loading the level is what fetches the
  // button's images.
  CToolArtScope art("make_button_art");
  ASSERT_TRUE(art.Run());
  LoadLevel(Circle(1, "64,100", 60) + "," + Button(1, 0));
  struct Row
  {
    const CGfxItem* item;
    const char* name;
    int width, height;
  };
  for (const Row& row : {Row{&m_pButton->m_Gfx, "objects/button", 64, 96},
                         Row{&m_pButton->m_GfxLamp, "objects/button_lamp", 32, 32}})
  {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.item->m_sImage, row.name);
    ASSERT_TRUE(row.item->m_spImage);
    EXPECT_EQ(row.item->m_spImage->m_Image.m_iWidth, row.width);
    EXPECT_EQ(row.item->m_spImage->m_Image.m_iHeight, row.height);
    EXPECT_FALSE(row.item->m_spImage->m_Image.m_lTiles.empty());
  }

  // The outline point (64, 40) faces up; pressed, the knob sinks to
  // (64, 64) and the lamp lights at (64, 46).
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_uCategoryMask = 0xFFFFu;
  auto draw = [&] {
    RenderLock lock;
    // The target is made on the first draw, under the render lock, and used again for the second.
    if (target.m_iWidth == 0)
      MakeTarget(target, kDrawSize, kDrawSize);
    PushRenderTarget(&target);
    ClearRenderTarget(kBlack);
    m_pButton->Draw(context);
    PopRenderTarget();
    return ReadPixels(target);
  };
  auto at = [](const std::vector<uint32_t>& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * kDrawSize + x]; };
  // The tool's lamp is not known to be one flat colour, so this asks for a strong blue that
  // clearly beats red instead of an exact value. Pure blue passes; a grey of 128 in every channel
  // fails, since its blue does not exceed its red by more than 32.
  auto blue = [](uint32_t c) { return (c & 0xFF) > 96 && (c & 0xFF) > ((c >> 16) & 0xFF) + 32; };
  std::vector<uint32_t> up = draw();
  EXPECT_NE(at(up, 64, 40), kBlack) << "the knob on the outline";
  EXPECT_EQ(at(up, 64, 4), kBlack) << "nothing far outside";
  EXPECT_FALSE(blue(at(up, 64, 46))) << std::hex << at(up, 64, 46);
  m_pButton->Press(0, 0);
  std::vector<uint32_t> pressed = draw();
  EXPECT_TRUE(blue(at(pressed, 64, 46))) << std::hex << at(pressed, 64, 46);
  EXPECT_NE(at(pressed, 64, 64), kBlack) << "the knob sunk in";
  // Let go of the pictures before the scope's handler goes.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
  // Clearing the level's objects took the button with it, so the fixture's pointer is dropped too.
  m_pButton = nullptr;
}
