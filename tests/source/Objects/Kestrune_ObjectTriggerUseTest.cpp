// The use trigger and the party-horn trigger on fixture levels: which one
// holds the use focus as the main ball moves through overlapping triggers,
// what a press does, the inputs, the glow, the highlight and the keys.
#include "Objects/Kestrune_ObjectTriggerUse.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/TestTemp.h"
#include "../HeroTestUtil.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "ObjectAllRowsFixture.h"
#include "Vantro/JsonNode.h"

namespace
{
// An object that records the inputs it is given.
class CInputRecorder : public CObject
{
public:
  // A null input is stored as an empty string, because building a std::string from null is
  // undefined. Returning true reports the input as handled.
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject* origin, bool) override
  {
    m_lInputs.push_back(input ? input : "");
    m_lOrigins.push_back(origin);
    return true;
  }
  std::vector<std::string> m_lInputs;
  // Filled in the same call as m_lInputs, so entry i of both lists belongs to the same input.
  std::vector<CObject*> m_lOrigins;
};

// Must differ from the ids the fixture levels give their own objects (1, 2, 5 and 7), since
// impulses find the recorder by this id.
constexpr int32_t kRecorderId = 90;

// Box("trigger_use", 1, 0) gives {"type":"trigger_use","id":1,"pos":"0,0","size":"200,200"}. The
// extra text goes in before the closing brace and must bring its own leading comma.
std::string Box(const char* type, int32_t id, int32_t x, const std::string& extra = "")
{
  return std::string("{\"type\":\"") + type + "\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + std::to_string(x) +
         ",0\",\"size\":\"200,200\"" + extra + "}";
}

// Impulses of the output to the recorder's input of the same name.
std::string ToRecorder(const char* output, const char* input, int index = 0)
{
  // ToRecorder("onpress", "first") gives ,"impulse0":"onpress,first,90". Two impulses on one
  // object need different indices, or the object would hold the same key twice.
  return ",\"impulse" + std::to_string(index) + "\":\"" + output + "," + input + "," + std::to_string(kRecorderId) +
         "\"";
}

// A fixture level without gravity: the ball stays where it is put.
class TriggerUseTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    // The focus lives in the game state, which outlasts a single level, so a pointer to a trigger
    // of an earlier level must not carry over.
    GetGameState().m_UseFocus.Reset();
    GiveHeroActions(GetGameState().m_Hero);
  }
  void TearDown() override
  {
    CGameState& state = GetGameState();
    state.m_UseFocus.Reset();
    // The lock body belongs to the level's world, so it has to be destroyed while that world still
    // exists, before the base class tears down.
    if (state.m_pLockBody && m_Level.m_pWorld)
      m_Level.m_pWorld->DestroyBody(state.m_pLockBody);
    state.m_pLockBody = nullptr;
    // The state's level pointer refers to the fixture's own m_Level and must be dropped before the
    // fixture goes away.
    state.m_spCurrentLevel.reset();
    state.RenewHero();
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects)
  {
    // A failed load returns from this helper only, not from the calling test, and then no recorder
    // is added.
    ASSERT_NO_FATAL_FAILURE(LoadObjects("use_triggers", objects));
    auto recorder = std::make_shared<CInputRecorder>();
    recorder->m_iKind = 50;
    recorder->m_iId = kRecorderId;
    recorder->m_pLevel = &m_Level;
    // The level's list keeps the recorder alive once this function returns; m_pRecorder is a plain
    // pointer that owns nothing.
    m_Level.m_lObjects.push_back(recorder);
    m_pRecorder = recorder.get();
  }

  // Gives null for an unknown id as well as for an object of another type. A party-horn trigger
  // passes the cast too, which the key test below relies on.
  CObject_Trigger_Use* Trigger(int32_t id) { return dynamic_cast<CObject_Trigger_Use*>(m_Level.FindById(id, false)); }

  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      // The clock moves before the level ticks, so whatever starts during the tick carries the
      // same frame number a test reads after Step returns.
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  // The ball put at x (y 0) and one step taken, so that contacts follow.
  void MoveBall(CObject_Ball* ball, float x)
  {
    // Box2D works in metres, so the pixel position is scaled. SetTransform does not wake a
    // sleeping body, and contacts between bodies at rest are not updated, hence the explicit
    // SetAwake before the step. The velocity is zeroed so that the ball stays where it was put.
    ball->m_pBody->SetTransform(b2Vec2(x * kMetresPerPixel, 0.0f), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    ball->m_pBody->SetAwake(true);
    Step();
  }

  static CObject* Focus() { return GetGameState().m_UseFocus.m_pFocus; }

  CInputRecorder* m_pRecorder = nullptr;
};

