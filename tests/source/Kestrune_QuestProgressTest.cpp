// The quest progress on a fixture world map (tests/fixtures/levels/quest_map)
// whose areas hold quest records: phases, completion and clearing, the HUD's
// message, the queue of map reveals and the reveal grid, the fallback map
// markers, the completion sounds, and the quests and grid through a save.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_MapReveal.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/QuestMapTestFixture.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/ImageIO.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
using CCells = std::set<std::pair<int32_t, int32_t>>;

constexpr int32_t kAreaHere = kQuestAreaHere;
constexpr int32_t kAreaFar = kQuestAreaFar;
constexpr AkGameObjectID kGlobalObject = kQuestSoundObject;
constexpr CFloatRect kFogRect = kQuestFogRect;

CQuestRecord Record(int32_t id, const char* name, int32_t x, int32_t y) { return QuestRecord(id, name, x, y); }

// Gathers the uncovered cells as (column, row) pairs, a pixel of 0 being an uncovered cell. As a
// set, the result compares equal whatever order the cells were uncovered in, and an untouched grid
// gives an empty set.
CCells Revealed(const CImageBase& grid)
{
  CCells cells;
  for (int32_t row = 0; row < grid.m_iHeight; ++row)
  {
    for (int32_t column = 0; column < grid.m_iWidth; ++column)
    {
      // Rows are stepped by the texture width, which may be larger than the grid's own width.
      // Stepping by m_iWidth would then read the wrong pixels from the second row on.
      if (grid.m_Pixels.Data()[row * grid.m_iTextureWidth + column] == 0)
        cells.emplace(column, row);
    }
  }
  return cells;
}

// The 4 x 2 cells from the column and row.
CCells Block(int32_t column, int32_t row)
{
  // Both ranges are half-open: Block(34, 23) gives columns 34 to 37 in rows 23 and 24. This is the
  // whole area one point uncovers when nothing is clipped.
  CCells cells;
  for (int32_t y = row; y < row + 2; ++y)
    for (int32_t x = column; x < column + 4; ++x)
      cells.emplace(x, y);
  return cells;
}

std::string ResourceName(const std::shared_ptr<CImageD3D>& image)
{
  const auto* resource = dynamic_cast<const CResourceBase*>(image.get());
  return resource ? resource->m_sName : std::string("<none>");
}

// Writes an 8 x 8 picture under data/ in the current directory, so callers set up a
// CTestWorkingDir first. A failed ASSERT leaves only this function, which is why the calls are
// wrapped in ASSERT_NO_FATAL_FAILURE.
void PutPicture(const std::string& name, Color32 colour)
{
  CImageD3D image;
  image.Create(8, 8, ImageFormat_BGRA, ImageFlag_KeepPixels);
  image.Fill(colour);
  // The name may hold folders, as in "map/questmarkers/main_quest", and these must exist before
  // the file is written.
  std::filesystem::create_directories(std::filesystem::path("data/" + name).parent_path());
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}
} // namespace

// The level "specials" current on the fixture world map.
class QuestProgressTest : public QuestMapTestBase
{
protected:
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(SetUpQuestMap());
    // Queued places are looked up in the current level's map.
    ASSERT_NO_FATAL_FAILURE(LoadLevel(CTestWorldMap::LevelInfo("quest_map")));
    // Compares pointers, not contents: the tests hand Map() to the quest calls, while queued
    // places come from the current level's map, so both have to be the same object.
    ASSERT_EQ(m_Level.m_spMapLevel.get(), Map());
  }

  static CQuestProgress& Quests() { return GetQuestProgress(); }
  static CSaveState& Save() { return GetGameState().m_SaveState; }
  // Returned by reference so that a test can move the game on to the next tick by itself.
  static int32_t& Tick() { return GetGameState().m_iTickCounter; }
  void Enable(const std::string& name, int32_t markerId = 0, bool skip = false)
  {
    Quests().EnableQuest(Map(), name, markerId, skip);
  }
};

