/*
 * Builds small effect levels from JSON text and checks what their nodes do in the editor: the live
 * preview, the saved fx.json definition, cloning, replays and the drawn particle count. The
 * fixture writes a level.json into a scratch working folder and loads it with CLevel_Fx. Tests
 * then edit nodes and call OnEdited, save the level, or read the result back through CFxSystem.
 * Equality is mostly judged by serialized bytes or raw particle memory, so preview and game must
 * agree exactly. Seeds come from the global replay counter plus the node id, which is why the
 * fixture resets that counter around the tests.
 */
#include "Objects/Kestrune_ObjectFxNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "../GameStateTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "Edit/Kestrune_Edit.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "Vantro/RenderDef.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Resource.h"

namespace
{
namespace fs = std::filesystem;

// Ends in a comma because it is put in front of other objects in the same JSON array, so at least
// one object must follow it.
const char kFxInfo[] = R"({"type":"levelinfo","id":1,"leveltype":"fx"},)";

// A spark fountain (point, acceleration, glowdust), a ring of dust (circle,
// randomness and drag, a basic sprite) and the effect's sound.
const char kFountain[] =
  R"({"type":"fx_emit_point","id":10,"pos":"100,200","emit_rate":80,"particle_speed":150,)"
  R"("emit_direction":"forward","emit_direction_offset":4712389,"emit_direction_rng":0.2,"particle_speed_rng":0.3},)"
  R"({"type":"fx_process","id":11,"parent":10,"process_type":"acceleration","acceleration_y":300},)"
  R"({"type":"fx_render","id":12,"parent":10,"render_type":"sprite_glowdust","size":12,"flicker_freq":4},)"
  R"({"type":"fx_emit_circle","id":20,"pos":"-50,40","radius":30,"emit_rate":20,"particle_duration_rng":0.5},)"
  R"({"type":"fx_process","id":21,"parent":20,"process_type":"randomness","strength":15},)"
  R"({"type":"fx_process","id":22,"parent":20,"process_type":"drag"},)"
  R"({"type":"fx_render","id":23,"parent":20,"render_type":"sprite_basic","size_start":8},)"
  R"({"type":"sound_point","id":30,"pos":"0,0","sound":"Play_Fx_Sparks"})";

// The bytes a part writes to a binary cache: equal bytes, equal members.
template <class T>
std::vector<uint8_t> Bytes(T& part)
{
  // The stream is a local, so the written bytes are copied out into a vector before it goes away.
  // Mode, stream and target are all set before Serialize, which reads them from the serializer.
  CByteStream stream;
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteBinary;
  s.m_pStream = &stream;
  s.m_pTargetObject = &part;
  part.Serialize(s);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Cursor());
}

// Copies the particles out of the ring in age order, from the tail up to but not including the
// head. With 4 slots, tail 3 and head 1 the walk visits slots 3 and 0. Equal tail and head mean an
// empty ring, and the size test keeps an unallocated ring from being indexed or used as a modulus.
std::vector<CFxParticle> LiveParticles(const CFxEmitterState& state)
{
  std::vector<CFxParticle> out;
  const int32_t size = static_cast<int32_t>(state.m_lRing.size());
  for (int32_t i = state.m_iTail; size > 0 && i != state.m_iHead; i = (i + 1) % size)
    out.push_back(state.m_lRing[static_cast<size_t>(i)]);
  return out;
}

// The numbers of a "x,y" or "l,t,r,b" text.
std::vector<double> Numbers(const char* text)
{
  // Each round parses one number and steps over the comma after it, so "10,-20" gives {10, -20}.
  // Text that is no number adds a 0 and ends the loop, which also keeps the pointer from standing
  // still forever.
  std::vector<double> out;
  for (const char* p = text; *p;)
  {
    char* end = nullptr;
    out.push_back(strtod(p, &end));
    if (end == p)
      break;
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

// Compares by value with a tolerance of 0.001, so "10" and "10.0" match. A count mismatch leaves
// this helper at once, before the loop could index past the shorter list, but the calling test
// runs on.
void ExpectNumbers(const char* actual, const char* expected)
{
  const std::vector<double> a = Numbers(actual), e = Numbers(expected);
  ASSERT_EQ(a.size(), e.size()) << actual << " vs " << expected;
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], e[i], 1e-3) << actual << " vs " << expected;
}

// A bytewise comparison: a difference in the last bit of one float counts as a mismatch. Sizes are
// compared first so memcmp stays within both arrays, and empty lists skip it because their data()
// may be null.
bool SameParticles(const std::vector<CFxParticle>& a, const std::vector<CFxParticle>& b)
{
  return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(CFxParticle)) == 0);
}

