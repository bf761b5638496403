// The value popup: value steps, row sweeps and the colour picker.
#include "Edit/Kestrune_Sidebar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune_CompositeFrame.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Render.h"
#include "Kestrune_Serializer.h"
#include "ScreenComposite.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Utils.h"
#include "Vantro/ValueText.h"

namespace
{
// OnRowDrag also uses this height: a drag offset counts double there, so half a step's height, 24
// pixels, moves the value by one step.
constexpr int32_t kStepHeight = 48;
constexpr int32_t kColumnWidth = 96;
// Float rows use this count as it is; integer rows use it as a cap, so a range of 0 to 3 shows 4
// steps and 0 to 100 shows 11, in tens.
constexpr int32_t kMaxSteps = 11;
// Steps of the alpha column: eight gaps over 0 to 255, so neighbours lie 31.875 apart before
// rounding.
constexpr int32_t kColourSteps = 9;
// The popup's left edge, just right of the 250-pixel sidebar.
constexpr int32_t kPopupLeft = 252;
constexpr int32_t kScreenMargin = 10;
constexpr int32_t kScreenBottomMargin = 96;
constexpr Color32 kLabelColour = 0xFF5D5D5Du;
constexpr Color32 kMarkerColour = 0xFF707070u;
// Only the colour part; OnRowDrag puts the current alpha into the top byte.
constexpr uint32_t kAlphaFillGrey = 0x5D5D5Du;
// The picker's rectangle beside the column, relative to the popup's point.
constexpr int32_t kPickerLeft = 98, kPickerRight = 354, kPickerHalfHeight = 128;
// The eyedropper's capture: the game view without post effects.
constexpr uint32_t kEyedropperFlags = 0x3000000u;
constexpr const char kEyedropperImageName[] = "eyedropper img";
constexpr uint32_t kEyedropperImageFlags = ImageFlag_RenderTarget | ImageFlag_KeepPixels;
constexpr const char kSidebarAssertPath[] = "Edit/Kestrune_Sidebar";
constexpr int kRowDragAssertLine = 1215;

// "#" and eight hex digits; anything else (a text that is not a colour)
// reads as 0.
Color32 ColourOf(const std::string& text)
{
  Color32 colour = 0;
  if (!ParseColor(colour, text.c_str()))
    return 0;
  // Every character after the first must be a hex digit, so a text that ParseColor accepts with
  // something else in it still reads as 0.
  for (size_t i = 1; i < text.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i])))
      return 0;
  return colour;
}

// A value text that is not a number reads as 0.
float NumberOf(const std::string& text)
{
  const float value = std::strtof(text.c_str(), nullptr);
  // strtof also accepts "inf" and "nan"; both become 0 here, so they never reach the position
  // arithmetic.
  return std::isfinite(value) ? value : 0.0f;
}

std::string ColourText(Color32 colour)
{
  char text[16];
  // Padded to eight digits so a small alpha keeps its place: 0x0AFF0000 gives "#0aff0000". That is
  // nine characters and the terminator, well inside the buffer.
  std::snprintf(text, sizeof(text), "#%.8x", colour);
  return text;
}

// Significant digits for rounding a number; 2 unless the entry sets its own count.
int32_t DigitsOf(const CPropertyEntry& entry) { return (entry.m_iFlags & kPropDigits) ? entry.m_iDigits : 2; }

// Shifted (not clipped) into the screen less its margins; the left and top
// edges win when the rectangle is larger than the area.
CIntRect MoveInsideScreen(CIntRect rect)
{
  const int32_t right = g_GameServices.m_iDisplayWidth - kScreenMargin;
  const int32_t bottom = g_GameServices.m_iDisplayHeight - kScreenBottomMargin;
  // Moves both ends by the same amount, so the size stays. With a limit of 1910, a span of 1850 to
  // 1946 becomes 1814 to 1910. The low edge is tested second, which is why it wins when both
  // cannot fit.
  auto shift = [](int32_t& low, int32_t& high, int32_t min, int32_t max) {
    if (high > max)
    {
      low -= high - max;
      high = max;
    }
    if (low < min)
    {
      high += min - low;
      low = min;
    }
  };
  shift(rect.left, rect.right, kScreenMargin, right);
  shift(rect.top, rect.bottom, kScreenMargin, bottom);
  return rect;
}

