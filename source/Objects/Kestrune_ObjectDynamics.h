#pragma once
// The dynamics kinds that designers build swinging, rolling and falling
// props from. None of the placed kinds is simulated itself: dynamics
// circles (131-134) are joined into rigid groups by dynamics links (135),
// into chains by dynamics ropes (136), dressed by art maps (137); the first
// circle of each connected set builds the set's CDynamicsSystem at level
// set-up and spawns it as a run-time "dynamic_system" (153), which owns the
// bodies and joints, draws the prop, plays its sounds and reacts to water.
// Pins (138) and constraints (139-141) join spawned systems to each other or
// to the world. Ragdoll levels are made of them too.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune_AnimObject.h"
#include "Kestrune_DynamicsSystem.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CAnimObject2DRef;
class CObjectDef;
class CObject_Dyn_DynamicSystem;

constexpr int32_t kKindDynamicsCircle = 131;
constexpr int32_t kKindDynamicsCircleAnimObject = 132;
constexpr int32_t kKindDynamicsCircleGfxMap = 133;
constexpr int32_t kKindDynamicsAnchor = 134;
constexpr int32_t kKindDynamicsLink = 135;
constexpr int32_t kKindDynamicsLinkRope = 136;
constexpr int32_t kKindDynamicsGfxMap = 137;
constexpr int32_t kKindDynamicsPinRevolve = 138;
constexpr int32_t kKindDynamicsConstraintMaxLength = 139;
constexpr int32_t kKindDynamicsConstraintDistance = 140;
constexpr int32_t kKindDynamicsConstraintRevolve = 141;

// "skip_collision": the contacts a system ignores.
constexpr uint32_t kDynamicsSkipBall = 0x1;
constexpr uint32_t kDynamicsSkipDynamic = 0x2;
constexpr uint32_t kDynamicsSkipGeometry = 0x4;

// The sound ids the system posts and sets (the banks expect these).
constexpr uint32_t kDynamicsSoundWaterEnter1 = 0x7679D5DB;
constexpr uint32_t kDynamicsSoundWaterEnter2 = 0xC80CF35F;
constexpr uint32_t kDynamicsSoundWaterLeave1 = 0xD4F01893;
constexpr uint32_t kDynamicsSoundWaterLeave2 = 0xF3FC520C;
constexpr uint32_t kDynamicsSoundRollingStop = 0x9B307A20;
constexpr uint32_t kDynamicsParameterSpeed = 0x8529A0A6;
constexpr uint32_t kDynamicsParameterSpin = 0x38C0B528;
constexpr uint32_t kDynamicsParameterRollRatio = 0xB5E064A7;

// Whether the kind is one of the dynamics circles a set is made of.
bool IsDynamicsNodeKind(int32_t kind);
// The roll ratio: 1 rolling without slipping (speed = |w| x radius).
float DynamicsRollRatio(float speed, float angularVelocity, float radius);

// Kind 131 "circle_dynamics" (old "dynamics_circle").
class CObject_Dynamics_Circle : public CObject_Circle
{
public:
  ~CObject_Dynamics_Circle() override;
  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  // The base reset; no body, links, root or spawned system.
  void Reset() override;
  // The first circle of a set becomes its root: builds the set's system and
  // spawns it when any circle of the set is spawned at set-up.
  void Create() override;
  void OnDestroy() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  // Always: the editor dims these objects.
  bool IsDisabled() const override { return true; }
  int32_t GetLinkKind() const override { return kKindDynamicsLink; }

  // Inputs.
  void Spawn();
  void DestroyFromTrigger(uint64_t data1, uint64_t data2, CObject* origin);
  void DestroyAll();
  void Push();

  // The system's art (the art maps of the set) and the build.
  void BuildSystem();
  // The object id, or the level's map area id << 16 | the id.
  int32_t GetHandle() const;
  // The system this circle spawned last, null when none or removed.
  CObject_Dyn_DynamicSystem* GetSpawnedSystem() const;
  // The first body of that system, null when none.
  b2Body* GetSystemBody() const;
  // Whether the contact with the other object is skipped by the flags.
  static bool SkipsContact(uint32_t skip, const CObject* other);

