/*
 * Exercises the game camera held in the global game state, with a 1280 x 720 screen assumed by the
 * literals 640 and 360. The fixture links a level and its main ball to that state; tests then push
 * camera objects onto the stack, set the tick counter and call Evaluate, which fills in a view. A
 * view holds a screen offset in x and y and the zoom in z, so the world point at the screen centre
 * is ((x + 640) / zoom, (y + 360) / zoom). Stack blends and timed shakes run on ticks, while the
 * editor transition runs on the frame number. Later tests cover resizing, shakes, the camera
 * matrix and camera bounds.
 */
#include "Kestrune_Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "GameStateTestUtil.h"
#include "Kestrune_Level.h"
#include "LevelTestUtil.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectCamera.h"

namespace
{
// Ticks are written as offsets from this, so the expected end ticks hold whatever the first tick
// is.
constexpr int32_t kNow = CGameState::kFirstTick;
constexpr float kW = 1280.0f;
constexpr float kH = 720.0f;

// A camera object that wants a zoom and puts the view where it is told.
class CFixedCamera : public CObject, public CCameraObject
{
public:
  CFixedCamera(float zoom, const CVector3& view) : m_fZoom(zoom), m_View(view) {}
  float GetCameraZoom() const override { return m_fZoom; }
  // Overwrites the whole view, zoom included, and ignores the size, so a blend in these tests has
  // exactly known end points.
  bool ConstrainView(CVector3& view, const CVector2&, bool applyOffset) override
  {
    // Holds the flag of the latest call only.
    m_bOffsetAsked = applyOffset;
    view = m_View;
    return m_bInside;
  }
  // On true the entry has been stored here and Push adds nothing to the stack; on false Push
  // carries on with the stack itself.
  bool TakeContinuation(const CCameraEntry& entry) override
  {
    if (!m_bTakesContinuation)
      return false;
    m_Continuation = entry;
    return true;
  }

  float m_fZoom;
  CVector3 m_View;
  // Stays true throughout these tests, so this camera never reports a view as outside.
  bool m_bInside = true;
  bool m_bOffsetAsked = false;
  bool m_bTakesContinuation = false;
  CCameraEntry m_Continuation;
};

// Allows a hundredth of a pixel for position but far less for zoom, because a zoom error is
// multiplied by world coordinates in the thousands.
void ExpectView(const CVector3& view, float x, float y, float zoom)
{
  EXPECT_NEAR(view.x, x, 0.01f);
  EXPECT_NEAR(view.y, y, 0.01f);
  EXPECT_NEAR(view.z, zoom, 1e-5f);
}

class CameraTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Comes first so that nothing an earlier test left in the shared state survives into the links
    // made below.
    ResetGameStateForTest();
    m_Level.m_sName = "meadow";
    m_Ball.m_pLevel = &m_Level;
    m_Level.m_pMainBall = &m_Ball;
    // The level is a member of the fixture, so the fixture and not the game state decides when it
    // is destroyed.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }
  // GoogleTest runs this before the fixture's members are destroyed, so the level and ball still
  // exist while the state is reset.
  void TearDown() override { ResetGameStateForTest(); }
  CGameCamera& Camera() { return GetGameState().m_Camera; }

  CLevel m_Level;
  CObject m_Ball;
};
} // namespace

