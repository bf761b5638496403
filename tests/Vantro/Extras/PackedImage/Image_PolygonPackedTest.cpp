// Packed images: the ".psm" bytes, the one-quad form and loading through
// the processed file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../ArtistPng.h"
#include "PolygonPackedTestUtil.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/ValueText.h"

namespace
{
// Tests the packed image from the bytes of its file up to a drawn picture. The earlier tests make
// an image in memory with MakePacked, encode it and check the layout, the way back, the refusal of
// damaged bytes and the dropping of mip levels. The later ones save a picture under "data/", call
// Load and look at the file it leaves under "processed/". What Load did is judged from captured
// log lines, modified times and the strip's vertices. Tests change global loading switches freely,
// because the fixture's settings member puts them back when the fixture is destroyed.
class PolygonPacked : public testing::Test
{
protected:
  // A failed ASSERT in SetUp makes gtest skip the test body, so the tests below can rely on a
  // running renderer.
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }

  CTestWorkingDir m_Cwd;
  // Its constructor records the global switches before SetUp and the test body run, and its
  // destructor restores them, even when an ASSERT leaves the test early.
  CPackedSettings m_Settings;
};

// Reads in the machine's own byte order and does not check the range: offset + 4 must not exceed
// the size, so callers assert the length first. The memcpy matters because the strip record starts
// after compressed data of any length and may be unaligned.
int32_t Int32At(const std::string& bytes, size_t offset)
{
  int32_t value;
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

float FloatAt(const std::string& bytes, size_t offset)
{
  float value;
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Overwrites four bytes in place and does not grow the string, so the four bytes at the offset
// must already exist.
void PutInt32(std::string& bytes, size_t offset, int32_t value) { memcpy(bytes.data() + offset, &value, 4); }

// Copies the whole pixel store, lower mip levels included, so two stores can be compared with one
// EXPECT_EQ.
std::string Store(const CImageBase& image)
{
  return std::string(reinterpret_cast<const char*>(image.m_Pixels.Data()), static_cast<size_t>(image.m_Pixels.Size()));
}

// A packed image with a recognisable store, sizes, bounds and a quad strip.
void MakePacked(CImage_PolygonPacked& image, int width, int height, int format, uint32_t flags)
{
  image.Create(width, height, format, flags);
  // The cast keeps the low byte: 5, 18, 31 and so on. As 13 is odd, 256 neighbouring bytes all
  // differ before the pattern repeats, so misplaced bytes are likely to show.
  for (int i = 0; i < image.m_Pixels.Size(); ++i)
    image.m_Pixels.Data()[i] = static_cast<uint8_t>(i * 13 + 5);
  // Twice the picture's size, so a reader that mixes up the two pairs of sizes is caught: a 10 x 6
  // image gets 20 x 12 here.
  image.m_iFullSizeWidth = image.m_iCurrentWidth = 2 * width;
  image.m_iFullSizeHeight = image.m_iCurrentHeight = 2 * height;
  image.m_Bounds = {1.5f, 2.5f, 7.25f, 9.75f};
  image.m_Strip.BuildQuad(1, 2, 7, 9, 0, 0, 0.5f, 0.75f);
}

bool SameVertices(const std::vector<CVertex_VT>& a, const std::vector<CVertex_VT>& b)
{
  // Compares bit by bit without tolerance, which suits values that are stored and read back. The
  // empty test comes first because data() of an empty vector may be null, which memcmp must not be
  // given.
  return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(CVertex_VT)) == 0);
}

std::string FileBytes(const CImage_PolygonPacked& image)
{
  CByteArray bytes;
  // EXPECT instead of ASSERT, because a failing ASSERT returns without a value and does not
  // compile in a function that returns a string.
  EXPECT_TRUE(image.EncodePsm(bytes));
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
}
} // namespace

