/*
 * Puts pickup objects into a small level, drives them with inputs, balls and use presses, and
 * checks what they do to the game. Most tests load the fixture level's objects, call an input or
 * place a ball, step time with Frame, then compare the recorder's list of fired inputs, where the
 * order counts too. The level, the recorder and one ball belong to the test fixture, while the
 * game state, services, dialog UI and randomizer are global, so tests put back what they change
 * there. Object pointers hold for one load: after a new load or SaveAndReload the objects are
 * looked up by id again.
 */
#include "Objects/Kestrune_ObjectPickup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../CompositeTestUtil.h"
#include "../FxDotTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Randomizer.h"
#include "SpecialsTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/JsonNode.h"
#include "../../Vantro/TestTemp.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The objects of the pickups' fixture level (the inside of its object list).
std::string FixtureObjects()
{
  // The list is cut out between the first '[' and the last ']' of the text, so nested arrays stay
  // whole, but the fixture must have no other array before or after it. A file that can't be
  // opened gives empty text, both searches fail, and the result is an empty string. The brackets
  // are left off so that callers can append further objects.
  std::ifstream file(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/levels/pickups/level.json", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  const std::string whole = text.str();
  const size_t open = whole.find('[');
  const size_t close = whole.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close <= open)
    return std::string();
  return whole.substr(open + 1, close - open - 1);
}

// Gives the 32-bit id that the sound engine derives from an event's name, for the two sounds in
// SetUp that are listed by name and not by constant.
uint32_t Hash(const char* name) { return AK::SoundEngine::GetIDFromString(name); }

// The platform's store, writing down the statistics that reach it.
class CStatRecorder : public CSystemBase
{
public:
  // The amount and the name are joined into one string, so 1 for "collectiblesgathered" is kept as
  // "collectiblesgathered +1". The name must not be null, since a std::string is built from it.
  void AddToStat(int amount, const char* name) override { m_lStats.push_back(std::string(name) + " +" + std::to_string(amount)); }
  std::vector<std::string> m_lStats;
};

// Shared base of the pickup tests. Its helpers look into the level's own lists (scene entries,
// timer queues, runtime objects), so a test can check the bookkeeping behind a pickup as well as
// its visible state.
class PickupTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kPickupSoundSpawn, kPickupSoundCollect, kPickupSoundLand, kItemSoundSpawn, Hash("obj_item_pickup"),
                   Hash("obj_item_land"), kCollectibleSoundCollect});
    // Without gravity a ball put down with zero speed stays on its spot, which BallAt relies on
    // when a test runs frames after placing it.
    g_GameServices.m_fDebugGravity = 0.0f;
    // The UI is global, so a dialog left over from an earlier test would upset the tests that read
    // its state.
    GetKestruneUI().EndDialog();
  }
  void TearDown() override
  {
    GetKestruneUI().EndDialog();
    // The editor flag is global and one test switches it on; clearing it here also covers a test
    // that ends early on a failed assertion.
    g_GameServices.m_bEditorEnabled = false;
    SpecialsTestBase::TearDown();
  }

  // The extra text is glued straight behind the last fixture object, so it has to begin with a
  // comma, as in ",{...}".
  void LoadFixture(const std::string& extra = std::string())
  {
    LoadLevel(FixtureObjects() + extra);
  }

  // Rune is the default type because most of these tests use runes; other kinds name their class.
  // The pointer is valid until the next load.
  template <class T = CObject_Pickup_Rune>
  T* Pickup(int32_t id)
  {
    return Find<T>(id);
  }

  // The ball on the point, still.
  CObject_Ball* BallAt(const CVector2& at)
  {
    // The ball is made on the first call and afterwards just moved, so repeated calls don't add
    // balls to the level. A test that loads a second level and needs a ball there must set m_pBall
    // to null first, or this would move a ball of the old level.
    if (!m_pBall)
      m_pBall = AddBall(m_Level, at);
    PlaceBall(m_pBall, at, CVector2{0.0f, 0.0f});
    return m_pBall;
  }
  // Needs an earlier BallAt, since m_pBall is passed on without a check. The point is far from the
  // positions the tests place pickups at, so the contact ends with the next frame.
  void BallAway() { PlaceBall(m_pBall, CVector2{-5000.0f, -5000.0f}, CVector2{0.0f, 0.0f}); }

  // The tick count that hop and charge lengths are measured against; the tests step it with Frame
  // and compare it with a remembered start.
  static int32_t Now() { return GetGameState().m_iTickCounter; }

  size_t Count(const std::string& input) const
  {
    // Counts exact matches in the record, for tests where the number of firings matters and their
    // order does not.
    return static_cast<size_t>(std::count(m_Recorder->m_lInputs.begin(), m_Recorder->m_lInputs.end(), input));
  }

  // The object's key in the level's scene, 0 when it is not there.
  uint32_t LayerKeyOf(const CObject* object) const
  {
    // An entry already marked for removal is passed over, so an object that has just changed its
    // layer is found under the new key and not the old one.
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      if (entry.m_spObject.get() == object && !entry.m_uRemovePending)
        return entry.m_uKey;
    return 0;
  }

  bool HasTimerOf(int32_t id) const
  {
    // Timers name their object by id and not by pointer, so both queues are searched for the
    // number. The answer is therefore about the id, whichever object holds it.
    for (const CTimerQueue* queue : {&m_Level.m_TickTimers, &m_Level.m_GameTimers})
      for (const CTimer& timer : queue->GetTimers())
        if (timer.m_iObjectId == id)
          return true;
    return false;
  }

  // The run-time loot bubbles that carry the object.
  std::vector<CObject_Bubble*> BubblesOf(const CObject& source)
  {
    // A bubble launched since the last step may still wait among the pending adds, so both lists
    // are read; with the first alone, a check right after "spawn" could miss it. The source is
    // compared by address, so after a reload the new object has to be passed in.
    std::vector<CObject_Bubble*> bubbles;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
      if (auto* bubble = dynamic_cast<CObject_Bubble*>(object.get()); bubble && bubble->GetSource() == &source)
        bubbles.push_back(bubble);
    for (const auto& pending : m_Level.m_lPendingAdds)
      if (auto* bubble = dynamic_cast<CObject_Bubble*>(pending.first.get()); bubble && bubble->GetSource() == &source)
        bubbles.push_back(bubble);
    return bubbles;
  }

  // Null until BallAt makes the ball. Tests that load a level more than once and use a ball set it
  // back to null.
  CObject_Ball* m_pBall = nullptr;
};

// ---------------------------------------------------------------------------
// The base: hops, collection, spawn inputs

