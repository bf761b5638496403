// The level files: the JSON source, the binary cache and when each is read
// or written, the objects and bounds a level gets from them, the JSON save
// and the saved progress. Levels are small fixtures written into a fresh
// working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Resource.h"
#include "Vantro/Serializer.h"
#include "tests/Vantro/TestCwd.h"
#include "tests/Vantro/TestLog.h"

namespace
{
struct CBounds
{
  int32_t left, top, right, bottom;
  bool operator==(const CBounds&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CBounds& b)
{
  return out << "(" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << ")";
}

CBounds BoundsOf(const CLevelBase& level) { return {level.m_iMinX, level.m_iMinY, level.m_iMaxX, level.m_iMaxY}; }

std::string SourcePath(const std::string& name) { return "data/levels/" + name + "/level.json"; }
std::string ProcessedPath(const std::string& name) { return "processed/levels/" + name + "/level.json"; }
std::string CachePath(const std::string& name) { return "processed/levels/" + name + "/level.lvl"; }

std::vector<int32_t> Ints(const std::string& bytes)
{
  std::vector<int32_t> out(bytes.size() / 4);
  memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

void PutInt(std::string& bytes, size_t offset, int32_t value) { memcpy(&bytes[offset], &value, 4); }

std::shared_ptr<CLevel_Kestrune> MakeLevel(const std::string& name)
{
  auto level = std::make_shared<CLevel_Kestrune>();
  level->m_sName = name;
  return level;
}

std::string JsonOf(const CLevelBase& level)
{
  std::string text;
  return level.WriteJson(text);
}

// Saved progress of a test kind: one counter.
class CObject_Progress : public CObject
{
public:
  CObject_Progress() { m_iKind = ObjectKind_Group; }
  void SerializeSaveState(CSerializer& s) override { PropInt(s, "opened", &m_iOpened, 4); }
  int32_t m_iOpened = 0;
};

// A small level with texts in it, and another one to tell them apart.
const char kLevelX[] = R"({"objects":[
  {"type":"circle","id":1,"pos":"10,20","impulse0":"onhit,open,2","sound0":"onhit,play_bump"},
  {"type":"group","id":2},
  {"type":"circle","id":4,"pos":"-30,40","radius":60}]})";
const char kLevelY[] = R"({"objects":[{"type":"circle","id":9,"pos":"1,1"}]})";
} // namespace

// Reports are matched by their text: the prefix of the report's log line
// belongs to the message log.
class LevelFilesTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }

  void SetUp() override
  {
    m_bEditor = g_GameServices.m_bEditorEnabled;
    m_bDataSources = g_GameServices.m_bDataSources;
    m_uFingerprint = g_GameServices.m_uObjectKindFingerprint;
    g_GameServices.m_uObjectKindFingerprint = ComputeObjectKindFingerprint();
    g_GameServices.m_bEditorEnabled = false;
    SourceTree(false);
    LogTailClear();
  }
  void TearDown() override
  {
    g_GameServices.m_bEditorEnabled = m_bEditor;
    g_GameServices.m_bDataSources = m_bDataSources;
    g_GameServices.m_uObjectKindFingerprint = m_uFingerprint;
    SetFingerprintChecks(false);
  }

  // The game on its source tree checks and rewrites its caches.
  static void SourceTree(bool on)
  {
    g_GameServices.m_bDataSources = on;
    SetFingerprintChecks(on);
  }
  static void PutLevel(const std::string& name, const std::string& json)
  {
    CTestWorkingDir::Put(SourcePath(name), json);
  }
  // The cache a program writes for the source text.
  static std::string CacheOf(const std::string& json)
  {
    rapidjson::Document document;
    EXPECT_TRUE(JsonParseText(document, json.data(), json.size()));
    auto level = MakeLevel("scratch");
    EXPECT_TRUE(level->CreateObjects(document["objects"]));
    level->ComputeBounds();
    CByteStream stream;
    level->WriteCacheData(stream);
    return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
  }
  // The objects' JSON as a level read from the source text writes it.
  static std::string JsonOfSource(const std::string& json)
  {
    rapidjson::Document document;
    EXPECT_TRUE(JsonParseText(document, json.data(), json.size()));
    auto level = MakeLevel("scratch");
    EXPECT_TRUE(level->CreateObjects(document["objects"]));
    return JsonOf(*level);
  }
  // The cache's time is what makes it current on the source tree.
  static void StampCache(const std::string& name, int secondsBeforeSource)
  {
    const auto sourceTime = std::filesystem::last_write_time(SourcePath(name));
    std::filesystem::last_write_time(CachePath(name), sourceTime - std::chrono::seconds(secondsBeforeSource));
  }

  CTestWorkingDir m_Cwd;
  bool m_bEditor = false;
  bool m_bDataSources = false;
  uint32_t m_uFingerprint = 0;
};

