/*
 * Reworks the pixels of an image on the CPU: format changes, halving, alpha premultiplying, colour
 * bleeding, padding, mirroring and distance fields. The raw loops run over the store at the
 * texture size, which may exceed the visible size, after a check that the store is large enough.
 * Work that keeps format and size is done in place; a conversion is built in a temporary whose
 * store is then moved into the image. Load flags drive border clearing and bleeding first, then up
 * to three halvings. Bleeding belongs before premultiplying, because premultiplying zeroes the
 * colour of transparent BGRA texels.
 */
#include "Vantro/ImageProcess.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Vantro/Log.h"

namespace
{
constexpr CVector2 kOrigin = {0.0f, 0.0f};

CVector2 Vec(int x, int y)
{
  return {static_cast<float>(x), static_cast<float>(y)};
}

int BytesPerPixel(int format)
{
  // A format without an info entry yields 0, which HoldsTexels turns into a refusal, so the loops
  // behind that check do not run with a zero stride.
  const CImageFormatInfo* info = GetImageFormatInfo(format);
  return info ? info->m_iBytes : 0;
}

size_t TexelCount(const CImageBase& image)
{
  // Negative sides are clamped before the cast, since -1 as size_t would be a huge count.
  // Multiplying as size_t also keeps the product out of int range limits.
  return static_cast<size_t>(std::max(image.m_iTextureWidth, 0)) * static_cast<size_t>(std::max(image.m_iTextureHeight, 0));
}

// Whether the store holds every texel of level 0 in a format of whole bytes.
bool HoldsTexels(const CImageBase& image)
{
  int bytes = BytesPerPixel(image.m_uFormat);
  size_t texels = TexelCount(image);
  // A larger store passes as well, so callers may rely on level 0 being complete but not on the
  // store ending there.
  return image.HasPixels() && bytes > 0 && texels > 0 &&
         static_cast<size_t>(image.m_Pixels.Size()) >= texels * static_cast<size_t>(bytes);
}

// The nearest non-transparent texel of each texel, packed as x | y << 16
// (texture sides stay below 65536); kNone before one is known.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Two below INT_MAX, so adding 1 in the comparison cannot overflow. An unknown neighbour gives
// kFarAway + 1, which is not less than kFarAway, so kNone does not spread.
constexpr int kFarAway = 0x7FFFFFFD;

// Gives each fully transparent texel the colour of a near non-transparent one, keeping its alpha
// at 0, so that filtering across the outline does not pull in a foreign colour. Sweeps pass the
// source position from neighbour to neighbour, and a final loop copies the colours. PixelBytes is
// the texel size, with alpha in the last byte.
template <int PixelBytes>
void BleedColor(uint8_t* pixels, int width, int height)
{
  if (!pixels || width <= 0 || height <= 0 || width > kImageMaxTextureSize || height > kImageMaxTextureSize)
  {
    VASSERT(pixels && width > 0 && height > 0);
    return;
  }
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  constexpr int kAlpha = PixelBytes - 1;
  std::vector<uint32_t> nearest(count);
  bool anyTransparent = false;
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      size_t i = static_cast<size_t>(y) * width + x;
      bool transparent = pixels[i * PixelBytes + kAlpha] == 0;
      anyTransparent |= transparent;
      // A non-transparent texel is its own source at distance 0, so no later sweep can replace it.
      nearest[i] = transparent ? kNone : static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16;
    }
  }
  if (!anyTransparent)
    return;

  // The distance is the Manhattan distance to the nearest point, so only
  // the point is stored.
  auto distanceOf = [&nearest](int x, int y, size_t i) {
    // Example: 0x00020003 is the point x 3, y 2; seen from texel (5, 2) its distance is 2.
    uint32_t point = nearest[i];
    if (point == kNone)
      return kFarAway;
    return std::abs(static_cast<int>(point & 0xFFFF) - x) + std::abs(static_cast<int>(point >> 16) - y);
  };
  auto take = [&](int x, int y, int nx, int ny) {
    size_t p = static_cast<size_t>(y) * width + x;
    size_t n = static_cast<size_t>(ny) * width + nx;
    // Strictly less, so on a tie the texel keeps the source it already has.
    if (distanceOf(nx, ny, n) + 1 < distanceOf(x, y, p))
      nearest[p] = nearest[n];
  };

  // The first sweep includes row 0 and column 0, so that texels there pass
  // their colour on rightwards and downwards too.
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      if (x > 0)
        take(x, y, x - 1, y);
      if (y > 0)
        take(x, y, x, y - 1);
    }
  }
  // Carries sources leftwards in each row. This settles the bottom row, which the last sweep reads
  // but does not visit.
  for (int y = height - 1; y >= 0; --y)
  {
    for (int x = width - 2; x >= 0; --x)
      take(x, y, x + 1, y);
  }
  // Carries sources up the last column, which the last sweep also reads without visiting, as it
  // starts at width - 2.
  for (int y = height - 2; y >= 0; --y)
    take(width - 1, y, width - 1, y + 1);
  for (int y = height - 2; y >= 0; --y)
  {
    for (int x = width - 2; x >= 0; --x)
    {
      take(x, y, x + 1, y);
      take(x, y, x, y + 1);
    }
  }

  // Sources have non-zero alpha and such texels are skipped here, so no source is overwritten and
  // the copy order does not matter. In a wholly transparent image every entry is still kNone and
  // the pixels stay as they are.
  for (size_t i = 0; i < count; ++i)
  {
    uint8_t* pixel = pixels + i * PixelBytes;
    if (pixel[kAlpha] != 0 || nearest[i] == kNone)
      continue;
    size_t from = static_cast<size_t>(nearest[i] >> 16) * width + (nearest[i] & 0xFFFF);
    memcpy(pixel, pixels + from * PixelBytes, PixelBytes);
    // The copy brought the source's alpha along; the texel must stay transparent.
    pixel[kAlpha] = 0;
  }
}

