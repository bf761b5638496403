/*
 * Feeds CSoundBankInfo JSON texts, mostly as a file in a fresh working folder, and checks the list
 * of events it makes of them. Load reads the file and keeps its text, and the entries' names point
 * into that text. What state the object is in decides whether a later Load reads the file again,
 * so the order of the calls matters in both tests.
 */
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise_SoundBankInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "../../TestCwd.h"

namespace
{
const char kInfoPath[] = "data/sounds/windows/soundbanksinfo.json";

// Ids and durations count only as strings here: the number 15 gives the id 0 and the number 4 a
// duration of 0. The bank "init" has no event list and adds nothing.
const char kTwoBanks[] = R"({"SoundBanksInfo": {"SoundBanks": [
  {"ShortName": "main", "IncludedEvents": [
    {"Name": "Play_Flipper", "Id": "2977456220", "DurationMin": "0.5", "DurationMax": "1.5"},
    {"Name": "Play_Loop", "Id": "12", "DurationMin": "3"},
    {"Name": "", "Id": "13"},
    {"Id": "14"},
    {"Name": "No_Id", "DurationMin": 4, "DurationMax": "2"},
    {"Name": "Esc\"aped", "Id": 15}
  ]},
  {"ShortName": "init"},
  {"ShortName": "music", "IncludedEvents": [{"Name": "Play_Music", "Id": "99", "DurationMin": "2", "DurationMax": "4"}]}
]}})";
} // namespace

TEST(SoundBankInfo, ListsTheEventsOfEveryBank)
{
  CTestWorkingDir cwd;
  CTestWorkingDir::Put(kInfoPath, kTwoBanks);
  CSoundBankInfo info;
  testing::internal::CaptureStdout();
  info.Load();
  std::string log = testing::internal::GetCapturedStdout();
  // The two events without a name are skipped, each with an assertion.
  size_t first = log.find("Sound_Wwise_SoundBankInfo.cpp:");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Sound_Wwise_SoundBankInfo.cpp:", first + 1), std::string::npos);

  struct Row
  {
    const char* name;
    uint32_t id;
    float duration;
  };
  // The duration is half the sum of shortest and longest, a missing one counting as 0: (0.5 + 1.5)
  // / 2 is 1, (3 + 0) / 2 is 1.5, and No_Id with (0 + 2) / 2 is 1.
  const Row rows[] = {
    {"Play_Flipper", 2977456220u, 1.0f}, // the middle of shortest and longest
    {"Play_Loop", 12, 1.5f},             // no longest: half the shortest
    {"No_Id", 0, 1.0f},                  // only strings count
    {"Esc\"aped", 0, 0.0f},
    {"Play_Music", 99, 3.0f},
  };
  ASSERT_EQ(info.m_lEntries.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i)
  {
    EXPECT_STREQ(info.m_lEntries[i].m_pName, rows[i].name);
    // 2977456220 is above the largest signed 32-bit number, so the id must be parsed as unsigned.
    EXPECT_EQ(info.m_lEntries[i].m_uEventId, rows[i].id) << rows[i].name;
    EXPECT_FLOAT_EQ(info.m_lEntries[i].m_fDuration, rows[i].duration) << rows[i].name;
    // The names live inside the kept text.
    EXPECT_GE(info.m_lEntries[i].m_pName, info.m_sText.data());
    // Because the names point into m_sText, that string must stay unchanged as long as the entries
    // are used.
    EXPECT_LT(info.m_lEntries[i].m_pName, info.m_sText.data() + info.m_sText.size());
  }

  // Built once: a second load changes nothing, even with another file.
  CTestWorkingDir::Put(kInfoPath, R"({"SoundBanksInfo": {"SoundBanks": []}})");
  info.Load();
  EXPECT_EQ(info.m_lEntries.size(), std::size(rows));
}

TEST(SoundBankInfo, AMissingFileIsTriedAgainABrokenOneIsNot)
{
  CTestWorkingDir cwd;
  CSoundBankInfo info;
  // A missing file leaves the kept text empty, and the next Load reads again.
  info.Load();
  EXPECT_TRUE(info.m_lEntries.empty());
  EXPECT_TRUE(info.m_sText.empty());

  CTestWorkingDir::Put(kInfoPath, "{\"SoundBanksInfo\": [");
  info.Load();
  EXPECT_TRUE(info.m_lEntries.empty());
  // The broken text is kept although it gave no entries. With it in place, the Load after the good
  // file was put there does not read that file.
  EXPECT_FALSE(info.m_sText.empty());
  CTestWorkingDir::Put(kInfoPath, kTwoBanks);
  info.Load();
  EXPECT_TRUE(info.m_lEntries.empty());

  // Anything of another shape adds nothing.
  for (const char* text : {"[1, 2]", R"({"SoundBanksInfo": 3})", R"({"SoundBanksInfo": {"SoundBanks": {}}})",
                           R"({"SoundBanksInfo": {"SoundBanks": [3, {"IncludedEvents": [7, []]}]}})"})
  {
    // A fresh object for each text, since one that has loaded once would not load again. The texts
    // put a wrong type at each level: top, bank object, bank list, and the items within.
    CSoundBankInfo other;
    other.LoadFromText(text);
    EXPECT_TRUE(other.m_lEntries.empty()) << text;
  }
}
