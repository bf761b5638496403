#include "Vantro/Platform/CrashReport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Vantro/Platform/UserDirs.h"

namespace
{
CrashSignalHook s_Hook = nullptr;
// The thread handling the crash; 0 while none does.
std::atomic<pid_t> s_CrashThread{0};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Room for the hook (the application's OnCrash runs on it too).
constexpr size_t kAltStackSize = 256 * 1024;
constexpr unsigned kCrashTimeoutSeconds = 30;

// One alternate stack per thread, with a guard page below it; it goes when
// the thread ends.
struct CThreadAltStack
{
  void* m_pMapping = nullptr;
  size_t m_uMappingSize = 0;

  ~CThreadAltStack()
  {
    if (!m_pMapping)
      return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_pMapping, m_uMappingSize);
  }
};
thread_local CThreadAltStack t_AltStack;

void OnCrashTimeout(int)
{
  Sys_WriteNoLock(STDERR_FILENO, "Crash handling did not finish\n");
  _exit(1);
}

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
  pid_t self = gettid();
  pid_t handling = 0;
  if (!s_CrashThread.compare_exchange_strong(handling, self))
  {
    // The crash handling itself failed: end with what it got done.
    if (handling == self)
      _exit(1);
    // Another thread handles its crash and ends the process; this one waits.
    for (;;)
      pause();
  }
  // A hook stuck on a lock of some other thread must not hang the process.
  struct sigaction timeout = {};
  timeout.sa_handler = OnCrashTimeout;
  sigemptyset(&timeout.sa_mask);
  sigaction(SIGALRM, &timeout, nullptr);
  alarm(kCrashTimeoutSeconds);

  CCrashInfo crash;
  crash.m_iSignal = sig;
  crash.m_pFaultAddress = info ? info->si_addr : nullptr;
  if (s_Hook)
    s_Hook(Sys_CrashCodeOfSignal(sig), crash);
  // No stdio flush: the crashed thread may hold a stream's lock.
  _exit(1);
}

void CopyCut(char* target, size_t size, const char* text) { snprintf(target, size, "%s", text ? text : ""); }

const char* SignalName(int sig)
{
  switch (sig)
  {
  case SIGSEGV: return "SIGSEGV";
  case SIGBUS: return "SIGBUS";
  case SIGFPE: return "SIGFPE";
  case SIGILL: return "SIGILL";
  case SIGABRT: return "SIGABRT";
  default: return "signal";
  }
}

// Creates the folder and its parents with mkdir alone.
bool MakeFolders(char* path)
{
  for (char* p = path + 1; *p; ++p)
  {
    if (*p != '/')
      continue;
    *p = 0;
    bool made = mkdir(path, 0755) == 0 || errno == EEXIST;
    *p = '/';
    if (!made)
      return false;
  }
  return mkdir(path, 0755) == 0 || errno == EEXIST;
}

// "yymmdd-HH.MM.SS" of the seconds since 1970 (already in local time).
void FormatStamp(char (&out)[96], long long seconds)
{
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0)
  {
    rest += 86400;
    --days;
  }
  // Civil date of a day count (proleptic Gregorian calendar).
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  snprintf(out, sizeof(out), "%02lld%02lld%02lld-%02lld.%02lld.%02lld", ((year % 100) + 100) % 100, month, day,
           rest / 3600, rest / 60 % 60, rest % 60);
}
} // namespace

void Sys_WriteNoLock(int fd, const char* text)
{
  if (!text)
    return;
  size_t length = strlen(text);
  while (length > 0)
  {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

bool Sys_PrepareThreadForCrashes()
{
  if (t_AltStack.m_pMapping)
    return true;
  long page = sysconf(_SC_PAGESIZE);
  size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
  size_t size = kAltStackSize + pageSize;
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED)
    return false;
  // The lowest page stays unusable: an overflow of the handler faults there.
  mprotect(mapping, pageSize, PROT_NONE);
  stack_t stack = {};
  stack.ss_sp = static_cast<char*>(mapping) + pageSize;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0)
  {
    munmap(mapping, size);
    return false;
  }
  t_AltStack.m_pMapping = mapping;
  t_AltStack.m_uMappingSize = size;
  return true;
}

void Sys_InstallCrashSignals(CrashSignalHook hook)
{
  s_Hook = hook;
  s_CrashThread = 0;
  Sys_PrepareThreadForCrashes();
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals)
    sigaction(sig, &action, nullptr);
}

