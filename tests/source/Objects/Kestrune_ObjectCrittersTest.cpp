#include "Objects/Kestrune_ObjectCritters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Kestrune_ItemList.h"
#include "SpecialsTestFixture.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDestructible.h"
#include "Vantro/System.h"

namespace
{
// The platform's store, writing down the statistics that reach it.
class CStatRecorder : public CSystemBase
{
public:
  // Each report becomes one line of text, such as "slugsexploded +1", so a test can count exact
  // matches.
  void AddToStat(int amount, const char* name) override { m_lStats.push_back(std::string(name) + " +" + std::to_string(amount)); }
  // Gives lines such as "achievement 3 slug 1/1": number, name, value and target.
  void SetAchievementProgress(int achievement, const char* name, int value, int target) override
  {
    m_lStats.push_back(std::string("achievement ") + std::to_string(achievement) + " " + name + " " +
                       std::to_string(value) + "/" + std::to_string(target));
  }
  std::vector<std::string> m_lStats;
};

// Each event sends an input that carries the slug's id, so slug 10 reports "s10_explode",
// "s10_pickup" and "s10_land", and two slugs in one level can be told apart. The extra text is
// placed before the impulses and must begin with a comma unless it is empty.
std::string Slug(int32_t id, const char* pos, const std::string& extra = std::string())
{
  return "{\"type\":\"critter_slug\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos + "\"" + extra +
         ",\"impulse0\":\"onexplode,s" + std::to_string(id) + "_explode,99\",\"impulse1\":\"onpickup,s" +
         std::to_string(id) + "_pickup,99\",\"impulse2\":\"onland,s" + std::to_string(id) + "_land,99\"}";
}

// One hit is enough to break it, so a single "d20_break" shows that the blast reached object 20.
std::string Destructible(int32_t id, const char* pos)
{
  return "{\"type\":\"circle_destructible\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos +
         "\",\"radius\":24,\"max_hits\":1,\"impulse0\":\"onbreak,d" + std::to_string(id) + "_break,99\"}";
}

// The exit event of creature 40 arrives as "c40_exit".
std::string Creature(int32_t id, const char* pos)
{
  return "{\"type\":\"critter_environment\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos +
         "\",\"size\":\"40,30\",\"impulse0\":\"onexit,c" + std::to_string(id) + "_exit,99\"}";
}

// A body of any kind that the blast reaches, writing down that it did and
// taking the other objects of the level out of its list when it is hit.
class CBlastEar : public CObject
{
public:
  // Counts the hit first and then, if asked, removes the other objects of kind 14 from the level's
  // list while the blast is still being handed out. It spares itself; the test holds its own
  // shared pointers, so the removed ears stay alive and can still be counted.
  void OnExplosion(const CVector2&, float) override
  {
    ++m_iHits;
    if (m_bClearLevel && m_pLevel)
    {
      std::vector<std::shared_ptr<CObject>>& objects = m_pLevel->m_lObjects;
      objects.erase(std::remove_if(objects.begin(), objects.end(),
                                   [this](const std::shared_ptr<CObject>& o) { return o.get() != this && o->m_iKind == 14; }),
                    objects.end());
    }
  }
  int m_iHits = 0;
  // Set on a single ear, so that the list shrinks at the first hit.
  bool m_bClearLevel = false;
};
} // namespace

