#pragma once
// Sound output layer on SDL2_mixer: the audio device the engine's frames go
// to, the decoder of clips, and the pad's rumble for the motion output.
//
// The device runs at 48 kHz, 16-bit stereo (SDL converts for the hardware).
// SDL2_mixer pulls the engine's frames on its own audio thread from a small
// queue; the engine's mixer thread keeps it full and never waits for it. When
// no device opens (no sound card, CI) the layer opens SDL's "dummy" driver
// instead: frames are then taken at the same pace and go nowhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kSoundOutputRate = 48000;
constexpr uint32_t kSoundOutputChannels = 2;

enum class ESoundOutput
{
  None,   // nothing opened: clips cannot be decoded
  Dummy,  // SDL's dummy driver: mixing into nothing
  Device, // a real device
};

// Opens the output; frameSamples is the engine's frame length. Never fatal.
ESoundOutput Sys_SoundOpenOutput(uint32_t frameSamples);
void Sys_SoundCloseOutput();
ESoundOutput Sys_SoundOutputKind();
// The SDL driver in use ("" when none).
std::string Sys_SoundOutputDriver();

// Whole frames the queue can take now; 0 without an output.
uint32_t Sys_SoundQueueSpace();
// One frame of interleaved stereo samples; dropped when the queue is full.
void Sys_SoundQueueFrame(const int16_t* samples);
// Samples (both channels counted) the device has played as silence because
// the queue had run dry, since the output opened.
uint64_t Sys_SoundSilentSamples();
// Drops what is queued (the engine was suspended or stopped).
void Sys_SoundClearQueue();

// Decodes a PCM WAV or Ogg Vorbis clip into 48 kHz interleaved stereo. Needs
// an open output; false with the reason otherwise.
bool Sys_SoundDecode(const uint8_t* bytes, size_t size, std::vector<int16_t>& out, std::string& error);

// Rumble on pad 0: motor strengths 0-65535 for ms milliseconds. False when no
// pad is connected or it cannot rumble.
bool Sys_SoundRumble(uint16_t low, uint16_t high, uint32_t ms);
// Lets the pad go (the motion output was removed).
void Sys_SoundReleaseRumble();