// Shared ground for the tests: a scratch working folder, one effect level and the set of names
// already loaded. Object definitions are set up once for the suite, while game state, replay
// counter and log tail start afresh for each test.
class FxNodesTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }

  void SetUp() override
  {
    // The replay counter is part of every preview seed, so it is zeroed here: a node with id 7
    // then gets seed 7 unless the test raises the counter before loading. The fingerprint setting
    // is remembered because some tests switch it on.
    ResetGameStateForTest();
    GetGameState().m_iFxReplayCounter = 0;
    m_bChecks = AreFingerprintChecksOn();
    LogTailClear();
  }

  // The level drops its runtime state and objects first, while the game state they ran with is
  // still in place. Only then are the global settings put back for the next test.
  void TearDown() override
  {
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    SetFingerprintChecks(m_bChecks);
    GetGameState().m_iFxReplayCounter = 0;
    ResetGameStateForTest();
  }

  // The effect level of the name with the objects, through the real loader.
  // A name is loaded once per test: a second load could read the first's cache.
  bool Load(const std::string& name, const std::string& objects)
  {
    // insert reports false for a name already in the set, which fails the test but lets the load
    // go on. Tests that load several levels therefore number their names.
    EXPECT_TRUE(m_lNames.insert(name).second) << name << " loaded twice";
    // The caller passes the objects as a comma-separated list without the surrounding brackets;
    // they are added here.
    CTestWorkingDir::Put("data/fx/" + name + "/level.json", "{\"objects\":[" + objects + "]}");
    m_Level.m_sName = name;
    return m_Level.Load();
  }

  // Gives null both when no object has the id and when the object is of another type, so callers
  // assert the result before using it.
  template <class T>
  T* Find(int32_t id)
  {
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }

  // The node's entry of the effect definition.
  rapidjson::Document Entry(CObject& node)
  {
    // The entry is built with the document's own allocator, so the returned document owns all its
    // memory and can outlive later edits to the node.
    rapidjson::Document document;
    node.WriteFxDefinition(document, document.GetAllocator());
    return document;
  }

  // Declared before the level, so it is destroyed after it: the working folder still exists while
  // the level is torn down.
  CTestWorkingDir m_Cwd;
  CLevel_Fx m_Level;
  std::set<std::string> m_lNames;
  bool m_bChecks = false;
};
} // namespace

// Follows one effect along both of its routes, the nodes' own preview emitters and the saved
// definition loaded back by CFxSystem, and demands the same members and the same particles from
// each.
TEST_F(FxNodesTest, ASavedEffectLevelLoadsBackAsThePreviewsDefinitionAndPlaysThePreviewsParticles)
{
  // Must be set before the load, which is when the previews take their seeds: 5 + 10 = 15 for the
  // point and 5 + 20 = 25 for the circle.
  GetGameState().m_iFxReplayCounter = 5;
  ASSERT_TRUE(Load("fountain", std::string(kFxInfo) + kFountain)) << LogTail();
  auto* point = Find<CObject_Fx_Emit_Point>(10);
  auto* circle = Find<CObject_Fx_Emit_Circle>(20);
  ASSERT_TRUE(point && circle);
  EXPECT_EQ(point->m_Preview.m_iSeed, 15) << "the replay counter plus the id";
  EXPECT_EQ(circle->m_Preview.m_iSeed, 25);
  ASSERT_EQ(point->Emitter().m_lProcesses.size(), 1u);
  ASSERT_EQ(point->Emitter().m_lRenders.size(), 1u);
  ASSERT_EQ(circle->Emitter().m_lProcesses.size(), 2u);

  ASSERT_TRUE(m_Level.Save(false)) << LogTail();
  const std::string text = CTestWorkingDir::Get("data/fx/fountain/fx.json");
  rapidjson::Document saved;
  ASSERT_TRUE(JsonParseText(saved, text.data(), text.size())) << text;
  ASSERT_TRUE(saved.IsArray());
  // Nine objects become three entries: two emitters and the sound. The five processes and
  // renderers are nested in their emitters' "processes" and "renders" arrays, and the level info
  // adds none.
  ASSERT_EQ(saved.Size(), 3u) << text;
  EXPECT_STREQ(saved[0]["type"].GetString(), "fx_emit_point");
  EXPECT_STREQ(saved[0]["pos"].GetString(), "100,200");
  // A process entry carries its node's keys too; the loader reads past them.
  const rapidjson::Value& process = saved[0]["processes"][0];
  // In the definition "type" names the kind of process, not the node type "fx_process" as in the
  // level file.
  EXPECT_STREQ(process["type"].GetString(), "acceleration");
  EXPECT_EQ(process["id"].GetInt(), 11);
  EXPECT_EQ(process["parent"].GetInt(), 10);
  const rapidjson::Value& randomness = saved[1]["processes"][0];
  EXPECT_STREQ(randomness["type"].GetString(), "randomness");
  EXPECT_STREQ(randomness["process_type"].GetString(), "randomness");
  EXPECT_EQ(randomness["parent"].GetInt(), 20);
  EXPECT_STREQ(saved[1]["processes"][1]["type"].GetString(), "drag");
  const rapidjson::Value& render = saved[0]["renders"][0];
  EXPECT_STREQ(render["type"].GetString(), "sprite_glowdust");
  EXPECT_FALSE(render.HasMember("parent")) << "a render entry holds the renderer's keys only";
  EXPECT_STREQ(saved[2]["type"].GetString(), "sound_point");

  CFxSystem fx;
  fx.m_sName = "fountain";
  ASSERT_TRUE(fx.Load()) << LogTail();
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/fx/fountain.fx"));
  EXPECT_EQ(fx.m_sSoundEvent, "Play_Fx_Sparks");
  ASSERT_EQ(fx.m_lEmitters.size(), 2u);
  // Pairs nodes with loaded emitters by position, which holds because the definition lists the
  // emitters in level order: point first, then circle.
  CFx_EmitBase* nodes[2] = {&point->Emitter(), &circle->Emitter()};
  CObject* owners[2] = {point, circle};
  for (size_t i = 0; i < 2; ++i)
  {
    SCOPED_TRACE(i);
    CFx_EmitBase& preview = *nodes[i];
    CFx_EmitBase& loaded = *fx.m_lEmitters[i];
    EXPECT_EQ(loaded.m_iKind, preview.m_iKind);
    EXPECT_EQ(Bytes(loaded), Bytes(preview));
    // Processes and renderers are separate objects, so they are compared one by one. The counts
    // are asserted first because the loops index both lists.
    ASSERT_EQ(loaded.m_lProcesses.size(), preview.m_lProcesses.size());
    for (size_t p = 0; p < loaded.m_lProcesses.size(); ++p)
    {
      EXPECT_EQ(loaded.m_lProcesses[p]->m_iType, preview.m_lProcesses[p]->m_iType);
      EXPECT_EQ(Bytes(*loaded.m_lProcesses[p]), Bytes(*preview.m_lProcesses[p]));
    }
    ASSERT_EQ(loaded.m_lRenders.size(), preview.m_lRenders.size());
    for (size_t r = 0; r < loaded.m_lRenders.size(); ++r)
    {
      EXPECT_EQ(loaded.m_lRenders[r]->m_iType, preview.m_lRenders[r]->m_iType);
      EXPECT_EQ(Bytes(*loaded.m_lRenders[r]), Bytes(*preview.m_lRenders[r]));
    }
  }

  // The game's emitter on the preview's seed and start plays the preview's particles.
  const int32_t start = point->m_Preview.m_iStartFrame;
  // The preview's particles depend on seed and start frame. Both are copied to the game's states
  // below, 15 and 25 for the seeds, or the two runs would part from the first particle.
  ASSERT_EQ(start, FxWholeFrames(GetGameState().m_iGameClock));
  CFxEmitterState played[2];
  for (size_t i = 0; i < 2; ++i)
  {
    played[i].Init(static_cast<int32_t>(5 + owners[i]->m_iId));
    fx.m_lEmitters[i]->InitState(played[i]);
    played[i].m_iStartFrame = start;
  }
  bool emitted = false;
  for (int32_t frame = 1; frame <= 150; ++frame)
  {
    // The clock moves in uneven steps: the added part of a frame cycles through one third, two
    // thirds and none. Frames 1, 2 and 3 land at about 1.33, 2.67 and 3.0 after the start, so
    // emitting and moving must also agree between whole frames.
    const int64_t time = FxFrames(start + frame) + (frame % 3) * (kFxFrame / 3);
    point->StepPreview(time);
    circle->StepPreview(time);
    for (size_t i = 0; i < 2; ++i)
    {
      // The same order each time: PreRoll first, then Advance, both at the time the previews have
      // just been stepped to.
      fx.m_lEmitters[i]->PreRoll(played[i], FxTransform{}, time, false);
      fx.m_lEmitters[i]->Advance(FxTransform{}, time, played[i], false);
    }
    // Asserted on each frame, so the test stops at the first one where the runs differ and names
    // it.
    ASSERT_TRUE(SameParticles(LiveParticles(point->m_Preview), LiveParticles(played[0]))) << "frame " << frame;
    ASSERT_TRUE(SameParticles(LiveParticles(circle->m_Preview), LiveParticles(played[1]))) << "frame " << frame;
    // Two empty rings would also compare equal. Seeing more than 10 live particles at least once
    // proves that the comparison had something to compare.
    emitted = emitted || point->m_Preview.LiveCount() > 10;
  }
  EXPECT_TRUE(emitted) << "the fountain sprays";
}

