/*
 * Places a level as a rectangle on a world-map level and keeps a digest of its contents there,
 * readable while the level itself is not loaded. In the editor, OnLevelEnter finds the level,
 * loaded or read as a scratch copy, and UpdateMapInfo rebuilds the digest from its objects and
 * points the level back at the map. Serialize carries the digest, while SerializeSaveState carries
 * progress: the visited flag, waiting triggers and done sets. Inputs either change quest progress
 * or queue as triggers until the level is running. The done sets are shared state, guarded by the
 * save state's progress lock.
 */
#include "Objects/Kestrune_ObjectMapArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectCannon.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlatFlipper.h"
#include "Objects/Kestrune_ObjectFruitAltar.h"
#include "Objects/Kestrune_ObjectLevelFlow.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectQuestDestination.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/FontBase.h"
#include "Vantro/Image.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Str.h"
#include "Vantro/StrView.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

namespace
{
// These kinds are compared with m_iKind in UpdateMapInfo to pick the objects worth recording on
// the map.
constexpr int32_t kKindLevelLoad = 88;
constexpr int32_t kKindFlatFlipper = 32;
constexpr int32_t kKindBeelineCannon = 37;
constexpr int32_t kKindGfxClip = 120;
// Impulse targets with this bit lie in the world-map level.
constexpr int32_t kWorldMapTargetBit = 0x400000;
constexpr uint32_t kThumbArtFlags = 0x40000200u;
constexpr uint32_t kThumbGeometryFlags = 0x42000E00u;
// Editor, in screen pixels.
constexpr float kOutlineHitPixels = 6.0f;
constexpr float kRotateHandleGap = 21.0f;
constexpr float kDashStep = 18.0f;
constexpr float kDashWidth = 4.0f;
constexpr float kFlatLineWidth = 10.0f;
// Thumbnail pixels to map units: an image 160 pixels wide is drawn 1280 units wide.
constexpr float kThumbnailScale = 8.0f;
constexpr Color32 kSelectedFill = 0x40E98256u;
constexpr Color32 kHighlightedFill = 0x20E98256u;
constexpr Color32 kFrameColour = 0x20FFFFFFu;
constexpr Color32 kZoomTextColour = 0x40FFFFFFu;
// The frame's height at zoom 1.
constexpr float kFrameZoomHeight = 640.0f;

const char* const kStyleNames[] = {"none", "adventure", "exploration", "action", "transition", "secret", nullptr};
const char* const kEnvironmentNames[] = {"undef", "jungle", "springs", "caves", "snow", "village", nullptr};
// Read and written as flag names, so one beeline's style can combine several of them.
const char* const kBeelineStyleNames[] = {"jungle", "springs", "caves", "peak", nullptr};
// WriteEntry picks index 0 or 1 from this table and ReadEntry compares the text with "main", so
// the order and the first name must agree with both.
const char* const kQuestTypeNames[] = {"main", "side", nullptr};

// The id lists in their key order, with their done-set and save-state key.
struct CListKeys
{
  MapDoneSet m_Set;
  const char* m_pKey;
  // The save-state key for the ids already done; m_pKey is the key of the full list stored with
  // the map.
  const char* m_pDoneKey;
  // The object kind that UpdateMapInfo gathers into this list.
  int32_t m_iKind;
};
// This table drives Serialize, SerializeSaveState and UpdateMapInfo. The lists go into a binary
// stream without keys, in this order, so moving a row changes the binary layout.
const CListKeys kLists[] = {
  {MapDoneSet_Collectibles, "collectibles", "collectibles_collected", 41},
  {MapDoneSet_Objectives, "objectives", "objectives_cleared", 52},
  {MapDoneSet_Mailboxes, "mailboxes", "mailboxes_delivered", 66},
  {MapDoneSet_Chests, "chests", "chests_opened", 62},
  {MapDoneSet_Beacons, "beacons", "beacons_activated", 67},
  {MapDoneSet_FruitAltars, "fruit_altars", "fruitaltars_unlocked", 58},
  {MapDoneSet_PremiumFlippers, "premium_flippers", "premium_flippers_unlocked", kKindFlatFlipper},
};

// On a match, rest points into text just past the prefix and lives no longer than text does:
// "quest_enable_bridge" with the prefix "quest_enable_" leaves "bridge". Without a match rest is
// left as it was.
bool StartsWith(const char* text, const char* prefix, const char*& rest)
{
  const size_t n = strlen(prefix);
  if (strncmp(text, prefix, n) != 0)
    return false;
  rest = text + n;
  return true;
}

// The source object's member at the member's offset (copy and compare modes).
template <typename T>
const T* SourceOf(const CSerializer& s, const T* member)
{
  if (!s.m_pSourceObject || !s.m_pTargetObject)
    return nullptr;
  // The member must lie inside the target object itself, not in memory the object merely points
  // to, and the source must have the same layout. Only then does the same offset name the same
  // member in both.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(member) - reinterpret_cast<uintptr_t>(s.m_pTargetObject);
  return reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(s.m_pSourceObject) + offset);
}

// A missing key and a value that is not an array both give null, which the readers treat as an
// empty list.
const rapidjson::Value* FindArray(const CSerializer& s, const char* key)
{
  if (!s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return nullptr;
  const auto found = s.m_pJsonValue->FindMember(key);
  if (found == s.m_pJsonValue->MemberEnd() || !found->value.IsArray())
    return nullptr;
  return &found->value;
}

const rapidjson::Value* Member(const rapidjson::Value& object, const char* key)
{
  const auto found = object.FindMember(key);
  return found != object.MemberEnd() ? &found->value : nullptr;
}

// Accepts the loose forms a number may take in JSON: 3.7 is cut to 3, true becomes 1 and a string
// is parsed. A missing value, a null, an array or an object gives the fallback.
int32_t IntOf(const rapidjson::Value* value, int32_t fallback)
{
  if (!value)
    return fallback;
  if (value->IsInt())
    return value->GetInt();
  if (value->IsInt64() || value->IsUint64() || value->IsDouble())
    return static_cast<int32_t>(value->IsDouble() ? value->GetDouble() : static_cast<double>(value->GetInt64()));
  if (value->IsBool())
    return value->GetBool() ? 1 : 0;
  if (value->IsString())
    return StrToInt(value->GetString());
  return fallback;
}

std::string TextOf(const rapidjson::Value* value)
{
  return value && value->IsString() ? std::string(value->GetString(), value->GetStringLength()) : std::string();
}

void ReadPos(const rapidjson::Value& entry, int32_t& x, int32_t& y)
{
  // Starting from zero means an entry without a "pos" string lands at 0,0 rather than at whatever
  // x and y held before.
  CIntPair pos{0, 0};
  if (const rapidjson::Value* value = Member(entry, "pos"); value && value->IsString())
    ParseIntPair(pos, value->GetString(), ',');
  x = pos.x;
  y = pos.y;
}

void AddText(rapidjson::Value& entry, const char* key, const std::string& text, JsonAllocator& allocator)
{
  // The key is stored by reference, so it must outlive the JSON document; the callers pass
  // literals. The text is copied into the allocator, so it may be a temporary.
  entry.AddMember(rapidjson::StringRef(key),
                  rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator), allocator);
}

