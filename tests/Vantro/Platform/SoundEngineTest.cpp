#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../TestTemp.h"
#include "Vantro/Platform/SoundEngine.h"

namespace
{
using namespace AK;
using namespace AK::StreamMgr;

// A blocking file hook over the C library, as the program's hook works.
class CTestHook : public IAkFileLocationResolver, public IAkIOHookBlocking
{
public:
  explicit CTestHook(std::string folder) : m_sFolder(std::move(folder)) {}

  AKRESULT Open(AkFileID, AkOpenMode, AkFileSystemFlags*, bool&, AkFileDesc&) override { return AK_Fail; }
  AKRESULT Open(const AkOSChar* name, AkOpenMode mode, AkFileSystemFlags*, bool& sync, AkFileDesc& desc) override
  {
    sync = true;
    std::string path = m_sFolder + "/";
    for (const AkOSChar* p = name; *p; ++p)
      path += static_cast<char>(*p);
    FILE* file = fopen(path.c_str(), mode == AK_OpenModeRead ? "rb" : "w+b");
    if (!file)
      return AK_Fail;
    desc = AkFileDesc();
    desc.hFile = file;
    desc.deviceID = m_uDevice;
    ++m_iOpens;
    return AK_Success;
  }
  AKRESULT Close(AkFileDesc& desc) override
  {
    fclose(static_cast<FILE*>(desc.hFile));
    ++m_iCloses;
    return AK_Success;
  }
  AkUInt32 GetBlockSize(AkFileDesc&) override { return 1; }
  void GetDeviceDesc(AkDeviceDesc&) override {}
  AkUInt32 GetDeviceData() override { return 0; }
  AKRESULT Read(AkFileDesc&, const AkIoHeuristics&, void*, AkIOTransferInfo&) override { return AK_Fail; }
  AKRESULT Write(AkFileDesc& desc, const AkIoHeuristics&, void* data, AkIOTransferInfo& transfer) override
  {
    FILE* file = static_cast<FILE*>(desc.hFile);
    fseek(file, static_cast<long>(transfer.uFilePosition), SEEK_SET);
    fwrite(data, 1, transfer.uRequestedSize, file);
    return m_bFailWrites ? AK_Fail : AK_Success;
  }

  std::string m_sFolder;
  AkDeviceID m_uDevice = AK_INVALID_DEVICE_ID;
  int m_iOpens = 0;
  int m_iCloses = 0;
  bool m_bFailWrites = false;
};

// A hook that cannot block: the engine offers no device for it.
class CDeferredHook : public IAkLowLevelIOHook
{
public:
  AKRESULT Close(AkFileDesc&) override { return AK_Success; }
  AkUInt32 GetBlockSize(AkFileDesc&) override { return 1; }
  void GetDeviceDesc(AkDeviceDesc&) override {}
  AkUInt32 GetDeviceData() override { return 0; }
};

// The program's start-up order; answers the step that failed, or "".
std::string StartEngine(CTestHook& hook)
{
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

void StopEngine()
{
  Comm::Term();
  MusicEngine::Term();
  SoundEngine::Term();
  if (IAkStreamMgr::Get())
    IAkStreamMgr::Get()->Destroy();
  MemoryMgr::Term();
}

class SoundEngineTest : public testing::Test
{
protected:
  void TearDown() override
  {
    SetFailPoint(AkFailPoint::None);
    StopEngine();
    EXPECT_FALSE(MemoryMgr::IsInitialized());
  }
  void Start() { ASSERT_EQ(StartEngine(m_Hook), ""); }

  CTestTempDir m_Dir;
  CTestHook m_Hook{m_Dir.Path()};
};

std::vector<AkPlayingID> PlayingIds(AkGameObjectID object)
{
  AkUInt32 count = 0;
  SoundEngine::Query::GetPlayingIDsFromGameObject(object, count, nullptr);
  std::vector<AkPlayingID> ids(count);
  SoundEngine::Query::GetPlayingIDsFromGameObject(object, count, ids.data());
  ids.resize(count);
  return ids;
}

int s_iEndCalls = 0;
AkEventCallbackInfo s_LastEnd;
void OnEnd(AkCallbackType type, AkEventCallbackInfo* info)
{
  EXPECT_EQ(type, AK_EndOfEvent);
  ++s_iEndCalls;
  s_LastEnd = *info;
}
} // namespace

TEST_F(SoundEngineTest, StartsInOrderAndShutsDownInOrder)
{
  Start();
  EXPECT_TRUE(SoundEngine::IsInitialized());
  EXPECT_TRUE(MusicEngine::IsInitialized());
  EXPECT_NE(m_Hook.m_uDevice, AK_INVALID_DEVICE_ID);
  EXPECT_EQ(std::u16string(StreamMgr::GetCurrentLanguage()), u"English(US)");
  EXPECT_EQ(MemoryMgr::GetNumPools(), 3u); // stream manager, default, lower engine
  MemoryMgr::PoolStats stats;
  ASSERT_EQ(MemoryMgr::GetPoolStats(g_DefaultPoolId, stats), AK_Success);
  EXPECT_EQ(stats.uReserved, 0x800000u);
  ASSERT_EQ(MemoryMgr::GetPoolStats(g_LEngineDefaultPoolId, stats), AK_Success);
  EXPECT_EQ(stats.uReserved, 0x400000u);
  AkGameObjectID listeners[2] = {};
  AkUInt32 count = 2;
  ASSERT_EQ(SoundEngine::Query::GetDefaultListeners(listeners, count), AK_Success);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Comm::Init(AkCommSettings()), AK_NotImplemented);

