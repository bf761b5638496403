#include "Vantro/JsonNode.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <rapidjson/error/error.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/internal/itoa.h>
#include <rapidjson/reader.h>

#include "Vantro/Log.h"

CJsonNode CJsonNode::GetOrAddMember(const char* key) const
{
  VASSERT(m_pValue && m_pAllocator && key);
  if (!m_pValue || !m_pAllocator || !key)
    return CJsonNode();
  if (!m_pValue->IsObject())
    m_pValue->SetObject();
  // Const iterators: comparing rapidjson 1.1's mutable ones is ambiguous in C++20.
  const rapidjson::Value& object = *m_pValue;
  rapidjson::Value::ConstMemberIterator found = object.FindMember(key);
  if (found != object.MemberEnd())
    return CJsonNode(const_cast<rapidjson::Value*>(&found->value), m_pAllocator);
  rapidjson::Value name(key, static_cast<rapidjson::SizeType>(strlen(key)), *m_pAllocator);
  m_pValue->AddMember(name, rapidjson::Value(), *m_pAllocator);
  return CJsonNode(&(m_pValue->MemberEnd() - 1)->value, m_pAllocator);
}

void CJsonNode::SetArraySize(int n) const
{
  VASSERT(m_pValue && m_pAllocator && n >= 0);
  if (!m_pValue || !m_pAllocator || n < 0)
    return;
  if (m_pValue->IsNull())
    m_pValue->SetArray();
  VASSERT(m_pValue->IsArray());
  if (!m_pValue->IsArray())
    return;
  rapidjson::SizeType size = static_cast<rapidjson::SizeType>(n);
  while (m_pValue->Size() > size)
    m_pValue->PopBack();
  m_pValue->Reserve(size, *m_pAllocator);
  while (m_pValue->Size() < size)
    m_pValue->PushBack(rapidjson::Value(), *m_pAllocator);
}

void CJsonNode::PushBack(const rapidjson::Value& value) const
{
  VASSERT(m_pValue && m_pAllocator);
  if (!m_pValue || !m_pAllocator)
    return;
  if (m_pValue->IsNull())
    m_pValue->SetArray();
  VASSERT(m_pValue->IsArray());
  if (!m_pValue->IsArray())
    return;
  rapidjson::Value copy;
  JsonDeepCopy(copy, value, *m_pAllocator);
  m_pValue->PushBack(copy, *m_pAllocator);
}

void JsonDeepCopy(rapidjson::Value& out, const rapidjson::Value& value, JsonAllocator& allocator)
{
  // rapidjson's own copy shares strings that it holds by reference (in-place
  // parses), which would dangle once the source document is gone.
  switch (value.GetType())
  {
    case rapidjson::kStringType:
      out.SetString(value.GetString(), value.GetStringLength(), allocator);
      break;
    case rapidjson::kArrayType:
      out.SetArray();
      out.Reserve(value.Size(), allocator);
      for (const rapidjson::Value& element : value.GetArray())
      {
        rapidjson::Value copy;
        JsonDeepCopy(copy, element, allocator);
        out.PushBack(copy, allocator);
      }
      break;
    case rapidjson::kObjectType:
      out.SetObject();
      for (const rapidjson::Value::Member& member : value.GetObject())
      {
        rapidjson::Value name(member.name.GetString(), member.name.GetStringLength(), allocator);
        rapidjson::Value copy;
        JsonDeepCopy(copy, member.value, allocator);
        out.AddMember(name, copy, allocator);
      }
      break;
    default:
      // Null, booleans and numbers hold no pointers.
      out.CopyFrom(value, allocator);
      break;
  }
}

