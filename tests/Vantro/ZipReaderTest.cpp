/*
 * Writes small zip files to a temporary folder, opens them with CZipReader and checks what the
 * walk over their entries yields. Opening stands on the first entry, ReadEntry reads the current
 * one and NextEntry moves forward. Running past the last entry, a failed read or a refused entry
 * leaves the reader closed, which ExpectClosed checks. The parameterised tests run once from a
 * file and once from memory, so both ways of opening must behave alike. Damaged packages are made
 * by changing or cutting the bytes of a finished file.
 */
#include "Vantro/ZipReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Vantro/TestTemp.h"
#include "tests/Vantro/ZipTestUtil.h"

namespace
{
std::string Repeat(const std::string& piece, int count)
{
  std::string text;
  for (int i = 0; i < count; ++i)
    text += piece;
  return text;
}

// The entries cover an empty one, a stored one, one of 65536 bytes and a name inside a folder. The
// explicit length 12 keeps the zero byte and what follows it; without it the string would end
// after "stored".
const std::vector<CZipTestEntry> kEntries = {
  {"a.txt", "first entry", false},
  {"empty", "", false},
  {"folder/stored.bin", std::string("stored\0bytes", 12), true},
  {"big.txt", Repeat("0123456789abcdef", 4096), false},
  {"Project.animeproj", "{}", false},
};

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Replaces the whole file, so nothing of a longer earlier package is left behind it. Binary mode
// keeps line-end bytes unchanged.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian, as zip stores its numbers. The top byte is widened to unsigned first, because
// shifting it as an int could reach the sign bit. The caller must leave four bytes from the given
// position.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at)
{
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Rewrites the uncompressed size that the central directory claims for an entry.
bool PatchClaimedSize(std::vector<uint8_t>& bytes, const std::string& name, uint32_t size)
{
  // A central directory header has 46 fixed bytes with the name right behind them, so the loop
  // stops where no full header fits.
  for (size_t at = 0; at + 46 <= bytes.size(); ++at)
  {
    if (ReadU32(bytes, at) != 0x02014b50)
      continue;
    size_t nameLength = bytes[at + 28] | bytes[at + 29] << 8;
    // The name must lie inside the buffer before it is compared, since the length comes from bytes
    // that only looked like a header.
    if (nameLength == name.size() && at + 46 + nameLength <= bytes.size() && memcmp(&bytes[at + 46], name.data(), nameLength) == 0)
    {
      // Low byte first: a size of 0x00010203 is written as 03 02 01 00.
      for (int i = 0; i < 4; ++i)
        bytes[at + 24 + i] = static_cast<uint8_t>(size >> (8 * i));
      return true;
    }
  }
  return false;
}

// Closed means more than no package: the size and name of the last entry must be gone too, so a
// caller cannot take them for a current entry.
void ExpectClosed(const CZipReader& reader)
{
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.m_pPackage, nullptr);
  EXPECT_EQ(reader.m_uEntrySize, 0u);
  EXPECT_STREQ(reader.m_szEntryName, "");
}

// Opens either from the file or from an exact-size copy of its bytes.
class ZipReaderOpen : public testing::TestWithParam<bool>
{
protected:
  bool OpenPackage(CZipReader& reader, const std::string& path)
  {
    if (!GetParam())
      return reader.Open(path.c_str());
    // The copy belongs to the fixture, so the bytes outlive this call and the reader, which is
    // local to the test body.
    m_lBytes = Bytes(CTestTempDir::ReadFile(path));
    return reader.OpenFromMemory(m_lBytes.data(), m_lBytes.size());
  }

  CTestTempDir m_Dir;
  std::vector<uint8_t> m_lBytes;
};
} // namespace

