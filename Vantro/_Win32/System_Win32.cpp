#include "Vantro/_Win32/System_Win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Platform/Debugger.h"

namespace
{
// The crash-report database and application names are settings of the build.
#ifndef VANTRO_CRASH_DATABASE
#define VANTRO_CRASH_DATABASE "kestrune"
#endif
#ifndef VANTRO_CRASH_APPLICATION
#define VANTRO_CRASH_APPLICATION "Kestrune"
#endif

CCrashReporter s_CrashReporter(VANTRO_CRASH_DATABASE, VANTRO_CRASH_APPLICATION, "1.0", 20);

void OnCrashSignal(uint32_t code, const CCrashInfo& info)
{
  CrashExceptionFilter(code, &info);
  CSystem_Win32* system = static_cast<CSystem_Win32*>(g_pSystem);
  if (system)
    system->ShowExitError(system->GetExitError().c_str());
}
} // namespace

CCrashReporter& GetCrashReporter() { return s_CrashReporter; }

CSystem_Win32::CSystem_Win32()
{
  srand(static_cast<unsigned>(time(nullptr)));
}

CSystem_Win32::~CSystem_Win32() = default;

void CSystem_Win32::ShowMessage(const char* text)
{
  if (m_bBatch)
  {
    LogPrintF("SystemMessage: %s", true, text ? text : "");
    return;
  }
  // No message-box layer yet: the text is logged.
  LogPrintF("%s", true, text ? text : "");
}

bool CSystem_Win32::AskQuestion(const char* text)
{
  if (m_bBatch)
  {
    LogPrintF("SystemQuestion (returning false): %s", true, text ? text : "");
    return false;
  }
  LogPrintF("SystemQuestion (returning false): %s", true, text ? text : "");
  return false;
}

void CSystem_Win32::WriteLog(CSystemBase* system, const char* text)
{
  if (!system || !text)
    return;
  std::string path = system->GetLogPath();
  if (path.empty())
    return;
  size_t length = strlen(text);
  for (int attempt = 0; attempt < 50; ++attempt)
  {
    FILE* file = fopen(path.c_str(), "ab");
    if (file)
    {
      if (length > 0)
        fwrite(text, 1, length, file);
      fclose(file);
      return;
    }
    if (attempt < 49)
      Sys_SleepMs(10);
  }
  // Writing the failure to the log file again could not succeed.
  char assertText[256];
  FormatAssertText(assertText, __FILE__, __LINE__);
  std::string line = std::string(assertText) + "\n";
  Sys_DebugOutput(line.c_str());
  fputs(line.c_str(), stdout);
  fflush(stdout);
  BreakIfDebugging();
}

void CSystem_Win32::ApplyLaunchMode(const char* value)
{
  if (value && strcmp(value, "RELEASE") == 0)
  {
    LogPrintF("Tessivar Release mode", true);
    g_bReleaseLaunch = true;
  }
  else if (value && strcmp(value, "DEBUG") == 0)
  {
    LogPrintF("Tessivar Debug mode", true);
  }
}

bool CSystem_Win32::Run(CApp* app, const char* commandLine)
{
  Sys_InstallCrashSignals(OnCrashSignal);
  bool result = false;
  try
  {
    result = MainLoop(app, commandLine);
  }
  catch (const CFatalErrorUnwind&)
  {
    CrashExceptionFilter(0xC0000005u, nullptr);
  }
  catch (...)
  {
    // What a C++ exception looks like to the crash filter.
    CrashExceptionFilter(0xE06D7363u, nullptr);
  }
  Sys_RemoveCrashSignals();
  return result;
}

bool CSystem_Win32::MainLoop(CApp* app, const char* commandLine)
{
  TakeApplication(app);
  ApplyLaunchMode(getenv("TESSIVAR_LAUNCH_MODE"));
  GetCrashReporter().SetVersion("Steam_1_1");
  m_DesktopSize = GetDesktopSize();

  m_pApp->ParseCommandLine(commandLine ? commandLine : "", false);
  if (m_pApp->m_iQuit)
    return false;
  m_pApp->EnsureConfigLoaded();
  m_pApp->SetupVideoMode();
  if (m_iDisplayCount == 0 || !CreateDisplay())
    return false;

  m_pApp->Init();
  m_pApp->ParseCommandLine(commandLine ? commandLine : "", true);
  m_bRunning = 1;
  while (!m_pApp->m_iQuit && !HasExitError())
  {
    if (m_pApp->m_bInputSeen)
    {
      m_pApp->Update();
      if (g_bIdleSleep)
        Sys_SleepMs(14);
      RenderFrame();
    }
  }
  m_bRunning = 0;
  if (g_bReleaseLaunch)
    Sys_ExitNow(1);
  RestoreAccessibility();
  DeleteApplication();
  return true;
}

bool CSystem_Win32::CreateDisplay()
{
  LogPrintF("No window layer: start-up ends before the window", true);
  return false;
}

void CSystem_Win32::RenderFrame()
{
  std::vector<CImageD3D*> scratch;
  if (m_pApp)
    m_pApp->Render(scratch, 0);
}

void CSystem_Win32::ShowExitError(const char* text)
{
  // No message-box layer yet: both modes log the exit error.
  LogPrintF("ExitError: %s", true, text ? text : "");
}

int CrashExceptionFilter(uint32_t code, const CCrashInfo* info)
{
  CSystemBase* system = g_pSystem;
  if (system)
  {
    system->RestoreAccessibility();
    system->m_bRunning = 0;
  }

  char message[2048];
  std::string exitError = system ? system->GetExitError() : std::string();
  if (!exitError.empty())
    snprintf(message, sizeof(message), "%s", exitError.c_str());
  else if (code == 0x87Au)
    snprintf(message, sizeof(message), "DirectX exception");
  else if (code == 0xC0000005u)
    snprintf(message, sizeof(message), "Unhandled exception: STATUS_ACCESS_VIOLATION");
  else
    snprintf(message, sizeof(message), "Unhandled exception: 0x%lx", static_cast<unsigned long>(code));

  CApp* app = system ? system->GetApplication() : nullptr;
  if (app)
    app->OnCrash();
  if (system)
    system->SetExitError(message);

  char tail[4096];
  LogTailCopy(tail, sizeof(tail));
  std::string report = GetCrashReporter().CreateReport(code, message, info, tail);
  if (!report.empty())
    LogPrintF("Crash report written to %s", true, report.c_str());

  if (app)
    app->m_iQuit = 1;
  return 1;
}

int FinishEntryPoint(CSystem_Win32* system)
{
  system->RestoreAccessibility();
  std::string exitError = system->GetExitError();
  if (exitError.empty())
  {
    delete system;
    return 0;
  }
  if (system->m_bBatch)
    LogPrintF("ExitError: %s", true, exitError.c_str());
  else
    system->ShowExitError(exitError.c_str());
  return 1;
}

int WinMain(CApp* (*makeApplication)(CSystemBase* system), const char* commandLine)
{
  CSystem_Win32* system = new CSystem_Win32();
  CApp* app = makeApplication(system);
  system->Run(app, commandLine);
  return FinishEntryPoint(system);
}
