#pragma once
// The sound engine's state, shared by its files (SoundEngine*.cpp) and by
// nothing else. One engine per process, behind one recursive lock; functions
// named ...Locked expect the caller to hold it. The mixer thread takes the
// lock once per frame it mixes, so nothing may hold it for long: files are
// read and decoded without it.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Vantro/Platform/SoundBank.h"
#include "Vantro/Platform/SoundEngine.h"

namespace AkInternal
{
using namespace AK;
using namespace AK::StreamMgr;
using namespace AK::SoundEngine;

// Every block carries its pool and size in front of the caller's bytes.
struct CBlockHeader
{
  AkMemPoolId m_iPool;
  uint32_t m_uMagic; // kBlockMagic or kPageBlockMagic (from the page hooks)
  uint64_t m_uSize;
};
static_assert(sizeof(CBlockHeader) == 16, "keeps the caller's bytes 16-byte aligned");
constexpr uint32_t kBlockMagic = 0x416b4d6d;
constexpr uint32_t kPageBlockMagic = 0x416b5067;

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
  std::map<AkSwitchGroupID, AkSwitchStateID> m_lSwitches;
};

// A decoded clip: 48 kHz interleaved stereo. Missing clips keep their entry
// so the banks that list them can let go of it.
struct CClip
{
  std::vector<int16_t> m_lSamples;
  bool m_bMissing = false;
  uint32_t FrameCount() const { return static_cast<uint32_t>(m_lSamples.size() / 2); }
};

struct CClipEntry
{
  std::shared_ptr<const CClip> m_spClip;
  uint32_t m_uBanks = 0; // banks listing it
};

struct CLoadedBank
{
  std::string m_sName; // as LoadBank was given it
  CSoundBankData m_Data;
};

// An aux bus while mixing: the wet signal of the sends, delayed and fed back.
struct CBusState
{
  AkAuxBusID m_uId = 0;
  float m_fGain = 1.0f;
  uint32_t m_uDelayFrames = 0;
  float m_fFeedback = 0.0f;
  std::vector<float> m_lLine; // m_uDelayFrames stereo frames
  uint32_t m_uLineAt = 0;
  std::vector<float> m_lInput; // one engine frame, stereo
};

constexpr uint32_t kMaxSendsPerVoice = AK_MAX_AUX_PER_OBJ;

struct CVoice
{
  AkPlayingID m_uPlaying = 0;
  AkGameObjectID m_uObject = 0;
  const CSoundBankSound* m_pRoot = nullptr;  // the sound the event played
  const CSoundBankSound* m_pSound = nullptr; // the clip sound chosen under it
  float m_fContainerDb = 0.0f;               // volumes of the containers between them
  std::shared_ptr<const CClip> m_spClip;
  uint32_t m_uFrameAt = 0;
  uint32_t m_uLoopsLeft = 1; // 0: until stopped
  bool m_bStarted = false;   // gains of a previous frame exist
  float m_afGain[2] = {};
  float m_afWet[kMaxSendsPerVoice] = {};
  int m_aiBus[kMaxSendsPerVoice] = {-1, -1, -1, -1};
  uint32_t m_uFadeTotal = 0; // samples of a fade-out to a stop; 0 none
  uint32_t m_uFadeLeft = 0;
  bool m_bDone = false;
};

struct CPlaying
{
  AkUniqueID m_uEvent = 0;
  AkGameObjectID m_uObject = 0;
  uint32_t m_uVoices = 0;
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
using CCallbacks = std::vector<CPendingCallback>;

class CStreamMgrObject final : public IAkStreamMgr
{
public:
  void Destroy() override;
};

struct CDevice
{
  IAkIOHookBlocking* m_pHook = nullptr;
  AkUInt32 m_uGranularity = 0;
};

// What reading a file needs, taken under the lock and used without it (the
// hooks are the program's and live for the whole run).
struct CFileAccess
{
  IAkFileLocationResolver* m_pResolver = nullptr;
  std::vector<CDevice> m_lDevices;
};

struct CEngine
{
  ~CEngine();

  std::recursive_mutex m_Lock;
  AkFailPoint m_eFailPoint = AkFailPoint::None;

  // Memory manager.
  bool m_bMemory = false;
  AkUInt32 m_uMaxPools = 0;
  std::vector<CPool> m_lPools;
  AkMemSettings m_MemSettings;

  // Stream manager.
  CStreamMgrObject m_StreamMgr;
  bool m_bStreamMgr = false;
  AkMemPoolId m_iStreamPool = AK_INVALID_POOL_ID;
  IAkFileLocationResolver* m_pResolver = nullptr;
  std::vector<CDevice> m_lDevices;
  std::u16string m_sLanguage;

