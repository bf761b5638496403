#pragma once
// Kind 37 "special_cannon", the flipper cannon: a barrel swinging on a hinge
// that catches the ball in its muzzle, is aimed with the flipper buttons at
// one of its two exits and fires the ball across the world. While it holds
// the ball the in-game music gives way to the cannon's; the ride ends when
// the ball is let out at the bottom or when the hero sets off walking after
// the flight (EndCannonRide).

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectLock.h"

class b2Fixture;
class b2RevoluteJoint;

constexpr int32_t kKindCannon = 37;

constexpr uint32_t kCannonSoundCatchGlobal = 0xBAECC8D9u;
constexpr uint32_t kCannonSoundCatch = 0x8A7E542Cu;
constexpr uint32_t kCannonSoundAim = 0x13EFFE1Bu;
constexpr uint32_t kCannonSoundShoot = 0x1897AF82u;
constexpr uint32_t kCannonSoundRelease = 0x670BAB6Eu;
// Posted on the global sound object when a ride ends without remembered music.
constexpr uint32_t kCannonSoundRideEnd = 0x2FF97D5Cu;

constexpr int32_t kCannonFxSeedOffset = 1540351;
constexpr int32_t kCannonAchievement = 13; // "beeline"
constexpr float kCannonMuzzleReach = 160.0f;
constexpr int32_t kCannonFollowFrames = 120;
constexpr int32_t kCannonRetractionFull = 0x10000;

enum ECannonAim : int32_t
{
  CannonAim_Left = -1,
  CannonAim_Idle = 0,
  CannonAim_Right = 1,
  CannonAim_Following = 2,
};

class CObject_Special_Beeline : public CObject_Lock_DiscusBase
{
public:
  ~CObject_Special_Beeline() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, the sides' keys, "disabled", "cannon_name", "style",
  // "sequence", "first_cannon".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void OnLevelLeave() override;
  // The catch.
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void Tick() override;
  // Side 1 is the left button, 0 the right one.
  void OnFlipPress(int32_t side) override;
  void OnFlipRelease(int32_t side) override;
  void OnUsePress() override;
  void UpdateCapturedBall() override;
  // The muzzle point and the barrel's angle.
  CBodyTransform GetBodyTransform(const CObject& held) const override;
  std::string GetReferenceName(const char*) const override { return m_sCannonName; }

  // Barrel extension: 1 fully out, 0.7 fully drawn in.
  float GetExtension() const;
  float GetBarrelAngle() const;
  // The barrel's direction clockwise from straight up.
  float GetAimDirection() const;
  CVector2 GetMuzzlePoint() const;
  // Whether the current level's main ball is held by this cannon.
  bool HoldsMainBall() const;
  CObject_Ball* GetMainBall() const;

  // -1 left, 1 right.
  void Select(int32_t side);
  // False (the ball kept, with a report) when a level the shot may reach
  // could not be loaded.
  bool Shoot(bool left);
  void InputTrackBall();
  void BackToIdle(uint64_t);
  void RetractIn(uint64_t);

  std::shared_ptr<CImageD3D> m_spActiveImage;
  std::shared_ptr<CImageD3D> m_spInactiveImage;
  std::shared_ptr<CFxSystem> m_spCatchFx;
  std::shared_ptr<CFxSystem> m_spShootFx;
  std::shared_ptr<CFxSystem> m_spReleaseFx;
  std::string m_sCannonName;
  uint32_t m_uStyle = 1; // "jungle"
  int32_t m_iSequence = 0;
  bool m_bFirstCannon = false;
  int32_t m_iAimState = CannonAim_Idle;
  b2Body* m_pAnchorBody = nullptr;
  b2Fixture* m_pMuzzle = nullptr;
  b2RevoluteJoint* m_pHinge = nullptr;
  CFixedFade m_Retraction{-1, 0, 0, 0};
};

// The end of a cannon ride: the music override ends, the levels precached
// for the ride join the levels kept in the world and the music comes back.
void EndCannonRide();

void DescribeCannon(CObjectDef& def);
