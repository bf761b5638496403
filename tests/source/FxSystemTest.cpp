// Effect definitions read from fixture fx.json files and their caches, the
// runtime's emission and simulation, the curves, the processes and renders.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/Serializer.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/VertexFormat.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The fixture installs this value and the cache header test expects it back, so the two must stay
// the same constant.
constexpr uint32_t kFingerprint = 0x1234ABCDu;

// A working folder with the noise table and the fingerprint set.
class FxTest : public testing::Test
{
protected:
  // Swaps in the global state the tests depend on and keeps the old values for the destructor. The
  // handler is set to null so that loads run without one, and the fingerprint checks are switched
  // on so that a cache counts as current by its header. m_Dir is a member, so the working folder
  // exists before this body runs.
  FxTest()
  {
    FillNoiseTable(g_afNoiseTable);
    m_uOldFingerprint = g_GameServices.m_uObjectKindFingerprint;
    g_GameServices.m_uObjectKindFingerprint = kFingerprint;
    m_pOldHandler = g_GameServices.m_pResourceHandler;
    g_GameServices.m_pResourceHandler = nullptr;
    SetFingerprintChecks(true);
  }
  // Puts the saved fingerprint and handler back after a test, also when an ASSERT ended it early,
  // so no later test inherits them.
  ~FxTest() override
  {
    SetFingerprintChecks(false);
    g_GameServices.m_uObjectKindFingerprint = m_uOldFingerprint;
    g_GameServices.m_pResourceHandler = m_pOldHandler;
  }

  // A name may contain folders: "_general/spark" ends up in data/fx/_general/spark/fx.json, the
  // path the loader derives from the same name.
  static void PutFx(const std::string& name, const std::string& json)
  {
    CTestWorkingDir::Put("data/fx/" + name + "/fx.json", json);
  }
  // A definition loaded through its resource, with what the load logged.
  static std::shared_ptr<CFxSystem> Load(const char* name, std::string* log = nullptr)
  {
    // The capture has to be closed before the log is handed over. The text replaces what the
    // caller's string held, so one string can serve for several loads and a search in it sees just
    // the latest.
    testing::internal::CaptureStdout();
    std::shared_ptr<CFxSystem> fx = GetFxSystemResource(name);
    const std::string out = testing::internal::GetCapturedStdout();
    if (log)
      *log = out;
    return fx;
  }
  // The definition's cache bytes: equal bytes, equal definitions.
  static std::string CacheBytes(const CFxSystem& fx)
  {
    // EXPECT is used because ASSERT needs a function returning void. The same file is overwritten
    // by each call, which is why the bytes are returned as a string and compared in memory.
    EXPECT_TRUE(fx.WriteCache("compare.fx"));
    return CTestWorkingDir::Get("compare.fx");
  }

  // Declared first, so it is constructed before the saved values and destroyed after them.
  CTestWorkingDir m_Dir;
  uint32_t m_uOldFingerprint = 0;
  CKestrune_ResourceHandler* m_pOldHandler = nullptr;
};

// One emitter of every kind, every process and every render, all off their defaults.
const char kRichFx[] = R"([
  {"type": "sound_point", "sound": "play_sparkle", "pos": "4,4"},
  {"type": "FX_EMIT_POINT", "pos": "3.5,-2", "emit_type": "oneshot", "emit_particles": 12.5,
   "particle_duration": 500, "particle_random_rotation": 1, "emit_direction": "forward",
   "processes": [{"type": "acceleration", "acceleration_x": 12, "damping": 0.05, "relative_direction": 1,
                  "editor_key": "ignored"},
                 {"type": "Randomness", "strength": 3}],
   "renders": [{"type": "sprite_basic", "image": "fx/sparks", "drawmode": "ADD", "color_curve": "ease in",
                "color_start": "#ff102030", "size_mid": 4}]},
  {"type": "fx_emit_line", "pos0": "-10,0", "pos1": "10,5", "emit_rate": 80, "emit_duration": 1000,
   "processes": [{"type": "vortex", "pos": "1,2", "spin_strength": -50}, {"type": "drag", "drag_duration": 500}],
   "renders": [{"type": "sprite_speed_stretch", "stretch_amount": 150},
               {"type": "sprite_randomized_atlas", "atlas_size_x": 4, "atlas_size_y": 2}]},
  {"type": "fx_emit_circle", "pos": "0,8", "radius": 40, "emit_time_scatter": 250, "emit_direction_offset": 7000000,
   "renders": [{"type": "sprite_animated", "frames_x": 4, "frames_y": 2, "crossfade": "normal"},
               {"type": "sprite_glowdust", "color_front": "#80ff0000", "flicker_freq": 6, "size": 30}]},
  {"type": "fx_emit_rectangle", "rect": "-20,-10,40,20", "angle": 1570796, "emit_pre-roll": 300}
])";

TEST_F(FxTest, AFreshFxJsonWritesItsCacheWithVersionAndFingerprintAndLogsIt)
{
  // The fixture text has five elements: one sound point and four emitters. The sound point becomes
  // m_sSoundEvent instead of an emitter, hence the four expected below.
  PutFx("_general/spark", kRichFx);
  std::string log;
  std::shared_ptr<CFxSystem> fx = Load("_general/spark", &log);
  ASSERT_TRUE(fx);
  ASSERT_EQ(fx->GetLoadState(), kResourceLoaded);
  EXPECT_NE(log.find("processed: processed/fx/_general/spark.fx"), std::string::npos) << log;
  const std::string bytes = CTestWorkingDir::Get("processed/fx/_general/spark.fx");
  ASSERT_GE(bytes.size(), 8u);
  // The cache opens with two 32-bit integers, the format version and then the fingerprint. They
  // are copied out with memcpy because the string's bytes carry no promise of integer alignment. A
  // change of the cache layout that raises the version has to change the 3 expected here.
  int32_t header[2];
  memcpy(header, bytes.data(), 8);
  EXPECT_EQ(header[0], 3);
  // The header is read as signed integers, so the value is cast back before it is compared with
  // the unsigned constant.
  EXPECT_EQ(static_cast<uint32_t>(header[1]), kFingerprint);
  EXPECT_EQ(fx->m_sSoundEvent, "play_sparkle");
  ASSERT_EQ(fx->m_lEmitters.size(), 4u);
  const int32_t kinds[] = {kFxEmitPoint, kFxEmitLine, kFxEmitCircle, kFxEmitRectangle};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(fx->m_lEmitters[i]->m_iKind, kinds[i]);
  EXPECT_EQ(fx->m_lEmitters[1]->m_lRenders.size(), 2u);
  EXPECT_EQ(fx->m_lEmitters[3]->m_lRenders.size(), 0u) << "no renders: simulated, never drawn";
}

TEST_F(FxTest, TheCacheAndTheJsonGiveTheSameDefinition)
{
  PutFx("rich", kRichFx);
  std::string log;
  std::shared_ptr<CFxSystem> fromJson = Load("rich", &log);
  ASSERT_NE(log.find("processed: "), std::string::npos);
  const std::string jsonBytes = CacheBytes(*fromJson);

  // ReadCache is called on a bare object here, bypassing the resource lookup and the check whether
  // the cache is current. What is compared is therefore purely what the bytes hold.
  CFxSystem fromCache;
  fromCache.m_sName = "rich";
  ASSERT_TRUE(fromCache.ReadCache("processed/fx/rich.fx"));
  EXPECT_EQ(CacheBytes(fromCache), jsonBytes);
  EXPECT_EQ(fromCache.m_sSoundEvent, "play_sparkle");

  // A second load of the same name while the cache is current reads it and
  // does not process again.
  fromJson.reset();
  std::shared_ptr<CFxSystem> again = Load("rich", &log);
  EXPECT_EQ(log.find("processed: "), std::string::npos) << log;
  ASSERT_TRUE(again && again->GetLoadState() == kResourceLoaded);
  EXPECT_EQ(CacheBytes(*again), jsonBytes);
}

