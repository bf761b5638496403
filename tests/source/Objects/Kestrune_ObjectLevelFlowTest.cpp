/*
 * Checks the objects that steer levels at run time: load events, level triggers, a second level
 * simulated beside the current one, forced level changes, ability locks and dialog events. The
 * fixture gives the current level a working folder and a resource handler of its own; tests then
 * send inputs to objects by id and step frames. Impulses addressed to id 99 are counted by a
 * recorder, while refusals are read from the log tail, which is cleared just before the step under
 * test. Levels load on another thread, so a side level must reach its loaded state before its
 * objects are read, and it ticks only after InitLoadedLevels has started it.
 */
#include "Objects/Kestrune_ObjectLevelFlow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_LevelHandler.h"
#include "../MapAreaTestUtil.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "LockTestFixture.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_Dialog.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr const char kSideLevel[] = "levelflow_side";

// Returns the whole fixture as raw bytes. A file that can't be opened gives an empty string and no
// error here, so a wrong name shows up only when the level is loaded.
std::string FixtureText(const std::string& name)
{
  std::ifstream file(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/levels/" + name + "/level.json",
                     std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Polls up to 5000 times with a sleep of at least 1 ms between looks, so it gives up after five
// seconds or more. The state is read once more for the result, which lets a change during the last
// sleep count. A state that is passed through quickly can slip between two looks, so wait only for
// one that lasts.
bool WaitForLoadState(const CLevel& level, int32_t state)
{
  for (int i = 0; i < 5000 && level.GetLoadState() != state; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return level.GetLoadState() == state;
}

// A level that loads without any file.
class CFileLessLevel : public CLevel
{
public:
  // Reports success without touching the disk, so a test can register a level under a name that
  // has no level.json.
  bool Load() override { return true; }
};

// The recorder that also runs a probe when an input arrives.
class CProbingRecorder : public CImpulseRecorder
{
public:
  // The probe runs before the base class records the input, so it sees the world at the moment of
  // arrival while the recorder's count is still the old one. The input itself is passed on
  // unchanged.
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override
  {
    if (m_fnProbe)
      m_fnProbe(input);
    return CImpulseRecorder::HandleInput(input, data1, data2, origin, allowed);
  }
  // Empty until a test sets it. A probe that captures a test's locals by reference is valid only
  // as long as the test body runs.
  std::function<void(const char*)> m_fnProbe;
};

// The fixture level current in the game state and stepped by the game step,
// in a working folder of its own with a resource handler whose loader reads
// the side level of the fixtures.
class LevelFlowTest : public LevelKindsTest
{
protected:
  void SetUp() override
  {
    // The base fixture comes first, then the working folder, then the side level's file inside it;
    // the handler whose loader reads that file is made last.
    LevelKindsTest::SetUp();
    m_System.m_bBatch = 1;
    m_pCwd = std::make_unique<CTestWorkingDir>();
    CTestWorkingDir::Put(std::string("data/levels/") + kSideLevel + "/level.json", FixtureText(kSideLevel));
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    // The services hold a plain pointer and m_pResources keeps the ownership, so TearDown has to
    // clear the pointer before it destroys the handler.
    g_GameServices.m_pResourceHandler = m_pResources.get();
    // The save and the item list live in global game state and outlast a test, so both start empty
    // here and are emptied again in TearDown.
    GetGameState().m_SaveState.ClearLevelStates();
    GetItemList() = CItemList();
    GetItemList().Refresh();
  }

  void TearDown() override
  {
    // Ends the editor hold before anything is destroyed: a test that stopped halfway may have left
    // the loader thread waiting inside a load.
    g_iEditorPauseControl = kEditorPauseOff;
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    m_Level.m_spMapLevel.reset();
    // The area belongs to the map that m_spMap releases below, so the level must forget it first.
    m_Level.m_pMapArea = nullptr;
    // A fresh handler drops the nearby levels and the move requests, which may still name a ball
    // of the level just cleared.
    GetLevelHandler() = CLevelHandler();
    m_lKeep.clear();
    m_spMap.reset();
    GetGameState().m_SaveState.ClearLevelStates();
    GetItemList() = CItemList();
    GetItemList().Refresh();
    LevelKindsTest::TearDown();
    // Cleared only after the base TearDown, which therefore still finds a handler, and before the
    // handler itself is destroyed.
    g_GameServices.m_pResourceHandler = nullptr;
    m_pResources.reset();
    m_pCwd.reset();
  }

  // A world map holding one area for each level name, the fixture level on it.
  void MakeMap(std::initializer_list<const char*> levels)
  {
    m_spMap = std::make_shared<CLevel>();
    m_spMap->m_sName = "levelflow_map";
    int32_t id = 1;
    int32_t x = 0;
    for (const char* level : levels)
    {
      // Two names give area 1 at x 0 to 1000 and area 2 at x 2000 to 3000, both 600 high, so a gap
      // of 1000 keeps neighbours from touching.
      InstallMapArea(*m_spMap, CTestMapArea::Make(*m_spMap, id++, level, CIntRect{x, 0, x + 1000, 600}));
      x += 2000;
    }
    m_Level.m_spMapLevel = m_spMap;
  }

  // Like a normal load, but with the probing recorder as the target of the impulses and the level
  // named "levelflow_hub", the name MakeMap is given for its area.
  void LoadProbed(const std::string& objects)
  {
    m_spProbe = std::make_shared<CProbingRecorder>();
    // Both pointers share one object: counts are read through m_Recorder and the probe is set
    // through m_spProbe.
    m_Recorder = m_spProbe;
    ASSERT_NO_FATAL_FAILURE(LoadObjects("levelflow_hub", objects, m_Recorder, kImpulseRecorderId));
    // The level is a member of the fixture, so the shared pointer in the game state must not end
    // up deleting it.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }

  // False means either that no object has this id or that the object did not handle the input.
  // True only says it was handled: a refused level name still returns true.
  bool Input(int32_t id, const char* input, bool allowed = true)
  {
    CObject* object = m_Level.FindById(id, true);
    return object && object->CallInput(input, 0, 0, nullptr, allowed);
  }

  // The counter of the side level.
  static int32_t SideCounter(CLevel& level)
  {
    // Object 4 of the side level is its counter. A missing object or one of another kind gives -1,
    // a value no test expects, so the comparison fails instead of crashing.
    auto* counter = dynamic_cast<CObject_Logic_Counter*>(level.FindById(4, true));
    return counter ? counter->m_iValue : -1;
  }

  // The loader thread stays inside the load of "blocker" until the hold
  // ends: every level requested meanwhile stays queued.
  void HoldLoader()
  {
    CTestWorkingDir::Put("data/levels/blocker/level.json", "{\"objects\": []}");
    // The hold must be in place before the level is requested, or the loader could be through with
    // it before anything waits.
    g_iEditorPauseControl = kEditorHold;
    // Kept in m_lKeep so that the blocking level is not let go while the loader is inside it.
    m_lKeep.push_back(GetLevelResource(m_pResources.get(), "blocker", false));
    // Only once "blocker" is really loading is the loader busy; before that a later request would
    // have no reason to stay queued. The assertion leaves just this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(WaitForLoadState(*m_lKeep.back(), kResourceLoading));
  }

  CSystem_Win32 m_System;
  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::unique_ptr<CKestrune_ResourceHandler> m_pResources;
  // Shared with the level's m_spMapLevel; TearDown releases both.
  std::shared_ptr<CLevel> m_spMap;
  std::shared_ptr<CProbingRecorder> m_spProbe;
  // Keeps levels alive that a test registers by plain pointer or requests from the handler, until
  // TearDown.
  std::vector<std::shared_ptr<CLevel>> m_lKeep;
};

// The object gets id 5, the id the tests send their inputs to. The second text differs only in
// ignore_save.
const char kSimulate[] = R"({"type":"logic_level_simulate","id":5,"pos":"0,0","level":"levelflow_side"})";
const char kSimulateIgnoringSave[] =
  R"({"type":"logic_level_simulate","id":5,"pos":"0,0","level":"levelflow_side","ignore_save":1})";
} // namespace

// Without a key nothing is limited, "+" joins alternatives, and when both keys are given both must
// match: the last row has the right mode, but platform 3 is not "pc". Mode "demo" does not cover
// the long demo. The platform numbers used here are 1 for "pc" and 20 for "switch".
TEST_F(LevelFlowTest, ALevelLoadObjectFiresOnLoadOnlyInItsGameModeAndOnItsPlatform)
{
  struct Case
  {
    const char* m_pKeys;
    int32_t m_iMode;
    int32_t m_iPlatform;
    bool m_bFires;
  };
  const Case cases[] = {
    {"", kGameModeDefault, 1, true},
    {"", kGameModeTest, 18, true},
    {R"(,"only_trigger_in_mode":"demo")", kGameModeDemo, 1, true},
    {R"(,"only_trigger_in_mode":"demo")", kGameModeDefault, 1, false},
    {R"(,"only_trigger_in_mode":"demo")", kGameModeDemoLong, 1, false},
    {R"(,"only_trigger_in_mode":"default+randomizer")", kGameModeRandomizer, 1, true},
    {R"(,"only_trigger_on_platform":"pc")", kGameModeDefault, 1, true},
    {R"(,"only_trigger_on_platform":"switch")", kGameModeDefault, 1, false},
    {R"(,"only_trigger_on_platform":"ps4+switch")", kGameModeDefault, 20, true},
    {R"(,"only_trigger_in_mode":"test","only_trigger_on_platform":"pc")", kGameModeTest, 3, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_pKeys) + " mode " + std::to_string(c.m_iMode) + " platform " +
                 std::to_string(c.m_iPlatform));
    // Mode and platform have to be set before the load, because "onload" fires during it. The
    // expected count is 1 in row after row, as LoadLevel starts the counting over.
    g_GameServices.m_iGameMode = c.m_iMode;
    m_System.m_iPlatform = c.m_iPlatform;
    LoadLevel(std::string(R"({"type":"logic_level_load","id":1,"pos":"0,0")") + c.m_pKeys +
              R"(,"impulse0":"onload,loaded,99"})");
    EXPECT_EQ(m_Recorder->Count("loaded"), c.m_bFires ? 1 : 0);
  }
  g_GameServices.m_iGameMode = kGameModeDefault;
  m_System.m_iPlatform = 1;
}

// Delivery goes to the level load objects of the level whether or not they list the trigger name;
// listing it only adds an output to choose from. A name that nothing answers is harmless in the
// game and logged in the editor.
TEST_F(LevelFlowTest, ALevelTriggerFiresOnEveryLevelLoadObjectAndAnUnknownOneIsReportedInTheEditor)
{
  LoadLevel(R"({"type":"logic_level_load","id":1,"pos":"0,0","level_trigger_0":"enable_bo",)"
            R"("impulse0":"onenable_bo,first,99"},)"
            R"({"type":"logic_level_load","id":2,"pos":"0,0","impulse0":"onenable_bo,second,99"})");
  auto* first = Find<CObject_Logic_LevelLoad>(1);
  ASSERT_TRUE(first);
  std::vector<std::string> outputs;
  first->ListOutputs(outputs);
  // "onenable_bo" appears twice: once as a fixed output and once for trigger 0. The list is not
  // freed of duplicates.
  EXPECT_EQ(outputs, (std::vector<std::string>{"onload", "onenable_bo", "ondisable_bo", "onenable_bo"}));

  LogTailClear();
  DeliverLevelTrigger(m_Level, "enable_bo");
  EXPECT_EQ(m_Recorder->Count("first"), 1);
  EXPECT_EQ(m_Recorder->Count("second"), 1) << "an object that does not list the name still fires it";
  EXPECT_EQ(LogTail().find("Failed to resolve"), std::string::npos);

  // The same unknown name is delivered twice, and only the pass with the editor enabled may log
  // it.
  for (const bool editor : {false, true})
  {
    g_GameServices.m_bEditorEnabled = editor;
    LogTailClear();
    DeliverLevelTrigger(m_Level, "open_gate");
    EXPECT_EQ(CountOccurrences(LogTail(), "Failed to resolve level-trigger 'open_gate' on level 'kinds'"), editor ? 1 : 0);
  }
  g_GameServices.m_bEditorEnabled = false;
}

// A trigger name becomes an output name and a map's request; one that no
// level file could be named by is refused where the level is built.
TEST_F(LevelFlowTest, ALevelTriggerNameTheLevelRulesRefuseIsReportedAndNeitherListedNorDelivered)
{
  // Long enough to break the level rules by length alone, where "../escape" breaks them by its
  // characters.
  const std::string longName(300, 'x');
  LogTailClear();
  LoadLevel(R"({"type":"logic_level_load","id":1,"pos":"0,0","level_trigger_0":"../escape",)"
            R"("level_trigger_1":")" + longName + R"(","level_trigger_2":"fine",)"
            R"("impulse0":"on../escape,escaped,99","impulse1":"onfine,fine,99"})");
  auto* load = Find<CObject_Logic_LevelLoad>(1);
  ASSERT_TRUE(load);
  EXPECT_EQ(CountOccurrences(LogTail(), "Level trigger '../escape' of 'kinds' refused"), 1);
  // One report for each of the two bad names and none for "fine".
  EXPECT_EQ(CountOccurrences(LogTail(), "refused: the level rules"), 2);
  std::vector<std::string> outputs;
  load->ListOutputs(outputs);
  // Refused triggers leave no gap: the output of trigger 2 directly follows the three fixed ones.
  EXPECT_EQ(outputs, (std::vector<std::string>{"onload", "onenable_bo", "ondisable_bo", "onfine"}));

  LogTailClear();
  // The object does carry an impulse on "on../escape", so a count of 0 shows that delivery checks
  // the name itself and does not rely on the check at load time.
  DeliverLevelTrigger(m_Level, "../escape");
  EXPECT_EQ(m_Recorder->Count("escaped"), 0);
  EXPECT_EQ(CountOccurrences(LogTail(), "Level trigger '../escape' for level 'kinds' refused"), 1);
  DeliverLevelTrigger(m_Level, "fine");
  EXPECT_EQ(m_Recorder->Count("fine"), 1);
}

// Follows one side level through its states: requested by start_simulate, set up once loaded,
// ticking after InitLoadedLevels, frozen by stop_simulate and resumed by a second start_simulate.
// The object holds the same level throughout.
TEST_F(LevelFlowTest, ASimulatedLevelTicksBesideTheCurrentOneOnceStartedAndFreezesOnStopSimulate)
{
  LoadLevel(kSimulate);
  auto* simulate = Find<CObject_Logic_LevelSimulate>(5);
  ASSERT_TRUE(simulate);
  EXPECT_TRUE(simulate->IsDisabled()) << "no level held";
  ASSERT_TRUE(Input(5, "start_simulate"));
  ASSERT_TRUE(simulate->m_spLevel);
  EXPECT_FALSE(simulate->IsDisabled());
  // The reference stays good because the object keeps holding the level, also while stopped.
  CLevel& side = *simulate->m_spLevel;
  // The loader thread fills the level; neither its activity state nor its objects may be read
  // before this wait succeeds.
  ASSERT_TRUE(WaitForLoadState(side, kResourceLoaded));
  EXPECT_EQ(side.m_iActivityState, kLevelSetUp);
  for (int i = 0; i < 20; ++i)
    Frame();
  EXPECT_EQ(SideCounter(side), 0) << "a level not yet started is not run";

  // The application starts the loaded levels; from then the game step runs it.
  m_pResources->InitLoadedLevels(&m_Level);
  ASSERT_GE(side.m_iActivityState, kLevelStarted);
  for (int i = 0; i < 60; ++i)
    Frame();
  const int32_t counted = SideCounter(side);
  // 60 frames at one count in 6 ticks make 10; 9 is allowed because the first period need not
  // begin with the first frame.
  EXPECT_GE(counted, 9) << "its countdown adds every 6 ticks";
  EXPECT_LE(counted, 10);

  ASSERT_TRUE(Input(5, "stop_simulate"));
  for (int i = 0; i < 60; ++i)
    Frame();
  EXPECT_EQ(SideCounter(side), counted) << "frozen";
  EXPECT_EQ(simulate->m_spLevel.get(), &side) << "still held";

  ASSERT_TRUE(Input(5, "start_simulate"));
  EXPECT_EQ(simulate->m_spLevel.get(), &side) << "the same level, not loaded again";
  // 12 frames span two periods of 6 ticks, enough for at least one more count.
  for (int i = 0; i < 12; ++i)
    Frame();
  EXPECT_GT(SideCounter(side), counted);
}

// Runs the same course twice, with and without ignore_save. The side level must have counted
// first, so that the stored number can be told from a fresh level's 0.
TEST_F(LevelFlowTest, UnloadStoresTheHeldLevelsObjectsUnlessIgnoreSaveAndLetsItGo)
{
  for (const bool ignore : {false, true})
  {
    SCOPED_TRACE(ignore ? "ignore_save" : "stored");
    // The storing pass runs first, so its saved state has to go before the second pass can show
    // that nothing was written.
    GetGameState().m_SaveState.ClearLevelStates();
    LoadLevel(ignore ? kSimulateIgnoringSave : kSimulate);
    auto* simulate = Find<CObject_Logic_LevelSimulate>(5);
    ASSERT_TRUE(simulate);
    ASSERT_TRUE(Input(5, "start_simulate"));
    // A weak pointer does not keep the level alive, so its expiry shows that the object held the
    // last reference.
    const std::weak_ptr<CLevel> watch = simulate->m_spLevel;
    ASSERT_TRUE(WaitForLoadState(*simulate->m_spLevel, kResourceLoaded));
    m_pResources->InitLoadedLevels(&m_Level);
    for (int i = 0; i < 30; ++i)
      Frame();
    const int32_t counted = SideCounter(*simulate->m_spLevel);
    ASSERT_GT(counted, 0);

    ASSERT_TRUE(Input(5, "unload"));
    EXPECT_FALSE(simulate->m_spLevel);
    EXPECT_EQ(simulate->m_bSimulate, 0);
    CSaveState& save = GetGameState().m_SaveState;
    if (ignore)
      EXPECT_FALSE(save.HasLevelState(kSideLevel));
    else
    {
      ASSERT_TRUE(save.HasLevelState(kSideLevel));
      const std::string saved = save.GetLevelStateText(kSideLevel);
      rapidjson::Document document;
      ASSERT_TRUE(JsonParseText(document, saved.data(), saved.size())) << saved;
      ASSERT_TRUE(document.HasMember("4") && document["4"].HasMember("counter")) << saved;
      // The saved state is keyed by object id, so the counter of object 4 is found under "4".
      EXPECT_EQ(document["4"]["counter"].GetInt(), counted) << saved;
    }
    EXPECT_TRUE(watch.expired()) << "let go";
  }
}

// Storing a level that the loader is still filling would read its objects
// from two threads, and its empty state would replace what the save holds.
TEST_F(LevelFlowTest, UnloadOfALevelStillLoadingLetsItGoWithoutStoringAnything)
{
  // The text is read back before the test because the save returns it in its own layout, with a
  // space after the colon; later comparisons need that form.
  GetGameState().m_SaveState.SetLevelStateText(kSideLevel, "{\"4\":{\"counter\":7}}");
  const std::string before = GetGameState().m_SaveState.GetLevelStateText(kSideLevel);
  ASSERT_NE(before.find("\"counter\": 7"), std::string::npos) << before;
  LoadLevel(kSimulate);
  // The loader is occupied before the side level is asked for, which pins that level in the queued
  // state for the rest of the test.
  ASSERT_NO_FATAL_FAILURE(HoldLoader());
  ASSERT_TRUE(Input(5, "start_simulate"));
  auto* simulate = Find<CObject_Logic_LevelSimulate>(5);
  ASSERT_TRUE(simulate && simulate->m_spLevel);
  EXPECT_EQ(simulate->m_spLevel->GetLoadState(), kResourceQueued);
  // One game step with the level held but still queued, so the unload is not the first thing that
  // meets it in this state.
  Frame();
  LogTailClear();
  ASSERT_TRUE(Input(5, "unload"));
  EXPECT_FALSE(simulate->m_spLevel);
  EXPECT_EQ(GetGameState().m_SaveState.GetLevelStateText(kSideLevel), before) << "the saved state stays";
  EXPECT_EQ(CountOccurrences(LogTail(), "Level 'levelflow_side' was let go while still loading"), 1);

  // Leaving the level is the same unload.
  ASSERT_TRUE(Input(5, "load"));
  ASSERT_TRUE(simulate->m_spLevel);
  simulate->OnLevelLeave();
  EXPECT_FALSE(simulate->m_spLevel);
  EXPECT_EQ(GetGameState().m_SaveState.GetLevelStateText(kSideLevel), before);
  g_iEditorPauseControl = kEditorPauseOff;
}

// The precached level is listed among the levels of the world once, however
// often it is asked for.
TEST_F(LevelFlowTest, PrecacheListsTheLevelInTheWorldOnceAndReportsALevelNotOnTheMap)
{
  // Object 5 names a level that the map has an area for, object 6 one that it lacks.
  LoadLevel(kSimulate + std::string(R"(,{"type":"logic_level_simulate","id":6,"pos":"0,0","level":"nowhere"})"));
  MakeMap({"levelflow_hub", kSideLevel});
  GetLevelHandler().m_lNearbyLevels.clear();
  ASSERT_TRUE(Input(5, "precache"));
  ASSERT_TRUE(Input(5, "precache"));
  ASSERT_EQ(GetLevelHandler().m_lNearbyLevels.size(), 1u);
  EXPECT_EQ(GetLevelHandler().m_lNearbyLevels[0].m_spLevel->m_sName, kSideLevel);
  EXPECT_TRUE(GetLevelHandler().m_lNearbyLevels[0].m_spLevel->m_bPrecache);

  LogTailClear();
  ASSERT_TRUE(Input(6, "precache"));
  EXPECT_EQ(CountOccurrences(LogTail(), "Tried to precache level 'nowhere' that does not exist on map"), 1);
  // The failed request adds no entry and leaves the earlier one in place.
  EXPECT_EQ(GetLevelHandler().m_lNearbyLevels.size(), 1u);
}

// The lock's catch starts in a physics contact, where the world is locked. The lock's impulses
// must arrive after the step, and change_level must leave exactly one move request that names the
// level and the ball.
TEST_F(LevelFlowTest, ChangeLevelSentFromInsideAContactIsCarriedOutAfterThePhysicsStep)
{
  auto west = std::make_shared<CFileLessLevel>();
  m_pResources->RegisterResource(west.get(), kKindLevel, "west", 0, true);
  m_lKeep.push_back(west);
  // Impulse 0 sends change_level and impulse 1 tells the recorder, so by the time the probe runs
  // the request is already listed.
  LoadProbed(R"({"type":"lock_basic","id":1,"pos":"0,0","duration":0,"impulse0":"onlock,change_level,5",)"
             R"("impulse1":"onlock,onlock,99"},)"
             R"({"type":"logic_force_change_level","id":5,"pos":"0,0","level_name":"west"})");
  MakeMap({"levelflow_hub", "west"});
  // Where the impulses of the catch arrive: inside the world's step or after it.
  int32_t requestsAtCatch = -1;
  // Both start values are the opposite of what is expected, so a probe that never ran makes the
  // test fail.
  bool lockedAtCatch = true;
  m_spProbe->m_fnProbe = [&](const char* input) {
    if (std::string(input) != "onlock")
      return;
    requestsAtCatch = static_cast<int32_t>(GetLevelHandler().m_lMoveRequests.size());
    lockedAtCatch = m_Level.IsWorldLocked();
  };
  GetLevelHandler().m_lMoveRequests.clear();
  // Placed 100 pixels before the lock and sent straight at it; the velocity is Box2D's and thus in
  // metres per second.
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -100.0f});
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 6.0f));
  ASSERT_TRUE(RunUntil("onlock", 20));
  EXPECT_FALSE(lockedAtCatch) << "the catch's impulses run after the step";
  EXPECT_EQ(requestsAtCatch, 1) << "the change came first, in impulse order";
  const CObjectAction* action = Find<CObject>(5)->GetDef().FindPlainAction("change_level");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->m_iDeferred, 1) << "waits in the queue while the world steps";
  ASSERT_EQ(GetLevelHandler().m_lMoveRequests.size(), 1u) << "carried out after it";
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_sLevel, "west");
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_pBall, ball);
  // The object and its level name are as before; only the allowed flag differs.
  EXPECT_FALSE(Input(5, "change_level", false)) << "a direct call is refused";
}

