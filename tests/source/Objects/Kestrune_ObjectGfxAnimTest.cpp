// The animated art kinds on fixture levels loaded through the real loader,
// their animation from a package through the game's resource handler: the
// outputs of one-shots and hold markers, the random phases, fades, the
// platform animations, a ragdoll whose level comes late and an effect that
// follows a bone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../LevelTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "BallTestFixture.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectFxSystem.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGfxAnim.h"
#include "Vantro/_Win32/System_Win32.h"
#include "Vantro/JsonNode.h"
#include "tools/lib/AnimeArt.h"
#include "tools/lib/AnimePackageWriter.h"
#include "tools/lib/ArtAnimSamples.h"

namespace
{
// Opaque red wherever x and y both lie below 90 percent of the picture's width and height, and a
// default CColour in the strip beyond. In a picture 100 wide and 50 high, (50, 44) is red while
// (95, 10) falls in the strip.
CColour FlagShade(float x, float y, float w, float h)
{
  return x < w * 0.9f && y < h * 0.9f ? CColour{0.9f, 0.2f, 0.2f, 1.0f} : CColour{};
}

// "anim/tester": a root bone with a tip, a looping hold with a marker and a
// one-shot with one.
void WriteTesterAnime()
{
  const std::vector<std::string> actions = {"hold_idle", "wave"};
  // The second argument is the parent's index in the bone list handed to ArtProject: -1 for the
  // root, 0 for a tip hanging on it. The list's order makes "tip" bone 1, which the effect test
  // relies on.
  CAnimeBone root = Bone("root", -1, BoneKey(0, 0.0f, 0.0f, 0.0f));
  CAnimeBone tip = Bone("tip", 0, BoneKey(0, 0.3f, 0.0f, 0.0f));
  // Paired with actions by index, so hold_idle ends at frame 30 and wave at frame 20. Reordering
  // either list alone would swap the lengths and upset the tick counts the output test waits for.
  const int32_t lengths[] = {30, 20};
  for (size_t i = 0; i < actions.size(); ++i)
    tip.m_lActionKeys.push_back(BoneActionKeys(actions[i].c_str(), tip.m_RestKey,
                                               {BoneKey(0, 0.0f, 0.0f, 0.0f), BoneKey(lengths[i], 0.0f, 0.0f, 0.4f)}));
  const std::vector<CArtLayer> layers = {{"cloth", 1.0f, 0.6f, 0.0f, 0.0f, 0, &FlagShade, {}}};
  CAnimeProject project = ArtProject("anim/tester", actions, {root, tip}, layers);
  // A marker set finds its action by name, and its frames have to lie inside that action's length:
  // flap at 10 of 30, peak at 5 of 20. These marker names return in the impulses as onmarker_flap
  // and onmarker_peak.
  project.m_lBoneLayers[0].m_lMarkerSets.push_back(
      CAnimeMarkerSet{"hold_idle", {CAnimeMarker{0, "main"}, CAnimeMarker{10, "flap"}}});
  project.m_lBoneLayers[0].m_lMarkerSets.push_back(
      CAnimeMarkerSet{"wave", {CAnimeMarker{0, "main"}, CAnimeMarker{5, "peak"}}});
  int pictures = 0;
  // A failed ASSERT returns from this helper alone, so SetUp wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop there as well.
  ASSERT_TRUE(WriteArtPackage("gfx_anim_test", ".", "anim/tester", layers, 64.0f, project, pictures));
}

// One art object at the origin as JSON. The extra text is spliced in just before the closing
// brace, so it has to start with a comma; left empty, the object is still valid.
std::string Anim(int32_t id, const std::string& extra = "")
{
  return "{\"type\":\"gfx_anim_object\",\"id\":" + std::to_string(id) +
         ",\"pos\":\"0,0\",\"size\":\"64,40\",\"anim_object\":\"anim/tester\",\"anim_hold\":\"hold_idle\"" + extra + "}";
}

// The methods land inside a JSON string unchanged, so their quotes and line ends must be escaped
// already, as Method does it. Several Method results can be joined with +.
std::string Script(int32_t id, const std::string& methods)
{
  return "{\"type\":\"logic_script\",\"id\":" + std::to_string(id) + ",\"pos\":\"0,0\",\"script\":\"" + methods + "\"}";
}

// Escaped twice: the C++ literal leaves a backslash sequence in the JSON text, and the JSON parser
// turns that into the real quote or line end. Method("peak", "peak") thus reaches the script as a
// function self.peak() whose body is debugText("peak"), and that line is what the test counts in
// the log.
std::string Method(const char* name, const char* text)
{
  return std::string("function self.") + name + "()\\r\\ndebugText(\\\"" + text + "\\\")\\r\\nend\\r\\n";
}

// The garland as the table places it: its object's JSON from the table's
// level, mirrored when asked.
std::string TableGarlandJson(bool mirrored)
{
  const std::string text =
      CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/levels/bumbleglen_table/level.json");
  rapidjson::Document table;
  // A table that doesn't parse or has no objects gives an empty string, as does one without a
  // garland. Both callers assert on the result before they load it.
  if (!JsonParseText(table, text.data(), text.size()) || !table.HasMember("objects"))
    return "";
  for (rapidjson::Value& object : table["objects"].GetArray())
  {
    // The HasMember check comes first because indexing a rapidjson value by a name it lacks is an
    // error. The search ends at the first garland.
    if (!object.HasMember("anim_object") || std::string(object["anim_object"].GetString()) != "anim/garland")
      continue;
    if (mirrored)
      object.AddMember("flipped", 1, table.GetAllocator());
    return JsonToString(object);
  }
  return "";
}

// Fixture for the animated kinds. SetUp writes the tester package, Load builds the level from
// JSON, Step lets game time pass and Draw runs an object's drawing. Several results, such as a
// built ragdoll or a placed bone, appear only once Draw has run. Global services and the
// renderer's settings are shared with other tests, and the scratch images gathered by Draw stay in
// m_lScratch until TearDown.
class ArtAnimTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    // A fatal failure here ends SetUp, and googletest then skips the test body, so no test goes on
    // without a renderer.
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    BallTestBase::SetUp();
    g_GameServices.m_pResourceHandler = &m_Handler;
    // Without gravity a ragdoll's bodies are not pulled away from the places the tests compute for
    // them.
    g_GameServices.m_fDebugGravity = 0.0f;
    m_System.m_bBatch = 1;
    ASSERT_NO_FATAL_FAILURE(WriteTesterAnime());
  }
  void TearDown() override
  {
    {
      // The inner block ends the lock before the level is reset; the lock is needed only while the
      // scratch images are released.
      RenderLock lock;
      ReleaseScratchImages(m_lScratch);
    }
    g_GameServices.m_iControllerGlyphs = 1;
    m_Level.ResetRuntime();
    BallTestBase::TearDown();
  }

  // Callers go on even when the load fails, since the ASSERT leaves just this helper; they
  // therefore assert on the objects they fetch. The log is cleared last, so a test counts lines
  // written after loading and none from the load itself.
  void Load(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("animfix", objects));
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    LogTailClear();
  }
  template <typename T>
  T* Get(int32_t id)
  {
    // An object of another type comes back as null, so one ASSERT on the pointer covers the kind
    // as well as the presence.
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }
  void Step(int frames = 1)
  {
    for (int i = 0; i < frames; ++i)
    {
      // The clock moves before the level ticks, so objects see the new time within the same step.
      // Swapping the two would shift each output by one tick.
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }
  // Draws one object into a 128 by 128 target whose top-left corner is at world (-64, -64), which
  // puts the world's origin in the middle. The pixels are not read: the tests want what drawing
  // does to the object.
  void Draw(CObject& object)
  {
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, 128, 128);
    CDrawContext context;
    SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{-64.0f, -64.0f, 1.0f}, 128, 128, 0xFFFFu, 0);
    PushRenderTarget(&target);
    // The view goes on after the target and comes off before it, so both stacks are as they were
    // when Draw returns.
    g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
    object.Draw(context);
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
  }

  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST_F(ArtAnimTest, AnimatedArtFiresItsDoneAndMarkerOutputs)
{
  // An impulse reads output, input, target id: "onmarker_peak,peak,6" calls the method peak on
  // object 6, the script, which writes its name to the log.
  Load(Anim(5, ",\"impulse0\":\"ondone_wave,done,6\",\"impulse1\":\"onmarker_peak,peak,6\","
               "\"impulse2\":\"onmarker_flap,flap,6\"") +
       "," + Script(6, Method("done", "done") + Method("peak", "peak") + Method("flap", "flap")));
  auto* art = Get<CObject_Gfx_AnimObject>(5);
  ASSERT_TRUE(art && art->GetUsableAnim());
  ASSERT_TRUE(art->CallInput("play_anim_wave", 0, 0, nullptr, false));
  // The hold's 30 frames last 60 ticks, so a frame is two ticks and the 20 frames of wave are over
  // after 40. 45 ticks leave a small margin for the done output.
  Step(45);
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "peak\n"), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "done\n"), 1) << log;
  EXPECT_LT(log.find("peak\n"), log.find("done\n"));
  LogTailClear();
  // 150 ticks are two and a half loops of the hold. Where in the loop the count begins decides
  // whether flap comes up two or three times, hence the range below.
  Step(150);
  const int flaps = CountOccurrences(LogTail(), "flap\n");
  EXPECT_GE(flaps, 2) << "the hold's marker once a 60-tick loop: " << LogTail();
  EXPECT_LE(flaps, 3) << LogTail();
}

