/*
 * Keeps an image's sizes, format, flags and CPU pixels, and gives plain software access to the
 * texels. An image has its own size and a texture size at least as large; the texels between the
 * two are padding. Create and Wrap check a setup, record it in the fields and then have the byte
 * size worked out from those fields through BuildMipLayout, so the fields must be set before the
 * size is asked for. Owned stores are counted in two global totals, which AllocatePixels and
 * FreePixels keep in step. Fill and the pixel queries work on the largest level only and first
 * check that the store holds it.
 */
#include "Vantro/Image.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Utils.h"

namespace
{
// Images are created and freed on the main and the loader thread.
std::atomic<int32_t> s_iImageCount{0};
// Bytes in owned stores only; the memory given to Wrap is not added here.
std::atomic<int64_t> s_iImageBytes{0};

// Indexed by the format number, so the rows must stay in the order of the enum. A byte count of 0
// marks formats whose texels cannot be addressed one by one; GetLevel0Bytes then gives 0 and
// HoldsLevel0 refuses access.
constexpr CImageFormatInfo kFormats[ImageFormat_Count] = {
  {32, 4, 1, true}, // BGRA
  {8, 1, 1, false}, // 8-bit
  {16, 2, 1, true}, // grey-alpha 8:8
  {32, 4, 1, true}, // grey-alpha 16:16
  {24, 3, 1, false}, // 24-bit
  {8, 1, 1, false}, // 8-bit with table
  {4, 0, 1, false}, // 4-bit
  {8, 0, 4, false}, // BC3
  {4, 0, 4, false}, // BC4
  {8, 0, 4, false}, // BC5
  {4, 0, 4, false}, // BC1
  {8, 0, 4, false}, // BC2
};

int64_t PlaneBytes(int64_t width, int64_t height, int bits)
{
  int64_t texels = width * height;
  // For 4 bits the product comes before the division, since 4 / 8 alone would be 0: 16 texels take
  // 16 * 4 / 8 = 8 bytes.
  return bits % 8 != 0 ? texels * bits / 8 : texels * (bits / 8);
}

int RoundUp(int value, int step)
{
  // For values of 0 and up: 5 with step 4 gives 8, and 8 stays 8.
  return (value + step - 1) / step * step;
}

// The mip layout of a texture; levels may be null to only count. Returns the
// number of levels and the bytes of the whole chain.
int BuildMipLayout(uint32_t flags, int textureWidth, int textureHeight, int fullTextureWidth, int fullTextureHeight,
                   int bits, int block, CMipLevel* levels, int64_t& total)
{
  total = 0;
  if (!(flags & ImageFlag_Mipmapped))
  {
    total = PlaneBytes(textureWidth, textureHeight, bits);
    if (levels)
      levels[0] = {textureWidth, textureHeight, 0, static_cast<int32_t>(total)};
    return 1;
  }

  int width = textureWidth;
  int height = textureHeight;
  // Halves the full size until one side is no larger than the stored texture: full 1024 x 512 with
  // 256 x 128 stored starts the chain at 256 x 128.
  if (fullTextureWidth != 0)
  {
    // Levels larger than the stored texture were dropped at load time.
    if (fullTextureWidth > 0 && fullTextureHeight > 0 && fullTextureWidth <= kImageMaxTextureSize &&
        fullTextureHeight <= kImageMaxTextureSize)
    {
      width = fullTextureWidth;
      height = fullTextureHeight;
      while (width > textureWidth && height > textureHeight)
      {
        width >>= 1;
        height >>= 1;
      }
    }
    else
      ReportAssert(__FILE__, __LINE__);
  }

  int count = 0;
  // Runs at least once, so a small texture still has one level. A 64 x 64 texture at 8 bits gets
  // 64, 32, 16 and 8, together 4096 + 1024 + 256 + 64 = 5440 bytes; a side of 4 ends the chain.
  do
  {
    // Only the recorded size is rounded, and the halving goes on from the unrounded one: 12 x 12
    // with block 4 gives levels of 12 and then 8, from 6.
    int levelWidth = RoundUp(width, block);
    int levelHeight = RoundUp(height, block);
    int64_t size = PlaneBytes(levelWidth, levelHeight, bits);
    // The total so far is the offset of this level, so it is added to only afterwards.
    if (levels)
      levels[count] = {levelWidth, levelHeight, static_cast<int32_t>(total), static_cast<int32_t>(size)};
    total += size;
    ++count;
    width >>= 1;
    height >>= 1;
  } while (width > 4 && height > 4 && count < kImageMaxMipLevels);
  return count;
}

// Sizes below 1 or past the texture limit, texture sizes that do not hold
// the image and unknown formats cannot be set up.
bool IsValidSetup(int width, int height, int format, int textureWidth, int textureHeight)
{
  return width >= 1 && height >= 1 && textureWidth >= width && textureHeight >= height &&
         textureWidth <= kImageMaxTextureSize && textureHeight <= kImageMaxTextureSize && format >= 0 &&
         format < ImageFormat_Count;
}

// Shared by all unnamed images on a thread: the next GetName of an unnamed image overwrites the
// text.
thread_local char t_szUnnamed[256];
} // namespace

