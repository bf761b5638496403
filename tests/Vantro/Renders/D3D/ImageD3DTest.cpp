// GPU images: upload and read-back per format, the texture counters, in-place
// updates, refused input, single-pixel reads, drawing into the current target
// and clearing, and a release on a thread other than the drawing one.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "../../GpuTestUtil.h"
#include "Vantro/Platform/GpuBlockDecode.h"
#include "Vantro/RenderImages.h"

namespace
{
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;

class ImageD3D : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
  void TearDown() override { EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0); }
};

std::string CaptureLog(const std::function<void()>& body)
{
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

int CountOf(const std::string& text, const std::string& part)
{
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// A byte pattern that differs from texel to texel and from level to level.
void FillPattern(CImageD3D& image, uint32_t seed)
{
  uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < image.m_Pixels.Size(); ++i)
  {
    state = state * 1664525u + 1013904223u;
    image.m_Pixels.Data()[i] = static_cast<uint8_t>(state >> 24);
  }
}

// The bytes of one level of the image's texture, rows tightly packed.
std::vector<uint8_t> TextureLevel(CImageD3D& image, uint32_t level)
{
  RenderLock lock;
  CGpuTexture2DDesc desc = image.m_spTexture->GetDesc();
  desc.m_eUsage = GpuUsage_Staging;
  desc.m_uBindFlags = 0;
  desc.m_uCpuAccess = GpuCpuAccess_Read;
  std::shared_ptr<CGpuTexture2D> staging;
  EXPECT_EQ(g_Renderer.m_spDevice->CreateTexture2D(desc, nullptr, staging), kGpuOk);
  if (!staging)
    return {};
  g_Renderer.m_spContext->CopyResource(staging.get(), image.m_spTexture.get());
  CGpuMappedSubresource mapped;
  EXPECT_EQ(g_Renderer.m_spContext->Map(staging.get(), level, GpuMap_Read, 0, mapped), kGpuOk);
  const uint8_t* bytes = static_cast<const uint8_t*>(mapped.m_pData);
  std::vector<uint8_t> out(bytes, bytes + mapped.m_uDepthPitch);
  g_Renderer.m_spContext->Unmap(staging.get(), level);
  return out;
}

struct CCounters
{
  int32_t m_iTextures = g_Renderer.m_iTextureCount;
  int32_t m_iTextureBytes = g_Renderer.m_iTextureBytes;
  int32_t m_iImages = ImageLiveCount();
  int64_t m_iImageBytes = ImageLiveBytes();
};
} // namespace

