#pragma once
// The game's member routines on the serializer core: each wraps a core member
// for modes 0 to 5 and adds the editor's property row (mode 6, returned so
// the visitor can adjust it), the compare mark (mode 9, one row per call),
// the art-item collection (mode 7) and the resolving of named references
// after loading (mode 8). Outside mode 6 every routine returns null.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GfxItem.h"
#include "Vantro/Serializer.h"

class CImageD3D;
class CObject;
class CAnimObject2D;
class CFxSystem;

// Row kind 15 is made by the item pickup's own visitor.
constexpr int32_t kPropertyKindItemName = 15;
// The stored width of a length-prefixed text or record.
constexpr int32_t kStoredWidthVariable = -1;

// The 13 easing curves by index, null-terminated.
extern const char* const kCurveNames[14];

class CKestrune_ResourceHandler;

// An image by name with the loaded image (effect renders, art kinds).
struct CNamedImage
{
  // A name loads the image (load flags 0x200); an empty one lets it go.
  // Without a handler nothing changes.
  void Load(CKestrune_ResourceHandler* handler);

  std::string m_sName;
  std::shared_ptr<CImageD3D> m_spImage;
};

struct CImageResourceRef
{
  std::string m_sName;
  std::shared_ptr<CImageD3D> m_spImage;
};

struct CFxRef
{
  std::string m_sName;
  std::shared_ptr<CFxSystem> m_spFx;
};

struct CAnimObjectRef
{
  std::shared_ptr<CAnimObject2D> m_spAnim;
  std::string m_sName;
};

// An action of an animation object by name; the index -1 when none.
struct CAnimNameRef
{
  std::string m_sName;
  int32_t m_iAction = -1;
};

// An object's "gfx" member: an art item group by name.
using CGfxGroupRef = CGfxItemGroupRef;

// One loot table of the document "text/loottables", read by the loot
// bubbles and spawners.
struct CLootTable
{
  std::string m_sName;        // the member's name
  std::string m_sDeprecateTo; // "depricate_to"; empty when absent or not a string
  int32_t m_iFruit = 0;       // "fruit"
  int32_t m_iFruitMedium = 0; // "fruit_medium"
  int32_t m_iFruitBig = 0;    // "fruit_big"
  int32_t m_iKickback = 0;    // "kickback"
  int32_t m_iPowerUp = 0;     // "powerup"
  int32_t m_iDuration = 0;    // "duration" in milliseconds, held as 60 Hz frames
};
// The application's loot tables (CKestrune::LoadLootTables), in file order;
// the first entry is the fallback of an unknown name.
std::vector<CLootTable>& GetLootTables();
const CLootTable* FindLootType(const char* name);

struct CLootRef
{
  std::string m_sName;
  const CLootTable* m_pEntry = nullptr;
};

CPropertyEntry* PropInt(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue);
// A number a level file or cache may set to anything, kept inside the
// kind's sane range [low, high] once read; rows and writes as PropInt's.
CPropertyEntry* PropIntIn(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue, int32_t low,
                          int32_t high);
// Key "no_sound", default 0.
CPropertyEntry* PropNoSound(CSerializer& s, int32_t* member);
// A plain byte, default 0.
CPropertyEntry* PropByte(CSerializer& s, const char* key, uint8_t* member);
// An int32 used as 0 or 1, default 0.
CPropertyEntry* PropIntBool(CSerializer& s, const char* key, int32_t* member);
// The member holds the negation of the key's boolean ("spawned", "started", "on").
CPropertyEntry* PropInvertedBool(CSerializer& s, const char* key, int32_t* member, bool defaultValue);
// A value that is not a finite float (a file's 1e300, a cache's NaN) reads
// as the default.
CPropertyEntry* PropFloat(CSerializer& s, const char* key, float* member, float defaultValue);
// As PropFloat, then kept inside the kind's sane range [low, high].
CPropertyEntry* PropFloatIn(CSerializer& s, const char* key, float* member, float defaultValue, float low,
                            float high);
CPropertyEntry* PropBool(CSerializer& s, const char* key, bool* member, bool defaultValue);
CPropertyEntry* PropString(CSerializer& s, const char* key, std::string* member, const char* defaultValue);
// Key "force".
CPropertyEntry* PropForce(CSerializer& s, CIntPair* member, const CIntPair& defaultValue);
// An integer pair under any key (row kind 4).
CPropertyEntry* PropIntPair(CSerializer& s, const char* key, CIntPair* member, const CIntPair& defaultValue);
// As PropIntPair, each half then kept inside [low, high] once read.
CPropertyEntry* PropIntPairIn(CSerializer& s, const char* key, CIntPair* member, const CIntPair& defaultValue,
                              int32_t low, int32_t high);
