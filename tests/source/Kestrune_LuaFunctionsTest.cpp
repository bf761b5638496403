/*
 * Exercises the game's Lua functions by wrapping short script bodies in script objects, running
 * them in a level and comparing the log, the global game state and recorder objects with what is
 * expected. LuaFunctionsTest loads levels from JSON text and calls the script's input directly.
 * LuaAppFunctionsTest builds a script object by hand beside an application object.
 * LuaFunctionsInStepTest lets a ball's contact start the script, so the call happens while the
 * physics world is locked. Progress, items, quests and game state are globals, so the fixtures
 * reset parts of them around tests, and table rows within a test often build on what earlier rows
 * left.
 */
#include "Kestrune_LuaFunctions_Logic.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "../Vantro/TestLog.h"
#include "HeroTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelScripts.h"
#include "LevelTestUtil.h"
#include "Kestrune_ProgressHelpers.h"
#include "Vantro/JsonNode.h"
#include "Kestrune_SaveState.h"
#include "Objects/BallTestFixture.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A JSON string's contents for the text.
std::string Escaped(const std::string& text)
{
  // Four characters are escaped and the rest is copied as it is, so the text must hold no other
  // control character, which JSON forbids inside a string. The ten characters of print("x") come
  // out as twelve, one backslash before each quote.
  std::string out;
  for (char c : text)
  {
    switch (c)
    {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    default: out += c;
    }
  }
  return out;
}

// Script object 5 whose "run" is the body.
std::string RunScript(const std::string& body, int32_t id = 5, const std::string& extra = "")
{
  // The extra text is pasted between two properties, so it has to be empty or begin with its own
  // comma. The body is escaped together with the function line around it, which lets a test write
  // plain Lua with quotes and line breaks.
  return "{\"type\":\"logic_script\",\"id\":" + std::to_string(id) + ",\"pos\":\"300,0\"" + extra + ",\"script\":\"" +
         Escaped("function self.run()\r\n" + body + "\r\nend\r\n") + "\"}";
}

// The platform's answers recorded: statistics and achievements.
class CRecordingSystem : public CSystem_Win32
{
public:
  // The pair is stored name first, the reverse of the parameter order.
  void AddToStat(int amount, const char* name) override { m_lStats.emplace_back(name, amount); }
  void SetAchievementProgress(int achievement, const char* name, int value, int target) override
  {
    // One string holds the whole call, so a test can compare a list at once: achievement 12 named
    // heart with value 1 of 1 is kept as 12:heart:1/1.
    m_lAchievements.push_back(std::to_string(achievement) + ":" + name + ":" + std::to_string(value) + "/" +
                              std::to_string(target));
  }
  std::vector<std::pair<std::string, int>> m_lStats;
  std::vector<std::string> m_lAchievements;
};

// Notes the inputs it receives.
class CInputRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject* origin, bool) override
  {
    // The input's text is copied into a string, while the sender is kept as a bare pointer. That
    // pointer is good for comparing only as long as the level holding the sender stays loaded.
    m_lInputs.push_back(input);
    m_lOrigins.push_back(origin);
    return true;
  }
  // Names the one input that the loaded impulses address. HandleInput itself takes whatever it is
  // given, which is how a test can send it "add" as well.
  void ListInputs(std::vector<std::string>& names) const override { names.push_back("noted"); }
  std::vector<std::string> m_lInputs;
  std::vector<CObject*> m_lOrigins;
};

// Levels with script objects loaded through the real loader as the current
// level; a script's "run" started as an impulse would start it.
class LuaFunctionsTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    m_System.m_bBatch = 1;
    GetKestruneUI().Reset();
    GetItemList() = CItemList();
    GetQuestProgress() = CQuestProgress();
    GetGameState().m_SaveState.ClearLevelStates();
  }

  void TearDown() override
  {
    GetGameState().m_spGlobalSimulationLevel.reset();
    GetGameState().m_bControlsLocked = false;
    GetItemList() = CItemList();
    GetItemList().Refresh();
    GetQuestProgress() = CQuestProgress();
    GetGameState().m_SaveState.ClearLevelStates();
    // The quest test switches the editor flag on and leaves it so. Clearing it here keeps the
    // lower-case check from reporting in tests that follow.
    g_GameServices.m_bEditorEnabled = false;
    BallTestBase::TearDown();
    GetKestruneUI().Reset();
  }

  void Load(const std::string& objects)
  {
    // Each load gets a new recorder, so its lists start empty for every table row. It joins the
    // level as object 99, the id that scripts and impulses in these tests aim at.
    m_spRecorder = std::make_shared<CInputRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("functions", objects, m_spRecorder, 99));
    // Whatever loading wrote is dropped, so that a test comparing the whole log sees only what the
    // script caused.
    LogTailClear();
  }

  // Loads a level of the one script and runs it; the log it wrote.
  std::string Run(const std::string& body, const std::string& others = "")
  {
    // The other objects are appended straight after the script's closing brace, so that text must
    // be empty or start with a comma. The level is loaded anew on every call, but global state
    // such as items, fruit and quests carries over from one call to the next.
    Load(RunScript(body) + others);
    LogTailClear();
    EXPECT_TRUE(m_Level.FindById(5, true)->CallInput("run", 0, 0, nullptr, false));
    return LogTail();
  }

  CRecordingSystem m_System;
  std::shared_ptr<CInputRecorder> m_spRecorder;
};

// The three parts are the output's name, the input to send and the target's id: when the script
// fires "done", object 99 receives "noted".
const char kRecorderInput[] = ",\"impulse0\":\"done,noted,99\"";
} // namespace

TEST_F(LuaFunctionsTest, ThePlatformAndTheGameModeAreNamed)
{
  struct Row
  {
    int32_t m_iMode;
    const char* m_pName;
  } const rows[] = {{kGameModeDefault, "default"}, {kGameModeDemo, "demo"}, {kGameModeDemoLong, "demo_long"},
                    {kGameModeRandomizer, "randomizer"}, {kGameModeTest, "test"}};
  for (const Row& row : rows)
  {
    g_GameServices.m_iGameMode = row.m_iMode;
    // debugText writes each argument on a line of its own, so two arguments give two lines, here
    // the platform and then the mode.
    EXPECT_EQ(Run("debugText(getPlatform(), getGameMode())"), std::string("pc\n") + row.m_pName + "\n");
  }
}

