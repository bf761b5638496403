#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../UI/UIDrawTestUtil.h"
#include "KeyEditFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Serializer.h"
#include "Scene2D.h"
#include "ScreenComposite.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Serializer.h"
#include "Vantro/Utils.h"

using UITest::Down;
using UITest::Move;
using UITest::Up;

namespace
{
constexpr float kNoBack = std::numeric_limits<float>::quiet_NaN();
const float kTable[] = {0.5f, 1.0f, 2.0f, 4.0f};
} // namespace

// Every rule of the mapping, both ways: the steps the popup opens with, a
// position and its value, and the position the value maps back to.
TEST_F(KeyEditTest, PositionsAndValuesMapByRangeTableOrMiddle)
{
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iKind;
    int32_t m_iFlags;
    float m_fMin, m_fMax, m_fMid;
    bool m_bTable;
    int32_t m_iSteps;
    float m_fPosition, m_fValue, m_fBack;
  };
  const int32_t sweep = kPropSweep;
  const int32_t none = kPropSweep | kPropZeroIsNone;
  const int32_t table = kPropValueTable;
  const int32_t mid = kPropSweep | kPropMid;
  const CCase cases[] = {
    {"int top", PropertyKind_Int, sweep, 0, 3, 0, false, 4, 1.0f, 3.0f, 1.0f},
    {"int step", PropertyKind_Int, sweep, 0, 3, 0, false, 4, 2.0f / 3.0f, 2.0f, 2.0f / 3.0f},
    {"int half rounds away", PropertyKind_Int, sweep, 0, 3, 0, false, 4, 0.5f, 2.0f, 2.0f / 3.0f},
    {"int rounds down", PropertyKind_Int, sweep, 0, 10, 0, false, 11, 0.24f, 2.0f, 0.2f},
    {"int rounds up", PropertyKind_Int, sweep, 0, 10, 0, false, 11, 0.25f, 3.0f, 0.3f},
    {"int range capped at 11 steps", PropertyKind_Int, sweep, 0, 100, 0, false, 11, 0.9f, 90.0f, 0.9f},
    {"float", PropertyKind_Float, sweep, 0, 1, 0, false, 11, 0.35f, 0.35f, 0.35f},
    {"above the column clamps", PropertyKind_Float, sweep, 0, 1, 0, false, 11, 1.5f, 1.0f, 1.0f},
    {"below the column clamps", PropertyKind_Float, sweep, 2, 4, 0, false, 11, -0.5f, 2.0f, 0.0f},
    {"none: the bottom", PropertyKind_Int, none, 1, 4, 0, false, 5, 0.0f, 0.0f, 0.0f},
    {"none: below half a step", PropertyKind_Int, none, 1, 4, 0, false, 5, 0.1f, 0.0f, kNoBack},
    {"none: below a step", PropertyKind_Int, none, 1, 4, 0, false, 5, 0.2f, 1.0f, 0.25f},
    {"none: the minimum's step", PropertyKind_Int, none, 1, 4, 0, false, 5, 0.25f, 1.0f, 0.25f},
    {"none: the range above", PropertyKind_Int, none, 1, 4, 0, false, 5, 0.5f, 2.0f, 0.5f},
    {"none: the top", PropertyKind_Int, none, 1, 4, 0, false, 5, 1.0f, 4.0f, 1.0f},
    {"table top", PropertyKind_Float, table, 0, 0, 0, true, 4, 1.0f, 4.0f, 1.0f},
    {"table step", PropertyKind_Float, table, 0, 0, 0, true, 4, 2.0f / 3.0f, 2.0f, 2.0f / 3.0f},
    {"table between", PropertyKind_Float, table, 0, 0, 0, true, 4, 0.5f, 1.5f, 0.5f},
    {"table bottom", PropertyKind_Float, table, 0, 0, 0, true, 4, 0.0f, 0.5f, 0.0f},
    {"table none: top", PropertyKind_Float, table | kPropZeroIsNone, 0, 0, 0, true, 5, 1.0f, 4.0f, 1.0f},
    {"table none: a step", PropertyKind_Float, table | kPropZeroIsNone, 0, 0, 0, true, 5, 0.75f, 2.0f, 0.75f},
    {"table none: lowest value", PropertyKind_Float, table | kPropZeroIsNone, 0, 0, 0, true, 5, 0.25f, 0.5f, 0.25f},
    {"table none: the none step", PropertyKind_Float, table | kPropZeroIsNone, 0, 0, 0, true, 5, 0.0f, 0.0f, 0.0f},
    {"middle: the middle", PropertyKind_Float, mid, 0, 10, 1, false, 11, 0.5f, 1.0f, 0.5f},
    {"middle: the top", PropertyKind_Float, mid, 0, 10, 1, false, 11, 1.0f, 10.0f, 1.0f},
    {"middle: the bottom", PropertyKind_Float, mid, 0, 10, 1, false, 11, 0.0f, 0.0f, 0.0f},
    {"middle: upper segment", PropertyKind_Float, mid, 0, 10, 1, false, 11, 0.75f, 6.0625f, 0.75f},
    {"middle: above the middle", PropertyKind_Float, mid, 0, 10, 1, false, 11, 0.6f, 3.376f, 0.6f},
    {"middle: lower segment", PropertyKind_Float, mid, 0, 10, 1, false, 11, 0.25f, 0.4375f, 0.25f},
    {"middle: the first step", PropertyKind_Float, mid, 0, 10, 1, false, 11, 0.1f, 0.184f, 0.1f},
    {"colour alpha", PropertyKind_Color, 0, 0, 0, 0, false, 9, 0.5f, 127.5f, 0.5f},
    {"colour opaque", PropertyKind_Color, 0, 0, 0, 0, false, 9, 1.0f, 255.0f, 1.0f},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    CKeyEdit& popup = Popup();
    popup.m_entry = MakeEntry(c.m_iKind, c.m_iKind == PropertyKind_Color ? "#ff102030" : "0", c.m_iFlags, c.m_fMin,
                              c.m_fMax);
    popup.m_entry.m_fRangeMid = c.m_fMid;
    if (c.m_bTable)
    {
      popup.m_entry.m_pfValues = kTable;
      popup.m_entry.m_iValueCount = 4;
    }
    popup.Open(CIntPoint{252, 300});
    EXPECT_EQ(popup.m_iSteps, c.m_iSteps);
    EXPECT_NEAR(popup.PositionToValue(c.m_fPosition), c.m_fValue, 1e-4f);
    if (!std::isnan(c.m_fBack))
    {
      EXPECT_NEAR(popup.ValueToPosition(c.m_fValue), c.m_fBack, 2e-3f);
    }
  }
}

