// The grab point on fixture levels: a ball flying into its range is held in
// slow motion for the catch window, a flipper press ropes it to the point
// and it swings, the release snaps it onto a recorded course when it fits
// one; missed windows, the hook ability, the cooldown, the pumping force,
// the editor's recording, the lap statistic and the art our tool draws.
#include "Objects/Kestrune_ObjectGrabPoint.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../FxDotTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_RenderResources.h"
#include "LinkLevelFixture.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/Utils.h"

namespace
{
using Inputs = std::vector<std::string>;
using B = CKestrune_Bo;

constexpr int32_t kLeft = 1;
constexpr int32_t kRight = 0;

// Courses up (0), right (1) and left (2) of a point at the origin.
const char kGrabCourses[] =
  ",\"correct_pos_0\":\"0,-300\",\"correct_vel_0\":\"0,-800\""
  ",\"correct_pos_1\":\"250,0\",\"correct_vel_1\":\"0,450\""
  ",\"correct_pos_2\":\"-250,0\",\"correct_vel_2\":\"0,-450\"";
const char kGrabOutputs[] = ",\"impulse0\":\"ongrab,ongrab,99\",\"impulse1\":\"onrelease,onrelease,99\"";

float Speed(const CVector2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

class GrabPointTest : public LinkLevelTest
{
protected:
  void SetUp() override
  {
    LinkLevelTest::SetUp();
    LoadSilentBank("grab", 9, {kGrabCatchSound, kGrabGrabSound, kGrabReleaseSound, kGrabLapSound});
    GetItemList().m_uAbilityMask = kAbilityHook;
    // The shared effects, which the render resources load at start-up.
    for (int i = 0; i < kRenderFxLateCount; ++i)
    {
      auto fx = std::make_shared<CFxSystem>();
      fx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
      fx->m_sName = kRenderFxLateNames[i];
      GetRenderResources().m_aspLateFx[i] = fx;
    }
    GetGameState().RenewHero();
    GetGameState().m_SlowMotion.Reset();
  }

  void TearDown() override
  {
    // His bodies and rope belong to the fixture's world.
    GetGameState().RenewHero();
    GetGameState().m_SlowMotion.Reset();
    LinkLevelTest::TearDown();
  }

  void LoadGrab(const std::string& extra = kGrabCourses)
  {
    // A fresh hero: his bodies went with the last fixture's world.
    GetGameState().RenewHero();
    GetGameState().m_SlowMotion.Reset();
    m_pBall = nullptr;
    LoadLevel("{\"type\":\"special_grab_point\",\"id\":1,\"pos\":\"0,0\",\"radius\":100" + extra + kGrabOutputs + "}",
              {"ongrab", "onrelease"});
    m_pGrab = dynamic_cast<CObject_Special_GrabPoint*>(m_pLink);
    ASSERT_TRUE(m_pGrab);
    ASSERT_TRUE(m_pGrab->m_pBody);
  }

  // The ball from the left through the range at 400 px/s, passing 60 px
  // above the point; steps until it is held (or 40 ticks).
  void FlyIn()
  {
    Launch(m_pBall, CVector2{-200.0f, -60.0f}, CVector2{400.0f, 0.0f});
    for (int i = 0; i < 40 && m_pBall->m_pHolder != m_pGrab; ++i)
      Step();
  }

  void CatchAndGrab(int32_t side = kLeft)
  {
    FlyIn();
    ASSERT_EQ(m_pBall->m_pHolder, m_pGrab);
    m_Level.OnFlipPress(side);
    ASSERT_EQ(GetHero().m_iState, B::State_GrabHang);
  }

  const CSlowMotionControl::CRequest* SlowMotion() { return GetGameState().m_SlowMotion.Find(1); }

  // The effects spawned at the point since the level was loaded, oldest first.
  std::vector<std::string> Spawned()
  {
    std::vector<std::string> names;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      if (auto* fx = dynamic_cast<CSceneObject_FxSystemInstance*>(entry.m_spObject.get()))
        if (entry.m_uKey == kGrabFxLayerKey && fx->m_Instance.m_pFx)
          names.push_back(fx->m_Instance.m_pFx->m_sName);
    return names;
  }
  bool Live(const CFxInstance& fx) { return fx.IsLive(GetGameState().m_iTickCounter); }

  CObject_Special_GrabPoint* m_pGrab = nullptr;
  CObject_Ball* m_pBall = nullptr;
};

TEST_F(GrabPointTest, TheRangeIsAStaticCircleOfTheRadiusThatNeverPushesTheBall)
{
  LoadGrab();
  const b2Fixture* fixture = m_pGrab->m_pBody->GetFixtureList();
  EXPECT_EQ(m_pGrab->m_pBody->GetType(), b2_staticBody);
  EXPECT_FALSE(fixture->IsSensor());
  EXPECT_EQ(fixture->GetFilterData().categoryBits, kGrabPointCategoryBits);
  EXPECT_EQ(fixture->GetFilterData().maskBits, kGrabPointMaskBits);
  EXPECT_FLOAT_EQ(fixture->GetShape()->m_radius * kPixelsPerMetre, 100.0f);
  EXPECT_EQ(m_pGrab->GetLayerKey(), 0x680FF);
  // Without the hook the ball flies straight through, unheld, at full speed.
  GetItemList().m_uAbilityMask = 0;
  Launch(m_pBall, CVector2{-200.0f, 0.0f}, CVector2{400.0f, 0.0f});
  Step(60);
  EXPECT_GT(Position(m_pBall).x, 150.0f);
  EXPECT_NEAR(Velocity(m_pBall).y, 0.0f, 0.01f);
  EXPECT_EQ(m_pBall->m_pHolder, nullptr);
  EXPECT_EQ(SlowMotion(), nullptr);
  EXPECT_FLOAT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 1.0f);
}

// The whole path: caught in the window, grabbed on a press, swinging on the
// rope, released by the same flipper onto the course that fits.
TEST_F(GrabPointTest, ABallCaughtInTheWindowIsGrabbedOnAPressSwingsAndIsReleasedOntoAFittingCourse)
{
  const struct
  {
    const char* m_pWhat;
    CVector2 m_At;  // the ball at the release
    CVector2 m_Vel;
    CVector2 m_Out; // where it is afterwards
    CVector2 m_OutVel;
  } cases[] = {
    {"right, going down: course 1", {100, 0}, {0, 400}, {250, 0}, {0, 450}},
    {"left, going up: course 2", {-100, 0}, {0, -400}, {-250, 0}, {0, -450}},
    {"0.45 rad off up, within its window: course 0", {43.5f, -90.0f}, {0, -400}, {0, -300}, {0, -800}},
    {"0.55 rad off up, outside the window", {52.3f, -85.2f}, {0, -400}, {52.3f, -85.2f}, {0, -400}},
    {"right but too fast the other way", {100, 0}, {0, -700}, {100, 0}, {0, -700}},
    {"below: no course there", {0, 100}, {-400, 0}, {0, 100}, {-400, 0}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    LoadGrab();
    ClearPosted();
    FlyIn();
    ASSERT_EQ(m_pBall->m_pHolder, m_pGrab) << "caught in the range";
    ASSERT_NE(SlowMotion(), nullptr);
    EXPECT_FLOAT_EQ(SlowMotion()->m_fScale, kGrabSlowMotion);
    EXPECT_FLOAT_EQ(GetGameState().m_SlowMotion.GetRequestedScale(), kGrabSlowMotion);
    EXPECT_FALSE(Live(m_pGrab->m_Idle));
    EXPECT_TRUE(Live(m_pGrab->m_NearbyGlow));
    EXPECT_EQ(Spawned(), (Inputs{"_general/grab_point_nearby_open"}));
    EXPECT_EQ(GetHero().m_iExtraAnimStart, GetGameState().m_iTickCounter) << "the hero shoots his tongue";
    Step(5);
    ASSERT_EQ(m_pBall->m_pHolder, m_pGrab) << "still inside the window";

    m_Level.OnFlipPress(kLeft);
    EXPECT_EQ(GetHero().m_iState, B::State_GrabHang);
    ASSERT_NE(GetHero().m_pGrabRope, nullptr);
    EXPECT_EQ(GetHero().m_pGrabRope->GetBodyB(), m_pGrab->m_pBody);
    EXPECT_FLOAT_EQ(static_cast<b2DistanceJoint*>(GetHero().m_pGrabRope)->GetMaxLength(), 1.0f);
    EXPECT_EQ(SlowMotion(), nullptr) << "full speed once grabbed";
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"ongrab"}));
    EXPECT_LT(m_pGrab->GetStrength(), 1.0f) << "the tongue fades in";
    EXPECT_FALSE(Live(m_pGrab->m_NearbyGlow));
    Step(kGrabFadeInTicks - 1);
    EXPECT_FALSE(Live(m_pGrab->m_Attached));
    Step();
    EXPECT_TRUE(Live(m_pGrab->m_Attached)) << "attached once the tongue is in";
    EXPECT_TRUE(Live(m_pGrab->m_AttachedBg));
    EXPECT_EQ(Spawned(), (Inputs{"_general/grab_point_nearby_open", "_general/grab_point_grab_attached"}));

