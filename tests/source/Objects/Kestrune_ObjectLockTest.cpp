#include "Objects/Kestrune_ObjectLock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../ToolArtTestUtil.h"
#include "Kestrune_DrawContext.h"
#include "LockTestFixture.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/Rand15.h"

namespace
{
constexpr int32_t kLockId = 1;

std::string BinaryBytes(CObject& object)
{
  const CByteStream stream = WriteObjectBinary(object);
  return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
}

std::string Lock(const std::string& type, const std::string& extra)
{
  return "{\"type\":\"" + type + "\",\"id\":1,\"pos\":\"0,0\"" + extra +
         ImpulsesToRecorder({"onlock", "onshoot", "onhalf_time", "ondrain", "onselect_left", "onselect_right"}) + "}";
}

class LockTest : public LevelKindsTest
{
protected:
  void SetUp() override
  {
    LevelKindsTest::SetUp();
    LoadSilentBank("locks", 11, {kLockSoundLock, kLockSoundShoot, kLockSoundEnable, kLockSoundDisable, kLockSoundDrain,
                                 kLockSoundRespawn});
  }

  // A ball 100 px above the lock rolling into it at 600 px/s.
  CObject_Ball* Roll(int32_t style = BallStyle_Main, bool mainBall = true)
  {
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -100.0f}, style, mainBall);
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 6.0f));
    return ball;
  }
};
} // namespace

TEST_F(LockTest, ABasicLockPullsTheBallInFiresHalfTimeAndShootsAlongItsAngleAfterItsDuration)
{
  struct Case
  {
    int32_t m_iAngle;
    float m_fX, m_fY; // the shot's direction
  };
  for (const Case& c : {Case{0, 0.0f, -1.0f}, Case{1570796, 1.0f, 0.0f}})
  {
    SCOPED_TRACE("angle " + std::to_string(c.m_iAngle));
    LoadLevel(Lock("lock_basic", ",\"angle\":" + std::to_string(c.m_iAngle) + ",\"duration\":750"));
    CObject_Lock* lock = Find<CObject_Lock>(kLockId);
    ASSERT_TRUE(lock && lock->m_pBody);
    CObject_Ball* ball = Roll();
    ASSERT_TRUE(RunUntil("onlock", 20));
    const int32_t caught = m_Recorder->TickOf("onlock");
    EXPECT_EQ(ball->m_pHolder, lock);

    for (int i = 0; i < 30; ++i)
      Frame();
    const CVector2 held = PositionOf(*ball);
    EXPECT_LT(std::hypot(held.x, held.y), 2.0f) << "pulled onto the centre";

    ASSERT_TRUE(RunUntil("onshoot", 30));
    EXPECT_EQ(m_Recorder->TickOf("onhalf_time") - caught, 22);
    EXPECT_EQ(m_Recorder->TickOf("onshoot") - caught, 45);
    EXPECT_EQ(ball->m_pHolder, nullptr);
    // Force 100 is an impulse of 4.32 along the angle, 0 straight up.
    const CVector2 v = VelocityOf(*ball);
    const float speed = SpeedOfImpulse(*ball, 4.32f);
    EXPECT_NEAR(v.x, c.m_fX * speed, 0.02f * speed);
    EXPECT_NEAR(v.y, c.m_fY * speed, 0.02f * speed);
    EXPECT_EQ(lock->m_iLastShot, m_Recorder->TickOf("onshoot"));

    // The ball leaves through the circle without being caught again.
    for (int i = 0; i < 20; ++i)
      Frame();
    EXPECT_EQ(m_Recorder->Count("onlock"), 1);
    m_Level.RemoveRuntimeObject(ball);
  }
}

