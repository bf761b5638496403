/*
 * GoogleTest cases for layered 2D bone animation: a queue of looping holds under one-shots, and
 * the object wrapper that turns the queue's timing into game outputs. MakeAnim builds small
 * in-memory resources, and the queue tests pass explicit clock values to read back layers, poses
 * and attach points. The fixture tests instead advance the shared game state one tick at a time,
 * so timers on the level call the owner, whose outputs are wired to a recorder that notes the tick
 * of arrival. At speed 1 one animation frame lasts two ticks, which most expected numbers rest on.
 */
#include "Kestrune_AnimObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "LevelTestUtil.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// Times are 32.32 fixed point in 64 bits, so whole ticks must be multiplied by this value before
// they are added to a clock.
constexpr int64_t kOne = kAnimTickOne;
// An arbitrary clock well above zero, so entries can begin up to 100 ticks earlier and still have
// positive times. The 64-bit cast matters, as the product does not fit in 32 bits.
constexpr int64_t kStart = int64_t(5000) * kOne;

struct CActionSpec
{
  const char* m_pName;
  int32_t m_iFrames;
  // The bone's angle over the whole action (a single key at frame 0), and
  // one at the last frame when it differs.
  float m_fAngle;
  // Equal to m_fAngle for a still pose; MakeAnim compares the two exactly to decide whether a
  // second key is needed.
  float m_fEndAngle;
  std::vector<CAnimMarker> m_lMarkers;
};

// An animation resource of one bone ("root") whose actions turn it to
// their own angles, loaded as the resource system would leave it.
std::shared_ptr<CAnimObject2DRef> MakeAnim(const std::vector<CActionSpec>& actions, const char* name = "test/anim")
{
  auto anim = std::make_shared<CAnimObject2DRef>();
  // Both base classes have an m_sName, so each assignment must name its base. The two texts differ
  // on purpose: the wrapper's messages are checked against the short name, PlayAnimByName's
  // against the data path.
  anim->CResourceBase::m_sName = name;
  anim->CAnimObject2D::m_sName = std::string("data/") + name + ".anime";
  anim->m_iLoadState = kResourceLoaded;
  CAnimBone bone;
  bone.m_sName = "root";
  bone.m_Rest = CAnimBoneState{0.0f, 0.0f, 0.0f, 1.0f, 0};
  anim->m_lBones.push_back(bone);
  for (const CActionSpec& spec : actions)
  {
    CAnimAction action;
    action.m_sName = spec.m_pName;
    action.m_iLength = spec.m_iFrames;
    // One angle track for each bone, so the single bone needs exactly one track before it can be
    // indexed.
    action.m_lBoneAngle.resize(1);
    action.m_lBoneAngle[0].push_back(CAnimKeyFloat{0, spec.m_fAngle});
    // Frames count from 0, so a 10-frame sweep gets its second key at frame 9.
    if (spec.m_fEndAngle != spec.m_fAngle)
      action.m_lBoneAngle[0].push_back(CAnimKeyFloat{spec.m_iFrames - 1, spec.m_fEndAngle});
    action.m_lMarkers = spec.m_lMarkers;
    anim->m_lActions.push_back(action);
  }
  return anim;
}

// The layers of a queue at a time, as (animation, weight) pairs.
struct CSeen
{
  int32_t m_iAnim;
  bool m_bLoop;
  float m_fWeight;
};
std::vector<CSeen> LayersAt(CAnimQueue& queue, const CAnimObject2D& object, int64_t time)
{
  CAnimLayerList layers;
  // Evaluate also prunes the queue, dropping ended and covered entries, so a caller that wants to
  // ask about several times independently must pass a copy.
  queue.Evaluate(layers, object, time);
  std::vector<CSeen> out;
  for (int32_t i = 0; i < layers.m_iCount; ++i)
    out.push_back(CSeen{layers.m_aLayers[i].m_iAnim, layers.m_aLayers[i].m_bLoop, layers.m_aLayers[i].m_fWeight});
  return out;
}

std::string Describe(const std::vector<CSeen>& layers)
{
  std::string text;
  for (const CSeen& layer : layers)
  {
    char item[64];
    snprintf(item, sizeof(item), "%s%d%s@%.3f", text.empty() ? "" : " ", layer.m_iAnim, layer.m_bLoop ? "L" : "",
             layer.m_fWeight);
    text += item;
  }
  return text;
}