// The name goes to the map's areas and to the resource handler: a name no
// level file could carry is refused before either sees it.
TEST_F(LevelFlowTest, ChangeLevelRefusesANameTheLevelRulesRefuseWithAReport)
{
  for (const char* name : {"../escape", ""})
  {
    SCOPED_TRACE(name);
    // A level registered under the refused name, an area for it on the map and a ball in the
    // level: with everything else for a change present, only the check of the name can stop it.
    auto level = std::make_shared<CFileLessLevel>();
    m_pResources->RegisterResource(level.get(), kKindLevel, name, 0, true);
    m_lKeep.push_back(level);
    LoadLevel(std::string(R"({"type":"logic_force_change_level","id":5,"pos":"0,0","level_name":")") + name +
              "\"}");
    AddBall(m_Level, CVector2{0.0f, 0.0f});
    MakeMap({"levelflow_hub", name});
    GetLevelHandler().m_lMoveRequests.clear();
    LogTailClear();
    // The input counts as handled although the change is refused; the refusal shows in the empty
    // request list and in the log.
    ASSERT_TRUE(Input(5, "change_level"));
    EXPECT_TRUE(GetLevelHandler().m_lMoveRequests.empty());
    EXPECT_EQ(CountOccurrences(LogTail(), "change_level of 'kinds' refused the level name '" + std::string(name) + "'"),
              1);
  }
}

