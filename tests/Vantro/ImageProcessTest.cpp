/*
 * Checks the pixel operations behind image loading: halving, border clearing, premultiplying, edge
 * and colour spreading, flipping, distance fields and format conversion. A typical test fills a
 * small image with MakeFilled or SetTexel, runs one operation, and compares raw channel bytes
 * through TexelBytes, so exact rounding is part of what is pinned down. Images are stored in a
 * texture that can be larger than the picture, and many cases turn on whether an operation touches
 * that padding. The last test does its halving on the GPU and needs the renderer running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GpuTestUtil.h"
#include "Vantro/Image.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"

namespace
{
// Coordinates address the texture, so padding can be read too, and there is no range check. The
// format must use whole bytes per texel. Returning ints lets a failed comparison print numbers
// instead of characters.
std::vector<int> TexelBytes(const CImageBase& image, int x, int y)
{
  int bytes = GetImageFormatInfo(image.m_uFormat)->m_iBytes;
  const uint8_t* p = image.m_Pixels.Data() + (static_cast<size_t>(y) * image.m_iTextureWidth + x) * bytes;
  return std::vector<int>(p, p + bytes);
}

// The list needs at least as many entries as the format has bytes per texel: four for BGRA in the
// order blue, green, red, alpha, two for grey-alpha, one for 8-bit.
void SetTexel(CImageBase& image, int x, int y, const std::vector<int>& value)
{
  int bytes = GetImageFormatInfo(image.m_uFormat)->m_iBytes;
  uint8_t* p = image.m_Pixels.Data() + (static_cast<size_t>(y) * image.m_iTextureWidth + x) * bytes;
  for (int i = 0; i < bytes; ++i)
    p[i] = static_cast<uint8_t>(value[i]);
}

// A created image whose every texel, padding included, holds the bytes.
void MakeFilled(CImageBase& image, int width, int height, int format, const std::vector<int>& value, uint32_t flags = 0,
                int textureWidth = 0, int textureHeight = 0)
{
  // A texture size of 0 leaves the choice to Create; a 6 x 2 picture then gets an 8 x 4 texture,
  // for example.
  image.Create(width, height, format, flags, textureWidth, textureHeight);
  for (int y = 0; y < image.m_iTextureHeight; ++y)
  {
    for (int x = 0; x < image.m_iTextureWidth; ++x)
      SetTexel(image, x, y, value);
  }
  // Cleared so that a test finding the flag set afterwards knows the operation under test did it.
  image.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Dirty);
}
} // namespace

// Straight colours are weighted by alpha: grey 100 at alpha 200 and 40 at alpha 100 give 24000 /
// 300 = 80, with alpha 300 / 4 = 75. Premultiplied ones take the plain mean, 140 / 4 = 35.
// Rounding differs: a single 255 gives 64 as a premultiplied channel, but 63 as the alpha of a
// straight image.
TEST(ImageProcess, ResamplePow2AveragesEachBlock)
{
  const struct
  {
    const char* m_pName;
    int m_iFormat;
    uint32_t m_uFlags;
    std::vector<int> m_lBlock[4];
    std::vector<int> m_lExpected;
  } cases[] = {
    {"straight BGRA, one red pixel", ImageFormat_BGRA, 0, {{0, 0, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {0, 0, 255, 63}},
    {"premultiplied BGRA", ImageFormat_BGRA, ImageFlag_Premultiplied, {{0, 0, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
     {0, 0, 64, 64}},
    {"transparent BGRA keeps the plain mean", ImageFormat_BGRA, 0, {{8, 0, 0, 0}, {0, 0, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0}},
     {3, 0, 0, 0}},
    {"alpha-weighted grey", ImageFormat_GreyAlpha8, 0, {{200, 255}, {200, 255}, {200, 255}, {200, 255}}, {200, 255}},
    {"weighted grey", ImageFormat_GreyAlpha8, 0, {{100, 200}, {0, 0}, {40, 100}, {0, 0}}, {80, 75}},
    {"premultiplied grey", ImageFormat_GreyAlpha8, ImageFlag_Premultiplied, {{100, 200}, {0, 0}, {40, 100}, {0, 0}}, {35, 75}},
    {"8-bit", ImageFormat_8Bit, 0, {{1}, {2}, {2}, {2}}, {2}},
  };
  for (const auto& c : cases)
  {
    CImageBase source;
    source.Create(2, 2, c.m_iFormat, c.m_uFlags, 2, 2);
    // The low bit of i is the column and the high bit the row, so the block is listed left to
    // right, then top to bottom.
    for (int i = 0; i < 4; ++i)
      SetTexel(source, i & 1, i >> 1, c.m_lBlock[i]);
    CImageBase target;
    ResamplePow2(source, target);
    ASSERT_TRUE(target.IsCreated()) << c.m_pName;
    EXPECT_EQ(target.m_iWidth, 1);
    EXPECT_EQ(target.m_uFormat, c.m_iFormat);
    // The flag must survive the halving, or a later step would treat colours already multiplied by
    // alpha as straight ones.
    EXPECT_EQ(target.m_uFlags & ImageFlag_Premultiplied, c.m_uFlags) << c.m_pName;
    EXPECT_TRUE(target.m_uFlags & ImageFlag_Dirty);
    EXPECT_EQ(TexelBytes(target, 0, 0), c.m_lExpected) << c.m_pName;
  }
}

TEST(ImageProcess, ResamplePow2TakesThePaddingAndRefusesOtherFormats)
{
  // A 6 x 2 image in an 8 x 4 texture: target column 3 comes from the padding.
  CImageBase source;
  MakeFilled(source, 6, 2, ImageFormat_8Bit, {0});
  SetTexel(source, 6, 0, {100});
  SetTexel(source, 7, 1, {100});
  CImageBase target;
  ResamplePow2(source, target);
  ASSERT_EQ(target.m_iTextureWidth, 4);
  // Target column 3 averages source columns 6 and 7 of rows 0 and 1: (100 + 0 + 0 + 100) / 4 = 50.
  // Both bright texels lie outside the 6 pixel wide picture.
  EXPECT_EQ(TexelBytes(target, 3, 0), std::vector<int>{50});

  CImageBase rgb;
  rgb.Create(4, 4, ImageFormat_24Bit, 0);
  CImageBase half;
  testing::internal::CaptureStdout();
  ResamplePow2(rgb, half);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ResamplePow2 4"), std::string::npos);
  // A format the function cannot average is logged, but the target is still created at half size.
  EXPECT_EQ(half.m_iWidth, 2);
}

// The two flag bits add up as a count of halvings: 0x400000 is one, 0x800000 is two, and both
// together are three, taking 64 to 32, 16 and 8.
TEST(ImageProcess, LoadFlagsHalveOneToThreeTimes)
{
  const struct
  {
    uint32_t m_uFlags;
    int m_iSide;
  } cases[] = {{0x400000, 32}, {0x800000, 16}, {0xC00000, 8}};
  for (const auto& c : cases)
  {
    CImageBase image;
    MakeFilled(image, 64, 64, ImageFormat_BGRA, {10, 20, 30, 255}, ImageFlag_KeepPixels);
    image.SetName("tile");
    // Taken after MakeFilled has cleared the dirty flag, so the later check allows exactly that
    // one flag to be added.
    const uint32_t flags = image.m_uFlags;
    ApplyLoadFlags(image, c.m_uFlags);
    EXPECT_EQ(image.m_iWidth, c.m_iSide);
    EXPECT_EQ(image.m_iHeight, c.m_iSide);
    EXPECT_EQ(image.m_iTextureWidth, c.m_iSide);
    EXPECT_EQ(image.m_uFlags, flags | ImageFlag_Dirty);
    // The flags carry over to the halved image but the name does not.
    EXPECT_EQ(image.m_szName[0], 0);
    EXPECT_EQ(TexelBytes(image, c.m_iSide - 1, c.m_iSide - 1), (std::vector<int>{10, 20, 30, 255}));
  }
}

TEST(ImageProcess, HalvingStopsAtOnePixelInsteadOfLosingTheImage)
{
  CImageBase image;
  MakeFilled(image, 4, 2, ImageFormat_8Bit, {90});
  // Asks for three halvings. The first gives 2 x 1; another would bring the height to 0, so the
  // rest are dropped and the image is kept.
  ApplyLoadFlags(image, 0xC00000);
  EXPECT_TRUE(image.IsCreated());
  EXPECT_EQ(image.m_iWidth, 2);
  EXPECT_EQ(image.m_iHeight, 1);
  EXPECT_EQ(TexelBytes(image, 0, 0), std::vector<int>{90});

  CImageBase line;
  MakeFilled(line, 8, 1, ImageFormat_8Bit, {90});
  // A height of 1 already rules out the first halving, so the picture keeps its full width of 8.
  ApplyLoadFlags(line, 0x400000);
  EXPECT_EQ(line.m_iWidth, 8);
  EXPECT_TRUE(line.HasPixels());
}

TEST(ImageProcess, BorderBleedClearsTwoVisiblePixelsAndColoursThem)
{
  CImageBase image;
  MakeFilled(image, 6, 6, ImageFormat_BGRA, {10, 20, 30, 255}, 0, 8, 8);
  // A marker in the far corner of the padding, which has to come through unchanged.
  SetTexel(image, 7, 7, {1, 2, 3, 4}); // padding
  ApplyLoadFlags(image, ImageFlag_LoadBorderBleed);
  for (int y = 0; y < 6; ++y)
  {
    for (int x = 0; x < 6; ++x)
    {
      // The border is counted from the 6 x 6 picture, not the 8 x 8 texture. Only the pixels at 2
      // and 3 in both directions stay visible; the others lose their alpha but keep a colour, so
      // filtering at the edge does not pull in black.
      bool border = x < 2 || y < 2 || x >= 4 || y >= 4;
      EXPECT_EQ(TexelBytes(image, x, y), (std::vector<int>{10, 20, 30, border ? 0 : 255})) << x << "," << y;
    }
  }
  EXPECT_EQ(TexelBytes(image, 7, 7), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(TexelBytes(image, 6, 0), (std::vector<int>{10, 20, 30, 255}));

  // Premultiplied images keep the cleared border black.
  MakeFilled(image, 6, 6, ImageFormat_BGRA, {10, 20, 30, 255}, ImageFlag_Premultiplied, 8, 8);
  // In premultiplied form a colour at alpha 0 has to be 0, since any other value would add light
  // when blended.
  ApplyLoadFlags(image, ImageFlag_LoadBorderBleed);
  EXPECT_EQ(TexelBytes(image, 0, 0), (std::vector<int>{0, 0, 0, 0}));
}

// Premultiplying rounds and dividing back truncates, so a round trip can lose 1: 200 at alpha 128
// becomes 100, and 100 * 255 / 128 = 199.2 returns 199. At alpha 0 the colour is gone for good,
// and the 8-bit format has no alpha to apply.
TEST(ImageProcess, PremultiplyAndBack)
{
  const struct
  {
    const char* m_pName;
    int m_iFormat;
    std::vector<int> m_lPixel, m_lPremultiplied, m_lBack;
  } cases[] = {
    {"half alpha", ImageFormat_BGRA, {200, 100, 50, 128}, {100, 50, 25, 128}, {199, 99, 49, 128}},
    {"transparent becomes 0", ImageFormat_BGRA, {200, 100, 50, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"opaque stays", ImageFormat_BGRA, {200, 100, 50, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
    {"grey", ImageFormat_GreyAlpha8, {200, 100}, {78, 100}, {198, 100}},
    {"8-bit is left", ImageFormat_8Bit, {77}, {77}, {77}},
  };
  for (const auto& c : cases)
  {
    CImageBase image;
    MakeFilled(image, 1, 1, c.m_iFormat, c.m_lPixel);
    PremultiplyAlpha(image);
    EXPECT_EQ(TexelBytes(image, 0, 0), c.m_lPremultiplied) << c.m_pName;
    // A 1 x 1 picture still sits in a texture of at least 4 x 4, so this texel is padding and must
    // be processed like the visible one.
    EXPECT_EQ(TexelBytes(image, 3, 3), c.m_lPremultiplied) << c.m_pName << " (padding)";
    EXPECT_TRUE(image.m_uFlags & ImageFlag_Premultiplied);
    UnpremultiplyAlpha(image);
    EXPECT_EQ(TexelBytes(image, 0, 0), c.m_lBack) << c.m_pName;
    EXPECT_FALSE(image.m_uFlags & ImageFlag_Premultiplied);
  }

  CImageBase grey;
  MakeFilled(grey, 1, 1, ImageFormat_GreyAlpha8, {200, 100});
  // The pixel was not premultiplied, so its grey exceeds its alpha: 200 * 255 / 100 = 510 has to
  // be clamped to 255 instead of wrapping.
  UnpremultiplyAlpha(grey);
  EXPECT_EQ(TexelBytes(grey, 0, 0), (std::vector<int>{255, 100}));
  EXPECT_TRUE(grey.m_uFlags & ImageFlag_Dirty);
}

// Each texel stores its own coordinates, so the result tells where it was copied from. Padding
// starts with alpha 1 to stand out from the picture's 255.
TEST(ImageProcess, ExtendEdgesRepeatsTheLastColumnThenTheLastRow)
{
  CImageBase image;
  image.Create(5, 3, ImageFormat_BGRA, 0, 8, 4);
  for (int y = 0; y < 4; ++y)
  {
    for (int x = 0; x < 8; ++x)
      SetTexel(image, x, y, {x, y, 9, x < 5 && y < 3 ? 255 : 1});
  }
  ExtendEdgesIntoPadding(image);
  for (int y = 0; y < 4; ++y)
  {
    for (int x = 0; x < 8; ++x)
    {
      // The expected source is the nearest picture texel. Padding at (7, 3) ends up as a copy of
      // (4, 2), because the row copied downward already has its right side filled.
      int fromX = std::min(x, 4);
      int fromY = std::min(y, 2);
      EXPECT_EQ(TexelBytes(image, x, y), (std::vector<int>{fromX, fromY, 9, 255})) << x << "," << y;
    }
  }

  // With this flag the padding is cleared to 0 instead of repeating the edge; the last check makes
  // sure the picture's own corner is kept.
  image.m_uFlags |= ImageFlag_TransparentBorder;
  ExtendEdgesIntoPadding(image);
  EXPECT_EQ(TexelBytes(image, 5, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(TexelBytes(image, 0, 3), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(TexelBytes(image, 4, 2), (std::vector<int>{4, 2, 9, 255}));
}

TEST(ImageProcess, BleedGivesTransparentTexelsTheirNearestColour)
{
  // These functions take a bare pointer and a size, so the buffer has no padding and texel (3, 3)
  // starts at byte (3 * 4 + 3) * 4 = 60.
  std::vector<uint8_t> pixels(4 * 4 * 4, 0);
  uint8_t* blue = &pixels[(3 * 4 + 3) * 4];
  blue[0] = 255;
  blue[3] = 255;
  BleedColorIntoTransparent(pixels.data(), 4, 4);
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(std::vector<int>(pixels.begin() + i * 4, pixels.begin() + i * 4 + 4), (std::vector<int>{255, 0, 0, 0})) << i;
  EXPECT_EQ(pixels[15 * 4 + 3], 255);

  // Two colours on a row: each transparent texel takes the closer one.
  std::vector<uint8_t> row = {10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 20, 1, 0, 0};
  // The colours sit at texels 0 and 5. Texel 2 is 2 away from the first and 3 from the second, so
  // it takes 10; texel 3 is nearer to the second and takes 20. An alpha of 1 is enough to be a
  // source.
  BleedColorIntoTransparentGrayAlpha(row.data(), 7, 1);
  EXPECT_EQ(row, (std::vector<uint8_t>{10, 1, 10, 0, 10, 0, 20, 0, 20, 0, 20, 1, 20, 0}));

  // The top-left texel reaches the whole texture.
  std::vector<uint8_t> corner(3 * 3 * 4, 0);
  corner[1] = 99;
  corner[3] = 255;
  BleedColorIntoTransparent(corner.data(), 3, 3);
  for (int i = 1; i < 9; ++i)
    EXPECT_EQ(std::vector<int>(corner.begin() + i * 4, corner.begin() + i * 4 + 4), (std::vector<int>{0, 99, 0, 0})) << i;

  // Nothing opaque: nothing changes.
  std::vector<uint8_t> empty(2 * 2 * 4, 0);
  // A colour under alpha 0 is no source: it stays where it is and does not spread to its
  // neighbour.
  empty[0] = 7;
  BleedColorIntoTransparent(empty.data(), 2, 2);
  EXPECT_EQ(empty[0], 7);
  EXPECT_EQ(empty[4], 0);
}

TEST(ImageProcess, FlipAndSwapOnlyTouchTheirFormats)
{
  CImageBase image;
  image.Create(2, 3, ImageFormat_BGRA, 0, 4, 4);
  for (int y = 0; y < 4; ++y)
  {
    for (int x = 0; x < 4; ++x)
      SetTexel(image, x, y, {x, y, 100 + y, 255});
  }
  // Only the 2 x 3 picture is mirrored: rows 0 and 2 change places and row 1 stays. Each texel
  // carries its column and row, so a moved one can be told by its second byte.
  FlipVertical(image);
  EXPECT_EQ(TexelBytes(image, 1, 0), (std::vector<int>{1, 2, 102, 255}));
  EXPECT_EQ(TexelBytes(image, 1, 2), (std::vector<int>{1, 0, 100, 255}));
  EXPECT_EQ(TexelBytes(image, 2, 0), (std::vector<int>{2, 0, 100, 255})); // padding stays
  EXPECT_EQ(TexelBytes(image, 0, 3), (std::vector<int>{0, 3, 103, 255}));

  // Covers a different area from the flip: the full texture width, but only the picture's three
  // rows. That is why padding column 3 changes while row 3 does not.
  SwapRedBlue(image);
  EXPECT_EQ(TexelBytes(image, 3, 2), (std::vector<int>{102, 2, 3, 255})); // texture width x height
  EXPECT_EQ(TexelBytes(image, 0, 3), (std::vector<int>{0, 3, 103, 255})); // rows below stay

  CImageBase grey;
  MakeFilled(grey, 2, 2, ImageFormat_GreyAlpha8, {1, 2});
  // One texel differs from the rest, so a flip of this grey-alpha image would show; both calls
  // must leave the format alone.
  SetTexel(grey, 0, 0, {5, 6});
  FlipVertical(grey);
  SwapRedBlue(grey);
  EXPECT_EQ(TexelBytes(grey, 0, 0), (std::vector<int>{5, 6}));
}

TEST(ImageProcess, OpaqueRectHoldsThePixelsAboveAlphaTwo)
{
  CImageBase image;
  MakeFilled(image, 8, 8, ImageFormat_BGRA, {0, 0, 0, 2});
  // With nothing above alpha 2, all four sides equal the image size. Left meets right and top
  // meets bottom, so the rectangle has no area.
  CIntRect empty = GetOpaqueRect(image);
  EXPECT_EQ(empty.left, 8);
  EXPECT_EQ(empty.right, 8);
  EXPECT_EQ(empty.top, 8);
  EXPECT_EQ(empty.bottom, 8);

  SetTexel(image, 2, 5, {0, 0, 0, 3});
  SetTexel(image, 6, 3, {0, 0, 0, 255});
  CIntRect rect = GetOpaqueRect(image);
  EXPECT_EQ(rect.left, 2);
  EXPECT_EQ(rect.top, 3);
  // Right and bottom are exclusive: the rightmost hit is at x = 6 and gives 7, the lowest at y = 5
  // gives 6. The two hits set different sides, so neither alone would pass.
  EXPECT_EQ(rect.right, 7);
  EXPECT_EQ(rect.bottom, 6);
}

TEST(ImageProcess, DistanceFieldRisesInsideTheEdge)
{
  // An opaque square of 8 x 8 texels at (4, 4) in a 16 x 16 image.
  CImageBase image;
  MakeFilled(image, 16, 16, ImageFormat_BGRA, {0, 0, 0, 0});
  for (int y = 4; y < 12; ++y)
  {
    for (int x = 4; x < 12; ++x)
      SetTexel(image, x, y, {255, 255, 255, 255});
  }
  std::vector<float> distances;
  std::vector<CIntPoint> nearest;
  // The results are indexed as y * 16 + x. The texels on both sides of the outline count as edge,
  // so distance 0 appears just inside and just outside it.
  ComputeEdgeDistances(image, distances, nearest);
  ASSERT_EQ(distances.size(), 256u);
  EXPECT_EQ(distances[4 * 16 + 4], 0.0f); // inside edge
  EXPECT_EQ(distances[4 * 16 + 3], 0.0f); // outside edge
  // Texel (7, 6) lies inside the square, two rows below its top edge at row 4, so its nearest edge
  // point is (7, 4).
  EXPECT_FLOAT_EQ(distances[6 * 16 + 7], 2.0f);
  EXPECT_EQ(nearest[6 * 16 + 7].y, 4);
  EXPECT_EQ(nearest[6 * 16 + 7].x, 7);
  EXPECT_FLOAT_EQ(distances[0], distances[1 * 16 + 1]); // the frame copies its inner neighbour

  CImageBase field;
  // The spread of 4 is the inside distance that maps to 255. Distance 1 gives 63.75, stored as 64,
  // and distance 2 gives 127.5, stored as 128.
  BuildDistanceField(image, field, 0, 4.0f);
  ASSERT_EQ(field.m_uFormat, ImageFormat_8Bit);
  ASSERT_EQ(field.m_iWidth, 16);
  EXPECT_TRUE(field.m_uFlags & ImageFlag_Dirty);
  EXPECT_EQ(TexelBytes(field, 7, 6), std::vector<int>{128}); // 2 * 255 / 4 rounded up
  EXPECT_EQ(TexelBytes(field, 5, 5), std::vector<int>{64});
  EXPECT_EQ(TexelBytes(field, 4, 4), std::vector<int>{0});
  EXPECT_EQ(TexelBytes(field, 1, 1), std::vector<int>{0}); // outside: negative, clamped

  // Without an edge every distance stays at the largest float, which gives 0.
  CImageBase solid;
  MakeFilled(solid, 8, 8, ImageFormat_BGRA, {0, 0, 0, 255});
  // Reuses the field from the 16 x 16 case, so the function must replace what its target held
  // before.
  BuildDistanceField(solid, field, 0, 4.0f);
  EXPECT_EQ(TexelBytes(field, 4, 4), std::vector<int>{0});
}

TEST(ImageProcess, ANegativeSpreadMeasuresOutwardFromTheShape)
{
  CImageBase image;
  MakeFilled(image, 16, 16, ImageFormat_BGRA, {0, 0, 0, 0});
  for (int y = 4; y < 12; ++y)
  {
    for (int x = 4; x < 12; ++x)
      SetTexel(image, x, y, {255, 255, 255, 255});
  }
  CImageBase field;
  // A negative spread turns the measure outward, with its size, here 2, as the distance that
  // reaches 255. The inside then stays at 0.
  BuildDistanceField(image, field, 0, -2.0f);
  ASSERT_EQ(field.m_uFormat, ImageFormat_8Bit);
  EXPECT_EQ(TexelBytes(field, 7, 7), std::vector<int>{0}) << "inside: 0";
  EXPECT_EQ(TexelBytes(field, 7, 3), std::vector<int>{0}) << "on the edge";
  EXPECT_EQ(TexelBytes(field, 7, 2), std::vector<int>{128}) << "1 out: 255 / 2 rounded up";
  // The square ends at row 11 and its outside edge is row 12, so row 13 is 1 out, mirroring row 2
  // above it.
  EXPECT_EQ(TexelBytes(field, 7, 13), std::vector<int>{128});
  EXPECT_EQ(TexelBytes(field, 7, 1), std::vector<int>{255}) << "at the spread";
  // Column 0 lies beyond the spread, so the value must stop at 255 instead of wrapping.
  EXPECT_EQ(TexelBytes(field, 0, 7), std::vector<int>{255});
}

TEST(ImageProcess, ConvertFormatRedrawsWithTheCopyRules)
{
  CImageBase image;
  MakeFilled(image, 5, 3, ImageFormat_24Bit, {10, 20, 30});
  image.SetName("photo");
  // A format of -1 selects BGRA. The 24-bit source has no alpha, so it is filled in as 255.
  ConvertFormat(image, -1);
  EXPECT_EQ(image.m_uFormat, ImageFormat_BGRA);
  EXPECT_EQ(image.m_iTextureWidth, 8);
  EXPECT_EQ(image.m_szName[0], 0);
  EXPECT_TRUE(image.m_uFlags & ImageFlag_Created);
  EXPECT_TRUE(image.m_uFlags & ImageFlag_Dirty);
  EXPECT_EQ(TexelBytes(image, 4, 2), (std::vector<int>{10, 20, 30, 255}));
  EXPECT_EQ(TexelBytes(image, 7, 3), (std::vector<int>{10, 20, 30, 255})); // the old padding is drawn too

  // BGRA to 8-bit keeps the red channel.
  ConvertFormat(image, ImageFormat_8Bit);
  EXPECT_EQ(TexelBytes(image, 0, 0), std::vector<int>{30});

  // Same format, new texture size: powers of two.
  image.m_uFlags |= ImageFlag_PowerOfTwo;
  // Recreates the image with a texture 12 wide, which is no power of two. The format already
  // matches, so only the size makes the conversion below redraw the image, at a width of 8.
  MakeFilled(image, 5, 3, ImageFormat_8Bit, {44}, ImageFlag_PowerOfTwo, 12, 4);
  ConvertFormat(image, ImageFormat_8Bit);
  EXPECT_EQ(image.m_iTextureWidth, 8);
  EXPECT_EQ(TexelBytes(image, 7, 3), std::vector<int>{44});

  // Nothing to do: the same store stays.
  const uint8_t* store = image.m_Pixels.Data();
  ConvertFormat(image, ImageFormat_8Bit);
  // An equal address shows that the call returned without building a new store, so pointers into
  // the pixels remain valid in this case.
  EXPECT_EQ(image.m_Pixels.Data(), store);

  // A pair without a rule leaves zeros, never stale memory.
  CImageBase rgb;
  MakeFilled(rgb, 2, 2, ImageFormat_24Bit, {1, 2, 3});
  ConvertFormat(rgb, ImageFormat_GreyAlpha8);
  EXPECT_EQ(rgb.m_uFormat, ImageFormat_GreyAlpha8);
  EXPECT_EQ(TexelBytes(rgb, 1, 1), (std::vector<int>{0, 0}));
}

// The blit reads neither 16:16 grey-alpha nor 4-bit pixels: they are read
// through their 8-bit kin instead of turning into zeros.
TEST(ImageProcess, ConvertFormatReadsWideGreyAndFourBitPixels)
{
  // The 16-bit channels are stored low byte first and only the high byte is kept, without
  // rounding: FF 10 is 0x10FF and gives 0x10. In 4-bit data the high nibble is the left texel and
  // is doubled, so 0xF3 gives 0xFF, then 0x33.
  const struct
  {
    const char* m_pName;
    int m_iFrom;
    std::vector<int> m_lBytes; // two texels' worth of the source store
    int m_iTo;
    std::vector<int> m_lFirst;
    std::vector<int> m_lSecond;
  } cases[] = {
    {"16:16 to 8:8", ImageFormat_GreyAlpha16, {0x34, 0xC8, 0x12, 0x80, 0xFF, 0x10, 0xFF, 0xFF}, ImageFormat_GreyAlpha8,
     {0xC8, 0x80}, {0x10, 0xFF}},
    {"16:16 to BGRA", ImageFormat_GreyAlpha16, {0x34, 0xC8, 0x12, 0x80, 0xFF, 0x10, 0xFF, 0xFF}, ImageFormat_BGRA,
     {0xC8, 0xC8, 0xC8, 0x80}, {0x10, 0x10, 0x10, 0xFF}},
    {"4-bit to 8-bit", ImageFormat_4Bit, {0xF3}, ImageFormat_8Bit, {0xFF}, {0x33}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CImageBase image;
    image.Create(4, 4, c.m_iFrom, 0);
    memset(image.m_Pixels.Data(), 0, static_cast<size_t>(image.m_Pixels.Size()));
    // The temporary vector narrows the ints to bytes and lives until the end of this statement,
    // long enough for the copy.
    memcpy(image.m_Pixels.Data(), std::vector<uint8_t>(c.m_lBytes.begin(), c.m_lBytes.end()).data(), c.m_lBytes.size());
    ConvertFormat(image, c.m_iTo);
    ASSERT_EQ(image.m_uFormat, c.m_iTo);
    EXPECT_EQ(image.m_iTextureWidth, 4);
    EXPECT_EQ(TexelBytes(image, 0, 0), c.m_lFirst);
    EXPECT_EQ(TexelBytes(image, 1, 0), c.m_lSecond);
  }
}

TEST(ImageProcessGpu, DownscaleHalfDrawsAndReadsBackAHalfSizeCopy)
{
  ASSERT_TRUE(TestRendererUp());
  // Blocks of 2 x 2 texels in four colours; each becomes one target pixel.
  const Color32 colours[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, {0xFF808080, 0xFF102030, 0xFFFFFFFF}};
  CImageD3D source;
  source.Create(6, 4, ImageFormat_BGRA, ImageFlag_KeepPixels);
  for (int y = 0; y < 4; ++y)
  {
    for (int x = 0; x < source.m_iTextureWidth; ++x)
    {
      // Padding columns from 6 on repeat the last colour, so filtering at the picture's right edge
      // cannot mix in something else.
      Color32 colour = colours[y / 2][std::min(x / 2, 2)];
      memcpy(source.m_Pixels.Data() + (y * source.m_iTextureWidth + x) * 4, &colour, 4);
    }
  }
  CImageD3D target;
  DownscaleHalf(source, target);
  ASSERT_TRUE(target.IsCreated());
  EXPECT_EQ(target.m_iWidth, 3);
  EXPECT_EQ(target.m_iHeight, 2);
  EXPECT_EQ(target.m_uFormat, ImageFormat_BGRA);
  EXPECT_TRUE(target.m_uFlags & ImageFlag_RenderTarget);
  // The target must be drawable and also keep its pixels in memory, as GetPixel below reads that
  // copy.
  EXPECT_TRUE(target.m_uFlags & ImageFlag_KeepPixels);
  ASSERT_TRUE(target.HasPixels());
  for (int y = 0; y < 2; ++y)
  {
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(target.GetPixel(x, y), colours[y][x]) << x << "," << y;
  }
  // The halving has to leave the render target stack as it found it, or later drawing would go to
  // the wrong image.
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);

  // Odd sides round half away from zero.
  CImageD3D odd;
  odd.Create(5, 3, ImageFormat_BGRA, ImageFlag_KeepPixels);
  odd.Fill(0xFF336699);
  // 5 x 3 halves to 2.5 x 1.5 and becomes 3 x 2, the size the target already had. Its pixel (2, 1)
  // was white after the first call, so the colour check proves that it was drawn again.
  DownscaleHalf(odd, target);
  EXPECT_EQ(target.m_iWidth, 3);
  EXPECT_EQ(target.m_iHeight, 2);
  EXPECT_EQ(target.GetPixel(2, 1), 0xFF336699u);
}
