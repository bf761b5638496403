// The lone step of one body through its own contacts, written over Box2D's
// public interface: the island and contact-solver internals are not part of
// the installed library. Each pass updates the body's contacts, solves the
// body against its touching contacts (the other bodies held fixed) and moves
// its fixtures in the broad phase.
//
// Creating, destroying and touching or untouching a contact is the contact
// manager's business, reachable only through the world's own collision pass
// (a step of 0 s). That pass runs when one of these can happen; otherwise
// the body's contacts are re-evaluated in place, as Box2D's contact update
// does when nothing changes.

#include <cmath>

#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Log.h"

namespace
{
// Forwards the world's contact events while the lone step runs its
// collision passes. Pre-solve reaches the world only for the body's own
// contacts: the next world step repeats it for every other touching contact.
class CLoneStepListener : public b2ContactListener
{
public:
  CLoneStepListener(b2ContactListener* inner, const b2Body* body) : m_pInner(inner), m_pBody(body) {}

  bool IsOwn(const b2Contact* contact) const
  {
    return contact->GetFixtureA()->GetBody() == m_pBody || contact->GetFixtureB()->GetBody() == m_pBody;
  }
  void BeginContact(b2Contact* contact) override { m_pInner->BeginContact(contact); }
  void EndContact(b2Contact* contact) override { m_pInner->EndContact(contact); }
  void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override
  {
    if (IsOwn(contact))
      m_pInner->PreSolve(contact, oldManifold);
  }
  void PostSolve(b2Contact*, const b2ContactImpulse*) override {}

