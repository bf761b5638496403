#pragma once
// A cursor over an open zip package: walks its entries and reads one whole.
// Every failure closes the package; a closed reader is empty and must be
// opened again before use.

#include <cstddef>
#include <cstdint>

#include <minizip/unzip.h>

// Entries claiming more than this many bytes are refused whatever the package.
constexpr uint64_t kZipMaxEntrySize = uint64_t(256) << 20;
// Deflate's largest possible expansion of its input, plus slack for tiny
// streams, which expand by more than the ratio.
constexpr uint64_t kZipMaxDeflateRatio = 1032;
constexpr uint64_t kZipSizeSlack = 4096;

class CZipReader
{
public:
  CZipReader() = default;
  ~CZipReader();
  // The memory callbacks point into the reader: it stays where it is.
  CZipReader(const CZipReader&) = delete;
  CZipReader& operator=(const CZipReader&) = delete;

  // Opens the package and reads the first entry's information. False, with
  // the reader closed, when it cannot be opened or holds no readable entry.
  bool Open(const char* path);
  // The same over bytes that must stay alive until the reader is closed.
  bool OpenFromMemory(const uint8_t* data, size_t size);
  void Close();
  bool IsOpen() const { return m_pPackage != nullptr; }

  // Moves to the next entry; false (closed) past the last one or on an error.
  bool NextEntry();
  // Reads the current entry whole; the buffer holds at least the entry size.
  // Never writes more than length bytes. False (closed) when fewer or other
  // bytes than the entry size arrive or the checksum does not match.
  bool ReadEntry(void* buffer, uint32_t length);

  unzFile m_pPackage = nullptr;
  uint64_t m_uEntryCount = 0;
  char m_szEntryName[256] = {};
  uint32_t m_uEntrySize = 0;

  // The bytes behind an open from memory, read through the package callbacks.
  struct CMemoryStream
  {
    const uint8_t* m_pData = nullptr;
    size_t m_uSize = 0;
    size_t m_uPosition = 0;
  };

private:
  bool OpenWith(const char* path, zlib_filefunc64_def* callbacks, uint64_t packageSize);
  bool ReadEntryInfo();
  bool Fail();

  CMemoryStream m_Memory;
  uint64_t m_uPackageSize = 0;
};