// Table values of no width and entries without a table never divide by
// zero or read past the table.
TEST_F(KeyEditTest, DegenerateTablesAndRangesGiveFinitePositions)
{
  const float flat[] = {1.0f, 1.0f, 1.0f};
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iFlags;
    const float* m_pTable;
    int32_t m_iCount;
    float m_fMin, m_fMax, m_fMid;
  };
  const CCase cases[] = {
    {"equal table values", kPropValueTable, flat, 3, 0, 0, 0},
    {"a table without values", kPropValueTable, nullptr, 0, 0, 0, 0},
    {"an empty range", kPropSweep, nullptr, 0, 2, 2, 0},
    {"an empty middle sweep", kPropSweep | kPropMid, nullptr, 0, 3, 3, 3},
    {"a middle at the end", kPropSweep | kPropMid, nullptr, 0, 0, 5, 5},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    CKeyEdit& popup = Popup();
    popup.m_entry = MakeEntry(PropertyKind_Float, "1", c.m_iFlags, c.m_fMin, c.m_fMax);
    popup.m_entry.m_pfValues = c.m_pTable;
    popup.m_entry.m_iValueCount = c.m_iCount;
    popup.m_entry.m_fRangeMid = c.m_fMid;
    popup.Open(CIntPoint{252, 300});
    EXPECT_GE(popup.m_iSteps, 1);
    for (float p : {0.0f, 0.3f, 0.5f, 1.0f})
      EXPECT_TRUE(std::isfinite(popup.PositionToValue(p))) << p;
    for (float v : {-1.0f, 0.0f, 1.0f, 2.0f, 9.0f})
      EXPECT_TRUE(std::isfinite(popup.ValueToPosition(v))) << v;
  }
}