// Every format the GPU takes goes up level by level and comes back byte for
// byte; the formats ReadBack serves also come back through it.
TEST_F(ImageD3D, UploadAndReadBackRoundTripEachGpuFormat)
{
  struct CCase
  {
    int m_iFormat;
    GpuFormat m_eGpu;
    int m_iWidth, m_iHeight;
    uint32_t m_uFlags;
  };
  const CCase cases[] = {
      {ImageFormat_BGRA, GpuFormat_B8G8R8A8, 13, 7, 0},
      {ImageFormat_BGRA, GpuFormat_B8G8R8A8, 32, 16, ImageFlag_Mipmapped},
      {ImageFormat_8Bit, GpuFormat_R8, 9, 5, 0}, // rows not a multiple of 4 bytes
      {ImageFormat_GreyAlpha8, GpuFormat_R8G8, 7, 3, 0},
      {ImageFormat_GreyAlpha16, GpuFormat_R16G16, 5, 6, 0},
      {ImageFormat_8BitTable, GpuFormat_R8, 6, 6, 0},
      {ImageFormat_BC1, GpuFormat_BC1, 16, 8, 0},
      {ImageFormat_BC2, GpuFormat_BC2, 12, 4, 0},
      {ImageFormat_BC3, GpuFormat_BC3, 32, 32, ImageFlag_Mipmapped},
      {ImageFormat_BC4, GpuFormat_BC4, 8, 12, 0},
      {ImageFormat_BC5, GpuFormat_BC5, 16, 16, ImageFlag_Mipmapped},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "format " << c.m_iFormat << " flags " << c.m_uFlags);
    CImageD3D image;
    image.Create(c.m_iWidth, c.m_iHeight, c.m_iFormat, c.m_uFlags | ImageFlag_KeepPixelsAfterUpload);
    ASSERT_TRUE(image.HasPixels());
    FillPattern(image, static_cast<uint32_t>(c.m_iFormat));
    image.Upload();
    ASSERT_TRUE(image.m_spTexture);
    const CGpuTexture2DDesc& desc = image.m_spTexture->GetDesc();
    EXPECT_EQ(desc.m_eFormat, c.m_eGpu);
    EXPECT_EQ(desc.m_uWidth, static_cast<uint32_t>(image.m_iTextureWidth));
    EXPECT_EQ(desc.m_uHeight, static_cast<uint32_t>(image.m_iTextureHeight));
    EXPECT_EQ(desc.m_uMipLevels, static_cast<uint32_t>(image.GetMipCount()));
    EXPECT_EQ(image.m_uFlags & ImageFlag_Dirty, 0u);

    const CImageFormatInfo* info = GetImageFormatInfo(c.m_iFormat);
    CMipLevel levels[kImageMaxMipLevels];
    int count = image.GetMipLayout(levels, info->m_iBits, (c.m_uFlags & ImageFlag_Mipmapped) ? info->m_iBlock : 1);
    EXPECT_EQ(count > 1, (c.m_uFlags & ImageFlag_Mipmapped) != 0);
    for (int level = 0; level < count; ++level)
    {
      std::vector<uint8_t> texels = TextureLevel(image, static_cast<uint32_t>(level));
      ASSERT_GE(image.m_Pixels.Size(), levels[level].m_iOffset + static_cast<int>(texels.size()));
      EXPECT_EQ(static_cast<int>(texels.size()), levels[level].m_iSize);
      EXPECT_EQ(memcmp(texels.data(), image.m_Pixels.Data() + levels[level].m_iOffset, texels.size()), 0) << "level " << level;
    }

    if (c.m_iFormat <= ImageFormat_GreyAlpha16 && !(c.m_uFlags & ImageFlag_Mipmapped))
    {
      CImageD3D copy;
      copy.Create(c.m_iWidth, c.m_iHeight, c.m_iFormat, ImageFlag_KeepPixels);
      copy.m_uFlags |= ImageFlag_GpuNewer;
      copy.ReadBack(image);
      ASSERT_EQ(copy.m_Pixels.Size(), image.m_Pixels.Size());
      EXPECT_EQ(memcmp(copy.m_Pixels.Data(), image.m_Pixels.Data(), static_cast<size_t>(image.m_Pixels.Size())), 0);
      EXPECT_EQ(copy.m_uFlags & ImageFlag_GpuNewer, 0u);
    }
  }
}

// Creation raises the texture counters by the texture's bytes and 1, release
// lowers them by the same; the pixels leave the image counters when freed.
TEST_F(ImageD3D, CountersFollowLiveTexturesAndBytes)
{
  CCounters before;
  {
    CImageD3D image;
    image.Create(100, 50, ImageFormat_BGRA, 0);
    EXPECT_EQ(ImageLiveCount(), before.m_iImages + 1);
    EXPECT_EQ(ImageLiveBytes(), before.m_iImageBytes + 100 * 52 * 4);
    image.Upload();
    ASSERT_TRUE(image.m_spTexture);
    EXPECT_EQ(image.m_spTexture->GetDesc().m_uWidth, 100u);
    EXPECT_EQ(image.m_spTexture->GetDesc().m_uHeight, 52u);
    EXPECT_EQ(image.m_spTexture->GetDesc().m_uMipLevels, 1u);
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(ImageLiveCount(), before.m_iImages);
    EXPECT_EQ(ImageLiveBytes(), before.m_iImageBytes);
    EXPECT_EQ(g_Renderer.m_iTextureCount, before.m_iTextures + 1);
    EXPECT_EQ(g_Renderer.m_iTextureBytes, before.m_iTextureBytes + 100 * 52 * 4);

    CImageD3D mipmapped;
    mipmapped.Create(16, 16, ImageFormat_BGRA, ImageFlag_Mipmapped);
    mipmapped.Upload();
    EXPECT_EQ(g_Renderer.m_iTextureCount, before.m_iTextures + 2);
    EXPECT_EQ(g_Renderer.m_iTextureBytes, before.m_iTextureBytes + 100 * 52 * 4 + 16 * 16 * 4 + 8 * 8 * 4);

    // Moving into an image with a texture releases that texture first.
    mipmapped = std::move(image);
    EXPECT_FALSE(image.m_spTexture || image.m_spShaderView || image.m_spRenderTargetView || image.HasPixels());
    EXPECT_TRUE(mipmapped.m_spTexture);
    EXPECT_EQ(g_Renderer.m_iTextureCount, before.m_iTextures + 1);
    EXPECT_EQ(g_Renderer.m_iTextureBytes, before.m_iTextureBytes + 100 * 52 * 4);
  }
  EXPECT_EQ(g_Renderer.m_iTextureCount, before.m_iTextures);
  EXPECT_EQ(g_Renderer.m_iTextureBytes, before.m_iTextureBytes);
  EXPECT_EQ(ImageLiveCount(), before.m_iImages);
  EXPECT_EQ(ImageLiveBytes(), before.m_iImageBytes);
}

