/*
 * Draws Box2D bodies and joints into a small render target and reads single pixels back, on both
 * sides of each edge, to check position, size and colour. The world is never stepped, so
 * everything stays where it was created.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "tests/Vantro/GpuTestUtil.h"

namespace
{
constexpr uint32_t kBlack = 0xFF000000;

CBox2DParams Params(int type)
{
  CBox2DParams params;
  params.m_iBodyType = type;
  params.m_fDensity = 1.0f;
  return params;
}

// The row length of 64 has to match the width of the target made in the test; x and y are not
// checked.
uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * 64 + x]; }
} // namespace

TEST(Box2DDebugDraw, BodiesAndJointsLandOnTheirPixels)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  b2World world(b2Vec2(0.0f, 0.0f));
  // At zoom 0.5 and view (4, 2): the box covers x 6..26, y 3..23 on screen.
  b2Body* box = CreateBoxBody(&world, CFloatRect{20, 10, 60, 50}, Params(b2_staticBody));
  b2Body* ball = CreateCircleBody(&world, CVector2{108, 36}, 12.0f, Params(b2_dynamicBody));
  b2Filter filter;
  filter.categoryBits = 0x0004;
  ball->GetFixtureList()->SetFilterData(filter);

  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  // A screen position is the world position times the zoom, less the view: 20 x 0.5 - 4 = 6 for
  // the left edge. The view is therefore in screen pixels.
  DrawBodyDebug(scratch, box, 0xFFFFFFFF, CVector2{4, 2}, 0.5f);
  DrawBodyDebug(scratch, ball, 0xFFFFFFFF, CVector2{4, 2}, 0.5f);
  PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(target);
  EXPECT_EQ(At(pixels, 16, 13), 0xFFFFB3B3u);
  EXPECT_EQ(At(pixels, 7, 4), 0xFFFFB3B3u);
  EXPECT_EQ(At(pixels, 28, 13), kBlack);
  // The disc: centre (50, 16), radius 6.
  EXPECT_EQ(At(pixels, 50, 16), 0xFFD9FFB3u);
  EXPECT_EQ(At(pixels, 50, 24), kBlack);

  // A distance joint: a yellow line 4 px wide between the anchors.
  b2Body* left = CreateCircleBody(&world, CVector2{10, 56}, 2.0f, Params(b2_staticBody));
  b2Body* right = CreateCircleBody(&world, CVector2{110, 56}, 2.0f, Params(b2_dynamicBody));
  b2DistanceJoint* rod = CreateDistanceJoint(&world, left, right, CVector2{10, 56}, CVector2{110, 56}, 0.0f, 0.0f);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  DrawJointDebug(scratch, rod, CVector2{0, 0}, 0.5f);
  PopRenderTarget();
  pixels = ReadPixels(target);
  // The anchors map to (5, 28) and (55, 28). Half the width lies on each side of y = 28, so row 26
  // is still covered and row 24 is not.
  EXPECT_EQ(At(pixels, 30, 28), 0xFFFFFF00u);
  EXPECT_EQ(At(pixels, 30, 26), 0xFFFFFF00u);
  EXPECT_EQ(At(pixels, 30, 24), kBlack);

  // A rope at full stretch and past 1/1.04 of it turns red.
  world.DestroyJoint(rod);
  b2DistanceJoint* rope = CreateRopeJoint(&world, left, right, CVector2{10, 56}, CVector2{110, 56}, 100.0f);
  PushRenderTarget(&target);
  // The rope lies exactly where the rod was drawn, so the old yellow line must be wiped first.
  ClearRenderTarget(kBlack);
  DrawJointDebug(scratch, rope, CVector2{0, 0}, 0.5f);
  PopRenderTarget();
  pixels = ReadPixels(target);
  // t = 6 x (1.04 - 1) = 0.24 of the way from yellow to red.
  EXPECT_EQ(At(pixels, 30, 28), 0xFFFFC200u);
  EXPECT_EQ(At(pixels, 30, 25), kBlack);
}
