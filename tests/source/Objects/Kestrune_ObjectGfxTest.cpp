// The art kinds on fixture levels loaded through the real loader: art
// images at parallax depths drawn and read back, fades, clips and their
// frame settings, billboards, height maps and counters; the animated art
// and its ragdoll in ArtAnimTest below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/FontTestFont.h"
#include "../../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../LevelTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "BallTestFixture.h"
#include "Kestrune_Camera.h"
#include "Kestrune_CompositeFrame.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGfxCounter.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "ScreenComposite.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"
#include "Vantro/_Win32/System_Win32.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

namespace
{
// Loads small JSON levels of art objects, then either checks the objects' state or draws one
// object into an off-screen target and measures where its red pixels landed. The fixture writes a
// plain red picture and sets the shared services; a test then calls Load, which fills m_Level and
// makes it the current level, and fetches its objects by id with Get. Pictures have to be on disk
// before Load. Time stands still unless a test moves it, either through the game's tick counter or
// by passing a tick to the counter art. Global pointers and flags set along the way are put back
// in TearDown.
constexpr Color32 kRed = 0xFFFF0000u;
constexpr Color32 kClear = 0xFF000000u;
// The game camera at the display size: art off the plane has its real depth.
constexpr int kWidth = 1280;
// Half of this size, negated, is the usual camera start (-640,-360), which puts world (0,0) at the
// middle of the target, pixel (640,360).
constexpr int kHeight = 720;

// data/<name>.png of one colour.
void PutPicture(const std::string& name, int width, int height, Color32 colour)
{
  CImageD3D image;
  image.Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  image.Fill(colour);
  // The name may hold a folder: "art/red" needs data/art to exist before the file can be written.
  // A folder that is already there is no error.
  std::filesystem::create_directories(std::filesystem::path("data/" + name).parent_path());
  // A failed ASSERT leaves just this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}

// A pixel box whose right and bottom edges are exclusive, so x1 - x0 is the width. A box that
// never met a pixel keeps its start values, with x1 = -1 below x0; tests use that to recognise an
// empty drawing.
struct CBox
{
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  // Meaningful for a non-empty box only: x0 = 620 and x1 = 660 give 640, while the start values
  // would give a number near 2^29.
  float CentreX() const { return 0.5f * static_cast<float>(x0 + x1); }
};

// Bounds of the pixels that equal the colour exactly. Blended edge pixels do not count, which is
// why tests on drawn widths allow a pixel of difference.
CBox BoxOf(const std::vector<uint32_t>& pixels, int width, Color32 colour)
{
  CBox box;
  for (size_t i = 0; i < pixels.size(); ++i)
  {
    if (pixels[i] != colour)
      continue;
    // The pixels are read as rows without padding: index 1285 at width 1280 is x = 5, y = 1.
    const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    // One past the pixel, so a single hit at x = 5 gives the box 5 to 6, one pixel wide.
    box.x1 = std::max(box.x1, x + 1);
    box.y1 = std::max(box.y1, y + 1);
  }
  return box;
}

// A red art item of the fixture's picture over the area.
std::string Gfx(int32_t id, const std::string& area, const std::string& extra = "")
{
  // The extra text is pasted behind the closed "gfx" object, so it has to begin with a comma and
  // its keys belong to the item itself, not to its picture settings.
  return "{\"type\":\"gfx\",\"id\":" + std::to_string(id) +
         ",\"pos\":\"0,0\",\"size\":\"20,20\",\"texture_format\":\"uncompressed_premul\",\"gfx\":{\"image\":\"art/red\","
         "\"area\":\"" + area + "\"}" + extra + "}";
}

// Runs the object's own Serialize in write mode, the same method that lists the editor's
// properties in another mode. The values live in the document's allocator, so the text is made
// before the document goes out of scope.
std::string JsonOf(CObject& object)
{
  rapidjson::Document document;
  // A new rapidjson document is null; it has to become an object before members can be added.
  document.SetObject();
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteJson;
  s.m_pTargetObject = &object;
  s.m_pJsonValue = &document;
  s.m_pJsonAllocator = &document.GetAllocator();
  object.Serialize(s);
  return JsonToString(document);
}

// Shared ground for the tests: it owns the resource handler, the system object and the scratch
// images, while the level comes from the base fixture.
class ArtKindsTest : public BallTestBase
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
    ASSERT_NO_FATAL_FAILURE(PutPicture("art/red", 8, 8, kRed));
  }
  void TearDown() override
  {
    {
      RenderLock lock;
      // The scratch list grows over all the draws of a test and holds raw pointers, so it is
      // emptied here once, under the render lock.
      ReleaseScratchImages(m_lScratch);
    }
    g_GameServices.m_bEditorEnabled = false;
    // Tests point this at a font on their own stack, which is gone by now; it is cleared before
    // the level is reset so that nothing can reach it.
    g_GameServices.m_pFrontEndFont = nullptr;
    m_Level.ResetRuntime();
    BallTestBase::TearDown();
  }

