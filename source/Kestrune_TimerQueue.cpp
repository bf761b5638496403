#include "Kestrune_TimerQueue.h"

#include "Kestrune_Level.h"
#include "Vantro/Log.h"

void CTimerQueue::Schedule(const CObject& object, int32_t frame, ObjectTimerCallback callback, uint64_t argument)
{
  if (m_lTimers.size() >= kMaxTimers)
  {
    LogPrintF("Timer queue full (%zu timers): timer of object %i at frame %i dropped", true, m_lTimers.size(),
              object.m_iId, frame);
    VASSERT(false);
    return;
  }
  // New timers are usually the latest, so search from the back.
  auto position = m_lTimers.end();
  if (m_bFrameFront && m_itFrameFront->m_iFrame == frame)
    position = m_itFrameFront;
  else
  {
    while (position != m_lTimers.begin())
    {
      auto before = std::prev(position);
      if (before->m_iFrame < frame)
        break;
      position = before;
    }
  }
  CTimer timer;
  timer.m_iFrame = frame;
  timer.m_iObjectId = object.m_iId;
  timer.m_pObject = &object;
  timer.m_uArgument = argument;
  timer.m_pfnCallback = callback;
  if (m_lSpare.empty())
    m_itFrameFront = m_lTimers.insert(position, timer);
  else
  {
    m_lSpare.front() = timer;
    m_itFrameFront = m_lSpare.begin();
    m_lTimers.splice(position, m_lSpare, m_lSpare.begin());
  }
  m_bFrameFront = true;
}

void CTimerQueue::Retire(std::list<CTimer>::iterator timer)
{
  if (m_bFrameFront && timer == m_itFrameFront)
    m_bFrameFront = false;
  m_lSpare.splice(m_lSpare.begin(), m_lTimers, timer);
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
  while (!m_lTimers.empty() && m_lTimers.front().m_iFrame <= frame)
  {
    const CTimer timer = m_lTimers.front();
    CObject* object = ResolveTimerObject(level, timer.m_iObjectId);
    // Removed before the call: the callback may schedule or cancel timers here.
    Retire(m_lTimers.begin());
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
}

template <typename Match>
bool CTimerQueue::RemoveIf(Match match)
{
  bool removed = false;
  for (auto it = m_lTimers.begin(); it != m_lTimers.end();)
  {
    if (match(*it))
    {
      Retire(it++);
      removed = true;
    }
    else
      ++it;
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
  m_lSpare.clear();
  m_bFrameFront = false;
  m_pLevel = level;
}
