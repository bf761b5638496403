#include "Vantro/Platform/Files.h"

#include <atomic>
#include <cerrno>
#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

bool CSysFile::Open(const char* path, EMode mode)
{
  Close();
  if (!path || !path[0])
    return false;
  int flags = O_CLOEXEC;
  switch (mode)
  {
  case OpenRead: flags |= O_RDONLY; break;
  case OpenCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
  case OpenCreateOrTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  do
  {
    m_iFd = open(path, flags, 0644);
  } while (m_iFd < 0 && errno == EINTR);
  m_iPosition = 0;
  if (m_iFd < 0)
    return false;
  // A folder opens read-only on Linux; callers mean files.
  struct stat st;
  if (fstat(m_iFd, &st) != 0 || S_ISDIR(st.st_mode))
  {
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

bool Sys_Stat(const char* path, CSysFileInfo& out)
{
  struct stat st;
  if (!path || stat(path, &st) != 0)
    return false;
  out.m_bDirectory = S_ISDIR(st.st_mode);
  out.m_iSize = static_cast<int64_t>(st.st_size);
  out.m_iModifiedTime = static_cast<int64_t>(st.st_mtime);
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
