// Anchored physics art: the distance-map encoding on small fixtures, and the
// kind on fixture levels loaded through the real loader: its layers drawn
// and read back through the game's shaders, bent by the level's motion field
// where the ball rolls, and its distance map cached as a ".sim" that is
// rebuilt when stale or corrupt.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../CompositeTestUtil.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectGfxAnchored.h"
#include "Objects/Kestrune_ObjectGfxShaderArt.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Colours are written as alpha, red, green, blue from the top byte down. kClear has a red byte of
// 0, so BoxOf, which counts pixels with red of at least 0x80, sees red art but not the cleared
// background.
constexpr Color32 kRed = 0xFFFF0000u;
constexpr Color32 kClear = 0xFF000000u;

// ---------------------------------------------------------------------------
// The encoding

// A BGRA read-back of w x h, transparent but for the listed anchor pixels.
struct CAnchorPicture
{
  // The pixels are kept in memory because Set writes them directly. Filling with 0 gives alpha 0,
  // so nothing is an anchor until it is painted.
  CAnchorPicture(int w, int h) { m_Image.Create(w, h, ImageFormat_BGRA, ImageFlag_KeepPixels); m_Image.Fill(0); }
  void Set(int x, int y, uint8_t alpha = 255)
  {
    // Rows are m_iTextureWidth apart, which need not equal the picture's own width, so the offset
    // must not use m_iWidth. Nothing checks the range: x and y have to lie inside the picture.
    uint8_t* p = m_Image.m_Pixels.Data() + (static_cast<size_t>(y) * m_Image.m_iTextureWidth + x) * 4;
    p[0] = p[1] = p[2] = 255;
    p[3] = alpha;
  }
  // Both ends are included: Row(40, 29, 31) paints three pixels and Row(40, 29, 32) four, which is
  // the difference the fourth-anchor case below depends on.
  void Row(int y, int x0, int x1, uint8_t alpha = 255)
  {
    for (int x = x0; x <= x1; ++x)
      Set(x, y, alpha);
  }
  // Rows y0 to y0 + 7, the whole width: solid ground.
  void Ground(int y0, uint8_t alpha = 255)
  {
    // Ground(40) fills rows 40 to 47. In the 64-row pictures used here y0 may be at most 56, or
    // the writes run past the last row.
    for (int y = y0; y < y0 + 8; ++y)
      Row(y, 0, m_Image.m_iWidth - 1, alpha);
  }
  CImageBase m_Image;
};

// The channels are ints so that they can be compared with signed expectations and print as
// numbers. The order follows the bytes in memory, which lets PixelAt fill the struct straight from
// the four bytes.
struct CMapPixel
{
  int blue, green, red, alpha;
};

CMapPixel PixelAt(const CImageBase& map, int x, int y)
{
  const uint8_t* p = map.m_Pixels.Data() + (static_cast<size_t>(y) * map.m_iTextureWidth + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}
} // namespace

// Checks the table of offsets by itself, before the tests that encode pictures: its size by brute
// force, its order, and the value of each entry.
TEST(DistanceMapEncoding, TheKernelIsTheDownwardWedgeSortedByDistance)
{
  const std::vector<CDistanceKernelEntry>& kernel = GetDistanceKernel();
  ASSERT_FALSE(kernel.empty());
  // Counts the offsets a second way, straight from the definition: no further sideways than down,
  // and nearer than 24 pixels (24 * 24 = 576). The uneven dx range loses nothing, since |dx|
  // cannot pass 16: (16, 16) gives 512, (17, 17) already 578. Row 24 adds none, as 0 + 576 is not
  // below 576.
  size_t expected = 0;
  for (int dy = 0; dy <= 24; ++dy)
    for (int dx = -24; dx <= 23; ++dx)
      expected += std::abs(dx) <= dy && dx * dx + dy * dy < 576 ? 1 : 0;
  EXPECT_EQ(kernel.size(), expected);
  EXPECT_EQ(kernel.front().m_iDx, 0);
  EXPECT_EQ(kernel.front().m_iDy, 0);
  EXPECT_EQ(kernel.front().m_uValue, 0);
  // Equal neighbours are allowed, because mirrored offsets such as (-1, 1) and (1, 1) have the
  // same distance; their order among themselves is left open.
  for (size_t i = 1; i < kernel.size(); ++i)
    EXPECT_LE(kernel[i - 1].m_uValue, kernel[i].m_uValue) << i;
  for (const CDistanceKernelEntry& k : kernel)
  {
    EXPECT_GE(k.m_iDy, 0);
    EXPECT_LE(std::abs(k.m_iDx), k.m_iDy);
    // One pixel is worth 10.625 steps, rounded: distance 1 gives 11, distance 2 gives 21 and
    // distance 23 gives 244. The furthest offset in the wedge, (13, 20), gives 253, so a real
    // distance cannot be mistaken for the 255 that stands for no result.
    EXPECT_EQ(k.m_uValue, std::lround(std::sqrt(static_cast<float>(k.m_iDx * k.m_iDx + k.m_iDy * k.m_iDy)) * 10.625f));
  }
}

