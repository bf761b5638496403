/*
 * These tests drive the game object from the first command-line pass to its destruction, mostly in
 * a temporary working folder with its own per-user folder. The fixture copies the globals the game
 * changes and puts them back. Its start-up helper runs the first pass, settings, video mode, Init
 * and second pass in that order, and a derived fixture adds the data files that Init reads. A fake
 * system supplies the monitor size and dialog answers and counts chunk-list requests. The tests
 * then look at the globals, the log and the files left behind. Some start the built program as a
 * child process, and a few check parsing and arithmetic rules with no fixture.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../Vantro/ArtistPng.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/Platform/SoundTestFiles.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "../Vantro/TestLog.h"
#include "Edit/Kestrune_EditWorker.h"
#include "Kestrune.h"
#include "Kestrune_AutoDetect.h"
#include "Kestrune_Bo.h"
#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "UI/Kestrune_PauseMenu.h"
#include "Vantro/Display.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/Gpu.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A system whose monitor, answers and messages a test sets and reads.
class CTestSystem : public CSystem_Win32
{
public:
  // The fake monitor size replaces the real screen, so the window sizes expected below can be
  // worked out by hand. Tests set it before SetupVideoMode, which reads it.
  CIntPoint m_Monitor{1920, 1080};
  bool m_bAnswer = false;
  int m_iChunkLists = 0;
  // Zero stands for a chunk list that was written. A non-zero value makes the run end with an exit
  // error, while the quit flag is set in both cases.
  int m_iChunkListResult = 0;
  std::vector<std::string> m_lMessages;

  CIntPoint GetMonitorSize() override { return m_Monitor; }
  bool AskQuestion(const char* text) override
  {
    // The question goes to stderr because the reset test runs in a child process, where a stored
    // string would be lost to the parent. The death test matches this text instead.
    fprintf(stderr, "AskQuestion: %s\n", text);
    return m_bAnswer;
  }
  void ShowMessage(const char* text) override
  {
    fprintf(stderr, "ShowMessage: %s\n", text);
    m_lMessages.push_back(text);
  }

protected:
  int WriteConsoleChunkList() override
  {
    // Counting replaces the real writing, so a test can tell that the option was recognised
    // without needing the folder the list goes to.
    ++m_iChunkLists;
    return m_iChunkListResult;
  }
};

// Where the chunk list goes, seen from a folder beside the working folder.
constexpr const char kConsoleChunkListFolderForTest[] = "source/_XboxOne/Durango";

// A level file under data/levels/ holding the objects.
void PutLevel(const std::string& name, const std::string& objects)
{
  // The objects text is pasted between the array brackets as it stands, so the caller supplies the
  // commas between objects. An empty string gives a valid level with no objects.
  CTestWorkingDir::Put("data/levels/" + name + "/level.json", "{\"objects\":[" + objects + "]}");
}

// Returns the bytes of a PNG of one flat colour. The keep-pixels flag leaves the pixel memory
// there to be filled and then encoded.
std::string Png(int width, int height, uint32_t colour)
{
  CImageBase image;
  image.Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(image.m_Pixels.Data());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[y * image.m_iTextureWidth + x] = colour;
  return ArtistPng(image);
}

// An 8-bit glyph sheet of a few cells: row 0 marks each cell's columns.
std::string FontSheet()
{
  // The sheet is 24 pixels wide with a four-pixel cell pitch, so it holds six glyphs. Row 0 is 255
  // in three columns and 0 in the fourth, which is the gap that separates a cell from its
  // neighbour.
  CImageBase sheet;
  sheet.Create(24, 10, ImageFormat_8Bit, ImageFlag_KeepPixels);
  uint8_t* pixels = sheet.m_Pixels.Data();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 24; ++x)
      pixels[y * sheet.m_iTextureWidth + x] = y == 0 ? (x % 4 == 3 ? 0 : 255) : (y > 2 && x % 4 == 1 ? 200 : 0);
  return ArtistPng(sheet);
}

// Settings that leave the graphics auto-detection nothing to do: its timing
// test takes seconds on a software renderer.
const char kChosenVideo[] = "video_resolution;1920,1080\r\nvideo_texture_quality;0\r\n";
// The path is relative to the working folder and fits the fixture, which points XDG_DATA_HOME at
// the xdg folder inside it. A test that opens a second working folder has to redirect
// XDG_DATA_HOME as well, or the game reads the settings of the outer folder.
const char kSettingsFile[] = "xdg/Hollowbeck/Marrowpine/config.csv";

// The data tree the start-up reads: the data probe, the front end's images
// and fonts and an empty start screen; the settings of a chosen resolution.
void PutStartData()
{
  CTestWorkingDir::Put(kSettingsFile, kChosenVideo);
  // The probe is a real image here because Init runs on this tree. Tests that stop after the first
  // pass write a few arbitrary bytes instead, since there the file just has to exist.
  CTestWorkingDir::Put(kDataFolderProbe, Png(2, 2, 0xFF808080u));
  CTestWorkingDir::Put("data/ui/save_hud_wembo.png", Png(8, 8, 0xFFFF0000u));
  CTestWorkingDir::Put("data/ui/save_hud_ball.png", Png(8, 8, 0xFF00FF00u));
  CTestWorkingDir::Put("data/font_body.png", FontSheet());
  CTestWorkingDir::Put("data/font_menus.png", FontSheet());
  PutLevel("_start_screen", "");
  // The game's shader pairs are compiled from their sources.
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(std::filesystem::path(VANTRO_SOURCE_DIR) / "data/shaders"))
  {
    // Only the effect sources are copied, under their own file names, so the game finds them at
    // the relative path it uses in a normal run.
    if (entry.path().extension() == ".fx")
      CTestWorkingDir::Put("data/shaders/" + entry.path().filename().string(), CTestTempDir::ReadFile(entry.path().string()));
  }
}

// A working folder with its own per-user folder, and every global the
// application reaches put back afterwards.
class KestruneTest : public testing::Test
{
protected:
  KestruneTest()
  {
    // The log tail is shared by the whole test program. Clearing it here lets a test count
    // messages without finding those of the test before it.
    LogTailClear();
    // With sound switched off the start-up loads no banks, so a test needs no bank files and gets
    // no missing-bank messages. The sound test uses a system of its own to turn it back on.
    m_System.m_Sound.m_bSoundOff = 1;
    snprintf(m_System.m_szLanguage, sizeof(m_System.m_szLanguage), "en");
  }
  ~KestruneTest() override
  {
    // This body runs before the members are destroyed, so the saved copies, the system and the
    // working folder still exist. A game made inside a test body is already gone by then, and its
    // own destructor cannot overwrite what is restored here.
    g_GameServices = m_Services;
    GetLootTables() = m_LootTables;
    g_Renderer.m_bSourceDataMode = m_bSourceData;
    g_Renderer.m_bDeferTextureCompression = m_bDefer;
    g_Renderer.m_bTexturePacker = m_bPacker;
    g_Renderer.m_iShaderBuildMode = m_iShaderMode;
    SetFingerprintChecks(m_bFingerprints);
    SetTextureMipSkip(m_iMipSkip);
    SetGpuSkinning(m_bGpuSkinning);
    SetTexturePackerPath(m_sPackerPath.c_str());
    // The log path is cleared while the temporary folder is still there, because a cache build
    // points it at log.txt in that folder.
    m_System.SetLogPath("");
  }

  // Both passes around Init, as the frame drives them.
  void StartUp(CKestrune& game, const char* commandLine)
  {
    game.ParseCommandLine(commandLine, false);
    game.EnsureConfigLoaded();
    game.SetupVideoMode();
    game.Init();
    game.ParseCommandLine(commandLine, true);
  }

  // These initialisers run before the constructor body, so the copies hold the values from before
  // the test. A global that a new test changes needs a copy here and a line in the destructor, or
  // the change reaches later tests.
  CGameServices m_Services = g_GameServices;
  std::vector<CLootTable> m_LootTables = GetLootTables();
  bool m_bSourceData = g_Renderer.m_bSourceDataMode;
  bool m_bDefer = g_Renderer.m_bDeferTextureCompression;
  bool m_bPacker = g_Renderer.m_bTexturePacker;
  int32_t m_iShaderMode = g_Renderer.m_iShaderBuildMode;
  bool m_bFingerprints = AreFingerprintChecksOn();
  int m_iMipSkip = GetTextureMipSkip();
  bool m_bGpuSkinning = IsGpuSkinning();
  std::string m_sPackerPath = GetTexturePackerPath();
  // The order of the last three members counts. The environment override takes its path from the
  // working folder, so it comes after it, and destruction runs in reverse: the system goes first,
  // then the override, then the folder.
  CTestWorkingDir m_Cwd;
  CTestEnv m_Xdg{"XDG_DATA_HOME", m_Cwd.Path("xdg").c_str()};
  CTestSystem m_System;
};

// The tests that load the front end's fonts and images need the renderer.
class KestruneStartUpTest : public KestruneTest
{
protected:
  void SetUp() override
  {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so on a machine without
    // a renderer these tests are reported as skipped and no data is written.
    if (!TestRendererUp())
      GTEST_SKIP() << "no renderer";
    PutStartData();
  }
};

// A world-map area that names its level, as the map_area kind will.
class CNamedMapArea : public CObject_NodeBase
{
public:
  void Serialize(CSerializer& s) override
  {
    // The base fields are handled first and the level name is added after them. A missing name
    // reads as the empty string, which the cache job treats as an area without a level.
    CObject_NodeBase::Serialize(s);
    PropString(s, "level", &m_sLevel, "");
  }
  std::string m_sLevel;
};

// A resource whose load takes a while on the loader thread.
class CSlowResource : public CResourceBase
{
public:
  bool Load() override
  {
    // The pause gives the test time to see the resource still unloaded right after registering it.
    // The flag is set after the pause, so it shows that Load ran to its end and not merely that it
    // began.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_bLoaded = true;
    return true;
  }
  // The loader thread writes this flag while the test thread reads it, so it has to be atomic.
  std::atomic<bool> m_bLoaded{false};
};
} // namespace

TEST_F(KestruneTest, FirstPassSetsTitleCreatesThePerUserFolderAndReadsTheSettings)
{
  // The probe file is what tells the first pass that the source data is present. Its existence
  // switches on the source-data mode and the fingerprint checks asserted below.
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  CKestrune game(&m_System);
  game.ParseCommandLine("-windowed", false);
  EXPECT_EQ(m_System.m_sTitle, "Marrowpine");
  EXPECT_EQ(std::string(FileGetSaveRoot()), m_Cwd.Path("xdg") + "/Hollowbeck/Marrowpine/");
  EXPECT_TRUE(std::filesystem::is_directory(m_Cwd.Path("xdg/Hollowbeck/Marrowpine")));
  EXPECT_EQ(game.m_sCommandLine, "-windowed");
  EXPECT_TRUE(game.m_Config.m_bConfigLoaded);
  EXPECT_TRUE(g_GameServices.m_bDataSources);
  EXPECT_TRUE(AreFingerprintChecksOn()) << "fingerprints are checked while the sources are there";
  EXPECT_TRUE(g_Renderer.m_bSourceDataMode);
  EXPECT_EQ(game.m_iQuit, 0);
  EXPECT_EQ(m_System.m_bBatch, 0);
}

TEST_F(KestruneTest, WithoutAPerUserFolderSavesStayInTheWorkingFolder)
{
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  // Both variables have to be unset, since HOME is the fallback for XDG_DATA_HOME. The two locals
  // cover the fixture's override until the test ends.
  CTestEnv xdg("XDG_DATA_HOME", nullptr);
  CTestEnv home("HOME", nullptr);
  CKestrune game(&m_System);
  // The capture has to begin before the first pass, because the notice about the saves is printed
  // during it.
  testing::internal::CaptureStdout();
  game.ParseCommandLine("", false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("saves stay in saves/"), std::string::npos);
  EXPECT_STREQ(FileGetSaveRoot(), "");
  char mapped[256];
  // With an empty save root the mapping leaves the path as it was, so saves land in a folder below
  // the working folder.
  EXPECT_STREQ(FileMapPath(mapped, "saves/config.csv"), "saves/config.csv");
}

TEST_F(KestruneTest, TheTimingTestSizesTheRenderButLeavesTheResolutionSettingUnchosen)
{
  // A slow adapter that no table row knows.
  class CSlowAdapter : public CAutoDetectServices
  {
  public:
    bool GetAdapterDesc(CGpuAdapterDesc& out) override
    {
      out.m_sDescription = "Slow Adapter";
      out.m_uVendorId = 0x1234;
      out.m_uDeviceId = 0x5678;
      return true;
    }
    // A fixed score takes the real measurement out of the test. With 900 the detection asks once
    // for a render size of 1280 by 720.
    int BenchmarkGpu() override { return 900; }
    void ClampRenderSize(const CIntPoint& size) override { m_lClamps.push_back(size); }
    void SetTextureQuality(int32_t) override {}
    std::vector<CIntPoint> m_lClamps;
  };
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  CKestrune game(&m_System);
  game.ParseCommandLine("", false);
  // A resolution of -1 means that the player has not chosen one, and it is the condition for the
  // detection to have something to decide.
  ASSERT_EQ(game.m_Config.m_VideoResolution.x, -1);
  CSlowAdapter adapter;
  game.AutoDetectVideoSettings(adapter);
  ASSERT_EQ(adapter.m_lClamps.size(), 1u);
  EXPECT_EQ(adapter.m_lClamps[0].x, 1280);
  EXPECT_EQ(adapter.m_lClamps[0].y, 720);
  // Still the player's to choose: on other hardware the detection runs again.
  EXPECT_EQ(game.m_Config.m_VideoResolution.x, -1);
  EXPECT_EQ(game.m_Config.m_VideoResolution.y, -1);
  // The first pass may or may not have written a settings file, so a missing one counts as empty
  // text. Either way the detected size must not appear in it, or the next start would take it for
  // the player's choice.
  const std::string settings = CTestWorkingDir::Exists(kSettingsFile) ? CTestWorkingDir::Get(kSettingsFile) : "";
  EXPECT_EQ(settings.find("video_resolution;1280,720"), std::string::npos) << settings;
}

TEST_F(KestruneTest, OnlyTheLastOptionOnTheLineActs)
{
  struct Row
  {
    const char* line;
    bool cacheBuild;
    bool chunkList;
    int32_t gameMode;
  };
  // An option counts when the line ends with exactly its text. A trailing space or a later option
  // therefore disables it, and with two build options the second wins. The demo row still shows
  // the default mode here because that build enters the demo mode in the second pass, while the
  // minimal build enters it in the first.
  const Row rows[] = {
    {"-build_cache", true, false, kGameModeDefault},
    {"-windowed -build_cache_demo", true, false, kGameModeDefault},
    {"-build_cache_minimal", true, false, kGameModeDemo},
    {"-build_cache ", false, false, kGameModeDefault},
    {"-build_cache -other", false, false, kGameModeDefault},
    {"-build_xboxone_chunk_xml", false, true, kGameModeDefault},
    {"-build_xboxone_chunk_xml -build_cache_minimal", true, false, kGameModeDemo},
    {"", false, false, kGameModeDefault},
    {nullptr, false, false, kGameModeDefault},
  };
  for (const Row& row : rows)
  {
    const std::string line = row.line ? row.line : "(null)";
    CTestWorkingDir cwd;
    CTestWorkingDir::Put(kDataFolderProbe, "png");
    // An old log is planted so that the test can see a cache build delete it and the other lines
    // leave it alone.
    CTestWorkingDir::Put("log.txt", "old");
    CTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    // The shader build mode is set back for each row because a cache build leaves it at 2. The
    // game mode is not set back here, so the rows after a demo row also show that a new run does
    // not inherit it.
    g_Renderer.m_iShaderBuildMode = 0;
    {
      CKestrune game(&system);
      game.ParseCommandLine(row.line, false);
      EXPECT_EQ(system.m_bBatch != 0, row.cacheBuild) << line;
      EXPECT_EQ(system.GetLogPath(), row.cacheBuild ? "log.txt" : "") << line;
      EXPECT_EQ(CTestWorkingDir::Exists("log.txt"), !row.cacheBuild) << line; // the old log is removed
      EXPECT_EQ(system.m_iChunkLists, row.chunkList ? 1 : 0) << line;
      EXPECT_EQ(game.m_iQuit, row.chunkList ? 1 : 0) << line;
      EXPECT_EQ(g_GameServices.m_iGameMode, row.gameMode) << line;
      // The cache builds run Init in editor mode, packing, and compile every shader.
      EXPECT_EQ(game.m_Config.m_bEditorEnabled, row.cacheBuild) << line;
      EXPECT_EQ(g_GameServices.m_bEditorEnabled, row.cacheBuild) << line;
      EXPECT_EQ(g_Renderer.m_bTexturePacker, row.cacheBuild) << line;
      EXPECT_EQ(g_Renderer.m_iShaderBuildMode, row.cacheBuild ? 2 : 0) << line;
    }
    // The system outlives the game in the inner block, and its log path is cleared while the row's
    // folder still exists.
    system.SetLogPath("");
  }
  // The plain suffix rule is checked directly: the option must be the very end of the line, and a
  // null line ends with nothing.
  EXPECT_TRUE(CommandLineEndsWith("a -x", "-x"));
  EXPECT_FALSE(CommandLineEndsWith("-x ", "-x"));
  EXPECT_FALSE(CommandLineEndsWith(nullptr, "-x"));
}

TEST_F(KestruneTest, TheSettingsSwitchTheEngine)
{
  struct Row
  {
    int32_t quality;
    bool gpuSkinning;
    bool defer;
    bool packer;
    int mipSkip;
    bool vsync;
    bool trilinear;
    int latency;
  };
  // Quality 2 skips two mip levels, while 0 and the unset value -1 skip none. The other columns
  // are passed through unchanged, and each switch takes both values somewhere in the table, so a
  // setting that is ignored shows up.
  const Row rows[] = {
    {-1, false, false, false, 0, true, true, 1},
    {0, true, true, false, 0, false, false, 3},
    {2, false, false, true, 2, true, false, 16},
  };
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  for (const Row& row : rows)
  {
    std::string config = "video_texture_quality;" + std::to_string(row.quality) + "\r\n";
    config += std::string("video_gpu_skinning;") + (row.gpuSkinning ? "1" : "0") + "\r\n";
    config += std::string("texture_compiler_defer_texture_compression;") + (row.defer ? "1" : "0") + "\r\n";
    config += std::string("texture_compiler_texturepacker_enabled;") + (row.packer ? "1" : "0") + "\r\n";
    config += std::string("video_vsync;") + (row.vsync ? "1" : "0") + "\r\n";
    config += std::string("video_trilinear_filtering_enabled;") + (row.trilinear ? "1" : "0") + "\r\n";
    config += "video_maximum_frame_latency;" + std::to_string(row.latency) + "\r\n";
    // What an earlier row left must not stand in for this row's settings.
    g_Renderer.m_bVsync = !row.vsync;
    g_Renderer.m_bTrilinearFiltering = !row.trilinear;
    g_Renderer.m_iMaxFrameLatency = 0;
    CTestWorkingDir::Put("xdg/Hollowbeck/Marrowpine/config.csv", config);
    CKestrune game(&m_System);
    game.ParseCommandLine("", false);
    EXPECT_EQ(GetTextureMipSkip(), row.mipSkip) << row.quality;
    EXPECT_EQ(IsGpuSkinning(), row.gpuSkinning) << row.quality;
    EXPECT_EQ(g_Renderer.m_bDeferTextureCompression, row.defer) << row.quality;
    EXPECT_EQ(g_Renderer.m_bTexturePacker, row.packer) << row.quality;
    EXPECT_EQ(g_Renderer.m_iShaderBuildMode, 0);
    EXPECT_EQ(g_Renderer.m_bVsync, row.vsync) << row.quality;
    EXPECT_EQ(g_Renderer.m_bTrilinearFiltering, row.trilinear) << row.quality;
    EXPECT_EQ(g_Renderer.m_iMaxFrameLatency, row.latency) << row.quality;
  }
  // The fixture does not restore these three renderer settings, so the test sets them back by
  // hand.
  g_Renderer.m_bVsync = g_Renderer.m_bTrilinearFiltering = true;
  g_Renderer.m_iMaxFrameLatency = 1;
  // Without the source tree the processed files stand as they are.
  std::filesystem::remove(kDataFolderProbe);
  CTestWorkingDir::Put(kProcessedFolderProbe, "sim");
  CKestrune game(&m_System);
  game.ParseCommandLine("", false);
  EXPECT_FALSE(AreFingerprintChecksOn());
  EXPECT_FALSE(g_Renderer.m_bSourceDataMode);
}

// A reset that succeeded ends with code 0; Cancel ends at once with code 1.
TEST_F(KestruneTest, F7HeldAsksAndResetsOnlyOnOkEndingWithZeroAfterTheReset)
{
  // The fast style forks this process at the statement, so the child shares the files already
  // written here and its deletions can be seen by the checks that follow. Changes the child makes
  // in memory do not come back.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (bool ok : {true, false})
  {
    CTestWorkingDir cwd;
    // The row has a new working folder, so the per-user folder is redirected into it. Otherwise
    // the reset would work on the fixture's folder and the files below would stay.
    CTestEnv xdg("XDG_DATA_HOME", cwd.Path("xdg").c_str());
    const std::string saves = cwd.Path("xdg/Hollowbeck/Marrowpine/");
    CTestWorkingDir::Put(saves + "1.save", "slot");
    CTestWorkingDir::Put(saves + "crashes/crash_1.txt", "report");
    CTestWorkingDir::Put(saves + "config.csv", "editor_enabled;1\r\n");
    CTestWorkingDir::Put("data/keep.txt", "kept");
    CTestSystem system;
    system.m_bAnswer = ok;
    CKestrune game(&system);
    // The child must exit inside the first pass, with 0 after a reset and 1 after Cancel. The
    // question marks are escaped because the expected output is a regular expression. On OK the
    // message has to follow the question directly, which also proves the order.
    EXPECT_EXIT(game.ParseCommandLine("-windowed -f7_held", false), testing::ExitedWithCode(ok ? 0 : 1),
                ok ? "AskQuestion: Reset the config and delete all save-games\\?\nShowMessage: Config and Save-games have "
                     "been cleared. Please restart the game."
                   : "AskQuestion: Reset the config and delete all save-games\\?");
    EXPECT_EQ(CTestWorkingDir::Exists(saves + "1.save"), !ok);
    EXPECT_TRUE(CTestWorkingDir::Exists(saves + "crashes/crash_1.txt")) << "crash reports are no save-games";
    EXPECT_EQ(CTestWorkingDir::Exists(saves + "config.csv"), !ok);
    EXPECT_TRUE(CTestWorkingDir::Exists("data/keep.txt"));
  }
}

TEST_F(KestruneTest, ClearingTheSavesRemovesOnlyTheFilesOfTheSaveRoot)
{
  // The save root is set directly, with a trailing slash, so the clearing can be tested without a
  // game. Files are then placed inside the root, in a folder below it and outside it.
  ASSERT_TRUE(FileSetSaveRoot((m_Cwd.Path("root") + "/").c_str()));
  CTestWorkingDir::Put("root/1.save", "a");
  CTestWorkingDir::Put("root/1.trail", "b");
  CTestWorkingDir::Put("root/crashes/crash_1.txt", "report");
  CTestWorkingDir::Put("root/config.csv", "c");
  CTestWorkingDir::Put("saves/outside.save", "d");
  CTestWorkingDir::Put("other.save", "e");
  // Three files lie directly in the root: the save, the trail and the settings. The crash report
  // is one folder deeper, so it is neither counted nor removed.
  EXPECT_EQ(ClearConfigAndSaves(), 3);
  EXPECT_FALSE(CTestWorkingDir::Exists("root/1.save"));
  EXPECT_FALSE(CTestWorkingDir::Exists("root/1.trail"));
  EXPECT_FALSE(CTestWorkingDir::Exists("root/config.csv"));
  EXPECT_TRUE(CTestWorkingDir::Exists("root/crashes/crash_1.txt")) << "the crash reports are kept";
  EXPECT_TRUE(CTestWorkingDir::Exists("saves/outside.save"));
  EXPECT_TRUE(CTestWorkingDir::Exists("other.save"));
  // A second call finds nothing left to delete and returns zero, so an already empty root is no
  // error.
  EXPECT_EQ(ClearConfigAndSaves(), 0);
}

TEST_F(KestruneTest, TheWindowIsFourFifthsOfTheMonitorAtSixteenToNine)
{
  struct Row
  {
    CIntPoint monitor;
    const char* resolution; // "" for none in the file
    CIntPoint window;
    CIntPoint render;
  };
  // For 1920 by 1080, four fifths give 1536 by 864. On the larger monitor the window is 2048 by
  // 1152 but the render size stops at 1920 by 1080. A resolution in the file changes the render
  // size and leaves the window alone. On the 1280 by 1024 monitor the width follows the height:
  // 832 x 16 / 9 is 1479, which is wider than the screen.
  const Row rows[] = {
    {{1920, 1080}, "", {1536, 864}, {1536, 864}},
    {{2560, 1440}, "", {2048, 1152}, {1920, 1080}},
    {{1920, 1080}, "1280,720", {1536, 864}, {1280, 720}},
    {{1280, 1024}, "", {1479, 832}, {1479, 832}},
  };
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  for (const Row& row : rows)
  {
    // The settings are rewritten for every row, and the resolution line is left out when the row
    // has none, so a value from the row before cannot remain.
    CTestWorkingDir::Put("xdg/Hollowbeck/Marrowpine/config.csv",
                         std::string("video_mode;windowed\r\n") +
                           (row.resolution[0] ? std::string("video_resolution;") + row.resolution + "\r\n" : ""));
    CTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    system.m_Monitor = row.monitor;
    CKestrune game(&system);
    game.ParseCommandLine("", false);
    game.SetupVideoMode();
    // The assertion stops the test before the first display image is read, since the checks below
    // index into that array.
    ASSERT_EQ(system.m_pDisplay->m_iDisplayCount, 1) << row.monitor.y;
    EXPECT_EQ(system.m_pDisplay->m_aImages[0].m_iWidth, row.window.x) << row.monitor.y;
    EXPECT_EQ(system.m_pDisplay->m_aImages[0].m_iHeight, row.window.y) << row.monitor.y;
    EXPECT_EQ(game.m_FullscreenHandler.m_RenderSize.x, row.render.x) << row.monitor.y;
    EXPECT_EQ(game.m_FullscreenHandler.m_RenderSize.y, row.render.y) << row.monitor.y;
  }
}

// The modes that go borderless over the monitor on the first frame once
// opened the window at the windowed size and grew it after the splash.
TEST_F(KestruneTest, TheWindowOpensAtTheSizeItsVideoModeGivesIt)
{
  struct Row
  {
    const char* mode; // "" for none in the file: automatic
    CIntPoint window;
  };
  const CIntPoint monitor{1280, 720};
  // Four of the five modes open at the full monitor size, among them the one where the file names
  // no mode. The windowed mode takes four fifths: 1280 becomes 1024 and 720 becomes 576.
  const Row rows[] = {
    {"", monitor},
    {"auto", monitor},
    {"borderless", monitor},
    {"exclusive", monitor},
    {"windowed", {1024, 576}},
  };
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.mode);
    CTestWorkingDir::Put("xdg/Hollowbeck/Marrowpine/config.csv",
                         row.mode[0] ? std::string("video_mode;") + row.mode + "\r\n" : std::string());
    CTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    system.m_Monitor = monitor;
    CKestrune game(&system);
    game.ParseCommandLine("", false);
    game.SetupVideoMode();
    ASSERT_EQ(system.m_pDisplay->m_iDisplayCount, 1);
    EXPECT_EQ(system.m_pDisplay->m_aImages[0].m_iWidth, row.window.x);
    EXPECT_EQ(system.m_pDisplay->m_aImages[0].m_iHeight, row.window.y);
  }
}

TEST(KestruneStartUpRules, TheNoiseTableIsTheMinimalStandardGeneratorScaled)
{
  float table[kNoiseTableSize];
  FillNoiseTable(table);
  uint64_t x = 165355166u;
  for (int i = 0; i < kNoiseTableSize; ++i)
  {
    // Each step multiplies by 48271 modulo 2147483647. The product can reach about 47 bits, so the
    // state is kept in 64 bits to avoid losing the upper part.
    x = x * 48271u % 2147483647u;
    ASSERT_FLOAT_EQ(table[i], static_cast<float>(static_cast<double>(x) / 2147483648.0)) << i;
    ASSERT_GT(table[i], 0.0f) << i;
    // The divisor is 2^31 while the largest state is 2^31 - 2. A state of zero would repeat for
    // ever, and the lower bound rules that out.
    ASSERT_LE(table[i], 1.0f) << i;
  }
  // 165355166 * 48271 mod (2^31 - 1).
  EXPECT_FLOAT_EQ(table[0], 1809985734.0f / 2147483648.0f);
}

TEST(KestruneStartUpRules, RandomizerFieldsGiveSeedRangesAndDifficulties)
{
  struct Row
  {
    const char* text;
    std::vector<std::vector<int32_t>> ranges; // from, to, difficulty
  };
  // Names are matched without regard to case, and legacy, normal, hard and veryhard give 0 to 3. A
  // missing name gives 0, but an unknown one such as hardest gives 1. An absent or zero end takes
  // the start, so 3-0 becomes 3 to 3. A reversed range such as 4-2 is kept as written, and an
  // empty text gives no range.
  const Row rows[] = {
    {"hard:5-7,normal:9", {{5, 7, 2}, {9, 9, 1}}},
    {"VeryHard:3-0", {{3, 3, 3}}},
    {"legacy:4-2", {{4, 2, 0}}},
    {":8", {{8, 8, 0}}},
    {"hardest:1-2", {{1, 2, 1}}},
    {"hard", {{0, 0, 2}}},
    {"normal:12-", {{12, 12, 1}}},
    {"", {}},
  };
  for (const Row& row : rows)
  {
    std::vector<std::vector<int32_t>> got;
    for (const CRandomizerRange& range : ParseRandomizerRanges(row.text))
      got.push_back({range.m_iFrom, range.m_iTo, range.m_iDifficulty});
    EXPECT_EQ(got, row.ranges) << row.text;
  }
}

TEST(KestruneStartUpRules, LootTablesFillOneRecordPerMemberInOrder)
{
  rapidjson::Document document;
  // The durations are rounded conversions with a factor of 60 / 1000: 1000 gives (60000 + 500) /
  // 1000, which is 60 in integers. The other records hold wrong types, a fraction and 2^32, which
  // is one past what 32 bits can hold.
  const char text[] = R"({
    "bump_default": {"fruit": 3, "fruit_medium": 1, "fruit_big": 0, "kickback": 2, "powerup": 7, "duration": 1000},
    "old": {"depricate_to": "bump_default", "fruit": 2.5, "duration": 8},
    "odd": {"depricate_to": 4, "fruit": "9", "kickback": 4294967296, "duration": -25},
    "plain": 17
  })";
  // The size leaves out the terminating zero of the array, because the parser is given the length
  // of the text itself.
  ASSERT_TRUE(JsonParseText(document, text, sizeof(text) - 1));
  std::vector<CLootTable> tables;
  ReadLootTables(document, tables);
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(tables[0].m_sName, "bump_default");
  EXPECT_EQ(tables[0].m_iFruit, 3);
  EXPECT_EQ(tables[0].m_iFruitMedium, 1);
  EXPECT_EQ(tables[0].m_iKickback, 2);
  EXPECT_EQ(tables[0].m_iPowerUp, 7);
  EXPECT_EQ(tables[0].m_iDuration, 60);
  EXPECT_EQ(tables[1].m_sName, "old");
  EXPECT_EQ(tables[1].m_sDeprecateTo, "bump_default");
  EXPECT_EQ(tables[1].m_iFruit, 0) << "not an integer";
  EXPECT_EQ(tables[1].m_iDuration, 0) << "(8 x 60 + 500) / 1000";
  EXPECT_EQ(tables[2].m_sDeprecateTo, "");
  EXPECT_EQ(tables[2].m_iFruit, 0);
  EXPECT_EQ(tables[2].m_iKickback, 0) << "beyond 32 bits";
  EXPECT_EQ(tables[2].m_iDuration, -1) << "(-1500 + 500) / 1000 truncates";
  // A member that is not an object still takes up a record with its name and zero values, so the
  // positions in the table match the order in the document.
  EXPECT_EQ(tables[3].m_sName, "plain");
  EXPECT_EQ(tables[3].m_iFruit, 0);

  for (const char* other : {"[{\"fruit\": 1}]", "3", "null"})
  {
    rapidjson::Document root;
    ASSERT_TRUE(JsonParseText(root, other, strlen(other)));
    // The same vector is passed again while it still holds the four records from above. A root
    // that is not an object must therefore empty it and not just add nothing.
    ReadLootTables(root, tables);
    EXPECT_TRUE(tables.empty()) << other;
  }
}

TEST(KestruneStartUpRules, TheOlderOfTheTwoProgramsIsReported)
{
  struct Row
  {
    const char* name;
    int64_t mainTime;
    int64_t betaTime;
    const char* report;
  };
  // The other program has to be more than 60 newer to be reported: a difference of 61 gives a
  // message and 60 does not. A main time of 0 against 5000 is reported too. The names must match
  // exactly, so a lower-case first letter or an added digit gives no report.
  const Row rows[] = {
    {"Kestrune", 1000, 1061, "You started Kestrune.exe, but Kestrune_beta.exe is a newer version."},
    {"Kestrune", 1000, 1060, ""},
    {"Kestrune", 0, 5000, "You started Kestrune.exe"},
    {"Kestrune_beta", 1061, 1000, "You started Kestrune_beta.exe, but Kestrune.exe is a newer version."},
    {"Kestrune_beta", 1000, 5000, ""},
    {"kestrune", 1000, 5000, ""},
    {"Kestrune2", 1000, 5000, ""},
  };
  for (const Row& row : rows)
  {
    const std::string report = CheckExecutableAge(row.name, row.mainTime, row.betaTime);
    if (!row.report[0])
    {
      EXPECT_EQ(report, "") << row.name << " " << row.betaTime;
      continue;
    }
    // Searching backwards from position 0 can match just at the beginning, so this is a test for a
    // prefix. The rest of the message is checked separately.
    EXPECT_EQ(report.rfind(row.report, 0), 0u) << report;
    EXPECT_NE(report.find("\n\nMake sure you are using the correct one."), std::string::npos) << report;
  }
}

TEST_F(KestruneStartUpTest, StartUpReachesTheStartScreen)
{
  auto game = std::make_unique<CKestrune>(&m_System);
  StartUp(*game, "");
  EXPECT_EQ(game->m_iQuit, 0);
  EXPECT_EQ(game->m_iFrameCounter.load(), 10000);
  EXPECT_EQ(game->m_uObjectKindFingerprint, ComputeObjectKindFingerprint());
  EXPECT_EQ(g_GameServices.m_uObjectKindFingerprint, game->m_uObjectKindFingerprint) << "the level caches carry it";
  EXPECT_EQ(GetObjectDef(3).m_sDisplayName, "Link Basic");
  EXPECT_TRUE(AnimSkinShaders().IsRegistered()) << "before the first frame";
  for (int pair = 0; pair < kShaderPairCount; ++pair)
    EXPECT_GE(GetRenderResources().DrawModeOf(static_cast<EShaderPair>(pair)), DrawMode_FirstCustom) << pair;
  EXPECT_EQ(GetRenderResources().m_iGlyphFamily, 1) << "the setting -1 follows the keyboard";
  EXPECT_GT(g_afNoiseTable[0], 0.0f);

  // The game state is a global that outlives the game. That is why this reference can still be
  // used after the game is destroyed at the end of the test.
  CGameState& state = GetGameState();
  ASSERT_NE(state.m_spCurrentLevel, nullptr);
  EXPECT_EQ(state.m_spCurrentLevel->m_sName, "_start_screen");
  EXPECT_EQ(state.m_spCurrentLevel->m_iActivityState, kLevelCurrent);
  EXPECT_NE(state.m_spCurrentLevel->m_pMainBall, nullptr);
  EXPECT_EQ(g_GameServices.m_pCurrentLevel, state.m_spCurrentLevel.get());
  EXPECT_TRUE(game->m_Frontend.m_bShowBootLogos);
  EXPECT_TRUE(game->m_Frontend.m_SaveHudWembo.IsCreated());
  EXPECT_TRUE(game->m_Frontend.m_upMenusFont->m_GlyphImage.IsCreated());
  EXPECT_EQ(game->m_pDefaultFont, game->m_Frontend.m_upMenusFont.get());
  EXPECT_EQ(game->m_pDialogFont, game->m_Frontend.m_upBodyFont.get()) << "the language supplied none";
  EXPECT_EQ(state.m_SaveState.m_MapReveal.m_iWidth, 192);
  EXPECT_EQ(state.m_SaveState.m_MapReveal.m_iHeight, 102);
  // No loot document: reported, and the start goes on.
  EXPECT_EQ(CountOccurrences(LogTail(), "Could not load loottables"), 1);
  EXPECT_EQ(CountOccurrences(LogTail(), "Load banks: "), 1);
  EXPECT_EQ(CountOccurrences(LogTail(), "Could not load soundbank"), 0) << "sound is off";

  // A weak pointer observes the level without keeping it alive. If anything still held a reference
  // after the game is gone, it would not expire.
  std::weak_ptr<CLevel> level = state.m_spCurrentLevel;
  game.reset();
  EXPECT_TRUE(level.expired()) << "the game let go of its level";
  EXPECT_EQ(g_pKestrune, nullptr);
  // These are plain pointers in a global, so the destructor must clear them. Left alone they would
  // point at a freed level and a freed resource handler when the next game starts.
  EXPECT_EQ(g_GameServices.m_pCurrentLevel, nullptr);
  EXPECT_EQ(g_GameServices.m_pResourceHandler, nullptr);
  EXPECT_FALSE(state.m_SaveState.m_MapReveal.IsCreated());
}

TEST_F(KestruneStartUpTest, DescribesEveryKindAndComputesTheFingerprint)
{
  CKestrune game(&m_System);
  // The fingerprint is zero until the start-up has described the object kinds, so zero can be read
  // as not computed yet.
  EXPECT_EQ(game.m_uObjectKindFingerprint, 0u);
  StartUp(game, "");
  EXPECT_NE(game.m_uObjectKindFingerprint, 0u);
  EXPECT_EQ(game.m_uObjectKindFingerprint, ComputeObjectKindFingerprint());
  EXPECT_EQ(GetObjectDef(3).m_sDisplayName, "Link Basic");
  // The ball's sounds take the sound areas' reverb every frame.
  EXPECT_TRUE(GetObjectDef(151).m_uTypeFlags & kObjectTypeRefreshRoomSends);
}

TEST_F(KestruneStartUpTest, TheGraphicsDetectionRunsWhileThePlayerHasNotChosen)
{
  // The table of known adapters, with the renderers this program meets.
  const std::filesystem::path table = std::filesystem::path(VANTRO_SOURCE_DIR) / kAutoDetectTablePath;
  // The known-adapter table is copied from the source tree, so the detection can find an entry for
  // the renderer in use. Without a match it prints the other of the two messages counted below.
  CTestWorkingDir::Put(kAutoDetectTablePath, CTestTempDir::ReadFile(table.string()));
  for (const char* settings : {"", kChosenVideo})
  {
    CTestWorkingDir::Put(kSettingsFile, settings);
    // Read from the whole output: the start-up's reports of effects missing
    // from this bare folder run past the log's tail.
    testing::internal::CaptureStdout();
    CKestrune game(&m_System);
    StartUp(game, "");
    const std::string log = testing::internal::GetCapturedStdout();
    // One detection prints one of the two messages, depending on whether the adapter is known.
    // Their sum is therefore 1 when it ran and 0 when a chosen resolution kept it from running,
    // whatever the machine.
    const int lines = CountOccurrences(log, " - Recommended Resolution ") +
                      CountOccurrences(log, " - No auto-detect settings found");
    EXPECT_EQ(lines, settings[0] ? 0 : 1) << settings;
    ASSERT_NE(GetGameState().m_spCurrentLevel, nullptr);
  }
}

TEST_F(KestruneStartUpTest, TheLootDocumentFillsTheLootTables)
{
  struct Row
  {
    const char* document; // null: no file
    std::vector<std::string> names;
  };
  // Besides the good document there is an array, an empty object and a text that breaks off. The
  // empty object is valid JSON, yet it is reported like the others, because a document that yields
  // no table counts as not loaded.
  const Row rows[] = {
    {R"({"bump_default": {"fruit": 1}, "old": {"depricate_to": "bump_default"}})", {"bump_default", "old"}},
    {R"([{"fruit": 1}])", {}},
    {"{}", {}},
    {"{\"broken\": ", {}},
  };
  for (const Row& row : rows)
  {
    CTestWorkingDir cwd;
    CTestEnv xdg("XDG_DATA_HOME", cwd.Path("xdg").c_str());
    // The fixture put its start data into the outer working folder. A row with a folder of its own
    // has to write that data again before the game can start.
    PutStartData();
    CTestWorkingDir::Put("data/text/loottables.json", row.document);
    LogTailClear();
    CKestrune game(&m_System);
    StartUp(game, "");
    std::vector<std::string> names;
    for (const CLootTable& table : GetLootTables())
      names.push_back(table.m_sName);
    EXPECT_EQ(names, row.names) << row.document;
    if (!row.names.empty())
    {
      EXPECT_EQ(GetLootTables()[1].m_sDeprecateTo, "bump_default");
    }
    EXPECT_EQ(CountOccurrences(LogTail(), "Could not load loottables"), row.names.empty() ? 1 : 0) << row.document;
    ASSERT_NE(GetGameState().m_spCurrentLevel, nullptr) << "the start goes on";
    EXPECT_EQ(GetGameState().m_spCurrentLevel->m_sName, "_start_screen");
  }
}

TEST_F(KestruneStartUpTest, TheEditorSavesItsSettingsAndStartsOnTheStartScreen)
{
  // The row for the boot logos is on as well, which makes the later check meaningful: the logos
  // stay away because of the editor and not because the setting was off.
  CTestWorkingDir::Put(kSettingsFile, std::string(kChosenVideo) + "editor_enabled;1\r\nui_show_boot_logos;1\r\n");
  CKestrune game(&m_System);
  StartUp(game, "");
  // The file is read back after the start-up, so it shows what the game saved. The save slot row
  // was not in the text written above, so its presence proves that the file was rewritten.
  const std::string saved = CTestWorkingDir::Get(kSettingsFile);
  // Saved as the player set them: the editor's row, not what it forces on.
  EXPECT_NE(saved.find("editor_enabled;1\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("editor_graybox_rendering_enabled"), std::string::npos) << saved;
  EXPECT_NE(saved.find("saveslot;0\r\n"), std::string::npos) << saved;
  EXPECT_FALSE(game.m_Frontend.m_bShowBootLogos) << "the editor goes straight in";
  ASSERT_NE(GetGameState().m_spCurrentLevel, nullptr);
  EXPECT_EQ(GetGameState().m_spCurrentLevel->m_sName, "_start_screen");
  EXPECT_EQ(game.m_Edit.m_pLevel, GetGameState().m_spCurrentLevel.get());
}

TEST_F(KestruneStartUpTest, SoundBanksLoadInOrderUntilOneFailsAndTheFixedObjectsAreRegistered)
{
  const char* const banks[] = {"init", "main", "backgrounds", "music", "physics", "cutscenes", "voice", "day1patch"};
  struct Row
  {
    const char* missing; // "" for none
    bool soundOff;
    int errors;
    int registered; // beside the listener the system registered
    bool remote;    // "debug_wise_remoteconnection"
  };
  // The three rows cover a full set of banks, a gap at the fourth bank and sound switched off. A
  // missing bank costs one error but no registered object, while with sound off nothing is loaded
  // or registered and the remote setting has no effect.
  const Row rows[] = {
    {"", false, 0, 4, true},
    {"music", false, 1, 4, false},
    {"", true, 0, 0, true},
  };
  for (const Row& row : rows)
  {
    CTestWorkingDir cwd;
    CTestEnv xdg("XDG_DATA_HOME", cwd.Path("xdg").c_str());
    PutStartData();
    if (row.remote)
      CTestWorkingDir::Put(kSettingsFile, std::string(kChosenVideo) + "debug_wise_remoteconnection;1\r\n");
    // The hook answers the engine's file requests from the row's folder and notes the names it was
    // asked for. It is declared before the game and outlives the engine, which is stopped at the
    // end of the row.
    CSoundTestHook hook(cwd.Path());
    ASSERT_EQ(StartSoundEngine(hook), "");
    CSoundBankData bank;
    for (uint32_t i = 0; i < 8; ++i)
    {
      if (row.missing == std::string(banks[i]))
        continue;
      // Each bank has its own id and one event on the same clip, with event ids from 501 upward
      // after the first bank. Event 501 thus belongs to the second bank, which still loads when
      // music is missing, and the check on the ball's object relies on that.
      bank.m_uId = 100 + i;
      bank.m_lMedia = {1};
      bank.m_lSounds = {ClipSound(1, 1, 0.0f, 0)};
      // The start-up sound is in the first bank.
      bank.m_lEvents = {PlayEvent(i == 0 ? 0xADA99E4Du : 500 + i, 1)};
      const std::vector<uint8_t> bytes = BankOf(bank);
      CTestWorkingDir::Put(std::string("data/sounds/windows/") + banks[i] + ".bnk",
                           std::string(bytes.begin(), bytes.end()));
    }
    const std::vector<uint8_t> clip = WaveOf(std::vector<int16_t>(4800, 1000));
    CTestWorkingDir::Put("1.wem", std::string(clip.begin(), clip.end()));
    CTestSystem system;
    system.m_Sound.m_bSoundOff = row.soundOff ? 1 : 0;
    // The listener that the system would have registered is counted in by hand, so the total
    // expected below is 1 plus the game's own objects.
    system.m_Sound.m_iRegisteredObjects = 1;
    LogTailClear();
    {
      CKestrune game(&system);
      StartUp(game, "");
      EXPECT_EQ(CountOccurrences(LogTail(), "Could not load soundbank"), row.errors) << row.missing;
      // Remote profiling is not offered here: the report, and play goes on.
      EXPECT_EQ(CountOccurrences(LogTail(), "WARNING: Wwise: Failed to init remote connection"),
                row.remote && !row.soundOff ? 1 : 0);
      EXPECT_FALSE(game.m_Config.m_bSoundRemoteConnected);
      EXPECT_EQ(system.m_Sound.m_iRegisteredObjects, 1 + row.registered) << row.missing;
      std::vector<std::string> opened;
      for (const std::string& name : hook.m_lOpened)
        if (name.find(".bnk") != std::string::npos)
          opened.push_back(name.substr(name.rfind('/') + 1));
      std::vector<std::string> expected;
      for (const char* name : banks)
      {
        if (row.soundOff)
          break;
        // The missing bank is part of the expected list because the game asks for it before it can
        // fail. With music missing the list is init, main, backgrounds and music, and the four
        // banks after it must not be asked for.
        expected.push_back(std::string(name) + ".bnk");
        if (row.missing == std::string(name))
          break;
      }
      EXPECT_EQ(opened, expected) << row.missing;
      AkPlayingID playing[4];
      // The count goes in as the size of the array and comes back as the number of playing sounds,
      // so it has to be set to 4 before the call.
      AkUInt32 count = 4;
      AK::SoundEngine::Query::GetPlayingIDsFromGameObject(1, count, playing);
      EXPECT_EQ(count, row.soundOff ? 0u : 1u) << "the start-up sound on \"global\"";
      if (!row.soundOff)
      {
        EXPECT_NE(AK::SoundEngine::PostEvent(501u, 2), AK_INVALID_PLAYING_ID) << "the ball's object plays";
      }
    }
    StopSoundEngine();
  }
}

// The batch's world: one area on the map and a one-row table per difficulty.
static void PutRandomizerWorld()
{
  PutLevel("_main_map", R"({"type": "levelinfo", "id": 1, "leveltype": "map"},)"
                        R"({"type": "map_area", "id": 2, "pos": "0,0", "level": "meadow"})");
  CTestWorkingDir::Put("data/text/randomizer_scripts.csv", "// none\r\n");
  for (const char* name : {"normal", "hard"})
    CTestWorkingDir::Put(std::string("data/text/randomizer_") + name + ".csv",
                         "name\titem\tobject\ttracker\trevealed\r\nBell\tbell\tmeadow:7\t\t0\r\n");
}

TEST_F(KestruneStartUpTest, ARandomizerBatchSetsUpEverySeedAndQuitsWithoutAStartLevel)
{
  PutRandomizerWorld();
  CKestrune game(&m_System);
  // The batch is the last option on the line and its ranges follow it. Hard 5 to 7 gives three
  // seeds and normal 9 gives one, so four files are expected.
  StartUp(game, "-windowed -randomizer_output hard:5-7,normal:9");
  for (const char* name : {"randomizer_hard_5.csv", "randomizer_hard_6.csv", "randomizer_hard_7.csv",
                           "randomizer_normal_9.csv"})
  {
    const std::string text = CTestWorkingDir::Get(name);
    // The seed is taken from the file name: what follows the last underscore is 5.csv, and
    // dropping the four characters of the extension leaves 5.
    const std::string seed = std::string(name).substr(std::string(name).rfind('_') + 1);
    const std::string difficulty = std::string(name).find("hard") != std::string::npos ? "hard" : "normal";
    EXPECT_EQ(text, "difficulty: " + difficulty + "\r\nseed: " + seed.substr(0, seed.size() - 4) +
                      "\r\n\r\nBell\tmeadow:7\tbell\r\n")
      << name;
  }
  EXPECT_FALSE(CTestWorkingDir::Exists("randomizer_hard_8.csv"));
  EXPECT_EQ(game.m_iQuit, 1);
  EXPECT_EQ(GetGameState().m_spCurrentLevel, nullptr);
  // The randomizer belongs to the global game state, which the fixture does not restore. It is
  // reset here so that a later test does not start with the last seed's placement.
  GetGameState().m_Randomizer = CRandomizer();
}

// A seed the solver finds no placement for fails the run, named; the other
// seeds still get their logs.
TEST_F(KestruneStartUpTest, ARandomizerBatchFailsNamingEverySeedWithoutAPlacement)
{
  PutRandomizerWorld();
  // The gate's key can only lie behind the gate on hard: no placement.
  CTestWorkingDir::Put("data/text/randomizer_hard.csv",
                       "name\titem\tobject\ttracker\trevealed\tkey\r\nGate\tkey\tmeadow:7\t\t0\t1\r\n");
  struct Row
  {
    const char* seeds;
    const char* error; // "" when the run succeeds
  };
  const Row rows[] = {
    {"normal:9", ""},
    {"normal:9,hard:5-6", "Randomizer batch failed: no placement for seed hard:5, hard:6"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.seeds);
    CTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    CKestrune game(&system);
    StartUp(game, (std::string("-windowed -randomizer_output ") + row.seeds).c_str());
    EXPECT_EQ(game.m_iQuit, 1);
    EXPECT_TRUE(CTestWorkingDir::Exists("randomizer_normal_9.csv"));
    EXPECT_FALSE(CTestWorkingDir::Exists("randomizer_hard_5.csv"));
    EXPECT_EQ(system.GetExitError(), row.error);
    if (row.error[0])
    {
      EXPECT_EQ(system.m_bBatch, 1) << "reported in the log, not in a dialog";
    }
    system.SetLogPath("");
    GetGameState().m_Randomizer = CRandomizer();
  }
}

TEST_F(KestruneStartUpTest, ARandomizerBatchOfTooManySeedsIsRefusedBeforeAnySetUp)
{
  PutRandomizerWorld();
  // Each seed writes a spoiler log: two thousand million of them is a typo.
  const char* lines[] = {"-windowed -randomizer_output normal:1-2000000000",
                         "-windowed -randomizer_output hard:1-600000,normal:1-600000"};
  for (const char* line : lines)
  {
    SCOPED_TRACE(line);
    CTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    LogTailClear();
    CKestrune game(&system);
    StartUp(game, line);
    EXPECT_FALSE(CTestWorkingDir::Exists("randomizer_normal_1.csv"));
    EXPECT_FALSE(CTestWorkingDir::Exists("randomizer_hard_1.csv"));
    EXPECT_EQ(game.m_iQuit, 1);
    EXPECT_EQ(CountOccurrences(LogTail(), "Randomizer batch refused"), 1) << LogTail();
    EXPECT_NE(system.GetExitError().find("Randomizer batch refused"), std::string::npos) << "the run fails";
    EXPECT_EQ(system.m_bBatch, 1) << "reported in the log, not in a dialog";
    system.SetLogPath("");
  }
  struct Count
  {
    const char* text;
    int64_t seeds;
  };
  // Both ends of a range count, so 5 to 7 is three seeds, and a reversed range counts as none. The
  // last case adds 2147483647 twice and gives 4294967294, which is more than a signed 32-bit sum
  // could hold.
  for (const Count& c : {Count{"hard:5-7,normal:9", 4}, Count{"veryhard:9-3", 0}, Count{"normal:1-1000000", 1000000},
                         Count{"normal:1-2147483647,hard:1-2147483647", 4294967294}})
    EXPECT_EQ(CountRandomizerSeeds(ParseRandomizerRanges(c.text)), c.seeds) << c.text;
}

TEST_F(KestruneStartUpTest, ABuildCacheWritesTheLogAndTheCachesAndQuits)
{
  PutLevel("intro_landing", R"({"type": "levelinfo", "id": 1, "map": "world"})");
  // The map is of the right type but has no area that names intro_landing. Both levels can
  // therefore be loaded and cached, and still the run has no world map to walk through.
  PutLevel("world", R"({"type": "levelinfo", "id": 1, "leveltype": "map"})");
  CKestrune game(&m_System);
  StartUp(game, "-build_cache");
  EXPECT_EQ(game.m_iQuit, 1);
  EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeDefault) << "the second round runs in the default mode";
  EXPECT_EQ(m_System.m_bBatch, 1);
  for (const char* level : {"intro_landing", "world", "_start_screen"})
    EXPECT_TRUE(CTestWorkingDir::Exists(std::string("processed/levels/") + level + "/level.lvl")) << level;
  // Both rounds ran their job; the map names no level of its own here (the
  // job over a map's levels is the test below).
  const std::string log = CTestWorkingDir::Get("log.txt");
  EXPECT_EQ(CountOccurrences(log, "'intro_landing' loaded"), 1) << "the second round sets it up again in place";
  // The message appears twice because the job runs in both rounds. The exit error checked below
  // must still list the problem once.
  EXPECT_EQ(CountOccurrences(log, "No map available"), 2) << log;
  EXPECT_EQ(CountOccurrences(log, "Load banks: "), 1) << "the second pass goes on with the first pass's log";
  // A world map that does not hold the level is no map to build: the run
  // ends as failed, naming it once for both rounds.
  EXPECT_EQ(m_System.GetExitError(), "Cache build \"build_cache\" failed:\n  No world map in level 'intro_landing'");
}

// A cache build on several threads loads the landing's world map beside
// the start-up's set-up when the map holds only kinds that read none of it;
// any other kind, or no map, leaves it to load with the other levels.
TEST_F(KestruneStartUpTest, AWorldMapOfMapKindsAloneLoadsAhead)
{
  CKestrune game(&m_System);
  // The game is started normally first, and the loading ahead is then called directly. This lets
  // the test look at the returned level itself, not just at the files of a cache build.
  StartUp(game, "");
  const std::string mapKinds = R"({"type": "levelinfo", "id": 1, "leveltype": "map"},
                                  {"type": "map_area", "id": 2, "pos": "0,0", "size": "512,512", "level": "intro_landing"},
                                  {"type": "map_link", "id": 3}, {"type": "camera_bound", "id": 4},
                                  {"type": "gfx", "id": 5, "pos": "0,0", "size": "64,64"})";
  struct CCase
  {
    const char* m_pLanding;
    std::string m_sWorld;
    bool m_bAhead;
  };
  // The cases put a foreign kind after the map kinds and one before them, so the whole object list
  // has to be looked at. Two more leave out the map's name or name a map that does not exist. The
  // last case, with map kinds alone, is the one that loads.
  const CCase cases[] = {
      {R"({"type": "levelinfo", "id": 1, "map": "world"})", mapKinds + R"(, {"type": "bumper", "id": 6})", false},
      {R"({"type": "levelinfo", "id": 1, "map": "world"})", R"({"type": "chest", "id": 6}, )" + mapKinds, false},
      {R"({"type": "levelinfo", "id": 1})", mapKinds, false},
      {R"({"type": "levelinfo", "id": 1, "map": "nowhere"})", mapKinds, false},
      {R"({"type": "levelinfo", "id": 1, "map": "world"})", mapKinds, true},
  };
  for (const CCase& c : cases)
  {
    PutLevel("intro_landing", c.m_pLanding);
    PutLevel("world", c.m_sWorld);
    const std::shared_ptr<CLevel> map = game.LoadMapLevelAhead();
    ASSERT_EQ(map != nullptr, c.m_bAhead) << c.m_pLanding << "\n" << c.m_sWorld;
    if (map)
    {
      EXPECT_EQ(map->m_sName, "world");
      EXPECT_EQ(map->GetLoadState(), kResourceLoaded);
    }
  }
}

TEST_F(KestruneStartUpTest, TheProgramBuildsItsCachesAndEndsBeforeItsLoop)
{
  // The child process inherits the working folder and the environment, so the files and variables
  // set here are what the program sees. The test is skipped when the program was not built.
  const std::string program = std::string(VANTRO_TOOLS_DIR) + "/kestrune";
  if (!std::filesystem::exists(program))
    GTEST_SKIP() << "the program is not built beside the tests";
  PutLevel("intro_landing", R"({"type": "levelinfo", "id": 1, "map": "world"})");
  PutLevel("world", R"({"type": "levelinfo", "id": 1, "leveltype": "map"},
                       {"type": "map_area", "id": 2, "pos": "0,0", "size": "512,512", "level": "intro_landing"},
                       {"type": "map_area", "id": 3, "pos": "2000,0", "size": "512,512", "level": "cave"})");
  PutLevel("cave", "");
  // The drivers that need no screen and no sound device let the program run on a machine without a
  // desktop. DISPLAY is removed so that no running one is picked up.
  CTestEnv video("SDL_VIDEODRIVER", "offscreen");
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  CTestEnv display("DISPLAY", nullptr);
  EXPECT_EQ(Sys_SpawnProcess({program, "-windowed", "-build_cache"}, true, true), 0);
  const std::string log = CTestWorkingDir::Get("log.txt");
  EXPECT_EQ(CountOccurrences(log, "No map available"), 0) << log;
  EXPECT_EQ(CountOccurrences(log, "ExitError"), 0) << log;
  EXPECT_EQ(CountOccurrences(log, "Load banks: "), 1) << "one log for the whole run";
  for (const char* level : {"intro_landing", "world", "cave", "_start_screen"})
    EXPECT_TRUE(CTestWorkingDir::Exists(std::string("processed/levels/") + level + "/level.lvl")) << level;
  // Only the trailing option counts.
  std::filesystem::remove_all("processed/levels");
  std::filesystem::remove("log.txt");
  // The chunk list's folder is missing here: the job fails, and says so.
  EXPECT_EQ(Sys_SpawnProcess({program, "-build_cache ", "-build_xboxone_chunk_xml"}, true, true), 1);
  EXPECT_FALSE(CTestWorkingDir::Exists("log.txt"));
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/levels/intro_landing/level.lvl"));

  // Run one folder down, beside a folder the list can be written into.
  CTestWorkingDir::Put(std::string("game/") + kDataFolderProbe, "png");
  std::filesystem::create_directories(kConsoleChunkListFolderForTest);
  // The program looks for the list's folder beside its working folder, so the run moves into game,
  // where the probe file is. The way back has to be made before the relative paths below are used.
  std::filesystem::current_path("game");
  EXPECT_EQ(Sys_SpawnProcess({program, "-build_xboxone_chunk_xml"}, true, true), 0);
  EXPECT_NE(CTestWorkingDir::Get(std::string("../") + kConsoleChunkListFolderForTest + "/chunks.xml").find("<Package>"),
            std::string::npos);
  std::filesystem::current_path("..");
  // Whatever the build could not load ends the program with exit code 1
  // and the report in the log: the start level, the world map, a level of
  // the map, a finishing level whose file is there but broken.
  struct Row
  {
    const char* level;
    const char* text; // nullptr: the level's folder is removed
    const char* report;
  };
  const Row rows[] = {
    {"intro_landing", nullptr,
     "Level 'intro_landing' did not load: data/levels/intro_landing/level.json: no such file"},
    {"world", nullptr, "No world map in level 'intro_landing'"},
    {"cave", nullptr, "Level 'cave' did not load: data/levels/cave/level.json: no such file"},
    {"qa_all_dialog", R"({"objects": [)", "Level 'qa_all_dialog' did not load: data/levels/qa_all_dialog/level.json: "
                                         "JSON parse error: Invalid value. (line 1)"},
  };
  // The good texts are read once before the loop, because the rows delete these levels and later
  // rows need them again.
  const std::string world = CTestWorkingDir::Get("data/levels/world/level.json");
  const std::string start = CTestWorkingDir::Get("data/levels/intro_landing/level.json");
  for (const Row& row : rows)
  {
    // Every row begins with all the levels intact and no output, and then just one level is
    // removed or broken. A failure can therefore be traced to the level the row names.
    std::filesystem::remove_all("processed");
    std::filesystem::remove("log.txt");
    PutLevel("cave", "");
    CTestWorkingDir::Put("data/levels/world/level.json", world);
    CTestWorkingDir::Put("data/levels/intro_landing/level.json", start);
    std::filesystem::remove_all("data/levels/qa_all_dialog");
    if (row.text)
      CTestWorkingDir::Put(std::string("data/levels/") + row.level + "/level.json", row.text);
    else
      std::filesystem::remove_all(std::string("data/levels/") + row.level);
    EXPECT_EQ(Sys_SpawnProcess({program, "-windowed", "-build_cache"}, true, true), 1) << row.level;
    const std::string failed = CTestWorkingDir::Get("log.txt");
    EXPECT_EQ(CountOccurrences(failed, "ExitError: Cache build \"build_cache\" failed:"), 1) << failed;
    EXPECT_EQ(CountOccurrences(failed, std::string("\n  ") + row.report + "\n"), 2) << failed;
    // The start screen's cache exists although the run failed, so an error is collected and
    // reported at the end and does not stop the build at once.
    EXPECT_TRUE(CTestWorkingDir::Exists("processed/levels/_start_screen/level.lvl")) << "the rest is built";
  }
}

TEST_F(KestruneTest, AChunkListThatCannotBeWrittenFailsTheRun)
{
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  // The two results differ in the exit error and the batch flag and agree in the quit flag: the
  // program ends after the list either way, and just the failure is reported.
  for (const int result : {0, 1})
  {
    SCOPED_TRACE(result);
    CTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    system.m_iChunkListResult = result;
    CKestrune game(&system);
    game.ParseCommandLine("-build_xboxone_chunk_xml", false);
    EXPECT_EQ(system.m_iChunkLists, 1);
    EXPECT_EQ(game.m_iQuit, 1);
    EXPECT_EQ(system.HasExitError(), result != 0) << system.GetExitError();
    EXPECT_EQ(system.m_bBatch, result != 0 ? 1 : 0);
  }
}

TEST_F(KestruneStartUpTest, TheOtherCacheBuildsRunTheirJobOrNone)
{
  struct Row
  {
    const char* line;
    bool levelsLoaded;
  };
  // The demo build runs a job that loads levels, and the minimal build stops after what Init has
  // cached. Both end in the demo mode.
  const Row rows[] = {{"-build_cache_demo", true}, {"-build_cache_minimal", false}};
  // (The demo's own levels need a world map naming the level: the job test below.)
  for (const Row& row : rows)
  {
    CTestWorkingDir cwd;
    CTestEnv xdg("XDG_DATA_HOME", cwd.Path("xdg").c_str());
    PutStartData();
    PutLevel("intro_landing", R"({"type": "levelinfo", "id": 1, "map": "world"})");
    PutLevel("world", R"({"type": "levelinfo", "id": 1, "leveltype": "map"})");
    PutLevel("jungle_roots", "");
    CTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    {
      CKestrune game(&system);
      game.ParseCommandLine(row.line, false);
      game.Init();
      // The file is looked for between Init and the second pass, so it must come from Init. After
      // the second pass it could no longer be told who wrote it.
      const bool startScreen = CTestWorkingDir::Exists("processed/levels/_start_screen/level.lvl");
      game.ParseCommandLine(row.line, true);
      EXPECT_EQ(game.m_iQuit, 1) << row.line;
      EXPECT_EQ(g_GameServices.m_iGameMode, kGameModeDemo) << row.line;
      EXPECT_TRUE(startScreen) << "Init reached the start screen in editor mode";
      EXPECT_EQ(CTestWorkingDir::Exists("processed/levels/intro_landing/level.lvl"), row.levelsLoaded) << row.line;
      EXPECT_EQ(CountOccurrences(CTestWorkingDir::Get("log.txt"), "No map available"), row.levelsLoaded ? 1 : 0)
          << "the demo's job ran once";
    }
    system.SetLogPath("");
  }
}

TEST_F(KestruneStartUpTest, TheCacheJobLoadsEveryLevelOfTheWorldMap)
{
  PutLevel("here", R"({"type": "levelinfo", "id": 1, "map": "world"})");
  PutLevel("world", R"({"type": "levelinfo", "id": 1, "leveltype": "map"})");
  PutLevel("cave", "");
  PutLevel("hill", "");
  PutLevel("lake", "");
  PutLevel("_template_new", "");
  PutLevel("qa_all_dialog", "");
  CKestrune game(&m_System);
  StartUp(game, "");
  EXPECT_FALSE(game.m_Edit.m_Worker.StartJob("build_cache")) << "without \"editor_enabled\" the editor fills no table";
  // The job table is filled by hand because the editor is off in this run. Before this call even
  // the correct name is refused, and afterwards an unknown or null name still is.
  game.m_Edit.m_Worker.InitJobs();
  EXPECT_FALSE(game.m_Edit.m_Worker.StartJob("BUILD_CACHE")) << "names are case-sensitive";
  EXPECT_FALSE(game.m_Edit.m_Worker.StartJob(nullptr));

  // At the start screen there is no world map.
  LogTailClear();
  ASSERT_TRUE(game.m_Edit.m_Worker.StartJob("build_cache"));
  // The job runs on a worker thread, so its messages and files can be checked only after Join has
  // waited for its end.
  game.m_Edit.m_Worker.Join();
  EXPECT_EQ(CountOccurrences(LogTail(), "No map available"), 1);

  GetLevelHandler().LoadLevel("here", true, false);
  ASSERT_EQ(GetGameState().m_spCurrentLevel->m_sName, "here");
  // The map_area kind cannot name its level yet: the map and its areas are
  // given by hand.
  std::shared_ptr<CLevel> world = GetLevelResource(&game.m_ResourceHandler, "world");
  ASSERT_EQ(world->GetLoadState(), kResourceLoaded);
  std::shared_ptr<CLevel> here = GetGameState().m_spCurrentLevel;
  // The world map is attached to the level by hand, since the job finds its list of levels through
  // the current level's map.
  here->m_spMapLevel = world;
  // Progress is the position among all four areas, also counting the one without a name: cave is 1
  // of 4 or 25%, hill 50% and lake 100%. The nameless area would be 75% and prints nothing.
  const char* const names[] = {"cave", "hill", "", "lake"};
  std::vector<std::shared_ptr<CNamedMapArea>> areas;
  world->m_lMapAreas.clear();
  for (const char* name : names)
  {
    auto area = std::make_shared<CNamedMapArea>();
    area->m_iKind = 101;
    area->m_sLevel = name;
    area->m_pLevel = world.get();
    areas.push_back(area);
    // The map's list holds plain pointers, and the vector of shared pointers owns the areas. The
    // areas have to stay alive for as long as the list can be walked by a job.
    world->m_lMapAreas.push_back(area.get());
  }
  // The build loads every language's texts and leaves the one in use.
  game.m_Localization.LoadLanguage("de");
  LogTailClear();
  ASSERT_TRUE(game.m_Edit.m_Worker.StartJob("build_cache"));
  game.m_Edit.m_Worker.Join();
  EXPECT_EQ(game.m_Localization.m_sLanguage, "de");
  const std::string log = LogTail();
  const size_t cave = log.find("cave (25%)");
  const size_t hill = log.find("hill (50%)");
  const size_t lake = log.find("lake (100%)");
  const size_t finish = log.find("Finishing up (100%)");
  ASSERT_NE(finish, std::string::npos) << log;
  // A message that was not found has the largest possible position, so it fails the comparison
  // with the one after it. The order checks thus also prove that all three levels were reported.
  EXPECT_LT(cave, hill);
  EXPECT_LT(hill, lake);
  EXPECT_LT(lake, finish);
  EXPECT_EQ(CountOccurrences(log, "(75%)"), 0) << "the area without a level";
  for (const char* level : {"cave", "hill", "lake", "_template_new", "qa_all_dialog"})
    EXPECT_TRUE(CTestWorkingDir::Exists(std::string("processed/levels/") + level + "/level.lvl")) << level;
  EXPECT_FALSE(game.m_Edit.m_Worker.m_bBatchJob);
  EXPECT_EQ(GetGameState().m_spCurrentLevel->m_sName, "_start_screen") << "the last finishing level";

  // The demo's levels, without progress.
  const char* const demo[] = {"intro_landing",       "intro_landing_left",    "intro_landing_upper",
                              "intro_landing_right", "intro_landing_creepy_cavern", "jungle_roots",
                              "hub_left_lemur_lane", "hub_left_lofty_logo",   "hub_cliffside_creek",
                              "hub_obtainium_outland", "hub_soaring_stone",   "jungle_spikey_stockade"};
  for (const char* level : demo)
    PutLevel(level, "");
  GetLevelHandler().LoadLevel("here", true, false);
  // The first job left the start screen as the current level, so the level is loaded again. It
  // must be the same object as before, because the map attached by hand exists on that object
  // alone.
  ASSERT_EQ(GetGameState().m_spCurrentLevel.get(), here.get());
  LogTailClear();
  ASSERT_TRUE(game.m_Edit.m_Worker.StartJob("build_cache_demo"));
  game.m_Edit.m_Worker.Join();
  for (const char* level : demo)
    EXPECT_TRUE(CTestWorkingDir::Exists(std::string("processed/levels/") + level + "/level.lvl")) << level;
  EXPECT_EQ(CountOccurrences(LogTail(), "jungle_roots ("), 0);
  EXPECT_EQ(CountOccurrences(LogTail(), "Finishing up (100%)"), 1);
  EXPECT_EQ(CountOccurrences(LogTail(), "qa_all_dialog"), 0) << "not a demo level";
  here->m_spMapLevel.reset();
  // The link and the list are cleared before the test's areas are destroyed. The list would
  // otherwise keep pointers to freed objects while the game shuts down.
  world->m_lMapAreas.clear();
}

TEST_F(KestruneStartUpTest, AResizeSetsTheRenderSize)
{
  CKestrune game(&m_System);
  StartUp(game, "");
  game.OnResize(0, CIntPoint{1280, 720});
  EXPECT_EQ(m_System.m_pDisplay->m_aImages[0].m_iWidth, 1280);
  EXPECT_EQ(game.m_FullscreenHandler.m_RenderSize.x, 1280);
  EXPECT_EQ(game.m_FullscreenHandler.m_RenderSize.y, 720);
  // A square window of 1000 keeps its width, and the height becomes 1000 x 9 / 16 = 562.5, rounded
  // up to 563.
  game.OnResize(0, CIntPoint{1000, 1000});
  EXPECT_EQ(game.m_FullscreenHandler.m_RenderSize.x, 1000);
  EXPECT_EQ(game.m_FullscreenHandler.m_RenderSize.y, 563) << "16:9 inside the window";
  EXPECT_FALSE(game.m_Edit.m_bPickRefresh) << "no editor, no pick image";
  game.m_Config.m_bEditorEnabled = true;
  game.OnResize(0, CIntPoint{1280, 720});
  EXPECT_TRUE(game.m_Edit.m_bPickRefresh) << "the editor's pick image follows the size";
  // The editor was switched on just for the one check, and it is switched off again before the
  // game is destroyed.
  game.m_Config.m_bEditorEnabled = false;
}

TEST_F(KestruneTest, DestructionJoinsTheLoaderBeforeTheResourcesGo)
{
  auto game = std::make_unique<CKestrune>(&m_System);
  auto resource = std::make_shared<CSlowResource>();
  // Registering queues the load on the loader thread and returns at once. The check on the next
  // line depends on that, as the load takes at least 100 milliseconds.
  game->m_ResourceHandler.RegisterResource(resource.get(), kKindJson, "slow", 0, false);
  ASSERT_FALSE(resource->m_bLoaded);
  // The destructor has to wait for the loader first. If the registrations went earlier, the thread
  // could still be working on a resource that the handler no longer knows.
  game.reset();
  EXPECT_TRUE(resource->m_bLoaded) << "the queued load finished first";
  EXPECT_EQ(resource->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(resource->m_pOwner, nullptr) << "then the registrations went";
}

TEST_F(KestruneTest, DestructionReleasesTheKindsIconsAndEndsTheWatchdog)
{
  // These images sit in the global table of object kinds and not in the game, so destroying the
  // game would not free them by itself. One of each sort is created, on two different kinds.
  CImageD3D& icon = GetObjectDef(7).m_EditIcon;
  CImageD3D& second = GetObjectDef(151).m_SecondImage;
  icon.Create(4, 4, ImageFormat_BGRA, ImageFlag_NeverDirty);
  second.Create(4, 4, ImageFormat_BGRA, ImageFlag_NeverDirty);
  const std::string name = GetObjectDef(7).m_sDisplayName;
  auto game = std::make_unique<CKestrune>(&m_System);
  // The threshold is set before the thread starts, and the test checks that the thread is running.
  // The reset below then has to end a live thread.
  game->m_SlowdownBreak.m_iThresholdMs = 1000;
  game->m_SlowdownBreak.Start("_SlowdownBreak", kThreadPriorityAboveNormal, 0);
  ASSERT_TRUE(game->m_SlowdownBreak.IsRunning());
  game.reset();
  EXPECT_FALSE(icon.IsCreated());
  EXPECT_FALSE(second.IsCreated());
  EXPECT_EQ(GetObjectDef(7).m_sDisplayName, name) << "the kinds are described once per run";
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
  {
    EXPECT_FALSE(GetObjectDef(kind).m_EditIcon.IsCreated()) << kind;
    EXPECT_FALSE(GetObjectDef(kind).m_SecondImage.IsCreated()) << kind;
  }
}

TEST_F(KestruneTest, DestructionLetsGoOfWhatTheHeroHolds)
{
  auto game = std::make_unique<CKestrune>(&m_System);
  auto impact = std::make_shared<CImageD3D>();
  auto anim = std::make_shared<CAnimObject2DRef>();
  const std::weak_ptr<CImageD3D> heldImpact = impact;
  const std::weak_ptr<CAnimObject2DRef> heldAnim = anim;
  // Moving the pointers leaves the hero as the one owner, with the animation held in two of its
  // fields. It expires only if both fields are cleared, so forgetting one would be noticed.
  GetHero().m_spImpactImage = std::move(impact);
  GetHero().m_spSlugVacAnim = anim;
  GetHero().m_spExtraAnim = std::move(anim);
  GetHero().m_iState = CKestrune_Bo::State_Walk;
  game.reset();
  EXPECT_TRUE(heldImpact.expired());
  EXPECT_TRUE(heldAnim.expired());
  // The hero is a global and outlives the game, so its state has to be put back too, or the next
  // game would begin with a walking hero.
  EXPECT_EQ(GetHero().m_iState, CKestrune_Bo::State_Inside);
}

TEST_F(KestruneStartUpTest, TheWatchdogStartsOnlyWithAThreshold)
{
  for (int32_t threshold : {0, 500})
  {
    auto game = std::make_unique<CKestrune>(&m_System);
    EXPECT_EQ(game->m_SlowdownBreak.m_iThresholdMs.load(), 0);
    // The threshold is set between construction and start-up, because the start-up decides whether
    // to start the thread. A new game begins with 0, which means no watchdog.
    game->m_SlowdownBreak.m_iThresholdMs = threshold;
    StartUp(*game, "");
    EXPECT_EQ(game->m_SlowdownBreak.IsRunning(), threshold != 0) << threshold;
    EXPECT_EQ(game->m_SlowdownBreak.m_pApp, game.get());
    game.reset();
  }
}
