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
#include "SampleWorldAtRest.h"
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
constexpr int kRestarts = 4;
} // namespace

// Once the table has run a while with nothing loading, its passes take
// nothing from the heap on the main thread: the ball's first touch of a
// flipper draws a highlight whose draw state the driver has already seen,
// the hang's ragdoll is made into kept lists and a drain finds its spawner
// without gathering. The first of each effect the play spawns (a lamp's
// first unset, an ember's flight), the first sound of an object and the
// first growth of a scene's or a queue's list count too: what the ball's
// play reaches at its own pace (on a busy machine more of it falls in the
// counted passes) was sized when the table started.
TEST(SampleWorldTableIdle, TheTablesPassesAllocateNothingOnTheMainThreadDriverIncluded)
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
  int allPasses = 0, countedPasses = 0, restarts = 0;
  int32_t startTick = 0, countTick = 0;
  size_t allocations = 0;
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
    if (SampleWorldSettling())
    {
      if (counting)
        StopCountingAllocations();
      counting = false;
      // A neighbour still loading past the warm-up would push the window
      // into the ball's next trip, whose first touches the warm-up never
      // saw: play the table again from its start, its neighbours loaded.
      if (tick - startTick >= kWarmUpTicks && restarts < kRestarts)
      {
        ++restarts;
        GetLevelHandler().LoadLevel(kTable, true, true);
        startTick = 0;
      }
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
    allocations = StopCountingAllocations();
    where = DescribeCountedAllocations();
    counted = true;
    game.m_iQuit = 1;
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  StopCountingAllocations();
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_TRUE(counted) << "the table never ran with its ball\n" << run.m_sLog;
  printf("%d table passes (%d ticks, %d restarts): %zu allocations\n", countedPasses, kCountedTicks, restarts,
         allocations);
  EXPECT_EQ(allocations, 0u) << "the first of them:\n" << where;
}
