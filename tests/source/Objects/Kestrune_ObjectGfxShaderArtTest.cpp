// The shader art kinds on fixture levels loaded through the real loader:
// the wavey art's processed mesh (written, reloaded, rebuilt when stale or
// damaged, and a cache that cannot be written), its wave constants, the
// bob's pulse, sway and phase, and the caustics settings object.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../LevelTestUtil.h"
#include "../ShaderTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_ArtShaderConstants.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfxShaderArt.h"
#include "ScreenComposite.h"
#include "Vantro/ImageIO.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
namespace fs = std::filesystem;

// Colours are packed with alpha in the top byte, then red, green and blue. DrawAt clears to kClear
// and BoxOf looks for an exact match, so the two must differ.
constexpr Color32 kRed = 0xFFFF0000u;
constexpr Color32 kClear = 0xFF000000u;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// A fixed stamp for the PNG. The processed mesh takes over its source's time, so the tests can
// compare the two for equality instead of reading the wall clock.
constexpr int64_t kSourceTime = 1500000000;
constexpr const char* kPng = "data/art/reeds.png";
// Derived from the image name: "art/reeds" lives under data/ as a PNG and its mesh goes under
// processed/ with "_wavey" added. kPng and kMesh must change together with the name in Wavey().
constexpr const char* kMesh = "processed/art/reeds_wavey.tvt";
// The position in this list is also the index into m_aspKeptPairs, so LoadArtPairs and TearDown
// must walk it in the same order.
constexpr EShaderPair kArtPairs[] = {kShaderWavey, kShaderWaveyGrayAlpha, kShaderCausticsCloud};

// A failed ASSERT returns only from this helper, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void PutPicture(const std::string& name, int width, int height, Color32 colour)
{
  CImageD3D image;
  image.Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  image.Fill(colour);
  fs::create_directories(fs::path("data/" + name).parent_path());
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}

// Half-open pixel box: x1 and y1 lie one past the last matching pixel, so a single pixel has width
// 1.
struct CBox
{
  // The empty state is inverted, so the first min and max take over any pixel's coordinates. Its
  // Width() is -1 - (1 << 30), a negative number, so a test for "wider than N" also fails when
  // nothing was drawn.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int Width() const { return x1 - x0; }
};

// Finds the smallest box around the pixels that equal the colour exactly; blended edge pixels do
// not count. With width 1280, index 1300 is x 20, y 1.
CBox BoxOf(const std::vector<uint32_t>& pixels, int width, Color32 colour)
{
  CBox box;
  for (size_t i = 0; i < pixels.size(); ++i)
  {
    if (pixels[i] != colour)
      continue;
    const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x + 1);
    box.y1 = std::max(box.y1, y + 1);
  }
  return box;
}

// A wavey of the reeds over the area, its box the area.
std::string Wavey(int32_t id, const std::string& extra = "")
{
  // The position is the centre and the size reaches to each side: 1050 - 1050 = 0 and 1050 + 1050
  // = 2100, which matches the area. Extra members go in after the closing brace of "gfx", so the
  // string has to start with a comma.
  return "{\"type\":\"gfx_wavey\",\"id\":" + std::to_string(id) +
         ",\"pos\":\"1050,12\",\"size\":\"1050,12\",\"texture_format\":\"uncompressed_premul\","
         "\"gfx\":{\"image\":\"art/reeds\",\"area\":\"0,0,2100,24\"}" + extra + "}";
}

std::string Bob(int32_t id, const std::string& extra = "")
{
  // The area is x, y, width and height, here 100 by 100 about the origin. The 40 by 40 pad is
  // stretched over it, so expected sizes follow from the area and not from the picture.
  return "{\"type\":\"gfx_bob\",\"id\":" + std::to_string(id) +
         ",\"pos\":\"0,0\",\"size\":\"50,50\",\"texture_format\":\"uncompressed_premul\","
         "\"gfx\":{\"image\":\"art/pad\",\"area\":\"-50,-50,100,100\"}" + extra + "}";
}

