// The picker menus of the property kinds: each fills the sidebar's one menu
// from its source (files of the data tree, sound events, objects of the
// level, names of an enum, curves, text keys); a choice writes the value to
// the selected objects.
#include "Edit/Kestrune_Sidebar.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GfxMapping.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Kestrune_SignPopup.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The labels of the item that stands for no value. In the text pickers that item carries an empty
// command, in the object picker the value -1, so the label is display text and is never written to
// an object.
constexpr const char* kNoneLabel = "(none)";
constexpr const char* kDeleteLabel = "(delete)";
constexpr const char* kNoMappingLabel = "(no mapping)";
// The thresholds reach GroupByPrefix through FinishPickerList; a picker that passes 0 keeps its
// list flat.
constexpr int32_t kListGroupThreshold = 3;
constexpr int32_t kTextKeyGroupThreshold = 2;
// A sixteenth of a turn in millionths of a radian.
constexpr double kAngleStep = 392699.09375;
constexpr int32_t kAngleSteps = 16;
// The width of the uint32_t that holds a flag set. The loops over flag names stop at it because
// shifting 1u by 32 or more is undefined.
constexpr int32_t kMaxFlagBits = 32;
// Marks a command as the name of a mapping entry and not an image path. OnPickerCommand cuts it
// off as two characters, so its length and that offset must change together.
constexpr const char* kMappingPrefix = "m:";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Lowered(std::string text) { return StrToLower(text); }

