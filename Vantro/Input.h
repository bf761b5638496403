#pragma once
// Key codes, button bits and the per-device input state that turns every
// change of a device into input events for the application.

#include <cstdint>

#include "Vantro/App.h"

// Engine key codes; every other key keeps its Windows virtual-key code.
enum : uint8_t
{
  KEY_DELETE = 127,
  KEY_F1 = 129,
  KEY_F7 = 135,
  KEY_F12 = 140,
  KEY_LALT = 141,
  KEY_RALT = 142,
  KEY_LCONTROL = 143,
  KEY_RCONTROL = 144,
  KEY_LSHIFT = 145,
  KEY_RSHIFT = 146,
  KEY_UP = 147,
  KEY_RIGHT = 148,
  KEY_DOWN = 149,
  KEY_LEFT = 150,
};

// Button bits of a device's 32-bit mask.
enum : uint32_t
{
  BUTTON_DPAD_UP = 0x1,
  BUTTON_DPAD_RIGHT = 0x2,
  BUTTON_DPAD_DOWN = 0x4,
  BUTTON_DPAD_LEFT = 0x8,
  BUTTON_A = 0x10,
  BUTTON_B = 0x20,
  BUTTON_X = 0x40,
  BUTTON_Y = 0x80,
  BUTTON_LSHOULDER = 0x100,
  BUTTON_RSHOULDER = 0x200,
  BUTTON_START = 0x400,
  BUTTON_BACK = 0x800,
  BUTTON_WHEEL_UP = 0x1000,
  BUTTON_WHEEL_DOWN = 0x4000,
  BUTTON_LTRIGGER = 0x10000,
  BUTTON_RTRIGGER = 0x20000,
  BUTTON_MOUSE_LEFT = 0x80000,
  BUTTON_MOUSE_RIGHT = 0x1000000,
  BUTTON_CLOSE = 0x2000000,
};

class CInputState
{
public:
  uint8_t m_bEnabled = 1;
  uint8_t m_bStickAsDPad = 1;
  uint32_t m_uHeld = 0;
  int32_t m_iChar = 0;
  float m_afAxes[3][3] = {};
  uint8_t m_abKeys[256] = {};

  // The operations work on the system's two states and send their events to
  // the application, then mark input as seen. The display size turns the
  // pointer's display units into pixels.
  static void PressButtons(CInputState* states, CApp* app, const CIntPoint& displaySize, uint32_t mask, int device);
  static void ReleaseButtons(CInputState* states, CApp* app, uint32_t mask, int device);
  static void SetButtons(CInputState* states, CApp* app, const CIntPoint& displaySize, uint32_t mask, int device);
  static void PressKey(CInputState* states, CApp* app, uint8_t key, int32_t character);
  static void ReleaseKey(CInputState* states, CApp* app, uint8_t key, int device);
  static void SetAxis(CInputState* states, CApp* app, const CIntPoint& displaySize, int axis, float x, float y, float z,
                      int device);
  // Applies a recorded event without sending anything.
  void ApplyEvent(const CInputEvent& event);

  // Pointer position in pixels: axis 0 times the display size, rounded half
  // away from zero.
  CIntPoint PointerPixels(const CIntPoint& displaySize) const;
};

uint8_t TranslateVirtualKey(uint32_t virtualKey);

// One pad reading in the XInput layout.
struct CPadReading
{
  bool m_bConnected = false;
  uint16_t m_uButtons = 0; // d-pad up 0x1, down 0x2, left 0x4, right 0x8, Start 0x10, Back 0x20,
                           // shoulders 0x100 and 0x200, A 0x1000, B 0x2000, X 0x4000, Y 0x8000
  uint8_t m_uLeftTrigger = 0;
  uint8_t m_uRightTrigger = 0;
  int16_t m_iThumbLX = 0;
  int16_t m_iThumbLY = 0; // positive upwards
  int16_t m_iThumbRX = 0;
  int16_t m_iThumbRY = 0;
};

// Applies one pad reading to device 1; a disconnected pad changes nothing.
// Returns the new button mask (0 when disconnected).
uint32_t ApplyPadReading(CInputState* states, CApp* app, const CIntPoint& displaySize, const CPadReading& pad);
// Reads pad 0 through the pad layer and applies it.
void PollGamePad(CInputState* states, CApp* app, const CIntPoint& displaySize);
