/*
 * Checks how a running game becomes the files of a save slot and how such files are loaded,
 * listed, copied and deleted. Most tests use a fixture with a small checkpoint level and a fresh
 * working folder; they act on the global save state and then compare saves/N.save, .map and
 * .trail, or write those files by hand and load them. Saves are written on another thread, so Join
 * has to come before a file is read or shared state is reset. The progress record, save state and
 * services are globals that outlast a test. The last test forks a process and kills it during its
 * saves, to check that the three files of a slot stay together.
 */
#include "Kestrune_SaveState.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestFifo.h"
#include "../Vantro/TestLog.h"
#include "Objects/Kestrune_ObjectCheckpoint.h"
#include "Objects/SpecialsTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_LevelHandler.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/System.h"

namespace
{
// Has to match the id in the level text that SetUp loads.
constexpr int32_t kCheckpointId = 1;

std::string ReadSlotFile(int32_t slot, const char* extension)
{
  return CTestWorkingDir::Exists("saves/" + std::to_string(slot) + extension)
             ? CTestWorkingDir::Get("saves/" + std::to_string(slot) + extension)
             : std::string("<none>");
}

void PutSlotFile(int32_t slot, const char* extension, const std::string& bytes)
{
  CTestWorkingDir::Put("saves/" + std::to_string(slot) + extension, bytes);
}

// rapidjson keeps members in the order they were added, so comparing this list checks the order of
// the keys as well as which ones were left out.
std::vector<std::string> MemberNames(const rapidjson::Value& object)
{
  std::vector<std::string> names;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    names.emplace_back(it->name.GetString());
  return names;
}

// Packs the text and then overwrites the unpacked length stored at bytes 4 to 7. A delta of 0
// writes the true size and leaves a good file; any other value makes the length disagree with the
// packed data.
std::string Compressed(const std::string& text, int32_t lengthDelta)
{
  CByteArray packed;
  EXPECT_TRUE(EncodeCompressedSave(text.data(), text.size(), packed));
  const int32_t length = static_cast<int32_t>(text.size()) + lengthDelta;
  memcpy(packed.Data() + 4, &length, 4);
  return std::string(reinterpret_cast<const char*>(packed.Data()), static_cast<size_t>(packed.Size()));
}

// The platform's achievement entry, writing down what reaches it.
class CAchievementRecorder : public CSystemBase
{
public:
  // One string per call, number, name, value and target, such as "23 wickerlings 3/10", so a test
  // can compare all calls in order at once.
  void SetAchievementProgress(int achievement, const char* name, int value, int target) override
  {
    m_lCalls.push_back(std::to_string(achievement) + " " + name + " " + std::to_string(value) + "/" +
                       std::to_string(target));
  }
  std::vector<std::string> m_lCalls;
};

// The checkpoint fixture level "specials" as the current level, with the
// slots in a fresh working folder.
class SaveStateTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kCheckpointSoundFirst, kCheckpointSoundAgain});
    // A save still being written has to end before the record and the slot it belongs to are
    // reset.
    Save().Join();
    GetProgress() = CProgressRecord();
    Save().m_iSlot = 0;
    Save().m_iResetCount = 0;
    Save().m_Quests = CQuestProgress();
    g_GameServices.m_fDebugGravity = 0.0f;
    LoadLevel("{\"type\":\"special_checkpoint\",\"id\":1,\"pos\":\"0,0\"}");
    // A game runs: its checkpoints save.
    Save().StartPlayClock();
  }
  void TearDown() override
  {
    // The working folder is a member and is removed after TearDown, so waiting here keeps the save
    // thread from writing once it is gone. The record and level states are emptied because they
    // are global and would reach the next test.
    Save().Join();
    GetProgress() = CProgressRecord();
    Save().Reset("");
    Save().ClearLevelStates();
    SpecialsTestBase::TearDown();
  }

  static CSaveState& Save() { return GetGameState().m_SaveState; }

  // A fresh game whose play time runs from now, the given ticks played,
  // then a progress save of the current level.
  void FreshSave(int ticks = 0)
  {
    Save().Reset("");
    Save().Restore(true);
    // Moves the start of the play clock to the current tick, so the saved duration equals the
    // ticks played below: FreshSave(5) writes 5.
    Save().m_iPlayTimeStart = GetGameState().m_iTickCounter;
    Frame(ticks);
    // Without a checkpoint to name, the record gets no "spawner" key.
    Save().SaveProgress(nullptr);
    Save().Join();
  }

  static rapidjson::Document Parse(const std::string& text)
  {
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    rapidjson::Document document;
    EXPECT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
    return document;
  }

  CTestWorkingDir m_Cwd;
};
} // namespace

