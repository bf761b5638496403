// The sample world as shipped in data/: its two meadows joined on the world
// map, a screenshot of the start screen taken by the engine's own screenshot
// path, and the recorded session of tests/replay/ played back on the start
// screen to the same world in every frame.
#include <gtest/gtest.h>

#include <box2d/box2d.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "../Vantro/TestLog.h"
// The one file of the tests that counts allocations (it replaces operator new).
#include "../Vantro/ThreadAllocations.h"
#include "GameStateTestUtil.h"
#include "InputRecording.h"
#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_Config.h"
#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SignPopup.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "FxSystem.h"
#include "Kestrune_LevelFx.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "SampleWorldAtRest.h"
#include "SampleWorldHarness.h"
#include "TestMonitor.h"
#include "MapAreaTestUtil.h"
#include "SampleWorldMenu.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCannon.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectGuideSign.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Kestrune_Input.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectSpinner.h"
#include "UI/Kestrune_UI.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Render.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Resource.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
constexpr char kStartScreenLevel[] = "_start_screen";

// The meadows loaded beside each other on their world map, as the level
// handler's tests do, and put back afterwards.
class SampleWorldLevelsTest : public testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    g_GameServices.m_pResourceHandler = m_pResources.get();
    CopySampleLevels();
    m_spMap = LoadSampleWorldMap(*m_pResources);
    ASSERT_EQ(m_spMap->GetLoadState(), kResourceLoaded);
    for (const char* name : {"meadow_west", "meadow_east"})
    {
      m_lKeep.push_back(GetLevelResource(m_pResources.get(), name, true));
      ASSERT_EQ(m_lKeep.back()->GetLoadState(), kResourceLoaded) << name;
    }
  }
  void TearDown() override
  {
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    m_lKeep.clear();
    m_spMap.reset();
    m_pResources.reset();
    m_pCwd.reset();
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::unique_ptr<CKestrune_ResourceHandler> m_pResources;
  std::shared_ptr<CLevel> m_spMap;
  std::vector<std::shared_ptr<CLevel>> m_lKeep;
};
} // namespace

// Left alone, the ball dropped on the western ramp rolls down the valley
// into the eastern meadow, meets its hill and rolls back into the west.
TEST_F(SampleWorldLevelsTest, TheBallRollsFromTheWestMeadowIntoTheEastAndBack)
{
  GetLevelHandler().LoadLevel("meadow_west", true, false);
  CGameState& state = GetGameState();
  ASSERT_NE(state.m_spCurrentLevel, nullptr);
  std::vector<std::string> visited{state.m_spCurrentLevel->m_sName};
  for (int tick = 0; tick < 60 * 60 && visited.size() < 3; ++tick)
  {
    state.m_Camera.m_View = CVector3{0.0f, 0.0f, 0.9f};
    // As the game's frame does: the tick counter runs the timers (a rune
    // on the way freezes the world until its hit-stop runs out).
    state.AdvanceGameTime(false);
    state.Step();
    ASSERT_NE(state.m_spCurrentLevel, nullptr) << tick;
    ASSERT_NE(state.m_spCurrentLevel->m_pMainBall, nullptr) << tick;
    if (state.m_spCurrentLevel->m_sName != visited.back())
      visited.push_back(state.m_spCurrentLevel->m_sName);
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"meadow_west", "meadow_east", "meadow_west"}));
}

// The start screen's cannon catches the ball in its muzzle; the use button
// lets it out at the bottom, where the ball must land on the meadow and
// stay inside the level, not drop below the ground or out of the bounds.
TEST_F(SampleWorldLevelsTest, TheStartScreensCannonLetsTheBallOutOntoTheMeadow)
{
  const std::string path = std::string("data/levels/") + kStartScreenLevel + "/level.json";
  CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
  GetLevelHandler().LoadLevel(kStartScreenLevel, true, false);
  CGameState& state = GetGameState();
  ASSERT_NE(state.m_spCurrentLevel, nullptr);
  CLevel& level = *state.m_spCurrentLevel;
  ASSERT_NE(level.m_pMainBall, nullptr);
  CObject_Special_Beeline* cannon = nullptr;
  for (const auto& object : level.m_lObjects)
    if (object && object->m_iKind == kKindCannon)
      cannon = dynamic_cast<CObject_Special_Beeline*>(object.get());
  ASSERT_NE(cannon, nullptr) << "the start screen has its cannon";
  auto* ball = static_cast<CObject_Ball*>(level.m_pMainBall);
  ASSERT_NE(ball->m_pBody, nullptr);
  auto step = [&] {
    state.m_Camera.m_View = CVector3{0.0f, 0.0f, 0.9f};
    state.AdvanceGameTime(false);
    state.Step();
  };
  // Into the muzzle from below, as a hit ball arrives.
  const CVector2 muzzle = cannon->GetMuzzlePoint();
  ball->m_pBody->SetTransform(b2Vec2(muzzle.x * kMetresPerPixel, (muzzle.y + 60.0f) * kMetresPerPixel), 0.0f);
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, -200.0f * kMetresPerPixel));
  for (int i = 0; i < 20 && !cannon->HoldsMainBall(); ++i)
    step();
  ASSERT_TRUE(cannon->HoldsMainBall()) << "caught at " << muzzle.x << "," << muzzle.y;
  for (int i = 0; i < 30; ++i)
    step();
  cannon->OnUsePress();
  ASSERT_EQ(ball->m_pHolder, nullptr) << "let out";
  for (int tick = 0; tick < 5 * 60; ++tick)
  {
    step();
    ASSERT_EQ(state.m_spCurrentLevel.get(), &level) << tick;
    ASSERT_EQ(level.m_pMainBall, ball) << tick;
    const b2Vec2 at = ball->m_pBody->GetPosition();
    const float x = at.x * kPixelsPerMetre, y = at.y * kPixelsPerMetre;
    ASSERT_TRUE(x >= level.m_iMinX && x < level.m_iMaxX && y >= level.m_iMinY && y < level.m_iMaxY)
        << "the ball at " << x << "," << y << " left the level's bounds " << level.m_iMinX << "," << level.m_iMinY
        << " .. " << level.m_iMaxX << "," << level.m_iMaxY << " on tick " << tick;
  }
  // Resting (or rolling) on the meadow, not falling.
  EXPECT_LT(std::fabs(ball->m_pBody->GetLinearVelocity().y * kPixelsPerMetre), 400.0f);
}

