// The map and the inventory in the real frame: the whole program on the
// sample tree, headless, starts a new game, walks Bo up the start screen's
// slope until he has picked up the map, opens the map with its key (the
// close view), zooms out to the overview, closes it, and opens the
// inventory on the map's description; each taken by the engine's own
// screenshot path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestEnv.h"
#include "../SampleWorldHarness.h"
#include "../SampleWorldMenu.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_Render.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "UI/Kestrune_Inventory.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
namespace fs = std::filesystem;

constexpr CIntPoint kShotSize{640, 360};

// Pixels of the rectangle whose colour passes the test.
template <typename Test> int CountWhere(const CImageBase& image, const CIntRect& r, Test test)
{
  int count = 0;
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, image.m_iHeight); ++y)
    for (int x = std::max(r.left, 0); x < std::min(r.right, image.m_iWidth); ++x)
    {
      const uint32_t c = image.GetPixel(x, y);
      count += test(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)) ? 1 : 0;
    }
  return count;
}

// The player's map pin is crimson; the level's soil a dark warm brown; the
// inventory board a lighter wood.
bool Crimson(int r, int g, int b) { return r > 150 && g < 80 && b < 80; }
bool Soil(int r, int g, int b) { return r > 30 && r < 90 && g < 70 && b < 50 && r > b + 10; }
bool Wood(int r, int g, int b) { return r > 110 && r > g + 25 && g > b + 15 && b < 90; }
bool Light(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }

// The mean difference of the two pictures' channels.
float MeanDifference(const CImageBase& a, const CImageBase& b)
{
  int64_t sum = 0;
  for (int y = 0; y < a.m_iHeight; ++y)
    for (int x = 0; x < a.m_iWidth; ++x)
      for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(static_cast<int>((a.GetPixel(x, y) >> shift) & 0xFF) -
                        static_cast<int>((b.GetPixel(x, y) >> shift) & 0xFF));
  return static_cast<float>(sum) / static_cast<float>(a.m_iWidth * a.m_iHeight * 3);
}

// How much one column (or row) stands out of its two neighbours over the
// rectangle: the largest mean of |p - (left + right) / 2| along a line. The
// smooth clouds give little; a seam in the fog is a one-pixel line.
float LargestLineStep(const CImageBase& image, const CIntRect& r, bool columns)
{
  auto grey = [&](int x, int y) {
    const uint32_t c = image.GetPixel(x, y);
    return static_cast<float>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3.0f;
  };
  const int lines = columns ? r.right - r.left : r.bottom - r.top;
  const int along = columns ? r.bottom - r.top : r.right - r.left;
  float largest = 0.0f;
  for (int i = 1; i + 1 < lines; ++i)
  {
    float sum = 0.0f;
    for (int j = 0; j < along; ++j)
    {
      const int x = columns ? r.left + i : r.left + j, y = columns ? r.top + j : r.top + i;
      const int dx = columns ? 1 : 0, dy = columns ? 0 : 1;
      sum += std::abs(grey(x, y) - 0.5f * (grey(x - dx, y - dy) + grey(x + dx, y + dy)));
    }
    largest = std::max(largest, sum / static_cast<float>(along));
  }
  return largest;
}
} // namespace

