#pragma once
// STAND-IN for the level's object list until the level kinds arrive: a
// list searched by id.

#include <cstdint>
#include <vector>

#include "Objects/Kestrune_Object.h"
#include "Vantro/Log.h"

class CObjectList
{
public:
  // A linear search; a miss reports an assertion unless quiet.
  CObject* FindById(int32_t id, bool quiet) const
  {
    for (CObject* object : m_lObjects)
    {
      if (object->m_iId == id)
        return object;
    }
    if (!quiet)
      ReportAssert(__FILE__, __LINE__);
    return nullptr;
  }

  std::vector<CObject*> m_lObjects; // not owned
};