const CImageFormatInfo* GetImageFormatInfo(int format)
{
  if (format < 0 || format >= ImageFormat_Count)
    return nullptr;
  return &kFormats[format];
}

// Count and bytes are separate relaxed atomics, so a pair read while another thread allocates may
// not match. They serve as statistics and order no other memory access.
int32_t ImageLiveCount()
{
  return s_iImageCount.load(std::memory_order_relaxed);
}

int64_t ImageLiveBytes()
{
  return s_iImageBytes.load(std::memory_order_relaxed);
}

// A texture width other than 0 means the caller chose both sizes, and neither is changed.
// Otherwise 5 x 9 becomes 8 x 12, or 8 x 16 with the power-of-two flag.
void ComputeTextureSize(int width, int height, uint32_t flags, int& textureWidth, int& textureHeight)
{
  if (textureWidth != 0)
    return;
  if (flags & ImageFlag_PowerOfTwo)
  {
    textureWidth = NextPowerOfTwo(static_cast<unsigned>(std::max(width, 0)));
    textureHeight = NextPowerOfTwo(static_cast<unsigned>(std::max(height, 0)));
  }
  else
  {
    textureWidth = RoundUp(width, 4);
    textureHeight = RoundUp(height, 4);
  }
}

CImageBase::CImageBase() = default;

CImageBase::~CImageBase()
{
  FreePixels();
}

// Also zeroes the full texture sizes. Were they left behind, the mip layout of the next setup
// would start from the old image's chain.
void CImageBase::Release()
{
  FreePixels();
  m_iWidth = m_iHeight = 0;
  m_iTextureWidth = m_iTextureHeight = 0;
  m_iFullWidth = m_iFullHeight = 0;
  m_iFullTextureWidth = m_iFullTextureHeight = 0;
  m_uFlags = 0;
  m_uFormat = 0;
  m_szName[0] = 0;
}

// Copies nothing here; it only takes back the mark that MarkDirty set.
void CImageBase::Upload()
{
  m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Dirty);
}

void CImageBase::DropTexture() {}

// Sizes within the texture limit, the default format made BGRA and the
// texture size worked out; false (with an assertion) for a setup no store can hold.
static bool CheckSetup(int width, int height, int& format, uint32_t flags, int& textureWidth, int& textureHeight)
{
  // Tested before the texture size is worked out, so the rounding sees only sizes within the
  // limit.
  if (width < 1 || height < 1 || width > kImageMaxTextureSize || height > kImageMaxTextureSize)
  {
    ReportAssert(__FILE__, __LINE__);
    return false;
  }
  // The format and texture sizes are references: Create and Wrap go on with the resolved values
  // and can index the format table with them.
  if (format == ImageFormat_Default)
    format = ImageFormat_BGRA;
  ComputeTextureSize(width, height, flags, textureWidth, textureHeight);
  // Tests the results as well: a size chosen by the caller may be smaller than the image, and a
  // rounded one may pass the limit.
  if (!IsValidSetup(width, height, format, textureWidth, textureHeight))
  {
    ReportAssert(__FILE__, __LINE__);
    return false;
  }
  return true;
}

