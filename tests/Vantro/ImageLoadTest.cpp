#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestLog.h"
#include "TestCwd.h"
#include "Vantro/BlockCompress.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Resource.h"

namespace
{
enum EPixels
{
  kColourOpaque,
  kColourTranslucent,
  kGreyOpaque,
  kGreyTranslucent,
};

// A smooth BGRA image of the given kind.
void MakeImage(CImageBase& image, int width, int height, EPixels kind, uint32_t flags = 0)
{
  image.Create(width, height, ImageFormat_BGRA, flags);
  for (int y = 0; y < image.m_iTextureHeight; ++y)
    for (int x = 0; x < image.m_iTextureWidth; ++x)
    {
      uint8_t* p = image.m_Pixels.Data() + (y * image.m_iTextureWidth + x) * 4;
      uint8_t grey = static_cast<uint8_t>(40 + x * 5 + y * 3);
      bool colour = kind == kColourOpaque || kind == kColourTranslucent;
      p[0] = colour ? static_cast<uint8_t>(200 - y * 4) : grey;
      p[1] = grey;
      p[2] = colour ? static_cast<uint8_t>(30 + x * 7) : grey;
      p[3] = (kind == kColourTranslucent || kind == kGreyTranslucent) ? static_cast<uint8_t>(120 + x * 4) : 255;
    }
}

// Restores the renderer's loading settings after a test.
struct CLoadSettings
{
  CLoadSettings(bool sourceData, bool defer)
    : m_bSource(g_Renderer.m_bSourceDataMode), m_bDefer(g_Renderer.m_bDeferTextureCompression)
  {
    g_Renderer.m_bSourceDataMode = sourceData;
    g_Renderer.m_bDeferTextureCompression = defer;
  }
  ~CLoadSettings()
  {
    g_Renderer.m_bSourceDataMode = m_bSource;
    g_Renderer.m_bDeferTextureCompression = m_bDefer;
  }
  bool m_bSource;
  bool m_bDefer;
};

void SetTime(const char* path, int64_t seconds)
{
  // Exact seconds: a time derived from the clock can land one second off.
  ASSERT_TRUE(Sys_SetModifiedTime(path, seconds)) << path;
}

constexpr uint32_t kNoUpload = ImageLoad_NoUpload;

bool SaveSource(const CImageBase& image, const char* path)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return SavePng(image, path, false);
}
} // namespace

TEST(ImageLoadCache, NameCodesAndPaths)
{
  struct
  {
    const char* m_pName;
    uint32_t m_uFlags;
    const char* m_pExpected;
  } const cases[] = {
    {"data/edit/objecttypes/objecttype_camera", 0x200, "processed/edit/objecttypes/objecttype_camera_x2.sim"},
    {"data/a", 0, "processed/a_x0.sim"},
    {"data/a", 0x200 | 0x400, "processed/a_x3.sim"},
    {"data/a", 0x80000 | 0x20000, "processed/a_x600.sim"},
    {"data/a", 0x2000000 | 0x400000 | 0x800000 | 0x100000 | 0x200000 | 0x4000000 | 0x10000, "processed/a_x1fc.sim"},
    // Flags outside the code change nothing.
    {"data/a", 0x1 | 0x20 | 0x8000000 | 0x40000000 | 0x20000000 | 0x1000000, "processed/a_x0.sim"},
    {"gfx/b", 0x400, "gfx/b_x1.sim"},
    {"mods/data/x/data/y", 0, "mods/processed/x/processed/y_x0.sim"},
    {nullptr, 0, "_x0.sim"},
  };
  for (const auto& c : cases)
  {
    char path[256];
    MakeSimCachePath(path, c.m_pName, c.m_uFlags);
    EXPECT_STREQ(path, c.m_pExpected);
  }
  EXPECT_EQ(SimNameCode(0xFFFFFFFF), 0x7FFu);
  // A long name is cut at 255 characters before the suffix goes on.
  std::string longName(300, 'n');
  char path[256];
  MakeSimCachePath(path, longName.c_str(), 0);
  EXPECT_EQ(strlen(path), 255u);
}

