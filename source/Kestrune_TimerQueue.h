#pragma once
// A level's timers sorted by frame of one clock: the tick queue runs on the
// tick counter (never slowed), the game-time queue on the game clock's whole
// frames. Timers name their object by id, so a timer of an object that has
// gone is dropped when it comes due.

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Objects/Kestrune_Object.h"

class CLevel;

struct CTimer
{
  int32_t m_iFrame = 0;
  int32_t m_iObjectId = kObjectIdNone;
  // The object that scheduled it: only compared, never followed, so a
  // second object of the level under the same plain id (a bad level) is
  // not called.
  const CObject* m_pObject = nullptr;
  int32_t m_iEvent = 0;
  uint64_t m_uArgument = 0;
  ObjectTimerCallback m_pfnCallback = nullptr;
};

class CTimerQueue
{
public:
  // More timers than this in one queue are refused with a report.
  static constexpr size_t kMaxTimers = size_t(1) << 20;
  // A run calls at most this many timers; the rest wait for the next run,
  // so a level that floods its queue still gets a frame out.
  static constexpr size_t kMaxTimersPerRun = 8192;

  // Newest first within a frame; a frame in the past runs at the next Run.
  void Schedule(const CObject& object, int32_t frame, ObjectTimerCallback callback, uint64_t argument);
  // Runs the timers due at the frame when the run begins, removing each
  // before its call; one scheduled meanwhile for that frame waits for the
  // next run, so a timer that schedules itself cannot hold the run.
  void Run(CLevel* level, int32_t frame);
  bool Cancel(const CObject& object, ObjectTimerCallback callback);
  bool CancelWithArg(const CObject& object, ObjectTimerCallback callback, uint64_t argument);
  bool CancelAll(const CObject& object);
  // Deletes every timer and records the owning level.
  void Clear(CLevel* level);

  // The waiting timers; during a run, those it has still to call are
  // reached through FindIf.
  const std::list<CTimer>& GetTimers() const { return m_lTimers; }
  size_t Count() const { return m_lTimers.size() + m_lDue.size(); }
  template <typename Match>
  const CTimer* FindIf(Match match) const
  {
    for (const std::list<CTimer>* list : {&m_lDue, &m_lTimers})
      for (const CTimer& timer : *list)
        if (match(timer))
          return &timer;
    return nullptr;
  }

private:
  template <typename Match>
  bool RemoveIf(Match match);

  using TimerIt = std::list<CTimer>::iterator;
  // Removes the timer from its list, keeping its node for the next Schedule.
  void Retire(std::list<CTimer>& list, TimerIt timer);
  // The waiting timer is leaving its list: its frame's first entry moves on.
  void ForgetFront(TimerIt timer);

  std::list<CTimer> m_lTimers;
  // The first waiting timer of every frame that has one: a timer is filed
  // by a lookup, not by walking past the others (a repeater wired to itself
  // keeps a million timers waiting and files each new one at the front).
  std::map<int32_t, TimerIt> m_FrameFronts;
  // Nodes of that index kept for reuse, as the timers' own nodes are.
  static constexpr size_t kSpareFrontsReserved = 1024;
  std::vector<std::map<int32_t, TimerIt>::node_type> m_lSpareFronts;
  // Nodes of timers that ran or were cancelled: scheduling again allocates
  // nothing once the queue has held as many timers before.
  std::list<CTimer> m_lSpare;
  // The timers a run took at its start and has still to call, in order.
  std::list<CTimer> m_lDue;
  bool m_bRunning = false;
  bool m_bReportedBacklog = false;
  CLevel* m_pLevel = nullptr; // not owned
};
