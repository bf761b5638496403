// The developers' menu through the application's own input path: Escape
// opens the pause menu, the arrow keys and Enter walk into the "Dev" branch
// and choose its entries, and the dispatcher runs them against the real save
// slots, settings file, item list and watchdog thread. The program-ending
// entries run in a child process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestEnv.h"
#include "../../Vantro/TestLog.h"
#include "../../Vantro/TestTemp.h"
#include "../GameStateTestUtil.h"
#include "../LevelTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_QuestRecord.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Arrays.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Platform/Store.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

CCrashReporter& GetCrashReporter();

namespace
{
namespace fs = std::filesystem;

constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyDown = 149;

// Answers the refresh rate; the messages it is asked to show go to the
// error stream, where a test of a child process reads them.
class CDevMenuTestSystem : public CSystem_Win32
{
public:
  int Command(int number, void* argument) override
  {
    m_lCommands.push_back(number);
    if (number == kCommandGetRefreshRate)
      return 60;
    return number == kCommandResetStats ? CSystem_Win32::Command(number, argument) : 0;
  }
  int RunCommand(const char*, int) override { return 0; }
  void ShowMessage(const char* text) override
  {
    m_lMessages.push_back(text ? text : "");
    fprintf(stderr, "%s\n", text ? text : "");
  }
  void Forget() { m_pApp = nullptr; }
  std::vector<int> m_lCommands;
  std::vector<std::string> m_lMessages;
};

CInputEvent Key(uint8_t key)
{
  CInputEvent event;
  event.m_uDevice = 0;
  event.m_uKind = CInputEvent::KeyDown;
  event.m_Key.m_uCode = key;
  return event;
}

std::string ReadFile(const std::string& path)
{
  CByteArray bytes;
  if (!FileReadAll(path.c_str(), bytes))
    return "<missing>";
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
}

void WriteFile(const std::string& path, const std::string& bytes)
{
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos)
  {
    ASSERT_TRUE(FileCreateDirectories(path.substr(0, slash + 1).c_str()));
  }
  ASSERT_TRUE(FileWriteAll(path.c_str(), bytes.data(), static_cast<int>(bytes.size())));
}

class PauseMenuDevTest : public testing::Test
{
protected:
  // The kinds' input tables, which the debug triggers run through.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_pGame = new CKestrune(&m_System);
    m_System.TakeApplication(m_pGame);
    m_System.m_DisplaySize = CIntPoint{1280, 720};
    m_pGame->m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    m_Level.m_sName = "meadow";
    m_Level.m_iActivityState = kLevelCurrent;
    m_Ball.m_pLevel = &m_Level;
    m_Level.m_pMainBall = &m_Ball;
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    Game().m_Config.m_bUiShowDevMenu = true;
    LogTailClear();
  }
  void TearDown() override
  {
    m_System.Forget();
    delete m_pGame;
    m_pGame = nullptr;
    g_GameServices.m_bDataSources = false;
    g_GameServices.m_bShowVersionInfo = false;
    g_GameServices.m_bShowLevelName = false;
    g_GameServices.m_bDebugPerformance = false;
    g_GameServices.m_uDebugFlags = 0;
    ResetGameStateForTest();
  }

  CKestrune& Game() { return *m_pGame; }
  CKestrune_PauseMenu& Menu() { return GetPauseMenu(); }
  void Send(const CInputEvent& event) { Game().OnInputEvent(event); }
  CUI_TreeSelectItem* Focused() { return dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get()); }

  bool DownTo(const std::string& commandOrLabel)
  {
    for (int i = 0; i < 30; ++i)
    {
      CUI_TreeSelectItem* item = Focused();
      if (item && (item->m_sCommand == commandOrLabel || item->m_sLabel == commandOrLabel))
        return true;
      Send(Key(kKeyDown));
    }
    return false;
  }
  // Escape opens the pause menu afresh, then as Choose.
  void Open(const std::vector<std::string>& path)
  {
    if (Menu().IsOpen())
    {
      Menu().Close();
      Game().Resume();
    }
    Send(Key(kKeyEscape));
    ASSERT_TRUE(Menu().IsOpen());
    Choose(path);
  }
  // For each step in the open menu the arrow key down to the entry, then
  // Enter on it.
  void Choose(const std::vector<std::string>& path)
  {
    ASSERT_TRUE(Menu().IsOpen());
    for (const std::string& step : path)
    {
      ASSERT_TRUE(DownTo(step)) << "no entry " << step << " (at " << (Focused() ? Focused()->m_sLabel : "") << ")";
      Send(Key(kKeyEnter));
    }
  }
  // The entry of the open menu's tree with the command.
  CUI_TreeSelectItem* Entry(const char* command) { return Menu().m_Menu.RootItem()->FindByCommand(command); }

  CTestWorkingDir m_Cwd;
  CDevMenuTestSystem m_System;
  CKestrune* m_pGame = nullptr;
  CLevel m_Level;
  CObject m_Ball;
};
} // namespace

