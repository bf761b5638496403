/*
 * Drives the level's logic objects (counters, state groups, countdowns, forwarders and repeaters)
 * from the outside: a test loads objects from JSON, sends them named inputs and compares what
 * their outputs deliver. The deliveries end at a recorder placed in the level as object 99, which
 * the fixture's impulses target. Load has to come first, because Object and Input look ids up in
 * the loaded level. Game time stands still until Step moves it, so a test sets the exact frames
 * between two inputs. The later tests build their own levels to check the limits on queues,
 * reports and frame time, and the last one reads the editor's markers back from rendered pixels.
 */
#include "Objects/Kestrune_ObjectLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../Vantro/FontTestFont.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "BallTestFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ImpulseQueue.h"
#include "Kestrune_Level.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Kestrune_TimerQueue.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/JsonNode.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Notes every input with the game clock's frame it came in.
class CLogicRecorder : public CObject
{
public:
  // Returns true for whatever name comes in, so a test can wire an output to an invented input
  // name and find it here. The other arguments are ignored.
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.emplace_back(input, GetGameState().GetGameClockFrames());
    return true;
  }
  // Holds the names the tests compare against, the two "_plain" ones they wire by hand included.
  // HandleInput does not consult this list, so an unlisted name would still be recorded.
  void ListInputs(std::vector<std::string>& names) const override
  {
    names.insert(names.end(), {"c10_on1", "c10_on2", "c10_on3", "c11_full", "c11_on1", "c11_on2", "a_unset",
                               "a_play", "a_set", "a_trigger", "a_from_save", "b_unset", "b_play", "b_set",
                               "b_from_save", "fwd", "rep", "cd_done", "loop_done", "seen", "c10_on3_plain",
                               "c10_full_plain"});
  }
  // Keeps the order of arrival and repeated names, so a comparison also catches an input that came
  // twice or too early.
  std::vector<std::string> Names() const
  {
    std::vector<std::string> names;
    for (const auto& entry : m_lInputs)
      names.push_back(entry.first);
    return names;
  }
  std::vector<std::pair<std::string, int32_t>> m_lInputs;
};

// The objects of the sample fixture level (the inside of its object list).
std::string FixtureObjects()
{
  // A file that cannot be opened leaves the text empty, no bracket is found below, and the empty
  // result makes Load fail with an assertion.
  std::ifstream file(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/levels/logic_wiring/level.json",
                     std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  const std::string whole = text.str();
  // The first opening and the last closing bracket bound the outermost list, so lists inside the
  // objects survive: {"objects": [{"a": [1]}]} gives {"a": [1]}. It holds as long as no other
  // bracket stands before or after that list.
  const size_t open = whole.find('[');
  const size_t close = whole.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close <= open)
    return std::string();
  return whole.substr(open + 1, close - open - 1);
}

// The fixture level loaded through the real loader, set up, started and
// entered as the current level, with the recorder as object 99; stepped
// frame by frame as the game step does.
class LogicTest : public BallTestBase
{
protected:
  // The UI and the saved level states are reached through global accessors and outlive a test, so
  // both are emptied here and once more in TearDown.
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    m_System.m_bBatch = 1;
    GetKestruneUI().Reset();
    GetGameState().m_SaveState.ClearLevelStates();
  }

  void TearDown() override
  {
    GetGameState().m_SaveState.ClearLevelStates();
    BallTestBase::TearDown();
    GetKestruneUI().Reset();
  }

  // An ASSERT inside a helper leaves just the helper, so the tests wrap this call in
  // ASSERT_NO_FATAL_FAILURE to stop as well. The recorder is new for each load and starts with an
  // empty list.
  void Load(bool restoreSaved = false)
  {
    const std::string objects = FixtureObjects();
    ASSERT_FALSE(objects.empty());
    m_spRecorder = std::make_shared<CLogicRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("logic_wiring", objects, m_spRecorder, 99, restoreSaved));
    // As the level's load does after its set-up: old names become current.
    m_Level.ValidateImpulses();
  }

  CLogicRecorder& Recorder() { return *m_spRecorder; }

  // The cast yields null for an object of another type, which is why the tests assert the pointers
  // before they use them.
  template <typename T>
  T* Object(int32_t id)
  {
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }

  void Step(int frames = 1)
  {
    for (int i = 0; i < frames; ++i)
    {
      // The clock moves before the level ticks, so what fires in the first step after frame t is
      // recorded at t + 1. The timing tests count on this order.
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  // The id must exist in the level, as the lookup's result is used at once. The return value tells
  // whether the object knew the input.
  bool Input(int32_t id, const char* input)
  {
    return m_Level.FindById(id, true)->CallInput(input, 0, 0, nullptr, false);
  }

  // The recorder's inputs since the last call.
  std::vector<std::string> Take()
  {
    // The frame numbers are dropped here, so the tests that check timing read m_lInputs directly
    // and clear it themselves.
    std::vector<std::string> names = Recorder().Names();
    Recorder().m_lInputs.clear();
    return names;
  }

  CSystem_Win32 m_System;
  // Shared with the level, which gets it as an ordinary object, while the test goes on reading the
  // list through this pointer.
  std::shared_ptr<CLogicRecorder> m_spRecorder;
};

using Names = std::vector<std::string>;
} // namespace

