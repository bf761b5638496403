/*
 * Checks how a level's impulse queue carries a fired output to the inputs of other objects. An
 * object's FireOutput queues the impulses wired to that output name, the queue delivers them in
 * order, and handlers may fire further outputs that join the same queue. Test objects append what
 * they receive to one global list, which the tests compare with the expected calls, their data and
 * their depth. Further tests cover inputs held back during the physics step, sounds bound to
 * names, target lookup, the trail drawn in the editor, timers, and the limits that stop endless
 * chains. The fixture resets the services and that list before each test, since both are global.
 */
#include "LevelTestUtil.h"
#include "GameStateTestUtil.h"
#include "Kestrune_ImpulseQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"

namespace
{
constexpr int32_t kKind = 46; // "button"

// One delivered input as its handler saw it. Comparing whole lists of these checks order, data,
// origin, depth and sound timing in a single assertion.
struct CCall
{
  int32_t m_iTarget;
  std::string m_sInput;
  uint64_t m_uData1;
  int32_t m_iOrigin;
  int32_t m_iDepth; // the depth of the entry that delivered it
  bool m_bOriginSoundPosted;

  bool operator==(const CCall&) const = default;
};

// Filled by CWired::Note in the order the handlers run. SetUp clears it, and tests that check
// several rounds clear it between them.
std::vector<CCall> g_lCalls;

// Matches by object only, not by sound name, so a test that needs to know which binding posted has
// to arrange its bindings to tell them apart.
bool HasSoundEntry(const CLevel& level, const CObject* object)
{
  const auto& objects = level.m_SoundHandler.m_lObjects;
  return std::any_of(objects.begin(), objects.end(), [&](const auto& e) { return e.m_pObject == object; });
}

// An object that records its inputs and can react to them. It covers the three ways an input is
// taken: Hit through the table with arguments, Spawn through the plain table, and "custom" through
// HandleInput.
class CWired : public CObject
{
public:
  // While a handler runs, the queue's depth is already one past the entry being delivered, hence
  // the - 1: a direct target records 0 and the target of its relay 1. Called outside a delivery,
  // as from a timer, it records -1. The sound flag is true only if m_pWatched is set and already
  // has a sound entry at this moment.
  void Note(const char* input, uint64_t data1, CObject* origin)
  {
    g_lCalls.push_back(CCall{m_iId, input, data1, origin ? origin->m_iId : kObjectIdNone,
                             m_pLevel->m_Impulses.GetDepth() - 1, m_pWatched && HasSoundEntry(*m_pLevel, m_pWatched)});
  }
  // Notes the call before relaying, so the list shows this object ahead of those it triggers. The
  // relay adds 1 to data1, which lets a test read the number of hops from the data: 10, then 11,
  // then 12.
  void Hit(uint64_t data1, uint64_t data2, CObject* origin)
  {
    Note("hit", data1, origin);
    if (!m_sRelay.empty())
      FireOutput(m_sRelay.c_str(), data1 + 1, data2, nullptr);
    if (m_pCancel)
      m_pLevel->m_TickTimers.Cancel(*m_pCancel, static_cast<ObjectTimerCallback>(&CWired::Ring));
  }
  void Spawn() { Note("spawn", 0, nullptr); }
  // Timer callback. It passes the timer's argument on as data of "onring", so a test can follow
  // one timer into the inputs it causes.
  void Ring(uint64_t argument)
  {
    Note("ring", argument, nullptr);
    FireOutput("onring", argument, 0, nullptr);
  }
  // Takes only "custom". Returning false for other names is what leads the queue to report an
  // impulse as ignored.
  bool HandleInput(const char* input, uint64_t data1, uint64_t, CObject* origin, bool) override
  {
    if (std::string(input) != "custom")
      return false;
    Note("custom", data1, origin);
    return true;
  }

