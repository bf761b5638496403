#pragma once
// The thin layer between the object kinds and Box2D: pixel units above it
// (1 m = 100 px), bodies, fixtures and joints built from one parameter
// record, the point pick, contact impacts, saved body states, the lone step
// of one body through its own contacts, snapping a body back onto its
// revolute joint, and debug drawing. Every operation is a free function on a
// Box2D object; the layer keeps no state of its own.
//
// Polygons are filled directly (no hull): the points must be convex and wound
// clockwise on screen (y down), which is counter-clockwise in Box2D's frame.
// Shapes Box2D cannot hold (points closer than b2_linearSlop, a wrong winding,
// NaN, a radius that is not above 0) are refused with an assertion: no body,
// no fixture.

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CImageD3D;

constexpr float kPixelsPerMetre = 100.0f;
constexpr float kMetresPerPixel = 0.01f;
// The design's polygon limit; the library would take 8.
constexpr int kMaxBox2DPolygonPoints = 4;
// Half the size of the point pick's query box, metres.
constexpr float kPickQueryHalfSize = 32.0f;

// The parameter record of every body and fixture operation.
struct CBox2DParams
{
  // 0 static, 1 kinematic, 2 dynamic (Box2D's numbering).
  int32_t m_iBodyType = 0;
  float m_fFriction = 0.0f;
  float m_fRestitution = 0.0f;
  bool m_bSensor = false;
  float m_fDensity = 0.0f;
  float m_fLinearDamping = 0.0f;
  float m_fAngularDamping = 0.0f;
  // Radians.
  float m_fAngle = 0.0f;
};

// A saved body state in pixel units.
struct CBodyState
{
  CVector2 m_Position;
  // Pixels per second.
  CVector2 m_Velocity;
  float m_fAngle = 0.0f;
  float m_fAngularVelocity = 0.0f;
  bool m_bBullet = false;
  // Whether the record holds a state; hand-over records apply only set ones.
  bool m_bSet = false;
  uint16_t m_uCategoryBits = 0x0001;
  uint16_t m_uMaskBits = 0xFFFF;
  int16_t m_iGroupIndex = 0;
};

// What GetContactImpact reports, seen from one body of the contact.
struct CContactImpact
{
  // Pixels per second, never negative.
  float m_fNormalSpeed = 0.0f;
  // Pixels.
  CVector2 m_Point;
  // Unit normal from the given body towards the other.
  CVector2 m_Normal;
};

// The point pick's query: appends the bodies of fixtures that contain the
// point and goes on while the result array has room.
class CQueryCallback : public b2QueryCallback
{
public:
  CQueryCallback(b2Body** results, int32_t capacity, const b2Vec2& point)
      : m_ppResults(results), m_iCapacity(capacity), m_Point(point)
  {
  }
  ~CQueryCallback() override = default;
  bool ReportFixture(b2Fixture* fixture) override;

  b2Body** m_ppResults;
  int32_t m_iCount = 0;
  int32_t m_iCapacity;
  // Metres.
  b2Vec2 m_Point;
};

// The base of every object kind that owns a Box2D body (none until the kind
// creates it). The body's user data points back to the object.
class CBox2DBody
{
public:
  // Pixels per second and radians per second; nothing without a body.
  void SetBodyVelocity(const CVector2& velocity, float angularVelocity);
  // Box2D units, at the body's origin.
  void ApplyBodyImpulse(const b2Vec2& impulse);

  b2Body* m_pBody = nullptr;
};

// Bodies and fixtures. Points, rectangles, centres and radii in pixels; a
// refused shape gives nullptr and creates nothing.
b2Body* CreatePolygonBody(b2World* world, const CVector2* points, int count, const CBox2DParams& params);
b2Fixture* AddPolygonFixture(b2Body* body, const CVector2* points, int count, const CBox2DParams& params);
b2Body* CreateBoxBody(b2World* world, const CFloatRect& rect, const CBox2DParams& params);
b2Fixture* AddBoxFixture(b2Body* body, const CFloatRect& rect, const CBox2DParams& params);
b2Body* CreateCircleBody(b2World* world, const CVector2& centre, float radius, const CBox2DParams& params);
b2Fixture* AddCircleFixture(b2Body* body, const CVector2& centre, float radius, const CBox2DParams& params);

// The definitions every body and fixture of the layer starts from.
b2BodyDef MakeBodyDef(const CBox2DParams& params, const b2Vec2& position);
b2FixtureDef MakeFixtureDef(const CBox2DParams& params, const b2Shape* shape);
// The direct fill of a polygon in metres relative to the body origin; false
// (and the shape untouched) for a shape Box2D cannot hold.
bool FillPolygonShape(b2PolygonShape& shape, const b2Vec2* vertices, int count);

// Joints. Anchors in pixels. A revolute joint without limit or motor whose
// bodies do not collide with each other.
b2RevoluteJoint* CreateRevoluteJoint(b2World* world, b2Body* bodyA, b2Body* bodyB, const CVector2& anchor);
// Box2D 2.4 has no rope joint: a rope is a distance joint from 0 to its
// maximum length without a spring, marked in its user data.
b2DistanceJoint* CreateRopeJoint(b2World* world, b2Body* bodyA, b2Body* bodyB, const CVector2& anchorA,
                                 const CVector2& anchorB, float maxLength, bool collideConnected = true);
