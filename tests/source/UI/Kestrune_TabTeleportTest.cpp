// The Tab teleport through the application's key handlers, on a current
// level with a real main ball: where the ball goes, whether it is held and
// what a release throws; Shift repeats, Ctrl drops an extra ball.

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>

#include "../GameStateTestUtil.h"
#include "../LevelTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_Render.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "UI/Kestrune_PauseMenu.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Input.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A 1000 x 1000 window showing the 1280 x 720 render letterboxed; the
// pointer at the window's middle, then at (0.6, 0.6) of it.
constexpr float kMiddle = 0.5f;
constexpr float kDragged = 0.6f;
// The camera at (100, 50) at zoom 2: view point p is world (p + (100, 50)) / 2.
const CVector3 kView{100.0f, 50.0f, 2.0f};
const CVector2 kStart{100.0f, 80.0f};

CInputEvent KeyEvent(uint8_t kind, uint8_t key)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_Key.m_uCode = key;
  return event;
}

class TabTeleportTest : public testing::Test
{
public:
  static void SetUpTestSuite() { InitObjectDefs(false); }

  void SetUp() override
  {
    ResetGameStateForTest();
    m_upGame = std::make_unique<CKestrune>(&m_System);
    m_System.m_DisplaySize = CIntPoint{1000, 1000};
    Game().m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    Game().m_Config.m_bCheatTabTeleportation = true;
    m_Level.m_sName = "meadow";
    m_Level.m_iMinX = m_Level.m_iMinY = -5000;
    m_Level.m_iMaxX = m_Level.m_iMaxY = 5000;
    m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
    m_Level.m_iActivityState = kLevelCurrent;
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    g_GameServices.m_pCurrentLevel = &m_Level;
    m_pBall = dynamic_cast<CObject_Ball*>(m_Level.SpawnBall(kStart, nullptr, BallStyle_Main, true));
    ASSERT_TRUE(m_pBall && m_pBall->m_pBody);
    GetGameState().m_Camera.m_View = kView;
    // The view pixels of the two pointer places, as the application maps
    // the window to the view; the drag between them; their world points.
    Point(kDragged, kDragged);
    const CIntPoint dragged = Game().GetMouseViewPosition();
    Point(kMiddle, kMiddle);
    const CIntPoint middle = Game().GetMouseViewPosition();
    ASSERT_EQ(middle.x, 640);
    ASSERT_GT(dragged.x, middle.x);
    m_Drag = CVector2{static_cast<float>(dragged.x - middle.x), static_cast<float>(dragged.y - middle.y)};
    m_PointerWorld = CVector2{(middle.x + kView.x) / kView.z, (middle.y + kView.y) / kView.z};
    m_DraggedWorld = CVector2{(dragged.x + kView.x) / kView.z, (dragged.y + kView.y) / kView.z};
  }
  void TearDown() override
  {
    m_Level.ResetRuntime();
    m_Level.m_pWorld.reset();
    m_upGame.reset();
    ResetGameStateForTest();
  }

  CKestrune& Game() { return *m_upGame; }
  CKestrune_PauseMenu& Menu() { return GetPauseMenu(); }
  void Point(float x, float y)
  {
    CInputEvent event;
    event.m_uKind = CInputEvent::Axis;
    event.m_afAxis[0] = x;
    event.m_afAxis[1] = y;
    Game().OnInputEvent(event);
  }
  void Hold(uint8_t key, bool down) { m_System.m_aInputStates[0].m_abKeys[key] = down ? 1 : 0; }
  void Tab(bool shift = false, bool ctrl = false)
  {
    Hold(KEY_LSHIFT, shift);
    Hold(KEY_RCONTROL, ctrl);
    Game().OnInputEvent(KeyEvent(CInputEvent::KeyDown, KEY_TAB));
    Hold(KEY_LSHIFT, false);
    Hold(KEY_RCONTROL, false);
  }
  void ReleaseTab() { Game().OnInputEvent(KeyEvent(CInputEvent::KeyUp, KEY_TAB)); }
  // A plain teleport, dragged and released: the throw is the drag x 8.
  void Throw()
  {
    Point(kMiddle, kMiddle);
    Tab();
    Point(kDragged, kDragged);
    ReleaseTab();
  }

