// The window procedure, focus handling and one pass of the run loop.

#include <cmath>

#include "Vantro/Display.h"
#include "Vantro/Input.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/Extras_Win32/FullscreenHandler.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"
#include "Vantro/Platform/Pad.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/_Win32/System_Win32.h"

bool CSystem_Win32::IsControlKeyHeld()
{
  return m_aInputStates[0].m_abKeys[KEY_LCONTROL] || m_aInputStates[0].m_abKeys[KEY_RCONTROL];
}

// The outputs first get a fallback, the whole window at scale 1 and at least 1x1. Display 0's
// placement replaces it in one go after the last check, so a caller never gets a mix of the two.
// An image 1280 wide at scale 0.0005 covers 0.64 pixels and keeps the fallback.
void CSystem_Win32::GetPointerPlacement(float& offsetX, float& offsetY, float& scale, CIntPoint& imageSize)
{
  offsetX = 0.0f;
  offsetY = 0.0f;
  scale = 1.0f;
  imageSize = CIntPoint{m_DisplaySize.x > 0 ? m_DisplaySize.x : 1, m_DisplaySize.y > 0 ? m_DisplaySize.y : 1};
  if (!m_pDisplay)
    return;
  const CImageD3D& image = m_pDisplay->m_aImages[0];
  float x, y;
  m_pDisplay->GetSlotOffset(0, x, y);
  float s = m_pDisplay->m_afSlotScale[0];
  // Before display 0 exists, or with a placement that shows no pixel, the
  // window itself is the image: a pointer must never divide by nothing.
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0 || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(s) ||
      image.m_iWidth * s < 1.0f || image.m_iHeight * s < 1.0f)
    return;
  offsetX = x;
  offsetY = y;
  scale = s;
  imageSize = CIntPoint{image.m_iWidth, image.m_iHeight};
}

bool CSystem_Win32::PeekWindowMessage(CWindowMessage& message) { return Sys_PeekWindowMessage(message); }

bool CSystem_Win32::WindowHasFocus() { return Sys_WindowHasFocus(static_cast<SysWindow*>(m_pWindow)); }

bool CSystem_Win32::IsModifierDown(uint8_t engineCode) { return Sys_IsModifierDown(engineCode); }

void CSystem_Win32::PollPad() { PollGamePad(m_aInputStates, m_pApp, m_DisplaySize); }

void CSystem_Win32::ReleaseAllInput()
{
  if (m_bFocusLost)
    return;
  // Set before anything is released, so a second loss message, such as a focus loss beside a
  // minimise, does nothing until RegainFocus clears it.
  m_bFocusLost = 1;
  RestoreAccessibility();
  for (int device = 0; device < 2; ++device)
  {
    CInputState& state = m_aInputStates[device];
    for (int key = 0; key < 256; ++key)
      if (state.m_abKeys[key])
        CInputState::ReleaseKey(m_aInputStates, m_pApp, static_cast<uint8_t>(key), device);
    // Walks a copy of the held bits, lowest first, so releases cannot disturb the loop. For binary
    // 1010 it releases 0010, then 1000: the expression isolates the lowest set bit and the loop
    // step clears it.
    for (uint32_t held = state.m_uHeld; held; held &= held - 1)
      CInputState::ReleaseButtons(m_aInputStates, m_pApp, held & (~held + 1u), device);
  }
  if (m_pApp)
  {
    KeepFrameForHold();
    m_pApp->OnFocusLost();
  }
}

void CSystem_Win32::RegainFocus()
{
  if (!m_bFocusLost)
    return;
  // The accessibility hot-keys have no Linux counterpart: nothing to suppress.
  if (m_pApp)
    m_pApp->OnFocusGained();
  // Cleared after the callback, so OnFocusGained still runs with the flag set. Without an
  // application the flag is cleared all the same.
  m_bFocusLost = 0;
}