void BleedImage(CImageBase& image)
{
  if (!HoldsTexels(image))
    return;
  // The two formats handled are those with alpha in the last byte; others pass through untouched.
  if (image.m_uFormat == ImageFormat_BGRA)
    BleedColorIntoTransparent(image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight);
  else if (image.m_uFormat == ImageFormat_GreyAlpha8)
    BleedColorIntoTransparentGrayAlpha(image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight);
}

// The four texels of a 2 x 2 block, B, G, R, A or grey, alpha.
template <int PixelBytes>
void HalveBlock(const uint8_t* const (&in)[4], uint8_t* out, bool premultiplied)
{
  constexpr int kAlpha = PixelBytes - 1;
  // Premultiplied colour already carries its weight, so colour and alpha alike take a plain
  // rounded mean. The largest sum, 1020 + 2, still divides to 255.
  if (premultiplied)
  {
    for (int c = 0; c < PixelBytes; ++c)
      out[c] = static_cast<uint8_t>((in[0][c] + in[1][c] + in[2][c] + in[3][c] + 2) / 4);
    return;
  }
  int alphaSum = in[0][kAlpha] + in[1][kAlpha] + in[2][kAlpha] + in[3][kAlpha];
  for (int c = 0; c < kAlpha; ++c)
  {
    // With no alpha there are no weights to divide by. The plain mean keeps colour that was bled
    // into transparent texels.
    if (alphaSum == 0)
      out[c] = static_cast<uint8_t>((in[0][c] + in[1][c] + in[2][c] + in[3][c]) / 4);
    else
    {
      int weighted = 0;
      for (int k = 0; k < 4; ++k)
        weighted += in[k][c] * in[k][kAlpha];
      // Weighting by alpha keeps hidden colour out of the result. One texel of value 255 and alpha
      // 255 beside three transparent black ones gives 65025 / 255 = 255, where a plain mean would
      // darken it to 63.
      out[c] = static_cast<uint8_t>(weighted / alphaSum);
    }
  }
  out[kAlpha] = static_cast<uint8_t>(alphaSum / 4);
}

bool IsInside(const uint8_t* pixels, size_t index)
{
  // Alpha 128 and above is inside; the index counts BGRA texels, not bytes.
  return pixels[index * 4 + 3] > 127;
}

