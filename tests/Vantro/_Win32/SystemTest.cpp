/*
 * Exercises the system layer: numbered commands, store requests, messages, cursor, log path,
 * memory report and the launching of programs. Most tests drive a CHookedSystem, whose overrides
 * write each call into one list, so a test compares both what was called and in which order.
 * Others use the plain class with real files, child processes and images. Tests that touch files
 * work in a temporary directory, and those that check printed text run the call through Captured.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../TestCwd.h"
#include "../GpuTestUtil.h"
#include "../TestEnv.h"
#include "../TestTemp.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Platform/Store.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Records what reached the layer hooks.
class CHookedSystem : public CSystem_Win32
{
public:
  // Every hook appends a short text here, arguments included, so comparing the list also proves
  // that nothing else was called.
  std::vector<std::string> m_lCalls;
  int m_iCursorLoads = 0;
  // Returned by SetExclusiveFullscreen, which lets a test see that the command passes the layer's
  // result on.
  int m_iExclusiveResult = 1;
  bool m_bControlHeld = false;
  bool m_bAviRecording = false;
  std::string m_sPngPath;

protected:
  bool ShowMessageBox(const char* text, const char* caption, EMessageBox kind) override
  {
    m_lCalls.push_back(std::string(kind == EMessageBox::Ok ? "box:" : "ask:") + text + "|" + caption);
    return true;
  }
  void ApplyCursorVisible(bool visible) override { m_lCalls.push_back(visible ? "show" : "hide"); }
  void SetWindowCaption(const char* text) override { m_lCalls.push_back(std::string("caption:") + text); }
  // Hands out made-up handles that are compared but not dereferenced. ApplyCursor turns them back
  // into names, and the counter reveals whether a cursor was loaded again.
  void* LoadSystemCursor(intptr_t shape) override
  {
    ++m_iCursorLoads;
    return reinterpret_cast<void*>(shape == kCursorHand ? 0x1111 : 0x2222);
  }
  void ApplyCursor(void* cursor) override { m_lCalls.push_back(cursor == reinterpret_cast<void*>(0x1111) ? "hand" : "arrow"); }
  bool IsWindowPopup() override { return true; }
  void SetWindowed(const CIntPoint& size) override { Add("windowed", size); }
  int SetExclusiveFullscreen(const CIntPoint& size) override
  {
    Add("exclusive", size);
    return m_iExclusiveResult;
  }
  void SetBorderless() override { m_lCalls.push_back("borderless"); }
  bool IsControlKeyHeld() override { return m_bControlHeld; }
  void StartAviCapture(const CAviCaptureRequest& request) override
  {
    Add(std::string("avi:") + request.m_pName, request.m_FrameSize);
    m_bAviRecording = true;
  }
  void CaptureFrame() override { m_lCalls.push_back("frame"); }
  void StartAudioCapture(const char* name) override
  {
    m_lCalls.push_back(std::string("audio:") + name);
    // The capture flag lives in the system's own sound object, not in this class, so stopping the
    // capture has to clear it without help from a hook.
    m_Sound.m_bCapturing = 1;
  }
  bool IsAviRecording() override { return m_bAviRecording; }
  void CloseAviWriter() override
  {
    m_lCalls.push_back("close");
    m_bAviRecording = false;
  }
  int WriteConsoleChunkList() override
  {
    m_lCalls.push_back("chunks");
    return 0;
  }
  // The figures convert to round numbers in the report: 4096 bytes are 4 KB, 2 * 1024 * 1024 bytes
  // are 2048 KB, and together they make 2052 KB.
  CImageMemoryCounts GetImageMemoryCounts() override
  {
    CImageMemoryCounts counts;
    counts.m_iSystemImages = 3;
    counts.m_iSystemBytes = 4096;
    counts.m_iGraphicsImages = 2;
    counts.m_iGraphicsBytes = 2 * 1024 * 1024;
    return counts;
  }
  // Keeps the path and writes no file. The image is not touched, so tests may pass null for it.
  bool WriteImagePng(CImageBase*, const char* path) override
  {
    m_sPngPath = path;
    return true;
  }

private:
  void Add(const std::string& name, const CIntPoint& size)
  {
    m_lCalls.push_back(name + ":" + std::to_string(size.x) + "x" + std::to_string(size.y));
  }
};

class CScreenshotApp : public CApp
{
public:
  using CApp::CApp;
  void RequestScreenshot(bool controlHeld) override { m_lRequests.push_back(controlHeld); }
  std::vector<bool> m_lRequests;
};

std::string Captured(const std::function<void()>& body)
{
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}
} // namespace

TEST(SystemCommand, WindowAndModeRequestsReachTheirLayers)
{
  CHookedSystem system;
  void* handle = reinterpret_cast<void*>(0xABCD);
  CIntPoint size{1280, 720};
  // No window is set yet, so the title reaches no caption hook: "caption:Before window" is missing
  // from the list at the end.
  EXPECT_EQ(system.Command(kCommandSetTitle, const_cast<char*>("Before window")), 0);
  // The argument is the address of the handle, not the handle itself; the command stores the value
  // found there.
  EXPECT_EQ(system.Command(kCommandSetWindowHandle, &handle), 1);
  EXPECT_EQ(system.m_pWindow, handle);
  EXPECT_EQ(system.Command(kCommandSetWindowed, &size), 0);
  EXPECT_EQ(system.Command(kCommandSetExclusive, &size), 1);
  EXPECT_EQ(system.Command(kCommandSetBorderless, nullptr), 0);
  EXPECT_EQ(system.Command(kCommandSetTitle, const_cast<char*>("Marrowpine")), 0);
  EXPECT_EQ(system.m_sTitle, "Marrowpine");
  // A null title counts as an empty one, and the caption is still updated.
  EXPECT_EQ(system.Command(kCommandSetTitle, nullptr), 0);
  EXPECT_EQ(system.m_sTitle, "");
  EXPECT_EQ(system.Command(kCommandIsPopupWindow, nullptr), 1);
  EXPECT_EQ(system.m_lCalls, (std::vector<std::string>{"windowed:1280x720", "exclusive:1280x720", "borderless",
                                                       "caption:Marrowpine", "caption:"}));
}

TEST(SystemCommand, TheHandCursorLoadsOnce)
{
  CHookedSystem system;
  // The shape travels in the pointer argument itself, so nothing is read through that pointer.
  system.Command(kCommandSetCursor, reinterpret_cast<void*>(kCursorHand));
  system.Command(kCommandSetCursor, reinterpret_cast<void*>(kCursorHand));
  EXPECT_EQ(system.m_iCursorLoads, 1);
  // Any shape other than the hand ends up as the arrow here, both 7 and null. The two requests
  // share one load, which brings the total to two.
  system.Command(kCommandSetCursor, reinterpret_cast<void*>(7));
  system.Command(kCommandSetCursor, nullptr);
  EXPECT_EQ(system.m_iCursorLoads, 2);
  EXPECT_EQ(system.m_lCalls, (std::vector<std::string>{"hand", "hand", "arrow", "arrow"}));
}

TEST(SystemCommand, LogFileScreenshotSizesAndUnknownNumbers)
{
  CTestWorkingDir cwd;
  CHookedSystem system;
  CTestWorkingDir::Put("log.txt", "old log\n");
  EXPECT_EQ(system.Command(kCommandSetLogFile, const_cast<char*>("log.txt")), 0);
  EXPECT_EQ(system.GetLogPath(), "log.txt");
  Captured([] { LogLine("fresh"); });
  // The old content is gone, so setting the log file starts it afresh instead of appending.
  EXPECT_EQ(CTestWorkingDir::Get("log.txt"), "fresh\n");

  CScreenshotApp* app = new CScreenshotApp(&system);
  // The system owns the application from here on. The local pointer stays usable for reading the
  // requests while the system lives.
  system.TakeApplication(app);
  EXPECT_EQ(system.Command(kCommandScreenshot, nullptr), 0);
  system.m_bControlHeld = true;
  system.Command(kCommandScreenshot, nullptr);
  EXPECT_EQ(app->m_lRequests, (std::vector<bool>{false, true}));
  EXPECT_EQ(system.m_bScreenshot, 1);

  system.m_DesktopSize = CIntPoint{2560, 1440};
  system.m_iStartRefreshRate = 144;
  CIntPoint size;
  EXPECT_EQ(system.Command(kCommandGetDesktopSize, &size), 1);
  EXPECT_EQ(size.x, 2560);
  EXPECT_EQ(size.y, 1440);
  EXPECT_EQ(system.Command(kCommandGetRefreshRate, nullptr), 144);
  EXPECT_EQ(system.GetDesktopSize().x, 2560);

  system.m_lCalls.clear();
  // Numbers without a command must answer 0, call no hook and leave the argument as it was, which
  // is why size is checked again afterwards.
  for (int number : {0, -1, 1000, 1007, 1017, 1199, 1205, 15001, 15002})
    EXPECT_EQ(system.Command(number, &size), 0) << number;
  EXPECT_TRUE(system.m_lCalls.empty());
  EXPECT_EQ(size.x, 2560);
  EXPECT_EQ(system.Command(kCommandWriteChunkList, nullptr), 0);
  EXPECT_EQ(system.m_lCalls, std::vector<std::string>{"chunks"});
}

TEST(SystemCommand, CaptureStateFollowsTheWriterAndTheSound)
{
  CHookedSystem system;
  CAviCaptureRequest request;
  request.m_pName = "take1";
  request.m_FrameSize = CIntPoint{1280, 720};
  // The state goes from 0 when idle to 1 while the video writer records and 2 while sound is
  // captured. At 2 the writer is still recording, so sound takes precedence.
  EXPECT_EQ(system.Command(kCommandGetCaptureState, nullptr), 0);
  system.Command(kCommandStartAviCapture, &request);
  EXPECT_EQ(system.Command(kCommandGetCaptureState, nullptr), 1);
  system.Command(kCommandCaptureFrame, nullptr);
  system.Command(kCommandStartAudioCapture, const_cast<char*>("take1"));
  EXPECT_EQ(system.Command(kCommandGetCaptureState, nullptr), 2);
  system.Command(kCommandStopCapture, nullptr);
  // Stopping ends both captures: the writer through its hook, and the sound by clearing its flag
  // directly.
  EXPECT_EQ(system.Command(kCommandGetCaptureState, nullptr), 0);
  EXPECT_EQ(system.m_Sound.m_bCapturing, 0);
  EXPECT_EQ(system.m_lCalls, (std::vector<std::string>{"avi:take1:1280x720", "frame", "audio:take1", "close"}));
}

TEST(SystemStore, RequestsNeedARunningStore)
{
  CTestWorkingDir cwd;
  CHookedSystem system;
  uint32_t app = 480;
  // Without a store these requests answer 0 and the achievement call does nothing, so callers need
  // not ask first.
  EXPECT_EQ(system.Command(kCommandIsStoreRunning, nullptr), 0);
  EXPECT_EQ(system.Command(kCommandResetStats, nullptr), 0);
  EXPECT_EQ(system.Command(kCommandOpenStorePage, &app), 0);
  system.SetAchievementProgress(1, "ACH_ALL", 3, 3); // nothing to report to

  cwd.StartStore();
  ASSERT_TRUE(SteamUserStats()->RequestCurrentStats());
  EXPECT_EQ(system.Command(kCommandIsStoreRunning, nullptr), 1);
  // Two of three is short of the goal, so no achievement file appears. Three of three unlocks, and
  // so does 9 of 3, which overshoots it.
  system.SetAchievementProgress(1, "ACH_FRUIT", 2, 3);
  EXPECT_FALSE(CTestWorkingDir::Exists(cwd.Path("store/achievements.txt")));
  system.SetAchievementProgress(1, "ACH_FRUIT", 3, 3);
  system.SetAchievementProgress(2, "ACH_MORE", 9, 3);
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("store/achievements.txt")), "ACH_FRUIT\nACH_MORE\n");
  system.AddToStat(1, "fruitcollected"); // reported nowhere
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("store/stats.txt")), "");

  // The command answers 0 with or without a store, so only the emptied file shows that the reset
  // took place.
  EXPECT_EQ(system.Command(kCommandResetStats, nullptr), 0);
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("store/achievements.txt")), "");
  EXPECT_EQ(system.Command(kCommandOpenStorePage, &app), 0);
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("store/overlay.txt")), "store 480 2\n");
}

TEST(SystemMessages, BatchModeLogsInsteadOfAsking)
{
  CHookedSystem system;
  system.m_sTitle = "Marrowpine";
  // Batch mode is switched on inside the captured body. The question is refused without being
  // asked, which keeps an unattended run from waiting for an answer or agreeing to something.
  EXPECT_EQ(Captured([&] {
              system.m_bBatch = 1;
              system.ShowMessage("Saved.");
              EXPECT_FALSE(system.AskQuestion("Delete?"));
            }),
            "SystemMessage: Saved.\nSystemQuestion (returning false): Delete?\n");
  EXPECT_TRUE(system.m_lCalls.empty());
  system.m_bBatch = 0;
  system.ShowMessage("Saved.");
  EXPECT_TRUE(system.AskQuestion("Delete?"));
  EXPECT_EQ(system.m_lCalls, (std::vector<std::string>{"box:Saved.|Marrowpine", "ask:Delete?|Marrowpine"}));

  // Without a message-box layer a question is answered with Cancel.
  CSystem_Win32 plain;
  std::string out = Captured([&] { EXPECT_FALSE(plain.AskQuestion("Really?")); });
  EXPECT_EQ(out, "SystemQuestion (returning false): Really?\n");
}

TEST(SystemOperations, CursorReportsExportAndDefaults)
{
  CTestWorkingDir cwd;
  CHookedSystem system;
  // Only a real change may reach the layer, so four requests lead to one hide and one show.
  system.SetCursorVisible(true); // already visible
  system.SetCursorVisible(false);
  system.SetCursorVisible(false);
  system.SetCursorVisible(true);
  EXPECT_EQ(system.m_lCalls, (std::vector<std::string>{"hide", "show"}));

  EXPECT_EQ(Captured([&] { system.MemoryReport(); }),
            "Image memory: 3 System - 4 KB, 2 Graphics - 2048 KB, Total - 2052 KB\n");
  EXPECT_EQ(Captured([&] { system.InitNetwork(); }), "Not needed with curl?\n");
  // 0xFFFFFFFF is what the base class answers below, so any other value shows that the disk was
  // really queried.
  EXPECT_NE(system.GetFreeDiskSpaceMB(), 0xFFFFFFFFu);

  CTestWorkingDir::Put("ColorsExport_100.png", "x");
  CTestWorkingDir::Put("ColorsExport_101.png", "x");
  // Numbers 100 and 101 are taken, which leaves 102. Asking for the name creates no file, so
  // ExportImage arrives at 102 again.
  EXPECT_EQ(FindExportImageName(), "ColorsExport_102.png");
  EXPECT_TRUE(system.ExportImage(nullptr));
  EXPECT_EQ(system.m_sPngPath, "ColorsExport_102.png");

  // The base class on its own gives neutral answers, which a platform class overrides where it can
  // do better.
  CSystemBase base;
  EXPECT_EQ(base.Command(kCommandGetCaptureState, nullptr), 0);
  EXPECT_EQ(base.RunCommand("true", kRunWait), 0);
  EXPECT_EQ(base.GetFreeDiskSpaceMB(), 0xFFFFFFFFu);
  EXPECT_FALSE(base.ExportImage(nullptr));
  EXPECT_EQ(Captured([&] { base.MemoryReport(); }), "System Memory: 0 bytes, Texture Memory 0 bytes\n");
}

TEST(SystemLog, TheLogPathGoesThroughThePathRules)
{
  CTestWorkingDir cwd;
  CSystem_Win32 system;
  ASSERT_TRUE(FileSetSaveRoot(cwd.Path("root/").c_str()));
  ASSERT_TRUE(FileCreateDirectories("saves/"));
  // The leading "saves/" is replaced by the save root, so the log lands in root/log.txt and not in
  // the saves folder of the working directory.
  system.SetLogPath("saves/log.txt");
  Captured([] { LogLine("into the save root"); });
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("root/log.txt")), "into the save root\n");
  EXPECT_FALSE(CTestWorkingDir::Exists("saves/log.txt"));
}

// A quoted part ends at a quote followed by a blank or the end of the text, so the inner quote of
// "a"b" stays in the argument. Unquoted parts end at the first blank, and runs of blanks count as
// one. A quote that is never closed makes the rest a single argument with the quote kept, and
// empty text gives one empty argument.
TEST(RunCommand, SplitsProgramAndParametersByTheQuoteRule)
{
  struct Row
  {
    const char* text;
    std::vector<std::string> argv;
  };
  const Row rows[] = {
    {"\"/opt/my tools/run.sh\" one two", {"/opt/my tools/run.sh", "one", "two"}},
    {"/opt/my tools/run.sh one", {"/opt/my", "tools/run.sh", "one"}},
    {"\"/opt/my tools/run.sh\"", {"/opt/my tools/run.sh"}},
    {"tool \"a b\"  c   \"d\"", {"tool", "a b", "c", "d"}},
    {"\"a\"b\" c", {"a\"b", "c"}},
    {"tool", {"tool"}},
    {"tool ", {"tool"}},
    {"", {""}},
    {"\"unclosed quote", {"\"unclosed quote"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(BuildArgumentVector(row.text), row.argv) << row.text;
}

TEST(RunCommand, RunsAPathWithBlanksAndQuotesWithoutAShell)
{
  CTestWorkingDir cwd;
  // Blanks and a single quote in the folder: a shell would need escaping here.
  std::string folder = cwd.Path("tool dir's \"x\"");
  std::filesystem::create_directories(folder);
  std::string script = folder + "/echo args.sh";
  // The script writes each argument on its own line into args.txt beside itself, prints one
  // visible line and exits with 7, so arguments, output and exit code can be checked separately.
  std::ofstream(script) << "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
                           "echo visible\n"
                           "exit 7\n";
  chmod(script.c_str(), 0755);
  CSystem_Win32 system;

  // A shell would expand $HOME and split the command at the semicolon. Both must arrive unchanged
  // as one argument.
  std::string quoted = "\"" + script + "\" \"first arg\" $HOME;x";
  std::string out = Captured([&] { EXPECT_EQ(system.RunCommand(quoted.c_str(), kRunWait | kRunHidden), 7); });
  EXPECT_EQ(out, quoted + "\n"); // the command is logged; the hidden child printed nothing
  EXPECT_EQ(CTestWorkingDir::Get(folder + "/args.txt"), "first arg\n$HOME;x\n");

  // With the log switched off and the child not hidden, the script's own line is all that remains
  // in the output.
  out = Captured([&] { EXPECT_EQ(system.RunCommand(quoted.c_str(), kRunWait | kRunNoLog), 7); });
  EXPECT_EQ(out, "visible\n");

  // Unquoted, the path is cut at its first blank and nothing runs.
  std::string unquoted = script + " a";
  // The program becomes the path up to "tool", which does not exist. A failed start answers -1,
  // and so does an empty command.
  Captured([&] { EXPECT_EQ(system.RunCommand(unquoted.c_str(), kRunWait), -1); });
  Captured([&] { EXPECT_EQ(system.RunCommand("", kRunWait), -1); });
}

TEST(RunCommand, OpeningWithoutWaiting)
{
  CTestWorkingDir cwd;
  CTestEnv ci("CI", "true");
  CSystem_Win32 system;
  // A document goes to the desktop's opener, which only logs under CI.
  CTestWorkingDir::Put("notes.txt", "x");
  std::string out = Captured([&] { EXPECT_EQ(system.RunCommand("notes.txt", kRunNoLog), 0); });
  EXPECT_EQ(out, "Desktop open skipped under CI: notes.txt\n");
  // A program starts with its parameters and is not waited for.
  std::string marker = cwd.Path("started");
  // sh takes the first word after the -c script as $0, so the marker path reaches the redirection
  // without being written into the script. The quotes keep "echo x > $0" together as one argument.
  std::string command = "sh -c \"echo x > $0\" " + marker;
  EXPECT_EQ(BuildArgumentVector(command.c_str()), (std::vector<std::string>{"sh", "-c", "echo x > $0", marker}));
  Captured([&] { EXPECT_EQ(system.RunCommand(command.c_str(), kRunHidden), 0); });
  // RunCommand returns while the child may still be starting, so the file is polled for up to ten
  // seconds. A fixed sleep would be either slow or unreliable.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!CTestWorkingDir::Exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(CTestWorkingDir::Exists(marker));
}

namespace
{
// Fields start at -1, which no real count can be, so a report line that fails to parse is noticed
// by the caller.
struct CReportFigures
{
  int systemImages = -1, systemKB = -1, graphicsImages = -1, graphicsKB = -1, totalKB = -1;
};

// Parsing stops at the first word that differs from the report, so this format must change
// together with the report's text.
CReportFigures ReadMemoryReport(CSystem_Win32& system)
{
  std::string line = Captured([&] { system.MemoryReport(); });
  CReportFigures f;
  sscanf(line.c_str(), "Image memory: %d System - %d KB, %d Graphics - %d KB, Total - %d KB", &f.systemImages,
         &f.systemKB, &f.graphicsImages, &f.graphicsKB, &f.totalKB);
  return f;
}
} // namespace

TEST(SystemOperations, MemoryReportShowsTheLiveImageAndTextureCounters)
{
  CSystem_Win32 system;
  // Other live images in the process are counted too, so the test compares differences against
  // this starting point.
  CReportFigures before = ReadMemoryReport(system);
  ASSERT_GE(before.systemImages, 0);
  {
    CImageBase image;
    // 256 * 256 pixels of 4 bytes are 262144 bytes, which adds 256 KB to the system figure.
    image.Create(256, 256, ImageFormat_BGRA, ImageFlag_KeepPixels);
    CReportFigures during = ReadMemoryReport(system);
    EXPECT_EQ(during.systemImages, before.systemImages + 1);
    EXPECT_EQ(during.systemKB, before.systemKB + 256);
    EXPECT_EQ(during.totalKB, during.systemKB + during.graphicsKB);
  }
  // The image was destroyed at the end of the block, so its count must be given back.
  EXPECT_EQ(ReadMemoryReport(system).systemImages, before.systemImages);

  if (!TestRendererUp())
    GTEST_SKIP() << "no GL driver for the texture counters";
  // Taken after the renderer is up, so textures created while starting it are not counted as the
  // test's own.
  CReportFigures noTexture = ReadMemoryReport(system);
  CImageD3D texture;
  texture.Create(128, 128, ImageFormat_BGRA, 0);
  // The texture counters are read after the upload: 128 * 128 * 4 bytes are 65536, or 64 KB.
  texture.Upload();
  CReportFigures withTexture = ReadMemoryReport(system);
  EXPECT_EQ(withTexture.graphicsImages, noTexture.graphicsImages + 1);
  EXPECT_EQ(withTexture.graphicsKB, noTexture.graphicsKB + 64);
}

#if defined(__SANITIZE_ADDRESS__) || defined(VANTRO_SANITIZED)
#define VANTRO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a preprocessor without __has_feature could not parse it in the same
// condition as the defined test.
#define VANTRO_TEST_ASAN 1
#endif
#endif

// Running out of memory must leave the image figures in the log ahead of the error. The test
// forces it in a child process, so the lowered memory limit does not affect the tests that follow.
TEST(SystemOperations, OutOfMemoryWritesTheMemoryReportFirst)
{
#ifdef VANTRO_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator does not answer null";
#else
  GTEST_FLAG_SET(death_test_style, "fast");
  CTestTempDir dir;
  std::string log = dir.Path("log.txt");
  // The child limits its address space to its present size plus 256 MiB, so a request for 1 GiB
  // must fail. Its exit code names the stage that went wrong: 3 for reading the present size, 4
  // for setting the limit, 2 for an unexpected exit error and 0 for success.
  EXPECT_EXIT(
    {
      CSystem_Win32 system;
      system.SetLogPath(log);
      testing::internal::CaptureStdout();
      // Room for what runs already, not for another gigabyte.
      struct rlimit limit = {};
      long pages = 0;
      FILE* statm = fopen("/proc/self/statm", "r");
      if (!statm || fscanf(statm, "%ld", &pages) != 1)
        _exit(3);
      fclose(statm);
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256u << 20);
      if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(4);
      RunThreadGuarded([] {
        // RunThreadGuarded has to absorb the failure and return, or the child would not reach the
        // check of its exit error.
        CByteArray array;
        array.Allocate(1 << 30);
      });
      testing::internal::GetCapturedStdout();
      _exit(system.GetExitError() == "Out of memory" ? 0 : 2);
    },
    testing::ExitedWithCode(0), "");
  // The child's memory is gone by now, so the log file is how its report reaches the parent.
  std::string text = CTestTempDir::ReadFile(log);
  size_t report = text.find("Image memory: ");
  size_t oom = text.find("Out of memory\n");
  EXPECT_NE(report, std::string::npos) << text;
  // Needed besides the order check: a missing text gives npos, the largest value, and the
  // comparison below would then pass.
  EXPECT_NE(oom, std::string::npos) << text;
  EXPECT_LT(report, oom) << text;
#endif
}