TEST_F(FxNodesTest, TheShapeKeysFollowTheNodesGeometryIntoTheDefinition)
{
  // Angles are in millionths of a radian and sizes are half extents. The line reaches 40 from its
  // centre (10,20), so a quarter turn puts its ends at y 60 and y -20. The rectangle at (100,50)
  // with half size 30 by 20 becomes left 70, top 30, width 60, height 40. A negative second value
  // means that the second key must be missing.
  const struct
  {
    const char* m_pszNode;
    const char* m_pszKey;
    const char* m_pszValue;
    const char* m_pszSecondKey;
    double m_dSecond;
  } cases[] = {
    {R"({"type":"fx_emit_point","id":5,"pos":"12,-7"})", "pos", "12,-7", nullptr, 0.0},
    // A quarter turn: the ends lie 40 below and above the centre.
    {R"({"type":"fx_emit_line","id":5,"pos":"10,20","size":"40,16","angle":1570796})", "pos0", "10,60", nullptr, 0.0},
    {R"({"type":"fx_emit_circle","id":5,"pos":"3,4","radius":50})", "pos", "3,4", "radius", 50.0},
    {R"({"type":"fx_emit_circle","id":5,"pos":"3,4"})", "pos", "3,4", "radius", -1.0},
    // Turned by 30 degrees: the emitter gets the unturned box (left, top,
    // width, height) and the turn.
    {R"({"type":"fx_emit_rectangle","id":5,"pos":"100,50","size":"30,20","angle":523599})", "rect",
     "70,30,60,40", "angle", 523599.0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pszNode);
    // The offset of the row within the table gives shapes0, shapes1 and so on. It needs c to be a
    // reference: the address of a copy would not lie in the array.
    ASSERT_TRUE(Load("shapes" + std::to_string(&c - cases), std::string(kFxInfo) + c.m_pszNode)) << LogTail();
    CObject* node = m_Level.FindById(5, true);
    ASSERT_TRUE(node && node->GetFxEmitter());
    rapidjson::Document entry = Entry(*node);
    ASSERT_TRUE(entry.IsObject());
    EXPECT_STREQ(entry["type"].GetString(), node->GetDef().m_pTypeName);
    ASSERT_TRUE(entry.HasMember(c.m_pszKey)) << JsonToString(entry);
    // Compared as numbers because a turned end point need not come out as a whole number.
    ExpectNumbers(entry[c.m_pszKey].GetString(), c.m_pszValue);
    if (c.m_pszSecondKey && c.m_dSecond >= 0.0)
    {
      ASSERT_TRUE(entry.HasMember(c.m_pszSecondKey)) << JsonToString(entry);
      EXPECT_NEAR(entry[c.m_pszSecondKey].GetDouble(), c.m_dSecond, 1e-3);
    }
    else if (c.m_pszSecondKey)
    {
      EXPECT_FALSE(entry.HasMember(c.m_pszSecondKey)) << "the default radius 24 is left out";
    }
    if (strcmp(c.m_pszKey, "pos0") == 0)
      ExpectNumbers(entry["pos1"].GetString(), "10,-20");

    // Moved: the definition follows and the preview replays with the id as seed.
    node->m_iX += 100;
    // Writing m_iX alone tells nobody; OnEdited is the step that carries the new position on to
    // the node's emitter and preview.
    node->OnEdited();
    rapidjson::Document moved = Entry(*node);
    EXPECT_NE(JsonToString(moved), JsonToString(entry));
  }
  ASSERT_TRUE(Load("moved", std::string(kFxInfo) + R"({"type":"fx_emit_point","id":7,"pos":"1,2"})"));
  auto* point = Find<CObject_Fx_Emit_Point>(7);
  ASSERT_TRUE(point);
  point->m_iX = 300;
  point->m_iY = -40;
  point->OnEdited();
  // The counter is still 0 here, so the seed is 0 + 7.
  EXPECT_EQ(point->m_Preview.m_iSeed, 7);
  ASSERT_TRUE(m_Level.Save(false));
  const std::string text = CTestWorkingDir::Get("data/fx/moved/fx.json");
  rapidjson::Document saved;
  ASSERT_TRUE(JsonParseText(saved, text.data(), text.size())) << text;
  ASSERT_TRUE(saved.IsArray() && saved.Size() == 1u) << text;
  EXPECT_STREQ(saved[0]["pos"].GetString(), "300,-40");
}

