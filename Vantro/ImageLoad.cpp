#include "Vantro/ImageLoad.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image_resize.h>

#include "Vantro/BackgroundWrites.h"
#include "Vantro/BlockCompress.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Debugger.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Pixel rows of one piece of a level's compression (whole block rows), and
// the blocks of a picture below which it is compressed on its own thread.
constexpr int kCompressBandRows = 32;
constexpr int64_t kPooledCompressBlocks = 32 * 32;

// Name-code bit k stands for load flag kNameCodeFlags[k].
constexpr uint32_t kNameCodeFlags[11] = {0x400, 0x200, 0x2000000, 0x400000, 0x800000, 0x100000,
                                         0x200000, 0x4000000, 0x10000, 0x20000, 0x80000};

int LayoutOf(const CImageBase& image, int format, CMipLevel (&levels)[kImageMaxMipLevels])
{
  const CImageFormatInfo* info = GetImageFormatInfo(format);
  return info ? image.GetMipLayout(levels, info->m_iBits, info->m_iBlock) : 0;
}

bool IsPlainFormat(int format)
{
  return format == ImageFormat_BGRA || format == ImageFormat_8Bit || format == ImageFormat_GreyAlpha8 ||
         format == ImageFormat_24Bit;
}

// HasTranslucency for 16:16 grey-alpha, by the high byte of the alpha half.
bool HasTranslucency16(const CImageBase& image)
{
  const int64_t texels = static_cast<int64_t>(image.m_iTextureWidth) * image.m_iTextureHeight;
  if (!image.HasPixels() || texels <= 0 || image.m_Pixels.Size() < texels * 4)
    return false;
  const int width = std::min(image.m_iWidth, image.m_iTextureWidth);
  const int height = std::min(image.m_iHeight, image.m_iTextureHeight);
  for (int y = 0; y < height; ++y)
  {
    const uint8_t* texel = image.m_Pixels.Data() + static_cast<size_t>(y) * image.m_iTextureWidth * 4;
    for (int x = 0; x < width; ++x, texel += 4)
    {
      if (texel[3] < 253)
        return true;
    }
  }
  return false;
}

// Makes the mip chain from level 0 and compresses every level into a new
// store; false leaves the image uncompressed (with its mip chain).
bool CompressImage(CImageD3D& image, int compressedFormat)
{
  CMipLevel source[kImageMaxMipLevels];
  CMipLevel target[kImageMaxMipLevels];
  const int count = LayoutOf(image, image.m_uFormat, source);
  const auto fail = [&]() {
    if (count >= 2)
      GenerateMipMaps(image, source, count);
    return false;
  };
  if (count < 1 || LayoutOf(image, compressedFormat, target) != count)
    return fail();
  const CMipLevel& lastSource = source[count - 1];
  if (image.m_Pixels.Size() < lastSource.m_iOffset + lastSource.m_iSize)
    return fail();
  const CMipLevel& last = target[count - 1];
  CImageBase scratch;
  scratch.AllocatePixels(last.m_iOffset + last.m_iSize);
  if (!scratch.HasPixels())
    return fail();
  const int rowFactor = ImageRowFactor(image.m_uFormat);
  const int blockBytes = CompressedBlockBytes(compressedFormat);
  // A texture that is not whole blocks (power-of-two sides below 4) has no room for them.
  int64_t blockCount = 0;
  for (int level = 0; level < count; ++level)
  {
    const int64_t blocks = static_cast<int64_t>((source[level].m_iWidth + 3) / 4) * ((source[level].m_iHeight + 3) / 4);
    if (target[level].m_iSize < blocks * blockBytes)
      return fail();
    blockCount += blocks;
  }
  const bool mips = count >= 2;

  // Bands of whole block rows: a band's blocks depend on its own pixels
  // only, and only the last band of a level meets the padding of its last
  // row, as it would in one piece.
  struct CBand
  {
    int m_iLevel;
    int m_iFirstRow; // in pixels, a multiple of 4
    int m_iRows;
  };
  std::vector<CBand> bands;
  for (int level = 0; level < count; ++level)
  {
    const int height = source[level].m_iHeight;
    for (int row = 0; row < height; row += kCompressBandRows)
      bands.push_back({level, row, std::min(kCompressBandRows, height - row)});
  }
  // Level 0's bands come after the first piece; the later levels' bands
  // follow the mip chain inside it, once their pixels exist.
  const size_t firstLevelBands = static_cast<size_t>(
    std::count_if(bands.begin(), bands.end(), [](const CBand& band) { return band.m_iLevel == 0; }));
  std::atomic<bool> failed{false};
  const uint8_t* pixels = image.m_Pixels.Data();
  uint8_t* output = scratch.m_Pixels.Data();
  const auto compressBand = [&](const CBand& band) {
    const CMipLevel& s = source[band.m_iLevel];
    const int pitch = rowFactor * s.m_iWidth;
    const int64_t blocksPerRow = (s.m_iWidth + 3) / 4;
    const uint8_t* from = pixels + s.m_iOffset + static_cast<int64_t>(band.m_iFirstRow) * pitch;
    uint8_t* to = output + target[band.m_iLevel].m_iOffset + band.m_iFirstRow / 4 * blocksPerRow * blockBytes;
    if (!CompressLevel(compressedFormat, from, s.m_iWidth, band.m_iRows, pitch, to))
      failed.store(true);
  };
  const auto laterLevels = [&]() {
    if (mips)
      GenerateMipMaps(image, source, count);
    for (size_t i = firstLevelBands; i < bands.size(); ++i)
      compressBand(bands[i]);
  };
  if (blockCount < kPooledCompressBlocks)
  {
    // Small pictures stay on this thread: waking others costs more than it gains.
    for (size_t i = 0; i < firstLevelBands; ++i)
      compressBand(bands[i]);
    laterLevels();
  }
  else
  {
    // The mip chain reads level 0 only and writes the levels below it, so
    // it runs beside level 0's compression.
    GetImageWorkPool().ParallelFor(static_cast<int>(firstLevelBands) + 1, [&](int index) {
      if (index == 0)
        laterLevels();
      else
        compressBand(bands[static_cast<size_t>(index - 1)]);
    });
  }
  if (failed.load())
    return false;
  image.FreePixels();
  // The moved store stays counted; the scratch image leaves without pixels.
  image.m_Pixels = std::move(scratch.m_Pixels);
  image.m_uFormat = static_cast<uint16_t>(compressedFormat);
  image.MarkDirty();
  return true;
}

