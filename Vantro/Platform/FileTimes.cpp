/*
 * Hands utimensat a pair of times, access first and modification second, with the access slot
 * marked to be skipped.
 */
#include "Vantro/Platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

bool Sys_SetModifiedTime(const char* path, int64_t seconds, int32_t nanoseconds)
{
  // The upper limit also keeps out UTIME_NOW and UTIME_OMIT, larger values that utimensat would
  // not take as a time.
  if (!path || !path[0] || nanoseconds < 0 || nanoseconds > 999999999)
    return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}
