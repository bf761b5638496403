#include "Edit/Kestrune_EditWorker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Edit/Kestrune_EditExport.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_Buttons.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr const char kWorkerThreadName[] = "_EditWorker";
constexpr const char kFinishingUp[] = "Finishing up";
constexpr uint32_t kBootSplashFlags = 512;
// Families of the controller glyphs, loaded in this order before the one in use.
constexpr int32_t kGlyphFamilies[] = {15, 16, 1, 18};
constexpr float kBarWidth = 400.0f;
constexpr float kBarHeight = 20.0f;
constexpr Color32 kBarDoneColour = 0xffa0a0a0u;
constexpr Color32 kBarLeftColour = 0xff101010u;
constexpr Color32 kTextColour = 0xffffffffu;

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

const char* const kLanguages[] = {"en", "fr", "it", "de", "es", "ru", "ja", "zh", "ko"};
const char* const kFinishButtonImages[] = {"edit/button_save", "edit/button_discard", "edit/colorpicker_eyedropper"};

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

// The current level when it is the named one and loaded whole.
CLevel* LoadedCurrent(const char* level)
{
  CLevel* current = GetGameState().m_spCurrentLevel.get();
  if (current && current->m_sName == level && current->GetLoadState() == kResourceLoaded)
    return current;
  return nullptr;
}

// Loads the level, which stays current; false (a failure) when it does not load.
bool LoadChecked(CEdit_Worker& worker, const char* level)
{
  GetLevelHandler().LoadLevel(level, true, false);
  if (LoadedCurrent(level))
    return true;
  // The loader reported any damage; the build names every level it lacks.
  std::string failure = std::string("Level '") + level + "' did not load";
  const CLevel* current = GetGameState().m_spCurrentLevel.get();
  if (current && current->m_sName == level && !current->m_sLoadError.empty())
    failure += ": " + current->m_sLoadError;
  worker.m_lFailures.push_back(failure);
  return false;
}

void LoadFinishingLevel(CEdit_Worker& worker, const char* level)
{
  if (IsOptionalFinishingLevel(level) && !LevelExists(level))
  {
    LogPrintF("Level '%s' is not in this data tree: no cache of it to build", true, level);
    return;
  }
  LoadChecked(worker, level);
}

// Loading a level writes every processed cache it lacks; then it goes again.
void LoadAndUnload(CEdit_Worker& worker, const char* level)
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

// The shared preamble of the cache builds: what the game's screens cache,
// then the world map. False (with "No map available") without one.
bool BeginCacheBuild(CEdit_Worker& worker)
{
  CKestrune* game = g_pKestrune;
  PrecacheCacheBuildPictures();
  if (game)
  {
    // The prompts' glyph table is the main thread's, which draws only the
    // progress while a job runs. No render lock here: a glyph queued on the
    // loader would wait for a loader that waits for the lock.
    CKestrune_RenderResources& resources = GetRenderResources();
    const int32_t remembered = resources.m_iGlyphFamily;
    for (int32_t family : kGlyphFamilies)
      resources.SetControllerGlyphs(game->m_ResourceHandler, family);
    resources.SetControllerGlyphs(game->m_ResourceHandler, remembered);
  }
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

// Steps 3 to 5 of the finish: the editor's dialog buttons and every language's texts.
void FinishCacheBuild(CEdit_Worker& worker)
{
  // Each image loads and uploads under its own render lock.
  for (const char* image : kFinishButtonImages)
    CUI_ImageButton button(CIntPoint{0, 0}, image, 0);
  if (CKestrune* game = g_pKestrune)
  {
    // The languages swap the dialog fonts only: the progress draws with the
    // menus font. A build started from the editor's menu goes on in the
    // language it found, English when none was loaded.
    const std::string inUse = game->m_Localization.m_sLanguage;
    for (const char* language : kLanguages)
      game->m_Localization.LoadLanguage(language);
    game->m_Localization.LoadLanguage(inUse.empty() ? "en" : inUse.c_str());
  }
  worker.m_bBatchJob = false;
}

// Loads every named level at once on a pool of the build's threads, this
// one included, so that their caches (pictures, lightmaps, effects, meshes)
// are made side by side; a level shared by two waits for the first. Each
// cache is a file of its own with the same bytes whichever thread makes it.
// The walk that follows finds them loaded; held keeps them until it has.
void PrefetchLevels(const std::vector<std::string>& names, std::vector<std::shared_ptr<CLevel>>& held)
{
  held.assign(names.size(), nullptr);
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  CWorkerPool* pool = GetBuildPool();
  if (!handler || !pool || names.size() < 2)
    return;
  pool->ParallelFor(static_cast<int>(names.size()), [&](int i) {
    if (!names[i].empty() && LevelExists(names[i].c_str()))
      held[i] = GetLevelResource(handler, names[i].c_str(), true);
  });
}

void BuildCache(CEdit_Worker& worker)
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
  std::vector<std::shared_ptr<CLevel>> held;
  PrefetchLevels(names, held);
  for (size_t i = 0; i < count; ++i)
  {
    if (names[i].empty())
      continue;
    worker.SetProgress(static_cast<float>(i + 1) / static_cast<float>(count), names[i].c_str());
    LoadAndUnload(worker, names[i].c_str());
    held[i].reset();
  }
  worker.SetProgress(1.0f, kFinishingUp);
  for (const char* level : {"_template_new", "qa_all_dialog", "_start_screen"})
    LoadFinishingLevel(worker, level);
  FinishCacheBuild(worker);
}

