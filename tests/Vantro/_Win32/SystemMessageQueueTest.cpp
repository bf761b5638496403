/*
 * Checks what happens to a message raised away from the main thread. A worker's text waits in the
 * system's queue until the main thread drains it, either on request or in the course of pumping, a
 * loop pass or its own next message. Batch mode and switched-off queueing bypass the queue and
 * write to the log at once. A recording system stands in for real message boxes, and the last test
 * uses SDL's offscreen driver, where no box can be shown.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include <string>
#include <thread>
#include <vector>

#include "../TestLog.h"
#include "Vantro/App.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Records the boxes; the loop pass finds no window message and no input.
class CBoxSystem : public CSystem_Win32
{
public:
  std::vector<std::string> m_lBoxes;
  // Runs parallel to m_lBoxes: entry i tells whether box i was shown on the main thread.
  std::vector<bool> m_lOnMain;

protected:
  bool ShowMessageBox(const char* text, const char*, EMessageBox) override
  {
    m_lBoxes.push_back(text);
    m_lOnMain.push_back(IsMainThread());
    return true;
  }
  // Reporting no message lets a pump or loop pass finish at once, so the queue is the only thing
  // it has to handle.
  bool PeekWindowMessage(CWindowMessage&) override { return false; }
  void PollPad() override {}
  bool WindowHasFocus() override { return false; }
};

// Joins before returning, so every text has already been queued or logged when the caller checks.
// A single worker sends them all, which fixes their order.
void ShowFromWorker(CSystem_Win32& system, const std::vector<std::string>& texts)
{
  std::thread worker([&] {
    for (const std::string& text : texts)
      system.ShowMessage(text.c_str());
  });
  worker.join();
}

} // namespace

TEST(SystemMessageQueue, OtherThreadsQueueAndTheMainThreadShowsInOrder)
{
  enum class EDrain
  {
    Explicit,
    Pump,
    LoopPass,
    NextMessage,
  };
  struct
  {
    const char* m_pszCase;
    EDrain m_eDrain;
  } const cases[] = {
    {"drained", EDrain::Explicit},
    {"pumped while waiting", EDrain::Pump},
    {"next loop pass", EDrain::LoopPass},
    {"before the main thread's own message", EDrain::NextMessage},
  };
  for (const auto& c : cases)
  {
    // A fresh system for each case keeps one case's boxes and queue out of the next.
    CBoxSystem system;
    system.m_bRunning = 1;
    // The system owns its application.
    CApp* app = new CApp(&system);
    app->m_bInputSeen = 0;
    system.TakeApplication(app);
    ShowFromWorker(system, {"first", "second"});
    EXPECT_TRUE(system.m_lBoxes.empty()) << c.m_pszCase;
    EXPECT_EQ(system.GetQueuedMessageCount(), 2u) << c.m_pszCase;

    std::vector<std::string> expected = {"first", "second"};
    switch (c.m_eDrain)
    {
    case EDrain::Explicit: system.ShowQueuedMessages(); break;
    case EDrain::Pump: PumpMessages(&system); break;
    case EDrain::LoopPass: system.RunLoopPass(); break;
    // The main thread's own message must not overtake those already waiting, so "third" is
    // expected last.
    case EDrain::NextMessage:
      system.ShowMessage("third");
      expected.push_back("third");
      break;
    }
    EXPECT_EQ(system.m_lBoxes, expected) << c.m_pszCase;
    EXPECT_EQ(system.m_lOnMain, std::vector<bool>(expected.size(), true)) << c.m_pszCase;
    EXPECT_EQ(system.GetQueuedMessageCount(), 0u) << c.m_pszCase;
    // Drained once: nothing shows twice.
    system.ShowQueuedMessages();
    EXPECT_EQ(system.m_lBoxes.size(), expected.size()) << c.m_pszCase;
  }
}

TEST(SystemMessageQueue, OnlyTheMainThreadDrains)
{
  CBoxSystem system;
  ShowFromWorker(system, {"queued"});
  // Draining from a worker must leave the message in the queue, not drop it. The count of 1 proves
  // that, and the main thread can still show it afterwards.
  std::thread worker([&] { system.ShowQueuedMessages(); });
  worker.join();
  EXPECT_TRUE(system.m_lBoxes.empty());
  EXPECT_EQ(system.GetQueuedMessageCount(), 1u);
  system.ShowQueuedMessages();
  EXPECT_EQ(system.m_lBoxes, (std::vector<std::string>{"queued"}));
}

TEST(SystemMessageQueue, BatchModeLogsAtOnceFromAnyThread)
{
  CBoxSystem system;
  system.m_bBatch = 1;
  LogTailClear();
  ShowFromWorker(system, {"from the loader"});
  EXPECT_EQ(system.GetQueuedMessageCount(), 0u);
  EXPECT_NE(LogTail().find("SystemMessage: from the loader\n"), std::string::npos);
  EXPECT_TRUE(system.m_lBoxes.empty());
}

TEST(SystemMessageQueue, WithoutQueueingAnotherThreadsMessageIsLoggedAndNothingWaits)
{
  CBoxSystem system;
  system.m_bQueueThreadMessages = 0;
  LogTailClear();
  ShowFromWorker(system, {"from the loader"});
  EXPECT_EQ(system.GetQueuedMessageCount(), 0u);
  // Exactly one occurrence is required, so the message is neither lost nor logged a second time.
  EXPECT_EQ(CountOccurrences(LogTail(), "SystemMessage: from the loader\n"), 1);
  system.ShowQueuedMessages();
  EXPECT_TRUE(system.m_lBoxes.empty());
  // The main thread's own message still gets its box.
  system.ShowMessage("on main");
  EXPECT_EQ(system.m_lBoxes, (std::vector<std::string>{"on main"}));
}

TEST(SystemMessageQueue, AHeadlessVideoDriverShowsNoBoxAndTheMessageIsLogged)
{
  // Remembers whether video was already up, so that the test shuts down only what it started
  // itself.
  const bool wasInit = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!wasInit)
  {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  // Another driver may already be active from earlier in the process. The checks are then skipped,
  // since a real box could open.
  if (driver && strcmp(driver, "offscreen") == 0)
  {
    EXPECT_EQ(Sys_ShowMessageBox(nullptr, "headless", "title", ESysMessageBox::Ok), -1);
    // Uses the plain class, without the recording override, so the message takes the real path to
    // the box and falls back to the log.
    CSystem_Win32 system;
    LogTailClear();
    system.ShowMessage("headless report");
    EXPECT_EQ(CountOccurrences(LogTail(), "SystemMessage: headless report\n"), 1);
  }
  if (!wasInit)
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
