// STAND-IN: see ScreenComposite.h.
#include "ScreenComposite.h"

#include <algorithm>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/ValueText.h"
#include "Vantro/VertexBatch.h"

CCompositeFrame::CCompositeFrame(CLevel* currentLevel, const CVector3& view, uint32_t renderFlags, int32_t renderMode)
  : m_pCurrentLevel(currentLevel), m_View(view), m_uRenderFlags(renderFlags), m_iRenderMode(renderMode)
{
}

void CCompositeFrame::AddLevelOnScreen(CLevel* level)
{
  if (level && level != m_pCurrentLevel)
    m_lLevels.push_back(level);
}

CVector3 CCompositeFrame::ViewOf(const CLevel& level) const
{
  const CIntPair base = GetLevelMapOffset(m_pCurrentLevel);
  const CIntPair own = GetLevelMapOffset(&level);
  return CVector3{m_View.x + static_cast<float>(own.x - base.x) * m_View.z,
                  m_View.y + static_cast<float>(own.y - base.y) * m_View.z, m_View.z};
}

void CCompositeFrame::Composite(std::vector<CImageD3D*>& scratchImages)
{
  CImageD3D* target = GetCurrentRenderTarget();
  if (!target || !m_pCurrentLevel || !(m_View.z > 0.0f))
    return;
  ClearRenderTarget(m_pCurrentLevel->m_uGeometryColor);
  // One walk over every level's scene merged by layer key, so that a layer
  // of one level never covers a higher layer of another; on equal keys the
  // current level, the last view, draws last.
  const size_t neighbours = std::min(m_lLevels.size(), static_cast<size_t>(kMaxSceneViews - 1));
  std::vector<CDrawContext> views(neighbours + 1);
  for (size_t i = 0; i <= neighbours; ++i)
  {
    CLevel* level = i < neighbours ? m_lLevels[i] : m_pCurrentLevel;
    SetupDrawContext(level, views[i], &scratchImages, &level->m_Scene, ViewOf(*level), target->m_iWidth,
                     target->m_iHeight, m_uRenderFlags, m_iRenderMode);
  }
  m_pCurrentLevel->m_Scene.Render(views.data(), static_cast<int32_t>(views.size()), 0, kSceneEndKey);
}

void DrawCompositeToScreen(std::vector<CImageD3D*>& scratchImages, CImageD3D& composite)
{
  CImageD3D* screen = GetCurrentRenderTarget();
  if (!screen || screen == &composite || composite.m_iWidth <= 0 || composite.m_iHeight <= 0)
    return;
  ClearRenderTarget(0xFF000000u);
  CIntRect fitted{0, 0, screen->m_iWidth, screen->m_iHeight};
  FitRectToAspect(fitted, static_cast<float>(composite.m_iWidth) / static_cast<float>(composite.m_iHeight));
  DrawImageRect(scratchImages,
                CRectF{static_cast<float>(fitted.left), static_cast<float>(fitted.top), static_cast<float>(fitted.right),
                       static_cast<float>(fitted.bottom)},
                CRectF{0.0f, 0.0f, static_cast<float>(composite.m_iWidth), static_cast<float>(composite.m_iHeight)},
                CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, &composite));
}
