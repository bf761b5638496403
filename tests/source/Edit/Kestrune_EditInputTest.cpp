// The editor's pointer and pad input, driven through its listener operations
// on a small level: the pick image and the toolbar icons are memory images
// painted by the test, the keys and buttons come from the application's
// input state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectButton.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Input.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr float kPi = 3.14159265f;

// Circles 1 (radius 11) and 2, a link 3 between them, a lock 4, a discus 5,
// a trigger box 7, a circle 8 with a button 9 on it, a link 12 of length 40
// with a button 13 on it, and the level info.
constexpr const char* kObjects = R"({"type": "circle", "id": 1, "pos": "3,5", "radius": 11},
  {"type": "circle", "id": 2, "pos": "150,50"},
  {"type": "link", "id": 3, "node_l": 1, "node_r": 2},
  {"type": "lock_basic", "id": 4, "pos": "200,200"},
  {"type": "lock_discus", "id": 5, "pos": "200,200"},
  {"type": "trigger_area", "id": 7, "pos": "500,300"},
  {"type": "circle", "id": 8, "pos": "400,300", "radius": 80},
  {"type": "button", "id": 9, "parent": 8},
  {"type": "circle", "id": 10, "pos": "0,600", "radius": 8},
  {"type": "circle", "id": 11, "pos": "40,600", "radius": 8},
  {"type": "link", "id": 12, "node_l": 10, "node_r": 11},
  {"type": "button", "id": 13, "parent": 12},
  {"type": "levelinfo", "id": 100})";

constexpr int32_t kViewWidth = 640;
constexpr int32_t kViewHeight = 480;

CInputEvent NoEvent() { return CInputEvent(); }

// The editor on a paused level with a camera at the origin and zoom 1 (a
// screen pixel is a world pixel), the invisible entries of buttons 0 to 2
// and a pick image of the view's size.
class EditInputTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    m_System.m_Sound.m_bSoundOff = 1;
    m_System.m_DisplaySize = CIntPoint{kViewWidth, kViewHeight};
    m_upApp = std::make_unique<CKestrune>(&m_System);
    // The application's parts are not started: the level loads on its own.
    g_GameServices.m_pResourceHandler = nullptr;
    g_GameServices.m_pSound = nullptr;
    g_GameServices.m_pEdit = &m_Edit;
    g_GameServices.m_iDisplayWidth = kViewWidth;
    g_GameServices.m_iDisplayHeight = kViewHeight;
    m_upApp->m_Config.m_bPaused = true;
    g_GameServices.m_bPaused = true;
    g_GameServices.m_iFrameNumber = 1000;
    SetCamera(0.0f, 0.0f, 1.0f);
    ASSERT_NO_FATAL_FAILURE(Load(kObjects));
    m_Edit.m_lToolbar.reserve(64);
    for (int32_t index = 0; index <= 2; ++index)
      AddEntry(index, 1, 0, 0);
    m_Edit.m_PickImage.Create(kViewWidth, kViewHeight, ImageFormat_BGRA, ImageFlag_KeepPixels);
    m_Edit.m_PickImage.Fill(0);
  }
  void TearDown() override
  {
    m_upApp.reset();
    EditLevelTest::TearDown();
  }

  static void SetCamera(float x, float y, float zoom)
  {
    CGameCamera& camera = GetGameState().m_Camera;
    camera.m_bEditorActive = true;
    camera.m_EditorView = CVector3{x, y, zoom};
    camera.m_fEditorZoom = zoom;
    camera.m_fEditorZoomTarget = zoom;
  }

  // An entry of the button with its kind; a size gives the button an icon
  // whose left half is opaque and whose right half is clear.
  CEdit::CToolbarEntry& AddEntry(int32_t index, int32_t kind, int32_t x, int32_t y, int32_t size = 0)
  {
    CEdit::CEditButton& button = m_Edit.m_Buttons[index];
    button.m_iKind = kind;
    if (size > 0)
    {
      button.m_Icon.Create(size, size, ImageFormat_BGRA, ImageFlag_KeepPixels);
      button.m_Icon.Fill(0);
      Paint(button.m_Icon, 0, 0, size / 2, size, 0xFF808080u);
    }
    CEdit::CToolbarEntry entry;
    entry.m_iIndex = index;
    entry.m_pButton = &button;
    entry.m_iX = x;
    entry.m_iY = y;
    m_Edit.m_lToolbar.push_back(entry);
    return m_Edit.m_lToolbar.back();
  }

  static void Paint(CImageD3D& image, int32_t left, int32_t top, int32_t right, int32_t bottom, Color32 colour)
  {
    auto* pixels = reinterpret_cast<Color32*>(image.m_Pixels.Data());
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x)
        pixels[y * image.m_iTextureWidth + x] = colour;
  }
  // The pick image names the object on a square around the point.
  void PaintPick(int32_t x, int32_t y, int32_t id)
  {
    Paint(m_Edit.m_PickImage, x - 4, y - 4, x + 5, y + 5, 0xFF000000u | static_cast<Color32>(id));
  }

  CInputState& Keys() { return m_upApp->m_aInputStates[0]; }
  void HoldLeft(bool held)
  {
    Keys().m_uHeld = held ? (Keys().m_uHeld | BUTTON_MOUSE_LEFT) : (Keys().m_uHeld & ~BUTTON_MOUSE_LEFT);
  }
  void SetPointer(int32_t x, int32_t y)
  {
    Keys().m_afAxes[0][0] = static_cast<float>(x) / kViewWidth;
    Keys().m_afAxes[0][1] = static_cast<float>(y) / kViewHeight;
  }

  void Press(int32_t x, int32_t y)
  {
    m_Edit.OnPointerDown(CIntPoint{x, y}, NoEvent());
    HoldLeft(true);
  }
  void Move(int32_t x, int32_t y) { m_Edit.OnPointerMove(CIntPoint{x, y}, NoEvent()); }
  void Release()
  {
    HoldLeft(false);
    m_Edit.OnPointerUp(NoEvent());
  }

  int32_t ActiveIndex() const { return m_Edit.m_pActiveEntry ? m_Edit.m_pActiveEntry->m_iIndex : -1; }
  template <typename T>
  T* Object(int32_t id)
  {
    return dynamic_cast<T*>(Find(id));
  }

  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upApp;
};

