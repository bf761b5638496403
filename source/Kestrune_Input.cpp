// The application's input: the entry of every event with its recording,
// filters and routing, the playback step, the start and stop of recordings
// and playbacks, the handlers of pad buttons and keys, the use action and
// the queries on the application's device states.

#include "Kestrune_Input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Edit/Kestrune_Edit.h"
#include "InputRecording.h"
#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Log.h"
#include "Vantro/Rand15.h"
#include "Vantro/System.h"
#include "Vantro/Utils.h"
#include "Vantro/ValueText.h"
#include "Vantro/_Win32/File_Posix.h"

// Each row is a mask, and one matching bit is enough, so actions can share a button: 0x10 serves
// both use and confirm. The index is the action number, so the rows must keep the order of the
// actions.
const uint32_t kInputActionButtons[kGameActionCount] = {
  0x10,    // ACTION_USE: A
  0x20,    // ACTION_BACK: B
  0x400,   // ACTION_PAUSE: Start
  0x880,   // ACTION_MAP: Back or Y
  0x40,    // ACTION_INVENTORY: X
  0x8008,  // ACTION_LEFT
  0x2002,  // ACTION_RIGHT
  0x1001,  // ACTION_UP: d-pad up or wheel up
  0x4004,  // ACTION_DOWN: d-pad down or wheel down
  0x10,    // ACTION_CONFIRM: A
  0x10000, // ACTION_FLIPPER_LEFT: left trigger
  0x20000, // ACTION_FLIPPER_RIGHT: right trigger
  0x1040,  // ACTION_MAP_TOGGLE_OFF: X or wheel up
  0x4040,  // ACTION_MAP_TOGGLE_ON: X or wheel down
};

// Up to two keys per action, indexed like the button table. A 0 marks an empty slot, which the
// lookups must skip, since 0 also arrives as the code of an unknown key.
const uint8_t InputActionKeys[kGameActionCount][2] = {
  {KEY_ENTER, 0},    {KEY_ESCAPE, 0},    {KEY_ESCAPE, 'P'}, {KEY_TAB, 'M'},    {KEY_SPACE, 'I'},
  {KEY_LEFT, 'A'},   {KEY_RIGHT, 'D'},   {KEY_UP, 'W'},     {KEY_DOWN, 'S'},   {KEY_ENTER, 0},
  {KEY_LSHIFT, 'Q'}, {KEY_RSHIFT, 'E'},  {KEY_SPACE, 0},    {KEY_SPACE, 0},
};
// 14 actions of two bytes each. A changed action count stops the build here until the table and
// this number are brought into line.
static_assert(sizeof(InputActionKeys) == 28, "two key bytes per action");

