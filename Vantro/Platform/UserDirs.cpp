#include "Vantro/Platform/UserDirs.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

std::string Sys_AppDataPath()
{
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/' && xdg[1] != 0)
    return xdg;
  const char* home = getenv("HOME");
  if (home && home[0] == '/' && home[1] != 0)
    return std::string(home) + "/.local/share";
  return std::string();
}

bool Sys_CreateDirectories(const std::string& path)
{
  if (path.empty())
    return false;
  std::string partial;
  partial.reserve(path.size());
  for (size_t i = 0; i <= path.size(); ++i)
  {
    if (i == path.size() || path[i] == '/')
    {
      if (!partial.empty() && partial != "/")
      {
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
          return false;
      }
    }
    if (i < path.size())
      partial += path[i];
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