float ClockwiseFromUp(float x, float y)
{
  const float a = std::atan2(x, -y);
  return a < 0.0f ? a + 2.0f * kPi : a;
}
} // namespace

TEST(EditVectorToAngle, MeasuresClockwiseFromStraightUpInEveryOctant)
{
  const struct
  {
    int32_t x, y;
  } octants[] = {{1, -2}, {2, -1}, {2, 1}, {1, 2}, {-1, 2}, {-2, 1}, {-2, -1}, {-1, -2}, {3, -3}, {-3, 3}};
  for (const auto& row : octants)
  {
    SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
    EXPECT_NEAR(VectorToAngle(row.x, row.y), ClockwiseFromUp(static_cast<float>(row.x), static_cast<float>(row.y)), 1e-5f);
  }
  const struct
  {
    int32_t x, y;
    float angle;
  } axes[] = {{0, -5, 0.0f}, {7, 0, kPi / 2}, {0, 9, kPi}, {-4, 0, 3 * kPi / 2}, {0, 0, 0.0f}};
  for (const auto& row : axes)
    EXPECT_NEAR(VectorToAngle(row.x, row.y), row.angle, 1e-6f) << row.x << "," << row.y;
  // The range never reaches a full turn, just left of straight up included.
  EXPECT_LT(VectorToAngle(-1, -1000000), 2 * kPi);
}

TEST(EditFixedFade, ValueFadesLinearlyWithTruncatingDivision)
{
  const struct
  {
    CFixedFade fade;
    int32_t now;
    int32_t value;
  } rows[] = {
    {{10, 10, 0, 0x10000}, 5, 0x8000},
    {{10, 10, 0, 0x10000}, -3, 0},        // before the start
    {{10, 10, 0, 0x10000}, 40, 0x10000},  // after the end
    {{10, 0, 77, 0x2000}, 3, 0x2000},     // no duration: the target
    {{3, 3, 0x10000, 0}, 1, 43691},       // 65536 - 65536 / 3, truncated toward zero
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.fade.GetValue(row.now), row.value) << row.now;
}