// Holds sit at the bottom of the entry list and m_iHold is the index of the newest one. Changing
// the hold inserts an entry there with the old start time, so the loop goes on in phase, while the
// blend has a start time of its own.
TEST(AnimQueueTest, SetHoldKeepsTheCurrentHoldAndBlendsANewOneInItsPhase)
{
  auto anim = MakeAnim({{"a", 20, 0.0f, 0.0f, {}}, {"b", 20, 1.0f, 1.0f, {}}, {"c", 20, 2.0f, 2.0f, {}}});
  CAnimQueue queue;
  queue.SetHold(-1, kStart, 1.0f, 10);
  ASSERT_EQ(queue.m_lEntries.size(), 1u);
  EXPECT_EQ(queue.m_lEntries[0].m_iAnim, 0) << "-1 stands for animation 0";
  queue.SetHold(0, kStart + 7 * kOne, 2.0f, 10);
  EXPECT_EQ(queue.m_lEntries.size(), 1u) << "the current hold again adds nothing";
  EXPECT_EQ(queue.m_fSpeed, 2.0f) << "the speed of the last request";

  queue.SetHold(2, kStart + 8 * kOne, 1.5f, 6);
  ASSERT_EQ(queue.m_lEntries.size(), 2u);
  EXPECT_EQ(queue.m_iHold, 1);
  // This refers into the entry list, so it is read only before the calls below add entries and may
  // move them.
  const CAnimQueueEntry& hold = queue.m_lEntries[1];
  EXPECT_EQ(hold.m_iAnim, 2);
  EXPECT_EQ(hold.m_iStart, kStart) << "the new hold keeps the old one's phase";
  EXPECT_EQ(hold.m_iBlendStart, kStart + 8 * kOne);
  EXPECT_EQ(hold.m_fSpeed, 1.5f);
  EXPECT_EQ(hold.m_iBlendIn, 6);
  EXPECT_EQ(hold.m_iBlendOut, 6);

  // A one-shot of this tick covers the blend: the hold waits its blend-in.
  int32_t length = 0;
  queue.PlayOnce(length, *anim, 1, kStart + 20 * kOne, 4);
  // The one-shot started on this same tick with a 4-tick blend-in, so the hold's own blend starts
  // at 20 + 4 = 24. The new hold goes in at index 2 and pushes the one-shot up to index 3.
  queue.SetHold(0, kStart + 20 * kOne, 1.0f, 10);
  ASSERT_EQ(queue.m_iHold, 2);
  EXPECT_EQ(queue.m_lEntries[2].m_iBlendStart, kStart + 24 * kOne);
  EXPECT_EQ(queue.m_lEntries[3].m_iAnim, 1) << "the one-shot stays above the holds";
}

// The weight rises as elapsed / blend-in and falls as remaining / blend-out. With a life of 40
// ticks, tick 5 gives 5/10 = 0.5 and tick 35 gives (40 - 35)/10 = 0.5. A layer at full weight ends
// the list, which is why the hold is missing from ticks 10 to 30.
TEST(AnimQueueTest, AOneShotBlendsInCoversTheHoldAndFadesOutOverItsLife)
{
  // 20 frames: 40 ticks; blend 10 in and out.
  auto anim = MakeAnim({{"hold", 30, 0.0f, 0.0f, {}}, {"shot", 20, 1.0f, 1.0f, {}}});
  CAnimQueue queue;
  // Started 100 ticks early so its own 10-tick blend is long over and its weight is 1 in every
  // case.
  queue.SetHold(0, kStart - 100 * kOne, 1.0f, 10);
  int32_t length = 0;
  queue.PlayOnce(length, *anim, 1, kStart, 10);
  // The reported length runs to the start of the last frame, (20 - 1) * 2 = 38, two ticks short of
  // the 40 the entry stays alive.
  EXPECT_EQ(length, 38);
  struct
  {
    int64_t m_iTime; // ticks after the start, 32.32
    const char* m_pLayers;
  } const cases[] = {
    {0, "0L@1.000"},                       // not started yet: only the hold
    {5 * kOne, "1@0.500 0L@1.000"},        // half blended in over the hold
    {10 * kOne, "1@1.000"},                // covers the hold
    {29 * kOne, "1@1.000"},
    {30 * kOne, "1@1.000"},                // the blend-out starts after tick 30
    {35 * kOne, "1@0.500 0L@1.000"},
    {39 * kOne + kOne / 2, "1@0.050 0L@1.000"},
    {40 * kOne, "0L@1.000"},               // ended: removed
  };
  for (const auto& c : cases)
  {
    // Each case gets a fresh copy because evaluating tick 40 removes the one-shot for good.
    CAnimQueue copy = queue;
    EXPECT_EQ(Describe(LayersAt(copy, *anim, kStart + c.m_iTime)), c.m_pLayers) << c.m_iTime / kOne;
  }
  LayersAt(queue, *anim, kStart + 40 * kOne);
  EXPECT_EQ(queue.m_lEntries.size(), 1u) << "the ended one-shot leaves the queue";
}

