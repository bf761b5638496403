#include "Vantro/Platform/SoundEngine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Vantro/Log.h"

AkMemPoolId g_DefaultPoolId = AK_INVALID_POOL_ID;
AkMemPoolId g_LEngineDefaultPoolId = AK_INVALID_POOL_ID;

namespace
{
using namespace AK;
using namespace AK::StreamMgr;
using namespace AK::SoundEngine;

// Every block carries its pool and size in front of the caller's bytes.
struct CBlockHeader
{
  AkMemPoolId m_iPool;
  uint32_t m_uMagic;
  uint64_t m_uSize;
};
static_assert(sizeof(CBlockHeader) == 16, "keeps the caller's bytes 16-byte aligned");
constexpr uint32_t kBlockMagic = 0x416b4d6d;

struct CPool
{
  bool m_bLive = false;
  AkUInt32 m_uSize = 0;
  AkUInt32 m_uUsed = 0;
  AkUInt32 m_uAllocs = 0;
  AkUInt32 m_uFrees = 0;
  std::unordered_set<CBlockHeader*> m_lBlocks;
};

struct CGameObject
{
  std::string m_sName;
  std::vector<AkTransform> m_lPositions = std::vector<AkTransform>(1);
  MultiPositionType m_eMultiPosition = MultiPositionType_SingleSource;
  std::vector<AkAuxSendValue> m_lAuxSends;
  std::map<AkRtpcID, AkRtpcValue> m_lRtpc;
};

struct CEventDef
{
  AkUInt32 m_uLengthSamples = 0;
  AkReal32 m_fMaxRadius = 0.0f;
};

struct CPlaying
{
  AkUniqueID m_uEvent = 0;
  AkGameObjectID m_uObject = 0;
  AkUInt64 m_uRemaining = 0; // samples; 0 with m_bLoops
  bool m_bLoops = false;
  AkCallbackFunc m_pCallback = nullptr;
  void* m_pCookie = nullptr;
};

struct CCapture
{
  bool m_bActive = false;
  AkFileDesc m_Desc;
  IAkIOHookBlocking* m_pHook = nullptr;
  AkUInt64 m_uDataBytes = 0;
};

// End-of-event callbacks run after the lock is let go, so they may call in.
struct CPendingCallback
{
  AkCallbackFunc m_pCallback;
  AkEventCallbackInfo m_Info;
};

class CStreamMgrObject final : public IAkStreamMgr
{
public:
  void Destroy() override;
};

struct CEngine
{
  // Blocks still held at exit go back, so leak checks see only real leaks.
  ~CEngine()
  {
    for (CPool& pool : m_lPools)
    {
      for (CBlockHeader* block : pool.m_lBlocks)
      {
        if (m_pfFree)
          m_pfFree(block);
        else
          free(block);
      }
    }
  }

  std::recursive_mutex m_Lock;
  AkFailPoint m_eFailPoint = AkFailPoint::None;

  // Memory manager.
  bool m_bMemory = false;
  AkUInt32 m_uMaxPools = 0;
  std::vector<CPool> m_lPools;
  void* (*m_pfAlloc)(size_t) = nullptr;
  void (*m_pfFree)(void*) = nullptr;

  // Stream manager.
  CStreamMgrObject m_StreamMgr;
  bool m_bStreamMgr = false;
  AkMemPoolId m_iStreamPool = AK_INVALID_POOL_ID;
  IAkFileLocationResolver* m_pResolver = nullptr;
  std::vector<IAkIOHookBlocking*> m_lDevices;
  std::u16string m_sLanguage;

