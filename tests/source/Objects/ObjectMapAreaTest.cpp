// Kind 101 "map_area" on the fixture world map quest_map (area 2 shows the
// fixture level "specials", area 3 "far_isle"): level triggers and quest
// inputs, the editor's snapping, the list members through copy, compare,
// JSON and binary, the saved state and the map information read from the
// level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "Kestrune.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "QuestMapTestFixture.h"
#include "Vantro/Arrays.h"

namespace
{
// A logic_level_load object that knows the trigger and reports it to the recorder.
std::string LevelLoad(int32_t id, const char* trigger)
{
  // For "open_gate" the impulse reads "onopen_gate,done,99", so a trigger that fires shows up as
  // one "done" in the recorder's m_lInputs. A second firing would add a second entry, which lets
  // the tests check for exactly one.
  return "{\"type\":\"logic_level_load\",\"id\":" + std::to_string(id) + ",\"pos\":\"0,0\",\"level_trigger_0\":\"" +
         trigger + "\",\"impulse0\":\"on" + trigger + ",done,99\"}";
}

// An area with something in every list.
const char kFullArea[] = R"({"type":"map_area","id":7,"pos":"100,200","size":"960,544","level":"specials",
  "collectibles":[{"id":5,"pos":"10,20"}],"objectives":[{"id":6,"pos":"30,40"}],
  "mailboxes":[{"id":8,"pos":"1,2"}],"chests":[{"id":9,"pos":"3,4"}],"beacons":[{"id":10,"pos":"5,6"}],
  "fruit_altars":[{"id":11,"pos":"7,8"}],"premium_flippers":[{"id":12,"pos":"9,10"}],
  "quest_destinations":[{"id":13,"name":"ferry_2","marker":"map/m","skip_update_message":1,"no_map_reveal":1,
                         "quest_type":"main","pos":"50,60"}],
  "beelines":[{"id":14,"pos":"70,80","style":"springs+peak","sequence":3}],
  "level_triggers":["open_gate"],"outgoing_impulses":["onopen,open,4194306"]})";

// Gives nullptr both for text that does not parse and for an object of another class, because the
// cast then fails. Callers assert on the result before they use it.
std::shared_ptr<CObject_Map_Area> MakeArea(const char* json)
{
  rapidjson::Document document;
  if (!JsonParseText(document, json, strlen(json)))
    return nullptr;
  return std::dynamic_pointer_cast<CObject_Map_Area>(CreateObjectFromJson(document, nullptr, false));
}

// The object's JSON as text, so that two areas can be compared byte for byte, including the order
// of their keys and the keys left out.
std::string JsonOf(CObject& object)
{
  rapidjson::Document document;
  // A new rapidjson document holds null, and members can be added only to an object.
  document.SetObject();
  object.WriteJson(CJsonNode(document));
  return JsonToString(document);
}

// Every list member of two areas, compared.
void ExpectSameLists(const CObject_Map_Area& a, const CObject_Map_Area& b)
{
  // Walks the sets by index and prints that index on failure, so a set added before
  // MapDoneSet_Count is compared without a change here.
  for (int set = 0; set < MapDoneSet_Count; ++set)
    EXPECT_EQ(a.m_alIdLists[set], b.m_alIdLists[set]) << set;
  EXPECT_EQ(a.m_lQuestDestinations, b.m_lQuestDestinations);
  EXPECT_EQ(a.m_lBeelines, b.m_lBeelines);
  EXPECT_EQ(a.m_lLevelTriggers, b.m_lLevelTriggers);
  EXPECT_EQ(a.m_lOutgoingImpulses, b.m_lOutgoingImpulses);
}

// Counts the log entries that contain the part, instead of stopping at the first one, so a test
// can tell a message reported once from one repeated. An entry that GetEntry does not deliver is
// skipped.
size_t CountMessages(const CKestrune& game, const std::string& part)
{
  size_t count = 0;
  std::string text;
  int32_t frame = 0, kind = 0;
  for (size_t i = 0; i < game.m_MessageLog.GetCount(); ++i)
  {
    if (game.m_MessageLog.GetEntry(i, text, frame, kind) && text.find(part) != std::string::npos)
      ++count;
  }
  return count;
}
} // namespace