void AddPos(rapidjson::Value& entry, int32_t x, int32_t y, JsonAllocator& allocator)
{
  char text[256];
  AddText(entry, "pos", FormatIntPair(text, CIntPair{x, y}, ','), allocator);
}

// Mode 2: the list's array under the key, or no key for an empty list.
rapidjson::Value* BeginWrite(CSerializer& s, const char* key, bool empty)
{
  // Null means there is nothing to fill, whether the target is unusable or the list is empty, so
  // callers need one test for both.
  if (!s.m_pJsonValue || !s.m_pJsonValue->IsObject() || !s.m_pJsonAllocator)
    return nullptr;
  const auto found = s.m_pJsonValue->FindMember(key);
  if (empty)
  {
    // The value may already hold this key from an earlier write; leaving it would bring the old
    // entries back on the next read.
    if (found != s.m_pJsonValue->MemberEnd())
      s.m_pJsonValue->EraseMember(found);
    return nullptr;
  }
  if (found != s.m_pJsonValue->MemberEnd())
  {
    // Setting the array drops the old elements, so the caller appends to an empty one.
    found->value.SetArray();
    return &found->value;
  }
  s.m_pJsonValue->AddMember(rapidjson::StringRef(key), rapidjson::Value(rapidjson::kArrayType), *s.m_pJsonAllocator);
  // AddMember moves the new value into the object, so the array has to be looked up again there to
  // be filled.
  return &(*s.m_pJsonValue)[key];
}

// A count read from a binary stream: negative or larger than the bytes left
// could hold (each entry is at least minBytes) fails the stream.
int32_t ReadCount(CByteStream& stream, int32_t minBytes)
{
  int32_t count = 0;
  // With 50 bytes left and 12 per entry, 50 / 12 allows at most 4 entries, so a count of 5 fails
  // here before the loop starts. The lower limit of 1 on minBytes keeps the division valid.
  if (!stream.Read(count) || count < 0 || count > stream.Remaining() / std::max(minBytes, 1))
  {
    stream.MarkReadFailed();
    return 0;
  }
  return count;
}

// The entry members every list kind shares: read and write by key, binary
// in the key order.
void WriteEntry(const CMapIdEntry& entry, rapidjson::Value& out, JsonAllocator& allocator)
{
  // SerializeList picks WriteEntry, ReadEntry, WriteBinary, ReadBinary and MinBytes by entry type,
  // so a new kind of list entry needs all five overloads.
  out.AddMember("id", entry.m_iId, allocator);
  AddPos(out, entry.m_iX, entry.m_iY, allocator);
}
void ReadEntry(CMapIdEntry& entry, const rapidjson::Value& in)
{
  entry.m_iId = IntOf(Member(in, "id"), 0);
  ReadPos(in, entry.m_iX, entry.m_iY);
}
void WriteBinary(const CMapIdEntry& entry, CByteStream& stream)
{
  // The binary order is x, y, id, unlike the JSON order, and ReadBinary must follow it exactly
  // because the stream holds no keys.
  stream.Write(entry.m_iX);
  stream.Write(entry.m_iY);
  stream.Write(entry.m_iId);
}
void ReadBinary(CMapIdEntry& entry, CByteStream& stream)
{
  stream.Read(entry.m_iX);
  stream.Read(entry.m_iY);
  stream.Read(entry.m_iId);
}
// Three 4-byte integers. The pointer argument is there to select the overload and is not read, so
// callers can pass null.
constexpr int32_t MinBytes(const CMapIdEntry*) { return 12; }

void WriteEntry(const CMapBeelineEntry& entry, rapidjson::Value& out, JsonAllocator& allocator)
{
  out.AddMember("id", entry.m_iId, allocator);
  AddPos(out, entry.m_iX, entry.m_iY, allocator);
  AddText(out, "style", FlagNamesFromMask(static_cast<uint32_t>(entry.m_iStyle), kBeelineStyleNames), allocator);
  out.AddMember("sequence", entry.m_iSequence, allocator);
}
void ReadEntry(CMapBeelineEntry& entry, const rapidjson::Value& in)
{
  entry.m_iId = IntOf(Member(in, "id"), 0);
  ReadPos(in, entry.m_iX, entry.m_iY);
  const rapidjson::Value* style = Member(in, "style");
  // The style may be a string of flag names or a plain number; without the key it becomes 1.
  entry.m_iStyle = style && style->IsString()
                     ? static_cast<int32_t>(TextParseFlags(style->GetString(), kBeelineStyleNames))
                     : IntOf(style, 1);
  entry.m_iSequence = IntOf(Member(in, "sequence"), 0);
}
void WriteBinary(const CMapBeelineEntry& entry, CByteStream& stream)
{
  stream.Write(entry.m_iX);
  stream.Write(entry.m_iY);
  stream.Write(entry.m_iId);
  stream.Write(entry.m_iStyle);
  stream.Write(entry.m_iSequence);
}
void ReadBinary(CMapBeelineEntry& entry, CByteStream& stream)
{
  stream.Read(entry.m_iX);
  stream.Read(entry.m_iY);
  stream.Read(entry.m_iId);
  stream.Read(entry.m_iStyle);
  stream.Read(entry.m_iSequence);
}
// Five 4-byte integers; this must change together with WriteBinary, or ReadCount would judge
// counts by the wrong size.
constexpr int32_t MinBytes(const CMapBeelineEntry*) { return 20; }

