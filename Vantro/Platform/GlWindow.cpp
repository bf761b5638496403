/*
 * Keeps one OpenGL context for the process on top of SDL and lends it to one thread at a time.
 * Creating the context also makes a hidden 1x1 window, so it can be current before a real window
 * exists; a surface window, once set, takes that one's place for drawing and swapping. The shared
 * state sits behind one mutex, while a per-thread flag tells a thread whether it holds the
 * context. A thread takes the context, draws, swaps and releases it before another can take it.
 * Display queries start SDL video on demand.
 */
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/VirtualMemory.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include <SDL2/SDL.h>

#include "Vantro/Log.h"

namespace
{
// Not recursive: code that holds it must not call another function here that locks it.
std::mutex s_Lock;
bool s_bVideoStarted = false;
SDL_GLContext s_Context = nullptr;
// The context's own hidden window, used while no surface window is set.
SDL_Window* s_pContextWindow = nullptr;
SDL_Window* s_pSurfaceWindow = nullptr;
// Means something only while s_bOwned is true.
std::thread::id s_Owner;
bool s_bOwned = false;
// Goes up by one with each context created and stays put on destruction, so a changed value tells
// that GL objects made earlier belonged to another context.
uint32_t s_uGeneration = 0;
thread_local bool t_bCurrent = false;
std::thread::id s_VideoThread;

// SDL keeps per-thread data (the current context) that it frees only for
// threads it started itself; other threads that made the context current
// free theirs as they end.
struct CThreadDataCleanup
{
  ~CThreadDataCleanup() { SDL_TLSCleanup(); }
};
thread_local CThreadDataCleanup* t_pCleanup = nullptr;

void NoteThreadData()
{
  if (t_pCleanup || std::this_thread::get_id() == s_VideoThread)
    return;
  // Built when a thread first gets here, so its destructor runs only at the end of threads that
  // have held the context. t_pCleanup merely marks that this has happened.
  thread_local CThreadDataCleanup cleanup;
  t_pCleanup = &cleanup;
}

SDL_Window* ToSdl(SysWindow* window) { return reinterpret_cast<SDL_Window*>(window); }

// The caller holds s_Lock. Null when there is neither a surface window nor a context.
SDL_Window* SurfaceLocked() { return s_pSurfaceWindow ? s_pSurfaceWindow : s_pContextWindow; }

// Must precede every GL window: the window's pixel format is chosen from them.
void SetGlAttributes()
{
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // No alpha in the window: a compositor would show it as transparency.
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  // The window is asked for no depth or stencil, so drawing that needs them cannot count on the
  // default framebuffer.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

void FromSdl(const SDL_DisplayMode& in, CSysDisplayMode& out)
{
  out.m_iWidth = in.w;
  out.m_iHeight = in.h;
  out.m_iRefreshRate = in.refresh_rate;
  // Counts the bits that carry colour, not the storage: SDL_PIXELFORMAT_RGB888 gives 24 although a
  // pixel takes 32. An unknown format gives 0.
  out.m_iColourBits = in.format == SDL_PIXELFORMAT_UNKNOWN ? 0 : static_cast<int32_t>(SDL_BITSPERPIXEL(in.format));
}
} // namespace

void Sys_UseOffscreenVideoWhenHeadless()
{
  // Has an effect only before video starts, when SDL picks its driver. A driver already chosen in
  // the environment wins.
  if (!getenv("SDL_VIDEODRIVER") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

bool Sys_VideoInit()
{
  std::lock_guard<std::mutex> lock(s_Lock);
  // Starts are not counted: after several calls, a single Sys_VideoQuit still stops video.
  if (s_bVideoStarted)
    return true;
  // One make-current costs about 6 us on EGL against about 85 us on GLX.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
  {
    LogPrintF("SDL video could not start: %s", true, SDL_GetError());
    return false;
  }
  s_bVideoStarted = true;
  s_VideoThread = std::this_thread::get_id();
  return true;
}

// Sys_GlDestroyContext belongs before this: stopping video takes down SDL's windows, and it is
// that call which clears the context and its hidden window.
void Sys_VideoQuit()
{
  std::lock_guard<std::mutex> lock(s_Lock);
  if (!s_bVideoStarted)
    return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  s_bVideoStarted = false;
}

SysWindow* Sys_CreateGlWindow(const char* title, int width, int height, uint32_t flags)
{
  if (!Sys_VideoInit())
    return nullptr;
  SetGlAttributes();
  uint32_t sdlFlags = SDL_WINDOW_OPENGL;
  sdlFlags |= (flags & SysWindow_Hidden) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (flags & SysWindow_Resizable)
    sdlFlags |= SDL_WINDOW_RESIZABLE;
  if (flags & SysWindow_Borderless)
    sdlFlags |= SDL_WINDOW_BORDERLESS;
  SDL_Window* window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width < 1 ? 1 : width,
                                        height < 1 ? 1 : height, sdlFlags);
  if (!window)
    LogPrintF("Could not create a GL window: %s", true, SDL_GetError());
  return reinterpret_cast<SysWindow*>(window);
}

void Sys_DestroyWindow(SysWindow* window)
{
  if (!window)
    return;
  {
    std::lock_guard<std::mutex> lock(s_Lock);
    // The context moves back to the hidden window before its surface dies. Only the calling thread
    // can be rebound, so destroy a surface window on the thread that holds the context, or while
    // none does.
    if (ToSdl(window) == s_pSurfaceWindow)
    {
      s_pSurfaceWindow = nullptr;
      if (t_bCurrent)
        SDL_GL_MakeCurrent(s_pContextWindow, s_Context);
    }
  }
  SDL_DestroyWindow(ToSdl(window));
}

bool Sys_GlCreateContext()
{
  if (Sys_GlHasContext())
    return true;
  // The software driver's per-pass allocations would shrink and regrow the heap.
  Sys_KeepFreedHeap();
  SysWindow* own = Sys_CreateGlWindow("", 1, 1, SysWindow_Hidden);
  if (!own)
    return false;
  // Taken only now, because Sys_GlHasContext locks it too, and so does Sys_CreateGlWindow through
  // Sys_VideoInit.
  std::lock_guard<std::mutex> lock(s_Lock);
  SDL_GLContext context = SDL_GL_CreateContext(ToSdl(own));
  if (!context)
  {
    LogPrintF("Could not create an OpenGL 3.3 core context: %s", true, SDL_GetError());
    // Straight to SDL, since Sys_DestroyWindow would lock s_Lock a second time.
    SDL_DestroyWindow(ToSdl(own));
    return false;
  }
  // Creation leaves it current here; the render lock decides who holds it.
  SDL_GL_MakeCurrent(ToSdl(own), nullptr);
  s_Context = context;
  s_pContextWindow = ToSdl(own);
  s_pSurfaceWindow = nullptr;
  s_bOwned = false;
  ++s_uGeneration;
  return true;
}

void Sys_GlDestroyContext()
{
  std::lock_guard<std::mutex> lock(s_Lock);
  if (!s_Context)
    return;
  if (s_bOwned && s_Owner != std::this_thread::get_id())
    LogPrintF("The GL context is destroyed while another thread has it current", true);
  // The order matters: unbind while the windows still exist, then delete the context, then destroy
  // the window it was made with.
  SDL_GL_MakeCurrent(SurfaceLocked(), nullptr);
  t_bCurrent = false;
  s_bOwned = false;
  SDL_GL_DeleteContext(s_Context);
  s_Context = nullptr;
  SDL_DestroyWindow(s_pContextWindow);
  s_pContextWindow = nullptr;
  // A surface window belongs to whoever created it, so it is forgotten here, not destroyed.
  s_pSurfaceWindow = nullptr;
}

bool Sys_GlHasContext()
{
  std::lock_guard<std::mutex> lock(s_Lock);
  return s_Context != nullptr;
}

uint32_t Sys_GlContextGeneration()
{
  std::lock_guard<std::mutex> lock(s_Lock);
  return s_uGeneration;
}

void Sys_GlSetSurfaceWindow(SysWindow* window)
{
  std::lock_guard<std::mutex> lock(s_Lock);
  // Null goes back to the hidden window. A calling thread that holds the context is rebound at
  // once; otherwise the binding changes at the next Sys_GlMakeCurrent.
  s_pSurfaceWindow = ToSdl(window);
  if (t_bCurrent && s_Context)
    SDL_GL_MakeCurrent(SurfaceLocked(), s_Context);
}

SysWindow* Sys_GlSurfaceWindow()
{
  std::lock_guard<std::mutex> lock(s_Lock);
  return reinterpret_cast<SysWindow*>(s_pSurfaceWindow);
}

bool Sys_GlMakeCurrent()
{
  std::lock_guard<std::mutex> lock(s_Lock);
  if (!s_Context)
    return false;
  // Refuses instead of waiting for the other thread. The owner itself may call again, which
  // rebinds to the present surface; calls do not nest, so one release undoes them all.
  if (s_bOwned && s_Owner != std::this_thread::get_id())
  {
    LogPrintF("The GL context is current on another thread", true);
    return false;
  }
  if (SDL_GL_MakeCurrent(SurfaceLocked(), s_Context) != 0)
  {
    LogPrintF("Could not make the GL context current: %s", true, SDL_GetError());
    return false;
  }
  // Recorded only after SDL succeeded, so a failed call leaves the ownership as it was.
  s_Owner = std::this_thread::get_id();
  s_bOwned = true;
  t_bCurrent = true;
  NoteThreadData();
  return true;
}

void Sys_GlReleaseCurrent()
{
  std::lock_guard<std::mutex> lock(s_Lock);
  // A thread that does not hold the context stops here and cannot clear another thread's
  // ownership.
  if (!t_bCurrent)
    return;
  SDL_GL_MakeCurrent(SurfaceLocked(), nullptr);
  t_bCurrent = false;
  s_bOwned = false;
}

bool Sys_GlIsCurrent() { return t_bCurrent; }

void Sys_GlSwapWindow()
{
  // Copied under the lock but swapped outside it: a swap may wait for vertical sync and would hold
  // up other threads needing s_Lock. The window must outlive the swap.
  SDL_Window* window;
  {
    std::lock_guard<std::mutex> lock(s_Lock);
    window = SurfaceLocked();
  }
  if (t_bCurrent && window)
    SDL_GL_SwapWindow(window);
}

// The interval applies to the current context, hence the check. 0 swaps at once, 1 waits for one
// vertical retrace.
bool Sys_GlSetSwapInterval(int interval) { return t_bCurrent && SDL_GL_SetSwapInterval(interval) == 0; }

// Answers in pixels, which can be more than the window's own size units on a high-DPI display.
void Sys_GetDrawableSize(SysWindow* window, int& width, int& height)
{
  width = 0;
  height = 0;
  if (window)
    SDL_GL_GetDrawableSize(ToSdl(window), &width, &height);
}

bool Sys_SetWindowSize(SysWindow* window, int width, int height)
{
  if (!window || width < 1 || height < 1)
    return false;
  SDL_SetWindowSize(ToSdl(window), width, height);
  return true;
}

bool Sys_IsWindowMinimised(SysWindow* window)
{
  return window && (SDL_GetWindowFlags(ToSdl(window)) & SDL_WINDOW_MINIMIZED) != 0;
}

bool Sys_IsWindowFullscreen(SysWindow* window)
{
  if (!window)
    return false;
  // Desktop fullscreen is a borderless window, not an exclusive mode.
  uint32_t flags = SDL_GetWindowFlags(ToSdl(window));
  // The desktop flag is the plain fullscreen bit plus another, 0x1001 against 0x0001. Masking with
  // both leaves 0x1001 for desktop fullscreen, which fails the comparison, and 0x0001 for an
  // exclusive mode, which passes.
  return (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
}

int Sys_WindowDisplayIndex(SysWindow* window)
{
  if (!window)
    return -1;
  return SDL_GetWindowDisplayIndex(ToSdl(window));
}

bool Sys_SetWindowFullscreen(SysWindow* window, bool fullscreen, const CSysDisplayMode* mode)
{
  if (!window)
    return false;
  if (!fullscreen)
    return SDL_SetWindowFullscreen(ToSdl(window), 0) == 0;
  // Set before the switch, which uses the window's stored display mode. Without a mode, whatever
  // the window already has applies.
  if (mode)
  {
    SDL_DisplayMode wanted = {};
    wanted.w = mode->m_iWidth;
    wanted.h = mode->m_iHeight;
    wanted.refresh_rate = mode->m_iRefreshRate;
    if (SDL_SetWindowDisplayMode(ToSdl(window), &wanted) != 0)
      return false;
  }
  return SDL_SetWindowFullscreen(ToSdl(window), SDL_WINDOW_FULLSCREEN) == 0;
}

int Sys_DisplayCount()
{
  if (!Sys_VideoInit())
    return 0;
  int count = SDL_GetNumVideoDisplays();
  // An SDL error counts as no displays, so the index checks in the display queries then refuse
  // every index.
  return count < 0 ? 0 : count;
}

bool Sys_GetDisplayModes(int display, std::vector<CSysDisplayMode>& modes)
{
  modes.clear();
  if (display < 0 || display >= Sys_DisplayCount())
    return false;
  int count = SDL_GetNumDisplayModes(display);
  // A negative count, SDL's error answer, skips the loop and leads to the desktop mode below.
  for (int i = 0; i < count; ++i)
  {
    SDL_DisplayMode sdlMode;
    if (SDL_GetDisplayMode(display, i, &sdlMode) != 0 || sdlMode.w < 1 || sdlMode.h < 1)
      continue;
    CSysDisplayMode mode;
    FromSdl(sdlMode, mode);
    modes.push_back(mode);
  }
  if (modes.empty())
  {
    // Virtual displays (the offscreen driver) list no real mode.
    CSysDisplayMode desktop;
    if (Sys_GetDesktopDisplayMode(display, desktop))
      modes.push_back(desktop);
  }
  return !modes.empty();
}

bool Sys_GetDesktopDisplayMode(int display, CSysDisplayMode& mode)
{
  mode = CSysDisplayMode();
  if (display < 0 || display >= Sys_DisplayCount())
    return false;
  SDL_DisplayMode sdlMode;
  if (SDL_GetDesktopDisplayMode(display, &sdlMode) != 0 || sdlMode.w < 1 || sdlMode.h < 1)
    return false;
  FromSdl(sdlMode, mode);
  return true;
}

bool Sys_GetDisplayDpi(int display, float& x, float& y)
{
  // Both stay 0 unless both densities pass. The negated comparisons below also turn away NaN, for
  // which >= is false.
  x = y = 0.0f;
  if (display < 0 || display >= Sys_DisplayCount())
    return false;
  float diagonal = 0.0f, horizontal = 0.0f, vertical = 0.0f;
  if (SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) != 0)
    return false;
  // Virtual displays may answer without knowing: nothing below one dot.
  if (!(horizontal >= 1.0f) || !(vertical >= 1.0f) || horizontal > 10000.0f || vertical > 10000.0f)
    return false;
  x = horizontal;
  y = vertical;
  return true;
}

const char* Sys_DisplayName(int display)
{
  if (display < 0 || display >= Sys_DisplayCount())
    return "";
  // The string is SDL's; the caller must not free it.
  const char* name = SDL_GetDisplayName(display);
  return name ? name : "";
}

int Sys_SystemRamMiB()
{
  int ram = SDL_GetSystemRAM();
  return ram > 0 ? ram : 0;
}
