#pragma once
// The one system object: the platform layer under the application, reached
// through g_pSystem. This holds the fields and operations the frame needs so
// far; the window, display list, device states and commands join it as their
// layers arrive.

#include <cstdint>
#include <mutex>
#include <string>

#include "Vantro/App.h"

class CSystemBase
{
public:
  CSystemBase();
  virtual ~CSystemBase();

  virtual void ShowMessage(const char* text);
  virtual bool AskQuestion(const char* text);
  virtual int Command(int number, void* argument);
  virtual CIntPoint GetDesktopSize();
  // Leaves exclusive fullscreen before a debugger break; nothing until the
  // swap chain exists.
  virtual void LeaveExclusiveForDebugger() {}
  // Puts back the keyboard accessibility shortcuts saved at start.
  virtual void RestoreAccessibility() {}

  // Sends a buttons-down event to the application (device states refine this).
  virtual void PressButtons(uint32_t mask, int device);
  // Display 0 at the desktop size, format 0, no flags.
  virtual void AddDefaultDisplay();
  virtual void ClearCurrentTarget(uint32_t color);

  // Takes ownership; an application held before is deleted.
  void TakeApplication(CApp* app);
  CApp* GetApplication() const { return m_pApp; }
  void DeleteApplication();

  // The first fatal message wins; any thread may set it.
  bool SetExitErrorIfEmpty(const std::string& message);
  void SetExitError(const std::string& message);
  std::string GetExitError() const;
  bool HasExitError() const;

  void SetLogPath(const std::string& path);
  std::string GetLogPath() const;

  CDisplay* m_pDisplay = nullptr;
  CInputState* m_pInput = nullptr;
  CSound_Wwise* m_pSound = nullptr;
  CInternetBase* m_pInternet = nullptr;
  CIntPoint m_DisplaySize;
  char m_szUserName[256] = {};
  int32_t m_iPlatform = 1;
  char m_szLanguage[256] = "en";
  uint8_t m_bBatch = 0;
  std::string m_sTitle;
  uint8_t m_bRunning = 0;
  uint8_t m_bInSizeMove = 0;
  uint8_t m_bScreenshot = 0;
  uint8_t m_bMinimised = 0;
  uint8_t m_bFocusLost = 0;
  uint8_t m_bInDispatch = 0;
  uint8_t m_bCursorVisible = 1;
  int64_t m_iStartTimeNs = 0;
  int32_t m_iDisplayCount = 0;
  CIntPoint m_DesktopSize{1920, 1080};

protected:
  CApp* m_pApp = nullptr;
  mutable std::mutex m_ExitErrorLock;
  std::string m_sExitError;
  mutable std::mutex m_LogPathLock;
  std::string m_sLogPath;
};

extern CSystemBase* g_pSystem;

// Process-wide flags of the run loop.
extern bool g_bReleaseLaunch;
extern bool g_bIdleSleep;