TEST_F(LevelFilesTest, EmptyLevelLoadsWithDefaultBoundsAndWritesTheSmallestCache)
{
  SourceTree(true);
  PutLevel("_start_screen", R"({"objects":[]})");
  auto level = MakeLevel("_start_screen");
  ASSERT_TRUE(level->CLevelBase::Load());
  EXPECT_TRUE(level->m_lObjects.empty());
  EXPECT_EQ(BoundsOf(*level), (CBounds{-512, -512, 512, 512}));
  EXPECT_EQ(level->m_iNextObjectId, 1);
  EXPECT_EQ(level->m_Deps.m_bNoReload, 1);
  EXPECT_EQ(CountOccurrences(LogTail(), "processed: processed/levels/_start_screen/level.json"), 1);

  const std::string cache = CTestWorkingDir::Get(CachePath("_start_screen"));
  ASSERT_EQ(cache.size(), 28u);
  const int32_t fingerprint = static_cast<int32_t>(g_GameServices.m_uObjectKindFingerprint);
  EXPECT_EQ(Ints(cache), (std::vector<int32_t>{3, fingerprint, -512, -512, 512, 512, 0}));
  // Current for the source as it is now: the next load takes it.
  EXPECT_TRUE(level->m_Deps.CheckFingerprint(CachePath("_start_screen").c_str()));
}

TEST_F(LevelFilesTest, BoundsComeFromCameraBoundsElsePositionsElseADefaultSquare)
{
  struct SRow
  {
    const char* what;
    const char* objects;
    CBounds bounds;
    bool fromCameraBounds;
  };
  const SRow rows[] = {
    {"one camera bound", R"([{"type":"camera_bound","id":1,"pos":"100,50","size":"200,100"}])", {-100, -50, 300, 150},
     true},
    {"two camera bounds join",
     R"([{"type":"camera_bound","id":1,"pos":"0,0","size":"8,8"},{"type":"circle","id":2,"pos":"900,900"},
         {"type":"camera_bound","id":3,"pos":"100,-40","size":"20,16"}])",
     {-8, -56, 120, 8}, true},
    {"a camera bound marked no_mapping is left out",
     R"([{"type":"camera_bound","id":1,"pos":"0,0","size":"8,8","no_mapping":1},
         {"type":"camera_bound","id":3,"pos":"100,-40","size":"20,16"}])",
     {80, -56, 120, -24}, true},
    {"positions keep the origin inside", R"([{"type":"circle","id":1,"pos":"10,20"},{"type":"circle","id":2,"pos":"300,400"}])",
     {0, 0, 300, 400}, false},
    {"kinds without a position are left out",
     R"([{"type":"circle","id":1,"pos":"-50,-60"},{"type":"link","id":2},{"type":"levelinfo","id":3}])",
     {-50, -60, 0, 0}, false},
    {"objects without positions", R"([{"type":"levelinfo","id":1},{"type":"group","id":2}])", {0, 0, 0, 0}, false},
    {"no objects", "[]", {-512, -512, 512, 512}, false},
    {"positions past the level range are held to it",
     R"([{"type":"camera_bound","id":1,"pos":"2147483000,0","size":"10000,10"}])", {4184304, -10, 4204304, 10},
     true},
  };
  for (const SRow& row : rows)
  {
    // The processed copy of the source counts as current off the source tree.
    std::filesystem::remove_all("processed");
    PutLevel("bounds", std::string(R"({"objects":)") + row.objects + "}");
    auto level = MakeLevel("bounds");
    ASSERT_TRUE(level->CLevelBase::Load()) << row.what;
    EXPECT_EQ(BoundsOf(*level), row.bounds) << row.what;
    EXPECT_EQ(level->ComputeBounds(), row.fromCameraBounds) << row.what;
    EXPECT_EQ(BoundsOf(*level), row.bounds) << row.what;
  }
}