namespace
{
constexpr int32_t kKindCameraFocus = 94;
// Abilities of the save state's ability word.
constexpr uint32_t kAbilityMap = 1u << 0;
constexpr uint32_t kAbilityPartyHorn = 1u << 1;
constexpr uint32_t kAbilityDive = 1u << 5;
constexpr uint32_t kAbilityDiveSpeed = 1u << 6;
// The hero's states that the use button reads.
constexpr int32_t kHeroInside = 0;
constexpr int32_t kHeroHang = 2;
constexpr int32_t kHeroSwim = 3;

// Relies on the pointer kinds being the lowest values of the enumeration; a kind inserted before
// PointerUp would count as a pointer event.
bool IsPointerKind(uint8_t kind) { return kind <= CInputEvent::PointerUp; }
bool IsKeyKind(uint8_t kind) { return kind == CInputEvent::KeyDown || kind == CInputEvent::KeyUp; }

float AxisLengthSq(const CInputEvent& event)
{
  // Left squared to save the root, so it must be compared with squared thresholds.
  return event.m_afAxis[0] * event.m_afAxis[0] + event.m_afAxis[1] * event.m_afAxis[1];
}

bool IsActionKey(int32_t action, uint8_t key)
{
  if (key == 0 || action < 0 || action >= kGameActionCount)
    return false;
  return InputActionKeys[action][0] == key || InputActionKeys[action][1] == key;
}

// The keyboard state of the system object (not the application's copy).
bool SystemKeyHeld(const CKestrune& game, uint8_t key)
{
  return game.m_pInput && game.m_pInput[0].m_abKeys[key];
}
bool SystemAltHeld(const CKestrune& game) { return SystemKeyHeld(game, KEY_LALT) || SystemKeyHeld(game, KEY_RALT); }
bool SystemCtrlHeld(const CKestrune& game)
{
  return SystemKeyHeld(game, KEY_LCONTROL) || SystemKeyHeld(game, KEY_RCONTROL);
}

CLevel* CurrentLevel() { return GetGameState().m_spCurrentLevel.get(); }

bool IsCurrentLevelRunning()
{
  const CLevel* level = CurrentLevel();
  return level && level->m_iActivityState == kLevelCurrent;
}

bool IsCameraFocus(const CCameraEntry& entry) { return entry.m_pObject && entry.m_pObject->m_iKind == kKindCameraFocus; }

// The camera stack holds the ball: a focus camera that locks it on top, or
// a focus camera on top while a focus camera at the bottom still blends.
bool CameraStackBlocksInput()
{
  const CGameState& state = GetGameState();
  const std::vector<CCameraEntry>& stack = state.m_Camera.m_lStack;
  if (stack.empty() || !IsCameraFocus(stack.back()))
    return false;
  // Only the exact texts "1" and "true" lock the ball.
  const std::string lockBall = ReadPropertyText(*stack.back().m_pObject, "lock_ball");
  if (lockBall == "1" || lockBall == "true")
    return true;
  // The blend holds up to and including its end tick: an end tick of 500 blocks at 500 and no
  // longer at 501. With a single entry, front and back are the same camera.
  return IsCameraFocus(stack.front()) && !(stack.front().m_iEndTick < state.m_iTickCounter);
}

// What the input reaches of the interface, the editor and the render
// resources.
bool IsUiBusy() { return GetKestruneUI().BlocksMapNotice(); }
// A closing map counts as closed: the button opens it again.
bool IsMapOpen() { return GetKestruneMap().IsOpening(); }
void OpenMap() { GetKestruneMap().Open(); }
void CloseMap() { GetKestruneMap().Close(0); }
bool IsInventoryFullyOpen() { return GetKestruneUI().m_Inventory.IsFullyOpen(); }
// With no items the button does nothing.
void OpenInventory() { GetKestruneUI().m_Inventory.Open(false); }
void CloseInventory() { GetKestruneUI().m_Inventory.Close(); }
void OpenPauseMenu() { GetPauseMenu().OpenPauseMenu(); }
// The developers' page that holds the item comes with the developers' menu.
void OpenPauseMenuItem(const char* item)
{
  g_GameServices.m_sPauseMenuOpenItem = item;
  GetPauseMenu().m_Menu.OpenItem(item);
}
void RouteToFrontend(const CInputEvent& event)
{
  ++g_GameServices.m_iFrontendEvents;
  GetFrontend().OnInputEvent(event);
}
void RouteToEditor(const CInputEvent& event)
{
  ++g_GameServices.m_iEditorEvents;
  if (IsPointerKind(event.m_uKind))
  {
    // The point is kept even when there is no editor object to receive the event.
    g_GameServices.m_iEditorPointX = event.m_Point.x;
    g_GameServices.m_iEditorPointY = event.m_Point.y;
  }
  if (CEdit* edit = g_GameServices.m_pEdit)
    edit->OnInputEvent(event);
}
// The editor's UI root keeps a live focused control, or its modal host a popup.
bool EditorHasFocus()
{
  const CEdit* edit = g_GameServices.m_pEdit;
  return edit && edit->GetFocus();
}
bool EditorHasPopup()
{
  const CEdit* edit = g_GameServices.m_pEdit;
  return edit && edit->GetModal();
}
// The render resources load the family's glyphs and refill the prompts'
// glyph table.
void SetControllerGlyphs(int32_t family)
{
  // Remembered even without an application, so that GetControllerGlyphs answers the family last
  // chosen.
  g_GameServices.m_iControllerGlyphs = family;
  if (g_pKestrune)
    GetRenderResources().SetControllerGlyphs(g_pKestrune->m_ResourceHandler, family);
}
int32_t GetControllerGlyphs() { return g_GameServices.m_iControllerGlyphs; }
void ReloadSaveSlot() { GetGameState().m_SaveState.ReloadCurrentSlot(); }
} // namespace

float ApplyMoveDeadZone(float value)
{
  // The scale is 1 / 0.7, which stretches what lies outside the dead zone back to the full range.
  // On the negative side -0.3 gives 0, -0.65 gives -0.5 and -1 gives -1. That side has its offset
  // built into the constant 0.42857146, so a change of kMoveDeadZone alone moves only the positive
  // side.
  constexpr float kScale = 1.4285715f;
  if (value > 0.0f)
    return std::max((value - kMoveDeadZone) * kScale, 0.0f);
  return std::min(value * kScale + 0.42857146f, 0.0f);
}

