/*
 * A watchdog thread polls the frame counter about once a millisecond and restarts its reference
 * time whenever the counter changes. Once a stall passes the threshold, it waits for movement or a
 * stop request, then logs the full length.
 */
#include "Vantro/SlowdownBreak.h"

#include "Vantro/App.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"

CDebugSlowdownBreak::CDebugSlowdownBreak(CApp* app, int32_t thresholdMs) : m_pApp(app), m_iThresholdMs(thresholdMs) {}

CDebugSlowdownBreak::~CDebugSlowdownBreak()
{
  // The flag must be set before joining, because the loops in Run end on it.
  m_bStop = true;
  Join();
}

int32_t CDebugSlowdownBreak::Run()
{
  if (!m_pApp)
    return 0;
  m_iLastSeen = m_pApp->m_iFrameCounter.load(std::memory_order_relaxed);
  int64_t reference = Sys_MonotonicNs();
  if (m_bStop)
    return 0;
  while (!m_bStop)
  {
    int32_t counter = m_pApp->m_iFrameCounter.load(std::memory_order_relaxed);
    if (counter != m_iLastSeen)
    {
      m_iLastSeen = counter;
      reference = Sys_MonotonicNs();
      continue;
    }
    int64_t elapsedMs = (Sys_MonotonicNs() - reference) / 1000000;
    if (elapsedMs > m_iThresholdMs.load())
    {
      LogPrintF("Slowdown: ", false);
      m_iStallCounter = counter;
      while (!m_bStop && m_pApp->m_iFrameCounter.load(std::memory_order_relaxed) == m_iStallCounter)
        Sys_SleepMs(1);
      LogPrintF("%i", false, static_cast<int>((Sys_MonotonicNs() - reference) / 1000000));
      LogPrintF(" ms", false);
      LogPrintF("%s", true, "");
      // m_iLastSeen still holds the stalled value, so the next pass notices the new counter and
      // restarts the reference.
      continue;
    }
    Sys_SleepMs(1);
  }
  return 0;
}
