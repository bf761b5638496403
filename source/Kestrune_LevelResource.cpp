#include "Kestrune_LevelResource.h"

#include <climits>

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
  // Looked up without waiting: waiting is decided below, where the loader
  // thread is told apart.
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
} // namespace

std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name)
{
  return GetLevelOfKind(handler, kKindLevel, name, true);
}

std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name, bool loadAtOnce)
{
  return GetLevelOfKind(handler, kKindLevel, name, loadAtOnce);
}

std::shared_ptr<CLevel> GetLevelFxResource(CKestrune_ResourceHandler* handler, const char* name)
{
  return GetLevelOfKind(handler, kKindLevelFx, name, true);
}
