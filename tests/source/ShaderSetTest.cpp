// The game's shader pairs compiled from the tree's sources through the
// engine's own path, each drawn headless and read back against what it must
// compute.

#include <chrono>
#include <cmath>

#include "../Vantro/TestLog.h"
#include "ShaderTestUtil.h"

using namespace ShaderTest;

namespace
{
struct CPairRow
{
  const char* m_pVertex;
  const char* m_pPixel;
  int m_iConstantBytes;
  uint32_t m_uFlags;
};

// The rows of the shader set these sources serve, with their flags words.
const CPairRow kPairs[] = {
    {"", "test", 0, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, false, 0)},
    {"", "plus_stroke", 0, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, true, 0)},
    {"", "plus_stroke_pm", 0, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, true, 0)},
    {"", "grow_border", 8, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, true, 8)},
    {"", "wavey", 24, PixelPairFlags(VertexFormat_VTT, DrawMode_Alpha, false, 24)},
    {"", "wavey_grayalpha", 24, PixelPairFlags(VertexFormat_VTT, DrawMode_Alpha, false, 24)},
    {"", "physmap_vel", 0, PixelPairFlags(VertexFormat_VT, DrawMode_Copy, false, 0)},
    {"", "physmap_obj", 0, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, false, 0)},
    {"", "caustics_overlay", 4, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, false, 4)},
    {"", "caustics_cloud", 24, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, true, 24)},
    {"", "fogofwar", 4, PixelPairFlags(VertexFormat_VTT, DrawMode_PreMulAlpha, false, 4)},
    {"", "fogofwar_static", 0, PixelPairFlags(VertexFormat_VTT, DrawMode_Alpha, false, 0)},
    {"", "fogofwar_reveal", 0, PixelPairFlags(VertexFormat_VT, DrawMode_Erase, false, 0)},
    {"", "alphacompare_on_blue", 0, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, false, 0)},
    {"", "yuvtorgb", 0, PixelPairFlags(VertexFormat_VTT, DrawMode_Alpha, false, 0)},
    {"", "edit_bkg", 8, PixelPairFlags(VertexFormat_V, DrawMode_Alpha, false, 8)},
    {"", "edit_selection", 16, PixelPairFlags(VertexFormat_VT, DrawMode_Alpha, true, 16)},
    {"wavey_anchored_vs", "", 12, VertexPairFlags(VertexFormat_VTT, 1, 12)},
    {"displacement_vs", "", 16, VertexPairFlags(VertexFormat_VTT, 1, 16)},
    {"physgrid_vs", "", 544, VertexPairFlags(VertexFormat_VTT, 1, 544)},
    {"physgrid_vs", "plus_stroke", 544, FullPairFlags(VertexFormat_VTT, kTextureFormatBit | kVertexConstantsBit)},
    {"wavey_anchored_caustics_vs", "wavey_anchored_caustics_ps", 36,
     FullPairFlags(VertexFormat_VTT, kTextureFormatBit | kVertexConstantsBit | kPixelConstantsBit)},
};

class ShaderSetTest : public CShaderPairTest
{
protected:
  // Puts the pair's sources and registers it as its row says.
  int Load(const char* vertexName, const char* pixelName)
  {
    for (const CPairRow& row : kPairs)
    {
      if (std::string(row.m_pVertex) == vertexName && std::string(row.m_pPixel) == pixelName)
      {
        if (row.m_pVertex[0])
          PutShaderSource(row.m_pVertex);
        if (row.m_pPixel[0])
          PutShaderSource(row.m_pPixel);
        return RegisterPair(row.m_pVertex, row.m_pPixel, row.m_uFlags, row.m_iConstantBytes);
      }
    }
    ADD_FAILURE() << "no row " << vertexName << ";" << pixelName;
    return -1;
  }
  int LoadPixel(const char* name) { return Load("", name); }

  // Draws the texture over the whole target one texel to one pixel.
  std::vector<uint32_t> DrawOneToOne(int mode, CImageD3D* texture, int width, int height, uint32_t clear,
                                     Color32 colour = 0xFFFFFFFF, CImageD3D* second = nullptr, CImageD3D* third = nullptr,
                                     VertexFormat format = VertexFormat_VT)
  {
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, width, height);
    PushRenderTarget(&target);
    ClearRenderTarget(clear);
    CDrawParams params(static_cast<DrawMode>(mode), colour, texture);
    params.m_apTextures[1] = second;
    params.m_apTextures[2] = third;
    const CRectF rect{0, 0, static_cast<float>(width), static_cast<float>(height)};
    DrawQuad(format, rect, CRectF{0, 0, 1, 1}, CRectF{0, 0, 1, 1}, params);
    PopRenderTarget();
    return ReadPixels(target);
  }
};

