// The sound engine's life, game objects, outputs, events and what the game
// sets on objects. Memory, streams, banks, the mixer, the capture and the
// queries live in the other SoundEngine*.cpp files.
#include "Vantro/Platform/SoundEngine.h"

#include <cctype>
#include <chrono>

#include "Vantro/Log.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Platform/SoundEngineState.h"
#include "Vantro/Platform/SoundOutput.h"
#include "Vantro/Platform/Threads.h"

// Both ids are valid from a successful Init until Term, which destroys the pools and sets the ids
// back.
AkMemPoolId g_DefaultPoolId = AK_INVALID_POOL_ID;
AkMemPoolId g_LEngineDefaultPoolId = AK_INVALID_POOL_ID;

namespace AkInternal
{
// Mixes one frame; the caller must hold the engine's lock. The capture gets the frame even when
// the device does not. End-of-event callbacks are gathered in callbacks, and the caller runs them
// after it has let the lock go.
void RenderFrameLocked(bool toDevice, CCallbacks& callbacks)
{
  CEngine& e = Engine();
  ++e.m_uFrames;
  MixFrameLocked(callbacks);
  CaptureFrameLocked(e.m_lOut.data(), e.m_uSamplesPerFrame);
  if (toDevice)
    Sys_SoundQueueFrame(e.m_lOut.data());
}
} // namespace AkInternal

using namespace AkInternal;

namespace
{
// How often the mixer looks at the queue: well inside one frame (21 ms), so
// the four queued frames never run out while it sleeps.
constexpr auto kMixerPoll = std::chrono::milliseconds(4);

// Mixes on its own thread whatever the device's queue has room for, so a
// main thread that stalls in a load or a save is never heard. The lock is
// taken per frame, and end-of-event callbacks run here after it is let go.
void MixerThread(std::stop_token stop)
{
  // A stack overflow here must still reach the crash handler.
  Sys_PrepareThreadForCrashes();
  Sys_SetThreadName(Sys_CurrentThread(), "Sound mixer");
  Sys_SetCurrentThreadPriority(ESysThreadPriority::AboveNormal);
  CEngine& e = Engine();
  CCallbacks callbacks;
  callbacks.reserve(kMaxVoices);
  while (!stop.stop_requested())
  {
    bool mixed = true;
    while (mixed && !stop.stop_requested())
    {
      {
        // This scope ends before RunCallbacks, so a callback that calls the engine again can take
        // the lock, and other threads get a chance at it between frames.
        CLock lock(e.m_Lock);
        mixed = e.m_bSound && (!e.m_bSuspended || e.m_bRenderAnyway) && Sys_SoundQueueSpace() > 0;
        if (mixed)
          RenderFrameLocked(true, callbacks);
      }
      RunCallbacks(callbacks);
      callbacks.clear();
    }
    std::unique_lock<std::mutex> wait(e.m_MixerWaitLock);
    // The predicate stays false, so the wait ends after 4 ms, or at once when Term requests a
    // stop. m_MixerWaitLock is apart from the engine's lock, so a sleeping mixer holds up no game
    // call.
    e.m_MixerWake.wait_for(wait, stop, kMixerPoll, [] { return false; });
  }
}

// Term calls this once the mixer thread has been joined. The playing list is cleared directly, not
// through EndPlayingLocked, so that step gathers no end-of-event callbacks.
void TermSoundLocked()
{
  CEngine& e = Engine();
  EndCaptureLocked();
  ClearBanksLocked();
  e.m_lPlaying.clear();
  e.m_lObjects.clear();
  e.m_lListeners.clear();
  e.m_lOutputs.clear();
  e.m_lGlobalRtpc.clear();
  e.m_lStates.clear();
  e.m_lMix.clear();
  e.m_lOut.clear();
  e.m_lVoiceScratch.clear();
  e.m_lVoices.shrink_to_fit();
  Sys_SoundCloseOutput();
  Sys_SoundReleaseRumble();
  DestroyPoolLocked(g_DefaultPoolId);
  DestroyPoolLocked(g_LEngineDefaultPoolId);
  g_DefaultPoolId = AK_INVALID_POOL_ID;
  g_LEngineDefaultPoolId = AK_INVALID_POOL_ID;
  e.m_bSound = false;
  e.m_bSuspended = false;
  e.m_bRenderAnyway = false;
  e.m_bVoiceLimitLogged = false;
  e.m_lMissingEventsLogged.clear();
  e.m_uFrames = 0;
}

// Ends what the object plays at once (every object for AK_INVALID_GAME_OBJECT).
void StopObjectLocked(AkGameObjectID object, CCallbacks& callbacks)
{
  // The voices go first; the loop then ends the playing entries still listed. next is taken before
  // EndPlayingLocked, because that call may remove the entry it is given.
  StopVoicesLocked(object, 0, 0, callbacks);
  auto& playing = Engine().m_lPlaying;
  for (auto it = playing.begin(); it != playing.end();)
  {
    auto next = std::next(it);
    if (object == AK_INVALID_GAME_OBJECT || it->second.m_uObject == object)
      EndPlayingLocked(it, callbacks);
    it = next;
  }
}

// Motion outputs are known by the hash of this name alone. AddOutput accepts them beside "System",
// and RemoveOutput looks for them to decide about the rumble.
bool IsMotion(AkUniqueID type) { return type == GetIDFromString("Wwise_Motion"); }
} // namespace

