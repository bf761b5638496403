/*
 * Saves and loads an image's pixel store as a 32-byte header, a 4-byte length and a zlib stream.
 * Loading passes the bytes through ReadSimHeader and IsValidSimHeader before DecodeSim touches the
 * image; ReadSim adds file access, the error report and the release on failure. Saving builds the
 * header with MakeSimHeader and WriteSimHeader, and EncodeSim puts it before the compressed
 * pixels. PrepareWriteSim splits saving so that only its first step needs the image; the call it
 * returns must produce the same layout as EncodeSim.
 */
#include "Vantro/Extras/PackedImage/Image_Sim.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Joins the bytes lowest first, so the result depends neither on the host's byte order nor on
// alignment: 00 01 00 00 gives 256. The work is done unsigned because shifting a high byte into
// the sign bit of an int is best avoided.
int32_t ReadInt32(const uint8_t* bytes)
{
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

// The formats whose pixels can be premultiplied.
bool KeepsPremultiplied(int format)
{
  switch (format)
  {
  case ImageFormat_BGRA:
  case ImageFormat_GreyAlpha8:
  case ImageFormat_GreyAlpha16:
  case ImageFormat_BC3:
  case ImageFormat_BC5:
  case ImageFormat_BC2:
    return true;
  }
  return false;
}

// Integer division drops the remainder after adding 3: 5 becomes 8 / 4 * 4 = 8, while 8 becomes 11
// / 4 * 4 = 8 and stays as it is.
int RoundUp4(int value)
{
  return (value + 3) / 4 * 4;
}
} // namespace

bool ReadSimHeader(const uint8_t* data, int size, CSimHeader& header)
{
  if (!data || size < kSimHeaderBytes)
    return false;
  header.m_uMagic = static_cast<uint32_t>(ReadInt32(data));
  header.m_iWidth = ReadInt32(data + 4);
  header.m_iHeight = ReadInt32(data + 8);
  header.m_iTextureWidth = ReadInt32(data + 12);
  header.m_iTextureHeight = ReadInt32(data + 16);
  header.m_uFormat = static_cast<uint16_t>(data[20] | data[21] << 8);
  header.m_uReserved = static_cast<uint16_t>(data[22] | data[23] << 8);
  header.m_iGrey = ReadInt32(data + 24);
  header.m_iPixelBytes = ReadInt32(data + 28);
  return true;
}

CSimHeader MakeSimHeader(const CImageBase& image)
{
  CSimHeader header;
  header.m_uMagic = kSimMagic;
  header.m_iWidth = image.m_iWidth;
  header.m_iHeight = image.m_iHeight;
  header.m_iTextureWidth = image.m_iTextureWidth;
  header.m_iTextureHeight = image.m_iTextureHeight;
  header.m_uFormat = image.m_uFormat;
  header.m_iGrey = (image.m_uFlags & ImageFlag_Grey) ? 1 : 0;
  header.m_iPixelBytes = image.m_Pixels.Size();
  return header;
}

void WriteSimHeader(const CSimHeader& header, uint8_t (&out)[kSimHeaderBytes])
{
  WriteInt32(out, header.m_uMagic);
  WriteInt32(out + 4, static_cast<uint32_t>(header.m_iWidth));
  WriteInt32(out + 8, static_cast<uint32_t>(header.m_iHeight));
  WriteInt32(out + 12, static_cast<uint32_t>(header.m_iTextureWidth));
  WriteInt32(out + 16, static_cast<uint32_t>(header.m_iTextureHeight));
  out[20] = static_cast<uint8_t>(header.m_uFormat);
  out[21] = static_cast<uint8_t>(header.m_uFormat >> 8);
  // The reserved field is written as 0 whatever header.m_uReserved holds, so a value read from a
  // file is not carried into a new one.
  out[22] = 0;
  out[23] = 0;
  WriteInt32(out + 24, static_cast<uint32_t>(header.m_iGrey));
  WriteInt32(out + 28, static_cast<uint32_t>(header.m_iPixelBytes));
}

bool IsValidSimHeader(const CSimHeader& header)
{
  const CImageFormatInfo* info = GetImageFormatInfo(header.m_uFormat);
  // The texture sizes need no lower bound of their own: they must be at least the image sizes,
  // which are at least 1. Rejecting a null info here also guards the use of info->m_iBits below.
  if (header.m_uMagic != kSimMagic || !info || header.m_iWidth < 1 || header.m_iHeight < 1 ||
      header.m_iTextureWidth < header.m_iWidth || header.m_iTextureHeight < header.m_iHeight ||
      header.m_iTextureWidth > kImageMaxTextureSize || header.m_iTextureHeight > kImageMaxTextureSize)
    return false;
  // A mip chain adds a third at most; rounding its levels up to whole blocks
  // stays well inside twice the first level.
  int64_t level0 = static_cast<int64_t>(RoundUp4(header.m_iTextureWidth)) * RoundUp4(header.m_iTextureHeight) * info->m_iBits / 8;
  // For a 5 x 5 texture at 8 bits per pixel, level0 is 8 * 8 * 8 / 8 = 64 bytes, so the limit is
  // 128 plus kImageTableBytes, capped at what a CByteArray may hold.
  int64_t limit = std::min<int64_t>(2 * level0 + kImageTableBytes, CByteArray::kMaxSize);
  return header.m_iPixelBytes > 0 && header.m_iPixelBytes <= limit;
}

