#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include "Vantro/JsonNode.h"

// rapidjson's own parser and writers trip the undefined-behaviour sanitizer
// (its internal stack), so they are compared only in the plain builds.
#if defined(VANTRO_SANITIZED)
#elif defined(__SANITIZE_ADDRESS__)
#define VANTRO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTRO_SANITIZED 1
#endif
#endif

namespace
{
std::string Compact(const rapidjson::Value& value)
{
  std::string text = JsonToString(value);
  std::string out;
  for (char c : text)
  {
    if (c != ' ' && c != '\n')
      out += c;
  }
  return out;
}
} // namespace

TEST(JsonNode, GetOrAddMember)
{
  rapidjson::Document document;
  CJsonNode root(document);
  CJsonNode a = root.GetOrAddMember("a");
  ASSERT_NE(a.m_pValue, nullptr);
  EXPECT_TRUE(a.m_pValue->IsNull());
  EXPECT_EQ(a.m_pAllocator, &document.GetAllocator());
  EXPECT_EQ(Compact(document), "{\"a\":null}");

  a.m_pValue->SetInt(3);
  CJsonNode again = root.GetOrAddMember("a");
  EXPECT_EQ(again.m_pValue, a.m_pValue);
  EXPECT_EQ(document.MemberCount(), 1u);

  // Keys are compared exactly and appended at the end.
  root.GetOrAddMember("A");
  root.GetOrAddMember("b");
  EXPECT_EQ(Compact(document), "{\"a\":3,\"A\":null,\"b\":null}");

  // A value of another kind becomes an empty object first.
  rapidjson::Value number(5);
  CJsonNode(&number, &document.GetAllocator()).GetOrAddMember("a");
  EXPECT_EQ(Compact(number), "{\"a\":null}");

  // The key is copied into the document.
  {
    std::string key = "temporary_key";
    root.GetOrAddMember(key.c_str());
    key.assign(key.size(), 'x');
  }
  EXPECT_TRUE(document.HasMember("temporary_key"));
}

TEST(JsonNode, SetArraySizeAndPushBack)
{
  rapidjson::Document document;
  CJsonNode node(document);
  node.SetArraySize(3);
  EXPECT_EQ(Compact(document), "[null,null,null]");
  node.SetArraySize(1);
  EXPECT_EQ(Compact(document), "[null]");

  // A copy of a value whose strings point into a buffer that is gone
  // afterwards, as an in-place parse leaves them.
  {
    std::vector<char> buffer(16, 0);
    memcpy(buffer.data(), "text\0name\0x", 12);
    rapidjson::Document other;
    JsonAllocator& allocator = other.GetAllocator();
    rapidjson::Value object(rapidjson::kObjectType);
    rapidjson::Value list(rapidjson::kArrayType);
    list.PushBack(rapidjson::Value(rapidjson::StringRef(buffer.data() + 10)), allocator);
    object.AddMember(rapidjson::Value(rapidjson::StringRef(buffer.data() + 5)),
                     rapidjson::Value(rapidjson::StringRef(buffer.data())), allocator);
    object.AddMember("list", list, allocator);
    node.PushBack(object);
    std::fill(buffer.begin(), buffer.end(), '#');
  }
  EXPECT_EQ(Compact(document), "[null,{\"name\":\"text\",\"list\":[\"x\"]}]");

  rapidjson::Value fresh;
  CJsonNode(&fresh, &document.GetAllocator()).PushBack(rapidjson::Value(7));
  EXPECT_EQ(Compact(fresh), "[7]");
}

