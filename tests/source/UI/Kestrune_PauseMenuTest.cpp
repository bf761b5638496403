// The game's menus driven through the application's own input path: keys
// and pad buttons go into CKestrune::OnInputEvent, reach the UI root and
// the focused menu entry, and the menu's commands change the settings, the
// sound engine's game parameters, the settings file and the save slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/Platform/SoundTestFiles.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "../LevelTestUtil.h"
#include "../Objects/BallTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Render.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_Object.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
namespace fs = std::filesystem;

// Answers the refresh rate and records what the menu asks the system to run.
class CMenuTestSystem : public CSystem_Win32
{
public:
  int Command(int number, void*) override { return number == kCommandGetRefreshRate ? 60 : 0; }
  int RunCommand(const char* command, int) override
  {
    m_lRun.push_back(command ? command : "");
    return 0;
  }
  void Forget() { m_pApp = nullptr; }
  std::vector<std::string> m_lRun;
};

CInputEvent Key(uint8_t key, int32_t character = 0)
{
  CInputEvent event;
  event.m_uDevice = 0;
  event.m_uKind = CInputEvent::KeyDown;
  event.m_Key.m_uCode = key;
  event.m_Key.m_iChar = character;
  return event;
}

CInputEvent Pad(uint32_t buttons)
{
  CInputEvent event;
  event.m_uDevice = 1;
  event.m_uKind = CInputEvent::ButtonsDown;
  event.m_uButtons = buttons;
  return event;
}

constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyDown = 149;
constexpr uint8_t kKeyRight = 148;
constexpr uint8_t kKeyLeft = 150;
constexpr uint32_t kPadDown = 0x4;
constexpr uint32_t kPadRight = 0x2;
constexpr uint32_t kPadUse = 0x10;
constexpr uint32_t kPadBack = 0x20;

class PauseMenuTest : public CSoundTestFixture
{
protected:
  void SetUp() override
  {
    Start();
    CSoundBankData bank;
    bank.m_uId = 41;
    for (uint32_t id : {kTreeSelectSoundMove, kTreeSelectSoundSelect, kTreeSelectSoundBack, kRumbleSampleEvent})
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank("menus", bank);
    ASSERT_EQ(AK::SoundEngine::RegisterGameObj(0, "listener"), AK_Success);
    ASSERT_EQ(AK::SoundEngine::RegisterGameObj(kTreeSelectSoundObject, "global"), AK_Success);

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
    LogTailClear();
  }
  void TearDown() override
  {
    m_System.Forget();
    delete m_pGame;
    m_pGame = nullptr;
    ResetGameStateForTest();
    CSoundTestFixture::TearDown();
  }

  CKestrune& Game() { return *m_pGame; }
  CKestrune_PauseMenu& Menu() { return GetPauseMenu(); }
  void Send(const CInputEvent& event) { Game().OnInputEvent(event); }

  CUI_TreeSelectItem* Focused()
  {
    return dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get());
  }
  // Down (the arrow key) until the focused entry has the command or the
  // label, at most 20 presses.
  bool DownTo(const std::string& commandOrLabel)
  {
    for (int i = 0; i < 20; ++i)
    {
      CUI_TreeSelectItem* item = Focused();
      if (item && (item->m_sCommand == commandOrLabel || item->m_sLabel == commandOrLabel))
        return true;
      Send(Key(kKeyDown));
    }
    return false;
  }
  std::string CheckedOf(CUI_TreeSelectItem* row)
  {
    for (size_t i = 0; row && i < row->m_lChildren.size(); ++i)
      if (row->Child(i)->m_bChecked)
        return row->Child(i)->m_sCommand;
    return "";
  }
  float Parameter(uint32_t id)
  {
    AkRtpcValue value = -1.0f;
    AkRTPCValue_type type = AkRTPCValue_Global;
    EXPECT_EQ(AK::SoundEngine::Query::GetRTPCValue(id, AK_INVALID_GAME_OBJECT, AK_INVALID_PLAYING_ID, value, type), AK_Success);
    return value;
  }
  std::vector<std::string> Commands(CUI_TreeSelectItem* item)
  {
    std::vector<std::string> out;
    for (size_t i = 0; item && i < item->m_lChildren.size(); ++i)
      out.push_back(item->Child(i)->m_sCommand.empty() ? item->Child(i)->m_sLabel : item->Child(i)->m_sCommand);
    return out;
  }
  static std::string Mapped(const char* path)
  {
    char mapped[256];
    return FileMapPath(mapped, path);
  }
  // The main menu proper: the press-start screen first, then any character
  // key, then the update's countdown ending.
  void OpenMainMenuProper()
  {
    Game().Pause();
    Menu().m_bPressStartPending = true;
    Menu().OpenMainMenu(nullptr);
    ASSERT_NE(Menu().FindTopLevel("press_start"), nullptr);
    Send(Key('X', 'x'));
    ASSERT_EQ(Game().m_iMainMenuCountdown, 2) << "the press-start entry took the key";
    Game().m_iMainMenuCountdown = 0;
    GetFrameServices().OpenMainMenu(0);
  }
  void PutSlot(int32_t slot, const std::string& text)
  {
    const std::string path = Mapped(SaveSlotPath(slot, ".save").c_str());
    fs::create_directories(fs::path(path).parent_path());
    CTestWorkingDir::Put(path, text);
  }

  CTestWorkingDir m_Cwd;
  CMenuTestSystem m_System;
  CKestrune* m_pGame = nullptr;
  CLevel m_Level;
  CObject m_Ball;
};
} // namespace

