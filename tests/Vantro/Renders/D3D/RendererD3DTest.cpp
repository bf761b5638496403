// The renderer's device side: creation, pipeline objects, resize, present,
// display modes, adapter text, the GPU wait and speed test, shut-down.

#include <cstring>

#include "../../GpuTestUtil.h"
#include "Vantro/FramePacer.h"
#include "Vantro/Platform/GlWindow.h"

namespace
{
// Exercises the one global renderer against a real device and compares what it reports or reads
// back with exact values. The fixture brings the renderer up before each of its tests, while the
// tests on plain formatting and filtering functions need no device. Because the renderer outlives
// a single test, changes such as the blocking flag, the pacer pointer and the window size are put
// back before a test ends. Tests that touch the context directly hold a RenderLock, and those that
// check a method's own locking call it with none held. The shut-down test tears the device down
// and builds it again.
class RendererDevice : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
};

// Returns count 32-bit words of a GPU buffer, starting at word first, by copying the whole buffer
// into a staging one the CPU may read. The caller holds the render lock and keeps first + count
// within the buffer. Failures use EXPECT because ASSERT cannot be used in a function that returns
// a value.
std::vector<uint32_t> ReadBufferWords(CGpuBuffer& buffer, size_t first, size_t count)
{
  CRendererD3D& renderer = g_Renderer;
  CGpuBufferDesc desc;
  // CopyResource needs both buffers to have the same size, so the staging buffer takes its width
  // from the source even when few words are wanted.
  desc.m_uByteWidth = buffer.GetDesc().m_uByteWidth;
  desc.m_eUsage = GpuUsage_Staging;
  desc.m_uCpuAccess = GpuCpuAccess_Read;
  std::shared_ptr<CGpuBuffer> staging;
  EXPECT_EQ(renderer.m_spDevice->CreateBuffer(desc, nullptr, staging), kGpuOk);
  renderer.m_spContext->CopyResource(staging.get(), &buffer);
  CGpuMappedSubresource mapped;
  EXPECT_EQ(renderer.m_spContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped), kGpuOk);
  const uint32_t* words = static_cast<const uint32_t*>(mapped.m_pData) + first;
  // The words are copied out before Unmap, since the mapped pointer is not valid after it.
  std::vector<uint32_t> out(words, words + count);
  renderer.m_spContext->Unmap(staging.get(), 0);
  return out;
}
} // namespace

