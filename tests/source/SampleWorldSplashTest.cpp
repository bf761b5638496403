// The whole program started windowed on a desktop whose window manager gives
// the window a size of its own as soon as it shows: every frame the window
// shows while the boot splash lasts (the start-up frame, shown while the
// game sets itself up, and any frame of the loop before a level runs), read
// back from the window itself, is the splash fitted to the window, with
// black bars only where its 16:9 needs them.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// A frame as the window showed it: its client area, top row first.
struct CShownFrame
{
  std::string m_sWhen;
  int m_iWidth = 0, m_iHeight = 0;
  std::vector<uint32_t> m_lPixels; // 0xAARRGGBB
  uint32_t At(int x, int y) const { return m_lPixels[static_cast<size_t>(y) * m_iWidth + x]; }
};

// What the window shows now: the frame the last present kept, put back into
// the window's buffer and read from there at the window's whole size.
bool ReadShownFrame(SysWindow* window, CShownFrame& frame)
{
  RenderLock lock;
  int width = 0, height = 0;
  Sys_GetDrawableSize(window, width, height);
  if (width <= 0 || height <= 0 || !g_Renderer.RestoreLastFrame())
    return false;
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  frame.m_iWidth = width;
  frame.m_iHeight = height;
  frame.m_lPixels.resize(rows.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(&rows[static_cast<size_t>(height - 1 - y) * width], width, &frame.m_lPixels[static_cast<size_t>(y) * width]);
  return true;
}

// The desktop: the window manager's size lands once the window has shown,
// before the program draws into it. Each frame shown while the splash lasts
// is read back.
class CManagedDesktop : public SampleHarness::CHarnessSystem
{
public:
  CManagedDesktop(const CIntPoint& windowDefault, const CIntPoint& managed)
    : CHarnessSystem(windowDefault), m_Managed(managed)
  {
  }

  std::vector<CShownFrame> m_lShown;
  std::string m_sMissed;

  bool IsStartKeyHeld(uint8_t engineCode) override
  {
    // Asked first before the window exists, then once it has shown.
    if (m_pWindow && !m_bPlaced && m_Managed.x > 0)
    {
      m_bPlaced = true;
      Sys_SetWindowSize(static_cast<SysWindow*>(m_pWindow), m_Managed.x, m_Managed.y);
    }
    return CHarnessSystem::IsStartKeyHeld(engineCode);
  }
  void DrawStartupFrame() override
  {
    KeepNextPresent();
    CHarnessSystem::DrawStartupFrame();
    Keep("the start-up frame");
  }
  void RenderFrame() override
  {
    // The loop's frames draw the splash while no level is running.
    const CLevel* level = GetGameState().m_spCurrentLevel.get();
    const bool splash = !level || level->m_iActivityState != kLevelCurrent;
    if (splash)
      KeepNextPresent();
    CHarnessSystem::RenderFrame();
    if (splash)
      Keep("loop frame " + std::to_string(++m_iLoopFrames));
  }

private:
  // A present copies the frame it shows only when asked: the frames read
  // back here ask for it.
  static void KeepNextPresent()
  {
    if (g_Renderer.m_spSwapChain)
      g_Renderer.m_spSwapChain->KeepNextFrame();
  }
  void Keep(const std::string& when)
  {
    CShownFrame frame;
    frame.m_sWhen = when;
    if (ReadShownFrame(static_cast<SysWindow*>(m_pWindow), frame))
      m_lShown.push_back(std::move(frame));
    else
      m_sMissed += when + " could not be read; ";
  }

  CIntPoint m_Managed;
  bool m_bPlaced = false;
  int m_iLoopFrames = 0;
};

int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFFu); }

bool IsBlack(uint32_t pixel) { return Channel(pixel, 16) <= 8 && Channel(pixel, 8) <= 8 && Channel(pixel, 0) <= 8; }

bool Near(uint32_t a, uint32_t b, int tolerance)
{
  for (int shift : {16, 8, 0})
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
      return false;
  return true;
}