// Escape pauses the game and opens the pause menu over it; the sound page's
// rows step with the arrow keys and the pad and set the volumes' game
// parameters (vibration also plays its sample); backing out of the options
// writes the settings file once, and a second visit without a change
// leaves it alone.
TEST_F(PauseMenuTest, TheSoundPageSetsTheGameParametersAndLeavingOptionsWritesTheSettingsOnce)
{
  Game().m_Config.m_iVolumeSfx = 5;
  Game().m_Config.m_iVolumeRumble = 2;
  Send(Key(kKeyEscape));
  ASSERT_TRUE(Game().m_Config.m_bPaused);
  ASSERT_TRUE(Menu().IsOpen());
  EXPECT_EQ(Focused()->m_sCommand, "resume");
  EXPECT_NE(GetKestruneUI().m_iPauseMenuItems, 0) << "the game sees the open menu";

  ASSERT_TRUE(DownTo("options"));
  Send(Key(kKeyEnter));
  ASSERT_TRUE(DownTo("ui_sound_volume"));
  CUI_TreeSelectItem* sound = Focused();
  EXPECT_EQ(CheckedOf(sound), "sfx_5");
  for (int i = 0; i < 5; ++i)
    Send(Key(kKeyRight));
  EXPECT_EQ(CheckedOf(sound), "sfx_10");
  EXPECT_EQ(Game().m_Config.m_iVolumeSfx, 10);
  EXPECT_FLOAT_EQ(Parameter(kVolumeSfxParameter), 100.0f);
  Send(Key(kKeyRight));
  EXPECT_EQ(Game().m_Config.m_iVolumeSfx, 10) << "nothing right of 10";

  // The pad from here: down to the vibration row, one step right.
  for (int i = 0; i < 20 && Focused()->m_sLabel != "ui_vibration_volume"; ++i)
    Send(Pad(kPadDown));
  ASSERT_EQ(Focused()->m_sLabel, "ui_vibration_volume");
  Send(Pad(kPadRight));
  EXPECT_EQ(Game().m_Config.m_iVolumeRumble, 3);
  EXPECT_FLOAT_EQ(Parameter(kVolumeRumbleParameter), 30.0f);
  AkUInt32 count = 8;
  AkPlayingID ids[8];
  ASSERT_EQ(AK::SoundEngine::Query::GetPlayingIDsFromGameObject(0, count, ids), AK_Success);
  EXPECT_EQ(count, 1u) << "the sample vibration plays on game object 0";
  EXPECT_TRUE(Menu().IsOpen()) << "a volume only redraws the menu";

  const std::string config = Mapped(kConfigPath);
  EXPECT_FALSE(fs::exists(config));
  Send(Pad(kPadBack));
  ASSERT_TRUE(fs::exists(config)) << "leaving the options entry writes the settings";
  EXPECT_NE(CTestWorkingDir::Get(config).find("volume_sfx;10"), std::string::npos);
  EXPECT_EQ(Menu().m_iConfigWrites, 1);
  EXPECT_EQ(Focused()->m_sCommand, "options");
  const auto written = fs::last_write_time(config);

  Send(Pad(kPadUse));
  ASSERT_NE(Focused(), nullptr);
  EXPECT_EQ(Focused()->ParentItem()->m_sCommand, "options");
  Send(Pad(kPadBack));
  EXPECT_EQ(Menu().m_iConfigWrites, 1) << "no change, no write";
  EXPECT_EQ(fs::last_write_time(config), written);

  // Escape on the top level closes the menu and the game goes on.
  Send(Key(kKeyEscape));
  EXPECT_FALSE(Game().m_Config.m_bPaused);
  EXPECT_FALSE(Menu().IsOpen());
  EXPECT_EQ(GetKestruneUI().m_iPauseMenuItems, 0);
}

// The pause menu's entries follow the settings; the editor brings the
// developers' entry whatever the setting says.
TEST_F(PauseMenuTest, TheTopLevelFollowsTheOptionsQuitAndEditorSettings)
{
  struct Row
  {
    bool options, quit, devMenu, editor;
    std::vector<std::string> entries;
  };
  const Row rows[] = {
    {true, true, false, false, {"resume", "options", "restartfromcheckpoint", "quittomain", "quit"}},
    {false, true, false, false, {"resume", "restartfromcheckpoint", "quittomain", "quit"}},
    {true, false, false, false, {"resume", "options", "restartfromcheckpoint", "quittomain"}},
    {true, true, true, false, {"resume", "options", "Dev", "restartfromcheckpoint", "quittomain", "quit"}},
    {true, true, false, true, {"resume", "options", "Dev", "restartfromcheckpoint", "quittomain", "quit"}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.entries.size());
    Game().m_Config.m_bUiShowOptions = row.options;
    Game().m_Config.m_bUiShowQuitToDesktop = row.quit;
    Game().m_Config.m_bUiShowDevMenu = row.devMenu;
    Game().m_Config.m_bEditorEnabled = row.editor;
    Send(Pad(0x400));
    ASSERT_TRUE(Menu().IsOpen());
    EXPECT_EQ(Commands(Menu().m_Menu.RootItem()), row.entries);
    Send(Pad(0x400));
    EXPECT_FALSE(Menu().IsOpen());
    EXPECT_FALSE(Game().m_Config.m_bPaused);
  }
}

// In the release launch mode the options hold only the sound rows without
// vibration, the language row, credits and back.
TEST_F(PauseMenuTest, TheReleaseLaunchModeKeepsOnlyTheSoundAndLanguageRows)
{
  const bool release = g_bReleaseLaunch;
  g_bReleaseLaunch = true;
  Send(Key(kKeyEscape));
  g_bReleaseLaunch = release;
  CUI_TreeSelectItem* options = Menu().FindTopLevel("options");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(Commands(options), (std::vector<std::string>{"ui_sound_volume", "ui_music_volume", "ui_lang", "credits", "$back"}));
  Send(Key(kKeyEscape));
  Send(Key(kKeyEscape));
  EXPECT_EQ(Commands(Menu().FindTopLevel("options")).size(), 9u) << "video rows, vibration again";
}