    // The ball swings round the point on the rope.
    const float before = AngleOfVector(Position(m_pBall).x, Position(m_pBall).y);
    float turned = 0.0f, last = before;
    for (int i = 0; i < 40; ++i)
    {
      Step();
      const CVector2 at = Position(m_pBall);
      EXPECT_LE(Speed(at), 100.0f + 2.0f) << "held within the rope's length";
      float a = AngleOfVector(at.x, at.y);
      float d = a - last;
      d = d > 3.14159f ? d - 6.28318f : d < -3.14159f ? d + 6.28318f : d;
      turned += d;
      last = a;
    }
    EXPECT_GT(std::fabs(turned), 1.0f) << "it swings";
    EXPECT_FLOAT_EQ(m_pGrab->GetStrength(), 1.0f);
    EXPECT_EQ(m_pBall->m_pHolder, m_pGrab);

    // The other flipper lets nothing go.
    m_Level.OnFlipRelease(kRight);
    EXPECT_EQ(GetHero().m_iState, B::State_GrabHang);
    EXPECT_EQ(m_pBall->m_pHolder, m_pGrab);

    m_pBall->m_pBody->SetTransform(b2Vec2(c.m_At.x * kMetresPerPixel, c.m_At.y * kMetresPerPixel), 0.0f);
    m_pBall->m_pBody->SetLinearVelocity(b2Vec2(c.m_Vel.x * kMetresPerPixel, c.m_Vel.y * kMetresPerPixel));
    ClearPosted();
    m_Level.OnFlipRelease(kLeft);
    EXPECT_EQ(m_pBall->m_pHolder, nullptr);
    EXPECT_EQ(GetHero().m_pGrabRope, nullptr) << "the rope is gone";
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"ongrab", "onrelease"}));
    EXPECT_EQ(m_pGrab->m_iLastReleaseTick, GetGameState().m_iTickCounter);
    EXPECT_NEAR(Position(m_pBall).x, c.m_Out.x, 0.5f);
    EXPECT_NEAR(Position(m_pBall).y, c.m_Out.y, 0.5f);
    EXPECT_NEAR(Velocity(m_pBall).x, c.m_OutVel.x, 0.5f);
    EXPECT_NEAR(Velocity(m_pBall).y, c.m_OutVel.y, 0.5f);
    EXPECT_EQ(m_pGrab->m_Strength.m_iTargetValue, 0);
    EXPECT_FALSE(Live(m_pGrab->m_Attached));
    Step(kGrabFadeOutTicks - 1);
    EXPECT_GT(m_pGrab->GetStrength(), 0.0f);
    EXPECT_FALSE(Live(m_pGrab->m_Idle));
    Step();
    EXPECT_EQ(m_pGrab->GetStrength(), 0.0f) << "faded out over 15 ticks";
    EXPECT_TRUE(Live(m_pGrab->m_Idle)) << "idle again";
  }
}

