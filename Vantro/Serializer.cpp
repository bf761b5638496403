/*
 * Carries the fields of an object through one operation picked by m_iMode: copying from a source
 * object, reading or writing JSON, reading or writing a binary stream, or setting defaults.
 * Fixed-size values go to SerializePlain first, and its false answer passes the JSON modes on to
 * code that knows the type's text or number form; bool, string and string list fields switch on
 * the mode themselves. JSON finds a field by its key, but the stream holds no keys, so fields must
 * be visited in the same order when writing and reading. The mode and the pointers it uses must be
 * set before the first field.
 */
#include "Vantro/Serializer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/StrView.h"

namespace
{
const char kGfxBoundKey[] = "local_gfx_bound";

// Equal unless one is below the other, so a NaN on either side counts as equal.
bool FloatsEqual(float a, float b)
{
  return !(a < b) && !(a > b);
}

int32_t ReduceAngle(int32_t value)
{
  // The % operator keeps the sign of the dividend, so a negative angle leaves a negative rest that
  // needs one turn added. With T for kFullTurn, T + 5 gives 5 and -1 gives T - 1; the result lies
  // in 0 to T - 1.
  int32_t reduced = value % CSerializer::kFullTurn;
  return reduced < 0 ? reduced + CSerializer::kFullTurn : reduced;
}

// JSON text form of a string value: its C string, as every writer stores it.
const char* JsonText(const rapidjson::Value& value)
{
  // Callers check IsString first. The pointer belongs to the JSON value, so it must be used or
  // copied before that value changes.
  return value.GetString();
}

// A stored text with a zero byte in it reads as it is, but writers stop at
// the zero, so no writer stores it: the stream is marked.
bool ReadBinaryText(CByteStream& stream, std::string& text)
{
  if (!stream.ReadString(text))
    return false;
  // The answer stays true, since the text was read in full: a string list goes on with its next
  // element, and only the stream carries the mark.
  if (memchr(text.data(), 0, text.size()))
    stream.MarkReadFailed();
  return true;
}
} // namespace

// Null texts become empty ones because a std::string must not be built from a null pointer.
CPropertyEntry::CPropertyEntry(int32_t kind, const char* key, const char* value, const char* defaultText)
    : m_iKind(kind), m_sKey(key ? key : ""), m_sValue(value ? value : ""), m_sDefault(defaultText ? defaultText : ""),
      m_iFlags(1)
{
}

// Compares without regard to case and returns the first match, so with names "Off", "On" the name
// "ON" gives 1. The table must end with a null pointer. An empty name gives 0 rather than the
// default, even without a table; an unknown name gives the default.
int32_t FindNameIndex(const std::string& name, const char* const* names, int32_t defaultIndex)
{
  if (name.empty())
    return 0;
  if (!names)
    return defaultIndex;
  for (int32_t i = 0; names[i]; i++)
  {
    const char* entry = names[i];
    // Equal lengths are required first, so a name that is only the beginning of an entry does not
    // match, and the loop below stays inside both texts.
    if (strlen(entry) != name.size())
      continue;
    size_t k = 0;
    // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    while (k < name.size() && tolower(static_cast<unsigned char>(entry[k])) == tolower(static_cast<unsigned char>(name[k])))
      k++;
    if (k == name.size())
      return i;
  }
  return defaultIndex;
}

// Finds the same field in the source object by its byte offset in the target. With the target at
// 0x1000, the field at 0x1010 and the source at 0x2000, the result is 0x2010. This needs both
// objects to share one layout and the member to lie inside the target itself, not in memory it
// points to.
template <typename T>
const T* CSerializer::SourceMember(const T* member) const
{
  VASSERT(m_pSourceObject && m_pTargetObject);
  // Without both objects there is no offset to work with; callers take the null as "leave the
  // field as it is".
  if (!m_pSourceObject || !m_pTargetObject)
    return nullptr;
  uintptr_t offset = reinterpret_cast<uintptr_t>(member) - reinterpret_cast<uintptr_t>(m_pTargetObject);
  return reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(m_pSourceObject) + offset);
}