  b2ContactListener* m_pInner;
  const b2Body* m_pBody;
};

struct CStepRecord
{
  float m_fDt = 0.0f;
  float m_fInvDt = 0.0f;
  float m_fDtRatio = 0.0f;
  bool m_bWarmStarting = true;
};

// One body of a contact as the solver sees it; the other body is fixed.
struct CSolverBody
{
  b2Vec2 m_Centre;
  float m_fAngle = 0.0f;
  b2Vec2 m_LocalCentre;
  b2Vec2 m_Velocity;
  float m_fAngularVelocity = 0.0f;
  float m_fInvMass = 0.0f;
  float m_fInvInertia = 0.0f;
};

struct CSolverPoint
{
  b2Vec2 m_rA;
  b2Vec2 m_rB;
  float m_fNormalImpulse = 0.0f;
  float m_fTangentImpulse = 0.0f;
  float m_fNormalMass = 0.0f;
  float m_fTangentMass = 0.0f;
  float m_fVelocityBias = 0.0f;
};

struct CSolverContact
{
  b2Contact* m_pContact = nullptr;
  // Whether the lone body is side B of the contact.
  bool m_bBodyIsB = false;
  CSolverBody m_Other;
  b2Vec2 m_Normal;
  float m_fFriction = 0.0f;
  float m_fRestitution = 0.0f;
  float m_fThreshold = 0.0f;
  float m_fTangentSpeed = 0.0f;
  float m_fRadiusA = 0.0f;
  float m_fRadiusB = 0.0f;
  int m_iPointCount = 0;
  CSolverPoint m_aPoints[b2_maxManifoldPoints];
};

CSolverBody SolverBodyOf(const b2Body* body, bool movable)
{
  CSolverBody s;
  s.m_Centre = body->GetWorldCenter();
  s.m_fAngle = body->GetAngle();
  s.m_LocalCentre = body->GetLocalCenter();
  s.m_Velocity = body->GetLinearVelocity();
  s.m_fAngularVelocity = body->GetAngularVelocity();
  if (movable && body->GetType() == b2_dynamicBody)
  {
    float mass = body->GetMass();
    s.m_fInvMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    // GetInertia is about the origin; the solver needs it about the centre.
    float inertia = body->GetInertia() - mass * b2Dot(s.m_LocalCentre, s.m_LocalCentre);
    s.m_fInvInertia = inertia > 0.0f ? 1.0f / inertia : 0.0f;
  }
  return s;
}

b2Transform TransformOf(const CSolverBody& s)
{
  b2Transform xf;
  xf.q.Set(s.m_fAngle);
  xf.p = s.m_Centre - b2Mul(xf.q, s.m_LocalCentre);
  return xf;
}

bool IsSensorContact(const b2Contact* contact)
{
  return contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
}

bool IsActive(const b2Body* body) { return body->IsAwake() && body->GetType() != b2_staticBody; }

// Whether Box2D's contact filter or a joint between the bodies refuses them.
bool PairRefused(b2World* world, const b2Contact* contact)
{
  b2Fixture* a = const_cast<b2Fixture*>(contact->GetFixtureA());
  b2Fixture* b = const_cast<b2Fixture*>(contact->GetFixtureB());
  const b2Body* bodyA = a->GetBody();
  const b2Body* bodyB = b->GetBody();
  if (bodyA->GetType() != b2_dynamicBody && bodyB->GetType() != b2_dynamicBody)
    return true;
  for (const b2JointEdge* edge = bodyB->GetJointList(); edge; edge = edge->next)
    if (edge->other == bodyA && !edge->joint->GetCollideConnected())
      return true;
  b2ContactFilter* filter = world->GetContactManager().m_contactFilter;
  return filter && !filter->ShouldCollide(a, b);
}

// The manifold Box2D's contact update would give the contact now, and
// whether the pair touches.
bool EvaluateContact(b2Contact* contact, b2Manifold& manifold)
{
  const b2Fixture* a = contact->GetFixtureA();
  const b2Fixture* b = contact->GetFixtureB();
  const b2Transform& xfA = a->GetBody()->GetTransform();
  const b2Transform& xfB = b->GetBody()->GetTransform();
  manifold.pointCount = 0;
  if (IsSensorContact(contact))
    return b2TestOverlap(a->GetShape(), contact->GetChildIndexA(), b->GetShape(), contact->GetChildIndexB(), xfA, xfB);
  contact->Evaluate(&manifold, xfA, xfB);
  return manifold.pointCount > 0;
}

// True when this pass needs the world's collision pass: a contact of the
// body would begin or end touching, or be refused by the filter. A contact
// whose broad-phase boxes part does not touch; the next collision pass
// destroys it.
bool ContactsNeedCollisionPass(b2World* world, const b2Body* body)
{
  for (const b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
  {
    b2Contact* contact = edge->contact;
    if (!IsActive(contact->GetFixtureA()->GetBody()) && !IsActive(contact->GetFixtureB()->GetBody()))
      continue;
    if (PairRefused(world, contact))
      return true;
    b2Manifold manifold;
    if (EvaluateContact(contact, manifold) != contact->IsTouching())
      return true;
  }
  return false;
}

// Box2D's contact update for a contact whose touching state stays: fresh
// manifold with the old impulses carried over by feature id, enabled again,
// then pre-solve.
void UpdateContactInPlace(b2Contact* contact, b2ContactListener* listener)
{
  const b2Fixture* a = contact->GetFixtureA();
  const b2Fixture* b = contact->GetFixtureB();
  if (!IsActive(a->GetBody()) && !IsActive(b->GetBody()))
    return;
  b2Manifold* manifold = contact->GetManifold();
  b2Manifold old = *manifold;
  contact->SetEnabled(true);
  bool touching = EvaluateContact(contact, *manifold);
  for (int i = 0; i < manifold->pointCount; ++i)
  {
    b2ManifoldPoint& point = manifold->points[i];
    point.normalImpulse = 0.0f;
    point.tangentImpulse = 0.0f;
    for (int j = 0; j < old.pointCount; ++j)
      if (old.points[j].id.key == point.id.key)
      {
        point.normalImpulse = old.points[j].normalImpulse;
        point.tangentImpulse = old.points[j].tangentImpulse;
        break;
      }
  }
  if (touching)
    listener->PreSolve(contact, &old);
}

void RunCollisionPass(b2World* world)
{
  // A step of 0 s collides without solving; forces applied for the next
  // world step must survive it.
  bool autoClear = world->GetAutoClearForces();
  world->SetAutoClearForces(false);
  world->Step(0.0f, 0, 0);
  world->SetAutoClearForces(autoClear);
}

int GatherContacts(const b2Body* body, CSolverContact* out, const CStepRecord& step)
{
  int count = 0;
  for (const b2ContactEdge* edge = body->GetContactList(); edge && count < kStepAloneMaxContacts; edge = edge->next)
  {
    b2Contact* contact = edge->contact;
    if (!contact->IsTouching() || !contact->IsEnabled() || IsSensorContact(contact))
      continue;
    const b2Manifold* manifold = contact->GetManifold();
    if (manifold->pointCount <= 0)
      continue;
    CSolverContact& c = out[count++];
    c = CSolverContact();
    c.m_pContact = contact;
    c.m_bBodyIsB = contact->GetFixtureB()->GetBody() == body;
    c.m_Other = SolverBodyOf(edge->other, false);
    c.m_fFriction = contact->GetFriction();
    c.m_fRestitution = contact->GetRestitution();
    c.m_fThreshold = contact->GetRestitutionThreshold();
    c.m_fTangentSpeed = contact->GetTangentSpeed();
    c.m_fRadiusA = contact->GetFixtureA()->GetShape()->m_radius;
    c.m_fRadiusB = contact->GetFixtureB()->GetShape()->m_radius;
    c.m_iPointCount = manifold->pointCount;
    for (int j = 0; j < manifold->pointCount; ++j)
    {
      c.m_aPoints[j].m_fNormalImpulse = step.m_bWarmStarting ? step.m_fDtRatio * manifold->points[j].normalImpulse : 0.0f;
      c.m_aPoints[j].m_fTangentImpulse = step.m_bWarmStarting ? step.m_fDtRatio * manifold->points[j].tangentImpulse : 0.0f;
    }
  }
  return count;
}

void InitVelocityConstraint(CSolverContact& c, const CSolverBody& self)
{
  const CSolverBody& bodyA = c.m_bBodyIsB ? c.m_Other : self;
  const CSolverBody& bodyB = c.m_bBodyIsB ? self : c.m_Other;
  b2WorldManifold world;
  world.Initialize(c.m_pContact->GetManifold(), TransformOf(bodyA), c.m_fRadiusA, TransformOf(bodyB), c.m_fRadiusB);
  c.m_Normal = world.normal;
  b2Vec2 tangent = b2Cross(c.m_Normal, 1.0f);
  for (int j = 0; j < c.m_iPointCount; ++j)
  {
    CSolverPoint& p = c.m_aPoints[j];
    p.m_rA = world.points[j] - bodyA.m_Centre;
    p.m_rB = world.points[j] - bodyB.m_Centre;
    float rnA = b2Cross(p.m_rA, c.m_Normal);
    float rnB = b2Cross(p.m_rB, c.m_Normal);
    float kNormal = bodyA.m_fInvMass + bodyB.m_fInvMass + bodyA.m_fInvInertia * rnA * rnA + bodyB.m_fInvInertia * rnB * rnB;
    p.m_fNormalMass = kNormal > 0.0f ? 1.0f / kNormal : 0.0f;
    float rtA = b2Cross(p.m_rA, tangent);
    float rtB = b2Cross(p.m_rB, tangent);
    float kTangent = bodyA.m_fInvMass + bodyB.m_fInvMass + bodyA.m_fInvInertia * rtA * rtA + bodyB.m_fInvInertia * rtB * rtB;
    p.m_fTangentMass = kTangent > 0.0f ? 1.0f / kTangent : 0.0f;
    b2Vec2 dv = bodyB.m_Velocity + b2Cross(bodyB.m_fAngularVelocity, p.m_rB) - bodyA.m_Velocity -
                b2Cross(bodyA.m_fAngularVelocity, p.m_rA);
    float vRel = b2Dot(c.m_Normal, dv);
    p.m_fVelocityBias = vRel < -c.m_fThreshold ? -c.m_fRestitution * vRel : 0.0f;
  }
}

// Applies an impulse P at the contact point: -P to side A, +P to side B.
// Only the lone body's side changes.
void ApplyToSelf(CSolverBody& self, const CSolverContact& c, const CSolverPoint& p, const b2Vec2& impulse)
{
  if (c.m_bBodyIsB)
  {
    self.m_Velocity += self.m_fInvMass * impulse;
    self.m_fAngularVelocity += self.m_fInvInertia * b2Cross(p.m_rB, impulse);
  }
  else
  {
    self.m_Velocity -= self.m_fInvMass * impulse;
    self.m_fAngularVelocity -= self.m_fInvInertia * b2Cross(p.m_rA, impulse);
  }
}

b2Vec2 RelativeVelocity(const CSolverBody& self, const CSolverContact& c, const CSolverPoint& p)
{
  const CSolverBody& bodyA = c.m_bBodyIsB ? c.m_Other : self;
  const CSolverBody& bodyB = c.m_bBodyIsB ? self : c.m_Other;
  return bodyB.m_Velocity + b2Cross(bodyB.m_fAngularVelocity, p.m_rB) - bodyA.m_Velocity -
         b2Cross(bodyA.m_fAngularVelocity, p.m_rA);
}

void SolveVelocity(CSolverBody& self, CSolverContact& c)
{
  b2Vec2 tangent = b2Cross(c.m_Normal, 1.0f);
  for (int j = 0; j < c.m_iPointCount; ++j)
  {
    CSolverPoint& p = c.m_aPoints[j];
    float vt = b2Dot(RelativeVelocity(self, c, p), tangent) - c.m_fTangentSpeed;
    float lambda = p.m_fTangentMass * -vt;
    float maxFriction = c.m_fFriction * p.m_fNormalImpulse;
    float total = b2Clamp(p.m_fTangentImpulse + lambda, -maxFriction, maxFriction);
    lambda = total - p.m_fTangentImpulse;
    p.m_fTangentImpulse = total;
    ApplyToSelf(self, c, p, lambda * tangent);
  }
  for (int j = 0; j < c.m_iPointCount; ++j)
  {
    CSolverPoint& p = c.m_aPoints[j];
    float vn = b2Dot(RelativeVelocity(self, c, p), c.m_Normal);
    float lambda = -p.m_fNormalMass * (vn - p.m_fVelocityBias);
    float total = b2Max(p.m_fNormalImpulse + lambda, 0.0f);
    lambda = total - p.m_fNormalImpulse;
    p.m_fNormalImpulse = total;
    ApplyToSelf(self, c, p, lambda * c.m_Normal);
  }
}

// One iteration of Box2D's position correction for the contact; the most
// negative separation found.
float SolvePosition(CSolverBody& self, CSolverContact& c)
{
  const b2Manifold* manifold = c.m_pContact->GetManifold();
  float minSeparation = 0.0f;
  for (int j = 0; j < c.m_iPointCount; ++j)
  {
    CSolverBody& a = c.m_bBodyIsB ? c.m_Other : self;
    CSolverBody& b = c.m_bBodyIsB ? self : c.m_Other;
    b2Transform xfA = TransformOf(a);
    b2Transform xfB = TransformOf(b);
    b2Vec2 normal;
    b2Vec2 point;
    float separation = 0.0f;
    switch (manifold->type)
    {
    case b2Manifold::e_circles:
    {
      b2Vec2 pointA = b2Mul(xfA, manifold->localPoint);
      b2Vec2 pointB = b2Mul(xfB, manifold->points[0].localPoint);
      normal = pointB - pointA;
      normal.Normalize();
      point = 0.5f * (pointA + pointB);
      separation = b2Dot(pointB - pointA, normal) - c.m_fRadiusA - c.m_fRadiusB;
      break;
    }
    case b2Manifold::e_faceA:
    {
      normal = b2Mul(xfA.q, manifold->localNormal);
      b2Vec2 plane = b2Mul(xfA, manifold->localPoint);
      point = b2Mul(xfB, manifold->points[j].localPoint);
      separation = b2Dot(point - plane, normal) - c.m_fRadiusA - c.m_fRadiusB;
      break;
    }
    case b2Manifold::e_faceB:
    {
      normal = b2Mul(xfB.q, manifold->localNormal);
      b2Vec2 plane = b2Mul(xfB, manifold->localPoint);
      point = b2Mul(xfA, manifold->points[j].localPoint);
      separation = b2Dot(point - plane, normal) - c.m_fRadiusA - c.m_fRadiusB;
      normal = -normal;
      break;
    }
    }
    minSeparation = b2Min(minSeparation, separation);
    float correction = b2Clamp(b2_baumgarte * (separation + b2_linearSlop), -b2_maxLinearCorrection, 0.0f);
    b2Vec2 rA = point - a.m_Centre;
    b2Vec2 rB = point - b.m_Centre;
    float rnA = b2Cross(rA, normal);
    float rnB = b2Cross(rB, normal);
    float k = a.m_fInvMass + b.m_fInvMass + a.m_fInvInertia * rnA * rnA + b.m_fInvInertia * rnB * rnB;
    float impulse = k > 0.0f ? -correction / k : 0.0f;
    b2Vec2 P = impulse * normal;
    a.m_Centre -= a.m_fInvMass * P;
    a.m_fAngle -= a.m_fInvInertia * b2Cross(rA, P);
    b.m_Centre += b.m_fInvMass * P;
    b.m_fAngle += b.m_fInvInertia * b2Cross(rB, P);
  }
  return minSeparation;
}

// Finds the broad-phase proxy of one child of a fixture.
struct CProxyFinder
{
  const b2BroadPhase* m_pBroadPhase;
  const b2Fixture* m_pFixture;
  int m_iChild;
  int m_iProxy = b2_nullNode;

  bool QueryCallback(int32 proxyId)
  {
    const b2FixtureProxy* proxy = static_cast<const b2FixtureProxy*>(m_pBroadPhase->GetUserData(proxyId));
    if (proxy->fixture != m_pFixture || proxy->childIndex != m_iChild)
      return true;
    m_iProxy = proxyId;
    return false;
  }
};

// Whether moving the body's fixtures to the transform re-inserts one of its
// proxies into the broad phase (the tree's fat box no longer holds the
// shape, or has grown far too large), where new pairs can begin.
bool ProxiesWouldMove(b2World* world, const b2Body* body, const b2Transform& xf)
{
  const b2BroadPhase& broadPhase = world->GetContactManager().m_broadPhase;
  const b2Vec2 extension(b2_aabbExtension, b2_aabbExtension);
  for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    const b2Shape* shape = fixture->GetShape();
    for (int child = 0; child < shape->GetChildCount(); ++child)
    {
      CProxyFinder finder{&broadPhase, fixture, child};
      broadPhase.Query(&finder, fixture->GetAABB(child));
      if (finder.m_iProxy == b2_nullNode)
        return true;
      const b2AABB& fat = broadPhase.GetFatAABB(finder.m_iProxy);
      b2AABB tight;
      shape->ComputeAABB(&tight, xf, child);
      b2AABB huge;
      huge.lowerBound = tight.lowerBound - 5.0f * extension;
      huge.upperBound = tight.upperBound + 5.0f * extension;
      if (!fat.Contains(tight) || !huge.Contains(fat))
        return true;
    }
  }
  return false;
}

// Integrates, solves and moves the body; true when its proxies moved.
bool SolveAlone(b2World* world, b2Body* body, const CStepRecord& step, CSolverContact* contacts)
{
  if (body->GetType() == b2_staticBody)
    return false;
  body->SetAwake(true);
  float h = step.m_fDt;
  CSolverBody self = SolverBodyOf(body, true);
  if (body->GetType() == b2_dynamicBody)
  {
    self.m_Velocity += h * body->GetGravityScale() * world->GetGravity();
    self.m_Velocity *= 1.0f / (1.0f + h * body->GetLinearDamping());
    self.m_fAngularVelocity *= 1.0f / (1.0f + h * body->GetAngularDamping());
  }

  int count = GatherContacts(body, contacts, step);
  for (int i = 0; i < count; ++i)
    InitVelocityConstraint(contacts[i], self);
  b2Vec2 tangent;
  for (int i = 0; i < count; ++i)
  {
    tangent = b2Cross(contacts[i].m_Normal, 1.0f);
    for (int j = 0; j < contacts[i].m_iPointCount; ++j)
    {
      const CSolverPoint& p = contacts[i].m_aPoints[j];
      ApplyToSelf(self, contacts[i], p, p.m_fNormalImpulse * contacts[i].m_Normal + p.m_fTangentImpulse * tangent);
    }
  }
  for (int iteration = 0; iteration < kStepAloneVelocityIterations; ++iteration)
    for (int i = 0; i < count; ++i)
      SolveVelocity(self, contacts[i]);
  for (int i = 0; i < count; ++i)
  {
    b2Manifold* manifold = contacts[i].m_pContact->GetManifold();
    for (int j = 0; j < contacts[i].m_iPointCount; ++j)
    {
      manifold->points[j].normalImpulse = contacts[i].m_aPoints[j].m_fNormalImpulse;
      manifold->points[j].tangentImpulse = contacts[i].m_aPoints[j].m_fTangentImpulse;
    }
  }

  b2Vec2 translation = h * self.m_Velocity;
  if (b2Dot(translation, translation) > b2_maxTranslationSquared)
    self.m_Velocity *= b2_maxTranslation / translation.Length();
  float rotation = h * self.m_fAngularVelocity;
  if (rotation * rotation > b2_maxRotationSquared)
    self.m_fAngularVelocity *= b2_maxRotation / std::fabs(rotation);
  self.m_Centre += h * self.m_Velocity;
  self.m_fAngle += h * self.m_fAngularVelocity;

  for (int iteration = 0; iteration < kStepAlonePositionIterations; ++iteration)
  {
    float minSeparation = 0.0f;
    for (int i = 0; i < count; ++i)
      minSeparation = b2Min(minSeparation, SolvePosition(self, contacts[i]));
    if (minSeparation >= -3.0f * b2_linearSlop)
      break;
  }

  b2Transform xf = TransformOf(self);
  bool moved = ProxiesWouldMove(world, body, xf);
  body->SetTransform(xf.p, self.m_fAngle);
  body->SetLinearVelocity(self.m_Velocity);
  body->SetAngularVelocity(self.m_fAngularVelocity);
  return moved;
}
} // namespace

