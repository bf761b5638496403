#pragma once
// The game's player of 2D skeletal animations. CAnimQueue holds what an
// object shows: a looping hold animation with the older holds it blends
// from, and one-shots played over it with timed blend-in and blend-out; each
// draw evaluates it into at most eight weighted layers that pose the
// skeleton. CKestrune_AnimObject pairs an animation resource with a queue
// and ties it to the object system: playing by name, the inputs
// "play_anim_" and "set_anim_hold_" + an action name, and the done and
// marker timers of the owner object, which fire "ondone_" and "onmarker_".
//
// Times are the game's 32.32 tick times (kAnimTickOne is one tick); each
// caller passes the clock it runs on. An action of N frames lasts 2N ticks.
// The animation object wraps every action's time and finds names byte for
// byte: this player clamps one-shots and lower-cases the names it looks up.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"

class CAnimObject2DRef;
class CImageD3D;
class CObject;
class CResourceHandler;

struct CAnimQueueEntry
{
  int32_t m_iAnim = 0;
  int64_t m_iStart = 0;      // 32.32
  int64_t m_iBlendStart = 0; // 32.32
  float m_fSpeed = 1.0f;
  int32_t m_iBlendIn = 0;  // ticks
  int32_t m_iBlendOut = 0; // ticks
};

// A bone whose place in the world the owner wants after each draw.
struct CAnimAttachPoint
{
  int32_t m_iBone = -1;
  bool m_bValid = false;
  CVector2 m_Position; // pixels
  float m_fAngle = 0.0f;
};

// One weighted action of an evaluated queue.
struct CAnimLayer2D
{
  int32_t m_iAnim = 0;
  bool m_bLoop = false; // holds loop, one-shots do not
  int64_t m_iTime = 0;  // local time, 32.32 ticks
  float m_fWeight = 0.0f;
};

constexpr int kAnimQueueMaxLayers = 8;
// Blend ticks of the holds that the player sets by itself.
constexpr int32_t kAnimDefaultBlend = 10;

struct CAnimLayerList
{
  CAnimLayer2D m_aLayers[kAnimQueueMaxLayers];
  int32_t m_iCount = 0;
};

class CAnimQueue
{
public:
  // The hold animation (-1 stands for 0). Another animation than the current
  // hold's follows it and keeps its phase; the same one changes nothing.
  void SetHold(int32_t anim, int64_t time, float speed, int32_t blendTicks);
  // Appends a one-shot; length is 2N - 2 ticks for N frames.
  void PlayOnce(int32_t& length, const CAnimObject2D& object, int32_t anim, int64_t time, int32_t blendTicks);
  // The layers at the time, newest first; ended and covered entries go.
  void Evaluate(CAnimLayerList& out, const CAnimObject2D& object, int64_t time);
  // The pose at the time: the last layer set, the others blended in from the
  // second-last to the first. False (and an assertion) for an empty queue.
  bool ApplyPose(const CAnimObject2D& object, int64_t time, CAnimPose& pose);
  // Only the current hold and the newest entry stay.
  void Collapse();
  // Speed 1, no hold, no entries (the attach points stay).
  void Clear();
  // The current hold's entry, null without one.
  const CAnimQueueEntry* GetHold() const;
  // The newest entry of the animation, null when none plays it.
  const CAnimQueueEntry* FindEntry(int32_t anim) const;
  // Adds an attach point of the bone; its index.
  int32_t AddAttachPoint(int32_t bone);

  float m_fSpeed = 1.0f;
  int32_t m_iHold = -1;
  std::vector<CAnimQueueEntry> m_lEntries;
  std::vector<CAnimAttachPoint> m_lAttachPoints;
};

// The entry's local time: (time - start) x speed, halves away from zero.
int64_t AnimLocalTime(const CAnimQueueEntry& entry, int64_t time);
// Ticks of the action (2 x frames); 0 with an assertion for an index that is
// not an action.
int32_t AnimActionTicks(const CAnimObject2D& object, int32_t anim);

