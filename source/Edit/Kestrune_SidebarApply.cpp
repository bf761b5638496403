// Applying an edited value to the selected objects through their JSON form.
#include "Edit/Kestrune_Sidebar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <rapidjson/document.h>

#include "Edit/Kestrune_Edit.h"
#include "Vantro/ValueText.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_Level.h"
#include "Kestrune_ObjectList.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"

namespace
{
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Typed text is outside input: the digits saturate to the int32 range and
// no number at all reads 0.
int32_t LeadingInt(const char* text)
{
  const char* at = text;
  while (IsBlank(*at))
    ++at;
  bool negative = false;
  if (*at == '+' || *at == '-')
    negative = *at++ == '-';
  int64_t value = 0;
  for (; IsDigit(*at); ++at)
  {
    value = value * 10 + (*at - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1)
      value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative)
    value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Only a decimal number counts (no "nan", "inf" or hex words); it
// saturates to the float range, and no number reads 0.
float LeadingFloat(const char* text)
{
  const char* start = text;
  while (IsBlank(*start))
    ++start;
  const char* at = start;
  if (*at == '+' || *at == '-')
    ++at;
  const char* digits = at;
  while (IsDigit(*at))
    ++at;
  bool any = at > digits;
  if (*at == '.')
  {
    ++at;
    const char* fraction = at;
    while (IsDigit(*at))
      ++at;
    any = any || at > fraction;
  }
  if (!any)
    return 0.0f;
  if (*at == 'e' || *at == 'E')
  {
    const char* exponent = at + 1;
    if (*exponent == '+' || *exponent == '-')
      ++exponent;
    if (IsDigit(*exponent))
    {
      at = exponent;
      while (IsDigit(*at))
        ++at;
    }
  }
  const std::string number(start, at);
  const double value = strtod(number.c_str(), nullptr);
  if (std::isnan(value))
    return 0.0f;
  return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// The length of the well-formed UTF-8 sequence at the text, 0 when it is
// ill-formed (overlong forms, surrogates and code points past U+10FFFF).
size_t Utf8SequenceLength(const unsigned char* at, size_t left)
{
  const unsigned char c = at[0];
  if (c < 0x80)
    return 1;
  size_t n = 0;
  uint32_t code = 0;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2, code = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, code = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, code = c & 0x07;
  else
    return 0;
  if (left < n)
    return 0;
  for (size_t i = 1; i < n; ++i)
  {
    if ((at[i] & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (at[i] & 0x3F);
  }
  if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return n;
}

// A level file must stay readable: ill-formed UTF-8 becomes '?' byte by byte.
void MakeWellFormed(std::string& text)
{
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();)
  {
    const size_t n = Utf8SequenceLength(bytes + i, text.size() - i);
    if (n == 0)
    {
      out += '?';
      ++i;
      continue;
    }
    out.append(text, i, n);
    i += n;
  }
  text.swap(out);
}

// NaN is 0, infinities the largest floats.
float SaneFloat(float value)
{
  if (std::isnan(value))
    return 0.0f;
  return std::clamp(value, -FLT_MAX, FLT_MAX);
}

// The nearest integer, halves away from zero, saturating.
int32_t SaturatingRound(float value)
{
  if (std::isnan(value))
    return 0;
  return TruncateSaturated(value < 0.0f ? std::ceil(value - 0.5f) : std::floor(value + 0.5f));
}

bool LowerCasesText(const CPropertyEntry& entry)
{
  const int32_t kind = entry.m_iKind;
  return kind == PropertyKind_ArtItem || kind == PropertyKind_ArtName || (kind >= PropertyKind_SoundEvent && kind <= 22) ||
         (entry.m_iFlags & kPropLowerCase);
}

// A float as the undo step names it: 6 decimals, trailing zeros and the
// point trimmed, a value next to zero as 0.
std::string FloatStepText(float value)
{
  if (std::fabs(value) < 1.0000001e-6f)
    value = 0.0f;
  char text[64];
  snprintf(text, sizeof(text), "%.*f", 6, static_cast<double>(value));
  size_t n = strlen(text);
  while (n > 2 && text[n - 1] == '0')
    --n;
  if (n > 1 && text[n - 1] == '.')
    --n;
  return std::string(text, n);
}

// The ids of the objects the edit writes: the selection, or with a
// group-wide property every member of each selected object's group, each once.
std::vector<int32_t> TargetIds(const CLevel& level, const std::vector<int32_t>& selection, bool groupWide)
{
  if (!groupWide)
    return selection;
  std::vector<int32_t> ids;
  auto add = [&ids](int32_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
      ids.push_back(id);
  };
  for (int32_t id : selection)
  {
    CObject* object = CEditSelection::Resolve(id, level);
    if (!object)
    {
      ReportAssert("source/Kestrune_ObjectList", 50);
      continue;
    }
    const CGroupable* groupable = object->GetGroupable();
    const CObject* group = groupable ? CGroupable::FindGroup(*groupable, level) : nullptr;
    if (!group)
    {
      add(id);
      continue;
    }
    for (const CObject* member : GetGroupMembers(level, *group))
      add(member->m_iId);
  }
  return ids;
}

// The value as the JSON member stands in the level file.
void SetMember(rapidjson::Value& member, const CPropertyValue& value, const std::string& text, JsonAllocator& allocator)
{
  switch (value.m_iType)
  {
  case CPropertyValue::Type_Int:
    member.SetInt(value.m_iValue);
    break;
  case CPropertyValue::Type_Float:
    member.SetDouble(static_cast<double>(value.m_fValue));
    break;
  case CPropertyValue::Type_Text:
    member.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
    break;
  default:
    if (value.m_pJson)
      JsonDeepCopy(member, *value.m_pJson, allocator);
    else
      member.SetNull();
    break;
  }
}
// The object read from its JSON form by the reader of level files.
void ReadObject(CObject& object, rapidjson::Value& json)
{
  CSerializer reader;
  reader.Clear();
  reader.m_iMode = CSerializer::Mode_ReadJson;
  reader.m_pTargetObject = &object;
  reader.m_pJsonValue = &json;
  object.Serialize(reader);
}
} // namespace

float LimitPropertyNumber(const CPropertyEntry& entry, float value)
{
  if ((entry.m_iFlags & kPropZeroIsNone) && value == 0.0f)
    return value;
  if (entry.m_iFlags & kPropClampMin)
    value = std::max(value, entry.m_fClampMin);
  if (entry.m_iFlags & kPropClampMax)
    value = std::min(value, entry.m_fClampMax);
  return value;
}

std::string CKestrune_Sidebar::TitleCaseKey(const std::string& key)
{
  std::string out = key;
  bool wordStart = true;
  for (char& c : out)
  {
    if (c == '_')
      c = ' ';
    if (wordStart && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    wordStart = c == ' ';
  }
  return out;
}

void CKestrune_Sidebar::ApplyValue(const CPropertyEntry& entry, CPropertyValue value, bool commit)
{
  CLevel* level = m_pEdit ? m_pEdit->m_pLevel : nullptr;
  if (!level)
    return;
  // The entry and the text may live in the rows that a commit rebuilds.
  const std::string key = entry.m_sKey;
  const int32_t kind = entry.m_iKind;
  const int32_t flags = entry.m_iFlags;
  CGfxItem* const gfxItem = entry.m_pGfxItem;
  std::string text;
  if (value.m_iType == CPropertyValue::Type_Text && value.m_pszText)
    text = value.m_pszText;
  MakeWellFormed(text);

  // 1. Normalise by kind.
  if (value.m_iType == CPropertyValue::Type_Text)
  {
    if (kind == PropertyKind_Int || kind == PropertyKind_Angle || kind == PropertyKind_DurationMs)
      value = CPropertyValue::Int(LeadingInt(text.c_str()));
    else if (kind == PropertyKind_Float)
      value = CPropertyValue::Float(LeadingFloat(text.c_str()));
    else if (LowerCasesText(entry))
      std::transform(text.begin(), text.end(), text.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  }
  if (value.m_iType == CPropertyValue::Type_Float)
  {
    value.m_fValue = SaneFloat(value.m_fValue);
    if (kind != PropertyKind_Float)
      value = CPropertyValue::Int(SaturatingRound(value.m_fValue));
  }

  // 2. Limits.
  if (value.m_iType == CPropertyValue::Type_Int && (flags & (kPropClampMin | kPropClampMax)))
    value.m_iValue = TruncateSaturated(LimitPropertyNumber(entry, static_cast<float>(value.m_iValue)));
  else if (value.m_iType == CPropertyValue::Type_Float)
    value.m_fValue = LimitPropertyNumber(entry, value.m_fValue);

  // 3. Targets.
  const std::vector<int32_t> targets = TargetIds(*level, m_pEdit->m_Selection.m_lSelected, (flags & kPropGroupWide) != 0);

  // 4. Each target through its JSON form, read by the level files' reader.
  for (int32_t id : targets)
  {
    CObject* target = CEditSelection::Resolve(id, *level);
    if (!target)
    {
      ReportAssert("source/Kestrune_ObjectList", 50);
      continue;
    }
    if (flags & kPropGroupObject)
    {
      const CGroupable* groupable = target->GetGroupable();
      target = groupable ? CGroupable::FindGroup(*groupable, *level) : nullptr;
      if (!target)
        continue;
    }
    rapidjson::Document json;
    json.SetObject();
    target->WriteJson(CJsonNode(json));
    rapidjson::Document before;
    before.CopyFrom(json, before.GetAllocator());
    CJsonNode member = CJsonNode(json).GetOrAddMember(key.c_str());
    SetMember(*member.m_pValue, value, text, json.GetAllocator());

    ReadObject(*target, json);
    if (target->m_iId <= 0)
    {
      // An object without an id would drop out of the level: it keeps its old form.
      ReportAssert("source/Objects/Kestrune_Object", 261);
      ReadObject(*target, before);
    }

    if ((kind == PropertyKind_ArtItem || (flags & kPropReapplyMapping)) && gfxItem && level->m_spGfxMapping)
      gfxItem->ApplyMapping(*level, *level->m_spGfxMapping);
    if (!commit)
      target->OnEdited();
  }
  if (!commit)
    return;

  // 5. One named undo step.
  std::string valueText;
  switch (value.m_iType)
  {
  case CPropertyValue::Type_Int:
    valueText = std::to_string(value.m_iValue);
    break;
  case CPropertyValue::Type_Float:
    valueText = FloatStepText(value.m_fValue);
    break;
  case CPropertyValue::Type_Text:
    valueText = text;
    break;
  default:
    break;
  }
  const CObject* first = targets.empty() ? nullptr : CEditSelection::Resolve(targets.front(), *level);
  const char* typeName = first ? GetObjectTypeName(first->m_iKind) : nullptr;
  const std::string name =
    "Set '" + TitleCaseKey(key) + "' to " + valueText + " on " + std::string(typeName ? typeName : "");
  if (!m_pEdit->RecordSelectionChanges(targets, (flags & kPropRefreshLists) == 0, name.c_str()))
    for (int32_t id : targets)
      if (CObject* object = CEditSelection::Resolve(id, *level))
        object->OnEdited();
}
