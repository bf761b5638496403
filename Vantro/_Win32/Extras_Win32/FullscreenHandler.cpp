/*
 * Chooses sizes for exclusive fullscreen, the window and the render targets, and applies them. The
 * free functions do the arithmetic, while CFullscreenHandler sends the results to g_pSystem as
 * commands. A changed display size goes through SetRenderSize into ClampRenderSize, which fits the
 * remembered request to the display and empties the render target pool if the result differs.
 */
#include "Vantro/_Win32/Extras_Win32/FullscreenHandler.h"

#include <algorithm>

#include "Vantro/Display.h"
#include "Vantro/RenderDef.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The cast cuts towards zero, so half is added away from zero first: 2.5 gives 3 and -2.5 gives
// -3.
int32_t RoundHalfAway(double v) { return static_cast<int32_t>(v > 0.0 ? v + 0.5 : v - 0.5); }
} // namespace

bool ChooseExclusiveMode(const CIntPoint& desktop, const std::vector<CDisplayMode>& modes, CIntPoint& out)
{
  const CDisplayMode* best = nullptr;
  for (const CDisplayMode& mode : modes)
  {
    if (mode.m_iRefreshRate < 58 || mode.m_iRefreshRate > 62)
      continue;
    if (!(mode.m_iWidth <= desktop.x || mode.m_iHeight <= desktop.y))
      continue;
    if (mode.m_iWidth < 1280 || mode.m_iHeight < 720)
      continue;
    // The widest mode wins; between equal widths the first in the list stays.
    if (!best || mode.m_iWidth > best->m_iWidth)
      best = &mode;
  }
  if (!best)
    return false;
  out = CIntPoint{best->m_iWidth, best->m_iHeight};
  return true;
}

CIntPoint WindowedDefaultSize(const CIntPoint& monitor)
{
  float scaled = static_cast<float>(monitor.y) * 0.8f;
  int32_t height = RoundHalfAway(scaled);
  // Raises the height to a multiple of 16. A monitor 768 high gives 614, then 624, and a width of
  // 1109.
  height = (height + 15) & ~15;
  int32_t width = RoundHalfAway(height * 1.7777777777777777);
  return CIntPoint{width, height};
}

CIntPoint FitRenderSize(const CIntPoint& display, const CIntPoint& requested)
{
  CIntPoint size = display;
  // A request of 0 by 0 stands for the full display size.
  if (requested.x != 0 || requested.y != 0)
  {
    size.x = std::min(requested.x, display.x);
    size.y = std::min(requested.y, display.y);
  }
  // Fits the size into 16:9 by shrinking one side: 2560 x 1080 becomes 1920 x 1080, and 1280 x
  // 1024 becomes 1280 x 720. The height test avoids a division by zero, and an empty display gives
  // 0 by 0.
  if (size.y > 0 && static_cast<float>(size.x) / static_cast<float>(size.y) > 1.7777778f)
    size.x = RoundHalfAway(size.y * 1.7777778f);
  else
    size.y = RoundHalfAway(size.x * 0.5625f);
  return size;
}

CFullscreenHandler::CFullscreenHandler(CDisplay* display, CRenderTargetPool* pool)
  : m_pDisplay(display), m_pRenderTargetPool(pool)
{
}

bool IsSwapChainExclusive()
{
  bool fullscreen = false;
  if (g_Renderer.m_spSwapChain)
    g_Renderer.m_spSwapChain->GetFullscreenState(fullscreen, nullptr);
  return fullscreen;
}

int CFullscreenHandler::GetMode()
{
  // Exclusive mode is asked about first and wins over the popup window's answer. 1 is also the
  // result when there is no system.
  if (IsSwapChainExclusive())
    return 3;
  if (g_pSystem && g_pSystem->Command(kCommandIsPopupWindow, nullptr))
    return 2;
  return 1;
}

int CFullscreenHandler::ApplyExclusiveMode()
{
  if (!g_pSystem)
    return 2;
  // A saved size is used as it is, without a search through the display modes.
  if (m_SavedExclusiveSize.x != 0 || m_SavedExclusiveSize.y != 0)
  {
    CIntPoint size = m_SavedExclusiveSize;
    return g_pSystem->Command(kCommandSetExclusive, &size);
  }
  CIntPoint desktop = g_pSystem->GetDesktopSize();
  float aspect = desktop.y ? static_cast<float>(desktop.x) / static_cast<float>(desktop.y) : 0.0f;
  CIntPoint mode;
  if (ChooseExclusiveMode(desktop, GetDisplayModes(aspect), mode))
    return g_pSystem->Command(kCommandSetExclusive, &mode);
  m_bNoExclusiveMode = 1;
  g_pSystem->SetCursorVisible(false);
  return 0;
}

void CFullscreenHandler::SetWindowedDefault()
{
  if (!g_pSystem)
    return;
  CIntPoint size = WindowedDefaultSize(static_cast<CSystem_Win32*>(g_pSystem)->GetMonitorSize());
  g_pSystem->Command(kCommandSetWindowed, &size);
  g_pSystem->SetCursorVisible(true);
}

void CFullscreenHandler::SetRenderSize(const CIntPoint& displaySize)
{
  if (m_pDisplay)
  {
    const CImageD3D& slot = m_pDisplay->m_aImages[0];
    // The display is set up again only if none exists or its size changed.
    if (m_pDisplay->m_iDisplayCount < 1 || slot.m_iWidth != displaySize.x || slot.m_iHeight != displaySize.y)
      m_pDisplay->AddDisplay(0, displaySize.x, displaySize.y, 0, kDisplayFlagExternal);
  }
  // The old request is fitted again, because the display it was clamped to may have changed.
  ClampRenderSize(m_RequestedSize);
}

void CFullscreenHandler::ClampRenderSize(const CIntPoint& requested)
{
  // Kept unclamped, so a request for 1920 x 1080 that a 1280 x 720 display cut down takes full
  // effect once the display grows. SetRenderSize passes this very member, which makes the
  // assignment a harmless self-copy.
  m_RequestedSize = requested;
  CIntPoint display{0, 0};
  if (m_pDisplay)
    display = CIntPoint{m_pDisplay->m_aImages[0].m_iWidth, m_pDisplay->m_aImages[0].m_iHeight};
  CIntPoint size = FitRenderSize(display, requested);
  if (size.x == m_RenderSize.x && size.y == m_RenderSize.y)
    return;
  m_RenderSize = size;
  if (m_pRenderTargetPool)
  {
    // Held until the block ends, so the release happens under the render lock.
    RenderLock lock;
    m_pRenderTargetPool->ReleaseAll();
  }
}