  // Sound engine.
  bool m_bSound = false;
  bool m_bSuspended = false;
  bool m_bRenderAnyway = false;
  AkUInt32 m_uFrames = 0;
  AkUInt32 m_uSamplesPerFrame = kSamplesPerFrame;
  std::map<AkGameObjectID, CGameObject> m_lObjects;
  std::vector<AkGameObjectID> m_lListeners;
  std::map<AkOutputDeviceID, AkUniqueID> m_lOutputs;
  AkOutputDeviceID m_uNextOutput = 0;
  std::unordered_map<AkUniqueID, CEventDef> m_lEvents;
  std::map<AkPlayingID, CPlaying> m_lPlaying;
  AkPlayingID m_uNextPlaying = 1;
  std::map<AkRtpcID, AkRtpcValue> m_lGlobalRtpc;
  CCapture m_Capture;

  bool m_bMusic = false;
};

CEngine& Engine()
{
  static CEngine s_Engine;
  return s_Engine;
}

using CLock = std::lock_guard<std::recursive_mutex>;

bool Failing(AkFailPoint point) { return Engine().m_eFailPoint == point; }

void RunCallbacks(const std::vector<CPendingCallback>& callbacks)
{
  for (const CPendingCallback& pending : callbacks)
  {
    AkEventCallbackInfo info = pending.m_Info;
    pending.m_pCallback(AK_EndOfEvent, &info);
  }
}

CPool* LivePool(AkMemPoolId pool)
{
  CEngine& e = Engine();
  if (!e.m_bMemory || pool < 0 || pool >= static_cast<AkMemPoolId>(e.m_lPools.size()))
    return nullptr;
  CPool& p = e.m_lPools[static_cast<size_t>(pool)];
  return p.m_bLive ? &p : nullptr;
}

void* RawAlloc(size_t size)
{
  CEngine& e = Engine();
  return e.m_pfAlloc ? e.m_pfAlloc(size) : malloc(size);
}

void RawFree(void* address)
{
  CEngine& e = Engine();
  if (e.m_pfFree)
    e.m_pfFree(address);
  else
    free(address);
}

AkMemPoolId CreatePoolLocked(AkUInt32 size)
{
  CEngine& e = Engine();
  if (!e.m_bMemory || size == 0)
    return AK_INVALID_POOL_ID;
  for (size_t i = 0; i < e.m_lPools.size(); ++i)
  {
    if (!e.m_lPools[i].m_bLive)
    {
      e.m_lPools[i] = CPool();
      e.m_lPools[i].m_bLive = true;
      e.m_lPools[i].m_uSize = size;
      return static_cast<AkMemPoolId>(i);
    }
  }
  if (e.m_lPools.size() >= e.m_uMaxPools)
    return AK_INVALID_POOL_ID;
  CPool pool;
  pool.m_bLive = true;
  pool.m_uSize = size;
  e.m_lPools.push_back(std::move(pool));
  return static_cast<AkMemPoolId>(e.m_lPools.size() - 1);
}

// What was not freed goes with its pool.
void DestroyPoolLocked(AkMemPoolId id)
{
  CPool* pool = LivePool(id);
  if (!pool)
    return;
  for (CBlockHeader* block : pool->m_lBlocks)
    RawFree(block);
  *pool = CPool();
}

void* MallocLocked(AkMemPoolId id, size_t size)
{
  CPool* pool = LivePool(id);
  if (!pool || size > pool->m_uSize - pool->m_uUsed)
    return nullptr;
  CBlockHeader* block = static_cast<CBlockHeader*>(RawAlloc(sizeof(CBlockHeader) + size));
  if (!block)
    return nullptr;
  block->m_iPool = id;
  block->m_uMagic = kBlockMagic;
  block->m_uSize = size;
  pool->m_lBlocks.insert(block);
  pool->m_uUsed += static_cast<AkUInt32>(size);
  ++pool->m_uAllocs;
  return block + 1;
}

void EndPlaying(std::map<AkPlayingID, CPlaying>::iterator it, std::vector<CPendingCallback>& callbacks)
{
  const CPlaying& playing = it->second;
  if (playing.m_pCallback)
  {
    CPendingCallback pending;
    pending.m_pCallback = playing.m_pCallback;
    pending.m_Info.pCookie = playing.m_pCookie;
    pending.m_Info.gameObjID = playing.m_uObject;
    pending.m_Info.playingID = it->first;
    pending.m_Info.eventID = playing.m_uEvent;
    callbacks.push_back(pending);
  }
  Engine().m_lPlaying.erase(it);
}

void StopObjectLocked(AkGameObjectID object, std::vector<CPendingCallback>& callbacks)
{
  auto& playing = Engine().m_lPlaying;
  for (auto it = playing.begin(); it != playing.end();)
  {
    auto next = std::next(it);
    if (object == AK_INVALID_GAME_OBJECT || it->second.m_uObject == object)
      EndPlaying(it, callbacks);
    it = next;
  }
}

CGameObject* FindObject(AkGameObjectID id)
{
  auto& objects = Engine().m_lObjects;
  auto found = objects.find(id);
  return found == objects.end() ? nullptr : &found->second;
}

// The capture file: a WAVE_FORMAT_EXTENSIBLE header of 68 bytes (a 40-byte
// format record), then 16-bit stereo samples.
constexpr AkUInt32 kCaptureChannels = 2;
constexpr AkUInt32 kCaptureBytesPerSample = 2;
constexpr AkUInt32 kCaptureHeaderSize = 68;

void PutU16(uint8_t* at, uint32_t value)
{
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
  PutU16(at, value & 0xFFFF);
  PutU16(at + 2, value >> 16);
}

void BuildCaptureHeader(uint8_t (&header)[kCaptureHeaderSize], AkUInt64 dataBytes)
{
  uint32_t data = dataBytes > 0xFFFFFFFFull - kCaptureHeaderSize ? 0xFFFFFFFFu - kCaptureHeaderSize : static_cast<uint32_t>(dataBytes);
  uint32_t blockAlign = kCaptureChannels * kCaptureBytesPerSample;
  memset(header, 0, sizeof(header));
  memcpy(header + 0, "RIFF", 4);
  PutU32(header + 4, kCaptureHeaderSize - 8 + data);
  memcpy(header + 8, "WAVE", 4);
  memcpy(header + 12, "fmt ", 4);
  PutU32(header + 16, 40);
  PutU16(header + 20, 0xFFFE);
  PutU16(header + 22, kCaptureChannels);
  PutU32(header + 24, kSampleRate);
  PutU32(header + 28, kSampleRate * blockAlign);
  PutU16(header + 32, blockAlign);
  PutU16(header + 34, kCaptureBytesPerSample * 8);
  PutU16(header + 36, 22);                          // extension size
  PutU16(header + 38, kCaptureBytesPerSample * 8); // valid bits
  PutU32(header + 40, 0x3);                         // front left, front right
  // Sub-format: PCM {00000001-0000-0010-8000-00aa00389b71}.
  static const uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  memcpy(header + 44, kPcmGuid, 16);
  memcpy(header + 60, "data", 4);
  PutU32(header + 64, data);
}

bool CaptureWrite(AkUInt64 position, const void* data, AkUInt32 size)
{
  CCapture& capture = Engine().m_Capture;
  AkIOTransferInfo transfer;
  transfer.uFilePosition = position;
  transfer.uBufferSize = size;
  transfer.uRequestedSize = size;
  AkIoHeuristics heuristics;
  return capture.m_pHook->Write(capture.m_Desc, heuristics, const_cast<void*>(data), transfer) == AK_Success;
}

// Completes the header and closes the file.
void EndCaptureLocked()
{
  CCapture& capture = Engine().m_Capture;
  if (!capture.m_bActive)
    return;
  uint8_t header[kCaptureHeaderSize];
  BuildCaptureHeader(header, capture.m_uDataBytes);
  if (!CaptureWrite(0, header, sizeof(header)))
    LogPrintF("Sound engine: the output capture's header could not be written", true);
  capture.m_pHook->Close(capture.m_Desc);
  capture = CCapture();
}

void CaptureFrameLocked()
{
  CEngine& e = Engine();
  CCapture& capture = e.m_Capture;
  if (!capture.m_bActive)
    return;
  // Nothing is mixed yet: the engine's output is silence.
  static const std::vector<uint8_t> s_Silence(kSamplesPerFrame * kCaptureChannels * kCaptureBytesPerSample, 0);
  AkUInt32 bytes = e.m_uSamplesPerFrame * kCaptureChannels * kCaptureBytesPerSample;
  for (AkUInt32 done = 0; done < bytes;)
  {
    AkUInt32 chunk = bytes - done < s_Silence.size() ? bytes - done : static_cast<AkUInt32>(s_Silence.size());
    if (!CaptureWrite(kCaptureHeaderSize + capture.m_uDataBytes, s_Silence.data(), chunk))
    {
      LogPrintF("Sound engine: output capture stopped, a write failed", true);
      EndCaptureLocked();
      return;
    }
    capture.m_uDataBytes += chunk;
    done += chunk;
  }
}

void TermSoundLocked()
{
  CEngine& e = Engine();
  EndCaptureLocked();
  e.m_lPlaying.clear();
  e.m_lObjects.clear();
  e.m_lListeners.clear();
  e.m_lOutputs.clear();
  e.m_lEvents.clear();
  e.m_lGlobalRtpc.clear();
  DestroyPoolLocked(g_DefaultPoolId);
  DestroyPoolLocked(g_LEngineDefaultPoolId);
  g_DefaultPoolId = AK_INVALID_POOL_ID;
  g_LEngineDefaultPoolId = AK_INVALID_POOL_ID;
  e.m_bSound = false;
  e.m_bSuspended = false;
  e.m_bRenderAnyway = false;
  e.m_uFrames = 0;
}
} // namespace

