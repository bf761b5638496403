// Drawing through the renderer into texture targets and the window, checked
// pixel by pixel after read-back.

#include <cmath>
#include <thread>

#include "../../GpuTestUtil.h"
#include "Vantro/RenderImages.h"

namespace
{
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

class RendererDraw : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
  void TearDown() override
  {
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
    EXPECT_EQ(g_Renderer.m_WorldStack.Count(), 0);
    EXPECT_EQ(g_Renderer.m_ViewStack.Count(), 0);
  }
};

// A pixel drawn at z = 0 lands exactly on its pixel, in a texture target and
// in the window, and read-backs come top row first.
TEST_F(RendererDraw, RectanglesLandOnTheirPixelsInTexturesAndTheWindow)
{
  struct CCase
  {
    bool m_bWindow;
    int m_iWidth, m_iHeight;
    int m_iX0, m_iY0, m_iX1, m_iY1;
  };
  const CCase cases[] = {
      {false, 64, 32, 3, 2, 7, 5},    // upper left, off the diagonal
      {false, 37, 23, 0, 0, 1, 1},    // the top-left pixel of an odd size
      {false, 37, 23, 36, 22, 37, 23}, // the bottom-right pixel
      {true, kTestDisplayWidth, kTestDisplayHeight, 3, 2, 7, 5},
      {true, kTestDisplayWidth, kTestDisplayHeight, 0, 0, 1, 1},
      {true, kTestDisplayWidth, kTestDisplayHeight, 60, 30, 64, 32},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << (c.m_bWindow ? "window" : "texture") << " " << c.m_iX0 << "," << c.m_iY0);
    RenderLock lock;
    CImageD3D texture;
    CImageD3D& target = c.m_bWindow ? TestDisplayImage() : texture;
    if (!c.m_bWindow)
      MakeTarget(texture, c.m_iWidth, c.m_iHeight);
    PushRenderTarget(&target);
    ClearRenderTarget(kBlack);
    DrawRect(static_cast<float>(c.m_iX0), static_cast<float>(c.m_iY0), static_cast<float>(c.m_iX1), static_cast<float>(c.m_iY1), 0.0f,
             kRed);
    PopRenderTarget();
    ExpectRect(ReadPixels(target), c.m_iWidth, c.m_iX0, c.m_iY0, c.m_iX1, c.m_iY1, kRed, kBlack);
    EXPECT_TRUE(target.m_uFlags & ImageFlag_GpuNewer);
  }
}

TEST_F(RendererDraw, ClearFillsTheWholeTargetAndDrawingMarksIt)
{
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 10, 6);
  target.Clear(0x80402010);
  std::vector<uint32_t> pixels = ReadPixels(target);
  ExpectRect(pixels, 10, 0, 0, 10, 6, 0x80402010, 0);
  EXPECT_TRUE(target.m_uFlags & ImageFlag_GpuNewer);
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
}

