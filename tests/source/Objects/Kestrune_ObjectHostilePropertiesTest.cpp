// Every registered kind read from levels whose properties a stranger wrote:
// each of its keys missing, of the wrong type, negative, huge, not a number
// or overlong, loaded through the real loader beside a ball and a bystander
// and stepped. Nothing may crash, assert, trip the sanitizers or hang, and
// the bystander plays on untouched.

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../../Vantro/TestTemp.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Under the sanitizers fewer ticks keep the suite within CI's time.
#ifdef VANTRO_SANITIZED
constexpr int kTicksAllKeys = 150;
constexpr int kTicksOneKey = 10;
#else
constexpr int kTicksAllKeys = 300;
constexpr int kTicksOneKey = 30;
#endif

constexpr int32_t kBystanderId = 1000;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct CHostileValue
{
  const char* m_pszName;
  std::string m_sJson;
};

// What a stranger may write for any key, whatever the key holds.
const std::vector<CHostileValue>& HostileValues()
{
  static const std::vector<CHostileValue> values = {
      {"minus one", "-1"},
      {"int min", "-2147483648"},
      {"int max", "2147483647"},
      {"past int", "4294967296"},
      {"minus huge", "-1e30"},
      {"huge", "1e30"},
      {"past float", "1e300"},
      {"fraction", "0.5"},
      {"an id", "1"},
      {"word", Quoted("x")},
      {"true", "true"},
      {"object", "{}"},
      {"array", "[1,2]"},
      {"nan text", Quoted("nan")},
      {"inf text", Quoted("-inf")},
      {"huge pair", Quoted("2147483647,2147483647")},
      {"low pair", Quoted("-2147483648,-2147483648")},
      {"float pair", Quoted("1e30,-1e30")},
      {"nan pair", Quoted("nan,inf")},
      {"huge rect", Quoted("-2147483648,-2147483648,2147483647,2147483647")},
      {"nan rect", Quoted("nan,nan,inf,-inf")},
      {"overlong", Quoted(std::string(300, 'a'))},
      {"overlong path", Quoted(std::string(120, 'a') + "/" + std::string(200, 'b'))},
      {"very long", Quoted(std::string(5000, 'z'))},
  };
  return values;
}

// The few that each key also gets alone, where another key's value cannot
// hide its effect.
const std::vector<CHostileValue>& SingleKeyValues()
{
  static const std::vector<CHostileValue> values = {
      {"minus one", "-1"},         {"int min", "-2147483648"},
      {"int max", "2147483647"},   {"huge", "1e30"},
      {"minus huge", "-1e30"},     {"huge pair", Quoted("2147483647,2147483647")},
      {"overlong", Quoted(std::string(300, 'a'))},
  };
  return values;
}

// The keys of a kind, as its editor rows list them; its id is set apart.
std::vector<std::string> KeysOf(int32_t kind)
{
  std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
  std::vector<std::string> keys;
  if (!object)
    return keys;
  CSerializer s;
  s.Clear();
  s.m_iMode = CSerializer::Mode_PropertyList;
  s.m_pTargetObject = object.get();
  object->Serialize(s);
  for (const CPropertyEntry& row : s.m_lProperties)
  {
    if (row.m_sKey != "id" && row.m_sKey != "type")
      keys.push_back(row.m_sKey);
  }
  return keys;
}

// A value of the art items' own keys for an art item row.
std::string ArtItemValue(const std::string& value)
{
  std::string out = "{";
  for (const char* key : {"image", "sub_draworder", "area", "lightmap_image", "lightmap_area", "mapping_source",
                          "lightmap_mapping_source", "downscaling", "blur", "texture_format"})
    out += Quoted(key) + ":" + value + ",";
  return out + "\"transparent_edges\":" + value + "}";
}

std::vector<std::string> ArtItemKeysOf(int32_t kind)
{
  std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
  std::vector<std::string> keys;
  CSerializer s;
  s.Clear();
  s.m_iMode = CSerializer::Mode_PropertyList;
  s.m_pTargetObject = object.get();
  object->Serialize(s);
  for (const CPropertyEntry& row : s.m_lProperties)
  {
    if (row.m_iKind == PropertyKind_ArtItem)
      keys.push_back(row.m_sKey);
  }
  return keys;
}

