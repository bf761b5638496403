// The developers' menu in the program's real frame, headless: the system's
// loop runs an application that opens a game menu's "Dev" entry with the
// branch the developers' menu builds, draws it with the sample fonts and
// pictures our tools make, and the version overlay over it; the frame is
// read back as drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "Kestrune_GameServices.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Display.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Font1252.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
// Builds the program's real loop around a small application, lets it draw a menu and the version
// text for a few frames, then checks one frame pixel by pixel. The application loads the font and
// pictures in Init, opens the menu on its first Render and on the chosen frame copies pixels,
// labels and rectangles into g_Shot before asking the loop to quit. The test reads g_Shot only
// after the loop has ended, so that global is the sole link between the two. The test also changes
// global display and renderer settings, which it puts back before its first assertion after the
// run.
constexpr Color32 kBackground = 0xFF1A2233;
// Frames count from 1: eleven are drawn and dropped, and the twelfth is read back.
constexpr int kShotFrame = 12;

// Integer brightness from 0 to 255 with red, green and blue weighted 2, 5 and 1; alpha is ignored.
// kBackground gives (26 * 2 + 34 * 5 + 51) / 8 = 34, the level the thresholds in the test are
// measured against.
int Luma(uint32_t c) { return (((c >> 16) & 0xFF) * 2 + ((c >> 8) & 0xFF) * 5 + (c & 0xFF)) / 8; }

