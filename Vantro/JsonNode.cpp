/*
 * Edits, writes and parses JSON held in rapidjson values. The node methods change a value in place
 * through a pointer and the allocator that goes with it. JsonToString walks a value recursively
 * and appends its text to one string, giving up at the first number JSON cannot express.
 * JsonParseText cuts the text at its first zero byte, lets CJsonTextParser build the tree in the
 * document's allocator and then moves the root into the document, or turns the failure into a
 * code, an offset and a line. Parsed strings and containers lie in that allocator, so they last no
 * longer than it does.
 */
#include "Vantro/JsonNode.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <rapidjson/error/error.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/internal/itoa.h>

#include "Vantro/Log.h"

// The returned node points into the object's member storage. Adding another member may move that
// storage, so fetch the node again afterwards instead of keeping it.
CJsonNode CJsonNode::GetOrAddMember(const char* key) const
{
  VASSERT(m_pValue && m_pAllocator && key);
  if (!m_pValue || !m_pAllocator || !key)
    return CJsonNode();
  // Any other kind of value, a number or an array for instance, is replaced by an empty object and
  // its content is lost.
  if (!m_pValue->IsObject())
    m_pValue->SetObject();
  // Const iterators: comparing rapidjson 1.1's mutable ones is ambiguous in C++20.
  const rapidjson::Value& object = *m_pValue;
  // With duplicate names the first one is found.
  rapidjson::Value::ConstMemberIterator found = object.FindMember(key);
  if (found != object.MemberEnd())
    return CJsonNode(const_cast<rapidjson::Value*>(&found->value), m_pAllocator);
  // This constructor copies the key into the allocator, so the caller's buffer may go away after
  // the call.
  rapidjson::Value name(key, static_cast<rapidjson::SizeType>(strlen(key)), *m_pAllocator);
  m_pValue->AddMember(name, rapidjson::Value(), *m_pAllocator);
  // AddMember appends, so the last member is the new one; its value is null until the caller sets
  // it.
  return CJsonNode(&(m_pValue->MemberEnd() - 1)->value, m_pAllocator);
}

