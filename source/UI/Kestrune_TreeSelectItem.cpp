/*
 * Lays out, draws and steers a tree menu whose option rows can carry a line of alternatives.
 * LayoutChildren places a level and recurses into its submenus, and drawing relies on the
 * rectangles it leaves behind. Left and right presses go from OnButtonDown to StepChoice, which
 * moves the check mark and activates the chosen alternative, while other presses go on to
 * HandleButtons. Render draws the open level, and RenderAlternatives adds the choices of the
 * focused row.
 */
#include "UI/Kestrune_TreeSelectItem.h"

#include <algorithm>
#include <cmath>

#include "Kestrune_GameServices.h"
#include "Vantro/FontBase.h"
#include "Vantro/Image.h"
#include "Vantro/RenderShapes.h"

namespace
{
constexpr uint32_t kMaskRight = kUIButton_Right | kUIButton_StickRight;
constexpr uint32_t kMaskLeft = kUIButton_Left | kUIButton_StickLeft;
constexpr uint32_t kMaskVertical = kUIButton_Up | kUIButton_StickUp | kUIButton_Down | kUIButton_StickDown;

// Eases 0 to 1 with no slope at either end: 0.25 gives about 0.16, 0.5 stays 0.5 and 1 stays 1.
float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

float FadeNow(const CUI_TreeSelectItem& item) { return item.HighlightNow(); }
} // namespace

// Call this before adding items: those added earlier hang under the old root, which the menu lets
// go here.
void UseKestruneItems(CUI_TreeSelect& menu)
{
  auto root = std::make_shared<CUI_TreeSelectItemKestrune>();
  // LayoutChildren takes its area from this pointer, and Render draws no label for an item without
  // one.
  root->m_pMenu = &menu;
  menu.m_spRootItem = root;
}

CUI_TreeSelectItem* CUI_TreeSelectItemKestrune::AddItem(const char* command, const char* label, CImageBase* icon,
                                                        const char* shortcut)
{
  return FillItem(std::make_shared<CUI_TreeSelectItemKestrune>(), command, label, icon, shortcut);
}

CUI_TreeSelectItem* CUI_TreeSelectItemKestrune::AddValueItem(int32_t value, const char* label, CImageBase* icon,
                                                             const char* shortcut)
{
  return FillValueItem(std::make_shared<CUI_TreeSelectItemKestrune>(), value, label, icon, shortcut);
}

void CUI_TreeSelectItemKestrune::AddConfirm(const char* command, const char* question, const char* label,
                                            const char* backLabel)
{
  // Disabled so that StepChoice and the drawing treat it as plain text; a null question becomes an
  // empty line.
  AddValueItem(0, question ? question : "")->m_bDisabled = true;
  AddItem(command, label);
  AddItem("$back", backLabel);
}

bool CUI_TreeSelectItemKestrune::IsDigitRow() const
{
  // The first label stands for the whole row. LayoutChildren makes the same test for its cell
  // width, so the two have to change together.
  const CUI_TreeSelectItem* first = Child(0);
  return m_bChoiceRow && first && first->m_sLabel == "0";
}

bool CUI_TreeSelectItemKestrune::IsLanguageRow() const
{
  const CUI_TreeSelectItem* first = Child(0);
  return m_bChoiceRow && first && first->m_sCommand == "lang_en";
}

