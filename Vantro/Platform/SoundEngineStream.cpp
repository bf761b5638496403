// The stream manager: the program's resolver and blocking devices, through
// which the engine reads every bank and clip and writes the capture.
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngineState.h"

namespace AkInternal
{
namespace
{
// Larger files are refused: a sound bank or clip is never that big.
constexpr AkInt64 kMaxFileSize = 512ll * 1024 * 1024;
} // namespace

IAkIOHookBlocking* DeviceHookLocked(AkDeviceID device)
{
  CEngine& e = Engine();
  // Null both for an id past the end and for a device that DestroyDevice has emptied, so callers
  // need only one test.
  return device < e.m_lDevices.size() ? e.m_lDevices[device].m_pHook : nullptr;
}

// Copies the resolver pointer and the device list, so ReadFile can work without the lock while the
// engine's own list changes. Without a stream manager the resolver stays null, and ReadFile then
// returns AK_Fail.
CFileAccess FileAccessLocked()
{
  CEngine& e = Engine();
  CFileAccess files;
  if (e.m_bStreamMgr)
  {
    files.m_pResolver = e.m_pResolver;
    files.m_lDevices = e.m_lDevices;
  }
  return files;
}

// Reads a whole file into out, which is empty after any failure. Whatever error the resolver
// gives, the caller sees AK_FileNotFound. Once the hook is known, each way out closes desc.
AKRESULT ReadFile(const CFileAccess& files, const AkOSChar* name, AkFileID fileID, std::vector<uint8_t>& out)
{
  out.clear();
  if (!files.m_pResolver)
    return AK_Fail;
  AkFileDesc desc;
  AkFileSystemFlags flags;
  bool syncOpen = true;
  AKRESULT opened = name ? files.m_pResolver->Open(name, AK_OpenModeRead, &flags, syncOpen, desc)
                         : files.m_pResolver->Open(fileID, AK_OpenModeRead, &flags, syncOpen, desc);
  if (opened != AK_Success)
    return AK_FileNotFound;
  IAkIOHookBlocking* hook = desc.deviceID < files.m_lDevices.size() ? files.m_lDevices[desc.deviceID].m_pHook : nullptr;
  if (!hook)
  {
    LogPrintF("Sound engine: a file was opened on an unknown device", true);
    return AK_Fail;
  }
  // Tested before the resize, so a negative or huge size does not become an allocation. An empty
  // file is refused too.
  if (desc.iFileSize <= 0 || desc.iFileSize > kMaxFileSize)
  {
    hook->Close(desc);
    return AK_InvalidFile;
  }
  AkUInt32 granularity = files.m_lDevices[desc.deviceID].m_uGranularity;
  if (granularity == 0)
    granularity = 16 * 1024;
  out.resize(static_cast<size_t>(desc.iFileSize));
  AkIoHeuristics heuristics;
  for (size_t done = 0; done < out.size();)
  {
    AkIOTransferInfo transfer;
    transfer.uFilePosition = done;
    // Full granularity until the rest is smaller: 40000 bytes at 16384 are read as 16384, 16384
    // and 7232. A read that reports AK_Success counts as having filled the whole request.
    transfer.uRequestedSize = out.size() - done < granularity ? static_cast<AkUInt32>(out.size() - done) : granularity;
    transfer.uBufferSize = transfer.uRequestedSize;
    if (hook->Read(desc, heuristics, out.data() + done, transfer) != AK_Success)
    {
      hook->Close(desc);
      out.clear();
      return AK_BankReadError;
    }
    done += transfer.uRequestedSize;
  }
  hook->Close(desc);
  return AK_Success;
}

void CStreamMgrObject::Destroy()
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bStreamMgr)
    return;
  // A running engine still reads through the resolver and devices, so the sound engine has to end
  // first. The object itself is a member of CEngine and is not deleted; Get just returns null from
  // here on.
  if (e.m_bSound)
  {
    LogPrintF("AK::IAkStreamMgr::Destroy refused: the sound engine still runs", true);
    return;
  }
  DestroyPoolLocked(e.m_iStreamPool);
  e.m_iStreamPool = AK_INVALID_POOL_ID;
  e.m_bStreamMgr = false;
  e.m_pResolver = nullptr;
  e.m_lDevices.clear();
  e.m_sLanguage.clear();
}
} // namespace AkInternal

