/*
 * Runs a small shell script through RunProgram and compares the returned code, the logged text and
 * the words that reached the script. The script writes its arguments to a file beside itself, so
 * they can be checked apart from the log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "../TestCwd.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The program's exit code and what was logged to standard output.
int RunCaptured(CSystem_Win32& system, const std::vector<std::string>& argv, int flags, std::string& out)
{
  testing::internal::CaptureStdout();
  int code = system.RunProgram(argv, flags);
  out = testing::internal::GetCapturedStdout();
  return code;
}
} // namespace

TEST(RunProgram, PassesEachWordUnchangedWithoutAShell)
{
  CTestWorkingDir cwd;
  std::string folder = cwd.Path("tool \"dir\"");
  std::filesystem::create_directories(folder);
  std::string script = folder + "/args.sh";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run.
  std::ofstream(script) << "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
                           "exit 3\n";
  chmod(script.c_str(), 0755);
  CSystem_Win32 system;

  // Quotes, blanks and shell syntax arrive as the words they are.
  std::vector<std::string> argv = {script, "\"quoted\"", "a b", "$HOME;rm x", ""};
  std::string out;
  EXPECT_EQ(RunCaptured(system, argv, kRunWait | kRunHidden, out), 3);
  EXPECT_EQ(out, script + " \"quoted\" a b $HOME;rm x \n"); // the words are logged
  // One line per argument: the empty last word shows up as the second newline at the end.
  EXPECT_EQ(CTestWorkingDir::Get(folder + "/args.txt"), "\"quoted\"\na b\n$HOME;rm x\n\n");

  EXPECT_EQ(RunCaptured(system, argv, kRunWait | kRunHidden | kRunNoLog, out), 3);
  EXPECT_EQ(out, "");

  // Nothing to run.
  EXPECT_EQ(RunCaptured(system, {}, kRunWait | kRunNoLog, out), -1);
  // A path that does not exist gives -1, as an empty word list does.
  EXPECT_EQ(RunCaptured(system, {cwd.Path("missing-tool")}, kRunWait | kRunNoLog, out), -1);
}