// The world stack moves, turns and scales what is drawn; the view and the
// projection keep z = 0 on its pixels and shrink deeper drawings about the
// target's centre by 4 / (4 + z).
TEST_F(RendererDraw, TransformStacksAndProjectionPlaceDrawings)
{
  struct CCase
  {
    const char* m_pName;
    void (*m_pfnTransform)();
    float m_fX0, m_fY0, m_fX1, m_fY1, m_fZ;
    int m_iX0, m_iY0, m_iX1, m_iY1;
  };
  const CCase cases[] = {
      {"none", [] {}, 4, 4, 8, 6, 0, 4, 4, 8, 6},
      {"translate", [] { TranslateTransform(g_Renderer.m_WorldStack, 5, 3, 0); }, 0, 0, 4, 2, 0, 5, 3, 9, 5},
      {"scale", [] { ScaleTransform(g_Renderer.m_WorldStack, 2, 3, 1); }, 1, 1, 3, 2, 0, 2, 3, 6, 6},
      {"turn a quarter clockwise",
       [] {
         TranslateTransform(g_Renderer.m_WorldStack, 10, 10, 0);
         RotateTransform(g_Renderer.m_WorldStack, static_cast<float>(M_PI / 2));
       },
       0, 0, 4, 2, 0, 8, 10, 10, 14},
      {"depth 4 halves about the centre", [] {}, 16, 8, 48, 24, 4, 24, 12, 40, 20},
      {"depth by translation", [] { TranslateTransform(g_Renderer.m_WorldStack, 0, 0, 4); }, 16, 8, 48, 24, 0, 24, 12, 40, 20},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, 64, 32);
    PushRenderTarget(&target);
    ClearRenderTarget(kBlack);
    g_Renderer.m_WorldStack.Push();
    c.m_pfnTransform();
    DrawRect(c.m_fX0, c.m_fY0, c.m_fX1, c.m_fY1, c.m_fZ, kGreen);
    g_Renderer.m_WorldStack.Pop();
    PopRenderTarget();
    ExpectRect(ReadPixels(target), 64, c.m_iX0, c.m_iY0, c.m_iX1, c.m_iY1, kGreen, kBlack);
  }
}

// Nested targets: each push brings its own pixels, and popping returns to
// the outer target with its own view.
TEST_F(RendererDraw, NestedTargetsEachDrawInTheirOwnPixels)
{
  RenderLock lock;
  CImageD3D outer, inner;
  MakeTarget(outer, 40, 20);
  MakeTarget(inner, 16, 16);
  PushRenderTarget(&outer);
  ClearRenderTarget(kBlack);
  PushRenderTarget(&inner);
  ClearRenderTarget(kBlack);
  DrawRect(1, 1, 3, 3, 0, kBlue);
  PopRenderTarget();
  DrawRect(30, 10, 40, 20, 0, kRed);
  PopRenderTarget();
  ExpectRect(ReadPixels(inner), 16, 1, 1, 3, 3, kBlue, kBlack);
  ExpectRect(ReadPixels(outer), 40, 30, 10, 40, 20, kRed, kBlack);
}

// Separate quads drawn as one strip: the degenerate joins draw nothing between.
TEST_F(RendererDraw, QuadBatchesDrawEachQuadAndNothingBetween)
{
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 32, 8);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  std::vector<CImageD3D*> scratch;
  CVertexBatch batch(scratch, AllocVertices(3 * 4 * sizeof(CVertex_VTC), VertexFormat_VTC), 12);
  const CRectF none;
  batch.AddRotatedRectQuad_VTC({4, 4}, {2, 2}, kRed, none, 0);
  batch.AddRotatedRectQuad_VTC({14, 4}, {2, 2}, kGreen, none, 0);
  batch.AddRotatedRectQuad_VTC({24, 4}, {2, 2}, kBlue, none, 0);
  int indexedBefore = g_Renderer.m_Stats.m_iIndexedDraws;
  FlushQuads_VTC(batch, CDrawParams(DrawMode_Copy, 0xFFFFFFFF));
  EXPECT_EQ(g_Renderer.m_Stats.m_iIndexedDraws, indexedBefore + 1);
  PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(target);
  for (int x = 0; x < 32; ++x)
  {
    uint32_t expected = x >= 2 && x < 6 ? kRed : x >= 12 && x < 16 ? kGreen : x >= 22 && x < 26 ? kBlue : kBlack;
    EXPECT_EQ(pixels[4 * 32 + x], expected) << "x " << x;
  }
}