// The size test comes first because text.size() - n would wrap around for a text shorter than the
// suffix.
bool EndsWith(const std::string& text, const char* suffix)
{
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
  const size_t n = std::strlen(b);
  if (a.size() != n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Cuts by length alone and does not look at the ending, so the path must already end with the
// extension. The callers pass paths that ListTree selected with the same extension.
std::string WithoutExtension(const std::string& path, const char* extension)
{
  return path.substr(0, path.size() - std::strlen(extension));
}

// Relative paths of the files under the folder (with a trailing '/') and
// its sub-folders whose names end with the extension.
std::vector<std::string> ListTree(const char* folder, const char* extension)
{
  std::vector<std::string> files;
  FileListFilesRecursive(folder, "", files, extension);
  return files;
}

// The folders (relative, without the last '/') that hold a file of exactly
// that name; a file at the top has no folder and is left out.
std::vector<std::string> ListFoldersHolding(const char* folder, const char* fileName)
{
  std::vector<std::string> folders;
  for (const std::string& path : ListTree(folder, fileName))
  {
    const size_t slash = path.rfind('/');
    // A slash at position 0 would give an empty folder name, and an empty command means no value
    // in these menus.
    if (slash == std::string::npos || slash == 0)
      continue;
    // ListTree matches the end of the name, so "caves/old_level.json" also comes back for
    // "level.json". Comparing the whole last part drops it, while "caves/one/level.json" passes
    // and gives "caves/one".
    if (!EqualsIgnoringCase(path.substr(slash + 1), fileName))
      continue;
    folders.push_back(path.substr(0, slash));
  }
  return folders;
}

// Every image of the data tree but the editor's thumbnails, without ".png".
// A path with capitals still works here but not on a case-sensitive target,
// so each is reported.
std::vector<std::string> ListImages()
{
  std::vector<std::string> images;
  for (const std::string& path : ListTree("data/", ".png"))
  {
    const std::string name = WithoutExtension(path, ".png");
    // Thumbnails are skipped before the check for capitals, so they are not reported either.
    if (EndsWith(name, "thumb_geo") || EndsWith(name, "thumb_gfx"))
      continue;
    if (Lowered(path) != path)
      CKestrune::ShowError("File '%s' is not fully lower-case. This will cause errors.", ("data/" + path).c_str());
    images.push_back(name);
  }
  return images;
}

// Makes labels only: the command beside such a label keeps its slashes, since it is the path that
// gets written.
std::string SlashesToUnderscores(std::string text)
{
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

// The curve's image name: its stored name without "+ ", blanks as '_'
// ("ease in + 50" is "ease_in_50").
std::string CurveIconName(const char* curve)
{
  std::string name = curve;
  // Each pass removes two characters, so the loop ends. It has to run before blanks turn into '_',
  // because the pattern itself contains a blank.
  for (size_t at = name.find("+ "); at != std::string::npos; at = name.find("+ "))
    name.erase(at, 2);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// PickAnimName compares this result with the entry's hold flag, so an action is offered either to
// entries with the flag or to entries without it, never to both.
bool IsHoldAnimation(const std::string& name)
{
  return StartsWith(name, "hold_") || EndsWith(name, "_end");
}

// The bits of a "+"-joined value of a flag set; names compare ignoring case.
uint32_t ParseFlags(const std::string& value, const char* const* names)
{
  // A name's position in the table is its bit number. With the names "a", "_", "b" the value "b+A"
  // gives bits 4 and 1, so 5. The "_" entry keeps its position but cannot be chosen, and a piece
  // that matches no name is dropped.
  uint32_t bits = 0;
  size_t start = 0;
  // The bound includes size() so that the piece after the last '+' is read even when it is empty.
  // For "a+" the second round starts at 2, finds an empty piece that matches nothing, and moves
  // start to 3, which ends the loop before substr could throw.
  while (start <= value.size())
  {
    size_t end = value.find('+', start);
    if (end == std::string::npos)
      end = value.size();
    const std::string piece = value.substr(start, end - start);
    for (int32_t i = 0; !piece.empty() && names[i] && i < kMaxFlagBits; ++i)
    {
      if (std::strcmp(names[i], "_") != 0 && EqualsIgnoringCase(piece, names[i]))
      {
        bits |= 1u << i;
        break;
      }
    }
    start = end + 1;
  }
  return bits;
}

// The reverse of ParseFlags. Names come out in table order and in the table's spelling, so "b+A"
// read and written again becomes "a+b"; no bits give an empty text.
std::string FormatFlags(uint32_t bits, const char* const* names)
{
  std::string text;
  for (int32_t i = 0; names[i] && i < kMaxFlagBits; ++i)
  {
    if (!(bits & (1u << i)) || std::strcmp(names[i], "_") == 0)
      continue;
    if (!text.empty())
      text += "+";
    text += names[i];
  }
  return text;
}

// Returns a borrowed pointer that the localization keeps owning. It is null when there is no
// localization or no dialog table, and PickTextKey then lists no keys.
const CStringTableRes* EnglishDialogTable()
{
  const CLocalization* localization = GetSignLocalization();
  return localization ? localization->m_aspEnglish[kTextDialog].get() : nullptr;
}
} // namespace

// The first step of each picker: items left from an earlier menu would otherwise mix with the new
// ones. A picker that returns early after this leaves the menu empty and unopened.
void CKestrune_Sidebar::BeginPicker()
{
  m_picker.Clear();
  m_keyEdit.Clear();
}

// Runs after the picker has added its values and before OpenPicker. The steps depend on their
// order: sorting sees the raw labels, the item for no value comes after the sort, and title case
// then applies to the complete list.
void CKestrune_Sidebar::FinishPickerList(bool sorted, const char* noneLabel, bool titleCase, int32_t groupThreshold)
{
  CUI_TreeSelectItem& root = *m_picker.RootItem();
  if (sorted)
  {
    // The same order as the filter's rebuild gives.
    std::stable_sort(root.m_lChildren.begin(), root.m_lChildren.end(), [](const auto& a, const auto& b) {
      return static_cast<const CUI_TreeSelectItem*>(a.get())->m_sLabel <
             static_cast<const CUI_TreeSelectItem*>(b.get())->m_sLabel;
    });
    m_picker.m_bSorted = true;
  }
  // Added after the sort so that it stays at the end; sorted in, its '(' would put it ahead of
  // labels that start with a letter.
  if (noneLabel)
    m_picker.AddItem("", noneLabel);
  if (titleCase)
    m_picker.TitleCaseLabels();
  m_picker.m_iGroupThreshold = groupThreshold;
  // The root items are saved while the list is still flat; GroupByPrefix rearranges the same root
  // afterwards.
  m_picker.SaveRootItems();
  if (groupThreshold > 0)
    CUI_TreeSelectItem::GroupByPrefix(&root, groupThreshold, true);
}

// Opens the finished list. callerValue identifies the row that asked: OnPickerCommand reads it
// back from the menu as an index into the property entries or, with kSoundBindingRow set, as an
// index into the object's sound bindings.
void CKestrune_Sidebar::OpenPicker(CUIControl* rowButton, int32_t callerValue)
{
  m_picker.m_Command = CUICallback(&CKestrune_Sidebar::OnPickerCommand, this);
  m_picker.m_Cancel = CUICallback(&CKestrune_Sidebar::OnPickerCancel, this);
  CIntPoint centre{0, 0};
  if (rowButton)
  {
    const CIntRect rect = rowButton->GetAbsoluteRect();
    centre = CIntPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  // Right of the sidebar, clear of the toolbar.
  m_picker.Open(centre, CIntRect{252, 10, width - 10, height - 96}, 1.0f, callerValue);
  // Opening may leave the menu closed, and it is made modal only once it is really open.
  if (m_picker.IsOpen())
    m_picker.ShowModal();
}

// Checks the item whose command equals the current value. The pickers call it after OpenPicker,
// since the branch for an empty value lays the menu out again from the position, scale and area it
// already holds.
void CKestrune_Sidebar::MarkPickerValue(const std::string& command)
{
  if (!command.empty())
  {
    m_picker.SelectItem(command.c_str());
    return;
  }
  // An empty value is the last item's (none, delete, no mapping): the
  // menu's own search would stop at the root item, whose command is empty.
  CUI_TreeSelectItem& root = *m_picker.RootItem();
  // Counts down from the end, where FinishPickerList put the item for no value. When there is no
  // such item, as in the enum picker, nothing gets marked.
  for (size_t i = root.m_lChildren.size(); i-- > 0;)
  {
    CUI_TreeSelectItem* item = root.Child(i);
    // A group heading can have an empty command too, so items with children are passed over. The
    // value -1 means the item carries no object id.
    if (item->m_sCommand.empty() && !item->HasChildren() && item->GetValue() == -1)
    {
      item->m_bChecked = true;
      m_picker.Layout(m_picker.m_Position, m_picker.m_fScale, m_picker.m_Area);
      m_picker.m_iScrollEndFrame = -1;
      m_picker.m_iScrollDuration = 0;
      item->Expand();
      return;
    }
  }
}

// entryIndex has two uses: it selects the entry here and travels through the menu as the caller
// value. It must therefore still point to the same entry when the user makes a choice.
void CKestrune_Sidebar::OpenKindPicker(CUIControl* rowButton, int32_t entryIndex, CObject* firstObject)
{
  if (entryIndex < 0 || static_cast<size_t>(entryIndex) >= m_serializer.m_lProperties.size())
  {
    VASSERT(!"a row without an entry");
    return;
  }
  // The editors fill the menu from a copy: nothing they call may rebuild
  // the list, but the entry must not depend on that.
  const CPropertyEntry entry = m_serializer.m_lProperties[static_cast<size_t>(entryIndex)];
  // Tested before the kind, so an entry with an animation object gets the list of its action names
  // whatever kind it has.
  if (entry.m_pAnimObject)
  {
    PickAnimName(rowButton, entry, entryIndex);
    return;
  }
  switch (entry.m_iKind)
  {
  case PropertyKind_Angle: PickAngle(rowButton, entry, entryIndex); break;
  case PropertyKind_Choice: PickEnum(rowButton, entry, entryIndex); break;
  case PropertyKind_FlagSet: PickFlags(rowButton, entry, entryIndex); break;
  case PropertyKind_ArtItem: PickGfxImage(rowButton, entry, entryIndex, firstObject); break;
  case PropertyKind_ArtName: PickMapping(rowButton, entry, entryIndex); break;
  case PropertyKind_ObjectRef: PickObjectReference(rowButton, entry, entryIndex); break;
  case PropertyKind_SoundEvent: PickSoundEvent(rowButton, &entry, entryIndex); break;
  case kPropertyKindItemName: PickItemImage(rowButton, entry, entryIndex); break;
  case PropertyKind_LevelName: PickLevel(rowButton, entry, entryIndex); break;
  case PropertyKind_Image: PickImage(rowButton, entry, entryIndex); break;
  case PropertyKind_Effect: PickFx(rowButton, entry, entryIndex); break;
  case PropertyKind_AnimObject: PickAnimObject(rowButton, entry, entryIndex); break;
  case PropertyKind_LootTable: PickLootTable(rowButton, entry, entryIndex); break;
  case PropertyKind_FixedChoice: PickCurve(rowButton, entry, entryIndex); break;
  case PropertyKind_TextKey: PickTextKey(rowButton, entry, entryIndex); break;
  // Other kinds have no menu. BeginPicker has not run at this point, so the current menu stays
  // untouched.
  default: break;
  }
}

// The entry may be null, in which case the list opens with nothing marked. Without an edit or any
// sound events the menu stays closed.
void CKestrune_Sidebar::PickSoundEvent(CUIControl* rowButton, const CPropertyEntry* entry, int32_t callerValue)
{
  BeginPicker();
  if (!m_pEdit)
    return;
  CSoundBankInfo& events = m_pEdit->m_SoundBankEvents;
  events.Load();
  if (events.m_lEntries.empty())
    return;
  for (const CSoundBankInfoEntry& event : events.m_lEntries)
  {
    const std::string name = event.m_pName ? event.m_pName : "";
    std::string label = name;
    if (event.m_fDuration != 0.0f)
    {
      char duration[64];
      std::snprintf(duration, sizeof(duration), " (%.2f)", static_cast<double>(event.m_fDuration));
      label += duration;
      // The replacement starts behind the name, so dots inside an event name survive. An event
      // "door.open" lasting 1.5 seconds is shown as "door.open (1:50)", where 50 is hundredths.
      std::replace(label.begin() + static_cast<std::ptrdiff_t>(name.size()), label.end(), '.', ':');
    }
    // The command is lower-case because a choice for a sound binding is stored as it is, without
    // passing through ApplyValue, which lowers the text of sound event properties.
    m_picker.AddItem(Lowered(name).c_str(), label.c_str());
  }
  // The events keep the order of the bank. The last item is named "(delete)" because its empty
  // command erases the binding when the menu belongs to a binding row.
  FinishPickerList(false, kDeleteLabel, true, kListGroupThreshold);
  OpenPicker(rowButton, callerValue);
  if (entry)
    MarkPickerValue(entry->m_sValue);
}

void CKestrune_Sidebar::PickItemImage(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  for (const std::string& path : ListTree("data/items/", ".png"))
  {
    const std::string name = WithoutExtension(path, ".png");
    m_picker.AddItem(name.c_str(), name.c_str());
  }
  FinishPickerList(true, kNoneLabel, true, kListGroupThreshold);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickLevel(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  for (const std::string& folder : ListFoldersHolding("data/levels/", "level.json"))
    m_picker.AddItem(folder.c_str(), folder.c_str());
  FinishPickerList(true, kNoneLabel, true, kListGroupThreshold);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickImage(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  // The label and the command differ: "ui/icons/key" is written to the object but listed, and
  // sorted, as "ui_icons_key".
  for (const std::string& image : ListImages())
    m_picker.AddItem(image.c_str(), SlashesToUnderscores(image).c_str());
  FinishPickerList(true, kNoneLabel, true, kListGroupThreshold);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickFx(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  for (const std::string& folder : ListFoldersHolding("data/fx/", "fx.json"))
    m_picker.AddItem(folder.c_str(), folder.c_str());
  FinishPickerList(true, kNoneLabel, true, kListGroupThreshold);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickAnimObject(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  for (const std::string& path : ListTree("data/", ".anime"))
  {
    const std::string name = WithoutExtension(path, ".anime");
    m_picker.AddItem(name.c_str(), name.c_str());
  }
  FinishPickerList(true, kNoneLabel, true, kListGroupThreshold);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickLootTable(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  // A table with a replacement name is never what an object ends up with.
  for (const CLootTable& table : GetLootTables())
    if (table.m_sDeprecateTo.empty())
      m_picker.AddItem(table.m_sName.c_str(), table.m_sName.c_str());
  // No item for an empty value is added to this list, so without a single usable table there would
  // be nothing to show and the menu is not opened.
  if (!m_picker.RootItem()->HasChildren())
    return;
  FinishPickerList(false, nullptr, true, 0);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickMapping(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  // The value is a path below "data/", so the command for the folder "caves" is "gfx/caves". The
  // label leaves out the part that all the entries share.
  for (const std::string& folder : ListFoldersHolding("data/gfx/", "mapping.csv"))
    m_picker.AddItem(("gfx/" + folder).c_str(), folder.c_str());
  FinishPickerList(true, kNoneLabel, true, kListGroupThreshold);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickTextKey(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  // The flag and the pointer are both needed: without either one the prefix is ignored and the
  // whole table is listed.
  const bool prefixed = (entry.m_iFlags & kPropKeyPrefix) && entry.m_pszKeyPrefix;
  if (const CStringTableRes* table = EnglishDialogTable())
  {
    // "--" lines are the table's comments.
    for (const CStringTable::CEntry& line : table->m_Table.m_lEntries)
    {
      const std::string& key = line.m_sName;
      if (StartsWith(key, "--") || StartsWith(key, "\t--"))
        continue;
      if (prefixed && !StartsWith(key, entry.m_pszKeyPrefix))
        continue;
      m_picker.AddItem(key.c_str(), key.c_str());
    }
  }
  FinishPickerList(true, kNoneLabel, true, kTextKeyGroupThreshold);
  OpenPicker(rowButton, callerValue);
  CUI_TreeSelectItem& root = *m_picker.RootItem();
  if (!entry.m_sValue.empty())
    MarkPickerValue(entry.m_sValue);
  else if (root.m_lChildren.size() == 2 && root.Child(0)->HasChildren())
  {
    // One group and "(none)": the group is what there is to choose from.
    root.Child(0)->Expand();
    m_picker.m_iScrollEndFrame = -1;
    m_picker.m_iScrollDuration = 0;
  }
  else
    MarkPickerValue("");
}

void CKestrune_Sidebar::PickAnimName(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  const bool hold = (entry.m_iFlags & kPropHoldAnims) != 0;
  if (entry.m_pAnimObject)
    for (const CAnimAction& action : entry.m_pAnimObject->m_lActions)
      if (IsHoldAnimation(action.m_sName) == hold)
        m_picker.AddItem(action.m_sName.c_str(), action.m_sName.c_str());
  FinishPickerList(true, kNoneLabel, true, 0);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickEnum(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  for (int32_t i = 0; entry.m_ppszNames && entry.m_ppszNames[i]; ++i)
  {
    const char* name = entry.m_ppszNames[i];
    // "_" fills an unused position in the name table. It is skipped but still counted, so the
    // later names keep their index.
    if (std::strcmp(name, "_") == 0)
      continue;
    m_picker.AddItem(name, name)->m_bChecked = entry.m_sValue == name;
  }
  FinishPickerList(false, nullptr, true, 0);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickFlags(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  const char* const* names = entry.m_ppszNames;
  const uint32_t bits = names ? ParseFlags(entry.m_sValue, names) : 0;
  // Each item toggles its bit: its command is the whole value after the toggle.
  for (int32_t i = 0; names && names[i] && i < kMaxFlagBits; ++i)
  {
    if (std::strcmp(names[i], "_") == 0)
      continue;
    const uint32_t bit = 1u << i;
    // XOR flips one bit and keeps the rest. With the names a, b, c and the value "a+c" the bits
    // are 5: item a writes "c" (4) and item b writes "a+b+c" (7). Clearing the last set bit writes
    // an empty text.
    m_picker.AddItem(FormatFlags(bits ^ bit, names).c_str(), names[i])->m_bChecked = (bits & bit) != 0;
  }
  FinishPickerList(false, nullptr, true, 0);
  // MarkPickerValue is not called: several items can be checked at once, and no command needs to
  // equal the current value.
  OpenPicker(rowButton, callerValue);
}

void CKestrune_Sidebar::PickAngle(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  // Counts down, so the menu runs from 337 to 0 degrees. For b = 4 the command is 1570796, a
  // quarter turn in millionths of a radian, and the label 90; for b = 1 the label is 22, as the
  // integer division drops the half.
  for (int32_t b = kAngleSteps - 1; b >= 0; --b)
  {
    char command[32];
    char label[32];
    // The command is a whole number in text form. ApplyValue turns it back into an integer with
    // LeadingInt, because the entry is of the angle kind.
    std::snprintf(command, sizeof(command), "%i", static_cast<int32_t>(std::round(b * kAngleStep)));
    std::snprintf(label, sizeof(label), "%i", 360 * b / kAngleSteps);
    m_picker.AddItem(command, label);
  }
  FinishPickerList(false, nullptr, true, 0);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickCurve(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  for (int32_t i = 0; kCurveNames[i]; ++i)
  {
    // The index test keeps the access within the first 13 images; a curve after those, or a
    // sidebar without an edit, gets an item without an icon.
    CImageBase* icon = m_pEdit && i < 13 ? &m_pEdit->m_CurveImages[i] : nullptr;
    const std::string iconName = CurveIconName(kCurveNames[i]);
    m_picker.AddItem(kCurveNames[i], iconName.c_str(), icon)->m_bChecked = entry.m_sValue == kCurveNames[i];
  }
  FinishPickerList(false, nullptr, true, 0);
  OpenPicker(rowButton, callerValue);
  MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::PickObjectReference(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue)
{
  BeginPicker();
  const CLevel* level = m_pEdit ? m_pEdit->m_pLevel : nullptr;
  if (level)
  {
    for (const std::shared_ptr<CObject>& object : level->m_lObjects)
    {
      const std::vector<std::string>& keys = object->GetDef().m_lReferenceNames;
      // An object is offered only if its definition lists the key of this property among its
      // reference names.
      if (std::find(keys.begin(), keys.end(), entry.m_sKey) == keys.end())
        continue;
      // An object that gives no name for this key is left out.
      const std::string name = object->GetReferenceName(entry.m_sKey.c_str());
      if (!name.empty())
        m_picker.AddValueItem(object->m_iId, name.c_str());
    }
  }
  const bool noneLabel = (entry.m_iFlags & kPropZeroIsNone) && entry.m_pszNoneLabel;
  m_picker.AddValueItem(-1, noneLabel ? entry.m_pszNoneLabel : kNoneLabel);
  // No title case here: the names belong to the level's objects and are shown exactly as they are.
  FinishPickerList(false, nullptr, false, 0);
  OpenPicker(rowButton, callerValue);
  // The items carry ids, not commands: the current id is marked.
  const int32_t id = std::atoi(entry.m_sValue.c_str());
  CUI_TreeSelectItem& root = *m_picker.RootItem();
  for (size_t i = 0; i < root.m_lChildren.size(); ++i)
  {
    CUI_TreeSelectItem* item = root.Child(i);
    // An empty or non-numeric text reads as 0, and every id that is not positive selects the item
    // with -1.
    if (item->GetValue() == (id > 0 ? id : -1))
    {
      item->m_bChecked = true;
      break;
    }
  }
}

void CKestrune_Sidebar::PickGfxImage(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue,
                                     CObject* firstObject)
{
  BeginPicker();
  // The first object's own level decides which mapping is listed; the edited level is used when
  // there is no object or it belongs to no level.
  const CLevel* level = firstObject && firstObject->m_pLevel ? firstObject->m_pLevel
                                                             : (m_pEdit ? m_pEdit->m_pLevel : nullptr);
  std::shared_ptr<CGfxMapping> mapping;
  if (level)
    mapping = GetGfxMappingResource(g_GameServices.m_pResourceHandler, ("levels/" + level->m_sName).c_str());
  const bool withImages = (entry.m_iFlags & kPropMappingEntries) != 0;
  if (mapping)
  {
    for (const CGfxMappingEntry& piece : mapping->m_lEntries)
    {
      // When both sources share the list, the prefixes "mapping_" and "image_" keep them apart in
      // the sorted order. The command does not include them.
      const std::string label = withImages ? "mapping_" + piece.m_sName : piece.m_sName;
      m_picker.AddItem((kMappingPrefix + piece.m_sName).c_str(), label.c_str());
    }
  }
  if (withImages)
    for (const std::string& image : ListImages())
      m_picker.AddItem(image.c_str(), ("image_" + SlashesToUnderscores(image)).c_str());

  if (m_picker.RootItem()->HasChildren())
    FinishPickerList(true, kNoneLabel, true, kListGroupThreshold);
  else
    m_picker.AddItem("", kNoMappingLabel);
  OpenPicker(rowButton, callerValue);
  // The stored value lacks the "m:" prefix, so "rock" could be a mapping entry or an image. The
  // command "m:rock" is looked up first, which lets the mapping entry win if both exist.
  if (!entry.m_sValue.empty() && m_picker.RootItem()->FindByCommand((kMappingPrefix + entry.m_sValue).c_str()))
    MarkPickerValue(kMappingPrefix + entry.m_sValue);
  else
    MarkPickerValue(entry.m_sValue);
}

void CKestrune_Sidebar::OnPickerCommand(void* context, CUIControl* control)
{
  auto* sidebar = static_cast<CKestrune_Sidebar*>(context);
  auto* item = static_cast<CUI_TreeSelectItem*>(control);
  if (!sidebar || !item || !sidebar->m_pEdit || !sidebar->m_pEdit->m_pLevel)
    return;
  CEdit& edit = *sidebar->m_pEdit;
  if (edit.m_Selection.m_lSelected.empty())
    return;
  // Sound bindings are changed on this first selected object alone, whereas a property goes
  // through ApplyValue to the whole selection.
  CObject* object = CEditSelection::Resolve(edit.m_Selection.m_lSelected.front(), *edit.m_pLevel);
  if (!object)
    return;
  // A commit rebuilds the sidebar, which empties the menu: nothing of the
  // item or the entry list is read after that.
  const std::string command = item->m_sCommand;
  const int32_t itemValue = item->GetValue();
  const int64_t callerValue = sidebar->m_picker.m_iValue;

  if (callerValue & kSoundBindingRow)
  {
    // The low 15 bits hold the binding's index, so a row can address bindings 0 to 32767.
    const size_t binding = static_cast<size_t>(callerValue & 0x7fff);
    std::vector<CSoundBinding>& bindings = object->m_lSoundBindings;
    if (binding >= bindings.size())
    {
      VASSERT(!"a sound binding row past the object's bindings");
      return;
    }
    const char* typeName = object->GetDef().m_pTypeName;
    char step[512];
    if (!command.empty())
    {
      bindings[binding].m_sSoundEvent = command;
      std::snprintf(step, sizeof(step), "Set Sound Event '%s' -> %s on %s", bindings[binding].m_sName.c_str(),
                    command.c_str(), typeName);
    }
    else
    {
      // The step text reads the binding's name and event, so it has to be built before the erase.
      std::snprintf(step, sizeof(step), "Removed Sound Event '%s' -> %s on %s", bindings[binding].m_sName.c_str(),
                    bindings[binding].m_sSoundEvent.c_str(), typeName);
      bindings.erase(bindings.begin() + static_cast<std::ptrdiff_t>(binding));
    }
    // Passes on a copy, so the call does not depend on the edit's own list staying unchanged while
    // the step is recorded.
    const std::vector<int32_t> selection = edit.m_Selection.m_lSelected;
    edit.RecordSelectionChanges(selection, true, step);
  }
  else
  {
    const std::vector<CPropertyEntry>& entries = sidebar->m_serializer.m_lProperties;
    if (callerValue < 0 || static_cast<size_t>(callerValue) >= entries.size())
    {
      VASSERT(!"a picker choice for an entry that is not in the list");
      return;
    }
    const CPropertyEntry entry = entries[static_cast<size_t>(callerValue)];
    if (entry.m_iKind != PropertyKind_ArtItem)
    {
      // Items made with an object id write that number; all other items have the value -1 and
      // write their command as text, from which ApplyValue parses a number where the kind needs
      // one.
      if (itemValue != -1)
        sidebar->ApplyValue(entry, CPropertyValue::Int(itemValue), true);
      else
        sidebar->ApplyValue(entry, CPropertyValue::Text(command.c_str()), true);
    }
    else
    {
      // The art item's member is replaced whole: a mapping source or an
      // image, and an explicit empty image where the default has one.
      rapidjson::Document json;
      json.SetObject();
      auto& allocator = json.GetAllocator();
      // "m:rock" becomes {"mapping_source": "rock"} and "ui/key" becomes {"image": "ui/key"}. An
      // empty choice gives {"image": ""} if the entry has a default, and otherwise an empty
      // object.
      if (StartsWith(command, kMappingPrefix))
        json.AddMember("mapping_source", rapidjson::Value(command.c_str() + 2, allocator), allocator);
      else if (!command.empty() || !entry.m_sDefault.empty())
        json.AddMember("image", rapidjson::Value(command.c_str(), allocator), allocator);
      // The value only points to the document, which has to live until ApplyValue returns;
      // SetMember makes a deep copy for each target.
      sidebar->ApplyValue(entry, CPropertyValue::Json(&json), true);
    }
  }
  // A choice that changed nothing rebuilds nothing: the menu closes all the same.
  if (sidebar->m_picker.IsOpen())
    OnPickerCancel(sidebar, &sidebar->m_picker);
}

// Clearing the menu destroys its items, so OnPickerCommand calls this last, after it has copied
// what it needs from the chosen one.
void CKestrune_Sidebar::OnPickerCancel(void* context, CUIControl*)
{
  auto* sidebar = static_cast<CKestrune_Sidebar*>(context);
  if (!sidebar)
    return;
  sidebar->m_picker.Clear();
  sidebar->m_keyEdit.Clear();
}
