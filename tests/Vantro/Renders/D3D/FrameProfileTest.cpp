// The frame profile counts each pass's own pixels, clears and draws through
// the GPU's queries, nested passes apart from the pass around them.

#include <cstring>

#include "../../GpuTestUtil.h"
#include "Vantro/Renders/D3D/FrameProfile.h"

namespace
{
const CFramePassTotals* Totals(const char* name)
{
  for (const CFramePassTotals& pass : GetFrameProfile().GetTotals())
  {
    if (strcmp(pass.m_pName, name) == 0)
      return &pass;
  }
  return nullptr;
}

// A frame of rectangles into a 40 x 20 target: "outer" draws 10 x 4, its
// nested "inner" clears the target and draws 3 x 2, "outer" goes on with
// 5 x 1; "later" draws 2 x 2 in each frame.
void DrawProfiledFrame(CImageD3D& target)
{
  CFrameProfile& profile = GetFrameProfile();
  profile.BeginFrame();
  PushRenderTarget(&target);
  profile.PushPass("outer");
  DrawRect(0, 0, 10, 4, 0, 0xFFFF0000u);
  profile.PushPass("inner");
  ClearRenderTarget(0xFF000000u);
  DrawRect(0, 0, 3, 2, 0, 0xFF00FF00u);
  profile.PopPass();
  DrawRect(0, 10, 5, 11, 0, 0xFF0000FFu);
  profile.PopPass();
  {
    CProfilePass later("later");
    DrawRect(20, 10, 22, 12, 0, 0xFFFFFFFFu);
  }
  PopRenderTarget();
  profile.EndFrame();
}
} // namespace

TEST(FrameProfile, EachPassCountsItsOwnPixelsClearsAndDrawsPerFrame)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 40, 20);
  CFrameProfile& profile = GetFrameProfile();
  profile.Reset();
  profile.SetEnabled(true);
  constexpr int kFrames = 3;
  for (int i = 0; i < kFrames; ++i)
    DrawProfiledFrame(target);
  profile.Collect(true);
  profile.SetEnabled(false);

  EXPECT_EQ(profile.GetFrameCount(), kFrames);
  struct CExpected
  {
    const char* m_pName;
    uint64_t m_uSamples, m_uCleared;
    int64_t m_iDraws;
  };
  const CExpected expected[] = {
      {"outer", 10 * 4 + 5 * 1, 0, 2},
      {"inner", 3 * 2, static_cast<uint64_t>(target.m_iTextureWidth) * target.m_iTextureHeight, 1},
      {"later", 2 * 2, 0, 1},
  };
  for (const CExpected& row : expected)
  {
    SCOPED_TRACE(row.m_pName);
    const CFramePassTotals* pass = Totals(row.m_pName);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->m_iFrames, kFrames);
    EXPECT_EQ(pass->m_uSamples, row.m_uSamples * kFrames);
    EXPECT_EQ(pass->m_uClearedPixels, row.m_uCleared * kFrames);
    EXPECT_EQ(pass->m_iDraws, row.m_iDraws * kFrames);
  }
  // Off, a frame adds nothing.
  DrawProfiledFrame(target);
  EXPECT_EQ(profile.GetFrameCount(), kFrames);
  EXPECT_EQ(Totals("later")->m_uSamples, 2u * 2u * kFrames);
  profile.Reset();
}