// The fixture still spells some keys the old way. The test checks that the objects read them into
// the current fields and that writing an object gives the current spelling alone.
TEST_F(LogicTest, TheFixtureLevelLoadsEveryLogicKindWithItsOldKeysUpgraded)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_EQ(CountOccurrences(LogTail(), "Invalid impulse"), 0) << LogTail();
  auto* counter = Object<CObject_Logic_Counter>(10);
  auto* a = Object<CObject_Logic_State>(20);
  auto* forward = Object<CObject_Logic_Forward>(40);
  auto* repeater = Object<CObject_Logic_Forward_Repeater>(41);
  auto* countdown = Object<CObject_Logic_Countdown>(50);
  ASSERT_TRUE(counter && a && forward && repeater && countdown);
  EXPECT_EQ(counter->m_sScriptName, "loop_counter") << "from the old \"debug_name\"";
  // Asked for in capitals on purpose: the lookup by script name disregards case, while the stored
  // name stays as it was written.
  EXPECT_EQ(m_Level.FindObjectByScriptName("LOOP_COUNTER"), counter);
  EXPECT_TRUE(a->m_bSaveState) << "from the old \"savestate\"";
  EXPECT_EQ(a->m_asTriggerNames[0], "trigger") << "from the old \"triggername0\"";
  EXPECT_TRUE(forward->m_bDisableAfterTrigger) << "the old \"repeat\" 0";
  // At 60 frames a second, 100 ms are 100 * 60 / 1000 = 6 frames.
  EXPECT_EQ(repeater->m_iInterval, 6) << "100 ms in frames";
  EXPECT_TRUE(countdown->IsDisabled()) << "idle until started";
  EXPECT_TRUE(a->IsDisabled()) << "\"disabled\" 1 starts unset";
  // The answer depends on the kind of reference asked for: the counter gives its script name for
  // its own type and an empty string for "gfx".
  EXPECT_EQ(counter->GetReferenceName("logic_counter"), "loop_counter");
  EXPECT_EQ(counter->GetReferenceName("gfx"), "");

  // Only the current keys are written back.
  rapidjson::Document document;
  document.SetObject();
  a->WriteJson(CJsonNode(&document, &document.GetAllocator()));
  EXPECT_TRUE(document.HasMember("save_state"));
  EXPECT_TRUE(document.HasMember("script_name"));
  EXPECT_FALSE(document.HasMember("savestate"));
  EXPECT_FALSE(document.HasMember("triggername0"));
  EXPECT_FALSE(document.HasMember("trigger_name_0")) << "the default";
}

// Once counting has begun, the loop runs over 1 to 3 and leaves out 0: "add" at 3 gives 1, and
// "subtract" at 1 gives 3.
TEST_F(LogicTest, ALoopingCounterOfMaximumThreeCountsUpFromZeroThroughFullAndRoundAgain)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* counter = Object<CObject_Logic_Counter>(10);
  ASSERT_TRUE(counter);
  // Wired after the set-up, so that it keeps its name: what fires as "on3".
  counter->m_lImpulses.push_back(CImpulse{99, "on3", "c10_on3_plain"});
  // Pushed after the "on3" wire, yet its input arrives before that one in the row for 3: the
  // counter fires "onfull" ahead of the numbered output, whatever the order of the impulses in its
  // list.
  counter->m_lImpulses.push_back(CImpulse{99, "onfull", "c10_full_plain"});
  struct Row
  {
    int32_t m_iValue;
    Names m_lFired;
  } const rows[] = {
    {1, {"c10_on1"}},
    {2, {"c10_on2"}},
    // The file's own "on3" was renamed to "onfull": it fires with the full.
    {3, {"c10_on3", "c10_full_plain", "c10_on3_plain"}},
    {1, {"c10_on1"}},
  };
  // The rows build on one another, since the counter keeps its value from row to row. Take empties
  // the recorder, so a row sees the inputs of its own "add".
  for (const Row& row : rows)
  {
    EXPECT_TRUE(Input(10, "add"));
    EXPECT_EQ(counter->m_iValue, row.m_iValue);
    EXPECT_EQ(Take(), row.m_lFired) << "at " << row.m_iValue;
  }
  // Down again: at 1 the loop goes round to the full.
  EXPECT_TRUE(Input(10, "subtract"));
  EXPECT_EQ(counter->m_iValue, 3);
  EXPECT_EQ(Take(), (Names{"c10_on3", "c10_full_plain", "c10_on3_plain"}));
}