// The two damaged-slot entries write exactly their bytes into the slot's
// ".save"; the outdated document makes the slot read as outdated.
TEST_F(PauseMenuDevTest, MakeSaveGameCorruptAndOutdatedWriteTheirBytesIntoTheSlot)
{
  struct Row
  {
    const char* submenu;
    const char* slot;
    const char* path;
    std::string bytes;
    int32_t version;
  };
  const Row rows[] = {
    {"Make Save-game Corrupt", "Slot 1", "saves/0.save", "corrupt", -1},
    {"Make Save-game Outdated", "Slot 1", "saves/0.save", "{\"_global\": { \"version\": 10000 } }", 10000},
    {"Make Save-game Corrupt", "Slot 3", "saves/2.save", "corrupt", -1},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.submenu) + " / " + row.slot);
    Open({"Dev", "Cheats & QA", "Saves", row.submenu, row.slot});
    EXPECT_EQ(ReadFile(row.path), row.bytes);
    EXPECT_TRUE(Menu().IsOpen()) << "the menu stays, rebuilt at the entry";
    CSaveSlotInfo slots[kSaveSlotCount];
    SummarizeSaveSlots(slots);
    EXPECT_EQ(slots[row.path[6] - '0'].m_iVersion, row.version);
  }
  EXPECT_EQ(ReadFile("saves/0.save").size(), 34u);
}