// Removal depends on what the evaluation gets to see: a fully blended one-shot takes away older
// one-shots but leaves the holds, and a fully blended hold takes away older holds.
TEST(AnimQueueTest, AFullyBlendedOneShotRemovesTheOlderOnesAndANewHoldTheOlderHolds)
{
  auto anim = MakeAnim({{"a", 30, 0.0f, 0.0f, {}}, {"b", 30, 1.0f, 1.0f, {}}, {"c", 30, 2.0f, 2.0f, {}}});
  CAnimQueue queue;
  queue.SetHold(0, kStart, 1.0f, 10);
  queue.SetHold(1, kStart + 50 * kOne, 1.0f, 10);
  int32_t length = 0;
  queue.PlayOnce(length, *anim, 2, kStart + 100 * kOne, 4);
  queue.PlayOnce(length, *anim, 1, kStart + 102 * kOne, 4);
  // Halfway into the newer one-shot both show; the older one is fully in
  // and hides the holds.
  EXPECT_EQ(Describe(LayersAt(queue, *anim, kStart + 104 * kOne)), "1@0.500 2@1.000");
  // Both holds are still queued although the second has been fully in since tick 60: the older
  // one-shot, at 4/4, hides them, so they are not pruned here.
  EXPECT_EQ(queue.m_lEntries.size(), 4u);
  EXPECT_EQ(Describe(LayersAt(queue, *anim, kStart + 106 * kOne)), "1@1.000");
  ASSERT_EQ(queue.m_lEntries.size(), 3u) << "the covered one-shot went";
  EXPECT_EQ(queue.m_lEntries[2].m_iAnim, 1);

  // The second hold is fully in: the first one goes and the hold index follows.
  CAnimQueue holds;
  // The same two holds without one-shots above them. At tick 55 the second stands at 5/10; at tick
  // 60 it is complete, the first is erased and m_iHold drops from 1 to 0.
  holds.SetHold(0, kStart, 1.0f, 10);
  holds.SetHold(1, kStart + 50 * kOne, 1.0f, 10);
  EXPECT_EQ(Describe(LayersAt(holds, *anim, kStart + 55 * kOne)), "1L@0.500 0L@1.000");
  EXPECT_EQ(Describe(LayersAt(holds, *anim, kStart + 60 * kOne)), "1L@1.000");
  EXPECT_EQ(holds.m_lEntries.size(), 1u);
  EXPECT_EQ(holds.m_iHold, 0);
}

// The limit counts entries from the bottom of the queue, so when there are too many it is the
// newest one-shots that do not show. Skipped entries stay queued: all ten are still there
// afterwards.
TEST(AnimQueueTest, OnlyTheFirstEightEntriesAreEvaluated)
{
  auto anim = MakeAnim({{"hold", 30, 0.0f, 0.0f, {}}, {"shot", 30, 1.0f, 1.0f, {}}});
  CAnimQueue queue;
  queue.SetHold(0, kStart, 1.0f, 0);
  int32_t length = 0;
  // Nine one-shots at a tenth of their blend each: none covers another.
  for (int i = 0; i < 9; ++i)
    queue.PlayOnce(length, *anim, 1, kStart + 100 * kOne + i * kOne, 100);
  CAnimLayerList layers;
  queue.Evaluate(layers, *anim, kStart + 110 * kOne);
  EXPECT_EQ(layers.m_iCount, 8) << "seven one-shots (entries 1 to 7) and the hold";
  // Layers are listed newest first, so index 0 is entry 7, the one-shot queued with i = 6. It
  // began at tick 106 and has run 4 of its 100 blend ticks at tick 110.
  EXPECT_FLOAT_EQ(layers.m_aLayers[0].m_fWeight, 0.04f) << "entry 7 is the newest one evaluated";
  EXPECT_EQ(queue.m_lEntries.size(), 10u);
}

// Collapse reduces the queue to the current hold plus the newest entry, whatever their blend
// state. Where those are the same entry, or there is no hold, a single entry remains, and m_iHold
// must follow the hold to its new index.
TEST(AnimQueueTest, CollapseKeepsTheHoldAndTheNewestEntry)
{
  auto anim = MakeAnim({{"a", 30, 0.0f, 0.0f, {}}, {"b", 30, 1.0f, 1.0f, {}}, {"c", 30, 2.0f, 2.0f, {}}});
  int32_t length = 0;
  CAnimQueue queue;
  queue.SetHold(0, kStart, 1.0f, 10);
  queue.SetHold(1, kStart + 1 * kOne, 1.0f, 10);
  queue.PlayOnce(length, *anim, 2, kStart + 2 * kOne, 10);
  queue.PlayOnce(length, *anim, 0, kStart + 3 * kOne, 10);
  queue.Collapse();
  ASSERT_EQ(queue.m_lEntries.size(), 2u);
  EXPECT_EQ(queue.m_iHold, 0);
  EXPECT_EQ(queue.m_lEntries[0].m_iAnim, 1);
  EXPECT_EQ(queue.m_lEntries[1].m_iStart, kStart + 3 * kOne);

  CAnimQueue onlyShots;
  onlyShots.PlayOnce(length, *anim, 1, kStart, 10);
  onlyShots.PlayOnce(length, *anim, 2, kStart, 10);
  onlyShots.Collapse();
  ASSERT_EQ(onlyShots.m_lEntries.size(), 1u);
  EXPECT_EQ(onlyShots.m_lEntries[0].m_iAnim, 2);

  CAnimQueue onlyHolds;
  onlyHolds.SetHold(0, kStart, 1.0f, 10);
  onlyHolds.SetHold(1, kStart, 1.0f, 10);
  onlyHolds.Collapse();
  ASSERT_EQ(onlyHolds.m_lEntries.size(), 1u);
  EXPECT_EQ(onlyHolds.m_lEntries[0].m_iAnim, 1);
}