TEST(EditFixedFade, FadeInKeepsALaterEndingFadeInAndFadeToRounds)
{
  CFixedFade fade{20, 10, 0, 0x10000};
  EXPECT_EQ(fade.FadeIn(10, 5), 15);
  EXPECT_EQ(fade.m_iEndTick, 20) << "heading to 1.0 and ending after now + frames: untouched";
  EXPECT_EQ(fade.m_iDuration, 10);
  EXPECT_EQ(fade.FadeIn(15, 5), 20);
  EXPECT_EQ(fade.m_iEndTick, 20) << "ending exactly then: untouched";

  EXPECT_EQ(fade.FadeIn(18, 5), 23);
  EXPECT_EQ(fade.m_iStartValue, 0xCCCC) << "starts from the value at now (8 of 10 frames)";
  EXPECT_EQ(fade.m_iEndTick, 23);
  EXPECT_EQ(fade.m_iDuration, 5);
  EXPECT_EQ(fade.m_iTargetValue, 0x10000);

  CFixedFade out{30, 10, 0x10000, 0};
  out.FadeIn(25, 5);
  EXPECT_EQ(out.m_iStartValue, 0x8000) << "a fade toward another target always restarts";
  EXPECT_EQ(out.m_iTargetValue, 0x10000);

  const struct
  {
    float target;
    int32_t value;
  } rows[] = {{0.5f, 0x8000}, {0.3f, 19661}, {-0.3f, -19661}, {1.0f, 0x10000}, {0.0f, 0}};
  for (const auto& row : rows)
  {
    CFixedFade f{-1, 0, 0x4000, 0x4000};
    EXPECT_EQ(f.FadeTo(row.target, 100, 7), 107);
    EXPECT_EQ(f.m_iTargetValue, row.value) << row.target;
    EXPECT_EQ(f.m_iStartValue, 0x4000);
  }
}

TEST_F(EditInputTest, ImpulseLabelsAnswerTheirPartsAndMirrorWithTheTargetOnTheLeft)
{
  // Output plate 40 x 20 at (100, 100), input plate 30 x 20 at (300, 100), delete button at (200, 100).
  auto addPair = [&](bool targetLeft, int32_t impulse) {
    CEdit::CImpulseLabel label;
    label.m_OutputLabel.Create(40, 20, ImageFormat_BGRA, ImageFlag_KeepPixels);
    label.m_InputLabel.Create(30, 20, ImageFormat_BGRA, ImageFlag_KeepPixels);
    label.m_fOutputX = 100.0f;
    label.m_fOutputY = 100.0f;
    label.m_fInputX = 300.0f;
    label.m_fInputY = 100.0f;
    label.m_fMiddleX = 200.0f;
    label.m_fMiddleY = 100.0f;
    label.m_bTargetLeft = targetLeft;
    label.m_iImpulseIndex = impulse;
    m_Edit.m_lImpulseLabels.push_back(std::move(label));
  };
  const struct
  {
    bool targetLeft;
    int32_t impulse;
    int32_t x, y;
    int32_t part;
  } rows[] = {
    {false, 0, 101, 100, 2}, {false, 0, 149, 109, 2}, {false, 0, 150, 100, 0}, {false, 0, 100, 100, 0},
    {false, 0, 120, 110, 0}, {false, 0, 299, 100, 1}, {false, 0, 261, 91, 1},  {false, 0, 260, 100, 0},
    {false, 0, 200, 100, 3}, {false, 0, 215, 115, 3}, {false, 0, 216, 100, 0}, {false, -1, 200, 100, 0},
    {true, 0, 99, 100, 2},   {true, 0, 51, 100, 2},   {true, 0, 101, 100, 0},  {true, 0, 339, 100, 1},
    {true, 0, 299, 100, 0},  {true, 0, 200, 100, 3},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(testing::Message() << row.targetLeft << " " << row.impulse << " " << row.x << "," << row.y);
    m_Edit.m_lImpulseLabels.clear();
    addPair(row.targetLeft, row.impulse);
    int32_t part = -1;
    CEdit::CImpulseLabel* hit = m_Edit.HitTestImpulseLabels(CIntPoint{row.x, row.y}, part);
    EXPECT_EQ(part, row.part);
    EXPECT_EQ(hit != nullptr, row.part != 0);
  }
  // The later pair lies on top.
  m_Edit.m_lImpulseLabels.clear();
  addPair(false, 0);
  addPair(false, 1);
  int32_t part = 0;
  EXPECT_EQ(m_Edit.HitTestImpulseLabels(CIntPoint{120, 100}, part), &m_Edit.m_lImpulseLabels[1]);
}

TEST_F(EditInputTest, TheToolbarIsHitOnlyWhereAnIconIsOpaqueTheLaterEntryFirst)
{
  // Icons 32 x 32, opaque on their left half: entry 9 spans 84 to 115, entry 10 94 to 125.
  AddEntry(9, 0, 100, 100, 32);
  AddEntry(10, 0, 110, 100, 32);
  const struct
  {
    int32_t x, y;
    int32_t index;
  } rows[] = {{100, 100, 10}, {94, 84, 10}, {90, 100, 9}, {84, 115, 9}, {112, 100, -1},
              {83, 100, -1},  {94, 116, -1}, {0, 0, -1}};
  for (const auto& row : rows)
  {
    CEdit::CToolbarEntry* entry = m_Edit.HitTestToolbar(CIntPoint{row.x, row.y});
    EXPECT_EQ(entry ? entry->m_iIndex : -1, row.index) << row.x << "," << row.y;
  }
  EXPECT_EQ(m_Edit.FindToolbarEntry(10), &m_Edit.m_lToolbar.back());
  EXPECT_EQ(m_Edit.FindToolbarEntry(42), nullptr);
}

