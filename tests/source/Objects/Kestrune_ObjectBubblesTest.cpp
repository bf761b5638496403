/*
 * Plays small levels through the real spawners, bumpers and thorns and checks how loot bubbles are
 * made, popped, paid out and expired. A level is written as JSON, a spawner gets an input, and the
 * newest bubble in the level's runtime list is then examined or popped by a ball laid on it.
 * Popping only marks a fruit bubble as collected; the fruit is credited after its flight, so the
 * tests advance frames between the pop and the totals. Progress, items, loot tables and the system
 * pointer are globals shared between tests, which is why the fixture resets or restores them.
 */
#include "Objects/Kestrune_ObjectBubbles.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../Vantro/TestLog.h"
#include "SpecialsTestFixture.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectCheckpoint.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Log.h"
#include "Vantro/System.h"

namespace
{
// Takes the place of g_pSystem and turns a stat call into text, so AddToStat(1, "fruitcollected")
// is kept as "fruitcollected +1" and a test can compare the whole sequence.
class CFruitStats : public CSystemBase
{
public:
  void AddToStat(int amount, const char* name) override { m_lStats.push_back(std::string(name) + " +" + std::to_string(amount)); }
  std::vector<std::string> m_lStats;
};

const std::vector<uint32_t> kBubbleSounds = {
  0xD21AAB9Du, 0xD9CA59E7u, 0xB7B7FB5Eu, 0x747BD0B6u, 0x79FC27A2u, 0xECB9CF5Au, 0x91C1B826u, 0xEBF95C46u,
  0x6B822B51u, 0x0184082Bu, 0x326E413Eu, 0xC9C5E07Eu, kBubbleSoundKickbackCollect, kBubbleSoundCollectibleCollect,
  kBubbleSoundTimeout, kFruitSoundArrive, kFruitSoundSpill, kBumperKickSound, kThornsSoundKickbackArrived};

// Builds the JSON of one spawner. The extra keys are pasted straight after "float":0, so they must
// begin with a comma. Without "spawned":0 among them the spawner makes a bubble as soon as the
// level is set up.
std::string Spawner(int32_t id, const char* pos, const char* table, const std::string& extra = "")
{
  return "{\"type\":\"bubble_spawner\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos + "\",\"loot_table\":\"" +
         table + "\",\"float\":0" + extra + "}";
}

// Gives each test known loot tables, fixed random numbers and no gravity, so a bubble's kind
// depends on the table and its place stays where the spawner put it.
class BubbleTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials(kBubbleSounds);
    GetProgress() = CProgressRecord();
    // A fixed seed makes the random rolls repeat from run to run.
    g_uMinstdState = 12345;
    // The tables are global, so the old set is copied here and put back in TearDown.
    m_Tables = GetLootTables();
    // Has a fruit entry beside the kickback, so a spawn that may not give a kickback still yields
    // a fruit bubble, kind 0.
    CLootTable kick{"kick", ""};
    kick.m_iFruit = 1;
    kick.m_iKickback = 1;
    CLootTable medium{"medium", ""};
    medium.m_iFruitMedium = 1;
    // Holds a kickback entry alone. Where no kickback is allowed, nothing remains to pick, which
    // is how the missing-loot test gets an empty result from a table that exists.
    CLootTable nothing{"nothing", ""};
    nothing.m_iKickback = 1;
    CLootTable timed{"timed", ""};
    timed.m_iFruit = 1;
    timed.m_iDuration = 60;
    CLootTable fruit{"bump_default", ""};
    fruit.m_iFruit = 1;
    GetLootTables() = {fruit, kick, medium, nothing, timed};
    g_GameServices.m_fDebugGravity = 0.0f;
    // The real system must be remembered before it is replaced, because m_Stats is part of the
    // fixture and dies with it.
    m_pSystem = g_pSystem;
    g_pSystem = &m_Stats;
  }
  void TearDown() override
  {
    // Put back first, so the base class's teardown already runs with the real system.
    g_pSystem = m_pSystem;
    GetProgress() = CProgressRecord();
    SpecialsTestBase::TearDown();
    GetLootTables() = m_Tables;
  }

  // Lists the live bubbles in the order of the runtime objects. The pointers are borrowed from the
  // level, so they are good only until the bubble is removed.
  std::vector<CObject_Bubble*> Bubbles() const
  {
    std::vector<CObject_Bubble*> out;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
    {
      if (auto* bubble = dynamic_cast<CObject_Bubble*>(object.get()))
        out.push_back(bubble);
    }
    return out;
  }
  // Relies on new objects being added at the end of the runtime list. Gives null when no bubble
  // lives, so callers assert on it before use.
  CObject_Bubble* Newest() const
  {
    const std::vector<CObject_Bubble*> all = Bubbles();
    return all.empty() ? nullptr : all.back();
  }
  // The ball rolls onto the bubble and pops it.
  void PopWithBall(CObject_Bubble* bubble)
  {
    CVector2 at;
    // The same vector is passed for both outputs because one point is all that is needed.
    bubble->GetPosition(at, at);
    // The ball is made on the first pop and moved on later ones. After another LoadLevel the
    // pointer belongs to the former level, so a test that reloads and pops again must set it to
    // null first.
    if (!m_pBall)
      m_pBall = AddBall(m_Level, at);
    else
      PlaceBall(m_pBall, at, CVector2{0.0f, 0.0f});
    Frame(1);
  }
  // The assertion leaves only this helper, not the calling test. It checks that the input was
  // accepted, not that a bubble appeared; a refused spawn is seen by counting bubbles.
  void Spawn(int32_t id, const char* input = "spawn", CObject* sender = nullptr)
  {
    ASSERT_TRUE(m_Level.FindById(id, true)->CallInput(input, 0, 0, sender, true)) << input;
  }

  std::vector<CLootTable> m_Tables;
  CFruitStats m_Stats;
  CSystemBase* m_pSystem = nullptr;
  CObject_Ball* m_pBall = nullptr;
};
} // namespace

