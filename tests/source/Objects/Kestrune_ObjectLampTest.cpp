/*
 * Loads one fixture level for each LampTest case, looks up its lamps, groups, combo rows and wheel
 * by id, and drives them with named inputs, flipper presses and a rolling ball. Fired outputs
 * gather in a list that Take hands over and empties, so a bare Take() discards what earlier steps
 * fired. Posted sounds are read per object and gather until ClearPosted. Ball is called once
 * before the first Roll, and Step lets timers run frame by frame. The last two tests need no level
 * and check the layer key and angle sector functions directly.
 */
#include "Objects/Kestrune_ObjectLamp.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "LampTestFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Serializer.h"
#include "Vantro/JsonNode.h"

namespace
{
class LampTest : public LampTestBase
{
};

// The order of the arguments is the order of the result, so one comparison covers a whole pattern
// and a failure prints all of it. Null pointers are not checked here; callers assert their lamps
// first.
std::vector<bool> LitStates(std::initializer_list<CObject_Lamp*> lamps)
{
  std::vector<bool> lit;
  for (CObject_Lamp* lamp : lamps)
    lit.push_back(lamp->IsLit());
  return lit;
}
} // namespace

TEST_F(LampTest, TheFixtureMakesEveryLampKindWithItsKeys)
{
  // A fatal assertion inside a helper returns from the helper alone; the wrapper ends this test
  // too, before lookups run on a level that did not load.
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* plain = Object<CObject_Lamp>(10);
  auto* red = Object<CObject_Lamp>(11);
  auto* small = Object<CObject_Lamp>(12);
  auto* cycling = Object<CObject_Group_Lamp>(20);
  auto* slow = Object<CObject_Group_Lamp>(30);
  auto* combo = Object<CObject_Lamp_Combo>(40);
  auto* wide = Object<CObject_Lamp_Combo>(41);
  auto* wheel = Object<CObject_Lamp_Wheel>(50);
  // The checks below dereference these pointers and EXPECT does not stop on failure, so a missing
  // or wrongly typed object has to end the test here.
  ASSERT_TRUE(plain && red && small && cycling && slow && combo && wide && wheel);
  EXPECT_FALSE(plain->IsLit()) << "\"on\": false starts dark";
  EXPECT_FALSE(plain->IsDisabled()) << "never shown as a disabled object";
  EXPECT_TRUE(small->IsLit()) << "\"on\" defaults to true";
  EXPECT_EQ(red->m_iRollover, CObject_Lamp::Rollover_On);
  EXPECT_NE(red->m_pBody, nullptr) << "a roll-over lamp has its circle";
  EXPECT_EQ(plain->m_pBody, nullptr);
  EXPECT_EQ(plain->m_iDrawOrder, 5);
  EXPECT_EQ(cycling->m_lMembers.size(), 3u);
  EXPECT_TRUE(cycling->m_bCycle);
  EXPECT_FALSE(slow->m_bCycle);
  // Durations are given in milliseconds and held in frames at 60 a second: 1000 ms is 60 frames,
  // 2000 ms is 120, and the 30 frames of lamp row 41 are 500 ms.
  EXPECT_EQ(slow->m_iCooldown, 60) << "1000 ms";
  EXPECT_EQ(combo->m_iDuration, 120) << "2000 ms by default";
  EXPECT_EQ(wide->m_iResetAfterComplete, 30) << "from the old \"resetaftercompleteduration\"";
  EXPECT_EQ(wheel->m_iLampStyle, 1);
  // Image slots: 2 x colour, + 6 in a cycling group.
  EXPECT_EQ(plain->m_iImageSlot, 0);
  // Colour 2 outside a group gives 2 x 2 = 4. Lamp 21 below has colour 0 but sits in the cycling
  // group, so it gets 0 + 6 = 6.
  EXPECT_EQ(red->m_iImageSlot, 4);
  EXPECT_EQ(small->m_iImageSlot, 2) << "yellow_small is yellow";
  EXPECT_EQ(Object<CObject_Lamp>(21)->m_iImageSlot, 6);
  EXPECT_EQ(Object<CObject_Lamp>(31)->m_iImageSlot, 0) << "a group that does not cycle";

  // The body: a 16 px circle in category 0x8 with mask 0x3, not a sensor.
  const b2Fixture* fixture = red->m_pBody->GetFixtureList();
  ASSERT_TRUE(fixture);
  // Box2D holds the radius in metres, so it is scaled back to pixels; the tolerance absorbs the
  // rounding of the two conversions.
  EXPECT_NEAR(fixture->GetShape()->m_radius * kPixelsPerMetre, 16.0f, 0.01f);
  EXPECT_EQ(fixture->GetFilterData().categoryBits, 0x0008);
  EXPECT_EQ(fixture->GetFilterData().maskBits, 0x0003);
  EXPECT_FALSE(fixture->IsSensor());

  // Only the current keys are written back; "on" stays inverted.
  rapidjson::Document document;
  document.SetObject();
  plain->WriteJson(CJsonNode(&document, &document.GetAllocator()));
  ASSERT_TRUE(document.HasMember("on"));
  // The key is read from a JSON boolean but written as an integer, so a dark lamp saves 0 and not
  // false.
  ASSERT_TRUE(document["on"].IsInt());
  EXPECT_EQ(document["on"].GetInt(), 0);
  // Emptying the document first keeps keys written by the plain lamp from satisfying or spoiling
  // the checks on the combo.
  document.SetObject();
  wide->WriteJson(CJsonNode(&document, &document.GetAllocator()));
  EXPECT_TRUE(document.HasMember("reset_after_complete_duration"));
  EXPECT_FALSE(document.HasMember("resetaftercompleteduration"));
}

