// Texts fit their boxes on the screen they are drawn on: the whole program
// on the sample tree, headless and in German, with the inventory's item
// panel or an item's line in the dialog box up while the window changes
// size; the box and its text are laid out again for the new size and
// stay on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/Kestrune_Inventory.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Image.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
// The window the run starts in, and the one it is made.
constexpr CIntPoint kStartSize{1280, 720};
constexpr CIntPoint kSmallSize{640, 360};

struct CStep
{
  int m_iWait;
  std::function<void(CKestrune&)> m_fnAct;
};

void Press(CKestrune& game, uint8_t key, int32_t character)
{
  game.OnInputEvent(SampleHarness::KeyDown(key, character));
  CInputEvent up = SampleHarness::KeyDown(key, character);
  up.m_uKind = CInputEvent::KeyUp;
  game.OnInputEvent(up);
}

// What the window's size message does.
// As a window manager resizes it: the window first, then its size message
// (the display follows the window's own size before each frame).
void ResizeWindow(CKestrune& game, const CIntPoint& size)
{
  auto* system = static_cast<CSystem_DirectX*>(game.m_pSystem);
  Sys_SetWindowSize(static_cast<SysWindow*>(system->m_pWindow), size.x, size.y);
  system->Resize(size);
}

// A new game in German through the main menu, with the render resolution
// of the settings (the start window's size unless given), then the steps a
// few passes apart.
SampleHarness::CProgramRun RunGame(const CTestWorkingDir& dir, const std::vector<CStep>& steps, size_t& done,
                                   const std::string& resolution = "")
{
  std::vector<const char*> tools = SampleHarness::SampleTreeTools();
  for (const char* tool : {"make_render_art", "make_ui_art", "make_menu_art", "make_item_art", "make_inventory_art",
                           "make_hud_art"})
    tools.push_back(tool);
  if (std::string made = SampleHarness::MakeToolTree(dir, tools, "text_fit_tree"); !made.empty())
  {
    ADD_FAILURE() << made;
    return {};
  }
  const std::string settings = "language;de\r\ndebug_force_load_levels_on_screen;1\r\n";
  if (resolution.empty())
    SampleHarness::PutSettings(kStartSize, settings);
  else
    SampleHarness::PutSettings(resolution, settings);
  done = 0;
  int waited = 0, passes = 0;
  CMainMenuPass newGame;
  auto* system = new SampleHarness::CHarnessSystem(kStartSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes > 4000 || done >= steps.size())
    {
      game.m_iQuit = 1;
      return;
    }
    if (!newGame.Step(game) || ++waited < steps[done].m_iWait)
      return;
    waited = 0;
    steps[done++].m_fnAct(game);
  };
  return SampleHarness::RunWholeProgram(system);
}

bool Ink(uint32_t c) { return ((c >> 16) & 0xFF) < 40 && ((c >> 8) & 0xFF) < 40 && (c & 0xFF) < 40; }

// The near-black text pixels of the frame in the rows: left of the box's
// right margin, and in that margin (from margin to right), where only the
// box's plate should be.
void CountInk(const CImageBase& shot, int top, int bottom, int margin, int right, int& inside, int& outside)
{
  inside = outside = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, shot.m_iHeight); ++y)
    for (int x = 0; x < std::min(right, shot.m_iWidth); ++x)
      if (Ink(shot.GetPixel(x, y)))
        ++(x < margin ? inside : outside);
}

int Nr(float value) { return static_cast<int>(std::lround(value)); }
} // namespace

