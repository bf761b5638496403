/*
 * Checks the file and memory hooks the sound engine calls, and the CSound_Wwise layer the game
 * calls, against a running engine where one is needed. Each test works in a folder of its own,
 * puts wave files and banks there, and lets them travel through g_AkIOHook into the engine.
 * Results are read back through the engine's queries, from the captured standard output, or from a
 * wave file the engine writes through the same hook. Tests that only open files or ask for the
 * device use the hook directly and start no engine.
 */
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Platform/SoundTestFiles.h"
#include "../../TestCwd.h"
#include "../../TestFifo.h"
#include "../../TestLog.h"
#include "../../TestTemp.h"
#include "Vantro/Matrix.h"

namespace
{
using namespace AK::StreamMgr;

// The program's start-up with its own hook, in a working folder of its own.
class SoundWwiseTest : public testing::Test
{
protected:
  // Runs after each test, also those that never call StartEngine, so the stop has to work without
  // a running engine. gtest calls it before the members are destroyed: the working folder and the
  // driver setting are still there while the engine goes down.
  void TearDown() override { StopSoundEngine(); }

  // Brings the parts up in the order they build on each other: memory, stream manager, file hook,
  // device, engine, listener. A failed ASSERT leaves this method only, not the test that called
  // it.
  void StartEngine()
  {
    AkMemSettings memory;
    memory.pfAllocHook = AkAllocHook;
    memory.pfFreeHook = AkFreeHook;
    memory.pfVirtualAllocHook = AkVirtualAllocHook;
    memory.pfVirtualFreeHook = AkVirtualFreeHook;
    ASSERT_EQ(AK::MemoryMgr::Init(&memory), AK_Success);
    AkStreamMgrSettings stream;
    ASSERT_NE(AK::StreamMgr::Create(stream), nullptr);
    AK::StreamMgr::SetFileLocationResolver(&g_AkIOHook);
    AkDeviceSettings device;
    // The id is kept in the hook because Open copies it into each file descriptor it fills.
    g_AkIOHook.m_uDeviceId = AK::StreamMgr::CreateDevice(device, &g_AkIOHook);
    ASSERT_NE(g_AkIOHook.m_uDeviceId, AK_INVALID_DEVICE_ID);
    AkInitSettings init;
    AkPlatformInitSettings platform;
    // The capture test relies on one RenderAudio() call giving its block of samples there and
    // then.
    platform.bRenderPerCall = true;
    ASSERT_EQ(AK::SoundEngine::Init(&init, &platform), AK_Success);
    // Object 0 must be registered before it is named as the default listener.
    ASSERT_EQ(AK::SoundEngine::RegisterGameObj(0, "listener"), AK_Success);
    AkGameObjectID listener = 0;
    AK::SoundEngine::SetDefaultListeners(&listener, 1);
  }

  // SDL's dummy driver lets the engine start on a machine without a sound card. The variable is
  // set while the fixture is built, so before StartEngine can run.
  CTestEnv m_AudioDriver{"SDL_AUDIODRIVER", "dummy"};
  CTestWorkingDir m_Cwd;
};

// Open takes names as UTF-16. The string returned is a temporary, so its c_str() may be used only
// inside the call it is passed to.
std::u16string Wide(const char* text) { return Utf16Of(text); }
} // namespace