// rapidjson 1.1's internal stack does pointer arithmetic on a null pointer on
// its first push (undefined behaviour that the sanitizer build stops on), and
// both its document parser and its writers push onto one. So the text is
// written here in exactly the pretty writer's form, and parsed with its
// reader in the mode that leaves that stack alone, into a tree built below.
namespace
{
const int kIndent = 4;

void AppendIndent(std::string& out, int level)
{
  out.append(static_cast<size_t>(level * kIndent), ' ');
}

// The writer's escapes: the two-character ones, \u00XX for the other control
// characters, every other byte as it is.
void AppendString(std::string& out, const char* text, size_t length)
{
  static const char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (size_t i = 0; i < length; i++)
  {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char escape = 0;
    switch (c)
    {
      case '"': escape = '"'; break;
      case '\\': escape = '\\'; break;
      case '\b': escape = 'b'; break;
      case '\f': escape = 'f'; break;
      case '\n': escape = 'n'; break;
      case '\r': escape = 'r'; break;
      case '\t': escape = 't'; break;
      default:
        if (c < 0x20)
          escape = 'u';
        break;
    }
    if (!escape)
    {
      out += static_cast<char>(c);
      continue;
    }
    out += '\\';
    out += escape;
    if (escape == 'u')
    {
      out += "00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
}

bool AppendNumber(std::string& out, const rapidjson::Value& value)
{
  char buffer[32];
  char* end;
  if (value.IsDouble())
  {
    if (!std::isfinite(value.GetDouble()))
      return false;
    end = rapidjson::internal::dtoa(value.GetDouble(), buffer);
  }
  else if (value.IsInt())
    end = rapidjson::internal::i32toa(value.GetInt(), buffer);
  else if (value.IsUint())
    end = rapidjson::internal::u32toa(value.GetUint(), buffer);
  else if (value.IsInt64())
    end = rapidjson::internal::i64toa(value.GetInt64(), buffer);
  else
    end = rapidjson::internal::u64toa(value.GetUint64(), buffer);
  out.append(buffer, static_cast<size_t>(end - buffer));
  return true;
}

bool AppendValue(std::string& out, const rapidjson::Value& value, int level)
{
  switch (value.GetType())
  {
    case rapidjson::kNullType:
      out += "null";
      return true;
    case rapidjson::kFalseType:
      out += "false";
      return true;
    case rapidjson::kTrueType:
      out += "true";
      return true;
    case rapidjson::kNumberType:
      return AppendNumber(out, value);
    case rapidjson::kStringType:
      AppendString(out, value.GetString(), value.GetStringLength());
      return true;
    case rapidjson::kArrayType:
    {
      if (value.Empty())
      {
        out += "[]";
        return true;
      }
      out += '[';
      bool first = true;
      for (const rapidjson::Value& element : value.GetArray())
      {
        out += first ? "\n" : ",\n";
        first = false;
        AppendIndent(out, level + 1);
        if (!AppendValue(out, element, level + 1))
          return false;
      }
      out += '\n';
      AppendIndent(out, level);
      out += ']';
      return true;
    }
    case rapidjson::kObjectType:
    {
      if (value.ObjectEmpty())
      {
        out += "{}";
        return true;
      }
      out += '{';
      bool first = true;
      for (const rapidjson::Value::Member& member : value.GetObject())
      {
        out += first ? "\n" : ",\n";
        first = false;
        AppendIndent(out, level + 1);
        AppendString(out, member.name.GetString(), member.name.GetStringLength());
        out += ": ";
        if (!AppendValue(out, member.value, level + 1))
          return false;
      }
      out += '\n';
      AppendIndent(out, level);
      out += '}';
      return true;
    }
  }
  return false;
}

// Builds the value tree from the reader's events on a stack of its own.
// Numbers arrive as their text and are stored as the document parser stores
// them: the smallest integer kind that holds them, else the correctly
// rounded double.
class CJsonTreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CJsonTreeBuilder>
{
public:
  explicit CJsonTreeBuilder(JsonAllocator& allocator) : m_Allocator(allocator) {}

  bool Default() { return false; }
  bool Null()
  {
    m_lStack.emplace_back();
    return true;
  }
  bool Bool(bool value)
  {
    m_lStack.emplace_back(value);
    return true;
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/)
  {
    rapidjson::Value number;
    if (!ParseNumber(number, std::string(text, length)))
    {
      m_iError = rapidjson::kParseErrorNumberTooBig;
      return false;
    }
    m_lStack.push_back(std::move(number));
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool /*copy*/)
  {
    // The reader turns an escaped lone low surrogate (\udc00) into the bytes
    // ED B0 80, which are not UTF-8; the input bytes themselves were checked.
    for (rapidjson::SizeType i = 0; i + 1 < length; i++)
    {
      if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0)
      {
        m_iError = rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
        return false;
      }
    }
    m_lStack.emplace_back(text, length, m_Allocator);
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }
  bool StartObject() { return true; }
  bool EndObject(rapidjson::SizeType memberCount)
  {
    size_t first = m_lStack.size() - 2 * static_cast<size_t>(memberCount);
    rapidjson::Value object(rapidjson::kObjectType);
    for (size_t i = first; i < m_lStack.size(); i += 2)
      object.AddMember(m_lStack[i], m_lStack[i + 1], m_Allocator);
    m_lStack.erase(m_lStack.begin() + static_cast<std::ptrdiff_t>(first), m_lStack.end());
    m_lStack.push_back(std::move(object));
    return true;
  }
  bool StartArray() { return true; }
  bool EndArray(rapidjson::SizeType elementCount)
  {
    size_t first = m_lStack.size() - static_cast<size_t>(elementCount);
    rapidjson::Value array(rapidjson::kArrayType);
    array.Reserve(elementCount, m_Allocator);
    for (size_t i = first; i < m_lStack.size(); i++)
      array.PushBack(m_lStack[i], m_Allocator);
    m_lStack.erase(m_lStack.begin() + static_cast<std::ptrdiff_t>(first), m_lStack.end());
    m_lStack.push_back(std::move(array));
    return true;
  }

  std::vector<rapidjson::Value> m_lStack;
  // What stopped the reader from here, 0 when it stopped by itself.
  int m_iError = 0;

private:
  // The text is a valid JSON number: the reader checked its grammar.
  static bool ParseNumber(rapidjson::Value& out, const std::string& text)
  {
    if (text.find_first_of(".eE") == std::string::npos)
    {
      bool minus = text[0] == '-';
      uint64_t magnitude = 0;
      bool overflow = false;
      for (size_t i = minus ? 1 : 0; i < text.size(); i++)
      {
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
        {
          overflow = true;
          break;
        }
        magnitude = magnitude * 10 + digit;
      }
      if (!overflow && !minus)
      {
        if (magnitude <= UINT32_MAX)
          out.SetUint(static_cast<uint32_t>(magnitude));
        else
          out.SetUint64(magnitude);
        return true;
      }
      if (!overflow && magnitude <= 0x80000000ull)
      {
        out.SetInt(static_cast<int32_t>(-static_cast<int64_t>(magnitude)));
        return true;
      }
      if (!overflow && magnitude <= 0x8000000000000000ull)
      {
        out.SetInt64(static_cast<int64_t>(0 - magnitude));
        return true;
      }
    }
    double value = strtod(text.c_str(), nullptr);
    if (std::isinf(value))
      return false;
    out.SetDouble(value);
    return true;
  }

  JsonAllocator& m_Allocator;
};
} // namespace

std::string JsonToString(const rapidjson::Value& value)
{
  std::string text;
  if (!AppendValue(text, value, 0))
  {
    LogLine("JSON text not written: a number is NaN or infinite");
    return std::string();
  }
  return text;
}

namespace
{
// Nesting depth of arrays and objects outside strings; stops counting once
// the limit is passed.
int NestingDepth(const char* text, size_t length)
{
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < length; i++)
  {
    char c = text[i];
    if (inString)
    {
      if (c == '\\')
        i++;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '[' || c == '{')
    {
      if (++depth > deepest)
        deepest = depth;
      if (deepest > kJsonMaxDepth)
        break;
    }
    else if (c == ']' || c == '}')
      depth--;
  }
  return deepest;
}
} // namespace