TEST(AnimQueueTest, ThePoseBlendsTheOneShotsInAndShowsAOneShotNotYetStartedOnItsFirstFrame)
{
  // "sweep" turns the bone from 1 to 2 over its 10 frames.
  auto anim = MakeAnim({{"hold", 30, 0.0f, 0.0f, {}}, {"shot", 10, 1.0f, 1.0f, {}}, {"sweep", 10, 1.0f, 2.0f, {}}});
  // Removes whole turns, so an angle of 1 plus a full circle compares equal to 1.
  auto turn = [](const CAnimPose& pose) { return std::fmod(pose.m_aBoneStates[0].m_fAngle, 6.2831855f); };
  CAnimQueue queue;
  queue.SetHold(0, kStart - 100 * kOne, 1.0f, 10);
  int32_t length = 0;
  queue.PlayOnce(length, *anim, 1, kStart, 4);
  CAnimPose pose;
  ASSERT_TRUE(queue.ApplyPose(*anim, kStart + 2 * kOne, pose));
  EXPECT_NEAR(turn(pose), 0.5f, 1e-4f) << "half of the one-shot over the hold";
  ASSERT_TRUE(queue.ApplyPose(*anim, kStart + 4 * kOne, pose));
  EXPECT_NEAR(turn(pose), 1.0f, 1e-4f) << "fully in, alone";

  // Without blend-in a one-shot queued ahead shows at once: its first
  // frame, where the animation's own wrap would show its end.
  CAnimQueue ahead;
  ahead.SetHold(0, kStart - 100 * kOne, 1.0f, 10);
  // Starts 4 ticks after the time it is first drawn at. The local time is then negative and has to
  // be held at frame 0, angle 1, instead of wrapping round to angle 2.
  ahead.PlayOnce(length, *anim, 2, kStart + 4 * kOne, 0);
  ASSERT_TRUE(ahead.ApplyPose(*anim, kStart, pose));
  EXPECT_NEAR(turn(pose), 1.0f, 1e-4f);
  // One fixed-point unit before the end: the sweep starts at tick 4 and lives 10 * 2 = 20 ticks,
  // so it ends at tick 24.
  ASSERT_TRUE(ahead.ApplyPose(*anim, kStart + 24 * kOne - 1, pose));
  EXPECT_NEAR(turn(pose), 2.0f, 1e-3f) << "its last frame just before it ends";

  CAnimQueue empty;
  LogTailClear();
  EXPECT_FALSE(empty.ApplyPose(*anim, kStart, pose));
  EXPECT_NE(LogTail().find("Kestrune_AnimObject.cpp"), std::string::npos) << "an empty queue is an assertion";
}

