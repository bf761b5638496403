// The benchmarks' plain frame does the game's work in plain GL: as many
// pixels per pass as the pass drew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "../GpuTestUtil.h"
#include "Vantro/Platform/GpuGl.h"
#include "Vantro/Platform/GpuPlainFrame.h"

// A pass that drew a fraction of a quad more than whole ones gets that
// fraction too, as rows of a last quad: rounding to whole quads would give
// the plain frame up to half a target more or less work than the game's.
TEST(GpuPlainFrame, DrawsAsManyPixelsAsEachRecordedPassDrew)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  constexpr int kWidth = 64, kHeight = 40, kFrames = 2;
  const double fills[] = {0.0, 0.3, 1.0, 1.75, 2.5};
  std::vector<CGpuFramePass> passes;
  for (size_t i = 0; i < sizeof(fills) / sizeof(fills[0]); ++i)
  {
    CGpuFramePass pass;
    pass.m_sTarget = "target " + std::to_string(i);
    pass.m_uTexture = static_cast<uint32_t>(1000 + i);
    pass.m_iWidth = kWidth;
    pass.m_iHeight = kHeight;
    pass.m_iClears = 1;
    pass.m_iDraws = 3;
    pass.m_uSamples = static_cast<uint64_t>(std::llround(fills[i] * kWidth * kHeight * kFrames));
    passes.push_back(pass);
  }
  CGpuPlainFrame plain;
  ASSERT_TRUE(plain.Init(passes, kFrames));
  // Each pass drawn alone, counted by an occlusion query around the frame.
  for (size_t i = 0; i < passes.size(); ++i)
  {
    SCOPED_TRACE(testing::Message() << "a fill of " << fills[i]);
    EXPECT_DOUBLE_EQ(plain.FillOf(i), fills[i]);
    CGpuPlainFrame one;
    ASSERT_TRUE(one.Init({passes[i]}, kFrames));
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    one.Draw(false);
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint64 samples = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    EXPECT_EQ(samples, passes[i].m_uSamples / kFrames);
    one.End(*g_Renderer.m_spContext);
  }
  plain.End(*g_Renderer.m_spContext);
  g_Renderer.ResetStateCache();
}

// Each draw's samples go to the picture it sampled, and the plain frame draws
// those pixels from that picture with that sampler: sampling one picture of
// its own for every pass, it did lighter work than the game's draws of large
// minified pictures.
TEST(GpuPlainFrame, DrawsEachPicturesPixelsFromThePictureTheRecordedDrawsSampled)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  constexpr int kWidth = 64, kHeight = 40;
  constexpr uint32_t kBlack = 0xFF000000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
  CImageD3D target, green, blue;
  MakeTarget(target, kWidth, kHeight);
  green.Create(2, 2, ImageFormat_BGRA, 0);
  green.Fill(kGreen);
  blue.Create(8, 8, ImageFormat_BGRA, 0);
  blue.Fill(kBlue);

  CGpuFrameRecorder recorder;
  recorder.Start(*g_Renderer.m_spContext);
  // Two frames, the figures of the first dropped.
  for (int frame = 0; frame < 2; ++frame)
  {
    recorder.BeginFrame();
    PushRenderTarget(&target);
    ClearRenderTarget(kBlack);
    target.Blit(&green, {0, 0}, {0, 0}, {2, 2}, DrawMode_Copy, 0xFFFFFFFF, 32.0f); // the whole target
    target.Blit(&blue, {0, 0}, {0, 0}, {8, 8}, DrawMode_Copy, 0xFFFFFFFF, 4.0f);   // 32 x 32 of it
    target.Blit(&green, {40, 0}, {0, 0}, {2, 2}, DrawMode_Copy, 0xFFFFFFFF, 4.0f); // 8 x 8 more
    DrawRect(60, 36, 64, 40, 0, kBlue);                                              // 4 x 4, no picture
    PopRenderTarget();
    recorder.EndFrame();
    if (frame == 0)
      recorder.ClearFigures();
  }
  recorder.Stop();
  EXPECT_EQ(recorder.GetFrames(), 1);

  const std::vector<CGpuFramePass>& passes = recorder.GetPasses();
  const auto pass = std::find_if(passes.begin(), passes.end(), [](const CGpuFramePass& p) { return p.m_sTarget == "test target"; });
  ASSERT_NE(pass, passes.end());
  EXPECT_EQ(pass->m_uSamples, static_cast<uint64_t>(kWidth * kHeight + 32 * 32 + 8 * 8 + 4 * 4));
  ASSERT_EQ(pass->m_lSources.size(), 3u);
  const CGpuFrameSource& first = pass->m_lSources[0];
  const CGpuFrameSource& second = pass->m_lSources[1];
  const CGpuFrameSource& none = pass->m_lSources[2];
  EXPECT_EQ(none.m_uTexture, 0u);
  EXPECT_EQ(none.m_uSamples, 16u);
  EXPECT_EQ(none.m_iDraws, 1);
  EXPECT_EQ(first.m_uSamples, static_cast<uint64_t>(kWidth * kHeight + 8 * 8));
  EXPECT_EQ(first.m_iDraws, 2);
  EXPECT_EQ(second.m_uSamples, 32u * 32u);
  EXPECT_EQ(second.m_iDraws, 1);
  EXPECT_NE(first.m_uTexture, second.m_uTexture);
  EXPECT_NE(first.m_uSampler, 0u);
  EXPECT_EQ(first.m_iPass, -1);

  // Green's quad and a row more, then blue's 16 rows with half its alpha
  // (the solid rectangle's quarter row is left over): the bottom rows green
  // and blue mixed, the others green.
  CGpuPlainFrame plain;
  ASSERT_TRUE(plain.Init({*pass}, 1));
  plain.Draw(false);
  std::vector<uint32_t> pixels(kWidth * kHeight);
  glBindTexture(GL_TEXTURE_2D, plain.TargetOf(0));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  plain.End(*g_Renderer.m_spContext);
  g_Renderer.ResetStateCache();
  auto near = [](uint32_t pixel, uint32_t want) {
    for (int shift = 0; shift < 32; shift += 8)
    {
      if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 2)
        return false;
    }
    return true;
  };
  for (int row = 0; row < kHeight; ++row) // bottom first, as GL reads them
  {
    const uint32_t pixel = pixels[static_cast<size_t>(row * kWidth + 17)];
    const uint32_t want = row < 16 ? 0xFF007F80 : kGreen;
    EXPECT_TRUE(near(pixel, want)) << "row " << row << ": " << std::hex << pixel;
  }
}