TEST_F(LampTest, ALampWithoutAGroupFiresOnsetThenOngroupSetAndPostsItsSound)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* lamp = Object<CObject_Lamp>(10);
  ASSERT_TRUE(lamp);
  ClearPosted();
  EXPECT_TRUE(Input(10, "set"));
  EXPECT_TRUE(lamp->IsLit());
  EXPECT_EQ(Take(), (LampNames{"l10_set", "l10_group"}));
  EXPECT_EQ(Posted(SoundObject(lamp)), (std::vector<uint32_t>{kLampSoundSet}));
  // The rows run in order on one lamp, each starting from the state the row before left. Repeating
  // a state fires and sounds nothing, and "group_unset" on a lamp without a group acts as a plain
  // "unset": silent while dark, the usual output and sound while lit.
  struct Row
  {
    const char* m_pInput;
    LampNames m_lFired;
    std::vector<uint32_t> m_lSounds;
    bool m_bLit;
  } const rows[] = {
    {"set", {}, {}, true},
    {"unset", {"l10_unset"}, {kLampSoundUnset}, false},
    {"unset", {}, {}, false},
    {"group_unset", {}, {}, false},
    {"set", {"l10_set", "l10_group"}, {kLampSoundSet}, true},
    {"group_unset", {"l10_unset"}, {kLampSoundUnset}, false},
  };
  for (const Row& row : rows)
  {
    ClearPosted();
    // Input returns true for the rows that change nothing as well, so its result cannot tell
    // whether the lamp acted; the outputs, sounds and lit state do.
    EXPECT_TRUE(Input(10, row.m_pInput));
    EXPECT_EQ(Take(), row.m_lFired) << row.m_pInput;
    EXPECT_EQ(Posted(SoundObject(lamp)), row.m_lSounds) << row.m_pInput;
    EXPECT_EQ(lamp->IsLit(), row.m_bLit) << row.m_pInput;
  }
}

TEST_F(LampTest, TheGroupReportsItselfLitOnEveryMemberWhenTheLastLights)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  // Lamp 21 is lit from the start, so lighting 22 leaves 23 as the one dark member and lighting 23
  // completes the group.
  EXPECT_TRUE(Input(22, "set"));
  EXPECT_TRUE(Take().empty()) << "one member still dark";
  EXPECT_TRUE(Input(23, "set"));
  EXPECT_EQ(Take(), (LampNames{"g20_full", "g20_full", "g20_full"})) << "once per member";
  // Complete again after an unset and a set.
  EXPECT_TRUE(Input(21, "unset"));
  EXPECT_TRUE(Input(21, "set"));
  // Three again, one per member: completing is reported each time the group becomes full, not just
  // the first time.
  EXPECT_EQ(Take().size(), 3u);
  // "group_unset" darkens every member.
  EXPECT_TRUE(Input(22, "group_unset"));
  for (int32_t id : {21, 22, 23})
    EXPECT_FALSE(Object<CObject_Lamp>(id)->IsLit()) << id;
}

