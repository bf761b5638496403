#pragma once
// The hero Bo, the character coupled to the main ball: one plain record of
// the game state. Bo has no object of his own in any level; his bodies live
// in the current level's world without user data, and the main ball draws
// him. This file holds the record, its set-up at application start (the
// rope image, 15 effects, three animations, the action, layer and bone
// indices and the ragdoll description), the reset at every level
// activation and the release at shut-down; Kestrune_BoStates.cpp holds his
// nine states, their transitions and his tick.
//
// Clock is the game clock's whole frames, tick the tick counter, clock time
// the full 32.32 game clock.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>

#include "Kestrune_AnimObject.h"
#include "Kestrune_Ragdoll.h"
#include "Vantro/Matrix.h"

class CAnimObject2DRef;
class CDrawContext;
struct CHeroTransfer;
class CFxSystem;
class CImageD3D;
class CLevel;
class CObject;
class CObject_Ball;

// What the hero's drawing shows: an action of the main animation (-1
// nothing) at a 32.32 tick time, the angle of the body and whether he is
// drawn mirrored, that is facing left.
struct CBoPose
{
  int32_t m_iAction = -1;
  int64_t m_iTime = 0;
  float m_fAngle = 0.0f;
  bool m_bMirror = false;
};

class CKestrune_Bo
{
public:
  enum EState : int32_t
  {
    State_Inside = 0,
    State_Walk = 1,
    State_Hang = 2,
    State_Swim = 3,
    State_Dialogue = 4,
    State_Telescope = 5,
    State_Inventory = 6,
    State_Fruit = 7,
    State_GrabHang = 8,
  };

  // The main animation's actions, in the order of the action indices.
  enum EAction : int32_t
  {
    Action_Idle,
    Action_Walk,
    Action_JumpOut,
    Action_PushAndEnter,
    Action_SwitchSide,
    Action_Hang,
    Action_Hop,
    Action_IdleDialogue,
    Action_ExitDialogue,
    Action_EnterDialogue,
    Action_TelescopeEnter,
    Action_TelescopeHold,
    Action_TelescopeExit, // "exit_dialogue" again
    Action_Swim,
    Action_SwimIdle,
    Action_SwimFish,
    Action_SwimIdleFish,
    Action_SwimSwitchSideFish,
    Action_SwimFishUpg,
    Action_SwimIdleFishUpg,
    Action_SwimSwitchSideFishUpg,
    Action_PickupStart,
    Action_HoldPickupIdle,
    Action_PickupEnd,
    Action_OpenInventory,
    Action_HoldInventoryIdle,
    Action_CloseInventory,
    Action_FruitStart,
    Action_FruitStartFast,
    Action_HoldFruitIdle,
    Action_HoldFruitShoot,
    Action_FruitEnd,
    Action_JumpUpThrow,
    Action_BlowPartyHorn,
    Action_BlowPartyHornFly,
    Action_BlowPartyHornWalk,
    kActionCount,
  };

  enum ELoopSound : int32_t
  {
    LoopSound_None = 0,
    LoopSound_Walk = 1,
    LoopSound_Hang = 2,
    LoopSound_Swim = 3,
  };

  // Pose override modes.
  enum EPoseMode : int32_t
  {
    Pose_None = 0,
    Pose_Held = 1,   // held at the pose position
    Pose_Moving = 2, // moving from the pose position to Bo's place
  };

  static constexpr int kLayerCount = 5;
  static constexpr int kBoneCount = 9;
  static constexpr int kRopePieces = 5;
  static constexpr int kWalkDustCount = 9;
  static constexpr int kBoneB1 = 0; // the only bone the hero reads

  static const char* const kActionNames[kActionCount];
  static const char* const kLayerNames[kLayerCount];
  static const char* const kBoneNames[kBoneCount];
  // The nine surface materials of the walk dust, in the ball's order.
  static const char* const kWalkDustMaterials[kWalkDustCount];

  CKestrune_Bo();
  CKestrune_Bo(const CKestrune_Bo&) = delete;
  CKestrune_Bo& operator=(const CKestrune_Bo&) = delete;

  // Loads the resources, looks the indices up and prepares the ragdoll
  // description; once, at application start, with the resource handler set.
  void Setup();
  // Forgets every body and joint and goes back inside the ball; the
  // resources stay.
  void Reset();
  // Drops the shared resources of the set-up.
  void ReleaseResources();
  // The action, layer and bone indices in the main animation (step 4 to 6
  // of the set-up).
  void LookUpIndices();
  // Room in the effect pool for what the hero and its ball spawn at once.
  void ReserveFx() const;
  // The ragdoll description from "processed/ragdoll_bo.rag", or built from
  // the level "ragdoll_bo" and cached again (step 7 of the set-up).
  void PrepareRagdoll();

