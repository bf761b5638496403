// The sample world's pinball table as shipped in data/levels/bumbleglen_table,
// loaded through the level handler from its JSON and played: the flipper
// buttons turn the paddles, a bumper kicks the dropped ball, and a ball in
// the drain comes back at the default spawner.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectChest.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectDestructible.h"
#include "Objects/Kestrune_ObjectEmber.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectGuides.h"
#include "Objects/Kestrune_ObjectLamp.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "Objects/Kestrune_ObjectSpinner.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr char kTable[] = "bumbleglen_table";
constexpr int32_t kLeftFlipperId = 11, kRightFlipperId = 12, kDrainId = 13, kSpawnerId = 10, kGateId = 32;

class SampleTableTest : public testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    g_GameServices.m_pResourceHandler = m_pResources.get();
    // The table on its map, as the game finds it.
    for (const char* name : {kTable, "_main_map"})
    {
      const std::string path = std::string("data/levels/") + name + "/level.json";
      CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
    }
    LogTailClear();
    GetLevelHandler().LoadLevel(kTable, true, false);
    m_pLevel = GetGameState().m_spCurrentLevel.get();
  }
  void TearDown() override
  {
    for (bool& held : GetGameInput().m_abHeld)
      held = false;
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    m_pResources.reset();
    m_pCwd.reset();
  }

  template <class T> T* Find(int32_t id) { return dynamic_cast<T*>(m_pLevel->FindById(id, true)); }
  static void Frame()
  {
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    GetGameState().AdvanceGameTime(false);
    GetGameState().Step();
  }
  CObject_Ball* Ball() const { return static_cast<CObject_Ball*>(m_pLevel->m_pMainBall); }
  static CVector2 At(const CObject_Ball& ball)
  {
    const b2Vec2 p = ball.m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }
  static float Speed(const CObject_Ball& ball) { return ball.m_pBody->GetLinearVelocity().Length() * kPixelsPerMetre; }
  // The ball's solid circle's radius in pixels.
  static float BallRadius(const CObject_Ball& ball)
  {
    for (const b2Fixture* f = ball.m_pBody->GetFixtureList(); f; f = f->GetNext())
      if (f->GetShape()->GetType() == b2Shape::e_circle && !f->IsSensor())
        return f->GetShape()->m_radius * kPixelsPerMetre;
    return 0.0f;
  }
  // Where the flipper's tip circle (its smaller one) is now, and its radius.
  static CVector2 FlipperTip(const CObject_Flipper_Basic& flipper, float& radius)
  {
    radius = 1.0e9f;
    CVector2 tip{0.0f, 0.0f};
    for (const b2Fixture* f = flipper.m_pBody->GetFixtureList(); f; f = f->GetNext())
    {
      if (f->GetShape()->GetType() != b2Shape::e_circle || f->GetShape()->m_radius * kPixelsPerMetre >= radius)
        continue;
      radius = f->GetShape()->m_radius * kPixelsPerMetre;
      const b2Vec2 at = flipper.m_pBody->GetWorldPoint(static_cast<const b2CircleShape*>(f->GetShape())->m_p);
      tip = CVector2{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre};
    }
    return tip;
  }
  // The ball put at the point with the velocity (pixels per second).
  void Place(const CVector2& at, const CVector2& velocity)
  {
    CObject_Ball* ball = Ball();
    ball->Teleport(at, 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(velocity.x * kMetresPerPixel, velocity.y * kMetresPerPixel));
    ball->m_pBody->SetAngularVelocity(0.0f);
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::unique_ptr<CKestrune_ResourceHandler> m_pResources;
  CLevel* m_pLevel = nullptr;
};
} // namespace

// Every kind the table places is real and read without a report; the ball
// starts at the default spawner with Bo on it.
TEST_F(SampleTableTest, TheTableLoadsEveryPieceWithoutAReportAndStartsTheBallAtTheSpawner)
{
  ASSERT_NE(m_pLevel, nullptr);
  ASSERT_EQ(m_pLevel->m_sName, kTable);
  EXPECT_EQ(LogTail().find("rror"), std::string::npos) << LogTail();
  EXPECT_EQ(LogTail().find("arning"), std::string::npos) << LogTail();
  EXPECT_TRUE(Find<CObject_Flipper_Basic>(kLeftFlipperId) && Find<CObject_Flipper_Basic>(kRightFlipperId));
  EXPECT_TRUE(Find<CObject_Lock_Drain>(kDrainId));
  EXPECT_TRUE(Find<CObject_Link_Gate>(kGateId));
  CObject_BallSpawner* spawner = Find<CObject_BallSpawner>(kSpawnerId);
  ASSERT_TRUE(spawner);
  EXPECT_EQ(m_pLevel->FindDefaultBallSpawner(CVector2{0.0f, 0.0f}), spawner);
  ASSERT_TRUE(Ball() && Ball()->m_pBody);
  const CVector2 at = At(*Ball());
  EXPECT_NEAR(at.x, static_cast<float>(spawner->m_iX), 20.0f);
  EXPECT_NEAR(at.y, static_cast<float>(spawner->m_iY), 20.0f);
}