TEST_F(CameraTest, PushReusesAnEntryOfTheSameTickAndIgnoresTheTopObject)
{
  CFixedCamera a(1.0f, {}), b(1.0f, {}), c(1.0f, {});
  a.m_pLevel = b.m_pLevel = c.m_pLevel = &m_Level;
  Camera().Push(&a, 30);
  ASSERT_EQ(Camera().m_lStack.size(), 1u);
  // The end tick is the push tick plus the blend length.
  EXPECT_EQ(Camera().m_lStack[0].m_iEndTick, kNow + 30);
  Camera().Push(&b, 10); // same tick: replaces the top entry
  ASSERT_EQ(Camera().m_lStack.size(), 1u);
  EXPECT_EQ(Camera().m_lStack[0].m_pObject, &b);
  EXPECT_EQ(Camera().m_lStack[0].m_iBlendTicks, 10);
  GetGameState().m_iTickCounter = kNow + 3;
  Camera().Push(&b, 50); // already on top: its blend does not restart
  // A restarted blend would end at kNow + 53; the entry still ends at kNow + 10 from the push
  // before.
  EXPECT_EQ(Camera().m_lStack[0].m_iEndTick, kNow + 10);
  // The tick is now kNow + 3 and the top entry dates from kNow, so this push adds an entry instead
  // of replacing one.
  Camera().Push(&c, 20);
  ASSERT_EQ(Camera().m_lStack.size(), 2u);
  EXPECT_EQ(Camera().m_lStack[1].m_pObject, &c);
  EXPECT_EQ(Camera().m_lStack[1].m_iEndTick, kNow + 23);
  // A focus camera with its end pending takes the next camera instead.
  c.m_bTakesContinuation = true;
  GetGameState().m_iTickCounter = kNow + 5;
  Camera().Push(&a, 12);
  // Still b and c: a went into c's continuation, with its end tick worked out from the current
  // tick, 5 + 12 = 17.
  EXPECT_EQ(Camera().m_lStack.size(), 2u);
  EXPECT_EQ(c.m_Continuation.m_pObject, &a);
  EXPECT_EQ(c.m_Continuation.m_iEndTick, kNow + 17);
  // Removing keeps the order of the rest.
  Camera().RemoveEntry(0);
  ASSERT_EQ(Camera().m_lStack.size(), 1u);
  EXPECT_EQ(Camera().m_lStack[0].m_pObject, &c);
}

TEST_F(CameraTest, ABlendBetweenTwoViewsPassesThroughTheEasedMidpoint)
{
  // a shows (0, 0) at zoom 1, b (1000, 500) at zoom 2: screen centres
  // (640, 360) and (820, 430) in world pixels.
  CFixedCamera a(1.0f, {0.0f, 0.0f, 1.0f});
  CFixedCamera b(2.0f, {1000.0f, 500.0f, 2.0f});
  a.m_pLevel = b.m_pLevel = &m_Level;
  Camera().Push(&a, 0);
  // Moves off a's tick, since a push in the same tick would replace a and leave nothing to blend
  // from.
  GetGameState().m_iTickCounter = kNow + 5;
  Camera().Push(&b, 20);
  struct Case
  {
    int32_t at; // ticks after b's push
    float s;    // (3 - 2p) p^2
  };
  // With p = at / 20, tick 5 gives p = 0.25 and s = (3 - 0.5) x 0.0625 = 0.15625; tick 15 mirrors
  // it at 1 - 0.15625.
  const Case cases[] = {{0, 0.0f}, {5, 0.15625f}, {10, 0.5f}, {15, 0.84375f}, {20, 1.0f}};
  for (const Case& c : cases)
  {
    GetGameState().m_iTickCounter = kNow + 5 + c.at;
    CVector3 view;
    Camera().Evaluate(view);
    // The reciprocal of the zoom is what blends linearly in s, from 1 to 0.5. At s = 0.5 it is
    // 0.75, so the zoom is 4/3 and not 1.5.
    const float zoom = 1.0f / ((0.5f - 1.0f) * c.s + 1.0f);
    const float cx = 640.0f + (820.0f - 640.0f) * c.s;
    const float cy = 360.0f + (430.0f - 360.0f) * c.s;
    SCOPED_TRACE(c.at);
    // Turns the blended world centre back into a screen offset with the blended zoom; blending the
    // offsets directly would give other positions.
    ExpectView(view, cx * zoom - 640.0f, cy * zoom - 360.0f, zoom);
    EXPECT_TRUE(b.m_bOffsetAsked);
  }
  // The midpoint itself: zoom 4/3 and the centre halfway.
  GetGameState().m_iTickCounter = kNow + 15;
  CVector3 mid;
  Camera().Evaluate(mid);
  ExpectView(mid, 730.0f * 4.0f / 3.0f - 640.0f, 395.0f * 4.0f / 3.0f - 360.0f, 4.0f / 3.0f);
  // Once b has blended in, a is dropped and b alone gives the view.
  GetGameState().m_iTickCounter = kNow + 26;
  CVector3 after;
  Camera().Evaluate(after);
  ASSERT_EQ(Camera().m_lStack.size(), 1u);
  EXPECT_EQ(Camera().m_lStack[0].m_pObject, &b);
  ExpectView(after, 1000.0f, 500.0f, 2.0f);
}