// A fresh progress record starts the kickback counter at 3, so spawns count 3, 2, 1 and the third
// one is the kickback. The next two give fruit because that kickback still lives. Without the
// ability or without thorns the counter stays at 3.
TEST_F(BubbleTest, KickbackCountsThreeTwoOneThenWaitsWhileOneLivesAndNeedsThornsAndTheAbility)
{
  struct Row
  {
    bool ability;
    bool thorns;
    std::vector<int32_t> kinds; // of five spawns in a row
  };
  const Row rows[] = {
    {true, true, {0, 0, 3, 0, 0}}, // the third is the kickback; none while it lives
    {false, true, {0, 0, 0, 0, 0}},
    {true, false, {0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.ability ? "ability" : "no ability") + (row.thorns ? ", thorns" : ", no thorns"));
    GetProgress() = CProgressRecord();
    // The last loot bubble and the item list outlive a level, so they are cleared for each row
    // along with the progress.
    GetGameState().SetLastLootBubble(std::weak_ptr<CObject>());
    GetItemList() = CItemList();
    if (row.ability)
      GetItemList().Add("abilities/kickback");
    LoadLevel(Spawner(10, "0,0", "kick", ",\"spawned\":0") +
              (row.thorns ? ",{\"type\":\"special_thorns\",\"id\":1,\"pos\":\"0,900\"}" : ""));
    std::vector<int32_t> kinds;
    for (int i = 0; i < 5; ++i)
    {
      Spawn(10);
      ASSERT_TRUE(Newest());
      kinds.push_back(Newest()->m_iBubbleKind);
      // Index 2 is the third spawn, the one that gave the kickback. The counter has just been
      // rolled again, to a value from 10 to 19.
      if (i == 2 && row.ability && row.thorns)
      {
        EXPECT_GE(GetProgress().m_iLootCounterKickback, 10);
        EXPECT_LE(GetProgress().m_iLootCounterKickback, 19);
        EXPECT_EQ(GetGameState().m_wpLastLootBubble.lock().get(), Newest());
      }
    }
    EXPECT_EQ(kinds, row.kinds);
    if (!(row.ability && row.thorns))
    {
      EXPECT_EQ(GetProgress().m_iLootCounterKickback, 3) << "not counted";
    }
    EXPECT_EQ(GetGameState().m_aiLiveLootBubbles[BubbleKind_Kickback], row.ability && row.thorns ? 1 : 0);
  }
}

