#pragma once
// Collision links: the band between two node circles bounded by their outer
// tangents, joined seamlessly with the neighbouring links at shared nodes and
// bent into a smooth curve through them unless marked straight. Each link
// owns a static body of four-point pieces along its outline.

#include <cstdint>
#include <memory>
#include <vector>

#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CDrawContext;
class CLevel;
class CObjectDef;
class CSerializer;
class b2Contact;
struct b2Manifold;

// Collision filter of the link bodies: the walls category, touched by the
// main ball (0x0001), the other balls (0x0002) and the moving kinds.
constexpr uint16_t kLinkCategoryBits = 0x0004;
constexpr uint16_t kLinkMaskBits = 0x7C83;
// The type flag of two-node link kinds whose links join each other.
constexpr uint32_t kTypeFlagJoinsLinks = 0x200;
// How many links a node holds; a further link is refused with a report.
constexpr int32_t kMaxNodeLinks = 8;
// A link's layer key.
constexpr int32_t kLinkLayerKey = (9 << 16) | 0x80FF;
// The outlines' flattening.
constexpr float kLinkBodyToleranceSq = 16.0f;
constexpr float kLinkDrawToleranceSq = 1.0f;
constexpr int32_t kLinkOutlinePasses = 5;
constexpr int32_t kLinkSidePointsMax = 100;

// The surface materials by name ("grass" .. "default"); see ESurfaceMaterial.
constexpr int32_t kLinkMaterialDefault = 13;

// The outer tangent points of two node circles: T0, T1 on a, T2, T3 on b
// (T0 and T3 on the right-hand side looking from a to b). False when the
// centres are not farther apart than both radii.
bool GetTangentPoints(const CObject_Circle& a, const CObject_Circle& b, CVector2 (&out)[4]);

// The editor's image of a named material ("data/edit/materials/<name>",
// loaded by the editor at start-up); null for values without one and while
// there is no editor. An image that did not load draws nothing.
const CImageD3D* EditMaterialImage(int32_t material);

// Appends the link to the node's list; a node holds kMaxNodeLinks links and
// refuses any further one with a report (false).
bool AddLinkToNode(CObject_NodeBase& node, CObject& link);

// The two-node part of every link kind: the ends and the surface material.
class CObject_LinkBase : public CObject
{
public:
  // Base keys (two-node kinds store no "pos"), "node_l", "node_r",
  // "material" (by name, any case; a number is taken as the value).
  void Serialize(CSerializer& serializer) override;

  int32_t m_iNodeL = kObjectIdNone; // "node_l"
  int32_t m_iNodeR = kObjectIdNone; // "node_r"
  int32_t m_iMaterial = kLinkMaterialDefault; // "material", 13 "default"
};

// Kind 3 "link" (old "bo_ground").
class CObject_Link : public CObject_LinkBase
{
public:
  CObject_Link();
  ~CObject_Link() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // The link base's keys, then "straight".
  void Serialize(CSerializer& serializer) override;
  // Resolves both nodes and registers in their link lists.
  void Reset() override;
  void Create() override { CreateBody(); }
  bool EditHitTest(const CVector2& point) const override;
  bool EditInRect(const CFloatRect&) const override { return false; }
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;
  bool IsBroken() const override;

  // Corners, controls and both outlines from the resolved nodes; both
  // outlines stay empty when the nodes are too close.
  void BuildOutline();
  // Outline, position and the static body of four-point pieces.
  void CreateBody();
  // True on side one's half (the left-hand side looking from the left node
  // to the right one) or on the dividing line.
  bool GetSide(const CVector2& point) const;
  // The outline's centre and, when asked, the unit direction along it.
  void GetCenter(CVector2& position, CVector2* direction) const;
  // Lengths of the drawing outline's two sides; returns their sum.
  float GetSideLengths(float& first, float& second) const;
  void DrawShape(const CDrawContext& context, Color32 colour, bool allowIcon);
  void DrawIcon(const CDrawContext& context, const CImageD3D& image, Color32 tint) const;
  // Destroys every contact of the body so that the next step makes them
  // afresh; while the world steps (Box2D forbids it then), right after the
  // step.
  void DestroyContacts();
  void DestroyContactsTimer(uint64_t) { DestroyContacts(); }
  // Every fixture's filter: the category and mask, the group kept.
  void SetFixtureFilter(uint16_t category, uint16_t mask);
  // Depth first from the node: the nodes reached and every link met (a link
  // between two visited nodes once from each end).
  static void CollectConnected(CObject_NodeBase* node, std::vector<CObject_NodeBase*>& nodes,
                               std::vector<CObject_Link*>& links);

