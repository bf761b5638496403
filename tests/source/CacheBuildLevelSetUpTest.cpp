// A level's set-up in a cache build on several threads: its objects'
// pictures are built side by side, and the level is the same as on one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/BallTestFixture.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/BackgroundWrites.h"
#include "Vantro/ImageIO.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// data/<name>.png: an opaque block with a transparent border, so the
// packer's first pass has an outline to find.
void PutArt(const std::string& name, Color32 colour)
{
  CImageD3D image;
  MakePicture(image, 48, 32, {{6, 4, 40, 28, colour}});
  std::filesystem::create_directories(std::filesystem::path("data/" + name).parent_path());
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}

std::string Gfx(int32_t id, const char* image)
{
  return "{\"type\":\"gfx\",\"id\":" + std::to_string(id) + ",\"pos\":\"0,0\",\"size\":\"96,64\",\"gfx\":{\"image\":\"" +
         image + "\",\"area\":\"-48,-32,96,64\"}}";
}

class CacheBuildLevelSetUp : public BallTestBase
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bDeferTextureCompression = false;
    BallTestBase::SetUp();
    g_GameServices.m_pResourceHandler = &m_Handler;
    m_System.m_bBatch = 1;
    m_sTool = GetTexturePackerPath();
  }
  void TearDown() override
  {
    SetBuildThreads(1);
    SetTexturePackerPath(m_sTool.c_str());
    g_Renderer.m_bTexturePacker = false;
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    BallTestBase::TearDown();
  }

  CTestWorkingDir m_Cwd;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
  std::string m_sTool;
};
} // namespace

// Two art objects of two pictures: both pictures' first passes are in the
// packing tool at the same time, and each object gets its packed picture.
TEST_F(CacheBuildLevelSetUp, SeveralThreadsPackTheObjectsPicturesAtOnce)
{
  ASSERT_NO_FATAL_FAILURE(PutArt("levels/twoart/art/sky", 0xFF3060C0u));
  ASSERT_NO_FATAL_FAILURE(PutArt("levels/twoart/art/hill", 0xFF40A040u));
  SetTexturePackerPath(WriteMeetingPacker(m_Cwd.Path("meet"), m_sTool, 2).c_str());
  g_Renderer.m_bTexturePacker = true;
  SetBuildThreads(3);
  ASSERT_NO_FATAL_FAILURE(
    LoadObjects("twoart", Gfx(10, "levels/twoart/art/sky") + "," + Gfx(11, "levels/twoart/art/hill")));
  EXPECT_EQ(CTestWorkingDir::Get(m_Cwd.Path("meet/met.txt")), "met\nmet\n") << LogTail();
  for (int32_t id : {10, 11})
  {
    const auto* art = dynamic_cast<const CObject_Gfx*>(m_Level.FindById(id, true));
    ASSERT_NE(art, nullptr) << id;
    ASSERT_TRUE(art->m_Gfx.m_spImage) << id;
    EXPECT_EQ(art->m_Gfx.m_spImage->m_Image.m_iWidth, 48) << id;
  }
  // The pictures' files are written beside the load; a wait gives them.
  WaitForBackgroundWrites();
  for (const char* file : {"processed/levels/twoart/art/sky_x2.tsi", "processed/levels/twoart/art/hill_x2.tsi"})
    EXPECT_TRUE(CTestWorkingDir::Exists(file)) << file;
}
