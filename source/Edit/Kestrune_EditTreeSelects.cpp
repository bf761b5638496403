// The editor's pickers (popup tree menus) and its branch of the developers' menu.
#include <algorithm>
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
#include "Kestrune_LevelBase.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "ScreenComposite.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Input.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The pickers walk the kinds from 0 to 153, so a kind added at the end is offered only once this
// count includes it.
constexpr int32_t kKindCount = 154;
constexpr int32_t kKindCircle = 2;
constexpr int32_t kKindCollisionAvoidance = 53;
constexpr int32_t kKindDynamicsCircle = 131;
constexpr int32_t kKindDynamicsCircleAnim = 132;
constexpr int32_t kKindDynamicsAnchor = 134;

// Button numbers of the toolbar, which must agree with the order of kButtonDefs. Some also serve
// as the value a menu is opened with, by which a callback tells what list it belongs to.
constexpr int32_t kEntryOpenLevel = 13;
constexpr int32_t kEntryOpenFx = 14;
constexpr int32_t kEntryFileMenu = 11;
constexpr int32_t kEntryAdd = 33;
constexpr int32_t kEntryConvert = 43;
constexpr int32_t kEntryTestImpulse = 63;

// Passed to GroupByPrefix when a picker's labels are gathered into groups.
constexpr int32_t kAddThreshold = 2;
constexpr int32_t kImpulseThreshold = 3;
constexpr int32_t kTestImpulseThreshold = 5;
constexpr int32_t kLevelListThreshold = 3;

constexpr float kPi = 3.14159265358979f;
// Rail directions are unit vectors; the angle is measured on this scale.
constexpr float kDirectionScale = 1024.0f;

constexpr const char kLevelsFolder[] = "data/levels/";
// Without the source data the processed tree stands for "data/".
constexpr const char kProcessedLevelsFolder[] = "processed/levels/";
constexpr const char kFxFolder[] = "data/fx/";
constexpr const char kLevelFile[] = "/level.json";
constexpr const char kFxFile[] = "fx.json";

int32_t ScreenWidth() { return g_GameServices.m_iDisplayWidth; }
int32_t ScreenHeight() { return g_GameServices.m_iDisplayHeight; }

// The picker areas: the wide one, the one that leaves the sidebar free, the
// convert picker's and the level list's above the file menu.
CIntRect WideArea() { return CIntRect{10, 10, ScreenWidth() - 10, ScreenHeight() - 96}; }
// The bottom margins follow the toolbar's rows: 96 is the row inset 53 plus half a pitch, 43, and
// the level list's 182 is 139 + 43, which also leaves the menu row visible.
CIntRect SideArea() { return CIntRect{252, 10, ScreenWidth() - 10, ScreenHeight() - 96}; }
CIntRect ConvertArea() { return CIntRect{270, 10, ScreenWidth() - 10, ScreenHeight() - 96}; }
CIntRect LevelListArea() { return CIntRect{10, 10, ScreenWidth() - 10, ScreenHeight() - 182}; }

bool IsPlainId(int32_t id) { return id > 0 && !(id & (kObjectIdRuntime | kObjectIdMapLevel)); }

// "leveltype" of the level: ordinary without a level info.
uint32_t LevelTypeOf(const CLevel* level)
{
  // The level may have no info object, or there may be no level at all; both count as the default
  // type.
  const CObject_LevelInfo* info = level ? AsLevelInfo(level->m_pLevelInfo) : nullptr;
  return info ? info->m_uLevelType : kLevelInfoTypeDefault;
}

// The definition holds a set of level types as bits, and one shared bit is enough. A kind with no
// bits set is offered nowhere.
bool OfferedIn(const CObjectDef& def, uint32_t levelType)
{
  return (static_cast<uint32_t>(def.m_iLevelTypes) & levelType) != 0;
}

// The short text a kind shows beside its entry (the key that adds it).
const char* KindKeyText(int32_t kind) { return kind == kKindCircle || kind == kKindMapArea ? "c" : nullptr; }

CImageBase* KindIcon(int32_t kind) { return &GetObjectDef(kind).m_EditIcon; }

// An object by its id class: plain ids in the level, 0x800000 among its
// run-time objects, 0x400000 in its world-map level. Ids of no class are
// refused with a report.
CObject* FindByIdClass(const CLevel& level, int32_t id)
{
  const bool runtime = (id & kObjectIdRuntime) != 0;
  const bool map = (id & kObjectIdMapLevel) != 0;
  // An id such as 0xC00005 carries both class flags and belongs to no list; a map-level id needs a
  // map level to look in.
  if (id <= 0 || (runtime && map) || (map && !level.m_spMapLevel))
  {
    ReportAssert("source/Kestrune_Level", 1485);
    return nullptr;
  }
  return CEditSelection::Resolve(id, level);
}

// Finds the owning pointer for an object known only by its raw pointer, because ReplaceObject
// takes the shared one. Only the level's own list is searched, so a run-time object gives null.
std::shared_ptr<CObject> SharedOf(const CLevel& level, const CObject* object)
{
  for (const std::shared_ptr<CObject>& candidate : level.m_lObjects)
    if (candidate.get() == object)
      return candidate;
  return nullptr;
}


// Title case, and a label that begins with "On" keeps the word after it
// capitalised too ("onpass up" reads OnPass Up).
std::string TitleWithOnRule(std::string label)
{
  StrToTitle(label);
  // Needs a third character to work on, so a label of just "On" is left as it is. The cast is
  // there because toupper isn't defined for negative char values.
  if (label.size() > 2 && label.compare(0, 2, "On") == 0)
    label[2] = static_cast<char>(toupper(static_cast<unsigned char>(label[2])));
  return label;
}

