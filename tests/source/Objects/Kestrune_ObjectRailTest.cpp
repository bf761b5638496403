/*
 * Sends balls over rails built from JSON levels and checks who holds them, their collision mask,
 * speed and position, and the node events fired on the way. A ball gets onto a rail through an
 * entrance or, to test one part alone, by TakeBall or SetHolder on a link; while it rides,
 * m_pHolder names its carrier, and it is null once the ball is let go. Step ticks the fixture's
 * level, and Frame runs the whole game step with button input. Object 99 records the events in
 * order. Key round trips, body settings and drawing are covered as well.
 */
#include "Objects/Kestrune_ObjectRail.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../LevelTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "ObjectAllRowsFixture.h"
#include "Vantro/JsonNode.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The impulse strings spell this id out as 99, so the two have to change together.
constexpr int32_t kRecorderId = 99;

// Writes down every input it is sent, in order.
class CRecorder : public CObject
{
public:
  // Reports whatever it receives as handled, so a test can wire an output to any made-up name.
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    return true;
  }
  std::vector<std::string> m_lInputs;
};

using Inputs = std::vector<std::string>;

// A node's three pass outputs wired to the recorder as "<name>_pass",
// "<name>_bwd" and "<name>_fwd".
std::string PassWires(const std::string& name)
{
  // Starts with a comma because it is appended inside an object after its last key. It takes
  // impulse slots 0 to 2, so a node that wires another output besides these has to use a later
  // slot.
  return ",\"impulse0\":\"onpass," + name + "_pass,99\",\"impulse1\":\"onpass_bwd," + name +
         "_bwd,99\",\"impulse2\":\"onpass_fwd," + name + "_fwd,99\"";
}

// An entrance across (-100, 0) - (100, 0) leading down to node 10 at
// (0, 300); rail links 20 (10 to 11, straight) and 21 (11 to the dead end
// 12, curving on from 20's line).
std::string EntranceRail(const std::string& entranceExtra)
{
  // The extra keys land inside the entrance's object after first_node, so they too must begin with
  // a comma.
  return "{\"type\":\"circle\",\"id\":2,\"pos\":\"-100,0\",\"radius\":24},"
         "{\"type\":\"circle\",\"id\":3,\"pos\":\"100,0\",\"radius\":24},"
         "{\"type\":\"link_rail\",\"id\":1,\"node_l\":2,\"node_r\":3,\"first_node\":10" +
         entranceExtra +
         "},"
         "{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,300\"" +
         PassWires("a") +
         "},"
         "{\"type\":\"rail_node\",\"id\":11,\"pos\":\"0,800\"" +
         PassWires("b") +
         "},"
         "{\"type\":\"rail_node\",\"id\":12,\"pos\":\"500,1100\"" +
         PassWires("c") +
         "},"
         "{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11,\"straight\":1},"
         "{\"type\":\"rail_link\",\"id\":21,\"node_l\":11,\"node_r\":12}";
}

// A fixture level without gravity, loaded through the real loader, set up
// and entered: the current level, with a recorder as object 99.
class RailTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    // Keeps gravity from bending the paths and changing the speeds that the tests compare.
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  void TearDown() override
  {
    // Where a test has lent the fixture's level to the game state, it must be let go before that
    // level is destroyed. The held buttons are global too and would carry over into the next test.
    GetGameState().m_spCurrentLevel.reset();
    for (int32_t action : {ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT})
      GetGameInput().m_abHeld[action] = false;
    ResetGameStateForTest();
    BallTestBase::TearDown();
  }

  // May be called several times in one test. It empties the level first, so object and ball
  // pointers from an earlier load are no longer valid, and it replaces the recorder, so the list
  // of inputs starts empty.
  void LoadLevel(const std::string& objects)
  {
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    m_Level.m_sName = "rails";
    ASSERT_TRUE(m_Level.CreateObjects(document["objects"]));
    m_Recorder = std::make_shared<CRecorder>();
    m_Recorder->m_iId = kRecorderId;
    m_Recorder->m_pLevel = &m_Level;
    // Added before the level is set up and entered, so that impulses fired during those calls
    // already find object 99.
    m_Level.m_lObjects.push_back(m_Recorder);
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    m_Level.SetUp();
    m_Level.Start();
    m_Level.Activate();
    m_Level.Enter();
    ASSERT_EQ(m_Level.m_iActivityState, kLevelCurrent);
  }

  // Ticks the fixture's level directly and so needs no current level in the game state, unlike
  // Frame. The clock moves first, so the tick runs with the new counter value.
  void Step()
  {
    GetGameState().AdvanceGameTime(false);
    m_Level.Tick();
  }

  // A whole game step with the flipper input read, the level current.
  static void Frame()
  {
    GetGameState().AdvanceGameTime(false);
    GetGameState().Step();
  }

  template <class T>
  T* Find(int32_t id)
  {
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }

  // Puts a free ball at a point in pixels, with its velocity in px/s turned into the metres Box2D
  // works in. The level owns the ball; the pointer lasts until the runtime is reset.
  CObject_Ball* Launch(const CVector2& from, const CVector2& velocity)
  {
    CObject_Ball* ball = AddBall(m_Level, from);
    ball->m_pBody->SetLinearVelocity(b2Vec2(velocity.x * kMetresPerPixel, velocity.y * kMetresPerPixel));
    return ball;
  }

  static CVector2 Velocity(const CObject_Ball* ball)
  {
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
  }
  static CVector2 Position(const CObject_Ball* ball)
  {
    const b2Vec2 p = ball->m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }
  // The ball's key in the level's scene, 0 when it is not there.
  uint32_t LayerKey(const CObject_Ball* ball) const
  {
    // Skips an entry waiting for removal, so a ball that has just changed layers is not reported
    // under its old key.
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      if (entry.m_spObject.get() == ball && !entry.m_uRemovePending)
        return entry.m_uKey;
    return 0;
  }
  static uint16_t Mask(const CObject_Ball* ball)
  {
    // Box2D puts each new fixture at the head of the list, so the last one reached is the first
    // that was made.
    const b2Fixture* first = ball->m_pBody->GetFixtureList();
    while (first->GetNext())
      first = first->GetNext();
    return first->GetFilterData().maskBits;
  }

  std::shared_ptr<CRecorder> m_Recorder;
};
} // namespace

TEST_F(RailTest, ABallEntersRidesNodesAndLinksToADeadEndAndLeavesAtTheFinishSpeed)
{
  LoadLevel(EntranceRail(",\"max_finish_speed\":700,\"ball_draworder\":\"top\""));
  auto* entrance = Find<CObject_Rail>(1);
  auto* first = Find<CObject_RailLink>(20);
  auto* second = Find<CObject_RailLink>(21);
  ASSERT_TRUE(entrance && first && second);
  ASSERT_EQ(entrance->m_pFirstNode, Find<CObject_RailNode>(10));
  EXPECT_EQ(Find<CObject_RailNode>(10)->m_pEntrance, entrance);
  EXPECT_GE(first->m_lPath.size(), 2u);
  EXPECT_LE(second->m_lPath.size(), 33u);
  EXPECT_GT(second->m_lPath.size(), 2u) << "a curve, flattened";

  // Starts 150 px above the mouth at y = 0 and heads straight down into it.
  CObject_Ball* ball = Launch(CVector2{0.0f, -150.0f}, CVector2{0.0f, 800.0f});
  bool mounted = false, rode = false, secondLink = false;
  int tick = 0;
  for (; tick < 400; ++tick)
  {
    Step();
    // Gathered with |= because the holder changes during the ride and each state is seen for some
    // ticks only.
    mounted |= ball->m_pHolder == entrance;
    if (ball->m_pHolder == first)
    {
      rode = true;
      EXPECT_EQ(Mask(ball), kBallMaskCaptured);
    }
    if (ball->m_pHolder == entrance)
    {
      EXPECT_EQ(Mask(ball), kBallMaskRail);
    }
    if (ball->m_pHolder)
    {
      EXPECT_EQ(LayerKey(ball), 0x1880FFu) << "\"top\" while mounted and riding";
    }
    secondLink |= ball->m_pHolder == second;
    // A free ball before the mouth also has no holder, so the end counts only after link 20 has
    // carried it.
    if (rode && !ball->m_pHolder)
      break;
  }
  ASSERT_LT(tick, 400) << "the ball left the rail";
  EXPECT_TRUE(mounted);
  EXPECT_TRUE(secondLink);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"a_pass", "a_bwd", "b_pass", "b_fwd", "c_pass", "c_fwd"}));
  // The entrance's max_finish_speed sets the exit speed here, whatever the ball was launched at or
  // reached on the way.
  EXPECT_NEAR(std::hypot(Velocity(ball).x, Velocity(ball).y), 700.0f, 0.01f);
  EXPECT_GT(Velocity(ball).x, 0.0f) << "out along the end of the curve";
  EXPECT_LT(std::hypot(Position(ball).x - 500.0f, Position(ball).y - 1100.0f), 40.0f);
  EXPECT_EQ(Mask(ball), kBallMask);
  EXPECT_FALSE(ball->m_bOnRail);
  EXPECT_EQ(LayerKey(ball), static_cast<uint32_t>(kBallLayerKey)) << "back on the ball's layer";
}