// Members read from hand-written elements.
TEST_F(FxTest, MemberFormsReadAsTheFileTablesSay)
{
  // Each row gives the text of some members, a function that picks one field out of the loaded
  // emitter, and the value expected there. The lambdas below capture nothing, which is what lets
  // them convert to the plain function pointer.
  struct Case
  {
    const char* m_pElement;
    int32_t (*m_pRead)(const CFx_EmitBase&);
    int32_t m_iExpected;
  };
  auto rotation = [](const CFx_EmitBase& e) { return static_cast<int32_t>(e.m_bRandomRotation); };
  auto duration = [](const CFx_EmitBase& e) { return e.m_iParticleDuration; };
  // Scaled by ten so that a rate fits the integer column with one decimal: a rate of 7 is expected
  // as 70.
  auto rate = [](const CFx_EmitBase& e) { return static_cast<int32_t>(e.m_fEmitRate * 10.0f); };
  auto type = [](const CFx_EmitBase& e) { return e.m_iEmitType; };
  auto offset = [](const CFx_EmitBase& e) { return e.m_iDirectionOffset; };
  auto direction = [](const CFx_EmitBase& e) { return e.m_iEmitDirection; };
  // Durations are milliseconds in the file and frames in memory, at 60 a second: 500 gives 30 and
  // 17 gives 1. A number written with a fraction, 1000.0, is not taken and leaves the default of
  // 120, while text that is no number gives 0. A oneshot takes its amount from "emit_particles",
  // so "emit_rate" beside it leaves the default of 50. Type and direction names match in any
  // letter case, and the offset 6283186 comes back wrapped to 1.
  const Case cases[] = {
    {R"("particle_random_rotation": true)", rotation, 0},
    {R"("particle_random_rotation": 1)", rotation, 1},
    {R"("particle_random_rotation": 7)", rotation, 1},
    // A row's text, as the editor's manual edit writes it back, reads as its value.
    {R"("particle_random_rotation": "1")", rotation, 1},
    {R"("particle_duration": 17)", duration, 1},
    {R"("particle_duration": 1000.0)", duration, 120},
    {R"("particle_duration": 1000)", duration, 60},
    {R"("particle_duration": "500")", duration, 30},
    {R"("particle_duration": "later")", duration, 0},
    {R"("emit_type": "oneshot", "emit_rate": 7)", rate, 500},
    {R"("emit_type": "oneshot", "emit_particles": 7)", rate, 70},
    {R"("emit_rate": 7)", rate, 70},
    {R"("emit_type": "OneShot")", type, 1},
    {R"("emit_type": "burst")", type, 0},
    {R"("emit_direction_offset": 6283186)", offset, 1},
    {R"("emit_direction": "Forward")", direction, 1},
  };
  for (const Case& c : cases)
  {
    // A new object for each row, so no member read for one row can satisfy the next.
    CFxSystem fx;
    fx.m_sName = "case";
    // The row's text is placed after the type inside one object, for example [{"type":
    // "fx_emit_point", "particle_duration": 17}].
    const std::string text = std::string(R"([{"type": "fx_emit_point", )") + c.m_pElement + "}]";
    ASSERT_TRUE(fx.ReadJson(text.data(), text.size())) << c.m_pElement;
    ASSERT_EQ(fx.m_lEmitters.size(), 1u);
    EXPECT_EQ(c.m_pRead(*fx.m_lEmitters[0]), c.m_iExpected) << c.m_pElement;
  }
}

TEST_F(FxTest, WrittenMembersUseTheirFileForms)
{
  CFxSystem fx;
  const std::string text = kRichFx;
  ASSERT_TRUE(fx.ReadJson(text.data(), text.size()));
  // The serializer writes members into an existing JSON object, so the document is made an object
  // first and lends its allocator for the strings and values added.
  rapidjson::Document document;
  document.SetObject();
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteJson;
  s.m_pJsonValue = &document;
  s.m_pJsonAllocator = &document.GetAllocator();
  // The render was read with "ADD" and is written as "add": the written spelling comes from the
  // table of names, not from the text that was read.
  fx.m_lEmitters[0]->m_lRenders[0]->Serialize(s);
  EXPECT_STREQ(document["color_start"].GetString(), "#ff102030");
  EXPECT_STREQ(document["drawmode"].GetString(), "add");
  EXPECT_STREQ(document["color_curve"].GetString(), "ease in");
  EXPECT_FALSE(document.HasMember("color_end")) << "defaults are not written";
  // Emptied before the emitter is written into the same document, so the HasMember checks below
  // can't be met by members the render left behind.
  document.SetObject();
  s.m_pTargetObject = fx.m_lEmitters[0].get();
  fx.m_lEmitters[0]->Serialize(s);
  // The file's 500 milliseconds are held as 30 frames, and writing has to turn them back into 500.
  // A rotation flag is written as the number 1, since the JSON value true would not be read back
  // as set.
  EXPECT_EQ(document["particle_duration"].GetInt(), 500);
  EXPECT_EQ(document["particle_random_rotation"].GetInt(), 1);
  EXPECT_STREQ(document["pos"].GetString(), "3.5,-2");
  // This emitter is a oneshot, so its amount is stored under "emit_particles". The reader looks
  // for that key on a oneshot, and writing "emit_rate" would lose the value on the next read.
  EXPECT_TRUE(document.HasMember("emit_particles"));
  EXPECT_FALSE(document.HasMember("emit_rate"));
}

TEST_F(FxTest, AnEffectOfOnlyASoundPointHasItsSoundAndNoEmitters)
{
  PutFx("quiet", R"([{"type": "sound_point", "sound": "a"}, {"type": "sound_point", "sound": "b"}])");
  std::shared_ptr<CFxSystem> fx = Load("quiet");
  // An empty emitter list is a successful load, unlike an unknown type, which fails it.
  ASSERT_TRUE(fx && fx->GetLoadState() == kResourceLoaded);
  EXPECT_EQ(fx->m_sSoundEvent, "b") << "a later sound point replaces an earlier one";
  EXPECT_TRUE(fx->m_lEmitters.empty());
}

TEST_F(FxTest, UnknownTypesFailTheLoadWithAReportNamingThem)
{
  struct Case
  {
    const char* m_pJson;
    const char* m_pReport;
  };
  // One row for each level at which a type name is looked up: the emitter itself, its processes
  // and its renders. An error in a nested element has to fail the whole definition.
  const Case cases[] = {
    {R"([{"type": "fx_emit_spiral"}])", "unknown emitter type 'fx_emit_spiral'"},
    {R"([{"type": "fx_emit_point", "processes": [{"type": "gravity"}]}])", "unknown process type 'gravity'"},
    {R"([{"type": "fx_emit_point", "renders": [{"type": "sprite_bogus"}]}])", "unknown render type 'sprite_bogus'"},
  };
  int n = 0;
  for (const Case& c : cases)
  {
    // A different name for each row gives each its own source file, cache path and resource, so
    // the result of an earlier row can't be returned for a later one.
    const std::string name = "bad" + std::to_string(n++);
    PutFx(name, c.m_pJson);
    std::string log;
    std::shared_ptr<CFxSystem> fx = Load(name.c_str(), &log);
    // A failed load still returns an object. Callers have to look at its load state and can't rely
    // on a null pointer.
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->GetLoadState(), kResourceFailed) << c.m_pJson;
    EXPECT_NE(log.find(c.m_pReport), std::string::npos) << log;
    EXPECT_FALSE(CTestWorkingDir::Exists("processed/fx/" + name + ".fx")) << "no cache for a failed load";
  }
}