TEST_F(ArtAnimTest, CopiesStartTheirHoldsAtDifferentPhases)
{
  // Object 7 ignores slow motion, so its hold is timed by the tick counter rather than by the game
  // clock; it is compared on its own further down.
  Load(Anim(5) + "," + Anim(6) + "," + Anim(7, ",\"ignore_slowmotion\":1"));
  const CAnimQueueEntry* a = Get<CObject_Gfx_AnimObject>(5)->m_Anim.m_Queue.GetHold();
  const CAnimQueueEntry* b = Get<CObject_Gfx_AnimObject>(6)->m_Anim.m_Queue.GetHold();
  const CAnimQueueEntry* c = Get<CObject_Gfx_AnimObject>(7)->m_Anim.m_Queue.GetHold();
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(a->m_iStart, b->m_iStart);
  const int64_t clock = GetGameState().m_iGameClock;
  for (const CAnimQueueEntry* hold : {a, b})
  {
    EXPECT_LE(hold->m_iStart, clock) << "shown at once";
    // Times keep whole ticks in the upper 32 bits, so 6000 ticks are 6000 << 32. The bound of 6001
    // leaves one tick of room for the fraction and for the clock having moved.
    EXPECT_GE(hold->m_iStart, clock - (int64_t(6001) << 32)) << "within 6000 ticks";
  }
  // The counter holds whole ticks, so it is shifted to the same fixed-point form before it can be
  // compared with a start time.
  const int64_t ticks = static_cast<int64_t>(GetGameState().m_iTickCounter) << 32;
  EXPECT_LE(c->m_iStart, ticks) << "on the tick counter";
  EXPECT_GE(c->m_iStart, ticks - (int64_t(6001) << 32));
}