// The bone's offset is scaled, mirrored in x if asked, turned and moved by the object, then
// carried through the top of the renderer's world stack. With scale 2 the offset (10, 20) becomes
// (20, 40): plain it lands on (120, 90), mirrored on (80, 90) with the angle negated, and turned a
// quarter on (-40, 20) with the angles added.
TEST(AnimQueueTest, AttachPointsFollowTheBoneUnderTheDrawingTransform)
{
  CAnimPose pose;
  // The bone sits 10 right and 20 down of the object's origin, turned a
  // quarter clockwise.
  pose.m_aBoneMatrices[3] = Matrix3FromPosAngle(CPosAngle{10.0f, 20.0f, 1.5707964f});
  struct
  {
    CMatrix4 m_World;
    CPosAngle m_Transform;
    bool m_bMirror;
    CVector2 m_Position;
    float m_fAngle;
  } cases[] = {
    {CMatrix4::Identity(), {100.0f, 50.0f, 0.0f}, false, {120.0f, 90.0f}, 1.5707964f},
    {CMatrix4::Identity(), {100.0f, 50.0f, 0.0f}, true, {80.0f, 90.0f}, -1.5707964f},
    // Turned a quarter clockwise: x goes down, y goes left.
    {CMatrix4::Identity(), {0.0f, 0.0f, 1.5707964f}, false, {-40.0f, 20.0f}, 3.1415927f},
  };
  // A view moved by (5, 7).
  cases[0].m_World.m_af[3][0] = 5.0f;
  cases[0].m_World.m_af[3][1] = 7.0f;
  // The view's offset is added after the object's transform: 120 + 5 and 90 + 7.
  cases[0].m_Position = CVector2{125.0f, 97.0f};
  for (const auto& c : cases)
  {
    CAnimQueue queue;
    queue.AddAttachPoint(3);
    // The first index past the bone array, so this point must be marked invalid rather than read a
    // matrix out of bounds.
    queue.AddAttachPoint(kAnimMaxBones);
    // The world stack is global renderer state, so every push here is matched by a pop before the
    // checks run.
    g_Renderer.m_WorldStack.PushEntry(c.m_World, NextTransformId());
    UpdateAttachPoints(queue, pose, c.m_Transform, 2.0f, c.m_bMirror);
    g_Renderer.m_WorldStack.Pop();
    const CAnimAttachPoint& point = queue.m_lAttachPoints[0];
    EXPECT_TRUE(point.m_bValid);
    EXPECT_NEAR(point.m_Position.x, c.m_Position.x, 1e-3f);
    EXPECT_NEAR(point.m_Position.y, c.m_Position.y, 1e-3f);
    EXPECT_NEAR(point.m_fAngle, c.m_fAngle, 1e-5f);
    EXPECT_FALSE(queue.m_lAttachPoints[1].m_bValid) << "a bone outside the pose";
  }
}

// An owner whose animation callbacks fire the player's outputs, and a target
// that writes down what reached it and when.
class CAnimOwner : public CObject
{
public:
  using CObject::OnAnimDone;
  using CObject::OnAnimMarker;
  using CObject::OnAnimMarkerTimer;
  void OnAnimDone(uint64_t argument) override
  {
    FireAnimDoneOutput(*this, m_Anim.m_spAnim.get(), AnimTimerFirst(argument));
  }
  // Here the marker is in the first half of the argument and the animation in the second, the
  // reverse of OnAnimMarkerTimer, hence the swapped order.
  void OnAnimMarker(uint64_t argument) override
  {
    FireAnimMarkerOutput(*this, m_Anim.m_spAnim.get(), AnimTimerSecond(argument), AnimTimerFirst(argument));
  }
  void OnAnimMarkerTimer(uint64_t argument) override
  {
    const int32_t anim = AnimTimerFirst(argument), marker = AnimTimerSecond(argument);
    // ScheduleMarker both queues the following pass of a looping marker and tells whether this one
    // is due, so it has to be called on each timer even when nothing is fired.
    if (m_Anim.ScheduleMarker(GetGameState().m_iGameClock, this, m_bRealTime, anim, marker))
      FireAnimMarkerOutput(*this, m_Anim.m_spAnim.get(), anim, marker);
  }

  CKestrune_AnimObject m_Anim;
  bool m_bRealTime = true;
};

// Logs each input as "name@ticks", counted from m_iBaseTick, so a test can compare order and
// timing in one list. Returning true reports the input as handled.
class CRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lHeard.push_back(std::string(input) + "@" + std::to_string(GetGameState().m_iTickCounter - m_iBaseTick));
    return true;
  }
  std::vector<std::string> m_lHeard;
  int32_t m_iBaseTick = 0;
};

// Gives each test a current level with empty timer queues and two objects: the owner with id 1 and
// the recorder with id 2. The level only borrows them, since they are members of the fixture.
class AnimObjectTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }

  void SetUp() override
  {
    ResetServicesForTest();
    g_GameServices.m_pCurrentLevel = &m_Level;
    m_Level.m_iActivityState = kLevelCurrent;
    m_Level.m_TickTimers.Clear(&m_Level);
    m_Level.m_GameTimers.Clear(&m_Level);
    Place(m_Owner, 1);
    Place(m_Target, 2);
    // Taken after the services are reset, so recorded ticks count from the start of the test.
    m_Target.m_iBaseTick = GetGameState().m_iTickCounter;
    LogTailClear();
  }
  void TearDown() override
  {
    // Must come first: members are destroyed in reverse order, so the level outlives both objects
    // and would otherwise still list them.
    m_Level.m_lObjects.clear();
    ResetServicesForTest();
  }

  void Place(CObject& object, int32_t id)
  {
    object.m_iId = id;
    object.m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(Borrow(&object));
  }
  // The owner's outputs reach the target's input of the same name.
  void Wire(const std::vector<std::string>& outputs)
  {
    for (const std::string& output : outputs)
      m_Owner.m_lImpulses.push_back(CImpulse{m_Target.m_iId, output, output});
  }
  // One tick of both clocks and both timer queues.
  void Step(int ticks)
  {
    for (int i = 0; i < ticks; ++i)
    {
      // Both clocks move before either queue runs, so a timer due in N ticks fires during the Nth
      // step. The tick queue is run by the tick counter, the other by the game clock in whole
      // frames.
      ++GetGameState().m_iTickCounter;
      GetGameState().m_iGameClock += kOne;
      m_Level.m_TickTimers.Run(&m_Level, GetGameState().m_iTickCounter);
      m_Level.m_GameTimers.Run(&m_Level, GetGameState().GetGameClockFrames());
    }
  }

  CLevel m_Level;
  CAnimOwner m_Owner;
  CRecorder m_Target;
};