CVector2 ComputeMoveDirection(const CInputState& keyboard, const CInputState& pad)
{
  // The stick's vertical axis is negated because up is negative in the result, as the d-pad and
  // key steps below show.
  CVector2 out{ApplyMoveDeadZone(pad.m_afAxes[0][0]), ApplyMoveDeadZone(-pad.m_afAxes[0][1])};
  const uint32_t buttons = pad.m_uHeld;
  struct CStep
  {
    bool m_bHeld;
    float m_fX;
    float m_fY;
  };
  // Every held source adds a full step to the stick, so opposite directions cancel out.
  const CStep steps[] = {
    {(buttons & BUTTON_DPAD_RIGHT) != 0, 1.0f, 0.0f}, {(buttons & BUTTON_DPAD_LEFT) != 0, -1.0f, 0.0f},
    {(buttons & BUTTON_DPAD_UP) != 0, 0.0f, -1.0f},   {(buttons & BUTTON_DPAD_DOWN) != 0, 0.0f, 1.0f},
    {keyboard.m_abKeys[KEY_RIGHT] != 0, 1.0f, 0.0f},  {keyboard.m_abKeys[KEY_LEFT] != 0, -1.0f, 0.0f},
    {keyboard.m_abKeys[KEY_UP] != 0, 0.0f, -1.0f},    {keyboard.m_abKeys[KEY_DOWN] != 0, 0.0f, 1.0f},
    {keyboard.m_abKeys[static_cast<uint8_t>('D')] != 0, 1.0f, 0.0f},        {keyboard.m_abKeys[static_cast<uint8_t>('A')] != 0, -1.0f, 0.0f},
    {keyboard.m_abKeys[static_cast<uint8_t>('W')] != 0, 0.0f, -1.0f},       {keyboard.m_abKeys[static_cast<uint8_t>('S')] != 0, 0.0f, 1.0f},
  };
  for (const CStep& step : steps)
  {
    if (step.m_bHeld)
    {
      out.x += step.m_fX;
      out.y += step.m_fY;
    }
  }
  // Each axis is limited by itself: half a stick to the right plus a held D gives 1.5 and becomes
  // 1. A diagonal of two full steps stays (1, 1) and is longer than 1.
  out.x = std::min(std::max(out.x, -1.0f), 1.0f);
  out.y = std::min(std::max(out.y, -1.0f), 1.0f);
  return out;
}

bool IsActionKeyHeld(int32_t action, const CInputState& keyboard)
{
  if (action < 0 || action >= kGameActionCount)
    return false;
  for (uint8_t key : InputActionKeys[action])
  {
    if (key != 0 && keyboard.m_abKeys[key])
      return true;
  }
  return false;
}

CIntPoint MapWindowToView(const CIntPoint& point, const CIntPoint& windowSize, const CIntPoint& renderSize)
{
  // Without a render size there is no aspect to fit, so the point comes back unchanged.
  if (renderSize.x <= 0 || renderSize.y <= 0)
    return point;
  CIntRect fitted{0, 0, windowSize.x, windowSize.y};
  FitRectToAspect(fitted, static_cast<float>(renderSize.x) / static_cast<float>(renderSize.y));
  const int32_t fittedWidth = fitted.right - fitted.left;
  if (fittedWidth <= 0)
    return point;
  // One scale serves both axes because the fitted rectangle has the render aspect. If that
  // rectangle starts at (0, 60) and is 1920 wide, a 1280 wide view turns the point (960, 600) into
  // (640, 360). Points outside the rectangle give values outside the view and are not clamped.
  const float scale = static_cast<float>(renderSize.x) / static_cast<float>(fittedWidth);
  // Played-back points may lie anywhere: the offset is taken in 64 bits.
  return CIntPoint{RoundHalfAway(static_cast<float>(static_cast<int64_t>(point.x) - fitted.left) * scale),
                   RoundHalfAway(static_cast<float>(static_cast<int64_t>(point.y) - fitted.top) * scale)};
}

CGameInput& GetGameInput()
{
  // Created at the first call. Its fields are overrides, which the free functions below combine
  // with the application's real devices.
  static CGameInput s_Input;
  return s_Input;
}

bool IsActionHeld(int32_t action)
{
  // The range is tested before the array is read, so an unknown action is simply not forced.
  const bool forced = action >= 0 && action < kGameActionCount && GetGameInput().m_abHeld[action];
  return forced || (g_pKestrune && g_pKestrune->IsActionHeld(action));
}

CVector2 GetMoveDirection()
{
  if (g_pKestrune)
  {
    CVector2 direction = g_pKestrune->GetMoveDirection();
    const CVector2& forced = GetGameInput().m_MoveDirection;
    // Forced and real directions add up and are clamped again, as each alone may already reach 1.
    // Without an application the forced direction is returned as it is.
    direction.x = std::min(std::max(direction.x + forced.x, -1.0f), 1.0f);
    direction.y = std::min(std::max(direction.y + forced.y, -1.0f), 1.0f);
    return direction;
  }
  return GetGameInput().m_MoveDirection;
}