bool JsonParseText(rapidjson::Document& document, const char* text, size_t length)
{
  if (!text)
    length = 0;
  // The text ends at a zero byte, as it does for the in-place parse.
  const void* zero = length ? memchr(text, 0, length) : nullptr;
  if (zero)
    length = static_cast<size_t>(static_cast<const char*>(zero) - text);

  document.SetNull();
  // The reader recurses once per level.
  if (NestingDepth(text, length) > kJsonMaxDepth)
  {
    LogPrintF("JSON parse error: nested deeper than %i levels", true, kJsonMaxDepth);
    return false;
  }

  // In place on a terminated copy: the reader then needs no stack of its own.
  // Its UTF-8 check reads the whole sequence a lead byte announces, also past
  // the terminator, so four zero bytes follow the text.
  std::vector<char> buffer(length + 4, 0);
  if (length)
    memcpy(buffer.data(), text, length);
  rapidjson::InsituStringStream stream(buffer.data());
  rapidjson::Reader reader;
  CJsonTreeBuilder builder(document.GetAllocator());
  const unsigned kFlags =
    rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  if (result.IsError() || builder.m_lStack.size() != 1)
  {
    int code = builder.m_iError ? builder.m_iError : static_cast<int>(result.Code());
    LogPrintF("JSON parse error %i at offset %u", true, code, static_cast<unsigned>(result.Offset()));
    return false;
  }
  static_cast<rapidjson::Value&>(document) = std::move(builder.m_lStack.back());
  return true;
}