// Held, each flipper button raises its own paddle (the left turns
// anticlockwise, the right clockwise) and released it falls back.
TEST_F(SampleTableTest, TheFlipperButtonsTurnTheirPaddlesAndReleaseThem)
{
  ASSERT_NE(m_pLevel, nullptr);
  auto* left = Find<CObject_Flipper_Basic>(kLeftFlipperId);
  auto* right = Find<CObject_Flipper_Basic>(kRightFlipperId);
  ASSERT_TRUE(left && right && left->m_pBody && right->m_pBody);
  const float leftRest = left->GetBodyAngle(), rightRest = right->GetBodyAngle();
  struct Case
  {
    int32_t action;
    CObject_Flipper_Basic* moved;
    CObject_Flipper_Basic* still;
    float sign;
  } cases[] = {{ACTION_FLIPPER_LEFT, left, right, -1.0f}, {ACTION_FLIPPER_RIGHT, right, left, 1.0f}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.action);
    const float rest = c.moved->GetBodyAngle(), stillRest = c.still->GetBodyAngle();
    GetGameInput().m_abHeld[c.action] = true;
    for (int i = 0; i < 10; ++i)
      Frame();
    EXPECT_NEAR((c.moved->GetBodyAngle() - rest) * c.sign, kFlipperRaisedAngle, 0.1f) << "raised";
    EXPECT_NEAR(c.still->GetBodyAngle(), stillRest, 0.01f) << "the other side stays down";
    GetGameInput().m_abHeld[c.action] = false;
    for (int i = 0; i < 10; ++i)
      Frame();
    EXPECT_NEAR(c.moved->GetBodyAngle(), rest, 0.1f) << "back at rest";
  }
  EXPECT_NEAR(left->GetBodyAngle(), leftRest, 0.1f);
  EXPECT_NEAR(right->GetBodyAngle(), rightRest, 0.1f);
}

// Left alone, the ball dropped from the spawner meets a bumper of the middle
// and is kicked, and with the flippers down it ends in the drain, which counts it
// and puts it back on the default spawner.
TEST_F(SampleTableTest, TheDroppedBallIsKickedByABumperDrainsAndRespawnsAtTheSpawner)
{
  ASSERT_NE(m_pLevel, nullptr);
  CObject_BumperCircle* bumpers[] = {Find<CObject_BumperCircle>(20), Find<CObject_BumperCircle>(21),
                                     Find<CObject_BumperCircle>(22)};
  CObject* drain = Find<CObject_Lock_Drain>(kDrainId);
  ASSERT_TRUE(bumpers[0] && bumpers[1] && bumpers[2] && drain && Ball());
  const int32_t drains = GetGameState().m_SaveState.m_iDrainCount;
  bool kicked = false, held = false, respawned = false;
  for (int tick = 0; tick < 60 * 60 && !respawned; ++tick)
  {
    Frame();
    CObject_Ball* ball = Ball();
    ASSERT_TRUE(ball && ball->m_pBody) << tick;
    for (const CObject_BumperCircle* bumper : bumpers)
      kicked = kicked || bumper->m_iBumpTick != 0;
    // Never out of the table's walls.
    const CVector2 at = At(*ball);
    ASSERT_TRUE(std::fabs(at.x) < 800.0f && std::fabs(at.y) < 450.0f) << tick << ": " << at.x << "," << at.y;
    // Only the drain holds the ball on this path.
    if (ball->m_pHolder == drain)
      held = true;
    else if (held)
    {
      respawned = true;
      const CVector2 at = At(*ball);
      const CObject* spawner = Find<CObject_BallSpawner>(kSpawnerId);
      EXPECT_NEAR(at.x, static_cast<float>(spawner->m_iX), 30.0f) << "back at the spawner";
      EXPECT_NEAR(at.y, static_cast<float>(spawner->m_iY), 30.0f);
    }
  }
  EXPECT_TRUE(kicked) << "no bumper of the middle kicked";
  EXPECT_TRUE(held) << "the ball never reached the drain";
  EXPECT_TRUE(respawned);
  EXPECT_EQ(GetGameState().m_SaveState.m_iDrainCount, drains + 1);
}

