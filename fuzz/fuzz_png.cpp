// Decodes arbitrary bytes as PNG with and without the load options that
// change the decode; a decoded image encodes and decodes again to the same
// visible pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"

namespace
{
uint32_t BigEndian32(const uint8_t* bytes)
{
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 | static_cast<uint32_t>(bytes[2]) << 8 |
         bytes[3];
}

bool SameVisiblePixels(const CImageBase& a, const CImageBase& b)
{
  if (a.m_uFormat != b.m_uFormat || a.m_iWidth != b.m_iWidth || a.m_iHeight != b.m_iHeight)
    return false;
  const size_t bytes = static_cast<size_t>(GetImageFormatInfo(a.m_uFormat)->m_iBytes);
  for (int y = 0; y < a.m_iHeight; ++y)
  {
    const uint8_t* rowA = a.m_Pixels.Data() + static_cast<size_t>(y) * a.m_iTextureWidth * bytes;
    const uint8_t* rowB = b.m_Pixels.Data() + static_cast<size_t>(y) * b.m_iTextureWidth * bytes;
    if (memcmp(rowA, rowB, static_cast<size_t>(a.m_iWidth) * bytes) != 0)
      return false;
  }
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  // The header is the first chunk; images of many megapixels only cost time.
  if (size >= 24 && static_cast<uint64_t>(BigEndian32(data + 16)) * BigEndian32(data + 20) > (1u << 22))
    return 0;
  // An owned copy of exactly the input, so that a read past it is caught.
  CByteArray bytes;
  bytes.Allocate(static_cast<int>(size));
  if (size)
    memcpy(bytes.Data(), data, size);

  const uint32_t kFlags[] = {0, ImageFlag_Premultiplied | ImageFlag_TransparentBorder | ImageFlag_PowerOfTwo};
  for (uint32_t flags : kFlags)
  {
    CImageBase image;
    int marker = -1;
    if (!DecodePng(image, bytes, flags, &marker))
      continue;
    if (marker < PngMarker_Source || marker > PngMarker_Written || !image.IsCreated() ||
        image.m_iTextureWidth < image.m_iWidth || image.m_Pixels.Size() < image.GetByteSize(true))
      abort();
    CByteArray encoded;
    if (!EncodePng(image, encoded, false))
      abort();
    CImageBase again;
    if (!DecodePng(again, encoded, flags & ImageFlag_PowerOfTwo, &marker) || marker != PngMarker_Written ||
        !SameVisiblePixels(image, again))
      abort();
  }
  return 0;
}