TEST_F(RailTest, ABallRidingBackwardLeavesOutThroughTheEntrance)
{
  LoadLevel(EntranceRail(""));
  auto* entrance = Find<CObject_Rail>(1);
  auto* second = Find<CObject_RailLink>(21);
  ASSERT_TRUE(entrance && second);
  CObject_Ball* ball = Launch(CVector2{500.0f, 1100.0f}, CVector2{-600.0f, -300.0f});
  // No entrance fills in the record, so it is set by hand: while riding, the speed is eased into
  // 1000 to 2000 px/s, and a finish speed of 0 leaves the exit speed uncut.
  ball->m_Rail = CBallRailRecord{2000, 1000, 0, 20};
  ball->Capture();
  second->TakeBall(*ball);
  EXPECT_EQ(ball->m_pHolder, second);
  // Link 21 has node 11 at its L end and node 12 at its R end; the ball is at node 12, so it rides
  // towards L.
  EXPECT_EQ(ball->m_bRailDirection, 1) << "nearer the R end";
  bool backOnEntrance = false;
  int tick = 0;
  for (; tick < 400; ++tick)
  {
    Step();
    // Having come back along links 21 and 20, the ball is held by the entrance once more before it
    // is free, so the loop waits for that and then for no holder.
    backOnEntrance |= ball->m_pHolder == entrance;
    if (backOnEntrance && !ball->m_pHolder)
      break;
  }
  ASSERT_LT(tick, 400);
  // Together with the forward ride this pins down the two directions. Nodes 10 and 12 have one
  // link each: arriving along it is "fwd", setting off onto it "bwd". Node 11 has two: coming from
  // link 20 is "fwd", coming from link 21 "bwd".
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"c_pass", "c_bwd", "b_pass", "b_bwd", "a_pass", "a_fwd"}));
  EXPECT_LT(Position(ball).y, 0.0f) << "out past the mouth";
  EXPECT_LT(Velocity(ball).y, 0.0f);
  EXPECT_EQ(Mask(ball), kBallMask);
  EXPECT_FALSE(ball->m_bOnRail);
}

TEST_F(RailTest, AnEntranceToANodeWithoutLinksLetsTheBallOutThereOnTheNodesCourse)
{
  LoadLevel("{\"type\":\"circle\",\"id\":2,\"pos\":\"-100,0\",\"radius\":24},"
            "{\"type\":\"circle\",\"id\":3,\"pos\":\"100,0\",\"radius\":24},"
            "{\"type\":\"link_rail\",\"id\":1,\"node_l\":2,\"node_r\":3,\"first_node\":10,\"max_finish_speed\":500},"
            "{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,300\",\"correct_pos\":\"200,600\","
            "\"correct_vel\":\"300,0\"" +
            PassWires("a") + "}");
  auto* entrance = Find<CObject_Rail>(1);
  ASSERT_TRUE(entrance && entrance->m_pFinishBody);
  // The mouth's middle is (0, 0) and the node is at (0, 300), which gives the unit vector (0, 1).
  EXPECT_NEAR(entrance->m_InDirection.y, 1.0f, 1e-5f) << "from the mouth's middle to the node";
  CObject_Ball* ball = Launch(CVector2{0.0f, -150.0f}, CVector2{0.0f, 800.0f});
  bool mounted = false;
  int tick = 0;
  // Node 10's first event ends the loop, so the checks below see the ball in the same tick in
  // which that event fired.
  for (; tick < 200 && m_Recorder->m_lInputs.empty(); ++tick)
  {
    Step();
    mounted |= ball->m_pHolder == entrance;
  }
  ASSERT_LT(tick, 200);
  EXPECT_TRUE(mounted);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"a_pass", "a_bwd"}));
  EXPECT_EQ(ball->m_pHolder, nullptr);
  EXPECT_EQ(Mask(ball), kBallMask);
  EXPECT_NEAR(Position(ball).x, 200.0f, 0.5f) << "the node's course, set after the step";
  EXPECT_NEAR(Position(ball).y, 600.0f, 0.5f);
  EXPECT_NEAR(Velocity(ball).x, 300.0f, 0.5f);
  EXPECT_NEAR(Velocity(ball).y, 0.0f, 0.5f);
}

TEST_F(RailTest, AClosedOrDisabledEntranceTakesNoBallAndAnOpenOneOnlyFromOutside)
{
  struct Row
  {
    const char* extra;
    float from;   // y, moving towards the mouth at 800 px/s
    bool bounces; // the mouth is a wall
  };
  const Row rows[] = {{",\"state\":\"closed\"", -150.0f, true},
                      {",\"state\":\"disabled\"", -150.0f, false},
                      {"", 150.0f, true}}; // open, but met from inside
  for (const Row& row : rows)
  {
    SCOPED_TRACE(testing::Message() << row.extra << " from " << row.from);
    LoadLevel(EntranceRail(row.extra));
    // Sign of the way to the mouth: +1 from above, -1 from below. Multiplying by it lets one pair
    // of checks serve both sides.
    const float towards = row.from < 0.0f ? 1.0f : -1.0f;
    CObject_Ball* ball = Launch(CVector2{0.0f, row.from}, CVector2{0.0f, 800.0f * towards});
    for (int tick = 0; tick < 40; ++tick)
    {
      Step();
      EXPECT_EQ(ball->m_pHolder, nullptr);
    }
    // From y = 150 the ball starts at -800 px/s; bounced, its velocity is positive, and times -1
    // it falls below 0. A ball that passed through keeps its sign and ends beyond the mouth.
    EXPECT_EQ(Velocity(ball).y * towards < 0.0f, row.bounces);
    EXPECT_EQ(Position(ball).y * towards > 0.0f, !row.bounces);
  }
  // "open" makes a closed mouth take balls again.
  LoadLevel(EntranceRail(",\"state\":\"closed\""));
  // The mouth is a wall as loaded; the input alone has to make it accept the ball, without a
  // reload.
  ASSERT_TRUE(Find<CObject_Rail>(1)->CallInput("open", 0, 0, nullptr, true));
  CObject_Ball* ball = Launch(CVector2{0.0f, -150.0f}, CVector2{0.0f, 800.0f});
  bool mounted = false;
  for (int tick = 0; tick < 40; ++tick)
  {
    Step();
    mounted |= ball->m_pHolder != nullptr;
  }
  EXPECT_TRUE(mounted);
}