// Kept pixels update the same texture in place; a changed description logs
// the change once and makes a new texture. Releasing the texture keeps
// the pixels and marks the image for the next upload.
TEST_F(ImageD3D, ChangedPixelsUpdateInPlaceAndNewSizesMakeANewTexture)
{
  CCounters before;
  CImageD3D image;
  image.Create(8, 8, ImageFormat_BGRA, ImageFlag_KeepPixelsAfterUpload);
  image.Fill(0xFF102030);
  image.Upload();
  CGpuTexture2D* first = image.m_spTexture.get();
  ASSERT_TRUE(first);
  image.Fill(0xFF405060);
  EXPECT_TRUE(image.m_uFlags & ImageFlag_Dirty);
  std::string log = CaptureLog([&] { image.Upload(); });
  EXPECT_EQ(image.m_spTexture.get(), first);
  EXPECT_EQ(CountOf(log, "In-place changes"), 0);
  EXPECT_EQ(ReadPixels(image)[3 * 8 + 5], 0xFF405060u);

  // The same store made a render target: the binding changed.
  image.Create(8, 8, ImageFormat_BGRA, ImageFlag_KeepPixelsAfterUpload | ImageFlag_KeepPixels | ImageFlag_RenderTarget);
  EXPECT_EQ(image.m_spTexture.get(), first);
  log = CaptureLog([&] { image.Upload(); });
  EXPECT_EQ(CountOf(log, "In-place changes to D3D11_TEXTURE2D_DESC"), 1);
  ASSERT_TRUE(image.m_spTexture);
  EXPECT_TRUE(image.m_spRenderTargetView);
  EXPECT_EQ(ReadPixels(image)[7 * 8 + 7], 0xFF405060u);
  EXPECT_EQ(g_Renderer.m_iTextureCount, before.m_iTextures + 1);
  EXPECT_EQ(g_Renderer.m_iTextureBytes, before.m_iTextureBytes + 8 * 8 * 4);

  // Another size gives a new store, and the old texture goes with the old one.
  image.Create(16, 4, ImageFormat_BGRA, ImageFlag_KeepPixelsAfterUpload);
  EXPECT_FALSE(image.m_spTexture);
  image.Fill(0xFF708090);
  image.Upload();
  ASSERT_TRUE(image.m_spTexture);
  EXPECT_EQ(image.m_spTexture->GetDesc().m_uWidth, 16u);
  EXPECT_EQ(ReadPixels(image)[2 * 16 + 15], 0xFF708090u);
  EXPECT_EQ(g_Renderer.m_iTextureCount, before.m_iTextures + 1);
  EXPECT_EQ(g_Renderer.m_iTextureBytes, before.m_iTextureBytes + 16 * 4 * 4);

  image.DropTexture();
  EXPECT_FALSE(image.m_spTexture);
  EXPECT_TRUE(image.HasPixels());
  EXPECT_TRUE(image.m_uFlags & ImageFlag_Dirty);
  EXPECT_EQ(g_Renderer.m_iTextureCount, before.m_iTextures);
  EXPECT_EQ(g_Renderer.m_iTextureBytes, before.m_iTextureBytes);

  // A BC1 image is always premultiplied once on the GPU.
  CImageD3D blocks;
  blocks.Create(8, 8, ImageFormat_BC1, 0);
  blocks.Upload();
  EXPECT_TRUE(blocks.m_uFlags & ImageFlag_Premultiplied);
}

