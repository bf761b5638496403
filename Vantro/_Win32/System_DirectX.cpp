/*
 * Opens the window and renderer, draws the application's frames into display 0 and takes it all
 * down again. CreateDisplay has to succeed before the drawing methods are of use: it makes window,
 * device and swap chain in that order and links the frame pacer. A drawn frame takes the render
 * lock, pushes display 0 as target, lets the application draw with a list of scratch images,
 * releases that list, pops the target and presents. RenderFrame adds window following, video,
 * capture and pacing around this path.
 */
#include "Vantro/_Win32/System_DirectX.h"

#include "Vantro/Display.h"
#include "Vantro/Input.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/VideoPlayer.h"

CSystem_DirectX::CSystem_DirectX() = default;

CSystem_DirectX::~CSystem_DirectX() = default;

bool CSystem_DirectX::CreateDisplay()
{
  Sys_UseOffscreenVideoWhenHeadless();
  if (!Sys_VideoInit())
  {
    LogPrintF("Could not register window class", true);
    FatalError(__FILE__, __LINE__, "Could not register window class");
    return false;
  }
  // MainLoop checks DisplayCount() first, so image 0 exists here; its size is the window's size
  // unless a release launch covers the monitor.
  const CImageD3D& slot = m_pDisplay->m_aImages[0];
  int width = slot.m_iWidth;
  int height = slot.m_iHeight;
  // The window stays hidden until the last step, so its move into place and a failed start of the
  // renderer are not seen.
  uint32_t flags = SysWindow_Hidden | SysWindow_Resizable;
  int monitorX = 0, monitorY = 0, monitorW = 0, monitorH = 0;
  bool haveMonitor = Sys_GetWindowMonitorRect(nullptr, monitorX, monitorY, monitorW, monitorH);
  if (g_bReleaseLaunch && haveMonitor)
  {
    width = monitorW;
    height = monitorH;
    flags |= SysWindow_Borderless;
  }
  SysWindow* window = Sys_CreateGlWindow(m_sTitle.c_str(), width, height, flags);
  if (!window)
  {
    LogPrintF("Failed to create the window", true);
    FatalError(__FILE__, __LINE__, "Failed to create the window");
    return false;
  }
  m_pWindow = window;
  if (g_bReleaseLaunch && haveMonitor)
    Sys_SetWindowPosition(window, monitorX, monitorY);
  else
  {
    CIntPoint desktop = GetDesktopSize();
    // Centres on the desktop: 1280 x 720 on 1920 x 1080 lands at 320, 180. A window larger than
    // the desktop gets a negative position.
    Sys_SetWindowPosition(window, (desktop.x - width) >> 1, (desktop.y - height) >> 1);
  }
  Sys_SetWindowMinimumSize(window, 320, 200);

  if (!g_Renderer.CreateDevice())
  {
    ShowMessage("This game requires DirectX 10 or better");
    return false;
  }
  if (!g_Renderer.Init(window, m_pDisplay->m_aImages[0]))
  {
    LogPrintF("Could not create DirectX resources", true);
    FatalError(__FILE__, __LINE__, "Could not create DirectX resources");
    return false;
  }
  InitVideoDecoding();
  m_FramePacer.m_iRefreshRate = GetDisplayRefreshRate();
  // The renderer gets the address of a member of this object, so ShutdownDisplay clears it before
  // the object can go away.
  g_Renderer.m_pFramePacer = &m_FramePacer;
  Sys_ShowWindow(window);
  return true;
}

