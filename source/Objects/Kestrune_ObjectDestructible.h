#pragma once
// The destructible (kind 14 "circle_destructible"): a round obstacle that
// breaks after "max_hits" hard enough hits. Every hit shows the next damage
// picture and fires "onhit"; the last one breaks it ("onbreak"), freezes the
// game briefly and lets balls through. Its style picks the pictures, effects
// and sounds; the slug-armoured style takes damage only from a charged ball.
// A hit is seen inside the world's step, where no body may change, so the
// kick and the effects wait for the game-time timer of the same tick.

#include <cstdint>
#include <memory>

#include "FxSystem.h"
#include "Kestrune_GfxItem.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Matrix.h"

class CObjectDef;
struct CContactImpact;

constexpr uint32_t kDestructibleHitSound = 0x4FBD0208u;
constexpr uint32_t kDestructibleBreakSound = 0xB3737FBEu;
constexpr uint32_t kDestructibleSpikeHitSound = 0x93E7AAD4u;
constexpr uint32_t kDestructibleKickSound = 0x985F9F41u;
constexpr uint32_t kDestructibleSlugKickSound = 0xA7318A1Cu;
constexpr uint16_t kDestructibleCategoryBits = 0x0200;
constexpr uint16_t kDestructibleMaskBits = 0x6C03;
constexpr float kDestructibleForceScale = 0.0288f;
constexpr int32_t kDestructibleEffectLayerKey = 0x1D80FF;
constexpr int32_t kDestructibleSpikeLayerKey = 0x1780FF;
// Ability bit 9 "spiked_ball": every blow of the main ball counts twice.
constexpr uint32_t kAbilitySpikedBall = 1u << 9;
// The party horn breaks what is nearer than this (pixels).
constexpr float kDestructibleHornReach = 175.0f;
constexpr int32_t kDestructiblePictureCount = 4;

enum EDestructibleStyle : int32_t
{
  DestructibleStyle_Normal = 0,
  DestructibleStyle_Slug = 1,
  DestructibleStyle_Rune = 2,
  DestructibleStyle_Fruit = 3,
  DestructibleStyle_Ice = 4,
  DestructibleStyle_Ember = 5,
  DestructibleStyle_StonedTribesman = 6,
  DestructibleStyle_Screetch = 7,
  DestructibleStyle_Hidden = 8,
  kDestructibleStyleCount = 9,
};

// A style's default pictures (undamaged, then damage 1 to 3) and its hit,
// break and idle effects; null for none.
struct CDestructibleStyleRow
{
  const char* m_pName;
  const char* m_apPictures[kDestructiblePictureCount];
  const char* m_pHitFx;
  const char* m_pBreakFx;
  const char* m_pIdleFx;
};
extern const CDestructibleStyleRow kDestructibleStyles[kDestructibleStyleCount];
const CDestructibleStyleRow& GetDestructibleStyle(int32_t style);

// The damage picture (0-3) shown after the hits taken out of max_hits: the
// last one before the break always shows picture 3.
int32_t DestructiblePictureIndex(int32_t hits, int32_t maxHits);

class CObject_Destructible : public CObject_CircleBase
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "radius", "spawned", "required_speed" (old "required_speed2"),
  // "max_hits", "bump_force", "no_shock_fx", "save_state", "stroke_color",
  // "style" (old "require_slug"), "draworder", "gfx_0" to "gfx_3".
  void Serialize(CSerializer& serializer) override;
  // "broken" with "save_state"; else reading makes it broken when not spawned.
  void SerializeSaveState(CSerializer& serializer) override;
  void Create() override;
  int32_t GetLayerKey() const override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* manifold) override;
  // The hero passes a broken destructible.
  bool IgnoresBodyContact() override { return m_iDisabled != 0; }
  void OnPartyHorn(const CVector2& point) override;
  bool IsBroken() const override { return m_bBroken; }
  // An explosion at the point (pixels) of the strength: near enough, it deals
  // every hit still missing at once.
  void OnExplosion(const CVector2& point, float strength) override;

  // One hit. The hitter and the data word are only compared and passed on;
  // the contact is given apart and is null for hits without one (the party
  // horn, the input "hit"), which place no spike effect.
  void Hit(uint64_t hitter, uint64_t data, const CContactImpact* contact, bool charged, CObject* origin);
  void Break(uint64_t data1, uint64_t data2, CObject* origin);

  // Inputs.
  void InputSpawn();
  void InputDespawn();
  void InputHit(uint64_t data1, uint64_t data2, CObject* origin);
  void InputBreak(uint64_t data1, uint64_t data2, CObject* origin);

  // Timers: the kick of the ball (its id), the deferred effect (1 break, 0 hit).
  void Kick(uint64_t ballId);
  void EffectTimer(uint64_t isBreak);

  int32_t m_iRequiredSpeed = 1000; // pixels per second
  int32_t m_iMaxHits = 2;
  int32_t m_iBumpForce = 50;
  bool m_bNoShockFx = false;
  bool m_bSaveState = false;
  Color32 m_uStrokeColor = 0;
  int32_t m_iStyle = DestructibleStyle_Normal;
  int32_t m_iDrawOrder = 13;
  CGfxItem m_aGfx[kDestructiblePictureCount];

  int32_t m_iHits = 0;
  int32_t m_iLastHitTick = 0; // 0 for none
  bool m_bBroken = false;
  CVector2 m_PendingKick; // Box2D impulse
  std::shared_ptr<CFxSystem> m_spHitFx;
  std::shared_ptr<CFxSystem> m_spBreakFx;
  std::shared_ptr<CFxSystem> m_spIdleFx;
  CFxInstance m_IdleInstance;
  bool m_bIdleStopped = true;

private:
  // The hit or break effect now, or after the step while the world steps.
  void PlayEffect(bool isBreak);
  void PlayEffectNow(bool isBreak);
  void StopIdle();
  // Counts a hit that the damage already took: the hit effect and "onhit",
  // or the break at the last one.
  void TakeDamage(uint64_t data1, uint64_t data2, CObject* origin);
};

void DescribeDestructible(CObjectDef& def);
