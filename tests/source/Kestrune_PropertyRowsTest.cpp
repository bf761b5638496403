// The editor's property rows of every registered kind: each stored key has a
// row, the compare mode marks exactly the rows that differ, and a row's value
// text, written back the way the sidebar writes it, reads back as the same
// object.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "GameStateTestUtil.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"
#include "Vantro/Str.h"

namespace
{
constexpr int32_t kRowFlagLowerCase = 0x1000;

// Keys of a level file that are no property rows: the kind's name, and the
// impulse and sound lists, which the editor edits with its own tools.
bool IsNoRowKey(const std::string& key)
{
  if (key == "type")
    return true;
  for (const char* prefix : {"impulse", "sound"})
  {
    const size_t n = strlen(prefix);
    if (key.size() > n && key.compare(0, n, prefix) == 0 && isdigit(static_cast<unsigned char>(key[n])))
      return true;
  }
  return false;
}

// Stored keys that a kind keeps out of its rows on purpose.
bool IsNoRowKey(int32_t kind, const std::string& key)
{
  static const struct
  {
    const char* type;
    const char* key;
  } kKeptOut[] = {
      // The paddle's rest angle and side are set with the rotate handle and
      // the flip button.
      {"flipper_basic", "angle"},
      {"flipper_basic", "left"},
      // A map area's lists are the level's map information, gathered from the
      // level, not edited.
      {"map_area", "collectibles"},
      {"map_area", "objectives"},
      {"map_area", "mailboxes"},
      {"map_area", "chests"},
      {"map_area", "beacons"},
      {"map_area", "fruit_altars"},
      {"map_area", "premium_flippers"},
      {"map_area", "quest_destinations"},
      {"map_area", "beelines"},
      {"map_area", "level_triggers"},
      {"map_area", "outgoing_impulses"},
  };
  if (IsNoRowKey(key))
    return true;
  for (const auto& entry : kKeptOut)
  {
    if (key == entry.key && strcmp(GetObjectTypeName(kind), entry.type) == 0)
      return true;
  }
  return false;
}

// Rows whose member the kind sets from other members after reading: an edit
// of the row alone changes nothing.
bool IsDerivedRow(int32_t kind, const std::string& key)
{
  static const struct
  {
    const char* type;
    const char* key;
  } kDerived[] = {
      {"critter_slug_spawner", "radius"}, // always the nest's own radius
      {"fx_emit_line", "pos0"},           // the ends of the node's line
      {"fx_emit_line", "pos1"},
      {"fx_emit_rectangle", "rect"}, // the node's box
      {"gfx_phys_grid", "new_seed"},     // buttons, never stored
      {"gfx_extrude", "rebuild_extrude"},
  };
  for (const auto& entry : kDerived)
  {
    if (key == entry.key && strcmp(GetObjectTypeName(kind), entry.type) == 0)
      return true;
  }
  return false;
}

std::shared_ptr<CObject> Make(int32_t kind) { return CreateObjectById(kind, nullptr); }

std::string Name(int32_t kind) { return GetObjectTypeName(kind); }

std::vector<CPropertyEntry> ListRows(CObject& object)
{
  CSerializer s;
  s.Clear();
  s.m_iMode = CSerializer::Mode_PropertyList;
  s.m_pTargetObject = &object;
  object.Serialize(s);
  return s.m_lProperties;
}

// The rows of the first object as the sidebar marks them against the other;
// consumed is how many rows the compare pass stepped over.
std::vector<CPropertyEntry> CompareRows(CObject& first, CObject& other, int32_t& consumed)
{
  CSerializer s;
  s.Clear();
  s.m_iMode = CSerializer::Mode_PropertyList;
  s.m_pTargetObject = &first;
  first.Serialize(s);
  s.m_iMode = CSerializer::Mode_Compare;
  s.m_iCompareIndex = 0;
  s.m_pSourceObject = &first;
  s.m_pTargetObject = &other;
  other.Serialize(s);
  consumed = s.m_iCompareIndex;
  return s.m_lProperties;
}

std::set<std::string> MarkedKeys(const std::vector<CPropertyEntry>& rows)
{
  std::set<std::string> keys;
  for (const CPropertyEntry& row : rows)
  {
    if (row.m_bMixed)
      keys.insert(row.m_sKey);
  }
  return keys;
}

// The rows the compare of the two objects must mark: the rows whose texts
// differ (or that the other object lists otherwise, as a part of another
// type does) and the rows of the stored keys that differ. An art item's row
// also stands for its texture format, a key of the object; a map area's
// level row for the map information lists, which have no rows.
std::set<std::string> ExpectedMarks(CObject& first, CObject& other, const std::set<std::string>& changedKeys,
                                    std::set<std::string>& allowed)
{
  const std::vector<CPropertyEntry> a = ListRows(first);
  const std::vector<CPropertyEntry> b = ListRows(other);
  std::set<std::string> expected;
  const bool mapArea = strcmp(GetObjectTypeName(first.m_iKind), "map_area") == 0;
  for (const std::string& key : changedKeys)
  {
    if (mapArea && IsNoRowKey(first.m_iKind, key))
      expected.insert("level");
  }
  auto listed = [](const std::vector<CPropertyEntry>& rows, const std::string& key, const std::string* value) {
    for (const CPropertyEntry& row : rows)
    {
      if (row.m_sKey == key && (!value || row.m_sValue == *value))
        return true;
    }
    return false;
  };
  for (size_t i = 0; i < a.size(); ++i)
  {
    bool differs = changedKeys.count(a[i].m_sKey) != 0;
    if (i < b.size() && a[i].m_sKey == b[i].m_sKey)
      differs |= a[i].m_sValue != b[i].m_sValue;
    else if (i < b.size() && a[i].m_sValue == b[i].m_sValue && !listed(a, b[i].m_sKey, nullptr))
      ; // one member under a key that follows another member
    else
      differs |= !listed(b, a[i].m_sKey, &a[i].m_sValue);
    if (differs)
      expected.insert(a[i].m_sKey);
    if (a[i].m_iKind == PropertyKind_ArtItem && changedKeys.count("texture_format"))
      allowed.insert(a[i].m_sKey);
  }
  return expected;
}

// Empty when the compare marks what ExpectedMarks gives, else what it marks.
std::string WrongMarks(CObject& first, CObject& other, const std::set<std::string>& changedKeys)
{
  int32_t consumed = 0;
  const std::vector<CPropertyEntry> rows = CompareRows(first, other, consumed);
  std::string wrong;
  if (consumed != static_cast<int32_t>(rows.size()))
    wrong = "compare steps over " + std::to_string(consumed) + " of " + std::to_string(rows.size()) + " rows; ";
  std::set<std::string> allowed;
  const std::set<std::string> expected = ExpectedMarks(first, other, changedKeys, allowed);
  std::set<std::string> marked = MarkedKeys(rows);
  for (const std::string& key : allowed)
  {
    if (!expected.count(key))
      marked.erase(key);
  }
  if (marked == expected)
    return wrong;
  wrong += "marks [";
  for (const std::string& key : marked)
    wrong += key + " ";
  wrong += "] for [";
  for (const std::string& key : expected)
    wrong += key + " ";
  return wrong + "]";
}

std::set<std::string> JsonKeys(const std::string& text)
{
  rapidjson::Document document;
  std::set<std::string> keys;
  if (JsonParseText(document, text.data(), text.size()) && document.IsObject())
  {
    for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it)
      keys.insert(it->name.GetString());
  }
  return keys;
}

