/*
 * Walks a zip package through minizip, from a file on disk or from bytes in memory. Both ways of
 * opening meet in OpenWith, which leaves the cursor on the first entry with its name and size
 * read; NextEntry moves on and ReadEntry unpacks the current entry. For memory, a table of
 * callbacks serves minizip's file requests from m_Memory. Once a package is open, a failing step
 * goes through Fail, which closes it and clears the entry fields.
 */
#include "Vantro/ZipReader.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "Vantro/Log.h"

namespace
{
using CMemoryStream = CZipReader::CMemoryStream;

voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void* /*filename*/, int mode)
{
  // Other modes than plain reading are refused. The handle given back is the reader's own stream,
  // so nothing is allocated and MemoryClose has nothing to free.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
    return nullptr;
  CMemoryStream* stream = static_cast<CMemoryStream*>(opaque);
  stream->m_uPosition = 0;
  return stream;
}

uLong ZCALLBACK MemoryRead(voidpf /*opaque*/, voidpf file, void* buffer, uLong size)
{
  CMemoryStream* stream = static_cast<CMemoryStream*>(file);
  // Cannot wrap below zero, because MemorySeek keeps the position within the size. With 100 bytes,
  // position 90 and 32 asked for, 10 are copied.
  size_t left = stream->m_uSize - stream->m_uPosition;
  size_t count = size < left ? static_cast<size_t>(size) : left;
  if (count)
    memcpy(buffer, stream->m_pData + stream->m_uPosition, count);
  stream->m_uPosition += count;
  return static_cast<uLong>(count);
}

uLong ZCALLBACK MemoryWrite(voidpf /*opaque*/, voidpf /*file*/, const void* /*buffer*/, uLong /*size*/) { return 0; }

ZPOS64_T ZCALLBACK MemoryTell(voidpf /*opaque*/, voidpf file) { return static_cast<CMemoryStream*>(file)->m_uPosition; }

// The offset is unsigned, so a seek from the current position only goes forward and one from the
// end accepts only 0. It is compared with the room left instead of being added first, which could
// overflow: at position 40 of 100, 60 more is accepted and 61 is refused.
long ZCALLBACK MemorySeek(voidpf /*opaque*/, voidpf file, ZPOS64_T offset, int origin)
{
  CMemoryStream* stream = static_cast<CMemoryStream*>(file);
  uint64_t base;
  switch (origin)
  {
  case ZLIB_FILEFUNC_SEEK_SET:
    base = 0;
    break;
  case ZLIB_FILEFUNC_SEEK_CUR:
    base = stream->m_uPosition;
    break;
  case ZLIB_FILEFUNC_SEEK_END:
    base = stream->m_uSize;
    break;
  default:
    return -1;
  }
  // Positions past the end are refused rather than read as zeros.
  if (offset > stream->m_uSize - base)
    return -1;
  stream->m_uPosition = static_cast<size_t>(base + offset);
  return 0;
}

int ZCALLBACK MemoryClose(voidpf /*opaque*/, voidpf /*file*/) { return 0; }

int ZCALLBACK MemoryError(voidpf /*opaque*/, voidpf /*file*/) { return 0; }
} // namespace

CZipReader::~CZipReader() { Close(); }

bool CZipReader::Open(const char* path)
{
  Close();
  if (!path)
    return false;
  std::error_code error;
  // The size is needed later as well: ReadEntryInfo judges an entry's claimed size against it.
  uintmax_t size = std::filesystem::file_size(path, error);
  if (error)
    return false;
  return OpenWith(path, nullptr, size);
}

bool CZipReader::OpenFromMemory(const uint8_t* data, size_t size)
{
  Close();
  // A null pointer becomes an empty stream, in which minizip finds no archive, so the open fails
  // without touching the pointer.
  if (!data)
    size = 0;
  m_Memory.m_pData = data;
  m_Memory.m_uSize = size;
  m_Memory.m_uPosition = 0;
  // This table can be a local because minizip copies it. The opaque pointer is kept for later
  // calls and therefore points at a member.
  zlib_filefunc64_def callbacks;
  callbacks.zopen64_file = MemoryOpen;
  callbacks.zread_file = MemoryRead;
  callbacks.zwrite_file = MemoryWrite;
  callbacks.ztell64_file = MemoryTell;
  callbacks.zseek64_file = MemorySeek;
  callbacks.zclose_file = MemoryClose;
  callbacks.zerror_file = MemoryError;
  callbacks.opaque = &m_Memory;
  return OpenWith("memory", &callbacks, size);
}