// span / 2 / (|a / b| + 1): an end that meets the middle gets no handle.
float HandleLength(float span, float a, float b) { return b == 0.0f ? 0.0f : span * 0.5f / (std::fabs(a / b) + 1.0f); }

// The two segments of a sweep through the middle value, in the curve layout
// of EvalBezier1D (start, end, control 1, control 2).
void LowerSegment(const CPropertyEntry& e, float (&curve)[4])
{
  // With the middle inside the range, the handle comes to half the distance from min to mid. For
  // 0, 1, 10 the curve is start 0, end 1, controls 1/3 and 1/2. A middle equal to min makes the
  // handle 0 instead of dividing by zero.
  const float min = e.m_fRangeMin, mid = e.m_fRangeMid, max = e.m_fRangeMax;
  curve[0] = min;
  curve[1] = mid;
  curve[2] = min + (mid - min) / 3.0f;
  curve[3] = mid - HandleLength(max - min, mid - max, min - mid);
}

// Begins at the middle value, where LowerSegment ends, so the sweep has no jump there. For 0, 1,
// 10 the curve is start 1, end 10, controls 5.5 and 7.
void UpperSegment(const CPropertyEntry& e, float (&curve)[4])
{
  const float min = e.m_fRangeMin, mid = e.m_fRangeMid, max = e.m_fRangeMax;
  curve[0] = mid;
  curve[1] = max;
  curve[2] = mid + HandleLength(max - min, mid - min, max - mid);
  curve[3] = max - (max - mid) / 3.0f;
}

// The row's text box or colour swatch; null for none and for the mixed mark.
CUIControl* ValueControlOf(const CUIControl& row)
{
  // m_uValue holds either a small mark (0 or 1) or the address of a control, so anything up to 1
  // must be turned away before the cast.
  if (row.m_uValue <= 1)
    return nullptr;
  return reinterpret_cast<CUIControl*>(static_cast<uintptr_t>(row.m_uValue));
}

int32_t RowCentreY(const CUIControl& row)
{
  const CIntRect r = row.GetAbsoluteRect();
  return r.top + (r.bottom - r.top) / 2;
}


// The value the popup starts from and marks: the alpha of a colour.
float CurrentValue(const CPropertyEntry& entry)
{
  if (entry.m_iKind == PropertyKind_Color)
    return static_cast<float>(ColourOf(entry.m_sValue) >> 24);
  return NumberOf(entry.m_sValue);
}

Color32 WithAlpha(Color32 colour, float alpha)
{
  // Rounded and clamped before the shift, so an alpha outside 0 to 255 cannot spill into other
  // bits. Alpha 127.5 on 0xFF102030 gives 0x80102030.
  return static_cast<Color32>(std::clamp(RoundHalfAway(alpha), 0, 255)) << 24 | (colour & 0xFFFFFFu);
}
} // namespace

CKeyEdit::CKeyEdit() = default;

// Dropping the pressed row also ends a running sweep: OnRowDrag and OnRowDragEnd compare it with
// their button and return when it is gone. Open therefore calls the base class's Clear instead of
// this one.
void CKeyEdit::Clear()
{
  CUIControl::Clear();
  m_spMarker.reset();
  m_wpPressedRow.reset();
}

// The pointer is borrowed from the child list and lasts only as long as something holds that
// child; null when the popup shows no picker.
CUI_ColorPicker* CKeyEdit::GetColorPicker() const
{
  for (const std::shared_ptr<CUIControl>& child : m_lChildren)
    if (auto* picker = dynamic_cast<CUI_ColorPicker*>(child.get()))
      return picker;
  return nullptr;
}