TEST_F(RendererDevice, InitCreatesTheSharedPipelineObjects)
{
  CRendererD3D& renderer = g_Renderer;
  RenderLock lock;
  ASSERT_TRUE(renderer.m_spConstantBuffer && renderer.m_spDynamicVertexBuffer && renderer.m_spQuadIndexBuffer);
  EXPECT_EQ(renderer.m_spConstantBuffer->GetDebugName(), "Global");
  EXPECT_EQ(renderer.m_spConstantBuffer->GetDesc().m_uByteWidth, 288u);
  EXPECT_EQ(renderer.m_spDynamicVertexBuffer->GetDebugName(), "Dyn Vertices");
  EXPECT_EQ(renderer.m_spDynamicVertexBuffer->GetDesc().m_uByteWidth, 4194304u);
  EXPECT_EQ(renderer.m_spDynamicVertexBuffer->GetDesc().m_eUsage, GpuUsage_Dynamic);
  EXPECT_EQ(renderer.m_spQuadIndexBuffer->GetDebugName(), "Quad Indices");
  // Each quad takes six indices over four vertices, 4q + {0, 1, 2, 3, 3, 4}, where the repeated 3
  // and the next quad's first vertex join the quads into one strip. For 32768 quads that is
  // 196608, less the last join, which has no quad to lead to: 196607.
  EXPECT_EQ(renderer.m_iQuadIndexCount, 196607);
  EXPECT_EQ(ReadBufferWords(*renderer.m_spQuadIndexBuffer, 0, 12),
            (std::vector<uint32_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8}));
  // Word 196601 is the join of quad 32766, 4 * 32766 + 4 = 131068. The five after it are the last
  // quad, 131068 to 131071 with its final vertex repeated.
  EXPECT_EQ(ReadBufferWords(*renderer.m_spQuadIndexBuffer, 196601, 6),
            (std::vector<uint32_t>{131068, 131068, 131069, 131070, 131071, 131071}));
  // Stroke draws with the very same blend state as Alpha.
  EXPECT_EQ(renderer.m_aspBlendStates[DrawMode_Stroke], renderer.m_aspBlendStates[DrawMode_Alpha]);
  // The table is indexed by draw mode, so its order must follow the enumeration. Alpha stands
  // twice because the stroke mode shares that state object and with it the name.
  const char* names[] = {"Copy", "Alpha", "Inverse", "Multiply", "Add", "Alpha", "ColorBleed", "Max", "Erase", "PreMulAlpha"};
  for (int mode = 0; mode < kBlendStateCount; ++mode)
  {
    ASSERT_TRUE(renderer.m_aspBlendStates[mode]);
    EXPECT_EQ(renderer.m_aspBlendStates[mode]->GetDebugName(), names[mode]);
  }
  EXPECT_FALSE(renderer.m_aspBlendStates[DrawMode_Copy]->GetDesc().m_Target0.m_bBlendEnable);
  EXPECT_EQ(renderer.m_aspBlendStates[DrawMode_Max]->GetDesc().m_Target0.m_eBlendOp, GpuBlendOp_Max);
  for (int index = 0; index < kSamplerCount; ++index)
  {
    ASSERT_TRUE(renderer.m_aspSamplers[index]);
    const CGpuSamplerDesc& desc = renderer.m_aspSamplers[index]->GetDesc();
    // The sampler index encodes two choices: index % 3 picks the addressing and index / 3 the
    // filter group. Index 4, for example, is border addressing with linear filtering between
    // levels, and index 7 is border addressing held to level 0.
    const GpuAddress addressing[3] = {GpuAddress_Clamp, GpuAddress_Border, GpuAddress_Wrap};
    EXPECT_EQ(desc.m_eAddressU, addressing[index % 3]);
    EXPECT_EQ(desc.m_eFilter, index >= 3 && index < 6 ? GpuFilter_MinMagMipLinear : GpuFilter_MinMagLinearMipPoint);
    // The last three hold level 0 alone, for draws that magnify at every pixel.
    EXPECT_EQ(desc.m_fMaxLod == 0.0f, index >= 6);
  }
  // Without culling, a quad is drawn whichever way its corners wind, so mirroring transforms do
  // not make it vanish.
  EXPECT_EQ(renderer.m_spRasterizerState->GetDesc().m_eCull, GpuCull_None);
  EXPECT_FALSE(renderer.m_spRasterizerState->GetDesc().m_bDepthClip);
  EXPECT_EQ(renderer.m_lVertexPrograms.size(), 7u);
  EXPECT_EQ(renderer.m_lPixelPrograms.size(), 10u);
}

// Calls Init on a renderer that is already up, the path a resize takes, and compares object
// addresses taken beforehand to show that the swap chain, vertex ring and blend state are reused
// rather than rebuilt.
TEST_F(RendererDevice, ResizingKeepsTheSwapChainAndThePipeline)
{
  CRendererD3D& renderer = g_Renderer;
  CImageD3D& display = TestDisplayImage();
  CGpuSwapChain* swapChain = renderer.m_spSwapChain.get();
  CGpuBuffer* ring = renderer.m_spDynamicVertexBuffer.get();
  CGpuBlendState* alpha = renderer.m_aspBlendStates[DrawMode_Alpha].get();
  // The second pass shows that Init can also follow an Init that found everything in place.
  for (int pass = 0; pass < 2; ++pass)
  {
    ASSERT_TRUE(renderer.Init(TestWindow(), display));
    EXPECT_EQ(renderer.m_spSwapChain.get(), swapChain);
    EXPECT_EQ(renderer.m_spSwapChain->GetDesc().m_uBufferCount, 2u);
    EXPECT_EQ(renderer.m_spDynamicVertexBuffer.get(), ring);
    EXPECT_EQ(renderer.m_aspBlendStates[DrawMode_Alpha].get(), alpha);
    ASSERT_TRUE(display.m_spTexture && display.m_spRenderTargetView);
    EXPECT_TRUE(display.m_spTexture->IsBackBuffer());
    EXPECT_EQ(display.m_spTexture->GetDesc().m_uWidth, static_cast<uint32_t>(kTestDisplayWidth));
    EXPECT_EQ(renderer.m_iTransformIdCounter, -1); // the state caches were reset
  }
}