TEST(PickupHop, LastsRoundedOnePointTwoTimesTheRootOfTheDistancePlusEighteenTicks)
{
  // The length is 1.2 times the root plus 18, rounded: 100 gives 12 + 18 = 30 and 400 gives 24 +
  // 18 = 42. A distance of 0.25 gives 18.6 and must become 19, which tells rounding from cutting
  // off. A negative distance counts as zero, so no root of a negative number gets into the result.
  const struct
  {
    float m_fDistance;
    int32_t m_iTicks;
  } cases[] = {{0.0f, 18}, {1.0f, 19}, {100.0f, 30}, {400.0f, 42}, {0.25f, 19}, {-3.0f, 18}};
  for (const auto& c : cases)
    EXPECT_EQ(PickupHopTicks(c.m_fDistance), c.m_iTicks) << c.m_fDistance;
}

// Follows one rune through absence, hop, landing and taking, once with a sender 100 px away and
// once with none. Without a sender the hop starts at the rune's own spot, so its distance is 0 and
// it lasts 18 ticks.
TEST_F(PickupTest, ARuneSpawnedFromAHundredPixelsAwayIsCollectableAfterThirtyTicksAndFromItsOwnSpotAfterEighteen)
{
  const struct
  {
    bool m_bSender;
    int32_t m_iTicks;
  } cases[] = {{true, 30}, {false, 18}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iTicks);
    // The level is loaded anew for each case, so the ball of the previous round must be forgotten
    // for BallAt to make one in the new level.
    m_pBall = nullptr;
    LoadFixture();
    CObject_Pickup_Rune* rune = Pickup(10);
    ASSERT_TRUE(rune && rune->m_pBody);
    EXPECT_FALSE(rune->IsPresent()) << "\"spawned\" false starts absent";
    CObject* sender = c.m_bSender ? m_Level.FindById(11, true) : nullptr;
    ASSERT_TRUE(rune->CallInput("spawn", 0, 0, sender, true));
    const int32_t start = Now();
    EXPECT_TRUE(rune->IsPresent());
    EXPECT_EQ(rune->HopTicks(), c.m_iTicks);
    // During the hop the rune is drawn under a layer key of its own; the check after the landing
    // expects the rune's normal key again.
    EXPECT_EQ(LayerKeyOf(rune), static_cast<uint32_t>(kPickupHopLayerKey));
    const CVector2 first = rune->GetHopPosition();
    EXPECT_FLOAT_EQ(first.x, c.m_bSender ? 100.0f : 0.0f);
    EXPECT_FLOAT_EQ(first.y, 0.0f);
    // Touched on its way: nothing is taken.
    BallAt(CVector2{0.0f, 0.0f});
    // This frame and the next call together make half the hop: 1 + 14 = 15 of 30 ticks, or 1 + 8 =
    // 9 of 18. Up is negative y, hence the check for less than -1.
    Frame(1);
    EXPECT_TRUE(m_Recorder->m_lInputs.empty());
    EXPECT_TRUE(rune->IsPresent());
    Frame(c.m_iTicks / 2 - 1);
    EXPECT_LT(rune->GetHopPosition().y, -1.0f) << "halfway it is up in the air";
    // The ball leaves while the rune is still in the air and a frame passes, so that the touch
    // after the landing is a new one and not the one begun during the hop.
    BallAway();
    Frame(1);
    // Runs up to the last tick before the landing, so the checks pin the exact tick: after 29 of
    // 30 it still hops, after 30 it has landed.
    while (Now() < start + c.m_iTicks - 1)
      Frame(1);
    EXPECT_TRUE(rune->IsHopping());
    Frame(1);
    EXPECT_EQ(Now(), start + c.m_iTicks);
    EXPECT_FALSE(rune->IsHopping());
    EXPECT_EQ(LayerKeyOf(rune), static_cast<uint32_t>(rune->GetLayerKey())) << "landed";
    const CVector2 landed = rune->GetHopPosition();
    EXPECT_FLOAT_EQ(landed.x, 0.0f);
    EXPECT_FLOAT_EQ(landed.y, 0.0f);
    // A new touch after the hop takes it.
    BallAt(CVector2{0.0f, 0.0f});
    Frame(1);
    EXPECT_FALSE(rune->IsPresent());
    EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"r10_pickup", "r10_group"}));
    EXPECT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 0.0f) << "the taking freezes the game";
    // One frame more than the ten ticks of the freeze, so its request has run out when the scale
    // is read.
    Frame(11);
    EXPECT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 1.0f) << "for ten ticks";
  }
}

TEST_F(PickupTest, SpawningAPresentPickupFailsAndARuneOutsideTheCurrentLevelAppearsAtOnce)
{
  LoadFixture();
  CObject_Pickup_Rune* rune = Pickup(10);
  ASSERT_TRUE(rune);
  // The first call succeeds and reports nothing; the second finds the rune present and fails.
  // Exactly one entry in the record proves both.
  rune->CallInput("spawn", 0, 7, nullptr, true);
  rune->CallInput("spawn", 0, 7, nullptr, true);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"r10_failed"}));
  // No frame has run since the spawn, so the hop is still under way and its landing timer is still
  // queued when the despawn comes.
  rune->CallInput("despawn", 0, 0, nullptr, true);
  EXPECT_FALSE(rune->IsPresent());
  EXPECT_FALSE(HasTimerOf(10)) << "the hop's landing went with the despawn";
  // The state is lowered just around this one call. The sender is the one 100 px away that gives a
  // 30-tick hop in the current level, so the missing hop can come from the level's state alone.
  m_Level.m_iActivityState = kLevelActive;
  rune->CallInput("spawn", 0, 0, m_Level.FindById(11, true), true);
  m_Level.m_iActivityState = kLevelCurrent;
  EXPECT_TRUE(rune->IsPresent());
  EXPECT_FALSE(rune->IsHopping()) << "no hop outside the current level";
}

TEST_F(PickupTest, AGroupSpawnsOneRandomMemberOrAllAndFailsOnEveryMemberWhenNoneCanSpawn)
{
  LoadFixture();
  const int32_t members[] = {21, 22, 23};
  // Which member the random spawn picks isn't known, so the test counts how many of the three are
  // present and never asks for a certain one.
  auto present = [&] {
    int n = 0;
    for (int32_t id : members)
      n += Pickup(id)->IsPresent() ? 1 : 0;
    return n;
  };
  ASSERT_EQ(present(), 0);
  CObject* bumper = m_Level.FindById(24, true);
  Pickup(21)->CallInput("group_spawn_random", 0, 0, bumper, true);
  EXPECT_EQ(present(), 1);
  for (int32_t id : members)
  {
    // Written as "absent or hopping", so it holds for the members that were not picked and still
    // checks the one that was.
    EXPECT_TRUE(!Pickup(id)->IsPresent() || Pickup(id)->IsHopping()) << "it hops out of the sender";
  }
  // One member is already present, yet this is no failure: the two free ones are filled, and the
  // record stays empty.
  Pickup(22)->CallInput("group_spawn_all", 0, 0, bumper, true);
  EXPECT_EQ(present(), 3);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // With the whole group present both inputs fail, and a failed group call reports on every
  // member: 2 calls times 3 members are the 6 entries expected below.
  Pickup(23)->CallInput("group_spawn_random", 0, 0, bumper, true);
  Pickup(23)->CallInput("group_spawn_all", 0, 0, bumper, true);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 6u);
  for (const char* failed : {"g21_failed", "g22_failed", "g23_failed"})
    EXPECT_EQ(Count(failed), 2u) << failed;
}

