#pragma once
// A JSON value paired with its document's allocator, so code that edits a
// document does not pass the allocator at every call. A node owns nothing:
// it stays valid while the document lives and the value is not moved
// (adding members to the parent may move them), so use it right away.

#include <cstddef>
#include <string>

#include <rapidjson/document.h>

// The document's memory-pool allocator (Document::AllocatorType).
using JsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;

class CJsonNode
{
public:
  CJsonNode() = default;
  CJsonNode(rapidjson::Value* value, JsonAllocator* allocator) : m_pValue(value), m_pAllocator(allocator) {}
  explicit CJsonNode(rapidjson::Document& document) : m_pValue(&document), m_pAllocator(&document.GetAllocator()) {}

  // The member with that key (exact comparison); a value that is not an
  // object becomes an empty one first, and a missing key is appended with a
  // null value.
  CJsonNode GetOrAddMember(const char* key) const;
  // Null becomes an empty array; the array then has exactly n elements, new
  // ones null. The value must be null or an array.
  void SetArraySize(int n) const;
  // Appends a deep copy (strings included) of a value from any document.
  // The value must be null or an array.
  void PushBack(const rapidjson::Value& value) const;

  rapidjson::Value* m_pValue = nullptr;
  JsonAllocator* m_pAllocator = nullptr;
};

// Copies value into out with every string and key placed in the allocator,
// so the copy does not point into the source document.
void JsonDeepCopy(rapidjson::Value& out, const rapidjson::Value& value, JsonAllocator& allocator);

// Indented text as rapidjson's pretty writer prints it: 4 blanks per level,
// every member and element on its own line, doubles in a short text that
// reads back to the same double. "" (never valid JSON) with a log line when
// the value holds a number JSON cannot show (NaN or infinity).
std::string JsonToString(const rapidjson::Value& value);

// Deepest nesting of arrays and objects that JsonParseText accepts.
constexpr int kJsonMaxDepth = 512;
// Parses strict UTF-8 JSON into the document, doubles correctly rounded; the
// text ends at its length or at a zero byte. False with a log line on a parse
// error, ill-formed UTF-8 (escaped lone surrogates included) or nesting
// deeper than kJsonMaxDepth; the document is then null.
bool JsonParseText(rapidjson::Document& document, const char* text, size_t length);

// Where and why a text was refused: a rapidjson parse error code (0 when
// too deep), its byte offset and the line it lies on, counted from 1.
struct CJsonParseError
{
  int m_iCode = 0;
  size_t m_iOffset = 0;
  int m_iLine = 0;
  bool m_bTooDeep = false;
};
// As above, but a refused text is described in error, not in the log, for
// a caller that reports it in its own words.
bool JsonParseText(rapidjson::Document& document, const char* text, size_t length, CJsonParseError& error);