TEST_F(ArtAnimTest, FadesUseTheFadeDurationAndHiddenArtFadesInFromNothing)
{
  Load(Anim(5, ",\"fade_duration\":0,\"hidden\":1") + "," + Anim(6, ",\"fade_duration\":500"));
  auto* instant = Get<CObject_Gfx_AnimObject>(5);
  auto* slow = Get<CObject_Gfx_AnimObject>(6);
  ASSERT_TRUE(instant && slow);
  // Durations are given in milliseconds and kept in ticks at 60 a second: 500 * 60 / 1000 = 30.
  EXPECT_EQ(slow->m_iFadeDuration, 30) << "500 ms";
  ASSERT_TRUE(instant->CallInput("fade_in", 0, 0, nullptr, false));
  EXPECT_FALSE(instant->m_uRuntimeFlags & kObjectFlagHidden);
  EXPECT_EQ(GfxFadeAlpha(instant->m_Fade, GetGameState().m_iTickCounter), 255) << "a duration of 0 is at once";
  ASSERT_TRUE(slow->CallInput("fade_out", 0, 0, nullptr, false));
  // The counter is moved by hand instead of through Step, so nothing else in the level runs. 30
  // ticks are the whole duration, so the alpha has to arrive at exactly 0.
  GetGameState().m_iTickCounter += 30;
  EXPECT_EQ(GfxFadeAlpha(slow->m_Fade, GetGameState().m_iTickCounter), 0);
}

