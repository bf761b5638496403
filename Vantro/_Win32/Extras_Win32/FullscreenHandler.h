#pragma once
// Chooses an exclusive mode, the windowed default size and the 16:9 render
// size, and asks the system to switch.

#include <cstdint>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

class CDisplay;
class CRenderTargetPool;

class CFullscreenHandler
{
public:
  CFullscreenHandler(CDisplay* display, CRenderTargetPool* pool);

  // 3 exclusive, 2 borderless popup, 1 window.
  int GetMode();
  // 0 on success, else the renderer's code (1 no matching mode, 2 failed).
  int ApplyExclusiveMode();
  void SetWindowedDefault();
  void SetRenderSize(const CIntPoint& displaySize);
  void ClampRenderSize(const CIntPoint& requested);

  CIntPoint m_RenderSize;
  CIntPoint m_RequestedSize;
  CIntPoint m_SavedExclusiveSize;
  uint8_t m_bNoExclusiveMode = 0;
  CDisplay* m_pDisplay = nullptr;
  CRenderTargetPool* m_pRenderTargetPool = nullptr;
};

// The widest mode at 58-62 Hz, at least 1280 x 720 and not larger than the
// desktop in both directions; false when none qualifies.
bool ChooseExclusiveMode(const CIntPoint& desktop, const std::vector<CDisplayMode>& modes, CIntPoint& out);
// 80 % of the monitor height rounded up to a multiple of 16, at 16:9.
CIntPoint WindowedDefaultSize(const CIntPoint& monitor);
// Whether the swap chain is in exclusive fullscreen.
bool IsSwapChainExclusive();
// The display size, or the smaller request, fitted to 16:9.
CIntPoint FitRenderSize(const CIntPoint& display, const CIntPoint& requested);
