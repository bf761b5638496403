#pragma once
// The dynamics kinds that designers build swinging and falling props from:
// dynamics circles (kind 131 "circle_dynamics") and the constraints between
// the systems they spawn (139 "dynamics_constraint_max_length", 140
// "dynamics_constraint_distance", 141 "dynamics_constraint_revolve"). Ragdoll
// levels are made of them.
//
// STAND-IN (partial build) until the dynamics systems arrive (the
// CDynamicsSystem resource, the run-time kind "dynamic_system", links, art
// maps, sounds and the circles' other properties): a circle that no link
// joins and that is spawned at set-up holds its own dynamic body as the
// first body of its system; a circle of a linked set spawns nothing. The
// circles keep "radius", "hard", "disabled_phys", "bone_name", "density" and
// "spawned"; the constraints their line and the keys of their joints.

#include <box2d/box2d.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Objects/Kestrune_ObjectShapes.h"

constexpr int32_t kKindDynamicsCircle = 131;
constexpr int32_t kKindDynamicsConstraintMaxLength = 139;
constexpr int32_t kKindDynamicsConstraintDistance = 140;
constexpr int32_t kKindDynamicsConstraintRevolve = 141;

// Kind 131.
class CObject_Dynamics_Circle : public CObject_Circle
{
public:
  void Serialize(CSerializer& serializer) override;
  // The base reset; no system body.
  void Reset() override;
  // Spawns the system of a lone circle (see the stand-in above).
  void Create() override;
  // Always: the editor dims these objects.
  bool IsDisabled() const override { return true; }

  // The first body of the system this circle spawned, null when none.
  b2Body* GetSystemBody() const { return m_pBody; }

  std::string m_sBoneName;
  int32_t m_iDensity = 100; // percent
};

// The line kinds that join the systems found at their two ends, A ahead of
// the position along the angle and B behind it; an end on no system is
// fixed to the world by a static body of its own.
class CObject_Dynamics_ConstraintBase : public CObject_LineBase
{
public:
  void Reset() override;
  // The line body, then one joint per pair of systems under A and B.
  void Create() override;
  // Nothing is crossed.
  void OnLineCrossed(CObject*, int32_t) override {}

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
