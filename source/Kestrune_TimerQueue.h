#pragma once
// A level's timers sorted by frame of one clock: the tick queue runs on the
// tick counter (never slowed), the game-time queue on the game clock's whole
// frames. Timers name their object by id, so a timer of an object that has
// gone is dropped when it comes due.

#include <cstdint>
#include <list>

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

  // Newest first within a frame; a frame in the past runs at the next Run.
  void Schedule(const CObject& object, int32_t frame, ObjectTimerCallback callback, uint64_t argument);
  // Runs every timer due at the frame, removing each before its call.
  void Run(CLevel* level, int32_t frame);
  bool Cancel(const CObject& object, ObjectTimerCallback callback);
  bool CancelWithArg(const CObject& object, ObjectTimerCallback callback, uint64_t argument);
  bool CancelAll(const CObject& object);
  // Deletes every timer and records the owning level.
  void Clear(CLevel* level);

  const std::list<CTimer>& GetTimers() const { return m_lTimers; }
  size_t Count() const { return m_lTimers.size(); }

private:
  template <typename Match>
  bool RemoveIf(Match match);

  // Removes the timer, keeping its node for the next Schedule.
  void Retire(std::list<CTimer>::iterator timer);

  std::list<CTimer> m_lTimers;
  // The first timer of the frame scheduled last: a run of timers for one
  // frame is filed in constant time each, not by walking past the others.
  std::list<CTimer>::iterator m_itFrameFront;
  bool m_bFrameFront = false;
  // Nodes of timers that ran or were cancelled: scheduling again allocates
  // nothing once the queue has held as many timers before.
  std::list<CTimer> m_lSpare;
  CLevel* m_pLevel = nullptr; // not owned
};
