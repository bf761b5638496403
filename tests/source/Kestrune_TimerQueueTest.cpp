/*
 * Exercises a queue of timers that call methods on level objects at a given frame. Each test
 * schedules callbacks on small objects, runs or inspects the queue, and mostly compares a call log
 * shared by the whole test program with the expected order. The queue finds its target by id
 * through the level passed to the run, so an object has to be listed there before its timer falls
 * due. The fixture therefore empties the log and the queue and lists three objects before each
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LevelTestUtil.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_Level.h"
#include "Kestrune_TimerQueue.h"

namespace
{
std::vector<std::string> g_lCalls;

class CTimedObject : public CObject
{
public:
  // Logs "id:argument" with the id of the object the call lands on, which can differ from the id
  // of the object given to Schedule.
  void Note(uint64_t argument) { g_lCalls.push_back(std::to_string(m_iId) + ":" + std::to_string(argument)); }
  void Other(uint64_t) { g_lCalls.push_back("other"); }
  // Schedules a follow-up for the same frame.
  void Chain(uint64_t argument)
  {
    g_lCalls.push_back("chain");
    // Goes into the queue that is calling this method at that moment, so m_pQueue must be set
    // before the timer runs. The 99 marks the follow-up in the log.
    m_pQueue->Schedule(*this, static_cast<int32_t>(argument), static_cast<ObjectTimerCallback>(&CTimedObject::Note), 99);
  }
  // Reached by a timer that has no callback.
  void OnTimedEvent(int32_t event, uint64_t argument) override
  {
    g_lCalls.push_back("event" + std::to_string(event) + ":" + std::to_string(argument));
  }
  CTimerQueue* m_pQueue = nullptr;
};

// The cast turns a member pointer of the derived class into the queue's callback type, so a timer
// with this callback must resolve to a real CTimedObject.
const ObjectTimerCallback kNote = static_cast<ObjectTimerCallback>(&CTimedObject::Note);
const ObjectTimerCallback kOther = static_cast<ObjectTimerCallback>(&CTimedObject::Other);

class TimerQueueTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The log is global and would otherwise still hold the calls of the test before.
    g_lCalls.clear();
    m_Queue.Clear(&m_Level);
    for (int i = 0; i < 3; ++i)
    {
      // Ids start at 1, so m_aObjects[0] appears in the log as "1:".
      m_aObjects[i].m_iId = i + 1;
      m_aObjects[i].m_pLevel = &m_Level;
      m_aObjects[i].m_pQueue = &m_Queue;
      m_Level.m_lObjects.push_back(Borrow<CObject>(&m_aObjects[i]));
    }
  }

  // The objects outlive the level that lists them.
  CTimedObject m_aObjects[3];
  CLevel m_Level;
  CTimerQueue m_Queue;
};
} // namespace

TEST_F(TimerQueueTest, RunsDueTimersInFrameOrderNewestFirstWithinAFrame)
{
  m_Queue.Schedule(m_aObjects[0], 10, kNote, 1); // A
  m_Queue.Schedule(m_aObjects[1], 10, kNote, 2); // B, same frame
  m_Queue.Schedule(m_aObjects[2], 12, kNote, 3);
  m_Queue.Schedule(m_aObjects[0], 4, kNote, 4); // already in the past
  // A run takes timers whose frame is at or before its own: at 9 only the one for frame 4 is due,
  // while 10, 10 and 12 stay queued.
  m_Queue.Run(&m_Level, 9);
  EXPECT_EQ(g_lCalls, (std::vector<std::string>{"1:4"}));
  m_Queue.Run(&m_Level, 11);
  EXPECT_EQ(g_lCalls, (std::vector<std::string>{"1:4", "2:2", "1:1"}));
  m_Queue.Run(&m_Level, 12);
  EXPECT_EQ(g_lCalls.back(), "3:3");
  EXPECT_EQ(m_Queue.Count(), 0u);
}

// A timer that falls due while the queue runs (a repeater wired back to
// itself schedules one for the frame it runs in) once kept the run going
// for ever: it waits for the next run, ahead of later frames.
TEST_F(TimerQueueTest, ATimerScheduledDuringARunForAFrameAlreadyDueWaitsForTheNextRun)
{
  const ObjectTimerCallback chain = static_cast<ObjectTimerCallback>(&CTimedObject::Chain);
  struct
  {
    const char* m_pszName;
    uint64_t m_uChainFrame; // the frame the callback schedules its follow-up for
  } const rows[] = {
    {"the current frame", 5},
    {"a frame already past", 2},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszName);
    g_lCalls.clear();
    m_Queue.Clear(&m_Level);
    // The argument is the frame Chain passes on to Schedule, so one callback serves both rows.
    m_Queue.Schedule(m_aObjects[0], 5, chain, row.m_uChainFrame);
    m_Queue.Schedule(m_aObjects[1], 6, kNote, 6);
    m_Queue.Run(&m_Level, 5);
    EXPECT_EQ(g_lCalls, (std::vector<std::string>{"chain"}));
    // Left are the follow-up and the timer for frame 6.
    EXPECT_EQ(m_Queue.Count(), 2u);
    m_Queue.Run(&m_Level, 6);
    // The follow-up's frame, 5 or 2, sorts before 6, so it runs first.
    EXPECT_EQ(g_lCalls, (std::vector<std::string>{"chain", "1:99", "2:6"}));
  }
}

TEST_F(TimerQueueTest, ATimerThatSchedulesItselfForTheSameFrameRunsOncePerRun)
{
  class CSelfScheduling : public CTimedObject
  {
  public:
    void Again(uint64_t frame)
    {
      ++m_iCalls;
      // Passes its own frame on as the argument, so each new timer is again for frame 3 and
      // already due when it is queued.
      m_pQueue->Schedule(*this, static_cast<int32_t>(frame), static_cast<ObjectTimerCallback>(&CSelfScheduling::Again),
                         frame);
    }
    int m_iCalls = 0;
  } self;
  self.m_iId = 4;
  self.m_pLevel = &m_Level;
  self.m_pQueue = &m_Queue;
  m_Level.m_lObjects.push_back(Borrow<CObject>(&self));
  m_Queue.Schedule(self, 3, static_cast<ObjectTimerCallback>(&CSelfScheduling::Again), 3);
  for (int run = 1; run <= 3; ++run)
  {
    // Runs at frames 4, 5 and 6 each find one timer left for frame 3 and call it once.
    m_Queue.Run(&m_Level, 3 + run);
    EXPECT_EQ(self.m_iCalls, run);
  }
  EXPECT_EQ(m_Queue.Count(), 1u);
}

TEST_F(TimerQueueTest, DueTimersAnotherCallbackCancelsOrAsksAboutAreSeenInTheRun)
{
  // Object 1 runs first (newest), finds object 2's due timer, then cancels it.
  class CCanceller : public CTimedObject
  {
  public:
    void Cancel(uint64_t)
    {
      // A due timer that has not been called yet must still be visible to searches and cancels
      // made from inside the run.
      m_bSawOther = m_pQueue->FindIf([&](const CTimer& t) { return t.m_iObjectId == m_pOther->m_iId; }) != nullptr;
      m_bCancelled = m_pQueue->CancelAll(*m_pOther);
    }
    CTimedObject* m_pOther = nullptr;
    bool m_bSawOther = false;
    bool m_bCancelled = false;
  } canceller;
  canceller.m_iId = 4;
  canceller.m_pLevel = &m_Level;
  canceller.m_pQueue = &m_Queue;
  canceller.m_pOther = &m_aObjects[1];
  m_Level.m_lObjects.push_back(Borrow<CObject>(&canceller));
  m_Queue.Schedule(m_aObjects[1], 7, kNote, 2);
  // Scheduled after object 2's timer for the same frame, so it runs before it. In the reverse
  // order there would be nothing left to cancel.
  m_Queue.Schedule(canceller, 7, static_cast<ObjectTimerCallback>(&CCanceller::Cancel), 0);
  m_Queue.Run(&m_Level, 7);
  EXPECT_TRUE(canceller.m_bSawOther);
  EXPECT_TRUE(canceller.m_bCancelled);
  EXPECT_TRUE(g_lCalls.empty()) << "the cancelled timer does not run";
  EXPECT_EQ(m_Queue.Count(), 0u);
}

TEST_F(TimerQueueTest, ARunCallsAtMostItsLimitAndTheRestWaitWithOneReport)
{
  // Two full runs and a remainder of 5.
  const size_t count = CTimerQueue::kMaxTimersPerRun * 2 + 5;
  for (size_t n = 0; n < count; ++n)
    m_Queue.Schedule(m_aObjects[0], 9, kNote, n);
  LogTailClear();
  // Total calls after each run: the third takes the last 5 and the fourth finds nothing.
  const size_t expected[] = {CTimerQueue::kMaxTimersPerRun, CTimerQueue::kMaxTimersPerRun * 2, count, count};
  for (const size_t calls : expected)
  {
    m_Queue.Run(&m_Level, 9);
    EXPECT_EQ(g_lCalls.size(), calls);
  }
  // The first and second runs both stop at the limit, yet only one report is logged.
  EXPECT_EQ(CountOccurrences(LogTail(), "timers due at frame 9"), 1) << LogTail();
  EXPECT_EQ(g_lCalls.front(), "1:" + std::to_string(count - 1)) << "still newest first";
  EXPECT_EQ(g_lCalls.back(), "1:0");
}

TEST_F(TimerQueueTest, CancelRemovesEveryMatchingTimer)
{
  m_Queue.Schedule(m_aObjects[0], 3, kNote, 1);
  m_Queue.Schedule(m_aObjects[0], 3, kNote, 2); // adjacent to the first
  m_Queue.Schedule(m_aObjects[0], 4, kOther, 3);
  m_Queue.Schedule(m_aObjects[1], 3, kNote, 4);
  // Matches object and callback whatever the argument: timers 1 and 2 go, while the kOther timer
  // and object 2's timer stay.
  EXPECT_TRUE(m_Queue.Cancel(m_aObjects[0], kNote));
  EXPECT_EQ(m_Queue.Count(), 2u);
  EXPECT_FALSE(m_Queue.Cancel(m_aObjects[0], kNote));
  // Object and callback match but the argument does not, so nothing is removed.
  EXPECT_FALSE(m_Queue.CancelWithArg(m_aObjects[1], kNote, 5));
  EXPECT_TRUE(m_Queue.CancelWithArg(m_aObjects[1], kNote, 4));
  EXPECT_TRUE(m_Queue.CancelAll(m_aObjects[0]));
  EXPECT_EQ(m_Queue.Count(), 0u);
  EXPECT_FALSE(m_Queue.CancelAll(m_aObjects[0]));
}

TEST_F(TimerQueueTest, UnresolvableTimersAreReportedAndDropped)
{
  m_Queue.Schedule(m_aObjects[0], 1, kNote, 1);
  // The timer stays queued, but id 1 no longer leads to an object when it falls due.
  m_Level.m_lObjects.erase(m_Level.m_lObjects.begin()); // object 1 gone
  CTimedObject mapObject;
  mapObject.m_iId = kObjectIdMapLevel | 5; // no map level
  m_Queue.Schedule(mapObject, 1, kNote, 2);
  m_Queue.Schedule(m_aObjects[1], 2, kNote, 3);
  LogTailClear();
  m_Queue.Run(&m_Level, 2);
  // The two timers that fail to resolve do not stop the later one from running.
  EXPECT_EQ(g_lCalls, (std::vector<std::string>{"2:3"}));
  const std::string log = LogTail();
  // Each failed lookup is reported once where it fails, and the queue adds no report of its own.
  EXPECT_EQ(CountOccurrences(log, "Kestrune_ObjectList.cpp:"), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "source/Kestrune_Level:1485"), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "Kestrune_TimerQueue.cpp:"), 0) << log;
}

TEST_F(TimerQueueTest, IdsResolveThroughTheRuntimeAndMapLevelLists)
{
  CTimedObject onMap;
  CLevel map;
  onMap.m_iId = 5;
  map.m_lObjects.push_back(Borrow<CObject>(&onMap));
  m_Level.m_spMapLevel = Borrow(&map);
  CTimedObject spawned;
  spawned.m_iId = kObjectIdFirstRuntime;
  m_Level.m_lRuntimeObjects.push_back(Borrow<CObject>(&spawned));
  CTimedObject reference;
  // This object is in no list; only its id counts. The run strips the map mark, finds id 5 in the
  // map level and calls onMap, hence "5:1" in the log.
  reference.m_iId = kObjectIdMapLevel | 5;
  m_Queue.Schedule(reference, 1, kNote, 1);
  m_Queue.Schedule(spawned, 2, kNote, 2);
  // Without a callback the run calls OnTimedEvent, here with event 0 and the argument 7.
  m_Queue.Schedule(m_aObjects[2], 3, nullptr, 7); // no callback
  m_Queue.Run(&m_Level, 3);
  EXPECT_EQ(g_lCalls, (std::vector<std::string>{"5:1", std::to_string(kObjectIdFirstRuntime) + ":2", "event0:7"}));
}

TEST_F(TimerQueueTest, ClearForgetsEveryTimer)
{
  m_Queue.Schedule(m_aObjects[0], 1, kNote, 1);
  m_Queue.Clear(&m_Level);
  // Far past frame 1, so a timer that survived Clear would run here.
  m_Queue.Run(&m_Level, 100);
  EXPECT_TRUE(g_lCalls.empty());
}

TEST_F(TimerQueueTest, AFullQueueRefusesTheNextTimerWithOneReport)
{
  // Rising frames: each insertion's search from the back stops at once.
  const int32_t count = static_cast<int32_t>(CTimerQueue::kMaxTimers);
  for (int32_t frame = 0; frame < count; ++frame)
    m_Queue.Schedule(m_aObjects[0], frame, kNote, 0);
  LogTailClear();
  // Frame -1 would sort ahead of every queued timer, so the front of the queue shows whether it
  // got in.
  m_Queue.Schedule(m_aObjects[1], -1, kNote, 7);
  EXPECT_EQ(m_Queue.Count(), CTimerQueue::kMaxTimers);
  EXPECT_EQ(CountOccurrences(LogTail(), "Timer queue full"), 1) << LogTail();
  EXPECT_EQ(m_Queue.GetTimers().front().m_iObjectId, m_aObjects[0].m_iId) << "the refused timer is not queued";
  EXPECT_TRUE(m_Queue.CancelAll(m_aObjects[0]));
  EXPECT_EQ(m_Queue.Count(), 0u);
}

TEST_F(TimerQueueTest, AFullQueueOfTimersForOneFrameFillsAtOnceNewestFirst)
{
  // A burst for one frame (a repeater without an interval) once walked past
  // every timer of that frame per insertion: a million took hours.
  const uint64_t count = CTimerQueue::kMaxTimers;
  for (uint64_t n = 0; n < count; ++n)
    m_Queue.Schedule(m_aObjects[n % 3], 40, kNote, n);
  ASSERT_EQ(m_Queue.Count(), count);
  // Decremented before each comparison, so the arguments must read count - 1 down to 0. After a
  // mismatch the && skips the decrement, but the result stays false.
  uint64_t expected = count;
  bool ordered = true;
  for (const CTimer& timer : m_Queue.GetTimers())
    ordered = ordered && timer.m_uArgument == --expected;
  EXPECT_TRUE(ordered) << "newest first";
}

TEST_F(TimerQueueTest, MixedFramesAndCancelsKeepFrameOrderNewestFirst)
{
  // Against a plain model: by frame, then newest first.
  struct CModel
  {
    int32_t m_iFrame;
    // Also the timer's argument. It is unique, so it identifies one timer in both the queue and
    // the model.
    uint64_t m_uSeq;
    int m_iObject;
  };
  std::vector<CModel> model;
  // A fixed seed gives the same sequence on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps by definition; the shift drops the low bits, which repeat quickly in
  // this kind of generator.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  int32_t frame = 50;
  for (uint64_t seq = 0; seq < 4000; ++seq)
  {
    // 0 cancels, 1 to 3 pick a new frame from 0, 10 up to 70, and 4 to 9 keep the current one.
    // With an empty model, 0 falls through and schedules on a new frame.
    const uint32_t roll = next() % 10;
    if (roll == 0 && !model.empty())
    {
      // Cancel one object's timers with one argument.
      const CModel victim = model[next() % model.size()];
      m_Queue.CancelWithArg(m_aObjects[victim.m_iObject], kNote, victim.m_uSeq);
      std::erase_if(model, [&](const CModel& m) { return m.m_uSeq == victim.m_uSeq; });
      continue;
    }
    // Runs of the same frame with jumps back and forth between runs.
    if (roll < 4)
      frame = static_cast<int32_t>(next() % 8) * 10;
    const int object = static_cast<int>(next() % 3);
    m_Queue.Schedule(m_aObjects[object], frame, kNote, seq);
    model.push_back(CModel{frame, seq, object});
  }
  // Sequence 4 and 7 at frame 10 and 9 at frame 0 sort to 9, 7, 4.
  std::stable_sort(model.begin(), model.end(), [](const CModel& a, const CModel& b)
                   { return a.m_iFrame != b.m_iFrame ? a.m_iFrame < b.m_iFrame : a.m_uSeq > b.m_uSeq; });
  std::vector<uint64_t> want, got;
  for (const CModel& m : model)
    want.push_back(m.m_uSeq);
  // Reads the stored order directly, without running the queue.
  for (const CTimer& timer : m_Queue.GetTimers())
    got.push_back(timer.m_uArgument);
  EXPECT_EQ(got, want);
}