// Bad sizes, formats without a GPU format and stores too small for what the
// GPU reads are refused once each, with no texture made and nothing counted.
TEST_F(ImageD3D, BadInputIsRefusedOnce)
{
  struct CCase
  {
    const char* m_pName;
    void (*m_pfnSetUp)(CImageD3D&);
    const char* m_pAssert;
  };
  const CCase cases[] = {
      {"texture width 0",
       [](CImageD3D& image) {
         image.Create(8, 8, ImageFormat_BGRA, 0);
         image.m_iTextureWidth = 0;
       },
       "ImageD3D"},
      {"texture height beyond the limit",
       [](CImageD3D& image) {
         image.m_iWidth = image.m_iTextureWidth = 8;
         image.m_iHeight = image.m_iTextureHeight = kImageMaxTextureSize + 4;
         image.m_uFlags = ImageFlag_Created | ImageFlag_Dirty;
       },
       "ImageD3D"},
      {"24-bit has no GPU format", [](CImageD3D& image) { image.Create(8, 8, ImageFormat_24Bit, 0); }, "ImageD3D"},
      {"store of one row",
       [](CImageD3D& image) {
         image.Create(8, 8, ImageFormat_BGRA, 0);
         image.AllocatePixels(8 * 4);
       },
       "Vantro/Renders/D3D/ImageD3D:543"},
      {"store short of the last mip level's last row",
       [](CImageD3D& image) {
         image.Create(16, 16, ImageFormat_BGRA, ImageFlag_Mipmapped);
         image.AllocatePixels(image.GetByteSize(true) - 1);
       },
       "Vantro/Renders/D3D/ImageD3D:543"},
      {"block rows wider than the row pitch",
       [](CImageD3D& image) { image.Create(6, 6, ImageFormat_BC1, 0, 6, 6); },
       "Vantro/Renders/D3D/ImageD3D:543"},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CCounters before;
    int creations = g_Renderer.m_Stats.m_iTextureCreations;
    {
      CImageD3D image;
      c.m_pfnSetUp(image);
      std::string log = CaptureLog([&] { image.Upload(); });
      EXPECT_EQ(CountOf(log, c.m_pAssert), 1) << log;
      EXPECT_FALSE(image.m_spTexture);
      EXPECT_FALSE(image.m_spShaderView);
      EXPECT_EQ(g_Renderer.m_Stats.m_iTextureCreations, creations);
      EXPECT_EQ(g_Renderer.m_iTextureCount, before.m_iTextures);
      EXPECT_EQ(g_Renderer.m_iTextureBytes, before.m_iTextureBytes);
    }
    EXPECT_EQ(ImageLiveCount(), before.m_iImages);
  }

  // An in-place update from a store that shrank is refused the same way.
  CImageD3D image;
  image.Create(8, 8, ImageFormat_BGRA, ImageFlag_KeepPixelsAfterUpload);
  image.Fill(0xFF112233);
  image.Upload();
  image.AllocatePixels(16);
  image.MarkDirty();
  std::string log = CaptureLog([&] { image.Upload(); });
  EXPECT_EQ(CountOf(log, "Vantro/Renders/D3D/ImageD3D:543"), 1);
  EXPECT_EQ(ReadPixels(image)[63], 0xFF112233u);
}

