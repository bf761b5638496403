/*
 * Passes an object's members, one call per member, through a serializer whose mode decides what
 * the call does: read or write JSON or the binary cache, copy, set defaults, resolve names into
 * resources, list property rows or compare two objects. Only the property-list mode returns a row,
 * which wrappers then refine with a kind, flags or a name table; in other modes they get null.
 * Copy and compare find the other object's member by its offset in the target. Compare walks the
 * listed rows with a cursor, so an object must make the same calls in the same order in both
 * modes.
 */
#include "Kestrune_Serializer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <rapidjson/document.h>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/StrView.h"
#include "Vantro/Utils.h"

// The position of a name is the number a member holds: "ease in out" is 8, for instance.
// Reordering the names would change the meaning of stored numbers. The null at the end stops the
// loops that search or count the table.
const char* const kCurveNames[14] = {"none",          "linear 2",      "ease in",    "ease in + 50", "ease in + 80",
                                     "ease out",      "ease out + 50", "ease out + 80", "ease in out", "linear 3",
                                     "plateau",       "plateau 50",    "plateau 80", nullptr};

// The vector is built on the first call, so it does not depend on the order in which globals are
// constructed. Resolved loot references point at its elements, so growing or clearing it later
// would leave them dangling.
std::vector<CLootTable>& GetLootTables()
{
  static std::vector<CLootTable> tables;
  return tables;
}

// The match is exact and the first one wins. A null or unknown name gives null; otherwise the
// result points into the vector.
const CLootTable* FindLootType(const char* name)
{
  if (!name)
    return nullptr;
  for (const CLootTable& entry : GetLootTables())
  {
    if (entry.m_sName == name)
      return &entry;
  }
  return nullptr;
}

namespace
{
constexpr uint32_t kRowFlagHold = 1u << 15;
constexpr int32_t kRowFlagKeyPrefix = 0x80;

// The source object's member at the member's offset in the target.
template <typename T>
const T* SourceOf(const CSerializer& s, const T* member)
{
  // With the target at 0x1000 and the member at 0x1040, the offset is 0x40, and a source at 0x2000
  // gives 0x2040. This holds only for members that lie inside the object itself, and only if both
  // objects have the same type. Without both objects the result is null: copying then does nothing
  // and comparing marks nothing.
  if (!s.m_pSourceObject || !s.m_pTargetObject)
    return nullptr;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(member) - reinterpret_cast<uintptr_t>(s.m_pTargetObject);
  return reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(s.m_pSourceObject) + offset);
}

// A NaN on either side makes both tests false, so it does not count as a difference, as it would
// with !=.
bool FloatsDiffer(float a, float b) { return a < b || a > b; }

// The modes that take a member's value from outside bytes.
bool IsReadMode(const CSerializer& s)
{
  return s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary;
}

// The value held to [low, high]; no writer stores one outside it, so a
// cache that holds one is damaged and read from its source instead.
template <typename T>
T HeldTo(CSerializer& s, T value, T low, T high)
{
  // With a range of 0 to 10, a 15 from a JSON file simply becomes 10; from the binary cache it
  // becomes 10 and also fails the stream. The low bound must not exceed the high one.
  const T held = std::clamp(value, low, high);
  if (held != value && s.m_iMode == CSerializer::Mode_ReadBinary && s.m_pStream)
    s.m_pStream->MarkReadFailed();
  return held;
}

