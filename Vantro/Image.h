#pragma once
// The engine's image: a block of pixels in one of twelve formats, padded to a
// texture size, with a flag word and a name. Every texture, render target,
// glyph page and scratch image is one; the GPU kind CImageD3D derives from it
// and adds the texture. This base keeps its pixels in memory only: it is
// drawn into on the CPU (ImageDraw.cpp) and cannot itself be drawn.

#include <cstdint>
#include <vector>

#include "Vantro/Arrays.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"

class CImageD3D;

// The number is stored in files and caches.
enum ImageFormat : int32_t
{
  ImageFormat_Default = -1, // only as an input: means BGRA
  ImageFormat_BGRA = 0, // Color32 0xAARRGGBB, bytes B, G, R, A
  ImageFormat_8Bit = 1, // coverage (alpha), or grey with ImageFlag_Grey
  ImageFormat_GreyAlpha8 = 2, // byte 0 grey, byte 1 alpha
  ImageFormat_GreyAlpha16 = 3, // low 16 bits grey, high 16 bits alpha
  ImageFormat_24Bit = 4, // bytes B, G, R
  ImageFormat_8BitTable = 5, // one byte, then a table of 256 BGRA entries
  ImageFormat_4Bit = 6, // like 8-bit; texel i in byte i / 2, even texels in the high nibble
  ImageFormat_BC3 = 7,
  ImageFormat_BC4 = 8,
  ImageFormat_BC5 = 9,
  ImageFormat_BC1 = 10,
  ImageFormat_BC2 = 11,
  ImageFormat_Count = 12,
};

struct CImageFormatInfo
{
  int8_t m_iBits; // bits per pixel
  int8_t m_iBytes; // bytes per pixel, 0 where not whole
  int8_t m_iBlock; // side of a compression block
  bool m_bAlpha; // carries an alpha channel (premultiplying skips the others)
};

// Null for numbers outside 0..11.
const CImageFormatInfo* GetImageFormatInfo(int format);

// The low 20 bits are image state; the bits above are load options, which
// Create strips when it sets up new storage.
enum ImageFlag : uint32_t
{
  ImageFlag_Created = 0x1,
  ImageFlag_Dirty = 0x4, // pixels changed since the last upload
  ImageFlag_GpuNewer = 0x8, // the GPU copy holds drawn content newer than the pixels
  ImageFlag_NeverDirty = 0x20, // CPU only: operations do not set ImageFlag_Dirty
  ImageFlag_KeepPixels = 0x40, // keeps pixels after upload; a render target without it has none
  ImageFlag_RenderTarget = 0x80,
  ImageFlag_PowerOfTwo = 0x100,
  ImageFlag_Mipmapped = 0x200,
  ImageFlag_Premultiplied = 0x400,
  ImageFlag_Grey = 0x800, // an 8-bit image holds grey values, drawn opaque
  ImageFlag_KeepPixelsAfterUpload = 0x1000, // keeps pixels after upload
  ImageFlag_NoTexture = 0x2000, // Upload does nothing
  ImageFlag_TransparentBorder = 0x10000, // padding cleared to 0, not edge copies
  ImageFlag_Wrap = 0x20000, // sampled with wrap addressing
  ImageFlag_StateMask = 0xFFFFF,
  ImageFlag_LoadBorderBleed = 0x80000,
  ImageFlag_LoadHalveMask = 0xC00000, // 2-bit count of halvings
  ImageFlag_LoadQuiet = 0x40000000,
  ImageFlag_KeepStore = 0x80000000, // Create keeps a store that is large enough
  // Carried over when an image is created again from another one.
  ImageFlag_CopyMask = 0x18E60,
};

// Largest side of any texture; larger sizes are refused.
constexpr int kImageMaxTextureSize = 16384;
// 65536 down to 8 takes 14 levels.
constexpr int kImageMaxMipLevels = 16;
// Bytes of the BGRA table after the pixels of ImageFormat_8BitTable.
constexpr int kImageTableBytes = 1024;

struct CMipLevel
{
  int32_t m_iWidth = 0; // rounded up to the block size
  int32_t m_iHeight = 0;
  int32_t m_iOffset = 0; // bytes from the start of the store
  int32_t m_iSize = 0;
};

class CImageBase
{
public:
  CImageBase();
  virtual ~CImageBase();
  // Copies are made by CopyFrom, never by assignment.
  CImageBase(const CImageBase&) = delete;
  CImageBase& operator=(const CImageBase&) = delete;

  // Frees the pixels; sizes, flags and format become 0, the name empty.
  virtual void Release();
  // No GPU here: only clears ImageFlag_Dirty.
  virtual void Upload();
  virtual void DropTexture();
  // Sets up size, format and storage. A texture width of 0 asks for the
  // automatic texture size; format -1 means BGRA. Sizes below 1 or beyond
  // kImageMaxTextureSize, texture sizes smaller than the size and unknown
  // formats are refused with an assertion and change nothing.
  virtual void Create(int width, int height, int format, uint32_t flags, int textureWidth = 0, int textureHeight = 0);
  // Draws a rectangle of the image into the current render target. A memory
  // image cannot be drawn: assertion, nothing happens.
  virtual void Draw(std::vector<CImageD3D*>& /*scratchImages*/, const CVector2& /*position*/,
                    const CVector2& /*sourcePosition*/, const CVector2& /*sourceSize*/, DrawMode /*mode*/,
                    Color32 /*colour*/, const CVector2& /*scale*/)
  {
    ReportAssert(__FILE__, __LINE__);
  }
  // Software draw of a source image, or a fill with the colour when source is
  // null, into this image's pixels (ImageDraw.cpp): unscaled and not clipped
  // to the visible size, but texels outside either texture are never touched.
  virtual void Blit(CImageBase* source, const CVector2& position, const CVector2& sourcePosition, const CVector2& size,
                    DrawMode mode, Color32 colour, float scale);