// Pixels that are current are read from memory; otherwise the texel comes
// from the GPU, decoded as the format holds it.
TEST_F(ImageD3D, ReadPixelReadsThePixelsOrTheTexture)
{
  struct CCase
  {
    int m_iFormat;
    uint8_t m_aBytes[4];
    Color32 m_uExpected;
    bool m_bAsserts;
  };
  const CCase cases[] = {
      {ImageFormat_BGRA, {0x10, 0x20, 0x40, 0x80}, 0x80402010, false},
      {ImageFormat_8Bit, {0x7F}, 0x7F000000, false},
      {ImageFormat_GreyAlpha8, {0x33, 0xCC}, 0xCC333333, false},
      {ImageFormat_GreyAlpha16, {0x78, 0x56, 0x34, 0x12}, 0x12345678, false},
      {ImageFormat_8BitTable, {0x7F}, 0, true}, // the pixels' reader refuses it too
      {ImageFormat_BC1, {0xFF, 0xFF, 0xFF, 0xFF}, 0, true},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "format " << c.m_iFormat);
    CImageD3D image;
    image.Create(8, 8, c.m_iFormat, 0);
    memset(image.m_Pixels.Data(), 0, static_cast<size_t>(image.m_Pixels.Size()));
    int bytes = std::max<int>(1, GetImageFormatInfo(c.m_iFormat)->m_iBytes);
    if (GetImageFormatInfo(c.m_iFormat)->m_iBytes > 0)
      memcpy(image.m_Pixels.Data() + (2 * 8 + 5) * bytes, c.m_aBytes, static_cast<size_t>(bytes));
    image.Upload();
    ASSERT_FALSE(image.HasPixels());
    Color32 read = 0;
    std::string log = CaptureLog([&] { read = image.ReadPixel(5, 2); });
    EXPECT_EQ(read, c.m_uExpected);
    EXPECT_EQ(CountOf(log, "ImageD3D.cpp:"), c.m_bAsserts ? 1 : 0) << log;
  }

  CImageD3D image;
  image.Create(8, 8, ImageFormat_BGRA, 0);
  image.Fill(0xFF010203);
  image.Upload();
  for (int xy : {-1, 8})
  {
    std::string log = CaptureLog([&] { EXPECT_EQ(image.ReadPixel(xy, 0), 0u); });
    EXPECT_EQ(CountOf(log, "ImageD3D.cpp:"), 1);
  }

  // Kept pixels answer even when the texture holds something else.
  CImageD3D kept;
  kept.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepPixelsAfterUpload);
  kept.Fill(0xFF0000FF);
  kept.Upload();
  kept.Fill(0xFF00FF00);
  EXPECT_EQ(kept.ReadPixel(1, 1), 0xFF00FF00u);

  // A target with kept pixels that was drawn on answers from the GPU.
  RenderLock lock;
  CImageD3D target;
  target.Create(8, 4, ImageFormat_BGRA, ImageFlag_RenderTarget | ImageFlag_KeepPixels);
  target.Fill(kBlack);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  DrawRect(2, 1, 4, 3, 0, kRed);
  EXPECT_EQ(target.ReadPixel(3, 2), kRed); // still bound
  PopRenderTarget();
  EXPECT_TRUE(target.m_uFlags & ImageFlag_GpuNewer);
  EXPECT_EQ(target.ReadPixel(3, 2), kRed);
  EXPECT_EQ(target.ReadPixel(1, 2), kBlack);
}

// Into the current target, Blit draws on the GPU (reported, as drawing calls
// should do that themselves): a source scaled, or a colour fill. Into any
// other image it draws into the pixels.
TEST_F(ImageD3D, BlitDrawsOnTheGpuOnlyIntoTheCurrentTarget)
{
  // One colour over the whole texture: scaled sampling gives that colour.
  constexpr uint32_t kGreen = 0xFF00FF00;
  CImageD3D picture;
  picture.Create(2, 2, ImageFormat_BGRA, 0);
  picture.Fill(kGreen);

  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 16, 8);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  target.m_uFlags &= ~ImageFlag_GpuNewer;
  std::string log = CaptureLog([&] {
    target.Blit(nullptr, {1, 1}, {0, 0}, {3, 2}, DrawMode_Copy, kRed, 1.0f);
    target.Blit(&picture, {8, 2}, {0, 0}, {2, 2}, DrawMode_Copy, 0xFFFFFFFF, 2.0f);
  });
  PopRenderTarget();
  EXPECT_EQ(CountOf(log, "Vantro/Renders/D3D/ImageD3D:683"), 2);
  EXPECT_TRUE(target.m_uFlags & ImageFlag_GpuNewer);
  std::vector<uint32_t> pixels = ReadPixels(target);
  for (int y = 0; y < 8; ++y)
  {
    for (int x = 0; x < 16; ++x)
    {
      uint32_t expected = kBlack;
      if (x >= 1 && x < 4 && y >= 1 && y < 3)
        expected = kRed;
      else if (x >= 8 && x < 12 && y >= 2 && y < 6)
        expected = kGreen;
      EXPECT_EQ(pixels[y * 16 + x], expected) << x << "," << y;
    }
  }

  CImageD3D memory;
  memory.Create(8, 8, ImageFormat_BGRA, ImageFlag_KeepPixels);
  memory.Fill(kBlack);
  log = CaptureLog([&] { memory.Blit(nullptr, {2, 2}, {0, 0}, {2, 2}, DrawMode_Copy, kRed, 1.0f); });
  EXPECT_EQ(CountOf(log, ":683"), 0);
  EXPECT_FALSE(memory.m_spTexture);
  EXPECT_EQ(memory.GetPixel(3, 3), kRed);
  EXPECT_EQ(memory.GetPixel(4, 3), kBlack);
}