// An effect name from level data becomes two paths: names that climb out,
// start at the root or would be cut short are refused with a report; a cut
// path would load another effect's file.
TEST_F(FxTest, NamesThatCannotBeSafePathsAreRefusedWithAReport)
{
  // The numbers: "data/fx/" is 8 characters, the name 250 and "/fx.json" another 8, 266 in total.
  // Cut to 255, the path would keep 8 + 247 characters, which is exactly the file put below.
  const std::string longName(250, 'a');
  // Where "data/fx/" + the long name + "/fx.json" cut to 255 characters points.
  CTestWorkingDir::Put("data/fx/" + std::string(247, 'a'), R"([{"type": "fx_emit_point"}])");
  // Lands in data/levels/fx.json, where both climbing names resolve. With a readable definition
  // waiting there, an empty result comes from the refusal and not from a missing file.
  PutFx("../levels", R"([{"type": "fx_emit_point"}])");
  CTestWorkingDir::Put("levels/fx.json", R"([{"type": "fx_emit_point"}])");
  const std::string names[] = {"../levels", "_general/../../levels", "/tmp/fx", longName};
  for (const std::string& name : names)
  {
    std::string log;
    std::shared_ptr<CFxSystem> fx = Load(name.c_str(), &log);
    // Either a null pointer or an object without emitters is accepted as a refusal. The report
    // checked next is what tells it apart from an ordinary load of an empty definition.
    EXPECT_TRUE(!fx || fx->m_lEmitters.empty()) << name;
    EXPECT_NE(log.find("Effect name refused"), std::string::npos) << name << "\n" << log;
  }
  // The other side of the limit: a name of exactly the greatest length must still load, so a check
  // that is off by one fails here.
  std::string longest(kFxMaxNameLength, 'b');
  PutFx(longest, R"([{"type": "fx_emit_point"}])");
  std::shared_ptr<CFxSystem> fits = Load(longest.c_str());
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->m_lEmitters.size(), 1u) << "the longest name that fits both paths loads";
}

// The cache reader takes counts and kinds from the file: each is checked
// against the bytes left and the tables, and a mismatch refuses the cache.
TEST_F(FxTest, ACacheThatDoesNotFitItsTablesIsRefusedAndTheJsonRead)
{
  PutFx("cached", kRichFx);
  // This load is needed for its side effect: it writes the cache file that the rest of the test
  // copies and damages.
  ASSERT_TRUE(Load("cached"));
  const std::string good = CTestWorkingDir::Get("processed/fx/cached.fx");
  // Taken from the untouched cache through a lambda that is called on the spot. It is the
  // reference for the fallback at the end of the test.
  const std::string expected = [&] {
    CFxSystem fx;
    EXPECT_TRUE(fx.ReadCache("processed/fx/cached.fx"));
    return CacheBytes(fx);
  }();
  // Offsets: version, fingerprint, sound length + 12 bytes, emitter count,
  // then the first emitter's kind.
  const size_t countAt = 8 + 4 + 12, kindAt = countAt + 4;
  // Returns a copy of the good cache with one 32-bit integer overwritten, so a case differs from a
  // valid file in that place alone. With the offsets above, the emitter count lies at byte 24 and
  // the first emitter's kind at byte 28.
  auto patched = [&](size_t at, int32_t value) {
    std::string bytes = good;
    memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  struct Case
  {
    const char* m_pWhat;
    std::string m_sBytes;
  };
  // The good file holds four emitters of kinds 0 to 3, so a count of 5 and a kind of 4 each lie
  // just one past what is valid. The cut at 10 bytes leaves the 8-byte header and half of the
  // sound name's length. Bytes left over after the last emitter count as a mismatch too, so the
  // reader must end exactly at the end of the file.
  const Case cases[] = {
    {"a huge emitter count", patched(countAt, 0x7FFFFFFF)},
    {"a negative emitter count", patched(countAt, -1)},
    {"more emitters than the file holds", patched(countAt, 5)},
    {"an emitter kind past the table", patched(kindAt, 4)},
    {"a negative emitter kind", patched(kindAt, -3)},
    {"cut short", good.substr(0, good.size() / 2)},
    {"cut after the header", good.substr(0, 10)},
    {"bytes after the last emitter", good + "xyz!"},
    {"a huge sound name length", patched(8, 0x40000000)},
  };
  for (const Case& c : cases)
  {
    CTestWorkingDir::Put("bad.fx", c.m_sBytes);
    CFxSystem fx;
    EXPECT_FALSE(fx.ReadCache("bad.fx")) << c.m_pWhat;
    // A refused cache must leave nothing behind. In the row with five emitters the four real ones
    // can be read before the file runs out, and keeping them would mix a partial cache with what
    // the JSON adds later.
    EXPECT_TRUE(fx.m_lEmitters.empty()) << c.m_pWhat;
  }

  // Every process type and render type past its table, and a draw mode no
  // file reads to: found by walking the good cache for the types' positions.
  CFxSystem walk;
  ASSERT_TRUE(walk.ReadCache("processed/fx/cached.fx"));
  // The first two values are the smallest ones past the process and render tables, so they catch a
  // check that allows one entry too many. 99 lies outside every curve as well.
  for (int32_t bad : {int32_t(kFxProcessTypes), int32_t(kFxRenderTypes), int32_t(99)})
  {
    // Counts the files refused and tried for this value, so that the check after the loop can show
    // that the sweep reached a verified field.
    int refused = 0, tried = 0;
    // Any int32 field set to the bad value must never give a definition
    // holding an entry outside the tables.
    for (size_t at = 8; at + 4 <= good.size(); at += 1)
    {
      // The offset moves byte by byte, so the value also lands across two neighbouring fields. It
      // starts at 8 to leave version and fingerprint intact. The vector of bytes is rebuilt from
      // the good cache each time, so damage does not add up.
      CTestWorkingDir::Put("bad.fx", patched(at, bad));
      CFxSystem fx;
      ++tried;
      // Both outcomes are allowed: in a plain number such as a size the value is harmless and the
      // cache may be accepted. What is not allowed is an accepted definition with a type outside
      // its table, because later code picks its behaviour by that type.
      if (!fx.ReadCache("bad.fx"))
      {
        ++refused;
        continue;
      }
      for (const auto& emitter : fx.m_lEmitters)
      {
        ASSERT_TRUE(emitter);
        EXPECT_TRUE(emitter->IsValid());
        for (const auto& process : emitter->m_lProcesses)
          ASSERT_TRUE(process && process->m_iType >= 0 && process->m_iType < kFxProcessTypes);
        for (const auto& render : emitter->m_lRenders)
          ASSERT_TRUE(render && render->m_iType >= 0 && render->m_iType < kFxRenderTypes && render->IsValid());
      }
    }
    EXPECT_GT(refused, 0) << bad << " of " << tried;
  }

  // With the checks off the cache always counts as current: a bad one
  // falls back to the source.
  SetFingerprintChecks(false);
  // Version and fingerprint stay as they were and just the first emitter's kind is spoiled, so it
  // is the body of the file that has to make the reader give up.
  CTestWorkingDir::Put("processed/fx/cached.fx", patched(kindAt, 77));
  CFxSystem fallback;
  fallback.m_sName = "cached";
  // The capture keeps what the load prints out of the test output. It is closed before the ASSERT,
  // which could otherwise leave the test with the capture still open.
  testing::internal::CaptureStdout();
  const bool loaded = fallback.Load();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(CacheBytes(fallback), expected);
}

// ---------------------------------------------------------------------------
// Runtime

std::shared_ptr<CFx_EmitBase> PointEmitter(int32_t type, float rate)
{
  // The fields not set here keep their defaults, and later tests count on them, above all on a
  // lifetime of 120 frames and no time scatter. The rate has two meanings: particles per second
  // for a continuous emitter, the number of particles for a oneshot.
  std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kFxEmitPoint);
  emitter->m_iEmitType = type;
  emitter->m_fEmitRate = rate;
  return emitter;
}

