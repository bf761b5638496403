// Extruded art on fixture levels loaded through the real loader: the baked
// heights at the mesh's vertices (height maps, the art's own distance field,
// an extrude map, the level's edge bands), the mesh's hash, its ".tvt" cache
// and when it is rebuilt, and the cache reader's refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGfxCounter.h"
#include "Objects/Kestrune_ObjectGfxExtrude.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr Color32 kRed = 0xFFFF0000u;
// Opaque black, the background RedColumns draws on. It shares no colour bits with kRed, so
// untouched pixels are not counted as art.
constexpr Color32 kClear = 0xFF000000u;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Writes straight into the kept pixels, four bytes a texel, with no range check: x and y must lie
// inside the image, which must have been created with ImageFlag_KeepPixels. With a texture width
// of 8, texel (3, 2) starts at byte (2 * 8 + 3) * 4 = 76.
void PutTexel(CImageBase& image, int x, int y, Color32 colour)
{
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.m_iTextureWidth) + static_cast<size_t>(x)) * 4;
  std::memcpy(image.m_Pixels.Data() + at, &colour, 4);
}

// data/<name>.png: red where inside(x, y), transparent elsewhere.
void PutShape(const std::string& name, int width, int height, const std::function<bool(int, int)>& inside)
{
  CImageD3D image;
  image.Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  // Clears the whole image first, because the loop below writes just the texels inside the shape.
  image.Fill(0);
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      if (inside(x, y))
        PutTexel(image, x, y, kRed);
    }
  }
  // Names such as "art/square" carry a folder, which must exist before the picture can be saved.
  std::filesystem::create_directories(std::filesystem::path("data/" + name).parent_path());
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}

void PutFilled(const std::string& name, int width, int height, Color32 colour)
{
  // PutShape paints red and creates the folder on the way. For another colour the red file is then
  // overwritten by one filled with that colour.
  PutShape(name, width, height, [](int, int) { return true; });
  if (colour != kRed)
  {
    CImageD3D image;
    image.Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
    image.Fill(colour);
    ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
  }
}

// A camera bound making the level's bounds (left, top, width, height); a
// box's size is its half size.
std::string Bounds(int left, int top, int width, int height)
{
  // Turns a corner and a full size into the centre and half size a box is stored with. Bounds(0,
  // 0, 2048, 1024) becomes pos 1024,512 and size 1024,512. The divisions are whole-number ones, so
  // even sizes keep the bounds exact.
  return "{\"type\":\"camera_bound\",\"id\":2,\"pos\":\"" + std::to_string(left + width / 2) + "," +
         std::to_string(top + height / 2) + "\",\"size\":\"" + std::to_string(width / 2) + "," + std::to_string(height / 2) +
         "\"}";
}

// One extruded art object at the origin, its picture spread over the area given as left, top,
// width and height. The id also ends up in the name of the mesh's cache file. Extra keys must
// begin with a comma.
std::string Extrude(int32_t id, const std::string& image, const std::string& area, const std::string& extra = "")
{
  return "{\"type\":\"gfx_extrude\",\"id\":" + std::to_string(id) +
         ",\"pos\":\"0,0\",\"size\":\"20,20\",\"texture_format\":\"uncompressed_premul\",\"gfx\":{\"image\":\"" + image +
         "\",\"area\":\"" + area + "\"}" + extra + "}";
}

// A height map at pos with a half size, using the white picture that SetUp writes. The tests vary
// its place, size and height to see which of them reach the mesh and its hash.
std::string HeightMap(int32_t id, const std::string& pos, const std::string& size, float height,
                      const std::string& extra = "")
{
  return "{\"type\":\"gfx_heightmap\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos + "\",\"size\":\"" + size +
         "\",\"height\":" + std::to_string(height) + ",\"gfx\":{\"image\":\"art/white\",\"area\":\"0,0,8,8\"}" + extra +
         "}";
}

// The mesh's corners (x, y in tile pixels, z the height) read back.
std::vector<CVertex_VT> MeshVertices(const CObject_Gfx_Extrude& art)
{
  // Joins the vertices of all strips in order, so one check can run over the whole mesh. Without a
  // mesh the list is empty, and callers assert that the mesh exists before trusting a loop over
  // it.
  std::vector<CVertex_VT> out;
  if (!art.m_spMesh)
    return out;
  for (const CRenderStrip_VT& strip : art.m_spMesh->m_lStrips)
  {
    const std::vector<CVertex_VT> vertices = strip.ReadBackVertices();
    out.insert(out.end(), vertices.begin(), vertices.end());
  }
  return out;
}