class HostilePropertiesTest : public BallTestBase
{
protected:
  // Pictures, effects and caches are looked up (and made) as the game does,
  // in a working folder of the suite's own: the shaders and caches one kind
  // made are current for the next.
  static void SetUpTestSuite()
  {
    BallTestBase::SetUpTestSuite();
    s_pCwd = std::make_unique<CTestWorkingDir>();
  }
  static void TearDownTestSuite() { s_pCwd.reset(); }

  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    BallTestBase::SetUp();
    // Nothing of an earlier test's game is held; the fixture level is the
    // current one, so what its objects save goes through the real save state.
    ResetGameStateKeepingFixture();
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    g_GameServices.m_pResourceHandler = &m_Handler;
    m_System.m_bBatch = 1;
  }
  void TearDown() override
  {
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    GetGameState().m_spCurrentLevel.reset();
    BallTestBase::TearDown();
    SetFingerprintChecks(false);
  }

  // One object of the kind for each member list (ids from 1, at the origin
  // unless the members move it), a bystander circle away from them and a
  // ball dropped onto the origin, loaded as one level and stepped.
  void Play(int32_t kind, const std::vector<std::string>& objectMembers, int ticks, const std::string& what, bool draw)
  {
    const std::string type = GetObjectTypeName(kind);
    SCOPED_TRACE(type + ": " + what);
    std::string objects;
    int32_t id = 1;
    for (const std::string& members : objectMembers)
    {
      // Members that name an id of their own keep it.
      const bool ownId = members.rfind(",\"id\":", 0) == 0;
      objects += "{\"type\":" + Quoted(type) + (ownId ? "" : ",\"id\":" + std::to_string(id++)) + members + "},";
    }
    objects += "{\"type\":\"circle\",\"id\":" + std::to_string(kBystanderId) + ",\"pos\":\"3000,3000\",\"radius\":24}";
    // As a change of level does: nothing of the level before is held.
    GetGameState().ResetForLevel();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("hostile", objects));
    CObject* bystander = m_Level.FindById(kBystanderId, true);
    ASSERT_TRUE(bystander);
    ASSERT_TRUE(bystander->m_pBody);
    const b2Vec2 at = bystander->m_pBody->GetPosition();
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -60.0f});
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 4.0f));
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
    bystander = m_Level.FindById(kBystanderId, true);
    ASSERT_TRUE(bystander) << "the bystander went away";
    ASSERT_TRUE(bystander->m_pBody);
    const b2Vec2 now = bystander->m_pBody->GetPosition();
    EXPECT_EQ(now.x, at.x);
    EXPECT_EQ(now.y, at.y);
    if (draw)
    {
      CImageD3D image;
      m_Level.RenderToImage(CIntRect{-256, -256, 256, 256}, 32, 32, image, 0xFFFFu, 0, false);
    }
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
  }

  static std::unique_ptr<CTestWorkingDir> s_pCwd;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
};

std::unique_ptr<CTestWorkingDir> HostilePropertiesTest::s_pCwd;

// Every kind a level file can name.
std::vector<int32_t> KindsFromLevelFiles()
{
  std::vector<int32_t> kinds;
  for (int32_t kind = 1; kind < kObjectKindCount; ++kind)
  {
    const char* type = GetObjectTypeName(kind);
    if (type && *type && FindObjectKindByType(type) == kind)
      kinds.push_back(kind);
  }
  return kinds;
}

