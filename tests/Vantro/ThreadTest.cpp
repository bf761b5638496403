/*
 * Checks how CThread starts, joins, reports failures and pumps messages, and how the sleep
 * functions treat odd arguments. A probe thread records its surroundings and then acts as its body
 * setting says. The tests set the probe's fields before Start and read the plain ones after Join,
 * which orders the two threads without a lock; the run and pump counts are atomic because they are
 * polled while a body runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <string>

#include <csignal>

#include <unistd.h>

#include "Vantro/Platform/Clock.h"
#include "Vantro/Platform/Threads.h"
#include "Vantro/Thread.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A body that does what the test tells it and notes where it ran.
class CProbeThread : public CThread
{
public:
  enum class EBody
  {
    Return,
    Throw,
    Fatal,
    JoinItself,
    WaitForPump,
  };
  // Run uses this class's members, so the thread must have ended before they are destroyed; a join
  // in the base destructor would come too late.
  ~CProbeThread() override { Join(); }

  int32_t Run() override
  {
    m_iRuns.fetch_add(1);
    m_sName = Sys_GetThreadName(Sys_CurrentThread());
    m_iNice = Sys_GetCurrentThreadNice();
    m_bWasMain = IsMainThread();
    stack_t altStack = {};
    // A null first argument only queries the current setting; with SS_DISABLE set there is no
    // alternate stack and the fields keep null and 0.
    if (sigaltstack(nullptr, &altStack) == 0 && !(altStack.ss_flags & SS_DISABLE))
    {
      m_pAltStack = altStack.ss_sp;
      m_uAltStackSize = altStack.ss_size;
    }
    switch (m_eBody)
    {
    case EBody::Return: break;
    case EBody::Throw: throw std::runtime_error("boom");
    case EBody::Fatal:
      VFATAL("worker failed %d", 7);
      m_bAfterFatal = true;
      break;
    case EBody::JoinItself: Join(); break;
    case EBody::WaitForPump:
      // m_pPumps must be set before Start, and something must raise the count, or this loop and
      // the Join waiting for it do not end.
      while (m_pPumps->load() == 0)
        std::this_thread::yield();
      break;
    }
    return m_iReturn;
  }

  EBody m_eBody = EBody::Return;
  int32_t m_iReturn = 42;
  std::atomic<int> m_iRuns{0};
  std::atomic<int>* m_pPumps = nullptr;
  std::string m_sName;
  int m_iNice = 0;
  bool m_bWasMain = true;
  bool m_bAfterFatal = false;
  void* m_pAltStack = nullptr;
  size_t m_uAltStackSize = 0;
};

class CPumpCountingSystem : public CSystem_Win32
{
public:
  void DispatchPendingMessages() override { m_iPumps.fetch_add(1); }
  std::atomic<int> m_iPumps{0};
};

void WaitUntilFinished(const CThread& thread)
{
  // Polls instead of joining, so that the thread stays attached for the restart test.
  while (thread.IsRunning())
    std::this_thread::yield();
}
} // namespace

TEST(Thread, RunsTheBodyOnANamedThreadAndKeepsItsResult)
{
  CSystem_Win32 system;
  CProbeThread thread;
  thread.Start("_EditWorker", 0, 0);
  thread.Join();
  EXPECT_EQ(thread.GetResult(), 42);
  EXPECT_EQ(thread.m_sName, "_EditWorker");
  EXPECT_FALSE(thread.m_bWasMain);
  EXPECT_TRUE(IsMainThread());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.GetThreadId(), std::thread::id());

  // Linux keeps 15 bytes of a name.
  thread.Start("_ResourceHandler", kThreadPriorityBelowNormal, kThreadFlagCom);
  EXPECT_NE(thread.GetFlags() & kThreadFlagCom, 0u);
  thread.Join();
  EXPECT_EQ(thread.m_sName, "_ResourceHandle");
  // The expected nice value is the caller's plus 5, capped at 19, the weakest on Linux: 0 gives 5,
  // 17 gives 19.
  EXPECT_EQ(thread.m_iNice, std::min(Sys_GetCurrentThreadNice() + 5, 19));

  CThread base;
  base.Start("base", 0, 0);
  base.Join();
  EXPECT_EQ(base.GetResult(), 0);
}

TEST(Thread, JoinWithoutStartAndRestartAfterFinish)
{
  CProbeThread idle;
  idle.Join(); // never started: returns at once
  EXPECT_EQ(idle.m_iRuns.load(), 0);

  CProbeThread thread;
  thread.Start("save", 0, 0);
  WaitUntilFinished(thread);
  EXPECT_NE(thread.GetThreadId(), std::thread::id()); // finished, still attached
  // The first body has ended, so the field can be changed; getting 7 instead of 42 shows that the
  // second run stored its own result.
  thread.m_iReturn = 7;
  thread.Start("save", 0, 0); // joins the finished one first
  thread.Join();
  EXPECT_EQ(thread.m_iRuns.load(), 2);
  EXPECT_EQ(thread.GetResult(), 7);
}

TEST(Thread, JoinFromTheMainThreadPumpsMessages)
{
  CPumpCountingSystem system;
  system.m_bRunning = 1;
  CProbeThread thread;
  thread.m_eBody = CProbeThread::EBody::WaitForPump;
  thread.m_pPumps = &system.m_iPumps;
  thread.Start("_EditWorker", 0, 0);
  thread.Join(); // the body ends only once a pump has happened
  EXPECT_GT(system.m_iPumps.load(), 0);

  // Inside the loop's own dispatch nothing is pumped.
  system.m_iPumps = 0;
  system.m_bInDispatch = 1;
  PumpMessages(&system);
  EXPECT_EQ(system.m_iPumps.load(), 0);
  PumpMessages(nullptr);
}

TEST(Thread, FailuresInTheBodyEndOnlyThatThread)
{
  struct Row
  {
    CProbeThread::EBody body;
    const char* exitError;
  };
  const Row rows[] = {
    {CProbeThread::EBody::Throw, "Exception in sub-thread"},
    {CProbeThread::EBody::JoinItself, "Exception in sub-thread"},
    {CProbeThread::EBody::Fatal, "worker failed 7"},
  };
  for (const Row& row : rows)
  {
    // A new system for each row keeps one row's exit error from satisfying the next.
    CSystem_Win32 system;
    CProbeThread thread;
    thread.m_eBody = row.body;
    // Capturing spans Start to Join, so text the worker prints at any moment is caught.
    testing::internal::CaptureStdout();
    thread.Start("_EditWorker", 0, 0);
    thread.Join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(system.GetExitError(), row.exitError);
    EXPECT_NE(out.find(row.exitError), std::string::npos) << out;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.m_bAfterFatal);
    EXPECT_EQ(thread.GetResult(), 0); // no result was stored
  }
}

TEST(ThreadDeathTest, TheFirstStartNamesTheCallingThreadOnce)
{
  // A fresh process, so that this start is the first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child process and reports through its exit code: 0 needs both the name
  // _Main after the first start and the name "renamed" still there after the second.
  EXPECT_EXIT(
    {
      CProbeThread thread;
      thread.Start("w", 0, 0);
      thread.Join();
      bool named = Sys_GetThreadName(Sys_CurrentThread()) == "_Main";
      Sys_SetThreadName(Sys_CurrentThread(), "renamed");
      thread.Start("w", 0, 0);
      thread.Join();
      bool kept = Sys_GetThreadName(Sys_CurrentThread()) == "renamed";
      _exit(named && kept ? 0 : 1);
    },
    testing::ExitedWithCode(0), "");
}

TEST(Sleep, TargetsSaturateAndNonPositiveCountsDoNotSleep)
{
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Row
  {
    int64_t now;
    int ms;
    int64_t target;
  };
  // A target is now plus ms times 1000000: 1000 and 3 give 3001000. Near the top the sum stops at
  // the maximum, while kMax - 2000000 plus one millisecond still fits and is exact.
  const Row rows[] = {
    {1000, 0, 1000},
    {1000, -5, 1000},
    {1000, 3, 3001000},
    {kMax - 10, 1, kMax},
    {kMax - 2000000, 1, kMax - 1000000},
    {0, std::numeric_limits<int>::max(), int64_t(std::numeric_limits<int>::max()) * 1000000},
  };
  for (const Row& row : rows)
    EXPECT_EQ(SleepMsTarget(row.now, row.ms), row.target) << row.now << " " << row.ms;

  int64_t start = Sys_MonotonicNs();
  SleepMs(0);
  SleepMs(-5);
  SleepUntil(start - 1000000000);
  // The three calls before this must return at once; 50 ms leaves room for scheduling delays.
  EXPECT_LT(Sys_MonotonicNs() - start, 50000000);
  SleepMs(1);
  EXPECT_GE(Sys_MonotonicNs() - start, 1000000);
}

TEST(Thread, EveryThreadGetsItsOwnAlternateSignalStack)
{
  // Without one, a stack overflow on the thread ends the process unreported.
  std::atomic<int> release{0};
  CProbeThread first;
  CProbeThread second;
  // Both stay alive until each has looked, so their stacks cannot be one
  // reused mapping.
  for (CProbeThread* thread : {&first, &second})
  {
    thread->m_eBody = CProbeThread::EBody::WaitForPump;
    thread->m_pPumps = &release;
  }
  first.Start("_Loader", 0, 0);
  second.Start("_Worker", 0, 0);
  while (first.m_iRuns.load() == 0 || second.m_iRuns.load() == 0)
    std::this_thread::yield();
  // Both bodies have entered Run and neither can have left it while release was 0, so the two
  // threads overlap in time.
  release = 1;
  first.Join();
  second.Join();
  EXPECT_NE(first.m_pAltStack, nullptr);
  EXPECT_NE(second.m_pAltStack, nullptr);
  EXPECT_NE(first.m_pAltStack, second.m_pAltStack);
  EXPECT_GE(first.m_uAltStackSize, 64u * 1024u);
}