TEST(JsonNode, JsonToString)
{
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, "{\"a\": [1, 2]}", 13));
  EXPECT_EQ(JsonToString(document), "{\n    \"a\": [\n        1,\n        2\n    ]\n}");

  // Doubles in their shortest exact text: a float 0.1 shows all its digits.
  rapidjson::Value number(static_cast<double>(0.1f));
  EXPECT_EQ(JsonToString(number), "0.10000000149011612");
  EXPECT_EQ(JsonToString(rapidjson::Value(2.0)), "2.0");
  EXPECT_EQ(JsonToString(rapidjson::Value(-7)), "-7");

  rapidjson::Value bad(std::nan(""));
  testing::internal::CaptureStdout();
  std::string text = JsonToString(bad);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "");
  EXPECT_NE(log.find("not written"), std::string::npos) << log;
}

namespace
{
const char kVariedJson[] = "{\"s\": \"a\\\"b\\\\c\\n\\u0001\\u001f/\xC3\xA9\\t\\b\\f\\r\\u0000z\","
                           " \"n\": [0, -0, -0.0, 1, -1, 2147483647, 2147483648, -2147483648, -2147483649,"
                           " 4294967295, 4294967296, 9223372036854775807, -9223372036854775808,"
                           " 18446744073709551615, 18446744073709551616, 0.1, 1e-7, 1e21, 123456789.125,"
                           " 2.2250738585072014e-308, 1.7976931348623157e308, 5e-324, 0.30000000000000004],"
                           " \"e\": {\"a\": [], \"o\": {}, \"t\": true, \"f\": false, \"z\": null}}";
} // namespace

TEST(JsonNode, TextFormsOfValues)
{
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, kVariedJson, strlen(kVariedJson)));
  EXPECT_EQ(std::string(document["s"].GetString(), document["s"].GetStringLength()),
            std::string("a\"b\\c\n\x01\x1f/\xC3\xA9\t\b\f\r\0z", 17));
  std::string text = JsonToString(document);
  EXPECT_NE(text.find("\"s\": \"a\\\"b\\\\c\\n\\u0001\\u001F/\xC3\xA9\\t\\b\\f\\r\\u0000z\""), std::string::npos)
    << text;
  EXPECT_NE(text.find("        \"a\": [],\n        \"o\": {},\n"), std::string::npos) << text;

  const rapidjson::Value& n = document["n"];
  EXPECT_TRUE(n[1].IsInt());
  EXPECT_TRUE(n[2].IsDouble());
  EXPECT_TRUE(n[6].IsUint() && !n[6].IsInt());
  EXPECT_TRUE(n[7].IsInt());
  EXPECT_TRUE(n[8].IsInt64() && !n[8].IsInt());
  EXPECT_TRUE(n[12].IsInt64());
  EXPECT_TRUE(n[13].IsUint64() && !n[13].IsInt64());
  EXPECT_TRUE(n[14].IsDouble());
  EXPECT_EQ(n[15].GetDouble(), 0.1);
  EXPECT_EQ(n[21].GetDouble(), 5e-324);
  // The writer's shortest text reads back to the same double, though not
  // always with the fewest digits (0.30000000000000004 prints ...07).
  std::string numbers;
  for (const rapidjson::Value& value : n.GetArray())
    numbers += JsonToString(value) + " ";
  EXPECT_EQ(numbers, "0 0 -0.0 1 -1 2147483647 2147483648 -2147483648 -2147483649 4294967295 4294967296 "
                     "9223372036854775807 -9223372036854775808 18446744073709551615 18446744073709553000.0 "
                     "0.1 1e-7 1e21 123456789.125 2.2250738585072014e-308 1.7976931348623157e308 5e-324 "
                     "0.30000000000000007 ");

  // What is written reads back to the same text.
  rapidjson::Document again;
  ASSERT_TRUE(JsonParseText(again, text.data(), text.size()));
  EXPECT_EQ(JsonToString(again), text);
}