int32_t IntAt(const std::string& bytes, size_t offset)
{
  // A read past the end gives 0, which a test expecting 1 or 2 reports as a mismatch. The memcpy
  // allows offsets of any alignment.
  int32_t value = 0;
  if (offset + 4 <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
  float value = 0.0f;
  if (offset + 4 <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

std::vector<uint8_t> ReadBuffer(CGpuBuffer* buffer)
{
  // A null buffer gives an empty vector, so the callers' size check fails cleanly before any float
  // is compared.
  std::vector<uint8_t> bytes(buffer ? buffer->GetDesc().m_uByteWidth : 0);
  if (buffer)
    g_Renderer.ReadBackBuffer(buffer, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

class ShaderArtTest : public BallTestBase
{
protected:
  // The renderer has to be up before anything else here, since the pictures are made as renderer
  // images. The clocks are read last, for TearDown to put back.
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    BallTestBase::SetUp();
    g_GameServices.m_pResourceHandler = &m_Handler;
    m_System.m_bBatch = 1;
    // Two tiles across, the second one narrow.
    ASSERT_NO_FATAL_FAILURE(PutPicture("art/reeds", 2100, 24, kRed));
    // Stamped by hand so that the mesh's time can be checked exactly and moved on by a known
    // amount later.
    ASSERT_NO_FATAL_FAILURE(SetFileTime(kPng, kSourceTime));
    ASSERT_NO_FATAL_FAILURE(PutPicture("art/pad", 40, 40, kRed));
    m_iClock = GetGameState().m_iGameClock;
    m_iViewClock = GetGameState().m_iViewClock;
  }
  // Undoes what the tests change in global state: shader pairs, clocks and folder permissions.
  void TearDown() override
  {
    {
      // The lock covers only the release of the scratch images and is let go before the rest of
      // the clean-up.
      RenderLock lock;
      ReleaseScratchImages(m_lScratch);
    }
    CKestrune_RenderResources& resources = GetRenderResources();
    for (size_t i = 0; i < std::size(kArtPairs); ++i)
      resources.m_aspShaders[kArtPairs[i]] = m_aspKeptPairs[i];
    GetGameState().m_iGameClock = m_iClock;
    GetGameState().m_iViewClock = m_iViewClock;
    // Repeated here because a test can end before its own chmod; a folder left read-only could not
    // be emptied.
    chmod("processed", 0755);
    // m_Level is inherited, so it is destroyed after m_Handler, a member of this class. Resetting
    // its runtime here happens while the handler still exists.
    m_Level.ResetRuntime();
    BallTestBase::TearDown();
  }

  void Load(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("shaderart", objects));
    // The game state has to point at the fixture's level, since code under test may look the level
    // up there and not through the object.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }
  // The level loaded again from nothing: every resource of the last load let go.
  void Reload(const std::string& objects)
  {
    // With the objects gone, none of them still holds the shared mesh, so the next load has to go
    // back to the processed file or the PNG. Pointers got from Get() before this call dangle
    // afterwards.
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    ASSERT_NO_FATAL_FAILURE(Load(objects));
  }
  template <typename T>
  T* Get(int32_t id)
  {
    // Null both when the id is unknown and when the object is of another class, so a non-null
    // result also proves the class.
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }

  // The three art pairs of the shader set, compiled from the tree's sources.
  void LoadArtPairs()
  {
    // Call it at most once per test: it keeps the pairs it finds, so a second call would keep the
    // test's own pairs and TearDown would put those back.
    CKestrune_RenderResources& resources = GetRenderResources();
    for (size_t i = 0; i < std::size(kArtPairs); ++i)
    {
      const CShaderPairRow& row = kShaderPairRows[kArtPairs[i]];
      ASSERT_NO_FATAL_FAILURE(ShaderTest::PutShaderSource(row.m_pPixelName));
      m_aspKeptPairs[i] = resources.m_aspShaders[kArtPairs[i]];
      resources.m_aspShaders[kArtPairs[i]] =
          LoadPixelShaderPair(m_Handler, row.m_pPixelName, row.m_iConstantBytes, static_cast<DrawMode>(row.m_iBlendOrKind),
                              row.m_eFormat, row.m_uBits != 0);
      // A negative draw mode means the pair is not usable; stopping here names the shader, where a
      // later draw would only show a wrong picture.
      ASSERT_GE(resources.DrawModeOf(kArtPairs[i]), 0) << row.m_pPixelName;
    }
  }

  // The object drawn alone into a target under the game camera; the box of
  // the pixels of that colour.
  CBox DrawAt(CObject& object, float cameraX, float cameraY, Color32 colour = kRed)
  {
    // Held from making the target to reading it back. At zoom 1 a level point lands at its
    // position minus the camera's: with the camera at (-640, -360), level (0, 0) is pixel (640,
    // 360), the middle of the target.
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    CDrawContext context;
    SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{cameraX, cameraY, 1.0f}, kWidth, kHeight,
                     0xFFFFu, 0);
    // Push and pop must stay paired, for the target and for the view. The clear comes after the
    // push so that it reaches this target and not the one that was bound before.
    PushRenderTarget(&target);
    g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
    ClearRenderTarget(kClear);
    object.Draw(context);
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
    return BoxOf(ReadPixels(target), kWidth, colour);
  }

  // The log of a load of the objects.
  std::string LoadLogged(const std::string& objects, bool reload = true)
  {
    // Emptied first, so that the counts and searches in the returned text concern this load alone.
    LogTailClear();
    if (reload)
      Reload(objects);
    else
      Load(objects);
    return LogTail();
  }

  // Declared first, so it is constructed before the handler and the system object below and
  // destroyed after them.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
  std::vector<CImageD3D*> m_lScratch;
  std::shared_ptr<CCustomDrawMode> m_aspKeptPairs[std::size(kArtPairs)];
  int64_t m_iClock = 0;
  int64_t m_iViewClock = 0;
};
} // namespace

// ---------------------------------------------------------------------------
// gfx_wavey and its processed mesh

TEST_F(ShaderArtTest, WaveyWritesItsMeshOnceReloadsItUnchangedAndRebuildsAfterThePngIsTouched)
{
  const std::string objects = Wavey(5) + "," + Wavey(6, ",\"wavey_style\":2");
  std::string log = LoadLogged(objects, false);
  // Two objects use the same image, yet the mesh is built once: the second object finds the one
  // the first made. The wave style belongs to the object, which is why it can differ over a shared
  // mesh.
  EXPECT_EQ(CountOccurrences(log, "processed wavey: art/reeds_wavey"), 1) << log;
  CObject_Gfx_Wavey* first = Get<CObject_Gfx_Wavey>(5);
  CObject_Gfx_Wavey* second = Get<CObject_Gfx_Wavey>(6);
  ASSERT_TRUE(first && second && first->m_spMesh);
  EXPECT_EQ(first->m_spMesh, second->m_spMesh) << "one mesh per image name";
  EXPECT_EQ(second->m_iWaveyStyle, 2);
  ASSERT_EQ(first->m_spMesh->m_lStrips.size(), 2u) << "one strip per tile";

  const std::string bytes = CTestWorkingDir::Get(kMesh);
  ASSERT_GE(bytes.size(), 8u);
  // The file opens with two 32-bit integers, the version (1) and the strip count (2). The first
  // strip follows at byte 8 with its kind, index count and vertex count.
  EXPECT_EQ(IntAt(bytes, 0), 1);
  EXPECT_EQ(IntAt(bytes, 4), 2);
  EXPECT_EQ(GetFileModifiedTime(kMesh), kSourceTime) << "stamped with the PNG's time";

  // The second pair is the level position over the box: tile 1 starts at
  // x 2032 of the image, which the box maps one to one.
  std::vector<CVertex_VTT> vertices = first->m_spMesh->m_lStrips[1].ReadBackVertices();
  ASSERT_FALSE(vertices.empty());
  for (const CVertex_VTT& v : vertices)
  {
    // Vertex positions are relative to the tile and begin 8 pixels in, while s and t are level
    // positions. At x = 8 in tile 1, s is 8 + 2032 - 8 = 2032; at x = 76 it is 2100, the right
    // edge of the art.
    EXPECT_NEAR(v.s, v.x + 2032.0f - 8.0f, 0.01f);
    EXPECT_NEAR(v.t, v.y - 8.0f, 0.01f);
  }
  // Copied out before the reload, which frees the mesh they come from.
  const std::vector<uint16_t> indices = first->m_spMesh->m_lStrips[0].ReadBackIndices();

  log = LoadLogged(objects);
  EXPECT_EQ(log.find("processed wavey"), std::string::npos) << "read from the cache: " << log;
  // Fetched again because the reload destroyed the earlier object.
  first = Get<CObject_Gfx_Wavey>(5);
  ASSERT_TRUE(first && first->m_spMesh);
  ASSERT_EQ(first->m_spMesh->m_lStrips.size(), 2u);
  EXPECT_EQ(first->m_spMesh->m_lStrips[0].ReadBackIndices(), indices);
  EXPECT_EQ(CTestWorkingDir::Get(kMesh), bytes) << "a current cache is not written";

  // Only the time changes, not the picture. The cache counts as stale by its stamp alone, and the
  // rebuilt bytes are equal because the file content depends on the picture and not on its time.
  SetFileTime(kPng, kSourceTime + 60);
  log = LoadLogged(objects);
  EXPECT_EQ(CountOccurrences(log, "processed wavey: art/reeds_wavey"), 1) << log;
  EXPECT_EQ(GetFileModifiedTime(kMesh), kSourceTime + 60);
  EXPECT_EQ(CTestWorkingDir::Get(kMesh), bytes) << "built again to the same mesh";
}

TEST_F(ShaderArtTest, ATruncatedOrBitFlippedMeshIsRebuilt)
{
  ASSERT_NO_FATAL_FAILURE(Load(Wavey(5)));
  // The undamaged file serves twice: every case damages a fresh copy of it, and every rebuild must
  // reproduce it byte for byte.
  const std::string good = CTestWorkingDir::Get(kMesh);
  // Makes sure that the flip offsets up to 16 and the cut of 3 bytes all lie inside the file.
  ASSERT_GT(good.size(), 40u);
  struct CCase
  {
    const char* m_sName;
    size_t m_uLength;  // bytes kept
    size_t m_uFlipAt;  // byte whose bit 1 flips; npos: none
  };
  const size_t npos = std::string::npos;
  // The cut at 6 keeps the version but only half of the strip count. The flips go through the
  // header fields one by one, at 0, 4, 8, 12 and 16.
  const CCase cases[] = {
      {"cut in the header", 6, npos},
      {"cut in the last vertex", good.size() - 3, npos},
      {"version flipped", good.size(), 0},
      {"strip count flipped", good.size(), 4},
      {"strip kind flipped", good.size(), 8},
      {"index count flipped", good.size(), 12},
      {"vertex count flipped", good.size(), 16},
  };
  for (const CCase& c : cases)
  {
    std::string damaged = good.substr(0, c.m_uLength);
    // Flipping bit 1 always changes the value: version 1 becomes 3 and strip count 2 becomes 0.
    // The file keeps its length, so the reader has to notice the content.
    if (c.m_uFlipAt != npos)
      damaged[c.m_uFlipAt] = static_cast<char>(damaged[c.m_uFlipAt] ^ 0x02);
    CTestWorkingDir::Put(kMesh, damaged);
    // The stamp stays current: only the content is off.
    SetFileTime(kMesh, kSourceTime);
    const std::string log = LoadLogged(Wavey(5));
    // Exactly one build message shows that the damaged file was rejected rather than loaded, and
    // that the rebuild was not repeated.
    EXPECT_EQ(CountOccurrences(log, "processed wavey: art/reeds_wavey"), 1) << c.m_sName << log;
    CObject_Gfx_Wavey* wavey = Get<CObject_Gfx_Wavey>(5);
    ASSERT_TRUE(wavey && wavey->m_spMesh) << c.m_sName;
    EXPECT_EQ(wavey->m_spMesh->m_lStrips.size(), 2u) << c.m_sName;
    EXPECT_EQ(CTestWorkingDir::Get(kMesh), good) << c.m_sName << ": written whole again";
  }
}

TEST_F(ShaderArtTest, AMeshThatCannotBeSavedIsReportedAndTheArtStillDraws)
{
  // The superuser writes into read-only folders: a folder where the cache
  // goes stands for the read-only processed folder there.
  fs::create_directories("processed/art");
  chmod("processed/art", 0555);
  chmod("processed", 0555);
  // Permission bits do not stop the superuser, so that case needs an obstacle that holds for
  // everyone: a file cannot be written where a folder of the same name stands.
  const bool readOnly = geteuid() != 0;
  if (!readOnly)
    fs::create_directories(kMesh);
  const std::string log = LoadLogged(Wavey(5), false);
  // Permissions go back before the first check, so a failing ASSERT does not leave the folders
  // locked.
  chmod("processed", 0755);
  chmod("processed/art", 0755);
  EXPECT_NE(log.find(std::string("Failed to save '") + kMesh + "'"), std::string::npos) << log;
  CObject_Gfx_Wavey* wavey = Get<CObject_Gfx_Wavey>(5);
  ASSERT_TRUE(wavey && wavey->m_spMesh);
  ASSERT_EQ(wavey->m_spMesh->m_lStrips.size(), 2u) << "drawn from the built strips";
  EXPECT_GT(wavey->m_spMesh->m_lStrips[0].m_VertexBuffer.m_iCount, 0);
  // The camera puts the art's left edge at pixel 20, and the target ends at 1280, so at most 1260
  // of its 2100 pixels show. The bound of 1000 leaves room for the wave to move the edges.
  const CBox box = DrawAt(*wavey, -20.0f, -300.0f);
  EXPECT_GT(box.Width(), 1000) << "the art draws";

  // Writable again: the next load makes the cache.
  fs::remove_all(kMesh);
  const std::string again = LoadLogged(Wavey(5));
  EXPECT_EQ(CountOccurrences(again, "processed wavey: art/reeds_wavey"), 1) << again;
  EXPECT_EQ(IntAt(CTestWorkingDir::Get(kMesh), 0), 1);
}

TEST_F(ShaderArtTest, WaveStylesWriteTheirLeanAndStrengthAndOthersDrawUnwaved)
{
  // The constants are read back from the pairs' own buffers, so the pairs must be loaded before
  // any wavey is drawn.
  ASSERT_NO_FATAL_FAILURE(LoadArtPairs());
  struct CCase
  {
    int32_t m_iStyle;
    float m_fLeanX, m_fLeanY;
  };
  const CCase cases[] = {{0, 0.0f, 0.0f}, {1, -0.25f, -0.25f}, {2, 0.5f, 0.125f}};
  CKestrune_RenderResources& resources = GetRenderResources();
  for (const CCase& c : cases)
  {
    ASSERT_NO_FATAL_FAILURE(Reload(Wavey(5, ",\"wavey_style\":" + std::to_string(c.m_iStyle))));
    // 7230 and a half frames: half a second past the wave's 120 s.
    GetGameState().m_iGameClock = (int64_t(7230) << 32) | int64_t(0x80000000u);
    CObject_Gfx_Wavey* wavey = Get<CObject_Gfx_Wavey>(5);
    ASSERT_TRUE(wavey);
    EXPECT_GT(DrawAt(*wavey, -20.0f, -300.0f).Width(), 1000) << c.m_iStyle;
    // One draw must fill the buffers of both pairs with the same values, whichever of them the
    // art's texture uses.
    for (EShaderPair pair : {kShaderWavey, kShaderWaveyGrayAlpha})
    {
      const std::vector<uint8_t> bytes = ReadBuffer(resources.m_aspShaders[pair]->GetConstantBuffer());
      ASSERT_EQ(bytes.size(), 32u);
      // The first float is the time in seconds within the 120 s wave: 7230.5 / 60 = 120.508, less
      // 120, gives 30.5 / 60 = 0.508. The lean follows in the next two floats.
      const float expected[8] = {30.5f / 60.0f, c.m_fLeanX, c.m_fLeanY, 0.0f, 0.0f, 1.0f, 1.0f, 3.0f};
      for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(FloatAt(bytes, 4 * static_cast<size_t>(k)), expected[k], 1e-5f)
            << "style " << c.m_iStyle << " pair " << pair << " float " << k;
    }
  }
  // Style 3 waves not: the constants stay as the last style left them.
  ASSERT_NO_FATAL_FAILURE(Reload(Wavey(5, ",\"wavey_style\":3")));
  // Another clock than before, so a draw that did write constants would not do so with the inputs
  // of the last style.
  GetGameState().m_iGameClock = int64_t(100) << 32;
  EXPECT_GT(DrawAt(*Get<CObject_Gfx_Wavey>(5), -20.0f, -300.0f).Width(), 1000) << "drawn in the Alpha mode";
  const std::vector<uint8_t> bytes = ReadBuffer(resources.m_aspShaders[kShaderWavey]->GetConstantBuffer());
  // Byte 4 is the second float, the lean in x. It still holds the 0.5 of style 2, the last one
  // drawn.
  EXPECT_NEAR(FloatAt(bytes, 4), 0.5f, 1e-6f);

  CVector2 lean, strength;
  // Styles outside the known ones, above or below, are refused through the return value, which is
  // how the draw knows to leave the wave out.
  EXPECT_FALSE(CObject_Gfx_Wavey::GetStyleParameters(3, lean, strength));
  EXPECT_FALSE(CObject_Gfx_Wavey::GetStyleParameters(-1, lean, strength));
}

TEST_F(ShaderArtTest, WaveyArtWithoutItsImageBuildsNoMesh)
{
  const std::string log = LoadLogged(
      "{\"type\":\"gfx_wavey\",\"id\":5,\"pos\":\"0,0\",\"size\":\"20,20\",\"gfx\":{\"image\":\"art/none\",\"area\":\"0,0,20,20\"}}",
      false);
  CObject_Gfx_Wavey* wavey = Get<CObject_Gfx_Wavey>(5);
  // The object itself is still made when its image is missing; only its mesh stays null. No empty
  // cache file may appear either, or a later load could take it for a valid mesh.
  ASSERT_TRUE(wavey);
  EXPECT_EQ(wavey->m_spMesh, nullptr);
  EXPECT_EQ(log.find("processed wavey"), std::string::npos);
  EXPECT_FALSE(fs::exists("processed/art/none_wavey.tvt"));
}

// ---------------------------------------------------------------------------
// gfx_bob

TEST_F(ShaderArtTest, BobsOfDifferentIdsAreOutOfPhaseBy8123FramesPerId)
{
  ASSERT_NO_FATAL_FAILURE(Load(Bob(5) + "," + Bob(6)));
  CObject_Gfx_Bob* a = Get<CObject_Gfx_Bob>(5);
  CObject_Gfx_Bob* b = Get<CObject_Gfx_Bob>(6);
  ASSERT_TRUE(a && b);
  // Periods are given in milliseconds and kept in frames at 60 per second: 4500 * 60 / 1000 = 270
  // and 6100 * 60 / 1000 = 366.
  EXPECT_EQ(a->m_iScalePeriod, 270) << "4500 ms";
  EXPECT_EQ(a->m_iRotatePeriod, 366) << "6100 ms";
  // The lower half is a quarter of a frame, so the poses are also compared between whole frames.
  const int64_t clock = (int64_t(1234567) << 32) | 0x40000000;
  int differing = 0;
  // Steps of 7 from 0 to 399 give 58 samples, of which more than 50 must differ in scale or sway.
  for (int frame = 0; frame < 400; frame += 7)
  {
    const int64_t t = clock + (int64_t(frame) << 32);
    const CBobPose pa = a->GetPose(t), pb = b->GetPose(t);
    differing += std::fabs(pa.m_fScale - pb.m_fScale) > 1e-4f || std::fabs(pa.m_fSway - pb.m_fSway) > 1e-4f;
    // The ids differ by one, so bob 5 asked 8123 frames later must stand exactly where bob 6
    // stands now.
    const CBobPose shifted = a->GetPose(t + (int64_t(8123) << 32));
    EXPECT_NEAR(shifted.m_fScale, pb.m_fScale, 1e-5f) << frame;
    EXPECT_NEAR(shifted.m_fSway, pb.m_fSway, 1e-5f) << frame;
  }
  EXPECT_GT(differing, 50) << "out of phase";
}

TEST_F(ShaderArtTest, BobScaleAndSwayFollowTheirPeriodsAndAmounts)
{
  ASSERT_NO_FATAL_FAILURE(Load(Bob(5, ",\"scale_period\":0,\"scale_amount\":10,\"rotate_period\":0,\"rotate_amount\":10") +
                               "," + Bob(6, ",\"scale_amount\":10,\"scale_period\":1000") + "," +
                               Bob(7, ",\"rotate_amount\":8,\"rotate_period\":2000")));
  CObject_Gfx_Bob* still = Get<CObject_Gfx_Bob>(5);
  CObject_Gfx_Bob* pulsing = Get<CObject_Gfx_Bob>(6);
  CObject_Gfx_Bob* swaying = Get<CObject_Gfx_Bob>(7);
  ASSERT_TRUE(still && pulsing && swaying);
  EXPECT_EQ(pulsing->m_iScalePeriod, 60);
  float low = 10.0f, high = -10.0f, swayHigh = 0.0f;
  // 240 frames hold four pulses of 60 frames and two sways of 120 frames, so the extremes of both
  // are passed.
  for (int frame = 0; frame < 240; ++frame)
  {
    const int64_t t = int64_t(1000 + frame) << 32;
    const CBobPose pose = still->GetPose(t);
    // A period of zero means no motion, whatever the amount: the scale rests at 0.95 and the sway
    // at 0.
    EXPECT_FLOAT_EQ(pose.m_fScale, 0.95f);
    EXPECT_EQ(pose.m_fSway, 0.0f) << "no sway without a period";
    low = std::min(low, pulsing->GetPose(t).m_fScale);
    high = std::max(high, pulsing->GetPose(t).m_fScale);
    swayHigh = std::max(swayHigh, std::fabs(swaying->GetPose(t).m_fSway));
  }
  // An amount of 10 moves the scale by 0.10 either way around its rest value: 0.95 - 0.10 = 0.85
  // and 0.95 + 0.10 = 1.05. The tolerance allows for sampling at whole frames, which can miss the
  // exact peak.
  EXPECT_NEAR(low, 0.85f, 0.002f);
  EXPECT_NEAR(high, 1.05f, 0.002f);
  EXPECT_NEAR(swayHigh, 0.08f, 0.001f);

  // Drawn at its constant scale about its centre: 0.95 of the 100 pixels.
  GetGameState().m_iGameClock = int64_t(1000) << 32;
  const CBox box = DrawAt(*still, -640.0f, -360.0f);
  EXPECT_NEAR(box.Width(), 95, 1);
  EXPECT_NEAR(0.5f * (box.x0 + box.x1), 640.0f, 1.0f) << "about the centre";
}

TEST_F(ShaderArtTest, ABottomCentreBobSwingsAboutItsFootAndCountsAsVisibleFromBelow)
{
  ASSERT_NO_FATAL_FAILURE(Load(Bob(5, ",\"bob_type\":\"bottom_center\",\"angle\":500000,\"scale_period\":0,\"scale_amount\":0") +
                               "," + Bob(6, ",\"angle\":500000")));
  CObject_Gfx_Bob* foot = Get<CObject_Gfx_Bob>(5);
  CObject_Gfx_Bob* centre = Get<CObject_Gfx_Bob>(6);
  ASSERT_TRUE(foot && centre);
  EXPECT_EQ(foot->m_iBobType, kBobBottomCenter);
  const CFloatRect rect = foot->GetDrawRect();
  const CVector2 pivot = foot->GetPivot(rect);
  EXPECT_FLOAT_EQ(pivot.x, 0.0f);
  // The pivot lies slightly above the bottom edge: in a rectangle 100 high it is 95 below the top.
  EXPECT_FLOAT_EQ(pivot.y, rect.top + 0.95f * (rect.bottom - rect.top));

  // A view just below the art: only the foot's extended rectangle reaches it.
  CDrawContext context;
  // The view covers y 100 to 820, while both bobs' areas end at y 50. Bob 6 has the same area and
  // angle and shows that the view does miss the art itself.
  SetupDrawContext(&m_Level, context, &m_lScratch, nullptr, CVector3{-640.0f, 100.0f, 1.0f}, kWidth, kHeight, 0xFFFFu, 0);
  g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
  const bool footVisible = foot->IsVisible(context);
  const bool centreVisible = centre->IsVisible(context);
  g_Renderer.m_ViewStack.Pop();
  EXPECT_TRUE(footVisible);
  EXPECT_FALSE(centreVisible);
}

TEST_F(ShaderArtTest, BobsAndWaveyArtKeptOutOfExportsDrawOnlyInTheGame)
{
  ASSERT_NO_FATAL_FAILURE(Load(Bob(5, ",\"exclude_from_export\":1,\"scale_period\":0,\"rotate_period\":0")));
  CObject_Gfx_Bob* bob = Get<CObject_Gfx_Bob>(5);
  ASSERT_TRUE(bob);
  // Drawn normally first: without proof that the bob shows up in the game, an empty export would
  // say nothing. DrawAt has released its lock by the time the next line takes one.
  EXPECT_GT(DrawAt(*bob, -640.0f, -360.0f).Width(), 0);
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, kWidth, kHeight);
  CDrawContext context;
  // Set up as in DrawAt except for the kDrawMaskIntoImage bit, which marks the draw as going into
  // an image.
  SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{-640.0f, -360.0f, 1.0f}, kWidth, kHeight,
                   0xFFFFu | kDrawMaskIntoImage, 0);
  PushRenderTarget(&target);
  g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
  ClearRenderTarget(kClear);
  bob->Draw(context);
  g_Renderer.m_ViewStack.Pop();
  PopRenderTarget();
  // The width of an untouched CBox, so not a single red pixel was found.
  EXPECT_EQ(BoxOf(ReadPixels(target), kWidth, kRed).Width(), -1 - (1 << 30)) << "nothing in an export";
}

