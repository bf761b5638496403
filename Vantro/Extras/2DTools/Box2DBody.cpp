/*
 * Converts pixel arguments to metres and builds Box2D bodies, fixtures and joints from them, then
 * offers picking, impact, state and snapping helpers on the results. Each body builder checks its
 * input first, creates the body at the shape's centre, and passes the same pixel arguments to the
 * matching fixture function, which subtracts the body's position to get local coordinates. Shapes
 * and definitions live on the stack, because Box2D copies what it needs when it creates the
 * object. The contact flag table stands apart from this: it is a small array searched by contact
 * address, and it relies on being told when a contact ends.
 */
#include "Vantro/Extras/2DTools/Box2DBody.h"

#include <cmath>

#include "Vantro/Log.h"

namespace
{
// The rope mark of a distance joint's user data: the address is the mark.
const char s_RopeJointMark = 'r';
// The longest length Box2D keeps for a distance joint (its b2_huge, which
// the installed headers do not define).
constexpr float kHugeLength = 100000.0f * b2_lengthUnitsPerMeter;

b2Vec2 ToMetres(const CVector2& pixels) { return b2Vec2(pixels.x * kMetresPerPixel, pixels.y * kMetresPerPixel); }

bool IsFinite(const CVector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The range test works because Box2D numbers static, kinematic and dynamic 0, 1 and 2 without
// gaps.
bool ValidBodyType(int32_t type) { return type >= b2_staticBody && type <= b2_dynamicBody; }

// What every body operation refuses: an unknown type or a non-finite angle.
bool ValidBodyParams(const CBox2DParams& params)
{
  return ValidBodyType(params.m_iBodyType) && std::isfinite(params.m_fAngle);
}

// Box2D welds points closer than b2_linearSlop; a direct fill must not hold
// them, nor a reflex or backwards corner (its normals and mass would be wrong).
bool ValidPolygonVertices(const b2Vec2* v, int count)
{
  // The upper bound matters as much as the lower one: callers hold their points in arrays of
  // kMaxBox2DPolygonPoints.
  if (count < 3 || count > kMaxBox2DPolygonPoints)
    return false;
  for (int i = 0; i < count; ++i)
    if (!v[i].IsValid())
      return false;
  // Compares every pair, not just neighbours, so two opposite corners that nearly touch are
  // refused too. Squared distances avoid a square root.
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (b2DistanceSquared(v[i], v[j]) < b2_linearSlop * b2_linearSlop)
        return false;
  // Sums a triangle fan around v[0]; the terms that contain v[0] itself are zero. For the square
  // (0,0), (1,0), (1,1), (0,1) the two middle terms give 1 + 1 = 2, so the area is 1.
  float twiceArea = 0.0f;
  for (int i = 0; i < count; ++i)
  {
    b2Vec2 e0 = v[(i + 1) % count] - v[i];
    b2Vec2 e1 = v[(i + 2) % count] - v[(i + 1) % count];
    // A negative cross product is a turn the wrong way. Zero passes, so a point on a straight edge
    // is accepted; points that all lie on one line fail at the area test instead.
    if (b2Cross(e0, e1) < 0.0f)
      return false;
    twiceArea += b2Cross(v[i] - v[0], v[(i + 1) % count] - v[0]);
  }
  // Box2D's mass of a polygon divides by its area.
  return twiceArea * 0.5f > b2_epsilon;
}

// A rectangle with swapped sides has a negative width or height and fails the same test as one
// that is too thin.
bool ValidRect(const CFloatRect& rect)
{
  return std::isfinite(rect.left) && std::isfinite(rect.top) && std::isfinite(rect.right) && std::isfinite(rect.bottom) &&
         (rect.right - rect.left) * kMetresPerPixel >= b2_linearSlop &&
         (rect.bottom - rect.top) * kMetresPerPixel >= b2_linearSlop;
}

bool ValidCircle(const CVector2& centre, float radius)
{
  return IsFinite(centre) && std::isfinite(radius) && radius > 0.0f;
}

b2Body* CreateLayerBody(b2World* world, const b2Vec2& position, const CBox2DParams& params)
{
  b2BodyDef def = MakeBodyDef(params, position);
  return world->CreateBody(&def);
}
} // namespace

// Box2D's query reports fixtures whose bounding boxes overlap the query box, so the exact point
// test is needed here. Returning true continues the query and false ends it; with a capacity of 1
// the first hit stops it. A body with two fixtures over the point is stored twice if there is
// room.
bool CQueryCallback::ReportFixture(b2Fixture* fixture)
{
  if (!fixture->TestPoint(m_Point))
    return true;
  if (m_iCount < m_iCapacity)
    m_ppResults[m_iCount++] = fixture->GetBody();
  return m_iCount < m_iCapacity;
}

void CBox2DBody::SetBodyVelocity(const CVector2& velocity, float angularVelocity)
{
  // The leading :: is required: inside the class the member's name hides the free function of the
  // same name.
  if (m_pBody)
    ::SetBodyVelocity(m_pBody, velocity, angularVelocity);
}

void CBox2DBody::ApplyBodyImpulse(const b2Vec2& impulse)
{
  if (m_pBody)
    ::ApplyBodyImpulse(m_pBody, impulse);
}

b2BodyDef MakeBodyDef(const CBox2DParams& params, const b2Vec2& position)
{
  b2BodyDef def;
  def.type = static_cast<b2BodyType>(params.m_iBodyType);
  def.position = position;
  def.angle = params.m_fAngle;
  def.linearVelocity.SetZero();
  def.angularVelocity = 0.0f;
  def.linearDamping = params.m_fLinearDamping;
  def.angularDamping = params.m_fAngularDamping;
  def.allowSleep = true;
  def.awake = true;
  def.fixedRotation = false;
  def.bullet = false;
  def.enabled = true;
  // No function here fills in a body's user data; whoever owns the body has to set it after
  // creation.
  def.userData.pointer = 0;
  def.gravityScale = 1.0f;
  return def;
}

// Stores only the pointer to the shape, so the shape must live until CreateFixture has cloned it.
b2FixtureDef MakeFixtureDef(const CBox2DParams& params, const b2Shape* shape)
{
  b2FixtureDef def;
  def.shape = shape;
  def.friction = params.m_fFriction;
  def.restitution = params.m_fRestitution;
  def.density = params.m_fDensity;
  def.isSensor = params.m_bSensor;
  def.userData.pointer = 0;
  // Category 1 with a full mask collides with every category that accepts category 1. Group 0
  // leaves the decision to these masks; SetBodyState can replace all three values later.
  def.filter.categoryBits = 0x0001;
  def.filter.maskBits = 0xFFFF;
  def.filter.groupIndex = 0;
  return def;
}

bool FillPolygonShape(b2PolygonShape& shape, const b2Vec2* vertices, int count)
{
  if (!ValidPolygonVertices(vertices, count))
    return false;
  for (int i = 0; i < count; ++i)
  {
    shape.m_vertices[i] = vertices[i];
    b2Vec2 edge = vertices[(i + 1) % count] - vertices[i];
    float length = edge.Length();
    // Turns the edge a quarter so that it points outwards for the accepted winding: edge (1, 0) of
    // a polygon lying towards +y gives (0, -1). The length cannot be zero, because the vertex
    // check has refused points that close.
    shape.m_normals[i].Set(edge.y / length, -edge.x / length);
  }
  shape.m_count = count;
  shape.m_centroid.SetZero();
  return true;
}

// The body's origin is the mean of the corners. Corners (0,0), (200,0), (200,100), (0,100) give
// the mean (100,50), so the body sits at (1, 0.5) m and the first local corner is (-1, -0.5).
b2Body* CreatePolygonBody(b2World* world, const CVector2* points, int count, const CBox2DParams& params)
{
  if (!world || !points || count < 3 || count > kMaxBox2DPolygonPoints || !ValidBodyParams(params))
  {
    VASSERT(false);
    return nullptr;
  }
  CVector2 mean;
  for (int i = 0; i < count; ++i)
  {
    mean.x += points[i].x;
    mean.y += points[i].y;
  }
  mean.x /= static_cast<float>(count);
  mean.y /= static_cast<float>(count);
  // The fixture's points relative to the body, checked before the body exists.
  b2Vec2 origin = ToMetres(mean);
  b2Vec2 local[kMaxBox2DPolygonPoints];
  for (int i = 0; i < count; ++i)
    local[i] = ToMetres(points[i]) - origin;
  // The probe is filled only to test the points and is then dropped; AddPolygonFixture repeats the
  // same subtraction. Without this trial a refused polygon would leave a body without a fixture in
  // the world.
  b2PolygonShape probe;
  if (!origin.IsValid() || !FillPolygonShape(probe, local, count))
  {
    VASSERT(false);
    return nullptr;
  }
  b2Body* body = CreateLayerBody(world, origin, params);
  AddPolygonFixture(body, points, count, params);
  return body;
}

b2Fixture* AddPolygonFixture(b2Body* body, const CVector2* points, int count, const CBox2DParams& params)
{
  b2PolygonShape shape;
  // The count has to be checked before the loop below writes into the fixed array.
  bool valid = body && points && count >= 3 && count <= kMaxBox2DPolygonPoints;
  if (valid)
  {
    // Subtraction only: on a turned body the polygon turns with it.
    b2Vec2 position = body->GetPosition();
    b2Vec2 local[kMaxBox2DPolygonPoints];
    for (int i = 0; i < count; ++i)
      local[i] = ToMetres(points[i]) - position;
    valid = FillPolygonShape(shape, local, count);
  }
  if (!valid)
  {
    VASSERT(false);
    return nullptr;
  }
  b2FixtureDef def = MakeFixtureDef(params, &shape);
  return body->CreateFixture(&def);
}

// The body is placed at the rectangle's centre, so the fixture's offset is zero and the angle in
// the parameters turns the box about its own middle.
b2Body* CreateBoxBody(b2World* world, const CFloatRect& rect, const CBox2DParams& params)
{
  if (!world || !ValidRect(rect) || !ValidBodyParams(params))
  {
    VASSERT(false);
    return nullptr;
  }
  CVector2 centre{(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
  b2Body* body = CreateLayerBody(world, ToMetres(centre), params);
  AddBoxFixture(body, rect, params);
  return body;
}

b2Fixture* AddBoxFixture(b2Body* body, const CFloatRect& rect, const CBox2DParams& params)
{
  if (!body || !ValidRect(rect))
  {
    VASSERT(false);
    return nullptr;
  }
  // Half extents in metres, with the centre relative to the body. A rectangle from (100,100) to
  // (300,200) on a body at (1,1) m gives hx 1, hy 0.5 and centre (1, 0.5), so the corners run from
  // (0,0) to (2,1).
  float hx = (rect.right - rect.left) * 0.5f * kMetresPerPixel;
  float hy = (rect.bottom - rect.top) * 0.5f * kMetresPerPixel;
  b2Vec2 centre = ToMetres(CVector2{(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f}) - body->GetPosition();
  b2PolygonShape shape;
  shape.m_count = 4;
  shape.m_vertices[0].Set(-hx + centre.x, -hy + centre.y);
  shape.m_vertices[1].Set(hx + centre.x, -hy + centre.y);
  shape.m_vertices[2].Set(hx + centre.x, hy + centre.y);
  shape.m_vertices[3].Set(-hx + centre.x, hy + centre.y);
  // Normal i belongs to the edge from vertex i to vertex i + 1, so the two lists must keep the
  // same order.
  shape.m_normals[0].Set(0.0f, -1.0f);
  shape.m_normals[1].Set(1.0f, 0.0f);
  shape.m_normals[2].Set(0.0f, 1.0f);
  shape.m_normals[3].Set(-1.0f, 0.0f);
  shape.m_centroid = centre;
  b2FixtureDef def = MakeFixtureDef(params, &shape);
  return body->CreateFixture(&def);
}

b2Body* CreateCircleBody(b2World* world, const CVector2& centre, float radius, const CBox2DParams& params)
{
  if (!world || !ValidCircle(centre, radius) || !ValidBodyParams(params))
  {
    VASSERT(false);
    return nullptr;
  }
  b2Body* body = CreateLayerBody(world, ToMetres(centre), params);
  AddCircleFixture(body, centre, radius, params);
  return body;
}

b2Fixture* AddCircleFixture(b2Body* body, const CVector2& centre, float radius, const CBox2DParams& params)
{
  if (!body || !ValidCircle(centre, radius))
  {
    VASSERT(false);
    return nullptr;
  }
  b2CircleShape shape;
  shape.m_radius = radius * kMetresPerPixel;
  // As with the polygons, the offset is taken without undoing the body's rotation, so on a turned
  // body the circle's centre swings round with it.
  shape.m_p = ToMetres(centre) - body->GetPosition();
  b2FixtureDef def = MakeFixtureDef(params, &shape);
  return body->CreateFixture(&def);
}

b2RevoluteJoint* CreateRevoluteJoint(b2World* world, b2Body* bodyA, b2Body* bodyB, const CVector2& anchor)
{
  if (!world || !bodyA || !bodyB || bodyA == bodyB || !IsFinite(anchor))
  {
    VASSERT(false);
    return nullptr;
  }
  b2RevoluteJointDef def;
  // Initialize derives the local anchors and the reference angle from the bodies' present poses,
  // so both bodies must be in place before the call. SnapRevoluteJoint later measures the joint
  // angle against that reference.
  def.Initialize(bodyA, bodyB, ToMetres(anchor));
  def.enableLimit = false;
  def.enableMotor = false;
  def.motorSpeed = 0.0f;
  def.maxMotorTorque = 0.0f;
  def.collideConnected = false;
  return static_cast<b2RevoluteJoint*>(world->CreateJoint(&def));
}

b2DistanceJoint* CreateRopeJoint(b2World* world, b2Body* bodyA, b2Body* bodyB, const CVector2& anchorA,
                                 const CVector2& anchorB, float maxLength, bool collideConnected)
{
  // The length test also refuses zero and negative lengths.
  if (!world || !bodyA || !bodyB || bodyA == bodyB || !IsFinite(anchorA) || !IsFinite(anchorB) ||
      !std::isfinite(maxLength) || maxLength * kMetresPerPixel < b2_linearSlop)
  {
    VASSERT(false);
    return nullptr;
  }
  b2DistanceJointDef def;
  def.bodyA = bodyA;
  def.bodyB = bodyB;
  def.localAnchorA = bodyA->GetLocalPoint(ToMetres(anchorA));
  def.localAnchorB = bodyB->GetLocalPoint(ToMetres(anchorB));
  def.length = maxLength * kMetresPerPixel;
  // With the minimum below the maximum Box2D treats the two as limits, and with no stiffness
  // nothing pulls between them: a 250 px rope leaves the anchors free up to 2.5 m apart.
  def.minLength = 0.0f;
  def.maxLength = maxLength * kMetresPerPixel;
  def.stiffness = 0.0f;
  def.damping = 0.0f;
  def.collideConnected = collideConnected;
  // IsRopeJoint compares this address, so a rope whose user data is overwritten is no longer
  // recognised as one.
  def.userData.pointer = reinterpret_cast<uintptr_t>(&s_RopeJointMark);
  return static_cast<b2DistanceJoint*>(world->CreateJoint(&def));
}

b2DistanceJoint* CreateDistanceJoint(b2World* world, b2Body* bodyA, b2Body* bodyB, const CVector2& anchorA,
                                     const CVector2& anchorB, float frequencyHz, float dampingRatio)
{
  if (!world || !bodyA || !bodyB || bodyA == bodyB || !IsFinite(anchorA) || !IsFinite(anchorB) ||
      !std::isfinite(frequencyHz) || !std::isfinite(dampingRatio))
  {
    VASSERT(false);
    return nullptr;
  }
  b2DistanceJointDef def;
  // Sets length, minimum and maximum to the anchors' present distance. A frequency of zero or
  // below leaves it that way, which is the rigid case.
  def.Initialize(bodyA, bodyB, ToMetres(anchorA), ToMetres(anchorB));
  // Box2D 2.4 solves a joint whose minimum equals its maximum as a rod and
  // ignores its stiffness, so a spring gets the whole range.
  if (frequencyHz > 0.0f)
  {
    def.minLength = 0.0f;
    def.maxLength = kHugeLength;
    // Stiffness and damping are worked out from the bodies' masses at this moment, so their
    // fixtures must be attached first. Two 1 kg bodies have an effective mass of 0.5; at 1 Hz the
    // stiffness is 0.5 x (2 pi)^2, about 19.7.
    b2LinearStiffness(def.stiffness, def.damping, frequencyHz, dampingRatio, bodyA, bodyB);
  }
  return static_cast<b2DistanceJoint*>(world->CreateJoint(&def));
}

bool IsRopeJoint(b2Joint* joint)
{
  return joint && joint->GetType() == e_distanceJoint &&
         joint->GetUserData().pointer == reinterpret_cast<uintptr_t>(&s_RopeJointMark);
}

b2Body* FindDynamicBodyAt(b2World* world, const CVector2& point)
{
  b2Vec2 p = ToMetres(point);
  if (!world || !p.IsValid())
    return nullptr;
  // Room for one result makes the callback end the query at the first fixture containing the
  // point. The type is checked only afterwards, so the search does not go on past a static or
  // kinematic body.
  b2Body* results[1] = {};
  CQueryCallback callback(results, 1, p);
  b2AABB box;
  box.lowerBound = p - b2Vec2(kPickQueryHalfSize, kPickQueryHalfSize);
  box.upperBound = p + b2Vec2(kPickQueryHalfSize, kPickQueryHalfSize);
  world->QueryAABB(&callback, box);
  if (callback.m_iCount > 0 && results[0]->GetType() == b2_dynamicBody)
    return results[0];
  return nullptr;
}

// Takes the relative velocity of the two bodies at the first manifold point and keeps its part
// along the normal. It reads the present velocities, so after the solver has run it measures what
// is left, not the speed of the impact. A moving at 3 m/s along the normal into a resting B gives
// 300 px/s.
CContactImpact GetContactImpact(b2Contact* contact, const b2Body* body)
{
  CContactImpact impact;
  if (!contact || contact->GetManifold()->pointCount <= 0)
    return impact;
  b2WorldManifold world;
  contact->GetWorldManifold(&world);
  const b2Body* a = contact->GetFixtureA()->GetBody();
  const b2Body* b = contact->GetFixtureB()->GetBody();
  b2Vec2 p = world.points[0];
  b2Vec2 n = world.normal;
  // Box2D's linear velocity is that of the centre of mass, so the spin's share is measured from
  // GetWorldCenter, not from the body's origin.
  b2Vec2 va = a->GetLinearVelocity() + b2Cross(a->GetAngularVelocity(), p - a->GetWorldCenter());
  b2Vec2 vb = b->GetLinearVelocity() + b2Cross(b->GetAngularVelocity(), p - b->GetWorldCenter());
  impact.m_fNormalSpeed = std::fabs(b2Dot(va - vb, n)) * kPixelsPerMetre;
  impact.m_Point = CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  // Box2D's world normal points from A to B; seen from B it has to be reversed.
  if (body == b)
    n = -n;
  impact.m_Normal = CVector2{n.x, n.y};
  return impact;
}

// Does not look at m_bSet, so a caller that may hold an empty record must test it first; otherwise
// the defaults would move the body to the origin.
void SetBodyState(const CBodyState& state, b2Body* body)
{
  if (!body)
    return;
  body->SetTransform(ToMetres(state.m_Position), state.m_fAngle);
  if (body->GetType() != b2_staticBody)
  {
    // Box2D wakes the body for a non-zero value.
    body->SetLinearVelocity(ToMetres(state.m_Velocity));
    body->SetAngularVelocity(state.m_fAngularVelocity);
  }
  body->SetBullet(state.m_bBullet);
  // One filter goes onto all fixtures, so different filters on a single body do not survive a save
  // and restore. SetFilterData also makes Box2D filter the existing contacts again.
  b2Filter filter;
  filter.categoryBits = state.m_uCategoryBits;
  filter.maskBits = state.m_uMaskBits;
  filter.groupIndex = state.m_iGroupIndex;
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
    fixture->SetFilterData(filter);
}

CBodyState GetBodyState(const b2Body* body)
{
  CBodyState state;
  if (!body)
    return state;
  b2Vec2 p = body->GetPosition();
  b2Vec2 v = body->GetLinearVelocity();
  state.m_Position = CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  state.m_Velocity = CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
  state.m_fAngle = body->GetAngle();
  state.m_fAngularVelocity = body->GetAngularVelocity();
  state.m_bBullet = body->IsBullet();
  state.m_bSet = true;
  // Reads the head of the list, which is the fixture added last. A body without fixtures keeps the
  // record's default filter.
  if (const b2Fixture* fixture = body->GetFixtureList())
  {
    const b2Filter& filter = fixture->GetFilterData();
    state.m_uCategoryBits = filter.categoryBits;
    state.m_uMaskBits = filter.maskBits;
    state.m_iGroupIndex = filter.groupIndex;
  }
  return state;
}

// Settles the angle first, then the position, because the place of the local anchor depends on the
// final angle. Only the transform changes; the velocities stay.
void SnapRevoluteJoint(b2RevoluteJoint* joint, ESnapBody moving)
{
  if (!joint)
    return;
  b2Body* a = joint->GetBodyA();
  b2Body* b = joint->GetBodyB();
  b2Body* body = moving == SnapBody_B ? b : a;
  b2Vec2 target = moving == SnapBody_B ? joint->GetAnchorA() : joint->GetAnchorB();
  const b2Vec2& localAnchor = moving == SnapBody_B ? joint->GetLocalAnchorB() : joint->GetLocalAnchorA();
  float angle = body->GetAngle();
  bool turned = false;
  if (joint->IsLimitEnabled())
  {
    float reference = joint->GetReferenceAngle();
    float jointAngle = b->GetAngle() - a->GetAngle() - reference;
    float lower = joint->GetLowerLimit() - kSnapLimitSlack;
    float upper = joint->GetUpperLimit() + kSnapLimitSlack;
    // With limits of -0.5 and 0.5 the widened range is -0.7 to 0.7. A joint angle of 1.0 is
    // clamped to 0.7, and with A at 0.1 and reference 0, B is turned to 0.8; an angle of 0.6 is
    // left alone.
    if (jointAngle < lower || jointAngle > upper)
    {
      float clamped = b2Clamp(jointAngle, lower, upper);
      angle = moving == SnapBody_B ? a->GetAngle() + reference + clamped : b->GetAngle() - reference - clamped;
      turned = true;
    }
  }
  if (!turned)
  {
    b2Vec2 anchor = moving == SnapBody_B ? joint->GetAnchorB() : joint->GetAnchorA();
    if (b2DistanceSquared(anchor, target) <= kSnapDistance * kSnapDistance)
      return;
  }
  // Solves position + rotated local anchor = target, so the moved body's anchor lands exactly on
  // the other one's.
  b2Vec2 position = target - b2Mul(b2Rot(angle), localAnchor);
  body->SetTransform(position, angle);
}

CContactFlagTable::CContactFlagTable() { m_lEntries.reserve(64); }

// Compares addresses without reading the contact, so null simply gives -1. An index holds only
// until the next removal, since Clear moves entries.
int CContactFlagTable::Find(const b2Contact* contact) const
{
  for (size_t i = 0; i < m_lEntries.size(); ++i)
    if (m_lEntries[i].m_pContact == contact)
      return static_cast<int>(i);
  return -1;
}

uint32_t CContactFlagTable::Get(const b2Contact* contact) const
{
  int i = Find(contact);
  return i < 0 ? 0u : m_lEntries[i].m_uFlags;
}

// Bits are added, never replaced: a kind value of 0x01000000 followed by 0x02000000 reads
// 0x03000000, so clear the old value before setting a new one.
void CContactFlagTable::Set(const b2Contact* contact, uint32_t bits)
{
  if (!contact || !contact->IsTouching() || (bits & ~kContactFlag_GameBits) != 0)
  {
    VASSERT(false);
    return;
  }
  // Keeps the rule that no entry has zero flags; Get returns 0 for a missing entry anyway.
  if (bits == 0)
    return;
  int i = Find(contact);
  if (i >= 0)
    m_lEntries[i].m_uFlags |= bits;
  else
    m_lEntries.push_back(CEntry{contact, bits});
}

void CContactFlagTable::Clear(const b2Contact* contact, uint32_t bits)
{
  int i = Find(contact);
  if (i < 0)
    return;
  m_lEntries[i].m_uFlags &= ~bits;
  if (m_lEntries[i].m_uFlags == 0)
  {
    // Fills the gap with the last entry instead of shifting the rest, so the order of entries is
    // not kept. If the entry is itself the last, it is copied onto itself and then removed.
    m_lEntries[i] = m_lEntries.back();
    m_lEntries.pop_back();
  }
}

// Clearing every bit removes the entry. This matters because Box2D reuses contact memory: a new
// contact at the same address would otherwise inherit the old flags.
void CContactFlagTable::OnEndContact(const b2Contact* contact) { Clear(contact, ~0u); }

void SetBodyVelocity(b2Body* body, const CVector2& velocity, float angularVelocity)
{
  if (!body || body->GetType() == b2_staticBody)
    return;
  body->SetLinearVelocity(ToMetres(velocity));
  body->SetAngularVelocity(angularVelocity);
}

void ApplyBodyImpulse(b2Body* body, const b2Vec2& impulse)
{
  if (!body || body->GetType() != b2_dynamicBody)
    return;
  // The point is the body's origin, so if the centre of mass lies elsewhere the impulse can also
  // spin the body.
  body->ApplyLinearImpulse(impulse, body->GetPosition(), true);
}

// The unsigned arithmetic keeps zero and negative ids in range: id 0 wraps to 0xFFFFFFFF before
// the remainder and gives 4, id -1 gives 3. Ids 32767 apart share a group, so 32768 maps to 1 like
// id 1. The result is never 0, which Box2D reads as no group.
int16_t CollisionGroupOfId(int32_t id)
{
  const uint32_t value = static_cast<uint32_t>(id);
  return static_cast<int16_t>(1u + (value - 1u) % 0x7FFFu);
}