TEST_F(ArtAnimTest, ThePlatformKindShowsTheAnimationOfTheGlyphsInUse)
{
  // Both keys name the same package, yet the object holds an animation for each, m_Anim and m_Ps4.
  // The choice below can then be told only by address.
  Load("{\"type\":\"gfx_anim_object_platform\",\"id\":5,\"pos\":\"0,0\",\"size\":\"64,40\","
       "\"anim_object\":\"anim/tester\",\"anim_object_ps4\":\"anim/tester\",\"anim_hold\":\"hold_idle\"}");
  auto* art = Get<CObject_Gfx_AnimObject_Platform>(5);
  ASSERT_TRUE(art);
  ASSERT_TRUE(art->m_Ps4.IsUsable());
  EXPECT_FALSE(art->m_Ps4.m_Queue.m_lEntries.empty()) << "its hold runs too";
  struct
  {
    int32_t m_iGlyphs;
    const CKestrune_AnimObject* m_pChosen;
  } const cases[] = {{kGlyphsPs4, &art->m_Ps4}, {kGlyphsXboxOne, &art->m_Anim}, {kGlyphsSwitch, &art->m_Anim}, {1, &art->m_Anim}};
  for (const auto& c : cases)
    EXPECT_EQ(&art->SelectAnim(c.m_iGlyphs), c.m_pChosen) << c.m_iGlyphs;
}

TEST_F(ArtAnimTest, ARagdollWhoseLevelArrivesAfterItsFirstDrawIsStillBuilt)
{
  // Two circles 190 pixels apart, named after the tester's bones. The constraint at 95 with a half
  // width of 95 spans from one to the other. At the ragdoll_scale of 0.1 used below the distance
  // shrinks to 19.
  CTestWorkingDir::Put("data/levels/flagrag/level.json",
                       R"({"objects":[
    {"type":"circle_dynamics","id":1,"pos":"0,0","radius":12,"bone_name":"root"},
    {"type":"circle_dynamics","id":2,"pos":"190,0","radius":12,"bone_name":"tip"},
    {"type":"dynamics_constraint_revolve","id":3,"pos":"95,0","size":"95,8"}
  ]})");
  Load("{\"type\":\"gfx_anim_object_ragdoll\",\"id\":5,\"pos\":\"0,-50\",\"size\":\"64,64\","
       "\"anim_object\":\"anim/tester\",\"anim_hold\":\"hold_idle\",\"ragdoll_scale\":0.1}");
  auto* ragdoll = Get<CObject_Gfx_AnimObject_Ragdoll>(5);
  ASSERT_TRUE(ragdoll && ragdoll->GetUsableAnim());
  ASSERT_TRUE(m_Level.m_pWorld);
  // The ragdoll level is still on its way at the first draw.
  std::shared_ptr<CLevel> late = GetLevelResource(nullptr, "flagrag", false);
  // The object's JSON names no ragdoll level, so the unloaded one is put in by hand after Load.
  // That fixes the order the test needs: first draw, then the level's arrival.
  ragdoll->m_sRagdollLevel = "flagrag";
  ragdoll->m_spRagdollLevel = late;
  // Counted before the first draw, as the baseline that both the unbuilt and the built state are
  // measured against.
  const int bodies = m_Level.m_pWorld->GetBodyCount();
  Draw(*ragdoll);
  EXPECT_FALSE(ragdoll->m_bBuilt);
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), bodies);
  // Loads on the spot, so the next draw surely finds the level ready and the test needs no
  // waiting.
  ASSERT_TRUE(late->LoadNow());
  Draw(*ragdoll);
  EXPECT_TRUE(ragdoll->m_bBuilt) << "built on a later draw";
  ASSERT_EQ(ragdoll->m_Ragdoll.m_lBodies.size(), 2u);
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), bodies + 2);
  // The physics world counts 100 pixels as one unit. The tip circle sits at 190 * 0.1 = 19 to the
  // right of the object at (0, -50).
  const b2Vec2 at = ragdoll->m_Ragdoll.m_lBodies[1]->GetPosition();
  EXPECT_NEAR(at.x * 100.0f, 19.0f, 0.01f) << "the tip circle at the scale, from the object";
  EXPECT_NEAR(at.y * 100.0f, -50.0f, 0.01f);
  EXPECT_EQ(ragdoll->m_Ragdoll.m_lBodies[0]->GetFixtureList()->GetFilterData().categoryBits, 0x800);
  Draw(*ragdoll);
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), bodies + 2) << "never built twice";
}

