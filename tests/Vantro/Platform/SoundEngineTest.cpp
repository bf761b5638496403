/*
 * Drives the sound engine through its public calls and checks result codes, playing ids, pool
 * statistics, log text and the samples in capture files. A playback test builds a small bank, puts
 * its clips into the fixture's I/O hook, loads the bank, registers a game object and posts events
 * on it. After a plain Start() the engine's time moves by one frame per RenderAudio call, so
 * expected samples can be worked out exactly. After Start(false) a mixer thread renders by itself
 * and tests give it real time, so the end-of-event callbacks used there write atomics. A capture
 * meant to begin with a clip's first sample has to be started before the event is posted.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SoundTestFiles.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Platform/SoundOutput.h"
#include "../TestLog.h"

namespace
{
using namespace AK;
using namespace AK::StreamMgr;

// A hook that cannot block: the engine offers no device for it.
class CDeferredHook : public IAkLowLevelIOHook
{
public:
  AKRESULT Close(AkFileDesc&) override { return AK_Success; }
  AkUInt32 GetBlockSize(AkFileDesc&) override { return 1; }
  void GetDeviceDesc(AkDeviceDesc&) override {}
  AkUInt32 GetDeviceData() override { return 0; }
};

// Gives these tests a suite name of their own on top of the shared fixture. The real-time suite
// further down derives from it, so that it can be picked out by name and run alone.
class SoundEngineTest : public CSoundTestFixture
{
};

// Asks twice: the first call passes no buffer and yields just the count, the second fills a vector
// of that size. The count goes in as the capacity and comes back as the number of ids, so the
// final resize drops entries the second call did not fill.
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
// End-of-event callback for the test that renders by hand. It runs inside RenderAudio on the
// test's own thread, so a plain counter is enough; the callbacks for a running device further down
// need atomics.
void OnEnd(AkCallbackType type, AkEventCallbackInfo* info)
{
  EXPECT_EQ(type, AK_EndOfEvent);
  ++s_iEndCalls;
  // Copies the whole record, because the test looks at it after the callback has returned and the
  // pointer is the engine's.
  s_LastEnd = *info;
}

std::vector<int16_t> Constant(size_t count, int16_t value) { return std::vector<int16_t>(count, value); }

// A ramp that tells every sample of a frame from its neighbours.
std::vector<int16_t> Ramp(size_t count)
{
  std::vector<int16_t> samples(count);
  // The index is cast to int before 100 is taken off; in size_t the first hundred values would
  // wrap. Sample 0 is -10000, sample 100 is 0 and sample 199 is 9900, then the pattern repeats.
  // The peak of 10000 stays well inside the range in which the mixer adds exactly.
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>((static_cast<int>(i % 200) - 100) * 100);
  return samples;
}

// Hashing a name needs no running engine, so both ids can be computed during static
// initialisation. The hash ignores case, which is why a test can also post "play_loop" and reach
// the same event.
const AkUniqueID kPlayShort = SoundEngine::GetIDFromString("Play_Short");
const AkUniqueID kPlayLoop = SoundEngine::GetIDFromString("Play_Loop");

// A 1500-sample clip (two frames) and a looping one.
CSoundBankData ShortAndLoopBank(CSoundTestHook& hook)
{
  // The clips go into the hook here, as a side effect, so this function has to run before the bank
  // it returns is loaded. At 1024 samples per frame the first clip takes one full frame and 476
  // samples of a second.
  hook.Put("1.wem", WaveOf(Constant(1500, 1000)));
  hook.Put("2.wem", WaveOf(Constant(100, 1000)));
  CSoundBankData bank;
  bank.m_uId = 77;
  bank.m_lMedia = {1, 2};
  // The arguments are sound id, clip id, volume in dB, loop count and the two radii. A loop count
  // of 0 means endless, so sound 11 plays until something stops it. The different outer radii, 300
  // and 900, let a test see which one a query picks.
  bank.m_lSounds = {ClipSound(10, 1, 0.0f, 1, 0.0f, 300.0f), ClipSound(11, 2, 0.0f, 0, 0.0f, 900.0f)};
  bank.m_lEvents = {PlayEvent(kPlayShort, 10), PlayEvent(kPlayLoop, 11)};
  return bank;
}
} // namespace

// Checks the state after a full start, then ends parts while others that were started after them
// still run, and finally stops everything in the proper order. The last Start() shows that a stop
// leaves nothing behind that would block a new one.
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
  // 0x800000 bytes is 8 MiB for the default pool; the lower engine's pool below is half of that.
  // Changing a pool size in the start-up code means changing these numbers too.
  EXPECT_EQ(stats.uReserved, 0x800000u);
  ASSERT_EQ(MemoryMgr::GetPoolStats(g_LEngineDefaultPoolId, stats), AK_Success);
  EXPECT_EQ(stats.uReserved, 0x400000u);
  AkGameObjectID listeners[2] = {};
  // The count goes in as the room in the array and comes back as the number of listeners, so 2
  // turns into 1.
  AkUInt32 count = 2;
  ASSERT_EQ(SoundEngine::Query::GetDefaultListeners(listeners, count), AK_Success);
  EXPECT_EQ(count, 1u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Comm::Init(AkCommSettings()), AK_NotImplemented);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("remote profiling is not available"), std::string::npos);

  // Out of order the terms are refused and nothing is lost.
  testing::internal::CaptureStdout();
  // The three calls are made in an order that would pull the ground from under running parts. A
  // refusal has to show in two ways: a log line that names the call, and the part still being
  // there afterwards.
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

  StopSoundEngine();
  EXPECT_FALSE(SoundEngine::IsInitialized());
  EXPECT_FALSE(MusicEngine::IsInitialized());
  EXPECT_EQ(IAkStreamMgr::Get(), nullptr);
  // The global pool id must go back to the invalid value, or later code would use an id whose pool
  // no longer exists.
  EXPECT_EQ(g_DefaultPoolId, AK_INVALID_POOL_ID);
  // And it starts again.
  Start();
}

// StartSoundEngine answers with the name of the step that failed, or an empty string when the
// checked steps succeed. Each row makes one step fail through a fail point; the last row sets none
// and serves as the control.
TEST_F(SoundEngineTest, EachStartUpStepCanFail)
{
  struct Row
  {
    AkFailPoint point;
    const char* failedStep;
  };
  const Row rows[] = {
    {AkFailPoint::MemoryMgrInit, "memory"},     {AkFailPoint::StreamMgrCreate, "stream"},
    {AkFailPoint::SoundEngineInit, "sound"},    {AkFailPoint::MusicEngineInit, "music"},
    {AkFailPoint::RegisterGameObj, "listener"}, {AkFailPoint::None, ""},
  };
  for (const Row& row : rows)
  {
    SetFailPoint(row.point);
    EXPECT_EQ(StartSoundEngine(m_Hook), row.failedStep);
    // The fail point is global, so it is cleared before the stop and cannot leak into the next
    // row.
    SetFailPoint(AkFailPoint::None);
    // The stop has to cope with an engine that came up just part of the way. For the "music" row,
    // for example, memory, streams and sound are up while the music engine is not.
    StopSoundEngine();
    // Memory is the first part to start and so the last to end; finding it down shows that the
    // stop got through whatever had been started. The next row needs this too, since a second
    // MemoryMgr::Init would be refused.
    EXPECT_FALSE(MemoryMgr::IsInitialized());
  }
  // The device is not part of the checked steps: its failure only shows in its id.
  SetFailPoint(AkFailPoint::CreateDevice);
  // A missing device is no failed step, so a caller that cares about it must look at the device id
  // itself.
  EXPECT_EQ(StartSoundEngine(m_Hook), "");
  EXPECT_EQ(m_Hook.m_uDevice, AK_INVALID_DEVICE_ID);
}

// Calls the start-up steps by hand instead of through Start(), first with nothing running and then
// with just enough running to reach the later checks. The order of the lines matters: each refusal
// depends on what has or has not been brought up above it.
TEST_F(SoundEngineTest, StepsOutOfOrderAreRefused)
{
  AkInitSettings init;
  AkPlatformInitSettings platform;
  AkMusicSettings music;
  AkStreamMgrSettings stream;
  AkBankID bank = 0;
  EXPECT_EQ(SoundEngine::Init(&init, &platform), AK_NotInitialized);
  EXPECT_EQ(StreamMgr::Create(stream), nullptr);
  EXPECT_EQ(MusicEngine::Init(&music), AK_NotInitialized);
  EXPECT_EQ(SoundEngine::RegisterGameObj(1, "x"), AK_NotInitialized);
  EXPECT_EQ(SoundEngine::RenderAudio(), AK_NotInitialized);
  EXPECT_EQ(SoundEngine::PostEvent(1u, 1), AK_INVALID_PLAYING_ID);
  EXPECT_EQ(SoundEngine::LoadBank("init", AK_INVALID_POOL_ID, bank), AK_NotInitialized);

  // Too few pools for the engine's own.
  AkMemSettings small;
  // A full start needs three pools. With a limit of two, the stream manager takes the first and
  // the sound engine can get one more, but not its second.
  small.uMaxNumPools = 2;
  ASSERT_EQ(MemoryMgr::Init(&small), AK_Success);
  EXPECT_EQ(MemoryMgr::Init(&small), AK_AlreadyInitialized);
  ASSERT_NE(StreamMgr::Create(stream), nullptr);
  EXPECT_EQ(StreamMgr::Create(stream), nullptr); // one stream manager
  EXPECT_EQ(SoundEngine::Init(&init, &platform), AK_InsufficientMemory);
  // The failed Init has to give back the pool it did get: the count is 1 again, which is the
  // stream manager's own.
  EXPECT_EQ(MemoryMgr::GetNumPools(), 1u);
  // The pool limit is still too small here, so getting AK_InvalidParameter and not
  // AK_InsufficientMemory shows that the frame size is checked before pools are made.
  init.uNumSamplesPerFrame = kMaxSamplesPerFrame + 1;
  EXPECT_EQ(SoundEngine::Init(&init, &platform), AK_InvalidParameter);

  // Only blocking devices.
  CDeferredHook deferred;
  // Hook and settings are checked separately. The default settings fail with a hook of the wrong
  // kind, and the fixture's own hook fails once the settings ask for a deferred scheduler.
  AkDeviceSettings device;
  EXPECT_EQ(StreamMgr::CreateDevice(device, &deferred), AK_INVALID_DEVICE_ID);
  device.uSchedulerTypeFlags = AK_SCHEDULER_DEFERRED_LINED_UP;
  EXPECT_EQ(StreamMgr::CreateDevice(device, &m_Hook), AK_INVALID_DEVICE_ID);
}

// Follows three playing ids through their lives: one that ends with its clip, one stopped through
// its object and one stopped by its id. The exact frame counts matter, because the short clip must
// still be playing after one frame and be done after two.
TEST_F(SoundEngineTest, PlayingIdsLiveWhileTheirVoicesPlay)
{
  Start();
  LoadBank("main", ShortAndLoopBank(m_Hook));
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "flipper"), AK_Success);
  ASSERT_EQ(SoundEngine::RegisterGameObj(6, "bumper"), AK_Success);

  EXPECT_EQ(SoundEngine::PostEvent(0x12345u, 5), AK_INVALID_PLAYING_ID);   // not in a bank
  EXPECT_EQ(SoundEngine::PostEvent(kPlayShort, 77), AK_INVALID_PLAYING_ID); // not registered
  s_iEndCalls = 0;
  int cookie = 0;
  AkPlayingID a = SoundEngine::PostEvent(kPlayShort, 5, AK_EndOfEvent, OnEnd, &cookie);
  // Posted by name and in lower case on purpose; the query below must still answer with the id
  // hashed from "Play_Loop".
  AkPlayingID b = SoundEngine::PostEvent("play_loop", 5);
  AkPlayingID c = SoundEngine::PostEvent(kPlayLoop, 6);
  ASSERT_NE(a, AK_INVALID_PLAYING_ID);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(a), kPlayShort);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(b), kPlayLoop);
  // The ids come back in the order of posting, and the one on object 6 is not among them.
  EXPECT_EQ(PlayingIds(5), (std::vector<AkPlayingID>{a, b}));
  EXPECT_EQ(SoundEngine::Query::GetVoiceCount(), 3u);
  // Object 5 plays sounds with radii of 300 and 900, and the larger one wins. An object that plays
  // nothing gives -1, which cannot be mistaken for a real radius.
  EXPECT_FLOAT_EQ(SoundEngine::Query::GetMaxRadius(5), 900.0f);
  EXPECT_FLOAT_EQ(SoundEngine::Query::GetMaxRadius(0), -1.0f);

  // This frame uses 1024 of the clip's 1500 samples. With 476 left the id must still be known and
  // the callback must not have come.
  ASSERT_EQ(SoundEngine::RenderAudio(), AK_Success);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(a), kPlayShort);
  EXPECT_EQ(s_iEndCalls, 0);
  // Suspended, the engine's time stands still.
  SoundEngine::Suspend();
  // This call renders nothing. If it did, the last 476 samples would be used up and the id would
  // already be gone on the next line.
  SoundEngine::RenderAudio();
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(a), kPlayShort);
  SoundEngine::WakeupFromSuspend();
  SoundEngine::RenderAudio();
  // RenderAudio was called three times but counts two frames, since the suspended call does not
  // advance the count.
  EXPECT_EQ(SoundEngine::GetRenderedFrames(), 2u);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(a), AK_INVALID_UNIQUE_ID); // finished
  EXPECT_EQ(s_iEndCalls, 1);
  EXPECT_EQ(s_LastEnd.playingID, a);
  // The cookie comes back as the very pointer that was passed in, so it is compared by address.
  EXPECT_EQ(s_LastEnd.pCookie, &cookie);
  EXPECT_EQ(s_LastEnd.gameObjID, 5u);

  // Loops play until stopped; a stop touches only its object.
  for (int i = 0; i < 100; ++i)
    SoundEngine::RenderAudio();
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(b), kPlayLoop);
  SoundEngine::StopAll(6);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(c), AK_INVALID_UNIQUE_ID);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(b), kPlayLoop);
  SoundEngine::StopPlayingID(b);
  EXPECT_TRUE(PlayingIds(5).empty());
  EXPECT_EQ(SoundEngine::Query::GetVoiceCount(), 0u);

  // Object 6 stays registered after StopAll, so it can be posted on again; it takes the
  // unregistering to end that.
  AkPlayingID d = SoundEngine::PostEvent(kPlayLoop, 6);
  EXPECT_EQ(SoundEngine::UnregisterGameObj(6), AK_Success); // ends what it played
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(d), AK_INVALID_UNIQUE_ID);
  EXPECT_EQ(SoundEngine::UnregisterGameObj(6), AK_IDNotFound);
  EXPECT_EQ(SoundEngine::RegisterGameObj(AK_INVALID_GAME_OBJECT, "bad"), AK_InvalidParameter);
}

// A sound the banks lack plays nothing and says so in the log, once per
// event, whether or not its object is registered; known events say nothing.
TEST_F(SoundEngineTest, AnEventInNoLoadedBankIsLoggedOncePerEvent)
{
  Start();
  LoadBank("main", ShortAndLoopBank(m_Hook));
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "flipper"), AK_Success);
  // Forgets what starting and loading have logged, so that the counts below see nothing but the
  // posts of this test.
  LogTailClear();
  EXPECT_EQ(SoundEngine::PostEvent(0x12345u, 5), AK_INVALID_PLAYING_ID);
  EXPECT_EQ(SoundEngine::PostEvent(0x12345u, 5), AK_INVALID_PLAYING_ID);
  // A new unknown event on an unregistered object. It has to be logged as well, so the object
  // check must not hide the missing event.
  EXPECT_EQ(SoundEngine::PostEvent(0x12346u, 77), AK_INVALID_PLAYING_ID);
  EXPECT_NE(SoundEngine::PostEvent(kPlayShort, 5), AK_INVALID_PLAYING_ID);
  EXPECT_EQ(SoundEngine::PostEvent(kPlayShort, 77), AK_INVALID_PLAYING_ID); // known, not registered
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "Sound engine: event " + std::to_string(0x12345u) + " is in no loaded bank"), 1)
    << log;
  EXPECT_EQ(CountOccurrences(log, "Sound engine: event " + std::to_string(0x12346u) + " is in no loaded bank"), 1)
    << log;
  // Three posts of unknown events give two lines, one per id. The total also shows that the known
  // event added none, neither when it played nor when its object was not registered.
  EXPECT_EQ(CountOccurrences(log, "is in no loaded bank"), 2) << log;
}

// The list of active objects is memory from the default pool that the caller has to give back. The
// test uses the pool's statistics to see the block come and go, then checks the limits of a small
// pool of its own.
TEST_F(SoundEngineTest, ActiveObjectsComeFromTheDefaultPool)
{
  Start();
  LoadBank("main", ShortAndLoopBank(m_Hook));
  for (AkGameObjectID id : {7, 3, 9})
    ASSERT_EQ(SoundEngine::RegisterGameObj(id, "obj"), AK_Success);
  SoundEngine::PostEvent(kPlayLoop, 9);
  // Object 3 gets two loops and object 7 none. The list must name 3 once, leave 7 out, and run in
  // ascending order although 9 was posted first.
  SoundEngine::PostEvent(kPlayLoop, 3);
  SoundEngine::PostEvent(kPlayLoop, 3);

  AkGameObjectsList list;
  ASSERT_EQ(SoundEngine::Query::GetActiveGameObjects(list), AK_Success);
  ASSERT_EQ(list.Length(), 2u);
  EXPECT_EQ(list[0], 3u);
  EXPECT_EQ(list[1], 9u);
  MemoryMgr::PoolStats stats;
  MemoryMgr::GetPoolStats(g_DefaultPoolId, stats);
  // With nothing else taken from this pool, its use is exactly two ids. A new engine allocation in
  // the default pool would break this check.
  EXPECT_EQ(stats.uUsed, 2 * sizeof(AkGameObjectID));
  // A free with the wrong pool must change nothing, since the block is freed properly on the next
  // line and counted there as the single free.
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
  // 60 of 100 bytes are taken. A second block of 60 would make 120, so it is refused with null
  // even though the system has memory to spare.
  void* block = MemoryMgr::Malloc(pool, 60);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(MemoryMgr::Malloc(pool, 60), nullptr);
  EXPECT_EQ(MemoryMgr::DestroyPool(pool), AK_Success); // takes the block with it
  // The engine still works with its default pool, so a caller may not destroy it.
  EXPECT_EQ(MemoryMgr::DestroyPool(g_DefaultPoolId), AK_Fail);
}

namespace
{
int s_iAllocs = 0;
int s_iFrees = 0;
int s_iPageAllocs = 0;
int s_iPageFrees = 0;
// Stand on malloc and free, so blocks are real memory and the counters tell which hook handed them
// out. The hooks are plain function pointers and carry no state, hence the static counters.
void* CountingAlloc(size_t size)
{
  ++s_iAllocs;
  return malloc(size);
}
void CountingFree(void* address)
{
  ++s_iFrees;
  free(address);
}
// Takes the same arguments as the Windows VirtualAlloc. The expectations pin down the flags the
// memory manager has to pass: reserve and commit in one call, readable and writable.
void* CountingPageAlloc(void*, size_t size, AkUInt32 type, AkUInt32 protection)
{
  EXPECT_EQ(type, AK_MEM_RESERVE | AK_MEM_COMMIT);
  EXPECT_EQ(protection, AK_PAGE_READWRITE);
  ++s_iPageAllocs;
  return malloc(size);
}
void CountingPageFree(void* address, size_t size, AkUInt32 type)
{
  // As with VirtualFree, a release names the whole region by its address and passes a size of 0;
  // any other size would make the real call fail.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(type, AK_MEM_RELEASE);
  ++s_iPageFrees;
  free(address);
}
} // namespace

TEST_F(SoundEngineTest, LargeBlocksComeFromThePageHooks)
{
  AkMemSettings settings;
  settings.pfAllocHook = CountingAlloc;
  settings.pfFreeHook = CountingFree;
  settings.pfVirtualAllocHook = CountingPageAlloc;
  settings.pfVirtualFreeHook = CountingPageFree;
  // The statics outlive a test, so they are set back here in case the test is repeated in the same
  // process.
  s_iAllocs = s_iFrees = s_iPageAllocs = s_iPageFrees = 0;
  ASSERT_EQ(MemoryMgr::Init(&settings), AK_Success);
  // 1 MiB has to hold the small block and three times kLargeBlockSize together.
  AkMemPoolId pool = MemoryMgr::CreatePool(nullptr, 1 << 20, 16, 0);
  void* small = MemoryMgr::Malloc(pool, 100);
  // Exactly kLargeBlockSize already goes to the page hook, so the limit is inclusive.
  void* large = MemoryMgr::Malloc(pool, kLargeBlockSize);
  void* kept = MemoryMgr::Malloc(pool, kLargeBlockSize * 2);
  ASSERT_TRUE(small && large && kept);
  memset(large, 0xAB, kLargeBlockSize);
  // One allocation in total means that neither Init nor CreatePool went through this hook; the
  // single call is the block of 100 bytes.
  EXPECT_EQ(s_iAllocs, 1);
  EXPECT_EQ(s_iPageAllocs, 2);
  EXPECT_EQ(MemoryMgr::Free(pool, small), AK_Success);
  EXPECT_EQ(MemoryMgr::Free(pool, large), AK_Success);
  EXPECT_EQ(s_iFrees, 1);
  EXPECT_EQ(s_iPageFrees, 1);
  // What is still held goes back through the same hook with its pool.
  EXPECT_EQ(MemoryMgr::DestroyPool(pool), AK_Success);
  EXPECT_EQ(s_iPageFrees, 2);
}

// Checks that what the game sets on an object can be read back, and which layer answers when a
// parameter has both a global and an object value. No audio is rendered here.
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
  // SetPosition leaves the orientation alone, so these are its defaults: front along +Z, top along
  // +Y.
  EXPECT_FLOAT_EQ(out.OrientationFront().Z, 1.0f);
  EXPECT_FLOAT_EQ(out.OrientationTop().Y, 1.0f);

  AkSoundPosition many[3];
  for (int i = 0; i < 3; ++i)
    many[i].SetPosition(static_cast<float>(i), 0.0f, 0.0f);
  ASSERT_EQ(SoundEngine::SetMultiplePositions(5, many, 3, SoundEngine::MultiPositionType_MultiSources), AK_Success);
  AkSoundPosition back[4];
  // In goes the room for four positions, out comes the three that were set. The count must
  // therefore be set again before the next query.
  AkUInt16 count = 4;
  SoundEngine::MultiPositionType type = SoundEngine::MultiPositionType_SingleSource;
  ASSERT_EQ(SoundEngine::Query::GetPositions(5, back, count, type), AK_Success);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(type, SoundEngine::MultiPositionType_MultiSources);
  EXPECT_FLOAT_EQ(back[2].Position().X, 2.0f);
  // A count of 0 makes a null pointer legal and clears the list. The type is left to its default
  // here, which is why the query below reports MultiDirections and not the earlier MultiSources.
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
  for (const IdRow& row : {IdRow{"Indoor", 340398852u}, IdRow{"INDOOR", 340398852u}, IdRow{"Camera_Scale", 1699637267u},
                           IdRow{"RoomStoneBig", 0x7255a69bu}})
    EXPECT_EQ(SoundEngine::GetIDFromString(row.name), row.id) << row.name;

  const AkRtpcID indoor = 340398852u;
  AkRtpcValue value = 0.0f;
  // The scope works both ways: it says where the search begins and comes back as where the value
  // was found. That is why it is set again before each query below.
  AkRTPCValue_type scope = AkRTPCValue_GameObject;
  EXPECT_EQ(SoundEngine::Query::GetRTPCValue(indoor, 5, 0, value, scope), AK_Fail);
  EXPECT_EQ(scope, AkRTPCValue_Unavailable);
  ASSERT_EQ(SoundEngine::SetRTPCValue("Indoor", 0.25f), AK_Success); // every object
  scope = AkRTPCValue_GameObject;
  // The object has no value of its own yet, so the search falls through to the global 0.25 and
  // reports the global scope.
  ASSERT_EQ(SoundEngine::Query::GetRTPCValue(indoor, 5, 0, value, scope), AK_Success);
  EXPECT_FLOAT_EQ(value, 0.25f);
  EXPECT_EQ(scope, AkRTPCValue_Global);
  ASSERT_EQ(SoundEngine::SetRTPCValue(indoor, 0.75f, 5), AK_Success);
  scope = AkRTPCValue_GameObject;
  SoundEngine::Query::GetRTPCValue(indoor, 5, 0, value, scope);
  EXPECT_FLOAT_EQ(value, 0.75f);
  EXPECT_EQ(scope, AkRTPCValue_GameObject);
  // Starting at the global scope skips the object's 0.75, and the global value must have survived
  // the object's being set.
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
  // An object takes at most four sends. Five are refused as a whole, not cut down to four.
  EXPECT_EQ(SoundEngine::SetGameObjectAuxSendValues(5, sends, 5), AK_InvalidParameter);
  ASSERT_EQ(SoundEngine::SetGameObjectAuxSendValues(5, sends, 4), AK_Success);
  AkAuxSendValue read[4];
  AkUInt32 sendCount = 4;
  ASSERT_EQ(SoundEngine::Query::GetGameObjectAuxSendValues(5, read, sendCount), AK_Success);
  EXPECT_EQ(sendCount, 4u);
  // The order of the sends is kept: entry 3 still carries bus base + 3 and a control value of 0.1
  // * 3.
  EXPECT_EQ(read[3].auxBusID, 0x7255a69bu + 3);
  EXPECT_FLOAT_EQ(read[3].fControlValue, 0.3f);
  EXPECT_EQ(SoundEngine::SetGameObjectAuxSendValues(50, sends, 1), AK_IDNotFound);
}

// An extra output is chosen by the hashed name of its device. A known name is accepted and
// counted, an unknown one is refused, and the id handed out works for one removal.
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

// Captures three silent frames, then checks the header byte by byte along with the file's size.
// The later part makes a capture fail while it runs and then fail to start.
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
  // Three frames of 1024 samples, two channels and two bytes each make 12288 bytes. Silent frames
  // are written too; otherwise the file would be shorter.
  const uint32_t dataBytes = 3 * SoundEngine::kSamplesPerFrame * 2 * 2;
  // The 68 header bytes are 12 for RIFF and WAVE, 8 + 40 for the format chunk and 8 for the data
  // chunk's own header. The size stored at byte 4 leaves out the first 8 bytes, which gives 60
  // plus the data.
  ASSERT_EQ(wave.size(), 68 + dataBytes);
  // Reads little-endian values as WAVE stores them. Going through uint8_t matters: where char is
  // signed, a byte such as 0xFF would otherwise widen to a negative number and spoil the upper
  // bits.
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
  EXPECT_EQ(wave.find_first_not_of('\0', 68), std::string::npos); // nothing played

  // A failing write ends the capture.
  ASSERT_EQ(SoundEngine::StartOutputCapture(u"second.wav"), AK_Success);
  m_Hook.m_bFailWrites = true;
  testing::internal::CaptureStdout();
  // The write error surfaces while a frame is rendered, with no caller to return it to, so it is
  // logged and the capture ends by itself.
  SoundEngine::RenderAudio();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("output capture stopped"), std::string::npos);
  EXPECT_FALSE(SoundEngine::Query::IsOutputCaptureActive());
  // The file must be closed although writing to it failed; the first capture accounts for the
  // other close.
  EXPECT_EQ(m_Hook.m_iCloses, 2);
  m_Hook.m_bFailWrites = false;

  EXPECT_EQ(SoundEngine::StartOutputCapture(u"missing-folder/x.wav"), AK_Fail);
  SetFailPoint(AkFailPoint::StartOutputCapture);
  EXPECT_EQ(SoundEngine::StartOutputCapture(u"third.wav"), AK_Fail);
}

// Plays the same ramp once per row and compares every captured sample with the clip times the
// row's left and right gains. The rows cover volume, distance, direction and a bound game
// parameter separately, so a failure points at one of them.
TEST_F(SoundEngineTest, CapturedOutputHoldsTheClipAtItsGainAndPan)
{
  Start();
  const AkRtpcID loudness = SoundEngine::GetIDFromString("Loudness");
  struct Row
  {
    const char* what;
    float volumeDb;
    float maxRadius; // 0: not positioned
    AkVector position;
    float parameter; // drives -12 dB at 1
    float left;
    float right;
  };
  // Full volume reaches to 1000 units. With a radius of 3000, a distance of 2000 gives (3000 -
  // 2000) / (3000 - 1000) = 0.5. At 45 degrees the sideways share is 0.7071, and 0.32247 is the
  // square root of 2 times cos(1.7071 * pi / 4), a constant-power pan scaled so that the centre is
  // 1. The right side would come to about 1.38 and is held at 1. The first row's far position has
  // no effect, since its radius is 0.
  const Row rows[] = {
    {"not positioned at -6 dB", -6.0206f, 0.0f, {5000.0f, 0.0f, 0.0f}, 0.0f, 0.5f, 0.5f},
    {"ahead inside full volume", 0.0f, 3000.0f, {0.0f, 0.0f, 1000.0f}, 0.0f, 1.0f, 1.0f},
    {"hard right", 0.0f, 3000.0f, {1000.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 1.0f},
    {"hard left", 0.0f, 3000.0f, {-1000.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 0.0f},
    {"45 degrees right", 0.0f, 3000.0f, {707.10678f, 0.0f, 707.10678f}, 0.0f, 0.32247f, 1.0f},
    {"above is the centre", 0.0f, 3000.0f, {0.0f, 1000.0f, 0.0f}, 0.0f, 1.0f, 1.0f},
    {"half way to the radius", 0.0f, 3000.0f, {0.0f, 0.0f, 2000.0f}, 0.0f, 0.5f, 0.5f},
    {"at the radius", 0.0f, 3000.0f, {0.0f, 0.0f, 3000.0f}, 0.0f, 0.0f, 0.0f},
    {"game parameter at half", 0.0f, 0.0f, {0.0f, 0.0f, 0.0f}, 0.5f, 0.50119f, 0.50119f},
  };
  const std::vector<int16_t> clip = Ramp(1500);
  m_Hook.Put("1.wem", WaveOf(clip));
  CSoundBankData bank;
  bank.m_uId = 1;
  bank.m_lMedia = {1};
  // Each row gets its own sound, event and object, numbered from 100, 200 and 10, so that no
  // setting of one row can reach another.
  for (uint32_t i = 0; i < std::size(rows); ++i)
  {
    CSoundBankSound sound = ClipSound(100 + i, 1, rows[i].volumeDb, 1, 1000.0f, rows[i].maxRadius);
    // The curve runs from 0 dB at 0 to -12 dB at 1. A parameter of 0.5 gives -6 dB, a factor of
    // 10^(-6/20) = 0.50119, and the rows with 0 stay unchanged.
    sound.m_lBindings.push_back(CSoundBankBinding{loudness, {{0.0f, 0.0f}, {1.0f, -12.0f}}});
    bank.m_lSounds.push_back(sound);
    bank.m_lEvents.push_back(PlayEvent(200 + i, 100 + i));
  }
  LoadBank("gains", bank);
  for (uint32_t i = 0; i < std::size(rows); ++i)
  {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    ASSERT_EQ(SoundEngine::RegisterGameObj(10 + i, "source"), AK_Success);
    AkSoundPosition position;
    position.SetPosition(row.position);
    SoundEngine::SetPosition(10 + i, position);
    SoundEngine::SetRTPCValue(loudness, row.parameter, 10 + i);
    std::string name = "row" + std::to_string(i) + ".wav";
    // Started before the post, so that sample s of the clip lands in frame s of the file, at 2 * s
    // for the left and 2 * s + 1 for the right.
    ASSERT_EQ(SoundEngine::StartOutputCapture(Utf16Of(name).c_str()), AK_Success);
    AkPlayingID playing = SoundEngine::PostEvent(200 + i, 10 + i);
    ASSERT_NE(playing, AK_INVALID_PLAYING_ID);
    SoundEngine::RenderAudio();
    SoundEngine::RenderAudio();
    SoundEngine::StopOutputCapture();
    // Finished with its clip, the playing id answers 0.
    EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(playing), AK_INVALID_UNIQUE_ID);
    std::vector<int16_t> out = CaptureSamples(m_Dir.Path(name));
    ASSERT_EQ(out.size(), 2u * 2 * SoundEngine::kSamplesPerFrame);
    // Keeps the largest difference of the whole clip, so a wrong gain gives one failure per row
    // and not thousands. Up to 2 steps are allowed for rounding in the gain and in the mix.
    int worst = 0;
    for (size_t s = 0; s < clip.size(); ++s)
    {
      worst = std::max(worst, std::abs(out[2 * s] - static_cast<int>(std::lround(clip[s] * row.left))));
      worst = std::max(worst, std::abs(out[2 * s + 1] - static_cast<int>(std::lround(clip[s] * row.right))));
    }
    EXPECT_LE(worst, 2);
    // Silence after the clip's end.
    for (size_t s = 2 * clip.size(); s < out.size(); ++s)
      ASSERT_EQ(out[s], 0) << s;
  }
}

// The object sits at two places, one at full volume and one half way out. As separate sources they
// add up to 10000 + 5000 = 15000; as directions of one source the louder place alone counts, which
// leaves 10000.
TEST_F(SoundEngineTest, SeveralSourcesAddUpSeveralDirectionsDoNot)
{
  Start();
  m_Hook.Put("1.wem", WaveOf(Constant(1024, 10000)));
  CSoundBankData bank;
  bank.m_uId = 1;
  bank.m_lMedia = {1};
  bank.m_lSounds = {ClipSound(2, 1, 0.0f, 1, 1000.0f, 3000.0f)};
  bank.m_lEvents = {PlayEvent(3, 2)};
  LoadBank("multi", bank);
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "flippers"), AK_Success);
  AkSoundPosition positions[2];
  positions[0].SetPosition(0.0f, 0.0f, 1000.0f); // full volume
  positions[1].SetPosition(0.0f, 0.0f, 2000.0f); // half
  struct Row
  {
    SoundEngine::MultiPositionType type;
    int16_t expected;
  };
  for (const Row& row : {Row{SoundEngine::MultiPositionType_MultiSources, 15000},
                         Row{SoundEngine::MultiPositionType_MultiDirections, 10000}})
  {
    // The positions stay the same and only the type changes, so the difference between the rows
    // comes from the type.
    SoundEngine::SetMultiplePositions(5, positions, 2, row.type);
    ASSERT_EQ(SoundEngine::StartOutputCapture(u"multi.wav"), AK_Success);
    SoundEngine::PostEvent(3, 5);
    SoundEngine::RenderAudio();
    SoundEngine::StopOutputCapture();
    std::vector<int16_t> out = CaptureSamples(m_Dir.Path("multi.wav"));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], row.expected);
    EXPECT_EQ(out[1], row.expected);
  }
}

// Two flippers pressed at once: what adds up past full scale bends under it
// smoothly instead of squaring off, and quiet mixes add exactly.
TEST_F(SoundEngineTest, LoudSoundsTogetherBendUnderFullScaleAndQuietOnesAddExactly)
{
  Start();
  struct Row
  {
    const char* what;
    int16_t value;
    int voices;
    int low, high; // every mixed sample, left and right
  };
  const Row rows[] = {
    {"one quiet sound", 10000, 1, 10000, 10000},
    {"three quiet ones add exactly", 8000, 3, 24000, 24000},
    {"two loud ones stay under full scale", 25000, 2, 31500, 32200},
    {"and so do negative ones", -25000, 2, -32200, -31500},
    {"four at full scale", 32767, 4, 32000, 32200},
    {"one loud one is bent only a little", 28000, 1, 27300, 28000},
  };
  CSoundBankData bank;
  bank.m_uId = 1;
  for (uint32_t i = 0; i < std::size(rows); ++i)
  {
    // A clip's file name is its media id with ".wem", so media i + 1 has to be stored under that
    // name. Its 1024 samples fill exactly one frame, which lets the loop below check the whole
    // capture without a silent tail.
    m_Hook.Put(std::to_string(i + 1) + ".wem", WaveOf(Constant(1024, rows[i].value)));
    bank.m_lMedia.push_back(i + 1);
    bank.m_lSounds.push_back(ClipSound(100 + i, i + 1));
    bank.m_lEvents.push_back(PlayEvent(200 + i, 100 + i));
  }
  LoadBank("flippers", bank);
  for (uint32_t i = 0; i < std::size(rows); ++i)
  {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    ASSERT_EQ(SoundEngine::RegisterGameObj(10 + i, "flippers"), AK_Success);
    const std::string name = "loud" + std::to_string(i) + ".wav";
    ASSERT_EQ(SoundEngine::StartOutputCapture(Utf16Of(name).c_str()), AK_Success);
    // Posting the same event again on the same object starts another voice and does not replace
    // the first. Three posts of 8000 therefore have to give exactly 24000, while two of 25000
    // would be 50000 and must bend to under 32200.
    for (int v = 0; v < row.voices; ++v)
      ASSERT_NE(SoundEngine::PostEvent(200 + i, 10 + i), AK_INVALID_PLAYING_ID);
    SoundEngine::RenderAudio();
    SoundEngine::StopOutputCapture();
    std::vector<int16_t> out = CaptureSamples(m_Dir.Path(name));
    ASSERT_EQ(out.size(), 2u * SoundEngine::kSamplesPerFrame);
    int clipped = 0;
    for (size_t s = 0; s < out.size(); ++s)
    {
      ASSERT_GE(out[s], row.low) << s;
      ASSERT_LE(out[s], row.high) << s;
      // Counts samples at the edge of the 16-bit range, which is where squared-off peaks would
      // sit.
      clipped += out[s] >= 32767 || out[s] <= -32767;
    }
    EXPECT_EQ(clipped, 0);
  }
}

TEST_F(SoundEngineTest, AuxSendsAddTheirBusesDelayedWetSignal)
{
  Start();
  // A single non-zero sample makes each echo visible by itself. The zeros after it keep the voice
  // alive for both rendered frames.
  std::vector<int16_t> impulse(2048, 0);
  impulse[0] = 10000;
  m_Hook.Put("1.wem", WaveOf(impulse));
  const AkAuxBusID room = SoundEngine::GetIDFromString("RoomStoneBig");
  CSoundBankData init;
  init.m_uId = 1;
  // The fields used here are a gain of 0 dB, a delay of 10 ms and a feedback of one half. At 48000
  // samples a second, 10 ms is 480 samples.
  init.m_lBuses = {CSoundBankBus{room, 0.0f, 10, 0.5f}}; // 480 samples
  LoadBank("init", init);
  CSoundBankData bank;
  bank.m_uId = 2;
  bank.m_lMedia = {1};
  bank.m_lSounds = {ClipSound(2, 1)};
  bank.m_lEvents = {PlayEvent(3, 2)};
  LoadBank("main", bank);
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "ball"), AK_Success);
  AkAuxSendValue sends[2] = {{0, room, 0.5f}, {0, 0x1234u, 1.0f}}; // the second bus does not exist
  ASSERT_EQ(SoundEngine::SetGameObjectAuxSendValues(5, sends, 2), AK_Success);
  ASSERT_EQ(SoundEngine::StartOutputCapture(u"wet.wav"), AK_Success);
  SoundEngine::PostEvent(3, 5);
  SoundEngine::RenderAudio();
  SoundEngine::RenderAudio();
  SoundEngine::StopOutputCapture();
  std::vector<int16_t> out = CaptureSamples(m_Dir.Path("wet.wav"));
  ASSERT_EQ(out.size(), 4u * SoundEngine::kSamplesPerFrame);
  // Dry at 0, the wet copy one delay later, then its echoes at half each.
  for (size_t frame = 0; frame < out.size() / 2; ++frame)
  {
    // The send of 0.5 makes the first wet copy 5000 at frame 480, followed by 2500 at 960, 1250 at
    // 1440 and 625 at 1920. The halves are whole numbers, so an exact comparison works. The last
    // two lie in the second rendered frame, so the delay has to carry its contents over from the
    // first.
    int expected = frame == 0 ? 10000 : frame % 480 == 0 ? 5000 >> (frame / 480 - 1) : 0;
    ASSERT_EQ(out[2 * frame], expected) << frame;
    ASSERT_EQ(out[2 * frame + 1], expected) << frame;
  }
}

// Two containers choose between the same two clips, one by a switch and one by a state. The clips
// hold 1000 and 2000, so the first captured sample tells which child was played and at what
// volume.
TEST_F(SoundEngineTest, SwitchesAndStatesChooseWhatPlays)
{
  Start();
  m_Hook.Put("1.wem", WaveOf(Constant(100, 1000)));
  m_Hook.Put("2.wem", WaveOf(Constant(100, 2000)));
  const uint32_t surface = SoundEngine::GetIDFromString("Surface");
  const uint32_t stone = SoundEngine::GetIDFromString("Stone");
  const uint32_t wood = SoundEngine::GetIDFromString("Wood");
  const uint32_t mood = SoundEngine::GetIDFromString("Music_State");
  const uint32_t calm = SoundEngine::GetIDFromString("Calm");
  const uint32_t battle = SoundEngine::GetIDFromString("Battle");
  CSoundBankData bank;
  bank.m_uId = 1;
  bank.m_lMedia = {1, 2};
  // Each group names its kind and its default value, which applies until something sets another.
  bank.m_lGroups = {{surface, SoundGroup_Switch, stone}, {mood, SoundGroup_State, calm}};
  CSoundBankSound bySurface;
  bySurface.m_uId = 10;
  bySurface.m_uKind = Sound_SwitchContainer;
  bySurface.m_uGroup = surface;
  // Pairs a group value with the id of the sound to play for it.
  bySurface.m_lChildren = {{stone, 1}, {wood, 2}};
  CSoundBankSound byMood = bySurface;
  byMood.m_uId = 11;
  byMood.m_uKind = Sound_StateContainer;
  byMood.m_uGroup = mood;
  byMood.m_lChildren = {{calm, 1}, {battle, 2}};
  byMood.m_fVolumeDb = -6.0206f; // a container's volume adds to its child's
  bank.m_lSounds = {ClipSound(1, 1), ClipSound(2, 2), bySurface, byMood};
  CSoundBankEvent setBattle;
  setBattle.m_uId = 22;
  // Actions run in the order of the list. With the two swapped, the play would still find the calm
  // state and choose the other clip.
  setBattle.m_lActions = {{SoundAction_SetState, mood, battle, 0.0f, 0.0f}, {SoundAction_Play, 11, 0, 0.0f, 0.0f}};
  CSoundBankEvent setWood;
  setWood.m_uId = 23;
  setWood.m_lActions = {{SoundAction_SetSwitch, surface, wood, 0.0f, 0.0f}};
  bank.m_lEvents = {PlayEvent(20, 10), PlayEvent(21, 11), setBattle, setWood};
  LoadBank("choices", bank);
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "a"), AK_Success);
  ASSERT_EQ(SoundEngine::RegisterGameObj(6, "b"), AK_Success);

  // Captures one frame with the event in it and returns the first left sample, or -1 if nothing
  // was captured. The clips last 100 samples, so a voice is finished within its frame and cannot
  // be heard in the next call.
  auto firstSample = [&](AkUniqueID event, AkGameObjectID object) {
    SoundEngine::StartOutputCapture(u"choice.wav");
    SoundEngine::PostEvent(event, object);
    SoundEngine::RenderAudio();
    SoundEngine::StopOutputCapture();
    std::vector<int16_t> out = CaptureSamples(m_Dir.Path("choice.wav"));
    return out.empty() ? -1 : out[0];
  };
  EXPECT_EQ(firstSample(20, 5), 1000); // the group's default
  EXPECT_EQ(firstSample(23, 5), 0);    // sets the switch, plays nothing
  AkSwitchStateID value = 0;
  SoundEngine::Query::GetSwitch(surface, 5, value);
  EXPECT_EQ(value, wood);
  EXPECT_EQ(firstSample(20, 5), 2000);
  EXPECT_EQ(firstSample(20, 6), 1000); // a switch is per object
  EXPECT_EQ(SoundEngine::SetSwitch(surface, wood, 6), AK_Success);
  EXPECT_EQ(firstSample(20, 6), 2000);

  // Calm picks the clip of 1000, and the container's -6 dB halves it to 500. Battle below picks
  // 2000, which becomes 1000.
  EXPECT_EQ(firstSample(21, 5), 500);
  EXPECT_EQ(firstSample(22, 6), 1000); // the state is set before the play
  AkStateID state = 0;
  SoundEngine::Query::GetState(mood, state);
  EXPECT_EQ(state, battle);
  EXPECT_EQ(firstSample(21, 5), 1000); // states are global
  EXPECT_EQ(SoundEngine::SetState(mood, calm), AK_Success);
  EXPECT_EQ(firstSample(21, 5), 500);
}

TEST_F(SoundEngineTest, LoopsPlayTheirCountAndStopsFadeOut)
{
  Start();
  m_Hook.Put("1.wem", WaveOf(Constant(400, 1000)));
  CSoundBankData bank;
  bank.m_uId = 1;
  bank.m_lMedia = {1};
  // Three rounds of 400 samples make 1200, so sound 1 ends inside the second frame. Sound 2 loops
  // without end.
  bank.m_lSounds = {ClipSound(1, 1, 0.0f, 3), ClipSound(2, 1, 0.0f, 0)};
  CSoundBankEvent stop;
  stop.m_uId = 12;
  stop.m_lActions = {{SoundAction_Stop, 2, 1000, 0.0f, 0.0f}}; // fades over a second
  CSoundBankEvent stopAll;
  stopAll.m_uId = 13;
  stopAll.m_lActions = {{SoundAction_StopAll, 0, 0, 0.0f, 0.0f}};
  bank.m_lEvents = {PlayEvent(10, 1), PlayEvent(11, 2), stop, stopAll};
  LoadBank("loops", bank);
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "a"), AK_Success);

  ASSERT_EQ(SoundEngine::StartOutputCapture(u"loops.wav"), AK_Success);
  AkPlayingID thrice = SoundEngine::PostEvent(10, 5); // 1200 samples
  SoundEngine::RenderAudio();
  // After 1024 of the 1200 samples the id must still be known.
  EXPECT_NE(SoundEngine::Query::GetEventIDFromPlayingID(thrice), 0u);
  SoundEngine::RenderAudio();
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(thrice), 0u);
  SoundEngine::StopOutputCapture();
  std::vector<int16_t> out = CaptureSamples(m_Dir.Path("loops.wav"));
  ASSERT_EQ(out.size(), 4u * 1024);
  // Index 2 * 1199 is the left channel of the last sample played, and the next frame must already
  // be silent. Together they catch a loop that runs one sample too long or too short.
  EXPECT_EQ(out[2 * 1199], 1000);
  EXPECT_EQ(out[2 * 1200], 0);

  // Music-like: loops until its stop event, which fades it out, then it ends.
  AkPlayingID music = SoundEngine::PostEvent(11, 5);
  for (int i = 0; i < 10; ++i)
    SoundEngine::RenderAudio();
  AkPlayingID stopping = SoundEngine::PostEvent(12, 5);
  // An event that plays nothing of its own still gets a playing id.
  EXPECT_NE(stopping, 0u);
  ASSERT_EQ(SoundEngine::StartOutputCapture(u"fade.wav"), AK_Success);
  int frames = 0;
  // Renders until the loop's id is gone. The bound of 100 frames turns a fade that never ends into
  // a failed count and not a test that hangs.
  while (SoundEngine::Query::GetEventIDFromPlayingID(music) != 0 && frames < 100)
  {
    SoundEngine::RenderAudio();
    ++frames;
  }
  SoundEngine::StopOutputCapture();
  // 48000 / 1024 is 46.875, so the fade ends within the 47th frame.
  EXPECT_EQ(frames, 47); // 48000 samples of fade, in frames of 1024
  out = CaptureSamples(m_Dir.Path("fade.wav"));
  ASSERT_FALSE(out.empty());
  EXPECT_GT(out[0], 990);
  // The capture holds 47 * 1024 = 48128 stereo frames, so the middle is frame 24064. An even fade
  // from 1000 stands at about 499 there.
  EXPECT_LT(out[out.size() / 2], 600);
  EXPECT_GT(out[out.size() / 2], 400);
  EXPECT_LE(out[out.size() - 2], 1);

  // A stop of everything on the object ends the loop at once; the stop event's
  // own playing id lives until the next frame.
  music = SoundEngine::PostEvent(11, 5);
  AkPlayingID stopper = SoundEngine::PostEvent(13, 5);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(music), 0u);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(stopper), 13u);
  SoundEngine::RenderAudio();
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(stopper), 0u);
}

// Covers loading from three sides: a bank that is absent or broken, a bank with missing clips, and
// the unloading of a bank in use. The log texts are checked because they are what tells the three
// apart for a reader.
TEST_F(SoundEngineTest, BanksAndClipsComeThroughTheHook)
{
  Start();
  AkBankID id = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(SoundEngine::LoadBank("data/sounds/windows/absent", AK_INVALID_POOL_ID, id), AK_FileNotFound);
  // The file opens, but its five bytes are no whole bank. That has to give another result than a
  // file that is not there.
  m_Hook.Put("broken.bnk", {'V', 'S', 'B', 'K', 9});
  EXPECT_EQ(SoundEngine::LoadBank("broken", AK_INVALID_POOL_ID, id), AK_InvalidFile);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("bank \"data/sounds/windows/absent\" is missing"), std::string::npos) << log;
  EXPECT_NE(log.find("bank \"broken\" is refused"), std::string::npos) << log;
  EXPECT_EQ(m_Hook.m_lOpened.front(), "data/sounds/windows/absent.bnk"); // the name gets the extension

  // One clip is absent, one is cut short while read: both are reported
  // missing, and the bank still loads with the one clip that reads.
  CSoundBankData bank = ShortAndLoopBank(m_Hook);
  bank.m_lMedia = {1, 2, 3};
  bank.m_lSounds.push_back(ClipSound(12, 3));
  bank.m_lEvents.push_back(PlayEvent(99, 12));
  m_Hook.Put("main.bnk", BankOf(bank));
  // Clip 2 opens and then fails to read, while clip 3 was never put into the hook. These are two
  // different ways to be missing, and the log gives a different reason for each.
  m_Hook.m_sFailReadsOf = "2.wem";
  testing::internal::CaptureStdout();
  EXPECT_EQ(SoundEngine::LoadBank("main.bnk", AK_INVALID_POOL_ID, id), AK_Success);
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("sound 2.wem of bank \"main.bnk\" is missing: it cannot be read"), std::string::npos) << log;
  EXPECT_NE(log.find("sound 3.wem of bank \"main.bnk\" is missing: it does not open"), std::string::npos) << log;
  // The id comes from the bank's data and not from its file name, so loading the same bank again
  // is noticed.
  EXPECT_EQ(id, 77u);
  EXPECT_TRUE(SoundEngine::Query::IsBankLoaded(77));
  EXPECT_EQ(SoundEngine::LoadBank("main.bnk", AK_INVALID_POOL_ID, id), AK_BankAlreadyLoaded);

  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "a"), AK_Success);
  AkPlayingID silent = SoundEngine::PostEvent(kPlayLoop, 5); // its clip is missing
  // The event is known and its object registered, so the post succeeds. Without a clip no voice
  // starts, and the id is let go with the next frame, as the check after RenderAudio shows.
  EXPECT_NE(silent, 0u);
  EXPECT_EQ(SoundEngine::Query::GetVoiceCount(), 0u);
  AkPlayingID playing = SoundEngine::PostEvent(kPlayShort, 5);
  EXPECT_EQ(SoundEngine::Query::GetVoiceCount(), 1u);
  SoundEngine::RenderAudio();
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(silent), 0u);
  EXPECT_NE(SoundEngine::Query::GetEventIDFromPlayingID(playing), 0u);

  // Unloading stops the bank's voices and forgets its events.
  EXPECT_EQ(SoundEngine::UnloadBank("main.bnk"), AK_Success);
  EXPECT_EQ(SoundEngine::Query::GetEventIDFromPlayingID(playing), 0u);
  EXPECT_EQ(SoundEngine::Query::GetVoiceCount(), 0u);
  EXPECT_EQ(SoundEngine::PostEvent(kPlayShort, 5), 0u);
  EXPECT_EQ(SoundEngine::UnloadBank("main.bnk"), AK_IDNotFound);
  EXPECT_FALSE(SoundEngine::Query::IsBankLoaded(77));
}

// Attaches a virtual controller through SDL whose rumble callback records the strengths it is
// given. The same event is posted before and after a motion output is added, and just the second
// post may reach the pad.
TEST_F(SoundEngineTest, RumbleGoesToThePadOfTheMotionOutput)
{
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  struct CRumble
  {
    int m_iCalls = 0;
    Uint16 m_uLow = 0;
    Uint16 m_uHigh = 0;
  } rumble;
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  // The callback gets this pointer back and writes through it, so the local struct has to live
  // until the joystick is detached at the end of the test.
  desc.userdata = &rumble;
  // The lambda captures nothing, which lets it turn into the C function pointer SDL wants.
  // Returning 0 tells SDL that the rumble worked.
  desc.Rumble = [](void* user, Uint16 low, Uint16 high) {
    CRumble* r = static_cast<CRumble*>(user);
    ++r->m_iCalls;
    r->m_uLow = low;
    r->m_uHigh = high;
    return 0;
  };
  int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();

  Start();
  CSoundBankData bank;
  bank.m_uId = 1;
  CSoundBankEvent shake;
  shake.m_uId = 5;
  // Asks for 200 ms with the low motor at 0.5 and the high one at 1.0. Scaled to 65535 these are
  // 32767, as 32767.5 is cut off, and 65535.
  shake.m_lActions = {{SoundAction_Rumble, 0, 200, 0.5f, 1.0f}};
  bank.m_lEvents = {shake};
  LoadBank("motion", bank);
  ASSERT_EQ(SoundEngine::RegisterGameObj(3, "bo"), AK_Success);
  SoundEngine::PostEvent(5, 3);
  EXPECT_EQ(rumble.m_iCalls, 0); // no motion output yet
  AkOutputSettings motion;
  motion.audioDeviceShareset = SoundEngine::GetIDFromString("Wwise_Motion");
  AkOutputDeviceID output = 0;
  ASSERT_EQ(SoundEngine::AddOutput(motion, &output), AK_Success);
  SoundEngine::PostEvent(5, 3);
  EXPECT_GE(rumble.m_iCalls, 1);
  EXPECT_EQ(rumble.m_uLow, 32767);
  EXPECT_EQ(rumble.m_uHigh, 65535);
  SoundEngine::RemoveOutput(output);

  // The engine is stopped while the pad still exists; detaching first would take the device away
  // from a running engine.
  StopSoundEngine();
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(SoundEngineTest, WithoutAnAudioDeviceItMixesIntoNothing)
{
  {
    // The setting is needed just while the engine opens its device, so the block keeps the broken
    // driver name from reaching anything later.
    CTestEnv broken("SDL_AUDIODRIVER", "no_such_driver");
    testing::internal::CaptureStdout();
    Start(false);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no audio device"), std::string::npos);
  }
  EXPECT_FALSE(SoundEngine::Query::HasAudioDevice());
  LoadBank("main", ShortAndLoopBank(m_Hook));
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "a"), AK_Success);
  SoundEngine::PostEvent(kPlayLoop, 5);
  // The loop is already playing when the capture starts, so there is no silent lead-in and the
  // last check can ask for 1000 in every sample.
  ASSERT_EQ(SoundEngine::StartOutputCapture(u"nothing.wav"), AK_Success);
  // Fed to SDL's dummy driver, frames are mixed at its pace with no RenderAudio.
  const AkUInt32 start = SoundEngine::GetRenderedFrames();
  // Six frames of 1024 samples take 128 ms at 48 kHz. The loop allows about two seconds, which
  // leaves room for a busy machine.
  for (int i = 0; i < 200 && SoundEngine::GetRenderedFrames() < start + 6; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  SoundEngine::StopOutputCapture();
  EXPECT_GE(SoundEngine::GetRenderedFrames(), start + 6);
  EXPECT_EQ(SoundEngine::RenderAudio(), AK_Success);
  std::vector<int16_t> out = CaptureSamples(m_Dir.Path("nothing.wav"));
  ASSERT_GE(out.size(), 2u * 2 * 1024);
  ASSERT_EQ(out.size() % (2 * 1024), 0u); // whole frames
  // The clip was decoded and mixed all the same.
  EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{1000}), static_cast<std::ptrdiff_t>(out.size()));
}

namespace
{
// The longest run of silent stereo frames between the first and the last
// sound of a raw 16-bit stereo stream, in samples of one channel.
size_t LongestSilenceInside(const std::vector<int16_t>& samples, size_t& heard)
{
  // Starts past the end, so a stream without any sound gives heard = 0 and a result of 0. Callers
  // must look at heard as well, since a result of 0 alone does not show that anything played.
  size_t first = samples.size();
  size_t last = 0;
  for (size_t i = 0; i + 1 < samples.size(); i += 2)
  {
    if (samples[i] != 0 || samples[i + 1] != 0)
    {
      first = std::min(first, i);
      last = i;
    }
  }
  // Both indices point at left samples, so half their distance plus one is the number of stereo
  // frames. For the frames 0, 5, 0, 0, 7, 0 the sound runs from index 2 to 8, which gives heard =
  // 4 and a longest silence of 2.
  heard = first < samples.size() ? (last - first) / 2 + 1 : 0;
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = first; i <= last && i < samples.size(); i += 2)
  {
    run = samples[i] == 0 && samples[i + 1] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Reads the file as samples in the machine's own byte order, and an odd last byte is dropped. The
// bytes are copied and not reinterpreted in place, which keeps alignment out of the question.
std::vector<int16_t> RawSamples(const std::string& path)
{
  std::string bytes = CTestTempDir::ReadFile(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The game's loop: one RenderAudio per pass of about 10 ms.
void RunGameLoop(int ms)
{
  // Makes one pass per 10 ms asked for. A sleep may last longer than requested, so the real time
  // is at least roughly ms and often more.
  for (int t = 0; t < ms; t += 10)
  {
    SoundEngine::RenderAudio();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
} // namespace

// Runs alone under CTest (the suite name says so): a mixer thread starved by
// other tests on a small machine would be heard as a gap it did not make.
class SoundEngineRealTimeTest : public SoundEngineTest
{
};

// What SDL's disk driver writes is what a player hears: a looping sound goes
// on without a break while the calling thread sleeps or loads a slow bank.
TEST_F(SoundEngineRealTimeTest, AStalledCallerLeavesNoGapInWhatTheDevicePlays)
{
  const std::string raw = m_Dir.Path("device.raw");
  {
    CTestEnv disk("SDL_AUDIODRIVER", "disk");
    CTestEnv file("SDL_DISKAUDIOFILE", raw.c_str());
    Start(false);
  }
  // If SDL had picked another driver, no file would be written and the checks at the end would
  // have nothing to read.
  ASSERT_EQ(Sys_SoundOutputDriver(), "disk");
  LoadBank("main", ShortAndLoopBank(m_Hook));
  m_Hook.Put("3.wem", WaveOf(Constant(4800, 3000)));
  CSoundBankData late;
  late.m_uId = 78;
  late.m_lMedia = {3};
  late.m_lSounds = {ClipSound(30, 3)};
  late.m_lEvents = {PlayEvent(31, 30)};
  m_Hook.Put("late.bnk", BankOf(late));
  // Slows the clip of the second bank just for this test. That bank is loaded but its event is not
  // posted, so what is heard is the first bank's loop alone.
  m_Hook.m_sSlowReadsOf = "3.wem";
  m_Hook.m_iSlowReadMs = 300;
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "hum"), AK_Success);
  ASSERT_NE(SoundEngine::PostEvent(kPlayLoop, 5), AK_INVALID_PLAYING_ID);

  struct Row
  {
    const char* what;
    void (*stall)();
  };
  const Row rows[] = {
    {"a sleep of 300 ms", [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }},
    {"a bank whose clip reads for 300 ms",
     [] {
       AkBankID id = 0;
       EXPECT_EQ(SoundEngine::LoadBank("late", AK_INVALID_POOL_ID, id), AK_Success);
     }},
  };
  // Lets the loop get under way first, so that both stalls fall between the first and the last
  // sound and not into the silence around them.
  RunGameLoop(100);
  for (const Row& row : rows)
  {
    auto before = std::chrono::steady_clock::now();
    row.stall();
    // Proves that the caller really was held up; without this a stall that returned at once would
    // let the test pass for nothing. The 10 ms below 300 allow for the clock.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(290)) << row.what;
    RunGameLoop(100);
  }
  SoundEngine::StopAll();
  StopSoundEngine(); // closes the device and its file

  // The loop's clip is a constant 1000, so a silent frame in the middle can only be a gap. The
  // game loops and stalls add up to about 900 ms, and at least 800 ms of it, 38400 frames, has to
  // be heard.
  size_t heard = 0;
  size_t silence = LongestSilenceInside(RawSamples(raw), heard);
  EXPECT_EQ(silence, 0u) << "a gap of " << silence * 1000 / 48000 << " ms";
  // Both stalls lie inside what was heard.
  EXPECT_GE(heard, 48000u * 8 / 10);
}

namespace
{
std::atomic<int> s_iThreadEnds{0};
std::atomic<bool> s_bEndOnMainThread{false};
std::thread::id s_MainThread;
// Runs on the mixer thread when a device is used. It notes its thread, tries to end the engine
// from inside the callback, and raises the counter last, so a test that sees the counter change
// also finds the thread flag set and the refusal already logged.
void OnEndTerm(AkCallbackType, AkEventCallbackInfo*)
{
  s_bEndOnMainThread = std::this_thread::get_id() == s_MainThread;
  // The engine cannot end from its own mixer thread; it says so.
  SoundEngine::Term();
  ++s_iThreadEnds;
}
} // namespace

TEST_F(SoundEngineTest, WithADeviceEventsEndOnTheMixerThread)
{
  Start(false);
  LoadBank("main", ShortAndLoopBank(m_Hook));
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "a"), AK_Success);
  s_iThreadEnds = 0;
  // Set before the post, because the callback may run as soon as the event is playing.
  s_MainThread = std::this_thread::get_id();
  testing::internal::CaptureStdout();
  ASSERT_NE(SoundEngine::PostEvent(kPlayShort, 5, AK_EndOfEvent, OnEndTerm), AK_INVALID_PLAYING_ID);
  // No RenderAudio: the two frames of the clip pass on the mixer's own.
  for (int i = 0; i < 300 && s_iThreadEnds == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s_iThreadEnds, 1);
  EXPECT_FALSE(s_bEndOnMainThread);
  EXPECT_NE(log.find("AK::SoundEngine::Term refused: called from an event callback"), std::string::npos) << log;
  EXPECT_TRUE(SoundEngine::IsInitialized());
}

namespace
{
std::atomic<int> s_iStackLooks{0};
std::atomic<bool> s_bMixerHasAltStack{false};
// Has to ask from within a callback, because an alternate signal stack belongs to the thread that
// installed it. Passing null as the new stack makes sigaltstack just report the present one. It
// counts as there if it is enabled, has an address and holds at least 64 KiB.
void OnEndLookAtStack(AkCallbackType, AkEventCallbackInfo*)
{
  stack_t altStack = {};
  s_bMixerHasAltStack = sigaltstack(nullptr, &altStack) == 0 && !(altStack.ss_flags & SS_DISABLE) && altStack.ss_sp &&
                        altStack.ss_size >= 64u * 1024u;
  ++s_iStackLooks;
}
} // namespace

// A stack overflow while mixing must reach the crash handler like one on any
// other engine thread: the mixer has an alternate signal stack of its own.
TEST_F(SoundEngineTest, WithADeviceTheMixerThreadHasItsOwnAlternateSignalStack)
{
  Start(false);
  LoadBank("main", ShortAndLoopBank(m_Hook));
  ASSERT_EQ(SoundEngine::RegisterGameObj(5, "a"), AK_Success);
  s_iStackLooks = 0;
  s_bMixerHasAltStack = false;
  ASSERT_NE(SoundEngine::PostEvent(kPlayShort, 5, AK_EndOfEvent, OnEndLookAtStack), AK_INVALID_PLAYING_ID);
  for (int i = 0; i < 300 && s_iStackLooks == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // An assertion and not an expectation: if the callback has not run, the flag below still has its
  // reset value and says nothing about the mixer.
  ASSERT_EQ(s_iStackLooks, 1);
  EXPECT_TRUE(s_bMixerHasAltStack);
}

// Every kind of call of the game while the mixer thread runs; under
// ThreadSanitizer this shows whether the engine's state is shared safely.
TEST_F(SoundEngineTest, GameCallsRaceTheMixerThreadSafely)
{
  Start(false);
  LoadBank("main", ShortAndLoopBank(m_Hook));
  m_Hook.Put("3.wem", WaveOf(Ramp(3000)));
  CSoundBankData second;
  second.m_uId = 90;
  // Clip 2 belongs to both banks. Unloading the second must not take it away from a loop of the
  // first that is still playing.
  second.m_lMedia = {2, 3}; // shares the loop's clip
  second.m_lSounds = {ClipSound(40, 3, 0.0f, 2, 0.0f, 2000.0f)};
  second.m_lEvents = {PlayEvent(41, 40)};
  m_Hook.Put("second.bnk", BankOf(second));
  const AkUInt32 start = SoundEngine::GetRenderedFrames();
  AkSoundPosition position;
  for (int i = 0; i < 400; ++i)
  {
    // Eight ids, 10 to 17, take turns, so objects are registered again while they exist and after
    // they were removed. Most results in this loop are ignored because many calls may rightly be
    // refused, depending on the pass.
    AkGameObjectID id = 10 + static_cast<AkGameObjectID>(i % 8);
    SoundEngine::RegisterGameObj(id, "racer");
    position.SetPosition(static_cast<float>(i % 50) * 20.0f, 0.0f, 100.0f);
    SoundEngine::SetPosition(id, position);
    SoundEngine::SetRTPCValue("Loudness", static_cast<float>(i % 10) / 10.0f, id);
    AkAuxSendValue send = {0, 0x1234u, 0.5f};
    SoundEngine::SetGameObjectAuxSendValues(id, &send, 1);
    SoundEngine::PostEvent(i % 3 == 0 ? kPlayLoop : kPlayShort, id);
    // Event 41 is known just while the second bank is loaded. In passes 1 to 25 of each fifty it
    // plays, and afterwards the post is refused.
    SoundEngine::PostEvent(41u, id);
    EXPECT_LE(SoundEngine::Query::GetVoiceCount(), kMaxVoices);
    if (i % 5 == 0)
      SoundEngine::StopAll(id);
    if (i % 7 == 0)
      SoundEngine::UnregisterGameObj(id);
    // Loading and capturing start at passes 0, 50 and so on, and end 25 passes later. The last
    // pair closes at pass 375, so the loop ends with the second bank unloaded and the capture
    // stopped.
    if (i % 50 == 0)
    {
      AkBankID bank = 0;
      SoundEngine::LoadBank("second", AK_INVALID_POOL_ID, bank);
      SoundEngine::StartOutputCapture(u"race.wav");
    }
    if (i % 50 == 25)
    {
      SoundEngine::UnloadBank("second");
      SoundEngine::StopOutputCapture();
    }
    // Twenty short sleeps, 100 ms in all, give the mixer time to render between the calls;
    // otherwise the loop might finish before a frame is mixed.
    if (i % 20 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(SoundEngine::GetRenderedFrames(), start);
  SoundEngine::StopAll();
  EXPECT_EQ(SoundEngine::Query::GetVoiceCount(), 0u);
  AkGameObjectsList active;
  ASSERT_EQ(SoundEngine::Query::GetActiveGameObjects(active), AK_Success);
  EXPECT_EQ(active.Length(), 0u);
  MemoryMgr::Free(g_DefaultPoolId, active.Data());
}

TEST_F(SoundEngineTest, WithADeviceSuspensionHoldsTheMixerThread)
{
  Start(false);
  // Returns how many frames the mixer finished during the wait.
  auto framesAfter = [](int ms) {
    AkUInt32 start = SoundEngine::GetRenderedFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return SoundEngine::GetRenderedFrames() - start;
  };
  struct Row
  {
    bool suspend;
    bool renderAnyway;
    bool mixes;
  };
  // The rows build on each other: a plain suspension, then a suspension that keeps rendering
  // without a wake-up in between, then the wake-up. Changing their order would change what is
  // tested.
  for (const Row& row : {Row{true, false, false}, Row{true, true, true}, Row{false, false, true}})
  {
    SCOPED_TRACE(testing::Message() << row.suspend << row.renderAnyway);
    if (row.suspend)
      ASSERT_EQ(SoundEngine::Suspend(row.renderAnyway), AK_Success);
    else
      ASSERT_EQ(SoundEngine::WakeupFromSuspend(), AK_Success);
    framesAfter(30); // a frame that was being mixed when the call came
    // 150 ms is about seven frames at 1024 samples each, long enough to tell a running mixer from
    // a held one.
    if (row.mixes)
      EXPECT_GT(framesAfter(150), 0u);
    else
      EXPECT_EQ(framesAfter(150), 0u);
  }
}
