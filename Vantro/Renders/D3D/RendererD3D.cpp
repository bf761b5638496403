/*
 * Brings up the GPU device and its swap chain, presents finished frames, switches display modes,
 * tears everything down and times a fixed workload. CreateDevice must succeed before Init; the
 * first Init makes the swap chain and the pipeline objects, later ones only resize. Code here that
 * calls the device context holds the recursive render lock, whose outermost level attaches the GL
 * context to the calling thread. The renderer caches what it bound last, so steps that change
 * bindings outside the draw path also reset those caches. The free functions near the end work on
 * the global renderer.
 */
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/FrameProfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vantro/FramePacer.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/System.h"

CRendererD3D g_Renderer;

CRendererD3D::CRendererD3D() = default;

CRendererD3D::~CRendererD3D() = default;

// Render lock -------------------------------------------------------------------

void CRendererD3D::LockRender()
{
  // The mutex is recursive, so one thread may nest locks. The depths change here only while it is
  // held and need no atomics. Lock, lock, unlock, unlock gives depths 1, 2, 1, 0: the context is
  // attached at the first step and detached at the last.
  m_RenderMutex.lock();
  if (m_iLockDepthA == 0)
    GpuAttachThread();
  ++m_iLockDepthA;
  ++m_iLockDepthB;
}

void CRendererD3D::UnlockRender()
{
  // The context is detached before the mutex is let go; otherwise the next thread could try to
  // attach it while it is still current on this one.
  --m_iLockDepthB;
  --m_iLockDepthA;
  if (m_iLockDepthA == 0)
    GpuDetachThread();
  m_RenderMutex.unlock();
}

bool CRendererD3D::IsRenderLockHeldByCaller()
{
  // On a recursive mutex try_lock succeeds for the owner and also when nobody holds it, so the
  // depth tells the two apart: 0 for a free mutex, at least 1 inside a RenderLock. The probe
  // itself leaves the depths alone.
  if (!m_RenderMutex.try_lock())
    return false;
  bool held = m_iLockDepthA > 0;
  m_RenderMutex.unlock();
  return held;
}

// Device and swap chain -----------------------------------------------------------

bool CRendererD3D::CreateDevice()
{
  RenderLock lock(this);
  static const GpuFeatureLevel s_aLevels[] = {GpuFeatureLevel_11_1, GpuFeatureLevel_11_0, GpuFeatureLevel_10_1,
                                              GpuFeatureLevel_10_0};
  GpuResult result = GpuCreateDevice(s_aLevels, 4, m_spDevice, nullptr, m_spContext);
  // A runtime that does not know 11.1 refuses the whole list.
  if (result == kGpuInvalidArg)
    result = GpuCreateDevice(s_aLevels + 1, 3, m_spDevice, nullptr, m_spContext);
  if (!GpuSucceeded(result))
    return false;
  // The lock was taken before the context existed.
  GpuAttachThread();
  // On success the value read back replaces the request, so the field holds what the device really
  // uses.
  if (GpuSucceeded(m_spDevice->SetMaximumFrameLatency(static_cast<uint32_t>(m_iMaxFrameLatency))))
    m_iMaxFrameLatency = static_cast<int32_t>(m_spDevice->GetMaximumFrameLatency());
  return true;
}

void CRendererD3D::SetMaxFrameLatency(int frames)
{
  // Without a device, or when the device refuses, the old setting stays.
  if (m_spDevice && GpuSucceeded(m_spDevice->SetMaximumFrameLatency(static_cast<uint32_t>(frames))))
    m_iMaxFrameLatency = frames;
}