// Fixture for the critter tests. It swaps the global system for the stat recorder, turns gravity
// off so balls stay where they are put, and clears the game input on both sides of a test, since a
// flipper left held would act on the next one.
class CrittersTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kSlugSoundSpawn, kSlugSoundLand, kSlugSoundGrab1, kSlugSoundGrab2, kSlugSoundPull,
                   kSlugSoundAttached, kSlugSoundWarningFirst, kSlugSoundWarningSecond, kSlugSoundExplode,
                   kSlugSoundRideExplodeFirst, kSlugSoundRideExplodeSecond, kNestSoundBump});
    g_GameServices.m_fDebugGravity = 0.0f;
    // The old pointer has to be kept before the next line overwrites it, because TearDown puts it
    // back.
    m_pSystem = g_pSystem;
    g_pSystem = &m_Stats;
    GetGameInput() = CGameInput();
  }
  void TearDown() override
  {
    GetGameInput() = CGameInput();
    // The recorder is a member of this fixture and dies with it, so the global must stop pointing
    // at it here. It is restored before the base class tears down, which then sees the original
    // system.
    g_pSystem = m_pSystem;
    SpecialsTestBase::TearDown();
  }

  static int32_t Now() { return GetGameState().m_iTickCounter; }

  // The flag decides both the ball's style and whether AddBall makes it the main ball; the ball
  // starts at rest.
  CObject_Ball* BallAt(const CVector2& at, bool main = true)
  {
    CObject_Ball* ball = AddBall(m_Level, at, main ? BallStyle_Main : BallStyle_Normal, main);
    PlaceBall(ball, at, CVector2{0.0f, 0.0f});
    return ball;
  }

  // The input stays as set until the next call, so a test that presses must also release.
  static void Flipper(bool held) { GetGameInput().m_abHeld[ACTION_FLIPPER_LEFT] = held; }

  // Slow-motion requests are keyed by the slug's object id: slug 10 owns request 10. The result is
  // null when there is no request.
  const CSlowMotionControl::CRequest* RequestOf(int32_t key) { return GetGameState().m_SlowMotion.Find(key); }

  // Counts since the recorder's list was last cleared, which matters in tests that loop over
  // several rows.
  size_t Count(const std::string& input) const
  {
    return static_cast<size_t>(std::count(m_Recorder->m_lInputs.begin(), m_Recorder->m_lInputs.end(), input));
  }

  // Grabbed by the vacuum, pulled in with a held flipper, riding.
  void Ride(CObject_Critter_Slug* slug, CObject_Ball* ball)
  {
    // This replaces the whole ability mask, so abilities a test granted earlier are lost.
    // State_Riding is the grabbed stage before the pull, and State_OnBall is the ride itself. A
    // failed ASSERT in here leaves this helper but does not stop the test that called it.
    GetItemList().m_uAbilityMask = kAbilitySlugVacuum;
    slug->OnBallProxyContactWith(*ball);
    ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_Riding);
    Flipper(true);
    Frame();
    ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_SuckedIn);
    Frame(kSlugPullTicks);
    ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_OnBall);
    Flipper(false);
  }

  CStatRecorder m_Stats;
  CSystemBase* m_pSystem = nullptr;
};

// ---------------------------------------------------------------------------
// The slug

TEST_F(CrittersTest, WithTheVacuumAFreeSlugIsPulledInAtOneTwentiethAndRides)
{
  LoadLevel(Slug(10, "0,0"));
  auto* slug = Find<CObject_Critter_Slug>(10);
  ASSERT_NE(slug, nullptr);
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Free);
  CObject_Ball* ball = BallAt(CVector2{60.0f, 0.0f});

  // Without the ability the ball comes near and nothing happens.
  Frame();
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Free);
  EXPECT_EQ(GetSlugSlots()[0].m_spSlug, nullptr);
  EXPECT_EQ(RequestOf(10), nullptr);

  GetItemList().m_uAbilityMask = kAbilitySlugVacuum;
  // No contact is called by hand here: the ball rests 60 px away, and the frame's own proxy
  // contact makes the grab as soon as the ability is there.
  Frame();
  ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_Riding) << "the ball's proxy grabs it";
  EXPECT_EQ(GetSlugSlots()[0].m_spSlug.get(), slug);
  ASSERT_NE(RequestOf(10), nullptr);
  EXPECT_FLOAT_EQ(RequestOf(10)->m_fScale, kSlugGrabScale);

  Flipper(true);
  Frame();
  ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_SuckedIn);
  const int32_t pullStart = slug->m_iPullStart;
  EXPECT_FLOAT_EQ(RequestOf(10)->m_fScale, kSlugPullScale);
  EXPECT_FLOAT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, kSlugPullScale);
  // Stops one tick short of the end of the pull and checks the state on the way, so the single
  // frame after the loop pins the landing to pullStart + kSlugPullTicks exactly.
  while (Now() < pullStart + kSlugPullTicks - 1)
  {
    Frame();
    ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_SuckedIn) << Now() - pullStart;
  }
  Frame();
  ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_OnBall);
  // The ride is timed from the landing, not from the grab, so the time spent waiting for the
  // flipper does not shorten it.
  EXPECT_EQ(slug->m_iExplodeFrame, pullStart + kSlugPullTicks + kSlugRideTicks);
  EXPECT_EQ(RequestOf(10), nullptr) << "the slow-down ends when it lands on the ball";
  EXPECT_EQ(Count("s10_pickup"), 1u);
  // The slot keeps the two fixtures that the slug adds to the ball's body; they have to be removed
  // again when the ride ends.
  EXPECT_TRUE(GetSlugSlots()[0].m_apFixtures[0] && GetSlugSlots()[0].m_apFixtures[1]);
  EXPECT_TRUE(GetProgress().m_uAchievementsAwarded & (1u << kAchievementSlug));
  EXPECT_EQ(std::count(m_Stats.m_lStats.begin(), m_Stats.m_lStats.end(), "achievement 3 slug 1/1"), 1);
  (void)ball;
}

