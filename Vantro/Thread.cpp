/*
 * Runs a subclass's Run on its own OS thread and provides sleeps on the monotonic clock. Start
 * sets the running flag, creates the thread and opens a gate; ThreadMain waits at that gate, runs
 * the body and clears the flag, which Join watches. SleepMs turns a duration into a target time
 * for SleepUntil.
 */
#include "Vantro/Thread.h"

#include <chrono>
#include <limits>

#include "Vantro/Platform/Clock.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Platform/Threads.h"
#include "Vantro/System.h"

namespace
{
std::atomic<bool> s_bMainThreadNamed{false};

ESysThreadPriority PriorityOfCode(int code)
{
  if (code == kThreadPriorityBelowNormal)
    return ESysThreadPriority::BelowNormal;
  if (code == kThreadPriorityAboveNormal)
    return ESysThreadPriority::AboveNormal;
  return ESysThreadPriority::Normal;
}
} // namespace

CThread::~CThread() { Join(); }

int32_t CThread::Run() { return 0; }

void CThread::Start(const char* name, int priority, uint32_t flags)
{
  if (!s_bMainThreadNamed.exchange(true))
  {
    // Records the main thread when nothing asked before.
    IsMainThread();
    SetThreadName(Sys_CurrentThread(), "_Main");
  }
  // Assigning to a std::thread that is still joinable terminates the process.
  Join();
  m_uFlags.store(flags | kThreadFlagRunning);
  m_iPriority = priority;
  // Closed before the thread exists: left open by an earlier start, it would let the new body run
  // before it is named.
  m_bStartGate.store(false);
  m_Thread = std::thread(&CThread::ThreadMain, this);
  SetThreadName(m_Thread.native_handle(), name);
  m_bStartGate.store(true);
  m_bStartGate.notify_one();
}

void CThread::ThreadMain()
{
  // A stack overflow here must still reach the crash handler.
  Sys_PrepareThreadForCrashes();
  m_bStartGate.wait(false);
  Sys_SetCurrentThreadPriority(PriorityOfCode(m_iPriority));
  RunThreadGuarded([this]() {
    try
    {
      m_iResult = Run();
    }
    catch (const CFatalErrorUnwind&)
    {
      // Without this clause the catch-all below would report the unwind as an ordinary exception.
      throw;
    }
    catch (...)
    {
      FatalError("Vantro/Thread", __LINE__, "Exception in sub-thread");
    }
  });
  m_uFlags.fetch_and(~kThreadFlagRunning);
}

void CThread::Join()
{
  // A plain join would block the main thread's messages until the body returned.
  if (IsRunning() && IsMainThread())
  {
    while (IsRunning())
      PumpMessages(g_pSystem);
  }
  if (!m_Thread.joinable())
    return;
  m_Thread.join();
}

void SetThreadName(std::thread::native_handle_type thread, const char* name) { Sys_SetThreadName(thread, name); }

int64_t SleepMsTarget(int64_t nowNs, int ms)
{
  if (ms <= 0)
    return nowNs;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Widened before multiplying: 2148 ms is 2,148,000,000 ns, already past a 32-bit int.
  int64_t delta = static_cast<int64_t>(ms) * 1000000;
  return nowNs > kMax - delta ? kMax : nowNs + delta;
}

void SleepMs(int ms) { SleepUntil(SleepMsTarget(Sys_MonotonicNs(), ms)); }

void SleepUntil(int64_t targetNs)
{
  for (int64_t now = Sys_MonotonicNs(); now < targetNs; now = Sys_MonotonicNs())
    std::this_thread::sleep_for(std::chrono::nanoseconds(targetNs - now));
}