// The height of the vertex at (x, y); NaN when there is none.
float HeightAt(const std::vector<CVertex_VT>& vertices, float x, float y)
{
  for (const CVertex_VT& v : vertices)
  {
    if (std::fabs(v.x - x) < 0.01f && std::fabs(v.y - y) < 0.01f)
      return v.z;
  }
  // Zero is a real height, so a missing vertex needs a value of its own; callers test for it with
  // isnan.
  return NAN;
}

// The expected height for a field byte, worked out here independently of the bake: 0 gives 0, 255
// gives 1, and 64 gives about 0.501.
float HeightOfValue(int v) { return std::sqrt(static_cast<float>(v) / 255.0f); }

// A file that can't be read gives an empty list, which the size checks in the tests then catch.
std::vector<uint8_t> FileBytes(const std::string& path)
{
  CByteArray bytes;
  if (!FileReadAll(path.c_str(), bytes))
    return {};
  return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Size());
}

void AppendInt(std::vector<uint8_t>& out, int32_t value)
{
  // Lowest byte first, so 40 becomes 28 00 00 00 in hex. The cast to unsigned keeps the shift well
  // defined for negative values such as the strip count of -1.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// Fixture for extruded art. SetUp writes small pictures, Load or LoadFresh brings in a level whose
// art has its mesh when loading ends, Art fetches the object, and MeshVertices or RedColumns shows
// the result. The "processed" folder carries meshes from one load to the next within a test, so
// the choice between the two loaders decides whether a bake surely takes place.
class ExtrudeTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    BallTestBase::SetUp();
    g_GameServices.m_pResourceHandler = &m_Handler;
    g_GameServices.m_fDebugGravity = 0.0f;
    m_System.m_bBatch = 1;
    // The pictures have to be on disk before the first load. White serves the height maps; the
    // slab and the square are fully opaque, so their own shape has no holes.
    ASSERT_NO_FATAL_FAILURE(PutFilled("art/white", 8, 8, 0xFFFFFFFFu));
    ASSERT_NO_FATAL_FAILURE(PutFilled("art/slab", 256, 128, kRed));
    ASSERT_NO_FATAL_FAILURE(PutFilled("art/square", 64, 64, kRed));
  }
  void TearDown() override
  {
    {
      RenderLock lock;
      ReleaseScratchImages(m_lScratch);
    }
    g_GameServices.m_bEditorEnabled = false;
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    BallTestBase::TearDown();
  }

  // A fresh bake: the cache is kept across loads by design (only the
  // sources and the height maps' places make it stale).
  void LoadFresh(const std::string& objects)
  {
    // The error code keeps the walk from throwing when "processed" does not exist yet; the loop
    // then has nothing to visit.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("processed", ignored))
    {
      const std::string path = entry.path().string();
      // The text matches the mesh file and its ".fp" beside it, so both go. Deleting them matters
      // where a test changes just a map's height: the hash ignores that, and a plain Load would
      // bring back the heights of the case before.
      if (path.find("+extrude_") != std::string::npos)
        std::filesystem::remove(entry.path(), ignored);
    }
    Load(objects);
  }
  void Load(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("extrudefix", objects));
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }
  // Id 5 is what the tests give the art under test. A missing object or one of another kind gives
  // null.
  CObject_Gfx_Extrude* Art(int32_t id = 5) { return dynamic_cast<CObject_Gfx_Extrude*>(m_Level.FindById(id, true)); }

  // The render resources' edge gradient: white, opaque at the top, clear at the bottom.
  void InstallEdgeImage()
  {
    for (int i = 0; i < kRenderImageCount; ++i)
    {
      // The slot is found by the image's name in the table, so the test does not depend on the
      // order of the render images.
      if (std::strcmp(kRenderImageRows[i].m_pName, "heightmaps/edge_50") != 0)
        continue;
      auto image = std::make_shared<CImageD3D>();
      image->Create(8, 64, ImageFormat_BGRA, ImageFlag_KeepPixels);
      for (int y = 0; y < 64; ++y)
      {
        // Falls evenly from 255 in row 0 to 0 in row 63; row 21 gets 255 * (1 - 21 / 63) = 170.
        // The colour stays white in every row, so alpha alone carries the slope.
        const uint32_t a = static_cast<uint32_t>(std::lround(255.0 * (1.0 - y / 63.0)));
        for (int x = 0; x < 8; ++x)
          PutTexel(*image, x, y, a << 24 | 0xFFFFFFu);
      }
      RenderLock lock;
      image->Upload();
      GetRenderResources().m_aspImages[i] = image;
    }
  }

  // The object drawn alone into a target under the game camera; the red box.
  std::pair<int, int> RedColumns(CObject& object, float cameraX, float cameraY)
  {
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    CDrawContext context;
    SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{cameraX, cameraY, 1.0f}, kWidth, kHeight,
                     0xFFFFu, 0);
    PushRenderTarget(&target);
    g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
    ClearRenderTarget(kClear);
    object.Draw(context);
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    // Start values that no pixel can produce: with no red in the target the pair comes back as
    // 1280 and -1, and a check that first is less than second fails.
    int left = kWidth, right = -1;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
      // Compares the exact colour and leaves the alpha out. The art is loaded as uncompressed so
      // that its red survives unchanged, and blended border pixels are not counted.
      if ((pixels[i] & 0xFFFFFFu) == (kRed & 0xFFFFFFu))
      {
        // The pixels lie row after row, so the remainder by the width is the column.
        left = std::min(left, static_cast<int>(i % kWidth));
        right = std::max(right, static_cast<int>(i % kWidth));
      }
    }
    return {left, right};
  }

  CTestWorkingDir m_Cwd;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST_F(ExtrudeTest, EveryVertexTakesTheSquareRootOfTheFieldUnderIt)
{
  // A height map over the whole art sets the field to round(h x 255).
  for (float height : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f})
  {
    SCOPED_TRACE(height);
    // A fresh bake for each height: the levels differ in nothing else, and the height is no part
    // of the hash, so a kept cache would answer for the wrong one. The map's half size of 200
    // around (32, 32) covers the whole art.
    LoadFresh(Bounds(-5000, -5000, 10000, 10000) + "," + Extrude(5, "art/square", "0,0,64,64") + "," +
              HeightMap(6, "32,32", "200,200", height));
    CObject_Gfx_Extrude* art = Art();
    ASSERT_TRUE(art && art->m_spMesh);
    const std::vector<CVertex_VT> vertices = MeshVertices(*art);
    // A 64 pixel square cut every 32 pixels has corners at 0, 32 and 64 both ways, which makes 9.
    ASSERT_GE(vertices.size(), 9u) << "split to at most 32 pixels";
    // Rounded to a byte before the root is taken, as the field stores it: 0.25 gives 64 and a
    // height near 0.501, not exactly 0.5.
    const float expected = HeightOfValue(static_cast<int>(std::lround(height * 255.0f)));
    for (const CVertex_VT& v : vertices)
      ASSERT_NEAR(v.z, expected, 1e-5f) << v.x << "," << v.y;
  }
}

