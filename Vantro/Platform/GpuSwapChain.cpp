// Adapter, outputs and the swap chain: GL and SDL answer what DXGI would.

#include <cstdlib>

#include "Vantro/Log.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/GpuGl.h"

namespace
{
// Virtual displays report no rate; they refresh as a 60 Hz one would.
uint32_t RateOrDefault(int32_t rate) { return rate > 0 ? static_cast<uint32_t>(rate) : 60u; }

// A depth of 0 passes as well, so modes that state none are kept; 16-bit modes are dropped.
bool HasEightBitChannels(const CSysDisplayMode& mode)
{
  return mode.m_iColourBits == 0 || mode.m_iColourBits == 24 || mode.m_iColourBits == 32;
}

// The rate is a whole number, rounded down: 59940 over 1000 becomes 59. A zero denominator gives 0
// instead of a division by zero.
CSysDisplayMode ToSys(const CGpuModeDesc& mode)
{
  CSysDisplayMode out;
  out.m_iWidth = static_cast<int32_t>(mode.m_uWidth);
  out.m_iHeight = static_cast<int32_t>(mode.m_uHeight);
  out.m_iRefreshRate = mode.m_RefreshRate.m_uDenominator ? static_cast<int32_t>(mode.m_RefreshRate.m_uNumerator /
                                                                                mode.m_RefreshRate.m_uDenominator)
                                                         : 0;
  return out;
}
} // namespace

// Adapter ---------------------------------------------------------------------

GpuResult CGpuAdapter::GetDesc(CGpuAdapterDesc& desc) const
{
  desc = m_Desc;
  return kGpuOk;
}

// Callers can count up from 0 until kGpuNotFound, as with DXGI.
GpuResult CGpuAdapter::EnumOutputs(uint32_t index, std::shared_ptr<CGpuOutput>& output) const
{
  output.reset();
  if (index >= static_cast<uint32_t>(Sys_DisplayCount()))
    return kGpuNotFound;
  std::shared_ptr<CGpuOutput> made(new CGpuOutput());
  made->m_iDisplay = static_cast<int>(index);
  output = made;
  return kGpuOk;
}

// Accepts any window and flags and changes nothing.
GpuResult CGpuAdapter::MakeWindowAssociation(SysWindow*, uint32_t) { return kGpuOk; }

// The chain is returned only when every step worked. It needs a window, one of the two 8-bit
// formats, 1 to 16 buffers and a single sample.
GpuResult CGpuAdapter::CreateSwapChain(CGpuDevice&, const CGpuSwapChainDesc& desc, std::shared_ptr<CGpuSwapChain>& swapChain)
{
  swapChain.reset();
  if (!GlCheckThread("CreateSwapChain"))
    return kGpuFail;
  GpuFormat format = desc.m_BufferDesc.m_eFormat;
  if (!desc.m_pOutputWindow || (format != GpuFormat_B8G8R8A8 && format != GpuFormat_R8G8B8A8) || desc.m_uBufferCount < 1 ||
      desc.m_uBufferCount > 16 || desc.m_uSampleCount != 1)
    return kGpuInvalidArg;
  std::shared_ptr<CGpuSwapChain> made(new CGpuSwapChain());
  // Both records must be filled before the calls below: MakeBackBuffer asks the window in m_Desc
  // for its size, and SetFullscreenState reads m_TargetMode.
  made->m_Desc = desc;
  made->m_TargetMode = desc.m_BufferDesc;
  Sys_GlSetSurfaceWindow(desc.m_pOutputWindow);
  made->MakeBackBuffer(desc.m_BufferDesc.m_uWidth, desc.m_BufferDesc.m_uHeight, format);
  if (!desc.m_bWindowed && !GpuSucceeded(made->SetFullscreenState(true, nullptr)))
  {
    // The window was already made the GL surface, so that is undone when fullscreen is refused.
    Sys_GlSetSurfaceWindow(nullptr);
    return kGpuFail;
  }
  swapChain = made;
  return kGpuOk;
}

