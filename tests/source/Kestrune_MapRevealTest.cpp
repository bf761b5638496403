// The fog image drawn headless from the reveal grid through the two fog
// shader pairs: revealed cells come out clear, hidden ones show the fog
// art, and a stamp at a point clears around it.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "Image_Tiled.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_MapReveal.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "ShaderTestUtil.h"
#include "Vantro/ImageIO.h"

namespace
{
// Ten fog pixels per grid cell.
constexpr int kFogWidth = 1920;
// At ten pixels a cell the image covers 192 x 102 cells.
constexpr int kFogHeight = 1020;
// Opaque, and unlike the white of the brushes, so a fog pixel that shows it can only have come
// from the art.
constexpr Color32 kArtColour = 0xFF506070u;
// Their order also indexes m_aspKept, which SetUp fills and TearDown puts back.
constexpr EShaderPair kFogPairs[] = {kShaderFogOfWarStatic, kShaderFogOfWarReveal};

// A solid square without soft edges, so a stamp clears evenly over its whole size.
std::shared_ptr<CImageD3D> Brush(Color32 colour)
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(32, 32, ImageFormat_BGRA, 0);
  image->Fill(colour);
  image->Upload();
  return image;
}

uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }
} // namespace

class MapRevealDrawTest : public testing::Test
{
protected:
  // Prepares all that a fog drawing needs: both shader pairs loaded from source, the art packed
  // from a PNG, the brushes, a grid with everything hidden and the target image.
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    g_Renderer.m_bTexturePacker = false;
    std::filesystem::create_directories("processed");
    CKestrune_RenderResources& resources = GetRenderResources();
    for (size_t i = 0; i < std::size(kFogPairs); ++i)
    {
      const CShaderPairRow& row = kShaderPairRows[kFogPairs[i]];
      ASSERT_NO_FATAL_FAILURE(ShaderTest::PutShaderSource(row.m_pPixelName));
      // The render resources are shared beyond this test, so the pair in place is remembered
      // before it is replaced.
      m_aspKept[i] = resources.m_aspShaders[kFogPairs[i]];
      RenderLock lock;
      resources.m_aspShaders[kFogPairs[i]] =
          LoadPixelShaderPair(m_Handler, row.m_pPixelName, row.m_iConstantBytes, static_cast<DrawMode>(row.m_iBlendOrKind),
                              row.m_eFormat, row.m_uBits != 0);
      // A mode below the first custom one would mean that the pair did not load.
      ASSERT_GE(resources.DrawModeOf(kFogPairs[i]), DrawMode_FirstCustom) << row.m_pPixelName;
    }
    // The fog art: one opaque tile.
    CImageD3D picture;
    picture.Create(256, 136, ImageFormat_BGRA, ImageFlag_KeepPixels);
    picture.Fill(kArtColour);
    std::filesystem::create_directories("data/map");
    ASSERT_TRUE(SavePng(picture, "data/map/fog_art.png", false));
    m_Art.m_spImage = std::make_shared<CImagePackedRes>();
    // Pack reads the picture by its name without extension, so the PNG has to be written first.
    ASSERT_TRUE(m_Art.m_spImage->m_Image.Pack("data/map/fog_art", 0x2000000));
    m_Art.m_spImage->m_Image.UploadTiles();
    // Ten units per fog pixel in both directions: 19200 / 1920 and 10200 / 1020.
    m_Art.m_Area = CFloatRect{0.0f, 0.0f, 19200.0f, 10200.0f};
    m_Brushes.m_spEraser = Brush(0xFFFFFFFFu);
    m_Brushes.m_spTexture = Brush(0xFFFFFFFFu);
    m_Grid.Create(kMapRevealGridWidth, kMapRevealGridHeight, ImageFormat_8Bit, ImageFlag_NeverDirty);
    // 0xFF hides a cell and 0 reveals it, so the grid starts fully hidden.
    memset(m_Grid.m_Pixels.Data(), 0xFF, static_cast<size_t>(m_Grid.m_Pixels.Size()));
    RenderLock lock;
    MakeTarget(m_Fog, kFogWidth, kFogHeight);
  }
  // Puts the earlier shader pairs back, then lets go of the images under the render lock.
  void TearDown() override
  {
    CKestrune_RenderResources& resources = GetRenderResources();
    for (size_t i = 0; i < std::size(kFogPairs); ++i)
      resources.m_aspShaders[kFogPairs[i]] = m_aspKept[i];
    RenderLock lock;
    m_Fog.Release();
    m_Brushes = CFogBrushes();
    m_Art.m_spImage.reset();
  }
  // The pixels lie row by row, so (500, 400) is index 400 * 1920 + 500 = 768500. Nothing checks
  // the range: x and y must lie inside the fog image.
  uint32_t PixelAt(const std::vector<uint32_t>& pixels, int x, int y) const
  {
    return pixels[static_cast<size_t>(y) * kFogWidth + static_cast<size_t>(x)];
  }

  // Declared first and so destroyed last: the members after it may use files in this directory
  // until they are gone.
  CTestWorkingDir m_Cwd;
  CKestrune_ResourceHandler m_Handler;
  std::shared_ptr<CCustomDrawMode> m_aspKept[std::size(kFogPairs)];
  CGfxItem m_Art;
  CFogBrushes m_Brushes;
  CImageD3D m_Grid;
  CImageD3D m_Fog;
};