// Places the children of the parent passed in, not those of this item, which only lends its scale
// and menu. Rectangles are relative to the parent, and the parent's own rectangle must already be
// set.
void CUI_TreeSelectItemKestrune::LayoutChildren(CUI_TreeSelectItem* parent, int32_t x, int32_t y, int32_t top,
                                                int32_t bottom)
{
  CUI_TreeSelectItem& p = *parent;
  const int32_t n = static_cast<int32_t>(p.m_lChildren.size());
  if (n == 0)
    return;
  const float k = Scale();

  if (p.m_bChoiceRow)
  {
    p.m_iColumns = n;
    p.m_iRows = 1;
    const CUI_TreeSelectItem& first = *p.Child(0);
    int32_t w = R(180);
    int32_t shift = 0;
    if (first.m_sLabel == "0")
      w = R(30);
    else if (first.m_sCommand == "lang_en")
      w = R(60);
    else
      shift = (w - RoundHalfAway(first.LabelWidth() * 0.8f * k)) / 2;
    const int32_t screenHeight = g_GameServices.m_iDisplayHeight;
    const int32_t x0 = R(20) + RoundHalfAway(kChoiceRowStart * static_cast<float>(screenHeight)) - shift;
    const CIntPoint at = p.GetAbsolutePos();
    for (int32_t i = 0; i < n; ++i)
    {
      CUI_TreeSelectItem& c = *p.Child(static_cast<size_t>(i));
      // For a submenu x is minus the row's absolute position, so adding that position back leaves
      // the cells measured from the row itself.
      c.m_Rect.left = x + x0 + i * w + at.x;
      c.m_Rect.top = y + R(5) + at.y;
      c.m_Rect.right = c.m_Rect.left + w;
      c.m_Rect.bottom = c.m_Rect.top + R(50);
    }
    return;
  }

  p.m_iColumns = 1;
  p.m_iRows = n;
  float widest = 0.0f;
  for (int32_t i = 0; i < n; ++i)
    widest = std::max(widest, p.Child(static_cast<size_t>(i))->LabelWidth());
  const int32_t w = RoundHalfAway(widest * k);
  const CIntRect area = m_pMenu ? m_pMenu->m_Area : CIntRect{};
  // Rows shrink to fit the area but never grow past the full height. At scale 1, 20 items in 600
  // pixels get 30 each, while 5 items get 50 rather than 120. The lower bound keeps a row at least
  // one pixel high.
  const int32_t h = std::max(1, std::min(R(50), (area.bottom - area.top) / n));
  for (int32_t i = 0; i < n; ++i)
  {
    CUI_TreeSelectItem& c = *p.Child(static_cast<size_t>(i));
    c.m_Rect.left = x;
    c.m_Rect.top = y + i * h;
    c.m_Rect.right = x + R(20) + w;
    c.m_Rect.bottom = c.m_Rect.top + h;
  }
  // Each submenu starts at the menu's own origin: it replaces the level.
  for (int32_t i = 0; i < n; ++i)
  {
    CUI_TreeSelectItem& c = *p.Child(static_cast<size_t>(i));
    if (!c.HasChildren())
      continue;
    // Needs the rectangles set by the loop above. An item at a height of 150 passes -150 down,
    // which cancels its own offset for the children.
    const CIntPoint at = c.GetAbsolutePos();
    c.Child(0)->LayoutChildren(&c, -at.x, -at.y, top - c.m_Rect.top, bottom - c.m_Rect.top);
  }
}

bool CUI_TreeSelectItemKestrune::StepChoice(int32_t direction)
{
  const int32_t n = static_cast<int32_t>(m_lChildren.size());
  // With nothing checked, a step right takes the first enabled alternative and a step left finds
  // none.
  int32_t i = -1;
  for (int32_t at = 0; at < n; ++at)
    if (Child(static_cast<size_t>(at))->m_bChecked)
    {
      i = at;
      break;
    }
  int32_t j = -1;
  if (direction > 0)
  {
    // Disabled places are skipped and the ends do not wrap: from 1, with 2 disabled, a step right
    // lands on 3.
    for (int32_t at = i + 1; at < n && j < 0; ++at)
      if (!Child(static_cast<size_t>(at))->m_bDisabled)
        j = at;
  }
  else
  {
    for (int32_t at = i - 1; at >= 0 && j < 0; --at)
      if (!Child(static_cast<size_t>(at))->m_bDisabled)
        j = at;
  }
  if (j < 0 || j == i)
    return false;
  if (i >= 0)
  {
    Child(static_cast<size_t>(i))->m_bChecked = false;
    Child(static_cast<size_t>(i))->OnFocusLost();
  }
  CUI_TreeSelectItem* chosen = Child(static_cast<size_t>(j));
  chosen->m_bChecked = true;
  chosen->OnFocus();
  // Activated last, so whatever the command runs already sees the new check mark.
  chosen->Activate();
  return true;
}

