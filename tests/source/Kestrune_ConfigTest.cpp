/*
 * Drives the settings code end to end: rows of "key;value" text are read into a CKestruneConfig,
 * copied by LoadConfig into the globals other code uses, and written back out as text. Most tests
 * feed in a few rows and compare either the fields and globals they reach or the rows that a save
 * produces. Because LoadConfig changes process-wide globals, the fixtures copy those before a test
 * and put them back after it. The last test walks the settings table itself, so a new numeric row
 * is checked for its range and default without a test of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../Vantro/Platform/SoundTestFiles.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/StringTable.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The 30 rows every save writes, with their defaults.
const char kAlwaysRowsHead[] =
  "saveslot;0\r\n"
  "language;\r\n";
// Kept apart from the other rows because a release launch leaves out exactly these three.
const char kVideoRows[] =
  "video_mode;auto\r\n"
  "video_resolution;-1,-1\r\n"
  "video_exclusive_fullscreen_resolution;0,0\r\n";
const char kAlwaysRowsTail[] =
  "video_hud_enabled;1\r\n"
  "video_trilinear_filtering_enabled;1\r\n"
  "video_colorgrading_enabled;1\r\n"
  "video_bloom;0\r\n"
  "video_vingette_enabled;1\r\n"
  "video_grass_enabled;1\r\n"
  "video_grass_physics_enabled;1\r\n"
  "video_shrubbery;1\r\n"
  "video_caustics_enabled;1\r\n"
  "video_extrude_enabled;1\r\n"
  "video_maximum_frame_latency;1\r\n"
  "video_texture_quality;-1\r\n"
  "video_vsync;1\r\n"
  "video_gpu_skinning;0\r\n"
  "volume_sfx;10\r\n"
  "volume_music;10\r\n"
  "volume_rumble;10\r\n"
  "ui_platformicons;-1\r\n"
  "ui_show_options;1\r\n"
  "ui_show_quit_to_desktop;1\r\n"
  "ui_show_boot_logos;1\r\n"
  "demo_attract_mode;0\r\n"
  "demo_demo_timer;0\r\n"
  "demo_idle_timer;0\r\n"
  "timer_enabled;0\r\n";

std::string DefaultRows(bool release)
{
  // The order matters, as the tests compare whole texts. The parts hold 2, 3 and 25 rows, which
  // makes 30 rows normally and 27 in a release launch.
  return std::string(kAlwaysRowsHead) + (release ? "" : kVideoRows) + kAlwaysRowsTail;
}

// The row of that key in a written text, "" when it is absent.
std::string RowOf(const std::string& text, const std::string& key)
{
  std::string start = key + ";";
  // A key counts only at the very start or right after a line feed, and together with its ";".
  // Searching for "friction_ball" therefore does not hit the row "debug_friction_ball;0.5".
  size_t at = text.compare(0, start.size(), start) == 0 ? 0 : text.find("\n" + start);
  if (at == std::string::npos)
    return "";
  // A match further in points at the line feed before the key, so step over it; a match at 0
  // already is the key.
  if (at)
    ++at;
  // If the last row has no line end, find gives npos; the length is then larger than what is left
  // and substr stops at the end of the text.
  return text.substr(at, text.find("\r\n", at) - at);
}

// A working folder with the data probe, a system whose sound is off, and the
// globals the settings reach restored afterwards.
class ConfigTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // LoadConfig ends the process with code 1 when it finds neither data folder, so each test
    // needs this probe file before it loads anything.
    CTestWorkingDir::Put(kDataFolderProbe, "png");
    // This fixture starts no sound engine; with sound off, LoadConfig sets no volume parameters.
    m_System.m_Sound.m_bSoundOff = 1;
    // Fixes the platform's language, so the language test gets the same result whatever the
    // machine is set to.
    snprintf(m_System.m_szLanguage, sizeof(m_System.m_szLanguage), "en");
  }
  void TearDown() override
  {
    // LoadConfig and the tests write to these globals, and a value left behind would change the
    // tests that run later in the same process.
    g_bReleaseLaunch = m_bRelease;
    g_GameServices = m_Services;
    g_BallSettings = m_Ball;
    g_Renderer.m_bSourceDataMode = m_bSourceData;
  }

  // Loads "saves/config.csv" holding the text, then saves it again.
  std::string RoundTrip(const std::string& text)
  {
    CTestWorkingDir::Put("saves/config.csv", text);
    // A new game for each call, so nothing set by an earlier row is carried into the next one.
    CKestrune game(&m_System);
    game.LoadConfig();
    game.SaveConfig(false);
    return CTestWorkingDir::Get("saves/config.csv");
  }

  // gtest builds a new fixture object for each test, so these initialisers copy the globals before
  // SetUp or the test body can change them.
  bool m_bRelease = g_bReleaseLaunch;
  CGameServices m_Services = g_GameServices;
  CBallSettings m_Ball = g_BallSettings;
  bool m_bSourceData = g_Renderer.m_bSourceDataMode;
  // Declared before m_System and so destroyed after it: the folder outlasts the system that works
  // in it.
  CTestWorkingDir m_Cwd;
  CSystem_Win32 m_System;
};

// Writes the message where a death test can see it.
class CStderrMessageSystem : public CSystem_Win32
{
public:
  void ShowMessage(const char* text) override { fprintf(stderr, "ShowMessage: %s\n", text); }
};
} // namespace

TEST_F(ConfigTest, DefaultsWriteOnlyTheAlwaysRowsAndReleaseDropsTheVideoRows)
{
  for (bool release : {false, true})
  {
    // Reading and writing look at this global when they are called, so it has to be set before
    // WriteConfigText.
    g_bReleaseLaunch = release;
    CKestruneConfig config;
    std::string text = WriteConfigText(config);
    EXPECT_EQ(text, DefaultRows(release)) << release;
    EXPECT_EQ(CountOccurrences(text, "\r\n"), release ? 27 : 30);
  }
}

// The editor forces its drawing switches, the teleport cheat and the
// developers' menu on for its session; the file keeps the player's own
// values of those rows, also once the editor is turned off and saved.
TEST_F(ConfigTest, TheEditorsForcedRowsAreOnForItsSessionAndNeverWrittenAsThePlayers)
{
  // The first row turns on the editor alone, so the other switches are on only by force. The
  // second also sets two of them as the player's own choice, and those two must survive the save.
  struct Row
  {
    const char* file;
    const char* expectedMore; // written after the always rows
    bool devMenuRow;          // "ui_show_dev_menu;1" among the always rows
  } const rows[] = {
    {"editor_enabled;1", "editor_enabled;1\r\n", false},
    {"editor_enabled;1\r\nui_show_dev_menu;1\r\neditor_graybox_rendering_enabled;1\r\n",
     "editor_enabled;1\r\neditor_graybox_rendering_enabled;1\r\n", true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.file);
    CTestWorkingDir::Put("saves/config.csv", row.file);
    CKestrune game(&m_System);
    game.LoadConfig();
    // These hold for both rows, though the first file names nothing but editor_enabled.
    EXPECT_TRUE(g_GameServices.m_bEditorEnabled);
    EXPECT_TRUE(g_GameServices.m_bEditorGrayboxRendering);
    EXPECT_TRUE(g_GameServices.m_bEditorPunchthrough);
    EXPECT_TRUE(game.m_Config.m_bCheatTabTeleportation);
    EXPECT_TRUE(game.m_Config.m_bUiShowDevMenu);
    game.SaveConfig(false);
    std::string expected = DefaultRows(false);
    // Rows are written in a fixed order, not appended as they were read: the developers' menu row
    // belongs after the other "ui_" rows and before the "demo_" rows.
    if (row.devMenuRow)
      expected.insert(expected.find("demo_attract_mode"), "ui_show_dev_menu;1\r\n");
    EXPECT_EQ(CTestWorkingDir::Get("saves/config.csv"), expected + row.expectedMore);

    // Turned off as the developers' menu does: the session's forcing still
    // holds until the restart, and none of it reaches the file.
    game.m_Config.m_bEditorEnabled = false;
    game.SaveConfig(false);
    const std::string off = CTestWorkingDir::Get("saves/config.csv");
    EXPECT_EQ(off.find("cheat_tab_teleportation_enabled"), std::string::npos) << off;
    EXPECT_EQ(off.find("editor_punchthrough"), std::string::npos) << off;
    // The graybox row stays only where the player had set it; in the first case it was merely
    // forced and must be gone.
    EXPECT_EQ(off.find("editor_graybox_rendering_enabled") != std::string::npos, row.devMenuRow) << off;
    // A second game reads the file just saved, which stands for the restart: with the editor off
    // nothing is forced, and the graybox switch shows the player's own value again.
    CKestrune restarted(&m_System);
    restarted.LoadConfig();
    EXPECT_FALSE(restarted.m_Config.m_bCheatTabTeleportation);
    EXPECT_EQ(g_GameServices.m_bEditorGrayboxRendering, row.devMenuRow);
  }
}

TEST_F(ConfigTest, RowsComeBackByTheirWriteRules)
{
  struct Row
  {
    const char* line;     // the one row of the file besides the defaults
    const char* key;
    const char* written;  // the row saved, "" when it is not written
  };
  // A value equal to its default drops an optional row, so gravity 1100.000000 vanishes while 1200
  // stays. The comparison uses the value, not its printed form: 0.0000001 differs from 1100 and is
  // written, but prints as 0. 1e39 is too large for a float and nan is no usable number, so both
  // give the default and no row. An on/off row turns 7 into 1, whereas debug_framerate_enabled
  // keeps its 2. Unknown keys are dropped. The last row begins with a UTF-8 byte order mark and
  // ends in a lone "\r", and neither may spoil the key or the value.
  const Row rows[] = {
    {"video_mode;fullscreen", "video_mode", "video_mode;auto"},
    {"video_mode;borderless", "video_mode", "video_mode;borderless"},
    {"video_mode;Windowed", "video_mode", "video_mode;auto"},
    {"video_resolution;1280,720", "video_resolution", "video_resolution;1280,720"},
    {"debug_gravity;1100.000000", "debug_gravity", ""},
    {"debug_gravity;1200", "debug_gravity", "debug_gravity;1200"},
    {"debug_gravity;0.3", "debug_gravity", "debug_gravity;0.3"},
    {"debug_gravity;0.0000001", "debug_gravity", "debug_gravity;0"},
    {"debug_gravity;nan", "debug_gravity", ""},
    {"debug_gravity;1e39", "debug_gravity", ""},
    {"debug_restitution_flipper;0.300000", "debug_restitution_flipper", "debug_restitution_flipper;0.3"},
    {"debug_restitution_flipper;0.05", "debug_restitution_flipper", ""},
    {"volume_music;3", "volume_music", "volume_music;3"},
    {"volume_music;loud", "volume_music", "volume_music;0"},
    {"ui_show_dev_menu;0", "ui_show_dev_menu", ""},
    {"ui_show_dev_menu;7", "ui_show_dev_menu", "ui_show_dev_menu;1"},
    {"debug_framerate_enabled;2", "debug_framerate_enabled", "debug_framerate_enabled;2"},
    {"debug_flipper_torque_on;-650", "debug_flipper_torque_on", ""},
    {"debug_flipper_torque_on;-700", "debug_flipper_torque_on", "debug_flipper_torque_on;-700"},
    {"last_input_plaback;", "last_input_plaback", ""},
    {"last_input_plaback;run.input", "last_input_plaback", "last_input_plaback;run.input"},
    {"texture_compiler_texturepacker_enabled;1", "texture_compiler_texturepacker_enabled",
     "texture_compiler_texturepacker_enabled;1"},
    {"some_old_key;1", "some_old_key", ""},
    {"\xEF\xBB\xBFsaveslot;2\r", "saveslot", "saveslot;2"},
  };
  for (const Row& row : rows)
  {
    std::string written = RoundTrip(row.line);
    // RowOf gives "" for an absent row, so an empty "written" demands that the key is missing, not
    // that its value is empty.
    EXPECT_EQ(RowOf(written, row.key), row.written) << row.line;
  }
}

TEST_F(ConfigTest, ReadGivesEveryOtherSettingItsDefault)
{
  CKestruneConfig read;
  // Values other than the defaults, put in before reading: rows absent from the text must
  // overwrite them with the defaults, not leave them as they were.
  read.m_iVolumeSfx = 4;
  read.m_fGravity = 5.0f;
  read.m_sLanguage = "de";
  const char text[] = "volume_music;3\r\nvideo_exclusive_fullscreen_resolution;2560,1440\r\n";
  ReadConfigText(text, strlen(text), read);
  CKestruneConfig defaults;
  EXPECT_EQ(read.m_iVolumeMusic, 3);
  EXPECT_EQ(read.m_VideoExclusiveResolution.x, 2560);
  EXPECT_EQ(read.m_VideoExclusiveResolution.y, 1440);
  // With the two settings from the text put back, the config should equal a default one, and a
  // single comparison of the written texts covers the rest of the written rows.
  read.m_iVolumeMusic = defaults.m_iVolumeMusic;
  read.m_VideoExclusiveResolution = defaults.m_VideoExclusiveResolution;
  EXPECT_EQ(WriteConfigText(read), WriteConfigText(defaults));
  // Checked against plain values as well, since two equal texts would not show a default that had
  // changed in both.
  EXPECT_EQ(read.m_iVolumeSfx, 10);
  EXPECT_EQ(read.m_fGravity, 1100.0f);
  EXPECT_EQ(read.m_sLanguage, "");
}

TEST_F(ConfigTest, ResetModeLeavesTheTableAndRestoresEveryDefault)
{
  CKestruneConfig config;
  const char text[] = "debug_gravity;5\r\nvolume_rumble;1\r\nlanguage;fr\r\nvideo_mode;windowed\r\neditor_enabled;1\r\n";
  ReadConfigText(text, strlen(text), config);
  // The reset proves something only if the editor, and the switches it forces on, were really on
  // beforehand.
  ASSERT_TRUE(config.m_bEditorEnabled);
  CStringTable table;
  // A row placed in the table first: if the reset either added rows or cleared the table, the size
  // would no longer be 1.
  table.Set("kept", "row");
  // The table's mode decides what SerializeConfig does. In this mode it sets the config to its
  // defaults and leaves the table's rows alone.
  table.m_iMode = CStringTable::Mode_Defaults;
  SerializeConfig(table, config);
  ASSERT_EQ(table.m_lEntries.size(), 1u);
  CKestruneConfig defaults;
  EXPECT_EQ(WriteConfigText(config), WriteConfigText(defaults));
  // The forced switches are checked directly, because the writer keeps forced values out of the
  // text and the comparison above could miss them.
  EXPECT_FALSE(config.m_bEditorGrayboxRendering);
  EXPECT_FALSE(config.m_bUiShowDevMenu);
}

TEST_F(ConfigTest, ReleaseLaunchNeitherReadsNorWritesTheVideoRows)
{
  g_bReleaseLaunch = true;
  CKestruneConfig config;
  const char text[] = "video_mode;windowed\r\nvideo_resolution;800,600\r\nvideo_exclusive_fullscreen_resolution;1,2\r\n";
  ReadConfigText(text, strlen(text), config);
  // The values in the text are ignored and the defaults remain: kVideoModeExclusive, which is
  // written as "auto" in a normal launch, then -1,-1 and 0.
  EXPECT_EQ(config.m_iVideoMode, kVideoModeExclusive);
  EXPECT_EQ(config.m_VideoResolution.x, -1);
  EXPECT_EQ(config.m_VideoResolution.y, -1);
  EXPECT_EQ(config.m_VideoExclusiveResolution.x, 0);
  EXPECT_EQ(WriteConfigText(config).find("video_mode"), std::string::npos);
}

TEST_F(ConfigTest, TexturePackerIsWrittenOnlyWhenItDiffersFromTheDevelopersDefault)
{
  // The default of this setting depends on the account name, so the row is written only when "on"
  // differs from "developer". A developer who turns it off needs an explicit 0, or the next load
  // would turn it on again.
  struct Row
  {
    bool developer;
    bool on;
    const char* written;
  };
  const Row rows[] = {
    {false, false, ""},
    {false, true, "texture_compiler_texturepacker_enabled;1"},
    {true, true, ""},
    {true, false, "texture_compiler_texturepacker_enabled;0"},
  };
  for (const Row& row : rows)
  {
    // TexturePackerDeveloperDefault takes no argument yet follows this name, so the name must be
    // set before the default is asked for or applied.
    snprintf(m_System.m_szUserName, sizeof(m_System.m_szUserName), "%s", row.developer ? kDeveloperAccountName : "player");
    EXPECT_EQ(TexturePackerDeveloperDefault(), row.developer);
    CKestruneConfig config;
    CStringTable defaults;
    defaults.m_iMode = CStringTable::Mode_Defaults;
    // Applies the defaults to the config, including the one that depends on the account.
    SerializeConfig(defaults, config);
    EXPECT_EQ(config.m_bTexturePacker, row.developer);
    config.m_bTexturePacker = row.on;
    EXPECT_EQ(RowOf(WriteConfigText(config), "texture_compiler_texturepacker_enabled"), row.written) << row.developer;
  }
}

TEST_F(ConfigTest, LoadSetsTheSettingsTheWorldCoreReads)
{
  CTestWorkingDir::Put("saves/config.csv", "debug_gravity;900\r\ndebug_friction_ball;0.5\r\n"
                                           "debugsound_listener_box_scale;40\r\ndebugsound_min_impact_speed;12\r\n"
                                           "debug_friction_default;0.45\r\ndebug_restitution_default;0.1\r\n");
  CKestrune game(&m_System);
  game.LoadConfig();
  // One load fills several targets: world settings go to g_GameServices, ball settings to
  // g_BallSettings, and the default friction and restitution to the fixtures' values.
  EXPECT_EQ(g_GameServices.m_fDebugGravity, 900.0f);
  EXPECT_EQ(DefaultFixtureFriction(), 0.45f) << "the shapes' fixtures take the settings";
  EXPECT_EQ(DefaultFixtureRestitution(), 0.1f);
  EXPECT_EQ(g_GameServices.m_iListenerBoxScale, 40);
  EXPECT_FALSE(g_GameServices.m_bEditorEnabled);
  EXPECT_EQ(g_BallSettings.m_fFriction, 0.5f);
  EXPECT_EQ(g_BallSettings.m_iMinImpactSpeed, 12);
  // No row names the damping, so its default of 0.2 must arrive in the global too.
  EXPECT_EQ(g_BallSettings.m_fLinearDamping, 0.2f);
  EXPECT_TRUE(game.m_Config.m_bConfigLoaded);
}

TEST_F(ConfigTest, EnsureConfigLoadedReadsTheFileOnlyOnce)
{
  CTestWorkingDir::Put("saves/config.csv", "saveslot;1\r\n");
  CKestrune game(&m_System);
  game.EnsureConfigLoaded();
  EXPECT_EQ(game.m_Config.m_iSaveSlot, 1);
  // The file now says 2, but the loaded flag is set, so the second call must not read it and the
  // slot stays 1.
  CTestWorkingDir::Put("saves/config.csv", "saveslot;2\r\n");
  game.EnsureConfigLoaded();
  EXPECT_EQ(game.m_Config.m_iSaveSlot, 1);
  // Clearing the flag is all it takes to have the next call read the file again.
  game.m_Config.m_bConfigLoaded = false;
  game.EnsureConfigLoaded();
  EXPECT_EQ(game.m_Config.m_iSaveSlot, 2);
}

TEST_F(ConfigTest, TheEditorRemembersTheFilesTimeAsLastReadOrWritten)
{
  CTestWorkingDir::Put("saves/config.csv", "editor_enabled;1\r\n");
  // An old, known time: the time of the save further down is then sure to be later, without
  // waiting for the clock to move on.
  ASSERT_TRUE(Sys_SetModifiedTime("saves/config.csv", 1000000));
  CKestrune game(&m_System);
  game.LoadConfig();
  EXPECT_EQ(game.m_Config.m_iConfigModifiedTime, 1000000);
  game.SaveConfig(true);
  CSysFileInfo info;
  ASSERT_TRUE(Sys_Stat("saves/config.csv", info));
  EXPECT_GT(info.m_iModifiedTime, 1000000);
  // Saving must take over the file's new time, not keep the one from loading.
  EXPECT_EQ(game.m_Config.m_iConfigModifiedTime, info.m_iModifiedTime);
  // SaveConfig(true) also notes the current frame for the saving indicator; a game that has only
  // loaded keeps -1, as the player below shows.
  EXPECT_EQ(game.m_Config.m_iSavingIndicatorFrame, game.m_iFrameCounter.load());

  // Without the editor the time is not kept.
  CTestWorkingDir::Put("saves/config.csv", "saveslot;1\r\n");
  CKestrune player(&m_System);
  player.LoadConfig();
  EXPECT_EQ(player.m_Config.m_iConfigModifiedTime, 0);
  EXPECT_EQ(player.m_Config.m_iSavingIndicatorFrame, -1);
}

TEST_F(ConfigTest, TheDataFoldersDecideWhetherSourcesAreRead)
{
  struct Row
  {
    bool source;
    bool processed;
    EDataFolders found;
  };
  // Source data wins when both folders are there; processed data is used only when it stands
  // alone.
  const Row rows[] = {
    {true, false, EDataFolders::Sources},
    {true, true, EDataFolders::Sources},
    {false, true, EDataFolders::Processed},
  };
  for (const Row& row : rows)
  {
    // A folder of its own for each row: the fixture's folder already holds the source probe, which
    // would make the processed-only case impossible.
    CTestWorkingDir cwd;
    if (row.source)
      CTestWorkingDir::Put(kDataFolderProbe, "png");
    if (row.processed)
      CTestWorkingDir::Put(kProcessedFolderProbe, "sim");
    EXPECT_EQ(FindDataFolders(), row.found);
    // Both flags start out wrong, so they can match only if LoadConfig really sets them.
    g_Renderer.m_bSourceDataMode = !row.source;
    g_GameServices.m_bDataSources = !row.source;
    CKestrune game(&m_System);
    game.LoadConfig();
    EXPECT_EQ(g_Renderer.m_bSourceDataMode, row.source);
    EXPECT_EQ(g_GameServices.m_bDataSources, row.source);
    // Looking for the data must not leave the process in another working folder.
    EXPECT_EQ(FileGetCwd(), cwd.Path());
  }
}

// Does not use ConfigTest, whose SetUp would supply the data folder that has to be absent here.
TEST(ConfigDataFolders, WithoutDataAnywhereTheGameSaysSoAndEndsWithCodeOne)
{
  // This style runs the test program again for the child process instead of going on from a plain
  // fork, which matters once other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, which has to exit with 1 by itself. The text is a regular
  // expression matched against the child's stderr, hence the escaped question mark;
  // CStderrMessageSystem sends the message there.
  EXPECT_EXIT(
    {
      CTestWorkingDir cwd;
      CStderrMessageSystem system;
      system.m_Sound.m_bSoundOff = 1;
      CKestrune game(&system);
      game.LoadConfig();
    },
    testing::ExitedWithCode(1),
    "ShowMessage: Directory data/ or processed/ is not available.\n\nWas the game launched with a different working "
    "directory\\?");
}

TEST(ConfigPaths, TheProgramsFolderIsTheTextUpToTheLastSeparator)
{
  struct Row
  {
    const char* path;
    const char* folder;
  };
  // Both kinds of slash count as separators, and the separator itself is cut off, so "/kestrune"
  // gives "" and not "/". A path without any separator gives "" as well.
  const Row rows[] = {
    {"/opt/game/kestrune", "/opt/game"},
    {"C:\\Games\\Kestrune.exe", "C:\\Games"},
    {"/kestrune", ""},
    {"kestrune", ""},
    {"", ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(PathFolderOf(row.path), row.folder) << row.path;
  std::string self = GetExecutablePath();
  EXPECT_NE(self.find("unit_tests"), std::string::npos) << self;
}

TEST_F(ConfigTest, ThePlatformsOwnLanguageIsStoredEmpty)
{
  struct Row
  {
    const char* language;
    const char* stored;
    const char* loaded; // the tables' language
  };
  // The fixture's platform language is "en". Choosing it, an empty text or null stores "" and
  // loads the "en" tables; another language is stored and loaded as given.
  const Row rows[] = {{"en", "", "en"}, {"", "", "en"}, {"de", "de", "de"}, {nullptr, "", "en"}};
  for (const Row& row : rows)
  {
    CKestrune game(&m_System);
    // Starts from a third language, so that an empty result shows the setting was overwritten.
    game.m_Config.m_sLanguage = "fr";
    game.SetLanguage(row.language);
    EXPECT_EQ(game.m_Config.m_sLanguage, row.stored) << (row.language ? row.language : "null");
    EXPECT_EQ(game.m_Localization.m_sLanguage, row.loaded) << (row.language ? row.language : "null");
  }
}

namespace
{
// For tests that need the running sound engine, which ConfigTest keeps off. It saves the same
// globals apart from g_bReleaseLaunch, which its test does not touch.
class ConfigVolumeTest : public CSoundTestFixture
{
protected:
  void TearDown() override
  {
    g_GameServices = m_Services;
    g_BallSettings = m_Ball;
    g_Renderer.m_bSourceDataMode = m_bSourceData;
    // This override replaces the base TearDown, so the base has to be called here or its own
    // clean-up would not run.
    CSoundTestFixture::TearDown();
  }
  float Parameter(uint32_t id)
  {
    // A volume parameter lies between 0 and 100 here, so -1 cannot be mistaken for a real value if
    // the query fails.
    AkRtpcValue value = -1.0f;
    AkRTPCValue_type type = AkRTPCValue_Global;
    EXPECT_EQ(AK::SoundEngine::Query::GetRTPCValue(id, AK_INVALID_GAME_OBJECT, 0, value, type), AK_Success);
    return value;
  }

  CGameServices m_Services = g_GameServices;
  CBallSettings m_Ball = g_BallSettings;
  bool m_bSourceData = g_Renderer.m_bSourceDataMode;
};
} // namespace

TEST_F(ConfigVolumeTest, VolumesBecomeGameParametersTenTimesAsLarge)
{
  Start();
  CTestWorkingDir cwd;
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  CTestWorkingDir::Put("saves/config.csv", "volume_music;3\r\nvolume_rumble;0\r\n");
  CSystem_Win32 system;
  CKestrune game(&system);
  // Empties the log, so that the check below sees only what this load reports.
  LogTailClear();
  game.LoadConfig();
  // 3 becomes 30 and 0 stays 0; the effects volume has no row, so its default of 10 becomes 100.
  EXPECT_EQ(Parameter(kVolumeMusicParameter), 30.0f);
  EXPECT_EQ(Parameter(kVolumeSfxParameter), 100.0f);
  EXPECT_EQ(Parameter(kVolumeRumbleParameter), 0.0f);
  EXPECT_EQ(LogTail().find("Kestrune_Config"), std::string::npos);

  // Sound off: nothing is set.
  CTestWorkingDir::Put("saves/config.csv", "volume_music;7\r\n");
  system.m_Sound.m_bSoundOff = 1;
  // A load that still set the parameters would give 70 here; the 30 from the first load has to
  // remain.
  game.LoadConfig();
  EXPECT_EQ(Parameter(kVolumeMusicParameter), 30.0f);
}

// A negative damping or friction in the file once ended every start in a
// Box2D assertion: the ball's materials get their defaults, with a report
// naming the file and the key.
TEST_F(ConfigTest, BallMaterialsOutsideTheirRangeLoadAsTheirDefaults)
{
  struct
  {
    const char* m_pszRow;
    const char* m_pszKey;
  } const rows[] = {
    {"debug_angulardamping_ball;-5", "debug_angulardamping_ball"},
    {"debug_lineardamping_ball;-1e30", "debug_lineardamping_ball"},
    {"debug_friction_ball;-1", "debug_friction_ball"},
    {"debug_restitution_ball;nan", "debug_restitution_ball"},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszRow);
    CTestWorkingDir::Put("saves/config.csv", std::string(row.m_pszRow) + "\r\n");
    LogTailClear();
    CKestrune game(&m_System);
    game.LoadConfig();
    // The four defaults are checked for each row: the bad value falls back, and the other three
    // materials are not disturbed.
    EXPECT_EQ(g_BallSettings.m_fAngularDamping, 0.0f);
    EXPECT_EQ(g_BallSettings.m_fLinearDamping, 0.2f);
    EXPECT_EQ(g_BallSettings.m_fFriction, 0.3f);
    EXPECT_EQ(g_BallSettings.m_fRestitution, 0.0f);
    const std::string log = LogTail();
    // The key is searched with its quotes, so only a report that names it counts, and there must
    // be exactly one.
    EXPECT_EQ(CountOccurrences(log, std::string("\"") + row.m_pszKey + "\""), 1) << log;
    EXPECT_NE(log.find("saves/config.csv"), std::string::npos) << log;
  }
}

// Every numeric row of the table, taken from the table itself: its ends are
// accepted, anything beyond them (or no number) gives the default with one
// report naming the key, and the other rows are left alone.
TEST_F(ConfigTest, EveryNumericSettingKeepsToItsRangeAndFallsBackToItsDefault)
{
  CKestruneConfig defaults;
  const std::vector<CConfigSetting> settings = ListConfigSettings(defaults);
  // Guards against a short or empty list, with which the loop below would pass without checking
  // much; the count at the end does the same for the numeric rows.
  ASSERT_GT(settings.size(), 60u);
  size_t numeric = 0;
  // Lists the settings of the given config again and picks one by key. "(missing)" equals no
  // numeric default, so a key that is not found fails the comparison.
  auto valueOf = [](const CKestruneConfig& config, const std::string& key)
  {
    for (const CConfigSetting& setting : ListConfigSettings(config))
      if (setting.m_sKey == key)
        return setting.m_sValue;
    return std::string("(missing)");
  };
  // Nine significant digits are enough to bring any float back exactly.
  auto number = [](double value)
  {
    char text[64];
    snprintf(text, sizeof(text), "%.9g", value);
    return std::string(text);
  };
  for (const CConfigSetting& setting : settings)
  {
    if (setting.m_eKind != CConfigSetting::Kind::Int && setting.m_eKind != CConfigSetting::Kind::Float &&
        setting.m_eKind != CConfigSetting::Kind::Pair)
      continue;
    ++numeric;
    SCOPED_TRACE(setting.m_sKey);
    EXPECT_LE(setting.m_fMin, setting.m_fMax);
    const bool pair = setting.m_eKind == CConfigSetting::Kind::Pair;
    // For a pair only the first half varies while the second stays at the valid maximum, so a
    // refusal is caused by the first half.
    auto text = [&](double value) { return pair ? number(value) + "," + number(setting.m_fMax) : number(value); };
    // Floats grow coarser with size: at 1e9 they lie 64 apart, and a step of 1 would round back
    // onto the limit. One percent of the maximum, but at least 1, lands clearly outside.
    const double step = setting.m_eKind == CConfigSetting::Kind::Float ? std::max(1.0, setting.m_fMax * 0.01) : 1.0;
    std::vector<std::string> refused = {text(setting.m_fMin - step), text(setting.m_fMax + step), "1e30", "-1e30"};
    // Each kind gets its own malformed texts: nan and the infinities for floats; a second half
    // past the maximum, a lone number and words for pairs; and trailing letters for whole numbers.
    if (setting.m_eKind == CConfigSetting::Kind::Float)
      refused.insert(refused.end(), {"nan", "inf", "-inf"});
    else if (pair)
      refused.insert(refused.end(), {number(setting.m_fMin) + "," + number(setting.m_fMax + 1), "800", "wide,tall"});
    else
      refused.push_back(number(setting.m_fMax) + "x"); // more than a whole number
    for (const std::string& bad : refused)
    {
      // A neighbour row shows that only the bad row falls back.
      const std::string file = setting.m_sKey + ";" + bad + "\r\nvolume_music;3\r\n";
      LogTailClear();
      CKestruneConfig read;
      ReadConfigText(file.data(), file.size(), read);
      EXPECT_EQ(valueOf(read, setting.m_sKey), setting.m_sDefault) << bad;
      EXPECT_EQ(CountOccurrences(LogTail(), "\"" + setting.m_sKey + "\""), 1) << bad << "\n" << LogTail();
      // For volume_music itself the neighbour is a second row with the same key, so 3 cannot be
      // expected; the check above still wants the default, so the later row must not win.
      if (setting.m_sKey != "volume_music")
      {
        EXPECT_EQ(read.m_iVolumeMusic, 3) << bad;
      }
    }
    for (const double end : {setting.m_fMin, setting.m_fMax})
    {
      const std::string file = setting.m_sKey + ";" + text(end) + "\r\n";
      LogTailClear();
      CKestruneConfig read;
      ReadConfigText(file.data(), file.size(), read);
      const std::string value = valueOf(read, setting.m_sKey);
      // A pair must come back as the same text. Single values may differ by a millionth of their
      // size from rounding, which leaves no tolerance at all for a limit of 0.
      if (pair)
        EXPECT_EQ(value, text(end));
      else
        EXPECT_NEAR(std::stod(value), end, std::abs(end) * 1e-6) << value;
      EXPECT_EQ(CountOccurrences(LogTail(), "\"" + setting.m_sKey + "\""), 0) << LogTail();
    }
  }
  EXPECT_GE(numeric, 35u);
}
