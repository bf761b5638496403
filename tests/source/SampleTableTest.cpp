// The sample world's pinball table as shipped in data/levels/bumbleglen_table,
// loaded through the level handler from its JSON and played: the flipper
// buttons turn the paddles, a bumper kicks the dropped ball, and a ball in
// the drain comes back at the default spawner.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectDestructible.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Vantro/Platform/Process.h"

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
    for (const char* name : {kTable, "start_map"})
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
  EXPECT_NEAR(at.x, -30.0f, 20.0f);
  EXPECT_NEAR(at.y, -330.0f, 20.0f);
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

// Left alone, the ball dropped from the spawner meets the top bumper and is
// kicked, and with the flippers down it ends in the drain, which counts it
// and puts it back on the default spawner.
TEST_F(SampleTableTest, TheDroppedBallIsKickedByABumperDrainsAndRespawnsAtTheSpawner)
{
  ASSERT_NE(m_pLevel, nullptr);
  auto* top = Find<CObject_BumperCircle>(20);
  CObject* drain = Find<CObject_Lock_Drain>(kDrainId);
  ASSERT_TRUE(top && drain && Ball());
  const int32_t drains = GetGameState().m_SaveState.m_iDrainCount;
  bool kicked = false, held = false, respawned = false;
  for (int tick = 0; tick < 60 * 60 && !respawned; ++tick)
  {
    Frame();
    CObject_Ball* ball = Ball();
    ASSERT_TRUE(ball && ball->m_pBody) << tick;
    kicked = kicked || top->m_iBumpTick != 0;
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
      EXPECT_NEAR(at.x, -30.0f, 30.0f) << "back at the spawner";
      EXPECT_NEAR(at.y, -330.0f, 30.0f);
    }
  }
  EXPECT_TRUE(kicked) << "the top bumper never kicked";
  EXPECT_TRUE(held) << "the ball never reached the drain";
  EXPECT_TRUE(respawned);
  EXPECT_EQ(GetGameState().m_SaveState.m_iDrainCount, drains + 1);
}

// The sound banks our tool makes hold an event for every sound id the
// table's kinds post: flips and releases, kicks, the gate, the stones, the
// drain and its lock, the camera focus's slow motion and the ball's hits.
TEST_F(SampleTableTest, TheToolsSoundBanksHoldAnEventForEverySoundTheTablePosts)
{
  const std::string tool = PathFolderOf(GetExecutablePath()) + "/make_sounds";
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
  };
  for (const auto& sound : posted)
    EXPECT_NE(info.find("{\"Id\": \"" + std::to_string(sound.id) + "\""), std::string::npos) << sound.name;
}
