#include "Vantro/Platform/Files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Vantro/Log.h"

namespace
{
std::atomic<SysIoFilter> s_IoFilter{nullptr};

// How many of length bytes at the position may go through now.
int64_t Allowed(ESysIo io, int64_t position, int64_t length)
{
  SysIoFilter filter = s_IoFilter.load();
  if (!filter)
    return length;
  int64_t allowed = filter(io, position, length);
  return allowed > length ? length : allowed;
}

// One system call moves at most this much (Linux caps at about 2 GiB).
constexpr int64_t kMaxChunk = 1 << 30;
} // namespace

void Sys_SetIoFilter(SysIoFilter filter) { s_IoFilter.store(filter); }

CSysFile::~CSysFile() { Close(); }

bool CSysFile::Open(const char* path, EMode mode, int permissions)
{
  Close();
  if (!path || !path[0])
    return false;
  // Opening a pipe waits for its other end: the open never waits, and only
  // a regular file is kept (a folder opens read-only on Linux, a device or
  // a pipe would hang or never end). Reads and writes then block as usual.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode)
  {
  case OpenRead: flags |= O_RDONLY; break;
  case OpenCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
  case OpenCreateOrTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  do
  {
    m_iFd = open(path, flags, static_cast<mode_t>(permissions & 0777));
  } while (m_iFd < 0 && errno == EINTR);
  m_iPosition = 0;
  if (m_iFd < 0)
    return false;
  struct stat st;
  const int status = fcntl(m_iFd, F_GETFL);
  if (fstat(m_iFd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || fcntl(m_iFd, F_SETFL, status & ~O_NONBLOCK) != 0)
  {
    // A pipe or a device where a file belongs is a stranger's doing: said,
    // naming it. A folder is only the wrong name.
    if (fstat(m_iFd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      LogPrintF("%s is not a regular file: not opened", true, path);
    Close();
    return false;
  }
  return true;
}

bool CSysFile::Close()
{
  if (m_iFd < 0)
    return true;
  // close is not retried on EINTR: the descriptor is gone either way on Linux.
  int result = close(m_iFd);
  m_iFd = -1;
  return result == 0;
}

int64_t CSysFile::Size() const
{
  struct stat st;
  if (m_iFd < 0 || fstat(m_iFd, &st) != 0)
    return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t CSysFile::Read(void* buffer, int64_t length)
{
  if (m_iFd < 0 || length < 0 || (!buffer && length > 0))
    return -1;
  int64_t done = 0;
  while (done < length)
  {
    int64_t want = length - done < kMaxChunk ? length - done : kMaxChunk;
    want = Allowed(ESysIo::Read, m_iPosition, want);
    if (want < 0)
      return -1;
    if (want == 0)
      break;
    ssize_t got = read(m_iFd, static_cast<char*>(buffer) + done, static_cast<size_t>(want));
    if (got < 0)
    {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (got == 0)
      break;
    done += got;
    m_iPosition += got;
  }
  return done;
}

bool CSysFile::Seek(int64_t position)
{
  if (m_iFd < 0 || position < 0 || lseek(m_iFd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(position))
    return false;
  m_iPosition = position;
  return true;
}

bool CSysFile::Write(const void* data, int64_t length)
{
  if (m_iFd < 0 || length < 0 || (!data && length > 0))
    return false;
  int64_t done = 0;
  while (done < length)
  {
    int64_t want = length - done < kMaxChunk ? length - done : kMaxChunk;
    want = Allowed(ESysIo::Write, m_iPosition, want);
    if (want <= 0)
    {
      errno = EIO;
      return false;
    }
    ssize_t put = write(m_iFd, static_cast<const char*>(data) + done, static_cast<size_t>(want));
    if (put < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (put == 0)
      return false;
    done += put;
    m_iPosition += put;
  }
  return true;
}

bool CSysFile::Sync()
{
  if (m_iFd < 0)
    return false;
  int result;
  do
  {
    result = fsync(m_iFd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool CSysFile::SetPermissions(int permissions)
{
  return m_iFd >= 0 && fchmod(m_iFd, static_cast<mode_t>(permissions & 0777)) == 0;
}

CSysFile::ELock CSysFile::TryLock()
{
  if (m_iFd < 0)
    return Unsupported;
  int result;
  do
  {
    result = flock(m_iFd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0)
    return Locked;
  return errno == EWOULDBLOCK ? HeldElsewhere : Unsupported;
}

bool CSysFile::IsAt(const char* path) const
{
  struct stat mine;
  struct stat named;
  return m_iFd >= 0 && path && fstat(m_iFd, &mine) == 0 && lstat(path, &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

bool Sys_Stat(const char* path, CSysFileInfo& out)
{
  struct stat st;
  if (!path || stat(path, &st) != 0)
    return false;
  out.m_bDirectory = S_ISDIR(st.st_mode);
  out.m_iSize = static_cast<int64_t>(st.st_size);
  out.m_iModifiedTime = static_cast<int64_t>(st.st_mtime);
  out.m_iModifiedNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  out.m_iPermissions = static_cast<int>(st.st_mode & 0777);
  return true;
}

bool Sys_Rename(const char* from, const char* to) { return from && to && rename(from, to) == 0; }

bool Sys_RemoveFile(const char* path) { return path && unlink(path) == 0; }

ESysMakeDir Sys_MakeDirectory(const char* path)
{
  if (!path || !path[0])
    return ESysMakeDir::Failed;
  if (mkdir(path, 0755) == 0)
    return ESysMakeDir::Created;
  switch (errno)
  {
  case EEXIST: return ESysMakeDir::Exists;
  case ENOENT: return ESysMakeDir::MissingParent;
  default: return ESysMakeDir::Failed;
  }
}

bool Sys_RemoveDirectory(const char* path) { return path && rmdir(path) == 0; }

bool Sys_SyncDirectory(const char* path)
{
  if (!path || !path[0])
    return false;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool Sys_ListDirectory(const char* path, std::vector<CSysDirEntry>& out)
{
  if (!path || !path[0])
    return false;
  DIR* dir = opendir(path);
  if (!dir)
    return false;
  std::string base = path;
  if (base.back() != '/')
    base += '/';
  while (dirent* entry = readdir(dir))
  {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
      continue;
    CSysDirEntry item;
    item.m_sName = name;
    if (entry->d_type == DT_DIR)
      item.m_bDirectory = true;
    else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
    {
      // Some file systems do not fill the type; links count as what they name.
      struct stat st;
      item.m_bDirectory = stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(item));
  }
  closedir(dir);
  return true;
}

namespace
{
// Deeper trees are left alone rather than holding a descriptor per level.
constexpr int kMaxTreeDepth = 128;

bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// The names of an open folder; takes over the descriptor (closed with the
// DIR). Read whole before anything is removed from the folder.
DIR* ReadNames(int fd, std::vector<std::string>& out)
{
  DIR* dir = fdopendir(fd);
  if (!dir)
  {
    close(fd);
    return nullptr;
  }
  while (dirent* entry = readdir(dir))
  {
    if (!IsDotOrDotDot(entry->d_name))
      out.push_back(entry->d_name);
  }
  return dir;
}

// A sub-folder opened without following a link, on the given file system only.
int OpenSubFolder(int parent, const char* name, dev_t device)
{
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != device)
  {
    close(fd);
    return -1;
  }
  return fd;
}

// The parts of a relative path, "" and "." left out; false for a ".." part.
bool SplitParts(const char* relative, std::vector<std::string>& out)
{
  std::string part;
  for (const char* p = relative ? relative : "";; ++p)
  {
    if (*p == '/' || *p == 0)
    {
      if (part == "..")
        return false;
      if (!part.empty() && part != ".")
        out.push_back(part);
      part.clear();
      if (*p == 0)
        return true;
    }
    else
      part += *p;
  }
}

// The folder base + relative, reached from base (followed, links and all)
// through relative's parts, none of which is followed if it is a link.
int OpenFolderBelow(const char* base, const char* relative, dev_t& device)
{
  std::vector<std::string> parts;
  if (!base || !base[0] || !SplitParts(relative, parts))
    return -1;
  int fd = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : parts)
  {
    if (fd < 0)
      return -1;
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) != 0)
  {
    close(fd);
    return -1;
  }
  if (fd >= 0)
    device = st.st_dev;
  return fd;
}

// The path as reports show it: a relative one without "./" in front.
std::string JoinPath(const char* base, const char* relative)
{
  std::string path = base && strcmp(base, ".") != 0 ? base : "";
  if (!path.empty() && path.back() != '/')
    path += '/';
  path += relative ? relative : "";
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// Removes the entry when it is a regular file that no one holds locked and
// that is still the file it was when locked.
bool RemoveAbandonedAt(int folder, const char* name)
{
  int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool removed = false;
  struct stat opened;
  struct stat named;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino)
    removed = unlinkat(folder, name, 0) == 0;
  close(fd);
  return removed;
}

int RemoveAbandonedBelow(int fd, dev_t device, SysNameTest test, int depth)
{
  std::vector<std::string> names;
  DIR* dir = ReadNames(fd, names);
  if (!dir)
    return 0;
  int removed = 0;
  for (const std::string& name : names)
  {
    struct stat st;
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
    {
      int sub = depth < kMaxTreeDepth ? OpenSubFolder(dirfd(dir), name.c_str(), device) : -1;
      if (sub >= 0)
        removed += RemoveAbandonedBelow(sub, device, test, depth + 1);
    }
    else if (S_ISREG(st.st_mode) && test(name.c_str()) && RemoveAbandonedAt(dirfd(dir), name.c_str()))
      ++removed;
  }
  closedir(dir);
  return removed;
}

// Empties the open folder at path; true when nothing is left in it.
bool EmptyFolder(int fd, const std::string& path, dev_t device, SysFolderKept onKept, int depth)
{
  std::vector<std::string> names;
  DIR* dir = ReadNames(fd, names);
  if (!dir)
    return false;
  bool empty = true;
  for (const std::string& name : names)
  {
    const char* leaf = name.c_str();
    struct stat st;
    if (fstatat(dirfd(dir), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
    {
      empty = empty && errno == ENOENT;
      continue;
    }
    if (!S_ISDIR(st.st_mode))
    {
      // Files and links alike: unlinking a link leaves what it names alone.
      empty = unlinkat(dirfd(dir), leaf, 0) == 0 && empty;
      continue;
    }
    std::string below = path + "/" + name;
    int sub = depth < kMaxTreeDepth ? OpenSubFolder(dirfd(dir), leaf, device) : -1;
    if (sub >= 0)
      EmptyFolder(sub, below, device, onKept, depth + 1);
    if (unlinkat(dirfd(dir), leaf, AT_REMOVEDIR) != 0)
    {
      empty = false;
      if (onKept)
        onKept(below.c_str());
    }
  }
  closedir(dir);
  return empty;
}
} // namespace

bool Sys_RemoveAbandonedFile(const char* path) { return path && path[0] && RemoveAbandonedAt(AT_FDCWD, path); }

int Sys_RemoveAbandonedFiles(const char* base, const char* relative, SysNameTest test)
{
  dev_t device = 0;
  int fd = test ? OpenFolderBelow(base, relative, device) : -1;
  if (fd < 0)
    return -1;
  return RemoveAbandonedBelow(fd, device, test, 0);
}

bool Sys_RemoveTreeContents(const char* base, const char* relative, SysFolderKept onKept)
{
  dev_t device = 0;
  int fd = OpenFolderBelow(base, relative, device);
  if (fd < 0)
    return false;
  return EmptyFolder(fd, JoinPath(base, relative), device, onKept, 0);
}

bool Sys_RemoveFileBelow(const char* base, const char* relative)
{
  std::vector<std::string> parts;
  if (!SplitParts(relative, parts) || parts.empty())
    return false;
  const std::string leaf = parts.back();
  std::string folder;
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    folder += parts[i] + "/";
  dev_t device = 0;
  int fd = OpenFolderBelow(base, folder.c_str(), device);
  if (fd < 0)
    return false;
  struct stat st;
  // A folder is not a file to remove; a link is, and what it names stays.
  bool removed = fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
                 unlinkat(fd, leaf.c_str(), 0) == 0;
  close(fd);
  return removed;
}

std::string Sys_FindLinkOnPath(const char* base, const char* relative)
{
  std::vector<std::string> parts;
  SplitParts(relative, parts);
  std::string path = JoinPath(base, "");
  for (const std::string& part : parts)
  {
    path += (path.empty() || path.back() == '/' ? "" : "/") + part;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      return std::string();
    if (S_ISLNK(st.st_mode))
      return path;
  }
  return std::string();
}

bool Sys_IsLink(const char* path)
{
  if (!path || !path[0])
    return false;
  std::string name = path;
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string Sys_RealPath(const char* path)
{
  if (!path || !path[0])
    return std::string();
  char* resolved = realpath(path, nullptr);
  if (!resolved)
    return std::string();
  std::string out = resolved;
  free(resolved);
  return out;
}

std::string Sys_GetCwd()
{
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof(buffer)))
    return std::string();
  return buffer;
}

bool Sys_ChangeDirectory(const char* path) { return path && chdir(path) == 0; }

bool Sys_FreeDiskBytes(const char* path, uint64_t& out)
{
  struct statvfs st;
  if (!path || statvfs(path, &st) != 0)
    return false;
  out = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return true;
}
