/*
 * Projects rectangles to where parallax art appears and tests the result against the view
 * rectangle. Both visibility tests go through the same projection, which reads the top of the
 * renderer's view stack, so the view's transform must be pushed before a call with non-zero
 * parallax, as the scene pass does before IsVisible.
 */
#include "Kestrune_SceneView.h"

#include <cmath>

#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
CFloatRect ScaleAbout(const CFloatRect& rect, float cx, float cy, float s)
{
  return CFloatRect{cx + (rect.left - cx) * s, cy + (rect.top - cy) * s, cx + (rect.right - cx) * s,
                    cy + (rect.bottom - cy) * s};
}
} // namespace

CFloatRect CDrawContext::ParallaxRect(const CFloatRect& rect, float parallax) const
{
  if (parallax == 0.0f)
    return rect;
  const float c = 1.0f / (parallax + 1.0f);
  // The depth translation of the view on top; the eye lies 4 units behind it.
  const float depth = g_Renderer.m_ViewStack.Top().m_Matrix.m_af[3][2];
  // At depth 4 this is parallax + 1: parallax 1 gives c = 0.5 and s = 4 / (2 + 4 - 4) = 2.
  const float s = depth / (4.0f * c + depth - 4.0f);
  const float cx = (m_ViewRect.left + m_ViewRect.right) * 0.5f;
  const float cy = (m_ViewRect.top + m_ViewRect.bottom) * 0.5f;
  return ScaleAbout(rect, cx, cy, s);
}

CFloatRect CDrawContext::ParallaxRectScaled(const CFloatRect& rect, float parallax, bool scale) const
{
  if (parallax == 0.0f)
    return rect;
  if (!scale)
    return ParallaxRect(rect, parallax);
  const float c = 1.0f / (parallax + 1.0f);
  const CFloatRect shrunk =
    ScaleAbout(rect, (rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f, c);
  // Shrinking kept the centre, so only the size differs from the unscaled case: at depth 4, c * s
  // = 1 restores the original size.
  return ParallaxRect(shrunk, parallax);
}

bool CDrawContext::IsRectVisible(const CFloatRect& rect, float parallax, bool scale) const
{
  const CFloatRect r = parallax != 0.0f ? ParallaxRectScaled(rect, parallax, scale) : rect;
  return r.left < m_ViewRect.right && r.right > m_ViewRect.left && r.top < m_ViewRect.bottom &&
         r.bottom > m_ViewRect.top;
}

bool CDrawContext::IsCircleVisible(const CFloatRect& rect, float parallax, bool scale) const
{
  const CFloatRect r = parallax != 0.0f ? ParallaxRectScaled(rect, parallax, scale) : rect;
  const float width = r.right - r.left;
  const float height = r.bottom - r.top;
  // Half the diagonal, so a 6 by 8 rectangle gives 5 and stays covered at whatever angle it is
  // turned about its centre.
  const float radius = std::sqrt((width * width + height * height) * 0.25f);
  const float cx = (r.left + r.right) * 0.5f;
  const float cy = (r.top + r.bottom) * 0.5f;
  // Compares the circle's bounding square, so a circle just off a view corner can still count as
  // visible.
  return cx + radius > m_ViewRect.left && cx - radius < m_ViewRect.right && cy + radius > m_ViewRect.top &&
         cy - radius < m_ViewRect.bottom;
}
