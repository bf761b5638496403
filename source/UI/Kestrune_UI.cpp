#include "UI/Kestrune_UI.h"

#include <algorithm>

#include "Kestrune_GameServices.h"
#include "Objects/Kestrune_ObjectPolisher.h"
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

// The telescope view.

bool CKestrune_UI::UpdateTelescopeView(int32_t tick)
{
  auto* telescope = dynamic_cast<CObject_Special_Telescope*>(m_pActiveTelescope);
  if (!telescope)
  {
    g_GameServices.m_fTelescopeViewBlend = 0.0f;
    return false;
  }
  float alpha = telescope->GetViewBlend();
  if (alpha >= 1.0f && m_iMode == UiMode_Telescope)
  {
    m_TelescopeFade.Restart(tick, kFixedOne, kTelescopeFadeTicks);
    alpha = 1.0f - static_cast<float>(m_TelescopeFade.GetValue(tick)) / static_cast<float>(kFixedOne);
  }
  else if (alpha <= 0.0f && m_iMode != UiMode_Telescope)
  {
    DropTelescopeView();
    g_GameServices.m_fTelescopeViewBlend = 0.0f;
    return false;
  }
  m_fTelescopeAlpha = std::clamp((alpha - 0.2f) * 9.999999f, 0.0f, 1.0f);
  g_GameServices.m_fTelescopeViewBlend = m_fTelescopeAlpha;
  return true;
}

void CKestrune_UI::EndTelescopeView(void* context)
{
  auto* ui = static_cast<CKestrune_UI*>(context);
  if (!ui)
    return;
  ui->m_iMode = UiMode_Normal;
  if (ui->m_pActiveTelescope)
    ui->m_pActiveTelescope->OnUsePress();
  ui->m_SystemButtons.Clear();
}

void CKestrune_UI::DropTelescopeView()
{
  m_pActiveTelescope = nullptr;
  m_TelescopeRect = CFloatRect{0.0f, 0.0f, 0.0f, 0.0f};
  // The render target goes with the view: a new use makes a new one.
  m_spTelescopeImage.reset();
  m_fTelescopeAlpha = 0.0f;
  m_TelescopeFade.Set(0);
}