bool CRendererD3D::Init(SysWindow* window, CImageD3D& display)
{
  if (!m_spDevice || !m_spContext)
    return false;
  RenderLock lock(this);
  // As with DXGI, the back buffer can only be resized once nothing refers to it: the context lets
  // go of its target, the display image drops its texture and views, and the flush carries out
  // pending releases.
  m_spContext->OMSetRenderTargets(0, nullptr);
  m_pBoundRenderTarget = nullptr;
  display.ReleaseTexture();
  m_spContext->Flush();

  const bool resize = m_spSwapChain != nullptr;
  if (resize)
  {
    // Buffer count, format and flag repeat those of the creation branch below, so a resize changes
    // the size alone.
    if (!GpuSucceeded(m_spSwapChain->ResizeBuffers(2, static_cast<uint32_t>(display.m_iWidth), static_cast<uint32_t>(display.m_iHeight),
                                                   GpuFormat_B8G8R8A8, GpuSwapChain_AllowModeSwitch)))
      return false;
  }
  else
  {
    std::shared_ptr<CGpuAdapter> adapter;
    if (!GpuSucceeded(m_spDevice->GetAdapter(adapter)))
      return false;
    CGpuSwapChainDesc desc;
    desc.m_BufferDesc.m_uWidth = static_cast<uint32_t>(display.m_iWidth);
    desc.m_BufferDesc.m_uHeight = static_cast<uint32_t>(display.m_iHeight);
    desc.m_BufferDesc.m_RefreshRate = {60, 1};
    desc.m_BufferDesc.m_eFormat = GpuFormat_B8G8R8A8;
    desc.m_uSampleCount = 1;
    desc.m_uBufferUsage = GpuBufferUsage_RenderTargetOutput;
    desc.m_uBufferCount = 2;
    desc.m_pOutputWindow = window;
    desc.m_bWindowed = true;
    desc.m_uFlags = GpuSwapChain_AllowModeSwitch;
    if (!GpuSucceeded(adapter->CreateSwapChain(*m_spDevice, desc, m_spSwapChain)))
      return false;
    adapter->MakeWindowAssociation(window, 0);
  }
  // The display image adopts buffer 0 as its texture, so later drawing treats it like another
  // render target. It has to be fetched again after each resize.
  if (!GpuSucceeded(m_spSwapChain->GetBuffer(0, display.m_spTexture)) ||
      !GpuSucceeded(m_spDevice->CreateRenderTargetView(display.m_spTexture, nullptr, display.m_spRenderTargetView)))
    return false;
  display.m_spRenderTargetView->SetDebugName(display.GetName());
  // Pipeline objects and programs do not depend on the back buffer's size and outlive a resize.
  if (!resize)
  {
    if (!CreatePipelineObjects())
      return false;
    LoadBuiltInPrograms();
  }
  ResetStateCache();
  return true;
}

std::string PresentErrorMessage(GpuResult result, GpuResult removedReason)
{
  char message[128];
  // The removal reason counts only for this result. A reason without its own text is printed as at
  // least eight hex digits, so 0x1f reads 0x0000001f.
  if (result == kGpuDeviceRemoved)
  {
    if (removedReason == kGpuOutOfMemory)
      return "Rendering error: Out of memory";
    if (removedReason == kGpuDeviceRemoved)
      return "Rendering error: The video card was removed from the system";
    if (removedReason == kGpuDriverInternalError)
      return "Rendering error: The driver encountered a problem";
    snprintf(message, sizeof(message), "Rendering error: Device removal 0x%.8x", static_cast<unsigned>(removedReason));
    return message;
  }
  if (result == kGpuDeviceReset)
    return "Rendering error: Device was reset";
  snprintf(message, sizeof(message), "Rendering error: 0x%.8x", static_cast<unsigned>(result));
  return message;
}

