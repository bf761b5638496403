// Bloom of a bright pixel and the weighted composite, checked by read-back.

#include "Vantro/RenderBloom.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "GpuTestUtil.h"
#include "Vantro/RenderImages.h"
#include "TestCwd.h"

namespace
{
std::string ReadSource(const char* name)
{
  std::filesystem::path path = std::filesystem::path(VANTRO_SOURCE_DIR) / "data/shaders" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RenderBloomTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    for (const char* name : {"bloom_extract.fx", "bloom_extract_4.fx", "bloom_blur.fx", "bloom_combine.fx",
                             "bloom_combine_and_colorgrade.fx"})
    {
      std::string source = ReadSource(name);
      ASSERT_FALSE(source.empty()) << name;
      CTestWorkingDir::Put(std::string("data/shaders/") + name, source);
    }
    m_iFirstMode = static_cast<int>(g_Renderer.m_lCustomDrawModes.size());
    RenderLock lock;
    ASSERT_TRUE(m_Shaders.Register());
  }
  void TearDown() override
  {
    RenderLock lock;
    m_Pool.ReleaseAll();
    g_Renderer.m_lCustomDrawModes.resize(m_iFirstMode);
    g_Renderer.ResetStateCache();
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }

  CTestWorkingDir m_Dir;
  CBloomShaders m_Shaders;
  CRenderTargetPool m_Pool;
  int m_iFirstMode = 0;
};

int Red(uint32_t colour) { return static_cast<int>((colour >> 16) & 0xFF); }
} // namespace

TEST(RenderBloomKernel, WeightsAreGaussianAndSumToOne)
{
  for (float sigma : {0.5f, 1.0f, 3.0f, 40.0f})
  {
    CBlurKernel k = MakeBlurKernel(sigma);
    ASSERT_GT(k.m_iCount, 0);
    ASSERT_LE(k.m_iCount, kBlurTaps);
    float sum = 0;
    for (int i = 0; i < k.m_iCount; ++i)
      sum += k.m_afWeights[i];
    EXPECT_NEAR(sum, 1.0f, 1e-5f) << sigma;
    int centre = k.m_iCount / 2;
    EXPECT_EQ(k.m_afOffsets[centre], 0.0f);
    EXPECT_GT(k.m_afWeights[centre], k.m_afWeights[0]) << sigma;
    EXPECT_FLOAT_EQ(k.m_afWeights[0], k.m_afWeights[k.m_iCount - 1]);
    EXPECT_GE(-k.m_afOffsets[0], std::fmin(3.0f * sigma, 15.0f) - 1.0f) << sigma;
  }
  EXPECT_EQ(BloomDivisor(1), 4);
  EXPECT_EQ(BloomDivisor(3), 1);
  EXPECT_EQ(BloomDivisor(2), 2);
  EXPECT_EQ(BloomDivisor(0), 2);
}

TEST_F(RenderBloomTest, ABrightPixelSpreadsAndTheCompositeAddsIt)
{
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D scene;
  MakeTarget(scene, 16, 16);
  PushRenderTarget(&scene);
  ClearRenderTarget(0xFF000000);
  DrawRect(8, 8, 9, 9, 0, 0xFFFFFFFF);
  PopRenderTarget();

  // threshold, blur amount, gain, grading, strength; the extract samples
  // half a texel up-left, so the pixel reaches it as four quarter texels.
  const float params[5] = {0.1f, 4.0f, 2.0f, 0.0f, 1.0f};
  const float rect[4] = {0, 0, 16, 16};
  CImageD3D* bloom = RenderBloom(m_Pool, m_Shaders, params, scratch, &scene, rect, 3);
  ASSERT_NE(bloom, nullptr);
  EXPECT_EQ(bloom->m_iWidth, 16);
  EXPECT_EQ(bloom->m_iHeight, 16);
  EXPECT_EQ(m_Pool.m_iCount, 2);
  std::vector<uint32_t> pixels = ReadPixels(*bloom);
  int centre = Red(pixels[8 * 16 + 8]);
  int near = Red(pixels[8 * 16 + 10]);
  int nearV = Red(pixels[10 * 16 + 8]);
  EXPECT_GT(centre, 0);
  EXPECT_GT(near, 0);
  EXPECT_LT(near, centre);
  EXPECT_EQ(near, nearV);
  EXPECT_EQ(Red(pixels[0]), 0);

  // Combine adds the bloom over the scene.
  PushRenderTarget(&scene);
  CDrawParams add(static_cast<DrawMode>(m_Shaders.m_aiModes[BloomPair_Combine]), 0xFFFFFFFF, bloom);
  DrawImageRect(scratch, CRectF{0, 0, 16, 16}, CRectF{0, 0, 16, 16}, add);
  PopRenderTarget();
  std::vector<uint32_t> lit = ReadPixels(scene);
  EXPECT_EQ(Red(lit[8 * 16 + 8]), 255);
  EXPECT_NEAR(Red(lit[8 * 16 + 10]), near, 2);
  EXPECT_EQ(Red(lit[0]), 0);
  m_Pool.Release(bloom);
  ReleaseScratchImages(scratch);
}