  void Load(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("artfix", objects));
    // The level is a member of the fixture, so the game state gets a pointer that must not delete
    // it.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }
  template <typename T>
  T* Get(int32_t id)
  {
    // Null for an unknown id as well as for an object of another kind, so tests assert the result
    // before using it.
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }
  // Moves the clock without updating any object. That is enough for fades, whose alpha is worked
  // out from the current tick when asked for.
  void Tick(int ticks = 1) { GetGameState().m_iTickCounter += ticks; }

  // The object drawn alone into a target under the game camera whose view
  // starts at the screen point; the red pixels' box.
  CBox DrawAt(CObject& object, float cameraX, float cameraY)
  {
    // Held through drawing and reading back, up to the return.
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    CDrawContext context;
    SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{cameraX, cameraY, 1.0f}, kWidth, kHeight,
                     0xFFFFu, 0);
    PushRenderTarget(&target);
    // The camera reaches the object through the view stack, so the push has to surround Draw and
    // be popped again before the target is.
    g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
    ClearRenderTarget(kClear);
    // Called directly, without a scene pass, so what shows up comes from this object alone.
    object.Draw(context);
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
    return BoxOf(ReadPixels(target), kWidth, kRed);
  }

  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST_F(ArtKindsTest, ArtMovesWithTheCameraByItsParallax)
{
  Load(Gfx(5, "-20,-20,40,40") + "," + Gfx(6, "-20,-20,40,40", ",\"parallax_scale\":-0.5,\"auto_depth_scale\":0") +
       "," + Gfx(7, "-20,-20,40,40", ",\"parallax_scale\":0.5,\"auto_depth_scale\":0"));
  // Behind the plane art moves about half as far as the camera, in front of
  // it farther; where it lands is where the view's culling puts it.
  struct
  {
    int32_t m_iId;
    float m_fLow, m_fHigh; // share of the camera's move
  } const cases[] = {{5, 0.99f, 1.01f}, {6, 0.4f, 0.6f}, {7, 1.3f, 2.0f}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iId);
    CObject_Gfx* art = Get<CObject_Gfx>(c.m_iId);
    ASSERT_TRUE(art && art->IsImageLoaded());
    float shares[2] = {};
    float centres[2] = {};
    for (int i = 0; i < 2; ++i)
    {
      // Two cameras 40 pixels apart, at -640 and -600. Art on the plane goes from screen x 640 to
      // 600, a share of 1; a share of 0.4 to 0.6 means 16 to 24 pixels.
      const float cameraX = -640.0f + 40.0f * static_cast<float>(i);
      const CBox box = DrawAt(*art, cameraX, -360.0f);
      // Stops here if nothing red was drawn, since the centre of an empty box would make the share
      // nonsense.
      ASSERT_GT(box.x1, box.x0);
      centres[i] = box.CentreX();
      CDrawContext context;
      SetupDrawContext(&m_Level, context, &m_lScratch, nullptr, CVector3{cameraX, -360.0f, 1.0f}, kWidth, kHeight,
                       0xFFFFu, 0);
      g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
      // Asked with the same view pushed as in DrawAt, so both work from one camera. The rectangle
      // is in world units; taking cameraX off turns its centre into a screen position.
      const CFloatRect r = context.ParallaxRect(art->m_Gfx.m_Area, art->m_fParallax);
      g_Renderer.m_ViewStack.Pop();
      EXPECT_NEAR(box.CentreX(), (r.left + r.right) * 0.5f - cameraX, 1.5f) << "drawn where it is culled";
      shares[i] = centres[i];
    }
    // First minus second, because art slides left on the screen as the camera goes right; this
    // keeps the share positive.
    const float share = (shares[0] - shares[1]) / 40.0f;
    EXPECT_GT(share, c.m_fLow);
    EXPECT_LT(share, c.m_fHigh);
  }
}