// The top-level keys whose values differ between two written objects.
std::set<std::string> ChangedKeys(const std::string& a, const std::string& b)
{
  rapidjson::Document da, db;
  std::set<std::string> keys;
  if (!JsonParseText(da, a.data(), a.size()) || !JsonParseText(db, b.data(), b.size()))
    return {"(invalid)"};
  for (auto it = da.MemberBegin(); it != da.MemberEnd(); ++it)
  {
    auto other = db.FindMember(it->name);
    if (other == db.MemberEnd() || other->value != it->value)
      keys.insert(it->name.GetString());
  }
  for (auto it = db.MemberBegin(); it != db.MemberEnd(); ++it)
  {
    if (!da.HasMember(it->name))
      keys.insert(it->name.GetString());
  }
  return keys;
}

std::vector<uint8_t> BinaryBytes(CObject& object)
{
  const CByteStream written = WriteObjectBinary(object);
  return std::vector<uint8_t>(written.Data(), written.Data() + written.Cursor());
}

// A state of the kind read from a binary form; null unless the reader took
// every byte and the state's JSON form reads back as the whole state (no
// index outside its table, nothing the JSON form leaves out).
std::shared_ptr<CObject> ValidState(int32_t kind, const std::vector<uint8_t>& bytes)
{
  std::shared_ptr<CObject> object = Make(kind);
  if (ReadObjectBinary(*object, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
    return nullptr;
  const std::string text = ObjectJsonText(*object);
  std::shared_ptr<CObject> again = Make(kind);
  if (!ReadObjectJsonText(*again, text) || ObjectJsonText(*again) != text || BinaryBytes(*again) != bytes)
    return nullptr;
  return object;
}

// States near the defaults found without knowing the kind's members: the
// binary form with one bit flipped, and with a one-letter text or a one-text
// list put where the form holds a zero count.
std::vector<std::shared_ptr<CObject>> NearbyStates(int32_t kind)
{
  std::shared_ptr<CObject> base = Make(kind);
  const std::vector<uint8_t> bytes = BinaryBytes(*base);
  // The impulse and sound counts of the base (after the id and, where the
  // kind has one, the position) are no properties; the object tests cover them.
  const int32_t shape = GetObjectDef(kind).m_iShape;
  const bool positioned = shape != ObjectShape_Link && shape != ObjectShape_Child && shape != ObjectShape_NoPosition;
  const size_t countsAt = positioned ? 12 : 4;
  std::vector<std::shared_ptr<CObject>> states;
  for (size_t i = 0; i < bytes.size(); ++i)
  {
    if (i >= countsAt && i < countsAt + 8)
      continue;
    std::vector<uint8_t> flipped = bytes;
    flipped[i] ^= 1;
    if (std::shared_ptr<CObject> state = ValidState(kind, flipped))
      states.push_back(state);
    if (i + 4 > bytes.size() || bytes[i] || bytes[i + 1] || bytes[i + 2] || bytes[i + 3] ||
        (i + 4 > countsAt && i < countsAt + 8))
      continue;
    for (const std::vector<uint8_t>& insert :
         {std::vector<uint8_t>{1, 0, 0, 0, 'q'}, std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 'q'}})
    {
      std::vector<uint8_t> grown(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
      grown.insert(grown.end(), insert.begin(), insert.end());
      grown.insert(grown.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i + 4), bytes.end());
      if (std::shared_ptr<CObject> state = ValidState(kind, grown))
        states.push_back(state);
    }
  }
  return states;
}

std::string Lower(std::string text)
{
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The sidebar's write of a value: the object's JSON form with the row's
// member replaced, read back into the object. A null value removes the member.
void ApplyJson(CObject& object, const CPropertyEntry& row, const rapidjson::Value& given)
{
  rapidjson::Document document;
  document.SetObject();
  object.WriteJson(CJsonNode(document));
  auto& allocator = document.GetAllocator();
  rapidjson::Value value(given, allocator);
  auto found = document.FindMember(row.m_sKey.c_str());
  if (found != document.MemberEnd())
    found->value = value;
  else
    document.AddMember(rapidjson::Value(row.m_sKey.c_str(), allocator), value, allocator);
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pTargetObject = &object;
  s.m_pJsonValue = &document;
  s.m_pJsonAllocator = &allocator;
  object.Serialize(s);
}

// A value text as the sidebar writes it: an integer for int, angle and
// duration rows, a float for float rows, a text otherwise.
void ApplyText(CObject& object, const CPropertyEntry& row, const std::string& text)
{
  rapidjson::Document holder;
  auto& allocator = holder.GetAllocator();
  rapidjson::Value value;
  switch (row.m_iKind)
  {
  case PropertyKind_Int:
  case PropertyKind_Angle:
  case PropertyKind_DurationMs:
    value.SetInt(static_cast<int>(strtol(text.c_str(), nullptr, 10)));
    break;
  case PropertyKind_Float:
    value.SetDouble(static_cast<double>(static_cast<float>(strtod(text.c_str(), nullptr))));
    break;
  default:
  {
    const bool lower = (row.m_iKind >= PropertyKind_ArtItem && row.m_iKind != PropertyKind_ObjectRef) ||
                       (row.m_iFlags & kRowFlagLowerCase);
    const std::string shown = lower ? Lower(text) : text;
    value.SetString(shown.c_str(), static_cast<rapidjson::SizeType>(shown.size()), allocator);
    break;
  }
  }
  ApplyJson(object, row, value);
}

// Another value for the row as the sidebar's editors write it: the art
// picker writes an art item as its JSON object, the text box a text.
void ApplyOther(CObject& object, const CPropertyEntry& row, const std::string& text)
{
  if (row.m_iKind != PropertyKind_ArtItem)
  {
    ApplyText(object, row, text);
    return;
  }
  rapidjson::Document item;
  item.SetObject();
  item.AddMember("image", rapidjson::Value(text.c_str(), item.GetAllocator()), item.GetAllocator());
  ApplyJson(object, row, item);
}

// Rows whose value text, written back, does not give the same object.
std::vector<std::string> RowsThatDoNotReadBack(int32_t kind, CObject& object)
{
  std::vector<std::string> failures;
  const std::string expected = ObjectJsonText(object);
  for (const CPropertyEntry& row : ListRows(object))
  {
    std::shared_ptr<CObject> copy = Make(kind);
    copy->CopyFrom(object);
    ApplyText(*copy, row, row.m_sValue);
    const std::string got = ObjectJsonText(*copy);
    if (got != expected)
      failures.push_back(Name(kind) + ":" + row.m_sKey + " text '" + row.m_sValue + "' gives " + got + " for " +
                         expected);
  }
  return failures;
}

// A number list ("a,b", "a,b,c,d") with its first number raised by one.
std::string RaiseFirstNumber(const std::string& text)
{
  char* end = nullptr;
  const double first = strtod(text.c_str(), &end);
  if (end == text.c_str())
    return "1" + text;
  char number[64];
  snprintf(number, sizeof(number), "%g", first + 1.0);
  return number + std::string(end);
}

// The first table name other than the current one; "_" entries are placeholders.
std::string OtherName(const char* const* names, const std::string& current)
{
  for (int32_t i = 0; names && names[i]; ++i)
  {
    if (strcmp(names[i], "_") != 0 && Lower(names[i]) != Lower(current))
      return names[i];
  }
  return current;
}

// Another value for the row, of the row's kind.
std::string OtherText(const CPropertyEntry& row)
{
  const std::string& value = row.m_sValue;
  switch (row.m_iKind)
  {
  case PropertyKind_Int:
  {
    int64_t next = strtoll(value.c_str(), nullptr, 10) + 1;
    if ((row.m_iFlags & 0x800) && next > row.m_fClampMax)
      next -= 2;
    return std::to_string(next);
  }
  case PropertyKind_Angle:
    return std::to_string(strtoll(value.c_str(), nullptr, 10) + 100000);
  case PropertyKind_DurationMs:
    return std::to_string(strtoll(value.c_str(), nullptr, 10) + 1000);
  case PropertyKind_Check:
    return value == "1" ? "0" : "1";
  case PropertyKind_Float:
    return FormatFloatText(static_cast<float>(strtod(value.c_str(), nullptr)) + 0.5f);
  case PropertyKind_Force:
  case PropertyKind_Pos:
    return RaiseFirstNumber(value);
  case PropertyKind_Color:
    return value.size() > 1 && value.back() == '0' ? value.substr(0, value.size() - 1) + "1"
                                                   : value.substr(0, value.size() - 1) + "0";
  case PropertyKind_Choice:
    return OtherName(row.m_ppszNames, value);
  case PropertyKind_FixedChoice:
    return OtherName(kCurveNames, value);
  case PropertyKind_FlagSet:
    return value.empty() ? OtherName(row.m_ppszNames, value) : std::string();
  case PropertyKind_ObjectRef:
    return std::to_string(strtoll(value.c_str(), nullptr, 10) + 7);
  case PropertyKind_Text:
    if (!value.empty() && (isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-') &&
        value.find(',') != std::string::npos)
      return RaiseFirstNumber(value);
    return value + "q";
  default:
    return value + "q";
  }
}

// The defaults with one row edited to another value, one state per row.
std::vector<std::shared_ptr<CObject>> EditedStates(int32_t kind)
{
  std::shared_ptr<CObject> defaults = Make(kind);
  std::vector<std::shared_ptr<CObject>> states;
  for (const CPropertyEntry& row : ListRows(*defaults))
  {
    std::shared_ptr<CObject> edited = Make(kind);
    edited->CopyFrom(*defaults);
    ApplyOther(*edited, row, OtherText(row));
    states.push_back(edited);
  }
  return states;
}

class PropertyRowsTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override { ResetServicesForTest(); }
  void TearDown() override { ResetServicesForTest(); }
};
} // namespace

TEST_F(PropertyRowsTest, EveryStoredKeyOfEveryKindHasARow)
{
  std::set<std::string> missing;
  int32_t statesSeen = 0;
  for (int32_t kind = 1; kind < kObjectKindCount; ++kind)
  {
    std::shared_ptr<CObject> defaults = Make(kind);
    ASSERT_TRUE(defaults) << kind;
    EXPECT_FALSE(ListRows(*defaults).empty()) << Name(kind);
    std::vector<std::shared_ptr<CObject>> states = NearbyStates(kind);
    for (std::shared_ptr<CObject>& edited : EditedStates(kind))
      states.push_back(std::move(edited));
    for (const std::shared_ptr<CObject>& state : states)
    {
      ++statesSeen;
      std::set<std::string> rowKeys;
      for (const CPropertyEntry& row : ListRows(*state))
        rowKeys.insert(row.m_sKey);
      for (const std::string& key : JsonKeys(ObjectJsonText(*state)))
      {
        if (!IsNoRowKey(kind, key) && !rowKeys.count(key))
          missing.insert(Name(kind) + ":" + key);
      }
    }
  }
  EXPECT_GT(statesSeen, kObjectKindCount * 4);
  std::string list;
  for (const std::string& entry : missing)
    list += entry + "\n";
  EXPECT_TRUE(missing.empty()) << list;
}

TEST_F(PropertyRowsTest, CompareMarksNothingAgainstACopyAndExactlyTheChangedMember)
{
  std::vector<std::string> failures;
  for (int32_t kind = 1; kind < kObjectKindCount; ++kind)
  {
    std::shared_ptr<CObject> defaults = Make(kind);
    const std::string defaultText = ObjectJsonText(*defaults);
    std::vector<std::shared_ptr<CObject>> states = NearbyStates(kind);
    states.push_back(defaults);
    for (const std::shared_ptr<CObject>& state : states)
    {
      const std::string text = ObjectJsonText(*state);
      std::shared_ptr<CObject> copy = Make(kind);
      copy->CopyFrom(*state);
      if (std::string wrong = WrongMarks(*state, *copy, {}); !wrong.empty())
        failures.push_back(Name(kind) + " against a copy: " + wrong + " in " + text);
      const std::set<std::string> changed = ChangedKeys(defaultText, text);
      if (changed.size() > 1)
        continue;
      if (std::string wrong = WrongMarks(*defaults, *state, changed); !wrong.empty())
        failures.push_back(Name(kind) + ": " + wrong + " in " + text);
    }
  }
  std::string list;
  for (const std::string& entry : failures)
    list += entry + "\n";
  EXPECT_TRUE(failures.empty()) << list;
}

TEST_F(PropertyRowsTest, EveryRowEditsItsMemberAndEveryRowTextReadsBack)
{
  std::vector<std::string> failures;
  auto check = [&failures](int32_t kind, CObject& object) {
    for (std::string& failure : RowsThatDoNotReadBack(kind, object))
      failures.push_back(std::move(failure));
  };
  for (int32_t kind = 1; kind < kObjectKindCount; ++kind)
  {
    std::shared_ptr<CObject> defaults = Make(kind);
    check(kind, *defaults);
    const std::string defaultText = ObjectJsonText(*defaults);
    const std::vector<CPropertyEntry> rows = ListRows(*defaults);
    for (const CPropertyEntry& row : rows)
    {
      const std::string other = OtherText(row);
      std::shared_ptr<CObject> edited = Make(kind);
      edited->CopyFrom(*defaults);
      ApplyOther(*edited, row, other);
      const std::string text = ObjectJsonText(*edited);
      const std::set<std::string> changed = ChangedKeys(defaultText, text);
      if (IsDerivedRow(kind, row.m_sKey))
        continue;
      if (!changed.count(row.m_sKey))
      {
        failures.push_back(Name(kind) + ":" + row.m_sKey + " set to '" + other + "' gives " + text);
        continue;
      }
      check(kind, *edited);
      if (std::string wrong = WrongMarks(*defaults, *edited, changed); !wrong.empty())
        failures.push_back(Name(kind) + ":" + row.m_sKey + " edited: " + wrong + " in " + text);
    }
  }
  std::string list;
  for (const std::string& entry : failures)
    list += entry + "\n";
  EXPECT_TRUE(failures.empty()) << list;
}

TEST_F(PropertyRowsTest, RowSettingsCarryTheFlagsThatMakeTheSidebarUseThem)
{
  std::vector<std::string> failures;
  for (int32_t kind = 1; kind < kObjectKindCount; ++kind)
  {
    std::shared_ptr<CObject> object = Make(kind);
    for (const CPropertyEntry& row : ListRows(*object))
    {
      if ((row.m_pfValues || row.m_iValueCount) && (!(row.m_iFlags & 0x10) || !row.m_pfValues || row.m_iValueCount < 1))
        failures.push_back(Name(kind) + ":" + row.m_sKey + " has values without flag 0x10");
      if (row.m_pszKeyPrefix && !(row.m_iFlags & 0x80))
        failures.push_back(Name(kind) + ":" + row.m_sKey + " has a key prefix without flag 0x80");
      if ((row.m_iFlags & 0x40) && !row.m_pszNoneLabel)
        failures.push_back(Name(kind) + ":" + row.m_sKey + " has flag 0x40 without a none label");
    }
  }
  std::string list;
  for (const std::string& entry : failures)
    list += entry + "\n";
  EXPECT_TRUE(failures.empty()) << list;
}

// A row's hidden flag for a kind in a level of the given type (0: no level).
bool RowHidden(const char* type, const char* key, const char* setKey, const char* setText, uint32_t levelType)
{
  CLevel level;
  std::shared_ptr<CObject> info = Make(FindObjectKindByType("levelinfo"));
  std::shared_ptr<CObject> object = Make(FindObjectKindByType(type));
  if (levelType)
  {
    AsLevelInfo(info.get())->m_uLevelType = levelType;
    level.m_pLevelInfo = info.get();
    object->m_pLevel = &level;
  }
  if (setKey)
    ApplyText(*object, CPropertyEntry(PropertyKind_Text, setKey, "", ""), setText);
  bool hidden = false;
  for (const CPropertyEntry& row : ListRows(*object))
  {
    if (row.m_sKey == key)
      hidden = (row.m_iFlags & 0x2000) != 0;
  }
  object->m_pLevel = nullptr;
  return hidden;
}

TEST_F(PropertyRowsTest, RowsTheSettingsLeaveUnusedAreHidden)
{
  struct
  {
    const char* type;
    const char* key;
    const char* setKey;
    const char* setText;
    uint32_t levelType;
    bool hidden;
  } cases[] = {
      {"special_npc", "screen_x", nullptr, nullptr, 0, true},
      {"special_npc", "screen_y", nullptr, nullptr, 0, true},
      {"special_npc", "screen_x", "render_in_screen_space", "1", 0, false},
      {"special_npc", "screen_y", "render_in_screen_space", "1", 0, false},
      {"sound_point", "started", nullptr, nullptr, 0, false},
      {"sound_point", "started", nullptr, nullptr, kLevelInfoTypeDefault, false},
      {"sound_point", "started", nullptr, nullptr, kLevelInfoTypeFx, true},
      {"fx_render", "color_mid", nullptr, nullptr, 0, false},
      {"fx_render", "color_mid", "color_curve", "linear 2", 0, true},
      {"fx_render", "color_end", "color_curve", "linear 2", 0, false},
      {"fx_render", "color_end", "color_curve", "none", 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RowHidden(c.type, c.key, c.setKey, c.setText, c.levelType), c.hidden)
        << c.type << " " << c.key << " " << (c.setKey ? c.setKey : "") << " " << c.levelType;
}

TEST_F(PropertyRowsTest, CheckAndReferenceRowsReadTheirTextsBack)
{
  // The fixture kind holds one member of every row kind.
  std::shared_ptr<CObject_AllRows> object = MakeAllRowsObject();
  struct
  {
    const char* key;
    const char* text;
    const char* stored;
  } cases[] = {
      {"glow", "0", "\"glow\": 0"},          {"loop", "1", "\"loop\": 1"},
      {"spawned", "0", "\"spawned\": 0"},    {"target", "44", "\"target\": 44"},
      {"target", "12abc", "\"target\": 12"}, {"count", "7", "\"count\": 7"},
      // An unsigned row text of a negative member.
      {"loop", "4294967293", "\"loop\": -3"},  {"count", "99999999999", "\"count\": 2147483647"},
  };
  for (const auto& c : cases)
  {
    CPropertyEntry row(PropertyKind_Text, c.key, "", "");
    std::shared_ptr<CObject_AllRows> copy = MakeAllRowsObject();
    ApplyText(*copy, row, c.text);
    EXPECT_NE(ObjectJsonText(*copy).find(c.stored), std::string::npos) << c.key << " " << ObjectJsonText(*copy);
  }
}
