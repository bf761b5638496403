/*
 * Checks the switch, an arm on a kinematic Box2D body that turns between a closed and an open
 * angle, and the picture drawn over it. SwitchTest loads a level with one switch of id 1 and keeps
 * it in m_pSwitch. The inputs "open" and "close" only choose the target, so Step has to run before
 * the arm moves, and a reload makes the pointer stale. SwitchDrawTest loads no level: it creates
 * the object by its type id 50, sets its fields by hand and reads back the pixels it draws.
 * Positions are given in pixels, 100 to a metre of the physics world.
 */
#include "Objects/Kestrune_ObjectSwitch.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "BallTestFixture.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Vantro/JsonNode.h"

namespace
{
// A float, like the body's angle that it is compared with.
constexpr float kPi = 3.14159265f;

// The extra text must be empty or begin with a comma. The id is fixed at 1 because LoadLevel looks
// the switch up by it.
std::string SwitchJson(const std::string& extra, const char* pos = "0,0")
{
  return "{\"type\":\"object_switch\",\"id\":1,\"pos\":\"" + std::string(pos) + "\"" + extra + "}";
}

// A fixture level without gravity, loaded through the real loader, set up
// and entered as the current level.
class SwitchTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    // Every level here is named "switches", so an "open_state" left by another test would start
    // the arm open.
    GetGameState().m_SaveState.ClearLevelStates();
  }
  void TearDown() override
  {
    GetGameState().m_SaveState.ClearLevelStates();
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects)
  {
    // A fatal failure inside LoadObjects only leaves that function. The macro makes this one
    // return as well, before it looks for a switch that was not loaded.
    ASSERT_NO_FATAL_FAILURE(LoadObjects("switches", objects, nullptr, 99, true));
    m_pSwitch = dynamic_cast<CObject_Switch*>(m_Level.FindById(1, true));
    ASSERT_TRUE(m_pSwitch);
    ASSERT_TRUE(m_pSwitch->m_pBody);
  }

  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      // The clock moves before the level ticks, so the objects see the new tick number. The trail
      // test relies on this when it counts odd and even ticks.
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  float Angle() const { return m_pSwitch->m_pBody->GetAngle(); }

  // Ticks until the arm stands still (at most 100); the ticks it moved.
  int StepUntilStill()
  {
    // The tick that finds the arm still has already run, so one more tick passes than is returned:
    // an arm that moves for 3 ticks is found still on the 4th, and 3 comes back.
    for (int tick = 1; tick <= 100; ++tick)
    {
      const float before = Angle();
      Step();
      if (std::fabs(Angle() - before) < 1e-6f)
        return tick - 1;
    }
    // The arm was still turning on the last tick, which shows as a count far above any that the
    // tests expect.
    return 100;
  }

  CObject_Switch* m_pSwitch = nullptr;
};
} // namespace

