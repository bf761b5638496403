/*
 * Draws and drives a pop-up menu whose entries form a tree, each level laid out as a grid of
 * columns beside the entry that opened it. Entries hang below a hidden root item; Open records the
 * top level, lays out the whole tree and gives the menu the focus. Input reaches an item first,
 * which moves the focus, opens or closes a submenu or reports a command, and hands on to the menu
 * what it does not use. The menu then cancels, edits a filter text or passes the key on. Child
 * rectangles are relative to their parents, so moving the menu's own rectangle scrolls all open
 * levels together.
 */
#include "UI/UI_TreeSelect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "UI/UI_Text.h"
#include "Vantro/FontBase.h"
#include "Vantro/Image.h"
#include "Vantro/Input.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/Str.h"
#include "Vantro/System.h"

// A missing system or sound object does not silence the event; only an existing sound object with
// m_bSoundOff set does.
void PostTreeSelectSound(uint32_t eventId)
{
  const CSound_Wwise* sound = g_pSystem ? g_pSystem->m_pSound : nullptr;
  if (sound && sound->m_bSoundOff)
    return;
  AK::SoundEngine::PostEvent(eventId, kTreeSelectSoundObject);
}

// This counter is the clock for highlight fades, scrolling and the filter caret. Without an
// application it stays at 0, so timed effects stand still.
int32_t TreeSelectFrame()
{
  const CApp* app = g_pSystem ? g_pSystem->GetApplication() : nullptr;
  return app ? app->m_iFrameCounter.load() : 0;
}

namespace
{
// Buttons and stick directions are merged here, so the handlers below test one mask for each
// direction, and pause acts as back.
constexpr uint32_t kMaskUp = kUIButton_Up | kUIButton_StickUp;
constexpr uint32_t kMaskDown = kUIButton_Down | kUIButton_StickDown;
constexpr uint32_t kMaskRight = kUIButton_Right | kUIButton_StickRight;
constexpr uint32_t kMaskLeft = kUIButton_Left | kUIButton_StickLeft;
constexpr uint32_t kMaskBack = kUIButton_Back | kUIButton_Pause;
constexpr uint32_t kMaskDirections = kMaskUp | kMaskDown | kMaskRight | kMaskLeft;

CRectF ToRectF(const CIntRect& r)
{
  return CRectF{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                static_cast<float>(r.bottom)};
}

// An empty rectangle is not neutral here: its zeros take part in the minimum and maximum. Start
// from a real rectangle, as GetGridBounds does with its first child.
void Union(CIntRect& into, const CIntRect& r)
{
  into.left = std::min(into.left, r.left);
  into.top = std::min(into.top, r.top);
  into.right = std::max(into.right, r.right);
  into.bottom = std::max(into.bottom, r.bottom);
}

const CInputState* PointerDevice() { return g_pSystem ? &g_pSystem->m_aInputStates[0] : nullptr; }

bool StartsWith(const std::string& text, const std::string& prefix)
{
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Takes the text by value, so a stored label keeps its case when it is compared with the filter.
std::string Lowered(std::string text)
{
  StrToLower(text);
  return text;
}
} // namespace

// ---- Items -----------------------------------------------------------------

CUI_TreeSelectItem::CUI_TreeSelectItem() { m_uFlags = kUIFlag_HitTestable; }

// The value shares m_uFlags with the flag bits. Shifting up by 8 and back down copies bit 23 into
// the top byte, which restores the sign: a masked 0xFFFFFF reads as -1, while 0x000005 stays 5.
int32_t CUI_TreeSelectItem::GetValue() const
{
  return static_cast<int32_t>((m_uFlags & kUIFlag_ValueMask) << 8) >> 8;
}

// The cast relies on each child being a tree item, so no other kind of control may be added below
// an item. An index past the end gives null.
CUI_TreeSelectItem* CUI_TreeSelectItem::Child(size_t index) const
{
  return index < m_lChildren.size() ? static_cast<CUI_TreeSelectItem*>(m_lChildren[index].get()) : nullptr;
}

// The null for the root keeps the menu from being cast to an item, and marks the end for code that
// climbs the tree.
CUI_TreeSelectItem* CUI_TreeSelectItem::ParentItem() const
{
  // The root item's parent is the menu itself.
  return IsRootItem() ? nullptr : static_cast<CUI_TreeSelectItem*>(m_pParent);
}

// Back on a top-level item has no submenu to close, so it is handed to the menu as a cancel.
bool CUI_TreeSelectItem::IsTopLevel() const { return m_pMenu && m_pParent == m_pMenu->m_spRootItem.get(); }

// Asked after a callback has run: an item held by a shared pointer may still exist although the
// callback took it out of the tree.
bool CUI_TreeSelectItem::StillAttached() const { return m_pParent && m_pParent->HasChild(this); }

bool CUI_TreeSelectItem::IsRootItem() const { return m_pMenu && m_pMenu->m_spRootItem.get() == this; }

// Searches by pointer, so the cost grows with the number of siblings. Gives -1 without a parent or
// when the parent no longer lists this item.
int32_t CUI_TreeSelectItem::IndexInParent() const
{
  if (!m_pParent)
    return -1;
  const auto& list = m_pParent->m_lChildren;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this)
      return static_cast<int32_t>(i);
  return -1;
}

float CUI_TreeSelectItem::Scale() const { return m_pMenu ? m_pMenu->m_fScale : 1.0f; }

// Converts an unscaled length to whole pixels: at scale 1.5, 20 becomes 30 and 25 becomes 38. Each
// length is rounded on its own, and halves such as R(20) / 2 are integer divisions, so layout and
// drawing must use the same expression to agree.
int32_t CUI_TreeSelectItem::R(float v) const { return RoundHalfAway(v * Scale()); }

CFontBase* CUI_TreeSelectItem::MenuFont() const { return m_pMenu ? m_pMenu->m_pFont : nullptr; }

// Measured at font scale 1; callers apply the menu scale themselves. Gives 0 without a font.
float CUI_TreeSelectItem::LabelWidth() const
{
  CFontBase* font = MenuFont();
  return font ? font->GetTextWidth(m_sLabel.c_str(), static_cast<int>(m_sLabel.size()), 1.0f) : 0.0f;
}

// Renders the label on first use and keeps the image. Code that changes m_sLabel afterwards has to
// release m_LabelImage, or the old text stays on screen. False means there is no font or the image
// could not be made.
bool CUI_TreeSelectItem::EnsureLabelImage()
{
  if (m_LabelImage.IsCreated())
    return true;
  CFontBase* font = MenuFont();
  if (!font)
    return false;
  font->RenderTextToImage(m_sLabel.c_str(), static_cast<int>(m_sLabel.size()), m_LabelImage, 0, 0, 0, nullptr);
  return m_LabelImage.IsCreated();
}

// Turns the fixed-point fade value into a float in which kFixedOne is 1.0.
float CUI_TreeSelectItem::HighlightNow() const
{
  return static_cast<float>(m_Highlight.GetValue(TreeSelectFrame())) / static_cast<float>(kFixedOne);
}