namespace AK
{
void SetFailPoint(AkFailPoint point)
{
  CLock lock(Engine().m_Lock);
  Engine().m_eFailPoint = point;
}

// ---- Memory manager ----

AKRESULT MemoryMgr::Init(const AkMemSettings* settings)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (e.m_bMemory)
    return AK_AlreadyInitialized;
  if (!settings || settings->uMaxNumPools == 0)
    return AK_InvalidParameter;
  if (Failing(AkFailPoint::MemoryMgrInit))
    return AK_Fail;
  e.m_bMemory = true;
  e.m_uMaxPools = settings->uMaxNumPools;
  e.m_lPools.clear();
  e.m_pfAlloc = settings->pfAllocHook;
  e.m_pfFree = settings->pfFreeHook;
  return AK_Success;
}

bool MemoryMgr::IsInitialized()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_bMemory;
}

void MemoryMgr::Term()
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bMemory)
    return;
  if (e.m_bSound || e.m_bStreamMgr)
  {
    LogPrintF("AK::MemoryMgr::Term refused: the sound engine or the stream manager still runs", true);
    return;
  }
  for (size_t i = 0; i < e.m_lPools.size(); ++i)
    DestroyPoolLocked(static_cast<AkMemPoolId>(i));
  e.m_lPools.clear();
  e.m_bMemory = false;
  e.m_pfAlloc = nullptr;
  e.m_pfFree = nullptr;
}

