/*
 * Moves pixels between an image's store and two byte formats: PNG through libpng, and a raw layout
 * with a 16-byte header. Reading takes file bytes through a decoder into the image; writing builds
 * the whole output in memory before the file is touched. Since libpng reports errors by longjmp,
 * each PNG direction is split in two: an outer function owns the libpng structs and the row table,
 * and an inner one holds the setjmp and returns false after an error. Loading a PNG can also
 * write, as sources under "data/" may be bled and saved back, with the tIME year stopping a
 * repeat.
 */
#include "Vantro/ImageIO.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// libpng calls these with the cursor as its io pointer. Everything between
// png_create_* and png_destroy_* may longjmp back to the setjmp of its
// caller, so the functions below keep only plain data on their frames.
struct CPngReadCursor
{
  const uint8_t* m_pData;
  size_t m_uSize;
  // Never exceeds m_uSize, which PngReadFromMemory relies on when it subtracts the two.
  size_t m_uOffset;
};

// While libpng writes, the array's Size() is capacity and m_iUsed counts the bytes really written;
// EncodePngPacked trims the one to the other at the end.
struct CPngWriteCursor
{
  CByteArray* m_pOutput;
  int64_t m_iUsed;
};

void PngReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
  CPngReadCursor* cursor = static_cast<CPngReadCursor*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding to the offset, so a huge length cannot wrap round
  // and pass.
  if (length > cursor->m_uSize - cursor->m_uOffset)
    png_error(png, "read past the end of the data");
  memcpy(out, cursor->m_pData + cursor->m_uOffset, length);
  cursor->m_uOffset += length;
}

void PngWriteToMemory(png_structp png, png_bytep bytes, png_size_t length)
{
  CPngWriteCursor* cursor = static_cast<CPngWriteCursor*>(png_get_io_ptr(png));
  CByteArray& output = *cursor->m_pOutput;
  // Kept in 64 bits so that a sum beyond the int range still compares correctly with kMaxSize.
  int64_t needed = cursor->m_iUsed + static_cast<int64_t>(length);
  if (needed > CByteArray::kMaxSize)
    png_error(png, "output too large");
  // At least doubles, so many small writes cause few reallocations: with 3000 bytes of capacity,
  // 2900 used and 500 arriving, 3400 are needed and the array grows to 6000. The cap cannot cut
  // below what is needed, because larger needs were refused above.
  if (needed > output.Size())
    output.Resize(static_cast<int>(std::min<int64_t>(std::max<int64_t>(needed, 2 * static_cast<int64_t>(output.Size())),
                                                     CByteArray::kMaxSize)));
  memcpy(output.Data() + cursor->m_iUsed, bytes, length);
  cursor->m_iUsed = needed;
}

// The bytes already sit in the array, so there is nothing to flush.
void PngFlush(png_structp) {}