// Sets up an item that is identified by its command and appends it here. The value bits get
// kTreeSelectNoValue, while the other flags stay as they were. A null shortcut leaves the item's
// present one alone. The child list owns the item; the returned pointer does not.
CUI_TreeSelectItem* CUI_TreeSelectItem::FillItem(const std::shared_ptr<CUI_TreeSelectItem>& item, const char* command,
                                                 const char* label, CImageBase* icon, const char* shortcut)
{
  item->m_pMenu = m_pMenu;
  item->m_sCommand = command ? command : "";
  item->m_uFlags = (item->m_uFlags & ~kUIFlag_ValueMask) | kTreeSelectNoValue;
  item->m_bDisabled = false;
  item->m_bChecked = false;
  const bool hasIcon = icon && icon->IsCreated();
  // Null and empty labels differ: null shows the command text, or nothing when there is a usable
  // icon, while an empty label stays empty.
  if (label)
    item->m_sLabel = label;
  else
    item->m_sLabel = hasIcon ? "" : item->m_sCommand;
  item->m_pIcon = hasIcon ? icon : nullptr;
  if (shortcut)
    item->m_sShortcut = shortcut;
  AddChild(item);
  return item.get();
}

// Sets up an item that is identified by a number, of which only the bits inside kUIFlag_ValueMask
// are kept. A null label becomes the decimal number even when there is an icon. The command is
// cleared because ApplyFilter tells the two kinds of entry apart by an empty command.
CUI_TreeSelectItem* CUI_TreeSelectItem::FillValueItem(const std::shared_ptr<CUI_TreeSelectItem>& item, int32_t value,
                                                      const char* label, CImageBase* icon, const char* shortcut)
{
  item->m_pMenu = m_pMenu;
  item->m_uFlags = (item->m_uFlags & ~kUIFlag_ValueMask) | (static_cast<uint32_t>(value) & kUIFlag_ValueMask);
  item->m_bDisabled = false;
  item->m_bChecked = false;
  item->m_sLabel = label ? label : std::to_string(value);
  const bool hasIcon = icon && icon->IsCreated();
  item->m_pIcon = hasIcon ? icon : nullptr;
  if (shortcut)
    item->m_sShortcut = shortcut;
  item->m_sCommand.clear();
  AddChild(item);
  return item.get();
}

CUI_TreeSelectItem* CUI_TreeSelectItem::AddItem(const char* command, const char* label, CImageBase* icon,
                                                const char* shortcut)
{
  return FillItem(std::make_shared<CUI_TreeSelectItem>(), command, label, icon, shortcut);
}

CUI_TreeSelectItem* CUI_TreeSelectItem::AddValueItem(int32_t value, const char* label, CImageBase* icon,
                                                     const char* shortcut)
{
  return FillValueItem(std::make_shared<CUI_TreeSelectItem>(), value, label, icon, shortcut);
}

// Shows the text as disabled rows, one for each line, followed by the entry that carries the
// command. Keyboard and button movement skips the rows because they are disabled.
void CUI_TreeSelectItem::AddConfirm(const char* command, const char* text, const char* label, const char* /*backLabel*/)
{
  const std::string all = text ? text : "";
  size_t start = 0;
  while (start < all.size())
  {
    // The last line has no newline, so the failed search is capped at the text's size.
    // "Sure?\nReally" gives the ranges 0-5 and 6-12, then start becomes 13 and the loop ends.
    const size_t end = std::min(all.find('\n', start), all.size());
    // An empty line ends the text, so "A\n\nB" adds only the row "A".
    if (end == start)
      break;
    AddValueItem(0, all.substr(start, end - start).c_str())->m_bDisabled = true;
    start = end + 1;
  }
  AddItem(command, label);
}

// Places all children of the given parent, not those of this item, which lends only its scale and
// arrow image. Coordinates are relative to the parent: x is the grid's left edge, y its wanted
// vertical centre, and top and bottom are the limits. The column and row counts stored here are
// what GetGridBounds and FindGridNeighbour work from.
void CUI_TreeSelectItem::LayoutChildren(CUI_TreeSelectItem* parent, int32_t x, int32_t y, int32_t top, int32_t bottom)
{
  CUI_TreeSelectItem& p = *parent;
  const int32_t n = static_cast<int32_t>(p.m_lChildren.size());
  if (n == 0)
    return;
  const float k = Scale();
  CImageBase* arrow = m_pMenu ? m_pMenu->m_pArrowImage : nullptr;
  const int32_t arrowWidth = arrow ? arrow->m_iWidth : 0;

  // These describe the whole grid, so Render can indent each row alike. They are cleared first
  // because the children may have changed since the last layout.
  p.m_bHasIconAndLabelChildren = p.m_bHasIconOnlyChildren = p.m_bHasCheckedChildren = false;
  int32_t widest = 0;
  for (int32_t i = 0; i < n; ++i)
  {
    CUI_TreeSelectItem& c = *p.Child(static_cast<size_t>(i));
    if (c.m_pIcon)
    {
      if (c.m_sLabel.empty())
        p.m_bHasIconOnlyChildren = true;
      else
        p.m_bHasIconAndLabelChildren = true;
    }
    int32_t width = RoundHalfAway(c.LabelWidth() * k);
    if (c.HasChildren())
      width += R(static_cast<float>(arrowWidth + 10));
    if (c.m_bChecked)
      p.m_bHasCheckedChildren = true;
    widest = std::max(widest, width);
  }
  if (p.m_bHasIconOnlyChildren)
    widest += R(30) + R(20) / 2;
  else if (p.m_bHasIconAndLabelChildren)
    widest += R(20) + R(20) / 2;
  if (p.m_bHasCheckedChildren)
    widest += R(20) + R(20) / 2;

  // Both minimums of 1 guard the divisions below when the scale or the room is tiny. With 450
  // pixels of room and rows of 40, 11 rows fit; 25 children then need (25 + 10) / 11 = 3 columns
  // holding 11, 11 and 3.
  const int32_t h = std::max(1, R(40));
  const int32_t fitting = std::max(1, (bottom - top) / h);
  const int32_t columns = (n + fitting - 1) / fitting;
  // A full column holds the rows that fit; the last column takes the rest.
  const int32_t rows = std::min(n, fitting);
  p.m_iColumns = columns;
  p.m_iRows = rows;

  const int32_t block = rows * h;
  // Centres the block on y, lifts it off the bottom limit, then pushes it below the top limit. The
  // top is applied last and so wins when the block is too tall. With y 0, a block of 200 and
  // bottom 80, the start moves from -100 to -120.
  int32_t y0 = std::min(y - block / 2, bottom - block);
  y0 = std::max(y0, top + R(20) / 2);
  const int32_t columnWidth = widest + R(20);
  for (int32_t i = 0; i < n; ++i)
  {
    CUI_TreeSelectItem& c = *p.Child(static_cast<size_t>(i));
    // Children fill one column downwards before the next begins; FindGridNeighbour depends on this
    // order.
    const int32_t column = i / rows, row = i % rows;
    c.m_Rect.left = x + column * columnWidth;
    c.m_Rect.top = y0 + row * h;
    c.m_Rect.right = c.m_Rect.left + columnWidth;
    c.m_Rect.bottom = c.m_Rect.top + h;
    // The submenu goes right of the last column, whichever column its item is in: with two columns
    // of 100, an item in the first gets x = 202. The limits are shifted into the item's own
    // coordinates. Closed submenus are laid out too, so expanding one needs no new layout.
    if (c.HasChildren())
      c.Child(0)->LayoutChildren(&c, (columns - column) * columnWidth + 2, h / 2, top - c.m_Rect.top,
                                 bottom - c.m_Rect.top);
  }
}