  // Output that Hit fires in turn; empty means the chain ends at this object.
  std::string m_sRelay;
  // Object whose sound entry Note looks for; null records false.
  CObject* m_pWatched = nullptr;
  // Object whose Ring timer on the tick clock Hit cancels; null cancels nothing.
  CObject* m_pCancel = nullptr;
};

// Fires an output from inside the world's step, where the world is locked.
class CFireOnContact : public b2ContactListener
{
public:
  // Fires once, however many contacts begin. The lock state is read before firing, and the number
  // of calls right after FireOutput returns, while the step is still running, so the test can
  // separate what ran inside the step from what had to wait.
  void BeginContact(b2Contact*) override
  {
    if (m_pSender && !m_bFired)
    {
      m_bFired = true;
      m_bLockedWhenFired = m_pWorld->IsLocked();
      m_pSender->FireOutput("onbump", 7, 0, nullptr);
      m_iCallsInsideStep = static_cast<int>(g_lCalls.size());
    }
  }
  b2World* m_pWorld = nullptr;
  CObject* m_pSender = nullptr;
  bool m_bFired = false;
  bool m_bLockedWhenFired = false;
  // Stays -1 if no contact ever fired, which differs from 0, an output that delivered nothing.
  int m_iCallsInsideStep = -1;
};

// A level with six objects, ids 1 to 6, all of one kind whose inputs are replaced for the test.
// Object definitions are shared beyond this fixture, so the original action tables are saved in
// SetUp and put back in TearDown.
class ImpulseQueueTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetServicesForTest();
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    g_lCalls.clear();
    CObjectDef& def = GetObjectDef(kKind);
    m_lSavedArgs = def.m_lArgActions;
    m_lSavedPlain = def.m_lPlainActions;
    def.m_lArgActions.clear();
    def.m_lPlainActions.clear();
    // The last argument is the input's flags. "hit" has none and may run at any time; "spawn" has
    // the deferred flag, so it must not run while the world is locked or by a direct call that
    // does not allow it.
    def.AddInputWithArgs("hit", static_cast<ObjectArgHandler>(&CWired::Hit), 0);
    def.AddInput("spawn", static_cast<ObjectPlainHandler>(&CWired::Spawn), 1);
    m_Level.m_iActivityState = 9;
    m_Level.m_TickTimers.Clear(&m_Level);
    m_Level.m_GameTimers.Clear(&m_Level);
    for (int i = 0; i < 6; ++i)
    {
      m_aObjects[i].m_iId = i + 1;
      m_aObjects[i].m_iKind = kKind;
      // Objects stand 100 apart, object 1 at x = 0 and object 2 at x = 100, which the trail test
      // reads back as end points.
      m_aObjects[i].m_iX = 100 * i;
      m_aObjects[i].m_pLevel = &m_Level;
      // The objects are members of the fixture, so the level's list must refer to them without
      // deleting them.
      m_Level.m_lObjects.push_back(Borrow<CObject>(&m_aObjects[i]));
    }
  }
  void TearDown() override
  {
    CObjectDef& def = GetObjectDef(kKind);
    def.m_lArgActions = m_lSavedArgs;
    def.m_lPlainActions = m_lSavedPlain;
    ResetServicesForTest();
  }

  // Takes an id, not an index; valid from 1 to 6.
  CWired& Object(int id) { return m_aObjects[id - 1]; }
  // Steps the level's world once with two touching bodies; the contact
  // fires object 1's "onbump" inside the step.
  void StepWithBump(b2World& world, CFireOnContact& listener)
  {
    // The world belongs to the calling test. The release() at the end of this method has to be
    // reached, or the level would delete a world it does not own.
    m_Level.m_pWorld.reset(&world); // lent for the step
    listener.m_pWorld = &world;
    listener.m_pSender = &Object(1);
    world.SetContactListener(&listener);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    // Circles of radius 0.5 with centres 0.4 apart overlap from the start, so the first step
    // already begins a contact.
    for (float x : {0.0f, 0.4f})
    {
      b2BodyDef def;
      def.type = b2_dynamicBody;
      def.position.Set(x, 0.0f);
      world.CreateBody(&def)->CreateFixture(&circle, 1.0f);
    }
    world.Step(1.0f / 60.0f, 4, 2);
    world.SetContactListener(nullptr);
    (void)m_Level.m_pWorld.release();
  }
  // Appends to the sender's list, so the order of the Wire calls is the order of delivery.
  static void Wire(CObject& from, const char* output, int32_t target, const char* input)
  {
    from.m_lImpulses.push_back(CImpulse{target, output, input});
  }

  // The objects outlive the level that lists them.
  CWired m_aObjects[6];
  // Declared after m_aObjects because members are destroyed in reverse order, so the level goes
  // first.
  CLevel m_Level;
  std::vector<CObjectAction> m_lSavedArgs;
  std::vector<CObjectAction> m_lSavedPlain;
};
} // namespace