// The sound banks our tool makes hold an event for every sound id the
// table's kinds post: flips and releases, kicks, the gate, the stones, the
// drain and the locks, the camera focus's slow motion, the ball's hits,
// the lamps, the spinner and the runes.
TEST_F(SampleTableTest, TheToolsSoundBanksHoldAnEventForEverySoundTheTablePosts)
{
  const std::string tool = std::string(VANTRO_TOOLS_DIR) + "/make_sounds";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "make_sounds is not built beside the tests";
  ASSERT_EQ(Sys_SpawnProcess({tool, m_pCwd->Path()}, true, true), 0);
  const std::string info = CTestWorkingDir::Get("data/sounds/windows/soundbanksinfo.json");
  ASSERT_FALSE(info.empty());
  const struct
  {
    const char* name;
    uint32_t id;
  } posted[] = {
    {"flip left", kFlipperSoundFlipLeft},       {"flip right", kFlipperSoundFlipRight},
    {"release left", kFlipperSoundReleaseLeft}, {"release right", kFlipperSoundReleaseRight},
    {"bumper kick", kBumperKickSound},          {"bubble kick", kBumperBubbleKickSound},
    {"gate open", kGateOpenSound},              {"gate close", kGateCloseSound},
    {"stone hit", kDestructibleHitSound},       {"stone break", kDestructibleBreakSound},
    {"spike hit", kDestructibleSpikeHitSound},  {"slug kick", kDestructibleSlugKickSound},
    {"lock", kLockSoundLock},                   {"shoot", kLockSoundShoot},
    {"drain", kLockSoundDrain},                 {"respawn", kLockSoundRespawn},
    {"slow motion in", CObject_Camera_Focus::kSoundSlowMotionStart},  {"slow motion out", CObject_Camera_Focus::kSoundSlowMotionEnd},
    {"ball impact", kBallSoundImpact},          {"ball second impact", kBallSoundImpactSecond},
    {"lamp set", kLampSoundSet},                {"lamp complete", kLampSoundComplete},
    {"lamp reset", kLampSoundReset},            {"spinner trigger", kSpinnerSoundTrigger},
    {"rune spawn", kPickupSoundSpawn},          {"rune collect", kPickupSoundCollect},
    {"rune land", kPickupSoundLand},
  };
  for (const auto& sound : posted)
    EXPECT_NE(info.find("{\"Id\": \"" + std::to_string(sound.id) + "\""), std::string::npos) << sound.name;
}

// Left alone through several drains, the ball is never kept waiting: each
// time it comes out of the spawner it is down at the flippers within a few
// seconds, and once past them the drain takes it at once, holds it about a
// second and puts it back on the spawner.
TEST_F(SampleTableTest, EveryRespawnedBallReachesTheFlippersSoonAndTheDrainHoldsItAboutASecond)
{
  ASSERT_NE(m_pLevel, nullptr);
  CObject* drain = Find<CObject_Lock_Drain>(kDrainId);
  auto* left = Find<CObject_Flipper_Basic>(kLeftFlipperId);
  ASSERT_TRUE(drain && left && Ball());
  // Just above the flippers' pivots, and past their tips at rest.
  const float flippers = static_cast<float>(left->m_iY) - 40.0f;
  float tipRadius = 0.0f;
  const float belowTips = FlipperTip(*left, tipRadius).y;
  constexpr int kCycles = 4, kReachTicks = 4 * 60, kDrainTicks = 60, kToDrainTicks = 40;
  struct Cycle
  {
    int spawned = 0, reached = -1, below = -1, held = -1, released = -1;
  };
  std::vector<Cycle> cycles(1);
  for (int tick = 1; tick < 120 * 60 && static_cast<int>(cycles.size()) <= kCycles; ++tick)
  {
    Frame();
    CObject_Ball* ball = Ball();
    ASSERT_TRUE(ball && ball->m_pBody) << tick;
    Cycle& c = cycles.back();
    const CVector2 at = At(*ball);
    if (ball->m_pHolder == drain)
    {
      if (c.held < 0)
        c.held = tick;
      continue;
    }
    if (c.held >= 0)
    {
      c.released = tick;
      EXPECT_LT(std::fabs(at.y - static_cast<float>(Find<CObject_BallSpawner>(kSpawnerId)->m_iY)), 30.0f)
        << "back at the spawner";
      cycles.push_back(Cycle{tick});
      continue;
    }
    if (c.reached < 0 && at.y > flippers)
      c.reached = tick;
    if (c.below < 0 && at.y > belowTips)
      c.below = tick;
  }
  ASSERT_GT(static_cast<int>(cycles.size()), kCycles) << "the ball stopped draining";
  for (int i = 0; i < kCycles; ++i)
  {
    SCOPED_TRACE("ball " + std::to_string(i + 1));
    const Cycle& c = cycles[static_cast<size_t>(i)];
    ASSERT_GE(c.reached, 0);
    EXPECT_LE(c.reached - c.spawned, kReachTicks) << "ticks from the spawner to the flippers";
    ASSERT_GE(c.below, 0);
    EXPECT_LE(c.held - c.below, kToDrainTicks) << "ticks from below the flippers into the drain";
    EXPECT_NEAR(c.released - c.held, kDrainTicks, 6) << "ticks the drain holds the ball";
  }
}

