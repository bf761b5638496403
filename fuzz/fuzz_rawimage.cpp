// Reads arbitrary bytes as a raw image file; an image that loads writes
// back to exactly the header and pixel bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 22)
    return 0;
  // An owned copy of exactly the input, so that a read past it is caught.
  CByteArray bytes;
  bytes.Allocate(static_cast<int>(size));
  if (size)
    memcpy(bytes.Data(), data, size);

  CImageBase image;
  if (!DecodeRaw(image, bytes.Data(), bytes.Size()))
  {
    if (image.IsCreated() || image.HasPixels())
      abort();
    return 0;
  }
  CByteArray written;
  if (!EncodeRaw(image, written) || written.Size() > bytes.Size() ||
      memcmp(written.Data(), bytes.Data(), static_cast<size_t>(written.Size())) != 0)
    abort();
  return 0;
}