TEST_F(SoundWwiseTest, OpensByIdAndByNameUnderTheSoundFolder)
{
  CTestWorkingDir::Put("data/sounds/windows/3456.wem", "0123456789");
  // No engine runs here. The id is set by hand, and the descriptor must come back with the same 4.
  g_AkIOHook.m_uDeviceId = 4;
  AkFileDesc desc;
  bool sync = false;
  // The unsigned number picks the overload that opens by id: 3456 becomes
  // data/sounds/windows/3456.wem.
  ASSERT_EQ(g_AkIOHook.Open(3456u, AK_OpenModeRead, nullptr, sync, desc), AK_Success);
  EXPECT_TRUE(sync);
  EXPECT_EQ(desc.iFileSize, 10);
  EXPECT_EQ(desc.uSector, 0u);
  EXPECT_EQ(desc.uCustomParamSize, 0u);
  EXPECT_EQ(desc.pCustomParam, nullptr);
  EXPECT_EQ(desc.deviceID, 4u);
  // A block size of 1 goes with the reads below, which start at 6 and 7 and not at a multiple of a
  // larger block.
  EXPECT_EQ(g_AkIOHook.GetBlockSize(desc), 1u);

  char buffer[10] = {};
  AkIoHeuristics heuristics;
  AkIOTransferInfo transfer;
  // Each read carries its own position: four bytes from 6 in "0123456789" are "6789".
  transfer.uFilePosition = 6;
  transfer.uBufferSize = 4;
  transfer.uRequestedSize = 4;
  ASSERT_EQ(g_AkIOHook.Read(desc, heuristics, buffer, transfer), AK_Success);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // A read that comes back short fails, and only that read.
  transfer.uFilePosition = 7;
  // From position 7 only "789" is left, three of the four bytes asked for. That counts as a
  // failure, not as a short success.
  testing::internal::CaptureStdout();
  EXPECT_EQ(g_AkIOHook.Read(desc, heuristics, buffer, transfer), AK_Fail);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Only read 3 of 4 bytes"), std::string::npos);
  // The same descriptor reads again from the start, so the failed read has not spoilt it.
  transfer.uFilePosition = 0;
  EXPECT_EQ(g_AkIOHook.Read(desc, heuristics, buffer, transfer), AK_Success);
  EXPECT_EQ(g_AkIOHook.Close(desc), AK_Success);

  testing::internal::CaptureStdout();
  // A name, unlike an id, is taken as a whole path from the working folder and gets no folder or
  // extension added.
  EXPECT_EQ(g_AkIOHook.Open(Wide("data/sounds/windows/init.bnk").c_str(), AK_OpenModeRead, nullptr, sync, desc),
            AK_Fail);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to open data/sounds/windows/init.bnk"),
            std::string::npos);

  // Any write mode creates or truncates.
  for (AkOpenMode mode : {AK_OpenModeWrite, AK_OpenModeWriteOvrwr, AK_OpenModeReadWrite})
  {
    ASSERT_EQ(g_AkIOHook.Open(Wide("capture.wav").c_str(), mode, nullptr, sync, desc), AK_Success);
    // Size 0 in the second and third round shows that the five bytes of the round before were
    // dropped on opening.
    EXPECT_EQ(desc.iFileSize, 0);
    // Writing three bytes at position 2 of an empty file leaves a gap that reads as two zero
    // bytes, five bytes in all. The expected string is given its length because it begins with a
    // zero byte.
    transfer.uFilePosition = 2;
    transfer.uRequestedSize = 3;
    EXPECT_EQ(g_AkIOHook.Write(desc, heuristics, const_cast<char*>("abc"), transfer), AK_Success);
    g_AkIOHook.Close(desc);
    EXPECT_EQ(CTestWorkingDir::Get("capture.wav"), std::string("\0\0abc", 5));
  }
  // Opening for writing creates the file but not its folder.
  EXPECT_EQ(g_AkIOHook.Open(Wide("no-folder/capture.wav").c_str(), AK_OpenModeWrite, nullptr, sync, desc), AK_Fail);
}

