#include "Vantro/_Win32/File_Posix.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Vantro/Arrays.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Platform/Store.h"
#include "Vantro/Platform/UserDirs.h"
#include "Vantro/System.h"

namespace
{
char s_szSaveRoot[256] = {};

// Showing the lower-case message logs, and logging maps the log path: a
// capitalised log path under data/ must not loop.
thread_local bool t_bInLowercaseMessage = false;

constexpr const char kSaves[] = "saves/";
constexpr size_t kSavesLength = sizeof(kSaves) - 1;

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

const char* RefusalReason(const char* path)
{
  if (!path)
    return "no path";
  if (strlen(path) > static_cast<size_t>(kMaxProgramPath))
    return "longer than 255 characters";
  if (IsSeparator(path[0]) || (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':'))
    return "absolute";
  const char* piece = path;
  if (strncmp(path, kExportRoot, sizeof(kExportRoot) - 1) == 0)
    piece = path + sizeof(kExportRoot) - 1;
  for (const char* p = piece;; ++p)
  {
    if (*p == 0 || IsSeparator(*p))
    {
      if (p - piece == 2 && piece[0] == '.' && piece[1] == '.')
        return "a \"..\" segment";
      if (*p == 0)
        break;
      piece = p + 1;
    }
  }
  return nullptr;
}

bool LeavesItsTree(const char* function, const char* path, const char* mapped, bool lastPartToo);

// Maps an admitted path; a mapped path that does not fit, or one that a link
// leads out of its tree, is refused here. Removing a link itself harms
// nothing: its last part may be left out.
bool MapChecked(const char* function, const char* path, char (&out)[256], bool lastPartToo = true)
{
  FileMapPath(out, path);
  if (out[0] == 0 && path[0] != 0)
  {
    LogPrintF("%s refused \"%s\": its real path is longer than 255 characters", true, function, path);
    return false;
  }
  return !LeavesItsTree(function, path, out, lastPartToo);
}

bool EntryStartsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
  {
    int ca = toupper(static_cast<unsigned char>(a[i]));
    int cb = toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb)
      return ca < cb;
  }
  if (a.size() != b.size())
    return a.size() < b.size();
  return a < b;
}

// The entries matching a pattern path "folder/namepattern", as the platform's
// find functions enumerate them: "." and ".." take part in the matching, so a
// plain "*" matches in any folder that exists. False when the folder cannot
// be read or nothing matched.
bool Enumerate(const std::string& patternPath, std::vector<CSysDirEntry>& out)
{
  size_t slash = patternPath.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? "." : patternPath.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? patternPath : patternPath.substr(slash + 1);
  std::vector<CSysDirEntry> entries;
  if (!Sys_ListDirectory(folder.c_str(), entries))
    return false;
  bool matchedDots = FileNameMatches(pattern.c_str(), ".") || FileNameMatches(pattern.c_str(), "..");
  for (CSysDirEntry& entry : entries)
  {
    if (FileNameMatches(pattern.c_str(), entry.m_sName.c_str()))
      out.push_back(std::move(entry));
  }
  std::sort(out.begin(), out.end(), [](const CSysDirEntry& a, const CSysDirEntry& b) { return LessIgnoringCase(a.m_sName, b.m_sName); });
  return matchedDots || !out.empty();
}

constexpr int kTemporaryAttempts = 8;
// Target names are cut so that a name near the file system's 255-byte
// limit still gets a temporary.
constexpr size_t kTemporaryNameKept = 160;
constexpr const char kTemporaryTag[] = ".part";
constexpr const char kTemporaryEnd[] = ".tmp";

// The temporary beside the target, hidden so that listings skip it:
// "." + name + ".part" + attempt + ".tmp". The name is the same for every
// write of the target, so the next write finds what a killed one left.
std::string TemporaryPathFor(const std::string& target, int attempt)
{
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name.substr(0, kTemporaryNameKept) + kTemporaryTag + std::to_string(attempt) + kTemporaryEnd;
}

bool CutSuffix(std::string_view& text, std::string_view suffix)
{
  if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix)
    return false;
  text.remove_suffix(suffix.size());
  return true;
}