void CUI_TreeSelectItemKestrune::OnButtonDown(uint32_t buttons, const CInputEvent& event)
{
  // Keeps this item alive until the handler returns, even if the action it starts drops the item
  // from its menu.
  const std::shared_ptr<CUIControl> keep = shared_from_this();
  // A sideways press ends here on ordinary items too, while one combined with up or down is
  // handled as vertical. Right wins when both sides are pressed.
  if ((buttons & (kMaskRight | kMaskLeft)) && !(buttons & kMaskVertical))
  {
    if (m_bChoiceRow)
      StepChoice((buttons & kMaskRight) ? 1 : -1);
    return;
  }
  if ((buttons & kUIButton_Use) && m_bChoiceRow)
    return;
  HandleButtons(buttons, event);
}

void CUI_TreeSelectItemKestrune::OnPointerUp(const CInputEvent& event)
{
  if (m_bChoiceRow)
  {
    // The base handler is skipped, so the pointer capture has to be given up here.
    ReleaseCapture();
    return;
  }
  CUI_TreeSelectItem::OnPointerUp(event);
}

void CUI_TreeSelectItemKestrune::Render(std::vector<CImageD3D*>& scratch)
{
  // An open item draws only its children, and the sibling test below hides the rest of its level,
  // so one level shows at a time.
  if (m_bExpanded && HasChildren())
  {
    CUIControl::Render(scratch);
    return;
  }
  CUIControl* parent = m_pParent;
  if (IsRootItem() || !parent || !m_pMenu)
    return;
  for (const auto& sibling : parent->m_lChildren)
    if (static_cast<const CUI_TreeSelectItem*>(sibling.get())->m_bExpanded)
      return;
  CFontBase* font = MenuFont();
  if (!font)
    return;

  const float k = Scale();
  const auto& level = *static_cast<const CUI_TreeSelectItem*>(parent);
  const CIntRect a = GetAbsoluteRect();
  // Uses the full row height even when rows have been squeezed, so the text centre stays at a
  // fixed distance from the row's top.
  const float cy = static_cast<float>(a.top) + static_cast<float>(R(50) / 2);
  // Puts the middle of the small letters on the row's centre line: an ascent of 40 and a small
  // ascent of 20 lift the label by 30 before scaling.
  const float lift = static_cast<float>(R(static_cast<float>(font->m_iAscent) - font->m_iSmallAscent / 2.0f));
  float x = static_cast<float>(a.left + R(20) / 2);
  // Nothing to the right of a column can be reached by a label but a choice
  // row's alternatives.
  const float room = m_bChoiceRow && HasChildren() ? static_cast<float>(Child(0)->GetAbsoluteRect().left) - x : 1.0e9f;

  if (m_bDisabled)
  {
    if (EnsureLabelImage())
      DrawLabel(scratch, x, cy - lift - static_cast<float>(R(static_cast<float>(m_LabelImage.m_iHeight)) / 2), 0xFFFFFFFF,
                k, room);
    return;
  }

  // The indents depend on the whole level, not on this item, so labels line up even beside entries
  // without a check mark or icon.
  if (level.m_bHasCheckedChildren)
    x += static_cast<float>(R(20) / 2);
  if (m_pIcon)
  {
    const int32_t s = m_sLabel.empty() ? R(40) : R(26);
    // The longer side decides the scale, so the icon keeps its proportions; the lower bound avoids
    // dividing by zero for an empty image.
    const float side = static_cast<float>(std::max(1, std::max(m_pIcon->m_iWidth, m_pIcon->m_iHeight)));
    const float iconScale = static_cast<float>(s) / side * k;
    CImageBase::DrawCentered(*m_pIcon, scratch, CVector2{x + static_cast<float>(s) / 2.0f + 2.0f, cy}, DrawMode_Alpha,
                             m_sLabel.empty() ? 0xFFFFFFFF : 0xA0404040, CVector2{iconScale, iconScale});
  }
  if (level.m_bHasIconOnlyChildren)
    x += static_cast<float>(R(40) + R(20) / 2);
  else if (level.m_bHasIconAndLabelChildren)
    x += static_cast<float>(R(26) + R(20) / 2);

  if (EnsureLabelImage())
  {
    // At full highlight v is 0.4. A label image 50 high then grows to 70 at scale 1 and its top
    // rises by 10, so it grows evenly up and down but only rightwards from x.
    const float v = 0.4f * Smooth(FadeNow(*this));
    const float top = cy - lift - static_cast<float>(R(static_cast<float>(m_LabelImage.m_iHeight))) * v / 2.0f;
    DrawLabel(scratch, x, top, 0xFFFFFFFF, (1.0f + v) * k, room);
  }
  if (m_bChoiceRow && HasFocus())
    RenderAlternatives(scratch);
}