TEST_F(RailTest, TheEntrancesMouthAndSurroundingsTakeTheirFiltersAndItsInputsSetTheMouthsMask)
{
  // Around the entrance 1 across (-100, 0) - (100, 0): links of kinds 3 and
  // 76 on each of its nodes and one link 44 touching neither.
  auto level = [](const std::string& entrance) {
    return "{\"type\":\"circle\",\"id\":2,\"pos\":\"-100,0\",\"radius\":24},"
           "{\"type\":\"circle\",\"id\":3,\"pos\":\"100,0\",\"radius\":24},"
           "{\"type\":\"circle\",\"id\":4,\"pos\":\"-400,0\",\"radius\":24},"
           "{\"type\":\"circle\",\"id\":5,\"pos\":\"-100,-300\",\"radius\":24},"
           "{\"type\":\"circle\",\"id\":6,\"pos\":\"400,0\",\"radius\":24},"
           "{\"type\":\"circle\",\"id\":7,\"pos\":\"100,-300\",\"radius\":24},"
           "{\"type\":\"link\",\"id\":40,\"node_l\":2,\"node_r\":4},"
           "{\"type\":\"link_custom_phys\",\"id\":41,\"node_l\":5,\"node_r\":2},"
           "{\"type\":\"link\",\"id\":42,\"node_l\":3,\"node_r\":6},"
           "{\"type\":\"link_custom_phys\",\"id\":43,\"node_l\":3,\"node_r\":7},"
           "{\"type\":\"link\",\"id\":44,\"node_l\":4,\"node_r\":5},"
           "{\"type\":\"link_rail\",\"id\":1,\"node_l\":2,\"node_r\":3" +
           entrance + "},{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,300\"}";
  };
  // Every fixture of the object's body has the filter; none without a body.
  auto filter = [this](int32_t id, uint16_t& category, uint16_t& mask) -> testing::AssertionResult {
    CObject* object = m_Level.FindById(id, true);
    if (!object || !object->m_pBody || !object->m_pBody->GetFixtureList())
      return testing::AssertionFailure() << id << " has no body";
    // The first fixture sets the filter and the others must match it, so a single pair of values
    // can stand for the whole body.
    category = object->m_pBody->GetFixtureList()->GetFilterData().categoryBits;
    mask = object->m_pBody->GetFixtureList()->GetFilterData().maskBits;
    for (const b2Fixture* f = object->m_pBody->GetFixtureList(); f; f = f->GetNext())
      if (f->GetFilterData().categoryBits != category || f->GetFilterData().maskBits != mask)
        return testing::AssertionFailure() << id << "'s fixtures differ";
    return testing::AssertionSuccess();
  };
  struct Around
  {
    int32_t id;
    bool surround; // 0x0044 / 0x7C83, else as without a rail behind the mouth
  };
  // Touching a node of the entrance is not enough: 43 hangs on node 3, yet is expected to keep its
  // own filter, unlike 40, 41 and 42. The end nodes 4 and 5 and the link 44 between them keep
  // theirs too.
  const Around around[] = {{2, true},  {3, true},  {40, true}, {41, true}, {42, true},
                           {43, false}, {44, false}, {4, false}, {5, false}, {10, false}};
  // As a plain wall first: the filters the objects have of their own.
  LoadLevel(level(",\"first_node\":0"));
  // Measured with first_node 0, where no rail lies behind the mouth, and compared again after the
  // load with node 10. This way no expected value for the untouched objects is written into the
  // test.
  std::map<int32_t, std::pair<uint16_t, uint16_t>> own;
  for (const Around& row : around)
  {
    if (row.id == 10)
      continue; // a rail node has no body
    ASSERT_TRUE(filter(row.id, own[row.id].first, own[row.id].second));
    // If an object had the surround category from the start, the second pass could not tell
    // whether the entrance had set it.
    EXPECT_NE(own[row.id].first, kRailSurroundCategory) << row.id;
  }
  LoadLevel(level(",\"first_node\":10"));
  for (const Around& row : around)
  {
    SCOPED_TRACE(row.id);
    if (row.id == 10)
    {
      EXPECT_EQ(m_Level.FindById(10, true)->m_pBody, nullptr);
      continue;
    }
    uint16_t category = 0, mask = 0;
    ASSERT_TRUE(filter(row.id, category, mask));
    EXPECT_EQ(category, row.surround ? kRailSurroundCategory : own[row.id].first);
    EXPECT_EQ(mask, row.surround ? kRailSurroundMask : own[row.id].second);
  }

  // The mouth's mask as loaded and after each input, in order.
  struct Mouth
  {
    const char* state; // as loaded
    const char* input; // null: as loaded
    uint16_t mask;
    int32_t after;
  };
  // The rows run in order and depend on each other: a null input loads the level anew, the others
  // act on what the row before left. So "close" turns the loaded open mouth from kRailMouthMask to
  // kRailMouthInputMask, and "open" after it keeps that mask and changes the state alone.
  const Mouth mouth[] = {
    {"open", nullptr, kRailMouthMask, RailState_Open},        {"open", "close", kRailMouthInputMask, RailState_Closed},
    {"open", "open", kRailMouthInputMask, RailState_Open},    {"open", "disable", 0, RailState_Disabled},
    {"open", "open", kRailMouthInputMask, RailState_Open},    {"closed", nullptr, kRailMouthMask, RailState_Closed},
    {"disabled", nullptr, 0, RailState_Disabled},              {"disabled", "close", kRailMouthInputMask, RailState_Closed},
  };
  std::string loaded;
  for (const Mouth& row : mouth)
  {
    SCOPED_TRACE(testing::Message() << row.state << " then " << (row.input ? row.input : "nothing"));
    if (!row.input)
    {
      LoadLevel(level(std::string(",\"first_node\":10,\"state\":\"") + row.state + "\""));
      loaded = row.state;
    }
    // Guards the table itself: the state column has to repeat what was last loaded.
    ASSERT_EQ(loaded, row.state);
    auto* entrance = Find<CObject_Rail>(1);
    ASSERT_TRUE(entrance);
    if (row.input)
    {
      ASSERT_TRUE(entrance->CallInput(row.input, 0, 0, nullptr, true));
    }
    uint16_t category = 0, mask = 0;
    ASSERT_TRUE(filter(1, category, mask));
    EXPECT_EQ(category, kRailMouthCategory);
    EXPECT_EQ(mask, row.mask);
    EXPECT_EQ(entrance->m_iCurrentState, row.after);
  }
}

TEST_F(RailTest, ADeadEndPutsTheBallOnItsNodesCourseAsItLetsItGo)
{
  // A straight rail from 10 to the dead end 11, which corrects the ball's
  // course; a second run without the correction leaves along the rail.
  for (const bool corrected : {true, false})
  {
    SCOPED_TRACE(corrected);
    LoadLevel(std::string("{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,0\"},"
                          "{\"type\":\"rail_node\",\"id\":11,\"pos\":\"600,0\"") +
              (corrected ? ",\"correct_pos\":\"650,-200\",\"correct_vel\":\"-250,400\"" : "") + PassWires("c") +
              "},{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11,\"straight\":1}");
    auto* link = Find<CObject_RailLink>(20);
    ASSERT_TRUE(link);
    // Starts on node 10 faster than the finish speed of 700 in the record below, so the
    // uncorrected run shows the cut.
    CObject_Ball* ball = Launch(CVector2{0.0f, 0.0f}, CVector2{1200.0f, 0.0f});
    ball->m_Rail = CBallRailRecord{2000, 1000, 700, 20};
    ball->Capture();
    link->TakeBall(*ball);
    ASSERT_EQ(ball->m_pHolder, link);
    m_Recorder->m_lInputs.clear();
    int tick = 0;
    for (; tick < 120 && ball->m_pHolder; ++tick)
      Step();
    ASSERT_LT(tick, 120);
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"c_pass", "c_fwd"}));
    EXPECT_EQ(Mask(ball), kBallMask);
    // With a correction the node's velocity (-250, 400) and place win; without one the ball leaves
    // near the dead end along the rail, cut to 700 px/s.
    if (corrected)
    {
      EXPECT_NEAR(Velocity(ball).x, -250.0f, 0.5f) << "the node's course, not the finish speed";
      EXPECT_NEAR(Velocity(ball).y, 400.0f, 0.5f);
      EXPECT_NEAR(Position(ball).x, 650.0f, 10.0f);
      EXPECT_NEAR(Position(ball).y, -200.0f, 10.0f);
    }
    else
    {
      EXPECT_NEAR(Velocity(ball).x, 700.0f, 0.5f);
      EXPECT_NEAR(Velocity(ball).y, 0.0f, 0.5f);
      EXPECT_NEAR(Position(ball).x, 600.0f, 40.0f);
    }
  }
}

