#pragma once
// The one system object: the platform layer under the application, reached
// through g_pSystem. It offers the application a fixed set of operations
// (message boxes, outside programs, disk space, desktop size, cursor,
// achievements, statistics, image export) and one numbered request entry,
// Command, for everything platform-specific. The window, display and capture
// fields join as their layers arrive.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Input.h"
#include "Vantro/Sound_Wwise.h"

class CImageBase;

// The numbered requests of Command. Numbers outside this list answer 0.
enum ESystemCommand : int
{
  kCommandSetWindowHandle = 1001,
  kCommandSetWindowed = 1002,
  kCommandSetExclusive = 1003,
  kCommandSetBorderless = 1004,
  kCommandSetTitle = 1005,
  kCommandSetCursor = 1006,
  kCommandSetLogFile = 1008,
  kCommandWriteChunkList = 1009,
  kCommandResetStats = 1010,
  kCommandOpenStorePage = 1011,
  kCommandScreenshot = 1012,
  kCommandIsStoreRunning = 1013,
  kCommandGetDesktopSize = 1014,
  kCommandGetRefreshRate = 1015,
  kCommandIsPopupWindow = 1016,
  kCommandStartAviCapture = 1200,
  kCommandCaptureFrame = 1201,
  kCommandStartAudioCapture = 1202,
  kCommandStopCapture = 1203,
  kCommandGetCaptureState = 1204,
};

// Command 1006: cursor shape 1 is the hand, anything else the arrow.
constexpr intptr_t kCursorHand = 1;

// The record of Command 1200.
struct CAviCaptureRequest
{
  const char* m_pName = nullptr;
  CIntPoint m_FrameSize;
  const char* m_pWavPath = nullptr; // null: no sound track
};

// RunCommand flags.
constexpr int kRunWait = 1;
constexpr int kRunHidden = 2;
constexpr int kRunNoLog = 4;

// The image counters MemoryReport shows.
struct CImageMemoryCounts
{
  int32_t m_iSystemImages = 0;
  int64_t m_iSystemBytes = 0;
  int32_t m_iGraphicsImages = 0;
  int64_t m_iGraphicsBytes = 0;
};

// The internet stub: a state the application can read; its operations only
// move the state and nothing in the program calls them.
class CInternetBase
{
public:
  virtual ~CInternetBase() = default;
  virtual void Connect() { m_iState = 3; }
  virtual void OnConnected() { m_iState = 1; }
  virtual void Disconnect() { m_iState = 0; }

  int32_t m_iState = 0;
};

class CSystemBase
{
public:
  CSystemBase();
  virtual ~CSystemBase();

  // The design's operations, in its order.
  virtual void InitNetwork() {}
  virtual void SetCursorVisible(bool) {}
  // Runs an outside program (flags kRunWait, kRunHidden, kRunNoLog).
  virtual int RunCommand(const char*, int) { return 0; }
  // The same for a program and its arguments as separate words (no quoting,
  // no shell); the exit code when waiting, -1 when it could not run.
  virtual int RunProgram(const std::vector<std::string>&, int) { return -1; }
  virtual uint32_t GetFreeDiskSpaceMB() { return 0xFFFFFFFFu; }
  virtual CIntPoint GetDesktopSize();
  virtual void ShowMessage(const char* text);
  virtual bool AskQuestion(const char* text);
  virtual int Command(int number, void* argument);
  virtual void SetAchievementProgress(int /*achievement*/, const char* /*name*/, int /*value*/, int /*target*/) {}
  virtual void AddToStat(int /*amount*/, const char* /*name*/) {}
  virtual void SetPresenceText(const char* /*key*/, const char* /*value*/) {}
  virtual void SetLightBarColor(uint32_t /*color*/) {}
  virtual void MemoryReport();
  virtual bool ExportImage(CImageBase*) { return false; }
  virtual bool CreateDisplay() { return false; }
  virtual void RenderFrame() {}
  virtual void Resize(const CIntPoint&) {}
  virtual void Release() {}

  // Leaves exclusive fullscreen before a debugger break; nothing until the
  // swap chain exists.
  virtual void LeaveExclusiveForDebugger() {}
  // Puts back the keyboard accessibility shortcuts saved at start.
  virtual void RestoreAccessibility() {}
  // Removes, translates and dispatches every pending window message; nothing
  // until the window layer exists.
  virtual void DispatchPendingMessages() {}
  // The image counters of the image layer; zeros until it exists.
  virtual CImageMemoryCounts GetImageMemoryCounts() { return CImageMemoryCounts(); }

  // Sends a buttons-down event to the application (device states refine this).
  virtual void PressButtons(uint32_t mask, int device);
  // Display 0 at the desktop size, format 0, no flags.
  virtual void AddDefaultDisplay();
  int32_t DisplayCount() const;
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

  // Read by the log functions from any thread.
  void SetLogPath(const std::string& path);
  std::string GetLogPath() const;

  // The crash path's forms: no heap, and a lock only when it comes free soon
  // (the crashed thread may hold it). False when the text could not be read
  // or stored; a text is cut to the buffer.
  bool CopyExitError(char* out, size_t size) const;
  bool StoreCrashExitError(const char* text);
  bool CopyLogPath(char* out, size_t size) const;

  // The display list; slot 0 is the window's back buffer.
  std::unique_ptr<CDisplay> m_upDisplay;
  CDisplay* m_pDisplay = nullptr;
  // Device 0 (keyboard and mouse) and device 1 (pad).
  CInputState m_aInputStates[2];
  CInputState* m_pInput = m_aInputStates;
  CIntPoint m_DisplaySize;
  CInternetBase m_Internet;
  CInternetBase* m_pInternet = &m_Internet;
  CSound_Wwise m_Sound;
  CSound_Wwise* m_pSound = &m_Sound;
  char m_szUserName[256] = {};
  int32_t m_iPlatform = 1;
  char m_szLanguage[256] = "en";
  uint8_t m_bBatch = 0;
  // Off the main thread a message is queued for a box on the main thread
  // (the editor's way), else logged at once.
  uint8_t m_bQueueThreadMessages = 1;
  std::string m_sTitle;
  uint8_t m_bRunning = 0;
  uint8_t m_bInSizeMove = 0;
  uint8_t m_bScreenshot = 0;
  uint8_t m_bMinimised = 0;
  uint8_t m_bFocusLost = 0;
  uint8_t m_bInDispatch = 0;
  uint8_t m_bCursorVisible = 1;
  int64_t m_iStartTimeNs = 0;
  CIntPoint m_DesktopSize{1920, 1080};
  int32_t m_iStartRefreshRate = 60;
  void* m_pInstance = nullptr;
  void* m_pWindow = nullptr;
  void* m_pArrowCursor = nullptr;
  void* m_pHandCursor = nullptr;
  // Set by the loop before each frame while the AVI writer records.
  uint8_t m_bCaptureFrame = 0;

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

// While the system runs and is not inside its own dispatch: dispatches every
// pending window message. Then always sleeps 1 ms. Threads joined from the
// main thread call it so the window stays alive. The system may be null.
void PumpMessages(CSystemBase* system);