// ---------------------------------------------------------------------------
// gfx_caustics

TEST_F(ShaderArtTest, TheLaterCausticsObjectIsTheLevelsAndItsLabelIsTheMapsFileName)
{
  ASSERT_NO_FATAL_FAILURE(Load("{\"type\":\"gfx_caustics\",\"id\":3,\"pos\":\"0,0\"},"
                               "{\"type\":\"gfx_caustics\",\"id\":4,\"pos\":\"0,0\",\"caustics_map\":\"fx/pool_light\","
                               "\"caustics_scale\":50}"));
  auto* first = Get<CObject_Gfx_Caustics>(3);
  auto* second = Get<CObject_Gfx_Caustics>(4);
  ASSERT_TRUE(first && second);
  // The level keeps one caustics object, and a later one in load order replaces the earlier.
  EXPECT_EQ(m_Level.m_pCaustics, second);
  // Object 3 sets nothing but its position, so these are the defaults of the class.
  EXPECT_EQ(first->m_CausticsMap.m_sName, "fx/tiling_noise");
  EXPECT_FLOAT_EQ(first->m_fScale, 100.0f);
  EXPECT_EQ(first->m_iSpeedX, 20);
  EXPECT_EQ(first->m_iSpeedY, -5);
  char label[256];
  EXPECT_NE(std::string(second->GetEditLabel(label)).find("pool_light"), std::string::npos) << label;
  EXPECT_EQ(std::string(second->GetEditLabel(label)).find("fx/"), std::string::npos) << label;
}