TEST_F(CameraTest, WithoutBlendTicksANewEntryTakesOverAtOnce)
{
  CFixedCamera a(1.0f, {0.0f, 0.0f, 1.0f});
  CFixedCamera b(2.0f, {300.0f, 200.0f, 2.0f});
  a.m_pLevel = b.m_pLevel = &m_Level;
  Camera().Push(&a, 0);
  GetGameState().m_iTickCounter = kNow + 1;
  Camera().Push(&b, 0);
  CVector3 view;
  // Evaluated in the very tick of the push: a blend of zero length must count as finished already.
  Camera().Evaluate(view);
  ExpectView(view, 300.0f, 200.0f, 2.0f);
}

TEST_F(CameraTest, TheFollowCameraChasesTheBallAtMostTwoHundredPixelsPerAxis)
{
  // Empty stack: zoom H x 0.00125 = 0.9, rate 0.2.
  struct Case
  {
    float ballX;
    float moved; // follow x after one frame from a centred start
  };
  // The distance is scaled by the zoom, then clamped, then multiplied by the rate. 50 world pixels
  // give 45 on screen and a move of 9; 1000 give 900, clamped to 200, and a move of 40.
  const Case cases[] = {{1000.0f, 0.0f}, {1050.0f, 45.0f * 0.2f}, {2000.0f, 200.0f * 0.2f}, {-3000.0f, -200.0f * 0.2f}};
  for (const Case& c : cases)
  {
    // Centres the follow camera on the world point (1000, 500), which makes the first case a ball
    // already in the centre.
    Camera().m_Follow = CVector3{0.9f * 1000.0f - 640.0f, 0.9f * 500.0f - 360.0f, 0.9f};
    m_Ball.m_iX = static_cast<int32_t>(c.ballX);
    m_Ball.m_iY = 500;
    CVector3 view;
    Camera().Evaluate(view);
    EXPECT_NEAR(Camera().m_Follow.x - (0.9f * 1000.0f - 640.0f), c.moved, 0.01f) << c.ballX;
    EXPECT_NEAR(Camera().m_Follow.y, 0.9f * 500.0f - 360.0f, 0.01f);
    ExpectView(view, Camera().m_Follow.x, Camera().m_Follow.y, 0.9f);
  }
  // A ball 1000 pixels away: many frames of at most 40 pixels each.
  Camera().m_Follow = CVector3{0.0f, 0.0f, 0.9f};
  m_Ball.m_iX = static_cast<int32_t>((1000.0f + 640.0f) / 0.9f);
  m_Ball.m_iY = static_cast<int32_t>(360.0f / 0.9f);
  CVector3 view;
  for (int frame = 1; frame <= 5; ++frame)
  {
    // The tick counter stands still here, so the follow camera advances once per call of Evaluate
    // and not once per tick.
    Camera().Evaluate(view);
    // After five frames about 800 pixels are still left, so the clamp applies in each of them and
    // the steps stay equal.
    EXPECT_NEAR(Camera().m_Follow.x, 40.0f * frame, 0.5f);
  }
}

