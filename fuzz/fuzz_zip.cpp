// Reads arbitrary bytes as a zip package: walks every entry and reads each
// whole. Whatever the bytes, a failing step leaves the reader closed and
// empty, and a read never writes past the length it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Vantro/ZipReader.h"

namespace
{
constexpr uint32_t kLargestRead = 4u << 20;
constexpr uint8_t kGuard = 0xA5;

void CheckClosed(const CZipReader& reader)
{
  if (reader.IsOpen() || reader.m_uEntrySize != 0 || reader.m_szEntryName[0] != 0)
    abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  // An exact copy, so that a read past the package is caught.
  std::vector<uint8_t> package(data, data + size);
  CZipReader reader;
  if (!reader.OpenFromMemory(package.data(), package.size()))
  {
    CheckClosed(reader);
    return 0;
  }
  std::vector<uint8_t> buffer;
  for (uint64_t entry = 0;; ++entry)
  {
    if (entry > reader.m_uEntryCount + 1 || strlen(reader.m_szEntryName) > 255)
      abort();
    // Large entries get a short buffer, which must be refused untouched past its end.
    bool fits = reader.m_uEntrySize <= kLargestRead;
    uint32_t length = fits ? reader.m_uEntrySize : 1024;
    buffer.assign(static_cast<size_t>(length) + 16, kGuard);
    bool read = reader.ReadEntry(buffer.data(), length);
    for (size_t i = length; i < buffer.size(); ++i)
      if (buffer[i] != kGuard)
        abort();
    if (!read)
    {
      CheckClosed(reader);
      return 0;
    }
    if (!fits)
      abort();
    if (!reader.NextEntry())
    {
      CheckClosed(reader);
      return 0;
    }
  }
}