namespace AK
{
// FNV-1 over the lower-cased bytes, so "A" and "a" both give 0x050C5D7E. The multiplication must
// stay before the xor: the other order gives other ids, and PostEvent by name would miss events
// stored under this hash. A null name gives AK_INVALID_UNIQUE_ID, which SetRTPCValue refuses.
AkUInt32 SoundEngine::GetIDFromString(const char* name)
{
  if (!name)
    return AK_INVALID_UNIQUE_ID;
  uint32_t hash = 2166136261u;
  // tolower needs values in the range of unsigned char; a plain char may be negative for bytes
  // above 127.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
  {
    hash *= 16777619u;
    hash ^= static_cast<uint32_t>(tolower(*p));
  }
  return hash;
}

void SoundEngine::GetDefaultInitSettings(AkInitSettings& out) { out = AkInitSettings(); }

void SoundEngine::GetDefaultPlatformInitSettings(AkPlatformInitSettings& out) { out = AkPlatformInitSettings(); }

// m_bMemory must be set before this call. The checks run before the changes: until both pools
// exist, a failure returns without touching the engine's sound state, so Init can be tried again.
AKRESULT SoundEngine::Init(AkInitSettings* settings, AkPlatformInitSettings* platformSettings)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (e.m_bSound)
    return AK_AlreadyInitialized;
  if (!e.m_bMemory)
    return AK_NotInitialized;
  AkInitSettings init;
  AkPlatformInitSettings platform;
  if (settings)
    init = *settings;
  if (platformSettings)
    platform = *platformSettings;
  if (init.uDefaultPoolSize == 0 || platform.uLEngineDefaultPoolSize == 0 || init.uNumSamplesPerFrame == 0 ||
      init.uNumSamplesPerFrame > kMaxSamplesPerFrame || platform.uSampleRate != kSampleRate)
    return AK_InvalidParameter;
  if (Failing(AkFailPoint::SoundEngineInit))
    return AK_Fail;
  AkMemPoolId defaultPool = CreatePoolLocked(init.uDefaultPoolSize);
  AkMemPoolId lowerPool = CreatePoolLocked(platform.uLEngineDefaultPoolSize);
  if (defaultPool == AK_INVALID_POOL_ID || lowerPool == AK_INVALID_POOL_ID)
  {
    DestroyPoolLocked(defaultPool);
    DestroyPoolLocked(lowerPool);
    return AK_InsufficientMemory;
  }
  g_DefaultPoolId = defaultPool;
  g_LEngineDefaultPoolId = lowerPool;
  e.m_bSound = true;
  // Term does not reset this counter, so a new run of the engine gets a new number.
  ++e.m_uRun;
  e.m_bSuspended = false;
  e.m_bRenderPerCall = platform.bRenderPerCall;
  e.m_uFrames = 0;
  e.m_uSamplesPerFrame = init.uNumSamplesPerFrame;
  e.m_uNextPlaying = 1;
  e.m_uNextOutput = 0;
  // The mix never allocates per frame: its buffers and voice list are made here.
  e.m_lMix.assign(static_cast<size_t>(e.m_uSamplesPerFrame) * 2, 0.0f);
  e.m_lOut.assign(static_cast<size_t>(e.m_uSamplesPerFrame) * 2, 0);
  e.m_lVoiceScratch.assign(static_cast<size_t>(e.m_uSamplesPerFrame) * 2, 0.0f);
  e.m_lVoices.reserve(kMaxVoices);
  // The main output exists from the start.
  e.m_lOutputs[e.m_uNextOutput++] = GetIDFromString("System");
  // Without any device the engine still runs; it only mixes into nothing.
  // The mixer thread waits for the lock until Init is done.
  if (Sys_SoundOpenOutput(e.m_uSamplesPerFrame) != ESoundOutput::None && !e.m_bRenderPerCall)
    e.m_Mixer = std::jthread(MixerThread);
  return AK_Success;
}