// From slot 0 "To Slot 3" copies the three files; the entry of the slot in
// use cannot be chosen.
TEST_F(PauseMenuDevTest, CopySaveCopiesTheCurrentSlotsFilesAndOffersNotItsOwnSlot)
{
  Game().m_Config.m_iSaveSlot = 0;
  GetGameState().m_SaveState.m_iSlot = 0;
  WriteFile("saves/0.save", "{\"_global\": {\"version\": 2}}");
  WriteFile("saves/0.map", std::string(19600, '\x7f'));
  WriteFile("saves/0.trail", std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
  WriteFile("saves/2.trail", "stale");

  Open({"Dev", "Cheats & QA", "Saves", "Copy Save"});
  ASSERT_NE(Entry("copy_to_slot_0"), nullptr);
  EXPECT_TRUE(Entry("copy_to_slot_0")->m_bDisabled);
  EXPECT_FALSE(Entry("copy_to_slot_1")->m_bDisabled);
  EXPECT_EQ(Focused()->m_sCommand, "copy_to_slot_1") << "the disabled entry is passed over";
  Choose({"To Slot 3"});
  for (const char* extension : {".save", ".map", ".trail"})
    EXPECT_EQ(ReadFile(std::string("saves/2") + extension), ReadFile(std::string("saves/0") + extension)) << extension;
  EXPECT_EQ(ReadFile("saves/1.save"), "<missing>");
}

// "Clear Save & Restart" leaves a slot that loads: its document is saved
// whole, with "_global" and its version.
TEST_F(PauseMenuDevTest, ClearSaveAndRestartLeavesALoadableSlot)
{
  WriteFile("saves/0.save", "corrupt");
  // In a running game; without one nothing would be saved.
  GetGameState().m_SaveState.StartPlayClock();
  Open({"Dev", "Cheats & QA", "Saves", "Clear Save & Restart"});
  EXPECT_FALSE(Menu().IsOpen()) << "the command closes the menu";
  CSaveState& save = GetGameState().m_SaveState;
  save.Join();
  CSaveSlotInfo slots[kSaveSlotCount];
  SummarizeSaveSlots(slots);
  EXPECT_EQ(slots[0].m_iVersion, kSaveVersion) << ReadFile("saves/0.save");
  EXPECT_TRUE(save.LoadSlot(0));
}

// The item list's entries come from the item pictures; choosing one the
// player holds three times takes the whole record, choosing it again gives
// one.
TEST_F(PauseMenuDevTest, AnItemHeldThreeTimesIsDeletedAtOnceAndChosenAgainIsAdded)
{
  g_GameServices.m_bDataSources = true;
  for (const char* picture : {"data/items/collectible.png", "data/items/wallet.png", "data/items/abilities/map.png",
                              "data/items/abilities/hook.png"})
    WriteFile(picture, "picture");
  CItemList& items = GetItemList();
  items.Add("wallet");
  items.Add("collectible", 3);
  items.m_iNoticeItem = 1;
  items.m_iNoticeStart = 5;

  Open({"Dev", "Cheats & QA", "Unlock Items"});
  CUI_TreeSelectItem* list = Focused()->ParentItem();
  ASSERT_NE(Entry("item_abilities/map"), nullptr);
  // "Abilities Hook" and "Abilities Map" share their first word: a group.
  EXPECT_EQ(Entry("item_abilities/map")->m_sLabel, "Map");
  EXPECT_EQ(Entry("item_abilities/map")->ParentItem()->m_sLabel, "Abilities");
  EXPECT_EQ(Entry("item_abilities/hook")->ParentItem(), Entry("item_abilities/map")->ParentItem());
  EXPECT_FALSE(Entry("item_abilities/map")->m_bChecked);
  EXPECT_TRUE(Entry("item_collectible")->m_bChecked);
  EXPECT_TRUE(Entry("item_wallet")->m_bChecked);
  EXPECT_NE(list->FindByCommand("item_collectible"), nullptr);

  Choose({"Collectible"});
  EXPECT_EQ(items.FindIndex("collectible"), -1) << "all three go at once";
  EXPECT_EQ(items.m_iNoticeStart, 0) << "the notice showing it stops";
  EXPECT_EQ(items.FindIndex("wallet"), 0) << "the other item stays";
  ASSERT_NE(Entry("item_collectible"), nullptr) << "the menu is rebuilt at the entry";
  EXPECT_FALSE(Entry("item_collectible")->m_bChecked);

  Send(Key(kKeyEnter));
  ASSERT_NE(items.Find("collectible"), nullptr);
  EXPECT_EQ(items.Find("collectible")->m_iCount, 1);
  EXPECT_TRUE(Entry("item_collectible")->m_bChecked);
}

// Five of the six main abilities: the sixth is given; all six: all six
// are taken; the other rows stay as they were.
TEST_F(PauseMenuDevTest, UnlockMainAbilitiesGivesTheMissingOneOrTakesAllSix)
{
  CItemList& items = GetItemList();
  for (const char* name : {"map", "partyhorn", "slug_vaccum", "kickback", "dive", "speed"})
    items.SetAbilityByName(name, true);
  ASSERT_EQ(items.m_uAbilityMask, 0x137u);

  Open({"Dev", "Cheats & QA"});
  EXPECT_FALSE(Entry("unlockabilities")->m_bChecked);
  Choose({"Unlock Main Abilites"});
  EXPECT_EQ(items.m_uAbilityMask, 0x1B7u) << "hook given, speed kept";
  EXPECT_TRUE(Entry("unlockabilities")->m_bChecked);
  Send(Key(kKeyEnter));
  EXPECT_EQ(items.m_uAbilityMask, 0x100u) << "the six taken, speed kept";
  EXPECT_FALSE(Entry("unlockabilities")->m_bChecked);
}

// "Show Framerate" while the frame times show switches to the frame rate,
// chosen again both are off; each choice writes the settings file.
TEST_F(PauseMenuDevTest, ShowFramerateSwitchesFromFrameTimesAndAgainTurnsBothOff)
{
  Game().m_Config.m_iDebugFramerate = 2;
  Open({"Dev", "Debugging", "Performance"});
  EXPECT_TRUE(Entry("video_frametimes")->m_bChecked);
  EXPECT_FALSE(Entry("video_framerate")->m_bChecked);
  Choose({"Show Framerate"});
  EXPECT_EQ(Game().m_Config.m_iDebugFramerate, 1);
  EXPECT_NE(ReadFile(kConfigPath).find("debug_framerate_enabled;1"), std::string::npos) << ReadFile(kConfigPath);
  EXPECT_TRUE(Entry("video_framerate")->m_bChecked);
  EXPECT_FALSE(Entry("video_frametimes")->m_bChecked);
  Send(Key(kKeyEnter));
  EXPECT_EQ(Game().m_Config.m_iDebugFramerate, 0);
  EXPECT_FALSE(Entry("video_framerate")->m_bChecked);
  EXPECT_FALSE(Entry("video_frametimes")->m_bChecked);
}

// The watchdog starts at the first threshold, a second one only changes
// the threshold, zero stops it.
TEST_F(PauseMenuDevTest, TheSlowdownWatchdogStartsOnceAndStopsAtZero)
{
  CDebugSlowdownBreak& watchdog = Game().m_SlowdownBreak;
  ASSERT_FALSE(watchdog.IsRunning());
  Open({"Dev", "Debugging", "Performance", "Slowdown Debug Break", "20 ms"});
  ASSERT_TRUE(watchdog.IsRunning());
  EXPECT_EQ(watchdog.m_iThresholdMs.load(), 20);
  const std::thread::id thread = watchdog.GetThreadId();
  EXPECT_TRUE(Entry("debug_slowdownbreak_20")->m_bChecked);
  Choose({"40 ms"});
  EXPECT_EQ(watchdog.m_iThresholdMs.load(), 40);
  EXPECT_EQ(watchdog.GetThreadId(), thread) << "the thread is not started again";
  EXPECT_TRUE(Entry("debug_slowdownbreak_40")->m_bChecked);
  EXPECT_FALSE(Entry("debug_slowdownbreak_20")->m_bChecked);

  const MenuCommandResult stop = Menu().RunDeveloperCommand("debug_slowdownbreak_0");
  EXPECT_TRUE(stop.m_bHandled);
  EXPECT_FALSE(watchdog.IsRunning());
  EXPECT_EQ(watchdog.GetThreadId(), std::thread::id()) << "joined";
}

// A game mode is looked up without regard to case; an unknown name is the
// default mode. Each choice closes the menu and writes the settings.
TEST_F(PauseMenuDevTest, AGameModeIsFoundIgnoringCaseAndAnUnknownOneIsTheDefault)
{
  struct Row
  {
    const char* command;
    int32_t mode;
  };
  const Row rows[] = {{"gamemode_Demo_Long", kGameModeDemoLong}, {"gamemode_TEST", kGameModeTest},
                      {"gamemode_nonsense", kGameModeDefault}, {"gamemode_", kGameModeDefault}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.command);
    g_GameServices.m_iGameMode = kGameModeRandomizer;
    const MenuCommandResult result = Menu().RunDeveloperCommand(row.command);
    EXPECT_TRUE(result.m_bHandled);
    EXPECT_TRUE(result.m_bClose);
    EXPECT_EQ(g_GameServices.m_iGameMode, row.mode);
  }
  // The menu's own entries: title-cased names, the current one checked.
  g_GameServices.m_iGameMode = kGameModeDemoLong;
  Open({"Dev", "Game Mode"});
  ASSERT_NE(Entry("gamemode_demo_long"), nullptr);
  EXPECT_EQ(Entry("gamemode_demo_long")->m_sLabel, "Demo Long");
  EXPECT_TRUE(Entry("gamemode_demo_long")->m_bChecked);
  Choose({"Randomizer"});
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeRandomizer);
  EXPECT_FALSE(Menu().IsOpen());
}