void CUI_TreeSelectItemKestrune::RenderAlternatives(std::vector<CImageD3D*>& scratch)
{
  CFontBase* font = MenuFont();
  const float k = Scale();
  const bool digits = IsDigitRow();
  const bool languages = IsLanguageRow();
  const float lift = font ? static_cast<float>(R(static_cast<float>(font->m_iAscent) - font->m_iSmallAscent / 2.0f)) : 0.0f;
  for (size_t i = 0; i < m_lChildren.size(); ++i)
  {
    CUI_TreeSelectItem& alternative = *Child(i);
    const CIntRect cell = alternative.GetAbsoluteRect();
    const float cx = static_cast<float>(cell.left + cell.right) / 2.0f;
    const float cyCell = static_cast<float>(cell.top + cell.bottom) / 2.0f;
    const float s = Smooth(FadeNow(alternative));
    // An icon of zero width would divide by zero below, so such an alternative falls through to
    // the square or the label.
    if (alternative.m_pIcon && alternative.m_pIcon->m_iWidth > 0)
    {
      // At scale 1 a flag grows from 30 to 45 pixels wide and another icon from 20 to 35,
      // following the eased highlight.
      const float q = (languages ? 30.0f : 20.0f) * k;
      const float big = (languages ? 45.0f : 35.0f) * k;
      const float width = q + s * (big - q);
      const float scale = width / static_cast<float>(alternative.m_pIcon->m_iWidth);
      CImageBase::DrawCentered(*alternative.m_pIcon, scratch, CVector2{cx, cyCell}, DrawMode_Alpha, 0xFFFFFFFF,
                               CVector2{scale, scale});
    }
    else if (digits)
    {
      // Digits show as filled squares instead of numerals, with sides growing from 10 to 25 pixels
      // at scale 1.
      const float half = (10.0f * k + s * 15.0f * k) / 2.0f;
      FillRect(scratch, CRectF{cx - half, cyCell - half, cx + half, cyCell + half},
               CDrawParams(DrawMode_Alpha, 0xFFFFFFFF));
    }
    else if (alternative.EnsureLabelImage())
    {
      const CImageD3D& label = alternative.m_LabelImage;
      // Runs from 0.8 to 1.2 with the highlight. The 0.8 matches the factor LayoutChildren uses to
      // line up the first label.
      const float scale = (0.8f + 0.4f * s) * k;
      const float width = static_cast<float>(label.m_iWidth);
      const float left = cx - width * scale / 2.0f;
      const float top = static_cast<float>(cell.top) + lift - static_cast<float>(label.m_iHeight) * scale / 2.0f;
      // A very wide alternative shrinks about its left edge.
      const float drawScale = width > kMaxAlternativeWidth ? scale * kMaxAlternativeWidth / width : scale;
      alternative.m_LabelImage.Draw(scratch, CVector2{left, top}, CVector2{0.0f, 0.0f},
                                    CVector2{width, static_cast<float>(label.m_iHeight)}, DrawMode_Alpha, 0xFFFFFFFF,
                                    CVector2{drawScale, drawScale});
    }
  }
}
