// The whole program's frames never wait on the GPU: no read-back, no query
// or event result asked for in the frame that issued it, no flush, no wait
// for a stream ring's fences and no write into a texture or buffer that the
// frame has drawn with, as the GPU layer counts them from present to present.
// The program runs with the editor on, so that the table paused in the
// editor is counted too; a running game with the editor on draws as a
// player's does.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ResourceHandler.h"
#include "SampleWorldAtRest.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"
#include "Vantro/Platform/Gpu.h"
#include "Vantro/Platform/GpuPlainFrame.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr char kStartScreen[] = "_start_screen";
constexpr char kTable[] = "bumbleglen_table";
constexpr CIntPoint kRenderSize{160, 90};
constexpr int32_t kWarmUpFrames = 20;
constexpr int32_t kCountedFrames = 60;

std::string Describe(const CGpuFrameWaits& waits)
{
  char text[200];
  snprintf(text, sizeof(text), "%u read-backs, %u own-frame query reads, %u flushes, %u ring waits, %u writes in use",
           waits.m_uReadBacks, waits.m_uOwnQueryReads, waits.m_uFlushes, waits.m_uFenceWaits, waits.m_uWritesInUse);
  return text;
}

// Counts the frames of one level while nothing loads; with each frame
// presented, the layer holds its waits.
struct CLevelFrames
{
  const char* m_pLevel;
  int32_t m_iSeen = 0;
  int32_t m_iCounted = 0;
  int32_t m_iWaiting = 0;
  std::string m_sFirst;

  // True once enough frames are counted.
  bool Step()
  {
    if (!SampleHarness::RunningLevel(m_pLevel) || GetLevelHandler().m_bLevelLoadFrame || SampleWorldSettling())
      return false;
    if (++m_iSeen <= kWarmUpFrames)
      return false;
    const CGpuFrameWaits& waits = g_Renderer.m_spContext->GetPresentedFrameWaits();
    if (waits.Waits() != 0 && ++m_iWaiting == 1)
      m_sFirst = Describe(waits);
    return ++m_iCounted >= kCountedFrames;
  }
};
// One frame's passes as the GPU layer draws them, recorded from one pass of
// the platform loop to the next.
struct CFramePasses
{
  std::unique_ptr<CGpuFrameRecorder> m_spRecorder;
  std::vector<CGpuFramePass> m_lPasses;
  bool m_bDone = false;

  // True once the frame is recorded.
  bool Step()
  {
    if (m_bDone)
      return true;
    RenderLock lock;
    if (!m_spRecorder)
    {
      m_spRecorder.reset(new CGpuFrameRecorder());
      m_spRecorder->Start(*g_Renderer.m_spContext);
      m_spRecorder->BeginFrame();
      return false;
    }
    m_spRecorder->EndFrame();
    m_spRecorder->Stop();
    m_lPasses = m_spRecorder->GetPasses();
    m_spRecorder.reset();
    m_bDone = true;
    return true;
  }

  // The deferred ball is composed once, before the scene's target is first
  // drawn into: it never cuts the scene's run of draws in two.
  std::string BallCutsTheScene() const
  {
    int32_t ball = -1, scene = -1, balls = 0;
    std::string order;
    for (size_t i = 0; i < m_lPasses.size(); ++i)
    {
      const std::string& name = m_lPasses[i].m_sTarget;
      order += (i ? ", " : "") + (m_lPasses[i].m_bWindow ? std::string("(window)") : name);
      if (name == "deferred ball" && ++balls == 1)
        ball = static_cast<int32_t>(i);
      if (name == "main_composite" && scene < 0)
        scene = static_cast<int32_t>(i);
    }
    if (ball < 0 || scene < 0 || (balls == 1 && ball < scene))
      return "";
    return "passes: " + order;
  }
};
} // namespace

// The start screen, then the table it leads to, then the table paused in
// the editor, frame after frame.
TEST(SampleWorldGpuWaits, TheStartScreenTheTableAndTheEditorDrawFramesThatNeverWaitOnTheGpu)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, SampleHarness::SampleTreeTools(), "sample_tree"), "");
  SampleHarness::PutSettings(kRenderSize, "editor_enabled;1\r\n");
  auto* system = new SampleHarness::CHarnessSystem(kRenderSize);
  CMainMenuPass menu;
  CLevelFrames start{kStartScreen, 0, 0, 0, {}}, table{kTable, 0, 0, 0, {}}, editor{kTable, 0, 0, 0, {}};
  CFramePasses startPasses, tablePasses, editorPasses;
  bool asked = false, paused = false, done = false;
  int allPasses = 0;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 20000)
      game.m_iQuit = 1;
    if (!menu.Step(game) || done)
      return;
    if (!asked)
    {
      if (!start.Step() || !startPasses.Step())
        return;
      GetLevelHandler().LoadLevel(kTable, true, false);
      asked = true;
      return;
    }
    if (!paused)
    {
      if (!table.Step() || !tablePasses.Step() || game.m_Edit.m_pLevel != GetGameState().m_spCurrentLevel.get())
        return;
      game.Pause();
      paused = true;
      return;
    }
    if (!editor.Step() || !editorPasses.Step())
      return;
    done = true;
    game.m_iQuit = 1;
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_TRUE(done) << "the table never ran for its frames in play and in the editor\n" << run.m_sLog;
  struct CScene
  {
    const char* m_pName;
    const CLevelFrames* m_pFrames;
    const CFramePasses* m_pPasses;
  };
  const CScene scenes[] = {{"the start screen", &start, &startPasses},
                           {"the table", &table, &tablePasses},
                           {"the table in the editor", &editor, &editorPasses}};
  for (const CScene& scene : scenes)
  {
    const CLevelFrames& level = *scene.m_pFrames;
    EXPECT_EQ(level.m_iWaiting, 0) << scene.m_pName << ": " << level.m_iWaiting << " of " << level.m_iCounted
                                   << " frames waited; the first: " << level.m_sFirst;
    EXPECT_EQ(scene.m_pPasses->BallCutsTheScene(), "") << scene.m_pName;
  }
}
