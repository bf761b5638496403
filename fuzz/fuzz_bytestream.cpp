// Reads arbitrary bytes as a binary cache would, and inflates them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Vantro/Arrays.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  int length = static_cast<int>(size);
  int32_t count0 = ByteArrayLiveCount();
  {
    // Owned copy so a read past the end is caught.
    CByteArray copy;
    copy.Allocate(length);
    if (length > 0)
      memcpy(copy.Data(), data, size);
    CByteStream stream(std::move(copy));

    // Each selector byte picks the next read; the first failure ends the walk.
    bool ok = true;
    while (ok)
    {
      uint8_t selector = 0;
      if (!stream.Read(selector))
        break;
      int before = stream.Cursor();
      switch (selector % 6)
      {
        case 0:
        {
          std::string text;
          ok = stream.ReadString(text);
          if (ok && static_cast<int>(text.size()) != stream.Cursor() - before - 4)
            abort();
          break;
        }
        case 1:
        {
          int32_t value;
          ok = stream.Read(value);
          break;
        }
        case 2:
        {
          float value;
          ok = stream.Read(value);
          break;
        }
        case 3:
        {
          int64_t value;
          ok = stream.Read(value);
          break;
        }
        case 4:
        {
          int32_t rect[4];
          ok = stream.Read(rect);
          break;
        }
        default:
        {
          uint8_t buffer[64];
          ok = stream.ReadBytes(buffer, selector % 64);
          break;
        }
      }
      if (stream.Cursor() < before || stream.Cursor() > stream.Size())
        abort();
    }

    uint8_t target[256];
    ZlibUncompress(data, length, target, static_cast<int>(sizeof(target)));
    if (size > 0)
      ZlibUncompress(data, length, target, static_cast<int>(data[0] % sizeof(target)));

    // Whatever goes in comes back out of a deflate round trip.
    if (size <= 4096)
    {
      CByteArray packed;
      CompressToByteArray(packed, data, length);
      CByteArray back;
      back.Allocate(length);
      if (!ZlibUncompress(packed.Data(), packed.Size(), back.Data(), length))
        abort();
      if (length > 0 && memcmp(back.Data(), data, size) != 0)
        abort();
    }
  }
  if (ByteArrayLiveCount() != count0)
    abort();
  return 0;
}