  bool m_bStraight = false; // "straight"
  CObject_Circle* m_pNodeL = nullptr; // resolved at reset; both null unless both were found
  CObject_Circle* m_pNodeR = nullptr;
  // P0, P1 on the left node, P2, P3 on the right one; side one runs P1 to
  // P2, side two P0 to P3.
  CVector2 m_aCorners[4];
  CVector2 m_aControls[4];
  bool m_abJoined[4] = {};
  // Side one in order, then side two in reverse: point i faces n - 1 - i.
  std::vector<CVector2> m_lBodyOutline;
  std::vector<CVector2> m_lDrawOutline;
};

// The link variants' filters and marks.
constexpr uint16_t kOnewayCategoryBits = 0x8000;
constexpr uint16_t kOnewayMaskBits = 0x6803;
// A ball a stomp flipper struck this many game-clock ticks ago or less
// passes every one-way link.
constexpr int32_t kStompPassTicks = 5;
// The slow-down mark in the ball lasts this many game-clock ticks.
constexpr int32_t kSlowdownMarkTicks = 2;

// One-way allow-through flags ("allow_through", "+"-joined names).
constexpr uint32_t kAllowThroughBo = 0x1;        // the main ball while the hero walks on it
constexpr uint32_t kAllowThroughMainBall = 0x2;  // the main ball otherwise
constexpr uint32_t kAllowThroughOtherBall = 0x4;
constexpr uint32_t kAllowThroughDynamic = 0x8;   // dynamic systems
extern const char* const kAllowThroughNames[];

// Switches the contact off until its touch ends.
void DisableContactForTouch(CLevel* level, b2Contact* contact);

// Kind 72 "link_accelerator": pushes a ball moving along it between the
// minimum and maximum speed further in its direction of travel.
class CObject_Link_Accelerator : public CObject_Link
{
public:
  // The link's keys, "max_speed" (old "maxspeed"), "min_speed" (old
  // "minspeed"), "power".
  void Serialize(CSerializer& serializer) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* manifold) override;

  int32_t m_iMaxSpeed = 1500; // pixels per second
  int32_t m_iMinSpeed = 500;
  int32_t m_iPower = 10;      // Box2D force
};

// Kind 76 "link_custom_phys": a collision link of its own friction and
// restitution.
class CObject_Link_CustomPhys : public CObject_Link
{
public:
  void Draw(const CDrawContext& context) override;
  // The link's keys, "friction", "restitution" (percent).
  void Serialize(CSerializer& serializer) override;
  void Create() override;

  int32_t m_iFriction = 30;
  int32_t m_iRestitution = 20;
};

// Kind 74 "link_slowdown": its pre-solve with a ball records itself and the
// game clock in the ball; the ball then brakes below the link's speed.
class CObject_Link_Slowdown : public CObject_Link
{
public:
  // The link's keys, "speed", "restitution" (percent).
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* manifold) override;

  int32_t m_iMaxSpeed = 300; // "speed", pixels per second
  int32_t m_iRestitution = 20;
};

// What lets an object through a one-way wall from its blocking side.
class CObject_OnewayBase
{
public:
  virtual ~CObject_OnewayBase() = default;
  // The allow-through flag of the object: balls and dynamic systems only.
  bool AllowsThrough(const CObject& other) const;

  uint32_t m_uAllowThrough = 0; // "allow_through"
};

// Kind 75 "link_oneway": a wall on its blocking side (side one, side two
// when flipped) for balls and dynamic systems, open from behind.
class CObject_Link_Oneway : public CObject_Link, public CObject_OnewayBase
{
public:
  void Draw(const CDrawContext& context) override;
  // The link's keys, "flipped", "allow_through"; an old "mode"
  // "walk_though" allows the hero's ball through.
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;

  // Inputs.
  void InputEnablePhys();
  void InputDisablePhys();
  // Whether the point (pixels) lies on the blocking side.
  bool IsBlockingSide(const CVector2& point) const;
};

void DescribeLinkOneway(CObjectDef& def);