// Mode 1: the key's value when it is a text. The sidebar writes check and
// reference rows as their row texts, and a manual edit writes every row's
// text, so number members read those texts too.
const char* TextMember(const CSerializer& s, const char* key)
{
  // Null in every mode but JSON reading, so callers can try this first and fall through to the
  // serializer's own function for the rest. The text belongs to the JSON document.
  if (s.m_iMode != CSerializer::Mode_ReadJson || !s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return nullptr;
  const rapidjson::Value& object = *s.m_pJsonValue;
  auto found = object.FindMember(key);
  if (found == object.MemberEnd() || !found->value.IsString())
    return nullptr;
  return found->value.GetString();
}

// The leading decimal integer of a text, 0 when there is none. Unsigned row
// texts ("%u") of negative members wrap back; anything larger saturates.
int32_t LeadingInt(const char* text)
{
  // "12 ms" gives 12. "4294967295" lies between the signed and unsigned limits and wraps to -1,
  // while "5000000000" is above both and becomes 2147483647.
  const long long value = strtoll(text, nullptr, 10);
  if (value > INT32_MAX && value <= static_cast<long long>(UINT32_MAX))
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The leading decimal number of a text, 0 when there is none.
float LeadingFloat(const char* text)
{
  const double value = strtod(text, nullptr);
  // Text such as "nan", "inf" or "1e39" gives 0 rather than the nearest float, because a double
  // outside the range of float must not be cast to it.
  if (std::isnan(value) || std::fabs(value) > 3.4028234e38)
    return 0.0f;
  return static_cast<float>(value);
}

int32_t ReduceTurn(int32_t value)
{
  // The remainder keeps the sign of the value in C++, so a negative one gets a full turn added: -1
  // becomes kFullTurn - 1. The result lies from 0 up to, but not including, kFullTurn.
  const int32_t reduced = value % CSerializer::kFullTurn;
  return reduced < 0 ? reduced + CSerializer::kFullTurn : reduced;
}

CPropertyEntry* AddRow(CSerializer& s, int32_t kind, const char* key, const char* value, const char* defaultText,
                       int32_t width)
{
  // The row is returned for the caller to refine before the next one is added. The width is the
  // member's size in bytes, 4 for an int or 8 for a pair, or kStoredWidthVariable for texts and
  // art items.
  s.m_lProperties.emplace_back(kind, key, value, defaultText);
  CPropertyEntry& row = s.m_lProperties.back();
  row.m_iStoredWidth = width;
  return &row;
}

// Consumes the row at the cursor, marking it when the selection disagrees.
void MarkRow(CSerializer& s, bool differs)
{
  // The cursor moves on whether or not the values differ; otherwise the following members would be
  // matched against the wrong rows. The mark is only set here and not cleared, so differences add
  // up when several objects are compared in turn.
  const int32_t index = s.m_iCompareIndex++;
  if (differs && index >= 0 && index < static_cast<int32_t>(s.m_lProperties.size()))
    s.m_lProperties[static_cast<size_t>(index)].m_bMixed = true;
}

template <typename T, typename Differ>
void CompareMember(CSerializer& s, const T* member, Differ differ)
{
  const T* source = SourceOf(s, member);
  // A missing source counts as no difference, but the row is still consumed.
  MarkRow(s, source && differ(*member, *source));
}

template <typename T>
void CompareValue(CSerializer& s, const T* member)
{
  CompareMember(s, member, [](const T& a, const T& b) { return a != b; });
}

const char* NameAt(const char* const* names, int32_t index)
{
  if (!names || index < 0)
    return "";
  // Walking to the closing null keeps an index beyond the table from reading past it: 13 in
  // kCurveNames gives an empty text.
  for (int32_t i = 0; names[i]; ++i)
  {
    if (i == index)
      return names[i];
  }
  return "";
}

// Text rows that differ only in their kind.
CPropertyEntry* PropText(CSerializer& s, int32_t kind, const char* key, std::string* member, const char* defaultValue)
{
  // PropString does the work in every mode. Only the listing yields a row, so only there is a kind
  // to replace.
  CPropertyEntry* row = PropString(s, key, member, defaultValue);
  if (row)
    row->m_iKind = kind;
  return row;
}

// Reference members: copy takes the name and the resolved pointer, every
// other mode but the fix-up goes by the name alone.
template <typename T, typename Pointer>
CPropertyEntry* PropReference(CSerializer& s, int32_t kind, const char* key, T* member, Pointer T::*pointer,
                              const char* defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_Copy)
  {
    // A member that is its own source is left alone. Because the resolved pointer is copied too,
    // the copy does not need its own resolve pass. After a read, by contrast, the pointer still
    // belongs to the old name until Mode_Resolve has run.
    if (const T* source = SourceOf(s, member); source && source != member)
    {
      member->m_sName = source->m_sName;
      member->*pointer = source->*pointer;
    }
    return nullptr;
  }
  return PropText(s, kind, key, &member->m_sName, defaultValue);
}

void ResolveImage(std::shared_ptr<CImageD3D>& image, const std::string& name, uint32_t flags)
{
  // An empty name releases the image. Without a resource handler a named image stays as it was.
  if (name.empty())
  {
    image.reset();
    return;
  }
  if (g_GameServices.m_pResourceHandler)
    image = GetImageResource(*g_GameServices.m_pResourceHandler, name.c_str(), flags);
}

CPropertyEntry* PropImageRef(CSerializer& s, const char* key, CImageResourceRef* member, const char* defaultValue,
                             uint32_t flags)
{
  // Loading is dealt with before PropReference, which moves the name but does not load anything.
  if (s.m_iMode == CSerializer::Mode_Resolve)
  {
    ResolveImage(member->m_spImage, member->m_sName, flags);
    return nullptr;
  }
  return PropReference(s, PropertyKind_Image, key, member, &CImageResourceRef::m_spImage, defaultValue);
}

// Trims trailing zeros, and then the point, from a fixed-point text.
void TrimZeros(char* text)
{
  size_t n = strlen(text);
  // A text without a point is left alone, or "100" would lose its zeros.
  if (!memchr(text, '.', n))
    return;
  while (n > 1 && text[n - 1] == '0')
  {
    text[--n] = 0;
    // Stopping at the point protects the digits before it: "10.0000" becomes "10." and then "10",
    // not "1". "1.500000" stops earlier, at "1.5".
    if (text[n - 1] == '.')
    {
      text[--n] = 0;
      break;
    }
  }
}

std::string FixedText(float value, int decimals, float zeroBelow)
{
  // Without this a tiny negative value such as -0.0000001 would be printed as "-0.000000" and
  // trimmed to "-0".
  if (std::fabs(value) < zeroBelow)
    value = 0.0f;
  char text[256];
  snprintf(text, sizeof(text), "%.*f", decimals, static_cast<double>(value));
  TrimZeros(text);
  return text;
}
} // namespace

std::string FormatFloatText(float value) { return FixedText(value, 6, 1e-6f); }

std::string FormatPropertyValue(const CPropertyEntry& row, float value)
{
  char text[256];
  // A colour is shown as a plain whole number, before any of the rounding by flags below.
  if (row.m_iKind == PropertyKind_Color)
  {
    snprintf(text, sizeof(text), "%i", RoundHalfAway(value));
    return text;
  }
  // Flag 0x10 keeps the value as it is. Otherwise it is rounded to the row's own number of digits
  // if flag 0x20 is set, and to 2 if not.
  if (!(row.m_iFlags & 0x10))
    value = RoundToSignificant(value, (row.m_iFlags & 0x20) ? row.m_iDigits : 2);
  if (row.m_iKind == PropertyKind_DurationMs)
  {
    if (value == 0.0f)
      return "0 ms";
    snprintf(text, sizeof(text), "%i ms", RoundHalfAway(value));
    return text;
  }
  // Flag 0x8 shows a fraction as a percentage: with 0x10 set as well, 0.1234 becomes "12.34 %".
  if (row.m_iFlags & 0x8)
    return FixedText(value * 100.0f, 4, 1e-4f) + " %";
  return FixedText(value, 4, 1e-4f);
}