// With the counter at 1 the very first spawn is the kickback. Thorns 1 are 900 pixels away and
// thorns 2 about 316 (300 across, 100 down), so object 2 must be chosen although it comes later in
// the file.
TEST_F(BubbleTest, ThePoppedKickbackGoesToTheNearestThorns)
{
  GetItemList().Add("abilities/kickback");
  GetProgress().m_iLootCounterKickback = 1;
  LoadLevel(Spawner(10, "0,0", "kick", ",\"spawned\":0") + ",{\"type\":\"special_thorns\",\"id\":1,\"pos\":\"0,900\"}" +
            ",{\"type\":\"special_thorns\",\"id\":2,\"pos\":\"300,100\"}");
  Spawn(10);
  CObject_Bubble* bubble = Newest();
  ASSERT_TRUE(bubble && bubble->m_iBubbleKind == BubbleKind_Kickback);
  PopWithBall(bubble);
  EXPECT_TRUE(Bubbles().empty()) << "a kickback leaves at once";
  // The reference that pointed to the bubble now points to the thorns it was sent to.
  EXPECT_EQ(GetGameState().m_wpLastLootBubble.lock().get(), m_Level.FindById(2, true));
  EXPECT_EQ(GetGameState().m_aiLiveLootBubbles[BubbleKind_Kickback], 0);
  EXPECT_EQ(GetProgress().m_iBubblesPopped, 1);
}

// The medium bubble carries five fruit, which arrive one by one. The rows show room for 100
// without wallets and 200 with two: from 99 the first fruit fits and the next three of the first
// four spill; from 198 two fit and two spill; from 10 all five fit.
TEST_F(BubbleTest, AFullWalletSpillsTheFruitBackWhileTotalFruitStillRises)
{
  struct Row
  {
    int32_t wallets;
    int32_t fruit;
    int32_t endFruit;
    int32_t spills; // of the first four fruit
  };
  const Row rows[] = {{0, 99, 100, 3}, {2, 198, 200, 2}, {0, 10, 15, 0}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.fruit);
    GetItemList() = CItemList();
    if (row.wallets > 0)
      GetItemList().Add("wallet", row.wallets);
    GetProgress() = CProgressRecord();
    GetProgress().m_iFruit = row.fruit;
    m_Stats.m_lStats.clear();
    // The ball of the previous row went with its level, so PopWithBall has to make a new one.
    m_pBall = nullptr;
    LoadLevel(Spawner(10, "0,0", "medium"));
    CObject_Bubble* bubble = Newest();
    ASSERT_TRUE(bubble);
    ClearPosted();
    PopWithBall(bubble);
    ASSERT_TRUE(bubble->IsCollected());
    EXPECT_EQ(GetProgress().m_iFruitCollected, 0) << "the fruit is still on its way";
    // The request count runs on from row to row, so it is noted here and compared as a difference.
    const int32_t requests = GetKestruneUI().m_iFruitCounterRequests;
    const AkGameObjectID sound = SoundObject(bubble);
    // Four of the five are in (each 2 frames after the one before).
    Frame(kFruitFlightFrames + 2 * 4 - 1);
    const std::vector<uint32_t> posted = Posted(sound);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kFruitSoundSpill), row.spills);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kFruitSoundArrive), 4 - row.spills);
    EXPECT_EQ(GetProgress().m_iFruitCollected, 4);
    // The fifth fruit is due two frames after the fourth; three more frames bring it in and let
    // the bubble go.
    Frame(3);
    EXPECT_EQ(GetProgress().m_iFruit, row.endFruit);
    EXPECT_EQ(GetProgress().m_iFruitCollected, 5);
    EXPECT_TRUE(GetProgress().m_bFoundFirstFruit);
    // A spilled fruit counts here too: the stat and m_iFruitCollected follow arrivals, while
    // m_iFruit stops at the limit.
    EXPECT_EQ(m_Stats.m_lStats, std::vector<std::string>(5, "fruitcollected +1"));
    EXPECT_EQ(GetKestruneUI().m_iFruitCounterRequests - requests, 5);
    // True just for the row from 10 to 15. In the other two the last fruit spilled and left the
    // total as it was.
    EXPECT_EQ(GetKestruneUI().m_bFruitCounterChanged, row.endFruit == row.fruit + 5) << "the last one changed it";
    EXPECT_TRUE(Bubbles().empty()) << "gone once the last fruit is in (or spilled)";
  }
}

