// The sidebar's rows: built from the property visitors of the selection.
#include "Edit/Kestrune_Sidebar.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ObjectList.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Log.h"
#include "Vantro/ValueText.h"

namespace
{
constexpr int32_t kWidth = 250;
constexpr int32_t kRowHeight = 48;
// The header panel spans from this far above the bottom of the screen...
constexpr int32_t kHeaderTop = 85;
// ...to this far above it.
constexpr int32_t kHeaderBottom = 22;
// Right-aligned value text ends here, 12 pixels inside the 250-pixel column, matching the 12-pixel
// inset of the labels on the left.
constexpr int32_t kValueRight = 238;
constexpr Color32 kTextColour = 0xFF5D5D5D;
constexpr Color32 kFaintTitleColour = 0x805D5D5D;
constexpr Color32 kIconColour = 0xA0404040;
constexpr Color32 kCheckOnColour = 0xFF707070;
constexpr Color32 kCheckOffColour = 0x40707070;
// The editor category of the sound kinds in the view filter.
constexpr uint32_t kSoundCategory = kObjectCategory_Sound;

// Packs a row's index into its control's flags. EntryIndexOf reads it back from the low 24 bits,
// so a row finds its entry by number and holds no pointer into the entry list.
uint32_t IndexFlags(int32_t index) { return static_cast<uint32_t>(index) & kUIFlag_ValueMask; }

// Scales the text down (fit 0: never) to at most `width` pixels, kept at its anchor.
void FitText(CUI_Text& text, const CIntPoint& anchor, int32_t alignment, int32_t width)
{
  const int32_t w = text.m_Image.m_iWidth;
  if (w > width && w > 0)
  {
    // Text 140 pixels wide with a limit of 70 gets a scale of 0.5. The position is set again
    // because the aligned edge depends on the scaled width.
    text.m_fScale = static_cast<float>(width) / static_cast<float>(w);
    text.SetPosition(anchor, alignment);
  }
}

CUI_Text& AddText(CUIControl& parent, const CIntPoint& anchor, int32_t alignment, const std::string& text,
                  CFontBase* font, int32_t fit, Color32 colour = kTextColour)
{
  // The parent's child list keeps the control alive after this function returns, so the returned
  // reference is good only until the parent's children are cleared.
  auto control = std::make_shared<CUI_Text>(anchor, alignment, text.c_str(), font, colour, 0);
  if (fit > 0)
    FitText(*control, anchor, alignment, fit);
  parent.AddChild(control);
  return *control;
}

// A sound event's name as the row shows it: blanks for '_', every word capitalised.
std::string EventDisplayName(const std::string& name) { return CKestrune_Sidebar::TitleCaseKey(name); }

bool ShowsSoundHeader(const CObject& object, uint32_t viewFilter)
{
  // A level info of a type other than the default suppresses the header outright, while an object
  // without a level or level info passes this test. After that, either the sound category in the
  // view filter or an existing binding is enough.
  const CObject_LevelInfo* info = object.m_pLevel ? AsLevelInfo(object.m_pLevel->m_pLevelInfo) : nullptr;
  if (info && info->m_uLevelType != kLevelInfoTypeDefault)
    return false;
  return (viewFilter & kSoundCategory) != 0 || !object.m_lSoundBindings.empty();
}

// The text of an object-reference row.
std::string ReferenceText(const CPropertyEntry& entry, const CLevel* level)
{
  // Text that holds no number parses as 0 and so takes the same path as an explicit 0.
  const long id = strtol(entry.m_sValue.c_str(), nullptr, 10);
  if (id <= 0)
    return (entry.m_iFlags & kPropZeroIsNone) && entry.m_pszNoneLabel ? entry.m_pszNoneLabel : "";
  // A positive id that finds no object, or a missing level, shows as "(error)", which keeps a
  // dangling reference distinct from an empty one.
  const CObject* object = level && id <= INT32_MAX ? level->FindById(static_cast<int32_t>(id), true) : nullptr;
  return object ? object->GetReferenceName(entry.m_sKey.c_str()) : "(error)";
}
} // namespace