// Poses and draws the animation at (x, y, angle) and refreshes the attach
// points; nothing while the "video_animobject" toggle is off.
void DrawAnimObject(CAnimQueue& queue, std::vector<CImageD3D*>& scratchImages, CAnimObject2D& object,
                    const CPosAngle& transform, float scale, int64_t time, const CDrawParams& params, bool mirror);
// Every attach point from the posed bones under the current world transform.
void UpdateAttachPoints(CAnimQueue& queue, const CAnimPose& pose, const CPosAngle& transform, float scale,
                        bool mirror);
// The hold by name (animation 0 with a report when it is missing).
void PlayAnimByName(CAnimQueue& queue, const CAnimObject2D& object, const char* name, int64_t time);

// The action's name as the lookups want it: lower case, blanks as '_'.
std::string AnimLookupName(const char* name);

// The animation resource of that name as its resource class.
std::shared_ptr<CAnimObject2DRef> GetAnimObjectRef(CResourceHandler& handler, const char* name, uint32_t loadFlags);

class CKestrune_AnimObject
{
public:
  // Whether the resource is there and did not fail.
  bool IsUsable() const;
  // The resource's name, "" without one.
  const char* GetResourceName() const;

  void Play(int32_t& length, int32_t anim, int64_t time, CObject* owner, bool realTime, int32_t blendTicks);
  void PlayByName(int32_t& length, const char* name, int64_t time, CObject* owner, bool realTime, int32_t blendTicks);
  void SetHold(int32_t anim, int64_t time, CObject* owner, bool realTime, float speed, int32_t blendTicks);
  void SetHoldByName(const char* name, int64_t time, CObject* owner, bool realTime, int32_t blendTicks);
  // "play_anim_" + name plays it once, "set_anim_hold_" + name holds it;
  // whether the input was one of the two.
  bool HandleImpulse(const char* input, int64_t time, CObject* owner, bool realTime, int32_t blendTicks);
  // Whether the marker lies within 2 ticks of the action's local time.
  bool IsMarkerDue(int64_t time, int32_t anim, int32_t marker) const;
  // Schedules the marker's next pass of a looping action; whether it lies
  // within 2 ticks of now on either side.
  bool ScheduleMarker(int64_t time, CObject* owner, bool realTime, int32_t anim, int32_t marker);
  // Ticks of the newest queued entry's action, 0 without one.
  int32_t GetLastQueuedTicks() const;

  std::shared_ptr<CAnimObject2DRef> m_spAnim;
  CAnimQueue m_Queue;
};

// The timer arguments of the owner's animation callbacks.
constexpr uint64_t AnimTimerArgument(int32_t first, int32_t second)
{
  return static_cast<uint32_t>(first) | (static_cast<uint64_t>(static_cast<uint32_t>(second)) << 32);
}
constexpr int32_t AnimTimerFirst(uint64_t argument) { return static_cast<int32_t>(argument & 0xFFFFFFFFu); }
constexpr int32_t AnimTimerSecond(uint64_t argument) { return static_cast<int32_t>(argument >> 32); }

// The owners' outputs: "ondone_" + the action's name, "onmarker_" + the
// marker's name (each joined within 256 bytes), fired without a ball.
void FireAnimDoneOutput(CObject& owner, const CAnimObject2D* object, int32_t anim);
void FireAnimMarkerOutput(CObject& owner, const CAnimObject2D* object, int32_t anim, int32_t marker);

// The dynamic names of an animation for the editor and the impulse check:
// one input per action ("set_anim_hold_" for names beginning "hold_" or
// ending "_end", else "play_anim_"); "ondone_" per action, then "onmarker_"
// per marker. A missing or failed resource adds nothing.
void AddAnimInputNames(const CAnimObject2DRef* anim, std::vector<std::string>& names);
void AddAnimOutputNames(const CAnimObject2DRef* anim, std::vector<std::string>& names);