// Failures inside libpng carry no message of their own.
[[noreturn]] void PngError(png_structp png, png_const_charp)
{
  // The value 1 makes the setjmp in ReadPngInto or WritePngFrom return non-zero, which takes its
  // return false branch. A libpng error handler must not return.
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// What one decode hands back to its caller across a longjmp.
struct CPngDecodeState
{
  // Allocated in ReadPngInto and freed in DecodePng. It lives in the caller's frame because a
  // local changed after setjmp has no dependable value once longjmp has come back.
  png_bytep* m_pRows;
};

void RefuseUnexpected(const char* message)
{
  LogLine(message);
  BreakIfDebugging();
}

bool HasAlpha(int format)
{
  return format == ImageFormat_BGRA || format == ImageFormat_GreyAlpha8 || format == ImageFormat_GreyAlpha16;
}

// Expects the colour type as it is after libpng's transforms; palette images have been expanded by
// then and have no case here.
int FormatForColourType(int colourType)
{
  switch (colourType)
  {
  case PNG_COLOR_TYPE_GRAY:
    return ImageFormat_8Bit;
  case PNG_COLOR_TYPE_RGB:
    return ImageFormat_24Bit;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return ImageFormat_GreyAlpha8;
  case PNG_COLOR_TYPE_RGB_ALPHA:
    return ImageFormat_BGRA;
  }
  return -1;
}

// The reverse of FormatForColourType; -1 marks a format that cannot be written as PNG.
int ColourTypeForFormat(int format)
{
  switch (format)
  {
  case ImageFormat_8Bit:
    return PNG_COLOR_TYPE_GRAY;
  case ImageFormat_24Bit:
    return PNG_COLOR_TYPE_RGB;
  case ImageFormat_GreyAlpha8:
    return PNG_COLOR_TYPE_GRAY_ALPHA;
  case ImageFormat_BGRA:
    return PNG_COLOR_TYPE_RGB_ALPHA;
  }
  return -1;
}

int MarkerForYear(int year)
{
  if (year == kPngWrittenYear)
    return PngMarker_Written;
  if (year == kPngBledYear)
    return PngMarker_Bled;
  return PngMarker_Source;
}

// The libpng part of DecodePng; true when the rows were read.
bool ReadPngInto(png_structp png, png_infop info, CImageBase& image, uint32_t loadFlags, int* marker, CPngDecodeState& state)
{
  // Returns 0 on the first pass. An error in a libpng call below lands here again with a non-zero
  // value, so no local set further down may be used in this branch.
  if (setjmp(png_jmpbuf(png)))
    return false;

  // Larger images cannot be created; refusing them here saves the rows.
  png_set_user_limits(png, kImageMaxTextureSize, kImageMaxTextureSize);
  // Stops at the first pixel data, so the marker only sees a tIME chunk placed before it. The
  // limits must be set earlier, since the header is checked while it is read.
  png_read_info(png, info);
  if (marker)
  {
    png_timep time = nullptr;
    *marker = png_get_tIME(png, info, &time) && time ? MarkerForYear(time->year) : PngMarker_Source;
  }

  int colourType = png_get_color_type(png, info);
  // Without a transparency chunk, grey below 8 bits is not expanded here and reaches the refusal
  // below.
  if (colourType == PNG_COLOR_TYPE_PALETTE || png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_expand(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  // From here the getters describe the rows as they will be delivered, which is why the colour
  // type is fetched again: an opaque palette image now reports RGB at 8 bits. Transforms must be
  // requested before this call.
  png_read_update_info(png, info);

  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  colourType = png_get_color_type(png, info);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
  {
    RefuseUnexpected("unexpected png: low-bit alpha");
    return false;
  }
  if (bitDepth == 16)
  {
    RefuseUnexpected("unexpected png: 16 bit");
    return false;
  }
  int format = FormatForColourType(colourType);
  if (format < 0 || bitDepth != 8)
  {
    RefuseUnexpected("Unknown color_type");
    return false;
  }
  // libpng writes whole rows through the pointers set up below, so its row size has to match the
  // image's: 100 RGBA pixels must come to exactly 400 bytes.
  const int bytes = GetImageFormatInfo(format)->m_iBytes;
  if (width < 1 || height < 1 || width > kImageMaxTextureSize || height > kImageMaxTextureSize ||
      png_get_rowbytes(png, info) != static_cast<size_t>(width) * bytes)
    return false;

  // The flag is held back because the pixels arrive straight; DecodePng premultiplies them once
  // they are complete.
  image.Create(static_cast<int>(width), static_cast<int>(height), format,
               loadFlags & ~static_cast<uint32_t>(ImageFlag_Premultiplied));
  if (!image.IsCreated() || image.m_iWidth != static_cast<int>(width) || image.m_iHeight != static_cast<int>(height) ||
      image.m_uFormat != format)
    return false;
  // A render target without CPU pixels still needs them here.
  if (!image.HasPixels())
    image.AllocatePixels(image.GetByteSize(true));
  // Rows lie a texture width apart, which may be more than the image width: 100 BGRA pixels in a
  // 128-wide texture fill 400 of each 512 bytes.
  const size_t pitch = static_cast<size_t>(image.m_iTextureWidth) * bytes;
  if (!image.HasPixels() || static_cast<size_t>(image.m_Pixels.Size()) < pitch * height)
    return false;

  // Plain malloc, because a longjmp out of png_read_image would skip the destructor of a container
  // on this frame.
  state.m_pRows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
  if (!state.m_pRows)
    return false;
  // The pointers lead straight into the image's store, so the store must not be reallocated until
  // the read is over.
  for (png_uint_32 i = 0; i < height; ++i)
    state.m_pRows[i] = image.m_Pixels.Data() + i * pitch;
  png_read_image(png, state.m_pRows);
  // Reads the chunks after the pixels; an error there still fails the decode, although the image
  // already holds its rows.
  png_read_end(png, info);
  return true;
}

enum class EPngPacking
{
  Default,
  Best,
  // For a file only our tools read back: zlib's fastest level, no row filters.
  Fast,
};

// The caller supplies and frees the row table, so an error jump leaks nothing. The image must have
// passed the checks in EncodePngPacked.
bool WritePngFrom(png_structp png, png_infop info, const CImageBase& image, EPngPacking packing, png_bytep* rows)
{
  if (setjmp(png_jmpbuf(png)))
    return false;
  // Month and day are set to 1 because zero is not a valid date, and libpng ignores an invalid
  // time.
  png_time time = {};
  time.year = kPngWrittenYear;
  time.month = 1;
  time.day = 1;
  png_set_tIME(png, info, &time);
  const int bytes = GetImageFormatInfo(image.m_uFormat)->m_iBytes;
  const size_t pitch = static_cast<size_t>(image.m_iTextureWidth) * bytes;
  for (int i = 0; i < image.m_iHeight; ++i)
    rows[i] = image.m_Pixels.Data() + static_cast<size_t>(i) * pitch;
  // Takes the image width, not the texture width, so the padding at the end of each row is left
  // out of the file.
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.m_iWidth), static_cast<png_uint_32>(image.m_iHeight), 8,
               ColourTypeForFormat(image.m_uFormat), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (packing == EPngPacking::Best)
    png_set_compression_level(png, 9);
  else if (packing == EPngPacking::Fast)
  {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  // The BGR transform works on libpng's copy of each row.
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_BGR, nullptr);
  return true;
}

// Only the first failed rewrite of a run opens a message; later ones log.
std::atomic<bool> s_bResaveFailureShown{false};

// Bled files pass this test as well as sources; LoadPng then decides which of them to rewrite. The
// path must not be null.
bool ShouldCondition(const char* path, int marker)
{
  return strncmp(path, "data/", 5) == 0 && !g_Renderer.m_bDeferTextureCompression && !(g_pSystem && g_pSystem->m_bBatch) &&
         marker != PngMarker_Written;
}

void ReportResaveFailure(const char* path)
{
  char message[300];
  snprintf(message, sizeof(message), "Failed to resave %s...", path);
  // exchange returns the old value, so of several threads failing at once just one shows the
  // message. Without a system object the flag is not touched, leaving the message available for a
  // later failure.
  if (g_pSystem && !s_bResaveFailureShown.exchange(true))
    g_pSystem->ShowMessage(message);
  else
    LogLine(message);
}

int32_t ReadInt32(const uint8_t* bytes)
{
  // Assembled unsigned, as shifting a high byte into the sign bit of an int is best avoided. Bytes
  // 00 01 00 00 give 256.
  uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return static_cast<int32_t>(value);
}

void WriteInt32(uint8_t* bytes, uint32_t value)
{
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

// Raw files give red first; the image formats keep blue first.
int RawFormatFor(int bytesPerPixel)
{
  // Indexed by bytes per pixel, with slot 0 as a filler. The count comes from the file, so the
  // range is tested before the lookup.
  constexpr int kFormats[5] = {-1, ImageFormat_8Bit, ImageFormat_GreyAlpha8, ImageFormat_24Bit, ImageFormat_BGRA};
  return bytesPerPixel >= 1 && bytesPerPixel <= 4 ? kFormats[bytesPerPixel] : -1;
}
} // namespace

bool DecodePng(CImageBase& image, const CByteArray& data, uint32_t loadFlags, int* marker)
{
  // Set first so that the early returns below also leave a defined value.
  if (marker)
    *marker = PngMarker_Source;
  if (!data.Data() || data.Size() <= 0)
    return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  if (!info)
  {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // libpng keeps a pointer to this cursor, so it has to outlive the read struct.
  CPngReadCursor cursor = {data.Data(), static_cast<size_t>(data.Size()), 0};
  png_set_read_fn(png, &cursor, PngReadFromMemory);
  CPngDecodeState state = {nullptr};
  bool read = ReadPngInto(png, info, image, loadFlags, marker, state);
  // Runs for success and failure alike, before the result is looked at.
  png_destroy_read_struct(&png, &info, nullptr);
  free(state.m_pRows);
  if (!read)
    return false;

  // Comes before the padding is filled, so that edge pixels are extended in their final colours.
  if ((loadFlags & ImageFlag_Premultiplied) && HasAlpha(image.m_uFormat))
    PremultiplyAlpha(image);
  if (loadFlags & ImageFlag_TransparentBorder)
    image.ClearPadding(0);
  else
    ExtendEdgesIntoPadding(image);
  image.MarkDirty();
  return true;
}

namespace
{
bool EncodePngPacked(const CImageBase& image, CByteArray& output, EPngPacking packing)
{
  output.Free();
  if (ColourTypeForFormat(image.m_uFormat) < 0)
  {
    FatalAssert(__FILE__, __LINE__);
    return false;
  }
  // The last row needs only its visible part: 100x50 BGRA in a 128-wide texture requires (49 * 128
  // + 100) * 4 = 25488 bytes.
  const int bytes = GetImageFormatInfo(image.m_uFormat)->m_iBytes;
  if (!image.HasPixels() || image.m_iWidth < 1 || image.m_iHeight < 1 || image.m_iTextureWidth < image.m_iWidth ||
      static_cast<int64_t>(image.m_Pixels.Size()) <
        (static_cast<int64_t>(image.m_iHeight - 1) * image.m_iTextureWidth + image.m_iWidth) * bytes)
  {
    ReportAssert(__FILE__, __LINE__);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  png_bytep* rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * static_cast<size_t>(image.m_iHeight)));
  if (!info || !rows)
  {
    free(rows);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  // Only a starting capacity; PngWriteToMemory grows the array if the PNG turns out larger.
  output.Allocate(static_cast<int>(std::min<int64_t>(static_cast<int64_t>(image.GetByteSize()) + 2048, CByteArray::kMaxSize)));
  CPngWriteCursor cursor = {&output, 0};
  png_set_write_fn(png, &cursor, PngWriteToMemory, PngFlush);
  bool written = WritePngFrom(png, info, image, packing, rows);
  // libpng does not take ownership of rows given through png_set_rows, so the table is freed
  // separately, whatever the outcome.
  png_destroy_write_struct(&png, &info);
  free(rows);
  if (!written)
  {
    output.Free();
    return false;
  }
  output.Resize(static_cast<int>(cursor.m_iUsed));
  return true;
}
} // namespace

bool EncodePng(const CImageBase& image, CByteArray& output, bool bestCompression)
{
  return EncodePngPacked(image, output, bestCompression ? EPngPacking::Best : EPngPacking::Default);
}

bool EncodeScratchPng(const CImageBase& image, CByteArray& output)
{
  return EncodePngPacked(image, output, EPngPacking::Fast);
}

bool LoadPng(CImageBase& image, const char* path, uint32_t loadFlags)
{
  CByteArray bytes;
  int marker = PngMarker_Source;
  // Decoded straight: a source rewritten below must keep its straight
  // colours, so premultiplying waits until after the rewrite.
  const uint32_t decodeFlags = loadFlags & ~static_cast<uint32_t>(ImageFlag_Premultiplied);
  if (!path || !FileReadAll(path, bytes) || !DecodePng(image, bytes, decodeFlags, &marker))
  {
    if (!(loadFlags & ImageFlag_LoadQuiet))
    {
      LogPrintF("Could not open %s", 1, path ? path : "");
      FatalErrorF(__FILE__, __LINE__, "Could not open %s", path ? path : "");
    }
    image.Release();
    return false;
  }
  image.SetName(path);

  if (ShouldCondition(path, marker))
  {
    // Formats without alpha have nothing to bleed, yet they are still rewritten below and so gain
    // the marker.
    if (image.m_uFormat == ImageFormat_BGRA)
      BleedColorIntoTransparent(image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight);
    else if (image.m_uFormat == ImageFormat_GreyAlpha8)
      BleedColorIntoTransparentGrayAlpha(image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight);
    if (marker != PngMarker_Bled)
    {
      LogPrintF("Resaving %s...", 1, path);
      // Written in one step; a tree that cannot be written keeps its file
      // and this load the bled pixels.
      if (!SavePng(image, path, true))
        ReportResaveFailure(path);
    }
  }
  // Not a second pass: the flag was stripped from decodeFlags, so DecodePng left the colours
  // straight.
  if ((loadFlags & ImageFlag_Premultiplied) && HasAlpha(image.m_uFormat))
    PremultiplyAlpha(image);
  return true;
}

bool SavePng(const CImageBase& image, const char* path, bool bestCompression)
{
  CByteArray bytes;
  // A failed encode ends the expression before FileWriteAll, so the file on disk is not touched.
  return EncodePng(image, bytes, bestCompression) && FileWriteAll(path, bytes.Data(), bytes.Size());
}

bool SaveScratchPng(const CImageBase& image, const char* path)
{
  CByteArray bytes;
  return EncodeScratchPng(image, bytes) && FileWriteAll(path, bytes.Data(), bytes.Size());
}

bool DecodeRaw(CImageBase& image, const uint8_t* data, int size)
{
  // The size is tested before the magic is read, so a short buffer is never read past its end.
  if (!data || size < kRawImageHeaderBytes || static_cast<uint32_t>(ReadInt32(data)) != kRawImageMagic)
  {
    image.Release();
    return false;
  }
  const int width = ReadInt32(data + 4);
  const int height = ReadInt32(data + 8);
  const int bytesPerPixel = ReadInt32(data + 12);
  const int format = RawFormatFor(bytesPerPixel);
  // Checked before anything is allocated: sizes the image cannot take and
  // pixels the file does not hold.
  const int64_t rowBytes = static_cast<int64_t>(width) * bytesPerPixel;
  if (format < 0 || width < 1 || height < 1 || width > kImageMaxTextureSize || height > kImageMaxTextureSize ||
      rowBytes * height > size - kRawImageHeaderBytes)
  {
    image.Release();
    return false;
  }

  // CPU only; Create strips the quiet bit.
  image.Create(width, height, format, ImageFlag_LoadQuiet | ImageFlag_NeverDirty);
  if (image.IsCreated() && !image.HasPixels())
    image.AllocatePixels(image.GetByteSize(true));
  const int64_t pitch = static_cast<int64_t>(image.m_iTextureWidth) * bytesPerPixel;
  if (!image.IsCreated() || image.m_iWidth != width || image.m_iHeight != height || image.m_uFormat != format ||
      !image.HasPixels() || image.m_Pixels.Size() < pitch * height)
  {
    image.Release();
    return false;
  }
  const uint8_t* pixels = data + kRawImageHeaderBytes;
  uint8_t* store = image.m_Pixels.Data();
  // Equal widths mean the rows are contiguous on both sides, so one copy does for all of them.
  if (image.m_iTextureWidth == width)
    memcpy(store, pixels, static_cast<size_t>(rowBytes * height));
  else
  {
    // Clears the padding that the row copies skip: at 3 bytes per pixel, a width of 100 in a
    // 128-wide texture copies 300 of every 384 bytes.
    memset(store, 0, static_cast<size_t>(image.m_Pixels.Size()));
    for (int y = 0; y < height; ++y)
      memcpy(store + y * pitch, pixels + y * rowBytes, static_cast<size_t>(rowBytes));
  }
  SwapRedBlue(image);
  return true;
}

bool LoadRaw(CImageBase& image, const char* path)
{
  CByteArray bytes;
  // A failed read skips DecodeRaw and its own release, hence the Release below.
  if (!path || !FileReadAll(path, bytes) || !DecodeRaw(image, bytes.Data(), bytes.Size()))
  {
    image.Release();
    return false;
  }
  image.SetName(path);
  return true;
}

bool EncodeRaw(const CImageBase& image, CByteArray& output)
{
  output.Free();
  const int format = image.m_uFormat;
  if (format != ImageFormat_BGRA && format != ImageFormat_8Bit && format != ImageFormat_GreyAlpha8 &&
      format != ImageFormat_24Bit)
    return false;
  const int bytes = GetImageFormatInfo(format)->m_iBytes;
  const int64_t rowBytes = static_cast<int64_t>(image.m_iWidth) * bytes;
  const int64_t pitch = static_cast<int64_t>(image.m_iTextureWidth) * bytes;
  // Counts tightly packed rows, while the store check below uses the pitch and, for the last row,
  // just its visible bytes.
  const int64_t total = kRawImageHeaderBytes + rowBytes * image.m_iHeight;
  if (!image.HasPixels() || image.m_iWidth < 1 || image.m_iHeight < 1 || image.m_iTextureWidth < image.m_iWidth ||
      total > CByteArray::kMaxSize || image.m_Pixels.Size() < pitch * (image.m_iHeight - 1) + rowBytes)
    return false;

  output.Allocate(static_cast<int>(total));
  uint8_t* out = output.Data();
  // Written low byte first, so the file begins with the bytes 20 57 41 52 in hex, matching what
  // DecodeRaw reads back.
  WriteInt32(out, kRawImageMagic);
  WriteInt32(out + 4, static_cast<uint32_t>(image.m_iWidth));
  WriteInt32(out + 8, static_cast<uint32_t>(image.m_iHeight));
  WriteInt32(out + 12, static_cast<uint32_t>(bytes));
  out += kRawImageHeaderBytes;
  // Only formats with three or more bytes per pixel may be swapped; in grey-alpha, out[x + 2]
  // would belong to the next pixel.
  const bool swap = format == ImageFormat_BGRA || format == ImageFormat_24Bit;
  for (int y = 0; y < image.m_iHeight; ++y, out += rowBytes)
  {
    // Swapping happens in the output copy, so the source image stays unchanged.
    memcpy(out, image.m_Pixels.Data() + y * pitch, static_cast<size_t>(rowBytes));
    if (swap)
    {
      for (int64_t x = 0; x < rowBytes; x += bytes)
        std::swap(out[x], out[x + 2]);
    }
  }
  return true;
}