// Clear works on the current target, on pixels, or pushes the image.
TEST_F(ImageD3D, ClearTakesTheTargetThePixelsOrPushesTheImage)
{
  RenderLock lock;
  CImageD3D memory;
  memory.Create(4, 4, ImageFormat_BGRA, ImageFlag_RenderTarget | ImageFlag_KeepPixels);
  memory.Clear(0xFF203040);
  EXPECT_FALSE(memory.m_spTexture);
  EXPECT_EQ(memory.GetPixel(3, 3), 0xFF203040u);

  CImageD3D target;
  MakeTarget(target, 4, 4);
  PushRenderTarget(&target);
  target.Clear(0xFF506070);
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 1);
  PopRenderTarget();
  ExpectRect(ReadPixels(target), 4, 0, 0, 4, 4, 0xFF506070, 0);

  CImageD3D pushed;
  MakeTarget(pushed, 4, 4);
  pushed.Clear(0xFF8090A0);
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  EXPECT_TRUE(pushed.m_uFlags & ImageFlag_GpuNewer);
  EXPECT_EQ(pushed.ReadPixel(2, 1), 0xFF8090A0u);
}

// Block art is held decoded on the GL side: drawn at its size, scaled
// (filtered between texels) and shrunk onto its small levels, and after a
// region of its blocks is replaced, it gives the very pixels the compressed
// texture gave.
TEST_F(ImageD3D, BlockArtDrawsAsItsCompressedTextureDid)
{
  struct CCase
  {
    int m_iFormat;
    uint32_t m_uFlags;
  };
  const CCase cases[] = {{ImageFormat_BC1, 0},
                         {ImageFormat_BC2, 0},
                         {ImageFormat_BC3, ImageFlag_Mipmapped},
                         {ImageFormat_BC4, 0},
                         {ImageFormat_BC4, ImageFlag_Mipmapped},
                         {ImageFormat_BC5, ImageFlag_Mipmapped}};
  // BC4 and BC5 are runs of 8-byte value blocks: give them every palette
  // mode, six interpolated values (a0 > a1), four plus 0 and 255 (a0 < a1,
  // a0 == a1) and the extremes, over random 3-bit codes.
  auto valueModes = [](uint8_t* bytes, size_t size) {
    for (size_t j = 0; j * 8 + 8 <= size; ++j)
    {
      uint8_t* block = bytes + j * 8;
      uint8_t lo = std::min(block[0], block[1]), hi = std::max(block[0], block[1]);
      if (lo == hi)
        lo == 255 ? --lo : ++hi;
      const uint8_t modes[5][2] = {{hi, lo}, {lo, hi}, {lo, lo}, {255, 0}, {0, 255}};
      block[0] = modes[j % 5][0];
      block[1] = modes[j % 5][1];
    }
  };
  auto draw = [&](const CCase& c, bool decoded) {
    GpuSetBlockDecoding(decoded);
    const bool values = c.m_iFormat == ImageFormat_BC4 || c.m_iFormat == ImageFormat_BC5;
    CImageD3D art;
    art.Create(16, 16, c.m_iFormat, c.m_uFlags | ImageFlag_KeepPixels);
    FillPattern(art, static_cast<uint32_t>(c.m_iFormat) + 5);
    if (values)
      valueModes(art.m_Pixels.Data(), static_cast<size_t>(art.m_Pixels.Size()));
    RenderLock lock;
    art.Upload();
    // Blocks (4..12, 4..8) of the top level replaced.
    const uint32_t blockBytes = GpuFormatElementBytes(art.m_spTexture->GetDesc().m_eFormat);
    std::vector<uint8_t> region(2 * blockBytes);
    for (size_t i = 0; i < region.size(); ++i)
      region[i] = static_cast<uint8_t>(i * 37 + 11);
    if (values)
      valueModes(region.data(), region.size());
    CGpuBox box;
    box.m_uLeft = 4;
    box.m_uTop = 4;
    box.m_uRight = 12;
    box.m_uBottom = 8;
    g_Renderer.m_spContext->UpdateSubresource(art.m_spTexture.get(), 0, &box, region.data(), 2 * blockBytes, 0);
    CImageD3D target;
    MakeTarget(target, 40, 16);
    PushRenderTarget(&target);
    ClearRenderTarget(kBlack);
    const CRectF whole{0.0f, 0.0f, 16.0f, 16.0f};
    std::vector<CImageD3D*> scratch;
    DrawImageRect(scratch, whole, whole, CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, &art));
    DrawImageRect(scratch, CRectF{16.0f, 0.0f, 40.0f, 13.0f}, whole, CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, &art));
    DrawImageRect(scratch, CRectF{16.0f, 13.0f, 19.0f, 16.0f}, whole, CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, &art));
    DrawImageRect(scratch, CRectF{20.0f, 13.0f, 21.0f, 14.0f}, whole, CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, &art));
    PopRenderTarget();
    GpuSetBlockDecoding(true);
    return ReadPixels(target);
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "format " << c.m_iFormat << " flags " << c.m_uFlags);
    const std::vector<uint32_t> compressed = draw(c, false);
    const std::vector<uint32_t> decoded = draw(c, true);
    ASSERT_EQ(decoded.size(), compressed.size());
    int differing = 0;
    for (size_t i = 0; i < decoded.size(); ++i)
    {
      if (decoded[i] != compressed[i] && ++differing <= 4)
        ADD_FAILURE() << "pixel " << i % 40 << "," << i / 40 << ": " << std::hex << decoded[i] << " decoded, " << compressed[i]
                      << " compressed";
    }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(decoded[0], decoded[5]) << "the pattern shows";
  }
}