TEST_F(SwitchTest, OpensAndClosesAtItsSpeedAndStopsAtEachEnd)
{
  // The speed is in hundredths of a radian per tick, and the last step is cut to what is left. 45
  // degrees are 0.785 radians, so speed 10 takes seven steps of 0.1 and one of 0.085, which makes
  // 8. 90 degrees at 30 are 1.571 / 0.3 = 5.2, so 6 ticks.
  struct
  {
    const char* m_pName;
    int32_t m_iOpenAngle;
    int32_t m_iSpeed;
    int m_iTicks; // to open, and to close again
  } cases[] = {
      {"45 degrees at 10: the last step shortened", 45, 10, 8},
      {"-45 opens the other way", -45, 10, 8},
      {"90 degrees at 30", 90, 30, 6},
      {"0 never moves", 0, 10, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel(SwitchJson(",\"open_angle\":" + std::to_string(c.m_iOpenAngle) + ",\"angular_speed\":" +
                     std::to_string(c.m_iSpeed)));
    const float open = static_cast<float>(c.m_iOpenAngle) * kPi / 180.0f;
    Step(3);
    EXPECT_FLOAT_EQ(Angle(), 0.0f) << "closed until told";

    ASSERT_TRUE(m_pSwitch->CallInput("open", 0, 0, nullptr, false));
    // An arm with an open angle of 0 has no first step to measure, so it goes straight to the
    // count.
    if (c.m_iTicks > 0)
    {
      Step();
      // Positive angles turn clockwise on screen.
      EXPECT_NEAR(Angle(), (open > 0.0f ? 1.0f : -1.0f) * static_cast<float>(c.m_iSpeed) * 0.01f, 1e-4f);
    }
    // Adds the tick already spent on measuring the first step: 1 + 7 = 8 for 45 degrees.
    EXPECT_EQ(StepUntilStill() + (c.m_iTicks > 0 ? 1 : 0), c.m_iTicks);
    EXPECT_NEAR(Angle(), open, 1e-4f) << "exactly at the open end";

    ASSERT_TRUE(m_pSwitch->CallInput("close", 0, 0, nullptr, false));
    EXPECT_EQ(StepUntilStill(), c.m_iTicks);
    EXPECT_NEAR(Angle(), 0.0f, 1e-4f);
  }
}

// Three ticks at the default speed reach 0.3. The next tick must give 0.2 and not 0.4, because the
// arm does not finish opening before it obeys "close".
TEST_F(SwitchTest, AChangedTargetTurnsTheArmBackAtOnce)
{
  LoadLevel(SwitchJson(""));
  m_pSwitch->CallInput("open", 0, 0, nullptr, false);
  Step(3);
  EXPECT_NEAR(Angle(), 0.3f, 1e-4f);
  m_pSwitch->CallInput("close", 0, 0, nullptr, false);
  Step();
  EXPECT_NEAR(Angle(), 0.2f, 1e-4f);
  EXPECT_EQ(StepUntilStill(), 2);
  EXPECT_NEAR(Angle(), 0.0f, 1e-4f);
}

TEST_F(SwitchTest, TheArmIsTwoCirclesJoinedAlongItsAngle)
{
  // Angle 0 points the arm straight down; a quarter turn points it left.
  for (const int32_t angle : {0, 1570796})
  {
    SCOPED_TRACE(angle);
    // The angle is in millionths of a radian, so 1570796 is a quarter turn, unlike "open_angle",
    // which is in degrees. A scale of 0.5 halves the arm to 64 px in length and 6 px in radius.
    LoadLevel(SwitchJson(",\"angle\":" + std::to_string(angle) + ",\"debug_scale\":0.5", "100,50"));
    const b2Body* body = m_pSwitch->m_pBody;
    EXPECT_EQ(body->GetType(), b2_kinematicBody);
    EXPECT_FLOAT_EQ(body->GetLinearDamping(), 0.2f);
    int fixtures = 0;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext(), ++fixtures)
    {
      EXPECT_EQ(f->GetFilterData().categoryBits, kSwitchCategoryBits);
      EXPECT_EQ(f->GetFilterData().maskBits, kSwitchMaskBits);
      EXPECT_FLOAT_EQ(f->GetFriction(), 0.3f);
      EXPECT_FLOAT_EQ(f->GetRestitution(), 0.05f);
      EXPECT_FALSE(f->IsSensor());
    }
    // Two circles and the piece that joins them.
    EXPECT_EQ(fixtures, 3);
    // The probes sit one pixel to either side of the outline. With a radius of 6, the point 7 px
    // past the far circle's centre and the one 7 px beside the arm's middle must miss, while the
    // one 5 px behind the hinge must hit. The y axis points down, so the arm at angle 0 ends at y
    // = 50 + 64.
    const CVector2 end = angle == 0 ? CVector2{100.0f, 50.0f + 64.0f} : CVector2{100.0f - 64.0f, 50.0f};
    const CVector2 beyond = angle == 0 ? CVector2{100.0f, 50.0f + 64.0f + 7.0f} : CVector2{100.0f - 64.0f - 7.0f, 50.0f};
    const CVector2 behind = angle == 0 ? CVector2{100.0f, 50.0f - 5.0f} : CVector2{100.0f + 5.0f, 50.0f};
    const CVector2 across = angle == 0 ? CVector2{100.0f + 7.0f, 82.0f} : CVector2{68.0f, 50.0f + 7.0f};
    // The points are in pixels and the fixtures in metres, so each point is converted first. One
    // hit in any fixture is enough, since the three together form the arm.
    auto hit = [&](const CVector2& p) {
      const b2Vec2 m(p.x * kMetresPerPixel, p.y * kMetresPerPixel);
      for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (f->TestPoint(m))
          return true;
      return false;
    };
    EXPECT_TRUE(hit(end)) << "the far circle";
    EXPECT_TRUE(hit(CVector2{(100.0f + end.x) / 2.0f, (50.0f + end.y) / 2.0f})) << "the middle";
    EXPECT_TRUE(hit(behind)) << "the hinge circle, 6 px round";
    EXPECT_FALSE(hit(beyond));
    EXPECT_FALSE(hit(across)) << "6 px wide at scale 0.5";
  }
}