// Runs each test on the quest_map world map. Here() is area 2, the area under test, and m_Level is
// the level that LoadOnMap puts on it; the quest helpers come from the base class.
class MapAreaTest : public QuestMapTestBase
{
protected:
  // A failed ASSERT only leaves the function it stands in. The wrapper passes the failure on, so a
  // test does not run on a map that was only half set up.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpQuestMap()); }
  void TearDown() override
  {
    // The flag is global and several tests turn it on. It is cleared before the base class tears
    // down, so neither that nor the next test sees the editor enabled.
    g_GameServices.m_bEditorEnabled = false;
    QuestMapTestBase::TearDown();
  }
  // Takes JSON objects separated by commas, without the array brackets and with at least one
  // object, as a comma is always put before them. The level info in front names quest_map, which
  // is how the loaded level finds its area; the second check makes sure it is area 2.
  void LoadOnMap(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadLevel(CTestWorldMap::LevelInfo("quest_map") + "," + objects));
    ASSERT_EQ(m_Level.m_pMapArea, &Here());
  }
  CObject_Map_Area& Here() { return Area(kQuestAreaHere); }
  // Returns what CallInput returns, which is whether the area counts the input as handled. That is
  // not the same as whether the input was kept as pending.
  bool Send(const char* input) { return Here().CallInput(input, 0, 0, nullptr, true); }
};

// Follows a trigger through its whole path: CallInput puts it in m_lPendingTriggers, the start of
// the level delivers it to the logic_level_load object, and the list is emptied.
TEST_F(MapAreaTest, ALevelTriggerSentWhileTheLevelIsNotLoadedArrivesWhenItStarts)
{
  EXPECT_TRUE(Send("open_gate"));
  EXPECT_EQ(Here().m_lPendingTriggers, std::vector<std::string>{"open_gate"}) << "kept for the level";
  // Keeping a trigger for a level must not by itself create a saved state for that level; the
  // state is expected only after the level has run.
  EXPECT_FALSE(GetGameState().m_SaveState.HasLevelState("specials"));
  ASSERT_NO_FATAL_FAILURE(LoadOnMap(LevelLoad(20, "open_gate")));
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"}) << "fired once, by the start";
  EXPECT_TRUE(Here().m_lPendingTriggers.empty());
  EXPECT_TRUE(GetGameState().m_SaveState.HasLevelState("specials")) << "the level's state is stored";
  EXPECT_TRUE(Here().m_bVisited);
}

TEST_F(MapAreaTest, ATriggerNoLevelLoadObjectKnowsIsReportedInTheEditorAndStillFired)
{
  // The level is loaded while the editor is still off, since a load in the editor would also
  // refresh the area's map information. Only the explicit delivery below runs with the editor on.
  ASSERT_NO_FATAL_FAILURE(LoadOnMap(LevelLoad(20, "open_gate")));
  g_GameServices.m_bEditorEnabled = true;
  Here().m_lPendingTriggers = {"nobody"};
  Here().DeliverLevelTriggers(m_Level);
  EXPECT_EQ(CountMessages(*m_upGame, "Failed to resolve level-trigger 'nobody' on level 'specials'"), 1u);
  // The list is emptied although no object knew the trigger, so an unknown name is reported once
  // and not tried again at the next start.
  EXPECT_TRUE(Here().m_lPendingTriggers.empty());
}

// Sends the two inputs through the same sequence of enable, finish and clear, and expects the same
// progress after each step.
TEST_F(MapAreaTest, QuestCompleteAndQuestDisableBehaveTheSame)
{
  CQuestRecord record = QuestRecord(5, "ferry", 100, 500);
  record.m_bSkipCompleteMessage = true;
  Add(kQuestAreaHere, record);
  for (const char* input : {"quest_complete_ferry", "quest_disable_ferry"})
  {
    SCOPED_TRACE(input);
    // Both rounds must start from empty progress, or the second would inherit what the first one
    // left behind.
    GetQuestProgress() = CQuestProgress();
    EXPECT_TRUE(Send("quest_enable_ferry"));
    // The record's name has no number, and the active quest is listed as phase 1 of it: "ferry"
    // becomes "ferry_1".
    ASSERT_EQ(Active(), std::vector<std::string>{"ferry_1"});
    // The marker id is a handle made from the area's id and the record's id, here 2 and 5, so
    // records with equal ids in different areas stay apart.
    EXPECT_EQ(GetQuestProgress().m_lActive[0].m_iMarkerId, MakeMapHandle(kQuestAreaHere, 5));
    // Drops whatever enabling may have announced, so the empty key checked below speaks only for
    // the completion.
    GetQuestProgress().m_Notification = CQuestNotification();
    EXPECT_TRUE(Send(input));
    EXPECT_TRUE(Active().empty());
    EXPECT_TRUE(GetQuestProgress().IsCompleted("ferry"));
    EXPECT_TRUE(GetQuestProgress().m_Notification.m_sKey.empty()) << "the record's skip_complete_message";
    // Clearing takes the quest out of the completed ones again, which is why it can be told apart
    // from completing or disabling it.
    EXPECT_TRUE(Send("quest_clear_ferry"));
    EXPECT_FALSE(GetQuestProgress().IsCompleted("ferry"));
  }
  EXPECT_TRUE(Here().m_lPendingTriggers.empty()) << "quest inputs are no level triggers";
}

