#pragma once
// The ball locks: kind 16 "lock_basic" (the timed lock, base of the others
// and of the flipper lock), 18 "lock_charge" (charges the ball at half
// time), 17 "lock_drain" (a drain hole that puts the ball back at the
// level's default spawner) and 19 "lock_discus" (the player picks the exit
// with the flipper buttons). A lock's circle never pushes the ball: its
// contacts are switched off in every pre-solve, so it only reports the
// arrival. The held ball calls the lock's UpdateCapturedBall from its own
// tick, after the world's step, where the shot may replace its body.

#include <cstdint>
#include <memory>

#include "Kestrune_GfxItem.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Matrix.h"

class CDrawContext;
class CFxSystem;
class CImageD3D;
class CObjectDef;
class CObject_Ball;

// Collision category of every lock circle; the mask comes from "collide_with".
constexpr uint16_t kLockCategoryBits = 0x0008;
// "collide_with" (the triggers' names and bits); the circle senses bits 0 and 1.
constexpr uint32_t kLockCollideDefault = kCollideDefault;

// Box2D impulse per unit of "force" of a shot.
constexpr float kLockShotScale = 0.0432f;
constexpr float kDiscusShotScale = 0.0910736f;
// A lock ignores balls for this many ticks after it shot.
constexpr int32_t kLockRefuseTicks = 5;
constexpr int32_t kLockShootFxLayerKey = 0xD80FF;
constexpr int32_t kLockShootFxSeedOffset = 884991;

constexpr uint32_t kLockSoundLock = 0x89EF534Au;
constexpr uint32_t kLockSoundShoot = 0xC5C03D9Du;
constexpr uint32_t kLockSoundEnable = 0xE58CE720u;
constexpr uint32_t kLockSoundDisable = 0x9D78B9A4u;
constexpr uint32_t kLockSoundDrain = 0x5BAB6FF3u;
constexpr uint32_t kLockSoundRespawn = 0xA8A30695u;

// The per-frame pull of a held ball towards a point (pixels): near enough it
// gets there in one frame, else its velocity is bent a fifth of the way
// towards the wanted one; its spin is damped.
void PullBallTowards(CObject_Ball& ball, const CVector2& target);

// Kind 16 "lock_basic".
class CObject_Lock : public CObject_PosRot
{
public:
  ~CObject_Lock() override;

  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", "duration", "force", "radius", "disabled",
  // "ball_style" (old "style"), "collide_with", "no_sound" (old "nosound"),
  // "hidden", "gfx".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // The catch.
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void UpdateCapturedBall() override;
  bool EditHitTest(const CVector2& point) const override;

  // The lock's own operations.
  virtual void Shoot(CObject_Ball& ball);
  virtual void Lock(CObject_Ball& ball);
  virtual void OnHalfTime(CObject_Ball& ball);

  // The static circle, images and shot effect of every lock kind.
  void CreateLockBody();
  // The ball of the level this lock holds, or null.
  CObject_Ball* FindHeldBall() const;
  void PullBall(CObject_Ball& ball) const;
  CVector2 GetCentre() const { return CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}; }
  float GetAngleRadians() const { return static_cast<float>(m_iAngle) * 0.000001f; }

  void InputEnable();
  void InputDisable();
  void InputReleaseBall();

  int32_t m_iDuration = 750; // milliseconds
  int32_t m_iForce = 100;
  int32_t m_iRadius = 24;
  CGfxItem m_Gfx;
  std::shared_ptr<CImageD3D> m_spBaseImage;
  std::shared_ptr<CImageD3D> m_spLidImage;
  int32_t m_iBallStyle = 0; // 0: every ball
  uint32_t m_uCollideWith = kLockCollideDefault;
  int32_t m_iNoSound = 0;
  std::shared_ptr<CFxSystem> m_spShootFx;
  int32_t m_iLastShot = 0; // tick counter, 0 for never
};

// Kind 18 "lock_charge": at half time the ball is charged.
class CObject_Lock_Charge : public CObject_Lock
{
public:
  void OnHalfTime(CObject_Ball& ball) override;
};

// Kind 17 "lock_drain": counts a drained ball at half time and respawns it.
class CObject_Lock_Drain : public CObject_Lock
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", "duration" (2000), "force", "disabled", "hidden",
  // "no_sound"; radius, ball style and collide-with are fixed.
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void Shoot(CObject_Ball& ball) override;
  void Lock(CObject_Ball& ball) override;
  void OnHalfTime(CObject_Ball& ball) override;

  void InputSetCharge();
  void InputClearCharge();

  std::shared_ptr<CImageD3D> m_spDrainImage;
  float m_fEmissionAccumulator = 0.0f;
  uint32_t m_uEmissionSeed = 0;
};

// The editor's handles of the two exits (its toolbar's direction entries).
constexpr int32_t kDiscusLeftHandle = 5;
constexpr int32_t kDiscusRightHandle = 6;

// The two-exit layout of the discus and the flipper cannon: an angle and a
// force for each side, the last shot, and the flipper buttons that were
// held when the ball came in, which count only after they were let go.
class CObject_Lock_DiscusBase : public CObject
{
public:
  // "angle_left", "angle_right", "force_left", "force_right".
  void SerializeSides(CSerializer& serializer);
  // The left exit's handle.
  // The left exit's handle.
  CBodyTransform GetRotateHandle() const override;
  // The editor's handle of the right exit for handle index 6, of the left
  // one otherwise: on the exit's direction, 43 + round(32 x zoom) view pixels
  // from the centre, in view pixels.
  CBodyTransform GetRotateHandleFor(int32_t handleIndex) const;

  // A ball arrived: the buttons held now are noted.
  void NoteButtonsAtCatch();
  // The side the buttons pick now: -1 left, 1 right, 0 none. Both pick at
  // random.
  int32_t PickSide();
  // Within the refusal after the last shot.
  bool JustShot() const;

  int32_t m_iAngleLeft = 5034140;
  int32_t m_iForceLeft = 100;
  int32_t m_iAngleRight = 1249046;
  int32_t m_iForceRight = 100;
  int32_t m_iLastShot = 0;
  uint8_t m_bLeftHeldAtLock = 0;
  uint8_t m_bRightHeldAtLock = 0;
};

// Kind 19 "lock_discus": the flipper buttons pick the exit.
class CObject_Lock_Discus : public CObject_Lock_DiscusBase
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, the sides' keys, "disabled".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void UpdateCapturedBall() override;
  bool EditHitTest(const CVector2& point) const override;

  // The shot to the left (true) or the right.
  void ShootSide(CObject_Ball& ball, bool left);

  std::shared_ptr<CImageD3D> m_spImage;
};

void DescribeLockBasic(CObjectDef& def);
void DescribeLockCharge(CObjectDef& def);
void DescribeLockDrain(CObjectDef& def);
void DescribeLockDiscus(CObjectDef& def);
