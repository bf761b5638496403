// The editor's toolbar: the 67 buttons, the entries laid out for the
// selection and the open menu, the commands behind them, the view modes with
// their view filters and the layer mask.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Kestrune_Camera.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectButton.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Log.h"

// Icons are names under "data/edit/"; kinds 0 click, 1 drag tool, 2 staying.
const CEdit::CButtonDef CEdit::kButtonDefs[CEdit::kButtonCount] = {
  {nullptr, nullptr, 1, nullptr}, // 0 box select
  {nullptr, nullptr, 1, nullptr}, // 1 double press
  {nullptr, nullptr, 1, nullptr}, // 2 move
  {nullptr, "edit_resize", 1, nullptr},
  {nullptr, "edit_setdirection", 1, nullptr},
  {nullptr, "edit_setdirection_l", 1, nullptr},
  {nullptr, "edit_setdirection_r", 1, nullptr},
  {nullptr, "edit_rotate", 1, nullptr},
  {"flip", "edit_flipselection", 0, nullptr},
  {"pause", "edit_play", 0, "p"},
  {"resume", "edit_play", 0, "p"}, // 10
  {"file", "edit_file", 2, nullptr},
  {"new", "edit_file_new", 0, "ctrl+n"},
  {"open level", "edit_file_open", 2, "ctrl+o"},
  {"open fx", "edit_file_open", 2, "ctrl+o"},
  {"save", "edit_file_save", 0, "ctrl+s"},
  {nullptr, nullptr, 0, nullptr},
  {nullptr, nullptr, 0, nullptr},
  {nullptr, nullptr, 0, nullptr},
  {"view", "edit_view", 2, "f1"},
  {"parallax", "edit_layers_3", 0, nullptr}, // 20
  {"bkg", "edit_layers_2", 0, nullptr},
  {"mid", "edit_layers_2", 0, nullptr},
  {"top", "edit_layers_1", 0, nullptr},
  {"fgd", "edit_layers_0", 0, nullptr},
  {"art", "edit_view_gfx", 0, "f1"},
  {"geometry", "edit_view_geometry", 0, "f2"},
  {"mechanics", "edit_view_mechanics", 0, "f3"},
  {"gfx", "edit_view_gfx", 0, "f4"},
  {"fx", "edit_view_fx", 0, "f5"},
  {"cameras", "edit_view_cameras", 0, "f6"}, // 30
  {"sound", "edit_view_sound", 0, "f7"},
  {"all", "edit_view_all", 0, "f10"},
  {"add", "edit_add", 2, "x"},
  {"add link", "edit_link", 2, "c"},
  {"add impulse", "edit_add_impulse", 2, "t"},
  {"add buttton", "edit_addbutton", 0, nullptr},
  {"add rail node", "edit_addrailnode", 0, "c"},
  {"add rail link", "edit_addraillink", 2, "c"},
  {"add process", "edit_add", 0, nullptr},
  {"add render", "edit_add", 0, nullptr}, // 40
  {"add", "edit_add", 0, nullptr},
  {"group", "edit_group", 0, "ctrl+g"},
  {"convert", "edit_settype", 0, nullptr},
  {"manual edit", "edit_manualedit", 0, nullptr},
  {"edit script", "edit_manualedit", 0, nullptr},
  {"delete", "edit_delete", 0, "del"},
  {"hide", "edit_hide", 0, nullptr},
  {"delete", "edit_deleteimpulse", 0, nullptr},
  {"curve/straight", "edit_spline_link", 0, nullptr},
  {"rigid/relaxed", "edit_spline_circle", 0, nullptr}, // 50
  {"collison avoidance", "edit_collavoid", 0, nullptr},
  {"go to level", "edit_file_open", 0, nullptr},
  {"reset precise", "edit_precise_reset", 0, nullptr},
  {"reset precise", "edit_precise_reset", 0, nullptr},
  {"reset precise", "edit_precise_reset", 0, nullptr},
  {"save precise", "edit_precise_save", 0, nullptr},
  {"save precise", "edit_precise_save", 0, nullptr},
  {"save precise", "edit_precise_save", 0, nullptr},
  {"flip", "edit_leftright", 0, nullptr},
  {nullptr, nullptr, 0, nullptr}, // 60
  {"clear links", "edit_reset", 0, nullptr},
  {"reset camera", "edit_reset", 0, "esc"},
  {"test impulse", "edit_test_impulse", 0, "ctrl+t"},
  {nullptr, nullptr, 0, nullptr},
  {nullptr, nullptr, 0, nullptr},
  {nullptr, nullptr, 0, nullptr},
};

