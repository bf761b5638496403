#pragma once
// Holds the frame rate at 60 Hz against the monotonic clock, and keeps the
// last 60 frame times for the debug display.

#include <cstdint>

#include "Vantro/Utils.h"

class CFramePacer
{
public:
  virtual ~CFramePacer() = default;

  // Waits as needed and advances the schedule. A frame up to 8 ms early is
  // presented at once; one four or more frames late drops those frames from
  // the schedule instead of rushing to catch up.
  bool Pace();

  int64_t m_iLastFrame = 0;
  int64_t m_iStart = 0;
  int64_t m_iFrame = 0; // next frame of the schedule; 0 = not started
  int32_t m_iRefreshRate = 60; // informational: the schedule is always 60 Hz
  bool m_bHaveTimer = false;

protected:
  // The clock and the sleeping wait (tests put their own in).
  virtual int64_t NowNs();
  virtual bool CreateTimer();
  virtual bool WaitUs(int64_t microseconds);
};

class CFrameTimeStats
{
public:
  void AddFrame();
  // The median frame time as "16.7 ms"; at most one decimal.
  char* FormatMedian(char (&out)[256]) const;
  int32_t NthLongest(int n) const;
  // Stores a frame time directly (what AddFrame does after stopping the watch).
  void AddFrameTime(int32_t microseconds);

  int32_t m_aiTimes[60] = {};
  int32_t m_iCount = 0;
  int32_t m_iNext = 0;
  CStopwatch m_Timer;
};
