/*
 * Evaluates small hand-built animations and compares the resulting poses with numbers worked out
 * by hand. A test fills the object in CAnimFixture, adds actions and runs EvaluateAction into the
 * fixture's one pose; some then let BlendAction, ComputeBoneMatrices or TransformBone work on that
 * same pose. The order matters, because a later step reads what the earlier one left there:
 * matrices come from evaluated states, and a blend mixes into the pose already present. Times are
 * ticks, with two units of kAnimTickOne to a frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"

namespace
{
constexpr float kPi = 3.14159265f;

int64_t Ticks(double ticks)
{
  return static_cast<int64_t>(ticks * static_cast<double>(kAnimTickOne));
}
// A frame lasts two units, so frame 1.25 becomes Ticks(2.5), the same time that the wrapping test
// reads back as 1.25.
int64_t FrameTime(double frame)
{
  return Ticks(frame * 2.0);
}

// Parent and rest state are set, the other fields keep their defaults. The closing 0 of m_Rest is
// the lock.
CAnimBone Bone(int parent, float x, float y, float angle = 0.0f, float scale = 1.0f)
{
  CAnimBone bone;
  bone.m_iParent = parent;
  bone.m_Rest = {x, y, angle, scale, 0};
  return bone;
}

// One object: each test fills what it needs. Poses are large, so they live
// on the heap here.
struct CAnimFixture
{
  CAnimObject2D m_Object;
  std::unique_ptr<CAnimPose> m_spPose = std::make_unique<CAnimPose>();

  // Fill the returned action before adding another: growing the list can move its elements and
  // leave earlier references dangling.
  CAnimAction& AddAction(int32_t length)
  {
    m_Object.m_lActions.emplace_back();
    m_Object.m_lActions.back().m_iLength = length;
    return m_Object.m_lActions.back();
  }
  // Returns bone 0 by reference into the shared pose, so the next call overwrites what an earlier
  // result shows.
  const CAnimBoneState& Evaluate(int32_t frame, float fraction = 0.0f, bool loop = false, int action = 0)
  {
    m_Object.EvaluateAction(action, loop, FrameTime(frame + fraction), *m_spPose);
    return m_spPose->m_aBoneStates[0];
  }
};
} // namespace

TEST(AnimEvaluateTest, TimeWrapsIntoTheActionLength)
{
  // Layer scale keys 0 at frame 0 and 40 at frame 40: the scale reads the frame.
  struct
  {
    int32_t m_iLength;
    int64_t m_iTime;
    float m_fFrame;
  } const cases[] = {
      {40, Ticks(-2), 39.0f},       {40, Ticks(-1), 39.5f},  {40, Ticks(-3), 38.5f},
      {40, Ticks(81), 0.5f},        {40, Ticks(2.5), 1.25f}, {40, -1, 0.0f}, // halving rounds toward zero
      {0, Ticks(200), 40.0f},       {0, Ticks(20), 10.0f},   {40, Ticks(80), 0.0f},
  };
  // 81 units are frame 40.5, which wraps at length 40 to 0.5; -3 units are frame -1.5 and wrap to
  // 38.5. 80 units land on the end and read 0, not 40. With length 0 nothing wraps: 200 units mean
  // frame 100, where the last key's 40 holds.
  for (const auto& c : cases)
  {
    CAnimFixture f;
    f.m_Object.m_lLayers.emplace_back();
    CAnimAction& action = f.AddAction(c.m_iLength);
    action.m_lLayerScale = {{{0, 0.0f, 0.0f}, {40, 40.0f, 0.0f}}};
    f.m_Object.EvaluateAction(0, false, c.m_iTime, *f.m_spPose);
    EXPECT_FLOAT_EQ(f.m_spPose->m_aLayerStates[0].m_fScaleX, c.m_fFrame) << "length " << c.m_iLength << " time " << c.m_iTime;
  }
}

TEST(AnimEvaluateTest, StepChannelsAndTheFrameZeroRule)
{
  CAnimFixture f;
  f.m_Object.m_lBones.push_back(Bone(-1, 0, 0));
  f.m_Object.m_lLayers.resize(2);
  CAnimAction& action = f.AddAction(0);
  // Layer 1 has an empty list: its default stays on every frame.
  action.m_lLayerVisible = {{{5, 0, {}}}, {}};
  action.m_lBoneLock = {{{0, 1, {}}}};
  // Samples lie half a frame past each whole frame. A step key counts only once the whole frame
  // number exceeds its own, so the key on 5 hides the layer from frame 6. Frame 0 is special for
  // visibility: it takes the key's 0 although that key lies on 5.
  const uint8_t visible[] = {0, 1, 1, 1, 1, 1, 0, 0};
  // The lock has no exception at frame 0: its key there first counts on frame 1, and until then
  // the rest lock 0 stands.
  const uint8_t lock[] = {0, 1, 1, 1, 1, 1, 1, 1};
  for (int frame = 0; frame < 8; ++frame)
  {
    const CAnimBoneState& bone = f.Evaluate(frame, 0.5f);
    EXPECT_EQ(f.m_spPose->m_aLayerStates[0].m_uVisible, visible[frame]) << "frame " << frame;
    EXPECT_EQ(f.m_spPose->m_aLayerStates[1].m_uVisible, 1) << "frame " << frame;
    EXPECT_EQ(bone.m_uLock, lock[frame]) << "frame " << frame;
  }
}

TEST(AnimEvaluateTest, LinearChannels)
{
  CAnimFixture f;
  f.m_Object.m_lBones.push_back(Bone(-1, 0, 0));
  CAnimAction& action = f.AddAction(0);
  // The span before the first key starts from the rest scale 1, so frame 2 is half way to the key
  // on 4 and gives 1.5. Frame 6.5 is 2.5 of 4 frames along the next span: 2 + 0.625 * 2 = 3.25.
  // Past the last key its value holds.
  action.m_lBoneScale = {{{4, 2.0f}, {8, 4.0f}}};
  struct
  {
    int32_t m_iFrame;
    float m_fFraction;
    float m_fScale;
  } const cases[] = {
      {2, 0.0f, 1.5f}, {2, 0.75f, 1.5f}, // before the first key the fraction does not count
      {0, 0.0f, 1.0f}, {4, 0.0f, 2.0f}, {6, 0.5f, 3.25f}, {8, 0.0f, 4.0f}, {100, 0.5f, 4.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(f.Evaluate(c.m_iFrame, c.m_fFraction).m_fScale, c.m_fScale) << "frame " << c.m_iFrame << " + " << c.m_fFraction;
}

TEST(AnimEvaluateTest, SmoothChannelsFollowTheirNeighbours)
{
  CAnimFixture f;
  f.m_Object.m_lBones.push_back(Bone(-1, 0, 0));
  CAnimAction& action = f.AddAction(0);
  // At frame 5 an ease with flat ends would give (5, 0), half way from rest to the first key. The
  // key on 20 bends the curve and takes 0.46875 from both. At frame 15 x runs from 10 to 10 and
  // still bulges to 10.46875, because the key on 30 lies at 0.
  action.m_lBonePosition = {{{10, 10.0f, 0.0f}, {20, 10.0f, 10.0f}, {30, 0.0f, 10.0f}}};
  action.m_lBoneAngle = {{{0, 0.0f}, {10, 1.0f}, {20, 3.0f}}};
  struct
  {
    int32_t m_iFrame;
    bool m_bLoop;
    float m_fX, m_fY, m_fAngle;
  } const cases[] = {
      // From the rest position to the first key; the loop leans on the key before the last.
      {5, false, 4.53125f, -0.46875f, 0.3125f},
      {5, true, 4.53125f, -0.8570752f, 0.3125f},
      // The last span has no next key without the loop.
      {25, false, 4.53125f, 10.46875f, 3.0f},
      {15, false, 10.46875f, 4.53125f, 2.375f},
      {30, false, 0.0f, 10.0f, 3.0f},
  };
  for (const auto& c : cases)
  {
    const CAnimBoneState& bone = f.Evaluate(c.m_iFrame, 0.0f, c.m_bLoop);
    EXPECT_NEAR(bone.m_fX, c.m_fX, 1e-5f) << "frame " << c.m_iFrame << " loop " << c.m_bLoop;
    EXPECT_NEAR(bone.m_fY, c.m_fY, 1e-5f) << "frame " << c.m_iFrame << " loop " << c.m_bLoop;
    EXPECT_NEAR(bone.m_fAngle, c.m_fAngle, 1e-5f) << "frame " << c.m_iFrame << " loop " << c.m_bLoop;
  }
  // Two keys alone ease in and out: a quarter of the way is 0.15625, not 0.25.
  action.m_lBoneAngle = {{{0, 0.0f}, {4, 1.0f}}};
  // With no neighbours both ends are flat: 3t^2 - 2t^3 at t = 0.25 is 0.1875 - 0.03125.
  EXPECT_FLOAT_EQ(f.Evaluate(1).m_fAngle, 0.15625f);
}

TEST(AnimEvaluateTest, EqualKeysHoldAndOffsetsAlwaysApply)
{
  CAnimFixture f;
  f.m_Object.m_lBones.push_back(Bone(-1, 3.0f, 4.0f));
  f.m_Object.m_lBones.push_back(Bone(-1, 3.0f, 4.0f));
  f.m_Object.m_lBones[0].m_Offset = {100.0f, 200.0f};
  f.m_Object.m_lBones[1].m_Offset = {1.0f, 2.0f};
  CAnimAction& action = f.AddAction(0);
  // The third key differs and would bend the span between the two equal ones if that span were
  // interpolated. Bone 1 has an empty list and stays at rest.
  action.m_lBonePosition = {{{0, 0.1f, 0.7f}, {10, 0.1f, 0.7f}, {20, 9.0f, 9.0f}}, {}};
  const CAnimBoneState& bone = f.Evaluate(5, 0.3f, true);
  // Compared exactly, since an equal pair must pass its value on without rounding. The offset is
  // added afterwards, also for the unkeyed bone 1: 3 + 1 = 4 and 4 + 2 = 6.
  EXPECT_EQ(bone.m_fX, 0.1f + 100.0f);
  EXPECT_EQ(bone.m_fY, 0.7f + 200.0f);
  EXPECT_FLOAT_EQ(f.m_spPose->m_aBoneStates[1].m_fX, 4.0f);
  EXPECT_FLOAT_EQ(f.m_spPose->m_aBoneStates[1].m_fY, 6.0f);
}

TEST(AnimEvaluateTest, BlendTakesTheShortWayRound)
{
  CAnimFixture f;
  f.m_Object.m_lBones.push_back(Bone(-1, 0, 0));
  CAnimAction& from = f.AddAction(0);
  from.m_lBoneAngle = {{{0, 0.1f}}};
  CAnimAction& to = f.AddAction(0);
  to.m_lBoneAngle = {{{0, 6.2f}}};
  f.m_Object.EvaluateAction(0, false, 0, *f.m_spPose);
  // From 0.1 to 6.2 the direct way is 6.1, the short one 6.1 - 2pi = -0.1832. Half of that leaves
  // 0.0084.
  f.m_Object.BlendAction(1, false, 0, *f.m_spPose, 0.5f);
  EXPECT_NEAR(f.m_spPose->m_aBoneStates[0].m_fAngle, 0.0084f, 1e-4f);
  // Angles a turn apart blend as the same angle.
  f.m_Object.m_lActions[1].m_lBoneAngle = {{{0, 0.1f + 2.0f * kPi}}};
  // The blend above changed the pose in place, so action 0 has to be evaluated anew.
  f.m_Object.EvaluateAction(0, false, 0, *f.m_spPose);
  f.m_Object.BlendAction(1, false, 0, *f.m_spPose, 0.5f);
  EXPECT_NEAR(f.m_spPose->m_aBoneStates[0].m_fAngle, 0.1f, 1e-5f);
}

TEST(AnimEvaluateTest, BlendFollowsTheVisibilityOfTheBonesLayer)
{
  struct
  {
    uint8_t m_uOldVisible, m_uNewVisible;
    float m_fX, m_fScale;
    uint8_t m_uVisible, m_uLock;
  } const cases[] = {
      {1, 1, 2.5f, 1.5f, 1, 1}, // both shown: blended, lock from the new action
      {0, 1, 10.0f, 3.0f, 1, 1}, // was hidden: the new state whole
      {1, 0, 0.0f, 1.0f, 1, 0}, // hides in the new action: the old state stays
      {0, 0, 10.0f, 3.0f, 0, 1},
  };
  // With both shown, weight 0.25 gives x = 0.25 * 10 = 2.5 and scale 1 + 0.25 * 2 = 1.5. The
  // weight plays no part in the other rows: the old state stays whole if only the old layer was
  // shown, otherwise the new one replaces it whole.
  for (const auto& c : cases)
  {
    CAnimFixture f;
    f.m_Object.m_lBones.push_back(Bone(-1, 0, 0));
    CAnimLayer layer;
    layer.m_iParentBone = 0;
    f.m_Object.m_lLayers.push_back(std::move(layer));
    CAnimAction& from = f.AddAction(0);
    from.m_lBonePosition = {{{0, 0.0f, 0.0f}}};
    from.m_lLayerVisible = {{{0, c.m_uOldVisible, {}}}};
    CAnimAction& to = f.AddAction(0);
    to.m_lBonePosition = {{{0, 10.0f, 0.0f}}};
    // Keyed on -1 because a lock key counts only after its own frame; a key on 0 would not yet act
    // at time 0.
    to.m_lBoneLock = {{{-1, 1, {}}}};
    to.m_lLayerScale = {{{0, 3.0f, 3.0f}}};
    to.m_lLayerVisible = {{{0, c.m_uNewVisible, {}}}};
    f.m_Object.EvaluateAction(0, false, 0, *f.m_spPose);
    f.m_Object.BlendAction(1, false, 0, *f.m_spPose, 0.25f);
    const CAnimBoneState& bone = f.m_spPose->m_aBoneStates[0];
    const CAnimLayerState& state = f.m_spPose->m_aLayerStates[0];
    std::string row = "old " + std::to_string(c.m_uOldVisible) + " new " + std::to_string(c.m_uNewVisible);
    EXPECT_FLOAT_EQ(bone.m_fX, c.m_fX) << row;
    EXPECT_EQ(bone.m_uLock, c.m_uLock) << row;
    EXPECT_FLOAT_EQ(state.m_fScaleX, c.m_fScale) << row;
    EXPECT_EQ(state.m_uVisible, c.m_uVisible) << row;
  }
}

TEST(AnimEvaluateTest, BoneWorldChainsParentsAndScalesAlongTheBone)
{
  CAnimFixture f;
  f.m_Object.m_lBones.push_back(Bone(-1, 10.0f, 20.0f, kPi / 2.0f, 2.0f));
  f.m_Object.m_lBones.push_back(Bone(0, 0.0f, -5.0f));
  f.AddAction(0);
  float x = 0, y = 0, angle = 0;
  // The parent's scale doubles the child's (0, -5) to (0, -10), its quarter turn makes that (10,
  // 0), and its position moves it to (20, 20). The factor 3 passed in then applies to the
  // position, not to the angle.
  ASSERT_TRUE(f.m_Object.GetBoneTransformAt(1, 0, false, 0, 3.0f, x, y, angle));
  EXPECT_NEAR(x, 60.0f, 1e-4f);
  EXPECT_NEAR(y, 60.0f, 1e-4f);
  EXPECT_NEAR(angle, kPi / 2.0f, 1e-5f);

  // The same matrices as a full evaluation.
  f.Evaluate(0);
  f.m_Object.ComputeBoneMatrices(*f.m_spPose);
  // Row 2 of a matrix holds the translation, here without the factor 3.
  EXPECT_NEAR(f.m_spPose->m_aBoneMatrices[1].m_af[2][0], 20.0f, 1e-4f);
  EXPECT_NEAR(f.m_spPose->m_aBoneMatrices[1].m_af[2][1], 20.0f, 1e-4f);

  // Not a real action or bone: outputs untouched.
  x = y = angle = -7.0f;
  for (int action : {-1, 1})
    EXPECT_FALSE(f.m_Object.GetBoneTransformAt(1, action, false, 0, 1.0f, x, y, angle));
  for (int bone : {-1, 2})
    EXPECT_FALSE(f.m_Object.GetBoneTransformAt(bone, 0, false, 0, 1.0f, x, y, angle));
  EXPECT_EQ(x, -7.0f);
  EXPECT_EQ(angle, -7.0f);
}

TEST(AnimEvaluateTest, ParentLoopsInBadDataEnd)
{
  CAnimFixture f;
  // Bones 0 and 1 name each other as parent, so a walk up the chain meets no root. Bone 2 names a
  // parent that does not exist and is placed like a root, at its own x of 1. Reaching the last
  // check shows that the calls end.
  f.m_Object.m_lBones.push_back(Bone(1, 1.0f, 0.0f));
  f.m_Object.m_lBones.push_back(Bone(0, 1.0f, 0.0f));
  f.m_Object.m_lBones.push_back(Bone(99, 1.0f, 0.0f));
  f.AddAction(0);
  f.Evaluate(0);
  f.m_Object.ComputeBoneMatrices(*f.m_spPose);
  f.m_Object.TransformBone(*f.m_spPose, 0, CMatrix3::Identity());
  EXPECT_FLOAT_EQ(f.m_spPose->m_aBoneMatrices[2].m_af[2][0], 1.0f);
}

TEST(AnimEvaluateTest, TransformBoneMovesItsSubtreeOnce)
{
  CAnimFixture f;
  // 0 <- 1 <- 2, and 3 <- 4 beside them.
  const int parents[] = {-1, 0, 1, -1, 3};
  for (int parent : parents)
    f.m_Object.m_lBones.push_back(Bone(parent, 1.0f, 2.0f));
  f.AddAction(0);
  struct
  {
    int m_iBone;
    bool m_abMoved[5];
  } const cases[] = {
      {0, {true, true, true, false, false}},
      {1, {false, true, true, false, false}},
      {4, {false, false, false, false, true}},
  };
  CMatrix3 move = CMatrix3::Identity();
  move.m_af[2][0] = 5.0f;
  for (const auto& c : cases)
  {
    // TransformBone changes the matrices in place, so each case needs fresh ones or the moves
    // would add up.
    f.Evaluate(0);
    f.m_Object.ComputeBoneMatrices(*f.m_spPose);
    // Kept for comparison: a bone moved both by itself and through its parent would show 10
    // instead of 5.
    CAnimPose before = *f.m_spPose;
    f.m_Object.TransformBone(*f.m_spPose, c.m_iBone, move);
    for (int b = 0; b < 5; ++b)
    {
      float expected = before.m_aBoneMatrices[b].m_af[2][0] + (c.m_abMoved[b] ? 5.0f : 0.0f);
      EXPECT_FLOAT_EQ(f.m_spPose->m_aBoneMatrices[b].m_af[2][0], expected) << "bone " << c.m_iBone << " moves " << b;
    }
  }
}

TEST(AnimEvaluateTest, BindPoseInvertsTheRestWorldWithoutOffsets)
{
  CAnimFixture f;
  f.m_Object.m_lBones.push_back(Bone(-1, 10.0f, 0.0f, 0.5f, 2.0f));
  f.m_Object.m_lBones.push_back(Bone(0, 0.0f, -8.0f, -0.25f));
  f.m_Object.m_lBones[0].m_Offset = {5.0f, 0.0f};
  f.m_Object.ComputeBindPose();
  for (int b = 0; b < 2; ++b)
  {
    // Raw rest states go in without m_Offset, so the product is the identity only if
    // ComputeBindPose left out the root's offset of 5 as well.
    f.m_spPose->m_aBoneStates[b] = f.m_Object.m_lBones[static_cast<size_t>(b)].m_Rest;
  }
  for (int b = 0; b < 2; ++b)
  {
    CMatrix3 product = Matrix3Multiply(f.m_Object.m_lBones[static_cast<size_t>(b)].m_InverseRest,
                                       f.m_Object.ComputeBoneWorld(f.m_spPose->m_aBoneStates, b));
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        EXPECT_NEAR(product.m_af[row][column], row == column ? 1.0f : 0.0f, 1e-5f) << "bone " << b;
  }
}