TEST_F(LockTest, WithoutDurationTheBallStaysUntilReleaseBallWhichIsDeferredInsideTheStep)
{
  LoadLevel(Lock("lock_basic", ",\"duration\":0"));
  CObject_Lock* lock = Find<CObject_Lock>(kLockId);
  ASSERT_TRUE(lock);
  CObject_Ball* ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  for (int i = 0; i < 180; ++i)
    Frame();
  EXPECT_EQ(ball->m_pHolder, lock);
  EXPECT_EQ(m_Recorder->TickOf("onshoot"), -1);
  EXPECT_EQ(m_Recorder->TickOf("onhalf_time"), -1);

  EXPECT_FALSE(lock->CallInput("release_ball", 0, 0, nullptr, false)) << "refused where deferred inputs are not allowed";
  EXPECT_EQ(ball->m_pHolder, lock);
  EXPECT_TRUE(lock->CallInput("release_ball", 0, 0, nullptr, true));
  EXPECT_EQ(ball->m_pHolder, nullptr);
  EXPECT_EQ(m_Recorder->Count("onshoot"), 1);
  EXPECT_LT(VelocityOf(*ball).y, -100.0f);
}

TEST_F(LockTest, ALockSoundsItsCatchAndShotUnlessNoSound)
{
  using Events = std::vector<uint32_t>;
  for (const bool quiet : {false, true})
  {
    SCOPED_TRACE(quiet ? "no_sound" : "with sound");
    LoadLevel(Lock("lock_basic", std::string(",\"duration\":100") + (quiet ? ",\"no_sound\":1" : "")));
    CObject_Lock* lock = Find<CObject_Lock>(kLockId);
    ASSERT_TRUE(lock);
    const AkGameObjectID sound = SoundObject(lock);
    ClearPosted();
    CObject_Ball* ball = Roll();
    ASSERT_TRUE(RunUntil("onlock", 20));
    EXPECT_EQ(Posted(sound), quiet ? Events{} : Events{kLockSoundLock});
    ClearPosted();
    ASSERT_TRUE(RunUntil("onshoot", 20));
    EXPECT_EQ(Posted(sound), quiet ? Events{} : Events{kLockSoundShoot});
    m_Level.RemoveRuntimeObject(ball);
  }
}

TEST_F(LockTest, ALockOfOneBallStyleTakesOnlyThatStyle)
{
  struct Case
  {
    int32_t m_iStyle;
    bool m_bCaught;
  };
  for (const Case& c : {Case{BallStyle_Normal, false}, Case{BallStyle_Big, true}})
  {
    SCOPED_TRACE("style " + std::to_string(c.m_iStyle));
    LoadLevel(Lock("lock_basic", ",\"ball_style\":\"big\""));
    CObject_Ball* ball = Roll(c.m_iStyle, false);
    RunUntil("onlock", 30);
    EXPECT_EQ(m_Recorder->TickOf("onlock") >= 0, c.m_bCaught);
    EXPECT_EQ(ball->m_pHolder != nullptr, c.m_bCaught);
    m_Level.RemoveRuntimeObject(ball);
  }
}

TEST_F(LockTest, DisablingALockLetsItsBallGoWhereItIsWithoutAShotAndIgnoresBallsUntilEnabled)
{
  LoadLevel(Lock("lock_basic", ""));
  CObject_Lock* lock = Find<CObject_Lock>(kLockId);
  CObject_Ball* ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  for (int i = 0; i < 10; ++i)
    Frame();
  ASSERT_TRUE(lock->CallInput("disable", 0, 0, nullptr, true));
  EXPECT_EQ(ball->m_pHolder, nullptr);
  EXPECT_EQ(ball->m_iCaptureTick, 0);
  for (int i = 0; i < 60; ++i)
    Frame();
  EXPECT_EQ(m_Recorder->TickOf("onshoot"), -1);
  EXPECT_EQ(m_Recorder->Count("onlock"), 1);
  m_Level.RemoveRuntimeObject(ball);

  // A ball arriving at the disabled lock passes; enabled, it is caught.
  ball = Roll();
  for (int i = 0; i < 30; ++i)
    Frame();
  EXPECT_EQ(m_Recorder->Count("onlock"), 1);
  m_Level.RemoveRuntimeObject(ball);
  ASSERT_TRUE(lock->CallInput("enable", 0, 0, nullptr, true));
  ball = Roll();
  for (int i = 0; i < 30; ++i)
    Frame();
  EXPECT_EQ(m_Recorder->Count("onlock"), 2);
}

