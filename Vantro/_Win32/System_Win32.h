#pragma once
// The system object's platform layer: the operations and numbered commands,
// outside programs, the log file, run guard, crash filter and the start-up
// and shut-down of the run routine.
//
// What needs the window, display-mode, device-state or capture layers goes
// through the protected hooks below; each does nothing (or answers the
// "none" result) until its layer overrides it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Vantro/System.h"

struct CCrashInfo;
class CCrashReporter;
struct CWindowMessage;

enum class EMessageBox
{
  Ok,
  OkCancel, // Cancel is the default button
};

class CSystem_Win32 : public CSystemBase
{
public:
  CSystem_Win32();
  ~CSystem_Win32() override;

  void InitNetwork() override;
  void SetCursorVisible(bool visible) override;
  int RunCommand(const char* command, int flags) override;
  int RunProgram(const std::vector<std::string>& argv, int flags) override;
  uint32_t GetFreeDiskSpaceMB() override;
  CIntPoint GetDesktopSize() override;
  // Off the main thread the text is queued for the main thread's next pump
  // or frame (a box belongs to the thread that owns the window) while
  // m_bQueueThreadMessages is set, else logged; batch mode logs it at once
  // from any thread, and so does a run without a display to show it on.
  void ShowMessage(const char* text) override;
  bool AskQuestion(const char* text) override;
  int Command(int number, void* argument) override;
  void SetAchievementProgress(int achievement, const char* name, int value, int target) override;
  void MemoryReport() override;
  // The pixel stores images own and the renderer's live textures.
  CImageMemoryCounts GetImageMemoryCounts() override;
  bool ExportImage(CImageBase* image) override;
  bool CreateDisplay() override;
  void RenderFrame() override;
  void Resize(const CIntPoint& size) override;

  // Appends the text to the log file (its path mapped by FileMapPath); does
  // nothing without a log path.
  static void WriteLog(CSystemBase* system, const char* text);

  // Shows the messages other threads queued, oldest first; on the main
  // thread only (elsewhere nothing happens).
  void ShowQueuedMessages();
  // The queued messages' count, for tests.
  size_t GetQueuedMessageCount();
  // While the main thread waits (loading, joining): the queued messages,
  // then every pending window message through the window procedure. Only on
  // the main thread, only while running and never inside a dispatch.
  void DispatchPendingMessages() override;

  // Runs the main loop inside the crash guard; after a crash it returns
  // normally with the exit error set.
  bool Run(CApp* app, const char* commandLine);
  virtual bool MainLoop(CApp* app, const char* commandLine);

  // Shows the exit error as the entry point does: a log line in batch mode,
  // else an error box.
  virtual void ShowExitError(const char* text);

  // Launch-mode text as read at start ("RELEASE", "DEBUG" or anything else).
  static void ApplyLaunchMode(const char* value);

  // The window procedure: one window message turned into input events and
  // application calls. Answers 0 when the message was taken, 1 for the default.
  int WindowProc(const CWindowMessage& message);
  // Focus loss: every held key and button released once, then OnFocusLost.
  void ReleaseAllInput();
  // Focus regained after a loss: OnFocusGained once.
  void RegainFocus();
  // One pass of the run loop: one window message, or the pad, modifiers,
  // Update, a frame and an audio frame.
  void RunLoopPass();

  // Display modes: Commands 1002, 1004 and 1003's switch, public for the
  // fullscreen handler.
  virtual void SetWindowed(const CIntPoint& clientSize);
  virtual void SetBorderless();
  // 0 success, 1 no matching mode, 2 failed.
  virtual int SetExclusiveFullscreen(const CIntPoint& size);
  // The monitor nearest the window; the primary one before the window exists.
  virtual CIntPoint GetMonitorSize();
  // The current mode's refresh rate; unknown rates count as 60 Hz.
  virtual int32_t GetDisplayRefreshRate();

protected:
  // Display images and renderer go at shut-down; nothing without a renderer.
  virtual void ShutdownDisplay() {}
  // Video playback: set up with the display, advanced once per frame.
  virtual void InitVideoDecoding() {}
  virtual void AdvanceVideoPlayers() {}

