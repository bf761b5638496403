/*
 * Manages byte buffers that are owned or borrowed, a cursor that reads and writes values in them,
 * and zlib compression into and out of memory. One word holds both size and ownership, and Free
 * and Allocate keep it in step with the live totals; Resize, Deflate and the stream's growth go
 * through these two. A stream writes at its cursor and grows by doubling, so after writing the
 * cursor, not the size, tells how much is valid. Failed reads set a flag that lasts until it is
 * cleared, while failed writes are told by the return value alone.
 */
#include "Vantro/Arrays.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <zlib.h>

#include "Vantro/Log.h"
#include "Vantro/System.h"

namespace
{
// Updated from the main, loader, save and editor threads.
std::atomic<int32_t> s_iLiveCount{0};
std::atomic<int64_t> s_iLiveBytes{0};

constexpr int kStreamMinCapacity = 65536;
constexpr int kCompressMinCapacity = 1024;

// Doubles the request with a floor, never past the largest array size.
int GrowSize(int64_t need, int floor)
{
  // 64 bits keep the doubling from overflowing: a need of 1,500,000,000 becomes 3,000,000,000 and
  // is cut to 2,147,483,647, while a need of 10 with floor 1024 gives 1024.
  int64_t size = std::max<int64_t>(floor, 2 * need);
  return static_cast<int>(std::min<int64_t>(size, CByteArray::kMaxSize));
}

void Deflate(CByteArray& output, const void* data, int length)
{
  // A single deflate call has to finish the job, so the room is twice the input, within the array
  // limit, and at least 1024 bytes; zlib's growth on incompressible data is far smaller.
  output.Resize(GrowSize(length, kCompressMinCapacity));
  if (output.IsEmpty())
    return;

  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  int result = deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (result == Z_OK)
  {
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = output.Data();
    stream.avail_out = static_cast<uInt>(output.Size());
    result = deflate(&stream, Z_FINISH);
  }
  int produced = static_cast<int>(stream.total_out);
  // Ended before the assertion: a fatal error unwinds past this frame.
  deflateEnd(&stream);
  if (result != Z_STREAM_END)
    FatalAssert("Vantro/Arrays", 447);
  output.Resize(produced);
}
} // namespace

int32_t ByteArrayLiveCount()
{
  return s_iLiveCount.load(std::memory_order_relaxed);
}

int64_t ByteArrayLiveBytes()
{
  return s_iLiveBytes.load(std::memory_order_relaxed);
}

CByteArray::CByteArray(const void* data, int size)
{
  Borrow(data, size);
}

CByteArray::~CByteArray()
{
  Free();
}

CByteArray::CByteArray(CByteArray&& other) noexcept
  : m_pData(other.m_pData), m_uSizeAndOwned(other.m_uSizeAndOwned)
{
  // The source is emptied so that one array frees the buffer; the live totals stay as they are
  // because the buffer merely changes hands.
  other.m_pData = nullptr;
  other.m_uSizeAndOwned = 0;
}

CByteArray& CByteArray::operator=(CByteArray&& other) noexcept
{
  if (this != &other)
  {
    Free();
    m_pData = other.m_pData;
    m_uSizeAndOwned = other.m_uSizeAndOwned;
    other.m_pData = nullptr;
    other.m_uSizeAndOwned = 0;
  }
  return *this;
}

void CByteArray::Borrow(const void* data, int size)
{
  // Frees before looking at data, so data must not point into a buffer this array owns.
  Free();
  if (!data || size <= 0)
  {
    VASSERT(size == 0);
    return;
  }
  m_pData = static_cast<uint8_t*>(const_cast<void*>(data));
  m_uSizeAndOwned = static_cast<uint32_t>(size);
}

void CByteArray::Free()
{
  if (IsOwned())
  {
    s_iLiveCount.fetch_sub(1, std::memory_order_relaxed);
    // Size() must be read before the word below is cleared.
    s_iLiveBytes.fetch_sub(Size(), std::memory_order_relaxed);
    free(m_pData);
  }
  m_pData = nullptr;
  m_uSizeAndOwned = 0;
}

void CByteArray::Allocate(int size)
{
  if (IsOwned() && Size() == size)
    return;
  Free();
  // An empty array holds no buffer: malloc(0) may answer null, which is no
  // shortage of memory.
  if (size <= 0)
  {
    VASSERT(size == 0);
    return;
  }
  m_pData = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (!m_pData)
  {
    // Left empty: under a debugger the fatal error returns here.
    if (g_pSystem)
      g_pSystem->MemoryReport();
    LogPrintF("Out of memory", 1);
    FatalErrorF("Vantro/Arrays", 256, "Out of memory");
    return;
  }
  m_uSizeAndOwned = static_cast<uint32_t>(size) | kOwnedBit;
  s_iLiveCount.fetch_add(1, std::memory_order_relaxed);
  s_iLiveBytes.fetch_add(size, std::memory_order_relaxed);
}