// Maps a position, 0 at the bottom of the column and 1 at the top, to a value. The cases are tried
// in order and the first that fits decides. m_iSteps must already belong to m_entry, as Open
// arranges, because the "none" step's share of the column depends on it.
float CKeyEdit::PositionToValue(float position) const
{
  const CPropertyEntry& e = m_entry;
  // std::clamp would let a NaN through, and the conversions to an index below need a finite
  // number.
  const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
  const bool zeroIsNone = (e.m_iFlags & kPropZeroIsNone) != 0;
  // 1.
  if (zeroIsNone && p == 0.0f)
    return 0.0f;
  // 2.
  if (e.m_iKind == PropertyKind_Color)
    return p * 255.0f;
  // 3.
  if (e.m_iFlags & kPropValueTable)
  {
    const int32_t n = e.m_iValueCount;
    if (n <= 0 || !e.m_pfValues)
      return 0.0f;
    const float* t = e.m_pfValues;
    // With a "none" step the table snaps to whole entries. For four values the gaps are 1/4 wide:
    // position 0.25 gives index 3 - 4 * 0.75 = 0, and position 1 gives index 3.
    if (zeroIsNone)
    {
      const float fn = static_cast<float>(n);
      return t[std::clamp(RoundHalfAway(fn - 1.0f - fn * (1.0f - p)), 0, n - 1)];
    }
    // Without a "none" step the value is interpolated between neighbours: five entries at position
    // 0.6 give 2.4, so 40 percent of the way from t[2] to t[3].
    const float scaled = static_cast<float>(n - 1) * p;
    const int32_t f = std::clamp(static_cast<int32_t>(std::floor(scaled)), 0, n - 1);
    // The last entry has no right neighbour, so it is returned before t[f + 1] is read.
    if (f == n - 1)
      return t[f];
    return t[f] + (t[f + 1] - t[f]) * (scaled - static_cast<float>(f));
  }
  // 4.
  if (e.m_iFlags & kPropMid)
  {
    float curve[4];
    const float u = 2.0f * p;
    // Each half of the column has its own curve, stretched to 0 to 1. Position 0.75 gives u = 1.5
    // and so the middle of the upper curve; exactly 0.5 gives the middle value.
    if (p >= 0.5f)
    {
      UpperSegment(e, curve);
      return EvalBezier1D(curve, u - 1.0f);
    }
    LowerSegment(e, curve);
    return EvalBezier1D(curve, u);
  }
  // 5.
  float q = p;
  if (zeroIsNone)
  {
    // The width of one gap. The lowest gap separates "none" from the range's minimum: its lower
    // half reads as 0 and its upper half as the minimum, and the range itself is spread over the
    // rest.
    const float d = 1.0f / static_cast<float>(std::max(m_iSteps - 1, 1));
    if (p < d * 0.5f)
      return 0.0f;
    if (p < d)
      return e.m_fRangeMin;
    // With only two steps d is 1, and the division would be 0 / 0; the minimum is used instead.
    q = d < 1.0f ? (p - d) / (1.0f - d) : 0.0f;
  }
  // 6.
  const float value = e.m_fRangeMin + q * (e.m_fRangeMax - e.m_fRangeMin);
  return e.m_iKind == PropertyKind_Int ? static_cast<float>(RoundHalfAway(value)) : value;
}