  // Out of order the terms are refused and nothing is lost.
  testing::internal::CaptureStdout();
  MemoryMgr::Term();
  SoundEngine::Term();
  IAkStreamMgr::Get()->Destroy();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("AK::MemoryMgr::Term refused"), std::string::npos);
  EXPECT_NE(log.find("AK::SoundEngine::Term refused"), std::string::npos);
  EXPECT_NE(log.find("AK::IAkStreamMgr::Destroy refused"), std::string::npos);
  EXPECT_TRUE(SoundEngine::IsInitialized());
  EXPECT_TRUE(MemoryMgr::IsInitialized());
  EXPECT_NE(IAkStreamMgr::Get(), nullptr);

  StopEngine();
  EXPECT_FALSE(SoundEngine::IsInitialized());
  EXPECT_FALSE(MusicEngine::IsInitialized());
  EXPECT_EQ(IAkStreamMgr::Get(), nullptr);
  EXPECT_EQ(g_DefaultPoolId, AK_INVALID_POOL_ID);
  // And it starts again.
  Start();
}

TEST_F(SoundEngineTest, EachStartUpStepCanFail)
{
  struct Row
  {
    AkFailPoint point;
    const char* failedStep;
  };
  const Row rows[] = {
    {AkFailPoint::MemoryMgrInit, "memory"},   {AkFailPoint::StreamMgrCreate, "stream"},
    {AkFailPoint::SoundEngineInit, "sound"},  {AkFailPoint::MusicEngineInit, "music"},
    {AkFailPoint::RegisterGameObj, "listener"}, {AkFailPoint::None, ""},
  };
  for (const Row& row : rows)
  {
    SetFailPoint(row.point);
    EXPECT_EQ(StartEngine(m_Hook), row.failedStep);
    SetFailPoint(AkFailPoint::None);
    StopEngine();
    EXPECT_FALSE(MemoryMgr::IsInitialized());
  }
  // The device is not part of the checked steps: its failure only shows in its id.
  SetFailPoint(AkFailPoint::CreateDevice);
  EXPECT_EQ(StartEngine(m_Hook), "");
  EXPECT_EQ(m_Hook.m_uDevice, AK_INVALID_DEVICE_ID);
}