TEST_F(ExtrudeTest, TheArtsOwnShapeRisesInsideItsEdgeAndAnExtrudeMapMeasuresOutward)
{
  // An opaque square 16..112 in a 128 picture: its quad, split every 32 pixels.
  ASSERT_NO_FATAL_FAILURE(PutShape("art/inset", 128, 128, [](int x, int y) { return x >= 16 && x < 112 && y >= 16 && y < 112; }));
  // The map's shape: the top-left quarter of a 256 picture over the same area.
  ASSERT_NO_FATAL_FAILURE(PutShape("art/corner", 256, 256, [](int x, int y) { return x < 128 && y < 128; }));
  ASSERT_NO_FATAL_FAILURE(PutFilled("art/big", 256, 256, kRed));
  const std::string bounds = Bounds(-5000, -5000, 10000, 10000);
  // The field's distance (pixels) at a texel: to the square's edge inside
  // it, and outward from the map's quarter.
  auto inset = [](int x, int y) {
    if (x < 16 || x >= 112 || y < 16 || y >= 112)
      return 0.0f;
    // The nearest of the four sides, counted in texels. Texel 16 and texel 111 both give 0, and
    // the middle at (64, 64) gives 47.
    return static_cast<float>(std::min(std::min(x - 16, 111 - x), std::min(y - 16, 111 - y)));
  };
  auto outward = [](int x, int y) {
    if (x < 128 && y < 128)
      return 0.0f;
    // A difference is cut to 0 where the texel lies level with the quarter, so beside it the
    // distance is straight across and past its corner it is diagonal: (192, 100) gives 64, (192,
    // 192) about 90.5.
    const float dx = static_cast<float>(std::max(0, x - 128)), dy = static_cast<float>(std::max(0, y - 128));
    return std::sqrt(dx * dx + dy * dy);
  };
  struct
  {
    const char* m_pName;
    std::string m_sArt;
    std::function<float(int, int)> m_Distance;
    int m_iSize;
  } const cases[] = {
    {"the art's own shape", Extrude(5, "art/inset", "0,0,128,128"), inset, 128},
    {"a map that does not load: the art's own shape",
     Extrude(5, "art/inset", "0,0,128,128", ",\"extrude_map\":{\"image\":\"art/none\",\"area\":\"0,0,128,128\"}"), inset,
     128},
    {"outward from the map's shape",
     Extrude(5, "art/big", "0,0,256,256", ",\"extrude_map\":{\"image\":\"art/corner\",\"area\":\"0,0,256,256\"}"),
     outward, 256},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadFresh(bounds + "," + c.m_sArt);
    CObject_Gfx_Extrude* art = Art();
    ASSERT_TRUE(art && art->m_spMesh);
    const std::vector<CVertex_VT> vertices = MeshVertices(*art);
    ASSERT_GE(vertices.size(), 9u);
    int inside = 0;
    for (const CVertex_VT& v : vertices)
    {
      SCOPED_TRACE(testing::Message() << v.x << "," << v.y);
      // Vertices also sit on the far border, at x = 128 in a picture 128 wide, where there is no
      // texel; they are compared with the last one, 127.
      const int x = std::clamp(static_cast<int>(v.x), 0, c.m_iSize - 1), y = std::clamp(static_cast<int>(v.y), 0, c.m_iSize - 1);
      // The field climbs from 0 to 255 over 64 pixels and stays there. A texel 16 pixels in is
      // expected at 63.75, and anything 64 or more away at 255.
      const float expected = std::min(255.0f, c.m_Distance(x, y) * 255.0f / 64.0f);
      // Undoes z = sqrt(v / 255), so the comparison runs in field values.
      const float value = v.z * v.z * 255.0f;
      // The field may put an edge a pixel either way.
      EXPECT_NEAR(value, expected, 6.0f);
      EXPECT_NEAR(value, std::round(value), 0.01f) << "z = sqrt(v / 255) of a whole field value";
      // Counts the vertices well off both ends. Without this, a mesh that had just 0 and 255 in
      // the right places could pass without any slope being measured.
      inside += expected > 60.0f && expected < 250.0f;
    }
    EXPECT_GT(inside, 0) << "some vertices on the slope";
  }
}

