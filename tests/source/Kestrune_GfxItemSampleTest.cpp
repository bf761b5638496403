// The sample levels' painted art: the pictures our tool draws load as the
// levels' art items, the lit rock bakes its lightmap, and the meadow draws.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "GameStateTestUtil.h"
#include "Image_Tiled.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Process.h"

TEST(GfxItemSample, TheSampleLevelsArtLoadsAndTheMeadowDraws)
{
  ASSERT_TRUE(TestRendererUp());
  ResetServicesForTest();
  InitObjectDefs(false);
  CTestWorkingDir dir;
  const std::string tool = std::string(VANTRO_TOOLS_DIR) + "/make_art_items";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "make_art_items is not built beside the tests";
  std::filesystem::create_directories(dir.Path("data"));
  std::filesystem::copy(std::filesystem::path(VANTRO_SOURCE_DIR) / "data/levels", dir.Path("data/levels"),
                        std::filesystem::copy_options::recursive);
  ASSERT_EQ(Sys_SpawnProcess({tool, dir.Path()}, true, true), 0);
  // The hillside also draws the haze of its border with the start screen.
  ASSERT_EQ(Sys_SpawnProcess({std::string(VANTRO_TOOLS_DIR) + "/make_start_art", dir.Path()}, true, true), 0);

  int lightmaps = 0;
  for (const char* name : {"meadow_west", "meadow_east", "hillside"})
  {
    SCOPED_TRACE(name);
    std::shared_ptr<CLevel> level = GetLevelResource(nullptr, name);
    ASSERT_EQ(level->GetLoadState(), kResourceLoaded);
    int art = 0;
    for (const std::shared_ptr<CObject>& object : level->m_lObjects)
    {
      const auto* gfx = dynamic_cast<const CObject_Gfx*>(object.get());
      if (!gfx)
        continue;
      ++art;
      ASSERT_NE(gfx->m_Gfx.m_spImage, nullptr) << gfx->m_Gfx.m_sImage;
      EXPECT_FALSE(gfx->m_Gfx.m_spImage->m_Image.IsEmpty()) << gfx->m_Gfx.m_sImage;
      if (gfx->m_Gfx.m_spLightmap)
      {
        ++lightmaps;
        EXPECT_FALSE(gfx->m_Gfx.m_spLightmap->m_Image.IsEmpty());
      }
    }
    EXPECT_GE(art, 7);
    if (std::string(name) != "meadow_west")
      continue;
    CImageD3D picture;
    ASSERT_TRUE(level->RenderToImage(CIntRect{-1500, -500, 1500, 500}, 960, 320, picture, 0xFFDFu | kDrawMaskNoTilt, 0, false));
    // A look at the meadow for whoever asks for it.
    if (const char* out = std::getenv("KESTRUNE_ART_PREVIEW"))
    {
      CByteArray png;
      if (EncodePng(picture, png, false))
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(png.Data()), png.Size());
    }
    // Sky above, soil below: the level is painted, not empty.
    const Color32 sky = picture.GetPixel(480, 10), soil = picture.GetPixel(480, 300);
    EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF) << std::hex << sky << ": blue over red in the sky";
    EXPECT_GT((soil >> 16) & 0xFF, soil & 0xFF) << std::hex << soil << ": red over blue in the soil";
  }
  EXPECT_EQ(lightmaps, 1) << "one rock is lit";
}

// The table's key fragment is an invisible pickup: the level shows it by
// its painted shard, drawn in play (editor off) from the moment the ember
// gate opens and hops the fragment in until the fragment is taken.
TEST(GfxItemSample, TheTablesKeyFragmentIsDrawnInPlayUntilItIsTaken)
{
  ASSERT_TRUE(TestRendererUp());
  ResetServicesForTest();
  InitObjectDefs(false);
  ASSERT_FALSE(g_GameServices.m_bEditorEnabled);
  CTestWorkingDir dir;
  const std::string tool = std::string(VANTRO_TOOLS_DIR) + "/make_specials_art";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "make_specials_art is not built beside the tests";
  std::filesystem::create_directories(dir.Path("data"));
  std::filesystem::copy(std::filesystem::path(VANTRO_SOURCE_DIR) / "data/levels", dir.Path("data/levels"),
                        std::filesystem::copy_options::recursive);
  ASSERT_EQ(Sys_SpawnProcess({tool, dir.Path()}, true, true), 0);

  std::shared_ptr<CLevel> level = GetLevelResource(nullptr, "bumbleglen_table");
  ASSERT_EQ(level->GetLoadState(), kResourceLoaded);
  CObject* fragment = level->FindById(603, true);
  ASSERT_NE(fragment, nullptr);
  ASSERT_EQ(fragment->m_iKind, 42) << "the key fragment";
  // The gold of the shard in a small view around the fragment.
  auto goldPixels = [&] {
    CImageD3D picture;
    const CIntRect around{fragment->m_iX - 48, fragment->m_iY - 48, fragment->m_iX + 48, fragment->m_iY + 48};
    EXPECT_TRUE(level->RenderToImage(around, 96, 96, picture, 0xFFDFu | kDrawMaskNoTilt, 0, false));
    int gold = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x)
      {
        const Color32 c = picture.GetPixel(x, y);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        gold += r > 190 && g > 130 && b < 110 && r > b + 100;
      }
    return gold;
  };
  // The fragment and its shard come when the ember gate opens.
  EXPECT_LT(goldPixels(), 20) << "the shard is drawn before the gate opens";
  CObject* gate = level->FindById(32, true);
  ASSERT_NE(gate, nullptr);
  gate->FireOutput("onfull", 0, 0, gate);
  level->m_Impulses.Dispatch();
  EXPECT_GT(goldPixels(), 100) << "the shard is drawn where the fragment is";

  // Taking the fragment hides its shard.
  fragment->FireOutput("onpickup", 0, 0, fragment);
  level->m_Impulses.Dispatch();
  EXPECT_LT(goldPixels(), 20) << "the shard is gone once the fragment is taken";
}
