// The whole run on the offscreen video driver: window, device, loop, close.
#include <gtest/gtest.h>

#include "Vantro/Display.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
class CFrameApp : public CApp
{
public:
  using CApp::CApp;
  int m_iFrames = 0;
  int m_iUpdates = 0;
  CIntPoint m_WindowMin;
  void Init() override
  {
    Sys_GetWindowMinimumSize(static_cast<SysWindow*>(m_pSystem->m_pWindow), m_WindowMin.x, m_WindowMin.y);
  }
  void Update() override { ++m_iUpdates; }
  void Render(std::vector<CImageD3D*>&, int) override
  {
    if (++m_iFrames == 3)
      Sys_PushQuitEvent(); // the desktop asks the window to close
  }
};
} // namespace

TEST(SystemDirectX, RunsFramesUntilTheWindowIsClosed)
{
  CSystem_DirectX* system = new CSystem_DirectX();
  CFrameApp* app = new CFrameApp(system);
  testing::internal::CaptureStdout();
  bool ran = system->Run(app, "");
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(system->GetExitError(), "");
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

TEST(SystemDirectX, WindowHasTheMinimumClientSizeAndTheLoopRuns)
{
  CSystem_DirectX* system = new CSystem_DirectX();
  // Keep the application: the run deletes it at the end, so read through a copy.
  static int s_iFrames = 0;
  static CIntPoint s_Min;
  struct CRecordingApp : CFrameApp
  {
    using CFrameApp::CFrameApp;
    ~CRecordingApp() override
    {
      s_iFrames = m_iFrames;
      s_Min = m_WindowMin;
    }
  };
  testing::internal::CaptureStdout();
  system->Run(new CRecordingApp(system), "");
  testing::internal::GetCapturedStdout();
  EXPECT_GE(s_iFrames, 3);
  EXPECT_EQ(s_Min.x, 320);
  EXPECT_EQ(s_Min.y, 200);
  EXPECT_EQ(FinishEntryPoint(system), 0);
}