TEST_F(EditInputTest, ARubberBandGathersTheObjectsInsideItsRectangle)
{
  // The right button starts the band at the pointer.
  SetPointer(-10, -10);
  m_Edit.OnButtonDown(BUTTON_MOUSE_RIGHT, NoEvent());
  ASSERT_EQ(ActiveIndex(), 1);
  Keys().m_uHeld |= BUTTON_MOUSE_RIGHT;
  Move(160, 60);
  EXPECT_EQ(m_Edit.m_Selection.m_lPending, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(Find(1)->m_uRuntimeFlags & kObjectFlagEditSelected);
  Move(160, 40);
  EXPECT_EQ(m_Edit.m_Selection.m_lPending, (std::vector<int32_t>{1})) << "the band follows the pointer";
  EXPECT_FALSE(Find(2)->m_uRuntimeFlags & kObjectFlagEditSelected);
  // A band whose corners swap still spans the smaller to the larger
  // coordinate; the locks there count only when the view filter shows table
  // elements.
  m_Edit.m_iPressX = 390;
  m_Edit.m_iPressY = 290;
  Move(190, 190);
  EXPECT_TRUE(m_Edit.m_Selection.m_lPending.empty());
  m_Edit.m_uViewFilter = kObjectCategory_TableElements;
  Move(190, 190);
  EXPECT_EQ(m_Edit.m_Selection.m_lPending, (std::vector<int32_t>{4, 5}));
  m_Edit.m_iViewMode = 5;
  Move(190, 190);
  EXPECT_TRUE(m_Edit.m_Selection.m_lPending.empty()) << "the gfx view gathers only gfx kinds";
  m_Edit.m_iViewMode = 0;
  m_Edit.m_uViewFilter = 0;

  // With ctrl at its start, the band adds to the selection.
  m_Edit.m_Selection.SelectOnly(8, Level());
  m_Edit.m_Selection.ClearPending(Level());
  Keys().m_abKeys[KEY_LCONTROL] = 1;
  SetPointer(-10, -10);
  m_Edit.OnButtonDown(BUTTON_MOUSE_RIGHT, NoEvent());
  Move(100, 100);
  EXPECT_EQ(m_Edit.m_Selection.m_lPending, (std::vector<int32_t>{8, 1}));
  Move(101, 101);
  EXPECT_EQ(m_Edit.m_Selection.m_lPending, (std::vector<int32_t>{8, 1})) << "no id is gathered twice";
}

TEST_F(EditInputTest, ADoublePressIsCloserThanEightPixelsAndSoonerThanThirtyFrames)
{
  const struct
  {
    int32_t frames;
    int32_t dx, dy;
    int32_t tool;
  } rows[] = {{29, 7, 0, 1}, {10, 5, 5, 1}, {0, 0, 0, 1}, {30, 0, 0, 0}, {0, 8, 0, 0}, {5, 0, -8, 0}, {12, 6, 6, 0}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(testing::Message() << row.frames << " " << row.dx << "," << row.dy);
    m_Edit.m_pActiveEntry = nullptr;
    m_Edit.m_iLastPressFrame = -1000;
    g_GameServices.m_iFrameNumber = 2000;
    Press(320, 240);
    EXPECT_EQ(ActiveIndex(), 0) << "a single press pans";
    Release();
    m_Edit.m_pActiveEntry = nullptr;
    g_GameServices.m_iFrameNumber = 2000 + row.frames;
    Press(320 + row.dx, 240 + row.dy);
    EXPECT_EQ(ActiveIndex(), row.tool);
    if (row.tool == 1)
    {
      EXPECT_EQ(m_Edit.m_iSecondX, 320 + row.dx);
      EXPECT_EQ(m_Edit.m_iSecondY, 240 + row.dy);
    }
    Release();
  }
}

TEST_F(EditInputTest, APanKeepsThePressedWorldPointUnderThePointer)
{
  SetCamera(100.0f, 50.0f, 2.0f);
  Press(300, 200);
  ASSERT_EQ(ActiveIndex(), 0);
  const CVector2 before{(300.0f + 100.0f) / 2.0f, (200.0f + 50.0f) / 2.0f};
  Move(340, 170);
  const CVector3& view = GetGameState().m_Camera.m_EditorView;
  EXPECT_FLOAT_EQ((340.0f + view.x) / view.z, before.x);
  EXPECT_FLOAT_EQ((170.0f + view.y) / view.z, before.y);
  EXPECT_TRUE(m_Edit.m_Selection.m_lPending.empty()) << "a click that moved more than 4 pixels selects nothing";
}

TEST_F(EditInputTest, AMoveSnapsTheFirstObjectToTheGridAndShiftLocksOneAxis)
{
  // Circle 1 at (3, 5): moved by (13, 2) it would stand at (16, 7), which snaps to (16, 8).
  m_Edit.m_Selection.SelectOnly(1, Level());
  PaintPick(5, 5, 1);
  Press(5, 5);
  ASSERT_EQ(ActiveIndex(), 2);
  EXPECT_TRUE(m_Edit.m_bMoving);
  Move(18, 7);
  EXPECT_EQ(m_Edit.m_fDragOffsetX, 13.0f);
  EXPECT_EQ(m_Edit.m_fDragOffsetY, 3.0f);
  Release();

  // With a link first, the offset itself is snapped; with shift it keeps to one axis.
  const std::vector<int32_t> linkFirst = {3, 1};
  m_Edit.m_Selection.SelectList(linkFirst.data(), linkFirst.size(), Level());
  m_Edit.m_pActiveEntry = nullptr;
  PaintPick(300, 300, 3);
  Keys().m_abKeys[KEY_RSHIFT] = 1;
  Press(300, 300);
  ASSERT_EQ(ActiveIndex(), 2);
  const struct
  {
    int32_t dx, dy;
    float offsetX, offsetY;
    int32_t lock;
  } rows[] = {
    {30, 10, 32.0f, 0.0f, -1},  // the larger axis, undecided
    {10, 40, 0.0f, 40.0f, -1},  // follows whichever axis is larger
    {100, 90, 104.0f, 0.0f, -1}, // 100 does not decide yet
    {20, 101, 0.0f, 104.0f, 0},  // beyond 100: vertical from now on
    {150, 130, 0.0f, 128.0f, 0},
  };
  for (const auto& row : rows)
  {
    Move(300 + row.dx, 300 + row.dy);
    EXPECT_EQ(m_Edit.m_fDragOffsetX, row.offsetX) << row.dx << "," << row.dy;
    EXPECT_EQ(m_Edit.m_fDragOffsetY, row.offsetY) << row.dx << "," << row.dy;
    EXPECT_EQ(m_Edit.m_iAxisLock, row.lock);
  }
  Keys().m_abKeys[KEY_RSHIFT] = 0;
  Move(450, 430);
  EXPECT_EQ(m_Edit.m_fDragOffsetX, 152.0f) << "without shift both axes follow";
  EXPECT_EQ(m_Edit.m_fDragOffsetY, 128.0f);
}

TEST_F(EditInputTest, AButtonSlidesToTheNearestOutlineSampleOfItsParent)
{
  // Circle 8 of radius 80: a quarter of it is 125.7 long, halved to 31.4 at
  // the step 0.0625; the pointer at 0.30 of the outline is nearest 0.3125.
  auto* button = Object<CObject_Button>(9);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->m_pParent, nullptr);
  m_Edit.m_Selection.SelectOnly(9, Level());
  PaintPick(400, 220, 9);
  Press(400, 220);
  ASSERT_EQ(ActiveIndex(), 2);
  const float at = 0.30f * 2.0f * kPi;
  Move(static_cast<int32_t>(std::lround(400.0f + 80.0f * std::sin(at))),
       static_cast<int32_t>(std::lround(300.0f - 80.0f * std::cos(at))));
  EXPECT_EQ(button->m_iOutlinePosition, 312500);
  Move(400, 100);
  EXPECT_EQ(button->m_iOutlinePosition, 0) << "straight above the centre";
}

