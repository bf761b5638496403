/*
 * Checks the editor's selection, which keeps a selected list and a pending list of object ids and
 * marks the objects they resolve to. Ids gather in the pending list, and CommitPending then
 * empties it into the selection, either replacing or joining it. The tests compare the lists with
 * the marks after each step, because a mark has to outlive one list while the other still holds
 * the id. They also cover ids that lead to the world-map level, and links, buttons and groups,
 * whose selected state is derived from other objects.
 */
#include "Edit/Kestrune_EditSelection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Objects/Kestrune_ObjectGroup.h"

namespace
{
// Circles 1 and 2 with a link (5) between them and a button (6) on circle
// 2, and a group (10) of the secret circles 3 and 4.
constexpr const char* kObjects = R"({"type": "circle", "id": 1, "pos": "0,0"},
  {"type": "circle", "id": 2, "pos": "100,0"},
  {"type": "guide_secret_circle", "id": 3, "pos": "200,0", "group": 10},
  {"type": "guide_secret_circle", "id": 4, "pos": "300,0", "group": 10},
  {"type": "link", "id": 5, "node_l": 1, "node_r": 2},
  {"type": "button", "id": 6, "parent": 2},
  {"type": "group", "id": 10, "pos": "0,0"})";

// Loads the objects anew for each test and works on the editor's own selection, so that
// IsEditSelected on an object can be compared with it.
class EditSelectionTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(kObjects));
  }
  CEditSelection& Selection() { return m_Edit.m_Selection; }
  using Ids = std::vector<int32_t>;
};
} // namespace

TEST_F(EditSelectionTest, TheMarkFollowsTheListsAndClearLeavesNone)
{
  CEditSelection& selection = Selection();
  selection.SelectOnly(1, Level());
  EXPECT_EQ(MarkedIds(), (Ids{1}));
  const Ids two = {2, 3};
  selection.SelectList(two.data(), two.size(), Level());
  EXPECT_EQ(MarkedIds(), (Ids{2, 3})) << "the old selection loses its mark";
  selection.AddPending(1, Level());
  selection.AddPending(3, Level());
  EXPECT_EQ(MarkedIds(), (Ids{1, 2, 3}));
  selection.ClearPending(Level());
  EXPECT_EQ(MarkedIds(), (Ids{2, 3})) << "a pending id also selected keeps its mark";
  // SetPending replaces the pending list: 4 loses its mark again when 1 takes its place, while 2
  // and 3 keep theirs from the selection.
  selection.SetPending(4, Level());
  selection.SetPending(1, Level());
  EXPECT_EQ(selection.m_lPending, (Ids{1}));
  EXPECT_EQ(MarkedIds(), (Ids{1, 2, 3}));
  CEditSelection other;
  other.m_lSelected = {4, 999};
  // Assign changes the selected list only. The marks of 2 and 3 go and 4 gains one, while 1 is
  // still marked because it is still pending.
  selection.Assign(other, Level());
  EXPECT_EQ(selection.m_lSelected, (Ids{4, 999})) << "an id that does not resolve is kept but skipped";
  EXPECT_EQ(MarkedIds(), (Ids{1, 4}));
  selection.Clear(Level());
  EXPECT_TRUE(selection.m_lSelected.empty());
  EXPECT_TRUE(selection.m_lPending.empty());
  EXPECT_TRUE(MarkedIds().empty());
}

TEST_F(EditSelectionTest, CommittingThePendingListReplacesOrJoinsTheSelection)
{
  struct CCase
  {
    const char* m_pWhat;
    Ids m_lSelected;
    Ids m_lPending;
    bool m_bAdditive;
    Ids m_lAfter;
  };
  const int32_t area = 40 | kObjectIdMapLevel;
  // Id 0 stands for a press on empty space and enters the selection like another id, but marks
  // nothing. Level objects and map areas are kept apart only when joining: the kind already
  // selected wins. A replacing commit takes the pending list as it is, even mixed.
  const CCase cases[] = {
      {"a press on empty space deselects", {1, 2}, {0}, false, {0}},
      {"an additive press on empty space keeps the selection", {1, 2}, {0}, true, {1, 2, 0}},
      {"a new press replaces", {1}, {2, 3}, false, {2, 3}},
      {"additive joins without repeats", {1, 2}, {2, 3}, true, {1, 2, 3}},
      {"a map area joining level objects is dropped", {1, 2}, {area}, true, {1, 2}},
      {"level objects joining a map area are dropped", {area}, {1, 2}, true, {area}},
      {"a map area replacing is kept", {1}, {area, 2}, false, {area, 2}},
  };
  for (const CCase& c : cases)
  {
    CEditSelection& selection = Selection();
    // The cases share one selection, so marks left by the previous case would otherwise be counted
    // in this one.
    selection.Clear(Level());
    selection.SelectList(c.m_lSelected.data(), c.m_lSelected.size(), Level());
    for (int32_t id : c.m_lPending)
      if (id <= 0 || (id & kObjectIdMapLevel))
        selection.m_lPending.push_back(id); // no map level in the fixture to mark
      else
        selection.AddPending(id, Level());
    selection.CommitPending(c.m_bAdditive, Level());
    EXPECT_EQ(selection.m_lSelected, c.m_lAfter) << c.m_pWhat;
    EXPECT_TRUE(selection.m_lPending.empty()) << c.m_pWhat;
    // Keeps the order of m_lAfter, while MarkedIds reported 1, 2, 3 above although 1 was added
    // last. A new case should therefore list its level ids in ascending order.
    Ids marked;
    for (int32_t id : c.m_lAfter)
      if (id > 0 && !(id & kObjectIdMapLevel))
        marked.push_back(id);
    EXPECT_EQ(MarkedIds(), marked) << c.m_pWhat;
  }
}