// The inverse of PositionToValue, for placing the marker and for the point a sweep starts from.
// Its cases run in the same order and must change together with those. The result is not always
// within 0 to 1: on a plain range of 0 to 10 the value 12 gives 1.2, which PositionToValue clamps.
float CKeyEdit::ValueToPosition(float value) const
{
  const CPropertyEntry& e = m_entry;
  const bool zeroIsNone = (e.m_iFlags & kPropZeroIsNone) != 0;
  const int32_t gaps = std::max(m_iSteps - 1, 1);
  const float d = 1.0f / static_cast<float>(gaps);
  // 1.
  if (zeroIsNone && value == 0.0f)
    return 0.0f;
  // 2.
  if (e.m_iKind == PropertyKind_Color)
    return value * 0.003921569f;
  // 3.
  if (e.m_iFlags & kPropValueTable)
  {
    // A missing table counts as empty, so the search below never touches the null pointer.
    const int32_t n = e.m_pfValues ? e.m_iValueCount : 0;
    const float* t = e.m_pfValues;
    // Only indices the table holds are read.
    const int32_t last = std::min(m_iSteps - 1, n);
    // The top step, kept when the search finds no entry at or above the value. The search takes
    // the first such entry, so the table has to be in ascending order.
    int32_t a = m_iSteps - 1;
    for (int32_t i = 0; i < last; ++i)
      if (!(t[i] < value))
      {
        a = i;
        break;
      }
    // Index 0 sits one gap above "none", hence the added 1: with four values the first entry is at
    // 1/4 and the last at 4/4.
    if (zeroIsNone)
      return static_cast<float>(a + 1) / static_cast<float>(gaps);
    if (a <= 0 || a >= n)
      return a <= 0 ? 0.0f : static_cast<float>(a) / static_cast<float>(gaps);
    const float width = t[a] - t[a - 1];
    // Two equal table values have no position between them.
    const float within = width != 0.0f ? (value - t[a - 1]) / width : 1.0f;
    // For the table 1, 2, 4, 8 and value 3, a is 2 and within is 0.5, so the position is (0.5 + 1)
    // / 3 = 0.5. PositionToValue turns that back into 3.
    return (within + static_cast<float>(a - 1)) / static_cast<float>(gaps);
  }
  // 4.
  if (e.m_iFlags & kPropMid)
  {
    // Values below that of the first step above the bottom are placed on a straight line instead
    // of by solving the curve. For 0, 1, 10 and eleven steps v1 is 0.184, so 0.092 lands at 0.05.
    const float v1 = PositionToValue(d);
    if (value < v1)
      return v1 != e.m_fRangeMin ? (value - e.m_fRangeMin) * d / (v1 - e.m_fRangeMin) : 0.0f;
    float curve[4];
    if (value >= e.m_fRangeMax)
      return 1.0f;
    if (value >= e.m_fRangeMid)
    {
      UpperSegment(e, curve);
      // The solver's result covers one half only, so it is shifted and halved into the upper half
      // of the column; the lower segment needs just the halving.
      return (1.0f + SolveBezier1D(curve, value)) * 0.5f;
    }
    if (value > e.m_fRangeMin)
    {
      LowerSegment(e, curve);
      return SolveBezier1D(curve, value) * 0.5f;
    }
    return 0.0f;
  }
  // 5.
  const float span = e.m_fRangeMax - e.m_fRangeMin;
  const float q = span != 0.0f ? (value - e.m_fRangeMin) / span : 0.0f;
  if (!zeroIsNone)
    return q;
  // The minimum sits one gap up, above "none", and the range fills the rest. A value below the
  // minimum falls to the bottom.
  return q >= 0.0f ? d + (1.0f - d) * q : 0.0f;
}

// Step 0 is the top one and has position 1; with eleven steps, step 3 has position 0.7. The "none"
// step answers 0 directly, without going through a position.
float CKeyEdit::StepValue(int32_t step) const
{
  if ((m_entry.m_iFlags & kPropZeroIsNone) && step == m_iSteps - 1)
    return 0.0f;
  // A single step would divide by zero, so it takes the top position.
  const float position =
    m_iSteps > 1 ? 1.0f - static_cast<float>(step) / static_cast<float>(m_iSteps - 1) : 1.0f;
  return PositionToValue(position);
}

