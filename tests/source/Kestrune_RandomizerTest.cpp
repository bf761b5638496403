/*
 * Tests the item randomizer from its text tables to its effects in a running level. A table is
 * parsed into rows, items and alternatives, Solve finds a reachable permutation of the rows'
 * items, and Setup writes the result into the location list of the global randomizer; the level
 * hooks then use that list to swap pickups, deliver queued inputs and run scripts. RandomizerTest
 * covers tables, solving and saving with a two-area map, while RandomizerPlayTest loads small
 * levels and collects items in them. The randomizer, the number generator's state and the item
 * list are global, so tests set or reset them before relying on them.
 */
#include "Kestrune_Randomizer.h"
#include "RandomizerReachability.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "MapAreaTestUtil.h"
#include "Objects/BallTestFixture.h"
#include "Objects/WorldMapTestFixture.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectBubbles.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// 2^31 - 1, the modulus of the minstd generator; a state at or above it is compared after
// reduction.
constexpr uint32_t kModulus = 2147483647u;

// A world map with the areas 2 "meadow" and 3 "pond".
std::shared_ptr<CLevel> MakeMap()
{
  // The area ids matter: an object's handle is its area's id in the upper 16 bits and its own id
  // in the lower, so "meadow:7" is (2 << 16) | 7 = 131079.
  auto map = std::make_shared<CLevel>();
  const std::string text = R"({"objects":[{"type":"levelinfo","id":1,"leveltype":"map"},)"
                           R"({"type":"map_area","id":2,"pos":"0,0","level":"meadow"},)"
                           R"({"type":"map_area","id":3,"pos":"4000,0","level":"pond"}]})";
  rapidjson::Document document;
  EXPECT_TRUE(JsonParseText(document, text.data(), text.size()));
  EXPECT_TRUE(map->CreateObjects(document["objects"]));
  return map;
}

std::string Compact(const rapidjson::Value& value)
{
  // Writes without white space and in member order, so a whole document can be compared with one
  // string.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

std::string Line(const std::vector<std::string>& cells)
{
  // Cells are parted by tabs, although the files are named .csv, and a row may have fewer cells
  // than the header.
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i)
    line += (i ? "\t" : "") + cells[i];
  return line + "\r\n";
}

// Keys A and B, three coins, three fillers and the guarded location: the
// coins open "Coins" (or A and B do), B waits behind A, and so on.
std::string ChainTable()
{
  // From the sixth column on, a header cell names a required item, and the pieces of the cells
  // below form alternatives read across the row. In "Coins" the first pieces 0, empty and 1 ask
  // for three coins, and the second pieces 1, empty and 0 ask for A. The commented line makes no
  // row, which leaves nine, with the guarded location at index 8.
  return Line({"name", "item", "object", "tracker", "revealed", "A", "B", "coin:3"}) +
         Line({"Start 1", "A", "meadow:1", "10,20", "0"}) + Line({"Start 2", "coin", "meadow:2", "", "0"}) +
         Line({"Start 3", "fill_1", "meadow:3", "", "1"}) + Line({"// a comment", "x", "meadow:99"}) +
         Line({"Start 4", "fill_2", "meadow:4", "", "0"}) +
         Line({"Gate A", "fill_3", "pond:5", "", "0", "1"}) +
         Line({"Gate B", "coin", "pond:6", "", "0", "1", "1"}) +
         Line({"Coins", "B", "pond:7", "", "0", "0,1", "", "1,0"}) +
         Line({"Third coin", "coin", "pond:8", "", "0", "", "1"}) +
         Line({"Wl. 64: Underbelly I Right", "reward_fruit_big", "pond:9", "", "0"});
}

CRandomizerTable ParseTable(const std::string& text, const CLevel* map)
{
  CRandomizerTable table;
  std::string reason;
  // A refusal marks the test as failed and prints its reason; the empty table is still returned.
  EXPECT_TRUE(table.Parse(text.data(), text.size(), map, reason)) << reason;
  return table;
}


class RandomizerTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    m_System.m_bBatch = 1;
    // Each test starts with a randomizer as a new game has it: no locations and no scripts read.
    // Code under test reaches it through GetRandomizer, so a local object would not do.
    GetGameState().m_Randomizer = CRandomizer();
    m_spMap = MakeMap();
    LogTailClear();
  }
  void TearDown() override { GetGameState().m_Randomizer = CRandomizer(); }

  // The script table and the three location tables in the working folder.
  static void PutTables(const std::string& scripts, const std::string& locations)
  {
    // The script table has to exist, since Setup stops before the location table when it cannot be
    // loaded; a single comment line serves tests that need no scripts.
    CTestWorkingDir::Put(kRandomizerScriptTable, scripts.empty() ? "// none\r\n" : scripts);
    // The same rows go to all three difficulties, so a difference between two difficulties can
    // come only from the seeding.
    for (const char* name : {"normal", "hard", "veryhard"})
      CTestWorkingDir::Put(std::string("data/text/randomizer_") + name + ".csv", locations);
  }

  // The placed items in the order of the locations, which is the order of the table's rows.
  std::vector<std::string> Placed() const
  {
    std::vector<std::string> placed;
    for (const CRandomizerLocation& location : GetRandomizer().m_lLocations)
      placed.push_back(location.m_sPlacedItem);
    return placed;
  }

  CSystem_Win32 m_System;
  std::shared_ptr<CLevel> m_spMap;
};
} // namespace

TEST_F(RandomizerTest, TheSeedStatesOfTheDifficulties)
{
  struct Row
  {
    int32_t seed;
    int32_t difficulty;
    uint32_t state;
  };
  // With difficulty 1 the seed is multiplied by 104729, and 0 counts as 1. The product wraps at 32
  // bits before the modulus is taken: 123456 * 104729 = 12929423424, less three times 2^32, leaves
  // 44521536.
  const Row rows[] = {
    {0, 1, 104729u},       {0, 2, 1649784896u},   {0, 3, 1152086145u},
    {1, 1, 104729u},       {2, 1, 209458u},       {123456, 0, 44521536u}, {-1, 1, static_cast<uint32_t>(-104729) % kModulus},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CRandomizer::SeedState(row.seed, row.difficulty), row.state) << row.seed << " " << row.difficulty;
  // A product that wraps to a multiple of the modulus never seeds with 0.
  EXPECT_NE(CRandomizer::SeedState(0x7FFFFFFF, 1), 0u);
}

