/*
 * Reads the system's clocks as single nanosecond counts, sleeps for relative times and converts to
 * local calendar time. The two waits handle signals differently: Sys_SleepMs carries on with the
 * time left, while Sys_WaitUs keeps to a fixed deadline.
 */
#include "Vantro/Platform/Clock.h"

#include <cerrno>
#include <ctime>

#include <sched.h>
#include <time.h>

int64_t Sys_MonotonicNs()
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t Sys_MonotonicCoarseNs()
{
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
    return Sys_MonotonicNs();
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t Sys_MonotonicCoarseTickNs()
{
  // Asked once, on the first call, and kept; a failure is kept too, as 0.
  static const int64_t s_iTick = [] {
    timespec resolution;
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0)
      return int64_t(0);
    return static_cast<int64_t>(resolution.tv_sec) * 1000000000 + resolution.tv_nsec;
  }();
  return s_iTick;
}

int64_t Sys_ProcessCpuNs()
{
  timespec used;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

void Sys_SleepMs(int ms)
{
  if (ms <= 0)
  {
    sched_yield();
    return;
  }
  timespec left;
  // The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and
  // 500000000 ns.
  left.tv_sec = ms / 1000;
  left.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  // nanosleep leaves the remaining time in left when a signal cuts it short.
  while (nanosleep(&left, &left) != 0 && errno == EINTR)
  {
  }
}

bool Sys_LocalTime(int64_t secondsSinceEpoch, std::tm& out)
{
  time_t seconds = static_cast<time_t>(secondsSinceEpoch);
  return localtime_r(&seconds, &out) != nullptr;
}

bool Sys_WaitUs(int64_t microseconds)
{
  if (microseconds <= 0)
    return true;
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
    return false;
  // Summed before splitting so the carry comes out right: 5.9999 s plus 250 microseconds is due at
  // 6 s and 150000 ns.
  int64_t target = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec + microseconds * 1000;
  struct timespec due;
  due.tv_sec = static_cast<time_t>(target / 1000000000);
  due.tv_nsec = static_cast<long>(target % 1000000000);
  int result;
  // An absolute deadline survives interruptions by signals.
  while ((result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr)) == EINTR)
  {
  }
  // clock_nanosleep returns its error code directly and does not set errno.
  return result == 0;
}