// Follows one spawner through its states: a second spawn is refused while its bubble lives, and
// also while the popped bubble waits for its fruit. Once that is gone it may spawn again, yet it
// stays marked as depleted, and the mark survives a save.
TEST_F(BubbleTest, OnlyOneInstanceWaitsForTheFruitFlightAndDepletedIsSavedWhenAsked)
{
  LoadLevel(Spawner(10, "0,0", "bump_default", ",\"only_one_instance\":1,\"save_state\":1"));
  CObject_Bubble* first = Newest();
  ASSERT_TRUE(first) << "\"spawned\" gives one at the set-up";
  Spawn(10);
  EXPECT_EQ(Bubbles().size(), 1u);
  PopWithBall(first);
  ASSERT_TRUE(first->IsCollected());
  auto* spawner = Find<CObject_BubbleSpawner>(10);
  EXPECT_TRUE(spawner->m_bDepleted);
  Spawn(10);
  EXPECT_EQ(Bubbles().size(), 1u) << "the collected bubble lives until its fruit is in";
  Frame(kFruitFlightFrames + 1);
  EXPECT_TRUE(Bubbles().empty());
  Spawn(10);
  EXPECT_EQ(Bubbles().size(), 1u);

  // A bubble is alive at this point. After the reload there is none, because the saved depleted
  // mark holds back the one made at set-up.
  SaveAndReload();
  EXPECT_TRUE(Find<CObject_BubbleSpawner>(10)->m_bDepleted);
  EXPECT_TRUE(Bubbles().empty()) << "a depleted spawner makes no bubble at its set-up";
}

// The three spawners lie at 300, 100 and 0 pixels and the input goes to the one at 0. Nearest
// first is therefore 13, 12, 11, the reverse of their order in the file, so cycling in file order
// would fail.
TEST_F(BubbleTest, GroupSpawningSequentialCyclesNearestFirstRandomGivesOneAllGivesEach)
{
  LoadLevel("{\"type\":\"group_bubble_spawners\",\"id\":5}," + Spawner(11, "300,0", "bump_default", ",\"spawned\":0,\"group\":5") +
            "," + Spawner(12, "100,0", "bump_default", ",\"spawned\":0,\"group\":5") + "," +
            Spawner(13, "0,0", "bump_default", ",\"spawned\":0,\"group\":5"));
  std::vector<int32_t> sources;
  for (int i = 0; i < 6; ++i)
  {
    Spawn(13, "group_spawn_sequential");
    sources.push_back(Newest()->GetSource()->m_iId);
  }
  EXPECT_EQ(sources, (std::vector<int32_t>{13, 12, 11, 13, 12, 11}));
  size_t before = Bubbles().size();
  Spawn(13, "group_spawn_random");
  EXPECT_EQ(Bubbles().size(), before + 1);
  before = Bubbles().size();
  Spawn(13, "group_spawn_all");
  EXPECT_EQ(Bubbles().size(), before + 3);
}