TEST_F(RandomizerTest, TheHeaderAndCellsGiveItemsAndAlternatives)
{
  // The first five columns are fixed and the rest name required items. The rows cover a plain and
  // a counted item, cells with several pieces, a comment, an unknown level and a header name that
  // ends in a colon.
  const std::string text = Line({"name", "item", "object", "tracker", "revealed", "key", "gem", "key:2", "ghost:"}) +
                           Line({"Both", "key", "meadow:7", "-3,4", "2", "1", "1,0"}) +
                           Line({"Free", "gem", "pond:8", "", "0", "", ""}) +
                           Line({"Three", "cake", "meadow:9", "1", "0", "0,0,1", "", "1"}) +
                           Line({"// skipped", "skipped"}) + Line({"Lost", "key", "nowhere:5"}) +
                           Line({"Ghost", "ghost:", "meadow:10"});
  const CRandomizerTable table = ParseTable(text, m_spMap.get());
  EXPECT_EQ(CountOccurrences(LogTail(), "Unknown level nowhere"), 1) << LogTail();

  // Items are numbered in the order of the header's columns, and those that occur only in rows
  // follow, so "cake" gets index 4 after the four columns.
  ASSERT_EQ(table.m_lItems.size(), 5u);
  struct Item
  {
    const char* name;
    // The count behind the colon, or 0 for a plain item; base is then the index of the item being
    // counted, so "key:2" points at "key", and -1 means none.
    int32_t needed;
    int32_t base;
    // Set for an item that no column asks for: it can open nothing, wherever it is placed.
    bool filler;
  };
  const Item items[] = {{"key", 0, -1, false}, {"gem", 0, -1, false}, {"key:2", 2, 0, false},
                        {"ghost:", 0, -1, false}, {"cake", 0, -1, true}};
  for (size_t i = 0; i < 5; ++i)
  {
    EXPECT_EQ(table.m_lItems[i].m_sName, items[i].name);
    EXPECT_EQ(table.m_lItems[i].m_iNeeded, items[i].needed) << items[i].name;
    EXPECT_EQ(table.m_lItems[i].m_iBase, items[i].base) << items[i].name;
    EXPECT_EQ(table.m_lItems[i].m_bFiller, items[i].filler) << items[i].name;
  }

  // Row "Lost" is kept although its level is unknown; it has the handle -1. In "Three" the pieces
  // are 0, 0, 1 for the key and a repeated 1 for key:2, which makes the alternatives {2}, {2} and
  // {0, 2}.
  ASSERT_EQ(table.m_lRows.size(), 5u);
  const CRandomizerTable::CRow& both = table.m_lRows[0];
  EXPECT_EQ(both.m_iHandle, (2 << 16) | 7);
  EXPECT_EQ(both.m_iTrackerX, -3);
  EXPECT_EQ(both.m_iTrackerY, 4);
  // The cell holds 2: any number other than 0 counts as revealed here.
  EXPECT_TRUE(both.m_bRevealed);
  // "1" and "1,0": the second alternative needs only the first column's item.
  EXPECT_EQ(both.m_lAlternatives, (std::vector<std::vector<int32_t>>{{0, 1}, {0}}));
  EXPECT_EQ(table.m_lRows[1].m_iHandle, (3 << 16) | 8);
  EXPECT_TRUE(table.m_lRows[1].m_lAlternatives.empty()) << "empty cells: reachable from the start";
  // A shorter cell goes on with its last piece.
  EXPECT_EQ(table.m_lRows[2].m_lAlternatives, (std::vector<std::vector<int32_t>>{{2}, {2}, {0, 2}}));
  EXPECT_EQ(table.m_lRows[2].m_iItem, 4);
  EXPECT_EQ(table.m_lRows[3].m_sName, "Lost");
  EXPECT_EQ(table.m_lRows[3].m_iHandle, -1);
  EXPECT_EQ(table.m_lRows[4].m_iItem, 3) << "an item with nothing after its colon is a plain item";

  // How many of each item the player has, indexed like the table's items. A counted item such as
  // "key:2" is looked up through its base, so index 2 itself is left at 0.
  int32_t owned[kRandomizerMaxItems] = {};
  EXPECT_TRUE(table.IsReachable(table.m_lRows[1], owned));
  EXPECT_FALSE(table.IsReachable(both, owned));
  // One key satisfies the second alternative, {0}, while the first still lacks the gem.
  owned[0] = 1;
  EXPECT_TRUE(table.IsReachable(both, owned));
  // Shortfall tells how many items one alternative still lacks: the key is there and the gem is
  // not, so 1.
  EXPECT_EQ(table.Shortfall({0, 1}, owned), 1);
  EXPECT_EQ(table.Shortfall({2}, owned), 1) << "one more key of two";
  EXPECT_FALSE(table.IsReachable(table.m_lRows[2], owned));
  // The second key raises the base's count to the two that "key:2" asks for.
  owned[0] = 2;
  EXPECT_TRUE(table.IsReachable(table.m_lRows[2], owned));
}

TEST_F(RandomizerTest, TablesTheSolverCannotTakeAreRefused)
{
  // 65 required columns and no rows: the limit of 64 items has to hold for the header alone.
  std::string wide = "name\titem\tobject\ttracker\trevealed";
  for (int i = 0; i < 65; ++i)
    wide += "\tk" + std::to_string(i);
  std::string manyItems = Line({"name", "item", "object", "tracker", "revealed"});
  // The same limit reached through the rows, each of which brings an item of its own.
  for (int i = 0; i < 65; ++i)
    manyItems += Line({"r" + std::to_string(i), "item" + std::to_string(i)});
  std::string manyRows = Line({"name", "item", "object", "tracker", "revealed"});
  // All rows hold one item, so the limit on rows is the only one this table can pass.
  for (int i = 0; i < 5001; ++i)
    manyRows += Line({"r", "same"});
  struct Row
  {
    std::string text;
    const char* reason;
  };
  // The last three cases differ in what is missing: a plain item that no row holds, a third coin
  // where two rows hold one, and a counted item whose base no row holds. The last is reported for
  // the item itself, ahead of the row that asks for it.
  const Row rows[] = {
    {wide + "\r\n", "more than 64 items"},
    {manyItems, "more than 64 items"},
    {manyRows, "more than 5000 rows"},
    {Line({"name", "item", "object", "tracker", "revealed", "key"}) + Line({"Door", "gem", "", "", "0", "1"}),
     "'Door' requires 'key', which the rows do not hold"},
    {Line({"name", "item", "object", "tracker", "revealed", "coin:3"}) + Line({"A", "coin", "", "", "0"}) +
       Line({"B", "coin", "", "", "0"}) + Line({"Door", "gem", "", "", "0", "1"}),
     "'Door' requires 'coin:3', which the rows do not hold"},
    {Line({"name", "item", "object", "tracker", "revealed", "bolt:2"}) + Line({"Door", "gem", "", "", "0", "1"}),
     "'bolt:2' counts an item no row holds"},
  };
  for (const Row& row : rows)
  {
    CRandomizerTable table;
    std::string reason;
    EXPECT_FALSE(table.Parse(row.text.data(), row.text.size(), nullptr, reason)) << row.reason;
    EXPECT_EQ(reason, row.reason);
    // A refused table is left empty, so a caller that goes on regardless sees no half-read rows.
    EXPECT_TRUE(table.m_lRows.empty());
    EXPECT_TRUE(table.m_lItems.empty());
  }
  // At the limits the table is taken.
  std::string full = Line({"name", "item", "object", "tracker", "revealed"});
  // i % 64 gives exactly 64 different items over 5000 rows, so both limits are met at once and
  // neither is passed.
  for (int i = 0; i < 5000; ++i)
    full += Line({"r", "item" + std::to_string(i % 64)});
  EXPECT_EQ(ParseTable(full, nullptr).m_lRows.size(), 5000u);

  // The set-up reports the refusal once and has no locations.
  CTestWorkingDir cwd;
  // Uses the table whose "Door" asks for a key that no row holds.
  PutTables("", rows[3].text);
  GetRandomizer().Setup(*m_spMap, false);
  EXPECT_EQ(CountOccurrences(LogTail(), "Randomizer table 'data/text/randomizer_normal.csv' refused: 'Door' requires"),
            1)
    << LogTail();
  EXPECT_TRUE(GetRandomizer().m_lLocations.empty());
}

TEST_F(RandomizerTest, EverySolvedPlacementIsReachableAndKeepsTheBigFruitOffTheGuardedLocation)
{
  const CRandomizerTable table = ParseTable(ChainTable(), m_spMap.get());
  ASSERT_EQ(table.m_lRows.size(), 9u);
  // Counts the seeds for which Solve had to exchange items, to make sure that this branch is
  // really run.
  int swapped = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed)
  {
    // Solve draws from the global generator, so setting its state here makes each round repeatable
    // and lets a failure be traced by its seed.
    g_uMinstdState = CRandomizer::SeedState(static_cast<int32_t>(seed), 1);
    CRandomizer randomizer;
    std::vector<int32_t> perm;
    int32_t result = -1;
    // Solve gives -1 for an attempt that reached no valid placement. The generator has moved on by
    // then, so the next call tries a different order; the bound of 100 keeps a table that cannot
    // be solved from looping without end.
    for (int attempt = 0; attempt < 100 && result == -1; ++attempt)
      result = randomizer.Solve(table, perm);
    ASSERT_GE(result, 0) << seed;
    swapped += result > 0 ? 1 : 0;
    // perm[i] is the row whose item goes to location i. Sorted, it has to be 0 to 8 without a gap,
    // meaning that no item is lost or used twice.
    std::vector<int32_t> sorted = perm;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> identity(table.m_lRows.size());
    std::iota(identity.begin(), identity.end(), 0);
    ASSERT_EQ(sorted, identity) << "a permutation";
    // Checked by a helper outside the solver, so an error in the solver's own bookkeeping would
    // not hide itself.
    EXPECT_TRUE(EveryLocationReachable(table, perm)) << seed;
    // Location 8 is the guarded one; its item is found through the row perm[8] names, not through
    // row 8.
    EXPECT_NE(table.m_lItems[table.m_lRows[perm[8]].m_iItem].m_sName, "reward_fruit_big") << seed;
  }
  EXPECT_GT(swapped, 0) << "the fill had to swap for some seeds";
}

