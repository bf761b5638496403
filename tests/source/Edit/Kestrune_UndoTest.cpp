#include "Edit/Kestrune_Undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Edit/Kestrune_EditSelection.h"
#include "EditLevelFixture.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/JsonNode.h"

namespace
{
using CChange = CUndo::CChange;

rapidjson::Document Parse(const std::string& text)
{
  rapidjson::Document document;
  EXPECT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
  return document;
}

std::string Text(const rapidjson::Value& value)
{
  return JsonToString(value);
}

CEditSelection Selecting(std::vector<int32_t> ids)
{
  CEditSelection selection;
  selection.m_lSelected = std::move(ids);
  return selection;
}
} // namespace

TEST(UndoTest, ApplyingAChangeEditsTheStateByTheObjectsId)
{
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iKind;
    const char* m_pJson;
    int32_t m_iId;
    const char* m_pState; // the state before, "" for a null one
    const char* m_pAfter;
  };
  const char* three = R"([{"id": 1, "v": "a"}, {"id": 2, "v": "b"}, {"id": 3, "v": "c"}])";
  const CCase cases[] = {
      {"add appends", CUndo::kAdd, R"({"id": 9, "v": "d"})", 9, three,
       R"([{"id": 1, "v": "a"}, {"id": 2, "v": "b"}, {"id": 3, "v": "c"}, {"id": 9, "v": "d"}])"},
      {"add of a known id still appends", CUndo::kAdd, R"({"id": 2, "v": "d"})", 2, three,
       R"([{"id": 1, "v": "a"}, {"id": 2, "v": "b"}, {"id": 3, "v": "c"}, {"id": 2, "v": "d"}])"},
      {"modify replaces in place", CUndo::kModify, R"({"id": 2, "v": "B"})", 2, three,
       R"([{"id": 1, "v": "a"}, {"id": 2, "v": "B"}, {"id": 3, "v": "c"}])"},
      {"modify of an unknown id appends", CUndo::kModify, R"({"id": 7, "v": "x"})", 7, three,
       R"([{"id": 1, "v": "a"}, {"id": 2, "v": "b"}, {"id": 3, "v": "c"}, {"id": 7, "v": "x"}])"},
      {"modify of a null state makes an array", CUndo::kModify, R"({"id": 7})", 7, "", R"([{"id": 7}])"},
      {"remove erases, the rest move up", CUndo::kRemove, "null", 1, three,
       R"([{"id": 2, "v": "b"}, {"id": 3, "v": "c"}])"},
      {"remove of an unknown id does nothing", CUndo::kRemove, "null", 5, three, three},
  };
  for (const CCase& c : cases)
  {
    rapidjson::Document change = Parse(c.m_pJson);
    JsonAllocator changeAllocator;
    CChange applied{c.m_iKind, rapidjson::Value(), c.m_iId};
    JsonDeepCopy(applied.m_Json, change, changeAllocator);
    rapidjson::Document state;
    if (*c.m_pState)
      JsonDeepCopy(state, Parse(c.m_pState), state.GetAllocator());
    applied.Apply(state, state.GetAllocator());
    EXPECT_EQ(state, Parse(c.m_pAfter)) << c.m_pWhat << ": " << Text(state);
    // The state owns its copy: the change may go.
    change.SetNull();
    EXPECT_EQ(state, Parse(c.m_pAfter)) << c.m_pWhat;
  }
}