// Outputs ---------------------------------------------------------------------

GpuResult CGpuOutput::GetDesc(CGpuOutputDesc& desc) const
{
  desc = CGpuOutputDesc();
  CSysDisplayMode desktop;
  if (!Sys_GetDesktopDisplayMode(m_iDisplay, desktop))
    return kGpuNotFound;
  desc.m_sDeviceName = Sys_DisplayName(m_iDisplay);
  desc.m_DesktopCoordinates.m_iRight = desktop.m_iWidth;
  desc.m_DesktopCoordinates.m_iBottom = desktop.m_iHeight;
  desc.m_bAttachedToDesktop = true;
  return kGpuOk;
}

// An unsupported format is a success with an empty list, while a display that cannot be queried is
// kGpuNotFound.
GpuResult CGpuOutput::GetDisplayModeList(GpuFormat format, uint32_t, std::vector<CGpuModeDesc>& modes) const
{
  modes.clear();
  std::vector<CSysDisplayMode> listed;
  if (!Sys_GetDisplayModes(m_iDisplay, listed))
    return kGpuNotFound;
  // Every listed mode has 8-bit channels or none of the formats asked for.
  if (format != GpuFormat_R8G8B8A8 && format != GpuFormat_B8G8R8A8)
    return kGpuOk;
  for (const CSysDisplayMode& mode : listed)
  {
    if (!HasEightBitChannels(mode))
      continue;
    CGpuModeDesc desc;
    desc.m_uWidth = static_cast<uint32_t>(mode.m_iWidth);
    desc.m_uHeight = static_cast<uint32_t>(mode.m_iHeight);
    desc.m_RefreshRate.m_uNumerator = RateOrDefault(mode.m_iRefreshRate);
    // A denominator of 1 keeps the rate a whole number and lets FindClosestMatchingMode divide by
    // it.
    desc.m_RefreshRate.m_uDenominator = 1;
    desc.m_eFormat = format;
    modes.push_back(desc);
  }
  return kGpuOk;
}

// Picks the mode nearest in size, with the refresh rate only breaking ties. Wanting 1280x720 at
// 60, a 1366x768 mode at 60 is 86 + 48 = 134 off and loses to 1280x720 at 75. A 1280x720 mode at
// 59 beats both, being 0 off in size and 1 in rate.
GpuResult CGpuOutput::FindClosestMatchingMode(const CGpuModeDesc& wanted, CGpuModeDesc& closest) const
{
  closest = CGpuModeDesc();
  std::vector<CGpuModeDesc> modes;
  // An unknown format would list no modes, so a supported one stands in.
  GpuFormat format = wanted.m_eFormat == GpuFormat_Unknown ? GpuFormat_R8G8B8A8 : wanted.m_eFormat;
  GpuResult result = GetDisplayModeList(format, 0, modes);
  if (!GpuSucceeded(result))
    return result;
  if (modes.empty())
    return kGpuNotFound;
  // A rate of zero, or one with a zero denominator, means any rate will do, just as a zero width
  // or height is left out of the size distance.
  double wantedRate = wanted.m_RefreshRate.m_uDenominator
                          ? static_cast<double>(wanted.m_RefreshRate.m_uNumerator) / wanted.m_RefreshRate.m_uDenominator
                          : 0.0;
  const CGpuModeDesc* best = nullptr;
  double bestSize = 0.0, bestRate = 0.0;
  for (const CGpuModeDesc& mode : modes)
  {
    double size = 0.0;
    if (wanted.m_uWidth)
      size += std::abs(static_cast<double>(mode.m_uWidth) - wanted.m_uWidth);
    if (wanted.m_uHeight)
      size += std::abs(static_cast<double>(mode.m_uHeight) - wanted.m_uHeight);
    double rate = wantedRate > 0.0 ? std::abs(static_cast<double>(mode.m_RefreshRate.m_uNumerator) /
                                                  mode.m_RefreshRate.m_uDenominator -
                                              wantedRate)
                                   : 0.0;
    // Strict comparisons keep the earlier of two equal modes.
    if (!best || size < bestSize || (size == bestSize && rate < bestRate))
    {
      best = &mode;
      bestSize = size;
      bestRate = rate;
    }
  }
  // The list is not empty and its first mode is always taken, so best is set.
  closest = *best;
  return kGpuOk;
}