// Prefix commands read their number in decimal, what is no number as 0;
// a command of no entry is left to the next handler.
TEST_F(PauseMenuDevTest, PrefixCommandsReadDecimalsAndUnknownCommandsAreNotHandled)
{
  struct Row
  {
    const char* command;
    int32_t delay;
  };
  for (const Row& row : {Row{"framedelay_200", 200}, Row{"framedelay_050", 50}, Row{"framedelay_x", 0}})
  {
    Game().m_iDeveloperFrameDelayMs = 7;
    EXPECT_TRUE(Menu().RunDeveloperCommand(row.command).m_bHandled);
    EXPECT_EQ(Game().m_iDeveloperFrameDelayMs, row.delay) << row.command;
  }
  EXPECT_FALSE(Menu().RunDeveloperCommand("no_such_command").m_bHandled);
  EXPECT_FALSE(Menu().RunDeveloperCommand("").m_bHandled);
}

// The crash tests are entries of the editor's users only; a command of
// them without the editor does nothing.
TEST_F(PauseMenuDevTest, TheCrashTestsAreOfferedOnlyWithTheEditor)
{
  Open({"Dev", "Debugging"});
  EXPECT_EQ(Entry("crashtest_access_violation"), nullptr);
  EXPECT_TRUE(Menu().RunDeveloperCommand("crashtest_access_violation").m_bHandled);
  EXPECT_NE(LogTail().find("Crash tests run only with the editor enabled"), std::string::npos);

  Game().m_Config.m_bEditorEnabled = true;
  Open({"Dev", "Debugging"});
  EXPECT_NE(Entry("crashtest_access_violation"), nullptr);
  EXPECT_EQ(Entry("toggleeditor")->m_sLabel, "Exit Editor Mode");
}