  std::string m_sBoneName;
  int32_t m_iFriction = 30;       // percent
  int32_t m_iRestitution = 20;    // percent
  int32_t m_iDensity = 100;       // percent
  int32_t m_iMap = kObjectIdNone; // the dynamics_gfx_map carried
  float m_fPushX = 0.0f;          // px/s
  float m_fPushY = 100.0f;        // px/s
  bool m_bPushOnSpawn = false;
  int32_t m_iDampingLinear = 20;  // percent
  int32_t m_iDampingAngular = 0;  // percent
  int32_t m_iGravityScale = 100;  // percent
  uint32_t m_uSkipCollision = 0;
  int32_t m_iDrawOrder = 13;      // "bkg_ball_post"
  CGfxItem m_Gfx;
  float m_fGfxScale = 1.0f;
  bool m_bUseImpactFx = false;
  std::string m_sSoundImpact;
  std::string m_sSoundRolling;
  CFxRef m_FxDestroy;
  int32_t m_iBoneStrength = 100; // percent

  // Run-time.
  CObject_Dynamics_Circle* m_pRoot = nullptr;
  // Weak: the system goes with its removal, whichever circle spawned it.
  std::weak_ptr<CObject> m_wpSpawned;
  std::shared_ptr<CDynamicsSystem> m_spSystem;
  std::shared_ptr<CAnimObject2DRef> m_spArt; // root only
  std::vector<std::pair<int32_t, int32_t>> m_lBoneMap; // (body, bone)
};

// Kind 132: a circle whose system draws an animation object.
class CObject_Dynamics_Circle_AnimObject : public CObject_Dynamics_Circle
{
public:
  ~CObject_Dynamics_Circle_AnimObject() override;
  void Serialize(CSerializer& serializer) override;
  void Create() override;

  CAnimObjectRef m_AnimObject;
  CAnimNameRef m_AnimHold;
  float m_fAnimObjectScale = 1.0f;
  CAnimQueue m_Queue;
};

// Kind 133: an old kind that loads and saves as 131.
class CObject_Dynamics_Circle_GfxMap : public CObject_Dynamics_Circle
{
public:
  void Serialize(CSerializer& serializer) override;
};

// Kind 134: a circle that pins its group to the world, or makes a lone group static.
class CObject_Dynamics_Anchor : public CObject_Dynamics_Circle
{
public:
  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
};

// Kind 135: joins its two circles into one rigid body; its outline pieces
// become fixtures of that body.
class CObject_Dynamics_Link : public CObject_Link
{
public:
  ~CObject_Dynamics_Link() override;
  void Draw(const CDrawContext& context) override;
  // The outline only; the position moves to its centre.
  void Create() override;
  bool EditInRect(const CFloatRect&) const override { return false; }
  bool IsDisabled() const override { return true; }
};

// Kind 136: a rope (maximum length) between the bodies of its two circles.
class CObject_Dynamics_Link_Rope : public CObject_Link
{
public:
  ~CObject_Dynamics_Link_Rope() override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "node_l", "node_r", "attach_to_center", "collide_connected",
  // "image", "width".
  void Serialize(CSerializer& serializer) override;
  void Create() override {}
  bool EditInRect(const CFloatRect&) const override { return false; }
  bool IsDisabled() const override { return true; }

  // Where the line of centres leaves node_l and meets node_r (halfway in
  // with "attach_to_center"); false without both nodes.
  bool GetAnchors(CVector2& a, CVector2& b, bool attachToCenter) const;

  bool m_bAttachToCenter = true;
  bool m_bCollideConnected = true;
  CImageResourceRef m_Image;
  float m_fWidth = 8.0f;
};

// Kind 137: art a dynamics set draws deformed by its bodies.
class CObject_Dynamics_GfxMap : public CObject_Gfx
{
public:
  ~CObject_Dynamics_GfxMap() override;
  bool IsVisible(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  void Reset() override;
  // The art's rectangle in level pixels.
  CFloatRect GetDrawRect() const;

  float m_fTesselateDetail = 40.0f;
  bool m_bTakenOver = false;
};

// Kind 153 "dynamic_system": one spawned set.
class CObject_Dyn_DynamicSystem : public CObject
{
public:
  ~CObject_Dyn_DynamicSystem() override;
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  void OnDestroy() override;
  CVector2& GetPosition(CVector2& out, const CVector2& reference) const override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  int32_t GetLayerKey() const override;

  // From the level's post-solve, for a contact with anything but a ball.
  void OnContactImpulse(CObject* other, b2Contact* contact, const b2ContactImpulse* impulse);
  void StopRollingSound(uint64_t);
  b2Body* FirstBody() const { return m_Instance.FirstBody(); }
  // This system's body in the contact, null when neither.
  b2Body* BodyInContact(b2Contact* contact) const;

