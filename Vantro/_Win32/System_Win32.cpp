/*
 * Runs the program from WinMain to its exit code, and serves the application in between with
 * processes, message boxes, numbered commands and the log file. WinMain makes the system and the
 * application, Run puts crash handling around MainLoop, and MainLoop does start-up, the frame loop
 * and shut-down in a fixed order. An exit error stored in the system is what links the parts: it
 * ends the loop, is preferred as crash text and decides the return value in FinishEntryPoint. The
 * crash path may cut in on another thread, so it copies shared texts into fixed buffers. Texts
 * from other threads wait in a locked queue until the main thread shows them.
 */
#include "Vantro/_Win32/System_Win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "Vantro/Display.h"
#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Platform/Debugger.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Platform/Store.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/Rand15.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
// The crash-report database and application names are settings of the build.
#ifndef VANTRO_CRASH_DATABASE
#define VANTRO_CRASH_DATABASE "kestrune"
#endif
#ifndef VANTRO_CRASH_APPLICATION
#define VANTRO_CRASH_APPLICATION "Kestrune"
#endif

// Lives for the whole process, so the signal path finds it without allocating; Run calls Prepare
// before the handlers go in.
CCrashReporter s_CrashReporter(VANTRO_CRASH_DATABASE, VANTRO_CRASH_APPLICATION, "1.0", 20);

// A log line of the crash path: standard output and the log file through
// system calls alone, since the crashed thread may hold the log's locks or
// the heap's.
void CrashLogLine(const char* first, const char* second)
{
  Sys_WriteNoLock(STDOUT_FILENO, first);
  Sys_WriteNoLock(STDOUT_FILENO, second);
  Sys_WriteNoLock(STDOUT_FILENO, "\n");
  char logPath[256];
  if (!g_pSystem || !g_pSystem->CopyLogPath(logPath, sizeof(logPath)) || !logPath[0])
    return;
  char path[256];
  FileMapPath(path, logPath);
  // FileMapPath gives an empty path when the mapped one would be too long. The file is then
  // skipped, while standard output already has the line.
  int fd = path[0] ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
  if (fd < 0)
    return;
  Sys_WriteNoLock(fd, first);
  Sys_WriteNoLock(fd, second);
  Sys_WriteNoLock(fd, "\n");
  close(fd);
}

void OnCrashSignal(uint32_t code, const CCrashInfo& info)
{
  CrashExceptionFilter(code, &info);
  // No dialog from inside a signal handler: the exit error is logged.
  char exitError[2048];
  // Asked after the filter, which hands its own message to StoreCrashExitError, so a crash without
  // an earlier exit error can be logged too.
  if (g_pSystem && g_pSystem->CopyExitError(exitError, sizeof(exitError)))
    CrashLogLine("ExitError: ", exitError);
}
} // namespace

CCrashReporter& GetCrashReporter() { return s_CrashReporter; }

CSystem_Win32::CSystem_Win32()
{
  // The clock counts whole seconds, so two starts within one second get the same seed.
  SeedRand15(static_cast<uint32_t>(time(nullptr)));
  // The login name; the application compares it for developer defaults.
  const char* user = getenv("USER");
  // An empty variable counts as a missing one; with neither set the name is "", and a long name is
  // cut to the array.
  if (!user || !user[0])
    user = getenv("LOGNAME");
  snprintf(m_szUserName, sizeof(m_szUserName), "%s", user ? user : "");
}

CSystem_Win32::~CSystem_Win32() = default;

void CSystem_Win32::InitNetwork()
{
  LogPrintF("Not needed with curl?", true);
  BreakIfDebugging();
}

void CSystem_Win32::SetCursorVisible(bool visible)
{
  if (visible == (m_bCursorVisible != 0))
    return;
  ApplyCursorVisible(visible);
  m_bCursorVisible = visible ? 1 : 0;
}