TEST_F(ShaderArtTest, CausticsDriftWithTheViewClockAndStandWhileItIsHeld)
{
  ASSERT_NO_FATAL_FAILURE(Load("{\"type\":\"gfx_caustics\",\"id\":3,\"pos\":\"0,0\"}"));
  auto* caustics = Get<CObject_Gfx_Caustics>(3);
  ASSERT_TRUE(caustics);
  // Sets the view clock and then asks for the transform at camera (200, 100) and zoom 0.5. The
  // default scale of 100 gives 100 * 20 * 0.5 = 1000, both as the result and through the
  // reference.
  auto offsetAt = [&](int64_t viewClock, float (&offset)[2]) {
    GetGameState().m_iViewClock = viewClock;
    float scale = 0.0f;
    EXPECT_FLOAT_EQ(caustics->ComputeTransform(200.0f, 100.0f, 0.5f, offset, scale), 1000.0f);
    EXPECT_FLOAT_EQ(scale, 1000.0f) << "scale x 20 x zoom";
  };
  float before[2], after[2];
  offsetAt(int64_t(1000) << 32, before);
  offsetAt(int64_t(1001) << 32, after);
  // Only the fraction counts in the shader's frac().
  auto wrapped = [](float d) { return d - std::round(d); };
  // One frame of the view clock moves the map by speed / 15600 in each axis, with the sign of the
  // speed.
  EXPECT_NEAR(wrapped(after[0] - before[0]), 20.0f / 15600.0f, 1e-6f);
  EXPECT_NEAR(wrapped(after[1] - before[1]), -5.0f / 15600.0f, 1e-6f);
  // At clock 0 the offset is the camera's: (200 / 1000, 100 / 1000), no map shift.
  float start[2];
  offsetAt(0, start);
  EXPECT_NEAR(start[0], 0.2f, 1e-6f);
  EXPECT_NEAR(start[1], 0.1f, 1e-6f);

  // The game clock alone (the telescope holding the view clock) moves nothing.
  GetGameState().m_iGameClock += int64_t(500) << 32;
  float held[2];
  offsetAt(0, held);
  // Compared exactly: the inputs are the same as for start, so any difference at all would mean
  // that the game clock had an influence.
  EXPECT_EQ(held[0], start[0]);
  EXPECT_EQ(held[1], start[1]);
}