// Vertex textures 3 and 4 with samplers 0 and 1, as the anchored art binds them.
void BindVertexTexturesForTest(CImageD3D* a, CImageD3D* b)
{
  RenderLock lock;
  CGpuShaderResourceView* views[2] = {nullptr, nullptr};
  CGpuSamplerState* samplers[2] = {nullptr, nullptr};
  CImageD3D* images[2] = {a, b};
  for (int i = 0; i < 2; ++i)
  {
    if (!images[i])
      continue;
    images[i]->Upload();
    views[i] = images[i]->m_spShaderView.get();
    samplers[i] = g_Renderer.m_aspSamplers[0].get();
  }
  g_Renderer.m_spContext->VSSetShaderResources(3, 2, views);
  g_Renderer.m_spContext->VSSetSamplers(0, 2, samplers);
}

// Per channel within tolerance.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance)
{
  for (int shift = 0; shift < 32; shift += 8)
  {
    if (std::abs(Channel(actual, shift) - Channel(expected, shift)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
  }
  return ::testing::AssertionSuccess();
}
} // namespace

TEST_F(ShaderSetTest, EveryPairCompilesFromItsSourceIntoTheCache)
{
  for (const CPairRow& row : kPairs)
  {
    if (row.m_pVertex[0])
      PutShaderSource(row.m_pVertex);
    if (row.m_pPixel[0])
      PutShaderSource(row.m_pPixel);
  }
  for (const CPairRow& row : kPairs)
  {
    const int mode = RegisterPair(row.m_pVertex, row.m_pPixel, row.m_uFlags, row.m_iConstantBytes);
    ASSERT_GE(mode, DrawMode_FirstCustom) << row.m_pVertex << ";" << row.m_pPixel;
    const CustomDrawModeRecord* record = PairRecord(mode);
    EXPECT_EQ(record->m_spVertexProgram != nullptr, row.m_pVertex[0] != 0) << row.m_pVertex;
    EXPECT_NE(record->m_spPixelProgram, nullptr) << row.m_pPixel;
    for (const char* name : {row.m_pVertex, row.m_pPixel})
    {
      if (name[0])
      {
        EXPECT_TRUE(CTestWorkingDir::Exists(ShaderCachePath(std::string("data/shaders/") + name))) << name;
      }
    }
  }
  // The next start loads every program from its cache.
  LogTailClear();
  for (const CPairRow& row : kPairs)
    ASSERT_GE(RegisterPair(row.m_pVertex, row.m_pPixel, row.m_uFlags, row.m_iConstantBytes), DrawMode_FirstCustom);
  EXPECT_EQ(CountOccurrences(LogTail(), "Processed: processed/shaders/"), 0) << LogTail();
  // An edited source is compiled again.
  const std::filesystem::path source = "data/shaders/fogofwar_reveal.fx";
  std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) + std::chrono::seconds(2));
  LogTailClear();
  ASSERT_GE(RegisterPair("", "fogofwar_reveal", PixelPairFlags(VertexFormat_VT, DrawMode_Erase, false, 0), 0),
            DrawMode_FirstCustom);
  EXPECT_EQ(CountOccurrences(LogTail(), "Processed: processed/shaders/fogofwar_reveal.cso"), 1) << LogTail();
}

TEST_F(ShaderSetTest, PlusStrokeDrawsTheColourShapedByTheCoverageOfEveryFormat)
{
  // Coverage 0, 0.25, 0.5 and 1 across, as colour, grey-and-alpha and
  // one-channel images, and as a premultiplied picture for "plus_stroke_pm".
  const uint8_t coverage[4] = {0, 64, 128, 255};
  std::vector<uint32_t> colour(4), premultiplied(4);
  std::vector<uint16_t> grey(4);
  auto single = std::make_unique<CImageD3D>();
  single->Create(4, 1, ImageFormat_8Bit, ImageFlag_KeepPixels, 4, 1);
  for (int i = 0; i < 4; ++i)
  {
    const uint32_t a = coverage[i];
    colour[static_cast<size_t>(i)] = a << 24 | 0x0000FF;
    premultiplied[static_cast<size_t>(i)] = a << 24 | a;
    grey[static_cast<size_t>(i)] = static_cast<uint16_t>(a << 8 | 0xFF);
    single->m_Pixels.Data()[i] = coverage[i];
  }
  single->MarkDirty();
  auto bgra = MakeTexture(4, 1, colour);
  auto greyAlpha = MakeTexture2(4, 1, grey);
  auto picture = MakeTexture(4, 1, premultiplied, ImageFlag_Premultiplied);
  struct CCase
  {
    const char* m_pPair;
    CImageD3D* m_pTexture;
  };
  const CCase cases[] = {{"plus_stroke", bgra.get()},
                         {"plus_stroke", greyAlpha.get()},
                         {"plus_stroke", single.get()},
                         {"plus_stroke_pm", picture.get()}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_pPair) + " format " + std::to_string(c.m_pTexture->m_uFormat));
    const int mode = LoadPixel(c.m_pPair);
    ASSERT_GE(mode, DrawMode_FirstCustom);
    // Half-transparent red over opaque black.
    std::vector<uint32_t> pixels = DrawOneToOne(mode, c.m_pTexture, 4, 1, 0xFF000000, 0x80FF0000);
    for (int i = 0; i < 4; ++i)
    {
      const int red = static_cast<int>(std::lround(255.0 * (128.0 / 255.0) * (coverage[i] / 255.0)));
      EXPECT_TRUE(Near(pixels[static_cast<size_t>(i)], 0xFF000000u | static_cast<uint32_t>(red) << 16, 2)) << i;
    }
  }
}

