#pragma once
// Process layer: starts outside programs from an argument vector with
// posix_spawn, never through a shell, and opens files or addresses with the
// desktop's opener.

#include <string>
#include <vector>

// argv[0] is the program: a name without '/' is looked up in PATH, anything
// else is taken relative to the working folder. Hidden: the child's standard
// streams go to /dev/null instead of ours.
// Waiting: the child's exit code; -1 when it could not be started or did not
// exit by itself (killed by a signal), both logged with the reason. Not waiting: 0 once it runs (it is
// reaped in the background), -1 when it could not be started.
int Sys_SpawnProcess(const std::vector<std::string>& argv, bool wait, bool hidden);

// Whether the program names a regular file we may execute (PATH is searched
// for a name without '/').
bool Sys_IsExecutableProgram(const std::string& program);

// Opens a file, folder or address with xdg-open, not waiting for it. When the
// environment variable CI is set it only logs the request. False when the
// opener could not be started.
bool Sys_OpenWithDesktop(const std::string& target);
