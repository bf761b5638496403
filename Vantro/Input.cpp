/*
 * Keeps the held buttons, keys and axes of two devices current and tells the application about
 * each change. Keys pressed go to device 0, whose axis 0 is also the pointer position; the pad
 * feeds device 1. A pad poll runs from the reading through the axes to SetButtons, which compares
 * the new mask with m_uHeld and hands the differences to PressButtons and ReleaseButtons. The
 * state is written before its event goes out, so a handler that looks at it sees the new values.
 * ApplyEvent is the reverse path, from an event back into a state.
 */
#include "Vantro/Input.h"

#include "Vantro/Platform/Pad.h"
#include "Vantro/Utils.h"

namespace
{
void Send(CApp* app, const CInputEvent& event)
{
  // Without an application the event is dropped, but the caller's change to the state stands.
  if (!app)
    return;
  app->OnInputEvent(event);
  app->m_bInputSeen = 1;
}

CInputEvent MakeEvent(uint8_t kind, int device)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_uDevice = static_cast<uint16_t>(device);
  return event;
}

// Adds half in the direction of the sign and lets the cast truncate: 2.5 becomes 3, -2.5 becomes
// -3 and 0 stays 0.
int32_t RoundHalfAway(float v) { return static_cast<int32_t>(v > 0.0f ? v + 0.5f : v - 0.5f); }

// Negation in two's complement keeps the lowest set bit and flips all above it, so 0x6 gives 0x2;
// an empty mask gives 0.
uint32_t LowestBit(uint32_t mask) { return mask & (~mask + 1u); }
} // namespace

CIntPoint CInputState::PointerPixels(const CIntPoint& displaySize) const
{
  // Axis 0 holds fractions of the display: 0.5 on a width of 1920 is pixel 960.
  return CIntPoint{RoundHalfAway(m_afAxes[0][0] * static_cast<float>(displaySize.x)),
                   RoundHalfAway(m_afAxes[0][1] * static_cast<float>(displaySize.y))};
}

void CInputState::PressButtons(CInputState* states, CApp* app, const CIntPoint& displaySize, uint32_t mask, int device)
{
  CInputState& state = states[device];
  // No comparison with the old state happens here; a direct call for a button already held sends
  // its event again. SetButtons filters such repeats.
  state.m_uHeld |= mask;
  CInputEvent event = MakeEvent(CInputEvent::ButtonsDown, device);
  event.m_uButtons = mask;
  Send(app, event);
  // The left mouse button sends a second event after ButtonsDown, with the position taken from
  // this device's axis 0.
  if (mask & BUTTON_MOUSE_LEFT)
  {
    CInputEvent down = MakeEvent(CInputEvent::PointerDown, device);
    down.m_Point = state.PointerPixels(displaySize);
    Send(app, down);
  }
}

void CInputState::ReleaseButtons(CInputState* states, CApp* app, uint32_t mask, int device)
{
  states[device].m_uHeld &= ~mask;
  CInputEvent event = MakeEvent(CInputEvent::ButtonsUp, device);
  event.m_uButtons = mask;
  Send(app, event);
  if (mask & BUTTON_MOUSE_LEFT)
    Send(app, MakeEvent(CInputEvent::PointerUp, device)); // carries no position
}