// The gap between the flipper tips lets the ball through while the
// paddles rest and is narrower than the ball while they are up, so a ball
// falling down the middle drains when nobody flips and is struck back up
// by a flip in time.
TEST_F(SampleTableTest, AFlipInTimeSavesTheBallFallingDownTheMiddle)
{
  ASSERT_NE(m_pLevel, nullptr);
  auto* left = Find<CObject_Flipper_Basic>(kLeftFlipperId);
  auto* right = Find<CObject_Flipper_Basic>(kRightFlipperId);
  CObject* drain = Find<CObject_Lock_Drain>(kDrainId);
  ASSERT_TRUE(left && right && drain && Ball());
  const float ball = 2.0f * BallRadius(*Ball());
  ASSERT_GT(ball, 30.0f);
  auto gap = [&] {
    float r0 = 0.0f, r1 = 0.0f;
    const CVector2 a = FlipperTip(*left, r0), b = FlipperTip(*right, r1);
    return std::hypot(b.x - a.x, b.y - a.y) - r0 - r1;
  };
  float r = 0.0f;
  const float tipsAtRest = FlipperTip(*left, r).y;
  const float restGap = gap();
  for (int action : {ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT})
    GetGameInput().m_abHeld[action] = true;
  for (int i = 0; i < 12; ++i)
    Frame();
  const float raisedGap = gap();
  for (int action : {ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT})
    GetGameInput().m_abHeld[action] = false;
  for (int i = 0; i < 20; ++i)
    Frame();
  EXPECT_GT(restGap, ball * 1.15f) << "the ball cannot drain down the middle";
  EXPECT_LT(raisedGap, ball * 0.9f) << "raised, the tips leave the ball a way down the middle";

  const struct
  {
    bool flip;
    bool saved;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.flip ? "flipped" : "left alone");
    Place(CVector2{0.0f, tipsAtRest - 260.0f}, CVector2{0.0f, 150.0f});
    bool flipped = false, drained = false, rose = false;
    for (int tick = 0; tick < 3 * 60 && !drained && !rose; ++tick)
    {
      const CVector2 at = At(*Ball());
      // A good flip: when the ball is a ball's height above the tips.
      if (c.flip && !flipped && at.y > tipsAtRest - ball * 1.6f)
      {
        flipped = true;
        for (int action : {ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT})
          GetGameInput().m_abHeld[action] = true;
      }
      Frame();
      drained = Ball()->m_pHolder == drain;
      rose = flipped && Ball()->m_pBody->GetLinearVelocity().y * kPixelsPerMetre < -300.0f;
    }
    for (int action : {ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT})
      GetGameInput().m_abHeld[action] = false;
    EXPECT_EQ(drained, !c.saved);
    EXPECT_EQ(rose, c.saved) << "the flip did not send the ball back up";
    // Out of the drain and back in play for the next case.
    for (int tick = 0; tick < 3 * 60 && Ball()->m_pHolder; ++tick)
      Frame();
  }
}

// Every bumper of the table gives loot on its kicks (each blinks a guide
// arrow) and refills when it runs out, so it is drawn lit through any
// number of kicks instead of as a pale empty ring.
TEST_F(SampleTableTest, EveryBumperStaysLitThroughItsKicksAndBlinksItsArrow)
{
  ASSERT_NE(m_pLevel, nullptr);
  const struct
  {
    int32_t bumper;
    int32_t arrow;
  } cases[] = {{20, 82}, {21, 82}, {22, 83}, {33, 83}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE("bumper " + std::to_string(c.bumper));
    auto* bumper = Find<CObject_BumperCircle>(c.bumper);
    auto* arrow = Find<CObject_Guide_Arrow>(c.arrow);
    ASSERT_TRUE(bumper && arrow && Ball());
    EXPECT_GT(bumper->m_iLootLeft, 0) << "drawn depleted from the start";
    arrow->InputHide();
    int kicks = 0;
    for (int attempt = 0; attempt < 60 && kicks < 30; ++attempt)
    {
      const int32_t before = bumper->m_iBumpTick;
      // Dropped onto the bumper's crown, a little off its middle.
      Place(CVector2{static_cast<float>(bumper->m_iX) + ((attempt % 2) ? 6.0f : -6.0f),
                     static_cast<float>(bumper->m_iY - bumper->m_iRadius) - 30.0f},
            CVector2{0.0f, 200.0f});
      for (int tick = 0; tick < 30 && bumper->m_iBumpTick == before; ++tick)
        Frame();
      if (bumper->m_iBumpTick == before)
        continue;
      ++kicks;
      Frame();
      EXPECT_GT(bumper->m_iLootLeft, 0) << "depleted after kick " << kicks;
    }
    EXPECT_GE(kicks, 25) << "the dropped ball seldom met the bumper";
    EXPECT_EQ(arrow->m_iState, GuideArrow_Blinking) << "the kicks' loot blinks no arrow";
  }
}