bool IsInputBlocked()
{
  if (GetGameInput().m_bBlocked)
    return true;
  // Without an application only the lock on the controls can block.
  return g_pKestrune ? g_pKestrune->IsInputBlocked() : GetGameState().m_bControlsLocked;
}

void CKestrune::OnInputEvent(const CInputEvent& original)
{
  // 1.
  if (original.m_uDevice > 1 || IsEditorJobRunning())
    return;
  // 2. Live input is ignored while a recording plays.
  CInputRecording& recording = m_InputRecording;
  // The state is -2 when idle, -1 while recording, and otherwise the index of the next record to
  // play. The event is stored before filtering and mapping, so a playback sends the same raw input
  // through the steps below. The Escape that ends a recording is stored as well.
  if (recording.m_iState == -1)
    recording.m_lRecords.push_back(CInputRecord::FromEvent(recording.m_iFrame, original));
  else if (recording.m_iState >= 0 && !recording.m_bInjecting)
    return;
  // 3.
  const uint8_t kind = original.m_uKind;
  if (IsPointerKind(kind) && !m_Config.m_bEditorEnabled)
    return;
  // 4. The button glyphs follow the device last used.
  if (m_Config.m_iUiPlatformIcons == -1)
  {
    // Family 0 means no change, so pointer events and small stick movements leave the glyphs as
    // they are.
    int32_t family = 0;
    if (IsKeyKind(kind))
      family = kGlyphFamilyKeyboard;
    else if (original.m_uDevice == 1 &&
             (kind == CInputEvent::ButtonsDown || (kind == CInputEvent::Axis && AxisLengthSq(original) > kPadGlyphStickSq)))
      family = kGlyphFamilyPad;
    if (family != 0 && GetControllerGlyphs() != family)
      SetControllerGlyphs(family);
  }
  // 5. Activity for the demo's idle clock.
  if (kind == CInputEvent::ButtonsDown || IsKeyKind(kind) ||
      (kind == CInputEvent::Axis && original.m_uDevice != 0 && AxisLengthSq(original) > kActivityStickSq))
    m_iLastInputFrame = m_iFrameCounter;
  // 6-7.
  const bool stopRequested = (kind == CInputEvent::KeyDown && original.m_Key.m_uCode == KEY_ESCAPE) || m_Config.m_bPaused;
  // Escape, or any event while paused, ends a recording or playback and goes no further. With
  // neither active it stops a running capture, and the event carries on. During a playback only
  // injected events get this far, because live ones were turned away above.
  if (stopRequested)
  {
    if (recording.m_iState != -2)
    {
      StopInputRecording();
      return;
    }
    if (m_pSystem && m_pSystem->Command(kCommandGetCaptureState, nullptr))
    {
      m_pSystem->Command(kCommandStopCapture, nullptr);
      m_Config.m_bCaptureRunning = false;
      m_Config.m_bCaptureWithAlpha = false;
    }
  }
  // 8. Pointer events in game-view pixels from here on.
  CInputEvent event = original;
  if (IsPointerKind(kind))
  {
    // Only this copy is converted, so the device state, the editor and the interface all see view
    // pixels, while the recording keeps window pixels.
    event.m_Point = MapWindowToView(original.m_Point, GetWindowSize(), GetRenderSize());
    m_Config.m_iLastPointerFrame = m_iFrameCounter;
  }
  // 9.
  m_aInputStates[event.m_uDevice].ApplyEvent(event);
  // 10. The editor's capture and screenshot keys.
  if (m_Config.m_bEditorEnabled && kind == CInputEvent::KeyDown && m_pSystem)
  {
    // F9 both starts and stops the capture, depending on what the system reports. These keys are
    // not consumed and still go through the routing below.
    if (event.m_Key.m_uCode == KEY_F9)
    {
      if (m_pSystem->Command(kCommandGetCaptureState, nullptr))
      {
        m_pSystem->Command(kCommandStopCapture, nullptr);
        m_Config.m_bCaptureRunning = false;
        m_Config.m_bCaptureWithAlpha = false;
      }
      else
      {
        StartCapture(TimeStampString().c_str(), nullptr, 0);
      }
    }
    else if (event.m_Key.m_uCode == KEY_F11)
    {
      m_pSystem->Command(kCommandScreenshot, nullptr);
    }
  }
  // 11.
  if (!g_bReleaseLaunch && kind == CInputEvent::KeyDown && event.m_Key.m_uCode == KEY_ENTER && SystemAltHeld(*this) &&
      !SystemCtrlHeld(*this) && ToggleFullscreenMode())
    return;
  // 12. Routing.
  if (IsFrontendBusy())
  {
    RouteToFrontend(event);
    return;
  }
  // From here on the input belongs to a running level, so without one, or behind the load screen,
  // it is dropped. The device states were already updated and stay correct.
  if (IsEditorJobRunning() || !IsCurrentLevelRunning() || m_bLoadScreen)
    return;
  // On-screen prompts get the first pick, but they consume the event only if one of them actually
  // fired.
  if (m_ButtonBar.m_iCount > 0 && FirePrompt(event))
    return;
  // The editor's question (save changes at quit) takes the input while it
  // shows, over a pause menu still open beneath it.
  if (m_Config.m_bEditorEnabled && EditorHasPopup() && IsUiBusy())
  {
    RouteToEditor(event);
    return;
  }
  // The UI root before the game: a press a screen takes never reaches the
  // hero or the flippers.
  if (IsUiBusy())
  {
    m_UI.OnInputEvent(event);
    return;
  }
  if (m_Config.m_bEditorEnabled)
  {
    // Escape is the editor's alone while its camera is active; otherwise the same press would go
    // on to the game, where Escape is a pause key.
    const bool escape = IsKeyKind(kind) && event.m_Key.m_uCode == KEY_ESCAPE;
    // Decided before the editor sees the event: it may move its focus.
    const bool editorAlone = EditorHasFocus() || (escape && GetGameState().m_Camera.m_bEditorActive);
    RouteToEditor(event);
    if (editorAlone)
      return;
  }
  else if (EditorHasPopup())
  {
    // With the editor switched off its popup still sees the event, but the game receives it too.
    RouteToEditor(event);
  }
  CInputListener::OnInputEvent(event);
}

