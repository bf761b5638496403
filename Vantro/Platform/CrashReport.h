#pragma once
// Crash-report layer: signal handlers for the fatal signals, and a local
// report writer. Nothing is sent anywhere.

#include <cstddef>
#include <cstdint>
#include <string>

struct CCrashInfo
{
  int m_iSignal = 0;
  void* m_pFaultAddress = nullptr;
};

// Called once per process, on the crashing thread, with the exception code
// the signal stands for. When it returns, the process ends with code 1.
using CrashSignalHook = void (*)(uint32_t code, const CCrashInfo& info);

// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, handled on the crashing
// thread's alternate stack; the calling thread gets its own (as by
// Sys_PrepareThreadForCrashes). The first crash of the process runs the hook;
// a crash on another thread meanwhile waits for the process to end, and a
// second crash inside the hook ends the process with code 1 at once. Crash
// handling that does not finish within half a minute ends it with code 1 too.
void Sys_InstallCrashSignals(CrashSignalHook hook);
void Sys_RemoveCrashSignals();
// Gives the calling thread its own alternate signal stack (released when the
// thread ends), so a stack overflow on it still reaches the handler. Every
// thread the engine starts calls it first; calling it again does nothing.
bool Sys_PrepareThreadForCrashes();
// The exception code a signal stands for (access violation for SIGSEGV ...).
uint32_t Sys_CrashCodeOfSignal(int signal);
// Ends the process at once with the code, without running destructors.
[[noreturn]] void Sys_ExitNow(int code);
// Writes the text to the file descriptor with write() alone: no lock, no heap.
void Sys_WriteNoLock(int fd, const char* text);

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
  // Works out everything a report needs (its folder, the local time offset,
  // the unwinder), so that writing one later takes no lock and no heap.
  void Prepare();
  // Writes one report; its path goes to pathOut. Prepares first when nothing
  // did; once prepared it only makes system calls, so signal handlers use it.
  bool WriteReport(uint32_t code, const char* message, const CCrashInfo* info, const char* logTail, char* pathOut,
                   size_t pathSize);
  // The same, answering the path or "" when it could not be written.
  std::string CreateReport(uint32_t code, const char* message, const CCrashInfo* info, const char* logTail);

private:
  char m_szDatabase[64] = {};
  char m_szApplication[64] = {};
  char m_szVersion[64] = {};
  uint32_t m_uFlags = 0;
  std::string m_sFolder;
  // Filled by Prepare: the reports' folder, and local time minus UTC.
  char m_szReportFolder[512] = {};
  long m_lUtcOffsetSeconds = 0;
  bool m_bPrepared = false;
};
