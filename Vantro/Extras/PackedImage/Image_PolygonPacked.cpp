// Polygon-packed images: loading through the processed ".psm" file, the
// one-quad form and the file's bytes. The packing with the polygon packer
// tool is in Image_PolygonPackedPack.cpp.

#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/File_Posix.h"

#ifndef VANTRO_TEXTURE_PACKER_DEFAULT
// A build may define its own default; SetTexturePackerPath replaces it at run time.
#define VANTRO_TEXTURE_PACKER_DEFAULT "texture_packer"
#endif

namespace
{
// Transparent border and mip levels: how packed images are prepared.
constexpr uint32_t kPackedLoadFlags = ImageFlag_TransparentBorder | ImageFlag_Mipmapped;
// Offsets of the fields after the ".sim" header.
constexpr int kCurrentSizeOffset = 32;
// Four floats: left, top, right, bottom. WritePsmBefore produces these offsets simply by writing
// the fields in order, so a change to one side needs the same change on the other.
constexpr int kBoundsOffset = 40;
constexpr int kCompressedLengthOffset = 56;
// Three 32-bit values: the kind, the index count and the vertex count. The indices follow, then
// the vertices.
constexpr int kStripRecordBytes = 12;
// Deflate never shrinks data by more than this.
constexpr int64_t kMaxInflateRatio = 1032;
// Half of the bounds' shrink on every side: the opaque rectangle's edges
// fall just inside it.
constexpr float kBoundsInset = 0.0001f;

// Atomic, so one thread may change it while another decodes. A change affects only images decoded
// afterwards.
std::atomic<int> s_iTextureMipSkip{0};
// Never destroyed: a loader thread may still pack while the program exits
// after a fatal error, and must not read a destroyed path.
std::string& TexturePackerPath()
{
  static std::string* path = new std::string(VANTRO_TEXTURE_PACKER_DEFAULT);
  return *path;
}

int32_t ReadInt32(const uint8_t* bytes)
{
  // The bytes are little-endian and may lie at any alignment: 2C 01 00 00 reads as 300. The shifts
  // are done unsigned, since moving a high byte into the sign bit of an int is not well defined.
  uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return static_cast<int32_t>(value);
}

float ReadFloat(const uint8_t* bytes)
{
  uint32_t value = static_cast<uint32_t>(ReadInt32(bytes));
  float result;
  // The bit pattern is copied, not converted, so any value comes through, including NaN.
  memcpy(&result, &value, sizeof(result));
  return result;
}

// "data/" anywhere in the path becomes "processed/", then ".psm".
std::string ProcessedPath(const char* path)
{
  // "data/ui/logo" becomes "processed/ui/logo.psm". Every occurrence is replaced, even at the end
  // of a longer folder name, and the search goes on behind the inserted text. A path without
  // "data/" only gains the extension.
  std::string result = path ? path : "";
  const std::string from = "data/";
  const std::string to = "processed/";
  for (size_t at = result.find(from); at != std::string::npos; at = result.find(from, at + to.size()))
    result.replace(at, from.size(), to);
  return result + ".psm";
}
} // namespace

// Negative counts are stored as 0, so the decoder can take any stored value above 0 as a request
// to drop levels.
void SetTextureMipSkip(int levels) { s_iTextureMipSkip.store(std::max(levels, 0)); }

int GetTextureMipSkip() { return s_iTextureMipSkip.load(); }

// A null path becomes the empty string, not the default.
void SetTexturePackerPath(const char* path) { TexturePackerPath() = path ? path : ""; }

const std::string& GetTexturePackerPath() { return TexturePackerPath(); }

