// Effect renders drawn through the graphics device and read back: a sprite
// where its particle is, mirrored by the flip, and the cross-faded
// flip-book blending two frames through the "crossfade" pair.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CompositeTestUtil.h"
#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_RenderResources.h"
#include "Vantro/RenderDef.h"

namespace
{
class FxDrawTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    FillNoiseTable(g_afNoiseTable);
  }
  void TearDown() override
  {
    GetRenderResources().m_aspShaders[kShaderCrossfade] = m_spOldCrossfade;
    ReleaseScratchImages(m_lScratch);
  }

  // One particle born at frame 100 at (x, 0), still; drawn at frame 100 + age.
  void DrawOne(CFx_EmitBase& emitter, float x, int32_t age, bool flip, CImageD3D& target)
  {
    CFxEmitterState state;
    state.Init(1);
    emitter.InitState(state);
    state.m_iStartFrame = 100;
    emitter.PreRoll(state, FxTransform{}, FxFrames(100), false);
    emitter.Advance(FxTransform{}, FxFrames(100) + 1, state, false);
    ASSERT_EQ(state.LiveCount(), 1);
    CFxParticle& p = state.m_lRing[static_cast<size_t>(state.m_iTail)];
    p.m_fX = x;
    p.m_fY = 0.0f;
    p.m_fVX = p.m_fVY = 0.0f;
    p.m_iBirth = FxFrames(100);
    // The effect's origin at the middle of the 32 x 32 target.
    FxTransform transform;
    transform.m_fX = -16.0f;
    transform.m_fY = -16.0f;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    emitter.Draw(m_lScratch, transform, FxFrames(100 + age), state, flip);
    PopRenderTarget();
  }

  CTestWorkingDir m_Dir;
  CCustomModesScope m_Modes;
  std::vector<CImageD3D*> m_lScratch;
  std::shared_ptr<CCustomDrawMode> m_spOldCrossfade = GetRenderResources().m_aspShaders[kShaderCrossfade];
};

std::shared_ptr<CFx_EmitBase> OneshotOfOne()
{
  std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kFxEmitPoint);
  emitter->m_iEmitType = CFx_EmitBase::kOneshot;
  emitter->m_fEmitRate = 1.0f;
  emitter->m_iParticleDuration = 60;
  return emitter;
}

TEST_F(FxDrawTest, ASpriteIsDrawnWhereItsParticleIsAndTheFlipMirrorsIt)
{
  RenderLock lock;
  std::shared_ptr<CFx_EmitBase> emitter = OneshotOfOne();
  auto sprite = std::make_shared<CFx_Render_Sprite_Basic>();
  sprite->m_Image.m_spImage = MakeFlatImage(8, 8, 0xFFFF0000u);
  sprite->m_iDrawMode = DrawMode_Copy;
  sprite->m_iColorCurve = kFxCurveNone;
  sprite->m_iSizeCurve = kFxCurveNone;
  sprite->m_afSizes[0] = 6.0f;
  emitter->m_lRenders = {sprite};
  CImageD3D target;
  MakeTarget(target, 32, 32);
  for (bool flip : {false, true})
  {
    SCOPED_TRACE(flip);
    DrawOne(*emitter, 8.0f, 30, flip, target);
    const std::vector<uint32_t> pixels = ReadPixels(target);
    const int drawnX = flip ? 16 - 8 : 16 + 8, otherX = flip ? 16 + 8 : 16 - 8;
    EXPECT_EQ(pixels[16 * 32 + drawnX], 0xFFFF0000u);
    EXPECT_EQ(pixels[16 * 32 + otherX], 0u);
    EXPECT_EQ(pixels[16 * 32 + drawnX + 4], 0u) << "6 pixels wide";
  }
  // After its life the quad is empty.
  DrawOne(*emitter, 8.0f, 61, false, target);
  EXPECT_EQ(ReadPixels(target)[16 * 32 + 24], 0u);
}

TEST_F(FxDrawTest, ACrossFadedFlipBookBlendsTwoFramesByTheLifeFraction)
{
  RenderLock lock;
  auto pair = std::make_shared<CCustomDrawMode>();
  pair->m_iDrawMode = RegisterTestPixelPair("crossfade", VertexFormat_VTT, DrawMode_Alpha);
  ASSERT_GE(pair->m_iDrawMode, DrawMode_FirstCustom);
  GetRenderResources().m_aspShaders[kShaderCrossfade] = pair;
  std::shared_ptr<CFx_EmitBase> emitter = OneshotOfOne();
  auto book = std::make_shared<CFx_Render_Sprite_Animated>();
  // Two frames side by side: red, then blue.
  book->m_Image.m_spImage = MakeImage(16, 8, [](int x, int) { return x < 8 ? 0xFFFF0000u : 0xFF0000FFu; });
  book->m_iFramesX = 2;
  book->m_iCrossfade = CFx_Render_Sprite_Animated::kCrossfadeNormal;
  book->m_iColorCurve = kFxCurveNone;
  book->m_iSizeCurve = kFxCurveNone;
  book->m_afSizes[0] = 8.0f;
  emitter->m_lRenders = {book};
  CImageD3D target;
  MakeTarget(target, 32, 32);
  struct Case
  {
    int32_t m_iAge;
    uint32_t m_uRed, m_uBlue;
  };
  // "normal" with two frames: one blend, from frame 0 at birth to frame 1 at the end.
  for (const Case& c : {Case{3, 242, 13}, Case{30, 127, 128}, Case{57, 13, 242}})
  {
    SCOPED_TRACE(c.m_iAge);
    DrawOne(*emitter, 0.0f, c.m_iAge, false, target);
    const uint32_t pixel = ReadPixels(target)[16 * 32 + 16];
    EXPECT_NEAR(Channel(pixel, 16), static_cast<int>(c.m_uRed), 4);
    EXPECT_NEAR(Channel(pixel, 0), static_cast<int>(c.m_uBlue), 4);
  }
}
} // namespace