TEST(ImageLoadPrepare, ChoosesTheCompressedFormat)
{
  struct
  {
    EPixels m_Kind;
    bool m_b8Bit;
    uint32_t m_uLoadFlags;
    int m_iFormat;
    bool m_bPremultiplied;
    bool m_bGrey;
    int m_iMaxError;
  } const cases[] = {
    {kColourOpaque, false, 0, ImageFormat_BC1, true, false, 28},
    {kColourTranslucent, false, 0, ImageFormat_BC3, false, false, 28},
    {kColourTranslucent, false, 0x400, ImageFormat_BC3, true, false, 28},
    {kColourTranslucent, false, ImageLoad_CompressOpaque, ImageFormat_BC1, true, false, -1},
    {kGreyOpaque, false, 0, ImageFormat_BC4, false, true, 8},
    {kGreyOpaque, false, 0x400, ImageFormat_BC4, false, true, 8},
    {kGreyTranslucent, false, 0, ImageFormat_BC5, false, false, 8},
    {kGreyOpaque, true, 0x400, ImageFormat_BC4, false, false, 8},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "kind " << c.m_Kind << " flags 0x" << std::hex << c.m_uLoadFlags);
    CImageD3D image;
    MakeImage(image, 16, 12, c.m_Kind);
    if (c.m_b8Bit)
    {
      ConvertFormat(image, ImageFormat_8Bit);
      image.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Grey);
    }
    CImageBase original;
    original.CopyFrom(image);
    if (c.m_iFormat == ImageFormat_BC4 && !c.m_b8Bit)
    {
      original.m_uFlags |= ImageFlag_Grey;
      ConvertFormat(original, ImageFormat_8Bit);
    }
    if (c.m_iFormat == ImageFormat_BC5)
      ConvertFormat(original, ImageFormat_GreyAlpha8);
    if (c.m_uLoadFlags & 0x400)
      PremultiplyAlpha(original);

    PrepareForUpload(image, c.m_uLoadFlags);
    ASSERT_EQ(image.m_uFormat, c.m_iFormat);
    EXPECT_EQ((image.m_uFlags & ImageFlag_Premultiplied) != 0, c.m_bPremultiplied);
    EXPECT_EQ((image.m_uFlags & ImageFlag_Grey) != 0, c.m_bGrey);
    EXPECT_EQ(image.m_iWidth, 16);
    EXPECT_EQ(image.m_iHeight, 12);
    EXPECT_EQ(image.m_Pixels.Size(), image.GetByteSize(true));
    if (c.m_iMaxError < 0)
      continue;
    int bytes = GetImageFormatInfo(original.m_uFormat)->m_iBytes;
    std::vector<uint8_t> decoded(static_cast<size_t>(image.m_iTextureWidth * image.m_iTextureHeight * bytes));
    ASSERT_TRUE(DecompressLevel(image.m_uFormat, image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight,
                                decoded.data()));
    int worst = 0;
    for (int y = 0; y < image.m_iHeight; ++y)
      for (int x = 0; x < image.m_iWidth * bytes; ++x)
      {
        int index = y * image.m_iTextureWidth * bytes + x;
        if (c.m_iFormat == ImageFormat_BC1 && x % 4 == 3)
          continue;
        worst = std::max(worst, std::abs(decoded[index] - original.m_Pixels.Data()[index]));
      }
    EXPECT_LE(worst, c.m_iMaxError);
  }
}

TEST(ImageLoadPrepare, NoCompressionStillBuildsMipMaps)
{
  CImageD3D image;
  MakeImage(image, 32, 32, kColourOpaque, ImageFlag_Mipmapped);
  // Chains stop above 4 x 4: 32, 16 and 8.
  ASSERT_EQ(image.GetMipCount(), 3);
  PrepareForUpload(image, ImageLoad_NoCompression | ImageFlag_Mipmapped);
  ASSERT_EQ(image.m_uFormat, ImageFormat_BGRA);
  CMipLevel levels[kImageMaxMipLevels];
  ASSERT_EQ(image.GetMipLayout(levels, 32, 1), 3);
  // Level 1's first texel is the box average of level 0's first four.
  const uint8_t* p = image.m_Pixels.Data();
  const uint8_t* level1 = p + levels[1].m_iOffset;
  for (int c = 0; c < 3; ++c)
  {
    int average = (p[c] + p[4 + c] + p[128 + c] + p[132 + c] + 2) / 4;
    EXPECT_NEAR(level1[c], average, 1);
  }
  const uint8_t* last = p + levels[2].m_iOffset;
  EXPECT_EQ(last[3], 255);
  EXPECT_GT(last[2], 0);

  // Compressed, the chain keeps its levels in the BC layout.
  CImageD3D compressed;
  MakeImage(compressed, 32, 32, kColourOpaque, ImageFlag_Mipmapped);
  PrepareForUpload(compressed, ImageFlag_Mipmapped);
  EXPECT_EQ(compressed.m_uFormat, ImageFormat_BC1);
  EXPECT_EQ(compressed.GetMipLayout(levels, 4, 4), 3);
  EXPECT_EQ(compressed.m_Pixels.Size(), levels[2].m_iOffset + levels[2].m_iSize);
}