TEST_F(GrabPointTest, AMissedWindowEndsTheSlowMotionAndLetsTheBallGo)
{
  // Left the range: at once.
  LoadGrab();
  FlyIn();
  ASSERT_EQ(m_pBall->m_pHolder, m_pGrab);
  Launch(m_pBall, Position(m_pBall), CVector2{-4000.0f, 0.0f});
  for (int i = 0; i < 10 && m_pBall->m_pHolder; ++i)
    Step();
  EXPECT_EQ(m_pBall->m_pHolder, nullptr);
  EXPECT_EQ(SlowMotion(), nullptr);
  EXPECT_FLOAT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 1.0f);
  EXPECT_LT(Position(m_pBall).x, -100.0f) << "it left without waiting for the window";
  m_Level.OnFlipPress(kLeft);
  EXPECT_NE(GetHero().m_iState, B::State_GrabHang) << "nothing to grab";
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  EXPECT_FALSE(Live(m_pGrab->m_NearbyGlow));

  // Resting in the range: after 70 ticks.
  LoadGrab();
  Launch(m_pBall, CVector2{-150.0f, 0.0f}, CVector2{600.0f, 0.0f});
  for (int i = 0; i < 20 && !m_pBall->m_pHolder; ++i)
    Step();
  ASSERT_EQ(m_pBall->m_pHolder, m_pGrab);
  Launch(m_pBall, Position(m_pBall), CVector2{});
  Step(kGrabCatchTicks - 1);
  EXPECT_EQ(m_pBall->m_pHolder, m_pGrab);
  Step();
  EXPECT_EQ(m_pBall->m_pHolder, nullptr);
  EXPECT_EQ(SlowMotion(), nullptr);
}