// The onpass outputs of a rail node say which way the ball leaves.
std::string OnPassLabel(const CObject& source, const std::string& name)
{
  const auto* node = dynamic_cast<const CObject_RailNode*>(&source);
  // Names other than the two onpass outputs, and objects that aren't rail nodes, keep their name
  // unchanged.
  if (!node || !IsRailNodeKind(source) || (name != "onpass_fwd" && name != "onpass_bwd"))
    return name;
  CVector2 direction = node->GetDirection();
  // Backward is the opposite way along the rail: a node that points right is labelled "onpass
  // left" for this output.
  if (name == "onpass_bwd")
    direction = CVector2{-direction.x, -direction.y};
  const float a = VectorToAngle(static_cast<int32_t>(std::lround(direction.x * kDirectionScale)),
                                static_cast<int32_t>(std::lround(direction.y * kDirectionScale)));
  // Four quarter sectors centred on the axes, with the angle read as 0 to 2 pi. Up lies around
  // zero and so needs two tests; right is around pi / 2, down around pi and left around 3 pi / 2.
  if (a < kPi / 4.0f || a > 7.0f * kPi / 4.0f)
    return "onpass up";
  if (a < 3.0f * kPi / 4.0f)
    return "onpass right";
  if (a >= 5.0f * kPi / 4.0f)
    return "onpass left";
  return "onpass down";
}

// Sorts the root's children by label and keeps equal labels in the order they were added. It runs
// before SaveAndGroup, while the list is still flat, and the casts require each root child to be a
// tree item.
void SortTopLevel(CUI_TreeSelect& menu)
{
  menu.m_bSorted = true;
  std::vector<std::shared_ptr<CUIControl>>& top = menu.RootItem()->m_lChildren;
  // Labels are compared by character code, so capitals come before small letters.
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
    return static_cast<const CUI_TreeSelectItem*>(a.get())->m_sLabel <
           static_cast<const CUI_TreeSelectItem*>(b.get())->m_sLabel;
  });
}

// The common end of a filling: threshold, saved records, groups. Only the
// level list listens to the keys nothing else used.
void SaveAndGroup(CUI_TreeSelect& menu, int32_t threshold)
{
  // The menu object is shared by the pickers, so a key callback left from the level list has to be
  // removed. A picker that wants one must set it after this call.
  menu.m_Key = CUICallback();
  menu.m_iGroupThreshold = threshold;
  // The records are saved before grouping, so they hold the flat, ungrouped list.
  menu.SaveRootItems();
  CUI_TreeSelectItem::GroupByPrefix(menu.RootItem(), threshold, true);
}

// The value stays with the menu as m_iValue, where callbacks such as OnLevelListKey read it to
// learn what was opened.
void OpenModal(CUI_TreeSelect& menu, const CIntPoint& position, const CIntRect& area, int64_t value)
{
  menu.Open(position, area, 1.0f, value);
  menu.ShowModal();
}

// A picker's own button is shown pressed and active while it is open.
void MarkEntry(CEdit& edit, int32_t index)
{
  CEdit::CToolbarEntry* entry = edit.FindToolbarEntry(index);
  // The toolbar may lack the button, for instance when a picker is opened while the menus aren't
  // shown; then there is nothing to mark.
  if (!entry)
    return;
  entry->m_bPressed = true;
  edit.m_pActiveEntry = entry;
  edit.m_ToolbarFade = CFixedFade{-1, 0, kFixedOne, kFixedOne};
}

// Opens a picker at its button when the toolbar has it, otherwise at the place the caller names.
CIntPoint EntryPosition(CEdit& edit, int32_t index, const CIntPoint& fallback)
{
  const CEdit::CToolbarEntry* entry = edit.FindToolbarEntry(index);
  return entry ? CIntPoint{entry->m_iX, entry->m_iY} : fallback;
}

const char* KindName(int32_t kind) { return GetObjectDef(kind).m_sDisplayName.c_str(); }

// The display name of the first selected object's kind, "" without one.
std::string FirstSelectedKindName(const CEdit& edit)
{
  if (!edit.m_pLevel || edit.m_Selection.m_lSelected.empty())
    return std::string();
  const CObject* object = CEditSelection::Resolve(edit.m_Selection.m_lSelected.front(), *edit.m_pLevel);
  return object ? KindName(object->m_iKind) : std::string();
}

// Commits a step named after the first selected object's kind; the format must hold exactly one
// %s. The name is read at this moment, so the selection has to be right before the call.
void CommitNamed(CEdit& edit, const char* format)
{
  if (!edit.m_pLevel)
    return;
  char name[300];
  snprintf(name, sizeof(name), format, FirstSelectedKindName(edit).c_str());
  edit.m_pLevel->m_Undo.CommitAction(name, &edit.m_Selection);
}

// Each callback below is registered with the editor itself as its context, which makes this cast
// valid.
CEdit& EditOf(void* context) { return *static_cast<CEdit*>(context); }

// Null when the callback came from a control that is no tree item; callers return in that case.
CUI_TreeSelectItem* ItemOf(CUIControl* control) { return dynamic_cast<CUI_TreeSelectItem*>(control); }

// The label pair a picker was opened for travels as its index in the list.
CEdit::CImpulseLabel* LabelOfPicker(CEdit& edit)
{
  const int64_t index = edit.m_pMenu->m_iValue;
  // The label list can have changed since the picker was opened, so the index is checked again. A
  // picker opened without a label carries -1 and gives null.
  if (index < 0 || index >= static_cast<int64_t>(edit.m_lImpulseLabels.size()))
    return nullptr;
  return &edit.m_lImpulseLabels[static_cast<size_t>(index)];
}

// Either control key or the plain control code counts. Without the application object no key is
// held.
bool CtrlHeld()
{
  const CKestrune* app = g_pKestrune;
  const CInputState* keys = app ? &app->m_aInputStates[0] : nullptr;
  return keys && (keys->m_abKeys[KEY_LCONTROL] || keys->m_abKeys[KEY_RCONTROL] || keys->m_abKeys[kKeyPlainControl]);
}
} // namespace