TEST_F(LevelFilesTest, UnsnappedCameraBoundsAreReportedInTheEditorOnly)
{
  struct SRow
  {
    bool editor;
    const char* objects;
    int reports;
  };
  const SRow rows[] = {
    {true, R"([{"type":"camera_bound","id":1,"pos":"100,50","size":"200,100"}])", 1},
    {false, R"([{"type":"camera_bound","id":1,"pos":"100,50","size":"200,100"}])", 0},
    {true, R"([{"type":"camera_bound","id":1,"pos":"-96,48","size":"200,104"}])", 0},
    // Bounds from positions are never checked.
    {true, R"([{"type":"circle","id":1,"pos":"3,5"}])", 0},
  };
  for (const SRow& row : rows)
  {
    g_GameServices.m_bEditorEnabled = row.editor;
    std::filesystem::remove_all("processed");
    PutLevel("snap", std::string(R"({"objects":)") + row.objects + "}");
    LogTailClear();
    auto level = MakeLevel("snap");
    ASSERT_TRUE(level->CLevelBase::Load()) << row.objects;
    EXPECT_EQ(CountOccurrences(LogTail(), "Level 'snap' has unsnapped bounds.\n\nThis will cause issues when "
                                          "the level is placed on map. Load the level and correct the camerabound "
                                          "causing the issue."),
              row.reports)
        << row.objects;
  }
}

TEST_F(LevelFilesTest, UnknownTypeIsRemovedWithItsWarningAndTheRestLoads)
{
  SourceTree(true);
  PutLevel("unknown", R"({"objects":[{"type":"circle","id":1},{"type":"no_such_kind","id":2,"pos":"5,5"},
                                     {"type":"group","id":3},{"id":4}]})");
  auto level = MakeLevel("unknown");
  ASSERT_TRUE(level->CLevelBase::Load());
  ASSERT_EQ(level->m_lObjects.size(), 2u);
  EXPECT_EQ(level->m_lObjects[0]->m_iId, 1);
  EXPECT_EQ(level->m_lObjects[1]->m_iId, 3);
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "unknown: Removed unknown object of type: no_such_kind\n"), 1);
  EXPECT_EQ(CountOccurrences(log, "unknown: Removed unknown object of type: \n"), 1);
  // The save leaves them out.
  EXPECT_EQ(JsonOf(*level).find("no_such_kind"), std::string::npos);
}

TEST_F(LevelFilesTest, SourcesThatAreNoLevelFailTheLoad)
{
  // Each failure is reported with the file and kept as the level's load
  // error; a parse error gives its line.
  struct SRow
  {
    const char* text;
    bool asserted;
    const char* report;
  };
  const SRow rows[] = {
    {R"({"objects":[{"type":"circle","id":1},5]})", true, "an entry of \"objects\" is not an object"},
    {R"({"objects":["circle"]})", true, "an entry of \"objects\" is not an object"},
    {R"({"objects":{}})", false, "no \"objects\" list"},
    {R"({"level":[]})", false, "no \"objects\" list"},
    {R"([{"objects":[]}])", false, "no \"objects\" list"},
    {R"({"objects":[)", false, "JSON parse error: Invalid value. (line 1)"},
    {"", false, "empty or unreadable"},
    // A file cut short in its fourth line, inside a text.
    {"{\n  \"objects\": [\n    {\"type\": \"circle\", \"id\": 1},\n    {\"type\": \"cir", false,
     "JSON parse error: Missing a closing quotation mark in string. (line 4)"},
  };
  for (const SRow& row : rows)
  {
    PutLevel("bad", row.text);
    std::filesystem::remove_all("processed");
    LogTailClear();
    auto level = MakeLevel("bad");
    EXPECT_FALSE(level->CLevelBase::Load()) << row.text;
    EXPECT_EQ(CountOccurrences(LogTail(), "source/Kestrune_LevelBase:200"), row.asserted ? 1 : 0) << row.text;
    const std::string report = std::string("data/levels/bad/level.json: ") + row.report;
    EXPECT_EQ(level->m_sLoadError, report) << row.text;
    EXPECT_EQ(CountOccurrences(LogTail(), "WARNING: " + report + "\n"), 1) << LogTail();
    EXPECT_EQ(CountOccurrences(LogTail(), " at offset "), 0) << "the engine's bare parse line";
  }
  // A level asked for that is not there is the caller's to report.
  LogTailClear();
  auto missing = MakeLevel("missing");
  EXPECT_FALSE(missing->CLevelBase::Load());
  EXPECT_EQ(missing->m_sLoadError, "data/levels/missing/level.json: no such file");
  EXPECT_EQ(CountOccurrences(LogTail(), "missing"), 0) << LogTail();
  // A good load clears the last failure.
  PutLevel("bad", R"({"objects":[]})");
  auto level = MakeLevel("bad");
  PutLevel("bad", "{");
  EXPECT_FALSE(level->CLevelBase::Load());
  PutLevel("bad", R"({"objects":[]})");
  std::filesystem::remove_all("processed");
  EXPECT_TRUE(level->CLevelBase::Load());
  EXPECT_EQ(level->m_sLoadError, "");
}