// The column's steps and their labels: integers by the range, the none step
// at the bottom, floats by tenths, and a colour's alpha beside the picker.
TEST_F(KeyEditTest, OpenLaysOutOneLabelledStepPerValue)
{
  struct CCase
  {
    const char* m_pWhat;
    CPropertyEntry m_Entry;
    std::vector<std::string> m_lLabels;
  };
  CPropertyEntry withNone = MakeEntry(PropertyKind_Int, "2", kPropSweep | kPropZeroIsNone, 0, 3);
  withNone.m_pszNoneLabel = "None";
  const CCase cases[] = {
    {"integer 0-3", MakeEntry(PropertyKind_Int, "2", kPropSweep, 0, 3), {"3", "2", "1", "0"}},
    {"integer with none", withNone, {"3", "2", "1", "0", "None"}},
    {"float 0-1",
     MakeEntry(PropertyKind_Float, "0.5", kPropSweep, 0, 1),
     {"1", "0.9", "0.8", "0.7", "0.6", "0.5", "0.4", "0.3", "0.2", "0.1", "0"}},
    {"colour", MakeEntry(PropertyKind_Color, "#80102030", 0, 0, 0), {"255", "223", "191", "159", "128", "96", "64", "32", "0"}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    CKeyEdit& popup = Popup();
    popup.m_entry = c.m_Entry;
    m_Font.Forget();
    popup.Open(CIntPoint{252, 300});
    const int32_t steps = static_cast<int32_t>(c.m_lLabels.size());
    EXPECT_EQ(popup.m_iSteps, steps);
    EXPECT_EQ(Labels(), c.m_lLabels);
    // 48 pixels a step, centred on the point, top step first.
    const std::vector<CUI_SolidButton*> buttons = Steps();
    ASSERT_EQ(static_cast<int32_t>(buttons.size()), steps);
    const int32_t top = 300 - 24 * steps;
    for (int32_t i = 0; i < steps; ++i)
    {
      const CIntRect r = buttons[static_cast<size_t>(i)]->GetAbsoluteRect();
      EXPECT_EQ(r.left, 252);
      EXPECT_EQ(r.right, 348);
      EXPECT_EQ(r.top, top + 48 * i);
      EXPECT_EQ(r.bottom, top + 48 * i + 48);
      EXPECT_EQ(buttons[static_cast<size_t>(i)]->GetFlagsValue(), static_cast<uint32_t>(i));
    }
    const bool colour = c.m_Entry.m_iKind == PropertyKind_Color;
    auto* picker = dynamic_cast<CUI_ColorPicker*>(popup.m_lChildren.front().get());
    EXPECT_EQ(picker != nullptr, colour) << "a colour's picker is the first child";
    EXPECT_EQ(popup.GetColorPicker(), picker);
    if (picker)
    {
      EXPECT_EQ(picker->m_Rect.left, 350);
      EXPECT_EQ(picker->m_Rect.top, 172);
      EXPECT_EQ(picker->m_Rect.right, 606);
      EXPECT_EQ(picker->m_Rect.bottom, 428);
      EXPECT_EQ(picker->m_uColour, 0x80102030u);
    }
  }
}

// The marker sits on the current value's step; the column and the picker
// move inside the screen, 10 pixels from the top and 96 from the bottom.
TEST_F(KeyEditTest, TheMarkerShowsTheValueAndTheColumnStaysOnTheScreen)
{
  struct CCase
  {
    const char* m_pWhat;
    CPropertyEntry m_Entry;
    int32_t m_iY;
    int32_t m_iColumnTop;
    int32_t m_iMarkerY;
    int32_t m_iPickerTop;
  };
  const CCase cases[] = {
    {"float at 0.3", MakeEntry(PropertyKind_Float, "0.3", kPropSweep, 0, 1), 360, 96, 96 + 24 + 336, 0},
    {"not a number reads as 0", MakeEntry(PropertyKind_Float, "abc", kPropSweep, 0, 1), 360, 96, 96 + 24 + 480, 0},
    {"near the top", MakeEntry(PropertyKind_Int, "3", kPropSweep, 0, 3), 20, 10, 10 + 24, 0},
    {"near the bottom", MakeEntry(PropertyKind_Int, "0", kPropSweep, 0, 3), 700, 624 - 192, 624 - 192 + 24 + 144, 0},
    {"colour near the bottom", MakeEntry(PropertyKind_Color, "#00ffffff", 0, 0, 0), 700, 624 - 432, 624 - 24, 624 - 256},
    {"an invalid colour reads as 0", MakeEntry(PropertyKind_Color, "#zzzzzzzz", 0, 0, 0), 360, 144, 144 + 24 + 384, 232},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    CKeyEdit& popup = Popup();
    popup.m_entry = c.m_Entry;
    popup.Open(CIntPoint{252, c.m_iY});
    EXPECT_EQ(Steps().front()->GetAbsoluteRect().top, c.m_iColumnTop);
    EXPECT_EQ(Steps().back()->GetAbsoluteRect().bottom, c.m_iColumnTop + 48 * popup.m_iSteps);
    EXPECT_EQ(MarkerCentre().x, 258);
    EXPECT_EQ(MarkerCentre().y, c.m_iMarkerY);
    if (CUI_ColorPicker* picker = popup.GetColorPicker())
    {
      EXPECT_EQ(picker->m_Rect.top, c.m_iPickerTop);
      EXPECT_EQ(picker->m_Rect.bottom - picker->m_Rect.top, 256);
      EXPECT_EQ(picker->m_uColour & 0xFFFFFFu, c.m_Entry.m_sValue == "#zzzzzzzz" ? 0u : 0xFFFFFFu);
    }
  }
}

// Pressing a sweepable row opens the popup beside it; a row without a real
// value control, a selection without its object or an entry outside the
// list opens nothing, and the drag that follows changes nothing.
TEST_F(KeyEditTest, APressOpensThePopupOnlyForASweepableRowOfTheSelection)
{
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iFlags;
    int32_t m_iEntryIndex; // -1: the row's own
    uint64_t m_uValueControl; // 2: the text box
    std::vector<int32_t> m_lSelection;
    bool m_bOpens;
    bool m_bAssert;
  };
  const CCase cases[] = {
    {"a text box row", kPropSweep, -1, 2, {2}, true, false},
    {"a value table row", kPropValueTable, -1, 2, {2}, true, false},
    {"a row without a sweep", 0, -1, 2, {2}, false, false},
    {"a mixed row", kPropSweep, -1, 1, {2}, false, false},
    {"no value control", kPropSweep, -1, 0, {2}, false, false},
    {"nothing selected", kPropSweep, -1, 2, {}, false, false},
    {"the object is gone", kPropSweep, -1, 2, {77}, false, false},
    {"an entry outside the list", kPropSweep, 5, 2, {2}, false, true},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    Sidebar().CUIControl::Clear();
    Sidebar().m_serializer.m_lProperties.clear();
    Sidebar().AddChild(Sidebar().m_spKeyEdit);
    Popup().Clear();
    Popup().m_iSteps = 0;
    m_lBoxChanges.clear();
    m_Edit.m_Selection.m_lSelected = c.m_lSelection;
    CPropertyEntry entry = MakeEntry(PropertyKind_Float, "0.5", c.m_iFlags, 0, 1);
    const float values[] = {0.25f, 0.5f, 1.0f};
    entry.m_pfValues = values;
    entry.m_iValueCount = 3;
    std::shared_ptr<CUI_SolidDragButton> row = AddTextRow(entry);
    if (c.m_uValueControl != 2)
      row->m_uValue = c.m_uValueControl;
    if (c.m_iEntryIndex >= 0)
      row->m_uFlags = (row->m_uFlags & ~kUIFlag_ValueMask) | static_cast<uint32_t>(c.m_iEntryIndex);
    LogTailClear();
    Play({Down(100, 324)});
    EXPECT_EQ(!Popup().m_lChildren.empty(), c.m_bOpens);
    EXPECT_EQ(CountOccurrences(LogTail(), "Edit/Kestrune_Sidebar:1215"), c.m_bAssert ? 1 : 0) << "refused once";
    if (c.m_bOpens)
    {
      EXPECT_EQ(Steps().front()->GetAbsoluteRect().left, 252);
      EXPECT_EQ(Steps().front()->GetAbsoluteRect().top + 24 * Popup().m_iSteps, 324) << "centred on the row";
      EXPECT_EQ(Popup().m_pLastControl, row.get());
      EXPECT_FLOAT_EQ(Popup().m_fStartValue, 0.5f);
    }
    Play({Move(100, 380)});
    EXPECT_EQ(m_lBoxChanges.empty(), !c.m_bOpens) << "only an opened sweep writes the box";
    Play({Up(100, 380)});
  }
}