TEST_F(PickupTest, TheSequentialGroupSpawnTakesTheNearerMemberFirstAndThenFailsOnBoth)
{
  LoadFixture();
  CObject_Pickup_Rune* near = Pickup(26);
  CObject_Pickup_Rune* far = Pickup(27);
  // Called as a method and not through CallInput; the rune inputs listed in PickupKinds include no
  // sequential one.
  near->InputGroupSpawnSequential(0, 0, nullptr);
  EXPECT_TRUE(near->IsPresent());
  EXPECT_FALSE(far->IsPresent());
  near->InputGroupSpawnSequential(0, 0, nullptr);
  EXPECT_TRUE(far->IsPresent());
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  near->InputGroupSpawnSequential(0, 0, nullptr);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"s26_failed", "s27_failed"}));
  // The value fits a cursor that moves one step per member tried and doesn't wrap: one step for
  // the first call, one for the second, and two for the third, which tries both before it gives
  // up.
  EXPECT_EQ(near->m_iSequenceCursor, 4);
}

TEST_F(PickupTest, ALootCountAboveTheSpawnPointsIsReportedOnlyWithTheEditor)
{
  // The round bumper's "loot" and the spinner's "rune_loot", each above the
  // group's three runes.
  const struct
  {
    int32_t m_iSender;
    int32_t m_iLoot;
  } senders[] = {{24, 12}, {28, 5}};
  for (const auto& sender : senders)
  {
    for (bool editor : {true, false})
    {
      SCOPED_TRACE(testing::Message() << "sender " << sender.m_iSender << " editor " << editor);
      // Loaded anew for each round so that rune 21 is absent again; on a present rune the spawn
      // would fail.
      LoadFixture();
      g_GameServices.m_bEditorEnabled = editor;
      CObject* from = m_Level.FindById(sender.m_iSender, true);
      ASSERT_TRUE(from);
      // Cleared right before the spawn, so the count below covers the messages of this one call.
      LogTailClear();
      Pickup(21)->CallInput("spawn", 0, 0, from, true);
      const std::string log = LogTail();
      // The name is read from the sender's definition, so renaming the object doesn't break the
      // test. The 3 is the size of the group of runes 21, 22 and 23.
      const std::string report = "Loot-count on " + from->GetDef().m_sDisplayName + " is " +
                                 std::to_string(sender.m_iLoot) + ", but there are only 3 spawn-points.";
      EXPECT_EQ(CountOccurrences(log, report), editor ? 1 : 0) << log;
      EXPECT_TRUE(Pickup(21)->IsPresent()) << "spawning goes on";
    }
  }
}

TEST_F(PickupTest, APickupRemovedDuringItsHopTakesItsTimersWithIt)
{
  LoadFixture();
  CObject_Pickup_Rune* rune = Pickup(10);
  rune->CallInput("spawn", 0, 0, m_Level.FindById(11, true), true);
  ASSERT_TRUE(HasTimerOf(10));
  m_Level.RemoveObject(10, nullptr);
  EXPECT_FALSE(HasTimerOf(10)) << "no timer may reach a later object of the id";
  // Runs past the 30 ticks the hop would have taken. A landing timer left behind would come due in
  // this stretch and have to deal with an object that is gone.
  Frame(40);
}

// A bad level gives a group the id of a rune: the rune's landing timer,
// found by id, must not be called on the group (found first).
TEST_F(PickupTest, ATimerWhoseIdAnotherObjectHoldsIsSkippedNotCalledOnIt)
{
  // The group stands first in the list, so a lookup of id 30 finds it and not the rune. The sender
  // is 100 px from the rune, which makes the landing due after 30 ticks.
  LoadLevel(R"({"type": "group", "id": 30, "pos": "0,0"},
               {"type": "pickup_rune", "id": 30, "pos": "100,0", "spawned": 0},
               {"type": "pickup_rune", "id": 31, "pos": "0,0"})");
  CObject_Pickup_Rune* rune = nullptr;
  // A lookup by id would return the group here, so the list is searched for id and kind together.
  // The kind check is also what makes the static_cast below valid.
  for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
    if (object->m_iId == 30 && object->m_iKind == kKindPickupRune)
      rune = static_cast<CObject_Pickup_Rune*>(object.get());
  ASSERT_NE(rune, nullptr);
  ASSERT_TRUE(rune->CallInput("spawn", 0, 0, m_Level.FindById(31, true), true));
  ASSERT_TRUE(HasTimerOf(30));
  // The message is read from standard output, so the capture has to start before the frames run.
  // It ends before the checks, which keeps their own failure text visible. 40 frames cover the
  // 30-tick hop.
  testing::internal::CaptureStdout();
  Frame(40);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Timer of object 30 skipped"), std::string::npos) << log;
  // A skipped timer must also leave the queue and not be tried again later.
  EXPECT_FALSE(HasTimerOf(30));
}

TEST_F(PickupTest, ADespawnRightAfterATakingLetsTheFreezeRunOut)
{
  LoadFixture();
  CObject_Pickup_Rune* rune = Pickup(10);
  rune->CallInput("spawn", 0, 0, nullptr, true);
  // The hop without a sender lasts 18 ticks, so after 20 the rune lies still and can be taken.
  Frame(20);
  BallAt(CVector2{0.0f, 0.0f});
  Frame(1);
  ASSERT_FALSE(rune->IsPresent());
  ASSERT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 0.0f);
  // The new spawn starts a hop with timers and the despawn clears them while the freeze from the
  // taking is still running. If the despawn also dropped what ends the freeze, the time scale
  // would stay at 0.
  rune->CallInput("spawn", 0, 0, nullptr, true);
  rune->CallInput("despawn", 0, 0, nullptr, true);
  Frame(12);
  EXPECT_TRUE(GetGameState().m_SlowMotion.m_lRequests.empty());
  EXPECT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 1.0f) << "the game must not stay frozen";
}

