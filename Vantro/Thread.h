#pragma once
// Worker threads on one small base class, the sleep functions on the
// monotonic clock, and thread names. The main thread's identity is the log's
// (MarkMainThread / IsMainThread in Log.h).

#include <atomic>
#include <cstdint>
#include <thread>

#include "Vantro/Log.h"

// Priority codes of CThread::Start; any other code is normal.
constexpr int kThreadPriorityBelowNormal = 1;
constexpr int kThreadPriorityAboveNormal = 2;

// Bits of CThread's flags.
constexpr uint32_t kThreadFlagRunning = 0x1;
// Run the body inside multithreaded COM; there is no COM here, so it is kept
// but changes nothing.
constexpr uint32_t kThreadFlagCom = 0x2;

// A subclass supplies Run and starts it with Start. Joining from the main
// thread keeps the window's messages flowing. A subclass whose body uses its
// own members joins in its own destructor, before they go.
class CThread
{
public:
  CThread() = default;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  // Joins.
  virtual ~CThread();
  // The body; its result is kept. The base returns 0 at once.
  virtual int32_t Run();

  // Starts the body on a new OS thread; a finished body is joined first. The
  // first start in the process names the calling thread "_Main".
  void Start(const char* name, int priority, uint32_t flags);
  // Waits until the body has returned and releases the OS thread; returns at
  // once when none is attached. Joining oneself is the standard library's
  // resource-deadlock error.
  void Join();

  bool IsRunning() const { return (m_uFlags.load() & kThreadFlagRunning) != 0; }
  // The last body's result; read it after Join.
  int32_t GetResult() const { return m_iResult; }
  uint32_t GetFlags() const { return m_uFlags.load(); }
  std::thread::id GetThreadId() const { return m_Thread.get_id(); }

private:
  void ThreadMain();

  std::thread m_Thread;
  int32_t m_iResult = 0;
  std::atomic<uint32_t> m_uFlags{0};
  // Taken by the new thread itself: Linux sets a thread's niceness from inside.
  int m_iPriority = 0;
  // The body waits until Start has attached and named its thread.
  std::atomic<bool> m_bStartGate{false};
};

// Shown by debuggers, top and crash reports; may fail silently (Linux keeps
// 15 bytes of a name).
void SetThreadName(std::thread::native_handle_type thread, const char* name);

// Sleeps at least ms milliseconds on the monotonic clock; 0 or less returns at once.
void SleepMs(int ms);
// Returns once the monotonic clock (Sys_MonotonicNs) reads at least the target.
void SleepUntil(int64_t targetNs);
// The wake-up time of SleepMs: now + ms in nanoseconds, saturating at the
// largest time; now itself for ms <= 0.
int64_t SleepMsTarget(int64_t nowNs, int ms);