// Dragging a row 24 pixels per step up from the minimum reaches the
// maximum; the box shows each value and the entry keeps it for the commit.
TEST_F(KeyEditTest, ADragOfTwentyFourPixelsAStepSweepsTheWholeRange)
{
  struct CCase
  {
    const char* m_pWhat;
    CPropertyEntry m_Entry;
    int32_t m_iSteps;
    std::string m_sHalfway;
    std::string m_sBoxTop;
    std::string m_sTop;
    int32_t m_iMarkerStep;
  };
  CPropertyEntry clamped = MakeEntry(PropertyKind_Float, "0", kPropSweep | kPropClampMax, 0, 1);
  clamped.m_fClampMax = 0.5f;
  CPropertyEntry digits = MakeEntry(PropertyKind_Float, "0", kPropSweep | kPropDigits, 0, 0.9f);
  digits.m_iDigits = 1;
  const CCase cases[] = {
    {"integer 0-3", MakeEntry(PropertyKind_Int, "0", kPropSweep, 0, 3), 4, "2", "3", "3", 0},
    {"float 0-1", MakeEntry(PropertyKind_Float, "0", kPropSweep, 0, 1), 11, "0.5", "1", "1", 0},
    {"float 1-2", MakeEntry(PropertyKind_Float, "1", kPropSweep, 1, 2), 11, "1.5", "2", "2", 0},
    {"one significant digit", digits, 11, "0.5", "0.9", "0.9", 0},
    {"none, from the minimum", MakeEntry(PropertyKind_Int, "1", kPropSweep | kPropZeroIsNone, 1, 4), 5, "3", "4", "4", 0},
    {"the entry limited to 0.5", clamped, 11, "0.5", "1", "0.5", 5},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    Sidebar().CUIControl::Clear();
    Sidebar().m_serializer.m_lProperties.clear();
    Sidebar().AddChild(Sidebar().m_spKeyEdit);
    m_lBoxChanges.clear();
    AddTextRow(c.m_Entry);
    const int32_t full = 24 * (c.m_iSteps - 1);
    Play({Down(100, 324)});
    ASSERT_EQ(Popup().m_iSteps, c.m_iSteps);
    Play({Move(100, 324 - full / 2)});
    EXPECT_EQ(m_spBox->m_sText, c.m_sHalfway);
    EXPECT_EQ(m_lBoxChanges.back(), c.m_sHalfway) << "the box reports its change";
    Play({Move(100, 324 - full)});
    EXPECT_EQ(m_spBox->m_sText, c.m_sBoxTop);
    EXPECT_EQ(Popup().m_entry.m_sValue, c.m_sTop) << "the entry holds the limited value";
    EXPECT_EQ(MarkerCentre().y, Steps().front()->GetAbsoluteRect().top + 24 + 48 * c.m_iMarkerStep)
      << "the marker follows the entry's value";
    // Further up stays at the top, and a move that shows the same text does
    // not write the box again.
    const size_t changes = m_lBoxChanges.size();
    Play({Move(100, 324 - full - 30)});
    EXPECT_EQ(m_lBoxChanges.size(), changes);
    Play({Up(100, 324 - full - 30)});
  }
}