TEST_F(PolygonPacked, WrittenFilesHaveTheLayout)
{
  CImage_PolygonPacked image;
  MakePacked(image, 10, 6, ImageFormat_BGRA, ImageFlag_Grey);
  std::filesystem::create_directories("processed");
  ASSERT_TRUE(image.WritePsm("processed/layout.psm"));
  const std::string file = CTestWorkingDir::Get("processed/layout.psm");
  // The fixed header takes 60 bytes, and the readers below do not check their offsets, so a
  // shorter file has to stop the test here.
  ASSERT_GT(file.size(), 60u);

  EXPECT_EQ(file.substr(0, 4), std::string("\x0b\x6d\x69\x73", 4));
  EXPECT_EQ(Int32At(file, 4), 10);
  EXPECT_EQ(Int32At(file, 8), 6);
  EXPECT_EQ(Int32At(file, 12), image.m_iTextureWidth);
  EXPECT_EQ(Int32At(file, 16), image.m_iTextureHeight);
  // The explicit length 4 is needed: without it the string would end at its first zero byte and be
  // empty.
  EXPECT_EQ(file.substr(20, 4), std::string("\x00\x00\x00\x00", 4)); // format 0, reserved 0
  EXPECT_EQ(Int32At(file, 24), 1);
  EXPECT_EQ(Int32At(file, 28), image.m_Pixels.Size());
  // The image's 10 x 6 is doubled by MakePacked. The header has this one pair for both the full
  // and the current size.
  EXPECT_EQ(Int32At(file, 32), 20);
  EXPECT_EQ(Int32At(file, 36), 12);
  EXPECT_EQ(FloatAt(file, 40), 1.5f);
  EXPECT_EQ(FloatAt(file, 44), 2.5f);
  EXPECT_EQ(FloatAt(file, 48), 7.25f);
  EXPECT_EQ(FloatAt(file, 52), 9.75f);

  // Length of the compressed pixels that start at byte 60. It also fixes where the strip record
  // begins, so everything after it depends on this value being right.
  const int32_t n = Int32At(file, 56);
  ASSERT_GT(n, 0);
  // Compressing the same store again must give the same bytes, which ties the file to
  // CompressToByteArray and its settings, not just to data that can be unpacked.
  CByteArray deflated;
  CompressToByteArray(deflated, image.m_Pixels.Data(), image.m_Pixels.Size());
  EXPECT_EQ(file.substr(60, static_cast<size_t>(n)), std::string(reinterpret_cast<const char*>(deflated.Data()), deflated.Size()));

  // The strip record: kind 2, four indices, four vertices, nothing after.
  const size_t record = 60 + static_cast<size_t>(n);
  // Three counts of 4 bytes, four indices of 2 and four vertices of 20 make 12 + 8 + 80 = 100
  // bytes after the pixels. The exact match also shows that nothing follows, and keeps the reads
  // below inside the file.
  ASSERT_EQ(file.size(), record + 12 + 4 * 2 + 4 * 20);
  EXPECT_EQ(Int32At(file, record), 2);
  EXPECT_EQ(Int32At(file, record + 4), 4);
  EXPECT_EQ(Int32At(file, record + 8), 4);
  // The indices 0, 1, 2, 3 as 16-bit values with the low byte first.
  EXPECT_EQ(file.substr(record + 12, 8), std::string("\x00\x00\x01\x00\x02\x00\x03\x00", 8));
  // The vertices start 12 + 8 = 20 bytes into the record and the fourth lies 3 * 20 further on.
  // Its x comes first, and v follows x, y, z and u at byte 16. The values 7 and 0.75 are the right
  // edge and last coordinate given to BuildQuad.
  EXPECT_EQ(FloatAt(file, record + 20 + 3 * 20), 7.0f); // last vertex x
  EXPECT_EQ(FloatAt(file, record + 20 + 3 * 20 + 16), 0.75f); // last vertex v
}

