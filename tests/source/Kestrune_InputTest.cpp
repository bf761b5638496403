/*
 * Feeds hand-built input events into the application and checks what they change: held actions,
 * event routing, pause, menus, display mode, capture, and recordings that play back. Small factory
 * functions build the events, CKestrune::OnInputEvent takes them, and a system object that logs
 * its commands shows what the application asked of the platform. Much of the outcome is read from
 * state outside the fixtures, such as the game state, the interface and g_GameServices, so SetUp
 * and TearDown reset it, and several table tests call both by hand between rows. The last fixture
 * plays a whole level and compares a hash of its physics world frame by frame.
 */
#include "Kestrune_Input.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <SDL.h>
#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "HeroTestUtil.h"
#include "UI/MapTestUtil.h"
#include "InputRecording.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_Serializer.h"
#include "Vantro/Rand15.h"
#include "Vantro/JsonNode.h"
#include "Vantro/_Win32/File_Posix.h"
#include "LevelTestUtil.h"
#include "Objects/BallTestFixture.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Platform/Pad.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/System_Win32.h"
#include "Vantro/_Win32/VideoPlayer.h"

namespace
{
// A system object that records the commands it is given and answers the
// display and capture questions as the test sets them.
class CInputTestSystem : public CSystem_Win32
{
public:
  // The number is logged before it is answered, so Count also sees commands that were refused or
  // are not handled here. Borderless and windowed change m_iMode, which the popup question then
  // reads back, while exclusive leaves the mode alone and returns whatever the test chose.
  int Command(int number, void* argument) override
  {
    m_lCommands.push_back(number);
    switch (number)
    {
    case kCommandGetCaptureState: return m_bCapturing ? 1 : 0;
    case kCommandStopCapture: m_bCapturing = false; return 1;
    case kCommandStartAviCapture: m_bCapturing = true; return 1;
    // The argument is read as a null-terminated string and copied, so it need not outlive the
    // call. Audio capture does not set m_bCapturing; the AVI command does.
    case kCommandStartAudioCapture: m_sAudioCapture = static_cast<const char*>(argument); return 1;
    case kCommandGetRefreshRate: return m_iRefreshRate;
    case kCommandIsPopupWindow: return m_iMode == 2 ? 1 : 0;
    case kCommandSetBorderless: m_iMode = 2; return 1;
    case kCommandSetWindowed: m_iMode = 1; return 1;
    case kCommandSetExclusive: return m_iExclusiveAnswer;
    default: return 0;
    }
  }
  void SetCursorVisible(bool visible) override { m_bCursorVisible = visible ? 1 : 0; }

  // Counts over the whole log by adding each comparison as 0 or 1. The log is not emptied between
  // the steps of a test, so a second capture key press is judged by a running total.
  int Count(int number) const
  {
    int count = 0;
    for (int command : m_lCommands)
      count += command == number;
    return count;
  }

  // Command numbers in order of arrival. InputTest::SetUp leaves the log as it is, so a test that
  // calls SetUp again for a new row has to clear it itself.
  std::vector<int> m_lCommands;
  bool m_bCapturing = false;
  std::string m_sAudioCapture;
  int m_iRefreshRate = 60;
  // 1 is windowed and 2 is borderless, the values the two set commands store; the display mode
  // test compares m_Config.m_iVideoMode with this number.
  int m_iMode = 1;
  // What the exclusive command returns. It is set per row by the display mode test, where an
  // answer of 2 is followed by a borderless command.
  int m_iExclusiveAnswer = 0;
};

// An object that counts its use presses and releases.
class CUseRecorder : public CObject
{
public:
  void OnUsePress() override { ++m_iPresses; }
  void OnUseRelease() override { ++m_iReleases; }
  int m_iPresses = 0;
  int m_iReleases = 0;
};

// A focus camera with the key the input reads.
class CTestFocusCamera : public CObject
{
public:
  CTestFocusCamera() { m_iKind = 94; }
  // Publishes the flag under the key "lock_ball" after the base properties, which lets code that
  // holds just a CObject pointer reach it.
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropBool(s, "lock_ball", &m_bLockBall, false);
  }
  bool m_bLockBall = false;
};

// Device 0 carries the keyboard and the mouse, device 1 the pad. The character defaults to 0, as
// the tests here work with key codes.
CInputEvent KeyEvent(uint8_t kind, uint8_t key, int32_t character = 0)
{
  CInputEvent event;
  event.m_uDevice = 0;
  event.m_uKind = kind;
  event.m_Key.m_uCode = key;
  event.m_Key.m_iChar = character;
  return event;
}
CInputEvent KeyDown(uint8_t key) { return KeyEvent(CInputEvent::KeyDown, key); }
CInputEvent KeyUp(uint8_t key) { return KeyEvent(CInputEvent::KeyUp, key); }

// The buttons are a bit mask, not an index, so one event may carry several. The default device 1
// makes it a pad event; passing 0 turns the same bits into mouse buttons or the wheel.
CInputEvent ButtonEvent(uint8_t kind, uint32_t buttons, uint16_t device = 1)
{
  CInputEvent event;
  event.m_uDevice = device;
  event.m_uKind = kind;
  event.m_uButtons = buttons;
  return event;
}
CInputEvent ButtonsDown(uint32_t buttons, uint16_t device = 1) { return ButtonEvent(CInputEvent::ButtonsDown, buttons, device); }
CInputEvent ButtonsUp(uint32_t buttons, uint16_t device = 1) { return ButtonEvent(CInputEvent::ButtonsUp, buttons, device); }

// Fills axis 0, which is the stick on device 1 and the mouse position on device 0. Mouse values
// are fractions of the window: 0.5 on a window 1000 pixels wide is pixel 500.
CInputEvent AxisEvent(uint16_t device, float x, float y)
{
  CInputEvent event;
  event.m_uDevice = device;
  event.m_uKind = CInputEvent::Axis;
  event.m_uAxis = 0;
  event.m_afAxis[0] = x;
  event.m_afAxis[1] = y;
  return event;
}

// The point is in window pixels; the application converts it to render pixels before the editor
// gets it.
CInputEvent PointerEvent(uint8_t kind, int32_t x, int32_t y)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_Point = CIntPoint{x, y};
  return event;
}

// The application with a running current level holding a main ball, on a
// 1000 x 1000 window that shows a 1280 x 720 render letterboxed.
class InputTest : public ::testing::Test
{
public:
  // The shared state is reset before the application is built on top of it, and the level and ball
  // are linked last. Tests also call this in the middle of a run, after TearDown. It does not
  // restore the rest of m_System, such as its command log, mode and key states, so those carry
  // over from row to row.
  void SetUp() override
  {
    ResetGameStateForTest();
    GiveHeroActions(GetGameState().m_Hero);
    m_upGame = std::make_unique<CKestrune>(&m_System);
    // The window is square and the render 16:9, so the picture has bars above and below. Tests
    // that expect render pixels depend on these two sizes.
    m_System.m_DisplaySize = CIntPoint{1000, 1000};
    Game().m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    m_Level.m_sName = "meadow";
    m_Level.m_iActivityState = kLevelCurrent;
    m_Ball.m_pLevel = &m_Level;
    m_Level.m_pMainBall = &m_Ball;
    // The current level points at a member of the fixture, which is destroyed after TearDown has
    // run; the reset there drops the pointer first.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    LogTailClear();
  }
  void TearDown() override
  {
    // A test may have given the ball a body in a b2World of its own. That world deletes its bodies
    // when the test returns, so the pointer is dangling by now and is dropped before the
    // application and the game state are taken down.
    m_Ball.m_pBody = nullptr;
    m_upGame.reset();
    ResetGameStateForTest();
  }

  CKestrune& Game() { return *m_upGame; }
  void Send(const CInputEvent& event) { Game().OnInputEvent(event); }
  // Down and up arrive with no update between them, so both fall in the same frame.
  void Tap(uint8_t key)
  {
    Send(KeyDown(key));
    Send(KeyUp(key));
  }
  // One update as far as the input goes: the playback step.
  void Update() { Game().StepInputPlayback(); }

  // Declared first, so it is constructed before the system and the application and destroyed after
  // them.
  CTestWorkingDir m_Cwd;
  // The application is built with a pointer to this object, so it has to stay declared before
  // m_upGame and outlive it.
  CInputTestSystem m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CLevel m_Level;
  CObject m_Ball;
  // A control of the editor's own UI root.
  std::shared_ptr<CUIControl> m_spEditorControl = std::make_shared<CUIControl>();
};
} // namespace

TEST(InputMapping, TheActionTableHoldsItsButtonsAndKeys)
{
  struct Row
  {
    int32_t action;
    uint32_t buttons;
    uint8_t key1, key2;
  };
  const Row rows[] = {
    {ACTION_USE, 0x10, 13, 0},          {ACTION_BACK, 0x20, 27, 0},
    {ACTION_PAUSE, 0x400, 27, 'P'},     {ACTION_MAP, 0x880, 9, 'M'},
    {ACTION_INVENTORY, 0x40, 32, 'I'},  {ACTION_LEFT, 0x8008, 150, 'A'},
    {ACTION_RIGHT, 0x2002, 148, 'D'},   {ACTION_UP, 0x1001, 147, 'W'},
    {ACTION_DOWN, 0x4004, 149, 'S'},    {ACTION_CONFIRM, 0x10, 13, 0},
    {ACTION_FLIPPER_LEFT, 0x10000, 145, 'Q'}, {ACTION_FLIPPER_RIGHT, 0x20000, 146, 'E'},
    {ACTION_MAP_TOGGLE_OFF, 0x1040, 32, 0},   {ACTION_MAP_TOGGLE_ON, 0x4040, 32, 0},
  };
  // A new action makes this fail until it gets a row, so the table cannot silently cover less than
  // the enumeration.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kGameActionCount));
  // The key table is read as flat bytes, which also pins its layout of two keys per action: action
  // 3 has bytes 6 and 7. A second key of 0 means the slot is empty.
  const uint8_t* bytes = &InputActionKeys[0][0];
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.action);
    EXPECT_EQ(kInputActionButtons[row.action], row.buttons);
    EXPECT_EQ(bytes[row.action * 2], row.key1);
    EXPECT_EQ(bytes[row.action * 2 + 1], row.key2);
    // Any shared bit matches; the other bits do not.
    EXPECT_TRUE(CKestrune::IsActionButton(row.action, row.buttons | 0x80000000u));
    EXPECT_FALSE(CKestrune::IsActionButton(row.action, ~row.buttons));
  }
}

