// The editor's worker: its job table, starting jobs by name, the progress
// record and its drawing, the jobs that need no world, and the game held
// still while a job runs. (The cache build over a world map's areas runs in
// KestruneTest's TheCacheJobLoadsEveryLevelOfTheWorldMap, which has the
// whole start-up it needs.)
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "Edit/Kestrune_EditWorker.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Render.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
class CWorkerTestSystem : public CSystem_Win32
{
public:
  CWorkerTestSystem() { m_Sound.m_bSoundOff = 1; }
};

// An image entry that counts its loads.
class CCountedImage : public CResourceBase
{
public:
  bool Load() override
  {
    m_iLoads.fetch_add(1);
    return true;
  }
  std::atomic<int> m_iLoads{0};
};

// The frame's callees around the game's step, which is what advances the tick.
class CSteppedFrame : public CFrameServices
{
public:
  std::shared_ptr<CLevel> GetCurrentLevel() override { return m_spLevel; }
  std::shared_ptr<CLevel> GetPendingLevel() override { return nullptr; }
  void InitLoadedLevels(CLevel*) override {}
  void ActivateLevel() override {}
  std::string TakePendingMessage() override { return std::string(); }
  bool IsFrontendBlocking() override { return false; }
  bool HasVideo() override { return false; }
  bool IsModalOpen() override { return false; }
  int32_t GetUiRootState() override { return 0; }
  bool IsScriptWaitingForButton() override { return false; }
  void StepInputPlayback() override {}
  bool IsCameraTransitionHolding() override { return false; }
  bool IsBallDragActive() override { return false; }
  void StepGame() override { ++m_iSteps; }
  void UpdateDemoTimers(std::vector<CImageD3D*>*) override {}
  void UpdateMap() override {}
  bool IsMapOpen() override { return false; }
  void EditUpdate() override {}

  std::shared_ptr<CLevel> m_spLevel;
  int m_iSteps = 0;
};

class EditWorkerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetGameStateForTest();
    LogTailClear();
  }
  void TearDown() override
  {
    m_Worker.Join();
    ResetGameStateForTest();
  }

  void RunJob(CEdit_Worker& worker, const char* name)
  {
    ASSERT_TRUE(worker.StartJob(name)) << name;
    worker.Join();
  }

  CTestWorkingDir m_Cwd;
  CEdit_Worker m_Worker;
};

// The application around the worker: its settings, its resource handler.
class EditWorkerGameTest : public EditWorkerTest
{
protected:
  void TearDown() override
  {
    m_Game.m_Edit.m_Worker.Join();
    SetFrameServices(nullptr);
    g_Renderer.m_bDeferTextureCompression = m_bDefer;
    EditWorkerTest::TearDown();
  }

  std::string ConfigText()
  {
    char mapped[256];
    return CTestWorkingDir::Get(FileMapPath(mapped, kConfigPath));
  }

  bool m_bDefer = g_Renderer.m_bDeferTextureCompression;
  CWorkerTestSystem m_System;
  CKestrune m_Game{&m_System};
};
} // namespace

TEST_F(EditWorkerTest, TheJobTableHoldsTheThirteenJobsInMenuOrderOnce)
{
  struct CRow
  {
    const char* m_pTitle;
    const char* m_pName;
  };
  const CRow rows[] = {
    {"Exporting PNGs, Double Size", "export_x2"},
    {"Exporting PNGs, Single Size", "export_x1"},
    {"Exporting Nearby PNGs, Double Size", "export_nearby_x2"},
    {"Exporting Nearby PNGs, Single Size", "export_nearby_x1"},
    {"Exporting Gfx", "export_gfx"},
    {"Resaving All Levels", "resave_all"},
    {"Resaving All Map Levels", "resave_map"},
    {"Exporting Map PNGs", "export_map"},
    {"Exporting Map PNGs", "export_map_max"},
    {"Building Cache", "build_cache"},
    {"Building Cache - Demo", "build_cache_demo"},
    {"Rebuilding Cache", "build_cache_redo"},
    {"Compiling Textures", "defertexturecompression"},
  };
  EXPECT_TRUE(m_Worker.m_lJobs.empty()) << "filled by InitJobs only";
  m_Worker.InitJobs();
  m_Worker.InitJobs();
  ASSERT_EQ(m_Worker.m_lJobs.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i)
  {
    EXPECT_EQ(m_Worker.m_lJobs[i].m_sTitle, rows[i].m_pTitle) << i;
    EXPECT_EQ(m_Worker.m_lJobs[i].m_sName, rows[i].m_pName) << i;
    EXPECT_NE(m_Worker.m_lJobs[i].m_pfnRun, nullptr) << i;
  }
  EXPECT_EQ(m_Worker.m_lJobs[7].m_pfnRun, m_Worker.m_lJobs[8].m_pfnRun) << "the two map exports are one function";
}

