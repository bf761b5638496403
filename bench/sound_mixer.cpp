// The sound engine's mixing cost per audio frame (1024 samples at 48 kHz,
// 21.3 ms of sound): 32 looping voices on objects around the listener, with
// pan, distance, a game-parameter curve and sends into two delay buses. And
// what the device gets while the main thread sleeps 300 ms with those
// voices playing: the frames mixed meanwhile and the samples it played as
// silence.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Vantro/Platform/SoundBank.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Platform/SoundOutput.h"

namespace
{
using namespace AK::StreamMgr;

// Serves one bank and one clip from memory.
class CMemoryHook : public IAkFileLocationResolver, public IAkIOHookBlocking
{
public:
  // Whatever id is asked for gets the clip, and the overload below answers any name with the bank,
  // so the bank name passed to LoadBank is only a label.
  AKRESULT Open(AkFileID, AkOpenMode, AkFileSystemFlags*, bool& sync, AkFileDesc& desc) override
  {
    return Serve(m_lClip, sync, desc);
  }
  AKRESULT Open(const AkOSChar*, AkOpenMode, AkFileSystemFlags*, bool& sync, AkFileDesc& desc) override
  {
    return Serve(m_lBank, sync, desc);
  }
  // Nothing to release: the bytes belong to the hook's vectors, not to the file descriptor.
  AKRESULT Close(AkFileDesc&) override { return AK_Success; }
  // A block size of one puts no alignment on read positions or sizes.
  AkUInt32 GetBlockSize(AkFileDesc&) override { return 1; }
  void GetDeviceDesc(AkDeviceDesc&) override {}
  AkUInt32 GetDeviceData() override { return 0; }
  AKRESULT Read(AkFileDesc& desc, const AkIoHeuristics&, void* buffer, AkIOTransferInfo& transfer) override
  {
    // hFile carries the vector address that Serve stored, so the cast must name exactly that type.
    const std::vector<uint8_t>& file = *static_cast<const std::vector<uint8_t>*>(desc.hFile);
    memcpy(buffer, file.data() + transfer.uFilePosition, transfer.uRequestedSize);
    return AK_Success;
  }
  AKRESULT Write(AkFileDesc&, const AkIoHeuristics&, void*, AkIOTransferInfo&) override { return AK_Fail; }

  AKRESULT Serve(std::vector<uint8_t>& file, bool& sync, AkFileDesc& desc)
  {
    // The open is already complete on return, as there is no disk to wait for.
    sync = true;
    desc = AkFileDesc();
    desc.iFileSize = static_cast<AkInt64>(file.size());
    // The descriptor points into this hook, so the hook has to outlive the engine and neither
    // vector may be refilled while files are open.
    desc.hFile = &file;
    desc.deviceID = m_uDevice;
    return AK_Success;
  }