TEST_F(LevelFilesTest, NextObjectIdPassesTheHighestIdFromEitherForm)
{
  SourceTree(true);
  PutLevel("ids", R"({"objects":[{"type":"group","id":3},{"type":"group","id":7},{"type":"group","id":5}]})");
  auto fromJson = MakeLevel("ids");
  ASSERT_TRUE(fromJson->CLevelBase::Load());
  EXPECT_EQ(fromJson->m_iNextObjectId, 8);
  auto fromCache = MakeLevel("ids");
  ASSERT_TRUE(fromCache->ReadCache(CachePath("ids")));
  EXPECT_EQ(fromCache->m_iNextObjectId, 8);

  PutLevel("top", R"({"objects":[{"type":"group","id":2147483647}]})");
  auto top = MakeLevel("top");
  ASSERT_TRUE(top->CLevelBase::Load());
  EXPECT_EQ(top->m_iNextObjectId, 1);
}

// Every kind, some with impulses, texts and non-default members: the cache
// gives back exactly the objects of the source.
TEST_F(LevelFilesTest, CacheRoundTripGivesTheSameObjectsAsTheSource)
{
  std::string json = R"({"objects":[)";
  for (int32_t kind = 1; kind < kObjectKindCount; ++kind)
  {
    if (kind > 1)
      json += ",";
    json += R"({"type":")" + std::string(GetObjectTypeName(kind)) + R"(","id":)" + std::to_string(kind * 2) +
            R"(,"pos":")" + std::to_string(kind * 10) + "," + std::to_string(-kind * 5) + R"(")";
    if (kind % 3 == 0)
      json += R"(,"impulse0":"onhit,open,)" + std::to_string(kind) + R"(","sound0":"onhit,play_)" +
              std::to_string(kind) + R"(")";
    json += R"(,"size":"40,24","radius":33})";
  }
  json += "]}";

  SourceTree(true);
  PutLevel("every_kind", json);
  auto fromJson = MakeLevel("every_kind");
  ASSERT_TRUE(fromJson->CLevelBase::Load());
  ASSERT_EQ(fromJson->m_lObjects.size(), static_cast<size_t>(kObjectKindCount - 1));

  // Only the cache is left to read.
  std::filesystem::remove_all("data");
  std::filesystem::remove(ProcessedPath("every_kind"));
  SourceTree(false);
  LogTailClear();
  auto fromCache = MakeLevel("every_kind");
  ASSERT_TRUE(fromCache->CLevelBase::Load());
  EXPECT_EQ(JsonOf(*fromCache), JsonOf(*fromJson));
  EXPECT_EQ(BoundsOf(*fromCache), BoundsOf(*fromJson));
  EXPECT_EQ(fromCache->m_iNextObjectId, fromJson->m_iNextObjectId);
  for (size_t i = 0; i < fromCache->m_lObjects.size(); ++i)
  {
    EXPECT_EQ(fromCache->m_lObjects[i]->m_iKind, fromJson->m_lObjects[i]->m_iKind);
    EXPECT_EQ(fromCache->m_lObjects[i]->m_pLevel, fromCache.get());
  }
  EXPECT_EQ(LogTail().find("damaged"), std::string::npos);
}

// With the source tree off every cache counts as current; one that is cut
// short anywhere, or whose structure is damaged, gives way to the source.
TEST_F(LevelFilesTest, TruncatedCacheFallsBackToTheSourceWithAReport)
{
  const std::string cache = CacheOf(kLevelX);
  const std::string fromX = JsonOfSource(kLevelX);
  const std::string fromY = JsonOfSource(kLevelY);
  PutLevel("cut", kLevelY);
  CTestWorkingDir::Put(CachePath("cut"), cache);
  auto whole = MakeLevel("cut");
  ASSERT_TRUE(whole->CLevelBase::Load());
  ASSERT_EQ(JsonOf(*whole), fromX);

  for (size_t length = 0; length < cache.size(); ++length)
  {
    const std::string cut = cache.substr(0, length);
    CTestWorkingDir::Put(CachePath("cut"), cut);
    LogTailClear();
    auto level = MakeLevel("cut");
    ASSERT_TRUE(level->CLevelBase::Load()) << length;
    EXPECT_EQ(JsonOf(*level), fromY) << length;
    // An empty file is no cache at all.
    EXPECT_EQ(CountOccurrences(LogTail(), "Level cache processed/levels/cut/level.lvl is damaged"), length > 0 ? 1 : 0)
        << length;
    // Off the source tree a cache is never written.
    EXPECT_EQ(CTestWorkingDir::Get(CachePath("cut")), cut) << length;
  }
}

