/*
 * Shares the numbered pieces of a task between the calling thread and waiting helpers. ParallelFor
 * keeps the task on its own stack, lists it, wakes helpers and claims pieces itself, while
 * HelperMain finds a listed task and runs the same RunPieces loop. An atomic counter hands out the
 * pieces; the pool's lock guards the task list, the stop flag and the count of helpers inside a
 * task. Two shared pools, for image work and build jobs, are created and replaced under a separate
 * lock.
 */
#include "Vantro/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "Vantro/BackgroundWrites.h"
#include "Vantro/Log.h"
#include "Vantro/Thread.h"

struct CWorkerPool::CTask
{
  const std::function<void(int)>* m_pPiece = nullptr;
  int m_iCount = 0;
  // Next index to claim. It runs past the count, since a thread's last claim finds nothing left.
  std::atomic<int> m_iNext{0};
  std::atomic<int> m_iDone{0};
  // A piece ended on a fatal error: the caller unwinds once every piece is done.
  std::atomic<bool> m_bFatal{false};
  // Helpers that hold the task's address: the caller's stack frame outlives them.
  int m_iUsers = 0;
};

CWorkerPool::CWorkerPool(int helpers, const char* threadName)
{
  for (int i = 0; i < helpers; ++i)
  {
    m_lThreads.emplace_back(&CWorkerPool::HelperMain, this);
    SetThreadName(m_lThreads.back().native_handle(), threadName);
  }
}

CWorkerPool::~CWorkerPool()
{
  {
    // The flag changes under the lock, so a helper between testing it and falling asleep cannot
    // miss the wake-up.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bStop = true;
  }
  m_Wake.notify_all();
  for (std::thread& thread : m_lThreads)
    thread.join();
}

void CWorkerPool::RunPieces(CTask& task)
{
  for (;;)
  {
    const int index = task.m_iNext.fetch_add(1);
    if (index >= task.m_iCount)
      return;
    try
    {
      (*task.m_pPiece)(index);
    }
    catch (const CFatalErrorUnwind&)
    {
      task.m_bFatal.store(true);
    }
    // Counted after a fatal error too; otherwise the caller would wait for this piece forever.
    task.m_iDone.fetch_add(1);
  }
}

void CWorkerPool::ParallelFor(int count, const std::function<void(int)>& piece)
{
  if (count <= 0)
    return;
  if (m_lThreads.empty() || count == 1)
  {
    for (int i = 0; i < count; ++i)
      piece(i);
    return;
  }
  CTask task;
  task.m_pPiece = &piece;
  task.m_iCount = count;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_lTasks.push_back(&task);
  }
  // Only as many helpers as there are pieces beside the caller's first one.
  const int wake = std::min(count - 1, static_cast<int>(m_lThreads.size()));
  for (int i = 0; i < wake; ++i)
    m_Wake.notify_one();
  RunPieces(task);
  std::unique_lock<std::mutex> lock(m_Lock);
  // Off the list, the task can gain no further helper. Those already inside are counted in
  // m_iUsers, and the wait keeps this stack frame alive until they leave.
  m_lTasks.erase(std::find(m_lTasks.begin(), m_lTasks.end(), &task));
  m_Done.wait(lock, [&task] { return task.m_iUsers == 0 && task.m_iDone.load() == task.m_iCount; });
  if (task.m_bFatal.load())
    throw CFatalErrorUnwind();
}

void CWorkerPool::HelperMain()
{
  std::unique_lock<std::mutex> lock(m_Lock);
  for (;;)
  {
    CTask* task = nullptr;
    m_Wake.wait(lock, [this, &task] {
      if (m_bStop)
        return true;
      // The newest task first: a piece waiting on its own task is then helped.
      for (auto it = m_lTasks.rbegin(); it != m_lTasks.rend(); ++it)
      {
        if ((*it)->m_iNext.load() < (*it)->m_iCount)
        {
          task = *it;
          return true;
        }
      }
      return false;
    });
    if (m_bStop)
      return;
    // Raised under the same lock that found the task, so the caller cannot return between the
    // search and this step.
    ++task->m_iUsers;
    lock.unlock();
    RunPieces(*task);
    lock.lock();
    --task->m_iUsers;
    m_Done.notify_all();
  }
}

namespace
{
std::mutex s_ImagePoolLock;
std::unique_ptr<CWorkerPool> s_upImagePool;
std::unique_ptr<CWorkerPool> s_upBuildPool;

int HelpersFor(int threads)
{
  // hardware_concurrency may return 0, which counts as one thread. Eight threads give seven
  // helpers, because the caller works too.
  if (threads <= 0)
    threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return threads - 1;
}
} // namespace

CWorkerPool& GetImageWorkPool()
{
  std::lock_guard<std::mutex> lock(s_ImagePoolLock);
  if (!s_upImagePool)
    s_upImagePool = std::make_unique<CWorkerPool>(HelpersFor(0));
  return *s_upImagePool;
}

void SetImageWorkThreads(int threads)
{
  std::lock_guard<std::mutex> lock(s_ImagePoolLock);
  const int helpers = HelpersFor(threads);
  if (s_upImagePool && s_upImagePool->GetHelperCount() == helpers)
    return;
  // Joins the old pool's threads before the new pool starts its own.
  s_upImagePool.reset();
  s_upImagePool = std::make_unique<CWorkerPool>(helpers);
}

CWorkerPool* GetBuildPool()
{
  std::lock_guard<std::mutex> lock(s_ImagePoolLock);
  return s_upBuildPool.get();
}

void SetBuildThreads(int threads)
{
  // A write queued beside the loads may still share its work on the pool.
  WaitForBackgroundWrites();
  std::lock_guard<std::mutex> lock(s_ImagePoolLock);
  if (threads <= 1)
  {
    s_upBuildPool.reset();
    return;
  }
  if (s_upBuildPool && s_upBuildPool->GetHelperCount() == threads - 1)
    return;
  s_upBuildPool = std::make_unique<CWorkerPool>(threads - 1, "_BuildJob");
}