// Names are compared exactly: anything else leaves the worker as it was.
TEST_F(EditWorkerTest, ANameTheTableLacksIsRefusedAndChangesNothing)
{
  m_Worker.InitJobs();
  m_Worker.m_sTitle = "before";
  m_Worker.m_sMessage = "kept";
  m_Worker.m_fProgress = 0.5f;
  for (const char* name : {"BUILD_CACHE", "build_cache ", "Build_Cache", "", "export", static_cast<const char*>(nullptr)})
  {
    EXPECT_FALSE(m_Worker.StartJob(name)) << (name ? name : "(null)");
    EXPECT_FALSE(m_Worker.IsRunning());
  }
  EXPECT_EQ(m_Worker.m_sTitle, "before");
  EXPECT_EQ(m_Worker.m_sMessage, "kept");
  EXPECT_EQ(m_Worker.m_fProgress, 0.5f);
}

TEST_F(EditWorkerTest, SetProgressLogsTheRoundedPercentAndKeepsTheFields)
{
  struct CCase
  {
    float m_fFraction;
    const char* m_pMessage;
    const char* m_pLine;
    const char* m_pKept;
  };
  const CCase cases[] = {
    {0.25f, "cave", "cave (25%)", "cave"},
    {1.0f / 3.0f, "hill", "hill (33%)", "hill"},
    {0.995f, "lake", "lake (100%)", "lake"},
    {1.0f, nullptr, " (100%)", ""},
  };
  for (const CCase& c : cases)
  {
    LogTailClear();
    m_Worker.SetProgress(c.m_fFraction, c.m_pMessage);
    EXPECT_EQ(CountOccurrences(LogTail(), c.m_pLine), 1) << c.m_pLine << "\n" << LogTail();
    EXPECT_EQ(m_Worker.m_fProgress, c.m_fFraction);
    EXPECT_EQ(m_Worker.m_sMessage, c.m_pKept);
  }
}

// Without a world map the job has nothing to resave: it ends at once, with
// the job's title and no progress or message.
TEST_F(EditWorkerTest, ResaveMapWithoutAWorldMapFinishesAtOnceWithoutAMessage)
{
  m_Worker.InitJobs();
  auto level = std::make_shared<CLevel>();
  level->m_sName = "alone";
  GetGameState().m_spCurrentLevel = level;
  RunJob(m_Worker, "resave_map");
  EXPECT_EQ(m_Worker.m_sTitle, "Resaving All Map Levels");
  EXPECT_EQ(m_Worker.m_sMessage, "");
  EXPECT_EQ(m_Worker.m_fProgress, 0.0f);
  EXPECT_FALSE(m_Worker.m_bBatchJob);
  EXPECT_LT(m_Worker.m_fLastDuration, 1.0f);
  EXPECT_EQ(CountOccurrences(LogTail(), "%)"), 0) << LogTail();
  EXPECT_FALSE(CTestWorkingDir::Exists("data/levels/alone/level.json"));
}