// Lists the kinds that can be placed in this level, narrowed by the text typed so far. False means
// that nothing matched and no menu was opened.
bool CEdit::OpenAddObjectPicker()
{
  CUI_TreeSelect& menu = *m_pMenu;
  // The filter and cursor are taken out and put back around the clearing, so the picker can be
  // refilled while the user types.
  const std::string filter = menu.m_sFilterText;
  const int32_t cursor = menu.m_iFilterCursor;
  DeselectAll(false);
  menu.Clear();
  menu.m_sFilterText = filter;
  menu.m_iFilterCursor = cursor;
  MarkEntry(*this, kEntryAdd);

  const uint32_t levelType = LevelTypeOf(m_pLevel);
  for (int32_t kind = 0; kind < kKindCount; ++kind)
  {
    const CObjectDef& def = GetObjectDef(kind);
    // Children need a parent, and kinds without a position can't be placed at a point. The map
    // area is the one exception.
    if ((def.m_iShape == ObjectShape_Child || def.m_iShape == ObjectShape_NoPosition) && kind != kKindMapArea)
      continue;
    if (!OfferedIn(def, levelType))
      continue;
    if (!filter.empty())
    {
      // Only the name is lowered here, so the match relies on the filter text being in lower case.
      std::string name = def.m_sDisplayName;
      StrToLower(name);
      if (name.find(filter) == std::string::npos)
        continue;
    }
    menu.AddValueItem(kind, def.m_sDisplayName.c_str(), KindIcon(kind), KindKeyText(kind));
  }
  if (!menu.RootItem()->HasChildren())
    return false;
  SortTopLevel(menu);
  SaveAndGroup(menu, kAddThreshold);
  menu.m_Command = CUICallback(&CEdit::OnAddObjectChosen, this);
  menu.m_OutsidePress = CUICallback(&CEdit::OnPickerOutsidePress, this);
  // Escape (back at the top level) closes it as a press outside does.
  menu.m_Cancel = menu.m_OutsidePress;
  // Opens at the add button, or at the press point when the toolbar has no such button.
  OpenModal(menu, EntryPosition(*this, kEntryAdd, CIntPoint{m_iPressX, m_iPressY}), WideArea(), kEntryAdd);
  return true;
}

// Creates the chosen kind at the press point. Link kinds take another way, through ConvertLinks,
// because a link is defined by its nodes rather than by a single position.
void CEdit::OnAddObjectChosen(void* context, CUIControl* control)
{
  CEdit& edit = EditOf(context);
  const CUI_TreeSelectItem* item = ItemOf(control);
  CLevel* level = edit.m_pLevel;
  if (!item || !level)
    return;
  const int32_t kind = item->GetValue();
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  // Guards the divisions below against a zoom of zero.
  const float zoom = view.z != 0.0f ? view.z : 1.0f;
  // Screen to level coordinates, cut to whole units: a press at 400 with the view at 200 and a
  // zoom of 2 gives (400 + 200) / 2 = 300.
  const CVector2 world{static_cast<float>(static_cast<int32_t>((static_cast<float>(edit.m_iPressX) + view.x) / zoom)),
                       static_cast<float>(static_cast<int32_t>((static_cast<float>(edit.m_iPressY) + view.y) / zoom))};
  if (GetObjectDef(kind).m_iShape == ObjectShape_Link)
  {
    edit.ConvertLinks(kind, world);
    return;
  }
  const int32_t id = edit.CreateObjectAt(kind, world);
  // A kind that makes no object leaves nothing to select or name.
  if (id == kObjectIdNone)
  {
    edit.BuildToolbar(-1);
    return;
  }
  // The selection comes before CommitNamed, which takes the name in the step from the first
  // selected object.
  edit.m_Selection.SelectOnly(id, *level);
  edit.BuildToolbar(-1);
  CommitNamed(edit, "Create '%s'");
}

// Lists the level's objects by their edit labels, each entry carrying the object's id, and
// afterwards unfolds the entry of the one that is selected.
void CEdit::OpenFindObjectPicker()
{
  CUI_TreeSelect& menu = *m_pMenu;
  const std::string filter = menu.m_sFilterText;
  const int32_t cursor = menu.m_iFilterCursor;
  menu.Clear();
  menu.m_sFilterText = filter;
  menu.m_iFilterCursor = cursor;
  if (!m_pLevel)
    return;
  for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
  {
    char label[256];
    object->GetEditLabel(label);
    if (!filter.empty())
    {
      // Lowered for the comparison only; the entry keeps the label as written.
      std::string lowered = label;
      StrToLower(lowered);
      if (lowered.find(filter) == std::string::npos)
        continue;
    }
    menu.AddValueItem(object->m_iId, label, KindIcon(object->m_iKind));
  }
  // With no match the menu stays closed and empty.
  if (menu.RootItem()->HasChildren())
  {
    SortTopLevel(menu);
    SaveAndGroup(menu, kAddThreshold);
    menu.m_Command = CUICallback(&CEdit::OnFindObjectChosen, this);
    menu.m_OutsidePress = CUICallback(&CEdit::OnPickerOutsidePress, this);
    menu.m_Cancel = menu.m_OutsidePress;
    // The middle of WideArea: half of its width and height, plus its margin of 10 on the left and
    // at the top.
    const CIntPoint centre{(ScreenWidth() - 20) / 2 + 10, (ScreenHeight() - 106) / 2 + 10};
    OpenModal(menu, centre, WideArea(), 0);
  }
  if (m_Selection.m_lSelected.size() != 1)
    return;
  CUI_TreeSelectItem* root = menu.RootItem();
  // Grouping may have put the object's entry below a group, so each top-level entry is searched in
  // depth and the entry found is expanded.
  for (size_t i = 0; i < root->m_lChildren.size(); ++i)
    if (CUI_TreeSelectItem* found = root->Child(i)->FindByValue(m_Selection.m_lSelected.front()))
    {
      found->Expand();
      menu.m_iScrollEndFrame = -1;
      menu.m_iScrollDuration = 0;
      break;
    }
}