TEST_P(ZipReaderOpen, WalksAndReadsEveryEntryThenClosesPastTheLast)
{
  std::string path = m_Dir.Path("walk.zip");
  ASSERT_TRUE(WriteZipFile(path, kEntries));
  CZipReader reader;
  ASSERT_TRUE(OpenPackage(reader, path));
  EXPECT_EQ(reader.m_uEntryCount, kEntries.size());
  for (size_t i = 0; i < kEntries.size(); ++i)
  {
    SCOPED_TRACE(kEntries[i].m_sName);
    // Opening already stands on the first entry, so a step here for i = 0 would skip it.
    if (i > 0)
    {
      ASSERT_TRUE(reader.NextEntry());
    }
    EXPECT_STREQ(reader.m_szEntryName, kEntries[i].m_sName.c_str());
    ASSERT_EQ(reader.m_uEntrySize, kEntries[i].m_sData.size());
    // One byte more than the entry needs. It must still be '#' after the read, which shows that
    // nothing was written past the given length; for the empty entry it is the whole buffer.
    std::vector<char> buffer(reader.m_uEntrySize + 1, '#');
    ASSERT_TRUE(reader.ReadEntry(buffer.data(), reader.m_uEntrySize));
    EXPECT_EQ(std::string(buffer.data(), reader.m_uEntrySize), kEntries[i].m_sData);
    EXPECT_EQ(buffer.back(), '#');
  }
  EXPECT_FALSE(reader.NextEntry());
  ExpectClosed(reader);
  // A closed reader keeps refusing, both to step and to read.
  EXPECT_FALSE(reader.NextEntry());
  char byte;
  EXPECT_FALSE(reader.ReadEntry(&byte, 1));
}

TEST_P(ZipReaderOpen, CutsLongNamesSoAnExactSearchFails)
{
  std::string longName = Repeat("n", 300);
  std::string path = m_Dir.Path("long.zip");
  ASSERT_TRUE(WriteZipFile(path, {{longName, "x", false}, {"after", "y", false}}));
  CZipReader reader;
  ASSERT_TRUE(OpenPackage(reader, path));
  // Of the 300 characters the first 255 are kept, so looking for the full name cannot match this
  // entry.
  EXPECT_EQ(std::string(reader.m_szEntryName), longName.substr(0, 255));
  EXPECT_NE(longName, reader.m_szEntryName);
  // The cut name still reads, and the walk goes on.
  char byte = 0;
  EXPECT_TRUE(reader.ReadEntry(&byte, 1));
  EXPECT_EQ(byte, 'x');
  ASSERT_TRUE(reader.NextEntry());
  EXPECT_STREQ(reader.m_szEntryName, "after");
}

TEST_P(ZipReaderOpen, ChecksumMismatchFailsAfterEveryByteWasRead)
{
  std::string path = m_Dir.Path("crc.zip");
  const std::string payload = "stored payload bytes";
  ASSERT_TRUE(WriteZipFile(path, {{"crc.bin", payload, true}}));
  std::string bytes = CTestTempDir::ReadFile(path);
  // The payload is stored uncompressed, so it can be found as plain text in the package.
  size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // Turns the 'r' of "stored" into 'R' and leaves the recorded checksum and all sizes as they
  // were, so only the checksum can give the change away.
  bytes[at + 3] ^= 0x20;
  WriteBytes(path, Bytes(bytes));

  CZipReader reader;
  ASSERT_TRUE(OpenPackage(reader, path));
  std::vector<char> buffer(payload.size());
  EXPECT_FALSE(reader.ReadEntry(buffer.data(), static_cast<uint32_t>(buffer.size())));
  // The buffer holds the damaged bytes although the read failed, so callers must go by the result
  // and not by the buffer.
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), bytes.substr(at, payload.size()));
  ExpectClosed(reader);
}

TEST_P(ZipReaderOpen, ReadsNoMoreThanTheGivenLength)
{
  std::string path = m_Dir.Path("short.zip");
  ASSERT_TRUE(WriteZipFile(path, {{"data", Repeat("abc", 100), false}}));
  CZipReader reader;
  ASSERT_TRUE(OpenPackage(reader, path));
  std::vector<char> buffer(300, '#');
  // The entry has 300 bytes but only 10 are allowed. Those 10 are delivered, the eleventh stays
  // '#', and the short read counts as a failure that closes the reader.
  EXPECT_FALSE(reader.ReadEntry(buffer.data(), 10));
  EXPECT_EQ(std::string(buffer.data(), 10), "abcabcabca");
  EXPECT_EQ(buffer[10], '#');
  ExpectClosed(reader);
}