// Gives the grid's absolute rectangle with a margin above and below, or an empty one without
// children. Three children are enough: the first fixes the top left, the end of the first column
// the bottom, and the last child the right edge. LayoutChildren must have run before.
CIntRect CUI_TreeSelectItem::GetGridBounds() const
{
  const int32_t n = static_cast<int32_t>(m_lChildren.size());
  if (n == 0)
    return CIntRect{};
  const int32_t rows = m_iRows > 0 ? std::min(m_iRows, n) : n;
  CIntRect bounds = Child(0)->GetAbsoluteRect();
  Union(bounds, Child(static_cast<size_t>(rows - 1))->GetAbsoluteRect());
  Union(bounds, Child(static_cast<size_t>(n - 1))->GetAbsoluteRect());
  bounds.top -= R(20) / 2;
  bounds.bottom += R(20) / 2;
  return bounds;
}

// Walks from this item in one direction, passing over disabled entries, and gives null at the edge
// instead of wrapping round. With 11 rows, index 13 is column 1, row 2, so right leads to 24 and
// left to 2.
CUI_TreeSelectItem* CUI_TreeSelectItem::FindGridNeighbour(int32_t stepX, int32_t stepY)
{
  CUI_TreeSelectItem* parent = ParentItem();
  const int32_t index = IndexInParent();
  if (!parent || index < 0)
    return nullptr;
  const int32_t n = static_cast<int32_t>(parent->m_lChildren.size());
  const int32_t columns = std::max(1, parent->m_iColumns);
  const int32_t rows = parent->m_iRows > 0 ? parent->m_iRows : (n + columns - 1) / columns;
  const int32_t column = index / rows, row = index % rows;
  for (int32_t step = 1;; ++step)
  {
    int32_t at = -1;
    if (stepX == 0)
    {
      const int32_t r = row + step * stepY;
      if (r < 0 || r >= rows)
        return nullptr;
      at = column * rows + r;
    }
    else
    {
      const int32_t c = column + step * stepX;
      if (c < 0 || c >= columns)
        return nullptr;
      at = c * rows + row;
    }
    // The last column may be shorter than the others: with 25 children in 11 rows, going right
    // from index 14 asks for 25, which does not exist.
    if (at >= n)
      return nullptr;
    CUI_TreeSelectItem* item = parent->Child(static_cast<size_t>(at));
    if (!item->m_bDisabled)
      return item;
    // A zero step would return to this same disabled item on each turn, so the loop has to end
    // here.
    if (stepX == 0 && stepY == 0)
      return nullptr;
  }
}

// Searches depth first, starting with this item, and gives the first match. Null is treated as an
// empty command and therefore matches the first item that has none.
CUI_TreeSelectItem* CUI_TreeSelectItem::FindByCommand(const char* command)
{
  if (m_sCommand == (command ? command : ""))
    return this;
  for (size_t i = 0; i < m_lChildren.size(); ++i)
    if (CUI_TreeSelectItem* found = Child(i)->FindByCommand(command))
      return found;
  return nullptr;
}

// Same depth-first order as FindByCommand, this item included, so the first of several equal
// values wins.
CUI_TreeSelectItem* CUI_TreeSelectItem::FindByValue(int32_t value)
{
  if (GetValue() == value)
    return this;
  for (size_t i = 0; i < m_lChildren.size(); ++i)
    if (CUI_TreeSelectItem* found = Child(i)->FindByValue(value))
      return found;
  return nullptr;
}

// Frees the text images of the whole subtree. The texts stay, and drawing an item renders its
// image again.
void CUI_TreeSelectItem::ReleaseLabelImages()
{
  m_LabelImage.Release();
  m_ShortcutImage.Release();
  for (size_t i = 0; i < m_lChildren.size(); ++i)
    Child(i)->ReleaseLabelImages();
}

// Opens the path from the root down to this item and closes the other branches beside it, so one
// chain of submenus is open at a time. The root is left out because Open expands it. The focus
// ends on this item.
void CUI_TreeSelectItem::Expand()
{
  if (IsRootItem())
    return;
  for (CUI_TreeSelectItem* node = this; node && !node->IsRootItem();)
  {
    CUIControl* parent = node->m_pParent;
    if (!parent)
      break;
    // At each level on the way up, only the node on the path stays expanded.
    for (size_t i = 0; i < parent->m_lChildren.size(); ++i)
    {
      auto* sibling = static_cast<CUI_TreeSelectItem*>(parent->m_lChildren[i].get());
      sibling->m_bExpanded = sibling == node;
    }
    node = static_cast<CUI_TreeSelectItem*>(parent);
  }
  // The loop above also marked this item, but a leaf has no submenu to show.
  if (!HasChildren())
    m_bExpanded = false;
  if (m_pMenu)
    m_pMenu->ScrollToShow(this);
  SetFocus();
  // A submenu left open below a child from an earlier visit is closed, so expanding shows just the
  // direct children. The images of the level that disappears are freed.
  for (size_t i = 0; i < m_lChildren.size(); ++i)
  {
    CUI_TreeSelectItem* child = Child(i);
    if (child->m_bExpanded)
    {
      child->m_bExpanded = false;
      for (size_t j = 0; j < child->m_lChildren.size(); ++j)
        child->Child(j)->ReleaseLabelImages();
    }
  }
}

// Closes the submenu, scrolls back to the grid this item stands in and frees the images no longer
// shown. The focus is not moved; the back handling does that after the call.
void CUI_TreeSelectItem::Collapse()
{
  m_bExpanded = false;
  if (CUI_TreeSelectItem* parent = ParentItem())
  {
    if (m_pMenu)
      m_pMenu->ScrollToShow(parent);
    parent->SetFadeFull();
  }
  for (size_t i = 0; i < m_lChildren.size(); ++i)
    Child(i)->ReleaseLabelImages();
}

// The way in for buttons and keys. Expand has to come first because it puts the focus on this
// item. If all children are disabled, the focus stays here.
void CUI_TreeSelectItem::ExpandAndFocusFirst()
{
  Expand();
  for (size_t i = 0; i < m_lChildren.size(); ++i)
  {
    CUI_TreeSelectItem* child = Child(i);
    if (!child->m_bDisabled)
    {
      child->SetFocus();
      child->SetFadeFull();
      break;
    }
  }
  PostTreeSelectSound(kTreeSelectSoundSelect);
}

// Carries out a leaf. The command "$back" acts like the back button and is not reported through
// m_Command; any other command is.
void CUI_TreeSelectItem::Activate()
{
  // The callbacks may clear the menu: this item stays alive until the end.
  const std::shared_ptr<CUIControl> keep = shared_from_this();
  CUI_TreeSelect* menu = m_pMenu;
  if (m_sCommand == "$back")
  {
    CUI_TreeSelectItem* parent = IsTopLevel() ? nullptr : ParentItem();
    // The parent is held as well, since StillAttached is asked on it after a callback that may
    // have removed it.
    const std::shared_ptr<CUIControl> keepParent = parent ? parent->shared_from_this() : nullptr;
    if (menu)
      menu->m_Back(this);
    if (parent && parent->StillAttached())
    {
      parent->Collapse();
      parent->SetFocus();
      parent->SetFadeFull();
    }
    PostTreeSelectSound(kTreeSelectSoundBack);
    return;
  }
  // Decided before the callback, which might change the item. "resume" is the one command that
  // plays no select sound.
  const bool resume = m_sCommand == "resume";
  if (menu)
    menu->m_Command(this);
  if (!resume)
    PostTreeSelectSound(kTreeSelectSoundSelect);
}