TEST_F(RandomizerTest, TheSameSeedGivesTheSamePlacementAndTheGeneratorGoesOn)
{
  CTestWorkingDir cwd;
  PutTables("", ChainTable());
  std::vector<std::vector<std::string>> placements;
  // The states before set-up differ on purpose, and the last lies above the modulus: 4294967280 is
  // expected back as 2147483633.
  for (uint32_t before : {5u, 77777u, 0xFFFFFFF0u})
  {
    GetGameState().m_Randomizer = CRandomizer();
    CRandomizer& randomizer = GetRandomizer();
    randomizer.m_iSeed = 4242;
    randomizer.m_iDifficulty = 2;
    g_uMinstdState = before;
    randomizer.Setup(*m_spMap, false);
    // Setup seeds the generator for its own solving and puts the earlier state back, so starting a
    // randomized game does not disturb other users of the generator.
    EXPECT_EQ(g_uMinstdState, before % kModulus) << before;
    placements.push_back(Placed());
  }
  EXPECT_EQ(placements[0], placements[1]);
  EXPECT_EQ(placements[0], placements[2]);
  // Sorted, the placement has to be the table's own items, three coins included; equal placements
  // alone would not show that none was lost.
  std::vector<std::string> items = placements[0];
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"A", "B", "coin", "coin", "coin", "fill_1", "fill_2", "fill_3",
                                              "reward_fruit_big"}));

  // Another difficulty of the same seed draws from another state.
  bool differs = false;
  // Two states may by chance give the same placement, so up to ten seeds are tried and the loop
  // ends at the first difference.
  for (int32_t seed = 4242; seed < 4252 && !differs; ++seed)
  {
    std::vector<std::string> normal, veryhard;
    for (int32_t difficulty : {1, 3})
    {
      GetGameState().m_Randomizer = CRandomizer();
      GetRandomizer().m_iSeed = seed;
      GetRandomizer().m_iDifficulty = difficulty;
      GetRandomizer().Setup(*m_spMap, false);
      (difficulty == 1 ? normal : veryhard) = Placed();
    }
    differs = normal != veryhard;
  }
  EXPECT_TRUE(differs);
}

TEST_F(RandomizerTest, TheSetUpFillsTheLocationsFromTheRowsAndARestoredGameKeepsItsPlacement)
{
  CTestWorkingDir cwd;
  PutTables("", ChainTable());
  CRandomizer& randomizer = GetRandomizer();
  // As a restored save leaves it: placed items, flags and two rows' worth.
  randomizer.m_lLocations.resize(2);
  randomizer.m_lLocations[0].m_sPlacedItem = "fill_2";
  randomizer.m_lLocations[0].m_bCollected = true;
  randomizer.m_lLocations[1].m_sPlacedItem = "A";
  randomizer.m_lLocations[1].m_bRevealed = true;
  // A recognisable state that would not survive a solve: if it is unchanged afterwards, the
  // generator was not touched.
  const uint32_t before = g_uMinstdState = 999;
  // Locations that are already present mark a restored game. Setup then skips solving, extends the
  // list to the table's length and fills in what the table supplies: handles, default items and
  // tracker positions.
  randomizer.Setup(*m_spMap, true);
  EXPECT_EQ(g_uMinstdState, before) << "no solving";
  ASSERT_EQ(randomizer.m_lLocations.size(), 9u);
  const CRandomizerLocation& first = randomizer.m_lLocations[0];
  EXPECT_EQ(first.m_iHandle, (2 << 16) | 1);
  EXPECT_EQ(first.m_sDefaultItem, "A");
  // The placed item and the collected flag come from the save and win over the table, whose own
  // item for this row is "A".
  EXPECT_EQ(first.m_sPlacedItem, "fill_2");
  EXPECT_TRUE(first.m_bCollected);
  EXPECT_EQ(first.m_iTrackerX, 10);
  EXPECT_EQ(first.m_iTrackerY, 20);
  // The table's cell for this row is 0; set-up adds the flag where the table has it and does not
  // clear one that was saved.
  EXPECT_TRUE(randomizer.m_lLocations[1].m_bRevealed) << "a revealed flag from the save stays";
  EXPECT_EQ(randomizer.m_lLocations[1].m_sPlacedItem, "A");
  EXPECT_TRUE(randomizer.m_lLocations[2].m_bRevealed) << "revealed at start";
  EXPECT_EQ(randomizer.m_lLocations[2].m_sPlacedItem, "") << "a new entry of a restored game stays empty";
  // The last row lies beyond the two restored entries, so this shows that the added entries get
  // their handles as well.
  EXPECT_EQ(randomizer.m_lLocations[8].m_iHandle, (3 << 16) | 9);
  EXPECT_FALSE(CTestWorkingDir::Exists("randomizer_normal_-1.csv")) << "no spoiler log for a restored game";
}

TEST_F(RandomizerTest, TheSpoilerLogListsEveryRowInTableOrder)
{
  CTestWorkingDir cwd;
  // Longer than the 255 characters that the log keeps of a line.
  const std::string longName(300, 'n');
  PutTables("", Line({"name", "item", "object", "tracker", "revealed"}) + Line({"Bell spot", "bell", "meadow:7"}) +
                  Line({"Lost", "gem", "nowhere:5"}) + Line({longName, "cake", "pond:65535"}));
  CRandomizer& randomizer = GetRandomizer();
  randomizer.m_iSeed = 123456;
  randomizer.m_iDifficulty = 2;
  randomizer.Setup(*m_spMap, true);
  const std::vector<std::string> placed = Placed();
  ASSERT_EQ(placed.size(), 3u);
  const std::string last = longName + "\tpond:65535\t" + placed[2] + "\r\n";
  // "Lost" has the handle -1, so no level name is found and the lower 16 bits print as 65535. The
  // long line is cut to 255 characters, which here leaves nothing but the name: the tabs, the item
  // and even the line end fall away.
  const std::string expected = "difficulty: hard\r\nseed: 123456\r\n\r\nBell spot\tmeadow:7\t" + placed[0] +
                               "\r\nLost\t:65535\t" + placed[1] + "\r\n" + last.substr(0, 255);
  EXPECT_EQ(CTestWorkingDir::Get("randomizer_hard_123456.csv"), expected);
  EXPECT_EQ(CRandomizer::SpoilerLogName(7, 3), "randomizer_veryhard_7.csv");

  // Without the request nothing is written.
  GetGameState().m_Randomizer = CRandomizer();
  GetRandomizer().m_iSeed = 5;
  GetRandomizer().Setup(*m_spMap, false);
  EXPECT_FALSE(CTestWorkingDir::Exists("randomizer_normal_5.csv"));
}

TEST_F(RandomizerTest, TheScriptTableFillsItsListsOnce)
{
  CTestWorkingDir cwd;
  // One line per command, plus lines that must be passed over: a comment, an unknown command
  // "teleport" and two that name an unknown level. The further cell "extra" is ignored.
  const std::string scripts = Line({"// comment", "meadow", "ignored"}) + Line({"onload", "meadow", "a()", "extra"}) +
                              Line({"onenter", "pond", "b()"}) + Line({"onload", "nowhere", "c()"}) +
                              Line({"onpickup", "bell", "pond:4", "open"}) +
                              Line({"replace_script", "meadow:12", "function self.run() end"}) +
                              Line({"skip_onpickup", "pond:9"}) + Line({"teleport", "meadow"}) +
                              Line({"skip_onpickup", "nowhere:1"});
  PutTables(scripts, Line({"name", "item", "object", "tracker", "revealed"}) + Line({"Bell", "bell", "meadow:7"}));
  CRandomizer& randomizer = GetRandomizer();
  randomizer.Setup(*m_spMap, false);
  EXPECT_TRUE(randomizer.m_bScriptsLoaded);
  ASSERT_EQ(randomizer.m_lOnLoadScripts.size(), 1u);
  // Level scripts carry the bare area id, whereas pickup rules, replacements and skips carry a
  // full object handle with the area in the upper bits.
  EXPECT_EQ(randomizer.m_lOnLoadScripts[0].m_iHandle, 2);
  EXPECT_EQ(randomizer.m_lOnLoadScripts[0].m_sText, "a()");
  ASSERT_EQ(randomizer.m_lOnEnterScripts.size(), 1u);
  EXPECT_EQ(randomizer.m_lOnEnterScripts[0].m_iHandle, 3);
  ASSERT_EQ(randomizer.m_lPickupRules.size(), 1u);
  EXPECT_EQ(randomizer.m_lPickupRules[0].m_sItem, "bell");
  EXPECT_EQ(randomizer.m_lPickupRules[0].m_iHandle, (3 << 16) | 4);
  EXPECT_EQ(randomizer.m_lPickupRules[0].m_sInput, "open");
  ASSERT_EQ(randomizer.m_lReplacementScripts.size(), 1u);
  EXPECT_EQ(randomizer.m_lReplacementScripts[0].m_iHandle, (2 << 16) | 12);
  EXPECT_EQ(randomizer.m_lReplacementScripts[0].m_sText, "function self.run() end");
  EXPECT_EQ(randomizer.m_lSkipOnPickup, std::vector<int32_t>{(3 << 16) | 9});
  // One for the "onload" line and one for the "skip_onpickup" line; neither makes an entry.
  EXPECT_EQ(CountOccurrences(LogTail(), "Unknown level nowhere"), 2) << LogTail();

  // Read once: a second set-up leaves the lists as they are.
  LogTailClear();
  // m_bScriptsLoaded guards the reading. Without it a second set-up would append each entry again,
  // and a level script would run twice.
  randomizer.Setup(*m_spMap, false);
  EXPECT_EQ(randomizer.m_lOnLoadScripts.size(), 1u);
  EXPECT_EQ(LogTail().find("Unknown level"), std::string::npos);
}