TEST_F(LevelFilesTest, FlippedCacheFallsBackToTheSource)
{
  const std::string cache = CacheOf(kLevelX);
  const std::string fromY = JsonOfSource(kLevelY);
  PutLevel("flip", kLevelY);
  // The length of the first impulse's input text sits just before it.
  const size_t text = cache.find("open");
  ASSERT_NE(text, std::string::npos);
  // The first object (at 40, after the three kind ids): id, position, then
  // the counts of its impulses and sound bindings.
  const size_t impulses = 40 + 4 + 8;
  struct SRow
  {
    const char* what;
    size_t offset;
    uint8_t mask;
    bool damaged; // a stale version or fingerprint is no damage
  };
  const SRow rows[] = {
    {"version", 0, 0x01, false},
    {"fingerprint", 5, 0x10, false},
    {"object count +1", 24, 0x01, true},
    {"negative object count", 27, 0x80, true},
    {"kind id out of range", 28 + 2, 0x01, true},
    {"text length", text - 1, 0x40, true},
    {"text length to zero", text - 4, 0x04, true},
    {"negative impulse count", impulses + 3, 0x80, true},
    {"impulse count past the rest", impulses + 2, 0x01, true},
    {"sound count past the rest", impulses + 4 + 2, 0x01, true},
  };
  for (const SRow& row : rows)
  {
    std::string flipped = cache;
    flipped[row.offset] = static_cast<char>(flipped[row.offset] ^ row.mask);
    CTestWorkingDir::Put(CachePath("flip"), flipped);
    LogTailClear();
    auto level = MakeLevel("flip");
    ASSERT_TRUE(level->CLevelBase::Load()) << row.what;
    EXPECT_EQ(JsonOf(*level), fromY) << row.what;
    EXPECT_EQ(CountOccurrences(LogTail(), "is damaged"), row.damaged ? 1 : 0) << row.what;
  }
  CTestWorkingDir::Put(CachePath("flip"), cache + '\0');
  LogTailClear();
  auto longer = MakeLevel("flip");
  ASSERT_TRUE(longer->CLevelBase::Load());
  EXPECT_EQ(JsonOf(*longer), fromY);
  EXPECT_EQ(CountOccurrences(LogTail(), "is damaged (bytes after the last object)"), 1);
}

// Members that read bytes no writer stores (a text holding a zero byte, a
// boolean byte other than 0 or 1) would not write back the same: the cache
// counts as damaged.
TEST_F(LevelFilesTest, CacheMembersNoWriterStoresFallBackToTheSource)
{
  const char level[] = R"({"objects":[{"type":"levelinfo","id":1,"map":"world"},{"type":"group","id":2}]})";
  const std::string cache = CacheOf(level);
  const size_t text = cache.find("world");
  ASSERT_NE(text, std::string::npos);
  // After the text: "mapping_reference", "geometry_color", then the first
  // boolean, "hide_geo_in_art_mode".
  const size_t flag = text + 5 + 4 + 4;
  ASSERT_EQ(cache[flag], 0);
  struct SRow
  {
    const char* what;
    size_t offset;
    char value;
    bool damaged;
  };
  const SRow rows[] = {
    {"as written", 0, cache[0], false},
    {"boolean of 1", flag, 1, false},
    {"zero byte in the text", text + 2, 0, true},
    {"boolean of 2", flag, 2, true},
    {"boolean of 0x80", flag, static_cast<char>(0x80), true},
  };
  PutLevel("member", kLevelY);
  for (const SRow& row : rows)
  {
    std::string bytes = cache;
    bytes[row.offset] = row.value;
    CTestWorkingDir::Put(CachePath("member"), bytes);
    LogTailClear();
    auto loaded = MakeLevel("member");
    ASSERT_TRUE(loaded->CLevelBase::Load()) << row.what;
    EXPECT_EQ(JsonOf(*loaded) == JsonOfSource(kLevelY), row.damaged) << row.what;
    EXPECT_EQ(CountOccurrences(LogTail(), "is damaged (object properties)"), row.damaged ? 1 : 0) << row.what;
    if (!row.damaged)
    {
      CByteStream written;
      loaded->WriteCacheData(written);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.Data()), static_cast<size_t>(written.Cursor())), bytes)
          << row.what;
    }
  }
}

