#pragma once
// Raw byte buffers, a cursor over them for binary caches, and the zlib
// wrappers that compress and inflate them.
//
// A byte array either owns its buffer (C heap, freed by the array and counted
// in the process-wide statistics) or borrows it (never freed, never counted).
// Streams copy values byte for byte in the machine's order (little-endian),
// without padding; a string is an int32 length and that many bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

class CByteArray
{
public:
  CByteArray() = default;
  // Borrows the buffer: it is read and written in place but never freed.
  CByteArray(const void* data, int size);
  ~CByteArray();

  CByteArray(CByteArray&& other) noexcept;
  CByteArray& operator=(CByteArray&& other) noexcept;
  CByteArray(const CByteArray&) = delete;
  CByteArray& operator=(const CByteArray&) = delete;

  // Drops the current buffer (freed when owned) and borrows this one.
  void Borrow(const void* data, int size);
  // A new owned buffer with undefined content; an owned buffer of exactly
  // this size is kept as it is. Running out of memory is fatal.
  void Allocate(int size);
  // Keeps the first min(old, new) bytes; a borrowed buffer becomes an owned copy.
  void Resize(int size);
  // Back to empty; frees an owned buffer.
  void Free();

  std::string ToString() const;
  // Deflates the whole array (zlib format, level 9) into output.
  CByteArray& CompressTo(CByteArray& output) const;

  uint8_t* Data() const { return m_pData; }
  int Size() const { return static_cast<int>(m_uSizeAndOwned & kSizeMask); }
  bool IsOwned() const { return (m_uSizeAndOwned & kOwnedBit) != 0; }
  bool IsEmpty() const { return Size() == 0; }

  static constexpr uint32_t kOwnedBit = 0x80000000u;
  static constexpr uint32_t kSizeMask = 0x7FFFFFFFu;
  static constexpr int kMaxSize = 0x7FFFFFFF;

private:
  uint8_t* m_pData = nullptr;
  // Low 31 bits: size in bytes; top bit: the array owns the buffer.
  uint32_t m_uSizeAndOwned = 0;
};

// Live owned buffers and their bytes, over all threads; statistics only.
int32_t ByteArrayLiveCount();
int64_t ByteArrayLiveBytes();

// Deflates length bytes into output, which is emptied first; data must not
// lie inside output's buffer. Returns output.
CByteArray& CompressToByteArray(CByteArray& output, const void* data, int length);
// Inflates zlib data into a buffer of exactly the expected size. True only
// when the stream ended and exactly targetLength bytes came out; on false the
// target holds whatever was written.
bool ZlibUncompress(const void* source, int sourceLength, void* target, int targetLength);

class CByteStream
{
public:
  CByteStream() = default;
  // Reads from an owned buffer (for example a whole file).
  explicit CByteStream(CByteArray&& bytes);
  // Reads from a borrowed buffer.
  CByteStream(const void* data, int size);

  CByteArray& Bytes() { return m_Bytes; }
  const CByteArray& Bytes() const { return m_Bytes; }
  const uint8_t* Data() const { return m_Bytes.Data(); }
  // Reading: the input's size. Writing: the capacity.
  int Size() const { return m_Bytes.Size(); }
  // Reading: the next byte to read. Writing: the bytes written so far.
  int Cursor() const { return m_iCursor; }
  // Clamped to [0, size]; clears the failed-read state.
  void SetCursor(int cursor);
  int Remaining() const { return Size() - m_iCursor; }

  // Set by every read that fails and kept through the reads after it, so a
  // reader of many values asks once at the end: a value cut short, a length
  // outside the stream, or stored bytes that a reader marks as no writer's.
  // Cleared by SetCursor and ClearReadFailed.
  bool ReadFailed() const { return m_bReadFailed; }
  void MarkReadFailed() { m_bReadFailed = true; }
  void ClearReadFailed() { m_bReadFailed = false; }

  // Appends at the cursor, growing geometrically (64 KiB at least). False
  // when the stream would pass the largest array size.
  bool Write(const void* bytes, int length);
  template <typename T>
  bool Write(const T& value)
  {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>, "plain values only");
    return Write(&value, static_cast<int>(sizeof(T)));
  }
  // The int32 length and the bytes, no terminator. A null text is empty.
  bool WriteString(const char* text);
  bool WriteString(const std::string& text);

  // Reads n bytes when cursor + n <= size; otherwise the target and the
  // cursor stay as they were.
  bool ReadBytes(void* out, int n);
  // Inline: binary caches read thousands of small values in a row.
  template <typename T>
  bool Read(T& out)
  {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>, "plain values only");
    constexpr int n = static_cast<int>(sizeof(T));
    if (n > Size() - m_iCursor)
    {
      m_bReadFailed = true;
      return false;
    }
    memcpy(&out, m_Bytes.Data() + m_iCursor, sizeof(T));
    m_iCursor += n;
    return true;
  }
  // A length-prefixed string. On failure the text is empty; the length field
  // stays consumed once it was read.
  bool ReadString(std::string& text);

private:
  bool WriteCounted(const char* text, size_t length);

  CByteArray m_Bytes;
  int32_t m_iCursor = 0;
  bool m_bReadFailed = false;
};