// Keeps the present store if format and texture size match and it is large enough, else sets up a
// new one. Reuse does not clear the image area, so old texels stay there. A refused setup leaves
// the image as it was.
void CImageBase::Create(int width, int height, int format, uint32_t flags, int textureWidth, int textureHeight)
{
  if (!CheckSetup(width, height, format, flags, textureWidth, textureHeight))
    return;
  // A render target without ImageFlag_KeepPixels has no CPU pixels.
  bool wantPixels = (flags & (ImageFlag_KeepPixels | ImageFlag_RenderTarget)) != ImageFlag_RenderTarget;

  bool reuse = format == m_uFormat && textureWidth == m_iTextureWidth && textureHeight == m_iTextureHeight &&
               (HasPixels() || !wantPixels);
  if (reuse && HasPixels())
  {
    // A store set up without the mip chain cannot take one.
    int64_t needed = 0;
    // Only counts the bytes. A 64 x 64 8-bit store made without mips has 4096 bytes; with the
    // mipmap flag 5440 are needed, so it is not reused.
    BuildMipLayout(flags, textureWidth, textureHeight, m_iFullTextureWidth, m_iFullTextureHeight, kFormats[format].m_iBits,
                   1, nullptr, needed);
    if (format == ImageFormat_8BitTable)
      needed += kImageTableBytes;
    reuse = m_Pixels.Size() >= needed;
  }

  if (reuse)
  {
    m_uFlags = flags;
    if (width != m_iWidth || height != m_iHeight)
    {
      m_iWidth = width;
      m_iHeight = height;
      // Texels that belonged to the old image area may now lie in the padding and must not show at
      // its edge.
      if (HasPixels())
        ClearPadding(0);
    }
  }
  else
  {
    if (!(flags & ImageFlag_KeepStore))
      Release();
    m_uFormat = static_cast<uint16_t>(format);
    m_uFlags = flags & ImageFlag_StateMask;
    m_iWidth = width;
    m_iHeight = height;
    m_iTextureWidth = textureWidth;
    m_iTextureHeight = textureHeight;
    if (wantPixels)
    {
      // True forces the size to be computed from the fields just set; without it an old store that
      // was kept would report its own size.
      int size = GetByteSize(true);
      // A kept store may be larger than the layout needs, so the store size can exceed the
      // computed one.
      bool keep = (flags & ImageFlag_KeepStore) && HasPixels() && m_Pixels.Size() >= size;
      if (!keep && size != m_Pixels.Size())
        AllocatePixels(size);
      ClearPadding(0);
    }
  }
  // Both marks come last because the assignments to m_uFlags above would wipe them.
  MarkDirty();
  m_uFlags |= ImageFlag_Created;
}

// The memory must hold the whole layout, with the mip chain and the table if the flags and format
// ask for them, as its size is computed and not passed in. Null pixels give an image that is set
// up but has no store. A refused setup keeps the old contents.
void CImageBase::Wrap(void* pixels, int width, int height, int format, uint32_t flags, int textureWidth, int textureHeight)
{
  if (!CheckSetup(width, height, format, flags, textureWidth, textureHeight))
    return;
  Release();
  m_uFormat = static_cast<uint16_t>(format);
  m_uFlags = flags & ImageFlag_StateMask;
  m_iWidth = width;
  m_iHeight = height;
  m_iTextureWidth = textureWidth;
  m_iTextureHeight = textureHeight;
  if (pixels)
    m_Pixels.Borrow(pixels, GetByteSize(true));
  MarkDirty();
  m_uFlags |= ImageFlag_Created;
}

// A source that was never created empties this image; one that is created but has no pixels leaves
// it unchanged.
void CImageBase::CopyFrom(const CImageBase& other)
{
  if (&other == this)
    return;
  if (!other.IsCreated())
  {
    Release();
    return;
  }
  if (!other.HasPixels())
    return;
  Create(other.m_iWidth, other.m_iHeight, other.m_uFormat, other.m_uFlags & ImageFlag_CopyMask, other.m_iTextureWidth,
         other.m_iTextureHeight);
  // Create returns nothing, so a refusal shows only in fields that differ from the source's.
  if (!IsCreated() || m_uFormat != other.m_uFormat || m_iTextureWidth != other.m_iTextureWidth ||
      m_iTextureHeight != other.m_iTextureHeight)
    return;
  memcpy(m_szName, other.m_szName, sizeof(m_szName));
  // A store kept larger than needed (ImageFlag_KeepStore) may exceed ours.
  int size = std::min(other.m_Pixels.Size(), m_Pixels.Size());
  if (size > 0)
    memmove(m_Pixels.Data(), other.m_Pixels.Data(), static_cast<size_t>(size));
  MarkDirty();
}