TEST_F(CrittersTest, ReleasingEarlyLetsTheSlugRestWhenTheGrabWindowEndsAndReleasingLateDoesNot)
{
  struct Row
  {
    // Number of frames the flipper is held. After 10 the slug is let go and rests, while after 25
    // the pull runs to its end without the flipper.
    int32_t releaseAfter;
    int32_t state;
  } const rows[] = {{10, CObject_Critter_Slug::State_Free}, {25, CObject_Critter_Slug::State_OnBall}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.releaseAfter);
    ResetGameStateKeepingFixture();
    GetGameInput() = CGameInput();
    LoadLevel(Slug(10, "0,0"));
    auto* slug = Find<CObject_Critter_Slug>(10);
    CObject_Ball* ball = BallAt(CVector2{300.0f, 0.0f});
    GetItemList().m_uAbilityMask = kAbilitySlugVacuum;
    // The contact is made by hand, with the ball 300 px away, so the tick of the grab is known
    // exactly.
    slug->OnBallProxyContactWith(*ball);
    const int32_t grab = Now();
    Flipper(true);
    Frame();
    // One frame has already run with the flipper held, so this makes releaseAfter frames in all: 1
    // + 9 for the first row.
    Frame(row.releaseAfter - 1);
    Flipper(false);
    Frame();
    // Waits two ticks beyond the grab window, because the early release takes effect when the
    // window ends and not at the release.
    while (Now() < grab + kSlugGrabTicks + 2)
      Frame();
    EXPECT_EQ(slug->m_iState, row.state);
    if (row.state == CObject_Critter_Slug::State_Free)
    {
      EXPECT_EQ(RequestOf(10), nullptr);
      EXPECT_EQ(GetSlugSlots()[0].m_spSlug, nullptr);
    }
    // Emptied by hand, since in the late row the slug is still on the ball and its slot would
    // otherwise carry over.
    GetSlugSlots()[0] = CSlugOnBallSlot();
  }
}

TEST_F(CrittersTest, ARidingSlugWarnsTwoHundredFortyTicksBeforeItsEndAndExplodesAtNineHundred)
{
  LoadLevel(Slug(10, "0,0") + "," + Destructible(20, "1000,0") + "," + Destructible(21, "1500,0"));
  auto* slug = Find<CObject_Critter_Slug>(10);
  // The ball stands 60 px from destructible 20 and about 504 px from destructible 21, so the blast
  // at the ball should break just the first.
  CObject_Ball* ball = BallAt(CVector2{1000.0f, 60.0f});
  Ride(slug, ball);
  const int32_t due = slug->m_iExplodeFrame;
  // Held still beside the near destructible while it rides.
  PlaceBall(ball, CVector2{1000.0f, 60.0f}, CVector2{0.0f, 0.0f});
  bool warned = false;
  while (Now() < due - 1)
  {
    // Clearing before each frame means the sounds found below were posted in that frame, which
    // dates the warning to the tick.
    ClearPosted();
    Frame();
    // Put back after each frame, so that drift cannot change the distances the blast is checked
    // with.
    PlaceBall(ball, CVector2{1000.0f, 60.0f}, CVector2{0.0f, 0.0f});
    const std::vector<uint32_t> posted = PostedOn(ball);
    const bool warning = std::find(posted.begin(), posted.end(), kSlugSoundWarningFirst) != posted.end();
    if (warning)
    {
      EXPECT_FALSE(warned);
      EXPECT_EQ(Now(), due - kSlugWarningTicks);
      warned = true;
    }
    ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_OnBall) << due - Now();
  }
  EXPECT_TRUE(warned);
  EXPECT_EQ(Count("s10_explode"), 0u);
  Frame();
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Absent);
  EXPECT_EQ(Count("s10_explode"), 1u);
  EXPECT_EQ(Count("d20_break"), 1u) << "the destructible beside the ball breaks";
  EXPECT_EQ(Count("d21_break"), 0u) << "one 500 px away does not";
  EXPECT_EQ(GetSlugSlots()[0].m_spSlug, nullptr);
  EXPECT_FALSE(GetSlugSlots()[0].m_apFixtures[0]);
  int fixtures = 0;
  // The ball's own fixture is the one left; a higher count would mean the ride's two fixtures were
  // not destroyed.
  for (b2Fixture* f = ball->m_pBody->GetFixtureList(); f; f = f->GetNext())
    ++fixtures;
  EXPECT_EQ(fixtures, 1) << "its fixtures leave the ball";
  EXPECT_EQ(GetProgress().m_iSlugsExploded, 1);
  EXPECT_EQ(std::count(m_Stats.m_lStats.begin(), m_Stats.m_lStats.end(), "slugsexploded +1"), 1);
}