TEST_F(ArtKindsTest, FadesTakeFifteenTicksAndFadingInShowsHiddenArt)
{
  Load(Gfx(5, "-20,-20,40,40", ",\"hidden\":1") + "," + Gfx(6, "-20,-20,40,40"));
  CObject_Gfx* hidden = Get<CObject_Gfx>(5);
  CObject_Gfx* shown = Get<CObject_Gfx>(6);
  ASSERT_TRUE(hidden && shown);
  EXPECT_TRUE(hidden->IsDisabled());
  EXPECT_EQ(shown->GetFadeAlpha(), 255) << "opaque from creation";

  ASSERT_TRUE(shown->CallInput("fade_out", 0, 0, nullptr, false));
  Tick(7);
  // Seven of fifteen ticks in, an even fade from 255 would stand at 136, well inside the limits.
  const int32_t half = shown->GetFadeAlpha();
  EXPECT_GT(half, 100);
  EXPECT_LT(half, 160);
  ASSERT_TRUE(shown->CallInput("fade_out", 0, 0, nullptr, false));
  // Seven ticks are used up, so the first fade has eight left. A restarted one would end fifteen
  // ticks from now.
  EXPECT_EQ(shown->m_Fade.m_iEndTick, GetGameState().m_iTickCounter + 8) << "a second fade-out does not restart";
  // Fourteen ticks in all, one short of the end, so a trace of the art must remain.
  Tick(7);
  EXPECT_GT(shown->GetFadeAlpha(), 0);
  Tick(1);
  EXPECT_EQ(shown->GetFadeAlpha(), 0) << "gone after fifteen ticks";
  EXPECT_FALSE(shown->IsDisabled()) << "fading out does not hide";

  ASSERT_TRUE(hidden->CallInput("fade_in", 0, 0, nullptr, false));
  EXPECT_FALSE(hidden->IsDisabled());
  EXPECT_EQ(hidden->GetFadeAlpha(), 0) << "from transparent";
  Tick(15);
  EXPECT_EQ(hidden->GetFadeAlpha(), 255);

  // A level that is not the current one fades at once.
  m_Level.m_iActivityState = kLevelActive;
  // The art is at alpha 0 and no tick passes before the next check, so 255 can only come from
  // skipping the fade.
  ASSERT_TRUE(shown->CallInput("fade_in", 0, 0, nullptr, false));
  EXPECT_EQ(shown->GetFadeAlpha(), 255);
  m_Level.m_iActivityState = kLevelCurrent;
}

TEST_F(ArtKindsTest, AnInvalidClipIsReportedWithItsNamesAndTheArtDrawsUnclipped)
{
  // Three cases: 5 names a real clip, 6 an existing object of the wrong kind and 7 an id that is
  // not in the level. Both bad ones must end up the same way.
  Load("{\"type\":\"gfx_clip\",\"id\":3,\"pos\":\"0,0\",\"size\":\"10,30\",\"clip_name\":\"glade\"},"
       "{\"type\":\"logic_counter\",\"id\":4,\"pos\":\"0,0\"}," +
       Gfx(5, "-20,-20,40,40", ",\"clip_to\":3") + "," + Gfx(6, "-20,-20,40,40", ",\"clip_to\":4") + "," +
       Gfx(7, "-20,-20,40,40", ",\"clip_to\":99"));
  const std::string log = LogTail();
  char label[256];
  for (int32_t id : {6, 7})
  {
    SCOPED_TRACE(id);
    CObject_Gfx* art = Get<CObject_Gfx>(id);
    ASSERT_TRUE(art);
    EXPECT_EQ(art->m_pClip, nullptr);
    EXPECT_EQ(art->m_iClipId, -1) << "the property is reset";
    const std::string expected = "'artfix': '" + std::string(art->GetEditLabel(label)) + "' had invalid clip";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    // Without a clip the rectangle falls back to the level's full width instead of being empty, so
    // the art stays visible.
    const CIntRect clip = art->GetClipRect();
    EXPECT_EQ(clip.right - clip.left, m_Level.m_iMaxX - m_Level.m_iMinX) << "the level's bounds";
  }
  CObject_Gfx* clipped = Get<CObject_Gfx>(5);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->m_pClip, m_Level.FindById(3, true));
  const CIntRect clip = clipped->GetClipRect();
  // A size holds half extents: 10 around x = 0 spans -10 to 10.
  EXPECT_EQ(clip.left, -10);
  EXPECT_EQ(clip.right, 10);
  // The clip gives its clip_name for the property that refers to clips and an empty name for
  // another property.
  EXPECT_EQ(m_Level.FindById(3, true)->GetReferenceName("clip_to"), "glade");
  EXPECT_EQ(m_Level.FindById(3, true)->GetReferenceName("highlight"), "");
  // Drawn, the art is cut to the clip's 20 pixels.
  const CBox box = DrawAt(*clipped, -640.0f, -360.0f);
  EXPECT_NEAR(box.x1 - box.x0, 20, 1);
}