// Walks one ability through held at start, locked and unlocked again, and another through unlocked
// twice. An unlock output fires only when the ability is newly gained, and the item list and its
// bit mask must agree after each change.
TEST_F(LevelFlowTest, AnAbilityHandlerReportsHeldAbilitiesOnceAndLocksAndUnlocksThem)
{
  // Added before the load, because the handler reports held abilities at its first start.
  GetItemList().Add("abilities/map");
  LoadLevel(R"({"type":"logic_ability_handler","id":3,"pos":"0,0","impulse0":"onunlock_map,map,99",)"
            R"("impulse1":"onunlock_dive,dive,99"})");
  EXPECT_EQ(m_Recorder->Count("map"), 1) << "at the first start";
  m_Level.Enter();
  EXPECT_EQ(m_Recorder->Count("map"), 1) << "not again at the next entry";

  ASSERT_TRUE(Input(3, "unlock_dive"));
  EXPECT_GE(GetItemList().FindIndex("abilities/dive"), 0);
  // "dive" is bit 5 of the mask; "map", tested below, is bit 0.
  EXPECT_NE(GetItemList().m_uAbilityMask & (1u << 5), 0u);
  EXPECT_EQ(m_Recorder->Count("dive"), 1);
  ASSERT_TRUE(Input(3, "unlock_dive"));
  EXPECT_EQ(m_Recorder->Count("dive"), 1) << "already held: nothing added";
  EXPECT_EQ(GetItemList().Find("abilities/dive")->m_iCount, 1);

  // More than one is held now, which shows that locking removes the record and does not just count
  // it down by one.
  GetItemList().Add("abilities/map", 2);
  ASSERT_TRUE(Input(3, "lock_map"));
  EXPECT_LT(GetItemList().FindIndex("abilities/map"), 0) << "the whole record goes";
  EXPECT_EQ(GetItemList().m_uAbilityMask & 1u, 0u);
  ASSERT_TRUE(Input(3, "lock_map")) << "handled also when not held";
  ASSERT_TRUE(Input(3, "unlock_map"));
  EXPECT_EQ(m_Recorder->Count("map"), 2) << "gained again";
  // An input for an unknown ability is not handled at all, unlike locking one that is merely not
  // held.
  EXPECT_FALSE(Input(3, "unlock_flying")) << "no such ability";

  std::vector<std::string> inputs;
  Find<CObject>(3)->ListInputs(inputs);
  ASSERT_EQ(inputs.size(), 24u);
  EXPECT_EQ(inputs[0], "lock_map");
  EXPECT_EQ(inputs[23], "unlock_powerup");
}