TEST_P(ZipReaderOpen, RefusesImplausibleEntrySizesBeforeAnyRead)
{
  std::string path = m_Dir.Path("claims.zip");
  ASSERT_TRUE(WriteZipFile(path, {{"first", "ok", false}, {"second", "tiny", false}}));
  const std::vector<uint8_t> original = Bytes(CTestTempDir::ReadFile(path));
  // The largest believable size follows from the size of the whole package, not of the entry.
  // Patching a claim keeps the file length, so one limit serves every case.
  const uint32_t ratioLimit = static_cast<uint32_t>(original.size() * kZipMaxDeflateRatio + kZipSizeSlack);
  struct
  {
    const char* m_pszEntry;
    uint32_t m_uClaim;
    bool m_bRefused;
  } const cases[] = {
    {"first", ratioLimit, false},
    {"first", ratioLimit + 1, true},
    {"second", ratioLimit + 1, true},
    {"second", 0xFFFFFFFFu, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_pszEntry) + " " + std::to_string(c.m_uClaim));
    // Each case starts from the untouched package, so claims do not add up.
    std::vector<uint8_t> bytes = original;
    ASSERT_TRUE(PatchClaimedSize(bytes, c.m_pszEntry, c.m_uClaim));
    WriteBytes(path, bytes);
    CZipReader reader;
    testing::internal::CaptureStdout();
    // True only if both entries were accepted. Nothing is read, so the false claim at the limit
    // never meets the real data.
    bool walked = OpenPackage(reader, path) && reader.NextEntry();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(walked, !c.m_bRefused);
    EXPECT_EQ(out.find("claims") != std::string::npos, c.m_bRefused) << out;
    if (c.m_bRefused)
      ExpectClosed(reader);
  }
}

TEST_P(ZipReaderOpen, RefusesWhatIsNoPackage)
{
  // The comma makes the write happen before the file is read back.
  std::string full = (WriteZipFile(m_Dir.Path("full.zip"), kEntries), CTestTempDir::ReadFile(m_Dir.Path("full.zip")));
  ASSERT_TRUE(WriteZipFile(m_Dir.Path("none.zip"), {}));
  struct
  {
    const char* m_pszName;
    std::string m_sBytes;
  } const cases[] = {
    {"empty file", ""},
    {"text", "this is not a zip package at all, only some text"},
    {"no entries", CTestTempDir::ReadFile(m_Dir.Path("none.zip"))},
    {"cut before the directory", full.substr(0, full.size() / 2)},
    {"cut inside the end record", full.substr(0, full.size() - 10)},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pszName);
    std::string path = m_Dir.Path("bad.zip");
    WriteBytes(path, Bytes(c.m_sBytes));
    CZipReader reader;
    EXPECT_FALSE(OpenPackage(reader, path));
    ExpectClosed(reader);
  }
}

// The parameter picks the way of opening in OpenPackage, and the generator turns it into a
// readable test name.
INSTANTIATE_TEST_SUITE_P(ZipReader, ZipReaderOpen, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Memory" : "File"; });

TEST(ZipReader, MissingFileAndReopening)
{
  CTestTempDir dir;
  CZipReader reader;
  EXPECT_FALSE(reader.Open(dir.Path("missing.zip").c_str()));
  EXPECT_FALSE(reader.Open(nullptr));
  // A null pointer is refused even when the length claims 100 bytes.
  EXPECT_FALSE(reader.OpenFromMemory(nullptr, 100));
  ExpectClosed(reader);
  ASSERT_TRUE(WriteZipFile(dir.Path("one.zip"), {{"one", "1", false}}));
  ASSERT_TRUE(WriteZipFile(dir.Path("two.zip"), {{"two", "22", false}}));
  ASSERT_TRUE(reader.Open(dir.Path("one.zip").c_str()));
  // Opening again closes the first package.
  ASSERT_TRUE(reader.Open(dir.Path("two.zip").c_str()));
  EXPECT_STREQ(reader.m_szEntryName, "two");
  EXPECT_EQ(reader.m_uEntrySize, 2u);
  reader.Close();
  ExpectClosed(reader);
}