// Rebuilds the popup from m_entry, with point as its left edge and vertical centre. It runs at the
// press and again on every move of a sweep, so it must not change m_entry or m_wpPressedRow.
// m_iSteps is settled first because the column, the marker and the labels are all computed from
// it.
void CKeyEdit::Open(const CIntPoint& point)
{
  // 1. The pressed row stays with the sweep; a picker of the same place is
  // kept rather than loaded again on every move of a sweep.
  std::shared_ptr<CUIControl> keptPicker;
  // The shared pointer keeps the picker alive while the child list is emptied.
  for (const std::shared_ptr<CUIControl>& child : m_lChildren)
    if (dynamic_cast<CUI_ColorPicker*>(child.get()))
      keptPicker = child;
  CUIControl::Clear();
  m_spMarker.reset();

  // 2.
  const CPropertyEntry& e = m_entry;
  if (e.m_iFlags & kPropValueTable)
    m_iSteps = e.m_iValueCount;
  else if (e.m_iKind == PropertyKind_Color)
    m_iSteps = kColourSteps;
  else if (e.m_iKind == PropertyKind_Int)
    m_iSteps = std::min(RoundHalfAway(e.m_fRangeMax - e.m_fRangeMin) + 1, kMaxSteps);
  else
    m_iSteps = kMaxSteps;
  // An empty or reversed range still shows one step.
  m_iSteps = std::max(m_iSteps, 1);
  // "None" is one step more than the range needs: integers 1 to 5 show six.
  if (e.m_iFlags & kPropZeroIsNone)
    ++m_iSteps;
  const int32_t steps = m_iSteps;

  // 3.
  if (e.m_iKind == PropertyKind_Color && !(e.m_iFlags & kPropValueTable))
  {
    const CIntRect rect = MoveInsideScreen(CIntRect{point.x + kPickerLeft, point.y - kPickerHalfHeight,
                                                    point.x + kPickerRight, point.y + kPickerHalfHeight});
    const Color32 colour = ColourOf(e.m_sValue);
    auto* kept = static_cast<CUI_ColorPicker*>(keptPicker.get());
    if (kept && kept->m_Rect.left == rect.left && kept->m_Rect.top == rect.top && kept->m_Rect.right == rect.right &&
        kept->m_Rect.bottom == rect.bottom)
    {
      // The colour has to be set first, as the hue, saturation and value are worked out from it.
      // Using the same object again also keeps its eyedropper image and its callbacks.
      kept->m_uColour = colour;
      kept->HSVFromColor();
      AddChild(keptPicker);
    }
    else
    {
      auto picker = std::make_shared<CUI_ColorPicker>(rect, colour);
      picker->m_ColorChanged = CUICallback(&CKeyEdit::OnColorChanged, this);
      picker->m_PickDone = CUICallback(&CKeyEdit::OnColorDone, this);
      picker->m_Eyedropper = CUICallback(&CKeyEdit::OnEyedropper, this);
      AddChild(picker);
    }
  }

  // 4.
  const CIntRect column = MoveInsideScreen(CIntRect{point.x, point.y - kStepHeight / 2 * steps, point.x + kColumnWidth,
                                                    point.y + kStepHeight / 2 * steps});
  AddChild(std::make_shared<CUI_Shape>(column));

  // 5.
  const float position = ValueToPosition(CurrentValue(e));
  // The marker is centred on the top step at position 1 and goes down from there. With eleven
  // steps, position 0.7 is 10 * 0.3 * 48 = 144 pixels lower, on step 3.
  const int32_t markerY =
    column.top + kStepHeight / 2 +
    RoundHalfAway(static_cast<float>(steps - 1) * (1.0f - position) * static_cast<float>(kStepHeight));
  m_spMarker = std::make_shared<CUI_ImageRef>(CIntPoint{point.x + 6, markerY},
                                              m_pSidebar ? &m_pSidebar->m_imgSelectionMark : nullptr, kMarkerColour,
                                              1.0f);
  AddChild(m_spMarker);

  // 6.
  CFontBase* font = m_pFont ? m_pFont : (m_pSidebar ? m_pSidebar->m_pFont : nullptr);
  for (int32_t i = 0; i < steps; ++i)
  {
    const int32_t top = column.top + kStepHeight * i;
    // The step's index travels in the button, and OnStepClick reads it back to find the value.
    auto step = std::make_shared<CUI_SolidButton>(CIntRect{column.left, top, column.left + kColumnWidth, top + kStepHeight},
                                                  static_cast<uint32_t>(i));
    step->m_Click = CUICallback(&CKeyEdit::OnStepClick, this);
    AddChild(step);
    const bool none = (e.m_iFlags & kPropZeroIsNone) && i == steps - 1;
    const std::string label = none ? std::string(e.m_pszNoneLabel ? e.m_pszNoneLabel : "")
                                   : FormatPropertyValue(e, StepValue(i));
    AddChild(std::make_shared<CUI_Text>(CIntPoint{column.left + kColumnWidth / 2, top + kStepHeight / 2}, 0,
                                        label.c_str(), font, kLabelColour, 0u));
  }
}