TEST_F(MapAreaTest, AnUnknownInputIsNotHandledOnlyInTheEditor)
{
  // The names the area knows for its level. In the editor an input that is neither a quest input
  // nor in this list counts as not handled; outside the editor the list makes no difference to the
  // result.
  Here().m_lLevelTriggers = {"open_gate"};
  const struct
  {
    bool m_bEditor;
    const char* m_pInput;
    bool m_bHandled;
  } rows[] = {
    {false, "whatever", true},
    {true, "whatever", false},
    {true, "open_gate", true},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(std::string(row.m_pInput) + (row.m_bEditor ? " in the editor" : ""));
    g_GameServices.m_bEditorEnabled = row.m_bEditor;
    // Each row expects exactly its own input in the list, so the one left by the row before has to
    // go first.
    Here().m_lPendingTriggers.clear();
    EXPECT_EQ(Send(row.m_pInput), row.m_bHandled);
    EXPECT_EQ(Here().m_lPendingTriggers, std::vector<std::string>{row.m_pInput}) << "pending either way";
  }
}

TEST_F(MapAreaTest, MoreThanTenPendingTriggersAreReportedOnceWhenTheEleventhArrives)
{
  g_GameServices.m_bEditorEnabled = true;
  const std::string report = "More than 10 level-trigger impulses were sent to level 'specials':\n";
  // Indexes 0 to 9 bring the list to ten entries, which is still allowed. Index 10 adds the
  // eleventh and causes the report; 11 and 12 make the list longer but must not repeat it, so the
  // count stays at 1.
  for (int i = 0; i < 13; ++i)
  {
    Send(("t" + std::to_string(i)).c_str());
    EXPECT_EQ(CountMessages(*m_upGame, report), i < 10 ? 0u : 1u) << i;
  }
  // The report names the eleven triggers pending when it was made, t0 to t10. t11 and t12 came
  // later and do not appear in it.
  EXPECT_EQ(CountMessages(*m_upGame, report + "t0\nt1\nt2\nt3\nt4\nt5\nt6\nt7\nt8\nt9\nt10\n"), 1u);
  EXPECT_EQ(Here().m_lPendingTriggers.size(), 13u) << "the triggers stay pending";
}

TEST_F(MapAreaTest, TwoAreasDraggedCloseSnapEdgeToEdge)
{
  // Area 2: 3040..4960 x 1456..2544; area 3 has the same half size 960 x 544.
  CObject_Map_Area& moved = Area(kQuestAreaFar);
  // An edge within reach of the facing edge of area 2 snaps onto it: at x 5970 the left edge is
  // 5970 - 960 = 5010, 50 from 4960, so the centre becomes 4960 + 960 = 5920. Otherwise the top
  // left corner, not the centre, is rounded to the grid: at y 2000 the top is 1456, rounded to
  // 1472, and the centre becomes 1472 + 544 = 2016.
  const struct
  {
    const char* m_pCase;
    CIntPoint m_Dragged;
    CIntPoint m_Expected;
  } rows[] = {
    {"left edge near the right edge", {5970, 2000}, {5920, 2016}},
    {"right edge near the left edge", {2030, 2000}, {2080, 2016}},
    {"top edge near the bottom edge", {4000, 3120}, {4032, 3088}},
    {"beyond twice the grid: the grid only", {6300, 2000}, {6272, 2016}},
    {"far away: the grid only", {20010, 9000}, {20032, 8992}},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    // Each axis is decided on its own. In the third row y snaps to the edge, 2544 + 544 = 3088,
    // while x falls back to the grid: the left edge 3040 is 47.5 steps of 64, rounds up to 3072
    // and gives 4032.
    const CIntPoint snapped = moved.SnapEditPosition(row.m_Dragged, 64);
    EXPECT_EQ(snapped.x, row.m_Expected.x);
    EXPECT_EQ(snapped.y, row.m_Expected.y);
  }
}

TEST_F(MapAreaTest, SizesSnapToTheGridAndStayAtLeastTheScreen)
{
  // Sizes round to the nearest multiple of 64, so 1000 becomes 1024 and 600 becomes 576. The
  // minimum of 960 x 544 is applied after that, which shows in 544: it is no multiple of 64 and
  // would not survive a later rounding. Negative sizes end at the minimum too.
  const struct
  {
    CIntPair m_Size;
    CIntPair m_Expected;
  } rows[] = {
    {{100, 100}, {960, 544}},
    {{1000, 600}, {1024, 576}},
    {{-50, 5000}, {960, 4992}},
  };
  for (const auto& row : rows)
  {
    const CIntPair snapped = Here().SnapEditSize(row.m_Size, 64);
    EXPECT_EQ(snapped.x, row.m_Expected.x) << row.m_Size.x;
    EXPECT_EQ(snapped.y, row.m_Expected.y) << row.m_Size.y;
  }
}