TEST_F(ShaderSetTest, EditSelectionDrawsTheIdFlatWhereTheArtCovers)
{
  const int mode = LoadPixel("edit_selection");
  ASSERT_GE(mode, DrawMode_FirstCustom);
  // The id colour of an object id with low bytes 18, 52, 86.
  WriteConstants(mode, {18.0f / 255.0f, 52.0f / 255.0f, 86.0f / 255.0f, 1.0f});
  // Coverage 0, 0.25, 0.5 and 1 across, by texture format.
  const uint8_t coverage[4] = {0, 64, 128, 255};
  std::vector<uint32_t> colour(4);
  std::vector<uint16_t> grey(4);
  for (int i = 0; i < 4; ++i)
  {
    colour[static_cast<size_t>(i)] = static_cast<uint32_t>(coverage[i]) << 24 | 0x00FF8040;
    grey[static_cast<size_t>(i)] = static_cast<uint16_t>(coverage[i] << 8 | 0x20);
  }
  auto bgra = MakeTexture(4, 1, colour);
  auto greyAlpha = MakeTexture2(4, 1, grey);
  for (CImageD3D* texture : {bgra.get(), greyAlpha.get()})
  {
    std::vector<uint32_t> pixels = DrawOneToOne(mode, texture, 4, 1, 0);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0, 0xFF123456, 0xFF123456})) << texture->m_uFormat;
  }
  // Without a texture (a flat quad) everything is the id.
  std::vector<uint32_t> flat = DrawOneToOne(mode, nullptr, 4, 1, 0);
  EXPECT_EQ(flat, std::vector<uint32_t>(4, 0xFF123456));
}

TEST_F(ShaderSetTest, FogOfWarIsRevealedCutAndShaded)
{
  // The eraser: opaque on the left half, quarter on the right.
  std::vector<uint32_t> eraser = {0xFFFFFFFF, 0xFFFFFFFF, 0x40FFFFFF, 0x40FFFFFF};
  auto eraserImage = MakeTexture(4, 1, eraser);
  {
    // Reveal cuts the eraser's alpha out of the fog image.
    const int reveal = LoadPixel("fogofwar_reveal");
    std::vector<uint32_t> pixels = DrawOneToOne(reveal, eraserImage.get(), 4, 1, 0xFFB6CBE2);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_TRUE(Near(pixels[3], 0xBF8898A9, 1)) << std::hex << pixels[3];
  }
  {
    // The static texture over a revealed cell: its colour, alpha shaped by
    // the eraser and the draw colour's 0x60.
    const int fogStatic = LoadPixel("fogofwar_static");
    auto fogTexture = MakeTexture(4, 1, std::vector<uint32_t>(4, 0xFF204080));
    std::vector<uint32_t> pixels =
        DrawOneToOne(fogStatic, fogTexture.get(), 4, 1, 0xFF000000, 0x60FFFFFF, eraserImage.get(), nullptr, VertexFormat_VTT);
    // 0x60 / 255 of the colour over black; a quarter of that on the right.
    EXPECT_TRUE(Near(pixels[0], 0xFF0C1830, 1)) << std::hex << pixels[0];
    EXPECT_TRUE(Near(pixels[3], 0xFF03060C, 1)) << std::hex << pixels[3];
  }
  {
    // The fog over the map: transparent where revealed, shaded by the
    // clouds, faded by the colour's alpha; the clouds drift with time.
    const int fog = LoadPixel("fogofwar");
    std::vector<uint32_t> fogPixels = {0, 0, 0xFFC8C8C8, 0xFFC8C8C8};
    auto fogImage = MakeTexture(4, 1, fogPixels, ImageFlag_Premultiplied);
    std::vector<uint32_t> clouds = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
    auto cloudImage = MakeTexture(4, 1, clouds);
    WriteConstants(fog, {0.0f});
    std::vector<uint32_t> pixels =
        DrawOneToOne(fog, fogImage.get(), 4, 1, 0xFF0000FF, 0xFFFFFFFF, cloudImage.get(), nullptr, VertexFormat_VTT);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    // 200 * (0.85 + 0.3 * (128/255 - 0.5)) = 170.
    EXPECT_TRUE(Near(pixels[2], 0xFFAAAAAA, 1)) << std::hex << pixels[2];
    std::vector<uint32_t> faded =
        DrawOneToOne(fog, fogImage.get(), 4, 1, 0xFF0000FF, 0x80FFFFFF, cloudImage.get(), nullptr, VertexFormat_VTT);
    // Half of it over blue: 85 + blue * 127/255.
    EXPECT_TRUE(Near(faded[2], 0xFF5555D4, 2)) << std::hex << faded[2];

    std::vector<uint32_t> striped(16);
    for (int x = 0; x < 16; ++x)
      striped[static_cast<size_t>(x)] = x < 8 ? 0xFF000000 : 0xFFFFFFFF;
    auto stripes = MakeTexture(16, 1, striped);
    auto wideFog = MakeTexture(16, 1, std::vector<uint32_t>(16, 0xFFC8C8C8), ImageFlag_Premultiplied);
    std::vector<uint32_t> before =
        DrawOneToOne(fog, wideFog.get(), 16, 1, 0, 0xFFFFFFFF, stripes.get(), nullptr, VertexFormat_VTT);
    WriteConstants(fog, {100.0f});
    std::vector<uint32_t> after =
        DrawOneToOne(fog, wideFog.get(), 16, 1, 0, 0xFFFFFFFF, stripes.get(), nullptr, VertexFormat_VTT);
    EXPECT_NE(before, after);
  }
}