TEST_F(ShaderArtTest, TheCausticsSetUpWritesTheCloudConstantsAndBindsTheMap)
{
  ASSERT_NO_FATAL_FAILURE(LoadArtPairs());
  // The name is the default map of a caustics object, and the picture has to exist before the load
  // that looks for it.
  ASSERT_NO_FATAL_FAILURE(PutPicture("fx/tiling_noise", 16, 16, 0xFF808080u));
  ASSERT_NO_FATAL_FAILURE(Load("{\"type\":\"gfx_caustics\",\"id\":3,\"pos\":\"0,0\"}"));
  auto* caustics = Get<CObject_Gfx_Caustics>(3);
  ASSERT_TRUE(caustics);
  CScreenComposite& composite = GetScreenComposite();
  // The composite is global, so its settings are kept and put back as soon as the set-up has read
  // the test values.
  const CCausticsParams kept = composite.m_Caustics;
  composite.m_Caustics = CCausticsParams{1.2f, 0.5f, 0.25f, 0.0f, 0.4f};
  GetGameState().m_iViewClock = 0;

  CDrawContext context;
  SetupDrawContext(&m_Level, context, &m_lScratch, nullptr, CVector3{100.0f, 50.0f, 1.0f}, kWidth, kHeight, 0xFFFFu, 0);
  CDrawParams params(DrawMode_Alpha, 0xFFFFFFFFu);
  ASSERT_TRUE(caustics->SetupShader(context, params));
  composite.m_Caustics = kept;
  CKestrune_RenderResources& resources = GetRenderResources();
  // The set-up replaces the Alpha mode passed in with the custom mode of the cloud pair.
  EXPECT_EQ(static_cast<int32_t>(params.m_eMode), resources.DrawModeOf(kShaderCausticsCloud));
  EXPECT_EQ(params.m_apTextures[2], caustics->m_CausticsMap.m_spImage.get());
  // Needed beside the line above, which would also hold if the map had failed to load and both
  // pointers were null.
  EXPECT_NE(params.m_apTextures[2], nullptr);
  const std::vector<uint8_t> bytes = ReadBuffer(resources.m_aspShaders[kShaderCausticsCloud]->GetConstantBuffer());
  ASSERT_EQ(bytes.size(), 32u);
  // The scale is 100 * 20 * 1 = 2000, and the offset is the camera over that: 100 / 2000 = 0.05
  // and 50 / 2000 = 0.025. View clock 0 adds no drift. The strength of 0.4 scales the two values
  // after the 1.2.
  const float expected[8] = {0.05f, 0.025f, 2000.0f, 1.2f, 0.5f * 0.4f, 0.75f * 0.4f, 0.4f, 0.0f};
  for (int k = 0; k < 8; ++k)
    EXPECT_NEAR(FloatAt(bytes, 4 * static_cast<size_t>(k)), expected[k], 1e-5f) << k;
}