void FailLoad(CImageD3D& image, const char* path, uint32_t loadFlags, int line)
{
  if (!(loadFlags & ImageFlag_LoadQuiet))
  {
    LogPrintF("Could not open %s", 1, path);
    FatalErrorF(__FILE__, line, "Could not open %s", path);
  }
  image.Release();
}
} // namespace

uint32_t SimNameCode(uint32_t loadFlags)
{
  uint32_t code = 0;
  for (int bit = 0; bit < 11; ++bit)
    if (loadFlags & kNameCodeFlags[bit])
      code |= 1u << bit;
  return code;
}

void MakeSimCachePath(char (&out)[256], const char* name, uint32_t loadFlags)
{
  std::string path = name ? std::string(name, strnlen(name, 255)) : std::string();
  for (size_t at = path.find("data/"); at != std::string::npos; at = path.find("data/", at + 10))
    path.replace(at, 5, "processed/");
  char suffix[32];
  int suffixLength = snprintf(suffix, sizeof(suffix), "_x%x.sim", SimNameCode(loadFlags));
  // The name gives way, never the suffix: each flag set keeps its own file.
  path.resize(std::min(path.size(), sizeof(out) - 1 - static_cast<size_t>(suffixLength)));
  path += suffix;
  snprintf(out, sizeof(out), "%s", path.c_str());
}

bool CanPremultiplyFormat(int format)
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

int ChooseCompressedFormat(const CImageBase& image, uint32_t loadFlags)
{
  if (image.m_uFormat == ImageFormat_8Bit || image.m_uFormat == ImageFormat_4Bit)
    return ImageFormat_BC4;
  if (image.m_uFormat == ImageFormat_GreyAlpha16)
    return (loadFlags & ImageLoad_CompressOpaque) || !HasTranslucency16(image) ? ImageFormat_BC4 : ImageFormat_BC5;
  if (!IsPlainFormat(image.m_uFormat))
    return -1;
  bool opaque = (loadFlags & ImageLoad_CompressOpaque) || !image.HasTranslucency();
  if (image.HasColour())
    return opaque ? ImageFormat_BC1 : ImageFormat_BC3;
  return opaque ? ImageFormat_BC4 : ImageFormat_BC5;
}

