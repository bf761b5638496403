#pragma once
// The list of output surfaces the application draws into: up to 8 display
// slots, each a GPU image, with a value, a scale and flags per slot and the
// physical density of the screen. Slot 0 is the window's back buffer.

#include <cstdint>

#include "Vantro/Renders/D3D/ImageD3D.h"

constexpr int kDisplaySlots = 8;
// The surface comes from outside (the swap chain): only its size is set.
constexpr uint32_t kDisplayFlagExternal = 0x10;

class CDisplay
{
public:
  CDisplay();
  virtual ~CDisplay();

  virtual void ReleaseAll();
  virtual void SetPPI(int32_t ppi);
  virtual void SetPPIFromXY(float x, float y);
  virtual int AddDisplay(int index, int width, int height, int format, uint32_t flags);
  virtual void SetSlotData(int index, uint64_t value, float scale);
  virtual void SetSlotFlags(int index, int32_t flags);

  // Slot data read as the two floats (x, y) the application stores there.
  void GetSlotOffset(int index, float& x, float& y) const;

  CImageD3D m_aImages[kDisplaySlots];
  uint64_t m_auSlotData[kDisplaySlots] = {};
  float m_afSlotScale[kDisplaySlots] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  int32_t m_aiSlotFlags[kDisplaySlots] = {};
  int32_t m_iDisplayCount = 0;
  int32_t m_iPixelsPerInch = 165;
  float m_fDiagonal = 0.0f;
};