CPropertyEntry* PropInt(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue)
{
  switch (s.m_iMode)
  {
  case CSerializer::Mode_PropertyList:
  {
    char value[32], defaultText[32];
    snprintf(value, sizeof(value), "%i", *member);
    snprintf(defaultText, sizeof(defaultText), "%i", defaultValue);
    return AddRow(s, PropertyKind_Int, key, value, defaultText, 4);
  }
  case CSerializer::Mode_Compare:
    CompareValue(s, member);
    return nullptr;
  default:
    // While JSON is read, a text value is parsed here. A number, a missing key and the remaining
    // modes go to SerializeInt.
    if (const char* text = TextMember(s, key))
      *member = LeadingInt(text);
    else
      s.SerializeInt(key, member, defaultValue);
    return nullptr;
  }
}

CPropertyEntry* PropIntIn(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue, int32_t low,
                          int32_t high)
{
  CPropertyEntry* row = PropInt(s, key, member, defaultValue);
  // The range is applied only to values that have just been read; defaults, copies and listed
  // values pass unchanged. With a range of 0 to 100, a 250 in a file becomes 100.
  if (IsReadMode(s))
    *member = HeldTo(s, *member, low, high);
  return row;
}

namespace
{
// Rows of unsigned text with the default 0.
CPropertyEntry* PropUnsigned(CSerializer& s, int32_t kind, const char* key, uint32_t value, int32_t width)
{
  // A negative member is shown as its unsigned counterpart, -1 as "4294967295". LeadingInt turns
  // that text back into -1 when it is read.
  char text[32];
  snprintf(text, sizeof(text), "%u", value);
  return AddRow(s, kind, key, text, "0", width);
}
} // namespace

// This does not go through PropInt, because its row uses the unsigned text.
CPropertyEntry* PropNoSound(CSerializer& s, int32_t* member)
{
  const char* key = "no_sound";
  if (s.m_iMode == CSerializer::Mode_PropertyList)
    return PropUnsigned(s, PropertyKind_Int, key, static_cast<uint32_t>(*member), 4);
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else if (const char* text = TextMember(s, key))
    *member = LeadingInt(text);
  else
    s.SerializeInt(key, member, 0);
  return nullptr;
}

// A text is cut to its low byte, so "300" gives 44. The cast for SerializeBool only views the same
// byte as signed.
CPropertyEntry* PropByte(CSerializer& s, const char* key, uint8_t* member)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
    return PropUnsigned(s, PropertyKind_Int, key, *member, 1);
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else if (const char* text = TextMember(s, key))
    *member = static_cast<uint8_t>(LeadingInt(text) & 0xFF);
  else
    s.SerializeBool(key, reinterpret_cast<int8_t*>(member));
  return nullptr;
}

// The row is shown as a check box, but the member keeps its number: a text of "2" stores 2, not 1.
CPropertyEntry* PropIntBool(CSerializer& s, const char* key, int32_t* member)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
    return PropUnsigned(s, PropertyKind_Check, key, static_cast<uint32_t>(*member), 4);
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else if (const char* text = TextMember(s, key))
    *member = LeadingInt(text);
  else
    s.SerializeInt(key, member, 0);
  return nullptr;
}

CPropertyEntry* PropInvertedBool(CSerializer& s, const char* key, int32_t* member, bool defaultValue)
{
  // The member holds the opposite of what the file and the row show: key 1 is member 0. A default
  // of true therefore means a member of 0. Copy, compare and the binary cache handle the member as
  // it is, without turning it round.
  const int32_t negatedDefault = defaultValue ? 0 : 1;
  switch (s.m_iMode)
  {
  case CSerializer::Mode_Copy:
    if (const int32_t* source = SourceOf(s, member))
      *member = *source;
    break;
  case CSerializer::Mode_ReadJson:
  {
    const rapidjson::Value* value = nullptr;
    if (s.m_pJsonValue && s.m_pJsonValue->IsObject())
    {
      const rapidjson::Value& object = *s.m_pJsonValue;
      auto found = object.FindMember(key);
      // A key whose value is null is treated like a missing key and gets the default.
      if (found != object.MemberEnd() && !found->value.IsNull())
        value = &found->value;
    }
    if (!value)
      *member = negatedDefault;
    else if (value->IsInt())
      *member = value->GetInt() == 0 ? 1 : 0;
    else if (value->IsString())
      *member = LeadingInt(value->GetString()) == 0 ? 1 : 0;
    else
      *member = 1; // kept for old files: true and any other value count as 0
    break;
  }
  case CSerializer::Mode_WriteJson:
  {
    const int32_t value = *member == 0 ? 1 : 0;
    // A value equal to the default is left out of the file. Reading then finds no key and puts the
    // negated default back, so the member comes through unchanged.
    if (value != (defaultValue ? 1 : 0) && s.m_pJsonValue && s.m_pJsonAllocator)
    {
      if (rapidjson::Value* node = CJsonNode(s.m_pJsonValue, s.m_pJsonAllocator).GetOrAddMember(key).m_pValue)
        node->SetInt(value);
    }
    break;
  }
  case CSerializer::Mode_ReadBinary:
    if (s.m_pStream)
      s.m_pStream->Read(*member);
    break;
  case CSerializer::Mode_WriteBinary:
    if (s.m_pStream)
      s.m_pStream->Write(*member);
    break;
  case CSerializer::Mode_Defaults:
    *member = negatedDefault;
    break;
  case CSerializer::Mode_PropertyList:
    // Both texts are in the file's sense, so a member of 0 shows a ticked box.
    return AddRow(s, PropertyKind_Check, key, *member == 0 ? "1" : "0", defaultValue ? "1" : "0", 4);
  case CSerializer::Mode_Compare:
    CompareValue(s, member);
    break;
  default:
    break;
  }
  return nullptr;
}