TEST_F(PickupTest, APickupIsTakenAtMostOnceInAStepEvenWhenItsPickupBringsItBack)
{
  // The fragment's "onpickup" enables it again at once; two balls touch it
  // in the same step.
  LoadFixture(",{\"type\":\"pickup_key_fragment\",\"id\":32,\"pos\":\"20000,0\","
              "\"impulse0\":\"onpickup,k32_pickup,99\",\"impulse1\":\"onpickup,enable,32\"}");
  CObject_KeyFragment* fragment = Pickup<CObject_KeyFragment>(32);
  ASSERT_TRUE(fragment && fragment->IsPresent());
  BallAt(CVector2{20000.0f, 0.0f});
  // Added directly and not through BallAt, which would move the first ball instead of making
  // another.
  CObject_Ball* second = AddBall(m_Level, CVector2{20000.0f, 0.0f}, BallStyle_Main, false);
  PlaceBall(second, CVector2{20000.0f, 0.0f}, CVector2{0.0f, 0.0f});
  Frame(1);
  // With the fragment present again after the first ball's touch, the second ball could take it as
  // well; a count of one shows that the repeat within the step is refused.
  EXPECT_EQ(Count("k32_pickup"), 1u);
}

// ---------------------------------------------------------------------------
// Key fragments and the bomb

TEST_F(PickupTest, TheLastKeyFragmentFiresCollectAllOnEveryFragmentBeforeItsPickup)
{
  LoadFixture();
  // The two fragments lie at x 6000 and 6400. Between them the ball goes away for a frame, so the
  // two takings happen in separate steps with separate touches.
  BallAt(CVector2{6000.0f, 0.0f});
  Frame(1);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"k30_pickup"}));
  BallAway();
  Frame(1);
  BallAt(CVector2{6400.0f, 0.0f});
  Frame(1);
  // The order is the point: both fragments report that the set is complete before the last one
  // reports its own pickup. The first fragment reports too, although it was taken earlier.
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"k30_pickup", "k30_all", "k31_all", "k31_pickup"}));
  EXPECT_FALSE(Pickup<CObject_KeyFragment>(31)->IsPresent());
}

TEST_F(PickupTest, ABombChargesForOneHundredTwentyTicksAndExplodesWhenTaken)
{
  LoadFixture();
  auto* bomb = Pickup<CObject_Pickup_Bomb>(40);
  ASSERT_TRUE(bomb);
  EXPECT_FALSE(bomb->IsPresent()) << "a bomb starts absent";
  // A touch while the bomb is absent must do nothing, neither explode it nor start its charge.
  BallAt(CVector2{9000.0f, 0.0f});
  Frame(1);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // The ball must be gone before the bomb arrives, so that its presence can be checked before a
  // touch takes it.
  BallAway();
  bomb->CallInput("spawn_bomb", 0, 0, m_Level.FindById(42, true), true);
  EXPECT_EQ(bomb->m_iChargeGroupId, 41);
  EXPECT_EQ(bomb->m_iChargeLength, kBombChargeFrames);
  const int32_t start = Now();
  // Stops one tick short of the charge, so the checks around the next frame pin the arrival to the
  // exact tick: absent after 119, present after 120.
  while (Now() < start + kBombChargeFrames - 1)
    Frame(1);
  EXPECT_FALSE(bomb->IsPresent());
  Frame(1);
  EXPECT_TRUE(bomb->IsPresent()) << "it arrives after its charge";
  BallAt(CVector2{9000.0f, 0.0f});
  Frame(1);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"b40_explode"}));
  EXPECT_FALSE(bomb->IsPresent());
}

// The glow under a rune or a bomb and the sparkle over it are drawn where
// the pickup is: an effect of one still red particle, read back from a
// frame with the pickup off the origin.
TEST_F(PickupTest, TheGlowAndSparkleOfARuneAndABombLandOnThePickup)
{
  ASSERT_TRUE(TestRendererUp());
  // The pickup is deliberately not at the middle of the image or at its origin, so an effect drawn
  // without the pickup's position, or with it applied twice, lights up elsewhere.
  constexpr int kW = 64, kH = 48;
  constexpr int kAtX = 40, kAtY = 30;
  const std::string at = "\"pos\":\"" + std::to_string(kAtX) + "," + std::to_string(kAtY) + "\"";
  LoadLevel("{\"type\":\"pickup_rune\",\"id\":1," + at + "},{\"type\":\"pickup_bomb\",\"id\":2," + at + "}");
  CImageD3D target;
  std::shared_ptr<CFxSystem> fx;
  {
    // The render lock is held just for the blocks that use the GPU: here to make the target and
    // the effect, later to draw and read back.
    RenderLock lock;
    MakeTarget(target, kW, kH);
    fx = MakeOneDotFx(0xFFFF0000u);
  }
  struct Row
  {
    const char* m_pWhat;
    int32_t m_iId;
    bool m_bTop;
  } rows[] = {{"the rune's glow", 1, false}, {"the rune's sparkle", 1, true},
              {"the bomb's glow", 2, false}, {"the bomb's sparkle", 2, true}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pWhat);
    // Looked up with the default rune type for the bomb's id as well, which relies on the bomb
    // being a kind of rune.
    auto* pickup = Pickup(row.m_iId);
    ASSERT_TRUE(pickup);
    // Makes the pickup present by hand, because a bomb starts absent. The picture is taken away
    // and one of the two effect slots is emptied, so red pixels can come from the effect under
    // test alone.
    pickup->m_iDisabled = 0;
    pickup->m_spImage.reset();
    pickup->m_spMainFx = row.m_bTop ? nullptr : fx;
    pickup->m_spTopFx = row.m_bTop ? fx : nullptr;
    // The effects are reset and started again so that they run with the resources just assigned
    // and not with what the level load set up.
    pickup->ResetEffects();
    pickup->StartEffects();
    std::vector<CImageD3D*> scratch;
    CDrawContext context;
    // The draw collects its temporary images in this list; they are released after the read-back,
    // under the same lock.
    context.m_plScratchImages = &scratch;
    context.m_uCategoryMask = 0xFFFFu;
    std::vector<uint32_t> pixels;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(0xFF000000u);
      pickup->Draw(context);
      PopRenderTarget();
      pixels = ReadPixels(target);
      ReleaseScratchImages(scratch);
    }
    // Counts the red pixels of the frame and those close to the pickup. Both checks are needed,
    // since with nothing drawn the two counts would be equal at zero.
    const CDotCount red = CountDots(pixels, kW, kH, 0xFFFF0000u, kAtX, kAtY, 6);
    EXPECT_GT(red.m_iAll, 0) << "nothing of the effect on the frame";
    EXPECT_EQ(red.m_iNear, red.m_iAll) << "drawn away from the pickup";
  }
}

TEST_F(PickupTest, ABombCalledByAnObjectWithoutAGroupIsLoggedAndStillArrives)
{
  LoadFixture();
  auto* bomb = Pickup<CObject_Pickup_Bomb>(40);
  LogTailClear();
  bomb->CallInput("spawn_bomb", 0, 0, m_Level.FindById(11, true), true);
  EXPECT_NE(LogTail().find("Bomb: Group for BonusObjective could not be found."), std::string::npos);
  // The frames below are one full charge counted from the first call, so this call must neither
  // stop nor restart the charge.
  bomb->CallInput("spawn_bomb", 0, 0, nullptr, true); // without a sender: nothing
  Frame(kBombChargeFrames);
  EXPECT_TRUE(bomb->IsPresent());
}