void CJsonNode::SetArraySize(int n) const
{
  VASSERT(m_pValue && m_pAllocator && n >= 0);
  if (!m_pValue || !m_pAllocator || n < 0)
    return;
  // Null alone turns into an array here. Unlike GetOrAddMember, this leaves a value of another
  // kind unchanged.
  if (m_pValue->IsNull())
    m_pValue->SetArray();
  VASSERT(m_pValue->IsArray());
  if (!m_pValue->IsArray())
    return;
  rapidjson::SizeType size = static_cast<rapidjson::SizeType>(n);
  // Shrinking drops elements from the end and keeps the front ones.
  while (m_pValue->Size() > size)
    m_pValue->PopBack();
  // Reserving first makes the storage grow at most once, though it may still move the elements.
  // Growing from 2 to 5 then appends three nulls.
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
  // The copy is complete before the array can grow, so the value may even be an element of this
  // same array. PushBack then moves the copy in without duplicating it again.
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
      // The explicit length keeps zero bytes inside the string.
      out.SetString(value.GetString(), value.GetStringLength(), allocator);
      break;
    case rapidjson::kArrayType:
      out.SetArray();
      // The size is known, so the elements get their storage once instead of growing into it.
      out.Reserve(value.Size(), allocator);
      for (const rapidjson::Value& element : value.GetArray())
      {
        rapidjson::Value copy;
        // Each nesting level of the value takes one level of recursion.
        JsonDeepCopy(copy, element, allocator);
        out.PushBack(copy, allocator);
      }
      break;
    case rapidjson::kObjectType:
      out.SetObject();
      for (const rapidjson::Value::Member& member : value.GetObject())
      {
        // Names are strings too and need their own copy for the same reason as string values.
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
// written here in exactly the pretty writer's form, and parsed below.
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
    // Stays 0 for a byte that needs no escape; otherwise it is the character to write after the
    // backslash.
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
  // Room enough for the longest result: a 64-bit integer takes at most 20 characters, and the
  // longest double stays below 32.
  char buffer[32];
  char* end;
  if (value.IsDouble())
  {
    // JSON has no form for NaN or infinity; the false travels up through AppendValue to
    // JsonToString.
    if (!std::isfinite(value.GetDouble()))
      return false;
    // A whole double keeps its fraction, so 1 is written as 1.0 and parses as a double again.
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
  // The conversions add no terminator; the length comes from the end pointer they return.
  out.append(buffer, static_cast<size_t>(end - buffer));
  return true;
}

// The level is that of the value itself, and the caller has already written the indent before it.
// After a false the string holds a partial text that must be thrown away.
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
      // Empty arrays stay on one line, as empty objects do below.
      if (value.Empty())
      {
        out += "[]";
        return true;
      }
      out += '[';
      bool first = true;
      for (const rapidjson::Value& element : value.GetArray())
      {
        // The separator goes before each element, so none is left after the last. At level 0 an
        // array of 1 and 2 becomes "[", two lines indented by 4 spaces with a comma after the 1,
        // and "]".
        out += first ? "\n" : ",\n";
        first = false;
        AppendIndent(out, level + 1);
        if (!AppendValue(out, element, level + 1))
          return false;
      }
      out += '\n';
      // The closing bracket lines up with the line that holds the opening one, one level less than
      // the elements.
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

} // namespace

std::string JsonToString(const rapidjson::Value& value)
{
  std::string text;
  if (!AppendValue(text, value, 0))
  {
    LogLine("JSON text not written: a number is NaN or infinite");
    // Empty text marks the failure without ambiguity, since every value that can be written gives
    // at least one character.
    return std::string();
  }
  return text;
}

// rapidjson 1.1 gives a value its members in one allocation of the exact size
// only through private setters that its document classes may call; through
// the public ones every object reserves 16 members. This document class, for
// a tag of our own, is such a caller and nothing else.
namespace
{
struct CJsonExactSizeTag
{
};
} // namespace

namespace rapidjson
{
template <>
class GenericDocument<UTF8<>, JsonAllocator, CJsonExactSizeTag>
{
public:
  // The target must hold nothing; the elements are moved bitwise.
  static void SetArray(Value& target, Value* elements, SizeType count, JsonAllocator& allocator)
  {
    // Ownership passes to the target with the bytes. The source slots must afterwards be forgotten
    // without running their destructors.
    target.SetArrayRaw(elements, count, allocator);
  }
  static void SetObject(Value& target, Value::Member* members, SizeType count, JsonAllocator& allocator)
  {
    target.SetObjectRaw(members, count, allocator);
  }
};
} // namespace rapidjson

namespace
{
using CJsonExactSize = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonAllocator, CJsonExactSizeTag>;

// Stops the parse when the nesting passes kJsonMaxDepth; never printed.
const int kErrorTooDeep = -1;

// Nesting depth of arrays and objects outside strings; stops counting once
// the limit is passed. Only a refused text is scanned, so that a text both
// too deep and malformed reports its depth.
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
      // The byte after a backslash is skipped, so an escaped quote does not end the string.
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
      // The array [{"a":"["}] has depth 2: the bracket within the string does not count.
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

inline bool IsDigit(char c)
{
  // Characters below '0' wrap to large unsigned values, so one comparison checks both ends: '/'
  // becomes 255.
  return static_cast<unsigned char>(c - '0') < 10;
}

inline bool IsSpace(char c)
{
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Length of the well-formed UTF-8 sequence that starts with the byte >= 0x80
// at p, 0 when it is ill-formed or cut by the end: no overlong forms, no
// surrogates, nothing above U+10FFFF.
size_t Utf8SequenceLength(const char* p, const char* end)
{
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  unsigned lead = s[0];
  // The allowed range of the second byte. Some lead bytes narrow it below; the later bytes use the
  // full range.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  size_t length;
  // The leads 0xC0 and 0xC1 are left out because they could encode nothing but overlong forms of
  // ASCII.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
  {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would encode less than U+0800, and after 0xED one above
    // 0x9F would be a surrogate.
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  }
  else if (lead >= 0xF0 && lead <= 0xF4)
  {
    length = 4;
    // After 0xF0 the codes start at U+10000 with 0x90, and after 0xF4 they end at U+10FFFF with
    // 0x8F.
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  }
  else
    return 0;
  // The length test comes first so that the second byte is not read beyond the end.
  if (static_cast<size_t>(end - p) < length || s[1] < low || s[1] > high)
    return 0;
  for (size_t i = 2; i < length; i++)
  {
    if ((s[i] & 0xC0) != 0x80)
      return 0;
  }
  return length;
}

void AppendUtf8(std::string& out, unsigned codepoint)
{
  // Each further byte carries 6 bits: U+20AC needs three bytes and becomes E2 82 AC.
  if (codepoint < 0x80)
    out += static_cast<char>(codepoint);
  else if (codepoint < 0x800)
  {
    out += static_cast<char>(0xC0 | (codepoint >> 6));
    out += static_cast<char>(0x80 | (codepoint & 0x3F));
  }
  else if (codepoint < 0x10000)
  {
    out += static_cast<char>(0xE0 | (codepoint >> 12));
    out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codepoint & 0x3F));
  }
  else
  {
    out += static_cast<char>(0xF0 | (codepoint >> 18));
    out += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codepoint & 0x3F));
  }
}