TEST_F(SwitchTest, APushedArmReturnsToItsHingeAtABoundedSpeed)
{
  LoadLevel(SwitchJson("", "200,100"));
  b2Body* body = m_pSwitch->m_pBody;
  // 2.1 m is 210 px, so the body stands 10 px to the right of its hinge at 200.
  body->SetTransform(b2Vec2(2.1f, 1.0f), 0.0f);
  Step();
  EXPECT_NEAR(body->GetPosition().x * 100.0f, 210.0f - 2.2f, 1e-3f) << "2.2 px a tick";
  Step(3);
  EXPECT_NEAR(body->GetPosition().x * 100.0f, 210.0f - 4.0f * 2.2f, 1e-3f);
  // Four ticks have covered 8.8 of the 10 px. The remaining 1.2 is less than a full step of 2.2,
  // so the fifth tick ends on the hinge without passing it.
  Step();
  EXPECT_NEAR(body->GetPosition().x * 100.0f, 200.0f, 1e-3f) << "the last piece in one tick";
  EXPECT_NEAR(body->GetPosition().y * 100.0f, 100.0f, 1e-3f);
}

TEST_F(SwitchTest, TheTurningArmPushesABallOutOfItsWay)
{
  // The arm hangs down from (0, 0); opening swings its end towards -x.
  LoadLevel(SwitchJson(",\"open_angle\":90,\"angular_speed\":5"));
  // The ball is 60 px beside the closed arm, clear of the 42 px at which a ball of radius 30 and
  // an arm of radius 12 would touch. It is 100 px from the hinge, though, and so within the sweep
  // of the 128 px arm.
  CObject_Ball* ball = AddBall(m_Level, CVector2{-60.0f, 80.0f}, BallStyle_Normal, false);
  Step(5);
  EXPECT_NEAR(ball->m_pBody->GetPosition().x * 100.0f, -60.0f, 0.5f) << "not touched while closed";
  m_pSwitch->CallInput("open", 0, 0, nullptr, false);
  // A quarter turn at 0.05 a tick takes 32 ticks, so 40 bring the arm to its end.
  Step(40);
  EXPECT_NEAR(Angle(), kPi / 2.0f, 1e-3f);
  // The arm now lies from (0, 0) to (-128, 0): the ball is clear of it.
  const b2Vec2 at = ball->m_pBody->GetPosition();
  // The nearest point of the arm's centre line to the ball. The line runs along y = 0, so clamping
  // x is enough and the ball's own y is the vertical distance.
  const float x = std::clamp(at.x * 100.0f, -128.0f, 0.0f);
  const float dx = at.x * 100.0f - x;
  const float dy = at.y * 100.0f;
  EXPECT_GT(std::sqrt(dx * dx + dy * dy), 30.0f + 12.0f - 1.0f) << "swept out of the arm's way";
  // Being clear of the arm is not enough, as the arm could also have passed through the ball. The
  // ball must really have been moved.
  EXPECT_GT(std::fabs(at.x * 100.0f + 60.0f) + std::fabs(at.y * 100.0f - 80.0f), 20.0f) << "moved";
  const b2Vec2 hinge = m_pSwitch->m_pBody->GetPosition();
  // The tolerance is a little more than the 2.2 px that the arm returns in one tick.
  EXPECT_NEAR(hinge.x * 100.0f, 0.0f, 2.5f) << "the ball did not push it off its hinge";
  EXPECT_NEAR(hinge.y * 100.0f, 0.0f, 2.5f);
}