// Each kind is read, written, read again and written again. The two written texts are compared,
// not the input, since the writer has a layout of its own.
TEST(LevelFlowKinds, TheKindsReadTheirKeysAndTheirOldTypeNamesOnlyInTheEditor)
{
  InitObjectDefs(false);
  struct Case
  {
    int32_t m_iKind;
    const char* m_pJson;
  };
  const Case cases[] = {
    {88, R"({"type":"logic_level_load","level_trigger_0":"enable_bo","level_trigger_9":"open",)"
         R"("only_trigger_in_mode":"demo+test","only_trigger_on_platform":"pc+switch"})"},
    {89, R"({"type":"logic_level_simulate","level":"meadow_far","ignore_save":1})"},
    {91, R"({"type":"logic_force_change_level","level_name":"meadow_west"})"},
    {90, R"({"type":"logic_ability_handler"})"},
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
  }
  std::shared_ptr<CObject> load = CreateObjectById(88, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*load, cases[0].m_pJson));
  const auto& l = static_cast<const CObject_Logic_LevelLoad&>(*load);
  // A mask has one bit for each number: "demo+test" gives bits 1 and 4, or 0x12, and "pc+switch"
  // gives bits 1 and 20, the platform numbers themselves.
  EXPECT_EQ(l.m_uModeMask, (1u << 1) | (1u << 4));
  EXPECT_EQ(l.m_uPlatformMask, (1u << 1) | (1u << 20));
  // The index comes from the key's number, so trigger 9 lands in slot 9 although 1 to 8 are not
  // given.
  EXPECT_EQ(l.m_asTriggers[9], "open");

  // The last argument is the editor flag: without it the old names create nothing, with it they
  // create the current kind.
  for (const char* type : {"levelstart", "logic_level_start"})
  {
    SCOPED_TRACE(type);
    rapidjson::Document document;
    const std::string text = std::string("{\"type\":\"") + type + "\"}";
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    EXPECT_FALSE(CreateObjectFromJson(document, nullptr, false));
    std::shared_ptr<CObject> object = CreateObjectFromJson(document, nullptr, true);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->m_iKind, kObjectKindLogicLevelLoad);
  }
}