  // States (Kestrune_BoStates.cpp).
  void SwitchState(int32_t state);
  void EnterInside(bool resetAction);
  void EnterWalk(CObject_Ball& ball);
  void EnterHang(CObject_Ball& ball);
  void EnterSwim(CObject_Ball& ball);
  void Tick();
  void StepJumpOut();
  void StepWater();
  bool CheckFooting();
  void PlayAction(int32_t& length, int32_t action, int32_t blendIn, int32_t blendOut);
  void PlayActionFacing(int32_t& length, int32_t action, int32_t targetX, bool facingRight);
  void PlayJumpOut();
  bool IsActionBusy() const;
  void ClearActions();
  void HangFor(int32_t ticks);
  void ReactToBump(const CVector2& kick);
  void ClimbUp();
  void Dive();
  void SetLoopSound(int32_t kind);
  int32_t GetMoveAnim() const;

  // The bodies, rope, drawing and movement (declared here, built by the
  // hero's bodies and movement).
  void DestroyBodies();
  void BuildWalkBodies(CObject_Ball& ball);
  void BuildHangBodies(CObject_Ball& ball);
  void BuildSwimBodies(CObject_Ball& ball);
  void StepAnchor();
  void StepHang();
  void StepGround(float direction);
  void StepSteering();
  void StepUseApproach();
  void ApplyDiveImpulse();
  float GetPoseAngle() const;

  // Bodies, rope and contacts (Kestrune_BoBodies.cpp). The rope pieces from
  // the start body to the target (pixels), moving at the velocity (pixels
  // per second).
  void BuildRope(b2Body* start, const CVector2& target, const CVector2& velocity);
  void UpdateHangSounds();
  // A contact of one of the hero's bodies began with the other body, which
  // belongs to the object.
  void OnContact(b2Body* otherBody, CObject* otherObject, b2Contact* contact);
  // The foot body, a rope piece or a ragdoll body.
  bool IsHeroBody(const b2Body* body) const;
  // The ragdoll description can be hung from the rope and carried into the
  // next level: at least 3 and at most kMaxRagdollBodies circles. Those and
  // revolve constraints that do not reach body 2 are reported once.
  bool CanHangRagdoll();
  // Pulls every ragdoll body back onto its revolve joint, from body 2
  // outward; bodies no constraint reaches from body 2 stay where they are.
  void PlaceRagdollOnJoints();

  // Drawing (Kestrune_BoDraw.cpp): before the main ball draws itself, then
  // the body (before the ball while Bo is behind it, else after it).
  void Draw(const CDrawContext& context, CObject_Ball& ball);
  void DrawBody(const CDrawContext& context);
  // The editor's yellow disc where Bo is drawn.
  void DrawDebugMarker(const CDrawContext& context);
  void ChoosePose(CBoPose& out);
  void GetAnchorPosition(CVector2& out, const CBoPose& pose) const;
  void GetPoseBonePosition(CVector2& out);
  // The turn action of the state (swimming ones by the abilities).
  int32_t GetTurnAction() const;

  // Party horn and the hand-over between levels (Kestrune_BoHorn.cpp).
  void BlowPartyHorn();
  void CaptureTransfer(CHeroTransfer& out) const;
  static void OffsetTransfer(CHeroTransfer& record, const CVector2& offset);
  void PlaceOnActivate(const CHeroTransfer& record);

  // Movement (Kestrune_BoMove.cpp).
  void DriveBall(float direction);
  void Push();

  // The name of an action index of the main animation, "" outside it.
  const char* GetActionName(int32_t action) const;
  // Whether the current action is the one of the row.
  bool IsPlaying(EAction row) const;
  // The current level's main ball, null without one.
  static CObject_Ball* GetMainBall();
  // Frees the ball from the game state's lock: at once outside the world's
  // step, else by request for the next game step.
  static void FreeBallLock();