TEST_F(GrabPointTest, ACatchIsRefusedForSixtyTicksAfterARelease)
{
  // The tick of the catch on this approach, counted from the launch.
  LoadGrab();
  int32_t begin = GetGameState().m_iTickCounter;
  Launch(m_pBall, CVector2{-200.0f, 0.0f}, CVector2{1000.0f, 0.0f});
  Step(10);
  ASSERT_EQ(m_pBall->m_pHolder, m_pGrab);
  const int32_t offset = m_pBall->m_iCaptureTick - begin;
  for (const int32_t since : {59, 60})
  {
    SCOPED_TRACE(since);
    LoadGrab();
    begin = GetGameState().m_iTickCounter;
    m_pGrab->m_iLastReleaseTick = begin + offset - since;
    Launch(m_pBall, CVector2{-200.0f, 0.0f}, CVector2{1000.0f, 0.0f});
    Step(10);
    EXPECT_LT(Position(m_pBall).x, 100.0f) << "still in the range";
    EXPECT_EQ(m_pBall->m_pHolder != nullptr, since == 60);
    EXPECT_EQ(SlowMotion() != nullptr, since == 60);
  }
}

TEST_F(GrabPointTest, WhileTheHeroWalksOnlyCanGrabFromWalkCatchesAndHeHangs)
{
  for (const bool allowed : {false, true})
  {
    SCOPED_TRACE(allowed);
    LoadGrab(allowed ? "" : ",\"can_grab_from_walk\":false");
    GetHero().m_iState = B::State_Walk;
    GetHero().m_iClimbHoldOff = 0;
    FlyIn();
    EXPECT_EQ(m_pBall->m_pHolder != nullptr, allowed);
    if (allowed)
    {
      // Inside the physics step he hangs at his next tick.
      EXPECT_EQ(GetHero().m_iPendingState, B::State_Hang);
      EXPECT_GE(GetHero().m_iClimbHoldOff, GetGameState().GetGameClockFrames());
    }
    GetHero().m_iPendingState = -1;
    GetHero().SwitchState(B::State_Inside);
  }
}

// "force" pumps the swing along the ball's way; below the threshold or
// without a force nothing pumps, and the ball rolls with the swing.
TEST_F(GrabPointTest, TheSwingIsPumpedAlongTheBallsWayAboveTheThreshold)
{
  const struct
  {
    const char* m_pExtra;
    bool m_bPumped;
  } cases[] = {
    {",\"force\":0", false},
    {",\"force\":200", true},
    {",\"force\":200,\"force_speed_threshold\":5000", false},
  };
  float unpumped = 0.0f;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pExtra);
    LoadGrab(c.m_pExtra);
    CatchAndGrab();
    b2Body* body = m_pBall->m_pBody;
    body->SetTransform(b2Vec2(1.0f, 0.0f), 0.0f);
    body->SetLinearVelocity(b2Vec2(0.0f, -4.0f)); // up at 400 px/s, right of the point
    body->SetAngularVelocity(0.0f);
    m_pGrab->m_fLastPump = 0.0f;
    m_pGrab->UpdateCapturedBall();
    // Heading up on the right the way round is anticlockwise, and the ball
    // turns a twentieth of the way towards it.
    EXPECT_LT(body->GetAngularVelocity(), -0.05f);
    EXPECT_GT(body->GetAngularVelocity(), -0.08f);
    EXPECT_FLOAT_EQ(m_pGrab->m_fLastPump, c.m_bPumped ? -2.0f : 0.0f) << "2 N, flipped to follow the ball";
    // One step of the world alone: the force speeds the ball up along its way.
    const float dt = 1.0f / 60.0f;
    m_Level.m_pWorld->Step(dt, 8, 3);
    const float gained = body->GetLinearVelocity().y + 4.0f;
    if (!c.m_bPumped)
    {
      if (unpumped == 0.0f)
        unpumped = gained;
      EXPECT_NEAR(gained, unpumped, 1e-4f);
    }
    else
      EXPECT_NEAR(gained - unpumped, -2.0f / body->GetMass() * dt, 0.2f * 2.0f / body->GetMass() * dt);
  }
}