TEST_F(LuaFunctionsTest, TriggerInputReachesAnIdANameOrTheScriptItselfAndReportsAMissingTarget)
{
  // The counter starts without a "start" value and is made again for each row, so a count of 1
  // means that exactly one "add" arrived from that row's call.
  const std::string others = ",{\"type\":\"logic_counter\",\"id\":17,\"pos\":\"0,0\",\"script_name\":\"tally\"}";
  struct Row
  {
    const char* m_pCall;
    int32_t m_iCount;
    const char* m_pReport;
    size_t m_iRecorded = 0;
  } const rows[] = {
    {"triggerInput(\"add\", \"#17\")", 1, nullptr},
    {"triggerInput(\"add\", \"TALLY\")", 1, nullptr},
    {"triggerInput(\"add\", \"#99\")", 0, nullptr, 1}, // the recorder takes it
    {"triggerInput(\"add\", \"#98\")", 0, "triggerInput() called for id '#98', which does not exist"},
    {"triggerInput(\"add\", \"nobody\")", 0, "triggerInput() called for name 'nobody', which does not exist"},
    {"impulse(17, \"add\")", 1, nullptr},
    {"impulse(99, \"add\")", 0, nullptr, 1},
  };
  // Each row checks both possible receivers. The counter's value and the recorder's list must
  // agree with the row, so an input delivered to the wrong object fails as surely as one that is
  // lost.
  for (const Row& row : rows)
  {
    const std::string log = Run(row.m_pCall, others);
    auto* counter = dynamic_cast<CObject_Logic_Counter*>(m_Level.FindById(17, true));
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->m_iValue, row.m_iCount) << row.m_pCall;
    if (row.m_pReport)
      EXPECT_EQ(CountOccurrences(log, row.m_pReport), 1) << row.m_pCall << "\n" << log;
    else
      EXPECT_EQ(log.find("WARNING"), std::string::npos) << row.m_pCall << "\n" << log;
    ASSERT_EQ(m_spRecorder->m_lInputs.size(), row.m_iRecorded) << row.m_pCall;
    if (row.m_iRecorded)
    {
      // The index is safe because the size was asserted just above. The sender is compared with
      // object 5 of the level still loaded from this row.
      EXPECT_EQ(m_spRecorder->m_lInputs[0], "add");
      EXPECT_EQ(m_spRecorder->m_lOrigins[0], m_Level.FindById(5, true)) << "the script is the sender";
    }
  }

  // Without a target the script's own input: refused while it runs.
  const std::string log = Run("triggerInput(\"run\")");
  EXPECT_EQ(CountOccurrences(log, "Script 5 is already running. Ignoring impulse 'run'"), 1) << log;
}

TEST_F(LuaFunctionsTest, TriggerOutputFiresTheScriptsOwnOutput)
{
  // Load is used instead of Run because the script object itself needs the extra impulse property,
  // which Run has no parameter for.
  Load(RunScript("triggerOutput(\"done\")", 5, kRecorderInput));
  EXPECT_TRUE(m_Level.FindById(5, true)->CallInput("run", 0, 0, nullptr, false));
  EXPECT_EQ(m_spRecorder->m_lInputs, (std::vector<std::string>{"noted"}));
}

TEST_F(LuaFunctionsTest, StatesAndCountersAreReadAndWrittenByNameWithTheirReports)
{
  const std::string others =
    ",{\"type\":\"logic_state\",\"id\":20,\"pos\":\"0,0\",\"script_name\":\"door\"}"
    ",{\"type\":\"logic_counter\",\"id\":21,\"pos\":\"0,0\",\"script_name\":\"tally\",\"start\":2}";
  struct Row
  {
    const char* m_pCall;
    const char* m_pValue; // what debugText wrote, null for nothing
    const char* m_pReport; // null for none
  } const rows[] = {
    {"debugText(isStateSet(\"door\"))", "1\n", nullptr},
    {"debugText(isStateSet(\"tally\"))", "0\n", "isStateSet() called for name 'tally', which is not a State"},
    {"debugText(isStateSet(\"gone\"))", "0\n", "isStateSet() called for name 'gone', which does not exist"},
    {"debugText(getCounter(\"TALLY\"))", "2\n", nullptr},
    {"debugText(getCounter(\"door\"))", "0\n", "getCounter() called for name 'door', which is not a Counter"},
    {"debugText(getCounter(\"gone\"))", "0\n", "getCounter() called for name 'gone', which does not exist"},
    {"setCounter(\"tally\", 7) debugText(getCounter(\"tally\"))", "7\n", nullptr},
    {"setCounter(\"door\", 7)", nullptr, "setCounter() called for name 'door', which is not a Logic Counter"},
    {"setCounter(\"gone\", 7)", nullptr, "setCounter() called for name 'gone', which does not exist"},
  };
  // A row needs a value, a report or both. A row without a report compares the whole log with its
  // value, so that value must not be null, while a row with a report only looks for the two texts
  // somewhere in the log.
  for (const Row& row : rows)
  {
    const std::string log = Run(row.m_pCall, others);
    if (row.m_pValue)
    {
      EXPECT_NE(log.find(row.m_pValue), std::string::npos) << row.m_pCall << "\n" << log;
    }
    if (row.m_pReport)
    {
      EXPECT_EQ(CountOccurrences(log, row.m_pReport), 1) << row.m_pCall << "\n" << log;
    }
    else
    {
      EXPECT_EQ(log, row.m_pValue) << row.m_pCall;
    }
  }
  // Setting a counter fires nothing and changes only its value.
  const std::string log = Run("setCounter(\"tally\", 3)", others + ",{\"type\":\"logic_counter\",\"id\":22}");
  auto* tally = dynamic_cast<CObject_Logic_Counter*>(m_Level.FindById(21, true));
  ASSERT_TRUE(tally);
  EXPECT_EQ(tally->m_iValue, 3);
  EXPECT_EQ(log, "");
}

TEST_F(LuaFunctionsTest, CountersOfThePreviousLevelAreFoundWhenTheScriptsLevelHasNone)
{
  CLevel previous;
  previous.m_sName = "previous";
  // The counter is built by hand in a second level that is never loaded, so its id, name and value
  // are set directly. The name "elsewhere" exists only there, which makes the lookup go past the
  // script's own level.
  std::shared_ptr<CObject> made = CreateObjectById(kObjectKindLogicCounter, &previous);
  auto* counter = static_cast<CObject_Logic_Counter*>(made.get());
  counter->m_iId = 4;
  counter->m_sScriptName = "elsewhere";
  counter->m_iValue = 3;
  previous.m_lObjects.push_back(made);
  // The aliasing constructor with an empty owner gives a pointer that refers to the local level
  // without owning it, so nothing tries to delete an object on the stack. In return the global
  // pointer must be reset before the function ends, as the last line does.
  GetGameState().m_spGlobalSimulationLevel = std::shared_ptr<CLevel>(std::shared_ptr<CLevel>(), &previous);
  // The script reads 3 first and then writes 9. Checking the object directly afterwards shows that
  // the write reached the counter of the previous level and not some copy.
  EXPECT_EQ(Run("debugText(getCounter(\"elsewhere\")) setCounter(\"elsewhere\", 9)"), "3\n");
  EXPECT_EQ(counter->m_iValue, 9);
  GetGameState().m_spGlobalSimulationLevel.reset();
}