bool SoundEngine::IsInitialized()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_bSound;
}

// Works in three steps: under the lock it checks that it may run and takes the thread out of the
// engine, without the lock it joins the thread, and under the lock again it tears down.
void SoundEngine::Term()
{
  CEngine& e = Engine();
  std::jthread mixer;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return;
    // A thread cannot join itself. Without a mixer thread get_id gives the id of no thread, so the
    // test is false and Term goes on.
    if (e.m_Mixer.get_id() == std::this_thread::get_id())
    {
      LogPrintF("AK::SoundEngine::Term refused: called from an event callback on the mixer thread", true);
      return;
    }
    if (e.m_bMusic)
    {
      LogPrintF("AK::SoundEngine::Term refused: the music engine still runs", true);
      return;
    }
    mixer = std::move(e.m_Mixer);
  }
  // The mixer takes the lock for every frame, so it is stopped without it.
  mixer.request_stop();
  if (mixer.joinable())
    mixer.join();
  CLock lock(e.m_Lock);
  // The lock was free during the join, so another thread may have ended the engine or started the
  // music engine; both are tested again.
  if (e.m_bSound && !e.m_bMusic)
    TermSoundLocked();
}

// Mixes one frame per call while there is no mixer thread, that is without a device or with
// bRenderPerCall. The frame is not queued to a device. A suspended engine returns AK_Success
// without mixing, unless Suspend was given renderAnyway.
AKRESULT SoundEngine::RenderAudio(bool)
{
  CEngine& e = Engine();
  CCallbacks callbacks;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_NotInitialized;
    // With an output the mixer thread keeps its queue full.
    if ((e.m_bSuspended && !e.m_bRenderAnyway) || e.m_Mixer.joinable())
      return AK_Success;
    RenderFrameLocked(false, callbacks);
  }
  RunCallbacks(callbacks);
  return AK_Success;
}

// Sets flags that MixerThread and RenderAudio look at before the next frame. The thread keeps
// polling while suspended, and frames already queued are not taken back here.
AKRESULT SoundEngine::Suspend(bool renderAnyway)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  Engine().m_bSuspended = true;
  Engine().m_bRenderAnyway = renderAnyway;
  return AK_Success;
}

AKRESULT SoundEngine::WakeupFromSuspend()
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  Engine().m_bSuspended = false;
  Engine().m_bRenderAnyway = false;
  return AK_Success;
}

AkUInt32 SoundEngine::GetRenderedFrames()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_uFrames;
}

AKRESULT SoundEngine::RegisterGameObj(AkGameObjectID gameObject, const char* name)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (gameObject == AK_INVALID_GAME_OBJECT)
    return AK_InvalidParameter;
  if (Failing(AkFailPoint::RegisterGameObj))
    return AK_Fail;
  // Registering again keeps the object's state and renames it.
  e.m_lObjects[gameObject].m_sName = name ? name : "";
  return AK_Success;
}

AKRESULT SoundEngine::UnregisterGameObj(AkGameObjectID gameObject)
{
  CEngine& e = Engine();
  CCallbacks callbacks;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_NotInitialized;
    if (!FindObject(gameObject))
      return AK_IDNotFound;
    // The object's sounds are ended before the object is erased. It also leaves the listener list,
    // which would otherwise name an unregistered object; std::erase takes out all copies, as
    // SetDefaultListeners keeps duplicates.
    StopObjectLocked(gameObject, callbacks);
    e.m_lObjects.erase(gameObject);
    std::erase(e.m_lListeners, gameObject);
  }
  RunCallbacks(callbacks);
  return AK_Success;
}

AKRESULT SoundEngine::UnregisterAllGameObj()
{
  CEngine& e = Engine();
  CCallbacks callbacks;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_NotInitialized;
    StopObjectLocked(AK_INVALID_GAME_OBJECT, callbacks);
    e.m_lObjects.clear();
    e.m_lListeners.clear();
  }
  RunCallbacks(callbacks);
  return AK_Success;
}