TEST_F(SoundEngineTest, StepsOutOfOrderAreRefused)
{
  AkInitSettings init;
  AkPlatformInitSettings platform;
  AkMusicSettings music;
  AkStreamMgrSettings stream;
  EXPECT_EQ(SoundEngine::Init(&init, &platform), AK_NotInitialized);
  EXPECT_EQ(StreamMgr::Create(stream), nullptr);
  EXPECT_EQ(MusicEngine::Init(&music), AK_NotInitialized);
  EXPECT_EQ(SoundEngine::RegisterGameObj(1, "x"), AK_NotInitialized);
  EXPECT_EQ(SoundEngine::RenderAudio(), AK_NotInitialized);
  EXPECT_EQ(SoundEngine::PostEvent(1u, 1), AK_INVALID_PLAYING_ID);

  // Too few pools for the engine's own.
  AkMemSettings small;
  small.uMaxNumPools = 2;
  ASSERT_EQ(MemoryMgr::Init(&small), AK_Success);
  EXPECT_EQ(MemoryMgr::Init(&small), AK_AlreadyInitialized);
  ASSERT_NE(StreamMgr::Create(stream), nullptr);
  EXPECT_EQ(StreamMgr::Create(stream), nullptr); // one stream manager
  EXPECT_EQ(SoundEngine::Init(&init, &platform), AK_InsufficientMemory);
  EXPECT_EQ(MemoryMgr::GetNumPools(), 1u);

  // Only blocking devices.
  CDeferredHook deferred;
  AkDeviceSettings device;
  EXPECT_EQ(StreamMgr::CreateDevice(device, &deferred), AK_INVALID_DEVICE_ID);
  device.uSchedulerTypeFlags = AK_SCHEDULER_DEFERRED_LINED_UP;
  EXPECT_EQ(StreamMgr::CreateDevice(device, &m_Hook), AK_INVALID_DEVICE_ID);
}

TEST_F(SoundEngineTest, PlayingIdsLiveForTheirEventsLength)
{
  Start();
  const AkUniqueID shortEvent = SoundEngine::GetIDFromString("Play_Short"); // 1500 samples: two frames
  const AkUniqueID loop = SoundEngine::GetIDFromString("Play_Loop");
  ASSERT_EQ(SoundEngine::DefineEvent(shortEvent, 1500, 300.0f), AK_Success);
  ASSERT_EQ(SoundEngine::DefineEvent(loop, 0, 900.0f), AK_Success);
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "flipper"), AK_Success);
  ASSERT_EQ(SoundEngine::RegisterGameObj(6, "bumper"), AK_Success);

  EXPECT_EQ(SoundEngine::PostEvent(0x12345u, 5), AK_INVALID_PLAYING_ID); // not defined
  EXPECT_EQ(SoundEngine::PostEvent(shortEvent, 77), AK_INVALID_PLAYING_ID); // not registered
  s_iEndCalls = 0;
  int cookie = 0;
  AkPlayingID a = SoundEngine::PostEvent(shortEvent, 5, AK_EndOfEvent, OnEnd, &cookie);
  AkPlayingID b = SoundEngine::PostEvent("play_loop", 5);
  AkPlayingID c = SoundEngine::PostEvent(loop, 6);
  ASSERT_NE(a, AK_INVALID_PLAYING_ID);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(a), shortEvent);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(b), loop);
  EXPECT_EQ(PlayingIds(5), (std::vector<AkPlayingID>{a, b}));
  EXPECT_FLOAT_EQ(SoundEngine::Query::GetMaxRadius(5), 900.0f);
  EXPECT_FLOAT_EQ(SoundEngine::Query::GetMaxRadius(0), -1.0f);

  ASSERT_EQ(SoundEngine::RenderAudio(), AK_Success);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(a), shortEvent);
  EXPECT_EQ(s_iEndCalls, 0);
  // Suspended, the engine's time stands still.
  SoundEngine::Suspend();
  SoundEngine::RenderAudio();
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(a), shortEvent);
  SoundEngine::WakeupFromSuspend();
  SoundEngine::RenderAudio();
  EXPECT_EQ(SoundEngine::GetRenderedFrames(), 2u);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(a), AK_INVALID_UNIQUE_ID); // finished
  EXPECT_EQ(s_iEndCalls, 1);
  EXPECT_EQ(s_LastEnd.playingID, a);
  EXPECT_EQ(s_LastEnd.pCookie, &cookie);
  EXPECT_EQ(s_LastEnd.gameObjID, 5u);

  // Loops play until stopped; a stop touches only its object.
  for (int i = 0; i < 100; ++i)
    SoundEngine::RenderAudio();
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(b), loop);
  SoundEngine::StopAll(6);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(c), AK_INVALID_UNIQUE_ID);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(b), loop);
  SoundEngine::StopPlayingID(b);
  EXPECT_TRUE(PlayingIds(5).empty());

  AkPlayingID d = SoundEngine::PostEvent(loop, 6);
  EXPECT_EQ(SoundEngine::UnregisterGameObj(6), AK_Success); // ends what it played
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(d), AK_INVALID_UNIQUE_ID);
  EXPECT_EQ(SoundEngine::UnregisterGameObj(6), AK_IDNotFound);
  EXPECT_EQ(SoundEngine::RegisterGameObj(AK_INVALID_GAME_OBJECT, "bad"), AK_InvalidParameter);
}