// True means the mode has been dealt with here, even when a missing stream or source left the
// member untouched. False comes back for the JSON modes, and also for idle and property listing,
// where the callers then match no branch and change nothing.
template <typename T>
bool CSerializer::SerializePlain(T* member, const T& defaultValue)
{
  switch (m_iMode)
  {
    case Mode_Copy:
      if (const T* source = SourceMember(member))
        *member = *source;
      return true;
    case Mode_ReadBinary:
      if (m_pStream)
        m_pStream->Read(*member);
      return true;
    case Mode_WriteBinary:
      if (m_pStream)
        m_pStream->Write(*member);
      return true;
    case Mode_Defaults:
      *member = defaultValue;
      return true;
    default:
      return false;
  }
}

// A JSON null counts as a missing key, so callers treat both the same way. The result points into
// the document and is null when the current value is not an object.
const rapidjson::Value* CSerializer::ReadMember(const char* key) const
{
  if (!m_pJsonValue || !m_pJsonValue->IsObject())
    return nullptr;
  const rapidjson::Value& object = *m_pJsonValue;
  rapidjson::Value::ConstMemberIterator found = object.FindMember(key);
  if (found == object.MemberEnd() || found->value.IsNull())
    return nullptr;
  return &found->value;
}

// Adds the key when it is absent. Use the pointer at once: adding another member to the same
// object can move its values in memory.
rapidjson::Value* CSerializer::WriteMember(const char* key)
{
  VASSERT(m_pJsonValue && m_pJsonAllocator);
  return CJsonNode(m_pJsonValue, m_pJsonAllocator).GetOrAddMember(key).m_pValue;
}

void CSerializer::WriteText(const char* key, const char* text)
{
  // Passing the allocator makes the JSON value copy the text, so callers may hand over a local
  // buffer or a temporary string.
  if (rapidjson::Value* value = WriteMember(key))
    value->SetString(text, static_cast<rapidjson::SizeType>(strlen(text)), *m_pJsonAllocator);
}

// In JSON a value equal to the default is not written, and a missing key reads as the default, so
// reader and writer must pass the same default.
void CSerializer::SerializeInt(const char* key, int32_t* member, int32_t defaultValue)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(key);
    // Only a missing key gives the default; a value of the wrong type gives 0. The limit keeps the
    // double within float range, and a NaN fails it too. Rounding goes through float, so
    // 16777217.0 reads as 16777216. A whole number beyond 32 bits, such as 3000000000, is neither
    // an int nor a double here and gives 0.
    if (!value)
      *member = defaultValue;
    else if (value->IsInt())
      *member = value->GetInt();
    else if (value->IsDouble() && std::fabs(value->GetDouble()) <= 3.4028234e38)
      *member = RoundHalfAway(static_cast<float>(value->GetDouble()));
    else
      *member = 0;
  }
  else if (m_iMode == Mode_WriteJson && *member != defaultValue)
  {
    if (rapidjson::Value* value = WriteMember(key))
      value->SetInt(*member);
  }
}

void CSerializer::SerializeBool(const char* key, int8_t* member)
{
  if (SerializePlain(member, static_cast<int8_t>(0)))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    // Only the low 8 bits are kept: 300 reads as 44, 256 as 0 and 255 as -1. A JSON true is not an
    // int and reads as 0.
    const rapidjson::Value* value = ReadMember(key);
    *member = value && value->IsInt() ? static_cast<int8_t>(static_cast<uint8_t>(value->GetInt() & 0xFF)) : 0;
  }
  else if (m_iMode == Mode_WriteJson && *member != 0)
  {
    if (rapidjson::Value* value = WriteMember(key))
      value->SetInt(*member);
  }
}

// Does not go through SerializePlain, because a bool needs its stored byte checked before it is
// assigned.
void CSerializer::SerializeByte(const char* key, bool* member, bool defaultValue)
{
  switch (m_iMode)
  {
    case Mode_Copy:
      if (const bool* source = SourceMember(member))
        *member = *source;
      break;
    case Mode_ReadJson:
    {
      const rapidjson::Value* value = ReadMember(key);
      // The default applies only to a missing key. Any value that is not an int, a JSON true
      // included, reads as false.
      if (!value)
        *member = defaultValue;
      else
        *member = value->IsInt() && value->GetInt() != 0;
      break;
    }
    case Mode_WriteJson:
      if (*member != defaultValue)
      {
        if (rapidjson::Value* value = WriteMember(key))
          value->SetInt(*member ? 1 : 0);
      }
      break;
    case Mode_ReadBinary:
    {
      // Through a byte: a stored 2 must not become an invalid bool. It reads
      // as true, but no writer stores it, so the stream is marked.
      uint8_t byte;
      // When the read fails the member keeps its earlier value.
      if (m_pStream && m_pStream->Read(byte))
      {
        *member = byte != 0;
        if (byte > 1)
          m_pStream->MarkReadFailed();
      }
      break;
    }
    case Mode_WriteBinary:
      if (m_pStream)
        m_pStream->Write(static_cast<uint8_t>(*member ? 1 : 0));
      break;
    case Mode_Defaults:
      *member = defaultValue;
      break;
  }
}