// The bar: 400 x 20 centred on the target, the done part light, the rest dark.
TEST_F(EditWorkerTest, RenderProgressDrawsTheBarAtTheMiddleOfTheTarget)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  constexpr int kWidth = 480, kHeight = 64;
  CImageD3D target;
  MakeTarget(target, kWidth, kHeight);
  m_Worker.SetProgress(0.25f, "cave");
  {
    RenderLock lock;
    std::vector<CImageD3D*> scratch;
    PushRenderTarget(&target);
    ClearRenderTarget(0xff000000u);
    m_Worker.RenderProgress(scratch);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
  const std::vector<uint32_t> pixels = ReadPixels(target);
  // Centre (240, 32): the bar spans x 40..440, y 22..42; a quarter is 100 px.
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x < kWidth; ++x)
    {
      const bool inBar = x >= 40 && x < 440 && y >= 22 && y < 42;
      const uint32_t expected = !inBar ? 0xff000000u : x < 140 ? 0xffa0a0a0u : 0xff101010u;
      if (pixels[static_cast<size_t>(y) * kWidth + x] != expected && wrong++ < 5)
        ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << pixels[static_cast<size_t>(y) * kWidth + x]
                      << ", expected " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// On and off again: the setting is back where it was, the file says so, and
// only the switch-off loads the images again (to compress them).
TEST_F(EditWorkerGameTest, DeferredCompressionTwiceLeavesTheSettingAndReloadsTheImagesOnce)
{
  CEdit_Worker& worker = m_Game.m_Edit.m_Worker;
  worker.InitJobs();
  auto image = std::make_shared<CCountedImage>();
  m_Game.m_ResourceHandler.RegisterResource(image.get(), kKindImage, "counted", 0, true);
  ASSERT_EQ(image->m_iLoads.load(), 1);
  m_Game.m_Config.m_bDeferTextureCompression = false;
  g_Renderer.m_bDeferTextureCompression = false;

  RunJob(worker, "defertexturecompression");
  EXPECT_TRUE(m_Game.m_Config.m_bDeferTextureCompression);
  EXPECT_TRUE(g_Renderer.m_bDeferTextureCompression) << "the loads follow the setting at once";
  EXPECT_NE(ConfigText().find("texture_compiler_defer_texture_compression"), std::string::npos) << ConfigText();
  EXPECT_EQ(image->m_iLoads.load(), 1) << "deferring reloads nothing";

  RunJob(worker, "defertexturecompression");
  EXPECT_FALSE(m_Game.m_Config.m_bDeferTextureCompression);
  EXPECT_FALSE(g_Renderer.m_bDeferTextureCompression);
  EXPECT_EQ(image->m_iLoads.load(), 2);
  EXPECT_EQ(worker.m_sTitle, "Compiling Textures");
}

// While a job runs the update step stands still: no game step, the frame
// sleeps; the step after the job's end runs the game again.
TEST_F(EditWorkerGameTest, TheGameDoesNotStepWhileAJobRuns)
{
  CEdit_Worker& worker = m_Game.m_Edit.m_Worker;
  worker.InitJobs();
  CLevel level;
  level.m_iLoadState = kResourceLoaded;
  level.m_iActivityState = kLevelCurrent;
  CSteppedFrame frame;
  frame.m_spLevel = std::shared_ptr<CLevel>(&level, [](CLevel*) {});
  SetFrameServices(&frame);
  m_Game.Update();
  ASSERT_EQ(frame.m_iSteps, 1) << "a free pass steps the game";
  {
    // The job's last step (emptying the target pool) waits for this lock:
    // the job stays running for as long as the test holds it.
    RenderLock lock;
    ASSERT_TRUE(worker.StartJob("resave_map"));
    for (int pass = 0; pass < 3; ++pass)
    {
      g_bIdleSleep = false;
      m_Game.Update();
      EXPECT_TRUE(g_bIdleSleep);
    }
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(frame.m_iSteps, 1);
  }
  worker.Join();
  m_Game.Update();
  EXPECT_EQ(frame.m_iSteps, 2);
}

// A level that did not load keeps its file: saving what little was read
// would overwrite it. The others are saved again.
TEST_F(EditWorkerGameTest, ResaveAllSavesEveryLevelThatLoadedAndLeavesABrokenOneAlone)
{
  CEdit_Worker& worker = m_Game.m_Edit.m_Worker;
  worker.InitJobs();
  const std::string broken = R"({"objects": [{"type": )";
  CTestWorkingDir::Put("data/levels/broken/level.json", broken);
  CTestWorkingDir::Put("data/levels/plain/level.json", R"({"objects":[{"type": "levelinfo", "id": 1}]})");
  CTestWorkingDir::Put("data/levels/_start_screen/level.json", R"({"objects":[]})");
  RunJob(worker, "resave_all");
  const std::string log = LogTail();
  EXPECT_NE(log.find("broken ("), std::string::npos) << log;
  EXPECT_NE(log.find("plain ("), std::string::npos) << log;
  EXPECT_EQ(CTestWorkingDir::Get("data/levels/broken/level.json"), broken);
  EXPECT_NE(CTestWorkingDir::Get("data/levels/plain/level.json"), R"({"objects":[{"type": "levelinfo", "id": 1}]})")
      << "written again by the editor's save";
  EXPECT_FALSE(worker.m_bBatchJob);
}