void CRendererD3D::Present()
{
  if (!m_spSwapChain)
  {
    VASSERT(false);
    return;
  }
  const uint32_t interval = m_bVsync ? 1 : 0;
  GpuResult result;
  if (m_bBlockOnPresent)
  {
    // This path keeps the lock for the whole wait, so other threads that need the device wait as
    // well.
    RenderLock lock(this);
    {
      CProfilePass pass("present");
      result = m_spSwapChain->Present(interval, 0);
    }
    GetFrameProfile().EndFrame();
  }
  else
  {
    // The lock is let go between tries so the loader thread can use the device.
    for (;;)
    {
      {
        RenderLock lock(this);
        result = m_spSwapChain->Present(interval, GpuPresent_DoNotWait);
        // The profile's frame ends once, on the try that got a final answer, not on each retry.
        if (result != kGpuStillDrawing)
          GetFrameProfile().EndFrame();
      }
      if (result != kGpuStillDrawing)
        break;
      Sys_SleepMs(1);
    }
  }
  // An occluded window is no error: the frame was just not visible.
  if (result == kGpuOk || result == kGpuOccluded)
    return;
  GpuResult reason = result == kGpuDeviceRemoved && m_spDevice ? m_spDevice->GetDeviceRemovedReason() : kGpuOk;
  std::string message = PresentErrorMessage(result, reason);
  // A failed present never returns to the caller: the message is shown, or logged without a system
  // object, and the process exits with code 1.
  if (g_pSystem)
    g_pSystem->ShowMessage(message.c_str());
  else
    LogLine(message.c_str());
  Sys_ExitNow(1);
}

void CRendererD3D::KeepNextFrame()
{
  if (m_spSwapChain)
    m_spSwapChain->KeepNextFrame();
}

bool CRendererD3D::RestoreLastFrame()
{
  if (!m_spSwapChain)
    return false;
  RenderLock lock(this);
  // The next draw binds its target anew.
  m_pBoundRenderTarget = nullptr;
  return m_spSwapChain->RestoreLastFrame();
}

void CRendererD3D::PresentLastFrame()
{
  if (RestoreLastFrame())
    Present();
}

void CRendererD3D::Shutdown()
{
  if (!m_spDevice)
    return;
  RenderLock lock(this);
  // DXGI does not allow a swap chain to be released while fullscreen, so it goes back to windowed
  // first.
  if (m_spSwapChain)
    m_spSwapChain->SetFullscreenState(false, nullptr);
  // Bindings hold references too; clearing them lets the resets below really free the objects.
  if (m_spContext)
    m_spContext->ClearState();
  for (std::shared_ptr<CGpuBlendState>& state : m_aspBlendStates)
    state.reset();
  m_lPixelPrograms.clear();
  m_lVertexPrograms.clear();
  for (std::shared_ptr<CGpuSamplerState>& sampler : m_aspSamplers)
    sampler.reset();
  m_spConstantBuffer.reset();
  m_spQuadIndexBuffer.reset();
  m_iQuadIndexCount = 0;
  m_spDynamicVertexBuffer.reset();
  m_spRasterizerState.reset();
  m_spSwapChain.reset();
  // Runs the releases still pending while there is a context to run them.
  if (m_spContext)
    m_spContext->Flush();
  m_spContext.reset();
  // The device takes the GL context with it.
  m_spDevice.reset();
  // These caches are raw pointers and serials. Left as they were, a new object at an old address
  // could pass for one already bound.
  m_pBoundRenderTarget = nullptr;
  m_pBoundPixelProgram = nullptr;
  m_pBoundVertexProgram = nullptr;
  m_pBoundLayout = nullptr;
  m_pBoundBlendState = nullptr;
  m_bBoundImagesValid = false;
  m_iBoundVertexFormat = -1;
  m_bQuadIndicesBound = false;
  m_uBoundStripVertices = 0;
  m_uBoundStripIndices = 0;
  m_uBoundClipMask = ~0u;
  m_LastSetup.m_bValid = false;
  m_bVerticesMapped = false;
}