TEST_F(RandomizerTest, MissingTablesAndTheLegacyModeAreReported)
{
  CTestWorkingDir cwd;
  CRandomizer& randomizer = GetRandomizer();
  // With the folder empty, the script table is the first thing missing. The loaded flag stays
  // false, so that a later set-up tries again.
  randomizer.Setup(*m_spMap, false);
  EXPECT_EQ(CountOccurrences(LogTail(), "Can't load data/text/randomizer_scripts.csv"), 1) << LogTail();
  EXPECT_FALSE(randomizer.m_bScriptsLoaded);
  EXPECT_EQ(LogTail().find("randomizer_normal"), std::string::npos) << "stops before the location table";

  LogTailClear();
  CTestWorkingDir::Put(kRandomizerScriptTable, "// none\r\n");
  // Stands for a restored list; it is emptied when the location table cannot be read, so no
  // locations without table data remain.
  randomizer.m_lLocations.resize(3);
  randomizer.Setup(*m_spMap, false);
  EXPECT_TRUE(randomizer.m_bScriptsLoaded) << "tried again and read";
  EXPECT_EQ(CountOccurrences(LogTail(), "Can't load 'data/text/randomizer_normal.csv'"), 1) << LogTail();
  EXPECT_TRUE(randomizer.m_lLocations.empty());

  LogTailClear();
  // Difficulty 0 is the legacy mode: it is reported and Setup leaves the locations alone, in
  // contrast to the missing table above.
  randomizer.m_iDifficulty = 0;
  randomizer.m_lLocations.resize(2);
  randomizer.Setup(*m_spMap, true);
  EXPECT_EQ(CountOccurrences(LogTail(), "Legacy randomizer mode is deprecated"), 1) << LogTail();
  EXPECT_EQ(randomizer.m_lLocations.size(), 2u) << "a legacy game keeps its restored locations";
}

TEST_F(RandomizerTest, ObjectHandlesOfTheirTextForm)
{
  struct Row
  {
    const char* text;
    int32_t handle;
    bool unknown;
  };
  // Object ids run from 1 to 65535, the most that fits below the area's bits; 65536 would spill
  // into the area and is refused. The level's name is looked up before the number, so a known
  // level without a number gives -1 without a report, while an unknown one is also logged.
  const Row rows[] = {
    {"meadow:7", (2 << 16) | 7, false}, {"pond:65535", (3 << 16) | 65535, false}, {"meadow:0", -1, false},
    {"meadow:65536", -1, false},        {"meadow:-4", -1, false},                 {"nowhere:3", -1, true},
    {"meadow", -1, false},              {"", -1, true},
  };
  for (const Row& row : rows)
  {
    LogTailClear();
    EXPECT_EQ(ParseObjectHandle(row.text, *m_spMap), row.handle) << row.text;
    EXPECT_EQ(LogTail().find("Unknown level") != std::string::npos, row.unknown) << row.text << LogTail();
  }
  int32_t values[6] = {0, 1, 2, 3, 4, 5};
  g_uMinstdState = 1;
  ShuffleIndices(values, 6);
  // k = MinstdNext() mod (i + 1) from i = 5 down to 1.
  std::vector<int32_t> expected = {0, 1, 2, 3, 4, 5};
  // The generator is set back so that the loop draws the same numbers as the call above. The order
  // of the draws, from the last index down, is part of what a seed means: changing it would give
  // old seeds other placements.
  g_uMinstdState = 1;
  for (int32_t i = 5; i >= 1; --i)
    std::swap(expected[i], expected[MinstdNext() % static_cast<uint32_t>(i + 1)]);
  EXPECT_EQ(std::vector<int32_t>(values, values + 6), expected);
}

TEST_F(RandomizerTest, TheSaveListsInEveryMode)
{
  // The second location keeps its defaults and is written as an empty object. It still has to be
  // written, because locations match the table's rows by position.
  std::vector<CRandomizerLocation> locations(2);
  locations[0].m_iHandle = (2 << 16) | 7;
  locations[0].m_sPlacedItem = "bell";
  locations[0].m_bCollected = true;
  locations[0].m_iTrackerX = 10;
  locations[0].m_iTrackerY = -20;
  // Not part of the save: the default item belongs to the table, and Setup fills it in again.
  locations[0].m_sDefaultItem = "not saved";
  std::vector<CRandomizer::CQueuedInput> inputs = {{(3 << 16) | 4, "spawn"}};

  rapidjson::Document document;
  document.SetObject();
  CSerializer writer;
  writer.m_iMode = CSerializer::Mode_WriteJson;
  writer.m_pJsonValue = &document;
  writer.m_pJsonAllocator = &document.GetAllocator();
  SerializeRandomizerLocations(writer, locations);
  SerializeRandomizerInputs(writer, inputs);
  // 131079 is (2 << 16) | 7 and 196612 is (3 << 16) | 4. The revealed flag is still false and so
  // is left out.
  EXPECT_EQ(Compact(document),
            R"({"randomizer":[{"id":131079,"item":"bell","collected":true,"tracker":"10,-20"},{}],)"
            R"("randomizer_impulses":[{"id":196612,"input":"spawn"}]})");

  // Longer than the saved list, so that reading has to shrink it and not merely overwrite its
  // front.
  std::vector<CRandomizerLocation> readLocations(5);
  std::vector<CRandomizer::CQueuedInput> readInputs;
  CSerializer reader;
  reader.m_iMode = CSerializer::Mode_ReadJson;
  reader.m_pJsonValue = &document;
  SerializeRandomizerLocations(reader, readLocations);
  SerializeRandomizerInputs(reader, readInputs);
  ASSERT_EQ(readLocations.size(), 2u);
  EXPECT_EQ(readLocations[0].m_iHandle, locations[0].m_iHandle);
  EXPECT_EQ(readLocations[0].m_sPlacedItem, "bell");
  EXPECT_TRUE(readLocations[0].m_bCollected);
  EXPECT_FALSE(readLocations[0].m_bRevealed);
  EXPECT_EQ(readLocations[0].m_iTrackerY, -20);
  EXPECT_EQ(readLocations[0].m_sDefaultItem, "");
  ASSERT_EQ(readInputs.size(), 1u);
  EXPECT_EQ(readInputs[0].m_sInput, "spawn");

  // Empty lists remove their members; a member that is no array empties.
  std::vector<CRandomizerLocation> none;
  std::vector<CRandomizer::CQueuedInput> noInputs;
  // The document still holds both lists from the first write; saving empty ones has to take the
  // members out, or a later load would bring old entries back.
  SerializeRandomizerLocations(writer, none);
  SerializeRandomizerInputs(writer, noInputs);
  EXPECT_EQ(Compact(document), "{}");
  // A number where the list should be, and no member at all for the inputs: both lists are emptied
  // rather than left with what they held.
  document.AddMember("randomizer", 5, document.GetAllocator());
  SerializeRandomizerLocations(reader, readLocations);
  SerializeRandomizerInputs(reader, readInputs);
  EXPECT_TRUE(readLocations.empty());
  EXPECT_TRUE(readInputs.empty());

  CByteStream stream;
  CSerializer binary;
  binary.m_iMode = CSerializer::Mode_WriteBinary;
  binary.m_pStream = &stream;
  SerializeRandomizerLocations(binary, locations);
  SerializeRandomizerInputs(binary, inputs);
  // The cursor after writing is the size of the data. Reading has to end at the same place, which
  // shows that both directions handle the same fields in the same order.
  const int size = stream.Cursor();
  stream.SetCursor(0);
  binary.m_iMode = CSerializer::Mode_ReadBinary;
  SerializeRandomizerLocations(binary, readLocations);
  SerializeRandomizerInputs(binary, readInputs);
  EXPECT_FALSE(stream.ReadFailed());
  EXPECT_EQ(stream.Cursor(), size);
  ASSERT_EQ(readLocations.size(), 2u);
  EXPECT_EQ(readLocations[0].m_iTrackerX, 10);
  EXPECT_TRUE(readLocations[0].m_bCollected);
  ASSERT_EQ(readInputs.size(), 1u);
  EXPECT_EQ(readInputs[0].m_iHandle, inputs[0].m_iHandle);
  // Fewer than 4 bytes left, or a count the bytes cannot hold: empty.
  SerializeRandomizerInputs(binary, readInputs);
  EXPECT_TRUE(readInputs.empty());
  // A count of a million with no bytes behind it: the reader has to refuse it before making the
  // list that long.
  const int32_t huge = 1000000;
  CByteStream damaged(&huge, 4);
  binary.m_pStream = &damaged;
  SerializeRandomizerLocations(binary, readLocations);
  EXPECT_TRUE(readLocations.empty());
  EXPECT_TRUE(damaged.ReadFailed());

  // In the defaults mode a filled list is emptied, although there is no source to read from.
  locations = {CRandomizerLocation()};
  CSerializer defaults;
  defaults.m_iMode = CSerializer::Mode_Defaults;
  SerializeRandomizerLocations(defaults, locations);
  EXPECT_TRUE(locations.empty());
}

