#pragma once
// The critters: the explosive slug (kind 80) that a ball sets off or, with
// the slug vacuum, catches and carries until it blows up on the ball; the
// slug nest (kind 81), a round bumper that wobbles and hands out slugs; and
// the ambient creature (kind 82) that idles, flinches at blasts and flies
// off. The game state keeps two slots of slugs that are held or ride the
// main ball; the ball, the hero and the flipper input drive a riding slug
// through the operations below.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_AnimObject.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObject_Ball;
class CDrawContext;
class CAnimObject2DRef;
class CLevel;

constexpr int32_t kKindCritterSlug = 80;
constexpr int32_t kKindSlugNest = 81;
constexpr int32_t kKindCritterEnvironment = 82;

// The blast of a slug: 200 px.
constexpr float kSlugBlastRadiusSq = 40000.0f;
// Ticks on the ball before it goes off, and the warning before that.
constexpr int32_t kSlugRideTicks = 900;
constexpr int32_t kSlugRideTicksExtended = 1080;
constexpr int32_t kSlugWarningTicks = 240;
constexpr int32_t kSlugGrabTicks = 70;
constexpr int32_t kSlugPullTicks = 30;
constexpr float kSlugGrabScale = 0.1f;
constexpr float kSlugPullScale = 0.05f;
constexpr int32_t kSlugLayerKey = (6 << 16) | 0x80FF;
constexpr int32_t kSlugFxLayerKey = 0x1780FF;

// Slug sounds.
constexpr uint32_t kSlugSoundSpawn = 0xB5856328u;
constexpr uint32_t kSlugSoundLand = 0xCBE8C414u;
constexpr uint32_t kSlugSoundGrab1 = 0x8D2E5F02u;
constexpr uint32_t kSlugSoundGrab2 = 0x653E91CEu;
constexpr uint32_t kSlugSoundPull = 0x1840479Cu;
constexpr uint32_t kSlugSoundAttached = 0xC4153DA5u;
constexpr uint32_t kSlugSoundWarningFirst = 0x45456E98u;
constexpr uint32_t kSlugSoundWarningSecond = 0x45456E9Bu;
constexpr uint32_t kSlugSoundExplode = 0xAA7789C0u;
constexpr uint32_t kSlugSoundRideExplodeFirst = 0x50D83707u;
constexpr uint32_t kSlugSoundRideExplodeSecond = 0x50D83704u;
constexpr uint32_t kNestSoundBump = 0x985F9F41u;

// The achievement a slug ridden for the first time awards.
constexpr int32_t kAchievementSlug = 2;

// Kind 80 "critter_slug".
class CObject_Critter_Slug : public CObject_PickupBase
{
public:
  enum EState : int32_t
  {
    State_Absent = 0,   // not spawned, despawned, exploded or collected
    State_HopIn = 1,    // spawned while its level is current, hopping in
    State_Free = 2,     // resting on the table
    State_Riding = 3,   // grabbed: the game slowed, waiting for a flipper
    State_SetOff = 4,   // explodes at the end of this tick
    State_SuckedIn = 5, // pulled onto the ball while a flipper is held
    State_OnBall = 6,   // carried on the ball
  };
  enum EStyle : int32_t
  {
    Style_Slug = 0,
    Style_Ghost = 1,
  };

  CObject_Critter_Slug() { m_iKind = kKindCritterSlug; }

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "group", "angle", "spawned", "save_spawned",
  // "extend_ball_duration", "draworder", "style".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void OnLevelLeave() override;
  // "spawned_from_save", only with "save_spawned".
  void SerializeSaveState(CSerializer& serializer) override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void OnBallProxyContact() override;
  void OnPartyHorn(const CVector2& point) override;
  bool EditHitTest(const CVector2& point) const override;
  CBodyTransform GetRotateHandle() const override;
  void Flip() override;
  bool SetAngle(int32_t microRadians) override;

  bool Spawn(CObject* sender, uint64_t value) override;
  bool Collect(CObject*, uint64_t, uint64_t) override { return true; }
  void Land() override;

  // The ball's proxy met the slug: the grab, with the ball that reached it.
  void OnBallProxyContactWith(CObject_Ball& ball);
  // Flipper input while grabbed (press) or while pulled in (release).
  void OnFlipperPressed();
  void OnFlipperReleased();
  // Puts the slug on the ball at an angle (radians, relative to the ball's)
  // with its explosion due at a tick of the tick counter.
  void AttachToBall(CObject_Ball& ball, float angle, int32_t explodeTick);
  // The tick of its pending explosion on the ball; now when none is pending.
  int32_t GetExplodeFrame() const;
  void StartDetonation();
  // Blows the slug up where it is: on the ball, or its own place when there
  // is no ball to ride; after the physics step when asked during it.
  void Explode();
  // Takes the slug off the ball (or lets a held one rest again) and frees its slot.
  void Detach();
  void DrawOnBall(const CDrawContext& context, const CObject_Ball& ball) const;

  // Inputs.
  void InputDespawn();
  void InputExplode();
  void InputPredict();

  // Timers.
  void GrabTimeoutTimer(uint64_t);
  void PullEndTimer(uint64_t);
  void ExplodeHereTimer(uint64_t);
  void ExplodeTimer(uint64_t);