// With the editor on, the table loads without the designer's report of
// unsnapped bounds: its camera bounds lie on the snapping grid.
TEST_F(SampleTableTest, TheTableLoadsInTheEditorWithoutAnUnsnappedBoundsReport)
{
  g_GameServices.m_bEditorEnabled = true;
  auto level = std::make_shared<CLevel_Kestrune>();
  level->m_sName = kTable;
  LogTailClear();
  ASSERT_TRUE(level->CLevelBase::Load());
  g_GameServices.m_bEditorEnabled = false;
  EXPECT_EQ(LogTail().find("unsnapped bounds"), std::string::npos) << LogTail();
  for (int32_t bound : {level->m_iMinX, level->m_iMinY, level->m_iMaxX, level->m_iMaxY})
    EXPECT_EQ(bound % 8, 0) << bound;
  EXPECT_EQ(level->m_iMaxX - level->m_iMinX, 1600);
}

namespace
{
constexpr int32_t kLockId = 650, kComboId = 210, kSpinnerId = 260, kReceiverId = 220, kObjectiveId = 250,
                  kRowCounterId = 710, kHotStateId = 721, kColdStateId = 722, kRowLamps[3] = {201, 202, 203};

// The lamp row lit by the lamps' own "set" input, as roll-overs light it.
void LightTheRow(CLevel& level)
{
  for (int32_t id : kRowLamps)
    level.FindById(id, true)->CallInput("set", 0, 0, nullptr, true);
}

// A lamp is lit while its object is enabled.
bool Lit(int32_t id)
{
  const CObject* lamp = GetGameState().m_spCurrentLevel->FindById(id, true);
  return lamp && lamp->m_iDisabled == 0;
}

bool Logged(const char* text) { return LogTail().find(text) != std::string::npos; }
} // namespace

// The lock in the left lane catches a ball rolling into it, holds it for
// its 1.5 s and shoots it up the lane, through the spinner, onto the rail;
// on the way the ball crosses the lamp combo, which counts it only once
// the roll-over row has opened it. The table's script tells of the catch
// and the shot in the log.
TEST_F(SampleTableTest, TheLockHoldsTheBallAndShootsItUpTheLaneThroughTheSpinnerOntoTheRail)
{
  ASSERT_NE(m_pLevel, nullptr);
  const struct
  {
    bool rowLit;
    int32_t comboCount;
  } cases[] = {{false, 0}, {true, 1}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.rowLit ? "the row lit" : "the row dark");
    auto* lock = Find<CObject_Lock>(kLockId);
    auto* combo = Find<CObject_Lamp_Combo>(kComboId);
    auto* spinner = Find<CObject_Spinner>(kSpinnerId);
    ASSERT_TRUE(lock && combo && spinner && Ball());
    if (c.rowLit)
    {
      LightTheRow(*m_pLevel);
      Frame();
    }
    EXPECT_EQ(combo->IsDisabled(), !c.rowLit) << "the row opens the combo";
    LogTailClear();
    // Rolling down the lane into the lock.
    Place(CVector2{static_cast<float>(lock->m_iX), static_cast<float>(lock->m_iY) - 60.0f}, CVector2{0.0f, 100.0f});
    int held = -1, shot = -1, rail = -1;
    float spin = 0.0f;
    for (int tick = 0; tick < 5 * 60 && rail < 0; ++tick)
    {
      Frame();
      if (held < 0 && Ball()->m_pHolder == lock)
        held = tick;
      if (held >= 0 && shot < 0 && Ball()->m_pHolder != lock)
        shot = tick;
      spin = std::max(spin, std::fabs(spinner->m_fSpinSpeed));
      if (shot >= 0 && Ball()->m_bOnRail)
        rail = tick;
    }
    ASSERT_GE(held, 0) << "the lock never caught the ball";
    ASSERT_GE(shot, 0) << "the lock never let the ball go";
    EXPECT_NEAR(shot - held, 90, 3) << "ticks the lock holds the ball";
    EXPECT_GE(rail, 0) << "the shot ball never reached the rail";
    EXPECT_GT(spin, 0.05f) << "the shot went past the spinner";
    EXPECT_EQ(combo->m_iCount, c.comboCount);
    EXPECT_TRUE(Logged("table: the lock holds the ball")) << LogTail();
    EXPECT_TRUE(Logged("table: the lock shoots the ball up the rail")) << LogTail();
    EXPECT_FALSE(Logged("LuaError: ")) << LogTail();
    // Off the rail and back in play for the next case.
    for (int tick = 0; tick < 8 * 60 && (Ball()->m_bOnRail || Ball()->m_pHolder); ++tick)
      Frame();
  }
}