  // Window layer.
  // True for OK. Without a display the text is logged and the answer is Cancel.
  virtual bool ShowMessageBox(const char* text, const char* caption, EMessageBox kind);
  virtual void ApplyCursorVisible(bool visible);
  virtual void SetWindowCaption(const char* title);
  // A platform cursor handle, null when it cannot be loaded.
  virtual void* LoadSystemCursor(intptr_t shape);
  // Sets the cursor now and as the window's cursor.
  virtual void ApplyCursor(void* cursor);
  virtual bool IsWindowPopup();

  // Device-state layer: either Control key of device 0 held.
  virtual bool IsControlKeyHeld();

  // Where display 0's image sits in the window: offset in window pixels, scale
  // and the image's size. Pointer positions are measured against it.
  virtual void GetPointerPlacement(float& offsetX, float& offsetY, float& scale, CIntPoint& imageSize);
  // Window-system queries of the loop, overridable by tests.
  virtual bool PeekWindowMessage(CWindowMessage& message);
  virtual bool WindowHasFocus();
  virtual bool IsModifierDown(uint8_t engineCode);
  virtual void PollPad();
  // Starts the store; when it runs, asks for the statistics and takes its
  // interface language as the language code.
  virtual void StartStore();
  // Whether a key is held at start-up. Linux gives no keyboard state without
  // a focused window: before the window this answers false, and the window
  // layer answers once its window has had its first events.
  virtual bool IsStartKeyHeld(uint8_t engineCode);
  // The screen's horizontal and vertical dots per inch, when known.
  virtual bool GetScreenDpi(float& x, float& y);
  // The start-up frame: the application's RenderStartupFrame into display 0.
  virtual void DrawStartupFrame();
  // Display 0 takes the window's client size when it differs: a window
  // manager or a mode switch sizes the window before its size message comes,
  // and a frame drawn meanwhile would not fill the window.
  void FollowWindowSize();
  // The frame kept at the last focus loss on the window again, scaled to its
  // size (the base has no renderer: nothing).
  virtual void PresentLastFrame();
  // Before the application hears of a focus loss (and may stop drawing):
  // one more frame drawn, presented and kept for PresentLastFrame. Only then
  // can a frame be wanted again, so no other present copies it.
  virtual void KeepFrameForHold() {}
  // No pass draws now: the input-seen flag is clear or the application
  // draws nothing.
  bool IsDrawingHeld() const;
  // The sound engine in the order it needs (memory, streams with the file
  // hook, engine, music, language, the listener); a failure is fatal.
  virtual bool StartSoundEngine();
  virtual void StopSoundEngine();
  // The pad's vibration output, when pad 0 is connected now.
  virtual void AddPadVibrationOutput();
  // One audio frame of the sound engine, unless sound is off.
  virtual void RenderAudioFrame();

  // Capture layer.
  virtual void StartAviCapture(const CAviCaptureRequest& request);
  virtual void CaptureFrame();
  virtual void StartAudioCapture(const char* name);
  virtual bool IsAviRecording();
  virtual void CloseAviWriter();

  // Console package layer.
  virtual int WriteConsoleChunkList();

  // Image layer: writes the image as a PNG file under the program path.
  virtual bool WriteImagePng(CImageBase* image, const char* path);

private:
  std::mutex m_MessageQueueLock;
  std::vector<std::string> m_lQueuedMessages;
};

// Splits a command text into the program and its parameters: a text that
// begins with a double quote has the program up to the first quote followed
// by a blank (or to a closing quote at the very end); otherwise the program
// ends at the first blank. Without a separator there are no parameters.
void SplitCommandText(const char* text, std::string& program, std::string& parameters);
// The argument vector of a command text: the program, then each parameter
// split by the same rule (blanks between them skipped).
std::vector<std::string> BuildArgumentVector(const char* text);
// The first "ColorsExport_%i.png" from 100 up that does not open for reading
// through the path rules; "" when every number is taken.
std::string FindExportImageName();

// The two-letter code of a store interface language; "en" for any other.
const char* MapStoreLanguage(const char* language);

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
