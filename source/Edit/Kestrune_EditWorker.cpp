// STAND-IN: see Kestrune_EditWorker.h.
#include "Edit/Kestrune_EditWorker.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// The levels of the demo build, in the order they are built.
const char* const kDemoLevels[] = {
  "_start_screen",
  "intro_landing",
  "intro_landing_left",
  "intro_landing_upper",
  "intro_landing_right",
  "intro_landing_creepy_cavern",
  "jungle_roots",
  "hub_left_lemur_lane",
  "hub_left_lofty_logo",
  "hub_cliffside_creek",
  "hub_obtainium_outland",
  "hub_soaring_stone",
  "jungle_spikey_stockade",
};

// The editor's template for new levels and the dialogue test level belong
// to the full game's tree; a tree without them has no cache of them to
// build. The start screen is never optional.
bool IsOptionalFinishingLevel(const char* level)
{
  return strcmp(level, "_template_new") == 0 || strcmp(level, "qa_all_dialog") == 0;
}

void EmptyPool(CRenderTargetPool* pool)
{
  if (!pool)
    return;
  RenderLock lock;
  pool->ReleaseAll();
}
} // namespace

const CEdit_Worker::CJob CEdit_Worker::kJobs[] = {
  {"Building Cache", "build_cache", &CEdit_Worker::BuildCache},
  {"Building Cache - Demo", "build_cache_demo", &CEdit_Worker::BuildCacheDemo},
};

CEdit_Worker::~CEdit_Worker() { Join(); }

bool CEdit_Worker::StartJob(const char* name)
{
  const char* wanted = name ? name : "";
  const CJob* job = nullptr;
  for (const CJob& candidate : kJobs)
  {
    if (strcmp(candidate.m_pName, wanted) == 0)
      job = &candidate;
  }
  if (!job)
    return false;
  // The previous run ends before the job it reads is replaced.
  Join();
  m_pJob = job;
  m_lFailures.clear();
  EmptyPool(m_pRenderTargetPool);
  {
    std::lock_guard<std::recursive_mutex> lock(m_ProgressLock);
    m_sTitle = job->m_pTitle;
    m_sMessage.clear();
    m_fProgress = 0.0f;
    m_iStartTime = static_cast<int64_t>(time(nullptr));
  }
  Start("_EditWorker", 0, 0);
  return true;
}

int32_t CEdit_Worker::Run()
{
  const auto start = std::chrono::steady_clock::now();
  if (m_pJob)
    m_pJob->m_pfnRun(*this);
  EmptyPool(m_pRenderTargetPool);
  m_fLastDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 0;
}

void CEdit_Worker::SetProgress(float fraction, const char* message)
{
  LogPrintF("%s (%i%%)", true, message ? message : "", static_cast<int>(std::lround(fraction * 100.0f)));
  std::lock_guard<std::recursive_mutex> lock(m_ProgressLock);
  m_fProgress = fraction;
  m_sMessage = message ? message : "";
}

bool CEdit_Worker::LoadChecked(CEdit_Worker& worker, const char* level)
{
  GetLevelHandler().LoadLevel(level, true, false);
  const CLevel* current = GetGameState().m_spCurrentLevel.get();
  if (current && current->m_sName == level && current->GetLoadState() == kResourceLoaded)
    return true;
  // The loader reported any damage; the build names every level it lacks.
  std::string failure = std::string("Level '") + level + "' did not load";
  if (current && current->m_sName == level && !current->m_sLoadError.empty())
    failure += ": " + current->m_sLoadError;
  worker.m_lFailures.push_back(failure);
  return false;
}

void CEdit_Worker::LoadFinishingLevel(CEdit_Worker& worker, const char* level)
{
  if (IsOptionalFinishingLevel(level) && !LevelExists(level))
  {
    LogPrintF("Level '%s' is not in this data tree: no cache of it to build", true, level);
    return;
  }
  LoadChecked(worker, level);
}

void CEdit_Worker::LoadAndUnload(CEdit_Worker& worker, const char* level)
{
  LoadChecked(worker, level);
  // Levels the loaded one asked for on the loader's queue (a ragdoll art's
  // level, say) would be dropped with it unloaded: they get their caches too.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (g_GameServices.m_pResourceHandler && g_GameServices.m_pResourceHandler->GetQueuedCount() > 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (const std::shared_ptr<CLevel> current = GetGameState().m_spCurrentLevel)
    GetLevelHandler().UnloadLevel(*current);
  g_Renderer.WaitForGpu();
}

bool CEdit_Worker::BeginCacheBuild(CEdit_Worker& worker)
{
  if (g_pKestrune)
    GetKestruneUI().PrecacheResources(g_pKestrune->m_ResourceHandler);
  const CLevel* current = GetGameState().m_spCurrentLevel.get();
  if (!current || !current->m_spMapLevel)
  {
    CKestrune::ShowError("No map available");
    worker.m_lFailures.push_back(std::string("No world map in level '") + (current ? current->m_sName : "") + "'");
    return false;
  }
  worker.m_bBatchJob = true;
  return true;
}

void CEdit_Worker::BuildCache(CEdit_Worker& worker)
{
  if (!BeginCacheBuild(worker))
    return;
  const std::shared_ptr<CLevel> map = GetGameState().m_spCurrentLevel->m_spMapLevel;
  // The names first: loading a level changes the current level and may
  // reload the map's lists.
  std::vector<std::string> names;
  for (CObject* area : map->m_lMapAreas)
    names.push_back(area ? GetMapAreaLevelName(*area) : std::string());
  const size_t count = names.size();
  for (size_t i = 0; i < count; ++i)
  {
    if (names[i].empty())
      continue;
    worker.SetProgress(static_cast<float>(i + 1) / static_cast<float>(count), names[i].c_str());
    LoadAndUnload(worker, names[i].c_str());
  }
  worker.SetProgress(1.0f, "Finishing up");
  for (const char* level : {"_template_new", "qa_all_dialog", "_start_screen"})
    LoadFinishingLevel(worker, level);
  worker.m_bBatchJob = false;
}

void CEdit_Worker::BuildCacheDemo(CEdit_Worker& worker)
{
  if (!BeginCacheBuild(worker))
    return;
  const std::shared_ptr<CLevel> map = GetGameState().m_spCurrentLevel->m_spMapLevel;
  for (const char* level : kDemoLevels)
    LoadAndUnload(worker, level);
  worker.SetProgress(1.0f, "Finishing up");
  for (const char* level : {"_template_new", "_start_screen"})
    LoadFinishingLevel(worker, level);
  worker.m_bBatchJob = false;
}