// Splits the first word off a command text. A quoted word ends at a quote followed by a blank:
// "/opt/my tool" -x 5 gives the program /opt/my tool and the parameters -x 5. Without such a
// quote, a quote at the very end closes the word; failing that, the whole text is the program, its
// opening quote included.
void SplitCommandText(const char* text, std::string& program, std::string& parameters)
{
  // Copied before the outputs are cleared, so text may point into either of them.
  std::string command = text ? text : "";
  program.clear();
  parameters.clear();
  if (!command.empty() && command[0] == '"')
  {
    size_t end = command.find("\" ", 1);
    if (end != std::string::npos)
    {
      program = command.substr(1, end - 1);
      parameters = command.substr(end + 2);
    }
    else if (command.size() >= 2 && command.back() == '"')
      program = command.substr(1, command.size() - 2);
    else
      program = command;
    return;
  }
  size_t blank = command.find(' ');
  if (blank == std::string::npos)
  {
    program = command;
    return;
  }
  program = command.substr(0, blank);
  parameters = command.substr(blank + 1);
}

// Repeats the split on what is left until only blanks remain: tool "a b" c gives tool, a b and c.
// The first entry is pushed in any case, so argv[0] can be read even for an empty text.
std::vector<std::string> BuildArgumentVector(const char* text)
{
  std::vector<std::string> argv;
  std::string program;
  std::string rest;
  SplitCommandText(text, program, rest);
  argv.push_back(program);
  while (true)
  {
    // Runs of blanks between words add no entries, but an empty pair of quotes does give an empty
    // argument.
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string::npos)
      break;
    std::string argument;
    std::string after;
    SplitCommandText(rest.c_str() + start, argument, after);
    argv.push_back(argument);
    rest = after;
  }
  return argv;
}

// Logs the command before splitting it, so a refused one shows in the log too. An empty program
// gives -1. With kRunWait the text is run as a program and the desktop's opener is not tried; the
// opener itself gets argv[0] alone, without the parameters.
int CSystem_Win32::RunCommand(const char* command, int flags)
{
  const char* text = command ? command : "";
  if (!(flags & kRunNoLog))
    LogPrintF("%s", true, text);
  std::vector<std::string> argv = BuildArgumentVector(text);
  if (argv[0].empty())
    return -1;
  bool hidden = (flags & kRunHidden) != 0;
  if (flags & kRunWait)
    return Sys_SpawnProcess(argv, true, hidden);
  // "Open": a program starts with its parameters; anything else (a document,
  // a folder, an address) goes to the desktop's opener.
  if (Sys_IsExecutableProgram(argv[0]))
    return Sys_SpawnProcess(argv, false, hidden);
  return Sys_OpenWithDesktop(argv[0]) ? 0 : -1;
}

// The words go to the new process as they are, so blanks and quotes inside a word need no
// escaping. The joined line is for the log and cannot be split back reliably.
int CSystem_Win32::RunProgram(const std::vector<std::string>& argv, int flags)
{
  if (argv.empty() || argv[0].empty())
    return -1;
  if (!(flags & kRunNoLog))
  {
    std::string line;
    for (const std::string& word : argv)
      line += (line.empty() ? "" : " ") + word;
    LogPrintF("%s", true, line.c_str());
  }
  bool hidden = (flags & kRunHidden) != 0;
  return Sys_SpawnProcess(argv, (flags & kRunWait) != 0, hidden);
}

uint32_t CSystem_Win32::GetFreeDiskSpaceMB()
{
  uint64_t bytes = 0;
  if (!Sys_FreeDiskBytes(".", bytes))
    return 0xFFFFFFFFu;
  // Division drops the rest: 5,000,000,000 bytes give 4768.
  uint64_t megabytes = bytes / 1024 / 1024;
  // 0xFFFFFFFF means unknown; a larger disk reports the largest known size.
  return megabytes >= 0xFFFFFFFFull ? 0xFFFFFFFEu : static_cast<uint32_t>(megabytes);
}

CIntPoint CSystem_Win32::GetDesktopSize() { return m_DesktopSize; }