// Key "pos"; written whenever it is not (0, 0).
CPropertyEntry* PropPos(CSerializer& s, CVector2* member, const CVector2& defaultValue);
// A point pair under any key (row kind 5); written whenever it is not (0, 0).
CPropertyEntry* PropVec2(CSerializer& s, const char* key, CVector2* member, const CVector2& defaultValue);
// A float rectangle "left,top,right,bottom" (a text row).
CPropertyEntry* PropFloatRect(CSerializer& s, const char* key, CFloatRect* member, const CFloatRect& defaultValue);
// Key "local_gfx_bound", an integer rectangle (a text row).
CPropertyEntry* PropGfxBound(CSerializer& s, CIntRect* member, const CIntRect& defaultValue);
CPropertyEntry* PropAngle(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue);
CPropertyEntry* PropColor(CSerializer& s, const char* key, Color32* member, Color32 defaultValue);
// Frames in the object, milliseconds in files and rows.
CPropertyEntry* PropDurationMs(CSerializer& s, const char* key, int32_t* frames, int32_t defaultFrames);
CPropertyEntry* PropObjectRef(CSerializer& s, const char* key, int32_t* id, int32_t defaultId);
CPropertyEntry* PropEnum(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue,
                         const char* const* names);
// A choice member outside [low, high] becomes the fallback. No writer stores
// one, so a cache read that meets it marks the cache damaged.
void HoldChoiceTo(CSerializer& s, int32_t* member, int32_t low, int32_t high, int32_t fallback);
CPropertyEntry* PropCurve(CSerializer& s, const char* key, int32_t* member, int32_t defaultValue);
CPropertyEntry* PropFlags(CSerializer& s, const char* key, uint32_t* member, uint32_t defaultValue,
                          const char* const* names);
CPropertyEntry* PropSoundEvent(CSerializer& s, const char* key, std::string* member, const char* defaultValue);
CPropertyEntry* PropLevelName(CSerializer& s, const char* key, std::string* member);
CPropertyEntry* PropTextKey(CSerializer& s, const char* key, std::string* member);
// A text key whose picker offers only the keys beginning with the prefix.
CPropertyEntry* PropTextKey(CSerializer& s, const char* key, std::string* member, const char* prefix);
CPropertyEntry* PropImage(CSerializer& s, const char* key, CNamedImage* member, const char* defaultValue);
// Keys "color_grading", "image" and "caustics_map" (default "fx/tiling_noise").
CPropertyEntry* PropColorGrading(CSerializer& s, CImageResourceRef* member);
CPropertyEntry* PropImageResource(CSerializer& s, CImageResourceRef* member);
CPropertyEntry* PropCausticsMap(CSerializer& s, CImageResourceRef* member);
CPropertyEntry* PropFx(CSerializer& s, const char* key, CFxRef* member, const char* defaultValue);
CPropertyEntry* PropAnimObject(CSerializer& s, const char* key, CAnimObjectRef* member, const char* defaultValue);
// The animation may be null; hold marks the row's bit 15.
CPropertyEntry* PropAnimName(CSerializer& s, const char* key, CAnimNameRef* member, CAnimObject2D* anim, bool hold);
// Key "gfx".
CPropertyEntry* PropGfxGroup(CSerializer& s, CGfxGroupRef* member);
// Key "loot_table", default "bump_default".
CPropertyEntry* PropLootTable(CSerializer& s, CLootRef* member);
CPropertyEntry* PropGfxItem(CSerializer& s, const char* key, CGfxItem* member, const char* defaultImage);

// Read-JSON mode: an old "repeat" becomes "disable_after_trigger" (1 when
// repeat is 0) in the document being read.
void UpgradeRepeatKey(CSerializer& s);

// Read-JSON mode: an older key's value is copied into the current key first.
// Without the document's allocator the value moves over (or the old member
// takes the current key): nothing reads the old key afterwards.
void CopyOldKey(CSerializer& s, const char* oldKey, const char* key);

// A float row's text: 6 decimals, trailing zeros and point trimmed.
std::string FormatFloatText(float value);
// The slider's label of a row's value; at most 255 characters.
std::string FormatPropertyValue(const CPropertyEntry& row, float value);

// A stored property of an object as its editor row shows it; "" when the
// object's class has no such key.
std::string ReadPropertyText(CObject& object, const char* key);