  int32_t m_iAngle = 0; // micro-radians
  std::shared_ptr<CImageD3D> m_spImage;
  std::shared_ptr<CImageD3D> m_spImageOnBall;
  std::shared_ptr<CImageD3D> m_spImageFlying;
  std::shared_ptr<CAnimObject2DRef> m_spAnim;       // resting
  std::shared_ptr<CAnimObject2DRef> m_spAnimOnBall; // riding
  std::shared_ptr<CImageD3D> m_spGhostImage;
  int32_t m_iStyle = Style_Slug;
  bool m_bSaveSpawned = false;
  bool m_bExtendRide = false;
  mutable CAnimQueue m_Queue;
  int32_t m_iState = State_Free;
  uint32_t m_uLoopSound = 0xFFFFFFFFu; // none
  int32_t m_iPullStart = 0;
  int32_t m_iGrabStart = 0;
  std::shared_ptr<CFxSystem> m_spExplodeFx;
  std::shared_ptr<CFxSystem> m_spLandingFx;
  bool m_bSpawnedFromSave = true;
  float m_fAngleOnBall = 0.0f; // radians, relative to the ball's angle
  // The tick of the explosion on the ball while it rides, -1 for none.
  int32_t m_iExplodeFrame = -1;
  // Whether it ever blew up (the saves and the tests read it).
  bool m_bExploded = false;

  // Moves to the state; the same state again is reported and changes nothing.
  void SetState(int32_t state);
  // The grab window ran out or was cut short: its slow-down and slot go.
  void RunGrabTimeout();
  // The blast at a point (pixels).
  void ExplodeAt(const CVector2& point);
  void CancelOwnTimers();
  // The slot that holds the slug, -1 for none.
  int32_t FindSlot() const;
};

// A slug held or riding the main ball and the two fixtures it adds to the ball.
struct CSlugOnBallSlot
{
  std::shared_ptr<CObject_Critter_Slug> m_spSlug;
  std::shared_ptr<CLevel> m_spLevel; // the slug's level, kept while it rides
  b2Fixture* m_apFixtures[2] = {};
};

// The game state's two slots.
constexpr int kSlugSlotCount = 2;
CSlugOnBallSlot* GetSlugSlots();
// The flipper input's reactions: a press pulls in the held slugs, a release
// lets go of those being pulled (within the pull's first 20 ticks).
void SlugsOnFlipperPressed();
void SlugsOnFlipperReleased();

// Kind 81 "critter_slug_spawner": the slug nest.
class CObject_Critter_Slug_Spawner : public CObject_BumperCircle
{
public:
  CObject_Critter_Slug_Spawner() { m_iKind = kKindSlugNest; }

  void Draw(const CDrawContext& context) override;
  // The round bumper's keys (the radius then forced to 72), "parallax",
  // "draworder".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  int32_t GetLayerKey() const override;

  void InputBump();
  // The nest's own wobble: the effect and the bump animation.
  void Wobble(const CVector2& point, float angle);

  int32_t m_iDrawOrder = 15;
  float m_fParallax = 0.0f;
  CKestrune_AnimObject m_Anim;
  std::shared_ptr<CFxSystem> m_spBumpFx;
  // "loot" as the level holds it once Create has cleared the played count.
  int32_t m_iLevelLoot = 12;
  bool m_bLootCleared = false;
};

// Kind 82 "critter_environment": an ambient creature in a box.
class CObject_Critter_Environment : public CObject_Box
{
public:
  enum EExit : int32_t
  {
    Exit_Rise = 0,
    Exit_RiseAligned = 1,
  };
  enum EAnim : int32_t
  {
    Anim_Hold,
    Anim_BumpLeft,
    Anim_BumpRight,
    Anim_HoldExit,
    Anim_BumpLeftToExit,
    Anim_BumpRightToExit,
    Anim_Idle1,
    Anim_Idle2,
    Anim_Idle3,
    Anim_Count
  };

  CObject_Critter_Environment() { m_iKind = kKindCritterEnvironment; }

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  int32_t GetLayerKey() const override;
  void OnExplosion(const CVector2& point, float strength) override;
  void OnPartyHorn(const CVector2& point) override;
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;

  void InputScareLeft() { Exit(true); }
  void InputScareRight() { Exit(false); }

  // Timers.
  void IdleActionTimer(uint64_t);
  void ReactTimer(uint64_t pointRight);

  void ScheduleIdleAction(int32_t extraTicks);
  void Flinch(bool left);
  void Exit(bool left);
  // Plays the animation once; its length (0, reported, when it is missing).
  int32_t PlayOnce(int32_t anim);
  bool AnimLoaded() const;

  CKestrune_AnimObject m_Anim;
  CAnimObjectRef m_AnimRef;
  CAnimNameRef m_aAnims[Anim_Count];
  int32_t m_iIdleFrequency = 480; // frames
  float m_fSpeedSpread = 0.25f;
  int32_t m_iExitBehavior = Exit_RiseAligned;
  float m_fParallax = 0.0f;
  int32_t m_iDrawOrder = 5;
  Color32 m_StrokeColour = 0;
  int32_t m_iIdleActions = 0;
  int32_t m_iExitFrame = 0; // game clock; 0 = not exited
};

// The layer key of a critter with a parallax and a draw order.
int32_t CritterLayerKey(float parallax, int32_t drawOrder);

void DescribeCritterSlug(CObjectDef& def);
void DescribeCritterSlugSpawner(CObjectDef& def);
void DescribeCritterEnvironment(CObjectDef& def);