// A choice member is stored as its index: an index outside the choices (or
// outside the ones the kind takes) comes from no writer, so the cache counts
// as damaged instead of taking a replacement quietly.
TEST_F(LevelFilesTest, CacheChoicesNoWriterStoresFallBackToTheSource)
{
  struct SKind
  {
    const char* what;
    const char* object; // the object with "%s" for the choice's name
    const char* first;  // two names whose indices tell the member's place
    const char* second;
  };
  const SKind kinds[] = {
    {"key fragment draw order", R"({"type":"pickup_key_fragment","id":1,"draworder":"%s"})", "mid", "top"},
    {"rune draw order", R"({"type":"pickup_rune","id":1,"draworder":"%s"})", "mid", "top"},
    {"item draw order", R"({"type":"pickup_item","id":1,"item":"bell","draworder":"%s"})", "mid", "top"},
    {"thorns style", R"({"type":"special_thorns","id":1,"style":"%s"})", "snow", "cave"},
  };
  struct SValue
  {
    int32_t value;
    bool damaged;
  };
  const SValue values[] = {{65536, true}, {33, true}, {-1, true}, {0x7FFFFFFF, true}};
  auto levelWith = [](const SKind& kind, const char* name) {
    char object[256];
    std::snprintf(object, sizeof(object), kind.object, name);
    return std::string(R"({"objects":[)") + object + "]}";
  };
  int number = 0;
  for (const SKind& kind : kinds)
  {
    // A name of its own: each kind's source is a new file, not a copy made before.
    const std::string name = "choice" + std::to_string(number++);
    const std::string source = levelWith(kind, kind.first);
    const std::string cache = CacheOf(source);
    const std::string other = CacheOf(levelWith(kind, kind.second));
    ASSERT_EQ(cache.size(), other.size()) << kind.what;
    size_t at = 0;
    while (at < cache.size() && cache[at] == other[at])
      at++;
    // Little-endian: the indices differ in their lowest byte, the member's first.
    ASSERT_LE(at + 4, cache.size()) << kind.what;
    PutLevel(name, source);
    for (const SValue& row : values)
    {
      SCOPED_TRACE(testing::Message() << kind.what << " " << row.value);
      std::string bytes = cache;
      std::memcpy(&bytes[at], &row.value, sizeof(row.value));
      CTestWorkingDir::Put(CachePath(name), bytes);
      LogTailClear();
      auto loaded = MakeLevel(name);
      ASSERT_TRUE(loaded->CLevelBase::Load());
      EXPECT_EQ(CountOccurrences(LogTail(), "is damaged (object properties)"), row.damaged ? 1 : 0) << LogTail();
      EXPECT_EQ(JsonOf(*loaded), JsonOfSource(source));
    }
    // The other name's index is one a writer stores: read as it is.
    CTestWorkingDir::Put(CachePath(name), other);
    LogTailClear();
    auto loaded = MakeLevel(name);
    ASSERT_TRUE(loaded->CLevelBase::Load());
    EXPECT_EQ(CountOccurrences(LogTail(), "is damaged"), 0) << kind.what << LogTail();
    CByteStream written;
    loaded->WriteCacheData(written);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.Data()), static_cast<size_t>(written.Cursor())), other)
        << kind.what;
  }
}

// Which form a load reads, and when the cache is written again.
TEST_F(LevelFilesTest, CacheIsReadOnlyWhenCurrentAndRewrittenOnTheSourceTree)
{
  enum ECache
  {
    Current,
    Stale,
    Version2,
    OtherFingerprint,
  };
  struct SRow
  {
    const char* what;
    bool sourceTree;
    bool editor;
    ECache cache;
    bool readsCache;
    bool rewrites;
  };
  const SRow rows[] = {
    {"current", true, false, Current, true, false},
    {"source changed", true, false, Stale, false, true},
    {"version 2", true, false, Version2, false, true},
    {"other object kinds", true, false, OtherFingerprint, false, true},
    {"editor", true, true, Current, false, true},
    {"shipped data", false, false, Stale, true, false},
    {"shipped data, version 2", false, false, Version2, false, false},
    {"editor on shipped data", false, true, Current, false, false},
  };
  const std::string cacheX = CacheOf(kLevelX);
  const std::string cacheY = CacheOf(kLevelY);
  const std::string fromX = JsonOfSource(kLevelX);
  const std::string fromY = JsonOfSource(kLevelY);
  int index = 0;
  for (const SRow& row : rows)
  {
    const std::string name = "row" + std::to_string(index++);
    SourceTree(row.sourceTree);
    g_GameServices.m_bEditorEnabled = row.editor;
    PutLevel(name, kLevelY);
    std::string old = cacheX;
    if (row.cache == Version2)
      PutInt(old, 0, 2);
    if (row.cache == OtherFingerprint)
      PutInt(old, 4, static_cast<int32_t>(g_GameServices.m_uObjectKindFingerprint ^ 0x100));
    CTestWorkingDir::Put(CachePath(name), old);
    StampCache(name, row.cache == Stale ? 100 : 0);

    auto level = MakeLevel(name);
    ASSERT_TRUE(level->CLevelBase::Load()) << row.what;
    EXPECT_EQ(JsonOf(*level), row.readsCache ? fromX : fromY) << row.what;
    EXPECT_EQ(CTestWorkingDir::Get(CachePath(name)), row.rewrites ? cacheY : old) << row.what;
    if (row.rewrites)
    {
      EXPECT_TRUE(level->m_Deps.CheckFingerprint(CachePath(name).c_str())) << row.what;
    }
  }
}