// Each lit roll-over row opens the combo lane, counts on the row counter,
// sends an ember to the receiver and starts the countdown that darkens the
// row again; the third sets the "rows_hot" state, whose end blinks both
// guide arrows and cools the state back. The script says each step in the
// developers' log, never raising a LuaError.
TEST_F(SampleTableTest, TheLampRowsCompletionRunsTheScriptsCounterStateAndCountdown)
{
  ASSERT_NE(m_pLevel, nullptr);
  auto* counter = Find<CObject_Logic_Counter>(kRowCounterId);
  auto* hot = Find<CObject_Logic_State>(kHotStateId);
  auto* cold = Find<CObject_Logic_State>(kColdStateId);
  auto* combo = Find<CObject_Lamp_Combo>(kComboId);
  auto* receiver = Find<CObject_EmberReceiver>(kReceiverId);
  auto* arrow = Find<CObject_Guide_Arrow>(82);
  ASSERT_TRUE(counter && hot && cold && combo && receiver && arrow);
  EXPECT_TRUE(combo->IsDisabled()) << "the combo waits for the row";
  EXPECT_TRUE(cold->IsSet() && !hot->IsSet());
  GetGameState().LockBall(true);
  const struct
  {
    int32_t row;
    const char* line;
    bool hot;
  } rows[] = {{1, "table: the lamp row is lit (1 of 3)", false},
              {2, "table: the lamp row is lit (2 of 3)", false},
              {3, "table: the lamp row is lit (3 of 3)", true}};
  for (const auto& r : rows)
  {
    SCOPED_TRACE("row " + std::to_string(r.row));
    LogTailClear();
    arrow->InputHide();
    combo->CallInput("disable", 0, 0, nullptr, true);
    const int32_t embers = receiver->m_iCount;
    LightTheRow(*m_pLevel);
    for (int tick = 0; tick < 40; ++tick)
      Frame();
    EXPECT_EQ(counter->m_iValue, r.row);
    EXPECT_FALSE(combo->IsDisabled()) << "the row opens the combo";
    EXPECT_EQ(hot->IsSet(), r.hot);
    EXPECT_NE(receiver->m_iCount, embers) << "no ember reached the receiver";
    EXPECT_TRUE(Logged(r.line)) << LogTail();
    for (int32_t id : kRowLamps)
      EXPECT_TRUE(Lit(id)) << "lamp " << id << " is dark before the countdown ends";
    // The countdown is 1.5 s.
    for (int tick = 0; tick < 60; ++tick)
      Frame();
    for (int32_t id : kRowLamps)
      EXPECT_FALSE(Lit(id)) << "lamp " << id << " still lit after the countdown";
    EXPECT_TRUE(Logged("table: the countdown ran out, the lamp row goes dark")) << LogTail();
    EXPECT_EQ(Logged("table: three rows lit, both arrows blink"), r.hot) << LogTail();
    EXPECT_EQ(arrow->m_iState == GuideArrow_Blinking, r.hot);
    EXPECT_TRUE(cold->IsSet() && !hot->IsSet()) << "the hot state cools at the row's end";
    EXPECT_FALSE(Logged("LuaError: ")) << LogTail();
  }

  // The open combo lights a lamp for each pass up its lane, and the third
  // completes it.
  LightTheRow(*m_pLevel);
  Frame();
  GetGameState().LockBall(false);
  LogTailClear();
  for (int pass = 0; pass < 3; ++pass)
  {
    Place(CVector2{-510.0f, -60.0f}, CVector2{0.0f, -500.0f});
    for (int tick = 0; tick < 12; ++tick)
      Frame();
  }
  EXPECT_TRUE(Logged("table: the combo lane is complete")) << LogTail();
  EXPECT_FALSE(Logged("LuaError: ")) << LogTail();
}