TEST_F(SwitchTest, TheTrailFollowsTheTurningArmOnEvenTicksOnly)
{
  // The names and the loaded effects share one index, so the trail's slot is found by its name and
  // then filled with an effect of the test's own.
  int index = -1;
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], "_general/switch_trail") == 0)
      index = i;
  ASSERT_GE(index, 0);
  auto trail = std::make_shared<CFxSystem>();
  trail->m_lEmitters.assign(1, CreateFxEmitter(kFxEmitPoint));
  GetRenderResources().m_aspFx[index] = trail;
  // Counts the trail instances in the scene, recognised by the pointer to this effect, and checks
  // the layer and the clock of each on the way. Instances from earlier ticks are still listed, so
  // the count adds up over a turn.
  auto count = [&]() {
    int n = 0;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      const auto* instance = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      if (instance && instance->m_Instance.m_pFx == trail.get())
      {
        ++n;
        EXPECT_EQ(static_cast<int32_t>(entry.m_uKey), kSwitchTrailLayerKey);
        EXPECT_FALSE(instance->m_bTickClock) << "on the game clock";
      }
    }
    return n;
  };
  // Loaded after the effect has been put in its slot, so the switch finds it there.
  LoadLevel(SwitchJson(",\"open_angle\":90,\"angular_speed\":10"));
  Step(4);
  EXPECT_EQ(count(), 0) << "standing still";

  // Brings the counter to an even number. The next Step raises it before the level ticks, which
  // makes the first turning tick odd.
  if (GetGameState().m_iTickCounter % 2 != 0)
    Step(); // the first turning tick is odd
  m_pSwitch->CallInput("open", 0, 0, nullptr, false);
  Step();
  EXPECT_EQ(count(), 0) << "odd tick";
  Step();
  ASSERT_EQ(count(), 1);
  // At the far end of the arm as it stands after the step's turn of 0.2.
  for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
  {
    const auto* instance = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
    if (!instance || instance->m_Instance.m_pFx != trail.get())
      continue;
    // The 0.1 is the turn after the first tick, and pi is added because the arm hangs down at
    // angle 0. The expected point is therefore x = 128 * sin(pi + 0.1) = -12.8 and y = 127.4:
    // almost straight below the hinge, moved a little towards the open side.
    const float direction = 0.1f + kPi; // the turn before this tick's step
    EXPECT_NEAR(instance->m_Position.x, 128.0f * std::sin(direction), 0.05f);
    EXPECT_NEAR(instance->m_Position.y, -128.0f * std::cos(direction), 0.05f);
    EXPECT_NEAR(instance->m_fAngle, direction - kPi / 2.0f, 1e-4f);
  }
  Step(40);
  const int whileTurning = count();
  // 90 degrees at 0.1 a tick take 16 ticks. The first is odd, so the trail appears on the 2nd, 4th
  // and so on up to the 16th.
  EXPECT_EQ(whileTurning, 8) << "16 turning ticks, half of them even";
  Step(10);
  EXPECT_EQ(count(), whileTurning) << "none once it stands at its end";
}