TEST_F(RailTest, ARideThatEndsAtTheFinishBarCorrectsTheCourseOnceTheStepIsOver)
{
  // The dead end 11 lies within one frame of the finish bar at this speed:
  // the hand-over inside the physics step ends the ride at once, and the
  // node's course correction, which remakes the ball's body, waits for the
  // step's end.
  LoadLevel("{\"type\":\"circle\",\"id\":2,\"pos\":\"-100,0\",\"radius\":24},"
            "{\"type\":\"circle\",\"id\":3,\"pos\":\"100,0\",\"radius\":24},"
            "{\"type\":\"link_rail\",\"id\":1,\"node_l\":2,\"node_r\":3,\"first_node\":10,"
            "\"min_speed\":3000,\"max_speed\":4000},"
            "{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,300\"},"
            "{\"type\":\"rail_node\",\"id\":11,\"pos\":\"0,345\",\"correct_pos\":\"400,200\",\"correct_vel\":\"-300,0\"" +
            PassWires("c") + "},{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11,\"straight\":1}");
  // The two nodes are 45 px apart and the ride's speed is drawn towards at least 3000 px/s, at
  // which that stretch takes 0.015 s.
  CObject_Ball* ball = Launch(CVector2{0.0f, -150.0f}, CVector2{0.0f, 2500.0f});
  int tick = 0;
  // The event and the corrected course belong to the same Step, so the position below can be
  // checked to half a pixel.
  for (; tick < 60 && m_Recorder->m_lInputs.empty(); ++tick)
    Step();
  ASSERT_LT(tick, 60);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"c_pass", "c_fwd"}));
  EXPECT_EQ(ball->m_pHolder, nullptr);
  EXPECT_EQ(Mask(ball), kBallMask);
  EXPECT_NEAR(Position(ball).x, 400.0f, 0.5f);
  EXPECT_NEAR(Position(ball).y, 200.0f, 0.5f);
  EXPECT_NEAR(Velocity(ball).x, -300.0f, 0.5f);
  int bodies = 0;
  // Counts the ball's current body and any other that still points to the ball. Each body adds one
  // at most, since the two conditions are joined by ||, so a leftover from the remake would give
  // 2.
  for (b2Body* body = m_Level.m_pWorld->GetBodyList(); body; body = body->GetNext())
    bodies += body == ball->m_pBody || body->GetUserData().pointer == reinterpret_cast<uintptr_t>(ball);
  EXPECT_EQ(bodies, 1) << "one body for the ball";
}

TEST_F(RailTest, TheRideEasesTheSpeedTowardsTheEntrancesRange)
{
  LoadLevel("{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,0\"},{\"type\":\"rail_node\",\"id\":11,\"pos\":\"2000,0\"},"
            "{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11,\"straight\":1}");
  auto* link = Find<CObject_RailLink>(20);
  ASSERT_TRUE(link);
  ASSERT_EQ(link->m_lPath.size(), 2u);
  struct Row
  {
    float speed;
    float after;
  };
  // Below the range the speed gains a fortieth of what is missing: (1000 - 300) / 40 = 17.5. Above
  // it, it loses a twentieth of the excess: (2600 - 2000) / 20 = 30. Inside the range 1500 stays.
  for (const Row& row : {Row{300.0f, 317.5f}, Row{2600.0f, 2570.0f}, Row{1500.0f, 1500.0f}})
  {
    // Launched across the rail, which runs along x, so the result also shows that the whole speed
    // is turned into the rail's direction rather than projected onto it, which would give 0.
    CObject_Ball* ball = Launch(CVector2{500.0f, 0.0f}, CVector2{0.0f, row.speed});
    ball->m_Rail = CBallRailRecord{2000, 1000, 0, 20};
    ball->SetHolder(link);
    // Called directly and once, so the value is that of a single update with no physics step in
    // between.
    link->UpdateCapturedBall(*ball);
    EXPECT_NEAR(Velocity(ball).x, row.after, 0.01f) << row.speed;
    EXPECT_NEAR(Velocity(ball).y, 0.0f, 1e-3f) << "along the rail";
    EXPECT_EQ(ball->m_pBody->GetAngularVelocity(), 0.0f);
    // A turn of more than 500 px/s throws three sparks a frame for 12 ticks.
    const bool sparks = row.speed > 500.0f;
    EXPECT_EQ(m_Level.m_FrictionFx.m_lSparks.size(), sparks ? 3u : 0u) << row.speed;
    m_Level.m_FrictionFx.m_lSparks.clear();
    // The ball stays in the level while the next row adds its own, so it is taken off the link
    // here.
    ball->m_pHolder = nullptr;
  }
}

TEST_F(RailTest, ALinkWithoutAPathLetsTheBallGoAtOnce)
{
  LoadLevel("{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,0\"},{\"type\":\"rail_node\",\"id\":11,\"pos\":\"0,0\"},"
            "{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11}");
  auto* link = Find<CObject_RailLink>(20);
  ASSERT_TRUE(link);
  // Both nodes lie at (0, 0), so there is nothing to run a path along.
  EXPECT_TRUE(link->m_lPath.empty());
  // Even so the bounds are built around the nodes: 16 px to the left of x = 0.
  EXPECT_EQ(link->GetBounds().left, -16);
  CObject_Ball* ball = Launch(CVector2{0.0f, 0.0f}, CVector2{0.0f, 300.0f});
  ball->Capture();
  link->TakeBall(*ball);
  // The missing path is reported once in all, over loading and taking the ball together.
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Objects/Kestrune_ObjectRail:"), 1);
  EXPECT_EQ(ball->m_pHolder, nullptr);
  EXPECT_EQ(Mask(ball), kBallMask);
  EXPECT_FALSE(ball->m_bOnRail);
}

