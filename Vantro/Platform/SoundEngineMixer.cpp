// Voices and the mix: what a posted event starts and stops, and how one
// frame of every voice is summed into the output.
#include <algorithm>
#include <cmath>

#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngineState.h"
#include "Vantro/Platform/SoundOutput.h"

namespace AkInternal
{
namespace
{
// Containers inside containers deeper than this are taken for a loop.
constexpr int kMaxContainerDepth = 8;

// 0 dB gives 1, -20 dB gives 0.1, and adding decibels multiplies gains, which is why volumes are
// summed in dB and converted once.
float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// Straight lines between points, held flat beyond both ends. The points must be in rising order of
// x. With (0, -40) and (100, 0), x = 25 gives -30.
float CurveAt(const std::vector<CSoundCurvePoint>& points, float x)
{
  if (points.empty())
    return 0.0f;
  if (x <= points.front().m_fX)
    return points.front().m_fY;
  for (size_t i = 1; i < points.size(); ++i)
  {
    const CSoundCurvePoint& a = points[i - 1];
    const CSoundCurvePoint& b = points[i];
    // The width test keeps the division away from zero. Where two points share an x, that exact x
    // takes the first one's value.
    if (x <= b.m_fX)
      return b.m_fX > a.m_fX ? a.m_fY + (b.m_fY - a.m_fY) * (x - a.m_fX) / (b.m_fX - a.m_fX) : b.m_fY;
  }
  return points.back().m_fY;
}

// The object's own value, else the global one, else the bank's default.
float ParameterValueLocked(AkRtpcID parameter, const CGameObject& object)
{
  CEngine& e = Engine();
  auto own = object.m_lRtpc.find(parameter);
  if (own != object.m_lRtpc.end())
    return own->second;
  auto global = e.m_lGlobalRtpc.find(parameter);
  if (global != e.m_lGlobalRtpc.end())
    return global->second;
  auto fallback = e.m_lParameterDefaults.find(parameter);
  return fallback == e.m_lParameterDefaults.end() ? 0.0f : fallback->second;
}

float BindingsDb(const CSoundBankSound& sound, const CGameObject& object)
{
  float db = 0.0f;
  for (const CSoundBankBinding& binding : sound.m_lBindings)
    db += CurveAt(binding.m_lPoints, ParameterValueLocked(binding.m_uParameter, object));
  return db;
}

// Switches belong to the object, while states are shared by the whole engine. A group nobody has
// set falls back to its bank default, and an unknown one to 0.
AkUInt32 GroupValueLocked(const CSoundBankSound& container, const CGameObject& object)
{
  CEngine& e = Engine();
  if (container.m_uKind == Sound_SwitchContainer)
  {
    auto own = object.m_lSwitches.find(container.m_uGroup);
    if (own != object.m_lSwitches.end())
      return own->second;
  }
  else
  {
    auto state = e.m_lStates.find(container.m_uGroup);
    if (state != e.m_lStates.end())
      return state->second;
  }
  auto group = e.m_lGroups.find(container.m_uGroup);
  return group == e.m_lGroups.end() ? 0 : group->second->m_uDefault;
}

// The clip sound a sound stands for on this object, adding up the volumes of
// the containers on the way; null when nothing is chosen.
const CSoundBankSound* ResolveClipLocked(const CSoundBankSound* sound, const CGameObject& object, float& containerDb)
{
  CEngine& e = Engine();
  // The bound ends a chain that leads back to itself, which then counts as nothing chosen. The
  // clip uses one step too, so at most seven containers can stand above it.
  for (int depth = 0; sound && depth < kMaxContainerDepth; ++depth)
  {
    if (sound->m_uKind == Sound_Clip)
      return sound;
    // Only containers add here; the clip's own volume joins in VoiceTargetsLocked. Nested
    // containers at -3 and -2 dB give -5.
    containerDb += sound->m_fVolumeDb;
    AkUInt32 value = GroupValueLocked(*sound, object);
    // The default child stands unless a child's value matches; the first match wins.
    AkUniqueID next = sound->m_uDefaultChild;
    for (const CSoundBankChild& child : sound->m_lChildren)
    {
      if (child.m_uValue == value)
      {
        next = child.m_uSound;
        break;
      }
    }
    auto found = e.m_lSounds.find(next);
    sound = found == e.m_lSounds.end() ? nullptr : found->second;
  }
  return nullptr;
}

// Every early return leaves the playing id's voice count alone, so an event whose sounds all fail
// to start is ended by EndSilentPlayingLocked at the end of a frame.
void StartSoundLocked(AkUniqueID soundID, AkPlayingID playing, AkGameObjectID objectID)
{
  CEngine& e = Engine();
  auto found = e.m_lSounds.find(soundID);
  CGameObject* object = FindObject(objectID);
  if (found == e.m_lSounds.end() || !object)
    return;
  float containerDb = 0.0f;
  const CSoundBankSound* clipSound = ResolveClipLocked(found->second, *object, containerDb);
  if (!clipSound)
    return;
  auto clip = e.m_lClips.find(clipSound->m_uClip);
  // An empty clip must not become a voice: the mix loop would get runs of zero length and, for an
  // endless loop, never finish.
  if (clip == e.m_lClips.end() || clip->second.m_spClip->m_bMissing || clip->second.m_spClip->FrameCount() == 0)
    return;
  if (e.m_lVoices.size() >= kMaxVoices)
  {
    if (!e.m_bVoiceLimitLogged)
      LogPrintF("Sound engine: %u voices play; further sounds are left out", true, kMaxVoices);
    // The flag keeps the log to one line, however many sounds are turned away.
    e.m_bVoiceLimitLogged = true;
    return;
  }
  CVoice voice;
  voice.m_uPlaying = playing;
  voice.m_uObject = objectID;
  // The root is the sound the action named, the other the clip it resolved to. A stop may name
  // either, and unloading a bank checks both.
  voice.m_pRoot = found->second;
  voice.m_pSound = clipSound;
  // The choice and the container volume are fixed at the start; a later switch or state does not
  // alter a playing voice.
  voice.m_fContainerDb = containerDb;
  // The voice shares ownership of the samples, so they live until the voice is gone.
  voice.m_spClip = clip->second.m_spClip;
  voice.m_uLoopsLeft = clipSound->m_uLoops;
  e.m_lVoices.push_back(std::move(voice));
  ++e.m_lPlaying[playing].m_uVoices;
}

// The first default listener's place; null without one.
const AkTransform* ListenerLocked()
{
  CEngine& e = Engine();
  for (AkGameObjectID id : e.m_lListeners)
  {
    const CGameObject* listener = FindObject(id);
    // The first registered listener settles it: if it has no position the result is null, and
    // later listeners are not tried.
    if (listener)
      return listener->m_lPositions.empty() ? nullptr : &listener->m_lPositions[0];
  }
  return nullptr;
}

// Attenuation and pan of one position: gains of the left and right channel.
void PositionGains(const CSoundBankSound& sound, const AkTransform& listener, const AkVector& position, float& left,
                   float& right)
{
  const AkVector& l = listener.Position();
  const AkVector& f = listener.OrientationFront();
  const AkVector& t = listener.OrientationTop();
  float x = position.X - l.X;
  float y = position.Y - l.Y;
  float z = position.Z - l.Z;
  float distance = std::sqrt(x * x + y * y + z * z);
  float attenuation = 1.0f;
  // The outer radius is tested first, so the division below runs only when the radius is larger
  // than the start. With a start of 10 and a radius of 50, a distance of 30 gives 0.5.
  if (distance >= sound.m_fMaxRadius)
    attenuation = 0.0f;
  else if (distance > sound.m_fAttenuationStart)
    attenuation = 1.0f - (distance - sound.m_fAttenuationStart) / (sound.m_fMaxRadius - sound.m_fAttenuationStart);
  // The listener's right is top x front (x right, y up, z ahead).
  float rx = t.Y * f.Z - t.Z * f.Y;
  float ry = t.Z * f.X - t.X * f.Z;
  float rz = t.X * f.Y - t.Y * f.X;
  float rightLength = std::sqrt(rx * rx + ry * ry + rz * rz);
  // The cosine of the angle between the source and the listener's right: 1 is fully right, -1
  // fully left, 0 ahead, behind, above or below. A source at the listener's own place stays
  // centred.
  float pan = distance > 0.0f && rightLength > 0.0f ? (x * rx + y * ry + z * rz) / (distance * rightLength) : 0.0f;
  // Rounding can carry the cosine slightly past 1.
  pan = std::clamp(pan, -1.0f, 1.0f);
  // Equal power, lifted so that the centre keeps full volume on both sides.
  float angle = (pan + 1.0f) * 0.78539816f;
  // Pan 0 gives 45 degrees, where both sides come to 1. Pan 1 gives 90 degrees: the left falls to
  // 0 and the right, 1.41 before the limit, is held at 1.
  left = attenuation * std::min(1.0f, 1.41421356f * std::cos(angle));
  right = attenuation * std::min(1.0f, 1.41421356f * std::sin(angle));
}

// The voice's gains at the end of this frame.
void VoiceTargetsLocked(CVoice& voice, const AkTransform* listener, uint32_t frameSamples, float (&gain)[2],
                        float (&wet)[kMaxSendsPerVoice], int (&bus)[kMaxSendsPerVoice])
{
  CEngine& e = Engine();
  // Silence and no bus are the starting values, so a voice whose object is gone glides to silence.
  gain[0] = gain[1] = 0.0f;
  for (uint32_t k = 0; k < kMaxSendsPerVoice; ++k)
  {
    wet[k] = 0.0f;
    bus[k] = -1;
  }
  const CGameObject* object = FindObject(voice.m_uObject);
  if (!object)
    return;
  const CSoundBankSound& sound = *voice.m_pSound;
  float db = voice.m_fContainerDb + sound.m_fVolumeDb + BindingsDb(sound, *object);
  // The root's own volume is already in the container sum, so only its bindings are added here.
  if (voice.m_pRoot != voice.m_pSound)
    db += BindingsDb(*voice.m_pRoot, *object);
  float base = DbToGain(db);
  if (voice.m_uFadeTotal > 0)
  {
    // The fade moves on by a whole frame and the ratio is its value at the frame's end. With 4800
    // samples in total and frames of 1024, the first target is 3776 / 4800, about 0.79.
    voice.m_uFadeLeft = voice.m_uFadeLeft > frameSamples ? voice.m_uFadeLeft - frameSamples : 0;
    base *= static_cast<float>(voice.m_uFadeLeft) / static_cast<float>(voice.m_uFadeTotal);
  }
  float left = 1.0f;
  float right = 1.0f;
  // A sound with no radius is not placed in the world and plays at full gain on both sides. A
  // placed one stays silent without a listener or a position.
  if (sound.m_fMaxRadius > 0.0f)
  {
    left = right = 0.0f;
    if (listener)
    {
      for (const AkTransform& position : object->m_lPositions)
      {
        float l = 0.0f;
        float r = 0.0f;
        PositionGains(sound, *listener, position.Position(), l, r);
        // Several directions are one sound heard from each; several sources add up.
        if (object->m_eMultiPosition == MultiPositionType_MultiDirections)
        {
          // Taking the louder value keeps two equal directions at the gain of one, where two equal
          // sources would double it.
          left = std::max(left, l);
          right = std::max(right, r);
        }
        else
        {
          left += l;
          right += r;
        }
      }
    }
  }
  // Whatever the game set, a gain is a finite number.
  gain[0] = std::isfinite(base * left) ? base * left : 0.0f;
  gain[1] = std::isfinite(base * right) ? base * right : 0.0f;
  for (uint32_t k = 0; k < object->m_lAuxSends.size() && k < kMaxSendsPerVoice; ++k)
  {
    const AkAuxSendValue& send = object->m_lAuxSends[k];
    // The bus is kept as an index into m_lBuses. A send to a bus no loaded bank defines keeps -1
    // and is skipped in the mix.
    for (size_t b = 0; b < e.m_lBuses.size(); ++b)
    {
      if (e.m_lBuses[b].m_uId == send.auxBusID)
      {
        bus[k] = static_cast<int>(b);
        wet[k] = std::isfinite(send.fControlValue) ? send.fControlValue * e.m_lBuses[b].m_fGain : 0.0f;
        break;
      }
    }
  }
}

void MixVoiceLocked(CVoice& voice, const AkTransform* listener, uint32_t frameSamples)
{
  CEngine& e = Engine();
  float gain[2];
  float wet[kMaxSendsPerVoice];
  int bus[kMaxSendsPerVoice];
  VoiceTargetsLocked(voice, listener, frameSamples, gain, wet, bus);
  // A new voice starts at its gains; later frames glide from the last ones,
  // and a send that changed its bus glides in from silence.
  for (uint32_t k = 0; k < kMaxSendsPerVoice; ++k)
  {
    // This loop must come before m_bStarted is set below, or a new voice would not take its send
    // levels directly.
    if (!voice.m_bStarted)
      voice.m_afWet[k] = wet[k];
    else if (bus[k] != voice.m_aiBus[k])
      voice.m_afWet[k] = 0.0f;
  }
  if (!voice.m_bStarted)
  {
    voice.m_afGain[0] = gain[0];
    voice.m_afGain[1] = gain[1];
    voice.m_bStarted = true;
  }
  const int16_t* samples = voice.m_spClip->m_lSamples.data();
  const uint32_t frames = voice.m_spClip->FrameCount();
  float* mix = e.m_lMix.data();
  // The glide runs from 0 to just short of 1 over the frame, so the next frame, starting from the
  // stored target, continues without a step.
  const float step = 1.0f / static_cast<float>(frameSamples);
  const float l0 = voice.m_afGain[0];
  const float r0 = voice.m_afGain[1];
  const float dl = gain[0] - l0;
  const float dr = gain[1] - r0;
  // In runs up to the clip's end, so the inner loops have no branch: the
  // dry signal into the scratch frame, from there into the mix and the sends.
  float* dry = e.m_lVoiceScratch.data();
  // A clip can end and begin again within one frame: with 1000 clip frames and an output of 1024,
  // the first run is 1000 and the second the remaining 24.
  for (uint32_t i = 0; i < frameSamples && !voice.m_bDone;)
  {
    const uint32_t run = std::min(frameSamples - i, frames - voice.m_uFrameAt);
    // Samples are interleaved in pairs, so a frame index is doubled to get a sample index.
    const int16_t* in = samples + 2 * static_cast<size_t>(voice.m_uFrameAt);
    for (uint32_t j = 0; j < run; ++j)
    {
      float t = static_cast<float>(i + j) * step;
      dry[2 * j] = in[2 * j] * (l0 + dl * t);
      dry[2 * j + 1] = in[2 * j + 1] * (r0 + dr * t);
    }
    float* out = mix + 2 * static_cast<size_t>(i);
    for (uint32_t j = 0; j < 2 * run; ++j)
      out[j] += dry[j];
    for (uint32_t k = 0; k < kMaxSendsPerVoice; ++k)
    {
      if (bus[k] < 0)
        continue;
      // The input is filled from the same offset as the mix, so the sends stay in time with the
      // dry signal.
      float* send = e.m_lBuses[static_cast<size_t>(bus[k])].m_lInput.data() + 2 * static_cast<size_t>(i);
      const float w0 = voice.m_afWet[k];
      const float dw = wet[k] - w0;
      for (uint32_t j = 0; j < run; ++j)
      {
        // The send level applies on top of the dry gains, so attenuation, pan and fades reach the
        // bus as well.
        float w = w0 + dw * static_cast<float>(i + j) * step;
        send[2 * j] += dry[2 * j] * w;
        send[2 * j + 1] += dry[2 * j + 1] * w;
      }
    }
    i += run;
    voice.m_uFrameAt += run;
    if (voice.m_uFrameAt < frames)
      continue;
    voice.m_uFrameAt = 0;
    // A count of 3 goes to 2, then 1, then done, which is three plays. A count of 0 matches
    // neither branch and loops without end.
    if (voice.m_uLoopsLeft == 1)
      voice.m_bDone = true;
    else if (voice.m_uLoopsLeft > 1)
      --voice.m_uLoopsLeft;
  }
  voice.m_afGain[0] = gain[0];
  voice.m_afGain[1] = gain[1];
  for (uint32_t k = 0; k < kMaxSendsPerVoice; ++k)
  {
    voice.m_afWet[k] = wet[k];
    voice.m_aiBus[k] = bus[k];
  }
  // The frame just mixed has already glided to zero, so the voice ends without a click. It is only
  // marked here, as the caller is still walking the voice list.
  if (voice.m_uFadeTotal > 0 && voice.m_uFadeLeft == 0)
    voice.m_bDone = true;
}

// With a delay, m_lLine is a ring of that many stereo frames. Only the delayed signal is added to
// the mix; the dry one is already there.
void MixBus(CBusState& bus, float* mix, uint32_t frameSamples)
{
  const float* input = bus.m_lInput.data();
  if (bus.m_uDelayFrames == 0)
  {
    for (uint32_t i = 0; i < 2 * frameSamples; ++i)
      mix[i] += input[i];
    return;
  }
  float* line = bus.m_lLine.data();
  for (uint32_t i = 0; i < frameSamples; ++i)
  {
    for (uint32_t c = 0; c < 2; ++c)
    {
      // The slot holds what was written one full delay ago, so it is read before being
      // overwritten. With a feedback of 0.5, a click returns at 1, 0.5, 0.25 and so on, one delay
      // apart.
      float& slot = line[2 * bus.m_uLineAt + c];
      float delayed = slot;
      slot = input[2 * i + c] + bus.m_fFeedback * delayed;
      // Tails decay into denormals, which are slow; they are inaudible anyway.
      if (std::fabs(slot) < 1e-6f)
        slot = 0.0f;
      mix[2 * i + c] += delayed;
    }
    if (++bus.m_uLineAt == bus.m_uDelayFrames)
      bus.m_uLineAt = 0;
  }
}

// With a list, playing ids that lost their last voice end here, and no others. With null, only the
// counts are lowered and the ending is left to the caller.
void RemoveVoicesLocked(CCallbacks& callbacks, std::vector<AkPlayingID>* touched)
{
  CEngine& e = Engine();
  for (const CVoice& voice : e.m_lVoices)
  {
    if (!voice.m_bDone)
      continue;
    auto playing = e.m_lPlaying.find(voice.m_uPlaying);
    if (playing != e.m_lPlaying.end() && playing->second.m_uVoices > 0)
      --playing->second.m_uVoices;
    if (touched)
      touched->push_back(voice.m_uPlaying);
  }
  std::erase_if(e.m_lVoices, [](const CVoice& voice) { return voice.m_bDone; });
  if (!touched)
    return;
  for (AkPlayingID id : *touched)
  {
    // The same id can be listed several times; after it has ended, the find misses.
    auto playing = e.m_lPlaying.find(id);
    if (playing != e.m_lPlaying.end() && playing->second.m_uVoices == 0)
      EndPlayingLocked(playing, callbacks);
  }
}

void StopMatchingLocked(uint32_t fadeSamples, CCallbacks& callbacks, bool (*match)(const CVoice&, AkGameObjectID, AkUniqueID),
                        AkGameObjectID object, AkUniqueID id)
{
  CEngine& e = Engine();
  bool any = false;
  for (CVoice& voice : e.m_lVoices)
  {
    if (!match(voice, object, id))
      continue;
    if (fadeSamples == 0)
    {
      voice.m_bDone = true;
      any = true;
    }
    else if (voice.m_uFadeTotal == 0 || voice.m_uFadeLeft > fadeSamples)
    {
      // A running fade gives way only to a shorter one: with 4000 samples left a stop over 1000
      // takes over, but with 500 left it changes nothing.
      voice.m_uFadeTotal = fadeSamples;
      voice.m_uFadeLeft = fadeSamples;
    }
  }
  // Only immediate stops are removed now. Fading voices stay in the list until the mix brings them
  // to zero.
  if (any)
  {
    std::vector<AkPlayingID> touched;
    RemoveVoicesLocked(callbacks, &touched);
  }
}
} // namespace

// The product is taken in 64 bits, since a long time multiplied by the sample rate would overflow
// 32. Fractions of a sample are dropped.
uint32_t MsToSamples(uint32_t ms) { return static_cast<uint32_t>(static_cast<uint64_t>(ms) * kSampleRate / 1000); }

// Queues the end-of-event callback and erases the entry. The iterator is invalid afterwards, so a
// caller in a loop must fetch the next one first.
void EndPlayingLocked(std::map<AkPlayingID, CPlaying>::iterator it, CCallbacks& callbacks)
{
  CEngine& e = Engine();
  const CPlaying& playing = it->second;
  if (playing.m_pCallback)
  {
    CPendingCallback pending;
    pending.m_pCallback = playing.m_pCallback;
    // Everything is copied, as the callback runs only after the lock is released and the entry no
    // longer exists.
    pending.m_Info.pCookie = playing.m_pCookie;
    pending.m_Info.gameObjID = playing.m_uObject;
    pending.m_Info.playingID = it->first;
    pending.m_Info.eventID = playing.m_uEvent;
    callbacks.push_back(pending);
  }
  // Voices still fading out go with their playing id.
  for (CVoice& voice : e.m_lVoices)
  {
    if (voice.m_uPlaying == it->first)
      voice.m_bDone = true;
  }
  std::erase_if(e.m_lVoices, [](const CVoice& voice) { return voice.m_bDone; });
  e.m_lPlaying.erase(it);
}

void EndSilentPlayingLocked(CCallbacks& callbacks)
{
  auto& playing = Engine().m_lPlaying;
  for (auto it = playing.begin(); it != playing.end();)
  {
    // Taken before the entry may be erased; erasing from a map leaves other iterators valid.
    auto next = std::next(it);
    if (it->second.m_uVoices == 0)
      EndPlayingLocked(it, callbacks);
    it = next;
  }
}

void StopVoicesLocked(AkGameObjectID object, AkUniqueID sound, uint32_t fadeSamples, CCallbacks& callbacks)
{
  StopMatchingLocked(
    fadeSamples, callbacks,
    [](const CVoice& voice, AkGameObjectID o, AkUniqueID s) {
      // An invalid object id matches every object and a sound id of 0 every sound, so passing both
      // stops everything.
      return (o == AK_INVALID_GAME_OBJECT || voice.m_uObject == o) &&
             (s == 0 || voice.m_pRoot->m_uId == s || voice.m_pSound->m_uId == s);
    },
    object, sound);
}

void StopPlayingLocked(AkPlayingID playing, uint32_t fadeSamples, CCallbacks& callbacks)
{
  // The playing id travels in the id parameter; the object is ignored by this matcher.
  StopMatchingLocked(
    fadeSamples, callbacks, [](const CVoice& voice, AkGameObjectID, AkUniqueID id) { return voice.m_uPlaying == id; }, 0,
    playing);
}

void PostActionsLocked(const CSoundBankEvent& event, AkPlayingID playing, AkGameObjectID object, CCallbacks& callbacks)
{
  CEngine& e = Engine();
  // Actions run in their listed order, so a state or switch set here already decides which clip a
  // later play in the same event picks.
  for (const CSoundBankAction& action : event.m_lActions)
  {
    switch (action.m_uType)
    {
    case SoundAction_Play:
      StartSoundLocked(action.m_uTarget, playing, object);
      break;
    case SoundAction_Stop:
    // The action's value is the fade time in milliseconds. StopAll passes 0 as the sound, which
    // matches all of the object's voices.
    case SoundAction_StopAll:
      // Only playing ids that lose their last voice end here, so the event's
      // own id outlives a stop that comes before its plays.
      StopVoicesLocked(object, action.m_uType == SoundAction_Stop ? action.m_uTarget : 0, MsToSamples(action.m_uValue),
                       callbacks);
      break;
    case SoundAction_SetState:
      e.m_lStates[action.m_uTarget] = action.m_uValue;
      break;
    case SoundAction_SetSwitch:
      // Switches are kept on the object, so without a registered one there is nowhere to store the
      // value.
      if (CGameObject* o = FindObject(object))
        o->m_lSwitches[action.m_uTarget] = action.m_uValue;
      break;
    case SoundAction_Rumble:
    {
      // The motors are driven only when a motion output has been added. Strengths from 0 to 1 are
      // scaled to 16 bits, so 0.5 becomes 32767.
      bool motion = false;
      for (const auto& [id, type] : e.m_lOutputs)
        motion = motion || type == GetIDFromString("Wwise_Motion");
      if (motion)
        Sys_SoundRumble(static_cast<uint16_t>(action.m_fA * 65535.0f), static_cast<uint16_t>(action.m_fB * 65535.0f),
                        action.m_uValue);
      break;
    }
    default:
      break;
    }
  }
}

void RebuildBusesLocked()
{
  // Starts from nothing, so each bank load or unload also empties the delay lines and cuts any
  // echo still sounding.
  CEngine& e = Engine();
  e.m_lBuses.clear();
  for (const auto& bank : e.m_lBanks)
  {
    for (const CSoundBankBus& def : bank->m_Data.m_lBuses)
    {
      // A bus defined in several banks keeps one entry with the settings of the bank loaded last,
      // so a send finds it only once.
      auto same = std::find_if(e.m_lBuses.begin(), e.m_lBuses.end(), [&](const CBusState& b) { return b.m_uId == def.m_uId; });
      CBusState& bus = same == e.m_lBuses.end() ? e.m_lBuses.emplace_back() : *same;
      bus.m_uId = def.m_uId;
      bus.m_fGain = DbToGain(def.m_fVolumeDb);
      bus.m_uDelayFrames = MsToSamples(def.m_uDelayMs);
      bus.m_fFeedback = def.m_fFeedback;
      // Two values per delayed frame, all silent at first. A delay of 0 leaves the line empty, and
      // MixBus then never touches it.
      bus.m_lLine.assign(static_cast<size_t>(bus.m_uDelayFrames) * 2, 0.0f);
      bus.m_uLineAt = 0;
      bus.m_lInput.assign(static_cast<size_t>(e.m_uSamplesPerFrame) * 2, 0.0f);
    }
  }
}

// Mixes below the knee pass unchanged; above it the peaks bend smoothly
// (same slope at the knee) toward a ceiling under full scale, so sounds
// that add up past it never square off at 0 dBFS.
constexpr float kLimiterKnee = 24576.0f;   // -2.5 dBFS
constexpr float kLimiterCeiling = 32112.0f; // -0.18 dBFS

// Works on the magnitude and puts the sign back, so both halves of the wave bend alike. A sample
// of 30000 is 5424 over the knee and comes out at about 29224; no input gets past the ceiling.
float SoftLimit(float sample)
{
  const float magnitude = std::fabs(sample);
  if (!(magnitude > kLimiterKnee))
    return sample;
  constexpr float range = kLimiterCeiling - kLimiterKnee;
  const float bent = kLimiterKnee + range * std::tanh((magnitude - kLimiterKnee) / range);
  return std::copysign(bent, sample);
}

// One frame in a fixed order: clear, voices, buses, conversion, then the ended voices and playing
// ids. The caller holds the lock and runs the collected callbacks after letting it go.
void MixFrameLocked(CCallbacks& callbacks)
{
  CEngine& e = Engine();
  const uint32_t n = e.m_uSamplesPerFrame;
  // Voices and buses only add to these buffers, so anything left from the last frame would be
  // heard again.
  std::fill(e.m_lMix.begin(), e.m_lMix.end(), 0.0f);
  for (CBusState& bus : e.m_lBuses)
    std::fill(bus.m_lInput.begin(), bus.m_lInput.end(), 0.0f);
  // Looked up once, so all voices of a frame hear from the same place.
  const AkTransform* listener = ListenerLocked();
  for (CVoice& voice : e.m_lVoices)
    MixVoiceLocked(voice, listener, n);
  // The buses wait until every voice is mixed, since their inputs are filled by the voices' sends.
  for (CBusState& bus : e.m_lBuses)
    MixBus(bus, e.m_lMix.data(), n);
  for (uint32_t i = 0; i < 2 * n; ++i)
    e.m_lOut[i] = static_cast<int16_t>(std::lrint(std::clamp(SoftLimit(e.m_lMix[i]), -32768.0f, 32767.0f)));
  // No list is passed because the next call scans all playing ids, which also catches events that
  // started no voice at all.
  RemoveVoicesLocked(callbacks, nullptr);
  EndSilentPlayingLocked(callbacks);
}
} // namespace AkInternal
