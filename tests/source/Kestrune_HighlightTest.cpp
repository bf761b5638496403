// Highlights read back: the grown rectangle, and the glow of the colour
// around an object's drawn shape with the object itself on top.

#include <gtest/gtest.h>

#include <vector>

#include "CompositeTestUtil.h"
#include "Kestrune_Camera.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/RenderShapes.h"

namespace
{
class HighlightTest : public testing::Test
{
protected:
  // Puts the fixture's own pool and two freshly loaded blur shader pairs into the global
  // resources, keeping the previous pairs for TearDown. The renderer has to be up first, and a
  // fatal assertion here makes gtest skip the test body while TearDown still runs.
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    RenderLock lock;
    GetHighlightResources().m_pPool = &m_Pool;
    CKestrune_RenderResources& resources = GetRenderResources();
    for (EShaderPair pair : {kShaderBlurV, kShaderBlurHPlusStroke})
    {
      const char* name = pair == kShaderBlurV ? "blur_v" : "blur_h_plus_stroke";
      PutShaderSource(name);
      // Saved before the slot is overwritten: index 0 holds the vertical blur, index 1 the
      // horizontal one, and TearDown relies on the same order.
      m_aspSaved[pair == kShaderBlurV ? 0 : 1] = resources.m_aspShaders[pair];
      resources.m_aspShaders[pair] = LoadPixelShaderPair(m_Handler, name, 0, DrawMode_Alpha, VertexFormat_VT, false);
      // Drawing selects a shader pair through its draw mode, so a pair without a custom mode stops
      // the test here.
      ASSERT_GE(resources.DrawModeOf(pair), DrawMode_FirstCustom) << name;
    }
  }
  // Takes the global pointer to m_Pool away before the pool is destroyed with the fixture. The
  // pool and the scratch images are released before the last check, which expects that no render
  // target is left.
  void TearDown() override
  {
    RenderLock lock;
    GetHighlightResources().m_pPool = nullptr;
    GetRenderResources().m_aspShaders[kShaderBlurV] = m_aspSaved[0];
    GetRenderResources().m_aspShaders[kShaderBlurHPlusStroke] = m_aspSaved[1];
    m_Pool.ReleaseAll();
    ReleaseScratchImages(m_lScratch);
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }

  // The caller's state while drawing: its target current, its camera view on top.
  void PushScreen(CImageD3D& screen, const CVector3& camera)
  {
    PushRenderTarget(&screen);
    CMatrix4 view;
    MakeCameraMatrix(view, camera, static_cast<float>(screen.m_iWidth), static_cast<float>(screen.m_iHeight), 0.0f);
    g_Renderer.m_ViewStack.PushEntry(view, NextTransformId());
  }
  // Undoes PushScreen in reverse order, the view first and then the target.
  void PopScreen()
  {
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
  }