void CSystem_DirectX::RenderFrame()
{
  // An undrawn buffer would show whatever it held: the window keeps the
  // last frame, and the pacer keeps the pass at the frame rate.
  if (m_pApp && m_pApp->m_bDrawsNothing)
  {
    m_FramePacer.Pace();
    return;
  }
  // Both steps come before the lock. With m_bFocusLost set the video players stand still, but the
  // frame is still drawn.
  FollowWindowSize();
  if (!m_bFocusLost)
    AdvanceVideoPlayers();
  // The statistics forget the bound target: only while no loader thread
  // draws under the lock.
  RenderLock lock;
  BeginFrameStats();
  PushRenderTarget(&m_pDisplay->m_aImages[0]);
  std::vector<CImageD3D*> scratch;
  if (m_pApp)
    m_pApp->Render(scratch, 0);
  // Captured while display 0 is still the target and before the swap, after which the buffer's
  // content is undefined.
  CaptureFrame();
  ReleaseScratchImages(scratch);
  PopRenderTarget();
  MarkGpuTimestamp(0);
  m_FramePacer.Pace();
  g_Renderer.Present();
}

// MainLoop calls this before the application's Init, outside a release launch, so it draws without
// statistics, capture or pacing.
void CSystem_DirectX::DrawStartupFrame()
{
  FollowWindowSize();
  RenderLock lock;
  PushRenderTarget(&m_pDisplay->m_aImages[0]);
  std::vector<CImageD3D*> scratch;
  if (m_pApp)
    m_pApp->RenderStartupFrame(scratch);
  ReleaseScratchImages(scratch);
  PopRenderTarget();
  g_Renderer.Present();
}

void CSystem_DirectX::KeepFrameForHold()
{
  // After a swap the window's buffer is undefined: only a frame drawn now
  // can be kept.
  if (!m_pWindow || !m_pApp || m_pApp->m_bDrawsNothing)
    return;
  RenderLock lock;
  BeginFrameStats();
  PushRenderTarget(&m_pDisplay->m_aImages[0]);
  std::vector<CImageD3D*> scratch;
  m_pApp->Render(scratch, 0);
  ReleaseScratchImages(scratch);
  PopRenderTarget();
  // Must stay directly before Present, since the frame to keep is the one that call swaps.
  g_Renderer.KeepNextFrame();
  g_Renderer.Present();
}

void CSystem_DirectX::PresentLastFrame()
{
  if (!m_pWindow)
    return;
  RenderLock lock;
  g_Renderer.PresentLastFrame();
}

bool CSystem_DirectX::IsStartKeyHeld(uint8_t engineCode)
{
  SysWindow* window = static_cast<SysWindow*>(m_pWindow);
  // The keyboard's state comes with the window's first events (focus and
  // key map); before the window there is none to read.
  if (!window)
    return false;
  Sys_WaitForFirstEvents(window, 100);
  // Several virtual keys may translate to the same engine code, so the search goes on past a
  // matching key that is not down.
  for (uint32_t virtualKey = 1; virtualKey < 256; ++virtualKey)
    if (TranslateVirtualKey(virtualKey) == engineCode && Sys_IsVirtualKeyDown(virtualKey))
      return true;
  return false;
}

void CSystem_DirectX::Resize(const CIntPoint& size)
{
  // Stored even before the window exists; the rest needs a window and renderer to work on.
  m_DisplaySize = size;
  if (!m_pWindow)
    return;
  RenderLock lock;
  if (m_pApp)
    m_pApp->OnResize(0, size);
  if (!g_Renderer.Init(static_cast<SysWindow*>(m_pWindow), m_pDisplay->m_aImages[0]))
  {
    LogPrintF("Could not resize display", true);
    FatalError(__FILE__, __LINE__, "Could not resize display");
    return;
  }
  m_FramePacer.m_iRefreshRate = GetDisplayRefreshRate();
}

// The leading :: picks the global function; without it the method would call itself without end.
void CSystem_DirectX::InitVideoDecoding() { ::InitVideoDecoding(); }

void CSystem_DirectX::AdvanceVideoPlayers() { ::UpdateVideoPlayers(); }

void CSystem_DirectX::ShutdownDisplay()
{
  ::ReleaseVideoDecoding();
  m_pDisplay->ReleaseAll();
  g_Renderer.m_pFramePacer = nullptr;
  g_Renderer.Shutdown();
  if (m_pWindow)
  {
    Sys_DestroyWindow(static_cast<SysWindow*>(m_pWindow));
    // Cleared so that a second call does not destroy the window twice.
    m_pWindow = nullptr;
  }
}