void WriteFlag(rapidjson::Value& out, const char* key, bool value, JsonAllocator& allocator)
{
  // A false flag leaves no key, and ReadEntry turns a missing key back into false, so both values
  // survive the round trip.
  if (value)
    out.AddMember(rapidjson::StringRef(key), 1, allocator);
}
void WriteEntry(const CQuestRecord& record, rapidjson::Value& out, JsonAllocator& allocator)
{
  out.AddMember("id", record.m_iId, allocator);
  AddText(out, "name", record.m_sName, allocator);
  if (!record.m_sMarker.empty())
    AddText(out, "marker", record.m_sMarker, allocator);
  WriteFlag(out, "skip_update_message", record.m_bSkipUpdateMessage, allocator);
  WriteFlag(out, "skip_complete_message", record.m_bSkipCompleteMessage, allocator);
  WriteFlag(out, "no_map_reveal", record.m_bNoMapReveal, allocator);
  WriteFlag(out, "move_marker", record.m_bMoveMarker, allocator);
  // Any type other than main is written as "side", which matches ReadEntry, where any text other
  // than "main" reads as side.
  const int32_t type = record.m_iQuestType == CQuestRecord::kTypeMain ? 0 : 1;
  AddText(out, "quest_type", kQuestTypeNames[type], allocator);
  AddPos(out, record.m_iX, record.m_iY, allocator);
}
void ReadEntry(CQuestRecord& record, const rapidjson::Value& in)
{
  record.m_iId = IntOf(Member(in, "id"), 0);
  record.m_sName = TextOf(Member(in, "name"));
  record.m_sMarker = TextOf(Member(in, "marker"));
  record.m_bSkipUpdateMessage = IntOf(Member(in, "skip_update_message"), 0) != 0;
  record.m_bSkipCompleteMessage = IntOf(Member(in, "skip_complete_message"), 0) != 0;
  record.m_bNoMapReveal = IntOf(Member(in, "no_map_reveal"), 0) != 0;
  record.m_bMoveMarker = IntOf(Member(in, "move_marker"), 0) != 0;
  record.m_iQuestType = TextOf(Member(in, "quest_type")) == "main" ? CQuestRecord::kTypeMain : CQuestRecord::kTypeSide;
  ReadPos(in, record.m_iX, record.m_iY);
}
void WriteBinary(const CQuestRecord& record, CByteStream& stream)
{
  stream.Write(record.m_iX);
  stream.Write(record.m_iY);
  stream.Write(record.m_iId);
  stream.WriteString(record.m_sName);
  stream.WriteString(record.m_sMarker);
  stream.Write(record.m_iQuestType);
  // The four flags are packed one byte each, and ReadBinary unpacks them by the same positions.
  const uint8_t flags[4] = {record.m_bSkipUpdateMessage, record.m_bSkipCompleteMessage, record.m_bNoMapReveal,
                            record.m_bMoveMarker};
  stream.Write(flags, 4);
}
void ReadBinary(CQuestRecord& record, CByteStream& stream)
{
  stream.Read(record.m_iX);
  stream.Read(record.m_iY);
  stream.Read(record.m_iId);
  stream.ReadString(record.m_sName);
  stream.ReadString(record.m_sMarker);
  stream.Read(record.m_iQuestType);
  // A value from the stream that is not main is folded into side, so later code meets just the two
  // types.
  if (record.m_iQuestType != CQuestRecord::kTypeMain)
    record.m_iQuestType = CQuestRecord::kTypeSide;
  uint8_t flags[4] = {};
  // Failing the stream here makes SerializeList drop the whole list instead of keeping a record
  // with made-up flags.
  if (!stream.ReadBytes(flags, 4))
    stream.MarkReadFailed();
  record.m_bSkipUpdateMessage = flags[0] != 0;
  record.m_bSkipCompleteMessage = flags[1] != 0;
  record.m_bNoMapReveal = flags[2] != 0;
  record.m_bMoveMarker = flags[3] != 0;
}
// The smallest record: four 4-byte integers make 16, the flags add 4, and the two strings take at
// least 4 each, which gives 28.
constexpr int32_t MinBytes(const CQuestRecord*) { return 28; }

// A list member in every mode but the editor's rows (which it has none of);
// in compare mode it only reports whether the source's list differs.
template <typename T>
bool SerializeList(CSerializer& s, const char* key, std::vector<T>* list)
{
  switch (s.m_iMode)
  {
  case CSerializer::Mode_Copy:
    if (const std::vector<T>* source = SourceOf(s, list); source && source != list)
      *list = *source;
    break;
  case CSerializer::Mode_ReadJson:
    // Cleared before the key is looked up, so a file without the key gives an empty list instead
    // of keeping the old one.
    list->clear();
    if (const rapidjson::Value* array = FindArray(s, key))
    {
      for (const rapidjson::Value& element : array->GetArray())
      {
        // Elements that are not objects are skipped, since the entry readers look up members by
        // name.
        if (!element.IsObject())
          continue;
        T entry;
        ReadEntry(entry, element);
        list->push_back(std::move(entry));
      }
    }
    break;
  case CSerializer::Mode_WriteJson:
    if (rapidjson::Value* array = BeginWrite(s, key, list->empty()))
    {
      for (const T& entry : *list)
      {
        rapidjson::Value element(rapidjson::kObjectType);
        WriteEntry(entry, element, *s.m_pJsonAllocator);
        // PushBack moves the element into the array, which is why each pass builds a fresh one.
        array->PushBack(element, *s.m_pJsonAllocator);
      }
    }
    break;
  case CSerializer::Mode_ReadBinary:
    list->clear();
    if (CByteStream* stream = s.m_pStream)
    {
      // ReadCount returns 0 on a bad count, so the loop does not run and the failure test below
      // clears the list.
      const int32_t count = ReadCount(*stream, MinBytes(static_cast<const T*>(nullptr)));
      for (int32_t i = 0; i < count && !stream->ReadFailed(); ++i)
      {
        T entry;
        ReadBinary(entry, *stream);
        list->push_back(std::move(entry));
      }
      // A list is taken whole or not at all: entries read before the failure are dropped too.
      if (stream->ReadFailed())
        list->clear();
    }
    break;
  case CSerializer::Mode_WriteBinary:
    if (CByteStream* stream = s.m_pStream)
    {
      // The count goes first because ReadCount needs it to know how many entries follow.
      stream->Write(static_cast<int32_t>(list->size()));
      for (const T& entry : *list)
        WriteBinary(entry, *stream);
    }
    break;
  case CSerializer::Mode_Defaults:
    list->clear();
    break;
  case CSerializer::Mode_Compare:
  {
    const std::vector<T>* source = SourceOf(s, list);
    // Nothing is changed in this mode. Without a source object there is nothing to compare with,
    // so the answer is false.
    return source && *source != *list;
  }
  default:
    break;
  }
  return false;
}

bool SerializeTextList(CSerializer& s, const char* key, std::vector<std::string>* list)
{
  // Compare mode is answered here because the caller needs the result to mark the level's row; the
  // other modes go to the serializer's own string list.
  if (s.m_iMode == CSerializer::Mode_Compare)
  {
    const std::vector<std::string>* source = SourceOf(s, list);
    return source && *source != *list;
  }
  s.SerializeStringList(key, list);
  return false;
}

// The loaded level of that name, null when it is not loaded.
CLevel* FindLoadedLevel(const std::string& name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!handler || name.empty())
    return nullptr;
  const std::shared_ptr<CResourceBase> found = handler->Find(kKindLevel, name.c_str(), 0, false);
  auto* level = dynamic_cast<CLevel*>(found.get());
  // The pointer carries no ownership, so it is good only while something else keeps the level
  // alive. A level that is still loading or failed to load counts as not found.
  return level && level->GetLoadState() == kResourceLoaded ? level : nullptr;
}

CObject_Map_Area* AreaOf(const CLevel& level) { return level.m_pMapArea; }