namespace
{
// Runs a developers' command in the program's loop, where the platform's
// crash handling is installed.
class CCommandApp : public CApp
{
public:
  CCommandApp(CSystemBase* system, const char* command) : CApp(system), m_pCommand(command) {}
  void ParseCommandLine(const char*, bool) override
  {
    GetPauseMenu().RunDeveloperCommand(m_pCommand);
    m_iQuit = 1;
  }
  const char* m_pCommand;
};
} // namespace

// "Access violation" raises the fault: the crash handler writes its local
// report and the program ends with code 1.
TEST_F(PauseMenuDevTest, TheAccessViolationTestEndsTheProgramWithALocalCrashReport)
{
  GTEST_FLAG_SET(death_test_style, "fast");
  CTestTempDir dir;
  Game().m_Config.m_bEditorEnabled = true;
  EXPECT_EXIT(
    {
      GetCrashReporter().SetFolder(dir.Path());
      CSystem_Win32* system = new CSystem_Win32();
      system->Run(new CCommandApp(system, "crashtest_access_violation"), "");
      _exit(5); // not reached
    },
    testing::ExitedWithCode(1), "");
  int reports = 0;
  for (auto& entry : fs::directory_iterator(dir.Path("crashes")))
  {
    ++reports;
    const std::string text = CTestTempDir::ReadFile(entry.path().string());
    EXPECT_NE(text.find("signal: "), std::string::npos) << text;
  }
  EXPECT_EQ(reports, 1);
}

