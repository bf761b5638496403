// Test and benchmark support only; see RendererD3D_TestSupport.h.

#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"

#include <cstdlib>

#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/GpuTestPrograms.h"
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

bool InstallTestPrograms()
{
  CRendererD3D& renderer = g_Renderer;
  if (!renderer.m_spDevice || renderer.m_lVertexPrograms.size() < VertexFormat_Count || renderer.m_lPixelPrograms.size() < 2)
    return false;
  RenderLock lock;
  CGpuDevice& device = *renderer.m_spDevice;
  struct CRow
  {
    VertexFormat m_eFormat;
    GpuTestProgram m_eProgram;
  };
  const CRow rows[] = {{VertexFormat_V, GpuTestProgram_VertexV},
                       {VertexFormat_VT, GpuTestProgram_VertexVT},
                       {VertexFormat_VTC, GpuTestProgram_VertexVTC}};
  for (const CRow& row : rows)
  {
    std::vector<uint8_t> bytes = GpuTestProgramBytes(row.m_eProgram);
    CVertexProgram& program = renderer.m_lVertexPrograms[row.m_eFormat];
    uint32_t count = 0;
    const CGpuInputElementDesc* elements = VertexFormatInputLayout(row.m_eFormat, count);
    if (!GpuSucceeded(device.CreateVertexShader(bytes.data(), bytes.size(), program.m_spShader)) ||
        !GpuSucceeded(device.CreateInputLayout(elements, count, bytes.data(), bytes.size(), program.m_spLayout)))
      return false;
    program.m_spShader->SetDebugName("test vertex program");
  }
  const GpuTestProgram pixels[2] = {GpuTestProgram_PixelSolid, GpuTestProgram_PixelTexture};
  for (int slot = 0; slot < 2; ++slot)
  {
    std::vector<uint8_t> bytes = GpuTestProgramBytes(pixels[slot]);
    if (!GpuSucceeded(device.CreatePixelShader(bytes.data(), bytes.size(), renderer.m_lPixelPrograms[slot])))
      return false;
    renderer.m_lPixelPrograms[slot]->SetDebugName("test pixel program");
  }
  return true;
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
  if (!renderer.CreateDevice() || !renderer.Init(s_pWindow, display))
    return false;
  return InstallTestPrograms();
}