// One decimal, trailing zeros cut; within 0.1 of zero it is "0".
std::string FormatFrameZoom(float zoom)
{
  // Catches small values before formatting, so -0.04 shows as "0" and not as "-0.0".
  if (std::fabs(zoom) < 0.1f)
    return "0";
  char text[32];
  snprintf(text, sizeof(text), "%.1f", static_cast<double>(zoom));
  std::string shown = text;
  // 2.04 is printed as "2.0" and shown as "2", while 1.5 stays "1.5".
  if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0)
    shown.resize(shown.size() - 2);
  return shown;
}
} // namespace

void CObject_Map_Area::Serialize(CSerializer& s)
{
  CObject_NodeBase::Serialize(s);
  // The size is a half extent, measured from the centre each way: the default of 32,32 gives a box
  // 64 units wide and high.
  PropIntPairIn(s, "size", &m_Size, CIntPair{32, 32}, -kMaxLevelCoordinate, kMaxLevelCoordinate);
  // The centre of the level's box in the level's own coordinates; GetBounds uses it to shift level
  // positions onto the map.
  PropIntPairIn(s, "local_center", &m_LocalCenter, CIntPair{0, 0}, -kMaxLevelCoordinate, kMaxLevelCoordinate);
  PropGfxBound(s, &m_LocalGfxBound, CIntRect{0, 0, 0, 0});
  if (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary)
  {
    // A file's bound of any size: the box it gives must stay inside 32 bits.
    for (int32_t* edge : {&m_LocalGfxBound.left, &m_LocalGfxBound.top, &m_LocalGfxBound.right, &m_LocalGfxBound.bottom})
    {
      const int32_t held = std::clamp(*edge, -kMaxLevelCoordinate, kMaxLevelCoordinate);
      // No writer stores it: a cache that holds it is damaged.
      if (held != *edge && s.m_iMode == CSerializer::Mode_ReadBinary && s.m_pStream)
        s.m_pStream->MarkReadFailed();
      *edge = held;
    }
  }
  PropColor(s, "geometry_color", &m_uGeometryColor, 0xFF5F5F5Fu);
  bool listsDiffer = false;
  // The |= evaluates its right side even when a difference has been found. A short-circuiting ||
  // would skip the remaining lists, and in the other modes these calls do the actual reading and
  // writing.
  for (const CListKeys& list : kLists)
    listsDiffer |= SerializeList(s, list.m_pKey, &m_alIdLists[list.m_Set]);
  listsDiffer |= SerializeList(s, "quest_destinations", &m_lQuestDestinations);
  listsDiffer |= SerializeList(s, "beelines", &m_lBeelines);
  listsDiffer |= SerializeTextList(s, "level_triggers", &m_lLevelTriggers);
  listsDiffer |= SerializeTextList(s, "outgoing_impulses", &m_lOutgoingImpulses);
  // The lists have no rows of their own: they are the level's map
  // information, so a difference shows on the level's row.
  if (s.m_iMode == CSerializer::Mode_Compare)
  {
    const std::string* source = SourceOf(s, &m_sLevel);
    // This block takes the row that PropLevelName would otherwise use. The index advances even
    // without a source, or each property after this one would be compared against the wrong row.
    const int32_t row = s.m_iCompareIndex++;
    if (source && (listsDiffer || *source != m_sLevel) && row >= 0 &&
        row < static_cast<int32_t>(s.m_lProperties.size()))
      s.m_lProperties[static_cast<size_t>(row)].m_bMixed = true;
  }
  else
  {
    PropLevelName(s, "level", &m_sLevel);
  }
  PropEnum(s, "style", &m_iStyle, 0, kStyleNames);
  PropBool(s, "global_simulation", &m_bGlobalSimulation, false);
  PropBool(s, "manual_loading", &m_bManualLoading, false);
  PropEnum(s, "environment", &m_iEnvironment, 0, kEnvironmentNames);
}

void CObject_Map_Area::SerializeSaveState(CSerializer& s)
{
  PropBool(s, "visited", &m_bVisited, false);
  s.SerializeStringList("pendingtriggers", &m_lPendingTriggers);
  // AddToMapDoneSet and GetMapDoneSet take the same lock, so a save or load sees and leaves the
  // done sets in a consistent state.
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  for (const CListKeys& list : kLists)
  {
    std::vector<int32_t>& done = m_alDoneSets[list.m_Set];
    switch (s.m_iMode)
    {
    case CSerializer::Mode_ReadJson:
      done.clear();
      if (const rapidjson::Value* array = FindArray(s, list.m_pDoneKey))
      {
        for (const rapidjson::Value& element : array->GetArray())
        {
          // Each done entry is an object holding an "id", the form the write case below produces;
          // other elements are ignored.
          if (element.IsObject())
            done.push_back(IntOf(Member(element, "id"), 0));
        }
      }
      break;
    case CSerializer::Mode_WriteJson:
      if (rapidjson::Value* array = BeginWrite(s, list.m_pDoneKey, done.empty()))
      {
        for (int32_t id : done)
        {
          rapidjson::Value element(rapidjson::kObjectType);
          element.AddMember("id", id, *s.m_pJsonAllocator);
          array->PushBack(element, *s.m_pJsonAllocator);
        }
      }
      break;
    case CSerializer::Mode_Copy:
      if (const std::vector<int32_t>* source = SourceOf(s, &done); source && source != &done)
        done = *source;
      break;
    case CSerializer::Mode_Defaults:
      done.clear();
      break;
    // The binary and compare modes leave the done sets untouched.
    default:
      break;
    }
  }
}

bool CObject_Map_Area::HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool)
{
  if (!input)
    return false;
  const char* quest = nullptr;
  if (StartsWith(input, "quest_enable_", quest))
  {
    const CQuestRecord* record = nullptr;
    for (const CQuestRecord& each : m_lQuestDestinations)
    {
      if (each.m_sName == quest)
      {
        record = &each;
        break;
      }
    }
    // A quest without a record on this area is still enabled, with a map handle of 0 and its
    // update message not skipped.
    GetQuestProgress().EnableQuest(m_pLevel, quest, record ? MakeMapHandle(m_iId, record->m_iId) : 0,
                                   record && record->m_bSkipUpdateMessage);
    return true;
  }
  // Disabling and completing share one path: both end in CompleteQuest, with the skip flag taken
  // from the first record of that name.
  if (StartsWith(input, "quest_disable_", quest) || StartsWith(input, "quest_complete_", quest))
  {
    bool skip = false;
    for (const CQuestRecord& each : m_lQuestDestinations)
    {
      if (each.m_sName == quest)
      {
        skip = each.m_bSkipCompleteMessage;
        break;
      }
    }
    GetQuestProgress().CompleteQuest(m_pLevel, quest, skip);
    return true;
  }
  if (StartsWith(input, "quest_clear_", quest))
  {
    GetQuestProgress().ClearQuest(quest);
    return true;
  }
  // Whatever is not a quest input counts as a level trigger. It is queued even when the level is
  // not loaded, and SerializeSaveState keeps the queue, so it can wait across a save.
  m_lPendingTriggers.emplace_back(input);
  const bool editor = g_GameServices.m_bEditorEnabled;
  // The test is for equality so that the message appears once, as the queue reaches that length,
  // and not again for each trigger after it.
  if (editor && static_cast<int32_t>(m_lPendingTriggers.size()) == kLevelTriggerReportCount)
  {
    std::string report = "More than 10 level-trigger impulses were sent to level '" + m_sLevel + "':\n";
    for (const std::string& name : m_lPendingTriggers)
      report += name + "\n";
    CKestrune::ShowError("%s", report.c_str());
  }
  // The trigger is checked before delivery empties the pending list.
  const bool known = std::find(m_lLevelTriggers.begin(), m_lLevelTriggers.end(), input) != m_lLevelTriggers.end();
  // Delivery needs a level that is loaded and between its started and leaving states; otherwise
  // the trigger stays queued.
  if (CLevel* level = FindLoadedLevel(m_sLevel);
      level && level->m_iActivityState >= kLevelStarted && level->m_iActivityState <= kLevelLeaving)
    DeliverLevelTriggers(*level);
  // Outside the editor a trigger counts as handled. In the editor, one that the level does not
  // list gives false, even though it was queued or delivered like the others.
  return !editor || known;
}