TEST_F(LuaFunctionsTest, LockControlsReadsABooleanAsZeroAndBoPreventDoesTheSameAfterItsNotice)
{
  struct Row
  {
    const char* m_pCall;
    bool m_bLocked;
    bool m_bNotice;
  } const rows[] = {
    {"lockControls(1)", true, false},     {"lockControls(true)", false, false},
    {"lockControls(0)", false, false},    {"boPrevent(1)", true, true},
    {"boPreventTriggers(0)", false, true}, {"boPreventTriggers(2)", true, true},
  };
  for (const Row& row : rows)
  {
    // The flag starts as the opposite of the expected result, so a call that does nothing fails
    // the row. For lockControls(true) it starts locked and must end unlocked, because the boolean
    // reads as zero.
    GetGameState().m_bControlsLocked = !row.m_bLocked;
    // The notice goes to the standard output as well as to the log, so both are collected. The
    // capture has to be taken back within the same row, since only one can be open at a time.
    testing::internal::CaptureStdout();
    const std::string log = Run(row.m_pCall);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GetGameState().m_bControlsLocked, row.m_bLocked) << row.m_pCall;
    EXPECT_EQ(out, row.m_bNotice ? "Depricated\n" : "") << row.m_pCall;
    EXPECT_EQ(log, row.m_bNotice ? "Depricated\n" : "") << row.m_pCall;
  }
}

TEST_F(LuaFunctionsTest, LoadLevelRefusesANameNoLevelFileCanHaveAndLeavesTheCurrentLevelAlone)
{
  for (const char* name : {"../../etc", "a/../../b", "..", "/etc/passwd", "/"})
  {
    // The hold is emptied before each name, so finding it empty afterwards says something about
    // this call alone.
    GetGameState().m_spScriptLevelHold.reset();
    const std::string log = Run(std::string("loadLevel(\"") + name + "\")");
    EXPECT_EQ(CountOccurrences(log, std::string("loadLevel() refused the level name '") + name + "'"), 1)
        << name << "\n" << log;
    EXPECT_EQ(m_Level.m_iActivityState, kLevelCurrent) << name << ": not left";
    EXPECT_FALSE(GetGameState().m_spScriptLevelHold) << name;
  }
}

TEST_F(LuaFunctionsTest, AbilitiesAreGrantedTakenAndAskedForWithoutRegardToCase)
{
  struct Row
  {
    const char* m_pCall;
    const char* m_pOut;
  } const rows[] = {
    {"debugText(hasAbility(\"DIVE\"))", "0\n"},
    {"unlockAbility(\"dive\") debugText(hasAbility(\"DIVE\"), hasItem(\"abilities/dive\"))", "1\n1\n"},
    {"debugText(hasAbility(\"Dive\"))", "1\n"},
    {"unlockAbility(\"powerup\") debugText(hasAbility(\"powerup\"), hasItem(\"powerups/powerup\"))", "1\n1\n"},
    {"lockAbility(\"dive\") debugText(hasAbility(\"dive\"), hasItem(\"abilities/dive\"))", "0\n0\n"},
  };
  // The rows depend on their order, since the item list is cleared around the test but not between
  // rows. The dive ability unlocked in the second row is what the third row finds and the last one
  // takes away.
  for (const Row& row : rows)
    EXPECT_EQ(Run(row.m_pCall), row.m_pOut) << row.m_pCall;
  // Dive was locked again by the last row, so powerup is the one ability left, and its bit is the
  // only one set in the mask.
  EXPECT_EQ(GetAbilityMask(), 1u << 11) << "the hero reads the item list's mask";

  for (const char* call : {"debugText(hasAbility(\"fly\"))", "unlockAbility(\"fly\")", "lockAbility(\"fly\")"})
  {
    const std::string log = Run(call);
    EXPECT_EQ(CountOccurrences(log, "Scripterror: Unknown ability fly"), 1) << call << "\n" << log;
  }
}

TEST_F(LuaFunctionsTest, AnAbilityGainedFiresOnUnlockOnTheAbilityHandlersOfTheCurrentLevel)
{
  const std::string handler =
    ",{\"type\":\"logic_ability_handler\",\"id\":30,\"pos\":\"0,0\",\"impulse0\":\"onunlock_hook,noted,99\"}";
  // The hook is unlocked twice in one script run. The second call finds it already there, so the
  // handler's impulse reaches the recorder once and not twice.
  Run("unlockAbility(\"hook\") unlockAbility(\"hook\")", handler);
  EXPECT_EQ(m_spRecorder->m_lInputs, (std::vector<std::string>{"noted"})) << "once, when it is new";
}

TEST_F(LuaFunctionsTest, ItemsAreAddedCountedRemovedAndDescribed)
{
  struct Row
  {
    const char* m_pCall;
    const char* m_pOut;
  } const rows[] = {
    {"debugText(hasItem(\"key\"), getItemCount(\"key\"))", "0\n0\n"},
    {"addItem(\"key\") addItem(\"key\") debugText(hasItem(\"key\"), getItemCount(\"key\"), hasItem(\"Key\"))",
     "1\n2\n0\n"},
    {"debugText(removeItem(\"key\"), getItemCount(\"key\"))", "1\n1\n"},
    {"debugText(removeItem(\"key\"), hasItem(\"key\"), removeItem(\"key\"))", "1\n0\n0\n"},
  };
  // The amounts run on through the rows: two keys are added, one is removed to leave 1, then the
  // last goes and a further removal answers 0. Unlike ability names, item names keep their case,
  // so "Key" is not found.
  for (const Row& row : rows)
    EXPECT_EQ(Run(row.m_pCall), row.m_pOut) << row.m_pCall;
  Run("addItem(\"map_piece\") setItemDesc(\"map_piece\", \"desc_map_piece\")");
  ASSERT_TRUE(GetItemList().Find("map_piece"));
  EXPECT_EQ(GetItemList().Find("map_piece")->m_sDescKey, "desc_map_piece");
  EXPECT_EQ(GetItemList().Find("map_piece")->m_sImage, "items/map_piece");
  // Without the second argument the description is set to empty, not left as it was.
  Run("setItemDesc(\"map_piece\")");
  EXPECT_EQ(GetItemList().Find("map_piece")->m_sDescKey, "");
  const std::string log = Run("setItemDesc(\"ghost\", \"x\") setInventoryAlert(\"ghost\")");
  EXPECT_EQ(CountOccurrences(log, "setItemDesc: Could not find item ghost"), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "setInventoryAlert: Could not find item ghost"), 1) << log;
  Run("setInventoryAlert(\"map_piece\")");
  EXPECT_TRUE(GetItemList().m_bNoticeAlert);
  EXPECT_EQ(GetItemList().m_iNoticeItem, 0);
}