TEST_F(EditInputTest, AButtonOnALinkOfLength40SlidesInQuarters)
{
  // The distance 40 halves to 20 and 10: the step is 0.25 (a finer step
  // would reach eighths, a coarser one only the middle).
  auto* link = Object<CObject_Link>(12);
  auto* button = Object<CObject_Button>(13);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(button, nullptr);
  link->BuildOutline();
  ASSERT_FALSE(link->m_lDrawOutline.empty());
  m_Edit.m_Selection.SelectOnly(13, Level());
  // The view looks 300 pixels down: the link lies at screen y 300.
  SetCamera(0.0f, 300.0f, 1.0f);
  PaintPick(20, 320, 13);
  Press(20, 320);
  ASSERT_EQ(ActiveIndex(), 2);
  std::vector<int32_t> seen;
  for (int32_t x = -20; x <= 60; x += 2)
    for (int32_t y : {280, 320})
    {
      Move(x, y);
      if (std::find(seen.begin(), seen.end(), button->m_iOutlinePosition) == seen.end())
        seen.push_back(button->m_iOutlinePosition);
    }
  // A quarter in on each side; the middle sample falls in the gap between the sides.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int32_t>{250000, 750000}));
}

TEST_F(EditInputTest, ARadiusGrowsInStepsOfEightAndNeverBelowSix)
{
  auto* circle = Object<CObject_Circle>(1);
  ASSERT_NE(circle, nullptr);
  m_Edit.m_Selection.SelectOnly(1, Level());
  AddEntry(3, 1, 100, 100, 32);
  Press(95, 100);
  ASSERT_EQ(ActiveIndex(), 3);
  // The radius at the press is 11; each row moves the pointer from the press point.
  const struct
  {
    int32_t dx;
    int32_t radius;
  } rows[] = {{2, 16}, {5, 16}, {10, 24}, {-5, 6}, {-4, 8}, {-20, 6}, {-6, 6}, {0, 8}};
  for (const auto& row : rows)
  {
    Move(95 + row.dx, 130);
    EXPECT_EQ(circle->m_iRadius, row.radius) << row.dx;
    EXPECT_EQ(m_Edit.m_fDragOffsetX, static_cast<float>(row.radius - 11));
  }
  EXPECT_TRUE(m_Edit.m_bMoving);
}