// The resolution row: "resolution_native" asks for 0 x 0 (the display's own
// size), a size asks for itself; the menu stays open.
TEST_F(PauseMenuTest, TheResolutionRowRequestsItsSizeAndNativeAsksForZeroByZero)
{
  Game().m_Config.m_VideoResolution = CIntPair{1280, 720};
  Send(Key(kKeyEscape));
  ASSERT_TRUE(DownTo("options"));
  Send(Key(kKeyEnter));
  ASSERT_TRUE(DownTo("ui_video_resolution"));
  EXPECT_EQ(CheckedOf(Focused()), "resolution_1280_720");
  Send(Key(kKeyRight));
  EXPECT_EQ(Game().m_FullscreenHandler.m_RequestedSize.x, 1920);
  EXPECT_EQ(Game().m_FullscreenHandler.m_RequestedSize.y, 1080);
  Send(Key(kKeyRight));
  EXPECT_EQ(CheckedOf(Focused()), "resolution_native");
  EXPECT_EQ(Game().m_Config.m_VideoResolution.x, 0);
  EXPECT_EQ(Game().m_Config.m_VideoResolution.y, 0);
  EXPECT_EQ(Game().m_FullscreenHandler.m_RequestedSize.x, 0);
  EXPECT_EQ(Game().m_FullscreenHandler.m_RequestedSize.y, 0);
  EXPECT_TRUE(Menu().IsOpen());
}

// The dim overlay reaches full only after 20 frames; opening the menu again
// while it fades in does not start the fade over.
TEST_F(PauseMenuTest, TheDimOverlayIsFullAfterTwentyFramesAndReopeningKeepsItsFade)
{
  Game().m_iFrameCounter = 100;
  Send(Key(kKeyEscape));
  EXPECT_EQ(Menu().DimValueNow(), 0);
  Game().m_iFrameCounter = 110;
  const int32_t half = Menu().DimValueNow();
  EXPECT_GT(half, 0);
  EXPECT_LT(half, kFixedOne);
  Menu().OpenPauseMenu();
  EXPECT_EQ(Menu().DimValueNow(), half) << "not restarted";
  Game().m_iFrameCounter = 119;
  EXPECT_LT(Menu().DimValueNow(), kFixedOne);
  Game().m_iFrameCounter = 120;
  EXPECT_EQ(Menu().DimValueNow(), kFixedOne);
  Send(Key(kKeyEscape));
  Game().m_iFrameCounter = 140;
  EXPECT_EQ(Menu().DimValueNow(), 0) << "faded out again";
}

// The main menu's first entry: "ui_start_game" while no slot holds a save,
// "ui_continue" otherwise; a damaged and a too new slot offer entries that
// show the front end's message instead of loading.
TEST_F(PauseMenuTest, TheMainMenuReadsStartOrContinueAndFlagsDamagedAndOutdatedSlots)
{
  OpenMainMenuProper();
  CUI_TreeSelectItem* first = Menu().m_Menu.RootItem()->Child(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_sLabel, GetFrameServices().GetUiText("ui_start_game"));
  EXPECT_EQ(Commands(first), (std::vector<std::string>{"slot_0", "slot_1", "slot_2", "$back"}));
  EXPECT_EQ(Commands(first->Child(1))[0], "slot_new_1");

  PutSlot(0, "{ not json");
  PutSlot(1, "{\"_global\": {\"level\": \"meadow\", \"version\": 2}}");
  PutSlot(2, "{\"_global\": {\"version\": 3}}");
  Send(Key(kKeyEscape));
  ASSERT_NE(Menu().FindTopLevel("press_start"), nullptr) << "Escape goes back to the press-start screen";
  Send(Key(kKeyEnter));
  Game().m_iMainMenuCountdown = 0;
  GetFrameServices().OpenMainMenu(0);
  first = Menu().m_Menu.RootItem()->Child(0);
  EXPECT_EQ(first->m_sLabel, GetFrameServices().GetUiText("ui_continue"));
  EXPECT_EQ(Commands(first->Child(0))[0], "slot_corrupt_0");
  EXPECT_EQ(Commands(first->Child(1))[0], "slot_load_1");
  EXPECT_EQ(Commands(first->Child(2))[0], "slot_outdated_2");
  EXPECT_EQ(Commands(first->Child(2))[1], "ui_slot_delete");

  // Choosing the damaged slot's entry shows the message and loads nothing.
  Send(Key(kKeyEnter));
  ASSERT_EQ(Focused()->m_sCommand, "slot_0");
  Send(Key(kKeyEnter));
  ASSERT_EQ(Focused()->m_sCommand, "slot_corrupt_0");
  Send(Key(kKeyEnter));
  EXPECT_EQ(GetFrameServices().TakePendingMessage(), GetFrameServices().GetUiText("ui_save_file_corrupt"));
  EXPECT_TRUE(Menu().IsOpen());
  EXPECT_EQ(Focused()->m_sCommand, "slot_corrupt_0") << "rebuilt at the same entry";
}

// Slot files as a stranger may leave them (tests/fixtures/saves): a save
// with a byte-order mark lists and loads like any other; one naming a level
// that does not exist or a name no level can have lists as damaged and
// shows the message.
class PauseMenuSlotFilesTest : public PauseMenuTest
{
protected:
  void PutFixtureSlots()
  {
    const char* const fixtures[] = {"byte_order_mark.save", "missing_level.save", "refused_level.save"};
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
    {
      const std::string text =
          CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR "/tests/fixtures/saves/") + fixtures[slot]);
      ASSERT_FALSE(text.empty()) << fixtures[slot];
      PutSlot(slot, text);
    }
  }
};

