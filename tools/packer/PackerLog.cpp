// The engine's log calls for the packer tool alone: the engine's own log
// reaches the system object and with it every library the engine links,
// which a tool started hundreds of times per cache build would load each time.
#include <cstdarg>
#include <cstdio>

#include "Vantro/Log.h"

void LogPrintV(const char* format, bool newline, va_list args)
{
  std::vfprintf(stderr, format, args);
  if (newline)
    std::fputc('\n', stderr);
}

void LogPrintF(const char* format, int newline, ...)
{
  va_list args;
  va_start(args, newline);
  LogPrintV(format, newline != 0, args);
  va_end(args);
}

void LogLine(const char* text) { std::fprintf(stderr, "%s\n", text); }

void ReportAssert(const char* sourcePath, int line) { std::fprintf(stderr, "%s:%i\n", sourcePath, line); }