// The popup and the picker are created once and held by shared pointers, because Build drops all
// children and adds these two again. The reference members bind to the pointees, so each shared
// pointer must stay declared before its reference.
CKestrune_Sidebar::CKestrune_Sidebar()
    : m_spKeyEdit(std::make_shared<CKeyEdit>()), m_keyEdit(*m_spKeyEdit),
      m_spPicker(std::make_shared<CUI_TreeSelect>()), m_picker(*m_spPicker)
{
  m_keyEdit.m_pSidebar = this;
}

void CKestrune_Sidebar::LoadImages()
{
  LoadEditImage(m_imgSelectionMark, "data/edit/sidebar_selectionmark", 0);
  LoadEditImage(m_imgCross, "data/edit/sidebar_cross", 0);
  LoadEditImage(m_imgAlphaBkg, "data/edit/sidebar_alpha_bkg", 0);
  LoadEditImage(m_imgAlphaFill, "data/edit/sidebar_alpha_fill", 0);
}

void CKestrune_Sidebar::Build(const std::vector<int32_t>& selection)
{
  // 1. A focused text box commits first; that commit may rebuild the rows.
  ReleaseChildFocus();
  // The rows go before the entry list is emptied, since they carry indexes into it. The popup and
  // picker outlive this call through the sidebar's own shared pointers.
  m_lChildren.clear();
  m_picker.Clear();
  m_keyEdit.Clear();
  m_serializer.Clear();
  m_bSoundEvents = false;
  // Copied only after the focus release above, so a commit that changes the caller's list is
  // already reflected in these ids.
  const std::vector<int32_t> ids = selection;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  CLevel* level = m_pEdit ? m_pEdit->m_pLevel : nullptr;

  // 2.
  AddChild(std::make_shared<CUI_Shape>(CIntRect{0, height - kHeaderTop, kWidth, height - kHeaderBottom}));
  // Vertically this is about the middle of the header panel: at a display height of 1080 the panel
  // runs from 995 to 1058 and the title sits at 1026.
  const CIntPoint titleAnchor{12, height - 54};
  // 3.
  if (ids.empty() || !level)
  {
    // With nothing selected the faint title is the level's name, or empty without a level. The
    // limit of 226 is the span from x 12 to the value edge at 238.
    AddText(*this, titleAnchor, kUITextAnchorLeft, level ? level->m_sName : std::string(), m_pFont, 226,
            kFaintTitleColour);
    return;
  }
  // 4.
  AddChild(std::shared_ptr<CUIControl>(m_spKeyEdit));
  AddChild(std::shared_ptr<CUIControl>(m_spPicker));
  CObject* first = CEditSelection::Resolve(ids.front(), *level);
  if (!first)
  {
    ReportAssert("source/Kestrune_ObjectList", 50);
    return;
  }
  // 5.
  if (ids.front() & kObjectIdMapLevel)
  {
    // A map-level id shows only the level name stored in its map area and gets no property rows.
    // Only the first id of the selection decides this.
    const auto* area = dynamic_cast<const CObject_Map_Area*>(first);
    AddText(*this, titleAnchor, kUITextAnchorLeft, area ? area->m_sLevel : std::string(), m_pFont, 226);
    return;
  }
  // 6.
  std::vector<CObject*> objects{first};
  for (size_t i = 1; i < ids.size(); ++i)
  {
    // An unresolved later id is skipped with an assertion, whereas an unresolved first id ends the
    // build, because the first object supplies the kind, the title and the entry list.
    CObject* object = CEditSelection::Resolve(ids[i], *level);
    if (!object)
    {
      ReportAssert("source/Kestrune_ObjectList", 50);
      continue;
    }
    objects.push_back(object);
  }
  const CIntPoint kindAnchor{32, height - 54};
  CObjectDef& def = GetObjectDef(first->m_iKind);
  if (ids.size() > 1)
  {
    const std::string count = " (" + std::to_string(ids.size()) + ")";
    // Rows need one common kind: the entries are listed from the first object and the others are
    // merely compared with it. A selection of several kinds stops after its title.
    const bool oneKind = std::all_of(objects.begin(), objects.end(),
                                     [first](const CObject* object) { return object->m_iKind == first->m_iKind; });
    if (!oneKind)
    {
      AddText(*this, kindAnchor, kUITextAnchorLeft, "Multple objects" + count, m_pFont, 226);
      return;
    }
    AddText(*this, kindAnchor, kUITextAnchorLeft, def.m_sDisplayName + count, m_pFont, 206);
  }
  else
  {
    AddText(*this, kindAnchor, kUITextAnchorLeft, def.m_sDisplayName, m_pFont, 206);
  }
  // 7.
  CImageD3D& icon = def.m_EditIcon;
  // The longer side is scaled to 20 pixels: a 64 by 32 icon gets 20 / 64 = 0.3125 and appears as
  // 20 by 10. The size tests keep the division away from zero. The control points at the
  // definition's own image, which must therefore outlive the row.
  if (icon.IsCreated() && icon.m_iWidth > 0 && icon.m_iHeight > 0)
    AddChild(std::make_shared<CUI_ImageRef>(CIntPoint{17, height - 53}, &icon, kIconColour,
                                            20.0f / static_cast<float>(std::max(icon.m_iWidth, icon.m_iHeight))));

  // 8.
  m_serializer.m_iMode = CSerializer::Mode_PropertyList;
  m_serializer.m_pTargetObject = first;
  first->Serialize(m_serializer);
  // 9.
  for (size_t i = 1; i < objects.size(); ++i)
  {
    // Each further object is visited against the first one, and the compare index returns to 0 so
    // that every pass starts at the first entry.
    m_serializer.m_iMode = CSerializer::Mode_Compare;
    m_serializer.m_pSourceObject = first;
    m_serializer.m_pTargetObject = objects[i];
    m_serializer.m_iCompareIndex = 0;
    objects[i]->Serialize(m_serializer);
  }
  // 10. Only a group that every selected object belongs to.
  const CGroupable* groupable = first->GetGroupable();
  // One object without a group, or with another group id, ends the search: ids 3, 3 and 5 give no
  // group entries.
  for (size_t i = 1; i < objects.size() && groupable; ++i)
  {
    const CGroupable* other = objects[i]->GetGroupable();
    if (!other || other->m_iGroupId != groupable->m_iGroupId)
      groupable = nullptr;
  }
  if (CObject* group = groupable ? CGroupable::FindGroup(*groupable, *level) : nullptr)
  {
    // The group's entries are appended after the compare passes, which therefore see only the
    // first object's own entries. With 12 entries before and 3 from the group, indexes 12 to 14
    // receive the group flag.
    const size_t before = m_serializer.m_lProperties.size();
    m_serializer.BeginListing();
    m_serializer.m_pTargetObject = group;
    group->Serialize(m_serializer);
    for (size_t i = before; i < m_serializer.m_lProperties.size(); ++i)
      m_serializer.m_lProperties[i].m_iFlags |= kPropGroupObject;
  }
  // The serializer lives as long as the sidebar, so its object pointers are dropped here. Its
  // entry list stays, because the rows look up their entries in it by index.
  m_serializer.m_iMode = CSerializer::Mode_Idle;
  m_serializer.m_pSourceObject = nullptr;
  m_serializer.m_pTargetObject = nullptr;

  // 12.
  if (ids.front() & kObjectIdRuntime)
    return;
  // Sound rows belong to one object, so a selection of several ids passes null. A runtime id has
  // returned above with its entries collected but no rows laid out.
  LayOutRows(ids.size() == 1 ? first : nullptr);
}

