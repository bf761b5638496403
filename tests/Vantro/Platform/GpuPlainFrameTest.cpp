// The benchmarks' plain frame does the game's work in plain GL: as many
// pixels per pass as the pass drew.

#include <gtest/gtest.h>

#include <cmath>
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