TEST_F(CameraTest, TheTopCameraBoundsTrackingSpeedSetsTheRate)
{
  CObject_Camera_Bound bound;
  bound.m_pLevel = &m_Level;
  bound.m_iX = 0;
  bound.m_iY = 0;
  // Large enough that the box edges do not touch the view, which leaves the tracking rate as the
  // only effect measured.
  bound.m_HalfSize = CIntPair{100000, 100000};
  bound.m_fScale = 1.25f; // zoom 720 / 800 = 0.9, the empty stack's
  bound.m_iTrackingSpeed = 50;
  bound.m_bAutoSetActive = false;
  Camera().Push(&bound, 0);
  Camera().m_Follow = CVector3{0.0f, 0.0f, 0.9f};
  m_Ball.m_iX = 5000;
  m_Ball.m_iY = static_cast<int32_t>(360.0f / 0.9f);
  CVector3 view;
  Camera().Evaluate(view);
  // The ball is 5000 x 0.9 - 640 = 3860 pixels away, clamped to 200; speed 50 gives rate 0.1, half
  // that of the empty stack.
  EXPECT_NEAR(Camera().m_Follow.x, 200.0f * 0.1f, 0.01f);
}

TEST_F(CameraTest, ACameraBoundKeepsTheViewInsideItsBox)
{
  // Box 2000 x 1200 around (2000, 1000): zoom 0.64 shows exactly its width,
  // so the view is centred horizontally, and held inside vertically.
  CObject_Camera_Bound bound;
  bound.m_pLevel = &m_Level;
  bound.m_iX = 2000;
  bound.m_iY = 1000;
  bound.m_HalfSize = CIntPair{1000, 600};
  // Fitting the width needs 1280 / 2000 = 0.64 and the height 720 / 1200 = 0.6. The larger zoom
  // wins, as the smaller would show world beyond the sides.
  EXPECT_FLOAT_EQ(bound.GetCameraZoom(), 0.64f);
  Camera().Push(&bound, 0);
  struct Case
  {
    int32_t ballX, ballY;
    float y;
  };
  // At zoom 0.64 the view's y can range from 400 x 0.64 = 256 to 1600 x 0.64 - 720 = 304. The
  // first ball asks for 280 and gets it; the others ask for -72 and 657.6 and are clamped.
  const Case cases[] = {
    {1500, 1000, 0.64f * 1000.0f - 360.0f}, // inside the band: follows the ball
    {2900, 450, 400.0f * 0.64f},            // near the top edge: held at the top
    {1100, 1590, 1600.0f * 0.64f - 720.0f}, // near the bottom
  };
  for (const Case& c : cases)
  {
    m_Ball.m_iX = c.ballX;
    m_Ball.m_iY = c.ballY;
    // Starts the follow camera already on the ball, so the result shows the clamping alone without
    // any chasing lag.
    Camera().m_Follow = CVector3{0.64f * c.ballX - 640.0f, 0.64f * c.ballY - 360.0f, 0.64f};
    CVector3 view;
    Camera().Evaluate(view);
    SCOPED_TRACE(c.ballY);
    ExpectView(view, 2000.0f * 0.64f - 640.0f, c.y, 0.64f);
  }
}

TEST_F(CameraTest, TheCameraRecordsTheVisibleWorldRectangleForStreaming)
{
  Camera().m_Follow = CVector3{90.0f, 45.0f, 0.9f};
  m_Ball.m_iX = static_cast<int32_t>((90.0f + 640.0f) / 0.9f);
  m_Ball.m_iY = static_cast<int32_t>((45.0f + 360.0f) / 0.9f);
  CVector3 view;
  Camera().Evaluate(view);
  const CIntRect rect = GetLevelHandler().m_ViewRect;
  // The rectangle is in world pixels: the view's edges divided by the zoom and rounded to nearest.
  // Here left is about 90 / 0.9 = 100 and right about 1370 / 0.9 = 1522.
  EXPECT_EQ(rect.left, static_cast<int32_t>(std::lround(view.x / 0.9f)));
  EXPECT_EQ(rect.right, static_cast<int32_t>(std::lround((1280.0f + view.x) / 0.9f)));
  EXPECT_EQ(rect.bottom, static_cast<int32_t>(std::lround((720.0f + view.y) / 0.9f)));
}