// Cuts 1 to maxCount trailing characters that pass the test.
bool CutRun(std::string_view& text, size_t maxCount, int (*test)(int))
{
  size_t count = 0;
  while (count < text.size() && test(static_cast<unsigned char>(text[text.size() - 1 - count])))
    ++count;
  if (count == 0 || count > maxCount)
    return false;
  text.remove_suffix(count);
  return true;
}

bool IsAttemptDigit(char c) { return c >= '0' && c < '0' + kTemporaryAttempts; }

// "." + 1 to 160 characters + the tail already cut off.
bool IsHiddenTargetName(std::string_view rest)
{
  return rest.size() >= 2 && rest.size() <= kTemporaryNameKept + 1 && rest[0] == '.';
}

// Our writer's temporaries, and those of earlier builds, which ended in
// "." + clock in hex + "-" + counter + "-" + attempt + ".tmp".
bool IsWriteTemporaryName(const char* name)
{
  std::string_view rest = name;
  if (!CutSuffix(rest, kTemporaryEnd) || rest.empty() || !IsAttemptDigit(rest.back()))
    return false;
  rest.remove_suffix(1);
  std::string_view current = rest;
  if (CutSuffix(current, kTemporaryTag) && IsHiddenTargetName(current))
    return true;
  return CutSuffix(rest, "-") && CutRun(rest, 10, isdigit) && CutSuffix(rest, "-") && CutRun(rest, 16, isxdigit) &&
         CutSuffix(rest, ".") && IsHiddenTargetName(rest);
}

void ReportFolderKept(const char* path)
{
  LogPrintF("FileRemoveTree could not remove %s", true, path);
  ReportAssert(__FILE__, __LINE__);
}

// Emptying these would take the game's own files, or more, with it.
bool NamesWorkingFolderOrAbove(const char* mapped)
{
  std::string_view rest = mapped;
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '.'))
    rest.remove_prefix(1);
  if (rest.empty())
    return true;
  std::string folder = Sys_RealPath(mapped);
  if (folder.empty())
    return false;
  auto contains = [&folder](const std::string& inner) {
    return !inner.empty() && (folder == "/" || inner == folder || inner.compare(0, folder.size() + 1, folder + "/") == 0);
  };
  std::string saveRoot = Sys_RealPath(s_szSaveRoot);
  return contains(Sys_RealPath(".")) || (saveRoot != folder && contains(saveRoot));
}

// A program path as the folder it lives in and the path below it: the save
// root, the export root or the working folder. Removals follow no link
// below that folder.
struct CPathBelow
{
  std::string m_sBase;
  std::string m_sRelative;
};
CPathBelow SplitProgramPath(const char* path)
{
  if (s_szSaveRoot[0] && StartsWith(path, kSaves))
    return {s_szSaveRoot, path + kSavesLength};
  if (StartsWith(path, kExportRoot))
    return {kExportRoot, path + sizeof(kExportRoot) - 1};
  return {".", path};
}

// Logs the refusal when a link lies on the path below its folder (the last
// part left out unless asked: removing a link itself harms nothing).
bool RefuseLinkOnPath(const char* function, const char* path, bool lastPartToo)
{
  CPathBelow below = SplitProgramPath(path);
  if (!lastPartToo)
  {
    std::string& relative = below.m_sRelative;
    while (!relative.empty() && relative.back() == '/')
      relative.pop_back();
    const size_t slash = relative.find_last_of('/');
    relative = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  }
  const std::string link = Sys_FindLinkOnPath(below.m_sBase.c_str(), below.m_sRelative.c_str());
  if (link.empty())
    return false;
  LogPrintF("%s refused \"%s\": %s on its path is a link", true, function, path, link.c_str());
  return true;
}

