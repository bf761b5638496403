/*
 * Drives the fatal-error and crash paths from end to end: an application that fails in a chosen
 * way is run by the system class, and the tests then look at the exit error, the crash hook, the
 * report folder and the printed text. Failures that unwind are tested in this process. Real
 * signals end the process, so they run in a death-test child, which leaves its evidence in files
 * for the parent to read. The crash reporter is shared, so a test that gives it a folder in this
 * process sets the folder back to empty at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "../TestTemp.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Thread.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
enum class Failure
{
  // Not a failure: the application only sets its quit flag, so the run ends in the normal way.
  None,
  Fatal,
  CppException,
  Segv,
  Abort,
};

// Fails in its first command-line pass in the way it is told.
class CFailingApp : public CApp
{
public:
  CFailingApp(CSystemBase* system, Failure failure, std::string marker = "")
    : CApp(system), m_Failure(failure), m_sMarker(std::move(marker))
  {
  }
  void ParseCommandLine(const char*, bool) override
  {
    switch (m_Failure)
    {
    case Failure::None: m_iQuit = 1; break;
    case Failure::Fatal: VFATAL("Could not open %s", "data/x.png"); break;
    case Failure::CppException: throw std::runtime_error("boom");
    case Failure::Segv: raise(SIGSEGV); break;
    case Failure::Abort: abort();
    }
    // Set only when the switch comes back, so a false value after Failure::Fatal proves that
    // VFATAL did not return.
    m_bAfterFailure = true;
  }
  void OnCrash() override
  {
    // The counter serves tests in this process. A death test cannot see the child's memory, so
    // there the marker file carries the count.
    ++m_iCrashes;
    if (!m_sMarker.empty())
    {
      // Append mode gives one line per call, so a second call of the hook would show up as a
      // second "crash" line.
      FILE* f = fopen(m_sMarker.c_str(), "a");
      fputs("crash\n", f);
      fclose(f);
    }
  }
  Failure m_Failure;
  std::string m_sMarker;
  int m_iCrashes = 0;
  bool m_bAfterFailure = false;
};

// Suits only failures that come back out of Run: the captured text is fetched after it returns.
std::string RunAndCapture(CSystem_Win32& system, CApp* app)
{
  testing::internal::CaptureStdout();
  system.Run(app, "");
  return testing::internal::GetCapturedStdout();
}
} // namespace

TEST(FatalError, OnTheMainThreadUnwindsToTheRunGuard)
{
  CTestTempDir dir;
  CSystem_Win32 system;
  GetCrashReporter().SetFolder(dir.Path());
  CFailingApp* app = new CFailingApp(&system, Failure::Fatal);
  std::string out = RunAndCapture(system, app);
  EXPECT_EQ(system.GetExitError(), "Could not open data/x.png");
  // The application is still read after Run has returned, so these checks rely on it outliving the
  // run.
  EXPECT_FALSE(app->m_bAfterFailure);
  EXPECT_EQ(app->m_iCrashes, 1);
  // The application sets m_iQuit itself only for Failure::None, so this 1 comes from the handling
  // of the fatal error.
  EXPECT_EQ(app->m_iQuit, 1);
  EXPECT_EQ(system.m_bRunning, 0);
  // The message was passed without a newline; the printed text must have gained one.
  EXPECT_NE(out.find("Could not open data/x.png\n"), std::string::npos);
  // One local report under the folder.
  int reports = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.Path("crashes")))
  {
    ++reports;
    std::string text = CTestTempDir::ReadFile(entry.path().string());
    EXPECT_NE(text.find("version: Steam_1_1"), std::string::npos);
    EXPECT_NE(text.find("message: Could not open data/x.png"), std::string::npos);
    EXPECT_NE(text.find("backtrace:"), std::string::npos);
  }
  EXPECT_EQ(reports, 1);
  // Later tests use the same reporter and must not inherit this test's folder.
  GetCrashReporter().SetFolder("");
}

TEST(FatalError, OnAWorkerThreadSetsTheExitErrorAndEndsThatThread)
{
  CSystem_Win32 system;
  testing::internal::CaptureStdout();
  bool workerWentOn = false;
  std::thread worker([&] {
    // The guard catches the unwind inside the thread. An exception that left the thread function
    // would call std::terminate and end the whole test program.
    RunThreadGuarded([&] {
      VFATAL("worker failed %d", 7);
      workerWentOn = true;
    });
  });
  // Joining before the second thread starts fixes the order of the two failures, so it is certain
  // which text came first.
  worker.join();
  std::thread second([&] { RunThreadGuarded([&] { VFATAL("later failure"); }); });
  second.join();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(workerWentOn);
  EXPECT_EQ(system.GetExitError(), "worker failed 7"); // the first one wins
}

TEST(FatalError, FatalAssertCarriesThePositionAndANewline)
{
  CSystem_Win32 system;
  testing::internal::CaptureStdout();
  // The guard also works on the calling thread: the unwind stops here and the test goes on to its
  // checks.
  RunThreadGuarded([] { FatalAssert("Vantro/Arrays", 447); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(system.GetExitError(), "Vantro/Arrays:447\n");
}

TEST(FatalError, FatalErrorLogsTheTextAsALineFirst)
{
  CTestTempDir dir;
  CSystem_Win32 system;
  system.SetLogPath(dir.Path("log.txt"));
  testing::internal::CaptureStdout();
  RunThreadGuarded([] { FatalError("x.cpp", 1, "Out of memory"); });
  testing::internal::GetCapturedStdout();
  // The text is there twice: first as a log line with its newline, then from the fatal error
  // itself without one. The position x.cpp:1 is in neither.
  EXPECT_EQ(CTestTempDir::ReadFile(dir.Path("log.txt")), "Out of memory\nOut of memory");
}

TEST(CrashFilter, ChoosesTheMessage)
{
  struct Row
  {
    uint32_t code;
    const char* exitError;
    const char* expected;
  };
  // A code gives a name, a fixed text or its plain hex value. The last row repeats the first code
  // with an exit error already set, and that earlier text must survive.
  const Row rows[] = {
    {0xC0000005u, "", "Unhandled exception: STATUS_ACCESS_VIOLATION"},
    {0xE06D7363u, "", "Unhandled exception: 0xe06d7363"},
    {0x87Au, "", "DirectX exception"},
    {0xC0000005u, "earlier fatal", "earlier fatal"},
  };
  CTestTempDir dir;
  GetCrashReporter().SetFolder(dir.Path());
  for (const Row& row : rows)
  {
    CSystem_Win32 system;
    system.SetExitError(row.exitError);
    CFailingApp* app = new CFailingApp(&system, Failure::None);
    // Hands over the application without running it, so that the filter has one whose crash hook
    // it can call and whose quit flag it can set.
    system.TakeApplication(app);
    testing::internal::CaptureStdout();
    // For a Windows exception filter, 1 means that the handler is to be run.
    EXPECT_EQ(CrashExceptionFilter(row.code, nullptr), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(system.GetExitError(), row.expected);
    EXPECT_EQ(app->m_iCrashes, 1);
    EXPECT_EQ(app->m_iQuit, 1);
  }
  GetCrashReporter().SetFolder("");
}

TEST(CrashFilter, CatchesOtherExceptionsInTheRun)
{
  CTestTempDir dir;
  GetCrashReporter().SetFolder(dir.Path());
  CSystem_Win32 system;
  CFailingApp* app = new CFailingApp(&system, Failure::CppException);
  RunAndCapture(system, app);
  // The exception's own text, "boom", is not kept; the exit error holds only the code in hex.
  EXPECT_EQ(system.GetExitError(), "Unhandled exception: 0xe06d7363");
  GetCrashReporter().SetFolder("");
}

TEST(EntryPoint, ExitErrorEndsWithCodeOneAndIsLoggedInBatchMode)
{
  CSystem_Win32* system = new CSystem_Win32();
  system->m_bBatch = 1;
  system->SetExitError("Could not initialize sound");
  testing::internal::CaptureStdout();
  int code = FinishEntryPoint(system);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("ExitError: Could not initialize sound\n"), std::string::npos);
  delete system;
}

TEST(EntryPoint, QuitInTheFirstPassEndsWithCodeZero)
{
  CSystem_Win32* system = new CSystem_Win32();
  CFailingApp* app = new CFailingApp(system, Failure::None);
  testing::internal::CaptureStdout();
  // Run returns false because the application quit in its first pass. No exit error was set, so
  // the exit code below is 0.
  EXPECT_FALSE(system->Run(app, ""));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

TEST(EntryPoint, LaunchModeIsMatchedExactly)
{
  struct Row
  {
    const char* value;
    bool release;
  };
  // Case counts, and so does a trailing space. The null row stands for a value that is not set.
  const Row rows[] = {{"RELEASE", true}, {"release", false}, {"RELEASE ", false}, {"DEBUG", false}, {nullptr, false}};
  for (const Row& row : rows)
  {
    // Each row starts from false, so a true can only come from this row's call.
    g_bReleaseLaunch = false;
    testing::internal::CaptureStdout();
    CSystem_Win32::ApplyLaunchMode(row.value);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_bReleaseLaunch, row.release) << (row.value ? row.value : "(unset)");
  }
  g_bReleaseLaunch = false;
}

// A real signal: the crash hook runs once, a report is written, the process
// ends with code 1 after showing the exit error.
class CrashSignal : public testing::TestWithParam<Failure>
{
};

TEST_P(CrashSignal, RunsTheCrashHookOnceAndWritesAReport)
{
  // The fast style forks at the death test, so the child uses the folder and marker path made
  // here, and the parent finds the files there afterwards.
  GTEST_FLAG_SET(death_test_style, "fast");
  CTestTempDir dir;
  std::string marker = dir.Path("marker.txt");
  Failure failure = GetParam();
  // The empty pattern accepts any text on stderr; what counts is the exit code, where 5 would mean
  // that Run came back.
  EXPECT_EXIT(
    {
      GetCrashReporter().SetFolder(dir.Path());
      CSystem_Win32* system = new CSystem_Win32();
      system->Run(new CFailingApp(system, failure, marker), "");
      _exit(5); // not reached
    },
    testing::ExitedWithCode(1), "");
  EXPECT_EQ(CTestTempDir::ReadFile(marker), "crash\n");
  int reports = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.Path("crashes")))
  {
    ++reports;
    std::string text = CTestTempDir::ReadFile(entry.path().string());
    EXPECT_NE(text.find("signal: "), std::string::npos);
    EXPECT_NE(text.find("message: Unhandled exception: "), std::string::npos) << text;
  }
  EXPECT_EQ(reports, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal, testing::Values(Failure::Segv, Failure::Abort),
                         [](const testing::TestParamInfo<Failure>& info) {
                           return info.param == Failure::Segv ? std::string("Segv") : std::string("Abort");
                         });

namespace
{
// Stays 0. Being volatile, it keeps the compiler from concluding that the recursion below has no
// end.
volatile int g_iRecursionGuard = 0;

// Uses up the stack: each call takes at least 4096 bytes, so a stack of 8 MiB would last fewer
// than 2048 calls.
__attribute__((noinline)) int Recurse(int depth)
{
  volatile char frame[4096];
  // The write makes the call really touch its frame; the remainder keeps the index within the
  // array at any depth.
  frame[depth % 4096] = static_cast<char>(depth);
  if (g_iRecursionGuard < 0)
    return 0;
  // Used after the call, so the call cannot become a jump.
  return Recurse(depth + 1) + frame[0];
}

enum class ThreadCrash
{
  StackOverflow,
  Segv,
  TwoThreadsAtOnce,
  HoldingTheExitErrorLock,
};

// Lets a thread outside the class take the lock that guards the exit error.
class CLockableSystem : public CSystem_Win32
{
public:
  std::mutex& ExitErrorLock() { return m_ExitErrorLock; }
};

class CCrashingThread : public CThread
{
public:
  ThreadCrash m_Crash = ThreadCrash::Segv;
  // Both pointers are borrowed and must be set before Start, because Run uses them without a
  // check.
  std::atomic<int>* m_pGate = nullptr;
  CLockableSystem* m_pSystem = nullptr;

  int32_t Run() override
  {
    switch (m_Crash)
    {
    case ThreadCrash::StackOverflow: return Recurse(0);
    case ThreadCrash::Segv: raise(SIGSEGV); break;
    case ThreadCrash::TwoThreadsAtOnce:
      // Each thread adds one and spins until the count is 2, so both overflow their stacks at
      // nearly the same time. With a single thread this loop would not end.
      m_pGate->fetch_add(1);
      while (m_pGate->load() < 2)
      {
      }
      return Recurse(0);
    case ThreadCrash::HoldingTheExitErrorLock:
      // Locked and not released, so the crash handling has to finish while the exit error's lock
      // is out of reach.
      m_pSystem->ExitErrorLock().lock();
      raise(SIGSEGV);
      break;
    }
    return 0;
  }
};

// Starts the loader-like threads from its first pass and waits for them.
class CThreadStartingApp : public CFailingApp
{
public:
  // Failure::None only fills the base class, since the override below does not look at it. The
  // crash hook and its marker file are still the base's.
  CThreadStartingApp(CLockableSystem* system, ThreadCrash crash, std::string marker)
    : CFailingApp(system, Failure::None, std::move(marker)), m_Crash(crash), m_pLockable(system)
  {
  }
  void ParseCommandLine(const char*, bool) override
  {
    // The gate and the threads live in this call's frame, so every started thread must be joined
    // before it returns.
    std::atomic<int> gate{0};
    CCrashingThread threads[2];
    int count = m_Crash == ThreadCrash::TwoThreadsAtOnce ? 2 : 1;
    for (int i = 0; i < count; ++i)
    {
      threads[i].m_Crash = m_Crash;
      threads[i].m_pGate = &gate;
      threads[i].m_pSystem = m_pLockable;
      threads[i].Start(i == 0 ? "_Loader" : "_Worker", 0, 0);
    }
    for (int i = 0; i < count; ++i)
      threads[i].Join();
    m_bAfterFailure = true;
  }
  ThreadCrash m_Crash;
  CLockableSystem* m_pLockable;
};

class CrashOffTheMainThread : public testing::TestWithParam<ThreadCrash>
{
};
} // namespace

TEST_P(CrashOffTheMainThread, WritesOneReportAndEndsTheProcessWithCodeOne)
{
  GTEST_FLAG_SET(death_test_style, "fast");
  CTestTempDir dir;
  std::string marker = dir.Path("marker.txt");
  // The child's output goes to a file because EXPECT_EXIT matches only stderr and the child ends
  // before it could hand back captured text.
  std::string out = dir.Path("out.txt");
  ThreadCrash crash = GetParam();
  EXPECT_EXIT(
    {
      // What the process printed, for the check below.
      if (!freopen(out.c_str(), "w", stdout))
        _exit(6);
      GetCrashReporter().SetFolder(dir.Path());
      CLockableSystem* system = new CLockableSystem();
      system->Run(new CThreadStartingApp(system, crash, marker), "");
      _exit(5); // not reached
    },
    testing::ExitedWithCode(1), "");
  EXPECT_EQ(CTestTempDir::ReadFile(marker), "crash\n");
  int reports = 0;
  // With an error code, a missing folder gives an empty loop and a failed count of reports instead
  // of an exception.
  std::error_code error;
  for (auto& entry : std::filesystem::directory_iterator(dir.Path("crashes"), error))
  {
    ++reports;
    std::string text = CTestTempDir::ReadFile(entry.path().string());
    // A stack overflow arrives as the same signal as a raised SIGSEGV, so one expectation fits
    // every case.
    EXPECT_NE(text.find("signal: 11 (SIGSEGV)"), std::string::npos) << text;
    EXPECT_NE(text.find("message: Unhandled exception: STATUS_ACCESS_VIOLATION"), std::string::npos) << text;
  }
  // Also holds when two threads crash together: the second must not add a report.
  EXPECT_EQ(reports, 1);
  std::string printed = CTestTempDir::ReadFile(out);
  EXPECT_NE(printed.find("Crash report written to "), std::string::npos) << printed;
  // With the exit error's lock held by the crashed thread, the text cannot be
  // read back; everywhere else it is shown.
  bool exitErrorShown = printed.find("ExitError: Unhandled exception: STATUS_ACCESS_VIOLATION\n") != std::string::npos;
  EXPECT_EQ(exitErrorShown, crash != ThreadCrash::HoldingTheExitErrorLock) << printed;
}

INSTANTIATE_TEST_SUITE_P(Threads, CrashOffTheMainThread,
                         testing::Values(ThreadCrash::StackOverflow, ThreadCrash::Segv, ThreadCrash::TwoThreadsAtOnce,
                                         ThreadCrash::HoldingTheExitErrorLock),
                         [](const testing::TestParamInfo<ThreadCrash>& info) {
                           switch (info.param)
                           {
                           case ThreadCrash::StackOverflow: return std::string("StackOverflow");
                           case ThreadCrash::Segv: return std::string("Segv");
                           case ThreadCrash::TwoThreadsAtOnce: return std::string("TwoThreadsAtOnce");
                           case ThreadCrash::HoldingTheExitErrorLock: return std::string("HoldingTheExitErrorLock");
                           }
                           // The four values above have all returned by now; this gives the lambda
                           // a result on every path.
                           return std::string();
                         });