TEST_F(LuaFunctionsTest, TheNewItemNoticeRestartsByHowLongItHasShown)
{
  struct Row
  {
    int32_t m_iElapsed;
    int32_t m_iStampFromNow; // the new stamp - now
  } const rows[] = {{481, 0}, {480, 0}, {470, -20}, {466, -28}, {465, -30}, {31, -30}, {30, -30}, {0, 0}};
  // The expected stamps follow three ranges. Up to 30 frames the stamp stays as it was; from 465
  // to 480 it becomes now minus twice the frames left to 480; from 481 it is now. At 470 that
  // gives 2 * 10 = 20 frames back, and at 465 it gives 30, the value also expected at 31.
  for (const Row& row : rows)
  {
    const int32_t now = g_GameServices.m_iFrameNumber;
    GetItemList().m_iNoticeStart = now - row.m_iElapsed;
    Run("addItem(\"pebble\")");
    // For the early range the old stamp itself is expected, so the third column is not used there.
    // At 30 both ways agree, since now minus 30 is the old stamp.
    const int32_t expected = row.m_iElapsed <= 30 ? now - row.m_iElapsed : now + row.m_iStampFromNow;
    EXPECT_EQ(GetItemList().m_iNoticeStart, expected) << row.m_iElapsed;
    EXPECT_EQ(GetItemList().m_iNoticeFlyStart, now) << row.m_iElapsed;
  }
}

TEST_F(LuaFunctionsTest, FruitIsAddedAndSpentAndCountedAsTheStatistic)
{
  struct Row
  {
    int32_t m_iAmount;
    int32_t m_iFruit;
    int32_t m_iCollected;
    bool m_bChanged;
    size_t m_iStats;
  } const rows[] = {{5, 5, 5, true, 1},
                    {0, 5, 5, false, 1},
                    {-2, 3, 5, true, 1},
                    {4, 7, 9, true, 2},
                    // The count stays between none and the largest int.
                    {-10, 0, 9, true, 2},
                    {-1, 0, 9, false, 2},
                    {INT32_MIN, 0, 9, false, 2},
                    {INT32_MAX, INT32_MAX, INT32_MAX, true, 3},
                    {1, INT32_MAX, INT32_MAX, false, 4}};
  // Progress is cleared once, before the loop, because the rows add up. From 5 fruit, spending 2
  // leaves 3 while the collected total stays 5; adding 4 then gives 7 held and 9 collected.
  GetProgress() = CProgressRecord();
  for (const Row& row : rows)
  {
    // The flag is lowered before each row so that the check after the run shows this call raised
    // it, even for an amount of 0.
    GetProgress().m_bFruitFlag = false;
    EXPECT_EQ(Run("addFruit(" + std::to_string(row.m_iAmount) + ") debugText(getFruit())"),
              std::to_string(row.m_iFruit) + "\n");
    EXPECT_TRUE(GetProgress().m_bFruitFlag);
    EXPECT_EQ(GetProgress().m_iFruitCollected, row.m_iCollected);
    EXPECT_EQ(GetKestruneUI().m_bFruitCounterChanged, row.m_bChanged) << row.m_iAmount;
    EXPECT_EQ(GetKestruneUI().m_iFruitCounterStamp, g_GameServices.m_iFrameNumber) << "shown";
    // Positive amounts alone are sent as the statistic. The last row still sends one although the
    // count is already at the largest int and does not change, which is why the number goes from 3
    // to 4.
    EXPECT_EQ(m_System.m_lStats.size(), row.m_iStats) << row.m_iAmount;
  }
  // The second entry comes from the row that adds 4, so the statistic receives the amount of the
  // call and not the running total of 9.
  EXPECT_EQ(m_System.m_lStats[1], (std::pair<std::string, int>{"fruitcollected", 4}));
}

TEST_F(LuaFunctionsTest, QuestsAreActiveByPhaseAndCompletedByName)
{
  // One quest is active in phase 2 and another is completed. The plain name matches the active
  // quest in whatever phase it is, a name with a number matches that phase alone, and a completed
  // quest is found by its exact name only.
  CActiveQuest ferry;
  ferry.m_sName = "ferry";
  ferry.m_iPhase = 2;
  GetQuestProgress().m_lActive.push_back(ferry);
  GetQuestProgress().m_lCompleted.push_back("bridge");
  struct Row
  {
    const char* m_pName;
    int m_iActive;
    int m_iCompleted;
  } const rows[] = {{"ferry", 1, 0},  {"ferry_2", 1, 0}, {"ferry_1", 0, 0}, {"bridge", 0, 1},
                    {"bridge_1", 0, 0}, {"nothing", 0, 0}, {"", 0, 0}};
  for (const Row& row : rows)
  {
    const std::string name = row.m_pName;
    EXPECT_EQ(Run("debugText(hasActiveQuest(\"" + name + "\"), hasCompletedQuest(\"" + name + "\"))"),
              std::to_string(row.m_iActive) + "\n" + std::to_string(row.m_iCompleted) + "\n")
        << name;
  }
  g_GameServices.m_bEditorEnabled = true;
  const std::string log = Run("debugText(hasActiveQuest(\"Ferry_2\"))", "");
  // The text is matched only up to the opening quote, since the name of the object follows it and
  // is no part of what is tested.
  EXPECT_EQ(CountOccurrences(log, "hasActiveQuest('Ferry_2') should to use all lower-case on object '"), 1) << log;
}