TEST_F(ShaderSetTest, GrowBorderFillsUncoveredTexelsAndStaysInTheUsedArea)
{
  const int mode = LoadPixel("grow_border");
  ASSERT_GE(mode, DrawMode_FirstCustom);
  // Used area 192 of 256 texels across: green with a gap of two uncovered
  // texels, then padding in magenta that must never show.
  constexpr int kWidth = 256;
  std::vector<uint32_t> texels(kWidth * 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < kWidth; ++x)
      texels[static_cast<size_t>(y * kWidth + x)] = x >= 192 ? 0xFFFF00FF : (x == 100 || x == 101) ? 0 : 0xFF00FF00;
  auto texture = MakeTexture(kWidth, 2, texels);
  WriteConstants(mode, {192.0f / kWidth - 0.003f, 1.0f - 0.003f});
  // Drawn over the whole texture: the gap takes the green of its neighbours,
  // the padding is clamped away to the used area's edge.
  std::vector<uint32_t> pixels = DrawOneToOne(mode, texture.get(), kWidth, 2, 0);
  int wrong = 0;
  for (int x = 0; x < kWidth; ++x)
  {
    const uint32_t got = pixels[static_cast<size_t>(kWidth + x)];
    if (!Near(got, 0xFF00FF00, 2) && wrong++ < 5)
      ADD_FAILURE() << x << ": " << std::hex << got;
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ShaderSetTest, PhysicsMapAgesAndTheBallStampPushesIt)
{
  const int age = LoadPixel("physmap_vel");
  const int stamp = LoadPixel("physmap_obj");
  ASSERT_GE(age, DrawMode_FirstCustom);
  ASSERT_GE(stamp, DrawMode_FirstCustom);
  // Motion (x, y) in red and green; 128 is rest.
  struct CCase
  {
    int m_iX, m_iY;
  };
  const CCase cases[] = {{128, 128}, {255, 0}, {200, 64}};
  for (const CCase& c : cases)
  {
    auto field = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF000000u | c.m_iX << 16 | c.m_iY << 8));
    std::vector<uint32_t> aged = DrawOneToOne(age, field.get(), 4, 4, 0);
    const int x = static_cast<int>(std::lround(128 + (c.m_iX - 128) * 0.875));
    const int y = static_cast<int>(std::lround(128 + (c.m_iY - 128) * 0.875));
    EXPECT_NEAR(Channel(aged[5], 16), x, 1) << c.m_iX;
    EXPECT_NEAR(Channel(aged[5], 8), y, 1) << c.m_iY;
  }
  // The stamp adds the distance map's step (biased by 127) to the field
  // under it; 127 leaves the field as it was.
  std::vector<uint16_t> steps = {127 | 127 << 8, 191 | 127 << 8, 127 | 0 << 8, 63 | 191 << 8};
  auto distance = MakeTexture2(2, 2, steps);
  auto previous = MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF906000));
  std::vector<uint32_t> stamped = DrawOneToOne(stamp, distance.get(), 2, 2, 0, 0xFFFFFFFF, previous.get());
  const int expectedX[4] = {0x90, 0x90 + 64, 0x90, 0x90 - 64};
  const int expectedY[4] = {0x60, 0x60, 0, 0x60 + 64};
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_NEAR(Channel(stamped[static_cast<size_t>(i)], 16), expectedX[i], 1) << i;
    EXPECT_NEAR(Channel(stamped[static_cast<size_t>(i)], 8), expectedY[i], 1) << i;
  }
}