void CImageBase::FreePixels()
{
  if (!HasPixels())
    return;
  // Must run before the store is freed: GetByteSize reads the size from the store, the same value
  // AllocatePixels added. Any other value would make the byte total drift.
  if (m_Pixels.IsOwned())
  {
    s_iImageCount.fetch_sub(1, std::memory_order_relaxed);
    s_iImageBytes.fetch_sub(GetByteSize(), std::memory_order_relaxed);
  }
  m_Pixels.Free();
}

void CImageBase::AllocatePixels(int size)
{
  FreePixels();
  m_Pixels.Allocate(size);
  if (m_Pixels.IsOwned())
  {
    s_iImageCount.fetch_add(1, std::memory_order_relaxed);
    s_iImageBytes.fetch_add(m_Pixels.Size(), std::memory_order_relaxed);
  }
}

// Without compute an existing store answers with its real size, which may exceed the layout. With
// compute, or without pixels, the answer comes from the fields.
int CImageBase::GetByteSize(bool compute) const
{
  if (!compute && HasPixels())
    return m_Pixels.Size();
  const CImageFormatInfo* info = GetImageFormatInfo(m_uFormat);
  if (!info)
    return 0;
  int64_t total = 0;
  BuildMipLayout(m_uFlags, m_iTextureWidth, m_iTextureHeight, m_iFullTextureWidth, m_iFullTextureHeight, info->m_iBits, 1,
                 nullptr, total);
  if (m_uFormat == ImageFormat_8BitTable)
    total += kImageTableBytes;
  // The sum is kept in 64 bits and capped before it narrows to int.
  return static_cast<int>(std::min<int64_t>(total, CByteArray::kMaxSize));
}

// The caller names bits and block size, so the layout can be for a texture format other than the
// stored one. A block size below 1 counts as 1, since the rounding divides by it.
int CImageBase::GetMipLayout(CMipLevel (&levels)[kImageMaxMipLevels], int bitsPerPixel, int blockSize) const
{
  int64_t total = 0;
  return BuildMipLayout(m_uFlags, m_iTextureWidth, m_iTextureHeight, m_iFullTextureWidth, m_iFullTextureHeight, bitsPerPixel,
                        std::max(blockSize, 1), levels, total);
}

int CImageBase::GetMipCount() const
{
  int64_t total = 0;
  // The 8 bits and block of 1 are arbitrary: the number of levels depends only on the sides.
  return BuildMipLayout(m_uFlags, m_iTextureWidth, m_iTextureHeight, m_iFullTextureWidth, m_iFullTextureHeight, 8, 1, nullptr,
                        total);
}