// Frame numbers double into ticks: markers on frames 3 and 15 arrive at 6 and 30, and done arrives
// at (20 - 1) * 2 = 38. Both timer queues must give the same result.
TEST_F(AnimObjectTest, DoneAndMarkerOutputsFireOnceOnTheirTicks)
{
  for (bool realTime : {true, false})
  {
    SCOPED_TRACE(realTime ? "tick queue" : "game-clock queue");
    m_Target.m_lHeard.clear();
    // The tick counter keeps running between the two passes, so the base is taken again to let
    // both expect the same numbers.
    m_Target.m_iBaseTick = GetGameState().m_iTickCounter;
    m_Owner.m_lImpulses.clear();
    m_Owner.m_Anim.m_spAnim = MakeAnim({{"idle", 40, 0.0f, 0.0f, {}}, {"wave", 20, 1.0f, 1.0f, {{3, "lift"}, {15, "drop"}}}});
    m_Owner.m_Anim.m_Queue.Clear();
    Wire({"ondone_wave", "onmarker_lift", "onmarker_drop"});
    m_Owner.m_Anim.SetHold(0, GetGameState().m_iGameClock, &m_Owner, realTime, 1.0f, 10);
    int32_t length = 0;
    m_Owner.m_Anim.Play(length, 1, GetGameState().m_iGameClock, &m_Owner, realTime, 10);
    EXPECT_EQ(length, 38);
    Step(60);
    EXPECT_EQ(m_Target.m_lHeard, (std::vector<std::string>{"onmarker_lift@6", "onmarker_drop@30", "ondone_wave@38"}));
  }
}

// The second play comes at tick 20, before the first play's marker (30) or done (38). Only the new
// times may be heard: 20 + 30 = 50 and 20 + 38 = 58.
TEST_F(AnimObjectTest, PlayingAgainRestartsTheDoneTimerAndDropsTheOldMarkers)
{
  m_Owner.m_Anim.m_spAnim = MakeAnim({{"idle", 40, 0.0f, 0.0f, {}}, {"wave", 20, 1.0f, 1.0f, {{15, "drop"}}}});
  Wire({"ondone_wave", "onmarker_drop"});
  m_Owner.m_Anim.SetHold(0, GetGameState().m_iGameClock, &m_Owner, true, 1.0f, 10);
  int32_t length = 0;
  m_Owner.m_Anim.Play(length, 1, GetGameState().m_iGameClock, &m_Owner, true, 10);
  Step(20);
  m_Owner.m_Anim.Play(length, 1, GetGameState().m_iGameClock, &m_Owner, true, 10);
  Step(60);
  EXPECT_EQ(m_Target.m_lHeard, (std::vector<std::string>{"onmarker_drop@50", "ondone_wave@58"}));
}

TEST_F(AnimObjectTest, AHoldSchedulesItsMarkersFromItsPhaseAndEachPassTheNext)
{
  // A 20-frame loop (40 ticks) with a marker on frame 5 (tick 10).
  m_Owner.m_Anim.m_spAnim = MakeAnim({{"spin", 20, 0.0f, 0.0f, {{5, "tick"}}}});
  Wire({"onmarker_tick"});
  // The hold began 85 ticks ago: the loop stands at tick 5, the marker is 5 ahead.
  m_Owner.m_Anim.m_Queue.SetHold(0, GetGameState().m_iGameClock - 85 * kOne, 1.0f, 10);
  m_Owner.m_Anim.SetHold(0, GetGameState().m_iGameClock, &m_Owner, true, 1.0f, 10);
  Step(100);
  EXPECT_EQ(m_Target.m_lHeard, (std::vector<std::string>{"onmarker_tick@5", "onmarker_tick@45", "onmarker_tick@85"}));
  // The pass after tick 85 falls on 125, beyond the 100 steps, so exactly that one timer is left.
  EXPECT_EQ(m_Level.m_TickTimers.Count(), 1u) << "one pass waits";
}