TEST_F(SaveStateTest, AFreshSaveWritesOnlyItsLevelCountsAndVersionAnAllHiddenMapAndAnEmptyTrail)
{
  FreshSave(5);
  const rapidjson::Document document = Parse(ReadSlotFile(0, ".save"));
  ASSERT_TRUE(document.IsObject() && document.HasMember("_global"));
  const rapidjson::Value& global = document["_global"];
  // Values that are still at their defaults, such as the fruit count or an empty item list, are
  // left out and not written as zero. "reset_count" is there because Reset, called by FreshSave,
  // has raised it from the 0 of SetUp.
  EXPECT_EQ(MemberNames(global), (std::vector<std::string>{"level", "reset_count", "duration", "version"}));
  EXPECT_STREQ(global["level"].GetString(), "specials");
  EXPECT_GE(global["reset_count"].GetInt(), 1);
  EXPECT_EQ(global["duration"].GetInt(), 5);
  EXPECT_EQ(global["version"].GetInt(), 2);
  EXPECT_TRUE(document.HasMember("specials")) << "the level's object states, none written";
  // Position 2 follows the opening brace and its line feed, so the first member starts with
  // exactly four blanks.
  EXPECT_EQ(ReadSlotFile(0, ".save").find("    \"_global\": {"), 2u) << "4 blanks per level";

  const std::string map = ReadSlotFile(0, ".map");
  // 16 bytes of header and 19584 bytes of cells; a hidden cell is 0xFF.
  ASSERT_EQ(map.size(), 19600u);
  EXPECT_EQ(map.substr(0, 16), std::string("\x20\x57\x41\x52\xC0\0\0\0\x66\0\0\0\x01\0\0\0", 16));
  EXPECT_EQ(map.find_first_not_of('\xFF', 16), std::string::npos) << "every cell hidden";
  // The trail's 8-byte head alone: its second number, the count of points, is 0.
  EXPECT_EQ(ReadSlotFile(0, ".trail"), std::string("\x01\0\0\0\0\0\0\0", 8));
}

TEST_F(SaveStateTest, TheTrailTakesAPointEvery30TicksAndTheCheckpointIsTheRespawnPoint)
{
  // The ball starts on the checkpoint at the origin, so two frames are enough for it to become the
  // respawn point.
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  EXPECT_EQ(GetProgress().m_iSpawner, kCheckpointId);
  // Reaching a checkpoint starts a save by itself, which has to finish before the trail is counted
  // and the next save begins.
  Save().Join();
  const size_t before = Save().m_lTrailPoints.size();
  Frame(90);
  const size_t points = Save().m_lTrailPoints.size();
  // 90 / 30 = 3, whatever the phase the counter was in when the frames began.
  EXPECT_EQ(points, before + 3) << "one point per 30 ticks";
  Save().SaveProgress(Find<CObject_Special_Checkpoint>(kCheckpointId));
  Save().Join();
  const std::string trail = ReadSlotFile(0, ".trail");
  // Each point takes 8 bytes, two 32-bit numbers, behind the 8-byte head.
  ASSERT_EQ(trail.size(), 8 + 8 * points);
  std::vector<CIntPair> read;
  ASSERT_TRUE(DecodeTrail(reinterpret_cast<const uint8_t*>(trail.data()), static_cast<int>(trail.size()), read));
  ASSERT_EQ(read.size(), points);
  for (size_t i = 0; i < points; ++i)
    EXPECT_TRUE(read[i].x == Save().m_lTrailPoints[i].x && read[i].y == Save().m_lTrailPoints[i].y) << i;
  const rapidjson::Document document = Parse(ReadSlotFile(0, ".save"));
  EXPECT_EQ(document["_global"]["spawner"].GetInt(), kCheckpointId);

  // The trail and grid read back with the slot.
  Save().ClearTrail();
  // The trail in memory was just cleared, so the points counted below can only have come from the
  // file.
  ASSERT_TRUE(Save().LoadSlot(0));
  EXPECT_EQ(Save().m_lTrailPoints.size(), points);
}

