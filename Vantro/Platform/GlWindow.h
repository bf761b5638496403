#pragma once
// GL window layer: the SDL video subsystem, windows that can show OpenGL, the
// one GL context and the display modes of the monitors. The GPU layer (Gpu.h)
// is its only user until the window layer proper takes the windows over; it
// must then create its windows through Sys_CreateGlWindow so that their pixel
// format fits the context.

#include <cstdint>
#include <vector>

// An SDL window, opaque to everything above.
struct SysWindow;

enum SysWindowFlag : uint32_t
{
  SysWindow_Hidden = 0x1,
  SysWindow_Resizable = 0x2,
  SysWindow_Borderless = 0x4,
};

struct CSysDisplayMode
{
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  // Whole hertz as the system reports it; 0 when it cannot tell.
  int32_t m_iRefreshRate = 0;
  // Bits of colour per pixel (24 for the 8-bit-per-channel modes); 0 unknown.
  int32_t m_iColourBits = 0;
};

// Chooses SDL's offscreen video driver (EGL, no X server) when no driver is
// chosen and there is no X display: tests, benchmarks and CI runs.
void Sys_UseOffscreenVideoWhenHeadless();
// Starts the video subsystem once (asking for EGL on X11); false with a log
// line when there is no video driver that can show OpenGL.
bool Sys_VideoInit();
// Stops the video subsystem; windows and the context must be gone.
void Sys_VideoQuit();
// A window for GL at the given client size.
SysWindow* Sys_CreateGlWindow(const char* title, int width, int height, uint32_t flags);
void Sys_DestroyWindow(SysWindow* window);

// The one GL 3.3 core context, made on a hidden window of its own and left
// current on no thread. False (logged) when the driver offers no such context.
bool Sys_GlCreateContext();
// Destroys the context (releasing it from the calling thread first).
void Sys_GlDestroyContext();
bool Sys_GlHasContext();
// Incremented by every context creation, so that names of an old context
// are never deleted in a new one.
uint32_t Sys_GlContextGeneration();
// The window the context draws into while current; null means its own
// hidden window. Applies at once when the calling thread has it current.
void Sys_GlSetSurfaceWindow(SysWindow* window);
SysWindow* Sys_GlSurfaceWindow();
// Makes the context current on the calling thread with the surface window.
// Fails while another thread has it current.
bool Sys_GlMakeCurrent();
void Sys_GlReleaseCurrent();
// Whether the calling thread has the context current.
bool Sys_GlIsCurrent();
// Presents the surface window's back buffer (the context must be current).
void Sys_GlSwapWindow();
// 0 immediate, 1 vertical sync; false when the driver refuses (not an error).
bool Sys_GlSetSwapInterval(int interval);

// Size in pixels of the window's drawable (its default framebuffer).
void Sys_GetDrawableSize(SysWindow* window, int& width, int& height);
bool Sys_SetWindowSize(SysWindow* window, int width, int height);
bool Sys_IsWindowMinimised(SysWindow* window);
// Exclusive fullscreen state and the display it is on.
bool Sys_IsWindowFullscreen(SysWindow* window);
int Sys_WindowDisplayIndex(SysWindow* window);
// Enters exclusive fullscreen in the given mode, or leaves it (mode ignored).
bool Sys_SetWindowFullscreen(SysWindow* window, bool fullscreen, const CSysDisplayMode* mode);

int Sys_DisplayCount();
// Every mode the display lists, in its order; modes without a size are left
// out. A display that lists none gives its desktop mode alone.
bool Sys_GetDisplayModes(int display, std::vector<CSysDisplayMode>& modes);
bool Sys_GetDesktopDisplayMode(int display, CSysDisplayMode& mode);
// The display's horizontal and vertical dots per inch; false when the system
// does not know them.
bool Sys_GetDisplayDpi(int display, float& x, float& y);
// The display's name, empty when it has none.
const char* Sys_DisplayName(int display);
// Installed memory in MiB, 0 when unknown.
int Sys_SystemRamMiB();
