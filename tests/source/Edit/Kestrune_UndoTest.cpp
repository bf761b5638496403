/*
 * Checks an edit history that keeps a snapshot of a level's objects as a JSON array, a list of
 * recorded changes over it, and the state those changes lead to. The first tests drive CUndo
 * directly and compare its array and its lookups by id with written-out JSON or with a plain list
 * kept beside it. The later ones edit through the level and the editor and compare the objects'
 * own JSON after edits, undo and redo. An edit opens a step with BeginAction, records its changes
 * and closes it with CommitAction. A step stores how many changes lead up to it, so showing a step
 * means reaching that count.
 */
#include "Edit/Kestrune_Undo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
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

// A text that does not parse marks the test as failed but does not stop it: the document is
// returned as it is, and the comparison that follows runs on it.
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

// Runs one change at a time on a state of its own, without a history around it. The id given
// beside the JSON picks the element to replace or remove; an add does not look for it, so a known
// id ends up in the array twice.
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
    // Declared before the change it serves, so the memory behind the copied value is released
    // after the value itself.
    JsonAllocator changeAllocator;
    CChange applied{c.m_iKind, rapidjson::Value(), c.m_iId, CUndo::kRevertUnknown, -1, rapidjson::Value()};
    JsonDeepCopy(applied.m_Json, change, changeAllocator);
    rapidjson::Document state;
    // An empty text is not valid JSON and would fail in Parse, so the null case leaves the
    // document as constructed, which is null.
    if (*c.m_pState)
      JsonDeepCopy(state, Parse(c.m_pState), state.GetAllocator());
    // The state's own allocator is passed in, so an element put into the array lives as long as
    // the array does.
    applied.Apply(state, state.GetAllocator());
    EXPECT_EQ(state, Parse(c.m_pAfter)) << c.m_pWhat << ": " << Text(state);
    // The state owns its copy: the change may go.
    change.SetNull();
    EXPECT_EQ(state, Parse(c.m_pAfter)) << c.m_pWhat;
  }
}

TEST(UndoTest, TheLoadedObjectsBecomeSnapshotAndCurrentStateFoundByTheirIds)
{
  // Five elements, of which just the first and the last are objects with an integer id. The string
  // "5" does not count as the id 5, and the passed elements still take up an index, so id 6 is
  // found at 4.
  const char text[] = R"([{"type": "circle", "id": 4}, {"type": "link"}, {"id": "5"}, 7, {"id": 6}])";
  rapidjson::Document objects = Parse(text);
  CUndo undo;
  // One change and one step are made before the load, to show below that SetObjects replaces the
  // state but leaves the recorded changes and steps in place.
  undo.Record(CUndo::kAdd, 1, Parse("{}"));
  undo.CommitAction("Earlier");
  undo.SetObjects(objects);
  objects.SetNull();
  EXPECT_EQ(undo.m_Base, Parse(text)) << "a copy of its own";
  EXPECT_EQ(undo.m_Current, undo.m_Base);
  EXPECT_EQ(CUndo::FindIndexById(undo.m_Current, 4), 0);
  EXPECT_EQ(CUndo::FindIndexById(undo.m_Current, 6), 4) << "elements without an int id are passed";
  EXPECT_EQ(CUndo::FindIndexById(undo.m_Current, 5), -1);
  // A value that is not an array is answered like an array without the id.
  EXPECT_EQ(CUndo::FindIndexById(rapidjson::Value(), 4), -1);
  EXPECT_EQ(undo.FindCurrent(5), nullptr);
  ASSERT_NE(undo.FindCurrent(6), nullptr);
  EXPECT_EQ(undo.m_lChanges.size(), 1u) << "the history goes on";
  EXPECT_EQ(undo.m_lSteps.size(), 1u);
}

namespace
{
// A small deterministic generator: the same walk on every run.
struct CSteps
{
  uint32_t m_uState;
  // A linear congruential step; the unsigned arithmetic wraps at 32 bits by design. The lowest 8
  // bits are dropped because they repeat after short periods in such a generator. The result lies
  // in 0 to below - 1, so below must not be 0. Each call moves the state on, so a call added to a
  // test shifts the numbers drawn after it.
  uint32_t Next(uint32_t below)
  {
    m_uState = m_uState * 1664525u + 1013904223u;
    return (m_uState >> 8) % below;
  }
};

// What the state array should be, kept as the plain list it is: each element
// its text and the id it carries, the first with an id being the one found.
struct CModelState
{
  struct CElement
  {
    // Empty for an element without an integer id; an empty optional compares unequal to every id,
    // so First passes over it.
    std::optional<int32_t> m_Id;
    std::string m_sText;
  };
  std::vector<CElement> m_lElements;