void CImage_PolygonPacked::Load(const char* path)
{
  const char* source = path ? path : "";
  const std::string processed = ProcessedPath(source);
  ReleaseTexture();

  // With the checks off only the processed file is used; the source picture is not looked at, not
  // even for its time.
  if (!AreFingerprintChecksOn())
  {
    // A failure is fatal here; under a debugger the run goes on with the empty image.
    ReadPsm(processed.c_str(), kPackedLoadFlags);
  }
  else
  {
    const std::string png = std::string(source) + ".png";
    const int64_t sourceTime = GetFileModifiedTime(png.c_str());
    // A time of 0 stands for a source that cannot be found.
    if (sourceTime == 0)
    {
      LogPrintF("Could not open %s", 1, png.c_str());
      FatalErrorF(__FILE__, __LINE__, "Could not open %s", png.c_str());
      Release();
      return;
    }
    // The times must be equal; a newer processed file is not enough. A source replaced by an older
    // picture is therefore packed again too. The read is quiet because a damaged file is no error
    // here: it leads to the rebuild below.
    const bool current = GetFileModifiedTime(processed.c_str()) == sourceTime &&
                         ReadPsm(processed.c_str(), ImageFlag_LoadQuiet | kPackedLoadFlags);
    if (!current)
    {
      if (g_Renderer.m_bDeferTextureCompression)
      {
        LogPrintF("Skipping: %s", 1, processed.c_str());
        // The one-quad form stands in and nothing is written, so a later run still finds the
        // processed file out of date. The test below asks for pixels instead of the return value,
        // because LoadUnpacked also returns false for a fully transparent picture, which does
        // leave a usable texel.
        LoadUnpacked(source);
        if (!HasPixels())
          return;
        PrepareForUpload(*this, kPackedLoadFlags);
      }
      else
      {
        if (!PackFromSource(source) || !HasPixels())
        {
          // Reported where the packed images have always reported it.
          ReportAssert("Vantro/Extras/PackedImage/Image_PolygonPacked", 117);
          return;
        }
        // Done before writing, so the file holds prepared pixels; the ReadPsm paths upload what
        // they read without preparing it again.
        PrepareForUpload(*this, kPackedLoadFlags);
        // The file's folder may not exist yet. Both kinds of slash count as separators, and a bare
        // file name needs no folder.
        size_t slash = processed.find_last_of("/\\");
        if (slash != std::string::npos)
          FileCreateDirectories(processed.substr(0, slash).c_str());
        char mapped[256];
        if (WritePsm(processed.c_str()))
        {
          // The source's time marks the file as current: its time now, after
          // the conditioning of its first load may have rewritten it.
          Sys_SetModifiedTime(FileMapPath(mapped, processed.c_str()), GetFileModifiedTime(png.c_str()));
          LogPrintF("processed: %s", 1, processed.c_str());
        }
        else
        {
          // Left with another time, so the next run rebuilds it.
          LogPrintF("Failed to save '%s'", 1, processed.c_str());
          BreakIfDebugging();
        }
      }
    }
  }
  // ReadPsm names the image after the processed file; callers know it by the path they asked for.
  SetName(source);
  // A read that failed under a debugger leaves nothing to upload.
  if (IsCreated())
    Upload();
}

bool CImage_PolygonPacked::LoadUnpacked(const char* path)
{
  const std::string png = std::string(path ? path : "") + ".png";
  if (!LoadPng(*this, png.c_str(), kPackedLoadFlags))
    return false;
  // The result is false for a picture with no visible part as well as for one that failed to load.
  return BuildQuad();
}

CIntRect CImage_PolygonPacked::TakeSizesAndBounds()
{
  // Only BGRA has the alpha that the opaque rectangle and a transparent
  // border need: an RGB or grey source picture is converted first.
  const bool convertible = m_uFormat != ImageFormat_BGRA && m_uFormat <= ImageFormat_4Bit && m_uFormat != ImageFormat_8BitTable;
  // A picture already in BGRA, or in a format outside the convertible ones, keeps its format.
  if (convertible && HasPixels())
  {
    // Copied first and set again afterwards, so that the image keeps its name through the
    // conversion.
    const std::string name = m_szName;
    ConvertFormat(*this, ImageFormat_BGRA);
    // The copied padding would be opaque.
    ExtendEdgesIntoPadding(*this);
    SetName(name.c_str());
  }
  // These sizes are taken before BuildQuad crops the pixels, so they go on describing the whole
  // picture.
  m_iFullSizeWidth = m_iCurrentWidth = m_iWidth;
  m_iFullSizeHeight = m_iCurrentHeight = m_iHeight;
  const CIntRect opaque = GetOpaqueRect(*this);
  // An opaque rectangle from 10 to 50 gives bounds from 10.0001 to 49.9999.
  m_Bounds.m_fLeft = static_cast<float>(opaque.left) + kBoundsInset;
  m_Bounds.m_fTop = static_cast<float>(opaque.top) + kBoundsInset;
  m_Bounds.m_fRight = static_cast<float>(opaque.right) - kBoundsInset;
  m_Bounds.m_fBottom = static_cast<float>(opaque.bottom) - kBoundsInset;
  return opaque;
}