void CSerializer::SerializeFloat(const char* key, float* member, float defaultValue)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    // Unlike SerializeInt, a value of the wrong type gives the default here, not 0.
    const rapidjson::Value* value = ReadMember(key);
    *member = value && value->IsNumber() ? static_cast<float>(value->GetDouble()) : defaultValue;
  }
  else if (m_iMode == Mode_WriteJson && !FloatsEqual(*member, defaultValue))
  {
    // JSON has no infinity; the text writer would fail on the whole document.
    if (std::isinf(*member))
    {
      // The key is left out, so reading the document back gives the default. A NaN never gets this
      // far: FloatsEqual takes it as equal to the default.
      LogPrintF("Not written: %s is infinite", true, key);
      return;
    }
    if (rapidjson::Value* value = WriteMember(key))
      value->SetDouble(static_cast<double>(*member));
  }
}

void CSerializer::SerializeString(const char* key, std::string* member, const char* defaultValue)
{
  const char* defaultText = defaultValue ? defaultValue : "";
  switch (m_iMode)
  {
    case Mode_Copy:
      // Copying an object onto itself has nothing to do, and with neither object set this test
      // also keeps SourceMember from being called.
      if (m_pSourceObject != m_pTargetObject)
      {
        if (const std::string* source = SourceMember(member))
          *member = *source;
      }
      break;
    case Mode_ReadJson:
    {
      const rapidjson::Value* value = ReadMember(key);
      *member = value && value->IsString() ? JsonText(*value) : defaultText;
      break;
    }
    case Mode_WriteJson:
      // Compared as C strings, so anything after a zero byte counts neither here nor in the text
      // written.
      if (strcmp(member->c_str(), defaultText) != 0)
        WriteText(key, member->c_str());
      break;
    case Mode_ReadBinary:
      if (m_pStream)
        ReadBinaryText(*m_pStream, *member);
      break;
    case Mode_WriteBinary:
      if (m_pStream)
        m_pStream->WriteString(member->c_str());
      break;
    case Mode_Defaults:
      *member = defaultText;
      break;
  }
}

// Both numbers share one JSON string with a comma between them. A value that is not a string gives
// the default for the whole pair.
void CSerializer::SerializeIntPair(const char* key, CIntPair* member, const CIntPair& defaultValue)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(key);
    if (value && value->IsString())
      ParseIntPair(*member, JsonText(*value), ',');
    else
      *member = defaultValue;
  }
  else if (m_iMode == Mode_WriteJson && (member->x != defaultValue.x || member->y != defaultValue.y))
  {
    char text[256];
    WriteText(key, FormatIntPair(text, *member, ','));
  }
}

void CSerializer::SerializeVec2(const char* key, CVector2* member, const CVector2& defaultValue)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(key);
    if (value && value->IsString())
      ParseVec2(*member, JsonText(*value));
    else
      *member = defaultValue;
  }
  else if (m_iMode == Mode_WriteJson && !(member->x == 0.0f && member->y == 0.0f))
  {
    WriteText(key, FormatVec2(*member).c_str());
  }
}

// Takes no key because the JSON name is fixed. One differing edge is enough to write all four.
void CSerializer::SerializeGfxBound(CIntRect* member, const CIntRect& defaultValue)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(kGfxBoundKey);
    if (value && value->IsString())
      ParseIntRect(*member, JsonText(*value), ',');
    else
      *member = defaultValue;
  }
  else if (m_iMode == Mode_WriteJson &&
           (member->left != defaultValue.left || member->top != defaultValue.top ||
            member->right != defaultValue.right || member->bottom != defaultValue.bottom))
  {
    char text[256];
    WriteText(kGfxBoundKey, FormatIntRect(text, *member, ','));
  }
}