namespace
{
// The sample levels' source files, read as JSON, by level name.
std::vector<std::pair<std::string, std::string>> SampleLevelFiles()
{
  std::vector<std::pair<std::string, std::string>> files;
  const std::filesystem::path root = std::filesystem::path(VANTRO_SOURCE_DIR) / "data/levels";
  for (const auto& entry : std::filesystem::directory_iterator(root))
  {
    const std::filesystem::path file = entry.path() / "level.json";
    if (std::filesystem::is_regular_file(file))
      files.emplace_back(entry.path().filename().string(), CTestTempDir::ReadFile(file.string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

const rapidjson::Value* FindOfType(const rapidjson::Value& objects, const char* type)
{
  for (const rapidjson::Value& object : objects.GetArray())
    if (object.HasMember("type") && std::string(object["type"].GetString()) == type)
      return &object;
  return nullptr;
}

// What the editor's map information of the level holds for one list: each
// object of the type, "id" and "pos" (as "id:pos" texts, in object order),
// and of quest destinations also the quest name and type.
std::vector<std::string> ListOfLevel(const rapidjson::Value& objects, const char* type)
{
  std::vector<std::string> list;
  for (const rapidjson::Value& object : objects.GetArray())
  {
    if (std::string(object["type"].GetString()) != type)
      continue;
    std::string entry = std::to_string(object["id"].GetInt()) + ":" + object["pos"].GetString();
    if (object.HasMember("quest_name"))
      entry += std::string(":") + object["quest_name"].GetString() + ":" + object["quest_type"].GetString();
    list.push_back(entry);
  }
  return list;
}

std::vector<std::string> ListOfArea(const rapidjson::Value& area, const char* key)
{
  std::vector<std::string> list;
  if (!area.HasMember(key))
    return list;
  for (const rapidjson::Value& entry : area[key].GetArray())
  {
    std::string text = std::to_string(entry["id"].GetInt()) + ":" + entry["pos"].GetString();
    if (entry.HasMember("name"))
      text += std::string(":") + entry["name"].GetString() + ":" + entry["quest_type"].GetString();
    list.push_back(text);
  }
  return list;
}

} // namespace

// The sample world has one world map, "_main_map": every level names it in
// its level info, and its area of each level lists the level's collectibles,
// objectives, chests, beelines, quest destinations and level triggers as
// the editor's map information would, so the map screen, the counts and the
// quests see the level without loading it.
TEST(SampleWorldMap, EveryLevelNamesTheMainMapWhoseAreaListsWhatTheLevelHolds)
{
  std::string mapText;
  std::vector<std::pair<std::string, std::string>> levels;
  for (auto& [name, text] : SampleLevelFiles())
  {
    if (name == "_main_map")
      mapText = text;
    else
      levels.emplace_back(name, text);
  }
  rapidjson::Document map;
  ASSERT_TRUE(JsonParseText(map, mapText.c_str(), mapText.size()));
  const rapidjson::Value& areas = map["objects"];
  int32_t checked = 0;
  for (const auto& [name, text] : levels)
  {
    SCOPED_TRACE(name);
    rapidjson::Document level;
    ASSERT_TRUE(JsonParseText(level, text.c_str(), text.size()));
    const rapidjson::Value& objects = level["objects"];
    const rapidjson::Value* info = FindOfType(objects, "levelinfo");
    // The ragdolls' levels are body sets, not places of the world; nor is
    // the editor's template of new levels.
    if (!info || name == "_template_new")
      continue;
    ++checked;
    ASSERT_TRUE(info->HasMember("map"));
    EXPECT_STREQ((*info)["map"].GetString(), "_main_map");
    const rapidjson::Value* area = nullptr;
    for (const rapidjson::Value& object : areas.GetArray())
      if (std::string(object["type"].GetString()) == "map_area" && name == object["level"].GetString())
        area = &object;
    ASSERT_NE(area, nullptr) << "no area of the level on the map";
    EXPECT_STREQ((*area)["geometry_color"].GetString(), (*info)["geometry_color"].GetString());
    const struct
    {
      const char* key;
      const char* type;
    } lists[] = {{"collectibles", "pickup_collectible"},   {"objectives", "objective"},
                 {"mailboxes", "object_mailbox"},          {"chests", "special_trunk"},
                 {"beacons", "special_collectible_beacon"}, {"beelines", "special_cannon"},
                 {"quest_destinations", "special_quest_destination"}};
    for (const auto& list : lists)
      EXPECT_EQ(ListOfArea(*area, list.key), ListOfLevel(objects, list.type)) << list.key;
    std::vector<std::string> triggers;
    for (const rapidjson::Value& object : objects.GetArray())
      if (std::string(object["type"].GetString()) == "logic_level_load")
        for (int i = 0; i < 10; ++i)
          if (const std::string key = "level_trigger_" + std::to_string(i); object.HasMember(key.c_str()))
            triggers.push_back(object[key.c_str()].GetString());
    std::vector<std::string> listed;
    if (area->HasMember("level_triggers"))
      for (const rapidjson::Value& trigger : (*area)["level_triggers"].GetArray())
        listed.push_back(trigger.GetString());
    EXPECT_EQ(listed, triggers) << "level_triggers";
  }
  EXPECT_EQ(checked, 7);
  // Each link joins two areas of the map.
  int32_t links = 0;
  for (const rapidjson::Value& link : areas.GetArray())
  {
    if (std::string(link["type"].GetString()) != "map_link")
      continue;
    ++links;
    for (const char* side : {"node_l", "node_r"})
    {
      const int32_t id = link[side].GetInt();
      EXPECT_TRUE(std::any_of(areas.GetArray().begin(), areas.GetArray().end(), [&](const rapidjson::Value& o) {
        return std::string(o["type"].GetString()) == "map_area" && o["id"].GetInt() == id;
      })) << "link " << link["id"].GetInt() << " " << side;
    }
  }
  EXPECT_EQ(links, 6);
}

// The main map as the game loads it, from its JSON and again from the cache
// that load wrote: each area names its level and places the level's
// rectangle on the map where the ball's hand-over expects it, the start row
// first (the order in which neighbouring levels are visited each frame),
// each rectangle the level's bounds grown to its art (the meadows' art meets
// at x 4500, their bounds reach 4 px past it),
// and the clouds that hide the unseen map span the map; the keys the stand-in
// area kind does not read yet are no trouble.
TEST(SampleWorldMap, TheMainMapsAreasNameTheirLevelsAndPlaceThemWhereTheyMeet)
{
  InitObjectDefs(false);
  ResetGameStateForTest();
  CTestWorkingDir dir;
  const std::string path = "data/levels/_main_map/level.json";
  CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
  // The game on its source tree writes the cache and takes it when current.
  const bool sources = g_GameServices.m_bDataSources;
  const uint32_t fingerprint = g_GameServices.m_uObjectKindFingerprint;
  g_GameServices.m_bDataSources = true;
  g_GameServices.m_uObjectKindFingerprint = ComputeObjectKindFingerprint();
  SetFingerprintChecks(true);
  struct CPutBack
  {
    bool m_bSources;
    uint32_t m_uFingerprint;
    ~CPutBack()
    {
      g_GameServices.m_bDataSources = m_bSources;
      g_GameServices.m_uObjectKindFingerprint = m_uFingerprint;
      SetFingerprintChecks(false);
    }
  } putBack{sources, fingerprint};
  const struct
  {
    const char* level;
    std::array<int32_t, 4> rect; // left, top, right, bottom on the map
  } expected[] = {{"_start_screen", {1200, 1552, 2800, 2448}},  {"hillside", {2800, 1550, 4400, 2450}},
                  {"bumbleglen_table", {-400, 1552, 1200, 2448}}, {"bumbleglen_pond", {-1600, 1552, -400, 2448}},
                  {"intro_landing", {800, -2456, 3200, -1544}},  {"meadow_west", {1496, 4496, 4504, 5504}},
                  {"meadow_east", {4496, 4496, 7504, 5504}}};
  for (const bool fromCache : {false, true})
  {
    SCOPED_TRACE(fromCache ? "from the cache" : "from the JSON");
    LogTailClear();
    CKestrune_ResourceHandler handler;
    std::shared_ptr<CLevel> map = GetLevelResource(&handler, "_main_map", true);
    ASSERT_EQ(map->GetLoadState(), kResourceLoaded);
    EXPECT_EQ(CountOccurrences(LogTail(), "processed: processed/levels/_main_map/level.json"), fromCache ? 0 : 1);
    EXPECT_TRUE(CTestWorkingDir::Exists("processed/levels/_main_map/level.lvl"));
    for (const char* report : {"Removed unknown object", "Failed to", "source/"})
      EXPECT_EQ(LogTail().find(report), std::string::npos) << report << " in\n" << LogTail();
    ASSERT_EQ(map->m_lMapAreas.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
      EXPECT_EQ(GetMapAreaLevelName(*map->m_lMapAreas[i]), expected[i].level) << i;
      const CIntRect rect = GetMapAreaLevelRect(*map->m_lMapAreas[i]);
      EXPECT_EQ((std::array<int32_t, 4>{rect.left, rect.top, rect.right, rect.bottom}), expected[i].rect)
        << expected[i].level;
    }
    const CObject* clouds = nullptr;
    for (const std::shared_ptr<CObject>& object : map->m_lObjects)
      if (object->GetReferenceName("") == "clouds_static")
        clouds = object.get();
    ASSERT_NE(clouds, nullptr) << "the fog art";
    const CIntRect span{map->m_iMinX, map->m_iMinY, map->m_iMaxX, map->m_iMaxY};
    for (const auto& area : expected)
    {
      EXPECT_TRUE(area.rect[0] >= span.left && area.rect[1] >= span.top && area.rect[2] <= span.right &&
                  area.rect[3] <= span.bottom)
        << area.level << " lies outside the map's bounds";
    }
  }
}

// The west meadow's quest on the main map's records: reading the sign
// without the bell starts the first phase at the bell, the bell's pickup
// hands over to the second back at the start, reading the sign with the
// bell completes the quest; the level trigger "bell_search" starts it too.
TEST(SampleWorldMap, TheWestMeadowsBellQuestGoesThroughItsTwoPhasesOnTheMapsRecords)
{
  InitObjectDefs(false);
  ResetGameStateForTest();
  CTestWorkingDir dir;
  CopySampleLevels();
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  GetItemList() = CItemList();
  struct CPutBack
  {
    ~CPutBack()
    {
      GetLevelHandler() = CLevelHandler();
      ResetGameStateForTest();
      GetItemList() = CItemList();
      g_GameServices.m_pResourceHandler = nullptr;
    }
  } putBack;
  std::shared_ptr<CLevel> map = GetLevelResource(&handler, "_main_map", true);
  ASSERT_EQ(map->GetLoadState(), kResourceLoaded);
  auto* area = dynamic_cast<CObject_Map_Area*>(map->FindMapAreaByName("meadow_west"));
  ASSERT_NE(area, nullptr);
  // The records as the area's file lists them, for an area kind that does
  // not read them yet.
  if (area->m_lQuestDestinations.empty())
  {
    const std::string text = CTestWorkingDir::Get("data/levels/_main_map/level.json");
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.c_str(), text.size()));
    for (const rapidjson::Value& object : document["objects"].GetArray())
    {
      if (!object.HasMember("level") || std::string(object["level"].GetString()) != "meadow_west")
        continue;
      for (const rapidjson::Value& entry : object["quest_destinations"].GetArray())
      {
        CQuestRecord record;
        record.m_iId = entry["id"].GetInt();
        record.m_sName = entry["name"].GetString();
        record.m_sMarker = entry["marker"].GetString();
        record.m_iQuestType = std::string(entry["quest_type"].GetString()) == "main" ? CQuestRecord::kTypeMain
                                                                                     : CQuestRecord::kTypeSide;
        CIntPair pos;
        ParseIntPair(pos, entry["pos"].GetString(), ',');
        record.m_iX = pos.x;
        record.m_iY = pos.y;
        area->m_lQuestDestinations.push_back(record);
      }
    }
  }
  ASSERT_EQ(area->m_lQuestDestinations.size(), 2u);

  GetLevelHandler().LoadLevel("meadow_west", true, false);
  std::shared_ptr<CLevel> west = GetGameState().m_spCurrentLevel;
  ASSERT_NE(west, nullptr);
  ASSERT_EQ(west->m_sName, "meadow_west");
  ASSERT_EQ(west->m_spMapLevel, map);
  CObject* sign = west->FindById(960, true);
  CObject* bell = west->FindById(9740, true);
  CObject* levelLoad = west->FindById(9772, true);
  ASSERT_TRUE(sign && bell && levelLoad);
  CQuestProgress& quests = GetQuestProgress();
  auto active = [&]() {
    std::string text;
    for (const CActiveQuest& entry : quests.m_lActive)
      text += entry.m_sName + "_" + std::to_string(entry.m_iPhase) + "@" + std::to_string(entry.m_iMarkerId) + " ";
    return text;
  };
  const std::string atBell = std::to_string(MakeMapHandle(area->m_iId, 9770));
  const std::string atStart = std::to_string(MakeMapHandle(area->m_iId, 9771));

  sign->FireOutput("onpress", 0, 0, nullptr);
  EXPECT_EQ(active(), "find_the_bell_1@" + atBell + " ") << "the sign without the bell starts the search";
  GetItemList().Add("bell");
  bell->FireOutput("onpickup", 0, 0, nullptr);
  EXPECT_EQ(active(), "find_the_bell_2@" + atStart + " ") << "the bell hands over to the second phase";
  EXPECT_TRUE(quests.m_lCompleted.empty());
  sign->FireOutput("onpress", 0, 0, nullptr);
  EXPECT_EQ(active(), "") << "the sign with the bell completes the quest";
  EXPECT_EQ(quests.m_lCompleted, std::vector<std::string>{"find_the_bell"});

  quests.ClearQuest("find_the_bell");
  levelLoad->FireOutput("onbell_search", 0, 0, nullptr);
  EXPECT_EQ(active(), "find_the_bell_1@" + atBell + " ") << "the level trigger starts the search";
}

// The start screen as shipped, loaded with the editor on as a designer
// loads it: its camera bound lies on the map's grid, so no message box
// about unsnapped bounds comes up.
TEST_F(SampleWorldLevelsTest, TheStartScreenLoadsInTheEditorWithItsBoundsOnTheGrid)
{
  const std::string path = std::string("data/levels/") + kStartScreenLevel + "/level.json";
  CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
  const bool editor = g_GameServices.m_bEditorEnabled;
  struct CPutBack
  {
    bool m_bEditor;
    ~CPutBack() { g_GameServices.m_bEditorEnabled = m_bEditor; }
  } putBack{editor};
  g_GameServices.m_bEditorEnabled = true;
  LogTailClear();
  CKestrune_ResourceHandler handler;
  std::shared_ptr<CLevel> level = GetLevelResource(&handler, kStartScreenLevel, true);
  ASSERT_EQ(level->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(CountOccurrences(LogTail(), "has unsnapped bounds"), 0) << LogTail();
  for (const int32_t bound : {level->m_iMinX, level->m_iMinY, level->m_iMaxX, level->m_iMaxY})
    EXPECT_EQ(bound % 8, 0) << bound;
  // The whole screen still shows the level.
  EXPECT_EQ(level->m_iMaxX - level->m_iMinX, 1600);
  EXPECT_GE(level->m_iMaxY - level->m_iMinY, 896);
}

namespace
{
// The sample tree as the run command makes it, in the test's working
// folder: the data folder of the sources and the pictures, fonts and
// animations our tools draw into it, at the render size given. Empty when
// it is all there, else what is missing or failed. The tools run once for
// the same data and binaries; later tests copy the tree they made. With the
// shared pictures the tree also holds make_render_art's (the dialog bubble,
// the vignette and the HUD tiles).
// The screenshots of the world: large enough for the ball, Bo and the
// table's parts to be told apart, small for the software driver.
constexpr CIntPoint kShotSize{640, 360};
constexpr char kShotRenderSize[] = "640,360";

std::string MakeSampleTree(const CTestWorkingDir& dir, const std::string& settings = "",
                           const std::string& renderSize = kShotRenderSize, bool sharedPictures = false)
{
  std::vector<const char*> tools = SampleHarness::SampleTreeTools();
  if (sharedPictures)
  {
    tools.push_back("make_render_art");
    tools.push_back("make_ui_art");
  }
  if (std::string failed = SampleHarness::MakeToolTree(dir, tools, "sample_tree"); !failed.empty())
    return failed;
  SampleHarness::PutSettings(renderSize, settings);
  return "";
}

constexpr char kStartScreen[] = "_start_screen";

// Checks that count the program's passes from the start screen's first
// frame hold the world still until every level in view has loaded (its
// game time waits for them), however long the loader takes on a busy
// machine; behind the load screen it would run on unseen.
const std::string kWaitForLevelsOnScreen = "debug_force_load_levels_on_screen;1\r\n";

// Checks of the world, not of its pictures, draw it this small (with a
// window that just holds it): the world is the same at any render size,
// bit for bit as the recorded sessions show, and the software driver's
// drawing is most of such a run's time.
constexpr CIntPoint kWorldOnlySize{80, 45};
constexpr char kWorldOnlyRenderSize[] = "80,45";

using SampleHarness::WaitForTheLoader;

// The start screen running with its ball: where a session begins.
CLevel* RunningStartScreen() { return SampleHarness::RunningLevel(kStartScreen); }

// Whether the pass shows the start screen's world, not the load screen.
bool ShowsTheStartScreen(const CKestrune& game)
{
  return RunningStartScreen() && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

// A whole-program test's passes: the run ends after `m_iLimit` passes in
// all, the main menu is got through as a player does, and passes count from
// the first one that shows the start screen, in all and in the test's phase.
struct CStartScreenPasses
{
  explicit CStartScreenPasses(int limit) : m_iLimit(limit) {}

  int m_iLimit;
  int m_iAll = 0;
  int m_iPasses = 0;
  int m_iInPhase = 0;
  CMainMenuPass m_Menu;

  // False on a pass the test does not look at.
  bool Step(CKestrune& game)
  {
    if (++m_iAll > m_iLimit)
      game.m_iQuit = 1;
    if (!m_Menu.Step(game))
      return false;
    if (m_iPasses == 0 && !ShowsTheStartScreen(game))
      return false;
    ++m_iPasses;
    ++m_iInPhase;
    return true;
  }
};

// The whole program's loop with the test's hooks (the engine's own
// monitor, or one that just holds a render size).
using CSampleWorldSystem = SampleHarness::CHarnessSystem;

// Runs the program on the sample tree of the working folder until a hook
// sets the quit flag, silent unless asked. Returns the program's log.
std::string RunProgram(CSampleWorldSystem* system, bool& ran, bool sound = false)
{
  SampleHarness::CRunOptions options;
  options.m_bSound = sound;
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system, options);
  ran = run.m_bRan;
  return run.m_sLog;
}

bool SameColour(uint32_t a, uint32_t b, int tolerance)
{
  for (int shift = 0; shift < 24; shift += 8)
  {
    const int d = static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
    if (d > tolerance || d < -tolerance)
      return false;
  }
  return true;
}

} // namespace

namespace
{
// The mean difference of the two pictures' channels over a disc.
float DiscDifference(const CImageBase& a, const CImageBase& b, const CVector2& centre, float radius)
{
  int count = 0, sum = 0;
  for (int y = static_cast<int>(centre.y - radius); y <= static_cast<int>(centre.y + radius); ++y)
    for (int x = static_cast<int>(centre.x - radius); x <= static_cast<int>(centre.x + radius); ++x)
    {
      const float dx = static_cast<float>(x) - centre.x, dy = static_cast<float>(y) - centre.y;
      if (x < 0 || y < 0 || x >= a.m_iWidth || y >= a.m_iHeight || dx * dx + dy * dy > radius * radius)
        continue;
      for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(static_cast<int>((a.GetPixel(x, y) >> shift) & 0xFFu) -
                        static_cast<int>((b.GetPixel(x, y) >> shift) & 0xFFu));
      count += 3;
    }
  return count ? static_cast<float>(sum) / static_cast<float>(count) : 0.0f;
}

// The mean colour (red, green, blue, 0 to 255) of a disc of the picture.
std::array<float, 3> MeanColour(const CImageBase& image, const CVector2& centre, float radius)
{
  std::array<float, 3> sum{0.0f, 0.0f, 0.0f};
  int count = 0;
  for (int y = static_cast<int>(centre.y - radius); y <= static_cast<int>(centre.y + radius); ++y)
    for (int x = static_cast<int>(centre.x - radius); x <= static_cast<int>(centre.x + radius); ++x)
    {
      const float dx = static_cast<float>(x) + 0.5f - centre.x, dy = static_cast<float>(y) + 0.5f - centre.y;
      if (x < 0 || y < 0 || x >= image.m_iWidth || y >= image.m_iHeight || dx * dx + dy * dy > radius * radius)
        continue;
      const uint32_t pixel = image.GetPixel(x, y);
      sum[0] += static_cast<float>((pixel >> 16) & 0xFFu);
      sum[1] += static_cast<float>((pixel >> 8) & 0xFFu);
      sum[2] += static_cast<float>(pixel & 0xFFu);
      ++count;
    }
  for (float& channel : sum)
    channel = count ? channel / static_cast<float>(count) : 0.0f;
  return sum;
}

// The spread (standard deviation) of the brightness over a disc: stone has
// grain, seams and flecks, the open air is smooth.
float BrightnessSpread(const CImageBase& image, const CVector2& centre, float radius)
{
  double sum = 0.0, squares = 0.0;
  int count = 0;
  for (int y = static_cast<int>(centre.y - radius); y <= static_cast<int>(centre.y + radius); ++y)
    for (int x = static_cast<int>(centre.x - radius); x <= static_cast<int>(centre.x + radius); ++x)
    {
      const float dx = static_cast<float>(x) + 0.5f - centre.x, dy = static_cast<float>(y) + 0.5f - centre.y;
      if (x < 0 || y < 0 || x >= image.m_iWidth || y >= image.m_iHeight || dx * dx + dy * dy > radius * radius)
        continue;
      const uint32_t pixel = image.GetPixel(x, y);
      const double v = 0.30 * ((pixel >> 16) & 0xFFu) + 0.59 * ((pixel >> 8) & 0xFFu) + 0.11 * (pixel & 0xFFu);
      sum += v;
      squares += v * v;
      ++count;
    }
  if (!count)
    return 0.0f;
  const double mean = sum / count;
  return static_cast<float>(std::sqrt(std::max(0.0, squares / count - mean * mean)));
}

// The mean difference of two colours' channels.
float ColourDistance(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
  return (std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2])) / 3.0f;
}

struct CDisc
{
  CVector2 m_Centre;
  float m_fRadius = 0.0f;
};

// One engine screenshot of the start screen and what the world held as it
// was taken: the bodies in level pixels and the camera's view.
struct CStartShot
{
  CImageBase m_Image;
  CVector3 m_View{0.0f, 0.0f, 0.0f};
  CDisc m_Ball;
  std::vector<CVector2> m_lHero;  // Bo's ragdoll's bodies
  std::vector<CDisc> m_lStones;   // the circles' bodies
  std::vector<CFloatRect> m_lWater; // the water's bodies
  std::vector<CFloatRect> m_lGuides; // what the guide signs and arrows cover
  uint32_t m_uGeometry = 0;

  CVector2 OnScreen(const CVector2& p) const { return CVector2{p.x * m_View.z - m_View.x, p.y * m_View.z - m_View.y}; }
  bool InFrame(const CVector2& screen, float margin) const
  {
    return screen.x >= margin && screen.y >= margin && screen.x < static_cast<float>(m_Image.m_iWidth) - margin &&
           screen.y < static_cast<float>(m_Image.m_iHeight) - margin;
  }
  // Whether the ball or Bo is within the distance of the level point.
  bool NearTheHero(const CVector2& p, float distance) const
  {
    if (std::hypot(p.x - m_Ball.m_Centre.x, p.y - m_Ball.m_Centre.y) < m_Ball.m_fRadius + distance)
      return true;
    for (const CVector2& piece : m_lHero)
      if (std::hypot(p.x - piece.x, p.y - piece.y) < distance + 24.0f)
        return true;
    return false;
  }
  // How far the level point lies outside every stone and water body
  // (negative inside one).
  float Clearance(const CVector2& p) const
  {
    float clear = 1.0e9f;
    for (const CDisc& stone : m_lStones)
      clear = std::min(clear, std::hypot(p.x - stone.m_Centre.x, p.y - stone.m_Centre.y) - stone.m_fRadius);
    for (const CFloatRect& water : m_lWater)
    {
      const float dx = std::max({water.left - p.x, p.x - water.right, 0.0f});
      const float dy = std::max({water.top - p.y, p.y - water.bottom, 0.0f});
      const bool inside = p.x > water.left && p.x < water.right && p.y > water.top && p.y < water.bottom;
      clear = std::min(clear, inside ? -std::min({p.x - water.left, water.right - p.x, p.y - water.top, water.bottom - p.y})
                                     : std::hypot(dx, dy));
    }
    return clear;
  }
  bool UnderAGuide(const CVector2& p, float margin) const
  {
    for (const CFloatRect& r : m_lGuides)
      if (p.x > r.left - margin && p.x < r.right + margin && p.y > r.top - margin && p.y < r.bottom + margin)
        return true;
    return false;
  }
};

// The whole program on the sample tree: the engine's screenshot of the
// start screen at each of the passes, counted from its first running one.
testing::AssertionResult ShootTheStartScreen(const std::vector<int>& shotPasses, std::deque<CStartShot>& shots)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  if (const std::string missing = MakeSampleTree(dir, kWaitForLevelsOnScreen); !missing.empty())
    return testing::AssertionFailure() << "the sample tree as the run command makes it: " << missing;
  CStartScreenPasses world(6000);
  CSampleWorldSystem* system = new CSampleWorldSystem(kShotSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    // A start screen that never runs ends the program too.
    if (!world.Step(game))
      return;
    const int passes = world.m_iPasses;
    if (std::find(shotPasses.begin(), shotPasses.end(), passes) != shotPasses.end())
      game.m_pSystem->Command(kCommandScreenshot, nullptr);
    if (passes > shotPasses.back() + 2)
      game.m_iQuit = 1;
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    CLevel* level = RunningStartScreen();
    if (!screenshot || !level)
      return;
    CStartShot& shot = shots.emplace_back();
    const b2Body* body = level->m_pMainBall->m_pBody;
    shot.m_Ball.m_Centre = CVector2{body->GetPosition().x * kPixelsPerMetre, body->GetPosition().y * kPixelsPerMetre};
    for (const b2Fixture* fixture = body->GetFixtureList(); fixture && shot.m_Ball.m_fRadius == 0.0f;
         fixture = fixture->GetNext())
      if (fixture->GetShape()->GetType() == b2Shape::e_circle && !fixture->IsSensor())
        shot.m_Ball.m_fRadius = fixture->GetShape()->m_radius * kPixelsPerMetre;
    GetGameState().m_Camera.GetView(shot.m_View, true);
    shot.m_uGeometry = level->m_uGeometryColor;
    for (const b2Body* piece : GetHero().m_Ragdoll.m_lBodies)
      if (piece)
        shot.m_lHero.push_back(CVector2{piece->GetPosition().x * kPixelsPerMetre, piece->GetPosition().y * kPixelsPerMetre});
    for (const std::shared_ptr<CObject>& object : level->m_lObjects)
    {
      const char* type = GetObjectTypeName(object->m_iKind);
      if (type && (std::strcmp(type, "guide_sign") == 0 || std::strcmp(type, "guide_arrow") == 0))
      {
        const auto* box = dynamic_cast<const CObject_Box*>(object.get());
        const auto* sign = dynamic_cast<const CObject_Guide_Sign*>(object.get());
        if (sign && sign->m_Gfx.m_Area.right > sign->m_Gfx.m_Area.left)
          shot.m_lGuides.push_back(sign->m_Gfx.m_Area);
        else if (box)
        {
          const float reach = static_cast<float>(std::max(box->m_HalfSize.x, box->m_HalfSize.y));
          shot.m_lGuides.push_back(CFloatRect{static_cast<float>(box->m_iX) - reach, static_cast<float>(box->m_iY) - reach,
                                              static_cast<float>(box->m_iX) + reach, static_cast<float>(box->m_iY) + reach});
        }
      }
      if (!object->m_pBody || !type)
        continue;
      const bool stone = std::strcmp(type, "circle") == 0, water = std::strcmp(type, "water") == 0;
      for (const b2Fixture* fixture = object->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
      {
        const b2Shape* shape = fixture->GetShape();
        if (stone && shape->GetType() == b2Shape::e_circle)
        {
          const b2Vec2 at = object->m_pBody->GetWorldPoint(static_cast<const b2CircleShape*>(shape)->m_p);
          shot.m_lStones.push_back(CDisc{CVector2{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre},
                                         shape->m_radius * kPixelsPerMetre});
        }
        else if (water && shape->GetType() == b2Shape::e_polygon)
        {
          const auto* polygon = static_cast<const b2PolygonShape*>(shape);
          CFloatRect box{1.0e9f, 1.0e9f, -1.0e9f, -1.0e9f};
          for (int i = 0; i < polygon->m_count; ++i)
          {
            const b2Vec2 at = object->m_pBody->GetWorldPoint(polygon->m_vertices[i]);
            box.left = std::min(box.left, at.x * kPixelsPerMetre);
            box.top = std::min(box.top, at.y * kPixelsPerMetre);
            box.right = std::max(box.right, at.x * kPixelsPerMetre);
            box.bottom = std::max(box.bottom, at.y * kPixelsPerMetre);
          }
          shot.m_lWater.push_back(box);
        }
      }
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  if (!ran)
    return testing::AssertionFailure() << "the program did not run\n" << log;
  if (shots.size() != shotPasses.size())
    return testing::AssertionFailure() << "the start screen ran for " << shots.size() << " of its shots\n" << log;

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      names.push_back(entry.path().filename().string());
  if (names.size() != shots.size())
    return testing::AssertionFailure() << names.size() << " screenshots in the working folder";
  std::sort(names.begin(), names.end());
  // Set to a folder, the tests leave their pictures there to be looked at.
  const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS");
  for (size_t i = 0; i < names.size(); ++i)
  {
    if (keep && keep[0])
      std::filesystem::copy_file(dir.Path(names[i]), std::filesystem::path(keep) / ("start_" + names[i]),
                                 std::filesystem::copy_options::overwrite_existing);
    CByteArray bytes;
    if (!FileReadAll(names[i].c_str(), bytes) || !DecodePng(shots[i].m_Image, bytes, ImageFlag_KeepPixels, nullptr) ||
        shots[i].m_Image.m_iWidth <= 0)
      return testing::AssertionFailure() << names[i] << " is no picture";
    if (shots[i].m_View.z <= 0.0f)
      return testing::AssertionFailure() << "no view for " << names[i];
  }
  return testing::AssertionSuccess();
}
} // namespace

// The start screen while its ball rolls with Bo hanging below it, taken by
// the engine's own screenshot path a second and a half in and again a
// second later: the painted level fills the frame, and the ball and Bo are
// drawn where their bodies are, through the camera's view, since the
// picture changes where they were and not on the far side of the frame.
TEST(SampleWorldScreenshot, TheScreenshotShowsTheLevelTheBallAndBoWhereTheWorldHasThem)
{
  std::deque<CStartShot> shots;
  ASSERT_TRUE(ShootTheStartScreen({90, 150}, shots));
  const CStartShot& shot = shots[0];
  const CStartShot& later = shots[1];
  ASSERT_EQ(shot.m_Image.m_iWidth, later.m_Image.m_iWidth);
  ASSERT_EQ(shot.m_Image.m_iHeight, later.m_Image.m_iHeight);
  ASSERT_LT(std::fabs(shot.m_View.x - later.m_View.x) + std::fabs(shot.m_View.y - later.m_View.y) +
              std::fabs(shot.m_View.z - later.m_View.z),
            0.5f)
    << "the camera moved between the shots";

  // The frame is the level's painted art: many colours, and hardly any of
  // the bare geometry colour left showing.
  int ofGeometry = 0, pixels = 0;
  std::vector<uint32_t> colours;
  for (int y = 0; y < shot.m_Image.m_iHeight; y += 4)
    for (int x = 0; x < shot.m_Image.m_iWidth; x += 4, ++pixels)
    {
      ofGeometry += SameColour(shot.m_Image.GetPixel(x, y), shot.m_uGeometry, 3) ? 1 : 0;
      colours.push_back(shot.m_Image.GetPixel(x, y) & 0xF0F0F0u);
    }
  EXPECT_LT(ofGeometry, pixels / 20) << "the bare level shows";
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 50) << "a nearly flat frame";

  // The ball: its disc where the view puts its body, gone from there a
  // second later, and the far side of the frame the same in both shots.
  const CVector2 onScreen = shot.OnScreen(shot.m_Ball.m_Centre);
  const float radius = shot.m_Ball.m_fRadius * shot.m_View.z;
  ASSERT_GT(radius, 4.0f);
  ASSERT_TRUE(shot.InFrame(onScreen, radius)) << onScreen.x << "," << onScreen.y;
  ASSERT_FALSE(later.NearTheHero(shot.m_Ball.m_Centre, shot.m_Ball.m_fRadius)) << "the ball and Bo stayed put";
  EXPECT_GT(DiscDifference(shot.m_Image, later.m_Image, onScreen, radius * 0.6f), 20.0f)
    << "no ball at " << onScreen.x << "," << onScreen.y;
  const CVector2 mirrored{static_cast<float>(shot.m_Image.m_iWidth) - onScreen.x, onScreen.y};
  const CVector2 mirroredInLevel{(mirrored.x + shot.m_View.x) / shot.m_View.z, (mirrored.y + shot.m_View.y) / shot.m_View.z};
  ASSERT_GT(std::fabs(mirrored.x - onScreen.x), 4.0f * radius) << "the ball rests at the middle";
  ASSERT_FALSE(shot.NearTheHero(mirroredInLevel, shot.m_Ball.m_fRadius) ||
               later.NearTheHero(mirroredInLevel, shot.m_Ball.m_fRadius) || shot.UnderAGuide(mirroredInLevel, 8.0f))
    << "something moves on the far side";
  EXPECT_LT(DiscDifference(shot.m_Image, later.m_Image, mirrored, radius * 0.6f), 4.0f)
    << "the ball's disc at " << mirrored.x << "," << mirrored.y << " too";

  // Bo, out of the ball by now, is drawn over his ragdoll's bodies.
  ASSERT_FALSE(shot.m_lHero.empty()) << "Bo is not hanging below the ball";
  float drawn = 0.0f;
  for (const CVector2& piece : shot.m_lHero)
    if (!later.NearTheHero(piece, 8.0f))
      drawn = std::max(drawn, DiscDifference(shot.m_Image, later.m_Image, shot.OnScreen(piece), 4.0f));
  EXPECT_GT(drawn, 20.0f) << "Bo is not drawn where his bodies are";
}

// The same screenshot path a second and a half in: every stone of the
// slope, the basin and the ramp is painted where its body is (its middle
// grained like stone and unlike the open air just above it in colour or
// grain), and so is the pool (water-blue, unlike the air over its surface).
// On a level without art both look like the sky.
TEST(SampleWorldScreenshot, TheStartScreensStonesAndPoolAreDrawnWhereTheirBodiesAre)
{
  std::deque<CStartShot> shots;
  ASSERT_TRUE(ShootTheStartScreen({90}, shots));
  const CStartShot& shot = shots[0];
  const float z = shot.m_View.z;
  ASSERT_GE(shot.m_lStones.size(), 50u) << "the start screen's circles";
  ASSERT_EQ(shot.m_lWater.size(), 1u) << "the start screen's pool";

  // Open air a hand's breadth above the point, or nothing when a body, a
  // guide, the hero or the frame's edge is near.
  auto airAbove = [&](const CVector2& top, float rise) -> std::optional<std::array<float, 3>> {
    const CVector2 probe{top.x, top.y - rise};
    if (shot.Clearance(probe) < 16.0f || shot.NearTheHero(probe, 12.0f) || shot.UnderAGuide(probe, 8.0f) ||
        !shot.InFrame(shot.OnScreen(probe), 8.0f))
      return std::nullopt;
    return MeanColour(shot.m_Image, shot.OnScreen(probe), 6.0f * z);
  };

  int stones = 0;
  for (const CDisc& stone : shot.m_lStones)
  {
    const CVector2 screen = shot.OnScreen(stone.m_Centre);
    const float inner = stone.m_fRadius * 0.5f;
    bool wet = false;
    for (const CFloatRect& water : shot.m_lWater)
      wet |= stone.m_Centre.x + inner > water.left && stone.m_Centre.x - inner < water.right &&
             stone.m_Centre.y + inner > water.top && stone.m_Centre.y - inner < water.bottom;
    if (wet || !shot.InFrame(screen, inner * z) || shot.NearTheHero(stone.m_Centre, inner + 8.0f) ||
        shot.UnderAGuide(stone.m_Centre, inner))
      continue;
    const std::optional<std::array<float, 3>> air =
      airAbove(CVector2{stone.m_Centre.x, stone.m_Centre.y - stone.m_fRadius}, 28.0f);
    if (!air)
      continue;
    ++stones;
    const std::array<float, 3> painted = MeanColour(shot.m_Image, screen, inner * z);
    const float grain = BrightnessSpread(shot.m_Image, screen, inner * z);
    const float airGrain = BrightnessSpread(shot.m_Image, shot.OnScreen(CVector2{stone.m_Centre.x, stone.m_Centre.y - stone.m_fRadius - 28.0f}), 6.0f * z);
    EXPECT_GT(grain, 6.0f) << "the stone at " << stone.m_Centre.x << "," << stone.m_Centre.y << " is smooth as the air";
    EXPECT_TRUE(ColourDistance(painted, *air) > 12.0f || grain > airGrain + 4.0f)
      << "the stone at " << stone.m_Centre.x << "," << stone.m_Centre.y << " looks like the air above it";
  }
  EXPECT_GE(stones, 15) << "too few stones to look at";

  // The pool: columns across its box, each from the surface down to the
  // first stone of its bed, against the air over the surface.
  const CFloatRect& water = shot.m_lWater[0];
  int points = 0;
  for (float x = water.left + 12.0f; x < water.right - 12.0f; x += 24.0f)
  {
    const std::optional<std::array<float, 3>> air = airAbove(CVector2{x, water.top}, 30.0f);
    if (!air)
      continue;
    // Below the bright band of the surface's ripples.
    for (float y = water.top + 16.0f; y < water.bottom - 6.0f; y += 14.0f)
    {
      const CVector2 p{x, y};
      bool inStone = false;
      for (const CDisc& stone : shot.m_lStones)
        inStone |= std::hypot(p.x - stone.m_Centre.x, p.y - stone.m_Centre.y) < stone.m_fRadius + 6.0f;
      if (inStone)
        break;
      if (-shot.Clearance(p) < 6.0f || shot.NearTheHero(p, 10.0f))
        continue;
      ++points;
      const std::array<float, 3> painted = MeanColour(shot.m_Image, shot.OnScreen(p), 4.0f * z);
      // The bare water fill over the sky is about 8 away from it.
      EXPECT_GT(ColourDistance(painted, *air), 14.0f) << "the water at " << x << "," << y << " looks like the air";
      EXPECT_GT(painted[2], painted[0] + 25.0f) << "the water at " << x << "," << y << " is not blue";
    }
  }
  EXPECT_GE(points, 8) << "too little of the pool to look at";
}

namespace
{
// Set to a folder, the replay tests record their sessions anew into it
// (tools/record_replay.sh), then play them back.
constexpr char kRecordVariable[] = "KESTRUNE_RECORD_REPLAY";
constexpr char kTableLevel[] = "bumbleglen_table";
// The table's ember door, the cannon it sends the ball to and the
// checkpoint by its inlet.
constexpr int32_t kTableDoorId = 262, kTableCannonId = 264, kTableCheckpointId = 600;

// One live event of the scripted session, at its recording frame.
struct CScripted
{
  int32_t m_iFrame;
  CInputEvent m_Event;
};

using SampleHarness::Key;

CInputEvent Stick(float x, float y)
{
  CInputEvent event{};
  event.m_uDevice = 1;
  event.m_uKind = CInputEvent::Axis;
  event.m_afAxis[0] = x;
  event.m_afAxis[1] = y;
  return event;
}

CInputEvent Pad(uint8_t kind, uint32_t buttons)
{
  CInputEvent event{};
  event.m_uDevice = 1;
  event.m_uKind = kind;
  event.m_uButtons = buttons;
  return event;
}

// Mossle by the gap under the start screen's cliff, the gate she opens and
// the ability she gives.
constexpr int32_t kMossleId = 1400, kMossleGateId = 1402;
constexpr char kMossleAbility[] = "map";

// Answers Mossle's talk as a player does: the use key (Enter) after each
// line, and at the question left (the first answer) or right, then use.
// Each press waits a little so the line is drawn; a line still revealing
// takes a first press that shows it whole. What the box said, whether
// "talk_1" played as each part began and the answers' keys are kept. With
// the hold at the choice set, the talk waits there for the caller.
struct CMossleTalk
{
  explicit CMossleTalk(bool yes, int readPasses = 20) : m_bYes(yes), m_iReadPasses(readPasses) {}

  // Called each pass; whether the dialog is open.
  bool Step(CKestrune& game)
  {
    CKestrune_UI& ui = GetKestruneUI();
    if (ui.m_iState == 0)
      return false;
    m_bOpened = true;
    CKestrune_Dialog& dialog = ui.m_Dialog;
    if (dialog.m_iLineStart != 0 && dialog.m_iLineStart != m_iPartStart)
    {
      m_iPartStart = dialog.m_iLineStart;
      m_lTalking.push_back(TalkPlays(dialog));
    }
    if (!dialog.IsWaiting())
      return true;
    if (m_bHoldAtChoice && dialog.HasChoice() && !dialog.IsRevealing())
      return true;
    if (++m_iWait < m_iReadPasses)
      return true;
    m_iWait = 0;
    if (dialog.IsRevealing())
    {
      Press(game, KEY_ENTER);
      return true;
    }
    m_lShown.push_back(dialog.GetLineText());
    if (dialog.HasChoice())
    {
      m_lChoices = {dialog.m_asChoices[0], dialog.m_asChoices[1]};
      Press(game, m_bYes ? KEY_LEFT : KEY_RIGHT);
    }
    Press(game, KEY_ENTER);
    return true;
  }

  void Press(CKestrune& game, uint8_t key)
  {
    game.OnInputEvent(Key(CInputEvent::KeyDown, key));
    game.OnInputEvent(Key(CInputEvent::KeyUp, key));
    m_iSent += 2;
  }

  static bool TalkPlays(const CKestrune_Dialog& dialog)
  {
    const auto* mossle = dynamic_cast<const CObject_Special_Npc*>(dialog.m_pSpeaker);
    if (!mossle || !mossle->m_Anim.IsUsable())
      return false;
    const int32_t talk = mossle->m_Anim.m_spAnim->FindAction("talk_1", true);
    const std::vector<CAnimQueueEntry>& entries = mossle->m_Anim.m_Queue.m_lEntries;
    return talk >= 0 && std::any_of(entries.begin(), entries.end(),
                                    [&](const CAnimQueueEntry& entry) { return entry.m_iAnim == talk; });
  }

  bool m_bYes;
  int m_iReadPasses;
  bool m_bHoldAtChoice = false;
  bool m_bOpened = false;
  int m_iWait = 0;
  int32_t m_iPartStart = 0;
  int m_iSent = 0; // events sent
  std::vector<std::string> m_lShown;
  std::vector<bool> m_lTalking;
  std::vector<std::string> m_lChoices;
};

// Mossle's lines as the box shows them, up to her question.
const std::vector<std::string> kMossleLines = {
  "Oh! A visitor! I am Mossle, keeper of the meadow.",
  "The fireflies have gone quiet. Something scared them off the hill.",
  "Without their <style2>glow</style2> the path to the west stays dark.",
  "Will you help me find them?",
};

bool AbilityUnlocked(const char* name)
{
  const int32_t ability = FindAbilityIndex(name);
  return ability >= 0 && ((GetItemList().m_uAbilityMask >> ability) & 1u) != 0;
}

// About 30 seconds on the start screen: walk right, walk left, stand, the
// pad's stick and d-pad, the flippers, up and down, use, and Escape, which
// ends the recording.
std::vector<CScripted> ScriptedSession()
{
  using E = CInputEvent;
  return {
    {60, Key(E::KeyDown, 'D')},
    {330, Key(E::KeyUp, 'D')},         {390, Key(E::KeyDown, 'A')},      {690, Key(E::KeyUp, 'A')},
    {900, Stick(0.8f, 0.0f)},          {1080, Stick(-0.5f, 0.2f)},       {1140, Stick(0.0f, 0.0f)},
    {1160, Pad(E::ButtonsDown, 0x10000)}, {1170, Pad(E::ButtonsUp, 0x10000)}, {1180, Key(E::KeyDown, 'E')},
    {1190, Key(E::KeyUp, 'E')},        {1220, Key(E::KeyDown, 'W')},     {1260, Key(E::KeyUp, 'W')},
    {1300, Key(E::KeyDown, KEY_RIGHT)}, {1480, Key(E::KeyUp, KEY_RIGHT)}, {1500, Pad(E::ButtonsDown, 0x8)},
    {1600, Pad(E::ButtonsUp, 0x8)},    {1620, Key(E::KeyDown, 'S')},     {1680, Key(E::KeyUp, 'S')},
    {1700, Pad(E::ButtonsDown, 0x10)}, {1706, Pad(E::ButtonsUp, 0x10)},  {1790, Key(E::KeyDown, KEY_ESCAPE)},
  };
}

// About 40 seconds on the pinball table: the table's player (below) keeps
// the ball in play with the shift keys, and the session ends with Escape.
std::vector<CScripted> TableSession()
{
  // KESTRUNE_TABLE_FRAMES and KESTRUNE_TABLE_PLAYER ("wait,hold") retune a
  // recording when a change of the table keeps the player from the rail or
  // the gate.
  int32_t end = 2400;
  if (const char* length = getenv("KESTRUNE_TABLE_FRAMES"))
    end = atoi(length);
  return {{end, Key(CInputEvent::KeyDown, KEY_ESCAPE)}};
}

// What one run of the session saw: a line of the world where it began,
// one after each frame of the recording or playback, and its end.
struct CSessionRun
{
  std::vector<std::string> m_lLines;
  int32_t m_iEndFrame = -1;
  std::string m_sRecordingName;
  bool m_bPausedAtEnd = false;
  std::string m_sLog;
  // What the table's session did: the main ball rode a rail, and the most
  // embers the gate held and whether it opened.
  bool m_bRodeRail = false;
  int32_t m_iGateEmbers = 0;
  bool m_bGateOpened = false;
  // What the rally met: a roll-over lamp lit, the lock holding and
  // shooting the ball, the spinner turning.
  bool m_bRowLampLit = false, m_bLockHeld = false, m_bLockShot = false, m_bSpinnerTurned = false;
  // Where the main ball first was outside the table's bounds, if it ever was.
  std::string m_sLeftTable;
  // What Mossle's talk did: the lines her dialog showed, whether the map
  // ability came only after it opened, whether her gate opened, and whether
  // the ball then rolled into the table's playfield.
  bool m_bMossleTalked = false;
  std::vector<std::string> m_lMossleLines;
  bool m_bAbilityBefore = false;
  bool m_bAbilityAfter = false;
  bool m_bMossleGateOpened = false;
  bool m_bReachedTable = false;
  // What the cannon session did: the table's checkpoint became the one the
  // progress records, the table's cannon held the ball, shot it, and the
  // ball came back into the start screen after the shot.
  bool m_bTableCheckpoint = false, m_bCannonHeld = false, m_bBackOnStartScreen = false;
  int32_t m_iCannonShots = 0;
  // Events sent to the game while the session ran.
  int32_t m_iSent = 0;
};

// A recorded session: its file name in tests/replay/, the level it is
// played on, its scripted events and its player.
struct CReplayPlan
{
  const char* m_pName;
  const char* m_pLevel;
  std::vector<CScripted> m_lScript;
  // A player that watches the world and sends its own events each frame
  // (recorded like the script's, ignored by a playback); may be empty.
  std::function<int(CKestrune&, int32_t frame)> m_fnPlayer;
  // Notes what the session does, after every frame of the recording and of
  // the playback alike; may be empty.
  std::function<void(CSessionRun&, CLevel&)> m_fnNote;
  // What the session must have done, checked on the recording and on the
  // playback; may be empty.
  std::function<void(const CSessionRun&)> m_fnCheck;
};

CReplayPlan StartScreenPlan() { return {"start_screen", kStartScreen, ScriptedSession(), {}, {}, {}}; }
// A flipper player for the table: when the ball comes down into a flipper's
// reach it waits a few frames, flips and holds the paddle up a while. The
// wait sets where along the paddle the ball is struck, so where it goes;
// the first wait is chosen by where in its cycle the player starts.
class CTablePlayer
{
public:
  CTablePlayer(int32_t wait, int32_t hold) : m_iWait(wait), m_iHold(hold) {}

  // Sends this frame's events; answers how many.
  int operator()(CKestrune& game, int32_t frame)
  {
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    if (!level || level->m_sName != kTableLevel || !level->m_pMainBall || !level->m_pMainBall->m_pBody)
      return 0;
    int sent = 0;
    const b2Vec2 at = level->m_pMainBall->m_pBody->GetPosition();
    const b2Vec2 v = level->m_pMainBall->m_pBody->GetLinearVelocity();
    const float x = at.x * kPixelsPerMetre, y = at.y * kPixelsPerMetre, vy = v.y * kPixelsPerMetre;
    for (int side = 0; side < 2; ++side)
    {
      CSide& flipper = m_aSides[side];
      const uint8_t key = side == 0 ? KEY_LSHIFT : KEY_RSHIFT;
      if (flipper.m_bDown)
      {
        if (frame - flipper.m_iPressed >= m_iHold)
        {
          game.OnInputEvent(Key(CInputEvent::KeyUp, key));
          flipper.m_bDown = false;
          ++sent;
        }
        continue;
      }
      const bool inReach = y > 200.0f && y < 400.0f && (side == 0 ? x < 10.0f : x > -10.0f) && vy > -150.0f &&
                           frame - flipper.m_iPressed > m_iHold + 10;
      if (!inReach)
      {
        flipper.m_iArmed = -1;
        continue;
      }
      if (flipper.m_iArmed < 0)
        flipper.m_iArmed = frame;
      if (frame - flipper.m_iArmed >= kWaits[(m_iWait + m_iFlips) % kWaitCount])
      {
        ++m_iFlips;
        game.OnInputEvent(Key(CInputEvent::KeyDown, key));
        ++sent;
        flipper.m_bDown = true;
        flipper.m_iPressed = frame;
        flipper.m_iArmed = -1;
      }
    }
    return sent;
  }

private:
  struct CSide
  {
    bool m_bDown = false;
    int32_t m_iPressed = -1000;
    int32_t m_iArmed = -1;
  };
  // Each flip waits the next of these, so the shots spread over the table.
  static constexpr int32_t kWaits[] = {0, 6, 2, 9, 4, 1, 7, 3};
  static constexpr int32_t kWaitCount = 8;
  int32_t m_iWait, m_iHold;
  int32_t m_iFlips = 0;
  CSide m_aSides[2];
};

constexpr int32_t kTableGateId = 32;

void NoteTablePlay(CSessionRun& run, CLevel& level)
{
  if (level.m_sName != kTableLevel)
    return;
  const auto* ball = dynamic_cast<const CObject_Ball*>(level.m_pMainBall);
  if (ball && ball->m_bOnRail)
    run.m_bRodeRail = true;
  if (ball && ball->m_pBody && run.m_sLeftTable.empty())
  {
    const b2Vec2 at = ball->m_pBody->GetPosition();
    const float x = at.x * kPixelsPerMetre, y = at.y * kPixelsPerMetre;
    if (x < level.m_iMinX || x > level.m_iMaxX || y < level.m_iMinY || y > level.m_iMaxY)
      run.m_sLeftTable = "(" + std::to_string(x) + ", " + std::to_string(y) + ") after " +
                         std::to_string(run.m_lLines.size()) + " lines";
  }

  for (int32_t lamp : {201, 202, 203})
    if (const CObject* object = level.FindById(lamp, true))
      run.m_bRowLampLit = run.m_bRowLampLit || object->m_iDisabled == 0;
  if (const auto* lock = dynamic_cast<const CObject_Lock*>(level.FindById(650, true)))
  {
    run.m_bLockHeld = run.m_bLockHeld || (ball && ball->m_pHolder == lock);
    run.m_bLockShot = run.m_bLockShot || lock->m_iLastShot != 0;
  }
  if (const auto* spinner = dynamic_cast<const CObject_Spinner*>(level.FindById(260, true)))
    run.m_bSpinnerTurned = run.m_bSpinnerTurned || spinner->m_fSpinSpeed != 0.0f;
  if (const auto* gate = dynamic_cast<const CObject_Link_Gate*>(level.FindById(kTableGateId, true)))
  {
    run.m_iGateEmbers = std::max(run.m_iGateEmbers, gate->m_iEmbersReceived);
    run.m_bGateOpened = run.m_bGateOpened || gate->IsOpen();
  }
}

void CheckTablePlay(const CSessionRun& run)
{
  EXPECT_TRUE(run.m_bRodeRail) << "the session rides the rail";
  EXPECT_TRUE(run.m_bGateOpened) << "the session opens the ember gate; embers: " << run.m_iGateEmbers;
  EXPECT_EQ(run.m_sLeftTable, "") << "the ball stays on the table";
}

CReplayPlan TablePlan()
{
  int wait = 4, hold = 22;
  if (const char* tune = getenv("KESTRUNE_TABLE_PLAYER"))
    sscanf(tune, "%d,%d", &wait, &hold);
  return {"bumbleglen_table", kTableLevel, TableSession(), CTablePlayer(wait, hold), &NoteTablePlay, &CheckTablePlay};
}

// The table rally lights the roll-over lamps, is held and shot by the lock,
// turns the spinner and rides the rail, all on the table.
void CheckRally(const CSessionRun& run)
{
  EXPECT_TRUE(run.m_bRowLampLit) << "no roll-over lamp lit";
  EXPECT_TRUE(run.m_bLockHeld) << "the lock never held the ball";
  EXPECT_TRUE(run.m_bLockShot) << "the lock never shot the ball";
  EXPECT_TRUE(run.m_bSpinnerTurned) << "the spinner never turned";
  EXPECT_TRUE(run.m_bRodeRail) << "the rally never rode the rail";
  EXPECT_EQ(run.m_sLeftTable, "") << "the ball stays on the table";
  for (const char* report : {"LuaError: ", "Failed to load fx system"})
    EXPECT_EQ(run.m_sLog.find(report), std::string::npos) << report << " in the log:\n" << run.m_sLog;
}

// About 30 seconds of a rally on the table through the roll-over lamps, the
// lock in the left lane, its shot past the spinner and the rail.
// KESTRUNE_RALLY_PLAYER ("wait,hold,frames") retunes it.
CReplayPlan TableRallyPlan()
{
  int wait = 0, hold = 18, frames = 1800;
  if (const char* tune = getenv("KESTRUNE_RALLY_PLAYER"))
    sscanf(tune, "%d,%d,%d", &wait, &hold, &frames);
  return {"table_rally", kTableLevel, {{frames, Key(CInputEvent::KeyDown, KEY_ESCAPE)}}, CTablePlayer(wait, hold),
          &NoteTablePlay, &CheckRally};
}

// The talk with Mossle as a newcomer has it: the ball at rest on the start
// screen is walked left to her, each of her lines is read for a second and
// a half and Enter goes on, "Yes, I'll help!" is picked (Left, then
// Enter), and the ball rolls on through the opened gate into the table,
// where the walk stops and Escape ends the session.
class CMosslePlayer
{
public:
  // Without ending the session need not end it at the table.
  int operator()(CKestrune& game, int32_t frame, bool ending = true)
  {
    const int sentBefore = m_Talk.m_iSent;
    int sent = 0;
    auto send = [&](const CInputEvent& event) {
      game.OnInputEvent(event);
      ++sent;
    };
    if (frame == kWalkFrame)
      send(Key(CInputEvent::KeyDown, 'A'));
    if (frame >= kWalkFrame)
      m_Talk.Step(game);
    const CLevel* level = GetGameState().m_spCurrentLevel.get();
    if (m_iInTable < 0 && level && level->m_sName == kTableLevel)
      m_iInTable = frame;
    if (m_iInTable >= 0 && frame == m_iInTable + kWalkInTable)
      send(Key(CInputEvent::KeyUp, 'A'));
    if (ending && !m_bEnded && ((m_iInTable >= 0 && frame >= m_iInTable + kEndInTable) || frame >= kLastFrame))
    {
      m_bEnded = true;
      send(Key(CInputEvent::KeyDown, KEY_ESCAPE));
    }
    return sent + m_Talk.m_iSent - sentBefore;
  }

private:
  // The ball has come to rest and Bo hangs below it; a second and a half
  // a line.
  static constexpr int32_t kWalkFrame = 300, kWalkInTable = 300, kEndInTable = 660, kLastFrame = 2700;
  CMossleTalk m_Talk{true, 90};
  int32_t m_iInTable = -1;
  bool m_bEnded = false;
};

void NoteMossleTalk(CSessionRun& run, CLevel& level)
{
  const CKestrune_UI& ui = GetKestruneUI();
  const bool open = ui.m_iState != 0 && ui.m_Dialog.m_pSpeaker && ui.m_Dialog.m_pSpeaker->m_iId == kMossleId;
  if (open && !run.m_bMossleTalked)
    run.m_bAbilityBefore = AbilityUnlocked(kMossleAbility);
  run.m_bMossleTalked = run.m_bMossleTalked || open;
  if (open)
  {
    const std::string line = ui.m_Dialog.GetLineText();
    if (!line.empty() && (run.m_lMossleLines.empty() || run.m_lMossleLines.back() != line))
      run.m_lMossleLines.push_back(line);
  }
  if (run.m_bMossleTalked)
    run.m_bAbilityAfter = AbilityUnlocked(kMossleAbility);
  if (level.m_sName == kStartScreen)
  {
    const auto* gate = dynamic_cast<const CObject_Link_Gate*>(level.FindById(kMossleGateId, true));
    run.m_bMossleGateOpened = run.m_bMossleGateOpened || (gate && gate->IsOpen());
  }
  if (level.m_sName == kTableLevel && level.m_pMainBall && level.m_pMainBall->m_pBody)
  {
    // Inside the table's walls, which run within 585 px of its middle.
    const b2Vec2 at = level.m_pMainBall->m_pBody->GetPosition();
    run.m_bReachedTable = run.m_bReachedTable || (std::fabs(at.x * kPixelsPerMetre) < 585.0f &&
                                                  at.y * kPixelsPerMetre < 460.0f && at.y * kPixelsPerMetre > -450.0f);
  }
}

void CheckMossleTalk(const CSessionRun& run)
{
  EXPECT_TRUE(run.m_bMossleTalked) << "Mossle's dialog ran";
  std::vector<std::string> lines = kMossleLines;
  lines.push_back("Wonderful! Follow the glow to the west.");
  EXPECT_EQ(run.m_lMossleLines, lines) << "her lines, and her answer to yes";
  EXPECT_FALSE(run.m_bAbilityBefore);
  EXPECT_TRUE(run.m_bAbilityAfter) << "yes gives the map ability";
  EXPECT_TRUE(run.m_bMossleGateOpened) << "yes opens her gate";
  EXPECT_TRUE(run.m_bReachedTable) << "the ball rolls on into the table";
}

CReplayPlan MossleTalkPlan()
{
  return {"mossle_talk", kStartScreen, {}, CMosslePlayer(), &NoteMossleTalk, &CheckMossleTalk};
}

// The whole loop of a new game: Mossle's talk as above, through her gate
// and past the table's checkpoint into the table; there the ember door,
// filled, sends the ball to the table's cannon (the player's part stops
// at what the door does once three runes came in), the right flipper key
// aims the cannon right and fires, and the ball flies back into the start
// screen, where Escape ends the session a while later.
class CCannonPlayer
{
public:
  int operator()(CKestrune& game, int32_t frame)
  {
    int sent = m_Mossle(game, frame, false);
    auto send = [&](const CInputEvent& event) {
      game.OnInputEvent(event);
      ++sent;
    };
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    const bool inTable = level && level->m_sName == kTableLevel;
    if (m_iInTable < 0 && inTable)
      m_iInTable = frame;
    if (m_iInTable >= 0 && frame == m_iInTable + kDoorAfter && inTable)
    {
      if (CObject* door = level->FindById(kTableDoorId, true))
        door->FireOutput("onfull", 0, 0, level->m_pMainBall);
    }
    auto* cannon = inTable ? dynamic_cast<CObject_Special_Beeline*>(level->FindById(kTableCannonId, true)) : nullptr;
    if (m_iHeld < 0 && cannon && cannon->HoldsMainBall())
      m_iHeld = frame;
    // Aimed right, then fired right.
    if (m_iHeld >= 0 && (frame == m_iHeld + kAim || frame == m_iHeld + kFire))
      send(Key(CInputEvent::KeyDown, KEY_RSHIFT));
    if (m_iHeld >= 0 && (frame == m_iHeld + kAim + 4 || frame == m_iHeld + kFire + 4))
      send(Key(CInputEvent::KeyUp, KEY_RSHIFT));
    if (!m_bEnded && ((m_iHeld >= 0 && frame >= m_iHeld + kFire + kBack) || frame >= kLastFrame))
    {
      m_bEnded = true;
      send(Key(CInputEvent::KeyDown, KEY_ESCAPE));
    }
    return sent;
  }

private:
  static constexpr int32_t kDoorAfter = 360, kAim = 60, kFire = 100, kBack = 420, kLastFrame = 4200;
  CMosslePlayer m_Mossle;
  int32_t m_iInTable = -1, m_iHeld = -1;
  bool m_bEnded = false;
};

void NoteCannonLoop(CSessionRun& run, CLevel& level)
{
  const CProgressRecord& progress = GetProgress();
  run.m_bTableCheckpoint = run.m_bTableCheckpoint || (progress.m_sLevel == kTableLevel && progress.m_iSpawner == kTableCheckpointId);
  if (level.m_sName == kTableLevel)
  {
    const auto* cannon = dynamic_cast<const CObject_Special_Beeline*>(level.FindById(kTableCannonId, true));
    run.m_bCannonHeld = run.m_bCannonHeld || (cannon && cannon->HoldsMainBall());
  }
  run.m_iCannonShots = progress.m_iCannonShots;
  if (run.m_iCannonShots > 0 && level.m_sName == kStartScreen)
    run.m_bBackOnStartScreen = true;
}

void CheckCannonLoop(const CSessionRun& run)
{
  EXPECT_TRUE(run.m_bTableCheckpoint) << "the table's checkpoint was reached";
  EXPECT_TRUE(run.m_bCannonHeld) << "the table's cannon held the ball";
  EXPECT_EQ(run.m_iCannonShots, 1) << "the cannon shot once";
  EXPECT_TRUE(run.m_bBackOnStartScreen) << "the shot took the ball back to the start screen";
}

CReplayPlan CannonLoopPlan() { return {"table_cannon", kStartScreen, {}, CCannonPlayer(), &NoteCannonLoop, &CheckCannonLoop}; }

using SampleHarness::RunningLevel;
using CWorldHash = SampleHarness::CWorldHash;

// The same for a test of the pinball table: once the start screen runs, the
// table is loaded in its place, and passes count from its first running one.
struct CTablePasses
{
  explicit CTablePasses(int limit) : m_iLimit(limit) {}

  int m_iLimit;
  int m_iAll = 0;
  int m_iPasses = 0;
  int m_iInPhase = 0;
  bool m_bAsked = false;
  CMainMenuPass m_Menu;

  // False on a pass the test does not look at.
  bool Step(CKestrune& game)
  {
    if (++m_iAll > m_iLimit)
      game.m_iQuit = 1;
    if (!m_Menu.Step(game))
      return false;
    if (!m_bAsked && RunningStartScreen())
    {
      m_bAsked = true;
      GetLevelHandler().LoadLevel(kTableLevel, true, false);
      return false;
    }
    if (m_iPasses == 0 && (!RunningLevel(kTableLevel) || game.m_bLoadScreen || GetLevelHandler().m_bLevelLoadFrame))
      return false;
    ++m_iPasses;
    ++m_iInPhase;
    return true;
  }
};

// The level's live effect particles, leaf bursts included.
void AddEffects(CWorldHash& hash, int32_t& particles, const CLevel& level)
{
  SampleHarness::AddEffects(hash, particles, level, true);
}

// The script state a replay must repeat: how many of the level's script
// objects (characters included) run or wait in a coroutine, the sum of
// their wake frames, and the open dialog's line and answer.
std::string DescribeScripts(const CLevel& level)
{
  int32_t busy = 0;
  int64_t wake = 0;
  for (const CObject* object : level.m_lTickAfter)
    if (const auto* script = dynamic_cast<const CObject_Script*>(object); script && script->IsBusy())
    {
      ++busy;
      wake += script->m_iWakeFrame;
    }
  const CKestrune_UI& ui = GetKestruneUI();
  char text[96];
  snprintf(text, sizeof(text), "lua %d %lld dialog %d %d %d", busy, static_cast<long long>(wake), ui.m_iState,
           ui.m_iState ? ui.m_Dialog.m_iLineId : 0, ui.m_iState ? ui.m_Dialog.m_iChoice : 0);
  return text;
}

// One line of the world: the level, its body count, an FNV-1a hash over
// every body's position, angle and velocities bit for bit, the main ball's
// position (pixels) and velocity (pixels per second), exactly; the count
// and an FNV-1a hash of the level's live effect particles (their positions
// bit for bit); and its scripts' coroutines and the dialog's line.
std::string DescribeWorld(const std::string& frame, const CLevel& level)
{
  CWorldHash hash;
  const int bodies = SampleHarness::AddBodies(hash, *level.m_pWorld);
  b2Vec2 at{0.0f, 0.0f}, velocity{0.0f, 0.0f};
  if (level.m_pMainBall && level.m_pMainBall->m_pBody)
  {
    at = level.m_pMainBall->m_pBody->GetPosition();
    velocity = level.m_pMainBall->m_pBody->GetLinearVelocity();
  }
  CWorldHash effects;
  int32_t particles = 0;
  AddEffects(effects, particles, level);
  char line[384];
  snprintf(line, sizeof(line), "%s %s %d %016llx ball %.9g %.9g %.9g %.9g fx %d %016llx %s", frame.c_str(),
           level.m_sName.c_str(), bodies, static_cast<unsigned long long>(hash.m_uHash), at.x * kPixelsPerMetre,
           at.y * kPixelsPerMetre, velocity.x * kPixelsPerMetre, velocity.y * kPixelsPerMetre, particles,
           static_cast<unsigned long long>(effects.m_uHash), DescribeScripts(level).c_str());
  return line;
}

// The program on the sample tree from its start: on the running start
// screen (or, for another level, once the level handler has made that
// level current and it runs) the session begins, recorded from the scripted
// events through the game's own recording, or played back from the plan's
// ".input" file in the working folder with the script's events sent live
// (which a playback ignores); it ends with the recording's Escape.
CSessionRun RunSession(const CReplayPlan& plan, bool record)
{
  CSessionRun run;
  // The item list outlives a program run: each session begins without the
  // abilities an earlier one was given.
  GetItemList() = CItemList();
  const std::vector<CScripted>& script = plan.m_lScript;
  std::function<int(CKestrune&, int32_t)> player = plan.m_fnPlayer;
  bool asked = false;
  size_t next = 0;
  bool started = false;
  constexpr int kSettlePasses = 60;
  int settled = 0;
  int32_t seen = 0;
  int passes = 0;
  int after = 0;
  CSampleWorldSystem* system = new CSampleWorldSystem(kWorldOnlySize);
  CMainMenuPass menu;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    CInputRecording& recording = game.m_InputRecording;
    if (++passes > 20000)
      game.m_iQuit = 1;
    // What the loader was asked for arrives in the next pass, however busy
    // the machine: a level's objects draw from the program's one random
    // generator as they are made, so a load landing a pass later would
    // change what the session's later draws get.
    WaitForTheLoader();
    if (!menu.Step(game))
      return;
    if (!started)
    {
      if (!asked && std::string(plan.m_pLevel) != kStartScreen && RunningStartScreen())
      {
        asked = true;
        GetLevelHandler().LoadLevel(plan.m_pLevel, true, false);
        return;
      }
      CLevel* level = RunningLevel(plan.m_pLevel);
      if (!level)
        return;
      // A level asked for after the start screen's neighbours came in runs
      // a while first: the levels it leaves far away are dropped before the
      // session's random stream begins.
      if (asked && ++settled < kSettlePasses)
        return;
      started = true;
      run.m_lLines.push_back(DescribeWorld("start", *level));
      if (!record)
        game.m_Config.m_sLastInputPlayback = plan.m_pName;
      game.StartInputItem(record ? "playback_record" : "playback");
      run.m_sRecordingName = recording.m_sName;
      if (recording.m_iState == -2)
        game.m_iQuit = 1;
    }
    else if (run.m_iEndFrame >= 0)
    {
      if (++after > 3)
        game.m_iQuit = 1;
      return;
    }
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    for (; seen < recording.m_iFrame && level; ++seen)
      run.m_lLines.push_back(DescribeWorld(std::to_string(seen), *level));
    if (level && plan.m_fnNote)
      plan.m_fnNote(run, *level);
    if (recording.m_iState == -2)
    {
      run.m_iEndFrame = seen;
      run.m_bPausedAtEnd = game.m_Config.m_bPaused;
    }
  };
  // The session's events arrive before a pass's update, as a player's do,
  // so the recording sees them where its playback injects them.
  system->m_fnBeforeUpdate = [&](CKestrune& game) {
    const CInputRecording& recording = game.m_InputRecording;
    if (!started || run.m_iEndFrame >= 0 || recording.m_iState == -2)
      return;
    for (; next < script.size() && script[next].m_iFrame <= recording.m_iFrame; ++next)
    {
      game.OnInputEvent(script[next].m_Event);
      ++run.m_iSent;
    }
    // The script's Escape ends the recording: nothing of its frame follows.
    if (player && recording.m_iState != -2)
      run.m_iSent += player(game, recording.m_iFrame);
  };
  bool ran = false;
  run.m_sLog = RunProgram(system, ran);
  EXPECT_TRUE(ran) << run.m_sLog;
  EXPECT_TRUE(started) << plan.m_pLevel << " never ran with its ball\n" << run.m_sLog;
  // A later game in this process (a benchmark runs one after the program)
  // must not send embers with the effect the ended one let go of.
  EXPECT_EQ(g_GameServices.m_pEmberFx, nullptr) << "the ember effect outlived the render resources";
  return run;
}

std::vector<std::string> ReadLines(const std::string& path)
{
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#')
      lines.push_back(line);
  return lines;
}
} // namespace

namespace
{
// A recorded session of tests/replay/ replays to the world it was recorded
// with, frame by frame: a change of the game's behaviour shows as the first
// frame that differs. tools/record_replay.sh records it anew when such a
// change is meant.
void CheckReplay(const CReplayPlan& plan)
{
  const char* const kReplayName = plan.m_pName;
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  // The world is all a session compares.
  ASSERT_EQ(MakeSampleTree(dir, "", kWorldOnlyRenderSize), "") << "the sample tree as the run command makes it";

  const char* recordInto = getenv(kRecordVariable);
  const std::string folder = recordInto && recordInto[0] ? std::string(recordInto)
                                                         : std::string(VANTRO_SOURCE_DIR) + "/tests/replay";
  const std::string inputPath = folder + "/" + kReplayName + ".input";
  const std::string statesPath = folder + "/" + kReplayName + ".states";
  if (recordInto && recordInto[0])
  {
    const CSessionRun recorded = RunSession(plan, true);
    ASSERT_GT(recorded.m_iEndFrame, 0) << recorded.m_sLog;
    ASSERT_TRUE(recorded.m_bPausedAtEnd) << "the recording's Escape pauses the game";
    if (plan.m_fnCheck)
    {
      SCOPED_TRACE("the recording");
      plan.m_fnCheck(recorded);
    }
    const std::string input = CTestWorkingDir::Get(recorded.m_sRecordingName + ".input");
    ASSERT_EQ(input.size() % 40, 0u);
    ASSERT_EQ(input.size() / 40, static_cast<size_t>(recorded.m_iSent)) << "every event sent recorded";
    std::filesystem::create_directories(folder);
    std::ofstream(inputPath, std::ios::binary | std::ios::trunc) << input;
    std::ofstream states(statesPath, std::ios::binary | std::ios::trunc);
    states << "# The world where the session of " << kReplayName << ".input began and after each of its frames:\n"
           << "# frame, level, bodies, FNV-1a of every body's position, angle and velocities, the main ball's\n"
           << "# position (px) and velocity (px/s); the level's live effect particles and FNV-1a of their\n"
           << "# positions; its busy script coroutines and the sum of their wake frames; the dialog's state,\n"
           << "# line and answer. Written by tools/record_replay.sh.\n";
    for (const std::string& line : recorded.m_lLines)
      states << line << "\n";
    states << "end " << recorded.m_iEndFrame << "\n";
    ASSERT_TRUE(states.good());
    // The record command plays it back next, in a program of its own.
    return;
  }

  const std::vector<std::string> expected = ReadLines(statesPath);
  ASSERT_GE(expected.size(), 3u) << "no states in " << statesPath;
  ASSERT_EQ(expected.back().compare(0, 4, "end "), 0) << statesPath;
  const int32_t endFrame = std::stoi(expected.back().substr(4));
  CTestWorkingDir::Put(std::string(kReplayName) + ".input", CTestTempDir::ReadFile(inputPath));

  const CSessionRun replayed = RunSession(plan, false);
  ASSERT_FALSE(replayed.m_lLines.empty()) << replayed.m_sLog;
  // Recorded: the start, frames 0 to the frame before the Escape, the end.
  const size_t compared = expected.size() - 1;
  size_t first = 0;
  while (first < compared && first < replayed.m_lLines.size() && replayed.m_lLines[first] == expected[first])
    ++first;
  if (first < compared)
  {
    const std::string got = first < replayed.m_lLines.size() ? replayed.m_lLines[first] : "(the playback ended)";
    ADD_FAILURE() << (first == 0 ? std::string("the session began in another world")
                                 : "first frame that differs: " + std::to_string(static_cast<int>(first) - 1))
                  << "\n  recorded: " << expected[first] << "\n  replayed: " << got;
  }
  // It ended as the recording did, at its Escape, with the same world.
  // The playback counts the frame its Escape is injected in.
  EXPECT_EQ(replayed.m_iEndFrame, endFrame + 1) << "the Escape's frame ran";
  EXPECT_TRUE(replayed.m_bPausedAtEnd);
  if (plan.m_fnCheck)
  {
    SCOPED_TRACE("the playback");
    plan.m_fnCheck(replayed);
  }
  EXPECT_EQ(replayed.m_lLines.size() >= compared ? replayed.m_lLines[compared - 1] : "", expected[compared - 1])
    << "the final world";
}
} // namespace

TEST(SampleWorldReplay, TheRecordedSessionReplaysToTheSameWorldEveryFrame) { CheckReplay(StartScreenPlan()); }

// The table's session: a flipper rally, a rail ride and the gate's embers.
TEST(SampleWorldReplay, TheTableSessionReplaysToTheSameWorldEveryFrame) { CheckReplay(TablePlan()); }

// The talk with Mossle through her gate into the table: her script's
// coroutine waits, the dialog's lines and the effects on the way replay.
TEST(SampleWorldReplay, TheMossleTalkReplaysToTheSameWorldEveryFrame) { CheckReplay(MossleTalkPlan()); }

// The table rally: the roll-over lamps, the lock's hold and shot, the
// spinner and the rail.
TEST(SampleWorldReplay, TheTableRallyReplaysToTheSameWorldEveryFrame) { CheckReplay(TableRallyPlan()); }

// A new game's loop: Mossle, the checkpoint, the table, its cannon and the
// shot back to the start screen.
TEST(SampleWorldReplay, TheCannonLoopReplaysToTheSameWorldEveryFrame) { CheckReplay(CannonLoopPlan()); }

namespace
{
constexpr char kStartNeighbour[] = "hillside";

// The walks check where the world has the ball and where the camera puts
// it on the screen, which scale with the render size.
constexpr int kWalkWidth = kWorldOnlySize.x, kWalkHeight = kWorldOnlySize.y;
constexpr const char* kWalkRenderSize = kWorldOnlyRenderSize;

// The ball's place in its level's pixels and where the camera's view puts
// it on the screen.
struct CBallSeen
{
  std::string m_sLevel;
  CVector2 m_Level{0.0f, 0.0f};
  CVector2 m_Screen{0.0f, 0.0f};
};

bool SeeBall(CBallSeen& seen)
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  if (!level || !level->m_pMainBall || !level->m_pMainBall->m_pBody)
    return false;
  const b2Vec2 at = level->m_pMainBall->m_pBody->GetPosition();
  CVector3 view{0.0f, 0.0f, 0.0f};
  GetGameState().m_Camera.GetView(view, true);
  seen.m_sLevel = level->m_sName;
  seen.m_Level = CVector2{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre};
  seen.m_Screen = CVector2{seen.m_Level.x * view.z - view.x, seen.m_Level.y * view.z - view.y};
  return true;
}

// The same, noting each level the ball is seen in when it differs from the last.
bool SeeBall(CBallSeen& seen, std::vector<std::string>& visited)
{
  if (!SeeBall(seen))
    return false;
  if (visited.empty() || visited.back() != seen.m_sLevel)
    visited.push_back(seen.m_sLevel);
  return true;
}
} // namespace

