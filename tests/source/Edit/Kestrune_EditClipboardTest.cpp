/*
 * Copies objects out of a small level, pastes them at a point and checks what lands in the level.
 * Each test selects ids, has the clipboard copy them with whatever hangs on them, and pastes into
 * the same or another level. Paste gives the copies fresh ids, points references between copies at
 * those ids and leaves the pasted objects selected. The checks therefore pair old and new objects
 * by place: the selection after a paste follows the clipboard's order. One fixture holds the
 * level, the editor, its selection and its clipboard.
 */
#include "Edit/Kestrune_EditClipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"

namespace
{
// Circles 1 and 2 (selected) with their link 4, a link 5 to the unselected
// circle 3, a button 6 on circle 2 aiming at 1 and at 3; the secret circles
// 7 and 8 (selected) make up group 10; 13 (selected) belongs to group 12,
// whose other member 11 stays behind. A rail entrance 23 between the
// circles 20 and 21 leads into rail node 22.
constexpr const char* kObjects = R"({"type": "circle", "id": 1, "pos": "0,0"},
  {"type": "circle", "id": 2, "pos": "100,-40"},
  {"type": "circle", "id": 3, "pos": "500,500"},
  {"type": "link", "id": 4, "node_l": 1, "node_r": 2},
  {"type": "link", "id": 5, "node_l": 2, "node_r": 3},
  {"type": "button", "id": 6, "parent": 2, "impulse0": "onpress,enable,1", "impulse1": "onpress,enable,3"},
  {"type": "guide_secret_circle", "id": 7, "pos": "40,20", "group": 10},
  {"type": "guide_secret_circle", "id": 8, "pos": "60,30", "group": 10},
  {"type": "group", "id": 10},
  {"type": "guide_secret_circle", "id": 11, "pos": "600,0", "group": 12},
  {"type": "group", "id": 12},
  {"type": "guide_secret_circle", "id": 13, "pos": "80,10", "group": 12},
  {"type": "circle", "id": 20, "pos": "-50,300"},
  {"type": "circle", "id": 21, "pos": "50,300"},
  {"type": "rail_node", "id": 22, "pos": "0,200"},
  {"type": "link_rail", "id": 23, "node_l": 20, "node_r": 21, "first_node": 22})";

// Another level that holds the ids 3 and 12 as well.
constexpr const char* kOtherObjects = R"({"type": "circle", "id": 3, "pos": "0,0"},
  {"type": "guide_secret_circle", "id": 30, "pos": "10,0", "group": 12},
  {"type": "guide_secret_circle", "id": 31, "pos": "20,0", "group": 12},
  {"type": "group", "id": 12})";

using Ids = std::vector<int32_t>;

// Starts each test with kObjects loaded and an empty clipboard, and gives short access to the
// editor's selection and clipboard. A test may load another level later; the clipboard outlives
// the level it was filled from.
class EditClipboardTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    // The base comes first: it resets the services and makes the temporary folder that Load writes
    // the level file into.
    EditLevelTest::SetUp();
    // An ASSERT inside Load only leaves Load, so the macro is needed to stop the set-up here when
    // the level does not load.
    ASSERT_NO_FATAL_FAILURE(Load(kObjects));
  }
  void Select(const Ids& ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }
  const Ids& Selected() const { return m_Edit.m_Selection.m_lSelected; }
  Ids ClipboardIds() const
  {
    // The copies keep the ids of their originals while they are in the clipboard, in the order in
    // which Paste takes them.
    Ids ids;
    for (const std::shared_ptr<CObject>& copy : m_Edit.m_Clipboard.m_lObjects)
      ids.push_back(copy->m_iId);
    return ids;
  }
  bool Paste(float x, float y)
  {
    return m_Edit.m_Clipboard.Paste(Level(), m_Edit.m_Selection, CVector2{x, y});
  }
  // The pasted object made from the clipboard's object with the old id.
  CObject* Pasted(int32_t oldId)
  {
    // The clipboard's i-th copy is matched with the i-th selected id. This holds only right after
    // a paste that took every copy; when a paste leaves one out, the places shift and the answer
    // would be another object or null. Null also comes back for an id that was not copied.
    const Ids copied = ClipboardIds();
    for (size_t i = 0; i < copied.size(); ++i)
      if (copied[i] == oldId)
        return i < Selected().size() ? Find(Selected()[i]) : nullptr;
    return nullptr;
  }
  // For objects that can be in a group: the pointer from GetGroupable is used without a check.
  static int32_t GroupOf(CObject* object) { return object->GetGroupable()->m_iGroupId; }
  static std::string Impulses(const CObject& object)
  {
    // Writes each impulse as output, input and target id closed by a semicolon, in list order, so
    // one string comparison covers the number, the order and the targets, as in
    // "onpress,enable,3;".
    std::string text;
    for (const CImpulse& impulse : object.m_lImpulses)
      text += impulse.m_sOutput + "," + impulse.m_sInput + "," + std::to_string(impulse.m_iTargetId) + ";";
    return text;
  }

  // The selection of the tests that paste the whole copy.
  const Ids m_lCopied = {1, 2, 7, 8, 13};
  // What that selection copies: the links, the button and the group through their parts.
  const Ids m_lClipboard = {1, 2, 4, 6, 7, 8, 10, 13};
};
} // namespace