// ---------------------------------------------------------------------------
// Items

class PickupItemTest : public PickupTest
{
protected:
  // The base is set up first and the game after it. The text table holds lines for two names only,
  // so an item such as "bell" has no dialog, and the "_1" at the end of a key numbers the line.
  void SetUp() override
  {
    PickupTest::SetUp();
    m_upGame = std::make_unique<CKestrune>(&m_System);
    auto table = std::make_shared<CStringTableRes>();
    const std::string text = "items/abilities/dive_1;You can dive now!\nitems/collectible_1;A wickerling!\n";
    table->Parse(text.data(), text.size());
    m_upGame->m_Localization.m_aspEnglish[kTextDialog] = table;
  }
  void TearDown() override
  {
    // Reverse order of SetUp: the base closes the dialog and takes down the level while the game
    // object still exists.
    PickupTest::TearDown();
    m_upGame.reset();
  }
  CItemList& Items() { return GetItemList(); }
  int32_t Held(const char* name) { return Items().Find(name) ? Items().Find(name)->m_iCount : 0; }

  // Declared before the game, which keeps a pointer to it: members are destroyed in reverse order,
  // so the system outlives the game.
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
};

TEST_F(PickupItemTest, AnItemWithADialogFiresItsPickupOnlyWhenTheDialogEndsAndJoinsTheItemList)
{
  LoadFixture();
  auto* item = Pickup<CObject_Pickup_Item>(50);
  ASSERT_TRUE(item && item->IsPresent());
  BallAt(CVector2{12000.0f, 0.0f});
  Frame(1);
  ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, item) << "touching shows the use prompt";
  item->OnUsePress();
  EXPECT_EQ(Held("abilities/dive"), 1);
  EXPECT_FALSE(item->IsPresent());
  CKestrune_UI& ui = GetKestruneUI();
  EXPECT_EQ(ui.m_iState, 1);
  EXPECT_EQ(ui.m_Dialog.m_pSpeaker, item);
  EXPECT_FALSE(ui.m_Dialog.IsRevealing()) << "a pickup's line shows whole at once";
  EXPECT_EQ(ui.m_Dialog.GetLineText(), "You can dive now!");
  EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "\"onpickup\" waits for the dialog";
  // A press waits for the box's opening fade.
  EXPECT_TRUE(ui.HandleScreenButtons(true, false, false, false));
  EXPECT_EQ(ui.m_iState, 1);
  // The clock is moved by hand past the fade, with no frame run in between. The earlier press was
  // answered with true as well, so it was used up although it did not close the box.
  GetGameState().m_iTickCounter += kUiDialogFadeTicks;
  EXPECT_TRUE(ui.HandleScreenButtons(true, false, false, false));
  EXPECT_EQ(ui.m_iState, 0);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"i50_pickup"}));
}

TEST_F(PickupItemTest, AnItemWithoutADialogFiresItsPickupAtOnce)
{
  LoadFixture();
  auto* item = Pickup<CObject_Pickup_Item>(51);
  BallAt(CVector2{12400.0f, 0.0f});
  Frame(1);
  item->OnUsePress();
  EXPECT_EQ(GetKestruneUI().m_iState, 0);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"i51_pickup"}));
  EXPECT_EQ(Held("bell"), 1);
  // The item is already gone, so a second press must not raise the count.
  item->OnUsePress();
  EXPECT_EQ(Held("bell"), 1) << "taken once";
}

TEST_F(PickupItemTest, CheckAndCheckAndRemoveAnswerWhetherThePlayerHoldsTheItem)
{
  LoadFixture();
  auto* item = Pickup<CObject_Pickup_Item>(51);
  Items().Add("bell", 2);
  // The rows build on each other and can't be reordered: of two bells "check" leaves 2, the two
  // removals leave 1 and then 0, and after that both inputs answer with the failure.
  const struct
  {
    const char* m_pInput;
    const char* m_pAnswer;
    int32_t m_iLeft;
  } steps[] = {{"check", "i51_ok", 2},           {"check_and_remove", "i51_ok", 1}, {"check_and_remove", "i51_ok", 0},
               {"check_and_remove", "i51_fail", 0}, {"check", "i51_fail", 0}};
  for (const auto& step : steps)
  {
    SCOPED_TRACE(step.m_pInput);
    m_Recorder->m_lInputs.clear();
    ASSERT_TRUE(item->CallInput(step.m_pInput, 0, 0, nullptr, true));
    EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{step.m_pAnswer}));
    EXPECT_EQ(Held("bell"), step.m_iLeft);
  }
  Items().Add("bell", 1);
  item->CallInput("remove", 0, 0, nullptr, true);
  EXPECT_EQ(Held("bell"), 0);
}

TEST_F(PickupItemTest, AnUnknownAbilityNameIsReportedAndTakenAsAnItemWithItsItemPicture)
{
  LoadFixture();
  auto* item = Pickup<CObject_Pickup_Item>(52);
  BallAt(CVector2{12800.0f, 0.0f});
  Frame(1);
  LogTailClear();
  item->OnUsePress();
  EXPECT_NE(LogTail().find("'abilities/fly' is no item, power-up or ability name"), std::string::npos) << LogTail();
  const CItemEntry* entry = Items().Find("abilities/fly");
  ASSERT_TRUE(entry);
  // The picture name is "items/" plus the item's name. With no matching ability the mask stays
  // empty, so the name's prefix alone grants nothing.
  EXPECT_EQ(entry->m_sImage, "items/abilities/fly");
  EXPECT_EQ(Items().m_uAbilityMask, 0u);
  // A known prefix is not enough, as "powerups/nothing" shows, while "bell" is known without one.
  EXPECT_TRUE(IsKnownItemName("abilities/dive"));
  EXPECT_TRUE(IsKnownItemName("powerups/skvader_1"));
  EXPECT_TRUE(IsKnownItemName("bell"));
  EXPECT_FALSE(IsKnownItemName("powerups/nothing"));
  EXPECT_FALSE(IsKnownItemName(""));
}

TEST_F(PickupItemTest, ASavedItemStaysTakenAndANeverSpawnedOneComesBackOnlyWhenSpawned)
{
  LoadFixture();
  auto* taken = Pickup<CObject_Pickup_Item>(51);
  auto* later = Pickup<CObject_Pickup_Item>(53);
  EXPECT_FALSE(later->IsPresent());
  BallAt(CVector2{12400.0f, 0.0f});
  Frame(1);
  taken->OnUsePress();
  later->CallInput("spawn", 0, 0, nullptr, true);
  // Lets the 18-tick hop finish before the save. Item 51 starts present and 53 absent, so after
  // the reload both must show the opposite of their level data, which only the save can bring
  // about; 50 was left alone and stays as it was.
  Frame(30);
  SaveAndReload();
  EXPECT_FALSE(Pickup<CObject_Pickup_Item>(51)->IsPresent()) << "taken stays taken";
  EXPECT_TRUE(Pickup<CObject_Pickup_Item>(53)->IsPresent()) << "spawned stays spawned";
  EXPECT_TRUE(Pickup<CObject_Pickup_Item>(50)->IsPresent());
}