TEST_F(QuestProgressTest, PhaseTwoReplacesAnActivePhaseOneButPhaseOneLeavesAnActivePhaseTwo)
{
  Add(kAreaHere, Record(10, "ferry", 100, 500));
  Add(kAreaHere, Record(11, "ferry_2", 300, 500));
  Enable("ferry", MakeMapHandle(kAreaHere, 10));
  // A name without a number stands for phase 1, so "ferry" is listed as "ferry_1".
  EXPECT_EQ(Active(), std::vector<std::string>{"ferry_1"});
  EXPECT_EQ(Quests().GetActivePhase("ferry"), 1);
  Enable("ferry_2", MakeMapHandle(kAreaHere, 11));
  EXPECT_EQ(Active(), std::vector<std::string>{"ferry_2"});
  // The entry of phase 1 is replaced rather than joined by a second one, and it takes the new
  // phase's marker with it.
  EXPECT_EQ(Quests().m_lActive[0].m_iMarkerId, MakeMapHandle(kAreaHere, 11));
  Enable("ferry", MakeMapHandle(kAreaHere, 10));
  EXPECT_EQ(Active(), std::vector<std::string>{"ferry_2"}) << "an earlier phase changes nothing";
  EXPECT_EQ(Quests().m_lActive[0].m_iMarkerId, MakeMapHandle(kAreaHere, 11));
  Enable("ferry_2", 77);
  EXPECT_EQ(Active(), std::vector<std::string>{"ferry_2"});
  EXPECT_EQ(Quests().m_lActive[0].m_iMarkerId, 77) << "the same phase again moves its marker";
}

TEST_F(QuestProgressTest, ACompletedQuestIsNotEnabledAgainUntilItIsCleared)
{
  Add(kAreaHere, Record(10, "ferry", 100, 500));
  Enable("ferry");
  // Drops the sounds posted so far, so that the list compared below holds only what completing the
  // quest posts.
  ClearPosted();
  Quests().CompleteQuest(Map(), "ferry", false);
  EXPECT_TRUE(Active().empty());
  EXPECT_TRUE(Quests().IsCompleted("ferry"));
  EXPECT_EQ(Quests().m_Notification.m_iKind, CQuestNotification::kCompleted);
  EXPECT_EQ(Quests().m_Notification.m_sKey, "ferry");
  EXPECT_EQ(Posted(kGlobalObject), std::vector<uint32_t>{kQuestSoundSideCompleted}) << "a side quest";
  Enable("ferry");
  EXPECT_TRUE(Active().empty()) << "completed";
  Quests().ClearQuest("ferry");
  EXPECT_FALSE(Quests().IsCompleted("ferry"));
  Enable("ferry");
  EXPECT_EQ(Active(), std::vector<std::string>{"ferry_1"});
}

TEST_F(QuestProgressTest, CompletingPlaysTheSoundOfTheQuestTypeAndANeverActiveQuestShowsNoMessage)
{
  // The quest is never enabled here, so its type can come only from the record on the map.
  CQuestRecord main = Record(12, "bridge", 0, 0);
  main.m_iQuestType = CQuestRecord::kTypeMain;
  Add(kAreaFar, main);
  ClearPosted();
  Quests().CompleteQuest(Map(), "bridge", false);
  EXPECT_TRUE(Quests().IsCompleted("bridge")) << "recorded though never active";
  EXPECT_TRUE(Quests().m_Notification.m_sKey.empty()) << "no message";
  EXPECT_EQ(Posted(kGlobalObject), std::vector<uint32_t>{kQuestSoundMainCompleted});
  ClearPosted();
  Quests().CompleteQuest(Map(), "unknown", false);
  EXPECT_EQ(Posted(kGlobalObject), std::vector<uint32_t>{kQuestSoundSideCompleted}) << "no record: the side sound";
  ClearPosted();
  // The flag belongs to the shared sound service, so it is set back right after the call.
  // Completion is still recorded while the sound is off.
  g_GameServices.m_pSound->m_bSoundOff = true;
  Quests().CompleteQuest(Map(), "other", false);
  g_GameServices.m_pSound->m_bSoundOff = false;
  EXPECT_TRUE(Posted(kGlobalObject).empty()) << "sound off";
  EXPECT_TRUE(Quests().IsCompleted("other"));
}

