#include "UI/Kestrune_UI.h"

#include "Objects/Kestrune_ObjectScript.h"

bool CKestrune_UI::PressWaitButton(int32_t value)
{
  CObject_Script* script = m_pWaitingScript;
  if (!script)
    return false;
  // Forgotten first: the resumed script may wait for a button again.
  m_pWaitingScript = nullptr;
  script->Resume(value);
  return true;
}
