#pragma once
// Debugger layer: whether a debugger is attached, breaking into it, and its
// output channel.

// True when a tracer is attached (TracerPid in /proc/self/status).
bool Sys_IsDebuggerAttached();
// Breaks into the attached debugger; does nothing without one, so tests and
// players never stop on SIGTRAP.
void Sys_DebugBreak();
// The debugger's output: shown on standard error, only while a debugger is
// attached (nobody else would read it).
void Sys_DebugOutput(const char* text);