bool CKestrune::FirePrompt(const CInputEvent& event)
{
  auto fire = [&](int32_t action) { return m_ButtonBar.Fire(action); };
  if (event.m_uKind == CInputEvent::ButtonsDown)
  {
    // Actions are tried in index order until a prompt accepts. Button A matches use before
    // confirm, so confirm gets its chance only if the use prompt does not fire.
    for (int32_t action = 0; action < kGameActionCount; ++action)
    {
      if (IsActionButton(action, event.m_uButtons) && fire(action))
        return true;
    }
  }
  else if (event.m_uKind == CInputEvent::KeyDown)
  {
    const uint8_t key = event.m_Key.m_uCode;
    // Tab is also a map key. While the teleport cheat is on, it has to pass the prompts to reach
    // OnKeyDown.
    if (m_Config.m_bCheatTabTeleportation && key == KEY_TAB)
      return false;
    for (int32_t action = 0; action < kGameActionCount; ++action)
    {
      if (IsActionKey(action, key) && fire(action))
        return true;
    }
  }
  return false;
}

bool CKestrune::ToggleFullscreenMode()
{
  if (!m_pSystem)
    return false;
  CFullscreenHandler& fullscreen = m_FullscreenHandler;
  const intptr_t refresh = m_pSystem->Command(kCommandGetRefreshRate, nullptr);
  // A range instead of exactly 60, since displays running at 59.94 Hz may report 59.
  const bool sixtyHertz = refresh >= 58 && refresh <= 62;
  auto goBorderless = [&]() {
    m_pSystem->Command(kCommandSetBorderless, nullptr);
    fullscreen.m_bNoExclusiveMode = 0;
    m_pSystem->SetCursorVisible(false);
  };
  // Mode 1 leads to borderless or exclusive display, and modes 2 and 3 lead back to the default
  // window, but only near 60 Hz. In all other cases nothing is changed or saved, and the false
  // result lets the key press continue as ordinary input.
  const int mode = fullscreen.GetMode();
  if (mode == 1)
  {
    if (!fullscreen.m_bNoExclusiveMode && sixtyHertz)
    {
      goBorderless();
    }
    else
    {
      // No fitting mode answers 0 too, with the flag set.
      fullscreen.m_bNoExclusiveMode = 0;
      const int result = fullscreen.ApplyExclusiveMode();
      // Borderless is the fallback when the exclusive mode could not be applied.
      if (result != 0 || fullscreen.m_bNoExclusiveMode)
        goBorderless();
    }
  }
  else if ((mode == 2 || mode == 3) && sixtyHertz)
  {
    fullscreen.SetWindowedDefault();
  }
  else
  {
    return false;
  }
  // Read back from the handler, so the saved setting is the mode actually reached.
  m_Config.m_iVideoMode = fullscreen.GetMode();
  SaveConfig(false);
  return true;
}

bool CKestrune::IsFrontendBusy() const
{
  return m_Frontend.IsBusy() || GetKestruneUI().m_bFrontEndBlocking;
}

CIntPoint CKestrune::GetWindowSize() const { return m_pSystem ? m_pSystem->m_DisplaySize : CIntPoint{}; }

CIntPoint CKestrune::GetRenderSize() const
{
  const CIntPoint& size = m_FullscreenHandler.m_RenderSize;
  // Until a valid render size is set, the window size serves, which makes the mapping to view
  // pixels one to one.
  return size.x > 0 && size.y > 0 ? size : GetWindowSize();
}