// Where a frame differs from the splash picture fitted into the window at
// the rectangle given (black around it): empty when it matches. Samples a
// grid over the window; the picture's samples allow for the filtering of
// its scaling, and a few may miss (its stars are a pixel wide).
std::string CompareWithSplash(const CShownFrame& frame, const CImageBase& splash, int left, int top, int width, int height)
{
  constexpr int kColumns = 64, kRows = 36;
  int inside = 0, matched = 0, bars = 0, lit = 0;
  std::string first;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
    {
      const int x = (2 * column + 1) * frame.m_iWidth / (2 * kColumns);
      const int y = (2 * row + 1) * frame.m_iHeight / (2 * kRows);
      const uint32_t shown = frame.At(x, y) & 0xFFFFFFu;
      if (x >= left && x < left + width && y >= top && y < top + height)
      {
        const int u = std::min(splash.m_iWidth - 1, (x - left) * splash.m_iWidth / width);
        const int v = std::min(splash.m_iHeight - 1, (y - top) * splash.m_iHeight / height);
        ++inside;
        if (Near(shown, splash.GetPixel(u, v), 40))
          ++matched;
        else if (first.empty())
          first = "at " + std::to_string(x) + "," + std::to_string(y);
      }
      else
      {
        ++bars;
        lit += IsBlack(shown) ? 0 : 1;
      }
    }
  std::string wrong;
  // Where the window holds anything but black, to tell what it showed.
  int litLeft = frame.m_iWidth, litTop = frame.m_iHeight, litRight = -1, litBottom = -1;
  for (int y = 0; y < frame.m_iHeight; ++y)
    for (int x = 0; x < frame.m_iWidth; ++x)
      if (!IsBlack(frame.At(x, y)))
      {
        litLeft = std::min(litLeft, x);
        litTop = std::min(litTop, y);
        litRight = std::max(litRight, x);
        litBottom = std::max(litBottom, y);
      }
  const std::string shownAt = " (the window shows a picture from " + std::to_string(litLeft) + "," +
                              std::to_string(litTop) + " to " + std::to_string(litRight) + "," +
                              std::to_string(litBottom) + ")";
  if (matched * 100 < inside * 95)
    wrong += std::to_string(inside - matched) + " of " + std::to_string(inside) +
             " samples are not the splash (first " + first + "); ";
  if (lit > 0)
    wrong += std::to_string(lit) + " of " + std::to_string(bars) + " samples beside the splash are not black; ";
  // The picture reaches each edge it should: its outermost rows and columns
  // hold no black band.
  auto blackLine = [&](bool isRow, int at) {
    int black = 0, count = 0;
    for (int i = 0; i < (isRow ? width : height); i += 4, ++count)
      black += IsBlack(isRow ? frame.At(left + i, at) : frame.At(at, top + i)) ? 1 : 0;
    return black * 2 > count;
  };
  if (blackLine(true, top) || blackLine(true, top + height - 1) || blackLine(false, left) ||
      blackLine(false, left + width - 1))
    wrong += "the picture's edge is a black bar; ";
  return wrong.empty() ? wrong : wrong + shownAt;
}
} // namespace

// Where the 16:9 splash lies in a window of each size the cases show.
struct CPlacement
{
  CIntPoint m_Window;
  int m_iLeft, m_iTop, m_iWidth, m_iHeight;
};
const CPlacement kPlacements[] = {
    {{1280, 720}, 0, 0, 1280, 720},  // fills it
    {{960, 720}, 0, 90, 960, 540},   // bars above and below
    {{1280, 576}, 128, 0, 1024, 576}, // bars left and right
};

TEST(SampleWorldSplash, TheBootSplashFillsTheWindowWithBarsOnlyWhereItsAspectNeedsThem)
{
  struct CCase
  {
    const char* m_pWhat;
    std::string m_sMode;       // the settings' video mode
    CIntPoint m_WindowDefault; // the window the program asks for
    CIntPoint m_Managed;       // the size the window manager gives it ({0, 0}: as asked)
    CIntPoint m_Window;        // the window the splash shows in
  };
  // The offscreen driver's GL surface keeps the size the window was made
  // at: the window manager here makes the window smaller, never larger.
  const CCase cases[] = {
      {"windowed, the window manager makes 1600x900 a 1280x720", "windowed", {1600, 900}, {1280, 720}, {1280, 720}},
      {"windowed, the window manager makes 1280x720 a 4:3 960x720", "windowed", {1280, 720}, {960, 720}, {960, 720}},
      {"windowed, the window manager makes 1280x720 a wide 1280x576", "windowed", {1280, 720}, {1280, 576},
       {1280, 576}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    CTestWorkingDir dir;
    CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
    CTestEnv audio("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(SampleHarness::MakeRunCommandTree(dir), "") << "the sample tree as the run command makes it";
    SampleHarness::PutSettings(c.m_WindowDefault, "video_mode;" + c.m_sMode + "\r\n");
    CImageBase splash;
    {
      CByteArray bytes;
      ASSERT_TRUE(FileReadAll("data/splash/splash_boot.png", bytes) &&
                  DecodePng(splash, bytes, ImageFlag_KeepPixels, nullptr));
    }

    auto* system = new CManagedDesktop(c.m_WindowDefault, c.m_Managed);
    int passes = 0;
    std::vector<CShownFrame> shown;
    std::string missed;
    system->m_fnAfterUpdate = [&](CKestrune& game) {
      if (++passes >= 30)
        game.m_iQuit = 1;
    };
    SampleHarness::CRunOptions options;
    // The system is gone once the program has ended.
    options.m_fnAfterLoop = [&]() {
      shown = std::move(system->m_lShown);
      missed = system->m_sMissed;
    };
    SampleHarness::RunWholeProgram(system, options);
    EXPECT_EQ(missed, "");
    ASSERT_FALSE(shown.empty()) << "no frame showed the splash";
    EXPECT_EQ(shown.front().m_sWhen, "the start-up frame");
    for (const CShownFrame& frame : shown)
    {
      SCOPED_TRACE(frame.m_sWhen);
      const CIntPoint window = c.m_Window;
      ASSERT_EQ(frame.m_iWidth, window.x);
      ASSERT_EQ(frame.m_iHeight, window.y);
      const CPlacement* at = nullptr;
      for (const CPlacement& placement : kPlacements)
        if (placement.m_Window.x == window.x && placement.m_Window.y == window.y)
          at = &placement;
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(CompareWithSplash(frame, splash, at->m_iLeft, at->m_iTop, at->m_iWidth, at->m_iHeight), "");
    }
  }
}
