/*
 * Tests run one Serialize function under the serializer's modes and check what each leaves in the
 * object, the JSON text or the list of property rows. The serializer's mode and its object and
 * JSON pointers are set by hand, then the object's Serialize passes its members through the Prop
 * calls. Reading stores plain values and names, and a separate resolve pass turns names into
 * pointers, so tests that need a loaded reference run both. Loot tables and the editor flag are
 * globals shared by the tests, which is why the fixture resets them on both sides of each one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "../Vantro/TestLog.h"
#include "FxSystem.h"
#include "GameStateTestUtil.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Serializer.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

namespace
{
struct CRecord
{
  int32_t m_iHidden = 0;
  int32_t m_iFrames = 0;
  CGfxItem m_Item;
  CLootRef m_Loot;
  CFxRef m_Fx;
  int32_t m_iTriggerOnce = 0;

  // The default has to be the same for reading and writing: a value equal to it is left out of the
  // file, and a reader with another default would fill in something else. Null means the item has
  // no default.
  void Serialize(CSerializer& s, const char* itemDefault = "art/default")
  {
    PropInvertedBool(s, "spawned", &m_iHidden, true);
    PropDurationMs(s, "delay", &m_iFrames, 15);
    PropGfxItem(s, "gfx_item", &m_Item, itemDefault);
    PropLootTable(s, &m_Loot);
    PropFx(s, "fx", &m_Fx, nullptr);
    // Has to come before the next line, which reads the key this one derives from "repeat". The
    // other way round, a file with only "repeat": 0 would be read as having no
    // "disable_after_trigger" at all.
    UpgradeRepeatKey(s);
    PropIntBool(s, "disable_after_trigger", &m_iTriggerOnce);
  }
};

// Returns void because gtest's ASSERT macros need that; a text that does not parse ends only this
// helper, and the calling test goes on. The record is not cleared first, so tests can set members
// beforehand and see which ones reading touches.
void Read(CRecord& record, const char* text, const char* itemDefault = "art/default")
{
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text, strlen(text))) << text;
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pTargetObject = &record;
  s.m_pJsonValue = &document;
  record.Serialize(s, itemDefault);
}

std::string Write(CRecord& record, const char* itemDefault = "art/default")
{
  rapidjson::Document document;
  // A new rapidjson document is null, and members can only be added to an object.
  document.SetObject();
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteJson;
  s.m_pTargetObject = &record;
  s.m_pJsonValue = &document;
  s.m_pJsonAllocator = &document.GetAllocator();
  record.Serialize(s, itemDefault);
  return JsonToString(document);
}

// The rows are returned by value and outlive the serializer, but an art row points at the item
// inside the object, so the object has to live as long as its rows are used.
std::vector<CPropertyEntry> List(CObject& object)
{
  CSerializer s;
  s.BeginListing();
  s.m_pTargetObject = &object;
  object.Serialize(s);
  return s.m_lProperties;
}

class SerializerMembersTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetServicesForTest();
    GetLootTables().clear();
  }
  // A resolved loot reference points into the global table. The records are locals of the test
  // body and are gone by the time the table is cleared here.
  void TearDown() override
  {
    ResetServicesForTest();
    GetLootTables().clear();
  }
};
} // namespace

TEST_F(SerializerMembersTest, InvertedBooleanKeepsOldFilesMeaning)
{
  // The file says "spawned" while the member says hidden, so numbers flip: 0 gives 1, and 1 or 7
  // gives 0. Null counts as a missing key and takes the default, spawned. A value that is no
  // number, such as true or "yes", counts as 0 and so hides the object.
  struct
  {
    const char* text;
    int32_t stored;
  } cases[] = {
      {"{}", 0},
      {R"({"spawned": null})", 0},
      {R"({"spawned": 0})", 1},
      {R"({"spawned": 1})", 0},
      {R"({"spawned": 7})", 0},
      {R"({"spawned": true})", 1}, // kept: old files hold true meaning hidden
      {R"({"spawned": "yes"})", 1},
  };
  for (const auto& c : cases)
  {
    CRecord record;
    Read(record, c.text);
    EXPECT_EQ(record.m_iHidden, c.stored) << c.text;
  }
  CRecord record;
  Read(record, "{}");
  EXPECT_EQ(Write(record).find("spawned"), std::string::npos);
  record.m_iHidden = 1;
  EXPECT_NE(Write(record).find("\"spawned\": 0"), std::string::npos);
}

TEST_F(SerializerMembersTest, DurationsAreMillisecondsInFilesAndFramesInTheObject)
{
  // A frame is 1/60 second and reading rounds to the nearest one: 10 ms is 0.6 frames and becomes
  // 1, -4116 ms is -246.96 and becomes -247. Writing converts back from frames, so 10 returns as
  // 16 and not as 10. The last row is 128849018.82 frames, rounded up to 128849019, which is
  // 2147483650 ms; that exceeds a 32-bit int, so the way back needs a wider type.
  struct
  {
    const char* text;
    int32_t frames;
    const char* written; // null: left out as the default
  } cases[] = {
      {R"({"delay": 250})", 15, nullptr}, // 250 stays 250 (the default)
      {R"({"delay": 10})", 1, "\"delay\": 16"},
      {R"({"delay": 1000})", 60, "\"delay\": 1000"},
      {R"({"delay": 250.5})", 15, nullptr},
      {R"({"delay": "250"})", 15, nullptr},
      {R"({"delay": -10})", -1, "\"delay\": -16"},
      {R"({"delay": -16})", -1, "\"delay\": -16"},
      {R"({"delay": -4116})", -247, "\"delay\": -4116"},
      {R"({"delay": 2147483647})", 128849019, "\"delay\": 2147483650"},
  };
  for (const auto& c : cases)
  {
    CRecord record;
    Read(record, c.text);
    EXPECT_EQ(record.m_iFrames, c.frames) << c.text;
    const std::string text = Write(record);
    if (c.written)
      EXPECT_NE(text.find(c.written), std::string::npos) << c.text << " -> " << text;
    else
      EXPECT_EQ(text.find("delay"), std::string::npos) << c.text << " -> " << text;
  }
  CRecord record;
  Read(record, R"({"delay": 250})");
  EXPECT_EQ(Write(record).find("delay"), std::string::npos);
}

TEST_F(SerializerMembersTest, ArtItemsWriteEmptyTextOnlyAgainstADefault)
{
  CRecord record;
  Read(record, "{}");
  EXPECT_EQ(record.m_Item.m_sImage, "art/default");
  EXPECT_EQ(Write(record).find("gfx_item"), std::string::npos);

  // An empty image differs from the default and has to be written out. If it were left out, the
  // next read would bring "art/default" back.
  record.m_Item.m_sImage = "";
  const std::string empty = Write(record);
  EXPECT_NE(empty.find("\"gfx_item\": \"\""), std::string::npos) << empty;
  CRecord back;
  Read(back, empty.c_str());
  EXPECT_EQ(back.m_Item.m_sImage, "");

  CRecord noDefault;
  Read(noDefault, "{}", nullptr);
  EXPECT_EQ(noDefault.m_Item.m_sImage, "");
  EXPECT_EQ(Write(noDefault, nullptr).find("gfx_item"), std::string::npos);

  CRecord text;
  // Set beforehand to show that a text value resets the whole item: the draw order returns to 0,
  // and the image becomes neither "art/rock" nor the default. Only the object form below carries
  // an image.
  text.m_Item.m_iSubDrawOrder = 4;
  Read(text, R"({"gfx_item": "art/rock"})");
  EXPECT_EQ(text.m_Item.m_sImage, "");
  EXPECT_EQ(text.m_Item.m_iSubDrawOrder, 0);

  CRecord object;
  Read(object, R"({"gfx_item": {"image": "art/rock", "sub_draworder": 2, "mapping_source": "m"}})");
  EXPECT_EQ(object.m_Item.m_sImage, "art/rock");
  EXPECT_EQ(object.m_Item.m_iSubDrawOrder, 2);
  EXPECT_EQ(object.m_Item.m_sMappingSource, "m");
}

TEST_F(SerializerMembersTest, RepeatBecomesDisableAfterTrigger)
{
  // A usable "repeat" overrides "disable_after_trigger" even when both are there, as in the third
  // row. Text counts as 0 and so gives 1, while a null "repeat" is passed over and the newer key
  // keeps its say.
  struct
  {
    const char* text;
    int32_t stored;
  } cases[] = {
      {R"({"repeat": 1})", 0},
      {R"({"repeat": 0})", 1},
      {R"({"repeat": 0, "disable_after_trigger": 0})", 1},
      {R"({"repeat": "x"})", 1},
      {R"({"disable_after_trigger": 1})", 1},
      {R"({"repeat": null, "disable_after_trigger": 0})", 0},
  };
  for (const auto& c : cases)
  {
    CRecord record;
    Read(record, c.text);
    EXPECT_EQ(record.m_iTriggerOnce, c.stored) << c.text;
  }
  // With the document's allocator the member is added and "repeat" stays.
  rapidjson::Document document;
  const char text[] = R"({"repeat": 1})";
  ASSERT_TRUE(JsonParseText(document, text, sizeof(text) - 1));
  // No target object is set, since the upgrade works on the JSON value alone.
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pJsonValue = &document;
  s.m_pJsonAllocator = &document.GetAllocator();
  UpgradeRepeatKey(s);
  EXPECT_EQ(JsonToString(document), "{\n    \"repeat\": 1,\n    \"disable_after_trigger\": 0\n}");
}

TEST_F(SerializerMembersTest, LootTablesFallBackAndFollowReplacementsInTheEditor)
{
  // Each entry is a name and its replacement, empty for none. "gone" names a replacement that has
  // no entry of its own.
  GetLootTables() = {{"bump_default", ""}, {"old", "new"}, {"new", ""}, {"gone", "missing"}};
  // Replacements are followed only with the editor on. An unknown name keeps its text but borrows
  // the "bump_default" entry, whereas "gone" takes on the name "missing" and ends with no entry,
  // without that fallback.
  struct
  {
    bool editor;
    const char* name;
    const char* resolvedName;
    const char* entry; // null: no entry
  } cases[] = {
      {false, "old", "old", "old"},     {true, "old", "new", "new"},       {true, "new", "new", "new"},
      {true, "nothing", "nothing", "bump_default"}, {true, "gone", "missing", nullptr},
  };
  for (const auto& c : cases)
  {
    g_GameServices.m_bEditorEnabled = c.editor;
    CRecord record;
    record.m_Loot.m_sName = c.name;
    CSerializer s;
    s.m_iMode = CSerializer::Mode_Resolve;
    s.m_pTargetObject = &record;
    record.Serialize(s);
    EXPECT_EQ(record.m_Loot.m_sName, c.resolvedName) << c.name;
    if (c.entry)
    {
      ASSERT_TRUE(record.m_Loot.m_pEntry) << c.name;
      EXPECT_EQ(record.m_Loot.m_pEntry->m_sName, c.entry);
    }
    else
      EXPECT_EQ(record.m_Loot.m_pEntry, nullptr) << c.name;
  }
  EXPECT_NE(LogTail().find("Invalid loot-table 'nothing'"), std::string::npos);
  // The replacement is what the next save writes.
  g_GameServices.m_bEditorEnabled = true;
  // Resolving rewrites the stored name itself, so a file that said "old" is saved as "new".
  CRecord record;
  Read(record, R"({"loot_table": "old"})");
  CSerializer s;
  s.m_iMode = CSerializer::Mode_Resolve;
  s.m_pTargetObject = &record;
  record.Serialize(s);
  EXPECT_NE(Write(record).find("\"loot_table\": \"new\""), std::string::npos);
}

TEST_F(SerializerMembersTest, CopyTakesResolvedReferencesWithoutAFixUp)
{
  CRecord source;
  source.m_Fx.m_sName = "fx/spark";
  source.m_Fx.m_spFx = std::make_shared<CFxSystem>();
  GetLootTables() = {{"bump_default", ""}};
  source.m_Loot.m_sName = "bump_default";
  source.m_Loot.m_pEntry = &GetLootTables().front();
  CRecord copy;
  CSerializer s;
  s.m_iMode = CSerializer::Mode_Copy;
  // Serialize runs on the copy, and this pointer is the only link to the record the values come
  // from.
  s.m_pSourceObject = &source;
  s.m_pTargetObject = &copy;
  copy.Serialize(s);
  EXPECT_EQ(copy.m_Fx.m_sName, "fx/spark");
  // Both records share one effect object; the copy needs neither a load nor a resolve pass of its
  // own.
  EXPECT_EQ(copy.m_Fx.m_spFx, source.m_Fx.m_spFx);
  EXPECT_EQ(copy.m_Loot.m_pEntry, source.m_Loot.m_pEntry);
}

TEST_F(SerializerMembersTest, ReadingKeepsTheResolvedReferenceUntilTheFixUp)
{
  CRecord record;
  record.m_Fx.m_sName = "fx/spark";
  const std::shared_ptr<CFxSystem> loaded = std::make_shared<CFxSystem>();
  record.m_Fx.m_spFx = loaded;
  Read(record, R"({"fx": "fx/other"})");
  EXPECT_EQ(record.m_Fx.m_sName, "fx/other");
  EXPECT_EQ(record.m_Fx.m_spFx, loaded) << "only the name is read";
  EXPECT_NE(Write(record).find("\"fx\": \"fx/other\""), std::string::npos);
  // The fix-up pass with an empty name lets go of what was resolved.
  Read(record, R"({"fx": ""})");
  EXPECT_EQ(record.m_Fx.m_spFx, loaded);
  CSerializer s;
  s.m_iMode = CSerializer::Mode_Resolve;
  s.m_pTargetObject = &record;
  record.Serialize(s);
  EXPECT_EQ(record.m_Fx.m_spFx, nullptr);
  // An animation name without an animation resolves to no action.
  CAnimNameRef anim;
  anim.m_sName = "anim_hold";
  // A leftover action, so that the -1 below shows the reset.
  anim.m_iAction = 3;
  CSerializer fix;
  fix.m_iMode = CSerializer::Mode_Resolve;
  EXPECT_EQ(PropAnimName(fix, "anim_hold", &anim, nullptr, true), nullptr);
  EXPECT_EQ(anim.m_iAction, -1);
  EXPECT_EQ(anim.m_sName, "anim_hold");
}

TEST_F(SerializerMembersTest, ListModeMakesOneRowPerMemberWithItsTexts)
{
  std::shared_ptr<CObject_AllRows> object = MakeAllRowsObject();
  object->m_iAngle = 1570796;
  object->m_fSpeed = 0.0000004f;
  std::vector<CPropertyEntry> rows = List(*object);
  // The base's id, then one row per member; every row kind 0 to 22 occurs.
  ASSERT_EQ(rows.size(), 32u);
  bool seen[23] = {};
  for (const CPropertyEntry& row : rows)
  {
    // These bounds are asserted, not just expected, because the kind indexes seen two lines on.
    ASSERT_GE(row.m_iKind, 0);
    ASSERT_LE(row.m_iKind, 22);
    seen[row.m_iKind] = true;
    EXPECT_FALSE(row.m_bMixed);
    EXPECT_TRUE(row.m_iFlags & 1) << row.m_sKey;
  }
  for (int kind = 0; kind <= 22; ++kind)
    EXPECT_TRUE(seen[kind]) << kind;

  // The return type is spelled out so that a reference into rows comes back and not a copy. An
  // unknown key fails the test but still yields the first row, which exists because the row count
  // was asserted above.
  auto find = [&](const char* key) -> const CPropertyEntry& {
    for (const CPropertyEntry& row : rows)
    {
      if (row.m_sKey == key)
        return row;
    }
    ADD_FAILURE() << key;
    return rows.front();
  };
  // Rows hold the text as the file would show it, so 15 frames appear as 250. The speed of
  // 0.0000004 set above is too small for the text and lists as "0" beside its default of 1.5.
  struct
  {
    const char* key;
    int32_t kind;
    const char* value;
    const char* defaultText;
  } cases[] = {
      {"id", PropertyKind_Int, "0", "0"},
      {"angle", PropertyKind_Angle, "1570796", "0"},
      {"spawned", PropertyKind_Check, "1", "1"},
      {"speed", PropertyKind_Float, "0", "1.5"},
      {"delay", PropertyKind_DurationMs, "250", "250"},
      {"color", PropertyKind_Color, "#ffffffff", "#ffffffff"},
      {"force", PropertyKind_Force, "0,-10", "0,-10"},
      {"side", PropertyKind_Choice, "left", "left"},
      {"size_curve", PropertyKind_FixedChoice, "linear 3", "linear 3"},
      {"gfx_item", PropertyKind_ArtItem, "art/default", "art/default"},
      {"anim_hold", PropertyKind_Text, "", ""},
      {"loot_table", PropertyKind_LootTable, "bump_default", "bump_default"},
      {"caustics_map", PropertyKind_Image, "fx/tiling_noise", "fx/tiling_noise"},
      {"blur", PropertyKind_Int, "0", "0"},
  };
  for (const auto& c : cases)
  {
    const CPropertyEntry& row = find(c.key);
    EXPECT_EQ(row.m_iKind, c.kind) << c.key;
    EXPECT_EQ(row.m_sValue, c.value) << c.key;
    EXPECT_EQ(row.m_sDefault, c.defaultText) << c.key;
  }
  // Compares addresses: the row refers to the caller's array of names and does not copy it.
  EXPECT_EQ(find("side").m_ppszNames, kAllRowsChoices);
  EXPECT_EQ(find("size_curve").m_ppszNames, nullptr);
  EXPECT_TRUE(find("anim_hold").m_iFlags & (1 << 15));
  EXPECT_EQ(find("gfx_item").m_pGfxItem, &object->m_GfxItem);
  EXPECT_EQ(find("blur").m_iStoredWidth, 1);
  EXPECT_EQ(find("count").m_iStoredWidth, 4);
}

TEST_F(SerializerMembersTest, CompareMarksOnlyTheRowsTheSelectionDisagreesOn)
{
  std::shared_ptr<CObject_AllRows> first = MakeAllRowsObject();
  std::shared_ptr<CObject_AllRows> second = MakeAllRowsObject();
  // NaN is unequal to itself under ==, so two NaN speeds would be marked as mixed by a plain
  // comparison; the loop below expects them to agree.
  first->m_fSpeed = std::nanf("");
  second->m_fSpeed = std::nanf("");
  second->m_sItem = "key";
  second->m_iDelayFrames = 1;
  CSerializer s;
  s.BeginListing();
  s.m_pTargetObject = first.get();
  first->Serialize(s);
  // The mode is switched by hand to keep the rows just listed. The second pass matches them by
  // position, so the index starts at 0 and both objects must make the same Prop calls in the same
  // order; ending at the row count shows that none was skipped.
  s.m_iMode = CSerializer::Mode_Compare;
  s.m_iCompareIndex = 0;
  s.m_pSourceObject = first.get();
  s.m_pTargetObject = second.get();
  second->Serialize(s);
  EXPECT_EQ(s.m_iCompareIndex, static_cast<int32_t>(s.m_lProperties.size()));
  for (const CPropertyEntry& row : s.m_lProperties)
    EXPECT_EQ(row.m_bMixed, row.m_sKey == "item" || row.m_sKey == "delay") << row.m_sKey;

  s.Clear();
  EXPECT_EQ(s.m_iMode, CSerializer::Mode_Idle);
  EXPECT_TRUE(s.m_lProperties.empty());
  EXPECT_EQ(s.m_pSourceObject, nullptr);
}

TEST_F(SerializerMembersTest, ArtItemsAreCollectedUpToTen)
{
  std::shared_ptr<CObject_AllRows> object = MakeAllRowsObject();
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ArtProperties;
  s.m_pTargetObject = object.get();
  // The serializer is not cleared between passes, so the same item is collected again and again
  // until the array is full; further ones are dropped.
  for (int i = 0; i < 12; ++i)
    object->Serialize(s);
  EXPECT_EQ(s.m_iArtPropertyCount, CSerializer::kMaxArtProperties);
  EXPECT_EQ(s.m_apArtProperties[9], &object->m_GfxItem);
}

TEST_F(SerializerMembersTest, FloatTextsAndSliderLabels)
{
  // Zeros are trimmed only after the decimal point, so 10 stays "10", and a tiny negative value
  // gives "0" without a minus sign.
  struct
  {
    float value;
    const char* text;
  } floats[] = {{0.0000004f, "0"}, {2.5f, "2.5"}, {-3.0f, "-3"}, {2.0f, "2"}, {10.0f, "10"}, {100.25f, "100.25"},
                {-0.0000001f, "0"}};
  for (const auto& c : floats)
    EXPECT_EQ(FormatFloatText(c.value), c.text) << c.value;

  CPropertyEntry percent(PropertyKind_Float, "k", "", "");
  percent.m_iFlags |= 0x8;
  CPropertyEntry duration(PropertyKind_DurationMs, "k", "", "");
  CPropertyEntry colour(PropertyKind_Color, "k", "", "");
  CPropertyEntry digits(PropertyKind_Float, "k", "", "");
  digits.m_iFlags |= 0x20;
  // Counts digits in total, not decimals: 1.23456 becomes "1.235". The row with flag 0x10 keeps up
  // to four decimals instead and gives "1.2346".
  digits.m_iDigits = 4;
  CPropertyEntry exact(PropertyKind_Float, "k", "", "");
  exact.m_iFlags |= 0x10;
  struct
  {
    const CPropertyEntry* row;
    float value;
    const char* text;
  } labels[] = {
      {&percent, 0.5f, "50 %"},       {&duration, 0.0f, "0 ms"},       {&duration, 1234.5f, "1200 ms"},
      {&colour, 127.5f, "128"},       {&digits, 1.23456f, "1.235"},    {&exact, 1.23456f, "1.2346"},
      {&exact, 0.00001f, "0"},
  };
  for (const auto& c : labels)
    EXPECT_EQ(FormatPropertyValue(*c.row, c.value), c.text) << c.value;
}