const char* CImageBase::GetName() const
{
  if (m_szName[0])
    return m_szName;
  snprintf(t_szUnnamed, sizeof(t_szUnnamed), "0x%.8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
  return t_szUnnamed;
}

// Null or an empty name clears it, and a long one is cut to leave room for the terminator. memmove
// allows a name that points into this image's own buffer.
void CImageBase::SetName(const char* name)
{
  size_t length = name ? strnlen(name, sizeof(m_szName) - 1) : 0;
  if (length)
    memmove(m_szName, name, length);
  m_szName[length] = 0;
}

void CImageBase::MarkDirty()
{
  if (!(m_uFlags & ImageFlag_NeverDirty))
    m_uFlags |= ImageFlag_Dirty;
}

int64_t CImageBase::GetLevel0Bytes() const
{
  const CImageFormatInfo* info = GetImageFormatInfo(m_uFormat);
  if (!info || m_iTextureWidth < 0 || m_iTextureHeight < 0)
    return 0;
  return static_cast<int64_t>(m_iTextureWidth) * m_iTextureHeight * info->m_iBytes;
}

// The guard before each direct texel access below. It asserts and fails for missing pixels,
// formats without whole-byte texels and stores smaller than the largest level.
bool CImageBase::HoldsLevel0() const
{
  int64_t bytes = GetLevel0Bytes();
  if (!HasPixels() || bytes <= 0 || m_Pixels.Size() < bytes)
  {
    ReportAssert(__FILE__, __LINE__);
    return false;
  }
  return true;
}

// Writes the whole texture, padding included, but not the smaller mip levels. Formats numbered
// after the 8-bit table one are left alone.
void CImageBase::Fill(Color32 colour)
{
  MarkDirty();
  int format = m_uFormat;
  if (format > ImageFormat_8BitTable || !HoldsLevel0())
    return;
  uint8_t* pixels = m_Pixels.Data();
  size_t texels = static_cast<size_t>(m_iTextureWidth) * static_cast<size_t>(m_iTextureHeight);
  uint32_t b = colour & 0xFF;
  uint32_t g = (colour >> 8) & 0xFF;
  uint32_t r = (colour >> 16) & 0xFF;
  uint32_t a = colour >> 24;
  // Green counts double: red 255, green 128 and blue 0 give (255 + 256 + 0) / 4 = 127.
  uint32_t grey = (r + 2 * g + b) / 4;
  switch (format)
  {
  case ImageFormat_BGRA:
  case ImageFormat_GreyAlpha16:
  {
    // The 16-bit channels take the 8-bit value times 256, so 255 becomes 0xFF00; grey lies in the
    // low half, alpha in the high half.
    uint32_t word = format == ImageFormat_BGRA ? static_cast<uint32_t>(colour) : (grey * 256) | ((a * 256) << 16);
    for (size_t i = 0; i < texels; ++i)
      memcpy(pixels + i * 4, &word, 4);
    break;
  }
  case ImageFormat_8Bit:
  case ImageFormat_8BitTable:
    memset(pixels, static_cast<int>(grey), texels);
    break;
  case ImageFormat_GreyAlpha8:
    for (size_t i = 0; i < texels; ++i)
    {
      pixels[i * 2] = static_cast<uint8_t>(r);
      pixels[i * 2 + 1] = static_cast<uint8_t>(a);
    }
    break;
  case ImageFormat_24Bit:
    for (size_t i = 0; i < texels; ++i)
    {
      pixels[i * 3] = static_cast<uint8_t>(b);
      pixels[i * 3 + 1] = static_cast<uint8_t>(g);
      pixels[i * 3 + 2] = static_cast<uint8_t>(r);
    }
    break;
  }
}

// Returns alpha in the top byte, then red, green and blue. The bounds are those of the texture, so
// padding can be read too.
Color32 CImageBase::GetPixel(int x, int y) const
{
  int format = m_uFormat;
  if (format != ImageFormat_BGRA && format != ImageFormat_8Bit && format != ImageFormat_GreyAlpha8 &&
      format != ImageFormat_24Bit)
  {
    ReportAssert(__FILE__, __LINE__);
    return 0;
  }
  if (x < 0 || y < 0 || x >= m_iTextureWidth || y >= m_iTextureHeight)
  {
    ReportAssert(__FILE__, __LINE__);
    return 0;
  }
  if (!HoldsLevel0())
    return 0;
  size_t index = static_cast<size_t>(y) * static_cast<size_t>(m_iTextureWidth) + static_cast<size_t>(x);
  const uint8_t* pixel = m_Pixels.Data() + index * static_cast<size_t>(kFormats[format].m_iBytes);
  switch (format)
  {
  case ImageFormat_BGRA:
  {
    uint32_t word;
    memcpy(&word, pixel, 4);
    return word;
  }
  case ImageFormat_8Bit:
    // An 8-bit texel is read as coverage: 0x80 gives 0x80000000, alpha with black.
    return static_cast<uint32_t>(pixel[0]) << 24;
  case ImageFormat_GreyAlpha8:
    // The multiplication copies the grey into all three colour bytes: 0x40 becomes 0x404040.
    return (static_cast<uint32_t>(pixel[1]) << 24) | (static_cast<uint32_t>(pixel[0]) * 0x010101u);
  default:
    return 0xFF000000u | (static_cast<uint32_t>(pixel[2]) << 16) | (static_cast<uint32_t>(pixel[1]) << 8) | pixel[0];
  }
}

bool CImageBase::HasTranslucency() const
{
  int format = m_uFormat;
  if (format > ImageFormat_8BitTable)
  {
    FatalAssert(__FILE__, __LINE__);
    return false;
  }
  if (format != ImageFormat_BGRA && format != ImageFormat_GreyAlpha8)
    return false;
  if (!HoldsLevel0())
    return false;
  int bytes = kFormats[format].m_iBytes;
  size_t pitch = static_cast<size_t>(m_iTextureWidth) * static_cast<size_t>(bytes);
  // Only the image area is searched, while rows advance by the texture width; cleared padding has
  // alpha 0 and would otherwise count as translucent.
  int width = std::min(m_iWidth, m_iTextureWidth);
  int height = std::min(m_iHeight, m_iTextureHeight);
  for (int y = 0; y < height; ++y)
  {
    // Alpha is the last byte of a texel in both formats that get here.
    const uint8_t* alpha = m_Pixels.Data() + static_cast<size_t>(y) * pitch + (bytes - 1);
    for (int x = 0; x < width; ++x)
    {
      // Values from 253 up pass as opaque; 252 is the first that counts as translucent.
      if (alpha[x * bytes] < 253)
        return true;
    }
  }
  return false;
}

bool CImageBase::HasColour() const
{
  int format = m_uFormat;
  if (format != ImageFormat_BGRA && format != ImageFormat_8Bit && format != ImageFormat_GreyAlpha8 &&
      format != ImageFormat_24Bit)
  {
    FatalAssert(__FILE__, __LINE__);
    return false;
  }
  if (format != ImageFormat_BGRA && format != ImageFormat_24Bit)
    return false;
  if (!HoldsLevel0())
    return false;
  int bytes = kFormats[format].m_iBytes;
  size_t pitch = static_cast<size_t>(m_iTextureWidth) * static_cast<size_t>(bytes);
  int width = std::min(m_iWidth, m_iTextureWidth);
  int height = std::min(m_iHeight, m_iTextureHeight);
  for (int y = 0; y < height; ++y)
  {
    const uint8_t* pixel = m_Pixels.Data() + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x, pixel += bytes)
    {
      int red = pixel[2];
      // Small differences still pass as grey: with red 100, green 102 and blue 98 do, but green
      // 103 counts as colour.
      if (std::abs(pixel[1] - red) > 2 || std::abs(pixel[0] - red) > 2)
        return true;
    }
  }
  return false;
}

