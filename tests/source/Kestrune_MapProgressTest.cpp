// Progress counted over the whole world map: a level on a map of two
// areas, loaded from its files through the level handler as the game loads
// it, its chests and collectible reporting the map's totals to the
// platform's achievements, and the done-sets its set-up found kept when the
// map's stored state arrives at the level's activation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GameStateTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectChest.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectEmber.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/System.h"

namespace
{
// The platform's achievement entry, writing down what reaches it.
class CAchievementLog : public CSystemBase
{
public:
  void SetAchievementProgress(int achievement, const char*, int value, int target) override
  {
    m_lCalls.push_back(std::to_string(achievement) + " " + std::to_string(value) + "/" + std::to_string(target));
  }
  std::vector<std::string> m_lCalls;
};

// The map's areas: "hub" with chests 1, 2 and 3, collectible 5 and
// objective 6, "west" with chest 1, collectible 5 and objectives 6 and 7 of
// its own.
constexpr char kMap[] =
  R"({"type": "levelinfo", "id": 1, "leveltype": "map"},
     {"type": "map_area", "id": 2, "pos": "0,0", "level": "hub",
      "chests": [{"id": 1, "pos": "0,0"}, {"id": 2, "pos": "300,0"}, {"id": 3, "pos": "600,0"}],
      "collectibles": [{"id": 5, "pos": "900,0"}], "objectives": [{"id": 6, "pos": "1200,0"}]},
     {"type": "map_area", "id": 3, "pos": "9000,0", "level": "west",
      "chests": [{"id": 1, "pos": "0,0"}], "collectibles": [{"id": 5, "pos": "900,0"}],
      "objectives": [{"id": 6, "pos": "1200,0"}, {"id": 7, "pos": "1500,0"}]})";
constexpr char kHub[] =
  R"({"type": "levelinfo", "id": 98, "map": "testmap"},
     {"type": "ball_spawner", "id": 9, "pos": "0,-400", "default": 1},
     {"type": "special_trunk", "id": 1, "pos": "0,0"},
     {"type": "special_trunk", "id": 2, "pos": "300,0"},
     {"type": "special_trunk", "id": 3, "pos": "600,0"},
     {"type": "pickup_collectible", "id": 5, "pos": "900,0"},
     {"type": "objective", "id": 6, "pos": "1200,0", "max_ember": 2})";

class MapProgressTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    GetKestruneUI().Reset();
    LogTailClear();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    g_GameServices.m_pResourceHandler = m_pResources.get();
    m_pSystem = g_pSystem;
    g_pSystem = &m_Achievements;
    GetProgress() = CProgressRecord();
    GetItemList() = CItemList();
    PutLevel("testmap", kMap);
    PutLevel("hub", kHub);
  }
  void TearDown() override
  {
    g_pSystem = m_pSystem;
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    GetKestruneUI().Reset();
    GetProgress() = CProgressRecord();
    GetItemList() = CItemList();
    m_pResources.reset();
    m_pCwd.reset();
  }

  static void PutLevel(const std::string& name, const std::string& objects)
  {
    CTestWorkingDir::Put("data/levels/" + name + "/level.json", "{\"objects\": [" + objects + "]}");
  }

  // The hub loaded and made current as a load from the menu does it.
  CLevel* LoadHub()
  {
    GetLevelHandler().LoadLevel("hub", true, false);
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    return level && level->m_sName == "hub" && level->m_pMapArea ? level : nullptr;
  }
  static CObject_Map_Area* Area(CLevel& level, int32_t id)
  {
    return level.m_spMapLevel ? dynamic_cast<CObject_Map_Area*>(level.m_spMapLevel->FindById(id, true)) : nullptr;
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::unique_ptr<CKestrune_ResourceHandler> m_pResources;
  CAchievementLog m_Achievements;
  CSystemBase* m_pSystem = nullptr;
};
} // namespace

// One chest of the world's four opened is 1/4 of the chests achievement,
// not all of the level's; the collectible is 2/2 when the other area's is
// already found, and being the save's second it starts no dialog.
TEST_F(MapProgressTest, ChestsAndCollectiblesReportTheWorldMapsTotals)
{
  // The west area's collectible was found earlier in the save.
  GetGameState().m_SaveState.SetLevelStateText("testmap", R"({"3": {"collectibles_collected": [{"id": 5}]}})");
  CLevel* hub = LoadHub();
  ASSERT_TRUE(hub);
  auto* chest = dynamic_cast<CObject_Special_Chest*>(hub->FindById(1, true));
  ASSERT_TRUE(chest);
  chest->OnUsePress();
  auto* collectible = dynamic_cast<CObject_Pickup_Collectible*>(hub->FindById(5, true));
  ASSERT_TRUE(collectible);
  ASSERT_TRUE(collectible->CallInput("oncollect", 0, 0, nullptr, true));
  // Platform ids: chests 28, wickerlings 23.
  EXPECT_EQ(m_Achievements.m_lCalls, (std::vector<std::string>{"28 1/4", "23 2/2"}));
  EXPECT_EQ(GetProgress().m_uAchievementsAwarded, 1u << 22) << "the collectibles are complete, the chests not";
  EXPECT_EQ(GetKestruneUI().m_Dialog.m_pSpeaker, nullptr) << "the first collectible's dialog came in the other area";
}

