// Reads arbitrary bytes as a polygon-packed image file, with load flags and
// a mip-skip count taken from the last byte. A file that reads has a strip
// whose indices stay inside its vertices, and writes back to bytes that
// read to the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/Image.h"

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

  const uint8_t last = size ? data[size - 1] : 0;
  const uint32_t flags = ((last & 1) ? ImageFlag_Mipmapped : 0u) | ((last & 2) ? ImageFlag_Premultiplied : 0u);
  SetTextureMipSkip((last >> 2) & 3);

  CImage_PolygonPacked image;
  std::vector<uint16_t> indices;
  std::vector<CVertex_VT> vertices;
  std::string reason;
  const bool read = image.DecodePsmData(bytes.Data(), bytes.Size(), flags, indices, vertices, reason);
  SetTextureMipSkip(0);
  if (!read)
  {
    if (reason.empty())
      abort();
    return 0;
  }
  if (!image.IsCreated() || image.m_iWidth < 1 || image.m_iHeight < 1 || image.m_iTextureWidth < image.m_iWidth ||
      image.m_iTextureHeight < image.m_iHeight || !GetImageFormatInfo(image.m_uFormat) || image.m_Pixels.Size() < 1 ||
      image.m_Pixels.Size() > header.m_iPixelBytes)
    abort();
  for (uint16_t index : indices)
  {
    if (index >= vertices.size())
      abort();
  }

  CByteArray written;
  if (!image.EncodePsmData(indices, vertices, written))
    abort();
  CImage_PolygonPacked again;
  std::vector<uint16_t> againIndices;
  std::vector<CVertex_VT> againVertices;
  if (!again.DecodePsmData(written.Data(), written.Size(), flags & ~static_cast<uint32_t>(ImageFlag_Mipmapped), againIndices,
                           againVertices, reason))
    abort();
  if (again.m_iWidth != image.m_iWidth || again.m_iHeight != image.m_iHeight || again.m_uFormat != image.m_uFormat ||
      again.m_iTextureWidth != image.m_iTextureWidth || again.m_iCurrentWidth != image.m_iCurrentWidth ||
      again.m_iCurrentHeight != image.m_iCurrentHeight || memcmp(&again.m_Bounds, &image.m_Bounds, sizeof(image.m_Bounds)) != 0 ||
      again.m_Pixels.Size() != image.m_Pixels.Size() ||
      memcmp(again.m_Pixels.Data(), image.m_Pixels.Data(), static_cast<size_t>(image.m_Pixels.Size())) != 0 ||
      againIndices != indices || againVertices.size() != vertices.size() ||
      (!vertices.empty() && memcmp(againVertices.data(), vertices.data(), vertices.size() * sizeof(CVertex_VT)) != 0))
    abort();
  return 0;
}