void CKestrune::StepInputPlayback()
{
  CInputRecording& recording = m_InputRecording;
  // Delivers the records that are due and then advances the frame, also while recording, when the
  // counter stamps the new events. With records at frames 0, 3 and 3, a playback from frame 0
  // sends one event in the first call and the other two in the fourth.
  if (recording.m_iState >= 0)
  {
    // Lets the events past the filter in OnInputEvent that ignores live input. It must be cleared
    // after the loop, or live input would mix into the playback.
    recording.m_bInjecting = true;
    if (recording.m_lRecords.empty())
      recording.m_iState = -2;
    while (recording.m_iState >= 0)
    {
      const CInputRecord& record = recording.m_lRecords[static_cast<size_t>(recording.m_iState)];
      if (record.m_iFrame > recording.m_iFrame)
        break;
      // A copy, so nothing depends on the record once the event is being handled.
      const CInputEvent event = record.ToEvent();
      // A file's device index is outside bytes: only the two devices exist.
      if (event.m_uDevice <= 1)
        m_aInputStates[event.m_uDevice].ApplyEvent(event);
      OnInputEvent(event);
      // The event may have ended the playback, as a recorded Escape does. Without this test the
      // increment below would turn -2 into -1, the recording state.
      if (recording.m_iState < 0)
        break;
      if (++recording.m_iState >= static_cast<int32_t>(recording.m_lRecords.size()))
        recording.m_iState = -2;
    }
    recording.m_bInjecting = false;
  }
  // A record's frame is outside bytes: the last frame stays the last.
  if (recording.m_iFrame < std::numeric_limits<int32_t>::max())
    ++recording.m_iFrame;
}

void CKestrune::StartInputRecording()
{
  // The old records are discarded below, so nothing starts until they are on disk.
  if (!SaveUnsavedInputRecording())
    return;
  // StartInputPlayback sets the same seeds, so both runs draw the same random numbers.
  g_uMinstdState = kInputRecordingSeed;
  // The C-style generator seeds the level's leaf and debris bursts and the
  // camera's shakes: seeded at start-up by the time, a playback would
  // scatter them otherwise.
  SeedRand15(kInputRecordingSeed);
  CInputRecording& recording = m_InputRecording;
  recording.m_sName = TimeStampString();
  // Stored in the settings because StartInputPlayback takes its file name from there.
  m_Config.m_sLastInputPlayback = recording.m_sName;
  recording.m_bInjecting = false;
  recording.m_iFrame = 0;
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<CInputRecord>().swap(recording.m_lRecords);
  recording.m_iState = -1;
  // Recording and playback both begin from the reloaded save slot, so that the same input meets
  // the same game state.
  ReloadSaveSlot();
  if (m_pSystem)
  {
    std::string wav = recording.m_sName + ".wav";
    m_pSystem->Command(kCommandStartAudioCapture, const_cast<char*>(wav.c_str()));
  }
}

bool CKestrune::StartInputPlayback(const char* item)
{
  // Loading would replace records that have not been written yet, so a failed save cancels the
  // playback.
  if (!SaveUnsavedInputRecording())
    return false;
  g_uMinstdState = kInputRecordingSeed;
  SeedRand15(kInputRecordingSeed);
  ReloadSaveSlot();
  CInputRecording& recording = m_InputRecording;
  recording.m_sName = m_Config.m_sLastInputPlayback;
  const std::string path = recording.m_sName + ".input";
  const bool loaded = recording.Load(path.c_str());
  if (!loaded)
    ShowError("Failed to load %s", path.c_str());
  // The capture starts either way, as the item says.
  const std::string command = item ? item : "";
  // Only these two items start a capture; any other plays back without one.
  if (command == "playback_video")
  {
    StartCapture(recording.m_sName.c_str(), nullptr, 0);
  }
  else if (command == "playback_videoaudio")
  {
    const std::string wav = recording.m_sName + ".wav";
    StartCapture(recording.m_sName.c_str(), wav.c_str(), 0);
  }
  return loaded;
}

void CKestrune::StartInputItem(const char* item)
{
  const std::string command = item ? item : "";
  // Tested before the general prefix, which it shares: otherwise recording would start a playback.
  // Items without the prefix are ignored, and a null item counts as empty.
  if (command == "playback_record")
    StartInputRecording();
  else if (command.compare(0, 8, "playback") == 0)
    StartInputPlayback(item);
}

