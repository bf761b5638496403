// Test and benchmark support only; see RendererD3D_TestSupport.h.

#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
SysWindow* s_pWindow = nullptr;
// Reachable until exit; released by the exit hook before the renderer goes.
CImageD3D* s_pDisplay = nullptr;
bool s_bExitHook = false;

void ShutdownAtExit()
{
  if (s_pDisplay)
    s_pDisplay->Release();
  g_Renderer.Shutdown();
  Sys_DestroyWindow(s_pWindow);
  s_pWindow = nullptr;
  Sys_VideoQuit();
}
} // namespace

SysWindow* TestWindow() { return s_pWindow; }

CImageD3D& TestDisplayImage()
{
  if (!s_pDisplay)
    s_pDisplay = new CImageD3D();
  return *s_pDisplay;
}

bool EnsureTestRenderer(int width, int height)
{
  CRendererD3D& renderer = g_Renderer;
  if (renderer.m_spDevice && renderer.m_spSwapChain)
    return true;
  Sys_UseOffscreenVideoWhenHeadless();
  CImageD3D& display = TestDisplayImage();
  if (!s_pWindow)
  {
    s_pWindow = Sys_CreateGlWindow("Vantro tests", width, height, SysWindow_Hidden);
    if (!s_pWindow)
      return false;
    // As a display slot fed from outside: size, texture size, format 0, flags 0x23.
    display.Release();
    display.m_iWidth = width;
    display.m_iHeight = height;
    display.m_iTextureWidth = (width + 3) / 4 * 4;
    display.m_iTextureHeight = (height + 3) / 4 * 4;
    display.m_uFlags = 0x23;
    display.SetName("Display 0");
  }
  if (!s_bExitHook)
  {
    // Runs before the render state's own destructor.
    atexit(ShutdownAtExit);
    s_bExitHook = true;
  }
  if (!renderer.CreateDevice())
    return false;
  // The built-in programs write their caches under processed/: keep them
  // out of the working folder.
  std::error_code error;
  std::filesystem::path previous = std::filesystem::current_path(error);
  std::filesystem::path scratch = std::filesystem::temp_directory_path(error) / ("vantro-renderer-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(scratch, error);
  std::filesystem::current_path(scratch, error);
  bool up = renderer.Init(s_pWindow, display);
  std::filesystem::current_path(previous, error);
  std::filesystem::remove_all(scratch, error);
  return up;
}