TEST_F(RendererDevice, PresentShowsTheFrameAndTheFrameHooksLeaveTheGpuAlone)
{
  CRendererD3D& renderer = g_Renderer;
  {
    RenderLock lock;
    PushRenderTarget(&TestDisplayImage());
    ClearRenderTarget(0xFF204060);
    PopRenderTarget();
  }
  // The draw count and the bound target are given stale values first, so the checks below pass
  // only if the frame hooks really reset them.
  renderer.m_Stats.m_iDraws = 5;
  renderer.m_pBoundRenderTarget = &TestDisplayImage();
  BeginFrameStats();
  MarkGpuTimestamp(0);
  EXPECT_EQ(renderer.m_Stats.m_iDraws, 0);
  EXPECT_EQ(renderer.m_pBoundRenderTarget, nullptr);
  // Both ways of presenting are run, and outside any RenderLock, so the thread check at the end
  // tells whether Present released its own.
  for (bool block : {true, false})
  {
    renderer.m_bBlockOnPresent = block;
    renderer.Present();
  }
  renderer.m_bBlockOnPresent = true;
  EXPECT_FALSE(GpuIsThreadAttached()); // the lock was let go
}

// After the swap the window's buffer holds whatever it held: the presented
// frame comes back from the copy Present kept.
TEST_F(RendererDevice, TheLastPresentedFrameComesBackIntoTheWindowsBuffer)
{
  CRendererD3D& renderer = g_Renderer;
  // A second colour makes sure the copy is renewed: a copy left from the first round would fail
  // the second.
  for (const uint32_t colour : {0xFF204060u, 0xFF80C020u})
  {
    {
      RenderLock lock;
      PushRenderTarget(&TestDisplayImage());
      ClearRenderTarget(colour);
      PopRenderTarget();
    }
    // The request covers the next present only, so it is repeated in every round.
    renderer.KeepNextFrame();
    renderer.Present();
    RenderLock lock;
    PushRenderTarget(&TestDisplayImage());
    // Overwriting the window's buffer with a third colour means the pixels read below can only
    // come from the kept copy.
    ClearRenderTarget(0xFFFF00FFu);
    PopRenderTarget();
    ASSERT_TRUE(renderer.RestoreLastFrame());
    const std::vector<uint32_t> pixels = ReadPixels(TestDisplayImage());
    ASSERT_FALSE(pixels.empty());
    int others = 0;
    for (uint32_t pixel : pixels)
      others += pixel != colour;
    EXPECT_EQ(others, 0) << std::hex << colour << " first " << pixels[0];
  }
}

// Only a present asked to keep its frame copies it: the frames presented
// after it leave the kept one as it was.
TEST_F(RendererDevice, APresentNotAskedToKeepItsFrameCopiesNothing)
{
  CRendererD3D& renderer = g_Renderer;
  const uint32_t kept = 0xFF3060A0u;
  int presented = 0;
  // Only the first colour is presented with a request to keep it. If every present made a copy,
  // the restore would bring back 0xFF10E0F0 instead of 0xFF3060A0.
  for (const uint32_t colour : {kept, 0xFFC04010u, 0xFF10E0F0u})
  {
    {
      RenderLock lock;
      PushRenderTarget(&TestDisplayImage());
      ClearRenderTarget(colour);
      PopRenderTarget();
    }
    if (presented++ == 0)
      renderer.KeepNextFrame();
    renderer.Present();
  }
  RenderLock lock;
  ASSERT_TRUE(renderer.RestoreLastFrame());
  const std::vector<uint32_t> pixels = ReadPixels(TestDisplayImage());
  ASSERT_FALSE(pixels.empty());
  int others = 0;
  for (uint32_t pixel : pixels)
    others += pixel != kept;
  EXPECT_EQ(others, 0) << "first " << std::hex << pixels[0];
}

