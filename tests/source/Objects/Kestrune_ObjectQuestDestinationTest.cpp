// Kind 71 "special_quest_destination" in the fixture level "specials" on the
// fixture world map: its inputs through the level's impulses, its marker id,
// its saved "active", its input list and its editor labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kestrune_DrawContext.h"
#include "Objects/Kestrune_ObjectQuestDestination.h"
#include "QuestMapTestFixture.h"

namespace
{
// Builds one destination at (100, 500). The text in extra lands inside the object after the quest
// name, so it must begin with a comma.
std::string Destination(int32_t id, const char* name, const char* extra = "")
{
  return "{\"type\":\"special_quest_destination\",\"id\":" + std::to_string(id) + ",\"pos\":\"100,500\",\"quest_name\":\"" +
         name + "\"" + extra + "}";
}
} // namespace

class QuestDestinationTest : public QuestMapTestBase
{
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpQuestMap()); }

  // The destinations in the level on the map (with the level's info).
  void LoadOnMap(const std::string& objects)
  {
    // The level info goes in front of the objects so that the level finds its place on the map,
    // which the assertion on m_spMapLevel confirms.
    ASSERT_NO_FATAL_FAILURE(LoadLevel(CTestWorldMap::LevelInfo("quest_map") + "," + objects));
    ASSERT_EQ(m_Level.m_spMapLevel.get(), Map());
  }
  CObject_Special_QuestDestination* Get(int32_t id) { return Find<CObject_Special_QuestDestination>(id); }
  void Send(int32_t id, const char* input) { ASSERT_TRUE(m_Level.FindById(id, true)->CallInput(input, 0, 0, nullptr, true)); }
  // The label is read after a draw because drawing brings it up to date with the quest's progress.
  std::string LabelOf(int32_t id)
  {
    CDrawContext context;
    Get(id)->Draw(context);
    return Get(id)->m_sLabel;
  }
};

TEST_F(QuestDestinationTest, TheKindIsMadeWithItsPropertiesAndSplitsItsPhase)
{
  ASSERT_NO_FATAL_FAILURE(LoadOnMap(
      Destination(5, "ferry_2", ",\"quest_type\":\"main\",\"marker\":\"map/questmarkers/main_quest\",\"no_map_reveal\":1") +
      ",{\"type\":\"special_quest_destination\",\"id\":6,\"pos\":\"0,0\"}"));
  CObject_Special_QuestDestination* ferry = Get(5);
  ASSERT_TRUE(ferry);
  EXPECT_EQ(ferry->m_iKind, kKindQuestDestination);
  EXPECT_EQ(ferry->m_sBaseName, "ferry");
  EXPECT_EQ(ferry->m_iPhase, 2);
  EXPECT_EQ(ferry->m_iQuestType, CQuestRecord::kTypeMain);
  EXPECT_EQ(ferry->m_sMarker, "map/questmarkers/main_quest");
  EXPECT_TRUE(ferry->m_bNoMapReveal);
  EXPECT_FALSE(ferry->m_bSkipUpdateMessage);
  // Object 6 has no quest name or type and gets the defaults: phase 1 and a side quest.
  ASSERT_TRUE(Get(6));
  EXPECT_EQ(Get(6)->m_iQuestType, CQuestRecord::kTypeSide);
  EXPECT_EQ(Get(6)->m_iPhase, 1);
}

TEST_F(QuestDestinationTest, ItsInputsEnableCompleteAndClearTheQuestWithTheAreasHandle)
{
  // The map's record carries the same id as the destination, 5; the handle expected below joins
  // that id with its area.
  Add(kQuestAreaHere, QuestRecord(5, "ferry", 100, 500));
  ASSERT_NO_FATAL_FAILURE(LoadOnMap(Destination(5, "ferry")));
  Send(5, "enable");
  ASSERT_EQ(Active(), std::vector<std::string>{"ferry_1"});
  EXPECT_EQ(GetQuestProgress().m_lActive[0].m_iMarkerId, MakeMapHandle(kQuestAreaHere, 5));
  EXPECT_TRUE(Get(5)->m_bActive);
  EXPECT_EQ(GetQuestProgress().m_Notification.m_sKey, "ferry");
  // "active" is kept in the level's saved state.
  SaveAndReload();
  EXPECT_TRUE(Get(5)->m_bActive);
  // Drops the sounds posted so far, so the one posted by completing stands alone.
  ClearPosted();
  Send(5, "complete");
  EXPECT_TRUE(GetQuestProgress().IsCompleted("ferry"));
  EXPECT_EQ(Posted(kQuestSoundObject), std::vector<uint32_t>{kQuestSoundSideCompleted});
  Send(5, "clear");
  EXPECT_FALSE(GetQuestProgress().IsCompleted("ferry"));
  EXPECT_TRUE(Active().empty());
}