  // Reads the id out of the text itself instead of taking the recorded one, because a modify may
  // hand an element another id or none. A string id such as "7" gives no id.
  static std::optional<int32_t> IdOf(const std::string& text)
  {
    rapidjson::Document element = Parse(text);
    if (element.IsObject() && element.HasMember("id") && element["id"].IsInt())
      return element["id"].GetInt();
    return std::nullopt;
  }
  int32_t First(int32_t id) const
  {
    for (size_t i = 0; i < m_lElements.size(); ++i)
      if (m_lElements[i].m_Id == id)
        return static_cast<int32_t>(i);
    return -1;
  }
  // The id picks the element, the text decides what it becomes. With elements 1, 2, 3, a modify of
  // id 1 with {"id": 3} leaves 3, 2, 3, and a later lookup of 3 finds index 0. A modify whose id
  // is not found falls through to the append, as an add does; a remove ignores the text.
  void Apply(int32_t kind, int32_t id, const std::string& text)
  {
    const int32_t at = First(id);
    if (kind == CUndo::kRemove)
    {
      if (at >= 0)
        m_lElements.erase(m_lElements.begin() + at);
    }
    else if (kind == CUndo::kModify && at >= 0)
      m_lElements[static_cast<size_t>(at)] = {IdOf(text), text};
    else
      m_lElements.push_back({IdOf(text), text});
  }
  // Builds the array as text and parses it once, so the result shares nothing with the history
  // under test.
  rapidjson::Document Json() const
  {
    std::string text = "[";
    for (size_t i = 0; i < m_lElements.size(); ++i)
      text += (i ? ", " : "") + m_lElements[i].m_sText;
    return Parse(text + "]");
  }
};

// The history's answer for an id against the model's.
void ExpectFound(const CUndo& undo, const CModelState& model, int32_t id, const std::string& when)
{
  const int32_t at = model.First(id);
  const rapidjson::Value* found = undo.FindCurrent(id);
  if (at < 0)
  {
    EXPECT_EQ(found, nullptr) << "id " << id << " " << when;
    return;
  }
  ASSERT_NE(found, nullptr) << "id " << id << " " << when;
  EXPECT_EQ(*found, Parse(model.m_lElements[static_cast<size_t>(at)].m_sText)) << "id " << id << " " << when;
}
} // namespace

// Each case is checked three ways: against the written array, against the model, and against a
// rebuild from the snapshot. The model is also asked after every single record, so a lookup that
// goes wrong halfway is caught even if the final array is right.
TEST(UndoTest, RepeatedAndReturningIdsAreFoundAtTheirFirstElement)
{
  struct CRecord
  {
    int32_t m_iKind;
    int32_t m_iId;
    const char* m_pJson;
  };
  struct CCase
  {
    const char* m_pWhat;
    std::vector<CRecord> m_lRecords;
    const char* m_pAfter;
    int32_t m_iFound; // an id FindCurrent is asked for at the end
  };
  const char* base = R"([{"id": 1, "v": "a"}, {"id": 2, "v": "b"}, {"id": 3, "v": "c"}])";
  // In the second case, adding id 2 again gives 1, 2, 3, 2; the remove takes the element at index
  // 1 and leaves 1, 3, 2; the modify must then land on index 2. A lookup that dropped the id with
  // the first element would append a fourth element instead of replacing.
  const CCase cases[] = {
      {"a second element with an id: the first is edited",
       {{CUndo::kAdd, 2, R"({"id": 2, "v": "B2"})"}, {CUndo::kModify, 2, R"({"id": 2, "v": "B1"})"}},
       R"([{"id": 1, "v": "a"}, {"id": 2, "v": "B1"}, {"id": 3, "v": "c"}, {"id": 2, "v": "B2"}])", 2},
      {"the first of two removed: the second is found",
       {{CUndo::kAdd, 2, R"({"id": 2, "v": "B2"})"},
        {CUndo::kRemove, 2, "null"},
        {CUndo::kModify, 2, R"({"id": 2, "v": "X"})"}},
       R"([{"id": 1, "v": "a"}, {"id": 3, "v": "c"}, {"id": 2, "v": "X"}])", 2},
      {"removed and added again: the new element at the end",
       {{CUndo::kRemove, 1, "null"}, {CUndo::kAdd, 1, R"({"id": 1, "v": "A"})"},
        {CUndo::kModify, 3, R"({"id": 3, "v": "C"})"}, {CUndo::kModify, 1, R"({"id": 1, "v": "AA"})"}},
       R"([{"id": 2, "v": "b"}, {"id": 3, "v": "C"}, {"id": 1, "v": "AA"}])", 1},
      {"a later element moves up past removals",
       {{CUndo::kRemove, 1, "null"}, {CUndo::kRemove, 2, "null"}, {CUndo::kAdd, 4, R"({"id": 4})"},
        {CUndo::kModify, 4, R"({"id": 4, "v": "d"})"}, {CUndo::kModify, 3, R"({"id": 3, "v": "C"})"}},
       R"([{"id": 3, "v": "C"}, {"id": 4, "v": "d"}])", 4},
      {"a modify that gives the element another id",
       {{CUndo::kModify, 1, R"({"id": 3, "v": "was 1"})"}, {CUndo::kModify, 3, R"({"id": 3, "v": "first 3"})"},
        {CUndo::kModify, 1, R"({"id": 1, "v": "new"})"}},
       R"([{"id": 3, "v": "first 3"}, {"id": 2, "v": "b"}, {"id": 3, "v": "c"}, {"id": 1, "v": "new"}])", 3},
      {"a modify that takes the element's id away",
       {{CUndo::kModify, 2, R"({"v": "no id"})"}, {CUndo::kRemove, 3, "null"}, {CUndo::kModify, 2, R"({"id": 2})"}},
       R"([{"id": 1, "v": "a"}, {"v": "no id"}, {"id": 2}])", 2},
  };
  for (const CCase& c : cases)
  {
    CUndo undo;
    undo.SetObjects(Parse(base));
    // Asking before the first record means the changes have to keep an existing index right,
    // instead of one being built afterwards from the finished array.
    ASSERT_NE(undo.FindCurrent(3), nullptr) << "the index is made before the changes";
    CModelState model;
    const rapidjson::Document loaded = Parse(base);
    // The model is filled by adds. The id 0 passed here has no effect, as an append takes the id
    // from the element's text.
    for (const rapidjson::Value& element : loaded.GetArray())
      model.Apply(CUndo::kAdd, 0, Text(element));
    for (const CRecord& record : c.m_lRecords)
    {
      undo.Record(record.m_iKind, record.m_iId, Parse(record.m_pJson));
      model.Apply(record.m_iKind, record.m_iId, record.m_pJson);
      ASSERT_NO_FATAL_FAILURE(ExpectFound(undo, model, record.m_iId, c.m_pWhat));
    }
    EXPECT_EQ(undo.m_Current, Parse(c.m_pAfter)) << c.m_pWhat << ": " << Text(undo.m_Current);
    EXPECT_EQ(undo.m_Current, model.Json()) << c.m_pWhat;
    ASSERT_NO_FATAL_FAILURE(ExpectFound(undo, model, c.m_iFound, c.m_pWhat));
    rapidjson::Document rebuilt;
    // Replays the whole list of changes from the snapshot into an empty document, which must agree
    // with the state that was edited change by change.
    undo.Rebuild(static_cast<int32_t>(undo.m_lChanges.size()), rebuilt);
    EXPECT_EQ(rebuilt, undo.m_Current) << c.m_pWhat;
  }
}

