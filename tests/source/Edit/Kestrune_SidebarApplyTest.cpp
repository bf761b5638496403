/*
 * Typed and popup values are written through the sidebar's ApplyValue into a small level, and what
 * was stored is read back as text. A test selects its objects first, since ApplyValue is given
 * only a row and a value and finds its targets through the selection. The row is a copy taken from
 * a fresh property listing, so a test can add flags or limits to it before applying. The last
 * argument tells a live edit (false) from a commit (true), and the level's undo history shows
 * which of them became a step.
 */
#include "Edit/Kestrune_Sidebar.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Kestrune_Serializer.h"

namespace
{
// The sidebar of the fixture's editor and the rows an object's visitor lists.
class SidebarApplyTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    // The base fixture has to be up before Load uses it. The wrapper stops the set-up when Load
    // fails, as a fatal failure inside Load only returns from Load.
    EditLevelTest::SetUp();
    // The tests rely on these ids and values: circles 2 and 3 share the radius 40, lamps 21 to 23
    // belong to group 20, and lamp 24 has no group.
    ASSERT_NO_FATAL_FAILURE(Load(
      R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40},
         {"type": "circle", "id": 3, "pos": "100,0", "radius": 40},
         {"type": "circle_dynamics", "id": 4, "pos": "200,0"},
         {"type": "guide_region", "id": 6, "pos": "0,300"},
         {"type": "group_lamp", "id": 20, "pos": "0,500"},
         {"type": "lamp_single", "id": 21, "pos": "0,600", "group": 20},
         {"type": "lamp_single", "id": 22, "pos": "40,600", "group": 20},
         {"type": "lamp_single", "id": 23, "pos": "80,600", "group": 20},
         {"type": "lamp_single", "id": 24, "pos": "120,600"})"));
  }

  CKestrune_Sidebar& Sidebar() { return *m_Edit.m_spSidebar; }
  void Select(std::vector<int32_t> ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }

  // The object's row of that key, as its visitor lists it.
  CPropertyEntry Row(int32_t id, const char* key)
  {
    // The object's own Serialize fills the list, so the mode and the target must be set before it
    // runs. The row is returned by value because the list dies with this call.
    CSerializer list;
    list.Clear();
    list.m_iMode = CSerializer::Mode_PropertyList;
    list.m_pTargetObject = Find(id);
    Find(id)->Serialize(list);
    for (const CPropertyEntry& row : list.m_lProperties)
      if (row.m_sKey == key)
        return row;
    // A function that returns a value cannot use a fatal assertion, so a missing key is recorded
    // as a failure and the test goes on with an empty row.
    ADD_FAILURE() << "no row " << key << " on " << id;
    return CPropertyEntry();
  }
  std::string Value(int32_t id, const char* key) { return ReadPropertyText(*Find(id), key); }
  size_t Steps() { return Level().m_Undo.m_lSteps.size(); }
  // Needs at least one step in the history, as back() on an empty list is undefined.
  std::string LastStep() { return Level().m_Undo.m_lSteps.back().m_sName; }
};

// A limit counts only when its flag is set: with flags 0 the limits 0, 0 leave a typed 13 at 13.
struct CTypedCase
{
  const char* m_pTyped;
  int32_t m_iFlags;
  float m_fMin, m_fMax;
  const char* m_pStored;
};
} // namespace