// Tries one below the table, the first index past it and one far beyond. The mask has every bit
// set and would match any real action, so the false can come from the range check alone. Clearing
// the log in the loop lets the count be exactly one per action.
TEST(InputMapping, AnActionOutsideTheTableAssertsAndIsNeverMatched)
{
  for (int32_t action : {-1, static_cast<int32_t>(kGameActionCount), 1000})
  {
    LogTailClear();
    EXPECT_FALSE(CKestrune::IsActionButton(action, 0xFFFFFFFFu)) << action;
    EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Input.cpp"), 1) << action;
  }
}

// The dead zone is per axis: x and y each lose 0.3 and are rescaled to
// reach 1; the d-pad, arrows and WASD add whole steps; the sum is clamped.
TEST(InputMapping, TheMoveDirectionOfStickButtonsAndKeys)
{
  struct Row
  {
    const char* name;
    float stickX, stickY;
    uint32_t buttons;
    std::vector<uint8_t> keys;
    float x, y;
  };
  // The factor is 1 / 0.7, the range left after the dead zone. A push of 0.35 leaves 0.05 and
  // becomes about 0.071, while a full push leaves 0.7 and becomes 1. The stick's y grows upward
  // and the direction's y downward, hence the changed sign in the rows.
  const float inner = (0.35f - 0.3f) * 1.4285715f;
  // Steps are summed before the clamp. Stick right with A is 1 - 1 = 0, and stick right with D is
  // 1 + 1 = 2, cut to 1. Clamping each source by itself would not bring the second case back into
  // range.
  const Row rows[] = {
    {"rest", 0.0f, 0.0f, 0, {}, 0.0f, 0.0f},
    {"inside the dead zone", 0.25f, -0.29f, 0, {}, 0.0f, 0.0f},
    {"just past it on both axes", 0.35f, 0.35f, 0, {}, inner, -inner},
    {"left and down past it", -0.35f, -0.35f, 0, {}, -inner, inner},
    {"full push", -1.0f, 1.0f, 0, {}, -1.0f, -1.0f},
    {"stick right and A", 1.0f, 0.0f, 0, {'A'}, 0.0f, 0.0f},
    {"stick right and D clamps", 1.0f, 0.0f, 0, {'D'}, 1.0f, 0.0f},
    {"d-pad right and down", 0.0f, 0.0f, 0x2 | 0x4, {}, 1.0f, 1.0f},
    {"d-pad left and up", 0.0f, 0.0f, 0x8 | 0x1, {}, -1.0f, -1.0f},
    {"arrows", 0.0f, 0.0f, 0, {KEY_LEFT, KEY_DOWN}, -1.0f, 1.0f},
    {"opposite arrows cancel", 0.0f, 0.0f, 0, {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN}, 0.0f, 0.0f},
    {"W and the d-pad up clamp", 0.0f, 0.0f, 0x1, {'W', KEY_UP}, 0.0f, -1.0f},
    {"the wheel is no direction", 0.0f, 0.0f, 0x1000 | 0x4000, {}, 0.0f, 0.0f},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // Both states are new for each row, so no key or button leaks into the next one. Stick and
    // buttons go to the pad state, keys to the keyboard state.
    CInputState keyboard, pad;
    pad.m_afAxes[0][0] = row.stickX;
    pad.m_afAxes[0][1] = row.stickY;
    pad.m_uHeld = row.buttons;
    for (uint8_t key : row.keys)
      keyboard.m_abKeys[key] = 1;
    const CVector2 direction = ComputeMoveDirection(keyboard, pad);
    EXPECT_NEAR(direction.x, row.x, 1e-6f);
    EXPECT_NEAR(direction.y, row.y, 1e-6f);
  }
}