// A render that counts the times its images are asked for.
class CImageCountingRender : public CFx_RenderBase
{
public:
  void Serialize(CSerializer&) override {}
  void LoadImages(CKestrune_ResourceHandler*) override { ++m_iLoads; }
  void Draw(const CFxDrawArgs&, const CFxParticle*, int32_t) const override {}
  // The number of random values this render uses per particle. Emitters add these up over their
  // renders, giving 3 for one entry and 3 + 3 = 6 for the same render listed twice.
  int32_t GetRandomCount() const override { return 3; }

  int m_iLoads = 0;
};

// Levels loading on their threads set up instances of a shared effect while
// the main thread draws it: an instance's set-up reads the renders, never
// reloads their images.
TEST_F(FxTest, SettingUpInstancesLeavesTheSharedRendersImagesAlone)
{
  auto render = std::make_shared<CImageCountingRender>();
  CFxSystem fx;
  // Both emitters share one render object, as instances of one effect do, so a reload from any of
  // the three set-ups below would show in the same counter.
  fx.m_lEmitters = {PointEmitter(CFx_EmitBase::kOneshot, 4.0f), PointEmitter(CFx_EmitBase::kOneshot, 2.0f)};
  fx.m_lEmitters[0]->m_lRenders = {render};
  fx.m_lEmitters[1]->m_lRenders = {render, render};
  CFxInstance first, second;
  first.Init(&fx, 1, nullptr);
  second.Init(&fx, 2, nullptr);
  first.Init(&fx, 3, nullptr);
  EXPECT_EQ(render->m_iLoads, 0);
  // The sum belongs to the shared emitter and has to be set afresh by each Init. If it were added
  // to, the three calls would leave 9 here.
  EXPECT_EQ(fx.m_lEmitters[0]->m_iRenderRandomCount, 3) << "the draws still skip the renders' values";
  EXPECT_EQ(fx.m_lEmitters[1]->m_iRenderRandomCount, 6);
}

TEST_F(FxTest, AOneshotOf10Point7Emits10IntoARingOf11AtItsStart)
{
  CFxSystem fx;
  fx.m_lEmitters.push_back(PointEmitter(CFx_EmitBase::kOneshot, 10.7f));
  CFxInstance instance;
  instance.Init(&fx, 5, nullptr);
  // The ring is sized by rounding 10.7 up to 11, while emission rounds it down to 10. That leaves
  // the one free slot that a full ring needs.
  ASSERT_EQ(instance.m_lEmitters[0].m_lRing.size(), 11u);
  instance.Start(500, nullptr, false);
  std::vector<CImageD3D*> images;
  // A particle is emitted when its time lies after the last time and up to the present one. At the
  // start both are frame 500, so the burst waits for the next update, half a frame later.
  instance.UpdateAndDraw(images, FxTransform{}, FxFrames(500), false);
  EXPECT_EQ(instance.m_lEmitters[0].LiveCount(), 0) << "the start itself is not after the last time";
  instance.UpdateAndDraw(images, FxTransform{}, FxFrames(500) + kFxFrame / 2, false);
  const CFxEmitterState& state = instance.m_lEmitters[0];
  ASSERT_EQ(state.LiveCount(), 10);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(state.m_lRing[static_cast<size_t>(i)].m_iBirth, FxFrames(500)) << "no time scatter";
  instance.UpdateAndDraw(images, FxTransform{}, FxFrames(501), false);
  EXPECT_EQ(instance.m_lEmitters[0].LiveCount(), 10) << "a oneshot emits once";
  // The end is counted from the start of the instance: the burst takes no time and its particles
  // live the default 120 frames, so the value is 120 and not 620.
  EXPECT_EQ(instance.m_iEndFrame, 120);
}

TEST_F(FxTest, AContinuousRateOf50Holds50ParticlesAfter60Frames)
{
  std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(CFx_EmitBase::kContinuous, 50.0f);
  CFxEmitterState state;
  // The order matters in this and the following tests: Init sets the seed, InitState prepares the
  // ring, the start frame is set, PreRoll brings the last time up to the start, and then Advance
  // can measure its step from there.
  state.Init(1);
  emitter->InitState(state);
  state.m_iStartFrame = 1000;
  emitter->PreRoll(state, FxTransform{}, FxFrames(1000), false);
  int32_t emitted = 0;
  // The steps are one frame long because Advance doesn't make up for a longer gap, as the second
  // half of this test shows.
  for (int32_t frame = 1001; frame <= 1060; ++frame)
    emitted += emitter->Advance(FxTransform{}, FxFrames(frame), state, false);
  EXPECT_EQ(emitted, 50);
  EXPECT_EQ(state.LiveCount(), 50);
  // Times are 64-bit fixed point with 32 fractional bits, so dividing by 2 to the power of 32
  // gives frames. At 50 a second a particle is due every 60 / 50 = 1.2 frames, which puts the
  // first at 1001.2 and the fiftieth at 1060.
  const double firstBirth = static_cast<double>(state.m_lRing[0].m_iBirth) / 4294967296.0;
  EXPECT_NEAR(firstBirth, 1001.2, 0.01);

  // In one call the gap is skipped: about one frame passes, nothing is due.
  CFxEmitterState jump;
  // A second state on the same emitter. The 60 missed frames count as about one, less than the 1.2
  // frames between two particles, so none is emitted and no burst follows a pause.
  jump.Init(1);
  emitter->InitState(jump);
  jump.m_iStartFrame = 1000;
  emitter->PreRoll(jump, FxTransform{}, FxFrames(1000), false);
  EXPECT_EQ(emitter->Advance(FxTransform{}, FxFrames(1060), jump, false), 0);
}

TEST_F(FxTest, TheSameSeedGivesTheSameParticlesAndSeedsShiftByEmitter)
{
  CFxSystem fx;
  // The two emitters are set up alike on purpose, so that their seeds are the one thing that can
  // make their particles differ.
  for (int i = 0; i < 2; ++i)
  {
    std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(CFx_EmitBase::kContinuous, 40.0f);
    // Random spreads in direction, speed and rotation and a random process make the seed visible
    // in the particles. Without them two seeds could give the same ring.
    emitter->m_fDirectionRng = 0.5f;
    emitter->m_fParticleSpeedRng = 0.5f;
    emitter->m_bRandomRotation = true;
    emitter->m_lProcesses.push_back(CreateFxProcess(kFxProcessRandomness));
    fx.m_lEmitters.push_back(emitter);
  }
  auto run = [&](uint32_t seed) {
    CFxInstance instance;
    instance.Init(&fx, seed, nullptr);
    instance.Start(10, nullptr, false);
    std::vector<CImageD3D*> images;
    for (int frame = 10; frame <= 70; ++frame)
      instance.UpdateAndDraw(images, FxTransform{}, FxFrames(frame), false);
    return instance;
  };
  // Compares the whole rings byte by byte, slots of dead particles included. Particles must be
  // alive, since two rings without any would match for nothing. The size of the first ring serves
  // for both because the emitters have the same capacity.
  auto same = [](const CFxEmitterState& a, const CFxEmitterState& b) {
    return a.LiveCount() == b.LiveCount() && a.LiveCount() > 0 &&
           memcmp(a.m_lRing.data(), b.m_lRing.data(), a.m_lRing.size() * sizeof(CFxParticle)) == 0;
  };
  const CFxInstance a = run(77), b = run(77), c = run(78);
  EXPECT_TRUE(same(a.m_lEmitters[0], b.m_lEmitters[0]));
  EXPECT_TRUE(same(a.m_lEmitters[1], b.m_lEmitters[1]));
  // An emitter's seed is the instance's seed plus the emitter's index: 77 + 1 and 78 + 0 are both
  // 78, and 77 + 0 differs from 78 + 0.
  EXPECT_FALSE(same(a.m_lEmitters[0], c.m_lEmitters[0]));
  EXPECT_TRUE(same(a.m_lEmitters[1], c.m_lEmitters[0])) << "emitter 1 of seed 77 is emitter 0 of seed 78";
}

