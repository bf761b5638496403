// STAND-IN (partial build): see Kestrune_ObjectDynamics.h.
#include "Objects/Kestrune_ObjectDynamics.h"

#include <algorithm>
#include <cmath>

#include "Kestrune_Level.h"
#include "Kestrune_Ragdoll.h"
#include "Kestrune_Serializer.h"
#include "Vantro/Log.h"

namespace
{
constexpr float kMicroRadians = 0.000001f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
// The stand-in system body: the circle kinds' default friction (30 %),
// restitution (20 %) and linear damping (20 %).
constexpr float kSystemFriction = 0.3f;
constexpr float kSystemRestitution = 0.2f;
constexpr float kSystemLinearDamping = 0.2f;
// A constraint's world end: a circle of 1 px that touches nothing.
constexpr float kEndBodyRadius = 1.0f;
constexpr float kEndBodyLinearDamping = 0.2f;

CVector2 PositionOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}

b2World* WorldOf(const CObject& object) { return object.m_pLevel ? object.m_pLevel->m_pWorld.get() : nullptr; }

float Distance(const CVector2& a, const CVector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }
} // namespace

void CObject_Dynamics_Circle::Serialize(CSerializer& serializer)
{
  CObject_Circle::Serialize(serializer);
  PropString(serializer, "bone_name", &m_sBoneName, "");
  PropInt(serializer, "density", &m_iDensity, 100);
  PropInvertedBool(serializer, "spawned", &m_iInitialDisabled, true);
}

void CObject_Dynamics_Circle::Reset() { CObject_Circle::Reset(); }

void CObject_Dynamics_Circle::Create()
{
  // A linked set is one system of several bodies, which only the dynamics
  // systems build; an unspawned circle waits for "spawn".
  b2World* world = WorldOf(*this);
  if (!world || !m_lLinks.empty() || m_iInitialDisabled != 0 || m_iRadius <= 0)
    return;
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  params.m_fFriction = kSystemFriction;
  params.m_fRestitution = kSystemRestitution;
  params.m_fDensity = static_cast<float>(std::max(m_iDensity, 0)) * 0.01f;
  params.m_fLinearDamping = kSystemLinearDamping;
  m_pBody = CreateCircleBody(world, PositionOf(*this), static_cast<float>(m_iRadius), params);
}

void CObject_Dynamics_ConstraintBase::Reset()
{
  CObject_LineBase::Reset();
  m_lJoints.clear();
  m_pEndBody = nullptr;
}

std::vector<b2Body*> CObject_Dynamics_ConstraintBase::FindSystemsAt(const CVector2& point) const
{
  std::vector<b2Body*> bodies;
  if (!m_pLevel)
    return bodies;
  for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
  {
    if (object->m_iKind != kKindDynamicsCircle)
      continue;
    const CObject_Dynamics_Circle* circle = dynamic_cast<const CObject_Dynamics_Circle*>(object.get());
    if (!circle || !circle->GetSystemBody())
      continue;
    if (Distance(PositionOf(*circle), point) < static_cast<float>(circle->m_iRadius))
      bodies.push_back(circle->GetSystemBody());
  }
  return bodies;
}

void CObject_Dynamics_ConstraintBase::Create()
{
  CObject_LineBase::Create();
  m_lJoints.clear();
  b2World* world = WorldOf(*this);
  if (!world)
    return;
  CVector2 endA, endB;
  GetEnds(endA, endB);
  std::vector<b2Body*> atA = FindSystemsAt(endA);
  std::vector<b2Body*> atB = FindSystemsAt(endB);
  if (atA.empty() && atB.empty())
    return;
  if (atA.empty() || atB.empty())
  {
    CBox2DParams params;
    params.m_iBodyType = b2_staticBody;
    params.m_fFriction = DefaultFixtureFriction();
    params.m_fRestitution = DefaultFixtureRestitution();
    params.m_fDensity = 1.0f;
    params.m_fLinearDamping = kEndBodyLinearDamping;
    const CVector2& end = atA.empty() ? endA : endB;
    m_pEndBody = CreateCircleBody(world, end, kEndBodyRadius, params);
    if (!m_pEndBody)
      return;
    for (b2Fixture* fixture = m_pEndBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
    {
      b2Filter filter = fixture->GetFilterData();
      filter.categoryBits = 0;
      filter.maskBits = 0;
      fixture->SetFilterData(filter);
    }
    (atA.empty() ? atA : atB).push_back(m_pEndBody);
  }
  for (b2Body* a : atA)
  {
    for (b2Body* b : atB)
    {
      if (a == b)
        continue;
      if (b2Joint* joint = MakeJoint(world, a, b, endA, endB))
        m_lJoints.push_back(joint);
    }
  }
}

void CObject_Dynamics_Constraint_MaxLength::Serialize(CSerializer& serializer)
{
  CObject_Box::Serialize(serializer);
  PropInt(serializer, "relax_length", &m_iRelaxLength, 0);
}

b2Joint* CObject_Dynamics_Constraint_MaxLength::MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA,
                                                          const CVector2& endB)
{
  return CreateLooseRopeJoint(world, a, b, endA, endB, static_cast<float>(m_iRelaxLength) + Distance(endA, endB));
}

void CObject_Dynamics_Constraint_Distance::Serialize(CSerializer& serializer)
{
  CObject_Box::Serialize(serializer);
  PropFloat(serializer, "frequency", &m_fFrequency, 0.0f);
  PropFloat(serializer, "damping", &m_fDamping, 0.0f);
}

b2Joint* CObject_Dynamics_Constraint_Distance::MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA,
                                                         const CVector2& endB)
{
  return CreateDistanceJoint(world, a, b, endA, endB, m_fFrequency, m_fDamping);
}

void CObject_Dynamics_Constraint_Revolve::Serialize(CSerializer& serializer)
{
  CObject_Box::Serialize(serializer);
  PropAngle(serializer, "angle_limit_range", &m_iAngleLimitRange, 0);
  PropAngle(serializer, "angle_limit_ofs", &m_iAngleLimitOffset, 0);
}

void CObject_Dynamics_Constraint_Revolve::Reset()
{
  CObject_Dynamics_ConstraintBase::Reset();
  m_lLocalEndsB.clear();
}

void CObject_Dynamics_Constraint_Revolve::Create()
{
  m_lLocalEndsB.clear();
  CObject_Dynamics_ConstraintBase::Create();
}

bool CObject_Dynamics_Constraint_Revolve::GetLimits(float& lower, float& upper) const
{
  float offset = static_cast<float>(m_iAngleLimitOffset) * kMicroRadians;
  if (offset > kPi)
    offset -= kTwoPi;
  const float range = static_cast<float>(m_iAngleLimitRange) * kMicroRadians;
  lower = offset - range * 0.5f;
  upper = offset + range * 0.5f;
  return m_iAngleLimitRange != 0;
}

b2Joint* CObject_Dynamics_Constraint_Revolve::MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA,
                                                        const CVector2& endB)
{
  b2RevoluteJoint* joint = CreateRevoluteJoint(world, a, b, endA);
  if (!joint)
    return nullptr;
  float lower, upper;
  // A range below 0 (never written by the editor) has no swing to allow.
  if (GetLimits(lower, upper) && lower <= upper)
  {
    joint->SetLimits(lower, upper);
    joint->EnableLimit(true);
  }
  m_lLocalEndsB.push_back(b->GetLocalPoint(b2Vec2(endB.x * kMetresPerPixel, endB.y * kMetresPerPixel)));
  return joint;
}