TEST_F(LockTest, AChargeLockChargesTheBallAtHalfTimeAndADrainClearsIt)
{
  LoadLevel(Lock("lock_charge", ",\"duration\":200"));
  CObject_Ball* ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  const int32_t caught = m_Recorder->TickOf("onlock");
  ASSERT_TRUE(RunUntil("onhalf_time", 20));
  EXPECT_EQ(m_Recorder->TickOf("onhalf_time") - caught, 6);
  EXPECT_TRUE(GetGameState().m_bBallCharged);
  ASSERT_TRUE(RunUntil("onshoot", 20));
  EXPECT_EQ(m_Recorder->TickOf("onshoot") - caught, 12);
  GetGameState().OnBallDrained();
  EXPECT_FALSE(GetGameState().m_bBallCharged);
  (void)ball;
}

TEST_F(LockTest, ADrainLockCountsTheBallAtHalfTimeAndPutsItOnTheDefaultSpawner)
{
  LoadLevel(Lock("lock_drain", "") + ",{\"type\":\"ball_spawner\",\"id\":5,\"pos\":\"300,-200\",\"default\":1}");
  ASSERT_TRUE(Find<CObject_Lock_Drain>(kLockId));
  CObject_BallSpawner* spawner = Find<CObject_BallSpawner>(5);
  ASSERT_TRUE(spawner);
  ASSERT_EQ(m_Level.FindDefaultBallSpawner(CVector2{0.0f, 0.0f}), spawner) << "the fixture's spawner is the default";
  const int32_t drains = GetGameState().m_SaveState.m_iDrainCount;
  CObject_Ball* ball = Roll();
  for (int i = 0; i < 20 && !ball->m_pHolder; ++i)
    Frame();
  ASSERT_TRUE(ball->m_pHolder);
  const int32_t caught = ball->m_iCaptureTick;
  EXPECT_EQ(m_Recorder->TickOf("onlock"), -1) << "a drain fires no onlock";
  ASSERT_TRUE(RunUntil("ondrain", 70));
  EXPECT_EQ(m_Recorder->TickOf("ondrain") - caught, 60);
  EXPECT_EQ(m_Recorder->TickOf("onhalf_time") - caught, 60);
  EXPECT_EQ(GetGameState().m_SaveState.m_iDrainCount, drains + 1);
  for (int i = 0; i < 70 && ball->m_pHolder; ++i)
    Frame();
  EXPECT_EQ(ball->m_pHolder, nullptr);
  const CVector2 at = PositionOf(*ball);
  EXPECT_NEAR(at.x, 300.0f, 20.0f) << "respawned at the spawner";
  EXPECT_NEAR(at.y, -200.0f, 20.0f);
  EXPECT_EQ(m_Recorder->TickOf("onshoot"), -1);
}