// Drawn as the game's draws, each picture's pixels are cut into as many
// draws as the game made of it: the same pixels, the game's number of draw
// calls (a draw of fewer pixels than a row still one call, one of more than
// the target whole quads and a band), so the two plain frames tell the cost
// of the draw count apart from that of the pixels.
TEST(GpuPlainFrame, AsTheGamesDrawsItDrawsTheSamePixelsInAsManyDrawCalls)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  constexpr int kWidth = 64, kHeight = 40;
  constexpr uint64_t kArea = kWidth * kHeight;
  CGpuFramePass pass;
  pass.m_sTarget = "target";
  pass.m_uTexture = 1000;
  pass.m_iWidth = kWidth;
  pass.m_iHeight = kHeight;
  pass.m_iClears = 1;
  struct CSource
  {
    uint64_t m_uSamples;
    int32_t m_iDraws;
  };
  // A quad and a half in five draws, three pixels in two, two quads and a
  // quarter in one.
  const CSource sources[] = {{kArea * 3 / 2, 5}, {3, 2}, {kArea * 9 / 4, 1}};
  for (const CSource& made : sources)
  {
    CGpuFrameSource source;
    source.m_uSamples = made.m_uSamples;
    source.m_iDraws = made.m_iDraws;
    pass.m_lSources.push_back(source);
    pass.m_uSamples += made.m_uSamples;
    pass.m_iDraws += made.m_iDraws;
  }
  CGpuPlainFrame plain;
  ASSERT_TRUE(plain.Init({pass}, 1));
  GLuint64 samples[2] = {};
  int32_t calls[2] = {};
  for (int asDraws = 0; asDraws < 2; ++asDraws)
  {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    plain.Draw(false, asDraws == 1);
    glEndQuery(GL_SAMPLES_PASSED);
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &samples[asDraws]);
    glDeleteQueries(1, &query);
    calls[asDraws] = plain.GetDrawCalls();
  }
  plain.End(*g_Renderer.m_spContext);
  g_Renderer.ResetStateCache();
  // Whole rows: the three pixels' row share goes on to the last picture.
  EXPECT_EQ(samples[0], kArea * 3 / 2 + kArea * 9 / 4);
  EXPECT_EQ(samples[1], samples[0]);
  // A quad and a band; none; two quads and a band.
  EXPECT_EQ(calls[0], 2 + 0 + 3);
  // Five bands; two calls of no rows; two quads and a band.
  EXPECT_EQ(calls[1], 5 + 2 + 3);
}