TEST_F(ShaderSetTest, VideoPlanesTurnIntoColour)
{
  const int mode = LoadPixel("yuvtorgb");
  ASSERT_GE(mode, DrawMode_FirstCustom);
  // Video-range black, white, red and blue (BT.601) in a 4 x 2 frame: each
  // chroma pair serves two luma texels across and two down.
  struct CSample
  {
    uint8_t m_uY, m_uCb, m_uCr;
    uint32_t m_uRgb;
  };
  const CSample samples[2] = {{16, 128, 128, 0xFF000000}, {81, 90, 240, 0xFFFF0000}};
  auto luma = std::make_unique<CImageD3D>();
  luma->Create(4, 2, ImageFormat_8Bit, ImageFlag_KeepPixels, 4, 2);
  std::vector<uint16_t> chroma(2 * 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      luma->m_Pixels.Data()[y * 4 + x] = samples[x / 2].m_uY;
  for (int i = 0; i < 2; ++i)
    chroma[static_cast<size_t>(i)] = static_cast<uint16_t>(samples[i].m_uCb | samples[i].m_uCr << 8);
  luma->MarkDirty();
  auto chromaImage = MakeTexture2(2, 1, chroma);
  std::vector<uint32_t> pixels = DrawOneToOne(mode, luma.get(), 4, 2, 0, 0xFFFFFFFF, chromaImage.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; x += 3)
      EXPECT_TRUE(Near(pixels[static_cast<size_t>(y * 4 + x)], samples[x / 2].m_uRgb, 3)) << x << ", " << y;
}

TEST_F(ShaderSetTest, ScreenPatternsFollowTheTargetPixels)
{
  // The editor's background repeats its image over the target in pixels,
  // scrolled with the view: a 4 x 4 image of distinct texels.
  const int background = LoadPixel("edit_bkg");
  ASSERT_GE(background, DrawMode_FirstCustom);
  std::vector<uint32_t> texels(16);
  for (int i = 0; i < 16; ++i)
    texels[static_cast<size_t>(i)] = 0xFF000000u | static_cast<uint32_t>(i * 16) << 16 | static_cast<uint32_t>(255 - i * 16);
  auto image = MakeTexture(4, 4, texels);
  for (int scroll : {0, 1, 6})
  {
    WriteConstants(background, {static_cast<float>(scroll), static_cast<float>(2 * scroll)});
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, 8, 8);
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    DrawQuad(VertexFormat_V, CRectF{0, 0, 8, 8}, {}, {}, CDrawParams(static_cast<DrawMode>(background), 0xFFFFFFFF, image.get()));
    PopRenderTarget();
    std::vector<uint32_t> pixels = ReadPixels(target);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
      {
        const uint32_t expected = texels[static_cast<size_t>(((y + 2 * scroll) % 4) * 4 + (x + scroll) % 4)];
        EXPECT_TRUE(Near(pixels[static_cast<size_t>(y * 8 + x)], expected, 1)) << scroll << ": " << x << ", " << y;
      }
  }
  // The test pattern inverts every other 8-pixel cell of the target.
  const int test = LoadPixel("test");
  auto grey = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF306090));
  std::vector<uint32_t> pattern = DrawOneToOne(test, grey.get(), 16, 16, 0);
  EXPECT_EQ(pattern[0], 0xFF306090u);
  EXPECT_EQ(pattern[8], 0xFFCF9F6Fu);
  EXPECT_EQ(pattern[8 * 16], 0xFFCF9F6Fu);
  EXPECT_EQ(pattern[8 * 16 + 8], 0xFF306090u);
}

TEST_F(ShaderSetTest, AlphaCompareShowsCoverageOverBlue)
{
  const int mode = LoadPixel("alphacompare_on_blue");
  ASSERT_GE(mode, DrawMode_FirstCustom);
  auto texture = MakeTexture(3, 1, {0x00FF0000, 0x80FF0000, 0xFFFF0000});
  std::vector<uint32_t> pixels = DrawOneToOne(mode, texture.get(), 3, 1, 0);
  EXPECT_TRUE(Near(pixels[0], 0xFF0000FF, 1));
  EXPECT_TRUE(Near(pixels[1], 0xFF80007F, 1));
  EXPECT_TRUE(Near(pixels[2], 0xFFFF0000, 1));
}