TEST_F(ArtKindsTest, LayerKeysFollowParallaxDrawOrderAndSubDrawOrder)
{
  Load(Gfx(5, "0,0,10,10", ",\"parallax_scale\":-0.06,\"draworder\":\"mid\"") + "," +
       Gfx(6, "0,0,10,10", ",\"parallax_scale\":-0.07,\"draworder\":\"mid\"") + "," +
       Gfx(7, "0,0,10,10", ",\"parallax_scale\":0.01") + "," +
       "{\"type\":\"gfx\",\"id\":8,\"pos\":\"0,0\",\"gfx\":{\"image\":\"art/red\",\"sub_draworder\":3,\"area\":\"0,0,4,4\"}},"
       "{\"type\":\"gfx_billboard\",\"id\":9,\"pos\":\"0,0\",\"draworder\":\"top\"},"
       "{\"type\":\"gfx_heightmap\",\"id\":10,\"pos\":\"0,0\",\"gfx\":{\"image\":\"art/red\",\"sub_draworder\":10,"
       "\"area\":\"0,0,4,4\"}},"
       "{\"type\":\"gfx_counter\",\"id\":11,\"pos\":\"0,0\",\"draworder\":\"fgd\"}");
  struct
  {
    int32_t m_iId;
    // The draw order's layer sits from bit 16 up, the parallax in the middle byte and the sub draw
    // order in the low byte, the last two offset by 128. The parallax values fit 128 + 128 *
    // parallax cut to a whole number: -0.06 gives 120, -0.07 gives 119 and 0.01 gives 129. Art
    // without a sub draw order has 0xFF in the low byte.
    int32_t m_iKey;
  } const cases[] = {
    {5, 15 << 16 | 120 << 8 | 0xFF},       // -0.06 keeps the draw order's layer
    {6, 1 << 16 | 119 << 8 | 0xFF},        // -0.07 moves it behind
    {7, 29 << 16 | 129 << 8 | 0xFF},       // in front
    {8, 5 << 16 | 128 << 8 | (3 + 128)},   // on the plane with a sub draw order
    {9, 22 << 16 | 0x80FF},                // billboards use their draw order
    {10, (5 << 16) + 0x808A},              // height map with sub draw order 10
    {11, 29 << 16 | 0x80FF},               // counter
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iId);
    ASSERT_TRUE(m_Level.FindById(c.m_iId, true));
    EXPECT_EQ(m_Level.FindById(c.m_iId, true)->GetLayerKey(), c.m_iKey);
  }
}

TEST_F(ArtKindsTest, OldKeysAreReadAndOnlyTheNewOnesWritten)
{
  Load("{\"type\":\"gfx\",\"id\":5,\"pos\":\"0,0\",\"strokecolor\":\"#80ff0000\",\"parallaxscale\":-0.3,"
       "\"gfx\":{\"image\":\"art/red\",\"area\":\"0,0,4,4\"}},"
       "{\"type\":\"gfx_counter\",\"id\":6,\"pos\":\"0,0\",\"debug_name\":\"score\"}");
  CObject_Gfx* art = Get<CObject_Gfx>(5);
  ASSERT_TRUE(art);
  EXPECT_EQ(art->m_uStrokeColour, 0x80FF0000u);
  EXPECT_FLOAT_EQ(art->m_fParallax, -0.3f);
  const std::string json = JsonOf(*art);
  EXPECT_NE(json.find("\"stroke_color\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"parallax_scale\""), std::string::npos) << json;
  // The new key has an underscore in the middle, so this search cannot match it by accident.
  EXPECT_EQ(json.find("strokecolor"), std::string::npos) << json;
  EXPECT_EQ(json.find("parallaxscale"), std::string::npos) << json;
  CObject_Gfx_Counter* counter = Get<CObject_Gfx_Counter>(6);
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->m_sScriptName, "score");
  EXPECT_EQ(JsonOf(*counter).find("debug_name"), std::string::npos);
}