TEST_F(BubbleTest, ABumperHitGivesFruitThatFliesToTheCounter)
{
  // Gravity is on for the bubble's flight; the ball starts above the bumper and is thrown down
  // onto it.
  g_GameServices.m_fDebugGravity = 1100.0f;
  LoadLevel("{\"type\":\"circle_bumper\",\"id\":20,\"pos\":\"0,0\",\"radius\":24,\"loot\":5,"
            "\"impulse0\":\"onloot,spawn,30\"}," +
            Spawner(30, "200,-100", "bump_default", ",\"spawned\":0"));
  m_pBall = AddBall(m_Level, CVector2{0.0f, -80.0f});
  PlaceBall(m_pBall, CVector2{0.0f, -80.0f}, CVector2{0.0f, 600.0f});
  CObject_Bubble* bubble = nullptr;
  CVector2 kickedAt;
  for (int i = 0; i < 60 && !bubble; ++i)
  {
    Frame(1);
    bubble = Newest();
    m_pBall->GetPosition(kickedAt, kickedAt);
  }
  ASSERT_TRUE(bubble) << "the kick's loot launched a bubble";
  EXPECT_EQ(bubble->GetSource(), m_Level.FindById(30, true));
  EXPECT_EQ(bubble->m_iBubbleKind, BubbleKind_Fruit);
  EXPECT_GT(bubble->m_iFlightTime, 18) << "flown from where the ball met the bumper";
  // A bubble in flight has no physics body. It gets one on landing, so m_pBody must be checked
  // before use.
  EXPECT_FALSE(bubble->m_pBody);
  Frame(bubble->m_iFlightTime + 1);
  ASSERT_TRUE(bubble->m_pBody) << "landed";
  CVector2 landed;
  bubble->GetPosition(landed, landed);
  EXPECT_NEAR(landed.x, 200.0f, 1.5f);
  EXPECT_NEAR(landed.y, -100.0f, 1.5f);
  EXPECT_FALSE(bubble->IsCollected());

  // A body faster than the cap is slowed to it.
  bubble->m_pBody->SetLinearVelocity(b2Vec2(30.0f, 40.0f));
  bubble->Tick();
  EXPECT_NEAR(bubble->m_pBody->GetLinearVelocity().Length() * kPixelsPerMetre, 400.0f, 0.01f);

  // From here the ball has to rest on the bubble, so both the level's gravity and the ball's own
  // gravity scale go to zero.
  g_GameServices.m_fDebugGravity = 0.0f;
  m_pBall->m_pBody->SetGravityScale(0.0f);
  PopWithBall(bubble);
  ASSERT_TRUE(bubble->IsCollected());
  const int32_t collect = bubble->m_iCollectFrame;
  // The view holds an offset of (40, 20) and a zoom of 2. A screen point becomes a level point by
  // adding the offset and dividing by the zoom, so the counter at (133, 80) lies at (86.5, 50).
  const CVector3 view{40.0f, 20.0f, 2.0f};
  const CVector2 counter = GetHudFruitCounterPoint(720);
  EXPECT_EQ(counter.x, 133.0f);
  EXPECT_EQ(counter.y, 80.0f);
  CVector2 at;
  float e = 0.0f;
  ASSERT_TRUE(bubble->GetFruitFlightPoint(0, collect, view, 720, at, e));
  EXPECT_NEAR(at.x, bubble->m_Origin.x, 0.01f);
  EXPECT_NEAR(at.y, bubble->m_Origin.y, 0.01f);
  ASSERT_TRUE(bubble->GetFruitFlightPoint(0, collect + kFruitFlightFrames, view, 720, at, e));
  EXPECT_NEAR(at.x, (40.0f + 133.0f) / 2.0f, 0.01f) << "the counter in the level's pixels";
  EXPECT_NEAR(at.y, (20.0f + 80.0f) / 2.0f, 0.01f);
  // The flight includes both its first and its last frame; one frame later there is no point to
  // draw.
  EXPECT_FALSE(bubble->GetFruitFlightPoint(0, collect + kFruitFlightFrames + 1, view, 720, at, e));
  EXPECT_EQ(GetProgress().m_iFruit, 0);
  Frame(kFruitFlightFrames + 1);
  EXPECT_EQ(GetProgress().m_iFruit, 1);
  EXPECT_TRUE(Bubbles().empty());
}