// The pop bumpers feed the ember receiver: every kick flies an ember to
// it, and each time it fills it sends one on to the bonus objective and
// one to the middle roll-over lamp, which lights.
TEST_F(SampleTableTest, TheBumpersKicksFeedTheReceiverWhoseFillLightsARollOverLamp)
{
  ASSERT_NE(m_pLevel, nullptr);
  auto* bumper = Find<CObject_BumperCircle>(20);
  auto* receiver = Find<CObject_EmberReceiver>(kReceiverId);
  auto* objective = Find<CObject_Scarab>(kObjectiveId);
  ASSERT_TRUE(bumper && receiver && objective && Ball());
  ASSERT_FALSE(Lit(kRowLamps[1])) << "the lamp starts dark";
  int kicks = 0, most = 0;
  for (int attempt = 0; attempt < 40 && !Lit(kRowLamps[1]); ++attempt)
  {
    const int32_t before = bumper->m_iBumpTick;
    Place(CVector2{static_cast<float>(bumper->m_iX) + ((attempt % 2) ? 6.0f : -6.0f),
                   static_cast<float>(bumper->m_iY - bumper->m_iRadius) - 30.0f},
          CVector2{0.0f, 200.0f});
    for (int tick = 0; tick < 45; ++tick)
    {
      Frame();
      most = std::max(most, receiver->m_iCount);
    }
    kicks += bumper->m_iBumpTick != before;
  }
  // The objective's ember is still in flight.
  for (int tick = 0; tick < 60; ++tick)
    Frame();
  EXPECT_GE(kicks, 1);
  EXPECT_GE(most, 2) << "the kicks' embers never reached the receiver";
  EXPECT_TRUE(Lit(kRowLamps[1])) << "the full receiver's ember never lit the lamp";
  EXPECT_GE(objective->m_iCount, 1) << "the full receiver sent the objective nothing";
}

// The ember gate's opening hops a rune and the key fragment out of the
// gate into the pocket and shows the fragment's golden shard; taken, the
// fragment unlocks the chest and hides its shard. Each kick of the
// pocket's bumper hops one of the pocket's runes out of the bumper.
TEST_F(SampleTableTest, TheOpenedGateAndThePocketBumperHopRunesAndTheKeyFragmentIn)
{
  ASSERT_NE(m_pLevel, nullptr);
  auto* gate = Find<CObject_Link_Gate>(kGateId);
  auto* fragment = Find<CObject_KeyFragment>(603);
  auto* gateRune = Find<CObject_Pickup_Rune>(614);
  auto* bumper = Find<CObject_BumperCircle>(33);
  auto* chest = Find<CObject_Special_Chest>(602);
  CObject* shard = Find<CObject>(604);
  CObject_Pickup_Rune* runes[] = {Find<CObject_Pickup_Rune>(611), Find<CObject_Pickup_Rune>(612),
                                  Find<CObject_Pickup_Rune>(613)};
  ASSERT_TRUE(gate && fragment && gateRune && bumper && chest && shard && Ball());
  for (CObject_Pickup_Rune* rune : runes)
    ASSERT_TRUE(rune && !rune->IsPresent()) << "the pocket's runes wait for the bumper";
  auto shown = [](const CObject* object) { return (object->m_uRuntimeFlags & kObjectFlagHidden) == 0; };
  EXPECT_FALSE(fragment->IsPresent() || gateRune->IsPresent()) << "nothing lies in the pocket before the gate opens";
  EXPECT_FALSE(shown(shard));
  for (int ember = 0; ember < 2; ++ember)
    gate->CallInput("send_ember", 0, 0, Find<CObject>(50), true);
  for (int tick = 0; tick < 45 && !fragment->IsPresent(); ++tick)
    Frame();
  ASSERT_TRUE(gate->IsOpen());
  for (CObject_PickupBase* pickup : std::initializer_list<CObject_PickupBase*>{fragment, gateRune})
  {
    SCOPED_TRACE(pickup->m_iId);
    EXPECT_TRUE(pickup->IsPresent());
    EXPECT_TRUE(pickup->IsHopping()) << "it appears in a hop";
    EXPECT_NEAR(pickup->m_SpawnOrigin.x, static_cast<float>(gate->m_iX), 1.0f) << "from the gate";
    EXPECT_NEAR(pickup->m_SpawnOrigin.y, static_cast<float>(gate->m_iY), 1.0f);
  }
  EXPECT_TRUE(shown(shard));
  for (int tick = 0; tick < 60; ++tick)
    Frame();
  EXPECT_FALSE(fragment->IsHopping());
  // The ball rolls over the landed fragment.
  Place(CVector2{static_cast<float>(fragment->m_iX), static_cast<float>(fragment->m_iY)}, CVector2{0.0f, 0.0f});
  for (int tick = 0; tick < 3; ++tick)
    Frame();
  EXPECT_FALSE(fragment->IsPresent()) << "the fragment was not taken";
  EXPECT_FALSE(shown(shard)) << "the shard outlives the fragment";
  EXPECT_EQ(chest->m_uCollected, 1) << "the fragment does not open the chest";

  for (CObject_Pickup_Rune* rune : runes)
    rune->CallInput("despawn", 0, 0, nullptr, true);
  const int32_t before = bumper->m_iBumpTick;
  for (int attempt = 0; attempt < 20 && bumper->m_iBumpTick == before; ++attempt)
  {
    Place(CVector2{static_cast<float>(bumper->m_iX) + ((attempt % 2) ? 6.0f : -6.0f),
                   static_cast<float>(bumper->m_iY - bumper->m_iRadius) - 30.0f},
          CVector2{0.0f, 200.0f});
    for (int tick = 0; tick < 30 && bumper->m_iBumpTick == before; ++tick)
      Frame();
  }
  ASSERT_NE(bumper->m_iBumpTick, before) << "the dropped ball never met the pocket's bumper";
  Frame();
  int hopped = 0;
  for (CObject_Pickup_Rune* rune : runes)
    if (rune->IsPresent())
    {
      ++hopped;
      // The loot's impulse names the kicked ball as its instigator, and the
      // hop starts from it, against the bumper.
      const float from = std::hypot(rune->m_SpawnOrigin.x - static_cast<float>(bumper->m_iX),
                                    rune->m_SpawnOrigin.y - static_cast<float>(bumper->m_iY));
      EXPECT_LT(from, static_cast<float>(bumper->m_iRadius) + 2.0f * BallRadius(*Ball())) << "far from the kick";
    }
  EXPECT_EQ(hopped, 1) << "one rune a kick";
}