bool CSystem_Win32::ShowMessageBox(const char* text, const char* caption, EMessageBox kind)
{
  int answer = Sys_ShowMessageBox(static_cast<SysWindow*>(m_pWindow), text, caption,
                                  kind == EMessageBox::OkCancel ? ESysMessageBox::OkCancel : ESysMessageBox::Ok);
  // A negative answer means that no box could be shown. Otherwise 1 alone counts as true, and
  // without a display a question is answered with no and a plain message counts as seen.
  if (answer >= 0)
    return answer == 1;
  // No display to show a box on: the text goes to the log.
  if (kind == EMessageBox::OkCancel)
  {
    LogPrintF("SystemQuestion (returning false): %s", true, text ? text : "");
    return false;
  }
  LogPrintF("SystemMessage: %s", true, text ? text : "");
  return true;
}

// Takes one of three ways: a box on the main thread, the queue for other threads when
// m_bQueueThreadMessages is set, and the log for the rest. Batch mode logs on every thread.
void CSystem_Win32::ShowMessage(const char* text)
{
  // Nothing may wait for a box: not the batch run, not the loader thread.
  if (m_bBatch || (!IsMainThread() && !m_bQueueThreadMessages))
  {
    LogPrintF("SystemMessage: %s", true, text ? text : "");
    return;
  }
  if (!IsMainThread())
  {
    // The calling thread goes on at once; the main thread shows the text at its next
    // DispatchPendingMessages or ShowMessage.
    std::lock_guard<std::mutex> lock(m_MessageQueueLock);
    m_lQueuedMessages.push_back(text ? text : "");
    return;
  }
  // Older texts from other threads come first.
  ShowQueuedMessages();
  ShowMessageBox(text, m_sTitle.c_str(), EMessageBox::Ok);
}

void CSystem_Win32::ShowQueuedMessages()
{
  if (!IsMainThread())
    return;
  // The queue is checked again after each box, so a text added while a box was open is shown in
  // the same call.
  for (;;)
  {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(m_MessageQueueLock);
      if (m_lQueuedMessages.empty())
        return;
      // Taken out of the queue before its box opens, so a nested call cannot show it a second
      // time.
      text = std::move(m_lQueuedMessages.front());
      m_lQueuedMessages.erase(m_lQueuedMessages.begin());
    }
    // The box blocks; the lock is not held meanwhile so other threads go on.
    ShowMessageBox(text.c_str(), m_sTitle.c_str(), EMessageBox::Ok);
  }
}

size_t CSystem_Win32::GetQueuedMessageCount()
{
  std::lock_guard<std::mutex> lock(m_MessageQueueLock);
  return m_lQueuedMessages.size();
}

// Lets long work on the main thread keep the window alive. Before MainLoop sets m_bRunning, and
// inside a handler, it shows the queued texts but leaves window messages alone.
void CSystem_Win32::DispatchPendingMessages()
{
  // The window's events belong to the main thread.
  if (!IsMainThread())
    return;
  ShowQueuedMessages();
  // Inside the loop's own dispatch a handler is running: never re-enter it.
  if (!m_bRunning || m_bInDispatch)
    return;
  CWindowMessage message;
  // m_bRunning is tested before each message, because the handler of the one before may have ended
  // the run.
  while (m_bRunning && PeekWindowMessage(message))
  {
    m_bInDispatch = 1;
    WindowProc(message);
    m_bInDispatch = 0;
  }
}

// A false result covers a cancelled box, batch mode and a missing display alike; callers cannot
// tell them apart.
bool CSystem_Win32::AskQuestion(const char* text)
{
  if (m_bBatch)
  {
    LogPrintF("SystemQuestion (returning false): %s", true, text ? text : "");
    return false;
  }
  return ShowMessageBox(text, m_sTitle.c_str(), EMessageBox::OkCancel);
}