TEST_F(LampTest, ACyclingGroupShiftsItsPatternOncePerPress)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* a = Object<CObject_Lamp>(21);
  auto* b = Object<CObject_Lamp>(22);
  auto* c = Object<CObject_Lamp>(23);
  ASSERT_TRUE(a && b && c);
  // Fatal, because every pattern below is worked out from this starting one.
  ASSERT_EQ(LitStates({a, b, c}), (std::vector<bool>{true, false, false}));
  // Each row continues from the last. Two left presses carry the single light from a round to c
  // and then to b; two right presses carry it from b to c and round to a, back at the start.
  struct Row
  {
    bool m_bLeft;
    std::vector<bool> m_lLit;
  } const rows[] = {
    // Left: each takes its right-hand neighbour's state, the rightmost the leftmost's.
    {true, {false, false, true}},
    {true, {false, true, false}},
    {false, {false, false, true}},
    {false, {true, false, false}},
  };
  for (const Row& row : rows)
  {
    ClearPosted();
    Press(row.m_bLeft);
    EXPECT_EQ(LitStates({a, b, c}), row.m_lLit) << (row.m_bLeft ? "left" : "right");
    // The sound goes out on the lamp that acted first: one of the lit ones.
    std::vector<uint32_t> sounds;
    // Which lamp posts the sound depends on the pattern, so all three are searched. The total must
    // be one sound per press, however many lamps changed.
    for (CObject_Lamp* lamp : {a, b, c})
      for (uint32_t id : Posted(SoundObject(lamp)))
        sounds.push_back(id);
    EXPECT_EQ(sounds, (std::vector<uint32_t>{kLampSoundShift}));
  }
  EXPECT_TRUE(Take().empty()) << "a shift fires nothing";
  // The same press told again changes nothing.
  m_Level.OnFlipPress(1);
  EXPECT_EQ(LitStates({a, b, c}), (std::vector<bool>{true, false, false}));
  // Both buttons in one frame: two presses, two shifts.
  Press(true);
  Press(true);
  // Two left shifts from {true, false, false} pass through {false, false, true} to reach this; one
  // shift lost would leave the light on c.
  EXPECT_EQ(LitStates({a, b, c}), (std::vector<bool>{false, true, false}));
  // With nothing lit nothing moves and nothing sounds.
  EXPECT_TRUE(Input(21, "group_unset"));
  // Darkening a lit lamp posts its own unset sound, which has to be dropped before the press is
  // checked for silence.
  ClearPosted();
  Press(true);
  EXPECT_EQ(LitStates({a, b, c}), (std::vector<bool>{false, false, false}));
  for (CObject_Lamp* lamp : {a, b, c})
    EXPECT_TRUE(Posted(SoundObject(lamp)).empty());
}

