// The credits in the real frame: the whole program on the sample tree,
// headless, passes the press-start prompt, opens the main menu's options
// and their credits entry, and the credits scroll up over the dimmed start
// screen, taken by the engine's own screenshot path; any key stops them
// and gives the menu back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestEnv.h"
#include "../SampleWorldHarness.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_Render.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
namespace fs = std::filesystem;

constexpr CIntPoint kShotSize{640, 360};
// Frames the credits scroll before the shot: at speed 2 on a 360-high
// screen their first row has come 240 pixels up.
constexpr int kScrollFrames = 360;

CUI_TreeSelectItem* Focused() { return dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get()); }

bool StartScreenRunning(const CKestrune& game)
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == "_start_screen" && level->m_iActivityState == kLevelCurrent &&
         level->m_pMainBall && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

int WhiteIn(const CImageBase& image, int left, int top, int right, int bottom)
{
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.m_iHeight); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image.m_iWidth); ++x)
    {
      const uint32_t c = image.GetPixel(x, y);
      count += ((c >> 16) & 0xFF) > 215 && ((c >> 8) & 0xFF) > 215 && (c & 0xFF) > 215 ? 1 : 0;
    }
  return count;
}
// How many pixel rows of the band hold white text.
int InkedRows(const CImageBase& image, int left, int top, int right, int bottom)
{
  int rows = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.m_iHeight); ++y)
    rows += WhiteIn(image, left, y, right, y + 1) >= 2 ? 1 : 0;
  return rows;
}
} // namespace

TEST(CreditsScreenshot, TheMainMenusCreditsScrollUpInTwoColumnsAndAnyKeyStopsThem)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  std::vector<const char*> tools = SampleHarness::SampleTreeTools();
  for (const char* tool : {"make_ui_art", "make_menu_art"})
    tools.push_back(tool);
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, tools, "menu_tree"), "");
  SampleHarness::PutSettings(kShotSize, "debug_force_load_levels_on_screen;1\r\n");

  // The script of the run: each step waits until its condition holds (at
  // least the passes given), then acts.
  struct CStep
  {
    int m_iWait;
    std::function<bool(CKestrune&)> m_fnReady;
    std::function<void(CKestrune&)> m_fnAct;
  };
  auto always = [](CKestrune&) { return true; };
  auto press = [](uint8_t key, int32_t character = 0) {
    return [key, character](CKestrune& game) { game.OnInputEvent(SampleHarness::KeyDown(key, character)); };
  };
  auto focusOn = [](const char* command) {
    return [command](CKestrune& game) {
      for (int i = 0; i < 20; ++i)
      {
        if (CUI_TreeSelectItem* item = Focused(); item && item->m_sCommand == command)
          return;
        game.OnInputEvent(SampleHarness::KeyDown(149));
      }
    };
  };
  auto menuShown = [](CKestrune& game) {
    return GetPauseMenu().IsOpen() && game.m_iMainMenuCountdown == 0 && Focused() != nullptr;
  };
  bool creditsStarted = false, stoppedByKey = false, menuBack = false;
  const std::vector<CStep> steps = {
    {60, always, press(13)},
    {20, menuShown, focusOn("options")},
    {1, always, press(13)},
    {10, always, focusOn("credits")},
    {1, always, press(13)},
    {1, always, [&](CKestrune&) { creditsStarted = GetFrontend().m_Credits.IsRunning(); }},
    {kScrollFrames - 1, always, [](CKestrune& game) { game.m_pSystem->Command(kCommandScreenshot, nullptr); }},
    {5, always, press('Q', 'q')},
    {1, always,
     [&](CKestrune&) {
       stoppedByKey = !GetFrontend().m_Credits.IsRunning();
       menuBack = GetPauseMenu().IsOpen();
     }},
  };
  size_t step = 0;
  int waited = 0, passes = 0;
  bool started = false;
  int shots = 0;
  SampleHarness::CHarnessSystem* system = new SampleHarness::CHarnessSystem(kShotSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes > 3000 || step >= steps.size())
    {
      game.m_iQuit = 1;
      return;
    }
    if (!started && !StartScreenRunning(game))
      return;
    started = true;
    if (++waited < steps[step].m_iWait || !steps[step].m_fnReady(game))
      return;
    waited = 0;
    steps[step++].m_fnAct(game);
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    if (screenshot)
      ++shots;
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  EXPECT_EQ(step, steps.size()) << run.m_sLog;
  EXPECT_TRUE(creditsStarted) << "the credits entry did not start the credits";
  EXPECT_TRUE(stoppedByKey) << "a key did not stop the credits";
  EXPECT_TRUE(menuBack) << "the menu is gone after the credits";

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      files.push_back(entry.path().filename().string());
  EXPECT_EQ(shots, 1);
  ASSERT_EQ(files.size(), 1u) << run.m_sLog;
  CImageBase shot;
  CByteArray bytes;
  ASSERT_TRUE(FileReadAll(files[0].c_str(), bytes));
  ASSERT_TRUE(DecodePng(shot, bytes, ImageFlag_KeepPixels, nullptr));
  ASSERT_EQ(shot.m_iWidth, kShotSize.x);
  ASSERT_EQ(shot.m_iHeight, kShotSize.y);
  if (const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS"); keep && keep[0])
    fs::copy_file(dir.Path(files[0]), fs::path(keep) / "credits.png", fs::copy_options::overwrite_existing);

  // The rows as the table lays them out on a 360-high screen (a line unit
  // of 20 pixels): the first row's top 240 pixels up from the bottom, the
  // title two units, a line, a blank and the heading, then the team's
  // rows, whose columns meet 300 k (k = 1.25 / 3) either side of the centre.
  const int top = kShotSize.y - kScrollFrames * 2 / 3;
  const int centre = kShotSize.x / 2;
  const int k300 = 125;
  EXPECT_GT(WhiteIn(shot, centre - 120, top, centre + 120, top + 40), 30) << "no title";
  const int rolesTop = top + 40 + 20 + 20 + 35;
  EXPECT_GT(WhiteIn(shot, centre - k300, rolesTop, centre - 10, kShotSize.y), 60) << "no left column";
  EXPECT_GT(WhiteIn(shot, centre + 10, rolesTop, centre + k300, kShotSize.y), 60) << "no right column";
  // Nothing outside the columns, nor above the first row.
  EXPECT_LT(WhiteIn(shot, 0, rolesTop, centre - k300 - 4, kShotSize.y), 5);
  EXPECT_LT(WhiteIn(shot, centre + k300 + 4, rolesTop, kShotSize.x, kShotSize.y), 5);
  EXPECT_LT(WhiteIn(shot, 0, 0, kShotSize.x, top - 4), 10) << "something white above the credits";
  // The heading "The team" (after its blank unit, 1.75 units) stands
  // taller than the role line below it.
  const int headingTop = top + 40 + 20 + 20;
  const int headingRows = InkedRows(shot, 0, headingTop, kShotSize.x, rolesTop);
  const int roleRows = InkedRows(shot, 0, rolesTop, kShotSize.x, rolesTop + 20);
  EXPECT_GT(roleRows, 3) << "no role line";
  EXPECT_GT(headingRows, roleRows) << "the heading is drawn smaller than the line below it";
}
