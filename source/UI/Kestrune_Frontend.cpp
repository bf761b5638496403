// STAND-IN: see Kestrune_Frontend.h.
#include "UI/Kestrune_Frontend.h"

#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

CFrontend::CFrontend() : m_upBodyFont(std::make_unique<CFont1252>()), m_upMenusFont(std::make_unique<CFont1252>()) {}

void CFrontend::DrawBootSplash(std::vector<CImageD3D*>&) { ClearRenderTarget(0xFF000000u); }

void CFrontend::DrawBusyIcon(std::vector<CImageD3D*>& scratch, Color32 colour, int32_t frame, int32_t width,
                             int32_t height)
{
  constexpr int32_t kCells = 47;
  const float s = static_cast<float>(height) / 1080.0f;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (m_SaveHudWembo.IsCreated() && m_SaveHudWembo.m_iWidth > 0 && m_SaveHudWembo.m_iHeight > 0)
  {
    // A picture narrower than the strip is one cell.
    const int32_t cells = m_SaveHudWembo.m_iWidth >= kCells * m_SaveHudWembo.m_iHeight / 2 ? kCells : 1;
    DrawImageCell(scratch, CVector2{w - 165.0f * s, h - 182.0f * s}, CDrawParams(DrawMode_Alpha, colour, &m_SaveHudWembo),
                  CVector2{s, s}, ((frame % cells) + cells) % cells, cells, 1);
  }
  if (m_SaveHudBall.IsCreated() && m_SaveHudBall.m_iWidth > 0)
    DrawImage(scratch, CVector2{w - 169.0f * s, h - 128.0f * s}, CDrawParams(DrawMode_Alpha, colour, &m_SaveHudBall),
              CVector2{s * 0.5f, s * 0.5f}, 0.0f);
}

#include <algorithm>
#include <cmath>

#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Vantro/Log.h"
#include "Vantro/StringTable.h"

CCreditsScreen& GetCredits()
{
  static CCreditsScreen s_Credits;
  return s_Credits;
}

void CCreditsScreen::Start(float speed, bool skippable, CObject_Script* script)
{
  m_lLines.clear();
  CStringTable table;
  if (table.Load("data/text/credits.strings", ';'))
  {
    for (const CStringTable::CEntry& entry : table.m_lEntries)
      m_lLines.push_back(entry.m_sValue.empty() ? entry.m_sName : entry.m_sValue);
  }
  else
    LogPrintF("Credits: no text table 'text/credits'", 0);
  // A speed of 0 or less, or none, would never end.
  m_fSpeed = std::isfinite(speed) && speed > 0.01f ? speed : 1.0f;
  m_bSkippable = skippable;
  m_bRunning = true;
  m_iStartTick = GetGameState().m_iTickCounter;
  m_pScript = script;
}

int32_t CCreditsScreen::GetLengthTicks() const
{
  const double height = static_cast<double>(m_lLines.size()) * kLineHeight + kScreenHeight;
  return static_cast<int32_t>(std::min(std::ceil(height / m_fSpeed), 1e8));
}

bool CCreditsScreen::HandleButtons(bool pressed)
{
  if (!m_bRunning || !pressed)
    return m_bRunning;
  if (!m_bSkippable)
    return true;
  CObject_Script* script = m_pScript;
  Stop();
  if (script && script->IsSuspended() && !script->m_bRunning)
  {
    script->m_bWaiting = false;
    script->Resume(1);
  }
  return true;
}

void CCreditsScreen::Stop()
{
  m_bRunning = false;
  m_pScript = nullptr;
}