// The running program from its start: the ball comes to rest in the start
// screen's basin; Bo walking right takes it over the hump into the hillside
// beside it on the map, and walking left brings it back, with the camera
// following it across each time.
TEST(SampleWorldLevels, TheBallWalkedFromTheStartScreenCrossesIntoTheHillsideAndBack)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen, kWalkRenderSize), "") << "the sample tree as the run command makes it";

  // Passes on the start screen: resting, then each walk until the ball is
  // a second past the edge it crosses.
  constexpr int kRest = 420, kWalkLimit = 1500, kPastEdge = 60;
  enum { Resting, Right, PastRight, Left, PastLeft, Done } phase = Resting;
  CStartScreenPasses world(8000);
  std::vector<std::string> visited;
  std::string restedIn;
  std::vector<CBallSeen> acrossFrames;
  // The music each level's data starts once the ball is in it.
  std::vector<std::string> music;
  CSampleWorldSystem* system = new CSampleWorldSystem(kWorldOnlySize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (!world.Step(game))
      return;
    int& inPhase = world.m_iInPhase;
    CBallSeen seen;
    if (!SeeBall(seen, visited))
      return;
    auto next = [&](auto to) {
      phase = to;
      inPhase = 0;
    };
    switch (phase)
    {
    case Resting:
      if (inPhase >= kRest)
      {
        restedIn = seen.m_sLevel;
        music.push_back(game.m_Config.m_sCurrentMusic);
        game.OnInputEvent(Key(CInputEvent::KeyDown, 'D'));
        next(Right);
      }
      break;
    case Right:
      if (seen.m_sLevel == kStartNeighbour || inPhase > kWalkLimit)
        next(PastRight);
      break;
    case PastRight:
      if (inPhase >= kPastEdge)
      {
        acrossFrames.push_back(seen);
        music.push_back(game.m_Config.m_sCurrentMusic);
        game.OnInputEvent(Key(CInputEvent::KeyUp, 'D'));
        game.OnInputEvent(Key(CInputEvent::KeyDown, 'A'));
        next(Left);
      }
      break;
    case Left:
      if (seen.m_sLevel == kStartScreen || inPhase > kWalkLimit)
        next(PastLeft);
      break;
    case PastLeft:
      if (inPhase >= kPastEdge)
      {
        acrossFrames.push_back(seen);
        music.push_back(game.m_Config.m_sCurrentMusic);
        game.OnInputEvent(Key(CInputEvent::KeyUp, 'A'));
        next(Done);
      }
      break;
    case Done:
      game.m_iQuit = 1;
      break;
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(restedIn, kStartScreen) << "the ball left the start screen by itself";
  EXPECT_EQ(visited, (std::vector<std::string>{kStartScreen, kStartNeighbour, kStartScreen})) << log;
  EXPECT_EQ(music, (std::vector<std::string>{"xmx_start_screen", "xmx_hillside", "xmx_start_screen"}));
  ASSERT_EQ(acrossFrames.size(), 2u);
  for (const CBallSeen& seen : acrossFrames)
  {
    EXPECT_GT(seen.m_Screen.x, 0.0f) << seen.m_sLevel << ": the camera did not follow";
    EXPECT_LT(seen.m_Screen.x, static_cast<float>(kWalkWidth)) << seen.m_sLevel;
    EXPECT_GT(seen.m_Screen.y, 0.0f) << seen.m_sLevel;
    EXPECT_LT(seen.m_Screen.y, static_cast<float>(kWalkHeight)) << seen.m_sLevel;
  }
}


// Walked left from its rest, the ball climbs the start screen's slope of
// stones, is let through Mossle's gate, passes under the cliff into the pinball table beside it on the
// map, rolls down the table's inlet chute and through its one-way wall into
// the playfield, with the camera following it there.
TEST(SampleWorldLevels, TheBallWalkedLeftFromTheStartScreenRollsIntoThePinballTable)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen, kWalkRenderSize), "") << "the sample tree as the run command makes it";

  constexpr int kRest = 420, kWalkLimit = 2400, kInTable = 480;
  enum { Resting, Left, InTable, Done } phase = Resting;
  CStartScreenPasses world(8000);
  std::vector<std::string> visited;
  std::string restedIn;
  CBallSeen last;
  bool boOnBall = false;
  std::string musicAtRest, musicInTable;
  // Mossle's gate by the cliff opens on the first answer.
  CMossleTalk talk(true);
  CSampleWorldSystem* system = new CSampleWorldSystem(kWorldOnlySize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (!world.Step(game))
      return;
    int& inPhase = world.m_iInPhase;
    CBallSeen seen;
    if (!SeeBall(seen, visited))
      return;
    talk.Step(game);
    switch (phase)
    {
    case Resting:
      if (inPhase >= kRest)
      {
        restedIn = seen.m_sLevel;
        musicAtRest = game.m_Config.m_sCurrentMusic;
        game.OnInputEvent(Key(CInputEvent::KeyDown, 'A'));
        phase = Left;
        inPhase = 0;
      }
      break;
    case Left:
      if (seen.m_sLevel == kTableLevel || inPhase > kWalkLimit)
      {
        game.OnInputEvent(Key(CInputEvent::KeyUp, 'A'));
        phase = InTable;
        inPhase = 0;
      }
      break;
    case InTable:
      if (inPhase >= kInTable)
      {
        last = seen;
        musicInTable = game.m_Config.m_sCurrentMusic;
        boOnBall = GetGameState().m_Hero.m_iState != 0;
        phase = Done;
      }
      break;
    case Done:
      game.m_iQuit = 1;
      break;
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(restedIn, kStartScreen) << "the ball left the start screen by itself";
  EXPECT_EQ(visited, (std::vector<std::string>{kStartScreen, kTableLevel})) << log;
  ASSERT_EQ(phase, Done) << log;
  // Inside the table's walls, which run within 585 px of its middle.
  EXPECT_LT(std::fabs(last.m_Level.x), 585.0f) << last.m_Level.x << "," << last.m_Level.y;
  EXPECT_LT(last.m_Level.y, 460.0f) << "below the drain";
  EXPECT_GT(last.m_Level.y, -450.0f);
  EXPECT_GT(last.m_Screen.x, 0.0f) << "the camera did not follow";
  EXPECT_LT(last.m_Screen.x, static_cast<float>(kWalkWidth));
  EXPECT_GT(last.m_Screen.y, 0.0f);
  EXPECT_LT(last.m_Screen.y, static_cast<float>(kWalkHeight));
  EXPECT_TRUE(boOnBall) << "Bo came along";
  // Each level's own track, started by its data as the ball arrives.
  EXPECT_EQ(musicAtRest, "xmx_start_screen");
  EXPECT_EQ(musicInTable, "xmx_bumbleglen");
}


// Walked left from its rest, the ball comes to Mossle by the gap under the
// cliff: her script talks her lines in the dialog box while "talk_1" plays,
// and asks. "Yes" gives the map
// ability, opens the gate and the ball rolls on into the pinball table;
// "Not right now" gets her goodbye, and the gate stays shut.
TEST(SampleWorldLevels, MossleOnTheStartScreenTalksAndHerAnswerOpensTheWayToTheTableOrNot)
{
  const std::vector<std::string>& lines = kMossleLines;
  struct
  {
    bool m_bYes;
    const char* m_pszLast;
  } const runs[] = {{false, "Oh... come back when you have the time."}, {true, "Wonderful! Follow the glow to the west."}};
  for (const auto& run : runs)
  {
    SCOPED_TRACE(run.m_bYes ? "yes" : "no");
    // The item list outlives a program run.
    GetItemList() = CItemList();
    CTestWorkingDir dir;
    CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
    CTestEnv audio("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen, kWalkRenderSize), "") << "the sample tree as the run command makes it";

    constexpr int kRest = 420, kWalkLimit = 2400, kAfter = 600;
    enum { Resting, Left, After, Done } phase = Resting;
    CStartScreenPasses world(9000);
    std::vector<std::string> visited;
    bool exclamationAfter = true, gateOpen = false, ability = false, abilityBefore = true;
    bool boxDrawn = false;
    CMossleTalk talk(run.m_bYes);
    CSampleWorldSystem* system = new CSampleWorldSystem(kWorldOnlySize);
    system->m_fnAfterUpdate = [&](CKestrune& game) {
      if (!world.Step(game))
        return;
      int& inPhase = world.m_iInPhase;
      CBallSeen seen;
      if (!SeeBall(seen, visited))
        return;
      CLevel* start = GetGameState().m_spCurrentLevel.get();
      if (start && start->m_sName != kStartScreen)
        start = nullptr;
      const bool talking = talk.Step(game);
      if (talking && GetKestruneUI().m_Dialog.m_TextImage.IsCreated())
        boxDrawn = true;
      switch (phase)
      {
      case Resting:
        if (inPhase >= kRest)
        {
          abilityBefore = AbilityUnlocked(kMossleAbility);
          game.OnInputEvent(Key(CInputEvent::KeyDown, 'A'));
          phase = Left;
          inPhase = 0;
        }
        break;
      case Left:
        if ((talk.m_bOpened && !talking) || inPhase > kWalkLimit)
        {
          ability = AbilityUnlocked(kMossleAbility);
          if (start)
          {
            auto* gate = dynamic_cast<CObject_Link_Gate*>(start->FindById(kMossleGateId, true));
            gateOpen = gate && gate->IsOpen();
            auto* mossle = dynamic_cast<CObject_Special_Npc*>(start->FindById(kMossleId, true));
            exclamationAfter = mossle && mossle->m_bExclamation;
          }
          phase = After;
          inPhase = 0;
        }
        break;
      case After:
        // The walk goes on: through the open gate, or against the shut one.
        if (inPhase >= kAfter || seen.m_sLevel == kTableLevel)
        {
          game.OnInputEvent(Key(CInputEvent::KeyUp, 'A'));
          phase = Done;
        }
        break;
      case Done:
        game.m_iQuit = 1;
        break;
      }
    };
    bool ran = false;
    const std::string log = RunProgram(system, ran);
    ASSERT_TRUE(ran) << log;
    ASSERT_TRUE(talk.m_bOpened) << "the ball walked left never met Mossle\n" << log;
    EXPECT_FALSE(abilityBefore) << GetItemList().m_uAbilityMask;
    std::vector<std::string> expected = lines;
    expected.push_back(run.m_pszLast);
    EXPECT_EQ(talk.m_lShown, expected) << log;
    EXPECT_EQ(talk.m_lTalking, std::vector<bool>(expected.size(), true)) << "\"talk_1\" plays with every line";
    EXPECT_EQ(talk.m_lChoices, (std::vector<std::string>{"Mossle_4", "Mossle_5"})) << "the answers are dialog keys";
    EXPECT_TRUE(boxDrawn) << "the line was drawn in the box";
    EXPECT_EQ(ability, run.m_bYes) << "the map ability";
    EXPECT_EQ(gateOpen, run.m_bYes) << "the gate to the table";
    if (run.m_bYes)
    {
      EXPECT_FALSE(exclamationAfter) << "the exclamation mark goes once she is helped";
    }
    EXPECT_EQ(CountOccurrences(log, "Dialog 'Mossle' started"), 1) << log;
    EXPECT_EQ(log.find("LuaError: "), std::string::npos) << log;
    if (run.m_bYes)
    {
      EXPECT_EQ(visited, (std::vector<std::string>{kStartScreen, kTableLevel})) << log;
    }
    else
    {
      EXPECT_EQ(visited, (std::vector<std::string>{kStartScreen})) << "the shut gate holds the ball\n" << log;
    }
  }
}

// Three talks with Mossle, each answered "Not right now." and left by
// walking right, then back: the second says the second variants of her
// greeting and of her goodbye, the third starts over. Played with sound,
// the dialog's sounds are all in the banks.
TEST(SampleWorldLevels, MossleSaysHerSecondVariantsWhenTalkedToAgain)
{
  GetItemList() = CItemList();
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeRunCommandTree(dir), "") << "the run command's tools";
  SampleHarness::PutSettings(kWorldOnlySize, kWaitForLevelsOnScreen);

  constexpr int kRest = 420, kTalkLimit = 2400, kAway = 150, kStand = 240;
  enum { Resting, Left, Away, Standing, Done } phase = Resting;
  int inPhase = 0, allPasses = 0;
  bool started = false;
  std::vector<std::vector<std::string>> talks;
  std::unique_ptr<CMossleTalk> talk;
  CSampleWorldSystem* system = new CSampleWorldSystem(kWorldOnlySize);
  CMainMenuPass menu;
  auto walk = [](CKestrune& game, uint8_t kind, uint8_t key) { game.OnInputEvent(Key(kind, key)); };
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 12000)
      game.m_iQuit = 1;
    if (!menu.Step(game))
      return;
    if (!started && !ShowsTheStartScreen(game))
      return;
    started = true;
    ++inPhase;
    const bool talking = talk && talk->Step(game);
    switch (phase)
    {
    case Resting:
    case Standing:
      if (inPhase >= (phase == Resting ? kRest : kStand))
      {
        talk = std::make_unique<CMossleTalk>(false);
        walk(game, CInputEvent::KeyDown, 'A');
        phase = Left;
        inPhase = 0;
      }
      break;
    case Left:
      if ((talk->m_bOpened && !talking) || inPhase > kTalkLimit)
      {
        talks.push_back(talk->m_lShown);
        walk(game, CInputEvent::KeyUp, 'A');
        walk(game, CInputEvent::KeyDown, 'D');
        phase = talks.size() == 3 || !talk->m_bOpened ? Done : Away;
        inPhase = 0;
      }
      break;
    case Away:
      if (inPhase >= kAway)
      {
        walk(game, CInputEvent::KeyUp, 'D');
        phase = Standing;
        inPhase = 0;
      }
      break;
    case Done:
      game.m_iQuit = 1;
      break;
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran, true);
  ASSERT_TRUE(ran) << log;
  ASSERT_EQ(talks.size(), 3u) << "a walk back never met Mossle\n" << log;
  const std::string greeting[] = {"Oh! A visitor! I am Mossle, keeper of the meadow.",
                                  "Back again? The meadow is glad of the company."};
  const std::string goodbye[] = {"Oh... come back when you have the time.",
                                 "Still busy? The fireflies can wait a little longer."};
  for (size_t i = 0; i < talks.size(); ++i)
  {
    SCOPED_TRACE("talk " + std::to_string(i + 1));
    const size_t variant = i == 1 ? 1 : 0;
    std::vector<std::string> expected = kMossleLines;
    expected.front() = greeting[variant];
    expected.push_back(goodbye[variant]);
    EXPECT_EQ(talks[i], expected);
  }
  EXPECT_EQ(SampleHarness::LinesWith(log, {"is in no loaded bank", "LuaError: "}), "");
}