// Replaces the whole list; a count of 0 empties it. The ids are checked before the assignment, so
// one unknown object leaves the old list in place.
AKRESULT SoundEngine::SetDefaultListeners(const AkGameObjectID* listeners, AkUInt32 count)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (count > 0 && !listeners)
    return AK_InvalidParameter;
  for (AkUInt32 i = 0; i < count; ++i)
  {
    if (!FindObject(listeners[i]))
      return AK_IDNotFound;
  }
  e.m_lListeners.assign(listeners, listeners + count);
  return AK_Success;
}

AKRESULT SoundEngine::AddOutput(const AkOutputSettings& settings, AkOutputDeviceID* out_deviceID,
                                const AkGameObjectID* listeners, AkUInt32 listenerCount)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  AkUniqueID type = settings.audioDeviceShareset == 0 ? GetIDFromString("System") : settings.audioDeviceShareset;
  if (type != GetIDFromString("System") && !IsMotion(type))
    return AK_IDNotFound;
  if (listenerCount > 0 && !listeners)
    return AK_InvalidParameter;
  for (AkUInt32 i = 0; i < listenerCount; ++i)
  {
    if (!FindObject(listeners[i]))
      return AK_IDNotFound;
  }
  if (Failing(AkFailPoint::AddOutput))
    return AK_Fail;
  // Taken after the last check, so a refused call uses up no id. The first output added after Init
  // gets 1, as 0 went to the main one, and the counter does not go back when an output is removed.
  AkOutputDeviceID id = e.m_uNextOutput++;
  e.m_lOutputs[id] = type;
  if (out_deviceID)
    *out_deviceID = id;
  return AK_Success;
}

AKRESULT SoundEngine::RemoveOutput(AkOutputDeviceID device)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (!e.m_lOutputs.erase(device))
    return AK_IDNotFound;
  // The motors are let go when no motion output is left, so with two of them the first removal
  // keeps the rumble.
  bool motion = false;
  for (const auto& [id, type] : e.m_lOutputs)
    motion = motion || IsMotion(type);
  if (!motion)
    Sys_SoundReleaseRumble();
  return AK_Success;
}

AKRESULT SoundEngine::SetSwitch(AkSwitchGroupID group, AkSwitchStateID value, AkGameObjectID gameObject)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  // Stored on the object without looking up the group or value in the banks. SetState below keeps
  // one value per group for the whole engine instead.
  object->m_lSwitches[group] = value;
  return AK_Success;
}

AKRESULT SoundEngine::SetState(AkStateGroupID group, AkStateID state)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  Engine().m_lStates[group] = state;
  return AK_Success;
}

// Finds the event, opens a playing entry under a new id and posts the event's actions under it.
// Callbacks gathered on the way run before the function returns, so an end-of-event callback can
// arrive before the caller has the id.
AkPlayingID SoundEngine::PostEvent(AkUniqueID eventID, AkGameObjectID gameObject, AkUInt32 flags,
                                   AkCallbackFunc callback, void* cookie, AkUInt32, AkExternalSourceInfo*, AkPlayingID)
{
  CEngine& e = Engine();
  CCallbacks callbacks;
  AkPlayingID id = AK_INVALID_PLAYING_ID;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_INVALID_PLAYING_ID;
    auto event = e.m_lEvents.find(eventID);
    if (event == e.m_lEvents.end())
    {
      // A sound the banks lack is silent: the log names it, once.
      if (e.m_lMissingEventsLogged.insert(eventID).second)
        LogPrintF("Sound engine: event %u is in no loaded bank", true, static_cast<unsigned>(eventID));
      return AK_INVALID_PLAYING_ID;
    }
    if (!FindObject(gameObject))
      return AK_INVALID_PLAYING_ID;
    id = e.m_uNextPlaying;
    // Ids wrap after 2^32 - 1 posts; 0 and live ids are skipped.
    while (id == AK_INVALID_PLAYING_ID || e.m_lPlaying.count(id))
      ++id;
    // After id 4294967295 this becomes 0; the next post skips it and takes 1 if that is free.
    e.m_uNextPlaying = id + 1;
    // The entry and its callback must be in place before PostActionsLocked, which is handed
    // callbacks and may already end the entry. For the same reason playing is not used after that
    // call.
    CPlaying& playing = e.m_lPlaying[id];
    playing.m_uEvent = eventID;
    playing.m_uObject = gameObject;
    if ((flags & AK_EndOfEvent) && callback)
    {
      playing.m_pCallback = callback;
      playing.m_pCookie = cookie;
    }
    PostActionsLocked(*event->second, id, gameObject, callbacks);
  }
  RunCallbacks(callbacks);
  return id;
}

