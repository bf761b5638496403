// The whole program's frames around the opening of Mossle's gate on the
// start screen: the closed gate is drawn with its picture (not a flat band
// of one colour laid over the world), and the smoke its opening puffs out
// is soft and drawn with the effect's picture; the pinball table's
// diagonal gate is drawn with its picture too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Vantro/Image.h"

namespace
{
constexpr CIntPoint kViewSize{640, 360};
// Post effects off: the frame shows what the level draws.
const std::string kSettings = "debug_force_load_levels_on_screen;1\r\nvideo_bloom;2\r\n"
                              "video_colorgrading_enabled;0\r\nvideo_vingette_enabled;0\r\n";
constexpr int32_t kMossleGateId = 1402;
constexpr int32_t kTableGateId = 32;
// Passes on the start screen before the gate opens, and the shots' ages
// after it: the art shows for 22 ticks, its flash ends at 45, the smoke's
// puffs live up to 1.2 s.
constexpr int kOpenAt = 120;
constexpr int kSmokeAge = 50, kClearAge = 150;

enum Shot { Closed, Smoke, Clear, kShots };

// A level rectangle as the frame shows it, in the shot's pixels.
struct CBox
{
  int left = 0, top = 0, right = 0, bottom = 0;
  int Area() const { return std::max(0, right - left) * std::max(0, bottom - top); }
};

CBox ToShot(const CFloatRect& level, int shotWidth)
{
  CVector3 view{0.0f, 0.0f, 0.0f};
  GetGameState().m_Camera.GetView(view, true);
  const float k = static_cast<float>(shotWidth) / static_cast<float>(g_GameServices.m_iDisplayWidth);
  auto x = [&](float v) { return static_cast<int>(std::lround((v * view.z - view.x) * k)); };
  auto y = [&](float v) { return static_cast<int>(std::lround((v * view.z - view.y) * k)); };
  return CBox{x(level.left), y(level.top), x(level.right), y(level.bottom)};
}

CBox Clip(CBox box, const CImageBase& shot)
{
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, shot.m_iWidth);
  box.bottom = std::min(box.bottom, shot.m_iHeight);
  return box;
}

int Channel(uint32_t pixel, int c) { return static_cast<int>((pixel >> (8 * c)) & 0xFFu); }

// How far the pixels of the box in `shot` are from the world behind them
// (`world`, the same view without what is checked) with one colour laid
// over it at one opacity: per channel the least-squares fit
// shot = k * world + m, and its residual's root mean square. A flat band
// of one colour fits to within a few levels; a picture, whose texels do
// not follow the world behind, does not. With `counts`, only the pixels
// it takes are fitted.
using CPixelTest = std::function<bool(int, int)>;
double FlatOverlayResidual(const CImageBase& shot, const CImageBase& world, const CBox& box,
                           const CPixelTest& counts = {})
{
  double sum = 0.0;
  int n = 0;
  for (int c = 0; c < 3; ++c)
  {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x)
      {
        if (counts && !counts(x, y))
          continue;
        ++count;
        const double a = Channel(world.GetPixel(x, y), c), b = Channel(shot.GetPixel(x, y), c);
        sx += a;
        sy += b;
        sxx += a * a;
        sxy += a * b;
      }
    if (count == 0)
      return 0.0;
    const double d = count * sxx - sx * sx;
    const double k = d > 0.0 ? (count * sxy - sx * sy) / d : 0.0;
    const double m = (sy - k * sx) / count;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x)
      {
        if (counts && !counts(x, y))
          continue;
        ++n;
        const double e = Channel(shot.GetPixel(x, y), c) - (k * Channel(world.GetPixel(x, y), c) + m);
        sum += e * e;
      }
  }
  return n ? std::sqrt(sum / n) : 0.0;
}

// The smoke over the world: how many pixels of the box it changes, and of
// those how many it only tints (a soft edge or a thin part of a puff) and
// how many it covers strongly (a puff's body), by the largest channel's
// change.
struct CSmoke
{
  int m_iChanged = 0, m_iFaint = 0, m_iStrong = 0;
};