// Commits the value of the clicked step. Buttons that belong to the colour picker are turned away,
// since their number is not a step index.
void CKeyEdit::OnStepClick(void* context, CUIControl* step)
{
  auto* self = static_cast<CKeyEdit*>(context);
  // 1.
  if (!self || !step || dynamic_cast<CUI_ColorPicker*>(step->m_pParent))
    return;
  const int32_t i = static_cast<int32_t>(step->GetFlagsValue());
  if (i >= self->m_iSteps || !self->m_pSidebar)
    return;
  // 2.
  const float value = self->StepValue(i);
  // The entry and the text are copies: the commit rebuilds the sidebar.
  const CPropertyEntry entry = self->m_entry;
  CKestrune_Sidebar& sidebar = *self->m_pSidebar;
  // 3.
  if (entry.m_iKind == PropertyKind_Color)
  {
    // A step sets the alpha only; red, green and blue come from the entry's current text.
    const std::string text = ColourText(WithAlpha(ColourOf(entry.m_sValue), value));
    sidebar.ApplyValue(entry, CPropertyValue::Text(text.c_str()), true);
  }
  else
  {
    sidebar.ReleaseChildFocus();
    sidebar.ApplyValue(entry, CPropertyValue::Float(RoundToSignificant(value, DigitsOf(entry))), true);
  }
  // 4.
  self->m_pLastControl = step;
}

// Shows and applies each change of the picker without committing it. The new text is also stored
// in m_entry, which is where OnColorDone takes the final colour from.
void CKeyEdit::OnColorChanged(void* context, CUIControl* control)
{
  auto* self = static_cast<CKeyEdit*>(context);
  auto* picker = dynamic_cast<CUI_ColorPicker*>(control);
  if (!self || !picker)
    return;
  std::shared_ptr<CUIControl> row = self->m_wpPressedRow.lock();
  // The row may outlive its place in the sidebar, and the control it refers to is a raw address.
  // It is followed only while the sidebar still holds the row.
  if (row && self->m_pSidebar && self->m_pSidebar->HasChild(row.get()))
    if (auto* swatch = dynamic_cast<CUI_ColoredShape*>(ValueControlOf(*row)))
      swatch->m_uColour = picker->m_uColour | 0xFF000000u;
  self->m_entry.m_sValue = ColourText(picker->m_uColour);
  if (self->m_pSidebar)
  {
    // A copy, so that nothing ApplyValue does to the popup can change the entry or the text it is
    // reading.
    const CPropertyEntry entry = self->m_entry;
    self->m_pSidebar->ApplyValue(entry, CPropertyValue::Text(entry.m_sValue.c_str()), false);
  }
}

// Commits the text that OnColorChanged stored last; the picker itself is not asked.
void CKeyEdit::OnColorDone(void* context, CUIControl*)
{
  auto* self = static_cast<CKeyEdit*>(context);
  if (!self || !self->m_pSidebar)
    return;
  const CPropertyEntry entry = self->m_entry;
  self->m_pSidebar->ApplyValue(entry, CPropertyValue::Text(entry.m_sValue.c_str()), true);
}