// A distance joint that keeps the anchors' present distance; a frequency of 0
// makes it rigid, else a spring of that frequency and damping ratio that may
// stretch and shrink freely.
b2DistanceJoint* CreateDistanceJoint(b2World* world, b2Body* bodyA, b2Body* bodyB, const CVector2& anchorA,
                                     const CVector2& anchorB, float frequencyHz, float dampingRatio);
bool IsRopeJoint(b2Joint* joint);

// The dynamic body under the point (pixels): the first fixture found that
// contains it decides, so a static one on top gives nullptr.
b2Body* FindDynamicBodyAt(b2World* world, const CVector2& point);
// The impact of a contact as seen from one of its bodies. A contact without
// manifold points reports nothing (all zero).
CContactImpact GetContactImpact(b2Contact* contact, const b2Body* body);
// Applies a saved state: transform, then velocities unless static, bullet
// flag and the collision filter of every fixture.
void SetBodyState(const CBodyState& state, b2Body* body);
// The state of a body in the record's units (set flag true).
CBodyState GetBodyState(const b2Body* body);

// The lone step's fixed figures.
constexpr int kStepAlonePasses = 10;
constexpr int kStepAloneVelocityIterations = 6;
constexpr int kStepAlonePositionIterations = 2;
constexpr int kStepAloneMaxContacts = 64;

// Advances one body by ten steps of dt through its own contacts only; no
// other body moves. Contact begin, end and pre-solve reach the world's
// contact listener as in a world step (pre-solve only for the body's own
// contacts). Joints are not solved. A step that is not above 0 does
// nothing. Never call it inside a world step.
void StepBodyAlone(b2World* world, b2Body* body, float dt);

// Which body SnapRevoluteJoint moves.
enum ESnapBody
{
  SnapBody_A = 0,
  SnapBody_B = 1
};
// Moves one body back onto its revolute joint: it turns into the joint's
// limits widened by kSnapLimitSlack, and is placed onto the other body's
// anchor when turned or when its anchor is more than kSnapDistance away.
constexpr float kSnapLimitSlack = 0.2f;
constexpr float kSnapDistance = 0.05f;
void SnapRevoluteJoint(b2RevoluteJoint* joint, ESnapBody moving);

// The game's own flag bits of a contact: the side of a line kind a touching
// body came from, the mark disabled for the rest of this touch, and a
// small value of the kind's own.
constexpr uint32_t kContactFlag_SideA = 0x10000000;
constexpr uint32_t kContactFlag_SideB = 0x20000000;
constexpr uint32_t kContactFlag_DisabledForTouch = 0x40000000;
// Four bits of a number a kind keeps per contact (a lamp's entry sector).
constexpr uint32_t kContactFlag_KindValue = 0x0F000000;
constexpr uint32_t kContactFlag_GameBits =
  kContactFlag_SideA | kContactFlag_SideB | kContactFlag_DisabledForTouch | kContactFlag_KindValue;

// Box2D 2.4 keeps no room for them: the owner of a world keeps one table
// beside it, flags only touching contacts and forgets a contact in its
// EndContact (Box2D reports EndContact for every touching contact that ends
// or is destroyed, except in the world's destructor: clear the table then).
// Sized once; an idle frame does not allocate.
class CContactFlagTable
{
public:
  CContactFlagTable();

  uint32_t Get(const b2Contact* contact) const;
  // Only game bits on a touching contact; anything else is refused with an
  // assertion (a non-touching contact may be freed without EndContact).
  void Set(const b2Contact* contact, uint32_t bits);
  void Clear(const b2Contact* contact, uint32_t bits);
  bool Has(const b2Contact* contact, uint32_t bits) const { return (Get(contact) & bits) == bits; }
  // Call from the world's EndContact.
  void OnEndContact(const b2Contact* contact);
  void ClearAll() { m_lEntries.clear(); }
  int Count() const { return static_cast<int>(m_lEntries.size()); }

private:
  struct CEntry
  {
    const b2Contact* m_pContact;
    uint32_t m_uFlags;
  };
  int Find(const b2Contact* contact) const;

  std::vector<CEntry> m_lEntries;
};

// Debug drawing; points in metres are drawn at m x 100 x zoom - view.
// The colour of a fixture: red for no category, else a pale hue by its
// lowest category bit; the given colour's alpha, halved for sensors.
Color32 FixtureDebugColor(const b2Fixture* fixture, Color32 colour);
void DrawBodyDebug(std::vector<CImageD3D*>& scratch, const b2Body* body, Color32 colour, const CVector2& view, float zoom);
void DrawJointDebug(std::vector<CImageD3D*>& scratch, b2Joint* joint, const CVector2& view, float zoom);

// Velocities and impulses in the game's units (see Geometry2D for the rest).
// Unless static: linear velocity in pixels per second, angular in radians
// per second, waking the body for a non-zero value.
void SetBodyVelocity(b2Body* body, const CVector2& velocity, float angularVelocity);
// Dynamic bodies only: wakes and applies the impulse (Box2D units) at the
// body's origin.
void ApplyBodyImpulse(b2Body* body, const b2Vec2& impulse);

// The collision group (b2Filter::groupIndex) of the fixtures an object id
// owns. Groups are 16-bit and a negative one means "never collide", so the
// id's low 16 bits would turn ids with bit 15 set against their own parts:
// every id maps into 1..32767 instead (ids 1 to 32767 keep their value).
int16_t CollisionGroupOfId(int32_t id);
