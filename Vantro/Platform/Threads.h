#pragma once
// Threads layer: names and priorities of OS threads.

#include <string>
#include <thread>

using SysThreadHandle = std::thread::native_handle_type;

SysThreadHandle Sys_CurrentThread();
// The name debuggers, top and crash reports show. Linux keeps 15 bytes of it;
// a longer name is cut. False when the name could not be set.
bool Sys_SetThreadName(SysThreadHandle thread, const char* name);
std::string Sys_GetThreadName(SysThreadHandle thread);

enum class ESysThreadPriority
{
  BelowNormal,
  Normal,
  AboveNormal,
};
// The calling thread's scheduling niceness: +5 below normal, -5 above, and
// normal keeps what the thread inherited. Best-effort: raising the priority
// needs privileges; the result only says whether it took.
bool Sys_SetCurrentThreadPriority(ESysThreadPriority priority);
// The calling thread's niceness (for checks).
int Sys_GetCurrentThreadNice();
