#pragma once
// Our sound banks. One file per bank, little-endian, no padding:
//   "VSBK", u32 version (1), u32 bank id, u32 section count,
//   then each section as {u32 tag, u32 byte size, its bytes}.
// Sections (each a u32 count and that many records):
//   "MEDI" clip file ids (the sounds' "N.wem" files);
//   "BUSS" aux buses {id, volume dB, delay ms, feedback};
//   "PARM" game parameters {id, default value};
//   "GRPS" switch and state groups {id, kind, default value id};
//   "SNDS" sounds {id, kind, volume dB, loop count, attenuation start, max
//          radius, clip file id, group id, default child, children
//          {value id, sound id}, parameter bindings {parameter id, curve
//          points {x, volume dB}}};
//   "EVTS" events {id, actions {type, target, value, a, b}}.
// Unknown sections are skipped, so older readers take newer banks. Anything
// that runs past its section, a count past the limits below, a value that
// is not finite or out of its range refuses the whole bank.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kSoundBankVersion = 1;

enum ESoundGroupKind : uint32_t
{
  SoundGroup_Switch = 0, // a value per game object
  SoundGroup_State = 1,  // one value for the whole game
};

enum ESoundKind : uint32_t
{
  Sound_Clip = 0,
  Sound_SwitchContainer = 1, // plays the child of the object's switch
  Sound_StateContainer = 2,  // plays the child of the current state
};

enum ESoundActionType : uint32_t
{
  SoundAction_Play = 1,      // target: sound
  SoundAction_Stop = 2,      // target: sound, its voices on the object; value: fade ms
  SoundAction_StopAll = 3,   // every voice of the object; value: fade ms
  SoundAction_SetState = 4,  // target: state group; value: state
  SoundAction_SetSwitch = 5, // target: switch group; value: switch, on the object
  SoundAction_Rumble = 6,    // a, b: low and high motor 0-1; value: ms
};

struct CSoundBankBus
{
  uint32_t m_uId = 0;
  float m_fVolumeDb = 0.0f; // the wet gain of a send of 1
  uint32_t m_uDelayMs = 0;  // 0: the wet signal is not delayed
  float m_fFeedback = 0.0f; // of the delay line, 0 to below 1
};

struct CSoundBankParameter
{
  uint32_t m_uId = 0;
  float m_fDefault = 0.0f;
};

struct CSoundBankGroup
{
  uint32_t m_uId = 0;
  uint32_t m_uKind = SoundGroup_Switch;
  uint32_t m_uDefault = 0;
};

struct CSoundCurvePoint
{
  float m_fX = 0.0f;
  float m_fY = 0.0f;
};

// A game parameter driving the sound's volume: the curve maps the
// parameter's value to decibels added to the sound's volume.
struct CSoundBankBinding
{
  uint32_t m_uParameter = 0;
  std::vector<CSoundCurvePoint> m_lPoints; // x ascending
};

struct CSoundBankChild
{
  uint32_t m_uValue = 0; // switch or state id
  uint32_t m_uSound = 0;
};

struct CSoundBankSound
{
  uint32_t m_uId = 0;
  uint32_t m_uKind = Sound_Clip;
  float m_fVolumeDb = 0.0f;
  uint32_t m_uLoops = 1;             // times played; 0 loops until stopped
  float m_fAttenuationStart = 0.0f;  // full volume up to this distance
  float m_fMaxRadius = 0.0f;         // silent from here; 0: not positioned (no pan, no distance)
  uint32_t m_uClip = 0;              // clip file id (clips)
  uint32_t m_uGroup = 0;             // switch or state group (containers)
  uint32_t m_uDefaultChild = 0;      // sound played when no child matches; 0 none
  std::vector<CSoundBankChild> m_lChildren;
  std::vector<CSoundBankBinding> m_lBindings;
};

struct CSoundBankAction
{
  uint32_t m_uType = SoundAction_Play;
  uint32_t m_uTarget = 0;
  uint32_t m_uValue = 0;
  float m_fA = 0.0f;
  float m_fB = 0.0f;
};

struct CSoundBankEvent
{
  uint32_t m_uId = 0;
  std::vector<CSoundBankAction> m_lActions;
};

struct CSoundBankData
{
  uint32_t m_uId = 0;
  std::vector<uint32_t> m_lMedia;
  std::vector<CSoundBankBus> m_lBuses;
  std::vector<CSoundBankParameter> m_lParameters;
  std::vector<CSoundBankGroup> m_lGroups;
  std::vector<CSoundBankSound> m_lSounds;
  std::vector<CSoundBankEvent> m_lEvents;
};

// Limits of one bank.
constexpr uint32_t kSoundBankMaxRecords = 65536; // per section
constexpr uint32_t kSoundBankMaxChildren = 256;
constexpr uint32_t kSoundBankMaxBindings = 8;
constexpr uint32_t kSoundBankMaxCurvePoints = 32;
constexpr uint32_t kSoundBankMaxActions = 64;
constexpr uint32_t kSoundBankMaxDelayMs = 2000;

// False, with the reason in error, for a bank that is refused; out is then
// left empty.
bool ReadSoundBank(const uint8_t* bytes, size_t size, CSoundBankData& out, std::string& error);
// The same layout ReadSoundBank takes; empty sections are left out.
void WriteSoundBank(const CSoundBankData& bank, std::vector<uint8_t>& out);

// A clip in the form the tools write: a 16-bit PCM WAV file of interleaved
// frames.
void WriteWaveClip(const int16_t* samples, size_t frames, uint32_t channels, uint32_t rate, std::vector<uint8_t>& out);