// The right strip ends at the image height and the bottom strip spans the full texture width, so
// the corner is filled once. For 5 x 9 in 8 x 12 they are 3 x 9 at x = 5 and 8 x 3 at y = 9.
void CImageBase::ClearPadding(Color32 colour)
{
  // The software fill, also for the GPU kind: the padding lives in the pixels.
  if (m_iTextureWidth > m_iWidth)
    CImageBase::Blit(nullptr, {static_cast<float>(m_iWidth), 0.0f}, {},
                     {static_cast<float>(m_iTextureWidth - m_iWidth), static_cast<float>(m_iHeight)}, DrawMode_Copy, colour, 1.0f);
  if (m_iTextureHeight > m_iHeight)
    CImageBase::Blit(nullptr, {0.0f, static_cast<float>(m_iHeight)}, {},
                     {static_cast<float>(m_iTextureWidth), static_cast<float>(m_iTextureHeight - m_iHeight)}, DrawMode_Copy, colour,
                     1.0f);
}

// Moves the store without copying texels and leaves the other image empty. The live totals need no
// change for it, as the store only changes hands. The other must be a different image, because
// this one's pixels are freed first.
void CImageBase::TakeOver(CImageBase& other)
{
  FreePixels();
  m_iWidth = other.m_iWidth;
  m_iHeight = other.m_iHeight;
  m_iTextureWidth = other.m_iTextureWidth;
  m_iTextureHeight = other.m_iTextureHeight;
  m_iFullWidth = other.m_iFullWidth;
  m_iFullHeight = other.m_iFullHeight;
  m_iFullTextureWidth = other.m_iFullTextureWidth;
  m_iFullTextureHeight = other.m_iFullTextureHeight;
  m_uFlags = other.m_uFlags;
  m_uFormat = other.m_uFormat;
  m_Pixels = std::move(other.m_Pixels);
  memcpy(m_szName, other.m_szName, sizeof(m_szName));

  other.m_iWidth = other.m_iHeight = 0;
  other.m_iTextureWidth = other.m_iTextureHeight = 0;
  other.m_iFullWidth = other.m_iFullHeight = 0;
  other.m_iFullTextureWidth = other.m_iFullTextureHeight = 0;
  other.m_uFlags = 0;
  other.m_uFormat = 0;
  other.m_szName[0] = 0;
}