void CByteArray::Resize(int size)
{
  // A borrowed buffer fails this test even at the same size and goes on to be copied.
  if (IsOwned() && Size() == size)
    return;
  if (Size() == 0)
  {
    Allocate(size);
    return;
  }
  // Moving the buffer aside keeps Allocate from freeing it before the copy; old and new exist
  // together until old goes out of scope. From 10 bytes to 4, keep is 4; after a failed allocation
  // Size() is 0 and nothing is copied.
  CByteArray old(std::move(*this));
  Allocate(size);
  int keep = std::min(old.Size(), Size());
  if (keep > 0)
    memcpy(m_pData, old.m_pData, static_cast<size_t>(keep));
}

std::string CByteArray::ToString() const
{
  if (IsEmpty())
    return std::string();
  return std::string(reinterpret_cast<const char*>(m_pData), static_cast<size_t>(Size()));
}

CByteArray& CByteArray::CompressTo(CByteArray& output) const
{
  VASSERT(&output != this);
  if (&output != this)
    Deflate(output, m_pData, Size());
  return output;
}

CByteArray& CompressToByteArray(CByteArray& output, const void* data, int length)
{
  // Freed first so that Resize in Deflate has no stale bytes to copy.
  output.Free();
  if (length < 0 || (!data && length > 0))
  {
    VASSERT(false);
    length = 0;
  }
  Deflate(output, data, length);
  return output;
}

bool ZlibUncompress(const void* source, int sourceLength, void* target, int targetLength)
{
  if (sourceLength < 0 || targetLength < 0 || (!source && sourceLength > 0) || (!target && targetLength > 0))
    return false;
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  if (inflateInit2(&stream, 15) != Z_OK)
    return false;
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  stream.avail_in = static_cast<uInt>(sourceLength);
  // inflate refuses a null output even when no output is expected.
  Bytef none = 0;
  stream.next_out = target ? static_cast<Bytef*>(target) : &none;
  stream.avail_out = static_cast<uInt>(targetLength);
  int result = inflate(&stream, Z_FINISH);
  // A stream that inflates to 80 bytes for a target of 100 ends properly but fails the count; one
  // that holds 120 runs out of room before its end.
  bool ok = result == Z_STREAM_END && stream.total_out == static_cast<uLong>(targetLength);
  inflateEnd(&stream);
  return ok;
}

CByteStream::CByteStream(CByteArray&& bytes) : m_Bytes(std::move(bytes))
{
}

CByteStream::CByteStream(const void* data, int size) : m_Bytes(data, size)
{
}

void CByteStream::SetCursor(int cursor)
{
  VASSERT(cursor >= 0 && cursor <= Size());
  m_iCursor = std::clamp(cursor, 0, Size());
  m_bReadFailed = false;
}

bool CByteStream::Write(const void* bytes, int length)
{
  if (length <= 0 || !bytes)
  {
    VASSERT(length == 0);
    return length == 0;
  }
  int64_t need = static_cast<int64_t>(m_iCursor) + length;
  if (need > CByteArray::kMaxSize)
  {
    LogPrintF("Byte stream full: %d bytes written, %d more refused", 1, m_iCursor, length);
    return false;
  }
  if (need > Size())
  {
    // An empty stream's first 10 bytes get 65,536; passing that by one byte asks for 131,074. A
    // borrowed buffer is written in place until this makes it an owned copy.
    m_Bytes.Resize(GrowSize(need, kStreamMinCapacity));
    // Only short after a fatal out-of-memory that returned.
    if (need > Size())
      return false;
  }
  memcpy(m_Bytes.Data() + m_iCursor, bytes, static_cast<size_t>(length));
  m_iCursor = static_cast<int32_t>(need);
  return true;
}

bool CByteStream::WriteString(const char* text)
{
  return WriteCounted(text, text ? strlen(text) : 0);
}

bool CByteStream::WriteString(const std::string& text)
{
  return WriteCounted(text.data(), text.size());
}

// Checked as a whole, so a refused string leaves no stray length behind.
bool CByteStream::WriteCounted(const char* text, size_t length)
{
  // The 4 is the length field. Within the limit, length also fits the int32 count.
  if (static_cast<uint64_t>(m_iCursor) + 4 + length > static_cast<uint64_t>(CByteArray::kMaxSize))
    return false;
  int32_t count = static_cast<int32_t>(length);
  return Write(count) && Write(text, count);
}

bool CByteStream::ReadBytes(void* out, int n)
{
  // With n at 0 the target is not touched, so it may be null.
  if (n < 0 || static_cast<int64_t>(m_iCursor) + n > Size())
  {
    m_bReadFailed = true;
    return false;
  }
  if (n > 0)
  {
    memcpy(out, m_Bytes.Data() + m_iCursor, static_cast<size_t>(n));
    m_iCursor += n;
  }
  return true;
}

bool CByteStream::ReadString(std::string& text)
{
  int32_t length = 0;
  if (!Read(length))
  {
    text.clear();
    return false;
  }
  if (length <= 0)
  {
    text.clear();
    if (length < 0)
      m_bReadFailed = true;
    return length == 0;
  }
  // Checked before the text is sized: a corrupt length must not allocate
  // gigabytes.
  if (static_cast<int64_t>(m_iCursor) + length > Size())
  {
    text.clear();
    m_bReadFailed = true;
    return false;
  }
  text.assign(reinterpret_cast<const char*>(m_Bytes.Data() + m_iCursor), static_cast<size_t>(length));
  m_iCursor += length;
  return true;
}