// The image takes the converted image's size, flags, format and store.
void TakeConverted(CImageBase& image, CImageBase& converted)
{
  // The fields are set by hand instead of through Create, so no second store is allocated. The two
  // arguments must be different images, because the first is released before the other is read.
  image.Release();
  image.m_iWidth = converted.m_iWidth;
  image.m_iHeight = converted.m_iHeight;
  image.m_iTextureWidth = converted.m_iTextureWidth;
  image.m_iTextureHeight = converted.m_iTextureHeight;
  image.m_uFlags = converted.m_uFlags;
  image.m_uFormat = converted.m_uFormat;
  // The moved store stays counted; the temporary leaves without pixels.
  image.m_Pixels = std::move(converted.m_Pixels);
}

// The blit reads neither 16:16 grey-alpha nor 4-bit pixels, so they become
// their 8-bit kin first: grey-alpha 8:8 (the high byte of each half) and
// 8-bit (each nibble times 17; texel i is in byte i / 2, the even texel in
// the high nibble). Level 0 only; false leaves the image as it was.
bool NarrowToEightBit(CImageBase& image)
{
  const bool wide = image.m_uFormat == ImageFormat_GreyAlpha16;
  const size_t texels = TexelCount(image);
  // Two 4-bit texels share a byte and an odd count needs one more: 5 texels take 3 bytes. Anything
  // but 16:16 grey-alpha is treated as 4-bit, so the caller must have checked the format.
  const size_t needed = wide ? texels * 4 : (texels + 1) / 2;
  if (texels == 0 || !image.HasPixels() || static_cast<size_t>(image.m_Pixels.Size()) < needed)
  {
    ReportAssert(__FILE__, __LINE__);
    return false;
  }
  CImageBase narrow;
  // The same texture size is passed on, so texel i has the same index in both stores.
  narrow.Create(image.m_iWidth, image.m_iHeight, wide ? ImageFormat_GreyAlpha8 : ImageFormat_8Bit, image.m_uFlags,
                image.m_iTextureWidth, image.m_iTextureHeight);
  if (narrow.IsCreated() && !narrow.HasPixels())
    narrow.AllocatePixels(narrow.GetByteSize(true));
  if (!HoldsTexels(narrow))
    return false;
  const uint8_t* from = image.m_Pixels.Data();
  uint8_t* to = narrow.m_Pixels.Data();
  for (size_t i = 0; i < texels; ++i)
  {
    if (wide)
    {
      to[i * 2] = from[i * 4 + 1];
      to[i * 2 + 1] = from[i * 4 + 3];
    }
    else
    {
      // Byte 0xA3 gives 10 * 17 = 170 for the even texel and 3 * 17 = 51 for the odd one; 15
      // becomes 255, so the full range is kept.
      const int nibble = (i & 1) ? from[i / 2] & 0xF : from[i / 2] >> 4;
      to[i] = static_cast<uint8_t>(nibble * 17);
    }
  }
  TakeConverted(image, narrow);
  image.MarkDirty();
  return true;
}
} // namespace

