// The packed-image resource: a PNG cut into tiles once, kept as processed
// tiles beside their fingerprint, used while current, rebuilt when stale or
// damaged, and never stamped current after a save that failed.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_ResourceWrappers.h"
#include "Vantro/Resource.h"

namespace
{
constexpr uint32_t kExactFlags = 0x2000000; // no block compression
constexpr const char* kProcessed = "processed/tex_x4.tsi";
constexpr int64_t kSourceTime = 1500000000;

class ImagePackedRes : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    g_Renderer.m_bTexturePacker = false;
    SetFingerprintChecks(true);
    // Two tiles, the second one narrow.
    CImageBase picture;
    MakePicture(picture, 2100, 24, {{0, 0, 2100, 24, 0xFF336699u}});
    ASSERT_TRUE(SavePicture(picture, "data/tex.png"));
    SetFileTime("data/tex.png", kSourceTime);
  }

  // A fresh resource of that name and flags loaded; the log of the load in out.
  std::shared_ptr<CImagePackedRes> LoadRes(const std::string& name, uint32_t flags, std::string& out, bool& loaded,
                                           const char* extraDependency = nullptr)
  {
    auto resource = std::make_shared<CImagePackedRes>();
    resource->m_sName = name;
    resource->m_uLoadFlags = flags;
    if (extraDependency)
      resource->m_Deps.Add(extraDependency);
    testing::internal::CaptureStdout();
    loaded = resource->Load();
    out = testing::internal::GetCapturedStdout();
    return resource;
  }

  // Whether the processed tiles count as current for the PNG (and the extra file).
  static bool Current(const char* extraDependency = nullptr)
  {
    // In the resource's order: the extra file was listed before the load.
    CResourceDeps deps;
    if (extraDependency)
      deps.Add(extraDependency);
    deps.Add("data/tex.png");
    return deps.CheckFingerprint(kProcessed);
  }

  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
};
} // namespace

TEST_F(ImagePackedRes, TheFirstLoadPacksSavesAndStampsAndLaterLoadsReadTheTiles)
{
  std::string out;
  bool loaded = false;
  std::shared_ptr<CImagePackedRes> first = LoadRes("tex", kExactFlags, out, loaded);
  ASSERT_TRUE(loaded) << out;
  EXPECT_NE(out.find("Packing: data/tex (2100x24, 2 tiles)"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("processed: ") + kProcessed), std::string::npos) << out;
  EXPECT_EQ(first->m_Image.m_uTileMask, 0b11u);
  EXPECT_TRUE(first->m_Image.m_lTiles[1].m_spTexture != nullptr) << "uploaded";
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/tex_x4_00.tsi"));
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/tex_x4_01.tsi"));
  EXPECT_EQ(GetFileModifiedTime(kProcessed), kSourceTime) << "one source: the header carries its time";
  EXPECT_TRUE(Current());
  ASSERT_EQ(first->m_Deps.m_lEntries.size(), 1u);
  EXPECT_EQ(first->m_Deps.m_lEntries[0].m_sPath, "data/tex.png");

  std::shared_ptr<CImagePackedRes> second = LoadRes("tex", kExactFlags, out, loaded);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(out.find("Packing"), std::string::npos) << "read from the processed tiles: " << out;
  EXPECT_EQ(out.find("processed:"), std::string::npos);
  EXPECT_EQ(second->m_Image.m_iWidth, 2100);
  EXPECT_EQ(second->m_Image.m_uTileMask, 0b11u);
  EXPECT_TRUE(second->m_Image.m_lTiles[0].m_spTexture != nullptr);

  // Without writing processed files the tiles load all the same.
  std::shared_ptr<CImagePackedRes> unsaved = LoadRes("tex", kExactFlags | 0x20000000, out, loaded);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(unsaved->m_Image.m_uTileMask, 0b11u);
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/tex_x24.tsi")) << "0x20000000 is not part of the key: no new files";
}