  CObject_Dynamics_Circle* m_pRoot = nullptr;
  CDynamicsInstance m_Instance;
  float m_fExtent = 0.0f;
  CSurfaceSound m_SurfaceSound;
  uint32_t m_uSoundImpact = 0;
  uint32_t m_uSoundRolling = 0;
  int64_t m_iRollingId = -1;
  int32_t m_iLastImpulseFrame = 0;
  // The water areas in contact, at most four.
  CObject* m_apWater[4] = {};
  int32_t m_iWaterCount = 0;
};

// Kind 138: joins the systems under a point with revolute joints, and with
// "pin_to_world" the world too.
class CObject_Dynamics_Pin_Revolve : public CObject
{
public:
  ~CObject_Dynamics_Pin_Revolve() override;
  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  void Reset() override;
  void Create() override;

  bool m_bPinToWorld = false;
  int32_t m_iAngleLimit = 0; // micro-radians, the whole swing
  b2Body* m_pWorldBody = nullptr; // owned by the world
  std::vector<b2Joint*> m_lJoints; // owned by the world
};

// The line kinds that join the systems found at their two ends, A ahead of
// the position along the angle and B behind it; an end on no system is
// fixed to the world by a static body of its own.
class CObject_Dynamics_ConstraintBase : public CObject_LineBase
{
public:
  ~CObject_Dynamics_ConstraintBase() override;
  bool IsVisible(const CDrawContext& context) override { return PassesViewFilter(context); }
  void Draw(const CDrawContext& context) override;
  void Reset() override;
  // The line body, then one joint per pair of systems under A and B.
  void Create() override;
  // Nothing is crossed.
  void OnLineCrossed(CObject*, int32_t) override {}
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;

  // The first bodies of the spawned systems whose circle holds the point.
  std::vector<b2Body*> FindSystemsAt(const CVector2& point) const;

  std::vector<b2Joint*> m_lJoints; // owned by the world
  b2Body* m_pEndBody = nullptr;    // owned by the world

protected:
  // One joint between a and b for the ends (pixels); null when refused.
  virtual b2Joint* MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA, const CVector2& endB) = 0;
};

// Kind 139: a rope no longer than the line plus its slack.
class CObject_Dynamics_Constraint_MaxLength : public CObject_Dynamics_ConstraintBase
{
public:
  void Serialize(CSerializer& serializer) override;

  int32_t m_iRelaxLength = 0; // pixels

protected:
  b2Joint* MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA, const CVector2& endB) override;
};

// Kind 140: the ends keep their distance, rigidly or as a spring.
class CObject_Dynamics_Constraint_Distance : public CObject_Dynamics_ConstraintBase
{
public:
  void Serialize(CSerializer& serializer) override;

  float m_fFrequency = 0.0f; // Hz
  float m_fDamping = 0.0f;   // ratio

protected:
  b2Joint* MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA, const CVector2& endB) override;
};

// Kind 141: a pin at end A, with a swing limit around an offset.
class CObject_Dynamics_Constraint_Revolve : public CObject_Dynamics_ConstraintBase
{
public:
  void Serialize(CSerializer& serializer) override;
  void Reset() override;
  void Create() override;
  void Draw(const CDrawContext& context) override;

  // The limits [offset - range / 2, offset + range / 2] in radians, the
  // offset taken into (-pi, pi]; false when the range is 0 (no limit).
  bool GetLimits(float& lower, float& upper) const;

  int32_t m_iAngleLimitRange = 0;  // micro-radians
  int32_t m_iAngleLimitOffset = 0; // micro-radians
  // End B in the frame of each joint's body B (metres), for drawing.
  std::vector<b2Vec2> m_lLocalEndsB;

protected:
  b2Joint* MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA, const CVector2& endB) override;
};

// Before a system's body goes: the pins and constraints of the level drop
// their joints on it (the world destroys those joints with the body), and an
// end body that joins nothing any longer goes too.
void ForgetDynamicsJointsOn(CLevel& level, const b2Body* body);

// The kinds' inputs.
void DescribeDynamicsCircle(CObjectDef& def);
void DescribeDynamicsCircleAnimObject(CObjectDef& def);
void DescribeDynamicsGfxMap(CObjectDef& def);