TEST_F(ExtrudeTest, LevelEdgeBandsFollowTheFlattenFlagsAndTheDrawOrder)
{
  // Has to come before the loads, because the bands are baked into the mesh from this image.
  InstallEdgeImage();
  // The art covers the level: 256 x 128 pixels over 2048 x 1024.
  const std::string bounds = Bounds(0, 0, 2048, 1024);
  const std::string allFlags =
      "{\"type\":\"levelinfo\",\"id\":1,\"flatten_extrude_up\":1,\"flatten_extrude_down\":1,\"flatten_extrude_left\":1,"
      "\"flatten_extrude_right\":1}";
  // Each case sets the flags, the art's own keys and which of the two sides should stand up. Art
  // on "mid" or "top" follows the flags. The last two cases give no draw order and differ by
  // parallax: the one with -0.5 is raised despite all flags, the other is flat without any.
  struct
  {
    const char* m_pName;
    std::string m_sInfo;
    std::string m_sArt;
    bool m_bLeftRaised, m_bRightRaised;
  } const cases[] = {
    {"mid, no flags", "", ",\"draworder\":\"mid\"", true, true},
    {"mid, right flattened", "{\"type\":\"levelinfo\",\"id\":1,\"flatten_extrude_right\":1}", ",\"draworder\":\"mid\"", true,
     false},
    {"mid, left flattened", "{\"type\":\"levelinfo\",\"id\":1,\"flatten_extrude_left\":1}", ",\"draworder\":\"top\"", false,
     true},
    {"bkg behind the plane: raised whatever the flags", allFlags, ",\"parallax_scale\":-0.5", true, true},
    {"bkg on the plane: flat whatever the flags", "", "", false, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // The comma before the level info is added only when there is one, so the object list stays
    // valid JSON.
    LoadFresh(bounds + (c.m_sInfo.empty() ? "" : "," + c.m_sInfo) + "," + Extrude(5, "art/slab", "0,0,2048,1024", c.m_sArt));
    CObject_Gfx_Extrude* art = Art();
    ASSERT_TRUE(art && art->m_spMesh);
    const std::vector<CVertex_VT> vertices = MeshVertices(*art);
    // Vertices are in picture pixels, 8 world units each. Row 64 is the middle of the height, 512
    // units from top and bottom, out of reach of their bands, so just the left and right ones
    // count. Column 128 is 1024 units from either side.
    const float left = HeightAt(vertices, 0, 64), right = HeightAt(vertices, 256, 64), middle = HeightAt(vertices, 128, 64);
    ASSERT_FALSE(std::isnan(left) || std::isnan(right) || std::isnan(middle));
    EXPECT_EQ(left > 0.8f, c.m_bLeftRaised) << left;
    EXPECT_EQ(right > 0.8f, c.m_bRightRaised) << right;
    // The upper limit also separates flat from low: a side that is not raised has to be nearly 0,
    // and not merely below the 0.8 asked above.
    EXPECT_LT(left, c.m_bLeftRaised ? 1.01f : 0.05f);
    EXPECT_LT(right, c.m_bRightRaised ? 1.01f : 0.05f);
    EXPECT_LT(middle, 0.05f) << "the bands reach about 200 pixels in";
  }
}

TEST_F(ExtrudeTest, TheHashFollowsHeightMapsOfTheSameDrawOrderOnly)
{
  const std::string bounds = Bounds(-5000, -5000, 10000, 10000);
  const std::string art = Extrude(5, "art/square", "0,0,64,64");
  // Uses Load and not LoadFresh, so caches from earlier cases remain. The hash read belongs to the
  // art as just loaded, whether or not the mesh itself had to be built again.
  auto hashOf = [&](const std::string& objects) {
    Load(bounds + "," + objects);
    CObject_Gfx_Extrude* extrude = Art();
    EXPECT_TRUE(extrude && extrude->m_spMesh);
    return extrude && extrude->m_spMesh ? extrude->m_spMesh->m_Deps.m_uHash : 0u;
  };
  const uint32_t alone = hashOf(art);
  // With no height map the register has taken in no bytes, so the start value is simply inverted
  // at the end.
  EXPECT_EQ(alone, ~kExtrudeHashStart);
  const uint32_t withMap = hashOf(art + "," + HeightMap(6, "32,32", "40,40", 0.5f));
  EXPECT_NE(withMap, alone);
  // A changed height therefore leaves the cached mesh valid; this is why the test of the heights
  // deletes the cache between its cases.
  EXPECT_EQ(hashOf(art + "," + HeightMap(6, "32,32", "40,40", 0.9f)), withMap) << "the height alone does not count";
  EXPECT_NE(hashOf(art + "," + HeightMap(6, "36,32", "40,40", 0.5f)), withMap) << "moved";
  EXPECT_NE(hashOf(art + "," + HeightMap(6, "32,32", "48,40", 0.5f)), withMap) << "resized";
  EXPECT_EQ(hashOf(art + "," + HeightMap(6, "32,32", "40,40", 0.5f, ",\"draworder\":\"mid\"")), alone)
      << "another draw order";
  EXPECT_NE(hashOf(Extrude(5, "art/square", "0,0,64,64", ",\"blur\":1") + "," + HeightMap(6, "32,32", "40,40", 0.5f)),
            withMap)
      << "blur with a height map";
  EXPECT_EQ(hashOf(Extrude(5, "art/square", "0,0,64,64", ",\"blur\":1")), alone) << "blur without one";
  // The first level again after all the others: the hash depends on the level's content and not on
  // what was loaded before.
  EXPECT_EQ(hashOf(art + "," + HeightMap(6, "32,32", "40,40", 0.5f)), withMap);

  // The CRC-32 register from the start value over the height map's bytes.
  const std::string name = "art/white";
  // The map's picture name without a closing zero, then six 32-bit values, lowest byte first: the
  // half size 40, 40, the position 32, 32 and two zeros. That makes 9 + 24 = 33 bytes.
  std::vector<uint8_t> bytes(name.begin(), name.end());
  for (int32_t value : {40, 40, 32, 32, 0, 0})
    AppendInt(bytes, value);
  uint32_t crc = kExtrudeHashStart;
  for (uint8_t byte : bytes)
  {
    crc ^= byte;
    // The usual reflected CRC-32 done bit by bit, without a table: shift right, and fold in the
    // polynomial when the bit shifted out was set. Written out here so the expected value does not
    // come from the code under test.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
  }
  EXPECT_EQ(withMap, ~crc);
}

TEST_F(ExtrudeTest, TheMeshIsCachedAsVersionSixAndRebuiltWhenAskedOrStale)
{
  const std::string level = Bounds(-5000, -5000, 10000, 10000) + "," + Extrude(5, "art/square", "0,0,64,64");
  // The cache is named after the picture and the object's id, so two objects showing the same
  // picture keep separate meshes.
  const std::string path = "processed/art/square+extrude_5.tvt";
  const std::string logLine = "processed extrude: art/square+extrude_5";
  // Counts the log lines of finished bakes since the last LogTailClear; the clear before each step
  // is what makes the count belong to that step.
  auto builds = [&]() { return CountOccurrences(LogTail(), logLine); };

  LogTailClear();
  Load(level);
  ASSERT_TRUE(Art() && Art()->m_spMesh);
  EXPECT_EQ(builds(), 1) << LogTail();
  std::vector<uint8_t> file = FileBytes(path);
  ASSERT_GE(file.size(), 8u);
  int32_t header[2];
  // The file opens with two 32-bit values, the version and the number of strips. Copied out
  // because the byte list has no int type of its own to read through.
  std::memcpy(header, file.data(), 8);
  EXPECT_EQ(header[0], 6) << "version";
  EXPECT_EQ(header[1], 1) << "one strip per tile";
  EXPECT_TRUE(std::filesystem::exists(path + ".fp"));
  // Copied now, because the next Load replaces the object and its mesh.
  const std::vector<CVertex_VT> built = MeshVertices(*Art());

  // A second load reads the cache.
  LogTailClear();
  Load(level);
  EXPECT_EQ(builds(), 0) << LogTail();
  const std::vector<CVertex_VT> read = MeshVertices(*Art());
  // The sizes must agree first, or memcmp would read past the shorter list. Comparing bytes asks
  // for the very same floats, so the cache may not round anything.
  ASSERT_EQ(read.size(), built.size());
  EXPECT_EQ(std::memcmp(read.data(), built.data(), read.size() * sizeof(CVertex_VT)), 0);

  // The editor's transient key rebuilds at once and is never written: the
  // object's own JSON with the key set, read back as the editor does.
  LogTailClear();
  {
    rapidjson::Document document;
    document.SetObject();
    CSerializer w;
    w.m_iMode = CSerializer::Mode_WriteJson;
    w.m_pTargetObject = Art();
    w.m_pJsonValue = &document;
    w.m_pJsonAllocator = &document.GetAllocator();
    Art()->Serialize(w);
    // The key is absent from what the object writes, so it has to be added by hand below before
    // the JSON is read back.
    EXPECT_FALSE(document.HasMember("rebuild_extrude"));
    EXPECT_TRUE(document.HasMember("gfx"));
    document.AddMember("rebuild_extrude", 1, document.GetAllocator());
    CSerializer s;
    s.m_iMode = CSerializer::Mode_ReadJson;
    s.m_pTargetObject = Art();
    s.m_pJsonValue = &document;
    s.m_pJsonAllocator = &document.GetAllocator();
    // Reading happens on the living object with no new Load, so the one bake counted next comes
    // from the key.
    Art()->Serialize(s);
    EXPECT_EQ(builds(), 1) << LogTail();
    EXPECT_EQ(MeshVertices(*Art()).size(), built.size());
  }

  // A touched source picture makes the cache stale.
  LogTailClear();
  // Five seconds on with the contents untouched, so the file's time alone has to make the cache
  // stale.
  std::filesystem::last_write_time("data/art/square.png",
                                   std::filesystem::last_write_time("data/art/square.png") + std::chrono::seconds(5));
  Load(level);
  EXPECT_EQ(builds(), 1) << LogTail();

  // A file of another version, or cut short, is rebuilt too.
  for (int cut : {0, 1})
  {
    SCOPED_TRACE(cut);
    file = FileBytes(path);
    // Room for the 8 byte header and the 12 bytes that open the strip, so both ways of spoiling
    // the file below stay inside it.
    ASSERT_GE(file.size(), 20u);
    // The first pass changes the version's lowest byte from 6 to 1, the second drops the last
    // three bytes and so leaves a vertex incomplete. The ".fp" is untouched in both, so the
    // sources look current and the mesh's own bytes must give the fault away.
    if (cut)
      file.resize(file.size() - 3);
    else
      file[0] = 1;
    ASSERT_TRUE(FileWriteAll(path.c_str(), file.data(), static_cast<int>(file.size())));
    // The fingerprint still names the same sources.
    LogTailClear();
    Load(level);
    EXPECT_EQ(builds(), 1) << LogTail();
    const std::vector<uint8_t> rewritten = FileBytes(path);
    ASSERT_FALSE(rewritten.empty());
    // The lowest byte of the version is back at 6, so the rebuild also replaced the spoiled file.
    EXPECT_EQ(rewritten[0], 6);
  }
}

TEST_F(ExtrudeTest, ACacheThatCannotBeWrittenIsReportedAndTheBuiltMeshStays)
{
  // A folder (with a file in it) where the cache should go.
  const std::string path = "processed/art/square+extrude_5.tvt";
  // A folder that is not empty can neither be opened as a file nor removed by a plain delete, so
  // the save fails on any system.
  std::filesystem::create_directories(path + "/held");
  LogTailClear();
  Load(Bounds(-5000, -5000, 10000, 10000) + "," + Extrude(5, "art/square", "0,0,64,64") + "," +
       HeightMap(6, "32,32", "200,200", 0.25f));
  CObject_Gfx_Extrude* art = Art();
  ASSERT_TRUE(art && art->m_spMesh);
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "Failed to save '" + path + "'"), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "processed extrude:"), 0) << "no success is claimed";
  // A fingerprint without its mesh would vouch for a cache that isn't there.
  EXPECT_FALSE(std::filesystem::exists(path + ".fp"));
  const std::vector<CVertex_VT> vertices = MeshVertices(*art);
  ASSERT_FALSE(vertices.empty()) << "the built strips draw on";
  // The height map's 0.25 rounds to the field value 64, so the mesh that stays is the baked one
  // and not a flat stand-by.
  EXPECT_NEAR(vertices[0].z, HeightOfValue(64), 1e-5f);
}