TEST_F(ArtKindsTest, ArtWithoutItsPictureDrawsNothingInPlayAndIsReportedOnce)
{
  Load("{\"type\":\"gfx\",\"id\":5,\"pos\":\"0,0\",\"gfx\":{\"image\":\"art/missing\",\"area\":\"-20,-20,40,40\"}},"
       "{\"type\":\"gfx_billboard\",\"id\":6,\"pos\":\"0,0\",\"size\":\"30,30\",\"image\":\"art/missing_too\"}");
  CTestFont font;
  g_GameServices.m_pFrontEndFont = &font;
  // Drops what loading logged, so the counts below cover the three drawn frames alone.
  LogTailClear();
  for (int32_t id : {5, 6})
  {
    SCOPED_TRACE(id);
    CObject* art = m_Level.FindById(id, true);
    ASSERT_TRUE(art);
    for (int frame = 0; frame < 3; ++frame)
      DrawAt(*art, -640.0f, -360.0f);
    EXPECT_TRUE(art->m_sLabel.empty()) << "no editor label in play";
  }
  const std::string log = LogTail();
  // The closing quote in the pattern keeps 'art/missing_too' from being counted here.
  EXPECT_EQ(CountOccurrences(log, "art 'art/missing' of"), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "art 'art/missing_too' of"), 1) << log;
  EXPECT_TRUE(font.m_lRuns.empty()) << "nothing of the editor drew text";
}

TEST_F(ArtKindsTest, ABillboardFitsItsPictureIntoItsBoxCentred)
{
  ASSERT_NO_FATAL_FAILURE(PutPicture("art/wide", 16, 8, kRed));
  // The box is 160 x 40: twice as wide as the picture's aspect.
  Load("{\"type\":\"gfx_billboard\",\"id\":5,\"pos\":\"0,0\",\"size\":\"80,20\",\"image\":\"art/wide\"}");
  CObject_Gfx_Billboard* board = Get<CObject_Gfx_Billboard>(5);
  ASSERT_TRUE(board && board->IsImageLoaded());
  // The picture is 16 x 8, aspect 2. At the box height of 40 it is 80 wide, which fits into 160,
  // so height is the limit.
  const CVector2 size = board->GetFittedSize();
  EXPECT_FLOAT_EQ(size.x, 80.0f) << "the box height times the aspect";
  EXPECT_FLOAT_EQ(size.y, 40.0f);
  const CBox box = DrawAt(*board, -640.0f, -360.0f);
  EXPECT_NEAR(box.x1 - box.x0, 80, 1);
  EXPECT_NEAR(box.CentreX(), 640.0f, 1.0f);
  EXPECT_TRUE(board->CallInput("hide", 0, 0, nullptr, false));
  EXPECT_TRUE(board->m_uRuntimeFlags & kObjectFlagHidden);
}