TEST_F(CrittersTest, AnExtendedRideLastsTenEightyTicks)
{
  LoadLevel(Slug(10, "0,0", ",\"extend_ball_duration\":1"));
  auto* slug = Find<CObject_Critter_Slug>(10);
  CObject_Ball* ball = BallAt(CVector2{60.0f, 0.0f});
  GetItemList().m_uAbilityMask = kAbilitySlugVacuum;
  slug->OnBallProxyContactWith(*ball);
  Flipper(true);
  Frame();
  // Read during the pull, as the end of the ride is computed from this tick. The option changes
  // just the last term, the length of the ride.
  const int32_t pullStart = slug->m_iPullStart;
  Frame(kSlugPullTicks);
  ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_OnBall);
  EXPECT_EQ(slug->m_iExplodeFrame, pullStart + kSlugPullTicks + kSlugRideTicksExtended);
}

TEST_F(CrittersTest, TheBlastReachesBallsAndDestructiblesWithinTwoHundredPixelsOnly)
{
  // The blast starts at the origin. Destructible 20 at 50 px and the near ball at 150 px lie
  // within its reach; destructible 21 at 260 px and the far ball at 250 px lie outside.
  LoadLevel(Slug(10, "0,0") + "," + Destructible(20, "50,0") + "," + Destructible(21, "0,260"));
  auto* slug = Find<CObject_Critter_Slug>(10);
  CObject_Ball* main = BallAt(CVector2{-3000.0f, 0.0f});
  CObject_Ball* near = BallAt(CVector2{-150.0f, 0.0f}, false);
  CObject_Ball* far = BallAt(CVector2{-250.0f, 0.0f}, false);
  ASSERT_TRUE(slug->CallInput("explode", 0, 0, nullptr, false));
  // The input merely arms the slug; the blast follows in the next frame. Tests that check the
  // results therefore step once after "explode".
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_SetOff);
  Frame();
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Absent);
  EXPECT_TRUE(slug->IsDisabled());
  EXPECT_EQ(Count("s10_explode"), 1u);
  EXPECT_EQ(Count("d20_break"), 1u);
  EXPECT_EQ(Count("d21_break"), 0u);
  EXPECT_LT(near->m_pBody->GetLinearVelocity().x, 0.0f) << "pushed away from the blast";
  EXPECT_EQ(far->m_pBody->GetLinearVelocity().x, 0.0f);
  EXPECT_EQ(main->m_pBody->GetLinearVelocity().x, 0.0f);
  // Once: the counter and the statistic.
  Frame(5);
  EXPECT_EQ(GetProgress().m_iSlugsExploded, 1);
  EXPECT_EQ(std::count(m_Stats.m_lStats.begin(), m_Stats.m_lStats.end(), "slugsexploded +1"), 1);
  // Either answer of the call is accepted. What must hold is that a slug already gone does not
  // leave State_Absent; the state is read after the call has run.
  EXPECT_FALSE(slug->CallInput("explode", 0, 0, nullptr, false) && slug->m_iState != CObject_Critter_Slug::State_Absent);
}

TEST_F(CrittersTest, ABallRollingIntoARestingSlugSetsItOffUnlessItIsAGhost)
{
  struct Row
  {
    const char* style;
    bool explodes;
  } const rows[] = {{"slug", true}, {"ghost", false}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.style);
    ResetGameStateKeepingFixture();
    LoadLevel(Slug(10, "0,0", std::string(",\"style\":\"") + row.style + "\""));
    // Without this the explosion counted in the first row would still be in the list when the
    // ghost row expects none.
    m_Recorder->m_lInputs.clear();
    auto* slug = Find<CObject_Critter_Slug>(10);
    CObject_Ball* ball = BallAt(CVector2{-200.0f, 0.0f});
    // The ball starts 200 px to the left and moves right, so ending beyond x = 0 means it passed
    // through the slug, and a negative velocity means it was thrown back.
    PlaceBall(ball, CVector2{-200.0f, 0.0f}, CVector2{900.0f, 0.0f});
    for (int i = 0; i < 40; ++i)
      Frame();
    EXPECT_EQ(Count("s10_explode"), row.explodes ? 1u : 0u);
    EXPECT_EQ(slug->m_iState, row.explodes ? CObject_Critter_Slug::State_Absent : CObject_Critter_Slug::State_Free);
    if (!row.explodes)
      EXPECT_GT(ball->m_pBody->GetPosition().x * kPixelsPerMetre, 0.0f) << "the ball passes through";
    else
      EXPECT_LT(ball->m_pBody->GetLinearVelocity().x, 0.0f) << "the blast throws it back";
  }
}