void ConvertFormat(CImageBase& image, int format)
{
  if (format == ImageFormat_Default)
    format = ImageFormat_BGRA;
  int textureWidth = 0;
  int textureHeight = 0;
  // The texture size is worked out afresh from the visible size and flags, so an image already in
  // the wanted format is still rebuilt when its texture size differs.
  ComputeTextureSize(image.m_iWidth, image.m_iHeight, image.m_uFlags, textureWidth, textureHeight);
  if (format == image.m_uFormat && textureWidth == image.m_iTextureWidth && textureHeight == image.m_iTextureHeight)
    return;
  if (!image.HasPixels())
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  if (image.m_uFormat == ImageFormat_GreyAlpha16 || image.m_uFormat == ImageFormat_4Bit)
  {
    // The narrowed image is in one of the 8-bit formats, so the nested call cannot come back here.
    // It returns at once if that format and texture size are what was asked for.
    if (NarrowToEightBit(image))
      ConvertFormat(image, format);
    return;
  }

  CImageBase converted;
  converted.Create(image.m_iWidth, image.m_iHeight, format, image.m_uFlags, textureWidth, textureHeight);
  // Up to this point the image is unchanged, so a failed Create leaves it with its old format and
  // pixels.
  if (!converted.IsCreated())
    return;
  // A render target's flags leave Create without a store; the pixels need one.
  if (!converted.HasPixels())
    converted.AllocatePixels(converted.GetByteSize(true));
  // Pairs the blit has no rule for would keep freshly allocated bytes.
  if (converted.HasPixels())
    memset(converted.m_Pixels.Data(), 0, static_cast<size_t>(converted.m_Pixels.Size()));
  // The overlap of both textures, padding included. Texels of a larger new texture beyond it keep
  // the zeros written above.
  CVector2 size = Vec(std::min(image.m_iTextureWidth, converted.m_iTextureWidth),
                      std::min(image.m_iTextureHeight, converted.m_iTextureHeight));
  converted.CImageBase::Blit(&image, kOrigin, kOrigin, size, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
  TakeConverted(image, converted);
}

void ResamplePow2(const CImageBase& source, CImageBase& target)
{
  // Odd sides round down: 5 x 3 becomes 2 x 1. A side of 1 would become 0, so ApplyLoadFlags stops
  // before that.
  int width = source.m_iWidth / 2;
  int height = source.m_iHeight / 2;
  // A target that already fits is reused with its store and flags; otherwise it is created with
  // the source flags that ImageFlag_CopyMask lets through.
  if (!target.IsCreated() || target.m_iWidth != width || target.m_iHeight != height || target.m_uFormat != source.m_uFormat)
    target.Create(width, height, source.m_uFormat, source.m_uFlags & ImageFlag_CopyMask);
  if (!target.IsCreated() || target.m_uFormat != source.m_uFormat || !HoldsTexels(source) || !HoldsTexels(target))
    return;

  // Bounded by half the source texture as well as by the target, so that row 2y + 1 and column 2x
  // + 1 of each block exist in the source.
  const int rows = std::min(target.m_iTextureHeight, source.m_iTextureHeight / 2);
  const int columns = std::min(target.m_iTextureWidth, source.m_iTextureWidth / 2);
  const bool premultiplied = (source.m_uFlags & ImageFlag_Premultiplied) != 0;
  const int format = source.m_uFormat;
  if (format != ImageFormat_BGRA && format != ImageFormat_GreyAlpha8 && format != ImageFormat_8Bit)
  {
    LogPrintF("ResamplePow2 %i", 1, format);
    BreakIfDebugging();
    return;
  }
  const int bytes = BytesPerPixel(format);
  const size_t sourcePitch = static_cast<size_t>(source.m_iTextureWidth) * bytes;
  const size_t targetPitch = static_cast<size_t>(target.m_iTextureWidth) * bytes;
  for (int y = 0; y < rows; ++y)
  {
    const uint8_t* top = source.m_Pixels.Data() + static_cast<size_t>(2 * y) * sourcePitch;
    const uint8_t* bottom = top + sourcePitch;
    uint8_t* out = target.m_Pixels.Data() + static_cast<size_t>(y) * targetPitch;
    for (int x = 0; x < columns; ++x, out += bytes)
    {
      size_t left = static_cast<size_t>(2 * x) * bytes;
      const uint8_t* const block[4] = {top + left, top + left + bytes, bottom + left, bottom + left + bytes};
      if (format == ImageFormat_BGRA)
        HalveBlock<4>(block, out, premultiplied);
      else if (format == ImageFormat_GreyAlpha8)
        HalveBlock<2>(block, out, premultiplied);
      else
        out[0] = static_cast<uint8_t>((block[0][0] + block[1][0] + block[2][0] + block[3][0] + 2) / 4);
    }
  }
  target.MarkDirty();
}

void ApplyLoadFlags(CImageBase& image, uint32_t loadFlags)
{
  if (loadFlags & ImageFlag_LoadBorderBleed)
  {
    const int textureWidth = image.m_iTextureWidth;
    const int textureHeight = image.m_iTextureHeight;
    const int width = image.m_iWidth;
    const int height = image.m_iHeight;
    // Clipped to the visible image: a transparent 2-pixel border, padding untouched.
    CImageBase::BlitClipped(image, nullptr, kOrigin, kOrigin, Vec(textureWidth, 2), DrawMode_Copy, 0, 1.0f);
    CImageBase::BlitClipped(image, nullptr, Vec(0, height - 2), kOrigin, Vec(textureWidth, 1000), DrawMode_Copy, 0, 1.0f);
    CImageBase::BlitClipped(image, nullptr, kOrigin, kOrigin, Vec(2, textureHeight), DrawMode_Copy, 0, 1.0f);
    CImageBase::BlitClipped(image, nullptr, Vec(width - 2, 0), kOrigin, Vec(1000, textureHeight), DrawMode_Copy, 0, 1.0f);
    // Bleeding comes after the strips are cleared, so they take on the colour next to them while
    // staying transparent. Premultiplied pixels are left out, since there a texel with alpha 0
    // must have colour 0.
    if (!(image.m_uFlags & ImageFlag_Premultiplied))
      BleedImage(image);
  }

  // Bits 22 and 23 hold the number of halvings, 0 to 3. With 0xC00000 a 256 x 256 image goes
  // through 128 and 64 to 32.
  int halvings = static_cast<int>((loadFlags >> 22) & 3);
  if (halvings == 0)
    return;
  const uint32_t flags = image.m_uFlags;
  CImageBase halves[2];
  const CImageBase* current = &image;
  int done = 0;
  // A side of 1 pixel cannot be halved; the image keeps the last good size.
  while (done < halvings && current->m_iWidth >= 2 && current->m_iHeight >= 2)
  {
    // The two temporaries alternate, so source and target differ in each pass: image to halves[0],
    // to halves[1], and back to halves[0].
    CImageBase& next = halves[done & 1];
    ResamplePow2(*current, next);
    if (!next.IsCreated() || !next.HasPixels())
      break;
    current = &next;
    ++done;
  }
  if (current == &image)
    return;
  image.CopyFrom(*current);
  // The halved copies were created with masked flags, so the image's own flags, saved before the
  // loop, are put back.
  image.m_uFlags = flags;
  image.MarkDirty();
}

// Scales colour by alpha in place. Each call scales again, so the pixels must hold straight alpha
// on entry.
void PremultiplyAlpha(CImageBase& image)
{
  const int format = image.m_uFormat;
  if ((format == ImageFormat_BGRA || format == ImageFormat_GreyAlpha8) && HoldsTexels(image))
  {
    const size_t texels = TexelCount(image);
    uint8_t* pixel = image.m_Pixels.Data();
    if (format == ImageFormat_BGRA)
    {
      for (size_t i = 0; i < texels; ++i, pixel += 4)
      {
        int alpha = pixel[3];
        if (alpha == 0)
          memset(pixel, 0, 4);
        else if (alpha != 255)
        {
          // The division truncates: 200 at alpha 128 is 25600 / 255, stored as 100.
          for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<uint8_t>(pixel[c] * alpha / 255);
        }
      }
    }
    else
    {
      for (size_t i = 0; i < texels; ++i, pixel += 2)
        pixel[0] = static_cast<uint8_t>(pixel[0] * pixel[1] / 255);
    }
    image.MarkDirty();
  }
  // Also set when the block above was skipped, for example for a format without alpha.
  image.m_uFlags |= ImageFlag_Premultiplied;
}

void UnpremultiplyAlpha(CImageBase& image)
{
  const int format = image.m_uFormat;
  if ((format == ImageFormat_BGRA || format == ImageFormat_GreyAlpha8) && HoldsTexels(image))
  {
    const size_t texels = TexelCount(image);
    uint8_t* pixel = image.m_Pixels.Data();
    if (format == ImageFormat_BGRA)
    {
      for (size_t i = 0; i < texels; ++i, pixel += 4)
      {
        int alpha = pixel[3];
        // Alpha 0 would divide by zero and its colour cannot be recovered; alpha 255 needs no
        // change.
        if (alpha == 0 || alpha == 255)
          continue;
        // Premultiplying lost the fraction, so 100 at alpha 128 returns as 199, not 200. The limit
        // catches colour above its alpha: 200 at alpha 100 would be 510.
        for (int c = 0; c < 3; ++c)
          pixel[c] = static_cast<uint8_t>(std::min(255, pixel[c] * 255 / alpha));
      }
    }
    else
    {
      for (size_t i = 0; i < texels; ++i, pixel += 2)
      {
        if (pixel[1] != 0)
          pixel[0] = static_cast<uint8_t>(std::min(255, pixel[0] * 255 / pixel[1]));
      }
    }
    image.MarkDirty();
  }
  image.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied);
}