void CKestrune::StopInputRecording()
{
  // Ends a recording as well as a playback, and leaves the game paused with the menu on the
  // playback item.
  CInputRecording& recording = m_InputRecording;
  if (m_pSystem)
    m_pSystem->Command(kCommandStopCapture, nullptr);
  m_Config.m_bCaptureWithAlpha = false;
  // Both devices are reset, since the release of a key held at this moment may never arrive, and
  // the key would seem held for ever.
  m_aInputStates[0] = CInputState();
  m_aInputStates[1] = CInputState();
  if (recording.m_iState == -1)
  {
    // Marked first, so that a failed write leaves the mark set and the next start tries again. A
    // playback has nothing to save.
    m_bInputRecordingUnsaved = true;
    SaveUnsavedInputRecording();
  }
  recording.m_iState = -2;
  m_Config.m_bCaptureRunning = false;
  Pause();
  OpenPauseMenu();
  OpenPauseMenuItem("playback_ui");
}

bool CKestrune::SaveUnsavedInputRecording()
{
  // Nothing to save counts as success. False tells the callers not to touch the records.
  if (!m_bInputRecordingUnsaved)
    return true;
  const CInputRecording& recording = m_InputRecording;
  const std::string path = recording.m_sName + ".input";
  if (!recording.Save(path.c_str()))
  {
    // The records stay in memory until a write succeeds.
    ShowError("Failed to write %s: the recording is kept until it can be written", path.c_str());
    return false;
  }
  m_bInputRecordingUnsaved = false;
  return true;
}

bool CKestrune::IsActionButton(int32_t action, uint32_t buttons)
{
  if (action < 0 || action >= kGameActionCount)
  {
    ReportAssert(__FILE__, __LINE__);
    return false;
  }
  return (kInputActionButtons[action] & buttons) != 0;
}

bool CKestrune::IsActionHeld(int32_t action) const
{
  if (action < 0 || action >= kGameActionCount)
    return false;
  // Device 1 is the pad and device 0 the keyboard; either is enough.
  return IsActionButton(action, m_aInputStates[1].m_uHeld) || IsActionKeyHeld(action, m_aInputStates[0]);
}

CVector2 CKestrune::GetMoveDirection() const { return ComputeMoveDirection(m_aInputStates[0], m_aInputStates[1]); }

bool CKestrune::IsInputBlocked() const
{
  const CGameState& state = GetGameState();
  // A level waiting to take over blocks the input too, as do the load screen, a busy interface and
  // a camera that holds the ball.
  if (m_Config.m_bPaused || !IsCurrentLevelRunning() || GetLevelHandler().m_spPendingLevel || m_bLoadScreen ||
      IsUiBusy() || IsFrontendBusy() || CameraStackBlocksInput() || state.m_Hero.m_bInputBlockingAction)
    return true;
  return state.m_bControlsLocked;
}

CIntPoint CKestrune::GetMouseViewPosition() const
{
  const CIntPoint window = GetWindowSize();
  const float* axis = m_aInputStates[0].m_afAxes[0];
  // The pointer axes are fractions of the window: 0.25 in a window 1920 wide is pixel 480, which
  // is then mapped to the view like any pointer event.
  const CIntPoint pixels{RoundHalfAway(static_cast<float>(window.x) * axis[0]),
                         RoundHalfAway(static_cast<float>(window.y) * axis[1])};
  return MapWindowToView(pixels, window, GetRenderSize());
}

void CKestrune::TogglePause()
{
  if (m_Config.m_bPaused)
  {
    Resume();
  }
  else
  {
    Pause();
    OpenPauseMenu();
  }
}

bool IsMapEnabled() { return !GetGameState().m_bControlsLocked && (GetAbilityMask() & kAbilityMap) != 0; }

void CKestrune::ToggleMapScreen()
{
  // The refusal covers closing as well: with the controls locked the button leaves an open map
  // open.
  if (!IsMapEnabled())
    return;
  if (IsMapOpen())
    CloseMap();
  else
    OpenMap();
}

void CKestrune::ToggleInventoryScreen()
{
  // The inventory reacts only while nothing of the interface's cover is showing.
  if (GetGameState().m_bControlsLocked || GetKestruneUI().m_fCoverAmount != 0.0f)
    return;
  if (IsInventoryFullyOpen())
    CloseInventory();
  else
    OpenInventory();
}

void CKestrune::OnButtonDown(uint32_t buttons, const CInputEvent&)
{
  if (!CurrentLevel() || !CurrentLevel()->m_pMainBall)
    return;
  // Handled before the test for a paused game, since otherwise Start could pause but never resume.
  if (buttons & BUTTON_START)
    TogglePause();
  if (m_Config.m_bPaused || IsFrontendBusy())
    return;
  if (buttons & BUTTON_A)
    UseAction();
  // The mask holds two buttons, and either one toggles the map.
  if (buttons & kInputActionButtons[ACTION_MAP])
    ToggleMapScreen();
  if (buttons & BUTTON_X)
    ToggleInventoryScreen();
}