TEST(MapScreenshot, TheMapInItsCloseViewAndOverviewAndTheInventoryWithADescriptionAreDrawnInTheRealFrame)
{
  GetItemList() = CItemList();
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  std::vector<const char*> tools = SampleHarness::SampleTreeTools();
  for (const char* tool : {"make_render_art", "make_ui_art", "make_hud_art", "make_item_art", "make_inventory_art",
                           "make_map_art", "make_map_marker_art"})
    tools.push_back(tool);
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, tools, "map_tree"), "");
  SampleHarness::PutSettings("640,360", "debug_force_load_levels_on_screen;1\r\n");

  struct CStep
  {
    int m_iWait;
    std::function<bool(CKestrune&)> m_fnReady;
    std::function<void(CKestrune&)> m_fnAct;
  };
  auto always = [](CKestrune&) { return true; };
  auto tap = [](uint8_t key) {
    return [key](CKestrune& game) {
      game.OnInputEvent(SampleHarness::Key(CInputEvent::KeyDown, key));
      game.OnInputEvent(SampleHarness::Key(CInputEvent::KeyUp, key));
    };
  };
  auto shoot = [](CKestrune& game) { game.m_pSystem->Command(kCommandScreenshot, nullptr); };
  bool hadMap = false, closeView = false, overview = false, closed = false, inventory = false;
  const std::vector<CStep> steps = {
    {120, always, [](CKestrune& game) { game.OnInputEvent(SampleHarness::Key(CInputEvent::KeyDown, KEY_LEFT)); }},
    // The map lies on the slope: its use prompt shows once Bo stands at it.
    {1,
     [](CKestrune&) {
       const CUseFocus& focus = GetGameState().m_UseFocus;
       return dynamic_cast<CObject_Pickup_Item*>(focus.m_pFocus) && focus.CanUse();
     },
     [&](CKestrune& game) {
       game.OnInputEvent(SampleHarness::Key(CInputEvent::KeyUp, KEY_LEFT));
       tap(KEY_ENTER)(game);
     }},
    {1, [](CKestrune&) { return (GetAbilityMask() & 1u) != 0; }, [&](CKestrune&) { hadMap = true; }},
    {90, always, shoot},
    {2, always, tap('M')},
    {80, always,
     [&](CKestrune& game) {
       closeView = GetKestruneMap().IsOpen() && GetKestruneMap().GetOpenAmount() == 1.0f && GetKestruneMap().GetZoomAmount() == 0.0f;
       shoot(game);
     }},
    {2, always, tap(KEY_SPACE)},
    {80, always,
     [&](CKestrune& game) {
       overview = GetKestruneMap().IsOpen() && GetKestruneMap().GetZoomAmount() == 1.0f;
       shoot(game);
     }},
    {2, always, tap('M')},
    {60, always, [&](CKestrune&) { closed = !GetKestruneMap().IsOpen(); }},
    {2, always, tap('I')},
    {120, always,
     [&](CKestrune& game) {
       inventory = GetKestruneUI().m_Inventory.IsFullyOpen();
       shoot(game);
     }},
  };
  size_t step = 0;
  int waited = 0, passes = 0;
  CMainMenuPass menu;
  SampleHarness::CHarnessSystem* system = new SampleHarness::CHarnessSystem(kShotSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes > 6000 || step >= steps.size())
    {
      game.m_iQuit = 1;
      return;
    }
    if (!menu.Step(game))
      return;
    if (++waited < steps[step].m_iWait || !steps[step].m_fnReady(game))
      return;
    waited = 0;
    steps[step++].m_fnAct(game);
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  EXPECT_EQ(step, steps.size()) << run.m_sLog;
  EXPECT_TRUE(hadMap) << "Bo walked past the map without picking it up";
  EXPECT_TRUE(closeView) << "the map key did not open the close view";
  EXPECT_TRUE(overview) << "the zoom key did not reach the overview";
  EXPECT_TRUE(closed) << "the map key did not close the map";
  EXPECT_TRUE(inventory) << "the inventory key did not open the inventory";

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 4u) << run.m_sLog;
  CImageBase shots[4];
  for (int i = 0; i < 4; ++i)
  {
    CByteArray bytes;
    ASSERT_TRUE(FileReadAll(files[static_cast<size_t>(i)].c_str(), bytes));
    ASSERT_TRUE(DecodePng(shots[i], bytes, ImageFlag_KeepPixels, nullptr));
    ASSERT_EQ(shots[i].m_iWidth, kShotSize.x);
    if (const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS"); keep && keep[0])
      fs::copy_file(dir.Path(files[static_cast<size_t>(i)]), fs::path(keep) / ("map_" + files[static_cast<size_t>(i)]),
                    fs::copy_options::overwrite_existing);
  }
  const CImageBase &game = shots[0], &close = shots[1], &whole = shots[2], &items = shots[3];
  EXPECT_GT(MeanDifference(game, close), 10.0f) << "the close view looks like the game view";
  EXPECT_GT(MeanDifference(close, whole), 10.0f) << "the overview looks like the close view";
  const CIntRect all{0, 0, kShotSize.x, kShotSize.y};
  const int redClose = CountWhere(close, all, Crimson), redWhole = CountWhere(whole, all, Crimson);
  const int soilGame = CountWhere(game, all, Soil), soilClose = CountWhere(close, all, Soil),
            soilWhole = CountWhere(whole, all, Soil);
  // The zoom prompt sits n(110u) in from the bottom-right corner.
  const CIntRect prompt{603 - 18, 323 - 18, 603 + 18, 323 + 18};
  const int promptClose = CountWhere(close, prompt, Light), promptGame = CountWhere(game, prompt, Light);
  const int wood = CountWhere(items, CIntRect{60, 120, 290, 320}, Wood);
  const int panel = CountWhere(items, CIntRect{350, 50, 610, 125}, Light);
  // The player's pin in both views, smaller in the overview.
  EXPECT_GT(redClose, 30);
  EXPECT_GT(redWhole, 8);
  EXPECT_GT(redClose, redWhole);
  // The level the game shows fills the screen; on the map it is one small
  // clearing in the fog, smaller again in the overview.
  EXPECT_GT(soilGame, 10 * soilClose);
  EXPECT_GT(soilClose, soilWhole);
  EXPECT_GT(soilWhole, 200);
  // The fog's cloud drift tiles without seams (a wrap of its coordinate once
  // drew a line across the map in each direction).
  const CIntRect sky{250, 20, 540, 120};
  EXPECT_LT(LargestLineStep(whole, sky, true), 1.0f) << "columns";
  EXPECT_LT(LargestLineStep(whole, CIntRect{250, 60, 540, 160}, false), 1.0f) << "rows";
  // The zoom prompt only on the map.
  EXPECT_GT(promptClose, 40);
  EXPECT_EQ(promptGame, 0);
  // The inventory's board and the map's description panel.
  EXPECT_GT(wood, 5000);
  EXPECT_GT(panel, 500);
}