TEST_F(SaveStateTest, CompressedAndMarkedTextsLoadAndBadOnesAreRefusedKeepingTheSlot)
{
  FreshSave();
  const std::string text = ReadSlotFile(0, ".save");
  struct Row
  {
    const char* m_pName;
    std::string m_sFile;
    bool m_bLoads;
  };
  // All rows but the last few start from a save that is known to load, with one thing changed. A
  // stored length that is wrong by a single byte is refused, and so is one beyond 64 MB. A
  // byte-order mark is skipped even when its first byte is missing. A level has to be named, as
  // text, with a name a level can have, and has to exist.
  const Row rows[] = {
    {"plain", text, true},
    {"compressed", Compressed(text, 0), true},
    {"compressed, length one larger", Compressed(text, 1), false},
    {"compressed, length beyond 64 MB", Compressed(text, 64 * 1024 * 1024), false},
    {"byte-order mark", "\xEF\xBB\xBF" + text, true},
    {"bare BB BF", "\xBB\xBF" + text, true},
    {"cut short", text.substr(0, text.size() / 2), false},
    {"not an object", "[1, 2]", false},
    {"empty", "", false},
    {"a level that does not exist", R"({"_global":{"level":"no_such_level","version":2}})", false},
    {"a level name no level can have", R"({"_global":{"level":"../../etc","version":2}})", false},
    {"no level", R"({"_global":{"fruit":3,"version":2}})", false},
    {"a level that is no text", R"({"_global":{"level":7,"version":2}})", false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    // A row that loads leaves the slot at 1, so each row starts again from 0.
    Save().m_iSlot = 0;
    // The marker belongs to the document in memory. A successful load replaces that document and
    // the marker goes; a refused one must leave the document alone, so it is still found.
    Save().SetLevelStateText("marker", "{\"1\":{\"kept\":1}}");
    PutSlotFile(1, ".save", row.m_sFile);
    EXPECT_EQ(Save().LoadSlot(1), row.m_bLoads);
    EXPECT_EQ(Save().m_iSlot, row.m_bLoads ? 1 : 0);
    EXPECT_EQ(Save().HasLevelState("marker"), !row.m_bLoads) << "the old document stays after a failed load";
  }
}

TEST_F(SaveStateTest, AFailedLoadLeavesTheOldSlotWhichTheNextSaveRewritesUnchanged)
{
  FreshSave();
  const std::string before[] = {ReadSlotFile(0, ".save"), ReadSlotFile(0, ".map"), ReadSlotFile(0, ".trail")};
  // The save is cut off while its trail is whole, with one point at 5, 6. This catches a load that
  // takes the trail before it knows whether the save itself can be read.
  PutSlotFile(2, ".save", "{\"_global\": ");
  PutSlotFile(2, ".trail", std::string("\x01\0\0\0\x01\0\0\0\x05\0\0\0\x06\0\0\0", 16));
  const size_t trail = Save().m_lTrailPoints.size();
  EXPECT_FALSE(Save().LoadSlot(2));
  EXPECT_EQ(Save().m_iSlot, 0);
  EXPECT_EQ(Save().m_lTrailPoints.size(), trail) << "another slot's trail is not taken";
  // The slot is still 0 and no frame has run, so this save writes slot 0 again with the same
  // bytes. Anything taken from slot 2 would show as a difference.
  Save().Save();
  Save().Join();
  EXPECT_EQ(ReadSlotFile(0, ".save"), before[0]);
  EXPECT_EQ(ReadSlotFile(0, ".map"), before[1]);
  EXPECT_EQ(ReadSlotFile(0, ".trail"), before[2]);
  EXPECT_EQ(ReadSlotFile(2, ".save"), "{\"_global\": ") << "the bad slot is left alone";
}

TEST_F(SaveStateTest, ADocumentHoldingANumberJsonCannotShowLeavesTheOldSlotWhole)
{
  FreshSave();
  const std::string before = ReadSlotFile(0, ".save");
  // JSON has no way to write NaN, so the document cannot be turned into text. The failure has to
  // show before the old file is replaced.
  GetProgress().m_fDistanceTraveled = std::numeric_limits<float>::quiet_NaN();
  Save().Save();
  Save().Join();
  EXPECT_EQ(ReadSlotFile(0, ".save"), before);
  GetProgress().m_fDistanceTraveled = 0.0f;
}

TEST_F(SaveStateTest, CopyingASlotCopiesItsThreeFilesAndDropsATrailTheSourceLacks)
{
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  // 60 ticks are enough to record trail points, so the copied trail has more than its head.
  FreshSave(60);
  ASSERT_GT(ReadSlotFile(0, ".trail").size(), 8u);
  Save().CopySlot(3);
  for (const char* extension : {".save", ".map", ".trail"})
    EXPECT_EQ(ReadSlotFile(3, extension), ReadSlotFile(0, extension)) << extension;

  // The target already has a trail while the source is about to lose its own. Copying has to
  // delete the target's file; left in place, the old trail would be paired with a different save.
  PutSlotFile(2, ".trail", std::string("\x01\0\0\0\0\0\0\0", 8));
  ASSERT_TRUE(FileRemove("saves/0.trail"));
  Save().CopySlot(2);
  EXPECT_EQ(ReadSlotFile(2, ".save"), ReadSlotFile(0, ".save"));
  EXPECT_EQ(ReadSlotFile(2, ".trail"), "<none>");
}

TEST_F(SaveStateTest, DemoModeReadsAndWritesNoFile)
{
  g_GameServices.m_iGameMode = kGameModeDemo;
  PutSlotFile(1, ".save", "{\"_global\":{\"level\":\"elsewhere\",\"version\":2}}");
  Save().SetLevelStateText("marker", "{}");
  Save().SaveProgress(nullptr);
  Save().Join();
  // The slot number changes to 1 although no file is read. The marker shows this: loading
  // "elsewhere" would have replaced the document or been refused with the slot unchanged.
  Save().LoadSlot(1);
  EXPECT_EQ(Save().m_iSlot, 1);
  EXPECT_TRUE(Save().HasLevelState("marker")) << "no file read";
  EXPECT_EQ(ReadSlotFile(0, ".save"), "<none>");
  EXPECT_EQ(ReadSlotFile(1, ".map"), "<none>");
  EXPECT_EQ(ReadSlotFile(1, ".save"), "{\"_global\":{\"level\":\"elsewhere\",\"version\":2}}");
}

TEST_F(SaveStateTest, TheRecordReadsBackItsKeysAndNamesIgnoringCase)
{
  // One record with several irregular values: a game mode in capitals, an unknown difficulty, a
  // quest whose phase is part of its name, and a randomizer entry with a key, "x", that the game
  // does not use.
  PutSlotFile(0, ".save", R"({"_global":{"level":"specials","fruit":12,"lootcounter_kickback":1,)"
                          R"("gamemode":"RANDOMIZER","randomizer_difficulty":"bogus","drains":4,)"
                          R"("items":[{"item":"abilities/dive","count":1},{"item":"key","count":2,"desc":"d"}],)"
                          R"("quests_active":[{"quest":"ferry_2","marker_id":5}],"quests_completed":["bridge"],)"
                          R"("randomizer":[{"x":1,"id":458753,"item":"bell","revealed":true}],"version":2}})");
  ASSERT_TRUE(Save().LoadSlot(0));
  const CProgressRecord& record = GetProgress();
  EXPECT_EQ(record.m_iFruit, 12);
  EXPECT_EQ(record.m_iLootCounterKickback, 1);
  // The file has no such key, so the record's default of 8 applies.
  EXPECT_EQ(record.m_iLootCounterPowerUp, 8);
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeRandomizer) << "the loaded save sets the application's mode";
  // "bogus" is no known difficulty and reads as normal instead of failing the load.
  EXPECT_EQ(record.m_iRandomizerDifficulty, kRandomizerDifficultyNormal);
  EXPECT_EQ(Save().m_iDrainCount, 4);
  // "ferry_2" is split at the underscore into the quest "ferry" and its phase 2, and is put
  // together again when saved.
  EXPECT_EQ(GetQuestProgress().GetActivePhase("ferry"), 2);
  EXPECT_TRUE(GetQuestProgress().IsCompleted("bridge"));
  ASSERT_TRUE(GetItemList().Find("key"));
  EXPECT_EQ(GetItemList().Find("key")->m_iCount, 2);

  // Back in the default mode, "gamemode" is not written, and the normal difficulty is left out as
  // well. That is why neither appears in the list of keys below.
  g_GameServices.m_iGameMode = kGameModeDefault;
  Save().Save();
  Save().Join();
  const rapidjson::Document document = Parse(ReadSlotFile(0, ".save"));
  const rapidjson::Value& global = document["_global"];
  EXPECT_EQ(MemberNames(global),
            (std::vector<std::string>{"level", "fruit", "lootcounter_kickback", "reset_count", "drains",
                                      "quests_active", "quests_completed", "items", "randomizer", "version"}));
  EXPECT_STREQ(global["quests_active"][0]["quest"].GetString(), "ferry_2");
  EXPECT_EQ(global["items"][1]["count"].GetInt(), 2);
  ASSERT_TRUE(global["randomizer"].IsArray());
  const rapidjson::Value& location = global["randomizer"][0];
  EXPECT_EQ(MemberNames(location), (std::vector<std::string>{"id", "item", "revealed"}))
    << "the randomizer's list, its unknown key gone";
  EXPECT_TRUE(location["revealed"].IsBool() && location["revealed"].GetBool());
}

