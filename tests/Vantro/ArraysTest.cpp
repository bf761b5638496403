/*
 * Pins down the byte buffer, its live counters, the zlib helpers and the byte stream built on the
 * buffer. The counters are shared by the whole process, so tests measure their movement from a
 * starting point and do not expect absolute values. A buffer either owns its memory, and is then
 * counted, or borrows it, and is not. The stream adds a cursor and a failure mark: writes grow the
 * buffer, while reads that would pass the end are refused and leave their mark.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "Vantro/Arrays.h"

namespace
{
// The counters' movement across one test body.
struct CCounterDelta
{
  // The starting values are taken when the object is made, so it has to be declared before the
  // arrays it should count; an array that already exists is part of the baseline.
  int32_t m_iCount0 = ByteArrayLiveCount();
  int64_t m_iBytes0 = ByteArrayLiveBytes();
  int32_t Count() const { return ByteArrayLiveCount() - m_iCount0; }
  int64_t Bytes() const { return ByteArrayLiveBytes() - m_iBytes0; }
};

std::vector<uint8_t> RandomBytes(size_t count, unsigned seed)
{
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>(random());
  return bytes;
}

// A stream over bytes built by hand, owned so reads past the end trip ASan.
CByteStream StreamOf(const std::vector<uint8_t>& bytes)
{
  CByteArray array;
  array.Allocate(static_cast<int>(bytes.size()));
  // Allocating zero bytes leaves a null pointer, and memcpy must not be given null even for a
  // length of zero.
  if (!bytes.empty())
    memcpy(array.Data(), bytes.data(), bytes.size());
  return CByteStream(std::move(array));
}

std::vector<uint8_t> Int32Bytes(int32_t value)
{
  // Copies the value in the machine's own byte order, which the stream tests expect to be
  // little-endian: 3 becomes 3, 0, 0, 0.
  std::vector<uint8_t> bytes(4);
  memcpy(bytes.data(), &value, 4);
  return bytes;
}
} // namespace

TEST(ByteArray, DefaultIsEmptyAndUncounted)
{
  CCounterDelta delta;
  {
    CByteArray array;
    EXPECT_EQ(array.Data(), nullptr);
    EXPECT_EQ(array.Size(), 0);
    EXPECT_FALSE(array.IsOwned());
    EXPECT_EQ(array.ToString(), "");
  }
  EXPECT_EQ(delta.Count(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
}

TEST(ByteArray, AllocateCountsAndKeepsSameSizedBuffer)
{
  CCounterDelta delta;
  {
    CByteArray array;
    array.Allocate(100);
    ASSERT_NE(array.Data(), nullptr);
    EXPECT_TRUE(array.IsOwned());
    EXPECT_EQ(array.Size(), 100);
    EXPECT_EQ(delta.Count(), 1);
    EXPECT_EQ(delta.Bytes(), 100);

    // The pattern shows that a second request for the same size keeps the contents as well as the
    // address.
    memset(array.Data(), 0xAB, 100);
    uint8_t* before = array.Data();
    array.Allocate(100);
    EXPECT_EQ(array.Data(), before);
    EXPECT_EQ(array.Data()[99], 0xAB);
    EXPECT_EQ(delta.Count(), 1);

    // Another size replaces the accounted bytes and does not add to them: the count stays 1 and
    // the total falls from 100 to 40.
    array.Allocate(40);
    EXPECT_EQ(array.Size(), 40);
    EXPECT_EQ(delta.Count(), 1);
    EXPECT_EQ(delta.Bytes(), 40);

    // Size zero gives the buffer up at once, before the destructor runs, and the array then looks
    // like a default one.
    array.Allocate(0);
    EXPECT_EQ(array.Data(), nullptr);
    EXPECT_FALSE(array.IsOwned());
    EXPECT_EQ(delta.Count(), 0);
  }
  EXPECT_EQ(delta.Count(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
}

TEST(ByteArray, BorrowedBufferIsNeverFreedNorCounted)
{
  CCounterDelta delta;
  uint8_t local[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    CByteArray array(local, sizeof(local));
    EXPECT_EQ(array.Data(), local);
    EXPECT_EQ(array.Size(), 8);
    EXPECT_FALSE(array.IsOwned());
    EXPECT_EQ(delta.Count(), 0);
    // Borrowing again just changes the view; the counters must still not move when the array is
    // destroyed.
    array.Borrow(local, 4);
    EXPECT_EQ(array.Size(), 4);
  }
  // Freeing the stack buffer would have been caught by the sanitizer.
  EXPECT_EQ(local[0], 1);
  EXPECT_EQ(delta.Count(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
}

TEST(ByteArray, ResizeKeepsThePrefix)
{
  // Covers growing from nothing, growing, shrinking, an unchanged size and shrinking to nothing.
  struct
  {
    int m_iFrom;
    int m_iTo;
  } cases[] = {{0, 16}, {16, 64}, {64, 16}, {16, 16}, {16, 0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_iFrom) + " -> " + std::to_string(c.m_iTo));
    CCounterDelta delta;
    CByteArray array;
    array.Allocate(c.m_iFrom);
    // Bytes start at 1 so that a kept byte cannot be mistaken for zeroed memory.
    for (int i = 0; i < c.m_iFrom; ++i)
      array.Data()[i] = static_cast<uint8_t>(i + 1);
    array.Resize(c.m_iTo);
    EXPECT_EQ(array.Size(), c.m_iTo);
    // The smaller of the two sizes is what must survive: 16 bytes for both 16 to 64 and 64 to 16.
    // Bytes added by growth are not checked, so their value must not be relied on.
    for (int i = 0; i < std::min(c.m_iFrom, c.m_iTo); ++i)
      ASSERT_EQ(array.Data()[i], i + 1) << "byte " << i;
    // A size of zero holds no buffer and therefore counts as no array.
    EXPECT_EQ(delta.Count(), c.m_iTo > 0 ? 1 : 0);
    EXPECT_EQ(delta.Bytes(), c.m_iTo);
  }
}

TEST(ByteArray, ResizeOfBorrowedSameSizeMakesOwnedCopy)
{
  CCounterDelta delta;
  uint8_t local[5] = {9, 8, 7, 6, 5};
  CByteArray array(local, sizeof(local));
  // An equal size is no reason to return early here: the caller asks for memory of its own, so the
  // borrowed bytes are copied and the new buffer is counted.
  array.Resize(5);
  EXPECT_TRUE(array.IsOwned());
  EXPECT_NE(array.Data(), local);
  EXPECT_EQ(0, memcmp(array.Data(), local, 5));
  EXPECT_EQ(delta.Count(), 1);
  EXPECT_EQ(delta.Bytes(), 5);
}

TEST(ByteArray, MoveLeavesSourceEmptyAndCountersUnchanged)
{
  CCounterDelta delta;
  CByteArray source;
  source.Allocate(32);
  source.Data()[0] = 42;
  uint8_t* buffer = source.Data();

  CByteArray target;
  // Gives the target a buffer of its own, so that the assignment has something to free. The total
  // goes from 42 bytes to 32, not to 0 or 42.
  target.Allocate(10);
  EXPECT_EQ(delta.Count(), 2);
  target = std::move(source);
  // The target's own buffer was freed; the moved one still counts once.
  EXPECT_EQ(delta.Count(), 1);
  EXPECT_EQ(delta.Bytes(), 32);
  EXPECT_EQ(target.Data(), buffer);
  EXPECT_TRUE(target.IsOwned());
  EXPECT_EQ(target.Data()[0], 42);
  EXPECT_EQ(source.Data(), nullptr);
  EXPECT_EQ(source.Size(), 0);
  EXPECT_FALSE(source.IsOwned());

  CByteArray constructed(std::move(target));
  EXPECT_EQ(constructed.Data(), buffer);
  // A moved-from array is defined to be empty, so reading it here is allowed; ownership passed on
  // without a second count.
  EXPECT_EQ(target.Size(), 0);
  EXPECT_EQ(delta.Count(), 1);
}

TEST(ByteArray, ToStringKeepsZeroBytes)
{
  const char bytes[] = {'a', 0, 'b', 0};
  // The length decides where the text ends, so the zero in the middle and the one at the end both
  // stay in the string.
  CByteArray array(bytes, 4);
  EXPECT_EQ(array.ToString(), std::string(bytes, 4));
}

TEST(ByteArray, CountersStayExactAcrossThreads)
{
  CCounterDelta delta;
  std::vector<std::thread> threads;
  // Each thread works on arrays of its own, so the counters are the state they share. An update
  // lost between threads would leave the final difference away from zero.
  for (int t = 0; t < 4; ++t)
  {
    threads.emplace_back([t]() {
      for (int i = 0; i < 2000; ++i)
      {
        CByteArray array;
        // Both sizes stay within 1 to 64, so the array is never empty and is always counted. With
        // t = 0 and i = 1 it allocates 2 bytes and resizes to 8.
        array.Allocate(1 + (i + t) % 64);
        array.Resize(1 + (i * 7 + t) % 64);
      }
    });
  }
  // The threads must have finished before the counters are read, or arrays still alive would be
  // included.
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(delta.Count(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
}

TEST(ByteArrayCompress, SmallInputRoundTripsAndMatchesZlib)
{
  const char text[] = "abcdefghij";
  // The length 10 leaves out the terminating zero of the literal.
  CByteArray input(text, 10);
  CByteArray output;
  // The call returns its output argument, which lets callers chain on it.
  EXPECT_EQ(&input.CompressTo(output), &output);
  ASSERT_GT(output.Size(), 2);
  EXPECT_TRUE(output.IsOwned());

  // Level 9, window 15 and memory level 8 give the same stream as compress2.
  std::vector<uint8_t> expected(compressBound(10));
  // Passed in as the room available and changed by compress2 to the number of bytes written.
  uLongf expectedSize = static_cast<uLongf>(expected.size());
  ASSERT_EQ(compress2(expected.data(), &expectedSize, reinterpret_cast<const Bytef*>(text), 10, 9), Z_OK);
  ASSERT_EQ(output.Size(), static_cast<int>(expectedSize));
  EXPECT_EQ(0, memcmp(output.Data(), expected.data(), expectedSize));

  // The target length must equal the unpacked length exactly: 9 is too small for the 10 bytes, and
  // 11 is refused although the data would fit. The 16-byte buffer has room for each case.
  struct
  {
    int m_iTargetLength;
    bool m_bOk;
  } cases[] = {{10, true}, {11, false}, {9, false}, {0, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iTargetLength);
    char back[16] = {};
    EXPECT_EQ(ZlibUncompress(output.Data(), output.Size(), back, c.m_iTargetLength), c.m_bOk);
    if (c.m_bOk)
    {
      EXPECT_EQ(0, memcmp(back, text, 10));
    }
  }
}

TEST(ByteArrayCompress, IncompressibleInputFitsAndRoundTrips)
{
  std::vector<uint8_t> bytes = RandomBytes(200000, 7);
  CCounterDelta delta;
  CByteArray output;
  CompressToByteArray(output, bytes.data(), static_cast<int>(bytes.size()));
  // Random bytes do not shrink, so the result is larger than the 200000 bytes put in. A work
  // buffer sized by the input alone would be too small.
  EXPECT_GT(output.Size(), static_cast<int>(bytes.size()));
  // One counted buffer of exactly the output's size remains, so no temporary array and no spare
  // room is left in the accounts.
  EXPECT_EQ(delta.Count(), 1);
  EXPECT_EQ(delta.Bytes(), output.Size());

  std::vector<uint8_t> back(bytes.size());
  EXPECT_TRUE(ZlibUncompress(output.Data(), output.Size(), back.data(), static_cast<int>(back.size())));
  EXPECT_EQ(back, bytes);
}

TEST(ByteArrayCompress, OutputIsReplacedAndEmptyInputWorks)
{
  CByteArray output;
  // The old size is far above the limit checked below, so a result under 16 bytes proves that the
  // buffer was replaced.
  output.Allocate(5000);
  CompressToByteArray(output, nullptr, 0);
  // Even no input gives a stream, because zlib still writes its header and trailer; a size of zero
  // would not unpack.
  ASSERT_GT(output.Size(), 0);
  EXPECT_LT(output.Size(), 16);
  EXPECT_TRUE(ZlibUncompress(output.Data(), output.Size(), nullptr, 0));
}

TEST(ByteArrayCompress, UncompressRefusesBadInput)
{
  const char text[] = "hello hello hello hello";
  CByteArray packed;
  // Here the terminating zero is packed too, so the unpacked length is 24 and not 23.
  CompressToByteArray(packed, text, sizeof(text));
  // The cases below cut up to 4 bytes off the stream, so it has to be longer than that.
  ASSERT_GT(packed.Size(), 6);
  char back[sizeof(text)];

  // Damages a copy, because the intact stream is needed again by the later cases.
  std::vector<uint8_t> corrupt(packed.Data(), packed.Data() + packed.Size());
  corrupt[corrupt.size() - 1] ^= 0xFF; // Adler-32 trailer
  EXPECT_FALSE(ZlibUncompress(corrupt.data(), static_cast<int>(corrupt.size()), back, sizeof(text)));
  // Truncated: the stream never ends.
  EXPECT_FALSE(ZlibUncompress(packed.Data(), packed.Size() - 4, back, sizeof(text)));
  // Raw deflate without the zlib header.
  EXPECT_FALSE(ZlibUncompress(packed.Data() + 2, packed.Size() - 2, back, sizeof(text)));
  EXPECT_FALSE(ZlibUncompress(packed.Data(), -1, back, sizeof(text)));
  EXPECT_FALSE(ZlibUncompress(packed.Data(), packed.Size(), back, -1));
  // The same stream and buffer work with the right lengths, so the refusals above come from what
  // was changed in each call.
  EXPECT_TRUE(ZlibUncompress(packed.Data(), packed.Size(), back, sizeof(text)));
}

TEST(ByteStream, FirstWriteReserves64KiB)
{
  CByteStream stream;
  EXPECT_TRUE(stream.Write("abc", 3));
  // The stream's size is the room reserved, and the cursor tells how much was written; whoever
  // stores or passes on the result has to use the cursor.
  EXPECT_EQ(stream.Size(), 65536);
  EXPECT_EQ(stream.Cursor(), 3);
  EXPECT_EQ(0, memcmp(stream.Data(), "abc", 3));
}

TEST(ByteStream, WriteGrowsToTwiceTheNeedAndKeepsWrittenBytes)
{
  CByteStream stream;
  std::vector<uint8_t> block = RandomBytes(50000, 3);
  ASSERT_TRUE(stream.Write(block.data(), 20000));
  EXPECT_EQ(stream.Size(), 65536);
  // Ends exactly at the limit, 20000 + 45536 = 65536, so the buffer must not grow yet.
  ASSERT_TRUE(stream.Write(block.data(), 45536));
  EXPECT_EQ(stream.Size(), 65536);
  // Needs 65536 + 50000 = 115536 bytes, and the buffer grows to twice that, 231072. The three
  // comparisons below show that earlier blocks survive the move.
  ASSERT_TRUE(stream.Write(block.data(), 50000));
  EXPECT_EQ(stream.Size(), 2 * 115536);
  EXPECT_EQ(stream.Cursor(), 115536);
  EXPECT_EQ(0, memcmp(stream.Data(), block.data(), 20000));
  EXPECT_EQ(0, memcmp(stream.Data() + 20000, block.data(), 45536));
  EXPECT_EQ(0, memcmp(stream.Data() + 65536, block.data(), 50000));
}

TEST(ByteStream, LayoutIsPackedLittleEndian)
{
  CByteStream stream;
  ASSERT_TRUE(stream.Write(int32_t(0x01020304)));
  ASSERT_TRUE(stream.Write(1.0f));
  // The explicit length keeps the zero inside the text, which a plain literal would end at.
  ASSERT_TRUE(stream.WriteString(std::string("hi\0x", 4)));
  // A null string is written as length 0 with no bytes after it, so a reader gets it back as an
  // empty string.
  ASSERT_TRUE(stream.WriteString(static_cast<const char*>(nullptr)));
  // Numbers lie low byte first, with 1.0f being 0x3F800000, and a string is a four-byte length
  // followed by its bytes. Nothing is padded: 4 + 4 + 8 + 4 = 20 bytes.
  const uint8_t expected[] = {4, 3, 2, 1, 0x00, 0x00, 0x80, 0x3F, 4, 0, 0, 0, 'h', 'i', 0, 'x', 0, 0, 0, 0};
  ASSERT_EQ(stream.Cursor(), static_cast<int>(sizeof(expected)));
  EXPECT_EQ(0, memcmp(stream.Data(), expected, sizeof(expected)));
}

TEST(ByteStream, WriteThenReadRoundTrips)
{
  struct CRect
  {
    int32_t m_iLeft, m_iTop, m_iRight, m_iBottom;
  };
  // The struct is written as raw memory, so padding would end up in the stream.
  static_assert(sizeof(CRect) == 16);
  CByteStream out;
  ASSERT_TRUE(out.Write(int32_t(-7)));
  ASSERT_TRUE(out.WriteString("level_01"));
  ASSERT_TRUE(out.Write(CRect{1, 2, 3, 4}));
  ASSERT_TRUE(out.Write(uint8_t(200)));

  // Takes the written length, not the reserved size, or the reader would run on into unused room.
  // The reader borrows the memory, so the writing stream has to outlive it.
  CByteStream in(out.Data(), out.Cursor());
  int32_t number = 0;
  std::string name;
  CRect rect = {};
  uint8_t byte = 0;
  EXPECT_TRUE(in.Read(number));
  EXPECT_TRUE(in.ReadString(name));
  EXPECT_TRUE(in.Read(rect));
  EXPECT_TRUE(in.Read(byte));
  EXPECT_EQ(number, -7);
  EXPECT_EQ(name, "level_01");
  EXPECT_EQ(rect.m_iRight, 3);
  EXPECT_EQ(byte, 200);
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_FALSE(in.Read(byte));
}

TEST(ByteStream, ShortReadChangesNothing)
{
  CByteStream stream = StreamOf({1, 2, 3, 4, 5, 6});
  int32_t first = 0;
  ASSERT_TRUE(stream.Read(first));
  // A recognisable value, so that a refused read writing even part of the target would be seen.
  // Two bytes are left where four are needed.
  int32_t value = 0x55555555;
  EXPECT_FALSE(stream.Read(value));
  EXPECT_EQ(value, 0x55555555);
  EXPECT_EQ(stream.Cursor(), 4);

  uint8_t buffer[4] = {};
  // cursor + n would wrap in 32 bits.
  EXPECT_FALSE(stream.ReadBytes(buffer, 0x7FFFFFFF));
  EXPECT_FALSE(stream.ReadBytes(buffer, -1));
  EXPECT_EQ(stream.Cursor(), 4);
  // Reading nothing succeeds and leaves the cursor alone, which the next read confirms by still
  // finding bytes 5 and 6.
  EXPECT_TRUE(stream.ReadBytes(buffer, 0));
  EXPECT_TRUE(stream.ReadBytes(buffer, 2));
  EXPECT_EQ(buffer[1], 6);
  EXPECT_EQ(stream.Cursor(), 6);
}

TEST(ByteStream, ReadStringCases)
{
  auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The expected cursor shows how far a failure gets. When the length is readable but the text is
  // not, it stays behind the length at 4; when the length itself is cut, it stays at 0.
  struct
  {
    const char* m_szName;
    std::vector<uint8_t> m_Bytes;
    bool m_bOk;
    std::string m_sText;
    int m_iCursor;
  } cases[] = {
    {"whole", concat(Int32Bytes(3), {'a', 'b', 'c', 'z'}), true, "abc", 7},
    {"embedded zero", concat(Int32Bytes(2), {0, 'q'}), true, std::string("\0q", 2), 6},
    {"empty", Int32Bytes(0), true, "", 4},
    {"bytes missing", concat(Int32Bytes(5), {'a', 'b', 'c'}), false, "", 4},
    {"negative length", concat(Int32Bytes(-1), {'a'}), false, "", 4},
    {"huge length", concat(Int32Bytes(0x7FFFFFFF), {'a'}), false, "", 4},
    {"length cut", {3, 0, 0}, false, "", 0},
    {"nothing", {}, false, "", 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_szName);
    CByteStream stream = StreamOf(c.m_Bytes);
    // Starts with old text because a failed read must clear the string, not leave it as it was.
    std::string text = "stale";
    EXPECT_EQ(stream.ReadString(text), c.m_bOk);
    EXPECT_EQ(text, c.m_sText);
    EXPECT_EQ(stream.Cursor(), c.m_iCursor);
  }
}

TEST(ByteStream, WritePastLargestSizeIsRefused)
{
  // A borrowed header that claims almost the whole range; the refused write
  // must not touch memory past the real 16 bytes.
  uint8_t real[16] = {};
  CByteStream stream(real, CByteArray::kMaxSize - 2);
  stream.SetCursor(CByteArray::kMaxSize - 2);
  // Two bytes are left below the largest size and four are needed. The string needs five, its
  // length and one character, and neither write may move the cursor.
  EXPECT_FALSE(stream.Write(int32_t(1)));
  EXPECT_FALSE(stream.WriteString("x"));
  EXPECT_EQ(stream.Cursor(), CByteArray::kMaxSize - 2);
  EXPECT_FALSE(stream.Bytes().IsOwned());
}

TEST(ByteStream, SetCursorIsClamped)
{
  CByteStream stream = StreamOf({1, 2, 3});
  // Positions outside the data are moved to the nearest end, so 10 becomes 3 and -4 becomes 0.
  stream.SetCursor(10);
  EXPECT_EQ(stream.Cursor(), 3);
  stream.SetCursor(-4);
  EXPECT_EQ(stream.Cursor(), 0);
}

// A failed read marks the stream until the cursor is set again, so a reader
// of many values asks once at the end.
TEST(ByteStream, FailedReadStaysMarkedUntilTheCursorIsSet)
{
  // Pairs each kind of read with data that is long enough and data that is not, and adds negative
  // lengths, which count as failures too.
  struct
  {
    const char* m_szName;
    std::vector<uint8_t> m_Bytes;
    std::function<bool(CByteStream&)> m_Read;
    bool m_bOk;
  } cases[] = {
    {"int of four bytes", {1, 2, 3, 4}, [](CByteStream& s) { int32_t v; return s.Read(v); }, true},
    {"int of three bytes", {1, 2, 3}, [](CByteStream& s) { int32_t v; return s.Read(v); }, false},
    {"byte of nothing", {}, [](CByteStream& s) { uint8_t v; return s.Read(v); }, false},
    {"no bytes", {}, [](CByteStream& s) { return s.ReadBytes(nullptr, 0); }, true},
    {"bytes cut", {1, 2}, [](CByteStream& s) { uint8_t v[3]; return s.ReadBytes(v, 3); }, false},
    {"negative byte count", {1, 2}, [](CByteStream& s) { uint8_t v[1]; return s.ReadBytes(v, -1); }, false},
    {"empty string", Int32Bytes(0), [](CByteStream& s) { std::string t; return s.ReadString(t); }, true},
    {"string", {1, 0, 0, 0, 'a'}, [](CByteStream& s) { std::string t; return s.ReadString(t); }, true},
    {"string cut", {2, 0, 0, 0, 'a'}, [](CByteStream& s) { std::string t; return s.ReadString(t); }, false},
    {"negative string length", Int32Bytes(-2), [](CByteStream& s) { std::string t; return s.ReadString(t); }, false},
    {"string length cut", {2, 0}, [](CByteStream& s) { std::string t; return s.ReadString(t); }, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_szName);
    CByteStream stream = StreamOf(c.m_Bytes);
    EXPECT_FALSE(stream.ReadFailed());
    EXPECT_EQ(c.m_Read(stream), c.m_bOk);
    EXPECT_EQ(stream.ReadFailed(), !c.m_bOk);
    // Reads that succeed afterwards keep the mark.
    stream.SetCursor(0);
    EXPECT_FALSE(stream.ReadFailed());
    // Repeats the read now that the mark is gone, then follows it with a read that succeeds. The
    // mark must come from the first of the two and not be cleared by the second.
    c.m_Read(stream);
    EXPECT_TRUE(stream.ReadBytes(nullptr, 0));
    EXPECT_EQ(stream.ReadFailed(), !c.m_bOk);
  }

  CByteStream stream = StreamOf({1, 2, 3, 4, 5});
  int32_t value = 0;
  EXPECT_TRUE(stream.Read(value));
  // One byte is left, so this read fails, but it leaves the cursor at 4; the byte read next still
  // finds the 5.
  EXPECT_FALSE(stream.Read(value));
  uint8_t last = 0;
  EXPECT_TRUE(stream.Read(last));
  EXPECT_EQ(last, 5);
  EXPECT_TRUE(stream.ReadFailed());
  stream.ClearReadFailed();
  EXPECT_FALSE(stream.ReadFailed());
  // A reader that finds bytes no writer makes marks the stream itself.
  stream.MarkReadFailed();
  EXPECT_TRUE(stream.ReadFailed());
  stream.SetCursor(5);
  EXPECT_FALSE(stream.ReadFailed());

  // Writing never marks, and a written stream reads back unmarked.
  CByteStream out;
  ASSERT_TRUE(out.Write(int32_t(7)));
  ASSERT_TRUE(out.WriteString("ab"));
  EXPECT_FALSE(out.ReadFailed());
  CByteStream in(out.Data(), out.Cursor());
  std::string text;
  // The operands run from left to right, so the values are read in the order they were written.
  EXPECT_TRUE(in.Read(value) && in.ReadString(text));
  EXPECT_FALSE(in.ReadFailed());
  EXPECT_EQ(in.Remaining(), 0);
}