TEST(InputMapping, APointOfTheWindowLandsInTheRenderPixels)
{
  struct Row
  {
    const char* name;
    CIntPoint window, render, point, expected;
  };
  // The bar is subtracted before scaling: pixel 500 down gives (500 - 218) x 1.28 = 360.96, so
  // 361. A point in the bar is not clamped: (0 - 218) x 1.28 = -279.04, so -279. The pillarbox's
  // right edge gives (1800 - 200) x 0.8 = 1280, which is the width itself and one past the last
  // pixel.
  const Row rows[] = {
    // 1000 x 563 letterbox 218 pixels down, 1.28 render pixels per pixel.
    {"letterbox top left", {1000, 1000}, {1280, 720}, {0, 218}, {0, 0}},
    {"letterbox centre", {1000, 1000}, {1280, 720}, {500, 500}, {640, 361}},
    {"above the letterbox", {1000, 1000}, {1280, 720}, {10, 0}, {13, -279}},
    // 1600 x 900 pillarbox 200 pixels in, 0.8 render pixels per pixel.
    {"pillarbox", {2000, 900}, {1280, 720}, {200, 450}, {0, 360}},
    {"pillarbox right edge", {2000, 900}, {1280, 720}, {1800, 0}, {1280, 0}},
    {"same size", {1280, 720}, {1280, 720}, {17, 33}, {17, 33}},
    // Rounding half away from zero: 3 x 1.5 = 4.5 and -1 x 1.5 = -1.5.
    {"halves round outward", {640, 360}, {960, 540}, {3, -1}, {5, -2}},
    // A played-back point at the edge of the integers maps outside any view.
    {"far outside", {1000, 1000}, {1280, 720}, {0, INT32_MIN}, {0, 0}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    const CIntPoint mapped = MapWindowToView(row.point, row.window, row.render);
    EXPECT_EQ(mapped.x, row.expected.x);
    EXPECT_EQ(mapped.y, row.expected.y);
  }
}

TEST_F(InputTest, EveryActionIsHeldWhileOneOfItsKeysIs)
{
  for (int32_t action = 0; action < kGameActionCount; ++action)
  {
    for (uint8_t key : InputActionKeys[action])
    {
      // 0 marks an action without a second key; there is nothing to press.
      if (key == 0)
        continue;
      SCOPED_TRACE(std::to_string(action) + " key " + std::to_string(key));
      Send(KeyDown(key));
      // The member and the free function are separate ways to ask, and they have to agree.
      EXPECT_TRUE(Game().IsActionHeld(action));
      EXPECT_TRUE(IsActionHeld(action));
      Send(KeyUp(key));
      EXPECT_FALSE(Game().IsActionHeld(action));
    }
  }
  // Mouse buttons and the wheel of device 0 do not count.
  Send(ButtonsDown(0x80000 | 0x1000, 0));
  EXPECT_FALSE(Game().IsActionHeld(ACTION_FLIPPER_LEFT));
  // 0x1000 is part of the mask 0x1001 of ACTION_UP, so IsActionButton alone would match it. What
  // rules it out is that it came from device 0.
  EXPECT_FALSE(Game().IsActionHeld(ACTION_UP));
  // An index outside the table has to answer false here as well.
  EXPECT_FALSE(Game().IsActionHeld(-1));
}

// The pad layer's virtual SDL controller, polled into the application as
// the run loop does.
TEST_F(InputTest, EveryActionIsHeldWhileItsPadButtonIs)
{
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  // The virtual device gets the full number of controller axes and buttons, so the SDL_CONTROLLER
  // constants can be used directly as its indices.
  const int index =
      SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  ASSERT_NE(joystick, nullptr);
  // SDL takes an axis's first value as its rest.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  const CIntPoint displaySize{1000, 1000};
  // One poll with everything at rest comes before the loop, so the first row's press is a change
  // from a known state.
  PollGamePad(m_System.m_pInput, &Game(), displaySize);

  struct Row
  {
    int32_t action;
    int button; // an SDL button, or -1 for the axis
    int axis;
  };
  // ACTION_MAP has two rows because two pad buttons reach it. SDL's X button stands in three rows,
  // as the masks 0x40, 0x1040 and 0x4040 share the bit 0x40.
  const Row rows[] = {
    {ACTION_USE, SDL_CONTROLLER_BUTTON_A, -1},
    {ACTION_BACK, SDL_CONTROLLER_BUTTON_B, -1},
    {ACTION_PAUSE, SDL_CONTROLLER_BUTTON_START, -1},
    {ACTION_MAP, SDL_CONTROLLER_BUTTON_BACK, -1},
    {ACTION_MAP, SDL_CONTROLLER_BUTTON_Y, -1},
    {ACTION_INVENTORY, SDL_CONTROLLER_BUTTON_X, -1},
    {ACTION_LEFT, SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1},
    {ACTION_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, -1},
    {ACTION_UP, SDL_CONTROLLER_BUTTON_DPAD_UP, -1},
    {ACTION_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1},
    {ACTION_CONFIRM, SDL_CONTROLLER_BUTTON_A, -1},
    {ACTION_FLIPPER_LEFT, -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT},
    {ACTION_FLIPPER_RIGHT, -1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
    {ACTION_MAP_TOGGLE_OFF, SDL_CONTROLLER_BUTTON_X, -1},
    {ACTION_MAP_TOGGLE_ON, SDL_CONTROLLER_BUTTON_X, -1},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::to_string(row.action) + " button " + std::to_string(row.button));
    // Buttons go from 0 to 1, triggers from -32768 to 32767. Each row puts its control back at
    // rest and polls again, so the release is checked too and the next row starts with nothing
    // held.
    if (row.button >= 0)
      SDL_JoystickSetVirtualButton(joystick, row.button, 1);
    else
      SDL_JoystickSetVirtualAxis(joystick, row.axis, 32767);
    PollGamePad(m_System.m_pInput, &Game(), displaySize);
    EXPECT_TRUE(Game().IsActionHeld(row.action));
    // The pad writes to device state 1; the check makes sure the action was not held through the
    // keyboard's state 0.
    EXPECT_NE(Game().m_aInputStates[1].m_uHeld, 0u);
    if (row.button >= 0)
      SDL_JoystickSetVirtualButton(joystick, row.button, 0);
    else
      SDL_JoystickSetVirtualAxis(joystick, row.axis, -32768);
    PollGamePad(m_System.m_pInput, &Game(), displaySize);
    EXPECT_FALSE(Game().IsActionHeld(row.action));
  }

  // Taken down from the user to the device: the pad layer lets go first, then the test's own
  // handle is closed, then the virtual device is detached.
  Sys_ShutdownPads();
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
  Sys_ShutdownPads();
  // SDL counts subsystem starts, so this pairs with the SDL_InitSubSystem at the top of the test.
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(InputTest, TheGlyphsFollowTheDeviceAndOnlyRealPushesCountAsActivity)
{
  struct Row
  {
    const char* name;
    CInputEvent event;
    int32_t glyphs;
    bool activity;
  };
  // The rows enclose two separate stick thresholds. Between 0.25 and 0.35 the glyphs change to the
  // pad's 15, and between 0.35 and 0.6 the push starts to count as activity. The pad's release
  // changes neither, whereas a key's release does count as activity.
  const Row rows[] = {
    {"stick 0.25: nothing", AxisEvent(1, 0.25f, 0.0f), 1, false},
    {"stick 0.35: the pad's glyphs, no activity", AxisEvent(1, 0.35f, 0.0f), 15, false},
    {"stick 0.6: both", AxisEvent(1, 0.0f, 0.6f), 15, true},
    {"mouse axis: neither", AxisEvent(0, 0.9f, 0.9f), 1, false},
    {"pad button down", ButtonsDown(0x10), 15, true},
    {"pad button up: no activity", ButtonsUp(0x10), 1, false},
    {"mouse button down: activity", ButtonsDown(0x80000, 0), 1, true},
    {"key down", KeyDown('Q'), 1, true},
    {"key up", KeyUp('Q'), 1, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // All three values are set again for each row. 777 differs from the 0 in m_iLastInputFrame, so
    // a stamped frame can be told from an untouched one.
    g_GameServices.m_iControllerGlyphs = 1;
    Game().m_iLastInputFrame = 0;
    Game().m_iFrameCounter = 777;
    Send(row.event);
    EXPECT_EQ(g_GameServices.m_iControllerGlyphs, row.glyphs);
    EXPECT_EQ(Game().m_iLastInputFrame, row.activity ? 777 : 0);
  }
  // A key switches back to the keyboard's glyphs; a fixed setting keeps them.
  Send(ButtonsDown(0x20));
  Send(KeyDown('P'));
  EXPECT_EQ(g_GameServices.m_iControllerGlyphs, 1);
  Game().m_Config.m_iUiPlatformIcons = 3;
  // 7 is neither the keyboard's 1 nor the pad's 15, so a write from either event would show.
  g_GameServices.m_iControllerGlyphs = 7;
  Send(ButtonsDown(0x20));
  Send(KeyDown('E'));
  EXPECT_EQ(g_GameServices.m_iControllerGlyphs, 7);
}

TEST_F(InputTest, PointerEventsReachOnlyTheEditorInRenderPixels)
{
  Game().m_iFrameCounter = 5;
  // With the editor off the event leaves no trace: no editor event is counted and the pointer
  // frame keeps its 0, although the frame counter is 5.
  Send(PointerEvent(CInputEvent::PointerDown, 500, 500));
  EXPECT_EQ(g_GameServices.m_iEditorEvents, 0);
  EXPECT_EQ(Game().m_Config.m_iLastPointerFrame, 0);

  Game().m_Config.m_bEditorEnabled = true;
  Game().m_iFrameCounter = 6;
  // Window pixel 500 becomes 500 x 1.28 = 640, and 218 is the first row below the upper bar, so it
  // becomes 0.
  Send(PointerEvent(CInputEvent::PointerMove, 500, 218));
  EXPECT_EQ(g_GameServices.m_iEditorEvents, 1);
  EXPECT_EQ(g_GameServices.m_iEditorPointX, 640);
  EXPECT_EQ(g_GameServices.m_iEditorPointY, 0);
  EXPECT_EQ(Game().m_Config.m_iLastPointerFrame, 6);
}

TEST_F(InputTest, TheMouseViewPositionGoesThroughTheLetterbox)
{
  // The fractions go through the same mapping as pointer events: 0.5 of 1000 is pixel 500, which
  // lands on 640 and 361.
  Send(AxisEvent(0, 0.5f, 0.5f));
  CIntPoint mouse = Game().GetMouseViewPosition();
  EXPECT_EQ(mouse.x, 640);
  EXPECT_EQ(mouse.y, 361);
  Send(AxisEvent(0, 0.0f, 0.218f));
  mouse = Game().GetMouseViewPosition();
  EXPECT_EQ(mouse.x, 0);
  EXPECT_EQ(mouse.y, 0);
}

// Three prompts for actions 1, 3 and 12: pad X matches action 4 first, but
// no prompt answers it, so the search goes on to action 12.
TEST_F(InputTest, APromptAnswersTheFirstActionOfItsButtonOrKey)
{
  std::vector<int> fired;
  struct CTarget
  {
    std::vector<int>* m_pFired;
    int m_iAction;
  };
  CTarget targets[] = {{&fired, ACTION_BACK}, {&fired, ACTION_MAP}, {&fired, ACTION_MAP_TOGGLE_OFF}};
  // Taken by reference because each prompt keeps the address of its array element; a copy made by
  // the loop would be gone when the callback runs.
  for (CTarget& target : targets)
  {
    CSystemButton button;
    button.m_iAction = target.m_iAction;
    button.m_pObject = &target;
    // The lambda captures nothing, so it converts to a plain function pointer. What it needs comes
    // in through the argument, which is the m_pObject set above.
    button.m_pfnCallback = [](void* argument, int32_t value) {
      EXPECT_EQ(value, 0);
      CTarget* hit = static_cast<CTarget*>(argument);
      hit->m_pFired->push_back(hit->m_iAction);
    };
    ASSERT_TRUE(Game().m_ButtonBar.Add(button));
  }
  Send(ButtonsDown(0x40));
  Send(KeyDown(KEY_SPACE));
  Send(KeyDown('M'));
  Send(ButtonsDown(0x20));
  // Pad X and Space both fall through to action 12, since the inventory, which shares them, has no
  // prompt here. M and the 0x20 button find their own prompts, and the order shows that each event
  // fired once.
  EXPECT_EQ(fired, (std::vector<int>{ACTION_MAP_TOGGLE_OFF, ACTION_MAP_TOGGLE_OFF, ACTION_MAP, ACTION_BACK}));
  // Nothing answers the use button, so it reaches the handlers.
  fired.clear();
  Send(ButtonsDown(0x10));
  EXPECT_TRUE(fired.empty());
  // The hero's jump is the proof that the press went past the prompts to the use handler.
  EXPECT_TRUE(GetGameState().m_Hero.IsPlaying(CKestrune_Bo::Action_JumpOut));
  // The teleport cheat keeps Tab for itself.
  Game().m_Config.m_bCheatTabTeleportation = true;
  // Tab is also a key of ACTION_MAP, which has a prompt here. With the cheat on, the prompt stays
  // silent and the ball is held instead.
  Send(KeyDown(KEY_TAB));
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(GetPauseMenu().m_bBallHeld);
}

TEST_F(InputTest, TheRoutingStopsAtTheFirstBusyListener)
{
  struct Row
  {
    const char* name;
    // A plain function pointer is enough because these lambdas capture nothing; whatever they
    // change is reached through the fixture or the global getters.
    void (*setUp)(InputTest&);
    int frontend, uiRoot, editor;
    bool handled; // the application's handlers saw the event
  };
  // The expected counts describe the order of the listeners. A blocking front end takes the event
  // first, and without a running level or during a load screen nobody gets it. Then the interface
  // takes it if it is busy. The editor comes next and shares the event with the application,
  // unless one of its controls has the focus.
  const Row rows[] = {
    {"nothing busy", [](InputTest&) {}, 0, 0, 0, true},
    {"front end blocking", [](InputTest&) { GetKestruneUI().m_bFrontEndBlocking = true; }, 1, 0, 0, false},
    {"front end splash panel", [](InputTest& t) { t.Game().m_Frontend.m_bSplashShown = true; }, 1, 0, 0, false},
    {"no current level", [](InputTest&) { GetGameState().m_spCurrentLevel.reset(); }, 0, 0, 0, false},
    {"level not current", [](InputTest& t) { t.m_Level.m_iActivityState = kLevelStarted; }, 0, 0, 0, false},
    {"load screen", [](InputTest& t) { t.Game().m_bLoadScreen = true; }, 0, 0, 0, false},
    {"dialogue", [](InputTest&) { GetKestruneUI().m_iState = 1; }, 0, 1, 0, false},
    {"map open", [](InputTest&) { ShowMapScreen(true); }, 0, 1, 0, false},
    {"editor", [](InputTest& t) { t.Game().m_Config.m_bEditorEnabled = true; }, 0, 0, 1, true},
    {"editor focus",
     [](InputTest& t) {
       t.Game().m_Config.m_bEditorEnabled = true;
       t.Game().m_Edit.AddChild(t.m_spEditorControl);
       t.m_spEditorControl->SetFocus();
     },
     0, 0, 1, false},
    {"editor's modal popup, editor off",
     [](InputTest& t) {
       t.Game().m_Edit.AddChild(t.m_spEditorControl);
       t.m_spEditorControl->ShowModal();
     },
     0, 0, 1, true},
  };
  // A focused control of the UI root counts what the root hands it.
  struct CProbe : public CUIControl
  {
    void OnInputEvent(const CInputEvent&) override { ++m_iEvents; }
    int m_iEvents = 0;
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // A row may drop the level, open the map or switch the editor on, so the state is rebuilt
    // before each one. The first TearDown matches the SetUp that the test framework has already
    // run.
    TearDown();
    SetUp();
    CProbe probe;
    // The probe lives on the stack, so the shared pointer gets a deleter that does nothing.
    std::shared_ptr<CUIControl> held(&probe, NoOp_sptr_Deleter());
    GetKestruneUI().AddChild(held);
    probe.SetFocus();
    row.setUp(*this);
    // 0x400 is the pause button. If the handlers see it the game pauses, which is why m_bPaused
    // stands for the row's handled flag below.
    Send(ButtonsDown(0x400));
    EXPECT_EQ(g_GameServices.m_iFrontendEvents, row.frontend);
    EXPECT_EQ(probe.m_iEvents, row.uiRoot);
    EXPECT_EQ(g_GameServices.m_iEditorEvents, row.editor);
    EXPECT_EQ(Game().m_Config.m_bPaused, row.handled);
    // The device state took the event whatever the routing.
    EXPECT_EQ(Game().m_aInputStates[1].m_uHeld, 0x400u);
    // The interface still holds a pointer to the probe, which goes out of scope at the end of this
    // pass, so it has to let go here.
    GetKestruneUI().Reset();
  }
}

// The editor gets the key both times. What changes is whether the application sees it too: with
// the editor's camera active it does not, so the game stays unpaused until the second press.
TEST_F(InputTest, EscapeForTheEditorsCameraGoesToTheEditorAlone)
{
  Game().m_Config.m_bEditorEnabled = true;
  GetGameState().m_Camera.m_bEditorActive = true;
  Send(KeyDown(KEY_ESCAPE));
  EXPECT_EQ(g_GameServices.m_iEditorEvents, 1);
  EXPECT_FALSE(Game().m_Config.m_bPaused);
  GetGameState().m_Camera.m_bEditorActive = false;
  Send(KeyDown(KEY_ESCAPE));
  EXPECT_EQ(g_GameServices.m_iEditorEvents, 2);
  EXPECT_TRUE(Game().m_Config.m_bPaused);
}

// From the pad this press would pause the game and switch the glyphs to 15. Neither happens, so
// the event is dropped before both steps.
TEST_F(InputTest, EventsOfOtherDevicesAreDropped)
{
  CInputEvent event = ButtonsDown(0x400);
  event.m_uDevice = 2;
  Send(event);
  EXPECT_FALSE(Game().m_Config.m_bPaused);
  EXPECT_EQ(g_GameServices.m_iControllerGlyphs, 1);
}

TEST_F(InputTest, EscapeWhileACaptureRunsStopsItAndStillPauses)
{
  // The running capture is set on both sides, as the system's answer and as the configuration's
  // own flag. The key press has to clear the configuration's flags and still go on to the pause.
  m_System.m_bCapturing = true;
  Game().m_Config.m_bCaptureRunning = true;
  Game().m_Config.m_bCaptureWithAlpha = true;
  Send(KeyDown(KEY_ESCAPE));
  EXPECT_EQ(m_System.Count(kCommandStopCapture), 1);
  EXPECT_FALSE(Game().m_Config.m_bCaptureRunning);
  EXPECT_FALSE(Game().m_Config.m_bCaptureWithAlpha);
  EXPECT_TRUE(Game().m_Config.m_bPaused);
  EXPECT_NE(GetPauseMenu().FindTopLevel("resume"), nullptr) << "the pause menu is open";
}

TEST_F(InputTest, TheOpenScreensCloseOnTheirKeysAndThePauseMenuResumes)
{
  // Escape pauses and opens the menu; while it is open every event goes to
  // the interface, and Escape again closes it.
  Send(KeyDown(KEY_ESCAPE));
  ASSERT_TRUE(Game().m_Config.m_bPaused);
  Send(KeyDown(KEY_ESCAPE));
  EXPECT_FALSE(Game().m_Config.m_bPaused);
  EXPECT_EQ(GetKestruneUI().m_iPauseMenuItems, 0);
  Send(KeyDown(KEY_ESCAPE));
  EXPECT_TRUE(Game().m_Config.m_bPaused) << "and opens it again";
  EXPECT_NE(GetPauseMenu().FindTopLevel("resume"), nullptr);
  // The pad: start opens, B closes.
  Send(KeyDown(KEY_ESCAPE));
  // The Escape before this closed the menu that had been opened again, so Start meets a running
  // game.
  Send(ButtonsDown(BUTTON_START));
  ASSERT_TRUE(Game().m_Config.m_bPaused);
  Send(ButtonsDown(BUTTON_B));
  EXPECT_FALSE(Game().m_Config.m_bPaused);
  // The inventory closes on its own button.
  CKestrune_Inventory& inventory = GetKestruneUI().m_Inventory;
  inventory.Open(true);
  // An inventory that has just been opened does not count as fully open yet; the 15 frames let its
  // opening finish.
  Game().m_iFrameCounter += 15;
  ASSERT_TRUE(inventory.IsFullyOpen());
  Send(ButtonsDown(BUTTON_X));
  EXPECT_FALSE(inventory.m_bOpen);
  // Besides the open flag, the fade has to be heading for 0, so the screen really goes away.
  EXPECT_EQ(inventory.m_ScreenFade.m_iTargetValue, 0);
}

TEST_F(InputTest, TheEditorsCaptureAndScreenshotKeys)
{
  // With the editor off neither key may send a command; the same keys are tried again below with
  // it on.
  Send(KeyDown(KEY_F9));
  Send(KeyDown(KEY_F11));
  EXPECT_EQ(m_System.Count(kCommandStartAviCapture), 0);
  EXPECT_EQ(m_System.Count(kCommandScreenshot), 0);

  Game().m_Config.m_bEditorEnabled = true;
  Send(KeyDown(KEY_F9));
  EXPECT_EQ(m_System.Count(kCommandStartAviCapture), 1);
  EXPECT_TRUE(Game().m_Config.m_bCaptureRunning);
  // The same key stops the capture. Between the two presses the running state is kept by the
  // system's m_bCapturing and the configuration's flag, both set by the first one.
  Send(KeyDown(KEY_F9));
  EXPECT_EQ(m_System.Count(kCommandStopCapture), 1);
  EXPECT_FALSE(Game().m_Config.m_bCaptureRunning);
  Send(KeyDown(KEY_F11));
  EXPECT_EQ(m_System.Count(kCommandScreenshot), 1);
}

TEST_F(InputTest, AltEnterSwitchesTheDisplayMode)
{
  struct Row
  {
    const char* name;
    int mode;
    int refresh;
    bool noFittingMode;
    bool ctrl;
    int exclusiveAnswer;
    int borderless, exclusive, windowed; // commands sent
    bool handled;
  };
  // At 60 Hz the key swaps window and borderless. At 75 Hz a window tries exclusive first, and the
  // answer 2 makes it go on to borderless, so that row expects both commands. A handled row also
  // has to save the configuration; the others must not.
  const Row rows[] = {
    {"window at 60 Hz goes borderless", 1, 60, false, false, 0, 1, 0, 0, true},
    {"window after no fitting mode tries exclusive", 1, 60, true, false, 0, 0, 1, 0, true},
    {"window at 75 Hz tries exclusive, which fails", 1, 75, false, false, 2, 1, 1, 0, true},
    {"borderless at 60 Hz goes windowed", 2, 60, false, false, 0, 0, 0, 1, true},
    {"borderless at 75 Hz stays", 2, 75, false, false, 0, 0, 0, 0, false},
    {"Alt+Ctrl+Enter does nothing special", 1, 60, false, true, 0, 0, 0, 0, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    // The rows share one working directory, so a configuration saved by an earlier row would hide
    // that this one saved nothing.
    std::filesystem::remove_all("saves");
    m_System.m_lCommands.clear();
    m_System.m_iMode = row.mode;
    m_System.m_iRefreshRate = row.refresh;
    m_System.m_iExclusiveAnswer = row.exclusiveAnswer;
    CFullscreenHandler& fullscreen = Game().m_FullscreenHandler;
    fullscreen.m_SavedExclusiveSize = CIntPoint{1920, 1080};
    fullscreen.m_bNoExclusiveMode = row.noFittingMode ? 1 : 0;
    // Held modifiers are set in the system's key state, not sent as events. Both keys are written
    // in each row, as m_System keeps them across SetUp.
    m_System.m_aInputStates[0].m_abKeys[KEY_LALT] = 1;
    m_System.m_aInputStates[0].m_abKeys[KEY_RCONTROL] = row.ctrl ? 1 : 0;
    Send(KeyDown(KEY_ENTER));
    EXPECT_EQ(m_System.Count(kCommandSetBorderless), row.borderless);
    EXPECT_EQ(m_System.Count(kCommandSetExclusive), row.exclusive);
    EXPECT_EQ(m_System.Count(kCommandSetWindowed), row.windowed);
    if (row.borderless)
    {
      EXPECT_EQ(fullscreen.m_bNoExclusiveMode, 0);
      EXPECT_EQ(m_System.m_bCursorVisible, 0);
    }
    if (row.handled)
    {
      // The saved mode has to equal the one the system ended in: 2 after borderless, 1 after
      // windowed, and still 1 where exclusive was the only command, because the test system does
      // not change its mode for it.
      EXPECT_EQ(Game().m_Config.m_iVideoMode, m_System.m_iMode);
      EXPECT_TRUE(CTestWorkingDir::Exists("saves/config.csv"));
    }
    else
    {
      EXPECT_FALSE(CTestWorkingDir::Exists("saves/config.csv"));
    }
  }
}

TEST_F(InputTest, ARecordingEndsWithItsEscapeAndIsWrittenInWholeRecords)
{
  // Both generators start from 5, so finding them at the recording's seed afterwards shows that
  // they were set again.
  g_uMinstdState = 5;
  SeedRand15(5);
  // The recording starts from the slot as saved: the slot is read again.
  ASSERT_TRUE(FileCreateDirectories("saves/"));
  // A corrupt slot makes the reading visible: each attempt to load it leaves one line in the log.
  ASSERT_TRUE(FileWriteAll("saves/0.save", "corrupt", 7));
  LogTailClear();
  Game().StartInputItem("playback_record");
  const std::string name = Game().m_InputRecording.m_sName;
  ASSERT_FALSE(name.empty());
  // The state is -1 while recording and -2 when nothing runs. During a playback it is 0 or more
  // and counts the records already fed.
  EXPECT_EQ(Game().m_InputRecording.m_iState, -1);
  EXPECT_EQ(g_uMinstdState, kInputRecordingSeed);
  // The bursts' seeds, drawn from the C-style generator, repeat too.
  EXPECT_EQ(Rand15(), CRand15(kInputRecordingSeed).Next());
  EXPECT_EQ(Game().m_Config.m_sLastInputPlayback, name);
  EXPECT_EQ(CountOccurrences(LogTail(), "Save slot 0 is corrupt"), 1);
  EXPECT_EQ(m_System.m_sAudioCapture, name + ".wav");

  // Each update moves the recording one frame on. Q goes down in frame 1, the stick and the
  // release of Q fall in frame 3 and Escape in frame 4, which makes the four records expected
  // below.
  Update();
  Send(KeyDown('Q'));
  Update();
  Update();
  Send(AxisEvent(1, 0.5f, -0.5f));
  Send(KeyUp('Q'));
  Update();
  Send(KeyDown(KEY_ESCAPE));
  EXPECT_EQ(Game().m_InputRecording.m_iState, -2);
  EXPECT_TRUE(Game().m_Config.m_bPaused);
  EXPECT_EQ(g_GameServices.m_sPauseMenuOpenItem, "playback_ui");
  EXPECT_EQ(m_System.Count(kCommandStopCapture), 1);
  // The application's device states start again from rest.
  EXPECT_EQ(Game().m_aInputStates[0].m_abKeys[KEY_ESCAPE], 0);
  EXPECT_EQ(Game().m_aInputStates[1].m_afAxes[0][0], 0.0f);

  const std::string bytes = CTestWorkingDir::Get(name + ".input");
  ASSERT_EQ(bytes.size() % 40, 0u);
  ASSERT_EQ(bytes.size(), 4u * 40u);
  CInputRecord last;
  // The record is copied out of the string rather than reached through a cast pointer, as the
  // string's bytes need not be aligned for it.
  memcpy(&last, bytes.data() + bytes.size() - 40, 40);
  EXPECT_EQ(last.m_iFrame, 4);
  EXPECT_EQ(last.m_uKind, CInputEvent::KeyDown);
  EXPECT_EQ(last.m_aPayload[0], KEY_ESCAPE);
  CInputRecord first;
  memcpy(&first, bytes.data(), 40);
  EXPECT_EQ(first.m_iFrame, 1);
  EXPECT_EQ(first.m_aPayload[0], 'Q');
}

TEST_F(InputTest, APlaybackFeedsEachRecordInItsFrameAndIgnoresLiveInput)
{
  Game().StartInputItem("playback_record");
  Update();
  Send(KeyDown('Q')); // frame 1
  Update();
  Update();
  Send(KeyUp('Q')); // frame 3
  Send(ButtonsDown(0x20000)); // frame 3
  Update();
  Send(KeyDown(KEY_ESCAPE)); // frame 4
  // The recording's Escape left the game paused with its menu open. Both are undone so that the
  // playback starts from a running game, as the recording did.
  Game().Resume();
  GetKestruneUI().m_iPauseMenuItems = 0;

  g_uMinstdState = 9;
  SeedRand15(9);
  ASSERT_TRUE(FileCreateDirectories("saves/"));
  ASSERT_TRUE(FileWriteAll("saves/0.save", "corrupt", 7));
  LogTailClear();
  ASSERT_TRUE(Game().StartInputPlayback("playback"));
  EXPECT_EQ(g_uMinstdState, kInputRecordingSeed);
  EXPECT_EQ(Rand15(), CRand15(kInputRecordingSeed).Next());
  EXPECT_EQ(CountOccurrences(LogTail(), "Save slot 0 is corrupt"), 1) << "the slot is read again";
  EXPECT_EQ(Game().m_InputRecording.m_iState, 0);
  struct Frame
  {
    bool leftHeld, rightHeld;
    int32_t state;
  };
  // One row per update. Frame 0 has no record, frame 1 presses Q, and frame 2 has none, so the
  // state stays at 1. Frame 3 feeds two records, which takes it to 3. Escape in frame 4 ends the
  // playback at -2 and clears the device states, so the right flipper is no longer held.
  const Frame frames[] = {{false, false, 0}, {true, false, 1}, {true, false, 1}, {false, true, 3}, {false, false, -2}};
  for (int f = 0; f < 5; ++f)
  {
    SCOPED_TRACE(f);
    // Live input changes nothing while a recording plays.
    Send(KeyDown('E'));
    Send(ButtonsDown(0x10000));
    Update();
    EXPECT_EQ(Game().IsActionHeld(ACTION_FLIPPER_LEFT), frames[f].leftHeld);
    EXPECT_EQ(Game().IsActionHeld(ACTION_FLIPPER_RIGHT), frames[f].rightHeld);
    EXPECT_EQ(Game().m_InputRecording.m_iState, frames[f].state);
    // The flag may be set only while a step is feeding its records; once the step returns, live
    // events have to be told apart from recorded ones again.
    EXPECT_FALSE(Game().m_InputRecording.m_bInjecting);
  }
  // It ended as the recording did: paused with the developers' item open.
  EXPECT_TRUE(Game().m_Config.m_bPaused);
  EXPECT_EQ(g_GameServices.m_sPauseMenuOpenItem, "playback_ui");
  EXPECT_EQ(Game().m_InputRecording.m_iFrame, 5);
}

TEST_F(InputTest, PlaybacksOfMissingShortAndStrangeFiles)
{
  // There is no such file, so the call fails and the state stays at -2.
  Game().m_Config.m_sLastInputPlayback = "temp/none";
  EXPECT_FALSE(Game().StartInputPlayback("playback_video"));
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to load temp/none.input"), 1);
  EXPECT_EQ(Game().m_InputRecording.m_iState, -2);
  // The item's capture starts either way.
  EXPECT_EQ(m_System.Count(kCommandStartAviCapture), 1);

  // Under 40 bytes: nothing plays and the playback ends at once.
  CTestWorkingDir::Put("temp/short.input", std::string(39, '\x05'));
  // 39 bytes are one short of a record. Starting succeeds, but there is nothing to feed, so the
  // first update ends the playback with its frame at 1.
  Game().m_Config.m_sLastInputPlayback = "temp/short";
  ASSERT_TRUE(Game().StartInputPlayback("playback"));
  Update();
  EXPECT_EQ(Game().m_InputRecording.m_iState, -2);
  EXPECT_EQ(Game().m_InputRecording.m_iFrame, 1);

  // Records of devices that do not exist, kinds past the last and axes
  // past the third are passed over; the tail is ignored.
  CInputEvent strange = ButtonsDown(0xFFFFFFFFu);
  strange.m_uDevice = 0xFFFF;
  CInputEvent kind = KeyDown('Q');
  kind.m_uKind = 200;
  CInputEvent axis = AxisEvent(1, 1.0f, 1.0f);
  axis.m_uAxis = 99;
  std::string file;
  // The good E record comes last and in the same frame as the bad ones, so it also shows that a
  // skipped record does not stop the rest.
  for (const CInputEvent& event : {strange, kind, axis, KeyDown('E')})
  {
    CInputRecord record = CInputRecord::FromEvent(0, event);
    file.append(reinterpret_cast<const char*>(&record), sizeof(record));
  }
  file += "tail";
  CTestWorkingDir::Put("temp/strange.input", file);
  Game().m_Config.m_sLastInputPlayback = "temp/strange";
  ASSERT_TRUE(Game().StartInputPlayback("playback"));
  // The file is 4 x 40 + 4 = 164 bytes; the 4 bytes that do not fill a record are left out.
  EXPECT_EQ(Game().m_InputRecording.m_lRecords.size(), 4u);
  Update();
  EXPECT_EQ(Game().m_InputRecording.m_iState, -2);
  EXPECT_EQ(Game().m_aInputStates[1].m_uHeld, 0u);
  EXPECT_EQ(Game().m_aInputStates[0].m_abKeys[static_cast<uint8_t>('Q')], 0);
  // E is still held after the end. Running out of records leaves the device states alone, unlike
  // the Escape that ends a recording.
  EXPECT_TRUE(Game().IsActionHeld(ACTION_FLIPPER_RIGHT));
}

TEST_F(InputTest, ARecordingThatCannotBeWrittenIsReportedAndKept)
{
  Game().StartInputItem("playback_record");
  // The directory does not exist, so writing the file fails when the recording ends.
  Game().m_InputRecording.m_sName = "missing/session";
  Update();
  Send(KeyDown('D'));
  Update();
  Send(KeyDown(KEY_ESCAPE));
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to write missing/session.input"), 1);
  EXPECT_TRUE(Game().m_bInputRecordingUnsaved);
  // The press of D and the closing Escape are both kept in memory for another try.
  EXPECT_EQ(Game().m_InputRecording.m_lRecords.size(), 2u);

  // A new recording or playback waits for it rather than losing it.
  LogTailClear();
  Game().StartInputItem("playback_record");
  Game().StartInputItem("playback");
  // Each start tries to write the old recording first, so two starts leave two lines, and neither
  // replaces the name or the records.
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to write missing/session.input"), 2);
  EXPECT_EQ(Game().m_InputRecording.m_iState, -2);
  EXPECT_EQ(Game().m_InputRecording.m_sName, "missing/session");
  EXPECT_EQ(Game().m_InputRecording.m_lRecords.size(), 2u);

  // Putting any file there creates the directory, so the next start can write the old recording, 2
  // x 40 = 80 bytes, and then begin its own.
  CTestWorkingDir::Put("missing/other", "");
  Game().StartInputItem("playback_record");
  EXPECT_FALSE(Game().m_bInputRecordingUnsaved);
  EXPECT_EQ(CTestWorkingDir::Get("missing/session.input").size(), 80u);
  EXPECT_EQ(Game().m_InputRecording.m_iState, -1);
}

TEST_F(InputTest, PausingWhileRecordingEndsTheRecording)
{
  Game().StartInputItem("playback_record");
  Update();
  // The pause is called directly, not through a key. The W sent afterwards is the one event of the
  // session, which matches the 40 bytes expected in the file.
  Game().Pause();
  Send(KeyDown('W'));
  EXPECT_EQ(Game().m_InputRecording.m_iState, -2);
  EXPECT_EQ(CTestWorkingDir::Get(Game().m_InputRecording.m_sName + ".input").size(), 40u);
}

TEST_F(InputTest, InputIsBlockedWhileAnythingHoldsTheGame)
{
  // These are captured by reference and the camera stack stores their bare addresses, so they have
  // to live longer than the loop over the rows.
  CTestFocusCamera focus;
  CObject other;
  CObject_Script waiting;
  struct Row
  {
    const char* name;
    // A std::function is needed here because the lambdas capture the locals above, which a plain
    // function pointer cannot do.
    std::function<void()> setUp;
  };
  const std::vector<Row> rows = {
    {"paused", [&] { Game().Pause(); }},
    {"no level", [&] { GetGameState().m_spCurrentLevel.reset(); }},
    {"level leaving", [&] { m_Level.m_iActivityState = kLevelLeaving; }},
    {"activation pending", [&] { GetLevelHandler().m_spPendingLevel = std::make_shared<CLevel>(); }},
    {"load screen", [&] { Game().m_bLoadScreen = true; }},
    {"waiting for a button", [&] { GetKestruneUI().m_pWaitingScript = &waiting; }},
    {"inventory fully open",
     [&] {
       GetKestruneUI().m_Inventory.Open(true);
       Game().m_iFrameCounter += 15;
     }},
    {"pause menu", [&] { GetKestruneUI().m_iPauseMenuItems = 3; }},
    {"splash", [&] { GetKestruneUI().m_spSplashImage = std::make_shared<CImageD3D>(); }},
    {"front end video", [&] { Game().m_Frontend.m_sVideoName = "video/intro"; }},
    {"front end credits", [&] { Game().m_Frontend.m_Credits.m_iStartFrame = 1; }},
    {"ball-locking focus camera",
     [&] {
       focus.m_bLockBall = true;
       GetGameState().m_Camera.m_lStack.push_back(CCameraEntry{nullptr, &focus, 0, 0, false});
     }},
    {"focus camera over a focus camera still blending",
     [&] {
       // The lower entry ends its blend at the current tick, and that still counts as blending.
       // The case after the loop uses a tick one earlier, which does not.
       GetGameState().m_Camera.m_lStack.push_back(CCameraEntry{nullptr, &focus, GetGameState().m_iTickCounter, 10, false});
       GetGameState().m_Camera.m_lStack.push_back(CCameraEntry{nullptr, &focus, 0, 0, false});
     }},
    {"hero's blocking action", [&] { GetGameState().m_Hero.m_bInputBlockingAction = true; }},
    {"controls locked", [&] { GetGameState().m_bControlsLocked = true; }},
  };
  // The fixture's plain state has to be unblocked, or the rows below would prove nothing.
  EXPECT_FALSE(Game().IsInputBlocked());
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    // The camera is shared by the rows and SetUp does not know it, so its lock is taken off by
    // hand before the next row.
    focus.m_bLockBall = false;
    row.setUp();
    EXPECT_TRUE(Game().IsInputBlocked());
    EXPECT_TRUE(IsInputBlocked());
    // The entries point at locals of this test, so the stack is emptied before the state is used
    // further.
    GetGameState().m_Camera.m_lStack.clear();
  }
  // A focus camera that does not lock the ball over an ended blend, or over
  // another camera, blocks nothing.
  TearDown();
  SetUp();
  GetGameState().m_Camera.m_lStack.push_back(CCameraEntry{nullptr, &focus, GetGameState().m_iTickCounter - 1, 10, false});
  GetGameState().m_Camera.m_lStack.push_back(CCameraEntry{nullptr, &focus, 0, 0, false});
  EXPECT_FALSE(Game().IsInputBlocked());
  // Now the lower entry is still blending, with 5 ticks to go, but it is not a focus camera. That
  // alone is enough to leave the input free.
  GetGameState().m_Camera.m_lStack.front().m_pObject = &other;
  GetGameState().m_Camera.m_lStack.front().m_iEndTick = GetGameState().m_iTickCounter + 5;
  EXPECT_FALSE(Game().IsInputBlocked());
  GetGameState().m_Camera.m_lStack.clear();
}

TEST_F(InputTest, ThePauseMapAndInventoryHandlers)
{
  // Start toggles the pause; the pause menu opens with it.
  Send(ButtonsDown(0x400));
  EXPECT_TRUE(Game().m_Config.m_bPaused);
  EXPECT_NE(GetPauseMenu().FindTopLevel("resume"), nullptr);
  // With menu items open, Start would go to the interface. Setting the count to 0 lets the second
  // press reach the pause handler.
  GetKestruneUI().m_iPauseMenuItems = 0;
  Send(ButtonsDown(0x400));
  EXPECT_FALSE(Game().m_Config.m_bPaused);

  // The map needs its ability and free controls.
  {
    // The map exists only within this block, so it is gone before the inventory is tested.
    CBareWorldMap world(m_Level);
    CKestrune_Map& map = GetKestruneMap();
    Send(ButtonsDown(0x800));
    EXPECT_FALSE(map.IsOpen());
    // Bit 0 of the ability mask opens the map. The presses before and after this line use the two
    // bits of the mask 0x880, so the ability and the second button are both covered.
    GetItemList().m_uAbilityMask = 1u << 0;
    Send(ButtonsDown(0x80));
    EXPECT_TRUE(map.IsOpening());
    // Puts the map back to closed, so the next key is tried from the same start.
    ResetMapScreen();
    Send(KeyDown('M'));
    EXPECT_TRUE(map.IsOpening());
    ResetMapScreen();
    GetGameState().m_bControlsLocked = true;
    Send(KeyDown(KEY_TAB));
    EXPECT_FALSE(map.IsOpen());
    GetGameState().m_bControlsLocked = false;
  }

  // The inventory (with an item to show): not while a telescope view
  // shows; Space not in the editor.
  CKestrune_Inventory& inventory = GetKestruneUI().m_Inventory;
  // Close is followed by Reset so that the next attempt does not begin in the middle of a closing
  // fade.
  auto closeInventory = [&] {
    inventory.Close();
    inventory.Reset();
  };
  GetItemList().Add("lantern");
  GetKestruneUI().m_fCoverAmount = 0.5f;
  Send(ButtonsDown(0x40));
  EXPECT_FALSE(inventory.m_bOpen);
  GetKestruneUI().m_fCoverAmount = 0.0f;
  Send(KeyDown('I'));
  EXPECT_TRUE(inventory.m_bOpen);
  closeInventory();
  Game().m_Config.m_bEditorEnabled = true;
  Send(KeyDown(KEY_SPACE));
  EXPECT_FALSE(inventory.m_bOpen);
  // The same action works from the pad while the editor is on; it is the Space key that the editor
  // keeps from opening it.
  Send(ButtonsDown(0x40));
  EXPECT_TRUE(inventory.m_bOpen);
  Game().m_Config.m_bEditorEnabled = false;
  closeInventory();

  // Keys with Ctrl or Alt held, and nothing without a main ball.
  m_System.m_aInputStates[0].m_abKeys[KEY_LCONTROL] = 1;
  Send(KeyDown('I'));
  EXPECT_FALSE(inventory.m_bOpen);
  m_System.m_aInputStates[0].m_abKeys[KEY_LCONTROL] = 0;
  // The level stays current and only its ball is missing, which shows that the handlers need the
  // ball itself.
  m_Level.m_pMainBall = nullptr;
  Send(ButtonsDown(0x40));
  EXPECT_FALSE(inventory.m_bOpen);
}

TEST_F(InputTest, TheDevelopersBallDragThrowsTheBall)
{
  // Without gravity, the velocity measured at the end can come from the throw alone. The world is
  // a local and dies before TearDown, which is why TearDown clears the ball's body pointer.
  b2World world(b2Vec2(0.0f, 0.0f));
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  m_Ball.m_pBody = CreateCircleBody(&world, CVector2{100.0f, 100.0f}, 20.0f, params);
  Game().m_Config.m_bCheatTabTeleportation = true;
  Send(AxisEvent(0, 0.5f, 0.5f));
  Send(KeyDown(KEY_TAB));
  EXPECT_TRUE(GetPauseMenu().m_bBallHeld);
  EXPECT_EQ(GetPauseMenu().m_TeleportScreenPoint.x, 640.0f);
  // The ball is given a spin so that the 0 expected at the end shows the throw removed it.
  m_Ball.m_pBody->SetAngularVelocity(3.0f);
  Send(AxisEvent(0, 0.6f, 0.5f)); // 600 window pixels: 768 render pixels
  Send(KeyUp(KEY_TAB));
  EXPECT_FALSE(GetPauseMenu().m_bBallHeld);
  // The mouse moved from 640 to 768 render pixels while the ball was held, 128 pixels in all, and
  // the throw gives 8 times that per second. Box2D counts in metres, so its velocity is converted
  // back to pixels first.
  EXPECT_FLOAT_EQ(m_Ball.m_pBody->GetLinearVelocity().x * kPixelsPerMetre, 128.0f * 8.0f);
  EXPECT_FLOAT_EQ(m_Ball.m_pBody->GetLinearVelocity().y, 0.0f);
  EXPECT_FLOAT_EQ(m_Ball.m_pBody->GetAngularVelocity(), 0.0f);
}

TEST_F(InputTest, TheLKeyLevelsTheEditorsView)
{
  CFixedFade& tilt = GetEditorViewTilt();
  tilt.Set(kFixedOne);
  Game().m_iFrameCounter = 100;
  Tap('L');
  EXPECT_EQ(tilt.m_iTargetValue, 0);
  // The fade to level takes 15 frames: pressed in frame 100, it ends at 115.
  EXPECT_EQ(tilt.m_iEndTick, 115);
  EXPECT_EQ(tilt.GetValue(100), kFixedOne);
  EXPECT_EQ(tilt.GetValue(115), 0);
  // Already heading to level: the fade keeps its course.
  Game().m_iFrameCounter = 110;
  // A fade started again in frame 110 would end at 125, so the unchanged 115 shows that the press
  // was ignored.
  Tap('L');
  EXPECT_EQ(tilt.m_iEndTick, 115);
  // The tilt does not belong to the fixture, so it is put back to level here for the tests that
  // follow.
  tilt.Set(0);
}

TEST_F(InputTest, TheUseButtonDoesWhatTheHeroCanDo)
{
  CKestrune_Bo& hero = GetGameState().m_Hero;
  CUseRecorder usable;
  CGameState& state = GetGameState();
  // Taken once and used for all the limits below, which holds because the game clock is not
  // advanced in this test.
  const int32_t now = state.GetGameClockFrames();
  // A real main ball at rest in the current level's world, which the hero
  // dives, climbs and blows his horn from.
  m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  CObject_Ball ball;
  ball.m_pLevel = &m_Level;
  m_Level.m_pMainBall = &ball;
  ball.CreateBody(CVector2{100.0f, 100.0f}, 0.0f);
  g_GameServices.m_pCurrentLevel = &m_Level;

  // Inside the ball: the hero jumps out, and with that the press is spent.
  Send(ButtonsDown(0x10));
  EXPECT_TRUE(hero.IsPlaying(CKestrune_Bo::Action_JumpOut));
  // Suppressed until the use button is let go.
  hero.m_iAction = -1;
  // Enter is a key of the use action. Its press is swallowed while the flag is set, and its
  // release clears the flag for the next press.
  Game().m_Config.m_bUseSuppressedUntilRelease = true;
  Send(KeyDown(KEY_ENTER));
  EXPECT_EQ(hero.m_iAction, -1);
  Send(KeyUp(KEY_ENTER));
  EXPECT_FALSE(Game().m_Config.m_bUseSuppressedUntilRelease);

  // Walking next to a usable object.
  hero.m_iState = 1;
  state.m_UseFocus.Set(&usable, 0, 0, 0, UseSide_Any);
  Game().m_iFrameCounter = 321;
  Send(ButtonsDown(0x10));
  EXPECT_EQ(usable.m_iPresses, 1);
  // The press is stamped with the application's frame counter, not with the game clock.
  EXPECT_EQ(state.m_UseFocus.m_iUsePressFrame, 321);
  Send(ButtonsUp(0x10));
  EXPECT_EQ(usable.m_iReleases, 1);
  // Drops the pointer to the local object, which would otherwise be used first in the rows below.
  state.m_UseFocus.Reset();

  // A dive leaves the next one 8 ticks away, the climb back hops onto the
  // ball and walks, the horn waits before it sounds again.
  struct Row
  {
    const char* name;
    int32_t heroState;
    uint32_t abilities;
    int32_t diveReady, climbHoldOff, groundTime, airTime;
    bool locked;
    bool dives, requested, climbs, horns;
  };
  // Pairs of rows sit on each side of a limit. A dive needs its ready time before now: now - 1
  // dives, while now merely leaves a request. A climb needs a ground time at most 2 ticks old and
  // an air time at least 16 old, so now - 3 and now - 15 both fail. The hold-off ends when it
  // equals now. A press that can do neither falls to the horn if the hero has it.
  const Row rows[] = {
    {"walking, no horn", 1, 0, 0, 0, 0, 0, false, false, false, false, false},
    {"walking with the horn", 1, 1u << 1, 0, 0, 0, 0, false, false, false, false, true},
    {"swimming, dive ready", 3, 1u << 5, now - 1, 0, 0, 0, false, true, false, false, false},
    {"swimming, dive not ready", 3, 1u << 6, now, 0, 0, 0, false, false, true, false, false},
    {"swimming without dive blows the horn", 3, 1u << 1, 0, 0, 0, 0, false, false, false, false, true},
    {"hanging long enough", 2, 1u << 1, 0, 0, now - 2, now - 16, false, false, false, true, false},
    {"hanging too briefly", 2, 1u << 1, 0, 0, now - 2, now - 15, false, false, false, false, true},
    {"hanging, ground too old", 2, 0, 0, 0, now - 3, now - 100, false, false, false, false, false},
    {"hanging, held off", 2, 0, 0, now + 1, now, now - 100, false, false, false, false, false},
    {"hang hold-off passed", 2, 0, 0, now, now, now - 100, false, false, false, true, false},
    {"controls locked: the locked use does nothing", 3, 1u << 5, 0, 0, 0, 0, true, false, false, false, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // The reference to the hero was taken before the loop and is used right after this call, so
    // the hero has to be renewed in place.
    GetGameState().RenewHero();
    GiveHeroActions(hero);
    hero.m_iState = row.heroState;
    hero.m_iDiveReady = row.diveReady;
    hero.m_iClimbHoldOff = row.climbHoldOff;
    hero.m_iGroundTime = row.groundTime;
    hero.m_iAirTime = row.airTime;
    GetItemList().m_uAbilityMask = row.abilities;
    state.m_bControlsLocked = row.locked;
    // Called directly, so neither the routing nor the mapping of buttons has a part in these rows.
    Game().UseAction();
    EXPECT_EQ(hero.m_iDiveReady, row.dives ? now + 8 : row.diveReady);
    EXPECT_EQ(hero.m_bDiveRequested, row.requested);
    EXPECT_EQ(hero.IsPlaying(CKestrune_Bo::Action_Hop), row.climbs);
    EXPECT_EQ(hero.m_iState, row.climbs ? CKestrune_Bo::State_Walk : row.heroState);
    EXPECT_EQ(hero.m_iHornReady > now, row.horns);
    EXPECT_FALSE(hero.IsPlaying(CKestrune_Bo::Action_JumpOut));
    // The hero's bodies live in this test's world, so they are removed before he is renewed and
    // before the world goes.
    hero.DestroyBodies();
  }
  state.m_bControlsLocked = false;
  m_Level.m_pMainBall = &m_Ball;
  // Deleting the world also deletes the ball's body. The pointer is cleared first so that the
  // ball, destroyed after it, does not reach for a body that is gone.
  ball.m_pBody = nullptr;
  m_Level.m_pWorld.reset();
  g_GameServices.m_pCurrentLevel = nullptr;
}

namespace
{
// A fixture level loaded through the real loader and played by the game
// step, with the application taking live or recorded input: what a
// recording replays to is compared frame by frame.
class InputReplayTest : public BallTestBase
{
protected:
  // The session ends with Escape in frame 200, so 60 paused frames follow in which the world has
  // to stand still in both runs.
  static constexpr int kFrames = 260;

  // The entries must be sorted by frame. Play looks only at the next one, so an entry whose frame
  // has already passed would hold back those after it.
  struct CScripted
  {
    int m_iFrame;
    CInputEvent m_Event;
  };

  void SetUp() override
  {
    BallTestBase::SetUp();
    ResetGameStateForTest();
    GiveHeroActions(GetGameState().m_Hero);
    m_upGame = std::make_unique<CKestrune>(&m_System);
    g_GameServices.m_pSound = &m_Sound;
    m_System.m_DisplaySize = CIntPoint{1000, 1000};
    m_upGame->m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    // The session throws the ball with Tab, which needs this cheat.
    m_upGame->m_Config.m_bCheatTabTeleportation = true;
  }
  void TearDown() override
  {
    // The application goes first, then the level's runtime and the level itself, and the shared
    // state last, so nothing is left pointing at a destroyed level.
    m_upGame.reset();
    if (m_spLevel)
      m_spLevel->ResetRuntime();
    m_spLevel.reset();
    ResetGameStateForTest();
    BallTestBase::TearDown();
  }

  // The fixture from its objects, with the start ball: what reloading the
  // save slot gives the recording and each of its playbacks.
  void StartFixture()
  {
    // The old level is cleared while the state it was played with still exists; the reset after it
    // drops that state.
    if (m_spLevel)
      m_spLevel->ResetRuntime();
    ResetGameStateForTest();
    g_GameServices.m_pSound = &m_Sound;
    // Sounds are placed against a camera at scale 1.
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    m_spLevel = std::make_shared<CLevel>();
    std::string objects = R"({"type":"levelinfo","id":1},)"
                          R"({"type":"camera_bound","id":2,"pos":"600,200","size":"800,500"},)"
                          R"({"type":"ball_spawner","id":3,"pos":"20,-150","default":1})";
    // Ids from 10 on keep clear of the three objects above. The first loop lays 21 circles down a
    // slope, from y = 0 to 600 x 2 / 5 = 240, and the second goes on flat at 240 with 20 more.
    // Circles of radius 40 every 30 units overlap, so the ground has no gaps.
    int id = 10;
    for (int x = 0; x <= 600; x += 30)
      objects += ",{\"type\":\"circle\",\"id\":" + std::to_string(id++) + ",\"pos\":\"" + std::to_string(x) + "," +
                 std::to_string(x * 2 / 5) + "\",\"radius\":40}";
    for (int x = 630; x <= 1200; x += 30)
      objects += ",{\"type\":\"circle\",\"id\":" + std::to_string(id++) + ",\"pos\":\"" + std::to_string(x) +
                 ",240\",\"radius\":40}";
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    CLevel& level = *m_spLevel;
    level.m_sName = "replay_fixture";
    ASSERT_TRUE(level.CreateObjects(document["objects"]));
    level.ComputeBounds();
    // The calls take the level through its stages in order and have to end in kLevelCurrent before
    // the start ball is spawned into it.
    level.ResetRuntime();
    level.SetUp();
    level.Start();
    level.Activate();
    level.Enter();
    ASSERT_EQ(level.m_iActivityState, kLevelCurrent);
    ASSERT_TRUE(SpawnStartBall(level));
    // The level is entered in both places, as the game state and the services each keep their own
    // pointer to the current level.
    GetGameState().m_spCurrentLevel = m_spLevel;
    g_GameServices.m_pCurrentLevel = &level;
  }

  // FNV-1a over every body's position, angle and velocities, bit for bit.
  uint64_t HashWorld() const
  {
    uint64_t hash = 1469598103934665603ull;
    // Works on the bits of the float, not on its value, so the smallest difference changes the
    // hash, even 0 against -0. The bytes are taken by shifting, lowest first, which does not
    // depend on the machine's byte order.
    auto add = [&](float value) {
      uint32_t bits;
      memcpy(&bits, &value, sizeof(bits));
      for (int i = 0; i < 4; ++i)
      {
        hash ^= (bits >> (8 * i)) & 0xFFu;
        hash *= 1099511628211ull;
      }
    };
    // The order of the body list enters the hash, so two runs agree only if they also created
    // their bodies in the same order.
    for (const b2Body* body = m_spLevel->m_pWorld->GetBodyList(); body; body = body->GetNext())
    {
      add(body->GetPosition().x);
      add(body->GetPosition().y);
      add(body->GetAngle());
      add(body->GetLinearVelocity().x);
      add(body->GetLinearVelocity().y);
      add(body->GetAngularVelocity());
    }
    return hash;
  }

  // The frames in the order the update step runs them: the input of the
  // pass, the playback step, the game step unless paused, the clocks.
  std::vector<uint64_t> Play(const std::vector<CScripted>& live)
  {
    std::vector<uint64_t> hashes;
    size_t next = 0;
    for (int frame = 0; frame < kFrames; ++frame)
    {
      // Several events may share a frame; they are delivered in script order before anything
      // steps.
      while (next < live.size() && live[next].m_iFrame == frame)
        m_upGame->OnInputEvent(live[next++].m_Event);
      // Recorded events are fed here, before the game step, so they act in the same frame in which
      // the live ones did.
      m_upGame->StepInputPlayback();
      if (!m_upGame->m_Config.m_bPaused)
      {
        GetGameState().Step();
        GetGameState().AdvanceGameTime(false);
      }
      // A paused frame is hashed as well, so the result has kFrames entries for each run and can
      // be compared by index.
      hashes.push_back(HashWorld());
    }
    return hashes;
  }

  // Two throws of the ball with the developers' drag, moves and flippers,
  // then Escape.
  static std::vector<CScripted> Session()
  {
    // The first drag takes the mouse from pixel 500, 500 to 700, 350, which is 256 render pixels
    // to the right and 192 up. Escape comes last, since it pauses the game and ends the recording.
    return {
      {10, AxisEvent(0, 0.5f, 0.5f)}, {12, KeyDown(KEY_TAB)},  {20, AxisEvent(0, 0.7f, 0.35f)},
      {22, KeyUp(KEY_TAB)},           {40, KeyDown('D')},      {60, KeyUp('D')},
      {80, KeyDown('Q')},             {85, KeyUp('Q')},        {100, AxisEvent(0, 0.3f, 0.6f)},
      {101, KeyDown(KEY_TAB)},        {110, AxisEvent(0, 0.25f, 0.2f)}, {112, KeyUp(KEY_TAB)},
      {150, AxisEvent(1, 0.8f, 0.0f)}, {170, AxisEvent(1, 0.0f, 0.0f)}, {200, KeyDown(KEY_ESCAPE)},
    };
  }

  CInputTestSystem m_System;
  std::unique_ptr<CKestrune> m_upGame;
  std::shared_ptr<CLevel> m_spLevel;
  CTestWorkingDir m_Cwd;
};
} // namespace

TEST_F(InputReplayTest, ARecordingReplaysToTheSameWorldEveryFrame)
{
  StartFixture();
  m_upGame->StartInputItem("playback_record");
  const std::vector<uint64_t> recorded = Play(Session());
  const std::string name = m_upGame->m_InputRecording.m_sName;
  const int32_t endFrame = m_upGame->m_InputRecording.m_iFrame;
  ASSERT_TRUE(m_upGame->m_Config.m_bPaused);
  // The position is copied now, because the next StartFixture destroys this level and its bodies.
  const CVector2 thrown{m_spLevel->m_pMainBall->m_pBody->GetPosition().x,
                        m_spLevel->m_pMainBall->m_pBody->GetPosition().y};

  // The same start without input ends elsewhere: the input moved the ball.
  m_upGame->Resume();
  GetKestruneUI().m_iPauseMenuItems = 0;
  StartFixture();
  const std::vector<uint64_t> untouched = Play({});
  // The first event comes in frame 10, so frame 5 has to match even without input, which shows
  // that the fixture itself repeats. By frame 30 the first throw, released in frame 22, has set
  // the two runs apart.
  EXPECT_EQ(untouched[5], recorded[5]);
  EXPECT_NE(untouched[30], recorded[30]);
  EXPECT_NE(untouched[kFrames - 1], recorded[kFrames - 1]);

  // The playback, with live input that it ignores.
  StartFixture();
  m_upGame->StartInputItem("playback");
  ASSERT_EQ(m_upGame->m_InputRecording.m_iState, 0);
  // If this input were accepted it would hold the ball from frame 15, throw it in 25 and pause in
  // 90, long before the recording does.
  const std::vector<uint64_t> replayed = Play({{15, KeyDown(KEY_TAB)}, {18, AxisEvent(0, 0.9f, 0.9f)},
                                               {25, KeyUp(KEY_TAB)}, {90, KeyDown(KEY_ESCAPE)}});
  ASSERT_EQ(replayed.size(), recorded.size());
  // Keeps the first frame that differs and stops there, since one deviation spreads to the frames
  // after it. -1 means that the runs agree.
  int firstDifference = -1;
  for (size_t frame = 0; frame < recorded.size() && firstDifference < 0; ++frame)
  {
    if (replayed[frame] != recorded[frame])
      firstDifference = static_cast<int>(frame);
  }
  EXPECT_EQ(firstDifference, -1);
  const b2Vec2 at = m_spLevel->m_pMainBall->m_pBody->GetPosition();
  // Compared as bytes, so equal here means the same bits and not merely close.
  EXPECT_EQ(memcmp(&at.x, &thrown.x, sizeof(float)), 0);
  EXPECT_EQ(memcmp(&at.y, &thrown.y, sizeof(float)), 0);
  // It ended as the recording did, in the same frame.
  EXPECT_TRUE(m_upGame->m_Config.m_bPaused);
  EXPECT_EQ(m_upGame->m_InputRecording.m_iState, -2);
  EXPECT_EQ(m_upGame->m_InputRecording.m_iFrame, endFrame);
  EXPECT_EQ(CTestWorkingDir::Get(name + ".input").size() % 40, 0u);
}

TEST_F(InputTest, TheEditorsOwnFocusedControlTakesTheEventAloneAndItsDialogHearsItWithTheEditorOff)
{
  struct CProbe : public CUIControl
  {
    void OnInputEvent(const CInputEvent&) override { ++m_iEvents; }
    int m_iEvents = 0;
  };
  CProbe probe;
  CEdit& edit = Game().m_Edit;
  // The probe is a local, so the editor gets a pointer that does not delete it, and edit.Reset at
  // the end drops that pointer before the probe goes.
  edit.AddChild(std::shared_ptr<CUIControl>(&probe, NoOp_sptr_Deleter()));

  // The editor off: only a dialog of its own lets it hear the events.
  const int32_t routed = g_GameServices.m_iEditorEvents;
  Send(ButtonsDown(0x10000));
  EXPECT_EQ(g_GameServices.m_iEditorEvents, routed) << "no dialog: the editor stays out";
  // The dialog alone opens the way: the editor is still off, yet it hears the next event.
  probe.ShowModal();
  Send(ButtonsUp(0x10000));
  EXPECT_EQ(g_GameServices.m_iEditorEvents, routed + 1);
  probe.CloseModal();

  // The editor on: its focused control takes the events alone.
  Game().m_Config.m_bEditorEnabled = true;
  probe.SetFocus();
  Send(ButtonsDown(0x400));
  Send(ButtonsUp(0x400));
  EXPECT_EQ(probe.m_iEvents, 2) << "the editor's root hands both to its focus";
  EXPECT_FALSE(Game().m_Config.m_bPaused) << "and the game does not see them";
  // Without the focus the same button reaches the application again, and the probe's count stays
  // at 2.
  edit.ClearFocus();
  Send(ButtonsDown(0x400));
  EXPECT_TRUE(Game().m_Config.m_bPaused);
  EXPECT_EQ(probe.m_iEvents, 2);
  edit.Reset();
}