TEST_F(SaveStateTest, SlotSummariesTellEmptyCorruptOutdatedAndLoadable)
{
  const std::string good = R"({"_global":{"level":"specials","fruit":3,"completion":42,"duration":600,"version":2}})";
  struct Row
  {
    const char* m_pName;
    std::string m_sFile; // "<none>": no file
    int32_t m_iVersion;
  };
  // A version of 0 stands for an empty slot, -1 for a file that cannot be used, and any other
  // number is the file's own version. A file that claims version 0 is therefore listed as -1, so
  // it does not pass for an empty slot. The level is checked for the current version, 2: the same
  // unknown level gives -1 there but leaves version 3 as 3.
  const Row rows[] = {
    {"no file", "<none>", 0},
    {"loadable", good, 2},
    {"compressed", Compressed(good, 0), 2},
    {"compressed, length one larger", Compressed(good, 1), -1},
    {"outdated", R"({"_global":{"version":3}})", 3},
    {"version 0", R"({"_global":{"version":0}})", -1},
    {"version as text", R"({"_global":{"version":"2"}})", -1},
    {"no record", R"({"level":{}})", -1},
    {"empty file", "", -1},
    {"byte-order mark", "\xEF\xBB\xBF" + good, 2},
    {"compressed, with a byte-order mark", Compressed("\xEF\xBB\xBF" + good, 0), 2},
    {"a level that does not exist", R"({"_global":{"level":"no_such_level","version":2}})", -1},
    {"a level name no level can have", R"({"_global":{"level":"../../etc","version":2}})", -1},
    {"no level", R"({"_global":{"version":2}})", -1},
    {"outdated, its level unknown here", R"({"_global":{"level":"no_such_level","version":3}})", 3},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    FileRemove("saves/1.save");
    if (row.m_sFile != "<none>")
      PutSlotFile(1, ".save", row.m_sFile);
    CSaveSlotInfo slots[kSaveSlotCount];
    SummarizeSaveSlots(slots);
    EXPECT_EQ(slots[1].m_iVersion, row.m_iVersion);
    if (row.m_iVersion == 2)
    {
      EXPECT_EQ(slots[1].m_iFruit, 3);
      EXPECT_EQ(slots[1].m_iCompletion, 42);
      EXPECT_EQ(slots[1].m_iDuration, 600);
      EXPECT_EQ(slots[1].m_iRandomizerDifficulty, kRandomizerDifficultyNormal);
      EXPECT_EQ(FormatSaveSlotCaption(slots[1], 1), " 1 - 42%");
    }
  }
  // Filled by hand, without a file: a randomizer slot's caption also shows the seed, 77, in
  // brackets.
  CSaveSlotInfo randomized;
  randomized.m_iVersion = 2;
  randomized.m_iGameMode = kGameModeRandomizer;
  randomized.m_iRandomizerDifficulty = 2;
  randomized.m_iRandomizerSeed = 77;
  EXPECT_EQ(FormatSaveSlotCaption(randomized, 0), " 0 - 0% (: 77)");
}

