/*
 * Turns editor key presses and releases into actions on the current level, the selection, the
 * camera and the view. OnKeyDown picks one of two key tables by the modifiers held, and then steps
 * the zoom for plus and minus if the table did not stop the key. OnKeyUp ends what Space and Shift
 * began, so their presses and releases belong together. The pause flag decides much of the
 * behaviour: several commands pause the game before they open a picker or touch the level, others
 * work in a paused game alone. Commands that change what the tools apply to rebuild the toolbar
 * afterwards.
 */
#include "Edit/Kestrune_Edit.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/Input.h"
#include "Vantro/System.h"

namespace
{
// The key left of 1 on the US, German and UK layouts.
constexpr uint8_t kKeyPlayToggles[] = {192, 220, 223};

// One bit of m_uViewFilter. RunCtrlKey flips it with XOR, which leaves the other filter bits
// alone.
constexpr uint32_t kPhysicsOverlayFilter = 0x10000;
constexpr int32_t kButtonAdd = 33;
constexpr int32_t kButtonAddImpulse = 35;
constexpr int32_t kButtonGroup = 42;
constexpr int32_t kButtonConvert = 43;
// BuildToolbar takes this in place of a button number; the callers here pass it after a change to
// the zoom, the camera or the selection.
constexpr int32_t kToolbarSelectionTools = -1;
constexpr int32_t kToolbarViewMenu = 19;

constexpr int32_t kViewTiltFrames = 15;
constexpr int32_t kCameraReturnFrames = 30;
// The B key finds, requests and releases its slow motion under this key, so the three calls must
// use the same value.
constexpr int32_t kSlowMotionKey = -1;
constexpr float kSlowMotionScale = 0.2f;

// The material picker's items, by index.
const char* const kMaterialNames[] = {"grass", "dirt", "foliage", "moss",   "sand",
                                      "snow",  "stone", "wood",   "sulfur", "metal_rail"};
// Items that ReloadCurrentLevel hands out after a fresh start, unless the level's info object opts
// out.
const char* const kAutoAbilities[] = {"abilities/kickback", "abilities/map", "abilities/partyhorn"};

// False while there is no application object. A modifier with a single code passes it for both
// arguments.
bool KeyHeld(uint8_t left, uint8_t right)
{
  const CKestrune* app = g_pKestrune;
  return app && (app->m_aInputStates[0].m_abKeys[left] || app->m_aInputStates[0].m_abKeys[right]);
}
// A modifier counts as held when its left, right or plain code is down, so all three are asked
// for.
bool CtrlHeld() { return KeyHeld(KEY_LCONTROL, KEY_RCONTROL) || KeyHeld(kKeyPlainControl, kKeyPlainControl); }
bool AltHeld() { return KeyHeld(KEY_LALT, KEY_RALT) || KeyHeld(kKeyPlainAlt, kKeyPlainAlt); }
bool ShiftHeld() { return KeyHeld(KEY_LSHIFT, KEY_RSHIFT) || KeyHeld(kKeyPlainShift, kKeyPlainShift); }
bool IsShiftKey(uint8_t key) { return key == KEY_LSHIFT || key == KEY_RSHIFT; }

bool IsPaused() { return g_GameServices.m_bPaused; }
void PauseGame()
{
  if (g_pKestrune)
    g_pKestrune->Pause();
}

// The shape number itself travels in the pointer argument; it is not the address of anything.
// OnKeyUp passes 0 when Space is let go.
void SetCursorShape(intptr_t shape)
{
  if (g_pSystem)
    g_pSystem->Command(kCommandSetCursor, reinterpret_cast<void*>(shape));
}

CIntPoint PointerScreen()
{
  return g_pKestrune ? g_pKestrune->GetMouseViewPosition() : CIntPoint{0, 0};
}

// The world point under the pointer, rounded.
CVector2 PointerWorld()
{
  const CIntPoint pointer = PointerScreen();
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  CVector2 world{static_cast<float>(pointer.x), static_cast<float>(pointer.y)};
  // The view's x and y are in zoomed pixels, z is the zoom. Pointer x 300 with view x 100 and zoom
  // 2 gives world x 200. A zoom of 0 cannot be divided by, so the screen position then stands in
  // for the world position.
  if (view.z != 0.0f)
    world = CVector2{(world.x + view.x) / view.z, (world.y + view.y) / view.z};
  return CVector2{static_cast<float>(RoundHalfAway(world.x)), static_cast<float>(RoundHalfAway(world.y))};
}

// Half a cell away from zero, then down to a multiple of the cell.
float SnapToCell(float value, int32_t cell)
{
  // Without a grid cell the value goes back as it is, fraction included; this also keeps the
  // division below from dividing by zero.
  if (cell <= 0)
    return value;
  // The cast drops the fraction first. With a cell of 16, 23 moves to 31 and ends at 16, while 24
  // moves to 32 and stays there. Integer division cuts toward zero, so negative values move the
  // other way: -24 becomes -32, the mirror image of 24.
  const int32_t v = static_cast<int32_t>(value);
  const int32_t moved = v >= 0 ? v + cell / 2 : v - cell / 2;
  return static_cast<float>(moved / cell * cell);
}

CLevel* CurrentLevel() { return GetGameState().m_spCurrentLevel.get(); }

bool IsCurrentLevelLoaded()
{
  const CLevel* level = CurrentLevel();
  return level && level->GetLoadState() == kResourceLoaded;
}

bool IsFxLevel(const CLevel* level)
{
  const CObject_LevelInfo* info = level ? AsLevelInfo(level->m_pLevelInfo) : nullptr;
  return info && info->IsFxLevel();
}

// The editor camera takes over at the view the screen shows now.
void ActivateEditorCamera()
{
  CGameCamera& camera = GetGameState().m_Camera;
  // A camera that is already active keeps its view; taking the screen's view again would overwrite
  // what the editor has set.
  if (camera.m_bEditorActive)
    return;
  camera.GetView(camera.m_EditorView, true);
  // Zoom and target start out equal, so taking over does not by itself ask for a change of zoom.
  camera.m_fEditorZoom = camera.m_EditorView.z;
  camera.m_fEditorZoomTarget = camera.m_EditorView.z;
  camera.m_bEditorActive = true;
}

// Loading simulation: off, slow loading, loading paused, off again.
void CycleLoadingSimulation()
{
  // Two settings hold the three states, and the hold is tested first. From off, the first press
  // turns slow loading on, the second swaps it for the hold, the third clears both.
  if (g_iEditorPauseControl.load() == kEditorHold)
  {
    g_iEditorPauseControl = kEditorPauseOff;
    SetSlowLoadingSimulation(false);
  }
  else if (IsSlowLoadingSimulation())
  {
    SetSlowLoadingSimulation(false);
    g_iEditorPauseControl = kEditorHold;
  }
  else
  {
    SetSlowLoadingSimulation(true);
  }
}

void OpenPauseMenuAt(const char* command)
{
  PauseGame();
  CKestrune_PauseMenu& menu = GetPauseMenu();
  menu.OpenPauseMenu();
  menu.m_Menu.OpenItem(command);
}
} // namespace