TEST(UndoTest, TheLoadedObjectsBecomeSnapshotAndCurrentStateFoundByTheirIds)
{
  const char text[] = R"([{"type": "circle", "id": 4}, {"type": "link"}, {"id": "5"}, 7, {"id": 6}])";
  rapidjson::Document objects = Parse(text);
  CUndo undo;
  undo.Record(CUndo::kAdd, 1, Parse("{}"));
  undo.CommitAction("Earlier");
  undo.SetObjects(objects);
  objects.SetNull();
  EXPECT_EQ(undo.m_Base, Parse(text)) << "a copy of its own";
  EXPECT_EQ(undo.m_Current, undo.m_Base);
  EXPECT_EQ(CUndo::FindIndexById(undo.m_Current, 4), 0);
  EXPECT_EQ(CUndo::FindIndexById(undo.m_Current, 6), 4) << "elements without an int id are passed";
  EXPECT_EQ(CUndo::FindIndexById(undo.m_Current, 5), -1);
  EXPECT_EQ(CUndo::FindIndexById(rapidjson::Value(), 4), -1);
  EXPECT_EQ(undo.FindCurrent(5), nullptr);
  ASSERT_NE(undo.FindCurrent(6), nullptr);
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

  const CEditSelection before = Selecting({3, 4});
  const CEditSelection later = Selecting({9});
  undo.BeginAction(&before);
  undo.Record(CUndo::kAdd, 3, Parse(R"({"id": 3})"));
  undo.BeginAction(&later); // the open step keeps its first selection
  undo.Record(CUndo::kModify, 3, Parse(R"({"id": 3, "x": 1})"));
  EXPECT_TRUE(undo.HasUncommittedChanges());
  const CEditSelection after = Selecting({3});
  undo.CommitAction("Move 'Circle'", &after);
  ASSERT_EQ(undo.m_lSteps.size(), 2u);
  const CUndo::CAction& step = undo.m_lSteps[1];
  EXPECT_EQ(step.m_iChangeCount, 2);
  EXPECT_EQ(step.m_lSelectionBefore, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(step.m_lSelectionAfter, (std::vector<int32_t>{3}));
  EXPECT_EQ(undo.m_pPending, nullptr);
  EXPECT_FALSE(undo.HasUncommittedChanges());
  ASSERT_NE(undo.FindCurrent(3), nullptr);
  EXPECT_EQ(*undo.FindCurrent(3), Parse(R"({"id": 3, "x": 1})"));

  undo.Record(CUndo::kRemove, 3, rapidjson::Value());
  EXPECT_TRUE(undo.HasUncommittedChanges());
  undo.CommitAction(nullptr);
  EXPECT_EQ(undo.m_lSteps.back().m_sName, "");
  EXPECT_TRUE(undo.m_lSteps.back().m_lSelectionBefore.empty());
  EXPECT_EQ(undo.m_lSteps.back().m_iChangeCount, 3);
  EXPECT_TRUE(undo.m_Current.Empty());

  undo.Clear();
  EXPECT_TRUE(undo.m_lSteps.empty());
  EXPECT_TRUE(undo.m_lChanges.empty());
  EXPECT_TRUE(undo.m_Base.IsArray() && undo.m_Base.Empty());
}

TEST(UndoTest, RebuildReplaysTheFirstChangesOverTheSnapshot)
{
  CUndo undo;
  undo.SetObjects(Parse(R"([{"id": 1, "x": 0}, {"id": 2}])"));
  undo.Record(CUndo::kModify, 1, Parse(R"({"id": 1, "x": 5})"));
  undo.Record(CUndo::kAdd, 3, Parse(R"({"id": 3})"));
  undo.Record(CUndo::kRemove, 2, rapidjson::Value());
  const struct
  {
    int32_t m_iCount;
    const char* m_pState;
  } cases[] = {
      {0, R"([{"id": 1, "x": 0}, {"id": 2}])"},
      {1, R"([{"id": 1, "x": 5}, {"id": 2}])"},
      {2, R"([{"id": 1, "x": 5}, {"id": 2}, {"id": 3}])"},
      {3, R"([{"id": 1, "x": 5}, {"id": 3}])"},
      {9, R"([{"id": 1, "x": 5}, {"id": 3}])"},
  };
  for (const auto& c : cases)
  {
    rapidjson::Document state;
    state.SetArray();
    undo.Rebuild(c.m_iCount, state);
    EXPECT_EQ(state, Parse(c.m_pState)) << c.m_iCount << ": " << Text(state);
  }
  EXPECT_EQ(undo.m_Base, Parse(R"([{"id": 1, "x": 0}, {"id": 2}])")) << "the snapshot stays";
  EXPECT_EQ(undo.m_Current, Parse(R"([{"id": 1, "x": 5}, {"id": 3}])"));
}

TEST(UndoTest, AChangeWhileAnOlderStepIsShownDropsTheLaterStepsAndTheirChanges)
{
  CUndo undo;
  undo.CommitAction("Load level");
  for (int32_t id = 1; id <= 3; ++id)
  {
    undo.BeginAction(nullptr);
    undo.Record(CUndo::kAdd, id, Parse("{\"id\": " + std::to_string(id) + "}"));
    undo.CommitAction("Add");
  }
  undo.m_iCurrentStep = 1; // two steps undone
  const CEditSelection selection = Selecting({1});
  undo.BeginAction(&selection);
  EXPECT_EQ(undo.m_iCurrentStep, -1);
  EXPECT_EQ(undo.m_lSteps.size(), 2u);
  EXPECT_EQ(undo.m_lChanges.size(), 1u);
  ASSERT_NE(undo.m_pPending, nullptr);
  EXPECT_EQ(undo.m_pPending->m_lSelectionBefore, (std::vector<int32_t>{1}));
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

namespace
{
// Three circles; an edit is one step through the level's own edit calls.
class EditUndoTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "10,20"},
                                    {"type": "circle", "id": 2, "pos": "30,40"},
                                    {"type": "circle", "id": 3, "pos": "50,60"})"));
    ASSERT_EQ(Level().m_Undo.m_lSteps.size(), 1u);
    ASSERT_EQ(Level().m_iModified, kLevelUnmodified);
  }

  void Move(int32_t id, int32_t x, std::vector<int32_t> before, std::vector<int32_t> after)
  {
    CObject* object = Find(id);
    ASSERT_NE(object, nullptr);
    object->m_iX = x;
    const CEditSelection selectionBefore = Selecting(std::move(before));
    ASSERT_TRUE(Level().RecordObjectChange(*object, &selectionBefore));
    const CEditSelection selectionAfter = Selecting(std::move(after));
    Level().m_Undo.CommitAction("Move", &selectionAfter);
  }
  void AddCircle(int32_t x)
  {
    auto object = CreateObjectById(ObjectKind_Circle, &Level());
    object->m_iX = x;
    int32_t id = 0;
    Level().AddObject(id, object, &m_Edit.m_Selection);
    Level().m_Undo.CommitAction("Add", &m_Edit.m_Selection);
  }
  void Remove(int32_t id)
  {
    Level().RemoveObject(id, &m_Edit.m_Selection);
    Level().m_Undo.CommitAction("Delete", &m_Edit.m_Selection);
  }
};
} // namespace