TEST(ImageLoadPrepare, TexturesSmallerThanABlockStayUncompressed)
{
  CImageD3D image;
  testing::internal::CaptureStdout();
  MakeImage(image, 2, 2, kColourOpaque, ImageFlag_PowerOfTwo);
  ASSERT_EQ(image.m_iTextureWidth, 2);
  PrepareForUpload(image, 0);
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "stays uncompressed"), 1);
  EXPECT_EQ(image.m_uFormat, ImageFormat_BGRA);
  EXPECT_EQ(image.m_Pixels.Size(), 16);
}

TEST(ImageLoadPrepare, PalettedImagesAreLeftAlone)
{
  CImageD3D image;
  image.Create(8, 8, ImageFormat_8BitTable, 0);
  std::vector<uint8_t> before(image.m_Pixels.Data(), image.m_Pixels.Data() + image.m_Pixels.Size());
  PrepareForUpload(image, 0);
  EXPECT_EQ(image.m_uFormat, ImageFormat_8BitTable);
  EXPECT_EQ(0, memcmp(before.data(), image.m_Pixels.Data(), before.size()));
}

TEST(ImageLoadCache, SourceDataModeWritesAndReusesTheCache)
{
  CTestWorkingDir cwd;
  CLoadSettings settings(true, false);
  CImageBase source;
  MakeImage(source, 12, 8, kColourOpaque);
  ASSERT_TRUE(SaveSource(source, "data/tex/wall.png"));
  SetTime("data/tex/wall.png", 1500000000);

  CImageD3D image;
  testing::internal::CaptureStdout();
  LoadImage(image, "data/tex/wall", -1, kNoUpload);
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "processed: processed/tex/wall_x0.sim"), 1);
  ASSERT_TRUE(image.IsCreated());
  EXPECT_EQ(image.m_uFormat, ImageFormat_BC1);
  EXPECT_STREQ(image.GetName(), "data/tex/wall");
  EXPECT_EQ(GetFileModifiedTime("processed/tex/wall_x0.sim"), 1500000000);

  // The header as the file holds it.
  std::string bytes = CTestWorkingDir::Get("processed/tex/wall_x0.sim");
  ASSERT_GE(bytes.size(), 36u);
  const uint8_t expected[] = {0x0B, 0x6D, 0x69, 0x73, 12, 0, 0, 0, 8, 0, 0, 0, 12, 0, 0, 0, 8, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0,
                              6 * 8, 0, 0, 0};
  EXPECT_EQ(0, memcmp(bytes.data(), expected, sizeof(expected)));

  // An unchanged PNG is not read again: a broken one with the same time still loads.
  CTestWorkingDir::Put("data/tex/wall.png", "not a png");
  SetTime("data/tex/wall.png", 1500000000);
  CImageD3D again;
  LoadImage(again, "data/tex/wall", -1, kNoUpload);
  ASSERT_TRUE(again.IsCreated());
  EXPECT_EQ(again.m_uFormat, ImageFormat_BC1);
  EXPECT_EQ(0, memcmp(again.m_Pixels.Data(), image.m_Pixels.Data(), static_cast<size_t>(image.m_Pixels.Size())));

  // A PNG with another time is processed again and the cache restamped.
  MakeImage(source, 12, 8, kColourTranslucent);
  ASSERT_TRUE(SaveSource(source, "data/tex/wall.png"));
  SetTime("data/tex/wall.png", 1600000000);
  CImageD3D changed;
  LoadImage(changed, "data/tex/wall", -1, kNoUpload);
  EXPECT_EQ(changed.m_uFormat, ImageFormat_BC3);
  EXPECT_EQ(GetFileModifiedTime("processed/tex/wall_x0.sim"), 1600000000);
}

