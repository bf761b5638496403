/*
 * Wraps SDL's windows, events, keyboard state, cursors and message boxes in plain functions, so
 * callers see neither SDL types nor SDL key codes. Events are taken one at a time from SDL's queue
 * and turned into a CWindowMessage, with keys renumbered and typed text converted to UTF-16. The
 * keyboard and focus queries read the state SDL keeps up to date as events are pumped, so they lag
 * behind when nobody pumps. Most window functions ignore a null window or answer it with false or
 * zeros.
 */
#include "Vantro/Platform/Window.h"

#include <cstring>

#include <SDL.h>

namespace
{
// A SysWindow pointer is an SDL_Window pointer under another type; nothing here looks inside a
// SysWindow.
SDL_Window* Sdl(SysWindow* window) { return reinterpret_cast<SDL_Window*>(window); }

// Decodes UTF-8 text into at most two UTF-16 units (one character).
int FirstCharacterUnits(const char* text, char16_t (&units)[2])
{
  // Unsigned bytes keep the comparisons right: as signed char, a lead byte such as 0xE2 would be
  // negative and pass the test for below 0x80.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t cp = 0;
  int extra = 0;
  if (p[0] == 0)
    return 0;
  if (p[0] < 0x80)
    cp = p[0];
  else if ((p[0] & 0xE0) == 0xC0)
  {
    cp = p[0] & 0x1F;
    extra = 1;
  }
  else if ((p[0] & 0xF0) == 0xE0)
  {
    cp = p[0] & 0x0F;
    extra = 2;
  }
  else if ((p[0] & 0xF8) == 0xF0)
  {
    cp = p[0] & 0x07;
    extra = 3;
  }
  else
    return 0;
  for (int i = 1; i <= extra; ++i)
  {
    // Each following byte must have the form 10xxxxxx. The terminating zero fails this too, so
    // text cut off in mid-character returns 0 without being read past its end.
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    // Each step appends six bits: E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp >= 0x10000)
  {
    // Above 0xFFFF the character needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
    // upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
    cp -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
  }
  units[0] = static_cast<char16_t>(cp);
  return 1;
}

// Events not listed leave m_Kind untouched; Sys_PeekWindowMessage has reset it to None beforehand.
void TranslateWindowEvent(const SDL_WindowEvent& e, CWindowMessage& out)
{
  switch (e.event)
  {
  case SDL_WINDOWEVENT_CLOSE: out.m_Kind = EWindowMsg::Close; break;
  case SDL_WINDOWEVENT_SIZE_CHANGED:
    out.m_Kind = EWindowMsg::Size;
    out.m_iWidth = e.data1;
    out.m_iHeight = e.data2;
    break;
  case SDL_WINDOWEVENT_MINIMIZED: out.m_Kind = EWindowMsg::Minimised; break;
  case SDL_WINDOWEVENT_RESTORED: out.m_Kind = EWindowMsg::Restored; break;
  case SDL_WINDOWEVENT_FOCUS_GAINED: out.m_Kind = EWindowMsg::SetFocus; break;
  case SDL_WINDOWEVENT_FOCUS_LOST: out.m_Kind = EWindowMsg::KillFocus; break;
  case SDL_WINDOWEVENT_EXPOSED: out.m_Kind = EWindowMsg::Paint; break;
  default: break;
  }
}
} // namespace

bool Sys_EventsInit()
{
  // SDL counts the starts of a subsystem, so a repeated call returns early instead of adding
  // another one.
  if (SDL_WasInit(SDL_INIT_EVENTS))
    return true;
  return SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
}

uint32_t Sys_VirtualKeyFromSdl(int32_t keycode, int32_t scancode)
{
  // Letters and digits follow the layout, as Windows' virtual keys do.
  if (keycode >= SDLK_a && keycode <= SDLK_z)
    return static_cast<uint32_t>('A' + (keycode - SDLK_a));
  // SDL's codes for the digits are their ASCII values, which are also the virtual-key numbers
  // (0x30 to 0x39), so no conversion is needed.
  if (keycode >= SDLK_0 && keycode <= SDLK_9)
    return static_cast<uint32_t>(keycode);
  // From here on the physical position decides, not the character the layout puts on the key.
  switch (scancode)
  {
  case SDL_SCANCODE_RETURN: return 0x0D;
  case SDL_SCANCODE_KP_ENTER: return 0x0D;
  case SDL_SCANCODE_ESCAPE: return 0x1B;
  case SDL_SCANCODE_BACKSPACE: return 0x08;
  case SDL_SCANCODE_TAB: return 0x09;
  case SDL_SCANCODE_SPACE: return 0x20;
  case SDL_SCANCODE_PAGEUP: return 0x21;
  case SDL_SCANCODE_PAGEDOWN: return 0x22;
  case SDL_SCANCODE_END: return 0x23;
  case SDL_SCANCODE_HOME: return 0x24;
  case SDL_SCANCODE_LEFT: return 0x25;
  case SDL_SCANCODE_UP: return 0x26;
  case SDL_SCANCODE_RIGHT: return 0x27;
  case SDL_SCANCODE_DOWN: return 0x28;
  case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
  case SDL_SCANCODE_INSERT: return 0x2D;
  case SDL_SCANCODE_DELETE: return 0x2E;
  case SDL_SCANCODE_PAUSE: return 0x13;
  case SDL_SCANCODE_CAPSLOCK: return 0x14;
  // Left and right modifiers share one number here; Sys_IsModifierDown tells the sides apart.
  case SDL_SCANCODE_LSHIFT:
  case SDL_SCANCODE_RSHIFT: return 0x10;
  case SDL_SCANCODE_LCTRL:
  case SDL_SCANCODE_RCTRL: return 0x11;
  case SDL_SCANCODE_LALT:
  case SDL_SCANCODE_RALT: return 0x12;
  case SDL_SCANCODE_LGUI: return 0x5B;
  case SDL_SCANCODE_RGUI: return 0x5C;
  case SDL_SCANCODE_APPLICATION: return 0x5D;
  case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
  case SDL_SCANCODE_KP_PLUS: return 0x6B;
  case SDL_SCANCODE_KP_MINUS: return 0x6D;
  case SDL_SCANCODE_KP_PERIOD: return 0x6E;
  case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
  case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
  case SDL_SCANCODE_SCROLLLOCK: return 0x91;
  case SDL_SCANCODE_SEMICOLON: return 0xBA;
  case SDL_SCANCODE_EQUALS: return 0xBB;
  case SDL_SCANCODE_COMMA: return 0xBC;
  case SDL_SCANCODE_MINUS: return 0xBD;
  case SDL_SCANCODE_PERIOD: return 0xBE;
  case SDL_SCANCODE_SLASH: return 0xBF;
  case SDL_SCANCODE_GRAVE: return 0xC0;
  case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
  case SDL_SCANCODE_BACKSLASH: return 0xDC;
  case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
  case SDL_SCANCODE_APOSTROPHE: return 0xDE;
  case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
  default: break;
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
    return static_cast<uint32_t>(0x70 + (scancode - SDL_SCANCODE_F1));
  // SDL's scancodes for F13 to F24 do not follow F12's, so they need a range of their own,
  // although the results run on: F12 is 0x7B and F13 is 0x7C.
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
    return static_cast<uint32_t>(0x7C + (scancode - SDL_SCANCODE_F13));
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    return static_cast<uint32_t>(0x61 + (scancode - SDL_SCANCODE_KP_1));
  // Keypad 0 comes after keypad 9 in SDL's order but before keypad 1 in the virtual-key order, so
  // it cannot join the range above.
  if (scancode == SDL_SCANCODE_KP_0)
    return 0x60;
  return 0;
}

bool Sys_PeekWindowMessage(CWindowMessage& out)
{
  // Clears what an earlier message left, since each case fills only its own fields.
  out = CWindowMessage();
  SDL_Event e;
  if (!SDL_PollEvent(&e))
    return false;
  switch (e.type)
  {
  case SDL_QUIT: out.m_Kind = EWindowMsg::Quit; break;
  case SDL_WINDOWEVENT: TranslateWindowEvent(e.window, out); break;
  case SDL_KEYDOWN:
  {
    out.m_Kind = EWindowMsg::KeyDown;
    out.m_uVirtualKey = Sys_VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode);
    out.m_bRepeat = e.key.repeat != 0;
    // The character of this key comes as the next event: take it along.
    SDL_Event text;
    // SDL_PeepEvents does not gather input itself, so the pump comes first. Only the head of the
    // queue is then looked at: if anything else stands before the text, the text stays queued and
    // arrives later as a Text message.
    SDL_PumpEvents();
    if (SDL_PeepEvents(&text, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && text.type == SDL_TEXTINPUT)
    {
      // The head is known to be a text event, so asking for the first one of that type removes
      // exactly the event just seen.
      SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
      out.m_iUnitCount = FirstCharacterUnits(text.text.text, out.m_aUnits);
    }
    else if (out.m_uVirtualKey == 0x08)
    {
      // SDL types no text for Backspace; the desktop's own key messages
      // carry it as character 8, which is what erases in a text box.
      out.m_aUnits[0] = 0x08;
      out.m_iUnitCount = 1;
    }
    break;
  }
  case SDL_KEYUP:
    out.m_Kind = EWindowMsg::KeyUp;
    out.m_uVirtualKey = Sys_VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode);
    break;
  case SDL_TEXTINPUT:
    out.m_Kind = EWindowMsg::Text;
    out.m_iUnitCount = FirstCharacterUnits(e.text.text, out.m_aUnits);
    break;
  case SDL_MOUSEMOTION:
    out.m_Kind = EWindowMsg::MouseMove;
    out.m_iX = e.motion.x;
    out.m_iY = e.motion.y;
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
  {
    // Buttons other than left and right leave the kind at None, though the position is still
    // filled in.
    bool down = e.type == SDL_MOUSEBUTTONDOWN;
    if (e.button.button == SDL_BUTTON_LEFT)
      out.m_Kind = down ? EWindowMsg::LButtonDown : EWindowMsg::LButtonUp;
    else if (e.button.button == SDL_BUTTON_RIGHT)
      out.m_Kind = down ? EWindowMsg::RButtonDown : EWindowMsg::RButtonUp;
    out.m_iX = e.button.x;
    out.m_iY = e.button.y;
    break;
  }
  case SDL_MOUSEWHEEL:
  {
    // With flipped scrolling SDL reports the opposite sign; negating it restores the usual
    // direction, so y = -1 on a flipped wheel gives +120.
    int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
    out.m_Kind = EWindowMsg::MouseWheel;
    out.m_iWheelDelta = y * 120;
    break;
  }
  default: break;
  }
  // True means an event was removed, even if its kind is None. A caller draining the queue must go
  // on until false, not stop at None.
  return true;
}

bool Sys_IsModifierDown(uint8_t engineCode)
{
  // The array belongs to SDL and is indexed by scancode, that is by physical key, whatever the
  // layout.
  const Uint8* keys = SDL_GetKeyboardState(nullptr);
  if (!keys)
    return false;
  switch (engineCode)
  {
  case 141: return keys[SDL_SCANCODE_LALT] != 0;
  case 142: return keys[SDL_SCANCODE_RALT] != 0;
  case 143: return keys[SDL_SCANCODE_LCTRL] != 0;
  case 144: return keys[SDL_SCANCODE_RCTRL] != 0;
  case 145: return keys[SDL_SCANCODE_LSHIFT] != 0;
  case 146: return keys[SDL_SCANCODE_RSHIFT] != 0;
  default: return false;
  }
}

bool Sys_IsVirtualKeyDown(uint32_t virtualKey)
{
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  // 0 is what Sys_VirtualKeyFromSdl returns for keys without a number, so letting it through would
  // match any such key being held.
  if (!keys || virtualKey == 0)
    return false;
  // Several keys can share one number (both Shift keys give 0x10), so the held keys are translated
  // forwards and compared, rather than the number being turned back into one scancode.
  for (int scancode = 0; scancode < count; ++scancode)
  {
    if (keys[scancode] &&
        Sys_VirtualKeyFromSdl(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)), scancode) == virtualKey)
      return true;
  }
  return false;
}

