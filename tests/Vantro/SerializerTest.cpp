/*
 * Exercises a serializer whose Serialize calls read, write, reset or copy a value depending on the
 * mode set beforehand. Some tests send a whole record through JSON or bytes and back; others make
 * a short visit that calls single Serialize methods on a hand-set CSerializer. The mode and its
 * matching pointers, a JSON value or a byte stream, have to be in place before the visit runs.
 * Expected texts and byte counts are exact, so a change in member order, number format or field
 * width fails here. Odd input is judged by the resulting value and, in places, by the log line or
 * the stream's failure mark.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SerializerTestRecord.h"
#include "Vantro/Serializer.h"

namespace
{
// The table is passed without a length, so the closing nullptr is what marks its end.
const char* const kAlphaBeta[] = {"alpha", "beta", nullptr};
// For flags the position is the bit number: "a" is 0x1, "b" is 0x2 and "c" is 0x4, so "a+c" stands
// for 0x5.
const char* const kABC[] = {"a", "b", "c", nullptr};

// Serves both as the expected output of the filled record and as input for the round trip. It is
// compared byte for byte, including the indent and the absence of a final line break. The speed is
// 0.1f widened to a double, which is why it shows as 0.10000000149011612.
const char kFilledJson[] = "{\n"
                           "    \"count\": -12,\n"
                           "    \"legacy\": 3,\n"
                           "    \"enabled\": 0,\n"
                           "    \"speed\": 0.10000000149011612,\n"
                           "    \"name\": \"bumper \\\"left\\\"\",\n"
                           "    \"size\": \"64,-8\",\n"
                           "    \"offset\": \"1.5,0\",\n"
                           "    \"local_gfx_bound\": \"10,20,100,50\",\n"
                           "    \"area\": \"0.000000,0.000000,1.000000,2.000000\",\n"
                           "    \"angle\": 1570796,\n"
                           "    \"colour\": \"#80ff0000\",\n"
                           "    \"tags\": [\n"
                           "        \"a\",\n"
                           "        \"\",\n"
                           "        \"ünïcode\"\n"
                           "    ],\n"
                           "    \"shape\": \"polygon\",\n"
                           "    \"flags\": \"solid+sensor\"\n"
                           "}";

// Runs one visit in JSON-read mode over a parsed text.
void ReadJson(const char* json, const std::function<void(CSerializer&)>& visit)
{
  // The serializer only points at this document, so it has to live until the visit is over.
  rapidjson::Document document;
  // ASSERT leaves just this helper on a parse error: the visit is skipped and the calling test
  // goes on with its variables untouched.
  ASSERT_TRUE(JsonParseText(document, json, strlen(json))) << json;
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pJsonValue = &document;
  visit(s);
}

// Runs one visit in JSON-write mode into an object parsed from the text and
// returns the object without blanks and line breaks.
std::string WriteJson(const std::function<void(CSerializer&)>& visit, const char* start = "{}")
{
  rapidjson::Document document;
  // ASSERT needs a void function, so a helper that returns a value has to use EXPECT and carry on.
  EXPECT_TRUE(JsonParseText(document, start, strlen(start)));
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteJson;
  s.m_pJsonValue = &document;
  // Members added during the visit become part of this document, so their memory has to come from
  // its own allocator.
  s.m_pJsonAllocator = &document.GetAllocator();
  visit(s);
  std::string out;
  for (char c : JsonToString(document))
  {
    // Blanks inside string values are dropped too, so expected texts must be written without them.
    if (c != '\n' && c != ' ')
      out += c;
  }
  return out;
}

CSerializerTestRecord RecordFromJson(const std::string& json)
{
  CSerializerTestRecord record;
  rapidjson::Document document;
  EXPECT_TRUE(JsonParseText(document, json.data(), json.size()));
  SerializeJson(record, CSerializer::Mode_ReadJson, document, document.GetAllocator());
  return record;
}

// Reads the bytes into a fresh record, so a member lost on the binary path shows up as a default
// and changes the returned JSON.
std::string ViaBinary(CSerializerTestRecord& record)
{
  std::string bytes = TestRecordToBinary(record);
  CSerializerTestRecord back;
  TestRecordFromBinary(back, bytes);
  return TestRecordToJson(back);
}
} // namespace

TEST(Serializer, WritesExactJsonAndOmitsDefaults)
{
  CSerializerTestRecord filled = FilledTestRecord();
  EXPECT_EQ(TestRecordToJson(filled), kFilledJson);

  CSerializerTestRecord defaults;
  EXPECT_EQ(TestRecordToJson(defaults), "{}");

  // Mode 5 brings every member back to its default.
  CSerializer s;
  s.m_iMode = CSerializer::Mode_Defaults;
  s.m_pTargetObject = &filled;
  filled.Serialize(s);
  EXPECT_EQ(TestRecordToJson(filled), "{}");
  // Empty JSON only shows that the members count as equal to their defaults; comparing the bytes
  // also demands the same stored values.
  EXPECT_EQ(TestRecordToBinary(filled), TestRecordToBinary(defaults));
}

TEST(Serializer, RoundTripJsonBinaryJson)
{
  const char* inputs[] = {
    kFilledJson,
    "{}",
    "{\"count\": 2.5, \"legacy\": 300, \"enabled\": true, \"speed\": 3, \"name\": 5, \"size\": \"7\","
    " \"offset\": \"0.1234567,-2\", \"local_gfx_bound\": \"1,2,3\", \"area\": \"0.5,0.25,2,4\","
    " \"angle\": -1, \"colour\": \"#zz\", \"tags\": [1, \"x\", null], \"shape\": \"BOX\","
    " \"flags\": \"Static + visible\", \"unknown\": [1, 2]}",
  };
  for (const char* input : inputs)
  {
    CSerializerTestRecord record = RecordFromJson(input);
    std::string direct = TestRecordToJson(record);
    EXPECT_EQ(ViaBinary(record), direct) << input;
    // Reading the written text and writing it again gives the same text
    // (the members themselves may differ: "offset" keeps 6 decimals).
    CSerializerTestRecord again = RecordFromJson(direct);
    EXPECT_EQ(TestRecordToJson(again), direct) << input;
  }

  // The third input gives most members a value of the wrong type or an incomplete text. The checks
  // below pin what each one turns into.
  CSerializerTestRecord odd = RecordFromJson(inputs[2]);
  // 2.5 rounds away from zero to 3.
  EXPECT_EQ(odd.m_iCount, 3);
  // Only the low byte is kept: 300 - 256 = 44.
  EXPECT_EQ(odd.m_bLegacy, 44);
  // JSON true is not a number and reads as 0, hence false.
  EXPECT_FALSE(odd.m_bEnabled);
  // A number where text is expected gives the member's default.
  EXPECT_EQ(odd.m_sName, "ball");
  // "7" supplies only x; the missing second number becomes 0.
  EXPECT_EQ(odd.m_Size.x, 7);
  EXPECT_EQ(odd.m_Size.y, 0);
  // The text holds left, top, width and height, while the member holds edges. "1,2,3" gives right
  // = 1 + 3 = 4 and, with the missing height as 0, bottom = 2 + 0 = 2.
  EXPECT_EQ(odd.m_GfxBound.right, 4);
  EXPECT_EQ(odd.m_GfxBound.bottom, 2);
  EXPECT_EQ(odd.m_Area.right, 2.5f);
  EXPECT_EQ(odd.m_iAngle, CSerializer::kFullTurn - 1);
  EXPECT_EQ(odd.m_uColour, 0x00000000u);
  // Elements that are not text keep their place as empty strings, so the list still has three
  // entries.
  EXPECT_EQ(odd.m_lTags, (std::vector<std::string>{"", "x", ""}));
  EXPECT_EQ(odd.m_iShape, 1);
  // Blanks around the plus sign are ignored, and the two names set bits 1 and 3: 0x2 + 0x8 = 0xA.
  EXPECT_EQ(odd.m_uFlags, 0xAu);
}

// Reads the same key through four methods per row. A missing key, a null or a root that is not an
// object gives the default, while a value that is present but unusable gives 0. Only SerializeInt
// rounds fractions; the other three read 2.5 as 0.
TEST(Serializer, ReadJsonNumbers)
{
  struct Row
  {
    const char* m_pJson;
    int32_t m_iInt;   // SerializeInt, default 42
    // Numbers are wrapped into one turn, so 6283185 gives 0 and -1 gives kFullTurn - 1. The
    // default is handed over unwrapped: 7000000 stays although it is more than a turn. 3000000000
    // does not fit an int and gives 0 before any wrapping.
    int32_t m_iAngle; // SerializeAngle, default 7000000
    bool m_bByte;     // SerializeByte, default true
    // Has no default, so a missing key gives 0. Larger numbers are cut to their low byte: 6283185
    // ends in 0xB1, which is -79 as a signed byte.
    int8_t m_iBool;   // SerializeBool
  } rows[] = {
    {"{\"v\": 2.5}", 3, 0, false, 0},
    {"{\"v\": -2.5}", -3, 0, false, 0},
    {"{\"v\": 2.4999}", 2, 0, false, 0},
    {"{\"v\": \"7\"}", 0, 0, false, 0},
    {"{}", 42, 7000000, true, 0},
    {"{\"v\": null}", 42, 7000000, true, 0},
    {"{\"v\": true}", 0, 0, false, 0},
    {"{\"v\": 5}", 5, 5, true, 5},
    {"{\"v\": 0}", 0, 0, false, 0},
    {"{\"v\": -1}", -1, CSerializer::kFullTurn - 1, true, -1},
    {"{\"v\": 6283185}", 6283185, 0, true, static_cast<int8_t>(6283185 & 0xFF)},
    {"{\"v\": -6283185}", -6283185, 0, true, static_cast<int8_t>(-6283185 & 0xFF)},
    {"{\"v\": 3000000000}", 0, 0, false, 0},
    {"{\"v\": -3000000000}", 0, 0, false, 0},
    {"{\"v\": 1e30}", 0, 0, false, 0},  // rounds outside the int range
    {"{\"v\": 1e300}", 0, 0, false, 0}, // outside the float range
    {"{\"v\": [1]}", 0, 0, false, 0},
    {"{\"V\": 9}", 42, 7000000, true, 0}, // keys are case-sensitive
    {"[5]", 42, 7000000, true, 0},       // not an object
  };
  for (const Row& row : rows)
  {
    // No row expects -99 or 99, so a method that leaves its target untouched is noticed.
    int32_t i = -99;
    int32_t angle = -99;
    bool byte = false;
    int8_t flag = 99;
    ReadJson(row.m_pJson, [&](CSerializer& s) {
      s.SerializeInt("v", &i, 42);
      s.SerializeAngle("v", &angle, 7000000);
      s.SerializeByte("v", &byte, true);
      s.SerializeBool("v", &flag);
    });
    EXPECT_EQ(i, row.m_iInt) << row.m_pJson;
    EXPECT_EQ(angle, row.m_iAngle) << row.m_pJson;
    EXPECT_EQ(byte, row.m_bByte) << row.m_pJson;
    EXPECT_EQ(flag, row.m_iBool) << row.m_pJson;
  }
}

TEST(Serializer, ReadJsonTexts)
{
  float f = 0.0f;
  std::string text;
  std::string nullDefault = "x";
  int32_t shape = -1;
  uint32_t flags = 0;
  CVector2 v;
  // Starts filled to show that a value which is not an array empties the list instead of leaving
  // the old entries.
  std::vector<std::string> list = {"old"};
  ReadJson("{\"f\": 2, \"s\": 1, \"n\": [], \"e\": \"ALPHA\", \"fl\": \" a + c \", \"v\": 3, \"l\": \"x\"}",
           [&](CSerializer& s) {
             s.SerializeFloat("f", &f, 9.0f);
             s.SerializeString("s", &text, "dflt");
             s.SerializeString("n", &nullDefault, nullptr);
             s.SerializeEnum("e", &shape, 1, kAlphaBeta);
             s.SerializeFlags("fl", &flags, 0x2, kABC);
             s.SerializeVec2("v", &v, {0.0f, 0.0f});
             s.SerializeStringList("l", &list);
           });
  EXPECT_EQ(f, 2.0f);
  // The number 1 is not converted to text; the default is used.
  EXPECT_EQ(text, "dflt");
  // A nullptr default stands for empty text and replaces the earlier "x".
  EXPECT_EQ(nullDefault, "");
  // Names match without regard to case, so "ALPHA" finds index 0 and the default 1 is not used.
  EXPECT_EQ(shape, 0);
  // Blanks around the names are trimmed, giving 0x1 + 0x4. The default 0x2 is replaced, not
  // merged.
  EXPECT_EQ(flags, 0x5u);
  EXPECT_TRUE(list.empty());

  // The default 7 lies outside the name table, so it cannot be confused with a match. "alp" shows
  // that a prefix is not enough, and the number 1 is not accepted as an index.
  struct Row
  {
    const char* m_pJson;
    int32_t m_iEnum;
  } enums[] = {
    {"{\"e\": \"beta\"}", 1}, {"{\"e\": \"alp\"}", 7}, {"{\"e\": \"\"}", 0}, {"{\"e\": 1}", 7}, {"{}", 7},
  };
  for (const Row& row : enums)
  {
    int32_t value = -1;
    ReadJson(row.m_pJson, [&](CSerializer& s) { s.SerializeEnum("e", &value, 7, kAlphaBeta); });
    EXPECT_EQ(value, row.m_iEnum) << row.m_pJson;
  }

  // An unknown flag name is reported once and adds no bit.
  testing::internal::CaptureStdout();
  ReadJson("{\"fl\": \"a+purple+c\"}", [&](CSerializer& s) { s.SerializeFlags("fl", &flags, 0, kABC); });
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(flags, 0x5u);
  // Comparing the whole output proves that the known names around "purple" log nothing.
  EXPECT_EQ(log, "Unknown flag: purple\n");
}

TEST(Serializer, WriteJsonRules)
{
  // Equal to the default: nothing written, and an older value stays.
  EXPECT_EQ(WriteJson([](CSerializer& s) {
              int32_t i = 5;
              s.SerializeInt("i", &i, 5);
            }, "{\"i\": 99}"),
            "{\"i\":99}");
  // An existing key is overwritten where it stands, so "i" stays behind "a" and is not added a
  // second time.
  EXPECT_EQ(WriteJson([](CSerializer& s) {
              int32_t i = 6;
              s.SerializeInt("i", &i, 5);
            }, "{\"a\": 1, \"i\": 99}"),
            "{\"a\":1,\"i\":6}");

  int32_t angle = -1;
  EXPECT_EQ(WriteJson([&](CSerializer& s) { s.SerializeAngle("r", &angle, 0); }), "{\"r\":6283184}");
  // Writing also corrects the caller's variable: -1 + 6283185 = 6283184 is stored back as well as
  // written.
  EXPECT_EQ(angle, CSerializer::kFullTurn - 1);

  // The vector called zero is left out even though 1,1 is passed as its default. Whole numbers are
  // written without decimals, as in "1,0".
  EXPECT_EQ(WriteJson([](CSerializer& s) {
              CVector2 zero;
              CVector2 one = {1.0f, 0.0f};
              s.SerializeVec2("zero", &zero, {1.0f, 1.0f});
              s.SerializeVec2("one", &one, {0.0f, 0.0f});
            }),
            "{\"one\":\"1,0\"}");

  // Booleans are written as 1 and 0. The words true and false would not survive a round trip,
  // because the reader turns JSON true into 0.
  EXPECT_EQ(WriteJson([](CSerializer& s) {
              bool on = true;
              bool off = false;
              s.SerializeByte("on", &on, false);
              s.SerializeByte("off", &off, true);
              s.SerializeByte("same", &off, false);
            }),
            "{\"on\":1,\"off\":0}");

  // Empty text equals a nullptr default and is omitted. Against the default "x" it is a real
  // difference and has to be written as "".
  EXPECT_EQ(WriteJson([](CSerializer& s) {
              std::string empty;
              std::string text = "t";
              s.SerializeString("null_default", &empty, nullptr);
              s.SerializeString("x_default", &empty, "x");
              s.SerializeString("same", &text, "t");
            }),
            "{\"x_default\":\"\"}");

  EXPECT_EQ(WriteJson([](CSerializer& s) {
              int32_t index = 1;
              // 0x80 is bit 7, beyond the three names in the table, so it is dropped and only
              // "a+c" is written.
              uint32_t set = 0x5 | 0x80;
              uint32_t none = 0;
              s.SerializeEnum("e", &index, 0, kAlphaBeta);
              s.SerializeFlags("f", &set, 0, kABC);
              // No bits differs from the default 1, so the key is written with empty text rather
              // than left out.
              s.SerializeFlags("g", &none, 1, kABC);
            }),
            "{\"e\":\"beta\",\"f\":\"a+c\",\"g\":\"\"}");

  // An empty list removes its key and leaves the other members in order.
  EXPECT_EQ(WriteJson([](CSerializer& s) {
              std::vector<std::string> empty;
              // This differs from SerializeInt above, which leaves an older value in place when
              // there is nothing to write.
              s.SerializeStringList("tags", &empty);
            }, "{\"a\": 1, \"tags\": [\"x\"], \"b\": 2}"),
            "{\"a\":1,\"b\":2}");

  // Floats: NaN counts as equal, infinity is refused with a log line.
  testing::internal::CaptureStdout();
  EXPECT_EQ(WriteJson([](CSerializer& s) {
              float nan = NAN;
              float inf = INFINITY;
              float small = 0.1f;
              s.SerializeFloat("nan", &nan, 0.0f);
              s.SerializeFloat("inf", &inf, 0.0f);
              s.SerializeFloat("small", &small, 0.0f);
            }),
            "{\"small\":0.10000000149011612}");
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "Not written: inf is infinite\n");

  // An index from a damaged cache is not looked up past the table's end.
  testing::internal::CaptureStdout();
  EXPECT_EQ(WriteJson([](CSerializer& s) {
              // The table has names at 0 and 1, so index 2 is the closing nullptr itself, which
              // must not be used as a name.
              int32_t index = 2;
              s.SerializeEnum("e", &index, 0, kAlphaBeta);
            }),
            "{}");
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("index 2 is outside its name table"), std::string::npos) << log;
}

TEST(Serializer, BinaryLayoutAndShortStreams)
{
  CSerializerTestRecord filled = FilledTestRecord();
  std::string bytes = TestRecordToBinary(filled);
  // 4 + 1 + 1 + 4, name 4 + 13, 8, 8, 16, 16, 4, 4, tags 4 + (4 + 1) + 4 + (4 + 9), 4, 4.
  EXPECT_EQ(bytes.size(), 117u);
  int32_t nameLength = 0;
  // The name follows 4 + 1 + 1 + 4 = 10 bytes of fixed members. Its length is stored first and
  // counts bytes without a terminator; copying it out avoids an unaligned read.
  memcpy(&nameLength, bytes.data() + 10, 4);
  EXPECT_EQ(nameLength, 13);
  EXPECT_EQ(bytes.substr(14, 13), "bumper \"left\"");

  CSerializerTestRecord back;
  TestRecordFromBinary(back, bytes);
  EXPECT_EQ(TestRecordToJson(back), kFilledJson);

  // Cut after the speed: the fixed members after it keep their values; the
  // text read fails and leaves the text empty.
  CSerializerTestRecord cut;
  // Twelve bytes hold the first ten plus two of the four bytes of the name's length, so even the
  // length cannot be read.
  TestRecordFromBinary(cut, bytes.substr(0, 12));
  EXPECT_EQ(cut.m_iCount, -12);
  EXPECT_EQ(cut.m_fSpeed, 0.1f);
  EXPECT_EQ(cut.m_sName, "");
  EXPECT_EQ(cut.m_Size.x, 32);
  EXPECT_EQ(cut.m_uColour, 0xFFFFFFFFu);
  EXPECT_EQ(cut.m_uFlags, 0x3u);

  // A stored boolean byte of 2 reads as true.
  std::string twos = bytes;
  // Offset 5 is the enabled byte, after four bytes of count and one of legacy.
  twos[5] = 2;
  TestRecordFromBinary(back, twos);
  EXPECT_TRUE(back.m_bEnabled);
}

// A list is stored as a count followed by texts that each carry their own length. Any failure
// leaves the list empty, including entries already read: in the fourth row the good "a" is
// discarded with the broken second text.
TEST(Serializer, BinaryStringListCounts)
{
  struct Row
  {
    std::string m_sBytes;
    std::vector<std::string> m_lExpected;
    // A number that is cut short consumes nothing, so the last row stays at 0. A text that is cut
    // short consumes its length but not its bytes: 4 + (4 + 1) + 4 = 13.
    int m_iCursor;
  } rows[] = {
    {std::string("\x02\0\0\0\x01\0\0\0a\0\0\0\0", 13), {"a", ""}, 13},
    {std::string("\xFF\xFF\xFF\x7F", 4), {}, 4},                       // huge count, nothing behind it
    {std::string("\xFF\xFF\xFF\xFF\x01\0\0\0a", 9), {}, 4},            // negative count
    {std::string("\x02\0\0\0\x01\0\0\0a\x05\0\0\0ab", 15), {}, 13},    // second text cut short
    {std::string("\x01\0", 2), {}, 0},                                 // no count
  };
  for (const Row& row : rows)
  {
    // The old entry shows that a failed read clears the list too.
    std::vector<std::string> list = {"old"};
    CByteStream stream(row.m_sBytes.data(), static_cast<int>(row.m_sBytes.size()));
    CSerializer s;
    s.m_iMode = CSerializer::Mode_ReadBinary;
    s.m_pStream = &stream;
    s.SerializeStringList("l", &list);
    EXPECT_EQ(list, row.m_lExpected);
    EXPECT_EQ(stream.Cursor(), row.m_iCursor);
  }
}

// The binary reader marks its stream whenever a member found too few bytes or
// bytes that no writer stores, so a cache reader can refuse what would not
// write back the same.
TEST(Serializer, BinaryReadMarksTheStreamOnBytesNoWriterMakes)
{
  struct Row
  {
    const char* m_szWhat;
    std::string m_sBytes;
    std::function<void(CSerializer&)> m_Visit;
    bool m_bFailed;
  };
  bool flag = false;
  int32_t number = 0;
  std::string text;
  std::vector<std::string> list;
  // The visits write into the variables above by reference, so those have to outlive the rows that
  // hold the visits.
  auto byte = [&](CSerializer& s) { s.SerializeByte("b", &flag, false); };
  auto name = [&](CSerializer& s) { s.SerializeString("t", &text, nullptr); };
  auto tags = [&](CSerializer& s) { s.SerializeStringList("l", &list); };
  // Inputs containing zero bytes are built with an explicit length; otherwise "byte 0" would
  // become an empty string and repeat the "no byte" case.
  const Row rows[] = {
    {"byte 0", std::string("\0", 1), byte, false},
    {"byte 1", "\x01", byte, false},
    {"byte 2", "\x02", byte, true},
    {"no byte", "", byte, true},
    {"int", std::string("\x05\0\0\0", 4), [&](CSerializer& s) { s.SerializeInt("i", &number, 0); }, false},
    {"int cut", std::string("\x05\0\0", 3), [&](CSerializer& s) { s.SerializeInt("i", &number, 0); }, true},
    {"text", std::string("\x02\0\0\0ab", 6), name, false},
    {"text with a zero byte", std::string("\x02\0\0\0a\0", 6), name, true},
    {"text cut", std::string("\x03\0\0\0ab", 6), name, true},
    {"empty list", std::string("\0\0\0\0", 4), tags, false},
    {"list", std::string("\x01\0\0\0\x01\0\0\0a", 9), tags, false},
    {"negative list count", std::string("\xFF\xFF\xFF\xFF", 4), tags, true},
    {"list text with a zero byte", std::string("\x01\0\0\0\x02\0\0\0\0a", 10), tags, true},
    {"list text cut", std::string("\x02\0\0\0\x01\0\0\0a", 9), tags, true},
  };
  for (const Row& row : rows)
  {
    CByteStream stream(row.m_sBytes.data(), static_cast<int>(row.m_sBytes.size()));
    CSerializer s;
    s.m_iMode = CSerializer::Mode_ReadBinary;
    s.m_pStream = &stream;
    row.m_Visit(s);
    EXPECT_EQ(stream.ReadFailed(), row.m_bFailed) << row.m_szWhat;
  }
  // The value still reads as before: a stored 2 is true.
  CByteStream two("\x02", 1);
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadBinary;
  s.m_pStream = &two;
  byte(s);
  EXPECT_TRUE(flag);

  // A whole record reads unmarked; cut anywhere, it is marked.
  CSerializerTestRecord filled = FilledTestRecord();
  const std::string bytes = TestRecordToBinary(filled);
  // The last round uses the full length and is the one that must stay unmarked. A cut exactly
  // between two members is marked as well, because the next member finds no bytes.
  for (size_t length = 0; length <= bytes.size(); ++length)
  {
    CSerializerTestRecord back;
    CByteStream stream(bytes.data(), static_cast<int>(length));
    SerializeStream(back, CSerializer::Mode_ReadBinary, stream);
    EXPECT_EQ(stream.ReadFailed(), length < bytes.size()) << length;
  }
}

TEST(Serializer, CopyMode)
{
  CSerializerTestRecord source = FilledTestRecord();
  CSerializerTestRecord target;
  CSerializer s;
  s.m_iMode = CSerializer::Mode_Copy;
  s.m_pSourceObject = &source;
  s.m_pTargetObject = &target;
  target.Serialize(s);
  EXPECT_EQ(TestRecordToBinary(target), TestRecordToBinary(source));
  EXPECT_EQ(target.m_lTags, source.m_lTags);

  // Copying an object onto itself keeps its texts and lists.
  s.m_pSourceObject = &target;
  target.Serialize(s);
  EXPECT_EQ(target.m_sName, source.m_sName);
  EXPECT_EQ(target.m_lTags, source.m_lTags);
}

// Runs the modes that do not load, store, reset or copy and compares the record's bytes before and
// after. Both object pointers are set, so a mode that looks at them finds a valid record.
TEST(Serializer, GameModesLeaveCoreMembersAlone)
{
  for (int32_t mode : {CSerializer::Mode_Idle, CSerializer::Mode_PropertyList, CSerializer::Mode_ArtProperties,
                       CSerializer::Mode_Resolve, CSerializer::Mode_Compare})
  {
    CSerializerTestRecord record = FilledTestRecord();
    std::string before = TestRecordToBinary(record);
    CSerializer s;
    s.m_iMode = mode;
    s.m_pTargetObject = &record;
    s.m_pSourceObject = &record;
    record.Serialize(s);
    EXPECT_EQ(TestRecordToBinary(record), before) << mode;
    EXPECT_TRUE(s.m_lProperties.empty());
    EXPECT_EQ(s.m_iCompareIndex, 0);
  }
}

TEST(Serializer, ArtPropertiesAreBounded)
{
  CSerializer s;
  CGfxItem* items[CSerializer::kMaxArtProperties + 1];
  // These are made-up, distinct addresses with no object behind them, so AddArtProperty may store
  // and compare them but must not follow them. The extra entry is the one that has to be refused.
  for (int i = 0; i <= CSerializer::kMaxArtProperties; i++)
    items[i] = reinterpret_cast<CGfxItem*>(static_cast<uintptr_t>(0x1000 + i * 16));
  for (int i = 0; i < CSerializer::kMaxArtProperties; i++)
    EXPECT_TRUE(s.AddArtProperty(items[i]));

  testing::internal::CaptureStdout();
  EXPECT_FALSE(s.AddArtProperty(items[CSerializer::kMaxArtProperties]));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Vantro/Serializer.cpp:"), std::string::npos) << log;
  // The refused call must change neither the count nor the last slot.
  EXPECT_EQ(s.m_iArtPropertyCount, CSerializer::kMaxArtProperties);
  EXPECT_EQ(s.m_apArtProperties[CSerializer::kMaxArtProperties - 1], items[CSerializer::kMaxArtProperties - 1]);
}

// The third argument of FindNameIndex is what comes back when nothing matches; 9 is outside the
// table, so it cannot pass for a hit. "alp" and "alphabet" show that a name has to match in full,
// neither shorter nor longer.
TEST(Serializer, FindNameIndexAndPropertyEntry)
{
  struct Row
  {
    const char* m_pName;
    int32_t m_iExpected;
  } rows[] = {{"alpha", 0}, {"BETA", 1}, {"alp", 9}, {"alphabet", 9}, {"", 0}, {"gamma", 9}};
  for (const Row& row : rows)
    EXPECT_EQ(FindNameIndex(row.m_pName, kAlphaBeta, 9), row.m_iExpected) << row.m_pName;

  CPropertyEntry entry(PropertyKind_Color, "colour", "#ffffffff", nullptr);
  // The kind is compared with a plain number, so renumbering the enum fails here.
  EXPECT_EQ(entry.m_iKind, 7);
  EXPECT_EQ(entry.m_sKey, "colour");
  EXPECT_EQ(entry.m_sValue, "#ffffffff");
  // A nullptr default becomes empty text.
  EXPECT_EQ(entry.m_sDefault, "");
  EXPECT_FALSE(entry.m_bMixed);
  EXPECT_EQ(entry.m_iFlags, 1);
  EXPECT_EQ(entry.m_ppszNames, nullptr);
}
