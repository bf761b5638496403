#pragma once
// Clock layer: the steady clock, sleeping, and the local calendar time.

#include <cstdint>
#include <ctime>

// Nanoseconds of a clock that never goes backwards (CLOCK_MONOTONIC); its
// origin is arbitrary, so only differences mean something.
int64_t Sys_MonotonicNs();
// The same clock as of the last scheduler tick (CLOCK_MONOTONIC_COARSE): a
// few nanoseconds to read against some thirty, never ahead of
// Sys_MonotonicNs and behind it by about a tick, under load somewhat more.
int64_t Sys_MonotonicCoarseNs();
// The coarse clock's step: the scheduler tick (4 ms at 250 Hz).
int64_t Sys_MonotonicCoarseTickNs();
// Nanoseconds of CPU time the whole process (every thread) has used.
int64_t Sys_ProcessCpuNs();
// Sleeps at least ms milliseconds, resuming after signals; 0 or less yields.
void Sys_SleepMs(int ms);
// The local calendar time of seconds since the epoch; thread-safe.
bool Sys_LocalTime(int64_t secondsSinceEpoch, std::tm& out);
// Waits for a relative time in microseconds on the monotonic clock with
// sub-millisecond resolution; false when the wait could not be made.
bool Sys_WaitUs(int64_t microseconds);
