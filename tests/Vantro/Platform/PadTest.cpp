// The pad layer against SDL's virtual game controller.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Vantro/Input.h"
#include "Vantro/Platform/Pad.h"

// The device has every controller axis and button, so one reading at rest and one with inputs
// pressed can be compared on the same pad. All reads use pad 0.
TEST(PadLayer, ReadsAVirtualGameController)
{
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  ASSERT_NE(joystick, nullptr);

  // SDL takes an axis's first value as its resting value: report rest first.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  CPadReading rest;
  Sys_ReadPad(0, rest);
  EXPECT_TRUE(rest.m_bConnected);
  EXPECT_EQ(rest.m_uButtons, 0);
  EXPECT_EQ(rest.m_uRightTrigger, 0);

  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  // SDL's Y axis grows downwards and the reading's grows upwards. Flipping -32768 would give
  // 32768, one more than a signed 16-bit value holds, so 32767 is expected below.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed up
  // The trigger axis runs from -32768 at rest to 32767 fully pressed, which the reading reports as
  // 0 to 255.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);

  CPadReading pad;
  Sys_ReadPad(0, pad);
  EXPECT_TRUE(pad.m_bConnected);
  EXPECT_EQ(pad.m_uButtons, 0x1000 | 0x4);
  EXPECT_EQ(pad.m_iThumbLY, 32767);
  EXPECT_EQ(pad.m_uRightTrigger, 255);

  CInputState states[2];
  CApp app(nullptr);
  ApplyPadReading(states, &app, CIntPoint{100, 100}, pad);
  // D-pad up was not pressed: that bit comes from the stick being pushed up. The mask leaves other
  // held bits unchecked.
  EXPECT_EQ(states[1].m_uHeld & (BUTTON_A | BUTTON_DPAD_LEFT | BUTTON_RTRIGGER | BUTTON_DPAD_UP),
            BUTTON_A | BUTTON_DPAD_LEFT | BUTTON_RTRIGGER | BUTTON_DPAD_UP);

  Sys_ShutdownPads();
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
  CPadReading none;
  Sys_ReadPad(0, none);
  EXPECT_FALSE(none.m_bConnected);
  Sys_ShutdownPads();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
