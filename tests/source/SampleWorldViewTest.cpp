// The whole program's frame wherever its camera looks: the inventory's zoom
// on the start screen, the landing and the table, and the pan across the
// border of two levels while the ball is walked over it. Every frame is
// painted (no pixel left at the colour the frame is cleared to) and its sky
// shows no seam (no line of pixels brighter or darker than both of its
// neighbours all across the sky).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Image.h"

namespace
{
constexpr CIntPoint kViewSize{640, 360};
// Post effects off: the cleared colour then reaches the screen unchanged.
const std::string kSettings = "debug_force_load_levels_on_screen;1\r\nvideo_bloom;2\r\n"
                              "video_colorgrading_enabled;0\r\nvideo_vingette_enabled;0\r\n";

// What the test knew of the world when a shot was taken.
struct CShotSeen
{
  std::string m_sWhat;
  bool m_bZoomedIn = false; // the inventory fully open, the camera at its zoom
  bool m_bInventory = false;
  Color32 m_uCleared = 0; // the current level's geometry colour, which the frame is cleared to
};

int Luma(uint32_t pixel)
{
  return static_cast<int>(((pixel >> 16) & 0xFFu) * 3 + ((pixel >> 8) & 0xFFu) * 6 + (pixel & 0xFFu)) / 10;
}

// Pixels of exactly the cleared colour (a painted picture may hold a few
// by chance; a bare band or a line holds a whole row or column of them).
int ClearedPixels(const CImageBase& shot, Color32 cleared)
{
  int count = 0;
  for (int y = 0; y < shot.m_iHeight; ++y)
    for (int x = 0; x < shot.m_iWidth; ++x)
      count += (shot.GetPixel(x, y) & 0xFFFFFFu) == (cleared & 0xFFFFFFu) ? 1 : 0;
  return count;
}

// The strongest line of the rows given: for each column (or row), the share
// of the band's pixels that stand out from both neighbours across the line
// by more than the step, all the same way. A seam stands out along nearly
// its whole length; the painted sky's clouds never do, nor the edge of a
// box of the inventory, which covers only part of the band.
struct CSeam
{
  bool m_bColumn = true;
  int m_iAt = -1;
  float m_fShare = 0.0f;
};

CSeam StrongestLine(const CImageBase& shot, int top, int bottom, bool columns)
{
  constexpr int kStep = 3;
  CSeam best;
  best.m_bColumn = columns;
  const int lines = columns ? shot.m_iWidth : bottom - top;
  for (int i = 1; i + 1 < lines; ++i)
  {
    int brighter = 0, darker = 0, along = 0;
    const int length = columns ? bottom - top : shot.m_iWidth;
    for (int j = 0; j < length; ++j, ++along)
    {
      auto at = [&](int line) {
        return columns ? Luma(shot.GetPixel(line, top + j)) : Luma(shot.GetPixel(j, top + line));
      };
      const int before = at(i - 1), here = at(i), after = at(i + 1);
      brighter += here > before + kStep && here > after + kStep ? 1 : 0;
      darker += here + kStep < before && here + kStep < after ? 1 : 0;
    }
    const float share = static_cast<float>(std::max(brighter, darker)) / static_cast<float>(std::max(along, 1));
    if (share > best.m_fShare)
    {
      best.m_fShare = share;
      best.m_iAt = columns ? i : top + i;
    }
  }
  return best;
}

CInputEvent KeyEvent(uint8_t kind, uint8_t key) { return SampleHarness::Key(kind, key); }

void Press(CKestrune& game, uint8_t key)
{
  game.OnInputEvent(KeyEvent(CInputEvent::KeyDown, key));
  game.OnInputEvent(KeyEvent(CInputEvent::KeyUp, key));
}

bool Shows(const CKestrune& game, const char* level)
{
  return SampleHarness::RunningLevel(level) && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}
} // namespace