// Works in two passes: the first counts the visible entries, because the column is stacked upwards
// from the header and its top depends on the number of rows; the second creates the controls from
// top to bottom.
void CKestrune_Sidebar::LayOutRows(const CObject* single)
{
  const int32_t height = g_GameServices.m_iDisplayHeight;
  CLevel* level = m_pEdit ? m_pEdit->m_pLevel : nullptr;
  // 11.
  std::vector<CPropertyEntry>& entries = m_serializer.m_lProperties;
  int32_t visible = 0;
  // The visible row number of the first group-wide entry. It stays -1 without one, which neither
  // separator test below can match, as r starts at 0.
  int32_t separator = -1;
  for (const CPropertyEntry& entry : entries)
  {
    if (entry.m_iFlags & kPropHidden)
      continue;
    if (separator < 0 && (entry.m_iFlags & kPropGroupWide))
      separator = visible;
    ++visible;
  }
  // 13.
  const int32_t bindings = single ? static_cast<int32_t>(single->m_lSoundBindings.size()) : 0;
  // The member keeps the result after layout. The header takes the height of two rows, so it must
  // be counted before the top is computed.
  m_bSoundEvents = single && m_pEdit && ShowsSoundHeader(*single, m_pEdit->m_uViewFilter);
  const int32_t headerRows = m_bSoundEvents ? 2 : 0;
  const int32_t rows = visible + bindings + headerRows;

  // 14-15.
  const int32_t top = height - kHeaderTop - kRowHeight * rows - 2;
  int32_t r = 0;
  for (size_t index = 0; index < entries.size(); ++index)
  {
    const CPropertyEntry& entry = entries[index];
    if (entry.m_iFlags & kPropHidden)
      continue;
    CIntRect rect{0, top + kRowHeight * r, kWidth, top + kRowHeight * r + kRowHeight};
    // The separator is a 2-pixel gap taken from both neighbours: with separator 3, row 2 ends one
    // pixel early and row 3 starts one pixel late.
    if (r == separator)
      rect.top += 1;
    if (r + 1 == separator)
      rect.bottom -= 1;
    ++r;
    const int32_t y = rect.top;
    // The index in the full entry list, not the row number r: hidden entries take an index but no
    // row, and the callbacks look entries up by this number.
    const int32_t i = static_cast<int32_t>(index);
    AddChild(std::make_shared<CUI_Shape>(rect));

    CUIControl* button = nullptr;
    // Swept values, value tables and colours react to dragging as well as clicking; the other rows
    // only to clicks. Both button types share OnRowClick.
    if ((entry.m_iFlags & (kPropSweep | kPropValueTable)) || entry.m_iKind == PropertyKind_Color)
    {
      auto drag = std::make_shared<CUI_SolidDragButton>(rect, IndexFlags(i));
      drag->m_Press = CUICallback(&CKestrune_Sidebar::OnRowDragStart, this);
      drag->m_Drag = CUICallback(&CKestrune_Sidebar::OnRowDrag, this);
      drag->m_DragEnd = CUICallback(&CKestrune_Sidebar::OnRowDragEnd, this);
      drag->m_Click = CUICallback(&CKestrune_Sidebar::OnRowClick, this);
      button = drag.get();
      AddChild(drag);
    }
    else
    {
      auto solid = std::make_shared<CUI_SolidButton>(rect, IndexFlags(i));
      solid->m_Click = CUICallback(&CKestrune_Sidebar::OnRowClick, this);
      button = solid.get();
      AddChild(solid);
    }

    // Bold marks a value that differs from its default. The comparison is on the text, so two
    // spellings of one number count as different.
    CFontBase* font = entry.m_sValue != entry.m_sDefault ? m_pFontBold : m_pFont;
    AddText(*this, CIntPoint{12, y + 24}, kUITextAnchorLeft, TitleCaseKey(entry.m_sKey), font, 144);

    const CIntPoint valueAnchor{kValueRight, y + 24};
    // Mixed is tested before the kind, so a row whose objects disagree shows a star whatever it
    // edits.
    if (entry.m_bMixed)
    {
      auto star = std::make_shared<CUI_Text>(valueAnchor, kUITextAnchorRight, "*", font, kTextColour, 0);
      AddChild(star);
      // This 1 is a marker and not an address. OnRowClick handles mixed entries before it casts
      // the value to a control pointer, and that order must stay.
      button->m_uValue = 1;
    }
    else if (entry.m_pAnimObject)
    {
      AddText(*this, valueAnchor, kUITextAnchorRight, TitleCaseKey(entry.m_sValue), m_pFont, 70);
    }
    else if (entry.m_iKind == PropertyKind_Check)
    {
      // The image is placed by its centre, so half its width is subtracted to end at the value
      // edge: a 24-pixel mark is centred at 226.
      const int32_t w = m_pCheckImage ? m_pCheckImage->m_iWidth : 0;
      AddChild(std::make_shared<CUI_ImageRef>(CIntPoint{kValueRight - w / 2, y + 24}, m_pCheckImage,
                                              entry.m_sValue == "1" ? kCheckOnColour : kCheckOffColour, 1.0f));
    }
    else if (entry.m_iKind == PropertyKind_Angle || entry.m_iKind == PropertyKind_Choice ||
             entry.m_iKind == PropertyKind_FlagSet)
    {
      AddText(*this, valueAnchor, kUITextAnchorRight, TitleCaseKey(entry.m_sValue), font, 70);
    }
    else if (entry.m_iKind == PropertyKind_Color)
    {
      button->m_uValue = reinterpret_cast<uintptr_t>(AddColourSwatch(i, y, entry.m_sValue));
    }
    else if (entry.m_iKind == PropertyKind_ObjectRef)
    {
      AddText(*this, valueAnchor, kUITextAnchorRight, ReferenceText(entry, level), m_pFont, 70);
    }
    else
    {
      // The label replaces "0" or empty text only when the entry has both the flag and a label.
      const bool none = (entry.m_iFlags & kPropZeroIsNone) && entry.m_pszNoneLabel &&
                        (entry.m_sValue == "0" || entry.m_sValue.empty());
      auto box = std::make_shared<CUI_TextBox>(valueAnchor, none ? entry.m_pszNoneLabel : entry.m_sValue.c_str(), font,
                                               kTextColour, IndexFlags(i));
      FitText(*box, valueAnchor, box->m_iAlignment, 70);
      box->m_Changed = CUICallback(&CKestrune_Sidebar::OnTextBoxChanged, this);
      box->m_FocusLost = CUICallback(&CKestrune_Sidebar::OnTextBoxFocusLost, this);
      // Lets a click anywhere on the row focus the box. The raw pointer holds because button and
      // box are children of the same sidebar and are cleared together.
      button->m_uValue = reinterpret_cast<uintptr_t>(box.get());
      AddChild(box);
    }
  }

  // 16.
  if (m_bSoundEvents)
  {
    // The 2-pixel offset and the 94-pixel panel add up to the 96 pixels of the two rows reserved
    // above.
    const int32_t s = top + kRowHeight * visible + 2;
    AddChild(std::make_shared<CUI_Shape>(CIntRect{0, s, kWidth, s + 94}));
    AddText(*this, CIntPoint{12, s + 48}, kUITextAnchorLeft, "Sound Events", m_pFont, 0);
    m_ptSoundAnchor = CIntPoint{kWidth, s + 48};
  }
  // The count is 0 when there is no single object, so the loop body never dereferences a null
  // pointer.
  for (int32_t j = 0; j < bindings; ++j)
  {
    const CSoundBinding& binding = single->m_lSoundBindings[static_cast<size_t>(j)];
    const int32_t y = top + kRowHeight * (visible + headerRows) + kRowHeight * j;
    const CIntRect rect{0, y, kWidth, y + kRowHeight};
    AddChild(std::make_shared<CUI_Shape>(rect));
    // Binding 2 is stored as 0x8002. OnRowClick tells these rows from property rows by the 0x8000
    // bit, so an entry index must stay below 0x8000.
    auto button = std::make_shared<CUI_SolidButton>(rect, IndexFlags(kSoundBindingRow + j));
    button->m_Click = CUICallback(&CKestrune_Sidebar::OnRowClick, this);
    AddChild(button);
    AddText(*this, CIntPoint{12, y + 24}, kUITextAnchorLeft, binding.m_sName, m_pFont, 72);
    AddText(*this, CIntPoint{kValueRight, y + 24}, kUITextAnchorRight, EventDisplayName(binding.m_sSoundEvent),
            m_pFont, 142);
  }
}