void BuildCacheDemo(CEdit_Worker& worker)
{
  if (!BeginCacheBuild(worker))
    return;
  const std::shared_ptr<CLevel> map = GetGameState().m_spCurrentLevel->m_spMapLevel;
  const std::vector<std::string> names(std::begin(kDemoLevels), std::end(kDemoLevels));
  std::vector<std::shared_ptr<CLevel>> held;
  PrefetchLevels(names, held);
  for (size_t i = 0; i < names.size(); ++i)
  {
    LoadAndUnload(worker, names[i].c_str());
    held[i].reset();
  }
  worker.SetProgress(1.0f, kFinishingUp);
  for (const char* level : {"_template_new", "_start_screen"})
    LoadFinishingLevel(worker, level);
  FinishCacheBuild(worker);
}

void RebuildCache(CEdit_Worker& worker)
{
  // The tree's removal keeps its top folder; the rebuild wants it gone too.
  if (FileRemoveTree("processed/"))
  {
    char mapped[256];
    Sys_RemoveDirectory(FileMapPath(mapped, "processed"));
  }
  else
    LogPrintF("Could not remove everything in processed/", true);
  BuildCache(worker);
}

void ResaveAll(CEdit_Worker& worker)
{
  worker.m_bBatchJob = true;
  std::vector<std::string> names;
  FileListDirectories("data/levels/", names);
  worker.ResaveLevels(names);
  worker.m_bBatchJob = false;
}

void ResaveMap(CEdit_Worker& worker)
{
  const CLevel* current = GetGameState().m_spCurrentLevel.get();
  if (!current || !current->m_spMapLevel)
    return;
  const std::shared_ptr<CLevel> map = current->m_spMapLevel;
  std::vector<std::string> names;
  for (CObject* area : map->m_lMapAreas)
  {
    if (area && !GetMapAreaLevelName(*area).empty())
      names.push_back(GetMapAreaLevelName(*area));
  }
  worker.m_bBatchJob = true;
  worker.ResaveLevels(names);
  worker.m_bBatchJob = false;
}

void SwitchDeferredCompression(CEdit_Worker&)
{
  CKestrune* game = g_pKestrune;
  if (!game)
    return;
  const bool defer = !game->m_Config.m_bDeferTextureCompression;
  game->m_Config.m_bDeferTextureCompression = defer;
  g_Renderer.m_bDeferTextureCompression = defer;
  game->SaveConfig(true);
  if (defer)
    return;
  // The images loaded while deferring get their compressed textures now;
  // each upload takes the render lock itself (taking it around the handler's
  // own lock would turn the loader's order of the two round).
  game->m_ResourceHandler.ReloadImages();
}

void ExportX2(CEdit_Worker& worker) { ExportLevel(worker, false, 2.0f, false); }
void ExportX1(CEdit_Worker& worker) { ExportLevel(worker, false, 1.0f, false); }
void ExportNearbyX2(CEdit_Worker& worker) { ExportLevel(worker, true, 2.0f, false); }
void ExportNearbyX1(CEdit_Worker& worker) { ExportLevel(worker, true, 1.0f, false); }
void ExportGfx(CEdit_Worker& worker) { ExportLevel(worker, false, 1.0f, true); }
void ExportMapJob(CEdit_Worker& worker) { ExportMap(worker); }

void DrawCentredLine(CFontBase* font, std::vector<CImageD3D*>& targets, const std::string& text, float x, float y)
{
  if (font && !text.empty())
    font->DrawLines(targets, text.c_str(), CVector2{x, y}, kTextColour);
}
} // namespace

void PrecacheCacheBuildPictures()
{
  if (CKestrune* game = g_pKestrune)
  {
    GetKestruneUI().PrecacheResources(game->m_ResourceHandler);
    // A tree without the splash is not the build's failure: quiet.
    GetImageResource(game->m_ResourceHandler, "splash/splash_boot", kBootSplashFlags | kImageLoadQuiet);
  }
  PreloadBallSkins();
}

CEdit_Worker::~CEdit_Worker() { Join(); }

