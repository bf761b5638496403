// The critters' content as make_anime draws it and the game reads it: the
// slug, the riding slug, the nest and the finch packages with the actions
// the code and the sample levels name, and the slug's flat pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../../Vantro/TestTemp.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// Both the animation and the picture lookups pass this same value, so every resource in these
// tests is asked for in one way.
constexpr uint32_t kCritterFlags = 0x10200;

// Each test draws its own content: SetUp runs make_anime into the data directory of m_Cwd, and the
// loads then go through m_Handler, which belongs to the fixture and goes away with it.
class SampleCrittersTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    // The three switches are saved before any is changed and before the asserts on the tool,
    // because gtest still runs TearDown after SetUp stops early.
    m_bChecks = AreFingerprintChecksOn();
    m_bPacker = g_Renderer.m_bTexturePacker;
    m_bDefer = g_Renderer.m_bDeferTextureCompression;
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    const std::string tool = std::string(VANTRO_TOOLS_DIR) + "/make_anime";
    ASSERT_TRUE(std::filesystem::exists(tool)) << "make_anime is not built in " << VANTRO_TOOLS_DIR;
    std::filesystem::create_directories(m_Cwd.Path("data"));
    // The tool's argument is the output directory. An exit code other than 0 ends SetUp, and the
    // test body is then not run.
    ASSERT_EQ(Sys_SpawnProcess({tool, m_Cwd.Path("data")}, true, true), 0);
    g_GameServices.m_pResourceHandler = &m_Handler;
    // Cleared last, so that the log tail printed by a failed load does not start with lines from
    // the set-up.
    LogTailClear();
  }
  void TearDown() override
  {
    // The handler is a member of the fixture, so a global pointer left to it would dangle. A
    // handler that something else has put there stays.
    if (g_GameServices.m_pResourceHandler == &m_Handler)
      g_GameServices.m_pResourceHandler = nullptr;
    SetFingerprintChecks(m_bChecks);
    g_Renderer.m_bTexturePacker = m_bPacker;
    g_Renderer.m_bDeferTextureCompression = m_bDefer;
  }

  // Null stands for both failures, no object at all and an object whose state is not
  // kResourceLoaded, so callers need a single check.
  std::shared_ptr<CAnimObject2D> Load(const std::string& name)
  {
    std::shared_ptr<CAnimObject2D> anim = GetAnimObjectResource(m_Handler, name.c_str(), kCritterFlags);
    if (anim && std::static_pointer_cast<CAnimObject2DRef>(anim)->GetLoadState() != kResourceLoaded)
      return nullptr;
    return anim;
  }

  CTestWorkingDir m_Cwd;
  CKestrune_ResourceHandler m_Handler;
  bool m_bChecks = false, m_bPacker = false, m_bDefer = false;
};
} // namespace

// Each package holds the actions its object plays, each moving, and every
// layer has a picture of its own. The nest plays its bump as action 1.
TEST_F(SampleCrittersTest, EveryCritterPackageHoldsTheActionsItsObjectPlays)
{
  struct
  {
    const char* m_pszPackage;
    std::vector<const char*> m_lActions;
    // A lower bound, so a package may gain layers without a change here.
    size_t m_iMinLayers;
  } const rows[] = {
      {"critters/slug/slug", {"idle", "scream"}, 3},
      {"critters/slug/slug_onball", {"idle", "detonation"}, 3},
      {"objects/slug_spawner_anim", {"hold_idle", "bump"}, 3},
      {"critters/finch/finch",
       {"hold_idle", "idle_preen", "idle_look", "bump_left", "bump_right", "bump_left_to_exit", "bump_right_to_exit",
        "hold_exit"},
       4},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pszPackage);
    const std::shared_ptr<CAnimObject2D> anim = Load(row.m_pszPackage);
    ASSERT_TRUE(anim) << LogTail();
    for (const char* name : row.m_lActions)
    {
      const int32_t action = anim->FindAction(name, true);
      // This has to stop the test: a negative index cast to size_t below would become a huge one
      // and read far outside m_lActions.
      ASSERT_GE(action, 0) << name;
      EXPECT_GT(anim->m_lActions[static_cast<size_t>(action)].m_iLength, 0) << name;
    }
    EXPECT_GE(anim->m_lLayers.size(), row.m_iMinLayers);
    for (const CAnimLayer& layer : anim->m_lLayers)
      EXPECT_TRUE(layer.m_spImage) << layer.m_sName;
  }
  // Finding the name is not enough here, as the position counts too: indices start at 0, so bump
  // must be the second action. The loop has already asserted that this package loads, hence no
  // null check.
  EXPECT_EQ(Load("objects/slug_spawner_anim")->FindAction("bump", true), 1);
}

TEST_F(SampleCrittersTest, TheSlugsFlatPicturesLoad)
{
  for (const char* name : {"critters/slug", "critters/slug_onball", "objects/slug_flying", "items/traitor_spirit"})
  {
    const std::shared_ptr<CImageD3D> image = GetImageResource(m_Handler, name, kCritterFlags);
    ASSERT_TRUE(image) << name;
    // A returned image can still be in another load state, so a non-null pointer alone does not
    // prove the picture was read.
    EXPECT_EQ(std::static_pointer_cast<CImageRef>(image)->GetLoadState(), kResourceLoaded) << name;
    EXPECT_GT(image->m_iWidth, 0) << name;
    EXPECT_GT(image->m_iHeight, 0) << name;
  }
}

// The sample levels' creatures name only actions their package holds, and
// each level has a nest, its slugs and two creatures.
TEST_F(SampleCrittersTest, TheSampleLevelsCreaturesNameActionsTheirPackageHolds)
{
  for (const char* level : {"bumbleglen_table", "hillside"})
  {
    SCOPED_TRACE(level);
    // The levels come from the source tree, while the packages they name are the ones just drawn
    // into the test's data directory.
    const std::string text =
        CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/levels/" + level + "/level.json");
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    int nests = 0, slugs = 0, creatures = 0;
    for (const rapidjson::Value& object : document["objects"].GetArray())
    {
      const std::string type = object["type"].GetString();
      // The comparison adds 0 or 1, so objects of other types leave the count alone.
      nests += type == "critter_slug_spawner";
      slugs += type == "critter_slug";
      if (type != "critter_environment")
        continue;
      ++creatures;
      ASSERT_TRUE(object.HasMember("anim_object"));
      const std::shared_ptr<CAnimObject2D> anim = Load(object["anim_object"].GetString());
      ASSERT_TRUE(anim) << object["anim_object"].GetString();
      for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member)
      {
        const std::string key = member->name.GetString();
        // rfind from position 0 can match only at the start, so it is a prefix test: "anim_idle"
        // gives 0 and is checked, "my_anim_idle" gives npos and is skipped. "anim_object" has the
        // prefix too but names the package, not an action.
        if (key.rfind("anim_", 0) != 0 || key == "anim_object" || !member->value.IsString())
          continue;
        EXPECT_GE(anim->FindAction(member->value.GetString(), true), 0) << key << " = " << member->value.GetString();
      }
    }
    EXPECT_EQ(nests, 1);
    EXPECT_GE(slugs, 1);
    EXPECT_EQ(creatures, 2);
  }
}
