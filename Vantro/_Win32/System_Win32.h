#pragma once
// The system object's platform layer: log file, run guard, crash filter and
// the start-up and shut-down of the run routine.

#include <cstdint>
#include <string>

#include "Vantro/System.h"

struct CCrashInfo;
class CCrashReporter;

class CSystem_Win32 : public CSystemBase
{
public:
  CSystem_Win32();
  ~CSystem_Win32() override;

  void ShowMessage(const char* text) override;
  bool AskQuestion(const char* text) override;

  // Appends the text to the log file; does nothing without a log path.
  static void WriteLog(CSystemBase* system, const char* text);

  // Runs the main loop inside the crash guard; after a crash it returns
  // normally with the exit error set.
  bool Run(CApp* app, const char* commandLine);
  virtual bool MainLoop(CApp* app, const char* commandLine);

  // Window and device; none until the window layer exists.
  virtual bool CreateDisplay();
  virtual void RenderFrame();
  // Shows the exit error as the entry point does: a log line in batch mode,
  // else an error box.
  virtual void ShowExitError(const char* text);

  // Launch-mode text as read at start ("RELEASE", "DEBUG" or anything else).
  static void ApplyLaunchMode(const char* value);
};

// The crash guard's filter; returns 1 ("run the handler").
int CrashExceptionFilter(uint32_t code, const CCrashInfo* info);

// The one crash reporter, made during static initialisation.
CCrashReporter& GetCrashReporter();

// The entry point's end: restores the accessibility settings, then either
// deletes the system and answers 0, or shows the exit error and answers 1
// (the system is left alone then).
int FinishEntryPoint(CSystem_Win32* system);

// Builds the system object, runs the application and ends as the entry point
// does; the application is made by the factory once the system exists.
int WinMain(CApp* (*makeApplication)(CSystemBase* system), const char* commandLine);