TEST_F(SoundWwiseTest, DescribesItsDevice)
{
  g_AkIOHook.m_uDeviceId = 2;
  AkDeviceDesc desc;
  g_AkIOHook.GetDeviceDesc(desc);
  EXPECT_EQ(desc.deviceID, 2u);
  EXPECT_TRUE(desc.bCanRead);
  EXPECT_TRUE(desc.bCanWrite);
  EXPECT_EQ(std::u16string(desc.szDeviceName), u"Quillfern");
  // Nine characters and the terminating zero.
  EXPECT_EQ(desc.uStringSize, 10u);
  EXPECT_EQ(g_AkIOHook.GetDeviceData(), 0u);

  void* block = AkAllocHook(64);
  ASSERT_NE(block, nullptr);
  AkFreeHook(block);
  void* pages = AkVirtualAllocHook(nullptr, 100000, AK_MEM_RESERVE | AK_MEM_COMMIT, AK_PAGE_READWRITE);
  ASSERT_NE(pages, nullptr);
  // Touching the last of the 100000 bytes shows that the whole range is committed and writable,
  // not just its first page.
  static_cast<char*>(pages)[99999] = 1;
  // As with VirtualFree, a release takes the size 0 and gives back the whole reservation.
  AkVirtualFreeHook(pages, 0, AK_MEM_RELEASE);
}

TEST_F(SoundWwiseTest, ACutSoundFileIsReportedMissingAndTheGameGoesOn)
{
  StartEngine();
  // The bank lists two clips: one whole, one that ends before its header says.
  std::vector<uint8_t> whole = WaveOf(std::vector<int16_t>(100, 500));
  std::vector<uint8_t> cut = whole;
  // Thirty bytes are fewer than the 200 that the hundred 16-bit samples alone need.
  cut.resize(30);
  CTestWorkingDir::Put("data/sounds/windows/1.wem", std::string(whole.begin(), whole.end()));
  CTestWorkingDir::Put("data/sounds/windows/2.wem", std::string(cut.begin(), cut.end()));
  CSoundBankData bank;
  bank.m_uId = 8;
  bank.m_lMedia = {1, 2};
  bank.m_lSounds = {ClipSound(1, 1), ClipSound(2, 2)};
  // Event 11 plays the whole clip and event 12 the cut one.
  bank.m_lEvents = {PlayEvent(11, 1), PlayEvent(12, 2)};
  std::vector<uint8_t> bytes = BankOf(bank);
  CTestWorkingDir::Put("data/sounds/windows/main.bnk", std::string(bytes.begin(), bytes.end()));
  AkBankID id = 0;
  testing::internal::CaptureStdout();
  // The name is given without ".bnk". Loading succeeds although one clip is unusable; the loss is
  // only reported.
  ASSERT_EQ(AK::SoundEngine::LoadBank("data/sounds/windows/main", AK_INVALID_POOL_ID, id), AK_Success);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("sound 2.wem of bank \"data/sounds/windows/main\" is missing"),
            std::string::npos);
  ASSERT_EQ(AK::SoundEngine::RegisterGameObj(5, "a"), AK_Success);
  // The event of the missing clip is posted first, so that the count of 0 can only be its own. The
  // 1 after event 11 then shows that the engine still plays.
  AK::SoundEngine::PostEvent(12, 5);
  EXPECT_EQ(AK::SoundEngine::Query::GetVoiceCount(), 0u);
  AK::SoundEngine::PostEvent(11, 5);
  EXPECT_EQ(AK::SoundEngine::Query::GetVoiceCount(), 1u);

  // The capture goes through the same hook.
  ASSERT_EQ(AK::SoundEngine::StartOutputCapture(u"capture.wav"), AK_Success);
  AK::SoundEngine::RenderAudio();
  ASSERT_EQ(AK::SoundEngine::StopOutputCapture(), AK_Success);
  // Read only after the capture has been stopped. One render call gives 2048 samples although the
  // clip has 100, and the first sample comes through at its full 500.
  std::vector<int16_t> out = CaptureSamples(m_Cwd.Path("capture.wav"));
  ASSERT_EQ(out.size(), 2048u);
  EXPECT_EQ(out[0], 500);
}

