#include "Kestrune_ResourceHandler.h"

#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Vantro/Log.h"
#include "Vantro/Utils.h"

namespace
{
// Indexed by kind; two names hold a blank.
constexpr const char* kKindNames[kKestruneResourceKinds] = {
  "image",  "anim_object",     "packed_image", "level", "level_fx",  "gfx_mapping", "gfx_item_group", "shader",
  "fx system", "dynamics system", "string_table", "json", "font_tt", "renderstrip_vt", "renderstrip_vtt",
};

// Starting the loaded levels is logged when it takes longer than this.
constexpr int64_t kInitLevelsLogMs = 10;

std::shared_ptr<CLevel> AsLevel(std::shared_ptr<CResourceBase> resource)
{
  return std::static_pointer_cast<CLevel>(std::move(resource));
}
} // namespace

const char* GetResourceKindName(int kind)
{
  if (kind < 0 || kind >= kKestruneResourceKinds)
    return "";
  return kKindNames[kind];
}

bool HasUnsavedEdits(const CLevel& level) { return level.m_iModified != kLevelUnmodified; }

CKestrune_ResourceHandler::~CKestrune_ResourceHandler()
{
  m_lModifiedLevels.clear();
  Join();
}

void CKestrune_ResourceHandler::InitTypeLists() { m_lTypeLists.resize(kKestruneResourceKinds); }

void CKestrune_ResourceHandler::OnLoadFailed(CResourceBase* resource, int type)
{
  if (type == kKindLevel || type == kKindGfxMapping || type == kKindRenderStripVT || type == kKindRenderStripVTT)
    return;
  if (type == kKindImage && resource && (resource->m_uLoadFlags & kImageLoadQuiet) != 0)
    return;
  CKestrune::ShowError("Failed to load %s '%s'", GetResourceKindName(type), resource ? resource->m_sName.c_str() : "");
}

void CKestrune_ResourceHandler::CollectLive(int kind, std::vector<std::shared_ptr<CResourceBase>>& out)
{
  std::lock_guard<std::recursive_mutex> lock(GetLock());
  if (kind >= static_cast<int>(m_lTypeLists.size()))
    return;
  for (const CEntry& entry : m_lTypeLists[kind])
  {
    if (std::shared_ptr<CResourceBase> resource = entry.m_wpResource.lock())
      out.push_back(std::move(resource));
  }
}

void CKestrune_ResourceHandler::KeepModifiedLevels()
{
  std::vector<std::shared_ptr<CLevel>> previous;
  previous.swap(m_lModifiedLevels);
  std::vector<std::shared_ptr<CResourceBase>> levels;
  CollectLive(kKindLevel, levels);
  for (std::shared_ptr<CResourceBase>& resource : levels)
  {
    std::shared_ptr<CLevel> level = AsLevel(std::move(resource));
    if (HasUnsavedEdits(*level))
      m_lModifiedLevels.push_back(std::move(level));
  }
  // Only now may a level that is no longer kept unload: outside the lock.
  levels.clear();
  previous.clear();
}

void CKestrune_ResourceHandler::ReleaseMapLevel(const CLevel& mapLevel)
{
  std::lock_guard<std::recursive_mutex> lock(GetLock());
  for (;;)
  {
    // Found first and changed after: letting go of a reference may unload
    // a level and change the list being walked.
    std::shared_ptr<CLevel> user;
    if (kKindLevel < static_cast<int>(m_lTypeLists.size()))
    {
      for (const CEntry& entry : m_lTypeLists[kKindLevel])
      {
        std::shared_ptr<CResourceBase> resource = entry.m_wpResource.lock();
        if (resource && AsLevel(resource)->m_spMapLevel.get() == &mapLevel)
        {
          user = AsLevel(std::move(resource));
          break;
        }
      }
    }
    if (!user)
      return;
    user->m_spMapLevel.reset();
    user->m_pMapArea = nullptr;
    CGameState& state = GetGameState();
    state.m_pLastMapLevel = nullptr;
    state.m_pMapClipBackground = nullptr;
    state.m_pMapBackground = nullptr;
    state.m_pMapTop = nullptr;
    state.m_pMapClouds = nullptr;
  }
}