// The record's flags as hand-edited and older saves write them: JSON true
// and false read as the game's own 1 and 0.
TEST_F(SaveStateTest, TheRecordsFlagsReadTrueAndFalseLikeOneAndZero)
{
  struct Row
  {
    const char* m_pValue;
    bool m_bSet;
  };
  const Row rows[] = {{"true", true}, {"false", false}, {"1", true}, {"0", false}};
  // Pointers to members let one loop check both flags, each paired with its key in the file.
  const std::pair<const char*, bool CProgressRecord::*> flags[] = {
    {"found_first_fruit", &CProgressRecord::m_bFoundFirstFruit},
    {"randomizer_did_wickerling_popup", &CProgressRecord::m_bRandomizerDidWickerlingPopup}};
  for (const auto& [key, field] : flags)
  {
    for (const Row& row : rows)
    {
      SCOPED_TRACE(std::string(key) + ": " + row.m_pValue);
      PutSlotFile(0, ".save", std::string(R"({"_global":{"level":"specials",")") + key + "\":" + row.m_pValue +
                                  R"(,"version":2}})");
      // Starts from the opposite value, so the test cannot pass because the load left the flag as
      // it was; this matters most for the rows that expect false.
      GetProgress().*field = !row.m_bSet;
      ASSERT_TRUE(Save().LoadSlot(0));
      EXPECT_EQ(GetProgress().*field, row.m_bSet);
    }
  }
}

// A save a newer game wrote: listed as such (not by counts whose meaning
// this build cannot know) and never loaded.
TEST_F(SaveStateTest, ASaveOfANewerVersionListsAsNewerAndIsNotLoaded)
{
  PutSlotFile(1, ".save", R"({"_global":{"level":"specials","completion":7,"version":99}})");
  CSaveSlotInfo slots[kSaveSlotCount];
  SummarizeSaveSlots(slots);
  EXPECT_EQ(slots[1].m_iVersion, 99);
  // The file says 7 percent, but the caption of a newer save must not show it.
  EXPECT_EQ(FormatSaveSlotCaption(slots[1], 1).find("7%"), std::string::npos) << FormatSaveSlotCaption(slots[1], 1);
  // Clears the log so that the message found below comes from this load.
  LogTailClear();
  Save().m_iSlot = 0;
  EXPECT_FALSE(Save().LoadSlot(1));
  EXPECT_NE(LogTail().find("Save slot 1 was made by a newer version of the game (save version 99): saves/1.save"),
            std::string::npos)
    << LogTail();
  // Same level and completion, only the version differs, so the version alone was the reason for
  // the refusal above.
  PutSlotFile(1, ".save", R"({"_global":{"level":"specials","completion":7,"version":2}})");
  EXPECT_TRUE(Save().LoadSlot(1)) << "the version this build writes loads";
}

// Loading a slot while the editor's free camera is on hands the view back
// to the game camera over 30 frames.
TEST_F(SaveStateTest, ALoadTurnsTheEditorsFreeCameraOffWithAThirtyFrameReturn)
{
  PutSlotFile(0, ".save", R"({"_global":{"level":"specials","version":2}})");
  CGameCamera& camera = GetGameState().m_Camera;
  camera.m_bEditorActive = true;
  // The return starts at the current frame and ends 30 later: 5000 + 30 = 5030.
  g_GameServices.m_iFrameNumber = 5000;
  ASSERT_TRUE(Save().LoadSlot(0));
  EXPECT_FALSE(camera.m_bEditorActive);
  EXPECT_EQ(camera.m_iEditorTransitionDuration, 30);
  EXPECT_EQ(camera.m_iEditorTransitionEnd, 5030);
}

