/*
 * Drives a single cannon through simulated frames: a ball enters the muzzle, flipper presses aim
 * and fire it, and the use button backs out. Results are read from the recorded inputs, the posted
 * sounds, the aim state, the progress record and the game state. A test first loads the level,
 * then lets the catch step frames until the ball is held, and only then presses buttons. The
 * progress record and the target level list are globals, so the fixture clears both before and
 * after each test.
 */
#include "Objects/Kestrune_ObjectCannon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "../../Vantro/TestLog.h"
#include "SpecialsTestFixture.h"
#include "Kestrune_GameState.h"
#include "Kestrune_LevelHandler.h"

namespace
{
constexpr int32_t kCannonId = 1;
constexpr AkGameObjectID kGlobalSoundObject = 1;
constexpr float kLeft = 5.034140f;
constexpr float kRight = 1.249046f;

// The extra text is spliced in before the closing brace, so it has to start with a comma, as in
// ,"style":"peak". The middle word of each impulse ("lock", "left", "right", "release") is what
// the tests look for in the recorder.
std::string Cannon(const std::string& extra)
{
  return "{\"type\":\"special_cannon\",\"id\":1,\"pos\":\"0,0\",\"cannon_name\":\"first\","
         "\"impulse0\":\"onlock,lock,99\",\"impulse1\":\"onshoot_left,left,99\","
         "\"impulse2\":\"onshoot_right,right,99\",\"impulse3\":\"onrelease,release,99\"" +
         extra + "}";
}

bool Contains(const std::vector<uint32_t>& list, uint32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

class CannonTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kCannonSoundCatchGlobal, kCannonSoundCatch, kCannonSoundAim, kCannonSoundShoot, kCannonSoundRelease,
                   kCannonSoundRideEnd});
    g_GameServices.m_fDebugGravity = 0.0f;
    // Shots and achievement bits are compared as absolute values, so a count left by an earlier
    // test would break the expectations.
    GetProgress() = CProgressRecord();
    GetLevelHandler().m_lTargetLevels.clear();
    // The application's global sound object.
    AK::SoundEngine::RegisterGameObj(kGlobalSoundObject, "global");
  }
  void TearDown() override
  {
    GetProgress() = CProgressRecord();
    GetLevelHandler().m_lTargetLevels.clear();
    SpecialsTestBase::TearDown();
  }

  CObject_Special_Beeline* Load(const std::string& extra = "")
  {
    LoadLevel(Cannon(extra));
    CObject_Special_Beeline* cannon = Find<CObject_Special_Beeline>(kCannonId);
    // A fatal assertion cannot be used in a function that returns a value. The callers therefore
    // assert on the returned pointer themselves before using it.
    EXPECT_TRUE(cannon);
    return cannon;
  }

  // The main ball put into the muzzle and caught there.
  CObject_Ball* Catch(CObject_Special_Beeline& cannon)
  {
    // A level that already has a main ball reuses it, so a second catch in one level does not add
    // another ball.
    CObject_Ball* ball = m_Level.m_pMainBall ? static_cast<CObject_Ball*>(m_Level.m_pMainBall)
                                             : AddBall(m_Level, CVector2{0.0f, 400.0f});
    const CVector2 muzzle = cannon.GetMuzzlePoint();
    // The ball starts 60 px below the muzzle and moves up at 200 px/s, a distance of 0.3 s. The
    // loop gives up after 20 frames without failing, because one test expects the catch to be
    // refused; the others must check HoldsMainBall afterwards.
    PlaceBall(ball, CVector2{muzzle.x, muzzle.y + 60.0f}, CVector2{0.0f, -200.0f});
    for (int i = 0; i < 20 && !cannon.HoldsMainBall(); ++i)
      Frame();
    return ball;
  }
};
} // namespace