TEST_F(MapRevealDrawTest, RevealedCellsComeOutClearAndHiddenOnesShowTheFogArt)
{
  // A block of 20 x 20 cells revealed: 200 x 200 fog pixels from (400, 300).
  for (int row = 30; row < 50; ++row)
    for (int column = 40; column < 60; ++column)
      m_Grid.m_Pixels.Data()[row * m_Grid.m_iTextureWidth + column] = 0;
  // Called without the lock held; the test takes it just for reading the pixels back.
  RebuildFogImage(m_Fog, m_Art, m_Grid, m_Brushes);
  std::vector<uint32_t> pixels;
  {
    RenderLock lock;
    pixels = ReadPixels(m_Fog);
  }
  EXPECT_LT(Alpha(PixelAt(pixels, 500, 400)), 0x20u) << std::hex << PixelAt(pixels, 500, 400);
  // Ten pixels in from the block's corner at (400, 300).
  EXPECT_LT(Alpha(PixelAt(pixels, 410, 310)), 0x20u) << "cut out up to the block's edge";
  // Two places far from the block and one straight below its centre, 200 pixels past its lower
  // edge at y 500.
  for (const auto& hidden : {std::pair{100, 100}, std::pair{1500, 800}, std::pair{500, 700}})
  {
    const uint32_t pixel = PixelAt(pixels, hidden.first, hidden.second);
    EXPECT_EQ(Alpha(pixel), 0xFFu) << hidden.first << "," << hidden.second << ": " << std::hex << pixel;
    EXPECT_EQ(pixel & 0xFFFFFFu, kArtColour & 0xFFFFFFu) << std::hex << pixel;
  }

  // The point's stamp clears around it in a fog without reveals.
  memset(m_Grid.m_Pixels.Data(), 0xFF, static_cast<size_t>(m_Grid.m_Pixels.Size()));
  // Rebuilt from the hidden grid, so that the block cleared above cannot pass for the stamps'
  // work.
  RebuildFogImage(m_Fog, m_Art, m_Grid, m_Brushes);
  RevealMapAt(m_Fog, m_Art.m_Area, CVector2{15000.0f, 5000.0f}, m_Brushes);
  {
    RenderLock lock;
    pixels = ReadPixels(m_Fog);
  }
  // (15000, 5000) is fog pixel (1500, 500); the stamps lie 70 left and 30
  // right of it, 20 up, each within 20 px, half size 110.
  EXPECT_LT(Alpha(PixelAt(pixels, 1500, 480)), 0x20u) << std::hex << PixelAt(pixels, 1500, 480);
  EXPECT_EQ(Alpha(PixelAt(pixels, 1500, 900)), 0xFFu) << "far below the stamps";
  EXPECT_EQ(Alpha(PixelAt(pixels, 500, 500)), 0xFFu);
}

TEST_F(MapRevealDrawTest, TheFogImageIsARenderTarget8192PixelsWide)
{
  // A flat strip of art keeps the target small: 8192 x 4.
  CImageD3D fog;
  {
    RenderLock lock;
    // Creates the target at a given size, so the width can be tried without a fog drawing.
    CreateMapRevealImage(fog, 8192, 4);
  }
  EXPECT_EQ(fog.m_iWidth, 8192) << "the device takes textures 8192 wide";
  EXPECT_EQ(fog.m_iHeight, 4);
  EXPECT_TRUE(fog.m_spTexture);
  EXPECT_STREQ(fog.GetName(), "generated map");
  // The checks above ran without the lock; releasing the texture takes it again.
  RenderLock lock;
  fog.Release();
}