// Thousands of changes over a few hundred objects, many removals among
// them, once with every id unique and once with ids repeated and changed:
// after each change the history finds what a walk of the array finds, and
// each step rebuilt into the current state finds that step's elements.
TEST(UndoTest, ManyChangesKeepTheLookupsEqualToAWalkOfTheArray)
{
  constexpr int32_t kObjects = 300;
  for (const bool repeats : {false, true})
  {
    SCOPED_TRACE(repeats ? "repeated ids" : "unique ids");
    std::string base = "[";
    // Ids 1 to 300 sit at indexes 0 to 299. The two elements added after them carry no integer id,
    // so they shift nothing in the lookups but must survive each edit.
    for (int32_t id = 1; id <= kObjects; ++id)
      base += (id > 1 ? ", " : "") + std::string("{\"id\": ") + std::to_string(id) + ", \"v\": 0}";
    base += R"(, {"v": "no id"}, {"id": "7"})";
    base += repeats ? R"(, {"id": 9, "v": "repeated"}])" : "]";
    CUndo undo;
    undo.SetObjects(Parse(base));
    undo.CommitAction("Load level");
    CModelState model;
    const rapidjson::Document loaded = Parse(base);
    for (const rapidjson::Value& element : loaded.GetArray())
      model.Apply(CUndo::kAdd, 0, Text(element));

    CSteps steps{repeats ? 777u : 12345u};
    std::vector<rapidjson::Document> shown; // the model at each step
    // Entry 0 belongs to the "Load level" step, which was committed with no changes, so shown and
    // m_lSteps keep the same indexes.
    shown.push_back(model.Json());
    int32_t nextId = kObjects + 1;
    int32_t removals = 0;
    for (int32_t change = 1; change <= 3000; ++change)
    {
      // Of 100 rolls, 0 to 29 remove, 30 to 54 add and the rest modify. With repeats, 50 to 54 add
      // under a drawn id and 55 to 57 write an id one higher than the one being edited.
      const uint32_t roll = steps.Next(100);
      // Unique ids: modifies of ids not yet made would repeat them when made.
      const int32_t id = static_cast<int32_t>(steps.Next(static_cast<uint32_t>(repeats ? nextId + 5 : nextId)));
      const std::string value = std::to_string(change);
      int32_t kind = CUndo::kModify;
      int32_t recordedId = id;
      std::string json = "{\"id\": " + std::to_string(id) + ", \"v\": " + value + "}";
      if (roll < 30)
      {
        kind = CUndo::kRemove;
        json = "null";
        ++removals;
      }
      else if (roll < 55)
      {
        // Mostly new ids; with repeats now and then one that is there or was removed.
        kind = CUndo::kAdd;
        // nextId moves on just when a new id is really used; a repeated add leaves it alone.
        recordedId = repeats && roll >= 50 ? id : nextId++;
        json = "{\"id\": " + std::to_string(recordedId) + ", \"v\": " + value + "}";
      }
      else if (repeats && roll < 58)
        json = "{\"id\": " + std::to_string(id + 1) + ", \"v\": \"given another id\"}";
      // Called before each change although a step is committed once in 100 changes. While a step
      // is open, the further calls leave it open.
      undo.BeginAction(nullptr);
      undo.Record(kind, recordedId, Parse(json));
      model.Apply(kind, recordedId, json);
      const std::string when = "after change " + value;
      ASSERT_NO_FATAL_FAILURE(ExpectFound(undo, model, recordedId, when));
      // A second, unrelated id is looked up as well, because a removal moves the elements behind
      // it and can spoil lookups other than its own.
      ASSERT_NO_FATAL_FAILURE(ExpectFound(undo, model, static_cast<int32_t>(steps.Next(static_cast<uint32_t>(nextId))), when));
      // 3000 changes give 30 of these steps, so with the load there are 31 entries and the last
      // index is 30.
      if (change % 100 == 0)
      {
        undo.CommitAction("Edit");
        shown.push_back(model.Json());
        ASSERT_EQ(undo.m_Current, shown.back()) << when;
      }
    }
    ASSERT_EQ(undo.m_lSteps.size(), shown.size());
    // The lookups did not walk the array: far fewer scans than removals.
    if (!repeats)
    {
      // Removals whose id was not there are counted too. With 900 removals, for example, the bound
      // is 900 / 16 + 2 = 58 scans, where one scan per removal would need 900.
      EXPECT_LE(undo.m_CurrentIds.Scans(), removals / 16 + 2) << removals << " removals";
    }
    // The order goes from the load forward to step 7 and the newest, then back to 19, so the state
    // is replaced by both longer and shorter histories.
    for (size_t step : {size_t(0), size_t(7), shown.size() - 1, size_t(19)})
    {
      // Writes into the very array the lookups describe. An index kept from the state before would
      // give wrong positions for the ids asked next.
      undo.Rebuild(undo.m_lSteps[step].m_iChangeCount, undo.m_Current);
      ASSERT_EQ(undo.m_Current, shown[step]) << "step " << step;
      // Starts at -1, which no element carries, so misses are tested along with hits.
      for (int32_t id = -1; id <= nextId; ++id)
      {
        const rapidjson::Value* found = undo.FindCurrent(id);
        const int32_t at = CUndo::FindIndexById(shown[step], id);
        ASSERT_EQ(found != nullptr, at >= 0) << "id " << id << " at step " << step;
        if (found)
        {
          ASSERT_EQ(*found, shown[step][static_cast<rapidjson::SizeType>(at)]) << "id " << id << " at step " << step;
        }
      }
    }
  }
}

