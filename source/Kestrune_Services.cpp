// The application's services: the message log and the error report, pause,
// the platform's focus, sign-out, controller, close and crash hooks, capture
// and screenshot requests, global sound and music, save slots, the editor
// switch with restart, and the screen composite's frame references.

#include <cstdio>
#include <cstring>
#include <string>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_SoundHandler.h"
#include "Objects/Kestrune_Object.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Debugger.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Str.h"
#include "Vantro/System.h"
#include "Vantro/Utils.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Sound events of the pause, on game object 0 "listener".
constexpr uint32_t kPauseEvent = 0x578F5BCBu;
constexpr uint32_t kResumeEvent = 0x2EF3E912u;
constexpr AkGameObjectID kListenerObject = 0;
constexpr AkGameObjectID kGlobalObject = 1;

// The journal first: left alone it would bring the slot back.
const char* const kSaveSlotExtensions[] = {kSlotJournalExtension, ".save", ".map", ".trail"};

// Log entries written without an application get frame 0.
int32_t CurrentFrame() { return g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : 0; }

// Gate for the engine posts here: false both without a sound handler and while its sound is
// switched off.
bool SoundOn(const CKestrune& game) { return game.m_pSound && !game.m_pSound->m_bSoundOff; }
} // namespace

// Formats into the entry's fixed buffer, so longer text is cut to fit, and a null format gives an
// empty entry. The call uses up args: a caller that needs them again must copy them first.
void CMessageLog::AddV(int32_t kind, int32_t frame, const char* format, va_list args)
{
  auto entry = std::make_unique<CMessageLogEntry>();
  if (format)
    vsnprintf(entry->m_szText, sizeof(entry->m_szText), format, args);
  else
    entry->m_szText[0] = '\0';
  entry->m_iFrame = frame;
  entry->m_iKind = kind;
  // The line is written after the lock goes: logging may block on the file.
  std::string text = entry->m_szText;
  {
    // The lock covers only the push. The entry is moved away here, which is why the log line below
    // works from its own copy of the text.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_lEntries.push_back(std::move(entry));
  }
  // An entry of some other kind is kept in the list but writes no log line.
  switch (kind)
  {
  case kNote: LogPrintF("- %s", true, text.c_str()); break;
  case kWarning: LogPrintF("WARNING: %s", true, text.c_str()); break;
  case kError: LogPrintF("ERROR: %s", true, text.c_str()); break;
  default: break;
  }
}

void CMessageLog::Add(int32_t kind, int32_t frame, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  AddV(kind, frame, format, args);
  va_end(args);
}

size_t CMessageLog::GetCount() const
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_lEntries.size();
}

// Copies the entry out under the lock, so the caller holds nothing that another thread could
// change. The list may have changed since GetCount, so the index is checked here; past the end,
// the outputs stay untouched.
bool CMessageLog::GetEntry(size_t index, std::string& text, int32_t& frame, int32_t& kind) const
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (index >= m_lEntries.size())
    return false;
  const CMessageLogEntry& entry = *m_lEntries[index];
  text = entry.m_szText;
  frame = entry.m_iFrame;
  kind = entry.m_iKind;
  return true;
}

// With an application the text becomes a note in the message log, which also writes the line.
// Without one it is formatted here and logged directly with the same "- " prefix.
void WriteLogText(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  if (g_pKestrune)
  {
    g_pKestrune->m_MessageLog.AddV(CMessageLog::kNote, CurrentFrame(), format, args);
  }
  else
  {
    char text[CMessageLogEntry::kMaxText];
    vsnprintf(text, sizeof(text), format, args);
    LogPrintF("- %s", true, text);
  }
  va_end(args);
}

// How far a report gets depends on the state: without an application it is only logged, during
// quit it becomes an assert, and otherwise it is logged as a warning. A box follows only in the
// editor outside batch jobs.
void CKestrune::ShowErrorV(const char* format, va_list args)
{
  char text[CMessageLogEntry::kMaxText] = "";
  if (format)
    vsnprintf(text, sizeof(text), format, args);
  CKestrune* game = g_pKestrune;
  if (!game)
  {
    LogPrintF("WARNING: %s", true, text);
    return;
  }
  if (game->m_iQuit)
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  // The text is already formatted, so it goes through "%s"; as a format, a percent sign in it
  // would be read as a conversion.
  game->m_MessageLog.Add(CMessageLog::kWarning, CurrentFrame(), "%s", text);
  // Only the cache builds and resaves hold boxes back: a job that reports
  // its result (an export) is read in its box.
  if (!game->m_Config.m_bEditorEnabled || game->m_Edit.m_Worker.m_bBatchJob)
    return;
  // A box belongs to the thread that owns the window, and so does leaving
  // fullscreen: other threads hand the report over.
  if (!IsMainThread())
  {
    std::lock_guard<std::mutex> lock(game->m_PendingErrorLock);
    game->m_lPendingErrors.push_back(text);
    return;
  }
  // Reports queued by other threads are older, so their boxes come first.
  game->ShowPendingErrors();
  game->ShowErrorBox(text);
}

