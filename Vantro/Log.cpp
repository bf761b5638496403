#include "Vantro/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "Vantro/System.h"
#include "Vantro/_Win32/System_Win32.h"
#include "Vantro/Platform/Debugger.h"

namespace
{
// The message log's lock: one log line reaches all three sinks before the
// next thread's line starts.
std::recursive_mutex& LogLock()
{
  static std::recursive_mutex s_Lock;
  return s_Lock;
}

std::thread::id s_MainThread;
bool s_bMainThreadSet = false;

void WriteStdOut(const char* text)
{
  fputs(text, stdout);
  fflush(stdout);
}

// Every sink gets the text; the log file only when a path is set.
void WriteSinks(const char* text)
{
  std::lock_guard<std::recursive_mutex> lock(LogLock());
  if (g_pSystem)
    CSystem_Win32::WriteLog(g_pSystem, text);
  Sys_DebugOutput(text);
  WriteStdOut(text);
  LogTailAppend(text);
}
} // namespace

void MarkMainThread()
{
  s_MainThread = std::this_thread::get_id();
  s_bMainThreadSet = true;
}

bool IsMainThread()
{
  if (!s_bMainThreadSet)
    MarkMainThread();
  return std::this_thread::get_id() == s_MainThread;
}

void LogPrintV(const char* format, bool newline, va_list args)
{
  va_list measure;
  va_copy(measure, args);
  int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0)
    return;

  // Short texts stay on the stack; the newline needs room behind the text.
  char stackBuffer[2048];
  std::unique_ptr<char[]> heapBuffer;
  char* buffer = stackBuffer;
  size_t size = sizeof(stackBuffer);
  if (length >= 2045)
  {
    size = static_cast<size_t>(length) + 4;
    heapBuffer.reset(new char[size]);
    buffer = heapBuffer.get();
  }
  vsnprintf(buffer, size, format, args);
  if (newline)
  {
    buffer[length] = '\n';
    buffer[length + 1] = 0;
  }
  WriteSinks(buffer);
}

bool LogUsesHeapBuffer(int formattedLength) { return formattedLength >= 2045; }

void LogPrintF(const char* format, int newline, ...)
{
  va_list args;
  va_start(args, newline);
  LogPrintV(format, newline, args);
  va_end(args);
}

void LogPrintFRaw(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  LogPrintV(format, false, args);
  va_end(args);
}

void LogLine(const char* text)
{
  std::lock_guard<std::recursive_mutex> lock(LogLock());
  WriteSinks(text ? text : "");
  WriteSinks("\n");
}

void FormatAssertText(char (&out)[256], const char* sourcePath, int line)
{
  snprintf(out, sizeof(out), "%s:%d", sourcePath ? sourcePath : "", line);
}

void BreakIfDebugging()
{
  if (!Sys_IsDebuggerAttached())
    return;
  if (g_pSystem)
    g_pSystem->LeaveExclusiveForDebugger();
  Sys_DebugBreak();
}

void ReportAssert(const char* sourcePath, int line)
{
  char text[256];
  FormatAssertText(text, sourcePath, line);
  LogPrintF("%s", true, text);
  BreakIfDebugging();
}

void FatalAssert(const char* sourcePath, int line)
{
  char text[256];
  FormatAssertText(text, sourcePath, line);
  std::string message = std::string(text) + "\n";
  HandleFatalError(message.c_str());
}

void FatalErrorF(const char* /*sourcePath*/, int /*line*/, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string message;
  if (length > 0)
  {
    message.resize(static_cast<size_t>(length) + 1);
    vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<size_t>(length));
  }
  va_end(args);
  HandleFatalError(message.c_str());
}

void FatalError(const char* sourcePath, int line, const char* text)
{
  LogLine(text);
  FatalErrorF(sourcePath, line, "%s", text ? text : "");
}

void HandleFatalError(const char* message)
{
  {
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    std::string withNewline = std::string(message) + "\n";
    Sys_DebugOutput(withNewline.c_str());
    WriteStdOut(withNewline.c_str());
    if (g_pSystem)
      CSystem_Win32::WriteLog(g_pSystem, message);
    LogTailAppend(withNewline.c_str());
  }

  if (Sys_IsDebuggerAttached())
  {
    if (g_pSystem)
      g_pSystem->LeaveExclusiveForDebugger();
    Sys_DebugBreak();
    return;
  }

  if (g_pSystem)
    g_pSystem->SetExitErrorIfEmpty(message);
  // Unwinds to the run guard on the main thread, or to the thread guard,
  // which ends a worker thread; the main loop sees the exit error.
  throw CFatalErrorUnwind();
}

// The last few KiB of log text, for crash reports.
namespace
{
constexpr size_t kTailSize = 8192;
char s_Tail[kTailSize];
size_t s_TailStart = 0;
size_t s_TailLength = 0;
std::mutex s_TailLock;
} // namespace

void LogTailAppend(const char* text)
{
  std::lock_guard<std::mutex> lock(s_TailLock);
  for (const char* p = text; *p; ++p)
  {
    size_t at = (s_TailStart + s_TailLength) % kTailSize;
    s_Tail[at] = *p;
    if (s_TailLength < kTailSize)
      ++s_TailLength;
    else
      s_TailStart = (s_TailStart + 1) % kTailSize;
  }
}

size_t LogTailCopy(char* out, size_t size)
{
  if (size == 0)
    return 0;
  // A crashing thread may hold the lock; read what is there rather than wait.
  std::unique_lock<std::mutex> lock(s_TailLock, std::try_to_lock);
  size_t count = s_TailLength < size - 1 ? s_TailLength : size - 1;
  size_t skip = s_TailLength - count;
  for (size_t i = 0; i < count; ++i)
    out[i] = s_Tail[(s_TailStart + skip + i) % kTailSize];
  out[count] = 0;
  return count;
}

void LogTailClear()
{
  std::lock_guard<std::mutex> lock(s_TailLock);
  s_TailStart = 0;
  s_TailLength = 0;
}