// Editor positions of child nodes come from their emitter and the child's index. Neighbours stand
// 48 apart and the row is centred: two children sit at -24 and +24, three at -48, 0 and +48.
TEST_F(FxNodesTest, ChildrenSitInARowUnderTheirEmitter)
{
  // The drop is how far below the emitter's centre the row lies, and it grows with the shape: 40 +
  // 24 = 64 for the circle of radius 40, 30 + 24 = 54 for the rectangle of half height 30.
  const struct
  {
    const char* m_pszEmitter;
    int32_t m_iDrop;
  } cases[] = {
    {R"({"type":"fx_emit_point","id":1,"pos":"100,100"})", 32},
    {R"({"type":"fx_emit_line","id":1,"pos":"100,100"})", 38},
    {R"({"type":"fx_emit_circle","id":1,"pos":"100,100","radius":40})", 64},
    {R"({"type":"fx_emit_rectangle","id":1,"pos":"100,100","size":"50,30"})", 54},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pszEmitter);
    ASSERT_TRUE(Load("row" + std::to_string(&c - cases), std::string(c.m_pszEmitter) +
                                R"(,{"type":"fx_process","id":2,"parent":1},{"type":"fx_render","id":3,"parent":1})"))
      << LogTail();
    CObject* emitter = m_Level.FindById(1, true);
    auto* process = Find<CObject_Fx_Process>(2);
    auto* render = Find<CObject_Fx_Render>(3);
    ASSERT_TRUE(emitter && process && render);
    // Processes and renderers share one numbering, in list order, so the renderer after one
    // process gets index 1 and not 0.
    EXPECT_EQ(process->m_iChildIndex, 0);
    EXPECT_EQ(render->m_iChildIndex, 1);
    const CVector2 left = emitter->GetFxChildEditPos(process->m_iChildIndex);
    const CVector2 right = emitter->GetFxChildEditPos(render->m_iChildIndex);
    EXPECT_EQ(left.x, 76.0f) << "24 left of the emitter";
    EXPECT_EQ(right.x, 124.0f) << "24 right of the emitter";
    EXPECT_EQ(left.y, static_cast<float>(100 + c.m_iDrop));
    EXPECT_EQ(right.y, left.y);
  }
  // Three children: one under the emitter, one 48 to each side.
  ASSERT_TRUE(Load("rowthree", R"({"type":"fx_emit_point","id":1,"pos":"0,0"},{"type":"fx_process","id":2,"parent":1},)"
                          R"({"type":"fx_process","id":3,"parent":1},{"type":"fx_render","id":4,"parent":1})"));
  CObject* emitter = m_Level.FindById(1, true);
  EXPECT_EQ(emitter->GetFxChildEditPos(0).x, -48.0f);
  EXPECT_EQ(emitter->GetFxChildEditPos(1).x, 0.0f);
  EXPECT_EQ(emitter->GetFxChildEditPos(2).x, 48.0f);
}