// A colour row's sweep sets the alpha: the entry's colour keeps its red,
// green and blue, and the swatch's alpha indicator follows.
TEST_F(KeyEditTest, AColourRowSweepsItsAlpha)
{
  AddColourRow(MakeEntry(PropertyKind_Color, "#00336699", 0, 0, 0));
  Play({Down(100, 324)});
  ASSERT_EQ(Popup().m_iSteps, 9);
  ASSERT_NE(Popup().GetColorPicker(), nullptr);
  EXPECT_FLOAT_EQ(Popup().m_fStartValue, 0.0f);
  struct CCase
  {
    int32_t m_iUp;
    const char* m_pValue;
    Color32 m_uFill;
  };
  const CCase cases[] = {{96, "#80336699", 0x805D5D5Du}, {192, "#ff336699", 0xFF5D5D5Du}, {24, "#20336699", 0x205D5D5Du}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iUp);
    Play({Move(100, 324 - c.m_iUp)});
    EXPECT_EQ(Popup().m_entry.m_sValue, c.m_pValue);
    EXPECT_EQ(m_spAlphaFill->m_uColour, c.m_uFill);
    ASSERT_NE(Popup().GetColorPicker(), nullptr) << "the picker stays beside the column";
    EXPECT_EQ(Popup().GetColorPicker()->m_uColour >> 24, c.m_uFill >> 24);
  }
  Play({Up(100, 400)});
}

// The picker's colour reaches the pressed row's swatch, opaque, and the
// entry as a colour text with the alpha kept.
TEST_F(KeyEditTest, ThePickersColourPaintsThePressedRowsSwatch)
{
  AddColourRow(MakeEntry(PropertyKind_Color, "#40808080", 0, 0, 0));
  Play({Down(100, 324), Up(100, 324)});
  CUI_ColorPicker* picker = Popup().GetColorPicker();
  ASSERT_NE(picker, nullptr) << "a press without a drag leaves the popup open";
  // Straight left of the ring's centre (478, 324) is hue 90.
  picker->m_fSaturation = 1.0f;
  picker->m_fGrey = 0.5f;
  Play({Down(478 - 110, 324)});
  EXPECT_EQ(picker->m_iDragMode, CUI_ColorPicker::Drag_Ring);
  EXPECT_EQ(Popup().m_entry.m_sValue, "#4080ff00");
  EXPECT_EQ(m_spSwatch->m_uColour, 0xFF80FF00u);
  Play({Up(478 - 110, 324)});
  EXPECT_EQ(picker->m_iDragMode, CUI_ColorPicker::Drag_None);
}