// The drain with the bubble our tool draws, over a grey floor, read back
// after a second of frames: its fountain shades the floor violet round and
// above the hole, here and there lit by a glint, and leaves the floor alone
// beyond the fountain's reach.
TEST_F(LockTest, TheDrainsFountainShadesTheSceneAboveItWithTheToolsBubble)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_lock_art");
  ASSERT_TRUE(art.Run());
  constexpr int kSize = 256;
  constexpr uint32_t kFloor = 0xFF808080u;
  LoadLevel(R"({"type":"lock_drain","id":1,"pos":"128,96"})");
  CObject_Lock_Drain* drain = Find<CObject_Lock_Drain>(kLockId);
  ASSERT_TRUE(drain);
  ASSERT_TRUE(drain->m_spDrainImage && drain->m_spDrainImage->IsCreated()) << "no fx/drain picture";
  EXPECT_EQ(drain->m_spDrainImage->m_iWidth, 64);
  GetGameState().m_SlowMotion.m_fCurrentScale = 1.0f;
  std::vector<uint32_t> pixels;
  {
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, kSize, kSize);
    std::vector<CImageD3D*> scratch;
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    context.m_ViewRect = CFloatRect{0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize)};
    context.m_uCategoryMask = 0xFFFFu;
    PushRenderTarget(&target);
    for (int frame = 0; frame < 60; ++frame)
    {
      DrawRect(0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize), 0.0f, kFloor);
      drain->Draw(context);
    }
    PopRenderTarget();
    pixels = ReadPixels(target);
  }
  int darker = 0, lighter = 0, violet = 0, outside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
    {
      const uint32_t c = pixels[static_cast<size_t>(y) * kSize + x];
      const int r = static_cast<int>((c >> 16) & 0xFF), g = static_cast<int>((c >> 8) & 0xFF),
                b = static_cast<int>(c & 0xFF);
      // The fountain reaches 104 px to the sides, 72 up and 68 down.
      const bool reach = std::abs(x - 128) <= 106 && y >= 96 - 74 && y <= 96 + 70;
      if (!reach)
      {
        outside += c != kFloor ? 1 : 0;
        continue;
      }
      darker += g < 0x80 - 8 ? 1 : 0;
      lighter += g > 0x80 + 8 ? 1 : 0;
      violet += b > g + 4 && r > g ? 1 : 0;
    }
  EXPECT_GT(darker, 400) << "the fountain does not shade the floor";
  EXPECT_GT(violet, 200) << "the shade is not the bubble's violet";
  EXPECT_GT(lighter, 0) << "no glint";
  EXPECT_EQ(outside, 0) << "drawn beyond the fountain's reach";
  // Let go of the pictures before the scope's handler goes.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
  m_Level.m_FrictionFx.m_spImage.reset();
  m_Level.m_ImpactFx.m_spImage.reset();
}

TEST_F(LockTest, ADiscusEnteredWithTheLeftButtonHeldWaitsForAFreshPressAndShootsLeft)
{
  LoadLevel(Lock("lock_discus", ""));
  Hold(ACTION_FLIPPER_LEFT, true);
  CObject_Ball* ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  for (int i = 0; i < 20; ++i)
    Frame();
  EXPECT_TRUE(ball->m_pHolder) << "the button held at the catch does not count";
  Hold(ACTION_FLIPPER_LEFT, false);
  Frame();
  Frame();
  EXPECT_TRUE(ball->m_pHolder);
  Hold(ACTION_FLIPPER_LEFT, true);
  ASSERT_TRUE(RunUntil("onselect_left", 3));
  EXPECT_EQ(ball->m_pHolder, nullptr);
  EXPECT_EQ(m_Recorder->TickOf("onselect_right"), -1);
  // The left exit's default angle 5.03 rad points up and to the left.
  const CVector2 v = VelocityOf(*ball);
  const float angle = 5.034140f;
  const float speed = SpeedOfImpulse(*ball, 100.0f * kDiscusShotScale);
  EXPECT_NEAR(v.x, std::sin(angle) * speed, 0.02f * speed);
  EXPECT_NEAR(v.y, -std::cos(angle) * speed, 0.02f * speed);
}