// The slot listing the main menu shows and the load it offers: a pipe as a
// slot's file is no save and is never waited on; a slot naming a level
// that cannot be played is refused with a report naming the file and the
// level, and nothing of the game changes.
TEST_F(SaveStateTest, APipeOrAnUnplayableLevelAsASlotIsNeitherWaitedOnNorLoaded)
{
  // Creating a pipe does not create its folder, so the folder has to be there first.
  ASSERT_TRUE(FileCreateDirectories("saves/"));
  {
    // Opening a pipe for reading normally blocks until something opens it for writing. A reader
    // that treated it as an ordinary file would hang the menu, so the slot has to be listed as
    // empty and the load has to return.
    CFifoGuard pipe("saves/1.save");
    ASSERT_TRUE(pipe.Made());
    CSaveSlotInfo slots[kSaveSlotCount];
    SummarizeSaveSlots(slots);
    EXPECT_EQ(slots[1].m_iVersion, 0) << "no save there";
    EXPECT_FALSE(Save().LoadSlot(1));
    EXPECT_EQ(Save().m_iSlot, 0);
    EXPECT_FALSE(pipe.Finish()) << "the slot's reader waited on the pipe";
  }
  // The pipe stays on disk after its guard is gone, and has to be removed before the listing of
  // slots is used again.
  ASSERT_TRUE(FileRemove("saves/1.save"));

  const std::string fixture = CTestTempDir::ReadFile(VANTRO_SOURCE_DIR "/tests/fixtures/saves/missing_level.save");
  ASSERT_FALSE(fixture.empty());
  PutSlotFile(2, ".save", fixture);
  Save().SetLevelStateText("marker", "{}");
  LogTailClear();
  EXPECT_FALSE(Save().LoadSlot(2));
  // Counted, not just searched for: one refused load makes exactly one report.
  EXPECT_EQ(CountOccurrences(LogTail(), "Save slot 2 cannot be loaded: saves/2.save: its level 'no_such_level' does not exist"), 1)
    << LogTail();
  EXPECT_EQ(Save().m_iSlot, 0);
  EXPECT_TRUE(Save().HasLevelState("marker")) << "the game's document stays";
  EXPECT_EQ(GetGameState().m_spCurrentLevel.get(), &m_Level) << "play stays in its level";
}

TEST_F(SaveStateTest, CompletionCountsThePairsAndItemsUncapped)
{
  CObject_Map_Area* area = m_WorldMap.Put("save_map", "specials");
  ASSERT_TRUE(area);
  m_Level.m_spMapLevel = m_WorldMap.m_spMap;
  // Gives a set the wanted numbers by the length of its lists: one list has an element for each
  // thing done, the other one for each thing there is.
  const auto fill = [&](MapDoneSet set, int done, int total) {
    area->m_alDoneSets[set].assign(static_cast<size_t>(done), 1);
    area->m_alIdLists[set].assign(static_cast<size_t>(total), CMapIdEntry{});
  };
  fill(MapDoneSet_Collectibles, 7, 21);
  // The pairs are worked out from the map's lists by this call, so it has to run again after the
  // lists change and before the completion is read.
  Save().CountMapProgress();
  EXPECT_EQ(Save().m_aPairs[ProgressPair_Collectibles].m_iDone, 7);
  EXPECT_EQ(Save().m_aPairs[ProgressPair_Collectibles].m_iTotal, 21);
  EXPECT_EQ(Save().ComputeCompletion(), 6);

  fill(MapDoneSet_Collectibles, 21, 21);
  fill(MapDoneSet_Chests, 4, 4);
  fill(MapDoneSet_PremiumFlippers, 2, 2);
  for (const char* item : {"abilities/partyhorn", "abilities/kickback", "abilities/double_fruit", "abilities/mailbag",
                           "abilities/speed", "treasure_map", "tracker_caves", "tracker_jungle", "tracker_peak",
                           "tracker_springs", "powerups/skvader_1", "abilities/slug_vaccum", "abilities/dive",
                           "powerups/skvader_2", "abilities/slug_upgrade", "abilities/dive_speed"})
    GetItemList().m_lItems.push_back(MakeItemEntry(item, 1));
  Save().CountMapProgress();
  // With all three sets full and the 16 items held, the sum is 109. It is not cut to 100, and the
  // save below stores it as it is.
  EXPECT_EQ(Save().ComputeCompletion(), 109);
  Save().SaveProgress(nullptr);
  Save().Join();
  EXPECT_EQ(Parse(ReadSlotFile(0, ".save"))["_global"]["completion"].GetInt(), 109);
  m_Level.m_spMapLevel.reset();
}

TEST_F(SaveStateTest, AnAchievementIsReportedInTheDefaultModeUntilItsGoalAndNeverAgain)
{
  CAchievementRecorder recorder;
  CSystemBase* previous = g_pSystem;
  g_pSystem = &recorder;
  // 3 of 10 is reported as progress and 10 of 10 as the goal, which also sets bit 22 in the
  // record. That bit stops the third call, with 11. The platform receives the number raised by
  // one, 23 for achievement 22.
  Save().UpdateAchievement(22, 3, 10);
  Save().UpdateAchievement(22, 10, 10);
  Save().UpdateAchievement(22, 11, 10);
  g_GameServices.m_iGameMode = kGameModeRandomizer;
  // In the randomizer mode a reached goal is neither reported nor marked as awarded, so bit 27
  // stays clear.
  Save().UpdateAchievement(27, 5, 5);
  g_GameServices.m_iGameMode = kGameModeDefault;
  Save().UpdateAchievement(31, 1, 1);
  // The recorder is a local variable, so the global must point at the old system again before the
  // test ends.
  g_pSystem = previous;
  EXPECT_EQ(recorder.m_lCalls, (std::vector<std::string>{"23 wickerlings 3/10", "23 wickerlings 10/10"}));
  EXPECT_EQ(GetProgress().m_uAchievementsAwarded, 1u << 22);
}

