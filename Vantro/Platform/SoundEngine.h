#pragma once
// Our sound engine, in the shape the program's sound code is written against:
// a memory manager with pools, a stream manager that reaches files only
// through the program's blocking file hook, the sound engine (game objects,
// listeners, outputs, events and playing ids, positions, game parameters, aux
// sends, output capture, queries), the music engine and the remote
// connection, which is not offered.
//
// Banks (Vantro/Platform/SoundBank.h) come through the stream manager and
// bring events, sounds, buses, game parameters and switch and state groups;
// their clips are the files "N.wem" (PCM WAV or Ogg Vorbis) that the output
// layer decodes. A posted event runs its actions; its playing id lives while
// one of its voices plays. The engine mixes in frames of 1024 samples at
// 48 kHz: per voice a gain from its volume, its game parameters and its
// distance from the listener, a stereo pan from its direction, and wet gains
// into the aux buses of its object's sends. Every mixed frame goes to the
// output capture and to the audio device (Vantro/Platform/SoundOutput.h).
// With an audio output the engine mixes on a thread of its own, which keeps
// the device's queue full whatever the calling threads do; end-of-event
// callbacks then come from that thread. All calls may come from any thread.

#include <cstddef>
#include <cstdint>

using AkUInt8 = uint8_t;
using AkUInt16 = uint16_t;
using AkUInt32 = uint32_t;
using AkUInt64 = uint64_t;
using AkInt32 = int32_t;
using AkInt64 = int64_t;
using AkReal32 = float;
using AkUniqueID = uint32_t;
using AkPlayingID = uint32_t;
using AkGameObjectID = uint64_t;
using AkRtpcID = uint32_t;
using AkRtpcValue = float;
using AkAuxBusID = uint32_t;
using AkMemPoolId = int32_t;
using AkDeviceID = uint32_t;
using AkFileID = uint32_t;
using AkTimeMs = int32_t;
using AkOutputDeviceID = uint64_t;
using AkPriority = int8_t;
using AkBankID = uint32_t;
using AkSwitchGroupID = uint32_t;
using AkSwitchStateID = uint32_t;
using AkStateGroupID = uint32_t;
using AkStateID = uint32_t;
// File and language names are UTF-16, as the program's file hook expects.
using AkOSChar = char16_t;
using AkUtf16 = char16_t;

constexpr AkGameObjectID AK_INVALID_GAME_OBJECT = ~0ull;
constexpr AkPlayingID AK_INVALID_PLAYING_ID = 0;
constexpr AkUniqueID AK_INVALID_UNIQUE_ID = 0;
constexpr AkMemPoolId AK_INVALID_POOL_ID = -1;
constexpr AkDeviceID AK_INVALID_DEVICE_ID = ~0u;
constexpr AkUInt32 AK_MAX_AUX_PER_OBJ = 4;
constexpr AkUInt32 AK_MONITOR_DEVICENAME_MAXLENGTH = 64;
constexpr AkUInt32 AK_SCHEDULER_BLOCKING = 1;
constexpr AkUInt32 AK_SCHEDULER_DEFERRED_LINED_UP = 2;

enum AKRESULT
{
  AK_NotImplemented = 0,
  AK_Success = 1,
  AK_Fail = 2,
  AK_IDNotFound = 3,
  AK_InvalidParameter = 4,
  AK_InsufficientMemory = 5,
  AK_NotInitialized = 6,
  AK_AlreadyInitialized = 7,
  AK_FileNotFound = 8,
  AK_InvalidFile = 9,
  AK_BankReadError = 10,
  AK_BankAlreadyLoaded = 11,
};

struct AkVector
{
  AkReal32 X = 0.0f;
  AkReal32 Y = 0.0f;
  AkReal32 Z = 0.0f;
};