void CEdit::OnKeyDown(uint8_t key, int32_t character, const CInputEvent&)
{
  // Alt alone also leads to the Ctrl table, so Alt+V reaches the paste there. The flag goes along
  // because some of its cases differ with Alt.
  const bool alt = AltHeld();
  const bool handled = (CtrlHeld() || alt) ? RunCtrlKey(key, alt) : RunPlainKey(key);
  if (!handled)
    return;
  // The test is on the typed character, not the key code, so it holds for any layout and for the
  // number pad. Both tables return true for keys they have no case for, which is how plus and
  // minus get this far.
  if (character != '+' && character != '-')
    return;
  GetGameState().m_Camera.StepEditorZoom(character == '+');
  // A zoom step moves the objects on the screen, so in a paused game the pick data must be renewed
  // for the pointer to hit what it shows.
  if (IsPaused())
    m_bPickRefresh = true;
  BuildToolbar(kToolbarSelectionTools);
}

bool CEdit::RunPlainKey(uint8_t key)
{
  // Tested ahead of the switch, as the key has a different code on each layout. Returning false
  // ends OnKeyDown before its zoom step.
  if (std::find(std::begin(kKeyPlayToggles), std::end(kKeyPlayToggles), key) != std::end(kKeyPlayToggles))
  {
    if (g_pKestrune)
    {
      if (IsPaused())
        g_pKestrune->Resume();
      else
        g_pKestrune->Pause();
    }
    return false;
  }
  const bool selected = !m_Selection.m_lSelected.empty();
  switch (key)
  {
  // From any mode but 0, F1 goes to mode 0; from mode 0 it goes to the remembered previous mode.
  case KEY_F1: ShowViewMode(m_iViewMode != 0 ? 0 : m_iPreviousViewMode); break;
  // Key codes count up from KEY_F1, but mode numbers do not follow them: KEY_F1 + 3 is F4 and
  // shows mode 5, KEY_F1 + 9 is F10 and shows mode 3.
  case KEY_F1 + 1: ShowViewMode(1); break;
  case KEY_F1 + 2: ShowViewMode(2); break;
  case KEY_F1 + 3: ShowViewMode(5); break;
  case KEY_F1 + 4: ShowViewMode(6); break;
  case KEY_F1 + 5: ShowViewMode(7); break;
  case KEY_F7: ShowViewMode(8); break;
  case KEY_F1 + 9: ShowViewMode(3); break;
  case 'L':
    // Shift reverses the sign of the tilt. It is timed in frames from the current frame number.
    if (g_GameServices.m_bEditorEnabled)
      m_ViewTilt.Restart(g_GameServices.m_iFrameNumber, ShiftHeld() ? -kFixedOne : kFixedOne, kViewTiltFrames);
    break;
  case 'C':
    PauseGame();
    AddLinkAt(PointerWorld());
    break;
  case KEY_SPACE:
    // OnKeyUp renders the image again and puts the cursor back when Space is released.
    if (IsPaused())
    {
      RenderSelectionImage();
      SetCursorShape(kCursorHand);
    }
    break;
  case 'W':
  case KEY_UP:
    // The y axis points down, so up is -1.
    if (selected)
      NudgeSelection(0, -1);
    break;
  case 'A':
  case KEY_LEFT:
    if (selected)
      NudgeSelection(-1, 0);
    break;
  case 'S':
  case KEY_DOWN:
    if (selected)
      NudgeSelection(0, 1);
    break;
  case 'D':
  case KEY_RIGHT:
    if (selected)
      NudgeSelection(1, 0);
    break;
  case 'T':
  {
    // The toolbar entry doubles as permission: with no selection, or no such button in the
    // toolbar, the key does nothing.
    CToolbarEntry* button = selected ? FindToolbarEntry(kButtonAddImpulse) : nullptr;
    if (!button)
      break;
    // The hovered object is taken first, and a pick at the pointer is made when there is none. Ids
    // of 0 or less mean no object.
    int32_t target = m_iHoveredId;
    if (target <= 0)
      target = PickObjectAt(PointerWorld());
    if (target > 0)
    {
      AddImpulse(target);
    }
    else
    {
      // The next click on an object chooses the target.
      button->m_bPressed = true;
      m_pActiveEntry = button;
    }
    break;
  }
  case KEY_LSHIFT:
  case KEY_RSHIFT:
    // With a single object selected and no tool active, Shift leaves that object out of the pick
    // image, so the pointer can reach what lies behind it. Releasing Shift clears the list.
    if (IsPaused() && m_Selection.m_lSelected.size() == 1 && !m_pActiveEntry)
    {
      m_lPickExclusions.push_back(m_Selection.m_lSelected.front());
      RenderSelectionImage();
    }
    // Replays the pointer where it stands, so that the effect of Shift shows at once and not at
    // the next mouse movement.
    OnPointerMove(PointerScreen(), CInputEvent());
    break;
  case 'X':
  {
    const CIntPoint pointer = PointerScreen();
    // The picker opens from a key and not from a click, so the pointer position is stored as the
    // press position first.
    m_iPressX = pointer.x;
    m_iPressY = pointer.y;
    const CToolbarEntry* button = FindToolbarEntry(kButtonAdd);
    // The key obeys its toolbar button: a missing or disabled one blocks it too.
    if (button && !button->m_bDisabled)
    {
      PauseGame();
      OpenAddObjectPicker();
    }
    break;
  }
  case 'R':
    // A level that is absent or still loading is not reloaded, and false skips the zoom step as
    // well.
    if (!IsCurrentLevelLoaded())
      return false;
    ReloadCurrentLevel(ShiftHeld());
    break;
  case 'B':
  {
    CSlowMotionControl& slowMotion = GetGameState().m_SlowMotion;
    // The entry under kSlowMotionKey is itself the on/off state, so no separate flag has to be
    // kept in step.
    if (slowMotion.Find(kSlowMotionKey))
    {
      slowMotion.Release(kSlowMotionKey, false);
      slowMotion.Reset();
    }
    else
    {
      slowMotion.Request(kSlowMotionScale, kSlowMotionKey, false, false);
      // Takes effect at once: a scale of 1.0 drops to 0.2, while one already slower, such as 0.1,
      // stays.
      slowMotion.m_fCurrentScale = std::min(slowMotion.m_fCurrentScale, kSlowMotionScale);
    }
    break;
  }
  case KEY_ESCAPE:
  {
    CGameCamera& camera = GetGameState().m_Camera;
    if (camera.m_bEditorActive)
    {
      camera.DropEditorView(g_GameServices.m_iFrameNumber, kCameraReturnFrames);
      BuildToolbar(kToolbarSelectionTools);
    }
    break;
  }
  case KEY_DELETE:
    if (selected)
      DeleteSelection();
    break;
  default: break;
  }
  return true;
}