TEST_F(ExtrudeTest, ExtrudeZeroDrawsWhereGfxDrawsAndReliefMovesWithTheCamera)
{
  // Three objects show the same picture over the same area: extruded by 0, extruded by 0.1 and
  // plain art. The height map reaches 400 to each side and so covers all of it at full height.
  Load(Bounds(-5000, -5000, 10000, 10000) + "," + Extrude(5, "art/square", "-100,-100,200,200", ",\"extrude\":0") + "," +
       Extrude(6, "art/square", "-100,-100,200,200", ",\"extrude\":0.1") + "," +
       "{\"type\":\"gfx\",\"id\":7,\"pos\":\"0,0\",\"size\":\"20,20\",\"texture_format\":\"uncompressed_premul\","
       "\"gfx\":{\"image\":\"art/square\",\"area\":\"-100,-100,200,200\"}}," +
       HeightMap(8, "0,0", "400,400", 1.0f));
  CObject_Gfx_Extrude* flat = Art(5);
  CObject_Gfx_Extrude* raised = Art(6);
  CObject* gfx = m_Level.FindById(7, true);
  ASSERT_TRUE(flat && raised && gfx && flat->m_spMesh && raised->m_spMesh);
  // In a target of 1280 by 720 a camera at (-640, -360) has the origin in the middle. The second
  // position moves the art off centre, where a wrong depth would show as a sideways shift.
  for (float cameraX : {-640.0f, -400.0f})
  {
    SCOPED_TRACE(cameraX);
    const auto plain = RedColumns(*gfx, cameraX, -360.0f);
    ASSERT_LT(plain.first, plain.second);
    const auto zero = RedColumns(*flat, cameraX, -360.0f);
    EXPECT_NEAR(zero.first, plain.first, 1);
    EXPECT_NEAR(zero.second, plain.second, 1);
  }
  // Every vertex at height 1: the art lies at the depth of parallax 0.1, so
  // it moves farther than the camera and farther than flat art.
  const auto a = RedColumns(*raised, -640.0f, -360.0f);
  const auto b = RedColumns(*raised, -400.0f, -360.0f);
  const auto fa = RedColumns(*flat, -640.0f, -360.0f);
  const auto fb = RedColumns(*flat, -400.0f, -360.0f);
  ASSERT_LT(a.first, a.second);
  // The camera goes 240 to the right, so the art's left edge goes left, and first minus second is
  // positive. Flat art moves by those 240; the raised art has to beat it by more than 10, well
  // over what rounding to pixels could cause.
  const float raisedShift = static_cast<float>(a.first - b.first);
  const float flatShift = static_cast<float>(fa.first - fb.first);
  EXPECT_NEAR(flatShift, 240.0f, 2.0f);
  EXPECT_GT(raisedShift, flatShift + 10.0f);
}

