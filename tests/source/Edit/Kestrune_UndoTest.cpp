#include "Edit/Kestrune_Undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Objects/Kestrune_Object.h"
#include "Vantro/JsonNode.h"

namespace
{
using CChange = CUndo::CChange;

std::vector<int32_t> Ids(const std::vector<CChange>& state)
{
  std::vector<int32_t> ids;
  for (const CChange& element : state)
    ids.push_back(element.m_iObjectId);
  return ids;
}

std::vector<std::string> Texts(const std::vector<CChange>& state)
{
  std::vector<std::string> texts;
  for (const CChange& element : state)
    texts.push_back(element.m_sJson);
  return texts;
}
} // namespace

TEST(UndoTest, ApplyingAChangeEditsTheStateByTheObjectsId)
{
  struct CCase
  {
    const char* m_pWhat;
    CChange m_Change;
    std::vector<int32_t> m_lIds;
    std::vector<std::string> m_lTexts;
  };
  const std::vector<CCase> cases = {
      {"add appends", {CUndo::kAdd, "d", 9}, {1, 2, 3, 9}, {"a", "b", "c", "d"}},
      {"add of a known id still appends", {CUndo::kAdd, "d", 2}, {1, 2, 3, 2}, {"a", "b", "c", "d"}},
      {"modify replaces in place", {CUndo::kModify, "B", 2}, {1, 2, 3}, {"a", "B", "c"}},
      {"modify of an unknown id appends", {CUndo::kModify, "x", 7}, {1, 2, 3, 7}, {"a", "b", "c", "x"}},
      {"remove erases, the rest move up", {CUndo::kRemove, "", 1}, {2, 3}, {"b", "c"}},
      {"remove of an unknown id does nothing", {CUndo::kRemove, "", 5}, {1, 2, 3}, {"a", "b", "c"}},
  };
  for (const CCase& c : cases)
  {
    std::vector<CChange> state = {{CUndo::kModify, "a", 1}, {CUndo::kModify, "b", 2}, {CUndo::kModify, "c", 3}};
    c.m_Change.Apply(state);
    EXPECT_EQ(Ids(state), c.m_lIds) << c.m_pWhat;
    EXPECT_EQ(Texts(state), c.m_lTexts) << c.m_pWhat;
  }
}

TEST(UndoTest, TheLoadedObjectsBecomeSnapshotAndCurrentStateByTheirIds)
{
  rapidjson::Document objects;
  const char text[] = "[{\"type\": \"circle\", \"id\": 4}, {\"type\": \"link\"}, {\"id\": \"5\"}, 7]";
  ASSERT_TRUE(JsonParseText(objects, text, sizeof(text) - 1));
  CUndo undo;
  undo.Record(CUndo::kAdd, 1, "{}");
  undo.CommitAction("Earlier");
  undo.SetObjects(objects);
  EXPECT_EQ(Ids(undo.m_lBase), (std::vector<int32_t>{4, 0, 0, 0}));
  EXPECT_EQ(Texts(undo.m_lCurrent), Texts(undo.m_lBase));
  rapidjson::Document first;
  ASSERT_TRUE(JsonParseText(first, undo.m_lBase[0].m_sJson.data(), undo.m_lBase[0].m_sJson.size()));
  EXPECT_EQ(first, objects[0]);
  EXPECT_EQ(undo.FindIndexById(4), 0);
  EXPECT_EQ(undo.FindIndexById(0), 1);
  EXPECT_EQ(undo.FindIndexById(5), -1);
  EXPECT_EQ(undo.FindCurrent(5), nullptr);
  EXPECT_EQ(undo.m_lChanges.size(), 1u) << "the history goes on";
  EXPECT_EQ(undo.m_lSteps.size(), 1u);
}

TEST(UndoTest, AStepCountsTheChangesUpToItAndKeepsTheSelectionsAroundIt)
{
  CUndo undo;
  EXPECT_FALSE(undo.HasUncommittedChanges());
  undo.CommitAction("Load level");
  ASSERT_EQ(undo.m_lSteps.size(), 1u);
  EXPECT_EQ(undo.m_lSteps[0].m_sName, "Load level");
  EXPECT_EQ(undo.m_lSteps[0].m_iChangeCount, 0);
  EXPECT_FALSE(undo.HasUncommittedChanges());

  CUndoContext before;
  before.m_lSelectedIds = {3, 4};
  CUndoContext later;
  later.m_lSelectedIds = {9};
  undo.BeginAction(&before);
  undo.Record(CUndo::kAdd, 3, "{\"id\": 3}");
  undo.BeginAction(&later); // the open step keeps its first selection
  undo.Record(CUndo::kModify, 3, "{\"id\": 3, \"x\": 1}");
  EXPECT_TRUE(undo.HasUncommittedChanges());
  CUndoContext after;
  after.m_lSelectedIds = {3};
  undo.CommitAction("Move 'Circle'", &after);
  ASSERT_EQ(undo.m_lSteps.size(), 2u);
  const CUndo::CAction& step = undo.m_lSteps[1];
  EXPECT_EQ(step.m_iChangeCount, 2);
  EXPECT_EQ(step.m_lSelectionBefore, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(step.m_lSelectionAfter, (std::vector<int32_t>{3}));
  EXPECT_EQ(undo.m_pPending, nullptr);
  EXPECT_FALSE(undo.HasUncommittedChanges());
  ASSERT_NE(undo.FindCurrent(3), nullptr);
  EXPECT_EQ(*undo.FindCurrent(3), "{\"id\": 3, \"x\": 1}");

  undo.Record(CUndo::kRemove, 3, "");
  EXPECT_TRUE(undo.HasUncommittedChanges());
  undo.CommitAction(nullptr);
  EXPECT_EQ(undo.m_lSteps.back().m_sName, "");
  EXPECT_TRUE(undo.m_lSteps.back().m_lSelectionBefore.empty());
  EXPECT_EQ(undo.m_lSteps.back().m_iChangeCount, 3);
  EXPECT_TRUE(undo.m_lCurrent.empty());

  undo.Clear();
  EXPECT_TRUE(undo.m_lSteps.empty());
  EXPECT_TRUE(undo.m_lChanges.empty());
}

TEST(UndoTest, RemovingAnImpulseMovesTheLaterOnesDown)
{
  const std::vector<CImpulse> three = {{1, "a", "x"}, {2, "b", "y"}, {3, "c", "z"}};
  struct CCase
  {
    size_t m_iIndex;
    std::vector<int32_t> m_lTargets;
  };
  const CCase cases[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}, {3, {1, 2, 3}}, {size_t(-1), {1, 2, 3}}};
  for (const CCase& c : cases)
  {
    std::vector<CImpulse> impulses = three;
    RemoveImpulseAt(impulses, c.m_iIndex);
    std::vector<int32_t> targets;
    for (const CImpulse& impulse : impulses)
      targets.push_back(impulse.m_iTargetId);
    EXPECT_EQ(targets, c.m_lTargets) << c.m_iIndex;
  }
}