// An image drawn 1:1 keeps every texel, with its top row on top.
TEST_F(RendererDraw, ImagesDrawTexelForTexel)
{
  CImageD3D picture;
  picture.Create(4, 4, ImageFormat_BGRA, 0);
  for (int y = 0; y < 4; ++y)
  {
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(picture.m_Pixels.Data())[y * 4 + x] = 0xFF000000u | (x * 60u) << 16 | (y * 60u) << 8 | 7u;
  }
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 12, 10);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  std::vector<CImageD3D*> scratch;
  picture.Draw(scratch, {5, 3}, {0, 0}, {4, 4}, DrawMode_Copy, 0xFFFFFFFF, {1, 1});
  PopRenderTarget();
  EXPECT_FALSE(picture.HasPixels()); // uploaded and freed
  std::vector<uint32_t> pixels = ReadPixels(target);
  for (int y = 0; y < 10; ++y)
  {
    for (int x = 0; x < 12; ++x)
    {
      bool in = x >= 5 && x < 9 && y >= 3 && y < 7;
      uint32_t expected = in ? 0xFF000000u | ((x - 5) * 60u) << 16 | ((y - 3) * 60u) << 8 | 7u : kBlack;
      EXPECT_EQ(pixels[y * 12 + x], expected) << x << "," << y;
    }
  }
}

// Reservations run through the whole ring, wrap with discard, and every draw
// still shows its own vertices.
TEST_F(RendererDraw, TheVertexRingWrapsAndKeepsEveryDraw)
{
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 16, 4);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  uint8_t warned = g_Renderer.m_bLargeAllocWarned;
  g_Renderer.m_bLargeAllocWarned = 1;
  bool wrapped = false;
  for (int i = 0; i < 8; ++i)
  {
    int endBefore = g_Renderer.m_iAllocEnd;
    std::vector<CImageD3D*> scratch;
    CVertexBatch batch(scratch, AllocVertices(1000000, VertexFormat_V), 4);
    wrapped = wrapped || g_Renderer.m_iAllocStart < endBefore;
    CVertex_V* v = reinterpret_cast<CVertex_V*>(batch.m_pCursor);
    float x = static_cast<float>(2 * i);
    v[0] = {x, 0, 0};
    v[1] = {x + 2, 0, 0};
    v[2] = {x, 4, 0};
    v[3] = {x + 2, 4, 0};
    FlushVertices_V(batch, CDrawParams(DrawMode_Copy, 0xFF000000u | (30u * (i + 1)) << 16));
  }
  g_Renderer.m_bLargeAllocWarned = warned;
  PopRenderTarget();
  EXPECT_TRUE(wrapped);
  std::vector<uint32_t> pixels = ReadPixels(target);
  for (int x = 0; x < 16; ++x)
    EXPECT_EQ(pixels[16 + x], 0xFF000000u | (30u * (x / 2 + 1)) << 16) << "x " << x;
}

// Every reservation wraps to the start of the ring and rewrites the bytes
// the draw before it reads: each draw still gets its own vertices, with the
// ring mapped for good (where the driver can) and mapped per write.
TEST_F(RendererDraw, ReservationsOverTheSameBytesKeepEveryDraw)
{
  CRendererD3D& renderer = g_Renderer;
  for (bool persistent : {true, false})
  {
    SCOPED_TRACE(persistent ? "persistent" : "per write");
    RenderLock lock;
    GpuAllowPersistentMapping(persistent);
    renderer.CreateDynamicBuffer(renderer.m_spDynamicVertexBuffer, GpuBind_VertexBuffer, GpuUsage_Dynamic, GpuCpuAccess_Write,
                                 kDynamicVertexBytes);
    renderer.ResetStateCache();
    GpuAllowPersistentMapping(true);
    if (!persistent)
    {
      EXPECT_FALSE(renderer.m_spDynamicVertexBuffer->IsPersistentlyMapped());
    }
    CImageD3D target;
    MakeTarget(target, 16, 4);
    PushRenderTarget(&target);
    ClearRenderTarget(kBlack);
    for (int i = 0; i < 8; ++i)
    {
      renderer.m_iAllocEnd = kDynamicVertexBytes - 4;
      float x = static_cast<float>(2 * i);
      DrawRect(x, 0, x + 2, 4, 0, 0xFF000000u | (30u * (i + 1)) << 16);
      EXPECT_EQ(renderer.m_iAllocStart, 0);
    }
    PopRenderTarget();
    std::vector<uint32_t> pixels = ReadPixels(target);
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(pixels[16 + x], 0xFF000000u | (30u * (x / 2 + 1)) << 16) << "x " << x;
  }
  // The ring as Init makes it again.
  RenderLock lock;
  renderer.CreateDynamicBuffer(renderer.m_spDynamicVertexBuffer, GpuBind_VertexBuffer, GpuUsage_Dynamic, GpuCpuAccess_Write,
                               kDynamicVertexBytes);
  renderer.m_spDynamicVertexBuffer->SetDebugName("Dyn Vertices");
  renderer.ResetStateCache();
}