TEST_F(PickupItemTest, AnItemInABubbleHasNoBodyAndSpawningItAgainLaunchesABubbleAndFails)
{
  // The item starts inside a bubble, so it has no body and doesn't count as present, though its
  // bubble is already out. Spawning it again adds a second bubble and still reports a failure.
  LoadFixture(",{\"type\":\"pickup_item\",\"id\":54,\"pos\":\"14000,0\",\"item\":\"bell\",\"spawn_in_bubble\":1,"
              "\"impulse0\":\"onspawn_failed,i54_failed,99\"}");
  auto* item = Pickup<CObject_Pickup_Item>(54);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->m_pBody, nullptr);
  EXPECT_FALSE(item->IsPresent());
  ASSERT_EQ(BubblesOf(*item).size(), 1u);
  EXPECT_EQ(BubblesOf(*item)[0]->m_iBubbleKind, kBubbleKindItem);
  item->CallInput("spawn", 0, 0, m_Level.FindById(11, true), true);
  EXPECT_EQ(BubblesOf(*item).size(), 2u);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"i54_failed"}));
  // Popping the bubble takes it.
  BallAt(CVector2{14000.0f, 0.0f});
  // Called directly, in place of a real pop of the bubble.
  EXPECT_TRUE(item->Collect(m_pBall, 0, 0));
  EXPECT_EQ(Held("bell"), 1);
}

// A randomized location that has given its placed item keeps its own object
// away, also when the object starts absent and its save would bring it back.
TEST_F(PickupItemTest, AnItemOnASpentRandomizerLocationStaysAwayWhenItsSaveBringsItBack)
{
  const struct
  {
    const char* m_pName;
    bool m_bCollected;
    bool m_bRevealed;
  } spent[] = {{"collected", true, true}, {"revealed", false, true}};
  for (const auto& row : spent)
  {
    SCOPED_TRACE(row.m_pName);
    // The randomizer and the saved levels are global, so both are emptied first; otherwise the
    // second row would start with the location and the save of the first.
    GetGameState().m_Randomizer = CRandomizer();
    GetGameState().m_SaveState.ClearLevelStates();
    ASSERT_TRUE(PutOnWorldMap());
    LoadFixture("," + kWorldMapInfo);
    ASSERT_TRUE(m_Level.m_pMapArea);
    // The item is spawned before any location exists, so the save records it as present. The
    // location is added after that, and the reload then has to choose between the save and the
    // spent location.
    Pickup<CObject_Pickup_Item>(53)->CallInput("spawn", 0, 0, nullptr, true);
    Frame(30);
    ASSERT_TRUE(Pickup<CObject_Pickup_Item>(53)->IsPresent());
    CRandomizerLocation location;
    // A location is matched by a handle made from the map area's id and the object's id, so the
    // map area has to be loaded before it is read here.
    location.m_iHandle = MakeObjectHandle(m_Level.m_pMapArea->m_iId, 53);
    location.m_sPlacedItem = "abilities/dive";
    location.m_bCollected = row.m_bCollected;
    location.m_bRevealed = row.m_bRevealed;
    GetRandomizer().m_lLocations.push_back(location);
    SaveAndReload();
    auto* item = Pickup<CObject_Pickup_Item>(53);
    EXPECT_FALSE(item->IsPresent()) << "the original item is not given besides the placed one";
    EXPECT_EQ(item->m_pBody, nullptr);
    GetGameState().m_Randomizer = CRandomizer();
  }
}

// ---------------------------------------------------------------------------
// Collectibles

TEST_F(PickupItemTest, ACollectiblesCollectedAndRevealedSurviveAReloadAndCountOnceInItsArea)
{
  CStatRecorder stats;
  // Statistics go through the global system pointer, so the recorder takes its place for this
  // test.
  CSystemBase* system = g_pSystem;
  g_pSystem = &stats;
  ASSERT_TRUE(PutOnWorldMap());
  LoadFixture("," + kWorldMapInfo);
  ASSERT_TRUE(m_Level.m_pMapArea);
  auto* collectible = Pickup<CObject_Pickup_Collectible>(60);
  ASSERT_TRUE(collectible && collectible->m_pBody);
  BallAt(CVector2{15000.0f, 0.0f});
  Frame(1);
  ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, collectible);
  collectible->OnUsePress();
  EXPECT_TRUE(collectible->m_uRevealed);
  EXPECT_TRUE(collectible->IsDisabled());
  ASSERT_EQ(BubblesOf(*collectible).size(), 1u);
  EXPECT_EQ(BubblesOf(*collectible)[0]->m_iX, 15000 - 250) << "the bubble floats 250 px to the left";
  EXPECT_EQ(BubblesOf(*collectible)[0]->m_iBubbleKind, kBubbleKindCollectible);

  SaveAndReload();
  // The reload has made new objects, so the collectible and its bubble are looked up again. The
  // bubble must be at x 15000 - 250 = 14750 once more, although nobody pressed use in this load.
  collectible = Pickup<CObject_Pickup_Collectible>(60);
  EXPECT_TRUE(collectible->m_uRevealed) << "revealed is saved";
  ASSERT_EQ(BubblesOf(*collectible).size(), 1u) << "its bubble is back at the revealed spot";
  CObject_Bubble* bubble = BubblesOf(*collectible)[0];
  EXPECT_EQ(bubble->m_iX, 15000 - 250);

  // Popped: the bubble reports the collection.
  EXPECT_TRUE(collectible->CallInput("oncollect", 0, 0, bubble, true));
  EXPECT_TRUE(collectible->m_uCollected);
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Collectibles), std::vector<int32_t>{60});
  EXPECT_EQ(GetKestruneUI().m_Dialog.m_sName, "items/collectible") << "the first one opens its dialog";
  EXPECT_EQ(GetKestruneUI().m_Dialog.GetLineText(), "A wickerling!");
  GetKestruneUI().HandleScreenButtons(true, false, false, false);
  EXPECT_EQ(stats.m_lStats, (std::vector<std::string>{"collectiblesgathered +1"}));
  // A repeated report from the bubble must find the collectible already collected and leave the
  // statistic alone.
  collectible->CallInput("oncollect", 0, 0, bubble, true);
  EXPECT_EQ(stats.m_lStats.size(), 1u) << "counted once";

  SaveAndReload();
  collectible = Pickup<CObject_Pickup_Collectible>(60);
  EXPECT_TRUE(collectible->m_uCollected);
  EXPECT_TRUE(collectible->m_uRevealed);
  EXPECT_TRUE(collectible->IsDisabled());
  EXPECT_TRUE(BubblesOf(*collectible).empty());
  // The set comes back from the save and the collectible comes back as collected; neither may add
  // 60 a second time. The list on the map area itself is compared as well as the helper's result.
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Collectibles), std::vector<int32_t>{60}) << "once in its area";
  EXPECT_EQ(m_Level.m_pMapArea->m_alDoneSets[MapDoneSet_Collectibles], std::vector<int32_t>{60});
  // The recorder ends with this scope, so the global gets the former system back.
  g_pSystem = system;
}