// Draws the level into the picker's own image at display size, copies the pixels back and then
// lets the picker capture. The control may be something other than the picker, in which case the
// popup's picker is looked up.
void CKeyEdit::OnEyedropper(void* context, CUIControl* control)
{
  auto* self = static_cast<CKeyEdit*>(context);
  auto* picker = dynamic_cast<CUI_ColorPicker*>(control);
  if (!picker && self)
    picker = self->GetColorPicker();
  if (!self || !picker)
    return;
  CEdit* edit = self->m_pSidebar ? self->m_pSidebar->m_pEdit : nullptr;
  CLevel* level = edit ? edit->m_pLevel : nullptr;
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  // Nothing to pick from: the picker stays as it is.
  if (!level || !g_Renderer.m_spDevice || width <= 0 || height <= 0)
    return;
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  // The flags the game view draws with while the editor is on.
  const uint32_t viewFlags = edit->m_uViewFilter ? edit->m_uViewFilter : static_cast<uint32_t>(kRenderFlagsGame);
  {
    // Held over the whole capture, from creating the image to giving back the scratch images, and
    // released before SetCapture.
    RenderLock lock;
    CImageD3D& image = picker->m_EyedropperImage;
    // An image from an earlier pick is used again unless it has lost its pixels or the display
    // size has changed.
    if (!image.IsCreated() || !image.HasPixels() || image.m_iWidth != width || image.m_iHeight != height)
      image.Create(width, height, ImageFormat_BGRA, kEyedropperImageFlags);
    image.SetName(kEyedropperImageName);
    std::vector<CImageD3D*> scratch;
    PushRenderTarget(&image);
    ClearRenderTarget(0);
    RenderWorld(GetScreenComposite(), scratch, *level, view, viewFlags | kEyedropperFlags, edit->m_iViewMode);
    // The pixels come back once, for the picker's reads while it moves.
    g_Renderer.BindRenderTarget();
    image.ReadBack(image);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
  picker->SetCapture();
}

// Starts a sweep when a row is pressed. The entry is copied into the popup, so the sweep can
// change its text without touching the serializer's list.
void CKestrune_Sidebar::OnRowDragStart(void* context, CUIControl* button)
{
  auto* self = static_cast<CKestrune_Sidebar*>(context);
  if (!self || !button)
    return;
  CKeyEdit& popup = self->m_keyEdit;
  // Cleared before any of the checks, so a press that is refused leaves no earlier sweep for
  // OnRowDrag to continue.
  popup.m_wpPressedRow.reset();
  // 1.
  if (!ValueControlOf(*button))
    return;
  CEdit* edit = self->m_pEdit;
  if (!edit || !edit->m_pLevel || edit->m_Selection.m_lSelected.empty() ||
      !CEditSelection::Resolve(edit->m_Selection.m_lSelected.front(), *edit->m_pLevel))
    return;
  const int32_t index = EntryIndexOf(*button);
  const std::vector<CPropertyEntry>& entries = self->m_serializer.m_lProperties;
  if (index < 0 || index >= static_cast<int32_t>(entries.size()))
  {
    ReportAssert(kSidebarAssertPath, kRowDragAssertLine);
    return;
  }
  // 2.
  popup.m_entry = entries[static_cast<size_t>(index)];
  popup.m_pLastControl = button;
  // 3.
  const CPropertyEntry& e = popup.m_entry;
  // Other rows still become the popup's entry, but they get no popup and no pressed row, so
  // dragging them does nothing.
  if ((e.m_iFlags & (kPropSweep | kPropValueTable)) || e.m_iKind == PropertyKind_Color)
  {
    popup.m_wpPressedRow = button->weak_from_this();
    // Every move is measured from this value, so the rounding of one move is not carried into the
    // next.
    popup.m_fStartValue = CurrentValue(e);
    popup.Open(CIntPoint{kPopupLeft, RowCentreY(*button)});
  }
}

void CKestrune_Sidebar::OnRowDrag(void* context, CUIControl* control)
{
  auto* self = static_cast<CKestrune_Sidebar*>(context);
  auto* button = dynamic_cast<CUI_SolidDragButton*>(control);
  if (!self || !button)
    return;
  CKeyEdit& popup = self->m_keyEdit;
  // Only the sweep its own press started.
  if (popup.m_wpPressedRow.lock().get() != button)
    return;
  CUIControl* valueControl = ValueControlOf(*button);
  auto* box = dynamic_cast<CUI_TextBox*>(valueControl);
  auto* swatch = dynamic_cast<CUI_ColoredShape*>(valueControl);
  if (!box && !swatch)
    return;
  CPropertyEntry& e = popup.m_entry;
  // 1.
  const float dy = static_cast<float>(button->m_DragOffset.y);
  // The offset is added to the starting position. With eleven steps, 24 pixels make 48 / 480 =
  // 0.1, one step, and 240 pixels cover the whole column.
  const float position = popup.ValueToPosition(popup.m_fStartValue) +
                         2.0f * dy / static_cast<float>(kStepHeight * std::max(popup.m_iSteps - 1, 1));
  const float value = popup.PositionToValue(position);
  const int32_t digits = DigitsOf(e);
  // 2.
  if (box)
  {
    const std::string text = FormatFloatText(RoundToSignificant(value, digits));
    // Small moves often round to the same text; the image is redrawn and the change reported only
    // when the text differs.
    if (text != box->m_sText)
    {
      box->SetText(text.c_str());
      if (box->m_pFont)
        box->m_pFont->RenderTextToImage(box->m_sText.c_str(), static_cast<int>(box->m_sText.size()), box->m_Image, 0,
                                        0, 0, nullptr);
      box->SetPosition(box->m_Anchor, box->m_iAlignment);
      // For a number this call is how the move is reported: unlike the colour case below, the
      // sweep makes no ApplyValue call of its own until it ends.
      box->m_Changed(box);
    }
  }
  if (e.m_iKind == PropertyKind_Color)
  {
    // 3.
    const Color32 colour = WithAlpha(ColourOf(e.m_sValue), value);
    // Stored back so that the marker, the picker and the final commit all see the new alpha.
    e.m_sValue = ColourText(colour);
    // The swatch refers to its alpha fill the way a row refers to its value control: an address
    // above 1, or no control.
    if (swatch && swatch->m_uValue > 1)
      if (auto* fill = dynamic_cast<CUI_ImageRef*>(reinterpret_cast<CUIControl*>(static_cast<uintptr_t>(swatch->m_uValue))))
        fill->m_uColour = (colour & 0xFF000000u) | kAlphaFillGrey;
    const CPropertyEntry entry = e;
    self->ApplyValue(entry, CPropertyValue::Text(entry.m_sValue.c_str()), false);
  }
  else
  {
    // 4.
    e.m_sValue = FormatFloatText(LimitPropertyNumber(e, RoundToSignificant(value, digits)));
  }
  // 5.
  popup.Open(CIntPoint{kPopupLeft, RowCentreY(*button)});
}

// Commits the text that OnRowDrag kept in the entry. A row whose press started no sweep fails the
// pressed-row test and commits nothing.
void CKestrune_Sidebar::OnRowDragEnd(void* context, CUIControl* button)
{
  auto* self = static_cast<CKestrune_Sidebar*>(context);
  if (!self || !button || !ValueControlOf(*button))
    return;
  CKeyEdit& popup = self->m_keyEdit;
  if (popup.m_wpPressedRow.lock().get() != button)
    return;
  // One undo step for the whole sweep; the commit rebuilds the sidebar.
  const CPropertyEntry entry = popup.m_entry;
  self->ApplyValue(entry, CPropertyValue::Text(entry.m_sValue.c_str()), true);
}