TEST_F(SwitchTest, TheOpenStateIsSavedOnlyWithSaveState)
{
  // The slot is filled in one of three ways: with what the switch wrote, with a 7 put in by hand,
  // or not at all. The third case does write an open state but does not store it, so the switch
  // has nothing to start from.
  struct
  {
    const char* m_pName;
    bool m_bSaveState;
    bool m_bStored; // the slot holds the level's state
    int m_iSavedOpen; // -1: no "open_state" written
    bool m_bStartsOpen;
  } cases[] = {
      {"saved and restored open", true, true, 1, true},
      {"nothing saved without save_state", false, true, -1, false},
      {"a slot without the level starts it closed", true, false, 1, false},
      {"any other saved value is open", true, true, 7, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    GetGameState().m_SaveState.ClearLevelStates();
    LoadLevel(SwitchJson(c.m_bSaveState ? ",\"save_state\":1,\"open_angle\":-30" : ",\"open_angle\":-30"));
    m_pSwitch->CallInput("open", 0, 0, nullptr, false);
    // 30 degrees at the default 0.1 a tick take 6 ticks, so the arm is at its end before the state
    // is taken.
    Step(10);
    ASSERT_NEAR(Angle(), -kPi / 6.0f, 1e-4f);

    // The state as the save writes it.
    rapidjson::Document document;
    // The document only lends its allocator to the separate state value, so it has to live at
    // least as long as that value.
    document.SetObject();
    rapidjson::Value state(rapidjson::kObjectType);
    CSerializer serializer;
    serializer.m_iMode = CSerializer::Mode_WriteJson;
    serializer.m_pTargetObject = m_pSwitch;
    serializer.m_pJsonValue = &state;
    serializer.m_pJsonAllocator = &document.GetAllocator();
    m_pSwitch->SerializeSaveState(serializer);
    if (c.m_iSavedOpen < 0)
      EXPECT_EQ(state.MemberCount(), 0u);
    else
    {
      ASSERT_TRUE(state.HasMember("open_state"));
      // The switch itself writes 1 here even in the case with 7, which is put into the slot by
      // hand below.
      EXPECT_EQ(state["open_state"].GetInt(), 1);
    }
    // The outer key "1" is the id of the switch.
    if (c.m_iSavedOpen > 1)
      GetGameState().m_SaveState.SetLevelStateText("switches", "{\"1\":{\"open_state\":" + std::to_string(c.m_iSavedOpen) + "}}");
    else if (c.m_bStored)
      GetGameState().m_SaveState.SetLevelStateText("switches", "{\"1\":" + JsonToString(state) + "}");

    // Builds the objects anew, so the switch has to be looked up again before it is used.
    m_Level.Reload();
    m_pSwitch = dynamic_cast<CObject_Switch*>(m_Level.FindById(1, true));
    ASSERT_TRUE(m_pSwitch && m_pSwitch->m_pBody);
    // Any stored value other than 0 is brought to 1, so the 7 reads back as 1.
    EXPECT_EQ(m_pSwitch->m_uOpenState, c.m_bStartsOpen ? 1 : 0);
    // Checked before any tick: a restored switch starts at its open angle and does not turn there.
    // The ten ticks that follow show that its target agrees.
    EXPECT_NEAR(Angle(), c.m_bStartsOpen ? -kPi / 6.0f : 0.0f, 1e-4f) << "starts at that end";
    Step(10);
    EXPECT_NEAR(Angle(), c.m_bStartsOpen ? -kPi / 6.0f : 0.0f, 1e-4f) << "and stays there";
  }
}

TEST_F(SwitchTest, ItsKeysSurviveJsonInOrder)
{
  // The keys stand in the order in which WriteJson is expected to give them back, because the loop
  // below compares them pair by pair.
  const char* text = "{\"type\":\"object_switch\",\"id\":7,\"pos\":\"10,20\",\"angle\":1000000,\"open_angle\":-60,"
                     "\"angular_speed\":4,\"debug_scale\":0.5,\"draworder\":\"mid\",\"save_state\":1}";
  rapidjson::Document source;
  ASSERT_TRUE(JsonParseText(source, text, std::strlen(text)));
  std::shared_ptr<CObject> object = CreateObjectFromJson(source, &m_Level, false);
  CObject_Switch* read = dynamic_cast<CObject_Switch*>(object.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->m_iAngle, 1000000);
  EXPECT_EQ(read->m_iOpenAngle, -60);
  EXPECT_EQ(read->m_iAngularSpeed, 4);
  EXPECT_FLOAT_EQ(read->m_fDebugScale, 0.5f);
  EXPECT_EQ(read->m_iDrawOrder, 15);
  EXPECT_TRUE(read->m_bSaveState);
  // The draw order goes into the upper 16 bits of the layer key: "mid" is 15 here, and the default
  // checked at the end is 13.
  EXPECT_EQ(read->GetLayerKey(), (15 << 16) | 0x80FF);

  rapidjson::Document written;
  written.SetObject();
  read->WriteJson(CJsonNode(written));
  // Must hold before the loop, which moves both iterators together and only tests the source for
  // its end.
  ASSERT_EQ(written.MemberCount(), source.MemberCount());
  auto out = written.MemberBegin();
  for (auto in = source.MemberBegin(); in != source.MemberEnd(); ++in, ++out)
  {
    EXPECT_STREQ(out->name.GetString(), in->name.GetString()) << "in the same order";
    EXPECT_TRUE(out->value == in->value) << in->name.GetString();
  }

  // Defaults write nothing of their own.
  std::shared_ptr<CObject> fresh = CreateObjectById(50, &m_Level);
  rapidjson::Document plain;
  plain.SetObject();
  fresh->WriteJson(CJsonNode(plain));
  EXPECT_FALSE(plain.HasMember("open_angle"));
  EXPECT_FALSE(plain.HasMember("save_state"));
  EXPECT_EQ(fresh->GetLayerKey(), (13 << 16) | 0x80FF);
}

TEST_F(SwitchTest, OpenAndCloseAreItsOnlyInputs)
{
  const CObjectDef& def = GetObjectDef(50);
  // Compares the whole set of flags, so an added flag fails here just as a missing one does.
  EXPECT_EQ(def.m_uTypeFlags, kObjectTypeTickBeforePhysics);
  ASSERT_EQ(def.m_lPlainActions.size(), 2u);
  EXPECT_EQ(def.m_lPlainActions[0].m_sInput, "open");
  EXPECT_EQ(def.m_lPlainActions[1].m_sInput, "close");
  for (const CObjectAction& action : def.m_lPlainActions)
    EXPECT_EQ(action.m_iDeferred, 0);
  EXPECT_TRUE(def.m_lOutputs.empty());
}

namespace
{
constexpr int kDrawSize = 64;
// Both colours are fully opaque, so a pixel can be compared as one 32-bit number.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;

// The switch's arm image drawn into a small target, read back.
class SwitchDrawTest : public ::testing::Test
{
protected:
  // CreateObjectById needs the object definitions. They are set up once for the whole suite, not
  // for each test.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    ResetServicesForTest();
    RenderLock lock;
    MakeTarget(m_Target, kDrawSize, kDrawSize);
    // 16 x 64, opaque white: the arm's picture along its length.
    m_spArm = std::make_shared<CImageD3D>();
    // The pixels are kept in memory so that they can be filled by hand before Upload sends them to
    // the texture.
    m_spArm->Create(16, 64, ImageFormat_BGRA, ImageFlag_KeepPixels);
    // A row is m_iTextureWidth pixels long, which may be more than the image's 16, so the offset
    // is worked out from the texture's width.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 16; ++x)
        std::memcpy(m_spArm->m_Pixels.Data() + (static_cast<size_t>(y) * m_spArm->m_iTextureWidth + x) * 4,
                    &kWhitePixel, 4);
    m_spArm->Upload();
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = 0xFFFFu;
  }
  void TearDown() override { ResetServicesForTest(); }

  // The target is popped before it is read back. The pixels come row by row, so the one at x, y is
  // at y * kDrawSize + x.
  std::vector<uint32_t> Draw(CObject& object)
  {
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(kBlack);
    object.Draw(m_Context);
    PopRenderTarget();
    return ReadPixels(m_Target);
  }

  CLevel m_Level;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Target;
  std::shared_ptr<CImageD3D> m_spArm;
};
} // namespace

