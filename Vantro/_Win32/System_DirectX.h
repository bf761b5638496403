#pragma once
// The system object actually built: the window layer with the renderer on
// top, the frame pacer and the frame's drawing.

#include "Vantro/FramePacer.h"
#include "Vantro/_Win32/System_Win32.h"

class CSystem_DirectX : public CSystem_Win32
{
public:
  CSystem_DirectX();
  ~CSystem_DirectX() override;

  // Window, device, swap chain; false (start-up ends quietly) without a device.
  bool CreateDisplay() override;
  // Under the render lock: display 0 as target, the application's Render,
  // capture, pacing and present.
  void RenderFrame() override;
  // A new client size: the application first, then the swap chain.
  void Resize(const CIntPoint& size) override;

  CFramePacer m_FramePacer;

protected:
  void DrawStartupFrame() override;
  void PresentLastFrame() override;
  void KeepFrameForHold() override;
  bool IsStartKeyHeld(uint8_t engineCode) override;
  void ShutdownDisplay() override;
  void InitVideoDecoding() override;
  void AdvanceVideoPlayers() override;
};