// Reports the desktop's mode on this display, with 60 in place of a missing rate.
GpuResult CGpuOutput::GetCurrentMode(CGpuModeDesc& mode) const
{
  mode = CGpuModeDesc();
  CSysDisplayMode desktop;
  if (!Sys_GetDesktopDisplayMode(m_iDisplay, desktop))
    return kGpuNotFound;
  mode.m_uWidth = static_cast<uint32_t>(desktop.m_iWidth);
  mode.m_uHeight = static_cast<uint32_t>(desktop.m_iHeight);
  mode.m_RefreshRate = {RateOrDefault(desktop.m_iRefreshRate), 1};
  mode.m_eFormat = GpuFormat_R8G8B8A8;
  return kGpuOk;
}

// Swap chain ------------------------------------------------------------------

CGpuSwapChain::~CGpuSwapChain()
{
  // The kept names carry the generation they were made in, which may no longer be the current one.
  GlReleaseName(GlName_Framebuffer, m_uKeptFramebuffer, m_uKeptGeneration);
  GlReleaseName(GlName_Texture, m_uKeptTexture, m_uKeptGeneration);
  // Another chain may have made its own window the surface since, and that choice must stand.
  if (Sys_GlSurfaceWindow() == m_Desc.m_pOutputWindow)
    Sys_GlSetSurfaceWindow(nullptr);
}

// If either size is zero, both come from the window: 800 by 0 takes the drawable's width too. A
// drawable without area counts as 1 by 1. The final size is written back to m_Desc.
void CGpuSwapChain::MakeBackBuffer(uint32_t width, uint32_t height, GpuFormat format)
{
  if (width == 0 || height == 0)
  {
    int drawableWidth, drawableHeight;
    Sys_GetDrawableSize(m_Desc.m_pOutputWindow, drawableWidth, drawableHeight);
    width = static_cast<uint32_t>(drawableWidth > 0 ? drawableWidth : 1);
    height = static_cast<uint32_t>(drawableHeight > 0 ? drawableHeight : 1);
  }
  m_Desc.m_BufferDesc.m_uWidth = width;
  m_Desc.m_BufferDesc.m_uHeight = height;
  m_Desc.m_BufferDesc.m_eFormat = format;
  // A new object per size: views of the old one stay valid, as DXGI's do
  // until they are released.
  std::shared_ptr<CGpuTexture2D> buffer(new CGpuTexture2D());
  // No GL texture is created here; the flag marks the object as standing for the window's own
  // framebuffer.
  buffer->m_bBackBuffer = true;
  buffer->m_Desc.m_uWidth = width;
  buffer->m_Desc.m_uHeight = height;
  buffer->m_Desc.m_eFormat = format;
  buffer->m_Desc.m_uBindFlags = GpuBind_RenderTarget;
  buffer->SetDebugName("Back Buffer");
  m_spBackBuffer = buffer;
}

// Buffer 0 is the one that can be asked for, whatever the buffer count in the description.
GpuResult CGpuSwapChain::GetBuffer(uint32_t index, std::shared_ptr<CGpuTexture2D>& buffer)
{
  buffer.reset();
  if (index != 0)
    return kGpuInvalidArg;
  buffer = m_spBackBuffer;
  return kGpuOk;
}

