#pragma once
// Two kinds that decide what happens to the ball at the ends of a run. The
// checkpoint (kind 54) is a ball spawner the ball rolls through: its first
// touch lights it, saves the game with it as the respawn point and starts
// its glow. The thorns (kind 55) are a drain: the main ball falling in is
// caught, shaken through a few damped bounces (each may cost fruit) and let
// go; every other ball is destroyed; a kickback the player earned may wait
// in them and throw the main ball back out instead.

#include <cstdint>
#include <memory>

#include "FxSystem.h"
#include "Kestrune_AnimObject.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"

class CObjectDef;
class CObject_Ball;
class b2Body;

constexpr int32_t kKindCheckpoint = 54;
constexpr int32_t kKindThorns = 55;

constexpr int32_t kCheckpointRetriggerTicks = 240;
constexpr uint32_t kCheckpointSoundFirst = 0x32E577D1u;
constexpr uint32_t kCheckpointSoundAgain = 0x0FFDF642u;
constexpr const char kCheckpointOnImage[] = "objects/checkpoint_on";
constexpr const char kCheckpointOffImage[] = "objects/checkpoint_off";

constexpr int32_t kThornsBounces = 5;
constexpr uint32_t kThornsSoundBump = 0xC0FFC086u;
constexpr uint32_t kThornsSoundKickbackArrived = 0x050512A6u;
constexpr uint32_t kThornsSoundKickbackExit = 0xA0CC9487u;
constexpr const char kThornsCounterSmallFx[] = "thorns_counter_small";
constexpr const char kThornsCounterFlyFx[] = "thorns_counter_fly";
constexpr const char kThornsKickbackAnim[] = "npc/kickback/kickback_small";
constexpr const char kBigDrainFxName[] = "big_drain_fx";

// Progress saves asked for by checkpoints: one write at a time. While the
// save thread still writes the last progress, one further save waits (for
// the newest checkpoint asked) and further asks are dropped; the waiting
// save is written when the writer reports its end. The saves set
// m_bWriting while their thread runs.
class CProgressSaveQueue
{
public:
  void Request(CObject* checkpoint);
  void OnWriteDone();
  void Reset() { *this = CProgressSaveQueue(); }

  bool m_bWriting = false;
  bool m_bWaiting = false;
  std::weak_ptr<CScene2DObject> m_wpWaiting; // null: no checkpoint
  int32_t m_iDropped = 0;
};
CProgressSaveQueue& GetProgressSaveQueue();

// Kind 54 "special_checkpoint".
class CObject_Special_Checkpoint : public CObject_BallSpawner
{
public:
  ~CObject_Special_Checkpoint() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "default", "bo_enabled"; the spawner's impulse, ball style
  // and debris are fixed.
  void Serialize(CSerializer& serializer) override;
  // The spawner's creation, the images, the post's body, the glow (running
  // at once when restored as triggered).
  void Create() override;
  // "triggered".
  void SerializeSaveState(CSerializer& serializer) override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  // The ball rolls through the post.
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;

  // "checkpoint": a progress save at this checkpoint.
  void InputCheckpoint();
  void StartActiveFx();

  uint8_t m_uTriggered = 0; // saved
  std::shared_ptr<CImageD3D> m_spOnImage;
  std::shared_ptr<CImageD3D> m_spOffImage;
  std::shared_ptr<CImageD3D> m_spDebrisImage;
  CFxInstance m_ActiveFx; // "_general/checkpoint_active"
  bool m_bActiveFxStarted = false;
  int32_t m_iRetriggerTick = 0;
};

// Kind 55 "special_thorns".
class CObject_Special_Thorns : public CObject
{
public:
  ~CObject_Special_Thorns() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "style", "stroke_color".
  void Serialize(CSerializer& serializer) override;
  // The two bodies, the style's drain animation and bump effect, the
  // counters and the kickback; a second place in the scene in front.
  void Create() override;
  void OnDestroy() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void UpdateCapturedBall() override;

  // Whether the game's last loot object is this thorns (a kickback waits).
  bool IsDrainHoldTarget() const;
  // The kickback's point on its flight; false (and the end point) after it.
  bool GetDrainHoldPosition(CVector2& out) const;
  // A catch or a bounce: sound, effect, maybe fruit, the drain's "active".
  void OnBallBump(CObject_Ball& ball);
  // The game-time timer for the kickback's landing.
  void OnDrainHoldArrived(uint64_t);
  // What the kickback's loot bubble does to the thorns nearest to it: the
  // thorns become the last loot object and the kickback flies in from the
  // point (level pixels).
  void StartKickback(const CVector2& from);

  int32_t m_iStyle = 0; // "default" 0, "snow" 1, "cave" 2
  Color32 m_StrokeColor = 0;
  int32_t m_iBounces = 0;
  int32_t m_iLastBumpTime = 0; // game clock frames
  CVector2 m_FlightStart;
  int32_t m_iFlightStartTick = 0;
  int32_t m_iExitTime = 0; // game clock frames, 0 while not exiting
  uint8_t m_bExitPlayed = 0;
  b2Body* m_pCatchBody = nullptr;
  CKestrune_AnimObject m_Drain;
  CKestrune_AnimObject m_Kickback;
  std::shared_ptr<CFxSystem> m_spBumpFx;
  std::shared_ptr<CFxSystem> m_spCounterSmallFx;
  std::shared_ptr<CFxSystem> m_spCounterFlyFx;
  CObject_Ball* m_pHeldBall = nullptr; // not owned: the ball this holds
  // Run-time counts for the tools that watch it.
  int32_t m_iFruitTaken = 0;
  int32_t m_iCatches = 0;
};

void DescribeCheckpoint(CObjectDef& def);
void DescribeThorns(CObjectDef& def);