TEST_F(PolygonPacked, ReadingBackRestoresImageAndStrip)
{
  const struct
  {
    int m_iFormat;
    uint32_t m_uImageFlags;
    uint32_t m_uLoadFlags;
    // The result mixes two sources. Grey comes from the file, as that case does not ask for it
    // when loading, while NeverDirty comes from the load flags, as that image was stored with
    // none.
    uint32_t m_uExpectedFlags;
  } cases[] = {
      {ImageFormat_BGRA, ImageFlag_Mipmapped, 0x10200 | ImageFlag_Premultiplied, 0x10200 | ImageFlag_Premultiplied | 0x5},
      {ImageFormat_8Bit, ImageFlag_Grey, ImageFlag_Premultiplied, ImageFlag_Grey | 0x5},
      {ImageFormat_BC3, 0, ImageFlag_NeverDirty, ImageFlag_NeverDirty | 0x1},
  };
  std::filesystem::create_directories("processed");
  for (const auto& c : cases)
  {
    CImage_PolygonPacked image;
    MakePacked(image, 12, 8, c.m_iFormat, c.m_uImageFlags);
    ASSERT_TRUE(image.WritePsm("processed/trip.psm"));

    CImage_PolygonPacked read;
    ASSERT_TRUE(read.ReadPsm("processed/trip.psm", c.m_uLoadFlags)) << c.m_iFormat;
    EXPECT_EQ(read.m_iWidth, 12);
    EXPECT_EQ(read.m_iHeight, 8);
    EXPECT_EQ(read.m_iTextureWidth, image.m_iTextureWidth);
    EXPECT_EQ(read.m_iTextureHeight, image.m_iTextureHeight);
    EXPECT_EQ(read.m_uFormat, c.m_iFormat);
    EXPECT_EQ(read.m_uFlags, c.m_uExpectedFlags) << c.m_iFormat;
    EXPECT_EQ(Store(read), Store(image));
    EXPECT_EQ(read.m_iFullSizeWidth, 24);
    // The current size has no field of its own in the file, so the reader has to set it from the
    // full size: 2 * 8 = 16.
    EXPECT_EQ(read.m_iCurrentHeight, 16);
    EXPECT_EQ(read.m_Bounds.m_fRight, 7.25f);
    // Reading directly names the image after the file itself. Load instead gives it the name it
    // was asked for, as the later tests check.
    EXPECT_STREQ(read.GetName(), "processed/trip.psm");
    EXPECT_EQ(read.m_Strip.ReadBackIndices(), (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_TRUE(SameVertices(read.m_Strip.ReadBackVertices(), image.m_Strip.ReadBackVertices()));
  }

  // The reserved bytes are not read.
  CImage_PolygonPacked image;
  MakePacked(image, 12, 8, ImageFormat_BGRA, 0);
  std::string file = FileBytes(image);
  // Bytes 22 and 23 follow the format. Values other than zero there must not make the file fail.
  file[22] = '\x7f';
  file[23] = '\x01';
  CImage_PolygonPacked read;
  std::string reason;
  EXPECT_TRUE(read.DecodePsm(reinterpret_cast<const uint8_t*>(file.data()), static_cast<int>(file.size()), 0, reason)) << reason;
}

TEST_F(PolygonPacked, MalformedFilesAreRefusedQuietly)
{
  CImage_PolygonPacked image;
  MakePacked(image, 12, 8, ImageFormat_BGRA, 0);
  // One good file serves as the base of all the damage below. The offsets into its strip record
  // are worked out from its own compressed length, not fixed numbers.
  const std::string good = FileBytes(image);
  const int32_t n = Int32At(good, 56);
  const size_t record = 60 + static_cast<size_t>(n);

  struct CCase
  {
    const char* m_sName;
    size_t m_iOffset; // where the value goes, or the length to cut to with m_bCut
    // Written as four bytes over the field at the offset, and ignored when the case cuts the file.
    int32_t m_iValue;
    bool m_bCut;
  };
  // Most cases break one field and leave the rest valid, so a single check has to catch them. A
  // vertex count of 5, for example, asks for 12 + 8 + 100 = 120 bytes where the record has 100.
  // The huge index count would overflow a 32-bit byte count once multiplied by two, so it has to
  // be refused before such a product is trusted.
  const CCase cases[] = {
      {"shorter than the header", 55, 0, true},
      {"header only", 56, 0, true},
      {"magic", 0, 0x73696D0C, false},
      {"pixel bytes zero", 28, 0, false},
      {"pixel bytes beyond the texture", 28, 0x7FFFFFF0, false},
      {"compressed length one", 56, 1, false},
      {"width beyond the texture", 4, 1000, false},
      {"compressed length zero", 56, 0, false},
      {"compressed length negative", 56, -5, false},
      {"compressed length past the end", 56, 0x7FFFFFFF, false},
      {"strip record missing", record, 0, true},
      {"strip record cut", record + 8, 0, true},
      {"strip of another kind", record, 3, false},
      {"index count past the end", record + 4, 1000, false},
      {"index count huge", record + 4, 0x7FFFFFFF, false},
      {"index count negative", record + 4, -1, false},
      {"vertex count past the end", record + 8, 5, false},
      {"vertex count negative", record + 8, -4, false},
      {"vertices cut", good.size() - 1, 0, true},
  };
  for (const CCase& c : cases)
  {
    // A fresh copy for each case, so that damage does not add up from one case to the next.
    std::string file = good;
    if (c.m_bCut)
      file.resize(c.m_iOffset);
    else
      PutInt32(file, c.m_iOffset, c.m_iValue);
    CImage_PolygonPacked read;
    std::string reason;
    EXPECT_FALSE(read.DecodePsm(reinterpret_cast<const uint8_t*>(file.data()), static_cast<int>(file.size()), 0, reason))
        << c.m_sName;
    EXPECT_FALSE(reason.empty()) << c.m_sName;

    // Through the file: quiet, and the image left empty.
    CTestWorkingDir::Put("processed/bad.psm", file);
    // gtest allows one stdout capture at a time, so each capture must be collected before the next
    // begins. The checks in between are therefore EXPECTs, which do not leave the loop early.
    testing::internal::CaptureStdout();
    // The quiet flag turns a refused file into a plain false without a log line. Without the flag
    // the same failure throws, as the next test shows.
    EXPECT_FALSE(read.ReadPsm("processed/bad.psm", ImageFlag_LoadQuiet | 0x10200)) << c.m_sName;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.m_sName;
    EXPECT_FALSE(read.IsCreated()) << c.m_sName;
    EXPECT_FALSE(read.HasPixels()) << c.m_sName;
  }

  // An index past the strip's vertices would draw outside its buffer.
  std::string file = good;
  // Low byte of the fourth index, at 3 * 2 = 6 bytes into the index list. With four vertices the
  // valid indices are 0 to 3, so 4 is the first bad one.
  file[record + 12 + 6] = 4;
  CImage_PolygonPacked read;
  std::string reason;
  EXPECT_FALSE(read.DecodePsm(reinterpret_cast<const uint8_t*>(file.data()), static_cast<int>(file.size()), 0, reason));

  // No cut of a good file reads.
  for (size_t length = 0; length < good.size(); length += (length < record ? 7 : 1))
  {
    // The cut length grows by 7 through the header and pixels, then by 1 from the first tried
    // length at or past the strip record, where the counts make every byte matter. The full length
    // is left out because it is the one that reads.
    CImage_PolygonPacked cut;
    std::vector<uint16_t> indices;
    std::vector<CVertex_VT> vertices;
    EXPECT_FALSE(cut.DecodePsmData(reinterpret_cast<const uint8_t*>(good.data()), static_cast<int>(length), 0, indices, vertices,
                                   reason))
        << length;
  }
}

TEST_F(PolygonPacked, ABadFileIsFatalUnlessQuiet)
{
  // The text has 67 bytes, more than the header needs, so it is refused for what it holds and not
  // for being short.
  CTestWorkingDir::Put("processed/bad.psm", "not a packed image, but long enough to hold a header of sixty bytes");
  CImage_PolygonPacked read;
  testing::internal::CaptureStdout();
  EXPECT_THROW(read.ReadPsm("processed/bad.psm", 0x10200), CFatalErrorUnwind);
  // At least one, not exactly one, since the fatal message may be printed more than once.
  EXPECT_GE(CountOccurrences(testing::internal::GetCapturedStdout(), "Could not open processed/bad.psm"), 1);
}

TEST_F(PolygonPacked, MipSkipDropsTopLevelsButNeverTheLast)
{
  struct CCase
  {
    const char* m_sName;
    int m_iWidth;
    int m_iHeight;
    uint32_t m_uFlags;
    int m_iSkip;
    // How many levels must really go. It is less than the skip when the chain is too short: a skip
    // of 9 on four levels drops 3, and an image with one level loses none.
    int m_iDropped;
  };
  // 62 x 50 has a 64 x 52 texture: levels 64x52, 32x26, 16x13, 8x6.
  const CCase cases[] = {
      {"one of four", 62, 50, ImageFlag_Mipmapped, 1, 1},
      {"beyond the levels", 62, 50, ImageFlag_Mipmapped, 9, 3},
      {"one level", 8, 8, ImageFlag_Mipmapped, 2, 0},
      {"no mip levels", 62, 50, 0, 2, 0},
      {"no skip", 62, 50, ImageFlag_Mipmapped, 0, 0},
  };
  std::filesystem::create_directories("processed");
  for (const CCase& c : cases)
  {
    CImage_PolygonPacked image;
    MakePacked(image, c.m_iWidth, c.m_iHeight, ImageFormat_BGRA, c.m_uFlags);
    ASSERT_TRUE(image.WritePsm("processed/mip.psm"));
    CMipLevel levels[kImageMaxMipLevels];
    // The level layout of the unreduced image gives the expected texture sizes and the byte offset
    // where the kept levels begin.
    image.GetMipLayout(levels, 32, 1);

    SetTextureMipSkip(c.m_iSkip);
    CImage_PolygonPacked read;
    ASSERT_TRUE(read.ReadPsm("processed/mip.psm", c.m_uFlags)) << c.m_sName;
    const int s = c.m_iDropped;
    // Whole division rounds down: with three levels dropped, 62 x 50 becomes 7 x 6, while the
    // texture comes from the level table as 8 x 6.
    EXPECT_EQ(read.m_iWidth, c.m_iWidth / (1 << s)) << c.m_sName;
    EXPECT_EQ(read.m_iHeight, c.m_iHeight / (1 << s)) << c.m_sName;
    EXPECT_EQ(read.m_iTextureWidth, levels[s].m_iWidth) << c.m_sName;
    EXPECT_EQ(read.m_iTextureHeight, levels[s].m_iHeight) << c.m_sName;
    // The kept pixels are the tail of the stored chain, byte for byte. Nothing is scaled again.
    EXPECT_EQ(Store(read), Store(image).substr(static_cast<size_t>(levels[s].m_iOffset))) << c.m_sName;
    // These two record the size before the drop and stay 0 when nothing was dropped. They are
    // separate from the full size checked below, which is set either way.
    EXPECT_EQ(read.m_iFullWidth, s ? c.m_iWidth : 0) << c.m_sName;
    EXPECT_EQ(read.m_iFullTextureWidth, s ? image.m_iTextureWidth : 0) << c.m_sName;
    EXPECT_EQ(read.m_iFullSizeWidth, 2 * c.m_iWidth) << c.m_sName;
    EXPECT_EQ(read.m_iFullSizeHeight, 2 * c.m_iHeight) << c.m_sName;
    // The current size shrinks with the dropped levels and the full size does not: 2 * 62 = 124
    // becomes 124 >> 3 = 15 after three.
    EXPECT_EQ(read.m_iCurrentWidth, (2 * c.m_iWidth) >> s) << c.m_sName;
    EXPECT_EQ(read.m_iCurrentHeight, (2 * c.m_iHeight) >> s) << c.m_sName;
    // Bounds grow by the same factor by which the image shrank: 1.5 * 8 = 12 after three levels.
    // Multiplying by a power of two is exact here, so EXPECT_EQ on floats is fine.
    EXPECT_EQ(read.m_Bounds.m_fLeft, 1.5f * static_cast<float>(1 << s)) << c.m_sName;
    EXPECT_EQ(read.m_Bounds.m_fBottom, 9.75f * static_cast<float>(1 << s)) << c.m_sName;
    // The strip's texture coordinates stay as stored.
    EXPECT_TRUE(SameVertices(read.m_Strip.ReadBackVertices(), image.m_Strip.ReadBackVertices())) << c.m_sName;
    // The level layout now starts at the kept level.
    EXPECT_EQ(read.GetByteSize(true), read.m_Pixels.Size()) << c.m_sName;
  }
}

TEST_F(PolygonPacked, BuildQuadTrimsToTheOpaqueRectangle)
{
  struct CCase
  {
    const char* m_sName;
    int m_iWidth;
    int m_iHeight;
    std::vector<CTestRect> m_lRects;
    bool m_bResult;
    // Expected opaque rectangle in source pixels, right and bottom excluded. Two rectangles give
    // their union: 2,1 to 5,3 and 4,4 to 7,6 make 2,1 to 7,6. With nothing opaque it collapses
    // onto the bottom right corner.
    CIntRect m_Quad;
    int m_iImageWidth;
    int m_iImageHeight;
  };
  const CCase cases[] = {
      {"whole picture", 8, 6, {{0, 0, 8, 6, 0xFF112233}}, true, {0, 0, 8, 6}, 8, 6},
      {"trimmed", 11, 9, {{2, 1, 5, 3, 0xFF00FF00}, {4, 4, 7, 6, 0x80FF0000}}, true, {2, 1, 7, 6}, 5, 5},
      {"nearly transparent counts as nothing", 6, 6, {{1, 1, 5, 5, 0x02FFFFFF}}, false, {6, 6, 6, 6}, 1, 1},
      {"fully transparent", 7, 5, {}, false, {7, 5, 7, 5}, 1, 1},
  };
  for (const CCase& c : cases)
  {
    CImage_PolygonPacked image;
    MakePicture(image, c.m_iWidth, c.m_iHeight, c.m_lRects, ImageFlag_Mipmapped);
    CImageBase source;
    // BuildQuad trims the image in place, so the untouched picture is copied first to compare
    // against.
    source.CopyFrom(image);
    EXPECT_EQ(image.BuildQuad(), c.m_bResult) << c.m_sName;
    EXPECT_EQ(image.m_iWidth, c.m_iImageWidth) << c.m_sName;
    EXPECT_EQ(image.m_iHeight, c.m_iImageHeight) << c.m_sName;
    EXPECT_TRUE(image.m_uFlags & ImageFlag_Mipmapped) << c.m_sName;
    // The full and current sizes keep the untrimmed picture's size, while the width and height
    // above take the trimmed one.
    EXPECT_EQ(image.m_iFullSizeWidth, c.m_iWidth);
    EXPECT_EQ(image.m_iCurrentHeight, c.m_iHeight);
    // The bounds lie 0.0001 inside the rectangle on each side.
    EXPECT_FLOAT_EQ(image.m_Bounds.m_fLeft, c.m_Quad.left + 0.0001f) << c.m_sName;
    EXPECT_FLOAT_EQ(image.m_Bounds.m_fBottom, c.m_Quad.bottom - 0.0001f) << c.m_sName;

    // The texture can be larger than the picture, so the far edge is not always 1: a 62 wide
    // picture in a 64 wide texture ends at 62 / 64.
    const float u1 = static_cast<float>(image.m_iWidth) / static_cast<float>(image.m_iTextureWidth);
    const float v1 = static_cast<float>(image.m_iHeight) / static_cast<float>(image.m_iTextureHeight);
    const float x0 = static_cast<float>(c.m_Quad.left), y0 = static_cast<float>(c.m_Quad.top);
    const float x1 = static_cast<float>(c.m_Quad.right), y1 = static_cast<float>(c.m_Quad.bottom);
    // The order is top left, top right, bottom left, bottom right. Positions stay in source pixels
    // while the texture coordinates refer to the trimmed texture, which is how drawing puts the
    // piece back where it was.
    const std::vector<CVertex_VT> expected = {{x0, y0, 0, 0, 0}, {x1, y0, 0, u1, 0}, {x0, y1, 0, 0, v1}, {x1, y1, 0, u1, v1}};
    EXPECT_TRUE(SameVertices(image.m_Strip.ReadBackVertices(), expected)) << c.m_sName;
    EXPECT_EQ(image.m_Strip.ReadBackIndices(), (std::vector<uint16_t>{0, 1, 2, 3})) << c.m_sName;

    if (c.m_bResult)
    {
      // The kept pixels are the source's inside the rectangle.
      int wrong = 0;
      for (int y = 0; y < image.m_iHeight; ++y)
        for (int x = 0; x < image.m_iWidth; ++x)
          wrong += image.GetPixel(x, y) != source.GetPixel(x + c.m_Quad.left, y + c.m_Quad.top);
      EXPECT_EQ(wrong, 0) << c.m_sName;
    }
    else
    {
      // An empty picture still keeps a texture of one transparent pixel.
      EXPECT_EQ(image.GetPixel(0, 0), 0u) << c.m_sName;
      // Left exceeds right by twice the inset.
      EXPECT_NEAR(image.m_Bounds.m_fLeft - image.m_Bounds.m_fRight, 0.0002f, 1e-6f) << c.m_sName;
    }
  }
}

TEST_F(PolygonPacked, LoadRebuildsWhenTheTimesDifferAndTrustsEqualTimes)
{
  // With the checks on, Load looks at the source picture and compares its time with the packed
  // file's. With them off it goes by the packed file alone.
  SetFingerprintChecks(true);
  g_Renderer.m_bTexturePacker = false;
  g_Renderer.m_bDeferTextureCompression = false;
  CImageBase picture;
  MakePicture(picture, 16, 12, {{2, 3, 10, 9, 0xFF3060A0}});
  ASSERT_TRUE(SavePicture(picture, "data/art/pic.png"));
  // A fixed time in the past, so later comparisons do not depend on the clock while the test runs.
  SetFileTime("data/art/pic.png", 1500000000);

  // The "processed:" line is the sign of a rebuild: one line means that the packed file was made
  // anew, none that the existing one was used.
  const auto load = [](CImage_PolygonPacked& image, int& processedLines) {
    testing::internal::CaptureStdout();
    image.Load("data/art/pic");
    processedLines = CountOccurrences(testing::internal::GetCapturedStdout(), "processed: processed/art/pic.psm");
  };
  // The first vertex's x is the left edge of the opaque rectangle, which tells which version of
  // the picture was packed: 2 for the first, 5 for the changed one.
  const auto quadLeft = [](CImage_PolygonPacked& image) { return image.m_Strip.ReadBackVertices().at(0).x; };

  CImage_PolygonPacked first;
  int lines = 0;
  load(first, lines);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(GetFileModifiedTime("processed/art/pic.psm"), 1500000000);
  EXPECT_STREQ(first.GetName(), "data/art/pic");
  EXPECT_TRUE(first.m_spTexture != nullptr);
  EXPECT_EQ(first.m_iWidth, 8);
  EXPECT_EQ(first.m_iFullSizeWidth, 16);
  EXPECT_EQ(quadLeft(first), 2.0f);

  // Equal times: the file is used as it is.
  CImage_PolygonPacked second;
  load(second, lines);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(second.m_iWidth, 8);
  EXPECT_STREQ(second.GetName(), "data/art/pic");
  EXPECT_TRUE(second.m_spTexture != nullptr);

  // A changed picture with the same time is not looked at.
  MakePicture(picture, 16, 12, {{5, 3, 10, 9, 0xFF3060A0}});
  ASSERT_TRUE(SavePicture(picture, "data/art/pic.png"));
  // Saving gave the picture a new time. Setting the old one back leaves the content as the sole
  // difference, and Load must not notice it.
  SetFileTime("data/art/pic.png", 1500000000);
  CImage_PolygonPacked third;
  load(third, lines);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(quadLeft(third), 2.0f);

  // Any other time rebuilds, and the file takes the new time.
  for (int64_t time : {1500000001LL, 1499999999LL})
  {
    // One second later and one second earlier both count, so the comparison is for equality and
    // not for a newer source.
    SetFileTime("data/art/pic.png", time);
    CImage_PolygonPacked rebuilt;
    load(rebuilt, lines);
    EXPECT_EQ(lines, 1) << time;
    EXPECT_EQ(quadLeft(rebuilt), 5.0f) << time;
    EXPECT_EQ(rebuilt.m_iWidth, 5) << time;
    EXPECT_EQ(GetFileModifiedTime("processed/art/pic.psm"), time);
  }

  // A damaged file with the right time is rebuilt too.
  CTestWorkingDir::Put("processed/art/pic.psm", "damaged");
  // The time the source got in the loop's last turn, so the times agree and only the unreadable
  // content can cause the rebuild.
  SetFileTime("processed/art/pic.psm", 1499999999);
  CImage_PolygonPacked repaired;
  load(repaired, lines);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(repaired.m_iWidth, 5);
}

TEST_F(PolygonPacked, DeferredCompressionUsesTheUnpackedQuad)
{
  SetFingerprintChecks(true);
  g_Renderer.m_bTexturePacker = false;
  g_Renderer.m_bDeferTextureCompression = true;
  CImageBase picture;
  MakePicture(picture, 16, 12, {{4, 2, 8, 10, 0xFFFFFFFF}});
  ASSERT_TRUE(SavePicture(picture, "data/d.png"));

  CImage_PolygonPacked image;
  testing::internal::CaptureStdout();
  image.Load("data/d");
  const std::string out = testing::internal::GetCapturedStdout();
  // With compression deferred, Load logs the skip and writes no packed file, yet the image below
  // is trimmed and usable: 4 to 8 and 2 to 10 give 4 x 8.
  EXPECT_EQ(CountOccurrences(out, "Skipping: processed/d.psm"), 1);
  EXPECT_EQ(CountOccurrences(out, "processed:"), 0);
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/d.psm"));
  EXPECT_STREQ(image.GetName(), "data/d");
  EXPECT_TRUE(image.m_spTexture != nullptr);
  EXPECT_EQ(image.m_iWidth, 4);
  EXPECT_EQ(image.m_iHeight, 8);
  EXPECT_EQ(image.m_Strip.m_VertexBuffer.m_iCount, 4);
  EXPECT_EQ(image.m_Strip.ReadBackVertices().at(3).y, 10.0f);
}

TEST_F(PolygonPacked, WithoutTheSourcesOnlyTheProcessedFileCounts)
{
  // Made while the sources were there.
  SetFingerprintChecks(true);
  g_Renderer.m_bTexturePacker = false;
  CImageBase picture;
  MakePicture(picture, 8, 8, {{1, 1, 7, 7, 0xFF00FF00}});
  ASSERT_TRUE(SavePicture(picture, "data/s.png"));
  {
    CImage_PolygonPacked image;
    testing::internal::CaptureStdout();
    image.Load("data/s");
    testing::internal::GetCapturedStdout();
  }
  // The picture goes but its packed file stays, so the next load can succeed only through that
  // file.
  std::filesystem::remove("data/s.png");

  SetFingerprintChecks(false);
  CImage_PolygonPacked image;
  image.Load("data/s");
  EXPECT_STREQ(image.GetName(), "data/s");
  EXPECT_EQ(image.m_iWidth, 6);
  EXPECT_TRUE(image.m_spTexture != nullptr);

  testing::internal::CaptureStdout();
  CImage_PolygonPacked missing;
  // Without the checks the packed file is required, and the message names it instead of the
  // source.
  EXPECT_THROW(missing.Load("data/none"), CFatalErrorUnwind);
  EXPECT_GE(CountOccurrences(testing::internal::GetCapturedStdout(), "Could not open processed/none.psm"), 1);

  // With the sources, a missing picture is fatal.
  SetFingerprintChecks(true);
  testing::internal::CaptureStdout();
  // The packed file of this picture still exists, but with the checks on it does not stand in for
  // the missing source.
  EXPECT_THROW(missing.Load("data/s"), CFatalErrorUnwind);
  EXPECT_GE(CountOccurrences(testing::internal::GetCapturedStdout(), "Could not open data/s.png"), 1);
}

namespace
{
// Fails writes with -1 and lets other operations go through at their full length.
int64_t FailWrites(ESysIo io, int64_t, int64_t length) { return io == ESysIo::Write ? -1 : length; }
} // namespace

TEST_F(PolygonPacked, AFailedWriteIsLoggedAndTheImageStillLoads)
{
  SetFingerprintChecks(true);
  g_Renderer.m_bTexturePacker = false;
  g_Renderer.m_bDeferTextureCompression = false;
  CImageBase picture;
  MakePicture(picture, 8, 8, {{2, 2, 6, 6, 0xFF808080}});
  ASSERT_TRUE(SavePicture(picture, "data/w.png"));

  CImage_PolygonPacked image;
  // Set after the source picture is saved, as that write has to succeed, and taken off again right
  // after the load. The fixture's settings do not restore it.
  Sys_SetIoFilter(FailWrites);
  testing::internal::CaptureStdout();
  image.Load("data/w");
  const std::string out = testing::internal::GetCapturedStdout();
  Sys_SetIoFilter(nullptr);
  EXPECT_EQ(CountOccurrences(out, "Failed to save 'processed/w.psm'"), 1) << out;
  EXPECT_EQ(CountOccurrences(out, "processed:"), 0);
  // No partial file may remain, as a later load could meet it.
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/w.psm"));
  EXPECT_STREQ(image.GetName(), "data/w");
  EXPECT_TRUE(image.m_spTexture != nullptr);
  EXPECT_EQ(image.m_iWidth, 4);
}

namespace
{
// The largest difference of any channel between the pixels and the colour.
int WorstChannel(const std::vector<uint32_t>& pixels, int width, int x0, int y0, int x1, int y1, uint32_t colour)
{
  // The region excludes x1 and y1, and an empty region gives 0, which would pass any limit.
  // Callers must therefore keep their margins smaller than the area.
  int worst = 0;
  for (int y = y0; y < y1; ++y)
  {
    for (int x = x0; x < x1; ++x)
    {
      const uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      // Shifts 0, 8, 16 and 24 cover the four channels, alpha included. The casts to int let the
      // difference go negative before abs.
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)));
    }
  }
  return worst;
}
} // namespace

