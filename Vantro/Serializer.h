#pragma once
// The property serializer: one visitor routine per class names its stored
// members once, in a fixed order, and the serializer's mode decides what each
// member routine does with them: copy from another object, read or write the
// JSON sources, read or write the binary caches, reset to defaults, or (game
// member routines only) build the editor's property rows.
//
// JSON: a member equal to its default is not written; a missing key reads as
// the default. Binary: no keys, fixed widths in machine order, a text as an
// int32 length and its bytes; reading and writing must visit the members in
// the same order. Texts are C strings: writers stop at a zero byte.

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CByteStream;
class CGfxItem;
class CAnimObject2D;

using JsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;

// How the editor's sidebar shows and edits a property row.
enum EPropertyKind : int32_t
{
  PropertyKind_Int = 0,
  PropertyKind_Check = 1,
  PropertyKind_Float = 2,
  PropertyKind_Text = 3,
  PropertyKind_Force = 4,
  PropertyKind_Pos = 5,
  PropertyKind_Angle = 6,
  PropertyKind_Color = 7,
  PropertyKind_DurationMs = 8,
  PropertyKind_Choice = 9,
  PropertyKind_FlagSet = 10,
  PropertyKind_ArtItem = 11,
  PropertyKind_ArtName = 12,
  PropertyKind_ObjectRef = 13,
  PropertyKind_SoundEvent = 14,
  PropertyKind_LevelName = 16,
  PropertyKind_Image = 17,
  PropertyKind_Effect = 18,
  PropertyKind_AnimObject = 19,
  PropertyKind_LootTable = 20,
  PropertyKind_FixedChoice = 21,
  PropertyKind_TextKey = 22,
};

// One row of the editor's property list.
struct CPropertyEntry
{
  CPropertyEntry() = default;
  // Null texts are empty; display flags start at 1.
  CPropertyEntry(int32_t kind, const char* key, const char* value, const char* defaultText);

  int32_t m_iKind = PropertyKind_Int;
  // The row keeps its own copy of the key.
  std::string m_sKey;
  std::string m_sValue;
  std::string m_sDefault;
  // Set in the compare mode when another selected object holds another value.
  bool m_bMixed = false;
  int32_t m_iFlags = 0;
  // Choice and flag-set rows: the member's null-terminated name table.
  const char* const* m_ppszNames = nullptr;
  // Art item rows: the item the row edits.
  CGfxItem* m_pGfxItem = nullptr;
  // Animation-name rows: the animation whose names the sidebar offers.
  CAnimObject2D* m_pAnimObject = nullptr;

  // Display settings the member routine or the sidebar sets on the row.
  float m_fRangeMin = 0.0f;
  float m_fRangeMax = 0.0f;
  float m_fClampMin = 0.0f;
  float m_fClampMax = 0.0f;
  const float* m_pfValues = nullptr;
  int32_t m_iValueCount = 0;
  float m_fRangeMid = 0.0f;
  int32_t m_iDigits = 0;
  const char* m_pszNoneLabel = nullptr;
  const char* m_pszKeyPrefix = nullptr;
  // Bytes the member takes in the binary form; -1 for a length-prefixed text
  // or record. Binary caches are keyed on it.
  int32_t m_iStoredWidth = 0;
};

// The slider range of a row the member routine may not have made (null).
inline void SetRange(CPropertyEntry* row, float low, float high)
{
  if (!row)
    return;
  row->m_fRangeMin = low;
  row->m_fRangeMax = high;
}

// Shows or hides a row (display flag 1); a null row is left alone.
inline void ShowRow(CPropertyEntry* row, bool shown)
{
  if (!row)
    return;
  if (shown)
    row->m_iFlags |= 1;
  else
    row->m_iFlags &= ~1;
}

// The index of the first table name equal to the name ignoring case; the
// default when none matches, 0 for an empty name.
int32_t FindNameIndex(const std::string& name, const char* const* names, int32_t defaultIndex);