int CSystem_Win32::WindowProc(const CWindowMessage& message)
{
  // Before the loop runs, or without an application, every message is left to the default
  // handling.
  if (!m_bRunning || !m_pApp)
    return 1;
  CInputState* states = m_aInputStates;
  switch (message.m_Kind)
  {
  case EWindowMsg::Quit:
  case EWindowMsg::Close:
    // The window is not destroyed: the application decides.
    m_pApp->OnCloseRequest();
    return 0;
  case EWindowMsg::Minimised:
    ReleaseAllInput();
    m_bMinimised = 1;
    return 1;
  case EWindowMsg::Restored:
    if (m_bMinimised)
    {
      RegainFocus();
      m_bMinimised = 0;
    }
    return 1;
  case EWindowMsg::Size:
    // A size message while minimised counts as the restore itself: focus comes back and the
    // message's width and height are not used.
    if (m_bMinimised)
    {
      RegainFocus();
      m_bMinimised = 0;
    }
    else if (!m_bInSizeMove)
    {
      Resize(CIntPoint{message.m_iWidth, message.m_iHeight});
      if (IsDrawingHeld())
        PresentLastFrame();
    }
    return 1;
  case EWindowMsg::SetFocus: RegainFocus(); return 1;
  case EWindowMsg::KillFocus: ReleaseAllInput(); return 1;
  case EWindowMsg::Paint:
    // Uncovered while no pass draws: what the window shows is undefined.
    if (IsDrawingHeld())
      PresentLastFrame();
    return 1;
  case EWindowMsg::KeyDown:
  {
    // A repeat gets code 0, so a held key is not pressed again while its characters still arrive.
    uint8_t code = message.m_bRepeat ? 0 : TranslateVirtualKey(message.m_uVirtualKey);
    if (message.m_iUnitCount == 0)
    {
      if (code)
        CInputState::PressKey(states, m_pApp, code, 0);
    }
    else
    {
      for (int i = 0; i < message.m_iUnitCount; ++i)
      {
        int32_t unit = message.m_aUnits[i];
        // Only the first unit travels with the key itself. A first press that carries two units
        // gives one press with the code and the first unit, then a code 0 press and release for
        // the second.
        if (i == 0 && code)
        {
          CInputState::PressKey(states, m_pApp, code, unit);
        }
        else
        {
          // Characters of repeats and second units arrive as code 0 pressed and released at once.
          CInputState::PressKey(states, m_pApp, 0, unit);
          CInputState::ReleaseKey(states, m_pApp, 0, 0);
        }
      }
    }
    // Opens the gate in RunLoopPass, which neither updates nor draws until this flag is set.
    m_pApp->m_bInputSeen = 1;
    return 1;
  }
  case EWindowMsg::Text:
    for (int i = 0; i < message.m_iUnitCount; ++i)
    {
      CInputState::PressKey(states, m_pApp, 0, message.m_aUnits[i]);
      CInputState::ReleaseKey(states, m_pApp, 0, 0);
    }
    m_pApp->m_bInputSeen = 1;
    return 1;
  case EWindowMsg::KeyUp:
  {
    uint8_t code = TranslateVirtualKey(message.m_uVirtualKey);
    if (code)
      CInputState::ReleaseKey(states, m_pApp, code, 0);
    m_pApp->m_bInputSeen = 1;
    return 1;
  }
  case EWindowMsg::MouseMove:
  case EWindowMsg::LButtonDown:
  {
    float offsetX, offsetY, scale;
    CIntPoint image;
    GetPointerPlacement(offsetX, offsetY, scale, image);
    // Maps a window pixel to 0..1 across the image. With offset 100, scale 0.5 and an image 1280
    // wide, x = 420 gives 320 / 640 = 0.5. The 16-bit cast keeps positions left of or above the
    // window negative: 65535 becomes -1.
    float nx = (static_cast<float>(static_cast<int16_t>(message.m_iX)) - offsetX) / (image.x * scale);
    float ny = (static_cast<float>(static_cast<int16_t>(message.m_iY)) - offsetY) / (image.y * scale);
    if (message.m_Kind == EWindowMsg::MouseMove)
    {
      CInputState::SetAxis(states, m_pApp, m_DisplaySize, 0, nx, ny, 0.0f, 0);
      return 1;
    }
    // Captured even for a click on a bar, and let go by the button-up message. Capture lets that
    // message arrive when the pointer has left the window.
    Sys_CaptureMouse(true);
    // A click on a letterbox bar is not a click on the game.
    if (nx >= 0.0f && nx <= 1.0f && ny >= 0.0f && ny <= 1.0f)
    {
      // The position goes in before the button, so the press finds the pointer already at the
      // click.
      CInputState::SetAxis(states, m_pApp, m_DisplaySize, 0, nx, ny, 0.0f, 0);
      CInputState::PressButtons(states, m_pApp, m_DisplaySize, BUTTON_MOUSE_LEFT, 0);
    }
    return 1;
  }
  case EWindowMsg::LButtonUp:
    Sys_CaptureMouse(false);
    CInputState::ReleaseButtons(states, m_pApp, BUTTON_MOUSE_LEFT, 0);
    return 1;
  case EWindowMsg::RButtonDown:
    Sys_CaptureMouse(true);
    CInputState::PressButtons(states, m_pApp, m_DisplaySize, BUTTON_MOUSE_RIGHT, 0);
    return 1;
  case EWindowMsg::RButtonUp:
    Sys_CaptureMouse(false);
    CInputState::ReleaseButtons(states, m_pApp, BUTTON_MOUSE_RIGHT, 0);
    return 1;
  case EWindowMsg::MouseWheel:
  {
    uint32_t bit = 0;
    if (message.m_iWheelDelta < 0)
      bit = BUTTON_WHEEL_DOWN;
    else if (message.m_iWheelDelta > 0)
      bit = BUTTON_WHEEL_UP;
    // A wheel step has no release message of its own, so it is pressed and released at once. Only
    // the sign of the delta counts: one step per message, however large.
    if (bit)
    {
      CInputState::PressButtons(states, m_pApp, m_DisplaySize, bit, 0);
      CInputState::ReleaseButtons(states, m_pApp, bit, 0);
    }
    return 1;
  }
  case EWindowMsg::None: return 1;
  }
  return 1;
}