bool CImage_PolygonPacked::BuildQuad()
{
  // This has to come before the crop: it may convert the format the cropped image is created with,
  // and it records the uncropped sizes.
  const CIntRect opaque = TakeSizesAndBounds();
  const float left = static_cast<float>(opaque.left);
  const float top = static_cast<float>(opaque.top);
  const float right = static_cast<float>(opaque.right);
  const float bottom = static_cast<float>(opaque.bottom);
  const int width = opaque.right - opaque.left;
  const int height = opaque.bottom - opaque.top;

  if (width <= 0 || height <= 0)
  {
    // Nothing visible: one transparent texel under a quad of no area.
    Create(1, 1, m_uFormat, m_uFlags & ImageFlag_CopyMask);
    // The strip still gets a quad and the image still has pixels, so drawing and writing work as
    // usual; only the false result tells that nothing is visible.
    Clear(0);
    m_Strip.BuildQuad(left, top, right, bottom, 0.0f, 0.0f, static_cast<float>(m_iWidth) / static_cast<float>(m_iTextureWidth),
                      static_cast<float>(m_iHeight) / static_cast<float>(m_iTextureHeight));
    return false;
  }
  // Cropping saves texture space without moving the picture, because the quad keeps the original
  // coordinates. A 100 x 80 picture that is opaque from (10, 20) to (50, 60) is stored as 40 x 40,
  // and its quad still spans (10, 20) to (50, 60).
  if (width < m_iWidth || height < m_iHeight)
  {
    CImageD3D cropped;
    cropped.Create(width, height, m_uFormat, m_uFlags & ImageFlag_CopyMask);
    cropped.Blit(this, CVector2{0.0f, 0.0f}, CVector2{left, top}, CVector2{static_cast<float>(width), static_cast<float>(height)},
                 DrawMode_Copy, 0xFFFFFFFF, 1.0f);
    CopyFrom(cropped);
  }
  // Built after the crop, as the texture coordinates depend on the new sizes: 40 texels in a
  // texture 64 wide end at 0.625.
  m_Strip.BuildQuad(left, top, right, bottom, 0.0f, 0.0f, static_cast<float>(m_iWidth) / static_cast<float>(m_iTextureWidth),
                    static_cast<float>(m_iHeight) / static_cast<float>(m_iTextureHeight));
  return true;
}

bool CImage_PolygonPacked::ReadPsm(const char* path, uint32_t loadFlags)
{
  CByteArray bytes;
  std::string reason;
  // The steps run from left to right, so a missing file is never decoded. The reason for a refused
  // file is not reported from here.
  if (!path || !FileReadAll(path, bytes) || !DecodePsm(bytes.Data(), bytes.Size(), loadFlags, reason))
  {
    if (!(loadFlags & ImageFlag_LoadQuiet))
    {
      LogPrintF("Could not open %s", 1, path ? path : "");
      FatalErrorF(__FILE__, __LINE__, "Could not open %s", path ? path : "");
    }
    // A decode can fail after the sizes, the flags or the pixel store were already set; releasing
    // leaves an empty image instead of a half-filled one.
    Release();
    return false;
  }
  SetName(path);
  return true;
}

bool CImage_PolygonPacked::WritePsm(const char* path) const
{
  CByteArray bytes;
  // False both for an image that cannot be encoded and for a file that cannot be written.
  return EncodePsm(bytes) && FileWriteAll(path, bytes.Data(), bytes.Size());
}