TEST(ImageLoadCache, FailedCacheWriteKeepsTheImageAndStampsNothing)
{
  CTestWorkingDir cwd;
  CLoadSettings settings(true, false);
  CImageBase source;
  MakeImage(source, 8, 8, kGreyOpaque);
  ASSERT_TRUE(SaveSource(source, "data/g.png"));
  // A file where the folder would go: the cache cannot be written.
  CTestWorkingDir::Put("processed", "in the way");

  CImageD3D image;
  testing::internal::CaptureStdout();
  LoadImage(image, "data/g", -1, kNoUpload);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(log, "Failed to save 'processed/g_x0.sim'"), 1);
  EXPECT_EQ(CountOccurrences(log, "processed: "), 0);
  EXPECT_TRUE(image.IsCreated());
  EXPECT_EQ(image.m_uFormat, ImageFormat_BC4);
  EXPECT_EQ(CTestWorkingDir::Get("processed"), "in the way");
}

TEST(ImageLoadCache, DeferredAndNoWriteLoadsSkipTheCache)
{
  for (bool defer : {true, false})
  {
    SCOPED_TRACE(defer);
    CTestWorkingDir cwd;
    CLoadSettings settings(true, defer);
    CImageBase source;
    MakeImage(source, 8, 8, kColourOpaque);
    ASSERT_TRUE(SaveSource(source, "data/s.png"));
    CImageD3D image;
    testing::internal::CaptureStdout();
    LoadImage(image, "data/s", -1, kNoUpload | (defer ? 0u : ImageLoad_NoCacheWrite));
    EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "Skipping: processed/s_x0.sim"), 1);
    EXPECT_FALSE(CTestWorkingDir::Exists("processed/s_x0.sim"));
    EXPECT_EQ(image.m_uFormat, defer ? ImageFormat_BGRA : ImageFormat_BC1);
  }
}

TEST(ImageLoadCache, MissingFilesFailOrLeaveQuietImagesEmpty)
{
  CTestWorkingDir cwd;
  CImageBase source;
  MakeImage(source, 8, 8, kColourOpaque);
  ASSERT_TRUE(SaveSource(source, "data/p.png"));
  {
    // Without the source data only the cache counts, even with the PNG there.
    CLoadSettings settings(false, false);
    CImageD3D image;
    LoadImage(image, "data/p", -1, kNoUpload | ImageFlag_LoadQuiet);
    EXPECT_FALSE(image.IsCreated());
    testing::internal::CaptureStdout();
    EXPECT_THROW(LoadImage(image, "data/p", -1, kNoUpload), CFatalErrorUnwind);
    EXPECT_GE(CountOccurrences(testing::internal::GetCapturedStdout(), "Could not open processed/p_x0.sim"), 1);
  }
  {
    CLoadSettings settings(true, false);
    CImageD3D image;
    LoadImage(image, "data/none", -1, kNoUpload | ImageFlag_LoadQuiet);
    EXPECT_FALSE(image.IsCreated());
    testing::internal::CaptureStdout();
    EXPECT_THROW(LoadImage(image, "data/none", -1, kNoUpload), CFatalErrorUnwind);
    EXPECT_GE(CountOccurrences(testing::internal::GetCapturedStdout(), "Could not open data/none.png"), 1);
    // Made while the sources were there, the cache now loads on its own.
    LoadImage(image, "data/p", -1, kNoUpload);
    ASSERT_TRUE(image.IsCreated());
  }
  std::filesystem::remove("data/p.png");
  {
    CLoadSettings settings(true, false);
    CImageD3D image;
    LoadImage(image, "data/p", -1, kNoUpload | ImageLoad_ProcessedOnly);
    EXPECT_EQ(image.m_uFormat, ImageFormat_BC1);
  }
  {
    CLoadSettings settings(false, false);
    CImageD3D image;
    LoadImage(image, "data/p", -1, kNoUpload);
    EXPECT_EQ(image.m_uFormat, ImageFormat_BC1);
    EXPECT_TRUE(image.m_uFlags & ImageFlag_Premultiplied);
  }
}