namespace
{
// How PlaceToolbar finds an entry's position: from the selected object's handle, by counting along
// one of three rows, or by copying a target set when the entry was added. An entry with
// Placement_None is left where it is.
enum EPlacement : int32_t
{
  Placement_Handle = 0,
  Placement_SelectionRow = 1,
  Placement_BottomRight = 2,
  Placement_TopRight = 3,
  Placement_Explicit = 4,
  Placement_None = 5,
};

// The step between neighbouring buttons in the rows and menus. Half of it, 43, is how far the
// sound event button stands left of the sidebar's anchor.
constexpr int32_t kPitch = 86;
constexpr int32_t kRowInset = 53;      // a row's distance from the screen's edge
// Where the selection row starts; later entries follow to the right at 389, 475 and so on.
constexpr int32_t kSelectionRowX = 303;
// One pitch above the bottom row: 53 + 86 = 139.
constexpr int32_t kMenuRowInset = 139; // the menus' row above the bottom row
// Reserved up front in BuildToolbar so that adding entries doesn't move the list. References
// returned by AddEntry and pointers such as m_pActiveEntry depend on that as long as the list
// stays within this size.
constexpr size_t kToolbarCapacity = 1024;
// Bits that SetViewMode adds to the filter of whichever mode is chosen.
constexpr uint32_t kViewFilterAlways = 0x3818;
// Added on top in an effect level, except in view mode 0.
constexpr uint32_t kViewFilterFxLevel = 0x100;
constexpr int32_t kCameraBlendFrames = 30;

constexpr int32_t kKindCircle = 2;
constexpr int32_t kKindLink = 3;
constexpr int32_t kKindRailNode = 8;
constexpr int32_t kKindRailLink = 9;
constexpr int32_t kKindRailSwitch = 10;
constexpr int32_t kKindLinkBumper = 11;
constexpr int32_t kKindLinkBumperPrecise = 12;
constexpr int32_t kKindLockBasic = 16;
constexpr int32_t kKindLockDrain = 17;
constexpr int32_t kKindLockCharge = 18;
constexpr int32_t kKindLockDiscus = 19;
constexpr int32_t kKindFlipperBasic = 31;
constexpr int32_t kKindFlipperLock = 34;
constexpr int32_t kKindRailFlipper = 35;
constexpr int32_t kKindSpecialCannon = 37;
constexpr int32_t kKindButton = 46;
constexpr int32_t kKindEmberReceiver = 51;
constexpr int32_t kKindCollisionAvoidance = 53;
constexpr int32_t kKindSpecialNpc = 57;
constexpr int32_t kKindGrabPoint = 63;
constexpr int32_t kKindSpecialShortcut = 64;
constexpr int32_t kKindGuideSign = 68;
constexpr int32_t kKindGuideSignPopup = 69;
constexpr int32_t kKindLinkAccelerator = 72;
constexpr int32_t kKindLinkGate = 73;
constexpr int32_t kKindLinkSlowdown = 74;
constexpr int32_t kKindLinkOneway = 75;
constexpr int32_t kKindLinkCustomPhys = 76;
constexpr int32_t kKindLogicScript = 77;
constexpr int32_t kKindGuideArrow = 97;
constexpr int32_t kKindGfx = 113;
constexpr int32_t kKindGfxBillboard = 114;
constexpr int32_t kKindCircleDynamics = 131;
constexpr int32_t kKindDynamicsLink = 135;
// AddKindEntries tests this kind and kKindFxEmitRectangle as the ends of an inclusive range, so
// 143 to 146 must stay consecutive.
constexpr int32_t kKindFxEmitPoint = 143;
constexpr int32_t kKindFxEmitRectangle = 146;
constexpr int32_t kKindFxProcess = 147;
constexpr int32_t kKindFxRender = 148;

// A button on a link sits three quarters along it, on anything else half way.
constexpr int32_t kButtonOnLinkPosition = 750000;
// Outline positions are counted in millionths, so 500000 is one half and 750000 three quarters.
constexpr int32_t kButtonPosition = 500000;

// The view mode of each view button, 25 to 32.
constexpr int32_t kViewButtonModes[8] = {0, 1, 2, 5, 6, 7, 8, 3};

// True for an id with neither class flag set, meaning an object kept in the edited level's own
// list. Zero and negative ids are refused, and so are ids of run-time and map-level objects, which
// the toggles can't write back.
bool IsPlainId(int32_t id)
{
  return id > 0 && !(id & (kObjectIdRuntime | kObjectIdMapLevel));
}

// The kinds that AddHandles gives a resize handle and nothing else, whatever shape their
// definition names. The grab point, 63, gets its rotate handle later from AddKindEntries.
bool IsCircleKind(int32_t kind)
{
  switch (kind)
  {
  case 2: case 13: case 14: case 53: case 63: case 98: case 131: case 132: case 134: case 145:
    return true;
  default:
    return false;
  }
}

// Null without a level, and a level may also have no info object, so each caller has to test the
// result.
const CObject_LevelInfo* LevelInfoOf(const CLevel* level)
{
  return level ? AsLevelInfo(level->m_pLevelInfo) : nullptr;
}

// A level without an info object counts as an ordinary one, not as an effect level.
bool IsFxLevel(const CLevel* level)
{
  const CObject_LevelInfo* info = LevelInfoOf(level);
  return info && info->IsFxLevel();
}

// Decides whether the view menu also shows the column of layer buttons.
bool HidesGeometryInArt(const CLevel* level)
{
  const CObject_LevelInfo* info = LevelInfoOf(level);
  return info && info->m_bHideGeoInArtMode;
}

// The member that "straight" saves: rail links keep their own.
bool* StraightOf(CObject& object)
{
  if (auto* link = dynamic_cast<CObject_Link*>(&object))
    return &link->m_bStraight;
  if (auto* rail = dynamic_cast<CObject_RailLink*>(&object))
    return &rail->m_bStraight;
  // Neither kind of link: AddStraightToggle then shows the toggle unchecked, and command 49 leaves
  // the object alone.
  return nullptr;
}

// What the flip toggle changes: "left" on a flipper_basic, else "flipped".
int32_t& FlippedOf(CObject& object)
{
  // The result is a reference into the object, so command 59 can flip whichever field applies
  // without knowing the kind.
  if (object.m_iKind == kKindFlipperBasic)
    if (auto* flipper = dynamic_cast<CObject_Flipper_Basic*>(&object))
      return flipper->m_iLeft;
  return object.m_iFlipped;
}

// Asks the kind's definition first and the object itself only when the definition lists none,
// because an object can add names of its own.
bool HasOutputs(const CObject& object)
{
  if (!object.GetDef().m_lOutputs.empty())
    return true;
  std::vector<std::string> names;
  object.ListOutputs(names);
  return !names.empty();
}

// The counterpart of HasOutputs. AddObjectEntries uses the two answers to enable the sound event,
// test impulse and add impulse buttons.
bool HasInputs(const CObject& object)
{
  if (!object.GetDef().m_lInputNames.empty())
    return true;
  std::vector<std::string> names;
  object.ListInputs(names);
  return !names.empty();
}

// Boxes, map areas and the two-exit kinds answer for the handle they are asked about.
CBodyTransform HandleOf(const CObject& object, int32_t index)
{
  // The index is the button number, so an object with several handles can give the resize button a
  // different place from the rotate button.
  if (const auto* box = dynamic_cast<const CObject_Box*>(&object))
    return box->GetRotateHandleFor(index);
  if (const auto* area = dynamic_cast<const CObject_Map_Area*>(&object))
    return area->GetRotateHandleFor(index);
  if (const auto* sides = dynamic_cast<const CObject_Lock_DiscusBase*>(&object))
    return sides->GetRotateHandleFor(index);
  // Other objects have one handle, and all their handle buttons get the same position and angle.
  return object.GetRotateHandle();
}

// Appends an entry for the given button number, which is also its slot in m_Buttons. Rows are laid
// out in list order, so the order of these calls is the order on screen. The returned reference
// lets callers set the checked and disabled flags at once.
CEdit::CToolbarEntry& AddEntry(CEdit& edit, int32_t index, int32_t placement)
{
  CEdit::CToolbarEntry entry;
  entry.m_iIndex = index;
  entry.m_pButton = &edit.m_Buttons[index];
  entry.m_iPlacement = placement;
  edit.m_lToolbar.push_back(entry);
  return edit.m_lToolbar.back();
}

// Only stores the target; PlaceToolbar copies it into the entry's real position, so the entry has
// no place until that has run.
CEdit::CToolbarEntry& AddEntryAt(CEdit& edit, int32_t index, int32_t x, int32_t y)
{
  CEdit::CToolbarEntry& entry = AddEntry(edit, index, Placement_Explicit);
  entry.m_iTargetX = x;
  entry.m_iTargetY = y;
  return entry;
}

// Marks the first entry of that button and does nothing when the toolbar has none, so the button
// must be added before it is marked.
void MarkPressed(CEdit& edit, int32_t index)
{
  for (CEdit::CToolbarEntry& entry : edit.m_lToolbar)
    if (entry.m_iIndex == index)
    {
      entry.m_bPressed = true;
      return;
    }
}

// The shared pointer that the level holds for a plain id, or null.
std::shared_ptr<CObject> FindShared(const CLevel& level, int32_t id)
{
  // A linear search by id over the level's own list. Run-time and map-level objects aren't looked
  // for here.
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    if (object->m_iId == id)
      return object;
  return nullptr;
}

// The first selected object when it is a plain object of the edited level:
// what the toggles write back.
std::shared_ptr<CObject> FirstEditable(const CEdit& edit)
{
  if (!edit.m_pLevel || edit.m_Selection.m_lSelected.empty())
    return nullptr;
  // Only the first of several selected objects is considered.
  const int32_t id = edit.m_Selection.m_lSelected.front();
  if (!IsPlainId(id))
    return nullptr;
  return FindShared(*edit.m_pLevel, id);
}

// Writes the object back as a modify change, marks the level for its
// restart and commits the step under the name.
void Record(CEdit& edit, const std::shared_ptr<CObject>& object, const char* name)
{
  CLevel& level = *edit.m_pLevel;
  // The replacement comes before CommitAction so that it belongs to the step committed under this
  // name. The object must already hold its new values when Record is called.
  level.ReplaceObject(object, &edit.m_Selection, true);
  edit.m_bRestartPending = true;
  edit.m_bPickRefresh = true;
  level.m_Undo.CommitAction(name, &edit.m_Selection);
}

// Chooses the handle buttons by kind first and by shape after that; each branch that matches
// returns, so the order of the tests decides. HandleOf later supplies their positions on the
// object.
void AddHandles(CEdit& edit, const CObject& object)
{
  const int32_t kind = object.m_iKind;
  // Tested before the shape, so a circle kind never reaches the rotate and direction handles
  // below.
  if (IsCircleKind(kind))
  {
    AddEntry(edit, 3, Placement_Handle);
    return;
  }
  const int32_t shape = object.GetDef().m_iShape;
  const auto* area = dynamic_cast<const CObject_Map_Area*>(&object);
  // A map area gets a resize handle for being an area only while its level name is empty. With a
  // name, this test leaves the decision to its shape alone.
  const bool isArea = kind == kKindMapArea;
  if (shape == ObjectShape_Box || shape == ObjectShape_FixedBox || shape == ObjectShape_Line ||
      (isArea && area && area->m_sLevel.empty()))
  {
    AddEntry(edit, 3, Placement_Handle);
    // Fixed boxes and map areas can be resized but not turned.
    if (shape != ObjectShape_FixedBox && !isArea)
      AddEntry(edit, 7, Placement_Handle);
    return;
  }
  if (shape == ObjectShape_OrientedPoint)
  {
    // These four kinds get the set-direction button instead of rotate. The drain lock gets
    // neither, and the remaining oriented points get rotate.
    if (kind == kKindLockBasic || kind == kKindLockCharge || kind == kKindFlipperLock || kind == kKindSpecialShortcut)
      AddEntry(edit, 4, Placement_Handle);
    else if (kind != kKindLockDrain)
      AddEntry(edit, 7, Placement_Handle);
    return;
  }
  // The script button is no handle: it goes in the selection row.
  if (kind == kKindSpecialNpc)
  {
    AddEntry(edit, 3, Placement_Handle);
    AddEntry(edit, 45, Placement_SelectionRow);
  }
  else if (kind == kKindLogicScript)
    AddEntry(edit, 45, Placement_SelectionRow);
}

// Offers the rigid/relaxed toggle for a circle that has links. With one link the button is shown
// but disabled; from two on it can be pressed.
void AddSplineToggle(CEdit& edit, CObject& object)
{
  auto* node = dynamic_cast<CObject_Circle*>(&object);
  if (!node || node->m_lLinks.empty())
    return;
  CEdit::CToolbarEntry& entry = AddEntry(edit, 50, Placement_SelectionRow);
  entry.m_iChecked = node->m_bHard ? 1 : 0;
  entry.m_bDisabled = node->m_lLinks.size() < 2;
}

void AddStraightToggle(CEdit& edit, CObject& object)
{
  // Checked means straight. The same StraightOf gives command 49 the field to flip, so the button
  // and the command can't disagree about which one it is.
  CEdit::CToolbarEntry& entry = AddEntry(edit, 49, Placement_SelectionRow);
  const bool* straight = StraightOf(object);
  entry.m_iChecked = straight && *straight ? 1 : 0;
}

// Shows the object's initial hidden state, the field that command 47 flips.
void AddHideToggle(CEdit& edit, const CObject& object)
{
  AddEntry(edit, 47, Placement_SelectionRow).m_iChecked = object.m_iInitialHidden ? 1 : 0;
}

// Adds what depends on the exact kind, on top of the handles and common entries that
// AddObjectEntries gives. A kind with no case here, outside the emitter range, simply gets nothing
// extra.
void AddKindEntries(CEdit& edit, CObject& object)
{
  const int32_t kind = object.m_iKind;
  switch (kind)
  {
  case kKindCircle:
  case kKindCollisionAvoidance:
    // The button stays in the row but is disabled for collision avoidance, so the buttons after it
    // keep their places when the kind is toggled.
    AddEntry(edit, 36, Placement_SelectionRow).m_bDisabled = kind == kKindCollisionAvoidance;
    AddEntry(edit, 34, Placement_SelectionRow);
    AddSplineToggle(edit, object);
    // Checked while the circle is of the collision avoidance kind. Command 51 converts between the
    // two kinds, and both land in this case.
    AddEntry(edit, 51, Placement_SelectionRow).m_iChecked = kind == kKindCollisionAvoidance ? 1 : 0;
    break;
  case kKindLink:
    AddStraightToggle(edit, object);
    AddEntry(edit, 36, Placement_SelectionRow);
    break;
  case kKindRailNode:
  case kKindRailSwitch:
  case kKindRailFlipper:
    AddEntry(edit, 38, Placement_SelectionRow);
    break;
  case kKindRailLink:
    AddEntry(edit, 37, Placement_SelectionRow);
    AddStraightToggle(edit, object);
    break;
  case kKindLinkBumper:
  case kKindLinkBumperPrecise:
  case kKindLinkAccelerator:
  case kKindLinkSlowdown:
  case kKindLinkOneway:
  case kKindLinkCustomPhys:
  case kKindDynamicsLink:
    AddStraightToggle(edit, object);
    break;
  case kKindLockBasic:
  case kKindEmberReceiver:
  case kKindGuideSign:
  case kKindGuideSignPopup:
  case kKindGuideArrow:
  case kKindGfx:
  case kKindGfxBillboard:
    AddHideToggle(edit, object);
    break;
  case kKindLockDiscus:
  case kKindSpecialCannon:
    // Two separate direction handles, left and right; HandleOf is asked for each by its own button
    // number.
    AddEntry(edit, 5, Placement_Handle);
    AddEntry(edit, 6, Placement_Handle);
    break;
  case kKindFlipperBasic:
    // The check mark is the opposite of the stored value: a flipper whose m_iLeft is 1 shows
    // unchecked, and one with 0 shows checked.
    AddEntry(edit, 59, Placement_SelectionRow).m_iChecked = FlippedOf(object) ? 0 : 1;
    break;
  case kKindGrabPoint:
    // AddHandles stops after the resize handle for this circle kind, so the rotate handle is added
    // here.
    AddEntry(edit, 7, Placement_Handle);
    break;
  case kKindLinkGate:
    AddStraightToggle(edit, object);
    AddHideToggle(edit, object);
    break;
  case kKindMapArea:
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(&object);
    // The go-to-level button is disabled while the area reports an edit warning.
    AddEntry(edit, 52, Placement_SelectionRow).m_bDisabled = object.HasEditWarning();
    // Matches the test in command 61, which does nothing without links.
    AddEntry(edit, 61, Placement_SelectionRow).m_bDisabled = !area || area->m_lLinks.empty();
    break;
  }
  case kKindCircleDynamics:
    AddSplineToggle(edit, object);
    break;
  default:
    // The four emitter kinds, 143 to 146, can be given process and render children.
    if (kind >= kKindFxEmitPoint && kind <= kKindFxEmitRectangle)
    {
      AddEntry(edit, 39, Placement_SelectionRow);
      AddEntry(edit, 40, Placement_SelectionRow);
    }
    break;
  }
}

