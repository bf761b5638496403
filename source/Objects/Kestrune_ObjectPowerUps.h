#pragma once
// Timed power-ups a loot bubble gives to the ball that pops it, kept in the
// game state's list (one per loot type) and updated every game tick; the
// fruit power-up (loot type 4) makes the ball glow, trail and drop fruit
// bubbles, and the second skvader upgrade ends it in a ring of them. Also
// the passive marker kind "powerup_point" (kind 130).

#include <cstdint>
#include <memory>

#include "Objects/Kestrune_Object.h"

class CSceneObject_FxSystemInstance;

constexpr int32_t kLootTypeFruit = 4;
constexpr int32_t kPowerUpDuration = 180;
// The activation's slow-down: its key in the time-scale control, its scale and length.
constexpr int32_t kPowerUpSlowKey = -3;
constexpr float kPowerUpSlowScale = 0.1f;
constexpr int32_t kPowerUpSlowTicks = 60;
// A fruit every 128 px of travel, 80 px behind the ball.
constexpr float kFruitDropDistance = 128.0f;
constexpr float kFruitDropBehind = 80.0f;
constexpr int32_t kFruitBubbleKind = 6;
constexpr int32_t kFruitBubbleRelease = 600;

constexpr uint32_t kFruitSoundStart = 0xAE4F02C0u;
constexpr uint32_t kFruitSoundDrop = 0x2A2606BFu;
constexpr uint32_t kFruitSoundEnd = 0x2E6160BEu;

class CPowerUpBase : public std::enable_shared_from_this<CPowerUpBase>
{
public:
  virtual void Activate(int32_t lootType, int32_t duration, const std::weak_ptr<CObject>& target);
  virtual ~CPowerUpBase() = default;
  virtual void End(bool silent);
  // One game tick of a power-up that has not ended.
  virtual void Update();
  virtual void Stop() { m_bEnded = true; }

  // Whether the power-up's time has not run out at the tick.
  bool WithinTime(int32_t now) const { return m_iStartTick + m_iDuration >= now; }
  // Lifts the activation's slow-down once it is due (or at once).
  void ReleaseSlowDown(bool onlyWhenDue);

  int32_t m_iLootType = 0;
  std::weak_ptr<CObject> m_wpTarget;
  int32_t m_iStartTick = 0;
  int32_t m_iDuration = 0;
  int32_t m_iSlowEnd = 0;
  bool m_bSlowHeld = false;
  bool m_bEnded = false;
};

class CFruitPowerUp : public CPowerUpBase
{
public:
  void Activate(int32_t lootType, int32_t duration, const std::weak_ptr<CObject>& target) override;
  void End(bool silent) override;
  void Update() override;

  // The glow follows the ball, the trail and the fruit drops.
  void TrailStep(CObject& ball);
  // A floating fruit bubble at the point (pixels) in the current level.
  void DropFruit(CObject& ball, const CVector2& point);
  // Up to 32 fruit around the ball where no dynamic body sits.
  void DropFruitRing(CObject& ball);

  CVector2 m_LastDrop{0.0f, 0.0f};
  std::weak_ptr<CSceneObject_FxSystemInstance> m_wpGlow;
};

// Starts the power-up of the loot type on the target: the one in the list
// again, else a new one; an unknown loot type is reported and dropped.
void AddPowerUp(int32_t lootType, int32_t duration, const std::weak_ptr<CObject>& target);

// Kind 130 "powerup_point": a passive marker found by point query.
class CObject_PowerUpPoint : public CObject
{
public:
  // Base keys and "multiball".
  void Serialize(CSerializer& serializer) override;
  bool IsDisabled() const override { return false; }

  void InputEnable() {}
  void InputDisable() {}

  bool m_bMultiball = true;
};

void DescribePowerUpPoint(CObjectDef& def);