// The loader thread's way: make a texture under the render lock on another
// thread; the main thread draws it and reads it back exactly.
TEST_F(RendererDraw, ImageUploadedOnAnotherThreadDrawsExactly)
{
  CImageD3D picture;
  std::thread loader([&picture] {
    RenderLock lock;
    picture.Create(8, 8, ImageFormat_BGRA, ImageFlag_RenderTarget);
    picture.Upload();
    picture.Clear(kBlue);
    PushRenderTarget(&picture);
    DrawRect(2, 2, 4, 6, 0, kGreen);
    PopRenderTarget();
  });
  loader.join();
  EXPECT_FALSE(GpuIsThreadAttached());
  RenderLock lock;
  ExpectRect(ReadPixels(picture), 8, 2, 2, 4, 6, kGreen, kBlue);
}

// A target refused at the stack's limit is reported, and drawing and
// clearing until its pop reach no target at all, not the one below it.
TEST_F(RendererDraw, ARefusedTargetSendsNothingToTheOneBelow)
{
  RenderLock lock;
  CImageD3D targets[kRenderTargetStackSize + 1];
  for (CImageD3D& target : targets)
    MakeTarget(target, 8, 8);
  for (int i = 0; i < kRenderTargetStackSize; ++i)
  {
    PushRenderTarget(&targets[i]);
    ClearRenderTarget(kBlack);
  }
  DrawRect(0, 0, 1, 1, 0, kBlue); // binds the top target
  int draws = g_Renderer.m_Stats.m_iDraws;
  int clears = g_Renderer.m_Stats.m_iClears;
  testing::internal::CaptureStdout();
  PushRenderTarget(&targets[kRenderTargetStackSize]);
  DrawRect(0, 0, 8, 8, 0, kRed);
  ClearRenderTarget(kGreen);
  std::vector<CImageD3D*> scratch;
  CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_VTC), VertexFormat_VTC), 4);
  batch.AddRotatedRectQuad_VTC({4, 4}, {4, 4}, kRed, CRectF(), 0.0f);
  FlushQuads_VTC(batch, CDrawParams(DrawMode_Copy, 0xFFFFFFFF));
  PopRenderTarget();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Vantro/RenderDef.cpp"), std::string::npos) << out;
  EXPECT_NE(out.find("Vantro/RenderDef:296"), std::string::npos) << out;
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, draws);
  EXPECT_EQ(g_Renderer.m_Stats.m_iClears, clears);
  // After the pop the target below draws again.
  DrawRect(7, 7, 8, 8, 0, kGreen);
  for (int i = 0; i < kRenderTargetStackSize; ++i)
    PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(targets[kRenderTargetStackSize - 1]);
  EXPECT_EQ(pixels[0], kBlue);
  EXPECT_EQ(pixels[63], kGreen);
  pixels[0] = pixels[63] = kBlack;
  ExpectRect(pixels, 8, 0, 0, 0, 0, kBlack, kBlack);
}

TEST_F(RendererDraw, DrawingWithoutATargetIsReportedAndDrawsNothing)
{
  RenderLock lock;
  int drawsBefore = g_Renderer.m_Stats.m_iDraws;
  testing::internal::CaptureStdout();
  DrawRect(0, 0, 4, 4, 0, kRed);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Vantro/RenderDef:296"), std::string::npos) << out;
  EXPECT_NE(out.find("Vantro/Renders/D3D/RendererD3D:1665"), std::string::npos) << out;
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, drawsBefore);
}
} // namespace