bool DecodeSim(CImageBase& image, const uint8_t* data, int size, uint32_t loadFlags)
{
  CSimHeader header;
  if (!ReadSimHeader(data, size, header) || header.m_uMagic != kSimMagic || header.m_iPixelBytes == 0)
    return false;
  if (!IsValidSimHeader(header))
    return false;

  image.m_iWidth = header.m_iWidth;
  image.m_iHeight = header.m_iHeight;
  image.m_iTextureWidth = header.m_iTextureWidth;
  image.m_iTextureHeight = header.m_iTextureHeight;
  // The file has no fields for the full sizes, so values from an earlier use of the image are
  // cleared.
  image.m_iFullWidth = image.m_iFullHeight = 0;
  image.m_iFullTextureWidth = image.m_iFullTextureHeight = 0;
  image.m_uFormat = header.m_uFormat;
  uint32_t flags = loadFlags | ImageFlag_Created;
  if (!KeepsPremultiplied(header.m_uFormat))
    flags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied);
  if (header.m_iGrey != 0)
    flags |= ImageFlag_Grey;
  image.m_uFlags = flags;

  // A store that already has the right size is reused. The size is tested again after allocating,
  // because ZlibUncompress is told it may fill m_iPixelBytes bytes.
  if (image.m_Pixels.Size() != header.m_iPixelBytes)
    image.AllocatePixels(header.m_iPixelBytes);
  if (image.m_Pixels.Size() != header.m_iPixelBytes)
    return false;

  if (size - kSimHeaderBytes < 4)
    return false;
  const int32_t compressed = ReadInt32(data + kSimHeaderBytes);
  // Subtracting from the known size avoids adding to an unchecked length, which could overflow. A
  // 100-byte file leaves 100 - 32 - 4 = 64 bytes, so a compressed length of 65 is refused; bytes
  // after the stream are tolerated.
  const int remaining = size - kSimHeaderBytes - 4;
  if (compressed <= 0 || compressed > remaining)
    return false;
  if (!ZlibUncompress(data + kSimHeaderBytes + 4, compressed, image.m_Pixels.Data(), header.m_iPixelBytes))
    return false;
  image.MarkDirty();
  return true;
}

bool EncodeSim(const CImageBase& image, CByteArray& output)
{
  output.Free();
  if (!image.HasPixels())
    return false;
  CByteArray compressed;
  image.m_Pixels.CompressTo(compressed);
  // The room for the header and the length is taken off the limit instead of being added to the
  // size, so the sum passed to Allocate below stays within kMaxSize.
  if (compressed.IsEmpty() || compressed.Size() > CByteArray::kMaxSize - kSimHeaderBytes - 4)
    return false;
  uint8_t header[kSimHeaderBytes];
  WriteSimHeader(MakeSimHeader(image), header);
  output.Allocate(kSimHeaderBytes + 4 + compressed.Size());
  memcpy(output.Data(), header, kSimHeaderBytes);
  WriteInt32(output.Data() + kSimHeaderBytes, static_cast<uint32_t>(compressed.Size()));
  memcpy(output.Data() + kSimHeaderBytes + 4, compressed.Data(), static_cast<size_t>(compressed.Size()));
  return true;
}

bool ReadSim(CImageBase& image, const char* path, uint32_t loadFlags)
{
  CByteArray bytes;
  // The tests run left to right, so a null path never reaches FileReadAll and DecodeSim sees only
  // bytes that were read.
  if (!path || !FileReadAll(path, bytes) || !DecodeSim(image, bytes.Data(), bytes.Size(), loadFlags))
  {
    if (!(loadFlags & ImageFlag_LoadQuiet))
    {
      LogPrintF("Could not open %s", 1, path ? path : "");
      FatalErrorF(__FILE__, __LINE__, "Could not open %s", path ? path : "");
    }
    // DecodeSim may have set sizes and flags before it failed, so the partly filled image is
    // emptied here.
    image.Release();
    return false;
  }
  image.SetName(path);
  return true;
}

bool WriteSim(const CImageBase& image, const char* path)
{
  CByteArray bytes;
  // When encoding fails, FileWriteAll is not called and the path is left alone.
  return EncodeSim(image, bytes) && FileWriteAll(path, bytes.Data(), bytes.Size());
}

std::function<bool()> PrepareWriteSim(const CImageBase& image, const char* path)
{
  struct CPlan
  {
    std::string m_sPath;
    uint8_t m_aHeader[kSimHeaderBytes] = {};
    CByteArray m_Pixels;
  };
  // std::function needs a copyable target; the shared pointer lets copies of the returned call
  // share one plan instead of duplicating the pixels.
  auto plan = std::make_shared<CPlan>();
  plan->m_sPath = path ? path : "";
  // Without pixels the plan's array stays empty, and the returned call reports false from its
  // first test.
  if (image.HasPixels())
  {
    WriteSimHeader(MakeSimHeader(image), plan->m_aHeader);
    plan->m_Pixels.Allocate(image.m_Pixels.Size());
    memcpy(plan->m_Pixels.Data(), image.m_Pixels.Data(), static_cast<size_t>(image.m_Pixels.Size()));
  }
  // EncodeSim's bytes from the copy.
  return [plan] {
    if (!plan->m_Pixels.Data())
      return false;
    CByteArray compressed;
    plan->m_Pixels.CompressTo(compressed);
    if (compressed.IsEmpty() || compressed.Size() > CByteArray::kMaxSize - kSimHeaderBytes - 4)
      return false;
    CByteArray output;
    output.Allocate(kSimHeaderBytes + 4 + compressed.Size());
    memcpy(output.Data(), plan->m_aHeader, kSimHeaderBytes);
    WriteInt32(output.Data() + kSimHeaderBytes, static_cast<uint32_t>(compressed.Size()));
    memcpy(output.Data() + kSimHeaderBytes + 4, compressed.Data(), static_cast<size_t>(compressed.Size()));
    return FileWriteAll(plan->m_sPath.c_str(), output.Data(), output.Size());
  };
}