TEST_F(MapProgressTest, TheSavesFirstCollectibleStartsItsDialog)
{
  CLevel* hub = LoadHub();
  ASSERT_TRUE(hub);
  auto* collectible = dynamic_cast<CObject_Pickup_Collectible*>(hub->FindById(5, true));
  ASSERT_TRUE(collectible);
  ASSERT_TRUE(collectible->CallInput("oncollect", 0, 0, nullptr, true));
  EXPECT_EQ(m_Achievements.m_lCalls, (std::vector<std::string>{"23 1/2"}));
  EXPECT_EQ(GetKestruneUI().m_Dialog.m_pSpeaker, collectible);
}

// The save's map member lacks the hub's chests, its level states hold two
// opened ones: the activation keeps both, and a third makes three of four.
TEST_F(MapProgressTest, TheActivationMergesTheDoneSetsOfTheSetUpAndOfTheStoredMap)
{
  struct Row
  {
    const char* name;
    const char* map; // the save's map member
    std::vector<int32_t> before; // the hub's chests after the activation
  };
  const Row rows[] = {
    {"map member without the set", R"({"2": {"visited": true}})", {1, 2}},
    {"no map member", "", {1, 2}},
    {"map member with another chest", R"({"2": {"chests_opened": [{"id": 3}]}})", {3, 1, 2}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    m_Achievements.m_lCalls.clear();
    CSaveState& save = GetGameState().m_SaveState;
    save.ClearLevelStates();
    if (row.map[0])
      save.SetLevelStateText("testmap", row.map);
    save.SetLevelStateText("hub", R"({"1": {"collected": 1}, "2": {"collected": 1}})");
    // Every level loaded again from the save, as a load of the slot does.
    GetLevelHandler().LoadLevel("hub", true, true);
    CLevel* hub = GetGameState().m_spCurrentLevel.get();
    ASSERT_TRUE(hub && hub->m_sName == "hub" && hub->m_pMapArea);
    EXPECT_EQ(hub->m_pMapArea->m_alDoneSets[MapDoneSet_Chests], row.before);
    auto* chest = dynamic_cast<CObject_Special_Chest*>(hub->FindById(3, true));
    ASSERT_TRUE(chest);
    chest->OnUsePress();
    save.CountMapProgress();
    EXPECT_EQ(save.m_aPairs[ProgressPair_Chests].m_iDone, 3);
    EXPECT_EQ(save.m_aPairs[ProgressPair_Chests].m_iTotal, 4);
    ASSERT_TRUE(Area(*hub, 3));
    EXPECT_TRUE(Area(*hub, 3)->m_alDoneSets[MapDoneSet_Chests].empty()) << "the other area's own state";
  }
}

// A filled objective counts every area's objectives from the map: the hub's
// one of the world's three, with one of the west's cleared earlier in the
// save, is 2/3, not the hub's 1/1.
TEST_F(MapProgressTest, AFilledObjectiveReportsTheWorldMapsObjectives)
{
  GetGameState().m_SaveState.SetLevelStateText("testmap", R"({"3": {"objectives_cleared": [{"id": 6}]}})");
  CLevel* hub = LoadHub();
  ASSERT_TRUE(hub);
  auto* objective = dynamic_cast<CObject_Scarab*>(hub->FindById(6, true));
  ASSERT_TRUE(objective);
  objective->ReceiveEmber();
  EXPECT_TRUE(m_Achievements.m_lCalls.empty()) << "half full reports nothing";
  objective->ReceiveEmber();
  ASSERT_TRUE(objective->IsFull());
  // The platform's ids are one above the game's.
  EXPECT_EQ(m_Achievements.m_lCalls, (std::vector<std::string>{std::to_string(kAchievementObjectives + 1) + " 2/3"}));
  EXPECT_EQ(GetProgress().m_uAchievementsAwarded & (1u << (kAchievementObjectives - 1)), 0u) << "not every objective is cleared";
}