bool CEdit::RunCtrlKey(uint8_t key, bool alt)
{
  const bool selected = !m_Selection.m_lSelected.empty();
  switch (key)
  {
  case KEY_F1: CycleLoadingSimulation(); break;
  case KEY_F1 + 1: OpenPauseMenuAt("unlockabilities"); break;
  case KEY_F1 + 2: OpenPauseMenuAt("update_mapping"); break;
  case KEY_F1 + 3:
    // With Alt held this is Alt+F4, the Windows shortcut for closing a window, so the overlay is
    // left alone.
    if (!alt)
      m_uViewFilter ^= kPhysicsOverlayFilter;
    break;
  case KEY_F1 + 4: FrameCurrentLevel(); break;
  case 'E': OpenManualEdit(); break;
  case 'N':
    PauseGame();
    OpenLevel("$new");
    break;
  case 'O':
    PauseGame();
    OpenLevelList(13);
    break;
  case 'S': SaveNow(); break;
  case 'T':
    if (selected)
      OpenTestImpulsePicker(false);
    else
      FireTestImpulse();
    break;
  case 'C':
    PauseGame();
    if (m_pLevel)
      m_Clipboard.Copy(*m_pLevel, m_Selection);
    break;
  case 'Q': OpenMaterialPicker(); break;
  case 'F':
    PauseGame();
    OpenFindObjectPicker();
    break;
  case 'R':
  {
    // Unlike the plain R key, this resets the level object in place. Progress is saved before the
    // reset, while the level still has its present state.
    CLevel* level = CurrentLevel();
    if (!IsCurrentLevelLoaded())
      return false;
    GetGameState().m_SaveState.SaveProgress(nullptr);
    level->ResetInPlace();
    break;
  }
  case 'G':
    if (CToolbarEntry* button = FindToolbarEntry(kButtonGroup))
    {
      PauseGame();
      RunToolbarCommand(button);
      BuildToolbar(kToolbarSelectionTools);
    }
    break;
  case 'V':
    // Pasting needs a paused game and, unlike copying, does not pause it.
    if (IsPaused())
      PasteAtPointer(alt);
    break;
  // The argument is true for undo and false for redo, so Ctrl+Shift+Z does the same as Ctrl+Y.
  case 'Y': UndoRedo(false); break;
  case 'Z': UndoRedo(!ShiftHeld()); break;
  case 'X':
  {
    const CIntPoint pointer = PointerScreen();
    m_iPressX = pointer.x;
    m_iPressY = pointer.y;
    const CToolbarEntry* button = FindToolbarEntry(kButtonConvert);
    if (button && !button->m_bDisabled)
    {
      PauseGame();
      // This picker is placed at its button, not at the pointer.
      OpenConvertPicker(CIntPoint{button->m_iX, button->m_iY});
    }
    break;
  }
  case KEY_DELETE:
    if (selected)
      DeleteSelection();
    break;
  default: break;
  }
  return true;
}