void ExtendEdgesIntoPadding(CImageBase& image)
{
  if (image.m_uFlags & ImageFlag_TransparentBorder)
  {
    // Such an image wants zeros around it, so its edge texels are not repeated.
    image.ClearPadding(0);
    return;
  }
  if (image.m_iWidth < 1 || image.m_iHeight < 1 || !HoldsTexels(image))
    return;
  // The software blit, also for GPU images: the padding lives in the pixels.
  for (int x = image.m_iWidth; x < image.m_iTextureWidth; ++x)
    image.CImageBase::Blit(&image, Vec(x, 0), Vec(x - 1, 0), Vec(1, image.m_iHeight), DrawMode_Copy, 0xFFFFFFFF, 1.0f);
  // Must follow the columns: each row is copied at full texture width, so the padding columns
  // filled above carry the corner texel into the lower right area. Each step reads the row just
  // written, which repeats the last visible row to the bottom.
  for (int y = image.m_iHeight; y < image.m_iTextureHeight; ++y)
    image.CImageBase::Blit(&image, Vec(0, y), Vec(0, y - 1), Vec(image.m_iTextureWidth, 1), DrawMode_Copy, 0xFFFFFFFF,
                           1.0f);
  image.MarkDirty();
}

void BleedColorIntoTransparent(uint8_t* pixels, int textureWidth, int textureHeight)
{
  BleedColor<4>(pixels, textureWidth, textureHeight);
}

