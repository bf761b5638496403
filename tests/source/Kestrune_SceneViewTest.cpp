#include <gtest/gtest.h>

#include "Kestrune_SceneView.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// A view of the world rectangle (0, 0)-(200, 100) under a view transform of
// the given depth, on top of the renderer's view stack while it lives.
class CViewOnStack
{
public:
  explicit CViewOnStack(float depth)
  {
    m_View.m_ViewRect = CFloatRect{0.0f, 0.0f, 200.0f, 100.0f};
    m_View.m_ViewTransform.m_af[3][2] = depth;
    g_Renderer.m_ViewStack.PushEntry(m_View.m_ViewTransform, NextTransformId());
  }
  ~CViewOnStack() { g_Renderer.m_ViewStack.Pop(); }

  CSceneView m_View;
};

void ExpectRect(const CFloatRect& got, const CFloatRect& want)
{
  EXPECT_FLOAT_EQ(got.left, want.left);
  EXPECT_FLOAT_EQ(got.top, want.top);
  EXPECT_FLOAT_EQ(got.right, want.right);
  EXPECT_FLOAT_EQ(got.bottom, want.bottom);
}
} // namespace

TEST(SceneView, ParallaxProjectsAboutTheViewCentre)
{
  // The view's centre is (100, 50); at the standard depth 4, s = p + 1.
  const CFloatRect rect{110.0f, 60.0f, 130.0f, 70.0f};
  struct CCase
  {
    float m_fDepth;
    float m_fParallax;
    bool m_bScale;
    CFloatRect m_Want;
  };
  const CCase cases[] = {
    {4.0f, 1.0f, false, {120.0f, 70.0f, 160.0f, 90.0f}},   // x2
    {4.0f, -0.5f, false, {105.0f, 55.0f, 115.0f, 60.0f}},  // x0.5
    {4.0f, 0.0f, false, rect},
    {4.0f, 0.0f, true, rect},
    // Halved about its own centre (120, 65) first, then doubled: same size.
    {4.0f, 1.0f, true, {130.0f, 75.0f, 150.0f, 85.0f}},
    // Another depth: s = 8 / (2 + 8 - 4).
    {8.0f, 1.0f, false, {113.333333f, 63.333333f, 140.0f, 76.666667f}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "depth " << c.m_fDepth << " p " << c.m_fParallax << " scale " << c.m_bScale);
    CViewOnStack onStack(c.m_fDepth);
    ExpectRect(onStack.m_View.ParallaxRectScaled(rect, c.m_fParallax, c.m_bScale), c.m_Want);
    if (!c.m_bScale)
      ExpectRect(onStack.m_View.ParallaxRect(rect, c.m_fParallax), c.m_Want);
  }
}

TEST(SceneView, VisibilityIsStrictAndUsesTheProjection)
{
  CViewOnStack onStack(4.0f);
  const CSceneView& view = onStack.m_View;
  struct CCase
  {
    CFloatRect m_Rect;
    float m_fParallax;
    bool m_bRect;
    bool m_bCircle;
  };
  const CCase cases[] = {
    {{200.0f, 10.0f, 240.0f, 20.0f}, 0.0f, false, true}, // touches the right edge; its circle reaches in
    {{-40.0f, 10.0f, 0.0f, 20.0f}, 0.0f, false, true},
    {{10.0f, 100.0f, 20.0f, 140.0f}, 0.0f, false, true},
    {{199.0f, 99.0f, 260.0f, 160.0f}, 0.0f, true, true},
    {{240.0f, 10.0f, 260.0f, 20.0f}, 0.0f, false, false},
    // Outside as placed, inside once drawn at half distance from the centre.
    {{230.0f, 40.0f, 250.0f, 60.0f}, -0.5f, true, true},
    // Inside as placed, pushed out at twice the distance.
    {{180.0f, 40.0f, 190.0f, 60.0f}, 1.0f, false, false},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m_Rect.left << "," << c.m_Rect.top << " p " << c.m_fParallax);
    EXPECT_EQ(view.IsRectVisible(c.m_Rect, c.m_fParallax, false), c.m_bRect);
    EXPECT_EQ(view.IsCircleVisible(c.m_Rect, c.m_fParallax, false), c.m_bCircle);
  }
}