// Starts the highlight fade towards full, and OnFocusLost starts it back to 0. On a choice row the
// first checked child is brought to full as well.
void CUI_TreeSelectItem::OnFocus()
{
  m_Highlight.Restart(TreeSelectFrame(), kFixedOne, kTreeSelectFadeFrames);
  if (m_bChoiceRow)
  {
    for (size_t i = 0; i < m_lChildren.size(); ++i)
    {
      if (Child(i)->m_bChecked)
      {
        Child(i)->SetFadeFull();
        break;
      }
    }
  }
}

void CUI_TreeSelectItem::OnFocusLost() { m_Highlight.Restart(TreeSelectFrame(), 0, kTreeSelectFadeFrames); }

// An open submenu lies outside its item's rectangle, so the children are tested before the item's
// own bounds. Later children are asked first. Right and bottom edges are exclusive, so a pixel
// between two rows belongs to only one of them.
CUIControl* CUI_TreeSelectItem::HitTest(const CIntPoint& point)
{
  if (m_bExpanded)
  {
    for (size_t i = m_lChildren.size(); i-- > 0;)
      if (CUIControl* hit = m_lChildren[i]->HitTest(point))
        return hit;
  }
  if (!(m_uFlags & kUIFlag_HitTestable))
    return nullptr;
  const CIntRect r = GetAbsoluteRect();
  return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom ? this : nullptr;
}

// The capture ties the release to this item; OnPointerUp then checks whether the pointer is still
// over it.
void CUI_TreeSelectItem::OnPointerDown(const CIntPoint&, const CInputEvent&)
{
  if (!m_bDisabled)
    SetCapture();
}

// The focus follows the pointer, except in a menu opened with the mouse button held, until the
// menu's OnPointerUp clears that flag.
void CUI_TreeSelectItem::OnPointerMove(const CIntPoint&, const CInputEvent&)
{
  if (!m_pMenu || !m_pMenu->m_bOpenedWithMouse)
    SetFocus();
}

// Letting go away from the item cancels the click, but the capture is given up either way. A leaf
// is activated; an item with children toggles its submenu. The item is held because activation may
// clear the menu.
void CUI_TreeSelectItem::OnPointerUp(const CInputEvent&)
{
  const std::shared_ptr<CUIControl> keep = shared_from_this();
  ReleaseCapture();
  if (!IsHovered() || m_bDisabled)
    return;
  if (!HasChildren())
    Activate();
  else if (m_bExpanded)
    Collapse();
  else
    Expand();
}

void CUI_TreeSelectItem::OnButtonDown(uint32_t buttons, const CInputEvent& event) { HandleButtons(buttons, event); }

// Does one action for each call, even when several bits are set: up comes first, then down, right,
// left, back and use.
void CUI_TreeSelectItem::HandleButtons(uint32_t buttons, const CInputEvent& event)
{
  const std::shared_ptr<CUIControl> keep = shared_from_this();
  // For such an item any button counts as use, back and directions included. While disabled it
  // swallows them all.
  if (m_bAcceptsAnyButton)
  {
    if (m_bDisabled)
      return;
    if (HasChildren())
      ExpandAndFocusFirst();
    else
      Activate();
    return;
  }
  auto moveTo = [](CUI_TreeSelectItem* neighbour) {
    PostTreeSelectSound(kTreeSelectSoundMove);
    neighbour->SetFocus();
  };
  if (buttons & kMaskUp)
  {
    if (CUI_TreeSelectItem* neighbour = FindGridNeighbour(0, -1))
      moveTo(neighbour);
  }
  else if (buttons & kMaskDown)
  {
    if (CUI_TreeSelectItem* neighbour = FindGridNeighbour(0, 1))
      moveTo(neighbour);
  }
  else if (buttons & kMaskRight)
  {
    // Another column to the right has priority, so right opens a submenu only where there is no
    // neighbour to move to.
    if (CUI_TreeSelectItem* neighbour = FindGridNeighbour(1, 0))
      moveTo(neighbour);
    else if (HasChildren())
    {
      PostTreeSelectSound(kTreeSelectSoundMove);
      ExpandAndFocusFirst();
    }
  }
  else if (buttons & kMaskLeft)
  {
    // In the leftmost column left means back, so it runs through the same closing steps.
    if (CUI_TreeSelectItem* neighbour = FindGridNeighbour(-1, 0))
      moveTo(neighbour);
    else
      HandleButtons(kUIButton_Back, event);
  }
  else if (buttons & kMaskBack)
  {
    CUI_TreeSelectItem* parent = ParentItem();
    // From the top level only the back bits are handed on, so the menu does nothing but cancel.
    if (!parent || IsTopLevel())
    {
      if (m_pMenu)
        m_pMenu->OnButtonDown(buttons & kMaskBack, event);
      return;
    }
    // Keeps the parent alive through the callback, because it is examined and used afterwards.
    const std::shared_ptr<CUIControl> keepParent = parent->shared_from_this();
    if (m_pMenu)
      m_pMenu->m_Back(this);
    // The callback may have closed the menu: then only the sound is left.
    if (parent->StillAttached())
    {
      parent->Collapse();
      parent->SetFocus();
      parent->SetFadeFull();
    }
    PostTreeSelectSound(kTreeSelectSoundBack);
  }
  else if (buttons & kUIButton_Use)
  {
    if (m_bDisabled)
      return;
    if (HasChildren())
      ExpandAndFocusFirst();
    else
      Activate();
  }
}

// Order matters: an item that accepts any button first claims keys that produce a character,
// unless a modifier is held. Keys that stand for buttons come next, and what is left goes to the
// menu, where it can edit the filter.
void CUI_TreeSelectItem::OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event)
{
  const std::shared_ptr<CUIControl> keep = shared_from_this();
  if (m_bAcceptsAnyButton && character != 0 && !UIModifierHeld(PointerDevice()) && !m_bDisabled)
  {
    HandleButtons(kUIButton_Use, event);
    return;
  }
  if (ForwardKeyAsButton(key))
    return;
  if (m_pMenu)
    m_pMenu->OnKeyDown(key, character, event);
}

// The room is given in screen pixels but the cut is made in the unscaled image: a room of 150 at
// scale 1.5 shows 100 image pixels. A negative room is clamped to 0 and draws nothing.
void CUI_TreeSelectItem::DrawLabel(std::vector<CImageD3D*>& scratch, float x, float top, Color32 colour, float scale,
                                   float maxWidth)
{
  if (!EnsureLabelImage())
    return;
  const float width = static_cast<float>(m_LabelImage.m_iWidth);
  // A label longer than its room is cut at the room, never drawn beyond it.
  const float visible = std::clamp(maxWidth / scale, 0.0f, width);
  if (visible <= 0.0f)
    return;
  m_LabelImage.Draw(scratch, CVector2{x, top}, CVector2{0.0f, 0.0f},
                    CVector2{visible, static_cast<float>(m_LabelImage.m_iHeight)}, DrawMode_Alpha, colour,
                    CVector2{scale, scale});
}