TEST_F(GrabPointTest, ARescueFromOutsideLetsTheHeroHangWithoutTheBallsRelease)
{
  LoadGrab();
  CatchAndGrab();
  Step(kGrabFadeInTicks);
  const int32_t released = m_pGrab->m_iLastReleaseTick;
  m_pGrab->Release();
  EXPECT_EQ(GetHero().m_iState, B::State_Hang);
  EXPECT_EQ(GetHero().m_pGrabRope, nullptr);
  EXPECT_EQ(m_pGrab->m_iGrabSide, -1);
  EXPECT_EQ(m_pBall->m_pHolder, m_pGrab) << "the caller deals with the ball";
  EXPECT_EQ(m_pGrab->m_iLastReleaseTick, released) << "no cooldown";
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"ongrab"})) << "no onrelease";
  m_pBall->m_pHolder = nullptr;
  Step(kGrabFadeOutTicks);
  EXPECT_EQ(m_pGrab->GetStrength(), 0.0f);

  // A teleport of a held ball goes through it.
  LoadGrab();
  CatchAndGrab();
  Step(kGrabFadeInTicks);
  m_pBall->Teleport(CVector2{600.0f, 0.0f}, 0.0f);
  EXPECT_EQ(GetHero().m_pGrabRope, nullptr);
  EXPECT_EQ(m_pBall->m_pHolder, nullptr);
  EXPECT_EQ(m_pGrab->m_Strength.m_iTargetValue, 0);

  // Released in the fade-in the attached effects stay off.
  LoadGrab();
  CatchAndGrab();
  Step(2);
  m_pGrab->Release();
  m_pBall->m_pHolder = nullptr;
  Step(kGrabFadeInTicks + 2);
  EXPECT_FALSE(m_pGrab->m_Attached.IsLive(GetGameState().m_iTickCounter));

  // A grab point going away mid-swing leaves nothing pointing at it.
  LoadGrab();
  CatchAndGrab();
  m_pGrab->OnDestroy();
  EXPECT_EQ(m_pBall->m_pHolder, nullptr);
  EXPECT_EQ(GetHero().m_iState, B::State_Hang);
  EXPECT_EQ(GetHero().m_pGrabRope, nullptr);
  LoadGrab();
  FlyIn();
  ASSERT_NE(SlowMotion(), nullptr);
  m_pGrab->OnDestroy();
  EXPECT_EQ(SlowMotion(), nullptr);
  EXPECT_EQ(m_pBall->m_pHolder, nullptr);
  Step(kGrabCatchTicks + 1);
}

TEST_F(GrabPointTest, WithTheEditorTheFirstReleaseRecordsTheBallInEveryUnsetCourse)
{
  g_GameServices.m_bEditorEnabled = true;
  LoadGrab(",\"correct_pos_1\":\"250,0\",\"correct_vel_1\":\"0,450\"");
  CatchAndGrab();
  Step(10);
  m_pBall->m_pBody->SetTransform(b2Vec2(0.0f, 0.9f), 0.0f);
  m_pBall->m_pBody->SetLinearVelocity(b2Vec2(-3.0f, 0.0f));
  m_Level.OnFlipRelease(kLeft);
  for (int i : {0, 2})
  {
    SCOPED_TRACE(i);
    EXPECT_NEAR(m_pGrab->m_aCourses[i].m_BallPos.x, 0.0f, 0.01f);
    EXPECT_NEAR(m_pGrab->m_aCourses[i].m_BallPos.y, 90.0f, 0.01f);
    EXPECT_NEAR(m_pGrab->m_aCourses[i].m_BallVel.x, -300.0f, 0.01f);
    EXPECT_EQ(m_pGrab->m_aCourses[i].m_CorrectPos.x, 0.0f) << "only recorded";
  }
  EXPECT_EQ(m_pGrab->m_aCourses[1].m_BallVel.x, 0.0f) << "a set course records nothing";
  EXPECT_NEAR(Position(m_pBall).y, 90.0f, 0.5f);
  g_GameServices.m_bEditorEnabled = false;
}