TEST_F(BubbleTest, ABurstingBumpersBubbleIsCollectedOnLandingAndATimedOneExpires)
{
  LoadLevel("{\"type\":\"circle_bumper\",\"id\":20,\"pos\":\"0,0\",\"radius\":24,\"loot\":1,"
            "\"impulse0\":\"onloot,spawn,30\"}," +
            Spawner(30, "0,-200", "timed", ",\"spawned\":0") + "," + Spawner(31, "400,0", "timed", ",\"spawned\":0"));
  ASSERT_TRUE(m_Level.FindById(20, true)->CallInput("deplete_loot", 0, 0, nullptr, true));
  // Loot from "deplete_loot" starts to come at tick 60, so 61 frames are enough for the single
  // piece.
  Frame(61);
  CObject_Bubble* burst = Newest();
  ASSERT_TRUE(burst);
  EXPECT_EQ(burst->m_bCollectAtOnce, 1);
  Frame(burst->m_iFlightTime + 1);
  EXPECT_TRUE(burst->IsCollected()) << "popped as it lands";

  // Launched by something else: it rests, and expires after its table's
  // duration and a little.
  Frame(kFruitFlightFrames + 1);
  ASSERT_TRUE(Bubbles().empty());
  // The sender is another spawner, not a bumper. The bubble still flies in, but is not collected
  // on landing.
  Spawn(31, "spawn", m_Level.FindById(30, true));
  CObject_Bubble* timed = Newest();
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->m_bCollectAtOnce, 0);
  EXPECT_TRUE(timed->m_bExpiryPending);
  const int32_t popped = GetProgress().m_iBubblesPopped;
  // The table's duration of 60, then 30 more, then one frame for the removal.
  Frame(60 + 30 + 1);
  EXPECT_TRUE(Bubbles().empty());
  // Expiry raises the popped count but pays no fruit.
  EXPECT_EQ(GetProgress().m_iBubblesPopped, popped + 1);
  EXPECT_EQ(GetProgress().m_iFruitCollected, 1) << "only the popped one counted";
}

// Three attempts are made, one at set-up and two by input, and the message must still appear once.
// The inputs are accepted even though nothing comes of them.
TEST_F(BubbleTest, ASpawnerWhoseTableIsMissingOrGivesNoFruitSpawnsNothingAndReportsOnce)
{
  for (const char* table : {"missing", "nothing"})
  {
    SCOPED_TRACE(table);
    LogTailClear();
    LoadLevel(Spawner(10, "0,0", table));
    Spawn(10);
    Spawn(10);
    EXPECT_TRUE(Bubbles().empty()) << "never a default bubble";
    const std::string log = LogTail();
    const std::string line = std::string("loot table '") + table + "' gives no loot";
    size_t count = 0;
    // Searching again from one past the last match counts the messages.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++count;
    EXPECT_EQ(count, 1u) << log;
  }
}