  static CVector2 Position(const CObject* ball)
  {
    const b2Vec2 at = ball->m_pBody->GetPosition();
    return CVector2{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre};
  }
  static CVector2 Velocity(const CObject* ball)
  {
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
  }
  int BallCount() const
  {
    int n = 0;
    for (const auto* list : {&m_Level.m_lObjects, &m_Level.m_lRuntimeObjects})
      for (const std::shared_ptr<CObject>& object : *list)
        n += dynamic_cast<const CObject_Ball*>(object.get()) ? 1 : 0;
    return n;
  }

  CVector2 m_Drag, m_PointerWorld, m_DraggedWorld;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CLevel m_Level;
  CObject_Ball* m_pBall = nullptr;
};

void ExpectAt(const CVector2& got, const CVector2& want)
{
  EXPECT_NEAR(got.x, want.x, 0.01f);
  EXPECT_NEAR(got.y, want.y, 0.01f);
}
} // namespace

TEST_F(TabTeleportTest, TabMovesTheBallToThePointerAndHoldsItUntilTheReleaseThrowsIt)
{
  Game().Pause();
  Tab();
  ExpectAt(Position(m_pBall), m_PointerWorld);
  EXPECT_TRUE(Menu().m_bBallHeld);
  EXPECT_TRUE(Menu().m_bTeleportAiming);
  EXPECT_FALSE(Game().m_Config.m_bPaused) << "the teleport resumes";
  EXPECT_TRUE(GetFrameServices().IsBallDragActive()) << "the update holds it";

  Point(kDragged, kDragged);
  ReleaseTab();
  EXPECT_FALSE(Menu().m_bBallHeld);
  ExpectAt(Velocity(m_pBall), CVector2{m_Drag.x * 8.0f, m_Drag.y * 8.0f});
  EXPECT_EQ(m_pBall->m_pBody->GetAngularVelocity(), 0.0f);
  // A second release without a held ball changes nothing.
  m_pBall->m_pBody->SetLinearVelocity(b2Vec2(1.0f, 2.0f));
  ReleaseTab();
  EXPECT_EQ(m_pBall->m_pBody->GetLinearVelocity().x, 1.0f);
}

TEST_F(TabTeleportTest, TheEdgeCases)
{
  struct Row
  {
    const char* m_pName;
    void (*m_pfnAct)(TabTeleportTest&);
    CVector2 m_Position;  // of the main ball afterwards
    CVector2 m_Velocity;  // of the main ball afterwards
    bool m_bHeld;
    int m_iBalls;         // in the level afterwards
  };
  const CVector2 still{0.0f, 0.0f};
  const CVector2 thrown{m_Drag.x * 8.0f, m_Drag.y * 8.0f};
  const Row rows[] = {
      {"not being played",
       [](TabTeleportTest& t) {
         t.m_Level.m_iActivityState = kLevelActive;
         t.Tab();
         t.m_Level.m_iActivityState = kLevelCurrent;
       },
       kStart, still, false, 1},
      {"Shift before any Tab is a plain Tab", [](TabTeleportTest& t) { t.Tab(true); }, m_PointerWorld, still, true, 1},
      {"a release without moving leaves the ball at rest",
       [](TabTeleportTest& t) {
         t.m_pBall->m_pBody->SetLinearVelocity(b2Vec2(3.0f, 3.0f));
         t.Tab();
         t.ReleaseTab();
       },
       m_PointerWorld, still, false, 1},
      {"Shift repeats the last point and throw",
       [](TabTeleportTest& t) {
         t.Throw();
         t.Point(0.1f, 0.9f);
         t.Tab(true);
       },
       m_PointerWorld, thrown, false, 1},
      {"Ctrl drops an extra ball under the pointer",
       [](TabTeleportTest& t) {
         t.Point(kDragged, kDragged);
         t.Tab(false, true);
       },
       kStart, still, false, 2},
      {"Ctrl after a throw drops at the pointer without Shift",
       [](TabTeleportTest& t) {
         t.Throw();
         t.m_pBall->m_pBody->SetTransform(b2Vec2(1.0f, 0.8f), 0.0f);
         t.m_pBall->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
         t.Tab(false, true);
       },
       kStart, still, false, 2},
      {"velocity-teleport holds the ball where it is",
       [](TabTeleportTest& t) {
         t.Game().m_bVelocityTeleport = true;
         t.m_pBall->m_pBody->SetLinearVelocity(b2Vec2(3.0f, 3.0f));
         t.Tab();
       },
       kStart, CVector2{300.0f, 300.0f}, true, 1},
      {"velocity-teleport throws from where the ball is",
       [](TabTeleportTest& t) {
         t.Game().m_bVelocityTeleport = true;
         t.Throw();
       },
       kStart, thrown, false, 1},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    TearDown();
    SetUp();
    row.m_pfnAct(*this);
    ExpectAt(Position(m_pBall), row.m_Position);
    ExpectAt(Velocity(m_pBall), row.m_Velocity);
    EXPECT_EQ(Menu().m_bBallHeld, row.m_bHeld);
    EXPECT_EQ(BallCount(), row.m_iBalls);
    EXPECT_EQ(m_Level.m_pMainBall, m_pBall) << "the main ball stays the main ball";
  }
}