CPropertyEntry* PropFloat(CSerializer& s, const char* key, float* member, float defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
    return AddRow(s, PropertyKind_Float, key, FormatFloatText(*member).c_str(), FormatFloatText(defaultValue).c_str(), 4);
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareMember(s, member, FloatsDiffer);
  else if (const char* text = TextMember(s, key))
    *member = LeadingFloat(text);
  else
  {
    s.SerializeFloat(key, member, defaultValue);
    // This has to come before the range check in PropFloatIn, because std::clamp would let a NaN
    // through.
    if (IsReadMode(s) && !std::isfinite(*member))
    {
      *member = defaultValue;
      // No writer stores it: a cache that holds it is damaged.
      if (s.m_iMode == CSerializer::Mode_ReadBinary && s.m_pStream)
        s.m_pStream->MarkReadFailed();
    }
  }
  return nullptr;
}

CPropertyEntry* PropFloatIn(CSerializer& s, const char* key, float* member, float defaultValue, float low, float high)
{
  CPropertyEntry* row = PropFloat(s, key, member, defaultValue);
  // By now a value that is not finite has been replaced, so the clamp has ordinary numbers to work
  // on.
  if (IsReadMode(s))
    *member = HeldTo(s, *member, low, high);
  return row;
}

// Rows write "1" and "0". When a text is read back, a leading number other than 0 is true and a
// text without one is false.
CPropertyEntry* PropBool(CSerializer& s, const char* key, bool* member, bool defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
    return AddRow(s, PropertyKind_Check, key, *member ? "1" : "0", defaultValue ? "1" : "0", 1);
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else if (const char* text = TextMember(s, key))
    *member = LeadingInt(text) != 0;
  else
    s.SerializeByte(key, member, defaultValue);
  return nullptr;
}

CPropertyEntry* PropString(CSerializer& s, const char* key, std::string* member, const char* defaultValue)
{
  // Texts have no fixed size, hence the variable width. No TextMember step is needed here, since
  // the value is a text already.
  if (s.m_iMode == CSerializer::Mode_PropertyList)
    return AddRow(s, PropertyKind_Text, key, member->c_str(), defaultValue, kStoredWidthVariable);
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else
    s.SerializeString(key, member, defaultValue);
  return nullptr;
}

CPropertyEntry* PropIntPair(CSerializer& s, const char* key, CIntPair* member, const CIntPair& defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
  {
    char value[256], defaultText[256];
    // Both buffers live until AddRow has returned. The two numbers form a single row of 8 bytes,
    // so the comparison below must also consume just one row for both.
    return AddRow(s, PropertyKind_Force, key, FormatIntPair(value, *member, ','),
                  FormatIntPair(defaultText, defaultValue, ','), 8);
  }
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareMember(s, member, [](const CIntPair& a, const CIntPair& b) { return a.x != b.x || a.y != b.y; });
  else
    s.SerializeIntPair(key, member, defaultValue);
  return nullptr;
}

CPropertyEntry* PropIntPairIn(CSerializer& s, const char* key, CIntPair* member, const CIntPair& defaultValue,
                              int32_t low, int32_t high)
{
  CPropertyEntry* row = PropIntPair(s, key, member, defaultValue);
  if (IsReadMode(s))
  {
    // Each half is held to the range by itself: with 0 to 10, the pair -5, 20 becomes 0, 10.
    member->x = HeldTo(s, member->x, low, high);
    member->y = HeldTo(s, member->y, low, high);
  }
  return row;
}

CPropertyEntry* PropForce(CSerializer& s, CIntPair* member, const CIntPair& defaultValue)
{
  return PropIntPair(s, "force", member, defaultValue);
}

CPropertyEntry* PropPos(CSerializer& s, CVector2* member, const CVector2& defaultValue)
{
  return PropVec2(s, "pos", member, defaultValue);
}

CPropertyEntry* PropVec2(CSerializer& s, const char* key, CVector2* member, const CVector2& defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
    return AddRow(s, PropertyKind_Pos, key, FormatVec2(*member).c_str(), FormatVec2(defaultValue).c_str(), 8);
  // A difference in either coordinate marks the one row that shows both.
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareMember(s, member, [](const CVector2& a, const CVector2& b) {
      return FloatsDiffer(a.x, b.x) || FloatsDiffer(a.y, b.y);
    });
  else
    s.SerializeVec2(key, member, defaultValue);
  return nullptr;
}

CPropertyEntry* PropFloatRect(CSerializer& s, const char* key, CFloatRect* member, const CFloatRect& defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
  {
    char value[256], defaultText[256];
    return AddRow(s, PropertyKind_Text, key, FormatFloatRect(value, *member), FormatFloatRect(defaultText, defaultValue),
                  16);
  }
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareMember(s, member, [](const CFloatRect& a, const CFloatRect& b) {
      return FloatsDiffer(a.left, b.left) || FloatsDiffer(a.top, b.top) || FloatsDiffer(a.right, b.right) ||
             FloatsDiffer(a.bottom, b.bottom);
    });
  else
    s.SerializeFloatRect(key, member, defaultValue);
  return nullptr;
}