TEST_F(LockTest, AShotWiredToDestroyAllBallsTakesTheShotBallFromItsOwnTickAndTheNextBallStillTicks)
{
  LoadLevel(Lock("lock_basic", ",\"duration\":100,\"impulse6\":\"onshoot,destroy_all_balls,2\"") +
            ",{\"type\":\"ball_spawner\",\"id\":2,\"pos\":\"400,0\"}");
  CObject_BallSpawner* spawner = Find<CObject_BallSpawner>(2);
  ASSERT_TRUE(spawner);
  // In tick order: the ball the lock shoots (ticking it fires the shot), a
  // second ball of the spawner, a ball of no spawner that stays.
  CObject_Ball* shot = AddBall(m_Level, CVector2{0.0f, -100.0f}, BallStyle_Normal, false, spawner);
  shot->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 6.0f));
  CObject_Ball* sibling = AddBall(m_Level, CVector2{300.0f, 300.0f}, BallStyle_Normal, false, spawner);
  CObject_Ball* stays = AddBall(m_Level, CVector2{-300.0f, 300.0f}, BallStyle_Normal, false, nullptr);
  std::weak_ptr<CScene2DObject> shotWatch = shot->weak_from_this();
  std::weak_ptr<CScene2DObject> siblingWatch = sibling->weak_from_this();
  ASSERT_TRUE(RunUntil("onlock", 20));
  ASSERT_EQ(shot->m_pHolder, Find<CObject_Lock>(kLockId));

  int32_t trailBefore = -1;
  for (int i = 0; i < 30 && m_Recorder->TickOf("onshoot") < 0; ++i)
  {
    trailBefore = stays->m_Trail.m_iIndex;
    Frame();
  }
  ASSERT_EQ(m_Recorder->Count("onshoot"), 1);
  EXPECT_EQ(stays->m_Trail.m_iIndex, (trailBefore + 1) % CBallTrail::kLength) << "the ball after them ticked";
  EXPECT_TRUE(shotWatch.expired());
  EXPECT_TRUE(siblingWatch.expired());
  ASSERT_EQ(m_Level.m_lRuntimeObjects.size(), 1u);
  EXPECT_EQ(m_Level.m_lRuntimeObjects[0].get(), stays);
  EXPECT_EQ(m_Level.m_lTickAfter, std::vector<CObject*>{stays});
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 2) << "the lock's and the staying ball's";
  EXPECT_EQ(LogTail().find("Kestrune_Level:1587"), std::string::npos);
  Frame();
  EXPECT_EQ(stays->m_Trail.m_iIndex, (trailBefore + 2) % CBallTrail::kLength);
}

TEST_F(LockTest, ADurationOfManyHoursHoldsTheBallInsteadOfShootingItAtOnce)
{
  struct Case
  {
    const char* m_pKind;
    const char* m_pExtra;
  };
  // 35 791 386 ms is the first duration whose ticks overflow 32 bits.
  for (const Case& c : {Case{"lock_basic", ",\"duration\":35791386"}, Case{"lock_basic", ",\"duration\":2147483647"},
                        Case{"flipper_lock", ",\"duration\":40000000"}})
  {
    SCOPED_TRACE(std::string(c.m_pKind) + c.m_pExtra);
    LoadLevel(Lock(c.m_pKind, c.m_pExtra));
    CObject_Ball* ball = Roll();
    for (int i = 0; i < 20 && !ball->m_pHolder; ++i)
      Frame();
    ASSERT_TRUE(ball->m_pHolder);
    for (int i = 0; i < 120; ++i)
      Frame();
    EXPECT_TRUE(ball->m_pHolder) << "still held two seconds later";
    EXPECT_EQ(m_Recorder->TickOf("onshoot"), -1);
    m_Level.RemoveRuntimeObject(ball);
  }
  EXPECT_EQ(MsToTicks(2147483647), 128849019);
  EXPECT_EQ(MsToTicks(35791386), 2147483);
  EXPECT_EQ(MsToTicks(750), 45);
}

// The ball it shot passes back through the circle: for five ticks after a
// shot the lock lets any ball through.
TEST_F(LockTest, ALockIgnoresBallsForFiveTicksAfterItsShot)
{
  struct Case
  {
    int32_t m_iTicksSinceShot; // -1: never shot
    bool m_bCaught;
  };
  for (const Case& c : {Case{1, false}, Case{4, false}, Case{5, true}, Case{-1, true}})
  {
    SCOPED_TRACE(c.m_iTicksSinceShot);
    LoadLevel(Lock("lock_basic", ",\"duration\":0"));
    CObject_Lock* lock = Find<CObject_Lock>(kLockId);
    ASSERT_TRUE(lock);
    lock->m_iLastShot = c.m_iTicksSinceShot < 0 ? 0 : Now() - c.m_iTicksSinceShot;
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
    lock->BeginContact(ball, nullptr);
    EXPECT_EQ(ball->m_pHolder == lock, c.m_bCaught);
    EXPECT_EQ(m_Recorder->Count("onlock"), c.m_bCaught ? 1 : 0);
    m_Level.RemoveRuntimeObject(ball);
  }
}

