#pragma once
// The game's input mapping: the 14 game actions with their pad buttons and
// keys, and the queries the game step, the hero and the screens ask of the
// application's device states. The application's input entry, the
// recording and its playback and the handlers are CKestrune's operations
// (Kestrune_Input.cpp); these free forms serve callers without the
// application at hand.

#include <cstdint>

#include "Vantro/App.h"
#include "Vantro/Input.h"
#include "Vantro/Matrix.h"

enum EGameAction : int32_t
{
  ACTION_USE = 0,
  ACTION_BACK = 1,
  ACTION_PAUSE = 2,
  ACTION_MAP = 3,
  ACTION_INVENTORY = 4,
  ACTION_LEFT = 5,
  ACTION_RIGHT = 6,
  ACTION_UP = 7,
  ACTION_DOWN = 8,
  ACTION_CONFIRM = 9,
  ACTION_FLIPPER_LEFT = 10,
  ACTION_FLIPPER_RIGHT = 11,
  ACTION_MAP_TOGGLE_OFF = 12,
  ACTION_MAP_TOGGLE_ON = 13,
  kGameActionCount = 14,
};

// Key codes of the platform layer beyond those Vantro/Input.h names.
enum : uint8_t
{
  KEY_TAB = 9,
  KEY_ENTER = 13,
  KEY_ESCAPE = 27,
  KEY_SPACE = 32,
  KEY_F9 = 137,
  KEY_F11 = 139,
};

// The pad-button mask of each action: an action's button is held when the
// mask and the buttons share a bit.
extern const uint32_t kInputActionButtons[kGameActionCount];
// Two key codes per action (0 = no key), 28 bytes in action order.
extern const uint8_t InputActionKeys[kGameActionCount][2];

// The movement stick's dead zone, per axis.
constexpr float kMoveDeadZone = 0.3f;
// A pad stick pushed this far (squared length) switches the button glyphs to the pad's.
constexpr float kPadGlyphStickSq = 0.09f;
// A stick pushed this far (squared length) counts as player activity.
constexpr float kActivityStickSq = 0.3f;
// The render resources' glyph families.
constexpr int32_t kGlyphFamilyKeyboard = 1;
constexpr int32_t kGlyphFamilyPad = 15;
// The random generator's state at the start of every recording and playback.
constexpr uint32_t kInputRecordingSeed = 104729;
// The velocity of the developers' ball drag per pixel dragged.
constexpr float kBallDragVelocityScale = 8.0f;
// The editor's view tilt fades back to level over this many frames.
constexpr int32_t kViewTiltReturnFrames = 15;

// One stick component past the dead zone, rescaled to reach 1 at full push.
float ApplyMoveDeadZone(float value);
// The movement direction of a pad (buttons and stick axis 0) and a
// keyboard (held keys): stick, d-pad, arrows and WASD added, each component
// clamped to [-1, 1]; y grows downwards.
CVector2 ComputeMoveDirection(const CInputState& keyboard, const CInputState& pad);
// Whether one of the action's keys is held on the keyboard state.
bool IsActionKeyHeld(int32_t action, const CInputState& keyboard);
// The point of a window of the size in the render size's pixels: the window
// fitted to the render aspect (letterbox or pillarbox, centred), the point
// moved and scaled into it, rounded half away from zero.
CIntPoint MapWindowToView(const CIntPoint& point, const CIntPoint& windowSize, const CIntPoint& renderSize);
// The game's map-enabled flag that the map button and the UI root read: the
// map ability, while the controls are not locked.
bool IsMapEnabled();

// TRANSITIONAL: answers that the game state's tests force, added to the
// application's own, until those tests drive the application's device
// states; goes with them.
struct CGameInput
{
  bool m_abHeld[kGameActionCount] = {};
  CVector2 m_MoveDirection;
  bool m_bBlocked = false;
};
CGameInput& GetGameInput();

// The application's answers (CKestrune::IsActionHeld, GetMoveDirection,
// IsInputBlocked); without an application only the game state's controls
// lock blocks input.
bool IsActionHeld(int32_t action);
CVector2 GetMoveDirection();
bool IsInputBlocked();
