/*
 * Keeps the state the whole program shares, reached through g_pSystem: the display list, the owned
 * application, the exit error and the log path. Many of the virtual operations are plain defaults
 * for a derived class to override. The exit error and the log path each have their own mutex. The
 * normal accessors wait for it, while the crash forms give up after a short time and work with
 * buffers that already exist.
 */
#include "Vantro/System.h"

#include <cstring>
#include <ctime>

#include "Vantro/Display.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"
#include "Vantro/Str.h"

CSystemBase* g_pSystem = nullptr;
bool g_bReleaseLaunch = false;
bool g_bIdleSleep = false;

namespace
{
// Room for the crash filter's longest message, so that storing it there
// needs no heap.
constexpr size_t kExitErrorCapacity = 2048;

// Tries the lock for a short while; a crashed thread never lets go of it.
bool TryLockBriefly(std::mutex& lock)
{
  // 50 tries with a pause of 1 ms give up after roughly 50 ms. On true the caller holds the lock
  // and must unlock it.
  for (int attempt = 0; attempt < 50; ++attempt)
  {
    if (lock.try_lock())
      return true;
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void CopyText(char* out, size_t size, const std::string& text)
{
  // The size must be at least 1, or size - 1 wraps around; both callers test for that. A buffer of
  // 8 takes 7 characters and the zero.
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), length);
  out[length] = 0;
}
} // namespace

CSystemBase::CSystemBase() : m_upDisplay(std::make_unique<CDisplay>()), m_pDisplay(m_upDisplay.get())
{
  m_sExitError.reserve(kExitErrorCapacity);
  MarkMainThread();
  g_pSystem = this;
  m_iStartTimeNs = Sys_MonotonicNs();
}

CSystemBase::~CSystemBase()
{
  // Runs while g_pSystem is still set, so the application's destructor can reach the system. The
  // derived part is already gone by then, so virtual calls end in this class's versions.
  DeleteApplication();
  // Another system may have taken the pointer since, and then it stays.
  if (g_pSystem == this)
    g_pSystem = nullptr;
}

void CSystemBase::ShowMessage(const char*) {}

bool CSystemBase::AskQuestion(const char*)
{
  VASSERT(false);
  return false;
}

int CSystemBase::Command(int, void*) { return 0; }

CIntPoint CSystemBase::GetDesktopSize() { return CIntPoint{1920, 1080}; }

void CSystemBase::MemoryReport()
{
  CImageMemoryCounts counts = GetImageMemoryCounts();
  char system[256];
  char graphics[256];
  FormatByteSize(system, counts.m_iSystemBytes);
  FormatByteSize(graphics, counts.m_iGraphicsBytes);
  LogPrintF("System Memory: %s, Texture Memory %s", true, system, graphics);
}

void CSystemBase::PressButtons(uint32_t mask, int device)
{
  // There are just two input states, so any other device number is ignored.
  if (device < 0 || device > 1)
    return;
  CInputState::PressButtons(m_aInputStates, m_pApp, m_DisplaySize, mask, device);
}

int32_t CSystemBase::DisplayCount() const { return m_pDisplay ? m_pDisplay->m_iDisplayCount : 0; }

void CSystemBase::AddDefaultDisplay()
{
  CIntPoint desktop = GetDesktopSize();
  m_pDisplay->AddDisplay(0, desktop.x, desktop.y, 0, 0);
}

void CSystemBase::ClearCurrentTarget(uint32_t color) { ClearRenderTarget(color); }

void CSystemBase::TakeApplication(CApp* app)
{
  // Handing in the application already held must not delete it.
  if (m_pApp && m_pApp != app)
    delete m_pApp;
  m_pApp = app;
}

void CSystemBase::DeleteApplication()
{
  CApp* app = m_pApp;
  // Cleared before the delete, so that code run by the destructor gets null from GetApplication
  // and not a half-destroyed object.
  m_pApp = nullptr;
  delete app;
}

bool CSystemBase::SetExitErrorIfEmpty(const std::string& message)
{
  // The test and the store share one lock, so two threads cannot both find the text empty and
  // overwrite each other.
  std::lock_guard<std::mutex> lock(m_ExitErrorLock);
  if (!m_sExitError.empty())
    return false;
  m_sExitError = message;
  return true;
}

void CSystemBase::SetExitError(const std::string& message)
{
  std::lock_guard<std::mutex> lock(m_ExitErrorLock);
  m_sExitError = message;
}

std::string CSystemBase::GetExitError() const
{
  std::lock_guard<std::mutex> lock(m_ExitErrorLock);
  return m_sExitError;
}

bool CSystemBase::HasExitError() const
{
  std::lock_guard<std::mutex> lock(m_ExitErrorLock);
  return !m_sExitError.empty();
}

void CSystemBase::SetLogPath(const std::string& path)
{
  std::lock_guard<std::mutex> lock(m_LogPathLock);
  m_sLogPath = path;
}

std::string CSystemBase::GetLogPath() const
{
  std::lock_guard<std::mutex> lock(m_LogPathLock);
  return m_sLogPath;
}

bool CSystemBase::CopyExitError(char* out, size_t size) const
{
  if (!out || size == 0)
    return false;
  // Set before the lock is tried, so the caller has a terminated, empty text even when false is
  // returned.
  out[0] = 0;
  if (!TryLockBriefly(m_ExitErrorLock))
    return false;
  CopyText(out, size, m_sExitError);
  m_ExitErrorLock.unlock();
  return true;
}

bool CSystemBase::StoreCrashExitError(const char* text)
{
  if (!TryLockBriefly(m_ExitErrorLock))
    return false;
  // Within the reserved capacity the assignment reuses the buffer.
  size_t length = text ? strlen(text) : 0;
  // A longer text is cut to the capacity, which the constructor reserved, so that the assignment
  // needs no new buffer.
  if (length > m_sExitError.capacity())
    length = m_sExitError.capacity();
  m_sExitError.assign(text ? text : "", length);
  m_ExitErrorLock.unlock();
  return true;
}

bool CSystemBase::CopyLogPath(char* out, size_t size) const
{
  if (!out || size == 0)
    return false;
  out[0] = 0;
  // This lock is separate from the exit error's, so a thread that crashed while holding that one
  // does not block the log path.
  if (!TryLockBriefly(m_LogPathLock))
    return false;
  CopyText(out, size, m_sLogPath);
  m_LogPathLock.unlock();
  return true;
}

void PumpMessages(CSystemBase* system)
{
  // The m_bInDispatch test keeps a message handler that waits in here from starting a second
  // dispatch inside the first.
  if (system && system->m_bRunning && !system->m_bInDispatch)
    system->DispatchPendingMessages();
  Sys_SleepMs(1);
}