TEST_F(PauseMenuSlotFilesTest, TheMainMenuListsSlotsAsTheLoadReadsThem)
{
  PutFixtureSlots();
  OpenMainMenuProper();
  CUI_TreeSelectItem* first = Menu().m_Menu.RootItem()->Child(0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->Child(0)->m_sLabel.find("37%"), std::string::npos) << first->Child(0)->m_sLabel;
  EXPECT_EQ(Commands(first->Child(0))[0], "slot_load_0");
  EXPECT_EQ(Commands(first->Child(1))[0], "slot_corrupt_1");
  EXPECT_EQ(Commands(first->Child(2))[0], "slot_corrupt_2");

  GetGameState().m_SaveState.m_iSlot = 0;
  Send(Key(kKeyEnter));
  ASSERT_TRUE(DownTo("slot_2"));
  Send(Key(kKeyEnter));
  ASSERT_EQ(Focused()->m_sCommand, "slot_corrupt_2");
  Send(Key(kKeyEnter));
  EXPECT_EQ(GetFrameServices().TakePendingMessage(), GetFrameServices().GetUiText("ui_save_file_corrupt"));
  EXPECT_TRUE(Menu().IsOpen());
  EXPECT_EQ(GetGameState().m_SaveState.m_iSlot, 0) << "nothing loaded";
}

TEST_F(PauseMenuSlotFilesTest, ASaveWithAByteOrderMarkLoadsFromTheMainMenu)
{
  PutFixtureSlots();
  OpenMainMenuProper();
  Send(Key(kKeyEnter));
  ASSERT_EQ(Focused()->m_sCommand, "slot_0");
  Send(Key(kKeyEnter));
  ASSERT_EQ(Focused()->m_sCommand, "slot_load_0");
  Send(Key(kKeyEnter));
  EXPECT_FALSE(Menu().IsOpen()) << "the slot loaded and play resumed";
  EXPECT_EQ(GetProgress().m_iFruit, 5);
  EXPECT_EQ(GetProgress().m_sLevel, "meadow");
}

// The randomizer page's seeds: the random one and today's lie in
// 100000-999999, today's is the same all day, shown zero-padded, and
// differs the next day; the digit rows change one digit each.
TEST_F(PauseMenuTest, TheRandomizerSeedsAndTheDigitRows)
{
  for (int day = 0; day < 400; day += 37)
  {
    const int32_t seed = TodaysSeed(126, day % 366);
    EXPECT_GE(seed, 100000);
    EXPECT_LE(seed, 999999);
    EXPECT_EQ(TodaysSeed(126, day % 366), seed) << "the same all day";
    EXPECT_NE(TodaysSeed(126, day % 366 + 1), seed) << "and another the next";
  }
  EXPECT_EQ(ReplaceSeedDigit(123456, 0, 7), 723456);
  EXPECT_EQ(ReplaceSeedDigit(723456, 5, 0), 723450);

  // A randomizer state without a seed gets one, on normal.
  GetGameState().m_Randomizer.m_iSeed = -1;
  GetGameState().m_Randomizer.m_iDifficulty = 3;
  OpenMainMenuProper();
  EXPECT_GE(GetGameState().m_Randomizer.m_iSeed, 100000);
  EXPECT_LE(GetGameState().m_Randomizer.m_iSeed, 999999);
  EXPECT_EQ(GetGameState().m_Randomizer.m_iDifficulty, 1);

  GetGameState().m_Randomizer.m_iSeed = 123456;
  OpenMainMenuProper();
  Send(Key(kKeyEnter)); // "ui_start_game"
  Send(Key(kKeyEnter)); // slot 0
  ASSERT_TRUE(DownTo("ui_randomizer_mode"));
  Send(Key(kKeyEnter));
  CUI_TreeSelectItem* page = Focused()->ParentItem();
  std::vector<int32_t> todays;
  for (size_t i = 0; i < page->m_lChildren.size(); ++i)
  {
    CUI_TreeSelectItem* entry = page->Child(i);
    if (entry->m_sCommand != "slot_newrandom_0")
      continue;
    EXPECT_GE(entry->GetValue(), 100000) << entry->m_sLabel;
    EXPECT_LE(entry->GetValue(), 999999) << entry->m_sLabel;
    if (entry->m_sLabel.rfind(GetFrameServices().GetUiText("ui_randomizer_seed_today"), 0) == 0)
    {
      char expected[32];
      snprintf(expected, sizeof(expected), " (%.6i)", entry->GetValue());
      EXPECT_NE(entry->m_sLabel.find(expected), std::string::npos) << entry->m_sLabel;
      const time_t now = time(nullptr);
      tm local{};
      localtime_r(&now, &local);
      EXPECT_EQ(entry->GetValue(), TodaysSeed(local.tm_year, local.tm_yday));
      todays.push_back(entry->GetValue());
    }
  }
  EXPECT_EQ(todays.size(), 1u);

  ASSERT_TRUE(DownTo("ui_randomizer_seed_custom"));
  Send(Key(kKeyEnter));
  ASSERT_EQ(Focused()->m_sCommand, "digit");
  EXPECT_EQ(Focused()->m_sLabel, "1");
  for (int i = 0; i < 6; ++i)
    Send(Key(kKeyRight));
  EXPECT_EQ(GetGameState().m_Randomizer.m_iSeed, 723456);
  EXPECT_EQ(Focused()->m_sLabel, "7") << "the row shows its new digit";
  for (int i = 0; i < 5; ++i)
    Send(Key(kKeyDown));
  EXPECT_EQ(Focused()->m_sLabel, "6");
  for (int i = 0; i < 6; ++i)
    Send(Key(kKeyLeft));
  EXPECT_EQ(GetGameState().m_Randomizer.m_iSeed, 723450);

  // Start: a randomizer game in slot 0 with the seed the digits made.
  ASSERT_TRUE(DownTo("slot_newrandom_0"));
  Send(Key(kKeyEnter));
  EXPECT_FALSE(Menu().IsOpen());
  EXPECT_FALSE(Game().m_Config.m_bPaused);
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeRandomizer);
  EXPECT_EQ(GetGameState().m_SaveState.m_Progress.m_iRandomizerSeed, 723450);
}