TEST_F(MapAreaTest, TheListsReadFromJsonSurviveCloneJsonBinaryAndUndo)
{
  std::shared_ptr<CObject_Map_Area> area = MakeArea(kFullArea);
  ASSERT_TRUE(area);
  // An entry is written as x, y, id here, while the JSON names the id first.
  ASSERT_EQ(area->m_alIdLists[MapDoneSet_Collectibles], (std::vector<CMapIdEntry>{{10, 20, 5}}));
  // The style text is a list of names joined by "+", stored as a mask: "springs+peak" gives 0x2 |
  // 0x8. The last value is the sequence.
  ASSERT_EQ(area->m_lBeelines, (std::vector<CMapBeelineEntry>{{70, 80, 14, 0x2 | 0x8, 3}}));
  ASSERT_EQ(area->m_lQuestDestinations.size(), 1u);
  const CQuestRecord& record = area->m_lQuestDestinations[0];
  EXPECT_EQ(record.m_sName, "ferry_2");
  EXPECT_EQ(record.m_iQuestType, CQuestRecord::kTypeMain);
  EXPECT_TRUE(record.m_bSkipUpdateMessage && record.m_bNoMapReveal);
  // These two have no key in the JSON, and a missing flag reads as false.
  EXPECT_FALSE(record.m_bSkipCompleteMessage || record.m_bMoveMarker);

  // Cloned (the serializer's copy mode).
  auto clone = std::make_shared<CObject_Map_Area>();
  clone->CopyFrom(*area);
  ExpectSameLists(*clone, *area);

  // Pasted and undone go through the JSON; it reads back to the same bytes.
  const std::string json = JsonOf(*area);
  // Reading the text back and writing it again must give the same text. This is stricter than
  // comparing the lists, as it also covers the other stored values and the order of the keys.
  std::shared_ptr<CObject_Map_Area> pasted = MakeArea(json.c_str());
  ASSERT_TRUE(pasted);
  ExpectSameLists(*pasted, *area);
  EXPECT_EQ(JsonOf(*pasted), json);

  // Binary: the same lists; cut short, no list is half read.
  CSerializer write;
  CByteStream stream;
  // The serializer needs its mode, its target and its stream before Serialize is called; the same
  // member function then writes, reads, resets or compares depending on the mode.
  write.m_iMode = CSerializer::Mode_WriteBinary;
  write.m_pTargetObject = area.get();
  write.m_pStream = &stream;
  area->Serialize(write);
  // After writing, the cursor stands behind the last byte, so it is the length of the data.
  const int size = stream.Cursor();
  // The first round reads all the bytes, the second stops 3 bytes early, so that the read runs out
  // of data before it is done.
  for (int cut : {size, size - 3})
  {
    SCOPED_TRACE(cut);
    CByteStream in(stream.Data(), cut);
    auto read = std::make_shared<CObject_Map_Area>();
    // This object does not come from CreateObjectFromJson, so its kind is set by hand before the
    // read.
    read->m_iKind = kKindMapArea;
    CSerializer serializer;
    serializer.m_iMode = CSerializer::Mode_ReadBinary;
    serializer.m_pTargetObject = read.get();
    serializer.m_pStream = &in;
    read->Serialize(serializer);
    if (cut == size)
    {
      EXPECT_FALSE(in.ReadFailed());
      ExpectSameLists(*read, *area);
      EXPECT_EQ(read->m_sLevel, "specials");
    }
    else
    {
      // Data that ends too early has to show in the stream's failure flag, which is how a caller
      // learns that the object is not complete.
      EXPECT_TRUE(in.ReadFailed());
    }
  }

  // Reset empties them.
  CSerializer reset;
  // The clone still holds the full lists from CopyFrom, so comparing it with a newly constructed
  // area proves that the reset cleared them.
  reset.m_iMode = CSerializer::Mode_Defaults;
  reset.m_pTargetObject = clone.get();
  clone->Serialize(reset);
  ExpectSameLists(*clone, CObject_Map_Area());
  EXPECT_EQ(JsonOf(*clone).find("collectibles"), std::string::npos) << "an empty list has no key";
}