TEST_F(SoundEngineTest, ActiveObjectsComeFromTheDefaultPool)
{
  Start();
  const AkUniqueID loop = 99;
  ASSERT_EQ(SoundEngine::DefineEvent(loop, 0, 1.0f), AK_Success);
  for (AkGameObjectID id : {7, 3, 9})
    ASSERT_EQ(SoundEngine::RegisterGameObj(id, "obj"), AK_Success);
  SoundEngine::PostEvent(loop, 9);
  SoundEngine::PostEvent(loop, 3);
  SoundEngine::PostEvent(loop, 3);

  AkGameObjectsList list;
  ASSERT_EQ(SoundEngine::Query::GetActiveGameObjects(list), AK_Success);
  ASSERT_EQ(list.Length(), 2u);
  EXPECT_EQ(list[0], 3u);
  EXPECT_EQ(list[1], 9u);
  MemoryMgr::PoolStats stats;
  MemoryMgr::GetPoolStats(g_DefaultPoolId, stats);
  EXPECT_EQ(stats.uUsed, 2 * sizeof(AkGameObjectID));
  EXPECT_EQ(MemoryMgr::Free(g_LEngineDefaultPoolId, list.Data()), AK_Fail); // not that pool's block
  EXPECT_EQ(MemoryMgr::Free(g_DefaultPoolId, list.Data()), AK_Success);
  MemoryMgr::GetPoolStats(g_DefaultPoolId, stats);
  EXPECT_EQ(stats.uUsed, 0u);
  EXPECT_EQ(stats.uFrees, 1u);

  SoundEngine::StopAll();
  ASSERT_EQ(SoundEngine::Query::GetActiveGameObjects(list), AK_Success);
  EXPECT_EQ(list.Length(), 0u);
  EXPECT_EQ(MemoryMgr::Free(g_DefaultPoolId, list.Data()), AK_Success); // null is fine

  // A pool never gives more than its size.
  AkMemPoolId pool = MemoryMgr::CreatePool(nullptr, 100, 16, 0);
  ASSERT_NE(pool, AK_INVALID_POOL_ID);
  void* block = MemoryMgr::Malloc(pool, 60);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(MemoryMgr::Malloc(pool, 60), nullptr);
  EXPECT_EQ(MemoryMgr::DestroyPool(pool), AK_Success); // takes the block with it
  EXPECT_EQ(MemoryMgr::DestroyPool(g_DefaultPoolId), AK_Fail);
}