// Reads new JSON into living nodes, as an edit does, and checks that a change of type replaces the
// part instead of carrying values over from the old one.
TEST_F(FxNodesTest, AChangedTypeMakesAFreshPartWithThatTypesDefaults)
{
  ASSERT_TRUE(Load("types", R"({"type":"fx_emit_point","id":1},)"
                            R"({"type":"fx_process","id":2,"parent":1,"process_type":"acceleration","acceleration_y":250},)"
                            R"({"type":"fx_render","id":3,"parent":1,"render_type":"sprite_basic","size_start":5})"));
  auto* process = Find<CObject_Fx_Process>(2);
  auto* render = Find<CObject_Fx_Render>(3);
  ASSERT_TRUE(process && render);
  auto* acceleration = dynamic_cast<CFx_Process_Acceleration*>(process->m_spProcess.get());
  ASSERT_TRUE(acceleration);
  EXPECT_EQ(acceleration->m_fAccelerationY, 250.0f);

  // One JSON text serves both nodes, since each takes the type key meant for it. Row order
  // matters: the type changes with each row, and the last one returns to acceleration, which the
  // check after the loop relies on for its cast.
  const struct
  {
    const char* m_pszJson;
    int32_t m_iProcess;
    int32_t m_iRender;
  } cases[] = {
    {R"({"id":2,"parent":1,"process_type":"vortex","render_type":"sprite_glowdust"})", kFxProcessVortex,
     kFxRenderSpriteGlowdust},
    {R"({"id":2,"parent":1,"process_type":"drag","render_type":"sprite_animated"})", kFxProcessDrag,
     kFxRenderSpriteAnimated},
    {R"({"id":2,"parent":1,"process_type":"acceleration","render_type":"sprite_basic"})", kFxProcessAcceleration,
     kFxRenderSpriteBasic},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pszJson);
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, c.m_pszJson, strlen(c.m_pszJson)));
    for (CObject* node : {static_cast<CObject*>(process), static_cast<CObject*>(render)})
    {
      CSerializer s;
      s.m_iMode = CSerializer::Mode_ReadJson;
      s.m_pJsonValue = &document;
      s.m_pTargetObject = node;
      node->Serialize(s);
    }
    ASSERT_TRUE(process->m_spProcess && render->m_spRender);
    EXPECT_EQ(process->m_spProcess->m_iType, c.m_iProcess);
    EXPECT_EQ(render->m_spRender->m_iType, c.m_iRender);
    // Parts straight from the factories serve as the yardstick, so the test needs no list of
    // default values of its own.
    std::shared_ptr<CFx_ProcessBase> fresh = CreateFxProcess(c.m_iProcess);
    std::shared_ptr<CFx_RenderBase> freshRender = CreateFxRender(c.m_iRender);
    EXPECT_EQ(Bytes(*process->m_spProcess), Bytes(*fresh)) << "the new type's defaults";
    EXPECT_EQ(Bytes(*render->m_spRender), Bytes(*freshRender));
  }
  // The part is fetched from the node again, because the pointer taken before the loop belongs to
  // a part that has since been replaced.
  EXPECT_EQ(static_cast<CFx_Process_Acceleration*>(process->m_spProcess.get())->m_fAccelerationY, 100.0f)
    << "back to acceleration: a fresh one, not the old 250";
}

// Two demands on a clone: it writes the same JSON as its original, and it holds parts of its own,
// so that editing one node cannot change the other.
TEST_F(FxNodesTest, ACloneCopiesTheNodesEmitterAndPartsApartFromTheOriginal)
{
  ASSERT_TRUE(Load("clone", R"({"type":"fx_emit_rectangle","id":1,"pos":"5,5","size":"20,10","emit_rate":33},)"
                            R"({"type":"fx_process","id":2,"parent":1,"process_type":"vortex","spin_strength":-40},)"
                            R"({"type":"fx_render","id":3,"parent":1,"render_type":"sprite_glowdust","size":9})"));
  for (int32_t id : {1, 2, 3})
  {
    SCOPED_TRACE(id);
    CObject* original = m_Level.FindById(id, true);
    ASSERT_TRUE(original);
    std::shared_ptr<CObject> copy = original->Clone();
    ASSERT_TRUE(copy);
    rapidjson::Document a, b;
    // A new document is null; it has to be made an object before the node can write its members
    // into it.
    a.SetObject();
    b.SetObject();
    original->WriteJson(CJsonNode(&a, &a.GetAllocator()));
    copy->WriteJson(CJsonNode(&b, &b.GetAllocator()));
    EXPECT_EQ(JsonToString(a), JsonToString(b));
  }
  auto* rectangle = Find<CObject_Fx_Emit_Rectangle>(1);
  // The shared pointer keeps the clone alive while the raw pointer from the cast is in use.
  std::shared_ptr<CObject> copy = rectangle->Clone();
  auto* copied = dynamic_cast<CObject_Fx_Emit_Rectangle*>(copy.get());
  ASSERT_TRUE(copied);
  EXPECT_NE(&copied->Emitter(), &rectangle->Emitter()) << "each node owns its emitter";
  EXPECT_EQ(copied->Emitter().m_fEmitRate, 33.0f);
  auto* vortex = Find<CObject_Fx_Process>(2);
  std::shared_ptr<CObject> processCopy = vortex->Clone();
  auto* copiedProcess = dynamic_cast<CObject_Fx_Process*>(processCopy.get());
  ASSERT_TRUE(copiedProcess);
  // Compares the pointers, not the contents: a shared process would let an edit of the copy reach
  // the original.
  EXPECT_NE(copiedProcess->m_spProcess, vortex->m_spProcess);
  EXPECT_EQ(static_cast<CFx_Process_Vortex*>(copiedProcess->m_spProcess.get())->m_fSpinStrength, -40.0f);
}

