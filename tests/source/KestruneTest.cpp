#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "Kestrune.h"
#include "Kestrune_Fingerprint.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
class CChunkCountingSystem : public CSystem_Win32
{
public:
  int m_iChunkLists = 0;

protected:
  int WriteConsoleChunkList() override
  {
    ++m_iChunkLists;
    return 0;
  }
};
} // namespace

TEST(KestruneCommandLine, FirstPassSetsTitleAndCreatesThePerUserFolder)
{
  CTestWorkingDir cwd;
  CTestEnv xdg("XDG_DATA_HOME", cwd.Path("xdg").c_str());
  CSystem_Win32 system;
  CKestrune game(&system);
  game.ParseCommandLine("", false);
  EXPECT_EQ(system.m_sTitle, "Marrowpine");
  EXPECT_EQ(std::string(FileGetSaveRoot()), cwd.Path("xdg") + "/Hollowbeck/Marrowpine/");
  EXPECT_TRUE(std::filesystem::is_directory(cwd.Path("xdg/Hollowbeck/Marrowpine")));
  EXPECT_EQ(game.m_iQuit, 0);
  EXPECT_EQ(system.m_bBatch, 0);
}

TEST(KestruneCommandLine, WithoutAPerUserFolderSavesStayInTheWorkingFolder)
{
  CTestWorkingDir cwd;
  CTestEnv xdg("XDG_DATA_HOME", nullptr);
  CTestEnv home("HOME", nullptr);
  CSystem_Win32 system;
  CKestrune game(&system);
  testing::internal::CaptureStdout();
  game.ParseCommandLine("", false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("saves stay in saves/"), std::string::npos);
  EXPECT_STREQ(FileGetSaveRoot(), "");
  char mapped[256];
  EXPECT_STREQ(FileMapPath(mapped, "saves/config.csv"), "saves/config.csv");
}

TEST(KestruneCommandLine, OnlyTheLastOptionOnTheLineActs)
{
  struct Row
  {
    const char* line;
    bool cacheBuild;
    bool chunkList;
  };
  const Row rows[] = {
    {"-build_cache", true, false},
    {"-windowed -build_cache_demo", true, false},
    {"-build_cache_minimal", true, false},
    {"-build_cache ", false, false},
    {"-build_cache -other", false, false},
    {"-build_xboxone_chunk_xml", false, true},
    {"", false, false},
  };
  for (const Row& row : rows)
  {
    CTestWorkingDir cwd;
    CTestEnv xdg("XDG_DATA_HOME", cwd.Path("xdg").c_str());
    CTestWorkingDir::Put("log.txt", "old");
    CChunkCountingSystem system;
    CKestrune game(&system);
    game.ParseCommandLine(row.line, false);
    EXPECT_EQ(system.m_bBatch != 0, row.cacheBuild) << row.line;
    EXPECT_EQ(system.GetLogPath(), row.cacheBuild ? "log.txt" : "") << row.line;
    EXPECT_EQ(CTestWorkingDir::Exists("log.txt"), !row.cacheBuild) << row.line; // the old log is removed
    EXPECT_EQ(system.m_iChunkLists, row.chunkList ? 1 : 0) << row.line;
    EXPECT_EQ(game.m_iQuit, row.chunkList ? 1 : 0) << row.line;
    system.SetLogPath("");
  }
  EXPECT_TRUE(CommandLineEndsWith("a -x", "-x"));
  EXPECT_FALSE(CommandLineEndsWith("-x ", "-x"));
  EXPECT_FALSE(CommandLineEndsWith(nullptr, "-x"));
}

TEST(KestruneInit, DescribesEveryKindAndComputesTheFingerprint)
{
  CSystem_Win32 system;
  CKestrune game(&system);
  EXPECT_EQ(game.m_uObjectKindFingerprint, 0u);
  game.Init();
  EXPECT_NE(game.m_uObjectKindFingerprint, 0u);
  EXPECT_EQ(game.m_uObjectKindFingerprint, ComputeObjectKindFingerprint());
  EXPECT_EQ(GetObjectDef(3).m_sDisplayName, "Link Basic");
  // The ball's sounds take the sound areas' reverb every frame.
  EXPECT_TRUE(GetObjectDef(151).m_uTypeFlags & kObjectTypeRefreshRoomSends);
}
