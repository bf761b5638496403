// The processed caches through the whole program on the sample tree: what
// one start writes, the next start takes as it is.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"

namespace
{
constexpr char kLightmap[] = "processed/levels/_start_screen/art/pool+lm_pool_lm_x2.tsi";
constexpr char kLightPicture[] = "data/levels/_start_screen/art/pool_lm.png";
constexpr char kSettingsFile[] = "xdg/Hollowbeck/Marrowpine/config.csv";

bool StartScreenShows(const CKestrune& game)
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == "_start_screen" && level->m_iActivityState == kLevelCurrent && !game.m_bLoadScreen &&
         !GetLevelHandler().m_bLevelLoadFrame;
}

// One start of the program, quit a few passes after the start screen shows.
SampleHarness::CProgramRun StartOnce(bool& shown)
{
  shown = false;
  int passes = 0, after = 0;
  auto* system = new SampleHarness::CHarnessSystem(CIntPoint{80, 45});
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (StartScreenShows(game))
      shown = true;
    if (++passes > 3000 || (shown && ++after >= 10))
      game.m_iQuit = 1;
  };
  return SampleHarness::RunWholeProgram(system);
}
} // namespace

// At the texture quality the graphics detection picks for the software
// renderer (1: the art is read without its top mip level), the start
// screen pool's lightmap is baked at the first start. Its picture painted
// again makes it stale while the pool's art stays current: the next start
// bakes it again onto the art read from its cache, and the start after
// that takes what it wrote.
TEST(SampleWorldCache, ALightmapBakedOntoCachedArtIsTakenByTheNextStart)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, SampleHarness::SampleTreeTools(), "sample_tree"), "");
  CTestWorkingDir::Put(kSettingsFile, "video_resolution;80,45\r\nvideo_texture_quality;1\r\n");
  const std::string baked = std::string("processed: ") + kLightmap;

  bool shown = false;
  const SampleHarness::CProgramRun first = StartOnce(shown);
  ASSERT_TRUE(first.m_bRan && shown) << first.m_sLog;
  EXPECT_NE(first.m_sLog.find(baked), std::string::npos) << first.m_sLog;
  EXPECT_NE(first.m_sLog.find("processed: processed/levels/_start_screen/art/pool_x2.tsi"), std::string::npos)
      << "the art is packed in the same start";

  const std::filesystem::path picture = dir.Path(kLightPicture);
  std::filesystem::last_write_time(picture, std::filesystem::last_write_time(picture) + std::chrono::seconds(5));
  const SampleHarness::CProgramRun second = StartOnce(shown);
  ASSERT_TRUE(second.m_bRan && shown) << second.m_sLog;
  EXPECT_NE(second.m_sLog.find(baked), std::string::npos) << "a stale lightmap is baked again\n" << second.m_sLog;
  EXPECT_EQ(second.m_sLog.find("processed: processed/levels/_start_screen/art/pool_x2.tsi"), std::string::npos)
      << "the art comes from its cache";
  EXPECT_EQ(SampleHarness::LinesWith(second.m_sLog, {"Refused tiled image"}), "");

  const SampleHarness::CProgramRun third = StartOnce(shown);
  ASSERT_TRUE(third.m_bRan && shown) << third.m_sLog;
  EXPECT_EQ(SampleHarness::LinesWith(third.m_sLog, {"Refused tiled image"}), "");
  EXPECT_EQ(third.m_sLog.find(baked), std::string::npos) << "the lightmap comes from its cache";
}