// Five selected ids grow to eight copies: link 4 and button 6 come with circles 1 and 2, and group
// 10 with its members 7 and 8. Link 5 stays behind because circle 3 is not selected, and so does
// group 12, whose member 11 is not.
TEST_F(EditClipboardTest, APasteIntoTheSameLevelMovesEveryReferenceBetweenCopiesToTheNewIds)
{
  Select(m_lCopied);
  m_Edit.m_Clipboard.Copy(Level(), m_Edit.m_Selection);
  ASSERT_EQ(ClipboardIds(), m_lClipboard);
  EXPECT_NE(m_Edit.m_Clipboard.m_lObjects[0].get(), Find(1)) << "copies, not the level's objects";
  // Moving the original shows that the clipboard holds its own state; the position is put back
  // afterwards.
  Find(1)->m_iX = 9999;
  EXPECT_EQ(m_Edit.m_Clipboard.m_lObjects[0]->m_iX, 0) << "later edits do not reach the copy";
  Find(1)->m_iX = 0;
  const size_t objectsBefore = Level().m_lObjects.size();

  ASSERT_TRUE(Paste(1000.0f, 1000.0f));
  ASSERT_EQ(Selected().size(), m_lClipboard.size()) << "every copy pasted and selected";
  EXPECT_EQ(Level().m_lObjects.size(), objectsBefore + m_lClipboard.size());
  // The ids come from the selection and the kinds from the clipboard at the same index, which
  // proves the shared order that Pasted relies on.
  for (size_t i = 0; i < Selected().size(); ++i)
  {
    CObject* object = Find(Selected()[i]);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_iKind, m_Edit.m_Clipboard.m_lObjects[i]->m_iKind) << i;
    EXPECT_EQ(object->m_pLevel, &Level());
    EXPECT_TRUE(object->m_uRuntimeFlags & kObjectFlagEditSelected) << "marked: " << object->m_iId;
    // 23 is the highest id in kObjects, so a larger one cannot belong to a loaded object.
    EXPECT_GT(object->m_iId, 23) << "a fresh id";
  }
  // MarkedIds walks the level's object list, so equality means that the originals lost their marks
  // and that the new objects stand in the level in the selection's order.
  EXPECT_EQ(MarkedIds(), Selected());

  // The box from (0, -40) to (100, 30) is centred on the point.
  EXPECT_EQ(Pasted(1)->m_iX, 950);
  // The box's centre is (50, -5), so everything moves by (950, 1005): circle 2 goes from (100,
  // -40) to (1050, 965).
  EXPECT_EQ(Pasted(1)->m_iY, 1005);
  EXPECT_EQ(Pasted(2)->m_iX, 1050);
  EXPECT_EQ(Pasted(2)->m_iY, 965);
  EXPECT_EQ(Pasted(13)->m_iX, 1030);

  const auto* link = dynamic_cast<const CObject_LinkBase*>(Pasted(4));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->m_iNodeL, Pasted(1)->m_iId);
  EXPECT_EQ(link->m_iNodeR, Pasted(2)->m_iId);
  const auto* button = dynamic_cast<const CObject_Child*>(Pasted(6));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->m_iParentId, Pasted(2)->m_iId);
  EXPECT_EQ(Impulses(*button), "onpress,enable," + std::to_string(Pasted(1)->m_iId) + ";onpress,enable,3;")
      << "a target outside the copy stays in the same level";
  EXPECT_EQ(GroupOf(Pasted(7)), Pasted(10)->m_iId);
  EXPECT_EQ(GroupOf(Pasted(8)), Pasted(10)->m_iId);
  EXPECT_EQ(GroupOf(Pasted(13)), 12) << "a group left behind stays in the same level";
  EXPECT_EQ(GroupOf(Find(7)), 10) << "the originals keep theirs";

  const Ids first = Selected();
  ASSERT_TRUE(Paste(0.0f, 0.0f)) << "the clipboard stays full";
  EXPECT_EQ(Selected().size(), first.size());
  // The last id of the first paste is below the first id of the second, so no id is given out
  // twice.
  EXPECT_GT(Selected()[0], first.back()) << "fresh ids each time";
}