void CInputState::SetButtons(CInputState* states, CApp* app, const CIntPoint& displaySize, uint32_t mask, int device)
{
  // The mask is the complete set of buttons now down, not a change to it.
  CInputState& state = states[device];
  if (state.m_bStickAsDPad)
  {
    float x = state.m_afAxes[0][0];
    float y = state.m_afAxes[0][1];
    // Below a deflection of 0.3 (0.09 squared) the stick adds no direction.
    if (x * x + y * y >= 0.09f)
    {
      // The ranges take 0 as up and a quarter turn later as right. Each spans about 120 degrees
      // and overlaps its neighbours by about 30, so a diagonal sets two bits: 0.785 gives up and
      // right.
      float a = AngleOfVector(x, -y);
      if (a >= 5.2338934f || a <= 1.049292f)
        mask |= BUTTON_DPAD_UP;
      if (a >= 0.5215044f && a <= 2.6200883f)
        mask |= BUTTON_DPAD_RIGHT;
      if (a >= 2.0923007f && a <= 4.1908846f)
        mask |= BUTTON_DPAD_DOWN;
      if (a >= 3.6630971f && a <= 5.761681f)
        mask |= BUTTON_DPAD_LEFT;
    }
  }
  uint32_t changed = mask ^ state.m_uHeld;
  if (!changed)
    return;
  // Clearing the lowest bit each round gives every newly pressed button its own event, lowest bit
  // first.
  for (uint32_t pressed = changed & mask; pressed; pressed &= pressed - 1)
    PressButtons(states, app, displaySize, LowestBit(pressed), device);
  // One release per call: a second released bit goes out on the next pass.
  uint32_t released = changed & ~mask;
  // A bit left over stays in m_uHeld and so differs again next time: with 0x30 held and an empty
  // mask, this call releases 0x10 and the next 0x20.
  if (released)
    ReleaseButtons(states, app, LowestBit(released), device);
}

void CInputState::PressKey(CInputState* states, CApp* app, uint8_t key, int32_t character)
{
  CInputState& state = states[0];
  state.m_abKeys[key] = 1;
  // The last character stays here after the key is released.
  state.m_iChar = character;
  CInputEvent event = MakeEvent(CInputEvent::KeyDown, 0);
  event.m_Key.m_uCode = key;
  event.m_Key.m_iChar = character;
  Send(app, event);
}

void CInputState::ReleaseKey(CInputState* states, CApp* app, uint8_t key, int device)
{
  states[device].m_abKeys[key] = 0;
  CInputEvent event = MakeEvent(CInputEvent::KeyUp, device);
  event.m_Key.m_uCode = key;
  Send(app, event);
}

void CInputState::SetAxis(CInputState* states, CApp* app, const CIntPoint& displaySize, int axis, float x, float y,
                          float z, int device)
{
  // An index outside the three axes changes nothing and sends nothing.
  if (axis < 0 || axis > 2)
    return;
  CInputState& state = states[device];
  state.m_afAxes[axis][0] = x;
  state.m_afAxes[axis][1] = y;
  state.m_afAxes[axis][2] = z;
  CInputEvent event = MakeEvent(CInputEvent::Axis, device);
  event.m_uAxis = static_cast<uint8_t>(axis);
  event.m_afAxis[0] = x;
  event.m_afAxis[1] = y;
  event.m_afAxis[2] = z;
  Send(app, event);
  // Device 0's axis 0 is the pointer, so its Axis event is followed by the same position in
  // pixels.
  if (axis == 0 && device == 0)
  {
    CInputEvent move = MakeEvent(CInputEvent::PointerMove, device);
    move.m_Point = state.PointerPixels(displaySize);
    Send(app, move);
  }
}

void CInputState::ApplyEvent(const CInputEvent& event)
{
  // Pointer events fall to the default: their position derives from axis 0, which the Axis event
  // already carries.
  switch (event.m_uKind)
  {
  case CInputEvent::ButtonsDown: m_uHeld |= event.m_uButtons; break;
  case CInputEvent::ButtonsUp: m_uHeld &= ~event.m_uButtons; break;
  case CInputEvent::KeyDown:
    m_abKeys[event.m_Key.m_uCode] = 1;
    m_iChar = event.m_Key.m_iChar;
    break;
  case CInputEvent::KeyUp: m_abKeys[event.m_Key.m_uCode] = 0; break;
  case CInputEvent::Axis:
    if (event.m_uAxis < 3)
    {
      m_afAxes[event.m_uAxis][0] = event.m_afAxis[0];
      m_afAxes[event.m_uAxis][1] = event.m_afAxis[1];
      m_afAxes[event.m_uAxis][2] = event.m_afAxis[2];
    }
    break;
  default: break;
  }
}