// A lower texture quality reads the packed file without its top levels; the
// remaining chain must still make a texture that draws the picture. Block
// formats are where the levels' rounding to whole blocks can disagree.
TEST_F(PolygonPacked, DroppedMipLevelsStillUploadAndDraw)
{
  SetFingerprintChecks(true);
  g_Renderer.m_bTexturePacker = false;
  g_Renderer.m_bDeferTextureCompression = false;
  struct CCase
  {
    const char* m_sName;
    int m_iWidth;
    int m_iHeight;
    uint32_t m_uRight; // the right half's colour; translucent makes BC3
    int m_iFormat;
  };
  // 100 x 60 keeps levels 100, 50, 25 and 12 wide; 52 x 32 would halve to 13.
  const CCase cases[] = {
      {"BC3", 100, 60, 0x80C04020, ImageFormat_BC3},
      {"BC1", 100, 60, 0xFF0000FF, ImageFormat_BC1},
      {"BC3 odd sizes", 148, 84, 0x80C04020, ImageFormat_BC3},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_sName);
    const int half = c.m_iWidth / 2;
    CImageBase picture;
    MakePicture(picture, c.m_iWidth, c.m_iHeight,
                {{0, 0, half, c.m_iHeight, 0xFFFF0000}, {half, 0, c.m_iWidth, c.m_iHeight, c.m_uRight}});
    ASSERT_TRUE(SavePicture(picture, "data/q.png"));
    // The new picture may be saved within the same second as the last case's packed file. Equal
    // times would then make Load use the old case's pixels.
    std::filesystem::remove("processed/q.psm");
    // The previous case ended with a skip of 2, so it is reset to read and check the full chain
    // here.
    SetTextureMipSkip(0);
    {
      CImage_PolygonPacked built;
      testing::internal::CaptureStdout();
      built.Load("data/q");
      testing::internal::GetCapturedStdout();
      // Confirms that the colours led to the intended block format, as otherwise the case would
      // test something else.
      ASSERT_EQ(built.m_uFormat, c.m_iFormat);
    }

    for (int skip : {1, 2})
    {
      SCOPED_TRACE(skip);
      SetTextureMipSkip(skip);
      CImage_PolygonPacked image;
      testing::internal::CaptureStdout();
      image.Load("data/q");
      const std::string out = testing::internal::GetCapturedStdout();
      // No rebuild took place, so the image came from the packed file with its top levels dropped.
      EXPECT_EQ(CountOccurrences(out, "processed:"), 0) << out;
      ASSERT_EQ(image.m_iWidth, c.m_iWidth >> skip);
      const std::vector<uint32_t> drawn = DrawPacked(image, c.m_iWidth, c.m_iHeight);
      EXPECT_TRUE(image.m_spTexture != nullptr);
      // Inside each half, away from the edges the magnified texture blurs.
      const int margin = 2 << skip;
      // After a skip of s levels one kept pixel covers 1 << s drawn pixels, so the margin of 2 <<
      // s is two kept pixels: 4 at skip 1 and 8 at skip 2. The limit of 8 per channel leaves room
      // for block compression.
      EXPECT_LE(WorstChannel(drawn, c.m_iWidth, margin, margin, half - margin, c.m_iHeight - margin, 0xFFFF0000), 8);
      EXPECT_LE(WorstChannel(drawn, c.m_iWidth, half + margin, margin, c.m_iWidth - margin, c.m_iHeight - margin, c.m_uRight), 8);
    }
  }
}