// For each kind, one object for each hostile value, every key of it holding
// that value; then the same for the kind's art items' own keys.
TEST_F(HostilePropertiesTest, EveryKeyAtOnceOfEachHostileValuePlaysWithoutHarm)
{
  const std::vector<int32_t> kinds = KindsFromLevelFiles();
  ASSERT_EQ(kinds.size(), static_cast<size_t>(kObjectKindCount - 1)) << "every kind but undef";
  for (const int32_t kind : kinds)
  {
    const std::vector<std::string> keys = KeysOf(kind);
    std::vector<std::string> objects;
    for (const CHostileValue& value : HostileValues())
    {
      std::string members;
      for (const std::string& key : keys)
        members += "," + Quoted(key) + ":" + value.m_sJson;
      objects.push_back(members);
    }
    ASSERT_NO_FATAL_FAILURE(Play(kind, objects, kTicksAllKeys, "every key", true));
    // Ids a stranger may give, of the runtime's and map levels' ranges too.
    objects.clear();
    for (const char* id : {"0", "-1", "2147483647", "-2147483648", "4194304", "8388609", "\"x\"", "1e30"})
      objects.push_back(",\"id\":" + std::string(id));
    ASSERT_NO_FATAL_FAILURE(Play(kind, objects, kTicksOneKey, "ids", false));
    const std::vector<std::string> artKeys = ArtItemKeysOf(kind);
    if (artKeys.empty())
      continue;
    objects.clear();
    for (const CHostileValue& value : HostileValues())
    {
      std::string art;
      for (const std::string& key : artKeys)
        art += "," + Quoted(key) + ":" + ArtItemValue(value.m_sJson);
      objects.push_back(art);
    }
    ASSERT_NO_FATAL_FAILURE(Play(kind, objects, kTicksAllKeys, "art items", true));
  }
}

// For each kind and key, one object for each of a few hostile values of
// that key alone.
TEST_F(HostilePropertiesTest, EachKeyAloneOfEachHostileValuePlaysWithoutHarm)
{
  for (const int32_t kind : KindsFromLevelFiles())
  {
    for (const std::string& key : KeysOf(kind))
    {
      std::vector<std::string> objects;
      for (const CHostileValue& value : SingleKeyValues())
        objects.push_back("," + Quoted(key) + ":" + value.m_sJson);
      ASSERT_NO_FATAL_FAILURE(Play(kind, objects, kTicksOneKey, key, false));
    }
  }
}
// Mended: circles of the largest radius a file can give, one of them an
// anchor beside the ball, threw the ball out of the world to NaN, which the
// map's area lookup then turned into integers.
TEST_F(HostilePropertiesTest, CirclesOfTheLargestRadiusKeepTheBallInTheWorld)
{
  const std::string text =
      CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/levels/hostile_anchor/level.json");
  const size_t open = text.find('[');
  const size_t close = text.rfind(']');
  ASSERT_TRUE(open != std::string::npos && close != std::string::npos && open < close);
  GetGameState().ResetForLevel();
  ASSERT_NO_FATAL_FAILURE(LoadObjects("hostile", text.substr(open + 1, close - open - 1)));
  for (const int32_t id : {1, 2, 3})
  {
    CObject* circle = m_Level.FindById(id, true);
    ASSERT_TRUE(circle);
    EXPECT_EQ(ReadPropertyText(*circle, "radius"), "65536") << id;
  }
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -60.0f});
  for (int i = 0; i < kTicksAllKeys; ++i)
  {
    GetGameState().AdvanceGameTime(false);
    m_Level.Tick();
  }
  const b2Vec2 at = ball->m_pBody->GetPosition();
  EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y)) << at.x << "," << at.y;
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}
} // namespace

