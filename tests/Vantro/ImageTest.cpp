/*
 * Exercises the image base class: how it computes texture and store sizes, when it reuses,
 * borrows, moves or frees its pixel store, and how it converts, reads and names pixels. Tables of
 * rows drive many of the tests, and the row name is streamed into the checks so that a failure
 * identifies its case. Two helpers observe side effects: one counts assertion messages printed to
 * standard output, the other compares the live image counters with a snapshot. Because those
 * counters are read through free functions and not from one image, where a snapshot is taken
 * relative to a Create decides what a test measures.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "Vantro/Image.h"
#include "Vantro/Log.h"

namespace
{
// Runs the call with standard output captured and returns how often the given text occurs in what
// was printed. It relies on an assertion printing its source file to standard output and then
// letting the call return. GoogleTest allows one capture of stdout at a time, so the call must not
// start another.
template <typename F>
int CountAsserts(const char* file, F&& call)
{
  testing::internal::CaptureStdout();
  call();
  std::string out = testing::internal::GetCapturedStdout();
  int count = 0;
  // Searching on from one past the last hit finds the next message, and a count, unlike a yes or
  // no, lets the tests demand exactly one assertion.
  for (size_t at = out.find(file); at != std::string::npos; at = out.find(file, at + 1))
    ++count;
  return count;
}

// Changes of the image counters over a scope.
struct CCounterDelta
{
  // The member initialisers take the snapshot when the object is constructed, while Count and
  // Bytes read the live values at each call. Images that already hold a store at that moment are
  // part of the baseline, so freeing one of them gives a negative delta.
  int32_t m_iCount = ImageLiveCount();
  int64_t m_iBytes = ImageLiveBytes();
  int32_t Count() const { return ImageLiveCount() - m_iCount; }
  int64_t Bytes() const { return ImageLiveBytes() - m_iBytes; }
};

TEST(Image, FormatTable)
{
  struct
  {
    // Bytes per texel is 0 where a texel is not a whole addressable unit: the 4-bit format and the
    // formats with blocks of 4. Sizes for those have to come from the bits, as in 8 x 8 x 4 / 8 =
    // 32 bytes.
    int m_iBits, m_iBytes, m_iBlock;
    bool m_bAlpha;
  } expected[ImageFormat_Count] = {
    {32, 4, 1, true}, {8, 1, 1, false}, {16, 2, 1, true}, {32, 4, 1, true}, {24, 3, 1, false}, {8, 1, 1, false},
    {4, 0, 1, false}, {8, 0, 4, false}, {4, 0, 4, false}, {8, 0, 4, false}, {4, 0, 4, false}, {8, 0, 4, false},
  };
  for (int format = 0; format < ImageFormat_Count; ++format)
  {
    const CImageFormatInfo* info = GetImageFormatInfo(format);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_iBits, expected[format].m_iBits) << format;
    EXPECT_EQ(info->m_iBytes, expected[format].m_iBytes) << format;
    EXPECT_EQ(info->m_iBlock, expected[format].m_iBlock) << format;
    EXPECT_EQ(info->m_bAlpha, expected[format].m_bAlpha) << format;
  }
  // The two indices just outside the table, below and above, must give null instead of reading
  // past its ends.
  EXPECT_EQ(GetImageFormatInfo(-1), nullptr);
  EXPECT_EQ(GetImageFormatInfo(ImageFormat_Count), nullptr);
}

// Checks the rounding of the visible size to a texture size and the bytes that follow from it. For
// example 5 x 3 becomes 8 x 4, which at 4 bytes per texel is 128, while 65 x 65 becomes 68 x 68
// or, with 0x100, 128 x 128.
TEST(Image, CreateSizesTheTextureAndTheStore)
{
  struct
  {
    const char* m_szName;
    int m_iWidth, m_iHeight, m_iFormat;
    uint32_t m_uFlags;
    int m_iGivenWidth, m_iGivenHeight;
    int m_iTextureWidth, m_iTextureHeight, m_iBytes;
    // Defaults to true, so only the row for a render target without pixels has to spell it out.
    bool m_bPixels = true;
  } rows[] = {
    {"multiples of 4", 5, 3, 0, 0, 0, 0, 8, 4, 128},
    {"powers of two", 5, 3, 0, 0x100, 0, 0, 8, 4, 128},
    {"powers of two above 64", 65, 65, 0, 0x100, 0, 0, 128, 128, 65536},
    {"multiples of 4 above 64", 65, 65, 0, 0, 0, 0, 68, 68, 68 * 68 * 4},
    {"format -1 is BGRA", 4, 4, -1, 0, 0, 0, 4, 4, 64},
    {"table after the pixels", 16, 16, 5, 0, 0, 0, 16, 16, 256 + 1024},
    {"grey-alpha 16:16", 3, 3, 3, 0, 0, 0, 4, 4, 64},
    {"24-bit", 4, 4, 4, 0, 0, 0, 4, 4, 48},
    {"4-bit", 8, 8, 6, 0, 0, 0, 8, 8, 32},
    {"BC1", 16, 16, 10, 0, 0, 0, 16, 16, 128},
    {"given texture size", 5, 3, 0, 0, 32, 8, 32, 8, 1024},
    // 12, 6: the chain stops when a halved side is not above 4.
    {"mip chain", 10, 10, 1, 0x200, 0, 0, 12, 12, 144 + 36},
    {"render target without pixels", 5, 3, 0, 0x80, 0, 0, 8, 4, 128, false},
    {"render target keeping pixels", 5, 3, 0, 0xC0, 0, 0, 8, 4, 128},
    {"largest texture", 16384, 1, 1, 0, 0, 0, 16384, 4, 65536},
  };
  for (const auto& row : rows)
  {
    // Taken before the image exists and outliving it, so the checks after the inner scope prove
    // that the destructor gives back both the count and the bytes.
    CCounterDelta delta;
    {
      CImageBase image;
      image.Create(row.m_iWidth, row.m_iHeight, row.m_iFormat, row.m_uFlags, row.m_iGivenWidth, row.m_iGivenHeight);
      EXPECT_TRUE(image.IsCreated()) << row.m_szName;
      EXPECT_EQ(image.m_iWidth, row.m_iWidth) << row.m_szName;
      EXPECT_EQ(image.m_iTextureWidth, row.m_iTextureWidth) << row.m_szName;
      EXPECT_EQ(image.m_iTextureHeight, row.m_iTextureHeight) << row.m_szName;
      EXPECT_EQ(image.HasPixels(), row.m_bPixels) << row.m_szName;
      EXPECT_EQ(image.m_Pixels.Size(), row.m_bPixels ? row.m_iBytes : 0) << row.m_szName;
      // Without pixels the size is the computed one.
      EXPECT_EQ(image.GetByteSize(), row.m_iBytes) << row.m_szName;
      // An image counts as live only while it holds a store, so a created render target without
      // pixels leaves both counters alone.
      EXPECT_EQ(delta.Count(), row.m_bPixels ? 1 : 0) << row.m_szName;
      EXPECT_EQ(delta.Bytes(), row.m_bPixels ? row.m_iBytes : 0) << row.m_szName;
    }
    EXPECT_EQ(delta.Count(), 0) << row.m_szName;
    EXPECT_EQ(delta.Bytes(), 0) << row.m_szName;
  }
}

// A refused setup must assert once and leave the image as it was: sizes, format, store, pixels and
// name. Each row goes through both Create and Wrap, since both have to apply the same limits.
TEST(Image, BadSetupsAreRefusedOnceAndChangeNothing)
{
  struct
  {
    const char* m_szName;
    int m_iWidth, m_iHeight, m_iFormat;
    uint32_t m_uFlags;
    int m_iGivenWidth, m_iGivenHeight;
  } rows[] = {
    {"width 0", 0, 5, 0, 0, 0, 0},
    {"height 0", 5, 0, 0, 0, 0, 0},
    {"negative", -4, 4, 0, 0, 0, 0},
    {"past the texture limit", 16385, 1, 0, 0, 0, 0},
    {"rounded past the texture limit", 16383, 1, 0, 0x100, 16386, 4},
    {"texture narrower than the image", 5, 3, 0, 0, 4, 4},
    {"texture without height", 5, 3, 0, 0, 8, 0},
    {"texture past the limit", 5, 3, 0, 0, 32768, 4},
    {"unknown format", 4, 4, 12, 0, 0, 0},
    {"negative format", 4, 4, -2, 0, 0, 0},
  };
  for (const auto& row : rows)
  {
    for (bool wrap : {false, true})
    {
      CImageBase image;
      // Gives the image a state worth losing: a 2 x 2 image in a 4 x 4 texture with known pixels,
      // so that any partial change by the refused call shows up.
      image.Create(2, 2, ImageFormat_8Bit, 0);
      image.Fill(0xFF555555);
      image.SetName("kept");
      uint8_t* store = image.m_Pixels.Data();
      uint8_t borrowed[64] = {};
      // Taken after the first Create, so the existing store is in the baseline and a delta of 0
      // means it was neither freed nor joined by another.
      CCounterDelta delta;
      int asserts = CountAsserts("Vantro/Image.cpp:", [&] {
        if (wrap)
          image.Wrap(borrowed, row.m_iWidth, row.m_iHeight, row.m_iFormat, row.m_uFlags, row.m_iGivenWidth,
                     row.m_iGivenHeight);
        else
          image.Create(row.m_iWidth, row.m_iHeight, row.m_iFormat, row.m_uFlags, row.m_iGivenWidth, row.m_iGivenHeight);
      });
      const char* what = wrap ? "Wrap" : "Create";
      EXPECT_EQ(asserts, 1) << row.m_szName << " " << what;
      EXPECT_EQ(image.m_iWidth, 2) << row.m_szName << " " << what;
      EXPECT_EQ(image.m_iTextureWidth, 4) << row.m_szName << " " << what;
      EXPECT_EQ(image.m_uFormat, ImageFormat_8Bit) << row.m_szName << " " << what;
      EXPECT_EQ(image.m_Pixels.Data(), store) << row.m_szName << " " << what;
      // The 8-bit format stores one byte per texel, and GetPixel returns it as alpha with black
      // colour, so the grey 0x55 comes back as 0x55000000.
      EXPECT_EQ(image.GetPixel(1, 1), 0x55000000u) << row.m_szName << " " << what;
      EXPECT_STREQ(image.GetName(), "kept") << row.m_szName << " " << what;
      EXPECT_EQ(delta.Count(), 0) << row.m_szName << " " << what;
    }
  }
}

TEST(Image, CreatingAgainReusesTheStore)
{
  struct
  {
    const char* m_szName;
    int m_iWidth, m_iHeight, m_iFormat;
    uint32_t m_uFlags;
    // Whether the data pointer must stay the same. The starting store is 768 bytes: without the
    // keep flag it is reused when the needed size matches, and with 0x80000000 also when it is
    // larger than needed, as for 8 x 8, which needs just 256.
    bool m_bSameStore;
    int m_iBytes;
    // The expected flags after the second Create. 0x5 is Created plus Dirty; the keep bit
    // 0x80000000 does not remain in the word even when the store is kept.
    uint32_t m_uFlagWord;
  } rows[] = {
    // The flag word is taken whole on reuse, load options included.
    {"smaller visible size", 14, 11, 0, 0x40000000, true, 768, 0x40000005},
    {"other format", 16, 12, 4, 0, false, 576, 0x5},
    {"other texture size", 17, 12, 0, 0, false, 960, 0x5},
    {"keep a large enough store", 8, 8, 0, 0x80000000, true, 768, 0x5},
    {"keep a store that is too small", 20, 12, 0, 0x80000000, false, 960, 0x5},
    // The same texture size cannot hold its mip chain in the old store.
    {"mip chain needs more", 16, 12, 0, 0x200, false, 960, 0x205},
    {"new store strips load options", 16, 16, 0, 0x40000000, false, 1024, 0x5},
  };
  for (const auto& row : rows)
  {
    CImageBase image;
    // A 16 x 12 texture of 768 bytes.
    image.Create(13, 11, ImageFormat_BGRA, 0);
    image.Fill(0xFFFFFFFF);
    uint8_t* store = image.m_Pixels.Data();
    CCounterDelta delta;
    image.Create(row.m_iWidth, row.m_iHeight, row.m_iFormat, row.m_uFlags);
    EXPECT_EQ(image.m_Pixels.Data() == store, row.m_bSameStore) << row.m_szName;
    EXPECT_EQ(image.m_Pixels.Size(), row.m_iBytes) << row.m_szName;
    EXPECT_EQ(image.m_uFlags, row.m_uFlagWord) << row.m_szName;
    // Replacing a store frees one and allocates one, so the count stays level and only the bytes
    // move, for example 576 - 768 = -192 for the 24-bit row.
    EXPECT_EQ(delta.Count(), 0) << row.m_szName;
    EXPECT_EQ(delta.Bytes(), row.m_iBytes - 768) << row.m_szName;
  }

  // The padding of the smaller image is cleared, the visible pixels stay.
  CImageBase image;
  image.Create(7, 3, ImageFormat_BGRA, 0);
  image.Fill(0xFFFFFFFF);
  // Both 7 x 3 and 5 x 2 round to an 8 x 4 texture, so the store is reused and the white texels
  // outside the new 5 x 2 area would remain if Create did not clear them.
  image.Create(5, 2, ImageFormat_BGRA, 0);
  EXPECT_EQ(image.GetPixel(4, 1), 0xFFFFFFFFu);
  EXPECT_EQ(image.GetPixel(5, 1), 0u);
  EXPECT_EQ(image.GetPixel(7, 0), 0u);
  EXPECT_EQ(image.GetPixel(0, 2), 0u);
  EXPECT_EQ(image.GetPixel(7, 3), 0u);
}

TEST(Image, CreateMarksDirtyUnlessNeverDirty)
{
  CImageBase image;
  image.Create(4, 4, ImageFormat_BGRA, 0);
  EXPECT_EQ(image.m_uFlags, static_cast<uint32_t>(ImageFlag_Created | ImageFlag_Dirty));
  // Upload clears the dirty flag, which lets the following check show that Fill sets it again.
  image.Upload();
  EXPECT_EQ(image.m_uFlags, static_cast<uint32_t>(ImageFlag_Created));
  image.Fill(0);
  EXPECT_TRUE(image.m_uFlags & ImageFlag_Dirty);

  CImageBase cpuOnly;
  // With the never-dirty flag neither Create nor Fill may set the dirty flag. The load option
  // 0x40000000 is dropped because a new store is made.
  cpuOnly.Create(4, 4, ImageFormat_BGRA, 0x40000020);
  EXPECT_EQ(cpuOnly.m_uFlags, static_cast<uint32_t>(ImageFlag_Created | ImageFlag_NeverDirty));
  cpuOnly.Fill(0);
  EXPECT_FALSE(cpuOnly.m_uFlags & ImageFlag_Dirty);
}

// Checks the size, offset and byte count of each mip level. A level starts where the previous one
// ends, and halving stops once a side would no longer be above 4: 64 x 16 gives 32 x 8, but 16 x 4
// is left out.
TEST(Image, MipLayouts)
{
  struct
  {
    const char* m_szName;
    int m_iTextureWidth, m_iTextureHeight, m_iFullWidth, m_iFullHeight;
    uint32_t m_uFlags;
    // Passed to GetMipLayout separately from the image's own format, so one 8-bit image can be
    // laid out as if it had other formats. With blocks of 4 the sides round up: 10 becomes 12, and
    // 12 x 12 x 4 / 8 is 72 bytes.
    int m_iBits, m_iBlock;
    std::vector<CMipLevel> m_Levels;
  } rows[] = {
    {"without mips", 10, 6, 0, 0, 0, 32, 1, {{10, 6, 0, 240}}},
    {"1024 down to 8", 1024, 1024, 0, 0, 0x200, 8, 1,
     {{1024, 1024, 0, 1048576},
      {512, 512, 1048576, 262144},
      {256, 256, 1310720, 65536},
      {128, 128, 1376256, 16384},
      {64, 64, 1392640, 4096},
      {32, 32, 1396736, 1024},
      {16, 16, 1397760, 256},
      {8, 8, 1398016, 64}}},
    {"10 and 5", 10, 10, 0, 0, 0x200, 8, 1, {{10, 10, 0, 100}, {5, 5, 100, 25}}},
    {"blocks round up", 10, 10, 0, 0, 0x200, 4, 4, {{12, 12, 0, 72}, {8, 8, 72, 32}}},
    {"stops at a side of 4", 64, 16, 0, 0, 0x200, 32, 1, {{64, 16, 0, 4096}, {32, 8, 4096, 1024}}},
    // Top levels dropped at load time are not in the store.
    {"dropped top levels", 32, 32, 128, 128, 0x200, 8, 1, {{32, 32, 0, 1024}, {16, 16, 1024, 256}, {8, 8, 1280, 64}}},
  };
  for (const auto& row : rows)
  {
    CImageBase image;
    // Passing the texture size explicitly keeps it from being rounded to a multiple of 4, which
    // the 10 x 10 rows depend on.
    image.Create(row.m_iTextureWidth, row.m_iTextureHeight, ImageFormat_8Bit, row.m_uFlags, row.m_iTextureWidth,
                 row.m_iTextureHeight);
    image.m_iFullTextureWidth = row.m_iFullWidth;
    image.m_iFullTextureHeight = row.m_iFullHeight;
    CMipLevel levels[kImageMaxMipLevels];
    int count = image.GetMipLayout(levels, row.m_iBits, row.m_iBlock);
    // Must stop the test on a mismatch, because the loop below indexes the expected levels by the
    // returned count.
    ASSERT_EQ(count, static_cast<int>(row.m_Levels.size())) << row.m_szName;
    EXPECT_EQ(image.GetMipCount(), count) << row.m_szName;
    for (int i = 0; i < count; ++i)
    {
      EXPECT_EQ(levels[i].m_iWidth, row.m_Levels[i].m_iWidth) << row.m_szName << " level " << i;
      EXPECT_EQ(levels[i].m_iHeight, row.m_Levels[i].m_iHeight) << row.m_szName << " level " << i;
      EXPECT_EQ(levels[i].m_iOffset, row.m_Levels[i].m_iOffset) << row.m_szName << " level " << i;
      EXPECT_EQ(levels[i].m_iSize, row.m_Levels[i].m_iSize) << row.m_szName << " level " << i;
    }
    // GetByteSize works from the image's real format, which is 8-bit here, so its total can only
    // be compared for rows laid out with the same bits and block. The end of the last level is the
    // total, such as 1280 + 64 = 1344.
    if (row.m_iBits == 8 && row.m_iBlock == 1)
    {
      EXPECT_EQ(image.GetByteSize(true), row.m_Levels.back().m_iOffset + row.m_Levels.back().m_iSize) << row.m_szName;
    }
  }
}

TEST(Image, ByteSizeIsTheStoreUnlessComputed)
{
  CImageBase image;
  image.Create(8, 8, ImageFormat_BGRA, 0);
  // Keeps the 256 byte store of the 8 x 8 image for a 4 x 4 one, so the store size and the
  // computed size of 64 differ and can be told apart.
  image.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepStore);
  EXPECT_EQ(image.GetByteSize(), 256);
  EXPECT_EQ(image.GetByteSize(true), 64);

  CCounterDelta delta;
  // Drops the store but keeps the image created. With no store left to measure, GetByteSize falls
  // back to the computed size.
  image.FreePixels();
  EXPECT_EQ(delta.Count(), -1);
  EXPECT_EQ(delta.Bytes(), -256);
  EXPECT_EQ(image.GetByteSize(), 64);
  EXPECT_TRUE(image.IsCreated());
}

TEST(Image, ReleaseEmptiesEverything)
{
  CImageBase image;
  image.Create(5, 3, ImageFormat_BGRA, ImageFlag_Mipmapped | ImageFlag_Premultiplied);
  image.m_iFullWidth = image.m_iFullHeight = 20;
  image.m_iFullTextureWidth = image.m_iFullTextureHeight = 20;
  image.SetName("data/a.png");
  CCounterDelta delta;
  image.Release();
  EXPECT_EQ(delta.Count(), -1);
  EXPECT_FALSE(image.HasPixels());
  EXPECT_EQ(image.m_iWidth + image.m_iHeight + image.m_iTextureWidth + image.m_iTextureHeight, 0);
  EXPECT_EQ(image.m_iFullWidth + image.m_iFullHeight + image.m_iFullTextureWidth + image.m_iFullTextureHeight, 0);
  EXPECT_EQ(image.m_uFlags, 0u);
  EXPECT_EQ(image.m_uFormat, 0);
  EXPECT_EQ(image.m_szName[0], 0);
}

TEST(Image, WrapBorrowsWithoutCounting)
{
  // Sized for the rounded 8 x 4 texture at 4 bytes per texel, not for the visible 5 x 3, since
  // Wrap treats the buffer as a whole texture of 128 bytes.
  std::vector<uint8_t> pixels(8 * 4 * 4, 0x7F);
  CCounterDelta delta;
  {
    CImageBase image;
    image.Wrap(pixels.data(), 5, 3, ImageFormat_BGRA, 0x40000000);
    EXPECT_EQ(image.m_Pixels.Data(), pixels.data());
    EXPECT_EQ(image.m_Pixels.Size(), 128);
    EXPECT_FALSE(image.m_Pixels.IsOwned());
    EXPECT_EQ(image.m_uFlags, static_cast<uint32_t>(ImageFlag_Created | ImageFlag_Dirty));
    // The caller's padding is theirs: Wrap does not clear it.
    EXPECT_EQ(image.GetPixel(7, 3), 0x7F7F7F7Fu);
    image.Fill(0x01020304);
    EXPECT_EQ(delta.Count(), 0);
    EXPECT_EQ(delta.Bytes(), 0);

    CImageBase empty;
    // A null buffer is accepted: the image is created with its sizes but has no pixels.
    empty.Wrap(nullptr, 5, 3, ImageFormat_8Bit, 0);
    EXPECT_TRUE(empty.IsCreated());
    EXPECT_FALSE(empty.HasPixels());
  }
  // Read after the image is destroyed, so the borrowed memory must still be there and hold what
  // Fill wrote. The first byte is blue, the low byte 0x04 of the colour.
  EXPECT_EQ(pixels[0], 0x04);
  EXPECT_EQ(delta.Count(), 0);
}

// Makes TakeOver public, so that the test can call it on two images directly.
class CTakingImage : public CImageBase
{
public:
  using CImageBase::TakeOver;
};

TEST(Image, TakeOverMovesEveryFieldAndTheStore)
{
  CTakingImage from;
  from.Create(5, 3, ImageFormat_24Bit, ImageFlag_Premultiplied);
  from.m_iFullWidth = 10;
  from.SetName("moved");
  uint8_t* store = from.m_Pixels.Data();
  CTakingImage to;
  to.Create(2, 2, ImageFormat_8Bit, 0);
  // Both images hold a store at this point. Taking over frees the target's old one, giving -1,
  // while the moved store stays counted once; releasing the target then gives -2.
  CCounterDelta delta;
  to.TakeOver(from);
  EXPECT_EQ(delta.Count(), -1) << "the replaced store is freed";
  EXPECT_EQ(to.m_Pixels.Data(), store);
  EXPECT_EQ(to.m_iWidth, 5);
  EXPECT_EQ(to.m_iTextureWidth, 8);
  EXPECT_EQ(to.m_iFullWidth, 10);
  EXPECT_EQ(to.m_uFormat, ImageFormat_24Bit);
  EXPECT_EQ(to.m_uFlags, static_cast<uint32_t>(ImageFlag_Created | ImageFlag_Dirty | ImageFlag_Premultiplied));
  EXPECT_STREQ(to.GetName(), "moved");
  // The source must end up empty, since a pointer left behind would give two images the same
  // store.
  EXPECT_FALSE(from.HasPixels());
  EXPECT_EQ(from.m_iWidth + from.m_iTextureWidth + from.m_iFullWidth, 0);
  EXPECT_EQ(from.m_uFlags, 0u);
  EXPECT_EQ(from.m_szName[0], 0);
  to.Release();
  EXPECT_EQ(delta.Count(), -2);
}

// A copy gets its own store with the same bytes, sizes, format and name, but not all flags:
// Premultiplied is carried over, while the Wrap flag and the load option are not.
TEST(Image, CopyFromMakesAnExactCopy)
{
  CImageBase source;
  source.Create(5, 3, ImageFormat_GreyAlpha8, ImageFlag_Premultiplied | ImageFlag_Wrap | 0x40000000);
  source.Fill(0x80C00000);
  source.SetName("data/source.png");

  CImageBase copy;
  CCounterDelta delta;
  copy.CopyFrom(source);
  EXPECT_EQ(delta.Count(), 1);
  EXPECT_EQ(copy.m_iWidth, 5);
  EXPECT_EQ(copy.m_iTextureWidth, 8);
  EXPECT_EQ(copy.m_uFormat, ImageFormat_GreyAlpha8);
  EXPECT_EQ(copy.m_uFlags, static_cast<uint32_t>(ImageFlag_Created | ImageFlag_Dirty | ImageFlag_Premultiplied));
  EXPECT_STREQ(copy.GetName(), "data/source.png");
  ASSERT_EQ(copy.m_Pixels.Size(), source.m_Pixels.Size());
  EXPECT_EQ(memcmp(copy.m_Pixels.Data(), source.m_Pixels.Data(), 64), 0);

  // A source kept in a larger store copies only what this store holds.
  CImageBase kept;
  kept.Create(16, 16, ImageFormat_BGRA, 0);
  kept.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepStore);
  kept.Fill(0x11111111);
  CImageBase small;
  // The source's store is still 1024 bytes from its 16 x 16 start, but its 4 x 4 image needs 64,
  // and that is what the copy allocates.
  small.CopyFrom(kept);
  EXPECT_EQ(small.m_Pixels.Size(), 64);
  EXPECT_EQ(small.GetPixel(3, 3), 0x11111111u);

  // Without pixels nothing changes; not created releases.
  CImageBase target;
  target.Create(4, 4, ImageFormat_BGRA, 0);
  CImageBase renderTarget;
  renderTarget.Create(8, 8, ImageFormat_8Bit, ImageFlag_RenderTarget);
  target.CopyFrom(renderTarget);
  EXPECT_EQ(target.m_iWidth, 4);
  EXPECT_TRUE(target.HasPixels());
  CImageBase empty;
  target.CopyFrom(empty);
  EXPECT_FALSE(target.IsCreated());
  EXPECT_FALSE(target.HasPixels());

  // Copying an image onto itself must not release it first, or the name and pixels would be gone
  // before they are read.
  copy.CopyFrom(copy);
  EXPECT_STREQ(copy.GetName(), "data/source.png");
}

// Checks the bytes Fill writes for each format. The 8-bit formats store a weighted luminance, so
// pure blue gives 63 and not the plain average 85, while grey-alpha takes its grey from red, and
// 16:16 puts each value in the high byte of its pair.
TEST(Image, FillConvertsTheColour)
{
  struct
  {
    const char* m_szName;
    int m_iFormat;
    Color32 m_uColour;
    std::vector<uint8_t> m_Texel;
  } rows[] = {
    {"BGRA", 0, 0x11223344, {0x44, 0x33, 0x22, 0x11}},
    {"8-bit luminance", 1, 0xFF0000FF, {63}},
    {"grey-alpha", 2, 0x80C01020, {0xC0, 0x80}},
    {"grey-alpha 16:16", 3, 0x80FFFFFF, {0x00, 0xFF, 0x00, 0x80}},
    {"24-bit", 4, 0x00302010, {0x10, 0x20, 0x30}},
    {"table pixels", 5, 0xFF808080, {128}},
  };
  for (const auto& row : rows)
  {
    CImageBase image;
    image.Create(3, 3, row.m_iFormat, 0);
    image.Fill(row.m_uColour);
    size_t bytes = row.m_Texel.size();
    // Counts the texture and not the visible image: a 3 x 3 image has 16 texels here, and Fill
    // must write the padding as well.
    int texels = image.m_iTextureWidth * image.m_iTextureHeight;
    for (int i = 0; i < texels; ++i)
      ASSERT_EQ(memcmp(image.m_Pixels.Data() + i * bytes, row.m_Texel.data(), bytes), 0) << row.m_szName << " texel " << i;
  }

  // The table after the pixels and the stores of other formats stay.
  CImageBase table;
  table.Create(4, 4, ImageFormat_8BitTable, 0);
  // The store is 16 pixel bytes followed by a table of 1024, so the checks at 15, 16 and 16 + 1023
  // cover the last pixel and both ends of the table.
  memset(table.m_Pixels.Data(), 0xAB, static_cast<size_t>(table.m_Pixels.Size()));
  table.Fill(0);
  EXPECT_EQ(table.m_Pixels.Data()[15], 0);
  EXPECT_EQ(table.m_Pixels.Data()[16], 0xAB);
  EXPECT_EQ(table.m_Pixels.Data()[16 + 1023], 0xAB);

  CImageBase compressed;
  compressed.Create(8, 8, ImageFormat_BC3, 0);
  memset(compressed.m_Pixels.Data(), 0xAB, static_cast<size_t>(compressed.m_Pixels.Size()));
  // Clears the dirty flag set by Create, so the last check shows that Fill marks the image dirty
  // even when it leaves the compressed blocks untouched.
  compressed.Upload();
  compressed.Fill(0);
  EXPECT_EQ(compressed.m_Pixels.Data()[0], 0xAB);
  EXPECT_TRUE(compressed.m_uFlags & ImageFlag_Dirty);
}

TEST(Image, GetPixelReadsTheFormatsItHandles)
{
  struct
  {
    const char* m_szName;
    int m_iFormat;
    std::vector<uint8_t> m_Texel;
    Color32 m_uExpected;
    int m_iAsserts;
  } rows[] = {
    {"BGRA", 0, {0x44, 0x33, 0x22, 0x11}, 0x11223344, 0},
    {"8-bit is alpha", 1, {0x4D}, 0x4D000000, 0},
    {"grey-alpha", 2, {0x4D, 0x80}, 0x804D4D4D, 0},
    {"24-bit is opaque", 4, {0x10, 0x20, 0x30}, 0xFF302010, 0},
    {"16:16 is refused", 3, {1, 2, 3, 4}, 0, 1},
    {"table is refused", 5, {7}, 0, 1},
    {"BC1 is refused", 10, {}, 0, 1},
  };
  for (const auto& row : rows)
  {
    CImageBase image;
    image.Create(4, 4, row.m_iFormat, 0);
    if (!row.m_Texel.empty())
      memcpy(image.m_Pixels.Data() + (4 + 2) * row.m_Texel.size(), row.m_Texel.data(), row.m_Texel.size());
    // A value no row expects, so a refused read must really return 0 and not merely leave the
    // variable alone.
    Color32 pixel = 0xDEADBEEF;
    EXPECT_EQ(CountAsserts("Vantro/Image.cpp:", [&] { pixel = image.GetPixel(2, 1); }), row.m_iAsserts) << row.m_szName;
    EXPECT_EQ(pixel, row.m_uExpected) << row.m_szName;
  }

  // Outside the texture, or without a store: 0 with an assertion, no read.
  CImageBase image;
  image.Create(5, 3, ImageFormat_BGRA, 0);
  image.Fill(0xFFFFFFFF);
  // The bounds are those of the 8 x 4 texture, not of the 5 x 3 image, so padding can be read and
  // 8 and 4 are the first bad coordinates. The first element has to name std::pair, because a list
  // of bare braces gives the compiler no type to deduce.
  for (const std::pair<int, int>& at : {std::pair{8, 0}, {0, 4}, {-1, 0}, {0, -1}})
  {
    Color32 pixel = 1;
    EXPECT_EQ(CountAsserts("Vantro/Image.cpp:", [&] { pixel = image.GetPixel(at.first, at.second); }), 1)
      << at.first << ", " << at.second;
    EXPECT_EQ(pixel, 0u);
  }
  CImageBase renderTarget;
  renderTarget.Create(4, 4, ImageFormat_BGRA, ImageFlag_RenderTarget);
  Color32 pixel = 1;
  EXPECT_EQ(CountAsserts("Vantro/Image.cpp:", [&] { pixel = renderTarget.GetPixel(0, 0); }), 1);
  EXPECT_EQ(pixel, 0u);
}

// Checks both scans and their tolerances: alpha 253 still counts as opaque and 252 does not, and a
// channel may differ from red by 2 but not by 3. The mark sits on the last visible pixel, so a
// scan that ends too early misses it.
TEST(Image, TranslucencyAndColourLookOnlyInsideTheVisibleImage)
{
  struct
  {
    const char* m_szName;
    int m_iFormat;
    Color32 m_uFill;
    Color32 m_uMark; // drawn at (4, 2), the last visible pixel
    bool m_bTranslucent, m_bColour;
  } rows[] = {
    {"opaque grey BGRA", 0, 0xFFFFFFFF, 0xFD808080, false, false},
    {"alpha 252", 0, 0xFFFFFFFF, 0xFC808080, true, false},
    {"green off red by 3", 0, 0xFF808080, 0xFF808380, false, true},
    {"blue off red by 2", 0, 0xFF808080, 0xFF808082, false, false},
    {"grey-alpha", 2, 0xFFFFFFFF, 0x10FFFFFF, true, false},
    {"24-bit", 4, 0xFF808080, 0xFF108080, false, true},
    {"8-bit", 1, 0x00000000, 0x00000000, false, false},
  };
  for (const auto& row : rows)
  {
    CImageBase image;
    image.Create(5, 3, row.m_iFormat, 0);
    image.Fill(row.m_uFill);
    // Padding never counts.
    CImageBase::BlitClipped(image, nullptr, {0, 0}, {}, {1, 1}, DrawMode_Copy, row.m_uFill, 1.0f);
    // Paints the three padding columns of the 8 x 4 texture transparent red. If a scan strayed
    // into them, the rows expecting false would report translucency or colour.
    image.Blit(nullptr, {5, 0}, {}, {3, 4}, DrawMode_Copy, 0x00FF0000, 1.0f);
    image.Blit(nullptr, {4, 2}, {}, {1, 1}, DrawMode_Copy, row.m_uMark, 1.0f);
    EXPECT_EQ(image.HasTranslucency(), row.m_bTranslucent) << row.m_szName;
    EXPECT_EQ(image.HasColour(), row.m_bColour) << row.m_szName;
  }

  CImageBase wide;
  wide.Create(4, 4, ImageFormat_GreyAlpha16, 0);
  EXPECT_FALSE(wide.HasTranslucency());
  CImageBase compressed;
  compressed.Create(4, 4, ImageFormat_BC1, 0);
  // The fatal errors print before they throw, so the output is captured around both calls and then
  // checked for the source file.
  testing::internal::CaptureStdout();
  EXPECT_THROW(wide.HasColour(), CFatalErrorUnwind);
  EXPECT_THROW(compressed.HasTranslucency(), CFatalErrorUnwind);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Vantro/Image.cpp:"), std::string::npos) << out;
}

// An image without a name returns its own address as text, cut to the low 32 bits and padded to 8
// digits, which with the 0x prefix always makes 10 characters.
TEST(Image, UnnamedImagesAreNamedAfterTheirAddress)
{
  CImageBase image;
  char expected[32];
  snprintf(expected, sizeof(expected), "0x%.8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&image)));
  EXPECT_STREQ(image.GetName(), expected);
  EXPECT_EQ(strlen(image.GetName()), 10u);

  std::string longName(300, 'n');
  // Names longer than 255 characters are cut, and setting null makes the image unnamed again.
  image.SetName(longName.c_str());
  EXPECT_EQ(std::string(image.GetName()), std::string(255, 'n'));
  image.SetName(nullptr);
  EXPECT_STREQ(image.GetName(), expected);
}

TEST(Image, UnnamedNamesOfTwoThreadsDoNotOverwriteEachOther)
{
  CImageBase images[2];
  std::string seen[2];
  std::string expected[2];
  for (int i = 0; i < 2; ++i)
  {
    char text[32];
    // Built here without GetName, so the expected text cannot be affected by the buffer under
    // test.
    snprintf(text, sizeof(text), "0x%.8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&images[i])));
    expected[i] = text;
  }
  // Both threads hold their text while the other one asks for its own.
  std::latch bothAsked(2);
  auto ask = [&](int i) {
    const char* name = images[i].GetName();
    // Neither thread goes on to copy its text until both have called GetName. With one buffer
    // shared between threads the later call would overwrite the earlier text, and one comparison
    // would fail.
    bothAsked.arrive_and_wait();
    // Copied while the asking thread is still running, so the pointer need not outlive that
    // thread. Each thread writes its own element, which is read only after both joins.
    seen[i] = name;
  };
  std::thread a(ask, 0);
  std::thread b(ask, 1);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], expected[0]);
  EXPECT_EQ(seen[1], expected[1]);
}
} // namespace