// One entry for many small services. The number decides what argument points to, and the casts are
// unchecked, so caller and case must agree on the type. A null argument is handled in each case
// that reads it. An unknown number returns 0, which is also what many commands return when done.
int CSystem_Win32::Command(int number, void* argument)
{
  switch (number)
  {
  case kCommandSetWindowHandle:
    // The argument points to a variable holding the handle; it is not the handle itself.
    m_pWindow = argument ? *static_cast<void**>(argument) : nullptr;
    return 1;
  case kCommandSetWindowed:
    if (argument)
      SetWindowed(*static_cast<const CIntPoint*>(argument));
    return 0;
  case kCommandSetExclusive:
    return argument ? SetExclusiveFullscreen(*static_cast<const CIntPoint*>(argument)) : 2;
  case kCommandSetBorderless:
    SetBorderless();
    return 0;
  case kCommandSetTitle:
    m_sTitle = argument ? static_cast<const char*>(argument) : "";
    if (m_pWindow)
      SetWindowCaption(m_sTitle.c_str());
    return 0;
  case kCommandSetCursor:
  {
    // Here the argument is a number carried in the pointer, not an address. Whatever is not
    // kCursorHand selects the arrow, and each cursor is loaded at first use and then kept.
    void*& cursor = reinterpret_cast<intptr_t>(argument) == kCursorHand ? m_pHandCursor : m_pArrowCursor;
    if (!cursor)
      cursor = LoadSystemCursor(reinterpret_cast<intptr_t>(argument) == kCursorHand ? kCursorHand : 0);
    ApplyCursor(cursor);
    return 0;
  }
  case kCommandSetLogFile:
  {
    const char* path = argument ? static_cast<const char*>(argument) : "";
    // The old file is removed so the log starts empty. An empty path removes nothing and makes
    // WriteLog return without writing.
    if (path[0])
      FileRemove(path);
    SetLogPath(path);
    return 0;
  }
  case kCommandWriteChunkList:
    return WriteConsoleChunkList();
  case kCommandResetStats:
    if (ISteamUserStats* stats = SteamUserStats())
    {
      // With true the achievements are cleared along with the statistics; StoreStats then sends
      // the change to the store.
      stats->ResetAllStats(true);
      stats->StoreStats();
    }
    return 0;
  case kCommandOpenStorePage:
    if (ISteamFriends* friends = SteamFriends())
    {
      if (argument)
        friends->ActivateGameOverlayToStore(*static_cast<const uint32_t*>(argument), kOverlayToStoreAddToCartAndShow);
    }
    return 0;
  case kCommandScreenshot:
    if (m_pApp)
      m_pApp->RequestScreenshot(IsControlKeyHeld());
    m_bScreenshot = 1;
    return 0;
  case kCommandIsStoreRunning:
    return SteamUserStats() ? 1 : 0;
  case kCommandGetDesktopSize:
    if (argument)
      *static_cast<CIntPoint*>(argument) = m_DesktopSize;
    return 1;
  case kCommandGetRefreshRate:
    return m_iStartRefreshRate;
  case kCommandIsPopupWindow:
    return IsWindowPopup() ? 1 : 0;
  case kCommandStartAviCapture:
    if (argument)
      StartAviCapture(*static_cast<const CAviCaptureRequest*>(argument));
    return 0;
  case kCommandCaptureFrame:
    CaptureFrame();
    return 0;
  case kCommandStartAudioCapture:
    if (argument)
      StartAudioCapture(static_cast<const char*>(argument));
    return 0;
  case kCommandStopCapture:
    CloseAviWriter();
    m_Sound.m_bCapturing = 0;
    AK::SoundEngine::StopOutputCapture();
    return 0;
  case kCommandGetCaptureState:
    // Sound is tested first, so 2 is returned even while a video is recorded as well; 1 means
    // video alone.
    if (m_Sound.m_bCapturing)
      return 2;
    return IsAviRecording() ? 1 : 0;
  default:
    return 0;
  }
}