// The inventory is open on the party horn while the window changes size,
// the settings asking for 1080p: the screen takes the heights the options
// offer (720p, 1080p, the window's own) and a smaller one, and each time
// the panel is laid out again for it, so the German description stays
// inside the panel and the panel on the screen.
TEST(SampleWorldTextFit, TheInventoryPanelIsLaidOutAgainForEachScreenSize)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  // The windows; the first is the one the run starts in.
  const CIntPoint screens[] = {kStartSize, kSmallSize, {1920, 1080}, {1600, 900}, {1024, 576}, kStartSize};
  // The headless window shows nothing (white) beyond the display it started
  // with, 1024x576; there the panel's layout is checked, not the frame.
  constexpr int kShownHeight = 576;
  struct CSeen
  {
    CIntPoint m_Panel{0, 0}, m_Render{0, 0};
    bool m_bOpen = false;
  };
  std::vector<CSeen> seen(std::size(screens));
  auto look = [&seen](size_t i) {
    return [&seen, i](CKestrune& game) {
      CKestrune_Inventory& inventory = GetKestruneUI().m_Inventory;
      seen[i] = CSeen{{inventory.m_PanelImage.m_iWidth, inventory.m_PanelImage.m_iHeight},
                      game.m_FullscreenHandler.m_RenderSize, inventory.IsFullyOpen()};
      game.m_pSystem->Command(kCommandScreenshot, nullptr);
    };
  };
  std::vector<CStep> steps = {
    {30, [](CKestrune&) { GetItemList().Add("abilities/partyhorn"); }},
    {5, [](CKestrune& game) { Press(game, 'I', 'i'); }},
    {40, look(0)},
  };
  for (size_t i = 1; i < std::size(screens); ++i)
  {
    steps.push_back({5, [size = screens[i]](CKestrune& game) { ResizeWindow(game, size); }});
    steps.push_back({20, look(i)});
  }
  steps.push_back({5, [](CKestrune&) {}});
  size_t done = 0;
  const SampleHarness::CProgramRun run = RunGame(dir, steps, done, "1920,1080");
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_EQ(done, steps.size()) << run.m_sLog;

  std::vector<CImageBase> shots(std::size(screens));
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "inventory_resized_", shots), "");
  for (size_t i = 0; i < std::size(screens); ++i)
  {
    SCOPED_TRACE(std::to_string(screens[i].x) + "x" + std::to_string(screens[i].y));
    const CSeen& at = seen[i];
    EXPECT_TRUE(at.m_bOpen) << "the inventory closed";
    // The run starts in that display, not the window.
    EXPECT_EQ(at.m_Render.y, i > 0 ? screens[i].y : kShownHeight);
    const float s = static_cast<float>(at.m_Render.y) / 1080.0f;
    EXPECT_EQ(at.m_Panel.x, Nr(800.0f * s)) << "the panel kept the width it had before";
    if (at.m_Render.y > kShownHeight)
      continue;

    const CImageBase& shot = shots[i];
    EXPECT_EQ(shot.m_iWidth, at.m_Render.x);
    // The description ends 50 s in from the panel's right edge, the panel
    // centred on three quarters of the screen.
    const float W = static_cast<float>(shot.m_iWidth), H = static_cast<float>(shot.m_iHeight);
    const int top = Nr(0.225f * H - 150.0f * s);
    const int right = Nr(0.75f * W + 400.0f * s);
    int inside = 0, outside = 0;
    CountInk(shot, top + Nr(70.0f * s), top + Nr(300.0f * s), right - Nr(50.0f * s) + 2, right, inside, outside);
    EXPECT_GT(inside, Nr(300.0f * s)) << "no description drawn";
    EXPECT_EQ(outside, 0) << "the description runs past the panel's margin";
  }
}

// An item's line is in the dialog box, as when it is picked up, when the
// window becomes smaller: the box is made again at the new size, so the
// German line stays inside it and it on the screen.
TEST(SampleWorldTextFit, TheDialogBoxIsMadeAgainWhenTheWindowBecomesSmaller)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  CIntPoint before{0, 0}, after{0, 0}, render{0, 0};
  bool talking = false;
  const std::vector<CStep> steps = {
    {30,
     [](CKestrune&) {
       // What picking up the diving bell does.
       CObject* speaker = GetGameState().m_spCurrentLevel ? GetGameState().m_spCurrentLevel->m_pMainBall : nullptr;
       CKestrune_UI& ui = GetKestruneUI();
       ui.BeginDialog();
       ui.m_Dialog.Start(speaker, speaker, "items/abilities/dive");
       ui.m_Dialog.PlayLine(1, true);
     }},
    {30,
     [&](CKestrune& game) {
       const CImageD3D& box = GetKestruneUI().m_Dialog.m_TextImage;
       before = CIntPoint{box.m_iWidth, box.m_iHeight};
       ResizeWindow(game, kSmallSize);
     }},
    {150,
     [&](CKestrune& game) {
       CKestrune_Dialog& dialog = GetKestruneUI().m_Dialog;
       talking = dialog.m_pSpeaker != nullptr;
       after = CIntPoint{dialog.m_TextImage.m_iWidth, dialog.m_TextImage.m_iHeight};
       render = game.m_FullscreenHandler.m_RenderSize;
       game.m_pSystem->Command(kCommandScreenshot, nullptr);
     }},
    {5, [](CKestrune&) {}},
  };
  size_t done = 0;
  const SampleHarness::CProgramRun run = RunGame(dir, steps, done);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_EQ(done, steps.size()) << run.m_sLog;
  ASSERT_TRUE(talking) << "the line ended";
  ASSERT_EQ(render.y, kSmallSize.y);
  ASSERT_GT(before.x, 0) << "no box before the window changed";

  const float u = static_cast<float>(render.y) / 1080.0f;
  EXPECT_EQ(after.x, Nr(1222.0f * u)) << "the box kept the width of " << before.x << " it had before";

  std::vector<CImageBase> shots(1);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "dialog_resized_", shots), "");
  const CImageBase& shot = shots[0];
  ASSERT_EQ(shot.m_iWidth, render.x);
  // The line ends 70 u in from the box's right edge; the box is centred,
  // 1222 u wide.
  const float W = static_cast<float>(shot.m_iWidth), H = static_cast<float>(shot.m_iHeight);
  const int top = Nr(0.19f * H - 140.0f * u);
  const int right = Nr(W / 2.0f + 611.0f * u);
  int inside = 0, outside = 0;
  CountInk(shot, top + Nr(84.0f * u), top + Nr(280.0f * u), right - Nr(70.0f * u) + 2, right, inside, outside);
  EXPECT_GT(inside, 100) << "no line drawn";
  EXPECT_EQ(outside, 0) << "the line runs past the box's margin";
}