// The first load of a new source rewrites it (colour bleeding); the packed
// file must carry the rewritten file's time, or every start rebuilds it.
TEST_F(PolygonPacked, ANewSourceIsPackedOnce)
{
  SetFingerprintChecks(true);
  g_Renderer.m_bTexturePacker = false;
  g_Renderer.m_bDeferTextureCompression = false;
  CImageBase picture;
  MakePicture(picture, 16, 12, {{2, 3, 10, 9, 0xFF3060A0}});
  // Written as ArtistPng's raw bytes and not through SavePicture, so the first load meets a source
  // that it has to resave.
  WriteText("data/new.png", ArtistPng(picture));
  SetFileTime("data/new.png", 1500000000);

  for (int run = 0; run < 3; ++run)
  {
    SCOPED_TRACE(run);
    CImage_PolygonPacked image;
    testing::internal::CaptureStdout();
    image.Load("data/new");
    const std::string out = testing::internal::GetCapturedStdout();
    // The first run resaves and packs, and the two later ones do neither. A packed file carrying
    // the time from before the resave would differ from its source and be rebuilt in run 1.
    EXPECT_EQ(CountOccurrences(out, "Resaving data/new.png..."), run == 0 ? 1 : 0);
    EXPECT_EQ(CountOccurrences(out, "processed: processed/new.psm"), run == 0 ? 1 : 0);
    EXPECT_NE(GetFileModifiedTime("data/new.png"), 1500000000);
    EXPECT_EQ(GetFileModifiedTime("processed/new.psm"), GetFileModifiedTime("data/new.png"));
    EXPECT_EQ(image.m_iWidth, 8);
  }
}