namespace
{
// The largest difference of the three colour channels of two pixels.
int ChannelDifference(uint32_t a, uint32_t b)
{
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu)));
  return most;
}

// Where the dialog box stands on a screen of the size: 1222 units wide,
// centred, its top 140 units above 0.19 of the height, as high as its image.
CFloatRect DialogBoxRect(const CKestrune_Dialog& dialog, float width, float height)
{
  const float u = height / 1080.0f;
  const float top = 0.19f * height - 140.0f * u;
  return CFloatRect{width / 2.0f - 611.0f * u, top, width / 2.0f + 611.0f * u,
                    top + static_cast<float>(dialog.m_TextImage.m_iHeight)};
}
} // namespace

// The composed frame while Mossle asks her question, through the engine's
// screenshot path with the game paused once both answers have grown in:
// the box near the top holds her line in dark letters, her name in orange on
// the plate above its left edge and the two answer panels below it (all gone
// once the talk is over), and the start screen's effects are drawn: with
// the developers' "video_fxsystem" toggle off the same still frame loses
// pixels that the frame after it, drawn with effects again, has back.
TEST(SampleWorldScreenshot, MosslesDialogBoxShowsHerNameQuestionAndAnswersOverTheDrawnEffects)
{
  GetItemList() = CItemList();
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  // The box's pictures are shared pictures of the UI.
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen, "640,360", true), "")
    << "the sample tree as the run command makes it";

  // The answers grow in over 10 ticks; the shot waits a little longer.
  constexpr int kRest = 420, kGrown = 15, kWalkLimit = 2400, kAfterTalk = 60;
  enum { Resting, Walking, Shooting, Answering, Closed, Done } phase = Resting;
  CStartScreenPasses world(9000);
  CMossleTalk talk(false);
  talk.m_bHoldAtChoice = true;
  std::string line, name;
  std::vector<std::string> choices;
  CFloatRect box{0.0f, 0.0f, 0.0f, 0.0f};
  CSampleWorldSystem* system = new CSampleWorldSystem(CIntPoint{640, 360});
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (!world.Step(game))
      return;
    const int passes = world.m_iPasses;
    int& inPhase = world.m_iInPhase;
    const CKestrune_Dialog& dialog = GetKestruneUI().m_Dialog;
    auto next = [&](auto to) {
      phase = to;
      inPhase = 0;
    };
    switch (phase)
    {
    case Resting:
      if (inPhase >= kRest)
      {
        game.OnInputEvent(Key(CInputEvent::KeyDown, 'A'));
        next(Walking);
      }
      break;
    case Walking:
      talk.Step(game);
      if (GetKestruneUI().m_iState == 1 && dialog.HasChoice() && !dialog.IsRevealing() &&
          GetGameState().m_iTickCounter - dialog.m_iLineCompleteFrame >= kGrown)
      {
        game.OnInputEvent(Key(CInputEvent::KeyUp, 'A'));
        game.Pause();
        next(Shooting);
      }
      else if (passes > kRest + kWalkLimit)
        next(Done);
      break;
    case Shooting:
      // Paused: shots with effects, without, and with them again.
      g_GameServices.m_bVideoFxSystem = inPhase != 3;
      if (inPhase >= 2 && inPhase <= 4)
        game.m_pSystem->Command(kCommandScreenshot, nullptr);
      if (inPhase == 5)
      {
        game.Resume();
        talk.m_bHoldAtChoice = false;
        next(Answering);
      }
      break;
    case Answering:
      if (!talk.Step(game))
        next(Closed);
      break;
    case Closed:
      if (inPhase == kAfterTalk)
        game.m_pSystem->Command(kCommandScreenshot, nullptr);
      if (inPhase > kAfterTalk + 2)
        next(Done);
      break;
    case Done:
      game.m_iQuit = 1;
      break;
    }
  };
  system->m_fnCaptured = [&](CKestrune& game, bool screenshot) {
    const CKestrune_Dialog& dialog = GetKestruneUI().m_Dialog;
    if (screenshot && phase == Shooting && box.right <= box.left)
    {
      box = DialogBoxRect(dialog, 640.0f, 360.0f);
      line = dialog.GetLineText();
      name = game.m_Localization.GetText(kTextDialog, (dialog.m_sName + "_name").c_str());
      choices = {dialog.m_asChoices[0], dialog.m_asChoices[1]};
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  g_GameServices.m_bVideoFxSystem = true;
  ASSERT_TRUE(ran) << log;
  ASSERT_EQ(phase, Done) << log;
  EXPECT_EQ(line, "Will you help me find them?");
  EXPECT_EQ(name, "Mossle");
  EXPECT_EQ(choices, (std::vector<std::string>{"Mossle_4", "Mossle_5"}));

  // With effects, without, with them again (all paused), and after the talk.
  std::vector<CImageBase> shots(4);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "mossle_", shots), "") << log;
  for (const CImageBase& shot : shots)
  {
    ASSERT_EQ(shot.m_iWidth, 640);
    ASSERT_EQ(shot.m_iHeight, 360);
  }
  const CImageBase &withFx = shots[0], &withoutFx = shots[1], &again = shots[2], &after = shots[3];

  // Counts the pixels of a rectangle (screen pixels) that pass the test,
  // and those that differ from the frame after the talk.
  struct CCount
  {
    int m_iPassed = 0, m_iChanged = 0, m_iArea = 0;
  };
  auto count = [&](float l, float t, float r, float b, auto&& test) {
    CCount out;
    for (int y = std::max(0, static_cast<int>(t)); y < std::min(360, static_cast<int>(b)); ++y)
      for (int x = std::max(0, static_cast<int>(l)); x < std::min(640, static_cast<int>(r)); ++x, ++out.m_iArea)
      {
        const uint32_t c = withFx.GetPixel(x, y);
        out.m_iPassed += test(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                              static_cast<int>(c & 0xFF))
                           ? 1
                           : 0;
        out.m_iChanged += ChannelDifference(c, after.GetPixel(x, y)) > 24 ? 1 : 0;
      }
    return out;
  };
  const float u = 360.0f / 1080.0f;
  ASSERT_TRUE(box.left > 100.0f && box.right < 540.0f && box.top > 10.0f && box.bottom - box.top > 80.0f)
    << "the box: " << box.left << "," << box.top << " " << box.right << "," << box.bottom;
  // The line: dark letters on the light box, inside its text rectangle.
  const CCount text = count(box.left + 70.0f * u, box.top + 84.0f * u, box.right - 70.0f * u, box.top + 224.0f * u,
                            [](int r, int g, int b) { return std::max({r, g, b}) <= 70; });
  const CCount light = count(box.left + 40.0f * u, box.top + 84.0f * u, box.right - 40.0f * u, box.top + 224.0f * u,
                             [](int r, int g, int b) { return std::min({r, g, b}) >= 150; });
  EXPECT_GT(text.m_iPassed, 150) << "her question's dark letters";
  EXPECT_GT(light.m_iPassed, light.m_iArea / 2) << "the box is light behind them";
  EXPECT_GT(text.m_iChanged, text.m_iArea / 2) << "the box is gone after the talk";
  // The name plate above the box's left edge: orange letters.
  const CCount plate = count(box.left + 70.0f * u, box.top, box.left + 400.0f * u, box.top + 64.0f * u,
                             [](int r, int g, int b) { return r > 150 && g > 40 && g < 130 && b < 70; });
  EXPECT_GT(plate.m_iPassed, 25) << "her name in orange on the plate";
  // The two answers' panels below the box, either side of its middle, with
  // their dark words.
  const float choicesTop = box.bottom - 50.0f * u, middle = (box.left + box.right) / 2.0f;
  for (float side : {-300.0f, 300.0f})
  {
    const CCount panel = count(middle + (side - 90.0f) * u, choicesTop + 10.0f * u, middle + (side + 90.0f) * u,
                               choicesTop + 70.0f * u, [](int r, int g, int b) { return std::min({r, g, b}) >= 170; });
    const CCount words = count(middle + (side - 90.0f) * u, choicesTop + 10.0f * u, middle + (side + 90.0f) * u,
                               choicesTop + 70.0f * u, [](int r, int g, int b) { return std::max({r, g, b}) <= 70; });
    EXPECT_GT(panel.m_iPassed, panel.m_iArea / 3) << "the answer panel at " << side;
    EXPECT_GT(words.m_iPassed, 20) << "the answer's words at " << side;
  }

  // The effects: pixels that the toggle alone took away, where the still
  // frame drawn with effects again is the same.
  int effects = 0, unsteady = 0;
  for (int y = 0; y < withFx.m_iHeight; ++y)
    for (int x = 0; x < withFx.m_iWidth; ++x)
    {
      const bool steady = ChannelDifference(withFx.GetPixel(x, y), again.GetPixel(x, y)) <= 8;
      unsteady += steady ? 0 : 1;
      effects += steady && ChannelDifference(withFx.GetPixel(x, y), withoutFx.GetPixel(x, y)) > 24 ? 1 : 0;
    }
  EXPECT_GT(effects, 400) << "no effect particles drawn; " << unsteady << " pixels moved while paused";
}

