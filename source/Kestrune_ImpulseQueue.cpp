/*
 * Delivers fired impulses in order from a growing array whose first m_iCount slots are live.
 * Dispatch walks the array by index, turns each target id into an object and calls its input;
 * inputs that fire in turn call Append, so the count grows during the walk. m_iDepth carries the
 * chain length from Dispatch to Append. Depth, deliveries per frame and waiting entries are
 * limited, and StopRunaway reports the chain that broke a limit. The trail is separate and does
 * not affect delivery.
 */
#include "Kestrune_ImpulseQueue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

#include <box2d/box2d.h>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Vantro/Log.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"

namespace
{
// A body's position in pixels, or the stored one without a body.
CVector2 LivePosition(const CObject& object)
{
  if (object.m_pBody)
  {
    const b2Vec2& position = object.m_pBody->GetPosition();
    return CVector2{position.x * kPixelsPerMetre, position.y * kPixelsPerMetre};
  }
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}

bool IsWorldLocked(const CObject& object)
{
  // Box2D locks its world during a step, when bodies must not be created or destroyed. An object
  // without a level or world counts as unlocked.
  return object.m_pLevel && object.m_pLevel->m_pWorld && object.m_pLevel->m_pWorld->IsLocked();
}
} // namespace

CObject* ResolveImpulseTarget(CLevel* level, int32_t id)
{
  // Flag bits in the id choose the lookup: no flag searches the level, the runtime flag its
  // runtime objects, and the map flag the map level, with the flag removed first. An id with both
  // flags is looked up as a runtime one. Zero, negative ids and a null level end in the assertion.
  if (level && id > 0 && !(id & (kObjectIdMapLevel | kObjectIdRuntime)))
    return level->FindById(id, false);
  if (level && id > 0 && (id & kObjectIdRuntime))
    return level->FindRuntimeById(id, false);
  if (level && level->m_spMapLevel && id > 0 && (id & kObjectIdMapLevel))
    return level->m_spMapLevel->FindById(id & ~kObjectIdMapLevel, false);
  // Reported under the level's name: the level resolves object references.
  ReportAssert("source/Kestrune_Level", 1485);
  return nullptr;
}

void CImpulseQueue::Append(const CImpulse& impulse, CObject* origin, uint64_t data1, uint64_t data2, CObject* sender)
{
  FollowFrame();
  // Entries before m_iNext are delivered but still stored, so they do not count as waiting: 1500
  // stored with m_iNext at 600 leaves 900.
  const size_t waiting = m_iCount - (m_bDispatching ? m_iNext : 0);
  if (m_bOverBudget || waiting >= kMaxQueued)
  {
    // Dropped; the dispatch reports the ring.
    m_bOverflow = m_bOverflow || !m_bOverBudget;
    return;
  }
  // Slots past the count keep their strings' storage from earlier firings.
  if (m_iCount == m_lEntries.size())
    m_lEntries.emplace_back();
  // Taken only after the array has grown, since growth may move the entries.
  CImpulseQueueEntry& entry = m_lEntries[m_iCount++];
  entry.m_Impulse.m_iTargetId = impulse.m_iTargetId;
  entry.m_Impulse.m_sOutput.assign(impulse.m_sOutput);
  entry.m_Impulse.m_sInput.assign(impulse.m_sInput);
  entry.m_pOrigin = origin;
  entry.m_uData1 = data1;
  entry.m_uData2 = data2;
  entry.m_pSender = sender;
  entry.m_iDepth = m_iDepth;
}

void CImpulseQueue::FollowFrame()
{
  // Append and Dispatch both ask this first, so a spent budget does not carry into the next frame
  // even without a call of BeginTick.
  if (m_iBudgetFrame != g_GameServices.m_iFrameNumber)
    BeginTick();
}

void CImpulseQueue::BeginTick()
{
  m_iBudgetFrame = g_GameServices.m_iFrameNumber;
  m_iDelivered = 0;
  m_bOverBudget = false;
}

void CImpulseQueue::RemoveFront(size_t count)
{
  // Swapping instead of erasing moves the removed slots, with their string storage, behind the
  // live ones. Removing 2 of A B C D leaves C D A B with a count of 2. The count given must not
  // exceed m_iCount.
  for (size_t from = count; from < m_iCount; ++from)
    std::swap(m_lEntries[from - count], m_lEntries[from]);
  m_iCount -= count;
}

void CImpulseQueue::RecordTrail(const CObject& sender, const CObject& target, int32_t depth)
{
  // Only the editor draws (and so prunes) the trail.
  if (!g_GameServices.m_bEditorEnabled)
    return;
  if (m_lTrail.size() >= kMaxTrail)
    m_lTrail.erase(m_lTrail.begin());
  m_lTrail.push_back(CImpulseTrailEntry{LivePosition(sender), LivePosition(target), g_GameServices.m_iFrameNumber, depth});
}

