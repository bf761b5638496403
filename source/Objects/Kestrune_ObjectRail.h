#pragma once
// Rails: tracks the ball rides along without physics. An entrance
// ("link_rail") is a two-node link whose band is the mouth; a ball touching
// it from outside is mounted and rolls between two curved guides into the
// first rail node, where the finish bar hands it to the node's first rail
// link. Rail links move it along their flattened curves at an eased speed,
// through nodes, switches and flipper rails, until it leaves at a dead end,
// rolls back out through an entrance, or is shot off.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CObject_Ball;
class CObject_Rail;
class CObject_RailLink;
class CObjectDef;
class CImageD3D;

// Collision filters of the rail bodies.
constexpr uint16_t kRailMouthCategory = 0x0008;
constexpr uint16_t kRailMouthMask = 0x0003;
constexpr uint16_t kRailMouthInputMask = 0x7C83; // after "open" or "close"
constexpr uint16_t kRailGuideCategory = 0x0040;
constexpr uint16_t kRailGuideMask = 0x0003;
constexpr uint16_t kRailFinishMask = 0x7C83;
constexpr uint16_t kRailSurroundCategory = 0x0044;
constexpr uint16_t kRailSurroundMask = 0x7C83;

// A rail node holds at most this many links.
constexpr int32_t kRailNodeMaxLinks = 8;
// Path points of a rail link: its two ends and the flattened curve between.
constexpr int32_t kRailPathMaxCurvePoints = 31;
// Squared distance of one 60 Hz frame of travel per squared pixel per second.
constexpr float kRailFrameTravelSq = 0.0002777778f;
constexpr float kRailMinSpeedEase = 0.025f;
constexpr float kRailMaxSpeedEase = 0.05f;
// A velocity change beyond 500 px/s throws sparks for 12 ticks.
constexpr float kRailSparkChangeSq = 250000.0f;
constexpr int32_t kRailSparkTicks = 12;
constexpr int32_t kRailSparkLife = 15;
// The flipper rail's shot: "force" times this, in Box2D units.
constexpr float kRailFlipperForceScale = 0.07633588f;
constexpr float kRailFlipperReachSq = 4096.0f;
constexpr int32_t kRailFlipperLayerKey = 0x1680FF;

enum ERailState : int32_t
{
  RailState_Open = 0,
  RailState_Closed = 1,
  RailState_Disabled = 2,
};
extern const char* const kRailStateNames[4];
// "ball_draworder": 2 "bkg_pre", 7 "bkg", 20 "mid", 24 "top", the rest "_".
extern const char* const kRailDrawOrderNames[34];

// The rail settings "debug_friction_ramp" and "debug_restitution_ramp" of
// the entrance's guide and finish-bar fixtures (0 and 0 without a running
// application).
float RailRampFriction();
float RailRampRestitution();

// Lets a ball go from any rail coupling: holder cleared, the free mask, off
// the rail, back on the ball layer.
void LetBallGo(CObject_Ball& ball);

// Kind 8 "rail_node"; the base of the switch and the flipper rail.
class CObject_RailNode : public CObject_NodeBase
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, then the course correction's four keys.
  void Serialize(CSerializer& serializer) override;
  void Reset() override;
  void Create() override { SetUpJunction(); }
  bool EditHitTest(const CVector2& point) const override;
  CCourseCorrection* GetCourseCorrection(int32_t side) override;
  int32_t GetLinkKind() const override { return 9; }

  // The link a ball arriving on the given link continues on, or null.
  virtual CObject_RailLink* GetNextLink(const CObject_RailLink* arriving) const;
  // How a ball leaves the rail through this node.
  CVector2 GetDirection() const;
  // Along the rail at this node (from the entrance when it has one).
  CVector2 GetRailAxis() const;
  // The link that counts as arriving from outside: the trunk at a junction,
  // else the first link; null without links.
  CObject_RailLink* GetPrimaryLink() const;
  CObject_RailLink* GetLink(int32_t index) const;
  int32_t GetLinkCount() const { return static_cast<int32_t>(m_lLinks.size()); }
  // The link's node at its other end; null, with an assertion, when the link
  // does not end here.
  const CObject* GetFarNode(const CObject_RailLink& link) const;
  // Fires "onpass" and then "onpass_bwd" or "onpass_fwd".
  void FirePass(bool backward, CObject* ball);
  // The node's course correction on the ball: at once, or inside the
  // physics step (a contact's hand-over) on the game-time queue for this
  // tick, since the ball's body cannot be remade while the world steps.
  // The flipper rail's shot correction instead when shot is set.
  void ApplyCorrection(CObject_Ball& ball, bool shot = false);
  // Timer: the ball's id in the low word, the shot flag above it.
  void ApplyCorrectionLater(uint64_t argument);

  // The trunk and the through angle of a node of three links or more.
  void SetUpJunction();

  CCourseCorrection m_Correction;
  CObject_Rail* m_pEntrance = nullptr; // set by the entrance's create
  int32_t m_iTrunk = -1;
};