TEST_F(CannonTest, ACannonCatchesIsAimedLeftThenRightWithTheFlippersAndShoots)
{
  CObject_Special_Beeline* cannon = Load();
  ASSERT_TRUE(cannon);
  ASSERT_TRUE(cannon->m_pBody);
  EXPECT_EQ(cannon->GetReferenceName("cannon_1"), "first");
  CObject_Ball* ball = Catch(*cannon);
  ASSERT_TRUE(cannon->HoldsMainBall()) << "caught in the muzzle";
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"lock"});
  EXPECT_TRUE(GetGameState().m_bCannonRide);
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, cannon);
  EXPECT_TRUE(Contains(Posted(kGlobalSoundObject), kCannonSoundCatchGlobal));
  EXPECT_TRUE(Contains(PostedOn(cannon), kCannonSoundCatch));
  Frame(20);
  EXPECT_TRUE(cannon->HoldsMainBall());
  // The held ball is drawn (and pulled) at the muzzle.
  const CBodyTransform held = cannon->GetBodyTransform(*ball);
  EXPECT_NEAR(held.m_Position.x, cannon->GetMuzzlePoint().x, 1e-3f);
  // The body is only pulled towards the muzzle by the simulation, so it may be up to 6 px off,
  // while the drawn position has to match to a thousandth.
  EXPECT_NEAR(ball->m_pBody->GetPosition().y * kPixelsPerMetre, cannon->GetMuzzlePoint().y, 6.0f);

  // Left swings the barrel to the left exit without shooting.
  ClearPosted();
  // Button 1 is the left flipper and button 0 the right one. The first press of a side only aims;
  // a shot needs a further press of the side already aimed at.
  m_Level.OnFlipPress(1);
  EXPECT_EQ(cannon->m_iAimState, CannonAim_Left);
  // The whole list is compared, which works only because the sounds of the catch were cleared just
  // before the press.
  EXPECT_EQ(PostedOn(cannon), std::vector<uint32_t>{kCannonSoundAim});
  Frame(60);
  EXPECT_NEAR(cannon->GetAimDirection(), kLeft, 0.05f);
  EXPECT_TRUE(cannon->HoldsMainBall());
  m_Level.OnFlipRelease(1);
  // Right switches the aim, still without a shot.
  m_Level.OnFlipPress(0);
  EXPECT_EQ(cannon->m_iAimState, CannonAim_Right);
  Frame(60);
  EXPECT_NEAR(cannon->GetAimDirection(), kRight, 0.05f);
  EXPECT_TRUE(cannon->HoldsMainBall());
  // Switching from left to right sends no input: the list still holds the catch alone.
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"lock"});
  m_Level.OnFlipRelease(0);

  // Right again fires along the configured right angle.
  m_Level.OnFlipPress(0);
  EXPECT_FALSE(cannon->HoldsMainBall());
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"lock", "right"}));
  // No frame is stepped between the press and this read, so the position is the launch point
  // itself. From the cannon at 0,0 it lies 160 px along the barrel: x = 0.9487 * 160 = 151.8 and y
  // = -0.3162 * 160 = -50.6.
  const b2Vec2 at = ball->m_pBody->GetPosition();
  EXPECT_NEAR(at.x * kPixelsPerMetre, std::sin(kRight) * 160.0f, 0.5f);
  EXPECT_NEAR(at.y * kPixelsPerMetre, -std::cos(kRight) * 160.0f, 0.5f);
  const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
  const float speed = v.Length();
  ASSERT_GT(speed, 0.0f);
  EXPECT_NEAR(v.x / speed, std::sin(kRight), 1e-3f);
  EXPECT_NEAR(v.y / speed, -std::cos(kRight), 1e-3f);
  // Speed times mass is the impulse given to the ball, so the check holds whatever the ball
  // weighs.
  EXPECT_NEAR(speed * ball->m_pBody->GetMass(), 100.0f * kDiscusShotScale, 1e-3f);
  EXPECT_EQ(GetProgress().m_iCannonShots, 1);
  EXPECT_TRUE(GetProgress().m_uAchievementsAwarded & (1u << kCannonAchievement));
  EXPECT_EQ(cannon->m_iAimState, CannonAim_Following);
  // The focus is given up at the moment of the shot, while the ride flag outlives it. Code that
  // tests for a held ball should not rely on the flag.
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
  EXPECT_TRUE(GetGameState().m_bCannonRide) << "the ride lasts through the flight";
  // One frame more than the 120, to be past the limit rather than on it.
  Frame(121);
  EXPECT_EQ(cannon->m_iAimState, CannonAim_Idle) << "back to idle 120 frames after the shot";
}

TEST_F(CannonTest, TheUseButtonCancelsTheAimThenLetsTheBallOutAndHandsTheMusicBack)
{
  CObject_Special_Beeline* cannon = Load();
  ASSERT_TRUE(cannon);
  CObject_Ball* ball = Catch(*cannon);
  ASSERT_TRUE(cannon->HoldsMainBall());
  m_Level.OnFlipPress(1);
  // Five frames leave the barrel in mid-swing, so the use press arrives while the aim is still
  // active.
  Frame(5);
  cannon->OnUsePress();
  EXPECT_EQ(cannon->m_iAimState, CannonAim_Idle);
  EXPECT_TRUE(cannon->HoldsMainBall()) << "the aim is given up, the ball stays";
  Frame(60);
  // Clearing here makes sure that the release and ride end sounds checked below come from the
  // second press and not from the catch.
  ClearPosted();
  cannon->OnUsePress();
  EXPECT_FALSE(cannon->HoldsMainBall());
  // The first use press left no trace in the inputs; only letting the ball out sends "release".
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"lock", "release"}));
  const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
  EXPECT_FLOAT_EQ(v.x, 0.0f);
  EXPECT_FLOAT_EQ(v.y, 5.0f) << "500 px/s straight down";
  EXPECT_FALSE(GetGameState().m_bCannonRide);
  // No music remembered: the ride's end event on the global object.
  EXPECT_TRUE(Contains(Posted(kGlobalSoundObject), kCannonSoundRideEnd));
  EXPECT_TRUE(Contains(PostedOn(cannon), kCannonSoundRelease));
  EXPECT_EQ(GetProgress().m_iCannonShots, 0) << "a release is no shot";
}

