#pragma once
// The editor's worker: the thread "_EditWorker" that runs one named batch
// job at a time while the main thread keeps drawing.
//
// STAND-IN until the level editor arrives (it replaces this file): only the
// cache-build jobs "build_cache" and "build_cache_demo" that the command line
// runs, loading the levels of the world map (or the demo's list) and the
// finishing levels, each through the level handler, so that
// the resource system writes every processed cache they lack. Not done yet:
// the other jobs, the preamble's UI precache, boot splash, button glyphs and
// ball skins, the image buttons and the language texts of the finish, and
// drawing the progress.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Vantro/Thread.h"

class CFontBase;
class CRenderTargetPool;

class CEdit_Worker : public CThread
{
public:
  ~CEdit_Worker() override;

  // False for a name no job has (names are case-sensitive); otherwise waits
  // for a running job to end and starts this one on the thread.
  bool StartJob(const char* name);
  int32_t Run() override;
  // Logs "%s (%i%%)" and keeps the fraction and message for the progress.
  void SetProgress(float fraction, const char* message);

  // The menus font of the progress text (not owned).
  CFontBase* m_pFont = nullptr;
  // Emptied under the render lock before and after every job (not owned).
  CRenderTargetPool* m_pRenderTargetPool = nullptr;
  // The editor's batch-job flag: set while a cache build loads its levels.
  bool m_bBatchJob = false;
  // What the last job could not build (a missing world map, each level
  // that did not load, with why), emptied when a job starts; read once the
  // job has ended.
  std::vector<std::string> m_lFailures;

  std::recursive_mutex m_ProgressLock;
  std::string m_sTitle;
  std::string m_sMessage;
  float m_fProgress = 0.0f;
  int64_t m_iStartTime = 0; // wall clock, seconds
  double m_fLastDuration = 0.0; // seconds

private:
  struct CJob
  {
    const char* m_pTitle;
    const char* m_pName;
    void (*m_pfnRun)(CEdit_Worker& worker);
  };
  const CJob* m_pJob = nullptr;

  static void BuildCache(CEdit_Worker& worker);
  static void BuildCacheDemo(CEdit_Worker& worker);
  // The shared preamble: false (with "No map available") without a world map.
  static bool BeginCacheBuild(CEdit_Worker& worker);
  // Loads the level and lets it go; a level that does not load is a failure.
  static void LoadAndUnload(CEdit_Worker& worker, const char* level);
  // Loads the level, which stays current; false (a failure) when it does not load.
  static bool LoadChecked(CEdit_Worker& worker, const char* level);
  // A finishing level: "_template_new" and "qa_all_dialog" are skipped
  // where the tree has none; otherwise as LoadChecked.
  static void LoadFinishingLevel(CEdit_Worker& worker, const char* level);
  static const CJob kJobs[];
};