void GenerateMipMaps(CImageBase& image, const CMipLevel* levels, int count)
{
  int channels = 0;
  int alpha = STBIR_ALPHA_CHANNEL_NONE;
  bool wide = false;
  switch (image.m_uFormat)
  {
  case ImageFormat_BGRA:
    channels = 4;
    alpha = 3;
    break;
  case ImageFormat_8Bit:
    channels = 1;
    break;
  case ImageFormat_GreyAlpha8:
    channels = 2;
    alpha = 1;
    break;
  case ImageFormat_GreyAlpha16:
    channels = 2;
    alpha = 1;
    wide = true;
    break;
  case ImageFormat_24Bit:
    channels = 3;
    break;
  default:
    LogPrintF("GenerateMipMaps: format %d cannot be filtered", 1, image.m_uFormat);
    return;
  }
  if (count < 2 || image.m_Pixels.Size() < levels[count - 1].m_iOffset + levels[count - 1].m_iSize)
    return;
  int flags = (image.m_uFlags & ImageFlag_Premultiplied) ? STBIR_FLAG_ALPHA_PREMULTIPLIED : 0;
  int bytes = channels * (wide ? 2 : 1);
  uint8_t* store = image.m_Pixels.Data();
  // Each level from the one above it, as a box-filtered chain.
  for (int level = 1; level < count; ++level)
  {
    const CMipLevel& from = levels[level - 1];
    const CMipLevel& to = levels[level];
    int done;
    if (wide)
      done = stbir_resize_uint16_generic(reinterpret_cast<const uint16_t*>(store + from.m_iOffset), from.m_iWidth, from.m_iHeight,
                                         from.m_iWidth * bytes, reinterpret_cast<uint16_t*>(store + to.m_iOffset), to.m_iWidth,
                                         to.m_iHeight, to.m_iWidth * bytes, channels, alpha, flags, STBIR_EDGE_CLAMP,
                                         STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
    else
      done = stbir_resize_uint8_generic(store + from.m_iOffset, from.m_iWidth, from.m_iHeight, from.m_iWidth * bytes,
                                        store + to.m_iOffset, to.m_iWidth, to.m_iHeight, to.m_iWidth * bytes, channels, alpha,
                                        flags, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!done)
    {
      // stb_image_resize fails only when its working memory cannot be had.
      LogPrintF("Out of memory when generating mipmaps", 1);
      FatalErrorF(__FILE__, __LINE__, "Out of memory when generating mipmaps");
      return;
    }
  }
  image.MarkDirty();
}

void PrepareForUpload(CImageD3D& image, uint32_t loadFlags)
{
  if (image.m_spTexture)
    ReportAssert(__FILE__, __LINE__);
  image.ReleaseTexture();

  CMipLevel levels[kImageMaxMipLevels];
  // 4-bit pixels have no GPU format, filter or encoder, and 16:16 grey-alpha
  // has no premultiplying, bleeding or encoder: both go on as their 8-bit kin.
  if (image.HasPixels() && image.m_uFormat == ImageFormat_4Bit)
    ConvertFormat(image, ImageFormat_8Bit);
  if (g_Renderer.m_bDeferTextureCompression)
  {
    int count = LayoutOf(image, image.m_uFormat, levels);
    if (count >= 2)
      GenerateMipMaps(image, levels, count);
    return;
  }
  if (!image.HasPixels())
    return;
  if (image.m_uFormat == ImageFormat_GreyAlpha16)
    ConvertFormat(image, ImageFormat_GreyAlpha8);

  int compressed = ChooseCompressedFormat(image, loadFlags);
  if (compressed < 0)
    return;
  bool opaqueStyle = (loadFlags & ImageLoad_CompressOpaque) != 0;
  if (image.m_uFormat == ImageFormat_8Bit)
    image.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied);
  else if (compressed == ImageFormat_BC1)
  {
    ConvertFormat(image, ImageFormat_BGRA);
    image.m_uFlags |= ImageFlag_Premultiplied;
  }
  else if (compressed == ImageFormat_BC4)
  {
    image.m_uFlags |= ImageFlag_Grey;
    image.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied);
    ConvertFormat(image, ImageFormat_8Bit);
  }
  else if (compressed == ImageFormat_BC3)
    ConvertFormat(image, ImageFormat_BGRA);
  else
    ConvertFormat(image, ImageFormat_GreyAlpha8);

  if (loadFlags & ImageFlag_Premultiplied)
  {
    if (!CanPremultiplyFormat(image.m_uFormat))
      image.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied);
    else if (!(image.m_uFlags & ImageFlag_Premultiplied))
      PremultiplyAlpha(image);
  }
  if (!(image.m_uFlags & ImageFlag_Premultiplied))
  {
    if (image.m_uFormat == ImageFormat_BGRA)
      BleedColorIntoTransparent(image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight);
    else if (image.m_uFormat == ImageFormat_GreyAlpha8)
      BleedColorIntoTransparentGrayAlpha(image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight);
  }
  if (opaqueStyle)
    image.m_uFlags |= ImageFlag_Premultiplied;

  if (loadFlags & ImageLoad_NoCompression)
  {
    int count = LayoutOf(image, image.m_uFormat, levels);
    if (count >= 2)
      GenerateMipMaps(image, levels, count);
    return;
  }

  // The mip chain is made inside the compression; it filters by the
  // premultiplied flag as it is before the format's own setting below.
  const bool compressedWhole = CompressImage(image, compressed);
  if (compressed == ImageFormat_BC4)
    image.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied);
  else if (compressed == ImageFormat_BC1)
    image.m_uFlags |= ImageFlag_Premultiplied;
  if (!compressedWhole)
    LogPrintF("PrepareForUpload: %s stays uncompressed", 1, image.GetName());
}

