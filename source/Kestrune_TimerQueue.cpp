#include "Kestrune_TimerQueue.h"

#include "Kestrune_Level.h"
#include "Vantro/Log.h"

namespace
{
using TimerList = std::list<CTimer>;
using FrameFronts = std::map<int32_t, TimerList::iterator>;

// Files the frame's first timer in the index, reusing a kept node.
void AddFront(FrameFronts& fronts, std::vector<FrameFronts::node_type>& spare, int32_t frame,
              TimerList::iterator timer, bool last)
{
  const auto hint = last ? fronts.end() : fronts.lower_bound(frame);
  if (spare.empty())
  {
    fronts.emplace_hint(hint, frame, timer);
    return;
  }
  auto node = std::move(spare.back());
  spare.pop_back();
  node.key() = frame;
  node.mapped() = timer;
  fronts.insert(hint, std::move(node));
}

void RebuildFronts(TimerList& timers, FrameFronts& fronts, std::vector<FrameFronts::node_type>& spare)
{
  while (!fronts.empty())
    spare.push_back(fronts.extract(fronts.begin()));
  for (auto it = timers.begin(); it != timers.end(); ++it)
  {
    if (it == timers.begin() || std::prev(it)->m_iFrame != it->m_iFrame)
      AddFront(fronts, spare, it->m_iFrame, it, true);
  }
}
} // namespace

void CTimerQueue::Schedule(const CObject& object, int32_t frame, ObjectTimerCallback callback, uint64_t argument)
{
  if (Count() >= kMaxTimers)
  {
    LogPrintF("Timer queue full (%zu timers): timer of object %i at frame %i dropped", true, Count(),
              object.m_iId, frame);
    VASSERT(false);
    return;
  }
  // Newest first within a frame: before the frame's first entry, else
  // before the first entry of a later frame.
  // A timer later than every other (the usual case) goes to the end
  // without a lookup.
  const bool last = m_lTimers.empty() || m_lTimers.back().m_iFrame < frame;
  auto front = last ? m_FrameFronts.end() : m_FrameFronts.find(frame);
  TimerIt position = m_lTimers.end();
  if (front != m_FrameFronts.end())
    position = front->second;
  else if (!last)
  {
    const auto later = m_FrameFronts.upper_bound(frame);
    if (later != m_FrameFronts.end())
      position = later->second;
  }
  CTimer timer;
  timer.m_iFrame = frame;
  timer.m_iObjectId = object.m_iId;
  timer.m_pObject = &object;
  timer.m_uArgument = argument;
  timer.m_pfnCallback = callback;
  TimerIt added;
  if (m_lSpare.empty())
    added = m_lTimers.insert(position, timer);
  else
  {
    m_lSpare.front() = timer;
    added = m_lSpare.begin();
    m_lTimers.splice(position, m_lSpare, m_lSpare.begin());
  }
  if (front != m_FrameFronts.end())
    front->second = added;
  else
    AddFront(m_FrameFronts, m_lSpareFronts, frame, added, last);
}

void CTimerQueue::ForgetFront(TimerIt timer)
{
  auto front = m_FrameFronts.find(timer->m_iFrame);
  if (front == m_FrameFronts.end() || front->second != timer)
    return;
  const TimerIt next = std::next(timer);
  if (next != m_lTimers.end() && next->m_iFrame == timer->m_iFrame)
    front->second = next;
  else
    m_lSpareFronts.push_back(m_FrameFronts.extract(front));
}

void CTimerQueue::Retire(std::list<CTimer>& list, TimerIt timer)
{
  if (&list == &m_lTimers)
    ForgetFront(timer);
  m_lSpare.splice(m_lSpare.begin(), list, timer);
}

namespace
{
// The object a timer's id names, with the reports of a bad or missing id.
CObject* ResolveTimerObject(CLevel* level, int32_t id)
{
  if (!level)
    return nullptr;
  if (id > 0 && !(id & (kObjectIdMapLevel | kObjectIdRuntime)))
    return level->FindById(id, false);
  if (id > 0 && (id & kObjectIdRuntime))
    return level->FindRuntimeById(id, false);
  if (level->m_spMapLevel && id > 0 && (id & kObjectIdMapLevel))
    return level->m_spMapLevel->FindById(id & ~kObjectIdMapLevel, false);
  // Reported under the level's name, as the impulses' targets are: the
  // level resolves object references.
  ReportAssert("source/Kestrune_Level", 1485);
  return nullptr;
}
} // namespace