// The entries of one selected object.
void AddObjectEntries(CEdit& edit, CObject& object, bool plain)
{
  const CObjectDef& def = object.GetDef();
  // Without plain there is neither a convert nor a delete button. Run-time ids don't come this
  // far, since BuildToolbar returns before it calls this function.
  if (plain && !(def.m_uTypeFlags & kObjectTypeNoConversion))
    AddEntry(edit, 43, Placement_SelectionRow);
  // Worked out once and used three times below; inputs and outputs may each have to be listed by
  // the object.
  const bool outputs = HasOutputs(object);
  const bool inputs = HasInputs(object);
  const CKestrune_Sidebar& sidebar = *edit.m_spSidebar;
  // Reads the anchor that the sidebar's Build has set, so the sidebar must be built before the
  // entries. The button is of use with either an input or an output, and is disabled only when
  // both are missing.
  if (sidebar.m_bSoundEvents)
    AddEntryAt(edit, 41, sidebar.m_ptSoundAnchor.x - 43, sidebar.m_ptSoundAnchor.y).m_bDisabled = !outputs && !inputs;
  AddHandles(edit, object);
  // Each of the three corrections takes one button: reset at 53 + n when a corrected position is
  // stored, save at 56 + n when it isn't. Correction 1 therefore shows button 54 or 57.
  for (int32_t n = 0; n < 3; ++n)
  {
    const CCourseCorrection* correction = object.GetCourseCorrection(n);
    if (!correction)
      continue;
    // A position of (0, 0) means nothing is stored. The save button follows the same rule for the
    // ball's position and is disabled while that is zero.
    if (correction->m_CorrectPos.x != 0.0f || correction->m_CorrectPos.y != 0.0f)
      AddEntry(edit, 53 + n, Placement_SelectionRow);
    else
      AddEntry(edit, 56 + n, Placement_SelectionRow).m_bDisabled =
        correction->m_BallPos.x == 0.0f && correction->m_BallPos.y == 0.0f;
  }
  // Here checked means flipped, unlike the flipper's case in AddKindEntries.
  if (def.m_uTypeFlags & kObjectTypeMirror)
    AddEntry(edit, 59, Placement_SelectionRow).m_iChecked = FlippedOf(object) ? 1 : 0;
  AddKindEntries(edit, object);
  // Shown for every single object and disabled rather than left out, so the row keeps its shape
  // whether or not the object has impulses.
  AddEntry(edit, 63, Placement_SelectionRow).m_bDisabled = !inputs;
  AddEntry(edit, 35, Placement_SelectionRow).m_bDisabled = !outputs;
  if (plain && !(def.m_uTypeFlags & kObjectTypeNotDeletable))
    AddEntry(edit, 46, Placement_SelectionRow);
}

