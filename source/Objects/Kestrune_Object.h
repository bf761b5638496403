#pragma once
// STAND-IN for the world core's object base and kind table, until the world
// core arrives: only the fields and calls the sound handler reads.

#include <cstdint>

#include "Vantro/Matrix.h"

class CLevel;

// Stands in for the object's Box2D body: only its position, in metres.
struct CPhysicsBody
{
  float m_fX = 0.0f;
  float m_fY = 0.0f;
};

// Box2D metres to level pixels.
constexpr float kPixelsPerMetre = 100.0f;

// Bits of an object id.
constexpr int32_t kObjectIdRuntime = 0x800000;  // made while the level runs
constexpr int32_t kObjectIdMapLevel = 0x400000; // an object of the map level

// Kinds the sound handler tells apart.
enum EObjectKind : int32_t
{
  ObjectKind_FlipperBasic = 31,
  ObjectKind_FlipperFlat = 32,
  ObjectKind_FlipperRune = 33,
  ObjectKind_FlipperLock = 34,
  ObjectKind_FlipperStomp = 36,
  ObjectKind_FlipperCurved = 38,
  ObjectKind_FlipperTrapdoor = 39,
  ObjectKind_SoundArea = 149,
};
constexpr int32_t kObjectKindCount = 256;

// Type flag: the object's room sends are refreshed every frame.
constexpr uint32_t kObjectTypeRefreshRoomSends = 0x400;

struct CObjectDef
{
  uint32_t m_uTypeFlags = 0;
  const char* m_pTypeName = "object";
};

// The kind's descriptor; kinds out of range share an empty one.
CObjectDef& GetObjectDef(int32_t kind);

class CObject
{
public:
  virtual ~CObject() = default;

  // The position in level pixels: the body's when there is one, else the
  // stored one. The base ignores the reference point.
  virtual CVector2& GetPosition(CVector2& out, const CVector2& reference) const;

  int32_t m_iId = 0;
  int32_t m_iKind = 0;
  int32_t m_iX = 0;
  int32_t m_iY = 0;
  CPhysicsBody* m_pBody = nullptr;
  CLevel* m_pLevel = nullptr; // not owned
};