TEST_F(LevelFilesTest, FailedCacheWriteIsReportedAndLeavesNoCacheThatCountsAsCurrent)
{
  SourceTree(true);
  g_GameServices.m_bEditorEnabled = true;
  PutLevel("blocked", kLevelY);
  // A cache of other objects that its time calls current (a source saved
  // within the same second).
  CTestWorkingDir::Put(CachePath("blocked"), CacheOf(kLevelX));
  StampCache("blocked", 0);
  // Every temporary name of the atomic write is taken by a folder, so the
  // write fails even for a user whom permissions do not stop.
  for (int attempt = 0; attempt < 8; ++attempt)
    std::filesystem::create_directories("processed/levels/blocked/.level.lvl.part" + std::to_string(attempt) + ".tmp");

  auto edited = MakeLevel("blocked");
  ASSERT_TRUE(edited->CLevelBase::Load());
  EXPECT_EQ(CountOccurrences(LogTail(), "Could not write the level cache processed/levels/blocked/level.lvl"), 1);
  EXPECT_FALSE(CTestWorkingDir::Exists(CachePath("blocked")));
  EXPECT_FALSE(CTestWorkingDir::Exists(CachePath("blocked") + ".fp"));

  g_GameServices.m_bEditorEnabled = false;
  auto played = MakeLevel("blocked");
  ASSERT_TRUE(played->CLevelBase::Load());
  EXPECT_EQ(JsonOf(*played), JsonOfSource(kLevelY));
}

TEST_F(LevelFilesTest, EditorLoadCopiesTheSourceObjectsIntoTheUndoHistory)
{
  g_GameServices.m_bEditorEnabled = true;
  PutLevel("undo", kLevelX);
  auto level = MakeLevel("undo");
  ASSERT_TRUE(level->CLevelBase::Load());
  ASSERT_EQ(level->m_Undo.m_Base.Size(), 3u);
  ASSERT_EQ(level->m_Undo.m_Current.Size(), 3u);
  EXPECT_EQ(level->m_Undo.m_Base[0]["id"].GetInt(), 1);
  EXPECT_EQ(level->m_Undo.m_Current[2]["id"].GetInt(), 4);
  EXPECT_EQ(level->m_Undo.m_Base[2]["radius"].GetInt(), 60);

  g_GameServices.m_bEditorEnabled = false;
  auto played = MakeLevel("undo");
  ASSERT_TRUE(played->CLevelBase::Load());
  EXPECT_TRUE(played->m_Undo.m_Base.Empty());
}

TEST_F(LevelFilesTest, SaveJsonWritesTheLevelTextAndMakesItsFolder)
{
  PutLevel("source", kLevelX);
  auto level = MakeLevel("source");
  ASSERT_TRUE(level->CLevelBase::Load());
  level->m_sName = "new_level";
  level->m_iModified = kLevelModifiedCurrent;
  ASSERT_TRUE(level->SaveJson());
  EXPECT_EQ(level->m_iModified, kLevelUnmodified);
  const std::string text = CTestWorkingDir::Get(SourcePath("new_level"));
  EXPECT_EQ(text, JsonOf(*level));
  EXPECT_EQ(text.rfind("{\n    \"objects\": [\n        {\n            \"type\": \"circle\",\n            \"id\": 1,", 0), 0u)
      << text;
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
  ASSERT_EQ(document.MemberCount(), 1u);
  ASSERT_EQ(document["objects"].Size(), 3u);

  // What was saved loads as the same level.
  auto again = MakeLevel("new_level");
  ASSERT_TRUE(again->CLevelBase::Load());
  EXPECT_EQ(JsonOf(*again), text);
}