// Thousands of changes of every kind, ids repeated, removed and given away
// among them: the state shown from any step to any other is the snapshot
// with that step's changes replayed, element for element and in order, and
// getting there walks only the changes between the two steps.
TEST(UndoTest, ShowingAStepFromAnotherWalksOnlyTheChangesBetween)
{
  constexpr int32_t kObjects = 200;
  std::string base = "[";
  for (int32_t id = 1; id <= kObjects; ++id)
    base += (id > 1 ? ", " : "") + std::string("{\"id\": ") + std::to_string(id) + ", \"v\": 0}";
  base += R"(, {"v": "no id"}, {"id": 9, "v": "repeated"}])";
  CUndo undo;
  undo.SetObjects(Parse(base));
  undo.CommitAction("Load level");
  CSteps steps{4242u};
  // Holds the count that each committed step is expected to have; entry 0 is the load.
  std::vector<int32_t> counts = {0}; // each step's change count
  int32_t nextId = kObjects + 1;
  for (int32_t change = 1; change <= 2000; ++change)
  {
    const uint32_t roll = steps.Next(100);
    const int32_t id = static_cast<int32_t>(steps.Next(static_cast<uint32_t>(nextId + 5)));
    const std::string value = std::to_string(change);
    int32_t kind = CUndo::kModify;
    int32_t recordedId = id;
    std::string json = "{\"id\": " + std::to_string(id) + ", \"v\": " + value + "}";
    if (roll < 30)
    {
      kind = CUndo::kRemove;
      json = "null";
    }
    else if (roll < 55)
    {
      kind = CUndo::kAdd;
      recordedId = roll >= 50 ? id : nextId++;
      json = "{\"id\": " + std::to_string(recordedId) + ", \"v\": " + value + "}";
    }
    else if (roll < 60)
      json = "{\"id\": " + std::to_string(id + 1) + ", \"v\": \"given another id\"}";
    undo.BeginAction(nullptr);
    undo.Record(kind, recordedId, Parse(json));
    // About one change in four closes a step, so steps hold different numbers of changes and the
    // distances walked later vary. Some 500 steps are likely; the check for more than 300 below
    // makes sure the walk has enough of them.
    if (steps.Next(4) == 0)
    {
      undo.CommitAction("Edit");
      counts.push_back(static_cast<int32_t>(undo.m_lChanges.size()));
    }
  }
  ASSERT_GT(counts.size(), 300u);
  std::vector<rapidjson::Document> expected(counts.size());
  // Each expected state is replayed from the snapshot, a path that does not step back through
  // changes, and so can judge ShowChanges, which does.
  for (size_t step = 0; step < counts.size(); ++step)
    undo.Rebuild(counts[step], expected[step]);
  // The loop may end with changes recorded but not yet committed. Going to the last step's count
  // puts the state exactly on that step, where the walk starts.
  undo.Rebuild(counts.back(), undo.m_Current);

  // Back one step at a time, forward again, then jumps both ways.
  std::vector<size_t> walk;
  // The comparison happens before the decrement, so the body sees size - 2 down to 0 and the
  // unsigned counter ends the loop without being used after it wraps.
  for (size_t step = counts.size() - 1; step-- > 0;)
    walk.push_back(step);
  for (size_t step = 1; step < counts.size(); ++step)
    walk.push_back(step);
  for (int jump = 0; jump < 200; ++jump)
    walk.push_back(steps.Next(static_cast<uint32_t>(counts.size())));
  size_t shown = counts.size() - 1;
  for (const size_t step : walk)
  {
    // ChangesWalked adds up over the life of the history, so one move is measured by the
    // difference.
    const int64_t walkedBefore = undo.ChangesWalked();
    undo.ShowChanges(counts[step]);
    ASSERT_EQ(undo.m_Current, expected[step]) << "from step " << shown << " to step " << step;
    ASSERT_EQ(undo.ShownChanges(), counts[step]);
    // Going from a step with 12 changes to one with 5 has to walk 7, and the same 7 on the way
    // back. A jump to the step already shown walks none.
    ASSERT_EQ(undo.ChangesWalked() - walkedBefore, std::abs(counts[step] - counts[shown]))
        << "from step " << shown << " to step " << step;
    shown = step;
  }
  // The lookups still answer for the state shown.
  for (int32_t id = -1; id <= nextId; ++id)
  {
    const rapidjson::Value* found = undo.FindCurrent(id);
    const int32_t at = CUndo::FindIndexById(expected[shown], id);
    ASSERT_EQ(found != nullptr, at >= 0) << "id " << id;
    if (found)
    {
      ASSERT_EQ(*found, expected[shown][static_cast<rapidjson::SizeType>(at)]) << "id " << id;
    }
  }
  // A change made while an older step is shown is taken back like any other.
  undo.m_iCurrentStep = static_cast<int32_t>(shown);
  undo.BeginAction(nullptr);
  undo.Record(CUndo::kRemove, 3, Parse("null"));
  undo.CommitAction("Delete");
  // This is the count from before the removal, so the removed element must return to its old place
  // in the array, not just reappear at the end.
  undo.ShowChanges(counts[shown]);
  EXPECT_EQ(undo.m_Current, expected[shown]);
}

