#pragma once
// The registry of object kinds: one descriptor per kind id (0 to 153) with
// its type name, shape, editor category, draw layer, creation order, type
// flags and impulse vocabulary. Levels create objects through it by id or by
// the "type" of a level file; the editor and the kind fingerprint read it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "Vantro/Renders/D3D/ImageD3D.h"

class CObject;
class CLevel;

constexpr int32_t kObjectKindCount = 154;

// What an object's position means (the shape bases carry these shapes).
enum EObjectShape : int32_t
{
  ObjectShape_Point = 0,
  ObjectShape_OrientedPoint = 1,
  ObjectShape_Circle = 2,
  ObjectShape_Link = 3,
  ObjectShape_Box = 4,
  ObjectShape_FixedBox = 5,
  ObjectShape_Line = 6,
  ObjectShape_RailNode = 7,
  ObjectShape_Child = 8,
  ObjectShape_NoPosition = 9,
};

// Editor category bits, matched against a draw context's category mask.
constexpr uint32_t kObjectCategory_Collision = 0x1;
constexpr uint32_t kObjectCategory_GuideFill = 0x2;
constexpr uint32_t kObjectCategory_Rails = 0x4;
constexpr uint32_t kObjectCategory_WorldMap = 0x8;
constexpr uint32_t kObjectCategory_SignsAreas = 0x10;
constexpr uint32_t kObjectCategory_Logic = 0x40;
constexpr uint32_t kObjectCategory_Cameras = 0x80;
constexpr uint32_t kObjectCategory_Sound = 0x100;
constexpr uint32_t kObjectCategory_Art = 0x200;
constexpr uint32_t kObjectCategory_EditorGfxArea = 0x400;
constexpr uint32_t kObjectCategory_Effects = 0x800;
constexpr uint32_t kObjectCategory_TableElements = 0x1000;
constexpr uint32_t kObjectCategory_Characters = 0x2000;

// Type flags (11 bits).
constexpr uint32_t kObjectTypeTickAfterPhysics = 0x1;
constexpr uint32_t kObjectTypeTickBeforePhysics = 0x2;
constexpr uint32_t kObjectTypeFlipperInput = 0x4;
constexpr uint32_t kObjectTypeMirror = 0x8;
constexpr uint32_t kObjectTypeLiveEdit = 0x10;
constexpr uint32_t kObjectTypeEmitterLike = 0x20; // carried as data only
constexpr uint32_t kObjectTypeNoGridSnap = 0x40;
constexpr uint32_t kObjectTypeNoConversion = 0x80;
constexpr uint32_t kObjectTypeNotDeletable = 0x100;
constexpr uint32_t kObjectTypeCornerBlendingLink = 0x200;
constexpr uint32_t kObjectTypeRefreshRoomSends = 0x400;
constexpr uint32_t kObjectTypeFlagMask = 0x7FF;

// Editor level types: bit 0 default levels, bit 1 map levels, bit 2 effect levels.
constexpr int32_t kLevelTypeDefault = 1;
constexpr int32_t kLevelTypeMap = 2;
constexpr int32_t kLevelTypeFx = 4;

// The editor icon of a kind: this prefix, then the type name.
constexpr const char kObjectIconPrefix[] = "data/edit/objecttypes/objecttype_";

// An input or output name; hidden entries are old or alternative names.
struct CNameAlias
{
  std::string m_sName;
  std::string m_sStandsFor; // empty for a plain entry
  uint8_t m_bHidden = 0;
};

// A hidden entry: an old name and the name it stands for.
CNameAlias MakeNameAlias(const char* name, const char* standsFor);
// A visible entry.
CNameAlias MakeNameEntry(const char* name);

// Input handlers: a member operation of the kind's object class, cast to
// the base (the argument table's take the impulse's two data words and the
// origin object).
using ObjectArgHandler = void (CObject::*)(uint64_t data1, uint64_t data2, CObject* origin);
using ObjectPlainHandler = void (CObject::*)();

struct CObjectAction
{
  std::string m_sInput;
  // 1: runs only where the caller allows deferred inputs (outside the physics step).
  int32_t m_iDeferred = 0;
  ObjectArgHandler m_pfnArgs = nullptr;
  ObjectPlainHandler m_pfnPlain = nullptr;
};

class CObjectDef
{
public:
  CObjectDef();
  virtual ~CObjectDef();
  CObjectDef(const CObjectDef&) = delete;
  CObjectDef& operator=(const CObjectDef&) = delete;

  // Fills the lists and settings; the base does nothing.
  virtual void Describe();
  // A new object of the kind's class (one allocation, self reference wired);
  // the base makes none.
  virtual std::shared_ptr<CObject> Create(CLevel* level);

  // Start-up: describe, display name, and with the editor the icon.
  void Init(bool editorEnabled);
  // The editor's icon of the kind, unless it has one.
  void LoadEditIcon();

  void AddInput(const char* name, ObjectPlainHandler handler, uint8_t deferred);
  void AddInputWithArgs(const char* name, ObjectArgHandler handler, uint8_t deferred);
  void AddReferenceName(const char* name);

  // The first action of the name in the plain or argument table, or null.
  const CObjectAction* FindPlainAction(const char* name) const;
  const CObjectAction* FindArgAction(const char* name) const;

  int32_t m_iKind = 0;
  int32_t m_iShape = ObjectShape_Point;
  uint32_t m_uCategory = 0;
  int32_t m_iDrawLayer = 5;
  int32_t m_iLevelTypes = kLevelTypeDefault;
  int32_t m_iCreationOrder = 10;
  uint32_t m_uTypeFlags = 0;
  std::string m_sDisplayName;
  std::vector<CNameAlias> m_lInputNames;
  std::vector<CNameAlias> m_lOutputs;
  std::vector<CObjectAction> m_lArgActions;
  std::vector<CObjectAction> m_lPlainActions;
  std::vector<std::string> m_lReferenceNames;
  std::vector<int32_t> m_lNodeKinds;
  CImageD3D m_EditIcon;
  CImageD3D m_SecondImage;
  std::string m_sAltName1;
  std::string m_sAltName2;
  // The type name of level files; static text.
  const char* m_pTypeName = "";
  // The descriptor's name in the design ("CObjectDef_OBJECT_" and a kind word).
  const char* m_pClassName = "";
};

// The descriptor of a kind; ids outside 0-153 share one empty descriptor.
CObjectDef& GetObjectDef(int32_t kind);
// The type name of a kind, or null outside 0-153.
const char* GetObjectTypeName(int32_t kind);
// Runs CObjectDef::Init for kinds 0 to 153 in id order.
void InitObjectDefs(bool editorEnabled);

// A new object of the kind with its level, every property at its default;
// null (with an assertion) outside 0-153. The reset leaves its id 0.
std::shared_ptr<CObject> CreateObjectById(int32_t kind, CLevel* level);
// The object a level file's JSON object describes: "type" ignoring case;
// with the editor, also the exact alternative names. "undef" never. Null
// when nothing matches.
std::shared_ptr<CObject> CreateObjectFromJson(const rapidjson::Value& json, CLevel* level, bool editorEnabled);
// The kind whose type name equals the text ignoring case, else -1.
int32_t FindObjectKindByType(const char* type);
