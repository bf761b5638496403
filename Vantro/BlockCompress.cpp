/*
 * Packs one image level into 4 x 4 BC blocks with stb_dxt and decodes such blocks back to pixels.
 * Compression walks the level block by block, left to right and top to bottom: GatherBlock lays
 * out 16 texels as the encoder expects, then the encoder writes 8 or 16 bytes. Decompression
 * follows the same order, rebuilds the texels from palettes and indices, and copies out just those
 * inside the level. Both look up the block size first, which also refuses unsupported formats, so
 * the default cases further in stand for BC5.
 */
#include "Vantro/BlockCompress.h"

#include <algorithm>
#include <cstring>

#include <stb/stb_dxt.h>

#include "Vantro/Image.h"

namespace
{
// The 4 x 4 block at (bx, by) in the layout stb_dxt reads: RGBA, R or RG.
void GatherBlock(int format, const uint8_t* source, int width, int height, int rowPitch, int bx, int by, uint8_t* block)
{
  for (int y = 0; y < 4; ++y)
  {
    const uint8_t* row = source + static_cast<int64_t>(std::min(by + y, height - 1)) * rowPitch;
    for (int x = 0; x < 4; ++x)
    {
      // Past the right edge the last column repeats: at width 5, the block at bx 4 reads column 4
      // four times. Rows are held at the last one the same way.
      int sx = std::min(bx + x, width - 1);
      int i = y * 4 + x;
      switch (format)
      {
      case ImageFormat_BC1:
      case ImageFormat_BC3:
      {
        const uint8_t* p = row + sx * 4;
        block[i * 4 + 0] = p[2];
        block[i * 4 + 1] = p[1];
        block[i * 4 + 2] = p[0];
        block[i * 4 + 3] = p[3];
        break;
      }
      case ImageFormat_BC4:
        block[i] = row[sx];
        break;
      default:
        block[i * 2 + 0] = row[sx * 2];
        block[i * 2 + 1] = row[sx * 2 + 1];
        break;
      }
    }
  }
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The 16 values of a BC4 block (also each half of BC5, and BC3's alpha).
void DecodeAlphaBlock(const uint8_t* block, uint8_t (&values)[16])
{
  int a0 = block[0];
  int a1 = block[1];
  int palette[8] = {a0, a1};
  // The order of the two endpoints selects the palette. With 70 and 0, the six steps between are
  // 60, 50, 40, 30, 20, 10; with 0 and 50, four steps give 10, 20, 30, 40 and the last two entries
  // are fixed at 0 and 255.
  if (a0 > a1)
    for (int k = 1; k < 7; ++k)
      palette[k + 1] = ((7 - k) * a0 + k * a1) / 7;
  else
  {
    for (int k = 1; k < 5; ++k)
      palette[k + 1] = ((5 - k) * a0 + k * a1) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
  // Sixteen 3-bit indices fill 48 bits, lowest byte first; texel i starts at bit 3 * i.
  uint64_t bits = 0;
  for (int k = 0; k < 6; ++k)
    bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
  for (int i = 0; i < 16; ++i)
    values[i] = static_cast<uint8_t>(palette[(bits >> (3 * i)) & 7]);
}

// The 16 BGRA texels of a BC1 colour block; opaque is BC3's four-colour rule.
void DecodeColourBlock(const uint8_t* block, bool alwaysFour, uint8_t (&texels)[64])
{
  uint16_t c0 = Read16(block);
  uint16_t c1 = Read16(block + 2);
  int colours[4][4];
  auto expand = [](uint16_t c, int (&out)[4])
  {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Repeating the top bits in the low ones stretches the range to a full 255: 31 gives 248 | 7 =
    // 255, and 16 gives 128 | 4 = 132.
    out[0] = (b << 3) | (b >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (r << 3) | (r >> 2);
    out[3] = 255;
  };
  expand(c0, colours[0]);
  expand(c1, colours[1]);
  for (int k = 0; k < 3; ++k)
  {
    // Channel values 90 and 30 give 70 and 50 in four-colour mode; otherwise the third colour is
    // their middle, 60, and the fourth is transparent black.
    if (c0 > c1 || alwaysFour)
    {
      colours[2][k] = (2 * colours[0][k] + colours[1][k]) / 3;
      colours[3][k] = (colours[0][k] + 2 * colours[1][k]) / 3;
    }
    else
    {
      colours[2][k] = (colours[0][k] + colours[1][k]) / 2;
      colours[3][k] = 0;
    }
  }
  colours[2][3] = 255;
  colours[3][3] = (c0 > c1 || alwaysFour) ? 255 : 0;
  uint32_t indices = static_cast<uint32_t>(block[4] | block[5] << 8 | block[6] << 16) | static_cast<uint32_t>(block[7]) << 24;
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k)
      texels[i * 4 + k] = static_cast<uint8_t>(colours[(indices >> (2 * i)) & 3][k]);
}
} // namespace

int CompressedBlockBytes(int compressedFormat)
{
  switch (compressedFormat)
  {
  case ImageFormat_BC1:
  case ImageFormat_BC4:
    return 8;
  case ImageFormat_BC3:
  case ImageFormat_BC5:
    return 16;
  }
  return 0;
}

bool CompressLevel(int compressedFormat, const uint8_t* source, int width, int height, int rowPitch, uint8_t* output)
{
  int blockBytes = CompressedBlockBytes(compressedFormat);
  if (!blockBytes || width < 1 || height < 1 || !source || !output)
    return false;
  uint8_t block[64];
  for (int by = 0; by < height; by += 4)
    for (int bx = 0; bx < width; bx += 4)
    {
      GatherBlock(compressedFormat, source, width, height, rowPitch, bx, by, block);
      switch (compressedFormat)
      {
      case ImageFormat_BC1:
        stb_compress_dxt_block(output, block, 0, STB_DXT_HIGHQUAL);
        break;
      case ImageFormat_BC3:
        stb_compress_dxt_block(output, block, 1, STB_DXT_HIGHQUAL);
        break;
      case ImageFormat_BC4:
        stb_compress_bc4_block(output, block);
        break;
      default:
        stb_compress_bc5_block(output, block);
        break;
      }
      output += blockBytes;
    }
  return true;
}

bool DecompressLevel(int compressedFormat, const uint8_t* blocks, int width, int height, uint8_t* output)
{
  int blockBytes = CompressedBlockBytes(compressedFormat);
  if (!blockBytes || width < 1 || height < 1 || !blocks || !output)
    return false;
  int bytes = compressedFormat == ImageFormat_BC4 ? 1 : compressedFormat == ImageFormat_BC5 ? 2 : 4;
  for (int by = 0; by < height; by += 4)
    for (int bx = 0; bx < width; bx += 4)
    {
      uint8_t texels[64];
      uint8_t first[16];
      uint8_t second[16];
      switch (compressedFormat)
      {
      case ImageFormat_BC1:
        DecodeColourBlock(blocks, false, texels);
        break;
      case ImageFormat_BC3:
        // BC3 stores alpha in the first 8 bytes and colour in the next 8. Colour decoding fills
        // alpha with 255, so the real alpha goes in after it.
        DecodeColourBlock(blocks + 8, true, texels);
        DecodeAlphaBlock(blocks, first);
        for (int i = 0; i < 16; ++i)
          texels[i * 4 + 3] = first[i];
        break;
      case ImageFormat_BC4:
        DecodeAlphaBlock(blocks, first);
        memcpy(texels, first, 16);
        break;
      default:
        DecodeAlphaBlock(blocks, first);
        DecodeAlphaBlock(blocks + 8, second);
        for (int i = 0; i < 16; ++i)
        {
          texels[i * 2] = first[i];
          texels[i * 2 + 1] = second[i];
        }
        break;
      }
      // Padding texels are dropped: at width 5 the second block of a row writes one column.
      for (int y = 0; y < 4 && by + y < height; ++y)
        for (int x = 0; x < 4 && bx + x < width; ++x)
          memcpy(output + (static_cast<int64_t>(by + y) * width + bx + x) * bytes, texels + (y * 4 + x) * bytes,
                 static_cast<size_t>(bytes));
      blocks += blockBytes;
    }
  return true;
}