// Follows a history from empty to cleared. Counts are totals and not per step: the steps here end
// at 0, 2 and 3 changes although they add 0, 2 and 1.
TEST(UndoTest, AStepCountsTheChangesUpToItAndKeepsTheSelectionsAroundIt)
{
  CUndo undo;
  EXPECT_FALSE(undo.HasUncommittedChanges());
  // A commit without any change still makes a step, which is how a load becomes the oldest state
  // to go back to.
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
  // This reference is read just up to the next commit, which adds to the list it points into.
  const CUndo::CAction& step = undo.m_lSteps[1];
  EXPECT_EQ(step.m_iChangeCount, 2);
  EXPECT_EQ(step.m_lSelectionBefore, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(step.m_lSelectionAfter, (std::vector<int32_t>{3}));
  EXPECT_EQ(undo.m_pPending, nullptr);
  EXPECT_FALSE(undo.HasUncommittedChanges());
  ASSERT_NE(undo.FindCurrent(3), nullptr);
  EXPECT_EQ(*undo.FindCurrent(3), Parse(R"({"id": 3, "x": 1})"));

  // Recording without BeginAction opens a step too, with nothing as its selection before. A remove
  // needs no JSON, so a null value is enough.
  undo.Record(CUndo::kRemove, 3, rapidjson::Value());
  EXPECT_TRUE(undo.HasUncommittedChanges());
  // A null name is stored as an empty string, and a commit without a selection is allowed.
  undo.CommitAction(nullptr);
  EXPECT_EQ(undo.m_lSteps.back().m_sName, "");
  EXPECT_TRUE(undo.m_lSteps.back().m_lSelectionBefore.empty());
  EXPECT_EQ(undo.m_lSteps.back().m_iChangeCount, 3);
  EXPECT_TRUE(undo.m_Current.Empty());

  undo.Clear();
  EXPECT_TRUE(undo.m_lSteps.empty());
  EXPECT_TRUE(undo.m_lChanges.empty());
  // After Clear the snapshot is an empty array and not null, so it can take elements again at
  // once.
  EXPECT_TRUE(undo.m_Base.IsArray() && undo.m_Base.Empty());
}

// Nothing is committed here: Rebuild counts recorded changes and does not depend on steps. It
// replaces what the target held.
TEST(UndoTest, RebuildReplaysTheFirstChangesOverTheSnapshot)
{
  CUndo undo;
  undo.SetObjects(Parse(R"([{"id": 1, "x": 0}, {"id": 2}])"));
  undo.Record(CUndo::kModify, 1, Parse(R"({"id": 1, "x": 5})"));
  undo.Record(CUndo::kAdd, 3, Parse(R"({"id": 3})"));
  undo.Record(CUndo::kRemove, 2, rapidjson::Value());
  // Count 2 applies the modify and the add but not yet the remove, so id 2 is still there. A count
  // past the end, 9 of 3, is held to the changes that exist and gives the same state as 3.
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

// The four steps have the counts 0, 1, 2 and 3. With step 1 shown, the steps at index 2 and 3 go,
// and the changes are cut to step 1's count, which is 1.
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
  // Opening the action is enough to drop the later steps; nothing has been recorded yet when the
  // checks run. The shown step goes back to -1 because the history now ends here.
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
  // Index 3 is one past the end and size_t(-1) is the largest value there is; both must leave the
  // list as it was.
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
  // The load itself is step 0 and counts as unmodified, so the tests below can undo back to it and
  // expect both again.
  void SetUp() override
  {
    EditLevelTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "10,20"},
                                    {"type": "circle", "id": 2, "pos": "30,40"},
                                    {"type": "circle", "id": 3, "pos": "50,60"})"));
    ASSERT_EQ(Level().m_Undo.m_lSteps.size(), 1u);
    ASSERT_EQ(Level().m_iModified, kLevelUnmodified);
  }

  // The object is changed first and recorded afterwards, because the record takes the object as it
  // stands at that moment. The commit then closes the step with the selection that redo is to
  // show.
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
  // The id goes in as 0 and the level picks one. It can be an id that was deleted earlier, which a
  // test below relies on.
  void AddCircle(int32_t x)
  {
    auto object = CreateObjectById(ObjectKind_Circle, &Level());
    object->m_iX = x;
    int32_t id = 0;
    Level().AddObject(id, object, &m_Edit.m_Selection);
    Level().m_Undo.CommitAction("Add", &m_Edit.m_Selection);
  }
  // The same selection object serves as before and after: it is handed over first for the removal
  // and again at the commit, when the removal has had its effect on it.
  void Remove(int32_t id)
  {
    Level().RemoveObject(id, &m_Edit.m_Selection);
    Level().m_Undo.CommitAction("Delete", &m_Edit.m_Selection);
  }
};
} // namespace

