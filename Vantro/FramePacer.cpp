/*
 * Paces frames against a 60 Hz schedule counted from a start time, and keeps a ring of the last 60
 * frame times for display. Pace compares the clock with the due time of the next frame, sleeps
 * when it is well early and skips slots when it is far behind. The statistics do not touch the
 * pacing.
 */
#include "Vantro/FramePacer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"

int64_t CFramePacer::NowNs() { return Sys_MonotonicNs(); }

bool CFramePacer::CreateTimer() { return true; }

bool CFramePacer::WaitUs(int64_t microseconds) { return Sys_WaitUs(microseconds); }

bool CFramePacer::Pace()
{
  int64_t now = NowNs();
  if (m_iFrame == 0)
  {
    m_iStart = now;
    m_iLastFrame = now;
    m_iFrame = 1;
    return true;
  }
  // Microseconds behind schedule, negative when early. Frame 1 at 2 ms gives 2000 - 16666 =
  // -14666, so the wait below asks for 6666 and aims 8 ms before the due time.
  int64_t late = (now - m_iStart) / 1000 - m_iFrame * 1000000 / 60;
  int64_t framesLate = late * 60 / 1000000;
  if (framesLate >= 4)
  {
    m_iFrame += framesLate;
  }
  else if (framesLate <= -4)
  {
    // The clock ran backwards against the schedule: start it again.
    ReportAssert(__FILE__, __LINE__);
    // With frame 0 the next call takes its own time as the new start.
    m_iFrame = 0;
    return true;
  }
  else if (late < -8000)
  {
    if (!m_bHaveTimer)
      m_bHaveTimer = CreateTimer();
    if (m_bHaveTimer && !WaitUs(-late - 8000))
      m_bHaveTimer = false;
  }
  m_iFrame += 1;
  m_iLastFrame = NowNs();
  return true;
}

void CFrameTimeStats::AddFrameTime(int32_t microseconds)
{
  m_aiTimes[m_iNext] = microseconds;
  m_iCount = std::min(m_iCount + 1, 60);
  m_iNext = (m_iNext + 1) % 60;
}

void CFrameTimeStats::AddFrame()
{
  m_Timer.Stop();
  AddFrameTime(static_cast<int32_t>(m_Timer.ElapsedUs()));
}

// n counts from 0, the longest. The work is done on a copy because nth_element reorders its input
// and would break the ring.
int32_t CFrameTimeStats::NthLongest(int n) const
{
  int32_t copy[60];
  memcpy(copy, m_aiTimes, sizeof(copy));
  int index = std::max(0, std::min(n, static_cast<int>(m_iCount)));
  if (index >= 60)
    index = 59;
  int end = std::max(static_cast<int>(m_iCount), index + 1);
  std::nth_element(copy, copy + index, copy + end, std::greater<int32_t>());
  return copy[index];
}

char* CFrameTimeStats::FormatMedian(char (&out)[256]) const
{
  float ms = static_cast<float>(NthLongest((m_iCount + 1) / 2)) / 1000.0f;
  if (ms > -0.1f && ms < 0.1f)
    ms = 0.0f;
  char text[64];
  snprintf(text, sizeof(text), "%.*f", 1, static_cast<double>(ms));
  char* point = strchr(text, '.');
  if (point)
  {
    // Drops a zero decimal and then the bare point: "20.0" becomes "20", "16.7" stays.
    char* end = text + strlen(text);
    while (end > point + 1 && end[-1] == '0')
      *--end = 0;
    if (end == point + 1)
      *point = 0;
  }
  snprintf(out, sizeof(out), "%s ms", text);
  return out;
}