  // Like Create, but the store becomes a borrowed view of the caller's
  // pixels, which must hold GetByteSize(true) bytes and outlive the use.
  // Null pixels give a created image without a store.
  void Wrap(void* pixels, int width, int height, int format, uint32_t flags, int textureWidth = 0, int textureHeight = 0);
  // An exact copy of other (its flags under ImageFlag_CopyMask, its name and
  // pixels). An image that is not created makes this one Release; one without
  // pixels leaves this one unchanged.
  void CopyFrom(const CImageBase& other);
  // Empties the store; an owned one is freed and leaves the image counters.
  void FreePixels();
  // A new owned store of that many bytes, counted in the image counters (for
  // loaders and read-backs that fill the pixels themselves).
  void AllocatePixels(int size);

  // The store size when pixels are present, else (or with compute) the size
  // the format, texture size and mip chain need.
  int GetByteSize(bool compute = false) const;
  // One entry per level; returns the number of levels.
  int GetMipLayout(CMipLevel (&levels)[kImageMaxMipLevels], int bitsPerPixel, int blockSize) const;
  int GetMipCount() const;

  // The name, or "0x%.8x" of the image's address when it has none. That text
  // lives in a buffer of the calling thread, valid until its next such call.
  const char* GetName() const;
  // At most 255 characters; null gives an empty name.
  void SetName(const char* name);

  // Fills every texel of level 0 with the colour converted to the format.
  void Fill(Color32 colour);
  // The texel as 0xAARRGGBB (formats BGRA, 8-bit, grey-alpha 8:8, 24-bit).
  // Other formats and texels outside the texture give 0 with an assertion.
  Color32 GetPixel(int x, int y) const;
  // Any visible pixel with alpha below 253 (formats BGRA and grey-alpha 8:8).
  bool HasTranslucency() const;
  // Any visible pixel whose green or blue differs from red by more than 2
  // (formats BGRA and 24-bit).
  bool HasColour() const;
  // Fills the padding right of and below the visible image with the colour.
  void ClearPadding(Color32 colour);

  // Clips against the visible sizes of both images, then calls the target's
  // Blit. False when nothing is left to draw.
  static bool BlitClipped(CImageBase& target, CImageBase* source, CVector2 position, CVector2 sourcePosition, CVector2 size,
                          DrawMode mode, Color32 colour, float scale);
  // A one-pixel frame of four clipped strips in draw mode Copy; true when any
  // of them drew.
  static bool DrawRectOutline(CImageBase& target, const CVector2& position, const CVector2& size, Color32 colour);
  // Draws the whole image with its draw operation, centred on the position.
  static void DrawCentered(CImageBase& image, std::vector<CImageD3D*>& scratchImages, const CVector2& centre, DrawMode mode,
                           Color32 colour, const CVector2& scale);

  bool HasPixels() const { return m_Pixels.Data() != nullptr; }
  bool IsCreated() const { return (m_uFlags & ImageFlag_Created) != 0; }
  // Sets ImageFlag_Dirty unless the image is ImageFlag_NeverDirty.
  void MarkDirty();

  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  // Rows of the store are m_iTextureWidth pixels apart; the rest is padding.
  int32_t m_iTextureWidth = 0;
  int32_t m_iTextureHeight = 0;
  // Full-resolution size and level-0 texture size when the top mip levels
  // were dropped at load time; 0 otherwise.
  int32_t m_iFullWidth = 0;
  int32_t m_iFullHeight = 0;
  int32_t m_iFullTextureWidth = 0;
  int32_t m_iFullTextureHeight = 0;
  uint32_t m_uFlags = 0;
  uint16_t m_uFormat = 0;
  // Level 0 row by row, then the smaller levels when mip-mapped; owned, or
  // borrowed after Wrap.
  CByteArray m_Pixels;
  char m_szName[256] = {};

protected:
  // Moves every field of other into this image, whose own pixels are freed
  // first, and leaves other empty; the moved store stays counted.
  void TakeOver(CImageBase& other);

private:
  // Bytes of level 0 for a format with whole bytes per pixel, 0 otherwise.
  int64_t GetLevel0Bytes() const;
  // Whether the store holds all of level 0; asserts when it does not.
  bool HoldsLevel0() const;
};

// Pixel stores owned by images, over all threads; statistics only.
int32_t ImageLiveCount();
int64_t ImageLiveBytes();

// The automatic texture size: powers of two with ImageFlag_PowerOfTwo, else
// multiples of 4. A given texture width other than 0 is used unchanged.
void ComputeTextureSize(int width, int height, uint32_t flags, int& textureWidth, int& textureHeight);