// The states are kept as text at indexes equal to the steps: 0 the load, 1 the move, 2 the add, 3
// the delete. Undo must then pass 2, 1, 0 and redo 1, 2, 3.
TEST_F(EditUndoTest, UndoAndRedoRecreateEachRecordedStateOfTheObjects)
{
  std::vector<std::string> states = {ObjectsJson()};
  Move(2, 300, {}, {});
  states.push_back(ObjectsJson());
  AddCircle(700);
  states.push_back(ObjectsJson());
  Remove(1);
  states.push_back(ObjectsJson());
  // If an edit changed nothing, its neighbours would be equal and the comparisons below could pass
  // without any undo.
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
    // Compared as text, so the order of the members inside each object has to agree as well, which
    // a comparison of JSON values would not ask.
    EXPECT_EQ(Text(Level().m_Undo.m_Current), ObjectsJson()) << "the state follows";
  }
  EXPECT_EQ(Level().m_iModified, kLevelUnmodified) << "back at the load";
  // One more undo at the load must change neither the objects nor the step shown.
  m_Edit.UndoRedo(true);
  EXPECT_EQ(ObjectsJson(), states[0]) << "nothing before the load";
  EXPECT_EQ(Level().m_Undo.m_iCurrentStep, 0);

  for (size_t shown = 1; shown < states.size(); ++shown)
  {
    m_Edit.UndoRedo(false);
    EXPECT_EQ(ObjectsJson(), states[shown]) << "redone to step " << shown;
    EXPECT_EQ(Level().m_iModified, kLevelModifiedCurrent);
  }
  // On the newest step the index is -1 and not 3, so code that reads it has to treat -1 as the end
  // of the list.
  EXPECT_EQ(Level().m_Undo.m_iCurrentStep, -1) << "the newest step";
  m_Edit.UndoRedo(false);
  EXPECT_EQ(ObjectsJson(), states.back()) << "nothing after the newest";
}