// The key is spelled out for the row only; SerializeGfxBound is not given one, so its key has to
// stay the same as this.
CPropertyEntry* PropGfxBound(CSerializer& s, CIntRect* member, const CIntRect& defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
  {
    char value[256], defaultText[256];
    return AddRow(s, PropertyKind_Text, "local_gfx_bound", FormatIntRect(value, *member, ','),
                  FormatIntRect(defaultText, defaultValue, ','), 16);
  }
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareMember(s, member, [](const CIntRect& a, const CIntRect& b) {
      return a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom;
    });
  else
    s.SerializeGfxBound(member, defaultValue);
  return nullptr;
}

CPropertyEntry* PropAngle(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
  {
    // In this mode PropInt is sure to add a row, so the kind can be changed without a null test.
    CPropertyEntry* row = PropInt(s, key, member, defaultValue);
    row->m_iKind = PropertyKind_Angle;
    return row;
  }
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else if (const char* text = TextMember(s, key))
    *member = ReduceTurn(LeadingInt(text));
  else
    s.SerializeAngle(key, member, defaultValue);
  return nullptr;
}

CPropertyEntry* PropColor(CSerializer& s, const char* key, Color32* member, Color32 defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
  {
    char value[32], defaultText[32];
    // Eight digits with leading zeros keep each byte in its place: 0x00ff8040 is shown as
    // "#00ff8040".
    snprintf(value, sizeof(value), "#%.8x", static_cast<unsigned>(*member));
    snprintf(defaultText, sizeof(defaultText), "#%.8x", static_cast<unsigned>(defaultValue));
    return AddRow(s, PropertyKind_Color, key, value, defaultText, static_cast<int32_t>(sizeof(Color32)));
  }
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else
    s.SerializeColor(key, member, defaultValue);
  return nullptr;
}

namespace
{
// In 64 bits: the largest frame counts read from files pass 2^31 ms.
int64_t FramesToMs(int32_t frames) { return static_cast<int64_t>(frames) * 1000 / 60; }
} // namespace

CPropertyEntry* PropDurationMs(CSerializer& s, const char* key, int32_t* frames, int32_t defaultFrames)
{
  // The member counts frames of 1/60 s, while JSON and the property row show milliseconds. Copy,
  // compare and the binary cache use the frames directly, so nothing is rounded there.
  switch (s.m_iMode)
  {
  case CSerializer::Mode_Copy:
    if (const int32_t* source = SourceOf(s, frames))
      *frames = *source;
    break;
  case CSerializer::Mode_ReadJson:
  {
    *frames = defaultFrames;
    // The default is already in place, so a missing key or a value that is neither an integer nor
    // a text leaves it standing.
    if (s.m_pJsonValue && s.m_pJsonValue->IsObject())
    {
      const rapidjson::Value& object = *s.m_pJsonValue;
      auto found = object.FindMember(key);
      if (found != object.MemberEnd() && (found->value.IsInt() || found->value.IsString()))
      {
        // In 64 bits: ms × 60 passes 2^31 for durations above 35 791 s. A
        // negative value rounds away from zero like a positive one, or it
        // would creep toward 0 by a frame on every save.
        const int64_t ms = found->value.IsInt() ? found->value.GetInt() : LeadingInt(found->value.GetString());
        // Adding 500 rounds to the nearest frame and makes up for the cut made when writing. One
        // frame is written as 16 ms, and (16 * 60 + 500) / 1000 gives 1 again; 50 frames are
        // written as 833 ms and come back as 50.
        const int64_t magnitude = ((ms < 0 ? -ms : ms) * 60 + 500) / 1000;
        *frames = static_cast<int32_t>(ms < 0 ? -magnitude : magnitude);
      }
    }
    break;
  }
  case CSerializer::Mode_WriteJson:
    if (*frames != defaultFrames && s.m_pJsonValue && s.m_pJsonAllocator)
    {
      if (rapidjson::Value* node = CJsonNode(s.m_pJsonValue, s.m_pJsonAllocator).GetOrAddMember(key).m_pValue)
        node->SetInt64(FramesToMs(*frames));
    }
    break;
  case CSerializer::Mode_ReadBinary:
    if (s.m_pStream)
      s.m_pStream->Read(*frames);
    break;
  case CSerializer::Mode_WriteBinary:
    if (s.m_pStream)
      s.m_pStream->Write(*frames);
    break;
  case CSerializer::Mode_Defaults:
    *frames = defaultFrames;
    break;
  case CSerializer::Mode_PropertyList:
  {
    char value[32], defaultText[32];
    snprintf(value, sizeof(value), "%lld", static_cast<long long>(FramesToMs(*frames)));
    snprintf(defaultText, sizeof(defaultText), "%lld", static_cast<long long>(FramesToMs(defaultFrames)));
    return AddRow(s, PropertyKind_DurationMs, key, value, defaultText, 4);
  }
  case CSerializer::Mode_Compare:
    CompareValue(s, frames);
    break;
  default:
    break;
  }
  return nullptr;
}

// The reference is stored as a plain number; only the kind of its row sets it apart from other
// integers.
CPropertyEntry* PropObjectRef(CSerializer& s, const char* key, int32_t* id, int32_t defaultId)
{
  CPropertyEntry* row = PropInt(s, key, id, defaultId);
  if (row)
    row->m_iKind = PropertyKind_ObjectRef;
  return row;
}

CPropertyEntry* PropEnum(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue,
                         const char* const* names)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
  {
    // A number outside the table is shown as an empty text.
    CPropertyEntry* row = AddRow(s, PropertyKind_Choice, key, NameAt(names, *member), NameAt(names, defaultValue), 4);
    // The row keeps the address of the table, not a copy, so the table must outlive the row.
    row->m_ppszNames = names;
    return row;
  }
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else
  {
    s.SerializeEnum(key, member, defaultValue, names);
    // A file names a choice of the table, so only the default or an index of
    // the table is ever stored.
    if (s.m_iMode == CSerializer::Mode_ReadBinary && *member != defaultValue && names)
    {
      // The table has no stored length, so its names are counted up to the closing null. A value
      // equal to the default is accepted before this, which allows a default outside the table,
      // such as -1.
      int32_t count = 0;
      while (names[count])
        count++;
      if (*member < 0 || *member >= count)
      {
        *member = defaultValue;
        if (s.m_pStream)
          s.m_pStream->MarkReadFailed();
      }
    }
  }
  return nullptr;
}