void StepBodyAlone(b2World* world, b2Body* body, float dt)
{
  if (!world || !body || body->GetWorld() != world || world->IsLocked())
  {
    VASSERT(false);
    return;
  }
  // Nothing advances by a step that is not above 0.
  if (!(dt > 0.0f) || !std::isfinite(dt))
    return;
  CStepRecord step;
  step.m_fDt = dt;
  step.m_fInvDt = 1.0f / dt;
  step.m_fDtRatio = step.m_fInvDt * dt;
  step.m_bWarmStarting = world->GetWarmStarting();

  b2ContactListener* inner = world->GetContactManager().m_contactListener;
  // A world may have been told to have no listener at all.
  b2ContactListener silent;
  CLoneStepListener listener(inner ? inner : &silent, body);
  world->SetContactListener(&listener);
  CSolverContact contacts[kStepAloneMaxContacts];
  // A body without contacts may have new pairs waiting in the broad phase.
  bool newPairs = body->GetContactList() == nullptr;
  for (int pass = 0; pass < kStepAlonePasses; ++pass)
  {
    if (newPairs || ContactsNeedCollisionPass(world, body))
      RunCollisionPass(world);
    else
      for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
        UpdateContactInPlace(edge->contact, listener.m_pInner);
    newPairs = SolveAlone(world, body, step, contacts);
  }
  world->SetContactListener(inner);
}
