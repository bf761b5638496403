#pragma once
// Debug watchdog: logs how long the main thread stalled whenever the
// application's frame counter stops advancing for longer than a threshold.

#include <atomic>
#include <cstdint>

#include "Vantro/Thread.h"

class CApp;

class CDebugSlowdownBreak : public CThread
{
public:
  explicit CDebugSlowdownBreak(CApp* app, int32_t thresholdMs = 100);
  // Sets the stop flag and joins.
  ~CDebugSlowdownBreak() override;

  int32_t Run() override;

  CApp* m_pApp = nullptr;
  int32_t m_iLastSeen = 0;
  int32_t m_iStallCounter = 0;
  std::atomic<int32_t> m_iThresholdMs;
  std::atomic<bool> m_bStop{false};
};
