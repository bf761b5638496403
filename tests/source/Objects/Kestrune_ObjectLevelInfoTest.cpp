/*
 * Checks the level info object: its defaults, the reading of its keys, its JSON and binary forms
 * and the outputs it offers. Objects are made by kind number from the object definitions, so these
 * must be set up before the first test. No level is loaded; the tests work on the object alone and
 * compare its fields or its written text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

namespace
{
class ObjectLevelInfoTest : public ::testing::Test
{
protected:
  // Once for the suite is enough: the definitions are shared, and each test makes its own objects
  // from them.
  static void SetUpTestSuite() { InitObjectDefs(false); }

  // The cast gives null if the kind number made an object of another class; the first test checks
  // for that.
  static std::shared_ptr<CObject_LevelInfo> Make()
  {
    return std::dynamic_pointer_cast<CObject_LevelInfo>(CreateObjectById(ObjectKind_LevelInfo, nullptr));
  }
};
} // namespace

TEST_F(ObjectLevelInfoTest, TheKindMakesALevelInfoAtItsDefaultsThatWritesOnlyItsType)
{
  std::shared_ptr<CObject_LevelInfo> info = Make();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->m_uLevelType, kLevelInfoTypeDefault);
  EXPECT_EQ(info->m_sMap, "");
  EXPECT_FLOAT_EQ(info->m_fMappingReference, 1.4f);
  EXPECT_EQ(info->m_uGeometryColor, 0xFF5F5F5Fu);
  EXPECT_FALSE(info->m_bHideGeoInArtMode);
  EXPECT_EQ(info->m_iDefaultMaterial, 0);
  // No position: the kind stores none.
  EXPECT_EQ(ObjectJsonText(*info), "{\n    \"type\": \"levelinfo\"\n}");
  // AsLevelInfo hands back the same object for a level info and null for another kind or for null,
  // so callers can pass it whatever they have.
  EXPECT_EQ(AsLevelInfo(info.get()), info.get());
  std::shared_ptr<CObject> other = CreateObjectById(2, nullptr);
  EXPECT_EQ(AsLevelInfo(other.get()), nullptr);
  EXPECT_EQ(AsLevelInfo(nullptr), nullptr);
}

// Each row is read into a fresh object, so a key can't profit from the row before. The level type
// is a set of bits: "default+map" is 3 and "fx" is 4. IsMapLevel holds for "map" alone and not for
// "default+map". The material name "default" reads as 13, which differs from the 0 of an untouched
// object.
TEST_F(ObjectLevelInfoTest, ReadsEachKeyOfALevelFile)
{
  struct
  {
    const char* json;
    bool (*check)(const CObject_LevelInfo&);
  } cases[] = {
    {R"({"leveltype": "default+map"})", [](const CObject_LevelInfo& i) { return i.m_uLevelType == 3u; }},
    {R"({"leveltype": "map"})", [](const CObject_LevelInfo& i) { return i.IsMapLevel() && !i.IsFxLevel(); }},
    {R"({"leveltype": "fx"})", [](const CObject_LevelInfo& i) { return i.IsFxLevel() && i.m_uLevelType == 4u; }},
    {R"({"leveltype": "default+map"})", [](const CObject_LevelInfo& i) { return !i.IsMapLevel(); }},
    {R"({"map": "_main_map"})", [](const CObject_LevelInfo& i) { return i.m_sMap == "_main_map"; }},
    {R"({"geometry_color": "#ff112233"})", [](const CObject_LevelInfo& i) { return i.m_uGeometryColor == 0xFF112233u; }},
    {R"({"hide_geo_in_art_mode": 1})", [](const CObject_LevelInfo& i) { return i.m_bHideGeoInArtMode; }},
    {R"({"show_thumb_in_art_mode": 1})", [](const CObject_LevelInfo& i) { return i.m_bShowThumbInArtMode; }},
    {R"({"no_auto_abilities": 1})", [](const CObject_LevelInfo& i) { return i.m_bNoAutoAbilities; }},
    {R"({"default_material": "stone"})", [](const CObject_LevelInfo& i) { return i.m_iDefaultMaterial == 6; }},
    {R"({"default_material": "default"})", [](const CObject_LevelInfo& i) { return i.m_iDefaultMaterial == 13; }},
    {R"({"mapping_reference": 2.5})", [](const CObject_LevelInfo& i) { return i.m_fMappingReference == 2.5f; }},
    {R"({"flatten_extrude_left": 1})",
     [](const CObject_LevelInfo& i) { return i.m_bFlattenExtrudeLeft && !i.m_bFlattenExtrudeRight; }},
  };
  for (const auto& c : cases)
  {
    std::shared_ptr<CObject_LevelInfo> info = Make();
    ASSERT_TRUE(ReadObjectJsonText(*info, c.json));
    EXPECT_TRUE(c.check(*info)) << c.json;
  }
}

TEST_F(ObjectLevelInfoTest, EveryKeySurvivesTheJsonAndTheBinaryFormInTheKindsOrder)
{
  // Written in the writer's own key order and layout, with values that differ from the defaults,
  // because keys at their default are left out and the comparison is exact.
  const std::string text = R"({
    "type": "levelinfo",
    "id": 4,
    "leveltype": "map",
    "default_material": "sulfur",
    "map": "world",
    "mapping_reference": 2.0,
    "geometry_color": "#ff203040",
    "hide_geo_in_art_mode": 1,
    "show_thumb_in_art_mode": 1,
    "no_auto_abilities": 1,
    "flatten_extrude_up": 1,
    "flatten_extrude_down": 1,
    "flatten_extrude_left": 1,
    "flatten_extrude_right": 1
})";
  std::shared_ptr<CObject_LevelInfo> first = Make();
  ASSERT_TRUE(ReadObjectJsonText(*first, text));
  EXPECT_EQ(ObjectJsonText(*first), text);
  CByteStream binary = WriteObjectBinary(*first);
  std::shared_ptr<CObject_LevelInfo> second = Make();
  // Equal cursors mean the reader consumed exactly the bytes that were written.
  EXPECT_EQ(ReadObjectBinary(*second, binary.Data(), binary.Cursor()), binary.Cursor());
  EXPECT_EQ(ObjectJsonText(*second), text);
}

TEST_F(ObjectLevelInfoTest, TheKindOffersTheLevelWideEventsAsOutputs)
{
  std::vector<std::string> outputs;
  Make()->ListOutputs(outputs);
  // The order is part of the check. The kind has outputs only; the empty input list below confirms
  // that it can't be triggered.
  EXPECT_EQ(outputs, (std::vector<std::string>{"ondrain", "onmailbox_completed", "onunlock_beeline",
                                               "onunlock_fruit_tunnel", "onbo_walk", "onbo_hang", "onbo_inside",
                                               "onbo_swim", "onbo_dialog"}));
  std::vector<std::string> inputs;
  Make()->ListInputs(inputs);
  EXPECT_TRUE(inputs.empty());
}