TEST_F(ImpulseQueueTest, AnOutputReachesItsTargetsInOrderBeforeItsBoundSound)
{
  g_GameServices.m_iFrameNumber = 500;
  CWired& a = Object(1);
  Wire(a, "onbump", 2, "hit");
  Wire(a, "onother", 4, "hit");
  Wire(a, "onbump", 3, "custom");
  a.m_lSoundBindings.push_back(CSoundBinding{"onbump", "Play_Bump"});
  // Both targets watch the sender, so a false flag in each recorded call proves that the sender's
  // sound was not yet posted when they ran.
  Object(2).m_pWatched = &a;
  Object(3).m_pWatched = &a;
  // Not in the level's lists; it only supplies the origin id 6 that the targets should see in
  // place of the sender's id 1.
  CWired origin;
  origin.m_iId = 6;
  origin.m_pLevel = &m_Level;
  a.FireOutput("onbump", 42, 0, &origin);
  const std::vector<CCall> expected = {{2, "hit", 42, 6, 0, false}, {3, "custom", 42, 6, 0, false}};
  EXPECT_EQ(g_lCalls, expected);
  EXPECT_TRUE(HasSoundEntry(m_Level, &a)) << "the bound sound comes after the inputs";
  EXPECT_EQ(a.m_iLastFiredFrame, 500);
  EXPECT_EQ(m_Level.m_Impulses.Count(), 0u);
  EXPECT_EQ(m_Level.m_Impulses.GetDepth(), 0);
  EXPECT_TRUE(a.HasOutputImpulse("onother"));
  EXPECT_FALSE(a.HasOutputImpulse("onBump")) << "names match case-sensitively";
  EXPECT_FALSE(a.HasOutputImpulse(nullptr));
}

TEST_F(ImpulseQueueTest, AnOutputWithoutImpulsesStillPostsItsSoundAndKeepsTheFiredFrame)
{
  CWired& a = Object(1);
  a.m_lSoundBindings.push_back(CSoundBinding{"", "Play_Any"});
  a.FireOutput(nullptr, 0, 0, nullptr);
  EXPECT_TRUE(HasSoundEntry(m_Level, &a)) << "a null name is the empty binding name";
  // Without an impulse for this output the fired frame is not touched and keeps its starting
  // value, although the sound is posted.
  EXPECT_EQ(a.m_iLastFiredFrame, -1);
  EXPECT_TRUE(g_lCalls.empty());
}

TEST_F(ImpulseQueueTest, AnInputPostsTheSoundsBoundToItsNameAfterItRuns)
{
  // Each target watches itself: its handler notes whether its sound was
  // already posted when it ran.
  Wire(Object(1), "onbump", 2, "hit");    // the argument table
  Wire(Object(1), "onbump", 3, "spawn");  // the plain table
  Wire(Object(1), "onbump", 4, "custom"); // HandleInput
  Wire(Object(1), "onbump", 5, "nosuch"); // taken by nobody
  const char* inputs[] = {"hit", "spawn", "custom", "nosuch"};
  for (int id = 2; id <= 5; ++id)
  {
    Object(id).m_pWatched = &Object(id);
    // Bound to the output's name, which must not count on the receiving side. Object 5 shows it:
    // its input is refused, and it ends with no sound entry in spite of this binding.
    Object(id).m_lSoundBindings.push_back(CSoundBinding{"onbump", "Play_Wrong"});
    Object(id).m_lSoundBindings.push_back(CSoundBinding{inputs[id - 2], "Play_Input"});
  }
  Object(6).m_lSoundBindings.push_back(CSoundBinding{"hit", "Play_Hit"});
  LogTailClear();
  Object(1).FireOutput("onbump", 3, 0, nullptr);
  // "spawn" is called through the plain table, which passes no arguments, so it records 0 and no
  // origin although the output carried 3.
  const std::vector<CCall> expected = {
    {2, "hit", 3, 1, 0, false}, {3, "spawn", 0, kObjectIdNone, 0, false}, {4, "custom", 3, 1, 0, false}};
  EXPECT_EQ(g_lCalls, expected) << "no sound was posted before its input ran";
  for (int id = 2; id <= 4; ++id)
    EXPECT_TRUE(HasSoundEntry(m_Level, &Object(id))) << id;
  EXPECT_FALSE(HasSoundEntry(m_Level, &Object(5))) << "an input nobody takes posts nothing";
  EXPECT_FALSE(HasSoundEntry(m_Level, &Object(6))) << "a binding of an object not reached";
  EXPECT_EQ(CountOccurrences(LogTail(), "Impulse was ignored"), 1);
  // A refused deferred input posts nothing either.
  CWired& refused = Object(6);
  refused.m_lSoundBindings.push_back(CSoundBinding{"spawn", "Play_Spawn"});
  // The final false does not allow deferred inputs, so the call returns false before the handler
  // or the sound.
  EXPECT_FALSE(refused.CallInput("spawn", 0, 0, nullptr, false));
  EXPECT_FALSE(HasSoundEntry(m_Level, &refused));
}