// The honeycomb lies by the lock: while the lock holds the ball it is the
// use focus, and the use button takes it into the item list and opens its
// dialog line, in English and in German.
TEST_F(SampleTableTest, TheHoneycombByTheLockIsTakenWithUseAndSpeaksItsLine)
{
  ASSERT_NE(m_pLevel, nullptr);
  for (const char* table : {"data/text/dialog_en.strings", "data/text/translations/dialog_de.strings"})
    CTestWorkingDir::Put(table, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + table));
  CSystem_Win32 system;
  auto game = std::make_unique<CKestrune>(&system);
  auto* item = Find<CObject_Pickup_Item>(655);
  auto* lock = Find<CObject_Lock>(kLockId);
  ASSERT_TRUE(item && lock && Ball());
  EXPECT_EQ(item->m_sItem, "honeycomb");
  ASSERT_TRUE(item->m_spImage) << "no picture asked for";
  const struct
  {
    const char* language;
    const char* line;
  } cases[] = {{"en", "A honeycomb! The bees of the glen left it by the lock."},
               {"de", "Eine Honigwabe! Die Hummeln des Tals haben sie am Fänger gelassen."}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.language);
    game->m_Localization.LoadLanguage(c.language);
    if (!item->IsPresent())
    {
      item->CallInput("spawn", 0, 0, nullptr, true);
      for (int tick = 0; tick < 60; ++tick)
        Frame();
    }
    ASSERT_TRUE(item->IsPresent());
    const int32_t held = GetItemList().Find("honeycomb") ? GetItemList().Find("honeycomb")->m_iCount : 0;
    Place(CVector2{static_cast<float>(lock->m_iX), static_cast<float>(lock->m_iY) - 60.0f}, CVector2{0.0f, 100.0f});
    for (int tick = 0; tick < 30 && Ball()->m_pHolder != lock; ++tick)
      Frame();
    ASSERT_EQ(Ball()->m_pHolder, lock);
    Frame();
    ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, item) << "the held ball shows the item's use prompt";
    item->OnUsePress();
    EXPECT_FALSE(item->IsPresent());
    ASSERT_TRUE(GetItemList().Find("honeycomb"));
    EXPECT_EQ(GetItemList().Find("honeycomb")->m_iCount, held + 1);
    CKestrune_UI& ui = GetKestruneUI();
    EXPECT_EQ(ui.m_iState, 1);
    EXPECT_EQ(ui.m_Dialog.m_pSpeaker, item);
    EXPECT_EQ(ui.m_Dialog.GetLineText(), c.line);
    ui.EndDialog();
    for (int tick = 0; tick < 4 * 60 && (Ball()->m_pHolder || Ball()->m_bOnRail); ++tick)
      Frame();
  }
}
