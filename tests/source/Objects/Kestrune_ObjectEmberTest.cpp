/*
 * Checks the objects that collect embers, receivers and objectives, on one shared fixture level
 * whose object ids (60, 61, 70, 81 and so on) stand for different settings. A test sends embers
 * with the "send_ember" input, steps the level until they land, then compares the count, the
 * posted sounds and the output names that Take() hands over and empties. Since Take() and
 * ClearPosted() both start a new list, the order of sending, taking and clearing decides which
 * landing an expectation is about. Reloading rebuilds the level's objects, so a test looks its
 * object up by id again afterwards.
 */
#include "Objects/Kestrune_ObjectEmber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "LampTestFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/JsonNode.h"

namespace
{
class EmberTest : public LampTestBase
{
protected:
  // Sends an ember from the sender (none: from the target) and lets it land.
  void SendAndLand(int32_t id, CObject* sender = nullptr, int embers = 1)
  {
    // The embers leave without a step between them, so they are in flight together and a receiver
    // still has its old count at every send. Input() also returns true for an ember that a full
    // receiver refuses, so this expectation proves only that the input is known.
    for (int i = 0; i < embers; ++i)
      EXPECT_TRUE(Input(id, "send_ember", sender));
    // Thirty ticks is the whole flight. With fewer steps the ember would still be in the air and
    // the count unchanged.
    Step(30);
  }

  // The positions of the still effects the level's scene shows (embers in
  // flight left out), oldest first.
  std::vector<CVector2> StillEffects() const
  {
    std::vector<CVector2> points;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      const auto* fx = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      // A flight passes the cast above as well, so the second cast is what drops it. Entries
      // marked for removal are skipped because they stay in the list for a while after their
      // effect is over.
      if (fx && !entry.m_uRemovePending && !dynamic_cast<const CSceneObject_FxSystemInstance_MoveToTarget*>(fx))
        points.push_back(fx->m_Position);
    }
    return points;
  }
};

// The tolerance is 0.01 on each axis separately, enough for the rounding of the sine and cosine in
// the lamp positions.
bool Near(const CVector2& a, const CVector2& b) { return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f; }
} // namespace

// Six embers over three lamps gives two a lamp, so ember n shows on lamp (n - 1) / 2 in whole
// numbers: embers 1 and 2 on lamp 0, 3 and 4 on lamp 1, 5 on lamp 2.
TEST_F(EmberTest, AReceiverOfSixWithThreeLampsFillsTwoEmbersALampAndIgnoresASeventh)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* receiver = Object<CObject_EmberReceiver>(60);
  ASSERT_TRUE(receiver);
  ASSERT_EQ(receiver->LampCount(), 3);
  // A still effect of its own, so that each ember's lamp shows in the scene.
  auto fx = std::make_shared<CFxSystem>();
  fx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  receiver->m_spSetFx = fx;
  // Lamps on a circle of radius 42 (5 x 3 is less), lamp 0 straight above.
  const CVector2 lamps[3] = {receiver->GetLampPosition(0), receiver->GetLampPosition(1), receiver->GetLampPosition(2)};
  // The receiver stands at (600, -400) and y grows downwards, so 42 above it is -442.
  EXPECT_TRUE(Near(lamps[0], CVector2{600.0f, -442.0f}));
  // 2.0943951 is a third of a turn. Its sine is 0.866 and its cosine -0.5, so lamp 1 lies at about
  // (636.4, -379), to the right and below the centre.
  EXPECT_TRUE(Near(lamps[1], CVector2{600.0f + 42.0f * std::sin(2.0943951f), -400.0f - 42.0f * std::cos(2.0943951f)}));
  // There are five entries because the sixth ember fills the receiver and is checked by itself
  // below.
  const int expectedLamp[5] = {0, 0, 1, 1, 2};
  for (int ember = 1; ember <= 5; ++ember)
  {
    // Without clearing, the effects of the earlier embers would still be counted and the size of 1
    // below would fail.
    m_Level.m_Scene.Clear();
    SendAndLand(60);
    EXPECT_EQ(receiver->m_iCount, ember);
    const std::vector<CVector2> effects = StillEffects();
    ASSERT_EQ(effects.size(), 1u) << "ember " << ember;
    EXPECT_TRUE(Near(effects[0], lamps[expectedLamp[ember - 1]])) << "ember " << ember;
  }
  EXPECT_TRUE(Take().empty());
  // The first five embers posted sounds too. Dropping them lets the exact list below stand for the
  // sixth ember alone.
  ClearPosted();
  SendAndLand(60);
  EXPECT_EQ(Take(), (LampNames{"r60_full"}));
  EXPECT_EQ(Posted(SoundObject(receiver)), (std::vector<uint32_t>{kLampSoundComplete}));
  EXPECT_EQ(receiver->m_iCount, 6);
  // Full: a seventh is refused and flies nowhere.
  EXPECT_FALSE(receiver->CanReceiveEmber(0, 0, nullptr));
  // The input is accepted even when the ember is refused, so the refusal is shown by the timers:
  // an ember on its way would have added one for its landing.
  const size_t timers = m_Level.m_TickTimers.GetTimers().size();
  EXPECT_TRUE(Input(60, "send_ember"));
  EXPECT_EQ(m_Level.m_TickTimers.GetTimers().size(), timers);
  Step(30);
  EXPECT_TRUE(Take().empty());
  // "reset" empties it with its sound; it fills again from the start.
  ClearPosted();
  EXPECT_TRUE(Input(60, "reset"));
  EXPECT_EQ(receiver->m_iCount, 0);
  EXPECT_EQ(Posted(SoundObject(receiver)), (std::vector<uint32_t>{kLampSoundReset}));
  EXPECT_TRUE(receiver->CanReceiveEmber(0, 0, nullptr));
}