// "Clear Config & Save-games" behind its confirm page empties "saves/",
// says so and ends the program with code 0.
TEST_F(PauseMenuDevTest, ClearConfigAndSaveGamesEmptiesTheSavesShowsItsMessageAndExitsWithZero)
{
  GTEST_FLAG_SET(death_test_style, "fast");
  WriteFile("saves/0.save", "{}");
  WriteFile("saves/1.map", "map");
  WriteFile("saves/crashes/crash_1.txt", "report");
  Game().SaveConfig(false);
  ASSERT_NE(ReadFile(kConfigPath), "<missing>");
  EXPECT_EXIT(Open({"Dev", "Game Mode", "Clear Config & Save-games", "Ok!"}), testing::ExitedWithCode(0),
              "Config and Save-games have been cleared\\. Please restart the game\\.");
  std::vector<std::string> left;
  FileListFilesRecursive("saves/", "", left, nullptr);
  EXPECT_EQ(left, std::vector<std::string>{"crashes/crash_1.txt"}) << "the crash reports are no save-games";
  EXPECT_EQ(ReadFile(kConfigPath), "<missing>");
}

namespace
{
// A world map above the fixture's level whose areas name the levels and
// hold the quest destinations.
std::shared_ptr<CLevel> MakeWorldMap(CLevel& level, const std::vector<std::string>& levels,
                                     const std::vector<std::string>& quests)
{
  auto map = std::make_shared<CLevel>();
  map->m_sName = "dev_map";
  for (size_t i = 0; i < levels.size(); ++i)
  {
    auto area = std::make_shared<CObject_Map_Area>();
    area->m_iKind = kKindMapArea;
    area->m_iId = static_cast<int32_t>(i + 1);
    area->m_pLevel = map.get();
    area->m_sLevel = levels[i];
    if (i == 0)
      for (const std::string& quest : quests)
      {
        CQuestRecord record;
        record.m_sName = quest;
        area->m_lQuestDestinations.push_back(record);
      }
    map->m_lMapAreas.push_back(area.get());
    map->m_lObjects.push_back(area);
  }
  level.m_spMapLevel = map;
  return map;
}
} // namespace

// The quest list keeps each quest once with its highest phase, sorted
// without regard to case; a phase without its own text enables the quest
// under its base name, "Completed" completes it and "Cleared" clears it.
TEST_F(PauseMenuDevTest, TheQuestsOfferEveryPhaseUpToTheHighestAndSetTheChosenOne)
{
  Open({"Dev", "Cheats & QA"});
  CUI_TreeSelectItem* quests = nullptr;
  for (size_t i = 0; i < Focused()->ParentItem()->m_lChildren.size(); ++i)
    if (Focused()->ParentItem()->Child(i)->m_sLabel == "Quests")
      quests = Focused()->ParentItem()->Child(i);
  ASSERT_NE(quests, nullptr);
  EXPECT_TRUE(quests->m_bDisabled) << "no world map: a disabled line";
  EXPECT_FALSE(quests->HasChildren());

  MakeWorldMap(m_Level, {"meadow"}, {"rescue_3", "Beacon", "rescue", "apple_2"});
  Open({"Dev", "Cheats & QA", "Quests"});
  CUI_TreeSelectItem* list = Focused()->ParentItem();
  std::vector<std::string> labels;
  for (size_t i = 0; i < list->m_lChildren.size(); ++i)
    labels.push_back(list->Child(i)->m_sLabel);
  EXPECT_EQ(labels, (std::vector<std::string>{"Apple", "Beacon", "Rescue"}));
  Choose({"Rescue"});
  std::vector<std::string> phases;
  for (size_t i = 0; i < Focused()->ParentItem()->m_lChildren.size(); ++i)
    phases.push_back(Focused()->ParentItem()->Child(i)->m_sCommand);
  EXPECT_EQ(phases, (std::vector<std::string>{"quest_rescue:clear", "quest_rescue:1", "quest_rescue:2",
                                              "quest_rescue:3", "quest_rescue:complete"}));
  EXPECT_TRUE(Entry("quest_rescue:clear")->m_bChecked);

  Choose({"Phase 2"});
  const CQuestProgress& progress = GetGameState().m_SaveState.m_Quests;
  EXPECT_EQ(progress.GetActivePhase("rescue"), 1) << "no text for rescue_2: the base name";
  EXPECT_TRUE(Entry("quest_rescue:1")->m_bChecked);
  Choose({"Completed"});
  EXPECT_EQ(progress.GetActivePhase("rescue"), 0);
  EXPECT_TRUE(progress.IsCompleted("rescue"));
  EXPECT_TRUE(Entry("quest_rescue:complete")->m_bChecked);
  EXPECT_FALSE(Entry("quest_rescue:clear")->m_bChecked);
  m_Level.m_spMapLevel.reset();
}

