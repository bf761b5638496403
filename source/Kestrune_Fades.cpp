// The screen fade, the cut-scene level switch and the use prompt.
#include <algorithm>
#include <cmath>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexBatch.h"

// The fade value is fixed point with 65536 as full, and the clamps keep the alpha within 0 to 255
// whatever the value. Half way, 32768 gives a share of 0.5 and 127.5 rounds to 128, so black comes
// out as 0x80000000 and any other mode as 0x80FFFFFF.
Color32 GetScreenFadeColour(const CScreenFade& fade, int32_t now)
{
  const int32_t value = fade.m_Fade.GetValue(now);
  if (value == 0)
    return 0;
  const double share = std::max(static_cast<double>(value) / 65536.0, 0.0);
  const uint32_t alpha = std::min(static_cast<uint32_t>(std::lround(share * 255.0)), 255u);
  return fade.m_iColourMode == CScreenFade::Mode_Black ? alpha << 24 : (alpha << 24) | 0xFFFFFFu;
}

void DrawScreenFade(const CScreenFade& fade, std::vector<CImageD3D*>& targets, int32_t now, float width,
                    float height)
{
  if (fade.m_Fade.GetValue(now) == 0)
    return;
  const Color32 colour = GetScreenFadeColour(fade, now);
  void* memory = AllocVertices(4 * static_cast<int>(sizeof(CVertex_V)), VertexFormat_V);
  if (!memory)
    return;
  CVertex_V* corners = static_cast<CVertex_V*>(memory);
  corners[0] = CVertex_V{0.0f, 0.0f, 0.0f};
  corners[1] = CVertex_V{width, 0.0f, 0.0f};
  corners[2] = CVertex_V{0.0f, height, 0.0f};
  corners[3] = CVertex_V{width, height, 0.0f};
  CVertexBatch batch(targets, memory, 4);
  FlushVertices_V(batch, CDrawParams(DrawMode_Alpha, colour));
}

// The current record moves down one place: its level becomes the previous one, after the state of
// the older previous level is stored, since that reference is about to be overwritten. The new
// level may still be loading on return; CGameState::Step resumes the script once the delay has
// passed and the level is loaded.
void SwitchLevelForCutscene(CCutsceneRecord& record, CObject_Script* script, const char* levelName, int32_t ticks)
{
  CGameState& state = GetGameState();
  record.m_pWaitingScript = script;
  if (record.m_spPreviousLevel)
    state.m_SaveState.StoreLevelState(*record.m_spPreviousLevel);
  record.m_spPreviousLevel = std::move(record.m_spLevel);
  record.m_spLevel = RequestLevelResource(levelName);
  record.m_iRequestTick = state.m_iTickCounter;
  record.m_iDelay = ticks;
  record.m_bResumed = false;
  state.FadeScreen(CScreenFade::Mode_Black, true, ticks);
}

// The pop falls along a square curve from 0.25 at the press to 0 from frame 8 on; at frame 4, q is
// 0.5 and the result 0.0625.
float GetUsePromptPop(int32_t framesSincePress)
{
  float q = 1.0f;
  if (framesSincePress <= 0)
    q = 0.0f;
  else if (framesSincePress < 8)
    q = static_cast<float>(framesSincePress) * 0.125f;
  return (1.0f - q) * (1.0f - q) * 0.25f;
}

void CUseFocus::DrawPrompt(std::vector<CImageD3D*>& targets, const CVector3& view, CObject* ball, CImageD3D* glyph)
{
  CGameState& state = GetGameState();
  const int32_t now = state.m_iTickCounter;
  if (glyph && CanUse() && !state.m_bControlsLocked && !g_GameServices.m_bPaused && m_iKind != kKindNoGlyph)
  {
    CVector2 anchor;
    if (state.m_Hero.m_iState != 0)
    {
      state.m_Hero.GetPoseBonePosition(anchor);
      anchor.x += state.m_Hero.m_bFacingRight ? 15.0f : -15.0f;
      anchor.y -= 45.0f;
    }
    else if (ball)
    {
      if (ball->m_pBody)
      {
        const b2Vec2 at = ball->m_pBody->GetPosition();
        anchor = CVector2{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre};
      }
      else
        anchor = CVector2{static_cast<float>(ball->m_iX), static_cast<float>(ball->m_iY)};
      anchor.y -= 50.0f;
    }
    // The factor is 1/1080, so the glyph has its own size on a display 1080 high and two thirds of
    // it at 720.
    const float screen = static_cast<float>(g_GameServices.m_iDisplayHeight) * 0.00092592591f;
    const float pop = GetUsePromptPop(g_GameServices.m_iFrameNumber - m_iUsePressFrame);
    const float w = static_cast<float>(glyph->m_iWidth);
    const float h = static_cast<float>(glyph->m_iHeight);
    const float x = std::round(anchor.x * view.z - view.x - w * screen * (pop + 1.0f) * 0.5f);
    const float y = std::round(anchor.y * view.z - view.y - (h * pop * 0.5f + h * screen));
    glyph->Draw(targets, CVector2{x, y}, CVector2{0.0f, 0.0f}, CVector2{w, h}, DrawMode_Alpha, 0xFFFFFFFFu,
                CVector2{pop + screen, pop + screen});
  }

  if (m_pPrompt)
  {
    if (CUsePromptDrawer* drawer = dynamic_cast<CUsePromptDrawer*>(m_pPrompt))
      drawer->DrawUsePrompt(targets, view, static_cast<float>(m_FadeIn.GetValue(now)) / 65536.0f);
  }
  // The prompt that lost the focus is drawn until its fade reads 0. It is released only when the
  // end tick has passed as well, so a zero reading alone does not drop it early.
  if (m_pPreviousPrompt && m_pPreviousPrompt != m_pPrompt)
  {
    const float fade = static_cast<float>(m_FadeOut.GetValue(now)) / 65536.0f;
    if (fade > 0.0f)
    {
      if (CUsePromptDrawer* drawer = dynamic_cast<CUsePromptDrawer*>(m_pPreviousPrompt))
        drawer->DrawUsePrompt(targets, view, fade);
    }
    else if (m_FadeOut.m_iEndTick < now)
    {
      m_pPreviousPrompt->ReleaseUsePrompt();
      m_pPreviousPrompt = nullptr;
    }
  }
}