// The scale is halved until both sides fit. 20000 needs two halvings to reach 5000, so the scale
// is 0.25, the 3000 side becomes 750 and the spread 64 * 0.25 = 16. A side of exactly 8192 is left
// alone.
TEST(ExtrudeFieldTest, LargeArtIsHalvedToAtMost8192AndTheSpreadWithIt)
{
  struct
  {
    int m_iWidth, m_iHeight;
    float m_fScale;
    int m_iFieldWidth, m_iFieldHeight, m_iSpread;
  } const cases[] = {
    {10000, 3000, 0.5f, 5000, 1500, 32},
    {8192, 8192, 1.0f, 8192, 8192, 64},
    {3000, 20000, 0.25f, 750, 5000, 16},
    {64, 64, 1.0f, 64, 64, 64},
  };
  for (const auto& c : cases)
  {
    const float s = ExtrudeFieldScale(c.m_iWidth, c.m_iHeight);
    // An exact comparison is right here, as powers of two have no rounding error in a float.
    EXPECT_EQ(s, c.m_fScale);
    EXPECT_EQ(RoundHalfAway(c.m_iWidth * s), c.m_iFieldWidth);
    EXPECT_EQ(RoundHalfAway(c.m_iHeight * s), c.m_iFieldHeight);
    EXPECT_EQ(RoundHalfAway(kExtrudeSpread * s), c.m_iSpread);
  }
  EXPECT_FLOAT_EQ(ExtrudeHeightOfFieldValue(0), 0.0f);
  EXPECT_FLOAT_EQ(ExtrudeHeightOfFieldValue(255), 1.0f);
  EXPECT_FLOAT_EQ(ExtrudeHeightOfFieldValue(64), std::sqrt(64.0f / 255.0f));
}