void LoadImage(CImageD3D& image, const char* name, int format, uint32_t loadFlags)
{
  char cache[256];
  MakeSimCachePath(cache, name, loadFlags);
  image.ReleaseTexture();
  if (!name)
    name = "";

  bool loaded = false;
  if (g_Renderer.m_bSourceDataMode)
  {
    std::string source = std::string(name) + ".png";
    int32_t sourceNanoseconds = 0;
    int64_t sourceTime = GetFileModifiedTime(source.c_str(), &sourceNanoseconds);
    if (sourceTime == 0 && !(loadFlags & ImageLoad_ProcessedOnly))
    {
      FailLoad(image, source.c_str(), loadFlags, __LINE__);
      return;
    }
    // Without a source there is nothing to compare the cache's time with.
    // The cache is current only at the source's time to the nanosecond: a
    // source saved again within the second is read again.
    int32_t cacheNanoseconds = 0;
    const bool current =
        sourceTime == 0 ||
        (GetFileModifiedTime(cache, &cacheNanoseconds) == sourceTime && cacheNanoseconds == sourceNanoseconds);
    if (current && ReadSim(image, cache, loadFlags | ImageFlag_LoadQuiet))
      loaded = true;
    else
    {
      LoadPng(image, source.c_str(), loadFlags);
      if (!image.IsCreated())
      {
        FailLoad(image, source.c_str(), loadFlags, __LINE__);
        return;
      }
      // Conditioning may have rewritten the source: the cache follows its new time.
      sourceTime = GetFileModifiedTime(source.c_str(), &sourceNanoseconds);
      if (format != ImageFormat_Default && format != image.m_uFormat)
        ConvertFormat(image, format);
      else if (image.m_uFormat == ImageFormat_24Bit)
        ConvertFormat(image, ImageFormat_BGRA);
      ApplyLoadFlags(image, loadFlags);
      if (g_Renderer.m_bDeferTextureCompression || (loadFlags & ImageLoad_NoCacheWrite))
      {
        LogPrintF("Skipping: %s", 1, cache);
        PrepareForUpload(image, loadFlags);
      }
      else
      {
        PrepareForUpload(image, loadFlags);
        std::string cachePath = cache;
        size_t slash = cachePath.find_last_of("/\\");
        if (slash != std::string::npos)
          FileCreateDirectories(cachePath.substr(0, slash).c_str());
        // Stamped only after a whole file was written: a stamp is what makes it current.
        const auto finish = [cachePath, sourceTime, sourceNanoseconds](bool written) {
          char mapped[256];
          if (written && Sys_SetModifiedTime(FileMapPath(mapped, cachePath.c_str()), sourceTime, sourceNanoseconds))
            LogPrintF("processed: %s", 1, cachePath.c_str());
          else
          {
            LogPrintF("Failed to save '%s'", 1, cachePath.c_str());
            Sys_DebugBreak();
          }
        };
        // A cache build on several threads compresses and writes beside the
        // loads: the caller need not wait for the file.
        if (GetBuildPool())
          QueueBackgroundWrite([write = PrepareWriteSim(image, cache), finish] { finish(write()); });
        else
          finish(WriteSim(image, cache));
      }
      loaded = true;
    }
  }
  else if (ReadSim(image, cache, loadFlags | ImageFlag_LoadQuiet))
  {
    if (image.m_uFormat == ImageFormat_BC1)
      image.m_uFlags |= ImageFlag_Premultiplied;
    loaded = true;
  }
  if (!loaded)
  {
    FailLoad(image, cache, loadFlags, __LINE__);
    return;
  }
  image.SetName(name);
  if (!(loadFlags & (static_cast<uint32_t>(ImageFlag_NeverDirty) | ImageLoad_NoUpload)))
    image.Upload();
}