TEST_F(RandomizerTest, ThePlacementAndTheQueueSurviveASaveAndRestore)
{
  CSaveState& save = GetGameState().m_SaveState;
  CRandomizer& randomizer = GetRandomizer();
  randomizer.m_lLocations.resize(1);
  randomizer.m_lLocations[0].m_iHandle = (2 << 16) | 7;
  randomizer.m_lLocations[0].m_sPlacedItem = "A";
  randomizer.m_lLocations[0].m_bRevealed = true;
  // An input still waiting for its level is part of the save, as it would otherwise be lost when
  // the game is closed before that level loads.
  randomizer.m_lQueuedInputs = {{(3 << 16) | 4, "open"}};
  // Seed and difficulty are stored in the progress record and not in the randomizer; Restore
  // copies them over, as checked further down.
  save.m_Progress.m_iRandomizerSeed = 31337;
  save.m_Progress.m_iRandomizerDifficulty = 3;

  rapidjson::Document document;
  document.SetObject();
  rapidjson::Value global(rapidjson::kObjectType);
  CSerializer writer;
  writer.m_iMode = CSerializer::Mode_WriteJson;
  writer.m_pJsonValue = &global;
  writer.m_pJsonAllocator = &document.GetAllocator();
  save.SerializeProgressRecord(writer);
  // AddMember moves the value, so "global" is empty afterwards and must not be written through
  // again.
  document.AddMember("_global", global, document.GetAllocator());
  // A deep copy into memory of the save's own allocator, which is needed because the local
  // document and its memory end with this test.
  save.m_Document.CopyFrom(document, save.m_Document.GetAllocator());

  // The live record is cleared first, so the seed and difficulty found later can only come from
  // the document.
  save.m_Progress = CProgressRecord();
  save.Restore(false);
  const CRandomizer& restored = GetRandomizer();
  ASSERT_EQ(restored.m_lLocations.size(), 1u);
  EXPECT_EQ(restored.m_lLocations[0].m_sPlacedItem, "A");
  EXPECT_TRUE(restored.m_lLocations[0].m_bRevealed);
  ASSERT_EQ(restored.m_lQueuedInputs.size(), 1u);
  EXPECT_EQ(restored.m_lQueuedInputs[0].m_sInput, "open");
  EXPECT_EQ(restored.m_iSeed, 31337);
  EXPECT_EQ(restored.m_iDifficulty, 3);
  EXPECT_FALSE(restored.m_bScriptsLoaded) << "a fresh state reads its scripts again";
  // The save state is global and the fixture's TearDown resets just the randomizer, so the test
  // cleans up after itself here.
  save.Reset("");
  save.m_Progress = CProgressRecord();
}

TEST_F(RandomizerTest, WithAnEmptyListEveryHookReturnsAtOnce)
{
  CLevel level;
  level.m_sName = "meadow";
  level.m_pMapArea = dynamic_cast<CObject_Map_Area*>(m_spMap->FindById(2, true));
  ASSERT_TRUE(level.m_pMapArea);
  std::shared_ptr<CObject> object = CreateObjectById(45, &level);
  // Together with area 2 this gives the handle (2 << 16) | 7, the target of the queued input
  // below; without the early return it would be delivered.
  object->m_iId = 7;
  level.m_lObjects.push_back(object);
  CRandomizer& randomizer = GetRandomizer();
  // An unfinished call: if the script were run at all, it would leave an error in the log, which
  // is expected to stay empty.
  randomizer.m_lOnLoadScripts = {{2, "error("}};
  randomizer.m_lQueuedInputs = {{(2 << 16) | 7, "spawn"}};
  randomizer.OnLevelLoaded(level);
  randomizer.OnLevelEntered(level);
  // False tells the pickup that the randomizer did not take over, so it goes on with its own
  // reward.
  EXPECT_FALSE(randomizer.OnPickupCollected(*object, nullptr));
  EXPECT_EQ(randomizer.FindLocationOf(*object), nullptr);
  EXPECT_EQ(randomizer.m_lQueuedInputs.size(), 1u) << "nothing delivered";
  EXPECT_TRUE(level.m_lRuntimeObjects.empty());
  EXPECT_EQ(LogTail(), "");
  level.m_pMapArea = nullptr;
}

// ---------------------------------------------------------------------------
// During play: fixture levels on a world map built in memory, loaded through
// the real loader, their hooks called as the level's start and enter call
// them.

namespace
{
// Script 11 logs "pinged" on its input "ping".
constexpr char kPinger[] = R"({"type":"logic_script","id":11,"pos":"300,110",)"
                           R"("script":"function self.ping()\r\ndebugText(\"pinged\")\r\nend\r\n"})";
// Gives the level a default ball spawner; tests that call SpawnBall need it in their level.
constexpr char kSpawner[] = R"({"type":"ball_spawner","id":2,"pos":"0,0","default":1})";

// The handle of an object in the level that Load puts on area 2.
int32_t Here(int32_t id) { return (2 << 16) | id; }

class RandomizerPlayTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    // The base fixture goes first, as the lines below adjust what it has set up; TearDown unwinds
    // in the opposite sense, with the base near the end.
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    m_System.m_bBatch = 1;
    GetKestruneUI().Reset();
    GetGameState().m_Randomizer = CRandomizer();
    GetItemList() = CItemList();
  }
  void TearDown() override
  {
    // The level is taken off the map while both still exist, before the base fixture tears the
    // level down.
    m_Map.Remove(m_Level);
    GetGameState().m_Randomizer = CRandomizer();
    GetItemList() = CItemList();
    // Loading a level with locations stores a state under its name; left in place, the next test's
    // level of the same name would meet it.
    GetGameState().m_SaveState.ClearLevelStates();
    BallTestBase::TearDown();
    GetKestruneUI().Reset();
  }

  // The level of the name on a map whose area 2 shows it and area 3 shows
  // "away", a level never loaded here.
  void Load(const std::string& objects, const char* name = "play")
  {
    ASSERT_TRUE(m_Map.Put("map_play", name));
    const std::string text = R"({"type":"map_area","id":3,"pos":"9000,2000","level":"away"})";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    std::shared_ptr<CObject> away = CreateObjectFromJson(document, m_Map.m_spMap.get(), false);
    ASSERT_TRUE(away);
    // The object is created outside the normal loading, so its level is set by hand and it is
    // entered in both lists: m_lObjects owns it, and m_lMapAreas holds a plain pointer for finding
    // areas.
    away->m_pLevel = m_Map.m_spMap.get();
    m_Map.m_spMap->m_lObjects.push_back(away);
    m_Map.m_spMap->m_lMapAreas.push_back(away.get());
    // The level info names the map, which ties the level to its area. The load also runs the
    // randomizer's hooks, so locations, scripts and queued inputs have to be in place before Load
    // is called.
    ASSERT_NO_FATAL_FAILURE(LoadObjects(name, CTestWorldMap::LevelInfo("map_play") + "," + objects));
    ASSERT_TRUE(m_Level.m_pMapArea);
  }

  // Returns a reference into the list, valid until the next Place, which may move the entries;
  // finish writing through it first. A single location is also enough to switch the hooks on,
  // since they do nothing while the list is empty.
  static CRandomizerLocation& Place(int32_t handle, const char* item)
  {
    CRandomizerLocation location;
    location.m_iHandle = handle;
    location.m_sPlacedItem = item;
    GetRandomizer().m_lLocations.push_back(location);
    return GetRandomizer().m_lLocations.back();
  }

  // The run-time pickup items of the level, by item name.
  std::vector<CObject_Pickup_Item*> SpawnedItems()
  {
    std::vector<CObject_Pickup_Item*> items;
    // The spawned items live among the run-time objects, apart from the objects that the level's
    // file describes, so the location's own pickup is not counted.
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
      if (object->m_iKind == kKindPickupItem)
        items.push_back(static_cast<CObject_Pickup_Item*>(object.get()));
    return items;
  }

  CObject_Bubble* SpawnedBubble(size_t location = 0)
  {
    // The location holds its bubble weakly, so this gives null once the bubble is gone or if the
    // object is no bubble. The pointer returned does not keep it alive, and the index is not
    // checked.
    return dynamic_cast<CObject_Bubble*>(GetRandomizer().m_lLocations[location].m_wpSpawned.lock().get());
  }

  void SpawnBall()
  {
    CObject* spawner = m_Level.FindDefaultBallSpawner(CVector2{0.0f, 0.0f});
    // Without kSpawner in the level this stops the test with a clear failure, before a null
    // spawner is used.
    ASSERT_TRUE(spawner);
    ASSERT_TRUE(m_Level.SpawnBall(CVector2{0.0f, 0.0f}, spawner, BallStyle_Main, true));
  }

  CSystem_Win32 m_System;
  CTestWorldMap m_Map;
};
} // namespace