void CRendererD3D::WaitForGpu()
{
  if (!m_spDevice || !m_spContext)
    return;
  RenderLock lock(this);
  // ClearState drops the bindings behind the caches' back, hence the cache reset that follows the
  // flush.
  m_spContext->ClearState();
  m_spContext->Flush();
  ResetStateCache();
  std::shared_ptr<CGpuQuery> query;
  VFATAL_ASSERT(GpuSucceeded(m_spDevice->CreateQuery(GpuQuery_Event, query)));
  if (!query)
    return;
  // An event query turns done once the GPU has finished everything submitted before its End. The
  // loop below polls without sleeping and with the render lock held.
  m_spContext->End(query.get());
  for (;;)
  {
    bool done = false;
    GpuResult result = m_spContext->GetData(query.get(), &done, 0);
    if (!GpuSucceeded(result))
    {
      VFATAL_ASSERT(false);
      return;
    }
    if (done)
      break;
  }
}

std::string FormatAdapterInfo(const CGpuAdapterDesc& desc)
{
  char numbers[160];
  // Shifting by 20 turns bytes into whole MiB: 2147483648 becomes 2048.
  snprintf(numbers, sizeof(numbers), "\nDeviceId: 0x%.4x,0x%.4x\nDedicatedVideoMemory: %u MiB\nSharedSystemMemory: %u MiB",
           desc.m_uVendorId, desc.m_uDeviceId, static_cast<unsigned>(desc.m_uDedicatedVideoMemory >> 20),
           static_cast<unsigned>(desc.m_uSharedSystemMemory >> 20));
  return desc.m_sDescription + numbers;
}

std::string CRendererD3D::GetAdapterInfo()
{
  std::shared_ptr<CGpuAdapter> adapter;
  CGpuAdapterDesc desc;
  if (!m_spDevice || !GpuSucceeded(m_spDevice->GetAdapter(adapter)) || !GpuSucceeded(adapter->GetDesc(desc)))
    return std::string();
  return FormatAdapterInfo(desc);
}

std::shared_ptr<CGpuOutput> CRendererD3D::GetOutput()
{
  std::shared_ptr<CGpuOutput> output;
  if (m_spSwapChain && GpuSucceeded(m_spSwapChain->GetContainingOutput(output)))
    return output;
  std::shared_ptr<CGpuAdapter> adapter;
  if (!m_spDevice || !GpuSucceeded(m_spDevice->GetAdapter(adapter)) || !GpuSucceeded(adapter->EnumOutputs(0, output)))
    return nullptr;
  return output;
}

std::vector<CGpuModeDesc> CRendererD3D::GetOutputModeList()
{
  std::vector<CGpuModeDesc> modes;
  std::shared_ptr<CGpuOutput> output = GetOutput();
  // A failed call may have left a partial list, so it is emptied.
  if (output && !GpuSucceeded(output->GetDisplayModeList(GpuFormat_R8G8B8A8, 0, modes)))
    modes.clear();
  return modes;
}

// Frame hooks and display modes ---------------------------------------------------

void BeginFrameStats()
{
  // A loader thread may be drawing into its own target under the lock.
  RenderLock lock;
  // The struct has no member initialisers, so the empty parentheses zero all its counters.
  g_Renderer.m_Stats = CRenderStats();
  g_Renderer.m_pBoundRenderTarget = nullptr;
  GetFrameProfile().BeginFrame();
}

void MarkGpuTimestamp(int) {}

std::vector<CDisplayMode> FilterDisplayModes(const std::vector<CGpuModeDesc>& modes, float aspect)
{
  std::vector<CDisplayMode> kept;
  for (const CGpuModeDesc& mode : modes)
  {
    if (aspect != 0.0f)
    {
      // 1366 x 768 against an aspect of 16:9 gives about 1.0005 and stays; 1920 x 1200 gives 0.9
      // and goes. The upper limit is 1 / 0.99, so the tolerance is the same both ways. The negated
      // test also drops the NaN of a 0 x 0 mode.
      float ratio = (static_cast<float>(mode.m_uWidth) / static_cast<float>(mode.m_uHeight)) / aspect;
      if (!(ratio >= 0.99f && ratio <= 1.010101f))
        continue;
    }
    CDisplayMode out;
    out.m_iWidth = static_cast<int32_t>(mode.m_uWidth);
    out.m_iHeight = static_cast<int32_t>(mode.m_uHeight);
    // Integer division cuts the fraction: 59940 / 1000 becomes 59. Modes that differ only in rate
    // all stay in the list.
    out.m_iRefreshRate = mode.m_RefreshRate.m_uDenominator
                             ? static_cast<int32_t>(mode.m_RefreshRate.m_uNumerator / mode.m_RefreshRate.m_uDenominator)
                             : 0;
    kept.push_back(out);
  }
  return kept;
}

