/*
 * Starts child programs with posix_spawnp and collects their exit status. Sys_SpawnProcess hands
 * each started child to one WaitForExit, on the calling thread when the caller wants the exit code
 * and on a detached thread otherwise. Sys_OpenWithDesktop uses the detached form, while
 * Sys_IsExecutableProgram searches PATH itself and starts nothing. Other code in the process must
 * not reap these children, or their status is lost.
 */
#include "Vantro/Platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Vantro/Log.h"
#include "Vantro/Platform/CrashReport.h"

extern char** environ;

namespace
{
bool IsExecutableFile(const std::string& path)
{
  // stat follows links, so a link to a program passes; the regular-file test is needed because
  // folders can carry the execute bit too.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A child that gives no exit code of its own is logged with the reason, so
// a caller's "failed" can be told from the program's own failure.
int WaitForExit(pid_t pid, const char* program)
{
  int status = 0;
  pid_t done;
  do
  {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done != pid)
  {
    LogPrintF("Lost track of %s: %s", true, program, strerror(errno));
    return -1;
  }
  if (WIFSIGNALED(status))
  {
    LogPrintF("%s ended by signal %i", true, program, WTERMSIG(status));
    return -1;
  }
  if (!WIFEXITED(status))
    return -1;
  // This lies in 0 to 255, so it cannot be mistaken for the -1 of the failures above.
  return WEXITSTATUS(status);
}
} // namespace

int Sys_SpawnProcess(const std::vector<std::string>& argv, bool wait, bool hidden)
{
  if (argv.empty() || argv[0].empty())
    return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (hidden)
  {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with default signal handling and nothing blocked, whatever
  // the crash handlers and the calling thread had set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The two sets take effect only through these flags. Ignored signals and the blocked mask would
  // otherwise survive into the new program.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  // The error comes back as the return value, not through errno.
  int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
  {
    LogPrintF("Could not start %s: %s", true, args[0], strerror(error));
    return -1;
  }
  if (wait)
    return WaitForExit(pid, args[0]);
  // Nobody asks for the code, but the child must not stay a zombie.
  std::thread([pid, program = argv[0]]() {
    Sys_PrepareThreadForCrashes();
    // The name is the lambda's own copy: args[0] points into the caller's argv, which may be gone
    // before the child ends.
    WaitForExit(pid, program.c_str());
  }).detach();
  return 0;
}

bool Sys_IsExecutableProgram(const std::string& program)
{
  if (program.empty())
    return false;
  if (program.find('/') != std::string::npos)
    return IsExecutableFile(program);
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // An empty PATH entry means the working folder. The <= lets a trailing colon count as one: for
  // "/bin:" the second pass starts at 5, the string's size, and tries "./" plus the program.
  while (start <= folders.size())
  {
    size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    std::string candidate = end > start ? folders.substr(start, end - start) : std::string(".");
    candidate.append(1, '/');
    candidate.append(program);
    if (IsExecutableFile(candidate))
      return true;
    start = end + 1;
  }
  return false;
}

bool Sys_OpenWithDesktop(const std::string& target)
{
  if (getenv("CI"))
  {
    LogPrintF("Desktop open skipped under CI: %s", true, target.c_str());
    return true;
  }
  // True means only that xdg-open started; its exit code is dropped by the background wait.
  return Sys_SpawnProcess({"xdg-open", target}, false, false) == 0;
}
