#pragma once
// Log lines, non-fatal assertions and fatal errors.
//
// Every log line goes to the log file (when the system has a log path), the
// debugger output and standard output. An assertion logs its source position
// and lets the caller continue on its safe path. A fatal error ends the run
// with an exit error; under an attached debugger it breaks and returns instead,
// so code after a fatal-error call must stay safe to run.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The newline flag is an int: va_start must not follow a promoted type.
void LogPrintF(const char* format, int newline, ...) __attribute__((format(printf, 1, 3)));
// The newline flag is an int: va_start must not follow a promoted type.
void LogPrintFRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPrintV(const char* format, bool newline, va_list args) __attribute__((format(printf, 1, 0)));
void LogLine(const char* text);

void ReportAssert(const char* sourcePath, int line);
void BreakIfDebugging();
void FatalAssert(const char* sourcePath, int line);
void FatalErrorF(const char* sourcePath, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void FatalError(const char* sourcePath, int line, const char* text);
void HandleFatalError(const char* message);

// What the fatal path throws to unwind to the run guard (main thread) or to
// the thread guard (any other thread). Nothing else in the program throws.
struct CFatalErrorUnwind
{
};

// Runs a thread's body; a fatal error inside it ends the thread quietly after
// its message became the exit error.
template <typename F>
void RunThreadGuarded(F&& body)
{
  try
  {
    body();
  }
  catch (const CFatalErrorUnwind&)
  {
  }
}

// The assertion text "path:line", cut to 255 characters.
void FormatAssertText(char (&out)[256], const char* sourcePath, int line);

// The main thread is the one that built the system object (or the first to ask).
void MarkMainThread();
bool IsMainThread();

#define VASSERT(cond)                     \
  do                                      \
  {                                       \
    if (!(cond))                          \
      ReportAssert(__FILE__, __LINE__);   \
  } while (0)

#define VFATAL_ASSERT(cond)               \
  do                                      \
  {                                       \
    if (!(cond))                          \
      FatalAssert(__FILE__, __LINE__);    \
  } while (0)

#define VFATAL(...) FatalErrorF(__FILE__, __LINE__, __VA_ARGS__)

// The tail of the log text kept in memory for crash reports.
void LogTailAppend(const char* text);
size_t LogTailCopy(char* out, size_t size);
void LogTailClear();
// Whether a formatted text of this length is built on the heap.
bool LogUsesHeapBuffer(int formattedLength);