TEST_F(QuestProgressTest, FourEnablesInOneTickQueueThreeRevealsThatTheNextTicksEnableUncovers)
{
  // Places in distinct cells: q1 at (3600, 2200) and each next 1000 px right.
  for (int32_t i = 0; i < 5; ++i)
    Add(kAreaHere, Record(20 + i, ("q" + std::to_string(i + 1)).c_str(), 100 + 1000 * i, 500));
  for (const char* name : {"q1", "q2", "q3", "q4"})
    Enable(name);
  // The queue holds three places. The fourth enable still replaces the message, but its place is
  // dropped from the queue.
  EXPECT_EQ(Quests().m_iQueuedRevealCount, 3);
  EXPECT_EQ(Quests().m_iQueuedRevealFrame, Tick());
  EXPECT_EQ(Quests().m_asQueuedReveals[2], "q3");
  EXPECT_EQ(Quests().m_Notification.m_sKey, "q4");
  EXPECT_TRUE(Revealed(Save().m_MapReveal).empty()) << "queued, not yet uncovered";
  CVector2 points[kQueuedRevealCount];
  // The count is asserted before the points are read, since only the returned number of entries is
  // known to be filled. q2 lies at 1100, 500 in its area, which gives 4600, 2200 on the map.
  ASSERT_EQ(Quests().GetQueuedMarkerPositions(points), 3);
  EXPECT_FLOAT_EQ(points[1].x, 4600.0f);
  EXPECT_FLOAT_EQ(points[1].y, 2200.0f);

  // Within one tick enables only add to the queue. The first enable of a later tick uncovers the
  // waiting places and then starts a new queue with its own, so q5 ends up at index 0.
  ++Tick();
  Enable("q5");
  CCells expected;
  for (int32_t i = 0; i < 3; ++i)
  {
    // A step of 1000 px is ten columns of 100 px. For q1, 3600 / 100 = 36, less one and a half is
    // 34.5, so the block starts at column 34; q2 and q3 start at 44 and 54.
    const CCells block = Block(34 + 10 * i, 23);
    expected.insert(block.begin(), block.end());
  }
  EXPECT_EQ(Revealed(Save().m_MapReveal), expected) << "the three queued places, not the fourth";
  EXPECT_EQ(Quests().m_iQueuedRevealCount, 1);
  EXPECT_EQ(Quests().m_asQueuedReveals[0], "q5");
  // Names left from the previous queue must be gone, not just left out of the count.
  EXPECT_TRUE(Quests().m_asQueuedReveals[1].empty());
}

TEST_F(QuestProgressTest, NoMapRevealUncoversAtOnceAndSkipUpdateMessageNeitherShowsNorQueues)
{
  CQuestRecord look = Record(30, "look", 100, 500);
  look.m_bNoMapReveal = true;
  Add(kAreaHere, look);
  Add(kAreaHere, Record(31, "quiet", 100, 500));
  Add(kAreaHere, Record(32, "untitled", 100, 500));
  Enable("look");
  EXPECT_EQ(Revealed(Save().m_MapReveal), Block(34, 23));
  // Frame 0 stands for an empty queue: the place was uncovered directly and nothing waits for a
  // later tick.
  EXPECT_EQ(Quests().m_iQueuedRevealFrame, 0);
  EXPECT_EQ(Quests().m_Notification.m_sKey, "look");
  EXPECT_EQ(Quests().m_Notification.m_iKind, CQuestNotification::kUpdated);

  // All three records share one place, so the cells uncovered by "look" have to be covered again;
  // otherwise they would hide whether "quiet" uncovers anything.
  Save().ResetMapReveal();
  Quests().m_Notification.Clear();
  Enable("quiet", 0, true);
  EXPECT_EQ(Active(), (std::vector<std::string>{"look_1", "quiet_1"}));
  EXPECT_TRUE(Quests().m_Notification.m_sKey.empty());
  EXPECT_EQ(Quests().m_iQueuedRevealFrame, 0);
  EXPECT_TRUE(Revealed(Save().m_MapReveal).empty());

  // Puts a message up by hand, so that the empty key below shows it was removed and not merely
  // never set.
  Quests().m_Notification.Show("look", CQuestNotification::kUpdated, 5);
  Enable("untitled");
  EXPECT_TRUE(Quests().m_Notification.m_sKey.empty()) << "a quest without text clears the message";
  EXPECT_EQ(Quests().m_iQueuedRevealFrame, 0);
}