// The four hex digits at p (p + 4 <= end checked by the caller), or -1.
int ParseHex4(const char* p)
{
  int value = 0;
  for (int i = 0; i < 4; i++)
  {
    char c = p[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    // Four digits give at most 65535, so -1 cannot be mistaken for a value: "20AC" gives 8364.
    value = value * 16 + digit;
  }
  return value;
}

// The refusals of rapidjson's number grammar that are not overflow: its
// integer part read as a double stops at DBL_MAX / 10, and a positive
// exponent may not pass 308 plus the fraction digits it counted (so 0e309
// is refused). Retraced on the rare numbers that can meet either rule.
bool RefusedLikeRapidjson(const char* p, const char* end)
{
  // The range must be a number that ParseNumber has already scanned. That guarantees a digit after
  // the sign, which is read below without a test for the end.
  auto digit = [&]() { return p != end && IsDigit(*p); };
  bool minus = p != end && *p == '-';
  if (minus)
    p++;
  unsigned small = 0;
  uint64_t big = 0;
  bool use64 = false;
  bool useDouble = false;
  double d = 0;
  int significant = 0;
  if (*p == '0')
    p++;
  else
  {
    small = static_cast<unsigned>(*p++ - '0');
    // The largest value that can take one more digit in 32 bits, with the highest such digit. For
    // positive numbers 429496729 followed by 5 still fits, while a following 6 moves on to 64
    // bits.
    const unsigned limit = minus ? 214748364u : 429496729u;
    const char last = minus ? '8' : '5';
    while (digit())
    {
      if (small >= limit && (small != limit || *p > last))
      {
        big = small;
        use64 = true;
        break;
      }
      small = small * 10 + static_cast<unsigned>(*p++ - '0');
      significant++;
    }
    if (use64)
    {
      // The same test for 64 bits; a digit that does not fit turns the rest of the integer part
      // into a double.
      const uint64_t limit64 = minus ? 0x0CCCCCCCCCCCCCCCull : 0x1999999999999999ull;
      const char last64 = minus ? '8' : '5';
      while (digit())
      {
        if (big >= limit64 && (big != limit64 || *p > last64))
        {
          d = static_cast<double>(big);
          useDouble = true;
          break;
        }
        big = big * 10 + static_cast<unsigned>(*p++ - '0');
        significant++;
      }
    }
    if (useDouble)
    {
      while (digit())
      {
        // Reached when another digit follows: a 2 with 308 zeros has d at 2e307 before its last
        // digit and is refused, while a 1 with 308 zeros stands at 1e307 and passes.
        if (d >= 1.7976931348623157e307)
          return true;
        d = d * 10 + (*p++ - '0');
      }
    }
  }
  // Counts downwards, so each fraction digit raises the exponent limit by one: 0.001e310 has -3
  // here and a limit of 311, and passes.
  int fraction = 0;
  if (p != end && *p == '.')
  {
    p++;
    if (!useDouble)
    {
      if (!use64)
        big = small;
      // Fraction digits are gathered as an integer while it is below 2 to the 53rd, and the loop
      // after it continues in floating point.
      while (digit() && big <= 0x1FFFFFFFFFFFFFull)
      {
        big = big * 10 + static_cast<unsigned>(*p++ - '0');
        fraction--;
        if (big != 0)
          significant++;
      }
      d = static_cast<double>(big);
    }
    while (digit())
    {
      // From 17 significant digits on, further fraction digits are skipped and no longer raise the
      // exponent limit.
      if (significant < 17)
      {
        d = d * 10.0 + (*p++ - '0');
        fraction--;
        if (d > 0.0)
          significant++;
      }
      else
        p++;
    }
  }
  if (p == end || (*p != 'e' && *p != 'E'))
    return false;
  p++;
  // A negative exponent cannot break either rule.
  if (p != end && *p == '+')
    p++;
  else if (p != end && *p == '-')
    return false;
  int exponent = 0;
  while (digit())
  {
    exponent = exponent * 10 + (*p++ - '0');
    if (exponent > 308 - fraction)
      return true;
  }
  return false;
}

// Every power up to 1e22 is exactly representable as a double; 1e23 is not, so the table must not
// be extended.
const double kPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Strict JSON into rapidjson values in the document's allocator, one pass:
// values wait on a stack of their own until their array or object closes and
// gets them in one allocation of the exact size. Refusals carry rapidjson's
// error codes and offsets.
class CJsonTextParser
{
public:
  // Keeps pointers to the text and a reference to the allocator, so both must outlive the parser.
  // The text needs no terminator, because reads are checked against m_pEnd.
  CJsonTextParser(const char* text, size_t length, JsonAllocator& allocator)
    : m_pBegin(text), m_pEnd(text + length), m_Allocator(allocator)
  {
  }
  // Releases the slots without destroying the values in them; the strings and elements they refer
  // to lie in the document's allocator.
  ~CJsonTextParser() { std::free(m_pStack); }
  CJsonTextParser(const CJsonTextParser&) = delete;
  CJsonTextParser& operator=(const CJsonTextParser&) = delete;

  // False with m_iError and m_iOffset set; the value is then left on nothing.
  bool Parse(rapidjson::Value& out)
  {
    const char* p = SkipSpace(m_pBegin);
    if (p == m_pEnd)
    {
      Fail(rapidjson::kParseErrorDocumentEmpty, p);
      return false;
    }
    // The root has depth 0; arrays and objects add one when they are entered.
    p = ParseValue(p, 0);
    if (!p)
      return false;
    p = SkipSpace(p);
    if (p != m_pEnd)
    {
      Fail(rapidjson::kParseErrorDocumentRootNotSingular, p);
      return false;
    }
    // Each finished array or object has collapsed into one slot, so the root is the single value
    // left on the stack.
    out = std::move(m_pStack[0]);
    return true;
  }

  int m_iError = 0;
  size_t m_iOffset = 0;

private:
  // Returns null so that a parse method can record the error and give up in one statement; callers
  // pass the null on unchanged.
  const char* Fail(int error, const char* at)
  {
    m_iError = error;
    m_iOffset = static_cast<size_t>(at - m_pBegin);
    return nullptr;
  }

  // The slot returned is raw memory that the caller must fill by placement new at once. The
  // pointer holds until the next Push, which may move the whole stack.
  rapidjson::Value* Push()
  {
    if (m_iSize == m_iCapacity)
      Grow();
    return m_pStack + m_iSize++;
  }

  void Grow()
  {
    // Values hold no pointers into themselves, so moving them bitwise (as
    // rapidjson's own stack does) is sound.
    size_t capacity = m_iCapacity ? m_iCapacity * 2 : 256;
    // With no stack yet this is a plain allocation. The capacities run 256, 512, 1024 and so on.
    void* grown = std::realloc(static_cast<void*>(m_pStack), capacity * sizeof(rapidjson::Value));
    if (!grown)
    {
      LogLine("JSON parse: out of memory");
      std::abort();
    }
    m_pStack = static_cast<rapidjson::Value*>(grown);
    m_iCapacity = capacity;
  }

  const char* SkipSpace(const char* p) const
  {
    // Most values follow a single blank or none; indentation comes in runs.
    if (p != m_pEnd && !IsSpace(*p))
      return p;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i ret = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    // A full load reads 16 bytes, so it is allowed while that many remain; the plain loop below
    // takes the rest.
    while (m_pEnd - p >= 16)
    {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, blank), _mm_cmpeq_epi8(chunk, newline)),
                                   _mm_or_si128(_mm_cmpeq_epi8(chunk, ret), _mm_cmpeq_epi8(chunk, tab)));
      // One bit per byte, set where the byte is not a blank. After three spaces and a letter the
      // lowest set bit is 3, which is the distance to skip.
      unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
      if (other)
        return p + std::countr_zero(other);
      p += 16;
    }