TEST_F(CrittersTest, TheSecondSlugWaitsForTheUpgrade)
{
  LoadLevel(Slug(10, "0,0") + "," + Slug(11, "0,400"));
  auto* first = Find<CObject_Critter_Slug>(10);
  auto* second = Find<CObject_Critter_Slug>(11);
  CObject_Ball* ball = BallAt(CVector2{60.0f, 0.0f});
  Ride(first, ball);
  // The first slug already holds slot 0, and with the vacuum ability alone a second contact is
  // refused.
  second->OnBallProxyContactWith(*ball);
  EXPECT_EQ(second->m_iState, CObject_Critter_Slug::State_Free);
  // The mask is assigned, not added to, so the upgrade's own value has to be enough for the second
  // grab.
  GetItemList().m_uAbilityMask = kAbilitySlugUpgrade;
  second->OnBallProxyContactWith(*ball);
  EXPECT_EQ(second->m_iState, CObject_Critter_Slug::State_Riding);
  EXPECT_EQ(GetSlugSlots()[1].m_spSlug.get(), second);
}

TEST_F(CrittersTest, DespawnOrExplodeOnAGrabbedSlugLeavesNoSlowDownAndNoSlot)
{
  for (const char* input : {"despawn", "explode"})
  {
    SCOPED_TRACE(input);
    ResetGameStateKeepingFixture();
    LoadLevel(Slug(10, "0,0"));
    auto* slug = Find<CObject_Critter_Slug>(10);
    CObject_Ball* ball = BallAt(CVector2{60.0f, 0.0f});
    GetItemList().m_uAbilityMask = kAbilitySlugVacuum;
    slug->OnBallProxyContactWith(*ball);
    // Confirms there is a slow-down to remove; otherwise the null checks after the input would
    // prove nothing.
    ASSERT_NE(RequestOf(10), nullptr);
    ASSERT_TRUE(slug->CallInput(input, 0, 0, nullptr, false));
    Frame();
    EXPECT_EQ(RequestOf(10), nullptr);
    EXPECT_EQ(GetSlugSlots()[0].m_spSlug, nullptr);
    EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Absent);
  }
}

TEST_F(CrittersTest, APartyHornSetsOffANearRestingSlugAfterItsDelay)
{
  LoadLevel(Slug(10, "0,0") + "," + Slug(11, "2000,0"));
  auto* near = Find<CObject_Critter_Slug>(10);
  auto* far = Find<CObject_Critter_Slug>(11);
  // The horn sounds 87.5 px from the near slug and 2175 - 2000 = 175 px from the far one.
  near->OnPartyHorn(CVector2{87.5f, 0.0f});
  far->OnPartyHorn(CVector2{2175.0f, 0.0f});
  const int32_t start = GetGameState().GetGameClockFrames();
  // Frames 1 to 7 must pass without an explosion, and the frame after the loop is the 8th, when it
  // is due.
  while (GetGameState().GetGameClockFrames() < start + 7)
  {
    Frame();
    ASSERT_EQ(Count("s10_explode"), 0u);
  }
  Frame();
  EXPECT_EQ(Count("s10_explode"), 1u) << "8 frames after the horn";
  EXPECT_EQ(far->m_iState, CObject_Critter_Slug::State_Free);
}