TEST_F(LuaFunctionsTest, AnAchievementIsSetOnceAndOnlyInTheDefaultGameMode)
{
  GetProgress() = CProgressRecord();
  Run("unlockAchievement(\"heart\") unlockAchievement(\"heart\") unlockAchievement(\"abilities_all\")");
  EXPECT_EQ(m_System.m_lAchievements, (std::vector<std::string>{"12:heart:1/1", "31:abilities_all:1/1"}));
  // The bit is one below the platform's number: achievement 12 sets bit 11 and achievement 31 sets
  // bit 30. The repeated unlock of "heart" adds no second call.
  EXPECT_EQ(GetProgress().m_uAchievementsAwarded, (1u << 11) | (1u << 30));

  m_System.m_lAchievements.clear();
  // Both records are emptied before the demo run, so anything found afterwards could only come
  // from that run.
  GetProgress() = CProgressRecord();
  g_GameServices.m_iGameMode = kGameModeDemo;
  Run("unlockAchievement(\"heart\")");
  EXPECT_TRUE(m_System.m_lAchievements.empty());
  EXPECT_EQ(GetProgress().m_uAchievementsAwarded, 0u);

  const std::string log = Run("unlockAchievement(\"Heart\")");
  EXPECT_EQ(CountOccurrences(log, "Can't find specified achievement Heart"), 1) << log;
}

TEST_F(LuaFunctionsTest, TheCountsAndTheSaveStateAreReadAndClearedByScripts)
{
  GetGameState().m_SaveState.m_iDrainCount = 4;
  GetProgress().m_iMailDeliveries = 2;
  EXPECT_EQ(Run("debugText(getDrainCount(), getMailDeliveryCount())"), "4\n2\n");
  // An item and a level state are put in first so that the clearing has something to remove.
  GetItemList().Add("key", 1);
  GetGameState().m_SaveState.SetLevelStateText("somewhere", "{}");
  Run("clearSaveState()");
  // A fresh document; the record's fields take it at the next restore.
  EXPECT_FALSE(GetGameState().m_SaveState.HasLevelState("somewhere"));
  rapidjson::Document document;
  const std::string text = GetGameState().m_SaveState.GetDocumentText();
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
  // Counting the members shows that nothing is left besides the start level: the document holds
  // "_global" alone, and that holds "level" alone.
  ASSERT_EQ(document.MemberCount(), 1u) << text;
  ASSERT_EQ(document["_global"].MemberCount(), 1u) << text;
  EXPECT_STREQ(document["_global"]["level"].GetString(), "_start_screen");
}

TEST_F(LuaFunctionsTest, PauseNearbyPrecachingSetsTheHandlersPause)
{
  Run("pauseNearbyPrecaching(1)");
  EXPECT_TRUE(GetLevelHandler().m_bStreamingPaused);
  Run("pauseNearbyPrecaching(0)");
  EXPECT_FALSE(GetLevelHandler().m_bStreamingPaused);
}

// What the application owns: the quit flag, the settings, the boot flow,
// the save slots and the store page.
class LuaAppFunctionsTest : public testing::Test
{
protected:
  void SetUp() override
  {
    InitObjectDefs(false);
    m_System.m_bBatch = 1;
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    GetProgress() = CProgressRecord();
  }
  void TearDown() override
  {
    // The script state is closed while the application object still exists, before the objects
    // that its functions work on go away.
    m_Level.m_Scripts.Close();
    m_upGame.reset();
    GetProgress() = CProgressRecord();
  }

  // A level of one script object whose "run" is the body; runs it.
  void Run(const std::string& body)
  {
    // The old script state is closed before the objects it was set up for are cleared, which
    // allows a test to call Run several times on the same level.
    m_Level.m_Scripts.Close();
    m_Level.m_lObjects.clear();
    std::shared_ptr<CObject> object = CreateObjectById(kObjectKindScript, &m_Level);
    auto* script = static_cast<CObject_Script*>(object.get());
    script->m_iId = 5;
    script->m_sScript = "function self.run()\r\n" + body + "\r\nend\r\n";
    m_Level.m_lObjects.push_back(object);
    // The object is reset and created before the level's scripts are set up, and only then can its
    // input be called, because "run" is defined by the script text.
    object->Reset();
    object->Create();
    SetupLevelScripts(m_Level.m_Scripts, m_Level);
    ASSERT_TRUE(object->CallInput("run", 0, 0, nullptr, false));
  }

  // Members are built in this order and destroyed in reverse, so the working directory is there
  // before the application and outlives it. The files a test reads or writes by relative path
  // belong to it.
  CTestWorkingDir m_Dir;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CLevel m_Level;
};

TEST_F(LuaAppFunctionsTest, QuitGameEndsTheLoopWithTheSettingsWritten)
{
  ASSERT_FALSE(std::filesystem::exists(kConfigPath));
  // The volume is changed in memory only. Finding it in the file afterwards proves that quitting
  // wrote the current settings.
  m_upGame->m_Config.m_iVolumeSfx = 3;
  Run("quitGame()");
  EXPECT_EQ(m_upGame->m_iQuit, 1);
  ASSERT_TRUE(std::filesystem::exists(kConfigPath));
  EXPECT_NE(CTestWorkingDir::Get(kConfigPath).find("volume_sfx;3"), std::string::npos);
}

TEST_F(LuaAppFunctionsTest, ShouldShowBootflowAnswersYesAtMostOnce)
{
  m_upGame->m_bBootFlow = true;
  LogTailClear();
  // Asking uses up the answer: with the flag set the first call gives 1 and the second, in the
  // same script, gives 0.
  Run("debugText(shouldShowBootflow(), shouldShowBootflow())");
  EXPECT_EQ(LogTail(), "1\n0\n");
  m_upGame->m_bBootFlow = false;
  LogTailClear();
  Run("debugText(shouldShowBootflow())");
  EXPECT_EQ(LogTail(), "0\n");
}

