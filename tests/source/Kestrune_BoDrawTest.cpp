/*
 * Checks how the hero Bo is posed, placed and drawn round the ball of a running level. The fixture
 * sets up a level, sample animations and a small off-screen target, and each test writes fields of
 * the shared hero and the global game state directly. The early tests call the choosing and
 * placing functions and compare names, angles and positions. The later ones draw through Render()
 * and judge the pixels that come back. Drawing also moves state on, such as ending an action or
 * switching Bo behind the ball, so the order of renders, clock steps and the paused flag matters.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/BallTestFixture.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectGrabPoint.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "tools/lib/AnimeSamples.h"

namespace
{
constexpr int64_t kOne = kAnimTickOne;
constexpr float kPi = 3.14159265f;
constexpr int kWidth = 192;
constexpr int kHeight = 128;
constexpr Color32 kBlack = 0xFF000000u;
constexpr Color32 kWhite = 0xFFFFFFFFu;
// The ball's centre, from which many expected positions follow. Standing upright, Bo's anchor lies
// 40 pixels to his side and 8 below it: (136, 88) facing right and (56, 88) facing left.
const CVector2 kBallAt{96.0f, 80.0f};

using Pixels = std::vector<uint32_t>;

// Rows lie one after another, kWidth pixels each. Nothing checks the range, so callers keep x and
// y inside the picture.
uint32_t At(const Pixels& pixels, int x, int y) { return pixels[static_cast<size_t>(y * kWidth + x)]; }

// Compares the four 8-bit channels one by one, alpha included, and fails at the first that differs
// by more than the tolerance. Comparing the packed values instead would let a small change in a
// high channel look huge.
bool Near(uint32_t pixel, uint32_t colour, int tolerance)
{
  for (int shift = 0; shift < 32; shift += 8)
  {
    if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

// Advances a multiplicative generator by the given number of steps, with the constants of
// std::minstd_rand, so a test can predict a seed. The product is formed in 64 bits because a seed
// near 2^31 times 48271 does not fit in 32. With 0 steps the seed comes back unchanged.
uint32_t MinStd(uint32_t x, int steps)
{
  for (int i = 0; i < steps; ++i)
    x = static_cast<uint32_t>(static_cast<uint64_t>(x) * 48271u % 2147483647u);
  return x;
}

// The hero on his sample content with the main ball of a running level in
// front of a camera at the origin; the ball a white 64-pixel square.
class BoDrawTest : public BallTestBase
{
protected:
  // The hero and the game state are global, so whatever an earlier test left there has to be
  // cleared before this one sets its own values. The sample files and the resource handler must be
  // in place before bo.Setup(), because the check after it demands a main animation that is
  // already loaded.
  void SetUp() override
  {
    ResetGameStateForTest();
    BallTestBase::SetUp();
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    StartLevel(m_Level, 0.0f);
    m_pBall = AddBall(m_Level, kBallAt);
    {
      // The inner block limits how long the render lock is held: it is released before the samples
      // are written and the hero is set up.
      RenderLock lock;
      m_Diffuse.Create(16, 16, ImageFormat_BGRA, ImageFlag_KeepPixels);
      // Fills the kept pixels with white, 4 bytes each, before the upload. White has the same
      // value in every channel, so the channel order does not matter, and later tests can
      // recognise an uncovered ball by exact comparison with kWhite.
      for (int i = 0; i < 16 * 16; ++i)
        memcpy(m_Diffuse.m_Pixels.Data() + i * 4, &kWhite, 4);
      m_Diffuse.Upload();
    }
    // The aliasing constructor with an empty owner gives a shared_ptr that points at the fixture's
    // image but does not own it. Dropping it deletes nothing, and the image must outlive each use
    // through the ball.
    m_pBall->m_aspImages[BallImage_Diffuse] = std::shared_ptr<CImageD3D>(std::shared_ptr<CImageD3D>(), &m_Diffuse);
    g_GameServices.m_pResourceHandler = &m_Handler;
    ASSERT_TRUE(WriteHeroSamples("data"));
    CKestrune_Bo& bo = Bo();
    bo.Reset();
    bo.Setup();
    ASSERT_TRUE(bo.m_spMainAnim && bo.m_spMainAnim->GetLoadState() == kResourceLoaded);
    // Set by hand so that each test starts from the same point: not idle, no action under way, no
    // extra animation or impact image, and the pose override at the origin.
    bo.m_iIdleTicks = 0;
    bo.m_bActionStarted = false;
    bo.m_iActionStart = 0;
    bo.m_fActionStartAngle = 0.0f;
    bo.m_spExtraAnim.reset();
    bo.m_spImpactImage.reset();
    bo.m_PosePosition = CVector2{};
    // Whole clock frames: the pose override's fraction is 0.
    GetGameState().m_iGameClock &= ~int64_t(0xFFFFFFFF);
    m_Context.m_plScratchImages = &m_Scratch;
    // The view is exactly as large as the target and the camera stands at the origin, so a world
    // position in pixels is also the pixel to look at. The position checks on rendered pictures
    // depend on this.
    m_Context.m_ViewRect = CFloatRect{0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)};
    m_Context.m_uCategoryMask = kObjectCategory_Characters;
    MakeTarget(m_Target, kWidth, kHeight);
  }
  // The hero outlives the fixture, so he gives up his resources while the handler still exists.
  // The slug slots and the ball's holder are emptied before the base class takes the level down,
  // since the holder may point at an object local to the finished test.
  void TearDown() override
  {
    CKestrune_Bo& bo = Bo();
    bo.ReleaseResources();
    bo.m_spExtraAnim.reset();
    bo.m_spImpactImage.reset();
    bo.Reset();
    for (int i = 0; i < kSlugSlotCount; ++i)
      GetSlugSlots()[i] = CSlugOnBallSlot();
    m_pBall->m_pHolder = nullptr;
    BallTestBase::TearDown();
    ResetGameStateForTest();
  }

  static CKestrune_Bo& Bo() { return GetHero(); }
  // Translates a row of the action enum into the action's index in the loaded animation. The two
  // numberings differ, and fields such as m_iAction hold the index, not the row.
  int32_t Action(CKestrune_Bo::EAction row) const { return GetHero().m_aiActions[row]; }
  int32_t Ticks(CKestrune_Bo::EAction row) const { return AnimActionTicks(*GetHero().m_spMainAnim, Action(row)); }
  // Gives the name of the queue's held animation, or "" when nothing is held, so that string
  // comparisons get a valid pointer either way.
  const char* HoldName() const
  {
    const CAnimQueueEntry* hold = GetHero().m_Queue.GetHold();
    return hold ? GetHero().GetActionName(hold->m_iAnim) : "";
  }
  // Moves only the game clock. The extra animation is timed by m_iTickCounter instead, which its
  // tests change themselves.
  static void Advance(int64_t ticks) { GetGameState().m_iGameClock += ticks * kOne; }

  // Runs the drawing code against a target cleared to opaque black and returns a copy of the
  // picture. Any pixel other than kBlack was therefore touched by the body. The lock covers the
  // push, the drawing and the pop, and the pixels are read after its block has ended.
  template <typename Body>
  Pixels Render(Body body)
  {
    {
      RenderLock lock;
      PushRenderTarget(&m_Target);
      ClearRenderTarget(kBlack);
      body();
      PopRenderTarget();
    }
    return ReadPixels(m_Target);
  }

  // Declared first, so it is constructed before the other members of this class and destroyed
  // after them.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CKestrune_ResourceHandler m_Handler;
  CImageD3D m_Diffuse;
  CImageD3D m_Target;
  std::vector<CImageD3D*> m_Scratch;
  CDrawContext m_Context;
  CObject_Ball* m_pBall = nullptr;
};

// ---------------------------------------------------------------------------
// The pose.

TEST_F(BoDrawTest, ThePoseFollowsStateActionFacingAndAbilities)
{
  using B = CKestrune_Bo;
  // Bits 5 and 6 of the ability mask. The rows for the fast dive set both, and the turn test below
  // shows that bit 6 alone is enough to pick the upgraded turn.
  constexpr uint32_t kDive = 1u << 5;
  constexpr uint32_t kFastDive = (1u << 5) | (1u << 6);
  constexpr int64_t kNone = INT64_MIN; // the time is not the pose's business
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    int32_t m_iAction; // a row, -1 none
    bool m_bRight;
    int32_t m_iIdle;
    uint32_t m_uAbilities;
    // Zero or more counts ticks; a negative value counts quarters of the action's own length, so
    // the rows hold for samples of any length. -2 is halfway and -6 is one and a half lengths,
    // which is past the end.
    int64_t m_iAgo;     // ticks since the action started
    float m_fStartAngle;
    float m_fFacingAngle;
    const char* m_pAction; // "" nothing
    // With an action, a negative value again means quarters of its length. Without one it is meant
    // literally: facing left, the phase of 7 ticks is expected as -7, so the cycle runs backwards
    // in the mirrored picture.
    int64_t m_iTime;       // ticks
    // The turn eases by 3t^2 - 2t^3. Halfway from 0.2 to 1.0 gives 0.2 + 0.8 * 0.5 = 0.6. From 6.0
    // to 0.3 the short way is +0.5832 across the full circle; a quarter in, 0.15625 of it leads to
    // 6.0911, which is -0.192 after taking off 2 pi.
    float m_fAngle;
    // Normally true when he faces left. During a turn the facing field already names the new side
    // while the picture still starts from the old one, so the value is swapped, and it stays
    // swapped after the turn's length has passed.
    bool m_bMirror;
  } const cases[] = {
    {"inside", B::State_Inside, -1, true, 0, 0, 0, 0.0f, 0.5f, "", kNone, 0.5f, false},
    {"jumping out", B::State_Inside, B::Action_JumpOut, false, 0, 0, 5, 0.0f, 0.5f, "jump_out", 5, 0.5f, true},
    {"walking right", B::State_Walk, -1, true, 3, 0, 0, 0.0f, 0.5f, "walk", 7, 0.5f, false},
    {"walking left", B::State_Walk, -1, false, 9, 0, 0, 0.0f, 0.5f, "walk", -7, 0.5f, true},
    {"standing", B::State_Walk, -1, true, 10, 0, 0, 0.0f, 0.5f, "idle", 7, 0.5f, false},
    {"swimming", B::State_Swim, -1, true, 0, 0, 0, 0.0f, 0.5f, "swim", 7, 0.5f, false},
    {"swimming, dive", B::State_Swim, -1, true, 0, kDive, 0, 0.0f, 0.5f, "swim_fish", 7, 0.5f, false},
    {"floating", B::State_Swim, -1, true, 10, 0, 0, 0.0f, 0.5f, "swim_idle", 7, 0.5f, false},
    {"floating, dive", B::State_Swim, -1, false, 10, kDive, 0, 0.0f, 0.5f, "swim_idle_fish", -7, 0.5f, true},
    {"floating, fast dive", B::State_Swim, -1, true, 10, kFastDive, 0, 0.0f, 0.5f, "swim_idle_fish_upg", 7, 0.5f,
     false},
    {"hanging", B::State_Hang, -1, false, 0, 0, 0, 0.0f, 0.5f, "hang", kNone, 0.0f, true},
    {"on a grab point", B::State_GrabHang, -1, true, 0, 0, 0, 0.0f, 0.5f, "hang", kNone, 0.0f, false},
    {"talking", B::State_Dialogue, -1, true, 0, 0, 0, 0.0f, 0.5f, "idle_dialogue", kNone, 0.5f, false},
    {"telescope", B::State_Telescope, -1, true, 0, 0, 0, 0.0f, 0.5f, "telescope_hold", kNone, 0.5f, false},
    {"inventory", B::State_Inventory, -1, true, 0, 0, 0, 0.0f, 0.5f, "hold_inventory_idle", kNone, 0.5f, false},
    {"fruit", B::State_Fruit, -1, true, 0, 0, 0, 0.0f, 0.5f, "hold_fruit_idle", kNone, 0.5f, false},
    {"hopping", B::State_Walk, B::Action_Hop, true, 0, 0, 4, 2.0f, 0.5f, "hop", 4, 0.5f, false},
    // Turning: halfway the smoothstep is halfway, from the start angle.
    {"turning, halfway", B::State_Walk, B::Action_SwitchSide, true, 0, 0, -2, 0.2f, 1.0f, "switch_side", -2, 0.6f,
     true},
    // A quarter in: 0.15625 of the way, the short way across 2 pi.
    {"turning across 0", B::State_Walk, B::Action_SwitchSide, false, 0, 0, -1, 6.0f, 0.3f, "switch_side", -1,
     -0.19208f, false},
    {"turned", B::State_Walk, B::Action_SwitchSide, true, 0, 0, -6, 0.2f, 1.0f, "switch_side", -6, 1.0f, true},
    {"turning fish", B::State_Swim, B::Action_SwimSwitchSideFish, true, 0, kDive, -2, 0.2f, 1.0f,
     "swim_switch_side_fish", -2, 0.6f, true},
    // Not the turn of a diving swimmer: no easing, no swap.
    {"plain turn in water", B::State_Swim, B::Action_SwitchSide, true, 0, kDive, -2, 0.2f, 1.0f, "switch_side", -2,
     1.0f, false},
  };
  CKestrune_Bo& bo = Bo();
  const int64_t phase = 7 * kOne;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    // Clears the action and the queue of the row before. Rows without an action rely on this,
    // because m_iAction is written only for rows that have one.
    bo.Reset();
    bo.m_iState = c.m_iState;
    bo.m_bFacingRight = c.m_bRight;
    bo.m_iIdleTicks = c.m_iIdle;
    bo.m_fFacingAngle = c.m_fFacingAngle;
    bo.m_fActionStartAngle = c.m_fStartAngle;
    bo.m_iWalkPhase = phase;
    GetItemList().m_uAbilityMask = c.m_uAbilities;
    // The moving animation is made the hold before ChoosePose() runs. If it had to take over from
    // something else, the cycle would start over at phase 0 and the check that the phase goes on
    // would fail.
    const int64_t now = GetGameState().m_iGameClock;
    // He was moving: the moving animation holds.
    bo.m_Queue.SetHold(bo.GetMoveAnim(), now, 1.0f, 0);
    if (c.m_iAction >= 0)
    {
      bo.m_iAction = Action(static_cast<CKestrune_Bo::EAction>(c.m_iAction));
      // Negative: fractions of the action's length in quarters.
      const int64_t length = AnimActionTicks(*bo.m_spMainAnim, bo.m_iAction);
      // Multiplies before dividing, so that an odd length loses no half ticks. For a length of 10
      // ticks, -2 gives 5 ticks ago and -6 gives 15.
      const int64_t ago = c.m_iAgo >= 0 ? c.m_iAgo * kOne : length * kOne * (-c.m_iAgo) / 4;
      bo.m_iActionStart = now - ago;
    }
    CBoPose pose;
    bo.ChoosePose(pose);
    EXPECT_STREQ(pose.m_iAction < 0 ? "" : bo.GetActionName(pose.m_iAction), c.m_pAction);
    EXPECT_NEAR(pose.m_fAngle, c.m_fAngle, 1e-4f);
    EXPECT_EQ(pose.m_bMirror, c.m_bMirror);
    if (c.m_iTime != kNone)
    {
      // Reads the length again from the hero's current action, which has to be still set.
      // ChoosePose() does not end an action that has played out; the "turned" row expects its time
      // at one and a half lengths, not cut off at the end.
      const int64_t length = c.m_iAction >= 0 ? AnimActionTicks(*bo.m_spMainAnim, bo.m_iAction) : 0;
      const int64_t expected = c.m_iTime >= 0 || c.m_iAction < 0 ? c.m_iTime * kOne : length * kOne * (-c.m_iTime) / 4;
      EXPECT_EQ(pose.m_iTime, expected);
    }
    // Only walking and swimming without an action make ChoosePose() pick a hold that follows the
    // walk phase, so the queue is checked for these rows alone.
    if (c.m_iAction < 0 && (c.m_iState == B::State_Walk || c.m_iState == B::State_Swim))
    {
      // The hold is the chosen animation, started so that it shows the pose's time.
      EXPECT_STREQ(HoldName(), c.m_pAction);
      ASSERT_NE(bo.m_Queue.GetHold(), nullptr);
      // An entry's time is the clock minus its start. For a pose time of -7 ticks the start
      // therefore lies 7 ticks in the future.
      EXPECT_EQ(bo.m_Queue.GetHold()->m_iStart, now - pose.m_iTime);
      EXPECT_EQ(bo.m_iWalkPhase, phase) << "the cycle goes on where it was";
    }
  }

  // Standing still for 10 ticks the walk gives way to "idle"; moving again,
  // the walk cycle starts over at phase 0.
  bo.Reset();
  GetItemList().m_uAbilityMask = 0;
  bo.m_iState = B::State_Walk;
  bo.m_iWalkPhase = phase;
  CBoPose pose;
  bo.m_iIdleTicks = 9;
  bo.ChoosePose(pose);
  EXPECT_STREQ(HoldName(), "walk");
  // Put back because a walk that newly becomes the hold clears the phase. With 7 ticks in it
  // again, the next two calls can be told apart: changing to "idle" leaves the phase alone, and
  // changing back to "walk" sets it to 0.
  bo.m_iWalkPhase = phase;
  bo.m_iIdleTicks = 10;
  bo.ChoosePose(pose);
  EXPECT_STREQ(HoldName(), "idle");
  EXPECT_EQ(bo.m_iWalkPhase, phase);
  bo.m_iIdleTicks = 0;
  bo.ChoosePose(pose);
  EXPECT_STREQ(HoldName(), "walk");
  EXPECT_EQ(bo.m_iWalkPhase, 0);
  EXPECT_EQ(pose.m_iTime, 0);
  // Every queued walk entry runs by the phase, while an action plays too.
  bo.m_iWalkPhase = 3 * kOne;
  int32_t length = 0;
  bo.PlayAction(length, Action(B::Action_Hop), 10, 10);
  bo.ChoosePose(pose);
  // The action is queued beside the walk, so the walk entry may still be shown along with it. Its
  // start is moved to 3 ticks before the clock, to keep it in step with the phase.
  for (const CAnimQueueEntry& entry : bo.m_Queue.m_lEntries)
  {
    if (entry.m_iAnim == Action(B::Action_Walk))
    {
      EXPECT_EQ(entry.m_iStart, GetGameState().m_iGameClock - 3 * kOne);
    }
  }
}

// GetPoseAngle() takes the direction from the foot body to the ball, here pi/2. Walking and
// swimming lean away from it by 1.2666667, less when facing right and more when facing left, which
// gives about 0.304 and 2.837. The two hanging states use the plain direction whichever way he
// faces.
TEST_F(BoDrawTest, WithAFootBodyTheBodyLeansRoundTheBall)
{
  using B = CKestrune_Bo;
  CKestrune_Bo& bo = Bo();
  // The foot 30 pixels left of the ball's centre: the ball lies at a right angle.
  CBox2DParams params;
  bo.m_pFootBody =
      CreateCircleBody(m_Level.m_pWorld.get(), CVector2{kBallAt.x - 30.0f, kBallAt.y}, 18.0f, params);
  struct
  {
    int32_t m_iState;
    bool m_bRight;
    float m_fAngle;
  } const cases[] = {
    {B::State_Walk, true, kPi * 0.5f - 1.2666667f},
    {B::State_Walk, false, kPi * 0.5f + 1.2666667f},
    {B::State_Swim, true, kPi * 0.5f - 1.2666667f},
    {B::State_Hang, true, kPi * 0.5f},
    {B::State_GrabHang, false, kPi * 0.5f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iState);
    bo.m_iState = c.m_iState;
    bo.m_bFacingRight = c.m_bRight;
    EXPECT_NEAR(bo.GetPoseAngle(), c.m_fAngle, 1e-5f);
  }
  // The body belongs to the level's world while the hero outlives it, so the pointer is cleared
  // along with the body. The null pointer also sets up the last check.
  m_Level.m_pWorld->DestroyBody(bo.m_pFootBody);
  bo.m_pFootBody = nullptr;
  // The state is still the hanging one of the last row, so GetPoseAngle() falls back to the facing
  // angle even there. The 0 expected for hanging poses in the test above is chosen by ChoosePose()
  // itself.
  bo.m_fFacingAngle = 0.25f;
  EXPECT_EQ(bo.GetPoseAngle(), 0.25f) << "without a foot body, the facing angle";
}

// The abilities count only in the water: walking with bit 6 set still gives the plain turn.
// Swimming with bit 5 gives the fish turn and with bit 6 the upgraded one.
TEST_F(BoDrawTest, TheTurnActionFollowsStateAndAbilities)
{
  using B = CKestrune_Bo;
  CKestrune_Bo& bo = Bo();
  struct
  {
    int32_t m_iState;
    uint32_t m_uAbilities;
    B::EAction m_eTurn;
  } const cases[] = {
    {B::State_Walk, 1u << 6, B::Action_SwitchSide},
    {B::State_Swim, 0, B::Action_SwitchSide},
    {B::State_Swim, 1u << 5, B::Action_SwimSwitchSideFish},
    {B::State_Swim, 1u << 6, B::Action_SwimSwitchSideFishUpg},
    {B::State_Inside, 0, B::Action_SwitchSide},
  };
  for (const auto& c : cases)
  {
    bo.m_iState = c.m_iState;
    GetItemList().m_uAbilityMask = c.m_uAbilities;
    EXPECT_EQ(bo.GetTurnAction(), Action(c.m_eTurn)) << c.m_iState << " " << c.m_uAbilities;
  }
}

// ---------------------------------------------------------------------------
// The position services.

TEST_F(BoDrawTest, BoIsPlacedByStatePoseOverrideFacingAndTurn)
{
  using B = CKestrune_Bo;
  CKestrune_Bo& bo = Bo();
  CBox2DParams params;
  std::vector<b2Body*> ragdoll;
  // Three circles at x = 30, 40 and 50, all at y = 40. The root is index 2, as the check below
  // makes sure, so hanging rows expect (50, 40).
  for (int i = 0; i < 3; ++i)
    ragdoll.push_back(CreateCircleBody(m_Level.m_pWorld.get(), CVector2{30.0f + 10.0f * i, 40.0f}, 5.0f, params));
  ASSERT_EQ(bo.m_RagdollDesc.m_iRootCircle, 2);
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    int32_t m_iAction;
    bool m_bRight;
    float m_fAngle;
    int32_t m_iPoseMode;
    // Upright he stands at the ball's centre plus (40, 8), with the 40 negated on the left. A
    // quarter turn makes (40, 8) into (-8, 40), hence (88, 120). A turn in progress still uses the
    // old side, so facing right gives 56. Inside the ball without an action, its centre wins even
    // over a held pose.
    CVector2 m_At;
  } const cases[] = {
    {"inside", B::State_Inside, -1, true, 0.0f, B::Pose_None, kBallAt},
    {"inside, held pose", B::State_Inside, -1, true, 0.0f, B::Pose_Held, kBallAt},
    {"jumping out", B::State_Inside, B::Action_JumpOut, true, 0.0f, B::Pose_None, {136.0f, 88.0f}},
    {"entering", B::State_Inside, B::Action_PushAndEnter, false, 0.0f, B::Pose_None, {56.0f, 88.0f}},
    {"walking left", B::State_Walk, -1, false, 0.0f, B::Pose_None, {56.0f, 88.0f}},
    {"walking up a wall", B::State_Walk, -1, true, kPi * 0.5f, B::Pose_None, {88.0f, 120.0f}},
    {"turning", B::State_Walk, B::Action_SwitchSide, true, 0.0f, B::Pose_None, {56.0f, 88.0f}},
    {"held pose", B::State_Walk, -1, true, 0.0f, B::Pose_Held, {10.0f, 20.0f}},
    {"moving pose, no action", B::State_Walk, -1, true, 0.0f, B::Pose_Moving, {136.0f, 88.0f}},
    // 5 of 10 ticks: halfway from (10, 20) to his place.
    {"moving pose", B::State_Walk, B::Action_Hop, true, 0.0f, B::Pose_Moving, {73.0f, 54.0f}},
    {"hanging", B::State_Hang, -1, true, 0.0f, B::Pose_None, {50.0f, 40.0f}},
    {"hanging, held pose", B::State_Hang, -1, true, 0.0f, B::Pose_Held, {10.0f, 20.0f}},
    {"on a grab point", B::State_GrabHang, -1, false, 0.0f, B::Pose_None, {50.0f, 40.0f}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    bo.m_iState = c.m_iState;
    bo.m_iAction = c.m_iAction >= 0 ? Action(static_cast<B::EAction>(c.m_iAction)) : -1;
    bo.m_iActionStart = GetGameState().m_iGameClock;
    bo.m_bFacingRight = c.m_bRight;
    bo.m_iPoseMode = c.m_iPoseMode;
    bo.m_PosePosition = CVector2{10.0f, 20.0f};
    // Five frames of ten, so halfway. The target row moves 126 pixels in x, or 12.6 a frame, so a
    // leftover fraction in the clock would spoil the result; SetUp() cuts the clock to whole
    // frames for this reason.
    bo.m_iPoseStart = GetGameState().GetGameClockFrames() - 5;
    bo.m_iPoseDuration = 10;
    bo.m_Ragdoll.m_lBodies = ragdoll;
    CBoPose pose;
    // Only the angle is filled in. Rows for both sides pass the same default mirror flag, so the
    // side in the result must come from the hero's facing and action, not from the pose.
    pose.m_fAngle = c.m_fAngle;
    CVector2 at;
    bo.GetAnchorPosition(at, pose);
    EXPECT_NEAR(at.x, c.m_At.x, 1e-3f);
    EXPECT_NEAR(at.y, c.m_At.y, 1e-3f);
  }
  // A moving pose without a duration has arrived.
  bo.m_iState = B::State_Walk;
  bo.m_bFacingRight = true;
  bo.m_iAction = Action(B::Action_Hop);
  bo.m_iPoseMode = B::Pose_Moving;
  bo.m_iPoseDuration = 0;
  CVector2 at;
  bo.GetAnchorPosition(at, CBoPose{});
  EXPECT_NEAR(at.x, 136.0f, 1e-3f);
  EXPECT_NEAR(at.y, 88.0f, 1e-3f);
  // These bodies belong to this level's world, and the shared hero must not keep pointers to them
  // once the world is gone.
  bo.m_Ragdoll.m_lBodies.clear();
}

TEST_F(BoDrawTest, TheBoneOfThePoseIsMirroredAndTurnedWithBo)
{
  using B = CKestrune_Bo;
  CKestrune_Bo& bo = Bo();
  bo.m_iState = B::State_Walk;
  float bx = 0.0f, by = 0.0f, angle = 0.0f;
  ASSERT_TRUE(
      bo.m_spMainAnim->GetBoneTransformAt(bo.m_aiBones[B::kBoneB1], Action(B::Action_Walk), true, 0, 85.0f, bx, by, angle));
  // Were the bone at the anchor, the mirrored and turned rows would pass without any mirroring or
  // turning being done.
  ASSERT_GT(std::hypot(bx, by), 1.0f) << "the bone lies off Bo's anchor";
  struct
  {
    bool m_bRight;
    float m_fFacing;
    CVector2 m_Anchor;
    CVector2 m_Bone; // from the anchor
  } const cases[] = {
    {true, 0.0f, {136.0f, 88.0f}, {bx, by}},
    {false, 0.0f, {56.0f, 88.0f}, {-bx, by}},
    // Turned a quarter: (x, y) becomes (-y, x).
    {true, kPi * 0.5f, {88.0f, 120.0f}, {-by, bx}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_bRight);
    bo.m_bFacingRight = c.m_bRight;
    bo.m_fFacingAngle = c.m_fFacing;
    // The reference position above was read at time 0 of the walk, so the phase must be 0 for
    // GetPoseBonePosition() to evaluate the same moment. No pose is passed in; the function
    // chooses one from these fields.
    bo.m_iWalkPhase = 0;
    CVector2 at;
    bo.GetPoseBonePosition(at);
    EXPECT_NEAR(at.x, c.m_Anchor.x + c.m_Bone.x, 1e-2f);
    EXPECT_NEAR(at.y, c.m_Anchor.y + c.m_Bone.y, 1e-2f);
  }

  // Without an action, the anchor: inside, the ball's centre.
  bo.m_iState = B::State_Inside;
  CVector2 at;
  bo.GetPoseBonePosition(at);
  EXPECT_NEAR(at.x, kBallAt.x, 1e-3f);
  EXPECT_NEAR(at.y, kBallAt.y, 1e-3f);

  // A bone that cannot be evaluated: reported, and the anchor.
  bo.m_iState = B::State_Walk;
  bo.m_fFacingAngle = 0.0f;
  bo.m_bFacingRight = true;
  bo.m_aiBones[B::kBoneB1] = -1;
  // Empties the log tail so that the single message counted below can only come from this call.
  LogTailClear();
  bo.GetPoseBonePosition(at);
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Kestrune_Bo:1870"), 1) << LogTail();
  EXPECT_NEAR(at.x, 136.0f, 1e-3f);
  EXPECT_NEAR(at.y, 88.0f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Drawing.

TEST_F(BoDrawTest, JumpingOutAndEnteringSwitchBoBehindTheBallOnTime)
{
  using B = CKestrune_Bo;
  CKestrune_Bo& bo = Bo();
  // Each action must be longer than the last tick tested, 21 and 29, or it would end within the
  // sequence and the switch could not be watched.
  ASSERT_GT(Ticks(B::Action_JumpOut), 22);
  ASSERT_GT(Ticks(B::Action_PushAndEnter), 30);
  // Each step holds the ticks since the start, whether this drawing shows him behind the ball, and
  // what the flag says afterwards. At tick 20 of the jump he is still drawn behind although the
  // flag has already become false: a switch made while drawing shows from the next drawing on.
  const std::vector<std::pair<bool, std::vector<std::tuple<int64_t, bool, bool>>>> sequences = {
    // The jump out: behind until 20 ticks have passed, then in front.
    {true, {{1, true, true}, {19, true, true}, {20, true, false}, {21, false, false}}},
    // Pushing in: in front until 28 ticks, then behind.
    {false, {{1, false, false}, {27, false, false}, {28, false, true}, {29, true, true}}},
  };
  for (const auto& [jumpOut, steps] : sequences)
  {
    SCOPED_TRACE(jumpOut ? "jump out" : "push and enter");
    bo.Reset();
    bo.m_Queue.SetHold(Action(B::Action_Walk), GetGameState().m_iGameClock, 1.0f, 0);
    const int64_t start = GetGameState().m_iGameClock;
    // PlayJumpOut() puts him behind the ball by itself. Pushing in uses the general PlayAction(),
    // which leaves him in front until the switch at 28 ticks.
    if (jumpOut)
    {
      bo.PlayJumpOut();
      EXPECT_TRUE(bo.m_bBehindBall);
    }
    else
    {
      bo.m_iState = B::State_Walk;
      int32_t length = 0;
      bo.PlayAction(length, Action(B::Action_PushAndEnter), 10, 10);
      EXPECT_FALSE(bo.m_bBehindBall);
    }
    for (const auto& [ticks, behind, after] : steps)
    {
      SCOPED_TRACE(ticks);
      GetGameState().m_iGameClock = start + ticks * kOne;
      // The ball alone and Bo alone at this time, neither moving him on.
      g_GameServices.m_bPaused = true;
      const bool wasBehind = bo.m_bBehindBall;
      // With this flag off the ball's drawing leaves Bo out, which gives the ball alone. It is
      // turned on again for the other two pictures.
      g_GameServices.m_bVideoAnimObject = false;
      const Pixels ball = Render([&] { m_pBall->Draw(m_Context); });
      g_GameServices.m_bVideoAnimObject = true;
      const Pixels hero = Render([&] { bo.DrawBody(m_Context); });
      // The two reference pictures must not have switched the flag, or the combined picture would
      // show the state of a later step.
      ASSERT_EQ(bo.m_bBehindBall, wasBehind);
      g_GameServices.m_bPaused = false;
      const Pixels both = Render([&] { m_pBall->Draw(m_Context); });
      // Counts the pixels where the ball alone is pure white and Bo alone leaves a mark. If the
      // combined picture is white at such a pixel the ball is on top, otherwise Bo is. The minimum
      // of 20 keeps the comparison from passing on an empty overlap.
      int overlap = 0, white = 0;
      for (size_t i = 0; i < both.size(); ++i)
      {
        if (ball[i] != kWhite || hero[i] == kBlack)
          continue;
        ++overlap;
        white += both[i] == kWhite;
      }
      ASSERT_GT(overlap, 20) << "Bo meets the ball";
      if (behind)
        EXPECT_EQ(white, overlap) << "the ball covers him";
      else
        EXPECT_EQ(white, 0) << "he covers the ball";
      EXPECT_EQ(bo.m_bBehindBall, after);
    }
  }
}

TEST_F(BoDrawTest, AnActionThatPlayedOutEndsWhenBoIsDrawn)
{
  using B = CKestrune_Bo;
  CKestrune_Bo& bo = Bo();
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    B::EAction m_eAction;
    const char* m_pHold; // after
  } const cases[] = {
    {"turn", B::State_Walk, B::Action_SwitchSide, "walk"},
    {"jump out", B::State_Walk, B::Action_JumpOut, "walk"},
    {"hop", B::State_Walk, B::Action_Hop, "walk"},
    {"horn while hanging", B::State_Hang, B::Action_BlowPartyHorn, "hang"},
    {"horn while flying", B::State_Hang, B::Action_BlowPartyHornFly, "hang"},
    {"horn while walking", B::State_Walk, B::Action_BlowPartyHornWalk, "walk"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    bo.Reset();
    bo.m_iState = c.m_iState;
    bo.m_Queue.SetHold(Action(B::Action_Walk), GetGameState().m_iGameClock, 1.0f, 0);
    int32_t length = 0;
    bo.PlayAction(length, Action(c.m_eAction), 10, 10);
    bo.m_bBehindBall = true;
    bo.m_bActionStarted = false;
    bo.m_iIdleTicks = 5;
    bo.m_iWalkPhase = 3 * kOne;
    // The hop and the horn blown while walking only drop the action. The others also bring him in
    // front of the ball, clear the idle count and restart the walk phase. The values set above,
    // true, 5 and 3 ticks, differ from the cleared ones, so both outcomes show.
    const bool resets = c.m_eAction != B::Action_Hop && c.m_eAction != B::Action_BlowPartyHornWalk;
    // One tick short of its end nothing changes.
    Advance(Ticks(c.m_eAction) - 1);
    Render([&] { bo.DrawBody(m_Context); });
    EXPECT_EQ(bo.m_iAction, Action(c.m_eAction));
    // The clock now stands exactly at the action's length, so the end belongs to this drawing and
    // not to one a tick later.
    Advance(1);
    Render([&] { bo.DrawBody(m_Context); });
    EXPECT_EQ(bo.m_iAction, -1);
    EXPECT_EQ(bo.m_bBehindBall, !resets);
    EXPECT_EQ(bo.m_iIdleTicks, resets ? 0 : 5);
    EXPECT_EQ(bo.m_iWalkPhase, resets ? 0 : 3 * kOne);
    EXPECT_STREQ(HoldName(), c.m_pHold);
    if (c.m_iState == B::State_Hang)
    {
      // The hold has to be the last entry of the queue; a played-out action after it would make
      // the list longer.
      EXPECT_EQ(bo.m_Queue.m_lEntries.size(), static_cast<size_t>(bo.m_Queue.m_iHold + 1)) << "no one-shot left";
    }
  }

  // While the game is paused nothing ends.
  bo.Reset();
  bo.m_iState = B::State_Walk;
  bo.m_Queue.SetHold(Action(B::Action_Walk), GetGameState().m_iGameClock, 1.0f, 0);
  int32_t length = 0;
  bo.PlayAction(length, Action(B::Action_SwitchSide), 10, 10);
  Advance(Ticks(B::Action_SwitchSide) + 5);
  g_GameServices.m_bPaused = true;
  Render([&] { bo.DrawBody(m_Context); });
  EXPECT_EQ(bo.m_iAction, Action(B::Action_SwitchSide));
  g_GameServices.m_bPaused = false;
}

TEST_F(BoDrawTest, HangingBoIsDrawnFromHisRagdollWhileHeHoldsTheHang)
{
  using B = CKestrune_Bo;
  constexpr Color32 kShell = 0xFF8A5A2Bu;
  CKestrune_Bo& bo = Bo();
  bo.m_iState = B::State_Hang;
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  bo.m_Ragdoll = bo.m_RagdollDesc.CreateRagdoll(m_Level.m_pWorld.get(), CVector2{40.0f, 90.0f}, false, params);
  // Body positions are in metres, at 100 pixels each. The root's place is kept now because the
  // bodies are moved below and the final comparison needs the first position.
  const CVector2 root = CVector2{bo.m_Ragdoll.m_lBodies.at(2)->GetPosition().x * 100.0f,
                                 bo.m_Ragdoll.m_lBodies.at(2)->GetPosition().y * 100.0f};
  bo.m_Queue.SetHold(Action(B::Action_Hang), GetGameState().m_iGameClock, 1.0f, 0);
  const Pixels hanging = Render([&] { bo.DrawBody(m_Context); });
  // 20 pixels on, the ragdoll's shell follows its bodies.
  for (b2Body* body : bo.m_Ragdoll.m_lBodies)
    body->SetTransform(body->GetPosition() + b2Vec2(0.2f, 0.0f), 0.0f);
  const Pixels moved = Render([&] { bo.DrawBody(m_Context); });
  // Counts the shell-coloured pixels of the first picture and those found again 20 pixels to the
  // right. The loop stops 20 columns early so that the shifted read stays in its row. Nine tenths
  // suffice, since pixels at the edges may differ.
  int shell = 0, shellMoved = 0;
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x + 20 < kWidth; ++x)
    {
      shell += Near(At(hanging, x, y), kShell, 2);
      shellMoved += Near(At(hanging, x, y), kShell, 2) && Near(At(moved, x + 20, y), kShell, 2);
    }
  }
  EXPECT_GT(shell, 100);
  EXPECT_GT(shellMoved, shell * 9 / 10);

  // Another hold: the posed animation at the root body, which does not follow
  // the other bodies.
  bo.m_Queue.SetHold(Action(B::Action_Idle), GetGameState().m_iGameClock, 1.0f, 0);
  // Undoes the shift, which puts the root body back at the saved place. Body 0 is then thrown to
  // pixel (170, 20); if the posed drawing depended on it, the picture would change.
  for (b2Body* body : bo.m_Ragdoll.m_lBodies)
    body->SetTransform(body->GetPosition() - b2Vec2(0.2f, 0.0f), 0.0f);
  bo.m_Ragdoll.m_lBodies.at(0)->SetTransform(b2Vec2(1.7f, 0.2f), 0.0f);
  const Pixels posed = Render([&] { bo.DrawBody(m_Context); });
  // Builds the picture to compare with: 10 idle ticks keep the "idle" animation, and the held pose
  // places him at the saved root position. The two pictures must match in every pixel.
  bo.m_iState = B::State_Walk;
  bo.m_iIdleTicks = 10;
  bo.m_iPoseMode = B::Pose_Held;
  bo.m_PosePosition = root;
  const Pixels standing = Render([&] { bo.DrawBody(m_Context); });
  EXPECT_EQ(posed, standing) << "drawn as he stands, at the root body";
  bo.m_Ragdoll = CRagdoll();
}

TEST_F(BoDrawTest, TheEditorMarksWhereBoIsDrawn)
{
  using B = CKestrune_Bo;
  constexpr Color32 kYellow = 0xFFFFFF00u;
  CKestrune_Bo& bo = Bo();
  // Bo's own picture is switched off, so yellow at his anchor can only be the mark.
  g_GameServices.m_bVideoAnimObject = false;
  struct
  {
    bool m_bEditor;
    uint32_t m_uMask;
    int32_t m_iState;
    CVector2 m_At;
  } const cases[] = {
    {true, 0x10000u, B::State_Inside, kBallAt},
    {true, 0x10000u, B::State_Walk, {136.0f, 88.0f}},
    {true, 0, B::State_Walk, {136.0f, 88.0f}},
    {false, 0x10000u, B::State_Walk, {136.0f, 88.0f}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iState);
    bo.m_iState = c.m_iState;
    g_GameServices.m_bEditorEnabled = c.m_bEditor;
    m_Context.m_uCategoryMask = kObjectCategory_Characters | c.m_uMask;
    const Pixels pixels = Render([&] { m_pBall->Draw(m_Context); });
    const bool marked = c.m_bEditor && c.m_uMask;
    // The mark needs both the editor and the category bit 0x10000. Inside the ball it lies at the
    // white centre, so it must be drawn over the ball. The next check, 8 pixels to the right,
    // keeps it small.
    EXPECT_EQ(At(pixels, static_cast<int>(c.m_At.x), static_cast<int>(c.m_At.y)) == kYellow, marked);
    EXPECT_EQ(At(pixels, static_cast<int>(c.m_At.x) + 8, static_cast<int>(c.m_At.y)) == kYellow, false);
  }
  g_GameServices.m_bEditorEnabled = false;
  g_GameServices.m_bVideoAnimObject = true;
}

TEST_F(BoDrawTest, TheRopeIsDrawnAlongItsPiecesWhileBoHangs)
{
  using B = CKestrune_Bo;
  constexpr Color32 kRope = 0xFFB08850u;
  CKestrune_Bo& bo = Bo();
  // Six points make five pieces that run straight down, slanted and level, so a rope drawn at a
  // wrong angle misses the samples.
  const CVector2 points[6] = {{40, 20}, {40, 50}, {60, 80}, {90, 90}, {120, 90}, {140, 110}};
  b2World* world = m_Level.m_pWorld.get();
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  b2Body* bodies[6];
  for (int i = 0; i < 6; ++i)
    bodies[i] = CreateCircleBody(world, points[i], 3.0f, params);
  for (int i = 0; i < 5; ++i)
  {
    // Anchors each joint at the centres of its two bodies, so the ends of a piece are neighbouring
    // points of the list. The hero gets plain pointers to joints that the world owns.
    b2DistanceJointDef def;
    def.Initialize(bodies[i], bodies[i + 1], bodies[i]->GetPosition(), bodies[i + 1]->GetPosition());
    bo.m_apRopeLinks[i] = world->CreateJoint(&def);
  }
  // The links stay set for all three states. Walking comes last and must leave the picture black,
  // so it is the state that decides, not the presence of the joints.
  for (int32_t state : {B::State_Hang, B::State_GrabHang, B::State_Walk})
  {
    SCOPED_TRACE(state);
    bo.m_iState = state;
    const Pixels pixels = Render([&] { bo.Draw(m_Context, *m_pBall); });
    const bool drawn = state != B::State_Walk;
    for (int i = 0; i < 5; ++i)
    {
      const CVector2 a = points[i], b = points[i + 1];
      const float length = std::hypot(b.x - a.x, b.y - a.y);
      const CVector2 along{(b.x - a.x) / length, (b.y - a.y) / length};
      // The samples keep away from the ends of a piece, where the next one meets it at an angle.
      // The side sample is 6 pixels along the normal (-y, x), well outside the rope's half width
      // of 2.
      for (float t : {0.3f, 0.5f, 0.7f})
      {
        const float x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        const uint32_t on = At(pixels, static_cast<int>(x), static_cast<int>(y));
        if (drawn)
          EXPECT_TRUE(Near(on, kRope, 12)) << i << " " << t << " " << std::hex << on;
        else
          EXPECT_EQ(on, kBlack);
        // 6 pixels to the side of a rope 4 wide.
        const uint32_t off = At(pixels, static_cast<int>(x - along.y * 6.0f), static_cast<int>(y + along.x * 6.0f));
        EXPECT_EQ(off, kBlack) << i << " " << t;
      }
    }
    EXPECT_EQ(At(pixels, 150, 120), kBlack) << "nothing past the last piece";
  }
  // The joints go with the level's world, so the shared hero must let go of them here.
  for (b2Joint*& link : bo.m_apRopeLinks)
    link = nullptr;
}

TEST_F(BoDrawTest, TheExtraAnimationShowsTheSlugVacuumOrTheGrabShootAndPlaysOut)
{
  using B = CKestrune_Bo;
  CKestrune_Bo& bo = Bo();
  auto slug = std::make_shared<CObject_Critter_Slug>();
  CObject_Special_GrabPoint grab;
  grab.m_iKind = 63;
  grab.m_iX = 40;
  grab.m_iY = 80;
  auto lit = [](const Pixels& pixels) {
    int count = 0;
    for (uint32_t pixel : pixels)
      count += pixel != kBlack;
    return count;
  };
  struct
  {
    const char* m_pWhat;
    // States 3 and 5 count as being pulled and choose the vacuum animation; 6 does not. A grab
    // point as the ball's holder wins over a slug pulled at the same time.
    int32_t m_iSlugState; // -1 no slug
    CVector2 m_Slug;
    bool m_bGrab;
    int32_t m_iState;
    std::shared_ptr<CAnimObject2DRef> B::*m_pAnim; // null: none chosen
    // Measured clockwise from straight up, with y growing downward: a slug above gives 0, one to
    // the right pi/2, and the grab point at (40, 80), level with the ball on its left, 3 pi/2.
    float m_fAngle;
  } const cases[] = {
    {"slug pulled in above", 3, {96, 20}, false, B::State_Inside, &B::m_spSlugVacAnim, 0.0f},
    {"slug pulled hard right", 5, {150, 80}, false, B::State_Hang, &B::m_spSlugVacAnim, kPi * 0.5f},
    {"slug on the ball", 6, {96, 20}, false, B::State_Inside, nullptr, 0.0f},
    {"grab point left", -1, {}, true, B::State_Hang, &B::m_spGrabShootAnim, kPi * 1.5f},
    {"grab point over a slug", 3, {96, 20}, true, B::State_GrabHang, &B::m_spGrabShootAnim, kPi * 1.5f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    bo.Reset();
    bo.m_spExtraAnim.reset();
    // No row expects -1, so a correct angle afterwards must have been written by this drawing.
    bo.m_fExtraAnimAngle = -1.0f;
    bo.m_iState = c.m_iState;
    GetSlugSlots()[1].m_spSlug = c.m_iSlugState >= 0 ? slug : nullptr;
    slug->m_iState = c.m_iSlugState;
    slug->m_iX = static_cast<int32_t>(c.m_Slug.x);
    slug->m_iY = static_cast<int32_t>(c.m_Slug.y);
    m_pBall->m_pHolder = c.m_bGrab ? &grab : nullptr;
    bo.m_iExtraAnimStart = GetGameState().m_iTickCounter - 3;
    const Pixels pixels = Render([&] { bo.Draw(m_Context, *m_pBall); });
    if (!c.m_pAnim)
    {
      EXPECT_EQ(bo.m_spExtraAnim, nullptr);
      EXPECT_EQ(lit(pixels), 0);
      continue;
    }
    EXPECT_EQ(bo.m_spExtraAnim, bo.*c.m_pAnim);
    EXPECT_NEAR(bo.m_fExtraAnimAngle, c.m_fAngle, 1e-4f);
    EXPECT_GT(lit(pixels), 50);
    EXPECT_EQ(bo.m_iExtraAnimStart, GetGameState().m_iTickCounter - 3) << "it goes on while chosen";
  }

  // Neither any more: the once-action plays to its last frame, then the
  // extra animation ends.
  for (auto anim : {&B::m_spSlugVacAnim, &B::m_spGrabShootAnim})
  {
    GetSlugSlots()[1].m_spSlug = nullptr;
    m_pBall->m_pHolder = nullptr;
    bo.m_spExtraAnim = bo.*anim;
    bo.m_fExtraAnimAngle = 1.0f;
    // The index of the action that plays once when nothing is chosen any more: 3 in the vacuum
    // animation, 1 in the grab shoot.
    const int32_t once = anim == &B::m_spSlugVacAnim ? 3 : 1;
    const int32_t length = AnimActionTicks(*bo.m_spExtraAnim, once);
    ASSERT_GT(length, 2);
    // Places the animation on its last tick. For a length of 10 the start lies 9 ticks back and is
    // left alone. One tick later the last frame is shown again and the start becomes 0, and the
    // drawing after that adds nothing.
    const int32_t start = GetGameState().m_iTickCounter - (length - 1);
    bo.m_iExtraAnimStart = start;
    EXPECT_GT(lit(Render([&] { bo.Draw(m_Context, *m_pBall); })), 50);
    EXPECT_EQ(bo.m_iExtraAnimStart, start);
    ++GetGameState().m_iTickCounter;
    EXPECT_GT(lit(Render([&] { bo.Draw(m_Context, *m_pBall); })), 50) << "its last frame once more";
    EXPECT_EQ(bo.m_iExtraAnimStart, 0);
    EXPECT_EQ(lit(Render([&] { bo.Draw(m_Context, *m_pBall); })), 0);
  }
}

TEST_F(BoDrawTest, TheVacuumStreamIsTheSameForTheSameEmitterAndFliesTowardTheSlug)
{
  using B = CKestrune_Bo;
  CKestrune_Bo& bo = Bo();
  CImageD3D impact;
  {
    RenderLock lock;
    impact.Create(32, 32, ImageFormat_BGRA, ImageFlag_KeepPixels);
    for (int i = 0; i < 32 * 32; ++i)
      memcpy(impact.m_Pixels.Data() + i * 4, &kWhite, 4);
    impact.Upload();
  }
  // Points at the local image without owning it. The pointer is reset at the end of the test,
  // before the image goes out of scope, or the shared hero would be left with a dangling one.
  bo.m_spImpactImage = std::shared_ptr<CImageD3D>(std::shared_ptr<CImageD3D>(), &impact);
  // Only the stream: no vacuum animation to draw over it.
  bo.m_spSlugVacAnim.reset();
  bo.m_iState = B::State_Inside;
  auto slug = std::make_shared<CObject_Critter_Slug>();
  GetSlugSlots()[0].m_spSlug = slug;
  CGameState& game = GetGameState();
  // Sets the seed, the carried fraction, the slug and the start tick anew for each picture,
  // because drawing the stream changes the seed and the fraction. Without this, two calls with the
  // same arguments could not be expected to match.
  auto draw = [&](uint32_t seed, int32_t slugState, const CVector2& at) {
    game.m_fVacuumFraction = 0.0f;
    game.m_uVacuumSeed = seed;
    slug->m_iState = slugState;
    slug->m_iX = static_cast<int32_t>(at.x);
    slug->m_iY = static_cast<int32_t>(at.y);
    bo.m_iExtraAnimStart = GetGameState().m_iTickCounter - 1;
    return Render([&] { bo.Draw(m_Context, *m_pBall); });
  };
  // The light the stream adds, summed over the picture.
  auto brightness = [](const Pixels& pixels) {
    // Sums one colour channel only, which is enough to compare pictures made from the same white
    // image.
    int64_t sum = 0;
    for (uint32_t pixel : pixels)
      sum += pixel & 0xFF;
    return sum;
  };

  const CVector2 above{96.0f, 10.0f};
  const Pixels first = draw(12345, 5, above);
  EXPECT_NEAR(game.m_fVacuumFraction, 1.0f / 3.0f, 1e-4f) << "3 1/3 particles a tick, 3 taken";
  // Six steps for three particles, so each particle takes two random numbers. Drawing one more or
  // less would shift the whole stream that follows.
  EXPECT_EQ(game.m_uVacuumSeed, MinStd(12345, 6));
  EXPECT_EQ(draw(12345, 5, above), first) << "the same emitter, the same stream";
  EXPECT_NE(draw(777, 5, above), first);
  const Pixels weak = draw(12345, 3, above);
  EXPECT_LT(brightness(weak), brightness(first)) << "a slug pulled hard makes the stream brighter";
  EXPECT_GT(brightness(weak), 0);

  // The particles leave 40 pixels out toward the slug and fly on toward it
  // at most 70 pixels, spread across by at most 20, each 32 pixels wide.
  struct
  {
    CVector2 m_Slug;
    CVector2 m_Toward;
  } const places[] = {{above, {0.0f, -1.0f}}, {{180.0f, 80.0f}, {1.0f, 0.0f}}, {{10.0f, 80.0f}, {-1.0f, 0.0f}}};
  for (const auto& p : places)
  {
    SCOPED_TRACE(p.m_Toward.x);
    const Pixels pixels = draw(12345, 5, p.m_Slug);
    int lit = 0, astray = 0;
    for (int y = 0; y < kHeight; ++y)
    {
      for (int x = 0; x < kWidth; ++x)
      {
        if (At(pixels, x, y) == kBlack)
          continue;
        ++lit;
        // Measures from the pixel's centre to the ball's centre, then splits the distance into a
        // part toward the slug and a part across. For a slug on the right, these are dx and the
        // absolute dy.
        const float dx = x + 0.5f - kBallAt.x, dy = y + 0.5f - kBallAt.y;
        const float along = dx * p.m_Toward.x + dy * p.m_Toward.y;
        const float across = std::fabs(-dx * p.m_Toward.y + dy * p.m_Toward.x);
        // A particle reaches 16 pixels from its centre, and one more is allowed for rounding. Lit
        // pixels must thus lie 23 to 127 pixels out and at most 37 to the side.
        astray += along < 40.0f - 17.0f || along > 110.0f + 17.0f || across > 20.0f + 17.0f;
      }
    }
    // Without enough lit pixels the check for stray ones would pass on an empty picture.
    EXPECT_GT(lit, 200);
    EXPECT_EQ(astray, 0);
  }

  // No slug pulled: no stream.
  EXPECT_EQ(brightness(draw(12345, 6, above)), 0);
  bo.m_spImpactImage.reset();
}
} // namespace