TEST_F(ArtKindsTest, ClipsSnapToAtLeast256AndBloomPresetsStandForTheirValuesInTheEditor)
{
  CObject_Gfx_Clip clip;
  // On a grid of 64, 100 would snap to 128 and is raised to 256, while 700 goes to the nearest
  // multiple, 11 * 64 = 704.
  const CIntPair snapped = clip.SnapEditSize(CIntPair{100, 700}, 64);
  EXPECT_EQ(snapped.x, 256);
  EXPECT_EQ(snapped.y, 704);

  // Names a preset and also a threshold that contradicts it. With the editor on, the preset's 0.47
  // wins; in the game the written 0.1 stays, and the base intensity, which is not in the text,
  // stays at 1.
  const std::string json = "{\"type\":\"gfx_clip\",\"bloom_preset\":\"thunderstorm\",\"bloom_threshold\":0.1}";
  struct
  {
    bool m_bEditor;
    float m_fThreshold;
    float m_fBase;
  } const cases[] = {{true, 0.47f, 0.89f}, {false, 0.1f, 1.0f}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_bEditor);
    g_GameServices.m_bEditorEnabled = c.m_bEditor;
    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_GfxClip, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*object, json));
    auto* read = static_cast<CObject_Gfx_Clip*>(object.get());
    EXPECT_EQ(read->m_iBloomPreset, 8);
    EXPECT_FLOAT_EQ(read->m_fBloomThreshold, c.m_fThreshold);
    EXPECT_FLOAT_EQ(read->m_fBaseIntensity, c.m_fBase);
  }
  // In the editor the preset hides the four rows; "custom" shows them.
  g_GameServices.m_bEditorEnabled = true;
  for (const char* preset : {"thunderstorm", "custom"})
  {
    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_GfxClip, nullptr);
    ASSERT_TRUE(ReadObjectJsonText(*object, std::string("{\"type\":\"gfx_clip\",\"bloom_preset\":\"") + preset + "\"}"));
    CSerializer s;
    // In this mode Serialize collects one entry per property instead of reading or writing values.
    s.m_iMode = CSerializer::Mode_PropertyList;
    s.m_pTargetObject = object.get();
    object->Serialize(s);
    // Points into the serializer's own list, so it is good only while that list is left alone.
    const CPropertyEntry* row = nullptr;
    for (const CPropertyEntry& entry : s.m_lProperties)
      row = entry.m_sKey == "bloom_threshold" ? &entry : row;
    ASSERT_TRUE(row) << preset;
    // The lowest flag bit marks a row that is shown.
    EXPECT_EQ((row->m_iFlags & 1) != 0, std::string(preset) == "custom") << preset;
  }
}

TEST_F(ArtKindsTest, AClipSwitchesBloomAndGradingWhileTheCameraIsInsideIt)
{
  ASSERT_NO_FATAL_FAILURE(PutPicture("grading/dusk", 16, 16, 0xFF806040u));
  // The editor turns the preset into values and writes them; the game reads those.
  g_GameServices.m_bEditorEnabled = true;
  std::shared_ptr<CObject> edited = CreateObjectById(ObjectKind_GfxClip, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*edited, "{\"type\":\"gfx_clip\",\"bloom_preset\":\"saturated\"}"));
  const std::string written = JsonOf(*edited);
  g_GameServices.m_bEditorEnabled = false;
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, written.data(), written.size())) << written;
  ASSERT_TRUE(document.HasMember("bloom_intensity")) << "the preset's values are written: " << written;
  auto& a = document.GetAllocator();
  // AddMember does not look for an existing key, so the written ones are removed first; otherwise
  // each name would be there twice.
  document.RemoveMember("type");
  document.RemoveMember("id");
  document.RemoveMember("pos");
  document.RemoveMember("size");
  document.AddMember("type", "gfx_clip", a);
  document.AddMember("id", 3, a);
  // With half extents of 200 the clip covers x from 200 to 600 and y from -200 to 200.
  document.AddMember("pos", "400,0", a);
  document.AddMember("size", "200,200", a);
  document.AddMember("color_grading", "grading/dusk", a);
  Load(JsonToString(document));
  auto* clip = Get<CObject_Gfx_Clip>(3);
  ASSERT_TRUE(clip);
  ASSERT_NE(clip->GetColorGradingImage(), nullptr);
  ASSERT_EQ(m_Level.m_lGfxClips.size(), 1u);

  CScreenComposite composite;
  CImageD3D screen;
  RenderLock lock;
  MakeTarget(screen, 64, 32);
  struct
  {
    const char* m_pName;
    CVector3 m_Camera;
    float m_fBloom;
    // The camera is the corner of a 64 x 32 view. From (360,-16) the middle is (392,0), inside the
    // clip; from (-32,-16) it is (0,0), 200 pixels left of it.
    int m_iGradings;
  } const cases[] = {{"inside", {360.0f, -16.0f, 1.0f}, 2.0f, 1}, {"outside", {-32.0f, -16.0f, 1.0f}, 0.0f, 0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // The target is pushed before the composite frame is made and stays until the areas are
    // gathered.
    PushRenderTarget(&screen);
    CCompositeFrame frame(&m_lScratch, &composite, &m_Level, c.m_Camera, 0x3A18u, 0);
    frame.AddCurrentLevel();
    frame.m_bBloom = frame.m_bColorGrading = true;
    CBackgroundList backgrounds;
    CColorGradingList grading;
    CBloomParams bloom;
    CCausticsParams caustics;
    frame.GatherAreas(c.m_Camera, backgrounds, grading, bloom, caustics);
    PopRenderTarget();
    EXPECT_NEAR(bloom.m_fBloomIntensity, c.m_fBloom, 1e-4f);
    EXPECT_EQ(grading.m_iWeightCount, c.m_iGradings);
    if (c.m_iGradings)
    {
      EXPECT_NEAR(bloom.m_fThreshold, 0.25f, 1e-4f) << "the saturated preset's threshold";
    }
  }
}