TEST_F(ShaderSetTest, WaveyLeansAndRipplesTheArt)
{
  // Texels across in steps of 16 of red; level positions in the second pair.
  std::vector<uint32_t> texels(16 * 4), greys(16);
  std::vector<uint16_t> greyTexels(16 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x)
    {
      const uint32_t v = static_cast<uint32_t>(x * 16);
      texels[static_cast<size_t>(y * 16 + x)] = 0xFF000000u | v << 16;
      greyTexels[static_cast<size_t>(y * 16 + x)] = static_cast<uint16_t>(0xFF00 | v);
      greys[static_cast<size_t>(x)] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  auto colour = MakeTexture(16, 4, texels);
  auto greyAlpha = MakeTexture2(16, 4, greyTexels);
  struct CCase
  {
    const char* m_pPair;
    CImageD3D* m_pTexture;
    const std::vector<uint32_t>& m_lRow;
  };
  for (const CCase& c : {CCase{"wavey", colour.get(), texels}, CCase{"wavey_grayalpha", greyAlpha.get(), greys}})
  {
    SCOPED_TRACE(c.m_pPair);
    const int mode = LoadPixel(c.m_pPair);
    ASSERT_GE(mode, DrawMode_FirstCustom);
    auto draw = [&](const std::vector<float>& constants)
    {
      WriteConstants(mode, constants);
      RenderLock lock;
      CImageD3D target;
      MakeTarget(target, 16, 4);
      PushRenderTarget(&target);
      ClearRenderTarget(0);
      DrawQuad(VertexFormat_VTT, CRectF{0, 0, 16, 4}, CRectF{0, 0, 1, 1}, CRectF{0, 0, 160, 40},
               CDrawParams(static_cast<DrawMode>(mode), 0xFFFFFFFF, c.m_pTexture));
      PopRenderTarget();
      return ReadPixels(target);
    };
    // No lean, no strength: the art as it is; the wave count is written as
    // the integer 3, as the render resources write it.
    float three;
    const uint32_t threeBits = 3;
    memcpy(&three, &threeBits, sizeof(three));
    std::vector<uint32_t> still = draw({5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, three});
    for (int x = 0; x < 16; ++x)
      EXPECT_TRUE(Near(still[static_cast<size_t>(16 + x)], c.m_lRow[static_cast<size_t>(x)], 1)) << x;
    // A lean of 0.5 across moves the art by one texel.
    std::vector<uint32_t> leaning = draw({5.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, three});
    for (int x = 1; x < 14; ++x)
      EXPECT_TRUE(Near(leaning[static_cast<size_t>(16 + x)], c.m_lRow[static_cast<size_t>(x + 1)], 1)) << x;
    // With strength the picture ripples: it changes with time, and with the
    // same time and map offset it is drawn the same again.
    std::vector<uint32_t> early = draw({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 3.0f});
    std::vector<uint32_t> late = draw({1.7f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 3.0f});
    EXPECT_NE(early, still);
    EXPECT_NE(early, late);
    EXPECT_EQ(early, draw({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 3.0f}));
    // The wave count reads the same written as an integer or as a float.
    EXPECT_EQ(early, draw({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, three}));
    EXPECT_NE(early, draw({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}));
  }
}

TEST_F(ShaderSetTest, LitArtUnderCausticsIsDarkenedAndBrightened)
{
  // Art grey 200, lightmap 128 (about the full light, stored halved), the
  // caustics map bright on its left half only.
  auto art = MakeTexture(8, 8, std::vector<uint32_t>(64, 0xFFC8C8C8));
  auto light = MakeTexture(8, 8, std::vector<uint32_t>(64, 0xFF808080));
  std::vector<uint32_t> causticTexels(64);
  for (int i = 0; i < 64; ++i)
    causticTexels[static_cast<size_t>(i)] = (i % 8) < 4 ? 0xFFFFFFFF : 0xFF000000;
  auto caustics = MakeTexture(8, 8, causticTexels);
  const float strength = 0.25f, darken = 0.2f;
  // Scale s = 8: one caustics map over the 8 x 8 target; offset 0.
  struct CCase
  {
    const char* m_pVertex;
    const char* m_pPixel;
    std::vector<float> m_afConstants;
  };
  const CCase cases[] = {
      {"", "caustics_cloud", {0.0f, 0.0f, 8.0f, strength, darken, darken, darken, 0.0f}},
      {"wavey_anchored_caustics_vs", "wavey_anchored_caustics_ps",
       {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f, strength, darken, darken, darken}},
  };
  auto distance = MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF808000));
  auto motion = MakeTexture2(2, 2, std::vector<uint16_t>(4, 0x8080));
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pPixel);
    const int mode = Load(c.m_pVertex, c.m_pPixel);
    ASSERT_GE(mode, DrawMode_FirstCustom);
    WriteConstants(mode, c.m_afConstants);
    BindVertexTexturesForTest(distance.get(), motion.get());
    std::vector<uint32_t> pixels = DrawOneToOne(mode, art.get(), 8, 8, 0, 0xFFFFFFFF, light.get(), caustics.get(),
                                                c.m_pVertex[0] ? VertexFormat_VTT : VertexFormat_VT);
    BindVertexTexturesForTest(nullptr, nullptr);
    const double lit = 200.0 * (128.0 / 255.0) * 2.0;
    const int dark = static_cast<int>(std::lround(lit * (1.0 - darken)));
    const int bright = std::min(255, static_cast<int>(std::lround(lit * (1.0 - darken + strength))));
    for (int x = 0; x < 8; ++x)
    {
      const int expected = x < 4 ? bright : dark;
      EXPECT_NEAR(Channel(pixels[static_cast<size_t>(3 * 8 + x)], 16), expected, 2) << x;
      EXPECT_EQ(Channel(pixels[static_cast<size_t>(3 * 8 + x)], 24), 255) << x;
    }
  }
  // The overlay: the caustics' brightness times the strength is the cover
  // of the draw colour.
  const int overlay = LoadPixel("caustics_overlay");
  WriteConstants(overlay, {0.5f});
  std::vector<uint32_t> lightened = DrawOneToOne(overlay, caustics.get(), 8, 8, 0xFF000000, 0xFFFFFF00);
  EXPECT_TRUE(Near(lightened[0], 0xFF808000, 1));
  EXPECT_EQ(lightened[7], 0xFF000000u);
}

