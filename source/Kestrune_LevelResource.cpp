// STAND-IN: see Kestrune_LevelResource.h.
#include "Kestrune_LevelResource.h"

#include <climits>

#include "Kestrune_LevelKinds.h"
#include "Kestrune_ResourceHandler.h"

std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name)
{
  if (!handler)
  {
    std::shared_ptr<CLevel> level = std::make_shared<CLevel_Kestrune>();
    level->m_iType = kKindLevel;
    level->m_sName = name ? name : "";
    level->LoadNow();
    return level;
  }
  std::shared_ptr<CLevel> level = std::static_pointer_cast<CLevel>(handler->Find(kKindLevel, name, 0, false));
  if (!level)
  {
    level = std::make_shared<CLevel_Kestrune>();
    handler->RegisterResource(level.get(), kKindLevel, name, 0, true);
    return level;
  }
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