TEST_F(RailTest, AThreeWaySwitchCyclesAndSetsItsBranch)
{
  // The trunk 30 runs down to (0, 500); branches 31 up left and 32 up right.
  LoadLevel("{\"type\":\"rail_switch\",\"id\":10,\"pos\":\"0,0\",\"start_switch\":1},"
            "{\"type\":\"rail_node\",\"id\":11,\"pos\":\"0,500\"},"
            "{\"type\":\"rail_node\",\"id\":12,\"pos\":\"-400,-300\"},"
            "{\"type\":\"rail_node\",\"id\":13,\"pos\":\"400,-300\"},"
            "{\"type\":\"rail_link\",\"id\":30,\"node_l\":10,\"node_r\":11},"
            "{\"type\":\"rail_link\",\"id\":31,\"node_l\":10,\"node_r\":12},"
            "{\"type\":\"rail_link\",\"id\":32,\"node_l\":10,\"node_r\":13}");
  auto* sw = Find<CObject_RailSwitch>(10);
  auto* trunk = Find<CObject_RailLink>(30);
  auto* left = Find<CObject_RailLink>(31);
  auto* right = Find<CObject_RailLink>(32);
  ASSERT_TRUE(sw && trunk && left && right);
  // Link 30 is the trunk, index 0; the branches 31 and 32 are numbered 0 and 1 after it.
  EXPECT_EQ(sw->m_iTrunk, 0);
  EXPECT_EQ(sw->GetNextLink(trunk), right) << "start_switch 1";
  EXPECT_EQ(sw->GetNextLink(left), trunk);
  EXPECT_EQ(sw->GetNextLink(right), trunk);

  struct Row
  {
    const char* input;
    CObject_RailLink* next;
  };
  // The rows run in order from branch 1: three cycles give 0, 1, 0. A number out of range goes to
  // the nearest end, so "set5" picks 1 and "set-2" picks 0.
  const Row rows[] = {{"cycle", left}, {"cycle", right}, {"cycle", left}, {"set1", right},
                      {"set0", left},  {"set5", right},  {"set-2", left}};
  for (const Row& row : rows)
  {
    EXPECT_TRUE(sw->CallInput(row.input, 0, 0, nullptr, true)) << row.input;
    EXPECT_EQ(sw->GetNextLink(trunk), row.next) << row.input;
  }
  std::vector<std::string> inputs;
  sw->ListInputs(inputs);
  EXPECT_EQ(inputs, (std::vector<std::string>{"cycle", "set0", "set1"}));

  // A ball coming up the trunk goes on along the selected branch.
  sw->CallInput("set1", 0, 0, nullptr, true);
  // Placed at node 11, the far end of the trunk, and sent up towards the switch.
  CObject_Ball* ball = Launch(CVector2{0.0f, 500.0f}, CVector2{0.0f, -1200.0f});
  ball->m_Rail = CBallRailRecord{2000, 1000, 0, 20};
  ball->Capture();
  trunk->TakeBall(*ball);
  bool onRight = false;
  for (int tick = 0; tick < 120 && !onRight; ++tick)
  {
    Step();
    onRight = ball->m_pHolder == right;
    ASSERT_NE(ball->m_pHolder, left);
  }
  EXPECT_TRUE(onRight);
}

TEST_F(RailTest, ATwoLinkSwitchSendsTheTrunkToTheSecondLink)
{
  LoadLevel("{\"type\":\"rail_switch\",\"id\":10,\"pos\":\"0,0\",\"start_switch\":4},"
            "{\"type\":\"rail_node\",\"id\":11,\"pos\":\"0,500\"},{\"type\":\"rail_node\",\"id\":12,\"pos\":\"0,-500\"},"
            "{\"type\":\"rail_link\",\"id\":30,\"node_l\":10,\"node_r\":11},"
            "{\"type\":\"rail_link\",\"id\":31,\"node_l\":10,\"node_r\":12}");
  auto* sw = Find<CObject_RailSwitch>(10);
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->m_iTrunk, 0);
  // With two links there is a single branch, number 0, so a start of 4 has nothing to select.
  EXPECT_EQ(sw->m_iSwitch, 0) << "a start beyond the branches falls back to 0";
  EXPECT_EQ(sw->m_iStartSwitch, 0);
  EXPECT_EQ(sw->GetNextLink(Find<CObject_RailLink>(30)), Find<CObject_RailLink>(31));
  EXPECT_EQ(sw->GetNextLink(Find<CObject_RailLink>(31)), Find<CObject_RailLink>(30));
}

TEST_F(RailTest, AStraightTrunkRoutesTheBranchesOnAlongItsLine)
{
  // Four links at a junction; the trunk 30 is straight and runs down.
  LoadLevel("{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,0\"},"
            "{\"type\":\"rail_node\",\"id\":11,\"pos\":\"0,600\"},"
            "{\"type\":\"rail_node\",\"id\":12,\"pos\":\"-500,-300\"},"
            "{\"type\":\"rail_node\",\"id\":13,\"pos\":\"500,-300\"},"
            "{\"type\":\"rail_node\",\"id\":14,\"pos\":\"-100,-600\"},"
            "{\"type\":\"rail_link\",\"id\":30,\"node_l\":10,\"node_r\":11,\"straight\":1},"
            "{\"type\":\"rail_link\",\"id\":31,\"node_l\":12,\"node_r\":10},"
            "{\"type\":\"rail_link\",\"id\":32,\"node_l\":10,\"node_r\":13},"
            "{\"type\":\"rail_link\",\"id\":33,\"node_l\":10,\"node_r\":14}");
  auto* node = Find<CObject_RailNode>(10);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->m_iTrunk, 0);
  EXPECT_EQ(node->GetCourseCorrection(0), nullptr) << "junctions never correct the ball";
  // Each branch leaves the junction straight up, the trunk's line.
  for (int32_t id : {31, 32, 33})
  {
    const auto* branch = Find<CObject_RailLink>(id);
    ASSERT_TRUE(branch);
    ASSERT_GE(branch->m_lPath.size(), 3u);
    // Link 31 has the junction at its R end, links 32 and 33 at their L end. The path runs from L
    // to R, so the junction is its last point for 31 and its first for the others.
    const bool atL = branch->m_pNodeL == node;
    const CVector2 a = atL ? branch->m_lPath[0] : branch->m_lPath.back();
    const CVector2 b = atL ? branch->m_lPath[1] : branch->m_lPath[branch->m_lPath.size() - 2];
    EXPECT_LT(b.y, a.y) << id;
    EXPECT_LT(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) << id << ": leaves upward";
  }
  // Arriving on a branch continues on the trunk; on the trunk, the first branch.
  EXPECT_EQ(node->GetNextLink(Find<CObject_RailLink>(32)), Find<CObject_RailLink>(30));
  EXPECT_EQ(node->GetNextLink(Find<CObject_RailLink>(30)), Find<CObject_RailLink>(31));
}