TEST_F(ArtAnimTest, AnEffectFollowsTheBoneOfAnimatedArt)
{
  // Both effects stand at (300, 300), far from the art at the origin, so a position taken from the
  // effect object by mistake would fail the range check at the end.
  Load(Anim(5) + ",{\"type\":\"fx_system\",\"id\":6,\"pos\":\"300,300\",\"attach_to\":5,\"attach_bone\":\"TIP\"}," +
       "{\"type\":\"fx_system\",\"id\":7,\"pos\":\"300,300\",\"attach_to\":5,\"attach_bone\":\"nothing\"}");
  auto* art = Get<CObject_Gfx_AnimObject>(5);
  auto* fx = Get<CObject_FxSystem>(6);
  auto* lost = Get<CObject_FxSystem>(7);
  ASSERT_TRUE(art && fx && lost);
  EXPECT_EQ(fx->m_pFollow, art);
  EXPECT_EQ(fx->m_iBone, 1) << "found without regard to case";
  EXPECT_EQ(lost->m_pFollow, nullptr);
  // One entry for two effects: the one whose bone was not found adds no attach point. The entry
  // exists from loading on, but holds no position until the art is drawn.
  ASSERT_EQ(art->m_Anim.m_Queue.m_lAttachPoints.size(), 1u);
  EXPECT_FALSE(art->m_Anim.m_Queue.m_lAttachPoints[0].m_bValid);
  Draw(*art);
  const CAnimAttachPoint& point = art->m_Anim.m_Queue.m_lAttachPoints[0];
  ASSERT_TRUE(point.m_bValid) << "the animation's draw places the bone";
  EXPECT_NEAR(point.m_Position.x, 0.0f, 64.0f) << "near the art, not at the effect object";
  EXPECT_NEAR(point.m_Position.y, 0.0f, 64.0f);
}

// The editor fits the box to the art's aspect on every load, and the ragdoll
// is drawn at the box's half height: the table's box must already have that
// aspect, or a save from the editor redraws the garland at another scale.
TEST_F(ArtAnimTest, TheTablesGarlandKeepsItsPlacedSizeInTheEditor)
{
  // The garland's package has to be on disk before Load asks for it; SetUp writes only the
  // tester's.
  ASSERT_TRUE(WriteArtAnimSamples("data"));
  const std::string placed = TableGarlandJson(false);
  rapidjson::Document object;
  ASSERT_TRUE(JsonParseText(object, placed.data(), placed.size()) && object.HasMember("size")) << placed;
  int width = 0, height = 0;
  // Taken from the JSON text and not from the object, because loading in the editor may refit the
  // object's box, and that is the change this test looks for.
  ASSERT_EQ(sscanf(object["size"].GetString(), "%d,%d", &width, &height), 2) << placed;
  // Has to be on before Load, since the box is fitted while the object loads.
  g_GameServices.m_bEditorEnabled = true;
  Load(placed);
  CObject_Gfx_AnimObject_Ragdoll* garland = nullptr;
  // The garland keeps whatever id the table gives it, so it is found by its type; the first match
  // is kept.
  for (const std::shared_ptr<CObject>& each : m_Level.m_lObjects)
    garland = garland ? garland : dynamic_cast<CObject_Gfx_AnimObject_Ragdoll*>(each.get());
  ASSERT_TRUE(garland && garland->GetUsableAnim());
  EXPECT_EQ(garland->m_HalfSize.x, width);
  EXPECT_EQ(garland->m_HalfSize.y, height) << "the art's aspect gives the table's half height";
  EXPECT_FLOAT_EQ(static_cast<float>(garland->m_HalfSize.y), kGarlandDrawScale) << "the scale the ragdoll level is made for";
  EXPECT_FLOAT_EQ(garland->m_fRagdollScale, kGarlandRagdollScale);
}