// Both moves are undone, so the load is shown when the third one is made. That leaves the load and
// the new move as 2 steps and a single change; the redo after it has nowhere to go.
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

// The second move was recorded with nothing selected, yet undoing it shows 1 and 2, the selection
// the first move ended with. Undoing the first move shows 1, its own selection before. The marks
// on the objects are checked beside the list because undo makes the objects anew.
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
  // A second load replaces the level from SetUp and starts the history over, which is why the
  // delete below makes 2 steps and not 3.
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "10,20"},
                                  {"type": "circle", "id": 2, "pos": "30,40", "impulse0": "onhit,enable,1"})",
                               "targeted"));
  const std::string loaded = ObjectsJson();
  ASSERT_NE(loaded.find("onhit,enable,1"), std::string::npos) << loaded;
  // The delete touches two objects: circle 1 goes and circle 2 loses the impulse aimed at it. Both
  // have to sit in one step, or a single undo would bring back half of it.
  Remove(1);
  ASSERT_EQ(Find(1), nullptr);
  EXPECT_EQ(ObjectsJson().find("onhit,enable,1"), std::string::npos) << "the impulse went with it";
  EXPECT_EQ(Level().m_Undo.m_lSteps.size(), 2u) << "one step";
  m_Edit.UndoRedo(true);
  EXPECT_EQ(ObjectsJson(), loaded);
  EXPECT_NE(Find(1), nullptr);
}

// A few hundred circles edited through the level's calls, with undo and
// redo between the edits: after each, the state array is the level's
// objects, and an undo or redo shows its step's objects. The last circle
// is deleted and its id made again by an add, both in the history.
TEST_F(EditUndoTest, EditsUndoAndRedoOverAFewHundredObjectsKeepTheStateEqualToTheObjects)
{
  constexpr int32_t kCircles = 300;
  std::string objects;
  for (int32_t id = 1; id <= kCircles; ++id)
    objects += (id > 1 ? ",\n" : "") + std::string("{\"type\": \"circle\", \"id\": ") + std::to_string(id) +
               ", \"pos\": \"" + std::to_string(id * 10) + ",0\"}";
  ASSERT_NO_FATAL_FAILURE(Load(objects, "many"));
  std::vector<std::string> states = {ObjectsJson()}; // the objects at each step

  // The delete is step 1 and the move step 2. The undo shows step 1 again, so the add drops the
  // move and becomes step 2 itself, leaving 3 steps. The history then holds a remove and an add of
  // id 300, a case the lookups have to survive in the edits that follow.
  Remove(kCircles);
  states.push_back(ObjectsJson());
  Move(1, 5, {}, {});
  m_Edit.UndoRedo(true);
  AddCircle(900);
  ASSERT_NE(Find(kCircles), nullptr) << "the deleted id is made again";
  ASSERT_GE(Level().m_Undo.m_lChanges.size(), 2u);
  EXPECT_EQ(Level().m_Undo.m_lChanges.front().m_iKind, CUndo::kRemove);
  EXPECT_EQ(Level().m_Undo.m_lChanges.back().m_iKind, CUndo::kAdd);
  EXPECT_EQ(Level().m_Undo.m_lChanges.back().m_iObjectId, kCircles);
  ASSERT_EQ(Level().m_Undo.m_lSteps.size(), 3u) << "the undone move went";
  states.push_back(ObjectsJson());

  CSteps steps{99};
  for (int edit = 0; edit < 160; ++edit)
  {
    const int32_t shownStep = Level().m_Undo.m_iCurrentStep;
    // Turns -1, the newest step, into a real index so that the expected state can be worked out
    // from it.
    const size_t shown = shownStep == -1 ? states.size() - 1 : static_cast<size_t>(shownStep);
    const uint32_t roll = steps.Next(100);
    size_t expected = shown;
    if (roll < 20)
    {
      m_Edit.UndoRedo(true);
      expected = shown > 0 ? shown - 1 : 0;
    }
    else if (roll < 32)
    {
      m_Edit.UndoRedo(false);
      expected = shown + 1 < states.size() ? shown + 1 : shown;
    }
    else
    {
      // Cuts the list the way the history drops its redo steps: with step 4 of 9 shown, entries 0
      // to 4 stay and the new state becomes 5.
      states.resize(shown + 1);
      // The pointer is borrowed from the list and used for the one edit that follows. The list
      // cannot run empty here, since 160 edits are fewer than the circles there are to remove.
      const CObject* object = Level().m_lObjects[steps.Next(static_cast<uint32_t>(Level().m_lObjects.size()))].get();
      if (roll < 70)
      {
        // Adding to the present position makes every move a real change, so two neighbouring
        // states cannot be equal by chance.
        ASSERT_NO_FATAL_FAILURE(Move(object->m_iId, object->m_iX + 7, {}, {}));
      }
      else if (roll < 85)
        AddCircle(static_cast<int32_t>(steps.Next(4000)));
      else
        Remove(object->m_iId);
      states.push_back(ObjectsJson());
      expected = states.size() - 1;
    }
    ASSERT_EQ(ObjectsJson(), states[expected]) << "edit " << edit;
    ASSERT_EQ(Text(Level().m_Undo.m_Current), ObjectsJson()) << "edit " << edit;
  }
  for (const std::shared_ptr<CObject>& object : Level().m_lObjects)
  {
    const rapidjson::Value* current = Level().m_Undo.FindCurrent(object->m_iId);
    ASSERT_NE(current, nullptr) << object->m_iId;
    // Each object is written out once more by itself and compared with the element found under its
    // id, which tests the lookup and not just the array as a whole.
    rapidjson::Document written;
    written.SetObject();
    object->WriteJson(CJsonNode(written));
    EXPECT_EQ(*current, written) << object->m_iId;
  }
}