// A click on the eyedropper button reaches the eyedropper, not a step.
TEST_F(KeyEditTest, AClickInsideThePickerIsNoStep)
{
  AddColourRow(MakeEntry(PropertyKind_Color, "#40808080", 0, 0, 0));
  Play({Down(100, 324), Up(100, 324)});
  CUI_ColorPicker* picker = Popup().GetColorPicker();
  ASSERT_NE(picker, nullptr);
  Popup().m_pLastControl = nullptr;
  ASSERT_FALSE(picker->m_lChildren.empty());
  CKeyEdit::OnStepClick(&Popup(), picker->m_lChildren.front().get());
  EXPECT_EQ(Popup().m_pLastControl, nullptr);
  CUIControl* step = Steps().front();
  CKeyEdit::OnStepClick(&Popup(), step);
  EXPECT_EQ(Popup().m_pLastControl, step);
}

namespace
{
constexpr Color32 kBlack = 0xFF000000u;
constexpr uint32_t kNone = 0x000000u;
constexpr uint32_t kPanel = 0xB0B0B0u;
constexpr uint32_t kMarker = 0x707070u;
constexpr Color32 kRed = 0xFFFF0000u;
constexpr Color32 kGreen = 0xFF00FF00u;

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// A scene entry filling a rectangle of level pixels with one colour.
class CFilledRect : public CScene2DObject
{
public:
  CFilledRect(const CRectF& rect, Color32 colour) : m_Rect(rect), m_uColour(colour) {}
  bool IsVisible(const CDrawContext&) override { return true; }
  void Draw(const CDrawContext& context) override
  {
    FillRect(*context.m_plScratchImages, m_Rect, CDrawParams(DrawMode_Copy, m_uColour));
  }
  CRectF m_Rect;
  Color32 m_uColour;
};

// An opaque image of one colour on the GPU.
void Solid(CImageD3D& image, int width, int height, Color32 colour)
{
  image.Create(width, height, ImageFormat_BGRA, 0);
  image.Fill(colour);
  image.Upload();
}

// Red, green and blue within 2 of the colour's.
bool Near(uint32_t pixel, uint32_t rgb)
{
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>(Channel(pixel, shift)) - static_cast<int>(Channel(rgb, shift))) > 2)
      return false;
  return true;
}

// A frame's red, green and blue, rows top first.
struct CFrame
{
  int m_iWidth = 0;
  std::vector<uint32_t> m_lPixels;
  uint32_t At(int x, int y) const { return m_lPixels[static_cast<size_t>(y) * m_iWidth + x] & 0xFFFFFFu; }
  // Pixels of the rectangle that are not near the colour.
  int Others(int x0, int y0, int x1, int y1, uint32_t rgb) const
  {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += !Near(At(x, y), rgb);
    return n;
  }
};

class KeyEditFrameTest : public KeyEditTest
{
protected:
  void SetUp() override
  {
    KeyEditTest::SetUp();
    ASSERT_TRUE(TestRendererUp());
    g_GameServices.m_iDisplayWidth = kWidth;
    g_GameServices.m_iDisplayHeight = kHeight;
    m_bSourceData = g_Renderer.m_bSourceDataMode;
    ASSERT_TRUE(WriteColorPickerArt("key edit test", std::filesystem::current_path()));
    g_Renderer.m_bSourceDataMode = true;
  }
  void TearDown() override
  {
    g_Renderer.m_bSourceDataMode = m_bSourceData;
    KeyEditTest::TearDown();
  }
  // The editor's frame over black, as the screen shows it.
  CFrame DrawFrame()
  {
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    std::vector<CImageD3D*> scratch;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(kBlack);
      m_Edit.Render(scratch, CVector3{0.0f, 0.0f, 1.0f});
      PopRenderTarget();
      ReleaseScratchImages(scratch);
    }
    return CFrame{kWidth, ReadPixels(target)};
  }

  static constexpr int kWidth = 640, kHeight = 720;
  bool m_bSourceData = false;
};
} // namespace