// At either end the value stays put and nothing fires. The reset goes back to the start value 1
// without firing, although this counter's "on1" is wired, as the "add" from 0 to 1 shows.
TEST_F(LogicTest, ACounterWithoutLoopStopsAtItsEndsAndResetsSilently)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* counter = Object<CObject_Logic_Counter>(11);
  ASSERT_TRUE(counter);
  ASSERT_EQ(counter->m_iValue, 1) << "its start";
  struct Row
  {
    const char* m_pInput;
    int32_t m_iBefore;
    int32_t m_iAfter;
    Names m_lFired;
  } const rows[] = {
    {"subtract", 1, 0, {}},
    {"subtract", 0, 0, {}},
    {"add", 0, 1, {"c11_on1"}},
    {"add", 2, 3, {"c11_full"}},
    {"add", 3, 3, {}},
    {"reset", 3, 1, {}},
  };
  for (const Row& row : rows)
  {
    // The value is written directly, so a row does not depend on the one before it and can begin
    // at an end of the range.
    counter->m_iValue = row.m_iBefore;
    EXPECT_TRUE(Input(11, row.m_pInput));
    EXPECT_EQ(counter->m_iValue, row.m_iAfter) << row.m_pInput << " at " << row.m_iBefore;
    EXPECT_EQ(Take(), row.m_lFired) << row.m_pInput << " at " << row.m_iBefore;
  }
  // With a maximum of 3 there is no "on3" in the list, because the last value goes by the name
  // "onfull".
  std::vector<std::string> outputs;
  counter->ListOutputs(outputs);
  EXPECT_EQ(outputs, (Names{"onfull", "on1", "on2"}));
  counter->m_iMax = 40;
  outputs.clear();
  counter->ListOutputs(outputs);
  EXPECT_EQ(outputs.back(), "on10") << "at most ten numbered outputs";
}

// The expected value is worked out beside the object from the same seed, so the test pins the
// exact draw and not just its range.
TEST_F(LogicTest, RandomizeDrawsBelowTheMaximumAndAMaximumOfZeroOrBelowGivesZero)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* counter = Object<CObject_Logic_Counter>(11);
  ASSERT_TRUE(counter);
  // Wires the output for zero, so that a draw of 0 leaves a trace in the recorder too.
  counter->m_lImpulses.push_back(CImpulse{99, "on0", "seen"});
  struct Row
  {
    int32_t m_iMax;
    uint32_t m_uSeed;
  } const rows[] = {{3, 1}, {3, 2147483646u}, {1, 77}, {0, 5}, {-4, 5}};
  for (const Row& row : rows)
  {
    counter->m_iMax = row.m_iMax;
    g_uMinstdState = row.m_uSeed;
    // One step of the minstd generator. The product needs 64 bits, as 2147483646 * 48271 is far
    // beyond 32. Seed 1 gives 48271, and 48271 % 3 = 1; seed 2147483646 gives 2147435376, which is
    // divisible by 3, so that row expects 0.
    const uint32_t next = static_cast<uint32_t>(static_cast<uint64_t>(row.m_uSeed) * 48271u % 2147483647u);
    EXPECT_TRUE(Input(11, "randomize"));
    // A maximum of 0 or below gives 0 without a modulo, which would divide by zero for 0. The
    // generator is expected to move on even then.
    const int32_t expected = row.m_iMax > 0 ? static_cast<int32_t>(next % static_cast<uint32_t>(row.m_iMax)) : 0;
    EXPECT_EQ(counter->m_iValue, expected) << row.m_iMax;
    EXPECT_EQ(g_uMinstdState, next) << "the generator moved on";
    const Names fired = Take();
    // A draw stays below the maximum, so the full value cannot come up. With a maximum of 1 the
    // draw is 0, which fires "on0".
    for (const std::string& name : fired)
      EXPECT_NE(name, "c11_full") << "never the full, max " << row.m_iMax;
    if (expected == 0)
    {
      EXPECT_EQ(fired, (Names{"seen"})) << "fires its value, max " << row.m_iMax;
    }
  }
}