// An RGB source has no alpha: it is packed as BGRA, so nothing asserts and a
// picture kept whole gets a transparent border, not an opaque black one.
TEST_F(PolygonPacked, AnRgbSourceIsPackedAsBgra)
{
  SetFingerprintChecks(true);
  g_Renderer.m_bTexturePacker = false;
  g_Renderer.m_bDeferTextureCompression = false;
  CImageBase rgb;
  rgb.Create(6, 4, ImageFormat_24Bit, 0);
  rgb.Fill(0xFF0000FF);
  // A second colour over half the picture makes shifted pixels or swapped channels show up as
  // differences.
  CImageBase::BlitClipped(rgb, nullptr, {3, 0}, {0, 0}, {3, 4}, DrawMode_Copy, 0xFF00FF00, 1.0f);
  ASSERT_TRUE(SavePicture(rgb, "data/rgb.png"));
  const std::vector<uint32_t> expected = PicturePixels(rgb);

  // One quad: the whole picture, opaque.
  CImage_PolygonPacked quad;
  testing::internal::CaptureStdout();
  quad.Load("data/rgb");
  std::string out = testing::internal::GetCapturedStdout();
  // A line naming this source file in the output is the sign of an assert.
  EXPECT_EQ(CountOccurrences(out, "ImageProcess.cpp:"), 0) << out;
  EXPECT_FLOAT_EQ(quad.m_Bounds.m_fRight, 6 - 0.0001f);
  // CountDifferences gives -1 for unequal sizes, so 0 also proves that the sizes agree.
  EXPECT_EQ(CountDifferences(DrawPacked(quad, 6, 4), expected), 0);

  // Kept whole by the packer's first pass: a transparent 1-pixel border.
  CImage_PolygonPacked whole;
  ASSERT_TRUE(LoadPng(whole, "data/rgb.png", ImageFlag_TransparentBorder | ImageFlag_Mipmapped));
  ASSERT_EQ(whole.m_uFormat, ImageFormat_24Bit);
  // A hand-made first pass result: two triangles cover the whole 6 x 4 picture, and the texture
  // coordinates are moved by 1 to leave room for the border.
  WriteText("temp/rgb/pass1.json", R"({"frames": [{
    "vertices": [[0, 0], [6, 0], [0, 4], [6, 4]], "verticesUV": [[1, 1], [7, 1], [1, 5], [7, 5]],
    "triangles": [[0, 1, 2], [1, 3, 2]]}]})");
  std::vector<CPieceOffset> offsets;
  testing::internal::CaptureStdout();
  EXPECT_EQ(whole.SplitPass1("temp/rgb/pass1.json", offsets), CImage_PolygonPacked::kSplitWholeMesh);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "ImageProcess.cpp:"), 0) << out;
  ASSERT_EQ(whole.m_uFormat, ImageFormat_BGRA);
  // Six pixels and one of border on either side.
  ASSERT_EQ(whole.m_iWidth, 8);
  int wrong = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
    {
      const bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
      // Moving back by the border maps (1, 1) to entry 0 and (6, 4) to 3 * 6 + 5 = 23, the last of
      // the 24 source pixels. Outside, the pixel must be 0 in alpha as well, where an opaque black
      // border would have 0xFF000000.
      wrong += whole.GetPixel(x, y) != (inside ? expected[static_cast<size_t>(y - 1) * 6 + x - 1] : 0u);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_STREQ(whole.GetName(), "data/rgb.png");
}
