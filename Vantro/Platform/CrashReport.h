#pragma once
// Crash-report layer: signal handlers for the fatal signals, and a local
// report writer. Nothing is sent anywhere.

#include <cstdint>
#include <string>

struct CCrashInfo
{
  int m_iSignal = 0;
  void* m_pFaultAddress = nullptr;
};

// Called once, on the crashing thread, with the exception code the signal
// stands for. When it returns, the process ends with code 1.
using CrashSignalHook = void (*)(uint32_t code, const CCrashInfo& info);

// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on an alternate stack. A second
// fatal signal while the hook runs ends the process with the default action.
void Sys_InstallCrashSignals(CrashSignalHook hook);
void Sys_RemoveCrashSignals();
// The exception code a signal stands for (access violation for SIGSEGV ...).
uint32_t Sys_CrashCodeOfSignal(int signal);
// Ends the process at once with the code, without running destructors.
[[noreturn]] void Sys_ExitNow(int code);

// Writes reports as text files under a folder: the version, the message, the
// backtrace of the calling thread and the tail of the log.
class CCrashReporter
{
public:
  CCrashReporter(const char* databaseName, const char* applicationName, const char* version, uint32_t flags);

  void SetVersion(const char* version);
  const char* GetVersion() const { return m_szVersion; }
  // Reports go to FOLDER/crashes/; "" uses the per-user folder.
  void SetFolder(const std::string& folder);
  // Writes one report; returns its path, or "" when it could not be written.
  // Uses no heap beyond what the path needs, so it also serves signal handlers.
  std::string CreateReport(uint32_t code, const char* message, const CCrashInfo* info, const char* logTail);

private:
  char m_szDatabase[64] = {};
  char m_szApplication[64] = {};
  char m_szVersion[64] = {};
  uint32_t m_uFlags = 0;
  std::string m_sFolder;
};