TEST_F(QuestProgressTest, AQuestWithoutARecordIsReportedAndNotEnabled)
{
  // Empties the log first, so that the text found below must come from this enable.
  LogTailClear();
  Enable("nowhere");
  EXPECT_TRUE(Active().empty());
  EXPECT_NE(LogTail().find("quest 'nowhere' has no destination"), std::string::npos) << LogTail();
}

TEST_F(QuestProgressTest, ClearingAQuestRemovesItsPhasesButNotALongerName)
{
  for (const char* name : {"quest_a", "quest_a_2", "quest_ab"})
    Add(kAreaHere, Record(40, name, 0, 0));
  // Only an underscore and a single digit count as a phase: "_2" matches, "_x" and "_22" do not.
  // An empty name matches no quest, so it cannot stand for all of them.
  const struct
  {
    const char* m_pEntry;
    const char* m_pName;
    bool m_bMatches;
  } names[] = {{"quest_a", "quest_a", true},   {"quest_a_2", "quest_a", true}, {"quest_ab", "quest_a", false},
               {"quest_a_x", "quest_a", false}, {"quest_a_22", "quest_a", false}, {"quest_a", "", false}};
  for (const auto& c : names)
    EXPECT_EQ(QuestNameMatches(c.m_pEntry, c.m_pName), c.m_bMatches) << c.m_pEntry << " / " << c.m_pName;

  // "quest_ab" begins with "quest_a", so a plain prefix test would take it for a phase of that
  // quest and then replace or clear it.
  Enable("quest_ab");
  EXPECT_EQ(Quests().GetActivePhase("quest_a"), 0) << "quest_ab is not quest_a";
  Enable("quest_a_2");
  EXPECT_EQ(Active(), (std::vector<std::string>{"quest_ab_1", "quest_a_2"})) << "enabling quest_a keeps quest_ab";
  EXPECT_EQ(Quests().GetActivePhase("quest_a"), 2);
  // Fills the completed list directly, because completing the quests would also take them off the
  // active list that ClearQuest is to work on.
  Quests().m_lCompleted = {"quest_a", "quest_ab"};
  Quests().ClearQuest("quest_a");
  EXPECT_EQ(Active(), std::vector<std::string>{"quest_ab_1"});
  EXPECT_EQ(Quests().m_lCompleted, std::vector<std::string>{"quest_ab"});
}

TEST_F(QuestProgressTest, AQuestPlaceAndTheBallAtTheSamePointUncoverTheSameCells)
{
  CQuestRecord look = Record(30, "look", 100, 500);
  look.m_bNoMapReveal = true;
  Add(kAreaHere, look);
  Add(kAreaHere, Record(31, "q1", 100, 500));
  // The map position of the records above: 100, 500 within the area lies at 3600, 2200 on the map.
  const CVector2 place{3600.0f, 2200.0f};
  // The quest's path: at once, and through the queue.
  Enable("look");
  const CCells quest = Revealed(Save().m_MapReveal);
  Save().ResetMapReveal();
  Enable("q1");
  // Uncovers the queued place now, without an enable in a later tick.
  Quests().FlushQueuedReveals();
  EXPECT_EQ(Revealed(Save().m_MapReveal), quest);
  // The map screen's ball at the same point.
  Save().ResetMapReveal();
  EXPECT_TRUE(RevealMapGridAt(Save().m_MapReveal, kFogRect, place));
  EXPECT_EQ(Revealed(Save().m_MapReveal), quest);
  EXPECT_EQ(quest, Block(34, 23));
  // Clipped at the grid's corner; a point far outside touches nothing.
  Save().ResetMapReveal();
  // The point falls in cell (0, 0), so its block would cover columns -2 to 1 and rows -1 to 0.
  // Only the two cells inside the grid remain.
  EXPECT_TRUE(RevealMapGridAt(Save().m_MapReveal, kFogRect, CVector2{0.0f, -200.0f}));
  EXPECT_EQ(Revealed(Save().m_MapReveal), (CCells{{0, 0}, {1, 0}}));
  Save().ResetMapReveal();
  EXPECT_FALSE(RevealMapGridAt(Save().m_MapReveal, kFogRect, CVector2{50000.0f, 2200.0f}));
  EXPECT_TRUE(Revealed(Save().m_MapReveal).empty());
}