TEST_F(RailTest, AFlipperRailShootsOnlyOnThePressTickFiresOnshootAndHonoursDisable)
{
  LoadLevel("{\"type\":\"rail_node\",\"id\":10,\"pos\":\"-600,-200\"},"
            "{\"type\":\"rail_flipper\",\"id\":11,\"pos\":\"0,0\",\"force\":150,"
            "\"impulse0\":\"onshoot,shot,99\"},"
            "{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11,\"straight\":1}");
  auto* flipper = Find<CObject_Flipper_Rail>(11);
  auto* link = Find<CObject_RailLink>(20);
  ASSERT_TRUE(flipper && link);
  EXPECT_FALSE(flipper->m_bSide) << "leaving down the screen: the right button";
  const CVector2 d = flipper->GetDirection();
  // From node 10 at (-600, -200) to (0, 0), the ride's direction, about (0.949, 0.316).
  EXPECT_NEAR(d.x, 600.0f / std::hypot(600.0f, 200.0f), 1e-4f);
  CFlipperInput& input = GetGameState().m_Flippers;
  const int32_t now = GetGameState().m_iTickCounter;

  struct Row
  {
    const char* name;
    bool held;
    int32_t pressTick;
    const char* before; // an input first, or null
    bool shoots;
  };
  // The press must fall on the current tick: being held since now - 1 is too late. The last two
  // rows depend on their order, since "disable" lasts until "enable" undoes it.
  const Row rows[] = {
    {"not held", false, now, nullptr, false},
    {"held, pressed a tick ago", true, now - 1, nullptr, false},
    {"disabled", true, now, "disable", false},
    {"enabled again", true, now, "enable", true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    m_Recorder->m_lInputs.clear();
    if (row.before)
    {
      ASSERT_TRUE(flipper->CallInput(row.before, 0, 0, nullptr, true));
    }
    CObject_Ball* ball = Launch(CVector2{-30.0f, -10.0f}, CVector2{900.0f, 300.0f});
    ball->m_Rail = CBallRailRecord{2000, 1000, 0, 20};
    ball->Capture();
    // The link is made holder by hand and updated once, with no game step in between, so the
    // button fields written below stay as the row gives them.
    ball->SetHolder(link);
    input.m_bRightHeld = row.held;
    input.m_iRightPressTick = row.pressTick;
    link->UpdateCapturedBall(*ball);
    EXPECT_EQ(ball->m_pHolder == nullptr, row.shoots);
    EXPECT_EQ(m_Recorder->m_lInputs, row.shoots ? Inputs{"shot"} : Inputs{});
    if (row.shoots)
    {
      // The impulse, force x 0.0763, across the direction of travel (-d.y, d.x).
      const float expected = 150.0f * kRailFlipperForceScale / ball->m_pBody->GetMass() * kPixelsPerMetre;
      // Impulse divided by mass gives the whole velocity: the ride's 900 and 300 px/s are gone,
      // not added to. With d at (0.949, 0.316) the shot goes along (-0.316, 0.949).
      EXPECT_NEAR(Velocity(ball).x, -d.y * expected, 1e-3f * expected);
      EXPECT_NEAR(Velocity(ball).y, d.x * expected, 1e-3f * expected);
      EXPECT_EQ(Mask(ball), kBallMask);
      EXPECT_FALSE(ball->m_bOnRail);
    }
    ball->ResetContactState();
  }
}

TEST_F(RailTest, TheKindsKeysRoundTripAndReadTheirOldNames)
{
  struct Row
  {
    int32_t kind;
    const char* text;
    const char* written; // a key that must be written back
  };
  // The texts use old spellings such as firstnode, minspeed and startswitch; the last column holds
  // the present spelling that has to come out, for example max_finish_speed for maxfinishspeed.
  const Row rows[] = {
    {7, "{\"type\":\"link_rail\",\"id\":4,\"node_l\":2,\"node_r\":3,\"material\":\"wood\",\"firstnode\":9,"
        "\"state\":\"closed\",\"minspeed\":300,\"maxspeed\":900,\"maxfinishspeed\":400,\"ball_draworder\":\"bkg\"}",
     "\"max_finish_speed\": 400"},
    {8, "{\"type\":\"rail_node\",\"id\":5,\"pos\":\"10,20\",\"correct_pos\":\"1,2\",\"correct_vel\":\"3,4\"}",
     "\"correct_vel\""},
    {9, "{\"type\":\"rail_link\",\"id\":6,\"node_l\":2,\"node_r\":3,\"straight\":1,\"material\":\"stone\"}",
     "\"straight\": 1"},
    {10, "{\"type\":\"rail_switch\",\"id\":7,\"pos\":\"1,1\",\"startswitch\":2}", "\"start_switch\": 2"},
    {35, "{\"type\":\"rail_flipper\",\"id\":8,\"pos\":\"1,1\",\"both_buttons\":true,\"force\":180,\"flipped\":1,"
         "\"correct_pos\":\"5,6\"}",
     "\"force\": 180"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.kind);
    std::shared_ptr<CObject> object = CreateObjectById(row.kind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*object, row.text));
    const std::string written = ObjectJsonText(*object);
    EXPECT_NE(written.find(row.written), std::string::npos) << written;
    // Reading the written text and writing it again must change nothing. That alone would miss a
    // key that is lost both times, so a few fields are checked by value afterwards.
    std::shared_ptr<CObject> copy = CreateObjectById(row.kind, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*copy, written));
    EXPECT_EQ(ObjectJsonText(*copy), written);
  }
  std::shared_ptr<CObject> object = CreateObjectById(7, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*object, rows[0].text));
  const auto* rail = dynamic_cast<const CObject_Rail*>(object.get());
  ASSERT_TRUE(rail);
  EXPECT_EQ(rail->m_iFirstNodeId, 9);
  EXPECT_EQ(rail->m_iState, RailState_Closed);
  EXPECT_EQ(rail->m_iMinSpeed, 300);
  EXPECT_EQ(rail->m_iMaxSpeed, 900);
  EXPECT_EQ(rail->m_iBallDrawOrder, 7);
  EXPECT_TRUE(rail->m_bStraight) << "an entrance is always straight";
  std::shared_ptr<CObject> flipper = CreateObjectById(35, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*flipper, rows[4].text));
  auto* shot = dynamic_cast<CObject_Flipper_Rail*>(flipper.get());
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->m_ShotCorrection.m_CorrectPos.x, 5.0f);
  // One pair of keys feeds two records: the shot's, which GetCourseCorrection hands out, and a
  // second one kept beside it.
  EXPECT_EQ(shot->m_Correction.m_CorrectPos.x, 5.0f) << "both records from the same keys";
  EXPECT_EQ(shot->GetCourseCorrection(0), &shot->m_ShotCorrection);
  std::shared_ptr<CObject> plain = CreateObjectById(9, nullptr);
  auto* link = dynamic_cast<CObject_RailLink*>(plain.get());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->m_iMaterial, SurfaceMaterial_MetalRail);
  std::vector<std::string> outputs;
  shot->ListOutputs(outputs);
  EXPECT_EQ(outputs, (std::vector<std::string>{"onpass", "onpass_bwd", "onpass_fwd", "onshoot"}));
}

TEST_F(RailTest, AnEntranceWhoseFirstNodeIsMissingIsAPlainWall)
{
  LoadLevel("{\"type\":\"circle\",\"id\":2,\"pos\":\"-100,0\",\"radius\":24},"
            "{\"type\":\"circle\",\"id\":3,\"pos\":\"100,0\",\"radius\":24},"
            "{\"type\":\"link_rail\",\"id\":1,\"node_l\":2,\"node_r\":3,\"first_node\":77}");
  auto* entrance = Find<CObject_Rail>(1);
  ASSERT_TRUE(entrance);
  EXPECT_EQ(entrance->m_pFirstNode, nullptr);
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Objects/Kestrune_ObjectRail:"), 1) << "reported once";
  // Without a first node no guides and no finish bar are made, and the body keeps the category of
  // an ordinary link.
  EXPECT_EQ(entrance->m_pGuideBody, nullptr);
  EXPECT_EQ(entrance->m_pFinishBody, nullptr);
  ASSERT_TRUE(entrance->m_pBody);
  EXPECT_EQ(entrance->m_pBody->GetFixtureList()->GetFilterData().categoryBits, kLinkCategoryBits);
  CObject_Ball* ball = Launch(CVector2{0.0f, -150.0f}, CVector2{0.0f, 800.0f});
  for (int tick = 0; tick < 40; ++tick)
  {
    Step();
    EXPECT_EQ(ball->m_pHolder, nullptr);
  }
  EXPECT_LT(Velocity(ball).y, 0.0f) << "bounced off the link";
}