// The start screen with the inventory opened (its zoom in and fully in),
// the walk from the start screen over its border into the hillside (the
// camera between the two levels), and the inventory on the landing and on
// the table: each frame read back is painted everywhere and seamless.
TEST(SampleWorldView, TheFrameIsPaintedAndSeamlessWhereverTheCameraLooks)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeRunCommandTree(dir), "") << "the sample tree as the run command makes it";
  SampleHarness::PutSettings(kViewSize, kSettings);

  enum Phase { Rest, Zoom, Walk, Landing, LandingZoom, Table, TableZoom, Done };
  Phase phase = Rest;
  int inPhase = 0, allPasses = 0;
  std::vector<CShotSeen> seen;
  std::string shotWhat;
  int inHillside = 0;
  auto* system = new SampleHarness::CHarnessSystem(kViewSize);
  CMainMenuPass menu;
  auto shoot = [&](CKestrune& game, const std::string& what) {
    shotWhat = what;
    game.m_pSystem->Command(kCommandScreenshot, nullptr);
  };
  auto next = [&](Phase to) {
    phase = to;
    inPhase = 0;
  };
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 9000)
      game.m_iQuit = 1;
    if (!menu.Step(game))
      return;
    ++inPhase;
    switch (phase)
    {
    case Rest:
      if (!Shows(game, "_start_screen"))
        inPhase = 0;
      // The inventory opens only on something to show.
      else if (inPhase == 5 && !GetItemList().Find("bell"))
        GetItemList().Add("bell");
      else if (inPhase == 120)
      {
        Press(game, 'I');
        next(Zoom);
      }
      break;
    case Zoom:
      if (inPhase == 12 || inPhase == 30 || inPhase == 90)
        shoot(game, "start screen, inventory zoom " + std::to_string(inPhase));
      if (inPhase == 100)
        Press(game, 'I');
      if (inPhase == 160)
      {
        game.OnInputEvent(KeyEvent(CInputEvent::KeyDown, 'D'));
        next(Walk);
      }
      break;
    case Walk:
      if (Shows(game, "hillside"))
        ++inHillside;
      if (inPhase % 30 == 0)
        shoot(game, std::string(inHillside ? "hillside" : "start screen") + ", walking right " + std::to_string(inPhase));
      if (inHillside > 150 || inPhase > 1800)
      {
        game.OnInputEvent(KeyEvent(CInputEvent::KeyUp, 'D'));
        GetLevelHandler().LoadLevel("intro_landing", true, false);
        next(Landing);
      }
      break;
    case Landing:
      if (!Shows(game, "intro_landing"))
        inPhase = 0;
      else if (inPhase == 90)
      {
        Press(game, 'I');
        next(LandingZoom);
      }
      break;
    case LandingZoom:
      if (inPhase == 12 || inPhase == 90)
        shoot(game, "landing, inventory zoom " + std::to_string(inPhase));
      if (inPhase == 100)
      {
        Press(game, 'I');
        GetLevelHandler().LoadLevel("bumbleglen_table", true, false);
        next(Table);
      }
      break;
    case Table:
      if (!Shows(game, "bumbleglen_table"))
        inPhase = 0;
      else if (inPhase == 90)
      {
        Press(game, 'I');
        next(TableZoom);
      }
      break;
    case TableZoom:
      if (inPhase == 12 || inPhase == 90)
        shoot(game, "table, inventory zoom " + std::to_string(inPhase));
      if (inPhase == 100)
        next(Done);
      break;
    case Done:
      game.m_iQuit = 1;
      break;
    }
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    const CLevel* level = GetGameState().m_spCurrentLevel.get();
    if (!screenshot || !level)
      return;
    CVector3 view{0.0f, 0.0f, 0.0f};
    GetGameState().m_Camera.GetView(view, true);
    const CKestrune_Inventory& inventory = GetKestruneUI().m_Inventory;
    const bool zoomedIn = inventory.IsFullyOpen() && std::fabs(view.z - kViewSize.y * 0.0015625f) < 0.001f;
    seen.push_back(CShotSeen{shotWhat, zoomedIn, inventory.IsShowing(), level->m_uGeometryColor});
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_EQ(phase, Done) << "the session did not get through its places\n" << run.m_sLog;
  EXPECT_GT(inHillside, 0) << "the ball never reached the hillside";

  std::vector<CImageBase> shots(seen.size());
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "view_", shots), "");
  for (size_t i = 0; i < shots.size(); ++i)
  {
    const CImageBase& shot = shots[i];
    SCOPED_TRACE(seen[i].m_sWhat);
    ASSERT_EQ(shot.m_iWidth, kViewSize.x);
    if (seen[i].m_sWhat.find("inventory zoom") != std::string::npos)
    {
      EXPECT_TRUE(seen[i].m_bInventory) << "the inventory is not open";
      // Blending in a fifth of a second after the key, fully in after one and a half.
      if (seen[i].m_sWhat.find("zoom 12") != std::string::npos)
      {
        EXPECT_FALSE(seen[i].m_bZoomedIn) << "already at its zoom";
      }
      if (seen[i].m_sWhat.find("zoom 90") != std::string::npos)
      {
        EXPECT_TRUE(seen[i].m_bZoomedIn) << "not at its zoom";
      }
    }
    EXPECT_LT(ClearedPixels(shot, seen[i].m_uCleared), kViewSize.y / 4) << "the frame is left at its clear colour";
    // The sky: the top third of the frame.
    for (const bool columns : {true, false})
    {
      const CSeam seam = StrongestLine(shot, 0, shot.m_iHeight / 3, columns);
      EXPECT_LT(seam.m_fShare, 0.8f) << (columns ? "column " : "row ") << seam.m_iAt << " stands out as a seam";
    }
  }
}