// Selects the chosen object and moves the editor's camera so that it stands in the middle of the
// screen.
void CEdit::OnFindObjectChosen(void* context, CUIControl* control)
{
  CEdit& edit = EditOf(context);
  const CUI_TreeSelectItem* item = ItemOf(control);
  CLevel* level = edit.m_pLevel;
  if (!item || !level)
    return;
  const int32_t id = item->GetValue();
  edit.DeselectAll(false);
  edit.m_Selection.SelectOnly(id, *level);
  edit.BuildToolbar(-1);
  // The object may have been deleted while the list was open; the camera then stays where it is.
  const CObject* object = FindByIdClass(*level, id);
  if (!object)
    return;
  CGameCamera& camera = GetGameState().m_Camera;
  // Done before the zoom is read, so the view changed below is the one the editor's camera is
  // using.
  TakeOverEditorCamera(camera);
  const float zoom = camera.m_EditorView.z;
  // The view is kept in screen units. An object at x = 1000 with a zoom of 0.5 on a 1920 wide
  // screen gives 500 - 960 = -460.
  camera.m_EditorView.x = static_cast<float>(object->m_iX) * zoom - static_cast<float>(ScreenWidth()) * 0.5f;
  camera.m_EditorView.y = static_cast<float>(object->m_iY) * zoom - static_cast<float>(ScreenHeight()) * 0.5f;
}

// Offers impulse names: mode 1 the target's inputs, mode 2 the source's outputs, mode 4 both, for
// a sound event. A label names the existing impulse to be changed, and its current name is
// preselected in modes 1 and 2.
void CEdit::OpenImpulseNamePicker(const CIntPoint& point, CObject* target, CObject* source, int32_t mode,
                                  CImpulseLabel* label)
{
  CUI_TreeSelect& menu = *m_pMenu;
  menu.Clear();
  std::vector<std::string> names;
  if ((mode == 1 || mode == 4) && target)
    target->ListInputs(names);
  if ((mode == 2 || mode == 4) && source)
    source->ListOutputs(names);

  const CImpulse* impulse = nullptr;
  // The label refers to its impulse by position in the source's list, so the index is checked
  // against the list as it is now.
  if (label && label->m_pSource && label->m_iImpulseIndex >= 0 &&
      static_cast<size_t>(label->m_iImpulseIndex) < label->m_pSource->m_lImpulses.size())
    impulse = &label->m_pSource->m_lImpulses[static_cast<size_t>(label->m_iImpulseIndex)];
  const std::string current = !impulse ? std::string() : mode == 1 ? impulse->m_sInput : impulse->m_sOutput;
  // A single name that is already in use leaves nothing to choose.
  if (names.size() == 1 && label && (mode == 1 || mode == 2) && impulse && names.front() == current)
    return;
  // The menu has been cleared and stays closed when there is no name to offer.
  if (names.empty())
    return;

  for (const std::string& name : names)
  {
    // Only the text shown is changed; the entry's command stays the real name, which the callbacks
    // store.
    const std::string shown = source ? OnPassLabel(*source, name) : name;
    menu.AddItem(name.c_str(), TitleWithOnRule(shown).c_str());
  }
  SortTopLevel(menu);
  menu.TitleCaseLabels();
  SaveAndGroup(menu, kImpulseThreshold);
  menu.m_OutsidePress = CUICallback(&CEdit::OnPickerOutsidePress, this);
  menu.m_Cancel = menu.m_OutsidePress;
  // The label is passed on as its index, which LabelOfPicker turns back into a pointer. A label
  // that isn't in the list becomes -1.
  const int64_t value =
    label && label >= m_lImpulseLabels.data() && label < m_lImpulseLabels.data() + m_lImpulseLabels.size()
      ? static_cast<int64_t>(label - m_lImpulseLabels.data())
      : -1;
  menu.Open(point, SideArea(), 1.0f, value);
  if (mode == 2)
  {
    menu.m_Command = CUICallback(&CEdit::OnImpulseOutputChosen, this);
    menu.SelectItem(current.c_str());
  }
  else if (mode == 1)
  {
    menu.m_Command = CUICallback(&CEdit::OnImpulseInputChosen, this);
    menu.SelectItem(current.c_str());
  }
  else
  {
    // Mode 4 has no current name to preselect.
    menu.m_Command = CUICallback(&CEdit::OnSoundEventChosen, this);
  }
  // Shown only after the command callback has been set, which differs by mode.
  menu.ShowModal();
}

namespace
{
void ChooseImpulseName(CEdit& edit, CUIControl* control, int32_t which, const char* stepFormat)
{
  const CUI_TreeSelectItem* item = ItemOf(control);
  if (!item)
    return;
  // The item belongs to the menu, and its index value too, so both are read before the menu is
  // cleared.
  const std::string name = item->m_sCommand;
  CEdit::CImpulseLabel* label = LabelOfPicker(edit);
  edit.m_pMenu->Clear();
  // The number which follows the picker's modes: 1 sets the input name and 2 the output name.
  edit.SetImpulseName(label, which, name.c_str());
  CommitNamed(edit, stepFormat);
}
} // namespace

void CEdit::OnImpulseOutputChosen(void* context, CUIControl* item)
{
  ChooseImpulseName(EditOf(context), item, 2, "Modify impulse output on '%s'");
}

void CEdit::OnImpulseInputChosen(void* context, CUIControl* item)
{
  ChooseImpulseName(EditOf(context), item, 1, "Modify impulse input on '%s'");
}

// Adds a sound binding for the chosen event to the first selected object, with the second field
// left empty to be filled in later.
void CEdit::OnSoundEventChosen(void* context, CUIControl* control)
{
  CEdit& edit = EditOf(context);
  const CUI_TreeSelectItem* item = ItemOf(control);
  CLevel* level = edit.m_pLevel;
  if (!item || !level || edit.m_Selection.m_lSelected.empty())
    return;
  // Copied because clearing the menu below destroys the item.
  const std::string event = item->m_sCommand;
  const int32_t id = edit.m_Selection.m_lSelected.front();
  CObject* object = FindByIdClass(*level, id);
  edit.m_pMenu->Clear();
  if (!object)
    return;
  object->m_lSoundBindings.push_back(CSoundBinding{event, std::string()});
  // Only a plain object is held in the level's list and can be written back; other classes give
  // null and lead to the report.
  std::shared_ptr<CObject> shared = IsPlainId(id) ? SharedOf(*level, object) : nullptr;
  if (shared)
  {
    level->ReplaceObject(shared, &edit.m_Selection, true);
    object->OnEdited();
    edit.RefreshImpulseLabels();
  }
  else
  {
    ReportAssert("source/Edit/Kestrune_Edit", 3030);
  }
  level->m_Undo.CommitAction("Add Sound Event", &edit.m_Selection);
  edit.BuildToolbar(-1);
}

