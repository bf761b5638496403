/*
 * Checks the arithmetic that picks window, render and exclusive-mode sizes against tables of
 * inputs and results, then applies a render size to a real display object. The rows do not depend
 * on each other, and a failing one is named in its message. No window is needed, as the handler is
 * built with a null second argument.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Vantro/Display.h"
#include "Vantro/_Win32/Extras_Win32/FullscreenHandler.h"

TEST(FullscreenHandler, WindowedDefaultSize)
{
  struct Row
  {
    CIntPoint monitor;
    CIntPoint expected;
  };
  // The first two rows are four fifths of the monitor. In the third the height is 624, not 614,
  // and the width follows from it: 624 x 16 / 9 = 1109.
  const Row rows[] = {
    {{1920, 1080}, {1536, 864}},
    {{2560, 1440}, {2048, 1152}},
    {{1366, 768}, {1109, 624}},
  };
  for (const Row& row : rows)
  {
    CIntPoint size = WindowedDefaultSize(row.monitor);
    EXPECT_EQ(size.x, row.expected.x) << row.monitor.x;
    EXPECT_EQ(size.y, row.expected.y) << row.monitor.x;
  }
}

TEST(FullscreenHandler, RenderSizeIsSixteenByNine)
{
  struct Row
  {
    CIntPoint display;
    CIntPoint request;
    CIntPoint expected;
  };
  // A request of 0 x 0 asks for no special size. The tighter side decides: 1920 wide allows 1080
  // rows, while 1080 rows allow only 1920 of 2560 columns. A request above the display is cut to
  // it.
  const Row rows[] = {
    {{1920, 1200}, {0, 0}, {1920, 1080}},
    {{2560, 1080}, {0, 0}, {1920, 1080}},
    {{1920, 1080}, {1280, 720}, {1280, 720}},
    {{1280, 720}, {1920, 1080}, {1280, 720}},
    {{1024, 768}, {0, 0}, {1024, 576}},
  };
  for (const Row& row : rows)
  {
    CIntPoint size = FitRenderSize(row.display, row.request);
    EXPECT_EQ(size.x, row.expected.x) << row.display.x << "x" << row.display.y;
    EXPECT_EQ(size.y, row.expected.y) << row.display.x << "x" << row.display.y;
  }
}

TEST(FullscreenHandler, ExclusiveModeChoice)
{
  struct Row
  {
    const char* what;
    CIntPoint desktop;
    std::vector<CDisplayMode> modes;
    bool found;
    CIntPoint expected;
  };
  // A rate of 59 Hz still counts as 60, so 1280 x 720 beats the larger mode at 75 Hz. The lower
  // limit applies to each side: 1280 x 719 fails by one row.
  const Row rows[] = {
    {"60 Hz beats 144 Hz", {1920, 1080}, {{1920, 1080, 60}, {1920, 1080, 144}}, true, {1920, 1080}},
    {"only one at about 60 Hz", {1920, 1080}, {{1280, 720, 59}, {1600, 900, 75}}, true, {1280, 720}},
    {"never larger in both directions", {1920, 1080}, {{3840, 2160, 60}, {1280, 720, 60}}, true, {1280, 720}},
    {"larger in one direction may be", {1920, 1080}, {{2560, 1080, 60}, {1920, 1080, 60}}, true, {2560, 1080}},
    {"too small", {1920, 1080}, {{1024, 768, 60}, {1280, 719, 60}}, false, {0, 0}},
    {"first of equal width wins", {1920, 1200}, {{1920, 1080, 60}, {1920, 1200, 60}}, true, {1920, 1080}},
  };
  for (const Row& row : rows)
  {
    CIntPoint mode;
    EXPECT_EQ(ChooseExclusiveMode(row.desktop, row.modes, mode), row.found) << row.what;
    if (row.found)
    {
      EXPECT_EQ(mode.x, row.expected.x) << row.what;
      EXPECT_EQ(mode.y, row.expected.y) << row.what;
    }
  }
}

TEST(FullscreenHandler, SetRenderSizeAddsDisplayZeroAndClamps)
{
  CDisplay display;
  CFullscreenHandler handler(&display, nullptr);
  testing::internal::CaptureStdout();
  handler.SetRenderSize(CIntPoint{1920, 1200});
  testing::internal::GetCapturedStdout();
  // The display's image keeps all 1200 rows; only the render size is cut to 16:9.
  EXPECT_EQ(display.m_aImages[0].m_iWidth, 1920);
  EXPECT_EQ(display.m_aImages[0].m_iHeight, 1200);
  EXPECT_EQ(display.m_aiSlotFlags[0], 0x10);
  EXPECT_EQ(handler.m_RenderSize.x, 1920);
  EXPECT_EQ(handler.m_RenderSize.y, 1080);
  // The width decides here: 1280 x 9 / 16 = 720.
  handler.ClampRenderSize(CIntPoint{1280, 1280});
  EXPECT_EQ(handler.m_RenderSize.x, 1280);
  EXPECT_EQ(handler.m_RenderSize.y, 720);
  EXPECT_EQ(handler.m_RequestedSize.x, 1280);
}