// Edges are compared with plain !=, so unlike in SerializeFloat a NaN edge counts as changed. The
// rectangle is stored as a JSON string, which is why infinite edges need no check for the JSON
// writer's sake.
void CSerializer::SerializeFloatRect(const char* key, CFloatRect* member, const CFloatRect& defaultValue)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(key);
    if (value && value->IsString())
      ParseFloatRect(*member, JsonText(*value));
    else
      *member = defaultValue;
  }
  else if (m_iMode == Mode_WriteJson &&
           (member->left != defaultValue.left || member->top != defaultValue.top ||
            member->right != defaultValue.right || member->bottom != defaultValue.bottom))
  {
    char text[256];
    WriteText(key, FormatFloatRect(text, *member, ','));
  }
}

// Writing JSON changes the member too: a value that differs from the default is reduced to one
// turn in place before it is stored. The comparison comes first, so a full turn with default 0 is
// still written, as 0. On reading, a number that is not an int, such as 90.5, gives 0 and not the
// default.
void CSerializer::SerializeAngle(const char* key, int32_t* member, int32_t defaultValue)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(key);
    if (!value)
      *member = defaultValue;
    else
      *member = value->IsInt() ? ReduceAngle(value->GetInt()) : 0;
  }
  else if (m_iMode == Mode_WriteJson && *member != defaultValue)
  {
    *member = ReduceAngle(*member);
    if (rapidjson::Value* value = WriteMember(key))
      value->SetInt(*member);
  }
}

void CSerializer::SerializeColor(const char* key, Color32* member, Color32 defaultValue)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(key);
    if (value && value->IsString())
      ParseColor(*member, JsonText(*value));
    else
      *member = defaultValue;
  }
  else if (m_iMode == Mode_WriteJson && *member != defaultValue)
  {
    char text[256];
    WriteText(key, FormatColor(text, *member));
  }
}

// A list has no default but the empty one: a missing key or a value that is not an array reads as
// empty.
void CSerializer::SerializeStringList(const char* key, std::vector<std::string>* member)
{
  switch (m_iMode)
  {
    case Mode_Copy:
      if (m_pSourceObject != m_pTargetObject)
      {
        if (const std::vector<std::string>* source = SourceMember(member))
          *member = *source;
      }
      break;
    case Mode_ReadJson:
    {
      const rapidjson::Value* value = ReadMember(key);
      member->clear();
      if (value && value->IsArray())
      {
        member->reserve(value->Size());
        // An element that is not a string becomes an empty text instead of being skipped, so later
        // elements keep their index.
        for (const rapidjson::Value& element : value->GetArray())
          member->push_back(element.IsString() ? JsonText(element) : "");
      }
      break;
    }
    case Mode_WriteJson:
      if (member->empty())
      {
        // Erase, not remove: the other members keep their order.
        if (m_pJsonValue && m_pJsonValue->IsObject())
        {
          // The document may already hold this key from earlier; leaving it there would bring the
          // old list back at the next read.
          const rapidjson::Value& object = *m_pJsonValue;
          rapidjson::Value::ConstMemberIterator found = object.FindMember(key);
          if (found != object.MemberEnd())
            m_pJsonValue->EraseMember(found);
        }
      }
      else if (rapidjson::Value* value = WriteMember(key))
      {
        // Drops whatever the key held before, so the new texts do not pile up behind old ones.
        value->SetArray();
        value->Reserve(static_cast<rapidjson::SizeType>(member->size()), *m_pJsonAllocator);
        for (const std::string& text : *member)
        {
          rapidjson::Value element(text.c_str(), static_cast<rapidjson::SizeType>(strlen(text.c_str())),
                                   *m_pJsonAllocator);
          value->PushBack(element, *m_pJsonAllocator);
        }
      }
      break;
    case Mode_ReadBinary:
    {
      int32_t count = 0;
      // A negative count is marked as a failed read, since no list size gives one. The list ends
      // up empty in either case.
      if (!m_pStream || !m_pStream->Read(count) || count < 0)
      {
        if (m_pStream && count < 0)
          m_pStream->MarkReadFailed();
        member->clear();
        break;
      }
      member->clear();
      // Each text takes at least its 4-byte length: a count the stream cannot
      // hold fails in the reads below and must not reserve memory first.
      member->reserve(static_cast<size_t>(std::min(count, m_pStream->Remaining() / 4)));
      // If 40 bytes remain, a count of 1000000 reserves room for 10 texts, and the loop ends at
      // the first text that cannot be read.
      for (int32_t i = 0; i < count; i++)
      {
        std::string text;
        if (!ReadBinaryText(*m_pStream, text))
        {
          // A list cut short is dropped whole, so callers never see only its first part.
          member->clear();
          break;
        }
        member->push_back(std::move(text));
      }
      break;
    }
    case Mode_WriteBinary:
      if (m_pStream)
      {
        // The count goes first as 32 bits, then the texts, matching the order in which the read
        // case takes them.
        m_pStream->Write(static_cast<int32_t>(member->size()));
        for (const std::string& text : *member)
          m_pStream->WriteString(text.c_str());
      }
      break;
    case Mode_Defaults:
      member->clear();
      break;
  }
}