// ---------------------------------------------------------------------------
// Kinds and constant layouts

TEST_F(ShaderArtTest, TheKindsAreMadeAsTheirClassesWithTheirInputs)
{
  struct CCase
  {
    const char* m_sType;
    int32_t m_iKind;
    bool m_bShowHide;
  };
  const CCase cases[] = {{"gfx_bob", 118, true}, {"gfx_wavey", 119, true}, {"gfx_caustics", 123, false}};
  ASSERT_NO_FATAL_FAILURE(Load(Bob(5) + "," + Wavey(6) + ",{\"type\":\"gfx_caustics\",\"id\":7,\"pos\":\"0,0\"}"));
  for (const CCase& c : cases)
  {
    CObject* object = m_Level.FindById(c.m_iKind == 118 ? 5 : c.m_iKind == 119 ? 6 : 7, true);
    ASSERT_TRUE(object) << c.m_sType;
    EXPECT_EQ(object->m_iKind, c.m_iKind) << c.m_sType;
    EXPECT_STREQ(object->GetDef().m_pTypeName, c.m_sType);
    // CallInput tells whether the object knows the input. The bob and the wavey take "hide" and
    // "show"; the caustics object takes neither, and its hidden flag must stay clear.
    EXPECT_EQ(object->CallInput("hide", 0, 0, nullptr, false), c.m_bShowHide) << c.m_sType;
    EXPECT_EQ((object->m_uRuntimeFlags & kObjectFlagHidden) != 0, c.m_bShowHide) << c.m_sType;
    EXPECT_EQ(object->CallInput("show", 0, 0, nullptr, false), c.m_bShowHide) << c.m_sType;
    // None of the three kinds takes a fade, though two of them can be hidden.
    EXPECT_FALSE(object->CallInput("fade_in", 0, 0, nullptr, false)) << c.m_sType;
  }
  EXPECT_NE(dynamic_cast<CObject_Gfx_Bob*>(m_Level.FindById(5, true)), nullptr);
  EXPECT_NE(dynamic_cast<CObject_Gfx_Wavey*>(m_Level.FindById(6, true)), nullptr);
  EXPECT_NE(dynamic_cast<CObject_Gfx_Caustics*>(m_Level.FindById(7, true)), nullptr);
}