// States 20 and 21 form one group in which at most one is set. Setting the second first unsets the
// other, and setting a state that is already set fires nothing.
TEST_F(LogicTest, SettingOneStateOfAGroupUnsetsTheOtherThenPlaysAndSetsItself)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* a = Object<CObject_Logic_State>(20);
  auto* b = Object<CObject_Logic_State>(21);
  ASSERT_TRUE(a && b);
  struct Row
  {
    int32_t m_iId;
    const char* m_pInput;
    Names m_lFired;
    bool m_bASet;
    bool m_bBSet;
  } const rows[] = {
    {20, "trigger", {}, false, false},
    {20, "set", {"a_play", "a_set"}, true, false},
    {20, "trigger", {"a_trigger"}, true, false},
    // The old "onset" and "onset_both" were renamed at load.
    {21, "set", {"a_unset", "b_play", "b_set"}, false, true},
    {21, "set", {}, false, true},
    {20, "trigger", {}, false, true},
    {20, "unset_group", {"b_unset"}, false, false},
    {21, "unset_group", {}, false, false},
  };
  // The order of the rows matters: both states carry over. "unset_group" sent to 20 reaches 21
  // because that one is set at the time, and the same input fires nothing once no state is set.
  for (const Row& row : rows)
  {
    EXPECT_TRUE(Input(row.m_iId, row.m_pInput)) << row.m_pInput;
    EXPECT_EQ(Take(), row.m_lFired) << row.m_iId << " " << row.m_pInput;
    EXPECT_EQ(a->IsSet(), row.m_bASet) << row.m_iId << " " << row.m_pInput;
    EXPECT_EQ(b->IsSet(), row.m_bBSet) << row.m_iId << " " << row.m_pInput;
  }
  // A name that is no trigger is not the state's.
  EXPECT_FALSE(Input(20, "Trigger"));
  // The trigger's name closes both lists, as the input "trigger" and as the output "ontrigger".
  // The refused "Trigger" above shows that its case counts.
  std::vector<std::string> inputs;
  a->ListInputs(inputs);
  EXPECT_EQ(inputs.back(), "trigger");
  std::vector<std::string> outputs;
  a->ListOutputs(outputs);
  EXPECT_EQ(outputs, (Names{"onset_", "onplay_effects", "onset_from_save", "onunset", "ontrigger"}));
}

// Two objects differ from their defaults and have "save_state", so they are saved. Counter 11
// lacks the key and starts over at 1, although it was counted up.
TEST_F(LogicTest, TheStatesAndTheCounterKeepTheirSavedStateAcrossAReload)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_TRUE(Input(21, "set"));
  EXPECT_TRUE(Input(10, "add"));
  EXPECT_TRUE(Input(10, "add"));
  EXPECT_TRUE(Input(11, "add")) << "no save_state: starts over";
  // Must come before the reload, which takes the states back from this text. The text is keyed by
  // object id, with roughly {"10": {"counter": 2}, "21": {"disabled": false}} in it.
  GetGameState().m_SaveState.StoreLevelState(m_Level);
  const std::string saved = GetGameState().m_SaveState.GetLevelStateText("logic_wiring");
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, saved.data(), saved.size()) && document.IsObject()) << saved;
  // A set state is stored as "disabled" being false: for these objects disabled means unset.
  ASSERT_TRUE(document.HasMember("21") && document["21"].HasMember("disabled")) << saved;
  EXPECT_FALSE(document["21"]["disabled"].IsTrue()) << saved;
  ASSERT_TRUE(document.HasMember("10") && document["10"].HasMember("counter")) << saved;
  EXPECT_EQ(document["10"]["counter"].GetInt(), 2) << saved;
  EXPECT_FALSE(document.HasMember("20")) << "a state at its default writes nothing: " << saved;
  EXPECT_FALSE(document.HasMember("11")) << saved;

  // Throws away what the set-up inputs above fired, so that the comparison after the reload sees
  // the reload's own inputs.
  Recorder().m_lInputs.clear();
  m_Level.Reload();
  // The objects are looked up after the reload instead of carrying pointers across it.
  auto* a = Object<CObject_Logic_State>(20);
  auto* b = Object<CObject_Logic_State>(21);
  auto* counter = Object<CObject_Logic_Counter>(10);
  auto* plain = Object<CObject_Logic_Counter>(11);
  ASSERT_TRUE(a && b && counter && plain);
  EXPECT_FALSE(a->IsSet());
  EXPECT_TRUE(b->IsSet());
  EXPECT_EQ(counter->m_iValue, 2);
  EXPECT_EQ(plain->m_iValue, 1);
  // The restored set state announces itself at the start, without effects.
  EXPECT_EQ(Take(), (Names{"b_from_save", "b_set"}));

  // Without "save_state" the saved key is not read.
  b->m_bSaveState = false;
  rapidjson::Document state;
  // 18 is the length of the JSON text without its terminating zero.
  ASSERT_TRUE(JsonParseText(state, "{\"disabled\":false}", 18));
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_ReadJson;
  serializer.m_pTargetObject = b;
  serializer.m_pJsonValue = &state;
  // The key's false would mean "set", and the state was set until now. The expected result is
  // unset all the same, so the saved value has no say without "save_state".
  b->SerializeSaveState(serializer);
  EXPECT_FALSE(b->IsSet());
}