// A position with its front and top orientation vectors.
class AkTransform
{
public:
  const AkVector& Position() const { return m_Position; }
  const AkVector& OrientationFront() const { return m_Front; }
  const AkVector& OrientationTop() const { return m_Top; }
  void SetPosition(const AkVector& position) { m_Position = position; }
  void SetPosition(AkReal32 x, AkReal32 y, AkReal32 z) { m_Position = AkVector{x, y, z}; }
  void SetOrientation(const AkVector& front, const AkVector& top)
  {
    m_Front = front;
    m_Top = top;
  }
  void Set(const AkVector& position, const AkVector& front, const AkVector& top)
  {
    m_Position = position;
    SetOrientation(front, top);
  }

private:
  AkVector m_Position;
  AkVector m_Front{0.0f, 0.0f, 1.0f};
  AkVector m_Top{0.0f, 1.0f, 0.0f};
};
using AkSoundPosition = AkTransform;

struct AkAuxSendValue
{
  AkGameObjectID listenerID = 0;
  AkAuxBusID auxBusID = 0;
  AkReal32 fControlValue = 0.0f;
};

enum AkCurveInterpolation
{
  AkCurveInterpolation_Linear = 4,
};

enum AkRTPCValue_type
{
  AkRTPCValue_Default,
  AkRTPCValue_Global,
  AkRTPCValue_GameObject,
  AkRTPCValue_PlayingID,
  AkRTPCValue_Unavailable,
};

// Event callbacks: only the end of an event is reported.
enum AkCallbackType
{
  AK_EndOfEvent = 0x1,
};
struct AkEventCallbackInfo
{
  void* pCookie = nullptr;
  AkGameObjectID gameObjID = AK_INVALID_GAME_OBJECT;
  AkPlayingID playingID = AK_INVALID_PLAYING_ID;
  AkUniqueID eventID = AK_INVALID_UNIQUE_ID;
};
using AkCallbackFunc = void (*)(AkCallbackType type, AkEventCallbackInfo* info);
struct AkExternalSourceInfo;

// The ids of GetActiveGameObjects; its storage comes from the default pool
// and is given back with AK::MemoryMgr::Free(g_DefaultPoolId, list.Data()).
struct AkGameObjectsList
{
  AkUInt32 Length() const { return m_uLength; }
  AkGameObjectID* Data() const { return m_pItems; }
  AkGameObjectID& operator[](AkUInt32 index) const { return m_pItems[index]; }

  AkGameObjectID* m_pItems = nullptr;
  AkUInt32 m_uLength = 0;
};

// The memory hooks are the program's: blocks of the pools come from the
// allocation hook, blocks of kLargeBlockSize and more from the page hooks
// (reserved and committed together, released whole). Null uses the C
// library and, for pages, the allocation hook.
struct AkMemSettings
{
  AkUInt32 uMaxNumPools = 20;
  void* (*pfAllocHook)(size_t size) = nullptr;
  void (*pfFreeHook)(void* address) = nullptr;
  void* (*pfVirtualAllocHook)(void* address, size_t size, AkUInt32 allocationType, AkUInt32 protection) = nullptr;
  void (*pfVirtualFreeHook)(void* address, size_t size, AkUInt32 freeType) = nullptr;
};
// The page-hook arguments, as the platform's virtual memory takes them.
constexpr AkUInt32 AK_MEM_COMMIT = 0x1000;
constexpr AkUInt32 AK_MEM_RESERVE = 0x2000;
constexpr AkUInt32 AK_MEM_RELEASE = 0x8000;
constexpr AkUInt32 AK_PAGE_READWRITE = 0x04;
constexpr size_t kLargeBlockSize = 64 * 1024;

struct AkStreamMgrSettings
{
  AkUInt32 uMemorySize = 64 * 1024;
};

struct AkDeviceSettings
{
  AkUInt32 uSchedulerTypeFlags = AK_SCHEDULER_BLOCKING;
  AkUInt32 uGranularity = 16 * 1024;
  bool bUseStreamCache = false;
};

struct AkInitSettings
{
  AkUInt32 uDefaultPoolSize = 16 * 1024 * 1024;
  AkUInt32 uMaxNumPaths = 255;
  AkUInt32 uNumSamplesPerFrame = 1024;
};