TEST_F(RailTest, AFlipperRailOnARidersWayShootsItOffWhenItsButtonGoesDownNearby)
{
  // The ride runs right and a little down along link 20 to the flipper rail
  // 11 at its end: the right button's flipper, shooting across the ride,
  // (-d.y, d.x), nearly straight down; flipped, the left one's, shooting up.
  struct Row
  {
    const char* name;
    const char* extra;  // flipper rail keys
    const char* before; // an input to the flipper rail first, or null
    int32_t button;
    bool early;         // pressed at the start of the ride, then held
    bool shoots;
    float shot;         // along (-d.y, d.x)
  };
  // Each row is a full ride on a freshly loaded level. A shot needs the side's own button, going
  // down while the ball is near; the other rows miss one of these or are disabled, and the ball
  // rides on to the end.
  const Row rows[] = {
    {"pressed nearby", "", nullptr, ACTION_FLIPPER_RIGHT, false, true, 1.0f},
    {"flipped", ",\"flipped\":1", nullptr, ACTION_FLIPPER_LEFT, false, true, -1.0f},
    {"held from afar", "", nullptr, ACTION_FLIPPER_RIGHT, true, false, 0.0f},
    {"the other button", "", nullptr, ACTION_FLIPPER_LEFT, false, false, 0.0f},
    {"disabled", "", "disable", ACTION_FLIPPER_RIGHT, false, false, 0.0f},
    // Either button holds it, but only the side's button shoots.
    {"both buttons, the side's one", ",\"both_buttons\":1", nullptr, ACTION_FLIPPER_RIGHT, false, true, 1.0f},
    {"both buttons, the other one", ",\"both_buttons\":1", nullptr, ACTION_FLIPPER_LEFT, false, false, 0.0f},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    LoadLevel(std::string("{\"type\":\"rail_node\",\"id\":10,\"pos\":\"-800,-40\"},"
                          "{\"type\":\"rail_flipper\",\"id\":11,\"pos\":\"0,0\",\"force\":150") +
              row.extra + ",\"impulse3\":\"onshoot,shot,99\"" + PassWires("f") +
              "},{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11,\"straight\":1}");
    // Frame steps the level that the game state holds, so the fixture's level is lent to it here;
    // TearDown takes it back.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    auto* flipper = Find<CObject_Flipper_Rail>(11);
    auto* link = Find<CObject_RailLink>(20);
    ASSERT_TRUE(flipper && link);
    EXPECT_EQ(flipper->m_bSide, std::string(row.extra).find("flipped") != std::string::npos);
    // From (-800, -40) to (0, 0) the direction is about (0.999, 0.050), hence a shot that is
    // nearly straight down or up.
    const CVector2 d = flipper->GetDirection();
    ASSERT_GT(d.x, 0.99f);
    ASSERT_GT(d.y, 0.0f);
    if (row.before)
    {
      ASSERT_TRUE(flipper->CallInput(row.before, 0, 0, nullptr, true));
    }
    CObject_Ball* ball = Launch(CVector2{-800.0f, -40.0f}, CVector2{1500.0f, 75.0f});
    ball->m_Rail = CBallRailRecord{2000, 1000, 0, 20};
    ball->Capture();
    link->TakeBall(*ball);
    m_Recorder->m_lInputs.clear();
    // A button held early went down when the ball was still about 800 px away; holding on does not
    // count as a new press at the flipper.
    GetGameInput().m_abHeld[row.button] = row.early;
    bool pressed = row.early;
    int tick = 0;
    for (; tick < 120 && ball->m_pHolder; ++tick)
    {
      // The flipper sits at (0, 0), so the length of the position is the distance to it; the
      // button goes down within 64 px.
      if (!pressed && std::hypot(Position(ball).x, Position(ball).y) <= 64.0f)
      {
        GetGameInput().m_abHeld[row.button] = true;
        pressed = true;
      }
      Frame();
    }
    // The extra frame lets the game see the button up, so that the next row's press counts as a
    // new one.
    GetGameInput().m_abHeld[row.button] = false;
    Frame();
    ASSERT_LT(tick, 120);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(ball->m_pHolder, nullptr);
    EXPECT_FALSE(ball->m_bOnRail);
    EXPECT_EQ(Mask(ball), kBallMask);
    if (row.shoots)
    {
      const float expected = 150.0f * kRailFlipperForceScale / ball->m_pBody->GetMass() * kPixelsPerMetre;
      EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"shot"}) << "no pass: shot off before the end";
      // Compared to within 5 % because the ball has lived through at least one more frame since
      // the shot.
      EXPECT_NEAR(Velocity(ball).x, -d.y * row.shot * expected, 0.05f * expected) << "the ride's speed is gone";
      EXPECT_NEAR(Velocity(ball).y, d.x * row.shot * expected, 0.05f * expected);
    }
    else
    {
      EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"f_pass", "f_fwd"})) << "rode on to the end";
      // The dot product is the speed along the rail, which the ride draws towards at least 1000;
      // the cross product below is the speed across it, which has to be about 0.
      EXPECT_GT(Velocity(ball).x * d.x + Velocity(ball).y * d.y, 900.0f);
      EXPECT_NEAR(Velocity(ball).x * d.y - Velocity(ball).y * d.x, 0.0f, 5.0f) << "out along the rail";
    }
  }
}

TEST_F(RailTest, ASharpTurnThrowsSparksForTwelveTicksOnTheSideTheBallPressesInto)
{
  // 3000 px leave room for the whole measurement: the ball starts at x = 500 and must still be on
  // the link after 12 frames.
  LoadLevel("{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,0\"},{\"type\":\"rail_node\",\"id\":11,\"pos\":\"3000,0\"},"
            "{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11,\"straight\":1}");
  auto* link = Find<CObject_RailLink>(20);
  ASSERT_TRUE(link);
  std::vector<CFrictionFx::CSpark>& sparks = m_Level.m_FrictionFx.m_lSparks;
  // Falling onto the rail, the ball grinds its lower side; rising, its upper.
  for (const float down : {1.0f, -1.0f})
  {
    SCOPED_TRACE(down);
    sparks.clear();
    // The velocity is entirely across the rail, so all of it has to be turned, well above the 500
    // px/s that start sparks.
    CObject_Ball* ball = Launch(CVector2{500.0f, 0.0f}, CVector2{0.0f, 1500.0f * down});
    ball->m_Rail = CBallRailRecord{2000, 1000, 0, 20};
    ball->Capture();
    ball->SetHolder(link);
    const int32_t start = GetGameState().m_iTickCounter;
    link->UpdateCapturedBall(*ball);
    ASSERT_EQ(sparks.size(), 3u);
    for (const CFrictionFx::CSpark& spark : sparks)
    {
      // 20 px off the rail's line, on the side the ball came pressing into: below for a fall,
      // above for a rise.
      EXPECT_FLOAT_EQ(spark.m_fY0, 20.0f * down);
      EXPECT_GT(spark.m_fX0, 480.0f);
      EXPECT_LE(spark.m_fX0, 520.0f);
      EXPECT_LE(std::fabs(spark.m_fX1 - spark.m_fX0), 10.0f);
      EXPECT_LE(std::fabs(spark.m_fY1 - spark.m_fY0), 10.0f);
      EXPECT_EQ(spark.m_iEndTick, start + 15);
      EXPECT_EQ(spark.m_iDuration, 15);
    }
    // Three a frame while the tick is below the turn's tick + 12, riding
    // straight on without a new turn.
    for (int frame = 1; frame <= 12; ++frame)
    {
      Step();
      ASSERT_EQ(ball->m_pHolder, link);
      // The count adds up, since sparks last 15 ticks and the first ones are still there after 12
      // frames. The direct update gave 3, frame 1 makes 6, frame 11 makes 36, and frame 12 adds
      // none.
      EXPECT_EQ(sparks.size(), 3u * static_cast<size_t>(std::min(frame + 1, 12))) << frame;
    }
    ball->Release(false);
  }
}