void BleedColorIntoTransparentGrayAlpha(uint8_t* pixels, int textureWidth, int textureHeight)
{
  BleedColor<2>(pixels, textureWidth, textureHeight);
}

void FlipVertical(CImageBase& image)
{
  const int format = image.m_uFormat;
  if ((format != ImageFormat_BGRA && format != ImageFormat_24Bit) || !HoldsTexels(image))
    return;
  const int bytes = BytesPerPixel(format);
  const size_t pitch = static_cast<size_t>(image.m_iTextureWidth) * bytes;
  // Steps go by the full texture width, but only visible texels are swapped; padding on the right
  // and below stays where it is.
  const size_t length = static_cast<size_t>(std::min(image.m_iWidth, image.m_iTextureWidth)) * bytes;
  const int height = std::min(image.m_iHeight, image.m_iTextureHeight);
  std::vector<uint8_t> row(length);
  // With height 5, rows 0 and 4 and rows 1 and 3 change places, and row 2 stays.
  for (int i = 0; i < height / 2; ++i)
  {
    uint8_t* a = image.m_Pixels.Data() + static_cast<size_t>(i) * pitch;
    uint8_t* b = image.m_Pixels.Data() + static_cast<size_t>(height - 1 - i) * pitch;
    memcpy(row.data(), a, length);
    memcpy(a, b, length);
    memcpy(b, row.data(), length);
  }
  image.MarkDirty();
}

void SwapRedBlue(CImageBase& image)
{
  const int format = image.m_uFormat;
  if (format != ImageFormat_BGRA && format != ImageFormat_24Bit)
    return;
  const int bytes = BytesPerPixel(format);
  // Covers the padding to the right of the visible rows but not the rows below them. Green, and
  // alpha in BGRA, keep their places, so a second call restores the pixels.
  const size_t count = static_cast<size_t>(std::max(image.m_iTextureWidth, 0)) * static_cast<size_t>(std::max(image.m_iHeight, 0));
  if (!image.HasPixels() || static_cast<size_t>(image.m_Pixels.Size()) < count * bytes)
    return;
  uint8_t* pixel = image.m_Pixels.Data();
  for (size_t i = 0; i < count; ++i, pixel += bytes)
    std::swap(pixel[0], pixel[2]);
}