namespace
{
// The paddle's middle in level pixels: half way from the pivot to the tip
// (120 px along and 55 px down from it unturned, mirrored on the right),
// turned by the flipper's own angle and the body's.
CVector2 PaddleMiddle(const CLevel& level, int32_t id)
{
  const auto* flipper = dynamic_cast<const CObject_PosRot*>(const_cast<CLevel&>(level).FindById(id, true));
  if (!flipper || !flipper->m_pBody)
    return CVector2{0.0f, 0.0f};
  const float along = id == 11 ? 60.0f : -60.0f, down = 27.5f;
  const float turn = static_cast<float>(flipper->m_iAngle) * 0.000001f + flipper->m_pBody->GetAngle();
  return CVector2{static_cast<float>(flipper->m_iX) + along * std::cos(turn) - down * std::sin(turn),
                  static_cast<float>(flipper->m_iY) + along * std::sin(turn) + down * std::cos(turn)};
}

} // namespace

// The table's composed frame (its clip's bloom and the grading on), taken by
// the engine's screenshot path with both flippers down and again with both
// shift keys held: the frame is not empty, and the paddles are drawn where
// their bodies are, since the picture changes where each paddle was and
// where it went, and not on the far wall.
TEST(SampleWorldScreenshot, TheTablesFrameShowsItsFlippersWhereTheWorldHasThem)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen), "") << "the sample tree as the run command makes it";
  constexpr int kRestShot = 60, kPress = 70, kRaisedShot = 90;
  constexpr int32_t kFlippers[2] = {11, 12};
  CTablePasses world(6000);
  std::vector<std::vector<CVector2>> paddles; // per shot, both flippers on the screen
  CSampleWorldSystem* system = new CSampleWorldSystem(kShotSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (!world.Step(game))
      return;
    const int passes = world.m_iPasses;
    if (passes == kRestShot || passes == kRaisedShot)
      game.m_pSystem->Command(kCommandScreenshot, nullptr);
    if (passes == kPress)
    {
      game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_LSHIFT));
      game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_RSHIFT));
    }
    if (passes > kRaisedShot + 2)
      game.m_iQuit = 1;
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    CLevel* level = RunningLevel(kTableLevel);
    if (!screenshot || !level)
      return;
    CVector3 view{0.0f, 0.0f, 0.0f};
    GetGameState().m_Camera.GetView(view, true);
    std::vector<CVector2> onScreen;
    for (int32_t id : kFlippers)
    {
      const CVector2 at = PaddleMiddle(*level, id);
      onScreen.push_back(CVector2{at.x * view.z - view.x, at.y * view.z - view.y});
    }
    // The far right wall's node, which nothing crosses.
    onScreen.push_back(CVector2{585.0f * view.z - view.x, -180.0f * view.z - view.y});
    paddles.push_back(onScreen);
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  ASSERT_EQ(paddles.size(), 2u) << "the table never ran for both shots\n" << log;

  // Set to a folder, the test leaves its two pictures there to be looked at.
  std::vector<CImageBase> shots(2);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "table_", shots), "");
  ASSERT_EQ(shots[0].m_iWidth, shots[1].m_iWidth);
  ASSERT_EQ(shots[0].m_iHeight, shots[1].m_iHeight);

  // Not empty: many colours, not one flat fill.
  std::vector<uint32_t> colours;
  for (int y = 0; y < shots[0].m_iHeight; y += 8)
    for (int x = 0; x < shots[0].m_iWidth; x += 8)
      colours.push_back(shots[0].GetPixel(x, y) & 0xF0F0F0u);
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 50) << "a nearly flat frame";

  for (int f = 0; f < 2; ++f)
  {
    SCOPED_TRACE(f == 0 ? "left flipper" : "right flipper");
    const CVector2 rest = paddles[0][f], raised = paddles[1][f];
    ASSERT_GT(std::hypot(raised.x - rest.x, raised.y - rest.y), 20.0f) << "the paddle did not turn";
    EXPECT_GT(DiscDifference(shots[0], shots[1], rest, 6.0f), 20.0f) << "nothing drawn where the paddle rested";
    EXPECT_GT(DiscDifference(shots[0], shots[1], raised, 6.0f), 20.0f) << "nothing drawn where the paddle rose";
  }
  EXPECT_LT(DiscDifference(shots[0], shots[1], paddles[0][2], 6.0f), 12.0f) << "the still wall changed";
}

