/*
 * Writes images with a known byte pattern as sim files and compares the raw file bytes, the images
 * read back and the answers to damaged files with what went in. The helpers read and patch header
 * integers at fixed offsets, and deflate a store the way the file should hold it, so a test can
 * predict a file or put one exact fault in it. Tests that write files first make a CTestWorkingDir
 * and then the processed folder, since the paths are relative. A failed read shows up in two ways:
 * false and an emptied image with ImageFlag_LoadQuiet, CFatalErrorUnwind without it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../TestCwd.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"

namespace
{
// Copied with memcpy because a string gives no alignment promise. The caller must make sure that
// four bytes are there.
int32_t Int32At(const std::string& bytes, size_t offset)
{
  int32_t value;
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Overwrites four bytes in place, so the file keeps its length. A test that changes the stream has
// to patch the length at offset 32 as well.
void PutInt32(std::string& bytes, size_t offset, int32_t value)
{
  memcpy(bytes.data() + offset, &value, 4);
}

// A mip-mapped grey image with a recognisable store.
void MakeImage(CImageBase& image, int format, uint32_t flags)
{
  image.Create(10, 6, format, flags);
  // Steps of 7 modulo 256 repeat only after 256 bytes, so a shifted or cut store does not compare
  // equal.
  for (int i = 0; i < image.m_Pixels.Size(); ++i)
    image.m_Pixels.Data()[i] = static_cast<uint8_t>(i * 7 + 3);
}

// Takes the whole store, including texels outside the visible 10 x 6 picture.
std::string Store(const CImageBase& image)
{
  return std::string(reinterpret_cast<const char*>(image.m_Pixels.Data()), image.m_Pixels.Size());
}

std::string Deflated(const std::string& bytes)
{
  CByteArray out;
  CompressToByteArray(out, bytes.data(), static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.Data()), out.Size());
}

// Answers -1 for writes and the requested length for other operations, so that only writing fails.
int64_t FailWrites(ESysIo io, int64_t, int64_t length)
{
  return io == ESysIo::Write ? -1 : length;
}

struct CIoFilterGuard
{
  explicit CIoFilterGuard(SysIoFilter filter) { Sys_SetIoFilter(filter); }
  // Goes back to no filter, not to an earlier one, so these guards must not be nested.
  ~CIoFilterGuard() { Sys_SetIoFilter(nullptr); }
};

// Also notices a leftover under an unexpected name, which a check for one path would miss. The
// folder must exist, or is_empty throws.
bool FolderIsEmpty(const std::string& folder)
{
  return std::filesystem::is_empty(folder);
}
} // namespace

TEST(ImageSim, WrittenFilesHaveTheHeaderLayout)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("processed");
  CImageBase image;
  MakeImage(image, ImageFormat_8Bit, ImageFlag_Grey | ImageFlag_Mipmapped);
  ASSERT_TRUE(WriteSim(image, "processed/grey_x2.sim"));
  std::string file = CTestWorkingDir::Get("processed/grey_x2.sim");
  ASSERT_GT(file.size(), 36u);
  EXPECT_EQ(file.substr(0, 4), std::string("\x0b\x6d\x69\x73", 4));
  EXPECT_EQ(Int32At(file, 4), 10);
  EXPECT_EQ(Int32At(file, 8), 6);
  // The 10 x 6 picture lies in a 12 x 8 texture, and the header stores both sizes.
  EXPECT_EQ(Int32At(file, 12), 12);
  EXPECT_EQ(Int32At(file, 16), 8);
  EXPECT_EQ(file.substr(20, 4), std::string("\x01\x00\x00\x00", 4)); // format 1, reserved 0
  EXPECT_EQ(Int32At(file, 24), 1);
  EXPECT_EQ(Int32At(file, 28), image.m_Pixels.Size());
  // The compressed stream starts at 36 and runs to the end of the file, so its length is the file
  // size less 36.
  EXPECT_EQ(Int32At(file, 32), static_cast<int32_t>(file.size() - 36));
  EXPECT_EQ(file.substr(36), Deflated(Store(image)));
}

TEST(ImageSim, ReadingBackRestoresTheImageFields)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("processed");
  const struct
  {
    int m_iFormat;
    uint32_t m_uImageFlags;
    uint32_t m_uLoadFlags;
    // Expected after reading. The load flag takes effect for BGRA and BC3 but not for 8-bit,
    // 24-bit or BC1, and the 24-bit row shows that the written image's own flag does not come back
    // either.
    bool m_bPremultiplied;
  } cases[] = {
    {ImageFormat_BGRA, ImageFlag_Mipmapped, ImageFlag_Premultiplied | ImageFlag_Mipmapped, true},
    {ImageFormat_8Bit, ImageFlag_Grey, ImageFlag_Premultiplied, false},
    {ImageFormat_GreyAlpha8, 0, 0, false},
    {ImageFormat_24Bit, ImageFlag_Premultiplied, ImageFlag_Premultiplied, false},
    {ImageFormat_BC3, 0, ImageFlag_Premultiplied, true},
    {ImageFormat_BC1, 0, ImageFlag_Premultiplied, false},
  };
  for (const auto& c : cases)
  {
    CImageBase image;
    MakeImage(image, c.m_iFormat, c.m_uImageFlags);
    ASSERT_TRUE(WriteSim(image, "processed/image.sim")) << c.m_iFormat;

    CImageBase read;
    ASSERT_TRUE(ReadSim(read, "processed/image.sim", c.m_uLoadFlags)) << c.m_iFormat;
    EXPECT_EQ(read.m_iWidth, 10);
    EXPECT_EQ(read.m_iHeight, 6);
    EXPECT_EQ(read.m_iTextureWidth, image.m_iTextureWidth);
    EXPECT_EQ(read.m_iTextureHeight, image.m_iTextureHeight);
    EXPECT_EQ(read.m_uFormat, c.m_iFormat);
    EXPECT_EQ(Store(read), Store(image)) << c.m_iFormat;
    EXPECT_TRUE(read.m_uFlags & ImageFlag_Created);
    EXPECT_TRUE(read.m_uFlags & ImageFlag_Dirty);
    // No row asks for grey when loading, so this flag can only have come from the file.
    EXPECT_EQ((read.m_uFlags & ImageFlag_Grey) != 0, (c.m_uImageFlags & ImageFlag_Grey) != 0) << c.m_iFormat;
    EXPECT_EQ((read.m_uFlags & ImageFlag_Premultiplied) != 0, c.m_bPremultiplied) << c.m_iFormat;
    EXPECT_STREQ(read.GetName(), "processed/image.sim");
  }
}

// A write prepared at once and run later (beside a cache build's loads)
// writes WriteSim's bytes, though the image changed or went meanwhile.
TEST(ImageSim, APreparedWriteWritesTheSameBytesAfterTheImageIsGone)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("processed");
  for (int format : {ImageFormat_BGRA, ImageFormat_8Bit, ImageFormat_BC3})
  {
    CImageBase image;
    MakeImage(image, format, format == ImageFormat_8Bit ? ImageFlag_Grey : ImageFlag_Mipmapped);
    ASSERT_TRUE(WriteSim(image, "processed/now.sim")) << format;
    const std::function<bool()> write = PrepareWriteSim(image, "processed/later.sim");
    // Changing a byte and then releasing the image shows that the prepared write kept its own
    // data: a late look at the pixels would give other bytes or none.
    image.m_Pixels.Data()[0] ^= 0xFF;
    image.Release();
    ASSERT_TRUE(write()) << format;
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(CTestWorkingDir::Get("processed/now.sim") == CTestWorkingDir::Get("processed/later.sim")) << format;
  }
  CImageBase empty;
  EXPECT_FALSE(PrepareWriteSim(empty, "processed/empty.sim")()) << "no pixels, no file";
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/empty.sim"));
}

TEST(ImageSim, NeverDirtyImagesStayClean)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("processed");
  CImageBase image;
  MakeImage(image, ImageFormat_BGRA, 0);
  ASSERT_TRUE(WriteSim(image, "processed/cpu.sim"));
  CImageBase read;
  ASSERT_TRUE(ReadSim(read, "processed/cpu.sim", ImageFlag_NeverDirty));
  EXPECT_FALSE(read.m_uFlags & ImageFlag_Dirty);
}

TEST(ImageSim, ReadingIntoALargerStoreLeavesExactlyTheFilesBytes)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("processed");
  CImageBase small;
  MakeImage(small, ImageFormat_8Bit, 0);
  ASSERT_TRUE(WriteSim(small, "processed/small.sim"));

  CImageBase image;
  image.Create(64, 64, ImageFormat_BGRA, 0);
  // Taken after the large store exists. The read replaces that store in the same image, so the
  // count stays while the bytes drop by 64 * 64 * 4 = 16384 and rise by the small store's size.
  const int32_t images = ImageLiveCount();
  const int64_t bytes = ImageLiveBytes();
  ASSERT_TRUE(ReadSim(image, "processed/small.sim", 0));
  EXPECT_EQ(image.m_Pixels.Size(), small.m_Pixels.Size());
  EXPECT_TRUE(image.m_Pixels.IsOwned());
  EXPECT_EQ(ImageLiveCount(), images);
  EXPECT_EQ(ImageLiveBytes(), bytes - 64 * 64 * 4 + small.m_Pixels.Size());
}

TEST(ImageSim, TheReservedBytesAreNotRead)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("processed");
  CImageBase image;
  MakeImage(image, ImageFormat_BGRA, 0);
  ASSERT_TRUE(WriteSim(image, "processed/a.sim"));
  std::string file = CTestWorkingDir::Get("processed/a.sim");
  // Offsets 22 and 23 are the upper half of the word at 20, whose first byte is the format. The
  // writer leaves them 0.
  file[22] = '\x5a';
  file[23] = '\xa5';
  file += "trailing bytes are ignored";
  CTestWorkingDir::Put("processed/a.sim", file);
  CImageBase read;
  EXPECT_TRUE(ReadSim(read, "processed/a.sim", 0));
  EXPECT_EQ(Store(read), Store(image));
}

TEST(ImageSim, BadFilesFailQuietlyAndLeaveTheImageEmpty)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("processed");
  CImageBase image;
  MakeImage(image, ImageFormat_8Bit, 0);
  ASSERT_TRUE(WriteSim(image, "processed/good.sim"));
  const std::string good = CTestWorkingDir::Get("processed/good.sim");
  // Changes one field of a good file, so that a refusal can be put down to that field.
  auto with = [&good](size_t offset, int32_t value) {
    std::string file = good;
    PutInt32(file, offset, value);
    return file;
  };
  // A complete stream that unpacks to one byte less than offset 28 promises. The length at 32 is
  // patched to match, which leaves the unpacked size as the only fault.
  std::string shortStream = good.substr(0, 36) + Deflated(Store(image).substr(1));
  PutInt32(shortStream, 32, static_cast<int32_t>(shortStream.size() - 36));
  std::string cutStream = good.substr(0, good.size() - 3);
  PutInt32(cutStream, 32, static_cast<int32_t>(cutStream.size() - 36));

  // The compressed length past the end is size - 35, one more than the size - 36 bytes that follow
  // the header. The narrow texture is 4 wide for a picture 10 wide.
  const struct
  {
    const char* m_pName;
    std::string m_sFile;
  } cases[] = {
    {"pixel bytes 0", with(28, 0)},
    {"wrong magic", with(0, 0x73696D0C)},
    {"only the header", good.substr(0, 32)},
    {"header and part of the length", good.substr(0, 34)},
    {"compressed length 0", with(32, 0)},
    {"negative compressed length", with(32, -5)},
    {"compressed length past the end", with(32, static_cast<int32_t>(good.size() - 35))},
    {"stream one byte short", shortStream},
    {"stream cut", cutStream},
    {"more pixel bytes than the stream", with(28, Int32At(good, 28) + 1)},
    {"negative pixel bytes", with(28, -1)},
    {"huge pixel bytes", with(28, 0x7FFFFFFF)},
    {"zero width", with(4, 0)},
    {"texture narrower than the image", with(12, 4)},
    {"unknown format", with(20, 12)},
    {"empty", ""},
  };
  for (const auto& c : cases)
  {
    CTestWorkingDir::Put("processed/bad.sim", c.m_sFile);
    CImageBase read;
    // Starts with pixels, so the checks below show that a failed read drops the old content. That
    // is also why the live count falls by one.
    read.Create(4, 4, ImageFormat_BGRA, 0);
    const int32_t images = ImageLiveCount();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadSim(read, "processed/bad.sim", ImageFlag_LoadQuiet)) << c.m_pName;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.m_pName;
    EXPECT_FALSE(read.HasPixels()) << c.m_pName;
    EXPECT_EQ(read.m_iWidth, 0) << c.m_pName;
    EXPECT_EQ(read.m_uFlags, 0u) << c.m_pName;
    EXPECT_EQ(ImageLiveCount(), images - 1) << c.m_pName;
  }

  CImageBase read;
  EXPECT_FALSE(ReadSim(read, "processed/missing.sim", ImageFlag_LoadQuiet));
}

TEST(ImageSim, EveryCutOfAFileFailsWithoutReadingPastIt)
{
  CImageBase image;
  MakeImage(image, ImageFormat_BGRA, ImageFlag_Mipmapped);
  CByteArray file;
  ASSERT_TRUE(EncodeSim(image, file));
  for (int length = 0; length < file.Size(); ++length)
  {
    CByteArray cut;
    // Allocated at exactly the cut length, so a read past the cut leaves the block, where a memory
    // checker can report it.
    cut.Allocate(length);
    // At length 0 there may be no block, and memcpy must not get a null pointer even for zero
    // bytes.
    if (length)
      memcpy(cut.Data(), file.Data(), length);
    CImageBase read;
    EXPECT_FALSE(DecodeSim(read, cut.Data(), length, 0)) << length;
  }
  CImageBase read;
  EXPECT_TRUE(DecodeSim(read, file.Data(), file.Size(), 0));
}

TEST(ImageSim, ABadFileIsFatalUnlessQuiet)
{
  CTestWorkingDir cwd;
  // The text is 38 bytes, longer than the 36 before the stream, so it is not refused for its
  // length alone.
  CTestWorkingDir::Put("processed/bad.sim", "not a sim file at all, but long enough");
  CImageBase read;
  testing::internal::CaptureStdout();
  EXPECT_THROW(ReadSim(read, "processed/bad.sim", 0), CFatalErrorUnwind);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Could not open processed/bad.sim"), std::string::npos);
}

TEST(ImageSim, AFailedWriteAnswersFalseAndLeavesNoFile)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("processed");
  CImageBase image;
  MakeImage(image, ImageFormat_BGRA, 0);
  {
    CIoFilterGuard guard(FailWrites);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteSim(image, "processed/failed.sim"));
    testing::internal::GetCapturedStdout();
  }
  EXPECT_TRUE(FolderIsEmpty("processed"));

  // An image without pixels has nothing to write.
  CImageBase empty;
  EXPECT_FALSE(WriteSim(empty, "processed/empty.sim"));
  EXPECT_TRUE(FolderIsEmpty("processed"));

  // A failed rewrite keeps the old file whole.
  ASSERT_TRUE(WriteSim(image, "processed/kept.sim"));
  const std::string old = CTestWorkingDir::Get("processed/kept.sim");
  CImageBase other;
  // Another format than the kept file, so a partial overwrite would show in the comparison.
  MakeImage(other, ImageFormat_8Bit, 0);
  {
    CIoFilterGuard guard(FailWrites);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteSim(other, "processed/kept.sim"));
    testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(CTestWorkingDir::Get("processed/kept.sim"), old);
}