TEST_F(EditInputTest, ABoxTurnedAQuarterGrowsAlongItsWidthWhenDraggedDown)
{
  auto* box = Object<CObject_Box>(7);
  ASSERT_NE(box, nullptr);
  box->m_HalfSize = CIntPair{64, 64};
  box->m_iAngle = 1570796;
  m_Edit.m_Selection.SelectOnly(7, Level());
  AddEntry(3, 1, 100, 100, 32);
  Press(95, 100);
  Move(95, 140);
  EXPECT_EQ(box->m_HalfSize.x, 84);
  EXPECT_EQ(box->m_HalfSize.y, 64);
  // The far corner follows, the near one stays: the centre moves down by half the growth.
  EXPECT_EQ(box->m_iX, 500);
  EXPECT_EQ(box->m_iY, 320);
  EXPECT_EQ(m_Edit.m_fDragOffsetX, 40.0f);
  EXPECT_EQ(m_Edit.m_fDragOffsetY, 0.0f);
  Move(95, 141);
  EXPECT_EQ(box->m_HalfSize.x, 84) << "41 snaps to the same size";
  EXPECT_EQ(box->m_iY, 320);
}

TEST_F(EditInputTest, DirectionsAndRotationsTurnInStepsOf256PerTurn)
{
  // Lock 4 and discus 5 stand at (200, 200); each row points from there.
  const struct
  {
    int32_t id;
    int32_t tool;
    int32_t x, y;
    int32_t left, right; // the discus' two angles, or the lock's angle in left
  } rows[] = {
    {4, 7, 100, 0, 1570796, 0},   // right: 64 steps
    {4, 7, 100, 1, 1570796, 0},   // 0.4 of a step off stays
    {4, 7, 100, 2, 1595340, 0},   // 0.8 of a step: the next one
    {4, 4, 0, -100, 0, 0},        // up
    {4, 4, -1, -100, 6283185, 0}, // just left of up: the full turn
    {5, 4, 0, 100, 3141593, 1249046},
    {5, 6, -100, 0, 3141593, 4712389},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(testing::Message() << row.id << " " << row.tool << " " << row.x << "," << row.y);
    m_Edit.m_Selection.SelectOnly(row.id, Level());
    m_Edit.m_lToolbar.resize(3);
    AddEntry(row.tool, 1, 600, 40, 32);
    m_Edit.m_pActiveEntry = nullptr;
    Press(595, 40);
    ASSERT_EQ(ActiveIndex(), row.tool);
    Move(200 + row.x, 200 + row.y);
    // What the drag set; the release's commit may store a full turn as 0.
    if (row.id == 4)
    {
      EXPECT_EQ(Object<CObject_Lock>(4)->m_iAngle, row.left);
    }
    else
    {
      EXPECT_EQ(Object<CObject_Lock_DiscusBase>(5)->m_iAngleLeft, row.left);
      EXPECT_EQ(Object<CObject_Lock_DiscusBase>(5)->m_iAngleRight, row.right);
    }
    Release();
  }

  // A box turns its top-left corner toward the pointer: pointing up turns it an eighth.
  auto* box = Object<CObject_Box>(7);
  m_Edit.m_Selection.SelectOnly(7, Level());
  m_Edit.m_lToolbar.resize(3);
  AddEntry(7, 1, 600, 40, 32);
  m_Edit.m_pActiveEntry = nullptr;
  Press(595, 40);
  Move(500, 100);
  EXPECT_EQ(box->m_iAngle, 785398);
  Move(400, 300);
  EXPECT_EQ(box->m_iAngle, 5497787) << "pointing left: seven eighths, wrapped into a turn";
}