TEST(RendererMessages, PresentFailuresNameTheirCause)
{
  struct CCase
  {
    GpuResult m_eResult, m_eReason;
    const char* m_pText;
  };
  // The removal reason matters only when the result is device removed. A reason without wording of
  // its own is printed as hex, as is any result that is neither removed nor reset.
  const CCase cases[] = {
      {kGpuDeviceRemoved, kGpuOutOfMemory, "Rendering error: Out of memory"},
      {kGpuDeviceRemoved, kGpuDeviceRemoved, "Rendering error: The video card was removed from the system"},
      {kGpuDeviceRemoved, kGpuDriverInternalError, "Rendering error: The driver encountered a problem"},
      {kGpuDeviceRemoved, kGpuFail, "Rendering error: Device removal 0x80004005"},
      {kGpuDeviceReset, kGpuOk, "Rendering error: Device was reset"},
      {kGpuInvalidCall, kGpuOk, "Rendering error: 0x887a0001"},
  };
  for (const CCase& c : cases)
    EXPECT_EQ(PresentErrorMessage(c.m_eResult, c.m_eReason), c.m_pText);
}

TEST(RendererModes, RefreshRatesPrintWithoutTrailingZeros)
{
  EXPECT_EQ(FormatRefreshRate(60, 1), "60");
  // 60000 / 1001 is 59.9400599..., which rounds to seven significant digits. A zero denominator,
  // as in the last case, gives "0" instead of a division.
  EXPECT_EQ(FormatRefreshRate(60000, 1001), "59.94006");
  EXPECT_EQ(FormatRefreshRate(120, 1), "120");
  EXPECT_EQ(FormatRefreshRate(75, 2), "37.5");
  EXPECT_EQ(FormatRefreshRate(0, 1), "0");
  EXPECT_EQ(FormatRefreshRate(60, 0), "0");
}

TEST(RendererModes, FullscreenModesMustRunAtAboutSixtyHertz)
{
  struct CCase
  {
    uint32_t m_uNumerator, m_uDenominator;
    GpuFormat m_eFormat;
    bool m_bUsable;
  };
  // Rates of 58 and 62 still pass while 50 and 75 do not. The last two cases have a rate of 60 but
  // fail on the pixel format and on a zero denominator.
  const CCase cases[] = {
      {60, 1, GpuFormat_R8G8B8A8, true},    {60000, 1001, GpuFormat_R8G8B8A8, true}, {58, 1, GpuFormat_R8G8B8A8, true},
      {62, 1, GpuFormat_R8G8B8A8, true},    {50, 1, GpuFormat_R8G8B8A8, false},      {75, 1, GpuFormat_R8G8B8A8, false},
      {60, 1, GpuFormat_B8G8R8A8, false},   {60, 0, GpuFormat_R8G8B8A8, false},
  };
  for (const CCase& c : cases)
  {
    CGpuModeDesc mode;
    mode.m_RefreshRate = {c.m_uNumerator, c.m_uDenominator};
    mode.m_eFormat = c.m_eFormat;
    EXPECT_EQ(IsUsableFullscreenMode(mode), c.m_bUsable) << c.m_uNumerator << "/" << c.m_uDenominator;
  }
}

TEST(RendererModes, ModesAreKeptWithinOnePercentOfTheAspect)
{
  std::vector<CGpuModeDesc> modes;
  // Against 16 / 9 = 1.7778, 1366 x 768 is 1.7786 and 1360 x 768 is 1.7708, about 0.4 percent off,
  // so both stay. 1280 x 1024 is 1.25 and goes.
  const uint32_t sizes[][2] = {{1920, 1080}, {1366, 768}, {1360, 768}, {1280, 1024}, {1920, 1080}};
  for (const auto& size : sizes)
  {
    CGpuModeDesc mode;
    mode.m_uWidth = size[0];
    mode.m_uHeight = size[1];
    mode.m_RefreshRate = {60000, 1001};
    modes.push_back(mode);
  }
  std::vector<CDisplayMode> wide = FilterDisplayModes(modes, 16.0f / 9.0f);
  ASSERT_EQ(wide.size(), 4u); // duplicates kept, 1280 x 1024 dropped
  EXPECT_EQ(wide[1].m_iWidth, 1366);
  EXPECT_EQ(wide[2].m_iWidth, 1360);
  // The rate is cut to a whole number, not rounded: 59.94 becomes 59.
  EXPECT_EQ(wide[0].m_iRefreshRate, 59);
  // An aspect of 0 switches the filter off, so all five modes come back.
  EXPECT_EQ(FilterDisplayModes(modes, 0.0f).size(), 5u);
}