TEST_F(SidebarApplyTest, TypedTextIntoAnIntegerRowAppliesItsLeadingNumberThenTheLimits)
{
  // The number is read first, then limited. "abc" reads as 0, which a minimum of 5 raises to 5;
  // with kPropZeroIsNone the 0 stays, while a 3 still becomes 5. "1e999" gives 1 because an
  // integer ends at the "e", and too many digits end at the nearest limit instead of wrapping.
  const CTypedCase cases[] = {
    {"12ab", 0, 0, 0, "12"},
    {"  +7", 0, 0, 0, "7"},
    // The row is a circle's radius: the kind then holds it to 0 ... 65536.
    {"-13", 0, 0, 0, "0"},
    {"13", 0, 0, 0, "13"},
    {"abc", 0, 0, 0, "0"},
    {"abc", kPropClampMin, 5, 0, "5"},
    {"0", kPropZeroIsNone | kPropClampMin, 5, 0, "0"},
    {"3", kPropZeroIsNone | kPropClampMin, 5, 0, "5"},
    {"3", kPropClampMin, 5.7f, 0, "5"}, // limited as a float, truncated back
    {"900", kPropClampMax, 0, 250, "250"},
    {"", 0, 0, 0, "0"},
    {"-", 0, 0, 0, "0"},
    {"99999999999999999999999", 0, 0, 0, "65536"},
    {"-99999999999999999999999", 0, 0, 0, "0"},
    {"99999999999999999999999", kPropClampMax, 0, 1000, "1000"},
    {"1e999", 0, 0, 0, "1"},
    {"\xED\xA0\x80", 0, 0, 0, "0"},
  };
  Select({2});
  for (const CTypedCase& c : cases)
  {
    // A fresh row for each case keeps the flags and limits of one case out of the next. The circle
    // is not reset, so its radius carries over.
    CPropertyEntry row = Row(2, "radius");
    row.m_iFlags |= c.m_iFlags;
    row.m_fClampMin = c.m_fMin;
    row.m_fClampMax = c.m_fMax;
    Sidebar().ApplyValue(row, CPropertyValue::Text(c.m_pTyped), true);
    EXPECT_EQ(Value(2, "radius"), c.m_pStored) << '"' << c.m_pTyped << '"';
  }
}

TEST_F(SidebarApplyTest, TypedTextIntoAFloatRowSaturatesAndNeverStoresANonNumber)
{
  // Here an exponent is part of the number, so "2.5e1kg" gives 25, but "0x10" stops at the "x" and
  // gives 0. Past the float range the value becomes the largest finite float of that sign, and the
  // row's limits come after that: "1e999" with a maximum of 2 stores 2.
  const CTypedCase cases[] = {
    {"1.5", 0, 0, 0, "1.5"},
    {".25x", 0, 0, 0, "0.25"},
    {"2.5e1kg", 0, 0, 0, "25"},
    {"NaN", 0, 0, 0, "0"},
    {"inf", 0, 0, 0, "0"},
    {"0x10", 0, 0, 0, "0"},
    {"1e999", 0, 0, 0, "340282346638528859811704183484516925440"},
    {"-1e999", 0, 0, 0, "-340282346638528859811704183484516925440"},
    {"1e999", kPropClampMax, 0, 2, "2"},
    {"-4", kPropClampMin, -1, 0, "-1"},
    {"", kPropClampMin, 3, 0, "3"},
  };
  Select({4});
  for (const CTypedCase& c : cases)
  {
    CPropertyEntry row = Row(4, "push_x");
    ASSERT_EQ(row.m_iKind, PropertyKind_Float);
    row.m_iFlags |= c.m_iFlags;
    row.m_fClampMin = c.m_fMin;
    row.m_fClampMax = c.m_fMax;
    Sidebar().ApplyValue(row, CPropertyValue::Text(c.m_pTyped), true);
    EXPECT_EQ(Value(4, "push_x"), c.m_pStored) << '"' << c.m_pTyped << '"';
  }
  // Values from the popup: a float for an integer row rounds halves away from zero.
  Select({2});
  // 2.5 becomes 3, while -2.5 falls below the radius range and is held at 0. The values of 1e30 do
  // not fit an integer and must end at the range's ends.
  const struct
  {
    float m_fValue;
    const char* m_pStored;
  } floats[] = {{2.5f, "3"}, {-2.5f, "0"}, {1e30f, "65536"}, {-1e30f, "0"}}; // a radius: 0 ... 65536
  for (const auto& f : floats)
  {
    Sidebar().ApplyValue(Row(2, "radius"), CPropertyValue::Float(f.m_fValue), true);
    EXPECT_EQ(Value(2, "radius"), f.m_pStored) << f.m_fValue;
  }
}