// Every save replaces "_global" and every store a level's member; the
// document's pool lets the replaced values go now and then.
TEST(SaveStateDocumentTest, ReplacedValuesDoNotPileUpInTheDocument)
{
  // A save state of its own, apart from the global one the fixture uses.
  CSaveState save;
  g_GameServices.m_iGameMode = kGameModeDemo; // no files
  // 100 rounds of a 100000-character text put about 10 MB through the document, well over the 4 MB
  // allowed below. rapidjson's pool does not free single values, so the size stays under the limit
  // only if the document is moved to a new pool from time to time.
  const std::string state = "{\"1\":{\"text\":\"" + std::string(100000, 'x') + "\"}}";
  for (int i = 0; i < 100; ++i)
  {
    save.SetLevelStateText("level", state);
    save.Save();
  }
  EXPECT_LT(save.m_Document.GetAllocator().Size(), 4u << 20);
  rapidjson::Document expected;
  ASSERT_TRUE(JsonParseText(expected, state.data(), state.size()));
  // The expected text is parsed and written out once as well, since the state passes through the
  // document and may come back with different spacing.
  EXPECT_EQ(save.GetLevelStateText("level"), JsonToString(expected)) << "the state itself is kept";
  g_GameServices.m_iGameMode = kGameModeDefault;
}

// A journal left in a slot as a kill, a stranger or a full disk leaves it:
// a whole one becomes the slot's three files; anything else is dropped and
// the files stay; either way no journal remains to act later.
TEST_F(SaveStateTest, ALoadFinishesAWholeJournalAndDropsAnyOther)
{
  // The two saves differ in their fruit, 1 or 2, so that number alone tells which one a load has
  // read.
  const std::string oldSave = R"({"_global":{"level":"specials","fruit":1,"version":2}})";
  const std::string newSave = R"({"_global":{"level":"specials","fruit":2,"version":2}})";
  CSlotJournal whole{newSave, std::string(19600, 'm'), std::string(8, 't')};
  CByteArray encoded;
  EncodeSlotJournal(whole, encoded);
  const std::string wholeBytes(reinterpret_cast<const char*>(encoded.Data()), static_cast<size_t>(encoded.Size()));
  struct Row
  {
    const char* m_pName;
    std::string m_sJournal; // "<none>": no journal
    int32_t m_iFruit;
  };
  // The journal's length has to fit exactly: one byte fewer or one more and it is dropped. In the
  // last row the length is right but the first four bytes are not the journal's own.
  const Row rows[] = {
    {"no journal", "<none>", 1},
    {"a whole journal", wholeBytes, 2},
    {"cut short", wholeBytes.substr(0, wholeBytes.size() - 1), 1},
    {"one byte too many", wholeBytes + "x", 1},
    {"an empty file", "", 1},
    {"another file", "KSJ0" + wholeBytes.substr(4), 1},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    // Written again for each row, because a finished journal replaces all three files.
    PutSlotFile(0, ".save", oldSave);
    PutSlotFile(0, ".map", "old map");
    PutSlotFile(0, ".trail", "old trail");
    FileRemove("saves/0.pending");
    if (row.m_sJournal != "<none>")
      PutSlotFile(0, kSlotJournalExtension, row.m_sJournal);
    CSaveSlotInfo slots[kSaveSlotCount];
    // The listing runs before the load, so the journal must already count here; otherwise the menu
    // would show one save and load another.
    SummarizeSaveSlots(slots);
    EXPECT_EQ(slots[0].m_iFruit, row.m_iFruit) << "the listing shows what the load reads";
    ASSERT_TRUE(Save().LoadSlot(0));
    EXPECT_EQ(GetProgress().m_iFruit, row.m_iFruit);
    EXPECT_EQ(ReadSlotFile(0, kSlotJournalExtension), "<none>");
    const bool finished = row.m_iFruit == 2;
    EXPECT_EQ(ReadSlotFile(0, ".save"), finished ? newSave : oldSave);
    EXPECT_EQ(ReadSlotFile(0, ".map"), finished ? whole.m_sMap : std::string("old map"));
    EXPECT_EQ(ReadSlotFile(0, ".trail"), finished ? whole.m_sTrail : std::string("old trail"));
  }
}

