#include "Vantro/Resource.h"

#include <cstring>
#include <iterator>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Str.h"
#include "Vantro/System.h"
#include "Vantro/Thread.h"
#include "Vantro/Utils.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
std::atomic<bool> s_bFingerprintChecks{false};

constexpr size_t kFingerprintHashSize = 4;
// Each source: its whole seconds, then the nanoseconds within that second.
constexpr size_t kFingerprintTimeSize = 8;
constexpr size_t kFingerprintNanosecondsSize = 4;
constexpr size_t kFingerprintEntrySize = kFingerprintTimeSize + kFingerprintNanosecondsSize;
// Closes the file: a fingerprint of whole seconds only (an older build's)
// ends in the high bytes of a time, which are never these, so it reads as
// stale whatever its length.
constexpr uint8_t kFingerprintTag[4] = {'F', 'P', 'n', 's'};

size_t FingerprintSize(size_t entries)
{
  return kFingerprintHashSize + kFingerprintEntrySize * entries + sizeof(kFingerprintTag);
}

std::string FingerprintPath(const char* processedPath) { return std::string(processedPath ? processedPath : "") + ".fp"; }

void AppendZeroByte(CByteArray& bytes)
{
  int size = bytes.Size();
  bytes.Resize(size + 1);
  bytes.Data()[size] = 0;
}
} // namespace

void SetFingerprintChecks(bool on) { s_bFingerprintChecks.store(on); }

bool AreFingerprintChecksOn() { return s_bFingerprintChecks.load(); }

int64_t GetFileModifiedTime(const char* path, int32_t* nanoseconds)
{
  if (nanoseconds)
    *nanoseconds = 0;
  // Checked before the file is asked about: a picture or cache named by a
  // level may point anywhere.
  if (!FileCheckProgramPath("GetFileModifiedTime", path))
    return 0;
  char mapped[256];
  FileMapPath(mapped, path);
  CSysFileInfo info;
  if (!mapped[0] || !Sys_Stat(mapped, info))
    return 0;
  if (nanoseconds)
    *nanoseconds = info.m_iModifiedNanoseconds;
  return info.m_iModifiedTime;
}

void CResourceDeps::Add(const char* path)
{
  const char* text = path ? path : "";
  for (const CEntry& entry : m_lEntries)
  {
    if (entry.m_sPath == text)
      return;
  }
  CEntry entry;
  entry.m_iModifiedTime = GetFileModifiedTime(text, &entry.m_iModifiedNanoseconds);
  entry.m_sPath = text;
  m_lEntries.push_back(std::move(entry));
}