// Two boxes 200 px in half size, their bodies 170: the first spans x -170
// to 170, the second (at 300) 130 to 470; both overlap between 130 and 170.
constexpr float kFirstOnly = -100.0f;
// The middle of the overlap, 20 px from either edge of it.
constexpr float kBoth = 150.0f;
constexpr float kSecondOnly = 400.0f;
} // namespace

// Each case starts the ball in one box and then moves it into the overlap, so only the other box
// sees a new contact. With two use triggers the ball goes from -100 to 150: it is still inside 1,
// enters 2, and 2 takes the focus. With the horn first, entering 2 changes nothing.
TEST_F(TriggerUseTest, APartyHornTriggerTakesTheFocusFromAnyUseTriggerAndNeverLosesIt)
{
  struct
  {
    const char* m_pName;
    const char* m_pFirst;
    const char* m_pSecond;
    uint32_t m_uAbilities;
    float m_fStart;
    // Ids rather than pointers, because each case loads its level anew. A start value of 0 means
    // that nothing holds the focus.
    int32_t m_iFocusAtStart, m_iFocusInBoth;
  } cases[] = {
      {"horn first: the use trigger cannot take it", "trigger_partyhorn", "trigger_use", kAbilityBitPartyHorn,
       kFirstOnly, 1, 1},
      {"use first: the horn takes it", "trigger_use", "trigger_partyhorn", kAbilityBitPartyHorn, kFirstOnly, 1, 2},
      {"two use triggers: the later entry takes it", "trigger_use", "trigger_use", 0, kFirstOnly, 1, 2},
      {"without the horn ability the horn is ignored", "trigger_partyhorn", "trigger_use", 0, kFirstOnly, 0, 2},
      {"without the ability, not even alone", "trigger_use", "trigger_partyhorn", 0, kSecondOnly, 0, 1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    GetGameState().m_UseFocus.Reset();
    // The whole mask is assigned, so a case with 0 also takes away the ability that the case
    // before it granted.
    GetItemList().m_uAbilityMask = c.m_uAbilities;
    LoadLevel(Box(c.m_pFirst, 1, 0) + "," + Box(c.m_pSecond, 2, 300));
    CObject_Ball* ball = AddBall(m_Level, CVector2{c.m_fStart, 0.0f});
    Step();
    EXPECT_EQ(Focus(), c.m_iFocusAtStart ? m_Level.FindById(c.m_iFocusAtStart, false) : nullptr);
    MoveBall(ball, kBoth);
    EXPECT_EQ(Focus(), m_Level.FindById(c.m_iFocusInBoth, false));
    m_Level.ResetRuntime();
  }
}

TEST_F(TriggerUseTest, OnlyTheMainBallLeavingTheFocusedTriggerGivesTheFocusUp)
{
  LoadLevel(Box("trigger_use", 1, 0) + "," + Box("trigger_use", 2, 300));
  CObject_Ball* ball = AddBall(m_Level, CVector2{kFirstOnly, 0.0f});
  Step();
  MoveBall(ball, kBoth);
  ASSERT_EQ(Focus(), Trigger(2));

  // Another ball passing through the focused trigger takes nothing.
  CObject_Ball* other = AddBall(m_Level, CVector2{kSecondOnly, 0.0f}, BallStyle_Normal, false);
  // The other ball has to touch the trigger in one step before the next can make it leave; without
  // this step there would be no end of contact to ignore.
  Step();
  MoveBall(other, 1000.0f);
  EXPECT_EQ(Focus(), Trigger(2)) << "another ball left";

  // Leaving the trigger that is not the focus changes nothing.
  MoveBall(ball, kSecondOnly);
  EXPECT_EQ(Focus(), Trigger(2)) << "left the first";
  EXPECT_FALSE(Trigger(1)->m_bGlowStopped) << "its glow was never the one running";
  // 1000 lies well past 470, the right edge of the second box, so the ball is now out of both.
  MoveBall(ball, 1000.0f);
  EXPECT_EQ(Focus(), nullptr);
  EXPECT_EQ(GetGameState().m_UseFocus.m_pPreviousPrompt, Trigger(2)) << "it fades out";
  EXPECT_TRUE(Trigger(2)->m_bGlowStopped);
}

// The first of two overlapping triggers disables itself on its press: the
// second takes the focus as soon as its contact is made again, the ball
// still inside it.
TEST_F(TriggerUseTest, APressFiresOnPressOnceAndHandsTheFocusToTheNextTriggerUnderTheBall)
{
  LoadLevel(Box("trigger_use", 1, 0, ",\"disable_after_trigger\":1" + ToRecorder("onpress", "first") +
                                         ToRecorder("onrelease", "released", 1)) +
            "," + Box("trigger_use", 2, 300, ToRecorder("onpress", "second")));
  // The ball starts in the second box and then moves into the overlap, which makes the first
  // trigger the later entry and so the one with the focus.
  CObject_Ball* ball = AddBall(m_Level, CVector2{kSecondOnly, 0.0f});
  Step();
  MoveBall(ball, kBoth);
  ASSERT_EQ(Focus(), Trigger(1));

  Focus()->OnUsePress();
  EXPECT_EQ(m_pRecorder->m_lInputs, (std::vector<std::string>{"first"}));
  EXPECT_EQ(m_pRecorder->m_lOrigins, (std::vector<CObject*>{ball})) << "the main ball is the instigator";
  EXPECT_EQ(Trigger(1)->m_iDisabled, 1);
  EXPECT_EQ(Focus(), nullptr);
  EXPECT_TRUE(Trigger(1)->m_bGlowStopped);
  // Box2D keeps a contact edge as soon as the bounding boxes overlap, touching or not, so this
  // shows that the contacts were destroyed and not merely ended. Edges to other bodies are
  // allowed, and a body without an object is skipped.
  for (b2ContactEdge* edge = ball->m_pBody->GetContactList(); edge; edge = edge->next)
  {
    const CObject* object = GetBodyObject(edge->other);
    EXPECT_FALSE(object && (object->m_iKind == kKindTriggerUse || object->m_iKind == kKindTriggerPartyhorn))
        << "the ball's trigger contacts went";
  }

  // The triggers' contacts are made anew in the next step, the ball still
  // resting inside both: the second one takes over, and keeps the focus as
  // the ball moves on inside it.
  Step();
  EXPECT_EQ(Focus(), Trigger(2));
  EXPECT_EQ(Trigger(1)->m_iDisabled, 1);
  // At 125 the ball's centre is 5 px left of the second box's edge at 130, but the ball's own
  // radius still reaches into it, so the contact holds.
  MoveBall(ball, kBoth - 25.0f);
  EXPECT_EQ(Focus(), Trigger(2));
  Focus()->OnUsePress();
  // Reading the focus again is sound only because the second trigger keeps it after its press; the
  // first one's press left the focus null.
  Focus()->OnUseRelease();
  EXPECT_EQ(m_pRecorder->m_lInputs, (std::vector<std::string>{"first", "second"})) << "no onrelease, no second first";
  EXPECT_EQ(Focus(), Trigger(2)) << "without disable_after_trigger it stays";
  EXPECT_EQ(Trigger(2)->m_iDisabled, 0);
}

// Both cases press the same trigger with the ball locked and the hero inside. The hero jumps out
// either way; only position_bo also records the trigger as the place to approach and lets go of
// the lock.
TEST_F(TriggerUseTest, PositionBoPlacesTheHeroAndFreesTheLockedBall)
{
  CGameState& state = GetGameState();
  for (bool position : {false, true})
  {
    SCOPED_TRACE(position ? "position_bo" : "plain");
    LoadLevel(Box("trigger_use", 1, 0, position ? ",\"position_bo\":1" : ""));
    state.m_spCurrentLevel = Borrow(&m_Level);
    AddBall(m_Level, CVector2{kFirstOnly, 0.0f});
    Step();
    state.LockBall(true);
    ASSERT_NE(state.m_pLockBody, nullptr);
    // A known start: the hero is inside, with no action and no approach left from the previous
    // case, so the checks see only what this press does.
    state.m_Hero.m_iState = CKestrune_Bo::State_Inside;
    state.m_Hero.ClearActions();
    state.m_Hero.m_pUseApproach = nullptr;
    ASSERT_EQ(Focus(), Trigger(1));
    Focus()->OnUsePress();
    EXPECT_TRUE(state.m_Hero.IsPlaying(CKestrune_Bo::Action_JumpOut)) << "the hero jumps out";
    EXPECT_EQ(state.m_Hero.m_pUseApproach, position ? Trigger(1) : nullptr);
    if (position)
    {
      // No step is taken between the press and this check, so the two frame numbers must be equal.
      EXPECT_EQ(state.m_Hero.m_iUseApproachStart, state.GetGameClockFrames());
    }
    EXPECT_EQ(state.m_pLockBody == nullptr, position) << "the lock is released only to place the hero";
    // Only the plain case still has a lock body here. It must go before ResetRuntime, while its
    // world is there.
    if (state.m_pLockBody)
      m_Level.m_pWorld->DestroyBody(state.m_pLockBody);
    state.m_pLockBody = nullptr;
    state.m_spCurrentLevel.reset();
    state.m_UseFocus.Reset();
    m_Level.ResetRuntime();
  }
}

TEST_F(TriggerUseTest, EnableRechecksTheBallInsideAndDisableDropsTheFocus)
{
  LoadLevel(Box("trigger_use", 1, 0, ",\"disabled\":1"));
  CObject_Trigger_Use* trigger = Trigger(1);
  AddBall(m_Level, CVector2{kFirstOnly, 0.0f});
  Step(2);
  EXPECT_EQ(Focus(), nullptr) << "disabled at reset";

  // No step follows before the focus is checked. A ball already resting inside begins no new
  // contact, so the input itself has to look for it.
  ASSERT_TRUE(trigger->CallInput("enable", 0, 0, nullptr, false));
  EXPECT_EQ(Focus(), trigger) << "at once, the ball resting inside";
  EXPECT_TRUE(trigger->m_bGlowStarted && !trigger->m_bGlowStopped);

  ASSERT_TRUE(trigger->CallInput("disable", 0, 0, nullptr, false));
  EXPECT_EQ(Focus(), nullptr);
  EXPECT_EQ(trigger->m_iDisabled, 1);
  EXPECT_TRUE(trigger->m_bGlowStopped);

  std::vector<std::string> inputs, outputs;
  trigger->ListInputs(inputs);
  trigger->ListOutputs(outputs);
  EXPECT_EQ(inputs, (std::vector<std::string>{"enable", "disable"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"onpress", "onrelease"}));
}

TEST_F(TriggerUseTest, TheGlowRunsWhileFocusedAndIsBoundAnewAfterItStops)
{
  auto glow = std::make_shared<CFxSystem>();
  glow->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  glow->m_sName = kUseGlowFxName;
  // Replaces the list, leaving two entries that share one emitter; the size check further down
  // expects exactly these two.
  glow->m_lEmitters.assign(2, CreateFxEmitter(kFxEmitPoint));
  // The effect has to be in its slot before the level loads, since the trigger is expected to have
  // it bound right after loading.
  for (int i = 0; i < kRenderFxCount; ++i)
  {
    if (std::string(kRenderFxNames[i]) == kUseGlowFxName)
      GetRenderResources().m_aspFx[i] = glow;
  }
  LoadLevel(Box("trigger_use", 7, 0));
  CObject_Trigger_Use* trigger = Trigger(7);
  ASSERT_EQ(trigger->m_Glow.m_pFx, glow.get());
  // Adding the id gives triggers bound in the same tick different seeds; at tick 100 this one
  // would get 107.
  EXPECT_EQ(trigger->m_Glow.m_uSeed, static_cast<uint32_t>(GetGameState().m_iTickCounter + 7));
  EXPECT_FALSE(trigger->IsGlowRunning()) << "bound, not started";

  CObject_Ball* ball = AddBall(m_Level, CVector2{kFirstOnly, 0.0f});
  Step();
  const int32_t entered = GetGameState().m_iTickCounter;
  ASSERT_TRUE(trigger->IsGlowRunning());
  ASSERT_EQ(trigger->m_Glow.m_lEmitters.size(), 2u);
  for (const CFxInstance::CEmitterState& emitter : trigger->m_Glow.m_lEmitters)
    EXPECT_EQ(emitter.m_iStartFrame, entered);

  CDrawContext context;
  trigger->DrawUseFx(context, CVector2{0.0f, 0.0f});
  EXPECT_TRUE(trigger->IsGlowRunning()) << "drawing a running glow keeps it";
  MoveBall(ball, 1000.0f);
  EXPECT_TRUE(trigger->m_bGlowStopped);
  // Leaving the trigger only marks the glow as stopped. The next draw clears that mark and binds
  // the effect again, which puts the emitters' start frames back to 0.
  trigger->DrawUseFx(context, CVector2{0.0f, 0.0f});
  EXPECT_FALSE(trigger->m_bGlowStopped);
  EXPECT_FALSE(trigger->IsGlowRunning()) << "bound anew: cleared";
  for (const CFxInstance::CEmitterState& emitter : trigger->m_Glow.m_lEmitters)
    EXPECT_EQ(emitter.m_iStartFrame, 0);
  EXPECT_EQ(trigger->m_Glow.m_pFx, glow.get());
}

TEST_F(TriggerUseTest, TheHighlightTargetGlowsWithTheFocusUnlessMissingOrHidden)
{
  struct
  {
    const char* m_pName;
    // Only id 5 exists besides the trigger itself; 55 matches no object and -1 stands for no
    // highlight.
    int32_t m_iHighlight;
    bool m_bHidden;
    bool m_bLent;
  } cases[] = {
      {"an object of the level", 5, false, true},
      {"a hidden one", 5, true, false},
      {"an id naming nothing", 55, false, false},
      {"none", -1, false, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    GetGameState().m_UseFocus.Reset();
    // The target sits at x 2000, far from the ball, so any glow on it comes from the highlight and
    // not from a contact.
    LoadLevel(Box("trigger_use", 1, 0, ",\"highlight\":" + std::to_string(c.m_iHighlight)) + "," +
              Box("trigger_area", 5, 2000));
    CObject* target = m_Level.FindById(5, false);
    if (c.m_bHidden)
      target->Hide();
    AddBall(m_Level, CVector2{kFirstOnly, 0.0f});
    Step();
    ASSERT_EQ(Focus(), Trigger(1));
    // When the target cannot be used, the trigger itself is highlighted instead.
    EXPECT_EQ(GetGameState().m_UseFocus.m_pHighlight, c.m_bLent ? target : Trigger(1));
    // A few ticks let the highlight fade in, so that a lent target has a colour other than 0.
    Step(3);
    EXPECT_EQ(GetGameState().m_UseFocus.GetHighlightColour(target) != 0, c.m_bLent) << "glows with the focus";
    m_Level.ResetRuntime();
  }
}

TEST_F(TriggerUseTest, KeysReadOldLevelsAndWriteInTheirOrder)
{
  struct
  {
    const char* m_pName;
    const char* m_pJson;
    // The icon's index: "Dialog" gives 3 despite its capital letter, "next" gives 6, and a name
    // that is not known falls back to 0.
    int32_t m_iIcon;
    // The old repeat key has the opposite sense: repeat 0 sets this, and repeat 1 clears it even
    // where disable_after_trigger says 1.
    bool m_bDisableAfter;
  } cases[] = {
      {"an old useicon is read as use_icon", R"({"type":"trigger_use","useicon":"Dialog"})", 3, false},
      {"an old key wins over the current one", R"({"type":"trigger_use","useicon":"next","use_icon":"jumpup"})", 6,
       false},
      {"an unknown icon is the default", R"({"type":"trigger_use","use_icon":"sparkle"})", 0, false},
      {"repeat 0 disables after the trigger", R"({"type":"trigger_use","repeat":0,"use_icon":"jumpout_right"})", 5,
       true},
      {"repeat 1 does not", R"({"type":"trigger_use","repeat":1,"disable_after_trigger":1})", 0, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // Both kinds of trigger must read the same keys alike, each into a fresh object so that no
    // value remains from an earlier row.
    for (int32_t kind : {kKindTriggerUse, kKindTriggerPartyhorn})
    {
      std::shared_ptr<CObject> object = CreateObjectById(kind, &m_Level);
      auto* trigger = dynamic_cast<CObject_Trigger_Use*>(object.get());
      ASSERT_NE(trigger, nullptr);
      ASSERT_TRUE(ReadObjectJsonText(*trigger, c.m_pJson));
      EXPECT_EQ(trigger->m_iUseIcon, c.m_iIcon);
      EXPECT_EQ(trigger->m_bDisableAfterTrigger, c.m_bDisableAfter);
    }
  }

  std::shared_ptr<CObject> object = CreateObjectById(kKindTriggerUse, &m_Level);
  auto* trigger = static_cast<CObject_Trigger_Use*>(object.get());
  trigger->m_iId = 3;
  trigger->m_HalfSize = CIntPair{64, 96};
  trigger->m_iInitialDisabled = 1;
  trigger->m_bDisableAfterTrigger = true;
  trigger->m_bPositionBo = true;
  trigger->m_iUseIcon = 4;
  trigger->m_iHighlight = 12;
  trigger->m_sText = "sign_meadow_west";
  std::string text;
  // Spaces and line breaks are dropped so that the search below does not depend on how the JSON is
  // laid out.
  for (char ch : ObjectJsonText(*trigger))
  {
    if (ch != ' ' && ch != '\n')
      text += ch;
  }
  const char* keys[] = {"\"type\":\"trigger_use\"", "\"size\"", "\"disabled\"", "\"disable_after_trigger\"",
                        "\"position_bo\"", "\"use_icon\":\"jumpout_left\"", "\"highlight\":12",
                        "\"text\":\"sign_meadow_west\""};
  size_t at = 0;
  for (const char* key : keys)
  {
    // Each search starts where the previous key was found, so a key written too early is reported
    // as missing. After a miss the position stays put and the remaining keys are still checked.
    const size_t found = text.find(key, at);
    EXPECT_NE(found, std::string::npos) << key << " in order in " << text;
    if (found != std::string::npos)
      at = found;
  }
  CSerializer rows;
  // In this mode Serialize fills m_lProperties with a row for each property.
  rows.m_iMode = CSerializer::Mode_PropertyList;
  rows.m_pTargetObject = trigger;
  trigger->Serialize(rows);
  // Stays false if the text row is missing, has no prefix or has another one, so a single check
  // covers all three.
  bool offered = false;
  for (const CPropertyEntry& row : rows.m_lProperties)
  {
    if (row.m_sKey == "text")
      offered = row.m_pszKeyPrefix && std::string(row.m_pszKeyPrefix) == "sign_";
  }
  EXPECT_TRUE(offered) << "the text picker offers the sign keys";
}

// The sample sign of the west meadow: a use trigger on the ball's way whose
// text is in the English and the German dialog tables.
TEST_F(TriggerUseTest, TheWestMeadowsSignHasItsTextInEveryLanguage)
{
  // This reads the real game data from the source tree, so editing the level or either dialog
  // table can make it fail.
  const std::string root = VANTRO_SOURCE_DIR;
  const std::string level = CTestTempDir::ReadFile(root + "/data/levels/meadow_west/level.json");
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, level.data(), level.size()));
  const rapidjson::Value* sign = nullptr;
  // The loop runs to the end, so with several use triggers in the level the last one is examined.
  for (const rapidjson::Value& object : document["objects"].GetArray())
  {
    if (std::string(object["type"].GetString()) == "trigger_use")
      sign = &object;
  }
  ASSERT_NE(sign, nullptr);
  std::shared_ptr<CObject> object = CreateObjectById(kKindTriggerUse, &m_Level);
  auto* trigger = static_cast<CObject_Trigger_Use*>(object.get());
  ASSERT_TRUE(ReadObjectJsonText(*trigger, JsonToString(*sign)));
  EXPECT_EQ(trigger->m_iUseIcon, 3) << "dialog";
  // A trigger's body is smaller than its box, as with 200 and 170 above, so the half height must
  // exceed the inset for any body to remain.
  EXPECT_GT(trigger->m_HalfSize.y, kTriggerAreaInset);
  // The semicolon ends the key in the table, so a longer key with the same beginning does not
  // count as a match.
  for (const char* table : {"/data/text/dialog_en.strings", "/data/text/translations/dialog_de.strings"})
    EXPECT_NE(CTestTempDir::ReadFile(root + table).find(trigger->m_sText + ";"), std::string::npos) << table;
}