// A child object (a button, an effect node) on the first selected object,
// added, selected alone and with the toolbar rebuilt for it; its new id.
int32_t CreateChildOf(CEdit& edit, int32_t kind, const CObject* parent)
{
  CLevel& level = *edit.m_pLevel;
  // Nothing is added, selected or marked when the kind can't be created; callers recognise that by
  // kObjectIdNone.
  std::shared_ptr<CObject> object = CreateObjectById(kind, &level);
  if (!object)
    return kObjectIdNone;
  // The parent's id comes from the selection, while the parent argument only decides where a
  // button sits. Callers pass the first selected object, so both mean the same one.
  const int32_t parentId = edit.m_Selection.m_lSelected.empty() ? kObjectIdNone : edit.m_Selection.m_lSelected.front();
  if (auto* child = dynamic_cast<CObject_Child*>(object.get()))
    child->m_iParentId = parentId;
  if (auto* button = dynamic_cast<CObject_Button*>(object.get()))
    button->m_iOutlinePosition = parent && parent->m_iKind == kKindLink ? kButtonOnLinkPosition : kButtonPosition;
  // Filled in by AddObject. The selection below needs the new id, so it can't come earlier.
  int32_t id = kObjectIdNone;
  level.AddObject(id, object, &edit.m_Selection);
  edit.m_bRestartPending = true;
  edit.m_bPickRefresh = true;
  edit.m_Selection.SelectOnly(id, level);
  // Only the toolbar is rebuilt here. Committing the undo step is left to the caller, which knows
  // its name.
  edit.BuildToolbar(-1);
  return id;
}
} // namespace