// Embers sent before the receiver filled still land; without auto reset a
// full receiver holds at full instead of counting past it and taking embers
// again.
TEST_F(EmberTest, EmbersInFlightWhenAReceiverFillsAreIgnored)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* receiver = Object<CObject_EmberReceiver>(60);
  ASSERT_TRUE(receiver);
  // All eight are sent while the count is still 0, so none is refused at the start. The sixth
  // landing fills the receiver, and the seventh and eighth must change nothing when they arrive.
  SendAndLand(60, nullptr, 8);
  EXPECT_EQ(Take(), (LampNames{"r60_full"}));
  EXPECT_EQ(receiver->m_iCount, 6);
  EXPECT_FALSE(receiver->CanReceiveEmber(0, 0, nullptr));
  SendAndLand(60);
  EXPECT_TRUE(Take().empty()) << "never full again until reset";
  EXPECT_EQ(receiver->m_iCount, 6);
}

// A needed count of 0 is raised to 1, so one ember has to land before the receiver is full. With
// auto reset the full and the reset happen in the same landing, which is why the count reads 0
// right after "r61_full".
TEST_F(EmberTest, AReceiverAskingForNoEmbersFillsWithOneAndAutoResets)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* receiver = Object<CObject_EmberReceiver>(61);
  auto* lamp = Object<CObject_Lamp>(10);
  ASSERT_TRUE(receiver && lamp);
  EXPECT_EQ(receiver->m_iMaxEmber, 0) << "from the old \"max_mana\"";
  EXPECT_TRUE(receiver->m_bAutoReset) << "from the old \"autoreset\"";
  EXPECT_EQ(receiver->EmbersNeeded(), 1);
  EXPECT_EQ(receiver->LampCount(), 1);
  ClearPosted();
  SendAndLand(61);
  EXPECT_EQ(Take(), (LampNames{"r61_full"}));
  EXPECT_EQ(Posted(SoundObject(receiver)), (std::vector<uint32_t>{kLampSoundComplete, kLampSoundReset}));
  EXPECT_EQ(receiver->m_iCount, 0) << "emptied again at once";
  // Its "onfull" sent an ember on by the old name "addmana".
  Step(30);
  // The ember that "onfull" passes on starts when the first one lands, so it needs the further
  // thirty ticks above to reach the lamp.
  EXPECT_TRUE(lamp->IsLit());
  SendAndLand(61);
  // Only the one name is counted, because the outputs gathered since the last Take() may include
  // others, such as the lamp's.
  EXPECT_EQ(Count(Take(), "r61_full"), 1) << "the next full needs another ember";
}