AkPlayingID SoundEngine::PostEvent(const char* eventName, AkGameObjectID gameObject, AkUInt32 flags,
                                   AkCallbackFunc callback, void* cookie)
{
  return PostEvent(GetIDFromString(eventName), gameObject, flags, callback, cookie);
}

void SoundEngine::StopAll(AkGameObjectID gameObject)
{
  CEngine& e = Engine();
  CCallbacks callbacks;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return;
    StopObjectLocked(gameObject, callbacks);
  }
  RunCallbacks(callbacks);
}

void SoundEngine::StopPlayingID(AkPlayingID playingID, AkTimeMs transition, AkCurveInterpolation)
{
  CEngine& e = Engine();
  CCallbacks callbacks;
  {
    CLock lock(e.m_Lock);
    auto found = e.m_lPlaying.find(playingID);
    if (!e.m_bSound || found == e.m_lPlaying.end())
      return;
    // A transition above 0 is turned into samples and handed on as a fade; zero or less ends the
    // entry within this call. An id that is unknown or already over has returned above.
    if (transition > 0)
      StopPlayingLocked(playingID, MsToSamples(static_cast<uint32_t>(transition)), callbacks);
    else
      EndPlayingLocked(found, callbacks);
  }
  RunCallbacks(callbacks);
}

AKRESULT SoundEngine::SetPosition(AkGameObjectID gameObject, const AkSoundPosition& position)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  // Replaces whatever SetMultiplePositions stored, and the type goes back to single source with
  // it, so that list and type match.
  object->m_lPositions.assign(1, position);
  object->m_eMultiPosition = MultiPositionType_SingleSource;
  return AK_Success;
}

AKRESULT SoundEngine::SetMultiplePositions(AkGameObjectID gameObject, const AkSoundPosition* positions, AkUInt16 count,
                                           MultiPositionType type)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  // The range test relies on SingleSource being the lowest and MultiDirections the highest
  // enumerator. A count of 0 is allowed and leaves the object without positions.
  if ((count > 0 && !positions) || type < MultiPositionType_SingleSource || type > MultiPositionType_MultiDirections)
    return AK_InvalidParameter;
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  object->m_lPositions.assign(positions, positions + count);
  object->m_eMultiPosition = type;
  return AK_Success;
}

AKRESULT SoundEngine::SetRTPCValue(AkRtpcID rtpc, AkRtpcValue value, AkGameObjectID gameObject, AkTimeMs,
                                   AkCurveInterpolation, bool)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (rtpc == AK_INVALID_UNIQUE_ID)
    return AK_InvalidParameter;
  // AK_INVALID_GAME_OBJECT selects the value for the whole engine. It lives in its own map, so
  // setting it leaves the values set on objects as they are.
  if (gameObject == AK_INVALID_GAME_OBJECT)
  {
    e.m_lGlobalRtpc[rtpc] = value;
    return AK_Success;
  }
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  object->m_lRtpc[rtpc] = value;
  return AK_Success;
}

AKRESULT SoundEngine::SetRTPCValue(const char* rtpcName, AkRtpcValue value, AkGameObjectID gameObject,
                                   AkTimeMs transition, AkCurveInterpolation curve, bool bypassInterpolation)
{
  return SetRTPCValue(GetIDFromString(rtpcName), value, gameObject, transition, curve, bypassInterpolation);
}

AKRESULT SoundEngine::SetGameObjectAuxSendValues(AkGameObjectID gameObject, const AkAuxSendValue* values,
                                                 AkUInt32 count)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  // A list over the limit is refused whole, not cut to AK_MAX_AUX_PER_OBJ, and the old sends stay.
  // A count of 0 removes them.
  if (count > AK_MAX_AUX_PER_OBJ || (count > 0 && !values))
    return AK_InvalidParameter;
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  object->m_lAuxSends.assign(values, values + count);
  return AK_Success;
}
} // namespace AK
