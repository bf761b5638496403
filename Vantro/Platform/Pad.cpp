/*
 * Polls a game controller through SDL and turns its state into a CPadReading. Sys_ReadPad starts
 * the subsystem on first use, refreshes SDL's state, finds or reuses the open controller and then
 * converts buttons, sticks and triggers. The controller handle and the start flags are plain
 * statics that last between calls without a lock, so calls must not overlap. Sys_ShutdownPads
 * drops them, and a later read starts afresh.
 */
#include "Vantro/Platform/Pad.h"

#include <SDL.h>

#include "Vantro/Input.h"

namespace
{
bool s_bInit = false;
bool s_bInitFailed = false;
SDL_GameController* s_pController = nullptr;
int s_iAwakeRequests = 0;

bool EnsureInit()
{
  if (s_bInit)
    return true;
  if (s_bInitFailed)
    return false;
  // Pad 0 is read whether or not the window has the focus, as the design's
  // pad poll does.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
  {
    // Remembered so that polling does not retry a failed start each time.
    s_bInitFailed = true;
    return false;
  }
  s_bInit = true;
  return true;
}

SDL_GameController* OpenController(int index)
{
  if (s_pController && SDL_GameControllerGetAttached(s_pController))
    return s_pController;
  if (s_pController)
  {
    // A handle does not come back to life when its pad is plugged in again, so it is closed and
    // the devices are scanned anew.
    SDL_GameControllerClose(s_pController);
    s_pController = nullptr;
  }
  int found = 0;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
  {
    if (!SDL_IsGameController(i))
      continue;
    // Counts game controllers only: with a plain joystick at device 0 and pads at 1 and 2, index 1
    // opens device 2.
    if (found++ == index)
    {
      s_pController = SDL_GameControllerOpen(i);
      break;
    }
  }
  return s_pController;
}

// -32768 has no positive int16_t counterpart, so it becomes 32767.
int16_t FlipY(int16_t v)
{
  // SDL's y grows downwards, the pad reading's upwards.
  return v == -32768 ? static_cast<int16_t>(32767) : static_cast<int16_t>(-v);
}

// Scales 0..32767 to 0..255, rounding down: 16384 gives 127, and readings up to 128 give 0.
uint8_t Trigger(int16_t v) { return v <= 0 ? 0 : static_cast<uint8_t>((static_cast<int>(v) * 255) / 32767); }
} // namespace

void Sys_ReadPad(int index, CPadReading& out)
{
  out = CPadReading();
  if (!EnsureInit())
    return;
  SDL_GameControllerUpdate();
  SDL_GameController* pad = OpenController(index);
  if (!pad)
    return;
  out.m_bConnected = true;
  struct Map
  {
    SDL_GameControllerButton button;
    uint16_t bit;
  };
  static const Map kMap[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x1},        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x2},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4},      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x8},
    {SDL_CONTROLLER_BUTTON_START, 0x10},         {SDL_CONTROLLER_BUTTON_BACK, 0x20},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x40},     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x80},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},           {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},           {SDL_CONTROLLER_BUTTON_Y, 0x8000},
  };
  for (const Map& m : kMap)
    if (SDL_GameControllerGetButton(pad, m.button))
      out.m_uButtons |= m.bit;
  out.m_iThumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  out.m_iThumbLY = FlipY(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
  out.m_iThumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
  out.m_iThumbRY = FlipY(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
  out.m_uLeftTrigger = Trigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  out.m_uRightTrigger = Trigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
}

void Sys_KeepDisplayAwake() { ++s_iAwakeRequests; }

int Sys_KeepDisplayAwakeCount() { return s_iAwakeRequests; }

void Sys_ShutdownPads()
{
  if (s_pController)
    SDL_GameControllerClose(s_pController);
  s_pController = nullptr;
  // SDL counts subsystem starts, so only a start made here is paired with a quit.
  if (s_bInit)
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  s_bInit = false;
  s_bInitFailed = false;
}