void CKestrune::OnButtonUp(uint32_t buttons, const CInputEvent&)
{
  if (!(buttons & BUTTON_A))
    return;
  // UseAction does nothing while this flag is set, so a press made before the suppression cannot
  // act until the button has been let go once.
  m_Config.m_bUseSuppressedUntilRelease = false;
  if (CObject* focus = GetGameState().m_UseFocus.m_pFocus)
    focus->OnUseRelease();
}

void CKestrune::OnKeyDown(uint8_t key, int32_t, const CInputEvent&)
{
  // First for the same reason as Start on the pad: the key must also work while paused.
  if (IsActionKey(ACTION_PAUSE, key))
  {
    TogglePause();
    return;
  }
  if (m_Config.m_bCheatTabTeleportation && key == KEY_TAB)
  {
    // Comes before the map key, which is also Tab, and before the pause test, so it works in a
    // paused game too.
    GetPauseMenu().TabTeleport();
    return;
  }
  // Combinations with Ctrl or Alt are left to other handlers. The system's own key states are
  // asked here.
  if (m_Config.m_bPaused || IsFrontendBusy() || SystemCtrlHeld(*this) || SystemAltHeld(*this) || key == 0)
    return;
  if (IsActionKey(ACTION_CONFIRM, key))
    UseAction();
  if (IsActionKey(ACTION_MAP, key))
    ToggleMapScreen();
  // With the editor enabled Space does not open the inventory, but the action's second key still
  // does.
  if (IsActionKey(ACTION_INVENTORY, key) && !(key == KEY_SPACE && m_Config.m_bEditorEnabled))
    ToggleInventoryScreen();
}

void CKestrune::OnKeyUp(uint8_t key, const CInputEvent& event)
{
  if (key == 0)
    return;
  if (IsActionKey(ACTION_CONFIRM, key))
    OnButtonUp(BUTTON_A, event);
  if (key == KEY_TAB)
    GetPauseMenu().ReleaseTabTeleport();
  if (key == 'L')
  {
    CFixedFade& tilt = GetEditorViewTilt();
    // Starts the return to 0 only if the view is not already heading there, so a second release
    // does not restart the fade.
    if (tilt.m_iTargetValue != 0)
      tilt.Restart(m_iFrameCounter, 0, kViewTiltReturnFrames);
  }
}

void CKestrune::UseAction()
{
  // One press is offered in turn to the jump out of the ball, the focused object, the dive, the
  // climb and the party horn. Most steps end the chain when they act.
  if (IsInputBlocked() || m_Config.m_bUseSuppressedUntilRelease)
    return;
  CGameState& state = GetGameState();
  CKestrune_Bo& hero = state.m_Hero;
  const bool locked = state.m_bControlsLocked;
  bool jumpedOut = false;
  if (hero.m_iState == kHeroInside)
  {
    if (locked)
      return;
    hero.PlayJumpOut();
    // Jumping out does not end the press, because an object in focus can be used by the same one.
    // It does rule out the dive, the climb and the horn.
    jumpedOut = true;
  }
  CUseFocus& focus = state.m_UseFocus;
  if (focus.CanUse() && !locked)
  {
    focus.m_pFocus->OnUsePress();
    // Notes when the press happened, for whoever reads the focus later.
    focus.m_iUsePressFrame = m_iFrameCounter;
    return;
  }
  if (jumpedOut)
    return;
  const uint32_t abilities = GetAbilityMask();
  const int32_t now = state.GetGameClockFrames();
  if (hero.m_iState == kHeroSwim)
  {
    // Either of the two abilities is enough. Without both the press falls through to the horn.
    if (abilities & (kAbilityDive | kAbilityDiveSpeed))
    {
      // The ready time must have passed, not just be reached: with 600 stored, a press at 600 is
      // kept as a request, and one at 601 dives at once.
      if (!locked && hero.m_iDiveReady < now)
        hero.Dive();
      else
        hero.m_bDiveRequested = true;
      return;
    }
  }
  else if (hero.m_iState == kHeroHang)
  {
    // As his own climb back: no hold-off, and the ball on the ground now
    // and for more than 15 ticks.
    if ((hero.m_iClimbHoldOff == 0 || hero.m_iClimbHoldOff <= now) && now - hero.m_iGroundTime < 3 &&
        now - hero.m_iAirTime > 15)
    {
      // At clock 1000 this needs a ground time of 998 or later, an air time of 984 or earlier, and
      // a hold-off of 0 or at most 1000. If one fails, the press goes on to the horn.
      hero.ClimbUp();
      return;
    }
  }
  // The last resort, reached only when nothing above took the press.
  if (abilities & kAbilityPartyHorn)
    hero.BlowPartyHorn();
}