// A new game in slot 1 chosen on the main menu makes slot 1 current; the
// next progress save writes saves/1.save.
TEST_F(PauseMenuTest, ANewGameInSlotOneIsSavedToItsFileAtTheNextCheckpoint)
{
  OpenMainMenuProper();
  Send(Key(kKeyEnter)); // "ui_start_game"
  ASSERT_TRUE(DownTo("slot_1"));
  Send(Key(kKeyEnter));
  ASSERT_EQ(Focused()->m_sCommand, "slot_new_1");
  Send(Key(kKeyEnter));
  EXPECT_FALSE(Menu().IsOpen());
  EXPECT_FALSE(Game().m_Config.m_bPaused);
  EXPECT_EQ(Game().m_Config.m_iSaveSlot, 1);
  EXPECT_TRUE(fs::exists(Mapped(kConfigPath))) << "the new slot number is kept in the settings";
  CSaveState& save = GetGameState().m_SaveState;
  EXPECT_EQ(save.m_iSlot, 1);
  save.Save();
  save.Join();
  EXPECT_TRUE(fs::exists(Mapped(SaveSlotPath(1, ".save").c_str())));
  EXPECT_FALSE(fs::exists(Mapped(SaveSlotPath(0, ".save").c_str())));
}

// The start screen's checkpoint fires while the main menu shows: the
// player's slot is left as it is. A new game chosen there saves at its next
// checkpoint.
TEST_F(PauseMenuTest, NothingIsSavedUntilAGameIsStartedFromTheMenu)
{
  const std::string kept = "{\"_global\": {\"level\": \"meadow\", \"completion\": 109, \"version\": 2}}";
  PutSlot(0, kept);
  OpenMainMenuProper();
  CSaveState& save = GetGameState().m_SaveState;
  save.SaveProgress(nullptr);
  save.Join();
  EXPECT_EQ(CTestWorkingDir::Get(Mapped(SaveSlotPath(0, ".save").c_str())), kept);
  EXPECT_FALSE(save.IsGameRunning());

  Send(Key(kKeyEnter)); // "ui_continue"
  ASSERT_TRUE(DownTo("slot_1"));
  Send(Key(kKeyEnter));
  ASSERT_EQ(Focused()->m_sCommand, "slot_new_1");
  Send(Key(kKeyEnter));
  EXPECT_TRUE(save.IsGameRunning());
  save.SaveProgress(nullptr);
  save.Join();
  EXPECT_TRUE(fs::exists(Mapped(SaveSlotPath(1, ".save").c_str())));
  EXPECT_EQ(CTestWorkingDir::Get(Mapped(SaveSlotPath(0, ".save").c_str())), kept);
}

// "Continue" on a randomizer save: the game plays in its mode, and its
// clock goes on from the saved duration.
TEST_F(PauseMenuTest, AContinuedGameTakesItsModeAndItsClockRunsFromTheSavedDuration)
{
  CTestWorkingDir::Put("data/levels/meadow/level.json",
                       R"({"objects": [{"type": "ball_spawner", "id": 1, "pos": "0,0", "default": 1}]})");
  PutSlot(0, "{\"_global\": {\"level\": \"meadow\", \"gamemode\": \"randomizer\", \"randomizer_seed\": 4242, "
             "\"duration\": 841, \"version\": 2}}");
  OpenMainMenuProper();
  Send(Key(kKeyEnter)); // "ui_continue"
  Send(Key(kKeyEnter)); // slot 0
  ASSERT_EQ(Focused()->m_sCommand, "slot_load_0");
  Send(Key(kKeyEnter));
  EXPECT_FALSE(Menu().IsOpen());
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeRandomizer) << "the application's one mode";
  CSaveState& save = GetGameState().m_SaveState;
  ASSERT_TRUE(save.IsGameRunning());
  // 35 seconds of play.
  for (int tick = 0; tick < 2100; ++tick)
    GetGameState().AdvanceGameTime(false);
  EXPECT_EQ(save.GetPlayTime(), 841 + 2100);
  save.SaveProgress(nullptr);
  save.Join();
  const std::string text = CTestWorkingDir::Get(Mapped(SaveSlotPath(0, ".save").c_str()));
  EXPECT_NE(text.find("\"duration\": 2941"), std::string::npos) << text;
  EXPECT_NE(text.find("\"gamemode\": \"randomizer\""), std::string::npos) << text;
}

// "Game Mode" -> "Demo" in the developers' menu of a running game: the
// saver and the achievements read the same mode and do nothing.
TEST_F(PauseMenuTest, TheDevelopersGameModeIsTheModeTheSaverAndTheAchievementsRead)
{
  Game().m_Config.m_bUiShowDevMenu = true;
  OpenMainMenuProper();
  Send(Key(kKeyEnter)); // "ui_start_game"
  Send(Key(kKeyEnter)); // slot 0
  ASSERT_EQ(Focused()->m_sCommand, "slot_new_0");
  Send(Key(kKeyEnter));
  ASSERT_FALSE(Menu().IsOpen());
  Send(Key(kKeyEscape));
  ASSERT_TRUE(Menu().IsOpen());
  for (const char* step : {"Dev", "Game Mode", "Demo"})
  {
    ASSERT_TRUE(DownTo(step)) << step;
    Send(Key(kKeyEnter));
  }
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeDemo);
  CSaveState& save = GetGameState().m_SaveState;
  save.SaveProgress(nullptr);
  save.Join();
  EXPECT_FALSE(fs::exists(Mapped(SaveSlotPath(0, ".save").c_str()))) << "a demo saves nothing";
  save.UpdateAchievement(22, 1, 1);
  EXPECT_EQ(GetProgress().m_uAchievementsAwarded, 0u) << "nor awards anything";
}