// Frame 10 is local tick 20, and the window includes both ends: 18 and 22 are due, 17 and 23 are
// not.
TEST_F(AnimObjectTest, MarkersAreDueWithinTwoTicksOfTheLocalTime)
{
  m_Owner.m_Anim.m_spAnim = MakeAnim({{"wave", 20, 1.0f, 1.0f, {{10, "mid"}}}});
  int32_t length = 0;
  const int64_t start = GetGameState().m_iGameClock;
  m_Owner.m_Anim.Play(length, 0, start, nullptr, true, 10);
  struct
  {
    int64_t m_iTicks;
    bool m_bDue;
  } const cases[] = {{17, false}, {18, true}, {20, true}, {22, true}, {23, false}};
  for (const auto& c : cases)
    EXPECT_EQ(m_Owner.m_Anim.IsMarkerDue(start + c.m_iTicks * kOne, 0, 0), c.m_bDue) << c.m_iTicks;
  EXPECT_FALSE(m_Owner.m_Anim.IsMarkerDue(start + 20 * kOne, 1, 0)) << "an animation that does not play";
}

// The text after "play_anim_" or "set_anim_hold_" is the action name. An input with either prefix
// counts as handled even if the action is missing, while any other input returns false without a
// message.
TEST_F(AnimObjectTest, TheTwoDynamicInputsPlayAndHoldByNameAndReportMissingNames)
{
  m_Owner.m_Anim.m_spAnim = MakeAnim({{"idle", 40, 0.0f, 0.0f, {}}, {"door_open", 20, 1.0f, 1.0f, {}},
                                      {"hold_open", 40, 2.0f, 2.0f, {}}},
                                     "props/door");
  const int64_t now = GetGameState().m_iGameClock;
  CKestrune_AnimObject& anim = m_Owner.m_Anim;
  EXPECT_TRUE(anim.HandleImpulse("set_anim_hold_Hold Open", now, &m_Owner, true, 10));
  ASSERT_NE(anim.m_Queue.GetHold(), nullptr);
  EXPECT_EQ(anim.m_Queue.GetHold()->m_iAnim, 2) << "names are looked up in lower case with '_' for blanks";
  EXPECT_TRUE(anim.HandleImpulse("play_anim_DOOR_OPEN", now, &m_Owner, true, 10));
  EXPECT_EQ(anim.m_Queue.m_lEntries.back().m_iAnim, 1);
  EXPECT_FALSE(anim.HandleImpulse("open", now, &m_Owner, true, 10));
  EXPECT_EQ(LogTail().find("not available"), std::string::npos);

  const size_t entries = anim.m_Queue.m_lEntries.size();
  EXPECT_TRUE(anim.HandleImpulse("play_anim_slam", now, &m_Owner, true, 10));
  EXPECT_EQ(anim.m_Queue.m_lEntries.size(), entries) << "a missing one-shot is ignored";
  // Moves the game clock away from the time passed below, so the fallback hold can be seen to use
  // the clock (now + 5) and not the request (now + 50).
  GetGameState().m_iGameClock += 5 * kOne;
  EXPECT_TRUE(anim.HandleImpulse("set_anim_hold_closed", now + 50 * kOne, &m_Owner, true, 10));
  EXPECT_EQ(anim.m_Queue.GetHold()->m_iAnim, 0) << "a missing hold shows animation 0";
  EXPECT_EQ(anim.m_Queue.GetHold()->m_iBlendStart, now + 5 * kOne) << "at the game clock";
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "Animation 'slam' not available on 'props/door'"), 1);
  EXPECT_EQ(CountOccurrences(log, "Animation 'closed' not available on 'props/door'"), 1);
}