// A count of 0 and an unknown format keep the present values. The checks come before the first
// change, so a refused call leaves the chain as it was. Buffers fetched earlier through GetBuffer
// keep their old size and must be fetched again.
GpuResult CGpuSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, GpuFormat format, uint32_t flags)
{
  if (count > 16)
    return kGpuInvalidArg;
  if (format == GpuFormat_Unknown)
    format = m_Desc.m_BufferDesc.m_eFormat;
  if (format != GpuFormat_B8G8R8A8 && format != GpuFormat_R8G8B8A8)
    return kGpuInvalidArg;
  if (count)
    m_Desc.m_uBufferCount = count;
  m_Desc.m_uFlags = flags;
  // The window's framebuffer follows the window by itself.
  MakeBackBuffer(width, height, format);
  return kGpuOk;
}

GpuResult CGpuSwapChain::ResizeTarget(const CGpuModeDesc& mode)
{
  if (mode.m_uWidth == 0 || mode.m_uHeight == 0)
    return kGpuInvalidArg;
  // Kept for a windowed chain as well, because a later SetFullscreenState takes its mode from
  // here.
  m_TargetMode = mode;
  SysWindow* window = m_Desc.m_pOutputWindow;
  if (Sys_IsWindowFullscreen(window))
  {
    CSysDisplayMode sysMode = ToSys(mode);
    return Sys_SetWindowFullscreen(window, true, &sysMode) ? kGpuOk : kGpuFail;
  }
  return Sys_SetWindowSize(window, static_cast<int>(mode.m_uWidth), static_cast<int>(mode.m_uHeight)) ? kGpuOk : kGpuFail;
}

// Copies the frame if asked, swaps, then lets the context end its frame. kGpuOccluded reports a
// minimised window, though the swap has been made by then.
GpuResult CGpuSwapChain::Present(uint32_t syncInterval, uint32_t /*flags*/)
{
  if (!GlCheckThread("Present"))
    return kGpuInvalidCall;
  // Intervals above 1 are treated as 1, so asking for every second refresh waits for one.
  int32_t interval = syncInterval ? 1 : 0;
  if (interval != m_iSwapInterval)
  {
    // Refused vsync is no error: the frame pacer keeps the pace.
    Sys_GlSetSwapInterval(interval);
    // Recorded even when refused, so the same request is not repeated on each frame.
    m_iSwapInterval = interval;
  }
  // The copy must come before the swap, after which GL leaves the back buffer's contents
  // undefined.
  if (m_bKeepNextFrame)
    KeepFrame();
  // One request covers one present, even if KeepFrame found nothing it could copy.
  m_bKeepNextFrame = false;
  // A blocking present and a polling one are the same here: the swap
  // never reports that the GPU is still busy.
  Sys_GlSwapWindow();
  if (CGpuContext* context = GlImmediate())
    context->EndFrame();
  return Sys_IsWindowMinimised(m_Desc.m_pOutputWindow) ? kGpuOccluded : kGpuOk;
}

namespace
{
// Blits between two framebuffers with the bindings and the scissor test put
// back after: the context keeps its own record of them.
void BlitFramebuffer(GLuint from, GLint fromWidth, GLint fromHeight, GLuint to, GLint toWidth, GLint toHeight)
{
  GLint read = 0, draw = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  // The scissor test also clips blits, so it is off while copying and turned on again only if it
  // was on.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  // Equal sizes copy pixel for pixel; only a real change of scale is filtered.
  const GLenum filter = fromWidth == toWidth && fromHeight == toHeight ? GL_NEAREST : GL_LINEAR;
  glBlitFramebuffer(0, 0, fromWidth, fromHeight, 0, 0, toWidth, toHeight, GL_COLOR_BUFFER_BIT, filter);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  if (scissor)
    glEnable(GL_SCISSOR_TEST);
}
} // namespace