void CSystem_Win32::SetAchievementProgress(int, const char* name, int value, int target)
{
  ISteamUserStats* stats = SteamUserStats();
  // Partial progress is dropped: 9 of 10 does nothing, 10 of 10 sets the achievement. Without the
  // store nothing is remembered for later.
  if (value < target || !stats)
    return;
  stats->SetAchievement(name);
  stats->StoreStats();
}

CImageMemoryCounts CSystem_Win32::GetImageMemoryCounts()
{
  CImageMemoryCounts counts;
  counts.m_iSystemImages = ImageLiveCount();
  counts.m_iSystemBytes = ImageLiveBytes();
  // Statistics only: read without the render lock, which the out-of-memory
  // path may not be able to take.
  counts.m_iGraphicsImages = g_Renderer.m_iTextureCount;
  counts.m_iGraphicsBytes = g_Renderer.m_iTextureBytes;
  return counts;
}

void CSystem_Win32::MemoryReport()
{
  CImageMemoryCounts counts = GetImageMemoryCounts();
  // The total is summed in bytes before the division, so it can exceed the sum of the two shown
  // parts: 1536 and 1536 bytes print as 1, 1 and 3 KB.
  LogPrintF("Image memory: %i System - %i KB, %i Graphics - %i KB, Total - %i KB", true, counts.m_iSystemImages,
            static_cast<int>(counts.m_iSystemBytes / 1024), counts.m_iGraphicsImages,
            static_cast<int>(counts.m_iGraphicsBytes / 1024),
            static_cast<int>((counts.m_iSystemBytes + counts.m_iGraphicsBytes) / 1024));
}

// Takes the first number from 100 up whose file does not open: with 100 and 101 present the name
// is ColorsExport_102.png. An empty result means every number up to 999999 is in use, and
// ExportImage then fails.
std::string FindExportImageName()
{
  char name[256];
  for (int i = 100; i < 1000000; ++i)
  {
    snprintf(name, sizeof(name), "ColorsExport_%i.png", i);
    if (!FileOpensForReading(name))
      return name;
  }
  return std::string();
}

bool CSystem_Win32::ExportImage(CImageBase* image)
{
  std::string name = FindExportImageName();
  return !name.empty() && WriteImagePng(image, name.c_str());
}

void CSystem_Win32::Resize(const CIntPoint& size) { m_DisplaySize = size; }

