// Sound banks from outside bytes: the reader, and what the engine then does
// with what it accepted (containers, actions, clips, one mixed frame).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Vantro/Platform/SoundBank.h"
#include "Vantro/Platform/SoundEngine.h"

namespace
{
using namespace AK::StreamMgr;

// Serves the input as the bank "fuzz.bnk" and one short clip for every file id.
class CMemoryHook : public IAkFileLocationResolver, public IAkIOHookBlocking
{
public:
  // Every id leads to the same clip. The descriptor borrows a pointer to the vector, so Close has
  // nothing to free.
  AKRESULT Open(AkFileID, AkOpenMode, AkFileSystemFlags*, bool& sync, AkFileDesc& desc) override
  {
    sync = true;
    desc = AkFileDesc();
    desc.iFileSize = static_cast<AkInt64>(m_lClip.size());
    desc.hFile = &m_lClip;
    desc.deviceID = m_uDevice;
    return AK_Success;
  }
  // The name is not looked at: any read gets the current input, and a write, or an open before a
  // bank is set, fails.
  AKRESULT Open(const AkOSChar*, AkOpenMode mode, AkFileSystemFlags*, bool& sync, AkFileDesc& desc) override
  {
    if (mode != AK_OpenModeRead || !m_pBank)
      return AK_Fail;
    sync = true;
    desc = AkFileDesc();
    desc.iFileSize = static_cast<AkInt64>(m_pBank->size());
    desc.hFile = const_cast<std::vector<uint8_t>*>(m_pBank);
    desc.deviceID = m_uDevice;
    return AK_Success;
  }
  AKRESULT Close(AkFileDesc&) override { return AK_Success; }
  AkUInt32 GetBlockSize(AkFileDesc&) override { return 1; }
  void GetDeviceDesc(AkDeviceDesc&) override {}
  AkUInt32 GetDeviceData() override { return 0; }
  // A request is met whole or refused: with a 10-byte file, 4 bytes at position 8 would end at 12,
  // so nothing is copied.
  AKRESULT Read(AkFileDesc& desc, const AkIoHeuristics&, void* buffer, AkIOTransferInfo& transfer) override
  {
    const std::vector<uint8_t>& file = *static_cast<const std::vector<uint8_t>*>(desc.hFile);
    if (transfer.uFilePosition + transfer.uRequestedSize > file.size())
      return AK_Fail;
    memcpy(buffer, file.data() + transfer.uFilePosition, transfer.uRequestedSize);
    return AK_Success;
  }
  AKRESULT Write(AkFileDesc&, const AkIoHeuristics&, void*, AkIOTransferInfo&) override { return AK_Fail; }

  AkDeviceID m_uDevice = AK_INVALID_DEVICE_ID;
  // Borrowed from the running input, which sets it anew before its LoadBank.
  const std::vector<uint8_t>* m_pBank = nullptr;
  std::vector<uint8_t> m_lClip;
};

CMemoryHook s_Hook;

bool StartEngine()
{
  // Must be set before the sound engine starts, so that SDL needs no real audio device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AkMemSettings memory;
  AK::MemoryMgr::Init(&memory);
  AkStreamMgrSettings stream;
  AK::StreamMgr::Create(stream);
  AK::StreamMgr::SetFileLocationResolver(&s_Hook);
  AkDeviceSettings device;
  // Both Open methods stamp this id into their descriptors, so it has to be stored before anything
  // is opened.
  s_Hook.m_uDevice = AK::StreamMgr::CreateDevice(device, &s_Hook);
  // 300 samples at 48000 a second last 6.25 ms.
  std::vector<int16_t> samples(300, 1000);
  WriteWaveClip(samples.data(), samples.size(), 1, 48000, s_Hook.m_lClip);
  AkInitSettings init;
  AkPlatformInitSettings platform;
  platform.bRenderPerCall = true;
  AK::SoundEngine::Init(&init, &platform);
  AK::SoundEngine::RegisterGameObj(0, "listener");
  AkGameObjectID listener = 0;
  AK::SoundEngine::SetDefaultListeners(&listener, 1);
  AK::SoundEngine::RegisterGameObj(5, "object");
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Runs once per process; later inputs share the engine, hence the unload and stop at the end of
  // a run.
  static bool s_bStarted = StartEngine();
  (void)s_bStarted;
  CSoundBankData bank;
  std::string error;
  if (!ReadSoundBank(data, size, bank, error))
  {
    // A refused bank must come with a reason.
    if (error.empty())
      abort();
    return 0;
  }
  std::vector<uint8_t> bytes(data, data + size);
  s_Hook.m_pBank = &bytes;
  AkBankID id = 0;
  // The engine may still refuse a bank that the reader took; that is no failure.
  if (AK::SoundEngine::LoadBank("fuzz", AK_INVALID_POOL_ID, id) != AK_Success)
    return 0;
  for (const CSoundBankEvent& event : bank.m_lEvents)
    AK::SoundEngine::PostEvent(event.m_uId, 5);
  AK::SoundEngine::RenderAudio();
  AK::SoundEngine::UnloadBank(id);
  AK::SoundEngine::StopAll();
  // Another render after the unload and stop, while the input's copy is still alive.
  AK::SoundEngine::RenderAudio();
  return 0;
}
