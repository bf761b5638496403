#pragma once
// File-system layer: the POSIX calls under the file functions. Paths here are
// real paths; the program-path rules live above, in File_Posix.

#include <cstdint>
#include <string>
#include <vector>

struct CSysFileInfo
{
  bool m_bDirectory = false;
  int64_t m_iSize = 0;
  int64_t m_iModifiedTime = 0; // seconds since the epoch
  int32_t m_iModifiedNanoseconds = 0; // within that second
  int m_iPermissions = 0;       // the mode's 0777 bits
};

struct CSysDirEntry
{
  std::string m_sName;
  bool m_bDirectory = false;
};

// One open file descriptor; closed with the object.
class CSysFile
{
public:
  enum EMode
  {
    OpenRead,
    // Creates the file; fails when it exists already.
    OpenCreateNew,
    OpenCreateOrTruncate,
  };

  CSysFile() = default;
  ~CSysFile();
  CSysFile(const CSysFile&) = delete;
  CSysFile& operator=(const CSysFile&) = delete;

  // Only a regular file (or a link to one) opens, and the open never waits:
  // a pipe, a device or a folder is refused. A created file gets the
  // permissions less the process's umask.
  bool Open(const char* path, EMode mode, int permissions = 0644);
  // False when the last write-back failed.
  bool Close();
  bool IsOpen() const { return m_iFd >= 0; }
  // The size from the descriptor; -1 when unknown.
  int64_t Size() const;
  // Reads until length bytes or the end; the count read, -1 on an error.
  int64_t Read(void* buffer, int64_t length);
  // Moves to the byte offset from the start; false when it cannot.
  bool Seek(int64_t position);
  // Writes all bytes; false on any error or a write that makes no progress.
  bool Write(const void* data, int64_t length);
  bool Sync();
  // Exact permission bits, umask aside.
  bool SetPermissions(int permissions);

  enum ELock
  {
    Locked,
    // Another open file holds the lock (in this process or another).
    HeldElsewhere,
    // The file system keeps no locks.
    Unsupported,
  };
  // An exclusive advisory lock, without waiting; it ends with the file or
  // with the process, however the process ends.
  ELock TryLock();
  // Whether the path (not followed if it is a link) still names this file.
  bool IsAt(const char* path) const;

private:
  int m_iFd = -1;
  int64_t m_iPosition = 0;
};

bool Sys_Stat(const char* path, CSysFileInfo& out);
// Replaces the target when it exists.
bool Sys_Rename(const char* from, const char* to);
bool Sys_RemoveFile(const char* path);

enum class ESysMakeDir
{
  Created,
  Exists,
  MissingParent,
  Failed,
};
ESysMakeDir Sys_MakeDirectory(const char* path);
bool Sys_RemoveDirectory(const char* path);
// Makes a finished rename survive a power cut.
bool Sys_SyncDirectory(const char* path);
// The entries of a folder, "." and ".." left out, in no particular order.
bool Sys_ListDirectory(const char* path, std::vector<CSysDirEntry>& out);

// Removes a regular file (never a link) that no open file holds locked
// (CSysFile::TryLock): a file whose writer died. False when it stays.
bool Sys_RemoveAbandonedFile(const char* path);
// Removals take a folder and a path below it, base and relative: base is
// followed as it is (its links are the user's arrangement), while no part
// of relative is followed if it is a link, so that nothing is removed
// through a link somewhere on the path. A ".." part is refused.

// Every file of the folder's tree whose name passes the test, removed as
// Sys_RemoveAbandonedFile does. Links are not followed and other file
// systems not entered. The count removed; -1 when the folder cannot be
// opened.
using SysNameTest = bool (*)(const char* name);
int Sys_RemoveAbandonedFiles(const char* base, const char* relative, SysNameTest test);

// Deletes everything inside the folder, hidden entries too; the folder
// itself stays. A link is removed, never followed, and a folder of another
// file system (a mount point) is not entered. Each folder that stays is
// passed to onKept (may be null). True when the folder opened and is empty.
using SysFolderKept = void (*)(const char* path);
bool Sys_RemoveTreeContents(const char* base, const char* relative, SysFolderKept onKept);

// Removes the file (or the link itself) at base + relative; a folder stays.
bool Sys_RemoveFileBelow(const char* base, const char* relative);

// The first part of relative below base that is a link, as base + the
// parts up to it; "" when there is none.
std::string Sys_FindLinkOnPath(const char* base, const char* relative);

// True when the path's last part is itself a link (trailing '/' ignored).
bool Sys_IsLink(const char* path);

// The absolute path with every link resolved; "" when it does not exist.
std::string Sys_RealPath(const char* path);

// "" when the folder cannot be read.
std::string Sys_GetCwd();
bool Sys_ChangeDirectory(const char* path);
// Bytes available to the user on the file system holding the path.
bool Sys_FreeDiskBytes(const char* path, uint64_t& out);

// Test seam: every read and write of CSysFile first asks the filter how many
// of the bytes may go through (at most length); fewer makes the call short,
// a negative count makes it fail. Null (the default) lets everything through.
enum class ESysIo
{
  Read,
  Write,
};
using SysIoFilter = int64_t (*)(ESysIo io, int64_t position, int64_t length);
void Sys_SetIoFilter(SysIoFilter filter);
