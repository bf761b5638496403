/*
 * Plays the engine's mixed frames through SDL2_mixer, decodes clips and drives the rumble of a
 * game pad. The engine puts frames into a ring of 16-bit samples with Sys_SoundQueueFrame, and
 * SDL2_mixer's audio thread drains it in PullFrames, with m_QueueLock between the two.
 * Sys_SoundOpenOutput has to succeed first: without it the queue takes no frames and
 * Sys_SoundDecode refuses. If no device opens, SDL's dummy driver takes its place, so mixing and
 * decoding still work. Rumble is independent of the output and keeps its own pad and SDL
 * subsystem.
 */
#include "Vantro/Platform/SoundOutput.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "Vantro/Log.h"

namespace
{
// Frames the queue holds: about 85 ms at 1024 samples a frame.
constexpr uint32_t kQueueFrames = 4;

struct COutput
{
  // Read by the engine's mixer thread while the main thread opens or closes.
  std::atomic<ESoundOutput> m_eKind = ESoundOutput::None;
  std::string m_sDriver;
  bool m_bMixInit = false;

  // The queue between the engine and SDL2_mixer's audio thread, in samples.
  std::mutex m_QueueLock;
  // Only the read position and the fill are stored; the write position is their sum, wrapped at
  // the ring's size.
  std::vector<int16_t> m_lRing;
  size_t m_uRead = 0;
  size_t m_uFilled = 0;
  uint32_t m_uFrameValues = 0; // samples of one frame, both channels
  uint64_t m_uSilent = 0;      // samples played as silence for want of frames
};

COutput& Output()
{
  // Never destroyed: SDL's audio thread and the engine's mixer may still
  // reach it while the process's statics go.
  static COutput* s_pOutput = new COutput;
  return *s_pOutput;
}

// Kept open between calls, so a rumble does not search the pads again while this one stays
// attached.
SDL_GameController* s_pRumblePad = nullptr;
bool s_bRumbleInit = false;

// SDL2_mixer's audio thread: the engine's frames take the place of music.
void PullFrames(void*, Uint8* stream, int length)
{
  COutput& o = Output();
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  size_t wanted = static_cast<size_t>(length) / sizeof(int16_t);
  std::lock_guard<std::mutex> lock(o.m_QueueLock);
  // Takes what is there, even part of a frame: with 2048 samples wanted and 500 queued, 500 are
  // played and 1548 become silence.
  size_t given = wanted < o.m_uFilled ? wanted : o.m_uFilled;
  for (size_t i = 0; i < given; ++i)
  {
    out[i] = o.m_lRing[o.m_uRead];
    o.m_uRead = (o.m_uRead + 1) % o.m_lRing.size();
  }
  o.m_uFilled -= given;
  o.m_uSilent += wanted - given;
  // Running dry plays silence rather than stale samples.
  memset(out + given, 0, (wanted - given) * sizeof(int16_t));
}

bool OpenMixer()
{
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return false;
  // The last 0 allows no change of format, so SDL converts for a device that differs and the mixer
  // keeps the format Sys_SoundDecode checks for.
  if (Mix_OpenAudioDevice(static_cast<int>(kSoundOutputRate), AUDIO_S16SYS, static_cast<int>(kSoundOutputChannels),
                          1024, nullptr, 0) != 0)
  {
    // Balances the init above, so a second attempt starts the subsystem anew and can pick another
    // driver.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

// The WAV bytes SDL2_mixer may see: RIFF/WAVE with a PCM format record
// before a data chunk, every chunk up to the data inside the file (SDL
// trusts the data length and would allocate what it claims).
bool IsPcmWave(const uint8_t* bytes, size_t size)
{
  if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
    return false;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  bool pcm = false;
  for (size_t at = 12; at + 8 <= size;)
  {
    uint32_t length = u32(at + 4);
    // Written as a subtraction because at + 8 <= size holds here, so it cannot wrap even for a
    // claimed length near 4 GiB.
    if (length > size - at - 8)
      return false;
    // The answer depends on the format record seen before it; data without one is refused.
    if (memcmp(bytes + at, "data", 4) == 0)
      return pcm;
    if (memcmp(bytes + at, "fmt ", 4) == 0)
    {
      if (length < 16)
        return false;
      uint32_t format = u16(at + 8);
      uint32_t channels = u16(at + 10);
      uint32_t rate = u32(at + 12);
      uint32_t bits = u16(at + 22);
      if (format == 0xFFFE)
      {
        // The extensible record's sub-format starts with the plain format tag.
        if (length < 40)
          return false;
        format = u16(at + 32);
      }
      pcm = format == 1 && channels >= 1 && channels <= 2 && rate >= 8000 && rate <= 192000 &&
            (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      if (!pcm)
        return false;
    }
    // RIFF chunks are padded to an even length: a chunk of 5 bytes at 12 puts the next one at 26.
    at += 8 + length + (length & 1);
  }
  return false;
}
} // namespace

ESoundOutput Sys_SoundOpenOutput(uint32_t frameSamples)
{
  COutput& o = Output();
  // A second open keeps the first ring, whatever frameSamples it is given.
  if (o.m_eKind != ESoundOutput::None)
    return o.m_eKind;
  bool opened = OpenMixer();
  if (!opened)
  {
    LogPrintF("Sound engine: no audio device (%s); mixing into nothing", true, Mix_GetError());
    // The override priority beats a driver set in the environment. The hint is reset after the
    // attempt, so a later open tries a real device again.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    opened = OpenMixer();
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  }
  if (!opened)
  {
    LogPrintF("Sound engine: no audio output at all (%s); sounds cannot be decoded", true, Mix_GetError());
    return ESoundOutput::None;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  o.m_sDriver = driver ? driver : "";
  // Judged by the driver's name, not by which attempt worked, as the first attempt can land on the
  // dummy driver too.
  o.m_eKind = o.m_sDriver == "dummy" ? ESoundOutput::Dummy : ESoundOutput::Device;
  o.m_bMixInit = (Mix_Init(MIX_INIT_OGG) & MIX_INIT_OGG) != 0;
  {
    std::lock_guard<std::mutex> lock(o.m_QueueLock);
    o.m_uFrameValues = frameSamples * kSoundOutputChannels;
    // At 1024 samples a frame and two channels, one frame is 2048 values and the ring holds 8192.
    o.m_lRing.assign(static_cast<size_t>(o.m_uFrameValues) * kQueueFrames, 0);
    o.m_uRead = 0;
    o.m_uFilled = 0;
    o.m_uSilent = 0;
  }
  // Hooked last, when the ring is ready, and outside m_QueueLock: SDL2_mixer takes its audio lock
  // here, and PullFrames takes the two in the opposite order.
  Mix_HookMusic(PullFrames, nullptr);
  return o.m_eKind;
}

void Sys_SoundCloseOutput()
{
  COutput& o = Output();
  if (o.m_eKind == ESoundOutput::None)
    return;
  // Unhooked before anything is torn down, so PullFrames no longer runs when the ring is cleared.
  Mix_HookMusic(nullptr, nullptr);
  Mix_CloseAudio();
  if (o.m_bMixInit)
    Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  o.m_eKind = ESoundOutput::None;
  o.m_sDriver.clear();
  o.m_bMixInit = false;
  std::lock_guard<std::mutex> lock(o.m_QueueLock);
  o.m_lRing.clear();
  o.m_uFilled = 0;
  o.m_uRead = 0;
}

ESoundOutput Sys_SoundOutputKind() { return Output().m_eKind; }

std::string Sys_SoundOutputDriver() { return Output().m_sDriver; }

uint32_t Sys_SoundQueueSpace()
{
  COutput& o = Output();
  std::lock_guard<std::mutex> lock(o.m_QueueLock);
  if (o.m_eKind == ESoundOutput::None || o.m_uFrameValues == 0)
    return 0;
  // Whole frames only: in a ring of 8192 with 5000 filled, the 3192 left hold one frame of 2048.
  return static_cast<uint32_t>((o.m_lRing.size() - o.m_uFilled) / o.m_uFrameValues);
}

void Sys_SoundQueueFrame(const int16_t* samples)
{
  COutput& o = Output();
  std::lock_guard<std::mutex> lock(o.m_QueueLock);
  // A frame that does not fit is dropped whole and without notice, so ask Sys_SoundQueueSpace
  // first. The empty ring of a closed output ends here too, before the modulo by its size.
  if (o.m_lRing.empty() || o.m_lRing.size() - o.m_uFilled < o.m_uFrameValues)
    return;
  // Reading at 6144 with 4096 filled gives 10240, which wraps to 2048.
  size_t write = (o.m_uRead + o.m_uFilled) % o.m_lRing.size();
  for (uint32_t i = 0; i < o.m_uFrameValues; ++i)
  {
    o.m_lRing[write] = samples[i];
    write = (write + 1) % o.m_lRing.size();
  }
  o.m_uFilled += o.m_uFrameValues;
}

uint64_t Sys_SoundSilentSamples()
{
  COutput& o = Output();
  std::lock_guard<std::mutex> lock(o.m_QueueLock);
  return o.m_uSilent;
}

void Sys_SoundClearQueue()
{
  COutput& o = Output();
  std::lock_guard<std::mutex> lock(o.m_QueueLock);
  // The read position can stay, as the next write starts from it.
  o.m_uFilled = 0;
}

bool Sys_SoundDecode(const uint8_t* bytes, size_t size, std::vector<int16_t>& out, std::string& error)
{
  out.clear();
  if (Output().m_eKind == ESoundOutput::None)
  {
    error = "no audio output is open";
    return false;
  }
  bool ogg = size >= 4 && memcmp(bytes, "OggS", 4) == 0;
  if (!ogg && !IsPcmWave(bytes, size))
  {
    error = "neither PCM WAV nor Ogg Vorbis";
    return false;
  }
  // SDL_RWFromConstMem takes the size as an int.
  if (size > static_cast<size_t>(INT32_MAX))
  {
    error = "too large";
    return false;
  }
  int rate = 0;
  Uint16 format = 0;
  int channels = 0;
  // SDL2_mixer converts a clip to the format it was opened with, so the samples can be taken as
  // they are only if that is the engine's format.
  if (!Mix_QuerySpec(&rate, &format, &channels) || rate != static_cast<int>(kSoundOutputRate) || format != AUDIO_S16SYS ||
      channels != static_cast<int>(kSoundOutputChannels))
  {
    error = "the mixer runs in another format";
    return false;
  }
  SDL_RWops* stream = SDL_RWFromConstMem(bytes, static_cast<int>(size));
  // Closed here: SDL2_mixer does not close it on every failure.
  Mix_Chunk* chunk = stream ? Mix_LoadWAV_RW(stream, 0) : nullptr;
  if (stream)
    SDL_RWclose(stream);
  if (!chunk)
  {
    error = Mix_GetError();
    return false;
  }
  // alen counts bytes: 8 bytes are 4 samples, or 2 stereo frames.
  out.assign(reinterpret_cast<const int16_t*>(chunk->abuf),
             reinterpret_cast<const int16_t*>(chunk->abuf) + chunk->alen / sizeof(int16_t));
  // Whole stereo frames only.
  out.resize(out.size() & ~static_cast<size_t>(1));
  Mix_FreeChunk(chunk);
  return true;
}

bool Sys_SoundRumble(uint16_t low, uint16_t high, uint32_t ms)
{
  if (!s_bRumbleInit)
  {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
      return false;
    s_bRumbleInit = true;
  }
  SDL_GameControllerUpdate();
  // A pad that was unplugged is closed, and the loop below looks for another in the same call. The
  // update above refreshes what SDL knows of attached pads.
  if (s_pRumblePad && !SDL_GameControllerGetAttached(s_pRumblePad))
  {
    SDL_GameControllerClose(s_pRumblePad);
    s_pRumblePad = nullptr;
  }
  for (int i = 0; !s_pRumblePad && i < SDL_NumJoysticks(); ++i)
  {
    if (SDL_IsGameController(i))
      s_pRumblePad = SDL_GameControllerOpen(i);
  }
  return s_pRumblePad && SDL_GameControllerRumble(s_pRumblePad, low, high, ms) == 0;
}

void Sys_SoundReleaseRumble()
{
  // The pad is closed before its subsystem goes. s_bRumbleInit keeps one quit to one init, so a
  // call without any rumble before it does nothing, and a later rumble starts afresh.
  if (s_pRumblePad)
    SDL_GameControllerClose(s_pRumblePad);
  s_pRumblePad = nullptr;
  if (s_bRumbleInit)
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  s_bRumbleInit = false;
}
