#include "Vantro/Platform/GpuBlockDecode.h"

namespace
{
bool s_bDecoding = true;

// The rasterizer's blend of two 8-bit values: b's share is k / n of 255,
// rounded down, in 1/256ths, and the step rounds toward minus infinity.
int Blend(int a, int b, int k, int n) { return a + (((b - a) * (255 * k / n)) >> 8); }

// A 5:6:5 colour widened to 8 bits a channel by repeating its top bits.
void Widen(uint32_t c, int (&out)[4])
{
  const int r = static_cast<int>((c >> 11) & 31), g = static_cast<int>((c >> 5) & 63), b = static_cast<int>(c & 31);
  out[0] = (r << 3) | (r >> 2);
  out[1] = (g << 2) | (g >> 4);
  out[2] = (b << 3) | (b >> 2);
  out[3] = 255;
}

// The four colours of a colour block; BC2 and BC3 always use four.
void Palette(const uint8_t* block, bool threeColour, int (&p)[4][4])
{
  const uint32_t c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
  Widen(c0, p[0]);
  Widen(c1, p[1]);
  if (!threeColour || c0 > c1)
  {
    for (int k = 0; k < 3; ++k)
    {
      p[2][k] = Blend(p[0][k], p[1][k], 1, 3);
      p[3][k] = Blend(p[0][k], p[1][k], 2, 3);
    }
    p[2][3] = p[3][3] = 255;
    return;
  }
  for (int k = 0; k < 3; ++k)
  {
    p[2][k] = (p[0][k] + p[1][k] + 1) / 2;
    p[3][k] = 0;
  }
  p[2][3] = 255;
  p[3][3] = 0;
}

// The eight values of a BC3 alpha block, which is also a BC4 block and each
// half of a BC5 one.
void AlphaPalette(const uint8_t* block, int (&a)[8])
{
  a[0] = block[0];
  a[1] = block[1];
  if (a[0] > a[1])
  {
    for (int k = 1; k < 7; ++k)
      a[k + 1] = Blend(a[0], a[1], k, 7);
    return;
  }
  for (int k = 1; k < 5; ++k)
    a[k + 1] = Blend(a[0], a[1], k, 5);
  a[6] = 0;
  a[7] = 255;
}

// One channel of a region of BC4 or BC5 blocks: the block's first 8 bytes
// at offset into each block, the texel's byte channel of texelBytes.
void DecodeChannel(const uint8_t* blocks, uint32_t blockPitch, uint32_t blockBytes, uint32_t offset, uint32_t width,
                   uint32_t height, uint8_t* out, uint32_t outPitch, uint32_t texelBytes, uint32_t channel)
{
  for (uint32_t by = 0; by * 4 < height; ++by)
  {
    for (uint32_t bx = 0; bx * 4 < width; ++bx)
    {
      const uint8_t* block = blocks + static_cast<size_t>(by) * blockPitch + static_cast<size_t>(bx) * blockBytes + offset;
      int values[8];
      AlphaPalette(block, values);
      uint64_t bits = 0;
      for (int k = 0; k < 6; ++k)
        bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
      for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
      {
        uint8_t* row = out + static_cast<size_t>(by * 4 + y) * outPitch;
        for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
          row[static_cast<size_t>(bx * 4 + x) * texelBytes + channel] =
              static_cast<uint8_t>(values[(bits >> (3 * (y * 4 + x))) & 7]);
      }
    }
  }
}
} // namespace

bool GpuDecodesBlocks(GpuFormat format)
{
  return s_bDecoding && GpuFormatIsBlockCompressed(format);
}

GpuFormat GpuDecodedFormat(GpuFormat format)
{
  return format == GpuFormat_BC4 ? GpuFormat_R8 : format == GpuFormat_BC5 ? GpuFormat_R8G8 : GpuFormat_R8G8B8A8;
}

void GpuSetBlockDecoding(bool on) { s_bDecoding = on; }
bool GpuBlockDecoding() { return s_bDecoding; }

void GpuDecodeBlocks(GpuFormat format, const uint8_t* blocks, uint32_t blockPitch, uint32_t width, uint32_t height,
                     uint8_t* out, uint32_t outPitch)
{
  if (format == GpuFormat_BC4 || format == GpuFormat_BC5)
  {
    const uint32_t texelBytes = format == GpuFormat_BC4 ? 1 : 2;
    for (uint32_t channel = 0; channel < texelBytes; ++channel)
      DecodeChannel(blocks, blockPitch, texelBytes * 8, channel * 8, width, height, out, outPitch, texelBytes, channel);
    return;
  }
  const uint32_t blockBytes = format == GpuFormat_BC1 ? 8 : 16;
  for (uint32_t by = 0; by * 4 < height; ++by)
  {
    for (uint32_t bx = 0; bx * 4 < width; ++bx)
    {
      const uint8_t* block = blocks + static_cast<size_t>(by) * blockPitch + static_cast<size_t>(bx) * blockBytes;
      const uint8_t* colour = format == GpuFormat_BC1 ? block : block + 8;
      int p[4][4];
      Palette(colour, format == GpuFormat_BC1, p);
      const uint32_t indices = colour[4] | (colour[5] << 8) | (colour[6] << 16) | (static_cast<uint32_t>(colour[7]) << 24);
      int alphas[8] = {};
      uint64_t alphaBits = 0;
      if (format == GpuFormat_BC3)
      {
        AlphaPalette(block, alphas);
        for (int k = 0; k < 6; ++k)
          alphaBits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
      }
      for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
      {
        uint8_t* row = out + static_cast<size_t>(by * 4 + y) * outPitch;
        for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
        {
          const uint32_t i = y * 4 + x;
          const int* c = p[(indices >> (2 * i)) & 3];
          uint8_t* texel = row + static_cast<size_t>(bx * 4 + x) * 4;
          texel[0] = static_cast<uint8_t>(c[0]);
          texel[1] = static_cast<uint8_t>(c[1]);
          texel[2] = static_cast<uint8_t>(c[2]);
          texel[3] = static_cast<uint8_t>(c[3]);
          if (format == GpuFormat_BC3)
            texel[3] = static_cast<uint8_t>(alphas[(alphaBits >> (3 * i)) & 7]);
          else if (format == GpuFormat_BC2)
            texel[3] = static_cast<uint8_t>(((block[i / 2] >> ((i & 1) * 4)) & 15) * 17);
        }
      }
    }
  }
}