CIntRect GetOpaqueRect(const CImageBase& image)
{
  // Right and bottom are exclusive. A single counted texel at (1, 2) gives left 1, top 2, right 2,
  // bottom 3. For an unsuitable image the whole visible area is returned.
  CIntRect rect = {0, 0, std::min(image.m_iWidth, image.m_iTextureWidth), std::min(image.m_iHeight, image.m_iTextureHeight)};
  if (image.m_uFormat != ImageFormat_BGRA || !HoldsTexels(image))
  {
    ReportAssert(__FILE__, __LINE__);
    return rect;
  }
  const uint8_t* pixels = image.m_Pixels.Data();
  const size_t pitch = static_cast<size_t>(image.m_iTextureWidth);
  // Alpha 1 and 2 still count as empty, so faint residue does not widen the rectangle.
  auto counts = [pixels, pitch](int x, int y) { return pixels[(static_cast<size_t>(y) * pitch + x) * 4 + 3] > 2; };
  auto rowHas = [&](int y) {
    for (int x = 0; x < rect.right; ++x)
    {
      if (counts(x, y))
        return true;
    }
    return false;
  };
  auto columnHas = [&](int x) {
    for (int y = rect.top; y < rect.bottom; ++y)
    {
      if (counts(x, y))
        return true;
    }
    return false;
  };
  // Rows are trimmed first, so the column tests scan just the rows that remain. If nothing counts,
  // top meets bottom, the column tests find no rows, and left runs up to right: an empty rectangle
  // at the lower right corner.
  while (rect.top < rect.bottom && !rowHas(rect.top))
    ++rect.top;
  while (rect.bottom > rect.top && !rowHas(rect.bottom - 1))
    --rect.bottom;
  while (rect.left < rect.right && !columnHas(rect.left))
    ++rect.left;
  while (rect.right > rect.left && !columnHas(rect.right - 1))
    --rect.right;
  return rect;
}