TEST_F(SoundEngineTest, PositionsParametersAndAuxSends)
{
  Start();
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "ball"), AK_Success);

  AkSoundPosition position;
  position.SetPosition(10.0f, -20.0f, 30.0f);
  EXPECT_EQ(SoundEngine::SetPosition(5, position), AK_Success);
  EXPECT_EQ(SoundEngine::SetPosition(50, position), AK_IDNotFound);
  AkSoundPosition out;
  ASSERT_EQ(SoundEngine::Query::GetPosition(5, out), AK_Success);
  EXPECT_FLOAT_EQ(out.Position().Y, -20.0f);
  EXPECT_FLOAT_EQ(out.OrientationFront().Z, 1.0f);
  EXPECT_FLOAT_EQ(out.OrientationTop().Y, 1.0f);

  AkSoundPosition many[3];
  for (int i = 0; i < 3; ++i)
    many[i].SetPosition(static_cast<float>(i), 0.0f, 0.0f);
  ASSERT_EQ(SoundEngine::SetMultiplePositions(5, many, 3, SoundEngine::MultiPositionType_MultiSources), AK_Success);
  AkSoundPosition back[4];
  AkUInt16 count = 4;
  SoundEngine::MultiPositionType type = SoundEngine::MultiPositionType_SingleSource;
  ASSERT_EQ(SoundEngine::Query::GetPositions(5, back, count, type), AK_Success);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(type, SoundEngine::MultiPositionType_MultiSources);
  EXPECT_FLOAT_EQ(back[2].Position().X, 2.0f);
  EXPECT_EQ(SoundEngine::SetMultiplePositions(5, nullptr, 0), AK_Success);
  count = 4;
  SoundEngine::Query::GetPositions(5, back, count, type);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(type, SoundEngine::MultiPositionType_MultiDirections);
  EXPECT_EQ(SoundEngine::SetMultiplePositions(5, nullptr, 2), AK_InvalidParameter);

  // Names map to ids by the lower-cased FNV-1 hash.
  struct IdRow
  {
    const char* name;
    AkUInt32 id;
  };
  for (const IdRow& row : {IdRow{"Indoor", 340398852u}, IdRow{"INDOOR", 340398852u}, IdRow{"Camera_Scale", 1699637267u}})
    EXPECT_EQ(SoundEngine::GetIDFromString(row.name), row.id) << row.name;

  const AkRtpcID indoor = 340398852u;
  AkRtpcValue value = 0.0f;
  AkRTPCValue_type scope = AkRTPCValue_GameObject;
  EXPECT_EQ(SoundEngine::Query::GetRTPCValue(indoor, 5, 0, value, scope), AK_Fail);
  EXPECT_EQ(scope, AkRTPCValue_Unavailable);
  ASSERT_EQ(SoundEngine::SetRTPCValue("Indoor", 0.25f), AK_Success); // every object
  scope = AkRTPCValue_GameObject;
  ASSERT_EQ(SoundEngine::Query::GetRTPCValue(indoor, 5, 0, value, scope), AK_Success);
  EXPECT_FLOAT_EQ(value, 0.25f);
  EXPECT_EQ(scope, AkRTPCValue_Global);
  ASSERT_EQ(SoundEngine::SetRTPCValue(indoor, 0.75f, 5), AK_Success);
  scope = AkRTPCValue_GameObject;
  SoundEngine::Query::GetRTPCValue(indoor, 5, 0, value, scope);
  EXPECT_FLOAT_EQ(value, 0.75f);
  EXPECT_EQ(scope, AkRTPCValue_GameObject);
  scope = AkRTPCValue_Global;
  SoundEngine::Query::GetRTPCValue(indoor, 5, 0, value, scope);
  EXPECT_FLOAT_EQ(value, 0.25f);
  EXPECT_EQ(SoundEngine::SetRTPCValue(indoor, 1.0f, 50), AK_IDNotFound);
  EXPECT_EQ(SoundEngine::SetRTPCValue(0u, 1.0f), AK_InvalidParameter);

  AkAuxSendValue sends[5];
  for (AkUInt32 i = 0; i < 5; ++i)
  {
    sends[i].listenerID = 0;
    sends[i].auxBusID = 0x7255a69bu + i;
    sends[i].fControlValue = 0.1f * static_cast<float>(i);
  }
  EXPECT_EQ(SoundEngine::SetGameObjectAuxSendValues(5, sends, 5), AK_InvalidParameter);
  ASSERT_EQ(SoundEngine::SetGameObjectAuxSendValues(5, sends, 4), AK_Success);
  AkAuxSendValue read[4];
  AkUInt32 sendCount = 4;
  ASSERT_EQ(SoundEngine::Query::GetGameObjectAuxSendValues(5, read, sendCount), AK_Success);
  EXPECT_EQ(sendCount, 4u);
  EXPECT_EQ(read[3].auxBusID, 0x7255a69bu + 3);
  EXPECT_FLOAT_EQ(read[3].fControlValue, 0.3f);
  EXPECT_EQ(SoundEngine::SetGameObjectAuxSendValues(50, sends, 1), AK_IDNotFound);
}