void CImpulseQueue::Dispatch()
{
  if (m_bDispatching)
    return;
  FollowFrame();
  m_bDispatching = true;
  // The input name outlives appends that move the entries.
  std::string& input = m_sInputScratch;
  for (size_t i = 0; i < m_iCount; ++i)
  {
    // Delivered entries make room once they outnumber the waiting ones, so
    // a long chain keeps no more storage than it has waiting.
    if (i >= 1024 && i >= m_iCount - i)
    {
      // With 1500 delivered and 1000 waiting, the waiting ones move to the front and the walk
      // restarts at 0. Below 1024 delivered entries nothing is moved.
      RemoveFront(i);
      i = 0;
    }
    // Set before the delivery, because Append subtracts it to find how many entries wait.
    m_iNext = i;
    CImpulseQueueEntry& entry = m_lEntries[i];
    if (m_bOverBudget)
      break;
    // Depth is tested first when naming the reason, so a chain too deep is reported as such even
    // if the queue also overflowed.
    if (entry.m_iDepth >= kMaxDepth || m_iDelivered >= kMaxDeliveries || m_bOverflow)
    {
      StopRunaway(i, entry.m_iDepth >= kMaxDepth  ? ERunaway::TooDeep
                     : m_bOverflow                ? ERunaway::TooManyQueued
                                                  : ERunaway::TooMany);
      break;
    }
    // Counted before the lookup, so impulses without a target use up the budget too.
    ++m_iDelivered;
    CObject* origin = entry.m_pOrigin;
    CObject* target = ResolveImpulseTarget(origin ? origin->m_pLevel : nullptr, entry.m_Impulse.m_iTargetId);
    if (!target)
      continue;
    // Recorded before the call, while both objects still stand where the impulse found them.
    if (entry.m_pSender && g_GameServices.m_bEditorEnabled)
      RecordTrail(*entry.m_pSender, *target, entry.m_iDepth);
    m_iDepth = entry.m_iDepth + 1;
    const bool locked = IsWorldLocked(*target);
    // Name and data are copied out because the input may fire outputs, and their appends may move
    // the array that entry refers to.
    input.assign(entry.m_Impulse.m_sInput);
    const uint64_t data1 = entry.m_uData1;
    const uint64_t data2 = entry.m_uData2;
    // The last argument tells the input whether it may run now. A false answer means deferred
    // while the world is locked, and ignored otherwise.
    if (target->CallInput(input.c_str(), data1, data2, origin, !locked))
      continue;
    if (locked)
    {
      // Deferred: this entry and the ones behind it wait for the dispatch after the step.
      RemoveFront(i);
      // The held entry is now at index 0, and the count stays, unlike at the normal end below.
      m_iNext = 0;
      m_bDispatching = false;
      return;
    }
    // Fetched again by index, since the earlier reference may be stale after the call.
    const CImpulseQueueEntry& ignored = m_lEntries[i];
    CKestrune::ShowError("Impulse was ignored: %s (%s:%i) -> %s (%s:%i)", ignored.m_Impulse.m_sOutput.c_str(),
                         origin ? origin->GetDef().m_pTypeName : "", origin ? origin->m_iId : kObjectIdNone,
                         input.c_str(), target->GetDef().m_pTypeName, target->m_iId);
  }
  m_iDepth = 0;
  // Whatever a break left undelivered is dropped here. The slots stay in the array for reuse.
  m_iCount = 0;
  m_iNext = 0;
  m_bOverflow = false;
  m_bDispatching = false;
}