// The game's structs against the "cbuffer Custom" blocks of the shader files.
TEST(ArtShaderConstants, EachStructHasTheSizeOfItsShadersConstantBlock)
{
  struct CCase
  {
    const char* m_sShader;
    size_t m_uSize;
  };
  const CCase cases[] = {{"wavey", sizeof(CWaveyConstants)},
                         {"wavey_grayalpha", sizeof(CWaveyConstants)},
                         {"caustics_cloud", sizeof(CCausticsCloudConstants)}};
  for (const CCase& c : cases)
  {
    std::ifstream file(fs::path(VANTRO_SOURCE_DIR) / "data/shaders" / (std::string(c.m_sShader) + ".fx"));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t open = text.find("cbuffer Custom");
    // A file that could not be opened leaves the text empty and ends here too, with the shader's
    // name.
    ASSERT_NE(open, std::string::npos) << c.m_sShader;
    // The block ends at the first closing brace, so it must not contain nested braces.
    const size_t begin = text.find('{', open), end = text.find('}', open);
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << c.m_sShader;
    std::string block = text.substr(begin + 1, end - begin - 1);
    // Comments go first, or a commented-out member would be counted.
    block = std::regex_replace(block, std::regex("//[^\n]*"), "");
    size_t bytes = 0;
    // Matches scalars and vectors of one to four components, each declared on its own. Arrays and
    // matrices are not counted, so using one in the block makes the sum come out short.
    const std::regex member("\\b(float|int|uint)([1-4]?)\\s+\\w+\\s*;");
    for (std::sregex_iterator it(block.begin(), block.end(), member), stop; it != stop; ++it)
    {
      const std::string width = (*it)[2].str();
      // Four bytes per component: "float" adds 4 and "float3" adds 12. Widths are simply added,
      // without padding.
      bytes += 4 * static_cast<size_t>(width.empty() ? 1 : std::stoi(width));
    }
    EXPECT_EQ(bytes, c.m_uSize) << c.m_sShader;
    // The set's buffer (rounded to 16 bytes) holds the whole struct.
    for (const CShaderPairRow& row : kShaderPairRows)
    {
      // A row may have no pixel shader name, and a std::string must not be made from null, so the
      // pointer is tested first.
      if (row.m_pPixelName && std::string(row.m_pPixelName) == c.m_sShader)
      {
        // Integer division rounds up to the next multiple of 16: 20 bytes become 35 / 16 * 16 =
        // 32, and 32 stay 32.
        EXPECT_GE(static_cast<size_t>((row.m_iConstantBytes + 15) / 16 * 16), c.m_uSize) << c.m_sShader;
      }
    }
  }
}

