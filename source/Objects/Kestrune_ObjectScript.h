#pragma once
// STAND-IN for the script kind's coroutine (kind 77 "logic_script"; the
// scripting subsystem replaces it): a script suspended by a game-state call
// is resumed with a result. There is no Lua behind it yet: a resume is only
// recorded, and the kind table does not make this class.

#include <cstdint>

#include "Objects/Kestrune_Object.h"

class CObject_Script : public CObject
{
public:
  virtual void Resume(int32_t result)
  {
    ++m_iResumes;
    m_iLastResult = result;
  }

  int32_t m_iResumes = 0;
  int32_t m_iLastResult = 0;
};