// Copies the window's framebuffer into a texture of its own for RestoreLastFrame. The texture and
// framebuffer are reused from call to call while the size and GL generation stay the same. A
// window without area keeps the earlier copy.
void CGpuSwapChain::KeepFrame()
{
  int width = 0, height = 0;
  Sys_GetDrawableSize(m_Desc.m_pOutputWindow, width, height);
  if (width <= 0 || height <= 0)
    return;
  const uint32_t generation = GlGeneration();
  if (m_uKeptTexture == 0 || m_uKeptGeneration != generation || m_iKeptWidth != width || m_iKeptHeight != height)
  {
    // The old names are released under the generation they belong to, before the fields take the
    // new ones.
    GlReleaseName(GlName_Framebuffer, m_uKeptFramebuffer, m_uKeptGeneration);
    GlReleaseName(GlName_Texture, m_uKeptTexture, m_uKeptGeneration);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    // Working on the scratch unit leaves the textures bound to the draw units alone.
    glActiveTexture(GL_TEXTURE0 + kGlScratchUnit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The texture has one level, and GL would otherwise expect a full mipmap chain.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLint draw = 0;
    // The context tracks this binding, so it is read here and put back once the new framebuffer
    // has been checked.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    m_uKeptTexture = texture;
    m_uKeptFramebuffer = framebuffer;
    m_uKeptGeneration = generation;
    // A width of 0 marks an unusable copy. The blit below is skipped, RestoreLastFrame returns
    // false, and the size mismatch makes the next call build it again.
    m_iKeptWidth = complete ? width : 0;
    m_iKeptHeight = complete ? height : 0;
  }
  if (m_iKeptWidth > 0)
    BlitFramebuffer(0, width, height, m_uKeptFramebuffer, width, height);
}

// Draws the kept frame into the window's framebuffer, scaled if the window has changed size since.
// It does not swap, so the picture shows with the next swap. False means nothing was drawn: wrong
// thread, no usable copy, a copy from another GL generation, or a window without area.
bool CGpuSwapChain::RestoreLastFrame()
{
  if (!GlCheckThread("RestoreLastFrame") || m_iKeptWidth <= 0 || m_uKeptGeneration != GlGeneration())
    return false;
  int width = 0, height = 0;
  Sys_GetDrawableSize(m_Desc.m_pOutputWindow, width, height);
  if (width <= 0 || height <= 0)
    return false;
  BlitFramebuffer(m_uKeptFramebuffer, m_iKeptWidth, m_iKeptHeight, 0, width, height);
  return true;
}

// The output is optional. It comes back empty for a windowed chain, or when the window's display
// cannot be found; the call still succeeds.
GpuResult CGpuSwapChain::GetFullscreenState(bool& fullscreen, std::shared_ptr<CGpuOutput>* output)
{
  fullscreen = Sys_IsWindowFullscreen(m_Desc.m_pOutputWindow);
  if (output)
  {
    output->reset();
    if (fullscreen)
      GetContainingOutput(*output);
  }
  return kGpuOk;
}

// The output argument is ignored. Going fullscreen uses the mode last given to ResizeTarget, or
// the one the chain was created with.
GpuResult CGpuSwapChain::SetFullscreenState(bool fullscreen, CGpuOutput*)
{
  SysWindow* window = m_Desc.m_pOutputWindow;
  if (!fullscreen)
    return Sys_SetWindowFullscreen(window, false, nullptr) ? kGpuOk : kGpuFail;
  CSysDisplayMode mode = ToSys(m_TargetMode);
  // Without a width there is no mode to ask for, so null is passed and the choice is left to the
  // window code.
  return Sys_SetWindowFullscreen(window, true, mode.m_iWidth > 0 ? &mode : nullptr) ? kGpuOk : kGpuFail;
}

// Each call makes a new object for the display the window is on now, so a pointer fetched earlier
// does not follow the window to another display.
GpuResult CGpuSwapChain::GetContainingOutput(std::shared_ptr<CGpuOutput>& output)
{
  output.reset();
  int display = Sys_WindowDisplayIndex(m_Desc.m_pOutputWindow);
  if (display < 0)
    return kGpuNotFound;
  std::shared_ptr<CGpuOutput> made(new CGpuOutput());
  made->m_iDisplay = display;
  output = made;
  return kGpuOk;
}