TEST_F(ImpulseQueueTest, NestedOutputsAreDeliveredBreadthFirstWithTheirDepth)
{
  // 1 fires to 2 and 3; 2 relays to 4, which relays to 5.
  Wire(Object(1), "onbump", 2, "hit");
  Wire(Object(1), "onbump", 3, "hit");
  Object(2).m_sRelay = "onrelay";
  Wire(Object(2), "onrelay", 4, "hit");
  Object(4).m_sRelay = "onrelay";
  Wire(Object(4), "onrelay", 5, "hit");
  Object(1).FireOutput("onbump", 10, 0, nullptr);
  // Object 3 comes before object 4 although object 2 relays first: a nested output joins the end
  // of the queue instead of running at once. The outputs were fired with a null origin, and the
  // targets see the sender's id instead, 1, 2 and then 4.
  const std::vector<CCall> expected = {
    {2, "hit", 10, 1, 0, false}, {3, "hit", 10, 1, 0, false}, {4, "hit", 11, 2, 1, false}, {5, "hit", 12, 4, 2, false}};
  EXPECT_EQ(g_lCalls, expected);
  EXPECT_EQ(m_Level.m_Impulses.GetDepth(), 0);
  EXPECT_FALSE(m_Level.m_Impulses.IsDispatching());
}

TEST_F(ImpulseQueueTest, ADeferredInputInsideTheStepWaitsWithEverythingBehindIt)
{
  b2World world(b2Vec2(0.0f, 0.0f));
  CFireOnContact listener;
  // The deferred "spawn" sits between two plain hits. The last hit could run inside the step by
  // itself, but it has to wait so that the wired order is kept.
  Wire(Object(1), "onbump", 2, "hit");
  Wire(Object(1), "onbump", 3, "spawn");
  Wire(Object(1), "onbump", 4, "hit");
  LogTailClear();
  StepWithBump(world, listener);
  ASSERT_TRUE(listener.m_bFired);
  EXPECT_TRUE(listener.m_bLockedWhenFired);
  EXPECT_EQ(listener.m_iCallsInsideStep, 1) << "only the input before the deferred one ran inside the step";
  // The two left over keep their order, with the deferred input at the front.
  ASSERT_EQ(m_Level.m_Impulses.Count(), 2u);
  EXPECT_EQ(m_Level.m_Impulses.GetEntry(0).m_Impulse.m_iTargetId, 3);
  EXPECT_EQ(m_Level.m_Impulses.GetEntry(1).m_Impulse.m_iTargetId, 4);
  EXPECT_EQ(m_Level.m_Impulses.GetDepth(), 1) << "the depth is kept while entries wait";
  // The level's step dispatches after the physics step.
  m_Level.m_Impulses.Dispatch();
  const std::vector<CCall> expected = {{2, "hit", 7, 1, 0, false}, {3, "spawn", 0, kObjectIdNone, 0, false},
                                       {4, "hit", 7, 1, 0, false}};
  // The first call was made inside the step, the other two by Dispatch, and the list reads as if
  // there had been no interruption. The data 7 survives the wait.
  EXPECT_EQ(g_lCalls, expected);
  EXPECT_EQ(m_Level.m_Impulses.Count(), 0u);
  EXPECT_EQ(m_Level.m_Impulses.GetDepth(), 0);
  EXPECT_EQ(CountOccurrences(LogTail(), "Impulse was ignored"), 0);
}

TEST_F(ImpulseQueueTest, TheLevelResetDropsImpulsesStillWaiting)
{
  b2World world(b2Vec2(0.0f, 0.0f));
  CFireOnContact listener;
  // With a deferred input as the only target nothing runs inside the step, so an empty call list
  // at the end means the impulse was really dropped.
  Wire(Object(1), "onbump", 3, "spawn");
  StepWithBump(world, listener);
  ASSERT_EQ(m_Level.m_Impulses.Count(), 1u);
  m_Level.ResetRuntime();
  EXPECT_EQ(m_Level.m_Impulses.Count(), 0u);
  EXPECT_EQ(m_Level.m_Impulses.GetDepth(), 0);
  // Dispatching after the reset must find nothing to deliver.
  m_Level.m_Impulses.Dispatch();
  EXPECT_TRUE(g_lCalls.empty());
}