// The demo's main menu: its one entry starts a game that stays a demo, so
// reaching a checkpoint writes nothing, and nothing is awarded.
TEST_F(PauseMenuTest, TheDemosStartEntryPlaysADemoThatSavesNothing)
{
  g_GameServices.m_iGameMode = kGameModeDemo;
  OpenMainMenuProper();
  ASSERT_NE(Focused(), nullptr);
  ASSERT_EQ(Focused()->m_sCommand, "slot_new_0");
  Send(Key(kKeyEnter));
  EXPECT_FALSE(Menu().IsOpen());
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeDemo);
  CSaveState& save = GetGameState().m_SaveState;
  save.SaveProgress(nullptr);
  save.Join();
  for (const char* extension : {".save", ".map", ".trail"})
    EXPECT_FALSE(fs::exists(Mapped(SaveSlotPath(0, extension).c_str()))) << extension;
  save.UpdateAchievement(22, 1, 1);
  EXPECT_EQ(GetProgress().m_uAchievementsAwarded, 0u);
}

// "Game Mode" chosen on the start screen: the main menu comes back in the
// chosen mode, and Escape then leads to the press-start screen, never to
// the pause menu of a game that does not run.
TEST_F(PauseMenuTest, TheDevelopersGameModeOnTheStartScreenBringsTheMainMenuBack)
{
  Game().m_Config.m_bUiShowDevMenu = true;
  OpenMainMenuProper();
  for (const char* step : {"Dev", "Game Mode", "Demo"})
  {
    ASSERT_TRUE(DownTo(step)) << step;
    Send(Key(kKeyEnter));
  }
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeDemo);
  ASSERT_TRUE(Menu().IsOpen());
  EXPECT_TRUE(Menu().m_bMainMenuMode);
  EXPECT_TRUE(Game().m_Config.m_bPaused) << "no game was resumed";
  EXPECT_NE(Menu().FindTopLevel("slot_new_0"), nullptr) << "the demo's main menu";
  EXPECT_EQ(Menu().FindTopLevel("restartfromcheckpoint"), nullptr);
  // Escape backs out of the pages the menu reopened at, then leaves the
  // main menu for the press-start screen.
  for (int i = 0; i < 5 && !Menu().FindTopLevel("press_start"); ++i)
  {
    Send(Key(kKeyEscape));
    ASSERT_TRUE(Menu().IsOpen());
    EXPECT_TRUE(Menu().m_bMainMenuMode);
    EXPECT_EQ(Menu().FindTopLevel("restartfromcheckpoint"), nullptr);
  }
  EXPECT_NE(Menu().FindTopLevel("press_start"), nullptr);
}