bool CImage_PolygonPacked::DecodePsm(const uint8_t* data, int size, uint32_t loadFlags, std::string& reason)
{
  std::vector<uint16_t> indices;
  std::vector<CVertex_VT> vertices;
  // The strip data arrives in plain vectors and the strip is replaced only after the whole file
  // was accepted. On failure the old strip is still there, but the image's other fields may have
  // changed.
  if (!DecodePsmData(data, size, loadFlags, indices, vertices, reason))
    return false;
  m_Strip.Release();
  m_Strip.CreateIndices(indices.data(), static_cast<int>(indices.size()));
  m_Strip.CreateVertices(vertices.data(), static_cast<int>(vertices.size()));
  return true;
}

bool CImage_PolygonPacked::DecodePsmData(const uint8_t* data, int size, uint32_t loadFlags, std::vector<uint16_t>& indices,
                                         std::vector<CVertex_VT>& vertices, std::string& reason)
{
  indices.clear();
  vertices.clear();
  CSimHeader header;
  // The minimum of 56 bytes covers the current size and the bounds, which are read further down
  // without another check.
  if (!data || size < kCompressedLengthOffset || !ReadSimHeader(data, size, header))
  {
    reason = "shorter than its header";
    return false;
  }
  if (header.m_uMagic != kSimMagic || header.m_iPixelBytes == 0)
  {
    reason = "not a packed image file";
    return false;
  }
  if (!IsValidSimHeader(header))
  {
    reason = "impossible image fields";
    return false;
  }
  if (size < kPsmHeaderBytes)
  {
    reason = "no compressed length";
    return false;
  }
  const int32_t compressed = ReadInt32(data + kCompressedLengthOffset);
  // Comparing with the bytes that remain avoids the sum of length and header, which could overflow
  // for a huge length.
  if (compressed <= 0 || compressed > size - kPsmHeaderBytes)
  {
    reason = "compressed length outside the file";
    return false;
  }
  // A store deflate cannot have come from: refused before allocating it.
  if (header.m_iPixelBytes > static_cast<int64_t>(compressed) * kMaxInflateRatio + 64)
  {
    // For example, 1000 compressed bytes allow at most 1000 x 1032 + 64 = 1032064 pixel bytes.
    reason = "pixel bytes beyond what the compressed data can hold";
    return false;
  }

  // From here on the image itself is changed, so a later failure leaves it partly filled; ReadPsm
  // releases it then.
  m_iWidth = header.m_iWidth;
  m_iHeight = header.m_iHeight;
  m_iTextureWidth = header.m_iTextureWidth;
  m_iTextureHeight = header.m_iTextureHeight;
  // Zero here means that no levels were dropped; the full sizes are filled in below only when some
  // are.
  m_iFullWidth = m_iFullHeight = 0;
  m_iFullTextureWidth = m_iFullTextureHeight = 0;
  m_uFormat = header.m_uFormat;
  uint32_t flags = loadFlags | ImageFlag_Created;
  // The caller's flags may ask for premultiplied alpha, which not every format can have; the
  // format in the file decides.
  if (!CanPremultiplyFormat(header.m_uFormat))
    flags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied);
  if (header.m_iGrey != 0)
    flags |= ImageFlag_Grey;
  m_uFlags = flags;

  // Dropping the top mip levels.
  int skip = 0;
  int offset = 0;
  // Read once, so a change made by another thread in the meantime cannot mix two settings within
  // one image.
  const int wanted = GetTextureMipSkip();
  if (wanted > 0 && (m_uFlags & ImageFlag_Mipmapped))
  {
    const CImageFormatInfo* info = GetImageFormatInfo(m_uFormat);
    CMipLevel levels[kImageMaxMipLevels];
    // Laid out while the members still hold the sizes from the file, because the offsets must fit
    // the complete store.
    const int count = GetMipLayout(levels, info->m_iBits, info->m_iBlock);
    // At least the smallest level is kept: with 9 levels and 20 to drop, 8 are dropped.
    skip = count >= 1 ? std::min(wanted, count - 1) : 0;
    if (skip > 0)
    {
      // Levels are stored from largest to smallest, so dropping the top ones means starting
      // further into the store. An offset at or beyond its end would leave no pixels.
      offset = levels[skip].m_iOffset;
      if (offset <= 0 || offset >= header.m_iPixelBytes)
      {
        reason = "mip levels outside the pixel store";
        return false;
      }
      m_iFullWidth = m_iWidth;
      m_iFullHeight = m_iHeight;
      m_iFullTextureWidth = m_iTextureWidth;
      m_iFullTextureHeight = m_iTextureHeight;
      // With two levels dropped, a 300 x 200 image in a 512 x 256 texture becomes 75 x 50 in 128 x
      // 64. No side goes below 1.
      m_iWidth = std::max(1, m_iWidth / (1 << skip));
      m_iHeight = std::max(1, m_iHeight / (1 << skip));
      // Level s's own size, not rounded up to whole blocks: the GPU's chain
      // from it must halve into the stored levels below it.
      m_iTextureWidth = std::max(1, m_iFullTextureWidth >> skip);
      m_iTextureHeight = std::max(1, m_iFullTextureHeight >> skip);
      // The remaining levels must make an image that can exist (and be
      // written back): a store longer than the smaller texture needs is refused.
      CSimHeader reduced = header;
      // A copy of the file's header with the smaller sizes and the remaining bytes goes through
      // the same check as a header read from a file.
      reduced.m_iWidth = m_iWidth;
      reduced.m_iHeight = m_iHeight;
      reduced.m_iTextureWidth = m_iTextureWidth;
      reduced.m_iTextureHeight = m_iTextureHeight;
      reduced.m_iPixelBytes = header.m_iPixelBytes - offset;
      if (!IsValidSimHeader(reduced))
      {
        reason = "mip levels do not match the pixel store";
        return false;
      }
    }
  }

  const int storeBytes = header.m_iPixelBytes - offset;
  // A store that already has the right size is reused. The second comparison catches an allocation
  // that did not give the size asked for.
  if (m_Pixels.Size() != storeBytes)
    AllocatePixels(storeBytes);
  if (m_Pixels.Size() != storeBytes)
  {
    reason = "no pixel store";
    return false;
  }
  const uint8_t* deflated = data + kPsmHeaderBytes;
  if (skip == 0)
  {
    if (!ZlibUncompress(deflated, compressed, m_Pixels.Data(), storeBytes))
    {
      reason = "pixels do not inflate to the pixel bytes";
      return false;
    }
  }
  else
  {
    // The pixels are one deflate stream, which cannot be entered in the middle: all levels are
    // inflated into a temporary buffer and only the kept ones copied out. Dropping levels
    // therefore needs more memory while loading, not less.
    std::vector<uint8_t> whole(static_cast<size_t>(header.m_iPixelBytes));
    if (!ZlibUncompress(deflated, compressed, whole.data(), header.m_iPixelBytes))
    {
      reason = "pixels do not inflate to the pixel bytes";
      return false;
    }
    memcpy(m_Pixels.Data(), whole.data() + offset, static_cast<size_t>(storeBytes));
  }

  // The file holds one size, used for both pairs. When levels are dropped only the current size
  // shrinks, for example from 300 to 75 with two dropped; the full size stays as stored.
  m_iFullSizeWidth = m_iCurrentWidth = ReadInt32(data + kCurrentSizeOffset);
  m_iFullSizeHeight = m_iCurrentHeight = ReadInt32(data + kCurrentSizeOffset + 4);
  m_Bounds.m_fLeft = ReadFloat(data + kBoundsOffset);
  m_Bounds.m_fTop = ReadFloat(data + kBoundsOffset + 4);
  m_Bounds.m_fRight = ReadFloat(data + kBoundsOffset + 8);
  m_Bounds.m_fBottom = ReadFloat(data + kBoundsOffset + 12);
  if (skip > 0)
  {
    m_iCurrentWidth >>= skip;
    m_iCurrentHeight >>= skip;
    const float scale = static_cast<float>(1 << skip);
    m_Bounds.m_fLeft *= scale;
    m_Bounds.m_fTop *= scale;
    m_Bounds.m_fRight *= scale;
    m_Bounds.m_fBottom *= scale;
  }

  // The strip record; every count is checked against what is left.
  const uint8_t* record = deflated + compressed;
  // What remains after the compressed pixels, in 64 bits like the sizes compared with it below.
  const int64_t left = static_cast<int64_t>(size) - kPsmHeaderBytes - compressed;
  if (left < kStripRecordBytes)
  {
    reason = "no strip record";
    return false;
  }
  const int32_t kind = ReadInt32(record);
  const int32_t indexCount = ReadInt32(record + 4);
  const int32_t vertexCount = ReadInt32(record + 8);
  if (kind != kStripKindPackedImage)
  {
    reason = "strip record of another kind";
    return false;
  }
  // Negative counts are refused before they are turned into byte sizes and vector lengths.
  if (indexCount < 0 || vertexCount < 0 || vertexCount > kStripMaxVertices)
  {
    reason = "strip counts out of range";
    return false;
  }
  const int64_t indexBytes = static_cast<int64_t>(indexCount) * 2;
  const int64_t vertexBytes = static_cast<int64_t>(vertexCount) * static_cast<int64_t>(sizeof(CVertex_VT));
  // The products are 64-bit, so large counts cannot wrap round to a small sum. Bytes left over
  // after the vertices are accepted and ignored.
  if (kStripRecordBytes + indexBytes + vertexBytes > left)
  {
    reason = "strip record runs past the end of the file";
    return false;
  }
  indices.resize(static_cast<size_t>(indexCount));
  if (indexCount > 0)
    memcpy(indices.data(), record + kStripRecordBytes, static_cast<size_t>(indexBytes));
  // An index past the vertices would make the GPU read outside its buffer.
  for (uint16_t index : indices)
  {
    // With a vertex count of 0 every index fails, so a strip without vertices can only be one
    // without indices.
    if (index >= vertexCount)
    {
      indices.clear();
      reason = "strip index past its vertices";
      return false;
    }
  }
  vertices.resize(static_cast<size_t>(vertexCount));
  if (vertexCount > 0)
    memcpy(vertices.data(), record + kStripRecordBytes + indexBytes, static_cast<size_t>(vertexBytes));

  // Reached only when the whole file was accepted. The upload itself is left to the caller, as
  // Load does after naming the image.
  MarkDirty();
  return true;
}