TEST_F(ArtKindsTest, ACounterRollsToANeighbourOverTwentyTicksAndJumpsFurther)
{
  Load("{\"type\":\"logic_counter\",\"id\":3,\"pos\":\"0,0\",\"start\":4,\"max\":20},"
       "{\"type\":\"gfx_counter\",\"id\":5,\"pos\":\"0,0\",\"size\":\"32,24\",\"logic_counter\":3}");
  auto* counter = Get<CObject_Gfx_Counter>(5);
  auto* logic = Get<CObject_Logic_Counter>(3);
  ASSERT_TRUE(counter && logic);
  EXPECT_EQ(counter->m_pCounter, logic);
  // A local copy that is passed in by hand; the game's own counter does not move in this test.
  int32_t tick = GetGameState().m_iTickCounter;
  counter->UpdateRoll(tick);
  // Displayed values are 16.16 fixed point: 4 << 16 is exactly 4, and adding 1 << 15 makes 4.5.
  EXPECT_EQ(counter->GetDisplayedFixed(tick), 4 << 16) << "first shown at once";

  logic->m_iValue = 5;
  // This call notices the new value and starts the roll, so the display still reads 4 at this
  // tick.
  counter->UpdateRoll(tick);
  EXPECT_EQ(counter->GetDisplayedFixed(tick), 4 << 16);
  counter->UpdateRoll(tick + 10);
  EXPECT_EQ(counter->GetDisplayedFixed(tick + 10), (4 << 16) + (1 << 15)) << "halfway after ten ticks";
  counter->UpdateRoll(tick + 19);
  EXPECT_LT(counter->GetDisplayedFixed(tick + 19), 5 << 16);
  counter->UpdateRoll(tick + 20);
  EXPECT_EQ(counter->GetDisplayedFixed(tick + 20), 5 << 16) << "there after twenty";

  tick += 30;
  // From 5 to 8 is a step of three, too far to roll.
  logic->m_iValue = 8;
  counter->UpdateRoll(tick);
  EXPECT_EQ(counter->GetDisplayedFixed(tick), 8 << 16) << "more than two at once jumps";

  // The window slides by a smoothstep of one line.
  EXPECT_FLOAT_EQ(CObject_Gfx_Counter::RollOffset(60.0f, 0.0f), 0.0f);
  // The height of 60 covers three lines, so one line is 20; a smoothstep at 0.5 is 0.5, which
  // gives 10. A negative fraction mirrors it.
  EXPECT_FLOAT_EQ(CObject_Gfx_Counter::RollOffset(60.0f, 0.5f), 10.0f);
  EXPECT_NEAR(CObject_Gfx_Counter::RollOffset(60.0f, -0.5f), -10.0f, 1e-4f);
}

TEST_F(ArtKindsTest, ACounterDrawsTheLinesAroundItsValue)
{
  Load("{\"type\":\"logic_counter\",\"id\":3,\"pos\":\"0,0\",\"start\":0},"
       "{\"type\":\"gfx_counter\",\"id\":5,\"pos\":\"0,0\",\"size\":\"32,24\",\"logic_counter\":3}");
  CTestFont font;
  g_GameServices.m_pFrontEndFont = &font;
  auto* counter = Get<CObject_Gfx_Counter>(5);
  ASSERT_TRUE(counter);
  DrawAt(*counter, -640.0f, -360.0f);
  std::vector<std::string> lines;
  for (const auto& run : font.m_lRuns)
    lines.push_back(run.m_sText);
  // The neighbours are drawn along with the value so that a roll has a line to slide in; below 0
  // that is -1.
  EXPECT_EQ(lines, (std::vector<std::string>{"-1", "0", "1"}));
  EXPECT_EQ(counter->m_TextImage.m_iWidth, kCounterImageWidth);
  EXPECT_EQ(counter->m_TextImage.m_iHeight, 3 * font.m_iLineHeight);
  EXPECT_EQ(counter->m_iShownValue, 0);
}