// A slot a newer game wrote is listed as newer, not by its completion, and
// choosing it says it comes from a newer version.
TEST_F(PauseMenuTest, ANewerSaveListsAsNewerAndItsEntrySaysSo)
{
  CTestWorkingDir::Put("data/text/ui_en.strings",
                       CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/text/ui_en.strings"));
  Game().m_Localization.LoadLanguage("en");
  PutSlot(0, "{\"_global\": {\"level\": \"meadow\", \"completion\": 7, \"version\": 99}}");
  OpenMainMenuProper();
  CUI_TreeSelectItem* first = Menu().m_Menu.RootItem()->Child(0);
  ASSERT_NE(first, nullptr);
  ASSERT_GT(first->m_lChildren.size(), 0u);
  EXPECT_EQ(first->Child(0)->m_sLabel, "Slot 0 - Newer version");
  Send(Key(kKeyEnter)); // "ui_continue"
  Send(Key(kKeyEnter)); // slot 0
  ASSERT_EQ(Focused()->m_sCommand, "slot_outdated_0");
  Send(Key(kKeyEnter));
  const std::string message = GetFrameServices().TakePendingMessage();
  EXPECT_NE(message.find("newer version"), std::string::npos) << message;
  EXPECT_EQ(message.find("older"), std::string::npos) << message;
  EXPECT_TRUE(Menu().IsOpen());
}

// A randomizer game started on the sample world's map with a seed whose
// spoiler log moves the table's honeycomb: the game places exactly what the
// log says, saves the placement and gets it back with "Continue".
TEST_F(PauseMenuTest, ARandomizerGamePlacesSavesAndRestoresWhatItsSpoilerLogSays)
{
  for (const char* path : {"data/levels/_main_map/level.json", "data/text/randomizer_normal.csv",
                           "data/text/randomizer_scripts.csv"})
    CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
  CTestWorkingDir::Put("data/levels/meadow/level.json",
                       R"({"objects": [{"type": "ball_spawner", "id": 1, "pos": "0,0", "default": 1}]})");
  std::shared_ptr<CLevel> map = GetLevelResource(g_GameServices.m_pResourceHandler, "_main_map", true);
  ASSERT_TRUE(map && map->GetLoadState() == kResourceLoaded);
  m_Level.m_spMapLevel = map;
  constexpr int32_t kSeed = 445418;

  // The log as the batch writes it: "name<tab>level:id<tab>placed item".
  CRandomizer batch;
  batch.m_iSeed = kSeed;
  batch.m_iDifficulty = kRandomizerDifficultyNormal;
  ASSERT_TRUE(batch.Setup(*map, true));
  const std::string log = CTestWorkingDir::Get("randomizer_normal_445418.csv");
  std::vector<std::string> logged;
  for (size_t start = log.find("\r\n\r\n") + 4, end; start < log.size(); start = end + 2)
  {
    end = log.find("\r\n", start);
    const std::string line = log.substr(start, end - start);
    logged.push_back(line.substr(line.rfind('\t') + 1));
  }
  const int32_t honeycomb = ParseObjectHandle("bumbleglen_table:655", *map);
  const auto placedAt = [](int32_t handle) {
    const CRandomizerLocation* location = GetRandomizer().FindLocation(handle);
    return location ? location->m_sPlacedItem : std::string("<none>");
  };
  const auto placed = [] {
    std::vector<std::string> items;
    for (const CRandomizerLocation& location : GetRandomizer().m_lLocations)
      items.push_back(location.m_sPlacedItem);
    return items;
  };

  GetGameState().m_Randomizer.m_iSeed = kSeed;
  GetGameState().m_Randomizer.m_iDifficulty = kRandomizerDifficultyNormal;
  OpenMainMenuProper();
  Send(Key(kKeyEnter)); // "ui_start_game"
  Send(Key(kKeyEnter)); // slot 0
  ASSERT_TRUE(DownTo("ui_randomizer_mode"));
  Send(Key(kKeyEnter));
  ASSERT_TRUE(DownTo("ui_randomizer_seed_custom"));
  Send(Key(kKeyEnter));
  ASSERT_TRUE(DownTo("slot_newrandom_0"));
  Send(Key(kKeyEnter));
  ASSERT_EQ(g_GameServices.m_iGameMode, kGameModeRandomizer);
  EXPECT_EQ(placed(), logged);
  EXPECT_EQ(placedAt(honeycomb), "wickerling") << "the log moves the honeycomb";

  CSaveState& save = GetGameState().m_SaveState;
  save.SaveProgress(nullptr);
  save.Join();
  const std::string text = CTestWorkingDir::Get(Mapped(SaveSlotPath(0, ".save").c_str()));
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
  ASSERT_TRUE(document["_global"].HasMember("randomizer")) << text;
  std::vector<std::string> saved;
  std::string savedAtHoneycomb;
  for (const rapidjson::Value& location : document["_global"]["randomizer"].GetArray())
  {
    const std::string item = location.HasMember("item") ? location["item"].GetString() : "";
    saved.push_back(item);
    if (location.HasMember("id") && location["id"].GetInt() == honeycomb)
      savedAtHoneycomb = item;
  }
  EXPECT_EQ(saved, logged);
  EXPECT_EQ(savedAtHoneycomb, "wickerling");

  // A later session: nothing in memory, "Continue" reads the placement.
  GetGameState().m_Randomizer = CRandomizer();
  OpenMainMenuProper();
  Send(Key(kKeyEnter)); // "ui_continue"
  Send(Key(kKeyEnter)); // slot 0
  ASSERT_EQ(Focused()->m_sCommand, "slot_load_0");
  Send(Key(kKeyEnter));
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeRandomizer);
  EXPECT_EQ(GetRandomizer().m_iSeed, kSeed);
  EXPECT_EQ(placed(), logged);
  EXPECT_EQ(placedAt(honeycomb), "wickerling");
}

// "buy_game" opens only a web address, handed over as it is; any other text
// starts nothing and is reported.
TEST_F(PauseMenuTest, BuyGameOpensOnlyAWebAddress)
{
  struct Row
  {
    const char* address;
    bool opened;
  };
  const Row rows[] = {
    {"https://store.example.com/kestrune", true},
    {"http://store.example.com/k?a=1", true},
    {"file:///etc/passwd", false},
    {"/usr/bin/xterm", false},
    {"https://x.example/; rm -rf ~", false},
    {"javascript:alert(1)", false},
    {"https://", false},
    {"", false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.address);
    m_System.m_lRun.clear();
    LogTailClear();
    Menu().m_sStorePageAddress = row.address;
    Menu().m_Menu.Clear();
    CUI_TreeSelectItem* item = Menu().m_Menu.AddItem("buy_game", "Buy");
    Menu().RunMenuCommand(*item);
    if (row.opened)
    {
      EXPECT_EQ(m_System.m_lRun, std::vector<std::string>{row.address});
    }
    else
    {
      EXPECT_TRUE(m_System.m_lRun.empty());
      EXPECT_NE(LogTail().find("buy_game: refused"), std::string::npos);
    }
  }
}

namespace
{
// A script that shows its own page twice, then the main menu, telling what
// each answered.
constexpr char kMenuScriptLevel[] =
  "{\"type\":\"levelinfo\",\"id\":1},"
  "{\"type\":\"logic_script\",\"id\":7,\"pos\":\"300,70\",\"script\":\"function self.run()\\r\\n"
  "customMenuAdd(\\\"first\\\")\\r\\ncustomMenuAdd(\\\"second\\\")\\r\\n"
  "debugText(\\\"chose \\\" .. customMenuShow())\\r\\n"
  "customMenuAdd(\\\"again\\\")\\r\\n"
  "debugText(\\\"chose \\\" .. customMenuShow())\\r\\n"
  "debugText(\\\"main \\\" .. showMainMenu())\\r\\nend\\r\\n\"}";

class CScriptMenuSystem : public CSystem_Win32
{
public:
  int Command(int, void*) override { return 0; }
};

class ScriptMenuTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    m_upGame = std::make_unique<CKestrune>(&m_AppSystem);
    Game().m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    ASSERT_NO_FATAL_FAILURE(LoadObjects("menus", kMenuScriptLevel));
    m_Level.m_iActivityState = kLevelCurrent;
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    LogTailClear();
  }
  void TearDown() override
  {
    GetKestruneUI().Reset();
    GetGameState().m_spCurrentLevel.reset();
    m_upGame.reset();
    BallTestBase::TearDown();
  }
  CKestrune& Game() { return *m_upGame; }
  void Send(const CInputEvent& event) { Game().OnInputEvent(event); }

  CTestWorkingDir m_Cwd;
  CScriptMenuSystem m_AppSystem;
  std::unique_ptr<CKestrune> m_upGame;
};
} // namespace

