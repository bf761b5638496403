#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../TestEnv.h"
#include "../TestTemp.h"
#include "Vantro/Platform/Store.h"

namespace
{
// A store in a fresh folder, stopped and forgotten afterwards.
class StoreTest : public testing::Test
{
protected:
  void TearDown() override
  {
    SteamAPI_Shutdown();
    Sys_StoreSetFolder("");
  }
  void Start()
  {
    Sys_StoreSetFolder(m_Dir.Path("store"));
    ASSERT_TRUE(SteamAPI_Init());
  }
  std::string Read(const std::string& leaf) { return CTestTempDir::ReadFile(m_Dir.Path("store/" + leaf)); }

  CTestEnv m_Env{"VANTRO_STORE_DIR", nullptr};
  CTestTempDir m_Dir;
};
} // namespace

TEST_F(StoreTest, NotRunningUnlessAFolderIsNamed)
{
  EXPECT_FALSE(SteamAPI_Init());
  EXPECT_EQ(SteamUserStats(), nullptr);
  EXPECT_EQ(SteamApps(), nullptr);
  EXPECT_EQ(SteamFriends(), nullptr);
  EXPECT_EQ(SteamRemoteStorage(), nullptr);
  SteamAPI_Shutdown(); // harmless without a start

  setenv("VANTRO_STORE_DIR", m_Dir.Path("from-env").c_str(), 1);
  ASSERT_TRUE(SteamAPI_Init());
  EXPECT_NE(SteamRemoteStorage(), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(m_Dir.Path("from-env/remote")));
  SteamAPI_Shutdown();
  EXPECT_EQ(SteamUserStats(), nullptr);
}

TEST_F(StoreTest, AchievementsAndStatisticsReachTheirFilesOnStore)
{
  Start();
  ISteamUserStats* stats = SteamUserStats();
  EXPECT_FALSE(stats->SetAchievement("ACH_FIRST")); // statistics not requested yet
  ASSERT_TRUE(stats->RequestCurrentStats());
  EXPECT_TRUE(stats->SetAchievement("ACH_FIRST"));
  EXPECT_TRUE(stats->SetAchievement("ACH_B"));
  EXPECT_TRUE(stats->SetStat("fruitcollected", 12));
  EXPECT_FALSE(stats->SetStat("bad=name", 1));
  EXPECT_EQ(Read("achievements.txt"), ""); // nothing stored yet
  ASSERT_TRUE(stats->StoreStats());
  EXPECT_EQ(Read("achievements.txt"), "ACH_B\nACH_FIRST\n");
  EXPECT_EQ(Read("stats.txt"), "fruitcollected=12\n");

  // A later run reads them back.
  SteamAPI_Shutdown();
  Start();
  stats = SteamUserStats();
  ASSERT_TRUE(stats->RequestCurrentStats());
  bool achieved = false;
  EXPECT_TRUE(stats->GetAchievement("ACH_FIRST", &achieved));
  EXPECT_TRUE(achieved);
  EXPECT_TRUE(stats->GetAchievement("ACH_OTHER", &achieved));
  EXPECT_FALSE(achieved);
  int32_t value = 0;
  EXPECT_TRUE(stats->GetStat("fruitcollected", &value));
  EXPECT_EQ(value, 12);

  ASSERT_TRUE(stats->ResetAllStats(true));
  ASSERT_TRUE(stats->StoreStats());
  EXPECT_EQ(Read("achievements.txt"), "");
  EXPECT_EQ(Read("stats.txt"), "");
}