// Paints from back to front: panel, highlight, open mark, check mark, icon, label and arrow, then
// the open submenu. The root has no look of its own and only passes on to its children.
void CUI_TreeSelectItem::Render(std::vector<CImageD3D*>& scratch)
{
  if (IsRootItem())
  {
    CUIControl::Render(scratch);
    return;
  }
  CUI_TreeSelectItem* parent = ParentItem();
  CUI_TreeSelect* menu = m_pMenu;
  if (!parent || !menu)
    return;
  const float k = Scale();
  const CIntRect a = GetAbsoluteRect();
  const float cy = static_cast<float>(a.top + (a.bottom - a.top) / 2);

  // The first child paints the panel for the whole grid, so it appears once. This relies on that
  // child being drawn before its siblings, which it would otherwise cover.
  if (parent->m_lChildren.front().get() == this)
    FillRect(scratch, ToRectF(parent->GetGridBounds()), CDrawParams(DrawMode_Alpha, 0xC0E0E0E0));

  if (!m_bDisabled)
  {
    const bool hovered = IsHovered();
    // A press shows only while the pointer is over the item. Once it slides off, the fill falls
    // back to the focus look, matching the cancelled click in OnPointerUp.
    if (HasCapture() && hovered)
      FillRect(scratch, ToRectF(a), CDrawParams(DrawMode_Add, 0x30FFFFFF));
    else if (HasFocus())
    {
      const Color32 fill = hovered || menu->m_bOpenedWithMouse ? 0x18FFFFFF : 0x30FFFFFF;
      FillRect(scratch, ToRectF(a), CDrawParams(DrawMode_Add, fill));
      // The shortcut appears only beside the focused item, outside its right edge. ScrollToShow
      // adds room for it.
      if (!m_sShortcut.empty() && menu->m_pKeyCapImage)
      {
        CImageBase& cap = *menu->m_pKeyCapImage;
        const float capX = static_cast<float>(a.right + R(20) / 2);
        CImageBase::DrawCentered(cap, scratch, CVector2{capX, cy}, DrawMode_Alpha, 0xFFFFFFFF, CVector2{k, k});
        if (!m_ShortcutImage.IsCreated() && menu->m_pOutlineFont)
          menu->m_pOutlineFont->RenderOutlinedTextToImage(scratch, m_sShortcut.c_str(),
                                                          static_cast<int>(m_sShortcut.size()), m_ShortcutImage, 0, 0,
                                                          0, 0, nullptr);
        if (m_ShortcutImage.IsCreated())
        {
          const float textX = capX + static_cast<float>(R(cap.m_iWidth / 2.0f + 2.0f));
          const float textTop = cy - static_cast<float>(R(m_ShortcutImage.m_iHeight / 2.0f + 1.0f));
          m_ShortcutImage.Draw(scratch, CVector2{textX, textTop}, CVector2{0.0f, 0.0f},
                               CVector2{static_cast<float>(m_ShortcutImage.m_iWidth),
                                        static_cast<float>(m_ShortcutImage.m_iHeight)},
                               DrawMode_PreMulAlpha, 0xFFFFFFFF, CVector2{k, k});
        }
      }
    }
    // A short bar at the left edge, a quarter of the row high, marks the item whose submenu is
    // open.
    if (m_bExpanded && HasChildren())
    {
      const float barHeight = static_cast<float>(a.bottom - a.top) / 4.0f;
      FillRect(scratch,
               CRectF{static_cast<float>(a.left), cy - barHeight / 2.0f, static_cast<float>(a.left) + 2.0f * k,
                      cy + barHeight / 2.0f},
               CDrawParams(DrawMode_Alpha, 0xB0FFFFFF));
    }
  }

  const Color32 textColour = m_bDisabled ? 0xFF808080 : 0xFF5D5D5D;
  // An icon beside a label is toned down, while one that stands alone is drawn in full. Disabled
  // items get a faint tint in both cases.
  const Color32 iconColour = m_bDisabled ? 0x60404040 : (!m_sLabel.empty() ? 0xA0404040 : 0xFFFFFFFF);
  float x = static_cast<float>(a.left + R(20) / 2);
  if (m_bChecked && menu->m_pCheckImage && menu->m_pCheckImage->m_iWidth > 0)
  {
    CImageBase& check = *menu->m_pCheckImage;
    const float s = static_cast<float>(R(20)) / static_cast<float>(check.m_iWidth);
    CImageBase::DrawCentered(check, scratch, CVector2{x + static_cast<float>(R(20) / 2 + R(2)), cy}, DrawMode_Alpha,
                             textColour, CVector2{s, s});
  }
  // The indent depends on the grid, not on this item, so unchecked rows line up with checked ones.
  if (parent->m_bHasCheckedChildren)
    x += static_cast<float>(R(20) / 2 + R(20));
  if (m_pIcon)
  {
    const int32_t s = m_sLabel.empty() ? R(40) : R(26);
    // The longer side sets the scale, which keeps the icon's proportions, and the minimum of 1
    // avoids a division by zero.
    const float side = static_cast<float>(std::max(1, std::max(m_pIcon->m_iWidth, m_pIcon->m_iHeight)));
    const float iconScale = static_cast<float>(s) / side * k;
    CImageBase::DrawCentered(*m_pIcon, scratch, CVector2{x + static_cast<float>(s) / 2.0f + static_cast<float>(R(2)), cy},
                             DrawMode_Alpha, iconColour, CVector2{iconScale, iconScale});
  }
  if (parent->m_bHasIconOnlyChildren)
    x += static_cast<float>(R(40) + R(20) / 2);
  else if (parent->m_bHasIconAndLabelChildren)
    x += static_cast<float>(R(26) + R(20) / 2);

  CFontBase* font = MenuFont();
  if (font)
  {
    // With m_iAscent 20, m_iSmallAscent 10 and scale 1, the label's top lies 15 pixels above the
    // row's middle.
    const float top = cy - static_cast<float>(R(static_cast<float>(font->m_iAscent) - font->m_iSmallAscent / 2.0f));
    CImageBase* arrow = HasChildren() ? menu->m_pArrowImage : nullptr;
    // The same arrow width plus 10 that LayoutChildren reserves, so a long label is cut before it
    // can reach the arrow.
    const float arrowRoom = arrow ? static_cast<float>(R(static_cast<float>(arrow->m_iWidth + 10))) : 0.0f;
    DrawLabel(scratch, x, top, textColour, k, static_cast<float>(a.right) - x - arrowRoom);
    if (arrow)
    {
      // The arrow follows the end of the text, not the right edge of the column.
      const float ax = x + static_cast<float>(R(LabelWidth()) + R(arrow->m_iWidth / 2.0f + 8.0f));
      CImageBase::DrawCentered(*arrow, scratch, CVector2{ax, cy}, DrawMode_Alpha, iconColour, CVector2{k, k});
    }
  }
  if (m_bExpanded && HasChildren())
    CUIControl::Render(scratch);
}