TEST_F(RandomizerPlayTest, QueuedInputsWaitForTheirLevelAndAreDeliveredWhenItLoads)
{
  // The location plays no part in the delivery itself, but with an empty list the hooks would
  // return at once.
  Place(Here(50), "bell");
  // Two inputs for the level about to load, with one for area 3 between them: delivery has to take
  // out matching entries from both sides and leave the middle one.
  GetRandomizer().m_lQueuedInputs = {{Here(11), "ping"}, {(3 << 16) | 5, "spawn"}, {Here(11), "ping"}};
  ASSERT_NO_FATAL_FAILURE(Load(kPinger));
  EXPECT_EQ(CountOccurrences(LogTail(), "pinged"), 2) << LogTail();
  ASSERT_EQ(GetRandomizer().m_lQueuedInputs.size(), 1u);
  EXPECT_EQ(GetRandomizer().m_lQueuedInputs[0].m_iHandle, (3 << 16) | 5) << "another level's input waits";
  EXPECT_TRUE(GetGameState().m_SaveState.HasLevelState("play")) << "the level's state is stored after delivery";

  // An input for the level that is not loaded is queued; one for the
  // current level is called at once; an area the map lacks is refused.
  LogTailClear();
  GetRandomizer().SendInput((3 << 16) | 6, "open");
  GetRandomizer().SendInput(Here(11), "ping");
  EXPECT_EQ(CountOccurrences(LogTail(), "pinged"), 1) << LogTail();
  // No area 9 is on the map, so this input could never be delivered and is dropped instead of
  // being queued.
  GetRandomizer().SendInput((9 << 16) | 1, "open");
  ASSERT_EQ(GetRandomizer().m_lQueuedInputs.size(), 2u);
  EXPECT_EQ(GetRandomizer().m_lQueuedInputs[1].m_iHandle, (3 << 16) | 6);
  EXPECT_EQ(GetRandomizer().m_lQueuedInputs[1].m_sInput, "open");
}

TEST_F(RandomizerPlayTest, APickupOnALocationGivesThePlacedItemInABubbleOnce)
{
  for (const bool skip : {false, true})
  {
    SCOPED_TRACE(skip);
    GetGameState().m_Randomizer = CRandomizer();
    GetItemList() = CItemList();
    // The location gives another item than the pickup in the level, so the checks can tell the
    // placed item from the original "bell".
    Place(Here(50), "abilities/dive");
    if (skip)
      GetRandomizer().m_lSkipOnPickup = {Here(50)};
    // A rule for the placed item, its target in a level that is not loaded.
    GetRandomizer().m_lPickupRules = {{(3 << 16) | 6, "abilities/dive", "open"}, {(3 << 16) | 7, "bell", "shut"}};
    ASSERT_NO_FATAL_FAILURE(Load(std::string(kSpawner) + "," + kPinger + "," +
                                 R"({"type":"pickup_item","id":50,"pos":"200,0","item":"bell",)"
                                 R"("impulse0":"onpickup,ping,11"})"));
    // The item's own start hands the reward over: the placed item flies out.
    const CRandomizerLocation& location = GetRandomizer().m_lLocations[0];
    EXPECT_TRUE(location.m_bRevealed);
    std::vector<CObject_Pickup_Item*> items = SpawnedItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->m_sItem, "abilities/dive");
    EXPECT_EQ(items[0]->m_iId, 50) << "it stands in for the location's object";
    CObject_Bubble* bubble = SpawnedBubble();
    // The location's weak pointer leads to the bubble that carries the item, not to the item
    // itself.
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->m_iBubbleKind, BubbleKind_Item);
    EXPECT_EQ(bubble->m_iX, 200);
    auto* own = dynamic_cast<CObject_Pickup_Item*>(m_Level.FindById(50, true));
    ASSERT_TRUE(own);
    // The level's own pickup is not shown any more; the run-time item with the same id has taken
    // its place.
    EXPECT_FALSE(own->IsPresent());

    // While the bubble is out the location is not spawned again.
    const size_t runtime = m_Level.m_lRuntimeObjects.size();
    // True means that the randomizer has dealt with the pickup, even though nothing new was made;
    // a false would let the original item be given.
    EXPECT_TRUE(GetRandomizer().OnPickupCollected(*own, nullptr));
    EXPECT_EQ(m_Level.m_lRuntimeObjects.size(), runtime);

    ASSERT_NO_FATAL_FAILURE(SpawnBall());
    // Cleared after the load and before the collection, so the "pinged" counted below belongs to
    // the collecting.
    LogTailClear();
    bubble->Collect(m_Level.m_pMainBall);
    EXPECT_TRUE(GetItemList().Find("abilities/dive"));
    EXPECT_FALSE(GetItemList().Find("bell"));
    // The flag is set when the bubble is collected and not when the item first appears, which is
    // why a revealed item left behind is not lost.
    EXPECT_TRUE(location.m_bCollected);
    EXPECT_TRUE(location.m_wpSpawned.expired());
    // The impulse that the level gives the original pickup fires once on collection, or not at all
    // for a location in the skip list.
    EXPECT_EQ(CountOccurrences(LogTail(), "pinged"), skip ? 0 : 1) << LogTail();
    ASSERT_EQ(GetRandomizer().m_lQueuedInputs.size(), 1u) << "the placed item's rule only";
    EXPECT_EQ(GetRandomizer().m_lQueuedInputs[0].m_iHandle, (3 << 16) | 6);
    EXPECT_EQ(GetRandomizer().m_lQueuedInputs[0].m_sInput, "open");

    // A collected location gives nothing more.
    const size_t after = m_Level.m_lRuntimeObjects.size();
    EXPECT_TRUE(GetRandomizer().OnPickupCollected(*own, nullptr));
    EXPECT_EQ(m_Level.m_lRuntimeObjects.size(), after);
  }
}

// A randomized location shows the item it gives, not its own; one that
// gives the wickerling, and an item on no location, show their own.
TEST_F(RandomizerPlayTest, AnItemOnALocationShowsThePlacedItem)
{
  const struct
  {
    const char* m_pPlaced;
    const char* m_pShown;
  } rows[] = {{"bell", "items/bell"}, {"abilities/dive", "items/abilities/dive"}, {"wickerling", "items/honeycomb"}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pPlaced);
    GetGameState().m_Randomizer = CRandomizer();
    Place(Here(50), row.m_pPlaced);
    // Item 51 lies on no location and serves as the control: it has to show the honeycomb in each
    // round.
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type":"pickup_item","id":50,"pos":"200,0","item":"honeycomb","spawned":0},)"
                                 R"({"type":"pickup_item","id":51,"pos":"400,0","item":"honeycomb","spawned":0})"));
    for (const int32_t id : {50, 51})
    {
      auto* item = dynamic_cast<CObject_Pickup_Item*>(m_Level.FindById(id, true));
      ASSERT_TRUE(item);
      // The name of the loaded picture is read through the resource base class, which is where the
      // path is kept.
      const auto* picture = dynamic_cast<const CResourceBase*>(item->m_spImage.get());
      ASSERT_TRUE(picture) << id;
      EXPECT_EQ(picture->m_sName, id == 50 ? row.m_pShown : "items/honeycomb") << id;
    }
    m_Map.Remove(m_Level);
  }
}

