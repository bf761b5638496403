// The sample world's pond beside the pinball table, as shipped in
// data/levels/bumbleglen_pond: the table loads and simulates it, the use
// prompt at the table's spawner sends the ball there, and a ball rolling
// into the pond finds the dive ability and is sent back.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGuides.h"
#include "Objects/Kestrune_ObjectLevelFlow.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"

namespace
{
constexpr char kTable[] = "bumbleglen_table";
constexpr char kPond[] = "bumbleglen_pond";
// These ids must match the objects in the shipped level JSON: the first two are looked up in the
// table, the last two in the pond.
constexpr int32_t kTableSimulateId = 170, kTableUseId = 172, kPondLockId = 70, kPondArrowId = 61;

// Each test gets a temporary working directory holding copies of the shipped levels, plus fresh
// global game state. A test calls Enter to make a level current and place the ball, runs Frame as
// often as it needs, then reads the outcome from the level's objects, the item list or the level
// handler's move requests.
class SamplePondTest : public testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    g_GameServices.m_pResourceHandler = m_pResources.get();
    // The copies keep their relative path under the working directory, so m_pCwd has to exist
    // before this loop.
    for (const char* name : {kTable, kPond, "_main_map"})
    {
      const std::string path = std::string("data/levels/") + name + "/level.json";
      CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
    }
    // The item list is global. A dive ability left over from another test would satisfy the pond
    // test's check without the trigger having fired.
    GetItemList() = CItemList();
    GetItemList().Refresh();
    LogTailClear();
  }
  void TearDown() override
  {
    GetItemList() = CItemList();
    GetItemList().Refresh();
    // The handler and the game state are reset while the resource handler still exists, and the
    // working directory goes last.
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    m_pResources.reset();
    m_pCwd.reset();
  }

  static void Frame()
  {
    // The view is put back before each step, so no frame starts from one left by the frame before.
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    GetGameState().AdvanceGameTime(false);
    GetGameState().Step();
  }
  static CVector2 At(const CObject& ball)
  {
    const b2Vec2 p = ball.m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }
  // The level current with its main ball put at the point and velocity.
  CLevel* Enter(const char* name, const CVector2& at, const CVector2& velocity)
  {
    GetLevelHandler().LoadLevel(name, true, false);
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    // Success is judged by which level ended up current, so a failed load or a different level
    // gives null, which callers must assert on.
    if (!level || level->m_sName != name)
      return nullptr;
    CObject* ball = level->m_pMainBall;
    // A ball the level already has is reused; one is spawned only when there is none.
    if (!ball)
      ball = level->SpawnBall(at, nullptr, BallStyle_Main, true);
    if (!ball || !ball->m_pBody)
      return nullptr;
    static_cast<CObject_Ball*>(ball)->Teleport(at, 0.0f);
    // Set after the teleport so that this velocity is the one the ball starts with. It is given in
    // pixels per second, while Box2D works in metres.
    ball->m_pBody->SetLinearVelocity(b2Vec2(velocity.x * kMetresPerPixel, velocity.y * kMetresPerPixel));
    return level;
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::unique_ptr<CKestrune_ResourceHandler> m_pResources;
};
} // namespace

TEST_F(SamplePondTest, TheTableLoadsThePondAtItsStartAndRunsItBesideItself)
{
  CLevel* table = Enter(kTable, CVector2{110.0f, -385.0f}, CVector2{0.0f, 0.0f});
  ASSERT_TRUE(table);
  auto* simulate = dynamic_cast<CObject_Logic_LevelSimulate*>(table->FindById(kTableSimulateId, true));
  ASSERT_TRUE(simulate);
  ASSERT_TRUE(simulate->m_spLevel) << "held from the table's start";
  EXPECT_EQ(simulate->m_spLevel->m_sName, kPond);
  EXPECT_EQ(simulate->m_bSimulate, 1);
  // Polls up to 5000 times with sleeps of at least 1 ms, so a slow load gets five seconds or more
  // before the assert below fails. No game frame runs meanwhile.
  for (int i = 0; i < 5000 && simulate->m_spLevel->GetLoadState() != kResourceLoaded; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(simulate->m_spLevel->GetLoadState(), kResourceLoaded);
  m_pResources->InitLoadedLevels(table);
  EXPECT_EQ(simulate->GetSimulatedLevel(), simulate->m_spLevel.get()) << "run by the game step";
  for (int i = 0; i < 10; ++i)
    Frame();
  EXPECT_EQ(LogTail().find("Invalid impulse"), std::string::npos) << LogTail();
}

// The way there: the use prompt where the ball comes into play.
TEST_F(SamplePondTest, UsingThePromptAtTheTablesSpawnerSendsTheBallToThePond)
{
  CLevel* table = Enter(kTable, CVector2{110.0f, -385.0f}, CVector2{0.0f, 0.0f});
  ASSERT_TRUE(table);
  auto* prompt = dynamic_cast<CObject_Trigger_Use*>(table->FindById(kTableUseId, true));
  ASSERT_TRUE(prompt);
  // Emptied first, so the count of one below covers only what the prompt causes.
  GetLevelHandler().m_lMoveRequests.clear();
  prompt->OnUsePress();
  // Stops at the first request; if the press itself files it, no frame runs at all.
  for (int i = 0; i < 3 && GetLevelHandler().m_lMoveRequests.empty(); ++i)
    Frame();
  ASSERT_EQ(GetLevelHandler().m_lMoveRequests.size(), 1u);
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_sLevel, kPond);
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_pBall, table->m_pMainBall);
}

TEST_F(SamplePondTest, ABallRollingIntoThePondUnlocksDiveIsHeldInThePoolAndSentBackToTheTable)
{
  CLevel* pond = Enter(kPond, CVector2{560.0f, 100.0f}, CVector2{-200.0f, 0.0f});
  ASSERT_TRUE(pond);
  auto* lock = dynamic_cast<CObject_Lock*>(pond->FindById(kPondLockId, true));
  auto* arrow = dynamic_cast<CObject_Guide_Arrow*>(pond->FindById(kPondArrowId, true));
  ASSERT_TRUE(lock && arrow);
  CObject* ball = pond->m_pMainBall;
  bool caught = false;
  // 900 frames are 15 seconds at 60 ticks a second. Only this lock as holder ends the wait early.
  for (int i = 0; i < 900 && !caught; ++i)
  {
    Frame();
    caught = static_cast<CObject_Ball*>(ball)->m_pHolder == lock;
  }
  ASSERT_TRUE(caught) << "the ball ends at " << At(*ball).x << "," << At(*ball).y;
  EXPECT_GE(GetItemList().FindIndex("abilities/dive"), 0) << "the trigger above the pool unlocked dive";
  // Requests from before the catch are dropped, so the one expected within the next 120 frames,
  // two seconds, comes after it.
  GetLevelHandler().m_lMoveRequests.clear();
  for (int i = 0; i < 120 && GetLevelHandler().m_lMoveRequests.empty(); ++i)
    Frame();
  ASSERT_EQ(GetLevelHandler().m_lMoveRequests.size(), 1u) << "the shot sends the ball back";
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_sLevel, kTable);
}