CSmoke MeasureSmoke(const CImageBase& shot, const CImageBase& world, const CBox& box)
{
  CSmoke smoke;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x)
    {
      int change = 0;
      for (int c = 0; c < 3; ++c)
        change = std::max(change, std::abs(Channel(shot.GetPixel(x, y), c) - Channel(world.GetPixel(x, y), c)));
      smoke.m_iChanged += change > 3 ? 1 : 0;
      smoke.m_iFaint += change > 3 && change <= 16 ? 1 : 0;
      smoke.m_iStrong += change > 30 ? 1 : 0;
    }
  return smoke;
}

bool ShowsTheStartScreen(const CKestrune& game)
{
  return SampleHarness::RunningLevel("_start_screen") && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

CFloatRect OutlineBounds(const std::vector<CVector2>& points)
{
  CFloatRect r{1e9f, 1e9f, -1e9f, -1e9f};
  for (const CVector2& p : points)
  {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}
} // namespace

// The sample tree as the run command makes it: on the start screen, the
// gate by Mossle is shot closed, then opened by its input (as her answer
// opens it) and shot as its smoke rises and once it has cleared. The
// closed gate's area shows its picture, not the world under one flat
// colour; the smoke changes the pixels around the gate softly, some only
// tinted and some covered; no picture fails to load.
TEST(SampleWorldGateSmoke, MosslesGateIsDrawnWithItsPictureAndOpensInSoftSmoke)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeRunCommandTree(dir), "") << "the sample tree as the run command makes it";
  SampleHarness::PutSettings(kViewSize, kSettings);

  int passes = 0, shown = 0, opened = -1, taken = 0;
  bool hasPicture = false;
  std::string picture;
  CFloatRect gateArea{0, 0, 0, 0}, smokeArea{0, 0, 0, 0};
  std::vector<CBox> gateBoxes, smokeBoxes;
  std::vector<int> ages;
  auto* system = new SampleHarness::CHarnessSystem(kViewSize);
  CMainMenuPass menu;
  auto shoot = [&](CKestrune& game) {
    ++taken;
    game.m_pSystem->Command(kCommandScreenshot, nullptr);
  };
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes > 6000)
      game.m_iQuit = 1;
    if (!menu.Step(game) || !ShowsTheStartScreen(game))
      return;
    ++shown;
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    auto* gate = dynamic_cast<CObject_Link_Gate*>(level->FindById(kMossleGateId, true));
    if (!gate)
    {
      game.m_iQuit = 1;
      return;
    }
    if (shown == kOpenAt - 30)
    {
      picture = gate->m_Gfx.m_sImage;
      hasPicture = gate->m_Gfx.m_spImage && !gate->m_Gfx.m_spImage->m_Image.m_lTiles.empty();
      // The picture's middle, or without one the band the gate draws.
      const CFloatRect r = picture.empty() ? OutlineBounds(gate->m_lDrawOutline) : gate->m_Gfx.m_Area;
      const float w = r.right - r.left, h = r.bottom - r.top;
      gateArea = CFloatRect{r.left + w * 0.15f, r.top + h * 0.15f, r.right - w * 0.15f, r.bottom - h * 0.15f};
      // The puffs rise from a line 140 px across the gate along its length.
      const CFloatRect link = OutlineBounds(gate->m_lDrawOutline);
      const float mx = (link.left + link.right) * 0.5f;
      smokeArea = CFloatRect{mx - 60.0f, link.top, mx + 20.0f, link.bottom};
      shoot(game);
    }
    if (shown == kOpenAt)
    {
      gate->CallInput("open", 0, 0, nullptr, false);
      opened = GetGameState().m_iTickCounter;
    }
    if (opened > 0 && taken < kShots)
    {
      const int age = GetGameState().m_iTickCounter - opened;
      if ((taken == Smoke && age >= kSmokeAge) || (taken == Clear && age >= kClearAge))
        shoot(game);
    }
    if (taken == kShots && opened > 0 && GetGameState().m_iTickCounter - opened > kClearAge + 10)
      game.m_iQuit = 1;
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    if (!screenshot)
      return;
    gateBoxes.push_back(ToShot(gateArea, kViewSize.x));
    smokeBoxes.push_back(ToShot(smokeArea, kViewSize.x));
    ages.push_back(opened > 0 ? GetGameState().m_iTickCounter - opened : -1);
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  EXPECT_EQ(SampleHarness::LinesWith(run.m_sLog, {"Failed to load image", "Failed to load fx system '"}), "");
  ASSERT_EQ(taken, static_cast<int>(kShots)) << "the start screen did not run to the shots\n" << run.m_sLog;
  EXPECT_FALSE(picture.empty()) << "the gate names no picture";
  EXPECT_TRUE(hasPicture) << picture << " did not load";

  std::vector<CImageBase> shots(kShots);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "gate_smoke_", shots), "");
  ASSERT_EQ(gateBoxes.size(), static_cast<size_t>(kShots));
  for (int i = 0; i < kShots; ++i)
    ASSERT_EQ(shots[i].m_iWidth, kViewSize.x);
  // The camera rests: the clear shot is the world behind the other two.
  EXPECT_EQ(gateBoxes[Closed].left, gateBoxes[Clear].left) << "the view moved";
  EXPECT_LE(ages[Smoke], kSmokeAge + 2) << "the smoke shot came late";

  const CBox gate = Clip(gateBoxes[Closed], shots[Closed]);
  ASSERT_GT(gate.Area(), 200) << "the gate is not in view";
  const double residual = FlatOverlayResidual(shots[Closed], shots[Clear], gate);
  EXPECT_GT(residual, 12.0) << "the closed gate is the world under one flat colour";

  const CBox area = Clip(smokeBoxes[Smoke], shots[Smoke]);
  ASSERT_GT(area.Area(), 400) << "the smoke's area is not in view";
  const CSmoke smoke = MeasureSmoke(shots[Smoke], shots[Clear], area);
  SCOPED_TRACE("smoke: " + std::to_string(smoke.m_iChanged) + " pixels changed, " + std::to_string(smoke.m_iFaint) +
               " faint, " + std::to_string(smoke.m_iStrong) + " strong, of " + std::to_string(area.Area()));
  EXPECT_GT(smoke.m_iChanged, area.Area() / 5) << "no smoke rises where the gate opened";
  EXPECT_GT(smoke.m_iFaint, smoke.m_iChanged / 5) << "the smoke has no soft parts";
  EXPECT_GT(smoke.m_iStrong, smoke.m_iChanged / 20) << "the smoke is too thin to see";
}