std::vector<CDisplayMode> GetDisplayModes(float aspect) { return FilterDisplayModes(g_Renderer.GetOutputModeList(), aspect); }

bool IsUsableFullscreenMode(const CGpuModeDesc& mode)
{
  // The rate is cut to whole hertz before the test, so 59.94 counts as 59 and passes, 57.9 counts
  // as 57 and fails. A zero denominator gives 0 and fails.
  uint32_t whole = mode.m_RefreshRate.m_uDenominator ? mode.m_RefreshRate.m_uNumerator / mode.m_RefreshRate.m_uDenominator : 0;
  return whole >= 58 && whole <= 62 && mode.m_eFormat == GpuFormat_R8G8B8A8;
}

std::string FormatRefreshRate(uint32_t numerator, uint32_t denominator)
{
  float rate = denominator ? static_cast<float>(numerator) / static_cast<float>(denominator) : 0.0f;
  if (std::fabs(rate) < 0.000001f)
    return "0";
  char text[64];
  snprintf(text, sizeof(text), "%.6f", rate);
  size_t length = strlen(text);
  // 60 / 1 prints as 60.000000, loses its zeros up to the point and then the point, leaving 60;
  // 119 / 2 leaves 59.5. The point stops the loop, so zeros of the whole part survive.
  while (length > 0 && text[length - 1] == '0')
    --length;
  if (length > 0 && text[length - 1] == '.')
    --length;
  return std::string(text, length);
}