// A dialog opened while its level is still being activated (a script run by
// the activation) is not yet a dialog of the current level. The level hears
// of dialogs the hero takes part in: he is out of the ball.
TEST_F(LevelFlowTest, ADialogTellsTheLevelInfoOnlyWhileItsLevelIsCurrent)
{
  LoadLevel(R"({"type":"levelinfo","id":1,"impulse0":"onbo_dialog,dialog,99"},)"
            R"({"type":"logic_script","id":60,"pos":"0,0","script":"function self.a()\r\nend\r\n"})");
  auto* script = Find<CObject_Script>(60);
  ASSERT_TRUE(script);
  for (const int32_t state : {kLevelCurrent, kLevelActivating, kLevelActive})
  {
    SCOPED_TRACE(state);
    m_Level.m_iActivityState = state;
    // The recorder keeps counting over the three rounds, so each round compares with its own
    // start.
    const int before = m_Recorder->Count("dialog");
    GetGameState().m_Hero.m_iState = CKestrune_Bo::State_Walk;
    CKestrune_Dialog dialog;
    dialog.Start(script, nullptr, "hello");
    EXPECT_EQ(m_Recorder->Count("dialog") - before, state == kLevelCurrent ? 1 : 0);
    // The hero enters the dialogue state in all three rounds; only the report to the level info
    // depends on the level's state.
    EXPECT_EQ(GetGameState().m_Hero.m_iState, CKestrune_Bo::State_Dialogue);
    // Puts the hero back inside and unlocks the ball, so that the next round does not inherit the
    // dialogue.
    GetGameState().m_Hero.m_iState = CKestrune_Bo::State_Inside;
    GetGameState().LockBall(false);
  }
  m_Level.m_iActivityState = kLevelCurrent;
}
