// The drawing interface without the GPU: transform ids and stacks, the
// target's view and the projection, the render-target stack, the pool,
// scratch images and the pixel-program choice.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

struct CClip
{
  float x, y, z, w;
};

// (x, y, z, 1) through world, view and projection.
CClip ToClip(const CMatrix4& world, const CMatrix4& view, const CMatrix4& projection, float x, float y, float z)
{
  CMatrix4 m = Matrix4Multiply(Matrix4Multiply(world, view), projection);
  const float in[4] = {x, y, z, 1.0f};
  float out[4] = {};
  for (int column = 0; column < 4; ++column)
  {
    for (int row = 0; row < 4; ++row)
      out[column] += in[row] * m.m_af[row][column];
  }
  return {out[0], out[1], out[2], out[3]};
}

// Runs the test on an empty render state and checks it is left empty.
class RenderDefState : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(g_Renderer.m_iRenderTargetCount, 0);
    m_iCounter = g_Renderer.m_iTransformIdCounter;
  }
  void TearDown() override
  {
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
    EXPECT_EQ(g_Renderer.m_WorldStack.Count(), 0);
    EXPECT_EQ(g_Renderer.m_ViewStack.Count(), 0);
    g_Renderer.m_iTransformIdCounter = m_iCounter;
  }
  // An image the stack can hold without any GPU work.
  static void Size(CImageD3D& image, int width, int height)
  {
    image.m_iWidth = image.m_iTextureWidth = width;
    image.m_iHeight = image.m_iTextureHeight = height;
    image.m_uFlags = ImageFlag_Created;
  }
  int32_t m_iCounter = 0;
};

std::string CaptureLog(void (*body)())
{
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}
} // namespace

TEST_F(RenderDefState, FreshIdsCountUpAndWrap)
{
  g_Renderer.m_iTransformIdCounter = 0;
  EXPECT_EQ(NextTransformId(), 4);
  EXPECT_EQ(NextTransformId(), 5);
  g_Renderer.m_iTransformIdCounter = kTransformIdWrap - 1;
  EXPECT_EQ(NextTransformId(), kTransformIdWrap + 3);
  EXPECT_EQ(NextTransformId(), 3);
  // The state reset leaves the counter at -1: the next id is 3.
  g_Renderer.m_iTransformIdCounter = -1;
  EXPECT_EQ(NextTransformId(), 3);
}

TEST_F(RenderDefState, PushingATargetPushesIdentityWorldAndItsView)
{
  CImageD3D target;
  Size(target, 1280, 720);
  PushRenderTarget(&target);
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 1);
  EXPECT_EQ(GetCurrentRenderTarget(), &target);
  ASSERT_EQ(g_Renderer.m_WorldStack.Count(), 1);
  ASSERT_EQ(g_Renderer.m_ViewStack.Count(), 1);
  EXPECT_EQ(g_Renderer.m_WorldStack.Top().m_iId, 1);
  EXPECT_TRUE(g_Renderer.m_WorldStack.Top().m_Matrix == CMatrix4::Identity());
  EXPECT_EQ(g_Renderer.m_ViewStack.Top().m_iId, 83886800);
  CMatrix4 view = g_Renderer.m_ViewStack.Top().m_Matrix;
  // The same size gives the same view id, so nothing is uploaded again.
  PushRenderTarget(&target);
  EXPECT_EQ(g_Renderer.m_ViewStack.Top().m_iId, 83886800);
  EXPECT_TRUE(g_Renderer.m_ViewStack.Top().m_Matrix == view);
  PopRenderTarget();
  PopRenderTarget();
  EXPECT_EQ(GetCurrentRenderTarget(), nullptr);
  EXPECT_EQ(g_Renderer.m_apRenderTargets[0], nullptr);
  EXPECT_EQ(g_Renderer.m_WorldStack.m_aEntries[0].m_iId, 0); // popped entries are zeroed
  EXPECT_TRUE(g_Renderer.m_ViewStack.m_aEntries[1].m_Matrix == CMatrix4());
}

