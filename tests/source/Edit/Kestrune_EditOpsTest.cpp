/*
 * Tests the editing operations on small levels written as JSON: dragging, linking, impulses,
 * creating, deleting, flipping, converting, grouping and placing mapped art. The usual path is to
 * load a level, select ids, call the operation and compare the objects, the new selection and the
 * name of the undo step. ExpectUndoRedo then takes the step back and forth and compares the whole
 * level as text. Some operations record their change without a step of their own, and refused ones
 * must leave the history untouched. Several tests find new objects by their position, as these are
 * added at the end of the object list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Kestrune_GfxMapping.h"
#include "Objects/Kestrune_ObjectButton.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"

namespace
{
using Ids = std::vector<int32_t>;

// A chain of circles 1 - 2 - 3 (links 10 and 11) with a lone circle 4, and
// two logic objects.
constexpr const char* kChain = R"({"type": "circle", "id": 1, "pos": "0,0"},
  {"type": "circle", "id": 2, "pos": "256,0"},
  {"type": "circle", "id": 3, "pos": "512,0"},
  {"type": "circle", "id": 4, "pos": "256,512"},
  {"type": "link", "id": 10, "node_l": 1, "node_r": 2},
  {"type": "link", "id": 11, "node_l": 2, "node_r": 3},
  {"type": "logic_forward", "id": 20, "pos": "0,800"},
  {"type": "logic_forward", "id": 21, "pos": "100,800"})";

class EditOpsTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    // The level most tests start from; a test that needs other objects loads its own over it.
    ASSERT_NO_FATAL_FAILURE(Load(kChain));
  }

  void Select(const Ids& ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }
  size_t StepCount() { return Level().m_Undo.m_lSteps.size(); }
  // Needs at least one step in the history, as back() on an empty list is undefined.
  std::string LastStep() { return Level().m_Undo.m_lSteps.back().m_sName; }

  // The ids of the level's objects of a kind, in list order.
  Ids IdsOfKind(int32_t kind)
  {
    // Because new objects are added at the end, the last id is the newest object of its kind.
    Ids ids;
    for (const std::shared_ptr<CObject>& object : Level().m_lObjects)
      if (object->m_iKind == kind)
        ids.push_back(object->m_iId);
    return ids;
  }
  CObject_LinkBase* Link(int32_t id) { return dynamic_cast<CObject_LinkBase*>(Find(id)); }
  // The link between two nodes as (first, second) ids, or (0, 0).
  std::pair<int32_t, int32_t> Ends(int32_t id)
  {
    const CObject_LinkBase* link = Link(id);
    return link ? std::make_pair(link->m_iNodeL, link->m_iNodeR) : std::make_pair(0, 0);
  }

  // The step undone gives the level as before, redone as after; the level
  // and its history agree both ways.
  void ExpectUndoRedo(const std::string& before)
  {
    // The caller has to take its copy before the operation. Without a change the undo would take
    // back an older step, hence the assertion. Afterwards the level stands as redone, so a test
    // can go on from the result of the operation.
    const std::string after = ObjectsJson();
    ASSERT_NE(after, before) << "the operation changed nothing";
    m_Edit.UndoRedo(true);
    EXPECT_EQ(ObjectsJson(), before) << "undo";
    m_Edit.UndoRedo(false);
    EXPECT_EQ(ObjectsJson(), after) << "redo";
  }
};
} // namespace

TEST(EditKindClasses, NodesAreTheLinkableShapesAndRailNodesTheRailKinds)
{
  // This test runs without the fixture and sets up the object definitions itself, before objects
  // are created by kind.
  InitObjectDefs(false);
  struct CCase
  {
    int32_t m_iKind;
    bool m_bNode;
    bool m_bRailNode;
  };
  // The rail kinds 8, 10 and 35 count as nodes too, so the second flag is set only where the first
  // is.
  const CCase cases[] = {
    {2, true, false},    {53, true, false},   {131, true, false}, {132, true, false}, {134, true, false},
    {8, true, true},     {10, true, true},    {35, true, true},   {101, true, false}, {3, false, false},
    {13, false, false},  {133, false, false}, {9, false, false},  {20, false, false},
  };
  for (const CCase& c : cases)
  {
    const std::shared_ptr<CObject> object = CreateObjectById(c.m_iKind, nullptr);
    ASSERT_NE(object, nullptr) << c.m_iKind;
    EXPECT_EQ(IsNodeKind(*object), c.m_bNode) << c.m_iKind;
    EXPECT_EQ(IsRailNodeKind(*object), c.m_bRailNode) << c.m_iKind;
  }
}

TEST_F(EditOpsTest, ADragCommitsOneStepNamedByToolAndSelectionAndNoneWithoutAChange)
{
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iTool;
    Ids m_lSelected;
    int32_t m_iMoved; // the object moved before the commit, 0 none
    const char* m_pStep; // null: no step
  };
  // One selected object is named by its display name, several by their number. With link 10
  // selected it is circle 2 that moves, and the step still comes about because the nodes of a
  // selected link belong to the drag.
  const CCase cases[] = {
    {"move one", 2, {1}, 1, "Move 'Circle'"},
    {"resize several", 3, {1, 4}, 4, "Resize 2 objects"},
    {"direction", 4, {4}, 4, "Set direction on 'Circle'"},
    {"left direction", 5, {4}, 4, "Set left direction on 'Circle'"},
    {"right direction", 6, {4}, 4, "Set right direction on 'Circle'"},
    {"rotate", 7, {1, 2, 3}, 3, "Rotate 3 objects"},
    {"a link's nodes count", 2, {10}, 2, "Move 'Link Basic'"},
    {"ended where it started", 2, {1}, 0, nullptr},
    {"the pan tool", 0, {1}, 1, nullptr},
    {"no tool of a step", 1, {1}, 1, nullptr},
    {"nothing selected", 2, {}, 1, nullptr},
  };
  // Goes up with each move, so that an object moved in several cases really gets a new place each
  // time.
  int32_t x = 1000;
  for (const CCase& c : cases)
  {
    Select(c.m_lSelected);
    if (c.m_iMoved)
      Find(c.m_iMoved)->m_iX = x++;
    const size_t steps = StepCount();
    m_Edit.CommitDrag(c.m_iTool);
    // Holds for the cases without a step as well.
    EXPECT_TRUE(m_Edit.m_bPickRefresh) << c.m_pWhat;
    if (c.m_pStep)
    {
      ASSERT_EQ(StepCount(), steps + 1) << c.m_pWhat;
      EXPECT_EQ(LastStep(), c.m_pStep) << c.m_pWhat;
    }
    else
      EXPECT_EQ(StepCount(), steps) << c.m_pWhat;
    // What a case left uncommitted does not reach the next one.
    if (Level().m_Undo.HasUncommittedChanges())
      Level().m_Undo.CommitAction("rest");
    // Cleared by hand, so that the next case has to set it again.
    m_Edit.m_bPickRefresh = false;
  }
}

TEST_F(EditOpsTest, ADragStepUndoesToThePlaceBefore)
{
  const std::string before = ObjectsJson();
  Select({1});
  // Writes the position directly, in place of a drag; CommitDrag finds the change by itself.
  Find(1)->m_iX = 64;
  m_Edit.CommitDrag(2);
  ExpectUndoRedo(before);
}

TEST_F(EditOpsTest, StepNamesAreCutAt255Characters)
{
  // A reference into the shared definitions, so the long name would stay for whatever runs later
  // in this process. The old name is kept and put back.
  std::string& name = GetObjectDef(ObjectKind_Circle).m_sDisplayName;
  const std::string kept = name;
  name = std::string(400, 'c');
  Select({1});
  Find(1)->m_iX = 64;
  m_Edit.CommitDrag(2);
  name = kept;
  // "Move '" takes 6 characters, which leaves 255 - 6 = 249 of the name; the closing quote is cut
  // off with the rest.
  EXPECT_EQ(LastStep(), "Move '" + std::string(249, 'c'));
}

TEST_F(EditOpsTest, ASelfLinkJoinsTheSelectedNodeToItselfAndWaitsForTheNextStep)
{
  const size_t steps = StepCount();
  Select({4});
  // Circle 4 is selected, so a request for circle 1 is turned down and the level keeps the 8
  // objects of the chain.
  m_Edit.AddSelfLink(1);
  EXPECT_EQ(Level().m_lObjects.size(), 8u) << "only the first selected node closes on itself";

  m_Edit.AddSelfLink(4);
  const CObject& added = *Level().m_lObjects.back();
  EXPECT_EQ(added.m_iKind, ObjectKind_Link);
  EXPECT_EQ(Ends(added.m_iId), std::make_pair(4, 4));
  EXPECT_TRUE(m_Edit.m_bRestartPending);
  // The change waits in the history as uncommitted and goes into whichever step is committed next.
  EXPECT_EQ(StepCount(), steps) << "no step of its own";
  EXPECT_TRUE(Level().m_Undo.HasUncommittedChanges()) << "but recorded";

  Select({20});
  m_Edit.AddSelfLink(20);
  EXPECT_EQ(Level().m_lObjects.size(), 9u) << "a logic object is no node";
}

TEST_F(EditOpsTest, AnImpulseJoinsTheFirstOutputToTheTargetsFirstInput)
{
  const std::string before = ObjectsJson();
  // The selected object is the source and the argument is the target.
  Select({20});
  m_Edit.AddImpulse(21);
  const std::vector<CImpulse>& impulses = Find(20)->m_lImpulses;
  ASSERT_EQ(impulses.size(), 1u);
  EXPECT_EQ(impulses[0].m_iTargetId, 21);
  EXPECT_EQ(impulses[0].m_sOutput, "onforward");
  EXPECT_EQ(impulses[0].m_sInput, "forward");
  EXPECT_EQ(LastStep(), "Add impulse");
  EXPECT_TRUE(m_Edit.m_bRestartPending);
  // The undo has to remove the impulse and the redo has to bring it back, which the text of the
  // whole level shows.
  ExpectUndoRedo(before);
}

TEST_F(EditOpsTest, NoImpulseReachesAnObjectWithoutInputsOrComesFromOneWithoutOutputs)
{
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iSource;
    int32_t m_iTarget;
  };
  // Object 21 would be a valid target, so in the last case it is the run-time bit in the id that
  // leads to the refusal.
  const CCase cases[] = {
    {"a circle has no inputs", 20, 1},
    {"a circle has no outputs", 1, 20},
    {"not to itself", 20, 20},
    {"no such target", 20, 99},
    {"no run-time target", 20, kObjectIdRuntime | 21},
  };
  for (const CCase& c : cases)
  {
    const size_t steps = StepCount();
    Select({c.m_iSource});
    m_Edit.AddImpulse(c.m_iTarget);
    EXPECT_TRUE(Find(c.m_iSource)->m_lImpulses.empty()) << c.m_pWhat;
    EXPECT_EQ(StepCount(), steps) << c.m_pWhat;
    // A refusal must not leave a recorded change behind either, or it would slip into the next
    // step.
    EXPECT_FALSE(Level().m_Undo.HasUncommittedChanges()) << c.m_pWhat;
  }
}

TEST_F(EditOpsTest, AnImpulseNameIsRecordedForTheCallersStep)
{
  Find(20)->m_lImpulses.push_back(CImpulse{21, "onforward", "forward"});
  // Names an impulse by its source object and its index in that object's list.
  CEdit::CImpulseLabel label;
  label.m_pSource = Find(20);
  label.m_iImpulseIndex = 0;
  // The second argument picks the side: 1 sets the input, 0 the output.
  m_Edit.SetImpulseName(&label, 1, "enable");
  m_Edit.SetImpulseName(&label, 0, "ondone");
  EXPECT_EQ(Find(20)->m_lImpulses[0].m_sInput, "enable");
  EXPECT_EQ(Find(20)->m_lImpulses[0].m_sOutput, "ondone");
  // The history has to hold the new names already, although no step is committed here. An impulse
  // is recorded as output, input and target id.
  const rapidjson::Value* recorded = Level().m_Undo.FindCurrent(20);
  ASSERT_NE(recorded, nullptr);
  EXPECT_NE(JsonToString(*recorded).find("ondone,enable,21"), std::string::npos) << JsonToString(*recorded);

  // The object has a single impulse, so 0 is the one valid index.
  label.m_iImpulseIndex = 5;
  m_Edit.SetImpulseName(&label, 1, "disable");
  EXPECT_EQ(Find(20)->m_lImpulses[0].m_sInput, "enable") << "an index past the list changes nothing";
}

TEST_F(EditOpsTest, ANewObjectSnapsToTheGridAndABoxStartsAtTwiceItsSmallestSize)
{
  // The grid is 8 wide and the nearest line counts: 13.6 / 8 = 1.7 gives 2 * 8 = 16, and 20.2 / 8
  // = 2.525 gives 3 * 8 = 24.
  const int32_t circle = m_Edit.CreateObjectAt(ObjectKind_Circle, CVector2{13.6f, 20.2f});
  // The ids of the chain end at 21, and a new object gets a higher one.
  ASSERT_GT(circle, 21);
  EXPECT_EQ(Find(circle)->m_iX, 16);
  EXPECT_EQ(Find(circle)->m_iY, 24);
  EXPECT_TRUE(m_Edit.m_bRestartPending);
  EXPECT_TRUE(m_Edit.m_bPickRefresh);

  // The limit is a half size, so twice its value leaves room to shrink the new box before the
  // limit is reached.
  const int32_t box = m_Edit.CreateObjectAt(20, CVector2{100.0f, 100.0f});
  const auto* trigger = dynamic_cast<CObject_Box*>(Find(box));
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->m_HalfSize.x, 2 * kTriggerMinEditHalfSize);
  EXPECT_EQ(trigger->m_HalfSize.y, 2 * kTriggerMinEditHalfSize);

  // A map area has limits of its own, which differ by name for width and height.
  const int32_t map = m_Edit.CreateObjectAt(101, CVector2{0.0f, 0.0f});
  const auto* area = dynamic_cast<CObject_Map_Area*>(Find(map));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->m_Size.x, 2 * CObject_Map_Area::kMinHalfWidth);
  EXPECT_EQ(area->m_Size.y, 2 * CObject_Map_Area::kMinHalfHeight);
}

TEST_F(EditOpsTest, LinkingFromTheSelectedNodeMakesWhatIsMissing)
{
  struct CCase
  {
    const char* m_pWhat;
    Ids m_lSelected;
    int32_t m_iPicked; // 0 empty space
    const char* m_pStep; // null: no step
    int32_t m_iNewObjects;
    bool m_bLinked; // a link from the selected node to the target
  };
  // Circle 2 is picked while 1 is selected: link 10 joins them already, and no second link is
  // made. The logic object 20 is no node, so a pick on it makes a new circle, just as on empty
  // space.
  const CCase cases[] = {
    {"empty space: a node and a link", {3}, 0, "Create 'Circle' and 'Link Basic'", 2, true},
    {"a node: a link", {1}, 4, "Create 'Link Basic'", 1, true},
    {"a logic object counts as empty space", {1}, 20, "Create 'Circle' and 'Link Basic'", 2, true},
    {"nothing selected: a node", {}, 0, "Create 'Circle'", 1, false},
    {"two selected: a node", {1, 3}, 0, "Create 'Circle'", 1, false},
    {"already linked: nothing", {1}, 2, nullptr, 0, false},
    {"onto itself: nothing", {1}, 1, nullptr, 0, false},
    {"a world-map object: nothing", {1}, kObjectIdMapLevel | 1, nullptr, 0, false},
  };
  for (const CCase& c : cases)
  {
    // Loaded afresh for each case, so that the counts and the links of the chain are the same at
    // the start.
    ASSERT_NO_FATAL_FAILURE(Load(kChain, "linking"));
    const std::string before = ObjectsJson();
    const size_t count = Level().m_lObjects.size();
    const size_t steps = StepCount();
    Select(c.m_lSelected);
    m_Edit.AddLinkTo(c.m_iPicked, CVector2{1001.0f, 1003.0f});
    EXPECT_EQ(Level().m_lObjects.size(), count + static_cast<size_t>(c.m_iNewObjects)) << c.m_pWhat;
    if (!c.m_pStep)
    {
      EXPECT_EQ(StepCount(), steps) << c.m_pWhat;
      // Without a step there is nothing to undo; ExpectUndoRedo would fail on the unchanged level.
      continue;
    }
    EXPECT_EQ(LastStep(), c.m_pStep) << c.m_pWhat;
    // A picked node is the target itself. Otherwise it is the new circle, which sits at the old
    // object count because the node is added before the link.
    const int32_t target = c.m_iPicked > 0 && c.m_iPicked != 20 ? c.m_iPicked : Level().m_lObjects[count]->m_iId;
    EXPECT_EQ(m_Edit.m_Selection.m_lSelected, Ids{target}) << c.m_pWhat;
    if (c.m_iPicked <= 0 || c.m_iPicked == 20)
    {
      // 1001 and 1003 both lie nearest to 125 * 8 = 1000.
      EXPECT_EQ(Find(target)->m_iX, 1000) << c.m_pWhat << ": on the grid";
      EXPECT_EQ(Find(target)->m_iY, 1000) << c.m_pWhat;
    }
    // With an empty selection there is no node to start from, and id 0 stands for that.
    const CObject* link = Level().FindLink(c.m_lSelected.empty() ? 0 : c.m_lSelected[0], target);
    EXPECT_EQ(link != nullptr, c.m_bLinked) << c.m_pWhat;
    if (link)
    {
      EXPECT_EQ(Ends(link->m_iId), std::make_pair(c.m_lSelected[0], target)) << c.m_pWhat << ": from the selected";
    }
    ExpectUndoRedo(before);
  }
}

TEST_F(EditOpsTest, LinkingOntoALinkSplitsItAtANewNodeOnTheGrid)
{
  const std::string before = ObjectsJson();
  Select({4});
  // Link 10 runs from 0 to 256 along y = 0. The point is off the grid in both directions: 130 goes
  // to 128 and 3 goes to 0.
  m_Edit.AddLinkTo(10, CVector2{130.0f, 3.0f});
  EXPECT_EQ(LastStep(), "Add connection");
  EXPECT_EQ(Find(10), nullptr);
  const Ids circles = IdsOfKind(ObjectKind_Circle);
  ASSERT_EQ(circles.size(), 5u);
  const int32_t node = circles.back();
  EXPECT_EQ(Find(node)->m_iX, 128);
  EXPECT_EQ(Find(node)->m_iY, 0);
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, Ids{node});
  const Ids links = IdsOfKind(ObjectKind_Link);
  // Link 11 and the two halves of link 10 make three. The selected circle 4 gets no link to the
  // new node.
  ASSERT_EQ(links.size(), 3u);
  // Link 11 comes first in the list and is left out here. The halves keep the direction of the old
  // link, from 1 over the new node to 2.
  EXPECT_EQ(Ends(links[1]), std::make_pair(1, node));
  EXPECT_EQ(Ends(links[2]), std::make_pair(node, 2));
  ExpectUndoRedo(before);
}

TEST_F(EditOpsTest, DeletingANodeOfTwoLinksMergesThemUnlessItsFarNodesAreLinked)
{
  struct CCase
  {
    const char* m_pWhat;
    std::string m_sExtra; // objects added to the chain
    int32_t m_iLinksAfter;
    bool m_bMerged;
  };
  // In the second case nodes 3 and 1 are joined by link 12 already, so 10 and 11 go without a
  // replacement and 12 is left. In the third, node 2 has links to three nodes, and they all go
  // with it.
  const CCase cases[] = {
    {"two links merge", "", 1, true},
    {"far nodes linked already", R"(, {"type": "link", "id": 12, "node_l": 3, "node_r": 1})", 1, false},
    {"three links", R"(, {"type": "link", "id": 12, "node_l": 2, "node_r": 4})", 0, false},
  };
  int level = 0;
  for (const CCase& c : cases)
  {
    // A name each: the processed copy of a level is current to the second.
    ASSERT_NO_FATAL_FAILURE(Load(kChain + c.m_sExtra, "merging" + std::to_string(level++)));
    const auto* node = dynamic_cast<const CObject_NodeBase*>(Find(2));
    ASSERT_NE(node, nullptr);
    // The merge depends on the node knowing its links; with an empty list the case would prove
    // nothing.
    ASSERT_FALSE(node->m_lLinks.empty()) << "the loaded level resolves its links";
    const std::string before = ObjectsJson();
    Select({2});
    m_Edit.DeleteSelection();
    EXPECT_EQ(LastStep(), "Delete 'Circle'") << c.m_pWhat;
    EXPECT_EQ(Find(2), nullptr) << c.m_pWhat;
    const Ids links = IdsOfKind(ObjectKind_Link);
    EXPECT_EQ(links.size(), static_cast<size_t>(c.m_iLinksAfter)) << c.m_pWhat;
    if (c.m_bMerged)
    {
      ASSERT_EQ(links.size(), 1u);
      // The merged link gets an id of its own and does not take over 10 or 11.
      EXPECT_GT(links[0], 21) << c.m_pWhat << ": a new link";
      EXPECT_EQ(Ends(links[0]), std::make_pair(1, 3)) << c.m_pWhat;
      // The new link is selected, in place of a neighbour of the deleted node.
      EXPECT_EQ(m_Edit.m_Selection.m_lSelected, Ids{links[0]}) << c.m_pWhat;
    }
    ExpectUndoRedo(before);
  }
}

TEST_F(EditOpsTest, DeletingSelectsTheNeighbourAndSeveralMakeOneStep)
{
  const std::string before = ObjectsJson();
  Select({10});
  m_Edit.DeleteSelection();
  EXPECT_EQ(LastStep(), "Delete 'Link Basic'");
  EXPECT_EQ(Find(10), nullptr);
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, Ids{1}) << "the link's node";
  ExpectUndoRedo(before);

  const std::string second = ObjectsJson();
  // 999 does not exist and is not counted. Link 11 goes with node 3 but is not counted in the step
  // name either, which gives 3.
  Select({4, 20, 999, 3});
  m_Edit.DeleteSelection();
  EXPECT_EQ(LastStep(), "Delete 3 objects");
  EXPECT_EQ(Find(4), nullptr);
  EXPECT_EQ(Find(3), nullptr);
  EXPECT_EQ(Find(11), nullptr) << "a deleted node's link goes with it";
  EXPECT_TRUE(m_Edit.m_Selection.m_lSelected.empty());
  // The second step starts from the redone first one, so link 10 is missing in both states
  // compared here.
  ExpectUndoRedo(second);

  const size_t steps = StepCount();
  // An unknown id and a world-map id: neither names an object of this level.
  Select({999, kObjectIdMapLevel | 3});
  m_Edit.DeleteSelection();
  EXPECT_EQ(StepCount(), steps) << "nothing deleted, no step";
}

TEST_F(EditOpsTest, FlippingMirrorsAboutTheCentreRoundedTo16)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "37,5"},
    {"type": "circle", "id": 2, "pos": "0,0"},
    {"type": "circle", "id": 3, "pos": "100,0"},
    {"type": "link_bumper", "id": 4, "node_l": 2, "node_r": 3},
    {"type": "flipper_basic", "id": 5, "pos": "20,0", "angle": 1000000},
    {"type": "trigger_area", "id": 6, "pos": "60,0", "angle": 2000000},
    {"type": "button", "id": 7, "parent": 3, "angle": 250000},
    {"type": "lock_discus", "id": 8, "pos": "40,0", "angle_left": 1000000, "force_left": 50,
     "angle_right": 2000000, "force_right": 150})",
                               "flipping"));
  const std::string before = ObjectsJson();
  Select({1});
  m_Edit.FlipSelection();
  EXPECT_EQ(LastStep(), "Flip 1 objects");
  // The centre of a single object is its own place: 37 goes to 2 * 16 = 32, and 2 * 32 - 37 = 27.
  // Because of the rounding a lone object can move.
  EXPECT_EQ(Find(1)->m_iX, 27) << "37 about 32";
  EXPECT_EQ(Find(1)->m_iY, 5);
  ExpectUndoRedo(before);

  // Link 4 and button 7 are left out on purpose. They have to follow the circles they hang on.
  Select({2, 3, 5, 6, 8});
  m_Edit.FlipSelection();
  EXPECT_EQ(LastStep(), "Flip 5 objects");
  // From 0 to 100: the centre 50 lands on 48.
  EXPECT_EQ(Find(2)->m_iX, 96);
  // The mirrored place is 2 * 48 - x: 0 gives 96, 100 gives -4, 20 gives 76, 60 gives 36 and 40
  // gives 56.
  EXPECT_EQ(Find(3)->m_iX, -4);
  EXPECT_EQ(Find(5)->m_iX, 76);
  EXPECT_EQ(Find(6)->m_iX, 36);
  EXPECT_EQ(Find(4)->m_iFlipped, 1) << "a bumper selected by its nodes changes side";
  const auto* flipper = dynamic_cast<const CObject_Flipper_Basic*>(Find(5));
  ASSERT_NE(flipper, nullptr);
  EXPECT_EQ(flipper->m_iLeft, 1);
  // Angles are in millionths of a radian, so a full turn is 6283185, and the mirrored angle is
  // 6283185 - 1000000.
  EXPECT_EQ(flipper->m_iAngle, 5283185);
  EXPECT_EQ(dynamic_cast<const CObject_Box*>(Find(6))->m_iAngle, 4283185);
  const auto* button = dynamic_cast<const CObject_Button*>(Find(7));
  ASSERT_NE(button, nullptr);
  // The place on the outline runs from 0 to 1000000, and 1000000 - 250000 = 750000.
  EXPECT_EQ(button->m_iOutlinePosition, 750000) << "a button on a selected parent goes round the other way";
  const auto* discus = dynamic_cast<const CObject_Lock_DiscusBase*>(Find(8));
  ASSERT_NE(discus, nullptr);
  EXPECT_EQ(discus->m_iX, 56);
  // The new left angle is the mirrored right one, 6283185 - 2000000 = 4283185, and the other way
  // round. The forces change sides without a change of value.
  EXPECT_EQ(discus->m_iAngleLeft, 4283185) << "the exits trade sides";
  EXPECT_EQ(discus->m_iAngleRight, 5283185);
  EXPECT_EQ(discus->m_iForceLeft, 150);
  EXPECT_EQ(discus->m_iForceRight, 50);
}

TEST_F(EditOpsTest, ALinkConvertedToARailGetsItsFirstNode256PixelsOffItsMiddle)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "0,0"},
    {"type": "circle", "id": 2, "pos": "512,0"},
    {"type": "circle", "id": 3, "pos": "0,512"},
    {"type": "circle", "id": 4, "pos": "0,1024"},
    {"type": "link", "id": 5, "node_l": 1, "node_r": 2, "material": "stone"},
    {"type": "link", "id": 6, "node_l": 3, "node_r": 4})",
                               "converting"));
  const std::string before = ObjectsJson();
  // Makes sure the material was read at all, as the check after the conversion compares with the
  // same number.
  ASSERT_EQ(Link(5)->m_iMaterial, 6) << "stone";
  Select({5, 6});
  m_Edit.ConvertLinks(7, CVector2{0.0f, 0.0f});
  EXPECT_EQ(LastStep(), "Convert 2 links to 'Rail Link'");
  struct CCase
  {
    int32_t m_iLink;
    int32_t m_iX, m_iY;
  };
  // Left of the direction from the first node to the second.
  const CCase cases[] = {{5, 256, -256}, {6, 256, 768}};
  // Link 5 runs to the right with its middle at 256,0, and with y pointing down its left is up: 0
  // - 256 = -256. Link 6 runs down with its middle at 0,768, and its left is towards greater x: 0
  // + 256.
  for (const CCase& c : cases)
  {
    const auto* rail = dynamic_cast<const CObject_Rail*>(Find(c.m_iLink));
    ASSERT_NE(rail, nullptr) << c.m_iLink;
    EXPECT_EQ(rail->m_iId, c.m_iLink) << "the same id";
    const CObject* node = Find(rail->m_iFirstNodeId);
    ASSERT_NE(node, nullptr) << c.m_iLink;
    EXPECT_EQ(node->m_iKind, 8);
    EXPECT_EQ(node->m_iX, c.m_iX) << c.m_iLink;
    EXPECT_EQ(node->m_iY, c.m_iY) << c.m_iLink;
  }
  EXPECT_EQ(Link(5)->m_iMaterial, 6) << "the properties both kinds know carry over";
  ExpectUndoRedo(before);

  const std::string converted = ObjectsJson();
  // A failed conversion must leave the old object in place and record nothing, which the two
  // checks below confirm.
  EXPECT_EQ(m_Edit.ConvertObject(5, 0), nullptr) << "no object without a kind";
  EXPECT_EQ(ObjectsJson(), converted);
  EXPECT_FALSE(Level().m_Undo.HasUncommittedChanges());
}

TEST_F(EditOpsTest, ConvertingAMixedSelectionMakesASampleLink)
{
  struct CCase
  {
    int32_t m_iKind;
    const char* m_pStep;
    size_t m_iNewObjects;
  };
  // Two circles and a link make 3 new objects. A rail needs its first node as well, which makes 4.
  const CCase cases[] = {{ObjectKind_Link, "Create 'Link Basic'", 3}, {7, "Create 'Rail Link'", 4}};
  for (const CCase& c : cases)
  {
    ASSERT_NO_FATAL_FAILURE(Load(kChain, "sampling"));
    const std::string before = ObjectsJson();
    const size_t count = Level().m_lObjects.size();
    // A circle among the links makes the selection a mixed one, so link 10 is left as it is.
    Select({10, 1});
    m_Edit.ConvertLinks(c.m_iKind, CVector2{1000.0f, 2000.0f});
    EXPECT_EQ(LastStep(), c.m_pStep);
    ASSERT_EQ(Level().m_lObjects.size(), count + c.m_iNewObjects);
    EXPECT_EQ(Find(10)->m_iKind, ObjectKind_Link) << "nothing converted";
    // The objects are added in a fixed order, left node, right node, link, and the tests of place
    // and selection below build on it.
    const CObject& left = *Level().m_lObjects[count];
    const CObject& right = *Level().m_lObjects[count + 1];
    const CObject& link = *Level().m_lObjects[count + 2];
    // The nodes lie 96 to either side of the point: 1000 - 96 = 904 and 1000 + 96 = 1096.
    EXPECT_EQ(left.m_iX, 904);
    EXPECT_EQ(right.m_iX, 1096);
    EXPECT_EQ(right.m_iY, 2000);
    EXPECT_EQ(link.m_iKind, c.m_iKind);
    EXPECT_EQ(Ends(link.m_iId), std::make_pair(left.m_iId, right.m_iId));
    // The first node of a rail is made as well but stays out of the selection.
    EXPECT_EQ(m_Edit.m_Selection.m_lSelected, (Ids{left.m_iId, right.m_iId, link.m_iId}));
    if (const auto* rail = dynamic_cast<const CObject_Rail*>(&link))
    {
      const CObject* node = Find(rail->m_iFirstNodeId);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->m_iX, 1000);
      // The first node of the sample lies 128 above the middle: 2000 - 128 = 1872.
      EXPECT_EQ(node->m_iY, 1872);
    }
    ExpectUndoRedo(before);
  }
}

TEST_F(EditOpsTest, GroupingSetsAOneGroupAndClearsItAgain)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "guide_secret_circle", "id": 1, "pos": "0,0"},
    {"type": "guide_secret_circle", "id": 2, "pos": "100,0", "group": 3},
    {"type": "circle", "id": 4, "pos": "200,0"},
    {"type": "guide_secret_circle", "id": 5, "pos": "300,0"})",
                               "grouping"));
  int32_t group = 0;
  bool oneGroup = true;
  // Circle 4 is of another kind than object 1, so there is no group to ask for, and the toggle
  // must not make a step.
  Select({1, 4});
  EXPECT_FALSE(m_Edit.QueryGroup(group, oneGroup)) << "two kinds";
  const size_t steps = StepCount();
  m_Edit.ToggleGroup();
  EXPECT_EQ(StepCount(), steps);

  // Joins the group one of them is in.
  const std::string before = ObjectsJson();
  Select({1, 2});
  ASSERT_TRUE(m_Edit.QueryGroup(group, oneGroup));
  EXPECT_EQ(group, 3);
  // Object 2 is in group 3 and object 1 in none, so the group is found but is not yet common to
  // both. That decides whether the toggle sets or clears.
  EXPECT_FALSE(oneGroup);
  m_Edit.ToggleGroup();
  EXPECT_EQ(LastStep(), "Set group");
  EXPECT_EQ(Find(1)->GetGroupable()->m_iGroupId, 3);
  ExpectUndoRedo(before);

  ASSERT_TRUE(m_Edit.QueryGroup(group, oneGroup));
  EXPECT_TRUE(oneGroup);
  const std::string grouped = ObjectsJson();
  m_Edit.ToggleGroup();
  EXPECT_EQ(LastStep(), "Clear group");
  // An id of 0 or below means no group, so the exact value is left open.
  EXPECT_LE(Find(1)->GetGroupable()->m_iGroupId, 0);
  EXPECT_LE(Find(2)->GetGroupable()->m_iGroupId, 0);
  ExpectUndoRedo(grouped);

  // Without a group a new group object is made.
  const size_t count = Level().m_lObjects.size();
  // Neither object is in a group at this point: 1 was taken out above and 5 had none.
  Select({1, 5});
  m_Edit.ToggleGroup();
  EXPECT_EQ(LastStep(), "Set group");
  ASSERT_EQ(Level().m_lObjects.size(), count + 1);
  const CObject& made = *Level().m_lObjects.back();
  EXPECT_EQ(made.m_iKind, ObjectKind_Group);
  EXPECT_EQ(Find(1)->GetGroupable()->m_iGroupId, made.m_iId);
  EXPECT_EQ(Find(5)->GetGroupable()->m_iGroupId, made.m_iId);
}

TEST_F(EditOpsTest, UpdatingTheMappingPlacesMappedArtAndAddsArtForUnusedEntries)
{
  // The report goes to standard output, so it is captured to be checked. The level from SetUp has
  // no mapping file, and the call has to say so.
  testing::internal::CaptureStdout();
  m_Edit.UpdateMapping();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to load mapping for level 'edited'"),
            std::string::npos);

  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "0,0"},
    {"type": "circle", "id": 2, "pos": "1000,1000"},
    {"type": "gfx", "id": 3, "pos": "0,0", "gfx": {"image": "levels/mapped/old", "area": "0,0,10,10",
                                                    "mapping_source": "rock"}})",
                               "mapped"));
  // One picture pixel per level pixel: picture pixel p is level pixel min - 8 + p.
  const int32_t left = Level().m_iMinX - 8;
  const int32_t top = Level().m_iMinY - 8;
  // The width in the first row is the level's width plus 16, which covers the overlap of 8 on both
  // sides and gives the scale of one to one. The rows after it give name, x, y, width and height
  // in the picture.
  CTestWorkingDir::Put("data/levels/mapped/mapping.csv",
                       "mapped;0;0;" + std::to_string(Level().m_iMaxX - Level().m_iMinX + 16) +
                         ";1000;0;0\nrock;8;8;100;50\ntree;208;108;40;40\n");
  // The file was written after the level was loaded, so it takes a restart to read it.
  m_Edit.RefreshSelection();
  ASSERT_TRUE(Level().m_spGfxMapping && Level().m_spGfxMapping->m_lEntries.size() == 2) << "the restart reads it";
  // The expected places are counted from the bounds taken before the restart, and would be wrong
  // if these had moved.
  ASSERT_EQ(Level().m_iMinX - 8, left) << "the bounds stay";

  const std::string before = ObjectsJson();
  const size_t count = Level().m_lObjects.size();
  testing::internal::CaptureStdout();
  m_Edit.UpdateMapping();
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_EQ(LastStep(), "Update mapping");
  EXPECT_NE(report.find("Updated 'Gfx Basic' using 'rock'"), std::string::npos) << report;
  EXPECT_NE(report.find("Created 'Gfx' from 'tree'"), std::string::npos) << report;
  struct CCase
  {
    const CObject* m_pObject;
    int32_t m_iX, m_iY, m_iHalfWidth, m_iHalfHeight;
  };
  ASSERT_EQ(Level().m_lObjects.size(), count + 1);
  // An entry gives a corner and a size, an object its centre and half its size. Rock: 8 + 100 / 2
  // = 58 and 8 + 50 / 2 = 33. Tree: 208 + 40 / 2 = 228 and 108 + 40 / 2 = 128.
  const CCase cases[] = {{Find(3), left + 58, top + 33, 50, 25},
                         {Level().m_lObjects.back().get(), left + 228, top + 128, 20, 20}};
  for (const CCase& c : cases)
  {
    const auto* gfx = dynamic_cast<const CObject_Gfx*>(c.m_pObject);
    ASSERT_NE(gfx, nullptr);
    EXPECT_EQ(gfx->m_iX, c.m_iX) << gfx->m_iId;
    EXPECT_EQ(gfx->m_iY, c.m_iY) << gfx->m_iId;
    EXPECT_EQ(gfx->m_HalfSize.x, c.m_iHalfWidth) << gfx->m_iId;
    EXPECT_EQ(gfx->m_HalfSize.y, c.m_iHalfHeight) << gfx->m_iId;
  }
  // The source name ties the new object to its entry. Without it the entry would count as unused
  // and the next update would add another object.
  EXPECT_EQ(dynamic_cast<const CObject_Gfx&>(*Level().m_lObjects.back()).m_Gfx.m_sMappingSource, "tree");
  ExpectUndoRedo(before);

  const size_t steps = StepCount();
  testing::internal::CaptureStdout();
  // Run again on its own result, the update has nothing to move and nothing to add, so there must
  // be no empty step.
  m_Edit.UpdateMapping();
  const std::string second = testing::internal::GetCapturedStdout();
  EXPECT_NE(second.find("Done - No changes detected"), std::string::npos) << second;
  EXPECT_EQ(StepCount(), steps);
}