// Drives the editor's update by hand, one frame of game clock at a time, and notes the frames on
// which the replay counter moves.
TEST_F(FxNodesTest, TheReplayCounterRisesOnceTheDurationAndThirtyFramesHavePassed)
{
  g_GameServices.m_bEditorEnabled = true;
  // One shot of particles living 40 frames: the effect lasts 40 frames.
  ASSERT_TRUE(Load("replay", std::string(kFxInfo) +
                               R"({"type":"fx_emit_point","id":4,"emit_type":"oneshot","particle_duration":667},)"
                               R"({"type":"fx_render","id":5,"parent":4})"))
    << LogTail();
  auto* point = Find<CObject_Fx_Emit_Point>(4);
  ASSERT_TRUE(point);
  const int32_t duration = point->GetFxDuration();
  ASSERT_EQ(duration, 40);
  ASSERT_EQ(m_Level.m_iLongestFxDuration, duration);
  // The level is started, activated and entered before the editor updates it.
  m_Level.Start();
  m_Level.Activate();
  m_Level.Enter();
  CEdit edit;
  edit.m_pLevel = &m_Level;
  CGameState& game = GetGameState();
  std::vector<int32_t> risesAt;
  const int64_t start = game.m_iGameClock;
  // Runs for 2 * (40 + 31) = 142 frames, exactly enough for the second replay to fall on the last
  // pass. The checks after the loop rely on that.
  for (int32_t frame = 1; frame <= 2 * (duration + 31); ++frame)
  {
    game.m_iGameClock = start + FxFrames(frame);
    const int32_t before = game.m_iFxReplayCounter;
    edit.Update();
    if (game.m_iFxReplayCounter != before)
      risesAt.push_back(frame);
  }
  // The wait is 40 + 30 = 70 frames and must be exceeded, so the first rise comes at frame 71.
  // Counting starts again from there, which puts the second at 142.
  EXPECT_EQ(risesAt, (std::vector<int32_t>{duration + 31, 2 * (duration + 31)}));
  // The rebuilt node replays on the new seed from the frame of the replay.
  point = Find<CObject_Fx_Emit_Point>(4);
  ASSERT_TRUE(point);
  // Two replays have raised the counter from 0 to 2, and the node's id is 4: seed 6.
  EXPECT_EQ(point->m_Preview.m_iSeed, 2 + 4);
  EXPECT_EQ(point->m_Preview.m_iStartFrame, FxWholeFrames(game.m_iGameClock));
  EXPECT_EQ(point->Emitter().m_lRenders.size(), 1u) << "the rebuilt children hang on the rebuilt emitter";
}

TEST_F(FxNodesTest, NoReplayWithoutAnEffectLevelOrWithAnEndlessEffect)
{
  g_GameServices.m_bEditorEnabled = true;
  const char* levels[] = {
    // Continuous without an end: the level's duration is 0.
    R"({"type":"levelinfo","id":1,"leveltype":"fx"},{"type":"fx_emit_point","id":4})",
    // A plain level's nodes never replay.
    R"({"type":"levelinfo","id":1},{"type":"fx_emit_point","id":4,"emit_type":"oneshot"})",
  };
  // Both levels run in the same test, so the counter is zeroed for each and the names differ by a
  // digit. The clock then advances one frame before each of the 400 updates.
  for (const char* objects : levels)
  {
    SCOPED_TRACE(objects);
    GetGameState().m_iFxReplayCounter = 0;
    ASSERT_TRUE(Load(std::string("endless") + (objects == levels[0] ? "0" : "1"), objects)) << LogTail();
    m_Level.Enter();
    CEdit edit;
    edit.m_pLevel = &m_Level;
    CGameState& game = GetGameState();
    for (int32_t frame = 0; frame < 400; ++frame)
    {
      game.m_iGameClock += kFxFrame;
      edit.Update();
    }
    EXPECT_EQ(game.m_iFxReplayCounter, 0);
  }
}

// A name that begins with a slash or backslash must stop both Save and Load. The check that no
// "data" folder exists works for the second name only because the folder is removed at the end of
// each round.
TEST_F(FxNodesTest, NamesTheEffectRulesRefuseNameNoFilesOfAnEffectLevel)
{
  for (const char* name : {"/sparks", "\\sparks"})
  {
    SCOPED_TRACE(name);
    LogTailClear();
    CLevel_Fx level;
    level.m_sName = name;
    level.m_iMaxX = level.m_iMaxY = 100;
    EXPECT_FALSE(level.Save(false));
    EXPECT_FALSE(CTestWorkingDir::Exists("data")) << "nothing written";
    EXPECT_NE(LogTail().find("Effect name refused"), std::string::npos) << LogTail();
    // A level file is put under the name first, so that the failed load is not merely a missing
    // file.
    CTestWorkingDir::Put(std::string("data/fx/") + name + "/level.json", R"({"objects":[]})");
    EXPECT_FALSE(level.Load());
    EXPECT_EQ(level.m_iActivityState, kLevelLoadFailed);
    fs::remove_all("data");
  }
}

