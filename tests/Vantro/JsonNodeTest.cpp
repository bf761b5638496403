#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Vantro/JsonNode.h"

// rapidjson's own parser and writers trip the undefined-behaviour sanitizer
// (its internal stack), so they are compared only in the plain builds.
#if defined(__SANITIZE_ADDRESS__)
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