TEST_F(ImpulseQueueTest, ADeferredInputCalledDirectlyIsRefused)
{
  EXPECT_FALSE(Object(3).CallInput("spawn", 0, 0, nullptr, false));
  EXPECT_TRUE(g_lCalls.empty());
  // The last argument allows deferred inputs, and now the same call runs.
  EXPECT_TRUE(Object(3).CallInput("spawn", 0, 0, nullptr, true));
  EXPECT_TRUE(Object(3).CallInput("hit", 5, 0, nullptr, false)) << "an input without the deferred flag runs";
  EXPECT_EQ(g_lCalls.size(), 2u);
}

TEST_F(ImpulseQueueTest, AnInputNobodyTakesIsReportedAndTheNextStillRuns)
{
  Wire(Object(1), "onbump", 2, "nosuch");
  Wire(Object(1), "onbump", 3, "hit");
  CWired origin;
  origin.m_iId = 6;
  // The report prints kind and id, so the origin needs a kind to appear as "button:6".
  origin.m_iKind = kKind;
  origin.m_pLevel = &m_Level;
  LogTailClear();
  Object(1).FireOutput("onbump", 1, 0, &origin);
  const std::string log = LogTail();
  // The report names the origin, object 6, not the sender, object 1.
  EXPECT_EQ(CountOccurrences(log, "Impulse was ignored: onbump (button:6) -> nosuch (button:2)"), 1) << log;
  ASSERT_EQ(g_lCalls.size(), 1u);
  EXPECT_EQ(g_lCalls[0].m_iTarget, 3);
}

TEST_F(ImpulseQueueTest, AnImpulseToADeletedTargetIsReportedOnce)
{
  Wire(Object(1), "onbump", 2, "hit");
  Wire(Object(1), "onbump", 3, "hit");
  Wire(Object(1), "onbump", 4, "hit");
  // Object 3 is deleted at run time; its impulse stays on the sender.
  std::erase_if(m_Level.m_lObjects, [&](const std::shared_ptr<CObject>& o) { return o.get() == &Object(3); });
  LogTailClear();
  Object(1).FireOutput("onbump", 1, 0, nullptr);
  const std::string log = LogTail();
  // The failed lookup makes the one report. The entry is then skipped without the "ignored"
  // message, and the delivery goes on to object 4.
  EXPECT_EQ(CountOccurrences(log, "Kestrune_ObjectList"), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "Impulse was ignored"), 0) << log;
  ASSERT_EQ(g_lCalls.size(), 2u);
  EXPECT_EQ(g_lCalls[0].m_iTarget, 2);
  EXPECT_EQ(g_lCalls[1].m_iTarget, 4);
  EXPECT_EQ(m_Level.m_Impulses.Count(), 0u);
}

TEST_F(ImpulseQueueTest, TargetIdsResolveThroughTheirLevelLists)
{
  CWired onMap;
  CLevel map;
  onMap.m_iId = 5;
  map.m_lObjects.push_back(Borrow<CObject>(&onMap));
  CWired runtime;
  runtime.m_iId = kObjectIdFirstRuntime;
  m_Level.m_lRuntimeObjects.push_back(Borrow<CObject>(&runtime));
  struct Case
  {
    int32_t id;
    bool withMap;
    CObject* found;
    const char* report; // the source of the assertion, or null
  };
  // An id with the kObjectIdMapLevel bit is looked up in the map level by its remaining part, here
  // 5; runtime ids are found in the runtime list. Without a map level, or with 0 or -1, the lookup
  // ends in the level's own assertion. An id that selects a list but is not in it, such as 6 on
  // the map, is reported by the object list instead.
  const Case cases[] = {
    {2, false, &Object(2), nullptr},
    {kObjectIdFirstRuntime, false, &runtime, nullptr},
    {kObjectIdMapLevel | 5, true, &onMap, nullptr},
    {kObjectIdMapLevel | 5, false, nullptr, "source/Kestrune_Level:1485"},
    {0, true, nullptr, "source/Kestrune_Level:1485"},
    {-1, true, nullptr, "source/Kestrune_Level:1485"},
    {kObjectIdMapLevel | 6, true, nullptr, "Kestrune_ObjectList"},
    {kObjectIdFirstRuntime + 1, true, nullptr, "Kestrune_ObjectList"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.id);
    m_Level.m_spMapLevel = c.withMap ? Borrow(&map) : nullptr;
    LogTailClear();
    EXPECT_EQ(ResolveImpulseTarget(&m_Level, c.id), c.found);
    // Counts both possible sources together, so a lookup that reports twice fails even if the
    // expected message is there.
    EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Level:") + CountOccurrences(LogTail(), "Kestrune_ObjectList"),
              c.report ? 1 : 0);
    if (c.report)
    {
      EXPECT_EQ(CountOccurrences(LogTail(), c.report), 1) << LogTail();
    }
  }
  // The map level is a local of this test, so the fixture's level must not keep pointing to it.
  m_Level.m_spMapLevel = nullptr;
}