void CKestrune_ResourceHandler::GetLoadedLevels(std::vector<std::shared_ptr<CLevel>>& out)
{
  out.clear();
  // One buffer per thread, reused: the frame asks every time.
  thread_local std::vector<std::shared_ptr<CResourceBase>> s_Live;
  {
    std::lock_guard<std::recursive_mutex> lock(GetLock());
    CollectLive(kKindLevel, s_Live);
    CollectLive(kKindLevelFx, s_Live);
  }
  for (std::shared_ptr<CResourceBase>& resource : s_Live)
    out.push_back(AsLevel(std::move(resource)));
  s_Live.clear();
}

void CKestrune_ResourceHandler::InitLoadedLevels(const CLevel* excluded)
{
  CStopwatch watch;
  watch.Start();
  // Started from a copy, without the lock: a level's start may wait for a
  // resource that the loader thread needs the lock to load.
  thread_local std::vector<std::shared_ptr<CResourceBase>> s_Levels;
  CollectLive(kKindLevel, s_Levels);
  for (const std::shared_ptr<CResourceBase>& resource : s_Levels)
  {
    CLevel& level = static_cast<CLevel&>(*resource);
    // A level still loading reaches its set-up state before its load ends.
    if (&level == excluded || level.GetLoadState() != kResourceLoaded)
      continue;
    if (level.m_iActivityState == kLevelSetUp)
      level.Start();
    if (level.m_iActivityState == kLevelStarted)
      level.Activate();
  }
  s_Levels.clear();
  const int64_t ms = watch.ElapsedMs();
  if (ms > kInitLevelsLogMs)
    LogPrintF("%s: %i ms", true, "InitScript/InitEffects", static_cast<int>(ms));
}

std::shared_ptr<CLevel> CKestrune_ResourceHandler::GetModifiedLevel()
{
  const CLevel* current = GetGameState().m_spCurrentLevel.get();
  std::vector<std::shared_ptr<CResourceBase>> levels;
  CollectLive(kKindLevel, levels);
  std::shared_ptr<CLevel> found;
  for (const std::shared_ptr<CResourceBase>& resource : levels)
  {
    std::shared_ptr<CLevel> level = AsLevel(resource);
    if (!HasUnsavedEdits(*level))
      continue;
    if (level.get() != current)
      return level;
    if (!found)
      found = std::move(level);
  }
  return found;
}

bool CKestrune_ResourceHandler::SaveModifiedLevels()
{
  // The levels to save are taken first: a save runs without the lock (it
  // may ask for resources), and a list that changes meanwhile must neither
  // skip a level nor save one twice.
  std::vector<std::shared_ptr<CResourceBase>> levels;
  CollectLive(kKindLevel, levels);
  CollectLive(kKindLevelFx, levels);
  bool saved = true;
  for (const std::shared_ptr<CResourceBase>& resource : levels)
  {
    CLevel& level = static_cast<CLevel&>(*resource);
    if (!HasUnsavedEdits(level))
      continue;
    if (level.Save(true))
      WriteLogText("Saved %s", level.m_sName.c_str());
    else
      saved = false;
  }
  return saved;
}

void CKestrune_ResourceHandler::ReloadImages()
{
  std::lock_guard<std::recursive_mutex> lock(GetLock());
  // Owners are taken first and let go after the walk: a last release
  // unregisters its resource and would shift the list being walked.
  std::vector<std::shared_ptr<CResourceBase>> live;
  for (int kind : {kKindImage, kKindPackedImage, kKindAnimObject})
    CollectLive(kind, live);
  for (const std::shared_ptr<CResourceBase>& resource : live)
    resource->Load();
}