TEST_F(LockTest, TheShotSpawnsTheShootEffectAtTheLockAlongItsAngleUnlessNoSound)
{
  CTestWorkingDir fxDir;
  CTestWorkingDir::Put("data/fx/_general/lock_shoot/fx.json", R"([{"type": "fx_emit_point"}])");
  for (const bool quiet : {false, true})
  {
    SCOPED_TRACE(quiet ? "no_sound" : "with sound");
    LoadLevel("{\"type\":\"lock_basic\",\"id\":3,\"pos\":\"40,-20\",\"angle\":1570796,\"duration\":100" +
              std::string(quiet ? ",\"no_sound\":1" : "") + ImpulsesToRecorder({"onlock", "onshoot"}) + "}");
    CObject_Lock* lock = Find<CObject_Lock>(3);
    ASSERT_TRUE(lock && lock->m_spShootFx);
    CObject_Ball* ball = AddBall(m_Level, CVector2{40.0f, -20.0f});
    ASSERT_TRUE(RunUntil("onshoot", 30));
    const int32_t shot = m_Recorder->TickOf("onshoot");
    std::vector<CSceneObject_FxSystemInstance*> effects;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      auto* fx = dynamic_cast<CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      if (fx && fx->m_Instance.m_pFx == lock->m_spShootFx.get())
      {
        EXPECT_EQ(entry.m_uKey, static_cast<uint32_t>(kLockShootFxLayerKey));
        effects.push_back(fx);
      }
    }
    if (quiet)
    {
      EXPECT_TRUE(effects.empty());
      m_Level.RemoveRuntimeObject(ball);
      continue;
    }
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_FLOAT_EQ(effects[0]->m_Position.x, 40.0f);
    EXPECT_FLOAT_EQ(effects[0]->m_Position.y, -20.0f);
    EXPECT_NEAR(effects[0]->m_fAngle, 1.570796f, 1e-5f);
    EXPECT_EQ(effects[0]->m_Instance.m_uSeed, static_cast<uint32_t>(shot + 3 + kLockShootFxSeedOffset));
    m_Level.RemoveRuntimeObject(ball);
  }
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

// The road of an impulse from a lock to a level script: each output starts
// the script's method of the input's name, whose own output comes back.
TEST_F(LockTest, TheLocksOutputsReachALevelScriptAndTheOldHalfTimeNameStillDoes)
{
  const std::string script =
    R"({"type":"logic_script","id":60,"pos":"300,0","script":")"
    R"(function self.seen_lock()\r\ntriggerOutput(\"s_lock\")\r\nend\r\n)"
    R"(function self.seen_half()\r\ntriggerOutput(\"s_half\")\r\nend\r\n)"
    R"(function self.seen_shoot()\r\ntriggerOutput(\"s_shoot\")\r\nend\r\n)"
    R"(function self.seen_drain()\r\ntriggerOutput(\"s_drain\")\r\nend\r\n",)"
    R"("impulse0":"s_lock,s_lock,99","impulse1":"s_half,s_half,99","impulse2":"s_shoot,s_shoot,99",)"
    R"("impulse3":"s_drain,s_drain,99"})";
  struct Case
  {
    const char* m_pKind;
    const char* m_pHalfTime; // the output's name in the level file
    std::vector<std::string> m_lHeard;
  };
  // The drain fires "onhalf_time" without listing it, so only that name binds.
  const Case cases[] = {
    {"lock_basic", "onhalftime", {"s_lock", "s_half", "s_shoot"}},
    {"lock_drain", "onhalf_time", {"s_half", "s_drain", "s_shoot"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pKind);
    LoadLevel(std::string("{\"type\":\"") + c.m_pKind + R"(","id":1,"pos":"0,0","duration":200,)" +
              R"("impulse0":"onlock,seen_lock,60","impulse1":")" + c.m_pHalfTime + R"(,seen_half,60",)" +
              R"("impulse2":"onshoot,seen_shoot,60","impulse3":"ondrain,seen_drain,60"},)" + script);
    // As the level's load does after its set-up: old names become current.
    m_Level.ValidateImpulses();
    CObject_Ball* ball = Roll();
    for (int i = 0; i < 60; ++i)
      Frame();
    std::vector<std::string> heard;
    for (const auto& entry : m_Recorder->m_lInputs)
      heard.push_back(entry.first);
    EXPECT_EQ(heard, c.m_lHeard);
    m_Level.RemoveRuntimeObject(ball);
  }
}