bool CZipReader::OpenWith(const char* path, zlib_filefunc64_def* callbacks, uint64_t packageSize)
{
  // Set after the callers' Close, which zeroes it, and before ReadEntryInfo, which needs it for
  // the limit.
  m_uPackageSize = packageSize;
  m_pPackage = unzOpen2_64(path, callbacks);
  if (!m_pPackage)
    return Fail();
  unz_global_info64 info;
  if (unzGetGlobalInfo64(m_pPackage, &info) != UNZ_OK)
    return Fail();
  m_uEntryCount = info.number_entry;
  // Opening moved to the first entry already.
  if (!ReadEntryInfo())
    return Fail();
  return true;
}

void CZipReader::Close()
{
  if (m_pPackage)
    unzClose(m_pPackage);
  m_pPackage = nullptr;
  m_uEntryCount = 0;
  m_szEntryName[0] = 0;
  m_uEntrySize = 0;
  m_uPackageSize = 0;
  m_Memory = CMemoryStream();
}

bool CZipReader::Fail()
{
  Close();
  return false;
}

bool CZipReader::ReadEntryInfo()
{
  unz_file_info64 info;
  // One byte short of the field: the library leaves a full-length name unterminated.
  if (unzGetCurrentFileInfo64(m_pPackage, &info, m_szEntryName, sizeof(m_szEntryName) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  m_szEntryName[sizeof(m_szEntryName) - 1] = 0;
  // The size is only the package's claim; refuse what no real entry of this
  // package could hold before anybody allocates it.
  uint64_t limit = m_uPackageSize * kZipMaxDeflateRatio + kZipSizeSlack;
  if (info.uncompressed_size > kZipMaxEntrySize || info.uncompressed_size > limit)
  {
    LogPrintF("Zip entry '%s' claims %llu bytes, more than its package of %llu bytes can hold", true, m_szEntryName,
              static_cast<unsigned long long>(info.uncompressed_size), static_cast<unsigned long long>(m_uPackageSize));
    return false;
  }
  // The maximum tested above fits 32 bits, so the cast loses nothing.
  m_uEntrySize = static_cast<uint32_t>(info.uncompressed_size);
  return true;
}

bool CZipReader::NextEntry()
{
  if (!m_pPackage)
    return false;
  // The end of the list is also a result other than UNZ_OK, so stepping past the last entry closes
  // the package.
  if (unzGoToNextFile(m_pPackage) != UNZ_OK)
    return Fail();
  if (!ReadEntryInfo())
    return Fail();
  return true;
}

bool CZipReader::ReadEntry(void* buffer, uint32_t length)
{
  if (!m_pPackage)
    return false;
  if (unzOpenCurrentFile(m_pPackage) != UNZ_OK)
    return Fail();
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < length)
  {
    uint32_t chunk = length - total;
    // The read returns its count as an int, with negative values for errors, so a request must
    // stay within the positive range.
    if (chunk > (1u << 30))
      chunk = 1u << 30;
    int count = unzReadCurrentFile(m_pPackage, out + total, chunk);
    if (count < 0)
    {
      unzCloseCurrentFile(m_pPackage);
      return Fail();
    }
    if (count == 0)
      break;
    total += static_cast<uint32_t>(count);
  }
  // A length below the entry size stops the loop early and fails here. A longer one is fine, since
  // the loop ends when no more bytes come, and an empty entry passes with a total of 0.
  if (total != m_uEntrySize)
  {
    unzCloseCurrentFile(m_pPackage);
    return Fail();
  }
  // The checksum is checked here, once the whole entry went through.
  if (unzCloseCurrentFile(m_pPackage) != UNZ_OK)
    return Fail();
  return true;
}
