// Queries on the engine's state, the music engine and the remote connection.
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngineState.h"
#include "Vantro/Platform/SoundOutput.h"

using namespace AkInternal;

namespace AK
{
// An id without an entry in m_lPlaying gives AK_INVALID_UNIQUE_ID. Unlike the queries here that
// return an AKRESULT, this one does not look at m_bSound, so its answer cannot tell a stopped
// engine from an unknown id.
AkUniqueID SoundEngine::Query::GetEventIDFromPlayingID(AkPlayingID playingID)
{
  CLock lock(Engine().m_Lock);
  auto found = Engine().m_lPlaying.find(playingID);
  return found == Engine().m_lPlaying.end() ? AK_INVALID_UNIQUE_ID : found->second.m_uEvent;
}

AkGameObjectID SoundEngine::Query::GetGameObjectFromPlayingID(AkPlayingID playingID)
{
  CLock lock(Engine().m_Lock);
  auto found = Engine().m_lPlaying.find(playingID);
  return found == Engine().m_lPlaying.end() ? AK_INVALID_GAME_OBJECT : found->second.m_uObject;
}

// io_count goes in as the room in out and comes back as the number of ids. With a null out the
// room is ignored and every match is counted, so a caller can ask once for the size and again for
// the ids. With 5 ids on the object and room for 3, the second call writes 3 and returns 3, not 5.
// The ids ascend, as m_lPlaying is an ordered map.
AKRESULT SoundEngine::Query::GetPlayingIDsFromGameObject(AkGameObjectID gameObject, AkUInt32& io_count,
                                                         AkPlayingID* out)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  // Only an unknown object sets io_count to 0; on AK_NotInitialized it keeps the caller's value.
  if (!FindObject(gameObject))
  {
    io_count = 0;
    return AK_IDNotFound;
  }
  AkUInt32 count = 0;
  for (const auto& [id, playing] : Engine().m_lPlaying)
  {
    if (playing.m_uObject != gameObject)
      continue;
    if (out)
    {
      // Tested before the write, so a room of 0 writes nothing.
      if (count >= io_count)
        break;
      out[count] = id;
    }
    ++count;
  }
  io_count = count;
  return AK_Success;
}

// Lists the objects in m_lObjects that have at least one entry in m_lPlaying, in ascending id
// order. It compares the two maps pair by pair under the lock the mixer also needs, so the time it
// holds it grows with the product of their sizes.
AKRESULT SoundEngine::Query::GetActiveGameObjects(AkGameObjectsList& out)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  out = AkGameObjectsList();
  if (!e.m_bSound)
    return AK_NotInitialized;
  std::vector<AkGameObjectID> active;
  for (const auto& [id, object] : e.m_lObjects)
  {
    for (const auto& [playingId, playing] : e.m_lPlaying)
    {
      if (playing.m_uObject == id)
      {
        active.push_back(id);
        // One match is enough; going on would list the object once per playing id.
        break;
      }
    }
  }
  if (active.empty())
    return AK_Success;
  void* items = MallocLocked(g_DefaultPoolId, active.size() * sizeof(AkGameObjectID));
  if (!items)
    return AK_InsufficientMemory;
  memcpy(items, active.data(), active.size() * sizeof(AkGameObjectID));
  // Set only once the copy exists, so a failed allocation does not leave a length without items.
  out.m_pItems = static_cast<AkGameObjectID*>(items);
  out.m_uLength = static_cast<AkUInt32>(active.size());
  return AK_Success;
}

AKRESULT SoundEngine::Query::GetPosition(AkGameObjectID gameObject, AkSoundPosition& out)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  // Only the first position is given; GetPositions has the rest. A new CGameObject starts with one
  // default position, and the check covers a list that has been emptied, where index 0 would be
  // out of range.
  out = object->m_lPositions.empty() ? AkSoundPosition() : object->m_lPositions[0];
  return AK_Success;
}

AKRESULT SoundEngine::Query::GetPositions(AkGameObjectID gameObject, AkSoundPosition* out, AkUInt16& io_count,
                                          MultiPositionType& type)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  // Same count rule as GetPlayingIDsFromGameObject: 4 positions with room for 2 write 2 and return
  // 2, while a null out returns 4. The type is filled in both cases.
  AkUInt16 count = static_cast<AkUInt16>(object->m_lPositions.size());
  if (out)
  {
    count = count < io_count ? count : io_count;
    for (AkUInt16 i = 0; i < count; ++i)
      out[i] = object->m_lPositions[i];
  }
  io_count = count;
  type = object->m_eMultiPosition;
  return AK_Success;
}

AkReal32 SoundEngine::Query::GetMaxRadius(AkGameObjectID gameObject)
{
  CLock lock(Engine().m_Lock);
  // Starts below 0 so that a voice with a radius of 0 still counts. Voices at 20 and 50 give 50;
  // an object without voices gives -1.
  AkReal32 radius = -1.0f;
  for (const CVoice& voice : Engine().m_lVoices)
  {
    if (voice.m_uObject == gameObject && voice.m_pSound->m_fMaxRadius > radius)
      radius = voice.m_pSound->m_fMaxRadius;
  }
  return radius;
}