TEST_F(EditSelectionTest, AMapAreaIdResolvesInTheWorldMapAndIsSelectedAlone)
{
  auto map = std::make_shared<CLevel_Kestrune>();
  // A circle serves as the area, since what matters here is the id and the level that owns it.
  auto area = CreateObjectById(ObjectKind_Circle, map.get());
  area->m_iId = 40;
  map->m_lObjects.push_back(area);
  Level().m_spMapLevel = map;
  // The flag bit sends the lookup to m_spMapLevel, where the object carries the plain id 40.
  const int32_t areaId = 40 | kObjectIdMapLevel;
  EXPECT_EQ(CEditSelection::Resolve(areaId, Level()), area.get());
  EXPECT_EQ(CEditSelection::Resolve(40, Level()), nullptr) << "the plain id names no object of the level";

  Selection().SelectOnly(1, Level());
  Selection().AddPending(areaId, Level());
  EXPECT_TRUE(area->m_uRuntimeFlags & kObjectFlagEditSelected);
  Selection().CommitPending(true, Level());
  EXPECT_EQ(Selection().m_lSelected, (Ids{1}));
  EXPECT_FALSE(area->m_uRuntimeFlags & kObjectFlagEditSelected) << "the dropped area loses its mark";

  Selection().SelectOnly(areaId, Level());
  Selection().AddPending(2, Level());
  Selection().CommitPending(true, Level());
  EXPECT_EQ(Selection().m_lSelected, (Ids{areaId}));
  EXPECT_TRUE(area->m_uRuntimeFlags & kObjectFlagEditSelected);
  // MarkedIds covers the objects of the level itself, so the area's mark has to be read from its
  // flags.
  EXPECT_TRUE(MarkedIds().empty());
  Selection().Clear(Level());
  EXPECT_FALSE(area->m_uRuntimeFlags & kObjectFlagEditSelected);
  Level().m_spMapLevel.reset();
}

TEST_F(EditSelectionTest, ALinkAndAGroupAreSelectedThroughTheirParts)
{
  const auto* group = dynamic_cast<const CObject_Group*>(Find(10));
  ASSERT_NE(group, nullptr);
  // Must hold before the checks below mean anything, because a group without members counts as
  // selected by its parts.
  ASSERT_EQ(group->m_lMembers.size(), 2u) << "the set-up gathered the members";
  CEditSelection& selection = Selection();
  const Ids nodes = {1, 2};
  selection.SelectList(nodes.data(), nodes.size(), Level());
  EXPECT_TRUE(selection.IsSelected(5)) << "both nodes selected";
  EXPECT_TRUE(selection.IsObjectSelected(*Find(5)));
  EXPECT_EQ(MarkedIds(), (Ids{1, 2})) << "without a mark of its own";
  EXPECT_TRUE(Find(5)->IsEditSelected()) << "drawing sees it";
  EXPECT_TRUE(selection.IsSelected(6)) << "the button with its owner";
  // Object 2 drops out, which is one node of the link and the owner of the button, so both lose
  // their derived state at once.
  selection.SelectOnly(1, Level());
  EXPECT_FALSE(selection.IsSelected(5)) << "one node deselected";
  EXPECT_FALSE(selection.IsSelected(6));
  EXPECT_FALSE(Find(5)->IsEditSelected());

  EXPECT_FALSE(selection.IsSelected(10));
  selection.AddPending(3, Level());
  EXPECT_FALSE(selection.IsSelectedByParts(*group)) << "one member of two";
  selection.AddPending(4, Level());
  EXPECT_TRUE(selection.IsSelected(10)) << "pending members count";
  // With no member left unselected the answer is true, whereas an object that has no parts by its
  // kind must answer false.
  const auto empty = CreateObjectById(ObjectKind_Group, &Level());
  EXPECT_TRUE(selection.IsSelectedByParts(*empty)) << "a group without members";
  EXPECT_FALSE(selection.IsSelectedByParts(*Find(1))) << "a circle has no parts";

  // Id 0 can stand in the selected list after a press on empty space, but as a query it names no
  // object.
  EXPECT_FALSE(selection.IsSelected(0));
  EXPECT_FALSE(selection.IsSelected(-3));
  EXPECT_FALSE(selection.IsSelected(999)) << "an id the level lacks";
}