TEST(JsonNode, MatchesRapidjsonDocumentAndWriter)
{
#ifdef VANTRO_SANITIZED
  GTEST_SKIP() << "rapidjson's stack is not sanitizer-clean";
#else
  rapidjson::Document ours;
  ASSERT_TRUE(JsonParseText(ours, kVariedJson, strlen(kVariedJson)));
  rapidjson::Document theirs;
  theirs.Parse<rapidjson::kParseFullPrecisionFlag>(kVariedJson);
  ASSERT_FALSE(theirs.HasParseError());
  EXPECT_TRUE(ours == theirs);

  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  ASSERT_TRUE(theirs.Accept(writer));
  EXPECT_EQ(JsonToString(ours), std::string(buffer.GetString(), buffer.GetSize()));
#endif
}

TEST(JsonNode, ParseTextRefusesBadInput)
{
  std::string deep(kJsonMaxDepth + 1, '[');
  deep += std::string(kJsonMaxDepth + 1, ']');
  const std::string rows[] = {
    "",
    "{",
    "{\"a\": [1, 2",
    "{\"a\" 1}",
    "\"\xFF\"",
    "\"\xC3\x28\"",
    "[\"\xF0",     // a sequence cut by the end of the text
    std::string("[\"\xEC\0\"]", 6), // ... or by a zero byte
    "{} x",
    "[1e400]",
    "[\"\\udc00\"]", // a lone low surrogate has no UTF-8 form
    "{\"\\ud800x\": 1}",
    deep,
  };
  for (const std::string& text : rows)
  {
    rapidjson::Document document;
    document.SetObject();
    testing::internal::CaptureStdout();
    bool ok = JsonParseText(document, text.data(), text.size());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok) << text.substr(0, 40);
    EXPECT_TRUE(document.IsNull()) << text.substr(0, 40);
    EXPECT_NE(log.find("JSON parse error"), std::string::npos) << text.substr(0, 40);
    // One line per refusal.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

TEST(JsonNode, ParseTextAccepts)
{
  std::string deep(kJsonMaxDepth, '[');
  deep += std::string(kJsonMaxDepth, ']');
  rapidjson::Document document;
  EXPECT_TRUE(JsonParseText(document, deep.data(), deep.size()));

  // The text ends at a zero byte, as a file read with a terminator does.
  std::string terminated("{\"s\":\"\xE2\x82\xAC\"}\0tail", 16);
  ASSERT_TRUE(JsonParseText(document, terminated.data(), terminated.size()));
  EXPECT_STREQ(document["s"].GetString(), "\xE2\x82\xAC");

  const char* pair = "[\"\\ud83d\\ude00\"]";
  ASSERT_TRUE(JsonParseText(document, pair, strlen(pair)));
  EXPECT_STREQ(document[0].GetString(), "\xF0\x9F\x98\x80");

  // The length is honoured: the bytes after it are not read.
  const char* text = "[1]]]]";
  ASSERT_TRUE(JsonParseText(document, text, 3));
  EXPECT_EQ(document.Size(), 1u);
}

namespace
{
// The one log line of a refused parse, or "" when the text is accepted.
std::string RefusalLine(const std::string& text)
{
  rapidjson::Document document;
  testing::internal::CaptureStdout();
  bool ok = JsonParseText(document, text.data(), text.size());
  std::string log = testing::internal::GetCapturedStdout();
  if (ok)
    return log.empty() ? std::string() : "accepted with a log line: " + log;
  if (!document.IsNull())
    return "refused but not null: " + log;
  return log;
}

std::string ErrorLine(int code, int offset)
{
  return "JSON parse error " + std::to_string(code) + " at offset " + std::to_string(offset) + "\n";
}
} // namespace

// rapidjson's error codes, at the offset where its reader stops.
TEST(JsonNode, ParseTextRefusalCodesAndOffsets)
{
  const char* const kTooDeep = "JSON parse error: nested deeper than 512 levels\n";
  std::string deepObjects;
  for (int i = 0; i <= kJsonMaxDepth; i++)
    deepObjects += "{\"a\":";
  struct SRow
  {
    std::string m_sText;
    std::string m_sLine;
  };
  const SRow rows[] = {
    {"", ErrorLine(1, 0)},
    {"  \n", ErrorLine(1, 3)},
    {"{", ErrorLine(4, 1)},
    {"{\"a\" 1}", ErrorLine(5, 5)},
    {"{\"a\": [1, 2", ErrorLine(7, 11)},
    {"[1,]", ErrorLine(3, 3)},
    {"[1 2]", ErrorLine(7, 3)},
    {"{\"a\":1,}", ErrorLine(4, 7)},
    {"{\"a\":1 \"b\":2}", ErrorLine(6, 7)},
    {"{1:2}", ErrorLine(4, 1)},
    {"nul", ErrorLine(3, 3)},
    {"[trux]", ErrorLine(3, 4)},
    {"-", ErrorLine(3, 1)},
    {"[-a]", ErrorLine(3, 2)},
    {"01", ErrorLine(2, 1)},
    {"[1.]", ErrorLine(14, 3)},
    {"[1.e5]", ErrorLine(14, 3)},
    {"[1e]", ErrorLine(15, 3)},
    {"[1e+]", ErrorLine(15, 4)},
    {"\"abc", ErrorLine(11, 4)},
    {"\"a\tb\"", ErrorLine(10, 2)},
    {"\"\\x\"", ErrorLine(10, 1)},
    {"\"\\u12G4\"", ErrorLine(8, 1)},
    {"\"\\ud800\"", ErrorLine(9, 1)},
    {"\"\\ud800\\u0041\"", ErrorLine(9, 1)},
    // A lone low surrogate is found when its string ends.
    {"[\"\\udc00\"]", ErrorLine(9, 9)},
    {"{\"\\udc00\": 1}", ErrorLine(9, 9)},
    {"\"\xC0\x80\"", ErrorLine(12, 1)},         // overlong
    {"\"\xED\xA0\x80\"", ErrorLine(12, 1)},     // surrogate
    {"\"\xF4\x90\x80\x80\"", ErrorLine(12, 1)}, // above U+10FFFF
    {"\"\xE0\x9F\x80\"", ErrorLine(12, 1)},     // overlong
    {"[\"\xC3\"]", ErrorLine(12, 2)},           // cut short
    {"[1e309]", ErrorLine(13, 1)},
    {"[0e309]", ErrorLine(13, 1)},
    {"[-1e400]", ErrorLine(13, 1)},
    {"[1.7976931348623159e308]", ErrorLine(13, 1)},
    {"[123.456e308]", ErrorLine(13, 1)},
    {"[1000e306]", ErrorLine(13, 1)},
    {"[" + std::string(310, '9') + "]", ErrorLine(13, 1)},
    {"{} x", ErrorLine(2, 3)},
    {"[1]\x01", ErrorLine(2, 3)},
    {"\xEF\xBB\xBF{}", ErrorLine(3, 0)},
    // Too deep wins over any other fault.
    {std::string(kJsonMaxDepth + 1, '[') + "1,,", kTooDeep},
    {deepObjects + "1", kTooDeep},
  };
  for (const SRow& row : rows)
    EXPECT_EQ(RefusalLine(row.m_sText), row.m_sLine) << row.m_sText.substr(0, 40);
}

TEST(JsonNode, ParseTextNestingLimit)
{
  std::string objects;
  for (int i = 0; i < kJsonMaxDepth; i++)
    objects += i % 2 ? "[" : "{\"k\":";
  objects += "0";
  for (int i = kJsonMaxDepth - 1; i >= 0; i--)
    objects += i % 2 ? "]" : "}";
  EXPECT_EQ(RefusalLine(objects), "");
  // Brackets inside strings do not nest.
  EXPECT_EQ(RefusalLine("[\"" + std::string(2000, '[') + "\", \"{{{{\"]"), "");
  EXPECT_EQ(RefusalLine("[" + objects + "]"), "JSON parse error: nested deeper than 512 levels\n");
}

// Doubles are the correctly rounded value of their text (glibc's strtod is
// the reference), and every double the writer prints reads back bit for bit.
TEST(JsonNode, ParseTextNumberPrecision)
{
  std::vector<std::string> texts = {
    "0.1", "0.10000000149011612", "9007199254740993.0", "9007199254740995.0", "123456789012345678901234567890",
    "0.000000000000000000000000000001", "1.5e308", "0.1e309", "0.0000001e309", "2.2250738585072011e-308",
    "2.2250738585072012e-308", "4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
    "1e-400", "-1e-400", "1e-99999999999", "1.7976931348623157e308", "1.7976931348623158e308", "-0.0", "1e22",
    "1e23", "8.98846567431158e307", "3.0517578125e-05", "7.2057594037927933e16",
    "1.00000000000000011102230246251565404236316680908203125", "18446744073709551616", "-9223372036854775809",
    "0." + std::string(400, '0') + "1e401"};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&]()
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 3000; i++)
  {
    // Random decimals of up to 25 digits across the whole range.
    std::string digits = std::to_string(next() % 10 + 1);
    for (uint64_t k = 0, n = next() % 25; k < n; k++)
      digits += static_cast<char>('0' + next() % 10);
    size_t point = next() % digits.size() + 1;
    std::string text = (next() % 2 ? "-" : "") + digits.substr(0, point);
    if (point < digits.size())
      text += "." + digits.substr(point);
    // Exponents that stay clear of overflow, which is refused.
    texts.push_back(text + "e" + std::to_string(static_cast<int>(next() % 620) - 340));
  }
  for (const std::string& text : texts)
  {
    rapidjson::Document document;
    std::string json = "[" + text + "]";
    ASSERT_TRUE(JsonParseText(document, json.data(), json.size())) << text;
    double expected = strtod(text.c_str(), nullptr);
    const rapidjson::Value& number = document[0];
    ASSERT_TRUE(number.IsNumber()) << text;
    double value = number.GetDouble();
    EXPECT_EQ(memcmp(&value, &expected, sizeof(double)), 0) << text << " read " << value;
  }

  for (int i = 0; i < 20000; i++)
  {
    uint64_t bits = next();
    double value;
    memcpy(&value, &bits, sizeof(double));
    if (!std::isfinite(value))
      continue;
    rapidjson::Value number(value);
    std::string text = JsonToString(number);
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
    ASSERT_TRUE(document.IsDouble()) << text;
    double again = document.GetDouble();
    EXPECT_EQ(memcmp(&again, &value, sizeof(double)), 0) << text;
  }
}