// However long the history, an undo or redo step takes back or applies the
// changes of its own step and no others.
TEST_F(EditUndoTest, AnUndoOrRedoStepWalksOnlyItsOwnChangesHoweverLongTheHistory)
{
  constexpr int kMoves = 3000;
  std::vector<std::string> states = {ObjectsJson()};
  for (int move = 0; move < kMoves; ++move)
  {
    // The moves go round the ids 1, 2, 3 with a new position each time, so no two of the kept
    // states are alike.
    ASSERT_NO_FATAL_FAILURE(Move(1 + move % 3, 100 + move, {}, {}));
    // Keeps the load and the states after the last four moves, 5 in all. Three undos lead from
    // index 4 to 3, 2 and 1, and the redos back over 2, 3 and 4, which the index sums below work
    // out.
    if (move >= kMoves - 4)
      states.push_back(ObjectsJson());
  }
  CUndo& history = Level().m_Undo;
  for (int i = 0; i < 3; ++i)
  {
    const int64_t walked = history.ChangesWalked();
    m_Edit.UndoRedo(true);
    // Each move recorded one change, so one step must cost one, while a replay from the snapshot
    // would cost thousands.
    EXPECT_EQ(history.ChangesWalked() - walked, 1) << "undo " << i;
    EXPECT_EQ(ObjectsJson(), states[states.size() - 2 - static_cast<size_t>(i)]) << "undo " << i;
  }
  for (int i = 0; i < 3; ++i)
  {
    const int64_t walked = history.ChangesWalked();
    m_Edit.UndoRedo(false);
    EXPECT_EQ(history.ChangesWalked() - walked, 1) << "redo " << i;
    EXPECT_EQ(ObjectsJson(), states[states.size() - 3 + static_cast<size_t>(i)]) << "redo " << i;
  }
  EXPECT_EQ(history.m_iCurrentStep, -1);
  EXPECT_EQ(Text(history.m_Current), ObjectsJson());
}

// The view stays where the game camera had it: undo and redo take the
// editor camera off the game's before the objects are made anew.
TEST_F(EditUndoTest, UndoAndRedoKeepTheViewWhereTheGameCameraHadIt)
{
  Move(1, 100, {}, {});
  CGameCamera& camera = GetGameState().m_Camera;
  // Undo has to come first, as it makes the step that redo then shows again.
  for (const bool undo : {true, false})
  {
    SCOPED_TRACE(undo ? "undo" : "redo");
    camera.m_View = CVector3{120.0f, -40.0f, 0.5f};
    // Set again on each pass, since the undo before has already switched the editor camera on.
    camera.m_bEditorActive = false;
    m_Edit.UndoRedo(undo);
    EXPECT_TRUE(camera.m_bEditorActive) << "the editor camera takes over the view";
    EXPECT_EQ(camera.m_EditorView.x, 120.0f);
    EXPECT_EQ(camera.m_EditorView.y, -40.0f);
    // The third part of the view is carried over as the editor's zoom target, while the first two
    // become its position.
    EXPECT_EQ(camera.m_fEditorZoomTarget, 0.5f);
  }
}
