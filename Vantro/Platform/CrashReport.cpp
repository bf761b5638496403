#include "Vantro/Platform/CrashReport.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include "Vantro/Platform/UserDirs.h"

namespace
{
CrashSignalHook s_Hook = nullptr;
std::atomic<bool> s_bInCrash{false};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
char s_AltStack[64 * 1024];

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
  if (s_bInCrash.exchange(true))
  {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  CCrashInfo crash;
  crash.m_iSignal = sig;
  crash.m_pFaultAddress = info ? info->si_addr : nullptr;
  if (s_Hook)
    s_Hook(Sys_CrashCodeOfSignal(sig), crash);
  Sys_ExitNow(1);
}

void WriteAll(int fd, const char* text)
{
  size_t length = strlen(text);
  while (length > 0)
  {
    ssize_t n = write(fd, text, length);
    if (n <= 0)
      return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void CopyCut(char* target, size_t size, const char* text)
{
  snprintf(target, size, "%s", text ? text : "");
}
} // namespace

void Sys_InstallCrashSignals(CrashSignalHook hook)
{
  s_Hook = hook;
  s_bInCrash = false;
  stack_t stack = {};
  stack.ss_sp = s_AltStack;
  stack.ss_size = sizeof(s_AltStack);
  sigaltstack(&stack, nullptr);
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

void CCrashReporter::SetFolder(const std::string& folder) { m_sFolder = folder; }

std::string CCrashReporter::CreateReport(uint32_t code, const char* message, const CCrashInfo* info, const char* logTail)
{
  std::string folder = m_sFolder;
  if (folder.empty())
  {
    std::string base = Sys_AppDataPath();
    if (base.empty())
      return std::string();
    folder = base + "/Hollowbeck/Marrowpine";
  }
  folder += "/crashes";
  if (!Sys_CreateDirectories(folder))
    return std::string();

  char stamp[32];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(stamp, sizeof(stamp), "%y%m%d-%H.%M.%S", &local);
  char name[160];
  snprintf(name, sizeof(name), "/%s_%s_%d.txt", m_szDatabase, stamp, static_cast<int>(getpid()));
  std::string path = folder + name;

  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return std::string();
  char line[512];
  snprintf(line, sizeof(line), "application: %s\nversion: %s\nflags: %u\ncode: 0x%x\n", m_szApplication, m_szVersion,
           m_uFlags, code);
  WriteAll(fd, line);
  if (info && info->m_iSignal)
  {
    snprintf(line, sizeof(line), "signal: %d (%s)\naddress: %p\n", info->m_iSignal, strsignal(info->m_iSignal),
             info->m_pFaultAddress);
    WriteAll(fd, line);
  }
  WriteAll(fd, "message: ");
  WriteAll(fd, message ? message : "");
  WriteAll(fd, "\n\nbacktrace:\n");
  void* frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  WriteAll(fd, "\nlog tail:\n");
  WriteAll(fd, logTail ? logTail : "");
  WriteAll(fd, "\n");
  close(fd);
  return path;
}