void CImpulseQueue::StopRunaway(size_t first, ERunaway why)
{
  // Only a chain too deep leaves the rest of the frame's impulses alone.
  if (why != ERunaway::TooDeep)
    m_bOverBudget = true;
  // The ring: objects that both send and receive what is still waiting.
  std::vector<int32_t> targets;
  targets.reserve(m_iCount - first);
  for (size_t i = first; i < m_iCount; ++i)
    targets.push_back(m_lEntries[i].m_Impulse.m_iTargetId);
  // Sorted for the binary search below. With 5 to 7, 7 to 5 and 3 to 7 waiting, senders 5 and 7
  // are also targets and form the ring, 3 is not, and the key is 5.
  std::sort(targets.begin(), targets.end());
  std::vector<const CObject*> ring;
  constexpr size_t kMaxNamed = 8;
  size_t members = 0;
  int32_t key = INT32_MAX;
  for (size_t i = first; i < m_iCount; ++i)
  {
    const CObject* sender = m_lEntries[i].m_pSender;
    if (!sender || !std::binary_search(targets.begin(), targets.end(), sender->m_iId) ||
        std::find(ring.begin(), ring.end(), sender) != ring.end())
      continue;
    key = std::min(key, sender->m_iId);
    ++members;
    if (ring.size() < kMaxNamed)
      ring.push_back(sender);
  }
  const CImpulseQueueEntry& entry = m_lEntries[first];
  // When no waiting sender is also a target, the sender of the first entry stands in for the ring.
  if (ring.empty() && entry.m_pSender)
  {
    ring.push_back(entry.m_pSender);
    key = entry.m_pSender->m_iId;
    members = 1;
  }
  const std::pair<int32_t, ERunaway> ringKey{key, why};
  const bool reported =
    std::find(m_lReportedRings.begin(), m_lReportedRings.end(), ringKey) != m_lReportedRings.end();
  // Once 256 rings are remembered, a further new one is reported each time it occurs.
  if (!reported && m_lReportedRings.size() < 256)
    m_lReportedRings.push_back(ringKey);
  if (reported)
    return;
  std::string names;
  for (const CObject* member : ring)
  {
    char name[96];
    snprintf(name, sizeof(name), "%s%s:%i", names.empty() ? "" : ", ", member->GetDef().m_pTypeName, member->m_iId);
    names += name;
  }
  if (members > ring.size())
    names += ", ...";
  const CObject* sender = entry.m_pSender;
  const char* what = why == ERunaway::TooDeep        ? "steps"
                     : why == ERunaway::TooManyQueued ? "impulses waiting"
                                                      : "impulses in one frame";
  const int32_t limit = why == ERunaway::TooDeep        ? kMaxDepth
                        : why == ERunaway::TooManyQueued ? static_cast<int32_t>(kMaxQueued)
                                                         : static_cast<int32_t>(kMaxDeliveries);
  CKestrune::ShowError("Impulse chain stopped at %s (%s:%i) -> %s after %i %s; an output reaches itself through %s",
                       entry.m_Impulse.m_sOutput.c_str(), sender ? sender->GetDef().m_pTypeName : "",
                       sender ? sender->m_iId : kObjectIdNone, entry.m_Impulse.m_sInput.c_str(), limit, what,
                       names.c_str());
}

void CImpulseQueue::Clear()
{
  // The slots are kept. Forgetting the reported rings lets the same ring be reported again after a
  // reset.
  m_iCount = 0;
  m_iDepth = 0;
  m_iNext = 0;
  m_bOverflow = false;
  m_lReportedRings.clear();
  m_lTrail.clear();
}

void CImpulseQueue::DrawTrail(std::vector<CImageD3D*>& scratchImages, float viewX, float viewY, float zoom,
                              int32_t frame, bool show)
{
  if (!show || g_GameServices.m_bPaused)
  {
    m_lTrail.clear();
    return;
  }
  CEdit* edit = g_GameServices.m_pEdit;
  CImageD3D* lineImage = edit && edit->m_LineImage.m_spTexture ? &edit->m_LineImage : nullptr;
  const CVector2 view{viewX, viewY};
  for (size_t n = m_lTrail.size(); n > 0; --n)
  {
    const CImpulseTrailEntry& entry = m_lTrail[n - 1];
    // An entry of frame 100 at depth 2 starts at frame 120 and expires at 140. Before its start
    // the age is negative, and it is drawn in its initial state.
    const int32_t age = frame - entry.m_iFrame - kTrailDepthDelay * entry.m_iDepth;
    if (age >= kTrailFrames)
    {
      // The walk runs from newest to oldest, so the first expired entry takes everything before it
      // along.
      m_lTrail.erase(m_lTrail.begin(), m_lTrail.begin() + static_cast<std::ptrdiff_t>(n));
      break;
    }
    const CVector2 from{zoom * entry.m_From.x - view.x, zoom * entry.m_From.y - view.y};
    const CVector2 to{zoom * entry.m_To.x - view.x, zoom * entry.m_To.y - view.y};
    const float t = static_cast<float>(age) * 0.05f;
    const float a = static_cast<float>(age);
    // Eases in and out from 0 to 1 over 20 frames: age 10 gives (0.0075 - 0.0025) * 100 = 0.5, and
    // age 20 gives 0.0025 * 400 = 1.
    const float s = t > 0.0f ? (0.0075f - 0.005f * t) * a * a : 0.0f;
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const CVector2 moving = dx * dx + dy * dy <= 0.001f ? from : CVector2{from.x + dx * s, from.y + dy * s};
    // The alpha falls from 128 to 0 with age, and is 64 at age 10.
    const Color32 fading =
      t > 0.0f ? (static_cast<Color32>(std::lround((1.0f - t) * 128.0f)) << 24) | 0x00FFFFFFu : 0x80FFFFFFu;
    const CVector2 ahead[2] = {to, moving};
    DrawPolylineTextured(scratchImages, ahead, 2, 5.0f * zoom, CDrawParams(DrawMode_Alpha, 0x80FFFFFFu, lineImage));
    const CVector2 behind[2] = {from, moving};
    DrawPolylineTextured(scratchImages, behind, 2, 5.0f * zoom, CDrawParams(DrawMode_Alpha, fading, lineImage));
    DrawDisc(scratchImages, to, (t > 0.0f ? (1.0f - t) * 20.0f : 20.0f) * zoom, CDrawParams(DrawMode_Alpha, fading));
  }
}