struct CDevShot
{
  // Stays true only if the font and all three pictures loaded; Render quits at once when it is
  // false.
  bool m_bArt = false;
  int m_iWidth = 0;
  int m_iHeight = 0;
  // Row after row, m_iWidth pixels each. It stays empty when the loop ends before the chosen
  // frame, which the test takes as a failure.
  std::vector<uint32_t> m_lPixels;
  std::vector<std::string> m_lLabels;
  std::vector<CIntRect> m_lRects;
  float m_fVersionWidth = 0.0f;
  // There is no range check, so callers must clip first, as Box and Count do.
  uint32_t At(int x, int y) const { return m_lPixels[static_cast<size_t>(y) * m_iWidth + x]; }
  // The box of the pixels inside the rectangle that pass the test; empty
  // (left > right) when none does.
  template <typename Test>
  CIntRect Box(CIntRect r, Test test) const
  {
    // Starts inside out so that the first hit sets all four sides. Right and bottom are exclusive:
    // a single hit at (5, 7) gives 5, 7, 6, 8.
    CIntRect box{r.right, r.bottom, r.left - 1, r.top - 1};
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, m_iHeight); ++y)
      for (int x = std::max(r.left, 0); x < std::min(r.right, m_iWidth); ++x)
        if (test(At(x, y)))
        {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1);
          box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  }
  // Pixels inside the rectangle that pass the test.
  template <typename Test>
  int Count(CIntRect r, Test test) const
  {
    int count = 0;
    // Clipping to the picture lets a caller pass a rectangle that hangs over the edge; only the
    // part on screen is counted.
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, m_iHeight); ++y)
      for (int x = std::max(r.left, 0); x < std::min(r.right, m_iWidth); ++x)
        count += test(At(x, y)) ? 1 : 0;
    return count;
  }
};
CDevShot g_Shot;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which Init treats as a missing font.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CDevMenuShotApp : public CApp
{
public:
  explicit CDevMenuShotApp(CSystemBase* system) : CApp(system) {}

  void SetupVideoMode() override { m_pSystem->m_pDisplay->AddDisplay(0, 1280, 720, 0, 0); }
  void Init() override
  {
    const std::vector<uint8_t> face = ReadBytes("data/font/menu.font");
    CByteArray bytes;
    bytes.Allocate(static_cast<int>(face.size()));
    std::copy(face.begin(), face.end(), bytes.Data());
    // An empty face is never handed to OpenFace. This assignment must come before the picture
    // loop, which can only turn the flag off.
    g_Shot.m_bArt = !face.empty() && m_Font.OpenFace(std::move(bytes));
    m_Font.SetSize(30);
    for (auto [image, name] : {std::pair{&m_Arrow, "data/ui/menu_arrow"}, std::pair{&m_Check, "data/ui/menu_check"},
                               std::pair{&m_KeyCap, "data/ui/menu_keycap"}})
    {
      LoadImage(*image, name, -1, ImageFlag_LoadQuiet);
      g_Shot.m_bArt = g_Shot.m_bArt && image->IsCreated();
    }
  }

  void Build(int width, int height)
  {
    // The layout is scaled from a height of 1080, so the 720 lines asked for in SetupVideoMode
    // give about 0.667.
    const float k = static_cast<float>(height) / 1080.0f;
    g_GameServices.m_iDisplayHeight = height;
    m_spRoot->AddChild(m_spMenu);
    UseKestruneItems(*m_spMenu);
    m_spMenu->m_pFont = &m_Font;
    m_spMenu->m_pOutlineFont = &m_Font;
    m_spMenu->m_pArrowImage = &m_Arrow;
    m_spMenu->m_pCheckImage = &m_Check;
    m_spMenu->m_pKeyCapImage = &m_KeyCap;
    // The order of these two entries matters: "Dev" becomes child 1, the index Render uses to find
    // it again.
    m_spMenu->AddItem("resume", "Resume");
    CUI_TreeSelectItem* dev = m_spMenu->AddValueItem(0, "Dev");
    m_DevMenu.AddDeveloperMenu(dev);
    // At 1280 by 720 the menu opens at (128, 216).
    m_spMenu->Open(CIntPoint{RoundHalfAway(0.1f * static_cast<float>(width)), RoundHalfAway(0.3f * static_cast<float>(height))},
                   CIntRect{0, 0, width, height}, k, 0);
    m_spMenu->ShowModal();
    dev->SetFocus();
    // Moves the focus on to the first category, whose shortcut key cap the test looks for.
    dev->ExpandAndFocusFirst();
  }

  void Render(std::vector<CImageD3D*>& scratch, int) override
  {
    ++m_iFrameCounter;
    CImageD3D* screen = GetCurrentRenderTarget();
    // Quitting here keeps the loop from running on with nothing to draw; the test then fails on
    // m_bArt or on the empty pixels.
    if (!screen || !g_Shot.m_bArt)
    {
      Sys_PushQuitEvent();
      return;
    }
    // The menu is built here and not in Init because its layout needs the size of the render
    // target.
    if (!m_spMenu->IsOpen())
      Build(screen->m_iWidth, screen->m_iHeight);
    ClearRenderTarget(kBackground);
    m_spRoot->Render(scratch);
    // The flag is on only around this call, so the global is off again whichever way Render
    // returns.
    g_GameServices.m_bShowVersionInfo = true;
    CKestrune_PauseMenu::DrawVersionInfo(scratch, &m_Font, screen->m_iWidth, screen->m_iHeight);
    g_GameServices.m_bShowVersionInfo = false;
    if (++m_iFrames != kShotFrame)
      return;
    g_Shot.m_iWidth = screen->m_iWidth;
    g_Shot.m_iHeight = screen->m_iHeight;
    g_Shot.m_lPixels = ReadPixels(*screen);
    CUI_TreeSelectItem* dev = m_spMenu->RootItem()->Child(1);
    for (size_t i = 0; i < dev->m_lChildren.size(); ++i)
    {
      g_Shot.m_lLabels.push_back(dev->Child(i)->m_sLabel);
      g_Shot.m_lRects.push_back(dev->Child(i)->GetAbsoluteRect());
    }
    const std::string version = CKestrune_PauseMenu::VersionInfoText();
    // Measured with the same font that drew the overlay, so the test can work out where the text
    // must begin.
    g_Shot.m_fVersionWidth = m_Font.GetTextWidth(version.c_str(), static_cast<int>(version.size()), 1.0f);
    Sys_PushQuitEvent();
  }

  ~CDevMenuShotApp() override
  {
    // The menu holds plain pointers to the font and pictures, so it is let go while those members
    // still exist.
    m_spMenu.reset();
    m_spRoot.reset();
  }

private:
  CFontTT m_Font;
  CImageD3D m_Arrow, m_Check, m_KeyCap;
  CKestrune_PauseMenu m_DevMenu;
  std::shared_ptr<CUIRoot> m_spRoot = std::make_shared<CUIRoot>();
  std::shared_ptr<CUI_TreeSelect> m_spMenu = std::make_shared<CUI_TreeSelect>();
  int m_iFrames = 0;
};
} // namespace