TEST_F(ArtAnimTest, TheTablesGarlandIsDrawnJoinedWhereverItsLinksBend)
{
  ASSERT_TRUE(WriteArtAnimSamples("data"));
  for (const bool mirrored : {false, true})
  {
    SCOPED_TRACE(mirrored ? "mirrored" : "as placed");
    const std::string placed = TableGarlandJson(mirrored);
    ASSERT_FALSE(placed.empty()) << "the table places the garland";
    Load(placed);
    CObject_Gfx_AnimObject_Ragdoll* garland = nullptr;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
      garland = garland ? garland : dynamic_cast<CObject_Gfx_AnimObject_Ragdoll*>(object.get());
    ASSERT_TRUE(garland && garland->GetUsableAnim() && garland->m_spRagdollLevel);
    // Waits for the loader thread to bring the queued level.
    ASSERT_EQ(GetLevelResource(&m_Handler, garland->m_sRagdollLevel.c_str()), garland->m_spRagdollLevel);
    ASSERT_EQ(garland->m_spRagdollLevel->GetLoadState(), kResourceLoaded);
    Draw(*garland);
    ASSERT_TRUE(garland->m_bBuilt);
    // The checks below compare physics positions directly with drawn pixels, which holds only for
    // art without parallax.
    ASSERT_EQ(garland->m_fParallax, 0.0f);
    const CAnimObject2D& anim = *garland->GetUsableAnim();
    std::vector<b2Body*>& bodies = garland->m_Ragdoll.m_lBodies;
    ASSERT_EQ(bodies.size(), static_cast<size_t>(kGarlandLinks));
    ASSERT_EQ(garland->m_Ragdoll.m_lRevolutes.size(), static_cast<size_t>(kGarlandLinks - 1));
    // Taken once, before any bending. Both passes start from these positions, so the bent pose
    // doesn't build on the one before.
    std::vector<b2Vec2> rest;
    for (b2Body* body : bodies)
      rest.push_back(body->GetPosition());

    // Hanging straight, then every link bent, each the other way from the
    // one before: each body turned about the pivot it shares with the link
    // above.
    for (const float bend : {0.0f, 1.0f})
    {
      SCOPED_TRACE(bend == 0.0f ? "straight" : "bent");
      // Each bend is relative to the link above. At full bend the summed angles are 0.5, -0.1,
      // 0.65, 0.2 and 1.1, so neighbours lean to different sides.
      const float bends[kGarlandLinks] = {0.5f * bend, -0.6f * bend, 0.75f * bend, -0.45f * bend, 0.9f * bend};
      float angle = 0.0f;
      b2Vec2 at = rest[0];
      for (int i = 0; i < kGarlandLinks; ++i)
      {
        // The offset to this link is turned by the angle of the link above, so it must be added
        // before this link's own bend. Link 1 is placed with angle 0.5 and only then turned to
        // -0.1.
        if (i > 0)
          at += b2Mul(b2Rot(angle), rest[i] - rest[i - 1]);
        angle += bends[i];
        // Sets the pose directly without a physics step, so the solver has no chance to move the
        // bodies before they are drawn.
        bodies[i]->SetTransform(at, angle);
      }
      auto pixels = [](const b2Vec2& v) { return CVector2{v.x * 100.0f, v.y * 100.0f}; };
      // The pivot each link shares with the one above, as the joints hold it
      // (the first link's: its body's centre).
      std::vector<CVector2> pivots(kGarlandLinks, pixels(bodies[0]->GetPosition()));
      for (b2RevoluteJoint* joint : garland->m_Ragdoll.m_lRevolutes)
      {
        ASSERT_TRUE(joint);
        const CVector2 a = pixels(joint->GetAnchorA()), b = pixels(joint->GetAnchorB());
        ASSERT_NEAR(a.x, b.x, 0.01f) << "the bend is one the joints hold";
        ASSERT_NEAR(a.y, b.y, 0.01f);
        int lower = -1, upper = -1;
        for (int i = 0; i < kGarlandLinks; ++i)
        {
          if (bodies[i] == joint->GetBodyA() || bodies[i] == joint->GetBodyB())
            (lower < 0 ? lower : upper) = i;
        }
        // The scan runs upward, so lower takes the smaller index. A body missing from the list
        // leaves upper at -1 and fails here too.
        ASSERT_EQ(upper, lower + 1) << "joints link neighbours";
        pivots[static_cast<size_t>(upper)] = a;
      }

      // Drawn around the pivots on a clear target.
      CVector2 low = pivots[0], high = pivots[0];
      for (const CVector2& p : pivots)
      {
        low = CVector2{std::min(low.x, p.x), std::min(low.y, p.y)};
        high = CVector2{std::max(high.x, p.x), std::max(high.y, p.y)};
      }
      constexpr int kSize = 256;
      // Floored to whole pixels so that world and target pixels line up. Pivots from x = -10 to 31
      // have their middle at 10.5, which gives 10 and a corner at -118.
      const CVector2 corner{std::floor((low.x + high.x) * 0.5f) - kSize / 2, std::floor((low.y + high.y) * 0.5f) - kSize / 2};
      std::vector<uint32_t> shown;
      {
        RenderLock lock;
        CImageD3D target;
        MakeTarget(target, kSize, kSize);
        PushRenderTarget(&target);
        // Opaque black behind the garland, so any pixel whose colour bits are not zero was drawn
        // by it; the mask in covered leaves the alpha out.
        DrawRect(0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize), 0.5f, 0xFF000000u);
        CDrawContext context;
        SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{corner.x, corner.y, 1.0f}, kSize, kSize,
                         0xFFFFu, 0);
        g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
        garland->Draw(context);
        g_Renderer.m_ViewStack.Pop();
        PopRenderTarget();
        shown = ReadPixels(target);
      }
      // Whether the garland covers the point or a pixel beside it.
      auto covered = [&](const CVector2& p) {
        const int cx = static_cast<int>(std::lround(p.x - corner.x)), cy = static_cast<int>(std::lround(p.y - corner.y));
        for (int y = cy - 1; y <= cy + 1; ++y)
          for (int x = cx - 1; x <= cx + 1; ++x)
            if (x >= 0 && y >= 0 && x < kSize && y < kSize && (shown[static_cast<size_t>(y * kSize + x)] & 0xFFFFFFu) != 0)
              return true;
        return false;
      };
      for (int i = 0; i < kGarlandLinks; ++i)
      {
        EXPECT_TRUE(covered(pivots[static_cast<size_t>(i)])) << "drawn at the pivot of link " << i;
        if (i + 1 < kGarlandLinks)
        {
          const CVector2 a = pivots[static_cast<size_t>(i)], b = pivots[static_cast<size_t>(i + 1)];
          EXPECT_TRUE(covered(CVector2{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f})) << "a cord from link " << i << " to the next";
        }
      }

      // Each layer as drawn (its placement through its posed bone and the
      // object's matrix): a cord runs along the line from its link's pivot
      // to the next one's, a charm lies on its link's pivot.
      ASSERT_TRUE(garland->m_pPose);
      const CAnimPose& pose = *garland->m_pPose;
      const CVector2 root = pixels(bodies[0]->GetPosition());
      CMatrix3 object;
      MakeAnimTransform(object, CPosAngle{root.x, root.y, 0.0f}, static_cast<float>(garland->m_HalfSize.y), mirrored);
      int cords = 0, charms = 0;
      for (const CAnimLayer& layer : anim.m_lLayers)
      {
        const int bone = layer.m_iParentBone;
        ASSERT_TRUE(bone >= 0 && bone < kGarlandLinks) << layer.m_sName;
        // Read from the inside out: the layer's rest placement, back into its bone's own space, on
        // through the posed bone, then into the world by the object's matrix. The inverse below
        // takes a world pivot back into the layer's picture.
        const CMatrix3 drawn = Matrix3Multiply(
            Matrix3Multiply(Matrix3Multiply(Matrix3FromPosAngle(layer.m_Rest), anim.m_lBones[static_cast<size_t>(bone)].m_InverseRest),
                            pose.m_aBoneMatrices[bone]),
            object);
        const CMatrix3 back = Matrix3Inverse(drawn);
        const bool cord = layer.m_sName.rfind("cord", 0) == 0;
        (cord ? cords : charms) += 1;
        // A cord is tested at its own link's pivot and at the next one's, a charm at its own
        // alone.
        for (int end = bone; end <= (cord ? bone + 1 : bone); ++end)
        {
          // The pivot in the layer's picture, in units from its centre.
          const CVector2 p = Matrix3TransformPoint(back, pivots[static_cast<size_t>(end)]);
          EXPECT_LE(std::fabs(p.x), layer.m_fWidth * 0.5f) << layer.m_sName << " reaches the pivot of link " << end;
          // A cord's pivots have to lie on its middle line, so hardly any height is allowed; a
          // charm may hold its pivot anywhere within its height.
          EXPECT_LE(std::fabs(p.y), cord ? 0.01f : layer.m_fHeight * 0.5f)
              << layer.m_sName << " at the pivot of link " << end << " (" << p.x << ", " << p.y << ")";
        }
      }
      EXPECT_EQ(cords, kGarlandLinks - 1);
      EXPECT_EQ(charms, kGarlandLinks);
    }
  }
}