void HoldChoiceTo(CSerializer& s, int32_t* member, int32_t low, int32_t high, int32_t fallback)
{
  // A value out of range takes the fallback and not the nearest bound: with 0 to 3 and fallback 1,
  // a 7 becomes 1. The test does not look at the mode, so it corrects the member whenever it is
  // called; only a binary read is also marked as failed.
  if (*member >= low && *member <= high)
    return;
  *member = fallback;
  if (s.m_iMode == CSerializer::Mode_ReadBinary && s.m_pStream)
    s.m_pStream->MarkReadFailed();
}

CPropertyEntry* PropCurve(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue)
{
  CPropertyEntry* row = PropEnum(s, key, member, defaultValue, kCurveNames);
  if (row)
  {
    // The curves are a fixed set known by the row's kind, so the row does not carry the name table
    // that PropEnum gave it.
    row->m_iKind = PropertyKind_FixedChoice;
    row->m_ppszNames = nullptr;
  }
  return row;
}

CPropertyEntry* PropFlags(CSerializer& s, const char* key, uint32_t* member, uint32_t defaultValue,
                          const char* const* names)
{
  if (s.m_iMode == CSerializer::Mode_PropertyList)
  {
    // The mask is shown as the names of its set bits, for the value and the default alike.
    CPropertyEntry* row = AddRow(s, PropertyKind_FlagSet, key, FlagNamesFromMask(*member, names).c_str(),
                                 FlagNamesFromMask(defaultValue, names).c_str(), 4);
    row->m_ppszNames = names;
    return row;
  }
  if (s.m_iMode == CSerializer::Mode_Compare)
    CompareValue(s, member);
  else
    s.SerializeFlags(key, member, defaultValue, names);
  return nullptr;
}

CPropertyEntry* PropSoundEvent(CSerializer& s, const char* key, std::string* member, const char* defaultValue)
{
  return PropText(s, PropertyKind_SoundEvent, key, member, defaultValue);
}

CPropertyEntry* PropLevelName(CSerializer& s, const char* key, std::string* member)
{
  return PropText(s, PropertyKind_LevelName, key, member, nullptr);
}

CPropertyEntry* PropTextKey(CSerializer& s, const char* key, std::string* member)
{
  return PropText(s, PropertyKind_TextKey, key, member, nullptr);
}

CPropertyEntry* PropTextKey(CSerializer& s, const char* key, std::string* member, const char* prefix)
{
  CPropertyEntry* row = PropTextKey(s, key, member);
  // The row exists only while listing. The flag is set together with the prefix, so a row without
  // the flag has no prefix to look at.
  if (row && prefix)
  {
    row->m_pszKeyPrefix = prefix;
    row->m_iFlags |= kRowFlagKeyPrefix;
  }
  return row;
}

void CNamedImage::Load(CKestrune_ResourceHandler* handler)
{
  // Clearing the name and loading again is how the image is let go. Without a handler a named
  // image is left unchanged.
  if (m_sName.empty())
    m_spImage.reset();
  else if (handler)
    m_spImage = GetImageResource(*handler, m_sName.c_str(), 0x200);
}

CPropertyEntry* PropImage(CSerializer& s, const char* key, CNamedImage* member, const char* defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_Resolve)
  {
    member->Load(g_GameServices.m_pResourceHandler);
    return nullptr;
  }
  return PropReference(s, PropertyKind_Image, key, member, &CNamedImage::m_spImage, defaultValue);
}

CPropertyEntry* PropColorGrading(CSerializer& s, CImageResourceRef* member)
{
  return PropImageRef(s, "color_grading", member, nullptr, 0x2000000);
}

CPropertyEntry* PropImageResource(CSerializer& s, CImageResourceRef* member)
{
  return PropImageRef(s, "image", member, nullptr, 0x20200);
}

// Unlike the colour grading and the plain image, this one has a default name, so default settings
// still refer to an image.
CPropertyEntry* PropCausticsMap(CSerializer& s, CImageResourceRef* member)
{
  return PropImageRef(s, "caustics_map", member, "fx/tiling_noise", 0x20A00);
}

CPropertyEntry* PropFx(CSerializer& s, const char* key, CFxRef* member, const char* defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_Resolve)
  {
    // The empty name is handled first, so that clearing the name also drops the effect held until
    // now.
    if (member->m_sName.empty())
      member->m_spFx.reset();
    else
      member->m_spFx = GetFxSystemResource(member->m_sName.c_str());
    return nullptr;
  }
  return PropReference(s, PropertyKind_Effect, key, member, &CFxRef::m_spFx, defaultValue);
}

CPropertyEntry* PropAnimObject(CSerializer& s, const char* key, CAnimObjectRef* member, const char* defaultValue)
{
  if (s.m_iMode == CSerializer::Mode_Resolve)
  {
    // The order matters: an empty name releases the object even when there is no resource handler,
    // whereas a named one needs the handler.
    if (member->m_sName.empty())
      member->m_spAnim.reset();
    else if (g_GameServices.m_pResourceHandler)
      member->m_spAnim = GetAnimObjectResource(*g_GameServices.m_pResourceHandler, member->m_sName.c_str(), 512);
    return nullptr;
  }
  return PropReference(s, PropertyKind_AnimObject, key, member, &CAnimObjectRef::m_spAnim, defaultValue);
}

