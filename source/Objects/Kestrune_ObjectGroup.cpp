// STAND-IN: see Kestrune_ObjectGroup.h.
#include "Objects/Kestrune_ObjectGroup.h"

#include "Kestrune_Level.h"

void CObject_Group::Create()
{
  m_lMembers.clear();
  if (!m_pLevel)
    return;
  for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
  {
    CGroupable* groupable = object->GetGroupable();
    if (groupable && groupable->m_iGroupId > 0 && groupable->m_iGroupId == m_iId)
      m_lMembers.push_back(object.get());
  }
}