TEST_F(LuaAppFunctionsTest, ClearSaveGamesRemovesTheThreeSlotsFilesOnlyAndNothingInTheDemo)
{
  const std::vector<std::string> slotFiles = {"0.save", "0.map", "0.trail", "1.save", "1.map",
                                              "1.trail", "2.save", "2.map", "2.trail"};
  // These names sit close to the deleted ones. A match by ending alone would take "3.save", and a
  // search for "0.save" anywhere in the name would take "10.save".
  const std::vector<std::string> kept = {"3.save", "10.save", "config.csv", "notes.txt"};
  struct Row
  {
    int32_t m_iMode;
    bool m_bDeletes;
  } const rows[] = {{kGameModeDemo, false}, {kGameModeDefault, true}};
  for (const Row& row : rows)
  {
    for (const std::string& name : slotFiles)
      CTestWorkingDir::Put("saves/" + name, "x");
    for (const std::string& name : kept)
      CTestWorkingDir::Put("saves/" + name, "x");
    g_GameServices.m_iGameMode = row.m_iMode;
    // -1 is a mark that the run must replace with the current frame number when files are deleted
    // and must leave alone in the demo.
    m_upGame->m_Config.m_iSavingIndicatorFrame = -1;
    Run("clearSaveGames()");
    for (const std::string& name : slotFiles)
      EXPECT_EQ(std::filesystem::exists("saves/" + name), !row.m_bDeletes) << name << " mode " << row.m_iMode;
    for (const std::string& name : kept)
      EXPECT_TRUE(std::filesystem::exists("saves/" + name)) << name;
    EXPECT_EQ(m_upGame->m_Config.m_iSavingIndicatorFrame, row.m_bDeletes ? m_upGame->m_iFrameCounter.load() : -1);
  }
}

TEST_F(LuaAppFunctionsTest, OpenStoreOpensTheBuildsAddressWhateverTheScriptPasses)
{
  // With CI set, the desktop is not asked to open anything and the address is logged instead,
  // which is what the test reads.
  CTestEnv ci("CI", "1");
  LogTailClear();
  Run("openStore(\"file:///etc/passwd\")");
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, std::string("Desktop open skipped under CI: ") + kStorePageAddress), 1) << log;
  EXPECT_EQ(log.find("passwd"), std::string::npos) << log;
}

namespace
{
// What the world looked like each time a script reached the recorder.
struct CWorldNote
{
  // The defaults stand when the recorder has nothing to read, as with the ball's velocity when the
  // level has no main ball or the ball has no body.
  std::string m_sInput;
  bool m_bWorldLocked = false;
  int32_t m_iActivityState = 0;
  int32_t m_iQuit = 0;
  float m_fBallVelocityY = 0.0f;
  bool m_bHeroFoot = false;
  bool m_bFacingRight = false;
  bool m_bCutscene = false;
  bool m_bCutsceneWaits = false;
  bool m_bScriptLevelHeld = false;
};

class CWorldRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    // The script's impulse ends up here before its next line runs, so the note shows the world at
    // that very point of the script. Values are copied and pointers reduced to yes or no, because
    // the objects may be gone when the test looks.
    const CGameState& state = GetGameState();
    CWorldNote note;
    note.m_sInput = input;
    note.m_bWorldLocked = m_pLevel->IsWorldLocked();
    note.m_iActivityState = m_pLevel->m_iActivityState;
    note.m_iQuit = g_pKestrune ? g_pKestrune->m_iQuit : -1;
    if (m_pLevel->m_pMainBall && m_pLevel->m_pMainBall->m_pBody)
      note.m_fBallVelocityY = m_pLevel->m_pMainBall->m_pBody->GetLinearVelocity().y;
    note.m_bHeroFoot = state.m_Hero.m_pFootBody != nullptr;
    note.m_bFacingRight = state.m_Hero.m_bFacingRight;
    note.m_bCutscene = state.m_Cutscene.m_spLevel != nullptr;
    note.m_bCutsceneWaits = state.m_Cutscene.m_pWaitingScript != nullptr;
    note.m_bScriptLevelHeld = state.m_spScriptLevelHold != nullptr;
    m_lNotes.push_back(note);
    return true;
  }
  void ListInputs(std::vector<std::string>& names) const override
  {
    names.push_back("before");
    names.push_back("after");
  }
  // Gives the first note with that input, or null. The pointer leads into the vector, so it is
  // good only until another note is added or the recorder is replaced.
  const CWorldNote* Find(const char* input) const
  {
    for (const CWorldNote& note : m_lNotes)
      if (note.m_sInput == input)
        return &note;
    return nullptr;
  }
  std::vector<CWorldNote> m_lNotes;
};

constexpr int32_t kBystanderId = 40;

// A level whose trigger runs script 5 when the main ball enters it, with a
// bumper beside it and the recorder as object 99; the hero walks on the
// ball. The script's call runs from the trigger's contact, inside the step.
class LuaFunctionsInStepTest : public LuaFunctionsTest
{
protected:
  void SetUp() override
  {
    LuaFunctionsTest::SetUp();
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
  }

  void TearDown() override
  {
    // The hero's bodies go first, while the level still has its world; the application and the
    // current level follow, and the base fixture clears the rest.
    ForgetHero();
    m_upGame.reset();
    GetGameState().m_spCurrentLevel.reset();
    LuaFunctionsTest::TearDown();
  }

  // The hero's bodies go while their world is there.
  void ForgetHero()
  {
    // Skipped when there is no world or when it is in the middle of a step, as bodies can't be
    // destroyed then.
    if (m_Level.m_pWorld && !m_Level.IsWorldLocked())
      GetHero().DestroyBodies();
  }

  // A script object or a character as object 5, whose "run" notes the world
  // before and after the call.
  static std::string Caller(const char* type, const std::string& call)
  {
    // The two impulses bracket the call. When the call suspends the script, "after" is not sent,
    // and the missing note tells the test so.
    const std::string body = "function self.run()\r\nimpulse(99, \"before\")\r\n" + call +
                             "\r\nimpulse(99, \"after\")\r\nend\r\n";
    return std::string("{\"type\":\"") + type +
           "\",\"id\":5,\"pos\":\"300,0\",\"script_name\":\"caller\",\"script\":\"" + Escaped(body) + "\"}";
  }

