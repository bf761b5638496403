#include "Vantro/Platform/Threads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

SysThreadHandle Sys_CurrentThread() { return pthread_self(); }

bool Sys_SetThreadName(SysThreadHandle thread, const char* name)
{
  if (!name)
    return false;
  char cut[16];
  strncpy(cut, name, sizeof(cut) - 1);
  cut[sizeof(cut) - 1] = 0;
  return pthread_setname_np(thread, cut) == 0;
}

std::string Sys_GetThreadName(SysThreadHandle thread)
{
  char name[64] = {};
  if (pthread_getname_np(thread, name, sizeof(name)) != 0)
    return std::string();
  return name;
}

bool Sys_SetCurrentThreadPriority(ESysThreadPriority priority)
{
  // Relative to the niceness inherited from the creator: in a program started
  // with nice, a fixed value would put the loader level with the main thread.
  int nice = Sys_GetCurrentThreadNice();
  switch (priority)
  {
  case ESysThreadPriority::BelowNormal: nice = std::min(nice + 5, 19); break;
  case ESysThreadPriority::Normal: return true; // inherited from the creator
  case ESysThreadPriority::AboveNormal: nice = std::max(nice - 5, -20); break;
  }
  // On Linux the niceness of PRIO_PROCESS with a thread id is per thread.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

int Sys_GetCurrentThreadNice()
{
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}