struct AkPlatformInitSettings
{
  AkUInt32 uLEngineDefaultPoolSize = 16 * 1024 * 1024;
  AkUInt32 uSampleRate = 48000;
  // Off (the game): the engine's mixer thread mixes as many frames as the
  // audio device takes, and RenderAudio mixes nothing. On: every RenderAudio
  // mixes exactly one frame and the device gets none, so tests and offline
  // renders drive the mixer frame by frame.
  bool bRenderPerCall = false;
};

struct AkMusicSettings
{
  AkReal32 fStreamingLookAheadRatio = 1.0f;
};

struct AkCommSettings
{
  struct Ports
  {
    AkUInt16 uDiscoveryBroadcast = 24024;
    AkUInt16 uCommand = 24025;
    AkUInt16 uNotification = 24026;
  };
  Ports ports;
  bool bInitSystemLib = true;
  char szAppNetworkName[64] = {};
};

// An output of the engine: its device type by the id of its name ("System"
// is the main output, "Wwise_Motion" the pad's vibration).
struct AkOutputSettings
{
  AkUniqueID audioDeviceShareset = 0;
  AkUInt32 idDevice = 0;
};

// The pools SoundEngine::Init made; AK_INVALID_POOL_ID while it is not running.
extern AkMemPoolId g_DefaultPoolId;
extern AkMemPoolId g_LEngineDefaultPoolId;