// Gathers children whose labels begin with the same word into submenus of at least threshold
// entries. "Map A", "Map B", "Map C" and "Quit" with threshold 3 become "Map", holding "A", "B"
// and "C", and "Quit". When all children share the word, keep leaves the labels alone; otherwise
// the word moves up into the item's own label.
void CUI_TreeSelectItem::GroupByPrefix(CUI_TreeSelectItem* item, int32_t threshold, bool keep)
{
  if (!item)
    return;
  // Where the search for the next word begins. It moves forward only when all labels share a
  // prefix that has to stay.
  size_t g = 0;
  for (size_t j = 0; j < item->m_lChildren.size();)
  {
    CUI_TreeSelectItem* child = item->Child(j);
    const std::string& label = child->m_sLabel;
    const size_t separator = label.size() > g + 1 ? label.find_first_of(" /", g + 1) : std::string::npos;
    if (separator == std::string::npos)
    {
      ++j;
      continue;
    }
    // These are copies because the loops below cut the very label that the reference points to.
    const std::string prefix = label.substr(0, separator + 1);
    const std::string name = prefix.substr(0, prefix.size() - 1);
    // Counts from this child onwards, since earlier ones were already passed over. A count equal
    // to the whole list is therefore possible only at j = 0.
    size_t count = 1;
    for (size_t i = j + 1; i < item->m_lChildren.size(); ++i)
      count += StartsWith(item->Child(i)->m_sLabel, prefix) ? 1 : 0;

    if (count == item->m_lChildren.size())
    {
      // Either the search start moves past the shared prefix or the labels lose it. Each restart
      // from the first child thus has less text left to look at, which ends the repetition.
      if (keep)
        g = prefix.size();
      else
      {
        item->m_sLabel += " " + name;
        item->m_LabelImage.Release();
        for (size_t i = 0; i < item->m_lChildren.size(); ++i)
        {
          CUI_TreeSelectItem* c = item->Child(i);
          c->m_sLabel.erase(0, prefix.size());
          c->m_LabelImage.Release();
        }
        g = 0;
      }
      j = 0;
      continue;
    }
    if (count < static_cast<size_t>(threshold))
    {
      ++j;
      continue;
    }

    auto group = std::make_shared<CUI_TreeSelectItem>();
    group->m_pMenu = item->m_pMenu;
    group->m_uFlags = (group->m_uFlags & ~kUIFlag_ValueMask) | kTreeSelectNoValue;
    group->m_sLabel = name;
    group->m_pParent = item;
    // Collects what remains at this level in its old order: the children already passed, then the
    // later ones that do not match. The group is inserted afterwards at the place of its first
    // member.
    std::vector<std::shared_ptr<CUIControl>> kept(item->m_lChildren.begin(), item->m_lChildren.begin() + j);
    for (size_t i = j; i < item->m_lChildren.size(); ++i)
    {
      auto& c = item->m_lChildren[i];
      auto* entry = static_cast<CUI_TreeSelectItem*>(c.get());
      if (StartsWith(entry->m_sLabel, prefix))
      {
        entry->m_sLabel.erase(0, prefix.size());
        entry->m_LabelImage.Release();
        entry->m_pParent = group.get();
        group->m_lChildren.push_back(c);
      }
      else
        kept.push_back(c);
    }
    // Grouping inside the group can leave it with fewer children than the threshold, so the size
    // is checked again. With threshold 3, "Map A 1" to "Map A 3" and "Map B 1" to "Map B 3" beside
    // "Quit" leave "Map" just two subgroups; it is dissolved and they return as "Map A" and "Map
    // B".
    GroupByPrefix(group.get(), threshold, false);
    if (group->m_lChildren.size() < static_cast<size_t>(threshold))
    {
      std::vector<std::shared_ptr<CUIControl>> back;
      for (auto& c : group->m_lChildren)
      {
        auto* entry = static_cast<CUI_TreeSelectItem*>(c.get());
        // Uses the group's present label rather than the first word, because the inner pass may
        // have added further shared words to it.
        entry->m_sLabel = group->m_sLabel + " " + entry->m_sLabel;
        entry->m_pParent = item;
        back.push_back(c);
      }
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(j), back.begin(), back.end());
      item->m_lChildren.swap(kept);
      // Steps over the returned entries. They still share the prefix, so looking at them again
      // would form the same group without end.
      j += std::max<size_t>(1, back.size());
    }
    else
    {
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(j), group);
      item->m_lChildren.swap(kept);
      ++j;
    }
  }
}

// ---- The menu --------------------------------------------------------------

CUI_TreeSelect::CUI_TreeSelect() : m_spRootItem(std::make_shared<CUI_TreeSelectItem>())
{
  // The root does not pass through FillItem, so it gets its menu here; items added below copy the
  // pointer from their parent.
  m_spRootItem->m_pMenu = this;
}

CUI_TreeSelectItem* CUI_TreeSelect::AddItem(const char* command, const char* label, CImageBase* icon,
                                            const char* shortcut)
{
  return m_spRootItem->AddItem(command, label, icon, shortcut);
}

CUI_TreeSelectItem* CUI_TreeSelect::AddValueItem(int32_t value, const char* label, CImageBase* icon,
                                                 const char* shortcut)
{
  return m_spRootItem->AddValueItem(value, label, icon, shortcut);
}

// For an item the caller has created, for example of a derived class. It is filled in just as
// AddItem fills its own.
CUI_TreeSelectItem* CUI_TreeSelect::AttachItem(const std::shared_ptr<CUI_TreeSelectItem>& item, const char* command,
                                               const char* label, CImageBase* icon, const char* shortcut)
{
  return m_spRootItem->FillItem(item, command, label, icon, shortcut);
}

CUI_TreeSelectItem* CUI_TreeSelect::AttachValueItem(const std::shared_ptr<CUI_TreeSelectItem>& item, int32_t value,
                                                    const char* label, CImageBase* icon, const char* shortcut)
{
  return m_spRootItem->FillValueItem(item, value, label, icon, shortcut);
}

// Returns the menu to an empty state for new entries. The focus is dropped before the items go,
// and the saved records go too, or SaveRootItems would keep the old ones at the next Open.
void CUI_TreeSelect::Clear()
{
  if (CUIRoot* root = GetRoot())
    root->ClearFocus();
  CloseModal();
  m_spRootItem->CUIControl::Clear();
  m_spRootItem->m_bDisabled = false;
  m_spRootItem->m_bExpanded = false;
  m_spRootItem->m_LabelImage.Release();
  m_iScrollEndFrame = -1;
  m_iScrollDuration = 0;
  m_sFilterText.clear();
  m_iFilterCursor = 0;
  m_FilterImage.Release();
  m_sFilterImageText.clear();
  m_lRootRecords.clear();
  m_bSorted = false;
  m_bTitleCase = false;
  m_iGroupThreshold = 0;
  // A real scale differs from 0, so the next Layout treats it as a change and releases the label
  // images.
  m_fScale = 0.0f;
}

// Taken once, while the list is still unfiltered. ApplyFilter calls Open again with a reduced
// list, and the early return keeps that list from replacing the full one. Only the top level is
// recorded, and an entry rebuilt by the filter has just these fields.
void CUI_TreeSelect::SaveRootItems()
{
  if (!m_lRootRecords.empty())
    return;
  for (size_t i = 0; i < m_spRootItem->m_lChildren.size(); ++i)
  {
    const CUI_TreeSelectItem* item = m_spRootItem->Child(i);
    CRootRecord record;
    record.m_iValue = item->GetValue();
    record.m_sCommand = item->m_sCommand;
    record.m_sLabel = item->m_sLabel;
    record.m_sShortcut = item->m_sShortcut;
    record.m_pIcon = item->m_pIcon;
    m_lRootRecords.push_back(std::move(record));
  }
}

