#pragma once
// Two small specials: the arch (kind 48), which counts the passes of a
// (charged) ball, shows one more piece of its art for each and fires
// "onfull" at its maximum; the teleport destination (kind 70), the landing
// point of a teleporter, whose "teleport" input moves the level's ball to it.

#include <cstdint>

#include "Kestrune_GfxItem.h"
#include "Objects/Kestrune_Object.h"

class CObjectDef;

constexpr int32_t kKindArch = 48;
constexpr int32_t kKindTeleporterDestination = 70;
constexpr int32_t kArchStepArt = 3;
// The pass sensor's half side when the full art has no area.
constexpr float kArchDefaultSensorHalf = 48.0f;

class CObject_Arch : public CObject
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "need_charge", "max_counter", "gfx_full", "gfx_0" to "gfx_2".
  void Serialize(CSerializer& serializer) override;
  // Clears the counter and builds the pass sensor (also the "reset" input).
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;

  void InputReset() { m_iCounter = 0; }
  void InputMakeFull(uint64_t data1, uint64_t data2, CObject* origin);
  // The sensor's rectangle: the full art's area (the art a full arch shows
  // across its whole opening), else a square around the position.
  CFloatRect GetSensorRect() const;

  int32_t m_iNeedCharge = 0;
  int32_t m_iMaxCounter = 3;
  CGfxItem m_aStepArt[kArchStepArt];
  CGfxItem m_FullArt;
  int32_t m_iCounter = 0;
};

class CObject_Teleporter_Destination : public CObject
{
public:
  // Base keys, "reset_speed" (old "resetspeed").
  void Serialize(CSerializer& serializer) override;

  void InputTeleport(uint64_t data1, uint64_t data2, CObject* origin);

  bool m_bResetSpeed = false;
};

void DescribeArch(CObjectDef& def);
void DescribeTeleporterDestination(CObjectDef& def);