std::vector<uint8_t> CResourceDeps::FingerprintBytes() const
{
  std::vector<uint8_t> bytes;
  bytes.reserve(FingerprintSize(m_lEntries.size()));
  auto put = [&bytes](uint64_t value, size_t size)
  {
    for (size_t i = 0; i < size; ++i)
      bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(m_uHash, kFingerprintHashSize);
  for (const CEntry& entry : m_lEntries)
  {
    put(static_cast<uint64_t>(entry.m_iModifiedTime), kFingerprintTimeSize);
    put(static_cast<uint32_t>(entry.m_iModifiedNanoseconds), kFingerprintNanosecondsSize);
  }
  bytes.insert(bytes.end(), std::begin(kFingerprintTag), std::end(kFingerprintTag));
  return bytes;
}

bool CResourceDeps::MatchesFingerprint(const uint8_t* bytes, size_t size) const
{
  if (size != FingerprintSize(m_lEntries.size()) || !bytes)
    return false;
  const std::vector<uint8_t> expected = FingerprintBytes();
  return std::memcmp(bytes, expected.data(), size) == 0;
}

bool CResourceDeps::CheckFingerprint(const char* processedPath) const
{
  if (!AreFingerprintChecksOn())
    return true;
  if (m_lEntries.empty())
  {
    ReportAssert(__FILE__, __LINE__);
    return true;
  }
  if (IsSingleSource())
  {
    // A source saved within the second its copy was made differs only below the second.
    int32_t nanoseconds = 0;
    const int64_t seconds = GetFileModifiedTime(processedPath, &nanoseconds);
    return seconds == m_lEntries[0].m_iModifiedTime && nanoseconds == m_lEntries[0].m_iModifiedNanoseconds;
  }

  // Anything but the exact content is stale; the size is checked before
  // reading so that a stray large file is never read whole.
  std::string fingerprint = FingerprintPath(processedPath);
  if (!FileCheckProgramPath("CheckFingerprint", fingerprint.c_str()))
    return false;
  char mapped[256];
  FileMapPath(mapped, fingerprint.c_str());
  CSysFileInfo info;
  if (!mapped[0] || !Sys_Stat(mapped, info) || info.m_bDirectory)
    return false;
  if (info.m_iSize != static_cast<int64_t>(FingerprintSize(m_lEntries.size())))
    return false;
  CByteArray bytes;
  if (!FileReadAll(fingerprint.c_str(), bytes))
    return false;
  return MatchesFingerprint(bytes.Data(), static_cast<size_t>(bytes.Size()));
}

void CResourceDeps::WriteFingerprint(const char* processedPath) const
{
  if (m_lEntries.empty())
    return;
  std::string fingerprint = FingerprintPath(processedPath);
  if (!IsSingleSource())
  {
    std::vector<uint8_t> bytes = FingerprintBytes();
    // A name too long for a path (a level's picture name) leaves the file
    // unstamped, stale at the next load: no reason to end the program.
    if (fingerprint.size() > static_cast<size_t>(kMaxProgramPath))
    {
      LogPrintF("Not stamped: the fingerprint path of %s is longer than %i characters", true, processedPath,
                kMaxProgramPath);
      return;
    }
    // Written through a temporary and a rename, so a cut-short ".fp" never exists.
    if (!FileWriteAll(fingerprint.c_str(), bytes.data(), static_cast<int>(bytes.size())))
      FatalAssert(__FILE__, __LINE__);
    return;
  }

  char mapped[256];
  CSysFileInfo info;
  if (Sys_Stat(FileMapPath(mapped, fingerprint.c_str()), info))
    FileRemove(fingerprint.c_str());
  // A processed file whose time could not be set keeps its own, newer one
  // and counts as stale: the next load makes it again.
  if (!Sys_SetModifiedTime(FileMapPath(mapped, processedPath), m_lEntries[0].m_iModifiedTime,
                           m_lEntries[0].m_iModifiedNanoseconds))
    LogPrintF("Could not set the modification time of %s", true, processedPath ? processedPath : "");
}

CResourceBase::~CResourceBase()
{
  if (m_pOwner)
    m_pOwner->Unregister(this);
}

bool CResourceBase::Load() { return true; }

bool CResourceBase::IsLoadingOnThisThread() const
{
  return GetLoadState() == kResourceLoading && m_LoadingThread.load() == std::this_thread::get_id();
}

bool CResourceBase::LoadNow()
{
  m_LoadingThread.store(std::this_thread::get_id());
  m_iLoadState.store(kResourceLoading);
  CStopwatch watch;
  watch.Start();
  {
    // A fatal error that unwinds out of Load still ends the load as failed,
    // so no waiter waits for it forever.
    struct CFinish
    {
      CResourceBase* m_pResource;
      int32_t m_iState = kResourceFailed;
      ~CFinish()
      {
        m_pResource->m_LoadingThread.store(std::thread::id());
        m_pResource->m_iLoadState.store(m_iState);
      }
    } finish{this};
    finish.m_iState = Load() ? kResourceLoaded : kResourceFailed;
  }
  SimulateLoadTime(m_iType, m_sName.c_str(), watch);
  return GetLoadState() == kResourceLoaded;
}

bool CResourceBase::WaitUntilLoaded()
{
  for (;;)
  {
    int32_t state = GetLoadState();
    if (state == kResourceLoaded || state == kResourceFailed)
      break;
    if (g_pSystem && g_pSystem->HasExitError())
      break;
    if (IsMainThread())
      PumpMessages(g_pSystem);
    else
      SleepMs(1);
  }
  return GetLoadState() == kResourceLoaded;
}

bool CResourceBase::LoadProcessedFile(const char* dataPath, CByteArray& out, bool text)
{
  const char* source = dataPath ? dataPath : "";
  m_Deps.Add(source);
  std::string processed = source;
  StrReplaceAll(processed, "data/", "processed/");

  if (m_Deps.CheckFingerprint(processed.c_str()) && FileReadAll(processed.c_str(), out))
  {
    if (text)
      AppendZeroByte(out);
    return true;
  }
  if (!FileReadAll(source, out))
    return false;
  if (text)
    AppendZeroByte(out);

  LogPrintF("processed: %s", true, processed.c_str());
  size_t slash = processed.find_last_of('/');
  if (slash != std::string::npos)
    FileCreateDirectories(processed.substr(0, slash).c_str());
  // A copy that was not written is never stamped current, so the next load
  // reads the source again and retries.
  if (FileWriteAll(processed.c_str(), out.Data(), out.Size()))
    m_Deps.WriteFingerprint(processed.c_str());
  return true;
}