TEST_F(EmberTest, AnEmberFliesFromTheSendersBodyAndLandsThirtyTicksLater)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* receiver = Object<CObject_EmberReceiver>(60);
  ASSERT_TRUE(receiver);
  CObject_Ball* ball = Ball();
  PlaceBall(ball, CVector2{100.0f, 50.0f}, CVector2{0.0f, 0.0f});
  // The scene is emptied after the ball is placed, so that the flight found below can only be the
  // one sent here.
  m_Level.m_Scene.Clear();
  const int32_t tick = GetGameState().m_iTickCounter;
  EXPECT_TRUE(Input(60, "send_ember", ball));
  const CSceneObject_FxSystemInstance_MoveToTarget* flight = nullptr;
  for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
  {
    if (const auto* fx = dynamic_cast<const CSceneObject_FxSystemInstance_MoveToTarget*>(entry.m_spObject.get()))
    {
      flight = fx;
      EXPECT_EQ(entry.m_uKey, 0x2080FFu);
    }
  }
  ASSERT_TRUE(flight);
  EXPECT_TRUE(Near(flight->m_Position, CVector2{100.0f, 50.0f})) << "from the ball's body";
  EXPECT_EQ(flight->m_iDuration, 30);
  // Stepping 29 and then 1 fixes the landing from both sides: not a tick early and not a tick
  // late.
  Step(29);
  EXPECT_EQ(receiver->m_iCount, 0);
  Step(1);
  EXPECT_EQ(receiver->m_iCount, 1);
  EXPECT_EQ(GetGameState().m_iTickCounter - tick, 30);
}

// Objective 70 needs two embers. One ember is 1/2 and is lost on reload, two are full and kept.
TEST_F(EmberTest, AnObjectiveFullCountSurvivesAReloadAndAPartialOneDoesNot)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* objective = Object<CObject_Scarab>(70);
  ASSERT_TRUE(objective);
  EXPECT_TRUE(objective->CanReceiveEmber(0, 0, nullptr));
  ClearPosted();
  SendAndLand(70);
  EXPECT_EQ(objective->m_iCount, 1);
  // 5 x 1 / 2: the third of the five progress sounds.
  EXPECT_EQ(Posted(SoundObject(objective)), (std::vector<uint32_t>{kObjectiveSoundProgress + 2}));
  // The shown progress is read some ticks after the landing, when it has reached 1 / 2.
  Step(10);
  EXPECT_NEAR(objective->GetProgress(), 0.5f, 0.001f);

  // Half full when saved: empty after the reload.
  GetGameState().m_SaveState.StoreLevelState(m_Level);
  const std::string half = GetGameState().m_SaveState.GetLevelStateText("lamps");
  rapidjson::Document saved;
  ASSERT_TRUE(JsonParseText(saved, half.data(), half.size()) && saved.IsObject()) << half;
  ASSERT_TRUE(saved.HasMember("70") && saved["70"].HasMember("ember")) << half;
  // The partial count does get written to the saved text, so it is the reading back that drops it
  // and not the saving.
  EXPECT_EQ(saved["70"]["ember"].GetInt(), 1);
  m_Level.Reload();
  objective = Object<CObject_Scarab>(70);
  ASSERT_TRUE(objective);
  EXPECT_EQ(objective->m_iCount, 0);
  EXPECT_FALSE(objective->m_iDisabled);

  // The level is made current again by hand after the reload, before more embers are sent. Two are
  // needed because the count starts from 0 again.
  m_Level.m_iActivityState = kLevelCurrent;
  SendAndLand(70, nullptr, 2);
  EXPECT_EQ(Take(), (LampNames{"o70_full"}));
  EXPECT_TRUE(objective->IsFull());
  EXPECT_FALSE(objective->CanReceiveEmber(0, 0, nullptr));
  GetGameState().m_SaveState.StoreLevelState(m_Level);
  m_Level.Reload();
  objective = Object<CObject_Scarab>(70);
  ASSERT_TRUE(objective);
  EXPECT_EQ(objective->m_iCount, 2) << "a full count is kept";
  EXPECT_TRUE(objective->m_iDisabled) << "hidden: found full at set-up";
  CDrawContext view;
  EXPECT_FALSE(objective->IsVisible(view));
  EXPECT_NEAR(objective->GetProgress(), 1.0f, 0.001f);
  // The "o70_full" of the real filling was already taken above, so a name found here would come
  // from the reload itself.
  EXPECT_TRUE(Take().empty()) << "a found-full objective reports nothing";
}