AkMemPoolId MemoryMgr::CreatePool(void* memory, AkUInt32 size, AkUInt32, AkUInt32)
{
  CLock lock(Engine().m_Lock);
  // Pools on memory the caller provides are not offered.
  if (memory)
    return AK_INVALID_POOL_ID;
  return CreatePoolLocked(size);
}

AKRESULT MemoryMgr::DestroyPool(AkMemPoolId pool)
{
  CLock lock(Engine().m_Lock);
  if (!LivePool(pool))
    return AK_InvalidParameter;
  if (pool == g_DefaultPoolId || pool == g_LEngineDefaultPoolId || pool == Engine().m_iStreamPool)
    return AK_Fail;
  DestroyPoolLocked(pool);
  return AK_Success;
}

AkUInt32 MemoryMgr::GetNumPools()
{
  CLock lock(Engine().m_Lock);
  AkUInt32 count = 0;
  for (const CPool& pool : Engine().m_lPools)
    count += pool.m_bLive ? 1 : 0;
  return count;
}

void* MemoryMgr::Malloc(AkMemPoolId pool, size_t size)
{
  CLock lock(Engine().m_Lock);
  return MallocLocked(pool, size);
}

AKRESULT MemoryMgr::Free(AkMemPoolId id, void* address)
{
  CLock lock(Engine().m_Lock);
  if (!address)
    return AK_Success;
  CPool* pool = LivePool(id);
  if (!pool)
    return AK_InvalidParameter;
  CBlockHeader* block = static_cast<CBlockHeader*>(address) - 1;
  // Only blocks this pool handed out are touched.
  if (pool->m_lBlocks.count(block) == 0)
    return AK_Fail;
  pool->m_lBlocks.erase(block);
  pool->m_uUsed -= static_cast<AkUInt32>(block->m_uSize);
  ++pool->m_uFrees;
  RawFree(block);
  return AK_Success;
}