// Deleting a slot takes its journal too: nothing brings the slot back.
TEST_F(SaveStateTest, DeletingASlotRemovesItsJournal)
{
  // A whole journal with a loadable save, so leaving it in place would bring the deleted slot back
  // at the next listing or load.
  CSlotJournal journal{R"({"_global":{"level":"specials","version":2}})", std::string(19600, 'm'), std::string(8, 't')};
  CByteArray encoded;
  EncodeSlotJournal(journal, encoded);
  PutSlotFile(2, kSlotJournalExtension,
              std::string(reinterpret_cast<const char*>(encoded.Data()), static_cast<size_t>(encoded.Size())));
  PutSlotFile(2, ".save", journal.m_sSave);
  CKestrune::DeleteSaveSlot(2);
  CSaveSlotInfo slots[kSaveSlotCount];
  SummarizeSaveSlots(slots);
  EXPECT_EQ(slots[2].m_iVersion, 0);
  EXPECT_FALSE(Save().LoadSlot(2));
  EXPECT_EQ(ReadSlotFile(2, ".save"), "<none>");
}

// The save thread's files are written whole and as one save: a process
// killed at any moment of its writes leaves the old or the new slot, all
// three files of the same save once the slot is settled as a load does.
TEST(SaveStateKillTest, AProcessKilledWhileSavingLeavesTheOldOrTheNewSlot)
{
  CTestWorkingDir cwd;
  CSaveState save;
  // Sets the reveal grid up before use; write below fills the grid's rows and relies on its size.
  save.ResetMapReveal();
  save.StartPlayClock();
  // The 200000 letters make the file large enough that writing it takes time, which gives the kill
  // a chance to land in the middle. Variant 0 is filled with a, variant 1 with b.
  const auto document = [](int variant) {
    std::string text = "{\"_global\":{\"level\":\"v" + std::to_string(variant) + "\",\"pad\":\"";
    text.append(200000, static_cast<char>('a' + variant));
    return text + "\",\"version\":2}}";
  };
  // Each save's grid is all its own value.
  const auto write = [&](int variant) {
    // Parsed apart and then copied with the save document's own allocator, so the copied values
    // belong to the document that keeps them.
    rapidjson::Document parsed;
    const std::string text = document(variant);
    ASSERT_TRUE(JsonParseText(parsed, text.data(), text.size()));
    save.m_Document.CopyFrom(parsed, save.m_Document.GetAllocator());
    // 100 points for variant 0 and 150 for variant 1, so the size of the trail file already tells
    // which save it came from.
    save.m_lTrailPoints.assign(static_cast<size_t>(100 + variant * 50), CIntPair{variant, variant});
    CImageBase& grid = save.m_MapReveal;
    // Filled row by row, because a row in memory can be wider than the picture; m_iTextureWidth is
    // the step from one row to the next.
    for (int y = 0; y < grid.m_iHeight; ++y)
      memset(grid.m_Pixels.Data() + y * grid.m_iTextureWidth, 0x10 + variant, static_cast<size_t>(grid.m_iWidth));
    save.StartSave();
    // Waiting here also means that the parent has no save running when it forks. A forked child
    // gets only the thread that called fork, so a save thread at work would be missing from it.
    save.Join();
  };
  write(0);
  // The first save's bytes are kept before the second replaces them; these two texts are the only
  // contents allowed after a kill.
  const std::string texts[] = {ReadSlotFile(0, ".save"), ""};
  write(1);
  const std::string second = ReadSlotFile(0, ".save");
  ASSERT_NE(texts[0], second);
  EXPECT_EQ(ReadSlotFile(0, kSlotJournalExtension), "<none>") << "a finished save leaves no journal";
  for (int attempt = 0; attempt < 40; ++attempt)
  {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      // Saves the two variants in turn without end; the child leaves this loop only by being
      // killed.
      for (int i = 0;; ++i)
        write(i % 2);
    }
    // Spreads the kills over 500 to 9499 microseconds. Attempt 0 waits 500 and attempt 1 waits
    // 897; at attempt 23 the product, 9131, wraps to 131 and the wait is 631.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + attempt * 397 % 9000));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so that it cannot write while the parent settles and
    // reads the slot.
    waitpid(child, &status, 0);
    // A kill can fall between the replacing of two files. Settling completes the save from a whole
    // journal or drops a partial one; before that, the three files may belong to different saves.
    SettleSaveSlot(0);
    EXPECT_EQ(ReadSlotFile(0, kSlotJournalExtension), "<none>");
    const std::string text = ReadSlotFile(0, ".save");
    EXPECT_TRUE(text == texts[0] || text == second) << "attempt " << attempt << ": " << text.size() << " bytes";
    // The save file decides which variant this is, and the trail and the grid then have to belong
    // to the same one.
    const int variant = text == second ? 1 : 0;
    const std::string trail = ReadSlotFile(0, ".trail");
    // 8 + 8 * 100 = 808 bytes for variant 0 and 8 + 8 * 150 = 1208 for variant 1.
    EXPECT_EQ(trail.size(), 8u + 8u * (100u + 50u * static_cast<size_t>(variant))) << "attempt " << attempt;
    const std::string map = ReadSlotFile(0, ".map");
    ASSERT_EQ(map.size(), 19600u);
    // Behind the 16 header bytes every cell has to hold the variant's own value, 0x10 or 0x11; a
    // single other byte would mean a mixed or torn grid.
    EXPECT_EQ(map.find_first_not_of(static_cast<char>(0x10 + variant), 16), std::string::npos)
      << "attempt " << attempt << ": the grid of the other save";
  }
}