// Empties the queue oldest first, one report per round. Each is moved out under the lock and shown
// after the lock is released, so other threads can go on queueing while a box is up; the loop
// picks those up too.
void CKestrune::ShowPendingErrors()
{
  if (!IsMainThread())
    return;
  for (;;)
  {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(m_PendingErrorLock);
      if (m_lPendingErrors.empty())
        return;
      text = std::move(m_lPendingErrors.front());
      m_lPendingErrors.erase(m_lPendingErrors.begin());
    }
    ShowErrorBox(text.c_str());
  }
}

void CKestrune::ShowErrorBox(const char* text)
{
  m_FullscreenHandler.SetWindowedDefault();
  if (m_pSystem)
    m_pSystem->ShowMessage(text);
  if (Sys_IsDebuggerAttached())
    Sys_DebugBreak();
}

// A batch job counts as running even while the worker itself reports idle.
bool CKestrune::IsEditorJobRunning() const
{
  return m_Edit.m_Worker.IsRunning() || m_Edit.m_Worker.m_bBatchJob;
}

// The paused flag lives both in the configuration and in the game services, and the two must
// change together. The early return keeps a repeated call from posting the pause event twice.
void CKestrune::Pause()
{
  if (m_Config.m_bPaused)
    return;
  m_Config.m_bPaused = true;
  g_GameServices.m_bPaused = true;
  if (m_Config.m_bEditorEnabled)
  {
    m_Edit.BuildToolbar(-1);
    m_Edit.RenderSelectionImage();
  }
  if (SoundOn(*this))
    AK::SoundEngine::PostEvent(kPauseEvent, kListenerObject);
}

void CKestrune::Resume()
{
  // The editor's save-changes box holds the game until it is answered.
  if (!m_Config.m_bPaused || (m_Config.m_bEditorEnabled && m_Edit.IsAsking()))
    return;
  m_Config.m_bPaused = false;
  g_GameServices.m_bPaused = false;
  // The pause would show as one long frame.
  m_FrameTimer.Restart();
  if (m_Config.m_bEditorEnabled)
    m_Edit.BuildToolbar(-1);
  if (SoundOn(*this))
    AK::SoundEngine::PostEvent(kResumeEvent, kListenerObject);
}

void CKestrune::OnFocusLost()
{
  // A capture counts whether this class started it or the platform reports one. Returning early
  // leaves m_bSuspended unset, so the matching focus gain has nothing to undo.
  bool capturing = m_Config.m_bCaptureRunning || (m_pSystem && m_pSystem->Command(kCommandGetCaptureState, nullptr));
  if (capturing || Sys_IsDebuggerAttached())
    return;
  m_Config.m_bSuspended = true;
  m_bDrawsNothing = 1;
  // The flag records that the mode was left here, so regaining focus goes back to exclusive mode
  // only in that case.
  if (m_FullscreenHandler.GetMode() == 3)
  {
    m_Config.m_bExclusiveBeforeFocusLoss = true;
    m_FullscreenHandler.SetWindowedDefault();
  }
  if (SoundOn(*this))
  {
    // With the sound remote connected the engine keeps running and only the handler is marked as
    // suspended.
    if (!m_Config.m_bSoundRemoteConnected)
      AK::SoundEngine::Suspend(false);
    m_pSound->m_bSuspended = 1;
  }
}

void CKestrune::OnFocusGained()
{
  // The editor's re-read covers the settings file too.
  if (m_Config.m_bEditorEnabled && !IsEditorJobRunning())
    m_Edit.CheckExternalEdits();
  if (!m_Config.m_bSuspended)
    return;
  m_Config.m_bSuspended = false;
  m_bDrawsNothing = 0;
  if (m_Config.m_bExclusiveBeforeFocusLoss)
  {
    m_Config.m_bExclusiveBeforeFocusLoss = false;
    m_FullscreenHandler.ApplyExclusiveMode();
  }
  if (SoundOn(*this))
  {
    if (!m_Config.m_bSoundRemoteConnected)
      AK::SoundEngine::WakeupFromSuspend();
    m_pSound->m_bSuspended = 0;
  }
}