TEST_F(ArtKindsTest, ACounterNamingNoLogicCounterShowsZeroAndIsReportedOnce)
{
  // Counter 5 names an object of another kind and counter 6 an id that does not exist.
  Load("{\"type\":\"logic_forward\",\"id\":3,\"pos\":\"0,0\"},"
       "{\"type\":\"gfx_counter\",\"id\":5,\"pos\":\"0,0\",\"logic_counter\":3},"
       "{\"type\":\"gfx_counter\",\"id\":6,\"pos\":\"0,0\",\"logic_counter\":77}");
  CTestFont font;
  g_GameServices.m_pFrontEndFont = &font;
  for (int32_t id : {5, 6})
  {
    SCOPED_TRACE(id);
    auto* counter = Get<CObject_Gfx_Counter>(id);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->m_pCounter, nullptr);
    DrawAt(*counter, -640.0f, -360.0f);
    EXPECT_EQ(counter->m_iShownValue, 0) << "shows 0";
    // Resetting must not report the same bad name again; the log is not cleared, so a second
    // message would raise the count to 2.
    counter->Reset();
    EXPECT_EQ(CountOccurrences(LogTail(), "#" + std::to_string(id) + " names no logic_counter"), 1) << LogTail();
  }
}

TEST_F(ArtKindsTest, HeightMapsAreNeverDrawnInTheGame)
{
  Load("{\"type\":\"gfx_heightmap\",\"id\":5,\"pos\":\"0,0\",\"size\":\"40,40\",\"height\":0.5,"
       "\"gfx\":{\"image\":\"art/red\",\"area\":\"-20,-20,40,40\"}}");
  auto* map = Get<CObject_Gfx_HeightMap>(5);
  // The picture has to be loaded, or an empty frame would prove nothing.
  ASSERT_TRUE(map && map->IsImageLoaded());
  EXPECT_FLOAT_EQ(map->m_fHeight, 0.5f);
  const CBox box = DrawAt(*map, -640.0f, -360.0f);
  EXPECT_EQ(box.x1, -1) << "nothing red";
}

TEST_F(ArtKindsTest, TheWorldMapTakesItsArtFromTheMapLevelsGfxAndClip)
{
  ASSERT_NO_FATAL_FAILURE(PutPicture("map/map_bkg", 8, 8, kRed));
  ASSERT_NO_FATAL_FAILURE(PutPicture("map/map_top", 8, 8, kRed));
  ASSERT_NO_FATAL_FAILURE(PutPicture("map/sky", 8, 8, kRed));
  // The top picture comes before the background, so a match by order instead of by image name
  // would swap them. The first clip has no background and has to be passed over.
  Load("{\"type\":\"gfx\",\"id\":5,\"pos\":\"0,0\",\"gfx\":{\"image\":\"map/map_top\",\"area\":\"0,0,8,8\"}},"
       "{\"type\":\"gfx\",\"id\":6,\"pos\":\"0,0\",\"gfx\":{\"image\":\"map/map_bkg\",\"area\":\"0,0,8,8\"}},"
       "{\"type\":\"gfx_clip\",\"id\":7,\"pos\":\"0,0\",\"size\":\"10,10\"},"
       "{\"type\":\"gfx_clip\",\"id\":8,\"pos\":\"0,0\",\"size\":\"10,10\",\"background\":\"map/sky\"}");
  CGameState& state = GetGameState();
  std::shared_ptr<CLevel> current = std::make_shared<CLevel>();
  current->m_sName = "beside_the_map";
  current->m_spMapLevel = Borrow(&m_Level);
  state.SwitchLevel(current);
  // The state points into the map level's objects rather than holding copies, so these pointers
  // are good only as long as that level is.
  EXPECT_EQ(state.m_pMapBackground, &Get<CObject_Gfx>(6)->m_Gfx);
  EXPECT_EQ(state.m_pMapTop, &Get<CObject_Gfx>(5)->m_Gfx);
  EXPECT_EQ(state.m_pMapClouds, nullptr);
  ASSERT_NE(state.m_pMapClipBackground, nullptr) << "the first clip with a loaded background";
  EXPECT_EQ(state.m_pMapClipBackground, Get<CObject_Gfx_Clip>(8)->GetBackgroundImage());
  // Leaving the level has to drop the borrowed background image too.
  state.SwitchLevel(nullptr);
  EXPECT_EQ(state.m_pMapClipBackground, nullptr);
}