// Rebuilds the whole toolbar from the level, the selection and the menu to show: 11 opens the file
// menu, 19 the view menu, and another value such as -1 opens none. Entry pointers held from before
// are no longer valid after it, so callers look their entries up again.
void CEdit::BuildToolbar(int32_t mode)
{
  ClearToolbar();
  // A rebuild never appends to what a clear left, nor keeps pointers into it.
  m_lToolbar.clear();
  m_pActiveEntry = nullptr;
  m_pPreviousActiveEntry = nullptr;
  m_pHoveredEntry = nullptr;
  // The list is already empty here, so no toolbar is left while a screen is open.
  if (GetKestruneUI().IsScreenOpen())
    return;
  // Commands hold entry pointers while they rebuild.
  m_lToolbar.reserve(kToolbarCapacity);
  // Box select, double press and move are tools without a button on screen: they are in the list
  // but get no position.
  for (int32_t index = 0; index < 3; ++index)
    AddEntry(*this, index, Placement_None);

  const CObject_LevelInfo* info = LevelInfoOf(m_pLevel);
  // The camera reset is offered only while the editor's camera is active, and only in an ordinary
  // level or one without an info object.
  if (GetGameState().m_Camera.m_bEditorActive && (!info || info->m_uLevelType == kLevelInfoTypeDefault))
    AddEntry(*this, 62, Placement_TopRight);
  // The menus and the selection's entries need a paused game or an effect level. In an ordinary
  // level that is running the function ends here, before the sidebar is built.
  if (g_GameServices.m_bPaused)
    AddEntry(*this, 10, Placement_BottomRight);
  else if (IsFxLevel(m_pLevel))
    AddEntry(*this, 9, Placement_BottomRight);
  else
    return;
  // The bottom-right row counts from the right edge: pause or resume at width - 53, view at width
  // - 139, file at width - 225.
  AddEntry(*this, 19, Placement_BottomRight);
  AddEntry(*this, 11, Placement_BottomRight);

  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  if (mode == 11)
  {
    MarkPressed(*this, 11);
    // Four buttons starting at width - 483 end at width - 483 + 3 * 86 = width - 225, directly
    // above the file button.
    const int32_t x0 = width - 483;
    for (int32_t k = 0; k < 4; ++k)
      AddEntryAt(*this, 12 + k, x0 + k * kPitch, height - kMenuRowInset);
  }
  else if (mode == 19)
  {
    MarkPressed(*this, 19);
    const bool layers = HidesGeometryInArt(m_pLevel);
    // Eight buttons span 7 * 86 = 602, so the last one stands at width - 139, above the view
    // button. With the layer column the row moves one pitch left and ends at width - 225.
    const int32_t x0 = width - (layers ? 827 : 741);
    for (int32_t k = 0; k < 8; ++k)
      AddEntryAt(*this, 25 + k, x0 + k * kPitch, height - kMenuRowInset).m_iChecked =
        m_iViewMode == kViewButtonModes[k] ? 1 : 0;
    // A column at the right edge that rises with the bit: bit 0 stands at height - 139 and bit 4
    // at height - 483. Each check mark shows whether that bit of the layer mask is set.
    if (layers)
      for (int32_t bit = 4; bit >= 0; --bit)
        AddEntryAt(*this, 20 + bit, width - kRowInset, height - kMenuRowInset - bit * kPitch).m_iChecked =
          static_cast<int32_t>((m_uLayerMask >> bit) & 1u);
  }

  m_bMoving = false;
  // Must run before AddObjectEntries, which places the sound event button by the sidebar's anchor.
  m_spSidebar->Build(m_Selection.m_lSelected);
  if (m_Selection.m_lSelected.empty() || !m_pLevel)
  {
    AddEntry(*this, 33, Placement_SelectionRow);
    PlaceToolbar();
    return;
  }
  const int32_t firstId = m_Selection.m_lSelected.front();
  CObject* first = CEditSelection::Resolve(firstId, *m_pLevel);
  VASSERT(first);
  // A run-time object, or an id that no longer resolves, is treated like an empty selection: only
  // the add button is offered.
  if (!first || (firstId & kObjectIdRuntime))
  {
    AddEntry(*this, 33, Placement_SelectionRow);
    PlaceToolbar();
    return;
  }

  int32_t group = kObjectIdNone;
  bool grouped = false;
  // The toggle depends on the first object being groupable and on QueryGroup having an answer for
  // the selection.
  if (first->GetGroupable() && QueryGroup(group, grouped))
  {
    CToolbarEntry& entry = AddEntry(*this, 42, Placement_SelectionRow);
    entry.m_iChecked = grouped ? 1 : 0;
    // One object that is in no group has nothing to be grouped with, so its button is shown but
    // can't be pressed.
    if (m_Selection.m_lSelected.size() == 1 && group <= 0)
    {
      entry.m_bDisabled = true;
      entry.m_iChecked = 0;
    }
  }

  if (m_Selection.m_lSelected.size() > 1)
  {
    // One plain object that still exists is enough to offer flip and delete; the break keeps the
    // two buttons from being added again for the next one.
    for (int32_t id : m_Selection.m_lSelected)
      if (IsPlainId(id) && CEditSelection::Resolve(id, *m_pLevel))
      {
        AddEntry(*this, 8, Placement_SelectionRow);
        AddEntry(*this, 46, Placement_SelectionRow);
        break;
      }
    PlaceToolbar();
    return;
  }
  AddObjectEntries(*this, *first, IsPlainId(firstId));
  // The labels have to exist before PlaceToolbar, which ends by placing them.
  RefreshImpulseLabels();
  PlaceToolbar();
}

