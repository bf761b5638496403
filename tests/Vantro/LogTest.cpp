/*
 * Checks the log functions through what reaches standard output, the log file and the in-memory
 * tail. Most tests create a CSystem_Win32 first, and those that need a file set its log path
 * before writing. Standard output is captured around the calls, both to inspect it and to keep the
 * test output quiet.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "TestTemp.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/System_Win32.h"

TEST(Log, WithoutLogPathStillReachesStandardOutput)
{
  CSystem_Win32 system;
  testing::internal::CaptureStdout();
  // The flag after the format asks for a line end; LogPrintFRaw has no such flag and adds nothing.
  LogPrintF("hello %d", true, 42);
  LogPrintFRaw("raw %s", "text");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "hello 42\nraw text");
}

TEST(Log, LineAndFormattedTextsArriveWholeInTheLogFile)
{
  // Declared before the system, so it is destroyed after it.
  CTestTempDir dir;
  CSystem_Win32 system;
  system.SetLogPath(dir.Path("log.txt"));
  testing::internal::CaptureStdout();
  LogLine("first");
  LogPrintF("%s=%i", true, "second", 2);
  LogPrintF("no newline", false);
  // Around the stack/heap boundary of the formatter.
  std::string a2044(2044, 'a');
  std::string b2045(2045, 'b');
  std::string c5000(5000, 'c');
  LogPrintF("%s", true, a2044.c_str());
  LogPrintF("%s", true, b2045.c_str());
  LogPrintF("%s", false, c5000.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(LogUsesHeapBuffer(2044));
  EXPECT_TRUE(LogUsesHeapBuffer(2045));
  // Text written without a line end runs straight into the next, so the a's follow "no newline"
  // directly.
  EXPECT_EQ(CTestTempDir::ReadFile(dir.Path("log.txt")),
            "first\nsecond=2\nno newline" + a2044 + "\n" + b2045 + "\n" + c5000);
}

TEST(Log, ConcurrentLinesAreNotLostOrTorn)
{
  CTestTempDir dir;
  CSystem_Win32 system;
  system.SetLogPath(dir.Path("log.txt"));
  constexpr int kLines = 400;
  testing::internal::CaptureStdout();
  auto writer = [](char tag) {
    for (int i = 0; i < kLines; ++i)
      LogPrintF("%c-%04d-%s", true, tag, i, "payload payload payload payload");
  };
  std::thread t1(writer, 'x');
  std::thread t2(writer, 'y');
  t1.join();
  t2.join();
  testing::internal::GetCapturedStdout();

  std::istringstream lines(CTestTempDir::ReadFile(dir.Path("log.txt")));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(lines, line))
  {
    // Tag, dash, four digits, dash and 31 characters of payload make 38; a torn or merged line
    // would have another length.
    ASSERT_EQ(line.size(), 38u) << line;
    seen.insert(line);
  }
  // Tag and number make every line distinct, so a lost line leaves the set short of 800.
  EXPECT_EQ(seen.size(), 2u * kLines);
}

TEST(Log, AssertionNamesTheSourcePositionAndContinues)
{
  CSystem_Win32 system;
  testing::internal::CaptureStdout();
  VASSERT(1 + 1 == 3);
  ReportAssert("Vantro/_Win32/System_Win32.cpp", 123);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tests/Vantro/LogTest.cpp:"), std::string::npos) << out;
  EXPECT_NE(out.find("Vantro/_Win32/System_Win32.cpp:123\n"), std::string::npos) << out;
  EXPECT_FALSE(system.HasExitError());
}

TEST(Log, AssertionTextIsCutAt255Characters)
{
  char text[256];
  std::string longPath(300, 'p');
  FormatAssertText(text, longPath.c_str(), 77);
  // The path alone fills the 255 characters before the terminator, so the line number is dropped.
  EXPECT_EQ(strlen(text), 255u);
  EXPECT_EQ(std::string(text), std::string(255, 'p'));
}

TEST(Log, UnopenableLogFileGivesUpAfterFiftyAttempts)
{
  CTestTempDir dir;
  CSystem_Win32 system;
  system.SetLogPath(dir.Path("missing/folder/log.txt"));
  testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  LogLine("x");
  auto elapsed = std::chrono::steady_clock::now() - start;
  std::string out = testing::internal::GetCapturedStdout();
  // Two appends (text and line end), each 49 sleeps of 10 ms.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  // The failure is reported once per append, and the text still reaches standard output.
  size_t first = out.find("Vantro/_Win32/System_Win32.cpp:");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("Vantro/_Win32/System_Win32.cpp:", first + 1), std::string::npos) << out;
  EXPECT_NE(out.find('x'), std::string::npos);
}

TEST(Log, TailKeepsTheNewestText)
{
  // The tail is shared by the whole process, so text left by earlier calls has to go first.
  LogTailClear();
  std::string big(10000, 'a');
  LogTailAppend(big.c_str());
  LogTailAppend("the end");
  char tail[64];
  size_t n = LogTailCopy(tail, sizeof(tail));
  // One of the 64 bytes holds the terminator. The last 7 of the 63 characters, from index 56, are
  // the newest text.
  EXPECT_EQ(n, 63u);
  EXPECT_EQ(std::string(tail).substr(56), "the end");
}