using namespace AkInternal;

namespace AK
{
IAkStreamMgr* IAkStreamMgr::Get()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_bStreamMgr ? &Engine().m_StreamMgr : nullptr;
}

void StreamMgr::GetDefaultSettings(AkStreamMgrSettings& out) { out = AkStreamMgrSettings(); }

void StreamMgr::GetDefaultDeviceSettings(AkDeviceSettings& out) { out = AkDeviceSettings(); }

IAkStreamMgr* StreamMgr::Create(const AkStreamMgrSettings& settings)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  // Needs the memory manager, as the pool comes from it, and allows one stream manager at a time.
  // Everything that can fail comes before the first change to the engine, so a null result leaves
  // its state as it was.
  if (!e.m_bMemory || e.m_bStreamMgr || Failing(AkFailPoint::StreamMgrCreate))
    return nullptr;
  AkMemPoolId pool = CreatePoolLocked(settings.uMemorySize);
  if (pool == AK_INVALID_POOL_ID)
    return nullptr;
  e.m_iStreamPool = pool;
  e.m_bStreamMgr = true;
  e.m_pResolver = nullptr;
  e.m_lDevices.clear();
  e.m_sLanguage.clear();
  return &e.m_StreamMgr;
}

void StreamMgr::SetFileLocationResolver(IAkFileLocationResolver* resolver)
{
  CLock lock(Engine().m_Lock);
  if (Engine().m_bStreamMgr)
    Engine().m_pResolver = resolver;
}

IAkFileLocationResolver* StreamMgr::GetFileLocationResolver()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_bStreamMgr ? Engine().m_pResolver : nullptr;
}

// The id is the index in m_lDevices. Only blocking devices are taken: the settings must carry the
// blocking flag and the hook must implement IAkIOHookBlocking, as ReadFile knows no other way to
// read.
AkDeviceID StreamMgr::CreateDevice(const AkDeviceSettings& settings, IAkLowLevelIOHook* hook)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bStreamMgr || !hook || Failing(AkFailPoint::CreateDevice))
    return AK_INVALID_DEVICE_ID;
  IAkIOHookBlocking* blocking = dynamic_cast<IAkIOHookBlocking*>(hook);
  if ((settings.uSchedulerTypeFlags & AK_SCHEDULER_BLOCKING) == 0 || !blocking)
    return AK_INVALID_DEVICE_ID;
  CDevice device;
  device.m_pHook = blocking;
  device.m_uGranularity = settings.uGranularity;
  e.m_lDevices.push_back(device);
  return static_cast<AkDeviceID>(e.m_lDevices.size() - 1);
}

AKRESULT StreamMgr::DestroyDevice(AkDeviceID device)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bStreamMgr || !DeviceHookLocked(device))
    return AK_InvalidParameter;
  // A capture writing through this device is ended while the hook is still listed.
  if (e.m_Capture.m_bActive && e.m_Capture.m_Desc.deviceID == device)
    EndCaptureLocked();
  // The slot is emptied, not erased, so the other ids keep their meaning. After devices 0 and 1,
  // destroying 0 leaves 1 valid and the next device becomes 2. A second destroy of 0 returns
  // AK_InvalidParameter.
  e.m_lDevices[device].m_pHook = nullptr;
  return AK_Success;
}

AKRESULT StreamMgr::SetCurrentLanguage(const AkOSChar* language)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bStreamMgr)
    return AK_NotInitialized;
  if (!language || !language[0])
    return AK_InvalidParameter;
  Engine().m_sLanguage = language;
  return AK_Success;
}

const AkOSChar* StreamMgr::GetCurrentLanguage()
{
  CLock lock(Engine().m_Lock);
  // Points into the engine's own string, so it holds only until the language is set again or the
  // stream manager is created or destroyed. With no language set it is an empty string, not null.
  return Engine().m_sLanguage.c_str();
}
} // namespace AK
