/*
 * Checks how the editor's grid shapes editing and drawing: the cell size follows from the view's
 * zoom, nudges and resizes are measured in that cell, and the grid and background are drawn behind
 * a level. The fixture loads one small level and sets the zoom; the editing tests then call the
 * editor's operations directly and read positions and sizes back from the objects. The drawing
 * tests render into a 64 by 32 image and judge single pixels or the scroll values kept by the
 * editor. Zoom, pause and view flags live in global state, so order matters within a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../CompositeTestUtil.h"
#include "EditLevelFixture.h"
#include "Kestrune_CompositeFrame.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "ScreenComposite.h"
#include "Vantro/Input.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Circles 1 and 2 joined by link 5, a trigger box 7 and a small circle 8.
constexpr const char* kObjects = R"({"type": "circle", "id": 1, "pos": "0,0"},
  {"type": "circle", "id": 2, "pos": "100,0"},
  {"type": "link", "id": 5, "node_l": 1, "node_r": 2},
  {"type": "trigger_area", "id": 7, "pos": "0,0", "size": "64,64"},
  {"type": "circle", "id": 8, "pos": "0,0", "radius": 10})";

class EditGridTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    // A fatal assertion inside Load ends just Load. The wrapper ends SetUp as well, and gtest then
    // skips the test body, which would look up objects that are not there.
    ASSERT_NO_FATAL_FAILURE(Load(kObjects));
    SetZoom(1.0f);
  }
  // GetGridCell takes no argument and reads the zoom from this global view. The drag grid test
  // therefore sets it as well as the camera vector it passes, to keep both at one zoom.
  static void SetZoom(float zoom) { GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, zoom}; }
  void Select(std::vector<int32_t> ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }
  using Pt = std::pair<int32_t, int32_t>;
  Pt At(int32_t id) { return Pt{Find(id)->m_iX, Find(id)->m_iY}; }
  int32_t Radius(int32_t id) { return dynamic_cast<CObject_Circle&>(*Find(id)).m_iRadius; }
  void HoldShift(bool down) { m_System.m_aInputStates[0].m_abKeys[KEY_LSHIFT] = down ? 1 : 0; }

  CSystem_Win32 m_System;
};
} // namespace

TEST_F(EditGridTest, TheCellIsAPowerOfTwoOfAtLeastEightThatGrowsAsTheViewZoomsOut)
{
  struct CCase
  {
    float m_fZoom;
    int32_t m_iCell;
  };
  const CCase cases[] = {{1.0f, 8}, {4.0f, 8}, {0.7f, 8}, {0.5f, 16}, {0.25f, 32}, {0.1f, 64}, {0.01f, 1024}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_fZoom);
    SetZoom(c.m_fZoom);
    EXPECT_EQ(m_Edit.GetGridCell(), c.m_iCell);
  }
}

TEST_F(EditGridTest, NudgingMovesByOneCellAndWithShiftResizes)
{
  Select({1});
  m_Edit.NudgeSelection(1, 0);
  EXPECT_EQ(At(1), (Pt{0, 0})) << "the game runs: no nudge";
  g_GameServices.m_bPaused = true;
  m_Edit.NudgeSelection(1, 0);
  EXPECT_EQ(At(1), (Pt{8, 0}));
  SetZoom(0.25f);
  m_Edit.NudgeSelection(0, 1);
  EXPECT_EQ(At(1), (Pt{8, 32})) << "one cell of the zoomed-out grid";
  SetZoom(1.0f);

  // The radius starts at 24 and changes by one cell of 8 per nudge: 32, 40, 32, 24. Up is dy -1
  // and yet grows the circle, while ResizeObject grows a radius for a positive dy, so the sign
  // turns between the key and the resize.
  HoldShift(true);
  m_Edit.NudgeSelection(1, 0);
  EXPECT_EQ(Radius(1), 32) << "right grows";
  m_Edit.NudgeSelection(0, -1);
  EXPECT_EQ(Radius(1), 40) << "up grows";
  m_Edit.NudgeSelection(0, 1);
  m_Edit.NudgeSelection(-1, 0);
  EXPECT_EQ(Radius(1), 24) << "down and left shrink";
  EXPECT_EQ(At(1), (Pt{8, 32})) << "resizing does not move";
  HoldShift(false);

  m_Edit.m_Selection.Clear(Level());
  m_Edit.NudgeSelection(1, 0);
  EXPECT_EQ(At(1), (Pt{8, 32})) << "nothing selected";
}

TEST_F(EditGridTest, ARadiusChangesByBothOffsetsOnMultiplesOfEightAndNeverBelowSix)
{
  struct CCase
  {
    int32_t m_iRadius, m_iDx, m_iDy, m_iAfter;
  };
  // Both offsets are added to the radius before it is snapped: 10 + 3 = 13 becomes 16, 10 - 3 = 7
  // becomes 8. A sum of 6 or less gives 6, which is why 6 stays although it is no multiple of 8.
  const CCase cases[] = {{10, -8, 0, 6}, {10, 3, 0, 16}, {10, 0, -3, 8}, {24, 8, 8, 40}, {7, 0, 0, 8}, {6, 0, 0, 6}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iRadius * 100 + c.m_iDx * 10 + c.m_iDy);
    dynamic_cast<CObject_Circle&>(*Find(8)).m_iRadius = c.m_iRadius;
    m_Edit.ResizeObject(*Find(8), c.m_iDx, c.m_iDy);
    EXPECT_EQ(Radius(8), c.m_iAfter);
  }
}

TEST_F(EditGridTest, ABoxResizeKeepsItsLeftAndBottomEdges)
{
  struct CCase
  {
    int32_t m_iDx, m_iDy;
    int32_t m_iHalfX, m_iHalfY;
  };
  // The offset goes to the half size, so the box grows by twice as much and its centre must shift
  // to hold two edges. With (8, 8) the halves become 72 and the centre (8, -8): left 8 - 72 = -64,
  // bottom -8 + 72 = 64, as y grows downwards.
  const CCase cases[] = {{8, 8, 72, 72}, {-8, 16, 56, 80}, {0, 0, 64, 64}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iDx * 100 + c.m_iDy);
    auto& box = dynamic_cast<CObject_Box&>(*Find(7));
    box.m_iX = 0;
    box.m_iY = 0;
    box.m_HalfSize = CIntPair{64, 64};
    m_Edit.ResizeObject(box, c.m_iDx, c.m_iDy);
    auto& after = dynamic_cast<CObject_Box&>(*Find(7));
    EXPECT_EQ(after.m_HalfSize.x, c.m_iHalfX);
    EXPECT_EQ(after.m_HalfSize.y, c.m_iHalfY);
    EXPECT_EQ(after.m_iX - after.m_HalfSize.x, -64) << "left edge";
    EXPECT_EQ(after.m_iY + after.m_HalfSize.y, 64) << "bottom edge";
  }
}

TEST_F(EditGridTest, MovingALinkMovesItsNodesUnlessTheyMoveThemselves)
{
  m_Edit.MoveSelection(8, 0);
  EXPECT_EQ(At(1), (Pt{0, 0})) << "nothing selected";
  Select({5});
  m_Edit.MoveSelection(8, 0);
  EXPECT_EQ(At(1), (Pt{8, 0}));
  EXPECT_EQ(At(2), (Pt{108, 0}));
  EXPECT_TRUE(m_Edit.m_bRestartPending);
  // The link stands between its two nodes in the list, so a node that moves on its own account
  // must be recognised both before and after the link is handled.
  Select({1, 5, 2});
  m_Edit.MoveSelection(0, 16);
  EXPECT_EQ(At(1), (Pt{8, 16})) << "once, not twice";
  EXPECT_EQ(At(2), (Pt{108, 16}));
  // 0x400001 is id 1 with the world map's bit 0x400000 set; no such object exists here, and box 7
  // must still move.
  Select({7, 0x400001});
  m_Edit.MoveSelection(-8, 0);
  EXPECT_EQ(At(7), (Pt{-8, 0})) << "a world-map id is passed over";
}

TEST_F(EditGridTest, TheDragGridDrawsMajorLinesOnMultiplesOfSixteenCellsOverAVeil)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  auto draw = [&](const CVector3& camera)
  {
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    m_Edit.RenderWorldOverlay(scratch, camera);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    return ReadPixels(target);
  };
  auto at = [](const std::vector<uint32_t>& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * 64 + x]; };
  EXPECT_EQ(at(draw(CVector3{0.0f, 0.0f, 1.0f}), 20, 20), 0xFF000000u) << "not dragging: nothing";

  m_Edit.m_bMoving = true;
  // The world's x = 128 (16 cells of 8) lies at screen x = 32: a major line.
  const std::vector<uint32_t> pixels = draw(CVector3{96.0f, 4.0f, 1.0f});
  const uint32_t veil = at(pixels, 20, 10);
  EXPECT_NE(veil, 0xFF000000u) << "the veil";
  EXPECT_NE(at(pixels, 32, 10), veil) << "the major line";
  EXPECT_EQ(at(pixels, 36, 10), veil) << "between lines";

  // Cells of 32: every fourth line is major and stronger than the others.
  SetZoom(0.25f);
  // A screen position is world x zoom - view. World x = 128 lands at 128 x 0.25 - 0.5 = 31.5,
  // pixel 31, and the next cell's line at 160 x 0.25 - 0.5 = 39.5, pixel 39; pixel 35 lies between
  // them.
  const std::vector<uint32_t> coarse = draw(CVector3{0.5f, 0.5f, 0.25f});
  auto blue = [&](int x) { return at(coarse, x, 15) & 0xFF; };
  EXPECT_GT(blue(31), blue(39)) << "the major line at world x = 128";
  EXPECT_GT(blue(39), blue(35)) << "the line of the next cell";

  // The flag is global, so it is put back below; the check in between is an EXPECT, which does not
  // leave the test early.
  GetFrameHostState().m_bWorldHidden = true;
  EXPECT_EQ(at(draw(CVector3{96.0f, 4.0f, 1.0f}), 20, 10), 0xFF000000u) << "the world is hidden";
  GetFrameHostState().m_bWorldHidden = false;
}

TEST_F(EditGridTest, TheBackgroundScrollsWithTheViewCentreInScreenPixels)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  LogTailClear();
  PushRenderTarget(&target);
  // The first frame scrolls from the world origin to the view centre (32, 16).
  m_Edit.DrawBackground(scratch, CVector3{0.0f, 0.0f, 1.0f});
  EXPECT_FLOAT_EQ(m_Edit.m_fBackgroundScrollX, 32.0f);
  EXPECT_FLOAT_EQ(m_Edit.m_fBackgroundScrollY, 16.0f);
  // At zoom 2 the centre is world (26, 8): 6 and 8 world pixels back, 12 and
  // 16 on screen.
  m_Edit.DrawBackground(scratch, CVector3{20.0f, 0.0f, 2.0f});
  // The scroll is a running sum in screen pixels, each step scaled by the zoom of its own frame:
  // 32 - 6 x 2 = 20 and 16 - 8 x 2 = 0.
  EXPECT_FLOAT_EQ(m_Edit.m_fBackgroundX, 26.0f);
  EXPECT_FLOAT_EQ(m_Edit.m_fBackgroundScrollX, 20.0f);
  EXPECT_FLOAT_EQ(m_Edit.m_fBackgroundScrollY, 0.0f);
  PopRenderTarget();
  ReleaseScratchImages(scratch);
  EXPECT_EQ(CountOccurrences(LogTail(), "the editor's background \"data/edit/bkg\" is not loaded"), 1)
    << "a missing image is reported once";
}

TEST_F(EditGridTest, TheEditorsViewsGetTheEditorsOwnBackgroundWithGrayboxRendering)
{
  ASSERT_TRUE(TestRendererUp());
  m_Edit.m_bMoving = true;
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  CScreenComposite composite;
  std::shared_ptr<CImageD3D> world = MakeFlatImage(8, 8, 0xFF0000FFu);
  auto centre = [&](int32_t viewMode, bool graybox, CImageD3D* worldBackground = nullptr)
  {
    g_GameServices.m_bEditorGrayboxRendering = graybox;
    CBackgroundList list;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    composite.DrawBackgrounds(list, scratch, CVector3{0.0f, 0.0f, 1.0f}, 64.0f, 32.0f, viewMode, worldBackground);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    return ReadPixels(target)[16 * 64 + 20];
  };
  EXPECT_NE(centre(2, true), 0xFF000000u) << "the drag veil of the editor's overlay";
  EXPECT_EQ(centre(2, false), 0xFF000000u) << "without graybox rendering";
  EXPECT_EQ(centre(0, true, world.get()), 0xFF0000FFu) << "the art view has the world map's background";
  // A game with the editor off has nothing of it to draw and says nothing
  // of its picture.
  m_Edit.m_bBackgroundMissingReported = false;
  // Clearing the reported flag above re-arms the once-only message, so an equal count shows that
  // the picture was not even asked for, rather than that its report was held back.
  const int reportsBefore = CountOccurrences(LogTail(), "the editor's background");
  g_GameServices.m_bEditorEnabled = false;
  EXPECT_EQ(centre(0, false), 0xFF000000u) << "a game's level without a world map's background";
  g_GameServices.m_bEditorEnabled = true;
  EXPECT_EQ(CountOccurrences(LogTail(), "the editor's background"), reportsBefore);
}
