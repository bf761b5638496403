#pragma once
// The bumpers: kind 11 "link_bumper" (a straight collision link whose front
// side kicks), kind 12 "link_bumper_precise" (also puts the ball on a
// recorded course first) and kind 13 "circle_bumper". A hit is seen inside
// the world's step, where no body may change, so the kick waits in the
// bumper for the game-time timer of the same tick, which runs right after
// the step. Each kick, or the timed drip after "deplete_loot", hands out one
// loot ("onloot") while the count lasts, then "ondepleted".

#include <cstdint>

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Matrix.h"

class CObjectDef;

constexpr float kBumperForceScale = 0.0288f;
constexpr uint32_t kBumperKickSound = 0x985F9F41u;
constexpr uint32_t kBumperBubbleKickSound = 0xDD7D5B52u;
constexpr uint32_t kBumperSizeParameter = 0x9D3C50ECu; // "Bumper Size"
constexpr uint16_t kBumperCategoryBits = 0x0200;
constexpr uint16_t kBumperMaskBits = 0x6C03;
constexpr int32_t kBumperPopTicks = 20;

enum EBumperStyle : int32_t
{
  BumperStyle_Default = 0,
  BumperStyle_Snow = 1,
  BumperStyle_Hidden = 2, // circle bumpers only
};

// The ring or band grows by this share of 16 pixels for a bump age in ticks
// (1 - sqrt(age / 20), nothing from 20 ticks on).
float BumperPop(int32_t bumpTick, int32_t now);

// Kind 11.
class CObject_Bumper : public CObject_Link
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // The link base's keys, "straight", "hidden", "force", "disabled",
  // "flipped", "reset_direction", "loot", "style".
  void Serialize(CSerializer& serializer) override;
  // The straight link's body under the bumpers' filter, the loot, the
  // bumper size for the sound.
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  // The link's own disabled state does not stop the wall.
  bool IsDisabled() const override { return false; }

  // Timer: the kick stored by the hit, on the struck object (its id).
  void Kick(uint64_t objectId);
  // Timer: one loot of the drip.
  void LootDrip(uint64_t);

  // Inputs.
  void InputResetLoot();
  void InputDepleteLoot();
  void InputSetDepleted() { m_iLootLeft = 0; }

  int32_t m_iForce = 100;        // "force"
  bool m_bResetDirection = false; // "reset_direction"
  int32_t m_iLoot = 12;          // "loot"
  int32_t m_iStyle = BumperStyle_Default; // "style"
  int32_t m_iBumpTick = 0;       // 0 for none
  CVector2 m_PendingKick;        // Box2D impulse
  int32_t m_iLootLeft = 0;
};

// Kind 12.
class CObject_Bumper_Precise : public CObject_Bumper
{
public:
  // The bumper's keys and the course correction's.
  void Serialize(CSerializer& serializer) override;
  CCourseCorrection* GetCourseCorrection(int32_t side) override { return side == 0 ? &m_Correction : nullptr; }

  CCourseCorrection m_Correction;
};

// Kind 13; the slug nest builds on it.
class CObject_BumperCircle : public CObject_CircleBase
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "radius", "hidden", "force", "disabled", "loot", "style",
  // "fx_impact" (its default after the style).
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;

  void Kick(uint64_t objectId);
  void LootDrip(uint64_t);

  void InputResetLoot();
  void InputDepleteLoot();
  void InputSetDepleted() { m_iLootLeft = 0; }

  int32_t m_iForce = 100;
  int32_t m_iLoot = 12;
  int32_t m_iStyle = BumperStyle_Default;
  CFxRef m_ImpactFx; // "fx_impact"
  int32_t m_iBumpTick = 0;
  CVector2 m_PendingKick;
  int32_t m_iLootLeft = 0;
};

// Outputs and inputs of the three kinds.
void DescribeBumper(CObjectDef& def);
void DescribeBumperPrecise(CObjectDef& def);
void DescribeBumperCircle(CObjectDef& def);