TEST_F(EditInputTest, TheWheelStepsThroughTheEditorZoomsUpToTheEnds)
{
  const CGameCamera& camera = GetGameState().m_Camera;
  const struct
  {
    float from;
    uint32_t bit;
    float to;
  } rows[] = {{1.0f, BUTTON_WHEEL_UP, 1.25f},   {1.0f, BUTTON_WHEEL_DOWN, 0.8f}, {0.3f, BUTTON_WHEEL_UP, 0.33333334f},
              {3.0f, BUTTON_WHEEL_UP, 3.0f},    {0.0092f, BUTTON_WHEEL_DOWN, 0.0092f}};
  for (const auto& row : rows)
  {
    SetCamera(0.0f, 0.0f, row.from);
    m_Edit.m_bPickRefresh = false;
    m_Edit.OnButtonDown(row.bit, NoEvent());
    EXPECT_FLOAT_EQ(camera.m_fEditorZoomTarget, row.to) << row.from;
    EXPECT_TRUE(m_Edit.m_bPickRefresh) << "paused: the pick image is drawn again";
  }
}

TEST_F(EditInputTest, APressIntoARunningLevelOnlyPausesItButAnEffectLevelIsEditedWhilePlaying)
{
  m_upApp->m_Config.m_bPaused = false;
  g_GameServices.m_bPaused = false;
  PaintPick(150, 50, 2);
  Press(150, 50);
  EXPECT_TRUE(g_GameServices.m_bPaused);
  EXPECT_TRUE(m_upApp->m_Config.m_bPaused);
  EXPECT_TRUE(m_Edit.m_bPickRefresh);
  EXPECT_TRUE(m_Edit.m_Selection.m_lPending.empty()) << "the press picks nothing";
  EXPECT_EQ(m_Edit.m_pActiveEntry, nullptr);
  Release();

  auto* info = AsLevelInfo(Level().m_pLevelInfo);
  ASSERT_NE(info, nullptr);
  info->m_uLevelType = kLevelInfoTypeFx;
  m_upApp->m_Config.m_bPaused = false;
  g_GameServices.m_bPaused = false;
  Press(150, 50);
  EXPECT_FALSE(g_GameServices.m_bPaused);
  EXPECT_EQ(m_Edit.m_Selection.m_lPending, (std::vector<int32_t>{2}));
  EXPECT_EQ(ActiveIndex(), 0);
}

TEST_F(EditInputTest, PressesOnTheBorderOutsideOrWithSpaceHeldPickNothing)
{
  PaintPick(150, 50, 2);
  Paint(m_Edit.m_PickImage, 0, 0, kViewWidth, 1, 0xFF000002u);
  const struct
  {
    int32_t x, y;
    bool space;
    int32_t pending;
  } rows[] = {{150, 50, false, 2}, {150, 50, true, -1}, {10, 0, false, -1}, {-5, 50, false, -1},
              {kViewWidth, 50, false, -1}, {300, 300, false, 0}};
  for (const auto& row : rows)
  {
    Keys().m_abKeys[KEY_SPACE] = row.space ? 1 : 0;
    m_Edit.m_Selection.ClearPending(Level());
    m_Edit.m_pActiveEntry = nullptr;
    m_Edit.m_iLastPressFrame = -1000;
    Press(row.x, row.y);
    EXPECT_EQ(m_Edit.m_Selection.m_lPending, (std::vector<int32_t>{row.pending})) << row.x << "," << row.y;
    EXPECT_EQ(ActiveIndex(), 0) << "the press pans";
    Release();
  }
  // Hovering with space held ignores objects too.
  Keys().m_abKeys[KEY_SPACE] = 1;
  m_Edit.m_pActiveEntry = nullptr;
  Move(150, 50);
  EXPECT_EQ(m_Edit.m_iHoveredId, -1);
  Keys().m_abKeys[KEY_SPACE] = 0;
  Move(150, 50);
  EXPECT_EQ(m_Edit.m_iHoveredId, 2);
}

// While the game runs nothing is hovered, so its frames show no edit tint;
// paused, the object under the pointer is.
TEST_F(EditInputTest, WhileTheGameRunsThePointerHoversNothing)
{
  PaintPick(150, 50, 2);
  m_Edit.m_pActiveEntry = nullptr;
  m_upApp->m_Config.m_bPaused = false;
  g_GameServices.m_bPaused = false;
  m_Edit.UpdateHover(CIntPoint{150, 50});
  EXPECT_EQ(m_Edit.m_iHoveredId, -1) << "running";
  m_upApp->m_Config.m_bPaused = true;
  g_GameServices.m_bPaused = true;
  m_Edit.UpdateHover(CIntPoint{150, 50});
  EXPECT_EQ(m_Edit.m_iHoveredId, 2) << "paused";
}