TEST_F(RandomizerPlayTest, ProgressiveUpgradesGiveTheBaseFirst)
{
  struct Row
  {
    const char* placed;
    // What the player owns before the location is opened decides which step of the pair is given.
    const char* owned; // "" for none
    const char* given;
    std::vector<std::string> after;
  };
  // The order in which the two halves are found does not matter: with nothing owned either gives
  // the base, and with the base owned either gives the upgrade. "honeycomb" belongs to no pair and
  // passes unchanged.
  const Row rows[] = {
    {"abilities/slug_upgrade", "", "abilities/slug_vaccum", {"abilities/slug_vaccum"}},
    {"abilities/slug_upgrade", "abilities/slug_vaccum", "abilities/slug_upgrade", {"abilities/slug_upgrade"}},
    {"abilities/slug_vaccum", "abilities/slug_vaccum", "abilities/slug_upgrade", {"abilities/slug_upgrade"}},
    {"abilities/dive_speed", "", "abilities/dive", {"abilities/dive"}},
    {"abilities/dive", "abilities/dive", "abilities/dive_speed", {"abilities/dive_speed"}},
    {"powerups/skvader_2", "", "powerups/skvader_1", {"powerups/skvader_1"}},
    {"powerups/skvader_2", "powerups/skvader_1", "powerups/skvader_2", {"powerups/skvader_2"}},
    {"honeycomb", "", "honeycomb", {"honeycomb"}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.placed) + " owning " + row.owned);
    GetGameState().m_Randomizer = CRandomizer();
    GetItemList() = CItemList();
    if (*row.owned)
      GetItemList().Add(row.owned);
    // Adding an item is followed by a refresh before the level loads, because the item given is
    // chosen during the load.
    GetItemList().Refresh();
    Place(Here(50), row.placed);
    ASSERT_NO_FATAL_FAILURE(
      Load(std::string(kSpawner) + "," + R"({"type":"pickup_item","id":50,"pos":"200,0","item":"bell"})"));
    std::vector<CObject_Pickup_Item*> items = SpawnedItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->m_sItem, row.given);
    ASSERT_NO_FATAL_FAILURE(SpawnBall());
    ASSERT_TRUE(SpawnedBubble());
    SpawnedBubble()->Collect(m_Level.m_pMainBall);
    std::vector<std::string> owned;
    for (const CItemList::CItem& item : GetItemList().m_lItems)
      owned.push_back(item.m_sName);
    // The whole list is compared, so the test also requires that an upgrade replaces its base:
    // after the second step the base must be gone.
    EXPECT_EQ(owned, row.after);
  }
}

TEST_F(RandomizerPlayTest, ARevealedLocationWhoseBubbleIsGoneSpawnsAgainWhenItsLevelLoads)
{
  struct Row
  {
    bool revealed;
    bool collected;
    size_t spawned;
  };
  // Revealed and not collected is the state a save is in when the player left the item lying; the
  // other two rows are the cases that must bring nothing.
  for (const Row& row : {Row{true, false, 1}, Row{true, true, 0}, Row{false, false, 0}})
  {
    GetGameState().m_Randomizer = CRandomizer();
    CRandomizerLocation& location = Place(Here(50), "honeycomb");
    location.m_bRevealed = row.revealed;
    location.m_bCollected = row.collected;
    // Not spawned at start: only the level-loaded hook can bring it.
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type":"pickup_item","id":50,"pos":"200,0","item":"bell","spawned":0})"));
    // The pickup has "spawned":0 and so does not hand over a reward by itself at the start.
    EXPECT_EQ(SpawnedItems().size(), row.spawned) << row.revealed << row.collected;
  }
}

TEST_F(RandomizerPlayTest, ABonusObjectiveGivesThroughTheSpawnerBehindIt)
{
  Place(Here(20), "honeycomb");
  Place(Here(21), "honeycomb");
  // Objective 20 reaches the spawner in two steps: "onfull" calls forward on repeater 31, whose
  // "onforward" calls spawn on 30. Objective 21 has no impulse and so nothing to follow.
  ASSERT_NO_FATAL_FAILURE(
    Load(R"({"type":"objective","id":20,"pos":"0,0","impulse0":"onfull,forward,31"},)"
         R"({"type":"objective","id":21,"pos":"0,100"},)"
         R"({"type":"logic_forward_repeater","id":31,"pos":"50,0","impulse0":"onforward,spawn,30"},)"
         R"({"type":"bubble_spawner","id":30,"pos":"400,-50","loot_table":"bump_default"})"));
  CObject* objective = m_Level.FindById(20, true);
  ASSERT_TRUE(objective);
  // The search follows the impulses through the repeater and does not stop at the objective's
  // direct target.
  EXPECT_EQ(GetRandomizer().FindLocationSpawner(*objective), m_Level.FindById(30, true));
  LogTailClear();
  EXPECT_TRUE(GetRandomizer().OnPickupCollected(*objective, nullptr));
  std::vector<CObject_Pickup_Item*> items = SpawnedItems();
  ASSERT_EQ(items.size(), 1u);
  // 400 is the spawner's position; the objective itself stands at 0.
  EXPECT_EQ(items[0]->m_iX, 400) << "given at the spawner";
  EXPECT_EQ(items[0]->m_iY, -50);

  // The item's bubble holds on to the objective while the item is out.
  ASSERT_TRUE(SpawnedBubble());
  EXPECT_EQ(SpawnedBubble()->m_spHeld.get(), objective);

  // Without a spawner behind it the objective keeps its own reward.
  EXPECT_FALSE(GetRandomizer().OnPickupCollected(*m_Level.FindById(21, true), nullptr));
  EXPECT_EQ(CountOccurrences(LogTail(), "Could not resolve spawner"), 1) << LogTail();
  EXPECT_FALSE(GetRandomizer().m_lLocations[1].m_bRevealed);
}

// The pool keeps an expired loot bubble alive for the next: the location
// asks whether its bubble is still out, not whether it still exists.
TEST_F(RandomizerPlayTest, ALootLocationWhoseBubbleExpiredGivesItsLootAgain)
{
  // Loot tables are global; the copy is put back at the end of the test.
  const std::vector<CLootTable> tables = GetLootTables();
  CLootTable timed{"chest_small", ""};
  timed.m_iFruit = 1;
  // A short duration lets the bubble expire within the ticks below.
  timed.m_iDuration = 60;
  GetLootTables() = {timed};
  // The placed name is that of a loot table and not of an item, so the location gives a bubble
  // with loot.
  Place(Here(50), "chest_small");
  ASSERT_NO_FATAL_FAILURE(
    Load(std::string(kSpawner) + "," + R"({"type":"pickup_item","id":50,"pos":"400,0","item":"bell","spawned":0})"));
  CObject* own = m_Level.FindById(50, true);
  CObject* launcher = m_Level.FindById(2, true);
  ASSERT_TRUE(own && launcher);
  // Counts bubbles that are live, since an expired one can stay among the run-time objects for
  // reuse; counting objects would show one that is no longer out.
  const auto liveBubbles = [&] {
    int count = 0;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
      if (auto* bubble = dynamic_cast<CObject_Bubble*>(object.get()); bubble && bubble->IsLive())
        ++count;
    return count;
  };
  EXPECT_TRUE(GetRandomizer().OnPickupCollected(*own, launcher));
  ASSERT_TRUE(SpawnedBubble());
  EXPECT_EQ(liveBubbles(), 1);
  EXPECT_TRUE(GetRandomizer().OnPickupCollected(*own, launcher));
  EXPECT_EQ(liveBubbles(), 1) << "still out: not again";

  for (int tick = 0; tick < 200; ++tick)
  {
    // Game time is moved on by hand before each level tick, as no main loop does it here; a
    // duration would otherwise not run down.
    GetGameState().AdvanceGameTime(false);
    m_Level.Tick();
  }
  EXPECT_EQ(liveBubbles(), 0) << "expired";
  EXPECT_TRUE(GetRandomizer().OnPickupCollected(*own, launcher));
  EXPECT_EQ(liveBubbles(), 1) << "the loot comes back";
  ASSERT_TRUE(SpawnedBubble());
  EXPECT_TRUE(SpawnedBubble()->IsLive());
  // Expiring is not collecting: the flag stays clear, and this is what lets the location give its
  // loot once more.
  EXPECT_FALSE(GetRandomizer().m_lLocations[0].m_bCollected);
  GetLootTables() = tables;
}

// A randomized item that comes down in its bubble fires its "on_land".
TEST_F(RandomizerPlayTest, ARandomizedItemFiresOnLandWhenItsBubbleLands)
{
  Place(Here(50), "honeycomb");
  ASSERT_NO_FATAL_FAILURE(Load(std::string(kPinger) + "," +
                               R"({"type":"pickup_item","id":50,"pos":"400,0","item":"bell","spawned":0})"));
  CObject* own = m_Level.FindById(50, true);
  ASSERT_TRUE(own);
  // Object 11 is passed as the giver simply because the call wants an object of the level; the
  // item is thrown out from there.
  EXPECT_TRUE(GetRandomizer().OnPickupCollected(*own, m_Level.FindById(11, true)));
  std::vector<CObject_Pickup_Item*> items = SpawnedItems();
  ASSERT_EQ(items.size(), 1u);
  // The impulse goes on the run-time item, which exists only after the location has been opened,
  // and has to be there before the ticks that bring the bubble down.
  CImpulse landed;
  landed.m_sOutput = "on_land";
  landed.m_sInput = "ping";
  landed.m_iTargetId = 11;
  items[0]->m_lImpulses.push_back(landed);
  LogTailClear();
  for (int frame = 0; frame < 120; ++frame)
  {
    GetGameState().AdvanceGameTime(false);
    m_Level.Tick();
  }
  // Exactly once over 120 frames, so lying on the ground after the landing must not fire it again.
  EXPECT_EQ(CountOccurrences(LogTail(), "pinged"), 1) << LogTail();
}

