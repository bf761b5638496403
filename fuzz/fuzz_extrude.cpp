// Reads arbitrary bytes as an extruded art mesh's ".tvt" cache, offered to
// art of as many tiles as the header names (1-64 otherwise). A cache that
// passes is exactly a version-6 header and whole strip records of kind 6
// whose indices stay inside their vertices and whose floats are numbers, so
// every buffer uploaded from it is safe to draw.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Objects/Kestrune_ObjectGfxExtrude.h"
#include "Vantro/Arrays.h"

namespace
{
int32_t Int32At(const uint8_t* p)
{
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  // An owned copy of exactly the input, so that a read past it is caught.
  CByteArray bytes;
  bytes.Allocate(static_cast<int>(size));
  if (size)
    memcpy(bytes.Data(), data, size);
  const uint8_t* in = bytes.Data();
  const int length = static_cast<int>(size);

  int tiles = length >= 8 ? Int32At(in + 4) : 1;
  if (tiles < 1 || tiles > 64)
    tiles = 1 + (length ? in[length - 1] % 64 : 0);

  std::string reason;
  if (!CheckExtrudeMeshBytes(in, length, tiles, reason))
  {
    if (reason.empty())
      abort();
    return 0;
  }
  if (!reason.empty() || length < 8 || Int32At(in) != kProcessedMeshVersionVT || Int32At(in + 4) != tiles)
    abort();

  // What the loader then reads record by record must lie inside the bytes.
  CByteStream stream(in, length);
  stream.SetCursor(8);
  for (int strip = 0; strip < tiles; ++strip)
  {
    int32_t header[3];
    if (stream.Remaining() < 12)
      abort();
    stream.ReadBytes(header, 12);
    if (header[0] != kStripKindVT || header[1] < 0 || header[2] < 0)
      abort();
    const int64_t indexBytes = static_cast<int64_t>(header[1]) * 2;
    const int64_t vertexBytes = static_cast<int64_t>(header[2]) * 20;
    if (indexBytes + vertexBytes > stream.Remaining())
      abort();
    const uint8_t* indices = in + stream.Cursor();
    for (int32_t i = 0; i < header[1]; ++i)
    {
      if ((indices[2 * i] | indices[2 * i + 1] << 8) >= header[2])
        abort();
    }
    const uint8_t* vertices = indices + indexBytes;
    for (int64_t f = 0; f < vertexBytes / 4; ++f)
    {
      float value;
      memcpy(&value, vertices + 4 * f, 4);
      if (!std::isfinite(value))
        abort();
    }
    stream.SetCursor(stream.Cursor() + static_cast<int>(indexBytes + vertexBytes));
  }
  if (stream.Remaining() != 0 || stream.ReadFailed())
    abort();
  return 0;
}