// Lists the inputs of the first selected object, then a divider, then its outputs. The list isn't
// sorted, since sorting would mix the two parts.
void CEdit::OpenTestImpulsePicker(bool fromToolbar)
{
  CUI_TreeSelect& menu = *m_pMenu;
  menu.Clear();
  if (!m_pLevel || m_Selection.m_lSelected.empty())
    return;
  const CObject* object = FindByIdClass(*m_pLevel, m_Selection.m_lSelected.front());
  if (!object)
    return;
  std::vector<std::string> inputs;
  object->ListInputs(inputs);
  for (const std::string& name : inputs)
  {
    std::string label = name;
    StrToTitle(label);
    menu.AddItem(name.c_str(), label.c_str());
  }
  // The divider is an ordinary item that is disabled, so its empty command can't be chosen.
  menu.AddItem("", "--------")->m_bDisabled = true;
  std::vector<std::string> outputs;
  object->ListOutputs(outputs);
  // An output that has no impulse attached would do nothing when tested, so it is listed but
  // disabled.
  for (const std::string& name : outputs)
    menu.AddItem(name.c_str(), TitleWithOnRule(name).c_str())->m_bDisabled = !object->HasOutputImpulse(name.c_str());
  menu.TitleCaseLabels();
  SaveAndGroup(menu, kTestImpulseThreshold);

  CIntPoint position{ScreenWidth() / 2, ScreenHeight() / 2};
  if (fromToolbar)
  {
    // The middle of the screen is used only when the toolbar has no test button.
    position = EntryPosition(*this, kEntryTestImpulse, position);
  }
  else
  {
    CVector3 view;
    GetGameState().m_Camera.GetView(view, true);
    // Level to screen coordinates: an object at 300 with a zoom of 2 and the view at 200 is drawn
    // at 300 * 2 - 200 = 400.
    position = CIntPoint{RoundHalfAway(static_cast<float>(object->m_iX) * view.z - view.x),
                         RoundHalfAway(static_cast<float>(object->m_iY) * view.z - view.y)};
  }
  menu.m_Command = CUICallback(&CEdit::OnTestImpulseChosen, this);
  menu.m_OutsidePress = CUICallback(&CEdit::OnPickerOutsidePress, this);
  menu.m_Cancel = menu.m_OutsidePress;
  OpenModal(menu, position, SideArea(), kEntryTestImpulse);
}

void CEdit::OnTestImpulseChosen(void* context, CUIControl* control)
{
  CEdit& edit = EditOf(context);
  const CUI_TreeSelectItem* item = ItemOf(control);
  if (!item)
    return;
  // Copied first, since the item goes with the menu's contents.
  const std::string input = item->m_sCommand;
  edit.m_pMenu->Clear();
  if (edit.m_Selection.m_lSelected.empty())
  {
    ReportAssert("source/Edit/Kestrune_TreeSelects", 488);
    return;
  }
  // The object and the name are remembered so that FireTestImpulse can be run again without the
  // picker.
  edit.m_iLastTestImpulseId = edit.m_Selection.m_lSelected.front();
  edit.m_sLastTestImpulseInput = input;
  edit.FireTestImpulse();
  // The impulse is called first and the game resumed after it, so its effect plays out.
  if (g_pKestrune)
    g_pKestrune->Resume();
}

void CEdit::FireTestImpulse()
{
  // Nothing has been tested yet, or there is no level to test in.
  if (m_iLastTestImpulseId <= 0 || !m_pLevel)
    return;
  // The object is looked up on each call, as it may have been deleted or replaced since the last
  // test.
  if (CObject* object = FindByIdClass(*m_pLevel, m_iLastTestImpulseId))
    object->CallInput(m_sLastTestImpulseInput.c_str(), 0, 0, nullptr, true);
}

// Lists the kinds that the first selected object can become. The present kind is checked, and
// kinds that don't suit the object's links are disabled rather than left out.
void CEdit::OpenConvertPicker(const CIntPoint& point)
{
  CUI_TreeSelect& menu = *m_pMenu;
  MarkEntry(*this, kEntryConvert);
  const CObject* object = m_pLevel && !m_Selection.m_lSelected.empty()
                            ? FindByIdClass(*m_pLevel, m_Selection.m_lSelected.front())
                            : nullptr;
  menu.Clear();
  if (!object)
    return;
  const int32_t shape = object->GetDef().m_iShape;
  // Links, rail nodes and children may only turn into kinds of their own shape. For other shapes
  // the level type is the only restriction on the list.
  const bool sameShapeOnly =
    shape == ObjectShape_Link || shape == ObjectShape_RailNode || shape == ObjectShape_Child;
  const auto* node = IsNodeKind(*object) ? dynamic_cast<const CObject_NodeBase*>(object) : nullptr;
  // Only a node with links has neighbours that restrict its kind.
  const bool linked = node && !node->m_lLinks.empty();
  const uint32_t levelType = LevelTypeOf(m_pLevel);
  for (int32_t kind = 0; kind < kKindCount; ++kind)
  {
    const CObjectDef& def = GetObjectDef(kind);
    if (sameShapeOnly && def.m_iShape != shape)
      continue;
    if (!OfferedIn(def, levelType))
      continue;
    CUI_TreeSelectItem* item = menu.AddValueItem(kind, def.m_sDisplayName.c_str(), KindIcon(kind), KindKeyText(kind));
    // OnConvertChosen ignores a checked item, so choosing the present kind changes nothing.
    item->m_bChecked = kind == object->m_iKind;
    if (!linked)
      continue;
    bool accepted = false;
    for (const CObject* link : node->m_lLinks)
    {
      const std::vector<int32_t>& kinds = link->GetDef().m_lNodeKinds;
      // A kind stays enabled as soon as one of the links lists it among its node kinds, and is
      // disabled when none does.
      accepted |= std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    }
    item->m_bDisabled = !accepted;
  }
  if (!menu.RootItem()->HasChildren())
    return;
  SortTopLevel(menu);
  SaveAndGroup(menu, kAddThreshold);
  menu.m_Command = CUICallback(&CEdit::OnConvertChosen, this);
  menu.m_OutsidePress = CUICallback(&CEdit::OnPickerOutsidePress, this);
  menu.m_Cancel = menu.m_OutsidePress;
  OpenModal(menu, point, ConvertArea(), 0);
}