bool CImage_PolygonPacked::EncodePsm(CByteArray& output) const
{
  // The strip's contents are read back from its buffers; the image keeps no other copy of them
  // here.
  return EncodePsmData(m_Strip.ReadBackIndices(), m_Strip.ReadBackVertices(), output);
}

namespace
{
// The parts around the compressed pixels; their lengths are the caller's.
bool WritePsmBefore(const CImage_PolygonPacked& image, CByteStream& stream)
{
  uint8_t header[kSimHeaderBytes];
  WriteSimHeader(MakeSimHeader(image), header);
  bool ok = stream.Write(header, kSimHeaderBytes);
  // The write stands before "&& ok" so that it runs even after an earlier one failed; the other
  // order would skip it. One failure still makes the result false.
  ok = stream.Write(image.m_iCurrentWidth) && ok;
  ok = stream.Write(image.m_iCurrentHeight) && ok;
  ok = stream.Write(image.m_Bounds.m_fLeft) && ok;
  ok = stream.Write(image.m_Bounds.m_fTop) && ok;
  ok = stream.Write(image.m_Bounds.m_fRight) && ok;
  ok = stream.Write(image.m_Bounds.m_fBottom) && ok;
  return ok;
}

bool WritePsmAfter(const std::vector<uint16_t>& indices, const std::vector<CVertex_VT>& vertices, CByteStream& stream)
{
  // The kind comes first because DecodePsmData refuses a record of another kind before it looks at
  // the counts.
  const int32_t record[3] = {kStripKindPackedImage, static_cast<int32_t>(indices.size()), static_cast<int32_t>(vertices.size())};
  bool ok = stream.Write(record, kStripRecordBytes);
  // An empty vector may have a null data pointer, so nothing is written for it; the count of 0 in
  // the record tells the reader.
  if (!indices.empty())
    ok = stream.Write(indices.data(), static_cast<int>(indices.size() * sizeof(uint16_t))) && ok;
  if (!vertices.empty())
    ok = stream.Write(vertices.data(), static_cast<int>(vertices.size() * sizeof(CVertex_VT))) && ok;
  return ok;
}

std::vector<uint8_t> StreamBytes(const CByteStream& stream)
{
  // The cursor stands behind the last byte written, so it is the length of the contents.
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Cursor());
}
} // namespace