// The load test loads one level per update step, so the frame comes back
// between the loads, and names the levels that did not load.
TEST_F(PauseMenuDevTest, TheLoadTestLoadsOneLevelPerStep)
{
  MakeWorldMap(m_Level, {"dev_first", "", "dev_second"}, {});
  Open({"Dev", "Debugging", "IO", "Load everything test"});
  CKestrune_PauseMenu& menu = Menu();
  ASSERT_TRUE(menu.IsLoadTestRunning()) << "nothing is loaded inside the command";
  EXPECT_EQ(menu.m_lLoadTestLevels, (std::vector<std::string>{"dev_first", "dev_second", "_start_screen"}));
  for (int step = 1; step <= 3; ++step)
  {
    SCOPED_TRACE(step);
    LogTailClear();
    menu.StepLoadTest();
    EXPECT_EQ(menu.m_iLoadTestNext, step);
    EXPECT_EQ(CountOccurrences(LogTail(), "Load everything test: "), 1) << LogTail();
  }
  menu.StepLoadTest();
  EXPECT_FALSE(menu.IsLoadTestRunning());
  EXPECT_EQ(menu.m_lLoadTestFailures.size(), 3u) << "this tree holds none of them";
  EXPECT_NE(LogTail().find("Load everything test: 3 levels, 3 failed"), std::string::npos);
  m_Level.m_spMapLevel.reset();
}

// A switch with a settings row is written to the settings file at once.
TEST_F(PauseMenuDevTest, TheSwitchesWriteTheSettingsAtOnce)
{
  struct Row
  {
    std::vector<std::string> path;
    const char* row; // as the settings file has it after the choice
  };
  const std::vector<Row> rows = {
    {{"Dev", "Debugging", "HUD", "Game HUD & Buttons"}, "video_hud_enabled;0"},
    {{"Dev", "Debugging", "HUD", "Timed Played"}, "timer_enabled;1"},
    {{"Dev", "Debugging", "IO", "Show loading info"}, "debug_show_loading_info;1"},
    {{"Dev", "Debugging", "Wwise Remote Connection"}, "debug_wise_remoteconnection;1"},
    {{"Dev", "Cheats & QA", "Tab-teleportation"}, "cheat_tab_teleportation_enabled;1"},
    {{"Dev", "Game Mode", "Additional Demo Options", "20 sec attract Mode"}, "demo_attract_mode;1"},
    {{"Dev", "Game Mode", "Additional Demo Options", "Button Graphics", "PS4"}, "ui_platformicons;16"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.row);
    Open(row.path);
    EXPECT_NE(ReadFile(kConfigPath).find(row.row), std::string::npos) << ReadFile(kConfigPath);
  }
  EXPECT_EQ(g_GameServices.m_iControllerGlyphs, 16);
  ASSERT_FALSE(m_System.m_lMessages.empty());
  EXPECT_EQ(m_System.m_lMessages.back(), "Enabling/Disabling Wwise Remote Connection requires restart");
}