// Each time the ball crosses the point's vertical against the pump's sign
// after agreeing with it, a lap is counted; only at full strength.
TEST_F(GrabPointTest, ALapIsCountedWhenTheSideAndThePumpStopAgreeing)
{
  LoadGrab();
  CatchAndGrab();
  CDrawContext context;
  auto at = [&](float x, float y, float pump) {
    m_pBall->m_pBody->SetTransform(b2Vec2(x * kMetresPerPixel, y * kMetresPerPixel), 0.0f);
    m_pGrab->m_fLastPump = pump;
    m_pGrab->Draw(context);
  };
  const int32_t laps = GetProgress().m_iGrappleLapsSwung;
  at(80.0f, 0.0f, 1.0f); // in the fade-in: nothing
  at(-80.0f, 0.0f, 1.0f);
  EXPECT_EQ(GetProgress().m_iGrappleLapsSwung, laps);
  Step(kGrabFadeInTicks);
  at(80.0f, 0.0f, 1.0f); // armed
  at(80.0f, 10.0f, 1.0f);
  EXPECT_EQ(GetProgress().m_iGrappleLapsSwung, laps);
  at(-80.0f, 0.0f, 1.0f); // disagree
  EXPECT_EQ(GetProgress().m_iGrappleLapsSwung, laps + 1);
  at(-80.0f, 10.0f, 1.0f); // still disarmed
  EXPECT_EQ(GetProgress().m_iGrappleLapsSwung, laps + 1);
  at(-80.0f, 0.0f, -1.0f); // agree again, then not
  at(80.0f, 0.0f, -1.0f);
  EXPECT_EQ(GetProgress().m_iGrappleLapsSwung, laps + 2);
}

TEST_F(GrabPointTest, DisableBlocksTheCatchAndTheCoursesAndAngleAreItsOwn)
{
  LoadGrab(std::string(kGrabCourses) + ",\"disabled\":1,\"angle\":1500000");
  EXPECT_TRUE(m_pGrab->IsDisabled());
  FlyIn();
  EXPECT_EQ(m_pBall->m_pHolder, nullptr);
  EXPECT_TRUE(m_pGrab->CallInput("enable", 0, 0, nullptr, true));
  EXPECT_FALSE(m_pGrab->IsDisabled());
  for (int32_t side = -1; side <= 3; ++side)
    EXPECT_EQ(m_pGrab->GetCourseCorrection(side), side >= 0 && side <= 2 ? &m_pGrab->m_aCourses[side] : nullptr);
  EXPECT_FLOAT_EQ(m_pGrab->m_aCourses[1].m_CorrectPos.x, 250.0f);
  EXPECT_FLOAT_EQ(m_pGrab->m_fShownAngle, 1.5f);
  EXPECT_FALSE(m_pGrab->SetAngle(1500000));
  EXPECT_TRUE(m_pGrab->SetAngle(0));
  EXPECT_EQ(m_pGrab->m_iAngle, 0);
}