  void Prepare(const std::string& call, const char* callerType = "logic_script")
  {
    // The hero's bodies must go before the load further down replaces the world they live in. On
    // the first call of a test there may be no world yet, which ForgetHero allows for.
    ForgetHero();
    ResetGameStateKeepingFixture();
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    // One application object serves all the calls within a test, so the quit flag from an earlier
    // quitGame has to be lowered here.
    m_upGame->m_iQuit = 0;
    const std::string objects =
      "{\"type\":\"ball_spawner\",\"id\":2,\"pos\":\"0,0\",\"default\":1},"
      "{\"type\":\"trigger_area\",\"id\":3,\"pos\":\"0,0\",\"size\":\"100,100\",\"impulse0\":\"onenter,run,5\"},"
      "{\"type\":\"circle_bumper\",\"id\":40,\"pos\":\"400,0\",\"script_name\":\"bystander\"}," +
      Caller(callerType, call);
    m_spWorld = std::make_shared<CWorldRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("in_step", objects, m_spWorld, 99));
    // The ball starts at the origin, the same place as the trigger area of size 100, so entering
    // happens in the first step and starts the script without the ball having to travel.
    const CVector2 at{0.0f, 0.0f};
    CObject* spawner = m_Level.FindDefaultBallSpawner(at);
    ASSERT_TRUE(spawner);
    ASSERT_TRUE(m_Level.SpawnBall(at, spawner, BallStyle_Main, true));
    CKestrune_Bo& hero = GetHero();
    GiveHeroActions(hero);
    hero.m_bFacingRight = true;
    hero.SwitchState(CKestrune_Bo::State_Walk);
    // Tests later check that this body is gone. Without it here at the start, those checks would
    // pass for no reason.
    ASSERT_TRUE(hero.m_pFootBody) << "the hero's bodies are in the level's world";
    LogTailClear();
  }

  void Step()
  {
    GetGameState().AdvanceGameTime(false);
    m_Level.Tick();
  }

  // The call made from inside the step, then the level's tick over.
  const CWorldNote* RunInStep(const std::string& call, const char* callerType = "logic_script")
  {
    Prepare(call, callerType);
    // An assertion that fails inside Prepare leaves only Prepare, so the failure is looked up here
    // before the step uses a half-built level.
    if (testing::Test::HasFatalFailure())
      return nullptr;
    Step();
    // The locked world in this note proves that the script ran from the contact and not before or
    // after the step. The pointer returned is good until the recorder gets another note or Prepare
    // makes a new one.
    const CWorldNote* before = m_spWorld->Find("before");
    EXPECT_TRUE(before && before->m_bWorldLocked) << call << ": the script runs inside the step";
    return before;
  }

  static std::string CurrentLevelName()
  {
    const CLevel* level = GetGameState().m_spCurrentLevel.get();
    return level ? level->m_sName : "";
  }

  // The names of the game's functions in a set-up level's script state:
  // its C functions that a state of only the libraries lacks.
  std::vector<std::string> GameFunctionNames()
  {
    // An empty call is enough, since only the level's script state is wanted and no step is taken.
    Prepare("");
    std::vector<std::string> names;
    CLuaState libraries;
    libraries.Open(&m_Level);
    lua_State* plain = libraries.m_pState;
    lua_State* state = m_Level.m_Scripts.m_pState;
    if (!plain || !state)
    {
      libraries.Close();
      return names;
    }
    lua_pushglobaltable(state);
    // A nil key starts the walk. Each lua_next takes the key off the stack and pushes the next key
    // and its value, and at the end it pushes nothing, leaving only the globals table.
    lua_pushnil(state);
    while (lua_next(state, -2))
    {
      // The key's type is checked before it is read as text, because lua_tostring turns a number
      // key into a string in place and that would confuse lua_next.
      if (lua_type(state, -2) == LUA_TSTRING && lua_iscfunction(state, -1))
      {
        const std::string name = lua_tostring(state, -2);
        // The same name is looked up in the state with the libraries only. Nil there means the
        // game added it, so print or ipairs are left out. The value pushed is popped again either
        // way.
        lua_getglobal(plain, name.c_str());
        if (lua_isnil(plain, -1))
          names.push_back(name);
        lua_pop(plain, 1);
      }
      // Removes the value and keeps the key, which lua_next needs to find the following entry.
      lua_pop(state, 1);
    }
    lua_pop(state, 1);
    libraries.Close();
    // Lua walks a table in no fixed order, so sorting gives each run the same sequence of calls.
    std::sort(names.begin(), names.end());
    return names;
  }

  CTestWorkingDir m_Dir;
  CTestEnv m_Ci{"CI", "1"};
  std::unique_ptr<CKestrune> m_upGame;
  std::shared_ptr<CWorldRecorder> m_spWorld;
};
} // namespace

TEST_F(LuaFunctionsInStepTest, EveryScriptFunctionCalledFromAContactLeavesTheWorldWhole)
{
  const std::vector<std::string> names = GameFunctionNames();
  for (const char* known : {"loadLevel", "exitToMenu", "quitGame", "pushBall", "boEnable", "impulse", "wait"})
    ASSERT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
  // Together with the known names this guards against an empty or short list, with which the loops
  // would pass without testing much. With 80 names, five argument lists and two callers there are
  // at least 800 runs.
  ASSERT_GE(names.size(), 80u);
  // Sane arguments and hostile ones: nothing, names and ids of the
  // bystander, values out of every range, text far too long.
  const char* const argumentLists[] = {
    "",
    "\"bystander\", 1, 0",
    "40, \"noted\", \"#40\"",
    "nil, -2147483649, 1e308, 0/0, {}, function() end",
    "string.rep(\"#\", 3000), -1, true, \"../../etc\", -1e308",
  };
  // Some functions act only for a character.
  for (const char* callerType : {"logic_script", "special_npc"})
  for (const std::string& name : names)
  {
    for (const char* arguments : argumentLists)
    {
      const std::string call = name + "(" + arguments + ")";
      SCOPED_TRACE(callerType);
      ASSERT_NO_FATAL_FAILURE(RunInStep(call, callerType));
      // A second tick follows the one with the call, so damage that shows only when the world
      // moves on is met within the same row.
      Step();
      CObject* bystander = m_Level.FindById(kBystanderId, true);
      ASSERT_TRUE(bystander) << call;
      // Being found is not enough: the bumper must still have its body, and that body must belong
      // to the world the level has now.
      EXPECT_TRUE(bystander->m_pBody && bystander->m_pBody->GetWorld() == m_Level.m_pWorld.get()) << call;
    }
  }
}

