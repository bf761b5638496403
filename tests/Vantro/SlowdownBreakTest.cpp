/*
 * The tests play the game loop themselves by moving m_iFrameCounter while a CDebugSlowdownBreak
 * watches the same CApp. The first holds the counter still until a stall is logged, moves it once
 * and checks the finished log line. The second checks that destroying a started watchdog returns
 * promptly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "TestTemp.h"
#include "Vantro/App.h"
#include "Vantro/SlowdownBreak.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Polls the log file until it holds the text or a generous deadline passes.
bool WaitForLog(const std::string& path, const std::string& text)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline)
  {
    // The whole file is read again on each pass, so text that arrives in pieces is still found.
    if (CTestTempDir::ReadFile(path).find(text) != std::string::npos)
      return true;
    std::this_thread::yield();
  }
  return false;
}
} // namespace

TEST(SlowdownBreak, LogsOneLineForAStall)
{
  CTestTempDir dir;
  CSystem_Win32 system;
  system.SetLogPath(dir.Path("log.txt"));
  CApp app(&system);
  testing::internal::CaptureStdout();
  {
    // The inner scope destroys the watchdog before the log is read for the final check and before
    // app goes away.
    CDebugSlowdownBreak watchdog(&app, 5);
    watchdog.Start("_SlowdownBreak", kThreadPriorityAboveNormal, 0);
    ASSERT_TRUE(WaitForLog(dir.Path("log.txt"), "Slowdown: "));
    // No second stall may be reported while the test winds down on a busy machine.
    watchdog.m_iThresholdMs = 1000000;
    app.m_iFrameCounter++;
    ASSERT_TRUE(WaitForLog(dir.Path("log.txt"), " ms\n"));
  }
  testing::internal::GetCapturedStdout();
  std::string log = CTestTempDir::ReadFile(dir.Path("log.txt"));
  std::smatch match;
  // regex_match has to cover the whole text, so a second logged line fails here.
  ASSERT_TRUE(std::regex_match(log, match, std::regex("Slowdown: (\\d+) ms\n"))) << log;
  EXPECT_GE(std::stoi(match[1]), 5);
}

TEST(SlowdownBreak, StopsWhenDestroyedWhileTheGameRuns)
{
  CApp app(nullptr);
  auto start = std::chrono::steady_clock::now();
  {
    // Waiting out this threshold of 100000 ms would take 100 seconds, far beyond the limit of 5
    // checked below.
    CDebugSlowdownBreak watchdog(&app, 100000);
    watchdog.Start("_SlowdownBreak", kThreadPriorityAboveNormal, 0);
    for (int i = 0; i < 100; ++i)
      app.m_iFrameCounter++;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