void CEdit::OnKeyUp(uint8_t key, const CInputEvent&)
{
  if (key == KEY_SPACE)
  {
    if (IsPaused())
    {
      RenderSelectionImage();
      SetCursorShape(0);
    }
    return;
  }
  if (!IsShiftKey(key))
    return;
  // The axis lock ends with Shift whether or not the game is paused; the pick list below matters
  // in a paused game.
  m_iAxisLock = -1;
  if (IsPaused() && !m_lPickExclusions.empty())
  {
    // The order counts: the image is rendered with the list already empty, and the hover is looked
    // up after that, so the objects left out before can be found again.
    m_lPickExclusions.clear();
    RenderSelectionImage();
    UpdateHover(PointerScreen());
  }
}

void CEdit::ShowViewMode(int32_t mode)
{
  SetViewMode(mode);
  m_ToolbarFade = CFixedFade{-1, 0, kFixedOne, kFixedOne};
  // An effects level gets its view toolbar rebuilt even while the game runs.
  if (IsPaused() || IsFxLevel(m_pLevel))
  {
    BuildToolbar(kToolbarViewMenu);
    m_bPickRefresh = true;
  }
}

void CEdit::ReloadCurrentLevel(bool freshProgress)
{
  CSaveState& save = GetGameState().m_SaveState;
  if (!freshProgress)
  {
    // Read before the reload, which may switch the editor camera off. It is then switched on again
    // from the view shown after the reload.
    const bool cameraWasActive = GetGameState().m_Camera.m_bEditorActive;
    save.ReloadCurrentSlot();
    if (cameraWasActive)
      ActivateEditorCamera();
    BuildToolbar(kToolbarSelectionTools);
    return;
  }
  CLevel* level = CurrentLevel();
  // A copy, since the level that owns the name may be gone after the reset. A missing level or an
  // empty name falls back to kSaveStartLevel.
  const std::string name = level && !level->m_sName.empty() ? level->m_sName : std::string(kSaveStartLevel);
  const bool randomizer = g_GameServices.m_iGameMode == kGameModeRandomizer;
  if (randomizer)
  {
    // The seed is kept across the reset and written back before the save, so the slot that is
    // reloaded holds the same seed as before.
    const int32_t seed = save.m_Progress.m_iRandomizerSeed;
    save.ResetToLevel(name.c_str());
    save.StartPlayClock();
    save.m_Progress.m_iRandomizerSeed = seed;
    save.Save();
    save.StartSave();
    save.ReloadCurrentSlot();
  }
  else
  {
    // A fresh start is a new game: its checkpoints save.
    save.ResetToLevel(name.c_str());
    save.StartPlayClock();
  }
  // The reload may have replaced the current level.
  level = CurrentLevel();
  // A level without an info object has not opted out, so it gets the abilities.
  const CObject_LevelInfo* info = level ? AsLevelInfo(level->m_pLevelInfo) : nullptr;
  if (info && info->m_bNoAutoAbilities)
    return;
  // Items already held are skipped, so none is added twice.
  for (const char* ability : kAutoAbilities)
    if (save.m_Items.FindIndex(ability) == -1)
      save.m_Items.Add(ability);
  save.Save();
  save.StartSave();
}

