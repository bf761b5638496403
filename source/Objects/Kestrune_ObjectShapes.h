#pragma once
// The shape bases that most kinds derive from: nodes that links join, the
// static collision circle, circles, rotated boxes, lines (a box seen as a
// segment), oriented points and children of another object. Each base
// carries its shape's properties, its body where the shape has one and the
// editor operations that depend on the shape alone; a kind overrides only
// what differs.

#include <cstdint>
#include <vector>

#include "Objects/Kestrune_Object.h"
#include "Vantro/ValueText.h"

class CDrawContext;

// Collision filters of the shape bodies.
constexpr uint16_t kCircleCategoryBits = 0x0004;
constexpr uint16_t kCircleMaskBits = 0x7C83;
constexpr uint16_t kLineCategoryBits = 0x0008;
constexpr uint16_t kLineMaskBits = 0x0003;
// The fixed half thickness of a line kind's body and of its editor size.
constexpr int32_t kLineBodyHalfThickness = 8;
constexpr int32_t kLineEditHalfThickness = 16;
// Editor sizes never go below this half size.
constexpr int32_t kMinEditHalfSize = 32;
// Which editor handle asks a box for its rotate handle: this one sits at the
// top left corner, every other at the top right.
constexpr int32_t kEditHandleTopLeftRotate = 7;

// The settings "debug_friction_default" (0.3) and
// "debug_restitution_default" (0.2) of the shapes' fixtures.
float DefaultFixtureFriction();
float DefaultFixtureRestitution();

// The editor camera's zoom (screen pixels per level pixel); 1 while the
// camera does not exist yet.
float EditCameraZoom();

// A node that links join.
class CObject_NodeBase : public CObject
{
public:
  // The links forget the node at each reset and register again.
  void Reset() override;
  // The kind of link that joins two nodes of this kind: 3 "link", 135
  // "dynamics_link", 9 "rail_link" or 102 "map_link".
  virtual int32_t GetLinkKind() const;

  std::vector<CObject*> m_lLinks; // filled by the link kinds when they reset
};

// Kind 2 "circle": a static collision circle.
class CObject_Circle : public CObject_NodeBase
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "radius", "hard", "disabled_phys" (the initial no-contact flag).
  void Serialize(CSerializer& serializer) override;
  // No body at all while the no-contact flag is set.
  void Create() override;
  bool EditHitTest(const CVector2& point) const override;
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;
  CBodyTransform GetRotateHandle() const override;

  int32_t m_iRadius = 24;
  uint8_t m_bHard = 0; // the links meeting here are not blended into each other
};

// The circle of kinds that serialise the radius themselves.
class CObject_CircleBase : public CObject
{
public:
  bool IsVisible(const CDrawContext& context) override;
  bool EditHitTest(const CVector2& point) const override;
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;
  CBodyTransform GetRotateHandle() const override;
  // The static circle body the kinds' create makes; it collides with
  // nothing while the no-contact flag is set.
  void CreateStaticBody();

  int32_t m_iRadius = 0;
};

// A box of a half size turned by an angle about its position.
class CObject_Box : public CObject
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "size" and "angle".
  void Serialize(CSerializer& serializer) override;
  bool EditHitTest(const CVector2& point) const override;
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;
  CIntPoint SnapEditPosition(const CIntPoint& position, int32_t grid) const override;
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;
  // The handle of any handle kind but the top-left one (the editor does not
  // say yet which handle it asks for).
  CBodyTransform GetRotateHandle() const override;

  // Screen point beyond a top corner and the angle in radians.
  CBodyTransform GetRotateHandleFor(int32_t handleKind) const;
  // The corners of the turned box in the order top left, top right, bottom
  // right, bottom left of the unturned box; returns 4.
  int GetCorners(CVector2 (&corners)[4]) const;
  float GetAngleRadians() const { return static_cast<float>(m_iAngle) * 0.000001f; }
  // Within 6 screen pixels of the turned outline.
  bool EditHitOutline(const CVector2& point) const;
  void DrawOutline(const CDrawContext& context, Color32 colour, float dashStep, float lineWidth) const;
  // The rectangle turned by the box angle about the centre: solid in flat
  // edit drawing, else dashed.
  void DrawRectOutline(const CDrawContext& context, Color32 colour, const CFloatRect& rect, const CVector2& centre,
                       float dashStep, float lineWidth) const;

  CIntPair m_HalfSize{32, 32};
  int32_t m_iAngle = 0; // millionths of a radian
};