namespace AK
{
// Points where the engine can be made to fail on purpose (for tests of the
// program's start-up failures). While a point is set, every call at that
// point fails as if the engine had refused it.
enum class AkFailPoint
{
  None,
  MemoryMgrInit,
  StreamMgrCreate,
  CreateDevice,
  SoundEngineInit,
  MusicEngineInit,
  RegisterGameObj,
  AddOutput,
  StartOutputCapture,
};
void SetFailPoint(AkFailPoint point);

// Mixing limits.
constexpr AkUInt32 kMaxVoices = 256;
constexpr AkUInt32 kMaxSamplesPerFrame = 4096;

namespace MemoryMgr
{
AKRESULT Init(const AkMemSettings* settings);
bool IsInitialized();
// Refused (with a log line) while the stream manager or the sound engine
// still uses the pools.
void Term();
// A pool of size bytes; AK_INVALID_POOL_ID when the pool table is full.
AkMemPoolId CreatePool(void* memory, AkUInt32 size, AkUInt32 blockSize, AkUInt32 attributes);
AKRESULT DestroyPool(AkMemPoolId pool);
AkUInt32 GetNumPools();
// Null when the pool would pass its size.
void* Malloc(AkMemPoolId pool, size_t size);
// AK_Fail for a block of another pool (it is then left alone).
AKRESULT Free(AkMemPoolId pool, void* address);
struct PoolStats
{
  AkUInt32 uReserved = 0;
  AkUInt32 uUsed = 0;
  AkUInt32 uAllocs = 0;
  AkUInt32 uFrees = 0;
};
AKRESULT GetPoolStats(AkMemPoolId pool, PoolStats& out);
} // namespace MemoryMgr

// The stream manager object; Destroy ends it (refused while the sound engine runs).
class IAkStreamMgr
{
public:
  static IAkStreamMgr* Get();
  virtual void Destroy() = 0;

protected:
  virtual ~IAkStreamMgr() = default;
};

namespace StreamMgr
{
enum AkOpenMode
{
  AK_OpenModeRead = 0,
  AK_OpenModeWrite = 1,
  AK_OpenModeWriteOvrwr = 2,
  AK_OpenModeReadWrite = 3,
};

struct AkFileSystemFlags
{
  AkUInt32 uCompanyID = 0;
  AkUInt32 uCodecID = 0;
  AkUInt32 uCustomParamSize = 0;
  void* pCustomParam = nullptr;
  bool bIsLanguageSpecific = false;
  AkUInt32 uCacheID = 0;
};

// What an open fills in; the handle and custom parameter are the hook's own.
struct AkFileDesc
{
  AkInt64 iFileSize = 0;
  AkUInt32 uSector = 0;
  AkUInt32 uCustomParamSize = 0;
  void* pCustomParam = nullptr;
  void* hFile = nullptr;
  AkDeviceID deviceID = AK_INVALID_DEVICE_ID;
};

struct AkIoHeuristics
{
  AkReal32 fDeadline = 0.0f;
  AkPriority priority = 50;
};

struct AkIOTransferInfo
{
  AkUInt64 uFilePosition = 0;
  AkUInt32 uBufferSize = 0;
  AkUInt32 uRequestedSize = 0;
};

struct AkDeviceDesc
{
  AkDeviceID deviceID = AK_INVALID_DEVICE_ID;
  bool bCanWrite = false;
  bool bCanRead = false;
  AkUtf16 szDeviceName[AK_MONITOR_DEVICENAME_MAXLENGTH] = {};
  AkUInt32 uStringSize = 0;
};

class IAkFileLocationResolver
{
public:
  virtual ~IAkFileLocationResolver() = default;
  virtual AKRESULT Open(AkFileID fileID, AkOpenMode openMode, AkFileSystemFlags* flags, bool& io_bSyncOpen,
                        AkFileDesc& out_fileDesc) = 0;
  virtual AKRESULT Open(const AkOSChar* fileName, AkOpenMode openMode, AkFileSystemFlags* flags, bool& io_bSyncOpen,
                        AkFileDesc& out_fileDesc) = 0;
};

class IAkLowLevelIOHook
{
public:
  virtual ~IAkLowLevelIOHook() = default;
  virtual AKRESULT Close(AkFileDesc& fileDesc) = 0;
  virtual AkUInt32 GetBlockSize(AkFileDesc& fileDesc) = 0;
  virtual void GetDeviceDesc(AkDeviceDesc& out_deviceDesc) = 0;
  virtual AkUInt32 GetDeviceData() = 0;
};

// A hook whose reads and writes finish before they return.
class IAkIOHookBlocking : public IAkLowLevelIOHook
{
public:
  virtual AKRESULT Read(AkFileDesc& fileDesc, const AkIoHeuristics& heuristics, void* out_buffer,
                        AkIOTransferInfo& transferInfo) = 0;
  virtual AKRESULT Write(AkFileDesc& fileDesc, const AkIoHeuristics& heuristics, void* data,
                         AkIOTransferInfo& transferInfo) = 0;
};

void GetDefaultSettings(AkStreamMgrSettings& out);
void GetDefaultDeviceSettings(AkDeviceSettings& out);
// Needs the memory manager; null when it is missing or a manager exists.
IAkStreamMgr* Create(const AkStreamMgrSettings& settings);
void SetFileLocationResolver(IAkFileLocationResolver* resolver);
IAkFileLocationResolver* GetFileLocationResolver();
// Only blocking devices are offered: the hook must be an IAkIOHookBlocking
// and the scheduler flag AK_SCHEDULER_BLOCKING. AK_INVALID_DEVICE_ID on failure.
AkDeviceID CreateDevice(const AkDeviceSettings& settings, IAkLowLevelIOHook* hook);
AKRESULT DestroyDevice(AkDeviceID device);
AKRESULT SetCurrentLanguage(const AkOSChar* language);
// "" before any language was set or without a stream manager.
const AkOSChar* GetCurrentLanguage();
} // namespace StreamMgr

namespace SoundEngine
{
enum MultiPositionType
{
  MultiPositionType_SingleSource = 0,
  MultiPositionType_MultiSources = 1,
  MultiPositionType_MultiDirections = 2,
};

constexpr AkUInt32 kSampleRate = 48000;
constexpr AkUInt32 kSamplesPerFrame = 1024;

// The id of a name: the 32-bit FNV-1 hash of its lower-cased bytes.
AkUInt32 GetIDFromString(const char* name);

void GetDefaultInitSettings(AkInitSettings& out);
void GetDefaultPlatformInitSettings(AkPlatformInitSettings& out);
// Needs the memory manager and makes the default and lower-engine pools.
// Opens the audio output; without a device it mixes into nothing, which is
// no failure.
AKRESULT Init(AkInitSettings* settings, AkPlatformInitSettings* platformSettings);
bool IsInitialized();
// Refused while the music engine runs. Ends every playing id, game object
// and bank, and closes the output.
void Term();

// With bRenderPerCall (or without any audio output) mixes one frame: voices
// advance, finished playing ids end, the frame goes to the output capture.
// Otherwise the mixer thread does that for every frame the device takes and
// this call has nothing to do. No frame is mixed while suspended (unless
// suspended with renderAnyway).
AKRESULT RenderAudio(bool allowSyncRender = true);
AKRESULT Suspend(bool renderAnyway = false);
AKRESULT WakeupFromSuspend();
AkUInt32 GetRenderedFrames();

AKRESULT RegisterGameObj(AkGameObjectID gameObject, const char* name = nullptr);
// Ends the object's playing ids.
AKRESULT UnregisterGameObj(AkGameObjectID gameObject);
AKRESULT UnregisterAllGameObj();
AKRESULT SetDefaultListeners(const AkGameObjectID* listeners, AkUInt32 count);

AKRESULT AddOutput(const AkOutputSettings& settings, AkOutputDeviceID* out_deviceID = nullptr,
                   const AkGameObjectID* listeners = nullptr, AkUInt32 listenerCount = 0);
AKRESULT RemoveOutput(AkOutputDeviceID device);

// Reads the bank name + ".bnk" through the stream manager's resolver and
// device, then every clip it lists ("N.wem" by file id) not yet loaded. A
// clip that cannot be opened, read or decoded is reported missing and its
// sounds stay silent; the bank still loads. AK_FileNotFound, AK_BankReadError
// or AK_InvalidFile (with a log line) refuse the bank; AK_BankAlreadyLoaded
// for a bank id already in.
AKRESULT LoadBank(const char* bankName, AkMemPoolId pool, AkBankID& out_bankID);
// Stops the bank's voices and drops what it brought (clips other banks
// still list stay).
AKRESULT UnloadBank(const char* bankName, const void* inMemoryBankPtr = nullptr);
AKRESULT UnloadBank(AkBankID bankID, const void* inMemoryBankPtr = nullptr);
AKRESULT ClearBanks();

// The switch of a group on one object; containers choose by it when they start.
AKRESULT SetSwitch(AkSwitchGroupID group, AkSwitchStateID value, AkGameObjectID gameObject);
// The state of a group for the whole game.
AKRESULT SetState(AkStateGroupID group, AkStateID state);

// A new playing id; 0 when the engine is not running, the object is not
// registered or the event is unknown. An event that starts no voice still
// gets an id, which ends with the next frame.
AkPlayingID PostEvent(AkUniqueID eventID, AkGameObjectID gameObject, AkUInt32 flags = 0,
                      AkCallbackFunc callback = nullptr, void* cookie = nullptr, AkUInt32 externalCount = 0,
                      AkExternalSourceInfo* externalSources = nullptr,
                      AkPlayingID playingID = AK_INVALID_PLAYING_ID);
AkPlayingID PostEvent(const char* eventName, AkGameObjectID gameObject, AkUInt32 flags = 0,
                      AkCallbackFunc callback = nullptr, void* cookie = nullptr);
// Every object when gameObject is AK_INVALID_GAME_OBJECT. At once: the
// playing ids end now.
void StopAll(AkGameObjectID gameObject = AK_INVALID_GAME_OBJECT);
void StopPlayingID(AkPlayingID playingID, AkTimeMs transition = 0,
                   AkCurveInterpolation curve = AkCurveInterpolation_Linear);

AKRESULT SetPosition(AkGameObjectID gameObject, const AkSoundPosition& position);
AKRESULT SetMultiplePositions(AkGameObjectID gameObject, const AkSoundPosition* positions, AkUInt16 count,
                              MultiPositionType type = MultiPositionType_MultiDirections);

// On one object, or the global value when gameObject is AK_INVALID_GAME_OBJECT;
// an object's own value wins over the global one.
AKRESULT SetRTPCValue(AkRtpcID rtpc, AkRtpcValue value, AkGameObjectID gameObject = AK_INVALID_GAME_OBJECT,
                      AkTimeMs transition = 0, AkCurveInterpolation curve = AkCurveInterpolation_Linear,
                      bool bypassInterpolation = false);
AKRESULT SetRTPCValue(const char* rtpcName, AkRtpcValue value, AkGameObjectID gameObject = AK_INVALID_GAME_OBJECT,
                      AkTimeMs transition = 0, AkCurveInterpolation curve = AkCurveInterpolation_Linear,
                      bool bypassInterpolation = false);
// Replaces the object's sends; at most AK_MAX_AUX_PER_OBJ.
AKRESULT SetGameObjectAuxSendValues(AkGameObjectID gameObject, const AkAuxSendValue* values, AkUInt32 count);

// Opens the file through the stream manager's resolver for writing and
// writes a 16-bit stereo WAV of every mixed frame (after the master mix)
// through its device's hook until StopOutputCapture, which completes the
// header and closes it.
AKRESULT StartOutputCapture(const AkOSChar* fileName);
AKRESULT StopOutputCapture();

namespace Query
{
// 0 once the playing id has ended (or never existed).
AkUniqueID GetEventIDFromPlayingID(AkPlayingID playingID);
// The object the playing id plays on; AK_INVALID_GAME_OBJECT once it ended.
AkGameObjectID GetGameObjectFromPlayingID(AkPlayingID playingID);
// With out null only the count; otherwise at most io_count ids, and the count given.
AKRESULT GetPlayingIDsFromGameObject(AkGameObjectID gameObject, AkUInt32& io_count, AkPlayingID* out);
// The objects with at least one playing id, in id order.
AKRESULT GetActiveGameObjects(AkGameObjectsList& out);
AKRESULT GetPosition(AkGameObjectID gameObject, AkSoundPosition& out);
// Every position of the last SetPosition or SetMultiplePositions.
AKRESULT GetPositions(AkGameObjectID gameObject, AkSoundPosition* out, AkUInt16& io_count, MultiPositionType& type);
// The largest radius among the object's playing voices; -1 when none plays.
AkReal32 GetMaxRadius(AkGameObjectID gameObject);
// The object's own value, else the global one (io_type tells which).
AKRESULT GetRTPCValue(AkRtpcID rtpc, AkGameObjectID gameObject, AkPlayingID playingID, AkRtpcValue& out,
                      AkRTPCValue_type& io_type);
AKRESULT GetGameObjectAuxSendValues(AkGameObjectID gameObject, AkAuxSendValue* out, AkUInt32& io_count);
AKRESULT GetDefaultListeners(AkGameObjectID* out, AkUInt32& io_count);
AkUInt32 GetOutputCount();
bool IsOutputCaptureActive();
bool IsSuspended();
// The object's switch of the group (the group's default when never set).
AKRESULT GetSwitch(AkSwitchGroupID group, AkGameObjectID gameObject, AkSwitchStateID& out);
AKRESULT GetState(AkStateGroupID group, AkStateID& out);
AkUInt32 GetVoiceCount();
bool IsBankLoaded(AkBankID bankID);
// Whether frames reach a real audio device (false: mixing into nothing).
bool HasAudioDevice();
} // namespace Query
} // namespace SoundEngine

namespace MusicEngine
{
void GetDefaultInitSettings(AkMusicSettings& out);
// Needs the sound engine.
AKRESULT Init(AkMusicSettings* settings);
bool IsInitialized();
void Term();
} // namespace MusicEngine

// Remote profiling is not offered: Init logs that and answers AK_NotImplemented.
namespace Comm
{
void GetDefaultInitSettings(AkCommSettings& out);
AKRESULT Init(const AkCommSettings& settings);
void Term();
} // namespace Comm
} // namespace AK