TEST_F(SoundWwiseTest, PositionsAreCheckedAndPassedOn)
{
  StartEngine();
  ASSERT_EQ(AK::SoundEngine::RegisterGameObj(7, "ball"), AK_Success);
  CSound_Wwise sound;
  struct Row
  {
    float x;
    bool reported;
  };
  // The limit of 1000000 itself is still valid, on both sides of zero. 1000001 is exact in a
  // float, so that row really lies beyond it. NaN equals nothing, itself included, which is why
  // the comparison below needs isnan on both sides.
  for (const Row& row : {Row{1000000.0f, false}, Row{-1000000.0f, false}, Row{1000001.0f, true}, Row{NAN, true}})
  {
    testing::internal::CaptureStdout();
    sound.SetPosition(7, row.x, 2.0f, 3.0f);
    bool reported = testing::internal::GetCapturedStdout().find("Sound position is invalid") != std::string::npos;
    EXPECT_EQ(reported, row.reported) << row.x;
    AkSoundPosition position;
    AK::SoundEngine::Query::GetPosition(7, position);
    // Reported or not, the position is set.
    EXPECT_TRUE(position.Position().X == row.x || (std::isnan(row.x) && std::isnan(position.Position().X)));
    EXPECT_FLOAT_EQ(position.Position().Z, 3.0f);
    // The layer passes a fixed orientation along with the position: front along +Z, top along +Y.
    EXPECT_FLOAT_EQ(position.OrientationFront().Z, 1.0f);
    EXPECT_FLOAT_EQ(position.OrientationTop().Y, 1.0f);
  }

  CVector3 points[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  struct MultiRow
  {
    int count;
    bool asSources;
    AK::SoundEngine::MultiPositionType type;
  };
  // The flag picks between sources and directions. A count of 0 is valid too and leaves the object
  // without positions.
  for (const MultiRow& row : {MultiRow{3, true, AK::SoundEngine::MultiPositionType_MultiSources},
                              MultiRow{2, false, AK::SoundEngine::MultiPositionType_MultiDirections},
                              MultiRow{0, true, AK::SoundEngine::MultiPositionType_MultiSources}})
  {
    sound.SetMultiplePositions(7, points, row.count, row.asSources);
    AkSoundPosition back[4];
    // Goes in as the room in the array and comes back as the number of positions. The type starts
    // as a value no row expects, so a query that left it alone would be noticed.
    AkUInt16 count = 4;
    AK::SoundEngine::MultiPositionType type = AK::SoundEngine::MultiPositionType_SingleSource;
    AK::SoundEngine::Query::GetPositions(7, back, count, type);
    EXPECT_EQ(count, row.count);
    EXPECT_EQ(type, row.type);
    if (count > 1)
    {
      EXPECT_FLOAT_EQ(back[1].Position().X, 2.0f);
    }
  }

  // With sound off nothing reaches the engine.
  sound.m_bSoundOff = 1;
  // No earlier step uses 9 as a position, so finding it afterwards would mean the call had gone
  // through.
  sound.SetPosition(7, 9.0f, 9.0f, 9.0f);
  AkSoundPosition position;
  AK::SoundEngine::Query::GetPosition(7, position);
  EXPECT_NE(position.Position().X, 9.0f);
}

TEST_F(SoundWwiseTest, ListsTheObjectsThatPlay)
{
  StartEngine();
  std::vector<uint8_t> clip = WaveOf(std::vector<int16_t>(100, 1));
  CTestWorkingDir::Put("data/sounds/windows/1.wem", std::string(clip.begin(), clip.end()));
  CSoundBankData bank;
  bank.m_uId = 8;
  bank.m_lMedia = {1};
  // The last argument, 2500, is the radius that must come back in m_fMaxRadius.
  bank.m_lSounds = {ClipSound(1, 1, 0.0f, 0, 100.0f, 2500.0f)};
  bank.m_lEvents = {PlayEvent(11, 1)};
  std::vector<uint8_t> bytes = BankOf(bank);
  CTestWorkingDir::Put("data/sounds/windows/main.bnk", std::string(bytes.begin(), bytes.end()));
  AkBankID id = 0;
  ASSERT_EQ(AK::SoundEngine::LoadBank("data/sounds/windows/main", AK_INVALID_POOL_ID, id), AK_Success);
  // Both objects are registered but only 6 posts an event, so a listing of what is registered
  // rather than what plays would give two entries.
  for (AkGameObjectID object : {5, 6})
    ASSERT_EQ(AK::SoundEngine::RegisterGameObj(object, "a"), AK_Success);
  CSound_Wwise sound;
  sound.SetPosition(6, 10.0f, 20.0f, 30.0f);
  AK::SoundEngine::PostEvent(11, 6);

  std::vector<CSoundDebugObject> list;
  sound.DebugListObjects(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].m_uId, 6u);
  EXPECT_FLOAT_EQ(list[0].m_fY, 20.0f);
  EXPECT_FLOAT_EQ(list[0].m_fMaxRadius, 2500.0f);
  // Listing borrows memory from the default pool. Nothing may be left in use there once the call
  // is over.
  AK::MemoryMgr::PoolStats stats;
  AK::MemoryMgr::GetPoolStats(g_DefaultPoolId, stats);
  EXPECT_EQ(stats.uUsed, 0u); // the engine's list went back

  sound.m_bSoundOff = 1;
  // Three entries are put in first: with sound off the call must return without even clearing the
  // list.
  std::vector<CSoundDebugObject> untouched(3);
  sound.DebugListObjects(untouched);
  EXPECT_EQ(untouched.size(), 3u);
}