// Turns each entry's placement into screen coordinates. Two passes are needed: the first counts
// along the rows in list order, the second asks the first selected object where its handles are.
void CEdit::PlaceToolbar()
{
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  int32_t selectionRow = 0, bottomRow = 0, topRow = 0;
  for (CToolbarEntry& entry : m_lToolbar)
  {
    entry.m_iAngle = 0;
    switch (entry.m_iPlacement)
    {
    case Placement_SelectionRow:
      entry.m_iX = kSelectionRowX + kPitch * selectionRow++;
      entry.m_iY = height - kRowInset;
      break;
    case Placement_BottomRight:
      // The counter grows leftwards here, so the entry added first stands nearest the edge.
      entry.m_iX = width - kRowInset - kPitch * bottomRow++;
      entry.m_iY = height - kRowInset;
      break;
    case Placement_TopRight:
      entry.m_iX = width - kRowInset - kPitch * topRow++;
      entry.m_iY = kRowInset;
      break;
    case Placement_Explicit:
      entry.m_iX = entry.m_iTargetX;
      entry.m_iY = entry.m_iTargetY;
      break;
    // Handle entries are dealt with in the second pass below.
    default:
      break;
    }
  }
  const CObject* first = m_pLevel && !m_Selection.m_lSelected.empty()
                           ? CEditSelection::Resolve(m_Selection.m_lSelected.front(), *m_pLevel)
                           : nullptr;
  // Without a first object that resolves, handle entries keep whatever position they had.
  if (first)
    for (CToolbarEntry& entry : m_lToolbar)
    {
      if (entry.m_iPlacement != Placement_Handle)
        continue;
      const CBodyTransform handle = HandleOf(*first, entry.m_iIndex);
      entry.m_iX = static_cast<int32_t>(std::lround(handle.m_Position.x));
      entry.m_iY = static_cast<int32_t>(std::lround(handle.m_Position.y));
      // Millionths of a radian, as the objects keep their angles.
      entry.m_iAngle = static_cast<int32_t>(std::lround(handle.m_fAngle * 1000000.0f));
    }
  PlaceImpulseLabels();
}