TEST_F(CrittersTest, ADrainedBallExplodesItsSlugsAndAGrabbedOneRestsAgain)
{
  LoadLevel(Slug(10, "0,0") + "," + Slug(11, "0,40"));
  auto* riding = Find<CObject_Critter_Slug>(10);
  auto* grabbed = Find<CObject_Critter_Slug>(11);
  CObject_Ball* ball = BallAt(CVector2{60.0f, 0.0f});
  Ride(riding, ball);
  GetItemList().m_uAbilityMask = kAbilitySlugUpgrade;
  grabbed->OnBallProxyContactWith(*ball);
  ASSERT_EQ(grabbed->m_iState, CObject_Critter_Slug::State_Riding);
  // Takes effect within the call, as no frame runs before the checks. The grabbed slug is back in
  // State_Free, yet its explode input is counted once too, so that input alone does not tell that
  // a slug has left the level.
  GetGameState().OnBallDrained();
  EXPECT_EQ(riding->m_iState, CObject_Critter_Slug::State_Absent);
  EXPECT_EQ(grabbed->m_iState, CObject_Critter_Slug::State_Free);
  EXPECT_EQ(Count("s10_explode"), 1u);
  EXPECT_EQ(Count("s11_explode"), 1u);
  for (int i = 0; i < kSlugSlotCount; ++i)
    EXPECT_EQ(GetSlugSlots()[i].m_spSlug, nullptr) << i;
  EXPECT_EQ(RequestOf(11), nullptr);
}

TEST_F(CrittersTest, ASlugWhoseBallLeftTheLevelEndsItsRideWhereItIs)
{
  LoadLevel(Slug(10, "0,0"));
  auto* slug = Find<CObject_Critter_Slug>(10);
  CObject_Ball* ball = BallAt(CVector2{60.0f, 0.0f});
  Ride(slug, ball);
  // The ball is gone from the level; its timers went with it.
  m_Level.m_TickTimers.CancelAll(*ball);
  // With no main ball left the slug has nothing to ride on, and draining must still finish the
  // ride: it explodes once, becomes absent and gives its slot back.
  m_Level.m_pMainBall = nullptr;
  GetGameState().OnBallDrained();
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Absent);
  EXPECT_EQ(Count("s10_explode"), 1u);
  EXPECT_EQ(GetSlugSlots()[0].m_spSlug, nullptr);
}

TEST_F(CrittersTest, TheBlastWalksACopySoABreakThatRemovesObjectsCannotBreakTheWalk)
{
  LoadLevel(Slug(10, "0,0"));
  auto* slug = Find<CObject_Critter_Slug>(10);
  std::vector<std::shared_ptr<CBlastEar>> ears;
  for (int i = 0; i < 3; ++i)
  {
    auto ear = std::make_shared<CBlastEar>();
    ear->m_iId = 200 + i;
    ear->m_iKind = 14;
    // The ears stand at 0, 20 and 40 px from the slug, all well inside the blast.
    ear->m_iX = 20 * i;
    ear->m_pLevel = &m_Level;
    // The first ear drops the other two from the level's list during the blast. They must still be
    // hit once each, which works because the blast goes through its own copy of the list.
    ear->m_bClearLevel = i == 0;
    m_Level.m_lObjects.push_back(ear);
    ears.push_back(ear);
  }
  ASSERT_TRUE(slug->CallInput("explode", 0, 0, nullptr, false));
  Frame();
  for (const std::shared_ptr<CBlastEar>& ear : ears)
    EXPECT_EQ(ear->m_iHits, 1) << ear->m_iId;
}

TEST_F(CrittersTest, OnlyASlugThatSavesItsPresenceComesBackAbsent)
{
  for (const bool save : {true, false})
  {
    SCOPED_TRACE(save);
    ResetGameStateKeepingFixture();
    // Saved level states are dropped between rows; otherwise the absence saved by the first row
    // could be read back in the second.
    GetGameState().m_SaveState.ClearLevelStates();
    LoadLevel(Slug(10, "0,0", save ? ",\"save_spawned\":1" : ""));
    auto* slug = Find<CObject_Critter_Slug>(10);
    ASSERT_TRUE(slug->CallInput("explode", 0, 0, nullptr, false));
    Frame();
    ASSERT_EQ(slug->m_iState, CObject_Critter_Slug::State_Absent);
    SaveAndReload();
    // The slug is found again because the reload replaces the level's objects. Without
    // "save_spawned" it is back in State_Free as if it had never exploded.
    slug = Find<CObject_Critter_Slug>(10);
    ASSERT_NE(slug, nullptr);
    EXPECT_EQ(slug->m_iState, save ? CObject_Critter_Slug::State_Absent : CObject_Critter_Slug::State_Free);
    EXPECT_EQ(slug->IsPresent(), !save);
  }
}

TEST_F(CrittersTest, ASpawnedSlugHopsInAndLands)
{
  // With "spawned" at 0 the slug starts absent and waits for its "spawn" input.
  LoadLevel(Slug(10, "0,0", ",\"spawned\":0"));
  auto* slug = Find<CObject_Critter_Slug>(10);
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Absent);
  ASSERT_TRUE(slug->CallInput("spawn", 0, 0, nullptr, false));
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_HopIn);
  // One frame more than the hop lasts, so that the landing and its "onland" impulse have been
  // handled.
  Frame(slug->HopTicks() + 1);
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Free);
  EXPECT_EQ(Count("s10_land"), 1u);
  // Present already: the spawn fails.
  ASSERT_TRUE(slug->CallInput("spawn", 0, 0, nullptr, false));
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_Free);
}