// The countdown takes 60 frames. Started at t and again at t + 30, it has to fire at t + 30 + 60 =
// t + 90, and the first start's t + 60 must not show up.
TEST_F(LogicTest, ACountdownStartedAgainWithinItsTimeFiresOnceCountedFromTheSecondStart)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* countdown = Object<CObject_Logic_Countdown>(50);
  ASSERT_TRUE(countdown);
  const int32_t t = GetGameState().GetGameClockFrames();
  EXPECT_TRUE(Input(50, "start"));
  EXPECT_FALSE(countdown->IsDisabled());
  Step(30);
  EXPECT_TRUE(Input(50, "start"));
  // Runs on to t + 130, beyond both possible ends, so a timer left over from the first start would
  // appear as a second entry.
  Step(100);
  ASSERT_EQ(Recorder().m_lInputs.size(), 1u);
  EXPECT_EQ(Recorder().m_lInputs[0].first, "cd_done");
  EXPECT_EQ(Recorder().m_lInputs[0].second, t + 90);
  EXPECT_TRUE(countdown->IsDisabled());

  // "stop" takes the pending timer away.
  Recorder().m_lInputs.clear();
  EXPECT_TRUE(Input(50, "start"));
  Step(10);
  EXPECT_TRUE(Input(50, "stop"));
  // With the 10 frames before the stop this makes 90, well past the 60 at which the countdown
  // would have fired.
  Step(80);
  EXPECT_TRUE(Recorder().m_lInputs.empty());
}

TEST_F(LogicTest, ALoopingCountdownShorterThanAFrameFiresOncePerFrame)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* loop = Object<CObject_Logic_Countdown>(51);
  ASSERT_TRUE(loop);
  // 5 ms are 0.3 of a frame, which comes down to 0. A timer with no length is the case that could
  // fall due again within the same run of the queue.
  ASSERT_EQ(loop->GetFrames(), 0) << "5 ms";
  EXPECT_TRUE(Input(51, "start"));
  Step(5);
  // Once per run of the queue: a naive loop would hang inside the first run.
  EXPECT_EQ(Take().size(), 5u);
  EXPECT_TRUE(Input(51, "stop"));
  Step(3);
  EXPECT_TRUE(Take().empty());
}

TEST_F(LogicTest, TheForwarderPassesOnceAndTheRepeaterPassesOnItsInterval)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_TRUE(Input(40, "forward"));
  EXPECT_TRUE(Input(40, "forward"));
  EXPECT_EQ(Take(), (Names{"fwd"})) << "disabled after its trigger";
  EXPECT_TRUE(Input(40, "enable"));
  EXPECT_TRUE(Input(40, "forward"));
  EXPECT_EQ(Take(), (Names{"fwd"}));

  // The first at the next run (the frame after), then every six frames.
  const int32_t t = GetGameState().GetGameClockFrames();
  EXPECT_TRUE(Input(41, "forward"));
  Step(20);
  ASSERT_EQ(Recorder().m_lInputs.size(), 3u);
  // The impulses are due at t, t + 6 and t + 12. The one due at t waits for the next run and so
  // arrives at t + 1. The 20 steps would also reach a fourth at t + 18, so the size of 3 is a real
  // limit.
  const int32_t frames[] = {t + 1, t + 6, t + 12};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Recorder().m_lInputs[static_cast<size_t>(i)].second, frames[i]) << i;
  Recorder().m_lInputs.clear();
  EXPECT_TRUE(Input(41, "disable"));
  // A disabled repeater still accepts the input, so the call returns true, but it sends nothing
  // on.
  EXPECT_TRUE(Input(41, "forward"));
  Step(20);
  EXPECT_TRUE(Take().empty());
}