TEST_F(RenderBloomTest, SizesAndBorrowingFollowTheQualityAndBlur)
{
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D scene;
  MakeTarget(scene, 64, 32);
  const float rect[4] = {0, 0, 64, 32};
  const float off[5] = {0.5f, 4.0f, 1.0f, 0.0f, 0.0f};
  EXPECT_EQ(RenderBloom(m_Pool, m_Shaders, off, scratch, &scene, rect, 2), nullptr);
  EXPECT_EQ(m_Pool.m_iCount, 0);

  struct CCase
  {
    int m_iQuality;
    float m_fBlur;
    int m_iWidth, m_iHeight, m_iPooled;
  };
  const CCase cases[] = {{1, 4.0f, 16, 8, 2}, {3, 4.0f, 64, 32, 2}, {2, 0.0f, 32, 16, 1}};
  for (const CCase& c : cases)
  {
    m_Pool.ReleaseAll();
    const float params[5] = {0.5f, c.m_fBlur, 1.0f, 0.0f, 1.0f};
    CImageD3D* bloom = RenderBloom(m_Pool, m_Shaders, params, scratch, &scene, rect, c.m_iQuality);
    ASSERT_NE(bloom, nullptr);
    EXPECT_EQ(bloom->m_iWidth, c.m_iWidth) << c.m_iQuality;
    EXPECT_EQ(bloom->m_iHeight, c.m_iHeight) << c.m_iQuality;
    EXPECT_EQ(m_Pool.m_iCount, c.m_iPooled) << c.m_iQuality;
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }
  // A second bloom while the first is borrowed takes its freed T2 and adds one.
  m_Pool.ReleaseAll();
  const float params[5] = {0.5f, 4.0f, 1.0f, 0.0f, 1.0f};
  CImageD3D* first = RenderBloom(m_Pool, m_Shaders, params, scratch, &scene, rect, 2);
  CImageD3D* second = RenderBloom(m_Pool, m_Shaders, params, scratch, &scene, rect, 2);
  EXPECT_EQ(second, m_Pool.m_apImages[1].get());
  EXPECT_NE(first, second);
  EXPECT_EQ(m_Pool.m_iCount, 3);
  ReleaseScratchImages(scratch);
}

TEST_F(RenderBloomTest, CompositeWeightedSumsBaseAndLayersByWeight)
{
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  auto flat = [](uint32_t colour)
  {
    auto image = std::make_shared<CImageD3D>();
    MakeTarget(*image, 4, 4);
    PushRenderTarget(image.get());
    ClearRenderTarget(colour);
    PopRenderTarget();
    return image;
  };
  CImageD3D target;
  MakeTarget(target, 4, 4);
  CLayeredComposite composite;
  composite.m_spBase = flat(0xFFC8C8C8);
  composite.m_pTarget = &target;
  std::shared_ptr<CImageD3D> a = flat(0xFFC8C8C8), b = flat(0xFF646464);

  struct CCase
  {
    int m_iCount;
    float m_afWeights[2];
    float m_fTotal;
    int m_iReturned; // 0 base, 1 first layer, 2 target
    int m_iRed;
  };
  // 200 * 128 / 255 + 100 * 128 / 255; 200 * 64 / 255 + 100 * 191 / 255.
  const CCase cases[] = {{1, {0.5f, 0}, 0.0f, 0, 0},
                         {1, {0.995f, 0}, 0.995f, 1, 0},
                         {1, {0.5f, 0}, 0.5f, 2, 151},
                         {2, {0.25f, 0.75f}, 1.0f, 2, 125},
                         {2, {0.5f, 1.5f}, 2.0f, 2, 125}};
  for (const CCase& c : cases)
  {
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF0000FF);
    PopRenderTarget();
    CLayerSet layers;
    layers.m_iCount = c.m_iCount;
    layers.m_aspLayers[0] = c.m_iCount == 1 ? b : a;
    layers.m_aspLayers[1] = b;
    layers.m_afWeights[0] = c.m_afWeights[0];
    layers.m_afWeights[1] = c.m_afWeights[1];
    layers.m_fTotal = c.m_fTotal;
    CImageD3D* result = CompositeWeighted(composite, scratch, layers);
    const CImageD3D* expected[] = {composite.m_spBase.get(), layers.m_aspLayers[0].get(), &target};
    SCOPED_TRACE(c.m_fTotal);
    EXPECT_EQ(result, expected[c.m_iReturned]);
    std::vector<uint32_t> pixels = ReadPixels(target);
    if (c.m_iReturned != 2)
      EXPECT_EQ(pixels[5], 0xFF0000FFu) << "the target is untouched";
    else
      EXPECT_NEAR(Red(pixels[5]), c.m_iRed, 2);
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }
  ReleaseScratchImages(scratch);
}