// The popup in the editor's frame: the column's panel beside the sidebar,
// a label on every step, the marker on the value's step, the hovered step
// lit, and nothing right of the column.
TEST_F(KeyEditFrameTest, ThePopupDrawsItsStepsLabelsAndMarkerBesideTheSidebar)
{
  CFontTT font;
  ASSERT_TRUE(UITest::OpenTestFont(font, 18)) << "the DejaVu face of fonts-dejavu-core";
  Popup().m_pFont = &font;
  Solid(Sidebar().m_imgSelectionMark, 16, 16, 0xFFFFFFFFu);
  AddTextRow(MakeEntry(PropertyKind_Int, "2", kPropSweep, 0, 3), 336);
  // Pressed and released on the row: the popup stays; the pointer rests right of it.
  Play({Down(100, 360), Up(100, 360), Move(500, 500)});
  ASSERT_EQ(Popup().m_iSteps, 4);
  const CFrame frame = DrawFrame();

  // The column (252, 264)-(348, 456) on its panel: white at 0xB0 over black.
  EXPECT_TRUE(Near(frame.At(340, 270), kPanel));
  EXPECT_TRUE(Near(frame.At(253, 455), kPanel));
  EXPECT_EQ(frame.At(348, 360), kNone) << "right of the column";
  EXPECT_EQ(frame.At(300, 262), kNone) << "above the column";
  EXPECT_EQ(frame.At(300, 457), kNone) << "below the column";
  EXPECT_EQ(frame.Others(349, 0, kWidth, kHeight, kNone), 0) << "nothing right of the column";
  // Value 2 is the second step: the marker at (258, 264 + 24 + 48).
  EXPECT_TRUE(Near(frame.At(258, 336), kMarker));
  EXPECT_TRUE(Near(frame.At(258, 288), kPanel)) << "no marker on the top step";
  // Every step carries its dark label about its centre (300, 288 + 48 i).
  std::vector<int> labelPixels;
  for (int i = 0; i < 4; ++i)
  {
    const int cy = 288 + 48 * i;
    SCOPED_TRACE(i);
    EXPECT_GT(frame.Others(280, cy - 10, 320, cy + 10, kPanel), 10) << "the label";
    uint32_t darkest = 255;
    for (int y = cy - 10; y < cy + 10; ++y)
      for (int x = 280; x < 320; ++x)
        darkest = std::min(darkest, Channel(frame.At(x, y), 8));
    EXPECT_LT(darkest, 0x80u) << "drawn in 0x5d5d5d";
    EXPECT_EQ(frame.Others(254, cy - 22, 270, cy - 14, kPanel), 0) << "the step's corner is panel";
    labelPixels.push_back(frame.Others(280, cy - 10, 320, cy + 10, kPanel));
  }
  EXPECT_NE(labelPixels[0], labelPixels[1]) << "3 and 2 differ";

  // The pointer on the bottom step lights it, and only it.
  Play({Move(300, 440)});
  const CFrame hovered = DrawFrame();
  EXPECT_GT(Channel(hovered.At(340, 440), 16), Channel(kPanel, 16) + 8);
  EXPECT_EQ(hovered.At(340, 400), kPanel) << "the step above stays";
}

// A colour row's popup: the picker right of the alpha column, its ring in
// the hues around its centre and its triangle towards the colour's red.
TEST_F(KeyEditFrameTest, TheColourPickerDrawsBesideTheAlphaColumn)
{
  Solid(Sidebar().m_imgSelectionMark, 16, 16, 0xFFFFFFFFu);
  AddColourRow(MakeEntry(PropertyKind_Color, "#80ff0000", 0, 0, 0), 336);
  Play({Down(100, 360), Up(100, 360), Move(630, 700)});
  CUI_ColorPicker* picker = Popup().GetColorPicker();
  ASSERT_NE(picker, nullptr);
  ASSERT_EQ(picker->m_Rect.left, 350);
  ASSERT_EQ(picker->m_Rect.top, 232);
  const CFrame frame = DrawFrame();

  // Alpha 128 marks the middle of nine steps: (258, 144 + 24 + 191).
  EXPECT_TRUE(Near(frame.At(258, 360), kMarker));
  EXPECT_TRUE(Near(frame.At(340, 150), kPanel)) << "the column's top step";
  EXPECT_EQ(frame.At(349, 360), kNone) << "the gap between column and picker";
  struct CRgbRange
  {
    const char* m_pWhat;
    CIntPoint m_Point;
    uint32_t m_auMin[3];
    uint32_t m_auMax[3];
  };
  // The picker's centre is (478, 360); the ring's middle 100 pixels out.
  const CRgbRange expected[] = {
    {"panel corner", {352, 234}, {150, 150, 150}, {230, 230, 230}},
    {"ring left: hue 90", {378, 360}, {90, 200, 0}, {170, 255, 70}},
    {"ring below: hue 180", {478, 460}, {0, 190, 190}, {70, 255, 255}},
    {"ring right: hue 270", {578, 360}, {90, 0, 190}, {170, 70, 255}},
    {"triangle near the red vertex", {540, 360}, {190, 0, 0}, {255, 70, 70}},
    {"triangle near the white vertex", {431, 301}, {200, 200, 200}, {255, 255, 255}},
    {"triangle near the black vertex", {431, 419}, {0, 0, 0}, {60, 60, 60}},
  };
  for (const CRgbRange& p : expected)
  {
    const uint32_t c = frame.At(p.m_Point.x, p.m_Point.y);
    SCOPED_TRACE(::testing::Message() << p.m_pWhat << ": " << std::hex << c);
    for (int i = 0; i < 3; ++i)
    {
      EXPECT_GE(Channel(c, 16 - 8 * i), p.m_auMin[i]);
      EXPECT_LE(Channel(c, 16 - 8 * i), p.m_auMax[i]);
    }
  }
  EXPECT_EQ(frame.Others(607, 0, kWidth, kHeight, kNone), 0) << "nothing right of the picker";
}