// Dug out or collected through the randomizer, a collectible in the ground
// offers no use prompt at its spot any more.
TEST_F(PickupItemTest, ACollectibleInTheGroundOnASpentRandomizerLocationStaysDisabled)
{
  const struct
  {
    const char* m_pName;
    bool m_bCollected;
    bool m_bRevealed;
    bool m_bPresent;
  } rows[] = {{"not randomized", false, false, true}, {"collected", true, true, false}, {"revealed", false, true, false}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    GetGameState().m_Randomizer = CRandomizer();
    GetGameState().m_SaveState.ClearLevelStates();
    ASSERT_TRUE(PutOnWorldMap());
    CRandomizerLocation location;
    // The row without randomizing still adds a location, but for object 61: a filled list that
    // doesn't name 60 must leave it alone. The area's id is written as 2 because the level isn't
    // loaded yet; a check after the load confirms it.
    location.m_iHandle = MakeObjectHandle(2, row.m_bCollected || row.m_bRevealed ? 60 : 61);
    location.m_sPlacedItem = "bell";
    location.m_bCollected = row.m_bCollected;
    location.m_bRevealed = row.m_bRevealed;
    // Added before the load, so the collectible already finds the location when it starts up.
    GetRandomizer().m_lLocations.push_back(location);
    LoadFixture("," + kWorldMapInfo);
    m_pBall = nullptr;
    ASSERT_TRUE(m_Level.m_pMapArea);
    ASSERT_EQ(m_Level.m_pMapArea->m_iId, 2);
    auto* collectible = Pickup<CObject_Pickup_Collectible>(60);
    ASSERT_TRUE(collectible);
    EXPECT_EQ(collectible->IsDisabled(), !row.m_bPresent);
    EXPECT_EQ(collectible->m_pBody != nullptr, row.m_bPresent);
    BallAt(CVector2{15000.0f, 0.0f});
    Frame(1);
    EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus == collectible, row.m_bPresent);
    BallAway();
    Frame(1);
    // The focus can point at the collectible of this round, which the next round's load replaces,
    // so it is dropped here.
    GetGameState().m_UseFocus.Reset();
    GetGameState().m_Randomizer = CRandomizer();
  }
}

TEST_F(PickupItemTest, ACollectibleOutOfTheGroundWaitsForSpawnAndASecondSpawnFails)
{
  LoadFixture();
  auto* collectible = Pickup<CObject_Pickup_Collectible>(61);
  ASSERT_TRUE(collectible);
  EXPECT_EQ(collectible->m_pBody, nullptr);
  EXPECT_TRUE(BubblesOf(*collectible).empty()) << "nothing shows until \"spawn\"";
  collectible->CallInput("spawn", 0, 0, m_Level.FindById(11, true), true);
  EXPECT_EQ(BubblesOf(*collectible).size(), 1u);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // The bubble is still floating, so this call fails and, unlike with an item in a bubble,
  // launches no second one.
  collectible->CallInput("spawn", 0, 0, nullptr, true);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"c61_failed"}));
  EXPECT_EQ(BubblesOf(*collectible).size(), 1u);
  // Without a world-map area it is still collected, with no dialog.
  collectible->CallInput("oncollect", 0, 0, BubblesOf(*collectible)[0], true);
  EXPECT_TRUE(collectible->m_uCollected);
  EXPECT_EQ(GetKestruneUI().m_iState, 0);
}

TEST_F(PickupTest, TheOldBubbleToLeftKeyMovesTheBubbleLeft)
{
  // The old key must end up as the same offset of -250 that object 60 has. Object 61 shows the
  // opposite side, +250.
  LoadFixture(",{\"type\":\"pickup_collectible\",\"id\":62,\"pos\":\"17000,0\",\"bubble_to_left\":1}");
  EXPECT_EQ(Pickup<CObject_Pickup_Collectible>(62)->m_iBubbleX, -250);
  EXPECT_EQ(Pickup<CObject_Pickup_Collectible>(60)->m_iBubbleX, -250);
  EXPECT_EQ(Pickup<CObject_Pickup_Collectible>(61)->m_iBubbleX, 250);
}

// ---------------------------------------------------------------------------
// The sample content

// The name of the animation's current hold, "" without one.
std::string HoldName(const CKestrune_AnimObject& anim)
{
  const CAnimQueueEntry* hold = anim.m_Queue.GetHold();
  // An animation that can't be used, a missing hold, or an index outside the action list gives an
  // empty name, so a test sees a failed comparison and not a read out of range.
  if (!anim.IsUsable() || !hold || hold->m_iAnim < 0 ||
      static_cast<size_t>(hold->m_iAnim) >= anim.m_spAnim->m_lActions.size())
    return std::string();
  return anim.m_spAnim->m_lActions[static_cast<size_t>(hold->m_iAnim)].m_sName;
}