// JSON stores the name but the stream stores the index, so reordering the name table changes the
// meaning of existing binary data and not of JSON. In JSON an unknown name gives the default,
// while an empty one gives index 0.
void CSerializer::SerializeEnum(const char* key, int32_t* member, int32_t defaultValue, const char* const* names)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(key);
    if (value && value->IsString())
      *member = FindNameIndex(JsonText(*value), names, defaultValue);
    else
      *member = defaultValue;
  }
  else if (m_iMode == Mode_WriteJson && *member != defaultValue)
  {
    int32_t count = 0;
    // The table's length is found from its closing null. With three names the indexes 0 to 2 pass
    // the check below; without a table the count is 0 and no index passes.
    while (names && names[count])
      count++;
    // A damaged cache can hold any index; the table must not be read past its end.
    if (*member < 0 || *member >= count)
    {
      LogPrintF("Not written: %s index %i is outside its name table", true, key, *member);
      return;
    }
    WriteText(key, names[*member]);
  }
}

void CSerializer::SerializeFlags(const char* key, uint32_t* member, uint32_t defaultValue, const char* const* names)
{
  if (SerializePlain(member, defaultValue))
    return;
  if (m_iMode == Mode_ReadJson)
  {
    const rapidjson::Value* value = ReadMember(key);
    // The names found replace the whole mask; bits of the default are not merged in.
    if (value && value->IsString())
      *member = TextParseFlags(JsonText(*value), names);
    else
      *member = defaultValue;
  }
  else if (m_iMode == Mode_WriteJson && *member != defaultValue)
  {
    WriteText(key, FlagNamesFromMask(*member, names).c_str());
  }
}

// Starts a property listing with no object, JSON or stream attached, so nothing from an earlier
// operation can be reached. In this mode the Serialize methods leave their members untouched.
// m_lProperties is kept; only Clear empties it.
void CSerializer::BeginListing()
{
  m_iMode = Mode_PropertyList;
  m_pSourceObject = nullptr;
  m_pTargetObject = nullptr;
  m_pJsonValue = nullptr;
  m_pJsonAllocator = nullptr;
  m_pStream = nullptr;
  m_lValues.clear();
  m_iValueCounter = 0;
  m_iCompareIndex = 0;
  for (CGfxItem*& item : m_apArtProperties)
    item = nullptr;
  m_iArtPropertyCount = 0;
}

void CSerializer::Clear()
{
  BeginListing();
  // Has to follow BeginListing, which sets the listing mode itself.
  m_iMode = Mode_Idle;
  m_lProperties.clear();
}

bool CSerializer::AddArtProperty(CGfxItem* item)
{
  VASSERT(m_iArtPropertyCount >= 0 && m_iArtPropertyCount < kMaxArtProperties);
  // Tested before the store, so a full table or a damaged count never writes outside the array.
  // The item is then not kept and the caller gets false. A null item is accepted and takes up a
  // slot.
  if (m_iArtPropertyCount < 0 || m_iArtPropertyCount >= kMaxArtProperties)
    return false;
  m_apArtProperties[m_iArtPropertyCount++] = item;
  return true;
}