TEST_F(QuestProgressTest, MarkersWithoutTheirOwnImageTakeTheFourFallbacksInTurn)
{
  CTestWorkingDir cwd;
  for (int i = 1; i <= 4; ++i)
    ASSERT_NO_FATAL_FAILURE(PutPicture(kQuestFallbackMarker + std::to_string(i), 0xFF2080C0u));
  ASSERT_NO_FATAL_FAILURE(PutPicture("map/questmarkers/main_quest", 0xFFE0B040u));
  CQuestRecord own = Record(50, "bridge", 0, 0);
  own.m_sMarker = "map/questmarkers/main_quest";
  // A copy that differs only in its marker path, for which no picture is written.
  CQuestRecord missing = own;
  missing.m_sMarker = "map/questmarkers/none_here";

  const std::string first = ResourceName(CQuestProgress::GetMarkerImage(nullptr));
  ASSERT_EQ(first.rfind(kQuestFallbackMarker, 0), 0u) << first;
  // The turn carries over between calls, so the test takes the first fallback it is given as the
  // start instead of expecting number 1. The names end in one digit, 1 to 4.
  const int start = first.back() - '0';
  EXPECT_EQ(ResourceName(CQuestProgress::GetMarkerImage(&own)), "map/questmarkers/main_quest");
  for (int i = 1; i <= 5; ++i)
  {
    // With start 3, the calls expect 4, 1, 2, 3 and 4, wrapping after the fourth picture. The
    // marker's own image fetched above uses up no turn, while the missing one at i == 2 takes its
    // turn like a null record.
    const std::string expected = kQuestFallbackMarker + std::to_string((start - 1 + i) % 4 + 1);
    EXPECT_EQ(ResourceName(CQuestProgress::GetMarkerImage(i == 2 ? &missing : nullptr)), expected) << i;
  }
}

TEST_F(QuestProgressTest, QuestsAndTheRevealGridSurviveASaveAndALoad)
{
  CTestWorkingDir cwd;
  Add(kAreaHere, Record(11, "ferry_2", 100, 500));
  Add(kAreaFar, Record(12, "q1", 0, 0));
  Enable("ferry_2", MakeMapHandle(kAreaHere, 11));
  Quests().CompleteQuest(Map(), "bridge", true);
  // ferry_2's and q1's places, queued this tick, go into the grid the save writes.
  Enable("q1");
  // Both places must still be waiting here, or the test would not show that saving uncovers them.
  ASSERT_EQ(Quests().m_iQueuedRevealCount, 2);
  ASSERT_TRUE(RevealMapGridAt(Save().m_MapReveal, kFogRect, CVector2{250.0f, 100.0f}));
  // In a running game: only then is anything saved.
  Save().StartPlayClock();
  Save().SaveProgress(nullptr);
  Save().Join();
  // Read only after the save, since the save itself adds the queued places to the grid.
  const CCells saved = Revealed(Save().m_MapReveal);
  EXPECT_EQ(Quests().m_iQueuedRevealFrame, 0) << "flushed by the save";
  // The point uncovered directly: 250 / 100 less one and a half is column 1, and (100 + 200) / 100
  // less a half is 2.5, so row 2.
  CCells expected = Block(1, 2);
  const CCells ferry = Block(34, 23);
  expected.insert(ferry.begin(), ferry.end());
  const CCells far = Block(118, 61); // (12000, 6000 + 200): cell (120, 62) less a cell and a half, half a cell
  expected.insert(far.begin(), far.end());
  EXPECT_EQ(saved, expected);

  // Wipes the quests and the grid in memory, so that everything checked after the load must have
  // come from the slot.
  Quests() = CQuestProgress();
  Save().ResetMapReveal();
  ASSERT_TRUE(Save().LoadSlot(0));
  EXPECT_EQ(Active(), (std::vector<std::string>{"ferry_2", "q1_1"}));
  EXPECT_EQ(Quests().m_lActive[0].m_iMarkerId, MakeMapHandle(kAreaHere, 11));
  EXPECT_TRUE(Quests().IsCompleted("bridge"));
  EXPECT_EQ(Revealed(Save().m_MapReveal), saved);
  EXPECT_FALSE(Quests().m_lActive[0].m_spMarker) << "markers are not saved";
  Quests().RefreshMarkers(Map());
  EXPECT_TRUE(Quests().m_lActive[0].m_spMarker) << "resolved again from the map";
}