CUI_ColoredShape* CKestrune_Sidebar::AddColourSwatch(int32_t index, int32_t y, const std::string& value)
{
  Color32 colour = 0;
  ParseColor(colour, value.c_str());
  CIntRect area{168, y + 12, kValueRight, y + 36};
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  // Moves both edges together, so the area keeps its 70 by 24 size while it is pushed inside the
  // screen margins. For y = -20 the area from -8 to 16 moves down by 18 to 10 to 34. Where
  // opposite limits conflict, the later test wins.
  auto shift = [](int32_t& low, int32_t& high, int32_t by) {
    low += by;
    high += by;
  };
  if (area.left < 10)
    shift(area.left, area.right, 10 - area.left);
  if (area.right > width - 10)
    shift(area.left, area.right, width - 10 - area.right);
  if (area.top < 10)
    shift(area.top, area.bottom, 10 - area.top);
  if (area.bottom > height - 96)
    shift(area.top, area.bottom, height - 96 - area.bottom);

  // A frame one pixel larger on each side, added before the swatch it surrounds. The first 30
  // pixels of the area are left to the alpha indicator.
  AddChild(std::make_shared<CUI_ColoredShape>(
    CIntRect{area.left + 29, area.top - 1, area.right + 1, area.bottom + 1}, 0, kTextColour));
  // The swatch shows the colour fully opaque and the fill shows its alpha alone: 0x80FF0000 gives
  // a swatch of 0xFFFF0000 and a fill of 0x805D5D5D.
  auto swatch = std::make_shared<CUI_ColoredShape>(CIntRect{area.left + 30, area.top, area.right, area.bottom},
                                                   IndexFlags(index), colour | 0xFF000000u);
  AddChild(swatch);
  const CIntPoint centre{area.left + 13, (area.top + area.bottom) / 2};
  AddChild(std::make_shared<CUI_ImageRef>(centre, &m_imgAlphaBkg, kTextColour, 0.5f));
  auto fill = std::make_shared<CUI_ImageRef>(centre, &m_imgAlphaFill, (colour & 0xFF000000u) | 0x5D5D5Du, 0.5f);
  AddChild(fill);
  // The value popup changes the alpha indicator through the swatch.
  swatch->m_uValue = reinterpret_cast<uintptr_t>(fill.get());
  return swatch.get();
}

