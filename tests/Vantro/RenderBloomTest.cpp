// Bloom through the pairs the game's render resources hand over, and the
// weighted composite, checked by read-back.

#include "Vantro/RenderBloom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "../source/ShaderTestUtil.h"
#include "GpuTestUtil.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "TestCwd.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"

namespace
{
// Colours are packed as alpha, red, green, blue from the top byte down: 0xFFFF4000 has red 255,
// green 64 and blue 0.
int Red(uint32_t colour) { return static_cast<int>((colour >> 16) & 0xFF); }
int Alpha(uint32_t colour) { return static_cast<int>(colour >> 24); }

// Reads back the constant buffer of the pair registered under the mode. Without such a record or
// buffer the result is empty, so the size checks of the callers fail before any byte is looked at.
std::vector<uint8_t> ReadBuffer(int mode)
{
  CustomDrawModeRecord* record = ShaderTest::PairRecord(mode);
  CGpuBuffer* buffer = record ? record->m_spConstantBuffer.get() : nullptr;
  std::vector<uint8_t> bytes(buffer ? buffer->GetDesc().m_uByteWidth : 0);
  if (buffer)
    g_Renderer.ReadBackBuffer(buffer, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// The grading table of the identity: slice (blue) by slice, red along and
// green down each 16 x 16 slice; swap exchanges red and blue.
std::unique_ptr<CImageD3D> MakeGradingTable(bool swap)
{
  std::vector<uint32_t> pixels(256 * 16);
  for (int y = 0; y < 16; ++y)
  {
    for (int x = 0; x < 256; ++x)
    {
      // A step of 17 spreads 0 to 15 over 0 to 255. Texel (35, 4) lies in slice 2, column 3: red
      // 51, green 68, blue 34, so 0xFF334422, or 0xFF224433 when swapped.
      const uint32_t r = static_cast<uint32_t>(x % 16) * 17, g = static_cast<uint32_t>(y) * 17,
                     b = static_cast<uint32_t>(x / 16) * 17;
      pixels[static_cast<size_t>(y * 256 + x)] = 0xFF000000u | ((swap ? b : r) << 16) | (g << 8) | (swap ? r : b);
    }
  }
  return ShaderTest::MakeTexture(256, 16, pixels);
}

// The game's render resources loaded once from the tree's sources: they
// register the five bloom pairs and hand them to the engine.
class RenderBloomTest : public testing::Test
{
protected:
  // Without a renderer this returns early and s_pResources stays null, which SetUp turns into a
  // failure of each test. Otherwise the shader sources have to be in place under data/shaders
  // before Load runs.
  static void SetUpTestSuite()
  {
    if (!TestRendererUp())
      return;
    s_pCwd = new CTestWorkingDir();
    const std::filesystem::path from = std::filesystem::path(VANTRO_SOURCE_DIR) / "data/shaders";
    std::filesystem::create_directories("data/shaders");
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(from))
    {
      if (entry.path().extension() == ".fx")
        std::filesystem::copy_file(entry.path(), std::filesystem::path("data/shaders") / entry.path().filename());
    }
    // Taken before Load registers its pairs, so that the teardown can cut the mode list back to
    // exactly this length.
    s_iFirstMode = static_cast<int>(g_Renderer.m_lCustomDrawModes.size());
    s_pHandler = new CKestrune_ResourceHandler();
    s_pResources = new CKestrune_RenderResources();
    try
    {
      s_pResources->Load(*s_pHandler, nullptr, nullptr, -1);
    }
    catch (const CFatalErrorUnwind&)
    {
      // A fatal error during loading ends here; the null pointer carries the failure on to SetUp,
      // which reports it.
      delete s_pResources;
      s_pResources = nullptr;
    }
  }
  static void TearDownTestSuite()
  {
    // Still null when the suite was never set up for lack of a renderer; then there is nothing to
    // undo.
    if (!s_pCwd)
      return;
    delete s_pResources;
    delete s_pHandler;
    s_pResources = nullptr;
    s_pHandler = nullptr;
    {
      RenderLock lock;
      // The resources that own these modes are gone by now, so their entries leave the renderer's
      // list and the cached state is reset under the same lock.
      g_Renderer.m_lCustomDrawModes.resize(static_cast<size_t>(s_iFirstMode));
      g_Renderer.ResetStateCache();
    }
    delete s_pCwd;
    s_pCwd = nullptr;
  }
  void SetUp() override
  {
    ASSERT_NE(s_pResources, nullptr) << "the render resources did not load";
    ASSERT_TRUE(BloomShaders().IsRegistered());
  }
  // Runs after the test body has given up its own lock. The count of zero shows that every render
  // target pushed during the test was popped again, including those pushed inside RenderBloom.
  void TearDown() override
  {
    RenderLock lock;
    m_Pool.ReleaseAll();
    ReleaseScratchImages(m_lScratch);
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }

  // The static members live as long as the suite, since loading the shaders once serves all its
  // tests. The pool and the scratch list belong to the fixture object, which gtest makes anew for
  // each test.
  static CTestWorkingDir* s_pCwd;
  static CKestrune_ResourceHandler* s_pHandler;
  static CKestrune_RenderResources* s_pResources;
  static int s_iFirstMode;
  CRenderTargetPool m_Pool;
  std::vector<CImageD3D*> m_lScratch;
};
CTestWorkingDir* RenderBloomTest::s_pCwd = nullptr;
CKestrune_ResourceHandler* RenderBloomTest::s_pHandler = nullptr;
CKestrune_RenderResources* RenderBloomTest::s_pResources = nullptr;
int RenderBloomTest::s_iFirstMode = 0;
} // namespace

TEST(RenderBloomDivisor, QualityOneIsAQuarterThreeFullAnythingElseHalf)
{
  // Applied to a width of 1920, these give 480, 1920, 960 and 960.
  EXPECT_EQ(BloomDivisor(1), 4);
  EXPECT_EQ(BloomDivisor(3), 1);
  EXPECT_EQ(BloomDivisor(2), 2);
  EXPECT_EQ(BloomDivisor(0), 2);
}

// The engine registers no bloom pair of its own: without the game's
// hand-over there is no bloom and nothing is borrowed.
TEST(RenderBloomWithoutPairs, ThereIsNoBloomAndNothingIsBorrowed)
{
  ASSERT_TRUE(TestRendererUp());
  // Declared before the images, so that they are destroyed while the lock is still held.
  RenderLock lock;
  CImageD3D scene;
  MakeTarget(scene, 16, 16);
  CRenderTargetPool pool;
  std::vector<CImageD3D*> scratch;
  const CBloomShaders none;
  EXPECT_FALSE(none.IsRegistered());
  // The five floats are the extract threshold, the blur amount, the factor of the scene, the
  // factor of the bloom and the overall weight. All of them ask for bloom here, so the missing
  // pairs are what makes the result null.
  const float params[5] = {0.5f, 4.0f, 1.0f, 1.0f, 1.0f};
  const float rect[4] = {0, 0, 16, 16};
  EXPECT_EQ(RenderBloom(pool, none, params, scratch, &scene, rect, 3), nullptr);
  EXPECT_EQ(pool.m_iCount, 0);
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
}

TEST_F(RenderBloomTest, TheRenderResourcesHandOverTheirPairsAndTheWholeBlockReachesThem)
{
  const CBloomShaders& bloom = BloomShaders();
  // Has to follow the order of BloomPair, because the loop below uses one index for both lists.
  const EShaderPair rows[BloomPair_Count] = {kShaderBloomExtract, kShaderBloomExtract4, kShaderBloomBlur,
                                             kShaderBloomCombine, kShaderBloomCombineAndColorGrade};
  for (int i = 0; i < BloomPair_Count; ++i)
    EXPECT_EQ(bloom.m_aiModes[i], s_pResources->DrawModeOf(rows[i])) << i;
  EXPECT_EQ(bloom.m_pOwner, s_pResources);

  // The blur writer is the resources' own: the "bloom_blur" layout.
  RenderLock lock;
  // Sigma is 2 here: the centre weight is 1 / (1 + 2 * 2.006) = 0.1995 with seven steps to either
  // side. The first sample lies 1.5 texels out, which is 0.015 of a texture 100 wide.
  EXPECT_EQ(bloom.m_fnSetBlurWeights(100, 50, 2.0f, true), s_pResources->DrawModeOf(kShaderBloomBlur));
  std::vector<uint8_t> blur = ReadBuffer(bloom.m_aiModes[BloomPair_Blur]);
  ASSERT_EQ(blur.size(), 192u);
  float centre = 0.0f, offset = 0.0f;
  memcpy(&centre, blur.data(), 4);
  memcpy(&offset, blur.data() + 72, 4);
  EXPECT_NEAR(centre, 0.1995f, 0.0001f);
  EXPECT_FLOAT_EQ(offset, 1.5f / 100.0f);

  // All five floats, the weight past the first 16 bytes too, in every pair
  // the block is copied to (the quarter-size extract with quality 1).
  CImageD3D scene;
  MakeTarget(scene, 16, 16);
  const float rect[4] = {0, 0, 16, 16};
  for (int quality : {3, 1})
  {
    // The weight differs between the rounds, 3.5 and then 1.5. The combine pairs are used in both,
    // so values left over from the first round cannot pass for those of the second.
    const float params[5] = {0.25f, 0.0f, 1.5f, 0.75f, 0.5f + static_cast<float>(quality)};
    CImageD3D* image = RenderBloom(m_Pool, bloom, params, m_lScratch, &scene, rect, quality);
    ASSERT_NE(image, nullptr);
    // The image itself is of no interest here; it goes back at once, and the checks look at the
    // constant buffers the call has filled.
    m_Pool.Release(image);
    const BloomPair extract = quality == 1 ? BloomPair_Extract4 : BloomPair_Extract;
    for (BloomPair pair : {extract, BloomPair_Combine, BloomPair_CombineAndColorGrade})
    {
      const std::vector<uint8_t> bytes = ReadBuffer(bloom.m_aiModes[pair]);
      // The block is 20 bytes, but constant buffers are sized in steps of 16, hence 32. The
      // comparison covers the 20 bytes that carry values.
      ASSERT_EQ(bytes.size(), 32u) << pair;
      EXPECT_EQ(memcmp(bytes.data(), params, sizeof(params)), 0) << "pair " << pair << " quality " << quality;
    }
  }
}

TEST_F(RenderBloomTest, TheExtractKeepsOnlyTheBrightParts)
{
  RenderLock lock;
  struct CCase
  {
    const char* m_pName;
    int m_iQuality;
    int m_iWidth, m_iHeight;
    float m_fThreshold;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    uint32_t (*m_pColourAt)(int x, int y);
    std::vector<uint32_t> m_lExpected; // the bloom image's colours, row by row
  };
  // Worked in 8 bits, 0xC0 is 0.753, which gives 0.506 and so 0x81. The averaging comes before the
  // threshold: one lit texel of sixteen is 0.0625, below 0.25, and ends as 0. Cutting first would
  // have left about 16.
  const CCase cases[] = {
      // (0.75 - 0.5) / 0.5 of the grey; what lies below the threshold is
      // black; each channel is cut by itself.
      {"full size, texel by texel", 3, 6, 1, 0.5f,
       [](int x, int)
       {
         static const uint32_t kRow[6] = {0xFFFFFFFFu, 0xFFC0C0C0u, 0xFF808080u, 0xFF404040u, 0xFF000000u, 0xFFFF4000u};
         return kRow[x];
       },
       {0xFFFFFF, 0x818181, 0x010101, 0, 0, 0xFF0000}},
      // Each pixel takes the 2 x 2 texels under it: half lit is 0.5, (0.5 - 0.25) / 0.75.
      {"half size, 2 x 2 texels", 2, 8, 2, 0.25f,
       [](int x, int)
       {
         static const uint32_t kRow[8] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u,
                                          0xFF000000u, 0xFF000000u, 0xFF404040u, 0xFF404040u};
         return kRow[x];
       },
       {0xFFFFFF, 0x555555, 0, 0}},
      // 4 x 4 texels: whole, half (two columns), one texel of sixteen, none.
      {"quarter size, 4 x 4 texels", 1, 16, 4, 0.25f,
       [](int x, int y) { return x < 6 || (x == 8 && y == 0) ? 0xFFFFFFFFu : 0xFF000000u; },
       {0xFFFFFF, 0x555555, 0, 0}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // Empties the pool so that the count checked below belongs to this case alone.
    m_Pool.ReleaseAll();
    std::vector<uint32_t> pixels;
    for (int y = 0; y < c.m_iHeight; ++y)
    {
      for (int x = 0; x < c.m_iWidth; ++x)
        pixels.push_back(c.m_pColourAt(x, y));
    }
    std::unique_ptr<CImageD3D> source = ShaderTest::MakeTexture(c.m_iWidth, c.m_iHeight, pixels);
    // Blur amount 0: the extracted image itself, in the one target borrowed.
    const float params[5] = {c.m_fThreshold, 0.0f, 1.0f, 1.0f, 1.0f};
    const float rect[4] = {0, 0, static_cast<float>(c.m_iWidth), static_cast<float>(c.m_iHeight)};
    CImageD3D* bloom = RenderBloom(m_Pool, BloomShaders(), params, m_lScratch, source.get(), rect, c.m_iQuality);
    ASSERT_NE(bloom, nullptr);
    EXPECT_EQ(m_Pool.m_iCount, 1);
    const std::vector<uint32_t> read = ReadPixels(*bloom);
    // Also proves the reduced size: 8 x 2 at half size has to give 4 pixels, and 16 x 4 at quarter
    // size 4 as well.
    ASSERT_EQ(read.size(), c.m_lExpected.size());
    for (size_t i = 0; i < read.size(); ++i)
    {
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(ShaderTest::Channel(read[i], shift), ShaderTest::Channel(c.m_lExpected[i], shift), 2)
            << "pixel " << i << " channel " << shift;
      // The expected colours leave alpha at 0, so it is checked by itself: the extract has to
      // write opaque pixels.
      EXPECT_EQ(Alpha(read[i]), 255) << "pixel " << i;
    }
  }
}

TEST_F(RenderBloomTest, TheBlurSpreadsADotSymmetricallyByTheWeights)
{
  RenderLock lock;
  // 30 x 30: the pooled targets' textures are 32 x 32, and the offsets
  // must step their texels.
  constexpr int kSize = 30, kDot = 15;
  std::vector<uint32_t> pixels(kSize * kSize, 0xFF000000u);
  pixels[kDot * kSize + kDot] = 0xFFFFFFFFu;
  std::unique_ptr<CImageD3D> source = ShaderTest::MakeTexture(kSize, kSize, pixels);
  // Blur amount 2 at full size: sigma 1. The centre weight is 0.3989, the
  // pairs 0.2420, 0.0540, 0.0044; each pair's sample lies between two
  // texels, so a dot gives half of it to both.
  const float params[5] = {0.0f, 2.0f, 1.0f, 1.0f, 1.0f};
  const float rect[4] = {0, 0, kSize, kSize};
  CImageD3D* bloom = RenderBloom(m_Pool, BloomShaders(), params, m_lScratch, source.get(), rect, 3);
  ASSERT_NE(bloom, nullptr);
  // One target for the extract and a second one for the blur to work between.
  EXPECT_EQ(m_Pool.m_iCount, 2);
  EXPECT_EQ(bloom->m_iTextureWidth, 32);
  const std::vector<uint32_t> read = ReadPixels(*bloom);
  auto weight = [](int d)
  {
    const float kPairs[3] = {0.2420f, 0.0540f, 0.0044f};
    // Distances 1 and 2 share the first pair, 3 and 4 the second, 5 and 6 the third. Distance 3
    // gets (3 - 1) / 2 = 1, so 0.0540 * 0.5 = 0.027; from 7 on the weight is too small to show.
    d = std::abs(d);
    return d == 0 ? 0.3989f : d <= 6 ? kPairs[(d - 1) / 2] * 0.5f : 0.0f;
  };
  // The pixels read back are those of the image, 30 to a row, not those of its 32 wide texture.
  auto at = [&](int x, int y) { return Red(read[static_cast<size_t>(y * kSize + x)]); };
  int wrong = 0;
  for (int y = 0; y < kSize; ++y)
  {
    for (int x = 0; x < kSize; ++x)
    {
      // The blur is separable, so a dot spreads as the product of its row and column weights: at
      // the centre 255 * 0.3989 * 0.3989 is about 41.
      const float expected = 255.0f * weight(x - kDot) * weight(y - kDot);
      // Counts every miss but prints the first five, so that a broken shader does not flood the
      // log.
      if (std::fabs(static_cast<float>(at(x, y)) - expected) > 2.0f && wrong++ < 5)
        ADD_FAILURE() << "(" << x << ", " << y << ") is " << at(x, y) << ", expected " << expected;
      if (Alpha(read[static_cast<size_t>(y * kSize + x)]) != 255 && wrong++ < 5)
        ADD_FAILURE() << "(" << x << ", " << y << ") is not opaque";
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_NEAR(at(kDot, kDot), 41, 2);
  for (int d = 1; d <= 6; ++d)
  {
    // At distance 4 about 2.7 levels are left, but at 5 it is 0.2, which rounds to 0 in 8 bits. So
    // light is demanded up to 4, while the symmetry is checked up to 6.
    if (d <= 4)
    {
      EXPECT_GT(at(kDot + d, kDot), 0) << d;
    }
    EXPECT_NEAR(at(kDot + d, kDot), at(kDot - d, kDot), 1) << d;
    EXPECT_NEAR(at(kDot, kDot + d), at(kDot, kDot - d), 1) << d;
    EXPECT_NEAR(at(kDot + d, kDot), at(kDot, kDot + d), 1) << d;
  }
  EXPECT_EQ(at(kDot + 7, kDot), 0);
}

// The blur of a sparse pattern against the two passes worked out here: each
// step's sample half-way between texels 2n + 1 and 2n + 2 takes half of
// each, the edges clamp, and every pass is stored in 8 bits. Sigma 3 gives
// all seven steps a weight that shows; a tap one texel off, a weight of the
// wrong step or a lost edge clamp is several levels out near the dots.
TEST_F(RenderBloomTest, TheBlurMatchesTheSeparableGaussianTexelForTexel)
{
  RenderLock lock;
  // A multiple of 4 on both sides: the pooled textures are unpadded and
  // what is clamped to is the image's own edge.
  constexpr int kWidth = 36, kHeight = 20;
  constexpr float kSigma = 3.0f;
  // A fixed seed gives the same pattern in every run, so a reported pixel can be looked up again.
  // The multiplication wraps in 32 bits by design of such a generator.
  uint32_t seed = 12345;
  std::vector<uint32_t> pixels(kWidth * kHeight);
  for (uint32_t& p : pixels)
  {
    p = 0xFF000000u;
    for (int shift : {0, 8, 16})
    {
      seed = seed * 1664525u + 1013904223u;
      // 40 of 256 values of the top byte light a channel, about one in six. Setting 0x80 makes a
      // lit channel at least 128, so the dots stand out clearly from the black.
      if ((seed >> 24) < 40)
        p |= static_cast<uint32_t>(((seed >> 8) & 0xFF) | 0x80) << shift;
    }
  }
  // The right edge lit, for the clamp.
  for (int y = 0; y < kHeight; y += 3)
    pixels[static_cast<size_t>(y * kWidth + kWidth - 1)] = 0xFFFFFFFFu;
  std::unique_ptr<CImageD3D> source = ShaderTest::MakeTexture(kWidth, kHeight, pixels);
  // Full size, threshold 0: the extract is the source itself.
  const float params[5] = {0.0f, kSigma * 2.0f, 1.0f, 1.0f, 1.0f};
  const float rect[4] = {0, 0, kWidth, kHeight};
  CImageD3D* bloom = RenderBloom(m_Pool, BloomShaders(), params, m_lScratch, source.get(), rect, 3);
  ASSERT_NE(bloom, nullptr);
  // The model below clamps at the image's edge. That holds for the shader only while the texture
  // has the same size as the image, so a padded texture stops the test here.
  ASSERT_EQ(bloom->m_iTextureWidth, kWidth);
  ASSERT_EQ(bloom->m_iTextureHeight, kHeight);
  const std::vector<uint32_t> read = ReadPixels(*bloom);

  float weights[8];
  // The sum takes the centre once and the seven steps twice, for both sides. Dividing by it keeps
  // a flat colour as bright as it was; for sigma 3 the centre weight comes to about 0.1346.
  float sum = weights[0] = 1.0f;
  for (int n = 0; n < 7; ++n)
  {
    // The exponent uses the step's number, n + 1, not its distance in texels, although the sample
    // lies 2n + 1.5 texels out.
    weights[n + 1] = std::exp(-static_cast<float>((n + 1) * (n + 1)) / (2.0f * kSigma * kSigma));
    sum += 2.0f * weights[n + 1];
  }
  for (float& w : weights)
    w /= sum;
  // One pass over one channel, in 8 bits.
  auto pass = [&](const std::vector<float>& from, bool horizontal)
  {
    std::vector<float> to(from.size());
    for (int y = 0; y < kHeight; ++y)
    {
      for (int x = 0; x < kWidth; ++x)
      {
        auto at = [&](int k)
        {
          // The pass moves along one axis and leaves the other coordinate as it is. At x = 0 all
          // taps to the left read column 0.
          const int u = horizontal ? std::clamp(x + k, 0, kWidth - 1) : x;
          const int v = horizontal ? y : std::clamp(y + k, 0, kHeight - 1);
          return from[static_cast<size_t>(v * kWidth + u)];
        };
        float c = at(0) * weights[0];
        // The last step, n = 6, reads texels 13 and 14 on either side, so one pass reaches 14
        // texels.
        for (int n = 0; n < 7; ++n)
          c += weights[n + 1] * 0.5f * (at(2 * n + 1) + at(2 * n + 2) + at(-2 * n - 1) + at(-2 * n - 2));
        // Rounded after each pass, as the target between the two passes holds whole 8-bit levels;
        // carrying fractions over would shift the expected values.
        to[static_cast<size_t>(y * kWidth + x)] = std::round(c);
      }
    }
    return to;
  };
  int wrong = 0;
  float worst = 0.0f;
  for (int shift : {0, 8, 16})
  {
    std::vector<float> channel;
    for (uint32_t p : pixels)
      channel.push_back(static_cast<float>(ShaderTest::Channel(p, shift)));
    // Across first, then down. Because of the rounding in between, the order can change the last
    // level.
    const std::vector<float> expected = pass(pass(channel, true), false);
    for (size_t i = 0; i < read.size(); ++i)
    {
      const float off = std::fabs(static_cast<float>(ShaderTest::Channel(read[i], shift)) - expected[i]);
      worst = std::max(worst, off);
      if (off > 1.0f && wrong++ < 5)
        ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ") channel " << shift << " is "
                      << ShaderTest::Channel(read[i], shift) << ", expected " << expected[i];
    }
  }
  EXPECT_EQ(wrong, 0) << "worst " << worst;
}

TEST_F(RenderBloomTest, CombineAddsTheBloomAtItsIntensityAndGrades)
{
  RenderLock lock;
  const uint32_t sceneColours[4] = {0xFF404040u, 0xFF800000u, 0xFF0000FFu, 0xFFFFFFFFu};
  const uint32_t bloomColours[4] = {0xFF404040u, 0xFF000080u, 0xFF000000u, 0xFFFFFFFFu};
  std::unique_ptr<CImageD3D> scene = ShaderTest::MakeTexture(4, 1, std::vector<uint32_t>(sceneColours, sceneColours + 4));
  // The bloom image as the pool gives it: its pixels in a larger texture
  // (the rest white), addressed in its pixels.
  std::vector<uint32_t> padded(8 * 4, 0xFFFFFFFFu);
  // Fills the image's own four pixels in the first row. A sample that strays beyond them picks up
  // white and brightens the result visibly.
  for (int x = 0; x < 4; ++x)
    padded[static_cast<size_t>(x)] = bloomColours[x];
  auto bloom = std::make_unique<CImageD3D>();
  bloom->Create(4, 1, ImageFormat_BGRA, ImageFlag_KeepPixels, 8, 4);
  memcpy(bloom->m_Pixels.Data(), padded.data(), padded.size() * sizeof(uint32_t));
  // Marked after the pixels are written, so that the change is known before the image is drawn.
  bloom->MarkDirty();
  std::unique_ptr<CImageD3D> identity = MakeGradingTable(false), swapped = MakeGradingTable(true);

  struct CCase
  {
    const char* m_pName;
    BloomPair m_ePair;
    float m_fBase, m_fIntensity;
    CImageD3D* m_pTable;
  };
  const CCase cases[] = {
      {"scene plus bloom", BloomPair_Combine, 1.0f, 1.0f, nullptr},
      {"scene at half, bloom doubled", BloomPair_Combine, 0.5f, 2.0f, nullptr},
      {"no bloom", BloomPair_Combine, 1.0f, 0.0f, nullptr},
      {"graded by the identity", BloomPair_CombineAndColorGrade, 0.5f, 2.0f, identity.get()},
      {"graded with red and blue swapped", BloomPair_CombineAndColorGrade, 0.5f, 2.0f, swapped.get()},
  };
  CImageD3D target;
  MakeTarget(target, 4, 1);
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // The same five floats as RenderBloom takes, with threshold and blur filled in merely to
    // complete the block; the scene and bloom factors are what the cases vary.
    const float block[5] = {0.5f, 0.0f, c.m_fBase, c.m_fIntensity, 1.0f};
    ASSERT_TRUE(BloomShaders().SetConstants(c.m_ePair, block, kBloomParamBytes));
    PushRenderTarget(&target);
    // Cleared to zero alpha, so the opaque pixels checked at the end must come from the draw.
    ClearRenderTarget(0x00000000);
    // The slots are fixed by the pair: the bloom image in 0, the scene in 1 and the grading table
    // in 2, which stays null for the plain combine.
    CDrawParams params(static_cast<DrawMode>(BloomShaders().m_aiModes[c.m_ePair]), 0xFFFFFFFF, bloom.get());
    params.m_apTextures[1] = scene.get();
    params.m_apTextures[2] = c.m_pTable;
    // The second rectangle addresses the bloom image in pixels, the third one the scene from 0 to
    // 1.
    ShaderTest::DrawQuad(VertexFormat_VTT, CRectF{0, 0, 4, 1}, CRectF{0, 0, 4, 1}, CRectF{0, 0, 1, 1}, params);
    PopRenderTarget();
    const std::vector<uint32_t> read = ReadPixels(target);
    for (int x = 0; x < 4; ++x)
    {
      int channels[3];
      for (int k = 0; k < 3; ++k)
      {
        const int shift = 16 - 8 * k;
        // With the scene at half and the bloom doubled, the first pixel is 64 * 0.5 + 64 * 2 =
        // 160. The last one would be 637.5 and is held at 255.
        const float v = static_cast<float>(ShaderTest::Channel(sceneColours[x], shift)) * c.m_fBase +
                        static_cast<float>(ShaderTest::Channel(bloomColours[x], shift)) * c.m_fIntensity;
        channels[k] = static_cast<int>(std::lround(std::fmin(v, 255.0f)));
      }
      // The swapped table exchanges red and blue after the sum: the second pixel sums to (64, 0,
      // 255) and comes out as (255, 0, 64).
      if (c.m_pTable == swapped.get())
        std::swap(channels[0], channels[2]);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(ShaderTest::Channel(read[static_cast<size_t>(x)], 16 - 8 * k), channels[k], 3)
            << "pixel " << x << " channel " << k;
      EXPECT_EQ(Alpha(read[static_cast<size_t>(x)]), 255) << "pixel " << x;
    }
  }
}

// The combine as the frame draws it: a half-size bloom image (padded, as
// the pool gives it) stretched over the target, the scene texel for pixel,
// then a grading table far from the identity. Against the sums worked out
// here: a scene texel one off, a bloom sample at the wrong place or a wrong
// slice of the table is many levels out.
TEST_F(RenderBloomTest, CombineMatchesTheBlendAndTableLookupPixelForPixel)
{
  RenderLock lock;
  // The bloom image is 4 x 2 inside a 4 x 4 texture, so texture rows 2 and 3 keep the white they
  // are filled with.
  constexpr int kWidth = 8, kHeight = 4, kBloomWidth = 4, kBloomHeight = 2, kBloomTexture = 4;
  uint32_t seed = 777;
  auto next = [&seed]()
  {
    seed = seed * 1664525u + 1013904223u;
    // Drops the low eight bits, which repeat after short periods in this kind of generator, and
    // leaves 24 for a colour.
    return seed >> 8;
  };
  std::vector<uint32_t> scenePixels(kWidth * kHeight), bloomPixels(kBloomTexture * kBloomTexture, 0xFFFFFFFFu);
  for (uint32_t& p : scenePixels)
    p = 0xFF000000u | (next() & 0xFFFFFF);
  for (int y = 0; y < kBloomHeight; ++y)
  {
    for (int x = 0; x < kBloomWidth; ++x)
      bloomPixels[static_cast<size_t>(y * kBloomTexture + x)] = 0xFF000000u | (next() & 0x7F7F7F);
  }
  std::unique_ptr<CImageD3D> scene = ShaderTest::MakeTexture(kWidth, kHeight, scenePixels);
  auto bloom = std::make_unique<CImageD3D>();
  bloom->Create(kBloomWidth, kBloomHeight, ImageFormat_BGRA, ImageFlag_KeepPixels, kBloomTexture, kBloomTexture);
  memcpy(bloom->m_Pixels.Data(), bloomPixels.data(), bloomPixels.size() * sizeof(uint32_t));
  bloom->MarkDirty();
  // Red squared, green inverted, blue mixed with some red: no slice or
  // column like its neighbour, and no step so steep that the filter's
  // fixed-point weights show.
  auto graded = [](int r, int g, int b)
  { return std::array<int, 3>{r * r * 17 / 15, 255 - g * 17, (b * 12 + r * 3) * 17 / 15}; };
  std::vector<uint32_t> tablePixels(256 * 16);
  for (int y = 0; y < 16; ++y)
  {
    for (int x = 0; x < 256; ++x)
    {
      // Column 3, row 4, slice 2 gives 9 * 17 / 15 = 10 for red, 255 - 68 = 187 for green and 33 *
      // 17 / 15 = 37 for blue. With inputs up to 15 no channel leaves 0 to 255.
      const std::array<int, 3> c = graded(x % 16, y, x / 16);
      tablePixels[static_cast<size_t>(y * 256 + x)] =
          0xFF000000u | static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
    }
  }
  std::unique_ptr<CImageD3D> table = ShaderTest::MakeTexture(256, 16, tablePixels);

  auto channel = [](const std::vector<uint32_t>& pixels, int width, int x, int y, int k)
  { return static_cast<float>(ShaderTest::Channel(pixels[static_cast<size_t>(y * width + x)], 16 - 8 * k)) / 255.0f; };
  // Bilinear, clamped to the texture's edge, in texel units.
  auto bilinear = [&](const std::vector<uint32_t>& pixels, int width, int height, float u, float v, int k)
  {
    // Texel centres lie at half units. At u = 1.25 this gives 0.75, so a quarter of texel 0 and
    // three quarters of texel 1. At u = 0.25 it is negative and must round down to -1, which floor
    // does and a plain cast would not; the clamp then reads texel 0.
    const float fx = u - 0.5f, fy = v - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    auto at = [&](int x, int y)
    { return channel(pixels, width, std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1), k); };
    const float top = at(x0, y0) * (1.0f - ax) + at(x0 + 1, y0) * ax;
    const float bottom = at(x0, y0 + 1) * (1.0f - ax) + at(x0 + 1, y0 + 1) * ax;
    return top * (1.0f - ay) + bottom * ay;
  };
  // The grading alone (no bloom image) is the "colorgrading" pair: the
  // frame in slot 0 and the table in slot 1.
  struct CCase
  {
    const char* m_pName;
    int m_iPair; // a BloomPair, or -1 for the grading alone
    float m_fBase, m_fIntensity;
    bool m_bGraded;
  };
  // For the grading alone, a scene factor of 1 and a bloom factor of 0 reduce the expected sum to
  // the scene itself, so all cases share one calculation.
  const CCase cases[] = {{"combine", BloomPair_Combine, 0.75f, 1.5f, false},
                         {"combine and grade", BloomPair_CombineAndColorGrade, 0.75f, 1.5f, true},
                         {"grading alone", -1, 1.0f, 0.0f, true}};
  CImageD3D target;
  MakeTarget(target, kWidth, kHeight);
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    PushRenderTarget(&target);
    ClearRenderTarget(0x00000000);
    if (c.m_iPair < 0)
    {
      const int mode = s_pResources->DrawModeOf(kShaderColorGrading);
      // An unregistered pair would give a mode below the custom range; it stops the test before
      // anything is drawn with it.
      ASSERT_GE(mode, DrawMode_FirstCustom);
      ShaderTest::DrawQuad(VertexFormat_VT, CRectF{0, 0, kWidth, kHeight}, CRectF{0, 0, 1, 1}, CRectF{0, 0, 0, 0},
                           CDrawParams(static_cast<DrawMode>(mode), 0xFFFFFFFF, scene.get(), table.get()));
    }
    else
    {
      const BloomPair pair = static_cast<BloomPair>(c.m_iPair);
      const float block[5] = {0.5f, 0.0f, c.m_fBase, c.m_fIntensity, 1.0f};
      ASSERT_TRUE(BloomShaders().SetConstants(pair, block, kBloomParamBytes));
      CDrawParams params(static_cast<DrawMode>(BloomShaders().m_aiModes[pair]), 0xFFFFFFFF, bloom.get(), scene.get(),
                         c.m_bGraded ? table.get() : nullptr);
      ShaderTest::DrawQuad(VertexFormat_VTT, CRectF{0, 0, kWidth, kHeight}, CRectF{0, 0, kBloomWidth, kBloomHeight},
                           CRectF{0, 0, 1, 1}, params);
    }
    PopRenderTarget();
    const std::vector<uint32_t> read = ReadPixels(target);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
    {
      for (int x = 0; x < kWidth; ++x)
      {
        float sum[3];
        for (int k = 0; k < 3; ++k)
        {
          // The centre of target pixel 5 lies at 5.5 * 0.5 = 2.75 bloom texels. The bottom row
          // samples at 1.75, so a quarter of it comes from the white row under the image; the
          // model clamps to the texture, not to the image.
          const float b = bilinear(bloomPixels, kBloomTexture, kBloomTexture, (static_cast<float>(x) + 0.5f) * 0.5f,
                                   (static_cast<float>(y) + 0.5f) * 0.5f, k);
          sum[k] = channel(scenePixels, kWidth, x, y, k) * c.m_fBase + b * c.m_fIntensity;
        }
        float expected[3] = {sum[0], sum[1], sum[2]};
        if (c.m_bGraded)
        {
          // The sum may exceed 1, and the table has no slice beyond the last, so the lookup takes
          // clamped values. The ungraded result is clamped further down instead.
          for (float& v : sum)
            v = std::clamp(v, 0.0f, 1.0f);
          // A blue of 0.5 gives 7.5, half-way between slices 7 and 8. At full blue both are slice
          // 15, which keeps the lookup inside the table.
          const float blue = sum[2] * 15.0f, slice0 = std::floor(blue), slice1 = std::min(slice0 + 1.0f, 15.0f);
          for (int k = 0; k < 3; ++k)
          {
            // The half puts red 0 and red 1 on the centres of columns 0 and 15 of a slice, so the
            // filter does not mix in a column of the neighbouring slice.
            const float u = sum[0] * 15.0f + 0.5f, v = sum[1] * 15.0f + 0.5f;
            const float g0 = bilinear(tablePixels, 256, 16, slice0 * 16.0f + u, v, k);
            const float g1 = bilinear(tablePixels, 256, 16, slice1 * 16.0f + u, v, k);
            expected[k] = g0 + (g1 - g0) * (blue - slice0);
          }
        }
        for (int k = 0; k < 3; ++k)
        {
          const float want = std::clamp(expected[k], 0.0f, 1.0f) * 255.0f;
          const int got = ShaderTest::Channel(read[static_cast<size_t>(y * kWidth + x)], 16 - 8 * k);
          if (std::fabs(static_cast<float>(got) - want) > 3.0f && wrong++ < 5)
            ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << " is " << got << ", expected " << want;
        }
        EXPECT_EQ(Alpha(read[static_cast<size_t>(y * kWidth + x)]), 255);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(RenderBloomTest, SizesAndBorrowingFollowTheQualityAndBlur)
{
  RenderLock lock;
  CImageD3D scene;
  MakeTarget(scene, 64, 32);
  const float rect[4] = {0, 0, 64, 32};
  // All as for a visible bloom except the last float: a weight of 0 turns it off before anything
  // is borrowed.
  const float off[5] = {0.5f, 4.0f, 1.0f, 1.0f, 0.0f};
  EXPECT_EQ(RenderBloom(m_Pool, BloomShaders(), off, m_lScratch, &scene, rect, 2), nullptr);
  EXPECT_EQ(m_Pool.m_iCount, 0);

  struct CCase
  {
    int m_iQuality;
    float m_fBlur;
    int m_iWidth, m_iHeight, m_iPooled;
  };
  // Quality 1 divides 64 x 32 by 4 to 16 x 8, quality 2 by 2 to 32 x 16. The blur needs a second
  // target, so the case without it gets by with one.
  const CCase cases[] = {{1, 4.0f, 16, 8, 2}, {3, 4.0f, 64, 32, 2}, {2, 0.0f, 32, 16, 1}};
  for (const CCase& c : cases)
  {
    m_Pool.ReleaseAll();
    const float params[5] = {0.5f, c.m_fBlur, 1.0f, 1.0f, 1.0f};
    CImageD3D* bloom = RenderBloom(m_Pool, BloomShaders(), params, m_lScratch, &scene, rect, c.m_iQuality);
    ASSERT_NE(bloom, nullptr);
    EXPECT_EQ(bloom->m_iWidth, c.m_iWidth) << c.m_iQuality;
    EXPECT_EQ(bloom->m_iHeight, c.m_iHeight) << c.m_iQuality;
    EXPECT_EQ(m_Pool.m_iCount, c.m_iPooled) << c.m_iQuality;
    // Holds right after each call: RenderBloom pops whatever it has pushed.
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }
  // A second bloom while the first is borrowed takes its freed T2 and adds one.
  m_Pool.ReleaseAll();
  const float params[5] = {0.5f, 4.0f, 1.0f, 1.0f, 1.0f};
  CImageD3D* first = RenderBloom(m_Pool, BloomShaders(), params, m_lScratch, &scene, rect, 2);
  CImageD3D* second = RenderBloom(m_Pool, BloomShaders(), params, m_lScratch, &scene, rect, 2);
  EXPECT_EQ(second, m_Pool.m_apImages[1].get());
  EXPECT_NE(first, second);
  // Two images from the first call and one new one; if the freed image were not reused, there
  // would be four.
  EXPECT_EQ(m_Pool.m_iCount, 3);
}

TEST_F(RenderBloomTest, QualityOneOfAFullHdSourceGivesQuarterTargets)
{
  RenderLock lock;
  CImageD3D scene;
  MakeTarget(scene, 1920, 1080);
  const float rect[4] = {0, 0, 1920, 1080};
  const float params[5] = {0.5f, 4.0f, 1.0f, 1.0f, 1.0f};
  for (int quality : {1, 3})
  {
    m_Pool.ReleaseAll();
    CImageD3D* bloom = RenderBloom(m_Pool, BloomShaders(), params, m_lScratch, &scene, rect, quality);
    ASSERT_NE(bloom, nullptr);
    // The expected sizes are 480 x 270 and 1920 x 1080. Both divide evenly, so rounding plays no
    // part here.
    const int d = quality == 1 ? 4 : 1;
    EXPECT_EQ(bloom->m_iWidth, 1920 / d) << quality;
    EXPECT_EQ(bloom->m_iHeight, 1080 / d) << quality;
    EXPECT_EQ(m_Pool.m_iCount, 2);
  }
}

TEST_F(RenderBloomTest, CompositeWeightedSumsBaseAndLayersByWeight)
{
  RenderLock lock;
  // Makes a 4 x 4 image of one colour by clearing it as a render target, and pops the target again
  // before handing it on.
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
    // Handed over beside the weights rather than summed from them. At 0 the base comes back and at
    // 0.995 the layer itself, both without drawing. At 0.5 the base fills the missing half, and at
    // 2 the weights are scaled down, so 0.5 and 1.5 act as 0.25 and 0.75.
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
    // Blue has no red in it, so an untouched target can be told from one that was drawn to.
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF0000FF);
    PopRenderTarget();
    CLayerSet layers;
    layers.m_iCount = c.m_iCount;
    // A single layer uses the darker grey, 100, since the other one has the same 200 as the base
    // and a wrong mix of the two would not show.
    layers.m_aspLayers[0] = c.m_iCount == 1 ? b : a;
    layers.m_aspLayers[1] = b;
    layers.m_afWeights[0] = c.m_afWeights[0];
    layers.m_afWeights[1] = c.m_afWeights[1];
    layers.m_fTotal = c.m_fTotal;
    CImageD3D* result = CompositeWeighted(composite, m_lScratch, layers);
    // Indexed by m_iReturned, so the order has to stay base, first layer, target.
    const CImageD3D* expected[] = {composite.m_spBase.get(), layers.m_aspLayers[0].get(), &target};
    SCOPED_TRACE(c.m_fTotal);
    EXPECT_EQ(result, expected[c.m_iReturned]);
    // Pixel 5 is (1, 1) of the 4 x 4 target, away from its edges; the colours are flat, so one
    // pixel stands for the rest.
    std::vector<uint32_t> pixels = ReadPixels(target);
    if (c.m_iReturned != 2)
      EXPECT_EQ(pixels[5], 0xFF0000FFu) << "the target is untouched";
    else
      EXPECT_NEAR(Red(pixels[5]), c.m_iRed, 2);
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }
}