// The cases fix two rules together: blue is the value of the nearest anchor in the wedge, but it
// counts only if the wedge holds at least four anchors, otherwise it is 255. From (30, 38) the row
// at y 40 is 2 down, so columns 29 to 31 are three hits and give 255, while column 32 is the
// fourth and gives 21.
TEST(DistanceMapEncoding, BlueIsTheDistanceToTheFourthNearestAnchorsFirstHitBelow)
{
  struct
  {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*paint)(CAnchorPicture&);
    int x, y;
    int blue;
  } cases[] = {
    {"inside solid ground: 0", [](CAnchorPicture& p) { p.Ground(40); }, 30, 40, 0},
    {"on a single anchored row: only one hit in its wedge, 255", [](CAnchorPicture& p) { p.Row(40, 0, 63); }, 30, 40, 255},
    {"one pixel above the ground: 11", [](CAnchorPicture& p) { p.Ground(40); }, 30, 39, 11},
    {"23 above the ground: 244", [](CAnchorPicture& p) { p.Ground(40); }, 30, 17, 244},
    {"24 above the ground: beyond the wedge, 255", [](CAnchorPicture& p) { p.Ground(40); }, 30, 16, 255},
    {"only three anchored pixels below: 255 although one is near",
     [](CAnchorPicture& p) { p.Row(40, 29, 31); }, 30, 38, 255},
    {"a fourth one makes it count", [](CAnchorPicture& p) { p.Row(40, 29, 32); }, 30, 38, 21},
    {"anchors above are ignored", [](CAnchorPicture& p) { p.Ground(10); }, 30, 30, 255},
    {"anchors beside (|dx| > dy) are ignored", [](CAnchorPicture& p) {
       // Seen from (30, 30) these rows reach at most 2 down while the nearest column is 10 to the
       // right, so each painted pixel lies outside the wedge.
       for (int y = 28; y <= 32; ++y)
         p.Row(y, 40, 63);
     }, 30, 30, 255},
    {"alpha 31 is no anchor", [](CAnchorPicture& p) { p.Ground(40, 31); }, 30, 39, 255},
    {"alpha 32 is one", [](CAnchorPicture& p) { p.Ground(40, 32); }, 30, 39, 11},
  };
  for (const auto& c : cases)
  {
    // Names the failing case in the messages, since all cases share the same checks.
    SCOPED_TRACE(c.what);
    CAnchorPicture picture(64, 64);
    c.paint(picture);
    CImageBase map;
    EncodeDistanceMap(picture.m_Image, map);
    // Has to be fatal: PixelAt below reads the map's memory without a range check, so a map of
    // another size must stop the test here.
    ASSERT_TRUE(IsUsableDistanceMap(map, 64, 64));
    const CMapPixel p = PixelAt(map, c.x, c.y);
    EXPECT_EQ(p.blue, c.blue);
    EXPECT_EQ(p.alpha, 255);
  }
}