TEST_F(MapAreaTest, TheCompareMarksTheLevelRowWhenOnlyTheListsDiffer)
{
  std::shared_ptr<CObject_Map_Area> a = MakeArea(kFullArea);
  std::shared_ptr<CObject_Map_Area> b = MakeArea(kFullArea);
  ASSERT_TRUE(a && b);
  // Lists the keys of the rows in which a and b differ. The first pass over a builds the property
  // rows, the second walks the same rows in compare mode against b and marks the differing ones.
  // Each call starts with a new serializer, so no mark is left from the call before.
  const auto mixedRows = [&]() {
    CSerializer s;
    s.Clear();
    s.m_iMode = CSerializer::Mode_PropertyList;
    s.m_pTargetObject = a.get();
    a->Serialize(s);
    s.m_iMode = CSerializer::Mode_Compare;
    // The compare pass finds its row by counting, so it has to begin at the first row that the
    // list pass made.
    s.m_iCompareIndex = 0;
    s.m_pSourceObject = b.get();
    a->Serialize(s);
    // The lists have no row of their own, and comparing them must not advance the index. One step
    // too many would put the marks of the rows after it on the wrong keys.
    EXPECT_EQ(s.m_iCompareIndex, static_cast<int32_t>(s.m_lProperties.size())) << "one row per compare";
    std::vector<std::string> keys;
    for (const CPropertyEntry& row : s.m_lProperties)
      if (row.m_bMixed)
        keys.push_back(row.m_sKey);
    return keys;
  };
  EXPECT_TRUE(mixedRows().empty());
  b->m_alIdLists[MapDoneSet_Chests].clear();
  EXPECT_EQ(mixedRows(), std::vector<std::string>{"level"});
  // Puts the chests back, so the next mark can come only from the level triggers.
  b->m_alIdLists[MapDoneSet_Chests] = a->m_alIdLists[MapDoneSet_Chests];
  b->m_lLevelTriggers.push_back("more");
  EXPECT_EQ(mixedRows(), std::vector<std::string>{"level"});
}

TEST_F(MapAreaTest, VisitedPendingAndDoneSetsSurviveTheSavedState)
{
  CObject_Map_Area& area = Here();
  area.m_bVisited = true;
  area.m_lPendingTriggers = {"open_gate", "raise"};
  // Every set gets other numbers, such as {1, 40} for set 0 and {2, 41} for set 1. Two sets stored
  // under each other's key would therefore be noticed.
  for (int set = 0; set < MapDoneSet_Count; ++set)
    area.m_alDoneSets[set] = {set + 1, 40 + set};
  CSaveState& save = GetGameState().m_SaveState;
  save.StoreLevelState(*Map());
  const std::string text = save.GetLevelStateText("quest_map");
  rapidjson::Document stored;
  ASSERT_TRUE(JsonParseText(stored, text.data(), text.size()));
  // Within the map's stored state an object is found by its id as text, so area 2 is under "2".
  ASSERT_TRUE(stored.HasMember("2")) << text;
  const rapidjson::Value& state = stored["2"];
  ASSERT_TRUE(state.HasMember("pendingtriggers") && state["pendingtriggers"].IsArray()) << text;
  EXPECT_EQ(state["pendingtriggers"].Size(), 2u);
  for (const char* key : {"collectibles_collected", "objectives_cleared", "mailboxes_delivered", "chests_opened",
                          "beacons_activated", "fruitaltars_unlocked", "premium_flippers_unlocked"})
    EXPECT_TRUE(state.HasMember(key) && state[key].IsArray() && state[key].Size() == 2u) << key;
  // The ids are stored as objects with an "id" member and keep their order, so index 1 holds the
  // second number of the set.
  EXPECT_EQ(state["collectibles_collected"][1]["id"].GetInt(), 40 + MapDoneSet_Collectibles);
  // The expected values are copied before the area is emptied. The restore then has to bring back
  // everything from the saved state, as nothing is left in the area.
  const std::vector<std::string> pending = area.m_lPendingTriggers;
  std::vector<int32_t> done[MapDoneSet_Count];
  for (int set = 0; set < MapDoneSet_Count; ++set)
    done[set] = area.m_alDoneSets[set];
  area.m_bVisited = false;
  area.m_lPendingTriggers.clear();
  // This done refers to the area's own set and hides the array of the same name above, so the
  // expected copies stay filled.
  for (std::vector<int32_t>& done : area.m_alDoneSets)
    done.clear();
  save.RestoreLevelState(*Map());
  EXPECT_TRUE(area.m_bVisited);
  EXPECT_EQ(area.m_lPendingTriggers, pending);
  for (int set = 0; set < MapDoneSet_Count; ++set)
    EXPECT_EQ(area.m_alDoneSets[set], done[set]) << set;
}