// Ids that point outside the copy mean nothing in another level, even where that level happens to
// use the same number. The button's impulse at 3 must go and object 13 must lose group 12,
// although both ids exist in kOtherObjects.
TEST_F(EditClipboardTest, APasteIntoAnotherLevelDropsImpulsesAndGroupsAimedOutsideTheCopy)
{
  Select(m_lCopied);
  m_Edit.m_Clipboard.Copy(Level(), m_Edit.m_Selection);
  // The copied level goes away; its ids 3 and 12 name other objects here.
  ASSERT_NO_FATAL_FAILURE(Load(kOtherObjects, "other"));
  ASSERT_TRUE(Paste(0.0f, 0.0f));
  ASSERT_EQ(Selected().size(), m_lClipboard.size());
  const auto* link = dynamic_cast<const CObject_LinkBase*>(Pasted(4));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->m_iNodeL, Pasted(1)->m_iId);
  EXPECT_EQ(Impulses(*Pasted(6)), "onpress,enable," + std::to_string(Pasted(1)->m_iId) + ";")
      << "only the impulse between copies is left";
  EXPECT_EQ(GroupOf(Pasted(7)), Pasted(10)->m_iId) << "a copied group still holds its copied members";
  EXPECT_EQ(GroupOf(Pasted(13)), 0) << "ungrouped";
  for (int32_t id : Selected())
    EXPECT_EQ(Find(id)->m_pLevel, &Level());
}

// Copying and pasting judge separately. A lone link or button is copied but left out by the paste,
// which still returns true; a rail entrance needs its two nodes but can do without its first rail
// node.
TEST_F(EditClipboardTest, LinksAndChildrenComeOnlyWithWhatTheyHangOn)
{
  struct CCase
  {
    const char* m_pWhat;
    Ids m_lSelection;
    Ids m_lClipboard;
    size_t m_iPasted;
  };
  const CCase cases[] = {
      {"a link without its nodes", {4}, {4}, 0},
      {"a button without its parent", {6}, {6}, 0},
      {"two nodes without their link", {1, 3}, {1, 3}, 2},
      {"two nodes bring their link and the button", {1, 2}, {1, 2, 4, 6}, 4},
      {"a rail entrance without its first node", {20, 21}, {20, 21, 23}, 3},
  };
  // The cases share one level that grows with each paste. Later copies are not disturbed, because
  // the pasted links and buttons refer to the new ids and not to the originals selected here.
  for (const CCase& c : cases)
  {
    Select(c.m_lSelection);
    m_Edit.m_Clipboard.Copy(Level(), m_Edit.m_Selection);
    EXPECT_EQ(ClipboardIds(), c.m_lClipboard) << c.m_pWhat;
    const size_t before = Level().m_lObjects.size();
    EXPECT_TRUE(Paste(0.0f, 0.0f)) << c.m_pWhat;
    EXPECT_EQ(Selected().size(), c.m_iPasted) << c.m_pWhat;
    EXPECT_EQ(Level().m_lObjects.size(), before + c.m_iPasted) << c.m_pWhat;
  }
  // The last case pasted all three copies, so Pasted can be used. Rail node 22 was not copied, and
  // the entrance's reference to it becomes -1.
  const auto* rail = dynamic_cast<const CObject_Rail*>(Pasted(23));
  ASSERT_NE(rail, nullptr);
  EXPECT_EQ(rail->m_iFirstNodeId, -1);
  EXPECT_EQ(rail->m_iNodeL, Pasted(20)->m_iId);
}