TEST_F(CannonTest, ACatchRightAfterAShotOrInTheLongDemoOfAPeakCannonIsRefused)
{
  CObject_Special_Beeline* cannon = Load(",\"style\":\"peak\"");
  ASSERT_TRUE(cannon);
  EXPECT_EQ(cannon->m_uStyle, 8u);
  // The mode is set after loading and before the catch, so the refusal is decided when the ball
  // arrives.
  g_GameServices.m_iGameMode = kGameModeDemoLong;
  Catch(*cannon);
  EXPECT_FALSE(cannon->HoldsMainBall());
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());

  g_GameServices.m_iGameMode = kGameModeDefault;
  // Stamping the current tick imitates a shot just fired. With the mode back to default, the two
  // frames below stay inside the 5 tick window, so the time since the shot is what refuses the
  // ball.
  cannon->m_iLastShot = GetGameState().m_iTickCounter;
  CObject_Ball* ball = static_cast<CObject_Ball*>(m_Level.m_pMainBall);
  const CVector2 muzzle = cannon->GetMuzzlePoint();
  PlaceBall(ball, muzzle, CVector2{0.0f, 0.0f});
  Frame(2);
  EXPECT_FALSE(cannon->HoldsMainBall()) << "within 5 ticks of the last shot";
}

TEST_F(CannonTest, ABallCaughtWhileTheBarrelFollowsAShotKeepsTheNearerSide)
{
  CObject_Special_Beeline* cannon = Load();
  ASSERT_TRUE(cannon);
  Catch(*cannon);
  m_Level.OnFlipPress(1);
  Frame(60);
  m_Level.OnFlipRelease(1);
  // The second press on the left fires, which leaves the barrel following the shot and still
  // pointing left.
  m_Level.OnFlipPress(1);
  ASSERT_EQ(cannon->m_iAimState, CannonAim_Following);
  m_Level.OnFlipRelease(1);
  // Caught again at once (after the refusal), the barrel still up to the left.
  Frame(6);
  CObject_Ball* ball = static_cast<CObject_Ball*>(m_Level.m_pMainBall);
  PlaceBall(ball, cannon->GetMuzzlePoint(), CVector2{0.0f, 0.0f});
  for (int i = 0; i < 5 && !cannon->HoldsMainBall(); ++i)
    Frame();
  ASSERT_TRUE(cannon->HoldsMainBall());
  // No button was pressed since the catch: the side comes from where the barrel stood. The next
  // left press would therefore fire at once.
  EXPECT_EQ(cannon->m_iAimState, CannonAim_Left);
  EXPECT_EQ(GetProgress().m_iCannonShots, 1);
  EXPECT_TRUE(GetProgress().m_uAchievementsAwarded & (1u << kCannonAchievement));
}