TEST_F(ImagePackedRes, StaleOrDamagedTilesAreRefusedAndRebuilt)
{
  std::string out;
  bool loaded = false;
  LoadRes("tex", kExactFlags, out, loaded);
  ASSERT_TRUE(loaded);

  // A newer picture: rebuilt and stamped again.
  SetFileTime("data/tex.png", kSourceTime + 60);
  EXPECT_FALSE(Current());
  LoadRes("tex", kExactFlags, out, loaded);
  EXPECT_TRUE(loaded);
  EXPECT_NE(out.find("Packing: data/tex"), std::string::npos) << out;
  EXPECT_TRUE(Current());

  // A tile cut short while the stamp says current: refused, reported, rebuilt.
  const std::string chunk = CTestWorkingDir::Get("processed/tex_x4_01.tsi");
  CTestWorkingDir::Put("processed/tex_x4_01.tsi", chunk.substr(0, chunk.size() - 7));
  SetFileTime(kProcessed, kSourceTime + 60);
  ASSERT_TRUE(Current());
  std::shared_ptr<CImagePackedRes> rebuilt = LoadRes("tex", kExactFlags, out, loaded);
  EXPECT_TRUE(loaded);
  EXPECT_NE(out.find(std::string("Refused tiled image ") + kProcessed), std::string::npos) << out;
  EXPECT_NE(out.find("Packing: data/tex"), std::string::npos) << out;
  EXPECT_EQ(rebuilt->m_Image.m_uTileMask, 0b11u);
  EXPECT_EQ(CTestWorkingDir::Get("processed/tex_x4_01.tsi"), chunk) << "written whole again";
}

TEST_F(ImagePackedRes, AFailedSaveLeavesNoCurrentFingerprint)
{
  // Two sources, so the stamp is a ".fp" of their times.
  CTestWorkingDir::Put("data/extra.txt", "x");
  SetFileTime("data/extra.txt", kSourceTime);
  std::string out;
  bool loaded = false;
  LoadRes("tex", kExactFlags, out, loaded, "data/extra.txt");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(CTestWorkingDir::Exists(std::string(kProcessed) + ".fp"));
  ASSERT_TRUE(Current("data/extra.txt"));

  // The second tile cannot be read nor written: the rebuild's save fails
  // after the header and the first tile.
  std::filesystem::remove("processed/tex_x4_01.tsi");
  std::filesystem::create_directories("processed/tex_x4_01.tsi");
  std::shared_ptr<CImagePackedRes> res = LoadRes("tex", kExactFlags, out, loaded, "data/extra.txt");
  EXPECT_TRUE(loaded) << "a failed save does not fail the load";
  EXPECT_EQ(res->m_Image.m_uTileMask, 0b11u);
  EXPECT_NE(out.find(std::string("Failed to save '") + kProcessed + "'"), std::string::npos) << out;
  EXPECT_FALSE(Current("data/extra.txt")) << "the broken copy must not count as current";
  EXPECT_FALSE(CTestWorkingDir::Exists(std::string(kProcessed) + ".fp"));
  EXPECT_FALSE(CTestWorkingDir::Exists(kProcessed));

  // One source: the header's time is the stamp, and a header that could not
  // be written (a folder in its place) never gets it.
  std::filesystem::remove_all("processed");
  std::filesystem::create_directories(kProcessed);
  LoadRes("tex", kExactFlags, out, loaded);
  EXPECT_TRUE(loaded);
  EXPECT_NE(out.find("Failed to save"), std::string::npos) << out;
  EXPECT_FALSE(Current());
}

TEST_F(ImagePackedRes, MissingSourcesAndNamesThatDoNotFit)
{
  struct CCase
  {
    const char* m_pWhat;
    std::string m_sName;
    uint32_t m_uFlags;
    bool m_bLoaded;
    const char* m_pReport; // null: nothing to find
  } const cases[] = {
      {"no picture", "none", kExactFlags, false, nullptr},
      {"no picture, quiet", "none", kExactFlags | 0x40000000, true, nullptr},
      {"processed files only, none there", "tex", kExactFlags | 0x1000000, true, nullptr},
      {"a name too long for the paths", std::string(245, 'n'), kExactFlags, false, "too long"},
  };
  for (const CCase& c : cases)
  {
    std::string out;
    bool loaded = false;
    std::shared_ptr<CImagePackedRes> res = LoadRes(c.m_sName, c.m_uFlags, out, loaded);
    EXPECT_EQ(loaded, c.m_bLoaded) << c.m_pWhat << ": " << out;
    EXPECT_TRUE(res->m_Image.IsEmpty()) << c.m_pWhat;
    EXPECT_TRUE(res->m_Image.m_lTiles.empty()) << c.m_pWhat;
    if (c.m_pReport)
    {
      EXPECT_NE(out.find(c.m_pReport), std::string::npos) << c.m_pWhat << ": " << out;
    }
  }
  EXPECT_FALSE(CTestWorkingDir::Exists(kProcessed)) << "the processed-only load packs nothing";
}
