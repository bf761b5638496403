// The whole run on the offscreen video driver: window, device, loop, close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../GpuTestUtil.h"
#include "Vantro/Display.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
// Counts its callbacks and ends the run by itself: the third Render pushes the quit event, so a
// test can call Run and simply wait for it to return. The other applications in these tests derive
// from it and call its Render or Init where they want that behaviour kept.
class CFrameApp : public CApp
{
public:
  using CApp::CApp;
  int m_iFrames = 0;
  int m_iUpdates = 0;
  CIntPoint m_WindowMin;
  void Init() override
  {
    // Run must have created the window before it calls Init, because the system's window pointer
    // is used here without a check.
    Sys_GetWindowMinimumSize(static_cast<SysWindow*>(m_pSystem->m_pWindow), m_WindowMin.x, m_WindowMin.y);
  }
  void Update() override { ++m_iUpdates; }
  void Render(std::vector<CImageD3D*>&, int) override
  {
    // The count is raised before the comparison, so frames 1 and 2 pass and frame 3 asks for the
    // close. Testing for equality pushes the event once, even if further frames are drawn before
    // the loop reads it.
    if (++m_iFrames == 3)
      Sys_PushQuitEvent(); // the desktop asks the window to close
  }
};
} // namespace

TEST(SystemDirectX, RunsFramesUntilTheWindowIsClosed)
{
  CSystem_DirectX* system = new CSystem_DirectX();
  CFrameApp* app = new CFrameApp(system);
  // The run's output is held back so that it can be attached to the assertion as the explanation
  // of a failed start.
  testing::internal::CaptureStdout();
  bool ran = system->Run(app, "");
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << log;
  // The exit error has to be read before FinishEntryPoint is handed the system.
  EXPECT_EQ(system->GetExitError(), "");
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

TEST(SystemDirectX, WindowHasTheMinimumClientSizeAndTheLoopRuns)
{
  CSystem_DirectX* system = new CSystem_DirectX();
  // Keep the application: the run deletes it at the end, so read through a copy.
  static int s_iFrames = 0;
  // A local class cannot use the ordinary local variables of the function around it, so results
  // leave through statics, here and in the tests below.
  static CIntPoint s_Min;
  struct CRecordingApp : CFrameApp
  {
    using CFrameApp::CFrameApp;
    // Runs while Run deletes the application, which is the last moment the counters can be read.
    // The statics hold their final values once Run has returned.
    ~CRecordingApp() override
    {
      s_iFrames = m_iFrames;
      s_Min = m_WindowMin;
    }
  };
  testing::internal::CaptureStdout();
  system->Run(new CRecordingApp(system), "");
  testing::internal::GetCapturedStdout();
  // A lower bound, since the quit event is pushed during the third frame and nothing here fixes
  // how soon the loop reads it.
  EXPECT_GE(s_iFrames, 3);
  EXPECT_EQ(s_Min.x, 320);
  EXPECT_EQ(s_Min.y, 200);
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

// While the display lives, the renderer's fullscreen switch updates this
// system's frame pacer.
TEST(SystemDirectX, TheRendererKnowsTheDisplaysFramePacer)
{
  static bool s_bLinked = false;
  struct CPacerApp : CFrameApp
  {
    using CFrameApp::CFrameApp;
    void Render(std::vector<CImageD3D*>& scratch, int layer) override
    {
      // Compared inside Render because the link is expected only while the display lives. Each
      // frame overwrites the result, so the last one drawn decides.
      s_bLinked = g_Renderer.m_pFramePacer == &static_cast<CSystem_DirectX*>(m_pSystem)->m_FramePacer;
      CFrameApp::Render(scratch, layer);
    }
  };
  CSystem_DirectX* system = new CSystem_DirectX();
  testing::internal::CaptureStdout();
  bool ran = system->Run(new CPacerApp(system), "");
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << log;
  EXPECT_TRUE(s_bLinked);
  EXPECT_EQ(FinishEntryPoint(system), 0);
  // The pacer is a member of the system, so a pointer left in the global renderer would outlive
  // what it points to.
  EXPECT_EQ(g_Renderer.m_pFramePacer, nullptr);
}

TEST(SystemDirectX, TheStartupFrameIsDrawnIntoDisplayZeroUnderTheLockBeforeInit)
{
  static std::vector<std::string> s_lOrder;
  // Statics survive from one run of the test to the next in the same process, as with a repeated
  // test run, so the list is emptied first.
  s_lOrder.clear();
  struct CStartupApp : CFrameApp
  {
    using CFrameApp::CFrameApp;
    void RenderStartupFrame(std::vector<CImageD3D*>& scratch) override
    {
      // Each condition adds its own word to the entry. The full text "startup display0 locked"
      // therefore needs both to hold, and a failure shows which one was missing.
      bool intoDisplay = GetCurrentRenderTarget() == &m_pDisplay->m_aImages[0];
      bool locked = g_Renderer.IsRenderLockHeldByCaller();
      s_lOrder.push_back(std::string("startup") + (intoDisplay ? " display0" : "") + (locked ? " locked" : ""));
      CFrameApp::RenderStartupFrame(scratch);
    }
    void Init() override
    {
      s_lOrder.push_back("init");
      CFrameApp::Init();
    }
  };
  CSystem_DirectX* system = new CSystem_DirectX();
  testing::internal::CaptureStdout();
  bool ran = system->Run(new CStartupApp(system), "");
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << log;
  // Comparing the whole list checks the order and also that each step happened exactly once.
  EXPECT_EQ(s_lOrder, (std::vector<std::string>{"startup display0 locked", "init"}));
  // The frame's pushes were all popped again.
  EXPECT_EQ(GetCurrentRenderTarget(), nullptr);
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

// The window's size can change before its size message is read: a window
// manager sizes it as it shows, the borderless switch covers the monitor.
// The start-up frame and a frame after the switch draw into a display of the
// window's size, not the one it was made at.
TEST(SystemDirectX, FramesAreDrawnAtTheWindowsSizeBeforeItsSizeMessageArrives)
{
  static std::vector<std::string> s_lSeen;
  s_lSeen.clear();
  struct CSizeApp : CFrameApp
  {
    using CFrameApp::CFrameApp;
    // Puts the window's real client size beside the size of the bound render target, or "none"
    // when nothing is bound. A stale target then shows up as two different sizes in one string.
    std::string Sizes(const char* when)
    {
      int width = 0, height = 0;
      Sys_GetWindowClientSize(static_cast<SysWindow*>(m_pSystem->m_pWindow), width, height);
      const CImageD3D* target = GetCurrentRenderTarget();
      return std::string(when) + " window " + std::to_string(width) + "x" + std::to_string(height) + " target " +
             (target ? std::to_string(target->m_iWidth) + "x" + std::to_string(target->m_iHeight) : "none");
    }
    // The display starts at 640x360, unlike the 480x270 that the window gets later, so a start-up
    // frame drawn at the old size cannot pass.
    void SetupVideoMode() override { m_pDisplay->AddDisplay(0, 640, 360, 0, 0); }
    // As the game does: display 0 takes the new size.
    void OnResize(int, const CIntPoint& size) override
    {
      m_pDisplay->AddDisplay(0, size.x, size.y, 0, kDisplayFlagExternal);
    }
    void RenderStartupFrame(std::vector<CImageD3D*>& scratch) override
    {
      s_lSeen.push_back(Sizes("startup"));
      CFrameApp::RenderStartupFrame(scratch);
    }
    void Render(std::vector<CImageD3D*>& scratch, int layer) override
    {
      // The base Render raises m_iFrames only afterwards, so this branch runs on the first frame
      // alone. The sizes are taken right after the command, within the same Render call, so the
      // target must already have followed the window without any message being read.
      if (m_iFrames == 0)
      {
        m_pSystem->Command(kCommandSetBorderless, nullptr);
        s_lSeen.push_back(Sizes("borderless"));
      }
      CFrameApp::Render(scratch, layer);
    }
  };
  // The window manager's size lands once the window has shown.
  struct CManagedSystem : CSystem_DirectX
  {
    // Serves as a hook into the start-up: once a window exists, every query sizes it to 480x270
    // and then gives the normal answer. Queries made before that leave the size alone.
    bool IsStartKeyHeld(uint8_t code) override
    {
      if (m_pWindow)
        Sys_SetWindowSize(static_cast<SysWindow*>(m_pWindow), 480, 270);
      return CSystem_DirectX::IsStartKeyHeld(code);
    }
  };
  CSystem_DirectX* system = new CManagedSystem();
  testing::internal::CaptureStdout();
  bool ran = system->Run(new CSizeApp(system), "");
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << log;
  int x = 0, y = 0, width = 0, height = 0;
  // A failure stops the test here, because the expected text below is built from this rectangle.
  ASSERT_TRUE(Sys_GetWindowMonitorRect(nullptr, x, y, width, height));
  const std::string monitor = std::to_string(width) + "x" + std::to_string(height);
  EXPECT_EQ(s_lSeen, (std::vector<std::string>{"startup window 480x270 target 480x270",
                                               "borderless window " + monitor + " target " + monitor}));
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

// An application that draws nothing (suspended without the focus) is not
// asked to draw, and the loop still runs at the frame rate.
TEST(SystemDirectX, AnApplicationThatDrawsNothingIsNotDrawnButTheLoopRuns)
{
  static int s_iFrames = 0;
  static int s_iUpdates = 0;
  struct CSuspendingApp : CFrameApp
  {
    using CFrameApp::CFrameApp;
    void Update() override
    {
      // Update comes before Render in a pass. Pass 1 draws, and pass 2 sets the flag before its
      // Render would be due, which leaves exactly one frame.
      if (++m_iUpdates == 2)
        m_bDrawsNothing = 1;
      if (m_iUpdates == 8)
      {
        // Uncovered while it draws nothing: the kept frame is shown.
        CWindowMessage paint;
        paint.m_Kind = EWindowMsg::Paint;
        static_cast<CSystem_DirectX*>(m_pSystem)->WindowProc(paint);
        // The quit has to come from Update, since Render is no longer called once the flag is set.
        Sys_PushQuitEvent();
      }
    }
    void Render(std::vector<CImageD3D*>&, int) override { ++m_iFrames; }
    ~CSuspendingApp() override
    {
      s_iFrames = m_iFrames;
      s_iUpdates = m_iUpdates;
    }
  };
  CSystem_DirectX* system = new CSystem_DirectX();
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  bool ran = system->Run(new CSuspendingApp(system), "");
  const auto took = std::chrono::steady_clock::now() - start;
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << log;
  EXPECT_GE(s_iUpdates, 8);
  EXPECT_EQ(s_iFrames, 1) << "drawn only before it stopped drawing";
  // Eight passes in at least 80 ms means 10 ms or more for each on average.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 80) << "paced, not spinning";
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

// A focus loss draws one more frame before the application hears of it and
// keeps that one, which the window shows again while nothing is drawn.
TEST(SystemDirectX, AFocusLossKeepsAFrameDrawnForItForTheHeldWindow)
{
  static int s_iFramesAtLoss = 0;
  static int s_iFrames = 0;
  static uint32_t s_uLastColour = 0;
  static bool s_bRestored = false;
  static std::vector<uint32_t> s_lShown;
  s_lShown.clear();
  struct CFocusApp : CFrameApp
  {
    using CFrameApp::CFrameApp;
    void Update() override
    {
      ++m_iUpdates;
      auto* system = static_cast<CSystem_DirectX*>(m_pSystem);
      // Two frames have been drawn when the third update starts. The focus message is delivered
      // directly, so the extra frame and OnFocusLost both happen inside this WindowProc call.
      if (m_iUpdates == 3)
      {
        CWindowMessage focus;
        focus.m_Kind = EWindowMsg::KillFocus;
        system->WindowProc(focus);
      }
      if (m_iUpdates == 6)
      {
        // Restoring the frame and reading its pixels happen under one hold of the lock, so another
        // thread that takes it cannot draw in between.
        RenderLock lock;
        s_bRestored = g_Renderer.RestoreLastFrame();
        if (s_bRestored)
          s_lShown = ReadPixels(m_pDisplay->m_aImages[0]);
        Sys_PushQuitEvent();
      }
    }
    void OnFocusLost() override
    {
      // Notes how many frames existed when the loss was announced. A value of 3 proves that the
      // extra frame came first; 2 would mean it was missing or late.
      s_iFramesAtLoss = m_iFrames;
      m_bDrawsNothing = 1;
    }
    void Render(std::vector<CImageD3D*>&, int) override
    {
      ++m_iFrames;
      // Gives successive frames different colours, so the pixels tell which frame was kept. Frame
      // 2 is 0xFF406080 and frame 3 is 0xFF6090C0.
      s_uLastColour = 0xFF000000u | static_cast<uint32_t>(0x203040 * m_iFrames & 0xFFFFFF);
      ClearRenderTarget(s_uLastColour);
    }
    ~CFocusApp() override { s_iFrames = m_iFrames; }
  };
  CSystem_DirectX* system = new CSystem_DirectX();
  testing::internal::CaptureStdout();
  bool ran = system->Run(new CFocusApp(system), "");
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(s_iFramesAtLoss, 3) << "two passes drew, then the frame kept for the loss";
  EXPECT_EQ(s_iFrames, 3) << "nothing drawn while held";
  ASSERT_TRUE(s_bRestored);
  // Without this check an empty pixel list would pass the loop below with no mismatches.
  ASSERT_FALSE(s_lShown.empty());
  int others = 0;
  for (uint32_t pixel : s_lShown)
    others += pixel != s_uLastColour;
  EXPECT_EQ(others, 0) << std::hex << s_uLastColour << " first " << s_lShown[0];
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

// BeginFrameStats has to wait for the render lock. If it went ahead and changed the bound target
// while the loader was drawing, the loader's second reading would differ from what it had bound.
TEST(SystemDirectX, FrameStatisticsWaitForALoaderDrawingUnderTheLock)
{
  CImageD3D loaderTarget;
  std::atomic<bool> holding{false};
  CImageD3D* boundWhileHolding = nullptr;
  std::thread loader([&] {
    RenderLock lock;
    g_Renderer.m_pBoundRenderTarget = &loaderTarget;
    // Set only after the lock is taken and the target bound, so the main thread cannot reach
    // BeginFrameStats too early.
    holding = true;
    // Leaves the main thread time to run into the held lock before the target is read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    boundWhileHolding = g_Renderer.m_pBoundRenderTarget;
    // The target is a local of the test, so the global pointer must be cleared before it goes out
    // of scope.
    g_Renderer.m_pBoundRenderTarget = nullptr;
  });
  while (!holding)
    std::this_thread::yield();
  BeginFrameStats();
  // The join makes the loader's plain write to boundWhileHolding visible here without a race.
  loader.join();
  EXPECT_EQ(boundWhileHolding, &loaderTarget);
}