AKRESULT MemoryMgr::GetPoolStats(AkMemPoolId id, PoolStats& out)
{
  CLock lock(Engine().m_Lock);
  CPool* pool = LivePool(id);
  if (!pool)
    return AK_InvalidParameter;
  out.uReserved = pool->m_uSize;
  out.uUsed = pool->m_uUsed;
  out.uAllocs = pool->m_uAllocs;
  out.uFrees = pool->m_uFrees;
  return AK_Success;
}

// ---- Stream manager ----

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

AkDeviceID StreamMgr::CreateDevice(const AkDeviceSettings& settings, IAkLowLevelIOHook* hook)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bStreamMgr || !hook || Failing(AkFailPoint::CreateDevice))
    return AK_INVALID_DEVICE_ID;
  IAkIOHookBlocking* blocking = dynamic_cast<IAkIOHookBlocking*>(hook);
  if ((settings.uSchedulerTypeFlags & AK_SCHEDULER_BLOCKING) == 0 || !blocking)
    return AK_INVALID_DEVICE_ID;
  e.m_lDevices.push_back(blocking);
  return static_cast<AkDeviceID>(e.m_lDevices.size() - 1);
}

AKRESULT StreamMgr::DestroyDevice(AkDeviceID device)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bStreamMgr || device >= e.m_lDevices.size() || !e.m_lDevices[device])
    return AK_InvalidParameter;
  if (e.m_Capture.m_bActive && e.m_Capture.m_Desc.deviceID == device)
    EndCaptureLocked();
  e.m_lDevices[device] = nullptr;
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
  return Engine().m_sLanguage.c_str();
}
} // namespace AK

void CStreamMgrObject::Destroy()
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bStreamMgr)
    return;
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

namespace AK
{
// ---- Sound engine ----

AkUInt32 SoundEngine::GetIDFromString(const char* name)
{
  if (!name)
    return AK_INVALID_UNIQUE_ID;
  uint32_t hash = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
  {
    hash *= 16777619u;
    hash ^= static_cast<uint32_t>(tolower(*p));
  }
  return hash;
}

void SoundEngine::GetDefaultInitSettings(AkInitSettings& out) { out = AkInitSettings(); }

void SoundEngine::GetDefaultPlatformInitSettings(AkPlatformInitSettings& out) { out = AkPlatformInitSettings(); }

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
      platform.uSampleRate != kSampleRate)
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
  e.m_bSuspended = false;
  e.m_uFrames = 0;
  e.m_uSamplesPerFrame = init.uNumSamplesPerFrame;
  e.m_uNextPlaying = 1;
  e.m_uNextOutput = 0;
  // The main output exists from the start.
  e.m_lOutputs[e.m_uNextOutput++] = GetIDFromString("System");
  return AK_Success;
}