TEST_F(CameraTest, EditorZoomStepsThroughItsTable)
{
  struct Case
  {
    float from;
    bool in;
    float to;
  };
  // A value between two entries, such as 0.7, goes to the neighbour in the asked direction. At
  // either end, or beyond it, the target stays as it is, even when the step points back towards
  // the table.
  const Case cases[] = {{0.8f, true, 1.0f},   {0.8f, false, 0.65f}, {3.0f, true, 3.0f},     {0.7f, true, 0.8f},
                        {0.7f, false, 0.65f}, {0.0092f, false, 0.0092f}, {0.005f, true, 0.005f}, {5.0f, false, 5.0f}};
  for (const Case& c : cases)
  {
    // Must be set before the step; otherwise the step would start from the current view and
    // overwrite the target under test.
    Camera().m_bEditorActive = true;
    Camera().m_fEditorZoomTarget = c.from;
    Camera().StepEditorZoom(c.in);
    EXPECT_FLOAT_EQ(Camera().m_fEditorZoomTarget, c.to) << c.from << (c.in ? " in" : " out");
  }
  // The first step copies the current view into the editor camera.
  Camera().m_bEditorActive = false;
  Camera().m_View = CVector3{10.0f, 20.0f, 0.5f};
  Camera().StepEditorZoom(true);
  EXPECT_TRUE(Camera().m_bEditorActive);
  EXPECT_FLOAT_EQ(Camera().m_fEditorZoom, 0.5f);
  // Only the target steps on from 0.5; the zoom itself still equals the copied view's, so the
  // picture does not jump.
  EXPECT_FLOAT_EQ(Camera().m_fEditorZoomTarget, 0.65f);
}

TEST_F(CameraTest, ResizingKeepsTheScreenCentreAndScalesTheZoom)
{
  Camera().m_View = CVector3{100.0f, 50.0f, 1.0f};
  Camera().m_Follow = CVector3{100.0f, 50.0f, 1.0f};
  Camera().m_fEditorZoom = 0.5f;
  Camera().RescaleOnResize(CIntPair{1280, 720}, CIntPair{1920, 1080});
  // Centre (740, 410) at zoom 1.5.
  ExpectView(Camera().m_View, 740.0f * 1.5f - 960.0f, 410.0f * 1.5f - 540.0f, 1.5f);
  ExpectView(Camera().m_Follow, 740.0f * 1.5f - 960.0f, 410.0f * 1.5f - 540.0f, 1.5f);
  EXPECT_FLOAT_EQ(Camera().m_fEditorZoom, 0.75f);
  // The target is scaled along with the zoom; a target left behind would set the editor camera
  // zooming after a resize.
  EXPECT_FLOAT_EQ(Camera().m_fEditorZoomTarget, 0.75f);
}

TEST_F(CameraTest, TheEditorCameraBlendsBackIntoTheGameView)
{
  g_GameServices.m_bEditorEnabled = true;
  g_GameServices.m_iFrameNumber = 10000;
  Camera().m_View = CVector3{1000.0f, 500.0f, 2.0f};
  Camera().m_EditorView = CVector3{0.0f, 0.0f, 1.0f};
  Camera().m_fEditorZoom = 1.0f;
  // Equal to the current zoom, so no zoom step is under way and the editor view comes back
  // unchanged.
  Camera().m_fEditorZoomTarget = 1.0f;
  Camera().m_bEditorActive = true;
  CVector3 view;
  ExpectView(Camera().GetView(view, true), 0.0f, 0.0f, 1.0f);
  Camera().m_bEditorActive = false;
  // At frame 10000, 10 of the 20 frames remain, so the eased blend is at its midpoint and gives
  // the same view as the midpoint of the stack blend above.
  Camera().m_iEditorTransitionEnd = 10010;
  Camera().m_iEditorTransitionDuration = 20;
  Camera().GetView(view, true);
  ExpectView(view, 730.0f * 4.0f / 3.0f - 640.0f, 395.0f * 4.0f / 3.0f - 360.0f, 4.0f / 3.0f);
  g_GameServices.m_iFrameNumber = 10011;
  ExpectView(Camera().GetView(view, true), 1000.0f, 500.0f, 2.0f);
}

