// Reads arbitrary bytes as a processed image file; a file that reads writes
// back to bytes that read to the same image. A small BGRA image is also
// taken as an anchored-art distance map (the check its cache passes) and as
// the anchor rendering its bake encodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/Image.h"
#include "Objects/Kestrune_ObjectGfxAnchored.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CSimHeader header;
  // Stores of many megabytes only cost time: the size is allocated first.
  if (ReadSimHeader(data, static_cast<int>(size), header) && header.m_iPixelBytes > (1 << 24))
    return 0;
  // An owned copy of exactly the input, so that a read past it is caught.
  CByteArray bytes;
  bytes.Allocate(static_cast<int>(size));
  if (size)
    memcpy(bytes.Data(), data, size);

  CImageBase image;
  const uint32_t flags = size > 0 && (data[size - 1] & 1) ? ImageFlag_Premultiplied | ImageFlag_NeverDirty : 0;
  if (!DecodeSim(image, bytes.Data(), bytes.Size(), flags))
    return 0;
  if (!image.IsCreated() || image.m_Pixels.Size() != header.m_iPixelBytes || image.m_iTextureWidth < image.m_iWidth ||
      image.m_iTextureHeight < image.m_iHeight || !GetImageFormatInfo(image.m_uFormat))
    abort();

  CByteArray written;
  if (!EncodeSim(image, written))
    abort();
  CImageBase again;
  if (!DecodeSim(again, written.Data(), written.Size(), flags))
    abort();
  if (again.m_iWidth != image.m_iWidth || again.m_iHeight != image.m_iHeight || again.m_uFormat != image.m_uFormat ||
      again.m_uFlags != image.m_uFlags || again.m_Pixels.Size() != image.m_Pixels.Size() ||
      memcmp(again.m_Pixels.Data(), image.m_Pixels.Data(), static_cast<size_t>(image.m_Pixels.Size())) != 0)
    abort();

  const bool usable = IsUsableDistanceMap(image, image.m_iWidth, image.m_iHeight);
  if (usable && image.m_uFormat != ImageFormat_BGRA)
    abort();
  // Any BGRA image reads as an anchor rendering, short stores included.
  if (image.m_uFormat == ImageFormat_BGRA && image.m_iWidth * image.m_iHeight <= 4096)
  {
    CImageBase map;
    EncodeDistanceMap(image, map);
    if (!IsUsableDistanceMap(map, image.m_iWidth, image.m_iHeight))
      abort();
    for (int y = 0; y < map.m_iHeight; ++y)
      for (int x = 0; x < map.m_iWidth; ++x)
        if ((map.GetPixel(x, y) >> 24) != 255)
          abort();
  }
  return 0;
}