TEST_F(MapAreaTest, TheEditorFillsTheMapInformationFromTheLevelAndRecordsNothingWhenNothingChanged)
{
  g_GameServices.m_bEditorEnabled = true;
  // The map's history starts from its objects as they are.
  rapidjson::Document objects;
  objects.SetArray();
  for (const std::shared_ptr<CObject>& object : Map()->m_lObjects)
  {
    rapidjson::Value json(rapidjson::kObjectType);
    // The values are built with the allocator of the outer document, because PushBack moves them
    // into its array and they must live as long as it does.
    object->WriteJson(CJsonNode(&json, &objects.GetAllocator()));
    objects.PushBack(json, objects.GetAllocator());
  }
  Map()->m_Undo.SetObjects(objects);
  ASSERT_NO_FATAL_FAILURE(LoadOnMap(
      LevelLoad(20, "open_gate") + R"(,{"type":"pickup_collectible","id":21,"pos":"100,200"},
      {"type":"special_quest_destination","id":22,"pos":"300,400","quest_name":"ferry","quest_type":"main"},
      {"type":"camera_bound","id":23,"pos":"0,0","size":"800,448"},
      {"type":"gfx_clip","id":24,"pos":"900,0","size":"200,100"},
      {"type":"circle","id":25,"pos":"10,10","impulse0":"onhit,quest_enable_ferry,4194306"},
      {"type":"object_mini_altar","id":26,"pos":"500,0","style":"beeline"},
      {"type":"object_mini_altar","id":27,"pos":"600,0","style":"normal"},
      {"type":"flipper_flat","id":28,"pos":"700,0","style":"locked_premium"},
      {"type":"flipper_flat","id":29,"pos":"800,0"})"));
  CObject_Map_Area& area = Here();
  EXPECT_EQ(area.m_alIdLists[MapDoneSet_Collectibles], (std::vector<CMapIdEntry>{{100, 200, 21}}));
  // Altar 27 has the style "normal" and is left out.
  EXPECT_EQ(area.m_alIdLists[MapDoneSet_FruitAltars], (std::vector<CMapIdEntry>{{500, 0, 26}})) << "beeline altars only";
  // Flipper 29 has no style and does not count as a locked premium one, so only 28 is listed.
  EXPECT_EQ(area.m_alIdLists[MapDoneSet_PremiumFlippers], (std::vector<CMapIdEntry>{{700, 0, 28}}));
  ASSERT_EQ(area.m_lQuestDestinations.size(), 1u);
  EXPECT_EQ(area.m_lQuestDestinations[0].m_sName, "ferry");
  EXPECT_EQ(area.m_lQuestDestinations[0].m_iQuestType, CQuestRecord::kTypeMain);
  EXPECT_EQ(area.m_lLevelTriggers, std::vector<std::string>{"open_gate"});
  // The circle's quest impulse is collected, while the impulse that the logic_level_load object
  // sends to 99 inside the level is not.
  EXPECT_EQ(area.m_lOutgoingImpulses, std::vector<std::string>{"onhit,quest_enable_ferry,4194306"});
  // The area takes the middle of the level's bounds as its local centre and half their extent as
  // its size. Bounds from -800 to 800, for instance, would give a centre of 0 and a size of 800.
  EXPECT_EQ(area.m_LocalCenter.x, m_Level.m_iMinX + (m_Level.m_iMaxX - m_Level.m_iMinX) / 2);
  EXPECT_EQ(area.m_Size.x, (m_Level.m_iMaxX - m_Level.m_iMinX) / 2);
  // The clip is centred at x 900 with a half width of 200, so its right edge is at 1100, beyond
  // the camera bound's 800.
  EXPECT_GE(area.m_LocalGfxBound.right, 1100) << "grown to the gfx_clip";
  ASSERT_FALSE(Map()->m_Undo.m_lSteps.empty());
  EXPECT_EQ(Map()->m_Undo.m_lSteps.back().m_sName, "Update map-info for 'specials'");

  // The load has already brought the map up to date. The counts are taken after it, so anything
  // added by the second update below would show.
  const size_t steps = Map()->m_Undo.m_lSteps.size();
  const size_t changes = Map()->m_Undo.m_lChanges.size();
  const size_t levelSteps = m_Level.m_Undo.m_lSteps.size();
  // Reset by hand, so the check after the update shows whether that update marked the map again.
  Map()->m_iModified = kLevelUnmodified;
  UpdateMapInfo(area, m_Level);
  EXPECT_EQ(Map()->m_Undo.m_lSteps.size(), steps) << "nothing differs: no step";
  EXPECT_EQ(Map()->m_Undo.m_lChanges.size(), changes);
  EXPECT_EQ(Map()->m_iModified, kLevelUnmodified);
  EXPECT_EQ(m_Level.m_Undo.m_lSteps.size(), levelSteps) << "the level already names the map";
}

// An edit of the level and its restart in the editor records the map
// information once, from the new bounds; the edit put back and the level
// restarted again leaves the map as it was saved, with nothing to save.
TEST_F(MapAreaTest, ARestartRecordsTheMapInfoOnceAndAMapPutBackHasNothingToSave)
{
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iCollectibleShift; // x shift of the collectible (21)
    int32_t m_iBoundShift;       // x shift of the camera bound (23), which moves the level's bounds
  };
  const CCase cases[] = {
      {"a collectible moves", 320, 0},
      {"the bounds move", 0, 960},
      {"the bounds and a collectible move", 320, 960},
  };
  g_GameServices.m_bEditorEnabled = true;
  // The text a save of the map would contain; comparing it finds any change in any stored value of
  // the map.
  auto mapObjects = [&] {
    std::string text;
    Map()->WriteJson(text);
    return text;
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    ASSERT_NO_FATAL_FAILURE(LoadOnMap(R"({"type":"pickup_collectible","id":21,"pos":"100,200"},
        {"type":"camera_bound","id":23,"pos":"0,0","size":"960,544"})"));
    // The map as saved: its history starts from its objects as they are now.
    const std::string loadedText = mapObjects();
    rapidjson::Document saved;
    ASSERT_TRUE(JsonParseText(saved, loadedText.c_str(), loadedText.size()));
    // The history is cut down to the single step "Load level". The step counts below build on that
    // 1: 2 after the first restart and 3 after the second.
    Map()->m_Undo.Clear();
    Map()->m_Undo.SetObjects(saved["objects"]);
    Map()->m_Undo.CommitAction("Load level");
    Map()->m_iModified = kLevelUnmodified;
    const std::string savedText = mapObjects();
    const CIntPoint savedAt{Here().m_iX, Here().m_iY};

    CObject* collectible = m_Level.FindById(21, true);
    CObject* bound = m_Level.FindById(23, true);
    ASSERT_TRUE(collectible && bound);
    // The objects are moved directly, without an undo step in the level, so the restart is what
    // has to notice the change.
    collectible->m_iX += c.m_iCollectibleShift;
    bound->m_iX += c.m_iBoundShift;
    m_Level.Reload();
    ASSERT_EQ(m_Level.m_pMapArea, &Here());
    ASSERT_EQ(Map()->m_Undo.m_lSteps.size(), 2u) << "one step for one restart";
    EXPECT_EQ(Map()->m_Undo.m_lSteps.back().m_sName, "Update map-info for 'specials'");
    EXPECT_NE(Map()->m_iModified, kLevelUnmodified);
    EXPECT_EQ(Here().m_LocalCenter.x, m_Level.m_iMinX + (m_Level.m_iMaxX - m_Level.m_iMinX) / 2);
    // Moving the only bound by 960 moves the middle of the level by 960, and the area on the map
    // goes along by the same distance.
    if (c.m_iBoundShift)
    {
      EXPECT_EQ(Here().m_iX, savedAt.x + c.m_iBoundShift) << "the area follows the level's centre";
    }

    // The restart may have replaced the level's objects, so they are looked up again and the
    // pointers from before it are not used any more.
    collectible = m_Level.FindById(21, true);
    bound = m_Level.FindById(23, true);
    ASSERT_TRUE(collectible && bound);
    collectible->m_iX -= c.m_iCollectibleShift;
    bound->m_iX -= c.m_iBoundShift;
    m_Level.Reload();
    // Going back is recorded as a further step; the earlier one is not taken out of the history.
    EXPECT_EQ(Map()->m_Undo.m_lSteps.size(), 3u);
    EXPECT_EQ(Here().m_iX, savedAt.x);
    EXPECT_EQ(Here().m_iY, savedAt.y);
    EXPECT_EQ(mapObjects(), savedText) << "a save would write the same bytes";
    // The mark depends on whether the map equals its saved form, not on how many steps were
    // recorded since.
    EXPECT_EQ(Map()->m_iModified, kLevelUnmodified) << "nothing to ask about";
  }
}

TEST_F(MapAreaTest, ALevelWithoutALevelInfoGetsOneNamingTheMap)
{
  g_GameServices.m_bEditorEnabled = true;
  // A level with a name and no objects at all, so the info found below can only have been added by
  // the update.
  CLevel level;
  level.m_sName = "loose";
  UpdateMapInfo(Here(), level);
  ASSERT_FALSE(level.m_Undo.m_lSteps.empty());
  EXPECT_EQ(level.m_Undo.m_lSteps.back().m_sName, "Set map to 'quest_map'");
  ASSERT_EQ(level.m_lObjects.size(), 1u);
  const auto* info = AsLevelInfo(level.m_lObjects[0].get());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->m_sMap, "quest_map");
  // The added info exists only in memory so far, and the mark is what shows that the level needs
  // saving.
  EXPECT_NE(level.m_iModified, kLevelUnmodified);
}