// The sample tree exactly as the run command makes it, played with sound
// and the editor on (which checks each level's bounds as it loads): the
// program goes through every level under data/levels, each for two seconds
// in which the inventory and the world map open and close by their keys,
// and its log names no picture or effect that failed to load, no sound the
// banks lack (of the world or of a screen), no script error and no level
// with unsnapped bounds; no message box comes up.
TEST(SampleWorldLevels, EveryLevelPlaysWithItsPicturesSoundsAndSnappedBounds)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeRunCommandTree(dir), "")
    << "the run command's tools";
  // The walks' render size: what is checked is the log and the levels played.
  CTestWorkingDir::Put("xdg/Hollowbeck/Marrowpine/config.csv",
                       "video_resolution;" + std::string(kWalkRenderSize) + "\r\nvideo_texture_quality;0\r\neditor_enabled;1\r\n" +
                         kWaitForLevelsOnScreen);
  std::vector<std::string> levels;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("data/levels")))
    if (std::filesystem::exists(entry.path() / "level.json"))
      levels.push_back(entry.path().filename().string());
  std::sort(levels.begin(), levels.end());
  ASSERT_GE(levels.size(), 8u);

  // Each level in turn: asked for, then played for two seconds once it is
  // current; one that never becomes current is left after ten seconds.
  constexpr int kPlay = 120, kLoadLimit = 600;
  enum { Waiting, Loading, Playing } phase = Waiting;
  size_t next = 0;
  int count = 0, allPasses = 0, inventories = 0, maps = 0;
  std::vector<std::string> played, messages;
  CSampleWorldSystem* system = new CSampleWorldSystem(kWorldOnlySize);
  system->m_plMessages = &messages;
  CMainMenuPass menu;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 12000)
      game.m_iQuit = 1;
    if (!menu.Step(game))
      return;
    auto ask = [&](size_t index) {
      next = index;
      count = 0;
      phase = Loading;
      if (next == levels.size())
        game.m_iQuit = 1;
      else
        GetLevelHandler().LoadLevel(levels[next].c_str(), true, false);
    };
    if (phase == Waiting)
    {
      if (ShowsTheStartScreen(game))
        ask(0);
      return;
    }
    if (next >= levels.size())
      return;
    if (phase == Loading)
    {
      const CLevel* level = GetGameState().m_spCurrentLevel.get();
      if (level && level->m_sName == levels[next] && level->m_iActivityState == kLevelCurrent && !game.m_bLoadScreen &&
          !GetLevelHandler().m_bLevelLoadFrame)
      {
        played.push_back(levels[next]);
        phase = Playing;
        count = 0;
      }
      else if (++count > kLoadLimit)
        ask(next + 1);
      return;
    }
    // The screens as their buttons open them (the editor holds the keys):
    // the inventory holding an item, then the map.
    CKestrune_Inventory& inventory = GetKestruneUI().m_Inventory;
    ++count;
    if (count == 5 && !GetItemList().Find("bell"))
      GetItemList().Add("bell");
    if (count == 10)
      inventory.Open(false);
    if (count == 40)
    {
      inventories += inventory.IsFullyOpen() ? 1 : 0;
      inventory.Close();
    }
    if (count == 62)
      GetKestruneMap().Open();
    if (count == 100)
    {
      maps += GetKestruneMap().IsOpening() ? 1 : 0;
      GetKestruneMap().Close(0);
    }
    if (count >= kPlay)
      ask(next + 1);
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran, true);
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(played, levels) << "levels that never became current are missing";
  EXPECT_GT(inventories, 0) << "the inventory never opened";
  EXPECT_GT(maps, 0) << "the map never opened";
  EXPECT_EQ(SampleHarness::LinesWith(log, {"Failed to load image", "Failed to load fx system '", "is in no loaded bank", "LuaError: ",
                            "unsnapped bounds"}),
            "");
  EXPECT_TRUE(messages.empty()) << messages.front();
}