TEST_F(SidebarApplyTest, TheStepNamesTheTitleCasedKeyTheValueAndTheTypeOfTheFirstTarget)
{
  struct CCase
  {
    int32_t m_iId;
    const char* m_pKey;
    const char* m_pTyped;
    const char* m_pStep;
    const char* m_pStored;
  };
  // The step names the value as stored, not as typed: 1.5 into gravity_scale is kept and named as
  // 1.
  const CCase cases[] = {
    {4, "push_x", "1.5", "Set 'Push X' to 1.5 on circle_dynamics", "1.5"},
    {4, "push_x", "0.0000004", "Set 'Push X' to 0 on circle_dynamics", "0"},
    {4, "gravity_scale", "1.5", "Set 'Gravity Scale' to 1 on circle_dynamics", "1"},
    // A text-key row lower-cases what it stores and what it names.
    {6, "region", "Region_NORTH", "Set 'Region' to region_north on guide_region", "region_north"},
    {6, "sub_region", "Sub_A", "Set 'Sub Region' to sub_a on guide_region", "sub_a"},
  };
  for (const CCase& c : cases)
  {
    Select({c.m_iId});
    const size_t before = Steps();
    Sidebar().ApplyValue(Row(c.m_iId, c.m_pKey), CPropertyValue::Text(c.m_pTyped), true);
    ASSERT_EQ(Steps(), before + 1) << c.m_pTyped;
    EXPECT_EQ(LastStep(), c.m_pStep);
    EXPECT_EQ(Value(c.m_iId, c.m_pKey), c.m_pStored);
  }
}

TEST_F(SidebarApplyTest, ALiveEditThenItsCommitIsOneStepAndAllSelectedObjectsChange)
{
  Select({2, 3});
  const size_t before = Steps();
  const CPropertyEntry row = Row(2, "radius");
  // The live edits leave 64 in both circles, so the commit below brings a value they already hold.
  // It must still record a step, measured from the 40 before the first live edit, or undo could
  // not return there.
  for (const char* typed : {"6", "64"})
    Sidebar().ApplyValue(row, CPropertyValue::Text(typed), false);
  EXPECT_EQ(Steps(), before) << "live edits record nothing";
  EXPECT_EQ(Value(3, "radius"), "64") << "but change the objects";
  Sidebar().ApplyValue(row, CPropertyValue::Text("64"), true);
  ASSERT_EQ(Steps(), before + 1);
  EXPECT_EQ(LastStep(), "Set 'Radius' to 64 on circle");
  // The change list is shared by the whole history, and the newest step's count must reach its
  // end.
  EXPECT_EQ(Level().m_Undo.m_lSteps.back().m_iChangeCount, static_cast<int32_t>(Level().m_Undo.m_lChanges.size()));

  // Undo gives back both old radii.
  m_Edit.UndoRedo(true);
  EXPECT_EQ(Value(2, "radius"), "40");
  EXPECT_EQ(Value(3, "radius"), "40");
}

TEST_F(SidebarApplyTest, ACommitOfTheValueAlreadyThereRecordsNothingAndNotifiesEveryTarget)
{
  // Lamps draw in the scene; a notified object takes its place there again.
  Select({21, 22});
  for (int32_t id : {21, 22})
  {
    ASSERT_TRUE(Level().m_Scene.Contains(Find(id))) << id;
    // Taken out by hand, the lamps can show by their return that they were notified.
    Level().m_Scene.Remove(Find(id));
  }
  const size_t before = Steps();
  CPropertyEntry row = Row(21, "parallax");
  row.m_iFlags |= kPropRefreshLists;
  Sidebar().ApplyValue(row, CPropertyValue::Text("0"), true);
  EXPECT_EQ(Steps(), before);
  for (int32_t id : {21, 22})
    EXPECT_TRUE(Level().m_Scene.Contains(Find(id))) << "notified again: " << id;
}