void CEdit::PasteAtPointer(bool impulses)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  CUndo& history = level->m_Undo;
  if (impulses)
  {
    PasteImpulses();
    // A paste that changed nothing, as with an empty clipboard, leaves no step in the history.
    if (history.HasUncommittedChanges())
      history.CommitAction("Paste impulses", &m_Selection);
  }
  else
  {
    const int32_t cell = GetGridCell();
    const CVector2 pointer = PointerWorld();
    const CVector2 at{SnapToCell(pointer.x, cell), SnapToCell(pointer.y, cell)};
    m_Clipboard.Paste(*level, m_Selection, at);
    if (history.HasUncommittedChanges())
    {
      char name[256];
      // The selection is read after the paste, so the name of the step speaks of what is selected
      // now. One object is named by its kind, otherwise the count is given; snprintf cuts a long
      // name to fit the buffer.
      const CObject* single =
        m_Selection.m_lSelected.size() == 1 ? CEditSelection::Resolve(m_Selection.m_lSelected.front(), *level) : nullptr;
      if (single)
        std::snprintf(name, sizeof(name), "Paste '%s'", GetObjectDef(single->m_iKind).m_sDisplayName.c_str());
      else
        std::snprintf(name, sizeof(name), "Paste %i objects", static_cast<int>(m_Selection.m_lSelected.size()));
      history.CommitAction(name, &m_Selection);
    }
  }
  RefreshSelection();
  BuildToolbar(kToolbarSelectionTools);
  RenderSelectionImage();
}

