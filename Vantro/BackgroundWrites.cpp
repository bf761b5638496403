#include "Vantro/BackgroundWrites.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Vantro/Log.h"
#include "Vantro/Platform/CrashReport.h"

namespace
{
struct CWrites
{
  std::mutex m_Lock;
  std::vector<std::thread> m_lThreads;
};

// Never destroyed: a process that ends with a write still running (a fatal
// error, say) ends it with the process instead of on a joinable thread.
CWrites& Writes()
{
  static CWrites* const s_pWrites = new CWrites;
  return *s_pWrites;
}
} // namespace

void QueueBackgroundWrite(std::function<void()> write)
{
  std::thread thread([write = std::move(write)] {
    Sys_PrepareThreadForCrashes();
    RunThreadGuarded(write);
  });
  CWrites& writes = Writes();
  std::lock_guard<std::mutex> lock(writes.m_Lock);
  writes.m_lThreads.push_back(std::move(thread));
}

void WaitForBackgroundWrites()
{
  for (;;)
  {
    std::vector<std::thread> threads;
    {
      CWrites& writes = Writes();
      std::lock_guard<std::mutex> lock(writes.m_Lock);
      threads.swap(writes.m_lThreads);
    }
    if (threads.empty())
      return;
    for (std::thread& thread : threads)
      thread.join();
  }
}