void Sys_WaitForFirstEvents(SysWindow* window, int timeoutMs)
{
  if (!window)
    return;
  Uint32 start = SDL_GetTicks();
  for (;;)
  {
    SDL_PumpEvents();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. A timeout of 0 still pumps once.
    if (SDL_GetKeyboardFocus() == Sdl(window) || static_cast<int>(SDL_GetTicks() - start) >= timeoutMs)
      return;
    SDL_Delay(5);
  }
}

bool Sys_WindowHasFocus(SysWindow* window)
{
  // SDL returns null when none of its windows has the focus, so without the first test a null
  // window would count as focused.
  return window && SDL_GetKeyboardFocus() == Sdl(window);
}

// While captured, the mouse keeps sending events to the window even outside its area, so a drag
// can be followed to its release.
void Sys_CaptureMouse(bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

int Sys_ShowMessageBox(SysWindow* parent, const char* text, const char* caption, ESysMessageBox kind)
{
  if (!SDL_WasInit(SDL_INIT_VIDEO))
    return -1;
  // Headless drivers have no box; SDL would try an X11 box of its own and
  // block on it wherever a display happens to be reachable.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)
    return -1;
  SDL_MessageBoxButtonData buttons[2] = {};
  int count = 1;
  buttons[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  // The ids 1 and 0 are what the last line of this function tests, so they must change together
  // with it.
  buttons[0].buttonid = 1;
  buttons[0].text = "OK";
  if (kind == ESysMessageBox::OkCancel)
  {
    // Cancel is the default button, so Enter does not confirm by accident.
    buttons[0].flags = 0;
    buttons[1].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[1].buttonid = 0;
    buttons[1].text = "Cancel";
    count = 2;
  }
  SDL_MessageBoxData data = {};
  data.flags = kind == ESysMessageBox::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  data.window = Sdl(parent);
  data.title = caption ? caption : "";
  data.message = text ? text : "";
  data.numbuttons = count;
  data.buttons = buttons;
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0)
    return -1;
  // A box closed without pressing a button also gives 0; -1 is kept for a box that could not be
  // shown.
  return pressed == 1 ? 1 : 0;
}

void* Sys_LoadCursor(int shape)
{
  if (!SDL_WasInit(SDL_INIT_VIDEO))
    return nullptr;
  // Each call creates a new cursor and nothing here frees it, so load once and keep the result.
  // Any shape but 1 gives the arrow.
  return SDL_CreateSystemCursor(shape == 1 ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
}

void Sys_SetCursor(void* cursor)
{
  // A null cursor, as a failed load returns, leaves the current one in place.
  if (cursor)
    SDL_SetCursor(static_cast<SDL_Cursor*>(cursor));
}

void Sys_ShowCursor(bool visible)
{
  if (SDL_WasInit(SDL_INIT_VIDEO))
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void Sys_SetWindowTitle(SysWindow* window, const char* title)
{
  if (window)
    SDL_SetWindowTitle(Sdl(window), title ? title : "");
}

void Sys_SetWindowMinimumSize(SysWindow* window, int width, int height)
{
  if (window)
    SDL_SetWindowMinimumSize(Sdl(window), width, height);
}

void Sys_ShowWindow(SysWindow* window)
{
  if (window)
    SDL_ShowWindow(Sdl(window));
}

void Sys_RaiseWindow(SysWindow* window)
{
  if (window)
    SDL_RaiseWindow(Sdl(window));
}

void Sys_SetWindowPosition(SysWindow* window, int x, int y)
{
  if (window)
    SDL_SetWindowPosition(Sdl(window), x, y);
}

bool Sys_GetWindowMonitorRect(SysWindow* window, int& x, int& y, int& width, int& height)
{
  // Without a window the first display is used. On failure the four outputs are left as they were.
  int display = window ? SDL_GetWindowDisplayIndex(Sdl(window)) : 0;
  if (display < 0)
    return false;
  SDL_Rect rect;
  if (SDL_GetDisplayBounds(display, &rect) != 0)
    return false;
  x = rect.x;
  y = rect.y;
  width = rect.w;
  height = rect.h;
  return true;
}

void Sys_SetWindowBordered(SysWindow* window, bool bordered)
{
  if (window)
    SDL_SetWindowBordered(Sdl(window), bordered ? SDL_TRUE : SDL_FALSE);
}

bool Sys_IsWindowBordered(SysWindow* window)
{
  return window && (SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_BORDERLESS) == 0;
}

void Sys_GetWindowClientSize(SysWindow* window, int& width, int& height)
{
  // Zeroed first, so the outputs are defined even without a window.
  width = height = 0;
  if (window)
    SDL_GetWindowSize(Sdl(window), &width, &height);
}

void Sys_GetFrameExtents(SysWindow* window, int& left, int& top, int& right, int& bottom)
{
  left = top = right = bottom = 0;
  // SDL's order is top, left, bottom, right, unlike this function's own parameters; keep the two
  // apart when editing.
  if (window)
    SDL_GetWindowBordersSize(Sdl(window), &top, &left, &bottom, &right);
}

void Sys_GetWindowMinimumSize(SysWindow* window, int& width, int& height)
{
  width = height = 0;
  if (window)
    SDL_GetWindowMinimumSize(Sdl(window), &width, &height);
}

void Sys_PushQuitEvent()
{
  SDL_Event e = {};
  e.type = SDL_QUIT;
  // SDL copies the event into its queue, so the local may go. Sys_PeekWindowMessage later delivers
  // it as Quit, after the events already waiting.
  SDL_PushEvent(&e);
}