TEST_F(EditClipboardTest, AnEmptyClipboardPastesNothingAndAPasteUndoesInOneStep)
{
  Select({2});
  const std::string loaded = ObjectsJson();
  const size_t steps = Level().m_Undo.m_lSteps.size();
  // Nothing was copied in this test, so the paste must return false and leave selection, objects
  // and undo state untouched.
  EXPECT_FALSE(Paste(10.0f, 10.0f));
  EXPECT_EQ(Selected(), (Ids{2})) << "the selection stays";
  EXPECT_EQ(ObjectsJson(), loaded);
  EXPECT_FALSE(Level().m_Undo.HasUncommittedChanges());

  Select({1, 3});
  m_Edit.m_Clipboard.Copy(Level(), m_Edit.m_Selection);
  ASSERT_TRUE(Paste(700.0f, 700.0f));
  ASSERT_TRUE(Level().m_Undo.HasUncommittedChanges());
  // Paste only leaves uncommitted changes; the caller commits them, and that makes the single undo
  // step.
  Level().m_Undo.CommitAction("Paste 2 objects", &m_Edit.m_Selection);
  const std::string pasted = ObjectsJson();
  ASSERT_NE(pasted, loaded);
  EXPECT_EQ(Level().m_Undo.m_lSteps.size(), steps + 1);

  // True undoes and false redoes. Whole object lists are compared as JSON, so a stray object or a
  // changed reference would show.
  m_Edit.UndoRedo(true);
  EXPECT_EQ(ObjectsJson(), loaded);
  m_Edit.UndoRedo(false);
  EXPECT_EQ(ObjectsJson(), pasted) << "the redo gives the pasted objects with their remapped state";
}

TEST_F(EditClipboardTest, OnlyObjectsWithAPositionSpanTheBoxCentredOnThePoint)
{
  struct CCase
  {
    const char* m_pWhat;
    Ids m_lSelection;
    CVector2 m_Point;
    int32_t m_iX, m_iY; // where the first copy lands
  };
  // Circle 3 alone makes the first box, so it lands on the point; group 12 counted at (0, 0) would
  // shift it to (250, 250). In the second case the box from (0, -40) to (100, 0) has its centre at
  // (50, -20), and (7, 7) less that moves circle 1 to (-43, 27).
  const CCase cases[] = {
      {"a group has no place in the box", {3, 12}, {0.0f, 0.0f}, 0, 0},
      {"two circles and what hangs on them", {1, 2}, {7.0f, 7.0f}, -43, 27},
      {"a single object lands on the point", {13}, {-5.0f, 9.0f}, -5, 9},
  };
  for (const CCase& c : cases)
  {
    Select(c.m_lSelection);
    m_Edit.m_Clipboard.Copy(Level(), m_Edit.m_Selection);
    ASSERT_TRUE(m_Edit.m_Clipboard.Paste(Level(), m_Edit.m_Selection, c.m_Point)) << c.m_pWhat;
    ASSERT_FALSE(Selected().empty()) << c.m_pWhat;
    // The first selected object is the copy of the first selected id in each of these cases.
    const CObject* first = Find(Selected()[0]);
    EXPECT_EQ(first->m_iX, c.m_iX) << c.m_pWhat;
    EXPECT_EQ(first->m_iY, c.m_iY) << c.m_pWhat;
  }
}