// A processed effect built from x 10 must not be reused once the source says 90, even when the
// source file's time has not changed.
TEST_F(FxNodesTest, ASaveWithinTheSecondOfTheLastStillRebuildsTheProcessedEffect)
{
  SetFingerprintChecks(true);
  ASSERT_TRUE(Load("quick", R"({"type":"fx_emit_point","id":1,"pos":"10,10"})"));
  ASSERT_TRUE(m_Level.Save(false));
  {
    CFxSystem fx;
    fx.m_sName = "quick";
    ASSERT_TRUE(fx.Load());
    ASSERT_TRUE(CTestWorkingDir::Exists("processed/fx/quick.fx"));
  }
  // Taken after the processed effect was made and put back after the second save, so the file time
  // alone cannot reveal the new content.
  const fs::file_time_type written = fs::last_write_time("data/fx/quick/fx.json");
  CObject* point = m_Level.FindById(1, true);
  point->m_iX = 90;
  point->OnEdited();
  ASSERT_TRUE(m_Level.Save(false));
  // As if written within the same second as the first.
  fs::last_write_time("data/fx/quick/fx.json", written);
  CFxSystem fx;
  fx.m_sName = "quick";
  ASSERT_TRUE(fx.Load());
  ASSERT_EQ(fx.m_lEmitters.size(), 1u);
  // The level holds a single point emitter, which makes the cast valid. A reused processed effect
  // would still show 10.
  EXPECT_EQ(static_cast<CFx_Emit_Point*>(fx.m_lEmitters[0].get())->m_Pos.x, 90.0f) << "made again from the new source";
}

// When the definition cannot be written, Save returns false and the processed effect of the former
// save goes too, so that no outdated effect is left to be played.
TEST_F(FxNodesTest, AFailedDefinitionWriteIsReportedAndLeavesNoProcessedEffect)
{
  SetFingerprintChecks(true);
  ASSERT_TRUE(Load("blocked", R"({"type":"fx_emit_point","id":1,"pos":"10,10"})"));
  ASSERT_TRUE(m_Level.Save(false));
  {
    CFxSystem fx;
    fx.m_sName = "blocked";
    ASSERT_TRUE(fx.Load());
  }
  // Makes sure that there was a processed effect, or its absence after the failed save would prove
  // nothing.
  ASSERT_TRUE(CTestWorkingDir::Exists("processed/fx/blocked.fx"));
  // A folder with a file in it where the definition goes: the rename fails.
  fs::remove("data/fx/blocked/fx.json");
  CTestWorkingDir::Put("data/fx/blocked/fx.json/keep", "x");
  LogTailClear();
  EXPECT_FALSE(m_Level.Save(false));
  EXPECT_NE(LogTail().find("Effect 'blocked' not saved: could not write data/fx/blocked/fx.json"), std::string::npos)
    << LogTail();
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/fx/blocked.fx"));
  EXPECT_TRUE(CTestWorkingDir::Exists("data/fx/blocked/level.json")) << "the level itself was saved";
}

// Works on a copy of the sample in the scratch folder, because the definition is written beside
// level.json and the source tree must stay as it is.
TEST_F(FxNodesTest, TheSampleSparkFountainSavesAsAPointEmitterWithAccelerationAndGlowdust)
{
  std::ifstream file(std::string(VANTRO_SOURCE_DIR) + "/data/fx/spark_fountain/level.json", std::ios::binary);
  ASSERT_TRUE(file);
  const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CTestWorkingDir::Put("data/fx/spark_fountain/level.json", source);
  // Loads the level directly: the fixture's Load would write its own level.json over the copied
  // one.
  m_Level.m_sName = "spark_fountain";
  ASSERT_TRUE(m_Level.Load()) << LogTail();
  ASSERT_TRUE(m_Level.SaveFxDefinition()) << LogTail();
  CFxSystem fx;
  fx.m_sName = "spark_fountain";
  ASSERT_TRUE(fx.Load()) << LogTail();
  ASSERT_FALSE(fx.m_lEmitters.empty());
  const CFx_EmitBase& fountain = *fx.m_lEmitters[0];
  EXPECT_EQ(fountain.m_iKind, kFxEmitPoint);
  // An end time of -1 stands for an emitter that never stops.
  EXPECT_EQ(fountain.GetEndTime(), -1) << "it sprays for as long as it is shown";
  ASSERT_FALSE(fountain.m_lProcesses.empty());
  EXPECT_EQ(fountain.m_lProcesses[0]->m_iType, kFxProcessAcceleration);
  ASSERT_FALSE(fountain.m_lRenders.empty());
  EXPECT_EQ(fountain.m_lRenders[0]->m_iType, kFxRenderSpriteGlowdust);
}