// Files the store did not write: values beyond the int range are held at
// its ends, and a line whose name no statistic or achievement can have
// (a zero byte in it, a carriage return inside) is dropped, not kept
// unreachable in the file for good.
TEST_F(StoreTest, HostileStatisticsFilesReadAsTheGameCanAskForThem)
{
  std::filesystem::create_directories(m_Dir.Path("store"));
  std::ofstream(m_Dir.Path("store/stats.txt"), std::ios::binary)
      << std::string("big=99999999999\nsmall=-99999999999\nzero\0byte=4\nin\rside=5\nfine=7\r\n", 65);
  std::ofstream(m_Dir.Path("store/achievements.txt"), std::ios::binary) << std::string("ACH_A\nACH\0B\n", 12);
  Start();
  ISteamUserStats* stats = SteamUserStats();
  ASSERT_TRUE(stats->RequestCurrentStats());
  struct Row
  {
    const char* m_pName;
    int32_t m_iValue;
  };
  const Row rows[] = {{"big", 2147483647}, {"small", -2147483647 - 1}, {"fine", 7}};
  for (const Row& row : rows)
  {
    int32_t value = 0;
    EXPECT_TRUE(stats->GetStat(row.m_pName, &value)) << row.m_pName;
    EXPECT_EQ(value, row.m_iValue) << row.m_pName;
  }
  ASSERT_TRUE(stats->StoreStats());
  EXPECT_EQ(Read("stats.txt"), "big=2147483647\nfine=7\nsmall=-2147483648\n");
  EXPECT_EQ(Read("achievements.txt"), "ACH_A\n");
}

TEST_F(StoreTest, RemoteStorageKeepsOneFilePerEntry)
{
  Start();
  ISteamRemoteStorage* remote = SteamRemoteStorage();
  ASSERT_TRUE(remote->FileWrite("slot2.sav", "bb", 2));
  ASSERT_TRUE(remote->FileWrite("slot1.sav", "aaaa", 4));
  ASSERT_TRUE(remote->FileWrite("slot1.sav", "aaa", 3)); // replaced
  EXPECT_EQ(Read("remote/slot1.sav"), "aaa");
  EXPECT_TRUE(remote->FileExists("slot1.sav"));
  EXPECT_FALSE(remote->FileExists("slot3.sav"));
  EXPECT_EQ(remote->GetFileSize("slot1.sav"), 3);
  EXPECT_EQ(remote->GetFileSize("slot3.sav"), 0);

  char buffer[8] = {};
  EXPECT_EQ(remote->FileRead("slot1.sav", buffer, sizeof(buffer)), 3);
  EXPECT_EQ(std::string(buffer, 3), "aaa");
  EXPECT_EQ(remote->FileRead("slot1.sav", buffer, 2), 2);
  EXPECT_EQ(remote->FileRead("slot3.sav", buffer, 2), 0);

  ASSERT_EQ(remote->GetFileCount(), 2);
  int32_t size = -1;
  EXPECT_STREQ(remote->GetFileNameAndSize(0, &size), "slot1.sav");
  EXPECT_EQ(size, 3);
  EXPECT_STREQ(remote->GetFileNameAndSize(1, &size), "slot2.sav");
  EXPECT_EQ(size, 2);
  EXPECT_STREQ(remote->GetFileNameAndSize(2, &size), "");

  EXPECT_TRUE(remote->FileDelete("slot2.sav"));
  EXPECT_FALSE(remote->FileDelete("slot2.sav"));
  EXPECT_EQ(remote->GetFileCount(), 1);

  // Names with folders, or that are not names at all, are refused.
  const char* refused[] = {"", ".", "..", "a/b.sav", "..\\x", nullptr};
  for (const char* name : refused)
  {
    EXPECT_FALSE(remote->FileWrite(name, "x", 1)) << (name ? name : "(null)");
    EXPECT_FALSE(remote->FileExists(name));
  }
  EXPECT_FALSE(remote->FileWrite(std::string(256, 'n').c_str(), "x", 1));
  EXPECT_TRUE(remote->FileWrite(std::string(255, 'n').c_str(), "x", 1));
}

TEST_F(StoreTest, LanguageAndStoreOverlay)
{
  Start();
  EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "english");
  SteamAPI_Shutdown();
  std::ofstream(m_Dir.Path("store/language")) << "koreana\n";
  Start();
  EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "koreana");
  // A file with control bytes in it names no language: the default stays.
  for (const std::string& text : {std::string("\0\0\0", 3), std::string("ger\x01man")})
  {
    SteamAPI_Shutdown();
    std::ofstream(m_Dir.Path("store/language"), std::ios::binary) << text;
    Start();
    EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "english");
  }

  SteamFriends()->ActivateGameOverlayToStore(1234, kOverlayToStoreAddToCartAndShow);
  SteamFriends()->ActivateGameOverlayToStore(99, 0);
  EXPECT_EQ(Read("overlay.txt"), "store 1234 2\nstore 99 0\n");
}