TEST_F(LockTest, ADrainTellsTheFirstLevelInfoOnceWhenThePreviousLevelIsTheCurrentOne)
{
  LoadLevel(R"({"type":"levelinfo","id":7,"impulse0":"ondrain,info_drain,99"},)"
            R"({"type":"levelinfo","id":8,"geometry_color":"#ff102030","impulse0":"ondrain,second_info,99"},)" +
            Lock("lock_drain", "") + R"(,{"type":"ball_spawner","id":5,"pos":"300,-200","default":1})");
  ASSERT_EQ(m_Level.m_pLevelInfo, Find<CObject_LevelInfo>(7));
  EXPECT_EQ(m_Level.m_uGeometryColor, 0xFF5F5F5Fu) << "the second level info sets no colour";
  GetGameState().m_spGlobalSimulationLevel = Borrow(&m_Level);
  CObject_Ball* ball = Roll();
  for (int i = 0; i < 20 && !ball->m_pHolder; ++i)
    Frame();
  ASSERT_TRUE(ball->m_pHolder);
  const int32_t caught = ball->m_iCaptureTick;
  ASSERT_TRUE(RunUntil("ondrain", 70));
  EXPECT_EQ(m_Recorder->TickOf("ondrain") - caught, 60);
  EXPECT_EQ(m_Recorder->Count("info_drain"), 1) << "once, though the previous level is the current one";
  EXPECT_EQ(m_Recorder->TickOf("info_drain"), m_Recorder->TickOf("ondrain"));
  EXPECT_EQ(m_Recorder->Count("second_info"), 0);
  for (int i = 0; i < 70 && ball->m_pHolder; ++i)
    Frame();
  EXPECT_NEAR(PositionOf(*ball).x, 300.0f, 20.0f) << "respawned at the default spawner";
  EXPECT_EQ(m_Recorder->Count("ondrain"), 1);
  GetGameState().m_spGlobalSimulationLevel.reset();
}

// The discus on its own two-exit base, which the flipper cannon shares.
TEST_F(LockTest, ADiscusShootsRightOnTheRightButtonAndPicksOneSideWhenBothArePressed)
{
  LoadLevel(Lock("lock_discus", ",\"angle_right\":2000000,\"force_right\":150"));
  auto* discus = Find<CObject_Lock_Discus>(kLockId);
  ASSERT_TRUE(discus);
  EXPECT_NE(dynamic_cast<CObject_Lock_DiscusBase*>(discus), nullptr);
  CObject_Ball* ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  Frame();
  EXPECT_TRUE(ball->m_pHolder) << "no button: it holds";
  Hold(ACTION_FLIPPER_RIGHT, true);
  ASSERT_TRUE(RunUntil("onselect_right", 3));
  EXPECT_EQ(m_Recorder->TickOf("onselect_left"), -1);
  const CVector2 v = VelocityOf(*ball);
  const float speed = SpeedOfImpulse(*ball, 150.0f * kDiscusShotScale);
  EXPECT_NEAR(v.x, std::sin(2.0f) * speed, 0.02f * speed);
  EXPECT_NEAR(v.y, -std::cos(2.0f) * speed, 0.02f * speed);
  EXPECT_EQ(discus->m_iLastShot, m_Recorder->TickOf("onselect_right"));
  Hold(ACTION_FLIPPER_RIGHT, false);
  m_Level.RemoveRuntimeObject(ball);

  // Both buttons, pressed while it holds the ball: one side, once.
  LoadLevel(Lock("lock_discus", ""));
  ball = Roll();
  ASSERT_TRUE(RunUntil("onlock", 20));
  Hold(ACTION_FLIPPER_LEFT, true);
  Hold(ACTION_FLIPPER_RIGHT, true);
  for (int i = 0; i < 3; ++i)
    Frame();
  EXPECT_EQ(m_Recorder->Count("onselect_left") + m_Recorder->Count("onselect_right"), 1);
  EXPECT_EQ(ball->m_pHolder, nullptr);
}

