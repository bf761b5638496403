/*
 * Redirects an object's drawing into a borrowed picture and composes it back onto the caller's
 * target with a glow behind it. Begin computes the rectangles, borrows the picture and pushes a
 * render target and a camera view; End pops both and draws from the picture. m_pPicture links the
 * two: while it is null nothing was pushed and End does nothing. Both need the same camera,
 * because End uses it to turn the screen rectangle back into world units.
 */
#include "Kestrune_Highlight.h"

#include <algorithm>

#include "Kestrune.h"
#include "Kestrune_Camera.h"
#include "Kestrune_Render.h"
#include "Kestrune_RenderResources.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
CRectF ToRectF(const CFloatRect& rect) { return CRectF{rect.left, rect.top, rect.right, rect.bottom}; }

CRenderTargetPool* HighlightPool()
{
  // A pool set in the resources wins over the application's. The result is null when neither
  // exists, which both Begin and End check.
  if (CRenderTargetPool* pool = GetHighlightResources().m_pPool)
    return pool;
  return g_pKestrune ? &g_pKestrune->m_RenderTargetPool : nullptr;
}
} // namespace

CHighlightResources& GetHighlightResources()
{
  static CHighlightResources resources;
  return resources;
}

void CHighlight::Begin(const CFloatRect& objectRect, const CVector3& camera, float growth)
{
  // A zoom of zero or less counts as 1, as in End, so the divisions stay valid and both calls
  // agree on the mapping.
  const float zoom = camera.z > 0.0f ? camera.z : 1.0f;
  const float cx = (objectRect.left + objectRect.right) * 0.5f;
  const float cy = (objectRect.top + objectRect.bottom) * 0.5f;
  // The margin is divided by the zoom to stay 4 pixels on screen. A width of 100 with growth 0.1
  // at zoom 2 gives 50 * 1.1 + 4 / 2 = 57 units, or 114 pixels, to each side.
  const float halfW = (objectRect.right - objectRect.left) * 0.5f * (1.0f + growth) + kHighlightMargin / zoom;
  const float halfH = (objectRect.bottom - objectRect.top) * 0.5f * (1.0f + growth) + kHighlightMargin / zoom;
  m_WorldRect = CFloatRect{cx - halfW, cy - halfH, cx + halfW, cy + halfH};

  const CIntPoint screen = GetFrameServices().GetRenderSize();
  const CImageD3D* current = GetCurrentRenderTarget();
  if (!current)
    ReportAssert("Vantro/RenderDef", 296);
  // Without a target the game's screen bounds the rectangle.
  const float width = static_cast<float>(current ? current->m_iWidth : screen.x);
  const float height = static_cast<float>(current ? current->m_iHeight : screen.y);
  // World times zoom minus camera gives screen pixels: 300 at zoom 2 with camera x 500 lands on
  // 100. An object wholly outside collapses to an empty rectangle at the edge.
  m_ScreenRect = CFloatRect{std::clamp(m_WorldRect.left * zoom - camera.x, 0.0f, width),
                            std::clamp(m_WorldRect.top * zoom - camera.y, 0.0f, height),
                            std::clamp(m_WorldRect.right * zoom - camera.x, 0.0f, width),
                            std::clamp(m_WorldRect.bottom * zoom - camera.y, 0.0f, height)};

  // Cleared before the early returns, so that End does not pop what was never pushed.
  m_pPicture = nullptr;
  // Without a pool the object draws straight onto the target, unhighlighted.
  CRenderTargetPool* pool = HighlightPool();
  if (!pool || screen.x <= 0 || screen.y <= 0)
    return;
  m_pPicture = pool->Acquire(screen.x, screen.y, kHighlightPictureName, kHighlightTargetFlags);
  if (!m_pPicture)
    return;
  PushRenderTargetKeepTransforms(m_pPicture);
  CMatrix4 view;
  MakeCameraMatrix(view, camera, static_cast<float>(screen.x), static_cast<float>(screen.y), 0.0f);
  g_Renderer.m_ViewStack.PushEntry(view, NextTransformId());
  ClearRenderTarget(0);
}

void CHighlight::End(std::vector<CImageD3D*>& scratchImages, const CVector3& camera, const CDrawParams& params,
                     Color32 glow)
{
  CImageD3D* picture = m_pPicture;
  if (!picture)
    return;
  m_pPicture = nullptr;
  // Undone in the reverse order of Begin, so the caller's target and view are current again for
  // the drawing below.
  g_Renderer.m_ViewStack.Pop();
  PopRenderTarget();

  const CKestrune_RenderResources& resources = GetRenderResources();
  CRenderTargetPool* pool = HighlightPool();
  if (!pool)
    return;
  // A negative draw mode means that the shader is not available.
  const int32_t blurV = resources.DrawModeOf(kShaderBlurV);
  const int32_t blurH = resources.DrawModeOf(kShaderBlurHPlusStroke);
  // Without its pairs there is no glow, only the object.
  CImageD3D* blurred = blurV >= 0 && blurH >= 0 ? pool->Acquire(picture->m_iWidth, picture->m_iHeight, kHighlightBlurName,
                                                                kHighlightTargetFlags)
                                                : nullptr;
  const CRectF screenRect = ToRectF(m_ScreenRect);
  const float zoom = camera.z > 0.0f ? camera.z : 1.0f;
  // Back into world units: the caller's camera view is current.
  const CRectF destination{(camera.x + m_ScreenRect.left) / zoom, (camera.y + m_ScreenRect.top) / zoom,
                           (camera.x + m_ScreenRect.right) / zoom, (camera.y + m_ScreenRect.bottom) / zoom};
  if (blurred)
  {
    // The first pass works in the picture's own pixels, so source and destination are the same
    // rectangle.
    PushRenderTarget(blurred);
    ClearRenderTarget(0);
    DrawImageRect(scratchImages, screenRect, screenRect,
                  CDrawParams(static_cast<DrawMode>(blurV), 0xFFFFFFFFu, picture));
    PopRenderTarget();
    DrawImageRect(scratchImages, destination, screenRect,
                  CDrawParams(static_cast<DrawMode>(blurH), glow, blurred));
  }
  // The picture holds premultiplied colour.
  CDrawParams object = params;
  object.m_apTextures[0] = picture;
  const int32_t plusStroke = resources.DrawModeOf(kShaderPlusStroke);
  const int32_t plusStrokePm = resources.DrawModeOf(kShaderPlusStrokePm);
  // The negative test comes first, so that a missing shader's value cannot match a draw mode.
  if (plusStroke >= 0 && plusStrokePm >= 0 && static_cast<int32_t>(object.m_eMode) == plusStroke)
    object.m_eMode = static_cast<DrawMode>(plusStrokePm);
  DrawImageRect(scratchImages, destination, screenRect, object);
  // Released only after the last draw that reads it.
  pool->Release(picture);
  if (blurred)
    pool->Release(blurred);
}