TEST_F(FxTest, PreRollPlaysItsFramesBeforeTheFirstDraw)
{
  std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(CFx_EmitBase::kContinuous, 60.0f);
  // The 30 frames are played up to the start frame, from 170 to 200. The last time then stands at
  // the start, so the first real update does not emit for them again.
  emitter->m_iPreRoll = 30;
  CFxEmitterState state;
  state.Init(3);
  emitter->InitState(state);
  state.m_iStartFrame = 200;
  emitter->PreRoll(state, FxTransform{}, FxFrames(200), false);
  EXPECT_EQ(state.LiveCount(), 30) << "30 frames at 60 per second";
  EXPECT_EQ(state.m_iLastTime, FxFrames(200));
}

// More particles due than the ring holds: immortal particles (duration 0)
// give a ring of 8 at any rate; no write may leave it.
TEST_F(FxTest, EmissionNeverWritesPastTheRingAndReportsTheFirstOverflow)
{
  std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(CFx_EmitBase::kContinuous, 50.0f);
  emitter->m_iParticleDuration = 0;
  CFxEmitterState state;
  state.Init(9);
  emitter->InitState(state);
  // The size has to be 8 for the counts below to hold. With 50 particles due in the 60 frames and
  // none of them dying, the ring fills early and stays full.
  ASSERT_EQ(state.m_lRing.size(), 8u);
  state.m_iStartFrame = 100;
  emitter->PreRoll(state, FxTransform{}, FxFrames(100), false);
  testing::internal::CaptureStdout();
  for (int frame = 101; frame <= 160; ++frame)
    emitter->Advance(FxTransform{}, FxFrames(frame), state, false);
  const std::string log = testing::internal::GetCapturedStdout();
  // Head and tail are equal when the ring is empty, so they must not meet when it is full. Eight
  // slots thus hold at most seven particles.
  EXPECT_EQ(state.LiveCount(), 7) << "one slot stays free";
  EXPECT_GE(state.m_iTail, 0);
  EXPECT_LT(state.m_iHead, 8);
  size_t reports = 0;
  // Counts how often the phrase occurs. Emission goes on hitting the full ring after the first
  // time, so more than one hit would mean a report for each lost particle.
  for (size_t at = log.find("is full"); at != std::string::npos; at = log.find("is full", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << log;

  // A oneshot asking for more than any ring may hold is bounded too.
  std::shared_ptr<CFx_EmitBase> huge = PointEmitter(CFx_EmitBase::kOneshot, 1e12f);
  EXPECT_EQ(huge->GetCapacity(), kFxMaxRingParticles);
}

// Mended: a lifetime and a time scatter near the top of what a file holds
// summed past 64 bits when the ring was sized and when old particles were
// retired (signed overflow, the sanitizers' find). The sum saturates: the
// ring stays within its bound and the emitter plays.
TEST_F(FxTest, ALifetimeAndScatterNearTheTopSizeTheRingWithinItsBound)
{
  struct Case
  {
    int32_t m_iDuration;
    float m_fSpread;
    int32_t m_iScatter;
  };
  // The limits of the type in both directions, for the lifetime and the scatter. The negative
  // spread makes the longest lifetime differ from the plain one, so the sum goes through the
  // rounding as well.
  for (const Case& c : {Case{INT32_MAX, -0.01f, INT32_MAX}, Case{INT32_MAX, -0.01f, INT32_MIN},
                        Case{INT32_MIN, -0.01f, INT32_MIN}, Case{INT32_MAX, -0.5f, INT32_MAX}})
  {
    SCOPED_TRACE(c.m_iDuration);
    SCOPED_TRACE(c.m_iScatter);
    std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(CFx_EmitBase::kContinuous, 30.0f);
    emitter->m_iParticleDuration = c.m_iDuration;
    emitter->m_fParticleDurationRng = c.m_fSpread;
    emitter->m_iTimeScatter = c.m_iScatter;
    const int32_t capacity = emitter->GetCapacity();
    EXPECT_GE(capacity, 1);
    EXPECT_LE(capacity, kFxMaxRingParticles);
    CFxEmitterState state;
    state.Init(4);
    // Eight slots are set by hand in place of a call to InitState, so a ring of the greatest size
    // is not allocated and the bound to check stays small.
    state.m_lRing.assign(8, CFxParticle());
    state.m_iStartFrame = 10;
    emitter->PreRoll(state, FxTransform{}, FxFrames(10), false);
    for (int frame = 11; frame <= 20; ++frame)
      emitter->Advance(FxTransform{}, FxFrames(frame), state, false);
    EXPECT_GE(state.LiveCount(), 0);
    EXPECT_LT(state.LiveCount(), 8);
  }
}

TEST_F(FxTest, EndTimesFollowTypeDurationsAndScatter)
{
  struct Case
  {
    int32_t m_iType, m_iEmitDuration, m_iParticleDuration, m_iScatter;
    float m_fSpread;
    int32_t m_iEnd;
  };
  // An end of -1 means that the emitter has no end: a continuous one without an emit duration, or
  // a oneshot whose particles have lifetime 0 and so don't die. Otherwise the parts are added: 60
  // + 120 + 10 = 190 for a continuous emitter and 30 + 5 = 35 for a oneshot. The spread lengthens
  // the lifetime first, 30 * 1.5 = 45.
  const Case cases[] = {
    {CFx_EmitBase::kContinuous, 0, 120, 0, 0.0f, -1},
    {CFx_EmitBase::kContinuous, 60, 120, 10, 0.0f, 190},
    {CFx_EmitBase::kOneshot, 0, 0, 0, 0.0f, -1},
    {CFx_EmitBase::kOneshot, 0, 30, 5, 0.0f, 35},
    {CFx_EmitBase::kOneshot, 0, 30, 0, 0.5f, 45},
    {CFx_EmitBase::kOneshot, 0, 31, 0, 0.1f, 35}, // 34.1 rounds up
  };
  for (const Case& c : cases)
  {
    std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(c.m_iType, 10.0f);
    emitter->m_iEmitDuration = c.m_iEmitDuration;
    emitter->m_iParticleDuration = c.m_iParticleDuration;
    emitter->m_iTimeScatter = c.m_iScatter;
    emitter->m_fParticleDurationRng = c.m_fSpread;
    EXPECT_EQ(emitter->GetEndTime(), c.m_iEnd) << c.m_iParticleDuration << " " << c.m_fSpread;
  }
}

TEST(FxCurves, EachCurvePassesItsPoints)
{
  // The middle value is not the average of the outer ones, so at 0.5 a two-point curve gives 25
  // and a three-point curve 20, and mixing them up shows.
  const float p[3] = {10.0f, 20.0f, 40.0f};
  struct Case
  {
    int32_t m_iCurve;
    float m_fX, m_fValue;
  };
  // Easing in squares the position: at 0.5 it gives 10 + 30 * 0.25 = 17.5, and easing out 10 + 30
  // * 0.75 = 32.5. The variants with a number squeeze the movement into part of the range: "ease
  // in 50" rests at 10 up to the half, so 0.75 is the middle of its movement and gives 17.5 again.
  // The plateau curves reach the middle value, hold it and then go on to the last. An unknown
  // curve, 99, gives the first value.
  const Case cases[] = {
    {kFxCurveNone, 0.7f, 10.0f},         {kFxCurveLinear2, 0.0f, 10.0f},     {kFxCurveLinear2, 0.5f, 25.0f},
    {kFxCurveLinear2, 1.0f, 40.0f},      {kFxCurveEaseIn, 0.5f, 17.5f},      {kFxCurveEaseIn50, 0.4f, 10.0f},
    {kFxCurveEaseIn50, 0.75f, 17.5f},    {kFxCurveEaseIn50, 1.0f, 40.0f},    {kFxCurveEaseIn80, 0.7f, 10.0f},
    {kFxCurveEaseIn80, 1.0f, 40.0f},     {kFxCurveEaseOut, 0.5f, 32.5f},     {kFxCurveEaseOut50, 0.5f, 40.0f},
    {kFxCurveEaseOut50, 0.25f, 32.5f},   {kFxCurveEaseOut80, 0.19999999f, 40.0f},
    {kFxCurveEaseOut80, 0.0f, 10.0f},    {kFxCurveEaseInOut, 0.5f, 25.0f},   {kFxCurveEaseInOut, 1.0f, 40.0f},
    {kFxCurveLinear3, 0.0f, 10.0f},      {kFxCurveLinear3, 0.5f, 20.0f},     {kFxCurveLinear3, 0.75f, 30.0f},
    {kFxCurveLinear3, 1.0f, 40.0f},      {kFxCurvePlateau, 0.5f, 20.0f},     {kFxCurvePlateau, 1.0f, 40.0f},
    {kFxCurvePlateau, 0.25f, 17.5f},     {kFxCurvePlateau50, 0.25f, 20.0f},  {kFxCurvePlateau50, 0.6f, 20.0f},
    {kFxCurvePlateau50, 1.0f, 40.0f},    {kFxCurvePlateau80, 0.5f, 20.0f},   {kFxCurvePlateau80, 0.0f, 10.0f},
    {kFxCurvePlateau80, 1.0f, 40.0f},    {99, 0.5f, 10.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(EvaluateCurve(c.m_iCurve, p, c.m_fX), c.m_fValue, 0.01f) << c.m_iCurve << " at " << c.m_fX;
  EXPECT_EQ(EvaluateCurve(kFxCurveLinear3, p, 0.5f), 20.0f) << "exactly the mid point";

  // The alpha differs between the colours too, so these checks cover its blending along with the
  // colour channels. At the points of a curve the colour must come out exactly, without rounding
  // loss.
  const Color32 colours[3] = {0xFF000000u, 0x80FF0000u, 0x0000FF00u};
  EXPECT_EQ(EvaluateColorCurve(kFxCurveLinear3, colours, 0.5f), 0x80FF0000u);
  EXPECT_EQ(EvaluateColorCurve(kFxCurveLinear3, colours, 0.0f), 0xFF000000u);
  EXPECT_EQ(EvaluateColorCurve(kFxCurveLinear2, colours, 1.0f), 0x0000FF00u);
  EXPECT_EQ(EvaluateColorCurve(kFxCurvePlateau50, colours, 0.5f), 0x80FF0000u);
  EXPECT_EQ(EvaluateColorCurve(kFxCurveNone, colours, 0.9f), 0xFF000000u);

  EXPECT_EQ(GetCurvePointCount(kFxCurveNone), 1);
  // The two loops rely on the order of the curve constants: the two-point curves lie together and
  // the three-point curves follow. A new curve has to be put into the group that matches its
  // number of points.
  for (int32_t c = kFxCurveLinear2; c <= kFxCurveEaseInOut; ++c)
    EXPECT_EQ(GetCurvePointCount(c), 2);
  for (int32_t c = kFxCurveLinear3; c <= kFxCurvePlateau80; ++c)
    EXPECT_EQ(GetCurvePointCount(c), 3);
}

// ---------------------------------------------------------------------------
// Processes

TEST_F(FxTest, AVortexParticleAtItsCentreGetsNoForce)
{
  CFx_Process_Vortex vortex;
  vortex.m_Pos = CVector2{5.0f, 5.0f};
  CFxParticle particles[2];
  // This particle has no direction to the centre, as its distance is zero. Normalising that would
  // give NaN, and then the EXPECT_EQ on its speed would fail, since NaN equals nothing.
  particles[0].m_fX = particles[0].m_fY = 5.0f;
  particles[0].m_fVX = 3.0f;
  particles[1].m_fX = 15.0f;
  particles[1].m_fY = 5.0f;
  CFx_Emit_Point emitter;
  CFxEmitterState state;
  vortex.Apply(particles, 2, emitter, state, FxTransform{}, 1.0f / 60.0f);
  EXPECT_EQ(particles[0].m_fVX, 3.0f);
  EXPECT_EQ(particles[0].m_fVY, 0.0f);
  // Right of the centre: attraction pulls left, positive spin turns it up
  // the screen (anticlockwise).
  EXPECT_LT(particles[1].m_fVX, 0.0f);
  EXPECT_LT(particles[1].m_fVY, 0.0f);
}

TEST_F(FxTest, AccelerationStaysDownwardOnTheScreenUnlessRelative)
{
  CFx_Process_Acceleration gravity;
  CFx_Emit_Point emitter;
  CFxEmitterState state;
  FxTransform turned;
  turned.m_fAngle = -1.5707964f; // the owner's 90 degrees, stored negated
  CFxParticle p;
  // With a step of one full second the speed gained is the acceleration itself, so the process's
  // default of 100 can be read off directly.
  gravity.Apply(&p, 1, emitter, state, turned, 1.0f);
  // Effect space turned by 90 degrees: world down is effect-space -x.
  EXPECT_NEAR(p.m_fVX, 100.0f, 0.01f);
  EXPECT_NEAR(p.m_fVY, 0.0f, 0.01f);
  // With the flag set the owner's angle is left out and the pull stays on the effect's own y axis,
  // whichever way the owner is turned.
  gravity.m_bRelativeDirection = true;
  CFxParticle q;
  gravity.Apply(&q, 1, emitter, state, turned, 1.0f);
  EXPECT_NEAR(q.m_fVX, 0.0f, 0.01f);
  EXPECT_NEAR(q.m_fVY, 100.0f, 0.01f);
}

// A leading acceleration is taken in the motion loop; behind a no-op drag it
// is applied in a pass of its own. Both must leave the same particles, on a
// turned owner, damped, spinning, a vortex after it and the ring wrapping.
TEST_F(FxTest, ALeadingAccelerationMovesParticlesAsItsOwnPassWould)
{
  // Builds two emitters that differ just by the leading drag. It changes no particle, but the
  // acceleration is then no longer the first process and takes the separate path.
  auto make = [](bool dragFirst) {
    std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kFxEmitCircle);
    emitter->m_fEmitRate = 90.0f;
    // At 90 a second and 20 frames of life about 30 particles are alive at a time. The 100 frames
    // below emit some 150, enough to send the ring round several times.
    emitter->m_iParticleDuration = 20;
    emitter->m_fParticleSpeedRng = 0.5f;
    emitter->m_fDirectionRng = 0.3f;
    emitter->m_fAngularVelocity = 2.0f;
    emitter->m_fAngularVelocityRng = 0.5f;
    if (dragFirst)
      emitter->m_lProcesses.push_back(CreateFxProcess(kFxProcessDrag));
    std::shared_ptr<CFx_ProcessBase> process = CreateFxProcess(kFxProcessAcceleration);
    auto& gravity = static_cast<CFx_Process_Acceleration&>(*process);
    gravity.m_fAccelerationX = 30.0f;
    gravity.m_fDamping = 0.05f;
    gravity.m_fAngularDamping = 0.02f;
    emitter->m_lProcesses.push_back(process);
    emitter->m_lProcesses.push_back(CreateFxProcess(kFxProcessVortex));
    return emitter;
  };
  const std::shared_ptr<CFx_EmitBase> fused = make(false), apart = make(true);
  CFxEmitterState a, b;
  // The same seed on both sides, so that the random speeds, directions and spins agree and a
  // difference can come from the acceleration path alone.
  a.Init(21);
  b.Init(21);
  fused->InitState(a);
  apart->InitState(b);
  a.m_iStartFrame = b.m_iStartFrame = 100;
  FxTransform turned;
  turned.m_fAngle = 0.7f;
  fused->PreRoll(a, turned, FxFrames(100), false);
  apart->PreRoll(b, turned, FxFrames(100), false);
  bool wrapped = false;
  for (int32_t frame = 101; frame <= 200; ++frame)
  {
    fused->Advance(turned, FxFrames(frame), a, false);
    apart->Advance(turned, FxFrames(frame), b, false);
    // The head lies before the tail while the live particles are split over the end of the ring.
    // They then come as two runs, and the motion loop has to treat both.
    wrapped = wrapped || a.m_iHead < a.m_iTail;
    // The indices are compared first: with the particles in other slots, the byte comparison below
    // would fail without saying why.
    ASSERT_EQ(a.m_iTail, b.m_iTail);
    ASSERT_EQ(a.m_iHead, b.m_iHead);
    ASSERT_GT(a.LiveCount(), 0);
    ASSERT_EQ(memcmp(a.m_lRing.data(), b.m_lRing.data(), a.m_lRing.size() * sizeof(CFxParticle)), 0)
      << "frame " << frame;
  }
  // Guards the test itself: a change of rate or lifetime that keeps the ring from wrapping would
  // quietly drop that case.
  EXPECT_TRUE(wrapped);
}

// ---------------------------------------------------------------------------
// Renders: drawn into the renderer's vertex sink (no device in the tests).

struct CDrawn
{
  std::vector<CVertex_VTC> m_lVertices;
};

std::shared_ptr<CImageD3D> TestImage(int w, int h)
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(w, h, 0, 0);
  return image;
}

// The basic sprite writes its quads in one pass over the run; every other
// sprite render takes the same values particle by particle (ComputeSprite)
// and places them with the batch's turned quad. Both give the same bits.
class CSpriteValuesRender : public CFx_Render_Sprite_Basic
{
public:
  using CFx_Render_Sprite_Basic::ComputeSprite;
  using CFx_Render_Sprite_Basic::CSpriteValues;
};

TEST_F(FxTest, TheBasicSpritesQuadsAreItsSpriteValuesBitForBit)
{
  // The rows vary the flip, angle, scale, frame fraction, spreads and curves together, with images
  // smaller than their textures. In the second row 24 x 10 pixels in a 32 x 16 texture use 0.75
  // and 0.625 of it.
  const struct
  {
    bool m_bFlip;
    float m_fAngle, m_fScale, m_fFraction;
    int32_t m_iDuration;
    float m_fDurationRng, m_fSizeRng;
    int32_t m_iWidth, m_iHeight, m_iTextureWidth, m_iTextureHeight;
    int32_t m_iColorCurve, m_iSizeCurve;
  } cases[] = {
    {false, 0.0f, 1.0f, 0.0f, 60, 0.0f, 0.0f, 16, 16, 16, 16, kFxCurveLinear3, kFxCurveLinear3},
    {true, 0.7f, 1.5f, 0.004f, 90, 0.3f, 0.25f, 24, 10, 32, 16, kFxCurvePlateau, kFxCurveEaseIn50},
    {false, -2.1f, 0.5f, 0.012f, 7, 0.9f, 1.0f, 5, 9, 8, 16, kFxCurveEaseOut80, kFxCurvePlateau80},
    // No particle duration: the first colour and size.
    {true, 0.3f, 2.0f, 0.008f, 0, 0.2f, 0.5f, 8, 8, 8, 8, kFxCurveLinear2, kFxCurveNone},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_fAngle);
    std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(CFx_EmitBase::kContinuous, 10.0f);
    emitter->m_iParticleDuration = c.m_iDuration;
    emitter->m_fParticleDurationRng = c.m_fDurationRng;
    CSpriteValuesRender sprite;
    sprite.m_iColorCurve = c.m_iColorCurve;
    sprite.m_iSizeCurve = c.m_iSizeCurve;
    sprite.m_auColors[0] = 0x10FF8020u;
    sprite.m_auColors[1] = 0xFF20C0E0u;
    sprite.m_auColors[2] = 0x80402010u;
    sprite.m_afSizes[0] = 3.0f;
    sprite.m_afSizes[1] = 17.5f;
    sprite.m_afSizes[2] = 0.25f;
    sprite.m_fSizeRng = c.m_fSizeRng;
    // Just the sizes are filled in and no texture is created, as the quads depend on the image's
    // measures alone.
    CImageD3D image;
    image.m_iWidth = c.m_iWidth;
    image.m_iHeight = c.m_iHeight;
    image.m_iTextureWidth = c.m_iTextureWidth;
    image.m_iTextureHeight = c.m_iTextureHeight;
    // Particles not born yet, within their life and past it, turned or not.
    CFxEmitterState state;
    state.Init(3);
    constexpr int kCount = 40;
    state.m_lRing.resize(kCount);
    for (int i = 0; i < kCount; ++i)
    {
      CFxParticle& p = state.m_lRing[static_cast<size_t>(i)];
      p.m_fX = 3.0f * static_cast<float>(i) - 50.0f;
      p.m_fY = 20.0f - 1.5f * static_cast<float>(i);
      p.m_fVX = 40.0f - 2.0f * static_cast<float>(i);
      p.m_fVY = 0.5f * static_cast<float>(i);
      // Rotation is zero for every third particle and spin for every fourth, so each twelfth has
      // neither. Turned and unturned quads are both covered that way.
      p.m_fRotation = i % 3 == 0 ? 0.0f : 0.1f * static_cast<float>(i);
      p.m_fAngularVelocity = i % 4 == 0 ? 0.0f : 1.25f;
      // Births run from frame 1010 backwards by 3 frames a particle, plus a thirty-second of a
      // frame each (2^27 of 2^32). The time below is 1000.5, so particles 0 to 3 are not born yet,
      // and the last, born near 894.2, is about 106 frames old.
      p.m_iBirth = FxFrames(1000 - 3 * i + 10) + (int64_t(i) << 27);
    }
    std::vector<CImageD3D*> scratch;
    CFxDrawArgs args;
    args.m_plImages = &scratch;
    args.m_pEmitter = emitter.get();
    args.m_pState = &state;
    args.m_Transform.m_fX = 12.5f;
    args.m_Transform.m_fY = -7.0f;
    args.m_Transform.m_fAngle = c.m_fAngle;
    args.m_Transform.m_fScale = c.m_fScale;
    // Half a frame past 1000, since bit 31 is the highest of the 32 fractional bits. A loss of the
    // fraction on one of the two paths would show.
    args.m_iTime = FxFrames(1000) + (int64_t(1) << 31);
    args.m_fFraction = c.m_fFraction;
    args.m_bFlip = c.m_bFlip;

    constexpr int32_t kCounter = 987654;
    std::vector<CVertex_VTC> quads(kCount * 4), expected(kCount * 4);
    // Drawing takes its random values by moving this counter on, through the pointer in the
    // arguments. It is set to the same start before each of the two passes, or their random sizes
    // would differ.
    state.m_iCounterRender = kCounter;
    sprite.WriteQuads(args, state.m_lRing.data(), kCount, image, quads.data());
    const int32_t counter = state.m_iCounterRender;

    state.m_iCounterRender = kCounter;
    const float w = static_cast<float>(c.m_iWidth), h = static_cast<float>(c.m_iHeight);
    // The longer side of the image gets the particle's size and the other keeps its proportion.
    // For 24 x 10 at scale 1.5 the factor is 1.5 / 24 = 0.0625, so a half size of 1 becomes 1.5 by
    // 0.625.
    const float scale = c.m_fScale / std::max(w, h);
    const CVector2 extent{w / static_cast<float>(c.m_iTextureWidth), h / static_cast<float>(c.m_iTextureHeight)};
    // Writes into the caller's array, which has room for exactly four vertices for each of the 40
    // particles.
    CVertexBatch batch(scratch, expected.data(), kCount * 4);
    for (const CFxParticle& p : state.m_lRing)
    {
      CSpriteValuesRender::CSpriteValues v;
      sprite.ComputeSprite(args, p, v);
      batch.AddRotatedQuad_VTC(v.m_Centre, CVector2{v.m_fHalf * w * scale, v.m_fHalf * h * scale}, v.m_uColour,
                               extent, v.m_fRotation);
    }
    EXPECT_EQ(counter, state.m_iCounterRender) << "two draws a particle";
    // A comparison of bytes, not of near values: it demands the same operations in the same order
    // on both paths, so a rearranged formula can fail it by a last bit.
    EXPECT_EQ(std::memcmp(quads.data(), expected.data(), quads.size() * sizeof(CVertex_VTC)), 0);
    int alive = 0;
    // Looks at the first vertex of each quad: a particle outside its life has colour 0. Without a
    // particle duration all 40 count as alive, which is why the upper bound is then raised by one.
    // In the other rows some must be alive and some not.
    for (size_t i = 0; i < quads.size(); i += 4)
      alive += quads[i].colour != 0 || c.m_iDuration == 0;
    EXPECT_GT(alive, 0);
    EXPECT_LT(alive, kCount + (c.m_iDuration == 0 ? 1 : 0));
  }
}

TEST_F(FxTest, AtlasAndFlipBookSizesBelowOneReadAsOne)
{
  std::shared_ptr<CImageD3D> image = TestImage(64, 32);
  ASSERT_TRUE(image->IsCreated());
  std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(CFx_EmitBase::kOneshot, 3.0f);
  CFxEmitterState state;
  state.Init(4);
  emitter->InitState(state);
  state.m_iStartFrame = 10;
  emitter->PreRoll(state, FxTransform{}, FxFrames(10), false);
  emitter->Advance(FxTransform{}, FxFrames(11), state, false);
  ASSERT_EQ(state.LiveCount(), 3);

  auto atlas = std::make_shared<CFx_Render_Sprite_Randomized_Atlas>();
  // Zero and a negative number stand for what a file may hold. Used as they are, the width of a
  // cell, 1 divided by the count, would be infinite or negative.
  atlas->m_iAtlasSizeX = 0;
  atlas->m_iAtlasSizeY = -2;
  auto book = std::make_shared<CFx_Render_Sprite_Animated>();
  book->m_iFramesX = 0;
  book->m_iFramesY = 0;
  for (const std::shared_ptr<CFx_Render_Sprite_Basic>& render :
       std::vector<std::shared_ptr<CFx_Render_Sprite_Basic>>{atlas, book})
  {
    render->m_Image.m_spImage = image;
    emitter->m_lRenders = {render};
    emitter->InitState(state);
    std::vector<CImageD3D*> images;
    emitter->Draw(images, FxTransform{}, FxFrames(11), state, false);
    const CVertex_VTC* v = reinterpret_cast<const CVertex_VTC*>(g_Renderer.m_lVertexSink.data());
    // Three particles with four vertices each. The sink holds raw bytes, so its size is checked in
    // bytes before the vertices are read through the cast pointer.
    ASSERT_GE(g_Renderer.m_lVertexSink.size(), 12 * sizeof(CVertex_VTC));
    for (int i = 0; i < 12; ++i)
    {
      EXPECT_TRUE(std::isfinite(v[i].x) && std::isfinite(v[i].y)) << i;
      EXPECT_TRUE(v[i].u == 0.0f || v[i].u == 1.0f) << "the whole image is the one cell: " << v[i].u;
    }
  }
}

TEST_F(FxTest, AnAtlasOf4By2KeepsEachParticlesCellForLife)
{
  std::shared_ptr<CImageD3D> image = TestImage(256, 128);
  std::shared_ptr<CFx_EmitBase> emitter = PointEmitter(CFx_EmitBase::kOneshot, 20.0f);
  auto atlas = std::make_shared<CFx_Render_Sprite_Randomized_Atlas>();
  atlas->m_iAtlasSizeX = 4;
  atlas->m_iAtlasSizeY = 2;
  atlas->m_Image.m_spImage = image;
  emitter->m_lRenders = {atlas};
  CFxEmitterState state;
  state.Init(11);
  emitter->InitState(state);
  state.m_iStartFrame = 10;
  emitter->PreRoll(state, FxTransform{}, FxFrames(10), false);
  std::vector<std::vector<float>> cells;
  // Two rounds, at frames 11 and 40. Both lie within the default lifetime of 120 frames, so the
  // same 20 particles are drawn both times.
  for (int frame = 11; frame <= 40; frame += 29)
  {
    emitter->Advance(FxTransform{}, FxFrames(frame), state, false);
    std::vector<CImageD3D*> images;
    emitter->Draw(images, FxTransform{}, FxFrames(frame), state, false);
    const CVertex_VTC* v = reinterpret_cast<const CVertex_VTC*>(g_Renderer.m_lVertexSink.data());
    std::vector<float> frameCells;
    for (int i = 0; i < 20; ++i)
    {
      // Turns the upper left corner of a cell into its number: u is a multiple of 1/4 and gives 0
      // to 3, v is 0 or 1/2 and adds 0 or 4. The cell at u 0.5, v 0.5 is number 6.
      frameCells.push_back(v[4 * i].u * 4.0f + v[4 * i].v * 8.0f);
      // The second vertex lies across the cell and the third below, so the differences are the
      // size of one cell: 1/4 of the width and 1/2 of the height.
      EXPECT_NEAR(v[4 * i + 1].u - v[4 * i].u, 0.25f, 1e-5f);
      EXPECT_NEAR(v[4 * i + 2].v - v[4 * i].v, 0.5f, 1e-5f);
    }
    cells.push_back(frameCells);
  }
  // The order is part of the check: each particle keeps its place in the ring, so its cell must be
  // found at the same index in both rounds.
  EXPECT_EQ(cells[0], cells[1]);
}

TEST_F(FxTest, TurningTheFxToggleOffFreezesEffects)
{
  CFxSystem fx;
  fx.m_lEmitters.push_back(PointEmitter(CFx_EmitBase::kContinuous, 60.0f));
  CFxInstance instance;
  instance.Init(&fx, 1, nullptr);
  instance.Start(10, nullptr, false);
  std::vector<CImageD3D*> images;
  for (int frame = 10; frame <= 20; ++frame)
    instance.UpdateAndDraw(images, FxTransform{}, FxFrames(frame), false);
  // Kept as a number, since the state is changed in place. At 60 a second one particle is due per
  // frame, 10 from frame 10 to 20.
  const int32_t live = instance.m_lEmitters[0].LiveCount();
  EXPECT_EQ(live, 10);
  g_GameServices.m_bVideoFxSystem = false;
  instance.UpdateAndDraw(images, FxTransform{}, FxFrames(30), false);
  // Switched on again before the checks, as this is a global that the fixture does not restore.
  g_GameServices.m_bVideoFxSystem = true;
  EXPECT_EQ(instance.m_lEmitters[0].LiveCount(), live);
  // The last time must stand still as well as the particles. Moving it on would show the effect as
  // having played while it was switched off.
  EXPECT_EQ(instance.m_lEmitters[0].m_iLastTime, FxFrames(20));
}
} // namespace
