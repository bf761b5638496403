/*
 * Reads the process's own status from the kernel to see whether a tracer is attached, and lets
 * both the break and the text output depend on that answer, asked afresh each time.
 */
#include "Vantro/Platform/Debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

bool Sys_IsDebuggerAttached()
{
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  if (n <= 0)
    return false;
  buffer[n] = 0;
  const char* tracer = strstr(buffer, "TracerPid:");
  if (!tracer)
    return false;
  // "TracerPid:" is 10 characters long, so atoi starts just behind it and skips the tab; a 0 there
  // means no tracer.
  return atoi(tracer + 10) != 0;
}

void Sys_DebugBreak()
{
  if (Sys_IsDebuggerAttached())
    raise(SIGTRAP);
}

void Sys_DebugOutput(const char* text)
{
  if (!text || !Sys_IsDebuggerAttached())
    return;
  size_t length = strlen(text);
  while (length > 0)
  {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}