void CObject_Map_Area::DeliverLevelTriggers(CLevel& level)
{
  // Firing may send this area more triggers: those wait for the next delivery.
  const std::vector<std::string> pending = std::move(m_lPendingTriggers);
  // The queue has to be empty before the first trigger fires, so that triggers sent back during
  // the loop collect there without touching the batch being walked.
  m_lPendingTriggers.clear();
  for (const std::string& trigger : pending)
    DeliverLevelTrigger(level, trigger);
  // Stored after the whole batch has fired, so the saved level state includes what the triggers
  // changed.
  GetGameState().m_SaveState.StoreLevelState(level);
}

void CObject_Map_Area::ReleaseThumbnails()
{
  m_spArtThumbnail.reset();
  m_spGeometryThumbnail.reset();
}

void CObject_Map_Area::LoadThumbnails()
{
  // The geometry image stands for both: once it is present, neither is requested again. After a
  // change of level name, ReleaseThumbnails must therefore run first.
  if (m_spGeometryThumbnail || m_sLevel.empty())
    return;
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!handler)
    return;
  const std::string folder = "levels/" + m_sLevel;
  m_spArtThumbnail = GetImageResource(*handler, (folder + "/thumb_gfx").c_str(), kThumbArtFlags);
  m_spGeometryThumbnail = GetImageResource(*handler, (folder + "/thumb_geo").c_str(), kThumbGeometryFlags);
}

void CObject_Map_Area::Create()
{
  // Without the release, LoadThumbnails would return early and keep the images of the previous
  // level.
  ReleaseThumbnails();
  if (g_GameServices.m_bEditorEnabled)
  {
    if (LevelExists(m_sLevel.c_str()))
      m_uRuntimeFlags &= ~kObjectFlagEditWarning;
    else
      m_uRuntimeFlags |= kObjectFlagEditWarning;
  }
  LoadThumbnails();
}

void CObject_Map_Area::OnLevelEnter()
{
  if (!g_GameServices.m_bEditorEnabled || m_sLevel.empty())
    return;
  LoadThumbnails();
  CLevel* level = FindLoadedLevel(m_sLevel);
  if (level)
  {
    // The loaded level may hold newer edits than the file, so it replaces the scratch copy.
    // Clearing the flag lets the file be read again once that level is no longer loaded.
    m_spScratchLevel.reset();
    m_bScratchRead = false;
  }
  else if (!m_bScratchRead)
  {
    // Set before the attempt, so a level whose file cannot be read is not tried again on each
    // later entry.
    m_bScratchRead = true;
    auto scratch = std::make_shared<CLevel_Kestrune>();
    scratch->m_sName = m_sLevel;
    // The file alone: the scratch copy is read, never set up or run.
    if (scratch->CLevelBase::Load())
    {
      scratch->ResetRuntime();
      // The load state is set by hand because the base load was called directly, and the test
      // below accepts only a loaded level.
      scratch->m_iLoadState = kResourceLoaded;
      m_spScratchLevel = scratch;
    }
  }
  if (!level && m_spScratchLevel && m_spScratchLevel->GetLoadState() == kResourceLoaded)
    level = m_spScratchLevel.get();
  if (!level)
    return;
  UpdateMapInfo(*this, *level);
  // The digest is already up to date here. More is needed only when UpdateMapInfo had to change
  // the scratch copy, since that copy is not the one that gets saved.
  if (level != m_spScratchLevel.get() || level->m_iModified == kLevelUnmodified)
    return;
  // The level had to be pointed at this map: load it for real so that the
  // change can be saved, and keep it loaded until it is.
  m_spScratchLevel.reset();
  // The file is about to become outdated, so the next entry without a loaded level must read it
  // afresh.
  m_bScratchRead = false;
  std::shared_ptr<CLevel> real = GetLevelResource(g_GameServices.m_pResourceHandler, m_sLevel.c_str(), true);
  if (!real || real->GetLoadState() != kResourceLoaded)
    return;
  // Repeats on the real level the change that was made to the discarded scratch copy.
  UpdateMapInfo(*this, *real);
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
  {
    auto& kept = handler->m_lModifiedLevels;
    // Each level is held once, even if several entries lead here.
    if (std::find(kept.begin(), kept.end(), real) == kept.end())
      kept.push_back(real);
  }
}

CIntRect CObject_Map_Area::GetBounds() const
{
  // Shifts level coordinates to map coordinates. With the area at x 1000 and a local centre of
  // 200, dx is 800, so a graphics edge at -50 in the level lies at 750 on the map.
  const int32_t dx = m_iX - m_LocalCenter.x;
  const int32_t dy = m_iY - m_LocalCenter.y;
  return CIntRect{m_LocalGfxBound.left + dx, m_LocalGfxBound.top + dy, m_LocalGfxBound.right + dx,
                  m_LocalGfxBound.bottom + dy};
}

CIntRect CObject_Map_Area::GetBox() const
{
  return CIntRect{m_iX - m_Size.x, m_iY - m_Size.y, m_iX + m_Size.x, m_iY + m_Size.y};
}

bool CObject_Map_Area::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  const CIntRect box = GetBox();
  const CFloatRect& view = context.m_ViewRect;
  // The comparisons are strict, so an area that merely touches the edge of the view is not
  // visible. The test uses the level box, not the possibly larger graphics bound.
  return view.right > static_cast<float>(box.left) && view.left < static_cast<float>(box.right) &&
         view.bottom > static_cast<float>(box.top) && view.top < static_cast<float>(box.bottom);
}