TEST_F(GrabPointTest, TheArtOurToolDrawsLoadsWithEveryActionThePointPlays)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_grab_art");
  ASSERT_TRUE(art.Run());
  LoadGrab();
  ASSERT_TRUE(m_pGrab->m_Anim.IsUsable());
  const CAnimObject2D& package = *m_pGrab->m_Anim.m_spAnim;
  for (const char* action : {"hold_inactive", "inactive_to_nearby", "hold_nearby", "nearby_to_inactive",
                             "nearby_to_active", "hold_active", "active_to_inactive"})
    EXPECT_GE(package.FindAction(action, true), 0) << action;
  for (const CAnimLayer& layer : package.m_lLayers)
    EXPECT_TRUE(layer.m_spImage) << layer.m_sName;
  ASSERT_TRUE(m_pGrab->m_spRopeImage);
  EXPECT_TRUE(m_pGrab->m_spRopeImage->IsCreated());
  // The one-shots run on the unscaled ticks: the catch's slow motion does
  // not stretch "inactive_to_nearby".
  FlyIn();
  ASSERT_EQ(m_pBall->m_pHolder, m_pGrab);
  const CAnimQueueEntry* hold = m_pGrab->m_Anim.m_Queue.GetHold();
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->m_iAnim, package.FindAction("hold_nearby", true));
  const CAnimQueueEntry& shot = m_pGrab->m_Anim.m_Queue.m_lEntries.back();
  EXPECT_EQ(shot.m_iAnim, package.FindAction("inactive_to_nearby", true));
  EXPECT_LE(std::llabs(shot.m_iStart - static_cast<int64_t>(GetGameState().m_iTickCounter) * kAnimTickOne),
            kAnimTickOne);

  // The tongue: a strip from the ball to the point at full strength only,
  // neither in the fade-in nor in the fade-out.
  m_Level.OnFlipPress(kLeft);
  ASSERT_EQ(GetHero().m_iState, B::State_GrabHang);
  m_pGrab->m_iDisabled = 1; // the package aside, only the tongue is drawn
  constexpr int kSize = 128;
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    MakeTarget(target, kSize, kSize);
  }
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  auto tongue = [&]() {
    m_pBall->m_pBody->SetTransform(b2Vec2(0.6f, 0.0f), 0.0f);
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    g_Renderer.m_WorldStack.Push();
    TranslateTransform(g_Renderer.m_WorldStack, 64.0f, 64.0f, 0.0f);
    m_pGrab->Draw(context);
    g_Renderer.m_WorldStack.Pop();
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    int lit = 0;
    for (int x = 66; x < 122; ++x)
      lit += (pixels[static_cast<size_t>(64 * kSize + x)] & 0x00FFFFFFu) != 0 ? 1 : 0;
    return lit;
  };
  EXPECT_EQ(tongue(), 0) << "fading in";
  Step(kGrabFadeInTicks);
  EXPECT_GT(tongue(), 50) << "out to the ball";
  m_pGrab->Release();
  Step();
  EXPECT_EQ(tongue(), 0) << "fading out";
  m_pBall->m_pHolder = nullptr;
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}
} // namespace

// The grab point draws its four effects where it stands: behind the
// package the idle and attached-background ones, in front the nearby glow
// and the attached one, each while live. An effect of one still red
// particle, read back from a frame with the grab point off the origin.
TEST_F(GrabPointTest, ItsEffectsAreDrawnOnTheGrabPointWhileLive)
{
  ASSERT_TRUE(TestRendererUp());
  constexpr int kW = 64, kH = 48, kAtX = 40, kAtY = 30;
  LoadGrab();
  m_pGrab->m_iX = kAtX;
  m_pGrab->m_iY = kAtY;
  CImageD3D target;
  std::shared_ptr<CFxSystem> fx;
  {
    RenderLock lock;
    MakeTarget(target, kW, kH);
    fx = MakeOneDotFx(0xFFFF0000u);
  }
  CFxInstance* const effects[] = {&m_pGrab->m_Idle, &m_pGrab->m_AttachedBg, &m_pGrab->m_NearbyGlow,
                                  &m_pGrab->m_Attached};
  for (int live = 0; live <= 4; ++live)
  {
    SCOPED_TRACE(live);
    for (int i = 0; i < 4; ++i)
    {
      *effects[i] = CFxInstance();
      effects[i]->Init(fx.get(), 7, nullptr);
      if (i == live)
        effects[i]->Start(GetGameState().GetGameClockFrames(), m_pGrab, false);
    }
    std::vector<CImageD3D*> scratch;
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    context.m_uCategoryMask = 0xFFFFu;
    std::vector<uint32_t> pixels;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(0xFF000000u);
      m_pGrab->Draw(context);
      PopRenderTarget();
      pixels = ReadPixels(target);
      ReleaseScratchImages(scratch);
    }
    const CDotCount red = CountDots(pixels, kW, kH, 0xFFFF0000u, kAtX, kAtY, 6);
    if (live < 4)
    {
      EXPECT_GT(red.m_iAll, 0) << "the live effect is not on the frame";
      EXPECT_EQ(red.m_iNear, red.m_iAll) << "drawn away from the grab point";
    }
    else
      EXPECT_EQ(red.m_iAll, 0) << "no effect is live";
  }
}