// The last row has both keys with different tables, which shows which one wins. The level text is
// written by hand because Spawner() puts in "loot_table" and "float" itself and would hide the
// defaults under test.
TEST_F(BubbleTest, TheOldLootTypeKeyNamesTheDefaultTablesAndTheNewKeyWins)
{
  CLootTable big{"default_big", ""};
  big.m_iFruitBig = 1;
  CLootTable medium{"default_medium", ""};
  medium.m_iFruitMedium = 1;
  GetLootTables().push_back(big);
  GetLootTables().push_back(medium);
  struct Row
  {
    const char* keys;
    const char* table;
    int32_t kind;
  };
  const Row rows[] = {
    {"\"loot_type\":\"fruit_big\"", "default_big", BubbleKind_FruitBig},
    {"\"loot_type\":\"fruit_medium\"", "default_medium", BubbleKind_FruitMedium},
    {"\"loot_type\":\"fruit\"", "bump_default", BubbleKind_Fruit},
    {"\"loot_type\":\"fruit_big\",\"loot_table\":\"medium\"", "medium", BubbleKind_FruitMedium},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.keys);
    LoadLevel(std::string("{\"type\":\"bubble_spawner\",\"id\":10,\"pos\":\"0,0\",") + row.keys + "}");
    auto* spawner = Find<CObject_BubbleSpawner>(10);
    ASSERT_TRUE(spawner);
    EXPECT_EQ(spawner->m_Loot.m_sName, row.table);
    ASSERT_TRUE(Newest());
    EXPECT_EQ(Newest()->m_iBubbleKind, row.kind);
    EXPECT_EQ(Newest()->m_bFloat, 1) << "floats by default";
  }
}

// A popped collectible restarts the inventory's item notice, its icon
// flying from where the bubble was.
TEST_F(BubbleTest, APoppedCollectibleShowsTheItemNoticeFromTheBubble)
{
  LoadLevel(R"({"type":"pickup_collectible","id":60,"pos":"300,0","spawn_in_ground":0,"spawned":1})");
  CObject_Bubble* bubble = Newest();
  ASSERT_TRUE(bubble);
  ASSERT_EQ(bubble->m_iBubbleKind, BubbleKind_Collectible);
  CVector2 at;
  bubble->GetPosition(at, at);
  CItemList& items = GetItemList();
  // Zero here and frame 5000 below make sure that a start of 5000 can come only from this pop.
  items.m_iNoticeStart = 0;
  g_GameServices.m_iFrameNumber = 5000;
  PopWithBall(bubble);
  ASSERT_TRUE(bubble->IsCollected());
  EXPECT_TRUE(items.Find("collectible"));
  EXPECT_EQ(items.m_iNoticeStart, 5000);
  EXPECT_EQ(items.m_iNoticeFlyStart, 5000);
  EXPECT_NEAR(items.m_NoticeOrigin.x, at.x, 2.0f);
  EXPECT_NEAR(items.m_NoticeOrigin.y, at.y, 2.0f);
}

// The wait grows with the distance: 100 pixels give 15 * 100 / 175 = 8.57, rounded to 9, and 175
// give 15. At distance 0 the result would be 0, but the pop waits for the next tick. At 176 the
// horn does not reach.
TEST_F(BubbleTest, ThePartyHornPopsALandedBubbleWithin175PixelsSoonerTheNearer)
{
  struct Row
  {
    float distance;
    int32_t ticks; // round(15 d / 175), at least the next tick; -1: never
  };
  const Row rows[] = {{0.0f, 1}, {100.0f, 9}, {175.0f, 15}, {176.0f, -1}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.distance);
    LoadLevel(Spawner(10, "0,0", "bump_default"));
    CObject_Bubble* bubble = Newest();
    ASSERT_TRUE(bubble);
    CVector2 at;
    bubble->GetPosition(at, at);
    bubble->OnPartyHorn(CVector2{at.x + row.distance, at.y});
    bubble->OnPartyHorn(CVector2{at.x + row.distance, at.y}); // a second blast changes nothing
    int32_t waited = -1;
    // Looks before stepping, so waited is the number of frames run before the pop. The limit of 20
    // lies past the longest wait of 15, and -1 is left when nothing popped.
    for (int32_t i = 0; i <= 20 && waited < 0; ++i)
    {
      if (bubble->IsCollected())
        waited = i;
      else
        Frame(1);
    }
    EXPECT_EQ(waited, row.ticks);
  }
}