TEST_F(SwitchDrawTest, TheArmImageLiesHalfwayAlongTheArmAtHalfTheScale)
{
  // The 16 x 64 image is drawn at a quarter of its size: half for the arm's scale and half again
  // for the picture. In the first case its centre is 32 px below the hinge at (32, 0), so it
  // covers x 30 to 34 and y 24 to 40. The point (32, 25) is on it, while (32, 44) and (38, 32) are
  // not.
  struct
  {
    const char* m_pName;
    int32_t m_iX, m_iY, m_iAngle;
    int m_aInside[2][2];  // pixels on the drawn arm
    int m_aOutside[2][2]; // pixels beside it
  } cases[] = {
      // Scale 0.5: 4 x 16 pixels, centred 32 pixels from the hinge.
      {"straight down", 32, 0, 0, {{32, 32}, {32, 25}}, {{32, 44}, {38, 32}}},
      {"a quarter turn points it left", 48, 32, 1570796, {{16, 32}, {10, 32}}, {{16, 37}, {3, 32}}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    std::shared_ptr<CObject> object = CreateObjectById(50, &m_Level);
    CObject_Switch& arm = static_cast<CObject_Switch&>(*object);
    arm.m_iX = c.m_iX;
    arm.m_iY = c.m_iY;
    arm.m_iAngle = c.m_iAngle;
    arm.m_fDebugScale = 0.5f;
    // The image is handed over directly and Create is not called, so this test needs no picture
    // file.
    arm.m_spImage = m_spArm;
    const std::vector<uint32_t> pixels = Draw(arm);
    for (const auto& p : c.m_aInside)
      EXPECT_EQ(pixels[static_cast<size_t>(p[1]) * kDrawSize + p[0]], kWhitePixel) << p[0] << "," << p[1];
    for (const auto& p : c.m_aOutside)
      EXPECT_EQ(pixels[static_cast<size_t>(p[1]) * kDrawSize + p[0]], kBlack) << p[0] << "," << p[1];
  }
}

// The arm picture our tool draws, loaded by the switch itself and drawn at
// half the arm's scale: it covers the arm's body from the hinge to the tip,
// as wide as the body, and nothing beyond either end or beside it.
TEST_F(SwitchDrawTest, TheToolsArmPictureCoversTheArmFromHingeToTip)
{
  CToolArtScope art("make_button_art");
  ASSERT_TRUE(art.Run());
  constexpr int kSize = 128;
  // With the hinge at (64, 24) the tip is at y = 88. The points inside include the hinge, one 2 px
  // short of the tip and one 4 px off the axis. Those outside are 14 px behind the hinge, 18 px
  // past the tip and 12 px to either side, so a soft edge of the picture does not decide the
  // result.
  struct
  {
    const char* m_pName;
    int32_t m_iX, m_iY, m_iAngle;
    int m_aInside[4][2];
    int m_aOutside[4][2];
  } cases[] = {
      // Scale 0.5: 64 px from the hinge to the tip, 6 px in radius.
      {"straight down", 64, 24, 0, {{64, 24}, {64, 56}, {64, 86}, {60, 56}}, {{64, 10}, {64, 106}, {76, 56}, {52, 56}}},
      {"a quarter turn points it left", 100, 64, 1570796, {{100, 64}, {68, 64}, {38, 64}, {68, 60}},
       {{114, 64}, {22, 64}, {68, 76}, {68, 52}}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    std::shared_ptr<CObject> object = CreateObjectById(50, &m_Level);
    CObject_Switch& arm = static_cast<CObject_Switch&>(*object);
    arm.m_iX = c.m_iX;
    arm.m_iY = c.m_iY;
    arm.m_iAngle = c.m_iAngle;
    arm.m_fDebugScale = 0.5f;
    // Here the switch loads its own picture, so the art must have been made before this call.
    arm.Create();
    ASSERT_TRUE(arm.m_spImage && arm.m_spImage->IsCreated()) << "no objects/switches/switch_base picture";
    // At a quarter of its size, 64 x 320 becomes 16 x 80 px. Centred 32 px below the hinge at y =
    // 24, it runs from y = 16 to y = 96, which takes in the round ends of the body.
    EXPECT_EQ(arm.m_spImage->m_iWidth, 64);
    EXPECT_EQ(arm.m_spImage->m_iHeight, 320);
    std::vector<uint32_t> pixels;
    {
      RenderLock lock;
      CImageD3D target;
      // The test draws into its own target of 128 px, as the arm and the points beyond both its
      // ends do not fit into the fixture's 64.
      MakeTarget(target, kSize, kSize);
      PushRenderTarget(&target);
      ClearRenderTarget(kBlack);
      arm.Draw(m_Context);
      PopRenderTarget();
      pixels = ReadPixels(target);
    }
    // The picture has colours of its own, so a point on the arm only has to differ from the black
    // background.
    for (const auto& p : c.m_aInside)
      EXPECT_NE(pixels[static_cast<size_t>(p[1]) * kSize + p[0]], kBlack) << p[0] << "," << p[1];
    for (const auto& p : c.m_aOutside)
      EXPECT_EQ(pixels[static_cast<size_t>(p[1]) * kSize + p[0]], kBlack) << p[0] << "," << p[1];
    arm.m_spImage.reset();
  }
}