#endif
    while (p != m_pEnd && IsSpace(*p))
      p++;
    return p;
  }

  // The first byte at or after p that is a quote, a backslash, a control
  // character or not ASCII; m_pEnd when none.
  const char* ScanString(const char* p) const
  {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Signed: both the control characters and the bytes >= 0x80 are below.
    const __m128i control = _mm_set1_epi8(0x20);
    while (m_pEnd - p >= 16)
    {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                     _mm_cmplt_epi8(chunk, control));
      // Here the set bits are the hits themselves, so there is no inversion as in SkipSpace.
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask)
        return p + std::countr_zero(mask);
      p += 16;
    }
#endif
    while (p != m_pEnd)
    {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
        return p;
      p++;
    }
    return p;
  }

  // The contract of the parse methods: on success exactly one value has been pushed and the result
  // points just past its text. On failure the result is null, the error is set and the stack may
  // hold leftovers.
  const char* ParseValue(const char* p, int depth)
  {
    // Reached when the text ends where a value is due, as in "[1,".
    if (p == m_pEnd)
      return Fail(rapidjson::kParseErrorValueInvalid, p);
    switch (*p)
    {
      case '"': return ParseString(p);
      case '{': return ParseObject(p, depth + 1);
      case '[': return ParseArray(p, depth + 1);
      case 'n': return ParseLiteral(p, "null", rapidjson::kNullType);
      case 't': return ParseLiteral(p, "true", rapidjson::kTrueType);
      case 'f': return ParseLiteral(p, "false", rapidjson::kFalseType);
      // Everything else goes to the number parser, whose first digit test refuses what is not a
      // number, such as the bracket in "[1,]".
      default: return ParseNumber(p);
    }
  }

  const char* ParseLiteral(const char* p, const char* word, rapidjson::Type type)
  {
    // The first letter was matched by the switch. A mismatch is reported at the byte that differs:
    // "nulx" fails at offset 3.
    const char* at = p + 1;
    for (const char* w = word + 1; *w; w++, at++)
    {
      if (at == m_pEnd || *at != *w)
        return Fail(rapidjson::kParseErrorValueInvalid, at);
    }
    new (Push()) rapidjson::Value(type);
    return at;
  }

  const char* ParseString(const char* p)
  {
    // A string without escapes is copied once, straight from the text to the allocator; the
    // scratch text is not involved.
    const char* start = ++p;
    for (;;)
    {
      p = ScanString(p);
      if (p == m_pEnd)
        return Fail(rapidjson::kParseErrorStringMissQuotationMark, p);
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"')
      {
        new (Push()) rapidjson::Value(start, static_cast<rapidjson::SizeType>(p - start), m_Allocator);
        return p + 1;
      }
      // The part before the backslash is already checked, so the slower path takes it over as it
      // is.
      if (c == '\\')
        return ParseEscapedString(start, p);
      if (c < 0x20)
        return Fail(rapidjson::kParseErrorStringEscapeInvalid, p);
      size_t length = Utf8SequenceLength(p, m_pEnd);
      if (!length)
        return Fail(rapidjson::kParseErrorStringInvalidEncoding, p);
      p += length;
    }
  }

  // The rest of a string from its first backslash at p, decoded into the
  // scratch text.
  const char* ParseEscapedString(const char* start, const char* p)
  {
    // One shared buffer is enough because this method does not recurse, and it keeps its capacity
    // from string to string.
    std::string& out = m_sScratch;
    out.assign(start, p);
    // An escaped low surrogate without its high one has no UTF-8 form.
    bool loneLowSurrogate = false;
    for (;;)
    {
      const char* run = p;
      p = ScanString(p);
      out.append(run, p);
      if (p == m_pEnd)
        return Fail(rapidjson::kParseErrorStringMissQuotationMark, p);
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"')
      {
        // Reported when the string closes, so another error later in the same string takes
        // precedence.
        if (loneLowSurrogate)
          return Fail(rapidjson::kParseErrorStringUnicodeSurrogateInvalid, p + 1);
        new (Push()) rapidjson::Value(out.data(), static_cast<rapidjson::SizeType>(out.size()), m_Allocator);
        return p + 1;
      }
      if (c == '\\')
      {
        // Remembers the backslash, because errors in an escape are reported there.
        const char* escape = p++;
        // A text that ends after the backslash gives 0 here and lands in the default refusal.
        char e = p != m_pEnd ? *p : '\0';
        char decoded = 0;
        switch (e)
        {
          case '"': decoded = '"'; break;
          case '\\': decoded = '\\'; break;
          case '/': decoded = '/'; break;
          case 'b': decoded = '\b'; break;
          case 'f': decoded = '\f'; break;
          case 'n': decoded = '\n'; break;
          case 'r': decoded = '\r'; break;
          case 't': decoded = '\t'; break;
          case 'u': break;
          default: return Fail(rapidjson::kParseErrorStringEscapeInvalid, escape);
        }
        p++;
        // Zero is left for the 'u' escape alone, which continues below.
        if (decoded)
        {
          out += decoded;
          continue;
        }
        int codepoint = m_pEnd - p >= 4 ? ParseHex4(p) : -1;
        if (codepoint < 0)
          return Fail(rapidjson::kParseErrorStringUnicodeEscapeInvalidHex, escape);
        p += 4;
        // A high surrogate must be followed directly by an escaped low one.
        if (codepoint >= 0xD800 && codepoint <= 0xDBFF)
        {
          if (m_pEnd - p < 2 || p[0] != '\\' || p[1] != 'u')
            return Fail(rapidjson::kParseErrorStringUnicodeSurrogateInvalid, escape);
          p += 2;
          int second = m_pEnd - p >= 4 ? ParseHex4(p) : -1;
          if (second < 0)
            return Fail(rapidjson::kParseErrorStringUnicodeEscapeInvalidHex, escape);
          p += 4;
          if (second < 0xDC00 || second > 0xDFFF)
            return Fail(rapidjson::kParseErrorStringUnicodeSurrogateInvalid, escape);
          // Each half supplies 10 bits: D83D and DE00 give 0xF400 and 0x200, and with 0x10000
          // added U+1F600.
          codepoint = (((codepoint - 0xD800) << 10) | (second - 0xDC00)) + 0x10000;
        }
        else if (codepoint >= 0xDC00 && codepoint <= 0xDFFF)
          loneLowSurrogate = true;
        // A lone low surrogate is also written, but that string is discarded at its closing quote.
        AppendUtf8(out, static_cast<unsigned>(codepoint));
        continue;
      }
      if (c < 0x20)
        return Fail(rapidjson::kParseErrorStringEscapeInvalid, p);
      size_t length = Utf8SequenceLength(p, m_pEnd);
      if (!length)
        return Fail(rapidjson::kParseErrorStringInvalidEncoding, p);
      out.append(p, length);
      p += length;
    }
  }

  // Integers in the smallest of rapidjson's kinds that holds them (unsigned
  // first), everything else as the correctly rounded double.
  const char* ParseNumber(const char* p)
  {
    const char* start = p;
    bool minus = *p == '-';
    if (minus)
      p++;
    // Catches a single minus as well as any character that starts no value.
    if (p == m_pEnd || !IsDigit(*p))
      return Fail(rapidjson::kParseErrorValueInvalid, p);

    // Up to 19 significant digits are exact in 64 bits.
    uint64_t mantissa = 0;
    int significant = 0;
    // Throughout the scan the number is mantissa times ten to this power, apart from dropped
    // digits that inexact records.
    int exponent10 = 0;
    bool inexact = false;
    const char* integerStart = p;
    // A leading zero ends the integer part: for "01" the value is 0, and the caller then trips
    // over the 1.
    if (*p == '0')
      p++;
    else
    {
      for (; p != m_pEnd && IsDigit(*p); p++)
      {
        if (significant < 19)
        {
          mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
          significant++;
        }
        else
        {
          // A digit that no longer fits raises the exponent instead. Dropping zeros loses nothing,
          // so they leave inexact unset.
          exponent10++;
          inexact |= *p != '0';
        }
      }
    }
    size_t integerDigits = static_cast<size_t>(p - integerStart);
    bool isInteger = true;
    if (p != m_pEnd && *p == '.')
    {
      isInteger = false;
      p++;
      if (p == m_pEnd || !IsDigit(*p))
        return Fail(rapidjson::kParseErrorNumberMissFraction, p);
      for (; p != m_pEnd && IsDigit(*p); p++)
      {
        if (significant < 19)
        {
          mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
          exponent10--;
          // Leading zeros do not use up the 19 digits: 0.001 gives mantissa 1, exponent -3 and one
          // significant digit.
          if (mantissa)
            significant++;
        }
        else
          inexact |= *p != '0';
      }
    }
    // The integer rule needs at least 309 digits to refuse anything, so 300 selects every
    // candidate while ordinary numbers skip the second pass.
    bool checkRapidjsonLimits = integerDigits >= 300;
    if (p != m_pEnd && (*p == 'e' || *p == 'E'))
    {
      isInteger = false;
      p++;
      bool exponentMinus = false;
      if (p != m_pEnd && (*p == '+' || *p == '-'))
        exponentMinus = *p++ == '-';
      if (p == m_pEnd || !IsDigit(*p))
        return Fail(rapidjson::kParseErrorNumberMissExponent, p);
      int exponent = 0;
      for (; p != m_pEnd && IsDigit(*p); p++)
      {
        // Saturates far beyond any double's reach.
        if (exponent < 100000000)
          exponent = exponent * 10 + (*p - '0');
      }
      if (!exponentMinus && exponent > 308)
        checkRapidjsonLimits = true;
      // Combines the written exponent with the one from the digits: 12.5e3 has mantissa 125 and -1
      // + 3 = 2.
      exponent10 += exponentMinus ? -exponent : exponent;
    }
    if (checkRapidjsonLimits && RefusedLikeRapidjson(start, p))
      return Fail(rapidjson::kParseErrorNumberTooBig, start);

    if (isInteger && integerDigits <= 20)
    {
      // With 20 digits the mantissa holds the first 19 and p[-1] is the last. The first comparison
      // keeps the multiplication from wrapping, the second tests the sum: 18446744073709551615
      // just fits, and one more falls through to a double.
      if (integerDigits < 20 || (mantissa <= UINT64_MAX / 10 && mantissa * 10 <= UINT64_MAX - static_cast<unsigned>(p[-1] - '0')))
      {
        if (integerDigits == 20)
          mantissa = mantissa * 10 + static_cast<unsigned>(p[-1] - '0');
        if (!minus)
        {
          if (mantissa <= UINT32_MAX)
            new (Push()) rapidjson::Value(static_cast<unsigned>(mantissa));
          else
            new (Push()) rapidjson::Value(static_cast<uint64_t>(mantissa));
          return p;
        }
        // Negating in 64 bits lets -2147483648 through. A plain -0 arrives here too and becomes
        // the integer 0, whereas -0.0 stays a double with its sign.
        if (mantissa <= 0x80000000ull)
        {
          new (Push()) rapidjson::Value(static_cast<int>(-static_cast<int64_t>(mantissa)));
          return p;
        }
        if (mantissa <= 0x8000000000000000ull)
        {
          // Subtracting as unsigned wraps to the right bit pattern even for 2 to the 63rd, whose
          // positive form a signed type cannot hold. Still lower integers become doubles.
          new (Push()) rapidjson::Value(static_cast<int64_t>(0 - mantissa));
          return p;
        }
      }
    }

    double value;
    // 1.25 is computed here as 125 / 100.
    if (!inexact && mantissa <= (1ull << 53) && exponent10 >= -22 && exponent10 <= 22)
    {
      // Both operands are exact, so the one rounding is the correct one.
      value = static_cast<double>(mantissa);
      value = exponent10 < 0 ? value / kPowersOf10[-exponent10] : value * kPowersOf10[exponent10];
      if (minus)
        value = -value;
    }
    else if (mantissa == 0)
      value = minus ? -0.0 : 0.0;
    else
    {
      // Converts from the original text, so digits beyond the 19 in the mantissa still influence
      // the rounding.
      std::from_chars_result result = std::from_chars(start, p, value);
      // For 9e308 the leading digit stands at power 308 and the number is refused; for 1e-400 it
      // stands at -400 and the result is zero.
      if (result.ec == std::errc::result_out_of_range)
      {
        // Too small rounds to zero; too large is refused. The leading
        // digit's power of ten tells which.
        if (exponent10 + significant - 1 >= 0)
          return Fail(rapidjson::kParseErrorNumberTooBig, start);
        value = minus ? -0.0 : 0.0;
      }
    }
    new (Push()) rapidjson::Value(value);
    return p;
  }

  const char* ParseArray(const char* p, int depth)
  {
    // The depth includes this array, so exactly kJsonMaxDepth levels are accepted.
    if (depth > kJsonMaxDepth)
      return Fail(kErrorTooDeep, p);
    p = SkipSpace(p + 1);
    // An index and not a pointer, because parsing the elements may move the stack.
    size_t first = m_iSize;
    if (p != m_pEnd && *p == ']')
    {
      new (Push()) rapidjson::Value(rapidjson::kArrayType);
      return p + 1;
    }
    for (;;)
    {
      p = ParseValue(p, depth);
      if (!p)
        return nullptr;
      p = SkipSpace(p);
      if (p != m_pEnd && *p == ',')
      {
        p = SkipSpace(p + 1);
        continue;
      }
      if (p != m_pEnd && *p == ']')
        break;
      return Fail(rapidjson::kParseErrorArrayMissCommaOrSquareBracket, p);
    }
    rapidjson::Value array;
    // The slots from first upwards are this array's elements, nested ones already collapsed. For
    // [1,[2,3]] the stack goes from 1, 2, 3 to 1, [2,3] and then to the single outer array.
    CJsonExactSize::SetArray(array, m_pStack + first, static_cast<rapidjson::SizeType>(m_iSize - first), m_Allocator);
    // Drops the slots without destructors, since the array now owns their content. This has to
    // precede Push, which puts the array in the slot of its first element.
    m_iSize = first;
    new (Push()) rapidjson::Value(std::move(array));
    return p + 1;
  }

  const char* ParseObject(const char* p, int depth)
  {
    if (depth > kJsonMaxDepth)
      return Fail(kErrorTooDeep, p);
    p = SkipSpace(p + 1);
    size_t first = m_iSize;
    if (p != m_pEnd && *p == '}')
    {
      new (Push()) rapidjson::Value(rapidjson::kObjectType);
      return p + 1;
    }
    for (;;)
    {
      // Also refuses a comma before the closing brace, as the next name is then missing.
      if (p == m_pEnd || *p != '"')
        return Fail(rapidjson::kParseErrorObjectMissName, p);
      // Pushes the name as an ordinary value directly below the member's value. Names are not
      // compared, so duplicates are all kept in their order.
      p = ParseString(p);
      if (!p)
        return nullptr;
      p = SkipSpace(p);
      if (p == m_pEnd || *p != ':')
        return Fail(rapidjson::kParseErrorObjectMissColon, p);
      p = SkipSpace(p + 1);
      p = ParseValue(p, depth);
      if (!p)
        return nullptr;
      p = SkipSpace(p);
      if (p != m_pEnd && *p == ',')
      {
        p = SkipSpace(p + 1);
        continue;
      }
      if (p != m_pEnd && *p == '}')
        break;
      return Fail(rapidjson::kParseErrorObjectMissCommaOrCurlyBracket, p);
    }
    // A member is a key value and its value, as they lie on the stack.
    rapidjson::Value object;
    // rapidjson's Member is a name followed by a value, both of the slot type, so pairs of slots
    // can be read as members: {"a":1,"b":2} has four slots and two members.
    CJsonExactSize::SetObject(object, reinterpret_cast<rapidjson::Value::Member*>(m_pStack + first),
                              static_cast<rapidjson::SizeType>((m_iSize - first) / 2), m_Allocator);
    m_iSize = first;
    new (Push()) rapidjson::Value(std::move(object));
    return p + 1;
  }

  const char* m_pBegin;
  const char* m_pEnd;
  JsonAllocator& m_Allocator;
  // Owned by the parser. Slots from m_iSize up are raw memory or leftovers of moved values and
  // must not be read or destroyed.
  rapidjson::Value* m_pStack = nullptr;
  size_t m_iSize = 0;
  size_t m_iCapacity = 0;
  std::string m_sScratch;
};
} // namespace