// A value that ended or crippled the program is read into the kind's sane
// range; what a valid level holds reads as it always did.
TEST(HostilePropertyReads, OutOfRangeValuesAreHeldToTheKindsRange)
{
  InitObjectDefs(false);
  struct Case
  {
    const char* m_pszType;
    const char* m_pszKey;
    const char* m_pszJson;
    const char* m_pszRead;
  };
  const Case cases[] = {
      {"circle_dynamics", "damping_angular", "-1", "0"},
      {"circle_dynamics", "damping_angular", "30", "30"},
      {"circle_dynamics", "damping_linear", "-2147483648", "0"},
      {"circle_dynamics", "friction", "-5", "0"},
      {"circle_dynamics", "density", "2147483647", "100000"},
      {"circle_destructible", "radius", "2147483647", "65536"},
      {"circle_destructible", "radius", "28", "28"},
      {"fx_emit_circle", "radius", "2147483647", "65536"},
      {"object_switch", "debug_scale", "-1e30", "0.01"},
      {"object_switch", "debug_scale", "1e30", "100"},
      {"object_switch", "debug_scale", "1e300", "1"},
      {"object_switch", "debug_scale", "2.5", "2.5"},
      {"link_gate", "max_ember", "2147483647", "999"},
      {"link_gate", "max_ember", "2", "2"},
      {"objective", "max_ember", "2147483647", "999"},
      {"flipper_curved", "debug_friction", "-1", "0"},
      {"flipper_curved", "debug_length", "-50", "-50"},
      {"circle", "pos", "\"2147483647,-2147483648\"", "4194304,-4194304"},
      {"circle_bumper", "id", "8388609", "0"},
      {"circle_bumper", "id", "-5", "-5"},
      {"circle_bumper", "id", "4194303", "4194303"},
      {"circle", "pos", "\"6000,-20\"", "6000,-20"},
      {"fx_smoke", "size", "\"2147483647,20\"", "65536,20"},
      // The shape bases' own keys.
      {"circle", "radius", "2147483647", "65536"},
      {"circle", "radius", "-1", "0"},
      {"circle", "radius", "40", "40"},
      {"dynamics_anchor", "radius", "2147483647", "65536"},
      {"circle_dynamics", "radius", "-2147483648", "0"},
      {"trigger_area", "size", "\"2147483647,-2147483648\"", "65536,-65536"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_pszType) + " " + c.m_pszKey + " " + c.m_pszJson);
    const std::string id = std::string(c.m_pszKey) == "id" ? "" : "\"id\":1,";
    const std::string text =
        "{\"type\":\"" + std::string(c.m_pszType) + "\"," + id + "\"" + c.m_pszKey + "\":" + c.m_pszJson + "}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    std::shared_ptr<CObject> object = CreateObjectFromJson(document, nullptr, false);
    ASSERT_TRUE(object);
    EXPECT_EQ(ReadPropertyText(*object, c.m_pszKey), c.m_pszRead);
  }
}

// "new_seed" at the top of the seeds wraps instead of overflowing.
TEST(HostilePropertyReads, ANewSeedAtTheTopOfTheSeedsWraps)
{
  InitObjectDefs(false);
  const std::string text = R"({"type":"gfx_phys_grid","id":1,"seed":2147483647,"new_seed":1})";
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
  std::shared_ptr<CObject> object = CreateObjectFromJson(document, nullptr, false);
  ASSERT_TRUE(object);
  EXPECT_EQ(ReadPropertyText(*object, "seed"), "-2147483648");
}

// Mended: a gate asking for 2^31 embers listed an output for each one and
// ended the program with an uncaught allocation failure.
TEST(HostilePropertyReads, AGateOfTooManyEmbersListsABoundedSetOfOutputs)
{
  InitObjectDefs(false);
  const std::string text = R"({"type":"link_gate","id":1,"max_ember":2147483647})";
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
  std::shared_ptr<CObject> object = CreateObjectFromJson(document, nullptr, false);
  ASSERT_TRUE(object);
  std::vector<std::string> outputs;
  object->ListOutputs(outputs);
  EXPECT_LT(outputs.size(), 1100u);
  EXPECT_EQ(outputs.back(), "on998");
}

// A level cache whose object holds an id of the run-time range is no cache
// any writer made: it is refused as damaged, and the level reads its source.
TEST(HostilePropertyReads, ALevelCacheHoldingARuntimeIdIsRefusedAsDamaged)
{
  InitObjectDefs(false);
  const uint32_t fingerprint = g_GameServices.m_uObjectKindFingerprint;
  // The fuzz seeds' fingerprint, which the corpus file carries.
  g_GameServices.m_uObjectKindFingerprint = 0x5EED0003u;
  const std::string bytes =
      CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/fuzz/corpus/level_cache/runtime_id_round_trip.bin");
  ASSERT_FALSE(bytes.empty());
  CLevel level;
  level.m_sName = "cached";
  LogTailClear();
  EXPECT_FALSE(level.ReadCacheData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                   "cached.lvl"));
  EXPECT_TRUE(level.m_lObjects.empty());
  EXPECT_NE(LogTail().find("Level cache cached.lvl is damaged"), std::string::npos) << LogTail();
  g_GameServices.m_uObjectKindFingerprint = fingerprint;
}
