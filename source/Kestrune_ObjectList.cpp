// Lookups of a level's objects by id and of an object's group.
#include "Kestrune_ObjectList.h"

#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Log.h"

CObject* FindObjectInList(const std::vector<std::shared_ptr<CObject>>& objects, int32_t id, bool quiet)
{
  for (const std::shared_ptr<CObject>& object : objects)
  {
    if (object->m_iId == id)
      return object.get();
  }
  if (!quiet)
    ReportAssert(__FILE__, __LINE__);
  return nullptr;
}

CObject* CGroupable::FindGroup(const CGroupable& groupable, const CLevel& level)
{
  if (groupable.m_iGroupId <= 0)
    return nullptr;
  return level.FindById(groupable.m_iGroupId, false);
}