TEST_F(MapAreaTest, TheEditorListsQuestAndTriggerInputsAndHitsTheOutline)
{
  Add(kQuestAreaHere, QuestRecord(5, "ferry", 100, 500));
  Add(kQuestAreaHere, QuestRecord(6, "ferry_2", 300, 500));
  Here().m_lLevelTriggers = {"open_gate"};
  std::vector<std::string> inputs;
  Here().ListInputs(inputs);
  // Each record offers its enable and clear inputs, but only the last phase, ferry_2, offers
  // complete as well. The area's level triggers follow after the quest inputs.
  EXPECT_EQ(inputs, (std::vector<std::string>{"quest_enable_ferry", "quest_clear_ferry", "quest_enable_ferry_2",
                                              "quest_complete_ferry_2", "quest_clear_ferry_2", "open_gate"}))
    << "no completing a phase that hands over to a later one";
  std::vector<std::string> outputs;
  Here().ListOutputs(outputs);
  EXPECT_TRUE(outputs.empty());
  char label[256];
  EXPECT_STREQ(Here().GetEditLabel(label), "specials");

  // Area 2 covers 3040..4960 x 1456..2544; the camera's zoom is 1.
  const struct
  {
    CVector2 m_Point;
    bool m_bHit;
  } hits[] = {{{3043.0f, 2000.0f}, true}, {{3050.0f, 2000.0f}, false}, {{4000.0f, 2000.0f}, false},
              {{4000.0f, 2549.0f}, true}};
  for (const auto& row : hits)
    EXPECT_EQ(Here().EditHitTest(row.m_Point), row.m_bHit) << row.m_Point.x << "," << row.m_Point.y;
  // The point is the middle of the side that the direction faces, with y growing downwards. For
  // the diagonal (1, 1), where both parts are equal, the bottom side wins over the right one.
  const struct
  {
    CVector2 m_Direction;
    CIntPoint m_Expected;
  } outline[] = {{{1.0f, 0.0f}, {4960, 2000}}, {{0.0f, -1.0f}, {4000, 1456}}, {{1.0f, 1.0f}, {4000, 2544}}};
  for (const auto& row : outline)
  {
    const CIntPoint point = Here().GetEditOutlinePoint(row.m_Direction);
    EXPECT_EQ(point.x, row.m_Expected.x) << row.m_Direction.x << "," << row.m_Direction.y;
    EXPECT_EQ(point.y, row.m_Expected.y) << row.m_Direction.x << "," << row.m_Direction.y;
  }
}