TEST_F(CameraTest, AShakeImpulseAddsInQuadratureAndDecaysToNothing)
{
  Camera().AddShake(3.0f);
  EXPECT_FLOAT_EQ(Camera().m_fShakeAmplitude, 3.0f);
  // Clears the first impulse; with it still there the two below would add up to the root of 9 + 9
  // + 16, about 5.83, and not 5.
  Camera().ResetForLevel();
  Camera().AddShake(3.0f);
  Camera().AddShake(4.0f);
  EXPECT_FLOAT_EQ(Camera().m_fShakeAmplitude, 5.0f);
  int ticks = 0;
  float amplitude = Camera().m_fShakeAmplitude;
  // The count limit ends the loop if the amplitude should never be set to exactly zero.
  while (Camera().m_fShakeAmplitude != 0.0f && ticks < 1000)
  {
    Camera().DecayShake();
    // The last tick is left out of the check because there the amplitude is set to zero instead of
    // being multiplied by 0.95.
    if (Camera().m_fShakeAmplitude != 0.0f)
    {
      EXPECT_FLOAT_EQ(Camera().m_fShakeAmplitude, amplitude * 0.95f);
    }
    amplitude = Camera().m_fShakeAmplitude;
    ++ticks;
  }
  EXPECT_EQ(ticks, 122) << "5 x 0.95^n first falls below 0.01 at n = 122";
  // Without amplitude the offsets fall by 0.8 per tick and nothing kicks.
  for (int tick = 0; tick < 5; ++tick)
  {
    const float x = Camera().m_fShakeX;
    const float y = Camera().m_fShakeY;
    Camera().DecayShake();
    EXPECT_FLOAT_EQ(Camera().m_fShakeX, x * 0.8f);
    EXPECT_FLOAT_EQ(Camera().m_fShakeY, y * 0.8f);
  }
  for (int tick = 0; tick < 500; ++tick)
    Camera().DecayShake();
  EXPECT_LT(std::fabs(Camera().m_fShakeX), 1e-30f);
  EXPECT_LT(std::fabs(Camera().m_fShakeY), 1e-30f);
}

TEST_F(CameraTest, ATimedShakeReplacesOnlyAWeakerOneAndFadesOut)
{
  Camera().StartTimedShake(0.01f, 100, kNow);
  // The strength falls linearly to zero over the duration, so half of it is left at half time.
  EXPECT_FLOAT_EQ(Camera().GetTimedShakeStrength(kNow + 50), 0.005f);
  Camera().StartTimedShake(0.004f, 10, kNow + 50); // weaker than what is left
  EXPECT_EQ(Camera().m_iTimedShakeStart, kNow);
  // Compared with the 0.005 still left and not with the original 0.01, so 0.006 is strong enough
  // to replace the running shake.
  Camera().StartTimedShake(0.006f, 10, kNow + 50);
  EXPECT_EQ(Camera().m_iTimedShakeStart, kNow + 50);
  EXPECT_FLOAT_EQ(Camera().GetTimedShakeStrength(kNow + 60), 0.0f);
  // The view moves by at most the remaining strength times the width.
  CVector3 view{100.0f, 100.0f, 1.0f};
  Camera().ApplyShake(view, kNow + 55, kW);
  // Half of the 10 ticks have passed, leaving strength 0.003, or 3.84 pixels at this width; the
  // extra 0.01 absorbs rounding.
  EXPECT_LE(std::fabs(view.x - 100.0f), 0.003f * kW + 0.01f);
  EXPECT_LE(std::fabs(view.y - 100.0f), 0.003f * kW + 0.01f);
  Camera().StopTimedShake();
  view = CVector3{100.0f, 100.0f, 1.0f};
  Camera().ApplyShake(view, kNow + 55, kW);
  ExpectView(view, 100.0f, 100.0f, 1.0f);
  // The impulse offsets move x by the width and y by 0.3 of it.
  Camera().m_fShakeX = 0.01f;
  Camera().m_fShakeY = 0.01f;
  Camera().ApplyShake(view, kNow + 55, kW);
  ExpectView(view, 100.0f + 12.8f, 100.0f + 3.84f, 1.0f);
}