bool SoundEngine::IsInitialized()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_bSound;
}

void SoundEngine::Term()
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return;
  if (e.m_bMusic)
  {
    LogPrintF("AK::SoundEngine::Term refused: the music engine still runs", true);
    return;
  }
  TermSoundLocked();
}

AKRESULT SoundEngine::RenderAudio(bool)
{
  CEngine& e = Engine();
  std::vector<CPendingCallback> callbacks;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_NotInitialized;
    if (e.m_bSuspended && !e.m_bRenderAnyway)
      return AK_Success;
    ++e.m_uFrames;
    for (auto it = e.m_lPlaying.begin(); it != e.m_lPlaying.end();)
    {
      auto next = std::next(it);
      CPlaying& playing = it->second;
      if (!playing.m_bLoops)
      {
        if (playing.m_uRemaining <= e.m_uSamplesPerFrame)
          EndPlaying(it, callbacks);
        else
          playing.m_uRemaining -= e.m_uSamplesPerFrame;
      }
      it = next;
    }
    CaptureFrameLocked();
  }
  RunCallbacks(callbacks);
  return AK_Success;
}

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
  std::vector<CPendingCallback> callbacks;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_NotInitialized;
    if (!FindObject(gameObject))
      return AK_IDNotFound;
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
  std::vector<CPendingCallback> callbacks;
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
  if (type != GetIDFromString("System") && type != GetIDFromString("Wwise_Motion"))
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
  AkOutputDeviceID id = e.m_uNextOutput++;
  e.m_lOutputs[id] = type;
  if (out_deviceID)
    *out_deviceID = id;
  return AK_Success;
}

AKRESULT SoundEngine::RemoveOutput(AkOutputDeviceID device)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  return Engine().m_lOutputs.erase(device) ? AK_Success : AK_IDNotFound;
}

AKRESULT SoundEngine::DefineEvent(AkUniqueID eventID, AkUInt32 lengthSamples, AkReal32 maxRadius)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
  if (eventID == AK_INVALID_UNIQUE_ID)
    return AK_InvalidParameter;
  CEventDef& def = Engine().m_lEvents[eventID];
  def.m_uLengthSamples = lengthSamples;
  def.m_fMaxRadius = maxRadius;
  return AK_Success;
}

void SoundEngine::ClearEvents()
{
  CLock lock(Engine().m_Lock);
  Engine().m_lEvents.clear();
}

AkPlayingID SoundEngine::PostEvent(AkUniqueID eventID, AkGameObjectID gameObject, AkUInt32 flags,
                                   AkCallbackFunc callback, void* cookie, AkUInt32, AkExternalSourceInfo*, AkPlayingID)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound || !FindObject(gameObject))
    return AK_INVALID_PLAYING_ID;
  auto def = e.m_lEvents.find(eventID);
  if (def == e.m_lEvents.end())
    return AK_INVALID_PLAYING_ID;
  AkPlayingID id = e.m_uNextPlaying;
  // Ids wrap after 2^32 - 1 posts; 0 and live ids are skipped.
  while (id == AK_INVALID_PLAYING_ID || e.m_lPlaying.count(id))
    ++id;
  e.m_uNextPlaying = id + 1;
  CPlaying& playing = e.m_lPlaying[id];
  playing.m_uEvent = eventID;
  playing.m_uObject = gameObject;
  playing.m_uRemaining = def->second.m_uLengthSamples;
  playing.m_bLoops = def->second.m_uLengthSamples == 0;
  if ((flags & AK_EndOfEvent) && callback)
  {
    playing.m_pCallback = callback;
    playing.m_pCookie = cookie;
  }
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
  std::vector<CPendingCallback> callbacks;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return;
    StopObjectLocked(gameObject, callbacks);
  }
  RunCallbacks(callbacks);
}