// Needs at least one entry; otherwise it reports an assert and leaves the menu unchanged. The
// focus goes to the menu itself, so no entry is highlighted until a direction or the pointer picks
// one.
void CUI_TreeSelect::Open(const CIntPoint& position, const CIntRect& area, float scale, int64_t value)
{
  if (!m_spRootItem->HasChildren())
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  SaveRootItems();
  m_Rect = CIntRect{};
  m_iValue = value;
  // HitTest looks at the children of expanded items only, so the entries could not be hit without
  // this.
  m_spRootItem->m_bExpanded = true;
  const CInputState* device = PointerDevice();
  // Remembers that the press which opened the menu is still held; this holds back focus by pointer
  // movement and softens the highlight.
  m_bOpenedWithMouse = device && (device->m_uHeld & kUIMouseLeftHeld) != 0;
  Layout(position, scale, area);

  // Empties the child list before adding the root item, so opening again does not list it twice.
  // The former children live until this function returns.
  std::vector<std::shared_ptr<CUIControl>> removed;
  removed.swap(m_lChildren);
  AddChild(m_spRootItem);
  SetFocus();
}

// Lays the tree out around the menu's origin, then moves the menu so the top grid is centred
// across position.x and pushed into the area. The rectangles are zeroed first, so an old position
// does not enter the measured bounds. Any scroll offset is reset.
void CUI_TreeSelect::Layout(const CIntPoint& position, float scale, const CIntRect& area)
{
  if (scale != m_fScale)
    m_spRootItem->ReleaseLabelImages();
  m_Position = position;
  m_fScale = scale;
  m_Area = area;
  m_Rect = CIntRect{};
  m_spRootItem->m_Rect = CIntRect{};
  if (!m_spRootItem->HasChildren())
    return;
  const int32_t areaHeight = area.bottom - area.top;
  // The limits are given relative to the position: at y 300 in an area 720 high they are -300 and
  // 420.
  m_spRootItem->Child(0)->LayoutChildren(m_spRootItem.get(), 0, 0, -position.y, areaHeight - position.y);

  const CIntRect bounds = m_spRootItem->GetGridBounds();
  const int32_t w = bounds.right - bounds.left;
  const int32_t h = bounds.bottom - bounds.top;
  // Moves a span inside its limits: 900 with size 200 and an upper limit of 1000 starts at 800. A
  // span hanging over both edges gets both shifts: for -50 to 250 in 0 to 200 they are 50 and -50,
  // so it stays centred.
  auto fit = [](int32_t start, int32_t size, int32_t low, int32_t high) {
    int32_t shift = 0;
    if (start < low)
      shift += low - start;
    if (start + size > high)
      shift -= start + size - high;
    return start + shift;
  };
  const int32_t x0 = fit(position.x + bounds.left - w / 2, w, area.left, area.right);
  const int32_t y0 = fit(position.y + bounds.top, h, area.top, area.bottom);
  // Turns the wanted grid corner back into the menu's origin, since the grid may begin left of or
  // above it.
  m_Rect.left = x0 - bounds.left;
  m_Rect.top = y0 - bounds.top;
  m_Rect.right = m_Rect.left + w;
  m_Rect.bottom = m_Rect.top + h;
  // Render adds the scroll offset to this fixed edge, so offsets do not pile up from frame to
  // frame.
  m_iBaseLeft = m_Rect.left;
  m_iScrollTarget = 0;
  m_iScrollStart = 0;
}

// Expands the item and shows it already scrolled. The timer is cleared after Expand, which started
// it, so the offset is at its target at once. Null when no item has the command.
CUI_TreeSelectItem* CUI_TreeSelect::OpenItem(const char* command)
{
  CUI_TreeSelectItem* item = m_spRootItem->FindByCommand(command);
  if (!item)
    return nullptr;
  item->Expand();
  m_iScrollEndFrame = -1;
  m_iScrollDuration = 0;
  return item;
}

CUI_TreeSelectItem* CUI_TreeSelect::SelectItem(const char* command)
{
  CUI_TreeSelectItem* item = m_spRootItem->FindByCommand(command);
  if (!item)
    return nullptr;
  // Checked before the layout, which reserves room for check marks, and expanded after it, because
  // scrolling measures the new rectangles. Expand comes after the timer is cleared, so here the
  // scroll is animated.
  item->m_bChecked = true;
  Layout(m_Position, m_fScale, m_Area);
  m_iScrollEndFrame = -1;
  m_iScrollDuration = 0;
  item->Expand();
  return item;
}

// Changes the whole tree with a list of pending items instead of recursion. The flag makes
// ApplyFilter repeat this for the entries it rebuilds.
void CUI_TreeSelect::TitleCaseLabels()
{
  m_bTitleCase = true;
  std::vector<CUI_TreeSelectItem*> pending{m_spRootItem.get()};
  while (!pending.empty())
  {
    CUI_TreeSelectItem* item = pending.back();
    pending.pop_back();
    StrToTitle(item->m_sLabel);
    item->m_LabelImage.Release();
    for (size_t i = 0; i < item->m_lChildren.size(); ++i)
      pending.push_back(item->Child(i));
  }
}

// Eases between start and target. From 0 to -200, a quarter of the time gives s = 0.15625 and an
// offset of -31; half the time gives -100. Without a duration, or once it has run out, the result
// is the target.
int32_t CUI_TreeSelect::ScrollOffsetNow() const
{
  float f = 1.0f;
  if (m_iScrollDuration > 0)
  {
    const int32_t elapsed = TreeSelectFrame() - (m_iScrollEndFrame - m_iScrollDuration);
    f = std::clamp(static_cast<float>(elapsed) / static_cast<float>(m_iScrollDuration), 0.0f, 1.0f);
  }
  const float s = f * f * (3.0f - 2.0f * f);
  return RoundHalfAway(static_cast<float>(m_iScrollStart) + static_cast<float>(m_iScrollTarget - m_iScrollStart) * s);
}

// Scrolls sideways until the item's submenu fits the right edge of the area; for a leaf, the grid
// it stands in counts. A widest edge of 1400 in an area ending at 1280 gives the target -120, and
// a grid that fits gives 0, which scrolls back.
void CUI_TreeSelect::ScrollToShow(CUI_TreeSelectItem* item)
{
  if (!item)
    return;
  if (!item->HasChildren())
    item = item->ParentItem();
  if (!item)
    return;
  m_iScrollStart = m_iScrollTarget;
  // Edges measured with the menu at its base left.
  const int32_t shift = m_Rect.left - m_iBaseLeft;
  int32_t widest = std::numeric_limits<int32_t>::min();
  for (size_t i = 0; i < item->m_lChildren.size(); ++i)
  {
    CUI_TreeSelectItem* child = item->Child(i);
    int32_t right = child->GetAbsoluteRect().right - shift;
    // The key cap and its text reach beyond the item's right edge, so they count towards the width
    // that has to stay visible.
    if (!child->m_sShortcut.empty())
    {
      const int32_t capWidth = m_pKeyCapImage ? m_pKeyCapImage->m_iWidth : 0;
      const float textWidth =
          m_pOutlineFont ? m_pOutlineFont->GetTextWidth(child->m_sShortcut.c_str(),
                                                        static_cast<int>(child->m_sShortcut.size()), 1.0f)
                         : 0.0f;
      right += RoundHalfAway(static_cast<float>(capWidth) / 2.0f + textWidth + 12.0f);
    }
    widest = std::max(widest, right);
  }
  m_iScrollTarget = widest > m_Area.right ? m_Area.right - widest : 0;
  m_iScrollDuration = kTreeSelectScrollFrames;
  m_iScrollEndFrame = TreeSelectFrame() + kTreeSelectScrollFrames;
}