TEST_F(CameraTest, TheCameraMatrixPutsTheScreenCentreOnTheAxis)
{
  const CVector3 view{100.0f, 50.0f, 2.0f};
  CMatrix4 matrix;
  MakeCameraMatrix(matrix, view, kW, kH, 0.0f);
  // The world point at the screen centre.
  const CVector3 centre = Matrix4TransformPoint(matrix, CVector3{370.0f, 205.0f, 0.0f});
  const float eye = 720.0f / (224.0f * 2.0f); // in front of the eye at -4 + 4 - h / (224 zoom)
  EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
  EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
  EXPECT_NEAR(centre.z, eye, 1e-5f);
  // 447.5 world pixels to the right are one unit to the right.
  const CVector3 right = Matrix4TransformPoint(matrix, CVector3{370.0f + 447.5f, 205.0f, 0.0f});
  EXPECT_NEAR(right.x, 1.0f, 1e-5f);
  EXPECT_NEAR(right.z, eye, 1e-5f);
  // A full tilt turns the picture by 36 degrees about the vertical, either way.
  CMatrix4 left, other;
  MakeCameraMatrix(left, view, kW, kH, 1.0f);
  MakeCameraMatrix(other, view, kW, kH, -1.0f);
  const CVector3 a = Matrix4TransformPoint(left, CVector3{370.0f + 447.5f, 205.0f, 0.0f});
  const CVector3 b = Matrix4TransformPoint(other, CVector3{370.0f + 447.5f, 205.0f, 0.0f});
  // The point lies one unit from the axis, so turning it 36 degrees leaves x at the cosine for
  // both signs, while its depth shifts by the sine in opposite directions.
  EXPECT_NEAR(a.x, std::cos(3.14159265f / 5.0f), 1e-5f);
  EXPECT_NEAR(b.x, std::cos(3.14159265f / 5.0f), 1e-5f);
  EXPECT_NEAR(a.z - eye, -(b.z - eye), 1e-5f);
  // The absolute value leaves open which sign of tilt brings the right side nearer.
  EXPECT_NEAR(std::fabs(a.z - eye), std::sin(3.14159265f / 5.0f), 1e-5f);
}

TEST_F(CameraTest, ABallOutsideEveryCameraActivatesTheCameraBoundThatHoldsIt)
{
  CObject_Camera_Bound left, right;
  left.m_pLevel = right.m_pLevel = &m_Level;
  left.m_iX = 500;
  left.m_iY = 500;
  left.m_HalfSize = CIntPair{500, 500};
  right.m_iX = 1500;
  right.m_iY = 500;
  right.m_HalfSize = CIntPair{500, 500};
  // The boxes meet at x = 1000: left covers 0 to 1000 and right 1000 to 2000, so each ball
  // position below lies in just one of them.
  m_Level.m_lCameraBounds = {&left, &right};
  left.ActivateCamera();
  m_Ball.m_iX = 700;
  m_Ball.m_iY = 500;
  CVector3 view;
  Camera().Evaluate(view);
  EXPECT_EQ(Camera().m_lStack.size(), 1u) << "the ball is inside the camera on the stack";
  m_Ball.m_iX = 1200;
  // Needed for the size check below: in the tick of left's activation, a push would replace left's
  // entry instead of adding a second one.
  GetGameState().m_iTickCounter = kNow + 1;
  Camera().Evaluate(view);
  ASSERT_EQ(Camera().m_lStack.size(), 2u);
  EXPECT_EQ(Camera().m_lStack[1].m_pObject, &right);
  EXPECT_EQ(Camera().m_lStack[1].m_iEndTick, kNow + 1 + right.m_iTransitionTicks);
  // The bounds are locals and are destroyed before the fixture's level, so the level's list must
  // not keep their addresses.
  m_Level.m_lCameraBounds.clear();
}