// Draws a point emitter into a 64 by 64 target to check when drawing steps the preview and when it
// updates the label with the particle count.
TEST_F(FxNodesTest, ThePreviewPlaysWhileDrawnAndItsCountShowsAfterAnUnpausedFrame)
{
  ASSERT_TRUE(TestRendererUp());
  ASSERT_TRUE(Load("drawn", R"({"type":"fx_emit_point","id":3,"pos":"32,32","emit_rate":120},)"
                            R"({"type":"fx_render","id":4,"parent":3,"render_type":"sprite_glowdust"})"));
  auto* point = Find<CObject_Fx_Emit_Point>(3);
  ASSERT_TRUE(point);
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 64, 64);
  // The context keeps a plain pointer to this list, so the list has to live as long as the context
  // is drawn with.
  std::vector<CImageD3D*> scratch;
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_ViewRect = CFloatRect{0.0f, 0.0f, 64.0f, 64.0f};
  context.m_iViewMode = 2;
  CGameState& game = GetGameState();
  // Moves the game clock on, then draws once. The low sixteen mask bits are all set, and flags
  // adds the bits that tell flat edit and paused drawing apart from a normal frame.
  auto drawAfter = [&](int32_t frames, uint32_t flags) {
    game.m_iGameClock += FxFrames(frames);
    context.m_uCategoryMask = 0xFFFFu | flags;
    PushRenderTarget(&target);
    point->Draw(context);
    PopRenderTarget();
  };
  const struct
  {
    bool m_bFxOn;
    uint32_t m_uFlags;
    const char* m_pszWhat;
  } still[] = {{false, 0u, "\"video_fxsystem\" off"}, {true, kDrawMaskFlatEdit, "flat edit drawing"}};
  for (const auto& c : still)
  {
    g_GameServices.m_bVideoFxSystem = c.m_bFxOn;
    drawAfter(20, c.m_uFlags);
    // A last time of 0 means that the preview has not been stepped, although 20 frames have passed
    // on the clock.
    EXPECT_EQ(point->m_Preview.m_iLastTime, 0) << c.m_pszWhat << ": no preview";
    EXPECT_TRUE(point->m_sLabel.empty()) << c.m_pszWhat;
  }
  g_GameServices.m_bVideoFxSystem = true;
  // Ten draws one frame apart with the paused flag set: particles must appear while the label
  // stays empty.
  for (int32_t i = 0; i < 10; ++i)
    drawAfter(1, kDrawMaskDrawModeFlag);
  EXPECT_GT(point->m_Preview.LiveCount(), 0) << "the preview plays on the game clock";
  EXPECT_TRUE(point->m_sLabel.empty()) << "frames drawn while paused show no count";
  drawAfter(1, 0);
  // The label reads live particles, a slash, then the number of slots in the ring.
  EXPECT_EQ(point->m_sLabel, std::to_string(point->m_Preview.LiveCount()) + "/" +
                               std::to_string(point->m_Preview.m_lRing.size()));
  context.m_iViewMode = 0;
  // Emptied by hand first, otherwise the count from the previous draw would still be there and
  // hide whether this draw wrote one.
  point->SetLabel("");
  drawAfter(1, 0);
  EXPECT_TRUE(point->m_sLabel.empty()) << "the count shows in edit view modes 2 and 3 only";
}

// The parents are wrong in three ways: 99 does not exist, 2 is a process and 3 is a renderer. The
// level must still load, with the point emitter left without children.
TEST_F(FxNodesTest, AChildWithoutAnEmitterParentIsReportedAndHangsNowhere)
{
  LogTailClear();
  ASSERT_TRUE(Load("orphans", R"({"type":"fx_emit_point","id":1},)"
                              R"({"type":"fx_process","id":2,"parent":99},)"
                              R"({"type":"fx_render","id":3,"parent":2},)"
                              R"({"type":"fx_process","id":4,"parent":3})"));
  EXPECT_GE(CountOccurrences(LogTail(), "Kestrune_ObjectList.cpp:"), 1) << "the missing parent is reported: " << LogTail();
  auto* point = Find<CObject_Fx_Emit_Point>(1);
  ASSERT_TRUE(point);
  EXPECT_TRUE(point->Emitter().m_lProcesses.empty());
  EXPECT_TRUE(point->Emitter().m_lRenders.empty());
  // Children of children hand no edit on in a circle.
  m_Level.FindById(3, true)->OnEdited();
  m_Level.FindById(4, true)->OnEdited();
  rapidjson::Document definition;
  // Only the emitter gets an entry; the three stray children appear neither beside it nor inside
  // it.
  m_Level.BuildFxDefinition(definition);
  ASSERT_EQ(definition.Size(), 1u);
  EXPECT_FALSE(definition[0].HasMember("processes"));
  EXPECT_FALSE(definition[0].HasMember("renders"));
}

// Children may be listed before their emitter, so they can't be attached while the list is still
// being read in order. The preview must end up with the same parts that the save writes.
TEST_F(FxNodesTest, ThePreviewHoldsTheChildrenTheSaveWritesWhateverTheirOrderAndAfterATypeChange)
{
  // The children come before their emitter in the list.
  ASSERT_TRUE(Load("order", R"({"type":"fx_render","id":2,"parent":1,"render_type":"sprite_glowdust"},)"
                            R"({"type":"fx_process","id":3,"parent":1,"process_type":"randomness"},)"
                            R"({"type":"fx_emit_point","id":1,"pos":"5,5"})"));
  auto* point = Find<CObject_Fx_Emit_Point>(1);
  auto* render = Find<CObject_Fx_Render>(2);
  auto* process = Find<CObject_Fx_Process>(3);
  ASSERT_TRUE(point && render && process);
  ASSERT_EQ(point->Emitter().m_lRenders.size(), 1u);
  // Equal pointers: the emitter and the child node share one renderer object instead of holding
  // copies.
  EXPECT_EQ(point->Emitter().m_lRenders[0], render->m_spRender);
  ASSERT_EQ(point->Emitter().m_lProcesses.size(), 1u);
  // Indexes follow the list, where the renderer comes before the process.
  EXPECT_EQ(render->m_iChildIndex, 0);
  EXPECT_EQ(process->m_iChildIndex, 1);
  EXPECT_EQ(point->Emitter().m_iRenderRandomCount, render->m_spRender->GetRandomCount());

  // The editor sets the new type and tells the child.
  const char* json = R"({"id":3,"parent":1,"process_type":"vortex"})";
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, json, strlen(json)));
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pJsonValue = &document;
  s.m_pTargetObject = process;
  process->Serialize(s);
  // Reading the new type gives the node a new process object, and OnEdited makes the emitter take
  // it up. The list must still hold one process afterwards: the old one is replaced, not joined by
  // the new.
  process->OnEdited();
  ASSERT_EQ(point->Emitter().m_lProcesses.size(), 1u);
  EXPECT_EQ(point->Emitter().m_lProcesses[0], process->m_spProcess);
  EXPECT_EQ(point->Emitter().m_lProcesses[0]->m_iType, kFxProcessVortex);
}