TEST_F(LampTest, ARollOverLampLightsOncePerPassAndAnOnOffLampToggles)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* red = Object<CObject_Lamp>(11);
  auto* toggle = Object<CObject_Lamp>(12);
  ASSERT_TRUE(red && toggle);
  Ball();
  // Straight across the "on" lamp at (0, 0).
  Roll(CVector2{-80.0f, 0.0f}, CVector2{160.0f, 0.0f});
  EXPECT_TRUE(red->IsLit());
  EXPECT_EQ(Take(), (LampNames{"l11_set"})) << "lit once in the pass";
  Roll(CVector2{80.0f, 0.0f}, CVector2{-160.0f, 0.0f});
  EXPECT_TRUE(red->IsLit()) << "an \"on\" lamp stays lit";
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(Input(11, "unset"));
  // Drops the output of the "unset" so that the next check sees only what the roll fired.
  Take();
  Roll(CVector2{0.0f, 80.0f}, CVector2{0.0f, -160.0f});
  EXPECT_EQ(Take(), (LampNames{"l11_set"})) << "and lights again on the next pass";

  // The "on_off" lamp, lit at the start, toggles on every step past the
  // eighth of a turn, beginning with the unset.
  Roll(CVector2{-80.0f, 200.0f}, CVector2{160.0f, 0.0f});
  // How many steps toggle the lamp depends on the ball's path, so the test fixes the first output,
  // the alternation and the final state, not the count.
  const LampNames fired = Take();
  ASSERT_FALSE(fired.empty());
  EXPECT_EQ(fired[0], "l12_unset");
  for (size_t i = 1; i < fired.size(); ++i)
    EXPECT_NE(fired[i], fired[i - 1]) << "set and unset alternate, at " << i;
  EXPECT_EQ(toggle->IsLit(), fired.back() == "l12_set");
}

TEST_F(LampTest, ANonCyclingGroupHonoursItsCooldownForRollOversOnly)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* first = Object<CObject_Lamp>(31);
  auto* second = Object<CObject_Lamp>(32);
  ASSERT_TRUE(first && second);
  auto* group = Object<CObject_Group_Lamp>(30);
  ASSERT_TRUE(group);
  Ball();
  Roll(CVector2{320.0f, 0.0f}, CVector2{160.0f, 0.0f}, 40);
  EXPECT_EQ(Take(), (LampNames{"l31_set"}));
  // Within the second of the first: ignored.
  Roll(CVector2{360.0f, 200.0f}, CVector2{160.0f, 0.0f}, 20);
  // Proves that the roll ended inside the 60-frame cooldown; otherwise a dark second lamp could
  // not be put down to it.
  ASSERT_LT(GetGameState().GetGameClockFrames() - group->m_iLastRollOverSet, 60);
  EXPECT_FALSE(second->IsLit());
  EXPECT_TRUE(Take().empty());
  // A full cooldown's worth of frames is enough wherever in the window the last roll ended.
  Step(60);
  Roll(CVector2{320.0f, 200.0f}, CVector2{160.0f, 0.0f}, 40);
  EXPECT_TRUE(second->IsLit());
  // The lamp's own output comes before the group's, since the group is full only once the lamp is
  // lit.
  EXPECT_EQ(Take(), (LampNames{"l32_set", "g30_full"}));
  // It never shifts, and "set" by impulse knows no cooldown.
  Press(true);
  EXPECT_TRUE(first->IsLit() && second->IsLit());
  EXPECT_TRUE(Input(31, "unset"));
  EXPECT_TRUE(Input(31, "set"));
  EXPECT_TRUE(first->IsLit());
}

TEST_F(LampTest, SendEmberFliesOnlyToADarkLampAndLightsItWhenItLands)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* lamp = Object<CObject_Lamp>(10);
  auto* source = Object<CObject_Lamp>(12);
  ASSERT_TRUE(lamp && source);
  EXPECT_TRUE(Input(10, "send_ember", source));
  // The flight lasts 30 frames: still dark after 29, lit on the next one.
  Step(29);
  EXPECT_FALSE(lamp->IsLit());
  Step(1);
  EXPECT_TRUE(lamp->IsLit());
  EXPECT_EQ(Take(), (LampNames{"l10_set", "l10_group"}));
  // A lit lamp refuses: no ember is scheduled.
  const size_t timers = m_Level.m_TickTimers.GetTimers().size();
  EXPECT_TRUE(Input(10, "send_ember", source));
  // A refused ember still makes Input return true, so the unchanged timer count is what shows that
  // nothing was scheduled.
  EXPECT_EQ(m_Level.m_TickTimers.GetTimers().size(), timers);
  // In a level that is not the current one the lamp lights at once, silently.
  EXPECT_TRUE(Input(10, "unset"));
  Take();
  // The state is changed for this one input and put back straight after. No Step runs in between,
  // so the lamp can only have been lit by the input itself, not by a landing ember.
  m_Level.m_iActivityState = kLevelActive;
  EXPECT_TRUE(Input(10, "send_ember", source));
  m_Level.m_iActivityState = kLevelCurrent;
  EXPECT_TRUE(lamp->IsLit());
  EXPECT_TRUE(Take().empty());
}