// Needs an application to be set. A pass that finds a message handles that one and returns, so
// input is drained before drawing: with three messages waiting, three passes dispatch and the
// fourth updates and draws.
void CSystem_Win32::RunLoopPass()
{
  ShowQueuedMessages();
  CWindowMessage message;
  if (PeekWindowMessage(message))
  {
    // Marks the dispatch, so that DispatchPendingMessages does not run the window procedure again
    // from inside it.
    m_bInDispatch = 1;
    WindowProc(message);
    m_bInDispatch = 0;
    return;
  }
  PollPad();
  if (!m_pApp->m_bInputSeen)
    return;
  // Brings the held modifiers in line with the polled keyboard, which covers changes that came
  // without a key message. Without focus this is skipped, or keys that ReleaseAllInput let go
  // could be pressed again.
  if (WindowHasFocus())
  {
    static const uint8_t kModifiers[] = {KEY_LSHIFT, KEY_RSHIFT, KEY_LCONTROL, KEY_RCONTROL, KEY_LALT, KEY_RALT};
    for (uint8_t key : kModifiers)
    {
      bool down = IsModifierDown(key);
      bool held = m_aInputStates[0].m_abKeys[key] != 0;
      if (down && !held)
        CInputState::PressKey(m_aInputStates, m_pApp, key, 0);
      else if (!down && held)
        CInputState::ReleaseKey(m_aInputStates, m_pApp, key, 0);
    }
  }
  m_pApp->Update();
  if (g_bIdleSleep)
    Sys_SleepMs(14);
  // Raised before RenderFrame, so the frame of this pass is the one recorded.
  if (IsAviRecording())
    m_bCaptureFrame = 1;
  RenderFrame();
  RenderAudioFrame();
  // A screenshot request does not outlive the pass that drew, even when no capture served it.
  m_bScreenshot = 0;
}

bool CSystem_Win32::IsDrawingHeld() const { return m_pApp && (!m_pApp->m_bInputSeen || m_pApp->m_bDrawsNothing); }

void CSystem_Win32::PresentLastFrame() {}

void CSystem_Win32::RenderAudioFrame()
{
  if (m_Sound.m_bSoundOff || !AK::SoundEngine::IsInitialized())
    return;
  AK::SoundEngine::RenderAudio(true);
  ++m_Sound.m_iAudioFrames;
}

void CSystem_Win32::ApplyCursorVisible(bool visible) { Sys_ShowCursor(visible); }

void CSystem_Win32::SetWindowCaption(const char* title) { Sys_SetWindowTitle(static_cast<SysWindow*>(m_pWindow), title); }

void* CSystem_Win32::LoadSystemCursor(intptr_t shape) { return Sys_LoadCursor(shape == kCursorHand ? 1 : 0); }

void CSystem_Win32::ApplyCursor(void* cursor) { Sys_SetCursor(cursor); }

bool CSystem_Win32::IsWindowPopup()
{
  SysWindow* window = static_cast<SysWindow*>(m_pWindow);
  return window && !Sys_IsWindowBordered(window);
}

CIntPoint CSystem_Win32::GetMonitorSize()
{
  int x, y, w, h;
  if (Sys_VideoInit() && Sys_GetWindowMonitorRect(static_cast<SysWindow*>(m_pWindow), x, y, w, h))
    return CIntPoint{w, h};
  // Without a window system the primary screen is taken as the common one.
  return CIntPoint{1920, 1080};
}