// Kind 10 "rail_switch".
class CObject_RailSwitch : public CObject_RailNode
{
public:
  void Draw(const CDrawContext& context) override;
  // The node's keys, then "start_switch" (old "startswitch").
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override;
  void ListInputs(std::vector<std::string>& names) const override;
  CObject_RailLink* GetNextLink(const CObject_RailLink* arriving) const override;

  void InputCycle();
  void InputSet(int32_t index);

  int32_t m_iStartSwitch = 0; // "start_switch"
  int32_t m_iSwitch = 0;
};

// Kind 35 "rail_flipper".
class CObject_Flipper_Rail : public CObject_RailNode
{
public:
  ~CObject_Flipper_Rail() override;

  void Draw(const CDrawContext& context) override;
  // The node's keys, the shot correction (the same four keys),
  // "both_buttons", "force", "flipped".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  CCourseCorrection* GetCourseCorrection(int32_t side) override { return side == 0 ? &m_ShotCorrection : nullptr; }

  // Shoots the ball off when its button went down in this very tick and the
  // ball is within 64 px; fires "onshoot". Never while disabled.
  bool TryShoot(CObject_Ball& ball);
  // The button the shot waits for, as held now.
  bool IsButtonHeld() const;
  // The side (the left button when set) and the image from the direction a
  // ball leaves by; again once the links have their tangents.
  void UpdateSide();

  CCourseCorrection m_ShotCorrection;
  bool m_bBothButtons = false; // "both_buttons"
  int32_t m_iForce = 100;      // "force"
  bool m_bSide = false;        // left button
  std::shared_ptr<CImageD3D> m_spBaseImage;
};

// Kind 9 "rail_link".
class CObject_RailLink : public CObject_LinkBase
{
public:
  CObject_RailLink();

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "node_l", "node_r" (plain integers), "material" (default
  // "metal_rail"), "straight".
  void Serialize(CSerializer& serializer) override;
  // Resolves both nodes and joins their link lists.
  void Reset() override;
  // The path from L to R.
  void Create() override;
  bool EditHitTest(const CVector2& point) const override;
  CIntRect GetBounds() const override { return m_Bounds; }

  // Takes the ball onto this link, in the direction it is nearer to.
  void TakeBall(CObject_Ball& ball);
  // The ride of one frame.
  using CObject::UpdateCapturedBall;
  void UpdateCapturedBall(CObject_Ball& ball);
  // The first length pixels of the path from one end, as the rail is drawn.
  void DrawPathStart(const CDrawContext& context, float length, bool fromL, Color32 colour) const;

  // The flipper rails at either end take their side again.
  void UpdateFlipperSides();

  bool m_bStraight = false; // "straight"
  CObject_RailNode* m_pNodeL = nullptr;
  CObject_RailNode* m_pNodeR = nullptr;
  std::vector<CVector2> m_lPath;
  float m_fStartAngle = 0.0f; // radians clockwise from straight up
  float m_fEndAngle = 0.0f;
  CIntRect m_Bounds{0, 0, 0, 0};
};

// Kind 7 "link_rail": the entrance.
class CObject_Rail : public CObject_Link
{
public:
  CObject_Rail();
  ~CObject_Rail() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // The link base's keys, "first_node", "state", "min_speed", "max_speed",
  // "max_finish_speed", "ball_draworder" (old keys without underscores).
  void Serialize(CSerializer& serializer) override;
  void Reset() override;
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  bool EditHitTest(const CVector2& point) const override;
  CIntRect GetBounds() const override { return m_Bounds; }

  // The ball rolls in freely between the guides.
  void Mount(CObject_Ball& ball);

  void InputOpen();
  void InputClose();
  void InputDisable();

  int32_t m_iFirstNodeId = -1;   // "first_node"
  int32_t m_iState = RailState_Open; // "state"
  int32_t m_iMinSpeed = 1000;    // "min_speed", pixels per second
  int32_t m_iMaxSpeed = 2000;    // "max_speed"
  int32_t m_iMaxFinishSpeed = 0; // "max_finish_speed", 0 keeps the speed
  int32_t m_iBallDrawOrder = 20; // "ball_draworder"

  int32_t m_iCurrentState = RailState_Open;
  int32_t m_iRailMaterial = 9;
  CObject_RailNode* m_pFirstNode = nullptr;
  b2Body* m_pGuideBody = nullptr;  // owned by the level's world
  b2Body* m_pFinishBody = nullptr;
  CVector2 m_InNormal{0.0f, 1.0f};    // across the mouth, towards the first node
  CVector2 m_InDirection{0.0f, 1.0f}; // into the rail at the first node
  std::vector<CVector2> m_lGuideOne;  // drawn and hit-tested
  std::vector<CVector2> m_lGuideTwo;
  CIntRect m_Bounds{0, 0, 0, 0};

private:
  void SetMouthMask(uint16_t mask);
  void BuildGuides();
};

// Outputs and inputs of the rail kinds.
void DescribeRail(CObjectDef& def);
void DescribeRailNode(CObjectDef& def);
void DescribeRailSwitch(CObjectDef& def);
void DescribeFlipperRail(CObjectDef& def);
