// What the GPU layer counts as a frame's waits on the GPU, from one present
// to the next.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../GpuTestUtil.h"
#include "Vantro/Platform/GpuGl.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

namespace
{
struct CPictureFrame
{
  CImageD3D m_Target;
  CImageD3D m_Picture;
};

// The picture drawn into the target, as a frame of the game draws.
void DrawPicture(CPictureFrame& frame)
{
  RenderLock lock;
  PushRenderTarget(&frame.m_Target);
  ClearRenderTarget(0);
  std::vector<CImageD3D*> scratch;
  frame.m_Picture.Draw(scratch, {0, 0}, {0, 0}, {16, 16}, DrawMode_Copy, 0xFFFFFFFF, {1.0f, 1.0f});
  PopRenderTarget();
}

void WritePicture(CPictureFrame& frame)
{
  RenderLock lock;
  std::vector<uint32_t> texels(16 * 16, 0xFF204080u);
  g_Renderer.m_spContext->UpdateSubresource(frame.m_Picture.m_spTexture.get(), 0, nullptr, texels.data(), 16 * 4, 0);
}

struct CWaitCase
{
  const char* m_pName;
  // Present between the picture's draw and the action: the draw is of the frame before.
  bool m_bPresentFirst;
  std::function<void(CPictureFrame&)> m_fnAction;
  uint32_t CGpuFrameWaits::*m_pCounted; // null: nothing counted
  uint32_t m_uWaits;                    // what Waits() adds up to
};
} // namespace

// Each kind of wait is counted in the frame that made it, once; the next
// present hands the counts on as the presented frame's and starts at none.
// Reading back in a capture scope is counted apart; what waits for nothing
// (a write into a picture the frame before drew, constants changed between
// two draws) is not counted.
TEST(GpuFrameWaits, EachWaitIsCountedInTheFrameThatMadeIt)
{
  ASSERT_TRUE(TestRendererUp());
  CPictureFrame frame;
  MakeTarget(frame.m_Target, 16, 16);
  frame.m_Picture.Create(16, 16, ImageFormat_BGRA, 0);
  for (int i = 0; i < 16 * 16; ++i)
    reinterpret_cast<uint32_t*>(frame.m_Picture.m_Pixels.Data())[i] = 0xFF808080u;
  frame.m_Picture.SetName("test picture");
  {
    RenderLock lock;
    frame.m_Picture.Upload();
  }
  CGpuContext& context = *g_Renderer.m_spContext;

  const CWaitCase cases[] = {
      {"a read-back of the target drawn", false, [](CPictureFrame& f) { ReadPixels(f.m_Target); },
       &CGpuFrameWaits::m_uReadBacks, 1},
      {"the same read-back for a capture", false,
       [](CPictureFrame& f) {
         CGpuCaptureScope capture(g_Renderer.m_spContext.get());
         ReadPixels(f.m_Target);
       },
       &CGpuFrameWaits::m_uCaptureReadBacks, 0},
      {"a write into the picture drawn", false, WritePicture, &CGpuFrameWaits::m_uWritesInUse, 1},
      {"a write into the picture the frame before drew", true, WritePicture, nullptr, 0},
      {"an event asked for in its frame", false,
       [](CPictureFrame&) {
         RenderLock lock;
         std::shared_ptr<CGpuQuery> query;
         ASSERT_EQ(g_Renderer.m_spDevice->CreateQuery(GpuQuery_Event, query), kGpuOk);
         g_Renderer.m_spContext->End(query.get());
         bool done = false;
         g_Renderer.m_spContext->GetData(query.get(), &done, 0);
       },
       &CGpuFrameWaits::m_uOwnQueryReads, 1},
      {"a flush", false,
       [](CPictureFrame&) {
         RenderLock lock;
         g_Renderer.m_spContext->Flush();
       },
       &CGpuFrameWaits::m_uFlushes, 1},
      {"constants changed between draws", false,
       [](CPictureFrame& f) {
         RenderLock lock;
         PushRenderTarget(&f.m_Target);
         DrawRect(0, 0, 8, 8, 0, 0xFF0000FFu);
         DrawRect(8, 8, 16, 16, 0, 0xFF00FF00u);
         DrawRect(0, 8, 8, 16, 0, 0xFFFF0000u);
         PopRenderTarget();
       },
       nullptr, 0},
  };
  for (const CWaitCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    g_Renderer.Present();
    DrawPicture(frame);
    if (c.m_bPresentFirst)
      g_Renderer.Present();
    const uint64_t serial = context.GetFrameSerial();
    c.m_fnAction(frame);
    const CGpuFrameWaits open = context.GetFrameWaits();
    EXPECT_EQ(open.Waits(), c.m_uWaits);
    if (c.m_pCounted)
    {
      EXPECT_EQ(open.*c.m_pCounted, 1u);
    }
    g_Renderer.Present();
    EXPECT_EQ(context.GetFrameSerial(), serial + 1);
    EXPECT_EQ(context.GetFrameWaits().Waits() + context.GetFrameWaits().m_uCaptureReadBacks, 0u);
    EXPECT_EQ(context.GetPresentedFrameWaits().Waits(), c.m_uWaits);
    if (c.m_pCounted)
    {
      EXPECT_EQ(context.GetPresentedFrameWaits().*c.m_pCounted, 1u);
    }
  }
}