uint8_t TranslateVirtualKey(uint32_t virtualKey)
{
  // Windows virtual keys that have engine codes.
  switch (virtualKey)
  {
  case 0x2E: return KEY_DELETE;
  case 0xA4: return KEY_LALT;
  case 0xA5: return KEY_RALT;
  case 0xA2: return KEY_LCONTROL;
  case 0xA3: return KEY_RCONTROL;
  case 0xA0: return KEY_LSHIFT;
  case 0xA1: return KEY_RSHIFT;
  case 0x26: return KEY_UP;
  case 0x27: return KEY_RIGHT;
  case 0x28: return KEY_DOWN;
  case 0x25: return KEY_LEFT;
  default: break;
  }
  if (virtualKey >= 0x70 && virtualKey <= 0x7B) // F1 to F12
    return static_cast<uint8_t>(KEY_F1 + (virtualKey - 0x70));
  // The key table has 256 entries, so larger codes become 0.
  if (virtualKey > 255)
    return 0;
  return static_cast<uint8_t>(virtualKey);
}

uint32_t ApplyPadReading(CInputState* states, CApp* app, const CIntPoint& displaySize, const CPadReading& pad)
{
  if (!pad.m_bConnected)
    return 0;
  const float scale = 1.0f / 32765.0f;
  // The axes go first because SetButtons derives the d-pad bits from axis 0; in the other order it
  // would use the previous stick position.
  CInputState::SetAxis(states, app, displaySize, 0, pad.m_iThumbLX * scale, pad.m_iThumbLY * scale, 1.0f, 1);
  CInputState::SetAxis(states, app, displaySize, 1, pad.m_iThumbRX * scale, pad.m_iThumbRY * scale, 1.0f, 1);

  struct Map
  {
    uint16_t pad;
    uint32_t button;
  };
  // The two layouts differ even where names agree: d-pad down is 0x2 on the pad and 0x4 here.
  static const Map kMap[] = {
    {0x1, BUTTON_DPAD_UP},   {0x2, BUTTON_DPAD_DOWN},    {0x4, BUTTON_DPAD_LEFT},    {0x8, BUTTON_DPAD_RIGHT},
    {0x10, BUTTON_START},    {0x20, BUTTON_BACK},        {0x100, BUTTON_LSHOULDER},  {0x200, BUTTON_RSHOULDER},
    {0x1000, BUTTON_A},      {0x2000, BUTTON_B},         {0x4000, BUTTON_X},         {0x8000, BUTTON_Y},
  };
  // A reading decides bits 0 to 17 alone. Higher bits held on this device are carried over, or
  // SetButtons would take them for released.
  uint32_t mask = states[1].m_uHeld & 0xFFFC0000u;
  for (const Map& m : kMap)
    if (pad.m_uButtons & m.pad)
      mask |= m.button;
  // The analogue trigger becomes a button: 30 is still up, 31 is down.
  if (pad.m_uLeftTrigger > 30)
    mask |= BUTTON_LTRIGGER;
  if (pad.m_uRightTrigger > 30)
    mask |= BUTTON_RTRIGGER;
  if (mask)
    Sys_KeepDisplayAwake();
  CInputState::SetButtons(states, app, displaySize, mask, 1);
  // Directions that SetButtons derives from the stick go into its own copy of the mask and are
  // missing from this result.
  return mask;
}

void PollGamePad(CInputState* states, CApp* app, const CIntPoint& displaySize)
{
  CPadReading pad;
  // The reading starts out as disconnected, so a read that leaves it untouched has no effect.
  Sys_ReadPad(0, pad);
  ApplyPadReading(states, app, displaySize, pad);
}