TEST_F(ImpulseQueueTest, TheTrailIsRecordedInTheEditorAndPrunedByAge)
{
  g_GameServices.m_bEditorEnabled = true;
  Wire(Object(1), "onbump", 2, "hit");
  Object(2).m_sRelay = "onrelay";
  Wire(Object(2), "onrelay", 3, "hit");
  g_GameServices.m_iFrameNumber = 100;
  Object(1).FireOutput("onbump", 0, 0, nullptr);
  // A reference to the queue's own list, so the size check at the end sees any entry added later.
  const std::vector<CImpulseTrailEntry>& trail = m_Level.m_Impulses.GetTrail();
  ASSERT_EQ(trail.size(), 2u);
  EXPECT_FLOAT_EQ(trail[0].m_From.x, 0.0f);
  EXPECT_FLOAT_EQ(trail[0].m_To.x, 100.0f);
  EXPECT_EQ(trail[0].m_iFrame, 100);
  EXPECT_EQ(trail[0].m_iDepth, 0);
  EXPECT_EQ(trail[1].m_iDepth, 1);
  // Outside the editor nothing is recorded, so nothing grows undrawn.
  g_GameServices.m_bEditorEnabled = false;
  Object(1).FireOutput("onbump", 0, 0, nullptr);
  EXPECT_EQ(trail.size(), 2u);
}

TEST_F(ImpulseQueueTest, TheTrailShowsEachChainStepTwentyFramesTenFramesApart)
{
  ASSERT_TRUE(TestRendererUp());
  g_GameServices.m_bEditorEnabled = true;
  Object(1).m_iX = 8;
  Object(1).m_iY = 16;
  Object(2).m_iX = 40;
  Object(2).m_iY = 16;
  Wire(Object(1), "onbump", 2, "hit");
  Object(2).m_sRelay = "onrelay";
  Wire(Object(2), "onrelay", 3, "hit");
  g_GameServices.m_iFrameNumber = 100;
  Object(1).FireOutput("onbump", 0, 0, nullptr);
  CImpulseQueue& queue = m_Level.m_Impulses;
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000u);
  // Drawn at frame 100, the age-0 state, with the camera at the origin and zoom 1, so world and
  // pixel coordinates agree.
  queue.DrawTrail(scratch, 0.0f, 0.0f, 1.0f, 100, true);
  PopRenderTarget();
  const std::vector<uint32_t> pixels = ReadPixels(target);
  EXPECT_NE(pixels[16 * 64 + 40], 0xFF000000u) << "the disc at the target";
  PushRenderTarget(&target);
  struct Case
  {
    int32_t frame;
    size_t left;
  };
  // An entry lasts 20 frames plus 10 for each level of depth. Fired at frame 100, the first goes
  // at 120 and the second, of depth 1, at 130; 119 and 129 are the last frames that still show
  // them. DrawTrail itself removes the expired entries, so the size is read after each draw.
  const Case cases[] = {{119, 2}, {120, 1}, {129, 1}, {130, 0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.frame);
    queue.DrawTrail(scratch, 0.0f, 0.0f, 1.0f, c.frame, true);
    EXPECT_EQ(queue.GetTrail().size(), c.left);
  }
  Object(1).FireOutput("onbump", 0, 0, nullptr);
  EXPECT_EQ(queue.GetTrail().size(), 2u);
  // Drawn at frame 100 again, when both entries are fresh, so only the pause can have emptied the
  // trail. The last block does the same for the flag that hides it.
  g_GameServices.m_bPaused = true;
  queue.DrawTrail(scratch, 0.0f, 0.0f, 1.0f, 100, true);
  EXPECT_TRUE(queue.GetTrail().empty()) << "paused: emptied";
  g_GameServices.m_bPaused = false;
  Object(1).FireOutput("onbump", 0, 0, nullptr);
  queue.DrawTrail(scratch, 0.0f, 0.0f, 1.0f, 100, false);
  EXPECT_TRUE(queue.GetTrail().empty()) << "not shown: emptied";
  PopRenderTarget();
}