TEST_F(RendererDevice, DisplayModesAndAdapterComeFromTheSystem)
{
  CRendererD3D& renderer = g_Renderer;
  std::vector<CDisplayMode> modes = GetDisplayModes(0.0f);
  ASSERT_FALSE(modes.empty());
  for (const CDisplayMode& mode : modes)
  {
    EXPECT_GT(mode.m_iWidth, 0);
    EXPECT_GT(mode.m_iRefreshRate, 0); // a rate nobody reports counts as 60 Hz
  }
  ASSERT_TRUE(renderer.GetOutput());

  std::string info = renderer.GetAdapterInfo();
  EXPECT_NE(info.find("\nDeviceId: 0x"), std::string::npos) << info;
  EXPECT_NE(info.find("\nDedicatedVideoMemory: "), std::string::npos);
  EXPECT_NE(info.find(" MiB\nSharedSystemMemory: "), std::string::npos);
  EXPECT_NE(info.substr(0, info.find('\n')), ""); // the renderer's name
  // The real adapter's text varies by machine, so only its layout is checked above. This made-up
  // description fixes the exact text, with sizes turned from bytes to MiB: 8 << 30 bytes is 8192
  // MiB.
  CGpuAdapterDesc desc;
  desc.m_sDescription = "Example GPU";
  desc.m_uVendorId = 0x10DE;
  desc.m_uDeviceId = 0x1B80;
  desc.m_uDedicatedVideoMemory = 8ull << 30;
  desc.m_uSharedSystemMemory = 3ull << 20;
  EXPECT_EQ(FormatAdapterInfo(desc), "Example GPU\nDeviceId: 0x10de,0x1b80\nDedicatedVideoMemory: 8192 MiB\nSharedSystemMemory: 3 MiB");
}

TEST_F(RendererDevice, WindowedWhileWindowedChangesNothing)
{
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetDisplayMode(800, 600, false), 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("SetDisplayMode 800x600 Windowed"), std::string::npos);
  // Starts as the opposite of the expected answer, so the check fails if GetFullscreenState writes
  // nothing.
  bool fullscreen = true;
  g_Renderer.m_spSwapChain->GetFullscreenState(fullscreen, nullptr);
  EXPECT_FALSE(fullscreen);
}

// The offscreen display offers its desktop mode, 1024 x 768 at a rate it
// cannot tell (60 Hz).
TEST_F(RendererDevice, SwitchingToFullscreenAndBack)
{
  CRendererD3D& renderer = g_Renderer;
  // The pacer follows the switch at once.
  CFramePacer pacer;
  // A rate of 0 lets the 60 checked below come only from the switch.
  pacer.m_iRefreshRate = 0;
  renderer.m_pFramePacer = &pacer;
  testing::internal::CaptureStdout();
  // The size asked for is not one the display offers, so the switch settles on 1024 x 768, as the
  // log shows.
  EXPECT_EQ(SetDisplayMode(1000, 700, true), 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("SetDisplayMode 1000x700 Fullscreen\nSwitching to 1024x768 60\n"), std::string::npos) << log;
  bool fullscreen = false;
  renderer.m_spSwapChain->GetFullscreenState(fullscreen, nullptr);
  EXPECT_TRUE(fullscreen);
  EXPECT_EQ(pacer.m_iRefreshRate, 60);
  // The pacer lives on this test's stack, so the global renderer must let go of it before the test
  // returns.
  renderer.m_pFramePacer = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetDisplayMode(640, 480, false), 0);
  testing::internal::GetCapturedStdout();
  renderer.m_spSwapChain->GetFullscreenState(fullscreen, nullptr);
  EXPECT_FALSE(fullscreen);
  // Back to the test size, as the window layer would after a resize.
  Sys_SetWindowSize(TestWindow(), kTestDisplayWidth, kTestDisplayHeight);
  ASSERT_TRUE(renderer.Init(TestWindow(), TestDisplayImage()));
}