// "customMenuAdd" numbers the entries from 0 and "customMenuShow" resumes
// the script with the chosen one's value, or -1 when the page is left;
// "showMainMenu" resumes it with 1 once a new game starts.
TEST_F(ScriptMenuTest, AScriptsPagesAnswerWithTheChosenValueAndTheMainMenuWithOne)
{
  ASSERT_TRUE(m_Level.FindById(7, true)->CallInput("run", 0, 0, nullptr, false));
  CKestrune_PauseMenu& menu = GetPauseMenu();
  ASSERT_TRUE(menu.IsOpen());
  CUI_TreeSelectItem* root = menu.m_Menu.RootItem();
  ASSERT_EQ(root->m_lChildren.size(), 2u);
  EXPECT_EQ(root->Child(0)->m_sLabel, "first");
  EXPECT_EQ(root->Child(1)->GetValue(), 1);
  Send(Key(kKeyDown));
  Send(Key(kKeyEnter));
  EXPECT_NE(LogTail().find("chose 1\n"), std::string::npos) << LogTail();

  ASSERT_EQ(menu.m_Menu.RootItem()->m_lChildren.size(), 1u) << "the second page holds only its own entry";
  Send(Key(kKeyEscape));
  EXPECT_NE(LogTail().find("chose -1\n"), std::string::npos) << LogTail();

  // The main menu: any key on the press-start screen, the countdown's end,
  // then "Start game", slot 0, "Start game".
  ASSERT_NE(menu.FindTopLevel("press_start"), nullptr);
  Send(Pad(kPadUse));
  EXPECT_EQ(Game().m_iMainMenuCountdown, 2);
  Game().m_iMainMenuCountdown = 0;
  GetFrameServices().OpenMainMenu(0);
  for (int i = 0; i < 3; ++i)
    Send(Key(kKeyEnter));
  EXPECT_NE(LogTail().find("main 1\n"), std::string::npos) << LogTail();
  EXPECT_FALSE(menu.IsOpen());
}

// A start screen restarted in place (an edit or a save in the editor) runs
// its script again: its "showMainMenu" leaves the game running once, and
// the next start of the level shows the menu again.
TEST_F(ScriptMenuTest, ALevelRestartedInPlaceKeepsItsGameOnceInsteadOfShowingTheMainMenu)
{
  constexpr char kMainMenuLevel[] =
    "{\"type\":\"levelinfo\",\"id\":1},"
    "{\"type\":\"logic_script\",\"id\":7,\"pos\":\"300,70\",\"script\":\"function self.run()\\r\\n"
    "showMainMenu()\\r\\nend\\r\\n\"}";
  ASSERT_NO_FATAL_FAILURE(LoadObjects("main_menu", kMainMenuLevel));
  m_Level.m_iActivityState = kLevelCurrent;
  CKestrune_PauseMenu& menu = GetPauseMenu();
  // The main ball of the level (style 12, as a level spawns it).
  m_Level.SpawnBall(CVector2{0.0f, 0.0f}, nullptr, 12, true);
  ASSERT_NE(m_Level.m_pMainBall, nullptr);
  m_Level.ResetInPlace();
  ASSERT_TRUE(m_Level.FindById(7, true)->CallInput("run", 0, 0, nullptr, false));
  EXPECT_FALSE(menu.m_bMainMenuMode) << "the restart showed the main menu";
  ASSERT_TRUE(m_Level.FindById(7, true)->CallInput("run", 0, 0, nullptr, false));
  EXPECT_TRUE(menu.m_bMainMenuMode) << "a later start shows it";
}

// A language choice rebuilds the menu with the language row focused and
// reaches the settings file when the options are left; 'P' closes the menu.
TEST_F(PauseMenuTest, ALanguageRebuildsTheMenuAtItsRowAndPClosesIt)
{
  // The setting follows the platform's English: its flag is the one checked,
  // so stepping right goes on from it.
  snprintf(m_System.m_szLanguage, sizeof(m_System.m_szLanguage), "en");
  Game().m_Config.m_sLanguage.clear();
  Send(Key(kKeyEscape));
  ASSERT_TRUE(DownTo("options"));
  Send(Key(kKeyEnter));
  ASSERT_TRUE(DownTo("ui_lang"));
  EXPECT_EQ(CheckedOf(Focused()), "lang_en");
  for (int i = 0; i < 3; ++i)
    Send(Key(kKeyRight));
  EXPECT_EQ(Game().m_Config.m_sLanguage, "de");
  CUI_TreeSelectItem* row = Focused();
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->m_bChoiceRow);
  EXPECT_EQ(CheckedOf(row), "lang_de") << "the rebuilt menu shows the choice";
  EXPECT_EQ(row->ParentItem()->m_sCommand, "options");
  Send(Pad(kPadBack));
  EXPECT_EQ(Menu().m_iConfigWrites, 1);
  EXPECT_NE(CTestWorkingDir::Get(Mapped(kConfigPath)).find("language;de"), std::string::npos);
  Send(Key('P', 'p'));
  EXPECT_FALSE(Menu().IsOpen());
  EXPECT_FALSE(Game().m_Config.m_bPaused);
}
