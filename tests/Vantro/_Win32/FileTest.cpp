/*
 * Runs the file layer against real folders: path checks and mapping, reading, writing through a
 * temporary, listings, removals, and the store that holds the saves when it runs. Each test gets
 * its own working folder, puts files there directly, calls the file layer, and then looks at the
 * disk and at the log on standard output. Failures in the middle of a transfer are made with an io
 * filter. The save root, the filter and the current folder belong to the whole process, so tests
 * that change them must not leave them behind for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../TestLog.h"
#include "../TestCwd.h"
#include "../TestFifo.h"
#include "Vantro/Arrays.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Platform/Store.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Resets the io filter even when a test fails half-way.
struct CIoFilterGuard
{
  // The destructor clears the filter and does not bring back an earlier one, so two guards must
  // not be nested.
  explicit CIoFilterGuard(SysIoFilter filter) { Sys_SetIoFilter(filter); }
  ~CIoFilterGuard() { Sys_SetIoFilter(nullptr); }
};

// Shared by the two filters below and never reset by them: each user sets it to 0 first. A filter
// returns how many of the requested bytes may pass, so HalfThenNothing turns a read of 7 into 3
// and then 0.
int s_iFilterCalls = 0;

// Lets half of the first request through, then nothing.
int64_t HalfThenNothing(ESysIo, int64_t, int64_t length) { return s_iFilterCalls++ == 0 ? length / 2 : 0; }

// Lets half of the first write through, then the process dies mid-write.
int64_t HalfThenCrash(ESysIo io, int64_t, int64_t length)
{
  // The counter moves only on writes, so reads are halved but do not bring the exit nearer. _exit
  // runs no destructors, which leaves the temporary behind as a kill would. The code 3 tells the
  // death test that it was this exit.
  if (io == ESysIo::Write && s_iFilterCalls++ > 0)
    _exit(3);
  return length / 2;
}

int Permissions(const std::string& path)
{
  struct stat st;
  // Only the nine permission bits, or -1 when the path cannot be looked up, a value no real mode
  // equals.
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The names in a real folder, hidden ones too, sorted.
std::vector<std::string> AllNames(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The permissions of the temporary beside saves/slot.sav while it is written.
int s_iTemporaryPermissions = -1;
int64_t RecordTemporaryPermissions(ESysIo io, int64_t, int64_t length)
{
  // Passes the full length on, so the write goes ahead unchanged. The temporary is known by its
  // leading dot, and its mode is taken before the bytes are written, while it still has its hidden
  // name.
  if (io == ESysIo::Write)
    for (const std::string& name : AllNames("saves"))
      if (name[0] == '.')
        s_iTemporaryPermissions = Permissions("saves/" + name);
  return length;
}
} // namespace

TEST(FilePaths, RefusesAbsoluteParentAndOverlongPathsOnceEach)
{
  CTestWorkingDir cwd;
  // 5 + 251 characters make 256, one more than is allowed.
  const std::string overlong = "data/" + std::string(251, 'a');
  const char* refused[] = {"/etc/hostname", "\\share\\x", "C:/x.txt", "data/../escape.txt", "..", "saves/a/..",
                           overlong.c_str(), nullptr};
  for (const char* path : refused)
  {
    std::vector<std::string> names;
    CByteArray bytes;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FileWriteAll(path, "x", 1));
    EXPECT_FALSE(FileReadAll(path, bytes));
    EXPECT_FALSE(FileRemove(path));
    EXPECT_FALSE(FileCreateDirectories(path));
    EXPECT_FALSE(FileListFiles(path, names));
    EXPECT_FALSE(FileListDirectories(path, names));
    std::string out = testing::internal::GetCapturedStdout();
    // Six calls for each path, each reporting once. A count of 6 shows that none stayed silent and
    // none reported twice.
    EXPECT_EQ(CountOccurrences(out, "refused"), 6) << (path ? path : "(null)") << "\n" << out;
  }
  EXPECT_FALSE(CTestWorkingDir::Exists("escape.txt"));
  EXPECT_FALSE(CTestWorkingDir::Exists(cwd.Path("../escape.txt")));

  // Dots inside names are not parent segments; 255 characters still pass.
  const std::string longest = "temp/" + std::string(250, 'b');
  for (const std::string& path : {std::string("temp/..x"), std::string("temp/a..b"), longest})
  {
    // FileWriteAll makes no folders, so "temp/" has to be there first.
    ASSERT_TRUE(FileCreateDirectories("temp/"));
    EXPECT_TRUE(FileWriteAll(path.c_str(), "ok", 2)) << path;
  }
}

TEST(FilePaths, MapPathMovesSavesIntoTheSaveRoot)
{
  CTestWorkingDir cwd;
  struct Row
  {
    const char* root;
    const char* path;
    const char* mapped;
  };
  const Row rows[] = {
    {"", "saves/config.csv", "saves/config.csv"},
    {"/home/u/.local/share/Hollowbeck/Marrowpine/", "saves/config.csv", "/home/u/.local/share/Hollowbeck/Marrowpine/config.csv"},
    {"/r/", "saves/a/b.sav", "/r/a/b.sav"},
    {"/r/", "savesx/a", "savesx/a"},
    {"/r/", "data/levels/a.json", "data/levels/a.json"},
    {"/r/", "", ""},
  };
  // The root stays set from row to row until the next call replaces it. An empty root leaves
  // "saves/" where it is. Otherwise the prefix "saves/", slash included, is replaced by the root,
  // which is why "savesx/a" passes through unchanged.
  for (const Row& row : rows)
  {
    ASSERT_TRUE(FileSetSaveRoot(row.root));
    // Room for 255 characters and the terminating zero.
    char out[256];
    EXPECT_STREQ(FileMapPath(out, row.path), row.mapped) << row.path;
  }
  char out[256];
  EXPECT_STREQ(FileMapPath(out, nullptr), "");

  // A root and rest that do not fit give no path rather than a cut one.
  ASSERT_TRUE(FileSetSaveRoot(("/" + std::string(200, 'r') + "/").c_str()));
  // The root has 202 characters and the part after "saves/" has 60: 262 together, too many, though
  // each would fit alone.
  EXPECT_STREQ(FileMapPath(out, ("saves/" + std::string(60, 's')).c_str()), "");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FileWriteAll(("saves/" + std::string(60, 's')).c_str(), "x", 1));
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "longer than 255"), 1);
  // A root that is too long by itself is refused when it is set, not when it is first used.
  EXPECT_FALSE(FileSetSaveRoot(std::string(256, 'x').c_str()));
}

TEST(FilePaths, CapitalsUnderDataAreReportedAtEveryMappingAndKept)
{
  CTestWorkingDir cwd;
  CSystem_Win32 system;
  system.m_bBatch = 1;
  CTestWorkingDir::Put("data/Hero.png", "png");
  testing::internal::CaptureStdout();
  char out[256];
  EXPECT_STREQ(FileMapPath(out, "data/Hero.png"), "data/Hero.png");
  CByteArray bytes;
  // Reading maps the path again, which gives the second report. The capital letter stays in the
  // path, or the file would not be found on a file system that tells cases apart.
  EXPECT_TRUE(FileReadAll("data/Hero.png", bytes));
  FileMapPath(out, "data/hero.png");
  FileMapPath(out, "processed/Hero.png");
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(log, "SystemMessage: All files in data/ directory should be lowercase: data/Hero.png\n"), 2) << log;
  // The two further mappings must add nothing: one path under data/ is all lowercase, the other
  // lies outside data/.
  EXPECT_EQ(CountOccurrences(log, "lowercase"), 2);
}

TEST(FileRead, MissingEmptyAndShortFilesFail)
{
  CTestWorkingDir cwd;
  CTestWorkingDir::Put("temp/empty.bin", "");
  // The length is given because of the zero byte in the middle. Reading must bring back all seven
  // bytes and not stop at the third.
  CTestWorkingDir::Put("temp/data.bin", std::string("abc\0def", 7));
  CByteArray bytes;
  EXPECT_FALSE(FileReadAll("temp/missing.bin", bytes));
  EXPECT_FALSE(FileReadAll("temp/empty.bin", bytes));
  EXPECT_FALSE(FileReadAll("temp/", bytes)); // a folder is no file
  ASSERT_TRUE(FileReadAll("temp/data.bin", bytes));
  EXPECT_EQ(bytes.ToString(), std::string("abc\0def", 7));

  std::string text = "untouched";
  EXPECT_FALSE(FileReadText("temp/missing.bin", text));
  // A failed FileReadText leaves the caller's string alone. A FileReadAll that comes up short,
  // further down, empties its array.
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(FileReadText("temp/data.bin", text));
  EXPECT_EQ(text.size(), 7u);

  // A file that delivers fewer bytes than its size is a failure, logged once.
  s_iFilterCalls = 0;
  CIoFilterGuard guard(HalfThenNothing);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FileReadAll("temp/data.bin", bytes));
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "Only read 3 of 7 bytes\n"), 1);
  EXPECT_TRUE(bytes.IsEmpty());
}

// A pipe, or a link to one, where a file is expected is no file: its open
// never waits for a writer, for any reader of the file layer.
TEST(FileRead, APipeOrALinkToOneIsNoFileAndIsNotWaitedOn)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("saves");
  std::filesystem::create_directories("data");
  CTestWorkingDir::Put("temp/keep.bin", "x");
  struct Row
  {
    const char* m_pName;
    const char* m_pRead; // the path read; a link to the pipe when not the pipe
  };
  const Row rows[] = {
    {"the pipe itself", "saves/0.save"},
    {"a link to it", "data/level.json"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    // remove() takes away a link and not what it names. Both names must be free before the pipe
    // and the link are made anew for this row.
    std::filesystem::remove("saves/0.save");
    std::filesystem::remove("data/level.json");
    CFifoGuard pipe("saves/0.save");
    ASSERT_TRUE(pipe.Made());
    // Only the second row reads through a link; in the first the path is the pipe itself.
    if (strcmp(row.m_pRead, "saves/0.save") != 0)
      std::filesystem::create_symlink(cwd.Path("saves/0.save"), row.m_pRead);
    CByteArray bytes;
    std::string text;
    EXPECT_FALSE(FileReadAll(row.m_pRead, bytes));
    EXPECT_FALSE(FileReadText(row.m_pRead, text));
    EXPECT_FALSE(FileOpensForReading(row.m_pRead));
    CSysFile file;
    EXPECT_FALSE(file.Open(row.m_pRead, CSysFile::OpenRead));
    // Opening for writing must refuse the pipe as well, since such an open would wait for a
    // reader.
    EXPECT_FALSE(file.Open(row.m_pRead, CSysFile::OpenCreateOrTruncate));
    // Asked after all the opens, so a wait in any one of them fails the row.
    EXPECT_FALSE(pipe.Finish()) << "an open waited for the pipe's writer";
  }
  // The counterpart: refusing pipes must not change how a regular file is opened and read.
  CSysFile file;
  ASSERT_TRUE(file.Open("temp/keep.bin", CSysFile::OpenRead));
  char byte = 0;
  EXPECT_EQ(file.Read(&byte, 1), 1) << "a regular file still reads, blocking as before";
  EXPECT_EQ(byte, 'x');
}

TEST(FileWrite, ReplacesWholeAndLeavesNoTemporary)
{
  CTestWorkingDir cwd;
  ASSERT_TRUE(FileCreateDirectories("saves/"));
  ASSERT_TRUE(FileWriteAll("saves/slot.sav", "first version", 13));
  ASSERT_TRUE(FileWriteAll("saves/slot.sav", "second", 6));
  // The new text is shorter than the old one. Nothing of "first version" may show after it.
  EXPECT_EQ(CTestWorkingDir::Get("saves/slot.sav"), "second");
  // A null pointer is fine as long as the size is 0. With a size of 4, below, it is an error.
  ASSERT_TRUE(FileWriteAll("saves/empty.sav", nullptr, 0));
  EXPECT_TRUE(CTestWorkingDir::Exists("saves/empty.sav"));
  std::vector<CSysDirEntry> entries;
  ASSERT_TRUE(Sys_ListDirectory("saves", entries));
  // This listing shows hidden names too, so two entries mean that neither write left its
  // temporary.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_FALSE(FileWriteAll("saves/bad.sav", nullptr, 4));
  EXPECT_FALSE(FileWriteAll("saves/bad.sav", "x", -1));
  EXPECT_FALSE(FileWriteAll("nofolder/x.sav", "x", 1));
}

TEST(FileWrite, AFailedWriteKeepsTheOldFile)
{
  CTestWorkingDir cwd;
  CTestWorkingDir::Put("saves/slot.sav", "old contents");
  // The filter lets 500 of the 1000 bytes through and then none, so the write fails with its
  // temporary half filled.
  const std::string next(1000, 'n');
  {
    s_iFilterCalls = 0;
    CIoFilterGuard guard(HalfThenNothing);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FileWriteAll("saves/slot.sav", next.data(), static_cast<int>(next.size())));
    EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "could not write"), 1);
  }
  EXPECT_EQ(CTestWorkingDir::Get("saves/slot.sav"), "old contents");
  std::vector<CSysDirEntry> entries;
  ASSERT_TRUE(Sys_ListDirectory("saves", entries));
  // Unlike a crash, a failed write still has the chance to remove its temporary, and must.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].m_sName, "slot.sav");
}

TEST(FileWriteDeathTest, ACrashMidWriteKeepsTheOldFileWhole)
{
  CTestWorkingDir cwd;
  CTestWorkingDir::Put("saves/slot.sav", "old contents");
  const std::string next(100000, 'n');
  // gtest runs the statement in a child process. The filter is set there alone and needs no guard
  // here, while the files on disk are shared, so the parent can inspect what the child left.
  EXPECT_EXIT(
    {
      s_iFilterCalls = 0;
      Sys_SetIoFilter(HalfThenCrash);
      FileWriteAll("saves/slot.sav", next.data(), static_cast<int>(next.size()));
    },
    testing::ExitedWithCode(3), "");
  EXPECT_EQ(CTestWorkingDir::Get("saves/slot.sav"), "old contents");
  // The child did die half-way: its temporary holds half the bytes.
  std::vector<CSysDirEntry> entries;
  ASSERT_TRUE(Sys_ListDirectory("saves", entries));
  ASSERT_EQ(entries.size(), 2u);
  // Picked by its leading dot, as the order of this listing is not relied on.
  const CSysDirEntry& temporary = entries[0].m_sName[0] == '.' ? entries[0] : entries[1];
  CSysFileInfo info;
  ASSERT_TRUE(Sys_Stat(("saves/" + temporary.m_sName).c_str(), info));
  // Half of the 100000 bytes: the first write got through halved, and the second ended the
  // process.
  EXPECT_EQ(info.m_iSize, 50000);
  // The half-written temporary is hidden from the program's listings.
  std::vector<std::string> names;
  ASSERT_TRUE(FileListFiles("saves/", names));
  EXPECT_EQ(names, std::vector<std::string>{"slot.sav"});
  // The next write succeeds and takes the dead write's temporary away.
  EXPECT_TRUE(FileWriteAll("saves/slot.sav", next.data(), static_cast<int>(next.size())));
  EXPECT_EQ(CTestWorkingDir::Get("saves/slot.sav"), next);
  EXPECT_EQ(AllNames("saves"), std::vector<std::string>{"slot.sav"});
}

TEST(FileWrite, TheNextWriteClearsADeadTemporaryButNotALiveOne)
{
  CTestWorkingDir cwd;
  // What writes killed before their rename leave, named as the writer names
  // them (a later name when an earlier one was taken at the time).
  CTestWorkingDir::Put("saves/.slot.sav.part0.tmp", std::string(5000, 'd'));
  // A higher number is cleared too, although the new write would find .part0 free and never come
  // to .part5.
  CTestWorkingDir::Put("saves/.slot.sav.part5.tmp", std::string(5000, 'd'));
  ASSERT_TRUE(FileWriteAll("saves/slot.sav", "first", 5));
  EXPECT_EQ(AllNames("saves"), std::vector<std::string>{"slot.sav"});

  // A temporary some live write holds keeps its name; this write takes another.
  CSysFile live;
  ASSERT_TRUE(live.Open("saves/.slot.sav.part0.tmp", CSysFile::OpenCreateNew));
  // The lock is what marks a temporary as live. The name alone does not, as .part0 was removed as
  // dead just above.
  ASSERT_EQ(live.TryLock(), CSysFile::Locked);
  CTestWorkingDir::Put("saves/.slot.sav.part1.tmp", "dead");
  ASSERT_TRUE(FileWriteAll("saves/slot.sav", "second", 6));
  EXPECT_EQ(CTestWorkingDir::Get("saves/slot.sav"), "second");
  // Part0 is held and stays. The dead part1 is gone, and the write's own temporary has become
  // slot.sav.
  EXPECT_EQ(AllNames("saves"), (std::vector<std::string>{".slot.sav.part0.tmp", "slot.sav"}));
}

TEST(FileWrite, AReplacedFileKeepsItsPermissions)
{
  CTestWorkingDir cwd;
  // 0444 is here because a read-only file can still be replaced: renaming over it needs write
  // permission on the folder, not on the file.
  for (int mode : {0600, 0640, 0755, 0444})
  {
    CTestWorkingDir::Put("saves/slot.sav", "old");
    ASSERT_EQ(chmod("saves/slot.sav", static_cast<mode_t>(mode)), 0);
    // Reset in each round, so that a value left by the round before cannot pass for a new one.
    s_iTemporaryPermissions = -1;
    {
      CIoFilterGuard guard(RecordTemporaryPermissions);
      ASSERT_TRUE(FileWriteAll("saves/slot.sav", "new", 3));
    }
    EXPECT_EQ(CTestWorkingDir::Get("saves/slot.sav"), "new");
    EXPECT_EQ(Permissions("saves/slot.sav"), mode) << std::oct << mode;
    // Nobody else reads the new bytes before they are the file.
    EXPECT_EQ(s_iTemporaryPermissions, 0600) << std::oct << mode;
    // Put could not write over the file a 0444 round leaves, so the file goes before the next
    // round.
    ASSERT_EQ(remove("saves/slot.sav"), 0);
  }
  // A new file gets the usual mode, less the umask.
  mode_t mask = umask(022);
  // The umask can only be read by setting one, so the value that call returned is put back at
  // once.
  umask(mask);
  ASSERT_TRUE(FileWriteAll("saves/new.sav", "n", 1));
  // With a umask of 022 this is 0644, with 077 it is 0600.
  EXPECT_EQ(Permissions("saves/new.sav"), static_cast<int>(0644 & ~mask));
}

TEST(FileWrite, StaleTemporaryCleanUpRemovesOnlyDeadTemporariesOfOurWriter)
{
  CTestWorkingDir cwd;
  // Attempts are numbered 0 to 7. The last path lies two folders down, so the clean-up has to go
  // into subfolders.
  const char* dead[] = {
    "saves/.slot.sav.part0.tmp",
    "saves/.config.csv.part7.tmp",
    "saves/.slot.sav.18a2b3c4d5e6-12-0.tmp", // an earlier build's name
    "processed/levels/deep/.a.level.part3.tmp",
  };
  // Near misses: each lacks something that a temporary's name must have, such as the leading dot,
  // a target name, a number in range, or the right ending.
  const char* kept[] = {
    "saves/slot.sav",
    "saves/.slot.sav.tmp",
    "saves/slot.sav.part0.tmp",        // not hidden
    "saves/.slot.sav.part8.tmp",       // no attempt of ours
    "saves/..part0.tmp",               // no target name
    "saves/.slot.sav.18a2b3c4d5e6-x-0.tmp",
    "saves/.slot.sav.18a2b3c4d5e6-12-0.tmp.bak",
    "processed/levels/.notes.txt",
  };
  for (const char* path : dead)
    CTestWorkingDir::Put(path, "dead");
  for (const char* path : kept)
    CTestWorkingDir::Put(path, "kept");
  CTestWorkingDir::Put("outside/.x.part0.tmp", "outside");
  // The links' targets would count as dead temporaries if reached. The folder link must not be
  // entered, and the file link must be neither removed nor followed.
  std::filesystem::create_directory_symlink(cwd.Path("outside"), "processed/link");
  std::filesystem::create_symlink(cwd.Path("outside/.x.part0.tmp"), "saves/.y.part0.tmp");
  CSysFile live;
  ASSERT_TRUE(live.Open("saves/.live.sav.part0.tmp", CSysFile::OpenCreateNew));
  ASSERT_EQ(live.TryLock(), CSysFile::Locked);

  testing::internal::CaptureStdout();
  // Three of the paths above lie under saves/ and one under processed/. The locked file and the
  // link are not counted. A folder that does not exist gives -1, which tells it from one with
  // nothing to remove.
  EXPECT_EQ(FileRemoveStaleTemporaries("saves/"), 3);
  EXPECT_EQ(FileRemoveStaleTemporaries("processed/"), 1);
  EXPECT_EQ(FileRemoveStaleTemporaries("missing/"), -1);
  std::string log = testing::internal::GetCapturedStdout();
  // Only a clean-up that found something in saves/ is looked for here, with its count in the text.
  EXPECT_EQ(CountOccurrences(log, "Removed 3 temporary files of unfinished writes under saves/"), 1) << log;
  for (const char* path : dead)
    EXPECT_FALSE(CTestWorkingDir::Exists(path)) << path;
  for (const char* path : kept)
    EXPECT_TRUE(CTestWorkingDir::Exists(path)) << path;
  EXPECT_TRUE(CTestWorkingDir::Exists("saves/.live.sav.part0.tmp"));
  EXPECT_TRUE(std::filesystem::is_symlink("saves/.y.part0.tmp"));
  EXPECT_TRUE(CTestWorkingDir::Exists("outside/.x.part0.tmp"));
}

TEST(FileRemote, SavesOtherThanTheSettingsGoToTheStore)
{
  CTestWorkingDir cwd;
  ASSERT_TRUE(FileSetSaveRoot(cwd.Path("root/").c_str()));
  ASSERT_TRUE(FileCreateDirectories("saves/"));
  EXPECT_FALSE(FileIsRemote("saves/slot1.sav")); // the store is not running
  // From here on the answer of FileIsRemote changes for the same path, without the path or the
  // save root having changed.
  cwd.StartStore();

  EXPECT_TRUE(FileIsRemote("saves/slot1.sav"));
  EXPECT_FALSE(FileIsRemote("saves/config.csv"));
  EXPECT_FALSE(FileIsRemote("data/x"));
  ASSERT_TRUE(FileWriteAll("saves/slot1.sav", "remote bytes", 12));
  ASSERT_TRUE(FileWriteAll("saves/slot2.sav", "two", 3));
  ASSERT_TRUE(FileWriteAll("saves/notes.txt", "n", 1));
  ASSERT_TRUE(FileWriteAll("saves/config.csv", "a;1", 3));
  // Entries carry the name after "saves/". The save root on disk must have no second copy of them.
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("store/remote/slot1.sav")), "remote bytes");
  EXPECT_FALSE(CTestWorkingDir::Exists(cwd.Path("root/slot1.sav")));
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("root/config.csv")), "a;1");
  EXPECT_FALSE(CTestWorkingDir::Exists(cwd.Path("store/remote/config.csv")));

  CByteArray bytes;
  ASSERT_TRUE(FileReadAll("saves/slot1.sav", bytes));
  EXPECT_EQ(bytes.ToString(), "remote bytes");
  EXPECT_FALSE(FileReadAll("saves/missing.sav", bytes));
  ASSERT_TRUE(FileWriteAll("saves/empty.sav", "", 0));
  // An entry that exists but is empty fails to read, the same rule as for an empty file on disk.
  EXPECT_FALSE(FileReadAll("saves/empty.sav", bytes));
  EXPECT_TRUE(bytes.IsEmpty());

  // Every remote entry is listed, whatever follows "saves/"; the settings
  // file is not an entry.
  std::vector<std::string> names{"kept"};
  ASSERT_TRUE(FileListFiles("saves/", names, ".sav"));
  // "kept" stays in front although it would sort after the others: found names are appended, and
  // only they are in order.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "empty.sav", "slot1.sav", "slot2.sav"}));
  names.clear();
  ASSERT_TRUE(FileListFiles("saves/anything/", names));
  // empty.sav, notes.txt, slot1.sav and slot2.sav; without a pattern the text file counts too.
  EXPECT_EQ(names.size(), 4u);

  EXPECT_TRUE(FileRemove("saves/slot2.sav"));
  EXPECT_FALSE(FileRemove("saves/slot2.sav"));
  EXPECT_FALSE(CTestWorkingDir::Exists(cwd.Path("store/remote/slot2.sav")));

  // Copies go through the rule on both ends.
  ASSERT_TRUE(FileCopy("saves/slot1.sav", "temp/backup/slot1.sav"));
  // The source comes from the store, the destination goes to disk, and its folders are made on the
  // way.
  EXPECT_EQ(CTestWorkingDir::Get("temp/backup/slot1.sav"), "remote bytes");

  SteamAPI_Shutdown();
  // With the store gone the same path means the save root again. Only config.csv was ever written
  // there.
  EXPECT_FALSE(FileReadAll("saves/slot1.sav", bytes)); // back on disk, where it is not
  EXPECT_TRUE(FileReadAll("saves/config.csv", bytes));
}

TEST(FileFolders, CreateDirectoriesWalksFromTheTop)
{
  CTestWorkingDir cwd;
  struct Row
  {
    const char* path;
    std::vector<const char*> made;
    std::vector<const char*> notMade;
  };
  // A doubled slash ends the walk: for "temp/p//q/" the folder temp/p is made and q is made
  // nowhere. The call still answers true.
  const Row rows[] = {
    {"temp/a/b/", {"temp", "temp/a", "temp/a/b"}, {}},
    {"temp/x/y", {"temp/x", "temp/x/y"}, {}},
    {"temp/p//q/", {"temp/p"}, {"temp/p/q", "temp/q"}},
  };
  for (const Row& row : rows)
  {
    EXPECT_TRUE(FileCreateDirectories(row.path)) << row.path;
    for (const char* made : row.made)
      EXPECT_TRUE(std::filesystem::is_directory(made)) << row.path << " " << made;
    for (const char* notMade : row.notMade)
      EXPECT_FALSE(CTestWorkingDir::Exists(notMade)) << row.path << " " << notMade;
  }
  EXPECT_TRUE(FileCreateDirectories("temp/a/b/")); // existing folders are fine

  CTestWorkingDir::Put("temp/file", "x");
  EXPECT_TRUE(FileCreateDirectories("temp/file/")); // fails, but not for a missing parent

  ASSERT_TRUE(FileSetSaveRoot(cwd.Path("per-user/Hollowbeck/Marrowpine/").c_str()));
  EXPECT_TRUE(FileCreateDirectories("saves/slots/"));
  // The folders of the save root are there as well, not just the part named after "saves/".
  EXPECT_TRUE(std::filesystem::is_directory(cwd.Path("per-user/Hollowbeck/Marrowpine/slots")));
}

TEST(FileFolders, ListingsFilterSkipHiddenAndSortByName)
{
  CTestWorkingDir cwd;
  // The last file makes sub.json a folder. Its name fits the pattern, but it must appear only
  // among the directories.
  for (const char* file : {"data/b.json", "data/A.JSON", "data/c.txt", "data/.hidden.json", "data/sub.json/x"})
    CTestWorkingDir::Put(file, "x");
  std::filesystem::create_directories("data/empty");

  std::vector<std::string> names{"kept"};
  ASSERT_TRUE(FileListFiles("data/", names, ".json"));
  // The extension is matched without regard to case, while the order is by character value, which
  // puts the capital "A" before "b".
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "A.JSON", "b.json"}));
  names.clear();
  ASSERT_TRUE(FileListFiles("data/", names));
  EXPECT_EQ(names, (std::vector<std::string>{"A.JSON", "b.json", "c.txt"}));

  // Nothing to enumerate: a missing folder, or a pattern that matches nothing.
  names.clear();
  EXPECT_FALSE(FileListFiles("data/missing/", names));
  // An existing folder where the pattern finds nothing answers false. The same folder without a
  // pattern answers true with an empty list.
  EXPECT_FALSE(FileListFiles("data/empty/", names, ".png"));
  EXPECT_TRUE(FileListFiles("data/empty/", names));
  EXPECT_TRUE(names.empty());

  ASSERT_TRUE(FileListDirectories("data/", names));
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "sub.json"}));
  EXPECT_FALSE(FileListDirectories("data/missing/", names));
}

TEST(FileFolders, RecursiveListings)
{
  CTestWorkingDir cwd;
  for (const char* file : {"data/a.png", "data/x/b.png", "data/x/y/c.png", "data/z/d.png", "data/z/e.txt"})
    CTestWorkingDir::Put(file, "x");
  std::vector<std::string> files;
  ASSERT_TRUE(FileListFilesRecursive("data/", "", files, ".png"));
  EXPECT_EQ(files, (std::vector<std::string>{"a.png", "x/b.png", "x/y/c.png", "z/d.png"}));
  files.clear();
  // The second argument is where the walk starts, yet the names stay relative to the first:
  // "x/b.png" and not "b.png".
  ASSERT_TRUE(FileListFilesRecursive("data/", "x/", files, ".png"));
  EXPECT_EQ(files, (std::vector<std::string>{"x/b.png", "x/y/c.png"}));

  for (const char* folder : {"processed/a/x/deep", "processed/a/w", "processed/b"})
    std::filesystem::create_directories(folder);
  std::vector<std::string> folders;
  ASSERT_TRUE(FileListProcessedDirectoriesRecursive("", folders));
  // Names are relative to processed/. The folders of one level come before what lies inside them,
  // so "b" stands ahead of "a/w".
  EXPECT_EQ(folders, (std::vector<std::string>{"a", "b", "a/w", "a/x", "a/x/deep"}));
  folders.clear();
  ASSERT_TRUE(FileListProcessedDirectoriesRecursive("a/", folders));
  EXPECT_EQ(folders, (std::vector<std::string>{"a/w", "a/x", "a/x/deep"}));
  EXPECT_FALSE(FileListProcessedDirectoriesRecursive("missing/", folders));
}

TEST(FileFolders, RemoveTreeEmptiesButKeepsTheFolder)
{
  CTestWorkingDir cwd;
  for (const char* file : {"processed/a.bin", "processed/x/b.bin", "processed/x/y/c.bin"})
    CTestWorkingDir::Put(file, "x");
  std::filesystem::create_directories("processed/empty");
  EXPECT_TRUE(FileRemoveTree("processed/"));
  EXPECT_TRUE(std::filesystem::is_directory("processed"));
  EXPECT_TRUE(std::filesystem::is_empty("processed"));
  // A folder that is not there is a failure and not an empty success.
  EXPECT_FALSE(FileRemoveTree("missing/"));
}

TEST(FileFolders, RemoveTreeRemovesLinksAndHiddenEntriesButNothingOutside)
{
  CTestWorkingDir cwd;
  for (const char* file : {"outside/keep.txt", "outside/sub/keep.txt"})
    CTestWorkingDir::Put(file, "outside");
  // Hidden files and folders must go as well, though FileListFiles would not show them.
  for (const char* file : {"temp/.hidden", "temp/a/.git/config", "temp/.dotdir/x", "temp/a/b.bin"})
    CTestWorkingDir::Put(file, "x");
  std::filesystem::create_directory_symlink(cwd.Path("outside"), "temp/folderlink");
  // A relative target counts from the folder that holds the link, so from temp/a it takes two
  // steps up to reach outside/.
  std::filesystem::create_directory_symlink("../../outside", "temp/a/relativelink");
  std::filesystem::create_symlink(cwd.Path("outside/keep.txt"), "temp/filelink");
  // A link to nothing looks missing to a check that follows links. Left in place, it would keep
  // temp/ from being emptied.
  std::filesystem::create_symlink("missing", "temp/dangling");

  EXPECT_TRUE(FileRemoveTree("temp/"));
  EXPECT_TRUE(std::filesystem::is_directory("temp"));
  EXPECT_EQ(AllNames("temp"), std::vector<std::string>{});
  EXPECT_EQ(CTestWorkingDir::Get("outside/keep.txt"), "outside");
  EXPECT_EQ(CTestWorkingDir::Get("outside/sub/keep.txt"), "outside");

  // A named folder that is itself a link is refused, once, and what it
  // names is kept.
  std::filesystem::create_directory_symlink(cwd.Path("outside/sub"), "temp/cache");
  std::filesystem::create_directory_symlink("../outside", "temp/relative");
  // With the slash at the end the system follows the link even where it is asked about the link
  // itself, so such a path can look like a plain folder.
  for (const char* path : {"temp/cache/", "temp/relative/"})
  {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FileRemoveTree(path)) << path;
    EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "refused"), 1) << path;
  }
  EXPECT_EQ(CTestWorkingDir::Get("outside/sub/keep.txt"), "outside");
  EXPECT_EQ(CTestWorkingDir::Get("outside/keep.txt"), "outside");
  EXPECT_EQ(AllNames("temp"), (std::vector<std::string>{"cache", "relative"}));
}

// A link anywhere on the path below the working folder (or the save root)
// is not followed by a removal: nothing outside is emptied or removed, and
// the refusal is reported once, naming the link.
TEST(FileFolders, RemovalsFollowNoLinkOnTheirPath)
{
  CTestWorkingDir cwd;
  for (const char* file : {"outside/sub/keep.txt", "outside/sub/deeper/keep.txt", "outside/keep.txt"})
    CTestWorkingDir::Put(file, "outside");
  // Named like a dead temporary, so a clean-up that followed the link would delete it.
  CTestWorkingDir::Put("outside/sub/.keep.1a-1-0.tmp", "outside");
  std::filesystem::create_directories("temp/real");
  std::filesystem::create_directory_symlink(cwd.Path("outside"), "temp/link");
  std::filesystem::create_directory_symlink("../outside", "temp/real/relative");
  struct Row
  {
    const char* m_pName;
    std::function<bool()> m_Remove;
    const char* m_pLink; // the link the refusal names
  };
  // The paths go through a link before their last part. "temp/./link//sub/" must be reported as
  // "temp/link", so the dot and the doubled slash drop out of the name given in the log.
  const Row rows[] = {
    {"tree, link in the middle", [] { return FileRemoveTree("temp/link/sub/"); }, "temp/link"},
    {"tree, link two parts down", [] { return FileRemoveTree("temp/real/relative/sub/deeper/"); }, "temp/real/relative"},
    {"tree, link named twice", [] { return FileRemoveTree("temp/./link//sub/"); }, "temp/link"},
    {"file below a link", [] { return FileRemove("temp/link/sub/keep.txt"); }, "temp/link"},
    {"file two links down", [] { return FileRemove("temp/real/relative/keep.txt"); }, "temp/real/relative"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(row.m_Remove());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOccurrences(log, "refused"), 1) << log;
    EXPECT_NE(log.find(row.m_pLink), std::string::npos) << log;
  }
  // The clean-up refuses too, with the same -1 it gives for a missing folder.
  EXPECT_EQ(FileRemoveStaleTemporaries("temp/link/sub/"), -1);
  for (const char* file : {"outside/sub/keep.txt", "outside/sub/deeper/keep.txt", "outside/keep.txt", "outside/sub/.keep.1a-1-0.tmp"})
    EXPECT_EQ(CTestWorkingDir::Get(file), "outside") << file;

  // A removal below real folders still works, and a link that is itself
  // the file removed goes, leaving what it names.
  CTestWorkingDir::Put("temp/real/sub/old.bin", "x");
  std::filesystem::create_symlink(cwd.Path("outside/keep.txt"), "temp/real/filelink");
  // Only the parts before the last one must be free of links. The last is removed as it stands, so
  // the link goes and keep.txt stays.
  EXPECT_TRUE(FileRemove("temp/real/filelink"));
  EXPECT_TRUE(FileRemoveTree("temp/real/sub/"));
  EXPECT_TRUE(std::filesystem::is_empty("temp/real/sub"));
  EXPECT_EQ(CTestWorkingDir::Get("outside/keep.txt"), "outside");

  // The save root is where "saves/" begins: a link above it is the user's
  // own arrangement, one below it is not followed.
  std::filesystem::create_directories("home/root/sub");
  CTestWorkingDir::Put("home/root/sub/slot.bin", "x");
  std::filesystem::create_directory_symlink(cwd.Path("home"), "homelink");
  // The root itself is reached through homelink, and the removal of slot.bin below still works.
  // The link "away" lies under the root and is refused.
  ASSERT_TRUE(FileSetSaveRoot(cwd.Path("homelink/root/").c_str()));
  std::filesystem::create_directory_symlink(cwd.Path("outside"), "home/root/away");
  EXPECT_FALSE(FileRemoveTree("saves/away/sub/"));
  EXPECT_EQ(CTestWorkingDir::Get("outside/sub/keep.txt"), "outside");
  EXPECT_TRUE(FileRemove("saves/sub/slot.bin"));
  EXPECT_FALSE(CTestWorkingDir::Exists("home/root/sub/slot.bin"));
  FileSetSaveRoot("");
}

TEST(FileFolders, RemoveTreeRefusesTheWorkingFolderAndWhatHoldsIt)
{
  CTestWorkingDir cwd;
  // The game's folder sits one level down, so that what is above it is ours too.
  for (const char* file : {"game/data/keep.txt", "game/saves/keep.sav", "home/share/Hollowbeck/Marrowpine/config.csv"})
    CTestWorkingDir::Put(file, "keep");
  // Relative paths start in game/ from here on, while cwd.Path still gives places in the outer
  // folder.
  ASSERT_EQ(chdir("game"), 0);
  ASSERT_TRUE(FileSetSaveRoot(cwd.Path("home/share/Hollowbeck/Marrowpine/").c_str()));
  std::filesystem::create_directories("temp");
  // Seen from temp/, ".." is the working folder and "../.." the one above it. temp/home leads to a
  // folder that holds the save root.
  std::filesystem::create_directory_symlink("..", "temp/game");
  std::filesystem::create_directory_symlink("../..", "temp/above");
  std::filesystem::create_directory_symlink(cwd.Path("home"), "temp/home");
  // The first four name the working folder itself, the others reach it or a folder above the
  // program's own through a link. The last goes round through the same link twice.
  const char* refused[] = {"", ".", "./", "./.", "temp/game/", "temp/above/", "temp/home/", "temp/game/temp/game/"};
  for (const char* path : refused)
  {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FileRemoveTree(path)) << path;
    EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "refused"), 1) << path;
  }
  EXPECT_EQ(CTestWorkingDir::Get("data/keep.txt"), "keep");
  EXPECT_EQ(CTestWorkingDir::Get("saves/keep.sav"), "keep");
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("home/share/Hollowbeck/Marrowpine/config.csv")), "keep");
  // The links are kept as well, so a refusal comes before anything has been removed.
  EXPECT_EQ(AllNames("temp"), (std::vector<std::string>{"above", "game", "home"}));

  // The save root itself is a folder of the program's, and may be emptied.
  EXPECT_TRUE(FileRemoveTree("saves/"));
  // "saves/" now means the save root, so the file removed is the config.csv there and not the one
  // in game/saves.
  EXPECT_FALSE(CTestWorkingDir::Exists(cwd.Path("home/share/Hollowbeck/Marrowpine/config.csv")));
}

TEST(FileFolders, RemoveTreeAnswersFalseWhenSomethingStays)
{
  CTestWorkingDir cwd;
  // Deeper than the walk goes.
  std::string deep = "temp/top";
  // Far more levels than the removal will go down, so the file at the bottom is out of its reach.
  for (int i = 0; i < 140; ++i)
    deep += "/d";
  CTestWorkingDir::Put(deep + "/bottom.bin", "x");
  CTestWorkingDir::Put("temp/other.bin", "x");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FileRemoveTree("temp/"));
  std::string log = testing::internal::GetCapturedStdout();
  // At least one report and not exactly one, since the folders above the one that stayed cannot be
  // removed either.
  EXPECT_GE(CountOccurrences(log, "FileRemoveTree could not remove temp/top"), 1) << log;
  // The walk goes on after a failure and still removes what it can reach.
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/other.bin"));
  EXPECT_TRUE(CTestWorkingDir::Exists(deep + "/bottom.bin"));
}

TEST(FileRemote, RemoveTreeOfSavesTakesTheRemoteEntriesToo)
{
  CTestWorkingDir cwd;
  ASSERT_TRUE(FileSetSaveRoot(cwd.Path("root/").c_str()));
  ASSERT_TRUE(FileCreateDirectories("saves/"));
  cwd.StartStore();
  ASSERT_TRUE(FileWriteAll("saves/slot1.sav", "one", 3));
  ASSERT_TRUE(FileWriteAll("saves/config.csv", "a;1", 3));
  // Another folder under saves/ holds no remote entry.
  ASSERT_TRUE(FileCreateDirectories("saves/sub/"));
  // Store entries have no subfolders, so emptying saves/sub/ must not touch them. Only "saves/" as
  // a whole stands for the entries.
  EXPECT_TRUE(FileRemoveTree("saves/sub/"));
  EXPECT_TRUE(CTestWorkingDir::Exists(cwd.Path("store/remote/slot1.sav")));
  EXPECT_TRUE(FileRemoveTree("saves/"));
  EXPECT_FALSE(CTestWorkingDir::Exists(cwd.Path("store/remote/slot1.sav")));
  // config.csv lives on disk even while the store runs, so both places have to be emptied.
  EXPECT_EQ(AllNames(cwd.Path("root")), std::vector<std::string>{});
}

TEST(FileCopy, MakesTheDestinationFolders)
{
  CTestWorkingDir cwd;
  CTestWorkingDir::Put("data/src.bin", "payload");
  EXPECT_TRUE(FileCopy("data/src.bin", "temp/a/b/dst.bin"));
  EXPECT_EQ(CTestWorkingDir::Get("temp/a/b/dst.bin"), "payload");
  EXPECT_FALSE(FileCopy("data/missing.bin", "temp/x.bin"));
  // A copy that cannot read its source must not leave an empty destination.
  EXPECT_FALSE(CTestWorkingDir::Exists("temp/x.bin"));
}

TEST(FileMisc, WorkingFolderAndNameMatching)
{
  CTestWorkingDir cwd;
  EXPECT_EQ(FileGetCwd(), std::filesystem::current_path().string());
  struct Row
  {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A star stands for any run of characters, also none, as ".png" shows; a question mark for
  // exactly one. Case is ignored, and the pattern must cover the whole name, so "x" does not match
  // "xy".
  const Row rows[] = {
    {"*", "anything", true},  {"*", ".", true},          {"*.json", "a.JSON", true}, {"*.json", "a.json.bak", false},
    {"a?c", "abc", true},     {"a?c", "ac", false},      {"*b*", "abc", true},       {"", "", true},
    {"*.png", ".png", true},  {"slot*.sav", "slot12.sav", true}, {"x", "xy", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(FileNameMatches(row.pattern, row.name), row.matches) << row.pattern << " " << row.name;
}

namespace
{
// Sets the save root in the first pass, as the game does, and quits at once.
class CSaveRootApp : public CApp
{
public:
  CSaveRootApp(CSystemBase* system, std::string root) : CApp(system), m_sRoot(std::move(root)) {}
  // Called twice, and second tells the passes apart. The root is set in the first, so it is in
  // place before the start-up clears the save folder.
  void ParseCommandLine(const char*, bool second) override
  {
    if (!second)
      FileSetSaveRoot(m_sRoot.c_str());
  }
  // Ends the run at the first update.
  void Update() override { m_iQuit = 1; }
  std::string m_sRoot;
};

// Stands in for the window, the drawing and the input, so that Run goes through its start-up on a
// machine without a display.
class CHeadlessSystem : public CSystem_Win32
{
public:
  bool CreateDisplay() override { return true; }
  void RenderFrame() override {}

protected:
  bool PeekWindowMessage(CWindowMessage&) override { return false; }
  void PollPad() override {}
};
} // namespace

TEST(FileStartUp, ClearsDeadTemporariesOfTheCacheAndSaveFolders)
{
  CTestWorkingDir cwd;
  const std::string root = cwd.Path("per-user/Hollowbeck/Marrowpine/");
  CTestWorkingDir::Put("processed/levels/.a.level.part0.tmp", "dead");
  CTestWorkingDir::Put(root + ".slot1.sav.part0.tmp", "dead");
  CTestWorkingDir::Put(root + "slot1.sav", "kept");
  CHeadlessSystem* system = new CHeadlessSystem();
  testing::internal::CaptureStdout();
  // The clearing is part of Run; the test itself never calls the clean-up. It must reach both a
  // subfolder of processed/ and the save root the app has only just set.
  EXPECT_TRUE(system->Run(new CSaveRootApp(system, root), ""));
  // Fetched only to end the capture; the text is not looked at.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(FinishEntryPoint(system), 0);
  EXPECT_EQ(AllNames("processed/levels"), std::vector<std::string>{});
  // The finished save beside the dead temporary must survive.
  EXPECT_EQ(AllNames(root), std::vector<std::string>{"slot1.sav"});
}

// A level folder, "processed/" or a save folder that is a link out of its
// tree was followed: a linked level loaded and caches were written out
// there. Every read and write through such a link is refused, once, naming
// the path; links that stay inside the tree still work.
TEST(FileFolders, ALinkOutOfTheTreeIsNeitherReadNorWrittenThrough)
{
  CTestWorkingDir cwd;
  CTestWorkingDir::Put("game/data/levels/real/level.json", "inside");
  CTestWorkingDir::Put("outside/levels/away/level.json", "outside");
  CTestWorkingDir::Put("outside/file.json", "outside");
  CTestWorkingDir::Put("home/keep.txt", "x");
  std::filesystem::create_directories("outside/processed");
  std::filesystem::create_directories("home/root");
  // The tree under test is game/. Everything made next to it counts as outside.
  ASSERT_EQ(chdir("game"), 0);
  std::filesystem::create_directory_symlink(cwd.Path("outside/levels/away"), "data/levels/away");
  // A link to a neighbouring folder stays within data/ and must go on working, so links as such
  // are not what is refused.
  std::filesystem::create_directory_symlink("real", "data/levels/alias");
  // Here the top folder itself is the link, so the check cannot begin only below "processed/".
  std::filesystem::create_directory_symlink(cwd.Path("outside/processed"), "processed");
  std::filesystem::create_symlink(cwd.Path("outside/file.json"), "data/levels/real/file.json");
  ASSERT_TRUE(FileSetSaveRoot(cwd.Path("home/root/").c_str()));
  std::filesystem::create_directory_symlink(cwd.Path("outside"), cwd.Path("home/root/away"));

  using Action = std::function<bool(const char*)>;
  // The actions bring calls of different shape down to a path and a yes or no, so that one table
  // can hold them all.
  const Action read = [](const char* path)
  {
    CByteArray bytes;
    return FileReadAll(path, bytes);
  };
  const Action write = [](const char* path) { return FileWriteAll(path, "w", 1); };
  const Action makeFolders = [](const char* path) { return FileCreateDirectories(path); };
  const Action list = [](const char* path)
  {
    std::vector<std::string> names;
    return FileListFiles(path, names);
  };
  const Action probe = [](const char* path) { return FileOpensForReading(path); };
  struct
  {
    const char* m_pszName;
    Action m_Action;
    const char* m_pszPath;
    // True: the action succeeds and reports nothing. False: it fails with exactly one report that
    // quotes the path as it was asked for.
    bool m_bDone;
  } const rows[] = {
    {"a level inside", read, "data/levels/real/level.json", true},
    {"a level through a link inside", read, "data/levels/alias/level.json", true},
    {"a linked level", read, "data/levels/away/level.json", false},
    {"a linked level probed", probe, "data/levels/away/level.json", false},
    {"a linked level listed", list, "data/levels/away/", false},
    {"a file linked outside", read, "data/levels/real/file.json", false},
    {"a cache into a linked processed/", write, "processed/levels/a.cache", false},
    {"folders in a linked processed/", makeFolders, "processed/levels/b/", false},
    {"a save through a linked folder", write, "saves/away/slot.sav", false},
    {"a save", write, "saves/slot.sav", true},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszName);
    testing::internal::CaptureStdout();
    EXPECT_EQ(row.m_Action(row.m_pszPath), row.m_bDone);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOccurrences(log, std::string("\"") + row.m_pszPath + "\": a link on its path leads out of"),
              row.m_bDone ? 0 : 1)
      << log;
  }
  // Besides failing, the refused writes must have made nothing on the far side of the links, not
  // even a folder.
  EXPECT_FALSE(std::filesystem::exists(cwd.Path("outside/processed/levels")));
  EXPECT_FALSE(std::filesystem::exists(cwd.Path("outside/slot.sav")));
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("outside/file.json")), "outside");
  // Removing the link itself harms nothing outside.
  EXPECT_TRUE(FileRemove("data/levels/real/file.json"));
  EXPECT_EQ(CTestWorkingDir::Get(cwd.Path("outside/file.json")), "outside");
  // The save root and the current folder outlive this test, so both are put back.
  FileSetSaveRoot("");
  ASSERT_EQ(chdir(".."), 0);
}