TEST_F(RailTest, TheGuidesAndTheFinishBarTakeTheRampSettings)
{
  struct Row
  {
    bool game; // a running application with its settings
    float friction;
    float restitution;
  };
  // Without an application both values are 0; with one they come from its configuration.
  for (const Row& row : {Row{false, 0.0f, 0.0f}, Row{true, 0.25f, 0.5f}})
  {
    SCOPED_TRACE(row.game);
    // Declared before the application that is given its address, so it is destroyed after it.
    CSystem_Win32 system;
    std::unique_ptr<CKestrune> game;
    if (row.game)
    {
      game = std::make_unique<CKestrune>(&system);
      game->m_Config.m_fFrictionRamp = row.friction;
      game->m_Config.m_fRestitutionRamp = row.restitution;
      // The application names its own sound and resources; the level plays on the test's.
      g_GameServices.m_pSound = &m_Sound;
      g_GameServices.m_pResourceHandler = nullptr;
    }
    LoadLevel(EntranceRail(""));
    auto* entrance = Find<CObject_Rail>(1);
    ASSERT_TRUE(entrance && entrance->m_pGuideBody && entrance->m_pFinishBody);
    int guides = 0;
    for (const b2Body* body : {entrance->m_pGuideBody, entrance->m_pFinishBody})
    {
      EXPECT_EQ(body->GetType(), b2_staticBody);
      for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
      {
        guides += body == entrance->m_pGuideBody;
        EXPECT_FLOAT_EQ(fixture->GetFriction(), row.friction);
        EXPECT_FLOAT_EQ(fixture->GetRestitution(), row.restitution);
        EXPECT_FALSE(fixture->IsSensor());
        EXPECT_EQ(fixture->GetFilterData().categoryBits, kRailGuideCategory);
        EXPECT_EQ(fixture->GetFilterData().maskBits,
                  body == entrance->m_pGuideBody ? kRailGuideMask : kRailFinishMask);
      }
    }
    EXPECT_GE(guides, 2) << "a chain of quads along each guide";
    // The level outlives this row's application, so what was built under it is cleared first.
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
  }
}

// The flipper rail's base picture in its own layer: a red 64 x 16 plate,
// drawn 128 px long across the way out, 60 px beside the node, 20 px while
// its button is held, on the other side when flipped.
// The pictures the rail kinds load come from our tools: the flipper rail's
// bases from the flat flippers' tool, the ride's sparks from the level art.
TEST_F(RailTest, TheFlipperRailsBaseAndTheRidesSparksLoadFromTheArtOurToolsDraw)
{
  ASSERT_TRUE(TestRendererUp());
  // An image that is null or not a named resource gives an empty name, which fails the comparison
  // instead of crashing.
  auto name = [](const std::shared_ptr<CImageD3D>& image) {
    const auto* resource = dynamic_cast<const CResourceBase*>(image.get());
    return resource ? resource->m_sName : std::string();
  };
  {
    // The scope makes the tool's pictures loadable while it lives, so the level has to be loaded
    // inside it.
    CToolArtScope art("make_flat_flipper_art");
    ASSERT_TRUE(art.Run());
    // Nodes without links leave upwards: the left button's side, the right
    // one's when flipped.
    LoadLevel("{\"type\":\"rail_flipper\",\"id\":11,\"pos\":\"0,0\"},"
              "{\"type\":\"rail_flipper\",\"id\":12,\"pos\":\"400,0\",\"flipped\":1},"
              "{\"type\":\"rail_flipper\",\"id\":13,\"pos\":\"800,0\",\"both_buttons\":1}");
    struct Row
    {
      int32_t id;
      const char* image;
    };
    for (const Row& row : {Row{11, "flippers/flat_lm_base"}, Row{12, "flippers/flat_rm_base"},
                           Row{13, "flippers/flat_bm_base"}})
    {
      SCOPED_TRACE(row.id);
      auto* flipper = Find<CObject_Flipper_Rail>(row.id);
      ASSERT_TRUE(flipper);
      EXPECT_EQ(name(flipper->m_spBaseImage), row.image);
      ASSERT_TRUE(flipper->m_spBaseImage);
      EXPECT_TRUE(flipper->m_spBaseImage->IsCreated());
      EXPECT_GT(flipper->m_spBaseImage->m_iWidth, 0);
      bool inLayer = false;
      for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
        inLayer |= entry.m_spObject.get() == flipper && entry.m_uKey == static_cast<uint32_t>(kRailFlipperLayerKey);
      EXPECT_TRUE(inLayer) << "drawn in layer 22";
    }
    // Let go of the pictures before the scope's handler goes.
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    m_Level.m_FrictionFx.m_spImage.reset();
    m_Level.m_ImpactFx.m_spImage.reset();
  }
  {
    CToolArtScope art("make_level_art");
    ASSERT_TRUE(art.Run());
    m_Level.m_FrictionFx.SetUp();
    EXPECT_EQ(name(m_Level.m_FrictionFx.m_spImage), "fx/rail_fx");
    ASSERT_TRUE(m_Level.m_FrictionFx.m_spImage);
    EXPECT_TRUE(m_Level.m_FrictionFx.m_spImage->IsCreated());
    EXPECT_GT(m_Level.m_FrictionFx.m_spImage->m_iWidth, 0);
    m_Level.m_FrictionFx.m_spImage.reset();
  }
}

TEST(FlipperRailDrawTest, TheBaseLiesBesideTheNodeAndMovesInWhileItsButtonIsHeld)
{
  // This test has no fixture, so object definitions, renderer and services are set up here.
  InitObjectDefs(false);
  ASSERT_TRUE(TestRendererUp());
  ResetServicesForTest();
  constexpr int kSize = 256;
  constexpr uint32_t kBlack = 0xFF000000u;
  constexpr uint32_t kRed = 0xFFFF0000u;
  auto plate = std::make_shared<CImageD3D>();
  CImageD3D target;
  {
    RenderLock lock;
    MakeTarget(*plate, 64, 16);
    // The plate is filled with red and the target is cleared to black before each draw, so a red
    // pixel there comes from the flipper's picture.
    PushRenderTarget(plate.get());
    ClearRenderTarget(kRed);
    PopRenderTarget();
    MakeTarget(target, kSize, kSize);
  }
  CLevel level;
  std::shared_ptr<CObject> object = CreateObjectById(35, &level);
  auto* flipper = static_cast<CObject_Flipper_Rail*>(object.get());
  flipper->m_iX = 128;
  flipper->m_iY = 128;
  std::vector<CImageD3D*> scratch;
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  // The layer number is the part of the key above its low 16 bits.
  context.m_iCurrentLayer = kRailFlipperLayerKey >> 16;
  context.m_BackgroundColor = 0xFFFFFFFFu; // the tint outside the editor

  struct Row
  {
    int32_t flipped;
    bool held; // the left button: a node without links leaves upwards
    int centreX;
  };
  // The centres follow from the node's x of 128: 60 px beside it gives 68, or 188 when flipped,
  // and 20 px while held gives 108.
  for (const Row& row : {Row{0, false, 68}, Row{0, true, 108}, Row{1, false, 188}})
  {
    SCOPED_TRACE(testing::Message() << "flipped " << row.flipped << " held " << row.held);
    flipper->m_iFlipped = row.flipped;
    // The side depends on m_iFlipped and is worked out again after the change. The plate is put in
    // after that, so the red picture is drawn for either side.
    flipper->UpdateSide();
    flipper->m_spBaseImage = plate;
    GetGameState().m_Flippers.m_bLeftHeld = row.held;
    std::vector<uint32_t> pixels;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(kBlack);
      flipper->Draw(context);
      PopRenderTarget();
      pixels = ReadPixels(target);
    }
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kSize + x]; };
    EXPECT_EQ(at(row.centreX, 128), kRed);
    // Half the drawn length is 64, so 60 is still inside; half the width is 16, so 20 is already
    // outside.
    EXPECT_EQ(at(row.centreX, 128 - 60), kRed) << "128 px long, upright";
    EXPECT_EQ(at(row.centreX, 128 + 60), kRed);
    EXPECT_EQ(at(row.centreX - 20, 128), kBlack) << "32 px across";
    EXPECT_EQ(at(row.centreX + 20, 128), kBlack);
    // Red at either of the other rows' places would mean a wrong side or offset.
    for (const int other : {68, 108, 188})
      if (other != row.centreX)
      {
        EXPECT_EQ(at(other, 128), kBlack) << other;
      }
  }
  GetGameState().m_Flippers.m_bLeftHeld = false;
}