std::string FolderOf(const std::string& path)
{
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a link on the path (a level folder, "processed/", the file
// itself) leads out of the tree it belongs to: the working folder, or the
// save root for "saves/". The path's deepest existing part is resolved and
// must lie in the tree's resolved root. The export root is the editor's
// folder of artists' sources beside the game and is not held to this.
bool LeavesItsTree(const char* function, const char* path, const char* mapped, bool lastPartToo)
{
  // An absolute path (a tool beside the program) belongs to no tree.
  if (!path || !path[0] || IsSeparator(path[0]) || StartsWith(path, kExportRoot))
    return false;
  const CPathBelow below = SplitProgramPath(path);
  const std::string root = Sys_RealPath(below.m_sBase.c_str());
  // A save root not made yet has nothing below it to follow.
  if (root.empty())
    return false;
  std::string probe = mapped;
  if (!lastPartToo)
  {
    while (probe.size() > 1 && probe.back() == '/')
      probe.pop_back();
    probe = FolderOf(probe);
  }
  std::string real;
  for (;;)
  {
    while (probe.size() > 1 && probe.back() == '/')
      probe.pop_back();
    real = Sys_RealPath(probe.c_str());
    if (!real.empty() || probe == "." || probe == "/" || probe.empty())
      break;
    probe = FolderOf(probe);
  }
  if (real.empty() || real == root || root == "/" || real.compare(0, root.size() + 1, root + "/") == 0)
    return false;
  LogPrintF("%s refused \"%s\": a link on its path leads out of %s (to %s)", true, function, path, root.c_str(),
            real.c_str());
  return true;
}
} // namespace

bool FileSetSaveRoot(const char* root)
{
  const char* text = root ? root : "";
  if (strlen(text) > static_cast<size_t>(kMaxProgramPath))
  {
    LogPrintF("The save root \"%s\" is longer than 255 characters", true, text);
    return false;
  }
  snprintf(s_szSaveRoot, sizeof(s_szSaveRoot), "%s", text);
  return true;
}

const char* FileGetSaveRoot() { return s_szSaveRoot; }

char* FileMapPath(char (&destination)[256], const char* path)
{
  destination[0] = 0;
  if (!path)
    return destination;
  if (StartsWith(path, "data/") && !t_bInLowercaseMessage)
  {
    bool lower = true;
    for (const char* p = path; *p; ++p)
      lower = lower && !(*p >= 'A' && *p <= 'Z');
    if (!lower)
    {
      t_bInLowercaseMessage = true;
      std::string message = std::string("All files in data/ directory should be lowercase: ") + path;
      if (g_pSystem)
        g_pSystem->ShowMessage(message.c_str());
      else
        LogLine(message.c_str());
      t_bInLowercaseMessage = false;
    }
  }
  int written;
  if (s_szSaveRoot[0] && StartsWith(path, kSaves))
    written = snprintf(destination, sizeof(destination), "%s%s", s_szSaveRoot, path + kSavesLength);
  else
    written = snprintf(destination, sizeof(destination), "%s", path);
  if (written < 0 || written >= static_cast<int>(sizeof(destination)))
    destination[0] = 0;
  return destination;
}

bool FileIsRemote(const char* path)
{
  return path && StartsWith(path, kSaves) && strcmp(path, "saves/config.csv") != 0 && SteamRemoteStorage() != nullptr;
}

namespace
{
bool CheckPathRules(const char* function, const char* path)
{
  const char* reason = RefusalReason(path);
  if (!reason)
    return true;
  LogPrintF("%s refused \"%s\": %s", true, function, path ? path : "", reason);
  return false;
}
} // namespace

bool FileCheckProgramPath(const char* function, const char* path)
{
  if (!CheckPathRules(function, path))
    return false;
  // Mapped as FileMapPath does, without its report of capitals: the
  // caller maps the path again.
  char mapped[256];
  const int written = s_szSaveRoot[0] && StartsWith(path, kSaves)
                        ? snprintf(mapped, sizeof(mapped), "%s%s", s_szSaveRoot, path + kSavesLength)
                        : snprintf(mapped, sizeof(mapped), "%s", path);
  if (written < 0 || written >= static_cast<int>(sizeof(mapped)))
    return true;
  return !LeavesItsTree(function, path, mapped, true);
}

bool FileReadAll(const char* path, CByteArray& out)
{
  if (!FileCheckProgramPath("FileReadAll", path))
    return false;
  if (FileIsRemote(path))
  {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    const char* entry = path + kSavesLength;
    if (!storage || !storage->FileExists(entry))
      return false;
    int32_t size = storage->GetFileSize(entry);
    if (size <= 0)
    {
      out.Free();
      return false;
    }
    out.Allocate(size);
    if (storage->FileRead(entry, out.Data(), size) != size)
    {
      out.Free();
      return false;
    }
    return true;
  }

  // FileCheckProgramPath at the top followed the links of this very
  // mapping: a second walk (MapChecked) would only repeat its realpath calls.
  char mapped[256];
  FileMapPath(mapped, path);
  if (!mapped[0])
  {
    LogPrintF("FileReadAll refused \"%s\": its real path is longer than 255 characters", true, path);
    return false;
  }
  CSysFile file;
  if (!file.Open(mapped, CSysFile::OpenRead))
    return false;
  int64_t size = file.Size();
  if (size <= 0)
    return false;
  if (size > CByteArray::kMaxSize)
  {
    LogPrintF("FileReadAll: %s is larger than 2 GB", true, mapped);
    return false;
  }
  out.Allocate(static_cast<int>(size));
  int64_t got = file.Read(out.Data(), size);
  if (got != size)
  {
    // A cut-short file would hand its reader garbage behind the bytes read.
    LogPrintF("Only read %i of %i bytes", true, static_cast<int>(got < 0 ? 0 : got), static_cast<int>(size));
    BreakIfDebugging();
    out.Free();
    return false;
  }
  return true;
}

bool FileReadText(const char* path, std::string& out)
{
  CByteArray bytes;
  if (!FileReadAll(path, bytes))
    return false;
  out.assign(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
  return true;
}

bool FileWriteAll(const char* path, const void* bytes, int length)
{
  if (!FileCheckProgramPath("FileWriteAll", path))
    return false;
  if (length < 0 || (!bytes && length > 0))
  {
    LogPrintF("FileWriteAll: no bytes for %s", true, path);
    return false;
  }
  if (FileIsRemote(path))
  {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    return storage && storage->FileWrite(path + kSavesLength, bytes, length);
  }

  char mapped[256];
  if (!MapChecked("FileWriteAll", path, mapped))
    return false;
  // A replaced file keeps its permissions; until then the bytes are private.
  CSysFileInfo old;
  bool replacing = Sys_Stat(mapped, old) && !old.m_bDirectory;
  CSysFile file;
  std::string temporary;
  for (int attempt = 0, cleared = 0; attempt < kTemporaryAttempts && !file.IsOpen(); ++attempt)
  {
    temporary = TemporaryPathFor(mapped, attempt);
    if (file.Open(temporary.c_str(), CSysFile::OpenCreateNew, replacing ? 0600 : 0644))
    {
      // Locked while written, so a clean-up can tell it from a dead write's.
      if (file.TryLock() != CSysFile::HeldElsewhere && file.IsAt(temporary.c_str()))
        break;
      file.Close();
    }
    else
    {
      CSysFileInfo info;
      // Only a name clash is worth another name; a missing folder is not.
      if (!Sys_Stat(temporary.c_str(), info))
        return false;
      if (!Sys_RemoveAbandonedFile(temporary.c_str()))
        continue;
    }
    // The name was taken by a dead write (now cleared) or a clean-up raced
    // us: the same name once more.
    if (cleared++ < kTemporaryAttempts)
      --attempt;
  }
  if (!file.IsOpen())
    return false;
  bool written = file.Write(bytes, length);
  // Before the sync, so the mode survives a power cut too. File systems
  // without modes refuse, which is no reason to fail the write.
  if (written && replacing)
    file.SetPermissions(old.m_iPermissions);
  written = written && file.Sync();
  // Renamed while still locked, so that no clean-up takes it in between.
  bool renamed = written && Sys_Rename(temporary.c_str(), mapped);
  bool closed = file.Close();
  if (!renamed)
  {
    Sys_RemoveFile(temporary.c_str());
    LogPrintF("FileWriteAll: could not write %s; the old file is kept", true, mapped);
    return false;
  }
  Sys_SyncDirectory(FolderOf(mapped).c_str());
  // A killed write may have died under any of the names, not only this one.
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt)
    Sys_RemoveAbandonedFile(TemporaryPathFor(mapped, attempt).c_str());
  if (!closed)
    LogPrintF("FileWriteAll: closing %s failed after it was written", true, mapped);
  return closed;
}

bool FileRemove(const char* path)
{
  if (!CheckPathRules("FileRemove", path))
    return false;
  if (FileIsRemote(path))
  {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    return storage && storage->FileDelete(path + kSavesLength);
  }
  char mapped[256];
  if (!MapChecked("FileRemove", path, mapped, false) || RefuseLinkOnPath("FileRemove", path, false))
    return false;
  const CPathBelow below = SplitProgramPath(path);
  return Sys_RemoveFileBelow(below.m_sBase.c_str(), below.m_sRelative.c_str());
}

bool FileCopy(const char* source, const char* destination)
{
  CByteArray bytes;
  if (!FileReadAll(source, bytes))
    return false;
  if (FileWriteAll(destination, bytes.Data(), bytes.Size()))
    return true;
  if (!destination)
    return false;
  std::string target = destination;
  size_t slash = target.find_last_of("/\\");
  if (slash != std::string::npos)
    FileCreateDirectories(target.substr(0, slash).c_str());
  return FileWriteAll(destination, bytes.Data(), bytes.Size());
}

bool FileCreateDirectories(const char* path)
{
  if (!FileCheckProgramPath("FileCreateDirectories", path))
    return false;
  char mapped[256];
  if (!MapChecked("FileCreateDirectories", path, mapped))
    return false;

  // The save root is an absolute folder of its own: it is made whole, and
  // the walk goes on below it.
  std::string built;
  const char* rest = mapped;
  if (s_szSaveRoot[0] && StartsWith(path, kSaves))
  {
    std::string root = s_szSaveRoot;
    if (!Sys_CreateDirectories(root))
      return false;
    built = root;
    if (!built.empty() && built.back() != '/')
      built += '/';
    rest = mapped + strlen(s_szSaveRoot);
    if (IsSeparator(*rest))
      ++rest;
  }

  const char* piece = rest;
  for (const char* p = rest;; ++p)
  {
    if (*p != 0 && *p != '/')
      continue;
    if (p == piece)
      return true; // an empty piece ends the walk
    built.append(piece, static_cast<size_t>(p - piece));
    if (Sys_MakeDirectory(built.c_str()) == ESysMakeDir::MissingParent)
      return false;
    if (*p == 0)
      return true;
    built += '/';
    piece = p + 1;
  }
}

bool FileListFiles(const char* folder, std::vector<std::string>& out, const char* filter)
{
  if (!FileCheckProgramPath("FileListFiles", folder))
    return false;
  std::string pattern = std::string("*") + (filter ? filter : "");
  if (StartsWith(folder, kSaves) && SteamRemoteStorage())
  {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    int32_t count = storage->GetFileCount();
    for (int32_t i = 0; i < count; ++i)
    {
      const char* name = storage->GetFileNameAndSize(i, nullptr);
      if (name && name[0] && FileNameMatches(pattern.c_str(), name))
        out.push_back(name);
    }
    return true;
  }
  char mapped[256];
  if (!MapChecked("FileListFiles", folder, mapped))
    return false;
  std::vector<CSysDirEntry> entries;
  if (!Enumerate(std::string(mapped) + pattern, entries))
    return false;
  for (const CSysDirEntry& entry : entries)
  {
    if (!entry.m_bDirectory && !EntryStartsHidden(entry.m_sName))
      out.push_back(entry.m_sName);
  }
  return true;
}

bool FileListDirectories(const char* folder, std::vector<std::string>& out)
{
  if (!FileCheckProgramPath("FileListDirectories", folder))
    return false;
  char mapped[256];
  if (!MapChecked("FileListDirectories", folder, mapped))
    return false;
  std::vector<CSysDirEntry> entries;
  if (!Enumerate(std::string(mapped) + "*", entries))
    return false;
  for (const CSysDirEntry& entry : entries)
  {
    if (entry.m_bDirectory)
      out.push_back(entry.m_sName);
  }
  return true;
}

bool FileListFilesRecursive(const char* root, const char* relative, std::vector<std::string>& out, const char* filter)
{
  std::string base = root ? root : "";
  std::string rel = relative ? relative : "";
  std::vector<std::string> folders;
  if (rel.empty())
  {
    FileListFiles(base.c_str(), out, filter);
    FileListDirectories(base.c_str(), folders);
  }
  else
  {
    std::string here = base + rel;
    size_t first = out.size();
    FileListFiles(here.c_str(), out, filter);
    for (size_t i = first; i < out.size(); ++i)
      out[i] = rel + out[i];
    FileListDirectories(here.c_str(), folders);
  }
  for (const std::string& folder : folders)
    FileListFilesRecursive(base.c_str(), (rel + folder + "/").c_str(), out, filter);
  return true;
}

bool FileListProcessedDirectoriesRecursive(const char* relative, std::vector<std::string>& out)
{
  std::string rel = relative ? relative : "";
  std::string folder = "processed/" + rel;
  size_t first = out.size();
  if (!FileListDirectories(folder.c_str(), out))
    return false;
  size_t end = out.size();
  for (size_t i = first; i < end; ++i)
    out[i] = rel + out[i];
  for (size_t i = first; i < end; ++i)
  {
    std::string below = out[i] + "/";
    FileListProcessedDirectoriesRecursive(below.c_str(), out);
  }
  return true;
}

bool FileRemoveTree(const char* folder)
{
  if (!FileCheckProgramPath("FileRemoveTree", folder))
    return false;
  char mapped[256];
  if (!MapChecked("FileRemoveTree", folder, mapped))
    return false;
  if (NamesWorkingFolderOrAbove(mapped))
  {
    LogPrintF("FileRemoveTree refused \"%s\": it names the working folder or a folder above it", true, folder);
    return false;
  }
  // Emptying it would empty the folder a link points to, wherever that is.
  if (RefuseLinkOnPath("FileRemoveTree", folder, true))
    return false;
  bool removed = true;
  // The remote entries are the files of "saves/" itself; the storage has no folders.
  if (strcmp(folder, kSaves) == 0 && SteamRemoteStorage())
  {
    std::vector<std::string> entries;
    FileListFiles(folder, entries);
    for (const std::string& name : entries)
      removed = FileRemove((folder + name).c_str()) && removed;
  }
  const CPathBelow below = SplitProgramPath(folder);
  return Sys_RemoveTreeContents(below.m_sBase.c_str(), below.m_sRelative.c_str(), ReportFolderKept) && removed;
}

int FileRemoveStaleTemporaries(const char* folder)
{
  if (!FileCheckProgramPath("FileRemoveStaleTemporaries", folder))
    return -1;
  char mapped[256];
  if (!MapChecked("FileRemoveStaleTemporaries", folder, mapped))
    return -1;
  const CPathBelow below = SplitProgramPath(folder);
  int removed = Sys_RemoveAbandonedFiles(below.m_sBase.c_str(), below.m_sRelative.c_str(), IsWriteTemporaryName);
  if (removed > 0)
    LogPrintF("Removed %i temporary files of unfinished writes under %s", true, removed, mapped);
  return removed;
}

bool FileOpensForReading(const char* path)
{
  char mapped[256];
  if (!path || !MapChecked("FileOpensForReading", path, mapped))
    return false;
  CSysFile file;
  return mapped[0] && file.Open(mapped, CSysFile::OpenRead);
}

std::string FileGetCwd()
{
  std::string cwd = Sys_GetCwd();
  return cwd.size() > 260 ? std::string() : cwd;
}

bool FileNameMatches(const char* pattern, const char* name)
{
  if (!pattern || !name)
    return false;
  // Iterative glob: on a mismatch the last '*' takes one more character.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name)
  {
    if (*pattern == '*')
    {
      star = pattern++;
      resume = name;
    }
    else if (*pattern == '?' ||
             (*pattern && tolower(static_cast<unsigned char>(*pattern)) == tolower(static_cast<unsigned char>(*name))))
    {
      ++pattern;
      ++name;
    }
    else if (star)
    {
      pattern = star + 1;
      name = ++resume;
    }
    else
      return false;
  }
  while (*pattern == '*')
    ++pattern;
  return *pattern == 0;
}