// A picture whose every texel has full alpha, drawn blended with a colour of
// full alpha, is copied: the same pixels without reading the target. Its twin
// differs only in its smallest level, never sampled when magnified, with a
// clear texel: that one blends, and both must land the same pixels.
TEST_F(RendererDraw, OpaquePicturesDrawnBlendedAreCopiedWithTheSamePixels)
{
  struct CCase
  {
    const char* m_pName;
    bool m_bClearLastLevel;
    uint32_t m_uFlags;
    Color32 m_uColour;
    const char* m_pBlend;
    bool m_bSameAsOpaque;
  };
  const CCase cases[] = {
      {"opaque", false, 0, 0xFFFFFFFFu, "Copy", true},
      {"opaque, tinted", false, 0, 0xFF80C0FFu, "Copy", false},
      {"a clear texel in a level never sampled", true, 0, 0xFFFFFFFFu, "Alpha", true},
      {"premultiplied with a clear texel", true, ImageFlag_Premultiplied, 0xFFFFFFFFu, "PreMulAlpha", true},
      {"colour below full alpha", false, 0, 0xFEFFFFFFu, "Alpha", false},
      {"transparent border", false, ImageFlag_TransparentBorder, 0xFFFFFFFFu, "Alpha", false},
  };
  RenderLock lock;
  auto draw = [](const CCase& c, const char*& blend) {
    CImageD3D picture;
    picture.Create(32, 32, ImageFormat_BGRA, ImageFlag_Mipmapped | c.m_uFlags);
    CMipLevel levels[kImageMaxMipLevels];
    const int count = picture.GetMipLayout(levels, 32, 1);
    EXPECT_EQ(count, 3);
    for (int level = 0; level < count; ++level)
    {
      uint32_t* texels = reinterpret_cast<uint32_t*>(picture.m_Pixels.Data() + levels[level].m_iOffset);
      for (int i = 0; i < levels[level].m_iWidth * levels[level].m_iHeight; ++i)
        texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 37 + level * 50) << 16 | static_cast<uint32_t>(i * 11) << 8 | 0x40u;
    }
    if (c.m_bClearLastLevel)
      *reinterpret_cast<uint32_t*>(picture.m_Pixels.Data() + levels[count - 1].m_iOffset) = 0x00204060u;
    CImageD3D target;
    MakeTarget(target, 40, 30);
    PushRenderTarget(&target);
    ClearRenderTarget(0x80306090u);
    std::vector<CImageD3D*> scratch;
    DrawImageRect(scratch, CRectF{3.0f, 2.0f, 35.0f, 26.0f}, CRectF{0.0f, 0.0f, 16.0f, 12.0f},
                  CDrawParams(DrawMode_Alpha, c.m_uColour, &picture));
    blend = g_Renderer.m_pBoundBlendState ? g_Renderer.m_pBoundBlendState->GetDebugName().c_str() : "";
    PopRenderTarget();
    return ReadPixels(target);
  };
  const char* ignored = nullptr;
  const std::vector<uint32_t> opaque = draw(cases[0], ignored);
  EXPECT_NE(opaque[12 * 40 + 10], opaque[12 * 40 + 20]) << "the pattern shows";
  EXPECT_EQ(opaque[0], 0x80306090u) << "outside the picture the clear stays";
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    const char* blend = nullptr;
    const std::vector<uint32_t> pixels = draw(c, blend);
    EXPECT_STREQ(blend, c.m_pBlend);
    int differing = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
      differing += pixels[i] != opaque[i];
    }
    if (c.m_bSameAsOpaque)
      EXPECT_EQ(differing, 0);
    else
      EXPECT_GT(differing, 0);
  }
}