// Converts the first selected object and selects it again under the same id.
void CEdit::OnConvertChosen(void* context, CUIControl* control)
{
  CEdit& edit = EditOf(context);
  const CUI_TreeSelectItem* item = ItemOf(control);
  CLevel* level = edit.m_pLevel;
  if (!item || item->m_bChecked || !level)
    return;
  // Read before the menu is cleared, because the item doesn't outlive that.
  const int32_t kind = item->GetValue();
  if (edit.m_Selection.m_lSelected.empty())
  {
    edit.m_pMenu->Clear();
    return;
  }
  const int32_t id = edit.m_Selection.m_lSelected.front();
  edit.ConvertObject(id, kind);
  edit.m_pMenu->Clear();
  edit.m_Selection.SelectOnly(id, *level);
  edit.BuildToolbar(-1);
  // The conversion is done by now, so the name in the step is that of the new kind.
  CommitNamed(edit, "Convert object to '%s'");
}

// Gives the chosen material to the links in the selection and records them all as one step. Links
// are found directly or through selected nodes.
void CEdit::OnMaterialChosen(void* context, CUIControl* control)
{
  CEdit& edit = EditOf(context);
  const CUI_TreeSelectItem* item = ItemOf(control);
  CLevel* level = edit.m_pLevel;
  if (!item || !level)
    return;
  const int32_t material = item->GetValue();
  // The label is needed for the step's name after the menu has been cleared.
  const std::string materialName = item->m_sLabel;
  edit.m_pMenu->Clear();
  std::vector<int32_t> changed;
  auto setMaterial = [&changed, material](CObject& object) {
    auto* link = dynamic_cast<CObject_LinkBase*>(&object);
    if (!link)
      return;
    link->m_iMaterial = material;
    // A link can be reached from both of its nodes and from its own selection entry. With two
    // nodes and their common link selected it is still counted once.
    if (std::find(changed.begin(), changed.end(), object.m_iId) == changed.end())
      changed.push_back(object.m_iId);
  };
  for (int32_t id : edit.m_Selection.m_lSelected)
  {
    CObject* object = FindByIdClass(*level, id);
    if (!object)
      continue;
    // A node has no material itself; it passes the change on to those of its links that are
    // selected too.
    if (IsNodeKind(*object))
    {
      if (const auto* node = dynamic_cast<const CObject_NodeBase*>(object))
        for (CObject* link : node->m_lLinks)
          if (link->IsEditSelected())
            setMaterial(*link);
    }
    else if (object->GetDef().m_iShape == ObjectShape_Link)
    {
      setMaterial(*object);
    }
  }
  // No link was touched, so no empty step is recorded.
  if (changed.empty())
    return;
  char name[300];
  snprintf(name, sizeof(name), "Update material to %s on %i objects", materialName.c_str(),
           static_cast<int>(changed.size()));
  edit.RecordSelectionChanges(changed, false, name);
  // An effect level past its end plays again with the new material.
  edit.Update();
}

// Fills the picker with the levels for kind 13 or the effects for kind 14. With the editor on, the
// file menu is built first, so that the button to be marked exists.
void CEdit::OpenLevelList(int32_t kind)
{
  CUI_TreeSelect& menu = *m_pMenu;
  DeselectAll(false);
  if (g_GameServices.m_bEditorEnabled)
  {
    BuildToolbar(kEntryFileMenu);
    // Cleared after the toolbar has been rebuilt and before the list is filled.
    menu.Clear();
    if (CToolbarEntry* file = FindToolbarEntry(kEntryFileMenu))
      file->m_bPressed = true;
    MarkEntry(*this, kind);
  }
  else
  {
    menu.Clear();
  }

  if (kind == kEntryOpenLevel)
  {
    std::vector<std::string> folders;
    if (g_GameServices.m_bDataSources)
    {
      FileListDirectories(kLevelsFolder, folders);
      // A folder counts as a level only if LevelExists agrees; others are passed over.
      for (const std::string& name : folders)
        if (LevelExists(name.c_str()))
          menu.AddItem(name.c_str(), name.c_str());
    }
    else
    {
      FileListDirectories(kProcessedLevelsFolder, folders);
      for (const std::string& name : folders)
      {
        // The path is mapped when it opens; a name the file rules refuse is no level.
        const std::string path = kProcessedLevelsFolder + name + kLevelFile;
        if (FileCheckProgramPath("OpenLevelList", path.c_str()) && FileOpensForReading(path.c_str()))
          menu.AddItem(name.c_str(), name.c_str());
      }
    }
  }
  else if (kind == kEntryOpenFx)
  {
    std::vector<std::string> files;
    FileListFilesRecursive(kFxFolder, "", files, kFxFile);
    for (const std::string& path : files)
    {
      // The folder part becomes the entry: "fire/small/fx.json" is listed as "fire/small".
      const size_t slash = path.rfind('/');
      const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
      // The whole file name has to match, so a name that merely ends in "fx.json" is dropped.
      if (file != kFxFile)
        continue;
      const std::string name = slash == std::string::npos ? std::string() : path.substr(0, slash);
      menu.AddItem(name.c_str(), name.c_str());
    }
  }
  if (!menu.RootItem()->HasChildren())
    return;
  SortTopLevel(menu);
  menu.TitleCaseLabels();
  SaveAndGroup(menu, kLevelListThreshold);
  menu.m_Command = CUICallback(&CEdit::OnLevelChosen, this);
  // Set after SaveAndGroup, which removes the key callback.
  menu.m_Key = CUICallback(&CEdit::OnLevelListKey, this);
  // No outside press closes the list, but Escape does, as in every picker.
  menu.m_Cancel = CUICallback(&CEdit::OnPickerOutsidePress, this);
  // The position of the open effects button in the file menu: width - 483 + 2 * 86 = width - 311,
  // in the row at height - 139.
  OpenModal(menu, CIntPoint{ScreenWidth() - 311, ScreenHeight() - 139}, LevelListArea(), kind);
  CUI_TreeSelectItem* root = menu.RootItem();
  if (root->m_lChildren.size() == 2)
    root->Child(1)->Expand();
}

