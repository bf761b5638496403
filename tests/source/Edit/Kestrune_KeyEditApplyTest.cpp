// The value popup end to end: sweeps, step clicks and colour picks reach the
// level's objects through the sidebar's ApplyValue, live while the pointer
// moves and as one undo step when it lets go.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KeyEditFixture.h"
#include "Kestrune_Serializer.h"

using UITest::Down;
using UITest::Move;
using UITest::Up;

namespace
{
class KeyEditApplyTest : public KeyEditTest
{
protected:
  void SetUp() override
  {
    KeyEditTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "levelinfo", "id": 1, "geometry_color": "#ff5f5f5f"},
      {"type": "circle", "id": 2, "pos": "0,0", "radius": 10})",
                                 "swept"));
  }

  // A row of the circle's radius whose text box applies its changes as the
  // sidebar's own boxes do.
  std::shared_ptr<CUI_SolidDragButton> AddRadiusRow()
  {
    m_Edit.m_Selection.m_lSelected = {2};
    std::shared_ptr<CUI_SolidDragButton> row = AddTextRow(MakeEntry(PropertyKind_Int, "10", kPropSweep, 10, 100, "radius"));
    m_spBox->m_Changed = CUICallback(&CKestrune_Sidebar::OnTextBoxChanged, &Sidebar());
    return row;
  }
  std::string Radius() { return ReadPropertyText(*Find(2), "radius"); }
  std::string GeometryColour() { return ReadPropertyText(*Find(1), "geometry_color"); }
  size_t Steps() const { return m_pLevel->m_Undo.m_lSteps.size(); }
};
} // namespace

// The sweep writes the object on every move and commits once on release.
TEST_F(KeyEditApplyTest, ASweepWritesLiveAndCommitsOneStepOnRelease)
{
  AddRadiusRow();
  const size_t steps = Steps();
  Play({Down(100, 324), Move(100, 324 - 120)});
  EXPECT_EQ(Radius(), "55") << "halfway, live";
  Play({Move(100, 324 - 240)});
  EXPECT_EQ(Radius(), "100") << "the top, live";
  EXPECT_EQ(Steps(), steps) << "no step while dragging";
  Play({Up(100, 324 - 240)});
  EXPECT_EQ(Radius(), "100");
  EXPECT_EQ(Steps(), steps + 1) << "one step for the sweep";
}

// A click on a step applies its value at once, as one step; the none
// step applies 0.
TEST_F(KeyEditApplyTest, AClickOnAStepAppliesItsValue)
{
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iFlags;
    int32_t m_iSteps;
    int32_t m_iFromBottom; // 0: the bottom step
    const char* m_pRadius;
  };
  const CCase cases[] = {
    {"the top step", kPropSweep, 11, 10, "100"},
    {"the bottom step", kPropSweep, 11, 0, "10"},
    {"the none step", kPropSweep | kPropZeroIsNone, 12, 0, "0"},
    {"the minimum above it", kPropSweep | kPropZeroIsNone, 12, 1, "10"},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    Sidebar().CUIControl::Clear();
    Sidebar().m_serializer.m_lProperties.clear();
    Sidebar().AddChild(Sidebar().m_spKeyEdit);
    CPropertyEntry entry = MakeEntry(PropertyKind_Int, "50", c.m_iFlags, 10, 100, "radius");
    entry.m_pszNoneLabel = "None";
    m_Edit.m_Selection.m_lSelected = {2};
    AddTextRow(entry);
    Play({Down(100, 324), Up(100, 324)});
    ASSERT_EQ(Popup().m_iSteps, c.m_iSteps);
    const size_t steps = Steps();
    const std::vector<CUI_SolidButton*> buttons = KeyEditTest::Steps();
    const CIntRect r = buttons[buttons.size() - 1 - static_cast<size_t>(c.m_iFromBottom)]->GetAbsoluteRect();
    Play({Down(r.left + 10, r.top + 10), Up(r.left + 10, r.top + 10)});
    EXPECT_EQ(Radius(), c.m_pRadius);
    EXPECT_EQ(Steps(), steps + 1);
  }
}