TEST_F(EditInputTest, ADragWhoseObjectAnUndoTookAwayEndsWithoutTouchingAnything)
{
  // A circle added in its own step, selected and being resized.
  auto added = CreateObjectById(2, &Level());
  added->m_iX = 260;
  added->m_iY = 260;
  int32_t id = -1;
  Level().AddObject(id, added, &m_Edit.m_Selection);
  Level().m_Undo.CommitAction("Add", &m_Edit.m_Selection);
  m_Edit.m_Selection.SelectOnly(id, Level());
  AddEntry(3, 1, 100, 100, 32);
  Press(95, 100);
  Move(120, 100);
  ASSERT_EQ(dynamic_cast<CObject_Circle&>(*added).m_iRadius, 48);

  m_Edit.UndoRedo(true);
  ASSERT_EQ(Find(id), nullptr);
  const std::string before = ObjectsJson();
  const size_t steps = Level().m_Undo.m_lSteps.size();
  const size_t changes = Level().m_Undo.m_lChanges.size();
  // The selection may still name it, even first.
  const std::vector<int32_t> stale = {id, 1};
  m_Edit.m_Selection.m_lSelected = stale;
  Move(150, 100);
  Move(60, 100);
  Release();
  EXPECT_EQ(ObjectsJson(), before);
  EXPECT_EQ(Level().m_Undo.m_lSteps.size(), steps);
  EXPECT_EQ(Level().m_Undo.m_lChanges.size(), changes);
  EXPECT_EQ(Object<CObject_Circle>(1)->m_iRadius, 11);
}

TEST_F(EditInputTest, PressingTheDeleteSpotOfAnImpulseRemovesItInOneStep)
{
  CObject* source = Find(4);
  source->m_lImpulses.push_back(CImpulse{5, "onenter", "open"});
  source->m_lImpulses.push_back(CImpulse{2, "onleave", "close"});
  CEdit::CImpulseLabel label;
  label.m_pSource = source;
  label.m_pTarget = Find(2);
  label.m_iImpulseIndex = 1;
  label.m_fMiddleX = 200.0f;
  label.m_fMiddleY = 100.0f;
  m_Edit.m_lImpulseLabels.push_back(std::move(label));
  const size_t steps = Level().m_Undo.m_lSteps.size();
  Press(205, 95);
  ASSERT_EQ(source->m_lImpulses.size(), 1u);
  EXPECT_EQ(source->m_lImpulses[0].m_sOutput, "onenter");
  EXPECT_TRUE(m_Edit.m_bRestartPending);
  ASSERT_EQ(Level().m_Undo.m_lSteps.size(), steps + 1);
  EXPECT_EQ(Level().m_Undo.m_lSteps.back().m_sName, "Delete impulse 'onleave -> close'");
  EXPECT_TRUE(m_Edit.m_Selection.m_lPending.empty()) << "the press ends at the label";
}

TEST_F(EditInputTest, TheToolbarFadesInNearALabelledButtonAndOutElsewhere)
{
  CEdit::CToolbarEntry& pause = AddEntry(9, 0, 100, 100, 32);
  pause.m_pButton->m_Label.Create(40, 12, ImageFormat_BGRA, ImageFlag_KeepPixels);
  const CFixedFade& fade = m_Edit.m_ToolbarFade;
  const struct
  {
    int32_t frame;
    int32_t x, y;
    int32_t target, end;
  } rows[] = {
    {100, 185, 15, 0x10000, 105}, // 85 pixels away on both axes: near
    {102, 186, 100, 0, 107},      // 86 on one axis: not near; fades out from where it got
    {104, 500, 400, 0, 107},      // already fading out and ending within 5 frames
    {105, 100, 100, 0x10000, 110},
  };
  for (const auto& row : rows)
  {
    g_GameServices.m_iFrameNumber = row.frame;
    Move(row.x, row.y);
    EXPECT_EQ(fade.m_iTargetValue, row.target) << row.frame;
    EXPECT_EQ(fade.m_iEndTick, row.end) << row.frame;
  }
  // The fade-out began at 2/5 of 1.0 (26214) and ran 3 of its 5 frames.
  EXPECT_EQ(fade.m_iStartValue, 26214 - 26214 * 3 / 5) << "the fade-in starts at the fade-out's value";
}