  CTestWorkingDir m_Dir;
  CCustomModesScope m_Modes;
  CKestrune_ResourceHandler m_Handler;
  CRenderTargetPool m_Pool;
  std::shared_ptr<CCustomDrawMode> m_aspSaved[2];
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST_F(HighlightTest, TheRectangleGrowsByTheFactorAndFourScreenPixels)
{
  struct CCase
  {
    const char* m_pName;
    CFloatRect m_Object;
    CVector3 m_Camera;
    float m_fGrowth;
    CFloatRect m_World, m_Screen;
  };
  // First case: 100 x 1.1 + 2 x 4 = 118 wide, so left is 50 - 5 - 4 = 41. At zoom 0.5 four screen
  // pixels are 4 / 0.5 = 8 world units: 100 - 5 - 8 = 87, which lands at 43.5 on screen. In the
  // last case the camera shifts x by 10, so -24 becomes -34 and is clamped to 0, while the world
  // rectangle stays unclamped.
  const CCase cases[] = {
      {"100 x 40 at zoom 1 becomes 118 x 52", {50, 30, 150, 70}, {0, 0, 1}, 0.1f, {41, 24, 159, 76}, {41, 24, 159, 76}},
      {"at zoom 0.5 the margin is 8 units", {100, 100, 200, 140}, {0, 0, 0.5f}, 0.1f, {87, 90, 213, 150},
       {43.5f, 45, 106.5f, 75}},
      {"partly off screen: clamped", {-20, 10, 20, 30}, {10, 0, 1}, 0.0f, {-24, 6, 24, 34}, {0, 6, 14, 34}},
  };
  RenderLock lock;
  CImageD3D screen;
  MakeTarget(screen, 200, 100);
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    PushScreen(screen, c.m_Camera);
    // Compared again after End, because Begin and End together must leave the caller's view stack
    // as deep as they found it.
    const int views = g_Renderer.m_ViewStack.Count();
    CHighlight highlight;
    highlight.Begin(c.m_Object, c.m_Camera, c.m_fGrowth);
    ASSERT_NE(highlight.m_pPicture, nullptr);
    // From here until End, drawing goes to the highlight's picture, which is as wide as the
    // screen, not as the object.
    EXPECT_EQ(GetCurrentRenderTarget(), highlight.m_pPicture);
    EXPECT_EQ(highlight.m_pPicture->m_iWidth, 200);
    EXPECT_FLOAT_EQ(highlight.m_WorldRect.left, c.m_World.left);
    EXPECT_FLOAT_EQ(highlight.m_WorldRect.top, c.m_World.top);
    EXPECT_FLOAT_EQ(highlight.m_WorldRect.right, c.m_World.right);
    EXPECT_FLOAT_EQ(highlight.m_WorldRect.bottom, c.m_World.bottom);
    EXPECT_FLOAT_EQ(highlight.m_ScreenRect.left, c.m_Screen.left);
    EXPECT_FLOAT_EQ(highlight.m_ScreenRect.top, c.m_Screen.top);
    EXPECT_FLOAT_EQ(highlight.m_ScreenRect.right, c.m_Screen.right);
    EXPECT_FLOAT_EQ(highlight.m_ScreenRect.bottom, c.m_Screen.bottom);
    highlight.End(m_lScratch, c.m_Camera, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu), 0xFF00FF00u);
    EXPECT_EQ(highlight.m_pPicture, nullptr);
    EXPECT_EQ(GetCurrentRenderTarget(), &screen);
    EXPECT_EQ(g_Renderer.m_ViewStack.Count(), views);
    PopScreen();
    // Checked after every case: the count stays at 2, so later cases reuse the pooled images, and
    // End has handed both back.
    EXPECT_EQ(m_Pool.m_iCount, 2) << "highlight_1 and highlight_2, pooled";
    EXPECT_EQ(m_Pool.m_abInUse[0] + m_Pool.m_abInUse[1], 0);
  }
}

// The glow follows the drawn shape, fades outward, stays within the grown
// rectangle, and the object is drawn over it unchanged.
TEST_F(HighlightTest, AnObjectGetsAGlowOfTheColourAroundItsShape)
{
  constexpr Color32 kBlack = 0xFF000000u, kRed = 0xFFFF0000u;
  const CVector3 camera{-8.0f, -4.0f, 1.0f}; // world (24, 24) on screen at (32, 28)
  RenderLock lock;
  CImageD3D screen;
  MakeTarget(screen, 80, 64);
  PushScreen(screen, camera);
  ClearRenderTarget(kBlack);
  CHighlight highlight;
  // With a growth factor of 0 only the margin of four pixels remains, so the glow has exactly that
  // much room.
  highlight.Begin(CFloatRect{24, 24, 40, 40}, camera, 0.0f);
  // Drawn between Begin and End in world coordinates, so the red square lands in the highlight's
  // picture and its shape gives the glow its outline.
  FillRect(m_lScratch, CRectF{24, 24, 40, 40}, CDrawParams(DrawMode_Copy, kRed));
  highlight.End(m_lScratch, camera, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu), 0xFF00FF00u);
  const std::vector<uint32_t> pixels = ReadPixels(screen);
  PopScreen();
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 80 + static_cast<size_t>(x)]; };
  auto green = [&](int x, int y) { return Channel(at(x, y), 8); };
  // The object's square on screen is (32, 28)-(48, 44); the grown one 4 more.
  EXPECT_EQ(at(40, 36), kRed);
  EXPECT_EQ(at(32, 28), kRed);
  // Pixels 31, 48 and 44 are the first outside the square to the left, right and bottom. With d up
  // to 3, the comparison with d + 1 reaches the fourth pixel, the last one inside the grown
  // rectangle.
  for (int d : {1, 2, 3})
  {
    SCOPED_TRACE(d);
    EXPECT_LE(Channel(at(32 - d, 36), 16), 4) << "no red outside but for filtering";
    EXPECT_GT(green(32 - d, 36), green(32 - d - 1, 36)) << "fading to the left";
    EXPECT_GT(green(47 + d, 36), green(47 + d + 1, 36)) << "and to the right";
    EXPECT_GT(green(40, 43 + d), green(40, 43 + d + 1)) << "and downward";
  }
  EXPECT_GT(green(31, 36), 60);
  // The grown rectangle starts at x = 28, so this pixel must still glow while its neighbour at 27
  // stays black.
  EXPECT_GT(green(28, 36), 0);
  EXPECT_EQ(at(27, 36), kBlack) << "nothing outside the grown rectangle";
  EXPECT_EQ(at(10, 10), kBlack);
  EXPECT_EQ(at(70, 60), kBlack);
}