CPropertyEntry* PropAnimName(CSerializer& s, const char* key, CAnimNameRef* member, CAnimObject2D* anim, bool hold)
{
  if (s.m_iMode == CSerializer::Mode_Resolve)
  {
    // The index belongs to the given animation object alone. That object must be resolved before
    // this call, and a new one calls for another resolve pass. No object or no name gives -1.
    member->m_iAction = anim && !member->m_sName.empty() ? anim->FindAction(member->m_sName.c_str(), true) : -1;
    return nullptr;
  }
  // The action index takes the place of the resolved pointer here, so a copy carries it along with
  // the name.
  CPropertyEntry* row = PropReference(s, PropertyKind_Text, key, member, &CAnimNameRef::m_iAction, nullptr);
  if (row)
  {
    row->m_sDefault.clear();
    if (hold)
      row->m_iFlags |= kRowFlagHold;
    row->m_pAnimObject = anim;
  }
  return row;
}

CPropertyEntry* PropGfxGroup(CSerializer& s, CGfxGroupRef* member)
{
  if (s.m_iMode == CSerializer::Mode_Resolve)
  {
    member->Resolve(g_GameServices.m_pResourceHandler);
    return nullptr;
  }
  if (s.m_iMode == CSerializer::Mode_Copy)
  {
    // The whole group is copied, not only a name and one pointer, which is why this does not go
    // through PropReference.
    if (const CGfxGroupRef* source = SourceOf(s, member); source && source != member)
      *member = *source;
    return nullptr;
  }
  return PropText(s, PropertyKind_ArtName, "gfx", &member->m_sName, nullptr);
}

CPropertyEntry* PropLootTable(CSerializer& s, CLootRef* member)
{
  if (s.m_iMode == CSerializer::Mode_Resolve)
  {
    const CLootTable* entry = FindLootType(member->m_sName.c_str());
    if (!entry)
    {
      CKestrune::ShowError("Invalid loot-table '%s'", member->m_sName.c_str());
      // An unknown name falls back to the first table, or to null when there are no tables. The
      // name itself is kept, so saving the object does not replace it.
      member->m_pEntry = GetLootTables().empty() ? nullptr : &GetLootTables().front();
      return nullptr;
    }
    member->m_pEntry = entry;
    // Only with the editor on is a reference moved to the table that replaces its own. The name
    // changes too, so the next save stores the new one. A single step is taken: a replacement that
    // is itself deprecated is not followed.
    if (g_GameServices.m_bEditorEnabled && !entry->m_sDeprecateTo.empty())
    {
      member->m_pEntry = FindLootType(entry->m_sDeprecateTo.c_str());
      member->m_sName = entry->m_sDeprecateTo;
    }
    return nullptr;
  }
  return PropReference(s, PropertyKind_LootTable, "loot_table", member, &CLootRef::m_pEntry, "bump_default");
}

namespace
{
// An art item row's text: the mapping source, else the image name.
const std::string& ShownArtText(const CGfxItem& item)
{
  return item.m_sMappingSource.empty() ? item.m_sImage : item.m_sMappingSource;
}
} // namespace

CPropertyEntry* PropGfxItem(CSerializer& s, const char* key, CGfxItem* member, const char* defaultImage)
{
  const char* defaultText = defaultImage ? defaultImage : "";
  // This is shared by the defaults mode and by JSON without the key, so both give the same item.
  auto resetToDefault = [&]() {
    member->Reset();
    member->m_sImage = defaultText;
  };
  switch (s.m_iMode)
  {
  case CSerializer::Mode_Copy:
    if (const CGfxItem* source = SourceOf(s, member); source && source != member)
      *member = *source;
    break;
  case CSerializer::Mode_ReadJson:
  {
    rapidjson::Value* object = nullptr;
    // The value can come in several forms: an object holds the full item, a text is a row's text
    // or the empty marker, and a missing or null key means the default. Any other type leaves the
    // text empty and so clears the item.
    bool missing = true;
    const char* image = "";
    if (s.m_pJsonValue && s.m_pJsonValue->IsObject())
    {
      const rapidjson::Value& outer = *s.m_pJsonValue;
      auto found = outer.FindMember(key);
      if (found != outer.MemberEnd() && !found->value.IsNull())
      {
        missing = false;
        if (found->value.IsObject())
          object = const_cast<rapidjson::Value*>(&found->value);
        else if (found->value.IsString())
          image = found->value.GetString();
      }
    }
    if (object)
    {
      rapidjson::Value* outer = s.m_pJsonValue;
      // The serializer is pointed at the nested object, so that the item's members are looked up
      // inside it. The outer value must be put back afterwards, or the members that follow would
      // be read from the item.
      s.m_pJsonValue = object;
      member->Serialize(s);
      s.SerializeString("mapping_source", &member->m_sMappingSource, nullptr);
      s.SerializeString("lightmap_mapping_source", &member->m_sLightmapMappingSource, nullptr);
      s.m_pJsonValue = outer;
    }
    else if (missing)
      resetToDefault();
    else if (!*image || ShownArtText(*member) != image)
      member->Reset();
    // else: the row's own text written back (a manual edit writes every
    // row's text), which must not wipe the item it names.
    break;
  }
  case CSerializer::Mode_WriteJson:
  {
    // An item with the default image is left out, and a later read finds no key and restores that
    // default.
    if (member->m_sImage == defaultText || !s.m_pJsonValue || !s.m_pJsonAllocator)
      break;
    CJsonNode node = CJsonNode(s.m_pJsonValue, s.m_pJsonAllocator).GetOrAddMember(key);
    if (!node.m_pValue)
      break;
    // An empty image is written as an empty text, because leaving the key out would bring the
    // default image back on reading.
    if (member->m_sImage.empty())
    {
      node.m_pValue->SetString("", 0, *s.m_pJsonAllocator);
      break;
    }
    node.m_pValue->SetObject();
    rapidjson::Value* outer = s.m_pJsonValue;
    s.m_pJsonValue = node.m_pValue;
    member->Serialize(s);
    s.SerializeString("mapping_source", &member->m_sMappingSource, nullptr);
    s.SerializeString("lightmap_mapping_source", &member->m_sLightmapMappingSource, nullptr);
    s.m_pJsonValue = outer;
    break;
  }
  case CSerializer::Mode_ReadBinary:
  case CSerializer::Mode_WriteBinary:
    // The cache has no keys to go by, so reading and writing share these three calls in this
    // order. Changing them changes the layout of the cache.
    member->Serialize(s);
    s.SerializeString("mapping_source", &member->m_sMappingSource, nullptr);
    s.SerializeString("lightmap_mapping_source", &member->m_sLightmapMappingSource, nullptr);
    break;
  case CSerializer::Mode_Defaults:
    resetToDefault();
    break;
  case CSerializer::Mode_PropertyList:
  {
    CPropertyEntry* row =
        AddRow(s, PropertyKind_ArtItem, key, ShownArtText(*member).c_str(), defaultText, kStoredWidthVariable);
    // The row points at the item itself, so it must not be used after the item is gone.
    row->m_pGfxItem = member;
    return row;
  }
  case CSerializer::Mode_ArtProperties:
    // Items beyond the limit are left out without an error.
    if (s.m_iArtPropertyCount < CSerializer::kMaxArtProperties)
      s.AddArtProperty(member);
    break;
  case CSerializer::Mode_Resolve:
    // An item marked not to load is skipped; otherwise its lightmap is prepared under this key.
    if (!member->m_bNoLoad)
      member->BakeLightmap(g_GameServices.m_pResourceHandler, key, false);
    break;
  case CSerializer::Mode_Compare:
    // Only the image and the texture format decide here. Items that differ in something else are
    // not marked as mixed.
    CompareMember(s, member, [](const CGfxItem& a, const CGfxItem& b) {
      return a.m_sImage != b.m_sImage || a.m_iTextureFormat != b.m_iTextureFormat;
    });
    break;
  default:
    break;
  }
  return nullptr;
}