// The level the shot heads into, when it failed to load, would leave the
// ball in a level that does not run: the ball stays in the barrel with a
// report. A failed level elsewhere among the precached ones does not matter.
TEST_F(CannonTest, AShotTowardsALevelThatDidNotLoadKeepsTheBallAndOneElsewhereDoesNot)
{
  // A ball is kept only when the failed level lies on the side that is shot at, so both fields
  // being right or both being left gives m_bKept.
  const struct
  {
    const char* m_pName;
    bool m_bFailedRight; // which of the two areas' levels failed
    bool m_bShootLeft;
    bool m_bKept;
  } rows[] = {{"failed ahead", true, false, true},
              {"failed behind", false, false, false},
              {"failed ahead on the left", false, true, true},
              {"failed on the other side", true, true, false}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    GetProgress() = CProgressRecord();
    GetLevelHandler().m_lTargetLevels.clear();
    // Each row builds the map and the level anew, since the areas and the ball of the row before
    // must not take part.
    ASSERT_TRUE(PutOnWorldMap());
    LoadLevel(Cannon("") + "," + kWorldMapInfo);
    CObject_Special_Beeline* cannon = Find<CObject_Special_Beeline>(kCannonId);
    ASSERT_TRUE(cannon);
    ASSERT_TRUE(m_Level.m_spMapLevel);
    // Two areas up and to either side of the cannon's place on the map, each
    // crossed by one side's shot.
    const CIntPair offset = GetLevelMapOffset(&m_Level);
    CLevel& map = *m_WorldMap.m_spMap;
    std::vector<CObject*> areas;
    // The order matters below: areas[0] is the right one and areas[1] the left one.
    for (const int32_t side : {1, -1})
    {
      // The shot climbs 1 for every 3 across (tan 1.249046 = 3), so 6000 to the side it is 2000
      // up. An area 2500 high around 1500 up spans 250 to 2750 and is crossed.
      const std::string text = "{\"type\":\"map_area\",\"id\":" + std::to_string(side > 0 ? 3 : 4) + ",\"pos\":\"" +
                               std::to_string(cannon->m_iX - offset.x + side * 6000) + "," +
                               std::to_string(cannon->m_iY - offset.y - 1500) +
                               "\",\"size\":\"2500,2500\",\"level\":\"" + (side > 0 ? "right" : "left") + "\"}";
      rapidjson::Document document;
      ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
      std::shared_ptr<CObject> area = CreateObjectFromJson(document, &map, false);
      ASSERT_TRUE(area);
      area->m_pLevel = &map;
      // This list shares ownership and keeps the area alive; the map area list and the local
      // vector hold bare pointers to the same object.
      map.m_lObjects.push_back(area);
      map.m_lMapAreas.push_back(area.get());
      areas.push_back(area.get());
    }
    // The catch lists the levels around the map's cannons (none here); a
    // level not loaded yet is no failure, a missing one is.
    Catch(*cannon);
    ASSERT_TRUE(cannon->HoldsMainBall());
    GetLevelHandler().m_lTargetLevels.push_back(
        CLevelHandler::CLevelEntry{row.m_bFailedRight ? nullptr : std::make_shared<CLevel>(), areas[0]});
    GetLevelHandler().m_lTargetLevels.push_back(
        CLevelHandler::CLevelEntry{row.m_bFailedRight ? std::make_shared<CLevel>() : nullptr, areas[1]});
    // The report is counted in the log tail, so text from the previous row has to go first.
    LogTailClear();
    const int button = row.m_bShootLeft ? 1 : 0;
    m_Level.OnFlipPress(button);
    Frame(30);
    m_Level.OnFlipRelease(button);
    m_Level.OnFlipPress(button);
    m_Level.OnFlipRelease(button);
    EXPECT_EQ(cannon->HoldsMainBall(), row.m_bKept);
    EXPECT_EQ(CountOccurrences(LogTail(), "Cannon 'first' keeps the ball"), row.m_bKept ? 1 : 0) << LogTail();
    EXPECT_EQ(GetProgress().m_iCannonShots, row.m_bKept ? 0 : 1);
    // These entries point at areas owned by the map and must not outlast the row. Clearing the
    // main ball pointer then makes the next catch add a new ball instead of reusing this one.
    GetLevelHandler().m_lTargetLevels.clear();
    m_Level.m_pMainBall = nullptr;
    m_WorldMap.Remove(m_Level);
  }
}

TEST_F(CannonTest, EndingTheRideHandsThePrecachedLevelsToTheWorldOnce)
{
  CLevelHandler& handler = GetLevelHandler();
  // The nearby list is not cleared by the fixture, so growth is measured against its size at the
  // start.
  const size_t before = handler.m_lNearbyLevels.size();
  auto level = std::make_shared<CLevel>();
  CObject area;
  handler.m_lTargetLevels.push_back(CLevelHandler::CLevelEntry{level, &area});
  // Two entries with the same area: the first is moved over, the second finds its area listed
  // already, and the list grows by one.
  handler.m_lTargetLevels.push_back(CLevelHandler::CLevelEntry{level, &area});
  GetGameState().m_bCannonRide = true;
  EndCannonRide();
  EXPECT_FALSE(GetGameState().m_bCannonRide);
  EXPECT_TRUE(handler.m_lTargetLevels.empty());
  ASSERT_EQ(handler.m_lNearbyLevels.size(), before + 1) << "an area already listed is skipped";
  EXPECT_EQ(handler.m_lNearbyLevels.back().m_pArea, &area);
  // The entry points at the local area, which is gone when the test returns, so it is taken out of
  // the global list by hand.
  handler.m_lNearbyLevels.pop_back();
}