// The variant for callers that need no details: it writes the reason for a failure to the log.
bool JsonParseText(rapidjson::Document& document, const char* text, size_t length)
{
  CJsonParseError error;
  if (JsonParseText(document, text, length, error))
    return true;
  if (error.m_bTooDeep)
    LogPrintF("JSON parse error: nested deeper than %i levels", true, kJsonMaxDepth);
  else
    LogPrintF("JSON parse error %i at offset %u", true, error.m_iCode, static_cast<unsigned>(error.m_iOffset));
  return false;
}

bool JsonParseText(rapidjson::Document& document, const char* text, size_t length, CJsonParseError& error)
{
  error = CJsonParseError();
  // A null text counts as empty and fails with the error for an empty document.
  if (!text)
    length = 0;
  // The text ends at a zero byte, as a file read with a terminator does.
  const void* zero = length ? memchr(text, 0, length) : nullptr;
  if (zero)
    length = static_cast<size_t>(static_cast<const char*>(zero) - text);

  // The old content goes first, so after a failure the document is null and not half filled.
  document.SetNull();
  CJsonTextParser parser(text ? text : "", length, document.GetAllocator());
  rapidjson::Value root;
  if (parser.Parse(root))
  {
    // Assigning through the base class moves the value alone; the document keeps its allocator, in
    // which the whole tree lies.
    static_cast<rapidjson::Value&>(document) = std::move(root);
    return true;
  }
  // The scan covers the whole text, so deep nesting after the first error is also reported as too
  // deep.
  error.m_bTooDeep = parser.m_iError == kErrorTooDeep || NestingDepth(text, length) > kJsonMaxDepth;
  // The internal depth code does not leave this function; callers see the flag and code 0.
  error.m_iCode = error.m_bTooDeep ? 0 : parser.m_iError;
  error.m_iOffset = std::min(static_cast<size_t>(parser.m_iOffset), length);
  error.m_iLine = 1 + static_cast<int>(std::count(text, text + error.m_iOffset, '\n'));
  return false;
}