// Covers a null resource and one whose load failed. Playing adds no entry and no timer, but a hold
// is still queued, so the queue does not stay empty.
TEST_F(AnimObjectTest, AMissingOrFailedResourceDoesNothingButReport)
{
  struct
  {
    const char* m_pWhat;
    bool m_bFailed;
  } const cases[] = {{"missing", false}, {"failed", true}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    CKestrune_AnimObject anim;
    if (c.m_bFailed)
    {
      anim.m_spAnim = MakeAnim({{"idle", 40, 0.0f, 0.0f, {}}});
      anim.m_spAnim->m_iLoadState = kResourceFailed;
    }
    LogTailClear();
    // A nonzero start value shows that Play writes 0 itself instead of leaving the caller's length
    // alone.
    int32_t length = 7;
    anim.Play(length, 0, GetGameState().m_iGameClock, &m_Owner, true, 10);
    EXPECT_EQ(length, 0);
    anim.PlayByName(length, "idle", GetGameState().m_iGameClock, &m_Owner, true, 10);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(anim.m_Queue.m_lEntries.empty());
    EXPECT_EQ(m_Level.m_TickTimers.Count(), 0u);
    // The time, speed and blend passed here all differ from what the fallback uses: the current
    // game clock, speed 1 and a blend of 10.
    anim.SetHold(0, GetGameState().m_iGameClock + 30 * kOne, &m_Owner, true, 2.0f, 4);
    ASSERT_EQ(anim.m_Queue.m_lEntries.size(), 1u) << "the hold falls back to animation 0";
    EXPECT_EQ(anim.m_Queue.m_lEntries[0].m_iStart, GetGameState().m_iGameClock);
    EXPECT_EQ(anim.m_Queue.m_lEntries[0].m_iBlendIn, 10);
    EXPECT_EQ(anim.m_Queue.m_fSpeed, 1.0f);
    EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_AnimObject.cpp"), 3) << "each call reports once";

    std::vector<std::string> names;
    // In the first case the pointer is null, so both name functions have to accept null and add
    // nothing.
    AddAnimInputNames(anim.m_spAnim.get(), names);
    AddAnimOutputNames(anim.m_spAnim.get(), names);
    EXPECT_TRUE(names.empty());
  }
}

// While the level is only started, each request collapses the queue at once, so no blend from an
// earlier state is carried along. Hold 1 replaces hold 0, and the second one-shot replaces the
// first above it.
TEST_F(AnimObjectTest, PlayingBeforeTheLevelIsActiveCollapsesTheQueue)
{
  m_Level.m_iActivityState = kLevelStarted;
  m_Owner.m_Anim.m_spAnim = MakeAnim({{"a", 20, 0.0f, 0.0f, {}}, {"b", 20, 1.0f, 1.0f, {}}, {"c", 20, 2.0f, 2.0f, {}}});
  CKestrune_AnimObject& anim = m_Owner.m_Anim;
  const int64_t now = GetGameState().m_iGameClock;
  anim.SetHold(0, now, &m_Owner, true, 1.0f, 10);
  anim.SetHold(1, now, &m_Owner, true, 1.0f, 10);
  EXPECT_EQ(anim.m_Queue.m_lEntries.size(), 1u) << "the hold blends from nothing";
  int32_t length = 0;
  anim.Play(length, 2, now, &m_Owner, true, 10);
  anim.Play(length, 0, now, &m_Owner, true, 10);
  ASSERT_EQ(anim.m_Queue.m_lEntries.size(), 2u);
  EXPECT_EQ(anim.m_Queue.m_lEntries[0].m_iAnim, 1);
  EXPECT_EQ(anim.m_Queue.m_lEntries[1].m_iAnim, 0);
}

// An action gets either a hold input or a play input, depending on its name: "hold_idle" and
// "lid_end" get the hold form, while "behold" shows that "hold" inside a word does not count.
// Outputs list every action's done name first, then the markers in action order.
TEST(AnimNamesTest, EachActionGetsOneInputAndEveryActionAndMarkerAnOutput)
{
  auto anim = MakeAnim({{"hold_idle", 10, 0.0f, 0.0f, {}},
                        {"lid_end", 10, 0.0f, 0.0f, {{2, "click"}}},
                        {"wave", 10, 0.0f, 0.0f, {{1, "up"}, {5, "down"}}},
                        {"behold", 10, 0.0f, 0.0f, {}}});
  std::vector<std::string> inputs, outputs;
  AddAnimInputNames(anim.get(), inputs);
  AddAnimOutputNames(anim.get(), outputs);
  EXPECT_EQ(inputs, (std::vector<std::string>{"set_anim_hold_hold_idle", "set_anim_hold_lid_end", "play_anim_wave",
                                              "play_anim_behold"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"ondone_hold_idle", "ondone_lid_end", "ondone_wave", "ondone_behold",
                                               "onmarker_click", "onmarker_up", "onmarker_down"}));
}

TEST(AnimNamesTest, PlayAnimByNameHoldsTheNamedActionOrActionZero)
{
  auto anim = MakeAnim({{"idle", 10, 0.0f, 0.0f, {}}, {"run", 10, 0.0f, 0.0f, {}}}, "npc/fox");
  CAnimQueue queue;
  LogTailClear();
  PlayAnimByName(queue, *anim, "Run", kStart);
  EXPECT_EQ(queue.GetHold()->m_iAnim, 1);
  // An unknown name does not leave "run" in place but switches the hold to action 0, and the
  // message gives the data path instead of the resource name.
  PlayAnimByName(queue, *anim, "fly", kStart + kOne);
  EXPECT_EQ(queue.GetHold()->m_iAnim, 0);
  EXPECT_EQ(CountOccurrences(LogTail(), "Animation 'fly' not available on 'data/npc/fox.anime'"), 1);
}
} // namespace