TEST_F(LogicTest, TheDevelopersMenuListsAndRunsTheForwardersAndStatesShownThere)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  // An entry pairs a key, built from the kind and the id, with the label shown. RunDebugTrigger
  // takes the key.
  const auto entries = ListDebugTriggers(m_Level);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "debugtrigger_forward_40");
  EXPECT_EQ(entries[0].second, "once_forward");
  EXPECT_TRUE(RunDebugTrigger(m_Level, "debugtrigger_forward_40"));
  EXPECT_EQ(Take(), (Names{"fwd"}));
  // Object 40 exists but is a forwarder: the kind in the key has to match as well as the id.
  EXPECT_FALSE(RunDebugTrigger(m_Level, "debugtrigger_state_40")) << "not a state";
  EXPECT_FALSE(RunDebugTrigger(m_Level, "debugtrigger_forward_999"));
}

// Impulses with no interval, or a negative one, all fall due at once and
// each is filed among the others: billions of them stalled the game.
TEST_F(LogicTest, ARepeaterBurstWithoutAnIntervalIsHeldToItsLimitWithOneReport)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* repeater = Object<CObject_Logic_Forward_Repeater>(41);
  ASSERT_TRUE(repeater);
  for (const int32_t interval : {0, -6})
  {
    repeater->m_iNumImpulses = 2000000000;
    repeater->m_iInterval = interval;
    LogTailClear();
    EXPECT_TRUE(Input(41, "forward"));
    // Counted before any step, so this is what one forward put into the queue and not what is left
    // after a run.
    EXPECT_EQ(m_Level.m_GameTimers.Count(), size_t(CObject_Logic_Forward_Repeater::kMaxImpulsesWithoutInterval))
      << interval;
    EXPECT_EQ(CountOccurrences(LogTail(), "impulses without an interval between them"), 1) << LogTail();
    // Empties the queue, so that the second interval is again counted from zero.
    m_Level.m_GameTimers.Clear(&m_Level);
  }
}

// One forward holds to its own share of the level's queue, so that another
// object's timer still gets in; forwards again and again fill the queue to
// its limit with one report.
TEST_F(LogicTest, ARepeaterAskingForMoreImpulsesThanAQueueHoldsStopsAtItsLimitWithOneReport)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* repeater = Object<CObject_Logic_Forward_Repeater>(41);
  ASSERT_TRUE(repeater);
  repeater->m_iNumImpulses = 2000000000;
  // Each later than the last: the queue appends them without a search.
  repeater->m_iInterval = 1;
  LogTailClear();
  EXPECT_TRUE(Input(41, "forward"));
  EXPECT_EQ(m_Level.m_GameTimers.Count(), size_t(CObject_Logic_Forward_Repeater::kMaxImpulsesPerForward));
  EXPECT_EQ(CountOccurrences(LogTail(), "impulses asked for by one forward"), 1) << LogTail();
  // The countdown's timer is the one extra entry that proves there is room left after the
  // repeater's share.
  EXPECT_TRUE(Input(50, "start"));
  EXPECT_EQ(m_Level.m_GameTimers.Count(), size_t(CObject_Logic_Forward_Repeater::kMaxImpulsesPerForward) + 1);

  // Runs one time more than the share goes into the limit, which is enough to overfill the queue.
  // With a share of 1000 and a limit of 2500, say, i takes the values 0, 1 and 2, and 3000 are
  // asked for.
  for (size_t i = 0; i * CObject_Logic_Forward_Repeater::kMaxImpulsesPerForward <= CTimerQueue::kMaxTimers; ++i)
    EXPECT_TRUE(Input(41, "forward"));
  EXPECT_EQ(m_Level.m_GameTimers.Count(), CTimerQueue::kMaxTimers);
  EXPECT_EQ(CountOccurrences(LogTail(), "the timer queue is full"), 1) << LogTail().substr(0, 2000);
  // A separate message from the one counted above, with other wording and capitals. The repeater's
  // own report is expected to stand in for it.
  EXPECT_EQ(CountOccurrences(LogTail(), "Timer queue full"), 0);
  m_Level.m_GameTimers.Clear(&m_Level);
}