void ComputeEdgeDistances(const CImageBase& image, std::vector<float>& distances, std::vector<CIntPoint>& nearest)
{
  distances.clear();
  nearest.clear();
  // Both lists stay empty on this exit, and BuildDistanceField recognises the failure by their
  // size.
  if (image.m_uFormat != ImageFormat_BGRA || !HoldsTexels(image))
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  const int width = image.m_iTextureWidth;
  const int height = image.m_iTextureHeight;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // FLT_MAX marks a texel no edge has reached. Adding a step to it leaves it unchanged in float,
  // so unreached neighbours hand nothing on.
  distances.assign(count, FLT_MAX);
  nearest.assign(count, CIntPoint{0, 0});
  // Without inner texels there is no edge and no inner neighbour to copy.
  if (width < 3 || height < 3)
    return;

  const uint8_t* pixels = image.m_Pixels.Data();
  auto at = [width](int x, int y) { return static_cast<size_t>(y) * width + x; };
  // The outer ring is skipped because each texel here reads its four neighbours.
  for (int y = 1; y < height - 1; ++y)
  {
    for (int x = 1; x < width - 1; ++x)
    {
      bool inside = IsInside(pixels, at(x, y));
      // Texels on both sides of an outline differ from a neighbour, so both sides get distance 0.
      if (inside != IsInside(pixels, at(x - 1, y)) || inside != IsInside(pixels, at(x + 1, y)) ||
          inside != IsInside(pixels, at(x, y - 1)) || inside != IsInside(pixels, at(x, y + 1)))
      {
        distances[at(x, y)] = 0.0f;
        nearest[at(x, y)] = CIntPoint{x, y};
      }
    }
  }

  constexpr float kDiagonal = 1.4142135f;
  // The step merely decides whether the neighbour's edge point is worth taking; the stored value
  // is then measured straight to that point. From (5, 6) to an edge at (2, 2) it is sqrt(9 + 16) =
  // 5, without rounding errors adding up along the path.
  auto take = [&](int x, int y, int nx, int ny, float step) {
    size_t p = at(x, y);
    size_t n = at(nx, ny);
    if (distances[p] > distances[n] + step)
    {
      CIntPoint point = nearest[n];
      nearest[p] = point;
      float dx = static_cast<float>(point.x - x);
      float dy = static_cast<float>(point.y - y);
      distances[p] = std::sqrt(dx * dx + dy * dy);
    }
  };
  // Takes from the neighbours above and to the left, which this order has already visited; the
  // second sweep mirrors it from below and the right. Ring texels read here still hold FLT_MAX and
  // have no effect.
  for (int y = 1; y < height - 1; ++y)
  {
    for (int x = 1; x < width - 1; ++x)
    {
      take(x, y, x - 1, y - 1, kDiagonal);
      take(x, y, x, y - 1, 1.0f);
      take(x, y, x + 1, y - 1, kDiagonal);
      take(x, y, x - 1, y, 1.0f);
    }
  }
  for (int y = height - 2; y >= 1; --y)
  {
    for (int x = width - 2; x >= 1; --x)
    {
      take(x, y, x + 1, y, 1.0f);
      take(x, y, x - 1, y + 1, kDiagonal);
      take(x, y, x, y + 1, 1.0f);
      take(x, y, x + 1, y + 1, kDiagonal);
    }
  }

  // The ring takes over its inner neighbour's distance and point unchanged, so its distance is the
  // neighbour's and not measured from the ring texel.
  auto copy = [&](int x, int y, int fromX, int fromY) {
    distances[at(x, y)] = distances[at(fromX, fromY)];
    nearest[at(x, y)] = nearest[at(fromX, fromY)];
  };
  for (int y = 1; y < height - 1; ++y)
  {
    copy(0, y, 1, y);
    copy(width - 1, y, width - 2, y);
  }
  for (int x = 1; x < width - 1; ++x)
  {
    copy(x, 0, x, 1);
    copy(x, height - 1, x, height - 2);
  }
  // Corners have no inner neighbour in their row or column, so they copy the diagonal one.
  copy(0, 0, 1, 1);
  copy(width - 1, 0, width - 2, 1);
  copy(0, height - 1, 1, height - 2);
  copy(width - 1, height - 1, width - 2, height - 2);
}

void BuildDistanceField(const CImageBase& image, CImageBase& target, int /*reserved*/, float spread)
{
  // Keeps the source's texture size so that one index serves both stores. The target must be a
  // different image, as the source pixels are read after this.
  target.Create(image.m_iWidth, image.m_iHeight, ImageFormat_8Bit, 0, image.m_iTextureWidth, image.m_iTextureHeight);
  if (!target.IsCreated() || !HoldsTexels(target) || target.m_iTextureWidth != image.m_iTextureWidth ||
      target.m_iTextureHeight != image.m_iTextureHeight)
    return;
  uint8_t* out = target.m_Pixels.Data();
  const size_t count = TexelCount(target);
  // Cleared before the checks, so an unusable source or spread leaves an all-zero field instead of
  // undefined bytes.
  memset(out, 0, count);
  std::vector<float> distances;
  std::vector<CIntPoint> nearest;
  ComputeEdgeDistances(image, distances, nearest);
  // A negative spread measures outward from the shape: 0 inside it.
  if (distances.size() != count || !(spread != 0.0f) || !std::isfinite(spread))
  {
    VASSERT(spread != 0.0f);
    target.MarkDirty();
    return;
  }
  const uint8_t* pixels = image.m_Pixels.Data();
  const float scale = 1.0f / spread;
  for (size_t i = 0; i < count; ++i)
  {
    // The sign tells the outside from the inside. With spread 5, one texel inside gives 255 / 5 =
    // 51, five or more give 255, and the outside goes negative and clamps to 0. With spread -5 the
    // two sides change roles.
    float distance = pixels[i * 4 + 3] < 127 ? -distances[i] : distances[i];
    // A texel no edge reached rounds to 0 (outside the int range).
    int value = RoundHalfAway(distance * 255.0f * scale);
    out[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
  }
  target.MarkDirty();
}