TEST_F(QuestDestinationTest, ADestinationWithoutAnOwningAreaEnablesWithItsBareId)
{
  // The destination lies on a world map itself: no area owns its level.
  Add(kQuestAreaFar, QuestRecord(5, "ferry", 0, 0));
  ASSERT_NO_FATAL_FAILURE(LoadLevel(Destination(5, "ferry")));
  EXPECT_EQ(m_Level.m_spMapLevel, nullptr);
  // With areas of its own the level counts as a world map, so GetMapLevel answers with the level
  // itself and the marker id stays the bare 5 instead of a handle.
  m_Level.m_lMapAreas = Map()->m_lMapAreas;
  EXPECT_EQ(Get(5)->GetMapLevel(), &m_Level);
  EXPECT_EQ(FindMapAreaObject(m_Level), nullptr);
  EXPECT_EQ(Get(5)->GetMarkerId(), 5);
  Send(5, "enable");
  // Undone before the assertion below, which could leave the test early.
  m_Level.m_lMapAreas.clear();
  ASSERT_EQ(Active(), std::vector<std::string>{"ferry_1"});
  EXPECT_EQ(GetQuestProgress().m_lActive[0].m_iMarkerId, 5);
}

TEST_F(QuestDestinationTest, CompleteIsNotListedWhenTheMapHoldsALaterPhaseButStillWorks)
{
  Add(kQuestAreaHere, QuestRecord(5, "ferry", 100, 500));
  Add(kQuestAreaFar, QuestRecord(6, "ferry_2", 0, 0));
  ASSERT_NO_FATAL_FAILURE(LoadOnMap(Destination(5, "ferry") + "," + Destination(6, "ferry_2") + "," +
                                    Destination(7, "bridge")));
  const auto inputs = [&](int32_t id) {
    std::vector<std::string> names;
    Get(id)->ListInputs(names);
    return names;
  };
  // Phase 2 of ferry is on the map, so destination 5 does not offer "complete". Destination 6 is
  // the last phase and bridge has no record on the map at all, so both offer it.
  EXPECT_EQ(inputs(5), (std::vector<std::string>{"enable", "clear"}));
  EXPECT_EQ(inputs(6), (std::vector<std::string>{"enable", "complete", "clear"}));
  EXPECT_EQ(inputs(7), (std::vector<std::string>{"enable", "complete", "clear"}));
  EXPECT_FALSE(IsLastQuestPhase(Map(), "ferry"));
  EXPECT_TRUE(IsLastQuestPhase(Map(), "ferry_2"));
  // Without a map there is no later phase to find, so the phase counts as the last.
  EXPECT_TRUE(IsLastQuestPhase(nullptr, "ferry"));
  Send(5, "complete");
  EXPECT_TRUE(GetQuestProgress().IsCompleted("ferry")) << "the impulse still works";
}

TEST_F(QuestDestinationTest, TheEditorLabelShowsWhetherTheQuestIsActiveItsPhaseDoneOrCompleted)
{
  Add(kQuestAreaHere, QuestRecord(5, "ferry", 100, 500));
  Add(kQuestAreaHere, QuestRecord(6, "ferry_2", 300, 500));
  ASSERT_NO_FATAL_FAILURE(LoadOnMap(Destination(5, "ferry") + "," + Destination(6, "ferry_2")));
  // The rows build on each other: the quest's progress is carried from one step to the next, so
  // their order matters.
  const struct
  {
    const char* m_pStep;
    const char* m_pFirst;
    const char* m_pSecond;
  } steps[] = {
      {"", "ferry", "ferry_2"},
      {"enable 5", "ferry\n(active)", "ferry_2"},
      {"enable 6", "ferry\n(phase done)", "ferry_2\n(active)"},
      {"complete 6", "ferry\n(completed)", "ferry_2\n(completed)"},
  };
  for (const auto& step : steps)
  {
    const std::string what = step.m_pStep;
    // Splits a step such as "enable 6": the last character gives the id, '6' - '0' = 6, and the
    // first 8 - 2 = 6 characters give the input. This works for ids of one digit.
    if (!what.empty())
      Send(what.back() - '0', what.substr(0, what.size() - 2).c_str());
    EXPECT_EQ(LabelOf(5), step.m_pFirst) << what;
    EXPECT_EQ(LabelOf(6), step.m_pSecond) << what;
  }
}