// Every array and object gets exactly its own size from the document's
// allocator, not a reserve.
TEST(JsonNode, ParseTextKeepsExactSizes)
{
  const int kCount = 1000;
  std::string text = "[";
  for (int i = 0; i < kCount; i++)
    text += i ? ",{\"a\":[1]}" : "{\"a\":[1]}";
  text += "]";
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
  ASSERT_EQ(document.Size(), static_cast<rapidjson::SizeType>(kCount));
  EXPECT_EQ(document.Capacity(), document.Size());
  // Per element: its slot in the root array, one member, one array slot.
  const size_t exact = kCount * (sizeof(rapidjson::Value) + sizeof(rapidjson::Value::Member) + sizeof(rapidjson::Value));
  EXPECT_EQ(document.GetAllocator().Size(), exact);
  // The document is edited as usual afterwards.
  CJsonNode(&document[0], &document.GetAllocator()).GetOrAddMember("b").m_pValue->SetInt(2);
  EXPECT_EQ(Compact(document[0]), "{\"a\":[1],\"b\":2}");
}

namespace
{
// What rapidjson's own reader refuses in the strict mode, with the two
// refusals it leaves to its caller: a number beyond the doubles and an
// escaped low surrogate on its own.
class CRapidjsonRefusals : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CRapidjsonRefusals>
{
public:
  bool RawNumber(const char* text, rapidjson::SizeType length, bool)
  {
    if (std::isinf(strtod(std::string(text, length).c_str(), nullptr)))
      m_iError = rapidjson::kParseErrorNumberTooBig;
    return !m_iError;
  }
  bool String(const char* text, rapidjson::SizeType length, bool)
  {
    for (rapidjson::SizeType i = 0; i + 1 < length; i++)
    {
      if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0)
        m_iError = rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
    }
    return !m_iError;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }

