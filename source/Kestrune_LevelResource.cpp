// STAND-IN: see Kestrune_LevelResource.h.
#include "Kestrune_LevelResource.h"

#include <climits>
#include <map>
#include <mutex>

#include "Kestrune_LevelKinds.h"
#include "Kestrune_ResourceHandler.h"

namespace
{
std::shared_ptr<CLevel> MakeLevel(int kind)
{
  std::shared_ptr<CLevel> level;
  if (kind == kKindLevelFx)
    level = std::make_shared<CLevel_Fx>();
  else
    level = std::make_shared<CLevel_Kestrune>();
  level->m_iType = kind;
  return level;
}

std::shared_ptr<CLevel> GetLevelOfKind(CKestrune_ResourceHandler* handler, int kind, const char* name, bool loadAtOnce)
{
  if (!handler)
  {
    std::shared_ptr<CLevel> level = MakeLevel(kind);
    level->m_sName = name ? name : "";
    if (loadAtOnce)
      level->LoadNow();
    return level;
  }
  std::shared_ptr<CLevel> level = std::static_pointer_cast<CLevel>(handler->Find(kind, name, 0, false));
  if (!level)
  {
    level = MakeLevel(kind);
    handler->RegisterResource(level.get(), kind, name, 0, loadAtOnce);
    return level;
  }
  if (!loadAtOnce)
    return level;
  if (level->GetLoadState() == kResourceQueued && handler->IsLoaderThread())
  {
    // Only this thread takes levels off the queue, and it must not wait for
    // its own queue: put this one first and take it now, through the queue
    // so that its count stays right.
    level->SetPriority(INT_MIN);
    while (level->GetLoadState() == kResourceQueued && handler->LoadNextQueued())
    {
    }
    return level;
  }
  const int32_t state = level->GetLoadState();
  if (state != kResourceLoaded && state != kResourceFailed && !level->IsLoadingOnThisThread())
    level->WaitUntilLoaded();
  return level;
}

std::mutex& KeptLevelsLock()
{
  static std::mutex s_Lock;
  return s_Lock;
}

std::map<const CKestrune_ResourceHandler*, std::vector<std::shared_ptr<CLevel>>>& KeptLevels()
{
  static std::map<const CKestrune_ResourceHandler*, std::vector<std::shared_ptr<CLevel>>> s_Kept;
  return s_Kept;
}
} // namespace

std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name)
{
  return GetLevelOfKind(handler, kKindLevel, name, true);
}

std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name, bool loadAtOnce)
{
  return GetLevelOfKind(handler, kKindLevel, name, loadAtOnce);
}

std::shared_ptr<CLevel> GetFxLevelResource(CKestrune_ResourceHandler* handler, const char* name)
{
  return GetLevelOfKind(handler, kKindLevelFx, name, true);
}

void GetLoadedLevels(CKestrune_ResourceHandler& handler, std::vector<std::shared_ptr<CLevel>>& out)
{
  out.clear();
  // One buffer per thread, reused: this runs every frame.
  thread_local std::vector<std::shared_ptr<CResourceBase>> s_All;
  handler.GetAllResources(s_All);
  for (std::shared_ptr<CResourceBase>& resource : s_All)
  {
    if (resource && (resource->m_iType == kKindLevel || resource->m_iType == kKindLevelFx))
      out.push_back(std::static_pointer_cast<CLevel>(std::move(resource)));
  }
  // The others are let go here, outside the handler's lock.
  s_All.clear();
}

void InitLoadedLevels(CKestrune_ResourceHandler& handler, const CLevel* excluded)
{
  thread_local std::vector<std::shared_ptr<CLevel>> s_Levels;
  GetLoadedLevels(handler, s_Levels);
  for (const std::shared_ptr<CLevel>& level : s_Levels)
  {
    if (level.get() == excluded || level->GetLoadState() != kResourceLoaded || level->m_iActivityState != kLevelSetUp)
      continue;
    level->Start();
    level->Activate();
  }
  s_Levels.clear();
}

void KeepModifiedLevels(CKestrune_ResourceHandler& handler)
{
  std::vector<std::shared_ptr<CLevel>> levels;
  GetLoadedLevels(handler, levels);
  std::vector<std::shared_ptr<CLevel>> kept;
  for (std::shared_ptr<CLevel>& level : levels)
  {
    if (level->m_iModified != kLevelUnmodified)
      kept.push_back(std::move(level));
  }
  std::vector<std::shared_ptr<CLevel>> previous;
  {
    std::lock_guard<std::mutex> lock(KeptLevelsLock());
    previous.swap(KeptLevels()[&handler]);
    KeptLevels()[&handler] = std::move(kept);
  }
  // Levels no longer kept may unload here, outside the lock.
}

std::vector<std::shared_ptr<CLevel>>& GetKeptModifiedLevels(CKestrune_ResourceHandler& handler)
{
  std::lock_guard<std::mutex> lock(KeptLevelsLock());
  return KeptLevels()[&handler];
}

void DropMapReferences(CKestrune_ResourceHandler& handler, const CLevel& mapLevel)
{
  std::vector<std::shared_ptr<CLevel>> levels;
  GetLoadedLevels(handler, levels);
  std::lock_guard<std::recursive_mutex> lock(handler.GetLock());
  for (const std::shared_ptr<CLevel>& level : levels)
  {
    if (level->m_spMapLevel.get() != &mapLevel)
      continue;
    level->m_spMapLevel.reset();
    level->m_pMapArea = nullptr;
  }
}