// A script's addItem of an item whose location lies in the script's level
// gives that location's placed item; of one whose location lies in another
// area it is reported and the item is given as it is.
TEST_F(RandomizerPlayTest, AddItemGivesTheLocationsPlacedItemInTheScriptsLevelOnly)
{
  CRandomizerLocation& here = Place(Here(50), "abilities/dive");
  // The default item is the key by which addItem finds a location. It is written before the next
  // Place, which may move the entry the reference points to.
  here.m_sDefaultItem = "bell";
  CRandomizerLocation& away = Place((3 << 16) | 50, "honeycomb");
  away.m_sDefaultItem = "acorn";
  ASSERT_NO_FATAL_FAILURE(Load(
    R"({"type":"pickup_item","id":50,"pos":"400,0","item":"bell","spawned":0},)"
    R"({"type":"logic_script","id":12,"pos":"0,0","script":"function self.give()\r\naddItem(\"bell\")\r\naddItem(\"acorn\")\r\nend\r\n"})"));
  LogTailClear();
  // Runs the script's own give function, which asks for both items in one call, so the two
  // outcomes are seen side by side.
  ASSERT_TRUE(m_Level.FindById(12, true)->CallInput("give", 0, 0, nullptr, true));
  std::vector<CObject_Pickup_Item*> items = SpawnedItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->m_sItem, "abilities/dive") << "the bell's location gives its placed item";
  // 400 is the position of pickup 50, not of the script at 0: the item comes out at its location.
  EXPECT_EQ(items[0]->m_iX, 400);
  EXPECT_TRUE(GetRandomizer().m_lLocations[0].m_bRevealed);
  // The bell itself is not handed over; its location has given the placed item instead, which
  // still has to be collected.
  EXPECT_FALSE(GetItemList().Find("bell"));
  EXPECT_TRUE(GetItemList().Find("acorn")) << "another area's location: given as it is";
  EXPECT_EQ(CountOccurrences(LogTail(), "addItem: the randomized location of 'acorn' is not in level 'play'"), 1)
    << LogTail();
  EXPECT_FALSE(GetRandomizer().m_lLocations[1].m_bRevealed);
}

TEST_F(RandomizerPlayTest, TheTrackerGiftWaitsInTheLandingLevelOnNormal)
{
  struct Row
  {
    int32_t difficulty;
    const char* owned;
    const char* level;
    const char* gift; // null for none
  };
  // Difficulties 0 and 1 each have a gift of their own, 2 and 3 have none. The last two rows
  // change one condition each: the gift is already owned, or the level is another one.
  const Row rows[] = {
    {1, "", "intro_landing", "tracker_jungle"},
    {0, "", "intro_landing", "tracker_scarabs"},
    {2, "", "intro_landing", nullptr},
    {3, "", "intro_landing", nullptr},
    {1, "tracker_jungle", "intro_landing", nullptr},
    {1, "", "play", nullptr},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::to_string(row.difficulty) + " " + row.owned + " " + row.level);
    GetGameState().m_Randomizer = CRandomizer();
    GetRandomizer().m_iDifficulty = row.difficulty;
    GetItemList() = CItemList();
    if (*row.owned)
      GetItemList().Add(row.owned);
    // Needed so that the hooks run at all. Object 50 is a plain circle and not a pickup, so an
    // item found among the spawned ones can only be the gift.
    Place(Here(50), "bell");
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type":"circle","id":50,"pos":"0,0"})", row.level));
    std::vector<CObject_Pickup_Item*> items = SpawnedItems();
    ASSERT_EQ(items.size(), row.gift ? 1u : 0u);
    if (!row.gift)
      continue;
    EXPECT_EQ(items[0]->m_sItem, row.gift);
    EXPECT_EQ(items[0]->m_iX, -5500);
    EXPECT_EQ(items[0]->m_iY, 1270);
    // Entered again while it is still out: not given twice.
    GetRandomizer().OnLevelEntered(m_Level);
    EXPECT_EQ(SpawnedItems().size(), 1u);
  }
}

TEST_F(RandomizerPlayTest, LevelScriptsRunWhenTheirLevelLoadsAndIsEntered)
{
  Place(Here(50), "bell");
  CRandomizer& randomizer = GetRandomizer();
  // The number is the area's id alone. The second script belongs to area 3, which is on the map
  // but not loaded, so its text must not appear.
  randomizer.m_lOnLoadScripts = {{2, "debugText('loaded')"}, {3, "debugText('away')"}};
  randomizer.m_lOnEnterScripts = {{2, "debugText('entered')"}};
  ASSERT_NO_FATAL_FAILURE(Load(kPinger));
  // One search for both lines in a row also fixes their order: the load script runs before the
  // enter script.
  EXPECT_NE(LogTail().find("loaded\nentered\n"), std::string::npos) << LogTail();
  EXPECT_EQ(LogTail().find("away"), std::string::npos);
}

TEST_F(RandomizerTest, TheSampleTablesPlaceTheSampleWorldsPickupsOnEveryDifficulty)
{
  CTestWorkingDir cwd;
  CopySampleLevels();
  // The real tables are copied from the source tree into the working folder, so set-up reads them
  // by its usual paths and the spoiler logs do not end up among the sources.
  for (const char* name : {"scripts", "normal", "hard", "veryhard"})
  {
    const std::string path = std::string("data/text/randomizer_") + name + ".csv";
    CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
  }
  CKestrune_ResourceHandler handler;
  std::shared_ptr<CLevel> map = LoadSampleWorldMap(handler);
  ASSERT_EQ(map->GetLoadState(), kResourceLoaded);
  for (int32_t difficulty = 1; difficulty <= 3; ++difficulty)
  {
    const std::string path = std::string("data/text/randomizer_") + kRandomizerDifficultyNames[difficulty] + ".csv";
    const std::string text = CTestWorkingDir::Get(path);
    // Parsed a second time apart from Setup, because the randomizer keeps the placed items but not
    // the rows and alternatives needed for the sweep.
    const CRandomizerTable table = ParseTable(text, map.get());
    ASSERT_EQ(table.m_lRows.size(), 5u) << path;
    for (int32_t seed : {1, 123456, 999999})
    {
      SCOPED_TRACE(path + " " + std::to_string(seed));
      // A fresh state in each round: locations left from the round before would look like a
      // restored game and would not be solved anew.
      GetGameState().m_Randomizer = CRandomizer();
      CRandomizer& randomizer = GetRandomizer();
      randomizer.m_iSeed = seed;
      randomizer.m_iDifficulty = difficulty;
      LogTailClear();
      randomizer.Setup(*map, true);
      EXPECT_EQ(LogTail().find("Unknown level"), std::string::npos) << LogTail();
      ASSERT_EQ(randomizer.m_lLocations.size(), 5u);
      // The placement as a permutation of the rows, swept as a player would.
      std::vector<int32_t> perm;
      // Locations keep item names and not row numbers, so each name is matched with the first
      // unused row that holds it. Marking rows as used keeps two rows with the same item apart;
      // since the items are equal, which of them is taken makes no difference to the sweep.
      std::vector<bool> used(5, false);
      for (const CRandomizerLocation& location : randomizer.m_lLocations)
      {
        EXPECT_NE(location.m_iHandle, -1);
        for (int32_t r = 0; r < 5; ++r)
        {
          if (!used[r] && table.m_lItems[table.m_lRows[r].m_iItem].m_sName == location.m_sPlacedItem)
          {
            used[r] = true;
            perm.push_back(r);
            break;
          }
        }
      }
      // Fewer than five entries would mean that a placed name matched no unused row, so an item
      // was invented or placed too often.
      ASSERT_EQ(perm.size(), 5u) << "every row's item placed once";
      EXPECT_TRUE(EveryLocationReachable(table, perm));
      EXPECT_TRUE(CTestWorkingDir::Exists(CRandomizer::SpoilerLogName(seed, difficulty)));
    }
  }
  // The scripts name the sample world's objects.
  EXPECT_EQ(GetRandomizer().m_lPickupRules.size(), 1u);
  // These lists belong to the last round's state, which read the script table itself.
  EXPECT_EQ(GetRandomizer().m_lSkipOnPickup.size(), 1u);
}