bool CImage_PolygonPacked::EncodePsmData(const std::vector<uint16_t>& indices, const std::vector<CVertex_VT>& vertices,
                                         CByteArray& output) const
{
  // Emptied first, so that a failed encode never leaves earlier bytes in the output.
  output.Free();
  if (!HasPixels())
    return false;
  CByteArray compressed;
  m_Pixels.CompressTo(compressed);
  if (compressed.IsEmpty())
    return false;
  CByteStream stream;
  bool ok = WritePsmBefore(*this, stream);
  // The length goes directly before the compressed bytes, at the offset where the decoder looks
  // for it, and tells it where the strip record starts.
  ok = stream.Write(static_cast<int32_t>(compressed.Size())) && ok;
  ok = stream.Write(compressed.Data(), compressed.Size()) && ok;
  ok = WritePsmAfter(indices, vertices, stream) && ok;
  if (!ok)
    return false;
  output.Allocate(stream.Cursor());
  memcpy(output.Data(), stream.Data(), static_cast<size_t>(stream.Cursor()));
  return true;
}

// Copies everything the file needs out of the image: the bytes before and after the pixels, and
// the pixels still uncompressed. AssemblePsm can then do the slow compression from the parts
// alone, while the image is changed or released.
bool CImage_PolygonPacked::TakePsmParts(CPsmParts& parts) const
{
  // Starts from empty parts; after a failure they have no pixels, which AssemblePsm refuses.
  parts = CPsmParts();
  if (!HasPixels())
    return false;
  CByteStream before, after;
  if (!WritePsmBefore(*this, before) || !WritePsmAfter(m_Strip.ReadBackIndices(), m_Strip.ReadBackVertices(), after))
    return false;
  parts.m_Before = StreamBytes(before);
  parts.m_After = StreamBytes(after);
  parts.m_Pixels.Allocate(m_Pixels.Size());
  // A copy of its own, so later changes to the image's pixels do not reach the parts.
  memcpy(parts.m_Pixels.Data(), m_Pixels.Data(), static_cast<size_t>(m_Pixels.Size()));
  return true;
}

bool CImage_PolygonPacked::AssemblePsm(const CPsmParts& parts, CByteArray& output)
{
  output.Free();
  if (parts.m_Pixels.IsEmpty())
    return false;
  CByteArray compressed;
  parts.m_Pixels.CompressTo(compressed);
  if (compressed.IsEmpty())
    return false;
  CByteStream stream;
  // The same order as in EncodePsmData: the bytes before, the compressed length, the compressed
  // pixels, the bytes after. Both must stay alike, since DecodePsmData reads the results of
  // either.
  bool ok = stream.Write(parts.m_Before.data(), static_cast<int>(parts.m_Before.size()));
  ok = stream.Write(static_cast<int32_t>(compressed.Size())) && ok;
  ok = stream.Write(compressed.Data(), compressed.Size()) && ok;
  ok = stream.Write(parts.m_After.data(), static_cast<int>(parts.m_After.size())) && ok;
  if (!ok)
    return false;
  output.Allocate(stream.Cursor());
  memcpy(output.Data(), stream.Data(), static_cast<size_t>(stream.Cursor()));
  return true;
}