// The "Dev" entry opened: its categories in one column of the base kind,
// each label drawn in its row on the lighter panel; the version line in
// light grey at the bottom right, 40 pixels in, with its dark shadow.
TEST(PauseMenuDevScreenshot, TheDevBranchAndTheVersionOverlayAreDrawnInTheRealFrame)
{
  // The tools write into this folder, and Init reads its "data/" paths relative to it.
  CTestWorkingDir dir;
  const int32_t screenHeight = g_GameServices.m_iDisplayHeight;
  const bool sourceData = g_Renderer.m_bSourceDataMode;
  const std::string tools = VANTRO_TOOLS_DIR;
  for (const char* tool : {"make_menu_art", "make_fonts"})
  {
    const std::string path = tools + "/" + tool;
    ASSERT_TRUE(std::filesystem::exists(path)) << tool << " is built beside the tests";
    ASSERT_EQ(Sys_SpawnProcess({path, dir.Path()}, true, true), 0) << tool;
  }
  // Clears what an earlier run left, so old pixels cannot pass for new ones.
  g_Shot = CDevShot();
  if (g_Renderer.m_spDevice)
    g_Renderer.Shutdown();
  g_Renderer.m_bSourceDataMode = true;
  CSystem_DirectX* system = new CSystem_DirectX();
  system->m_Sound.m_bSoundOff = 1;
  testing::internal::CaptureStdout();
  const bool ran = system->Run(new CDevMenuShotApp(system), "");
  const std::string log = testing::internal::GetCapturedStdout();
  // Restored before the assertions below, since a failing ASSERT leaves the test at once.
  g_GameServices.m_iDisplayHeight = screenHeight;
  g_Renderer.m_bSourceDataMode = sourceData;
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(FinishEntryPoint(system), 0);
  ASSERT_TRUE(g_Shot.m_bArt) << "the menu's fonts and pictures did not load\n" << log;
  ASSERT_FALSE(g_Shot.m_lPixels.empty()) << log;
  const CDevShot& shot = g_Shot;

  const std::vector<std::string> labels = {"Cheats & QA", "Debugging", "Video Capture", "Music", "Game Mode",
                                           "Enter Editor Mode"};
  // Also guards the loop below: labels and rectangles are stored in pairs, so equal lists keep
  // labels[i] in range.
  ASSERT_EQ(shot.m_lLabels, labels);
  for (size_t i = 0; i < shot.m_lRects.size(); ++i)
  {
    SCOPED_TRACE(labels[i]);
    const CIntRect& r = shot.m_lRects[i];
    ASSERT_GT(r.right, r.left);
    if (i > 0)
    {
      EXPECT_GT(r.top, shot.m_lRects[i - 1].top) << "one column, top to bottom";
    }
    // The panel is lighter than the background; the label's dark letters sit on it.
    EXPECT_GT(Luma(shot.At(r.right - 3, r.top + 2)), Luma(kBackground) + 40);
    EXPECT_GT(shot.Count(r, [](uint32_t c) { return Luma(c) < 100; }), 20) << "no label drawn";
  }
  // The focused first category shows its shortcut beside the panel.
  const CIntRect& cheats = shot.m_lRects[0];
  EXPECT_GT(shot.Count(CIntRect{cheats.right, cheats.top, cheats.right + 200, cheats.bottom},
                       [](uint32_t c) { return c != kBackground; }),
            0)
    << "no shortcut key cap";

  // The version line: light grey text ending 40 pixels from the right and
  // starting its width further left; its black shadow 2 pixels lower right.
  const int w = shot.m_iWidth, h = shot.m_iHeight;
  const int textLeft = w - static_cast<int>(shot.m_fVersionWidth) - 40;
  // Each channel must pass by itself, so a bright but coloured pixel does not count as grey.
  auto grey = [](uint32_t c) { return ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) > 150 && (c & 0xFF) > 150; };
  // The limit of 12 lies well below the background's 34, so bare background is not taken for
  // shadow.
  auto black = [](uint32_t c) { return Luma(c) < 12; };
  const CIntRect line{textLeft - 2, h - 40, w - 36, h};
  EXPECT_GT(shot.Count(line, grey), 50) << "no version text";
  EXPECT_GT(shot.Count(line, black), 20) << "no shadow";
  // The search begins 80 rows up, higher than the text may stand, so a line drawn too high is
  // found and fails the check on its top.
  const CIntRect text = shot.Box(CIntRect{w / 2, h - 80, w, h}, grey);
  const CIntRect shadow = shot.Box(CIntRect{w / 2, h - 80, w, h}, black);
  EXPECT_LE(text.right, w - 40);
  // Catches missing text too: an empty box has its right side at w / 2 - 1, which passes the check
  // above but not this one.
  EXPECT_GE(text.right, w - 48) << "the text ends at its width from the margin";
  EXPECT_GE(text.top, h - 40);
  EXPECT_LE(text.left, textLeft + 8);
  EXPECT_EQ(shadow.right, text.right + 2) << "the shadow lies 2 pixels to the right";
  EXPECT_EQ(shadow.bottom, text.bottom + 2) << "and 2 pixels lower";
  EXPECT_EQ(shot.Count(CIntRect{w - 36, h - 60, w, h}, grey), 0) << "text past the right margin";
  EXPECT_EQ(shot.Count(CIntRect{0, h - 40, textLeft - 4, h}, grey), 0) << "text left of its width";
  EXPECT_EQ(shot.Count(CIntRect{textLeft, h - 80, w, h - 42}, grey), 0) << "the level name is off";
}