namespace
{
struct CBox
{
  int m_iLeft = 1000, m_iTop = 1000, m_iRight = -1, m_iBottom = -1;
};
// The lit pixels' bounds, right and bottom exclusive.
CBox LitBox(const std::vector<uint32_t>& pixels, int width)
{
  CBox box;
  for (size_t i = 0; i < pixels.size(); ++i)
  {
    if (pixels[i] == 0)
      continue;
    const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
    box.m_iLeft = std::min(box.m_iLeft, x);
    box.m_iTop = std::min(box.m_iTop, y);
    box.m_iRight = std::max(box.m_iRight, x + 1);
    box.m_iBottom = std::max(box.m_iBottom, y + 1);
  }
  return box;
}
} // namespace

class ShaderSetVertexTest : public ShaderSetTest
{
protected:
  // A white 4 x 4 quad at (4, 4), second pair 0 to 1 over it, drawn red in
  // a 32 x 16 target; the lit box.
  CBox DrawMoved(int mode, std::vector<uint32_t>* pixelsOut = nullptr)
  {
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, 32, 16);
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    CDrawParams params(static_cast<DrawMode>(mode), 0xFFFF0000, m_spWhite.get());
    // A lightmap of the full light and no caustics, for the lit pairs.
    params.m_apTextures[1] = m_spHalfGrey.get();
    params.m_apTextures[2] = m_spBlack.get();
    DrawQuad(VertexFormat_VTT, CRectF{4, 4, 8, 8}, CRectF{0, 0, 1, 1}, CRectF{0, 0, 1, 1}, params);
    PopRenderTarget();
    std::vector<uint32_t> pixels = ReadPixels(target);
    for (uint32_t p : pixels)
      EXPECT_TRUE(p == 0 || p == 0xFFFF0000) << std::hex << p;
    if (pixelsOut)
      *pixelsOut = pixels;
    return LitBox(pixels, 32);
  }
  void TearDown() override
  {
    BindVertexTexturesForTest(nullptr, nullptr);
    ShaderSetTest::TearDown();
  }
  std::unique_ptr<CImageD3D> m_spWhite = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
  std::unique_ptr<CImageD3D> m_spHalfGrey = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF808080));
  std::unique_ptr<CImageD3D> m_spBlack = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF000000));
};