// Ctrl+O in an open list switches between levels and effects.
void CEdit::OnLevelListKey(void* context, CUIControl* control)
{
  CEdit& edit = EditOf(context);
  // The key callback stays with the menu: only the level and effect lists answer.
  const int64_t list = edit.m_pMenu->m_iValue;
  if (!control || (list != kEntryOpenLevel && list != kEntryOpenFx))
    return;
  // The low byte of the control's value holds the key.
  if (static_cast<uint8_t>(control->m_uValue) != 'O' || !CtrlHeld())
    return;
  const CToolbarEntry* levels = edit.FindToolbarEntry(kEntryOpenLevel);
  // MarkEntry has pressed the button of the list now open, so a pressed level button means that
  // the effects come next.
  edit.OpenLevelList(levels && levels->m_bPressed ? kEntryOpenFx : kEntryOpenLevel);
}

namespace
{
// The file a choice of the level or effect list opens from, as the level
// handler looks for it; empty when the name cannot name one.
std::string ChosenLevelFile(int64_t list, const std::string& name)
{
  // An effect file directly in the effects folder is listed with an empty name and ends up here.
  if (name.empty())
    return std::string();
  // Looks for the effect's level and not for the fx.json it was listed by: "spark" gives
  // "data/fx/spark/level.json".
  if (list == kEntryOpenFx)
    return kFxFolder + name + kLevelFile;
  // The folder has to match the one OpenLevelList read: "intro" is looked for under "data/levels/"
  // with the source data and under "processed/levels/" without.
  return (g_GameServices.m_bDataSources ? kLevelsFolder : kProcessedLevelsFolder) + name + kLevelFile;
}
} // namespace

void CEdit::OnLevelChosen(void* context, CUIControl* control)
{
  CEdit& edit = EditOf(context);
  const CUI_TreeSelectItem* item = ItemOf(control);
  // The name and the kind of list are both taken from the menu before it is cleared.
  const std::string name = item ? item->m_sCommand : std::string();
  const int64_t list = edit.m_pMenu->m_iValue;
  edit.m_pMenu->Clear();
  edit.DeselectAll(false);
  // An effect is listed by its definition, but only one with a level of its
  // own can be edited; a choice that cannot open is refused here, where the
  // editor still shows its level, rather than failing as a load.
  const std::string file = ChosenLevelFile(list, name);
  // The empty name is tested first, so the file checks only ever see a complete path.
  if (file.empty() || !FileCheckProgramPath("OnLevelChosen", file.c_str()) || !FileOpensForReading(file.c_str()))
  {
    // The joined text is a temporary whose characters stay valid until this call has returned.
    CKestrune::ShowError("%s '%s' cannot be opened in the editor: %s", list == kEntryOpenFx ? "Effect" : "Level",
                         name.c_str(), file.empty() ? "it has no name" : (file + " is missing").c_str());
    return;
  }
  edit.OpenLevel(name.c_str());
}

void CEdit::OnPickerOutsidePress(void* context, CUIControl*)
{
  CEdit& edit = EditOf(context);
  // The rebuild also drops the pressed mark that the picker's button was given. Without the editor
  // there is no toolbar to restore.
  if (g_GameServices.m_bEditorEnabled)
    edit.BuildToolbar(-1);
  else
    edit.m_pMenu->Clear();
}

void CEdit::OnPickerChosen(void* context, CUIControl*) { EditOf(context).m_pMenu->Clear(); }

namespace
{
// A level info added in this edit joins the level's own reference only at
// the restart: the list is asked as well.
int32_t LevelInfoId(const CLevel& level)
{
  // The usual case; the search below is needed only between adding a level info and the restart.
  if (level.m_pLevelInfo)
    return level.m_pLevelInfo->m_iId;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    if (object->m_iKind == ObjectKind_LevelInfo)
      return object->m_iId;
  return kObjectIdNone;
}

// The clip a menu entry names, while the last frame still holds it.
const CObject* LiveClip(uint64_t value)
{
  // Compares addresses only. The value from the menu is never followed, because its clip may have
  // been freed; the pointer returned comes from the frame's own references.
  const CScreenComposite& composite = GetScreenComposite();
  for (int32_t i = 0; i < composite.m_iFrameRefCount; ++i)
  {
    const auto* clip = dynamic_cast<const CObject_Gfx_Clip*>(composite.m_aspFrameRefs[i].get());
    if (clip && static_cast<uint64_t>(reinterpret_cast<uintptr_t>(clip)) == value)
      return clip;
  }
  return nullptr;
}

// Needs a map area that isn't at (0, 0); a position of zero counts as not placed.
bool NearbyExportsOffered(const CLevel& level)
{
  const CObject* area = level.m_pMapArea;
  return area && (area->m_iX != 0 || area->m_iY != 0);
}
} // namespace