// A thread that releases a texture while another draws with it waits for the
// drawing thread's lock, and the renderer then binds the image's next
// texture instead of trusting what it bound before.
TEST_F(ImageD3D, AReleaseOnAnotherThreadWaitsForTheDrawingThread)
{
  constexpr uint32_t kGreen = 0xFF00FF00;
  CImageD3D picture;
  picture.Create(2, 2, ImageFormat_BGRA, ImageFlag_KeepPixels);
  picture.Fill(kRed);
  CImageD3D target;
  MakeTarget(target, 4, 4);
  std::vector<CImageD3D*> scratch;
  const auto drawPicture = [&] {
    PushRenderTarget(&target);
    ClearRenderTarget(kBlack);
    picture.Draw(scratch, {0, 0}, {0, 0}, {2, 2}, DrawMode_Copy, 0xFFFFFFFF, {2, 2});
    PopRenderTarget();
  };

  g_Renderer.LockRender();
  drawPicture();
  ASSERT_TRUE(picture.m_spTexture);
  const int32_t textures = g_Renderer.m_iTextureCount;
  std::atomic<bool> started{false}, released{false};
  std::thread releaser([&] {
    started = true;
    picture.ReleaseTexture();
    released = true;
  });
  while (!started)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released) << "released while the drawing thread held the lock";
  g_Renderer.UnlockRender();
  releaser.join();
  EXPECT_FALSE(picture.m_spTexture || picture.m_spShaderView);
  EXPECT_EQ(g_Renderer.m_iTextureCount, textures - 1);

  RenderLock lock;
  picture.Fill(kGreen);
  drawPicture();
  ExpectRect(ReadPixels(target), 4, 0, 0, 4, 4, kGreen, 0);
  ReleaseScratchImages(scratch);
}