class CSerializer
{
public:
  enum EMode : int32_t
  {
    Mode_Idle = -1,
    Mode_Copy = 0,
    Mode_ReadJson = 1,
    Mode_WriteJson = 2,
    Mode_ReadBinary = 3,
    Mode_WriteBinary = 4,
    Mode_Defaults = 5,
    Mode_PropertyList = 6,
    Mode_ArtProperties = 7,
    Mode_Resolve = 8,
    Mode_Compare = 9,
  };

  static constexpr int kMaxArtProperties = 10;
  // Millionths of a radian in a full turn.
  static constexpr int32_t kFullTurn = 6283185;

  // The core member routines act in modes 0 to 5 and ignore every other mode.
  void SerializeInt(const char* key, int32_t* member, int32_t defaultValue);
  // A signed byte whose default is 0.
  void SerializeBool(const char* key, int8_t* member);
  // A boolean stored as the number 1 or 0.
  void SerializeByte(const char* key, bool* member, bool defaultValue);
  void SerializeFloat(const char* key, float* member, float defaultValue);
  // A null default is the empty text.
  void SerializeString(const char* key, std::string* member, const char* defaultValue);
  void SerializeIntPair(const char* key, CIntPair* member, const CIntPair& defaultValue);
  // Written unless (0, 0); callers pass (0, 0) as the default.
  void SerializeVec2(const char* key, CVector2* member, const CVector2& defaultValue);
  // Always under the key "local_gfx_bound".
  void SerializeGfxBound(CIntRect* member, const CIntRect& defaultValue);
  void SerializeFloatRect(const char* key, CFloatRect* member, const CFloatRect& defaultValue);
  // Millionths of a radian, reduced into [0, kFullTurn) when read from or
  // written to JSON.
  void SerializeAngle(const char* key, int32_t* member, int32_t defaultValue);
  void SerializeColor(const char* key, Color32* member, Color32 defaultValue);
  // The default is the empty list; an empty list removes its key.
  void SerializeStringList(const char* key, std::vector<std::string>* member);
  // An index into a null-terminated name table, stored by name.
  void SerializeEnum(const char* key, int32_t* member, int32_t defaultValue, const char* const* names);
  // Bit i is names[i]; stored as the names of the set bits joined by '+'.
  void SerializeFlags(const char* key, uint32_t* member, uint32_t defaultValue, const char* const* names);

  // Reusable again: mode -1, no objects, JSON value or stream, no rows, the
  // editor's values and counters 0, the art-property table empty.
  void Clear();
  // As Clear but the rows stay, then mode 6: another list pass appends.
  void BeginListing();

  // Mode 7: records an art-property member. The table holds kMaxArtProperties;
  // a further one is refused with an assertion and false.
  bool AddArtProperty(CGfxItem* item);

  int32_t m_iMode = Mode_Idle;
  // Mode 0: copied from; mode 9: compared with. Same class as the target.
  const void* m_pSourceObject = nullptr;
  // The visited object; a member's offset in it names the source's member.
  void* m_pTargetObject = nullptr;
  // Modes 1 and 2: the object holding the members by key.
  rapidjson::Value* m_pJsonValue = nullptr;
  // Mode 2: where new members and texts are allocated.
  JsonAllocator* m_pJsonAllocator = nullptr;
  // Modes 3 and 4.
  CByteStream* m_pStream = nullptr;
  // Mode 6 appends, mode 9 marks.
  std::vector<CPropertyEntry> m_lProperties;
  // The editor's side; emptied by the game's reset.
  std::vector<int32_t> m_lValues;
  int32_t m_iValueCounter = 0;
  // Mode 9: the next property-list entry.
  int32_t m_iCompareIndex = 0;
  CGfxItem* m_apArtProperties[kMaxArtProperties] = {};
  int32_t m_iArtPropertyCount = 0;

private:
  // The source object's member at the member's offset; null without both objects.
  template <typename T>
  const T* SourceMember(const T* member) const;
  // Modes 0, 3, 4 and 5 of a fixed-width member; false in the other modes.
  template <typename T>
  bool SerializePlain(T* member, const T& defaultValue);
  // Mode 1: the key's value, null when it is missing or null.
  const rapidjson::Value* ReadMember(const char* key) const;
  // Mode 2: the key's value, added at the end when missing.
  rapidjson::Value* WriteMember(const char* key);
  void WriteText(const char* key, const char* text);
};