// Lit art of a level with a caustics object draws through the caustics
// pass: an art image of one tile draws whole (it has no tile border), and
// the grey one-channel lightmap lights every colour channel alike.
TEST_F(ShaderArtTest, LitArtOfOneTileDrawsGreyThroughTheCausticsPass)
{
  ASSERT_NO_FATAL_FAILURE(LoadArtPairs());
  ASSERT_NO_FATAL_FAILURE(PutPicture("art/grey", 8, 8, 0xFF808080u));
  ASSERT_NO_FATAL_FAILURE(PutPicture("art/grey_lm", 8, 8, 0xFF808080u));
  ASSERT_NO_FATAL_FAILURE(PutPicture("fx/white", 16, 16, 0xFFFFFFFFu));
  const std::string lit = "{\"type\":\"gfx\",\"id\":5,\"pos\":\"0,0\",\"size\":\"20,20\",\"texture_format\":"
                          "\"uncompressed_premul\",\"gfx\":{\"image\":\"art/grey\",\"area\":\"-20,-20,40,40\","
                          "\"lightmap_image\":\"art/grey_lm\",\"lightmap_area\":\"-20,-20,40,40\"}}";
  ASSERT_NO_FATAL_FAILURE(
      Load(lit + ",{\"type\":\"gfx_caustics\",\"id\":3,\"pos\":\"0,0\",\"caustics_map\":\"fx/white\"}"));
  CObject_Gfx* art = Get<CObject_Gfx>(5);
  // Both the lightmap and the level's caustics object are needed for the caustics pass; without
  // either, the picture would not test it.
  ASSERT_TRUE(art && art->m_Gfx.m_spLightmap && m_Level.m_pCaustics);
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, kWidth, kHeight);
  CDrawContext context;
  SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{-640.0f, -360.0f, 1.0f}, kWidth, kHeight,
                   0xFFFFu, 0);
  PushRenderTarget(&target);
  g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
  ClearRenderTarget(kClear);
  art->Draw(context);
  g_Renderer.m_ViewStack.Pop();
  PopRenderTarget();
  const std::vector<uint32_t> pixels = ReadPixels(target);
  // Level (0, 0) is the centre of the art and lands on pixel (640, 360).
  const uint32_t centre = pixels[static_cast<size_t>(360 * kWidth + 640)];
  const int red = static_cast<int>(centre >> 16 & 0xFF), green = static_cast<int>(centre >> 8 & 0xFF),
            blue = static_cast<int>(centre & 0xFF);
  EXPECT_GT(red, 0x40) << std::hex << centre << ": the tile is drawn";
  // The inputs are all grey or white, so the channels may differ only by rounding. A lightmap read
  // as red alone would leave green and blue behind.
  EXPECT_NEAR(green, red, 2) << std::hex << centre;
  EXPECT_NEAR(blue, red, 2) << std::hex << centre;
  // The art has one flat colour, so the box of the centre's colour measures all of it: level x -20
  // to 20, or pixels 620 to 660. Had nothing been drawn, the box would span the whole target.
  const CBox box = BoxOf(pixels, kWidth, centre);
  EXPECT_NEAR(box.Width(), 40, 1) << "drawn whole over its area";
}