void SoundEngine::StopPlayingID(AkPlayingID playingID, AkTimeMs, AkCurveInterpolation)
{
  CEngine& e = Engine();
  std::vector<CPendingCallback> callbacks;
  {
    CLock lock(e.m_Lock);
    auto found = e.m_lPlaying.find(playingID);
    if (!e.m_bSound || found == e.m_lPlaying.end())
      return;
    EndPlaying(found, callbacks);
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
  if (count > AK_MAX_AUX_PER_OBJ || (count > 0 && !values))
    return AK_InvalidParameter;
  CGameObject* object = FindObject(gameObject);
  if (!object)
    return AK_IDNotFound;
  object->m_lAuxSends.assign(values, values + count);
  return AK_Success;
}

AKRESULT SoundEngine::StartOutputCapture(const AkOSChar* fileName)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (!fileName || !fileName[0])
    return AK_InvalidParameter;
  if (!e.m_bStreamMgr || !e.m_pResolver || Failing(AkFailPoint::StartOutputCapture))
    return AK_Fail;
  // A capture already running ends first.
  EndCaptureLocked();
  AkFileDesc desc;
  bool syncOpen = true;
  if (e.m_pResolver->Open(fileName, AK_OpenModeWriteOvrwr, nullptr, syncOpen, desc) != AK_Success)
    return AK_Fail;
  if (desc.deviceID >= e.m_lDevices.size() || !e.m_lDevices[desc.deviceID])
  {
    // No device of ours can close what the resolver opened.
    LogPrintF("Sound engine: the output capture file was opened on an unknown device", true);
    return AK_Fail;
  }
  CCapture& capture = e.m_Capture;
  capture.m_Desc = desc;
  capture.m_pHook = e.m_lDevices[desc.deviceID];
  capture.m_uDataBytes = 0;
  capture.m_bActive = true;
  uint8_t header[kCaptureHeaderSize];
  BuildCaptureHeader(header, 0);
  if (!CaptureWrite(0, header, sizeof(header)))
  {
    capture.m_pHook->Close(capture.m_Desc);
    capture = CCapture();
    return AK_Fail;
  }
  return AK_Success;
}

AKRESULT SoundEngine::StopOutputCapture()
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_Capture.m_bActive)
    return AK_Fail;
  EndCaptureLocked();
  return AK_Success;
}

// ---- Queries ----

AkUniqueID SoundEngine::Query::GetEventIDFromPlayingID(AkPlayingID playingID)
{
  CLock lock(Engine().m_Lock);
  auto found = Engine().m_lPlaying.find(playingID);
  return found == Engine().m_lPlaying.end() ? AK_INVALID_UNIQUE_ID : found->second.m_uEvent;
}

AKRESULT SoundEngine::Query::GetPlayingIDsFromGameObject(AkGameObjectID gameObject, AkUInt32& io_count,
                                                         AkPlayingID* out)
{
  CLock lock(Engine().m_Lock);
  if (!Engine().m_bSound)
    return AK_NotInitialized;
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
      if (count >= io_count)
        break;
      out[count] = id;
    }
    ++count;
  }
  io_count = count;
  return AK_Success;
}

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
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  AkReal32 radius = -1.0f;
  for (const auto& [id, playing] : e.m_lPlaying)
  {
    if (playing.m_uObject != gameObject)
      continue;
    auto def = e.m_lEvents.find(playing.m_uEvent);
    AkReal32 eventRadius = def == e.m_lEvents.end() ? 0.0f : def->second.m_fMaxRadius;
    if (eventRadius > radius)
      radius = eventRadius;
  }
  return radius;
}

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

// ---- Music engine ----

void MusicEngine::GetDefaultInitSettings(AkMusicSettings& out) { out = AkMusicSettings(); }

AKRESULT MusicEngine::Init(AkMusicSettings*)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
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

AKRESULT Comm::Init(const AkCommSettings&) { return AK_NotImplemented; }

void Comm::Term() {}
} // namespace AK