// A colour's alpha step keeps its red, green and blue; a pick in the
// picker writes live and commits on release.
TEST_F(KeyEditApplyTest, AColourStepSetsTheAlphaAndAPickCommitsOnRelease)
{
  m_Edit.m_Selection.m_lSelected = {1};
  AddColourRow(MakeEntry(PropertyKind_Color, "#ff5f5f5f", 0, 0, 0, "geometry_color"));
  Play({Down(100, 324), Up(100, 324)});
  ASSERT_EQ(Popup().m_iSteps, 9);
  size_t steps = Steps();
  const CIntRect bottom = KeyEditTest::Steps().back()->GetAbsoluteRect();
  Play({Down(bottom.left + 10, bottom.top + 10), Up(bottom.left + 10, bottom.top + 10)});
  EXPECT_EQ(GeometryColour(), "#005f5f5f");
  EXPECT_EQ(Steps(), steps + 1);

  // The rebuilt sidebar: press the row again and pick on the picker's ring.
  Sidebar().CUIControl::Clear();
  Sidebar().m_serializer.m_lProperties.clear();
  Sidebar().AddChild(Sidebar().m_spKeyEdit);
  AddColourRow(MakeEntry(PropertyKind_Color, "#005f5f5f", 0, 0, 0, "geometry_color"));
  Play({Down(100, 324), Up(100, 324)});
  CUI_ColorPicker* picker = Popup().GetColorPicker();
  ASSERT_NE(picker, nullptr);
  picker->m_fSaturation = 1.0f;
  picker->m_fGrey = 0.5f;
  steps = Steps();
  Play({Down(478 - 110, 324)});
  EXPECT_EQ(GeometryColour(), "#0080ff00") << "live";
  EXPECT_EQ(Steps(), steps);
  Play({Up(478 - 110, 324)});
  EXPECT_EQ(GeometryColour(), "#0080ff00");
  EXPECT_EQ(Steps(), steps + 1);
}

// The sidebar's own row of a colour: a press opens the alpha column beside
// it, a drag to the bottom writes alpha 0 live, the release commits it.
TEST_F(KeyEditApplyTest, TheSidebarsColourRowSweepsTheAlphaOfTheSelection)
{
  m_Edit.m_Selection.m_lSelected = {1};
  Sidebar().Build(m_Edit.m_Selection.m_lSelected);
  CUI_SolidDragButton* row = nullptr;
  for (const std::shared_ptr<CUIControl>& child : Sidebar().m_lChildren)
    if (auto* drag = dynamic_cast<CUI_SolidDragButton*>(child.get()))
      if (drag->m_uValue > 1 && dynamic_cast<CUI_ColoredShape*>(reinterpret_cast<CUIControl*>(drag->m_uValue)) &&
          Sidebar().m_serializer.m_lProperties[static_cast<size_t>(CKestrune_Sidebar::EntryIndexOf(*drag))].m_sKey ==
            "geometry_color")
        row = drag;
  ASSERT_NE(row, nullptr) << "the geometry colour's row";
  const CIntRect r = row->GetAbsoluteRect();
  const CIntPoint at{100, (r.top + r.bottom) / 2};
  const size_t steps = Steps();
  Play({Down(at.x, at.y)});
  ASSERT_EQ(Popup().m_iSteps, 9);
  ASSERT_NE(Popup().GetColorPicker(), nullptr);
  EXPECT_EQ(KeyEditTest::Steps().front()->GetAbsoluteRect().left, 252);
  Play({Move(at.x, at.y + 24 * 8)});
  EXPECT_EQ(GeometryColour(), "#005f5f5f") << "live";
  EXPECT_EQ(Steps(), steps);
  Play({Up(at.x, at.y + 24 * 8)});
  EXPECT_EQ(GeometryColour(), "#005f5f5f");
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_TRUE(Popup().m_lChildren.empty()) << "the commit's rebuild empties the popup";
}