TEST_F(PickupTest, ThePickupsOfTheSampleMeadowLoadTheirPicturesAndTheCollectibleHoldsItsActions)
{
  ASSERT_TRUE(TestRendererUp());
  // The pictures are made by the art tool, which has to run before the level is loaded so that the
  // pickups find them.
  CToolArtScope art("make_specials_art");
  ASSERT_TRUE(art.Run());
  const std::string level = CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/levels/meadow_west/level.json");
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, level.data(), level.size()));
  std::string pickups;
  for (const rapidjson::Value& object : document["objects"].GetArray())
  {
    const std::string type = object["type"].GetString();
    // Keeps the objects whose type starts with "pickup_" and the groups with ids above 9000; the
    // rest of the level is left out. A comma is put in front of each object but the first, as
    // LoadLevel takes the inside of a list.
    if (type.rfind("pickup_", 0) == 0 || (type == "group" && object["id"].GetInt() > 9000))
      pickups += (pickups.empty() ? "" : ",") + JsonToString(object);
  }
  LoadLevel(pickups);
  int runes = 0, items = 0, collectibles = 0, bombs = 0;
  for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
  {
    // The bomb is asked for first because a bomb also passes as a rune: the other way round it
    // would be counted with the runes.
    if (auto* bomb = dynamic_cast<CObject_Pickup_Bomb*>(object.get()))
    {
      ASSERT_TRUE(bomb->m_spImage);
      EXPECT_TRUE(bomb->m_spImage->IsCreated()) << "objects/deplete_rune";
      ++bombs;
    }
    else if (auto* rune = dynamic_cast<CObject_Pickup_Rune*>(object.get()))
    {
      ASSERT_TRUE(rune->m_spImage);
      EXPECT_TRUE(rune->m_spImage->IsCreated()) << "objects/rune_pickup";
      ++runes;
    }
    else if (auto* item = dynamic_cast<CObject_Pickup_Item*>(object.get()))
    {
      ASSERT_TRUE(item->m_spImage) << item->m_sItem;
      EXPECT_TRUE(item->m_spImage->IsCreated()) << item->m_sItem;
      // An item's dialog must exist in both languages, looked up by its first line: the dialog
      // name followed by "_1;".
      for (const char* table : {"/data/text/dialog_en.strings", "/data/text/translations/dialog_de.strings"})
      {
        const std::string text = CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + table);
        EXPECT_NE(text.find(item->DialogName() + "_1;"), std::string::npos) << table << " " << item->m_sItem;
      }
      ++items;
    }
    else if (auto* collectible = dynamic_cast<CObject_Pickup_Collectible*>(object.get()))
    {
      // The use press digs the collectible out, and its animation must change from the stuck hold
      // to the idle one.
      EXPECT_EQ(HoldName(collectible->m_Anim), "hold_stuck");
      collectible->OnUsePress();
      EXPECT_EQ(HoldName(collectible->m_Anim), "hold_idle");
      ++collectibles;
    }
  }
  EXPECT_GE(runes, 2);
  EXPECT_EQ(items, 2);
  EXPECT_EQ(collectibles, 1);
  EXPECT_EQ(bombs, 1);
  // The level belongs to the fixture and outlives the art scope, so its objects are cleared while
  // the scope still exists.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

// In the grey-box view an item pickup without a loaded picture shows the
// game's placeholder where it lies; outside that view it shows nothing.
TEST_F(PickupTest, AnItemWithoutItsPictureShowsThePlaceholderInTheGreyBoxViewOnly)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_specials_art");
  ASSERT_TRUE(art.Run());
  constexpr int kW = 128, kH = 128;
  constexpr int kAtX = 64, kAtY = 64;
  // Two ways to have no picture: a name that leads to none, and an empty name. They share one
  // spot, but each is drawn alone onto a cleared target.
  LoadLevel(R"({"type":"pickup_item","id":1,"pos":"64,64","item":"no_such_item"},)"
            R"({"type":"pickup_item","id":2,"pos":"64,64","item":""})");
  CImageD3D target;
  {
    RenderLock lock;
    MakeTarget(target, kW, kH);
  }
  // Kept so that the global flag can be put back to the value found here.
  const bool grey = g_GameServices.m_bEditorGrayboxRendering;
  for (const int32_t id : {1, 2})
  {
    for (const bool greyBox : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "item " << id << " grey box " << greyBox);
      g_GameServices.m_bEditorGrayboxRendering = greyBox;
      auto* item = Pickup<CObject_Pickup_Item>(id);
      ASSERT_TRUE(item);
      ASSERT_TRUE(item->IsPresent());
      std::vector<CImageD3D*> scratch;
      CDrawContext context;
      context.m_plScratchImages = &scratch;
      context.m_uCategoryMask = 0xFFFFu;
      // Outside the editor the edit colour is the level's geometry colour.
      context.m_BackgroundColor = 0xFFFFFFFFu;
      std::vector<uint32_t> pixels;
      {
        RenderLock lock;
        PushRenderTarget(&target);
        ClearRenderTarget(0xFF000000u);
        item->Draw(context);
        PopRenderTarget();
        pixels = ReadPixels(target);
        ReleaseScratchImages(scratch);
      }
      int lit = 0, near = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
          // Alpha is masked out because the target is cleared to opaque black; a pixel counts as
          // lit when red, green or blue is above zero.
          if ((pixels[static_cast<size_t>(y * kW + x)] & 0x00FFFFFFu) == 0)
            continue;
          ++lit;
          near += std::abs(x - kAtX) <= 80 && std::abs(y - kAtY) <= 80 ? 1 : 0;
        }
      if (greyBox)
      {
        // The limit is 4096 of the target's 16384 pixels, a quarter, since the card at 160 px is
        // larger than the target and need not light up every pixel.
        EXPECT_GT(lit, 64 * 64) << "the placeholder card, 1.25 times its 128 px";
        EXPECT_EQ(near, lit);
      }
      else
        EXPECT_EQ(lit, 0);
    }
  }
  g_GameServices.m_bEditorGrayboxRendering = grey;
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

TEST(PickupKinds, RegisterTheirInputsAndOutputs)
{
  // This test runs without the fixture, so it sets up the object definitions itself before asking
  // for them.
  InitObjectDefs(false);
  const struct
  {
    int32_t m_iKind;
    // Inputs that take arguments and plain ones are looked up through separate calls, so a name in
    // the wrong list here fails.
    std::vector<const char*> m_lArgInputs;
    std::vector<const char*> m_lPlainInputs;
    std::vector<const char*> m_lOutputs;
  } kinds[] = {
    {kKindPickupRune, {"spawn", "despawn", "group_spawn_random", "group_spawn_all"}, {}, {"onpickup", "onpickup_group", "onspawn_failed"}},
    {kKindPickupBomb, {"spawn_bomb"}, {}, {"onexplode"}},
    {kKindKeyFragment, {}, {"enable", "disable"}, {"oncollect_all", "oncollectall", "onpickup", "onspawn_failed"}},
    {kKindPickupItem, {"spawn", "despawn", "check", "check_and_remove"}, {"remove"},
     {"onpickup", "on_land", "oncheck_success", "oncheck_fail", "onspawn_failed"}},
    {kKindPickupCollectible, {"spawn"}, {}, {"onpickup", "onspawn_failed"}},
  };
  for (const auto& kind : kinds)
  {
    const CObjectDef& def = GetObjectDef(kind.m_iKind);
    SCOPED_TRACE(def.m_pTypeName);
    for (const char* name : kind.m_lArgInputs)
      EXPECT_NE(def.FindArgAction(name), nullptr) << name;
    for (const char* name : kind.m_lPlainInputs)
      EXPECT_NE(def.FindPlainAction(name), nullptr) << name;
    std::vector<std::string> outputs;
    for (const CNameAlias& output : def.m_lOutputs)
      outputs.push_back(output.m_sName);
    // Outputs are compared as a whole list in order, so adding, removing or moving one fails here.
    // Inputs are merely looked up by name, so a new input doesn't fail the test.
    EXPECT_EQ(outputs, std::vector<std::string>(kind.m_lOutputs.begin(), kind.m_lOutputs.end()));
  }
}
} // namespace