// The renderer's own switches change how the next frame draws at once, not
// only the settings.
TEST_F(PauseMenuDevTest, VSyncAndTrilinearFilteringReachTheRendererAtOnce)
{
  struct Row
  {
    std::vector<std::string> path;
    bool* flag;
  };
  const Row rows[] = {
    {{"Dev", "Debugging", "Render", "Trilinear Filtering"}, &g_Renderer.m_bTrilinearFiltering},
    {{"Dev", "Debugging", "Performance", "V-Sync"}, &g_Renderer.m_bVsync},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.path.back());
    *row.flag = true;
    Open(row.path);
    EXPECT_FALSE(*row.flag);
    Open(row.path);
    EXPECT_TRUE(*row.flag);
  }
}

// "Reset Steam Achievments" empties the local store's statistics and
// achievements.
TEST_F(PauseMenuDevTest, ResetSteamAchievementsEmptiesTheLocalStore)
{
  CTestEnv env{"VANTRO_STORE_DIR", nullptr};
  CTestTempDir store;
  Sys_StoreSetFolder(store.Path("store"));
  ASSERT_TRUE(SteamAPI_Init());
  ISteamUserStats* stats = SteamUserStats();
  ASSERT_TRUE(stats->RequestCurrentStats());
  ASSERT_TRUE(stats->SetAchievement("ACH_FIRST"));
  ASSERT_TRUE(stats->SetStat("fruitcollected", 12));
  ASSERT_TRUE(stats->StoreStats());
  ASSERT_EQ(CTestTempDir::ReadFile(store.Path("store/stats.txt")), "fruitcollected=12\n");

  Open({"Dev", "Debugging", "Reset Steam Achievments"});
  EXPECT_EQ(CTestTempDir::ReadFile(store.Path("store/stats.txt")), "");
  EXPECT_EQ(CTestTempDir::ReadFile(store.Path("store/achievements.txt")), "");
  SteamAPI_Shutdown();
  Sys_StoreSetFolder("");
}

// "Debug Triggers" lists the level's marked forwarders and states by their
// script names and is a disabled line without them; an entry whose object
// has gone since the menu was built does nothing but close the menu.
TEST_F(PauseMenuDevTest, TheDebugTriggersListTheMarkedLogicObjectsOfTheLevel)
{
  Open({"Dev", "Cheats & QA"});
  CUI_TreeSelectItem* triggers = nullptr;
  for (size_t i = 0; i < Focused()->ParentItem()->m_lChildren.size(); ++i)
    if (Focused()->ParentItem()->Child(i)->m_sLabel == "Debug Triggers")
      triggers = Focused()->ParentItem()->Child(i);
  ASSERT_NE(triggers, nullptr);
  EXPECT_TRUE(triggers->m_bDisabled);

  auto forward = std::make_shared<CObject_Logic_Forward>();
  forward->m_iKind = kObjectKindLogicForward;
  forward->m_iId = 40;
  forward->m_pLevel = &m_Level;
  forward->m_sScriptName = "light_a_row";
  forward->m_bShowInDevMenu = true;
  auto hidden = std::make_shared<CObject_Logic_State>();
  hidden->m_iKind = kObjectKindLogicState;
  hidden->m_iId = 41;
  hidden->m_pLevel = &m_Level;
  m_Level.m_lObjects = {forward, hidden};
  Open({"Dev", "Cheats & QA", "Debug Triggers"});
  EXPECT_EQ(Focused()->m_sCommand, "debugtrigger_forward_40");
  EXPECT_EQ(Focused()->m_sLabel, "light_a_row");
  EXPECT_EQ(Focused()->ParentItem()->m_lChildren.size(), 1u) << "the unmarked state is not offered";

  forward->m_bDisableAfterTrigger = true;
  Send(Key(kKeyEnter));
  EXPECT_FALSE(Menu().IsOpen());
  EXPECT_NE(forward->m_iDisabled, 0) << "its \"forward\" ran";

  Open({"Dev", "Cheats & QA", "Debug Triggers"});
  ASSERT_EQ(Focused()->m_sLabel, "light_a_row");
  m_Level.m_lObjects.clear();
  Send(Key(kKeyEnter));
  EXPECT_FALSE(Menu().IsOpen());
}