TEST_F(LampTest, AComboOfTwoFiresOn1ThenCompletesAndNeverFiresOn2)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* combo = Object<CObject_Lamp_Combo>(40);
  ASSERT_TRUE(combo);
  Ball();
  // Upward crosses toward the side the angle points to (forward).
  const CVector2 below{-400.0f, -140.0f};
  const CVector2 up{0.0f, -120.0f};
  ClearPosted();
  Roll(below, up);
  EXPECT_EQ(Take(), (LampNames{"c40_on1"}));
  EXPECT_EQ(combo->m_iCount, 1);
  EXPECT_EQ(Posted(SoundObject(combo)), (std::vector<uint32_t>{kLampSoundSet}));
  // Backward: nothing, and the timeout keeps running.
  const int32_t left = combo->GetTimerFramesLeft(static_cast<ObjectTimerCallback>(&CObject_Lamp_Combo::Timeout));
  Roll(CVector2{-400.0f, -260.0f}, CVector2{0.0f, 120.0f}, 40);
  EXPECT_TRUE(Take().empty());
  // A roll of 40 takes 42 frames in all. Had the backward crossing restarted the timeout, more
  // frames than this would be left.
  EXPECT_EQ(combo->GetTimerFramesLeft(static_cast<ObjectTimerCallback>(&CObject_Lamp_Combo::Timeout)), left - 42);
  ClearPosted();
  Roll(below, up);
  // With two lamps the second crossing is the last one, and it fires the completion in place of an
  // "on2".
  EXPECT_EQ(Take(), (LampNames{"c40_complete"}));
  EXPECT_EQ(Posted(SoundObject(combo)), (std::vector<uint32_t>{kLampSoundComplete}));
  // Completion marks the row through m_iDisabled and stops its timeout, so the row neither counts
  // further crossings nor resets by itself.
  EXPECT_TRUE(combo->m_iDisabled) << "no reset-after-complete: the row stays lit";
  EXPECT_FALSE(combo->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Lamp_Combo::Timeout)));
  EXPECT_EQ(combo->ShownCount(), 2);
  Roll(below, up);
  EXPECT_TRUE(Take().empty()) << "ignored until reset or enable";
  // Enabling clears the completed state without firing a reset: the next crossing's "on1" is the
  // sole output.
  EXPECT_TRUE(Input(40, "enable"));
  Roll(below, up);
  EXPECT_EQ(Take(), (LampNames{"c40_on1"})) << "a complete row starts again at 1";

  std::vector<std::string> outputs;
  combo->ListOutputs(outputs);
  // No "on2" is offered, in line with the row never firing it.
  EXPECT_EQ(outputs, (LampNames{"oncomplete", "onreset", "on1"}));
}

