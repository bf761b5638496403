/*
 * Builds smooth test pictures, packs them into 4 x 4 blocks, unpacks them again and bounds the
 * largest difference in a single channel. The cases differ in format and size, including pictures
 * smaller than a block. A second test checks that unsupported formats and a zero width are
 * refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Vantro/BlockCompress.h"
#include "Vantro/Image.h"

namespace
{
struct CCompressCase
{
  int m_iFormat;
  int m_iBytes; // per source pixel
  int m_iWidth;
  int m_iHeight;
  int m_iMaxError; // per channel, on a smooth gradient
};

// Smooth ramps per channel; alpha ramps the other way.
std::vector<uint8_t> Gradient(int width, int height, int bytes)
{
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * bytes));
  // At 16 x 8 no channel wraps: the even ones peak at 90 + 14 + 40 = 144 and the odd ones fall
  // from 255 to 135. A wider picture could wrap and lose the smoothness that the error limits rely
  // on.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < bytes; ++c)
        pixels[(y * width + x) * bytes + c] = static_cast<uint8_t>((c % 2 ? 255 - x * 8 : x * 6 + y * 2 + c * 20) & 0xFF);
  return pixels;
}
} // namespace

TEST(BlockCompress, LevelsDecodeCloseToTheSource)
{
  const CCompressCase cases[] = {
    {ImageFormat_BC1, 4, 16, 8, 24}, {ImageFormat_BC3, 4, 16, 8, 24}, {ImageFormat_BC4, 1, 16, 8, 6},
    {ImageFormat_BC5, 2, 16, 8, 6},  {ImageFormat_BC1, 4, 3, 2, 24},  {ImageFormat_BC4, 1, 1, 1, 1},
  };
  for (const CCompressCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "format " << c.m_iFormat << " " << c.m_iWidth << "x" << c.m_iHeight);
    std::vector<uint8_t> source = Gradient(c.m_iWidth, c.m_iHeight, c.m_iBytes);
    if (c.m_iFormat == ImageFormat_BC1)
      for (size_t i = 3; i < source.size(); i += 4)
        source[i] = 255;
    // Partial blocks count as whole ones: 16 x 8 gives 4 * 2 = 8 blocks, 3 x 2 gives 1.
    int blocks = ((c.m_iWidth + 3) / 4) * ((c.m_iHeight + 3) / 4);
    // A guard byte past the output catches a block too many.
    std::vector<uint8_t> compressed(static_cast<size_t>(blocks * CompressedBlockBytes(c.m_iFormat) + 1), 0xCD);
    ASSERT_TRUE(CompressLevel(c.m_iFormat, source.data(), c.m_iWidth, c.m_iHeight, c.m_iWidth * c.m_iBytes, compressed.data()));
    EXPECT_EQ(compressed.back(), 0xCD);
    std::vector<uint8_t> decoded(source.size());
    ASSERT_TRUE(DecompressLevel(c.m_iFormat, compressed.data(), c.m_iWidth, c.m_iHeight, decoded.data()));
    int worst = 0;
    for (size_t i = 0; i < source.size(); ++i)
      worst = std::max(worst, std::abs(source[i] - decoded[i]));
    EXPECT_LE(worst, c.m_iMaxError);
  }
}

TEST(BlockCompress, OtherFormatsAndSizesAreRefused)
{
  uint8_t pixels[64] = {};
  uint8_t out[16];
  // The pitch of 16 fits four 4-byte pixels, so the format alone is wrong here.
  EXPECT_FALSE(CompressLevel(ImageFormat_BGRA, pixels, 4, 4, 16, out));
  EXPECT_FALSE(CompressLevel(ImageFormat_BC2, pixels, 4, 4, 16, out));
  EXPECT_FALSE(CompressLevel(ImageFormat_BC1, pixels, 0, 4, 16, out));
  EXPECT_EQ(CompressedBlockBytes(ImageFormat_8Bit), 0);
}