void CTimerQueue::Run(CLevel* level, int32_t frame)
{
  if (m_bRunning)
    return;
  // Take what is due now: a timer that falls due during the run (a repeater
  // wired back to itself) goes behind the fence and waits for the next run.
  auto fence = m_lTimers.begin();
  size_t taken = 0;
  while (fence != m_lTimers.end() && fence->m_iFrame <= frame && taken < kMaxTimersPerRun)
  {
    ++fence;
    ++taken;
  }
  if (taken == 0)
    return;
  if (fence != m_lTimers.end() && fence->m_iFrame <= frame && !m_bReportedBacklog)
  {
    LogPrintF("Timer queue: more than %zu timers due at frame %i; the rest wait for the next frames", true,
              kMaxTimersPerRun, frame);
    m_bReportedBacklog = true;
  }
  // The taken frames leave the index; a frame cut by the limit starts at
  // the fence now.
  while (!m_FrameFronts.empty() && (fence == m_lTimers.end() || m_FrameFronts.begin()->first < fence->m_iFrame))
    m_lSpareFronts.push_back(m_FrameFronts.extract(m_FrameFronts.begin()));
  if (fence != m_lTimers.end())
    m_FrameFronts[fence->m_iFrame] = fence;
  m_lDue.splice(m_lDue.end(), m_lTimers, m_lTimers.begin(), fence);
  m_bRunning = true;
  while (!m_lDue.empty())
  {
    const CTimer timer = m_lDue.front();
    CObject* object = ResolveTimerObject(level, timer.m_iObjectId);
    // Removed before the call: the callback may schedule or cancel timers here.
    Retire(m_lDue, m_lDue.begin());
    if (!object)
      continue;
    const bool plainId = !(timer.m_iObjectId & (kObjectIdMapLevel | kObjectIdRuntime));
    if (plainId && timer.m_pObject && object != timer.m_pObject)
    {
      // Another object of the level holds the id (a bad level names two
      // objects alike): its class may not have the callback. References to
      // the map level's objects schedule for the object they name.
      LogPrintF("Timer of object %i skipped: the id names another object of the level", true, timer.m_iObjectId);
      continue;
    }
    if (timer.m_pfnCallback)
      (object->*timer.m_pfnCallback)(timer.m_uArgument);
    else
      object->OnTimedEvent(timer.m_iEvent, timer.m_uArgument);
  }
  m_bRunning = false;
}

template <typename Match>
bool CTimerQueue::RemoveIf(Match match)
{
  // One pass, then the index of frames made again once: a pass over a
  // million timers costs no lookup per removal.
  bool removed = false;
  for (std::list<CTimer>* list : {&m_lDue, &m_lTimers})
  {
    bool fromList = false;
    for (auto it = list->begin(); it != list->end();)
    {
      if (match(*it))
      {
        m_lSpare.splice(m_lSpare.begin(), *list, it++);
        fromList = true;
      }
      else
        ++it;
    }
    if (fromList && list == &m_lTimers)
      RebuildFronts(m_lTimers, m_FrameFronts, m_lSpareFronts);
    removed = removed || fromList;
  }
  return removed;
}

bool CTimerQueue::Cancel(const CObject& object, ObjectTimerCallback callback)
{
  const int32_t id = object.m_iId;
  return RemoveIf([&](const CTimer& t) { return t.m_iObjectId == id && t.m_pfnCallback == callback; });
}

bool CTimerQueue::CancelWithArg(const CObject& object, ObjectTimerCallback callback, uint64_t argument)
{
  const int32_t id = object.m_iId;
  return RemoveIf([&](const CTimer& t)
                  { return t.m_iObjectId == id && t.m_pfnCallback == callback && t.m_uArgument == argument; });
}

bool CTimerQueue::CancelAll(const CObject& object)
{
  const int32_t id = object.m_iId;
  return RemoveIf([&](const CTimer& t) { return t.m_iObjectId == id; });
}

void CTimerQueue::Clear(CLevel* level)
{
  m_lTimers.clear();
  m_lDue.clear();
  m_lSpare.clear();
  m_FrameFronts.clear();
  m_lSpareFronts.clear();
  // Room for the index's kept nodes up front: the frames' runs hand nodes
  // back to it, and its growth would be a frame's allocation.
  m_lSpareFronts.reserve(kSpareFrontsReserved);
  m_bReportedBacklog = false;
  m_pLevel = level;
}