void CEdit_Worker::InitJobs()
{
  // Filled once: a running job points into the table.
  if (!m_lJobs.empty())
    return;
  m_lJobs.push_back({"Exporting PNGs, Double Size", "export_x2", &ExportX2});
  m_lJobs.push_back({"Exporting PNGs, Single Size", "export_x1", &ExportX1});
  m_lJobs.push_back({"Exporting Nearby PNGs, Double Size", "export_nearby_x2", &ExportNearbyX2});
  m_lJobs.push_back({"Exporting Nearby PNGs, Single Size", "export_nearby_x1", &ExportNearbyX1});
  m_lJobs.push_back({"Exporting Gfx", "export_gfx", &ExportGfx});
  m_lJobs.push_back({"Resaving All Levels", "resave_all", &ResaveAll});
  m_lJobs.push_back({"Resaving All Map Levels", "resave_map", &ResaveMap});
  m_lJobs.push_back({"Exporting Map PNGs", "export_map", &ExportMapJob});
  m_lJobs.push_back({"Exporting Map PNGs", "export_map_max", &ExportMapJob});
  m_lJobs.push_back({"Building Cache", "build_cache", &BuildCache});
  m_lJobs.push_back({"Building Cache - Demo", "build_cache_demo", &BuildCacheDemo});
  m_lJobs.push_back({"Rebuilding Cache", "build_cache_redo", &RebuildCache});
  m_lJobs.push_back({"Compiling Textures", "defertexturecompression", &SwitchDeferredCompression});
}

bool CEdit_Worker::StartJob(const char* name)
{
  const char* wanted = name ? name : "";
  const CJob* job = nullptr;
  for (const CJob& candidate : m_lJobs)
  {
    if (candidate.m_sName == wanted)
    {
      job = &candidate;
      break;
    }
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
    m_sTitle = job->m_sTitle;
    m_sMessage.clear();
    m_fProgress = 0.0f;
    m_iStartTime = static_cast<int64_t>(time(nullptr));
  }
  Start(kWorkerThreadName, 0, 0);
  return true;
}

int32_t CEdit_Worker::Run()
{
  const auto start = std::chrono::steady_clock::now();
  if (m_pJob && m_pJob->m_pfnRun)
    m_pJob->m_pfnRun(*this);
  EmptyPool(m_pRenderTargetPool);
  m_fLastDuration = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  return 0;
}

void CEdit_Worker::SetProgress(float fraction, const char* message)
{
  LogPrintF("%s (%i%%)", true, message ? message : "", static_cast<int>(std::lround(fraction * 100.0f)));
  std::lock_guard<std::recursive_mutex> lock(m_ProgressLock);
  m_fProgress = fraction;
  m_sMessage = message ? message : "";
}

void CEdit_Worker::ResaveLevels(const std::vector<std::string>& names)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  const size_t count = names.size();
  for (size_t k = 0; k < count; ++k)
  {
    const char* name = names[k].c_str();
    SetProgress(static_cast<float>(k + 1) / static_cast<float>(count), name);
    GetLevelHandler().LoadLevel(name, true, false);
    // A level that did not load whole would be saved as what little was
    // read of it: its file stays as it is.
    if (CLevel* level = LoadedCurrent(name))
      level->Save(true);
    else
      LogPrintF("Level '%s' did not load: not saved", true, name);
    if (handler)
      handler->SaveModifiedLevels();
  }
}

void CEdit_Worker::RenderProgress(std::vector<CImageD3D*>& targets)
{
  float progress;
  std::string title, message;
  int64_t start;
  {
    std::lock_guard<std::recursive_mutex> lock(m_ProgressLock);
    progress = m_fProgress;
    title = m_sTitle;
    message = m_sMessage;
    start = m_iStartTime;
  }
  const int64_t now = static_cast<int64_t>(time(nullptr));

  float width = static_cast<float>(g_GameServices.m_iDisplayWidth);
  float height = static_cast<float>(g_GameServices.m_iDisplayHeight);
  if (const CImageD3D* target = GetCurrentRenderTarget())
  {
    width = static_cast<float>(target->m_iWidth);
    height = static_cast<float>(target->m_iHeight);
  }
  const float cx = std::floor(width * 0.5f);
  const float cy = std::floor(height * 0.5f);
  CFontBase* font = m_pFont ? m_pFont : (g_pKestrune ? g_pKestrune->m_pDefaultFont : nullptr);
  const float lineHeight = font ? static_cast<float>(font->m_iLineHeight) : 0.0f;

  DrawCentredLine(font, targets, title, cx, cy - (lineHeight + 20.0f));
  DrawCentredLine(font, targets, message, cx, cy + 20.0f);

  const float clamped = std::fmin(std::fmax(progress, 0.0f), 1.0f);
  const float left = cx - kBarWidth * 0.5f;
  const float split = left + clamped * kBarWidth;
  const float top = cy - kBarHeight * 0.5f;
  if (split > left)
    FillRect(targets, CRectF{left, top, split, top + kBarHeight}, CDrawParams(DrawMode_Alpha, kBarDoneColour));
  if (split < cx + kBarWidth * 0.5f)
    FillRect(targets, CRectF{split, top, cx + kBarWidth * 0.5f, top + kBarHeight},
             CDrawParams(DrawMode_Alpha, kBarLeftColour));

  if (font)
  {
    const int64_t elapsed = now > start ? now - start : 0;
    char text[32];
    snprintf(text, sizeof(text), "%i:%.2i", static_cast<int>(elapsed / 60), static_cast<int>(elapsed % 60));
    font->DrawText(targets, text, CVector2{cx + 210.0f, cy - lineHeight * 0.5f}, kTextColour, 0.0f, 1.0f);
  }
}