void CKestrune_Sidebar::OnRowClick(void* context, CUIControl* button)
{
  auto* sidebar = static_cast<CKestrune_Sidebar*>(context);
  if (!sidebar || !button)
    return;
  // A commit below rebuilds the rows: the button stays alive until the end.
  const std::shared_ptr<CUIControl> keep = button->weak_from_this().lock();
  // 1.
  if (CUIRoot* root = sidebar->GetRoot(); root && root->GetFocus().get() != button)
  {
    // Taking the focus from a text box runs OnTextBoxFocusLost, which commits its value. If that
    // rebuilt the rows, this button is no longer a child and its index may name another entry, so
    // the click ends here.
    root->ClearFocus();
    if (!sidebar->HasChild(button))
      return;
  }
  // 2.
  sidebar->m_picker.Clear();
  CEdit* edit = sidebar->m_pEdit;
  CLevel* level = edit ? edit->m_pLevel : nullptr;
  if (!level || edit->m_Selection.m_lSelected.empty())
    return;
  CObject* first = CEditSelection::Resolve(edit->m_Selection.m_lSelected.front(), *level);
  if (!first)
    return;
  // 3.
  const uint32_t value = button->GetFlagsValue();
  // Must come before the entry lookup, where a binding's number would be taken for an entry index.
  if (value & kSoundBindingRow)
  {
    sidebar->PickSoundEvent(button, nullptr, static_cast<int32_t>(value));
    return;
  }
  // 4.
  const int32_t index = EntryIndexOf(*button);
  std::vector<CPropertyEntry>& entries = sidebar->m_serializer.m_lProperties;
  if (index < 0 || index >= static_cast<int32_t>(entries.size()))
  {
    ReportAssert("source/Edit/Kestrune_Sidebar", 1088);
    return;
  }
  // This refers into the list that a committed value can cause to be rebuilt, so every branch
  // returns straight after ApplyValue and does not touch the entry again.
  const CPropertyEntry& entry = entries[static_cast<size_t>(index)];
  if (entry.m_bMixed)
  {
    // Clicking a mixed row commits the entry's default value, not the value of any one object.
    sidebar->ApplyValue(entry, CPropertyValue::Text(entry.m_sDefault.c_str()), true);
    return;
  }
  // 5.
  if (entry.m_pAnimObject)
  {
    sidebar->OpenKindPicker(button, index, first);
    return;
  }
  // 6.
  auto* valueControl = reinterpret_cast<CUIControl*>(static_cast<uintptr_t>(button->m_uValue));
  switch (entry.m_iKind)
  {
  case PropertyKind_Check:
    // Toggles between 0 and 1; any text other than "1" counts as off and becomes 1.
    sidebar->ApplyValue(entry, CPropertyValue::Int(entry.m_sValue == "1" ? 0 : 1), true);
    return;
  case PropertyKind_Color:
    if (valueControl)
      valueControl->SetFocus();
    return;
  default:
    break;
  }
  // The upper bound is a literal, so a picker kind numbered above 22 would fall through to the
  // text-box case until this test is widened.
  if (entry.m_iKind == PropertyKind_Angle || (entry.m_iKind >= PropertyKind_Choice && entry.m_iKind <= 22))
  {
    sidebar->OpenKindPicker(button, index, first);
    return;
  }
  // The cast yields null for a row without a value control, and the click then does nothing.
  if (auto* box = dynamic_cast<CUI_TextBox*>(valueControl))
    box->SetFocus();
}