// A pipe where a bank belongs once held the start before the first frame;
// a bank folder linked out of the data tree was read from there.
TEST_F(SoundWwiseTest, ABankThatIsAPipeOrLiesOutsideTheDataTreeIsRefusedAtOnce)
{
  // A folder apart from the working folder, so the link made below leads out of the data tree.
  CTestTempDir outside;
  CTestWorkingDir::Put(outside.Path("init.bnk"), "0123456789");
  ASSERT_TRUE(std::filesystem::create_directories("data/sounds"));
  // The parent folder must exist already and "windows" must not, or making the link fails.
  std::filesystem::create_directory_symlink(outside.Path(), "data/sounds/windows");
  CTestWorkingDir::Put("data/sounds/real/main.bnk", "0123456789");
  struct
  {
    const char* m_pszPath;
    const char* m_pszReport;
    bool m_bPipe;
  } const rows[] = {
    {"data/sounds/real/pipe.bnk", "data/sounds/real/pipe.bnk is not a regular file", true},
    {"data/sounds/windows/init.bnk", "a link on its path leads out of", false},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszPath);
    // Held outside the if so that the pipe lives until Finish() is asked below. The row with the
    // link needs none.
    std::unique_ptr<CFifoGuard> pipe;
    if (row.m_bPipe)
    {
      pipe = std::make_unique<CFifoGuard>(row.m_pszPath);
      ASSERT_TRUE(pipe->Made());
    }
    AkFileDesc desc;
    bool sync = false;
    testing::internal::CaptureStdout();
    // Both rows must fail in Open itself and be reported exactly once, each with its own reason.
    EXPECT_EQ(g_AkIOHook.Open(Wide(row.m_pszPath).c_str(), AK_OpenModeRead, nullptr, sync, desc), AK_Fail);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOccurrences(log, row.m_pszReport), 1) << log;
    if (pipe)
    {
      // Finish() answers true when an open had waited on the pipe.
      EXPECT_FALSE(pipe->Finish()) << "the bank's reader waited on the pipe";
    }
  }
  // A bank inside the tree still opens.
  AkFileDesc desc;
  bool sync = false;
  ASSERT_EQ(g_AkIOHook.Open(Wide("data/sounds/real/main.bnk").c_str(), AK_OpenModeRead, nullptr, sync, desc),
            AK_Success);
  EXPECT_EQ(desc.iFileSize, 10);
  EXPECT_EQ(g_AkIOHook.Close(desc), AK_Success);
}