// A constant buffer written in part between two draws keeps the bytes the
// write left alone: the whole buffer goes into fresh storage from its copy.
TEST(GpuFrameWaits, PartWritesOfAConstantBufferKeepTheRestOfItsBytes)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  CGpuDevice& device = *g_Renderer.m_spDevice;
  CGpuContext& context = *g_Renderer.m_spContext;
  std::vector<uint8_t> first(64), second(16, 0xAB);
  for (size_t i = 0; i < first.size(); ++i)
    first[i] = static_cast<uint8_t>(i + 1);
  CGpuBufferDesc desc;
  desc.m_uByteWidth = 64;
  desc.m_uBindFlags = GpuBind_ConstantBuffer;
  CGpuSubresourceData initial;
  initial.m_pData = first.data();
  std::shared_ptr<CGpuBuffer> buffer;
  ASSERT_EQ(device.CreateBuffer(desc, &initial, buffer), kGpuOk);
  CGpuBox box;
  box.m_uLeft = 16;
  box.m_uRight = 32;
  box.m_uBottom = 1;
  context.UpdateSubresource(buffer.get(), 0, &box, second.data(), 16, 0);
  CGpuBufferDesc stagingDesc;
  stagingDesc.m_uByteWidth = 64;
  stagingDesc.m_eUsage = GpuUsage_Staging;
  stagingDesc.m_uCpuAccess = GpuCpuAccess_Read;
  std::shared_ptr<CGpuBuffer> staging;
  ASSERT_EQ(device.CreateBuffer(stagingDesc, nullptr, staging), kGpuOk);
  context.CopyResource(staging.get(), buffer.get());
  CGpuMappedSubresource mapped;
  ASSERT_EQ(context.Map(staging.get(), 0, GpuMap_Read, 0, mapped), kGpuOk);
  std::vector<uint8_t> expected = first;
  std::copy(second.begin(), second.end(), expected.begin() + 16);
  const uint8_t* bytes = static_cast<const uint8_t*>(mapped.m_pData);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 64), expected);
  context.Unmap(staging.get(), 0);
}

namespace
{
// One flat quad from a reservation of the vertex ring of the given size.
void DrawQuadReserving(int bytes, float size, Color32 colour)
{
  std::vector<CImageD3D*> scratch;
  CVertexBatch batch(scratch, AllocVertices(bytes, VertexFormat_V), 4);
  CVertex_V* v = reinterpret_cast<CVertex_V*>(batch.m_pCursor);
  v[0] = {0, 0, 0};
  v[1] = {size, 0, 0};
  v[2] = {0, size, 0};
  v[3] = {size, size, 0};
  FlushVertices_V(batch, CDrawParams(DrawMode_Alpha, colour));
}
} // namespace

// A lap of the vertex ring in reservations that run over its segments'
// borders, then a frame that keeps the GPU busy and wraps the ring: the
// segments the lap left were fenced as it left them, long done, so the wrap
// waits for nothing of the busy frame.
TEST(GpuFrameWaits, TheVertexRingWrapsWithoutWaitingForTheFrameItWrapsIn)
{
  ASSERT_TRUE(TestRendererUp());
  if (!g_Renderer.m_spDynamicVertexBuffer->IsPersistentlyMapped())
    GTEST_SKIP() << "the driver maps no buffer for good: its ring never waits";
  CImageD3D small, large;
  MakeTarget(small, 16, 16);
  MakeTarget(large, 1024, 1024);
  CGpuContext& context = *g_Renderer.m_spContext;
  // Not a divisor of a segment: reservations straddle its borders.
  constexpr int kReservation = 40000;
  {
    RenderLock lock;
    PushRenderTarget(&small);
    while (g_Renderer.m_iAllocEnd + 2 * kReservation <= kDynamicVertexBytes)
      DrawQuadReserving(kReservation, 16.0f, 0xFF336699u);
    PopRenderTarget();
  }
  g_Renderer.Present();
  {
    // The lap's frame is done, as it long is when a running game's ring
    // comes round: on a loaded machine the driver may still be at it.
    RenderLock lock;
    glFinish();
  }
  {
    RenderLock lock;
    PushRenderTarget(&large);
    for (int i = 0; i < 4; ++i)
      DrawRect(0, 0, 1024, 1024, 0, 0x80FF8040u, DrawMode_Alpha);
    PopRenderTarget();
    PushRenderTarget(&small);
    DrawQuadReserving(kReservation, 16.0f, 0xFF996633u);
    DrawQuadReserving(kReservation, 16.0f, 0xFF996633u);
    PopRenderTarget();
  }
  EXPECT_LT(g_Renderer.m_iAllocEnd, 2 * kReservation) << "the ring did not wrap";
  EXPECT_EQ(context.GetFrameWaits().m_uFenceWaits, 0u);
  g_Renderer.Present();
}