TEST_F(EmberTest, AGroupOfObjectivesReportsFullOnEveryMemberAfterTheLastOnesOnfull)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  // One full member out of two reports just its own "onfull". The group's output waits for the
  // last member.
  SendAndLand(81);
  EXPECT_EQ(Take(), (LampNames{"o81_full"}));
  SendAndLand(82);
  // The order matters: first the last member's own output, then the group output of both members,
  // including 81, which was full before.
  EXPECT_EQ(Take(), (LampNames{"o82_full", "o81_group", "o82_group"}));
  // A group with an auto-reset member empties it before the check: never full.
  SendAndLand(87);
  SendAndLand(86);
  EXPECT_EQ(Take(), (LampNames{"o87_full", "o86_full"}));
  EXPECT_EQ(Object<CObject_Scarab>(86)->m_iCount, 0);
}

TEST_F(EmberTest, ObjectiveInputsAndTheEmptyObjective)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* objective = Object<CObject_Scarab>(70);
  auto* empty = Object<CObject_Scarab>(88);
  ASSERT_TRUE(objective && empty);
  // "max_ember" 0 counts as full at set-up: hidden, and refusing embers.
  EXPECT_TRUE(empty->m_iDisabled);
  EXPECT_FALSE(empty->CanReceiveEmber(0, 0, nullptr));
  SendAndLand(70);
  EXPECT_TRUE(Input(70, "reset"));
  EXPECT_EQ(objective->m_iCount, 0);
  // The progress is read without a step in between, so a reset must not let it run down gradually.
  EXPECT_FLOAT_EQ(objective->GetProgress(), 0.0f) << "at once";
  EXPECT_TRUE(Input(70, "break"));
  EXPECT_TRUE(objective->m_iDisabled);
  CDrawContext view;
  EXPECT_FALSE(objective->IsVisible(view)) << "broken objectives leave the game views";
  // View mode 2 is the editor's. It gets a rectangle large enough to hold the objective, so that
  // visibility depends on the mode and not on the position.
  view.m_iViewMode = 2;
  view.m_ViewRect = CFloatRect{0.0f, 0.0f, 1280.0f, 1280.0f};
  EXPECT_TRUE(objective->IsVisible(view)) << "the editor still shows it";
  EXPECT_TRUE(Take().empty()) << "no output";
}

TEST_F(EmberTest, AFullObjectiveOfAMapLevelIsEnteredInItsAreasClearedSet)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto map = std::make_shared<CLevel>();
  auto area = std::make_shared<CObject_Map_Area>();
  area->m_iId = 5;
  area->m_iKind = 101;
  area->m_pLevel = map.get();
  map->m_lObjects.push_back(area);
  // The level's own record carries just the id. The done set belongs to the map's area object with
  // the same id 5, so the two ids have to agree.
  CObject_Map_Area record;
  record.m_iId = 5;
  m_Level.m_spMapLevel = map;
  m_Level.m_pMapArea = &record;
  const int32_t counts = GetGameState().m_SaveState.m_iMapProgressCounts;
  SendAndLand(81);
  // Being full itself is enough for 81 to be entered. It need not wait for 82, the other member of
  // its group.
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Objectives), std::vector<int32_t>{81});
  EXPECT_EQ(GetGameState().m_SaveState.m_iMapProgressCounts, counts + 1);
  SendAndLand(82);
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Objectives), (std::vector<int32_t>{81, 82}));
  // The record is a local variable while the level belongs to the fixture and lives on, so the
  // pointer has to be cleared before this test returns.
  m_Level.m_pMapArea = nullptr;
  m_Level.m_spMapLevel.reset();
}