namespace
{
bool ShowsTheTable(const CKestrune& game)
{
  return SampleHarness::RunningLevel("bumbleglen_table") && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

// Where a shot's pixel lies in the level, by the view it was taken with.
struct CShotView
{
  CVector3 m_View{0.0f, 0.0f, 1.0f};
  float m_fScale = 1.0f; // shot pixels a display pixel

  CVector2 ToLevel(int x, int y) const
  {
    return CVector2{((static_cast<float>(x) + 0.5f) / m_fScale + m_View.x) / m_View.z,
                    ((static_cast<float>(y) + 0.5f) / m_fScale + m_View.y) / m_View.z};
  }
};

// A level point in the gate's axes: along it from the left node's centre
// (0 there, 1 at the right node's) and across it in level pixels.
struct CGateAxes
{
  CVector2 m_Left{0.0f, 0.0f}, m_Right{0.0f, 0.0f};

  void Measure(const CVector2& p, float& along, float& across) const
  {
    const float dx = m_Right.x - m_Left.x, dy = m_Right.y - m_Left.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float px = p.x - m_Left.x, py = p.y - m_Left.y;
    along = (px * dx + py * dy) / (length * length);
    across = (py * dx - px * dy) / length;
  }
};
} // namespace

// The sample tree as the run command makes it: a new game on the start
// screen, then the pinball table. Its gate, which runs diagonally between
// two nodes, is shot closed and, opened by its input, once its smoke has
// cleared. Along the gate's middle the closed shot is not the world under
// one flat colour (the band a gate without a picture draws), and beside
// the gate, past its shadow, the picture leaves the world as it is: it
// lies at the gate's slant, not over the whole rectangle round it.
TEST(SampleWorldGateSmoke, TheTablesDiagonalGateIsDrawnWithItsPictureAlongTheGate)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeRunCommandTree(dir), "") << "the sample tree as the run command makes it";
  SampleHarness::PutSettings(kViewSize, kSettings);

  constexpr int kShootAt = 90, kTableOpenAt = 100;
  int passes = 0, onTable = 0, opened = -1, taken = 0;
  bool loading = false, hasPicture = false;
  std::string picture;
  CFloatRect pictureArea{0, 0, 0, 0}, gateBounds{0, 0, 0, 0};
  CGateAxes axes;
  std::vector<CShotView> views;
  std::vector<CVector2> balls;
  auto* system = new SampleHarness::CHarnessSystem(kViewSize);
  CMainMenuPass menu;
  auto shoot = [&](CKestrune& game) {
    ++taken;
    game.m_pSystem->Command(kCommandScreenshot, nullptr);
  };
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes > 8000)
      game.m_iQuit = 1;
    if (!menu.Step(game))
      return;
    if (!loading)
    {
      if (!ShowsTheStartScreen(game))
        return;
      GetLevelHandler().LoadLevel("bumbleglen_table", true, false);
      loading = true;
      return;
    }
    if (!ShowsTheTable(game))
      return;
    ++onTable;
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    auto* gate = dynamic_cast<CObject_Link_Gate*>(level->FindById(kTableGateId, true));
    if (!gate || !gate->m_pNodeL || !gate->m_pNodeR)
    {
      game.m_iQuit = 1;
      return;
    }
    if (onTable == kShootAt)
    {
      picture = gate->m_Gfx.m_sImage;
      hasPicture = gate->m_Gfx.m_spImage && !gate->m_Gfx.m_spImage->m_Image.m_lTiles.empty();
      pictureArea = gate->m_Gfx.m_Area;
      gateBounds = OutlineBounds(gate->m_lDrawOutline);
      axes.m_Left = CVector2{static_cast<float>(gate->m_pNodeL->m_iX), static_cast<float>(gate->m_pNodeL->m_iY)};
      axes.m_Right = CVector2{static_cast<float>(gate->m_pNodeR->m_iX), static_cast<float>(gate->m_pNodeR->m_iY)};
      shoot(game);
    }
    if (onTable == kTableOpenAt)
    {
      gate->CallInput("open", 0, 0, nullptr, false);
      opened = GetGameState().m_iTickCounter;
    }
    if (opened > 0 && taken == 1 && GetGameState().m_iTickCounter - opened >= kClearAge)
      shoot(game);
    if (taken == 2 && opened > 0 && GetGameState().m_iTickCounter - opened > kClearAge + 10)
      game.m_iQuit = 1;
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    if (!screenshot)
      return;
    CShotView view;
    GetGameState().m_Camera.GetView(view.m_View, true);
    view.m_fScale = static_cast<float>(kViewSize.x) / static_cast<float>(g_GameServices.m_iDisplayWidth);
    views.push_back(view);
    CVector2 ball{0.0f, 0.0f};
    GetGameState().GetMainBallPosition(ball);
    balls.push_back(ball);
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  EXPECT_EQ(SampleHarness::LinesWith(run.m_sLog, {"Failed to load image", "Failed to load fx system '"}), "");
  ASSERT_EQ(taken, 2) << "the table did not run to the shots\n" << run.m_sLog;
  EXPECT_FALSE(picture.empty()) << "the gate names no picture";
  EXPECT_TRUE(hasPicture) << picture << " did not load";
  // The picture's rectangle holds the gate with a rim for its shadow.
  EXPECT_LE(pictureArea.left, gateBounds.left);
  EXPECT_LE(pictureArea.top, gateBounds.top);
  EXPECT_GE(pictureArea.right, gateBounds.right);
  EXPECT_GE(pictureArea.bottom, gateBounds.bottom);
  EXPECT_LT(pictureArea.right - pictureArea.left, gateBounds.right - gateBounds.left + 40.0f);
  EXPECT_LT(pictureArea.bottom - pictureArea.top, gateBounds.bottom - gateBounds.top + 40.0f);

  std::vector<CImageBase> shots(2);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "table_gate_", shots), "");
  ASSERT_EQ(views.size(), 2u);
  const CImageBase& closed = shots[0];
  const CImageBase& clear = shots[1];
  ASSERT_EQ(closed.m_iWidth, kViewSize.x);
  // The camera rests and the ball is away from the gate: the clear shot is
  // the world behind the closed gate.
  EXPECT_NEAR(views[0].m_View.x, views[1].m_View.x, 0.5f) << "the view moved";
  EXPECT_NEAR(views[0].m_View.y, views[1].m_View.y, 0.5f) << "the view moved";
  EXPECT_NEAR(views[0].m_View.z, views[1].m_View.z, 1e-4f) << "the view zoomed";
  const CVector2 middle{(axes.m_Left.x + axes.m_Right.x) * 0.5f, (axes.m_Left.y + axes.m_Right.y) * 0.5f};
  for (const CVector2& ball : balls)
    ASSERT_GT(std::hypot(ball.x - middle.x, ball.y - middle.y), 150.0f) << "the ball is at the gate";

  const CShotView& view = views[0];
  const CBox box = Clip(ToShot(CFloatRect{gateBounds.left - 40.0f, gateBounds.top - 40.0f, gateBounds.right + 40.0f,
                                          gateBounds.bottom + 40.0f},
                               closed.m_iWidth),
                        closed);
  // Along the gate's middle, well inside its 40 px thickness.
  const CPixelTest alongTheMiddle = [&](int x, int y) {
    float along = 0.0f, across = 0.0f;
    axes.Measure(view.ToLevel(x, y), along, across);
    return along > 0.15f && along < 0.85f && std::fabs(across) < 12.0f;
  };
  // Beside the gate on both sides, past its shadow.
  const CPixelTest beside = [&](int x, int y) {
    float along = 0.0f, across = 0.0f;
    axes.Measure(view.ToLevel(x, y), along, across);
    return along > 0.2f && along < 0.8f && std::fabs(across) > 36.0f && std::fabs(across) < 56.0f;
  };
  int middlePixels = 0, besidePixels = 0, besideChanged = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x)
    {
      middlePixels += alongTheMiddle(x, y) ? 1 : 0;
      if (!beside(x, y))
        continue;
      ++besidePixels;
      int change = 0;
      for (int c = 0; c < 3; ++c)
        change = std::max(change, std::abs(Channel(closed.GetPixel(x, y), c) - Channel(clear.GetPixel(x, y), c)));
      besideChanged += change > 6 ? 1 : 0;
    }
  ASSERT_GT(middlePixels, 150) << "the gate is not in view";
  ASSERT_GT(besidePixels, 150);
  const double residual = FlatOverlayResidual(closed, clear, box, alongTheMiddle);
  SCOPED_TRACE("residual " + std::to_string(residual) + " over " + std::to_string(middlePixels) + " pixels; " +
               std::to_string(besideChanged) + " of " + std::to_string(besidePixels) + " changed beside the gate");
  EXPECT_GT(residual, 12.0) << "the closed gate is the world under one flat colour";
  EXPECT_LT(besideChanged, besidePixels / 10) << "the picture covers the world beside the gate";
}