// A draw whose every pixel magnifies its picture samples level 0 alone, and
// lands the same pixels as the filtering over the levels would: the same
// quad drawn beside a minified one off the target (which keeps that
// filtering for both) gives the same target. At 1:1, minified, or turned
// so that a pixel steps over a texel or more, the levels stay.
TEST_F(RendererDraw, ADrawThatMagnifiesAtEveryPixelSamplesLevelZeroWithTheSamePixels)
{
  struct CCase
  {
    const char* m_pName;
    CRectF m_Rect, m_Coordinates;
    float m_fAngle;
    bool m_bLevelZero;
  };
  const CCase cases[] = {
      {"twice the size", {4, 4, 36, 36}, {0.0f, 0.0f, 0.5f, 0.5f}, 0.0f, true},
      {"turned, half a texel a pixel", {4, 4, 36, 36}, {0.25f, 0.25f, 0.75f, 0.75f}, 0.785398f, true},
      {"turned, 0.8 of a texel a pixel", {4, 4, 36, 36}, {0.1f, 0.1f, 0.9f, 0.9f}, 0.785398f, false},
      {"texel for pixel", {4, 4, 36, 36}, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, false},
      {"half the size", {4, 4, 20, 20}, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, false},
  };
  RenderLock lock;
  CImageD3D picture;
  MakeLevelPatternPicture(picture, 12345);
  auto draw = [&](const CCase& c, bool withMinified, int& sampler) {
    CImageD3D target;
    MakeTarget(target, 40, 40);
    PushRenderTarget(&target);
    ClearRenderTarget(kBlack);
    std::vector<CImageD3D*> scratch;
    const int quads = withMinified ? 2 : 1;
    CVertexBatch batch(scratch, AllocVertices(quads * 4 * static_cast<int>(sizeof(CVertex_VT)), VertexFormat_VT), quads * 4);
    batch.AddRotatedRectQuad_VT(c.m_Rect, c.m_Coordinates, c.m_fAngle);
    if (withMinified)
      batch.AddRotatedRectQuad_VT({1000, 1000, 1002, 1002}, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f);
    FlushQuads_VT(batch, CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, &picture));
    sampler = g_Renderer.m_aiBoundSamplers[0];
    PopRenderTarget();
    return ReadPixels(target);
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    int alone = -1, beside = -1;
    const std::vector<uint32_t> pixels = draw(c, false, alone);
    const std::vector<uint32_t> filtered = draw(c, true, beside);
    EXPECT_EQ(alone >= 6, c.m_bLevelZero) << "sampler " << alone;
    EXPECT_LT(beside, 6) << "a minified quad keeps the levels";
    EXPECT_NE(pixels[10 * 40 + 10], kBlack) << "the picture shows";
    int differing = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
      differing += pixels[i] != filtered[i];
    EXPECT_EQ(differing, 0);
  }
}

// A draw like the one before reuses its set-up, but not once the picture's
// texture stopped being opaque: a clear texel written into it in place makes
// the next, otherwise identical, draw blend again.
TEST_F(RendererDraw, APictureWrittenTranslucentInPlaceBlendsOnItsNextDraw)
{
  RenderLock lock;
  CImageD3D picture;
  MakeLevelPatternPicture(picture, 99);
  CImageD3D target;
  MakeTarget(target, 40, 40);
  PushRenderTarget(&target);
  std::vector<CImageD3D*> scratch;
  auto draw = [&]() {
    DrawImageRect(scratch, CRectF{4.0f, 4.0f, 36.0f, 36.0f}, CRectF{0.0f, 0.0f, 16.0f, 16.0f},
                  CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, &picture));
    return g_Renderer.m_pBoundBlendState ? g_Renderer.m_pBoundBlendState->GetDebugName() : std::string();
  };
  EXPECT_EQ(draw(), "Copy");
  const uint32_t clear = 0x00102030u;
  CGpuBox box;
  box.m_uLeft = 3;
  box.m_uTop = 3;
  box.m_uRight = 4;
  box.m_uBottom = 4;
  g_Renderer.m_spContext->UpdateSubresource(picture.m_spTexture.get(), 0, &box, &clear, 4, 0);
  EXPECT_EQ(draw(), "Alpha");
  PopRenderTarget();
}
