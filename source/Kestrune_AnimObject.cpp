/*
 * Turns a queue of animation entries into a skeleton pose for a given time, and ties the owner
 * object's timers and outputs to it. Names are resolved to action indices, which go into
 * CAnimQueue as a looping hold or a one-shot; a draw then runs Evaluate, poses the bones, draws
 * and refreshes the attach points. In m_lEntries the holds come first, oldest to newest, m_iHold
 * is the index of the current one, and the one-shots follow in the order they were queued.
 * Evaluate also removes finished entries, so reading a pose changes the queue.
 */
#include "Kestrune_AnimObject.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Utils.h"

namespace
{
const char kPlayAnimPrefix[] = "play_anim_";
const char kSetAnimHoldPrefix[] = "set_anim_hold_";
const char kNotAvailable[] = "Animation '%s' not available on '%s'";
// Layers at or above this weight leave nothing of the holds to see.
constexpr float kCoveringWeight = 0.9999f;
// Turns a 32.32 difference into ticks: 2^32 units are one tick.
constexpr double kTicksPerUnit = 1.0 / 4294967296.0;

int64_t Ticks(int32_t ticks) { return static_cast<int64_t>(ticks) * kAnimTickOne; }

// Progress of a blend that began at the start: 1 without blend ticks.
float BlendProgress(int64_t time, int64_t start, int32_t blendTicks)
{
  // Avoids the division by zero; such a blend counts as complete even at its start time.
  if (blendTicks == 0)
    return 1.0f;
  // Not clamped: with 10 blend ticks the result is 0.5 five ticks after the start, 2 after twenty,
  // and negative before the start. Evaluate relies on this to tell blends not yet begun from
  // finished ones.
  return static_cast<float>(static_cast<double>(time - start) * kTicksPerUnit / blendTicks);
}

bool IsAction(const CAnimObject2D& object, int32_t anim)
{
  return anim >= 0 && static_cast<size_t>(anim) < object.m_lActions.size();
}

void Emit(CAnimLayerList& out, int32_t anim, bool loop, int64_t time, float weight)
{
  if (out.m_iCount >= kAnimQueueMaxLayers)
    return;
  out.m_aLayers[out.m_iCount++] = CAnimLayer2D{anim, loop, time, weight};
}

// A one-shot stays on its last frame: the animation object would wrap it.
int64_t LayerTime(const CAnimObject2D& object, const CAnimLayer2D& layer)
{
  if (layer.m_bLoop)
    return layer.m_iTime;
  // An action of 10 frames ends at 20 ticks, so the latest time handed on is one 32.32 unit before
  // tick 20. The inner max keeps the upper bound from falling below 0, which std::clamp does not
  // allow, when there is no such action.
  const int64_t end = IsAction(object, layer.m_iAnim) ? Ticks(object.m_lActions[layer.m_iAnim].m_iLength * 2) : 0;
  return std::clamp<int64_t>(layer.m_iTime, 0, std::max<int64_t>(end - 1, 0));
}

bool LevelIsActive(const CObject* owner)
{
  // An owner that is missing or has no level counts as active, so its queue is not collapsed.
  return !owner || !owner->m_pLevel || owner->m_pLevel->m_iActivityState >= kLevelActive;
}

// Must be paired with QueueOf for the same realTime: the tick timers count in m_iTickCounter, the
// game timers in game clock frames.
int32_t NowOn(bool realTime) { return realTime ? GetGameState().m_iTickCounter : GetGameState().GetGameClockFrames(); }

CTimerQueue* QueueOf(CObject& owner, bool realTime)
{
  if (!owner.m_pLevel)
    return nullptr;
  return realTime ? &owner.m_pLevel->m_TickTimers : &owner.m_pLevel->m_GameTimers;
}

// The earlier timers may have been set with the other realTime value, so the callback is cancelled
// on both queues.
void CancelOnBoth(CObject& owner, ObjectTimerCallback callback)
{
  if (!owner.m_pLevel)
    return;
  owner.m_pLevel->m_TickTimers.Cancel(owner, callback);
  owner.m_pLevel->m_GameTimers.Cancel(owner, callback);
}

constexpr ObjectTimerCallback kOnAnimDone = &CObject::OnAnimDone;
// Its timer argument packs the marker index first and the action second.
constexpr ObjectTimerCallback kOnAnimMarker = &CObject::OnAnimMarker;
// Its timer argument is packed the other way round: action first, marker second.
constexpr ObjectTimerCallback kOnAnimMarkerTimer = &CObject::OnAnimMarkerTimer;

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

bool EndsWith(const std::string& text, const char* suffix)
{
  const size_t length = strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool IsUsableRef(const CAnimObject2DRef* anim) { return anim && anim->GetLoadState() != kResourceFailed; }
} // namespace

int64_t AnimLocalTime(const CAnimQueueEntry& entry, int64_t time)
{
  const int64_t local = time - entry.m_iStart;
  // At normal speed the integer difference is returned exactly; the path through double would
  // round it once it needs more than 53 bits.
  if (entry.m_fSpeed == 1.0f)
    return local;
  return std::llround(static_cast<double>(local) * entry.m_fSpeed);
}

int32_t AnimActionTicks(const CAnimObject2D& object, int32_t anim)
{
  if (!IsAction(object, anim))
  {
    ReportAssert("Vantro/Extras/2DAnim/AnimObject2D", 1641);
    return 0;
  }
  return object.m_lActions[anim].m_iLength * 2;
}

std::string AnimLookupName(const char* name)
{
  std::string key = name ? name : "";
  // "Hold Idle" becomes "hold_idle". The cast to unsigned char is needed because tolower is
  // undefined for most negative values.
  for (char& c : key)
    c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

std::shared_ptr<CAnimObject2DRef> GetAnimObjectRef(CResourceHandler& handler, const char* name, uint32_t loadFlags)
{
  // The handler registers every animation as its resource class.
  return std::static_pointer_cast<CAnimObject2DRef>(GetAnimObjectResource(handler, name, loadFlags));
}

namespace
{
// A queue holds its hold and a few blends at once: room for them is taken
// on the first entry, so later state changes allocate nothing.
constexpr size_t kAnimQueueRoom = 8;

void KeepRoom(std::vector<CAnimQueueEntry>& entries)
{
  if (entries.capacity() < kAnimQueueRoom)
    entries.reserve(kAnimQueueRoom);
}
} // namespace

// A new hold goes in after the current one and before the one-shots, which keeps the queue's
// order. The old hold stays beneath it until Evaluate finds the new one fully blended in. If the
// newest one-shot began at this same time, the hold's blend is put off by that one-shot's
// blend-in: with 10 blend ticks and both set at tick 100, the hold starts to blend at tick 110.
void CAnimQueue::SetHold(int32_t anim, int64_t time, float speed, int32_t blendTicks)
{
  KeepRoom(m_lEntries);
  m_fSpeed = speed;
  const int32_t shown = anim == -1 ? 0 : anim;
  if (m_lEntries.empty() || m_iHold < 0)
  {
    // One-shots may already be queued without a hold, so the first hold goes in front of them.
    m_lEntries.insert(m_lEntries.begin(), CAnimQueueEntry{shown, time, time, speed, blendTicks, blendTicks});
    m_iHold = 0;
  }
  else
  {
    const CAnimQueueEntry current = m_lEntries[static_cast<size_t>(m_iHold)];
    // Asking for the animation already held adds no entry, so the loop runs on without a jump.
    if (shown != current.m_iAnim && anim != current.m_iAnim)
    {
      // The new hold keeps the old one's phase.
      m_lEntries.insert(m_lEntries.begin() + m_iHold + 1,
                        CAnimQueueEntry{shown, current.m_iStart, time, speed, blendTicks, blendTicks});
      ++m_iHold;
    }
  }
  // A one-shot that started in this tick covers the hold's blend.
  if (static_cast<int32_t>(m_lEntries.size()) > m_iHold + 1 && m_lEntries.back().m_iBlendStart == time)
    m_lEntries[static_cast<size_t>(m_iHold)].m_iBlendStart += Ticks(m_lEntries.back().m_iBlendIn);
}

void CAnimQueue::PlayOnce(int32_t& length, const CAnimObject2D& object, int32_t anim, int64_t time, int32_t blendTicks)
{
  // A hold set at this same time gives way to the one-shot: its blend starts kAnimDefaultBlend
  // ticks later, when the one-shot is already blending in.
  if (m_iHold >= 0 && static_cast<size_t>(m_iHold) < m_lEntries.size() &&
      m_lEntries[static_cast<size_t>(m_iHold)].m_iBlendStart == time)
    m_lEntries[static_cast<size_t>(m_iHold)].m_iBlendStart += Ticks(kAnimDefaultBlend);
  KeepRoom(m_lEntries);
  // One value serves as both blend-in and blend-out.
  m_lEntries.push_back(CAnimQueueEntry{anim, time, time, 1.0f, blendTicks, blendTicks});
  // Ten frames give a length of 18 ticks, two short of the 20 after which Evaluate drops the
  // entry, so a done timer set to it falls due before the action has run out.
  const int32_t frames = IsAction(object, anim) ? object.m_lActions[anim].m_iLength : 0;
  // No action, or one of a single frame, has no length to play.
  length = std::max(frames * 2 - 2, 0);
}

// Walks from the newest entry to the oldest in two passes, one-shots and then holds, and stops
// once a layer hides what lies beneath. The index falls in both passes, so an erase leaves the
// indices still to be visited valid.
void CAnimQueue::Evaluate(CAnimLayerList& out, const CAnimObject2D& object, int64_t time)
{
  out.m_iCount = 0;
  if (m_lEntries.empty())
  {
    VASSERT(false && "animation queue without entries");
    return;
  }
  // Limits the walk to the first eight entries, as many as the layer list can hold.
  const int32_t top = std::min(static_cast<int32_t>(m_lEntries.size()), kAnimQueueMaxLayers) - 1;

  // One-shots, newest first.
  for (int32_t i = top; i > m_iHold; --i)
  {
    const CAnimQueueEntry& entry = m_lEntries[static_cast<size_t>(i)];
    const int64_t local = AnimLocalTime(entry, time);
    const float blendIn = BlendProgress(time, entry.m_iBlendStart, entry.m_iBlendIn);
    // Also true at the very time a blend starts, where the progress is exactly 0.
    if (blendIn <= 0.0f)
      continue; // not started yet
    const int64_t end = Ticks(AnimActionTicks(object, entry.m_iAnim));
    // An ended one-shot leaves the queue here. It lies above m_iHold, so the hold's index stays
    // right.
    if (local >= end)
    {
      m_lEntries.erase(m_lEntries.begin() + i);
      continue;
    }
    // For a 20-tick action with a blend-out of 10 the fade starts at tick 10; at local tick 15 it
    // is 0.5 and the weight is at most 0.5.
    const int64_t fadeStart = end - Ticks(entry.m_iBlendOut);
    float weight;
    bool covers = false;
    if (entry.m_iBlendOut > 0 && local > fadeStart)
    {
      const float fade = static_cast<float>(static_cast<double>(local - fadeStart) * kTicksPerUnit / entry.m_iBlendOut);
      if (fade > 1.0f)
      {
        m_lEntries.erase(m_lEntries.begin() + i);
        continue;
      }
      // An action shorter than its two blends together fades out before it is fully in, so the
      // smaller value counts.
      weight = std::min({1.0f - fade, blendIn, 1.0f});
    }
    else
    {
      weight = std::min(blendIn, 1.0f);
      // True just when an older one-shot lies below to be dropped. A fading entry leaves it false,
      // because the older ones show through again.
      covers = blendIn >= 1.0f && i - 1 > m_iHold;
    }
    Emit(out, entry.m_iAnim, false, local, weight);
    if (covers)
    {
      // Fully blended in: the older one-shots below it are no longer seen.
      m_lEntries.erase(m_lEntries.begin() + m_iHold + 1, m_lEntries.begin() + i);
      break;
    }
  }

  // Holds, newest first, unless a one-shot covers them.
  if (out.m_iCount == 0 || out.m_aLayers[out.m_iCount - 1].m_fWeight < kCoveringWeight)
  {
    // Without a hold m_iHold is -1 and this loop does not run.
    for (int32_t i = std::min(m_iHold, top); i >= 0; --i)
    {
      const CAnimQueueEntry& entry = m_lEntries[static_cast<size_t>(i)];
      const int64_t local = AnimLocalTime(entry, time);
      const float blendIn = BlendProgress(time, entry.m_iBlendStart, entry.m_iBlendIn);
      if (blendIn <= 0.0f)
        continue;
      // A complete hold hides the older ones, which are erased, and the index moves down with
      // them: with holds at 0, 1 and 2, where 2 is still blending and 1 is complete, entry 0 goes
      // and m_iHold changes from 2 to 1. Entry 0 has nothing older beneath it and takes the plain
      // path.
      if (i != 0 && blendIn >= 1.0f)
      {
        Emit(out, entry.m_iAnim, true, local, 1.0f);
        m_lEntries.erase(m_lEntries.begin(), m_lEntries.begin() + i);
        m_iHold -= i;
        break;
      }
      Emit(out, entry.m_iAnim, true, local, std::min(blendIn, 1.0f));
    }
  }

  // Reached when no blend has made progress yet, as at the time the first hold is set. The front
  // entry is emitted so that there is a pose to show; its weight may be 0 or below, which
  // ApplyPose ignores for the last layer.
  if (out.m_iCount == 0 && !m_lEntries.empty())
  {
    const CAnimQueueEntry& first = m_lEntries.front();
    const float weight = first.m_iBlendIn != 0 ? BlendProgress(time, first.m_iBlendStart, first.m_iBlendIn) : 1.0f;
    Emit(out, first.m_iAnim, true, AnimLocalTime(first, time), weight);
  }
}

bool CAnimQueue::ApplyPose(const CAnimObject2D& object, int64_t time, CAnimPose& pose)
{
  CAnimLayerList layers;
  // This may erase entries, so pointers from GetHold or FindEntry must not be kept across it.
  Evaluate(layers, object, time);
  if (layers.m_iCount == 0)
  {
    VASSERT(false && "animation queue without layers");
    return false;
  }
  // The last layer is the oldest and forms the base: it sets the pose whatever its weight, and the
  // newer ones are blended over it by theirs.
  const CAnimLayer2D& last = layers.m_aLayers[layers.m_iCount - 1];
  object.EvaluateAction(last.m_iAnim, last.m_bLoop, LayerTime(object, last), pose);
  // The newest one-shot is blended last.
  for (int32_t i = layers.m_iCount - 2; i >= 0; --i)
  {
    const CAnimLayer2D& layer = layers.m_aLayers[i];
    object.BlendAction(layer.m_iAnim, layer.m_bLoop, LayerTime(object, layer), pose, layer.m_fWeight);
  }
  return true;
}

// Bounds the queue to two entries without needing a time. CKestrune_AnimObject calls it while the
// owner's level is not active, so that entries do not pile up when no draw runs Evaluate to remove
// them.
void CAnimQueue::Collapse()
{
  if (m_lEntries.empty())
    return;
  if (m_iHold < 0 || static_cast<size_t>(m_iHold) >= m_lEntries.size())
  {
    m_lEntries.erase(m_lEntries.begin(), m_lEntries.end() - 1);
    return;
  }
  // Copies, because the vector is cleared before the entries are put back.
  const CAnimQueueEntry hold = m_lEntries[static_cast<size_t>(m_iHold)];
  // A hold that is itself the newest entry must not be put back twice.
  const bool newestIsHold = static_cast<size_t>(m_iHold) + 1 == m_lEntries.size();
  const CAnimQueueEntry newest = m_lEntries.back();
  m_lEntries.clear();
  m_lEntries.push_back(hold);
  if (!newestIsHold)
    m_lEntries.push_back(newest);
  m_iHold = 0;
}

void CAnimQueue::Clear()
{
  m_fSpeed = 1.0f;
  // Has to be reset along with the entries: a stale index of 0 would make SetHold take a one-shot
  // queued later for the current hold.
  m_iHold = -1;
  m_lEntries.clear();
}

// The pointer leads into m_lEntries and is good until the queue next changes.
const CAnimQueueEntry* CAnimQueue::GetHold() const
{
  if (m_iHold < 0 || static_cast<size_t>(m_iHold) >= m_lEntries.size())
    return nullptr;
  return &m_lEntries[static_cast<size_t>(m_iHold)];
}

const CAnimQueueEntry* CAnimQueue::FindEntry(int32_t anim) const
{
  // Counts down from the back so that the newest of several entries wins; testing before the
  // decrement keeps the unsigned index from wrapping at 0.
  for (size_t i = m_lEntries.size(); i-- > 0;)
  {
    if (m_lEntries[i].m_iAnim == anim)
      return &m_lEntries[i];
  }
  return nullptr;
}

// The bone is not checked here; UpdateAttachPoints marks a point with an index out of range as
// invalid. Clear leaves the points in place, so a returned index outlives it.
int32_t CAnimQueue::AddAttachPoint(int32_t bone)
{
  CAnimAttachPoint point;
  point.m_iBone = bone;
  m_lAttachPoints.push_back(point);
  return static_cast<int32_t>(m_lAttachPoints.size()) - 1;
}

void DrawAnimObject(CAnimQueue& queue, std::vector<CImageD3D*>& scratchImages, CAnimObject2D& object,
                    const CPosAngle& transform, float scale, int64_t time, const CDrawParams& params, bool mirror)
{
  // With the toggle off the queue is not evaluated either: ended entries stay, and the attach
  // points keep their last values.
  if (!g_GameServices.m_bVideoAnimObject)
    return;
  CAnimPose pose;
  if (!queue.ApplyPose(object, time, pose))
    return;
  // Has to come before UpdateAttachPoints, which reads the pose's bone matrices.
  object.ComputeBoneMatrices(pose);
  CMatrix3 matrix;
  MakeAnimTransform(matrix, transform, scale, mirror);
  const int32_t layers = static_cast<int32_t>(object.m_lLayers.size());
  for (int32_t i = 0; i < layers; ++i)
    object.DrawLayer(scratchImages, i, pose, matrix, params);
  UpdateAttachPoints(queue, pose, transform, scale, mirror);
}

void UpdateAttachPoints(CAnimQueue& queue, const CAnimPose& pose, const CPosAngle& transform, float scale,
                        bool mirror)
{
  // The drawing transform; identity outside a draw.
  CMatrix4 world = CMatrix4::Identity();
  const CTransformStack& stack = g_Renderer.m_WorldStack;
  if (stack.Count() > 0)
    world = stack.Top().m_Matrix;
  // The turn of the drawing transform: 0 for an unturned one.
  const float turn = std::atan2(world.m_af[0][1], world.m_af[0][0]);
  const float theta = turn + transform.angle;
  const float c = std::cos(theta), s = std::sin(theta);
  // Vectors are rows here, so the translation sits in row 3 of the matrix.
  const CVector2 origin{transform.x * world.m_af[0][0] + transform.y * world.m_af[1][0] + world.m_af[3][0],
                        transform.x * world.m_af[0][1] + transform.y * world.m_af[1][1] + world.m_af[3][1]};
  for (CAnimAttachPoint& point : queue.m_lAttachPoints)
  {
    if (point.m_iBone < 0 || point.m_iBone >= kAnimMaxBones)
    {
      // Position and angle keep their old values, so the owner has to look at m_bValid first.
      point.m_bValid = false;
      continue;
    }
    const CMatrix3& bone = pose.m_aBoneMatrices[point.m_iBone];
    float x = bone.m_af[2][0] * scale;
    const float y = bone.m_af[2][1] * scale;
    float beta = AngleOfVector(-bone.m_af[1][0], -bone.m_af[1][1]);
    // Mirroring flips the x axis, which reverses the sense of rotation, so the angle changes sign
    // along with x.
    if (mirror)
    {
      x = -x;
      beta = -beta;
    }
    point.m_bValid = true;
    // Turns the bone's offset by theta around the origin: at a quarter turn, with c = 0 and s = 1,
    // an offset of (10, 0) lands at (origin.x, origin.y + 10).
    point.m_Position = CVector2{origin.x + x * c - y * s, origin.y + x * s + y * c};
    point.m_fAngle = theta + beta;
  }
}

void PlayAnimByName(CAnimQueue& queue, const CAnimObject2D& object, const char* name, int64_t time)
{
  int32_t anim = object.FindAction(AnimLookupName(name).c_str(), true);
  // An unknown name is reported and animation 0 is held instead, so the queue still has something
  // to show.
  if (anim < 0)
  {
    CKestrune::ShowError(kNotAvailable, name ? name : "", object.m_sName.c_str());
    anim = 0;
  }
  queue.SetHold(anim, time, 1.0f, kAnimDefaultBlend);
}

bool CKestrune_AnimObject::IsUsable() const { return IsUsableRef(m_spAnim.get()); }

const char* CKestrune_AnimObject::GetResourceName() const
{
  // The qualified name is needed because the animation object has an m_sName of its own.
  return m_spAnim ? m_spAnim->CResourceBase::m_sName.c_str() : "";
}

void CKestrune_AnimObject::Play(int32_t& length, int32_t anim, int64_t time, CObject* owner, bool realTime,
                                int32_t blendTicks)
{
  // Set first, so that the early returns leave the caller a length of 0.
  length = 0;
  if (!IsUsable() || anim == -1)
  {
    VASSERT(false && "no animation to play");
    return;
  }
  m_Queue.PlayOnce(length, *m_spAnim, anim, time, blendTicks);
  // Past this check anim is known to be an action, which the indexing of m_lActions below depends
  // on.
  if (length == 0)
  {
    VASSERT(false && "animation without length");
    return;
  }
  if (!owner)
    return;
  // One-shots play at speed 1, so action ticks and timer ticks agree.
  owner->RestartTimer(length, realTime, kOnAnimDone, AnimTimerArgument(anim, 0));
  // Markers of an earlier one-shot would otherwise still fall due.
  CancelOnBoth(*owner, kOnAnimMarker);
  if (CTimerQueue* queue = QueueOf(*owner, realTime))
  {
    const int32_t now = NowOn(realTime);
    const std::vector<CAnimMarker>& markers = m_spAnim->m_lActions[anim].m_lMarkers;
    // A frame lasts two ticks, so a marker on frame 5 is due 10 ticks from now.
    for (size_t m = 0; m < markers.size(); ++m)
      queue->Schedule(*owner, now + 2 * markers[m].m_iFrame, kOnAnimMarker,
                      AnimTimerArgument(static_cast<int32_t>(m), anim));
  }
  if (!LevelIsActive(owner))
    m_Queue.Collapse();
}

void CKestrune_AnimObject::PlayByName(int32_t& length, const char* name, int64_t time, CObject* owner, bool realTime,
                                      int32_t blendTicks)
{
  length = 0;
  if (!IsUsable())
  {
    VASSERT(false && "no animation resource");
    return;
  }
  const int32_t anim = m_spAnim->FindAction(AnimLookupName(name).c_str(), true);
  // Nothing is queued for an unknown name, unlike in SetHoldByName, which falls back to animation
  // 0.
  if (anim < 0)
  {
    CKestrune::ShowError(kNotAvailable, name ? name : "", GetResourceName());
    return;
  }
  Play(length, anim, time, owner, realTime, blendTicks);
  // Play returns before its own collapse when the length is 0, though the entry is already queued;
  // this call covers that case.
  if (!LevelIsActive(owner))
    m_Queue.Collapse();
}

void CKestrune_AnimObject::SetHold(int32_t anim, int64_t time, CObject* owner, bool realTime, float speed,
                                   int32_t blendTicks)
{
  if (!IsUsable())
  {
    VASSERT(false && "no animation resource");
    m_Queue.SetHold(0, GetGameState().m_iGameClock, 1.0f, kAnimDefaultBlend);
    return;
  }
  m_Queue.SetHold(anim == -1 ? 0 : anim, time, speed, blendTicks);
  if (!owner)
    return;
  // The markers are scheduled anew even when the held animation stays the same, so without this
  // they would be due twice.
  CancelOnBoth(*owner, kOnAnimMarkerTimer);
  const CAnimQueueEntry* hold = m_Queue.GetHold();
  CTimerQueue* queue = QueueOf(*owner, realTime);
  if (hold && queue && IsAction(*m_spAnim, hold->m_iAnim))
  {
    const int64_t length = AnimActionTicks(*m_spAnim, hold->m_iAnim);
    // Where the loop stands: a hold keeps the phase of the first one, so
    // its local time may span many loops.
    const int64_t local = AnimLocalTime(*hold, time) / kAnimTickOne;
    // The % operator keeps the sign, so the length is added to bring a negative local time into
    // range. At length 20 a local time of 47 gives phase 7, and one of -3 gives 17.
    const int64_t phase = length > 0 ? ((local % length) + length) % length : 0;
    const int32_t now = NowOn(realTime);
    const std::vector<CAnimMarker>& markers = m_spAnim->m_lActions[hold->m_iAnim].m_lMarkers;
    for (size_t n = 0; n < markers.size(); ++n)
    {
      // With phase 7 of 20, a marker on frame 5 is due in 10 - 7 = 3 ticks. One on frame 2 has
      // passed, 4 - 7 = -3, and is due in 17.
      int64_t delay = 2 * static_cast<int64_t>(markers[n].m_iFrame) - phase;
      if (delay < 0)
        delay += length;
      queue->Schedule(*owner, now + static_cast<int32_t>(delay), kOnAnimMarkerTimer,
                      AnimTimerArgument(hold->m_iAnim, static_cast<int32_t>(n)));
    }
  }
  if (!LevelIsActive(owner))
    m_Queue.Collapse();
}

void CKestrune_AnimObject::SetHoldByName(const char* name, int64_t time, CObject* owner, bool realTime,
                                         int32_t blendTicks)
{
  if (!IsUsable())
  {
    VASSERT(false && "no animation resource");
    m_Queue.SetHold(0, GetGameState().m_iGameClock, 1.0f, kAnimDefaultBlend);
    return;
  }
  const int32_t anim = m_spAnim->FindAction(AnimLookupName(name).c_str(), true);
  if (anim < 0)
  {
    CKestrune::ShowError(kNotAvailable, name ? name : "", GetResourceName());
    m_Queue.SetHold(0, GetGameState().m_iGameClock, 1.0f, kAnimDefaultBlend);
    return;
  }
  SetHold(anim, time, owner, realTime, 1.0f, blendTicks);
}

bool CKestrune_AnimObject::HandleImpulse(const char* input, int64_t time, CObject* owner, bool realTime,
                                         int32_t blendTicks)
{
  if (!input)
    return false;
  // The result tells that the prefix matched, even when the name after it is unknown and merely
  // reported. The prefix is compared with its case, while the name is lower-cased by the lookup.
  if (StartsWith(input, kPlayAnimPrefix))
  {
    int32_t length = 0;
    PlayByName(length, input + strlen(kPlayAnimPrefix), time, owner, realTime, blendTicks);
    return true;
  }
  if (StartsWith(input, kSetAnimHoldPrefix))
  {
    SetHoldByName(input + strlen(kSetAnimHoldPrefix), time, owner, realTime, blendTicks);
    return true;
  }
  return false;
}

bool CKestrune_AnimObject::IsMarkerDue(int64_t time, int32_t anim, int32_t marker) const
{
  if (!IsUsable() || !IsAction(*m_spAnim, anim))
    return false;
  const std::vector<CAnimMarker>& markers = m_spAnim->m_lActions[anim].m_lMarkers;
  const CAnimQueueEntry* entry = m_Queue.FindEntry(anim);
  if (!entry || marker < 0 || static_cast<size_t>(marker) >= markers.size())
    return false;
  const int64_t local = AnimLocalTime(*entry, time) / kAnimTickOne;
  // Adding 2 shifts the window to 0..4: a marker on frame 5 lies at tick 10, so local tick 9 gives
  // 3 and is due, while local tick 13 gives -1 and is not. The local time is not wrapped to the
  // loop, unlike in ScheduleMarker.
  const int64_t offset = 2 * static_cast<int64_t>(markers[marker].m_iFrame) - local + 2;
  return offset >= 0 && offset <= 4;
}

bool CKestrune_AnimObject::ScheduleMarker(int64_t time, CObject* owner, bool realTime, int32_t anim, int32_t marker)
{
  if (!IsUsable() || !owner || !IsAction(*m_spAnim, anim))
    return false;
  const std::vector<CAnimMarker>& markers = m_spAnim->m_lActions[anim].m_lMarkers;
  const CAnimQueueEntry* entry = m_Queue.FindEntry(anim);
  CTimerQueue* queue = QueueOf(*owner, realTime);
  const int64_t length = AnimActionTicks(*m_spAnim, anim);
  if (!entry || !queue || length <= 0 || marker < 0 || static_cast<size_t>(marker) >= markers.size())
    return false;
  const int64_t local = AnimLocalTime(*entry, time) / kAnimTickOne;
  // Ticks to the marker's next pass, from 0 to length - 1: at length 20, a marker at tick 10 and a
  // local time of 47 give (20 - 17) % 20 = 3.
  const int64_t ahead = (length + (2 * static_cast<int64_t>(markers[marker].m_iFrame) - local) % length) % length;
  // A pass at most 2 ticks ahead counts as the present one, so the timer goes to the loop after
  // it: 1 tick ahead at length 20 becomes 21.
  const int64_t delay = ahead > 2 ? ahead : ahead + length;
  queue->Schedule(*owner, NowOn(realTime) + static_cast<int32_t>(delay), kOnAnimMarkerTimer,
                  AnimTimerArgument(anim, marker));
  // The second test catches a marker just passed: 19 ahead at length 20 means it was 1 tick ago.
  return ahead < 3 || length - ahead < 3;
}

int32_t CKestrune_AnimObject::GetLastQueuedTicks() const
{
  if (!IsUsable() || m_Queue.m_lEntries.empty())
    return 0;
  // The newest entry is the hold itself when no one-shot follows it. This is the full 2N ticks,
  // not the 2N - 2 that Play returns.
  return AnimActionTicks(*m_spAnim, m_Queue.m_lEntries.back().m_iAnim);
}

void FireAnimDoneOutput(CObject& owner, const CAnimObject2D* object, int32_t anim)
{
  // Without such an action the output still fires, as plain "ondone_"; FireAnimMarkerOutput fires
  // nothing in that case.
  const char* name = object && IsAction(*object, anim) ? object->m_lActions[anim].m_sName.c_str() : "";
  char output[256];
  snprintf(output, sizeof(output), "ondone_%s", name);
  owner.FireOutput(output, 0, 0, nullptr);
}

void FireAnimMarkerOutput(CObject& owner, const CAnimObject2D* object, int32_t anim, int32_t marker)
{
  if (!object || !IsAction(*object, anim))
    return;
  const std::vector<CAnimMarker>& markers = object->m_lActions[anim].m_lMarkers;
  if (marker < 0 || static_cast<size_t>(marker) >= markers.size())
    return;
  char output[256];
  snprintf(output, sizeof(output), "onmarker_%s", markers[marker].m_sName.c_str());
  owner.FireOutput(output, 0, 0, nullptr);
}

void AddAnimInputNames(const CAnimObject2DRef* anim, std::vector<std::string>& names)
{
  if (!IsUsableRef(anim))
    return;
  for (const CAnimAction& action : anim->m_lActions)
  {
    // "hold_idle" is listed as "set_anim_hold_hold_idle", "open_end" as "set_anim_hold_open_end"
    // and "spin" as "play_anim_spin": the action's name stays whole, since HandleImpulse strips
    // just the input prefix.
    const bool hold = action.m_sName.rfind("hold_", 0) == 0 || EndsWith(action.m_sName, "_end");
    names.push_back((hold ? kSetAnimHoldPrefix : kPlayAnimPrefix) + action.m_sName);
  }
}

void AddAnimOutputNames(const CAnimObject2DRef* anim, std::vector<std::string>& names)
{
  if (!IsUsableRef(anim))
    return;
  // The prefixes have to stay the same as in FireAnimDoneOutput and FireAnimMarkerOutput, or the
  // listed names would not match the fired outputs.
  for (const CAnimAction& action : anim->m_lActions)
    names.push_back("ondone_" + action.m_sName);
  for (const std::string& marker : anim->GetMarkerNames())
    names.push_back("onmarker_" + marker);
}