// The eyedropper captures the game view into the picker's image; each
// pointer move takes the colour under it, alpha kept, and the next press
// ends the pick.
TEST_F(KeyEditFrameTest, TheEyedropperTakesTheColourUnderThePointer)
{
  CGameCamera& camera = GetGameState().m_Camera;
  const CVector3 savedView = camera.m_View;
  camera.m_View = CVector3{-100.0f, -50.0f, 0.5f};
  CVector3 view;
  camera.GetView(view, true);
  ASSERT_GT(view.z, 0.0f);
  // Red left of the screen's middle, green right of it, in level pixels.
  const float middle = (view.x + static_cast<float>(kWidth) * 0.5f) / view.z;
  Level().m_iMinX = Level().m_iMinY = -100000;
  Level().m_iMaxX = Level().m_iMaxY = 100000;
  Level().m_Scene.Add(std::make_shared<CFilledRect>(CRectF{-100000.0f, -100000.0f, middle, 100000.0f}, kRed), 5);
  Level().m_Scene.Add(std::make_shared<CFilledRect>(CRectF{middle, -100000.0f, 100000.0f, 100000.0f}, kGreen), 5);
  // The frame's targets come from the application's pool.
  CRenderTargetPool pool;
  CScreenComposite& composite = GetScreenComposite();
  CRenderTargetPool* const savedPool = composite.m_pPool;
  composite.m_pPool = &pool;
  AddColourRow(MakeEntry(PropertyKind_Color, "#40808080", 0, 0, 0), 336);
  Play({Down(100, 360), Up(100, 360)});
  CUI_ColorPicker* picker = Popup().GetColorPicker();
  ASSERT_NE(picker, nullptr);
  ASSERT_FALSE(picker->m_lChildren.empty());
  const CIntRect button = picker->m_lChildren.front()->GetAbsoluteRect();
  ASSERT_GT(button.right, button.left) << "the eyedropper button's picture";
  const int32_t targets = g_Renderer.m_iRenderTargetCount;
  const CIntPoint at{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  Play({Down(at.x, at.y), Up(at.x, at.y)});

  CImageD3D& capture = picker->m_EyedropperImage;
  ASSERT_TRUE(capture.HasPixels()) << "the capture waits for the picks";
  EXPECT_EQ(capture.m_iWidth, kWidth);
  EXPECT_EQ(capture.m_iHeight, kHeight);
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, targets);
  EXPECT_EQ(m_Edit.GetCapture().get(), picker) << "the picker follows the pointer";
  struct CCase
  {
    CIntPoint m_Point;
    const char* m_pValue;
    Color32 m_uSwatch;
  };
  const CCase cases[] = {
    {{kWidth / 2 - 40, 100}, "#40ff0000", kRed},
    {{kWidth / 2 + 40, 600}, "#4000ff00", kGreen},
    {{0, 100}, "#4000ff00", kGreen}, // on the image's edge: nothing picked
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_Point.x);
    Play({Move(c.m_Point.x, c.m_Point.y)});
    EXPECT_EQ(Popup().m_entry.m_sValue, c.m_pValue);
    EXPECT_EQ(m_spSwatch->m_uColour, c.m_uSwatch);
  }
  Play({Down(kWidth / 2 - 40, 100)});
  EXPECT_FALSE(capture.HasPixels()) << "the press ends the pick";
  EXPECT_EQ(m_Edit.GetCapture(), nullptr);
  Play({Up(kWidth / 2 - 40, 100)});
  composite.m_pPool = savedPool;
  camera.m_View = savedView;
  RenderLock lock;
  pool.ReleaseAll();
}