namespace
{
// Where the camera is made to look: the screen centred on a point of the
// current level at the camera's own zoom.
CVector2 g_PanCentre{0.0f, 0.0f};
bool g_bPanning = false;

void PanView(CVector3& view)
{
  if (!g_bPanning || !(view.z > 0.0f))
    return;
  view.x = g_PanCentre.x * view.z - kViewSize.x * 0.5f;
  view.y = g_PanCentre.y * view.z - kViewSize.y * 0.5f;
}

// The mean step of brightness between neighbouring columns down the rows
// given, at each column boundary (x against x - 1).
std::vector<float> ColumnSteps(const CImageBase& shot, int top, int bottom)
{
  std::vector<float> steps(static_cast<size_t>(shot.m_iWidth), 0.0f);
  for (int x = 1; x < shot.m_iWidth; ++x)
  {
    int sum = 0;
    for (int y = top; y < bottom; ++y)
      sum += std::abs(Luma(shot.GetPixel(x, y)) - Luma(shot.GetPixel(x - 1, y)));
    steps[static_cast<size_t>(x)] = static_cast<float>(sum) / static_cast<float>(std::max(bottom - top, 1));
  }
  return steps;
}

// One place the camera looks at: the border of the current level with its
// neighbour, at a fraction of the screen's width.
struct CBorderShot
{
  const char* m_pLevel;
  const char* m_pNeighbour;
  float m_fBorderX; // in the current level's pixels
  float m_fAcross;  // where on the screen the border lies, 0 left, 1 right
  // The sky band measured: the frame's rows down to this share of its
  // height (the way the ball walks from one level into the next, ground
  // and rail, lies below it).
  float m_fSkyRows = 1.0f / 3.0f;
};

struct CBorderSeen
{
  std::string m_sWhat;
  float m_fBorderColumn = -1.0f;
  float m_fSkyRows = 1.0f / 3.0f;
  bool m_bNeighbourLoaded = false;
};
} // namespace