void Sys_RemoveCrashSignals()
{
  for (int sig : kSignals)
    signal(sig, SIG_DFL);
  s_Hook = nullptr;
}

uint32_t Sys_CrashCodeOfSignal(int sig)
{
  switch (sig)
  {
  case SIGSEGV:
  case SIGBUS: return 0xC0000005u; // access violation
  case SIGFPE: return 0xC0000094u; // integer divide by zero
  case SIGILL: return 0xC000001Du; // illegal instruction
  case SIGABRT: return 0x40000015u; // fatal application exit
  default: return 0xE0000000u | static_cast<uint32_t>(sig);
  }
}

void Sys_ExitNow(int code)
{
  fflush(stdout);
  _exit(code);
}

CCrashReporter::CCrashReporter(const char* databaseName, const char* applicationName, const char* version, uint32_t flags)
  : m_uFlags(flags)
{
  CopyCut(m_szDatabase, sizeof(m_szDatabase), databaseName);
  CopyCut(m_szApplication, sizeof(m_szApplication), applicationName);
  CopyCut(m_szVersion, sizeof(m_szVersion), version);
}

void CCrashReporter::SetVersion(const char* version) { CopyCut(m_szVersion, sizeof(m_szVersion), version); }

void CCrashReporter::SetFolder(const std::string& folder)
{
  m_sFolder = folder;
  Prepare();
}

void CCrashReporter::Prepare()
{
  std::string folder = m_sFolder;
  if (folder.empty())
  {
    std::string base = Sys_AppDataPath();
    if (!base.empty())
      folder = base + "/Hollowbeck/Marrowpine";
  }
  if (folder.empty())
    m_szReportFolder[0] = 0;
  else
  {
    folder += "/crashes";
    // A folder too long for the buffer gets no reports rather than cut ones.
    if (folder.size() >= sizeof(m_szReportFolder))
      m_szReportFolder[0] = 0;
    else
      CopyCut(m_szReportFolder, sizeof(m_szReportFolder), folder.c_str());
  }
  time_t now = time(nullptr);
  struct tm local;
  m_lUtcOffsetSeconds = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
  // The first backtrace loads the unwinder, which allocates: not in a crash.
  void* frame[1];
  backtrace(frame, 1);
  m_bPrepared = true;
}

bool CCrashReporter::WriteReport(uint32_t code, const char* message, const CCrashInfo* info, const char* logTail,
                                 char* pathOut, size_t pathSize)
{
  if (pathOut && pathSize)
    pathOut[0] = 0;
  if (!m_bPrepared)
    Prepare();
  if (!m_szReportFolder[0])
    return false;
  char path[sizeof(m_szReportFolder) + 160];
  CopyCut(path, sizeof(path), m_szReportFolder);
  if (!MakeFolders(path))
    return false;
  char stamp[96];
  FormatStamp(stamp, static_cast<long long>(time(nullptr)) + m_lUtcOffsetSeconds);
  size_t used = strlen(path);
  snprintf(path + used, sizeof(path) - used, "/%s_%s_%d.txt", m_szDatabase, stamp, static_cast<int>(getpid()));

  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  char line[512];
  snprintf(line, sizeof(line), "application: %s\nversion: %s\nflags: %u\ncode: 0x%x\n", m_szApplication, m_szVersion,
           m_uFlags, code);
  Sys_WriteNoLock(fd, line);
  if (info && info->m_iSignal)
  {
    snprintf(line, sizeof(line), "signal: %d (%s)\naddress: %p\n", info->m_iSignal, SignalName(info->m_iSignal),
             info->m_pFaultAddress);
    Sys_WriteNoLock(fd, line);
  }
  Sys_WriteNoLock(fd, "message: ");
  Sys_WriteNoLock(fd, message ? message : "");
  Sys_WriteNoLock(fd, "\n\nbacktrace:\n");
  void* frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  Sys_WriteNoLock(fd, "\nlog tail:\n");
  Sys_WriteNoLock(fd, logTail ? logTail : "");
  Sys_WriteNoLock(fd, "\n");
  close(fd);
  if (pathOut && pathSize)
    CopyCut(pathOut, pathSize, path);
  return true;
}

std::string CCrashReporter::CreateReport(uint32_t code, const char* message, const CCrashInfo* info,
                                         const char* logTail)
{
  char path[sizeof(m_szReportFolder) + 160];
  if (!WriteReport(code, message, info, logTail, path, sizeof(path)))
    return std::string();
  return path;
}