// A level wiring an object's outputs back to itself (or round a ring of
// forwarders) once froze the game or took gigabytes: each frame still ends
// soon, the queues stay within their limits, the ring is named once, and
// another object's impulse gets through the next frame.
namespace
{
// Builds one object's JSON with its outputs numbered from 0. A forwarder 40 with one wire to
// itself gives {"type": "logic_forward", "id": 40, "impulse0": "onforward,forward,40"}. The extra
// text is spliced in after the id, so it must be empty or begin with its own comma.
std::string SelfWired(const char* type, int32_t id, int32_t target, int wires, const char* extra)
{
  std::string object = std::string("{\"type\": \"") + type + "\", \"id\": " + std::to_string(id) + extra;
  for (int i = 0; i < wires; ++i)
    object += ", \"impulse" + std::to_string(i) + "\": \"onforward,forward," + std::to_string(target) + "\"";
  return object + "}";
}
} // namespace

TEST_F(LogicTest, ARepeaterWiredBackToItselfKeepsEveryFrameShortAndItsQueueBounded)
{
  struct
  {
    const char* m_pszName;
    const char* m_pszProperties;
  } const rows[] = {
    {"every 100 ms", ", \"num_impulses\": 20, \"duration_between_impulses\": 100"},
    {"without an interval", ", \"num_impulses\": 1000, \"duration_between_impulses\": 0"},
    {"real time, one impulse", ", \"num_impulses\": 1, \"ignore_slowmotion\": 1"},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszName);
    // Forwarder 40 takes no part in the loop. It is the bystander whose impulse to the recorder
    // must still get through afterwards.
    const std::string objects = "{\"type\": \"levelinfo\", \"id\": 1}, " +
                                SelfWired("logic_forward_repeater", 41, 41, 1, row.m_pszProperties) +
                                ", {\"type\": \"logic_forward\", \"id\": 40, \"impulse0\": \"onforward,fwd,99\"}";
    m_spRecorder = std::make_shared<CLogicRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("self_repeater", objects, m_spRecorder, 99));
    LogTailClear();
    EXPECT_TRUE(Input(41, "forward"));
    double slowest = 0.0;
    for (int frame = 0; frame < 40; ++frame)
    {
      const auto start = std::chrono::steady_clock::now();
      Step();
      slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // The two queues together are held to the limit of one, which is stricter than checking them
      // one by one.
      EXPECT_LE(m_Level.m_GameTimers.Count() + m_Level.m_TickTimers.Count(), CTimerQueue::kMaxTimers);
    }
    // The sanitizers run the game several times slower than a player's build.
#ifdef VANTRO_SANITIZED
    constexpr double kFrameLimit = 4.0;
#else
    constexpr double kFrameLimit = 1.0;
#endif
    EXPECT_LT(slowest, kFrameLimit) << "seconds for the slowest frame";
    EXPECT_LE(CountOccurrences(LogTail(), "the timer queue is full"), 1) << LogTail().substr(0, 2000);
    // Another object's impulse still arrives.
    Take();
    EXPECT_TRUE(Input(40, "forward"));
    EXPECT_EQ(Take(), (Names{"fwd"}));
    // Both queues are emptied, so that nothing the loop left behind runs on into the next row.
    m_Level.m_GameTimers.Clear(&m_Level);
    m_Level.m_TickTimers.Clear(&m_Level);
  }
}