// ---------------------------------------------------------------------------
// The nest

namespace
{
// A dynamic disc of a kind, standing in for what strikes the nest.
class CStriker : public CObject
{
};
} // namespace

TEST_F(CrittersTest, TheNestKicksWithTheRoundBumpersForceAndALootBubbleWithFourTenths)
{
  LoadLevel("{\"type\":\"critter_slug_spawner\",\"id\":30,\"pos\":\"0,0\",\"radius\":24,\"force\":150,\"loot\":2,"
            "\"impulse0\":\"onloot,spawn,10\",\"impulse1\":\"onbump,n30_bump,99\",\"impulse2\":\"ondepleted,n30_depleted,99\"}," +
            Slug(10, "0,-300", ",\"spawned\":0"));
  auto* nest = Find<CObject_Critter_Slug_Spawner>(30);
  auto* slug = Find<CObject_Critter_Slug>(10);
  ASSERT_NE(nest, nullptr);
  // The written radius of 24 is held as 72, three times the size.
  EXPECT_EQ(nest->m_iRadius, 72);
  EXPECT_EQ(nest->m_iLoot, 0) << "loot on every bump";
  // The remaining loot starts at the written count of 2.
  EXPECT_EQ(nest->m_iLootLeft, 2);

  struct Row
  {
    // A ball gets the full kick and an object of kind 152 four tenths of it.
    int32_t kind;
    float share;
  } const rows[] = {{ObjectKind_Ball, 1.0f}, {152, 0.4f}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.kind);
    auto striker = std::make_shared<CStriker>();
    striker->m_iKind = row.kind;
    striker->m_iId = 300 + row.kind;
    striker->m_pLevel = &m_Level;
    b2BodyDef def;
    def.type = b2_dynamicBody;
    // The disc starts 1.2 m to the left and moves right at 4 m/s, which is about 2 m in the 30
    // frames allowed, enough to reach the nest.
    def.position = b2Vec2(-1.2f, 0.0f);
    b2Body* body = m_Level.m_pWorld->CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.2f;
    b2FixtureDef fixture;
    // Box2D clones the shape when the fixture is created, so a local circle is enough.
    fixture.shape = &circle;
    fixture.density = 1.0f;
    fixture.filter.maskBits = 0xFFFF;
    fixture.filter.categoryBits = 0x0001;
    body->CreateFixture(&fixture);
    SetBodyObject(body, striker.get());
    striker->m_pBody = body;
    body->SetLinearVelocity(b2Vec2(4.0f, 0.0f));
    m_Level.m_lObjects.push_back(striker);
    // Zeroed for each row, because a kick other than zero is what ends the loop below. Without it
    // the second row would stop at once and read the first row's kick.
    nest->m_PendingKick = CVector2{0.0f, 0.0f};
    for (int i = 0; i < 30 && nest->m_PendingKick.x == 0.0f; ++i)
      Frame();
    // 150 * 0.0288 gives 4.32 for the ball, and 0.4 of that, 1.728, for kind 152.
    EXPECT_NEAR(std::hypot(nest->m_PendingKick.x, nest->m_PendingKick.y), 150.0f * 0.0288f * row.share, 1e-4f);
    EXPECT_LT(nest->m_PendingKick.x, 0.0f) << "away from the nest";
    // The body goes before the next striker is made, and the pointer is cleared because the
    // striker itself stays in the level's list.
    m_Level.m_pWorld->DestroyBody(body);
    striker->m_pBody = nullptr;
  }
  // Each strike bumps; the ball's handed out loot: the slug came.
  EXPECT_EQ(Count("n30_bump"), 2u);
  // The nest's "onloot" impulse sends "spawn" to slug 10, which began absent, so any other state
  // shows that loot was handed out.
  EXPECT_NE(slug->m_iState, CObject_Critter_Slug::State_Absent);
}

