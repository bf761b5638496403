/*
 * Checks how an animation resource chooses between its source package and the processed file,
 * going by their modified times. A test puts files into a temporary working directory, sets their
 * times and then asks for "anim/hero" through a resource handler. The action names tell where the
 * result came from: "from_anm" is the marked processed file, "idle" and "walk_left" are the
 * imported package. Files and times must be in place before the request, since the tests check the
 * state right after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../TestLog.h"
#include "../TestCwd.h"
#include "PackedImage/PolygonPackedTestUtil.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Resource.h"
#include "tools/lib/AnimePackageWriter.h"

namespace
{
constexpr const char* kPackage = "data/anim/hero.anime";
constexpr const char* kProcessed = "processed/anim/hero.anm";
// The tests place the processed file relative to this time: equal counts as current, 1 or 100 less
// as stale.
constexpr int64_t kPackageTime = 1500000000;

// A processed file that no import makes: one action named "from_anm", no
// layers (so no images to load).
void PutMarkedAnm(int64_t time)
{
  CAnimObject2D object;
  object.m_lBones.resize(1);
  object.m_lBones[0].m_sName = "root";
  object.m_lActions.resize(1);
  object.m_lActions[0].m_sName = "from_anm";
  std::filesystem::create_directories("processed/anim");
  // A failed ASSERT ends this helper only; the calling test goes on.
  ASSERT_TRUE(object.SaveAnm(kProcessed));
  // Has to follow the save, because writing the file gives it the current time.
  ASSERT_TRUE(Sys_SetModifiedTime(kProcessed, time));
}

class ResourceAnimObjectTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    // These switches are global and outlast a test, so they are set again before each one.
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
  }
  // Not part of SetUp, because some tests need a broken package or none.
  void PutSamples()
  {
    ASSERT_TRUE(WriteAnimeSamples("data"));
    ASSERT_TRUE(Sys_SetModifiedTime(kPackage, kPackageTime));
  }
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
};
} // namespace

TEST_F(ResourceAnimObjectTest, CurrentAnmIsReadWithoutImporting)
{
  PutSamples();
  PutMarkedAnm(kPackageTime);
  CResourceHandler handler;
  LogTailClear();
  std::shared_ptr<CAnimObject2D> anim = GetAnimObjectResource(handler, "anim/hero", 0);
  ASSERT_TRUE(anim);
  EXPECT_EQ(std::static_pointer_cast<CAnimObject2DRef>(anim)->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(anim->GetActionNames(), (std::vector<std::string>{"from_anm"}));
  // m_sName holds the file the data was read from: the processed file here, the package after an
  // import.
  EXPECT_EQ(anim->m_sName, kProcessed);
  EXPECT_EQ(CountOccurrences(LogTail(), "processed: "), 0);
  // One resource per name and flags.
  EXPECT_EQ(GetAnimObjectResource(handler, "anim/hero", 0), anim);
  EXPECT_EQ(handler.GetResourceCount(kResourceTypeAnimObject), 1);
}

TEST_F(ResourceAnimObjectTest, StaleAnmIsImportedAndSaved)
{
  PutSamples();
  PutMarkedAnm(kPackageTime - 100);
  CResourceHandler handler;
  LogTailClear();
  std::shared_ptr<CAnimObject2D> anim = GetAnimObjectResource(handler, "anim/hero", 0);
  ASSERT_EQ(std::static_pointer_cast<CAnimObject2DRef>(anim)->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(anim->GetActionNames(), (std::vector<std::string>{"idle", "walk_left"}));
  EXPECT_EQ(anim->m_sName, kPackage);
  EXPECT_EQ(CountOccurrences(LogTail(), "processed: processed/anim/hero.anm"), 1);
  // The saved file carries the package's time and holds the import.
  EXPECT_EQ(GetFileModifiedTime(kProcessed), kPackageTime);
  CAnimObject2D saved;
  ASSERT_TRUE(saved.LoadAnm(kProcessed));
  EXPECT_EQ(saved.GetActionNames(), anim->GetActionNames());
  EXPECT_EQ(saved.m_lLayers.size(), anim->m_lLayers.size());
}

TEST_F(ResourceAnimObjectTest, FailedImportFailsTheResource)
{
  struct
  {
    const char* m_pszCase;
    const char* m_pszPackage; // null: none
    bool m_bAnm;
  } const cases[] = {
    {"no package", nullptr, false},
    {"broken package beside a stale anm", "not a zip", true},
  };
  for (const auto& c : cases)
  {
    // A directory for each case, inside the fixture's, so that files of one case are not found by
    // the next.
    CTestWorkingDir cwd;
    if (c.m_pszPackage)
    {
      CTestWorkingDir::Put(kPackage, c.m_pszPackage);
      ASSERT_TRUE(Sys_SetModifiedTime(kPackage, kPackageTime));
    }
    if (c.m_bAnm)
      PutMarkedAnm(kPackageTime - 1);
    CResourceHandler handler;
    std::shared_ptr<CAnimObject2D> anim = GetAnimObjectResource(handler, "anim/hero", 0);
    // A stale processed file is no fallback when the import fails.
    EXPECT_EQ(std::static_pointer_cast<CAnimObject2DRef>(anim)->GetLoadState(), kResourceFailed) << c.m_pszCase;
    // A missing file has time 0. In the second case the old time shows that the failed import did
    // not overwrite the file.
    EXPECT_EQ(GetFileModifiedTime(kProcessed), c.m_bAnm ? kPackageTime - 1 : 0) << c.m_pszCase;
  }
}

TEST_F(ResourceAnimObjectTest, ProcessedOnlyNeverImports)
{
  CTestWorkingDir::Put(kPackage, "not a zip");
  ASSERT_TRUE(Sys_SetModifiedTime(kPackage, kPackageTime));
  CResourceHandler handler;
  // An import of this package would fail, so a loaded state with no actions shows that none was
  // tried. The absent processed file is no failure under this flag.
  std::shared_ptr<CAnimObject2D> anim = GetAnimObjectResource(handler, "anim/hero", ImageLoad_ProcessedOnly);
  EXPECT_EQ(std::static_pointer_cast<CAnimObject2DRef>(anim)->GetLoadState(), kResourceLoaded);
  EXPECT_TRUE(anim->m_lActions.empty());
}

TEST_F(ResourceAnimObjectTest, TouchedPackageReloadsIntoTheSameObject)
{
  PutSamples();
  PutMarkedAnm(kPackageTime);
  CResourceHandler handler;
  std::shared_ptr<CAnimObject2D> anim = GetAnimObjectResource(handler, "anim/hero", 0);
  ASSERT_EQ(anim->GetActionNames(), (std::vector<std::string>{"from_anm"}));
  // Now the package is newer than the processed file and than the time noted at the first load.
  // The reload fills the object that anim already points to.
  ASSERT_TRUE(Sys_SetModifiedTime(kPackage, kPackageTime + 10));
  EXPECT_TRUE(handler.ReloadChanged());
  EXPECT_EQ(anim->GetActionNames(), (std::vector<std::string>{"idle", "walk_left"}));
  EXPECT_EQ(GetFileModifiedTime(kProcessed), kPackageTime + 10);
}