bool CObject_Map_Area::EditHitTest(const CVector2& point) const
{
  const CIntRect box = GetBox();
  const CVector2 corners[4] = {{static_cast<float>(box.left), static_cast<float>(box.top)},
                               {static_cast<float>(box.right), static_cast<float>(box.top)},
                               {static_cast<float>(box.right), static_cast<float>(box.bottom)},
                               {static_cast<float>(box.left), static_cast<float>(box.bottom)}};
  // Turns screen pixels into map units so the outline is equally easy to hit at each zoom: at 0.5
  // the limit is 12 units, at 2 it is 3.
  const float limit = kOutlineHitPixels / EditCameraZoom();
  return PolygonDistanceSq(corners, 4, point) < limit * limit;
}

CIntPoint CObject_Map_Area::GetEditOutlinePoint(const CVector2& direction) const
{
  const CIntRect box = GetBox();
  const float l = static_cast<float>(box.left), t = static_cast<float>(box.top);
  const float r = static_cast<float>(box.right), b = static_cast<float>(box.bottom);
  const CVector2 corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  const CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const CVector2 exit = PolygonRayExit(corners, 4, centre, direction);
  // The middle of the edge the ray leaves through.
  const float dl = std::fabs(exit.x - l), dr = std::fabs(exit.x - r);
  const float dt = std::fabs(exit.y - t), db = std::fabs(exit.y - b);
  // Comparing floats for equality works below because nearest is an exact copy of one of the four.
  // In a box from 0,0 to 100,60, an exit at 100,40 makes dr 0 and gives the point 100,30. Ties at
  // a corner go to left, then right, then top.
  const float nearest = std::min({dl, dr, dt, db});
  CVector2 middle{(l + r) * 0.5f, (t + b) * 0.5f};
  if (nearest == dl)
    middle.x = l;
  else if (nearest == dr)
    middle.x = r;
  else if (nearest == dt)
    middle.y = t;
  else
    middle.y = b;
  return CIntPoint{static_cast<int32_t>(std::lround(middle.x)), static_cast<int32_t>(std::lround(middle.y))};
}

CIntPoint CObject_Map_Area::SnapEditPosition(const CIntPoint& position, int32_t grid) const
{
  // The top left corner is snapped, not the centre, so the edges meet the grid lines even for an
  // odd half size: with a half width of 20 and the left edge at 32, the centre is at 52.
  const int32_t left = SnapToGrid(position.x - m_Size.x, grid);
  const int32_t top = SnapToGrid(position.y - m_Size.y, grid);
  CIntPoint snapped{left + m_Size.x, top + m_Size.y};
  if (!m_pLevel || grid <= 0)
    return snapped;
  const int32_t reach = 2 * grid;
  for (CObject* other : m_pLevel->m_lMapAreas)
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(other);
    if (!area || area == this)
      continue;
    // Worked out again for each neighbour, because an earlier one may already have moved the area;
    // where two compete, the later one in the list decides.
    const CIntRect mine{snapped.x - m_Size.x, snapped.y - m_Size.y, snapped.x + m_Size.x, snapped.y + m_Size.y};
    const CIntRect theirs = area->GetBox();
    const bool near = mine.left - reach < theirs.right && mine.right + reach > theirs.left &&
                      mine.top - reach < theirs.bottom && mine.bottom + reach > theirs.top;
    if (!near)
      continue;
    // Both overlaps are taken before the position moves. Sides can meet only if the boxes share
    // some height, and tops and bottoms only if they share some width.
    const bool overlapY = mine.top < theirs.bottom && mine.bottom > theirs.top;
    const bool overlapX = mine.left < theirs.right && mine.right > theirs.left;
    if (overlapY)
    {
      // With a grid of 16 the reach is 32: a left edge at 660 is 20 away from a neighbour's right
      // edge at 640, so the area moves flush against it. This may take it off the grid.
      if (std::abs(mine.left - theirs.right) < reach)
        snapped.x = theirs.right + m_Size.x;
      else if (std::abs(mine.right - theirs.left) < reach)
        snapped.x = theirs.left - m_Size.x;
    }
    if (overlapX)
    {
      if (std::abs(mine.top - theirs.bottom) < reach)
        snapped.y = theirs.bottom + m_Size.y;
      else if (std::abs(mine.bottom - theirs.top) < reach)
        snapped.y = theirs.top - m_Size.y;
    }
  }
  return snapped;
}

CIntPair CObject_Map_Area::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  // The minimum is applied after the snap, so a small box gets the minimum size itself even where
  // that is not a grid step.
  return CIntPair{std::max(SnapToGrid(size.x, grid), kMinHalfWidth), std::max(SnapToGrid(size.y, grid), kMinHalfHeight)};
}

CBodyTransform CObject_Map_Area::GetRotateHandle() const { return GetRotateHandleFor(0); }

CBodyTransform CObject_Map_Area::GetRotateHandleFor(int32_t handleKind) const
{
  CVector3 view;
  GetGameState().m_Camera.GetView(view, 0);
  // A camera without a usable zoom is treated as zoom 1, which keeps the handle near the box
  // corner.
  const float zoom = view.z > 0.0f ? view.z : 1.0f;
  const CIntRect box = GetBox();
  // The handle lies in screen space, so the gap stays 21 pixels at each zoom. A left edge at 100
  // with zoom 2 gives 200 - 21 = 179, from which the view offset is then taken. Kinds other than
  // the top left one use the right corner.
  const float x = handleKind == kEditHandleTopLeftRotate ? static_cast<float>(box.left) * zoom - kRotateHandleGap
                                                          : static_cast<float>(box.right) * zoom + kRotateHandleGap;
  const float y = static_cast<float>(box.top) * zoom - kRotateHandleGap;
  CBodyTransform handle;
  handle.m_Position = CVector2{std::round(x - view.x), std::round(y - view.y)};
  handle.m_fAngle = 0.0f;
  return handle;
}

void CObject_Map_Area::ListInputs(std::vector<std::string>& names) const
{
  for (const CQuestRecord& record : m_lQuestDestinations)
  {
    names.push_back("quest_enable_" + record.m_sName);
    // Completion is offered only for the last phase of a quest, while HandleInput accepts it for
    // any quest name.
    if (IsLastQuestPhase(m_pLevel, record.m_sName))
      names.push_back("quest_complete_" + record.m_sName);
    names.push_back("quest_clear_" + record.m_sName);
  }
  names.insert(names.end(), m_lLevelTriggers.begin(), m_lLevelTriggers.end());
}

char* CObject_Map_Area::GetEditLabel(char (&buffer)[256]) const
{
  snprintf(buffer, sizeof(buffer), "%s", m_sLevel.c_str());
  return buffer;
}