TEST_F(SidebarApplyTest, AGroupWideEditWritesEveryMemberOnceInOneStep)
{
  // Two members of one group and an object outside any group.
  Select({21, 22, 24});
  // Lamp 23 is not selected but is written through its group. Lamps 21 and 22 lead to the same
  // group, so writing it once per selected lamp would make 3 + 3 + 1 = 7 changes instead of 4.
  CPropertyEntry row = Row(21, "parallax");
  row.m_iFlags |= kPropGroupWide;
  const size_t before = Steps();
  const size_t changes = Level().m_Undo.m_lChanges.size();
  Sidebar().ApplyValue(row, CPropertyValue::Float(0.5f), true);
  ASSERT_EQ(Steps(), before + 1);
  EXPECT_EQ(LastStep(), "Set 'Parallax' to 0.5 on lamp_single");
  for (int32_t id : {21, 22, 23, 24})
    EXPECT_EQ(Value(id, "parallax"), "0.5") << id;
  EXPECT_EQ(Level().m_Undo.m_lChanges.size(), changes + 4) << "each member once";
}

TEST_F(SidebarApplyTest, AGroupObjectPropertyIsWrittenIntoTheGroupOfTheSelection)
{
  Select({21, 24});
  // The row comes from group 20 while the selection holds lamps: the flag sends the write to lamp
  // 21's group, yet the step names the lamp's type.
  CPropertyEntry row = Row(20, "cooldown");
  row.m_iFlags |= kPropGroupObject;
  Sidebar().ApplyValue(row, CPropertyValue::Text("500"), true);
  EXPECT_EQ(Value(20, "cooldown"), "500");
  EXPECT_EQ(LastStep(), "Set 'Cooldown' to 500 on lamp_single");
  EXPECT_EQ(Value(24, "parallax"), "0") << "the lamp without a group is untouched";
}

TEST_F(SidebarApplyTest, AVanishedIdIsSkippedAndTheOthersAreStillWritten)
{
  // The list is set directly to put 77, an id no object has, between two real ones; the write must
  // go on past it to 3.
  m_Edit.m_Selection.m_lSelected = {2, 77, 3};
  Sidebar().ApplyValue(Row(2, "radius"), CPropertyValue::Int(50), true);
  EXPECT_EQ(Value(2, "radius"), "50");
  EXPECT_EQ(Value(3, "radius"), "50");
}

TEST_F(SidebarApplyTest, TextTheLevelFileCouldNotReadBackIsMadeWellFormed)
{
  Select({6});
  // A lone surrogate and a stray continuation byte between letters.
  Sidebar().ApplyValue(Row(6, "region"), CPropertyValue::Text("a\xED\xA0\x80" "b\x80" "c\xC3\xA9"), true);
  // Each bad byte becomes one "?", three for the surrogate and one for the stray byte, while the
  // valid two-byte letter stays. The typed literal is split because "b" and "c" are hex digits and
  // would be taken into the escape before them.
  EXPECT_EQ(Value(6, "region"), "a???b?c\xC3\xA9");
  const std::string saved = ObjectsJson();
  rapidjson::Document reread;
  EXPECT_TRUE(JsonParseText(reread, saved.c_str(), saved.size())) << saved;
}

TEST_F(SidebarApplyTest, AnIdEditThatWouldLeaveNoIdIsRefusedAndTheObjectKeepsItsForm)
{
  Select({2});
  const std::string before = ObjectsJson();
  for (const char* typed : {"0", "-5", "none"})
  {
    Sidebar().ApplyValue(Row(2, "id"), CPropertyValue::Text(typed), true);
    // Value dereferences what Find returns, so a changed id has to stop the test here.
    ASSERT_NE(Find(2), nullptr) << typed;
    EXPECT_EQ(Value(2, "radius"), "40") << typed;
  }
  EXPECT_EQ(ObjectsJson(), before);
}

TEST_F(SidebarApplyTest, AHugeTypedParallaxStillGivesTheLampALayerInFront)
{
  Select({24});
  Sidebar().ApplyValue(Row(24, "parallax"), CPropertyValue::Text("1e20"), true);
  // This is the float nearest to 1e20, written out in full. It is far past the integer range, and
  // the layer in the key's upper bits must still come out as 29.
  EXPECT_EQ(Value(24, "parallax"), "100000002004087734272");
  EXPECT_EQ(Find(24)->GetLayerKey() >> 16, 29) << "a positive parallax draws in front";
}