void CEdit::FrameCurrentLevel()
{
  const CLevel* level = CurrentLevel();
  if (!level)
    return;
  const float levelWidth = static_cast<float>(level->m_iMaxX - level->m_iMinX);
  const float levelHeight = static_cast<float>(level->m_iMaxY - level->m_iMinY);
  // Empty or inverted bounds cannot be framed, and a zero size would be divided by below.
  if (levelWidth <= 0.0f || levelHeight <= 0.0f)
    return;
  ActivateEditorCamera();
  CGameCamera& camera = GetGameState().m_Camera;
  const float width = static_cast<float>(g_GameServices.m_iDisplayWidth);
  const float height = static_cast<float>(g_GameServices.m_iDisplayHeight);
  // The smaller ratio makes both sides fit. On a 1920 by 1080 display, a level of 3840 by 1080
  // gives 1.0 for the height and 0.5 for the width, so the target is 0.5.
  camera.m_fEditorZoomTarget = std::min(height / levelHeight, width / levelWidth);
  const float zoom = camera.m_EditorView.z;
  // Centres the level at the zoom in force now, not at the target. For bounds 0 to 3840, zoom 1
  // and width 1920 this gives 1920 - 960 = 960, and PointerWorld turns the screen's middle back
  // into 1920.
  camera.m_EditorView.x = static_cast<float>(level->m_iMinX + level->m_iMaxX) * 0.5f * zoom - width * 0.5f;
  camera.m_EditorView.y = static_cast<float>(level->m_iMinY + level->m_iMaxY) * 0.5f * zoom - height * 0.5f;
  BuildToolbar(kToolbarSelectionTools);
}

void CEdit::SaveNow()
{
  g_iEditorPauseControl = kEditorPauseOff;
  DeselectAll(false);
  if (CLevel* level = m_pLevel)
  {
    // The level is marked as modified so that an unchanged one is offered for saving too. The old
    // mark is kept for the case that the save does not clear it.
    const int32_t before = level->m_iModified;
    level->m_iModified = kLevelModifiedCurrent;
    if (g_GameServices.m_pResourceHandler)
      g_GameServices.m_pResourceHandler->SaveModifiedLevels();
    // A level that did not save keeps the state it had.
    if (level->m_iModified != kLevelUnmodified)
      level->m_iModified = before;
  }
  DeselectAll(false);
}

void CEdit::OpenMaterialPicker()
{
  CUI_TreeSelect* menu = m_pMenu.get();
  if (!menu)
    return;
  menu->Clear();
  // The index is the item's value, so the order of kMaterialNames decides what OnMaterialChosen
  // receives.
  int32_t index = 0;
  for (const char* material : kMaterialNames)
    menu->AddValueItem(index++, material);
  menu->TitleCaseLabels();
  menu->m_Command = CUICallback(&CEdit::OnMaterialChosen, this);
  menu->m_OutsidePress = CUICallback(&CEdit::OnPickerOutsidePress, this);
  // Cancelling and pressing outside run the same handler, so both ways out end alike.
  menu->m_Cancel = menu->m_OutsidePress;
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  menu->Open(PointerScreen(), CIntRect{252, 10, width - 10, height - 96}, 1.0f, 63);
  menu->ShowModal();
}