  // Filled in by StartBenchEngine once the device exists; Serve copies it into each descriptor, so
  // it must be set before the bank is loaded.
  AkDeviceID m_uDevice = AK_INVALID_DEVICE_ID;
  std::vector<uint8_t> m_lBank;
  std::vector<uint8_t> m_lClip;
};

// 32 looping voices playing, through SDL's dummy driver unless renderPerCall.
void StartBenchEngine(CMemoryHook& hook, bool renderPerCall)
{
  // Must be set before the engine opens its output; the final 1 replaces a driver already chosen
  // in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<int16_t> samples(48000);
  // One second of a sawtooth from -10000 to 9999, inside the int16 range: sample 540 is 9980 and
  // sample 541 wraps to -9983.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  WriteWaveClip(samples.data(), samples.size(), 1, 48000, hook.m_lClip);
  CSoundBankData bank;
  // The ids tie the setup together: event 3 plays sound 2, which uses clip 1; the sends name buses
  // 100 and 101, and the curve follows parameter 7.
  bank.m_uId = 1;
  bank.m_lMedia = {1};
  bank.m_lBuses = {{100, -6.0f, 120, 0.45f}, {101, -8.0f, 60, 0.3f}};
  CSoundBankSound loop;
  loop.m_uId = 2;
  loop.m_uClip = 1;
  loop.m_uLoops = 0;
  loop.m_fAttenuationStart = 1000.0f;
  loop.m_fMaxRadius = 6000.0f;
  loop.m_lBindings = {{7, {{0.0f, 0.0f}, {1.0f, -6.0f}}}};
  bank.m_lSounds = {loop};
  CSoundBankEvent play;
  play.m_uId = 3;
  play.m_lActions = {{SoundAction_Play, 2, 0, 0.0f, 0.0f}};
  bank.m_lEvents = {play};
  WriteSoundBank(bank, hook.m_lBank);

  AkMemSettings memory;
  AK::MemoryMgr::Init(&memory);
  AkStreamMgrSettings stream;
  AK::StreamMgr::Create(stream);
  // The resolver and device are in place before LoadBank, which reads through them.
  AK::StreamMgr::SetFileLocationResolver(&hook);
  AkDeviceSettings device;
  hook.m_uDevice = AK::StreamMgr::CreateDevice(device, &hook);
  AkInitSettings init;
  AkPlatformInitSettings platform;
  platform.bRenderPerCall = renderPerCall;
  AK::SoundEngine::Init(&init, &platform);
  AK::SoundEngine::RegisterGameObj(0, "listener");
  AkGameObjectID listener = 0;
  AK::SoundEngine::SetDefaultListeners(&listener, 1);
  AkBankID id = 0;
  AK::SoundEngine::LoadBank("bench", AK_INVALID_POOL_ID, id);
  for (AkGameObjectID object = 10; object < 42; ++object)
  {
    AK::SoundEngine::RegisterGameObj(object, "voice");
    AkSoundPosition position;
    float f = static_cast<float>(object);
    // Measured from the origin, distances run from about 2270 to 5440 units, between the
    // attenuation start of 1000 and the maximum radius of 6000, so each voice is attenuated yet in
    // range.
    position.SetPosition(300.0f * (f - 26.0f), 100.0f, 1000.0f + 50.0f * f);
    AK::SoundEngine::SetPosition(object, position);
    AkAuxSendValue sends[2] = {{0, 100, 0.5f}, {0, 101, 0.25f}};
    AK::SoundEngine::SetGameObjectAuxSendValues(object, sends, 2);
    // 0.5 falls between the curve's two points, so it has to be evaluated between them.
    AK::SoundEngine::SetRTPCValue(7, 0.5f, object);
    AK::SoundEngine::PostEvent(3, object);
  }
}

// Takes the engine down before the streaming and memory managers it runs on. The library may call
// a benchmark function several times, so each run needs this full teardown.
void StopBenchEngine()
{
  AK::MusicEngine::Term();
  AK::SoundEngine::Term();
  AK::IAkStreamMgr::Get()->Destroy();
  AK::MemoryMgr::Term();
}

void BM_SoundMixFrame32Voices(benchmark::State& state)
{
  CMemoryHook hook;
  StartBenchEngine(hook, true);
  for (auto _ : state)
    AK::SoundEngine::RenderAudio();
  // Read while the engine is still up; it shows whether all 32 voices were really being mixed.
  state.counters["voices"] = AK::SoundEngine::Query::GetVoiceCount();
  state.SetItemsProcessed(state.iterations());
  StopBenchEngine();
}
BENCHMARK(BM_SoundMixFrame32Voices)->Unit(benchmark::kMicrosecond);

void BM_SoundMainThreadSleeps300ms(benchmark::State& state)
{
  CMemoryHook hook;
  StartBenchEngine(hook, false);
  // The queue is full before the stall starts.
  for (int i = 0; i < 100 && AK::SoundEngine::GetRenderedFrames() < 8; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  AkUInt32 frames = 0;
  uint64_t silent = 0;
  double seconds = 0.0;
  for (auto _ : state)
  {
    // Both counters keep running from engine start, so only their growth across the sleep counts.
    AkUInt32 frames0 = AK::SoundEngine::GetRenderedFrames();
    uint64_t silent0 = Sys_SoundSilentSamples();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The sleep can overrun 300 ms, so the measured time sets the expected frame count: 0.3 s at
    // 48000 Hz is about 14.1 frames of 1024 samples.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += AK::SoundEngine::GetRenderedFrames() - frames0;
    silent += Sys_SoundSilentSamples() - silent0;
  }
  state.counters["frames_mixed"] = frames;
  state.counters["silent_samples"] = static_cast<double>(silent);
  printf("sound stall: %u frames mixed while the main thread slept %.0f ms (%.1f for real time), %llu silent samples "
         "on the %s driver\n",
         frames, seconds * 1000.0, seconds * AK::SoundEngine::kSampleRate / AK::SoundEngine::kSamplesPerFrame,
         static_cast<unsigned long long>(silent), Sys_SoundOutputDriver().c_str());
  StopBenchEngine();
}
// A sleeping thread uses almost no CPU time, so wall time is reported and the count is fixed at
// one stall.
BENCHMARK(BM_SoundMainThreadSleeps300ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