// Searches from narrow to wide: the object's own value, then the global one. io_type goes in as
// the scope to start from and comes back as the scope that held the value, so a caller that reuses
// the variable must set it again before the next call.
AKRESULT SoundEngine::Query::GetRTPCValue(AkRtpcID rtpc, AkGameObjectID gameObject, AkPlayingID playingID,
                                          AkRtpcValue& out, AkRTPCValue_type& io_type)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (io_type == AkRTPCValue_PlayingID)
  {
    auto playing = e.m_lPlaying.find(playingID);
    // A playing id stands for the object it was posted on, as values are kept per object and not
    // per playing id. A hit is therefore reported as AkRTPCValue_GameObject.
    gameObject = playing == e.m_lPlaying.end() ? AK_INVALID_GAME_OBJECT : playing->second.m_uObject;
  }
  if (io_type != AkRTPCValue_Global)
  {
    if (const CGameObject* object = FindObject(gameObject))
    {
      auto own = object->m_lRtpc.find(rtpc);
      if (own != object->m_lRtpc.end())
      {
        out = own->second;
        io_type = AkRTPCValue_GameObject;
        return AK_Success;
      }
    }
  }
  auto global = e.m_lGlobalRtpc.find(rtpc);
  if (global == e.m_lGlobalRtpc.end())
  {
    // out is not written here, so its content means nothing after AK_Fail.
    io_type = AkRTPCValue_Unavailable;
    return AK_Fail;
  }
  out = global->second;
  io_type = AkRTPCValue_Global;
  return AK_Success;
}

AKRESULT SoundEngine::Query::GetGameObjectAuxSendValues(AkGameObjectID gameObject, AkAuxSendValue* out,
                                                        AkUInt32& io_count)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  AkUInt32 count = static_cast<AkUInt32>(object->m_lAuxSends.size());
  if (out)
  {
    // Never more than the caller's room: 3 sends with room for 8 give 3, with room for 1 give 1.
    count = count < io_count ? count : io_count;
    for (AkUInt32 i = 0; i < count; ++i)
      out[i] = object->m_lAuxSends[i];
  }
  io_count = count;
  return AK_Success;
}

AKRESULT SoundEngine::Query::GetDefaultListeners(AkGameObjectID* out, AkUInt32& io_count)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  const auto& listeners = Engine().m_lListeners;
  AkUInt32 count = static_cast<AkUInt32>(listeners.size());
  if (out)
  {
    count = count < io_count ? count : io_count;
    for (AkUInt32 i = 0; i < count; ++i)
      out[i] = listeners[i];
  }
  io_count = count;
  return AK_Success;
}

AkUInt32 SoundEngine::Query::GetOutputCount()
{
  CLock lock(Engine().m_Lock);
  return static_cast<AkUInt32>(Engine().m_lOutputs.size());
}

bool SoundEngine::Query::IsOutputCaptureActive()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_Capture.m_bActive;
}

bool SoundEngine::Query::IsSuspended()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_bSuspended;
}

AKRESULT SoundEngine::Query::GetSwitch(AkSwitchGroupID group, AkGameObjectID gameObject, AkSwitchStateID& out)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  const CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  auto own = object->m_lSwitches.find(group);
  auto def = e.m_lGroups.find(group);
  // The object's own switch wins, then the group's default from the loaded banks, then 0.
  // AK_Success therefore does not prove that the group exists.
  out = own != object->m_lSwitches.end() ? own->second : def != e.m_lGroups.end() ? def->second->m_uDefault : 0;
  return AK_Success;
}

AKRESULT SoundEngine::Query::GetState(AkStateGroupID group, AkStateID& out)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  auto state = e.m_lStates.find(group);
  auto def = e.m_lGroups.find(group);
  // Same fallback as GetSwitch, but a state holds for the whole engine, so no object is needed.
  out = state != e.m_lStates.end() ? state->second : def != e.m_lGroups.end() ? def->second->m_uDefault : 0;
  return AK_Success;
}

AkUInt32 SoundEngine::Query::GetVoiceCount()
{
  CLock lock(Engine().m_Lock);
  // One playing id can own several voices, so this may be larger than the number of entries in
  // m_lPlaying.
  return static_cast<AkUInt32>(Engine().m_lVoices.size());
}

bool SoundEngine::Query::HasAudioDevice()
{
  CLock lock(Engine().m_Lock);
  // The dummy output does not count as a device, though the engine runs on it.
  return Engine().m_bSound && Sys_SoundOutputKind() == ESoundOutput::Device;
}

// ---- Music engine ----

void MusicEngine::GetDefaultInitSettings(AkMusicSettings& out) { out = AkMusicSettings(); }

AKRESULT MusicEngine::Init(AkMusicSettings*)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  // Tested first, so a second Init reports AK_AlreadyInitialized. The settings are ignored;
  // starting only raises the flag, and only while the sound engine runs.
  if (e.m_bMusic)
    return AK_AlreadyInitialized;
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (Failing(AkFailPoint::MusicEngineInit))
    return AK_Fail;
  e.m_bMusic = true;
  return AK_Success;
}

bool MusicEngine::IsInitialized()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_bMusic;
}

void MusicEngine::Term()
{
  CLock lock(Engine().m_Lock);
  Engine().m_bMusic = false;
}

// ---- Remote connection ----

void Comm::GetDefaultInitSettings(AkCommSettings& out) { out = AkCommSettings(); }

// Fails on every call, whatever the settings, and leaves no state behind, which is why Term has
// nothing to undo.
AKRESULT Comm::Init(const AkCommSettings&)
{
  LogPrintF("Sound engine: remote profiling is not available", true);
  return AK_NotImplemented;
}

void Comm::Term() {}
} // namespace AK