// Both buttons pick the side from the game's own random stream: over a run
// of catches both sides occur, and the same seed (a replay seeds the stream
// as its recording did) picks the same sides again.
TEST_F(LockTest, BothButtonsPickASideFromTheGamesRandomStream)
{
  auto sides = [&](uint32_t seed) {
    SeedRand15(seed);
    std::string picked;
    for (int catchNo = 0; catchNo < 12; ++catchNo)
    {
      LoadLevel(Lock("lock_discus", ""));
      CObject_Ball* ball = Roll();
      EXPECT_TRUE(RunUntil("onlock", 20));
      Hold(ACTION_FLIPPER_LEFT, true);
      Hold(ACTION_FLIPPER_RIGHT, true);
      Frame();
      Hold(ACTION_FLIPPER_LEFT, false);
      Hold(ACTION_FLIPPER_RIGHT, false);
      picked += m_Recorder->Count("onselect_left") ? 'L' : m_Recorder->Count("onselect_right") ? 'R' : '-';
      m_Level.RemoveRuntimeObject(ball);
    }
    return picked;
  };
  const std::string first = sides(445418);
  EXPECT_EQ(first.find('-'), std::string::npos) << first;
  EXPECT_NE(first.find('L'), std::string::npos) << first;
  EXPECT_NE(first.find('R'), std::string::npos) << first;
  EXPECT_EQ(sides(445418), first) << "the same seed played again";
}

TEST(LockKinds, KeysRoundTripThroughJsonAndOldKeysAreRead)
{
  InitObjectDefs(false);
  struct Case
  {
    int32_t m_iKind;
    const char* m_pJson;
  };
  const Case cases[] = {
    {16, R"({"type":"lock_basic","angle":1000000,"duration":500,"force":150,"radius":30,"disabled":1,)"
         R"("ball_style":"heavy","collide_with":["main_ball"],"no_sound":1,"hidden":1})"},
    {18, R"({"type":"lock_charge","duration":0,"force":40})"},
    {17, R"({"type":"lock_drain","angle":3000000,"duration":1000,"no_sound":1})"},
    {19, R"({"type":"lock_discus","angle_left":4000000,"angle_right":2000000,"force_left":50,"force_right":60})"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pJson);
    std::shared_ptr<CObject> object = CreateObjectById(c.m_iKind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*object, c.m_pJson));
    const std::string text = ObjectJsonText(*object);
    std::shared_ptr<CObject> again = CreateObjectById(c.m_iKind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*again, text));
    EXPECT_EQ(ObjectJsonText(*again), text);
    const std::string bytes = BinaryBytes(*again);
    std::shared_ptr<CObject> binary = CreateObjectById(c.m_iKind, nullptr);
    ReadObjectBinary(*binary, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(ObjectJsonText(*binary), text);
  }

  std::shared_ptr<CObject> object = CreateObjectById(16, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*object, R"({"type":"lock_basic","style":"big","nosound":1})"));
  const CObject_Lock& lock = static_cast<const CObject_Lock&>(*object);
  EXPECT_EQ(lock.m_iBallStyle, BallStyle_Big);
  EXPECT_EQ(lock.m_iNoSound, 1);
  EXPECT_EQ(lock.m_iDuration, 750);
  EXPECT_EQ(lock.m_uCollideWith, 3u);
}