// Opens, appends and closes for each text, so what is logged has left the program's buffers before
// a later crash.
void CSystem_Win32::WriteLog(CSystemBase* system, const char* text)
{
  if (!system || !text)
    return;
  std::string logPath = system->GetLogPath();
  if (logPath.empty())
    return;
  char path[256];
  FileMapPath(path, logPath.c_str());
  if (!path[0])
    return;
  size_t length = strlen(text);
  // The file may be briefly held elsewhere, so opening is tried 50 times with 10 ms between tries,
  // about half a second at worst. There is no sleep after the last try.
  for (int attempt = 0; attempt < 50; ++attempt)
  {
    FILE* file = fopen(path, "ab");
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

// The comparison is exact, including case. RELEASE sets g_bReleaseLaunch; DEBUG just logs, and any
// other value or none leaves the flag as it was.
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
  // A report written from a signal handler must find everything ready.
  GetCrashReporter().Prepare();
  Sys_InstallCrashSignals(OnCrashSignal);
  bool result = false;
  try
  {
    result = MainLoop(app, commandLine);
  }
  catch (const CFatalErrorUnwind&)
  {
    // The filter prefers a stored exit error over the code, so the text for this code appears when
    // none was stored.
    CrashExceptionFilter(0xC0000005u, nullptr);
  }
  catch (...)
  {
    // What a C++ exception looks like to the crash filter.
    CrashExceptionFilter(0xE06D7363u, nullptr);
  }
  Sys_RemoveCrashSignals();
  // Early ends and crashes skip the loop's shut-down; these are harmless twice.
  StopSoundEngine();
  SteamAPI_Shutdown();
  return result;
}

// Start-up has many early ends, and each must undo just what has been started by then. The command
// line is parsed twice: before the configuration, video mode and window, where it can already ask
// to quit, and again after the application's Init.
bool CSystem_Win32::MainLoop(CApp* app, const char* commandLine)
{
  TakeApplication(app);
  ApplyLaunchMode(getenv("TESSIVAR_LAUNCH_MODE"));
  GetCrashReporter().SetVersion("Steam_1_1");
  float dpiX = 0.0f, dpiY = 0.0f;
  // Where the system cannot tell, the display keeps its default density.
  if (GetScreenDpi(dpiX, dpiY))
    m_pDisplay->SetPPIFromXY(dpiX, dpiY);
  // Read before a window exists or a mode changes, so both describe the desktop as it was at
  // start; commands report these values later.
  m_DesktopSize = GetMonitorSize();
  m_iStartRefreshRate = GetDisplayRefreshRate();
  if (!StartSoundEngine())
    return false;

  // Comes before the first parse and the configuration, since a running store decides where files
  // under saves/ are found.
  StartStore();
  std::string firstPass = commandLine ? commandLine : "";
  bool f7Held = IsStartKeyHeld(KEY_F7);
  if (f7Held)
    firstPass += " -f7_held";
  m_pApp->ParseCommandLine(firstPass.c_str(), false);
  if (m_pApp->m_iQuit)
  {
    SteamAPI_Shutdown();
    return false;
  }
  // Writes killed mid-way leave their temporaries; the save root is set by now.
  FileRemoveStaleTemporaries("processed/");
  FileRemoveStaleTemporaries("saves/");
  m_pApp->EnsureConfigLoaded();
  m_pApp->SetupVideoMode();
  if (DisplayCount() == 0 || !CreateDisplay())
  {
    SteamAPI_Shutdown();
    return false;
  }
  // Where the keyboard can be read only once the window has had its first
  // events, F7 held at start is seen now: the first pass is repeated with it.
  if (!f7Held && IsStartKeyHeld(KEY_F7))
  {
    firstPass += " -f7_held";
    m_pApp->ParseCommandLine(firstPass.c_str(), false);
    if (m_pApp->m_iQuit)
    {
      // Unlike the quit above, the display exists by now and has to go before the store.
      ShutdownDisplay();
      SteamAPI_Shutdown();
      return false;
    }
  }
  if (!g_bReleaseLaunch)
    DrawStartupFrame();

  m_pApp->Init();
  // This pass gets the caller's line again, so the added -f7_held is seen by the first pass alone.
  m_pApp->ParseCommandLine(commandLine ? commandLine : "", true);
  AddPadVibrationOutput();
  m_DisplaySize = CIntPoint{m_pDisplay->m_aImages[0].m_iWidth, m_pDisplay->m_aImages[0].m_iHeight};
  m_bRunning = 1;
  // An exit error ends the loop just as a quit request does.
  while (!m_pApp->m_iQuit && !HasExitError())
    RunLoopPass();
  m_bRunning = 0;
  if (g_bReleaseLaunch)
  {
    // Release launch still ends right after the loop, but as a normal end:
    // the application's threads are joined first so no pending write is cut.
    DeleteApplication();
    // The process ends here, so a step needed at the end of a release launch too belongs above
    // this block.
    Sys_ExitNow(0);
  }
  if (IsAviRecording())
    CloseAviWriter();
  RestoreAccessibility();
  // The application goes first, while the sound engine, display and store it may still use are up.
  DeleteApplication();
  StopSoundEngine();
  ShutdownDisplay();
  SteamAPI_Shutdown();
  return true;
}

// Turns the store's language name into a two-letter code: koreana gives ko. A null or unlisted
// name gives en, and so does one in other letter case.
const char* MapStoreLanguage(const char* language)
{
  static const char* const kTable[][2] = {
    {"english", "en"}, {"french", "fr"},   {"italian", "it"}, {"german", "de"},   {"spanish", "es"},
    {"russian", "ru"}, {"japanese", "ja"}, {"koreana", "ko"}, {"schinese", "zh"},
  };
  if (!language)
    return "en";
  for (const auto& row : kTable)
    if (strcmp(language, row[0]) == 0)
      return row[1];
  return "en";
}

void CSystem_Win32::StartStore()
{
  // The program runs on without the store; m_szLanguage then keeps the value it had.
  if (!SteamAPI_Init())
    return;
  // The store needs the user's current statistics loaded before achievements can be set.
  if (ISteamUserStats* stats = SteamUserStats())
    stats->RequestCurrentStats();
  if (ISteamApps* apps = SteamApps())
    snprintf(m_szLanguage, sizeof(m_szLanguage), "%s", MapStoreLanguage(apps->GetCurrentGameLanguage()));
}

bool CSystem_Win32::IsStartKeyHeld(uint8_t) { return false; }

// MainLoop asks for the density before CreateDisplay, so the video layer is started here.
bool CSystem_Win32::GetScreenDpi(float& x, float& y) { return Sys_VideoInit() && Sys_GetDisplayDpi(0, x, y); }

void CSystem_Win32::DrawStartupFrame()
{
  std::vector<CImageD3D*> scratch;
  if (m_pApp)
    m_pApp->RenderStartupFrame(scratch);
  ReleaseScratchImages(scratch);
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
  // The box gets no parent window, because after a normal run ShutdownDisplay has already
  // destroyed it.
  if (!m_bBatch && Sys_ShowMessageBox(nullptr, text, "Error", ESysMessageBox::Error) >= 0)
    return;
  // Batch mode, or no display to show the box on.
  LogPrintF("ExitError: %s", true, text ? text : "");
}

// Common end of crash signals and of exceptions that leave MainLoop. It stops the run, settles on
// one message, tells the application, and writes the report with the log's tail. It always returns
// 1, and the callers here ignore that.
int CrashExceptionFilter(uint32_t code, const CCrashInfo* info)
{
  // Also runs on any crashed thread: fixed buffers only, and no lock the
  // crashed thread may be holding.
  CSystemBase* system = g_pSystem;
  if (system)
  {
    system->RestoreAccessibility();
    system->m_bRunning = 0;
  }

  char message[2048];
  char exitError[2048];
  exitError[0] = 0;
  if (system)
    system->CopyExitError(exitError, sizeof(exitError));
  // An exit error set earlier says more than the code, so it wins. Codes without a text of their
  // own print in hex, 0xE06D7363 as 0xe06d7363.
  if (exitError[0])
    snprintf(message, sizeof(message), "%s", exitError);
  else if (code == 0x87Au)
    snprintf(message, sizeof(message), "DirectX exception");
  else if (code == 0xC0000005u)
    snprintf(message, sizeof(message), "Unhandled exception: STATUS_ACCESS_VIOLATION");
  else
    snprintf(message, sizeof(message), "Unhandled exception: 0x%lx", static_cast<unsigned long>(code));

  CApp* app = system ? system->GetApplication() : nullptr;
  if (app)
    app->OnCrash();
  // Handed over so that FinishEntryPoint finds an exit error, shows it and returns 1.
  if (system)
    system->StoreCrashExitError(message);

  char tail[4096];
  // Copied before the line about the report is written.
  LogTailCopy(tail, sizeof(tail));
  char report[1024];
  if (GetCrashReporter().WriteReport(code, message, info, tail, report, sizeof(report)))
    CrashLogLine("Crash report written to ", report);

  if (app)
    app->m_iQuit = 1;
  return 1;
}

// The exit error alone decides the return value, since WinMain drops the result of Run; a quiet
// end, such as a missing device, returns 0. Accessibility is restored again here because early
// ends of MainLoop skip that step.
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
  CSystem_Win32* system = new CSystem_DirectX();
  // The application gets the system before Run starts. MainLoop takes it over and deletes it at a
  // normal end, so it is not deleted here.
  CApp* app = makeApplication(system);
  system->Run(app, commandLine);
  return FinishEntryPoint(system);
}
