#pragma once
// A small pool of threads that share out the pieces of one task (a
// picture's bands of block rows and its mip chain). The calling thread works
// on its own task too and returns once every piece is done. Each piece
// writes only its own part of the output, so the result is the same bytes
// whatever the number of threads. A piece may start a task of its own: the
// thread that started it works on it and others help when idle.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Vantro/BuildThreads.h"

class CWorkerPool
{
public:
  // helpers: threads beside the caller; 0 does every piece on the caller.
  explicit CWorkerPool(int helpers, const char* threadName = "_ImageWork");
  ~CWorkerPool();
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  // Calls piece(i) for every i in [0, count), then returns. A piece that
  // ends on a fatal error leaves the others to finish; then the caller
  // unwinds with it (a helper thread cannot).
  void ParallelFor(int count, const std::function<void(int)>& piece);

  int GetHelperCount() const { return static_cast<int>(m_lThreads.size()); }

private:
  struct CTask;
  void HelperMain();
  static void RunPieces(CTask& task);

  std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::condition_variable m_Done;
  std::vector<CTask*> m_lTasks;
  bool m_bStop = false;
  std::vector<std::thread> m_lThreads;
};


// The pool that a cache build on several threads shares its whole jobs out
// on (its levels, and the resource builds of each level's set-up), so that
// every job, nested or not, shares the same threads; null until started.
CWorkerPool* GetBuildPool();
// threads: how many threads share the build's jobs, the caller included;
// 1 or less stops the pool. Only while no build job runs.
void SetBuildThreads(int threads);

// The pool of the image work (block compression beside the mip chain): one
// helper per core beside the caller until set otherwise.
CWorkerPool& GetImageWorkPool();
// threads: how many threads do the image work, the caller included; 0 or
// less gives one per core. Only while no image work runs.
void SetImageWorkThreads(int threads);