namespace
{
// The entry of a row's text box, or null (with an assertion) when its index
// lies outside the list.
const CPropertyEntry* BoxEntry(CKestrune_Sidebar& sidebar, const CUIControl& box, int line)
{
  // Both text-box callbacks come through here; `line` only tells them apart in the assertion.
  const int32_t index = CKestrune_Sidebar::EntryIndexOf(box);
  const std::vector<CPropertyEntry>& entries = sidebar.m_serializer.m_lProperties;
  if (index < 0 || index >= static_cast<int32_t>(entries.size()))
  {
    ReportAssert("source/Edit/Kestrune_Sidebar", line);
    return nullptr;
  }
  return &entries[static_cast<size_t>(index)];
}
} // namespace

void CKestrune_Sidebar::OnTextBoxChanged(void* context, CUIControl* textBox)
{
  auto* sidebar = static_cast<CKestrune_Sidebar*>(context);
  auto* box = dynamic_cast<CUI_TextBox*>(textBox);
  if (!sidebar || !box)
    return;
  // Every change is applied at once but uncommitted; the commit follows in OnTextBoxFocusLost.
  if (const CPropertyEntry* entry = BoxEntry(*sidebar, *box, 1034))
    sidebar->ApplyValue(*entry, CPropertyValue::Text(box->m_sText.c_str()), false);
}

void CKestrune_Sidebar::OnTextBoxFocusLost(void* context, CUIControl* textBox)
{
  auto* sidebar = static_cast<CKestrune_Sidebar*>(context);
  auto* box = dynamic_cast<CUI_TextBox*>(textBox);
  if (!sidebar || !box)
    return;
  // The commit may rebuild the rows and drop this box, while the value passed on only points at
  // the box's text. Holding the box keeps that text alive for the whole call.
  const std::shared_ptr<CUIControl> keep = box->weak_from_this().lock();
  if (const CPropertyEntry* entry = BoxEntry(*sidebar, *box, 1195))
    sidebar->ApplyValue(*entry, CPropertyValue::Text(box->m_sText.c_str()), true);
}

int32_t CKestrune_Sidebar::EntryIndexOf(const CUIControl& control)
{
  // A sign-extended 24-bit number.
  const uint32_t low = control.GetFlagsValue() & 0xFFFFFFu;
  // Moving bit 23 into the sign bit and shifting back restores negative numbers: 0xFFFFFF becomes
  // -1, while 5 stays 5. The callers reject negative results as out of range.
  return static_cast<int32_t>(low << 8) >> 8;
}