// The camera panned over the border of two neighbouring levels of the
// world map, the border at a quarter, the middle and three quarters of the
// screen: the pond and the table and the two meadows, which share a sky,
// and the start screen with its own title sky and the table and the
// hillside on either side of it. Each level's art is cut at its own bounds,
// and there their skies, hills and stones meet softly, with no hard edge
// down the sky.
TEST(SampleWorldView, NeighbouringSkiesMeetSoftlyWhileTheCameraPansOverTheirBorder)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeRunCommandTree(dir), "") << "the sample tree as the run command makes it";
  SampleHarness::PutSettings(kViewSize, kSettings);

  // Level centres on the world map: the pond at -1000, the table at 400
  // (800 each side), the start screen at 2000 and the hillside at 3600 (800
  // each side), the meadows at 3000 and 6000 (1504 each side, the east one
  // from 4496). The ball walks from the start screen into the table over
  // the rail that meets its ground about a quarter down the frame.
  constexpr float kAboveTheWay = 1.0f / 6.0f;
  const std::vector<CBorderShot> places = {
    {"bumbleglen_table", "bumbleglen_pond", -800.0f, 0.25f},
    {"bumbleglen_table", "bumbleglen_pond", -800.0f, 0.5f},
    {"bumbleglen_table", "bumbleglen_pond", -800.0f, 0.75f},
    {"meadow_west", "meadow_east", 1500.0f, 0.25f},
    {"meadow_west", "meadow_east", 1500.0f, 0.5f},
    {"meadow_west", "meadow_east", 1500.0f, 0.75f},
    {"_start_screen", "bumbleglen_table", -800.0f, 0.25f, kAboveTheWay},
    {"_start_screen", "bumbleglen_table", -800.0f, 0.5f, kAboveTheWay},
    {"_start_screen", "bumbleglen_table", -800.0f, 0.75f, kAboveTheWay},
    {"_start_screen", "hillside", 800.0f, 0.25f},
    {"_start_screen", "hillside", 800.0f, 0.5f},
    {"_start_screen", "hillside", 800.0f, 0.75f},
  };
  size_t place = 0;
  int inPlace = 0, allPasses = 0;
  bool done = false;
  std::string loading;
  std::vector<CBorderSeen> seen;
  const CBorderShot* shooting = nullptr;
  auto* system = new SampleHarness::CHarnessSystem(kViewSize);
  CMainMenuPass menu;
  g_bPanning = false;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 9000)
      game.m_iQuit = 1;
    if (!menu.Step(game))
      return;
    if (place >= places.size())
    {
      g_bPanning = false;
      GetGameState().m_Camera.m_pfnViewHook = nullptr;
      done = true;
      game.m_iQuit = 1;
      return;
    }
    const CBorderShot& at = places[place];
    if (loading != at.m_pLevel)
    {
      g_bPanning = false;
      GetGameState().m_Camera.m_pfnViewHook = nullptr;
      GetLevelHandler().LoadLevel(at.m_pLevel, true, false);
      loading = at.m_pLevel;
      inPlace = 0;
      return;
    }
    if (!Shows(game, at.m_pLevel))
    {
      inPlace = 0;
      return;
    }
    ++inPlace;
    const float z = kViewSize.y * 0.00125f;
    g_PanCentre = CVector2{at.m_fBorderX + (0.5f - at.m_fAcross) * kViewSize.x / z, 0.0f};
    g_bPanning = true;
    GetGameState().m_Camera.m_pfnViewHook = PanView;
    // The neighbour loads while the view waits for it; the shot after that.
    if (inPlace == 60)
    {
      shooting = &at;
      game.m_pSystem->Command(kCommandScreenshot, nullptr);
    }
    if (inPlace == 61)
    {
      ++place;
      inPlace = 0;
    }
  };
  system->m_fnCaptured = [&](CKestrune& game, bool screenshot) {
    if (!screenshot || !shooting)
      return;
    CVector3 view{0.0f, 0.0f, 0.0f};
    GetGameState().m_Camera.GetView(view, true);
    CBorderSeen shot;
    shot.m_sWhat = std::string(shooting->m_pLevel) + " and " + shooting->m_pNeighbour + ", border at " +
                   std::to_string(shooting->m_fAcross);
    shot.m_fBorderColumn = shooting->m_fBorderX * view.z - view.x;
    shot.m_fSkyRows = shooting->m_fSkyRows;
    for (const std::shared_ptr<CLevel>& level : game.m_lVisibleLevels.m_lLevels)
      shot.m_bNeighbourLoaded |= level && level->m_sName == shooting->m_pNeighbour;
    seen.push_back(shot);
    shooting = nullptr;
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  g_bPanning = false;
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_TRUE(done) << "the session did not get through its places\n" << run.m_sLog;

  std::vector<CImageBase> shots(seen.size());
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "pan_", shots), "");
  for (size_t i = 0; i < shots.size(); ++i)
  {
    const CImageBase& shot = shots[i];
    SCOPED_TRACE(seen[i].m_sWhat);
    ASSERT_EQ(shot.m_iWidth, kViewSize.x);
    EXPECT_TRUE(seen[i].m_bNeighbourLoaded) << "the neighbour is not drawn";
    const int border = static_cast<int>(std::lround(seen[i].m_fBorderColumn));
    ASSERT_GT(border, 8);
    ASSERT_LT(border, kViewSize.x - 8);
    // The sky: the top of the frame.
    std::vector<float> steps =
      ColumnSteps(shot, 0, static_cast<int>(static_cast<float>(shot.m_iHeight) * seen[i].m_fSkyRows));
    float atBorder = 0.0f;
    for (int x = border - 4; x <= border + 4; ++x)
      atBorder = std::max(atBorder, steps[static_cast<size_t>(x)]);
    std::vector<float> elsewhere;
    for (int x = 1; x < kViewSize.x; ++x)
      if (std::abs(x - border) > 8)
        elsewhere.push_back(steps[static_cast<size_t>(x)]);
    std::sort(elsewhere.begin(), elsewhere.end());
    const float usual = elsewhere[elsewhere.size() / 2];
    // A painted sky changes by a step or so from column to column; two
    // pictures that do not match change by tens at once.
    EXPECT_LT(atBorder, std::max(4.0f, 2.0f * usual))
      << "a hard edge down the sky at column " << border << " (the usual step is " << usual << ")";
  }
}