void CopyOldKey(CSerializer& s, const char* oldKey, const char* key)
{
  // This must run before the member with the new key is read, since it only rearranges the JSON.
  // If both keys are present, the old one's value replaces the new one's.
  if (s.m_iMode != CSerializer::Mode_ReadJson || !s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return;
  rapidjson::Value& object = *s.m_pJsonValue;
  auto old = object.FindMember(oldKey);
  if (old == object.MemberEnd())
    return;
  auto current = object.FindMember(key);
  if (s.m_pJsonAllocator)
  {
    // With the allocator the value is copied in full and the old member stays. Without it nothing
    // can be added, so the value is moved over or the old member is renamed. StringRef stores only
    // the address of the key, so the key must live as long as the document.
    rapidjson::Value copy(old->value, *s.m_pJsonAllocator);
    if (current != object.MemberEnd())
      current->value = copy;
    else
      object.AddMember(rapidjson::StringRef(key), copy, *s.m_pJsonAllocator);
  }
  else if (current != object.MemberEnd())
    current->value = old->value; // moves
  else
    old->name.SetString(rapidjson::StringRef(key));
}

void UpgradeRepeatKey(CSerializer& s)
{
  if (s.m_iMode != CSerializer::Mode_ReadJson || !s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return;
  rapidjson::Value& object = *s.m_pJsonValue;
  const rapidjson::Value& view = object;
  auto repeat = view.FindMember("repeat");
  if (repeat == view.MemberEnd() || repeat->value.IsNull())
    return;
  // The meaning is turned round: repeat 1 becomes 0, and repeat 0 becomes 1. A value that is not
  // an integer, true included, counts as 0 and also gives 1.
  const int32_t converted = (repeat->value.IsInt() ? repeat->value.GetInt() : 0) == 0 ? 1 : 0;
  // The array is static because the document keeps only its address after StringRef.
  static const char kKey[] = "disable_after_trigger";
  auto target = view.FindMember(kKey);
  // A value already stored under the new key is overwritten, so "repeat" wins when both are
  // present.
  if (target != view.MemberEnd())
    const_cast<rapidjson::Value&>(target->value).SetInt(converted);
  else if (s.m_pJsonAllocator)
    object.AddMember(rapidjson::StringRef(kKey), rapidjson::Value(converted), *s.m_pJsonAllocator);
  else
  {
    // Without the document's allocator the old member itself takes the new
    // key; nothing reads "repeat" after this.
    auto& member = const_cast<rapidjson::Value::Member&>(*repeat);
    member.name.SetString(rapidjson::StringRef(kKey));
    member.value.SetInt(converted);
  }
}

std::string ReadPropertyText(CObject& object, const char* key)
{
  // The whole object is listed to find one row, so each call costs a full pass over its members.
  // The text is the one the property list shows: a duration of 60 frames gives "1000".
  CSerializer serializer;
  serializer.Clear();
  serializer.m_iMode = CSerializer::Mode_PropertyList;
  serializer.m_pTargetObject = &object;
  object.Serialize(serializer);
  for (const CPropertyEntry& row : serializer.m_lProperties)
  {
    if (row.m_sKey == key)
      return row.m_sValue;
  }
  // An unknown key gives the same empty text as a member that is empty, so the caller cannot tell
  // the two apart.
  return std::string();
}
