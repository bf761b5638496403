// The pinball table at rest, counted whole: every allocation of the main
// thread, the software GL driver's included (it compiles a draw state's
// shader variant on the main thread the first time the state is drawn).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../Vantro/ThreadAllocations.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ResourceHandler.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"

namespace
{
constexpr char kStartScreen[] = "_start_screen";
constexpr char kTable[] = "bumbleglen_table";
constexpr CIntPoint kRenderSize{80, 45};
// Game ticks, as long as the other idle counts: the ball comes down onto a
// flipper.
constexpr int32_t kWarmUpTicks = 120;
constexpr int32_t kCountedTicks = 120;
constexpr const char* kFirstGrowth[] = {"CFxInstance::Init",     "MakeFxSystemInstance",
                                        "CScene2D::InsertNow",   "CImpulseQueue::Append",
                                        "AcquireBubble",         "CKestrune_SoundHandler::GetGameObject"};

bool Loading()
{
  const CKestrune_ResourceHandler* loader = g_GameServices.m_pResourceHandler;
  return loader && (loader->IsLoaderRunning() || loader->GetQueuedCount() > 0);
}
} // namespace

// Once the table has run a while with nothing loading, its passes take
// nothing from the heap on the main thread: the ball's first touch of a
// flipper draws a highlight whose draw state the driver has already seen,
// the hang's ragdoll is made into kept lists and a drain finds its spawner
// without gathering. Left out is only the first growth of storage that is
// reused afterwards, which the ball's play reaches at its own pace (on a
// busy machine more of the play falls in the counted passes): a pooled
// effect sized the first time an effect spawns (a lamp's first unset) or
// for more of it at once than before, a scene's or the impulse queue's
// list growing, a bubble pool's first bubbles and an object's first sound.
// How many of those there were is printed.
TEST(SampleWorldTableIdle, TheTablesPassesAllocateNothingOnTheMainThreadDriverIncludedButFirstGrowth)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "a sanitizer owns operator new: nothing can be counted";
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, SampleHarness::SampleTreeTools(), "sample_tree"), "");
  SampleHarness::PutSettings(kRenderSize, "debug_force_load_levels_on_screen;1\r\n");
  auto* system = new SampleHarness::CHarnessSystem(kRenderSize);
  CMainMenuPass menu;
  bool asked = false, counting = false, counted = false;
  int allPasses = 0, countedPasses = 0;
  int32_t startTick = 0, countTick = 0;
  size_t allocations = 0, growth = 0;
  std::string where;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 20000)
      game.m_iQuit = 1;
    if (!menu.Step(game) || counted)
      return;
    if (!asked)
    {
      if (!SampleHarness::RunningLevel(kStartScreen) || game.m_bLoadScreen || GetLevelHandler().m_bLevelLoadFrame)
        return;
      GetLevelHandler().LoadLevel(kTable, true, false);
      asked = true;
      return;
    }
    // The window is in the game's ticks from the table's start, not in
    // passes: a slow pass steps more ticks, and the ball's play is the
    // same tick for tick however busy the machine is.
    const int32_t tick = GetGameState().m_iTickCounter;
    if (startTick == 0)
    {
      if (!SampleHarness::RunningLevel(kTable) || game.m_bLoadScreen || GetLevelHandler().m_bLevelLoadFrame)
        return;
      startTick = tick;
    }
    if (Loading())
    {
      if (counting)
        StopCountingAllocations();
      counting = false;
      return;
    }
    if (!counting)
    {
      if (tick - startTick < kWarmUpTicks)
        return;
      StartCountingAllocations();
      counting = true;
      countTick = tick;
      countedPasses = 0;
      return;
    }
    ++countedPasses;
    if (tick - countTick < kCountedTicks)
      return;
    const size_t all = StopCountingAllocations();
    allocations = CountedAllocationsOutside(
      {kFirstGrowth[0], kFirstGrowth[1], kFirstGrowth[2], kFirstGrowth[3], kFirstGrowth[4], kFirstGrowth[5]});
    growth = all - allocations;
    where = DescribeCountedAllocations();
    counted = true;
    game.m_iQuit = 1;
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  StopCountingAllocations();
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_TRUE(counted) << "the table never ran with its ball\n" << run.m_sLog;
  printf("%d table passes (%d ticks): %zu allocations outside first growth, %zu in it (%.3f a pass)\n",
         countedPasses, kCountedTicks, allocations, growth,
         static_cast<double>(growth) / std::max(countedPasses, 1));
  EXPECT_EQ(allocations, 0u) << "the first of them (first growth too):\n" << where;
}
