/*
 * Runs the game's services against a real CKestrune built on a platform class that records
 * requests, so message boxes, window changes, started programs and captures can be checked as
 * plain data. Each test sets flags on the game or its settings, calls a service and compares the
 * recorded requests, the message log and the log tail. Static services such as ShowError find the
 * game through a global pointer and share g_GameServices, so the fixtures keep a copy of the
 * latter from before the game is built and put it back afterwards. A second fixture adds a running
 * sound engine with a small bank, for the services that post events or suspend the sound.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../Vantro/Platform/SoundTestFiles.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Edit/Kestrune_EditWorker.h"
#include "Kestrune.h"
#include "ScreenComposite.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectCannon.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Utils.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A system that records what the services ask of the platform instead of
// opening boxes, windows or programs.
class CServiceTestSystem : public CSystem_Win32
{
public:
  // Both lists grow under one lock, so index i in each describes the same box: its text, and
  // whether the main thread showed it. A null text is stored as an empty string.
  void ShowMessage(const char* text) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_lMessages.push_back(text ? text : "");
    m_lMessagesOnMain.push_back(IsMainThread());
  }
  // The command is stored and not run. The result 0 is what the caller gets for every command, so
  // a restart can be checked without a second program appearing.
  int RunCommand(const char* command, int) override
  {
    m_lCommands.push_back(command ? command : "");
    return 0;
  }
  // Two command numbers are answered here and the rest go to the real system class. For a capture
  // start the argument must point to a CAviCaptureRequest, because the cast checks nothing. The
  // name and path are copied into strings, so they can be read after the request itself is gone.
  int Command(int number, void* argument) override
  {
    if (number == kCommandGetCaptureState)
      return m_iCaptureState;
    if (number == kCommandStartAviCapture)
    {
      const CAviCaptureRequest& request = *static_cast<const CAviCaptureRequest*>(argument);
      m_sCaptureName = request.m_pName ? request.m_pName : "";
      m_sCaptureWav = request.m_pWavPath ? request.m_pWavPath : "";
      m_CaptureSize = request.m_FrameSize;
      ++m_iCaptures;
      return 0;
    }
    return CSystem_Win32::Command(number, argument);
  }
  // Counts the calls as well as keeping the last size, so a test can tell "left fullscreen once"
  // from "never" and from "once per box".
  void SetWindowed(const CIntPoint& size) override
  {
    ++m_iWindowedCalls;
    m_WindowedSize = size;
  }
  void SetCursorVisible(bool) override {}
  // A fixed monitor size keeps the window sizes worked out from it the same on every machine.
  CIntPoint GetMonitorSize() override { return CIntPoint{1920, 1080}; }

  std::mutex m_Lock;
  std::vector<std::string> m_lMessages;
  std::vector<bool> m_lMessagesOnMain;
  std::vector<std::string> m_lCommands;
  // Set by a test before the call under test; the game reads it back through
  // kCommandGetCaptureState. It is separate from the game's own m_bCaptureRunning flag.
  int m_iCaptureState = 0;
  int m_iCaptures = 0;
  std::string m_sCaptureName;
  std::string m_sCaptureWav;
  CIntPoint m_CaptureSize;
  int m_iWindowedCalls = 0;
  CIntPoint m_WindowedSize;
};

// Gives each test a silent game with a known frame number and an empty log tail. Member order
// matters: the copy of the services and the working directory come before the game, and the system
// outlives it because the game holds a pointer to it.
class ServicesTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_System.m_Sound.m_bSoundOff = 1;
    // An unusual frame number, so an entry stamped with the current frame cannot be mistaken for
    // one holding a default such as 0 or -1.
    m_Game.m_iFrameCounter = 10042;
    LogTailClear();
  }
  // Runs before the members are destroyed, so the global services are already back to their
  // earlier state when m_Game goes.
  void TearDown() override { g_GameServices = m_Services; }

  struct CEntry
  {
    std::string m_sText;
    int32_t m_iFrame = -1;
    int32_t m_iKind = -1;
  };
  // Reads one log entry and fails the test, naming the index, when there is none. The check does
  // not stop the caller, which then compares against whatever the entry holds, at first an empty
  // text and -1 twice.
  CEntry Entry(size_t index)
  {
    CEntry entry;
    EXPECT_TRUE(m_Game.m_MessageLog.GetEntry(index, entry.m_sText, entry.m_iFrame, entry.m_iKind)) << index;
    return entry;
  }

  // Initialised before m_Game, so it holds the services as they were before this game's
  // constructor could touch them.
  CGameServices m_Services = g_GameServices;
  CTestWorkingDir m_Cwd;
  CServiceTestSystem m_System;
  CKestrune m_Game{&m_System};
};
} // namespace

// Storing and printing are separate: kinds 3 and -1 have no printed prefix, yet their text, frame
// and kind must come back unchanged. The last check asks for the index equal to the count, one
// past the newest entry, which must return false.
TEST_F(ServicesTest, TheMessageLogStoresEveryKindAndPrintsTheThreeItKnows)
{
  struct Row
  {
    int32_t kind;
    const char* line; // "" when nothing is printed
  };
  const Row rows[] = {
    {CMessageLog::kNote, "- text 0\n"},
    {CMessageLog::kWarning, "WARNING: text 1\n"},
    {CMessageLog::kError, "ERROR: text 2\n"},
    {3, ""},
    {-1, ""},
  };
  for (size_t i = 0; i < std::size(rows); ++i)
  {
    // Clearing per row means the tail holds only this row's line, so an empty expected line proves
    // that nothing was printed.
    LogTailClear();
    m_Game.m_MessageLog.Add(rows[i].kind, 500 + static_cast<int32_t>(i), "text %zu", i);
    EXPECT_EQ(LogTail(), rows[i].line) << rows[i].kind;
    CEntry entry = Entry(i);
    EXPECT_EQ(entry.m_sText, "text " + std::to_string(i));
    EXPECT_EQ(entry.m_iFrame, 500 + static_cast<int32_t>(i));
    EXPECT_EQ(entry.m_iKind, rows[i].kind);
  }
  EXPECT_EQ(m_Game.m_MessageLog.GetCount(), std::size(rows));
  std::string text;
  int32_t frame = 0, kind = 0;
  EXPECT_FALSE(m_Game.m_MessageLog.GetEntry(std::size(rows), text, frame, kind));
}

TEST_F(ServicesTest, AMessageKeepsAtMost2047Bytes)
{
  // The text goes in through "%s", so the limit applies to the formatted result: 5000 characters
  // come back as the first 2047, cut without any mark.
  std::string longText(5000, 'x');
  m_Game.m_MessageLog.Add(CMessageLog::kNote, 1, "%s", longText.c_str());
  EXPECT_EQ(Entry(0).m_sText, std::string(2047, 'x'));
}

TEST_F(ServicesTest, ThreadsAddingAtOnceLoseNoMessage)
{
  // Four threads with 200 messages each must leave exactly 800 entries. The frame argument carries
  // the thread number, so each entry can be traced to its writer, and kind 3 is stored without
  // being printed.
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i)
        m_Game.m_MessageLog.Add(3, t, "thread %d message %d", t, i);
    });
  for (std::thread& thread : threads)
    thread.join();
  ASSERT_EQ(m_Game.m_MessageLog.GetCount(), static_cast<size_t>(kThreads * kEach));
  // next[t] is the message number expected next from thread t. Entries of different threads may
  // mix freely, but those of one thread must count 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  for (size_t i = 0; i < m_Game.m_MessageLog.GetCount(); ++i)
  {
    CEntry entry = Entry(i);
    // The frame is used as an index into next, so a value out of range has to stop the test before
    // the lookup.
    ASSERT_GE(entry.m_iFrame, 0);
    ASSERT_LT(entry.m_iFrame, kThreads);
    // Each thread's messages keep their order.
    EXPECT_EQ(entry.m_sText, "thread " + std::to_string(entry.m_iFrame) + " message " +
                               std::to_string(next[static_cast<size_t>(entry.m_iFrame)]++));
  }
}

TEST_F(ServicesTest, WriteLogTextAddsANoteAtTheCurrentFrame)
{
  WriteLogText("loaded %s", "forest");
  CEntry entry = Entry(0);
  EXPECT_EQ(entry.m_sText, "loaded forest");
  EXPECT_EQ(entry.m_iFrame, 10042);
  EXPECT_EQ(entry.m_iKind, CMessageLog::kNote);
  EXPECT_EQ(LogTail(), "- loaded forest\n");
}

// The rows cover three rules. Once the quit flag is set the report adds no entry; otherwise it is
// logged as a warning; a box needs the editor as well, with no batch job running.
TEST_F(ServicesTest, TheErrorReportShowsABoxOnlyInTheEditor)
{
  struct Row
  {
    bool editor;
    bool quitting;
    bool cacheBuild; // an editor batch job runs
    size_t entries;
    size_t boxes;
  };
  const Row rows[] = {
    {false, false, false, 1, 0},
    {true, false, false, 1, 1},
    {true, false, true, 1, 0},
    {true, true, false, 0, 0},
    {false, true, false, 0, 0},
  };
  for (const Row& row : rows)
  {
    CServiceTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    // ShowError is static and takes no game, so it has to find this newly built one rather than
    // the fixture's m_Game. The entry count checked below would be 0 if it did not.
    CKestrune game(&system);
    game.m_iFrameCounter = 12000;
    game.m_Config.m_bEditorEnabled = row.editor;
    game.m_iQuit = row.quitting ? 1 : 0;
    game.m_Edit.m_Worker.m_bBatchJob = row.cacheBuild;
    LogTailClear();
    CKestrune::ShowError("Level '%s' has no %s", "forest", "ball");
    ASSERT_EQ(game.m_MessageLog.GetCount(), row.entries) << row.editor << row.quitting;
    EXPECT_EQ(system.m_lMessages.size(), row.boxes) << row.editor << row.quitting;
    // Leaving fullscreen belongs to showing the box: one call for a row with a box, none for a row
    // that is only logged.
    EXPECT_EQ(system.m_iWindowedCalls, static_cast<int>(row.boxes));
    if (row.entries)
    {
      std::string text;
      int32_t frame = 0, kind = 0;
      game.m_MessageLog.GetEntry(0, text, frame, kind);
      EXPECT_EQ(text, "Level 'forest' has no ball");
      EXPECT_EQ(frame, 12000);
      EXPECT_EQ(kind, CMessageLog::kWarning);
      EXPECT_EQ(LogTail(), "WARNING: Level 'forest' has no ball\n");
    }
    else
    {
      // After the quit flag only an assertion is left.
      EXPECT_NE(LogTail().find("Kestrune_Services"), std::string::npos) << LogTail();
      // The report's own text must not appear, so the level name is searched for and must be
      // missing.
      EXPECT_EQ(LogTail().find("forest"), std::string::npos);
    }
    if (row.boxes)
    {
      EXPECT_EQ(system.m_lMessages[0], "Level 'forest' has no ball");
      // The height is four fifths of the test monitor's: 1080 * 0.8 = 864.
      EXPECT_EQ(system.m_WindowedSize.y, 864);
    }
  }
}

TEST_F(ServicesTest, AnotherThreadsReportWaitsForTheMainThreadsBox)
{
  // The editor has to be on, or no report would lead to a box and the empty list below would prove
  // nothing about threads.
  m_Game.m_Config.m_bEditorEnabled = true;
  std::thread loader([] { CKestrune::ShowError("Failed to load %s", "image.png"); });
  // Joining first makes the checks below certain: the report is complete, and an empty box list
  // means it was held back, not that it is still on its way.
  loader.join();
  // Logged at once, but no box and no fullscreen change off the main thread.
  ASSERT_EQ(m_Game.m_MessageLog.GetCount(), 1u);
  EXPECT_EQ(Entry(0).m_sText, "Failed to load image.png");
  EXPECT_TRUE(m_System.m_lMessages.empty());
  EXPECT_EQ(m_System.m_iWindowedCalls, 0);

  // The main thread shows it, before a report of its own.
  CKestrune::ShowError("Second");
  ASSERT_EQ(m_System.m_lMessages.size(), 2u);
  // The order is that of the reports: the loader's waiting text first, then the main thread's own,
  // each with its own switch to windowed mode.
  EXPECT_EQ(m_System.m_lMessages[0], "Failed to load image.png");
  EXPECT_EQ(m_System.m_lMessages[1], "Second");
  EXPECT_TRUE(m_System.m_lMessagesOnMain[0]);
  EXPECT_EQ(m_System.m_iWindowedCalls, 2);
  // Showing a report takes it off the waiting list, so a further call adds no box and the count
  // stays at 2.
  m_Game.ShowPendingErrors();
  EXPECT_EQ(m_System.m_lMessages.size(), 2u);

  // This time no later report from the main thread brings the text out; ShowPendingErrors alone
  // has to do it.
  std::thread worker([] { CKestrune::ShowError("Third"); });
  worker.join();
  m_Game.ShowPendingErrors();
  ASSERT_EQ(m_System.m_lMessages.size(), 3u);
  EXPECT_EQ(m_System.m_lMessages[2], "Third");
  EXPECT_TRUE(m_System.m_lMessagesOnMain[2]);
}

namespace
{
// A worker job that reports once and then runs until the test lets it end,
// as a cache build (batch) or as an export (not batch) would.
std::atomic<bool> s_bJobIsBatch{false};
// Set by the job after ShowError has returned, so the test can look for the report while the job
// is still alive.
std::atomic<bool> s_bJobReported{false};
// Holds the job in its loop until the test has made its checks. It must be false before a job
// starts, or the job could end before they run.
std::atomic<bool> s_bJobMayEnd{false};
// The batch flag is set before the report because ShowError decides by it whether a box is wanted,
// and cleared only at the end, after the wait. The function receives nothing but the worker, so
// its settings come through the atomics above.
void ReportingJob(CEdit_Worker& worker)
{
  worker.m_bBatchJob = s_bJobIsBatch.load();
  CKestrune::ShowError("Export complete");
  s_bJobReported = true;
  while (!s_bJobMayEnd)
    std::this_thread::yield();
  worker.m_bBatchJob = false;
}
} // namespace

// While a job runs its reports reach the main thread's box, except those of
// the cache builds and resaves, which only the log keeps.
TEST_F(ServicesTest, AJobsReportShowsItsBoxUnlessTheJobIsACacheBuildOrResave)
{
  m_Game.m_Config.m_bEditorEnabled = true;
  CEdit_Worker& worker = m_Game.m_Edit.m_Worker;
  // The second string is the name that StartJob is called with below.
  worker.m_lJobs.push_back({"Reporting", "reporting", &ReportingJob});
  for (const bool batch : {false, true})
  {
    SCOPED_TRACE(batch ? "batch job" : "export");
    m_System.m_lMessages.clear();
    // All three flags are set before the job starts, since the new thread reads the first at once
    // and the others still hold the values of the previous round.
    s_bJobIsBatch = batch;
    s_bJobReported = false;
    s_bJobMayEnd = false;
    ASSERT_TRUE(worker.StartJob("reporting"));
    while (!s_bJobReported)
      std::this_thread::yield();
    ASSERT_TRUE(m_Game.IsEditorJobRunning());
    // Called with the job still spinning, which shows that a waiting report does not have to wait
    // for the job to end.
    m_Game.ShowPendingErrors();
    EXPECT_EQ(m_System.m_lMessages, batch ? std::vector<std::string>{} : std::vector<std::string>{"Export complete"});
    s_bJobMayEnd = true;
    worker.Join();
    // By now the job has cleared its batch flag. A batch report that had merely been delayed would
    // appear here, and an export's report would appear twice if it had stayed in the list.
    m_Game.ShowPendingErrors();
    EXPECT_EQ(m_System.m_lMessages.size(), batch ? 0u : 1u);
  }
}

TEST_F(ServicesTest, WithoutAnApplicationTheReportIsOnlyLogged)
{
  // The pointer is put back before the checks, so the rest of the test and the teardown have their
  // game again. With no game the text still reaches the log tail, but m_Game's message log gets no
  // entry.
  CKestrune* game = g_pKestrune;
  g_pKestrune = nullptr;
  CKestrune::ShowError("early %d", 1);
  g_pKestrune = game;
  EXPECT_EQ(LogTail(), "WARNING: early 1\n");
  EXPECT_EQ(m_Game.m_MessageLog.GetCount(), 0u);
}

TEST_F(ServicesTest, SignOutAsksForTheSettingsAgain)
{
  m_Game.m_Config.m_bConfigLoaded = true;
  m_Game.OnUserSignOut();
  EXPECT_TRUE(m_Game.m_Config.m_bSignOut);
  EXPECT_FALSE(m_Game.m_Config.m_bConfigLoaded);
}

// Only the editor with a job running refuses to quit. Outside the editor the job flag makes no
// difference, as the second row shows.
TEST_F(ServicesTest, ACloseRequestQuitsTheGameUnlessAnEditorJobRuns)
{
  struct Row
  {
    bool editor;
    bool job;
    int32_t quit;
  };
  const Row rows[] = {{false, false, 1}, {false, true, 1}, {true, false, 1}, {true, true, 0}};
  for (const Row& row : rows)
  {
    CKestrune game(&m_System);
    game.m_Config.m_bEditorEnabled = row.editor;
    game.m_Edit.m_Worker.m_bBatchJob = row.job;
    game.OnCloseRequest();
    EXPECT_EQ(game.m_iQuit, row.quit) << row.editor << row.job;
  }
}

// AskYesNo gives the same answer as IsFrontendBlocking here, both following the one bit. The loop
// ends with false, so the shared UI object is left not blocking.
TEST_F(ServicesTest, TheFrontEndBlocksWhileItsBitIsSet)
{
  CKestrune_UI& ui = GetKestruneUI();
  for (bool blocking : {true, false})
  {
    ui.m_bFrontEndBlocking = blocking;
    EXPECT_EQ(m_Game.IsFrontendBlocking(), blocking);
    EXPECT_EQ(m_Game.AskYesNo(), blocking);
  }
}

TEST_F(ServicesTest, AScreenshotRequestIsKeptForTheRenderStep)
{
  // Checked first so that the later true can only come from the request.
  EXPECT_FALSE(m_Game.m_Config.m_bScreenshotRequested);
  m_Game.RequestScreenshot(false);
  EXPECT_TRUE(m_Game.m_Config.m_bScreenshotRequested);
}

TEST_F(ServicesTest, ACaptureLeavesFullscreenAndStartsTheRecording)
{
  // The render size is set by hand and must arrive as the recording's frame size, while the window
  // change goes through SetWindowed.
  m_Game.m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
  m_Game.StartCapture("run1", "run1.wav", 2);
  EXPECT_EQ(m_System.m_iWindowedCalls, 1);
  EXPECT_EQ(m_System.m_iCaptures, 1);
  EXPECT_EQ(m_System.m_sCaptureName, "run1");
  EXPECT_EQ(m_System.m_sCaptureWav, "run1.wav");
  EXPECT_EQ(m_System.m_CaptureSize.x, 1280);
  EXPECT_EQ(m_System.m_CaptureSize.y, 720);
  EXPECT_TRUE(m_Game.m_Config.m_bCaptureRunning);
  EXPECT_EQ(m_Game.m_Config.m_iCaptureMode, 2);
  EXPECT_EQ(m_Game.m_Config.m_sCaptureName, "run1");
}

// The game is suspended only when neither sign of a capture is present: its own flag, or a nonzero
// state from the platform. Either one alone is enough to keep it running, and gaining the focus
// always ends with the game not suspended.
TEST_F(ServicesTest, LosingTheFocusWhileCapturingKeepsTheGameRunning)
{
  struct Row
  {
    bool captureFlag;
    int captureState;
    bool suspended;
  };
  const Row rows[] = {
    {false, 0, true},
    {true, 0, false},
    {false, 1, false},
    {false, 2, false},
  };
  for (const Row& row : rows)
  {
    m_Game.m_Config.m_bSuspended = false;
    m_Game.m_Config.m_bCaptureRunning = row.captureFlag;
    m_System.m_iCaptureState = row.captureState;
    m_Game.OnFocusLost();
    EXPECT_EQ(m_Game.m_Config.m_bSuspended, row.suspended) << row.captureFlag << row.captureState;
    m_Game.OnFocusGained();
    EXPECT_FALSE(m_Game.m_Config.m_bSuspended);
  }
  // Not in exclusive fullscreen: the window is left as it is.
  EXPECT_EQ(m_System.m_iWindowedCalls, 0);
  EXPECT_FALSE(m_Game.m_Config.m_bExclusiveBeforeFocusLoss);
}

TEST_F(ServicesTest, TheEditorReadsTheSettingsAgainWhenTheyChangedOutside)
{
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  // The first line switches the editor on through the file itself, which the test's later focus
  // changes depend on.
  CTestWorkingDir::Put("saves/config.csv", "editor_enabled;1\r\nvolume_sfx;4\r\n");
  m_Game.LoadConfig();
  EXPECT_EQ(m_Game.m_Config.m_iVolumeSfx, 4);
  // The game's own save is not read back.
  m_Game.m_Config.m_iVolumeSfx = 6;
  m_Game.SaveConfig(false);
  // The file now says 6 and memory says 7, so reading the file back by mistake would show as 6.
  m_Game.m_Config.m_iVolumeSfx = 7;
  m_Game.OnFocusGained();
  EXPECT_EQ(m_Game.m_Config.m_iVolumeSfx, 7);
  // Another program's save, but a batch job runs: not now.
  CTestWorkingDir::Put("saves/config.csv", "editor_enabled;1\r\nvolume_sfx;2\r\n");
  // The time is set 100 lower than the remembered one. It therefore surely differs, even when both
  // writes fall in the same second, and an older file must count as changed too.
  ASSERT_TRUE(Sys_SetModifiedTime("saves/config.csv", m_Game.m_Config.m_iConfigModifiedTime - 100));
  // The outside change must be put off, not forgotten: 7 stays while the job runs, and the next
  // focus gain after it reads the 2.
  m_Game.m_Edit.m_Worker.m_bBatchJob = true;
  m_Game.OnFocusGained();
  EXPECT_EQ(m_Game.m_Config.m_iVolumeSfx, 7);
  m_Game.m_Edit.m_Worker.m_bBatchJob = false;
  // Once it is done, the file is read.
  m_Game.OnFocusGained();
  EXPECT_EQ(m_Game.m_Config.m_iVolumeSfx, 2);
}

TEST_F(ServicesTest, DeletingASaveSlotRemovesItsThreeFilesOnly)
{
  ASSERT_TRUE(FileSetSaveRoot(m_Cwd.Path("user/").c_str()));
  // 10.save begins with the same digit as slot 1, so deleting by a loose prefix would be noticed.
  for (const char* name : {"1.save", "1.map", "1.trail", "2.save", "10.save", "config.csv"})
    CTestWorkingDir::Put(std::string("user/") + name, "x");
  CKestrune::DeleteSaveSlot(1);
  EXPECT_FALSE(CTestWorkingDir::Exists("user/1.save"));
  EXPECT_FALSE(CTestWorkingDir::Exists("user/1.map"));
  EXPECT_FALSE(CTestWorkingDir::Exists("user/1.trail"));
  for (const char* name : {"2.save", "10.save", "config.csv"})
    EXPECT_TRUE(CTestWorkingDir::Exists(std::string("user/") + name)) << name;
  // Missing files are no error.
  LogTailClear();
  // Slot 1 is already empty and slot 3 never had files; both calls must leave the log silent.
  CKestrune::DeleteSaveSlot(1);
  CKestrune::DeleteSaveSlot(3);
  EXPECT_EQ(LogTail(), "");
}

TEST_F(ServicesTest, ACrashSavesTheLevelWithUnsavedEditorChangesUnderATimeStampedName)
{
  struct Row
  {
    int32_t modified;
    bool saved;
  };
  const Row rows[] = {{kLevelUnmodified, false}, {kLevelModifiedAway, false}, {kLevelModifiedCurrent, true}};
  for (const Row& row : rows)
  {
    // A fresh directory for each row, so the check that data/levels is missing cannot be upset by
    // a level saved in another row.
    CTestWorkingDir cwd;
    m_System.m_lMessages.clear();
    CLevel_Kestrune level;
    level.m_sName = "forest";
    level.m_iModified = row.modified;
    g_GameServices.m_pCurrentLevel = &level;
    // The stamp is taken on both sides of the crash because the clock may move on during the save;
    // the name must match one of the two.
    std::string before = TimeStampString();
    m_Game.OnCrash();
    std::string after = TimeStampString();
    if (!row.saved)
    {
      EXPECT_EQ(level.m_sName, "forest");
      EXPECT_TRUE(m_System.m_lMessages.empty());
      EXPECT_FALSE(CTestWorkingDir::Exists("data/levels"));
      continue;
    }
    // Cuts the seven characters of "_forest" off the end, which leaves the stamp. OnCrash has
    // renamed the level itself, so the folder and the message are checked against the new name.
    std::string stamp = level.m_sName.substr(0, level.m_sName.size() - std::string("_forest").size());
    EXPECT_TRUE(stamp == before || stamp == after) << level.m_sName;
    EXPECT_EQ(level.m_sName, stamp + "_forest");
    EXPECT_TRUE(CTestWorkingDir::Exists("data/levels/" + level.m_sName + "/level.json"));
    ASSERT_EQ(m_System.m_lMessages.size(), 1u);
    EXPECT_EQ(m_System.m_lMessages[0], "Crashdump saved to: " + level.m_sName);
  }
  // The levels of the loop are gone, so the pointer is cleared. The last call shows that a crash
  // with no level loaded is handled too.
  g_GameServices.m_pCurrentLevel = nullptr;
  m_Game.OnCrash();
}

TEST_F(ServicesTest, TheEditorSwitchSavesTheSettingsAndStartsTheProgramAgain)
{
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  // The second round starts from the file the first one wrote with the editor on, so it also
  // proves that the setting is overwritten.
  for (bool editor : {false, true})
  {
    CServiceTestSystem system;
    system.m_Sound.m_bSoundOff = 1;
    CKestrune game(&system);
    game.m_iFrameCounter = 10100;
    game.m_Config.m_bEditorEnabled = editor;
    game.ToggleEditorAndRestart();
    EXPECT_EQ(game.m_Config.m_bEditorEnabled, !editor);
    EXPECT_EQ(game.m_iQuit, 1);
    EXPECT_EQ(game.m_Config.m_iSavingIndicatorFrame, 10100);
    std::string saved = CTestWorkingDir::Get("saves/config.csv");
    // Both sides are truth values: the text must be in the file exactly when the editor was off
    // before the switch.
    EXPECT_EQ(saved.find("editor_enabled;1") != std::string::npos, !editor) << saved;
    ASSERT_EQ(system.m_lCommands.size(), 1u);
    // The path is put in quotes, so one containing spaces stays a single argument.
    EXPECT_EQ(system.m_lCommands[0], "\"" + GetExecutablePath() + "\"");
  }
}

namespace
{
// Watches that its slot of the list is empty when it goes.
class CWatchedObject : public CObject
{
public:
  // The slot is told to the object and not looked up, so it must be the index AddFrameRef will
  // use. The composite and the vector are held by reference and must outlive the object.
  CWatchedObject(CScreenComposite& composite, int slot, std::vector<int>& gone)
    : m_Composite(composite), m_iSlot(slot), m_Gone(gone)
  {
  }
  // Runs while the list is being released. A slot still holding its pointer at this moment would
  // refer to an object already being destroyed.
  ~CWatchedObject() override
  {
    EXPECT_FALSE(m_Composite.m_aspFrameRefs[m_iSlot]);
    m_Gone.push_back(m_iSlot);
  }

  CScreenComposite& m_Composite;
  int m_iSlot;
  std::vector<int>& m_Gone;
};
} // namespace

TEST_F(ServicesTest, ReleasingTheFrameReferencesEmptiesEachSlotBeforeItsObjectGoes)
{
  CScreenComposite& composite = m_Game.m_ScreenComposite;
  std::vector<int> gone;
  std::shared_ptr<CObject> kept;
  // The local pointer ends with each round, so the list is the last owner of objects 0 and 2,
  // while object 1 is also held by kept.
  for (int i = 0; i < 3; ++i)
  {
    auto object = std::make_shared<CWatchedObject>(composite, i, gone);
    EXPECT_TRUE(composite.AddFrameRef(object));
    if (i == 1)
      kept = object;
  }
  EXPECT_EQ(composite.m_iFrameRefCount, 3);
  composite.ReleaseFrameRefs();
  EXPECT_EQ(composite.m_iFrameRefCount, 0);
  // Objects 0 and 2 die in slot order during the release. Object 1 only loses the list's reference
  // and dies at the reset below, which makes the order 0, 2, 1.
  EXPECT_EQ(gone, (std::vector<int>{0, 2}));
  EXPECT_EQ(kept.use_count(), 1);
  kept.reset();
  EXPECT_EQ(gone, (std::vector<int>{0, 2, 1}));

  // A full list keeps no more.
  auto object = std::make_shared<CObject>();
  for (int i = 0; i < kMaxCompositeFrameRefs; ++i)
    EXPECT_TRUE(composite.AddFrameRef(object));
  EXPECT_FALSE(composite.AddFrameRef(object));
  // One reference is the local pointer and the rest are the list's, so the refused call has left
  // no extra reference behind.
  EXPECT_EQ(object.use_count(), 1 + kMaxCompositeFrameRefs);
  composite.ReleaseFrameRefs();
  EXPECT_EQ(object.use_count(), 1);
}

namespace
{
constexpr uint32_t kPauseEvent = 0x578F5BCBu;
constexpr uint32_t kResumeEvent = 0x2EF3E912u;

// A sound engine with a bank that knows the pause events and a music event,
// and the application's fixed game objects.
class ServicesSoundTest : public CSoundTestFixture
{
protected:
  void SetUp() override
  {
    // The engine has to run before the bank is loaded and the objects are registered.
    Start();
    m_Hook.Put("1.wem", WaveOf(std::vector<int16_t>(48000, 4000)));
    CSoundBankData bank;
    bank.m_uId = 1;
    bank.m_lMedia = {1};
    bank.m_lSounds = {ClipSound(1, 1)};
    // All three events play the same sound; the tests tell them apart by event ID and by game
    // object, not by what is heard.
    bank.m_lEvents = {PlayEvent(kPauseEvent, 1), PlayEvent(kResumeEvent, 1),
                      PlayEvent(AK::SoundEngine::GetIDFromString("music_forest"), 1)};
    LoadBank("main", bank);
    for (AkGameObjectID id : {1, 2, 3})
      AK::SoundEngine::RegisterGameObj(id, "fixed");
  }
  void TearDown() override
  {
    g_GameServices = m_Services;
    CSoundTestFixture::TearDown();
  }
  // The events playing on a game object.
  std::vector<uint32_t> Playing(AkGameObjectID object)
  {
    // The count goes in as the size of the array and comes back as the number of IDs written,
    // which then bounds the loop.
    AkUInt32 count = 16;
    AkPlayingID ids[16];
    AK::SoundEngine::Query::GetPlayingIDsFromGameObject(object, count, ids);
    std::vector<uint32_t> events;
    for (AkUInt32 i = 0; i < count; ++i)
      events.push_back(AK::SoundEngine::Query::GetEventIDFromPlayingID(ids[i]));
    return events;
  }

  CGameServices m_Services = g_GameServices;
  CServiceTestSystem m_System;
};
} // namespace

TEST_F(ServicesSoundTest, PauseAndResumePostTheirEventsOnceOnTheListener)
{
  CKestrune game(&m_System);
  // Resuming a game that is not paused must post nothing, so object 0 is still silent.
  game.Resume();
  EXPECT_TRUE(Playing(0).empty());
  game.Pause();
  game.Pause();
  // The stamps give the frame timer something to lose: three before the first Resume, none after
  // it.
  for (uint32_t ms : {16u, 33u, 5000u})
    game.m_FrameTimer.AddStamp(ms);
  EXPECT_TRUE(game.m_Config.m_bPaused);
  EXPECT_TRUE(g_GameServices.m_bPaused);
  EXPECT_EQ(Playing(0), (std::vector<uint32_t>{kPauseEvent}));
  game.Resume();
  EXPECT_EQ(game.m_FrameTimer.m_iStampCount, 0) << "the frame timer starts again";
  game.m_FrameTimer.AddStamp(16u);
  // The second Resume finds the game running and must not touch the timer, so the new stamp
  // survives.
  game.Resume();
  EXPECT_EQ(game.m_FrameTimer.m_iStampCount, 1);
  EXPECT_FALSE(game.m_Config.m_bPaused);
  EXPECT_FALSE(g_GameServices.m_bPaused);
  EXPECT_EQ(Playing(0), (std::vector<uint32_t>{kPauseEvent, kResumeEvent}));

  // Sound off: the pause still holds, but nothing is posted.
  AK::SoundEngine::StopAll();
  // The earlier sounds are stopped first, so an empty list here can only mean that Pause posted
  // nothing.
  m_System.m_Sound.m_bSoundOff = 1;
  game.Pause();
  EXPECT_TRUE(game.m_Config.m_bPaused);
  EXPECT_TRUE(Playing(0).empty());
}

TEST_F(ServicesSoundTest, GlobalSoundsPlayOnTheGlobalObject)
{
  CKestrune game(&m_System);
  LogTailClear();
  uint32_t id = game.PostGlobalSoundEvent("music_forest");
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, 0xFFFFFFFFu);
  EXPECT_EQ(Playing(1), (std::vector<uint32_t>{AK::SoundEngine::GetIDFromString("music_forest")}));
  // An empty or null name returns 0 and leaves a log line each, which makes the two counted below.
  // With the sound off the result is 0xFFFFFFFF even for an empty name, so that case is decided
  // first.
  EXPECT_EQ(game.PostGlobalSoundEvent(""), 0u);
  EXPECT_EQ(game.PostGlobalSoundEvent(nullptr), 0u);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Services"), 2);
  m_System.m_Sound.m_bSoundOff = 1;
  EXPECT_EQ(game.PostGlobalSoundEvent("music_forest"), 0xFFFFFFFFu);
  EXPECT_EQ(game.PostGlobalSoundEvent(""), 0xFFFFFFFFu);
}

TEST_F(ServicesSoundTest, MusicWaitsWhileTheBallRidesACannonAndComesBackWhenTheRideEnds)
{
  CKestrune game(&m_System);
  // Stands in for a ride in progress: while it is set, the music's name is remembered but no event
  // is posted.
  game.m_bMusicOverride = true;
  game.SetIngameMusic("music_forest");
  EXPECT_TRUE(Playing(1).empty());
  EXPECT_EQ(game.m_Config.m_sCurrentMusic, "music_forest");
  // The ride's end posts the remembered music again.
  EndCannonRide();
  EXPECT_FALSE(game.m_bMusicOverride);
  EXPECT_EQ(Playing(1).size(), 1u);
}

TEST_F(ServicesSoundTest, LosingTheFocusSuspendsTheSoundUntilItComesBack)
{
  CKestrune game(&m_System);
  game.OnFocusLost();
  EXPECT_TRUE(game.m_Config.m_bSuspended);
  EXPECT_TRUE(AK::SoundEngine::Query::IsSuspended());
  // Two states are watched: the engine's own, and this flag of the platform's sound part. They
  // agree here but part ways once the remote connection is open.
  EXPECT_EQ(m_System.m_Sound.m_bSuspended, 1);
  game.OnFocusGained();
  EXPECT_FALSE(game.m_Config.m_bSuspended);
  EXPECT_FALSE(AK::SoundEngine::Query::IsSuspended());
  EXPECT_EQ(m_System.m_Sound.m_bSuspended, 0);

  // With the remote connection open the engine keeps running.
  game.m_Config.m_bSoundRemoteConnected = true;
  // The flag is still set to 1 although the engine is left running, and the focus gain must clear
  // it again.
  game.OnFocusLost();
  EXPECT_FALSE(AK::SoundEngine::Query::IsSuspended());
  EXPECT_EQ(m_System.m_Sound.m_bSuspended, 1);
  game.OnFocusGained();
  EXPECT_EQ(m_System.m_Sound.m_bSuspended, 0);
}