void CUI_TreeSelect::Render(std::vector<CImageD3D*>& scratch)
{
  if (!m_spRootItem->HasChildren())
    return;
  const int32_t width = m_Rect.right - m_Rect.left;
  // The menu is moved before anything is drawn, and the entries follow because their rectangles
  // are relative to it.
  m_Rect.left = m_iBaseLeft + ScrollOffsetNow();
  m_Rect.right = m_Rect.left + width;

  if (!m_sFilterText.empty() && m_pOutlineFont)
  {
    // The filter image is made again only when the text has changed or the image has been
    // released.
    if (m_sFilterImageText != m_sFilterText || !m_FilterImage.IsCreated())
    {
      m_pOutlineFont->RenderOutlinedTextToImage(scratch, m_sFilterText.c_str(), static_cast<int>(m_sFilterText.size()),
                                                m_FilterImage, 0, 0, 0, 0, nullptr);
      m_sFilterImageText = m_sFilterText;
    }
    // Anchored to the first entry, so the filter line sits above the grid and scrolls along with
    // it.
    const CIntRect first = m_spRootItem->Child(0)->GetAbsoluteRect();
    const float k = m_fScale;
    auto r = [k](float v) { return static_cast<float>(RoundHalfAway(v * k)); };
    const CVector2 at{static_cast<float>(first.left), static_cast<float>(first.top) - (r(20) / 2 + r(30))};
    if (m_FilterImage.IsCreated())
      m_FilterImage.Draw(scratch, at, CVector2{0.0f, 0.0f},
                         CVector2{static_cast<float>(m_FilterImage.m_iWidth), static_cast<float>(m_FilterImage.m_iHeight)},
                         DrawMode_PreMulAlpha, 0xFFFFFFFF, CVector2{1.0f, 1.0f});
    // Blinks on the frame counter: the caret shows in frames 31 to 59 of each 60. Its place is the
    // width of the text before the cursor, which is a byte index.
    if (TreeSelectFrame() % 60 > 30)
    {
      const float caretX =
          at.x + m_pOutlineFont->GetTextWidth(m_sFilterText.c_str(), m_iFilterCursor, 1.0f) - r(2);
      m_pOutlineFont->DrawText(scratch, "|", CVector2{caretX, at.y}, 0xFFFFFFFF, 0.0f, 1.0f);
    }
  }
  CUIControl::Render(scratch);
}

void CUI_TreeSelect::OnPointerUp(const CInputEvent&) { m_bOpenedWithMouse = false; }

// The menu has the focus right after Open, and the first direction press only moves it to the
// first entry. Back raises the cancel callback, during which the menu is kept alive.
void CUI_TreeSelect::OnButtonDown(uint32_t buttons, const CInputEvent&)
{
  const std::shared_ptr<CUIControl> keep = shared_from_this();
  if ((buttons & kMaskDirections) && HasFocus() && m_spRootItem->HasChildren())
    m_spRootItem->Child(0)->SetFocus();
  if (buttons & kMaskBack)
    m_Cancel(this);
}

// Keys that stand for buttons come first. With the filter off the rest goes to the parent; with it
// on, a character edits the filter and anything unused is reported through m_Key.
void CUI_TreeSelect::OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event)
{
  const std::shared_ptr<CUIControl> keep = shared_from_this();
  if (ForwardKeyAsButton(key))
    return;
  if (!m_bFilterEnabled)
  {
    if (m_pParent)
      m_pParent->OnKeyDown(key, character, event);
    return;
  }
  // Saved before the edit, because ApplyFilter puts both back when the new text matches no entry.
  const std::string previousText = m_sFilterText;
  const int32_t previousCursor = m_iFilterCursor;
  int32_t cursor = m_iFilterCursor;
  // A backspace counts as handled even if it removed nothing, so it filters again instead of
  // reaching m_Key.
  if (character != 0 && EditTextAtCursor(m_sFilterText, cursor, character))
  {
    m_iFilterCursor = cursor;
    ApplyFilter(previousText, previousCursor);
    return;
  }
  // A key nothing used: its code sits in the value slot while the callback runs.
  const uint64_t saved = m_uValue;
  m_uValue = key;
  m_Key(this);
  m_uValue = saved;
}

// Rebuilds the top level from the saved records whose labels contain the filter text, ignoring
// case, then opens the menu again in the same place. An edit that would leave no entry is undone.
void CUI_TreeSelect::ApplyFilter(const std::string& previousText, int32_t previousCursor)
{
  CUIRoot* root = GetRoot();
  // Held by a shared pointer so the focus can be given back if the edit is refused.
  const std::shared_ptr<CUIControl> focused = root ? root->GetFocus() : nullptr;
  if (root)
    root->ClearFocus();
  StrToLower(m_sFilterText);

  CUI_TreeSelectItem& top = *m_spRootItem;
  std::vector<std::shared_ptr<CUIControl>> aside;
  // The present entries are set aside, not destroyed, so they can return unchanged with their
  // submenus and states.
  aside.swap(top.m_lChildren);
  for (const CRootRecord& record : m_lRootRecords)
  {
    // An erased filter shows everything again.
    if (!m_sFilterText.empty() && StrFind(Lowered(record.m_sLabel), m_sFilterText.c_str()) < 0)
      continue;
    const char* shortcut = record.m_sShortcut.empty() ? nullptr : record.m_sShortcut.c_str();
    if (!record.m_sCommand.empty())
      AddItem(record.m_sCommand.c_str(), record.m_sLabel.c_str(), record.m_pIcon, shortcut);
    else
      AddValueItem(record.m_iValue, record.m_sLabel.c_str(), record.m_pIcon, shortcut);
  }
  // No match: with "Map" and "Quit" listed, typing "x" leaves the list, text, cursor and focus as
  // they were.
  if (!top.HasChildren())
  {
    m_sFilterText = previousText;
    m_iFilterCursor = previousCursor;
    top.m_lChildren.swap(aside);
    if (focused)
      focused->SetFocus();
    return;
  }
  // Sorting comes before title case and grouping, so it compares the labels as recorded, and
  // grouping, which cuts labels, comes last. Equal labels keep their recorded order.
  if (m_bSorted)
    std::stable_sort(top.m_lChildren.begin(), top.m_lChildren.end(), [](const auto& a, const auto& b) {
      return static_cast<const CUI_TreeSelectItem*>(a.get())->m_sLabel <
             static_cast<const CUI_TreeSelectItem*>(b.get())->m_sLabel;
    });
  if (m_bTitleCase)
    TitleCaseLabels();
  // The root's label is not drawn, so a prefix shared by all entries has to stay in them; hence
  // keep is true.
  if (m_iGroupThreshold > 0)
    CUI_TreeSelectItem::GroupByPrefix(&top, m_iGroupThreshold, true);
  // Open gives the focus to the menu itself, so the first entry can be focused only afterwards.
  Open(m_Position, m_Area, m_fScale, m_iValue);
  if (top.HasChildren())
    top.Child(0)->SetFocus();
}