TEST_F(ShaderSetVertexTest, AnchoredArtBendsByTheMotionFieldAwayFromItsRoots)
{
  struct CCase
  {
    int m_iReach; // distance map blue
    int m_iMotionX, m_iMotionY; // motion field, 128 rest
    float m_afConstants[3]; // t, a, b
    int m_iLeft, m_iTop;
  };
  // 32 / 255 of motion moves 48 * 32 / 255 = 6.02 units at full reach.
  const CCase cases[] = {
      {255, 128 + 32, 128, {0, 0, 0}, 10, 4},
      {255, 128, 128 - 32, {0, 0, 0}, 4, -2},
      {0, 128 + 32, 128 - 32, {0, 0, 0}, 4, 4}, // at its root: stays
      {255, 128, 128, {1.0f, 3.0f, 0.25f}, 7, 4}, // sway of 3 a quarter cycle in
  };
  // The lit pair bends the same way: its first three constants are the bend's.
  for (const char* vertex : {"wavey_anchored_vs", "wavey_anchored_caustics_vs"})
  {
    const bool lit = std::string(vertex) == "wavey_anchored_caustics_vs";
    const int mode = Load(vertex, lit ? "wavey_anchored_caustics_ps" : "");
    ASSERT_GE(mode, DrawMode_FirstCustom);
    for (const CCase& c : cases)
    {
      SCOPED_TRACE(std::string(vertex) + " " + std::to_string(c.m_iReach * 1000 + c.m_iMotionX));
      auto distance = MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF808000u | static_cast<uint32_t>(c.m_iReach)));
      auto motion = MakeTexture2(2, 2, std::vector<uint16_t>(4, static_cast<uint16_t>(c.m_iMotionX | c.m_iMotionY << 8)));
      // Caustics offset 0, scale 1, strength 0, no darkening.
      WriteConstants(mode, {c.m_afConstants[0], c.m_afConstants[1], c.m_afConstants[2], 0.0f, 0.0f, 1.0f});
      BindVertexTexturesForTest(distance.get(), motion.get());
      CBox box = DrawMoved(mode);
      EXPECT_NEAR(box.m_iLeft, c.m_iLeft, 1);
      EXPECT_EQ(box.m_iRight - box.m_iLeft, 4);
      EXPECT_EQ(box.m_iTop, std::max(c.m_iTop, 0));
      EXPECT_EQ(box.m_iBottom, c.m_iTop + 4);
    }
  }
}

TEST_F(ShaderSetVertexTest, DisplacementMapPushesTheArt)
{
  const int mode = Load("displacement_vs", "");
  ASSERT_GE(mode, DrawMode_FirstCustom);
  // Full push right, half push up; amounts 4 and 8 units.
  auto map = MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFF4000));
  BindVertexTexturesForTest(map.get(), nullptr);
  WriteConstants(mode, {4.0f, 8.0f, 0.0f, 0.0f});
  CBox box = DrawMoved(mode);
  EXPECT_EQ(box.m_iLeft, 8);
  EXPECT_EQ(box.m_iRight, 12);
  EXPECT_EQ(box.m_iTop, 0);
  EXPECT_EQ(box.m_iBottom, 4);
  // At rest nothing moves.
  auto rest = MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF808000));
  BindVertexTexturesForTest(rest.get(), nullptr);
  box = DrawMoved(mode);
  EXPECT_EQ(box.m_iLeft, 4);
  EXPECT_EQ(box.m_iTop, 4);
}

TEST_F(ShaderSetVertexTest, SpringGridMovesEachVertexByTheGridAtItsPlace)
{
  auto block = [](float topX, float bottomX, float y)
  {
    // Item transform, then 2 x 2 points, then the 8 x 8 point rows.
    std::vector<float> constants(136, 0.0f);
    constants[4] = 2.0f;
    constants[5] = 2.0f;
    const float points[4][2] = {{topX, y}, {topX, y}, {bottomX, y}, {bottomX, y}};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
      {
        constants[static_cast<size_t>(8 + (j * 8 + i) * 2)] = points[j * 2 + i][0];
        constants[static_cast<size_t>(8 + (j * 8 + i) * 2 + 1)] = points[j * 2 + i][1];
      }
    return constants;
  };
  for (const char* pixel : {"", "plus_stroke"})
  {
    SCOPED_TRACE(pixel);
    const int mode = Load("physgrid_vs", pixel);
    ASSERT_GE(mode, DrawMode_FirstCustom);
    WriteConstants(mode, block(3.0f, 3.0f, 2.0f));
    CBox box = DrawMoved(mode);
    EXPECT_EQ(box.m_iLeft, 7);
    EXPECT_EQ(box.m_iRight, 11);
    EXPECT_EQ(box.m_iTop, 6);
    EXPECT_EQ(box.m_iBottom, 10);
  }
  // Only the top row displaced: the top edge leans over, the bottom stays.
  const int mode = Load("physgrid_vs", "");
  WriteConstants(mode, block(4.0f, 0.0f, 0.0f));
  std::vector<uint32_t> pixels;
  DrawMoved(mode, &pixels);
  auto firstLit = [&](int y)
  {
    for (int x = 0; x < 32; ++x)
      if (pixels[static_cast<size_t>(y * 32 + x)] != 0)
        return x;
    return -1;
  };
  EXPECT_NEAR(firstLit(4), 8, 1);
  EXPECT_NEAR(firstLit(7), 5, 1);
}