// Trigger bodies: inset from the edit box, filtered as trigger and area
// bodies that only balls touch unless a kind says otherwise.
constexpr int32_t kTriggerAreaInset = 30;
constexpr int32_t kTriggerMinEditHalfSize = 64;
constexpr uint16_t kTriggerCategoryBits = 0x0008;
constexpr uint16_t kTriggerMaskBits = 0x0003;
// What a half size too small for the inset keeps, so the kind still has a body.
constexpr float kTriggerMinBodyHalfSize = 2.0f;

// "collide_with" bits and the filter mask they make.
constexpr uint32_t kCollideMainBall = 0x1;
constexpr uint32_t kCollideOtherBall = 0x2;
constexpr uint32_t kCollideDynamic = 0x4;
constexpr uint32_t kCollideDefault = kCollideMainBall | kCollideOtherBall;
extern const char* const kCollideWithNames[];
uint16_t CollideWithMask(uint32_t collideWith);
// Every fixture of the body gets the category and mask; groups are kept.
void SetBodyFilter(b2Body* body, uint16_t category, uint16_t mask);

// Box trigger areas: a solid static box whose contacts are switched off in
// every pre-solve, so that only contact begin and end reach the kind.
class CObject_TriggerAreaBase : public CObject_Box
{
public:
  // The box shrunk by the inset on each side, turned, filtered 0x0008 / 0x0003.
  void Create() override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  // Snaps to the grid even for no-snap kinds, at least 64 on each side.
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;

  // The "enable" input: enables, then a main ball already inside enters at once.
  void EnableAndRecheck();

  // The rectangle when it has a positive width and height, else the
  // unturned box.
  CFloatRect GetArea(const CFloatRect& rect) const;
};

// Half length is the half size's x, half thickness its y. The line runs
// through the position along the angle, end A ahead, end B behind.
class CObject_LineBase : public CObject_Box
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // The thin static line body.
  void Create() override;
  // Side tracking of touching bodies; the line never pushes back.
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  bool EditHitTest(const CVector2& point) const override;
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;

  // The centre of a touching body passed to the given side (1 the side of
  // the normal (sin, -cos), above the line at angle 0; 0 the other).
  virtual void OnLineCrossed(CObject* other, int32_t side);

  // The body of the course-correct and speed-bump triggers, which every
  // other line kind builds first: a quad 8 pixels wide along the line, in
  // category 0x0008 with mask 0x0003, not a sensor (sensors get no PreSolve).
  void CreateLineBody();
  void GetEnds(CVector2& a, CVector2& b) const;
  // Which side of the line the other object's body is on, -1 without a body.
  int32_t GetSideOf(const CObject& other) const;
  void DrawLine(const CDrawContext& context, Color32 colour) const;

private:
  // Compares the body's side with the one recorded on the contact and tells
  // the kind of a change; records the new side when asked.
  void TrackSide(CObject* other, b2Contact* contact, bool record);
};

// A point with a direction.
class CObject_PosRot : public CObject
{
public:
  // Straight out from the position along the angle.
  CBodyTransform GetRotateHandle() const override;
  void Flip() override;
  bool SetAngle(int32_t microRadians) override;

  int32_t m_iAngle = 0; // millionths of a radian
};

// Belongs to a parent object; stores no position of its own.
class CObject_Child : public CObject
{
public:
  // Looks the parent up again by its id.
  void Reset() override;

  int32_t m_iParentId = -1;
  CObject* m_pParent = nullptr; // resolved at reset
};
