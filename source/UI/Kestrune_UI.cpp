#include "UI/Kestrune_UI.h"

#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_PauseMenu.h"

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

void CKestrune_UI::EndDialog()
{
  m_iDialogueState = 0;
  m_pDialogScript = nullptr;
  m_Dialog.End();
}

bool CKestrune_UI::HandleScreenButtons(bool use, bool back, bool left, bool right)
{
  if (GetScriptMenu().HandleButtons(use, back, left, right))
    return true;
  if (GetCredits().HandleButtons(use || back))
    return true;
  if (m_iDialogueState == 0)
    return false;
  if (left || right)
    return m_Dialog.PressSide(left);
  if (use || back)
    return m_Dialog.PressUse();
  return false;
}
