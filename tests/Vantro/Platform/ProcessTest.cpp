/*
 * Runs real child processes through the spawning calls and checks what the caller sees: the
 * returned code, the log on standard output and files the child leaves behind. The programs are
 * mostly short sh scripts, so a POSIX shell must be on the path. Output is captured around each
 * call, which lets the tests tell the child's own text from the log's.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../TestEnv.h"
#include "../TestTemp.h"
#include "Vantro/Platform/Process.h"


TEST(Process, WaitingGivesTheExitCodeOrMinusOne)
{
  struct Row
  {
    std::vector<std::string> argv;
    int result;
  };
  const Row rows[] = {
    {{"sh", "-c", "exit 7"}, 7},
    {{"/bin/sh", "-c", "exit 0"}, 0},
    {{"sh", "-c", "kill -9 $$"}, -1}, // no exit code of its own
    {{"/no/such/program"}, -1},
    {{"no-such-program-anywhere"}, -1},
    {{""}, -1},
    {{}, -1},
  };
  // The empty argument list is one of the rows, and back() on an empty vector is undefined, hence
  // the check before the row's label is printed.
  for (const Row& row : rows)
    EXPECT_EQ(Sys_SpawnProcess(row.argv, true, false), row.result) << (row.argv.empty() ? "" : row.argv.back());
}

// A child without an exit code of its own says why in the log, so a caller's
// failure can be told from the program's.
TEST(Process, AChildThatCouldNotStartOrWasKilledIsLoggedWithTheReason)
{
  CTestTempDir dir;
  const std::string plain = dir.Path("not_executable");
  // A file created by a stream gets no execute permission, so starting it fails although its
  // content is a valid script.
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  struct Row
  {
    std::vector<std::string> argv;
    const char* logged;
  };
  const Row rows[] = {
    {{"/no/such/program"}, "Could not start /no/such/program: No such file or directory"},
    {{plain}, "Permission denied"},
    {{"sh", "-c", "kill -9 $$"}, "sh ended by signal 9"},
    {{"sh", "-c", "exit 3"}, nullptr},
  };
  for (const Row& row : rows)
  {
    testing::internal::CaptureStdout();
    Sys_SpawnProcess(row.argv, true, false);
    const std::string out = testing::internal::GetCapturedStdout();
    // A null text means nothing may be printed: exit code 3 is the program's own answer and not a
    // failure to log.
    if (row.logged)
      EXPECT_NE(out.find(row.logged), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
  }
}

TEST(Process, HiddenChildrenDoNotWriteToOurOutput)
{
  testing::internal::CaptureStdout();
  EXPECT_EQ(Sys_SpawnProcess({"sh", "-c", "echo shown"}, true, false), 0);
  EXPECT_EQ(Sys_SpawnProcess({"sh", "-c", "echo hidden"}, true, true), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
}

TEST(Process, NotWaitingStartsTheChild)
{
  CTestTempDir dir;
  std::string marker = dir.Path("ran");
  // With sh -c, the first argument after the script becomes $0, so the marker path reaches the
  // shell without being quoted into the script.
  EXPECT_EQ(Sys_SpawnProcess({"sh", "-c", "echo x > \"$0\"", marker}, false, true), 0);
  // The call returns without waiting, so the marker may appear later. The deadline turns a child
  // that never runs into a failed check and not an endless loop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(std::filesystem::exists(marker));
  // A program that cannot be started gives -1 even when the caller does not wait.
  EXPECT_EQ(Sys_SpawnProcess({"/no/such/program"}, false, false), -1);
}

TEST(Process, ExecutableLookup)
{
  CTestTempDir dir;
  std::string plain = dir.Path("plain.txt");
  std::ofstream(plain) << "x";
  EXPECT_TRUE(Sys_IsExecutableProgram("sh"));
  EXPECT_TRUE(Sys_IsExecutableProgram("/bin/sh"));
  EXPECT_FALSE(Sys_IsExecutableProgram(plain));
  // A directory usually has execute bits too, so the permission alone is not enough to count as a
  // program.
  EXPECT_FALSE(Sys_IsExecutableProgram(dir.Path()));
  EXPECT_FALSE(Sys_IsExecutableProgram("no-such-program-anywhere"));
  EXPECT_FALSE(Sys_IsExecutableProgram(""));
}

TEST(Process, TheDesktopOpenerOnlyLogsUnderCI)
{
  CTestEnv ci("CI", "true");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Sys_OpenWithDesktop("https://example.invalid/page"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Desktop open skipped under CI: https://example.invalid/page\n");
}