TEST_F(ImpulseQueueTest, TheTrailDrawsFivePixelLinesAndADiscThatFadeWithAge)
{
  ASSERT_TRUE(TestRendererUp());
  g_GameServices.m_bEditorEnabled = true;
  Object(1).m_iX = 8;
  Object(1).m_iY = 16;
  Object(2).m_iX = 40;
  Object(2).m_iY = 16;
  Wire(Object(1), "onbump", 2, "hit");
  g_GameServices.m_iFrameNumber = 100;
  Object(1).FireOutput("onbump", 0, 0, nullptr);
  CImpulseQueue& queue = m_Level.m_Impulses;
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  // Clears the target on each call, so a sample shows one frame's drawing and not blends over
  // earlier ones.
  auto draw = [&](int32_t frame, float zoom) {
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    queue.DrawTrail(scratch, 0.0f, 0.0f, zoom, frame, true);
    PopRenderTarget();
    return ReadPixels(target);
  };
  // Half-transparent white over black shows as 128 in each channel, a
  // quarter-white as 64.
  auto red = [](const std::vector<uint32_t>& pixels, int x, int y) {
    return static_cast<int>((pixels[static_cast<size_t>(y) * 64 + x] >> 16) & 0xFF);
  };
  // Age 0: the whole line to the target in 0x80FFFFFF, 5 pixels wide, and a
  // disc of radius 20 at the target.
  std::vector<uint32_t> fresh = draw(100, 1.0f);
  EXPECT_NEAR(red(fresh, 12, 16), 128, 2);
  // The line's centre is y = 16 and its half width 2.5, so it covers about 13.5 to 18.5: 14 is
  // inside, 12 and 19 are outside. The samples at x = 12 avoid the disc, which spans 20 to 60.
  EXPECT_NEAR(red(fresh, 12, 14), 128, 2);
  EXPECT_EQ(red(fresh, 12, 19), 0) << "wider than 5 pixels";
  EXPECT_EQ(red(fresh, 12, 12), 0);
  EXPECT_NEAR(red(fresh, 57, 16), 128, 2) << "inside the disc of 20";
  EXPECT_EQ(red(fresh, 62, 16), 0);
  // Age 10 (t = 0.5): the moving point halfway; behind it the line fades to
  // alpha 64, ahead of it the line keeps 0x80; the disc has radius 10 in the
  // fading colour.
  std::vector<uint32_t> half = draw(110, 1.0f);
  // The moving point is at 8 + 32 x 0.5 = 24, so x = 12 lies behind it and x = 28 ahead. The disc
  // around 40 now spans 30 to 50, which keeps both samples clear of it, with 46 inside and 53
  // outside.
  EXPECT_NEAR(red(half, 12, 16), 64, 2);
  EXPECT_NEAR(red(half, 28, 16), 128, 2);
  EXPECT_NEAR(red(half, 46, 16), 64, 2);
  EXPECT_EQ(red(half, 53, 16), 0);
  EXPECT_EQ(red(half, 12, 19), 0);
  // The width is 5 x zoom: at zoom 0.5 the line from (4, 8) is 2.5 wide.
  std::vector<uint32_t> zoomed = draw(100, 0.5f);
  // Positions scale with the zoom as well: the target moves to (20, 8) and the line covers about y
  // = 6.75 to 9.25, which leaves 5 and 11 black.
  EXPECT_NEAR(red(zoomed, 6, 8), 128, 2);
  EXPECT_EQ(red(zoomed, 6, 11), 0);
  EXPECT_EQ(red(zoomed, 6, 5), 0);
  EXPECT_EQ(red(zoomed, 34, 8), 0) << "the disc of 20 x 0.5 ends at x 30";
}