TEST_F(EditUndoTest, UndoAndRedoRecreateEachRecordedStateOfTheObjects)
{
  std::vector<std::string> states = {ObjectsJson()};
  Move(2, 300, {}, {});
  states.push_back(ObjectsJson());
  AddCircle(700);
  states.push_back(ObjectsJson());
  Remove(1);
  states.push_back(ObjectsJson());
  ASSERT_NE(states[1], states[0]);
  ASSERT_NE(states[2], states[1]);
  ASSERT_NE(states[3], states[2]);
  ASSERT_EQ(Level().m_Undo.m_lSteps.size(), 4u);

  for (size_t shown = states.size() - 1; shown-- > 0;)
  {
    const CObject* before = Find(3);
    m_Edit.UndoRedo(true);
    EXPECT_EQ(ObjectsJson(), states[shown]) << "undone to step " << shown;
    EXPECT_EQ(Level().m_Undo.m_iCurrentStep, static_cast<int32_t>(shown));
    EXPECT_NE(Find(3), before) << "the objects are made anew";
    EXPECT_EQ(Text(Level().m_Undo.m_Current), ObjectsJson()) << "the state follows";
  }
  EXPECT_EQ(Level().m_iModified, kLevelUnmodified) << "back at the load";
  m_Edit.UndoRedo(true);
  EXPECT_EQ(ObjectsJson(), states[0]) << "nothing before the load";
  EXPECT_EQ(Level().m_Undo.m_iCurrentStep, 0);

  for (size_t shown = 1; shown < states.size(); ++shown)
  {
    m_Edit.UndoRedo(false);
    EXPECT_EQ(ObjectsJson(), states[shown]) << "redone to step " << shown;
    EXPECT_EQ(Level().m_iModified, kLevelModifiedCurrent);
  }
  EXPECT_EQ(Level().m_Undo.m_iCurrentStep, -1) << "the newest step";
  m_Edit.UndoRedo(false);
  EXPECT_EQ(ObjectsJson(), states.back()) << "nothing after the newest";
}

TEST_F(EditUndoTest, AChangeAfterUndoDropsTheRedoSteps)
{
  Move(1, 100, {}, {});
  Move(2, 200, {}, {});
  m_Edit.UndoRedo(true);
  m_Edit.UndoRedo(true);
  const std::string loaded = ObjectsJson();
  Move(3, 300, {}, {});
  const std::string changed = ObjectsJson();
  EXPECT_EQ(Level().m_Undo.m_lSteps.size(), 2u);
  EXPECT_EQ(Level().m_Undo.m_lChanges.size(), 1u);
  m_Edit.UndoRedo(false);
  EXPECT_EQ(ObjectsJson(), changed) << "no redo left";
  m_Edit.UndoRedo(true);
  EXPECT_EQ(ObjectsJson(), loaded);
  EXPECT_EQ(Level().m_iModified, kLevelUnmodified);
}

TEST_F(EditUndoTest, UndoRestoresTheSelectionBeforeAndRedoTheSelectionAfter)
{
  Move(1, 100, {1}, {1, 2});
  Move(2, 200, {}, {3}); // made with nothing selected
  m_Edit.UndoRedo(true);
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, (std::vector<int32_t>{1, 2})) << "the step before's selection after";
  EXPECT_EQ(MarkedIds(), (std::vector<int32_t>{1, 2}));
  m_Edit.UndoRedo(true);
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, (std::vector<int32_t>{1}));
  EXPECT_EQ(MarkedIds(), (std::vector<int32_t>{1}));
  m_Edit.UndoRedo(false);
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, (std::vector<int32_t>{1, 2}));
  m_Edit.UndoRedo(false);
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, (std::vector<int32_t>{3}));
  EXPECT_EQ(MarkedIds(), (std::vector<int32_t>{3}));
}

TEST_F(EditUndoTest, AnUndoneDeleteBringsBackTheObjectAndTheImpulsesAimedAtIt)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "10,20"},
                                  {"type": "circle", "id": 2, "pos": "30,40", "impulse0": "onhit,enable,1"})",
                               "targeted"));
  const std::string loaded = ObjectsJson();
  ASSERT_NE(loaded.find("onhit,enable,1"), std::string::npos) << loaded;
  Remove(1);
  ASSERT_EQ(Find(1), nullptr);
  EXPECT_EQ(ObjectsJson().find("onhit,enable,1"), std::string::npos) << "the impulse went with it";
  EXPECT_EQ(Level().m_Undo.m_lSteps.size(), 2u) << "one step";
  m_Edit.UndoRedo(true);
  EXPECT_EQ(ObjectsJson(), loaded);
  EXPECT_NE(Find(1), nullptr);
}