// Adds the editor's branch below the given item. The command names here are what OnMenuCommand
// receives, so the two have to be changed together.
void CEdit::BuildEditorMenu(CUI_TreeSelectItem* item)
{
  if (!item)
    return;
  const CLevel* level = m_pLevel;
  CUI_TreeSelectItem* graphics = item->AddItem("editor_graphics", "Graphics", nullptr, "ctrl+f3");
  graphics->AddItem("update_mapping", "Import/Update Mapping");
  // Map levels export their geometry, while other levels offer their layout and a screenshot.
  if (LevelTypeOf(level) == kLevelInfoTypeMap)
  {
    graphics->AddItem("export_map", "Export Map Geometry - Normal Size");
    graphics->AddItem("export_map_max", "Export Map Geometry - Max Size");
  }
  else
  {
    graphics->AddItem("export_x2", "Export Level Layout - Double Size");
    graphics->AddItem("export_x1", "Export Level Layout - Single Size");
    // Tests the level first, since it is passed on by reference.
    if (level && NearbyExportsOffered(*level))
    {
      graphics->AddItem("export_nearby_x2", "Export Level Layout Nearby - Double Size");
      graphics->AddItem("export_nearby_x1", "Export Level Layout Nearby - Single Size");
    }
    graphics->AddItem("export_gfx", "Export Level Screenshot");
  }

  CUI_TreeSelectItem* cache = item->AddItem("", "Cache");
  cache->AddItem("build_cache", "Build Cache");
  // This item carries no command of its own; the rebuild command sits on the confirmation below
  // it.
  CUI_TreeSelectItem* redo = cache->AddItem("", "Clear and Rebuild Cache");
  redo->CUI_TreeSelectItem::AddConfirm("build_cache_redo", "Are you sure?", "Ok!");
  cache->AddItem("resave_all", "Resave All Levels");
  cache->AddItem("resave_map", "Resave All for Current Map");

  CUI_TreeSelectItem* compiler = item->AddItem("", "Texture Compiler");
  // Without the application object there is no configuration, and both options show unchecked.
  const CKestruneConfig* config = g_pKestrune ? &g_pKestrune->m_Config : nullptr;
  compiler->AddItem("defertexturecompression", "Defer Texture Compression")->m_bChecked =
    config && config->m_bDeferTextureCompression;
  compiler->AddItem("texturepacker", "Use TexturePacker")->m_bChecked = config && config->m_bTexturePacker;

  item->AddItem("edit_select_objects", "Find Object", nullptr, "ctrl+f");
  item->AddItem("edit_levelinfo", "Edit Level Info");

  CUI_TreeSelectItem* clips = item->AddItem("edit_current_clip", "Edit Current Clip");
  const CScreenComposite& composite = GetScreenComposite();
  for (int32_t i = 0; i < composite.m_iFrameRefCount; ++i)
  {
    auto* clip = dynamic_cast<CObject_Gfx_Clip*>(composite.m_aspFrameRefs[i].get());
    if (!clip)
      continue;
    std::string name = clip->GetReferenceName("clip_to");
    // A clip without a reference name still needs something to be picked by.
    if (name.empty())
      name = "(unnamed)";
    const std::string owner = clip->m_pLevel ? clip->m_pLevel->m_sName : std::string();
    CUI_TreeSelectItem* entry = clips->AddItem("edit_current_clip", (owner + ":" + name).c_str());
    // The address serves as the clip's identity. LiveClip checks it against the last frame before
    // the clip is used.
    entry->m_uValue = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(clip));
    // Clips of other levels are listed with their level's name but can't be chosen.
    entry->m_bDisabled = clip->m_pLevel != level;
  }
  // Disabled when the last frame held no clips, so there is nothing below it to open.
  clips->m_bDisabled = !clips->HasChildren();
}

MenuCommandResult CEdit::OnMenuCommand(const char* command, CUI_TreeSelectItem* item)
{
  MenuCommandResult result;
  // A command counts as handled and closes the menu unless a branch says otherwise; the early
  // returns rely on these values.
  result.m_bHandled = true;
  result.m_bClose = true;
  result.m_bRefresh = false;
  const std::string name = command ? command : "";
  CLevel* level = m_pLevel;
  CKestruneConfig* config = g_pKestrune ? &g_pKestrune->m_Config : nullptr;
  if (name == "edit_select_objects")
  {
    OpenFindObjectPicker();
  }
  else if (name == "edit_levelinfo")
  {
    DeselectAll(false);
    if (!level)
      return result;
    // A level without an info object gets one here, with its own undo step, so there is something
    // to select. AddObject fills in the id.
    int32_t id = LevelInfoId(*level);
    if (id == kObjectIdNone)
    {
      level->AddObject(id, CreateObjectById(ObjectKind_LevelInfo, level), &m_Selection);
      m_bRestartPending = true;
      m_bPickRefresh = true;
      level->m_Undo.CommitAction("Add LevelInfo", &m_Selection);
    }
    m_Selection.SelectOnly(id, *level);
    BuildToolbar(-1);
  }
  else if (name == "edit_current_clip")
  {
    // The entry's value names the clip: it may be gone since the menu was built.
    const CObject* clip = item ? LiveClip(item->m_uValue) : nullptr;
    if (!clip || !level)
      return result;
    // Such entries are disabled in the menu, but the level may have changed since it was built.
    if (clip->m_pLevel != level)
    {
      CKestrune::ShowError("Clip is in level '%s'", clip->m_pLevel ? clip->m_pLevel->m_sName.c_str() : "");
      return result;
    }
    DeselectAll(false);
    m_Selection.SelectOnly(clip->m_iId, *level);
    BuildToolbar(-1);
  }
  else if (name == "update_mapping")
  {
    UpdateMapping();
  }
  else if (name == "defertexturecompression")
  {
    // The menu stays open, so several options can be changed in a row.
    result.m_bClose = false;
    if (!config)
      return result;
    config->m_bDeferTextureCompression = !config->m_bDeferTextureCompression;
    g_pKestrune->SaveConfig(false);
    // Turning the deferral off reloads the images at once; turning it on leaves those already
    // loaded alone.
    if (!config->m_bDeferTextureCompression && g_GameServices.m_pResourceHandler)
      g_GameServices.m_pResourceHandler->ReloadImages();
  }
  else if (name == "texturepacker")
  {
    result.m_bClose = false;
    if (config)
      config->m_bTexturePacker = !config->m_bTexturePacker;
  }
  else if (!m_Worker.StartJob(name.c_str()))
  {
    // Names not matched above, such as "build_cache", are offered to the worker as a job. Only
    // when it doesn't start one is the command reported as not handled.
    result.m_bHandled = false;
  }
  return result;
}