  // Resources (1-12).
  std::shared_ptr<CAnimObject2DRef> m_spMainAnim;     // "bo/bo_flexibend/main_flex"
  std::shared_ptr<CAnimObject2DRef> m_spSlugVacAnim;  // "bo/bo_flexibend/slug_vac"
  std::shared_ptr<CAnimObject2DRef> m_spGrabShootAnim; // "bo/bo_flexibend/grab_shoot"
  std::shared_ptr<CAnimObject2DRef> m_spExtraAnim;    // one of the two above while drawn with the ball
  std::shared_ptr<CImageD3D> m_spRopeImage;           // "bo/rope"
  std::shared_ptr<CFxSystem> m_spPartyHornFx;
  std::shared_ptr<CFxSystem> m_aspWalkDustFx[kWalkDustCount];
  std::shared_ptr<CFxSystem> m_spSwimSurfaceFx;
  std::shared_ptr<CFxSystem> m_spSwimRippleFx;
  std::shared_ptr<CFxSystem> m_spDiveFx;
  std::shared_ptr<CFxSystem> m_spFastDiveFx;
  std::shared_ptr<CFxSystem> m_spSpeedFx;
  // Bodies and joints (13-20), owned by the current level's world.
  b2Body* m_pAnchorBody = nullptr;
  b2Body* m_apRopePieces[kRopePieces] = {};
  b2Joint* m_pBallJoint = nullptr;
  b2Joint* m_apRopeLinks[kRopePieces] = {};
  b2Joint* m_pRopePin = nullptr;
  b2Joint* m_pSafetyRope = nullptr;
  b2Joint* m_pGrabRope = nullptr;
  b2Body* m_pFootBody = nullptr;
  // 21-23
  CVector2 m_PushedForce;
  int32_t m_iPushedForceClock = 0;
  int32_t m_iStandStillStart = 0;
  int32_t m_iSpeedFxClock = 0;
  // 24-31
  int32_t m_iState = State_Inside;
  int32_t m_iPendingState = -1;
  CAnimQueue m_Queue;
  CRagdollDesc m_RagdollDesc;
  CRagdoll m_Ragdoll;
  int32_t m_aiActions[kActionCount];
  int32_t m_aiLayers[kLayerCount];
  int32_t m_aiBones[kBoneCount];
  // 32-46
  int64_t m_iWalkPhase = 0; // 32.32 animation ticks
  int32_t m_iLoopSound = LoopSound_None;
  int32_t m_iLoopSoundId = -1;
  bool m_bFacingRight = true;
  int32_t m_iIdleTicks = 0;
  float m_fGroundAngle = 0.0f;
  float m_fFacingAngle = 0.0f; // [0, 2pi)
  int32_t m_iAction = -1;
  int32_t m_iPoseMode = Pose_None;
  int32_t m_iPoseStart = 0;
  int32_t m_iPoseDuration = 0;
  int32_t m_iExtraAnimStart = 0; // tick
  float m_fExtraAnimAngle = 0.0f;
  bool m_bActionStarted = false;
  int64_t m_iActionStart = 0; // clock time
  float m_fActionStartAngle = 0.0f;
  CVector2 m_PosePosition;
  // The main ball's velocity (pixels per second) when a glide of the pose began.
  CVector2 m_PoseBallVelocity;
  int32_t m_iSteerTarget = 0;
  bool m_bSteering = false;
  bool m_bBehindBall = false;
  // 47-54 (clock values unless said otherwise)
  int32_t m_iClimbHoldOff = 0;
  // The game clock frame of the pending reaction to a flipper's kick, 0 none.
  int32_t m_iKickReactionFrame = 0;
  int32_t m_iGroundTime = 0;
  int32_t m_iAirTime = 0;
  int32_t m_iGroundContactTime = 0;
  int32_t m_iHornReady = 0;
  int32_t m_iDiveReady = 0;
  int32_t m_iImpactHoldOff = 0;    // tick
  int32_t m_iFastFallSoundTick = 0;
  bool m_bFastFallArmed = false;
  bool m_bDiveRequested = false;
  int32_t m_iUseApproachStart = 0;
  CObject* m_pUseApproach = nullptr;
  int32_t m_iWaterTick = 0;
  // The ragdoll description was found unfit for hanging and reported.
  bool m_bRagdollReported = false;
  // The vacuum particle stream's impact image, "fx/impact" of the level.
  std::shared_ptr<CImageD3D> m_spImpactImage;
  // Set while another subsystem's action holds gameplay input; the input
  // layer reads it.
  bool m_bInputBlockingAction = false;
};

// The game state's hero.
CKestrune_Bo& GetHero();

// Ragdoll bodies the hand-over between levels carries.
constexpr int kMaxRagdollBodies = 16;

// The hero's sound events.
constexpr uint32_t kBoSoundWalkLoopStart = 0x5611d5f5;
constexpr uint32_t kBoSoundWalkLoopEnd = 0x5411d23b;
constexpr uint32_t kBoSoundSwimLoopStart = 0xd447d10e;
constexpr uint32_t kBoSoundSwimLoopEnd = 0xd247ce3c;
constexpr uint32_t kBoSoundClimbUp = 0xaa16c009;
constexpr uint32_t kBoSoundDive = 0xaf5b807e;
// The sound engine's game objects of the main ball and of the hero.
constexpr uint64_t kBoSoundObjectMainBall = 2;
constexpr uint64_t kBoSoundObjectBo = 3;