int32_t CSystem_Win32::GetDisplayRefreshRate()
{
  SysWindow* window = static_cast<SysWindow*>(m_pWindow);
  CSysDisplayMode mode;
  // Before the window exists, display 0 is asked.
  if (!Sys_VideoInit() || !Sys_GetDesktopDisplayMode(window ? Sys_WindowDisplayIndex(window) : 0, mode))
  {
    LogPrintF("EnumDisplaySettings failed", true);
    BreakIfDebugging();
    return 60;
  }
  // Virtual displays report 0: they count as 60 Hz.
  return mode.m_iRefreshRate > 0 ? mode.m_iRefreshRate : 60;
}

void CSystem_Win32::SetWindowed(const CIntPoint& clientSize)
{
  SysWindow* window = static_cast<SysWindow*>(m_pWindow);
  if (!window)
    return;
  // Exclusive mode is left first, so the sizes read below are those of the desktop window.
  if (IsSwapChainExclusive())
    SetDisplayMode(0, 0, false);
  Sys_SetWindowBordered(window, true);
  Sys_ShowWindow(window);
  int width, height;
  Sys_GetWindowClientSize(window, width, height);
  CIntPoint request = clientSize;
  // A request of 0x0 means the client size the window has now.
  if (request.x == 0 && request.y == 0)
    request = CIntPoint{width, height};
  // No size change would follow from the window here, so Resize is called directly.
  if (request.x == width && request.y == height)
  {
    Resize(request);
    return;
  }
  int mx, my, mw, mh;
  if (!Sys_GetWindowMonitorRect(window, mx, my, mw, mh))
    return;
  int left, top, right, bottom;
  Sys_GetFrameExtents(window, left, top, right, bottom);
  int outerW = request.x + left + right;
  int outerH = request.y + top + bottom;
  Sys_SetWindowSize(window, request.x, request.y);
  // Centres the window with its frame, then adds the frame's left and top because the position is
  // that of the client area. On a 1920x1080 monitor at 0,0, a 1280x720 request with a frame of 8,
  // 31, 8, 8 (left, top, right, bottom) is 1296x759 outside and lands at 312 + 8 = 320 and 160 +
  // 31 = 191.
  Sys_SetWindowPosition(window, mx + ((mw - outerW) >> 1) + left, my + ((mh - outerH) >> 1) + top);
  // The window may not get the size it asked for, so the size it really has is read back and used.
  Sys_GetWindowClientSize(window, width, height);
  if (width != request.x || height != request.y)
    Resize(CIntPoint{width, height});
  FollowWindowSize();
}

void CSystem_Win32::FollowWindowSize()
{
  SysWindow* window = static_cast<SysWindow*>(m_pWindow);
  if (!window || !m_pDisplay || m_bMinimised || m_bInSizeMove)
    return;
  int width = 0, height = 0;
  Sys_GetWindowClientSize(window, width, height);
  const CImageD3D& display = m_pDisplay->m_aImages[0];
  // An application told of this size that keeps its display is not told again.
  const bool told = width == m_DisplaySize.x && height == m_DisplaySize.y;
  // An empty client area is ignored, so display 0 is never asked to become 0 wide or high.
  if (width > 0 && height > 0 && (width != display.m_iWidth || height != display.m_iHeight) && !told)
    Resize(CIntPoint{width, height});
}

void CSystem_Win32::SetBorderless()
{
  SysWindow* window = static_cast<SysWindow*>(m_pWindow);
  if (!window)
    return;
  if (IsSwapChainExclusive())
    SetDisplayMode(0, 0, false);
  int mx, my, mw, mh;
  // Without a monitor rectangle the window keeps its border, place and size and is only raised.
  if (Sys_GetWindowMonitorRect(window, mx, my, mw, mh))
  {
    Sys_SetWindowBordered(window, false);
    Sys_ShowWindow(window);
    Sys_SetWindowPosition(window, mx, my);
    Sys_SetWindowSize(window, mw, mh);
    FollowWindowSize();
  }
  Sys_RaiseWindow(window);
}

int CSystem_Win32::SetExclusiveFullscreen(const CIntPoint& size)
{
  if (!m_pWindow)
    return 2;
  // Borderless comes first, so when the mode switch fails the window is left borderless, not in
  // its earlier state.
  SetBorderless();
  int result = SetDisplayMode(size.x, size.y, true);
  // The application hears of the new size only after a successful switch; the other results go
  // back to the caller unchanged.
  if (result == 0)
  {
    if (m_pApp)
      m_pApp->OnResize(0, size);
    Sys_RaiseWindow(static_cast<SysWindow*>(m_pWindow));
  }
  return result;
}