TEST_F(LampTest, AComboResetsAfterItsTimeoutAndOnADrain)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* combo = Object<CObject_Lamp_Combo>(40);
  ASSERT_TRUE(combo);
  Ball();
  const auto timeout = static_cast<ObjectTimerCallback>(&CObject_Lamp_Combo::Timeout);
  Roll(CVector2{-400.0f, -140.0f}, CVector2{0.0f, -120.0f});
  EXPECT_EQ(Take(), (LampNames{"c40_on1"}));
  const int32_t left = combo->GetTimerFramesLeft(timeout);
  // The roll has already used part of the 120 frames, and more than 60 must remain or the reset
  // would fall inside the blink count below.
  ASSERT_GT(left, 60);
  ASSERT_LT(left, 120);
  // The newest lamp blinks: 30 of every 60 frames lit.
  int shownLit = 0;
  // Sixty frames cover one whole blink period, so exactly half are lit whatever the phase at the
  // start. Only ShownCount blinks; m_iCount stays 1.
  for (int i = 0; i < 60; ++i)
  {
    Step();
    shownLit += combo->ShownCount() == 1 ? 1 : 0;
  }
  EXPECT_EQ(shownLit, 30);
  ClearPosted();
  // 120 frames after the crossing.
  Step(left - 60 - 1);
  // One frame short of the timeout. With 90 frames left at the start, 60 + 29 = 89 have passed
  // here and the next step is the 90th.
  EXPECT_EQ(combo->m_iCount, 1);
  Step(1);
  EXPECT_EQ(combo->m_iCount, 0);
  EXPECT_EQ(Take(), (LampNames{"c40_reset"}));
  EXPECT_EQ(Posted(SoundObject(combo)), (std::vector<uint32_t>{kLampSoundReset}));
  EXPECT_EQ(combo->ShownCount(), 0);

  // A drain resets a row that has a lamp lit, and only then.
  combo->OnBallDrained();
  EXPECT_TRUE(Take().empty());
  Roll(CVector2{-400.0f, -140.0f}, CVector2{0.0f, -120.0f});
  Take();
  combo->OnBallDrained();
  EXPECT_EQ(Take(), (LampNames{"c40_reset"}));
  // The drain cancels the timeout as well, so it cannot fire a second reset later.
  EXPECT_FALSE(combo->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Lamp_Combo::Timeout)));
}

TEST_F(LampTest, AComboAskedForMoreThanFiveLampsCountsFiveAndResetsAfterComplete)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* combo = Object<CObject_Lamp_Combo>(41);
  ASSERT_TRUE(combo);
  // The number asked for is held to the maximum when read through LampCount, and the fifth
  // crossing below completes the row.
  EXPECT_EQ(combo->LampCount(), kComboMaxLamps);
  Ball();
  for (int i = 0; i < 4; ++i)
    Roll(CVector2{400.0f, -140.0f}, CVector2{0.0f, -120.0f});
  EXPECT_EQ(combo->m_iCount, 4);
  EXPECT_TRUE(Take().empty());
  // The fifth completes; the reset follows 500 ms later, within the roll.
  Roll(CVector2{400.0f, -140.0f}, CVector2{0.0f, -120.0f});
  EXPECT_EQ(Take(), (LampNames{"c41_complete", "c41_reset"}));
  // Unlike row 40, this one has a reset time, so it ends ready to count again without an "enable".
  EXPECT_FALSE(combo->m_iDisabled);
  EXPECT_EQ(combo->m_iCount, 0);
}

TEST_F(LampTest, AWheelLightsThePointerLampOncePerTurnAndResetsAfter120Frames)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* wheel = Object<CObject_Lamp_Wheel>(50);
  ASSERT_TRUE(wheel && wheel->m_pBody);
  Ball();
  // The pointer sits 36 px above the centre.
  const CVector2 pointer{-400.0f, 300.0f - 36.0f};
  // Each touch runs the ball level through the pointer at y = 300 - 36 = 264, starting 60 px to
  // its left; y grows downward.
  auto touch = [&] { Roll(CVector2{pointer.x - 60.0f, pointer.y}, CVector2{120.0f, 0.0f}); };
  touch();
  EXPECT_EQ(Take(), (LampNames{"w50_set"}));
  // Touches without turning light nothing more.
  touch();
  touch();
  EXPECT_TRUE(Take().empty());
  // The flags add up as 0 or 1 each, so this holds for one lit lamp without saying which.
  EXPECT_EQ(wheel->m_abLit[0] + wheel->m_abLit[1] + wheel->m_abLit[2] + wheel->m_abLit[3], 1);
  ClearPosted();
  for (int i = 1; i < kWheelLamps; ++i)
  {
    // Each press brings the next lamp to the pointer. No Draw is called here, so the lamp is
    // chosen by the wheel's index and not by the eased picture angle. Starting at 1 leaves three
    // turns for the three dark lamps.
    Press(true);
    touch();
  }
  EXPECT_EQ(Take(), (LampNames{"w50_set", "w50_set", "w50_set", "w50_complete"}));
  for (bool lit : wheel->m_abLit)
    EXPECT_TRUE(lit);
  const std::vector<uint32_t> sounds = Posted(SoundObject(wheel));
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds.back(), kLampSoundComplete);
  // Auto reset: 120 frames after the completing touch.
  const int32_t left = wheel->GetTimerFramesLeft(static_cast<ObjectTimerCallback>(&CObject_Lamp_Wheel::WheelResetTimer));
  // The timer started at the touch, partway through the roll, so fewer than 120 frames remain.
  // Stepping to one frame before the end and then once more pins the exact frame.
  ASSERT_GT(left, 0);
  ASSERT_LT(left, 120);
  Step(left - 1);
  EXPECT_TRUE(wheel->m_abLit[0]);
  Step(1);
  for (bool lit : wheel->m_abLit)
    EXPECT_FALSE(lit);
  EXPECT_TRUE(Take().empty()) << "the reset fires nothing";
}