TEST_F(LuaFunctionsInStepTest, AWorldChangeAskedForInsideTheStepHappensOnceTheStepIsOver)
{
  // The test keeps its own share of this level, so it stays alive after the game state lets go of
  // it.
  auto cutscene = std::make_shared<CLevel>();
  struct Row
  {
    const char* m_pCall;
    // What the world still was when the script went on after the call.
    std::function<void(const CWorldNote&)> m_fnInside;
    // What it is once the tick is over.
    std::function<void()> m_fnAfter;
    bool m_bWithCutscene = false;
  } const rows[] = {
    {"loadLevel(\"elsewhere\")",
     [](const CWorldNote& at) {
       EXPECT_EQ(at.m_iActivityState, kLevelCurrent);
       EXPECT_TRUE(at.m_bHeroFoot);
       EXPECT_FALSE(at.m_bScriptLevelHeld);
     },
     [this] {
       EXPECT_NE(m_Level.m_iActivityState, kLevelCurrent) << "left";
       EXPECT_EQ(GetGameState().m_spScriptLevelHold.get(), &m_Level);
       EXPECT_FALSE(m_Level.m_pMainBall) << "the ball went with the level";
       EXPECT_FALSE(GetHero().m_pFootBody);
       EXPECT_EQ(CurrentLevelName(), "elsewhere");
     }},
    {"exitToMenu()", [](const CWorldNote& at) { EXPECT_FALSE(at.m_bScriptLevelHeld); },
     [this] { EXPECT_EQ(GetGameState().m_spScriptLevelHold.get(), &m_Level); }},
    {"pushBall(0, -3)",
     [this](const CWorldNote& at) {
       const CWorldNote* before = m_spWorld->Find("before");
       ASSERT_TRUE(before);
       EXPECT_EQ(at.m_fBallVelocityY, before->m_fBallVelocityY);
     },
     [this] {
       ASSERT_TRUE(m_Level.m_pMainBall && m_Level.m_pMainBall->m_pBody);
       EXPECT_LT(m_Level.m_pMainBall->m_pBody->GetLinearVelocity().y, m_spWorld->Find("after")->m_fBallVelocityY - 0.5f);
     }},
    {"boEnable(false)", [](const CWorldNote& at) { EXPECT_TRUE(at.m_bHeroFoot); },
     [] {
       EXPECT_EQ(GetHero().m_iState, CKestrune_Bo::State_Inside);
       EXPECT_FALSE(GetHero().m_pFootBody);
     }},
    {"setBoSide(1)", [](const CWorldNote& at) { EXPECT_TRUE(at.m_bFacingRight); },
     [] {
       EXPECT_FALSE(GetHero().m_bFacingRight);
       EXPECT_TRUE(GetHero().m_pFootBody) << "walking again on the other side";
     }},
    {"boPush(0)", [](const CWorldNote& at) { EXPECT_TRUE(at.m_bFacingRight); },
     [] { EXPECT_FALSE(GetHero().m_bFacingRight); }},
    {"quitGame()", [](const CWorldNote& at) { EXPECT_EQ(at.m_iQuit, 0); },
     [this] { EXPECT_EQ(m_upGame->m_iQuit, 1); }},
    {"endCutsceneLevel()", [](const CWorldNote& at) { EXPECT_TRUE(at.m_bCutscene); },
     [] { EXPECT_FALSE(GetGameState().m_Cutscene.m_spLevel); }, true},
    {"beginCutsceneLevel(\"scene\", 100)", [](const CWorldNote& at) { EXPECT_FALSE(at.m_bCutsceneWaits); },
     [this] {
       const CCutsceneRecord& record = GetGameState().m_Cutscene;
       EXPECT_EQ(record.m_pWaitingScript, m_Level.FindById(5, true));
       EXPECT_EQ(record.m_iDelay, 6);
     }},
  };
  // Every row is looked at twice: inside the step, where the change must not have happened yet,
  // and after the tick, where it must have. For pushBall the speed is the same before and after
  // the call, then more than 0.5 lower in y once the tick is over.
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCall);
    ASSERT_NO_FATAL_FAILURE(Prepare(row.m_pCall));
    // This comes after Prepare because Prepare resets the game state, and before the step because
    // the script expects a running cutscene.
    if (row.m_bWithCutscene)
      GetGameState().m_Cutscene.m_spLevel = cutscene;
    Step();
    const CWorldNote* before = m_spWorld->Find("before");
    // Fatal on purpose, since the note is used further down in place of "after" when the script
    // did not go on.
    ASSERT_TRUE(before && before->m_bWorldLocked) << "the script runs inside the step";
    // A call that suspends its script goes no further.
    if (const CWorldNote* after = m_spWorld->Find("after"))
    {
      EXPECT_TRUE(after->m_bWorldLocked);
      row.m_fnInside(*after);
    }
    else
      row.m_fnInside(*before);
    row.m_fnAfter();
  }
}

TEST_F(LuaFunctionsInStepTest, WorldChangesAskedForInsideTheStepKeepTheirOrder)
{
  struct Row
  {
    const char* m_pCalls;
    const char* m_pLevel;
  } const rows[] = {
    {"loadLevel(\"first\")\r\nquitGame()\r\nloadLevel(\"second\")", "second"},
    {"loadLevel(\"second\")\r\nquitGame()\r\nloadLevel(\"first\")", "first"},
  };
  // The second row swaps the two names, so neither a fixed choice nor an order by name could
  // satisfy both. The quit asked for in between has to survive as well, without dropping the level
  // change after it.
  for (const Row& row : rows)
  {
    ASSERT_NO_FATAL_FAILURE(RunInStep(row.m_pCalls));
    EXPECT_EQ(CurrentLevelName(), row.m_pLevel) << "the last asked for is the one played";
    EXPECT_EQ(m_upGame->m_iQuit, 1);
  }
}

TEST_F(LuaFunctionsInStepTest, AChangeWhoseTargetWentWithAnEarlierChangeDoesNothing)
{
  // The level change takes the ball away before the push lands; the hero's
  // side change finds him inside nothing to walk on.
  ASSERT_NO_FATAL_FAILURE(RunInStep("loadLevel(\"elsewhere\")\r\npushBall(0, -3)\r\nsetBoSide(1)\r\nboPush(1)"));
  EXPECT_FALSE(m_Level.m_pMainBall);
  EXPECT_FALSE(GetHero().m_pFootBody);
  EXPECT_TRUE(GetHero().m_bFacingRight) << "the later calls still ran, in order";
  EXPECT_EQ(CurrentLevelName(), "elsewhere");
  // One more tick checks that the level, now left and without its ball, can still be stepped after
  // all four changes.
  Step();
}

TEST_F(LuaFunctionsInStepTest, ChangesPastTheLimitOfOneStepAreRefusedWithOneReport)
{
  // Of the 5000 pushes the first 4096 fit. The other 904 and the quit after them go past the
  // limit, which makes 905 refusals for a single report.
  ASSERT_NO_FATAL_FAILURE(RunInStep("for i = 1, 5000 do pushBall(0, 0) end\r\nquitGame()"));
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "pushBall() refused: more than 4096 changes of the world asked for in one physics step"),
            1)
    << log;
  EXPECT_EQ(CountOccurrences(log, "refused"), 1) << "the later calls of the step are refused quietly";
  EXPECT_EQ(m_upGame->m_iQuit, 0) << "refused as well";
  // The next step takes changes again.
  ASSERT_NO_FATAL_FAILURE(RunInStep("quitGame()"));
  EXPECT_EQ(m_upGame->m_iQuit, 1);
}