TEST_F(MapAreaTest, EnteringTheMapInTheEditorReadsALevelNotLoadedAndKeepsItLoadedOnceItNamesTheMap)
{
  CTestWorkingDir cwd;
  // The source file has no level info on purpose, so entering the map has to add one.
  CTestWorkingDir::Put("data/levels/loose/level.json",
                       R"({"objects":[{"type":"pickup_collectible","id":1,"pos":"40,50"},
                                      {"type":"logic_level_load","id":2,"pos":"0,0","level_trigger_0":"open_gate"}]})");
  g_GameServices.m_bEditorEnabled = true;
  CObject_Map_Area& area = Area(kQuestAreaFar);
  area.m_sLevel = "loose";
  // Create is called again after each change of m_sLevel, because the warning tells about the
  // level named at that time.
  area.Create();
  EXPECT_FALSE(area.HasEditWarning()) << "its level has a source file";
  area.OnLevelEnter();
  EXPECT_EQ(area.m_alIdLists[MapDoneSet_Collectibles], (std::vector<CMapIdEntry>{{40, 50, 1}}));
  EXPECT_EQ(area.m_lLevelTriggers, std::vector<std::string>{"open_gate"});
  // The level had no info naming the map: it got one, so it is loaded for
  // real and kept until it is saved.
  EXPECT_EQ(area.m_spScratchLevel, nullptr);
  const auto& kept = m_WorldMap.m_pHandler->m_lModifiedLevels;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->m_sName, "loose");
  const CObject_LevelInfo* info = nullptr;
  // Searches by type, since the place where the info was inserted among the objects does not
  // matter here.
  for (const std::shared_ptr<CObject>& object : kept[0]->m_lObjects)
    if (const auto* each = AsLevelInfo(object.get()))
      info = each;
  ASSERT_TRUE(info);
  EXPECT_EQ(info->m_sMap, "quest_map");

  area.m_sLevel = "missing";
  area.Create();
  EXPECT_TRUE(area.HasEditWarning()) << "no source file";
  // The handler would otherwise go on holding the changed level after this test's working folder
  // object has left its scope.
  m_WorldMap.m_pHandler->m_lModifiedLevels.clear();
}