TEST_F(ImpulseQueueTest, TimersFireOnTheirClockAndAnInputCanCancelADueTimer)
{
  const ObjectTimerCallback ring = static_cast<ObjectTimerCallback>(&CWired::Ring);
  const int32_t tick = GetGameState().m_iTickCounter;
  const int32_t game = GetGameState().GetGameClockFrames();
  // The second argument selects the clock: true puts the timer on the tick timers, false on the
  // game timers. Each fires only when its own list is run, two frames after the start.
  Object(4).RestartTimer(2, true, ring, 40);
  Object(5).RestartTimer(2, false, ring, 50);
  m_Level.m_TickTimers.Run(&m_Level, tick + 1);
  m_Level.m_GameTimers.Run(&m_Level, game + 1);
  EXPECT_TRUE(g_lCalls.empty());
  m_Level.m_TickTimers.Run(&m_Level, tick + 2);
  ASSERT_EQ(g_lCalls.size(), 1u);
  EXPECT_EQ(g_lCalls[0].m_iTarget, 4);
  m_Level.m_GameTimers.Run(&m_Level, game + 2);
  ASSERT_EQ(g_lCalls.size(), 2u);
  EXPECT_EQ(g_lCalls[1].m_iTarget, 5);

  // Both due in one frame; the newer (object 1) runs first, and its output
  // reaches an input of object 2 that cancels object 2's timer.
  g_lCalls.clear();
  Wire(Object(1), "onring", 2, "hit");
  Object(2).m_pCancel = &Object(2);
  m_Level.m_TickTimers.Schedule(Object(2), tick + 5, ring, 2);
  m_Level.m_TickTimers.Schedule(Object(1), tick + 5, ring, 1);
  m_Level.m_TickTimers.Run(&m_Level, tick + 5);
  // The ring has depth -1 because a timer calls it outside any delivery. Object 2 has no ring of
  // its own: the hit arrives before its turn, and the cancelled timer is gone from the list
  // although it was already due.
  const std::vector<CCall> expected = {{1, "ring", 1, kObjectIdNone, -1, false}, {2, "hit", 1, 1, 0, false}};
  EXPECT_EQ(g_lCalls, expected);
  EXPECT_EQ(m_Level.m_TickTimers.Count(), 0u);
}

TEST_F(ImpulseQueueTest, AnOutputWiredBackToItselfIsStoppedWithOneReport)
{
  struct
  {
    const char* m_pszName;
    int m_iSelfWires; // 1: a plain loop; 2: each delivery doubles the queue
    size_t m_iExpectedCalls;
  } const rows[] = {
    {"loop", 1, static_cast<size_t>(CImpulseQueue::kMaxDepth)},
    {"doubling loop", 2, CImpulseQueue::kMaxDeliveries},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszName);
    // Each row in a frame of its own: the limit is a frame's.
    ++g_GameServices.m_iFrameNumber;
    g_lCalls.clear();
    Object(2).m_lImpulses.clear();
    Object(1).m_lImpulses.clear();
    // Object 1 only starts the chain; object 2 then keeps it going by relaying to itself.
    Wire(Object(1), "onbump", 2, "hit");
    Object(2).m_sRelay = "onrelay";
    // With two wires the levels hold 1, 2, 4, 8 and so on entries, so the total number of
    // deliveries reaches its limit while the chain is still shallow.
    for (int i = 0; i < row.m_iSelfWires; ++i)
      Wire(Object(2), "onrelay", 2, "hit");
    LogTailClear();
    Object(1).FireOutput("onbump", 0, 0, nullptr);
    EXPECT_EQ(g_lCalls.size(), row.m_iExpectedCalls);
    // One report for the whole chain, not one for each dropped entry.
    EXPECT_EQ(CountOccurrences(LogTail(), "Impulse chain stopped at onrelay"), 1) << LogTail();
    EXPECT_EQ(m_Level.m_Impulses.Count(), 0u) << "the rest of the runaway chain is dropped";
    EXPECT_FALSE(m_Level.m_Impulses.IsDispatching());
    // The queue works normally the next frame.
    ++g_GameServices.m_iFrameNumber;
    g_lCalls.clear();
    // Without a relay name Hit fires nothing, so the loop is open although the wires from object 2
    // to itself remain, and exactly one call is expected.
    Object(2).m_sRelay.clear();
    Object(1).FireOutput("onbump", 5, 0, nullptr);
    EXPECT_EQ(g_lCalls.size(), 1u);
  }
}