namespace
{
// The table's painted picture: level pixels x -800..800, y -450..450.
constexpr float kTableArtHalfWidth = 800.0f, kTableArtHalfHeight = 450.0f;
constexpr int32_t kTableFocusId = 40;

// The level rectangle the camera shows: left, top, right, bottom.
std::vector<float> ShownRect()
{
  CVector3 view{0.0f, 0.0f, 0.0f};
  GetGameState().m_Camera.GetView(view, true);
  const float w = static_cast<float>(g_GameServices.m_iDisplayWidth), h = static_cast<float>(g_GameServices.m_iDisplayHeight);
  return {view.x / view.z, view.y / view.z, (view.x + w) / view.z, (view.y + h) / view.z};
}
} // namespace

// The ember gate filled in play: its camera focus takes the view to the
// gate pocket for a short while and back, never showing past the table's
// painted picture. Its screenshot is the table's art all over: no dark
// void at an edge and no bare white slab anywhere.
TEST(SampleWorldScreenshot, TheGateFocusFramesThePocketInsideTheTablesArt)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen), "") << "the sample tree as the run command makes it";
  constexpr int kOpenPass = 30, kShotAfter = 45, kMaxFocusPasses = 4 * 60;
  int focusPasses = 0, openedAt = -1, endedAt = -1;
  bool shotTaken = false;
  std::vector<float> widest{1e9f, 1e9f, -1e9f, -1e9f};
  CVector2 focusCentre{0.0f, 0.0f};
  CTablePasses world(6000);
  CSampleWorldSystem* system = new CSampleWorldSystem(kShotSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    // What the loader was asked for arrives in the next pass, however busy
    // the machine: the pocket's pictures are there when the view reaches it,
    // and the level's objects draw the same random numbers on every run.
    WaitForTheLoader();
    if (!world.Step(game))
      return;
    const int passes = world.m_iPasses;
    CLevel* level = RunningLevel(kTableLevel);
    auto* focus = level ? dynamic_cast<CObject_Camera_Focus*>(level->FindById(kTableFocusId, true)) : nullptr;
    if (!focus)
      return;
    if (passes == kOpenPass)
    {
      // Two embers fill the gate, as two broken stones do.
      auto* gate = dynamic_cast<CObject_Link_Gate*>(level->FindById(kTableGateId, true));
      if (gate)
        for (int i = 0; i < 2; ++i)
          gate->ReceiveEmber();
      openedAt = passes;
    }
    if (openedAt >= 0 && endedAt < 0)
    {
      if (focus->IsRunning() || passes == openedAt)
      {
        ++focusPasses;
        // Once the view has gone over to the focus.
        if (passes - openedAt > focus->m_iTransitionTicks + 2)
        {
          const std::vector<float> shown = ShownRect();
          widest = {std::min(widest[0], shown[0]), std::min(widest[1], shown[1]), std::max(widest[2], shown[2]),
                    std::max(widest[3], shown[3])};
        }
        if (passes == openedAt + kShotAfter)
        {
          shotTaken = true;
          focusCentre = CVector2{static_cast<float>(focus->m_iX), static_cast<float>(focus->m_iY)};
          game.m_pSystem->Command(kCommandScreenshot, nullptr);
        }
      }
      else
        endedAt = passes;
    }
    if (endedAt >= 0 || passes > kOpenPass + kMaxFocusPasses + 60)
      game.m_iQuit = 1;
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  ASSERT_GE(openedAt, 0) << "the table never ran\n" << log;
  ASSERT_TRUE(shotTaken) << "the focus ended before its screenshot";
  EXPECT_GE(endedAt, 0) << "the focus never gave the view back";
  EXPECT_LE(focusPasses, kMaxFocusPasses) << "frames the focus held the view";
  EXPECT_GE(widest[0], -kTableArtHalfWidth) << "shown left of the art";
  EXPECT_GE(widest[1], -kTableArtHalfHeight) << "shown above the art";
  EXPECT_LE(widest[2], kTableArtHalfWidth) << "shown right of the art";
  EXPECT_LE(widest[3], kTableArtHalfHeight) << "shown below the art";
  EXPECT_LT(std::hypot(0.5f * (widest[0] + widest[2]) - focusCentre.x, 0.5f * (widest[1] + widest[3]) - focusCentre.y),
            400.0f)
    << "the view is not about the focus";

  std::vector<CImageBase> shots(1);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "focus_", shots), "");
  const CImageBase& shot = shots[0];
  ASSERT_GT(shot.m_iWidth, 64);
  // Each edge strip shows painted art, in many colours, not the smooth
  // void past it; and no bare white (all channels over 235) anywhere.
  auto colours = [&](int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> seen;
    for (int y = y0; y < y1; y += 2)
      for (int x = x0; x < x1; x += 2)
        seen.push_back(shot.GetPixel(x, y) & 0xF0F0F0u);
    std::sort(seen.begin(), seen.end());
    return std::unique(seen.begin(), seen.end()) - seen.begin();
  };
  auto white = [&] {
    int count = 0, of = 0;
    for (int y = 0; y < shot.m_iHeight; y += 2)
      for (int x = 0; x < shot.m_iWidth; x += 2, ++count)
      {
        const uint32_t c = shot.GetPixel(x, y);
        of += ((c >> 16) & 0xFF) > 235 && ((c >> 8) & 0xFF) > 235 && (c & 0xFF) > 235;
      }
    return static_cast<float>(of) / static_cast<float>(count);
  };
  const int w = shot.m_iWidth, h = shot.m_iHeight, edge = w / 16;
  const int strips[4][4] = {{0, 0, edge, h}, {w - edge, 0, w, h}, {0, 0, w, edge}, {0, h - edge, w, h}};
  for (const auto& s : strips)
    EXPECT_GT(colours(s[0], s[1], s[2], s[3]), 30) << "the void at the edge " << s[0] << "," << s[1];
  EXPECT_LT(white(), 0.01f) << "a bare white slab in the frame";
}

namespace
{
constexpr int kIdleWarmUpPasses = 120;
constexpr int kIdleCountedPasses = 120;

// The software GL driver compiles a shader variant the first time a draw
// state is used, which may fall late in a level's run: its compiler's heap
// is the driver's, not the frame's.
constexpr const char* kDriverCompiles[] = {"llvm::", "LLVM", "_dri.so", "libgallium"};

struct CIdleCount
{
  const char* m_pLevel;
  bool m_bCounted = false;
  size_t m_uAllocations = 0;
  std::string m_sWhere;
};
} // namespace

// At rest the program's main thread takes nothing from the heap: 120 passes
// of its loop on the running start screen (its falling leaves), then as many
// on the table and on the hillside (its smoke and fireflies), each counted
// once its level has run a while. Only the main thread is counted (the sound
// engine mixes on its own); effects spawned and played in those passes are
// counted whole, the first of each kind too: the pools were sized for them
// when their levels started.
TEST(SampleWorldIdleFrame, SteadyPassesOnTheStartScreenAndTheTableAllocateNothingOnTheMainThread)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "a sanitizer owns operator new: nothing can be counted";
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen, kWorldOnlyRenderSize), "")
    << "the sample tree as the run command makes it";
  CIdleCount counts[] = {{kStartScreen, false, 0, {}}, {kTableLevel, false, 0, {}}, {kStartNeighbour, false, 0, {}}};
  size_t counting = 0;
  int passes = 0, allPasses = 0;
  CSampleWorldSystem* system = new CSampleWorldSystem(kWorldOnlySize);
  CMainMenuPass menu;
  // The objects, the HUD and the sound handler read the frame through the
  // services: it must move with the application's.
  int32_t firstFrame = -1, lastFrame = -1, framesApart = 0;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 20000)
      game.m_iQuit = 1;
    lastFrame = game.m_iFrameCounter.load();
    firstFrame = firstFrame < 0 ? lastFrame : firstFrame;
    framesApart += g_GameServices.m_iFrameNumber != lastFrame ? 1 : 0;
    if (!menu.Step(game))
      return;
    if (counting == std::size(counts))
      return;
    CIdleCount& count = counts[counting];
    if (passes == 0 && (!RunningLevel(count.m_pLevel) || game.m_bLoadScreen || GetLevelHandler().m_bLevelLoadFrame))
      return;
    // At rest means nothing is still loading: a neighbour (or a level one
    // simulates) that arrives late on a slow machine starts its objects and
    // scripts in that pass, so warm-up and count begin again after it.
    if (SampleWorldSettling())
    {
      if (passes >= kIdleWarmUpPasses)
        StopCountingAllocations();
      passes = 0;
      return;
    }
    if (++passes == kIdleWarmUpPasses)
      StartCountingAllocations();
    if (passes < kIdleWarmUpPasses + kIdleCountedPasses)
      return;
    StopCountingAllocations();
    count.m_uAllocations = CountedAllocationsOutside(
      {kDriverCompiles[0], kDriverCompiles[1], kDriverCompiles[2], kDriverCompiles[3]});
    count.m_sWhere = DescribeCountedAllocations();
    count.m_bCounted = true;
    passes = 0;
    if (++counting < std::size(counts))
      GetLevelHandler().LoadLevel(counts[counting].m_pLevel, true, false);
    else
      game.m_iQuit = 1;
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  StopCountingAllocations();
  ASSERT_TRUE(ran) << log;
  EXPECT_GT(lastFrame - firstFrame, kIdleCountedPasses);
  EXPECT_EQ(framesApart, 0) << "passes whose services' frame number was not the application's";
  for (const CIdleCount& count : counts)
  {
    ASSERT_TRUE(count.m_bCounted) << count.m_pLevel << " never ran with its ball\n" << log;
    EXPECT_EQ(count.m_uAllocations, 0u) << "on " << count.m_pLevel << ", the first of them:\n" << count.m_sWhere;
  }
}