void CObject_Map_Area::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CIntRect box = GetBox();
  const CRectF rect{static_cast<float>(box.left), static_cast<float>(box.top), static_cast<float>(box.right),
                    static_cast<float>(box.bottom)};
  const float zoom = EditCameraZoom();
  const CEdit* edit = g_GameServices.m_pEdit;
  const bool selected = (m_uRuntimeFlags & kObjectFlagEditSelected) != 0;
  // The hovered id can name this area in two ways: with the map-level bit set, or as a plain id,
  // which counts only while the editor works on this area's own map.
  const bool highlighted = edit && (edit->m_iHoveredId == (m_iId | kObjectIdMapLevel) ||
                                    (edit->m_pLevel == m_pLevel && edit->m_iHoveredId == m_iId));
  const bool mapCurrent = m_pLevel && g_GameServices.m_pCurrentLevel == m_pLevel;
  const bool mapView = context.m_iViewMode == 2 || context.m_iViewMode == 3;
  if (g_GameServices.m_bEditorEnabled && selected && !m_spGeometryThumbnail)
  {
    // The largest 16:9 screen that fits, in whole steps of 8 pixels.
    const float h = std::min(static_cast<float>(m_Size.x) * 0.5625f, static_cast<float>(m_Size.y)) * 2.0f;
    // Rounds up to a multiple of 8: 1138 becomes 1144 and 640 stays 640. For a half size of
    // 640,320 the height is min(360, 320) * 2 = 640, and the width 1137.8 becomes 1144.
    const auto up8 = [](float n) { return static_cast<float>((static_cast<int32_t>(std::lround(n)) + 7) / 8 * 8); };
    const float height = up8(h);
    const float width = up8(h * 16.0f / 9.0f);
    FillRect(scratch, CRectF{rect.left, rect.top, rect.left + width, rect.top + height},
             CDrawParams(DrawMode_Alpha, kFrameColour));
    if (CFontBase* font = g_GameServices.m_pFrontEndFont)
    {
      // Uses the height before rounding, so a frame 640 high reads exactly "1".
      const std::string zoomText = FormatFrameZoom(h / kFrameZoomHeight);
      font->DrawText(scratch, zoomText.c_str(), CVector2{rect.left, rect.top}, kZoomTextColour, 0.0f, 1.0f);
    }
  }
  if (mapView)
  {
    const CDrawParams params(DrawMode_Alpha, GetEditColor(context));
    if (context.m_uCategoryMask & kDrawMaskFlatEdit)
    {
      // Dividing by the zoom keeps the line equally thick on screen however far the map is zoomed.
      DrawRotatedRectOutline(scratch, rect, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)},
                             kFlatLineWidth / zoom, 0.0f, params);
    }
    else
    {
      const float perimeter = 2.0f * ((rect.right - rect.left) + (rect.bottom - rect.top));
      // One dash per 18 screen pixels: a 1280 by 640 box has a perimeter of 3840, which at zoom
      // 0.5 gives 1920 / 18, so 106 dashes. The minimum of 2 keeps very small boxes drawable.
      const int dashes = std::max(2, static_cast<int>(perimeter * zoom / kDashStep));
      DrawDashedRotatedRect(scratch, rect, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}, dashes,
                            kDashWidth / zoom, 0.0f, params);
    }
  }
  // The resource can exist without its texture, so both are tested before drawing.
  if ((mapView || mapCurrent) && m_spGeometryThumbnail && m_spGeometryThumbnail->m_spTexture)
  {
    CDrawParams params(DrawMode_Alpha, m_uGeometryColor, m_spGeometryThumbnail.get());
    DrawImage(scratch, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}, params,
              CVector2{kThumbnailScale, kThumbnailScale}, 0.0f);
  }
  if (mapCurrent && (selected || highlighted))
    FillRect(scratch, rect, CDrawParams(DrawMode_Alpha, selected ? kSelectedFill : kHighlightedFill));
}

// ---------------------------------------------------------------------------