TEST_F(LampTest, TheWheelEasesTowardItsIndexOnlyWhenDrawn)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* wheel = Object<CObject_Lamp_Wheel>(50);
  ASSERT_TRUE(wheel);
  Press(true);
  EXPECT_EQ(wheel->m_iIndex, 1);
  EXPECT_FLOAT_EQ(wheel->m_fRotation, 0.0f) << "not drawn, not turned";
  CDrawContext context;
  // The angle moves a part of the way with each Draw, so it takes many calls to settle within the
  // tolerance.
  for (int i = 0; i < 120; ++i)
    wheel->Draw(context);
  EXPECT_NEAR(wheel->m_fRotation, -1.5707963f, 0.01f) << "a quarter turn back: lamp 1 under the pointer";
  // Two right presses: index 3, half a turn on.
  Press(false);
  Press(false);
  // The index wraps among the four lamps: 1, then 0, then 3.
  EXPECT_EQ(wheel->m_iIndex, 3);
  for (int i = 0; i < 120; ++i)
    wheel->Draw(context);
  // Index 3 may be reached as three quarter turns back or one forward, the same picture. The
  // remainder by a full turn makes both count as equal.
  EXPECT_NEAR(std::remainder(wheel->m_fRotation - 1.5707963f, 6.2831853f), 0.0f, 0.01f);
}

TEST(LampLayerKey, ParallaxPicksTheLayerAndDepthByte)
{
  // The key packs the layer from bit 16 up, the depth byte in bits 8 to 15 and the sub order in
  // the lowest byte. The depth bytes fit (parallax + 1) x 127.5 rounded: -0.5 gives 63.75, so 64,
  // and 0.5 gives 191.25, so 191. At 0 and -0.05 the layer is the object's own draw order; at -0.5
  // and beyond it becomes 1, and at 0.5 it becomes 29.
  struct Row
  {
    float m_fParallax;
    int32_t m_iDrawOrder;
    int32_t m_iSub;
    int32_t m_iKey;
  } const rows[] = {
    {0.0f, 5, 255, (5 << 16) | (128 << 8) | 255},
    {0.0f, 13, 130, (13 << 16) | (128 << 8) | 130},
    {-0.05f, 5, 255, (5 << 16) | (121 << 8) | 255},
    {-0.5f, 5, 255, (1 << 16) | (64 << 8) | 255},
    {-1.0f, 5, 255, (1 << 16) | (0 << 8) | 255},
    {0.5f, 5, 255, (29 << 16) | (191 << 8) | 255},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ParallaxLayerKey(row.m_fParallax, row.m_iDrawOrder, row.m_iSub), row.m_iKey) << row.m_fParallax;
}

TEST(LampSector, SixteenSectorsClockwiseFromUp)
{
  // A sector spans 2 pi / 16, about 0.3927 radians, and the quotient is truncated: 1.58 / 0.3927
  // is 4.02, so 4, while 6.2831 gives 15.9998, so 15 and never 16.
  EXPECT_EQ(LampSectorOfAngle(0.0f), 0);
  EXPECT_EQ(LampSectorOfAngle(1.58f), 4);
  EXPECT_EQ(LampSectorOfAngle(3.1415926f), 7) << "truncated just below the half turn";
  EXPECT_EQ(LampSectorOfAngle(6.2831f), 15);
}