// Compares for a different time, not a later one, so putting back an older copy of the file also
// reloads it.
void CKestrune::CheckExternalSettingsEdit()
{
  char path[256];
  CSysFileInfo info;
  if (Sys_Stat(FileMapPath(path, kConfigPath), info) && info.m_iModifiedTime != m_Config.m_iConfigModifiedTime)
    LoadConfig();
}

void CKestrune::OnUserSignOut()
{
  m_Config.m_bSignOut = true;
  m_Config.m_bConfigLoaded = false;
}

void CKestrune::OnControllerDisconnected() {}

// Without the editor the request just raises the quit flag. With it, a running job makes the
// request go unheeded.
void CKestrune::OnCloseRequest()
{
  if (!m_Config.m_bEditorEnabled)
  {
    m_iQuit = 1;
    return;
  }
  if (IsEditorJobRunning())
    return;
  // Asks about every modified level, then quits.
  m_Edit.OpenLevel(nullptr);
}

void CKestrune::OnCrash()
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  if (!level || level->m_iModified != kLevelModifiedCurrent)
    return;
  // The time goes in front of the name before saving, so the saved level and the message below
  // carry the same new name.
  level->m_sName = TimeStampString() + "_" + level->m_sName;
  level->SaveJson();
  std::string message = "Crashdump saved to: " + level->m_sName;
  if (m_pSystem)
    m_pSystem->ShowMessage(message.c_str());
}

void CKestrune::RequestScreenshot(bool) { m_Config.m_bScreenshotRequested = true; }

bool CKestrune::IsFrontendBlocking() { return GetKestruneUI().m_bFrontEndBlocking; }

void CKestrune::StartCapture(const char* name, const char* wavPath, int32_t mode)
{
  m_FullscreenHandler.SetWindowedDefault();
  m_Config.m_bCaptureRunning = true;
  m_Config.m_iCaptureMode = mode;
  m_Config.m_sCaptureName = name ? name : "";
  CAviCaptureRequest request;
  // The request points into m_sCaptureName, so that string must be set first and stay unchanged
  // while the request is in use.
  request.m_pName = m_Config.m_sCaptureName.c_str();
  request.m_FrameSize = m_FullscreenHandler.m_RenderSize;
  request.m_pWavPath = wavPath;
  if (m_pSystem)
    m_pSystem->Command(kCommandStartAviCapture, &request);
}

// With sound off the answer is kSoundOffPlayingId, tested before the name, so a missing name
// asserts only while sound is on. It then returns 0, the engine's invalid playing id.
uint32_t CKestrune::PostGlobalSoundEvent(const char* eventName)
{
  if (!SoundOn(*this))
    return kSoundOffPlayingId;
  if (!eventName || !eventName[0])
  {
    ReportAssert(__FILE__, __LINE__);
    return 0;
  }
  return AK::SoundEngine::PostEvent(eventName, kGlobalObject);
}

void CKestrune::SetIngameMusic(const char* eventName)
{
  if (!m_bMusicOverride)
    PostGlobalSoundEvent(eventName);
  // The name is recorded even while an override keeps the event from being posted.
  m_Config.m_sCurrentMusic = eventName ? eventName : "";
}

void CKestrune::DeleteSaveSlot(int32_t slot)
{
  for (const char* extension : kSaveSlotExtensions)
  {
    char path[256];
    StrFormat256(path, "saves/%i%s", slot, extension);
    // Files that are neither readable nor remote are skipped, so a partly filled slot is fine.
    // Slot 2 tries its journal, then saves/2.save, saves/2.map and saves/2.trail.
    if (FileOpensForReading(path) || FileIsRemote(path))
      FileRemove(path);
  }
}

// The order matters. OnCloseRequest branches on m_bEditorEnabled, so it must run before the flag
// flips, and the flipped flag must be saved before the new process starts and reads it.
void CKestrune::ToggleEditorAndRestart()
{
  m_ResourceHandler.Join();
  OnCloseRequest();
  m_Config.m_bEditorEnabled = !m_Config.m_bEditorEnabled;
  SaveConfig(true);
  std::string program = GetExecutablePath();
  // The quotes keep a path with spaces in one piece.
  if (m_pSystem && !program.empty())
    m_pSystem->RunCommand(("\"" + program + "\"").c_str(), 0);
}