TEST(ExtrudeCacheTest, TheReaderRefusesAnythingButWholeVersionSixMeshesOfTheArtsTiles)
{
  // One strip of 4 indices over 3 vertices.
  auto strip = [](int32_t kind, std::vector<uint16_t> indices, int vertices) {
    // A strip record as the cache stores it: kind, number of indices, number of vertices, then
    // 16-bit indices with the low byte first, then five floats a vertex. The good strip takes 12 +
    // 8 + 60 = 80 bytes.
    std::vector<uint8_t> out;
    AppendInt(out, kind);
    AppendInt(out, static_cast<int32_t>(indices.size()));
    AppendInt(out, vertices);
    for (uint16_t i : indices)
    {
      out.push_back(static_cast<uint8_t>(i));
      out.push_back(static_cast<uint8_t>(i >> 8));
    }
    for (int v = 0; v < vertices * 5; ++v)
    {
      const float f = 0.25f * static_cast<float>(v);
      uint8_t b[4];
      std::memcpy(b, &f, 4);
      out.insert(out.end(), b, b + 4);
    }
    return out;
  };
  auto file = [](int32_t version, int32_t count, std::vector<std::vector<uint8_t>> strips) {
    std::vector<uint8_t> out;
    AppendInt(out, version);
    AppendInt(out, count);
    for (const auto& s : strips)
      out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  // Its highest index is 2 of 3 vertices, the last one allowed. The later case with index 3 is
  // just one past that.
  const auto good = strip(6, {0, 1, 2, 2}, 3);
  // A tile without a mesh still takes a record with no indices and no vertices, so the number of
  // strips can match the number of tiles.
  const auto empty = strip(6, {}, 0);
  std::vector<uint8_t> nan = good;
  const float bad = NAN;
  // Past the 12 bytes of counts and the 8 of indices lies the first float of the first vertex. The
  // sizes all stay right, so the value itself must be what is refused.
  std::memcpy(nan.data() + 12 + 8, &bad, 4);
  std::vector<uint8_t> trailing = file(6, 1, {good});
  trailing.push_back(0);
  std::vector<uint8_t> cut = file(6, 1, {good});
  // Takes away exactly the last float, so the counts promise more than the file holds.
  cut.resize(cut.size() - 4);
  struct
  {
    const char* m_pName;
    std::vector<uint8_t> m_lBytes;
    int m_iTiles;
    bool m_bRead;
  } const cases[] = {
    {"one strip", file(6, 1, {good}), 1, true},
    {"an absent tile's empty strip", file(6, 2, {good, empty}), 2, true},
    {"version 1 (a VTT mesh)", file(1, 1, {good}), 1, false},
    {"fewer strips than tiles", file(6, 1, {good}), 2, false},
    {"no strips", file(6, 0, {}), 1, false},
    {"a negative count", file(6, -1, {}), 1, false},
    {"a VTT strip record", file(6, 1, {strip(1, {0, 1, 2}, 3)}), 1, false},
    {"an index past the vertices", file(6, 1, {strip(6, {0, 1, 3}, 3)}), 1, false},
    {"indices without vertices", file(6, 1, {strip(6, {0, 0, 0}, 0)}), 1, false},
    {"a vertex that is not a number", file(6, 1, {nan}), 1, false},
    {"cut inside the vertices", cut, 1, false},
    {"bytes after the strips", trailing, 1, false},
    {"only a header", file(6, 1, {}), 1, false},
    {"shorter than a header", {6, 0, 0}, 1, false},
  };
  for (const auto& c : cases)
  {
    std::string reason;
    EXPECT_EQ(CheckExtrudeMeshBytes(c.m_lBytes.data(), static_cast<int>(c.m_lBytes.size()), c.m_iTiles, reason), c.m_bRead)
        << c.m_pName;
    // The reason has to be empty after a good read and filled after each refusal, so a refused
    // cache can be explained.
    EXPECT_EQ(reason.empty(), c.m_bRead) << c.m_pName << ": " << reason;
  }
}

