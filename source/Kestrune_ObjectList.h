#pragma once
// STAND-IN for the level's object list until the world core arrives: a
// list searched by id.

#include <cstdint>
#include <vector>

#include "Objects/Kestrune_Object.h"

class CObjectList
{
public:
  // A linear search; the quiet flag keeps a miss out of the log.
  CObject* FindById(int32_t id, bool quiet) const
  {
    (void)quiet;
    for (CObject* object : m_lObjects)
    {
      if (object->m_iId == id)
        return object;
    }
    return nullptr;
  }

  std::vector<CObject*> m_lObjects; // not owned
};