void UpdateMapInfo(CObject_Map_Area& area, CLevel& level)
{
  // Outside the editor the digest stays as it was read with the map.
  if (!g_GameServices.m_bEditorEnabled)
    return;
  // Integer halves drop an odd unit: a level from -100 to 301 is 401 wide, giving a half width of
  // 200, a centre at 100 and a box 400 wide.
  const int32_t width = level.m_iMaxX - level.m_iMinX;
  const int32_t height = level.m_iMaxY - level.m_iMinY;
  area.m_Size = CIntPair{width / 2, height / 2};
  area.m_LocalCenter = CIntPair{level.m_iMinX + width / 2, level.m_iMinY + height / 2};
  area.m_uGeometryColor = level.m_uGeometryColor;

  // The digest is rebuilt from nothing on each call, so objects deleted from the level vanish and
  // the others are not entered twice.
  for (std::vector<CMapIdEntry>& list : area.m_alIdLists)
    list.clear();
  area.m_lBeelines.clear();
  area.m_lQuestDestinations.clear();
  area.m_lOutgoingImpulses.clear();
  area.m_lLevelTriggers.clear();
  // Starts as the level's own bounds and only grows below, so the graphics bound always covers
  // them.
  CIntRect gfx{level.m_iMinX, level.m_iMinY, level.m_iMaxX, level.m_iMaxY};
  char text[512];
  for (const std::shared_ptr<CObject>& shared : level.m_lObjects)
  {
    CObject& object = *shared;
    const CMapIdEntry entry{object.m_iX, object.m_iY, object.m_iId};
    for (const CListKeys& list : kLists)
    {
      if (object.m_iKind != list.m_iKind)
        continue;
      // Some kinds need a second test because only one style of them belongs on the map. The
      // continue leaves just this table row; the object still reaches the checks after the loop.
      if (list.m_Set == MapDoneSet_FruitAltars)
      {
        const auto* altar = dynamic_cast<const CObject_Special_MiniAltar*>(&object);
        if (!altar || altar->m_iStyle != FruitAltarStyle_Beeline)
          continue;
      }
      if (list.m_Set == MapDoneSet_PremiumFlippers)
      {
        const auto* flipper = dynamic_cast<const CObject_Flipper_Flat*>(&object);
        if (!flipper || flipper->m_iStyle != FlatFlipperStyle_LockedPremium)
          continue;
      }
      area.m_alIdLists[list.m_Set].push_back(entry);
    }
    if (object.m_iKind == kKindBeelineCannon)
    {
      if (const auto* cannon = dynamic_cast<const CObject_Special_Beeline*>(&object))
        area.m_lBeelines.push_back(CMapBeelineEntry{object.m_iX, object.m_iY, object.m_iId,
                                                    static_cast<int32_t>(cannon->m_uStyle), cannon->m_iSequence});
    }
    if (const auto* destination = dynamic_cast<const CObject_Special_QuestDestination*>(&object))
    {
      CQuestRecord record;
      record.m_iX = object.m_iX;
      record.m_iY = object.m_iY;
      record.m_iId = object.m_iId;
      record.m_iQuestType = destination->m_iQuestType;
      record.m_sName = destination->m_sQuestName;
      record.m_sMarker = destination->m_sMarker;
      record.m_bSkipUpdateMessage = destination->m_bSkipUpdateMessage;
      record.m_bSkipCompleteMessage = destination->m_bSkipCompleteMessage;
      record.m_bNoMapReveal = destination->m_bNoMapReveal;
      record.m_bMoveMarker = destination->m_bMoveMarker;
      area.m_lQuestDestinations.push_back(record);
    }
    for (const CImpulse& impulse : object.m_lImpulses)
    {
      // A target of 0x400005 has the map bit and is recorded, while 5 alone stays inside the level
      // and is not.
      if (impulse.m_iTargetId > 0 && (impulse.m_iTargetId & kWorldMapTargetBit))
      {
        // Each entry reads "output,input,target" with the target in decimal, so 0x400005 ends up
        // as 4194309.
        snprintf(text, sizeof(text), "%s,%s,%i", impulse.m_sOutput.c_str(), impulse.m_sInput.c_str(),
                 impulse.m_iTargetId);
        area.m_lOutgoingImpulses.emplace_back(text);
      }
    }
    if (object.m_iKind == kKindLevelLoad)
    {
      if (const auto* loader = dynamic_cast<const CObject_Logic_LevelLoad*>(&object))
      {
        // These names are what ListInputs offers and what HandleInput checks a trigger against in
        // the editor.
        for (const std::string& trigger : loader->m_asTriggers)
        {
          if (!trigger.empty())
            area.m_lLevelTriggers.push_back(trigger);
        }
      }
    }
    if (object.m_iKind == kKindGfxClip)
    {
      if (const auto* clip = dynamic_cast<const CObject_Box*>(&object))
      {
        // The box stores half sizes around its position, so each edge is the position plus or
        // minus the half size.
        gfx.left = std::min(gfx.left, object.m_iX - clip->m_HalfSize.x);
        gfx.top = std::min(gfx.top, object.m_iY - clip->m_HalfSize.y);
        gfx.right = std::max(gfx.right, object.m_iX + clip->m_HalfSize.x);
        gfx.bottom = std::max(gfx.bottom, object.m_iY + clip->m_HalfSize.y);
      }
    }
  }
  area.m_LocalGfxBound = gfx;

  if (CLevel* map = area.m_pLevel)
  {
    // RecordObjectChange marks the map modified only when the area differs.
    if (map->RecordObjectChange(area, nullptr))
    {
      // The change becomes one named undo step on the map, separate from any step committed on the
      // level further down.
      snprintf(text, sizeof(text), "Update map-info for '%s'", level.m_sName.c_str());
      map->m_Undo.CommitAction(text);
      // A level edited and put back puts its area back: the map as saved
      // has nothing to save.
      if (map->m_Undo.ShowsSaved())
        map->m_iModified = kLevelUnmodified;
    }
  }

  // From here on the level is the one being changed: its level info must name the map this area
  // belongs to. An area without a map gives an empty name.
  const std::string mapName = area.m_pLevel ? area.m_pLevel->m_sName : std::string();
  snprintf(text, sizeof(text), "Set map to '%s'", mapName.c_str());
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    CObject_LevelInfo* info = AsLevelInfo(object.get());
    if (!info)
      continue;
    // Returning before MarkModified keeps a level that already names this map unmodified, and
    // OnLevelEnter relies on that to avoid loading it for real.
    if (info->m_sMap == mapName)
      return;
    // The change is made on a copy that then replaces the object, so the existing one is not
    // altered in place.
    const std::shared_ptr<CObject> changed = CreateObjectById(info->m_iKind, &level);
    if (!changed)
      return;
    changed->CopyFrom(*info);
    // The replacement keeps the id, so whatever refers to the object by id still finds it.
    changed->m_iId = info->m_iId;
    AsLevelInfo(changed.get())->m_sMap = mapName;
    level.ReplaceObject(changed, nullptr, true);
    level.MarkModified();
    level.m_Undo.CommitAction(text);
    // Only the first level info is handled, and the loop must not go on once the list it walks has
    // had an object replaced.
    return;
  }
  // Reached when the level has no level info at all: one is created with the map's name and added
  // as its own undo step.
  const std::shared_ptr<CObject> info = CreateObjectById(ObjectKind_LevelInfo, &level);
  if (!info || !AsLevelInfo(info.get()))
    return;
  AsLevelInfo(info.get())->m_sMap = mapName;
  int32_t id = 0;
  level.AddObject(id, info, nullptr);
  level.MarkModified();
  level.m_Undo.CommitAction(text);
}

const std::string& GetMapAreaLevelName(CObject& area)
{
  // Read every frame for every area: the kind's own member, no property pass.
  if (const auto* typed = dynamic_cast<const CObject_Map_Area*>(&area))
    return typed->m_sLevel;
  // For other kinds the text lives in one buffer per thread, so the returned reference holds only
  // until the next such call on that thread. Copy it to keep it.
  thread_local std::string t_sRead;
  t_sRead = ReadPropertyText(area, "level");
  return t_sRead;
}

CIntRect GetMapAreaLevelRect(const CObject& area) { return area.GetBounds(); }

CIntRect GetMapAreaBox(const CObject& area)
{
  // The box covers the level's own extent, while GetMapAreaLevelRect gives the graphics bound.
  // Objects of another kind have no such box, so their bounds stand in.
  if (const auto* typed = dynamic_cast<const CObject_Map_Area*>(&area))
    return typed->GetBox();
  return area.GetBounds();
}

// One mutex covers the done sets of all areas. Being recursive, it can be taken again by a thread
// that already holds it.
std::recursive_mutex& GetProgressLock() { return GetGameState().m_SaveState.m_ProgressMutex; }

CObject_Map_Area* FindMapAreaObject(const CLevel& level) { return AreaOf(level); }

void AddToMapDoneSet(const CLevel& level, MapDoneSet set, int32_t id)
{
  CObject_Map_Area* area = AreaOf(level);
  if (!area)
    return;
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  std::vector<int32_t>& done = area->m_alDoneSets[set];
  // An id is entered once, so marking the same object done twice changes nothing. A level without
  // an area records nothing.
  if (std::find(done.begin(), done.end(), id) == done.end())
    done.push_back(id);
}

void AddToMapRebuildList(const CLevel& level, MapDoneSet set, int32_t id)
{
  // Unlike the done set, this list keeps repeated ids in the order they were added.
  if (CObject_Map_Area* area = AreaOf(level))
    area->m_alRebuildLists[set].push_back(id);
}

std::vector<int32_t> GetMapDoneSet(const CLevel& level, MapDoneSet set)
{
  CObject_Map_Area* area = AreaOf(level);
  if (!area)
    return {};
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  // The copy is made while the lock is held, so the caller can walk it freely, but it does not
  // follow later changes.
  return area->m_alDoneSets[set];
}