// Red holds the sideways and green the downward part of a direction, with 128 as zero. The table
// asks only for the sign of each part; the length is checked after the loop.
TEST(DistanceMapEncoding, RedAndGreenPointTowardTheAnchorMass)
{
  struct
  {
    const char* what;
    void (*paint)(CAnchorPicture&);
    int red, green; // -1: well below 128, 1: well above, 0: about 128
  } cases[] = {
    {"straight below: down", [](CAnchorPicture& p) { p.Ground(40); }, 0, 1},
    {"below and to the right: right and down", [](CAnchorPicture& p) {
       for (int y = 36; y <= 44; ++y)
         p.Row(y, 36, 63);
     }, 1, 1},
    {"below and to the left: left and down", [](CAnchorPicture& p) {
       for (int y = 36; y <= 44; ++y)
         p.Row(y, 0, 24);
     }, -1, 1},
    {"nothing: no direction", [](CAnchorPicture&) {}, 0, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    CAnchorPicture picture(64, 64);
    c.paint(picture);
    CImageBase map;
    EncodeDistanceMap(picture.m_Image, map);
    const CMapPixel p = PixelAt(map, 30, 30);
    // Offsets of equal distance come in no fixed order, so a symmetric mass
    // may lean a little to one side.
    auto side = [](int value) { return value > 140 ? 1 : value < 116 ? -1 : 0; };
    EXPECT_EQ(side(p.red), c.red) << p.red;
    EXPECT_EQ(side(p.green), c.green) << p.green;
  }
  // A unit direction: straight down is green about 255.
  CAnchorPicture below(64, 64);
  below.Ground(40);
  CImageBase map;
  EncodeDistanceMap(below.m_Image, map);
  // Ten rows above the ground the wedge is already wide, and its left and right halves nearly
  // cancel, which leaves almost the full length in green.
  EXPECT_GE(PixelAt(map, 30, 30).green, 250);
  // Below and exactly under: the pixel itself first, still straight down.
  EXPECT_GE(PixelAt(map, 30, 40).green, 250);
}

// Compares the C++ structs with the shader text itself, so adding or removing a constant on one
// side alone fails here if it changes the number of registers.
TEST(DistanceMapEncoding, ConstantLayoutsMatchTheShaderFiles)
{
  // The blocks' float4 count in the .fx sources; the C++ layouts must use
  // their last register and no more.
  auto registersOf = [](const std::string& name) {
    std::ifstream in(std::filesystem::path(VANTRO_SOURCE_DIR) / "data/shaders" / (name + ".fx"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    // If the file is missing or has no such block, a search returns npos and the lambda answers
    // -1, which the ASSERT_GT below turns into a failure.
    const size_t open = source.find("cbuffer Custom");
    const size_t close = source.find("};", open);
    if (open == std::string::npos || close == std::string::npos)
      return -1;
    const std::string block = source.substr(open, close - open);
    int count = 0;
    // This counts the text and does not parse it: a float4x4, or a float4 named in a comment
    // inside the block, would also count as one register.
    for (size_t at = block.find("float4"); at != std::string::npos; at = block.find("float4", at + 1))
      ++count;
    return count;
  };
  struct
  {
    // The caustics struct is listed against both its vertex and its pixel shader, because one
    // constant block serves the pair and both declarations must agree with it.
    const char* name;
    size_t bytes;
  } cases[] = {
    {"wavey_anchored_vs", sizeof(CWaveyAnchoredConstants)},
    {"wavey_anchored_caustics_vs", sizeof(CWaveyAnchoredCausticsConstants)},
    {"wavey_anchored_caustics_ps", sizeof(CWaveyAnchoredCausticsConstants)},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const int registers = registersOf(c.name);
    // Checked while still signed: -1 cast to size_t would be a huge number and let the next
    // comparison pass.
    ASSERT_GT(registers, 0);
    EXPECT_LE(c.bytes, static_cast<size_t>(registers) * 16);
    // A register is 16 bytes, so a block of three registers accepts a struct of 33 to 48 bytes: 32
    // would leave the last register unused and 49 would overflow it.
    EXPECT_GT(c.bytes, static_cast<size_t>(registers - 1) * 16);
  }
  // The pairs' buffers hold the blocks.
  EXPECT_LE(sizeof(CWaveyAnchoredConstants), (kShaderPairRows[kShaderWaveyAnchoredVs].m_iConstantBytes + 15u) & ~15u);
  EXPECT_LE(sizeof(CWaveyAnchoredCausticsConstants),
            (kShaderPairRows[kShaderWaveyAnchoredCaustics].m_iConstantBytes + 15u) & ~15u);
}

// ---------------------------------------------------------------------------
// The kind on fixture levels

namespace
{
// The target drawn to has the size of the level's bounds, so with the camera at the origin and
// scale 1 a pixel read back has the same coordinates as in the level.
constexpr int kWidth = 512;
constexpr int kHeight = 256;
// The grass stands over (200, 100)-(264, 196), rooted along its bottom.
constexpr int kGrassLeft = 200, kGrassTop = 100, kGrassRight = 264, kGrassBottom = 196;

// Writes a one-colour PNG under data/ in the current directory. A failed assertion here only
// leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void PutPicture(const std::string& name, int width, int height, Color32 colour)
{
  CImageD3D image;
  image.Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  image.Fill(colour);
  std::filesystem::create_directories(std::filesystem::path("data/" + name).parent_path());
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}

// The strings go into the JSON unescaped, so they must not contain quotes or backslashes.
std::string Item(const std::string& image, const std::string& area)
{
  return "{\"image\":\"" + image + "\",\"area\":\"" + area + "\"}";
}

// The anchored object 5 at the origin with the given layer keys, and a
// second one without art at (512, 256): the level's bounds are (0, 0)-(512, 256).
std::string Anchored(const std::string& layers, bool anchor = true)
{
  // The layer keys follow directly after "pos", so the text must be empty or begin with a comma.
  // Any further object appended to the result needs a leading comma too.
  std::string object = "{\"type\":\"gfx_phys_anchored\",\"id\":5,\"pos\":\"0,0\"" + layers;
  if (anchor)
    object += ",\"gfx_anchor\":" + Item("art/grass_anchor", "200,192,64,8");
  return object + "},{\"type\":\"gfx_phys_anchored\",\"id\":6,\"pos\":\"512,256\"}";
}

std::vector<uint8_t> ReadBuffer(CGpuBuffer* buffer)
{
  // A null buffer gives an empty vector, so callers must check the size before copying from it.
  std::vector<uint8_t> bytes(buffer ? buffer->GetDesc().m_uByteWidth : 0);
  if (buffer)
    g_Renderer.ReadBackBuffer(buffer, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

const std::string kGrass0 = ",\"gfx_0\":" + Item("art/grass", "200,100,64,96");

struct CBox
{
  // Starts inside out, so the first pixel sets all four edges. If none qualifies, count stays 0
  // and the edges mean nothing.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int count = 0;
};

CBox BoxOf(const std::vector<uint32_t>& pixels, int width)
{
  CBox box;
  for (size_t i = 0; i < pixels.size(); ++i)
  {
    // Red enough: the art's edges are filtered.
    if (((pixels[i] >> 16) & 0xFF) < 0x80)
      continue;
    const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    // The far edges are exclusive: grass whose last column is 263 gives x1 = 264, directly
    // comparable with kGrassRight.
    box.x1 = std::max(box.x1, x + 1);
    box.y1 = std::max(box.y1, y + 1);
    ++box.count;
  }
  return box;
}

// Fixture for the level tests. Each test writes a level with Load, fetches the object with Anchor
// and renders it with DrawLayer, while Frame moves the motion field along. Pointers to objects
// have to be fetched again after every Load, since it replaces the level's objects.
class AnchoredArtTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    // The cache tests depend on this: they expect a changed anchor picture or a missing
    // fingerprint to force a rebuild.
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    BallTestBase::SetUp();
    g_GameServices.m_pResourceHandler = &m_Handler;
    g_GameServices.m_fDebugGravity = 0.0f;
    m_System.m_bBatch = 1;
    // The sizes match the areas in the fixture level, so the art is drawn unscaled. The anchor
    // picture is fully opaque, which puts it above the alpha threshold of 32.
    ASSERT_NO_FATAL_FAILURE(PutPicture("art/grass", 64, 96, kRed));
    ASSERT_NO_FATAL_FAILURE(PutPicture("art/grass_anchor", 64, 8, 0xFFFFFFFFu));
    // Needs no wrapper as the last step: gtest skips the test body after a fatal failure in SetUp.
    LoadShaders();
  }
  void TearDown() override
  {
    {
      RenderLock lock;
      // The vector holds raw pointers and would not release the images itself. The inner scope
      // drops the render lock before the level is taken down.
      ReleaseScratchImages(m_lScratch);
    }
    // The level is inherited and outlives this class's members, so it is emptied here while the
    // resource handler still exists. Wherever a test unloads a level, ResetRuntime likewise comes
    // before ClearObjects.
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    BallTestBase::TearDown();
  }

  // The three pairs and the ball's stamp, as the render resources load them.
  void LoadShaders()
  {
    RenderLock lock;
    for (const char* name : {"wavey_anchored_vs", "physmap_vel", "physmap_obj"})
      ASSERT_TRUE(PutShaderSource(name)) << name;
    CKestrune_RenderResources& resources = GetRenderResources();
    resources.m_aspShaders[kShaderWaveyAnchoredVs] =
        LoadVertexShaderPair(m_Handler, "wavey_anchored_vs", kShaderPairRows[kShaderWaveyAnchoredVs].m_iConstantBytes,
                             VertexFormat_VTT, 1);
    resources.m_aspShaders[kShaderPhysmapVel] = LoadPixelShaderPair(m_Handler, "physmap_vel", 0, DrawMode_Copy, VertexFormat_VT, false);
    resources.m_aspShaders[kShaderPhysmapObj] = LoadPixelShaderPair(m_Handler, "physmap_obj", 0, DrawMode_Alpha, VertexFormat_VT, false);
    for (EShaderPair pair : {kShaderWaveyAnchoredVs, kShaderPhysmapVel, kShaderPhysmapObj})
      ASSERT_GE(resources.DrawModeOf(pair), DrawMode_FirstCustom) << pair;
    auto stamp = std::make_shared<CImageD3D>();
    stamp->Create(kBallPhysDistSize, kBallPhysDistSize, ImageFormat_GreyAlpha8, ImageFlag_KeepPixels);
    for (int row = 0; row < kBallPhysDistSize; ++row)
    {
      for (int column = 0; column < kBallPhysDistSize; ++column)
      {
        // The function takes offsets from the stamp's centre at pixel (16, 16), so column 0 is
        // passed as -16.
        const std::pair<uint8_t, uint8_t> bytes = BallPhysDistPixel(column - 16, row - 16);
        // Two bytes per pixel, with rows spaced by the texture width.
        uint8_t* pixel = stamp->m_Pixels.Data() + 2 * (row * stamp->m_iTextureWidth + column);
        pixel[0] = bytes.first;
        pixel[1] = bytes.second;
      }
    }
    // The bytes were written directly into m_Pixels, so the image is marked as changed before the
    // upload.
    stamp->MarkDirty();
    stamp->Upload();
    resources.m_spBallPhysDist = stamp;
  }

  void Load(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("anchoredfix", objects));
    // m_Level stays owned by the fixture; the game state only gets a borrowed pointer to it.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }
  // Null if object 5 is absent or of another kind, hence the ASSERT_NE after each fetch that a
  // test goes on to use.
  CObject_Gfx_Phys_Anchored* Anchor() { return dynamic_cast<CObject_Gfx_Phys_Anchored*>(m_Level.FindById(5, true)); }

  // The object drawn alone at the draw layer under a camera at the origin.
  std::vector<uint32_t> DrawLayer(CObject& object, int32_t layer, int32_t viewMode = 0)
  {
    // Held from creating the target to reading it back. Callers need not take the lock themselves.
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    CDrawContext context;
    SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{0.0f, 0.0f, 1.0f}, kWidth, kHeight,
                     0xFFFFu, viewMode);
    // The object is drawn directly and not through the scene, so this value alone selects the
    // layer: in these tests gfx_0 answers to 5, gfx_1 to 13 and gfx_2 to 14.
    context.m_iCurrentLayer = layer;
    PushRenderTarget(&target);
    g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
    ClearRenderTarget(kClear);
    object.Draw(context);
    // Undoes the pushes in reverse order, and before the read-back, so a following DrawLayer
    // starts from the same stacks.
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
    return ReadPixels(target);
  }
  // Prepares a frame without drawing the objects. The displacement test relies on it both to press
  // the ball into the motion field and to let the field fade.
  void Frame() { m_Level.PrepareDraw(m_lScratch, CVector3{0.0f, 0.0f, 1.0f}, kWidth, kHeight); }

  // The scene layers (key >> 16) that hold the object.
  std::vector<int32_t> SceneLayersOf(const CObject* object) const
  {
    std::vector<int32_t> layers;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      if (entry.m_spObject.get() == object)
        layers.push_back(static_cast<int32_t>(entry.m_uKey >> 16));
    return layers;
  }

  // Declared first and therefore destroyed last, so the working directory outlasts the handler and
  // the other members here.
  CTestWorkingDir m_Cwd;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST_F(AnchoredArtTest, AnObjectWithOnlyGfx0DrawsItsLayer)
{
  Load(Anchored(kGrass0));
  CObject_Gfx_Phys_Anchored* grass = Anchor();
  ASSERT_NE(grass, nullptr);
  ASSERT_TRUE(grass->IsLayerLoaded(0));
  EXPECT_FALSE(grass->IsLayerLoaded(1));
  // Only its one layer joins the scene, behind the ball.
  EXPECT_EQ(SceneLayersOf(grass), std::vector<int32_t>{5});
  const CBox box = BoxOf(DrawLayer(*grass, 5), kWidth);
  // One pixel of slack on each edge allows for filtering at the art's border.
  EXPECT_NEAR(box.x0, kGrassLeft, 1);
  EXPECT_NEAR(box.x1, kGrassRight, 1);
  EXPECT_NEAR(box.y0, kGrassTop, 1);
  EXPECT_NEAR(box.y1, kGrassBottom, 1);
  // The layers it lacks draw nothing.
  EXPECT_EQ(BoxOf(DrawLayer(*grass, 13), kWidth).count, 0);
}

TEST_F(AnchoredArtTest, LayersGoToTheirDrawLayersAndNothingDrawsWithoutTheDistanceMap)
{
  Load(Anchored(kGrass0 + ",\"gfx_2\":" + Item("art/grass", "300,100,64,96")));
  CObject_Gfx_Phys_Anchored* grass = Anchor();
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(SceneLayersOf(grass), (std::vector<int32_t>{5, 14}));
  EXPECT_NEAR(BoxOf(DrawLayer(*grass, 14), kWidth).x0, 300, 3) << "layer 2 (swaying by 2) at draw layer 14";
  EXPECT_EQ(BoxOf(DrawLayer(*grass, 5, 1), kWidth).count, 0) << "the art shows only in view mode 0";

  // Same art without the "gfx_anchor" key: the object still loads, but it has no distance map and
  // so draws nothing.
  Load(Anchored(kGrass0, false));
  ASSERT_NE(Anchor(), nullptr);
  EXPECT_EQ(Anchor()->m_spDistanceMap, nullptr);
  EXPECT_EQ(BoxOf(DrawLayer(*Anchor(), 5), kWidth).count, 0) << "no anchor art: nothing in the game view";
}

TEST_F(AnchoredArtTest, GrassUnderARollingBallIsDisplacedAndAtRestIsNot)
{
  Load(Anchored(kGrass0));
  CObject_Gfx_Phys_Anchored* grass = Anchor();
  ASSERT_NE(grass, nullptr);
  ASSERT_NE(grass->m_spDistanceMap, nullptr);
  // The map: roots along the grass's bottom, its top far from them.
  EXPECT_EQ(grass->m_spDistanceMap->m_iWidth, kWidth / 4);
  // Map pixels are level pixels divided by 4. (58, 48) is level (232, 192), the anchor art's first
  // row, so the distance is near 0. (58, 26) is level y 104, close to the grass's top and 22 map
  // rows above the roots: 22 * 10.625 is about 234, above the 200 asked for.
  EXPECT_LT(grass->m_spDistanceMap->GetPixel(58, 48) & 0xFF, 20u);
  EXPECT_GT(grass->m_spDistanceMap->GetPixel(58, 26) & 0xFF, 200u);

  const std::vector<uint32_t> rest = DrawLayer(*grass, 5);
  const CBox restBox = BoxOf(rest, kWidth);
  ASSERT_GT(restBox.count, 0);
  // Frames without a ball keep the field at rest: the art stays put.
  for (int i = 0; i < 4; ++i)
    Frame();
  // Exact equality is possible because gfx_0 ignores the clock and a field at rest adds no offset.
  EXPECT_EQ(DrawLayer(*grass, 5), rest) << "at rest the grass is not displaced";

  CObject_Ball* ball = AddBall(m_Level, CVector2{2.10f, 1.30f});
  ASSERT_NE(ball, nullptr);
  ASSERT_NE(ball->m_pBody, nullptr);
  for (int i = 0; i < 12; ++i)
  {
    // The body is placed by hand, in 12 steps of 0.02 from x 2.10 to 2.32, so each frame finds the
    // ball at a new place and the field records movement, not just contact.
    ball->m_pBody->SetTransform(b2Vec2(2.10f + 0.02f * static_cast<float>(i), 1.30f), 0.0f);
    Frame();
  }
  const std::vector<uint32_t> bent = DrawLayer(*grass, 5);
  const CBox bentBox = BoxOf(bent, kWidth);
  size_t changed = 0;
  for (size_t i = 0; i < rest.size(); ++i)
    changed += rest[i] != bent[i] ? 1 : 0;
  EXPECT_GT(changed, 100u) << "under the ball the grass moves";
  // The roots stay where they are.
  EXPECT_NEAR(bentBox.y1, restBox.y1, 1);
  // Compares the row at y 194, which lies within the anchor art (192 to 199). The four outermost
  // columns on either side are left out because the sides are filtered.
  for (int x = kGrassLeft + 4; x < kGrassRight - 4; ++x)
    EXPECT_EQ(bent[static_cast<size_t>(kGrassBottom - 2) * kWidth + x], rest[static_cast<size_t>(kGrassBottom - 2) * kWidth + x])
        << "root at x " << x;

  // The ball leaves: the field ages back to rest.
  m_Level.m_pMainBall = nullptr;
  for (int i = 0; i < 90; ++i)
    Frame();
  const CBox after = BoxOf(DrawLayer(*grass, 5), kWidth);
  EXPECT_NEAR(after.x0, restBox.x0, 1);
  EXPECT_NEAR(after.x1, restBox.x1, 1);
  EXPECT_NEAR(after.y0, restBox.y0, 1);
  // The allowance is 2 percent: for the full 64 * 96 = 6144 pixels that is 122.
  EXPECT_NEAR(after.count, restBox.count, restBox.count / 50);
}

TEST_F(AnchoredArtTest, LayerTwoSwaysWithTheGameClockLayersZeroAndOneDoNot)
{
  Load(Anchored(kGrass0 + ",\"gfx_1\":" + Item("art/grass", "300,100,64,96") + ",\"gfx_2\":" +
                Item("art/grass", "300,100,64,96")));
  CObject_Gfx_Phys_Anchored* grass = Anchor();
  ASSERT_NE(grass, nullptr);
  // Anchored where the roots are: layers 1 and 2 lie over (300, 100), whose
  // bottom has no root, so they are all reach.
  struct
  {
    int32_t layer;
    bool sways;
  } cases[] = {{5, false}, {13, false}, {14, true}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.layer);
    // Whole ticks sit above bit 32, sixty to the second, so 15 ticks are 0.25 s. No Frame runs
    // between the two drawings, which leaves the clock as the only difference between them.
    GetGameState().m_iGameClock = int64_t(15) << 32; // sin(2 pi 0.5 t) = 1 at t = 0.25 s
    const std::vector<uint32_t> a = DrawLayer(*grass, c.layer);
    GetGameState().m_iGameClock = int64_t(45) << 32; // and -1 at 0.75 s
    const std::vector<uint32_t> b = DrawLayer(*grass, c.layer);
    EXPECT_EQ(a != b, c.sways);
  }
}

TEST_F(AnchoredArtTest, WithGrassOffNothingDrawsInTheGameView)
{
  Load(Anchored(kGrass0));
  CObject_Gfx_Phys_Anchored* grass = Anchor();
  ASSERT_NE(grass, nullptr);
  CKestrune* saved = g_pKestrune;
  CKestrune kestrune{&m_System};
  // The global points at a local until it is restored below. Only non-fatal checks may stand in
  // between, since an early return would leave it pointing at a destroyed object.
  g_pKestrune = &kestrune;
  EXPECT_GT(BoxOf(DrawLayer(*grass, 5), kWidth).count, 0) << "on by default";
  kestrune.m_Config.m_bVideoGrass = false;
  const CBox box = BoxOf(DrawLayer(*grass, 5), kWidth);
  g_pKestrune = saved;
  EXPECT_EQ(box.count, 0);
}

TEST_F(AnchoredArtTest, TheDistanceMapCacheIsReusedAndRebuiltWhenStaleOrCorrupt)
{
  const std::string cache = DistanceMapCachePath("art/grass_anchor_distmap");
  // Loads the level, notes how often its object baked the map and unloads it again: 1 means baked,
  // 0 read from the cache, -1 that the object was missing. ASSERT macros cannot be used in a
  // lambda that returns a value, hence the EXPECT with its own return.
  auto loadCount = [&]() {
    Load(Anchored(kGrass0));
    CObject_Gfx_Phys_Anchored* grass = Anchor();
    EXPECT_NE(grass, nullptr);
    if (!grass)
      return -1;
    EXPECT_TRUE(IsUsableDistanceMap(*grass->m_spDistanceMap, kWidth / 4, kHeight / 4));
    const int bakes = grass->m_iBakeCount;
    // Let the map go, so that the next load reads the cache.
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    return bakes;
  };
  ASSERT_EQ(loadCount(), 1) << "first load bakes";
  ASSERT_TRUE(std::filesystem::exists(cache)) << cache;
  EXPECT_TRUE(std::filesystem::exists(cache + ".fp"));
  // Kept as the reference: the spoiled caches must be rebuilt to exactly these bytes.
  const std::string baked = CTestTempDir::ReadFile(cache);
  EXPECT_EQ(loadCount(), 0) << "a current cache is read, not baked";

  struct
  {
    const char* what;
    void (*spoil)(const std::string& cache);
  } cases[] = {
    {"the anchor art changed", [](const std::string&) {
       const auto path = std::filesystem::path("data/art/grass_anchor.png");
       // Moves only the file time and leaves the pixels alone, so the map is baked again but must
       // come out identical.
       std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
     }},
    {"the cache truncated", [](const std::string& cache) { std::filesystem::resize_file(cache, 40); }},
    {"the cache bit-flipped", [](const std::string& cache) {
       std::string bytes = CTestTempDir::ReadFile(cache);
       bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
       // With the height being 256 / 4 = 64, flipping its lowest bit gives 65, which no longer
       // fits this level.
       bytes[8] = static_cast<char>(bytes[8] ^ 0x01); // the height
       CTestWorkingDir::Put(cache, bytes);
     }},
    {"the fingerprint gone", [](const std::string& cache) { std::filesystem::remove(cache + ".fp"); }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    c.spoil(cache);
    EXPECT_EQ(loadCount(), 1) << "rebuilt";
    EXPECT_EQ(CTestTempDir::ReadFile(cache), baked) << "to the same map";
    // Shows that the rebuild also left a valid cache and fingerprint behind; it gives the next
    // case a current cache to spoil as well.
    EXPECT_EQ(loadCount(), 0) << "and read again afterwards";
  }
}

TEST_F(AnchoredArtTest, ALevelWhoseBoundsChangedSizeRebakesTheMap)
{
  Load(Anchored(kGrass0));
  ASSERT_NE(Anchor(), nullptr);
  EXPECT_EQ(Anchor()->m_iBakeCount, 1);
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
  // Written out because Anchored always puts the second object at (512, 256). Here it stands at x
  // 640, which widens the bounds while the art stays the same.
  Load("{\"type\":\"gfx_phys_anchored\",\"id\":5,\"pos\":\"0,0\"" + kGrass0 + ",\"gfx_anchor\":" +
       Item("art/grass_anchor", "200,192,64,8") + "},{\"type\":\"gfx_phys_anchored\",\"id\":6,\"pos\":\"640,256\"}");
  ASSERT_NE(Anchor(), nullptr);
  // The count belongs to the newly loaded object, so 1 means that the cache from the first level
  // was not accepted.
  EXPECT_EQ(Anchor()->m_iBakeCount, 1);
  // A quarter of the new width: 640 / 4.
  EXPECT_EQ(Anchor()->m_spDistanceMap->m_iWidth, 160);
}

TEST_F(AnchoredArtTest, TheLayerMeshIsCachedAndRebuiltWhenTheLevelsBoundsChange)
{
  const std::string cache = "processed/art/grass_anchored.tvt";
  Load(Anchored(kGrass0));
  ASSERT_NE(Anchor(), nullptr);
  ASSERT_TRUE(std::filesystem::exists(cache));
  const std::string first = CTestTempDir::ReadFile(cache);
  ASSERT_GE(first.size(), 8u);
  EXPECT_EQ(first[0], 1) << "a VTT mesh";
  const auto written = std::filesystem::last_write_time(cache);
  const CBox drawn = BoxOf(DrawLayer(*Anchor(), 5), kWidth);

  // Loaded again from the cache: the file stays and draws the same.
  Load(Anchored(kGrass0));
  ASSERT_NE(Anchor(), nullptr);
  // An unchanged file time shows that the mesh was not written again, which comparing contents
  // alone could not tell.
  EXPECT_EQ(std::filesystem::last_write_time(cache), written);
  const CBox again = BoxOf(DrawLayer(*Anchor(), 5), kWidth);
  EXPECT_EQ(again.count, drawn.count);
  EXPECT_EQ(again.x0, drawn.x0);

  // Wider bounds: the corners address other places of the maps.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
  // The second object moves from x 512 to 1024. The grass's left edge at 200 is then about 0.20 of
  // the width where it was 0.39.
  Load("{\"type\":\"gfx_phys_anchored\",\"id\":5,\"pos\":\"0,0\"" + kGrass0 + ",\"gfx_anchor\":" +
       Item("art/grass_anchor", "200,192,64,8") + "},{\"type\":\"gfx_phys_anchored\",\"id\":6,\"pos\":\"1024,256\"}");
  ASSERT_NE(Anchor(), nullptr);
  EXPECT_NE(CTestTempDir::ReadFile(cache), first) << "rebuilt for the new bounds";
}

TEST_F(AnchoredArtTest, LitGrassInALevelWithCausticsDrawsThroughTheCausticsPair)
{
  {
    // The lock is limited to this block, so it is free again before the level is loaded and drawn.
    RenderLock lock;
    for (const char* name : {"wavey_anchored_caustics_vs", "wavey_anchored_caustics_ps"})
      ASSERT_TRUE(PutShaderSource(name)) << name;
    const CShaderPairRow& row = kShaderPairRows[kShaderWaveyAnchoredCaustics];
    GetRenderResources().m_aspShaders[kShaderWaveyAnchoredCaustics] =
        LoadShaderPair(m_Handler, row.m_pVertexName, row.m_pPixelName, row.m_iConstantBytes, row.m_eFormat, row.m_uBits);
    ASSERT_GE(GetRenderResources().DrawModeOf(kShaderWaveyAnchoredCaustics), DrawMode_FirstCustom);
  }
  ASSERT_NO_FATAL_FAILURE(PutPicture("art/grass_grey", 64, 96, 0xFF808870u));
  ASSERT_NO_FATAL_FAILURE(PutPicture("art/grass_lm", 64, 96, 0xFF808080u));
  ASSERT_NO_FATAL_FAILURE(PutPicture("fx/white", 16, 16, 0xFFFFFFFFu));
  const std::string lit = ",\"gfx_0\":{\"image\":\"art/grass_grey\",\"area\":\"200,100,64,96\",\"lightmap_image\":"
                          "\"art/grass_lm\",\"lightmap_area\":\"200,100,64,96\"}";
  const std::string caustics = ",{\"type\":\"gfx_caustics\",\"id\":3,\"pos\":\"0,0\",\"caustics_map\":\"fx/white\"}";

  // Without the caustics object the lit layer (a colour, so not stored as
  // grey) is drawn plain.
  Load(Anchored(lit));
  ASSERT_NE(Anchor(), nullptr);
  ASSERT_NE(Anchor()->m_aLayers[0].m_spLightmap, nullptr);
  const std::vector<uint32_t> plain = DrawLayer(*Anchor(), 5);
  // A pixel well inside the grass: x 232 is the middle of 200 to 264 and y 150 is near the middle
  // of 100 to 196, away from the filtered edges.
  const uint32_t plainCentre = plain[static_cast<size_t>(150) * kWidth + 232];
  EXPECT_NEAR(static_cast<int>(plainCentre >> 16 & 0xFF), 0x80, 2) << std::hex << plainCentre;

  Load(Anchored(lit) + caustics);
  ASSERT_NE(Anchor(), nullptr);
  ASSERT_NE(m_Level.m_pCaustics, nullptr);
  GetGameState().m_iGameClock = int64_t(90) << 32; // 1.5 s
  const std::vector<uint32_t> drawn = DrawLayer(*Anchor(), 5);
  const uint32_t centre = drawn[static_cast<size_t>(150) * kWidth + 232];
  EXPECT_NE(centre, plainCentre) << std::hex << centre << ": lit by its lightmap and the caustics";
  // Half the light times twice the lightmap, brightened by the white caustics.
  EXPECT_GT(centre >> 16 & 0xFF, (plainCentre >> 16 & 0xFF) + 0x20) << std::hex << centre;
  EXPECT_GT(centre >> 8 & 0xFF, (plainCentre >> 8 & 0xFF) + 0x20) << std::hex << centre;
  EXPECT_NEAR(BoxOf(drawn, kWidth).x0, kGrassLeft, 1);

  // The ten constants: the bend's three, then the caustics pass's.
  const std::vector<uint8_t> bytes = ReadBuffer(GetRenderResources().m_aspShaders[kShaderWaveyAnchoredCaustics]->GetConstantBuffer());
  ASSERT_GE(bytes.size(), sizeof(CWaveyAnchoredCausticsConstants));
  CWaveyAnchoredCausticsConstants written;
  // Copies only the struct's size, as the buffer may be longer through rounding to 16 bytes.
  memcpy(&written, bytes.data(), sizeof(written));
  CDrawContext context;
  // Uses the same camera, size and view mode as DrawLayer with the clock untouched, so
  // MakeConstants should give the values the drawing used.
  SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{0.0f, 0.0f, 1.0f}, kWidth, kHeight, 0xFFFFu, 0);
  const CCausticsCloudConstants cloud =
      dynamic_cast<CObject_Gfx_Caustics*>(m_Level.m_pCaustics)->MakeConstants(context);
  EXPECT_FLOAT_EQ(written.m_fTime, 1.5f);
  EXPECT_FLOAT_EQ(written.m_fA, 0.0f);
  EXPECT_FLOAT_EQ(written.m_fB, 0.0f);
  EXPECT_FLOAT_EQ(written.m_fOffsetX, cloud.m_fOffsetX);
  EXPECT_FLOAT_EQ(written.m_fOffsetY, cloud.m_fOffsetY);
  EXPECT_FLOAT_EQ(written.m_fScale, cloud.m_fScale);
  EXPECT_FLOAT_EQ(written.m_fStrength, cloud.m_fStrength);
  EXPECT_FLOAT_EQ(written.m_fDarkenRed, cloud.m_fDarkenRed);
  EXPECT_FLOAT_EQ(written.m_fDarkenBlue, cloud.m_fDarkenBlue);
}

// Mended: an anchor picture name too long for a cache path cut the distance
// map's ".sim" path short and then failed the fingerprint write with a fatal
// assertion. The name is refused with a report naming the level, the object
// and the key; the grass layers still draw, and a name that fits still bakes.
TEST_F(AnchoredArtTest, AnAnchorNameTooLongForACachePathIsReportedAndTheLayersDrawOn)
{
  struct Case
  {
    size_t m_iLength;
    bool m_bReported;
  };
  // The limit lies between the last two: 200 characters are accepted and 201 refused. No picture
  // is written under any of these names, yet the accepted one still counts as a bake.
  for (const Case& c : {Case{300, true}, Case{201, true}, Case{200, false}})
  {
    SCOPED_TRACE(c.m_iLength);
    // Each case must see only its own messages; a report left by the previous case would make the
    // 200-character one fail.
    LogTailClear();
    // The length covers the whole name including "art/", so four characters are taken off the
    // filler.
    const std::string name = "art/" + std::string(c.m_iLength - 4, 'n');
    ASSERT_NO_FATAL_FAILURE(Load("{\"type\":\"gfx_phys_anchored\",\"id\":5,\"pos\":\"0,0\"" + kGrass0 +
                                 ",\"gfx_anchor\":" + Item(name, "200,192,64,8") +
                                 "},{\"type\":\"gfx_phys_anchored\",\"id\":6,\"pos\":\"512,256\"}"));
    CObject_Gfx_Phys_Anchored* grass = Anchor();
    ASSERT_NE(grass, nullptr);
    EXPECT_TRUE(grass->IsLayerLoaded(0));
    const std::string log = LogTail();
    // Compared with the flag in both directions, so a missing report fails as well as one for a
    // name that fits.
    EXPECT_EQ(log.find("Level 'anchoredfix': object 5: \"gfx_anchor\" names a picture of") != std::string::npos,
              c.m_bReported)
        << log;
    EXPECT_EQ(grass->m_iBakeCount, c.m_bReported ? 0 : 1);
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
  }
}
