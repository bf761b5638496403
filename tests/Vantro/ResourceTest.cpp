/*
 * Checks how a file made from sources is judged current or stale, and how resources load through
 * such files. A CResourceDeps lists source paths with their times; WriteFingerprint stamps the
 * processed file from that list, and CheckFingerprint later compares the stamp with a list made
 * anew. One source without a hash is stamped by giving the processed file the source's time,
 * anything else by a .fp file beside it. LoadProcessedFile joins these steps: it reads a current
 * copy, or else reads the source, writes the copy and stamps it. The tests at the end cover load
 * states, waiting and fatal errors without files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestLog.h"
#include "TestCwd.h"
#include "Vantro/Arrays.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Resource.h"
#include "Vantro/System.h"

namespace
{
// Program files of the working folder with a chosen modification time.
void PutWithTime(const std::string& path, const std::string& bytes, int64_t time)
{
  CTestWorkingDir::Put(path, bytes);
  // The time is set after the write, which would otherwise replace it with the current time. A
  // failed ASSERT here leaves just this helper, and the calling test runs on.
  ASSERT_TRUE(Sys_SetModifiedTime(path.c_str(), time));
}

// Takes the size from the array, so zero bytes inside or at the end stay visible in comparisons.
std::string Text(const CByteArray& bytes) { return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()); }

// A negative result makes the operation fail; returning the requested length lets it through
// unchanged.
int64_t FailWrites(ESysIo io, int64_t, int64_t length) { return io == ESysIo::Write ? -1 : length; }

// Every write of the file layer fails while it lives.
class CFailedWrites
{
public:
  // The filter applies to the whole file layer, so it is tied to a scope: it is taken off even
  // when a failed ASSERT leaves the test early.
  CFailedWrites() { Sys_SetIoFilter(&FailWrites); }
  ~CFailedWrites() { Sys_SetIoFilter(nullptr); }
};

// A temporary working folder with the fingerprint checks on, as with the
// source data tree present.
class ResourceFilesTest : public testing::Test
{
protected:
  // The switch is global, hence it is turned off again in the destructor. m_Cwd is constructed
  // before this body and destroyed after the destructor's, so the folder is there throughout.
  ResourceFilesTest() { SetFingerprintChecks(true); }
  ~ResourceFilesTest() override { SetFingerprintChecks(false); }

  CTestWorkingDir m_Cwd;
};

const char kProcessed[] = "processed/thing.bin";
const char kProcessedFp[] = "processed/thing.bin.fp";
} // namespace

// The first time is kept on purpose: a file that changes after it was listed must look changed at
// the next check. A missing file gets time 0, and a null path is stored as an empty one, so the ""
// that follows it is a duplicate and three entries remain.
TEST_F(ResourceFilesTest, AddListsEachPathOnceWithItsFirstTime)
{
  PutWithTime("data/a.txt", "a", 1000);
  CResourceDeps deps;
  deps.Add("data/a.txt");
  ASSERT_TRUE(Sys_SetModifiedTime("data/a.txt", 2000));
  deps.Add("data/a.txt");
  deps.Add("data/missing.txt");
  deps.Add(nullptr);
  deps.Add("");

  ASSERT_EQ(deps.m_lEntries.size(), 3u);
  EXPECT_EQ(deps.m_lEntries[0].m_sPath, "data/a.txt");
  EXPECT_EQ(deps.m_lEntries[0].m_iModifiedTime, 1000);
  EXPECT_EQ(deps.m_lEntries[1].m_iModifiedTime, 0);
  EXPECT_EQ(deps.m_lEntries[2].m_sPath, "");
  EXPECT_EQ(deps.m_lEntries[2].m_iModifiedTime, 0);
}

TEST_F(ResourceFilesTest, CheckFingerprintAfterWriteAndAfterChanges)
{
  enum class EChange
  {
    None,
    RemoveFp,
    AddSource,
    ChangeHash,
    ChangeLastTime,
    GrowFp,
    CutFp,
    ChangeProcessedTime,
  };
  struct CCase
  {
    const char* m_pName;
    int m_iSources;
    uint32_t m_uHash;
    EChange m_eChange;
    bool m_bCurrent;
  };
  // A single source is compared with the processed file's own time, so touching that file makes it
  // stale. With several sources or a hash the .fp decides, and the processed file's time no longer
  // matters.
  const CCase cases[] = {
    {"single source", 1, 0, EChange::None, true},
    {"single source, processed file touched", 1, 0, EChange::ChangeProcessedTime, false},
    {"single source, source changed", 1, 0, EChange::ChangeLastTime, false},
    {"single source with a hash", 1, 7, EChange::None, true},
    {"single source with a hash, no .fp", 1, 7, EChange::RemoveFp, false},
    {"two sources", 2, 0, EChange::None, true},
    {"two sources, no .fp", 2, 0, EChange::RemoveFp, false},
    {"two sources, a third added", 2, 0, EChange::AddSource, false},
    {"two sources, other hash", 2, 5, EChange::ChangeHash, false},
    {"two sources, second changed", 2, 0, EChange::ChangeLastTime, false},
    {"two sources, .fp one byte longer", 2, 0, EChange::GrowFp, false},
    {"two sources, .fp one byte shorter", 2, 0, EChange::CutFp, false},
    {"two sources, processed file touched", 2, 0, EChange::ChangeProcessedTime, true},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    std::filesystem::remove_all("processed");
    CResourceDeps deps;
    deps.m_uHash = c.m_uHash;
    for (int i = 0; i < c.m_iSources; ++i)
    {
      std::string source = "data/s" + std::to_string(i) + ".txt";
      PutWithTime(source, "s", 1000 + i);
      deps.Add(source.c_str());
    }
    // Time 50 matches no source, so a single-source cache can only pass because WriteFingerprint
    // changed it.
    PutWithTime(kProcessed, "p", 50);
    deps.WriteFingerprint(kProcessed);
    EXPECT_EQ(CTestWorkingDir::Exists(kProcessedFp), !deps.IsSingleSource());

    std::string fp = CTestWorkingDir::Get(kProcessedFp);
    switch (c.m_eChange)
    {
    case EChange::None: break;
    case EChange::RemoveFp: std::filesystem::remove(kProcessedFp); break;
    case EChange::AddSource:
      PutWithTime("data/extra.txt", "x", 3000);
      deps.Add("data/extra.txt");
      break;
    case EChange::ChangeHash: deps.m_uHash += 1; break;
    // Moving the listed time by one second stands in for a source saved again. With one source,
    // the last entry is also the first.
    case EChange::ChangeLastTime: deps.m_lEntries.back().m_iModifiedTime += 1; break;
    // The bytes in front are still right; the length alone has to give the file away.
    case EChange::GrowFp: CTestWorkingDir::Put(kProcessedFp, fp + '\0'); break;
    case EChange::CutFp: CTestWorkingDir::Put(kProcessedFp, fp.substr(0, fp.size() - 1)); break;
    case EChange::ChangeProcessedTime: ASSERT_TRUE(Sys_SetModifiedTime(kProcessed, 99)); break;
    }
    EXPECT_EQ(deps.CheckFingerprint(kProcessed), c.m_bCurrent);
  }
}

// The layout is a 4-byte hash, then 8 bytes of seconds and 4 of nanoseconds per source, then a
// 4-byte tag: 4 + 2 * 12 + 4 = 32. The paths are not stored.
TEST_F(ResourceFilesTest, FingerprintFileHoldsHashAndTimesLittleEndian)
{
  // This time needs more than 32 bits, so a field cut to four bytes would lose its 01.
  PutWithTime("data/a.txt", "a", 0x0102030405);
  ASSERT_TRUE(Sys_SetModifiedTime("data/a.txt", 0x0102030405, 0x0A0B0C0D));
  CResourceDeps deps;
  deps.m_uHash = 0xA1B2C3D4u;
  deps.Add("data/a.txt");
  deps.Add("data/missing.txt");
  CTestWorkingDir::Put(kProcessed, "p");
  deps.WriteFingerprint(kProcessed);

  // The length is explicit because of the zeros. The tag is a literal of its own, since F is a hex
  // digit and would otherwise be read as part of the \x00 before it.
  const std::string expected("\xD4\xC3\xB2\xA1"
                             "\x05\x04\x03\x02\x01\x00\x00\x00"
                             "\x0D\x0C\x0B\x0A"
                             "\x00\x00\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x00\x00"
                             "FPns",
                             32);
  EXPECT_EQ(CTestWorkingDir::Get(kProcessedFp), expected);
}

// Caches of several sources compare the times as exactly as single-source
// ones; a fingerprint an older build wrote in whole seconds is stale.
TEST_F(ResourceFilesTest, ACacheOfSeveralSourcesIsStaleWhenOneChangesWithinTheSameSecond)
{
  struct
  {
    const char* m_pszName;
    int32_t m_iSecondSave; // nanoseconds of the second source's next save; -1 none
    bool m_bOldFile;       // the .fp as an older build wrote it
    bool m_bCurrent;
  } const rows[] = {
    {"untouched", -1, false, true},
    {"saved again within the second", 900000000, false, false},
    {"an older build's fingerprint", -1, true, false},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszName);
    std::filesystem::remove_all("processed");
    PutWithTime("data/a.txt", "a", 5000);
    PutWithTime("data/b.txt", "b", 5000);
    ASSERT_TRUE(Sys_SetModifiedTime("data/b.txt", 5000, 100000000));
    CTestWorkingDir::Put(kProcessed, "p");
    CResourceDeps made;
    made.Add("data/a.txt");
    made.Add("data/b.txt");
    made.WriteFingerprint(kProcessed);
    if (row.m_bOldFile)
    {
      // Hash 0 and two times of 5000 seconds, nothing else.
      std::string old(4 + 16, '\0');
      old[4] = old[12] = static_cast<char>(5000 & 0xFF);
      old[5] = old[13] = static_cast<char>(5000 >> 8);
      CTestWorkingDir::Put(kProcessedFp, old);
    }
    if (row.m_iSecondSave >= 0)
    {
      ASSERT_TRUE(Sys_SetModifiedTime("data/b.txt", 5000, row.m_iSecondSave));
    }
    // A fresh list reads the times as they are now; the one used for writing would still hold the
    // old ones.
    CResourceDeps now;
    now.Add("data/a.txt");
    now.Add("data/b.txt");
    // The seconds are equal in all three rows, so the nanoseconds or the file's form must make the
    // difference.
    EXPECT_EQ(now.m_lEntries[1].m_iModifiedTime, 5000);
    EXPECT_EQ(now.CheckFingerprint(kProcessed), row.m_bCurrent);
  }
}

TEST_F(ResourceFilesTest, SingleSourceCopiesTheTimeAndRemovesAnOldFp)
{
  PutWithTime("data/a.txt", "a", 4242);
  CTestWorkingDir::Put(kProcessed, "p");
  // This stands for a time when the processed file had several sources. The leftover has to go
  // when a single source is stamped.
  CTestWorkingDir::Put(kProcessedFp, "old fingerprint!");
  CResourceDeps deps;
  deps.Add("data/a.txt");
  deps.WriteFingerprint(kProcessed);

  EXPECT_FALSE(CTestWorkingDir::Exists(kProcessedFp));
  EXPECT_EQ(GetFileModifiedTime(kProcessed), 4242);
  EXPECT_TRUE(deps.CheckFingerprint(kProcessed));
}

// A source saved again within the second its copy was made is newer than
// the copy: the times compare at the file system's full precision.
TEST_F(ResourceFilesTest, ASourceChangedWithinTheSameSecondMakesItsCopyStale)
{
  PutWithTime("data/a.txt", "a", 4242);
  ASSERT_TRUE(Sys_SetModifiedTime("data/a.txt", 4242, 100000000));
  CTestWorkingDir::Put(kProcessed, "p");
  CResourceDeps deps;
  deps.Add("data/a.txt");
  EXPECT_EQ(deps.m_lEntries[0].m_iModifiedNanoseconds, 100000000);
  deps.WriteFingerprint(kProcessed);
  EXPECT_TRUE(deps.CheckFingerprint(kProcessed));

  ASSERT_TRUE(Sys_SetModifiedTime("data/a.txt", 4242, 900000000));
  // The first list keeps the time it saw first, so noticing the new save takes a new list.
  CResourceDeps again;
  again.Add("data/a.txt");
  EXPECT_EQ(again.m_lEntries[0].m_iModifiedTime, 4242);
  EXPECT_FALSE(again.CheckFingerprint(kProcessed)) << "the copy was made from the older save";
  // Stamping again brings the copy level with the later save, nanoseconds included.
  again.WriteFingerprint(kProcessed);
  EXPECT_TRUE(again.CheckFingerprint(kProcessed));
}

TEST_F(ResourceFilesTest, APathOutsideTheProgramsFoldersIsRefusedBeforeTheFileIsAskedAbout)
{
  PutWithTime("data/a.png", "a", 4242);
  PutWithTime("processed/a.png.fp", "0123456789ab", 4242);
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string absolute = (here / "data/a.png").string();
  // Goes up one folder and back into the same one, so it names the very file that the relative
  // path does.
  const std::string climbing = "../" + here.filename().string() + "/data/a.png";
  for (const std::string& path : {absolute, climbing})
  {
    LogTailClear();
    // Both paths lead to a file with time 4242, so a 0 can only come from the refusal.
    EXPECT_EQ(GetFileModifiedTime(path.c_str()), 0) << path;
    EXPECT_EQ(CountOccurrences(LogTail(), "GetFileModifiedTime refused \"" + path + "\""), 1) << LogTail();
  }
  // A fingerprint beside a refused processed path is not looked at either.
  CResourceDeps deps;
  // Two sources, so that the check has to turn to the .fp file instead of the processed file's
  // time.
  deps.Add("data/a.png");
  deps.Add("data/b.png");
  const std::string processed = (here / "processed/a.png").string();
  LogTailClear();
  EXPECT_FALSE(deps.CheckFingerprint(processed.c_str()));
  EXPECT_EQ(CountOccurrences(LogTail(), "CheckFingerprint refused \"" + processed + ".fp\""), 1) << LogTail();
}

TEST_F(ResourceFilesTest, EmptyListAssertsOnCheckAndWritesNothing)
{
  PutWithTime(kProcessed, "p", 77);
  CResourceDeps deps;
  LogTailClear();
  // An empty list counts as current, but an assertion from Resource.cpp is logged, as there was
  // nothing to compare.
  EXPECT_TRUE(deps.CheckFingerprint(kProcessed));
  EXPECT_NE(LogTail().find("Vantro/Resource.cpp:"), std::string::npos);
  deps.WriteFingerprint(kProcessed);
  EXPECT_FALSE(CTestWorkingDir::Exists(kProcessedFp));
  // With no source there is no time to copy either, so the file keeps its own.
  EXPECT_EQ(GetFileModifiedTime(kProcessed), 77);
}

TEST(ResourceFingerprint, OnlyTheExactBytesMatch)
{
  CResourceDeps deps;
  deps.m_uHash = 9;
  // The entries are set directly, without files. The negative time covers dates before 1970.
  deps.m_lEntries = {{1000, "data/a"}, {-5, "data/b"}};
  const std::vector<uint8_t> exact = deps.FingerprintBytes();
  ASSERT_EQ(exact.size(), 32u);
  EXPECT_TRUE(deps.MatchesFingerprint(exact.data(), exact.size()));

  struct CCase
  {
    const char* m_pName;
    size_t m_uSize;
    int m_iFlipByte; // -1: none
  };
  // The flipped bytes follow the layout: 0 is in the hash, 4 starts the first seconds, 12 the
  // first nanoseconds, 23 is the top byte of the second entry's seconds (16 to 23) and 31 ends the
  // tag.
  const CCase stale[] = {
    {"empty", 0, -1},        {"hash only", 4, -1},          {"one short", 31, -1},
    {"one long", 33, -1},    {"hash differs", 32, 0},       {"first time differs", 32, 4},
    {"nanoseconds differ", 32, 12}, {"last time differs", 32, 23}, {"tag differs", 32, 31},
  };
  for (const CCase& c : stale)
  {
    SCOPED_TRACE(c.m_pName);
    std::vector<uint8_t> bytes = exact;
    // Shorter sizes cut the exact bytes and 33 adds a zero, so the length cases differ in nothing
    // but length.
    bytes.resize(c.m_uSize, 0);
    if (c.m_iFlipByte >= 0)
      bytes[static_cast<size_t>(c.m_iFlipByte)] ^= 0x10;
    EXPECT_FALSE(deps.MatchesFingerprint(bytes.data(), bytes.size()));
  }
  EXPECT_FALSE(deps.MatchesFingerprint(nullptr, 32));
}

TEST_F(ResourceFilesTest, LoadProcessedFileBuildsReadsAndRebuildsTheCopy)
{
  PutWithTime("data/levels/a.json", "source one", 1000);
  CResourceBase first;
  CByteArray out;
  ASSERT_TRUE(first.LoadProcessedFile("data/levels/a.json", out, false));
  EXPECT_EQ(Text(out), "source one");
  EXPECT_EQ(CTestWorkingDir::Get("processed/levels/a.json"), "source one");
  // The copy has the source's time rather than the time it was written, which is what the next
  // check compares.
  EXPECT_EQ(GetFileModifiedTime("processed/levels/a.json"), 1000);
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/levels/a.json.fp"));

  // A current copy is read instead of the source.
  PutWithTime("processed/levels/a.json", "from the copy", 1000);
  // The copy now has other text but still the source's time, so the text that comes back tells
  // which file was read.
  CResourceBase second;
  ASSERT_TRUE(second.LoadProcessedFile("data/levels/a.json", out, false));
  EXPECT_EQ(Text(out), "from the copy");
  ASSERT_EQ(second.m_Deps.m_lEntries.size(), 1u);

  // An edited source makes the copy stale.
  PutWithTime("data/levels/a.json", "source two", 2000);
  CResourceBase third;
  ASSERT_TRUE(third.LoadProcessedFile("data/levels/a.json", out, false));
  EXPECT_EQ(Text(out), "source two");
  EXPECT_EQ(CTestWorkingDir::Get("processed/levels/a.json"), "source two");
  EXPECT_EQ(GetFileModifiedTime("processed/levels/a.json"), 2000);

  CResourceBase missing;
  // Neither source nor copy exists, so there is nothing to return.
  EXPECT_FALSE(missing.LoadProcessedFile("data/levels/none.json", out, false));
}

// Each folder named data in the path becomes processed, not just the first.
TEST_F(ResourceFilesTest, TextModeEndsWithZeroAndEveryDataFolderIsMapped)
{
  PutWithTime("data/x/data/t.txt", "abc", 1000);
  CResourceBase first;
  CByteArray out;
  ASSERT_TRUE(first.LoadProcessedFile("data/x/data/t.txt", out, true));
  EXPECT_EQ(Text(out), std::string("abc\0", 4));
  // The closing zero is written into the copy as well.
  EXPECT_EQ(CTestWorkingDir::Get("processed/x/processed/t.txt"), std::string("abc\0", 4));

  CResourceBase second;
  ASSERT_TRUE(second.LoadProcessedFile("data/x/data/t.txt", out, true));
  // The copy already ends with a zero and text mode adds another, so the size grows to 5 while the
  // C string is the same. Read such text up to its zero, not by its size.
  EXPECT_EQ(Text(out), std::string("abc\0\0", 5));
  EXPECT_STREQ(reinterpret_cast<const char*>(out.Data()), "abc");
}

TEST_F(ResourceFilesTest, SwitchOffReadsProcessedFilesWithoutSources)
{
  SetFingerprintChecks(false);
  CTestWorkingDir::Put("processed/shipped.bin", "shipped");
  CResourceBase resource;
  CByteArray out;
  ASSERT_TRUE(resource.LoadProcessedFile("data/shipped.bin", out, false));
  EXPECT_EQ(Text(out), "shipped");
  EXPECT_FALSE(CTestWorkingDir::Exists("data"));
  CResourceDeps none;
  none.Add("data/a");
  none.Add("data/b");
  // With the checks off the answer is yes even when neither the processed file nor a source
  // exists.
  EXPECT_TRUE(none.CheckFingerprint("processed/nothing"));
}

// A copy that failed to write must not be stamped current, in either form.
TEST_F(ResourceFilesTest, FailedCopyIsNeverStampedCurrent)
{
  for (bool twoSources : {false, true})
  {
    SCOPED_TRACE(twoSources ? "two sources" : "single source");
    std::filesystem::remove_all("processed");
    PutWithTime("data/a.txt", "new source", 1000);
    PutWithTime("data/b.txt", "other", 1100);
    // The old copy has a time and text of its own, so any write or stamp during the failed load
    // would show.
    PutWithTime("processed/a.txt", "old copy", 500);

    CResourceBase resource;
    if (twoSources)
      resource.m_Deps.Add("data/b.txt");
    CByteArray out;
    {
      // The block ends the failure before the checks and the second load, which needs its writes
      // to work.
      CFailedWrites failing;
      // The load still succeeds, because the source was read; what failed was just the saving of
      // its copy.
      ASSERT_TRUE(resource.LoadProcessedFile("data/a.txt", out, false));
    }
    EXPECT_EQ(Text(out), "new source");
    EXPECT_EQ(CTestWorkingDir::Get("processed/a.txt"), "old copy");
    // Had the copy been given time 1000, the old text would pass as current from then on.
    EXPECT_EQ(GetFileModifiedTime("processed/a.txt"), 500);
    EXPECT_FALSE(CTestWorkingDir::Exists("processed/a.txt.fp"));
    EXPECT_FALSE(resource.m_Deps.CheckFingerprint("processed/a.txt"));

    // The next load makes the copy.
    CResourceBase again;
    // The extra source belongs to the list of each resource, so the new one needs it again to be
    // checked in the same form.
    if (twoSources)
      again.m_Deps.Add("data/b.txt");
    ASSERT_TRUE(again.LoadProcessedFile("data/a.txt", out, false));
    EXPECT_EQ(CTestWorkingDir::Get("processed/a.txt"), "new source");
    EXPECT_TRUE(again.m_Deps.CheckFingerprint("processed/a.txt"));
  }
}

TEST(ResourceBase, NewResourceIsEmpty)
{
  CResourceBase resource;
  EXPECT_EQ(resource.m_pOwner, nullptr);
  EXPECT_EQ(resource.m_iType, -1);
  EXPECT_EQ(resource.m_sName, "");
  EXPECT_EQ(resource.m_uLoadFlags, 0u);
  EXPECT_EQ(resource.GetLoadState(), kResourceNew);
  EXPECT_EQ(resource.GetPriority(), 0);
  EXPECT_TRUE(resource.m_Deps.m_lEntries.empty());
  EXPECT_EQ(resource.m_Deps.m_uHash, 0u);
  EXPECT_EQ(resource.m_Deps.m_bNoReload, 0);
  // The base class has nothing to load and reports success.
  EXPECT_TRUE(resource.Load());
}

TEST(ResourceBase, WaitUntilLoadedAnswersTheFinalState)
{
  for (int32_t final : {kResourceLoaded, kResourceFailed})
  {
    CResourceBase resource;
    // Set before the thread starts, so the wait begins on a resource in progress. The thread may
    // finish before or after the wait begins, and both must give the same answer.
    resource.m_iLoadState.store(kResourceLoading);
    std::thread loader([&resource, final]() { resource.m_iLoadState.store(final); });
    EXPECT_EQ(resource.WaitUntilLoaded(), final == kResourceLoaded);
    // The wait can return while the thread is still ending. It has to be joined before it and the
    // resource go out of scope.
    loader.join();
  }
}

TEST(ResourceBase, WaitGivesUpWhenTheProgramEndsOnAFatalError)
{
  CSystemBase system;
  system.SetExitError("fatal elsewhere");
  CResourceBase resource;
  // Nothing here will ever load the queued resource, so without the exit error the wait would not
  // end.
  resource.m_iLoadState.store(kResourceQueued);
  EXPECT_FALSE(resource.WaitUntilLoaded());
}

namespace
{
class CFatalResource : public CResourceBase
{
public:
  bool Load() override
  {
    // Recorded before the fatal error, which unwinds out of Load as an exception; the return below
    // is not reached.
    m_bLoadingHere = IsLoadingOnThisThread();
    VFATAL("load broke");
    return true;
  }
  bool m_bLoadingHere = false;
};
} // namespace

TEST(ResourceBase, LoadNowEndsAsFailedWhenAFatalErrorUnwinds)
{
  CFatalResource resource;
  // LoadNow lets the exception pass on to its caller, but first it marks the resource as failed
  // and no longer loading here. Otherwise a thread waiting for it would wait on.
  EXPECT_THROW(resource.LoadNow(), CFatalErrorUnwind);
  EXPECT_TRUE(resource.m_bLoadingHere);
  EXPECT_EQ(resource.GetLoadState(), kResourceFailed);
  EXPECT_FALSE(resource.IsLoadingOnThisThread());
}