// The main thread may make static and dynamic buffers without holding the
// render lock: they take it themselves.
TEST_F(RendererDevice, BuffersAreMadeWithoutTheCallersLock)
{
  ASSERT_FALSE(GpuIsThreadAttached());
  const uint32_t words[4] = {1, 2, 3, 0xDEADBEEF};
  std::shared_ptr<CGpuBuffer> vertices, constants;
  testing::internal::CaptureStdout();
  g_Renderer.CreateStaticBuffer(vertices, GpuBind_VertexBuffer, words, sizeof(words));
  g_Renderer.CreateDynamicBuffer(constants, GpuBind_ConstantBuffer, GpuUsage_Default, 0, 64);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.find("without the render lock"), std::string::npos) << log;
  ASSERT_TRUE(vertices);
  ASSERT_TRUE(constants);
  EXPECT_EQ(constants->GetDesc().m_uByteWidth, 64u);
  uint32_t back[4] = {};
  g_Renderer.ReadBackBuffer(vertices.get(), back, sizeof(back));
  EXPECT_EQ(memcmp(back, words, sizeof(words)), 0);
  EXPECT_FALSE(GpuIsThreadAttached());
  RenderLock lock; // released on the attached thread
  // Locals are destroyed in reverse order, so the lock, declared last, would go before the
  // buffers. Resetting them here releases them while the thread is still attached.
  vertices.reset();
  constants.reset();
}

TEST_F(RendererDevice, WaitForGpuReturnsWithTheCachesReset)
{
  // Any value other than -1 would do; it shows that the wait itself resets the caches.
  g_Renderer.m_iTransformIdCounter = 5;
  g_Renderer.WaitForGpu();
  EXPECT_EQ(g_Renderer.m_iTransformIdCounter, -1);
  EXPECT_FALSE(GpuIsThreadAttached());
}

TEST_F(RendererDevice, TheSpeedTestDrawsAndReadsBack)
{
  int textures = g_Renderer.m_iTextureCount;
  int milliseconds = BenchmarkGpu();
  EXPECT_GE(milliseconds, 0);
  EXPECT_EQ(g_Renderer.m_iTextureCount, textures); // both images were released
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
}

TEST_F(RendererDevice, TextureCountersFollowUploadsAndReleases)
{
  CRendererD3D& renderer = g_Renderer;
  // Other images may hold textures already, so the counters are compared with their values at the
  // start.
  int count = renderer.m_iTextureCount, bytes = renderer.m_iTextureBytes;
  CImageD3D image;
  image.Create(100, 50, ImageFormat_BGRA, 0);
  image.Upload();
  ASSERT_TRUE(image.m_spTexture);
  // The texture's height is rounded up from 50 to 52, and the byte counter follows the rounded
  // size: 100 * 52 * 4 = 20800.
  EXPECT_EQ(image.m_spTexture->GetDesc().m_uHeight, 52u);
  EXPECT_EQ(renderer.m_iTextureCount, count + 1);
  EXPECT_EQ(renderer.m_iTextureBytes, bytes + 100 * 52 * 4);
  EXPECT_FALSE(image.HasPixels());
  image.ReleaseTexture();
  EXPECT_EQ(renderer.m_iTextureCount, count);
  EXPECT_EQ(renderer.m_iTextureBytes, bytes);
  EXPECT_TRUE(image.m_uFlags & ImageFlag_Dirty); // the next use uploads again
}

// Shut-down releases everything and a new device can follow (the last test
// here: the others bring the renderer up again when they need it).
TEST_F(RendererDevice, ShutdownReleasesAndTheRendererComesBack)
{
  CRendererD3D& renderer = g_Renderer;
  // This image is made before the shut-down and released after it, to show that an image may
  // outlive its device.
  CImageD3D kept;
  kept.Create(8, 8, ImageFormat_BGRA, ImageFlag_RenderTarget);
  kept.Upload();
  renderer.Shutdown();
  EXPECT_FALSE(renderer.m_spDevice || renderer.m_spContext || renderer.m_spSwapChain || renderer.m_spDynamicVertexBuffer);
  EXPECT_EQ(renderer.m_iQuadIndexCount, 0);
  EXPECT_FALSE(Sys_GlHasContext());
  kept.Release(); // after the device: nothing left to delete
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  // Drawing and reading back a rectangle shows that the rebuilt device works, not merely that it
  // exists. The target is declared after the lock, so it is destroyed while the lock is still
  // held.
  CImageD3D target;
  MakeTarget(target, 8, 4);
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  DrawRect(2, 1, 4, 3, 0, 0xFFFFFFFF);
  PopRenderTarget();
  ExpectRect(ReadPixels(target), 8, 2, 1, 4, 3, 0xFFFFFFFF, 0xFF000000);
}
