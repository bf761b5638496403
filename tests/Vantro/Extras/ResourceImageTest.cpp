/*
 * Checks how named images are loaded from PNG files under data/ and cached as .sim files under
 * processed/. Each test writes its sources with fixed modification times, asks a CResourceHandler
 * for an image through GetImageResource, then looks at the image's format, the cache file's time
 * and the captured log. The format tells what was loaded: opaque pictures become BC1, translucent
 * ones BC3, and pictures that skip compression stay BGRA. A second handler stands in for a fresh
 * start, because one handler keeps sharing the images it has already loaded.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../ArtistPng.h"
#include "../TestLog.h"
#include "../TestCwd.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Resource.h"

namespace
{
// No GPU in these tests: the image keeps its pixels and makes no texture.
constexpr uint32_t kCpuOnly = ImageFlag_NoTexture;

// An ASSERT in a void helper leaves only the helper, so after a failure here the calling test
// still runs on.
void SetTime(const char* path, int64_t seconds)
{
  // Exact seconds: a time derived from the clock can land one second off.
  ASSERT_TRUE(Sys_SetModifiedTime(path, seconds)) << path;
}

// A PNG at data/<name>.png with the given time, opaque or translucent.
void PutPng(const std::string& name, bool translucent, int64_t time)
{
  CImageBase image;
  image.Create(8, 8, ImageFormat_BGRA, 0);
  // The top byte is alpha: 0xFF gives the opaque picture and 0x80 the translucent one, which later
  // decides between BC1 and BC3.
  image.Fill(translucent ? 0x80FF2040 : 0xFFFF2040);
  std::string path = "data/" + name + ".png";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(SavePng(image, path.c_str(), false));
  // The time must be set last, since saving the file gives it the current time.
  SetTime(path.c_str(), time);
}

class ResourceImageTest : public testing::Test
{
protected:
  // The renderer is global, so its flag is remembered before a test can change it, and the
  // destructor puts it back. Fingerprint checks are on during each test unless the test turns them
  // off.
  ResourceImageTest() : m_bDefer(g_Renderer.m_bDeferTextureCompression) { SetFingerprintChecks(true); }
  ~ResourceImageTest() override
  {
    SetFingerprintChecks(false);
    g_Renderer.m_bDeferTextureCompression = m_bDefer;
  }
  CTestWorkingDir m_Cwd;
  bool m_bDefer;
};
} // namespace

TEST_F(ResourceImageTest, BuildsTheCacheOnceAndSharesImagesByNameAndFlags)
{
  PutPng("img/a", false, 1500000000);
  CResourceHandler handler;
  testing::internal::CaptureStdout();
  std::shared_ptr<CImageD3D> first = GetImageResource(handler, "img/a", kCpuOnly);
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "processed: processed/img/a_x0.sim"), 1);
  ASSERT_TRUE(first && first->IsCreated());
  EXPECT_EQ(first->m_uFormat, ImageFormat_BC1);
  // The cache takes the PNG's own time rather than the time of writing, and a single source needs
  // no .fp file beside it.
  EXPECT_EQ(GetFileModifiedTime("processed/img/a_x0.sim"), 1500000000);
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/img/a_x0.sim.fp"));

  EXPECT_EQ(GetImageResource(handler, "img/a", kCpuOnly), first);
  // Flags are part of the identity: the same name with mipmaps gives another image and its own
  // cache file, _x2 instead of _x0.
  std::shared_ptr<CImageD3D> mipmapped = GetImageResource(handler, "img/a", kCpuOnly | ImageFlag_Mipmapped);
  EXPECT_NE(mipmapped, first);
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/img/a_x2.sim"));

  // A current cache is read without the PNG: a broken one of the same time loads.
  CTestWorkingDir::Put("data/img/a.png", "broken");
  // Writing the broken file changed its time, so the old one is restored to keep the cache
  // matching its source. The new handler below is forced to load instead of sharing the first
  // image.
  SetTime("data/img/a.png", 1500000000);
  CResourceHandler other;
  std::shared_ptr<CImageD3D> again = GetImageResource(other, "img/a", kCpuOnly);
  ASSERT_TRUE(again->IsCreated());
  EXPECT_EQ(again->m_uFormat, ImageFormat_BC1);

  // With the checks off every cache counts as current.
  SetFingerprintChecks(false);
  // The source is now newer than the cache and still broken, so BC1 can only come from the cache.
  SetTime("data/img/a.png", 1600000000);
  CResourceHandler third;
  EXPECT_EQ(GetImageResource(third, "img/a", kCpuOnly)->m_uFormat, ImageFormat_BC1);
}

TEST_F(ResourceImageTest, TouchedPngReloadsIntoTheSameImage)
{
  PutPng("r", false, 1500000000);
  CResourceHandler handler;
  std::shared_ptr<CImageD3D> image = GetImageResource(handler, "r", kCpuOnly);
  ASSERT_EQ(image->m_uFormat, ImageFormat_BC1);
  // Changing both alpha and time makes the reload visible: the format moves from BC1 to BC3 while
  // the caller's pointer stays the same.
  PutPng("r", true, 1500000100);
  EXPECT_TRUE(handler.ReloadChanged());
  EXPECT_EQ(image->m_uFormat, ImageFormat_BC3);
  EXPECT_EQ(GetFileModifiedTime("processed/r_x0.sim"), 1500000100);
  EXPECT_EQ(GetImageResource(handler, "r", kCpuOnly), image);
}

TEST_F(ResourceImageTest, MissingSourcesFailUnlessQuietOrProcessedOnly)
{
  CResourceHandler handler;
  struct
  {
    uint32_t m_uFlags;
    int m_iState;
  } const cases[] = {
    {kCpuOnly | ImageFlag_LoadQuiet, kResourceLoaded},
    {kCpuOnly | ImageLoad_ProcessedOnly, kResourceLoaded},
    {kCpuOnly, kResourceFailed},
  };
  for (const auto& c : cases)
  {
    // A missing source gives an image object even when loading fails, so callers must look at the
    // load state or IsCreated. Quiet and processed-only requests count as loaded, though nothing
    // was created.
    std::shared_ptr<CImageD3D> image = GetImageResource(handler, "none", c.m_uFlags);
    auto* resource = static_cast<CImageRef*>(image.get());
    EXPECT_EQ(resource->GetLoadState(), c.m_iState);
    EXPECT_FALSE(image->IsCreated());
  }
}

TEST_F(ResourceImageTest, DeferredLoadsSkipTheCacheEveryTime)
{
  // The fixture's destructor restores this flag, so the test needs no cleanup of its own.
  g_Renderer.m_bDeferTextureCompression = true;
  PutPng("d", false, 1500000000);
  CResourceHandler handler;
  testing::internal::CaptureStdout();
  std::shared_ptr<CImageD3D> image = GetImageResource(handler, "d", kCpuOnly);
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "Skipping: processed/d_x0.sim"), 1);
  EXPECT_EQ(image->m_uFormat, ImageFormat_BGRA);
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/d_x0.sim"));
}

TEST_F(ResourceImageTest, FailedCacheWriteIsNeverStampedCurrent)
{
  PutPng("w", false, 1500000000);
  PutPng("w2", false, 1500000000);
  // Two sources: the fingerprint would be a ".fp" of its own.
  CResourceDeps deps;
  deps.Add("data/w.png");
  deps.Add("data/w2.png");
  // A plain file named processed keeps a folder of that name from being made, which makes the
  // cache write fail.
  CTestWorkingDir::Put("processed", "in the way");
  CResourceHandler handler;
  testing::internal::CaptureStdout();
  std::shared_ptr<CImageD3D> image = GetImageResource(handler, "w", kCpuOnly, &deps);
  EXPECT_EQ(CountOccurrences(testing::internal::GetCapturedStdout(), "Failed to save 'processed/w_x0.sim'"), 1);
  // The failed write costs only the cache: the image in memory is still compressed and usable.
  EXPECT_EQ(static_cast<CImageRef*>(image.get())->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(image->m_uFormat, ImageFormat_BC1);
  std::filesystem::remove("processed");
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/w_x0.sim.fp"));

  // Once the folder can be made, the next load writes and stamps it.
  CResourceHandler other;
  // The same two dependencies now leave both the cache and its .fp file.
  GetImageResource(other, "w", kCpuOnly, &deps);
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/w_x0.sim"));
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/w_x0.sim.fp"));
}

// The first load of a new source rewrites it: the cache and the reload watch
// take the rewritten file's time, so neither a new handler nor a reload
// check builds it again.
TEST_F(ResourceImageTest, ANewSourceIsProcessedOnce)
{
  g_Renderer.m_bDeferTextureCompression = false;
  CImageBase picture;
  picture.Create(8, 8, ImageFormat_BGRA, 0);
  picture.Fill(0xFFFF2040);
  CTestWorkingDir::Put("data/fresh.png", ArtistPng(picture));
  SetTime("data/fresh.png", 1500000000);

  CResourceHandler handler;
  testing::internal::CaptureStdout();
  std::shared_ptr<CImageD3D> image = GetImageResource(handler, "fresh", kCpuOnly);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "Resaving data/fresh.png..."), 1);
  EXPECT_EQ(CountOccurrences(out, "processed: processed/fresh_x0.sim"), 1);
  // Resaving moved the source off the time set above, and the cache must carry the new time. With
  // the old one it would look out of date at the next check.
  EXPECT_NE(GetFileModifiedTime("data/fresh.png"), 1500000000);
  EXPECT_EQ(GetFileModifiedTime("processed/fresh_x0.sim"), GetFileModifiedTime("data/fresh.png"));

  testing::internal::CaptureStdout();
  // Only the second capture is searched for "processed:", so the build from the first load cannot
  // hide a repeated one.
  EXPECT_FALSE(handler.ReloadChanged());
  CResourceHandler next;
  std::shared_ptr<CImageD3D> again = GetImageResource(next, "fresh", kCpuOnly);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "processed:"), 0) << out;
  ASSERT_TRUE(again->IsCreated());
  EXPECT_EQ(again->m_uFormat, ImageFormat_BC1);
}