// Runs the command behind a button. The first switch holds the commands that act directly and
// return; what falls through is a toggle, which edits the first selected object through a shared
// pointer and goes through Record.
void CEdit::RunToolbarCommand(CToolbarEntry* entry)
{
  // A disabled entry is refused here as well, so the commands below can rely on the conditions
  // that enabled their button.
  if (!entry || entry->m_bDisabled)
    return;
  // Commands rebuild the toolbar: the entry's fields are read first.
  const int32_t index = entry->m_iIndex;
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  CLevel* level = m_pLevel;
  CObject* first = level && !m_Selection.m_lSelected.empty()
                     ? CEditSelection::Resolve(m_Selection.m_lSelected.front(), *level)
                     : nullptr;
  switch (index)
  {
  case 8:
    FlipSelection();
    return;
  case 9:
    if (g_pKestrune)
      g_pKestrune->Pause();
    return;
  case 10:
    if (g_pKestrune)
      g_pKestrune->Resume();
    return;
  case 11:
    // Comes before the rebuild, so the file menu is what the toolbar shows in the end.
    DeselectAll(false);
    BuildToolbar(11);
    return;
  case 19:
    BuildToolbar(19);
    return;
  case 12:
    OpenLevel("$new");
    return;
  case 13:
  case 14:
    // The button number doubles as the kind of list: 13 for levels, 14 for effects.
    OpenLevelList(index);
    return;
  case 15:
    if (g_GameServices.m_pResourceHandler)
      g_GameServices.m_pResourceHandler->SaveModifiedLevels();
    return;
  case 20: case 21: case 22: case 23: case 24:
    // Flips one layer bit: button 22 gives 1 << 2, the value 4. The rebuild in mode 19 keeps the
    // view menu open and updates its check marks.
    m_uLayerMask ^= 1u << (index - 20);
    BuildToolbar(19);
    RenderSelectionImage();
    return;
  case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32:
    // The buttons don't follow the mode numbers, hence the table: button 28 looks up slot 3 and
    // sets mode 5.
    SetViewMode(kViewButtonModes[index - 25]);
    return;
  case 33:
    // The new object is created at the press point, and a press on the toolbar names no place in
    // the level, so the middle of the screen is used.
    m_iPressX = width / 2;
    m_iPressY = height / 2;
    OpenAddObjectPicker();
    return;
  case 36:
    // CreateChildOf has already added and selected the button; a step is committed only when it
    // succeeded.
    if (level && CreateChildOf(*this, kKindButton, first) != kObjectIdNone)
      level->m_Undo.CommitAction("Add button", &m_Selection);
    return;
  case 39:
  case 40:
  {
    if (!level)
      return;
    const int32_t id = CreateChildOf(*this, index == 39 ? kKindFxProcess : kKindFxRender, first);
    // The created object is looked up again by its id because its edit label names the undo step.
    CObject* created = level->FindById(id, true);
    if (!created)
      return;
    char label[256];
    created->GetEditLabel(label);
    char name[300];
    snprintf(name, sizeof(name), "Create '%s'", label);
    level->m_Undo.CommitAction(name, &m_Selection);
    return;
  }
  case 41:
    // Mode 4 lists the object's inputs and outputs together, and the choice becomes a sound event.
    // No label is involved.
    if (first)
      OpenImpulseNamePicker(CIntPoint{entry->m_iX, entry->m_iY}, first, first, 4, nullptr);
    return;
  case 42:
    ToggleGroup();
    return;
  case 43:
    OpenConvertPicker(CIntPoint{entry->m_iX, entry->m_iY});
    return;
  case 44:
    OpenManualEdit();
    return;
  case 45:
    OpenScriptEdit();
    return;
  case 46:
    DeleteSelection();
    return;
  case 51:
  {
    if (!level || !first)
      return;
    const bool avoiding = first->m_iKind == kKindCollisionAvoidance;
    // Kept from before the conversion. Afterwards only the id is used to select the object again,
    // not the pointer.
    const int32_t id = first->m_iId;
    if (!ConvertObject(id, avoiding ? kKindCircle : kKindCollisionAvoidance))
      return;
    level->m_Undo.CommitAction(avoiding ? "Remove collision avoidance" : "Set collision avoidance", &m_Selection);
    m_Selection.SelectOnly(id, *level);
    BuildToolbar(-1);
    return;
  }
  case 52:
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(first);
    // Copied before the selection is dropped and the level changes; it is empty when the selected
    // object is no map area.
    const std::string name = area ? area->m_sLevel : std::string();
    DeselectAll(false);
    OpenLevel(name.c_str());
    return;
  }
  case 61:
  {
    auto* area = dynamic_cast<CObject_Map_Area*>(first);
    if (!level || !area || area->m_lLinks.empty())
      return;
    // Each deletion changes the area's link list.
    std::vector<int32_t> links;
    for (const CObject* link : area->m_lLinks)
      links.push_back(link->m_iId);
    // Looked up again each time, so a link that has gone in the meantime is skipped. All deletions
    // fall under the one step committed after the loop.
    for (int32_t id : links)
      if (CObject* link = level->FindById(id, true))
        DeleteObject(link);
    level->m_Undo.CommitAction("Clear links", &m_Selection);
    return;
  }
  case 62:
  {
    CGameCamera& camera = GetGameState().m_Camera;
    if (camera.m_bEditorActive)
      camera.DropEditorView(g_GameServices.m_iFrameNumber, kCameraBlendFrames);
    return;
  }
  case 63:
    // True puts the picker at its toolbar button instead of at the object.
    OpenTestImpulsePicker(true);
    return;
  default:
    break;
  }

  // The toggles write the first selected object back; only a plain object
  // of the level can be.
  const bool toggle = index == 47 || index == 49 || index == 50 || (index >= 53 && index <= 59);
  if (!toggle)
    return;
  // ReplaceObject needs the level's own shared pointer, so the raw pointer resolved above won't
  // do.
  const std::shared_ptr<CObject> object = FirstEditable(*this);
  if (!object)
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  switch (index)
  {
  case 47:
  {
    // Flipped first, so the step's name tells the new state: going from 0 to 1 reads as "Hide".
    object->m_iInitialHidden = object->m_iInitialHidden ? 0 : 1;
    const std::string name = (object->m_iInitialHidden ? "Hide " : "Unhide ") + object->GetDef().m_sDisplayName;
    Record(*this, object, name.c_str());
    BuildToolbar(-1);
    return;
  }
  case 49:
  {
    bool* straight = StraightOf(*object);
    if (!straight)
      return;
    *straight = !*straight;
    Record(*this, object, *straight ? "Set link to 'straight'" : "Set link to 'curve'");
    return;
  }
  case 50:
  {
    auto* node = dynamic_cast<CObject_Circle*>(object.get());
    if (!node)
      return;
    node->m_bHard = node->m_bHard ? 0 : 1;
    Record(*this, object, node->m_bHard ? "Set spline to 'rigid'" : "Set spline to 'relaxed'");
    return;
  }
  case 53: case 54: case 55:
  {
    CCourseCorrection* correction = object->GetCourseCorrection(index - 53);
    if (!correction)
      return;
    // A zero position counts as not stored, so the next rebuild offers the save button for this
    // correction again.
    correction->m_CorrectPos = CVector2{0.0f, 0.0f};
    Record(*this, object, "Reset course-correct");
    return;
  }
  case 56: case 57: case 58:
  {
    CCourseCorrection* correction = object->GetCourseCorrection(index - 56);
    if (!correction)
      return;
    // The ball's recorded state becomes the correction. All four values are copied before BallPos
    // is cleared; the zero then marks the recording as used.
    correction->m_CorrectPos = correction->m_BallPos;
    correction->m_CorrectVel = correction->m_BallVel;
    correction->m_fCorrectAngle = correction->m_fBallAngle;
    correction->m_fCorrectAngularVel = correction->m_fBallAngularVel;
    correction->m_BallPos = CVector2{0.0f, 0.0f};
    Record(*this, object, "Save course-correct");
    return;
  }
  case 59:
  {
    // A reference into the object, so the new value is already in place when Record writes it
    // back.
    int32_t& flipped = FlippedOf(*object);
    flipped = flipped ? 0 : 1;
    char label[256];
    object->GetEditLabel(label);
    char name[300];
    snprintf(name, sizeof(name), "Flip '%s'", label);
    Record(*this, object, name);
    return;
  }
  default:
    return;
  }
}

