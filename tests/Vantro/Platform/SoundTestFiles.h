#pragma once
// Sound-engine test helpers: a blocking file hook over a folder, the
// program's start-up order with one frame mixed per RenderAudio, and banks,
// clips and captures as bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../TestEnv.h"
#include "../TestTemp.h"
#include "Vantro/Platform/SoundBank.h"
#include "Vantro/Platform/SoundEngine.h"

class CSoundTestHook : public AK::StreamMgr::IAkFileLocationResolver, public AK::StreamMgr::IAkIOHookBlocking
{
public:
  explicit CSoundTestHook(std::string folder) : m_sFolder(std::move(folder)) {}

  AKRESULT Open(AkFileID fileID, AK::StreamMgr::AkOpenMode mode, AK::StreamMgr::AkFileSystemFlags* flags, bool& sync,
                AK::StreamMgr::AkFileDesc& desc) override
  {
    std::u16string name;
    for (char c : std::to_string(fileID) + ".wem")
      name.push_back(static_cast<char16_t>(c));
    return Open(name.c_str(), mode, flags, sync, desc);
  }
  AKRESULT Open(const AkOSChar* name, AK::StreamMgr::AkOpenMode mode, AK::StreamMgr::AkFileSystemFlags*, bool& sync,
                AK::StreamMgr::AkFileDesc& desc) override
  {
    sync = true;
    std::string path = m_sFolder + "/";
    for (const AkOSChar* p = name; *p; ++p)
      path += static_cast<char>(*p);
    m_lOpened.push_back(path.substr(m_sFolder.size() + 1));
    FILE* file = fopen(path.c_str(), mode == AK::StreamMgr::AK_OpenModeRead ? "rb" : "w+b");
    if (!file)
      return AK_Fail;
    desc = AK::StreamMgr::AkFileDesc();
    fseek(file, 0, SEEK_END);
    desc.iFileSize = ftell(file);
    desc.hFile = file;
    desc.deviceID = m_uDevice;
    // Marks the file whose reads fail, as a file cut after its open would,
    // and the one whose first read takes long, as a slow disc would.
    desc.pCustomParam = m_lOpened.back() == m_sFailReadsOf ? this : nullptr;
    desc.uCustomParamSize = m_lOpened.back() == m_sSlowReadsOf ? 1 : 0;
    ++m_iOpens;
    return AK_Success;
  }
  AKRESULT Close(AK::StreamMgr::AkFileDesc& desc) override
  {
    fclose(static_cast<FILE*>(desc.hFile));
    ++m_iCloses;
    return AK_Success;
  }
  AkUInt32 GetBlockSize(AK::StreamMgr::AkFileDesc&) override { return 1; }
  void GetDeviceDesc(AK::StreamMgr::AkDeviceDesc&) override {}
  AkUInt32 GetDeviceData() override { return 0; }
  AKRESULT Read(AK::StreamMgr::AkFileDesc& desc, const AK::StreamMgr::AkIoHeuristics&, void* buffer,
                AK::StreamMgr::AkIOTransferInfo& transfer) override
  {
    FILE* file = static_cast<FILE*>(desc.hFile);
    if (desc.uCustomParamSize == 1 && transfer.uFilePosition == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(m_iSlowReadMs));
    fseek(file, static_cast<long>(transfer.uFilePosition), SEEK_SET);
    size_t read = fread(buffer, 1, transfer.uRequestedSize, file);
    return desc.pCustomParam || read != transfer.uRequestedSize ? AK_Fail : AK_Success;
  }
  AKRESULT Write(AK::StreamMgr::AkFileDesc& desc, const AK::StreamMgr::AkIoHeuristics&, void* data,
                 AK::StreamMgr::AkIOTransferInfo& transfer) override
  {
    FILE* file = static_cast<FILE*>(desc.hFile);
    fseek(file, static_cast<long>(transfer.uFilePosition), SEEK_SET);
    fwrite(data, 1, transfer.uRequestedSize, file);
    return m_bFailWrites ? AK_Fail : AK_Success;
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) const
  {
    FILE* file = fopen((m_sFolder + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }

  std::string m_sFolder;
  AkDeviceID m_uDevice = AK_INVALID_DEVICE_ID;
  std::vector<std::string> m_lOpened;
  int m_iOpens = 0;
  int m_iCloses = 0;
  std::string m_sFailReadsOf;
  std::string m_sSlowReadsOf;
  int m_iSlowReadMs = 0;
  bool m_bFailWrites = false;
};

// The program's start-up order; answers the step that failed, or "".
inline std::string StartSoundEngine(CSoundTestHook& hook, bool renderPerCall = true)
{
  using namespace AK;
  AkMemSettings memory;
  memory.uMaxNumPools = 20;
  if (MemoryMgr::Init(&memory) != AK_Success)
    return "memory";
  AkStreamMgrSettings streamSettings;
  StreamMgr::GetDefaultSettings(streamSettings);
  if (!StreamMgr::Create(streamSettings))
    return "stream";
  StreamMgr::SetFileLocationResolver(&hook);
  AkDeviceSettings device;
  StreamMgr::GetDefaultDeviceSettings(device);
  device.bUseStreamCache = true;
  hook.m_uDevice = StreamMgr::CreateDevice(device, &hook);
  AkInitSettings init;
  SoundEngine::GetDefaultInitSettings(init);
  init.uDefaultPoolSize = 0x800000;
  AkPlatformInitSettings platform;
  SoundEngine::GetDefaultPlatformInitSettings(platform);
  platform.uLEngineDefaultPoolSize = 0x400000;
  platform.bRenderPerCall = renderPerCall;
  if (SoundEngine::Init(&init, &platform) != AK_Success)
    return "sound";
  AkMusicSettings music;
  MusicEngine::GetDefaultInitSettings(music);
  if (MusicEngine::Init(&music) != AK_Success)
    return "music";
  if (StreamMgr::SetCurrentLanguage(u"English(US)") != AK_Success)
    return "language";
  if (SoundEngine::RegisterGameObj(0, "listener") != AK_Success)
    return "listener";
  AkGameObjectID listener = 0;
  if (SoundEngine::SetDefaultListeners(&listener, 1) != AK_Success)
    return "listeners";
  return "";
}

inline void StopSoundEngine()
{
  using namespace AK;
  Comm::Term();
  MusicEngine::Term();
  SoundEngine::Term();
  if (IAkStreamMgr::Get())
    IAkStreamMgr::Get()->Destroy();
  MemoryMgr::Term();
}

inline std::u16string Utf16Of(const std::string& text)
{
  std::u16string out;
  for (char c : text)
    out.push_back(static_cast<char16_t>(c));
  return out;
}

// A clip of 48 kHz 16-bit mono (or stereo, interleaved) samples.
inline std::vector<uint8_t> WaveOf(const std::vector<int16_t>& samples, uint32_t channels = 1, uint32_t rate = 48000)
{
  std::vector<uint8_t> bytes;
  WriteWaveClip(samples.data(), samples.size() / channels, channels, rate, bytes);
  return bytes;
}

inline std::vector<uint8_t> BankOf(const CSoundBankData& bank)
{
  std::vector<uint8_t> bytes;
  WriteSoundBank(bank, bytes);
  return bytes;
}

inline CSoundBankSound ClipSound(uint32_t id, uint32_t clip, float volumeDb = 0.0f, uint32_t loops = 1,
                                 float attenuationStart = 0.0f, float maxRadius = 0.0f)
{
  CSoundBankSound sound;
  sound.m_uId = id;
  sound.m_uClip = clip;
  sound.m_fVolumeDb = volumeDb;
  sound.m_uLoops = loops;
  sound.m_fAttenuationStart = attenuationStart;
  sound.m_fMaxRadius = maxRadius;
  return sound;
}

inline CSoundBankEvent PlayEvent(uint32_t id, uint32_t sound)
{
  CSoundBankEvent event;
  event.m_uId = id;
  event.m_lActions.push_back(CSoundBankAction{SoundAction_Play, sound, 0, 0.0f, 0.0f});
  return event;
}

// The samples of a capture file (after its 68-byte header), interleaved stereo.
inline std::vector<int16_t> CaptureSamples(const std::string& path)
{
  std::string wave = CTestTempDir::ReadFile(path);
  std::vector<int16_t> samples;
  if (wave.size() < 68)
    return samples;
  samples.resize((wave.size() - 68) / 2);
  memcpy(samples.data(), wave.data() + 68, samples.size() * 2);
  return samples;
}

// Every test mixes into SDL's dummy driver unless it says otherwise.
class CSoundTestFixture : public testing::Test
{
protected:
  void TearDown() override
  {
    AK::SetFailPoint(AK::AkFailPoint::None);
    StopSoundEngine();
    EXPECT_FALSE(AK::MemoryMgr::IsInitialized());
  }
  void Start(bool renderPerCall = true) { ASSERT_EQ(StartSoundEngine(m_Hook, renderPerCall), ""); }
  // Loads a bank written into the hook's folder as name + ".bnk".
  void LoadBank(const std::string& name, const CSoundBankData& bank)
  {
    m_Hook.Put(name + ".bnk", BankOf(bank));
    AkBankID id = 0;
    ASSERT_EQ(AK::SoundEngine::LoadBank(name.c_str(), AK_INVALID_POOL_ID, id), AK_Success);
    EXPECT_EQ(id, bank.m_uId);
  }

  CTestEnv m_AudioDriver{"SDL_AUDIODRIVER", "dummy"};
  CTestTempDir m_Dir;
  CSoundTestHook m_Hook{m_Dir.Path()};
};
