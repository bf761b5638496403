/*
 * Checks that objects keep their members when written and read as JSON text and as a binary
 * stream, and fixes the exact shape of both forms. The main path is ThroughBinary: text fills one
 * object, that object becomes binary, a second new object reads the bytes and is written as text
 * again, so a lost member shows up as a difference between two strings. Other tests build objects
 * by kind, set members directly or feed in malformed values, then compare lists, bytes and log
 * lines. Definitions are set up once for the suite, while the services are reset before and after
 * each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "Kestrune_GameServices.h"
#include "Objects/Kestrune_Object.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"

namespace
{
constexpr int32_t kLink = 3;   // shape kind 3: no position
constexpr int32_t kPoint = 19; // "lock_discus", shape kind 0

std::string WriteText(CObject& object) { return ObjectJsonText(object); }

// The assertion returns only from this helper, so after a failed read the calling test goes on
// with whatever the object holds.
void ReadText(CObject& object, const std::string& text) { ASSERT_TRUE(ReadObjectJsonText(object, text)) << text; }

CByteStream WriteBinary(CObject& object) { return WriteObjectBinary(object); }

void ReadBinary(CObject& object, const CByteStream& written)
{
  // Equal cursors prove that as many bytes were read as written, not that the values are right.
  // Two swapped members of the same size would pass here, so the callers also compare members or
  // text.
  EXPECT_EQ(ReadObjectBinary(object, written.Data(), written.Cursor()), written.Cursor())
      << "reader and writer visit different members";
}

// JSON text -> object -> binary -> fresh object -> JSON text.
std::string ThroughBinary(const std::string& text, const std::function<std::shared_ptr<CObject>()>& make)
{
  // make runs twice so that the second object holds nothing but defaults and what the stream
  // brought. Reusing the first one would hide a member that the binary form leaves out. make has
  // to give the kind that the text was written from.
  std::shared_ptr<CObject> first = make();
  ReadText(*first, text);
  std::shared_ptr<CObject> second = make();
  ReadBinary(*second, WriteBinary(*first));
  return WriteText(*second);
}

class ObjectSerializeTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override { ResetServicesForTest(); }
  void TearDown() override { ResetServicesForTest(); }
};
} // namespace

TEST_F(ObjectSerializeTest, ImpulseTextGivesOutputInputAndTarget)
{
  // Missing fields turn into an empty string or 0, a fourth field is ignored, and the number ends
  // at the first character that is no digit, so "-7x" gives -7.
  struct
  {
    const char* text;
    const char* output;
    const char* input;
    int32_t target;
  } cases[] = {
      {"onpress,open,12", "onpress", "open", 12},
      {"onpress,open", "onpress", "open", 0},
      {"onpress", "onpress", "", 0},
      {"onpress,open,12,extra", "onpress", "open", 12},
      {"out,in,-7x", "out", "in", -7},
      {"", "", "", 0},
  };
  for (const auto& c : cases)
  {
    CImpulse impulse;
    // No row expects 99, so a parser that leaves the old target in place fails on texts such as
    // "onpress,open", which must set it to 0.
    impulse.m_iTargetId = 99;
    ParseImpulse(impulse, c.text);
    EXPECT_EQ(impulse.m_sOutput, c.output) << c.text;
    EXPECT_EQ(impulse.m_sInput, c.input) << c.text;
    EXPECT_EQ(impulse.m_iTargetId, c.target) << c.text;
  }
}

TEST_F(ObjectSerializeTest, WrittenObjectStartsWithTypeAndLeavesDefaultsOut)
{
  std::shared_ptr<CObject> object = CreateObjectById(kPoint, nullptr);
  EXPECT_EQ(WriteText(*object), "{\n    \"type\": \"" + std::string(GetObjectTypeName(kPoint)) + "\"\n}");

  object->m_iId = 5;
  object->m_iX = -3;
  object->m_iY = 40;
  // The members are listed as target, output, input, but the text puts the target last: {7,
  // "onpress", "open"} is written as "onpress,open,7". A target of -1 is written out too.
  object->m_lImpulses = {{7, "onpress", "open"}, {-1, "onhit", "close"}};
  object->m_lSoundBindings = {{"onpress", "play_click"}};
  EXPECT_EQ(WriteText(*object), "{\n    \"type\": \"" + std::string(GetObjectTypeName(kPoint)) +
                                    "\",\n    \"id\": 5,\n    \"pos\": \"-3,40\",\n"
                                    "    \"impulse0\": \"onpress,open,7\",\n    \"impulse1\": \"onhit,close,-1\",\n"
                                    "    \"sound0\": \"onpress,play_click\"\n}");
}

TEST_F(ObjectSerializeTest, LinkKindsStoreNoPosition)
{
  std::shared_ptr<CObject> link = CreateObjectById(kLink, nullptr);
  link->m_iX = 10;
  link->m_iY = 20;
  EXPECT_EQ(WriteText(*link).find("pos"), std::string::npos);
  // The key is present in the text but has no effect for this kind: m_iX stays 10 and does not
  // become 1. The 25 bytes expected below would be 33 if two position integers were stored.
  ReadText(*link, "{\"pos\": \"1,2\"}");
  EXPECT_EQ(link->m_iX, 10);
  // Id, "node_l", "node_r", "material", "straight" and the two counts.
  EXPECT_EQ(WriteBinary(*link).Cursor(), 4 + 4 + 4 + 4 + 1 + 8) << "no position";
}

TEST_F(ObjectSerializeTest, ImpulsesAfterAGapAreKeptInIndexOrder)
{
  std::shared_ptr<CObject> object = CreateObjectById(kPoint, nullptr);
  // The keys stand out of order, so the list order can only come from their numbers. Indices 0, 2
  // and 9 are kept; the empty impulse5 and the number in impulse7 are dropped, and impulse01 is
  // not taken for index 1.
  ReadText(*object, R"({"id": 4, "impulse2": "c,z,3", "impulse0": "a,x,1", "impulse5": "", "impulse01": "no,no,0",
                       "impulse7": 5, "impulse9": "d,w,4"})");
  ASSERT_EQ(object->m_lImpulses.size(), 3u);
  EXPECT_EQ(object->m_lImpulses[0].m_sOutput, "a");
  EXPECT_EQ(object->m_lImpulses[1].m_sOutput, "c");
  EXPECT_EQ(object->m_lImpulses[1].m_iTargetId, 3);
  EXPECT_EQ(object->m_lImpulses[2].m_sOutput, "d");
  const std::string log = LogTail();
  // Index 1 is absent, so the report names impulse2, the first key behind the gap. The gap does
  // not end the list.
  EXPECT_NE(log.find("Object 4: impulses are numbered with a gap before impulse2"), std::string::npos) << log;
  EXPECT_NE(log.find("Object 4: impulse5 is not an impulse text; dropped"), std::string::npos) << log;
  // The next save numbers them without gaps.
  const std::string text = WriteText(*object);
  // The entry read from impulse9 is third in the list and is therefore saved under index 2.
  EXPECT_NE(text.find("\"impulse2\": \"d,w,4\""), std::string::npos) << text;
}

TEST_F(ObjectSerializeTest, SoundListSkipsValuesWithoutEventAndEndsAtAnEmptyOne)
{
  std::shared_ptr<CObject> object = CreateObjectById(kPoint, nullptr);
  // "onpress," has a comma but no event and is skipped, while "onend" without a comma is kept with
  // an empty event. The empty sound3 ends the list, so sound4 is not taken; an empty impulse, in
  // contrast, does not stop later ones.
  ReadText(*object, R"({"sound0": "onpress,", "sound1": "onhit,play_hit,extra", "sound2": "onend",
                       "sound3": "", "sound4": "late,play_late"})");
  ASSERT_EQ(object->m_lSoundBindings.size(), 2u);
  EXPECT_EQ(object->m_lSoundBindings[0].m_sName, "onhit");
  EXPECT_EQ(object->m_lSoundBindings[0].m_sSoundEvent, "play_hit");
  EXPECT_EQ(object->m_lSoundBindings[1].m_sName, "onend");
  EXPECT_EQ(object->m_lSoundBindings[1].m_sSoundEvent, "");
}

TEST_F(ObjectSerializeTest, LongValuesAreCutAt255CharactersWithAReport)
{
  std::shared_ptr<CObject> object = CreateObjectById(kPoint, nullptr);
  object->m_iId = 8;
  const std::string longName(300, 'n');
  ReadText(*object, "{\"id\": 8, \"impulse0\": \"" + longName + ",in,1\", \"sound0\": \"s," + longName + "\"}");
  ASSERT_EQ(object->m_lImpulses.size(), 1u);
  // The limit applies to the whole value before it is split. The first 255 characters are all part
  // of the name, so ",in,1" is lost and the input stays empty.
  EXPECT_EQ(object->m_lImpulses[0].m_sOutput, std::string(255, 'n'));
  EXPECT_EQ(object->m_lImpulses[0].m_sInput, "");
  ASSERT_EQ(object->m_lSoundBindings.size(), 1u);
  // "s," uses 2 of the 255 characters, which leaves 253 for the event.
  EXPECT_EQ(object->m_lSoundBindings[0].m_sSoundEvent.size(), 253u);
  const std::string log = LogTail();
  EXPECT_NE(log.find("Object 8: impulse0 is longer than 255 characters; cut"), std::string::npos) << log;
  EXPECT_NE(log.find("Object 8: sound0 is longer than 255 characters; cut"), std::string::npos) << log;

  // The cut keeps whole characters, so the next save is valid UTF-8.
  ReadText(*object, "{\"impulse0\": \"" + std::string(254, 'n') + "\u00e9,in,1\"}");
  // The accented letter takes two bytes in UTF-8, so the name is 256 bytes long and a cut at 255
  // would split the letter. It is dropped whole, leaving 254. The size of 1 also shows that a
  // second read replaces the list instead of adding to it.
  ASSERT_EQ(object->m_lImpulses.size(), 1u);
  EXPECT_EQ(object->m_lImpulses[0].m_sOutput, std::string(254, 'n'));
  rapidjson::Document document;
  const std::string text = WriteText(*object);
  EXPECT_TRUE(JsonParseText(document, text.c_str(), text.size()));
}

TEST_F(ObjectSerializeTest, BinaryFormKeepsImpulsesAndSoundsInOrder)
{
  std::shared_ptr<CObject> object = CreateObjectById(kPoint, nullptr);
  object->m_iId = 77;
  object->m_iX = 1;
  object->m_iY = -2;
  // The empty input of the third impulse checks that a string of length zero does not shift what
  // follows it in the stream.
  object->m_lImpulses = {{3, "o1", "i1"}, {-1, "o2", "i2"}, {9, "o3", ""}};
  object->m_lSoundBindings = {{"o1", "e1"}, {"i2", "e2"}};
  CByteStream stream = WriteBinary(*object);
  // id, x, y, the counts, then the first impulse's target and input name.
  const uint8_t* bytes = stream.Data();
  int32_t words[7];
  // Copying avoids reading integers through a byte pointer that may not be aligned for them.
  memcpy(words, bytes, sizeof(words));
  EXPECT_EQ(words[0], 77);
  EXPECT_EQ(words[1], 1);
  EXPECT_EQ(words[2], -2);
  EXPECT_EQ(words[3], 3);
  EXPECT_EQ(words[4], 2);
  EXPECT_EQ(words[5], 3);
  // Strings are stored as a length followed by their characters: this 2 is the length of "i1",
  // whose characters start at byte 7 * 4 = 28.
  EXPECT_EQ(words[6], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 28, 2), "i1");

  std::shared_ptr<CObject> copy = CreateObjectById(kPoint, nullptr);
  // The copy starts with more impulses than the stream holds, so reading must shrink the list from
  // five to three.
  copy->m_lImpulses.resize(5);
  ReadBinary(*copy, stream);
  ASSERT_EQ(copy->m_lImpulses.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(copy->m_lImpulses[i].m_iTargetId, object->m_lImpulses[i].m_iTargetId);
    EXPECT_EQ(copy->m_lImpulses[i].m_sOutput, object->m_lImpulses[i].m_sOutput);
    EXPECT_EQ(copy->m_lImpulses[i].m_sInput, object->m_lImpulses[i].m_sInput);
  }
  ASSERT_EQ(copy->m_lSoundBindings.size(), 2u);
  EXPECT_EQ(copy->m_lSoundBindings[1].m_sName, "i2");
  EXPECT_EQ(copy->m_lSoundBindings[1].m_sSoundEvent, "e2");
}

TEST_F(ObjectSerializeTest, DamagedBinaryCountsClaimNoMoreThanTheStreamHolds)
{
  // The counts are the largest int32 and a negative number. Neither may lead to a huge allocation
  // or to entries made up from bytes that are not there.
  struct
  {
    int32_t impulses;
    int32_t sounds;
  } cases[] = {{0x7FFFFFFF, 0}, {0, 0x7FFFFFFF}, {-5, -5}};
  for (const auto& c : cases)
  {
    CByteStream stream;
    stream.Write(int32_t{1});
    stream.Write(int32_t{2});
    stream.Write(int32_t{3});
    stream.Write(c.impulses);
    stream.Write(c.sounds);
    std::shared_ptr<CObject> object = CreateObjectById(kPoint, nullptr);
    // The first stream's cursor stands at its end after the writes, so a second stream over the
    // same 20 bytes is used for reading from the start.
    CByteStream reader(stream.Data(), stream.Cursor());
    CSerializer s;
    s.m_iMode = CSerializer::Mode_ReadBinary;
    s.m_pTargetObject = object.get();
    s.m_pStream = &reader;
    object->Serialize(s);
    // The members in front of the counts are still read, so a bad count costs the lists but not
    // the id or the position.
    EXPECT_EQ(object->m_iId, 1);
    EXPECT_EQ(object->m_iY, 3);
    EXPECT_TRUE(object->m_lImpulses.empty());
    EXPECT_TRUE(object->m_lSoundBindings.empty());
  }
}

TEST_F(ObjectSerializeTest, EveryRegisteredKindSurvivesJsonBinaryJson)
{
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
  {
    auto make = [kind] { return CreateObjectById(kind, nullptr); };
    std::shared_ptr<CObject> object = make();
    // A kind that cannot be created ends the test here, because the next line dereferences the
    // object.
    ASSERT_TRUE(object) << kind;
    const std::string defaults = WriteText(*object);
    EXPECT_EQ(ThroughBinary(defaults, make), defaults) << GetObjectTypeName(kind);

    // The id is never 0, so it is written for each kind. Kinds that store no position leave it out
    // of both texts, and the comparison still holds.
    object->m_iId = kind + 1;
    object->m_iX = kind * 3;
    object->m_iY = -kind;
    object->m_lImpulses = {{kind + 2, "out", "in"}};
    object->m_lSoundBindings = {{"out", "play"}};
    const std::string filled = WriteText(*object);
    EXPECT_EQ(ThroughBinary(filled, make), filled) << GetObjectTypeName(kind);
  }
}

TEST_F(ObjectSerializeTest, EveryRowKindSurvivesJsonBinaryJson)
{
  auto make = [] { return std::shared_ptr<CObject>(MakeAllRowsObject()); };
  std::shared_ptr<CObject_AllRows> object = MakeAllRowsObject();
  const std::string defaults = WriteText(*object);
  EXPECT_EQ(defaults, "{\n    \"type\": \"group\"\n}");
  EXPECT_EQ(ThroughBinary(defaults, make), defaults);

  // Each value set here has to differ from its default, since defaults are left out of the text
  // and the key search below would then fail.
  object->m_iId = 12;
  object->m_iCount = -4;
  object->m_iNoSound = 1;
  object->m_uBlur = 2;
  object->m_iLoop = 1;
  object->m_iInitialHidden = 1;
  object->m_bGlow = false;
  object->m_fSpeed = 0.25f;
  object->m_sScript = "other";
  object->m_AnimName.m_sName = "anim_idle";
  object->m_Force = CIntPair{5, 6};
  object->m_Pos = CVector2{1.5f, -2.0f};
  object->m_iAngle = 1570796;
  object->m_Color = 0x80FF0010u;
  object->m_iDelayFrames = 30;
  object->m_iSide = 2;
  object->m_uChannels = 5;
  object->m_GfxItem.m_sImage = "art/rock";
  object->m_GfxItem.m_iSubDrawOrder = 3;
  object->m_GfxItem.m_Area = CFloatRect{0.0f, 0.0f, 64.0f, 32.0f};
  object->m_GfxItem.m_sMappingSource = "rock_map";
  object->m_GfxGroup.m_sName = "rocks";
  object->m_iTarget = 44;
  object->m_sSoundHit = "play_other";
  object->m_sItem = "key_red";
  object->m_sLevel = "cave";
  object->m_Icon.m_sName = "icons/other";
  object->m_ColorGrading.m_sName = "grading/dark";
  object->m_Image.m_sName = "images/door";
  object->m_Caustics.m_sName = "";
  object->m_Fx.m_sName = "fx/smoke";
  object->m_Anim.m_sName = "anims/slug";
  object->m_Loot.m_sName = "bump_big";
  object->m_iCurve = 3;
  object->m_sText = "HELLO";
  object->m_lImpulses = {{1, "a", "b"}};
  const std::string filled = WriteText(*object);
  // The search includes the quotes and the colon, so "gfx" is not found inside "gfx_item" nor
  // "anim" inside "anim_hold". It is needed beside the round trip, which would also succeed for a
  // row that is never written.
  for (const char* key : {"count", "no_sound", "blur", "loop", "spawned", "glow", "speed", "script", "anim_hold",
                          "force", "pos", "angle", "color", "delay", "side", "channels", "gfx_item", "gfx", "target",
                          "sound_hit", "item", "level", "icon", "color_grading", "image", "caustics_map", "fx", "anim",
                          "loot_table", "size_curve", "text"})
    EXPECT_NE(filled.find("\"" + std::string(key) + "\":"), std::string::npos) << key << " in " << filled;
  EXPECT_EQ(ThroughBinary(filled, make), filled);
}