namespace
{
constexpr int32_t kWayOutCheckpointId = 1502;
constexpr int32_t kSavedFruit = 7;

// The way out's checkpoint on the start screen; without it the test fails
// and the program ends.
const CObject* WayOutCheckpoint(CKestrune& game, CLevel& level)
{
  const CObject* checkpoint = level.FindById(kWayOutCheckpointId, true);
  if (!checkpoint)
  {
    ADD_FAILURE() << "no checkpoint " << kWayOutCheckpointId << " on the start screen";
    game.m_iQuit = 1;
  }
  return checkpoint;
}

// The ball set down at rest on a point: the contact is the physics step's.
void SetBallDown(CLevel& level, CVector2 at)
{
  b2Body* ball = level.m_pMainBall->m_pBody;
  ball->SetTransform(b2Vec2{at.x / kPixelsPerMetre, at.y / kPixelsPerMetre}, 0.0f);
  ball->SetLinearVelocity(b2Vec2{0.0f, 0.0f});
}

bool SlotFilesThere(const CTestWorkingDir& dir, int slot)
{
  const std::string base = dir.Path("xdg/Hollowbeck/Marrowpine/") + std::to_string(slot);
  return std::filesystem::exists(base + ".save") && std::filesystem::exists(base + ".map") &&
         std::filesystem::exists(base + ".trail");
}

CUI_TreeSelectItem* FocusedItem() { return dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get()); }

CInputEvent PressedKey(uint8_t key) { return SampleHarness::KeyDown(key); }
} // namespace

// A new game through the main menu writes nothing while the menu shows;
// the ball reaching the checkpoint past Mossle's gate saves slot 0's three
// files with the saving indicator up; Escape, "Exit to main menu" brings
// the main menu back with "Continue" first, and continuing puts the ball at
// that checkpoint with the fruit and the items it held.
TEST(SampleWorldSaveFlow, ACheckpointSavesTheNewGamesSlotAndContinueBringsTheBallBackThere)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, "", kWorldOnlyRenderSize), "") << "the sample tree as the run command makes it";
  // The item list outlives a program run.
  GetItemList() = CItemList();

  enum Phase { Menu, Place, Saved, Paused, MainAgain, Continued, Done };
  Phase phase = Menu;
  int allPasses = 0, inPhase = 0;
  bool filesDuringMenu = false, indicatorShown = false;
  int32_t indicatorBefore = 0;
  std::string firstEntry, savedText;
  int32_t fruitAfterQuit = -1, fruitAfterContinue = -1;
  bool walletAfterQuit = true, walletAfterContinue = false;
  std::string continuedLevel;
  float continuedDistance = 1e9f;
  CVector2 checkpointAt{0.0f, 0.0f};
  CMainMenuPass newGame, continueGame;
  CSampleWorldSystem* system = new CSampleWorldSystem(kWorldOnlySize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 6000)
      game.m_iQuit = 1;
    WaitForTheLoader();
    ++inPhase;
    auto next = [&](Phase to) {
      phase = to;
      inPhase = 0;
    };
    switch (phase)
    {
    case Menu:
      filesDuringMenu = filesDuringMenu || std::filesystem::exists(dir.Path("xdg/Hollowbeck/Marrowpine/0.save"));
      if (newGame.Step(game) && RunningStartScreen())
        next(Place);
      return;
    case Place:
    {
      CLevel* level = RunningStartScreen();
      if (!level || inPhase < 30)
        return;
      const CObject* checkpoint = WayOutCheckpoint(game, *level);
      if (!checkpoint)
        return;
      checkpointAt = CVector2{static_cast<float>(checkpoint->m_iX), static_cast<float>(checkpoint->m_iY)};
      GetProgress().m_iFruit = kSavedFruit;
      GetItemList().Add("wallet");
      indicatorBefore = game.m_Config.m_iSavingIndicatorFrame;
      SetBallDown(*level, checkpointAt);
      next(Saved);
      return;
    }
    case Saved:
      indicatorShown = indicatorShown || game.m_Config.m_iSavingIndicatorFrame != indicatorBefore;
      if (!SlotFilesThere(dir, 0) || GetGameState().m_SaveState.IsRunning())
      {
        if (inPhase > 600)
          game.m_iQuit = 1;
        return;
      }
      savedText = CTestWorkingDir::Get("xdg/Hollowbeck/Marrowpine/0.save");
      game.OnInputEvent(PressedKey(KEY_ESCAPE));
      next(Paused);
      return;
    case Paused:
      if (inPhase < 10)
        return;
      for (int i = 0; i < 12 && FocusedItem() && FocusedItem()->m_sCommand != "quittomain"; ++i)
        game.OnInputEvent(PressedKey(KEY_DOWN));
      game.OnInputEvent(PressedKey(KEY_ENTER));
      next(MainAgain);
      return;
    case MainAgain:
    {
      const CKestrune_PauseMenu& menu = GetPauseMenu();
      if (inPhase < 30 || !menu.m_bMainMenuMode || !menu.IsOpen())
      {
        if (inPhase > 600)
          game.m_iQuit = 1;
        return;
      }
      CUI_TreeSelectItem* root = menu.m_Menu.RootItem();
      firstEntry = root->HasChildren() ? root->Child(0)->m_sLabel : "";
      fruitAfterQuit = GetProgress().m_iFruit;
      walletAfterQuit = GetItemList().Find("wallet") != nullptr;
      next(Continued);
      return;
    }
    case Continued:
    {
      if (!continueGame.Step(game))
        return;
      CLevel* level = GetGameState().m_spCurrentLevel.get();
      if (inPhase < 20 || !level || !level->m_pMainBall || !level->m_pMainBall->m_pBody)
        return;
      continuedLevel = level->m_sName;
      const b2Vec2 at = level->m_pMainBall->m_pBody->GetPosition();
      continuedDistance = std::hypot(at.x * kPixelsPerMetre - checkpointAt.x, at.y * kPixelsPerMetre - checkpointAt.y);
      fruitAfterContinue = GetProgress().m_iFruit;
      walletAfterContinue = GetItemList().Find("wallet") != nullptr;
      next(Done);
      game.m_iQuit = 1;
      return;
    }
    case Done:
      return;
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  ASSERT_EQ(phase, Done) << "stopped in phase " << phase << "\n" << log;
  EXPECT_FALSE(filesDuringMenu) << "a slot was written before the game started";
  EXPECT_TRUE(indicatorShown) << "the saving indicator did not start";
  rapidjson::Document saved;
  saved.Parse(savedText.c_str());
  ASSERT_TRUE(saved.IsObject() && saved.HasMember("_global")) << savedText;
  const rapidjson::Value& global = saved["_global"];
  EXPECT_EQ(std::string(global["level"].GetString()), kStartScreen);
  EXPECT_EQ(global["spawner"].GetInt(), kWayOutCheckpointId);
  EXPECT_EQ(global["fruit"].GetInt(), kSavedFruit);
  EXPECT_EQ(CTestWorkingDir::Get("xdg/Hollowbeck/Marrowpine/0.map").size(), 16u + 192u * 102u);
  EXPECT_EQ(firstEntry, "Continue");
  EXPECT_EQ(fruitAfterQuit, 0) << "the start screen keeps nothing of the game left";
  EXPECT_EQ(continuedLevel, kStartScreen);
  EXPECT_LT(continuedDistance, 80.0f) << "the ball is not back at the checkpoint";
  EXPECT_EQ(fruitAfterContinue, kSavedFruit);
  EXPECT_FALSE(walletAfterQuit) << "the start screen keeps the game's items";
  EXPECT_TRUE(walletAfterContinue) << "the save's items did not come back";
  EXPECT_NE(savedText.find("\"wallet\""), std::string::npos) << "the items are not in the save";
}

// The checkpoint's save starts the saving indicator and the player pauses at
// once: on the paused frames the indicator shows its whole word, and 120
// frames after the save started it is gone although the pause menu stays.
TEST(SampleWorldSaveFlow, TheSavingIndicatorOfACheckpointShowsWholeWhilePausedAndGoesAfterItsTime)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen, "640,360", true), "") << "the sample tree as the run command makes it";
  GetItemList() = CItemList();

  // Frames after the save's start at which the program takes a screenshot.
  constexpr int32_t kShown = 40, kGone = 140;
  enum Phase { Menu, Place, Saving, Paused, Done };
  Phase phase = Menu;
  int allPasses = 0, inPhase = 0;
  int32_t indicatorBefore = 0, start = 0, imageWidth = 0, startAfter = -1;
  bool pausedAtShots = true;
  CMainMenuPass newGame;
  CSampleWorldSystem* system = new CSampleWorldSystem(CIntPoint{640, 360});
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 6000)
      game.m_iQuit = 1;
    WaitForTheLoader();
    ++inPhase;
    auto next = [&](Phase to) {
      phase = to;
      inPhase = 0;
    };
    // The frame about to be drawn, counted from the save's start.
    const int32_t d = game.m_iFrameCounter.load() + 1 - start;
    switch (phase)
    {
    case Menu:
      if (newGame.Step(game) && RunningStartScreen())
        next(Place);
      return;
    case Place:
    {
      CLevel* level = RunningStartScreen();
      if (!level || inPhase < 30)
        return;
      const CObject* checkpoint = WayOutCheckpoint(game, *level);
      if (!checkpoint)
        return;
      indicatorBefore = game.m_Config.m_iSavingIndicatorFrame;
      SetBallDown(*level, CVector2{static_cast<float>(checkpoint->m_iX), static_cast<float>(checkpoint->m_iY)});
      next(Saving);
      return;
    }
    case Saving:
      if (game.m_Config.m_iSavingIndicatorFrame == indicatorBefore)
      {
        if (inPhase > 600)
          game.m_iQuit = 1;
        return;
      }
      start = game.m_Config.m_iSavingIndicatorFrame;
      game.OnInputEvent(PressedKey(KEY_ESCAPE));
      next(Paused);
      return;
    case Paused:
      if (d == kShown || d == kGone)
      {
        pausedAtShots = pausedAtShots && game.m_Config.m_bPaused && GetPauseMenu().IsOpen();
        game.m_pSystem->Command(kCommandScreenshot, nullptr);
      }
      if (d == kShown + 1)
        imageWidth = GetHud().m_Saving.m_Image.m_iWidth;
      if (d == kGone + 1)
      {
        startAfter = game.m_Config.m_iSavingIndicatorFrame;
        next(Done);
        game.m_iQuit = 1;
      }
      if (inPhase > 600)
        game.m_iQuit = 1;
      return;
    case Done:
      return;
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  ASSERT_EQ(phase, Done) << "stopped in phase " << phase << "\n" << log;
  EXPECT_TRUE(pausedAtShots) << "the pause menu was not up at the screenshots";
  EXPECT_EQ(startAfter, 0) << "the indicator did not end while paused";
  std::vector<CImageBase> shots(2);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "saving_", shots), "") << log;
  const CImageBase &shown = shots[0], &gone = shots[1];
  ASSERT_EQ(shown.m_iWidth, 640);
  ASSERT_EQ(gone.m_iWidth, 640);
  // The world stands still while paused: what differs in the rows of the
  // indicator's text (below its icon, top at 1080 - 92) is the word.
  auto pixel = [](const CImageBase& shot, int x, int y) { return shot.GetPixel(x, y) & 0xFFFFFFu; };
  int left = 640, right = -1;
  for (int y = 360 - 92 / 3 + 1; y < 360; ++y)
    for (int x = 320; x < 640; ++x)
      if (pixel(shown, x, y) != pixel(gone, x, y))
      {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GT(imageWidth, 0);
  EXPECT_NEAR(right - left + 1, imageWidth / 3, 3) << "the word drawn from " << left << " to " << right;
  // Centred under the icon at 165 of 1080 from the right edge.
  EXPECT_NEAR((left + right) / 2, 640 - 55, 3);
}

// The table's ember door, full, sends the ball to its teleport destination,
// where the table's cannon (shut until then, so a ball rolling in from the
// start screen passes it) catches it: the cannon is in the camera's view,
// and the use key lets the ball out onto the table, where it rolls into the
// playfield and stays inside the table's bounds. A ball put below the
// table, where no level lies, drains and comes back at the table's spawner.
TEST(SampleWorldLevels, TheTablesCannonIsOnScreenAndLetsTheBallOutOntoTheTable)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen), "") << "the sample tree as the run command makes it";
  constexpr int kSettle = 60, kCatchLimit = 300, kHeld = 40, kAfter = 5 * 60, kLost = 60;
  enum { Settling, Catching, Holding, After, Lost, Done } phase = Settling;
  bool caught = false, shutBefore = false, onScreen = false, inPlayfield = false;
  std::string lostAt;
  CIntPoint spawner{0, 0};
  std::string left;
  CTablePasses world(6000);
  CSampleWorldSystem* system = new CSampleWorldSystem(kShotSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (!world.Step(game))
      return;
    int& inPhase = world.m_iInPhase;
    CLevel* table = RunningLevel(kTableLevel);
    auto* cannon = table ? dynamic_cast<CObject_Special_Beeline*>(table->FindById(kTableCannonId, true)) : nullptr;
    auto* door = table ? table->FindById(kTableDoorId, true) : nullptr;
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    const b2Body* body = level && level->m_pMainBall ? level->m_pMainBall->m_pBody : nullptr;
    switch (phase)
    {
    case Settling:
      if (inPhase >= kSettle && cannon && door)
      {
        shutBefore = cannon->IsDisabled();
        door->FireOutput("onfull", 0, 0, level->m_pMainBall);
        phase = Catching;
        inPhase = 0;
      }
      break;
    case Catching:
      if ((cannon && cannon->HoldsMainBall()) || inPhase > kCatchLimit)
      {
        caught = cannon && cannon->HoldsMainBall();
        phase = caught ? Holding : Done;
        inPhase = 0;
      }
      break;
    case Holding:
      if (inPhase == kHeld)
      {
        const std::vector<float> shown = ShownRect();
        const CVector2 muzzle = cannon->GetMuzzlePoint();
        onScreen = cannon->m_iX > shown[0] && cannon->m_iX < shown[2] && cannon->m_iY > shown[1] &&
                   muzzle.y < shown[3];
        game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_ENTER));
        game.OnInputEvent(Key(CInputEvent::KeyUp, KEY_ENTER));
        phase = After;
        inPhase = 0;
      }
      break;
    case After:
      if (body && left.empty())
      {
        const float x = body->GetPosition().x * kPixelsPerMetre, y = body->GetPosition().y * kPixelsPerMetre;
        if (level != table || !table->ContainsPoint(CVector2{x, y}))
          left = std::to_string(x) + "," + std::to_string(y) + " in " + (level ? level->m_sName : "none");
        // Past the one-way wall at the table's right, inside its frame.
        if (x < 500.0f && y > -300.0f)
          inPlayfield = true;
      }
      if (inPhase >= kAfter && level && level->m_pMainBall)
      {
        if (CObject* found = table ? table->FindDefaultBallSpawner(CVector2{700.0f, 700.0f}) : nullptr)
          spawner = CIntPoint{found->m_iX, found->m_iY};
        static_cast<CObject_Ball*>(level->m_pMainBall)->Teleport(CVector2{700.0f, 700.0f}, 0.0f);
        phase = Lost;
        inPhase = 0;
      }
      break;
    case Lost:
      if (inPhase >= kLost)
      {
        if (body)
          lostAt = std::string(level->m_sName) + " " + std::to_string(std::lround(body->GetPosition().x * kPixelsPerMetre)) +
                   "," + std::to_string(std::lround(body->GetPosition().y * kPixelsPerMetre));
        phase = Done;
      }
      break;
    case Done:
      game.m_iQuit = 1;
      break;
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(lostAt.substr(0, lostAt.find(' ')), kTableLevel) << lostAt;
  CVector2 at{0.0f, 0.0f};
  ASSERT_EQ(sscanf(lostAt.c_str() + lostAt.find(' ') + 1, "%f,%f", &at.x, &at.y), 2) << lostAt;
  EXPECT_LT(std::hypot(at.x - static_cast<float>(spawner.x), at.y - static_cast<float>(spawner.y)), 200.0f)
    << "the ball below the table is at " << lostAt << ", not back at the spawner " << spawner.x << "," << spawner.y;
  EXPECT_NE(log.find("The ball left every level"), std::string::npos);
  EXPECT_TRUE(shutBefore) << "the cannon waits shut for the door";
  ASSERT_TRUE(caught) << "the cannon never caught the ball the door sent\n" << log;
  EXPECT_TRUE(onScreen) << "the cannon is out of the camera's view";
  EXPECT_EQ(left, "") << "the ball let out left the table";
  EXPECT_TRUE(inPlayfield) << "the ball let out never reached the playfield";
}