TEST_F(CrittersTest, TheNestsBumpInputWobblesAndFiresOnbumpWithoutAPush)
{
  LoadLevel("{\"type\":\"critter_slug_spawner\",\"id\":30,\"pos\":\"0,0\",\"impulse0\":\"onbump,n30_bump,99\"}");
  auto* nest = Find<CObject_Critter_Slug_Spawner>(30);
  ASSERT_TRUE(nest->CallInput("bump", 0, 0, nullptr, false));
  EXPECT_EQ(Count("n30_bump"), 1u);
  // The input works at once, with no frame in between, and stamps the current tick. The pending
  // kick stays zero because nothing struck the nest.
  EXPECT_EQ(nest->m_iBumpTick, Now());
  EXPECT_EQ(nest->m_PendingKick.x, 0.0f);
}

// The key packs a layer, a sublayer byte and 0xFF. In these rows the sublayer equals (parallax +
// 1) * 127.5, rounded: 191.25 gives 191 and 63.75 gives 64. The draw order serves as the layer at
// 0 and -0.05, while the stronger parallaxes use fixed layers, 29 in front and 1 behind.
TEST(CritterLayerKey, FollowsTheParallax)
{
  struct Row
  {
    float parallax;
    int32_t drawOrder;
    int32_t key;
  } const rows[] = {
      {0.5f, 15, (191 << 8) | 0x1D00FF}, // layer 29, sublayer 191, the draw order ignored
      {0.0f, 15, (15 << 16) | (128 << 8) | 0xFF},
      {-0.05f, 5, (5 << 16) | (121 << 8) | 0xFF},
      {-0.5f, 15, (64 << 8) | 0x100FF},
      {-1.0f, 15, (0 << 8) | 0x100FF},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CritterLayerKey(row.parallax, row.drawOrder), row.key) << row.parallax;
}

// ---------------------------------------------------------------------------
// The ambient creature

TEST_F(CrittersTest, ACreatureFlinchesAtABlastTwoHundredPixelsAwayAndExitsAtOneHundred)
{
  struct Row
  {
    const char* slugPos;
    float dx;
    // The nearer creature leaves for good; the farther one reacts but stays.
    bool exits;
  } const rows[] = {{"200,0", 200.0f, false}, {"100,0", 100.0f, true}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.slugPos);
    ResetGameStateKeepingFixture();
    LoadLevel(Creature(40, "0,0") + "," + Slug(10, row.slugPos));
    auto* creature = Find<CObject_Critter_Environment>(40);
    auto* slug = Find<CObject_Critter_Slug>(10);
    ASSERT_NE(creature, nullptr);
    ASSERT_TRUE(slug->CallInput("explode", 0, 0, nullptr, false));
    // Read after the input and before the frame of the blast, so the test can predict the random
    // number the creature will draw. Another draw in between would break the prediction.
    const uint32_t seed = g_uMinstdState;
    // One step of the minimal standard generator, with multiplier 48271 and modulus 2^31 - 1. The
    // product needs 64 bits before the modulo.
    const uint32_t r = static_cast<uint32_t>(static_cast<uint64_t>(seed) * 48271u % 2147483647u);
    // A random part of 0 to 19 frames plus one frame for each 30 px, rounded: 200 px adds 7 and
    // 100 px adds 3.
    const int32_t delay = static_cast<int32_t>(r % 20u) + static_cast<int32_t>(std::lround(row.dx / 30.0f));
    Frame(); // the blast
    ASSERT_EQ(Count("s10_explode"), 1u);
    const int32_t blast = GetGameState().GetGameClockFrames();
    while (GetGameState().GetGameClockFrames() < blast + delay - 1)
    {
      Frame();
      ASSERT_EQ(Count("c40_exit"), 0u);
    }
    // The two frames go past the predicted one, so an exit that was due must have happened by now.
    Frame(2);
    EXPECT_EQ(Count("c40_exit"), row.exits ? 1u : 0u);
    EXPECT_EQ(creature->m_iExitFrame != 0, row.exits);
  }
}

TEST_F(CrittersTest, ScaringACreatureMakesItExitOnceAndItStaysGone)
{
  LoadLevel(Creature(40, "0,0"));
  auto* creature = Find<CObject_Critter_Environment>(40);
  // The creature exits within the call, without the delay that a blast brings.
  ASSERT_TRUE(creature->CallInput("scare_left", 0, 0, nullptr, false));
  EXPECT_EQ(Count("c40_exit"), 1u);
  EXPECT_NE(creature->m_iExitFrame, 0);
  // A blast after the exit changes nothing.
  creature->OnPartyHorn(CVector2{10.0f, 0.0f});
  // Forty frames are well beyond the 19 random frames a blast may add, so a second exit would have
  // shown by the end.
  Frame(40);
  EXPECT_EQ(Count("c40_exit"), 1u);
}