TEST_F(LogicTest, ForwardersWiredBackToThemselvesAreStoppedWithOneReportNamingTheRing)
{
  struct
  {
    const char* m_pszName;
    std::string m_sObjects;
    // The names the report has to contain, as type and id. In the ring of two, where both are
    // wired twice, the impulses double with every hop: after 20 hops there would be 2 to the power
    // of 20, or 1048576, of them.
    std::vector<std::string> m_lNamed;
  } const rows[] = {
    {"100 outputs to itself", SelfWired("logic_forward", 40, 40, 100, ""), {"logic_forward:40"}},
    {"1000 outputs to itself", SelfWired("logic_forward", 40, 40, 1000, ""), {"logic_forward:40"}},
    {"a ring of two, each wired twice",
     SelfWired("logic_forward", 40, 42, 2, "") + ", " + SelfWired("logic_forward", 42, 40, 2, ""),
     {"logic_forward:40", "logic_forward:42"}},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszName);
    const std::string objects = "{\"type\": \"levelinfo\", \"id\": 1}, " + row.m_sObjects +
                                ", {\"type\": \"logic_forward\", \"id\": 43, \"impulse0\": \"onforward,fwd,99\"}";
    m_spRecorder = std::make_shared<CLogicRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("self_forward", objects, m_spRecorder, 99));
    for (int frame = 0; frame < 3; ++frame)
    {
      // No Step runs here, so the frame number is raised by hand: once before the ring is set off
      // and once more before the bystander is tried.
      ++g_GameServices.m_iFrameNumber;
      LogTailClear();
      EXPECT_TRUE(Input(40, "forward"));
      EXPECT_EQ(m_Level.m_Impulses.Count(), 0u) << "the rest of the ring is dropped";
      EXPECT_LE(m_Level.m_Impulses.Stored(), 2 * CImpulseQueue::kMaxQueued + 2048);
      const std::string log = LogTail();
      // The log is cleared every time round, so a zero in the later frames means that the ring was
      // stopped again without a second report.
      EXPECT_EQ(CountOccurrences(log, "Impulse chain stopped"), frame == 0 ? 1 : 0) << log.substr(0, 2000);
      if (frame == 0)
      {
        for (const std::string& name : row.m_lNamed)
        {
          EXPECT_NE(log.find(name), std::string::npos) << name << "\n" << log.substr(0, 2000);
        }
      }
      // The next frame another object's impulse gets through.
      ++g_GameServices.m_iFrameNumber;
      Take();
      EXPECT_TRUE(Input(43, "forward"));
      EXPECT_EQ(Take(), (Names{"fwd"}));
    }
  }
}

// The editor reads a counter's value and a running countdown's seconds off
// their markers: the counter's "%.3i" ("- - -" at 0) in grey just above its
// position, rendered again only when the value changes.
TEST_F(LogicTest, TheEditorShowsTheCountersValueAndTheCountdownsSecondsLeft)
{
  ASSERT_TRUE(TestRendererUp());
  ASSERT_NO_FATAL_FAILURE(Load());
  CTestFont font;
  // The services hold a plain pointer to this local font, so it is taken back at the end of the
  // test.
  g_GameServices.m_pFrontEndFont = &font;
  auto* counter = Object<CObject_Logic_Counter>(10);
  auto* countdown = Object<CObject_Logic_Countdown>(50);
  ASSERT_TRUE(counter && countdown);
  counter->m_iX = 32;
  counter->m_iY = 32;
  // The lock is held from making the target until its pixels have been read. The scratch pictures
  // go back after the target is popped, when the drawing that used them is over.
  auto draw = [&](CObject& object) {
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, 64, 64);
    std::vector<CImageD3D*> scratch;
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    object.Draw(context);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    return ReadPixels(target);
  };
  // The words the font rendered since the last call, joined by blanks.
  auto runs = [&] {
    std::string text;
    for (const CRecordedRun& run : font.m_lRuns)
      text += (text.empty() ? "" : " ") + run.m_sText;
    font.m_lRuns.clear();
    return text;
  };

  const std::vector<uint32_t> zero = draw(*counter);
  EXPECT_EQ(runs(), "- - - loop_counter") << "the value, then the label";
  // Row 31, column 32 of a picture 64 pixels wide: index 31 * 64 + 32 = 2016, one pixel above the
  // counter's position. The pixel at (4, 4) checks that the rest stays as it was cleared.
  EXPECT_EQ(zero[31 * 64 + 32], 0xFF999999u) << std::hex << zero[31 * 64 + 32];
  EXPECT_EQ(zero[4 * 64 + 4], 0xFF000000u);
  draw(*counter);
  EXPECT_EQ(runs(), "") << "the same value is not rendered again";
  ASSERT_TRUE(Input(10, "add"));
  draw(*counter);
  EXPECT_EQ(runs(), "001");

  draw(*countdown);
  EXPECT_EQ(runs(), "countdown") << "an idle countdown shows its label and no seconds";
  // 2500 ms show as "2", since the seconds left are cut to whole ones. After 60 more frames 1500
  // ms are left, which show as "1".
  countdown->m_iDurationMs = 2500;
  ASSERT_TRUE(Input(50, "start"));
  draw(*countdown);
  EXPECT_EQ(runs(), "2");
  Step(60);
  draw(*countdown);
  EXPECT_EQ(runs(), "1");
  g_GameServices.m_pFrontEndFont = nullptr;
}