  // Sound engine.
  bool m_bSound = false;
  bool m_bSuspended = false;
  bool m_bRenderAnyway = false;
  bool m_bRenderPerCall = false;
  AkUInt32 m_uRun = 0; // counts Init calls, so a load that ran across a restart is dropped
  AkUInt32 m_uFrames = 0;
  AkUInt32 m_uSamplesPerFrame = kSamplesPerFrame;
  std::map<AkGameObjectID, CGameObject> m_lObjects;
  std::vector<AkGameObjectID> m_lListeners;
  std::map<AkOutputDeviceID, AkUniqueID> m_lOutputs;
  AkOutputDeviceID m_uNextOutput = 0;
  std::map<AkPlayingID, CPlaying> m_lPlaying;
  AkPlayingID m_uNextPlaying = 1;
  std::map<AkRtpcID, AkRtpcValue> m_lGlobalRtpc;
  std::map<AkStateGroupID, AkStateID> m_lStates;
  CCapture m_Capture;

  // Banks, in load order, and what they define (a later bank wins an id).
  std::vector<std::unique_ptr<CLoadedBank>> m_lBanks;
  std::unordered_map<AkUniqueID, const CSoundBankEvent*> m_lEvents;
  std::unordered_map<AkUniqueID, const CSoundBankSound*> m_lSounds;
  std::unordered_map<AkUniqueID, const CSoundBankGroup*> m_lGroups;
  std::unordered_map<AkRtpcID, float> m_lParameterDefaults;
  std::map<AkFileID, CClipEntry> m_lClips;

  // Mixing.
  std::vector<CVoice> m_lVoices;
  std::vector<CBusState> m_lBuses;
  std::vector<float> m_lMix;    // one frame, stereo
  std::vector<int16_t> m_lOut;  // the same as 16-bit samples
  std::vector<float> m_lVoiceScratch; // one voice's dry signal of a frame
  bool m_bVoiceLimitLogged = false;
  // Events posted while no loaded bank held them, each logged once.
  std::unordered_set<AkUniqueID> m_lMissingEventsLogged;

  bool m_bMusic = false;

  // The thread that keeps the audio device's queue full (not with
  // bRenderPerCall or without any output). Declared last: it stops first.
  std::mutex m_MixerWaitLock;
  std::condition_variable_any m_MixerWake;
  std::jthread m_Mixer;
};

CEngine& Engine();
using CLock = std::lock_guard<std::recursive_mutex>;
bool Failing(AkFailPoint point);
void RunCallbacks(const CCallbacks& callbacks);
CGameObject* FindObject(AkGameObjectID id);

// Memory (SoundEngineMemory.cpp).
AkMemPoolId CreatePoolLocked(AkUInt32 size);
void DestroyPoolLocked(AkMemPoolId id);
void* MallocLocked(AkMemPoolId id, size_t size);

// Files through the resolver and device hooks (SoundEngineStream.cpp). A
// null name opens by file id.
CFileAccess FileAccessLocked();
AKRESULT ReadFile(const CFileAccess& files, const AkOSChar* name, AkFileID fileID, std::vector<uint8_t>& out);
IAkIOHookBlocking* DeviceHookLocked(AkDeviceID device);

// Banks (SoundEngineBanks.cpp).
void ClearBanksLocked();

// Voices and mixing (SoundEngineMixer.cpp).
void PostActionsLocked(const CSoundBankEvent& event, AkPlayingID playing, AkGameObjectID object, CCallbacks& callbacks);
// Stops the object's voices (every object for AK_INVALID_GAME_OBJECT) of one
// sound (0: all); with fadeSamples 0 they end now.
void StopVoicesLocked(AkGameObjectID object, AkUniqueID sound, uint32_t fadeSamples, CCallbacks& callbacks);
void StopPlayingLocked(AkPlayingID playing, uint32_t fadeSamples, CCallbacks& callbacks);
// Ends playing ids left without voices.
void EndSilentPlayingLocked(CCallbacks& callbacks);
void EndPlayingLocked(std::map<AkPlayingID, CPlaying>::iterator it, CCallbacks& callbacks);
void RebuildBusesLocked();
// Mixes one frame into m_lOut.
void MixFrameLocked(CCallbacks& callbacks);
// Mixes one frame and hands it to the capture and, with toDevice, the output queue.
void RenderFrameLocked(bool toDevice, CCallbacks& callbacks);
uint32_t MsToSamples(uint32_t ms);

// Output capture (SoundEngineCapture.cpp).
void CaptureFrameLocked(const int16_t* samples, AkUInt32 frameSamples);
void EndCaptureLocked();
} // namespace AkInternal