// Sets the filter that belongs to the view mode and adds the bits common to all modes. Mode 1 in
// an ordinary level gives 0x7 | 0x3818 = 0x381F; in an effect level 0x100 is added and makes it
// 0x391F.
void CEdit::SetViewMode(int32_t mode)
{
  // Starts from the current filter, which is what a mode without a case keeps.
  uint32_t base = m_uViewFilter;
  switch (mode)
  {
  case 0: base = 0x200; break;
  case 1: base = 0x7; break;
  case 2: base = 0x47; break;
  case 3: base = 0x3FFF; break;
  case 5: base = 0x40000607; break;
  case 6: base = 0xA47; break;
  case 7: base = 0x400000C7; break;
  case 8: base = 0x20947; break;
  default:
    // No such view: the filter stays.
    VASSERT(false && "view mode");
    break;
  }
  const bool fx = IsFxLevel(m_pLevel);
  m_uViewFilter = base | kViewFilterAlways | (fx && mode != 0 ? kViewFilterFxLevel : 0u);
  // Mode 0 is never remembered as the previous one, so m_iPreviousViewMode always leads back out
  // of the art view.
  if (m_iViewMode != 0)
    m_iPreviousViewMode = m_iViewMode;
  m_iViewMode = mode;
  // Choosing a mode switches every layer on again, which undoes what the layer buttons had hidden.
  m_uLayerMask = 0xFFFFFFFFu;
  // The same condition under which BuildToolbar goes on to the menus; otherwise the view menu
  // couldn't be shown.
  if (g_GameServices.m_bPaused || fx)
  {
    BuildToolbar(19);
    m_bPickRefresh = true;
  }
}