// A target's pixel (px, py) at z = 0 reaches view space at
// ((2px - w) / h, (2py - h) / h, 4) and lands exactly on its pixel after the
// projection; depth z is drawn 4 / (4 + z) times as far from the centre.
TEST_F(RenderDefState, ViewAndProjectionPutTargetPixelsOnThemselves)
{
  struct CSize
  {
    int w, h;
  };
  for (CSize size : {CSize{1280, 720}, CSize{64, 32}, CSize{37, 23}, CSize{100, 400}})
  {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    CTransformStack views;
    PushViewForTarget(views, size.w, size.h);
    const CMatrix4& view = views.Top().m_Matrix;
    float w = static_cast<float>(size.w), h = static_cast<float>(size.h);
    CVector3 corner = Matrix4TransformPoint(view, {w, h, 0.0f});
    EXPECT_NEAR(corner.x, w / h, 1e-5f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
    EXPECT_NEAR(corner.z, 4.0f, 1e-5f);
    CMatrix4 projection = MakeProjection(kCameraZ, w / h);
    const float points[][2] = {{0, 0}, {w, h}, {w / 2, h / 2}, {3, 7}};
    for (const auto& p : points)
    {
      CClip clip = ToClip(CMatrix4::Identity(), view, projection, p[0], p[1], 0.0f);
      EXPECT_NEAR(clip.x / clip.w, 2 * p[0] / w - 1, 1e-5f);
      EXPECT_NEAR(clip.y / clip.w, 1 - 2 * p[1] / h, 1e-5f); // clip y = +1 is the top row
      EXPECT_NEAR(clip.w, 4.0f, 1e-5f);
    }
    // At depth 4 a point is drawn half as far from the centre.
    CClip deep = ToClip(CMatrix4::Identity(), view, projection, 0.0f, 0.0f, 4.0f);
    EXPECT_NEAR(deep.x / deep.w, -0.5f, 1e-5f);
    EXPECT_NEAR(deep.y / deep.w, 0.5f, 1e-5f);
  }
  CMatrix4 projection = MakeProjection(kCameraZ, 2.0f);
  EXPECT_NEAR(projection.m_af[0][0], 2.0f, 1e-5f); // 4 / a
  EXPECT_NEAR(projection.m_af[1][1], -4.0f, 1e-5f);
  EXPECT_NEAR(projection.m_af[2][2], 1.0202020f, 1e-6f);
  EXPECT_FLOAT_EQ(projection.m_af[2][3], 1.0f);
  EXPECT_NEAR(projection.m_af[3][2], -2.0202019f, 1e-6f);
}

TEST_F(RenderDefState, TransformOperationsChangeTheTopWithFreshIds)
{
  CTransformStack stack;
  stack.PushEntry(CMatrix4::Identity(), 1);
  TranslateTransform(stack, 5.0f, 6.0f, 0.0f);
  int32_t id = stack.Top().m_iId;
  EXPECT_GE(id, 3);
  CVector3 p = Matrix4TransformPoint(stack.Top().m_Matrix, {1.0f, 1.0f, 0.0f});
  EXPECT_FLOAT_EQ(p.x, 6.0f);
  EXPECT_FLOAT_EQ(p.y, 7.0f);

  // Push copies the top, id included; Pop zeroes what it removes.
  ASSERT_TRUE(stack.Push());
  EXPECT_EQ(stack.Top().m_iId, id);
  ScaleTransform(stack, 2.0f, 2.0f, 1.0f);
  EXPECT_NE(stack.Top().m_iId, id);
  p = Matrix4TransformPoint(stack.Top().m_Matrix, {1.0f, 1.0f, 0.0f});
  EXPECT_FLOAT_EQ(p.x, 7.0f); // scaled first, then moved
  stack.Pop();
  EXPECT_EQ(stack.Top().m_iId, id);
  EXPECT_EQ(stack.m_aEntries[1].m_iId, 0);

  // PushTransform: M first, then the old top.
  CMatrix4 turn = Matrix4RotateAxis(CMatrix4::Identity(), kPi / 2, {0.0f, 0.0f, 1.0f});
  PushTransform(stack, turn);
  EXPECT_NE(stack.Top().m_iId, id);
  p = Matrix4TransformPoint(stack.Top().m_Matrix, {1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(p.x, 5.0f, 1e-5f);
  EXPECT_NEAR(p.y, 7.0f, 1e-5f);
}

TEST_F(RenderDefState, RotationsByNothingChangeNothing)
{
  CTransformStack stack;
  stack.PushEntry(CMatrix4::Identity(), 7);
  RotateTransform(stack, 0.0f);
  RotateTransform(stack, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(stack.Top().m_iId, 7);
  EXPECT_TRUE(stack.Top().m_Matrix == CMatrix4::Identity());

  // A quarter turn maps the local x axis onto screen-down.
  RotateTransform(stack, kPi / 2);
  EXPECT_NE(stack.Top().m_iId, 7);
  CVector3 p = Matrix4TransformPoint(stack.Top().m_Matrix, {1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
}

TEST_F(RenderDefState, RotatingAroundAPivotTurnsAboutItAndSinksByTheAngle)
{
  CTransformStack stack;
  stack.PushEntry(CMatrix4::Identity(), 1);
  RotateTransformAround(stack, {10.0f, 20.0f}, 0.0f, 0.0f);
  CVector3 p = Matrix4TransformPoint(stack.Top().m_Matrix, {3.0f, 4.0f, 0.0f});
  EXPECT_FLOAT_EQ(p.x, 3.0f);
  EXPECT_FLOAT_EQ(p.y, 4.0f);
  EXPECT_FLOAT_EQ(p.z, 0.0f);

  stack.Top().m_Matrix = CMatrix4::Identity();
  RotateTransformAround(stack, {10.0f, 20.0f}, kPi / 2, 0.5f);
  CVector3 pivot = Matrix4TransformPoint(stack.Top().m_Matrix, {10.0f, 20.0f, 0.0f});
  EXPECT_NEAR(pivot.x, 10.0f, 1e-5f);
  EXPECT_NEAR(pivot.y, 20.0f, 1e-5f);
  EXPECT_NEAR(pivot.z, kPi / 2 + 0.5f, 1e-5f);
  CVector3 right = Matrix4TransformPoint(stack.Top().m_Matrix, {11.0f, 20.0f, 0.0f});
  EXPECT_NEAR(right.x, 10.0f, 1e-5f);
  EXPECT_NEAR(right.y, 21.0f, 1e-5f);
}

// The stacks refuse pushes beyond their limits (never writing past the end)
// and absorb the matching pops, so the stack below stays as it was.
TEST_F(RenderDefState, StacksRefusePushesAtTheirLimits)
{
  CTransformStack stack;
  for (int i = 0; i < kTransformStackSize; ++i)
    ASSERT_TRUE(stack.PushEntry(CMatrix4::Identity(), 100 + i));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(stack.Push());
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Vantro/RenderDef.cpp"), std::string::npos);
  EXPECT_EQ(stack.Count(), kTransformStackSize);
  stack.Pop(); // absorbed
  EXPECT_EQ(stack.Count(), kTransformStackSize);
  EXPECT_EQ(stack.Top().m_iId, 100 + kTransformStackSize - 1);
  stack.Pop();
  EXPECT_EQ(stack.Count(), kTransformStackSize - 1);

  // An empty stack neither pops below zero nor lets writes reach outside it.
  CTransformStack empty;
  testing::internal::CaptureStdout();
  empty.Pop();
  TranslateTransform(empty, 1.0f, 1.0f, 1.0f);
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Vantro/RenderDef.cpp"), std::string::npos);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_TRUE(empty.m_aEntries[0].m_Matrix == CMatrix4());

  CImageD3D targets[kRenderTargetStackSize + 1];
  for (CImageD3D& target : targets)
    Size(target, 8, 8);
  for (int i = 0; i < kRenderTargetStackSize; ++i)
    PushRenderTarget(&targets[i]);
  testing::internal::CaptureStdout();
  PushRenderTarget(&targets[kRenderTargetStackSize]);
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Vantro/RenderDef.cpp"), std::string::npos);
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, kRenderTargetStackSize);
  EXPECT_EQ(g_Renderer.m_WorldStack.Count(), kRenderTargetStackSize);
  // Until its pop there is no target: nothing reaches the one below.
  EXPECT_EQ(GetCurrentRenderTarget(), nullptr);
  PopRenderTarget(); // absorbed
  EXPECT_EQ(GetCurrentRenderTarget(), &targets[kRenderTargetStackSize - 1]);
  for (int i = 0; i < kRenderTargetStackSize; ++i)
    PopRenderTarget();
  log = CaptureLog([] { PopRenderTarget(); });
  EXPECT_NE(log.find("Vantro/RenderDef.cpp"), std::string::npos);
}

// Whatever the caller does to the top of a refused push goes to a spare
// entry: after its pop every entry of the full stack is as it was.
TEST_F(RenderDefState, ARefusedPushLeavesEveryEntryBelowAsItWas)
{
  struct CCase
  {
    const char* m_pName;
    void (*m_pChange)(CTransformStack&);
  };
  const CCase cases[] = {
      {"translate", [](CTransformStack& s) { TranslateTransform(s, 5.0f, 6.0f, 7.0f); }},
      {"rotate", [](CTransformStack& s) { RotateTransform(s, 0.5f); }},
      {"scale", [](CTransformStack& s) { ScaleTransform(s, 2.0f, 3.0f, 1.0f); }},
      {"rotate around", [](CTransformStack& s) { RotateTransformAround(s, {1.0f, 2.0f}, 0.25f, 1.0f); }},
      {"push transform", [](CTransformStack& s) { PushTransform(s, CMatrix4::Identity()); s.Pop(); TranslateTransform(s, 1, 1, 1); }},
      {"nested push", [](CTransformStack& s) { s.Push(); ScaleTransform(s, 4.0f, 4.0f, 1.0f); s.Pop(); TranslateTransform(s, 1, 0, 0); }},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CTransformStack stack;
    for (int i = 0; i < kTransformStackSize; ++i)
    {
      CMatrix4 m = CMatrix4::Identity();
      Matrix4Translate(m, {static_cast<float>(i), 2.0f * static_cast<float>(i), 0.0f});
      ASSERT_TRUE(stack.PushEntry(m, 100 + i));
    }
    CTransformStack before = stack;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stack.Push());
    // The refused entry starts as a copy of the caller's top and takes the change.
    EXPECT_EQ(stack.Top().m_iId, 100 + kTransformStackSize - 1);
    c.m_pChange(stack);
    EXPECT_NE(stack.Top().m_iId, 100 + kTransformStackSize - 1);
    stack.Pop();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(stack.Count(), kTransformStackSize);
    for (int i = 0; i < kTransformStackSize; ++i)
    {
      EXPECT_TRUE(stack.m_aEntries[i].m_Matrix == before.m_aEntries[i].m_Matrix) << "entry " << i;
      EXPECT_EQ(stack.m_aEntries[i].m_iId, before.m_aEntries[i].m_iId) << "entry " << i;
    }
    EXPECT_EQ(stack.Top().m_iId, 100 + kTransformStackSize - 1);
  }
}

TEST_F(RenderDefState, MarkingWithoutATargetIsReported)
{
  std::string log = CaptureLog([] { MarkRenderTargetDrawn(); });
  EXPECT_NE(log.find("Vantro/RenderDef:296"), std::string::npos);
  CImageD3D target;
  Size(target, 4, 4);
  PushRenderTarget(&target);
  MarkRenderTargetDrawn();
  EXPECT_TRUE(target.m_uFlags & ImageFlag_GpuNewer);
  // Without the render lock the image is not the caller's current target.
  EXPECT_FALSE(IsCurrentRenderTarget(&target));
  {
    RenderLock lock;
    EXPECT_TRUE(IsCurrentRenderTarget(&target));
    CImageD3D other;
    EXPECT_FALSE(IsCurrentRenderTarget(&other));
  }
  PopRenderTarget();
}

TEST(RenderTargetPool, ReusesFreeSlotsOfTheSameSizeFromTheLowest)
{
  CRenderTargetPool pool;
  CImageD3D* a = pool.Acquire(64, 32, "a", ImageFlag_RenderTarget);
  CImageD3D* b = pool.Acquire(64, 32, "b", ImageFlag_RenderTarget);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_STREQ(b->GetName(), "b");
  EXPECT_EQ(a->m_iWidth, 64);
  EXPECT_EQ(a->m_uFormat, ImageFormat_BGRA);
  CImageD3D* c = pool.Acquire(16, 16, "c", ImageFlag_RenderTarget);
  EXPECT_EQ(pool.m_iCount, 3);
  pool.Release(b);
  pool.Release(a);
  CImageD3D* again = pool.Acquire(64, 32, "again", ImageFlag_RenderTarget);
  EXPECT_EQ(again, a);
  EXPECT_STREQ(again->GetName(), "again");
  EXPECT_EQ(pool.m_iCount, 3);

  // Releasing what the pool does not hold changes nothing.
  CImageD3D stranger;
  testing::internal::CaptureStdout();
  pool.Release(&stranger);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Vantro/RenderDef:68"), std::string::npos);
  EXPECT_EQ(pool.Acquire(64, 32, "b2", 0x80), b);
  pool.Release(c);
  EXPECT_EQ(pool.GetByteSize(), (64 * 32 * 2 + 16 * 16) * 4) << "free slots still take their bytes";

  pool.ReleaseAll();
  EXPECT_EQ(pool.m_iCount, 0);
  EXPECT_EQ(pool.GetByteSize(), 0);
  EXPECT_EQ(a->m_iWidth, 0);
}

TEST(RenderTargetPool, AFullPoolRefusesWithAnAssertion)
{
  CRenderTargetPool pool;
  for (int i = 0; i < kRenderTargetPoolSize; ++i)
    ASSERT_NE(pool.Acquire(8, 8, "t", ImageFlag_RenderTarget), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(pool.Acquire(8, 8, "t", ImageFlag_RenderTarget), nullptr);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Vantro/RenderDef.cpp"), std::string::npos);
  EXPECT_EQ(pool.m_iCount, kRenderTargetPoolSize);
}

TEST(ScratchImages, TheFirstImagesKeepTheirPlaceUntilReleased)
{
  std::vector<CImageD3D*> list;
  CImageD3D& first = AddScratchImage(list);
  EXPECT_GE(list.capacity(), static_cast<size_t>(kScratchImageReserve));
  for (int i = 1; i < kScratchImageReserve; ++i)
    AddScratchImage(list);
  EXPECT_EQ(list.front(), &first);
  EXPECT_EQ(first.m_iWidth, 0);
  ReleaseScratchImages(list);
  EXPECT_TRUE(list.empty());
}

TEST(PixelProgram, ChoiceByModeAndTextureKind)
{
  struct CCase
  {
    int m_iMode, m_iKind, m_iProgram;
  };
  const CCase cases[] = {
      {DrawMode_Stroke, 0, 5},     {DrawMode_Stroke, 2, 5},     {DrawMode_Alpha, 0, 0},     {DrawMode_ColorBleed, 2, 7},
      {DrawMode_ColorBleed, 1, 6}, {DrawMode_ColorBleed, 0, 6}, {DrawMode_Copy, 1, 1},      {DrawMode_Add, 2, 4},
      {DrawMode_Multiply, 3, 2},   {DrawMode_Erase, 4, 3},      {DrawMode_PreMulAlpha, 0, 0},
  };
  for (const CCase& c : cases)
    EXPECT_EQ(PixelProgramFor(c.m_iMode, c.m_iKind), c.m_iProgram) << c.m_iMode << "/" << c.m_iKind;
}

TEST(PixelProgram, TextureKindsOfTheImageFormats)
{
  const int expected[ImageFormat_Count] = {1, 3, 2, 2, 0, 0, 3, 1, 3, 2, 1, 1};
  EXPECT_EQ(TextureKindOf(nullptr), 0);
  for (int format = 0; format < ImageFormat_Count; ++format)
  {
    CImageD3D image;
    image.m_uFormat = static_cast<uint16_t>(format);
    EXPECT_EQ(TextureKindOf(&image), expected[format]) << format;
    image.m_uFlags = ImageFlag_Grey;
    EXPECT_EQ(TextureKindOf(&image), expected[format] == 3 ? 4 : expected[format]) << format;
  }
}
