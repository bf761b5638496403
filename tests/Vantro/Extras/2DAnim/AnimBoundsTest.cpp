/*
 * Checks the boxes computed around a 2D animated object: at rest, in one frame of an action, and
 * over a whole action. Small objects are built by hand so that each expected edge follows from a
 * layer's size, its placement and its bone's offset. The bind pose is computed before the rest
 * bounds wherever a layer depends on a bone.
 */
#include <gtest/gtest.h>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"

namespace
{
constexpr float kPi = 3.14159265f;

CAnimLayer Layer(float width, float height, CPosAngle rest, int32_t parent = kAnimNoBone, uint8_t visible = 1)
{
  CAnimLayer layer;
  layer.m_fWidth = width;
  layer.m_fHeight = height;
  layer.m_Rest = rest;
  layer.m_iParentBone = parent;
  layer.m_uVisible = visible;
  return layer;
}

void ExpectBounds(const CAnimBounds& bounds, float minX, float minY, float maxX, float maxY, const char* what)
{
  // The tolerance absorbs float rounding, such as that of a quarter turn made from the rounded
  // kPi.
  EXPECT_NEAR(bounds.m_fMinX, minX, 1e-4f) << what;
  EXPECT_NEAR(bounds.m_fMinY, minY, 1e-4f) << what;
  EXPECT_NEAR(bounds.m_fMaxX, maxX, 1e-4f) << what;
  EXPECT_NEAR(bounds.m_fMaxY, maxY, 1e-4f) << what;
}

// A bone at the origin with a 10 x 20 layer on it; an action of length 20
// that moves the bone to (100, 0) on frame 10 and to (1000, 0) on frame 30,
// past its end.
CAnimObject2D MakeMovingObject(int32_t layerParent)
{
  CAnimObject2D object;
  object.m_lBones.emplace_back();
  object.m_lLayers.push_back(Layer(10.0f, 20.0f, {}, layerParent));
  // Matters for the skinned variant, which has no parent bone index and still has to move with
  // bone 0.
  object.m_lLayers.back().m_iSkinRoot = 0;
  object.m_lActions.emplace_back();
  CAnimAction& action = object.m_lActions.back();
  action.m_iLength = 20;
  action.m_lBonePosition = {{{10, 100.0f, 0.0f}, {30, 1000.0f, 0.0f}}};
  object.ComputeBindPose();
  object.ComputeRestBounds();
  return object;
}
} // namespace

TEST(AnimBoundsTest, RestBoundsCoverTheVisibleLayers)
{
  CAnimObject2D object;
  object.m_lLayers.push_back(Layer(10.0f, 20.0f, {}));
  // This hidden layer would stretch the box to 250 on each side if it were counted.
  object.m_lLayers.push_back(Layer(500.0f, 500.0f, {}, kAnimNoBone, 0));
  CAnimLayer turned = Layer(10.0f, 20.0f, {100.0f, 0.0f, kPi / 2.0f});
  // Scale applies along the layer's own axes, before the turn: 10 x 20 becomes 20 x 20, which
  // spans x 90 to 110 around its centre at 100. Scaling after the turn would reach 120.
  turned.m_fScaleX = 2.0f;
  object.m_lLayers.push_back(std::move(turned));
  object.ComputeRestBounds();
  ExpectBounds(object.m_RestBounds, -5.0f, -10.0f, 110.0f, 10.0f, "two visible layers");

  // No visible layer: the bounds stay as they were.
  object.m_lLayers[0].m_uVisible = 0;
  object.m_lLayers[2].m_uVisible = 0;
  // Recognisable values show that the call leaves the old box alone instead of resetting it.
  object.m_RestBounds = {1.0f, 2.0f, 3.0f, 4.0f};
  object.ComputeRestBounds();
  ExpectBounds(object.m_RestBounds, 1.0f, 2.0f, 3.0f, 4.0f, "nothing visible");
}

TEST(AnimBoundsTest, RestBoundsAddTheBoneOffsets)
{
  CAnimObject2D object;
  object.m_lBones.emplace_back();
  object.m_lBones[0].m_Offset = {30.0f, 0.0f};
  object.m_lLayers.push_back(Layer(10.0f, 20.0f, {}, 0));
  object.ComputeBindPose();
  object.ComputeRestBounds();
  // The layer is centred on its bone, so the offset of 30 shifts x from -5..5 to 25..35.
  ExpectBounds(object.m_RestBounds, 25.0f, -10.0f, 35.0f, 10.0f, "offset bone");
}

TEST(AnimBoundsTest, AnimBoundsJoinTheKeyedFramesWithinTheLength)
{
  // Both ways of attaching the layer to bone 0 must give the same boxes.
  for (int32_t parent : {0, kAnimSkinned})
  {
    CAnimObject2D object = MakeMovingObject(parent);
    ExpectBounds(object.m_RestBounds, -5.0f, -10.0f, 5.0f, 10.0f, "rest");
    CAnimBounds pose;
    ASSERT_TRUE(object.ComputePoseBounds(pose, 0, 10));
    ExpectBounds(pose, 95.0f, -10.0f, 105.0f, 10.0f, "frame 10");
    // Frames wrap at the length as the time does.
    ASSERT_TRUE(object.ComputePoseBounds(pose, 0, 30));
    // 30 modulo the length of 20 is 10, so the key stored at frame 30 is not reached; it would put
    // the box near x = 1000.
    ExpectBounds(pose, 95.0f, -10.0f, 105.0f, 10.0f, "frame 30 is frame 10");
    object.ComputeAnimBounds();
    // The result joins the rest box, -5 to 5, with the one at frame 10, 95 to 105.
    ExpectBounds(object.m_AnimBounds, -5.0f, -10.0f, 105.0f, 10.0f, parent == 0 ? "rigid layer" : "skinned layer");
  }
}

TEST(AnimBoundsTest, HiddenFramesAddNothing)
{
  CAnimObject2D object = MakeMovingObject(0);
  // A single key at frame 0 hides the layer, and it still holds at frame 10.
  object.m_lActions[0].m_lLayerVisible = {{{0, 0, {}}}};
  CAnimBounds pose = {7.0f, 7.0f, 7.0f, 7.0f};
  EXPECT_FALSE(object.ComputePoseBounds(pose, 0, 10));
  ExpectBounds(pose, 7.0f, 7.0f, 7.0f, 7.0f, "untouched");
  // The object has only action 0, so index 1 is refused.
  EXPECT_FALSE(object.ComputePoseBounds(pose, 1, 10));
  object.ComputeAnimBounds();
  ExpectBounds(object.m_AnimBounds, -5.0f, -10.0f, 5.0f, 10.0f, "rest only");
}
