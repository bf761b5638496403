#pragma once
// The editor's worker: the thread "_EditWorker" that runs one named batch
// job at a time (resaves, exports, cache builds, deferred texture
// compression) while the main thread keeps drawing its progress.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Vantro/Thread.h"

class CFontBase;
class CImageD3D;
class CRenderTargetPool;

class CEdit_Worker : public CThread
{
public:
  struct CJob
  {
    std::string m_sTitle;
    std::string m_sName;
    void (*m_pfnRun)(CEdit_Worker& worker) = nullptr;
  };

  ~CEdit_Worker() override;
  int32_t Run() override;

  // Appends the thirteen jobs in menu order, once: later calls keep the
  // table (a running job points into it).
  void InitJobs();
  // False for a name no job has (names are case-sensitive; null matches an
  // empty name); otherwise waits for a running job to end and starts this one.
  bool StartJob(const char* name);
  // Logs "%s (%i%%)" and keeps the fraction and message for the progress.
  void SetProgress(float fraction, const char* message);
  // Main thread: the title, message, bar and elapsed time at the middle of
  // the current render target.
  void RenderProgress(std::vector<CImageD3D*>& targets);

  // The resave step over a list of level names: progress k / n, load, save
  // with thumbnails, save every other modified level.
  void ResaveLevels(const std::vector<std::string>& names);

  std::vector<CJob> m_lJobs;
  const CJob* m_pJob = nullptr;
  float m_fLastDuration = 0.0f; // seconds

  std::recursive_mutex m_ProgressLock;
  float m_fProgress = 0.0f;
  std::string m_sTitle;
  std::string m_sMessage;
  int64_t m_iStartTime = 0; // wall clock, seconds

  // The font of the progress text (not owned); the application's when null.
  CFontBase* m_pFont = nullptr;
  // Emptied under the render lock before and after every job (not owned).
  CRenderTargetPool* m_pRenderTargetPool = nullptr;
  // The editor's batch-job flag: set while a cache build or a resave runs;
  // error reports are then logged, never shown in a box.
  std::atomic<bool> m_bBatchJob{false};
  // What the last job could not build (a missing world map, each level that
  // did not load, with why), emptied when a job starts; read once the job has
  // ended. The command line's cache builds end with exit code 1 on any.
  std::vector<std::string> m_lFailures;
};

// What the game's screens cache that no level reads (the screens' pictures,
// the splash, the ball skins): the cache builds' first step, which a build
// on several threads also takes beside its level loads.
void PrecacheCacheBuildPictures();
