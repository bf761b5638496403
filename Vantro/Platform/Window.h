#pragma once
// Window layer: the window's events as messages, one removed per call, in the
// shape the window procedure handles; key codes in the virtual-key numbering;
// message boxes and cursors.

#include <cstdint>

struct SysWindow;

enum class EWindowMsg : uint8_t
{
  None, // an event that means nothing to the window procedure
  Close,
  Size, // m_iWidth x m_iHeight, drawable pixels
  Minimised,
  Restored,
  SetFocus,
  KillFocus,
  Paint,
  KeyDown, // m_uVirtualKey, m_bRepeat, the text units the key produced
  KeyUp,
  Text, // text without a key (input methods): the units alone
  MouseMove, // m_iX, m_iY in window pixels
  LButtonDown,
  LButtonUp,
  RButtonDown,
  RButtonUp,
  MouseWheel, // m_iWheelDelta, 120 per notch, positive away from the user
  Quit,
};

struct CWindowMessage
{
  EWindowMsg m_Kind = EWindowMsg::None;
  uint32_t m_uVirtualKey = 0;
  bool m_bRepeat = false;
  char16_t m_aUnits[2] = {};
  int m_iUnitCount = 0;
  int32_t m_iX = 0;
  int32_t m_iY = 0;
  int32_t m_iWheelDelta = 0;
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
};

// Starts SDL's event queue (and nothing else) once; false when it cannot.
bool Sys_EventsInit();
// Removes one pending event; false when none is pending. A key-down takes the
// text event that follows it in the queue, so the key and its character
// arrive together.
bool Sys_PeekWindowMessage(CWindowMessage& out);

// SDL key (keycode, scancode) to the Windows virtual-key number; 0 when none.
uint32_t Sys_VirtualKeyFromSdl(int32_t keycode, int32_t scancode);
// Physical state of the six modifiers by their engine codes 141-146.
bool Sys_IsModifierDown(uint8_t engineCode);
// Whether a key of that virtual-key number is physically held, as far as the
// window system has told (Linux tells only a window that has the focus).
bool Sys_IsVirtualKeyDown(uint32_t virtualKey);
// Lets a newly shown window take its first events (focus, the held keys)
// without removing them from the queue: returns once it has the focus, or
// after timeoutMs.
void Sys_WaitForFirstEvents(SysWindow* window, int timeoutMs);
// Whether the window has the keyboard focus.
bool Sys_WindowHasFocus(SysWindow* window);
void Sys_CaptureMouse(bool capture);

enum class ESysMessageBox
{
  Ok,
  OkCancel,
  Error,
};
// A modal box; answers 1 for OK, 0 for Cancel, -1 when no box could be shown
// (no display).
int Sys_ShowMessageBox(SysWindow* parent, const char* text, const char* caption, ESysMessageBox kind);

// Cursors: 0 arrow, 1 hand.
void* Sys_LoadCursor(int shape);
void Sys_SetCursor(void* cursor);
void Sys_ShowCursor(bool visible);
void Sys_SetWindowTitle(SysWindow* window, const char* title);
void Sys_SetWindowMinimumSize(SysWindow* window, int width, int height);
void Sys_ShowWindow(SysWindow* window);
void Sys_RaiseWindow(SysWindow* window);
// Window position and the monitor under it.
void Sys_SetWindowPosition(SysWindow* window, int x, int y);
bool Sys_GetWindowMonitorRect(SysWindow* window, int& x, int& y, int& width, int& height);
void Sys_SetWindowBordered(SysWindow* window, bool bordered);
bool Sys_IsWindowBordered(SysWindow* window);
void Sys_GetWindowClientSize(SysWindow* window, int& width, int& height);
// Outer size of a client size for a bordered window (the frame's extents,
// when the window system tells them; none otherwise).
void Sys_GetFrameExtents(SysWindow* window, int& left, int& top, int& right, int& bottom);
void Sys_GetWindowMinimumSize(SysWindow* window, int& width, int& height);
// Queues a quit request, as the desktop's own close does.
void Sys_PushQuitEvent();
