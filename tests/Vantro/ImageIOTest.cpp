/*
 * Checks the PNG and raw image readers and writers against files built byte by byte. A CPngSpec is
 * turned into a PNG in memory by MakePng and RawFile lays out the raw form; the result goes to a
 * decoder through Bytes, or onto disk for the loaders, and the stored texels are compared in
 * memory order. Tests that touch files create a CTestWorkingDir first, and log output is judged by
 * capturing stdout around a call. The deferral flag and the I/O filter are shared global state, so
 * guard objects set them and put them back when a scope ends.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestLog.h"
#include "TestCwd.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A PNG as a file holds it, made with libpng directly so that colour types,
// depths and chunks this engine never writes can be tried.
struct CPngSpec
{
  // The defaults describe a 1 x 1 RGBA image at 8 bits, so a test that cares about one texel sets
  // just four pixel bytes.
  int m_iWidth = 1;
  int m_iHeight = 1;
  int m_iColourType = PNG_COLOR_TYPE_RGB_ALPHA;
  int m_iBitDepth = 8;
  // Rows in file order, packed as libpng expects them.
  std::vector<uint8_t> m_lPixels;
  std::vector<png_color> m_lPalette;
  std::vector<uint8_t> m_lPaletteAlpha; // tRNS of a palette image
  bool m_bTransparentColour = false; // tRNS of a grey or RGB image
  png_color_16 m_TransparentColour = {};
  int m_iYear = 0; // tIME year; 0: no tIME chunk
  bool m_bInterlaced = false;
};

// libpng's write callback. The io pointer is the std::string that MakePng registers, and each call
// appends its piece, so the string ends up holding the file in order.
void AppendToString(png_structp png, png_bytep bytes, png_size_t length)
{
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(bytes), length);
}

// A string has nothing to flush, but a null flush callback would make libpng fall back to its own,
// which treats the io pointer as a FILE.
void NoFlush(png_structp) {}

// Kept apart from MakePng so that nothing with a destructor lives in the function that calls
// setjmp: a libpng error jumps back here past the frames in between, and the output string and row
// table stay intact in the caller.
bool WriteSpec(png_structp png, png_infop info, const CPngSpec& spec, png_bytep* rows)
{
  // A libpng error returns here a second time with a non-zero value. The false result lets MakePng
  // still destroy both structs before it reports the failure.
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_IHDR(png, info, spec.m_iWidth, spec.m_iHeight, spec.m_iBitDepth, spec.m_iColourType,
               spec.m_bInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.m_lPalette.empty())
    png_set_PLTE(png, info, spec.m_lPalette.data(), static_cast<int>(spec.m_lPalette.size()));
  if (!spec.m_lPaletteAlpha.empty())
    png_set_tRNS(png, info, spec.m_lPaletteAlpha.data(), static_cast<int>(spec.m_lPaletteAlpha.size()), nullptr);
  if (spec.m_bTransparentColour)
    png_set_tRNS(png, info, nullptr, 0, &spec.m_TransparentColour);
  // Just the year varies between tests. Month and day still need real values, because zero is not
  // valid for either in a tIME chunk.
  if (spec.m_iYear)
  {
    png_time time = {};
    time.year = static_cast<png_uint_16>(spec.m_iYear);
    time.month = 3;
    time.day = 4;
    png_set_tIME(png, info, &time);
  }
  // png_set_rows keeps the pointers and copies no pixels, so the rows must live until
  // png_write_png returns. For an interlaced spec that call takes its passes from these same full
  // rows.
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

// Builds the file of a spec in a string. A failed write is reported as a test failure, but the
// string is still returned, so the calling test carries on with whatever was written.
std::string MakePng(const CPngSpec& spec)
{
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendToString, NoFlush);
  // Palette and plain grey fall through to one channel.
  const int channels = spec.m_iColourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : spec.m_iColourType == PNG_COLOR_TYPE_RGB     ? 3
                       : spec.m_iColourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                        : 1;
  // Rows are rounded up to whole bytes: two 2-bit palette pixels take (2 * 1 * 2 + 7) / 8 = 1
  // byte.
  const size_t rowBytes = (static_cast<size_t>(spec.m_iWidth) * channels * spec.m_iBitDepth + 7) / 8;
  // A spec must supply exactly this many bytes, as the row pointers below step through them by
  // rowBytes.
  EXPECT_EQ(spec.m_lPixels.size(), rowBytes * spec.m_iHeight);
  std::vector<png_bytep> rows(spec.m_iHeight);
  for (int y = 0; y < spec.m_iHeight; ++y)
    rows[y] = const_cast<png_bytep>(spec.m_lPixels.data()) + y * rowBytes;
  bool written = WriteSpec(png, info, spec, rows.data());
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(written);
  return out;
}

// Copies the text into a buffer of exactly its length. The empty case skips memcpy, which must not
// be given a null pointer even for zero bytes.
CByteArray Bytes(const std::string& text)
{
  CByteArray bytes;
  bytes.Allocate(static_cast<int>(text.size()));
  if (!text.empty())
    memcpy(bytes.Data(), text.data(), text.size());
  return bytes;
}

// The texel's bytes in memory order.
std::vector<int> TexelBytes(const CImageBase& image, int x, int y)
{
  // Rows are m_iTextureWidth texels apart, not m_iWidth, so x and y may also name padding. With a
  // texture width of 8 and four bytes per texel, texel (0, 1) starts at byte 32.
  int bytes = GetImageFormatInfo(image.m_uFormat)->m_iBytes;
  const uint8_t* p = image.m_Pixels.Data() + (static_cast<size_t>(y) * image.m_iTextureWidth + x) * bytes;
  return std::vector<int>(p, p + bytes);
}

// An image of the format whose visible bytes follow a pattern.
void MakePatterned(CImageBase& image, int width, int height, int format)
{
  image.Create(width, height, format, 0);
  int bytes = GetImageFormatInfo(format)->m_iBytes;
  for (int y = 0; y < height; ++y)
  {
    uint8_t* row = image.m_Pixels.Data() + static_cast<size_t>(y) * image.m_iTextureWidth * bytes;
    // Neighbouring bytes and rows get different values, so swapped channels or shifted rows show
    // up; byte 2 of row 1 is 17 + 10 + 1 = 28. Values wrap at 256, and the padding is not written.
    for (int i = 0; i < width * bytes; ++i)
      row[i] = static_cast<uint8_t>(17 * y + 5 * i + 1);
  }
}

// Padding is left out of the comparison: MakePatterned does not fill it, while a decoded image has
// padding of the decoder's making.
bool SameVisiblePixels(const CImageBase& a, const CImageBase& b)
{
  if (a.m_uFormat != b.m_uFormat || a.m_iWidth != b.m_iWidth || a.m_iHeight != b.m_iHeight)
    return false;
  for (int y = 0; y < a.m_iHeight; ++y)
  {
    for (int x = 0; x < a.m_iWidth; ++x)
    {
      if (TexelBytes(a, x, y) != TexelBytes(b, x, y))
        return false;
    }
  }
  return true;
}

// Lays out a raw file: four 32-bit integers in host byte order (magic, width, height, bytes per
// pixel), then the pixels. Nothing is checked against the pixel count, so the bad-file test can
// write headers that contradict their data.
std::string RawFile(int width, int height, int bytesPerPixel, const std::vector<uint8_t>& pixels)
{
  std::string out(16, '\0');
  const int32_t fields[4] = {static_cast<int32_t>(kRawImageMagic), width, height, bytesPerPixel};
  memcpy(out.data(), fields, 16);
  out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  return out;
}

// An I/O filter that answers -1 for a write and the given length for anything else, so files can
// still be read while writing fails.
int64_t FailWrites(ESysIo io, int64_t, int64_t length)
{
  return io == ESysIo::Write ? -1 : length;
}

// Installs a filter for one scope. The destructor sets null rather than an earlier filter, so an
// inner guard would also end the outer one's filter.
struct CIoFilterGuard
{
  explicit CIoFilterGuard(SysIoFilter filter) { Sys_SetIoFilter(filter); }
  ~CIoFilterGuard() { Sys_SetIoFilter(nullptr); }
};

// Sets the renderer's deferral flag for one scope. The old value is read in the initialiser,
// before the body overwrites it, and it comes back even when an ASSERT leaves the test early.
struct CDeferGuard
{
  explicit CDeferGuard(bool defer) : m_bOld(g_Renderer.m_bDeferTextureCompression) { g_Renderer.m_bDeferTextureCompression = defer; }
  ~CDeferGuard() { g_Renderer.m_bDeferTextureCompression = m_bOld; }
  bool m_bOld;
};

// Counts the entries directly inside the folder, so a temporary file left behind by a failed or
// finished rewrite changes the result.
size_t FilesIn(const std::string& folder)
{
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    (void)entry;
    ++count;
  }
  return count;
}

// A 2 x 1 RGBA source: opaque green, then transparent black.
CPngSpec HalfTransparentSource(int year)
{
  CPngSpec spec;
  spec.m_iWidth = 2;
  spec.m_lPixels = {0, 200, 0, 255, 0, 0, 0, 0};
  spec.m_iYear = year;
  return spec;
}
} // namespace

// The four formats cover four, one, two and three bytes per texel. A width of 5 is padded in
// memory, so a writer that took the rows as tightly packed would shift them.
TEST(ImagePng, SavedFilesLoadBackWithTheSamePixelsAndTheWrittenMarker)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("temp");
  const int formats[] = {ImageFormat_BGRA, ImageFormat_8Bit, ImageFormat_GreyAlpha8, ImageFormat_24Bit};
  for (int format : formats)
  {
    CImageBase image;
    MakePatterned(image, 5, 3, format);
    ASSERT_TRUE(SavePng(image, "temp/roundtrip.png", format == ImageFormat_8Bit)) << format;

    CImageBase loaded;
    ASSERT_TRUE(LoadPng(loaded, "temp/roundtrip.png", 0)) << format;
    EXPECT_TRUE(SameVisiblePixels(image, loaded)) << format;
    EXPECT_STREQ(loaded.GetName(), "temp/roundtrip.png");
    EXPECT_TRUE(loaded.m_uFlags & ImageFlag_Dirty);

    // LoadPng hands out no marker, so the same file is decoded again from memory to read it.
    CByteArray bytes;
    ASSERT_TRUE(FileReadAll("temp/roundtrip.png", bytes));
    int marker = -1;
    CImageBase decoded;
    ASSERT_TRUE(DecodePng(decoded, bytes, 0, &marker));
    EXPECT_EQ(marker, PngMarker_Written) << format;
  }
}

TEST(ImagePng, EncodedBytesAreExactlyThePngAndCarryTheWrittenTime)
{
  CImageBase image;
  MakePatterned(image, 3, 2, ImageFormat_BGRA);
  CByteArray bytes;
  ASSERT_TRUE(EncodePng(image, bytes, false));
  ASSERT_GT(bytes.Size(), 8);
  EXPECT_EQ(memcmp(bytes.Data(), "\x89PNG\r\n\x1a\n", 8), 0);
  // The stream ends with IEND and its CRC, nothing behind it.
  EXPECT_EQ(memcmp(bytes.Data() + bytes.Size() - 8, "IEND\xae\x42\x60\x82", 8), 0);
  std::string text(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
  // The seven data bytes directly follow the four-letter chunk type. The expected string is given
  // its length because it contains zero bytes.
  size_t time = text.find("tIME");
  ASSERT_NE(time, std::string::npos);
  // Year 65531 big-endian, January 1st, 00:00:00.
  EXPECT_EQ(text.substr(time + 4, 7), std::string("\xff\xfb\x01\x01\x00\x00\x00", 7));
}

namespace
{
// The rows a PNG's IDAT chunks hold once inflated, each led by its filter byte.
std::vector<uint8_t> InflatedRows(const CByteArray& png, size_t rowBytes, size_t rows)
{
  // The IDAT chunks together hold one zlib stream that may be split anywhere, so their contents
  // are joined before inflating.
  std::vector<uint8_t> deflated;
  const uint8_t* data = png.Data();
  // Starts behind the 8-byte signature. A chunk is a length, a type, its data and a CRC, which
  // makes 12 bytes around the data: the 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33.
  for (int at = 8; at + 12 <= png.Size();)
  {
    const uint32_t length = static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    if (memcmp(data + at + 4, "IDAT", 4) == 0)
      deflated.insert(deflated.end(), data + at + 8, data + at + 8 + length);
    at += 12 + static_cast<int>(length);
  }
  // Each row has one filter byte in front. A stream that inflates to more or less than this exact
  // size gives an empty result, which the caller asserts against.
  std::vector<uint8_t> inflated((rowBytes + 1) * rows);
  uLongf size = static_cast<uLongf>(inflated.size());
  if (uncompress(inflated.data(), &size, deflated.data(), static_cast<uLong>(deflated.size())) != Z_OK ||
      size != inflated.size())
    return {};
  return inflated;
}
} // namespace

TEST(ImagePng, ScratchFilesLoadBackWithTheSamePixelsFromUnfilteredRows)
{
  CTestWorkingDir cwd;
  std::filesystem::create_directories("temp");
  const int formats[] = {ImageFormat_BGRA, ImageFormat_8Bit, ImageFormat_GreyAlpha8, ImageFormat_24Bit};
  for (int format : formats)
  {
    CImageBase image;
    MakePatterned(image, 23, 11, format);
    ASSERT_TRUE(SaveScratchPng(image, "temp/scratch.png")) << format;
    CImageBase loaded;
    ASSERT_TRUE(LoadPng(loaded, "temp/scratch.png", 0)) << format;
    EXPECT_TRUE(SameVisiblePixels(image, loaded)) << format;

    CByteArray bytes;
    ASSERT_TRUE(EncodeScratchPng(image, bytes)) << format;
    // With the filter byte a row takes rowBytes + 1 bytes. At 23 BGRA texels that is 93, so the
    // filter byte of row 2 is at 186; the value 0 is PNG's filter type None.
    const size_t rowBytes = static_cast<size_t>(image.m_iWidth) * GetImageFormatInfo(format)->m_iBytes;
    const std::vector<uint8_t> rows = InflatedRows(bytes, rowBytes, static_cast<size_t>(image.m_iHeight));
    ASSERT_FALSE(rows.empty()) << format;
    for (int y = 0; y < image.m_iHeight; ++y)
      EXPECT_EQ(rows[static_cast<size_t>(y) * (rowBytes + 1)], 0) << format << " row " << y;
  }
}

// Covers how each accepted colour type is stored: a palette is expanded to colours, transparency
// from tRNS adds an alpha channel, and colours end up in blue, green, red order.
TEST(ImagePng, ColourTypesLoadAsTheirFormats)
{
  CPngSpec palette;
  palette.m_iWidth = 2;
  palette.m_iColourType = PNG_COLOR_TYPE_PALETTE;
  palette.m_lPalette = {{10, 20, 30}, {200, 100, 50}};
  palette.m_lPixels = {1, 0};

  CPngSpec paletteAlpha = palette;
  // Alpha is listed by palette index while the pixels are 1, 0, so the first texel gets alpha 7
  // and the second 255.
  paletteAlpha.m_lPaletteAlpha = {255, 7};

  CPngSpec lowBitPalette = palette;
  lowBitPalette.m_iBitDepth = 2;
  lowBitPalette.m_lPixels = {0x40}; // indices 1, 0

  CPngSpec greyKey;
  greyKey.m_iWidth = 2;
  greyKey.m_iColourType = PNG_COLOR_TYPE_GRAY;
  greyKey.m_lPixels = {90, 33};
  greyKey.m_bTransparentColour = true;
  // The key matches the second pixel, which keeps its grey of 33 and gets alpha 0; the first
  // becomes opaque.
  greyKey.m_TransparentColour.gray = 33;

  CPngSpec rgbKey;
  rgbKey.m_iWidth = 2;
  rgbKey.m_iColourType = PNG_COLOR_TYPE_RGB;
  rgbKey.m_lPixels = {1, 2, 3, 4, 5, 6};
  rgbKey.m_bTransparentColour = true;
  rgbKey.m_TransparentColour.red = 4;
  rgbKey.m_TransparentColour.green = 5;
  rgbKey.m_TransparentColour.blue = 6;

  CPngSpec rgba;
  rgba.m_iWidth = 2;
  rgba.m_lPixels = {10, 20, 30, 40, 50, 60, 70, 80};

  // Same pixels as the plain RGBA spec, so the same texels are expected: interlacing must not show
  // after decoding.
  CPngSpec interlaced = rgba;
  interlaced.m_bInterlaced = true;

  CPngSpec greyAlpha;
  greyAlpha.m_iWidth = 2;
  greyAlpha.m_iColourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  greyAlpha.m_lPixels = {11, 22, 33, 44};

  struct
  {
    const char* m_pName;
    // A reference, so the specs above have to outlive this table.
    const CPngSpec& m_Spec;
    int m_iFormat;
    std::vector<int> m_lFirst, m_lSecond; // bytes of texels 0 and 1
  } cases[] = {
    {"palette", palette, ImageFormat_24Bit, {50, 100, 200}, {30, 20, 10}},
    {"palette with tRNS", paletteAlpha, ImageFormat_BGRA, {50, 100, 200, 7}, {30, 20, 10, 255}},
    {"2-bit palette", lowBitPalette, ImageFormat_24Bit, {50, 100, 200}, {30, 20, 10}},
    {"grey with tRNS", greyKey, ImageFormat_GreyAlpha8, {90, 255}, {33, 0}},
    {"RGB with tRNS", rgbKey, ImageFormat_BGRA, {3, 2, 1, 255}, {6, 5, 4, 0}},
    {"RGBA", rgba, ImageFormat_BGRA, {30, 20, 10, 40}, {70, 60, 50, 80}},
    {"interlaced RGBA", interlaced, ImageFormat_BGRA, {30, 20, 10, 40}, {70, 60, 50, 80}},
    {"grey-alpha", greyAlpha, ImageFormat_GreyAlpha8, {11, 22}, {33, 44}},
  };
  for (const auto& c : cases)
  {
    CImageBase image;
    ASSERT_TRUE(DecodePng(image, Bytes(MakePng(c.m_Spec)), 0, nullptr)) << c.m_pName;
    EXPECT_EQ(image.m_uFormat, c.m_iFormat) << c.m_pName;
    EXPECT_EQ(image.m_iWidth, 2) << c.m_pName;
    EXPECT_EQ(TexelBytes(image, 0, 0), c.m_lFirst) << c.m_pName;
    EXPECT_EQ(TexelBytes(image, 1, 0), c.m_lSecond) << c.m_pName;
  }
}

// Two kinds of refusal are told apart. A valid PNG of an unsupported depth logs its reason exactly
// once, whereas data that is broken or no PNG at all fails without any output.
TEST(ImagePng, LowBitGreySixteenBitAndBrokenDataAreRefused)
{
  CPngSpec oneBit;
  oneBit.m_iWidth = 8;
  oneBit.m_iColourType = PNG_COLOR_TYPE_GRAY;
  oneBit.m_iBitDepth = 1;
  oneBit.m_lPixels = {0xA5};

  CPngSpec sixteen;
  sixteen.m_iColourType = PNG_COLOR_TYPE_RGB;
  sixteen.m_iBitDepth = 16;
  sixteen.m_lPixels = {1, 2, 3, 4, 5, 6};

  CPngSpec greyAlpha16;
  greyAlpha16.m_iColourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  greyAlpha16.m_iBitDepth = 16;
  greyAlpha16.m_lPixels = {1, 2, 3, 4};

  CPngSpec one;
  one.m_lPixels = {1, 2, 3, 4};
  std::string good = MakePng(one);
  std::string badCrc = good;
  // The signature takes 8 bytes, the chunk's length and type 8 more and the IHDR data 13, so byte
  // 29 is the first of the CRC. Flipping one bit leaves the header fields themselves intact.
  badCrc[29] ^= 1; // inside the IHDR CRC

  struct
  {
    const char* m_pName;
    std::string m_sBytes;
    const char* m_pMessage; // logged once, or null for a silent failure
  } cases[] = {
    {"1-bit grey", MakePng(oneBit), "unexpected png: low-bit alpha"},
    {"16-bit RGB", MakePng(sixteen), "unexpected png: 16 bit"},
    {"16-bit grey-alpha", MakePng(greyAlpha16), "unexpected png: 16 bit"},
    {"not a PNG", "GIF89a, certainly not a PNG", nullptr},
    {"bad IHDR CRC", badCrc, nullptr},
  };
  for (const auto& c : cases)
  {
    CImageBase image;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DecodePng(image, Bytes(c.m_sBytes), 0, nullptr)) << c.m_pName;
    std::string out = testing::internal::GetCapturedStdout();
    if (c.m_pMessage)
      EXPECT_EQ(CountOccurrences(out, c.m_pMessage), 1) << c.m_pName << ": " << out;
    else
      EXPECT_EQ(out, "") << c.m_pName;
  }
}

TEST(ImagePng, EveryCutOfAFileFailsWithoutReadingPastIt)
{
  CPngSpec spec;
  spec.m_iWidth = 3;
  spec.m_iHeight = 2;
  spec.m_lPixels.assign(24, 99);
  spec.m_iYear = 2020;
  std::string file = MakePng(spec);
  // Runs from no bytes at all to one byte short of the end. The longest cuts still hold all the
  // pixels and must fail too, so an incomplete IEND is enough for a refusal.
  for (size_t length = 0; length < file.size(); ++length)
  {
    // An owned copy of exactly that length, so that a read past it is caught.
    CImageBase image;
    EXPECT_FALSE(DecodePng(image, Bytes(file.substr(0, length)), 0, nullptr)) << length;
  }
  CImageBase image;
  EXPECT_TRUE(DecodePng(image, Bytes(file), 0, nullptr));
}

// The marker travels in the tIME year: 65531 and 65530 are the two special values, and an ordinary
// year counts as a source just as a missing chunk does.
TEST(ImagePng, MarkersFollowTheTimeYear)
{
  const struct
  {
    int m_iYear;
    int m_iMarker;
  } cases[] = {{65531, PngMarker_Written}, {65530, PngMarker_Bled}, {2024, PngMarker_Source}, {0, PngMarker_Source}};
  for (const auto& c : cases)
  {
    CPngSpec spec;
    spec.m_lPixels = {1, 2, 3, 4};
    spec.m_iYear = c.m_iYear;
    CImageBase image;
    int marker = -1;
    ASSERT_TRUE(DecodePng(image, Bytes(MakePng(spec)), 0, &marker));
    EXPECT_EQ(marker, c.m_iMarker) << c.m_iYear;
  }
}

TEST(ImagePng, PaddingRepeatsTheLastColumnAndRowOrIsZero)
{
  CPngSpec spec;
  spec.m_iWidth = 5;
  spec.m_iHeight = 3;
  for (int y = 0; y < 3; ++y)
  {
    // Red encodes the column and green the row, so a texel's value tells where it came from.
    for (int x = 0; x < 5; ++x)
      spec.m_lPixels.insert(spec.m_lPixels.end(), {uint8_t(10 * x), uint8_t(10 * y), 7, 255});
  }
  std::string file = MakePng(spec);

  CImageBase extended;
  ASSERT_TRUE(DecodePng(extended, Bytes(file), 0, nullptr));
  ASSERT_EQ(extended.m_iTextureWidth, 8);
  ASSERT_EQ(extended.m_iTextureHeight, 4);
  // The 5 x 3 image is stored as 8 x 4. Columns 5 to 7 repeat column 4, and the row index is held
  // at 2, so the corner texel (6, 3) must equal (4, 2).
  for (int y = 0; y < 4; ++y)
  {
    for (int x = 5; x < 8; ++x)
      EXPECT_EQ(TexelBytes(extended, x, y), TexelBytes(extended, 4, std::min(y, 2))) << x << "," << y;
  }
  // Ties the comparisons to a known value: column 4, row 1 has red 40, green 10 and blue 7, stored
  // as 7, 10, 40. Without it, equal but wrong texels would pass.
  EXPECT_EQ(TexelBytes(extended, 4, 1), (std::vector<int>{7, 10, 40, 255}));
  EXPECT_EQ(TexelBytes(extended, 2, 3), TexelBytes(extended, 2, 2));

  // With the transparent border flag the padding to the right and below is zero instead of a
  // repeat of the edge.
  CImageBase cleared;
  ASSERT_TRUE(DecodePng(cleared, Bytes(file), ImageFlag_TransparentBorder, nullptr));
  EXPECT_EQ(TexelBytes(cleared, 5, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(TexelBytes(cleared, 0, 3), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_TRUE(cleared.m_uFlags & ImageFlag_TransparentBorder);
}

TEST(ImagePng, PremultipliesOnlyWhenAskedAndOnlyFormatsWithAlpha)
{
  CPngSpec rgba;
  rgba.m_lPixels = {200, 100, 50, 128};
  CImageBase image;
  ASSERT_TRUE(DecodePng(image, Bytes(MakePng(rgba)), ImageFlag_Premultiplied, nullptr));
  // Integer division cuts off the fraction, so the stored bytes are 25, 50, 100 and 128; rounding
  // up anywhere would break the match.
  EXPECT_EQ(TexelBytes(image, 0, 0), (std::vector<int>{50 * 128 / 255, 100 * 128 / 255, 200 * 128 / 255, 128}));
  EXPECT_TRUE(image.m_uFlags & ImageFlag_Premultiplied);

  // The image is reused on purpose of the check below: the flag set by the first decode must be
  // gone once a format without alpha has been decoded into it.
  CPngSpec rgb;
  rgb.m_iColourType = PNG_COLOR_TYPE_RGB;
  rgb.m_lPixels = {200, 100, 50};
  ASSERT_TRUE(DecodePng(image, Bytes(MakePng(rgb)), ImageFlag_Premultiplied, nullptr));
  EXPECT_FALSE(image.m_uFlags & ImageFlag_Premultiplied);
  EXPECT_EQ(TexelBytes(image, 0, 0), (std::vector<int>{50, 100, 200}));
}

TEST(ImagePng, EncodingAFormatWithoutAPngTypeIsFatal)
{
  CImageBase image;
  image.Create(2, 2, ImageFormat_GreyAlpha16, 0);
  CByteArray bytes;
  // The capture keeps the fatal error's output out of the test log; its text is fetched to end the
  // capture and then dropped.
  testing::internal::CaptureStdout();
  EXPECT_THROW(EncodePng(image, bytes, false), CFatalErrorUnwind);
  testing::internal::GetCapturedStdout();
}

TEST(ImagePng, AMissingFileIsFatalUnlessQuiet)
{
  CTestWorkingDir cwd;
  CImageBase image;
  // Created beforehand so that the checks after the failed load show that an image's old contents
  // are released.
  image.Create(4, 4, ImageFormat_BGRA, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LoadPng(image, "data/missing.png", ImageFlag_LoadQuiet));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(image.IsCreated());
  EXPECT_FALSE(image.HasPixels());

  testing::internal::CaptureStdout();
  EXPECT_THROW(LoadPng(image, "data/missing.png", 0), CFatalErrorUnwind);
  // A single fatal load puts the message into the output twice, hence 2 and not 1.
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "Could not open data/missing.png"), 2);
}

// The path and the marker decide together. Under data a file is bled unless it is marked as
// written, and it is rewritten only if it has neither marker. A file in temp is left alone even
// without a tIME chunk.
TEST(ImagePng, SourcesUnderDataAreBledAndRewrittenOnce)
{
  CTestWorkingDir cwd;
  // Deferred compression would suppress both bleeding and rewriting, so it is switched off for the
  // whole test.
  CDeferGuard defer(false);
  const struct
  {
    const char* m_pName;
    int m_iYear;
    bool m_bBled;
    bool m_bRewritten;
  } cases[] = {
    {"data/source.png", 2024, true, true},
    {"data/bled.png", kPngBledYear, true, false},
    {"data/written.png", kPngWrittenYear, false, false},
    {"temp/outside.png", 0, false, false},
  };
  for (const auto& c : cases)
  {
    // All four files hold the same unbled pixels, so the outcome depends on marker and path alone:
    // written.png keeps its black texel, while bled.png is bled in memory without being saved.
    const std::string original = MakePng(HalfTransparentSource(c.m_iYear));
    CTestWorkingDir::Put(c.m_pName, original);
    CImageBase image;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadPng(image, c.m_pName, 0)) << c.m_pName;
    std::string out = testing::internal::GetCapturedStdout();
    // The transparent texel takes the green of its neighbour, alpha stays 0.
    EXPECT_EQ(TexelBytes(image, 1, 0), c.m_bBled ? (std::vector<int>{0, 200, 0, 0}) : (std::vector<int>{0, 0, 0, 0}))
      << c.m_pName;
    EXPECT_EQ(CountOccurrences(out, "Resaving"), c.m_bRewritten ? 1 : 0) << c.m_pName;
    EXPECT_EQ(CTestWorkingDir::Get(c.m_pName) != original, c.m_bRewritten) << c.m_pName;

    // A rewritten file carries the marker and is left alone from then on.
    CImageBase again;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadPng(again, c.m_pName, 0));
    EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "Resaving"), 0) << c.m_pName;
    if (c.m_bRewritten)
    {
      EXPECT_EQ(TexelBytes(again, 1, 0), (std::vector<int>{0, 200, 0, 0}));
    }
  }
  // One file per case under data, so a rewrite left no extra file beside its target.
  EXPECT_EQ(FilesIn("data"), 3u);
}

// Premultiplying is for the image in memory: the rewritten source keeps its
// straight, bled colours, so each later run premultiplies them exactly once.
TEST(ImagePng, APremultipliedLoadRewritesTheSourceWithStraightColours)
{
  CTestWorkingDir cwd;
  CDeferGuard defer(false);
  CPngSpec spec;
  spec.m_iWidth = 2;
  spec.m_lPixels = {200, 100, 50, 128, 0, 0, 0, 0};
  CTestWorkingDir::Put("data/glow.png", MakePng(spec));
  const std::vector<int> premultiplied = {50 * 128 / 255, 100 * 128 / 255, 200 * 128 / 255, 128};
  // The first run loads the original and rewrites it; the later two start from the rewritten file.
  // Had premultiplied colours been saved, the second run would turn red from 100 into 100 * 128 /
  // 255 = 50.
  for (int run = 0; run < 3; ++run)
  {
    SCOPED_TRACE(run);
    CImageBase image;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadPng(image, "data/glow.png", ImageFlag_Premultiplied));
    EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "Resaving data/glow.png..."), run == 0 ? 1 : 0);
    EXPECT_TRUE(image.m_uFlags & ImageFlag_Premultiplied);
    EXPECT_EQ(TexelBytes(image, 0, 0), premultiplied);
    // The texel is bled too, but premultiplying by alpha 0 brings its colour back to zero in
    // memory.
    EXPECT_EQ(TexelBytes(image, 1, 0), (std::vector<int>{0, 0, 0, 0}));

    // Decoded with no flags to see the colours as the file stores them.
    CImageBase file;
    int marker = -1;
    ASSERT_TRUE(DecodePng(file, Bytes(CTestWorkingDir::Get("data/glow.png")), 0, &marker));
    EXPECT_EQ(marker, PngMarker_Written);
    EXPECT_EQ(TexelBytes(file, 0, 0), (std::vector<int>{50, 100, 200, 128}));
    // The transparent texel holds its neighbour's colour, as an unpremultiplied rewrite would.
    EXPECT_EQ(TexelBytes(file, 1, 0), (std::vector<int>{50, 100, 200, 0}));
  }
}

TEST(ImagePng, DeferredCompressionAndBatchModeLeaveSourcesAlone)
{
  CTestWorkingDir cwd;
  const std::string original = MakePng(HalfTransparentSource(0));
  CTestWorkingDir::Put("data/source.png", original);
  // Pass 0 defers compression without batch mode and pass 1 does the reverse, so each setting is
  // shown to be enough by itself. Neither pass may log, bleed the image in memory or change the
  // file.
  for (int mode = 0; mode < 2; ++mode)
  {
    CDeferGuard defer(mode == 0);
    CSystem_Win32 system;
    system.m_bBatch = mode == 1;
    CImageBase image;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadPng(image, "data/source.png", 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << mode;
    EXPECT_EQ(TexelBytes(image, 1, 0), (std::vector<int>{0, 0, 0, 0})) << mode;
    EXPECT_EQ(CTestWorkingDir::Get("data/source.png"), original) << mode;
  }
}

TEST(ImagePng, ASourceThatCannotBeRewrittenIsReportedOnceAndStillLoads)
{
  CTestWorkingDir cwd;
  CDeferGuard defer(false);
  CSystem_Win32 system;
  const std::string original = MakePng(HalfTransparentSource(0));
  CTestWorkingDir::Put("data/locked.png", original);
  // The failed rewrite leaves the file without a marker, so the second load tries again and
  // reports again: the message is expected once per load, not once per run.
  for (int load = 0; load < 2; ++load)
  {
    CImageBase image;
    // Lives for one pass of the loop, so the filter is gone before the file is compared with the
    // original below.
    CIoFilterGuard guard(FailWrites);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LoadPng(image, "data/locked.png", 0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOccurrences(out, "Failed to resave data/locked.png..."), 1) << out;
    EXPECT_EQ(TexelBytes(image, 1, 0), (std::vector<int>{0, 200, 0, 0}));
    EXPECT_STREQ(image.GetName(), "data/locked.png");
  }
  EXPECT_EQ(CTestWorkingDir::Get("data/locked.png"), original);
  // The failed rewrite must not leave a partial file next to the source.
  EXPECT_EQ(FilesIn("data"), 1u);
}

// The file holds red first and tight rows; the image holds blue first and padded rows. Texel (4,
// 1) is read as 14, 21, 30, 40 and stored as 30, 21, 14, 40.
TEST(ImageRaw, LoadsRowsIntoThePaddedStoreWithRedAndBlueSwapped)
{
  CTestWorkingDir cwd;
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 2; ++y)
  {
    for (int x = 0; x < 5; ++x)
      pixels.insert(pixels.end(), {uint8_t(10 + x), uint8_t(20 + y), 30, 40});
  }
  CTestWorkingDir::Put("saves/reveal.map", RawFile(5, 2, 4, pixels));
  CImageBase image;
  ASSERT_TRUE(LoadRaw(image, "saves/reveal.map"));
  EXPECT_EQ(image.m_uFormat, ImageFormat_BGRA);
  EXPECT_EQ(image.m_iTextureWidth, 8);
  EXPECT_STREQ(image.GetName(), "saves/reveal.map");
  EXPECT_TRUE(image.m_uFlags & ImageFlag_NeverDirty);
  EXPECT_FALSE(image.m_uFlags & ImageFlag_LoadQuiet);
  EXPECT_EQ(TexelBytes(image, 0, 0), (std::vector<int>{30, 20, 10, 40}));
  EXPECT_EQ(TexelBytes(image, 4, 1), (std::vector<int>{30, 21, 14, 40}));
  // Unlike a PNG decoded without flags, a raw image gets zeros as padding and not a repeat of its
  // last column.
  for (int x = 5; x < 8; ++x)
    EXPECT_EQ(TexelBytes(image, x, 1), (std::vector<int>{0, 0, 0, 0})) << x;

  // Writing gives the same file back.
  CByteArray written;
  // The exact match shows that writing leaves out the padding and swaps red and blue back.
  ASSERT_TRUE(EncodeRaw(image, written));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.Data()), written.Size()), RawFile(5, 2, 4, pixels));
}

// Red and blue are swapped for three and four bytes per pixel; one and two bytes are stored in
// file order.
TEST(ImageRaw, EachPixelSizeLoadsAsItsFormat)
{
  const struct
  {
    int m_iBytes;
    int m_iFormat;
    std::vector<uint8_t> m_lPixel;
    std::vector<int> m_lStored;
  } cases[] = {
    {1, ImageFormat_8Bit, {9}, {9}},
    {2, ImageFormat_GreyAlpha8, {9, 8}, {9, 8}},
    {3, ImageFormat_24Bit, {1, 2, 3}, {3, 2, 1}},
    {4, ImageFormat_BGRA, {10, 20, 30, 40}, {30, 20, 10, 40}},
  };
  for (const auto& c : cases)
  {
    std::string file = RawFile(1, 1, c.m_iBytes, c.m_lPixel);
    CImageBase image;
    ASSERT_TRUE(DecodeRaw(image, reinterpret_cast<const uint8_t*>(file.data()), static_cast<int>(file.size())));
    EXPECT_EQ(image.m_uFormat, c.m_iFormat);
    EXPECT_EQ(TexelBytes(image, 0, 0), c.m_lStored) << c.m_iBytes;
  }
}

TEST(ImageRaw, BadFilesFailAndLeaveTheImageReleased)
{
  CTestWorkingDir cwd;
  std::string good = RawFile(2, 2, 1, {1, 2, 3, 4});
  std::string badMagic = good;
  badMagic[0] = 'X';
  // Several cases target one check alone. The overflowing size is 2^62 bytes, and the negative
  // dimensions multiply to a positive 2^34; both wrap to 0 in 32 bits and would then seem to fit
  // four bytes. The 16385-wide row brings all its pixels, so its width must be what refuses it.
  const struct
  {
    const char* m_pName;
    std::string m_sFile;
  } cases[] = {
    {"15 bytes", good.substr(0, 15)},
    {"wrong magic", badMagic},
    {"5 bytes per pixel", RawFile(1, 1, 5, {1, 2, 3, 4, 5})},
    {"0 bytes per pixel", RawFile(1, 1, 0, {})},
    {"negative bytes per pixel", RawFile(1, 1, -4, {1, 2, 3, 4})},
    {"width 0", RawFile(0, 4, 1, {1, 2, 3, 4})},
    {"negative height", RawFile(4, -1, 1, {1, 2, 3, 4})},
    {"too few pixel bytes", good.substr(0, good.size() - 1)},
    {"overflowing size", RawFile(0x40000000, 0x40000000, 4, {1, 2, 3, 4})},
    {"negative product", RawFile(-65536, -65536, 4, {1, 2, 3, 4})},
    {"wider than a texture", RawFile(16385, 1, 1, std::vector<uint8_t>(16385, 1))},
  };
  for (const auto& c : cases)
  {
    CTestWorkingDir::Put("saves/bad.map", c.m_sFile);
    CImageBase image;
    image.Create(4, 4, ImageFormat_BGRA, 0);
    // Counted after Create, so a load that releases the image brings the total down by exactly
    // one.
    int32_t images = ImageLiveCount();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadRaw(image, "saves/bad.map")) << c.m_pName;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.m_pName;
    EXPECT_FALSE(image.IsCreated()) << c.m_pName;
    EXPECT_EQ(image.m_iWidth, 0) << c.m_pName;
    EXPECT_EQ(ImageLiveCount(), images - 1) << c.m_pName;
  }
  // A missing raw file simply returns false, where LoadPng without its quiet flag ends in a fatal
  // error.
  CImageBase image;
  EXPECT_FALSE(LoadRaw(image, "saves/none.map"));
}