int SetDisplayMode(int width, int height, bool fullscreen)
{
  CRendererD3D& renderer = g_Renderer;
  LogPrintF("SetDisplayMode %ix%i %s", true, width, height, fullscreen ? "Fullscreen" : "Windowed");
  CGpuSwapChain* swapChain = renderer.m_spSwapChain.get();
  VFATAL_ASSERT(swapChain != nullptr);
  if (!swapChain)
    return 2;
  RenderLock lock(&renderer);
  bool isFullscreen = false;
  std::shared_ptr<CGpuOutput> target;
  // The call sits inside the assertion, as do others below, so the macro must evaluate its
  // argument in every build.
  VFATAL_ASSERT(GpuSucceeded(swapChain->GetFullscreenState(isFullscreen, &target)));
  // Going windowed ignores width and height; it only leaves fullscreen.
  if (!fullscreen)
  {
    if (isFullscreen)
      VFATAL_ASSERT(GpuSucceeded(swapChain->SetFullscreenState(false, nullptr)));
    return 0;
  }
  std::shared_ptr<CGpuOutput> output;
  if (target)
  {
    VASSERT(false);
    output = target;
  }
  else
    output = renderer.GetOutput();
  if (!output)
  {
    VFATAL_ASSERT(false);
    return 1;
  }
  CGpuModeDesc wanted;
  wanted.m_uWidth = static_cast<uint32_t>(width);
  wanted.m_uHeight = static_cast<uint32_t>(height);
  wanted.m_RefreshRate = {60, 1};
  wanted.m_eFormat = GpuFormat_R8G8B8A8;
  wanted.m_uScanlineOrdering = 1; // progressive
  CGpuModeDesc closest;
  GpuResult found = output->FindClosestMatchingMode(wanted, closest);
  VFATAL_ASSERT(GpuSucceeded(found));
  // Only rate and format are checked, so the size may differ from the request; from here on the
  // display's closest size is used.
  if (!GpuSucceeded(found) || !IsUsableFullscreenMode(closest))
    return 1;
  LogPrintF("Switching to %ix%i %s", true, static_cast<int>(closest.m_uWidth), static_cast<int>(closest.m_uHeight),
            FormatRefreshRate(closest.m_RefreshRate.m_uNumerator, closest.m_RefreshRate.m_uDenominator).c_str());
  VFATAL_ASSERT(GpuSucceeded(swapChain->ResizeTarget(closest)));
  // When already fullscreen, the ResizeTarget above was the whole mode change.
  if (isFullscreen)
    return 0;
  GpuResult result = swapChain->SetFullscreenState(true, output.get());
  if (result == kGpuFail)
  {
    LogPrintF("m_spSwapChain->SetFullscreenState returned E_FAIL. Trying work-around...", true);
    CGpuModeDesc small = closest;
    small.m_uWidth = 1024;
    small.m_uHeight = 576;
    swapChain->ResizeTarget(small);
    result = swapChain->SetFullscreenState(true, output.get());
  }
  if (!GpuSucceeded(result))
  {
    LogPrintF("Failed to set fullscreen: %.8x", true, static_cast<unsigned>(result));
    return 2;
  }
  // Needed after the retry, which left the target at 1024 x 576; this brings back the chosen mode.
  VFATAL_ASSERT(GpuSucceeded(swapChain->ResizeTarget(closest)));
  CGpuModeDesc current;
  // The pacer gets the rate the output reports after the switch, not the 60 Hz asked for.
  if (renderer.m_pFramePacer && GpuSucceeded(output->GetCurrentMode(current)))
  {
    uint32_t whole = current.m_RefreshRate.m_uDenominator ? current.m_RefreshRate.m_uNumerator / current.m_RefreshRate.m_uDenominator : 0;
    // A rate the display cannot tell counts as 60 Hz.
    renderer.m_pFramePacer->m_iRefreshRate = whole > 0 ? static_cast<int32_t>(whole) : 60;
  }
  return 0;
}

// GPU speed test ---------------------------------------------------------------------

int BenchmarkGpu()
{
  CRendererD3D& renderer = g_Renderer;
  constexpr int kSize = 2048;
  CImageD3D a, b;
  a.Create(kSize, kSize, ImageFormat_BGRA, ImageFlag_RenderTarget | ImageFlag_Dirty);
  b.Create(kSize, kSize, ImageFormat_BGRA, ImageFlag_RenderTarget | ImageFlag_Dirty);
  a.Upload();
  b.Clear(0x80808080);

  // The clock starts after both images are set up, so their creation on the CPU side is not
  // counted.
  int64_t start = Sys_MonotonicNs();
  int milliseconds;
  {
    RenderLock lock(&renderer);
    PushRenderTarget(&a);
    ClearRenderTarget(0);
    std::vector<CImageD3D*> scratch;
    const CVector2 origin = {0.0f, 0.0f}, size = {static_cast<float>(kSize), static_cast<float>(kSize)}, one = {1.0f, 1.0f};
    // Each pass blends 2048 x 2048 pixels, about 419 million over the 100 draws.
    for (int i = 0; i < 100; ++i)
      b.Draw(scratch, origin, origin, size, DrawMode_Alpha, 0xFFFFFFFF, one);
    renderer.BindRenderTarget();
    // Draws are only queued; reading the target's pixels back makes the CPU wait for them. Without
    // it the time would cover little more than submission.
    b.ReadBack(a);
    PopRenderTarget();
    milliseconds = static_cast<int>((Sys_MonotonicNs() - start) / 1000000);
    // The draws may have put scratch images into the list; they are given back after the time is
    // taken.
    ReleaseScratchImages(scratch);
  }
  a.Release();
  b.Release();
  return milliseconds;
}