TEST_F(SoundEngineTest, OutputsAndTheirFailure)
{
  Start();
  EXPECT_EQ(SoundEngine::Query::GetOutputCount(), 1u); // the main output
  AkOutputSettings motion;
  motion.audioDeviceShareset = SoundEngine::GetIDFromString("Wwise_Motion");
  AkOutputDeviceID id = 0;
  ASSERT_EQ(SoundEngine::AddOutput(motion, &id), AK_Success);
  EXPECT_EQ(SoundEngine::Query::GetOutputCount(), 2u);
  AkOutputSettings unknown;
  unknown.audioDeviceShareset = SoundEngine::GetIDFromString("Surround_Headphones");
  EXPECT_EQ(SoundEngine::AddOutput(unknown), AK_IDNotFound);
  SetFailPoint(AkFailPoint::AddOutput);
  EXPECT_EQ(SoundEngine::AddOutput(motion), AK_Fail);
  SetFailPoint(AkFailPoint::None);
  EXPECT_EQ(SoundEngine::RemoveOutput(id), AK_Success);
  EXPECT_EQ(SoundEngine::RemoveOutput(id), AK_IDNotFound);
}

TEST_F(SoundEngineTest, OutputCaptureWritesAWaveOfEveryRenderedFrame)
{
  Start();
  EXPECT_EQ(SoundEngine::StopOutputCapture(), AK_Fail); // none running
  ASSERT_EQ(SoundEngine::StartOutputCapture(u"capture.wav"), AK_Success);
  EXPECT_TRUE(SoundEngine::Query::IsOutputCaptureActive());
  for (int i = 0; i < 3; ++i)
    SoundEngine::RenderAudio();
  ASSERT_EQ(SoundEngine::StopOutputCapture(), AK_Success);
  EXPECT_FALSE(SoundEngine::Query::IsOutputCaptureActive());
  EXPECT_EQ(m_Hook.m_iOpens, 1);
  EXPECT_EQ(m_Hook.m_iCloses, 1);

  std::string wave = CTestTempDir::ReadFile(m_Dir.Path("capture.wav"));
  const uint32_t dataBytes = 3 * SoundEngine::kSamplesPerFrame * 2 * 2;
  ASSERT_EQ(wave.size(), 68 + dataBytes);
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(wave[at])) | uint32_t(uint8_t(wave[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 60 + dataBytes);
  EXPECT_EQ(wave.substr(8, 4), "WAVE");
  EXPECT_EQ(u32(16), 40u);     // the extensible format record
  EXPECT_EQ(u16(20), 0xFFFEu); // as the AVI capture expects
  EXPECT_EQ(u16(22), 2u);
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(wave.substr(60, 4), "data");
  EXPECT_EQ(u32(64), dataBytes);
  EXPECT_EQ(wave.find_first_not_of('\0', 68), std::string::npos); // nothing is mixed yet

  // A failing write ends the capture.
  ASSERT_EQ(SoundEngine::StartOutputCapture(u"second.wav"), AK_Success);
  m_Hook.m_bFailWrites = true;
  testing::internal::CaptureStdout();
  SoundEngine::RenderAudio();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("output capture stopped"), std::string::npos);
  EXPECT_FALSE(SoundEngine::Query::IsOutputCaptureActive());
  EXPECT_EQ(m_Hook.m_iCloses, 2);
  m_Hook.m_bFailWrites = false;

  EXPECT_EQ(SoundEngine::StartOutputCapture(u"missing-folder/x.wav"), AK_Fail);
  SetFailPoint(AkFailPoint::StartOutputCapture);
  EXPECT_EQ(SoundEngine::StartOutputCapture(u"third.wav"), AK_Fail);
}