// The extra ball of Ctrl: at the pointer without a throw, or with Shift at
// the last point with the last throw; the main ball is never held.
TEST_F(TabTeleportTest, CtrlDropsTheExtraBallAtThePointerOrWithShiftAtTheLastPointWithTheLastThrow)
{
  auto extra = [&]() -> CObject* {
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
      if (object.get() != m_pBall && dynamic_cast<CObject_Ball*>(object.get()))
        return object.get();
    return nullptr;
  };
  Point(kDragged, kDragged);
  Tab(false, true);
  ASSERT_NE(extra(), nullptr);
  ExpectAt(Position(extra()), m_DraggedWorld);
  ExpectAt(Velocity(extra()), CVector2{0.0f, 0.0f});
  EXPECT_FALSE(Menu().m_bTeleportAiming);

  TearDown();
  SetUp();
  Throw();
  const CVector2 ball = Position(m_pBall);
  Point(0.9f, 0.1f);
  Tab(true, true);
  ASSERT_NE(extra(), nullptr);
  ExpectAt(Position(extra()), m_PointerWorld);
  ExpectAt(Velocity(extra()), CVector2{m_Drag.x * 8.0f, m_Drag.y * 8.0f});
  ExpectAt(Position(m_pBall), ball);
  EXPECT_FALSE(Menu().m_bBallHeld);
}

// A teleport inside the level drops a level waiting to be activated;
// closing the menu lets the ball go.
TEST_F(TabTeleportTest, ATeleportInsideTheLevelDropsThePendingLevelAndClosingTheMenuLetsGo)
{
  GetLevelHandler().m_spPendingLevel = std::make_shared<CLevel>();
  Tab();
  EXPECT_EQ(GetLevelHandler().m_spPendingLevel, nullptr);
  EXPECT_TRUE(Menu().m_bBallHeld);
  Menu().Close();
  EXPECT_FALSE(Menu().m_bBallHeld);

  // Outside the level, with the editor on, the next level is saved as the
  // resume level.
  GetLevelHandler().m_spPendingLevel = std::make_shared<CLevel>();
  m_Level.m_iMaxX = 0;
  Game().m_Config.m_bEditorEnabled = true;
  Tab();
  EXPECT_NE(GetLevelHandler().m_spPendingLevel, nullptr);
  EXPECT_TRUE(GetGameState().m_SaveState.m_bPendingSave);
  GetLevelHandler().m_spPendingLevel.reset();
}
