/*
 * Tests the image loading path: how a picture name and its load flags become a cache file name,
 * which block format the pixels get, and when a cached copy stands in for its PNG. Synthetic
 * pictures from MakeImage go either straight into PrepareForUpload, or out to a PNG that LoadImage
 * reads back under a relative path. The load tests judge the outcome by the image's format, the
 * modified times of source and cache, and the captured standard output. They steer the loader
 * through two switches on the global g_Renderer, so a CLoadSettings must stay alive for the loads
 * it governs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ArtistPng.h"
#include "GpuTestUtil.h"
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
// The kind settles two independent things: whether blue and red differ from green, and whether
// alpha is a ramp or a constant 255. The formats expected in ChoosesTheCompressedFormat follow
// from those two properties.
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
  // Runs over the texture size, not the picture size, so the padding continues the same gradient
  // and a block or mip filter that crosses the picture's edge meets no jump.
  for (int y = 0; y < image.m_iTextureHeight; ++y)
    for (int x = 0; x < image.m_iTextureWidth; ++x)
    {
      uint8_t* p = image.m_Pixels.Data() + (y * image.m_iTextureWidth + x) * 4;
      // The cast wraps above 255. At 16 x 12 the largest visible grey is 40 + 75 + 33 = 148, but
      // in a 32 x 32 picture the far corner reaches 288 and is stored as 32.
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
  // The initialiser list saves the current switches before the body overwrites them; saving them
  // in the body after the assignments would record the new values.
  CLoadSettings(bool sourceData, bool defer)
    : m_bSource(g_Renderer.m_bSourceDataMode), m_bDefer(g_Renderer.m_bDeferTextureCompression)
  {
    g_Renderer.m_bSourceDataMode = sourceData;
    g_Renderer.m_bDeferTextureCompression = defer;
  }
  // Runs on each way out of the scope, including the early return of a failed ASSERT and an
  // exception, so one test's switches do not leak into the next.
  ~CLoadSettings()
  {
    g_Renderer.m_bSourceDataMode = m_bSource;
    g_Renderer.m_bDeferTextureCompression = m_bDefer;
  }
  bool m_bSource;
  bool m_bDefer;
};

// Returns void because a failed ASSERT_TRUE leaves the enclosing function with a plain return.
// That ends only SetTime: the failure is recorded and the calling test carries on.
void SetTime(const char* path, int64_t seconds)
{
  // Exact seconds: a time derived from the clock can land one second off.
  ASSERT_TRUE(Sys_SetModifiedTime(path, seconds)) << path;
}

// Each LoadImage call in this file carries this flag, and the tests that make those calls do not
// bring up the renderer first.
constexpr uint32_t kNoUpload = ImageLoad_NoUpload;

bool SaveSource(const CImageBase& image, const char* path)
{
  // The path needs a folder part, since an empty parent cannot be created. A folder that is
  // already there is no error, so a test may save the same source twice.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return SavePng(image, path, false);
}
} // namespace

// The name ends in a hex code that packs the load flags. Flag 0x400 gives 1 and 0x200 gives 2, so
// both together give 3; 0x80000 gives 0x400 and 0x20000 gives 0x200, hence x600. Each "data/" in
// the name becomes "processed/", not only a leading one, and a null name counts as empty.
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
  // With all flags set the code has eleven bits, so it takes at most three hex digits and the
  // suffix at most nine characters, as in "_x403.sim".
  EXPECT_EQ(SimNameCode(0xFFFFFFFF), 0x7FFu);
  // A long name gives way to the suffix, so each flag set keeps its own file.
  for (size_t length : {245u, 250u, 255u, 300u})
  {
    SCOPED_TRACE(length);
    // Even the shortest name overflows the buffer: 245 characters grow by 5 when "data/" becomes
    // "processed/", and the 7 of "_x0.sim" bring them to 257, above the 255 that fit beside the
    // terminator.
    std::string longName = "data/" + std::string(length - 5, 'n');
    char plain[256];
    char mipped[256];
    MakeSimCachePath(plain, longName.c_str(), 0);
    MakeSimCachePath(mipped, longName.c_str(), 0x200 | 0x400 | 0x80000);
    EXPECT_LE(strlen(plain), 255u);
    EXPECT_EQ(std::string(plain).substr(0, 15), "processed/nnnnn");
    EXPECT_EQ(std::string(plain).substr(strlen(plain) - 7), "_x0.sim");
    // The end of the name is compared because that is where the two flag sets differ; cutting the
    // finished string instead of the name would give both the same file.
    EXPECT_EQ(std::string(mipped).substr(strlen(mipped) - 9), "_x403.sim");
    EXPECT_STRNE(plain, mipped);
  }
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
    // Largest difference allowed per byte after compressing and decompressing. A negative value
    // skips the comparison, as for the translucent picture forced into BC1.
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
      // Makes an 8-bit source that lacks the grey flag. Its row expects the flag to stay off after
      // compression, while the BGRA grey rows expect it to be set.
      ConvertFormat(image, ImageFormat_8Bit);
      image.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Grey);
    }
    CImageBase original;
    // PrepareForUpload rewrites the image in place, so the reference for the error check has to be
    // copied first.
    original.CopyFrom(image);
    if (c.m_iFormat == ImageFormat_BC4 && !c.m_b8Bit)
    {
      // The reference must have the layout the decoder produces: one byte per texel for BC4, grey
      // and alpha for BC5, and BGRA for BC1 and BC3.
      original.m_uFlags |= ImageFlag_Grey;
      ConvertFormat(original, ImageFormat_8Bit);
    }
    if (c.m_iFormat == ImageFormat_BC5)
      ConvertFormat(original, ImageFormat_GreyAlpha8);
    if (c.m_uLoadFlags & 0x400)
      PremultiplyAlpha(original);

    PrepareForUpload(image, c.m_uLoadFlags);
    ASSERT_EQ(image.m_uFormat, c.m_iFormat);
    // Opaque BC1 expects the flag even when premultiplying was not asked for: with alpha 255 the
    // straight and premultiplied colours are equal.
    EXPECT_EQ((image.m_uFlags & ImageFlag_Premultiplied) != 0, c.m_bPremultiplied);
    EXPECT_EQ((image.m_uFlags & ImageFlag_Grey) != 0, c.m_bGrey);
    EXPECT_EQ(image.m_iWidth, 16);
    EXPECT_EQ(image.m_iHeight, 12);
    EXPECT_EQ(image.m_Pixels.Size(), image.GetByteSize(true));
    if (c.m_iMaxError < 0)
      continue;
    int bytes = GetImageFormatInfo(original.m_uFormat)->m_iBytes;
    // Sized for the whole texture, because the decoder writes full blocks, padding included.
    std::vector<uint8_t> decoded(static_cast<size_t>(image.m_iTextureWidth * image.m_iTextureHeight * bytes));
    ASSERT_TRUE(DecompressLevel(image.m_uFormat, image.m_Pixels.Data(), image.m_iTextureWidth, image.m_iTextureHeight,
                                decoded.data()));
    int worst = 0;
    for (int y = 0; y < image.m_iHeight; ++y)
      for (int x = 0; x < image.m_iWidth * bytes; ++x)
      {
        // Rows are a texture width apart, but only the visible width is visited, so errors in the
        // padding do not count.
        int index = y * image.m_iTextureWidth * bytes + x;
        // Here x counts bytes, so every fourth one is the alpha of a BGRA texel. Leaving it out
        // makes the BC1 bound a bound on colour alone.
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
  // The last two arguments follow the pixel format: BGRA takes 32 bits a texel and has no blocks,
  // while BC1, measured further down with 4 and 4, takes 4 bits a texel in 4 x 4 blocks.
  ASSERT_EQ(image.GetMipLayout(levels, 32, 1), 3);
  // Level 1's first texel is the box average of level 0's first four.
  const uint8_t* p = image.m_Pixels.Data();
  const uint8_t* level1 = p + levels[1].m_iOffset;
  for (int c = 0; c < 3; ++c)
  {
    // A row is 32 * 4 = 128 bytes, so p[128 + c] lies directly below p[c]. For blue the four
    // texels are 200, 200, 196 and 196, and (792 + 2) / 4 gives 198.
    int average = (p[c] + p[4 + c] + p[128 + c] + p[132 + c] + 2) / 4;
    EXPECT_NEAR(level1[c], average, 1);
  }
  const uint8_t* last = p + levels[2].m_iOffset;
  // Shows that the last level was really filled: an untouched, zeroed level would fail on both
  // alpha and red.
  EXPECT_EQ(last[3], 255);
  EXPECT_GT(last[2], 0);

  // Compressed, the chain keeps its levels in the BC layout.
  CImageD3D compressed;
  MakeImage(compressed, 32, 32, kColourOpaque, ImageFlag_Mipmapped);
  PrepareForUpload(compressed, ImageFlag_Mipmapped);
  EXPECT_EQ(compressed.m_uFormat, ImageFormat_BC1);
  EXPECT_EQ(compressed.GetMipLayout(levels, 4, 4), 3);
  // The store must end exactly where the last level ends. At 8 bytes per 4 x 4 block, the levels
  // take 512, 128 and 32 bytes.
  EXPECT_EQ(compressed.m_Pixels.Size(), levels[2].m_iOffset + levels[2].m_iSize);
}

TEST(ImageLoadPrepare, TexturesSmallerThanABlockStayUncompressed)
{
  CImageD3D image;
  testing::internal::CaptureStdout();
  // The power-of-two flag keeps the texture at 2 x 2, smaller than one 4 x 4 block. The assert
  // below confirms that before the case is relied on.
  MakeImage(image, 2, 2, kColourOpaque, ImageFlag_PowerOfTwo);
  ASSERT_EQ(image.m_iTextureWidth, 2);
  PrepareForUpload(image, 0);
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "stays uncompressed"), 1);
  EXPECT_EQ(image.m_uFormat, ImageFormat_BGRA);
  EXPECT_EQ(image.m_Pixels.Size(), 16);
}

// 16:16 grey-alpha and 4-bit pictures are processed like their 8-bit kin:
// mip-mapped and compressed, so that drawn at 1/8 scale (from the last
// level) they show their grey, not the black of an empty level.
TEST(ImageLoadPrepare, WideGreyAndFourBitPicturesAreProcessedAndDrawSmall)
{
  ASSERT_TRUE(TestRendererUp());
  struct
  {
    const char* m_pName;
    int m_iFormat;
    uint32_t m_uImageFlags;
    uint32_t m_uLoadFlags;
    uint32_t m_uTexel; // 16:16: grey | alpha << 16; 4-bit: the nibble
    int m_iCompressed;
    // The expected colour as 0xAARRGGBB. A grey of 0xC000 shows as 0xC0; premultiplied by alpha
    // 0x80 it is 192 * 128 / 255, about 96 or 0x60. The nibble 9 widens to 0x99.
    uint32_t m_uDrawn;
  } const cases[] = {
    {"16:16 opaque", ImageFormat_GreyAlpha16, 0, 0, 0x8000u | 0xFFFFu << 16, ImageFormat_BC4, 0xFF808080},
    {"16:16 translucent", ImageFormat_GreyAlpha16, 0, 0, 0xC000u | 0x8000u << 16, ImageFormat_BC5, 0x80C0C0C0},
    {"16:16 premultiplied", ImageFormat_GreyAlpha16, 0, 0x400, 0xC000u | 0x8000u << 16, ImageFormat_BC5, 0x80606060},
    {"4-bit grey", ImageFormat_4Bit, ImageFlag_Grey, 0, 0x9, ImageFormat_BC4, 0xFF999999},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CImageD3D image;
    image.Create(64, 64, c.m_iFormat, ImageFlag_Mipmapped | c.m_uImageFlags);
    ASSERT_EQ(image.GetMipCount(), 4);
    // Both branches fill level 0 only, 64 x 64 texels, so the smaller levels hold the picture's
    // grey only if PrepareForUpload builds them. Multiplying the nibble by 0x11 puts it in both
    // halves of a byte, as 0x9 becomes 0x99.
    if (c.m_iFormat == ImageFormat_GreyAlpha16)
    {
      for (int i = 0; i < 64 * 64; ++i)
        memcpy(image.m_Pixels.Data() + i * 4, &c.m_uTexel, 4);
    }
    else
      memset(image.m_Pixels.Data(), static_cast<int>(c.m_uTexel * 0x11), 64 * 64 / 2);

    PrepareForUpload(image, ImageFlag_Mipmapped | c.m_uLoadFlags);
    EXPECT_EQ(image.m_uFormat, c.m_iCompressed);
    EXPECT_EQ((image.m_uFlags & ImageFlag_Premultiplied) != 0, (c.m_uLoadFlags & 0x400) != 0);

    CImageD3D target;
    // 64 pixels at scale 0.125 are 8, so the drawing covers the target completely and each pixel
    // read back can be checked.
    MakeTarget(target, 8, 8);
    {
      // The inner scope ends the lock before ReadPixels is called on the target.
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(0);
      std::vector<CImageD3D*> scratch;
      image.Draw(scratch, {0, 0}, {0, 0}, {64, 64}, DrawMode_Copy, 0xFFFFFFFF, {0.125f, 0.125f});
      PopRenderTarget();
    }
    ASSERT_TRUE(image.m_spTexture != nullptr);
    const std::vector<uint32_t> pixels = ReadPixels(target);
    int worst = 0;
    for (uint32_t pixel : pixels)
    {
      for (int shift = 0; shift < 32; shift += 8)
      {
        const int drawn = static_cast<int>((pixel >> shift) & 0xFF);
        // Compares each of the four channels on its own, alpha included, and keeps the largest
        // difference over the whole target.
        worst = std::max(worst, std::abs(drawn - static_cast<int>((c.m_uDrawn >> shift) & 0xFF)));
      }
    }
    EXPECT_LE(worst, 3) << std::hex << pixels[0];
  }
}

TEST(ImageLoadPrepare, PalettedImagesAreLeftAlone)
{
  CImageD3D image;
  image.Create(8, 8, ImageFormat_8BitTable, 0);
  // The bytes are copied out because PrepareForUpload works on the image's own store; comparing
  // them shows that the palette indices were not touched.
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
  // The cache takes over its source's modified time. The loader later tells a current cache from a
  // stale one by these times matching.
  EXPECT_EQ(GetFileModifiedTime("processed/tex/wall_x0.sim"), 1500000000);

  // The header as the file holds it.
  std::string bytes = CTestWorkingDir::Get("processed/tex/wall_x0.sim");
  ASSERT_GE(bytes.size(), 36u);
  // Only these 32 bytes are compared; the rest of the file is left open. The 6 * 8 comes from BC1:
  // 12 x 8 pixels make 3 x 2 blocks of 8 bytes.
  const uint8_t expected[] = {0x0B, 0x6D, 0x69, 0x73, 12, 0, 0, 0, 8, 0, 0, 0, 12, 0, 0, 0, 8, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0,
                              6 * 8, 0, 0, 0};
  EXPECT_EQ(0, memcmp(bytes.data(), expected, sizeof(expected)));

  // An unchanged PNG is not read again: a broken one with the same time still loads.
  CTestWorkingDir::Put("data/tex/wall.png", "not a png");
  // Writing the file gave it the present time. Without setting the old one back, the loader would
  // take the source as changed and try to read the broken PNG.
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
  // BC3 can only come from the translucent PNG, as the old cache held BC1.
  EXPECT_EQ(changed.m_uFormat, ImageFormat_BC3);
  EXPECT_EQ(GetFileModifiedTime("processed/tex/wall_x0.sim"), 1600000000);
}

// A source saved again within the second its cache was stamped with is
// read again; one left at that time to the nanosecond is not.
TEST(ImageLoadCache, ASourceSavedAgainWithinTheSameSecondIsReadAgain)
{
  CTestWorkingDir cwd;
  CLoadSettings settings(true, false);
  CImageBase source;
  MakeImage(source, 12, 8, kColourOpaque);
  ASSERT_TRUE(SaveSource(source, "data/tex/wall.png"));
  ASSERT_TRUE(Sys_SetModifiedTime("data/tex/wall.png", 1500000000, 100000000));
  CImageD3D first;
  LoadImage(first, "data/tex/wall", -1, kNoUpload);
  ASSERT_EQ(first.m_uFormat, ImageFormat_BC1);
  int32_t nanoseconds = 0;
  EXPECT_EQ(GetFileModifiedTime("processed/tex/wall_x0.sim", &nanoseconds), 1500000000);
  EXPECT_EQ(nanoseconds, 100000000) << "the cache carries the source's time to the nanosecond";

  CTestWorkingDir::Put("data/tex/wall.png", "not a png");
  ASSERT_TRUE(Sys_SetModifiedTime("data/tex/wall.png", 1500000000, 100000000));
  CImageD3D same;
  LoadImage(same, "data/tex/wall", -1, kNoUpload);
  EXPECT_EQ(same.m_uFormat, ImageFormat_BC1) << "the same time: the cache is read";

  MakeImage(source, 12, 8, kColourTranslucent);
  ASSERT_TRUE(SaveSource(source, "data/tex/wall.png"));
  // Same second as before, with 0.9 instead of 0.1 seconds after it. A comparison in whole seconds
  // would find the times equal and return the old BC1 image.
  ASSERT_TRUE(Sys_SetModifiedTime("data/tex/wall.png", 1500000000, 900000000));
  CImageD3D changed;
  LoadImage(changed, "data/tex/wall", -1, kNoUpload);
  EXPECT_EQ(changed.m_uFormat, ImageFormat_BC3) << "the translucent source, not the old cache";
  EXPECT_EQ(GetFileModifiedTime("processed/tex/wall_x0.sim", &nanoseconds), 1500000000);
  EXPECT_EQ(nanoseconds, 900000000);
}

// The first load of a new source rewrites it; the cache carries the
// rewritten file's time, so the next start reads the cache, and the source
// under data/ keeps straight colours though the load premultiplies.
TEST(ImageLoadCache, ANewSourceIsProcessedOnceAndStaysStraight)
{
  CTestWorkingDir cwd;
  CLoadSettings settings(true, false);
  CImageBase source;
  source.Create(8, 8, ImageFormat_BGRA, 0);
  source.Fill(0x80C86432);
  std::filesystem::create_directories("data");
  // Unlike the files from SaveSource, which keep their set time through a load, this PNG is
  // rewritten by its first load.
  CTestWorkingDir::Put("data/new.png", ArtistPng(source));
  SetTime("data/new.png", 1500000000);
  const uint32_t flags = kNoUpload | ImageFlag_Premultiplied | ImageLoad_NoCompression;
  // Run 0 rewrites and processes the source. Runs 1 and 2 must log neither step, which holds only
  // if the cache was stamped after the rewrite.
  for (int run = 0; run < 3; ++run)
  {
    SCOPED_TRACE(run);
    CImageD3D image;
    testing::internal::CaptureStdout();
    LoadImage(image, "data/new", -1, flags);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOccurrences(out, "Resaving data/new.png..."), run == 0 ? 1 : 0);
    EXPECT_EQ(CountOccurrences(out, "processed: processed/new_x5.sim"), run == 0 ? 1 : 0);
    EXPECT_NE(GetFileModifiedTime("data/new.png"), 1500000000);
    EXPECT_EQ(GetFileModifiedTime("processed/new_x5.sim"), GetFileModifiedTime("data/new.png"));
    ASSERT_EQ(image.m_uFormat, ImageFormat_BGRA);
    // Premultiplied by alpha 0x80: 200 becomes 100 (0x64), 100 becomes 50 (0x32) and 50 becomes 25
    // (0x19).
    EXPECT_EQ(image.GetPixel(3, 3), 0x80643219u);

    CImageBase file;
    // Read without load flags, so the pixel shows what the file itself stores.
    ASSERT_TRUE(LoadPng(file, "data/new.png", 0));
    EXPECT_EQ(file.GetPixel(3, 3), 0x80C86432u);
  }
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
  // The failure is logged once and the success line is absent, yet the image stays usable: losing
  // the cache costs only a repeat of the work at the next load.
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
    // Two routes to the same skip: the renderer's defer switch, or the flag on this one load. They
    // differ in the result, since deferring leaves BGRA while the flag still compresses to BC1.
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
    // A quiet load reports a missing file by leaving the image empty; the same load without the
    // flag logs and throws.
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
  // The order of the blocks matters: the load just above wrote the cache, and from here on only
  // that file can supply the picture.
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
    // The cache has to bring the premultiplied state back along with the pixels; it is set here
    // because the source was opaque.
    EXPECT_TRUE(image.m_uFlags & ImageFlag_Premultiplied);
  }
}