  int m_iError = 0;
};

[[maybe_unused]] std::string RapidjsonRefusalLine(const std::string& text)
{
  std::string buffer(text.c_str(), strlen(text.c_str()));
  // Its UTF-8 check reads a whole announced sequence, also past the end.
  buffer.append(4, '\0');
  rapidjson::InsituStringStream stream(&buffer[0]);
  rapidjson::Reader reader;
  CRapidjsonRefusals handler;
  const unsigned kFlags =
    rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
  if (!result.IsError())
    return "";
  return ErrorLine(handler.m_iError ? handler.m_iError : static_cast<int>(result.Code()),
                   static_cast<int>(result.Offset()));
}
} // namespace

// Texts cut, spliced and bent at random refuse with the line rapidjson's
// reader gives them, and those accepted hold rapidjson's document.
TEST(JsonNode, ParseTextRefusesLikeRapidjson)
{
#ifdef VANTRO_SANITIZED
  GTEST_SKIP() << "rapidjson's stack is not sanitizer-clean";
#else
  const std::string seeds[] = {
    kVariedJson,
    "{\n    \"objects\": [\n        {\n            \"type\": \"flipper_basic\",\n            \"pos\": \"12.5,-3.25\",\n"
    "            \"scale\": 0.10000000149011612,\n            \"points\": [[1.5, 2.25], [3e2, -4.125E-3]],\n"
    "            \"label\": \"\xC3\x9c\x62\x65r \\u2192 \\ud83d\\ude00\"\n        }\n    ]\n}",
  };
  const char* const pieces[] = {"\\u", "\\ud800", "\\udc00", "1e309", "0e309", "-0", "1e-400", "18446744073709551616",
                                "-9223372036854775809", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x9F\x80",
                                "\xC3\xA9", "\x01", "\\x", "tru", "[", "]", "{", "}", ":", ",", "\"", "e", "-", ".",
                                "0", " ", "\\", "\xF0\x9F\x98\x80"};
  uint32_t state = 7;
  auto next = [&]()
  {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  int accepted = 0;
  for (int i = 0; i < 6000; i++)
  {
    std::string text = seeds[next() % 2];
    for (uint32_t edit = 0, edits = 1 + next() % 3; edit < edits; edit++)
    {
      size_t at = next() % (text.size() + 1);
      switch (next() % 4)
      {
        case 0: text.erase(at, 1 + next() % 3); break;
        case 1: text.insert(at, pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))]); break;
        case 2:
          if (at < text.size())
            text[at] = static_cast<char>(next());
          break;
        default: text.resize(at); break;
      }
    }
    std::string expected = RapidjsonRefusalLine(text);
    ASSERT_EQ(RefusalLine(text), expected) << text;
    if (!expected.empty())
      continue;
    accepted++;
    // rapidjson 1.1 misrounds integers of more than 20 digits (a 39-digit
    // one read 2^126), so those are left to the precision test.
    size_t run = 0, longest = 0;
    for (char c : text)
      longest = std::max(longest, run = c >= '0' && c <= '9' ? run + 1 : 0);
    if (longest > 20)
      continue;
    rapidjson::Document ours;
    ASSERT_TRUE(JsonParseText(ours, text.data(), text.size()));
    rapidjson::Document theirs;
    theirs.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str());
    // Compared as text: rapidjson's == pairs repeated keys wrongly.
    EXPECT_EQ(JsonToString(ours), JsonToString(theirs)) << text;
  }
  // The mutations leave enough texts whole to compare documents.
  EXPECT_GT(accepted, 400) << accepted;
#endif
}