TEST_F(LevelFilesTest, FailedSaveIsReportedAndTheLevelStaysModified)
{
  PutLevel("source", kLevelX);
  auto level = MakeLevel("source");
  ASSERT_TRUE(level->CLevelBase::Load());
  // A file where the level's folder should be.
  CTestWorkingDir::Put("data/levels/taken", "x");
  level->m_sName = "taken";
  level->m_iModified = kLevelModifiedAway;
  LogTailClear();
  EXPECT_FALSE(level->SaveJson());
  EXPECT_EQ(level->m_iModified, kLevelModifiedAway);
  EXPECT_EQ(CountOccurrences(LogTail(),
                             "Failed to save level.\nCould not open 'data/levels/taken/level.json' for writing."),
            1);
}

TEST_F(LevelFilesTest, EffectLevelsReadTheirSourceFromTheirOwnFolder)
{
  CTestWorkingDir::Put("data/fx/sparks/level.json", kLevelY);
  PutLevel("sparks", kLevelX);
  auto fx = std::make_shared<CLevel_Fx>();
  fx->m_sName = "sparks";
  ASSERT_TRUE(fx->CLevelBase::Load());
  EXPECT_EQ(JsonOf(*fx), JsonOfSource(kLevelY));
  EXPECT_EQ(fx->GetJsonPath(), "data/fx/sparks/level.json");
}

// An effect level and a game level of one name each read their own objects
// back from their own cache.
TEST_F(LevelFilesTest, EffectAndGameLevelsOfOneNameKeepApartCaches)
{
  SourceTree(true);
  CTestWorkingDir::Put("data/fx/twin/level.json", kLevelY);
  PutLevel("twin", kLevelX);
  auto fx = std::make_shared<CLevel_Fx>();
  fx->m_sName = "twin";
  ASSERT_TRUE(fx->CLevelBase::Load());
  auto game = MakeLevel("twin");
  ASSERT_TRUE(game->CLevelBase::Load());
  EXPECT_EQ(fx->GetCachePath(), "processed/fx/twin/level.lvl");
  EXPECT_EQ(CTestWorkingDir::Get("processed/fx/twin/level.lvl"), CacheOf(kLevelY));
  EXPECT_EQ(CTestWorkingDir::Get(CachePath("twin")), CacheOf(kLevelX));

  // Only the caches are left to read.
  std::filesystem::remove_all("data");
  std::filesystem::remove("processed/fx/twin/level.json");
  std::filesystem::remove(ProcessedPath("twin"));
  SourceTree(false);
  auto fxAgain = std::make_shared<CLevel_Fx>();
  fxAgain->m_sName = "twin";
  ASSERT_TRUE(fxAgain->CLevelBase::Load());
  auto gameAgain = MakeLevel("twin");
  ASSERT_TRUE(gameAgain->CLevelBase::Load());
  EXPECT_EQ(JsonOf(*fxAgain), JsonOfSource(kLevelY));
  EXPECT_EQ(JsonOf(*gameAgain), JsonOfSource(kLevelX));
}

TEST_F(LevelFilesTest, SavedProgressReachesEveryObjectAndMissingProgressReadsDefaults)
{
  CLevel level;
  auto first = std::make_shared<CObject_Progress>();
  auto second = std::make_shared<CObject_Progress>();
  first->m_iId = 3;
  second->m_iId = 5;
  first->m_iOpened = second->m_iOpened = 99;
  level.m_lObjects = {first, second};
  rapidjson::Document state;
  const char text[] = R"({"3":{"opened":1},"7":{"opened":2}})";
  ASSERT_TRUE(JsonParseText(state, text, strlen(text)));
  level.ReadSaveState(state);
  EXPECT_EQ(first->m_iOpened, 1);
  EXPECT_EQ(second->m_iOpened, 4);
}

// Levels load on loader threads: two at once, each into its own objects.
TEST_F(LevelFilesTest, LevelsLoadOnTheirOwnThreads)
{
  SourceTree(true);
  PutLevel("left", kLevelX);
  PutLevel("right", kLevelY);
  for (int pass = 0; pass < 2; ++pass) // the JSON, then the caches it wrote
  {
    auto left = MakeLevel("left");
    auto right = MakeLevel("right");
    bool loaded[2] = {};
    std::thread a([&] { loaded[0] = left->CLevelBase::Load(); });
    std::thread b([&] { loaded[1] = right->CLevelBase::Load(); });
    a.join();
    b.join();
    ASSERT_TRUE(loaded[0] && loaded[1]) << pass;
    EXPECT_EQ(JsonOf(*left), JsonOfSource(kLevelX)) << pass;
    EXPECT_EQ(JsonOf(*right), JsonOfSource(kLevelY)) << pass;
  }
}
