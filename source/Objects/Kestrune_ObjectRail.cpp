// Rails: entrances, rail nodes, switches, flipper rails and rail links, and
// the ride of a ball along them.
#include "Objects/Kestrune_ObjectRail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/Utils.h"

// The position in the table is the value PropEnum works with, so the order has to agree with the
// RailState_ constants; the null ends the list.
const char* const kRailStateNames[4] = {"open", "closed", "disabled", nullptr};

// The index is a draw layer number: "bkg_pre" is 2, "bkg" 7, "mid" 20 and "top" 24, with "_"
// filling the numbers that have no name. Mount shifts the chosen index into a layer key, so moving
// an entry changes where mounted balls are drawn.
const char* const kRailDrawOrderNames[34] = {
  "_", "_",   "bkg_pre", "_", "_", "_", "_", "bkg", "_", "_", "_", "_", "_", "_", "_", "_", "_",
  "_", "_",   "_",       "mid", "_", "_", "_", "top", "_", "_", "_", "_", "_", "_", "_", "_", nullptr};

namespace
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kLinearDamping = 0.2f;
constexpr int32_t kKindLink = 3;
constexpr int32_t kKindLinkVariant = 76;
constexpr float kGuideEndOffset = 36.0f;
constexpr float kGuideThickness = 16.0f;
// A squared distance, so 4 pixels. The collision guides are flattened more coarsely than the drawn
// ones, which use 1.0, and so need fewer fixtures.
constexpr float kGuideBodyToleranceSq = 16.0f;
constexpr int32_t kGuideDrawMax = 64;
constexpr float kFinishNear = 32.0f;
constexpr float kFinishFar = 40.0f;
constexpr float kFinishOverhang = 16.0f;
// 1000 pixels squared. A ball farther than that from every segment of its link finds no nearest
// segment and is treated as having reached the exit.
constexpr float kNoSegmentSq = 1000000.0f;
constexpr float kSparkOffset = 20.0f;
constexpr float kSparkSpread = 10.0f;
constexpr int32_t kSparksPerFrame = 3;
constexpr float kFlipperImageDistance = 60.0f;
constexpr float kFlipperImageHeldDistance = 20.0f;
constexpr float kFlipperImageWidth = 128.0f;
constexpr uint32_t kFlipperImageFlags = 0x200;
constexpr float kNodeRing = 20.0f;
constexpr float kNodeRingBig = 36.0f;
constexpr float kRailSide = 20.0f;
constexpr float kRailLineWidth = 4.0f;
constexpr Color32 kRailUnderlay = 0xFF202020u; // under the rails in the grey-box drawing

CVector2 Add(const CVector2& a, const CVector2& b) { return CVector2{a.x + b.x, a.y + b.y}; }
CVector2 Sub(const CVector2& a, const CVector2& b) { return CVector2{a.x - b.x, a.y - b.y}; }
CVector2 Scale(const CVector2& a, float s) { return CVector2{a.x * s, a.y * s}; }
float Dot(const CVector2& a, const CVector2& b) { return a.x * b.x + a.y * b.y; }
float Cross(const CVector2& a, const CVector2& b) { return a.x * b.y - a.y * b.x; }
float Length(const CVector2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
float DistSq(const CVector2& a, const CVector2& b)
{
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}
// A zero vector stays zero instead of dividing by zero; BuildGuides relies on this when it tests a
// normal's length against 0.
CVector2 Unit(const CVector2& a)
{
  const float length = Length(a);
  return length > 0.0f ? Scale(a, 1.0f / length) : CVector2{0.0f, 0.0f};
}
// The unit vector at a clockwise angle from straight up.
CVector2 AngleUnit(float angle) { return CVector2{std::sin(angle), -std::cos(angle)}; }
// Has to share AngleUnit's convention, clockwise from straight up, because the angles stored on
// links are turned back into vectors there.
float AngleOf(const CVector2& v) { return AngleOfVector(v.x, v.y); }

CVector2 CentreOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}

// Start, the flattened inside of the curve, end.
void FlattenWithEnds(const CBezier& curve, float tolSq, std::vector<CVector2>& out)
{
  std::array<CVector2, kRailPathMaxCurvePoints> inner;
  const float chord[4] = {curve.m_afX[0], curve.m_afY[0], curve.m_afX[1], curve.m_afY[1]};
  const int count = FlattenBezier(curve, chord, 0.5f, 0.5f, inner.data(), 0, kRailPathMaxCurvePoints, tolSq);
  // The two end points are added by hand, so the result has at least two points even when the
  // flattener yields no inner ones.
  out.clear();
  out.push_back(CVector2{curve.m_afX[0], curve.m_afY[0]});
  for (int i = 0; i < count; ++i)
    out.push_back(inner[static_cast<size_t>(i)]);
  out.push_back(CVector2{curve.m_afX[1], curve.m_afY[1]});
}

// Rounds outward so that the integer box still holds every point: x from 10.2 to 20.7 with grow 32
// gives floor(-21.8) = -22 and ceil(52.7) = 53.
CIntRect BoundsOf(const std::vector<CVector2>& points, float grow)
{
  if (points.empty())
    return CIntRect{0, 0, 0, 0};
  float left = points[0].x, top = points[0].y, right = left, bottom = top;
  for (const CVector2& p : points)
  {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  return CIntRect{static_cast<int32_t>(std::floor(left - grow)), static_cast<int32_t>(std::floor(top - grow)),
                  static_cast<int32_t>(std::ceil(right + grow)), static_cast<int32_t>(std::ceil(bottom + grow))};
}

// The comparisons are strict, so a box that only touches the edge of the view counts as outside.
bool RectInView(const CIntRect& rect, const CDrawContext& context)
{
  const CFloatRect& view = context.m_ViewRect;
  return view.right > static_cast<float>(rect.left) && view.left < static_cast<float>(rect.right) &&
         view.bottom > static_cast<float>(rect.top) && view.top < static_cast<float>(rect.bottom);
}

// Wrapped into [-pi, pi].
float WrapAngle(float angle)
{
  // Works one turn at a time, so the angle should be finite and within a few turns: 1.5 pi becomes
  // -0.5 pi.
  while (angle > kPi)
    angle -= kTwoPi;
  while (angle < -kPi)
    angle += kTwoPi;
  return angle;
}

// The opposite direction, kept within [0, 2 pi) for input in that range: 1.5 pi gives 0.5 pi and
// 0.5 pi gives 1.5 pi.
float FlipAngle(float angle) { return angle >= kPi ? angle - kPi : angle + kPi; }

// Body type 0 is Box2D's static body. Friction and restitution are read from the configuration at
// this moment, so a later change reaches only bodies built after it.
CBox2DParams RampParams()
{
  CBox2DParams params;
  params.m_iBodyType = 0;
  params.m_fFriction = RailRampFriction();
  params.m_fRestitution = RailRampRestitution();
  params.m_bSensor = false;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = kLinearDamping;
  params.m_fAngularDamping = 0.0f;
  params.m_fAngle = 0.0f;
  return params;
}

// Null without a level. BuildGuides then still works out the curves for drawing and bounds, but
// creates no bodies.
b2World* WorldOf(const CObject& object) { return object.m_pLevel ? object.m_pLevel->m_pWorld.get() : nullptr; }

// The body of the contact that belongs to the object.
const b2Body* OwnBody(const CObject& object, b2Contact* contact)
{
  b2Body* a = contact->GetFixtureA()->GetBody();
  b2Body* b = contact->GetFixtureB()->GetBody();
  if (GetBodyObject(a) == &object)
    return a;
  if (GetBodyObject(b) == &object)
    return b;
  return nullptr;
}

// Box2D works in metres, the rail code in pixels; a ball without a body counts as standing still.
CVector2 BallVelocity(const CObject_Ball& ball)
{
  if (!ball.m_pBody)
    return CVector2{0.0f, 0.0f};
  const b2Vec2 v = ball.m_pBody->GetLinearVelocity();
  return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
}

// Prefers the body's position, which keeps the fraction that the object's integer coordinates
// lack.
CVector2 BallCentre(const CObject_Ball& ball)
{
  if (!ball.m_pBody)
    return CentreOf(ball);
  const b2Vec2 p = ball.m_pBody->GetPosition();
  return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
}

void DrawRing(const CDrawContext& context, const CVector2& centre, float radius, float width, Color32 colour)
{
  if (!context.m_plScratchImages)
    return;
  constexpr int kSegments = 24;
  // One point more than there are segments: the last repeats the first and closes the ring.
  CVector2 points[kSegments + 1];
  for (int i = 0; i <= kSegments; ++i)
  {
    const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(kSegments);
    points[i] = Add(centre, Scale(AngleUnit(a), radius));
  }
  DrawPolyline(*context.m_plScratchImages, points, kSegments + 1, width, CDrawParams(DrawMode_Alpha, colour));
}

// Two lines beside a path, side pixels out on each side.
void DrawBesidePath(const CDrawContext& context, const CVector2* points, int count, float side, float width,
                    Color32 colour)
{
  if (!context.m_plScratchImages || count < 2)
    return;
  std::vector<CVector2> left(static_cast<size_t>(count)), right(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
  {
    // The tangent runs from the previous point to the next one, clamped at the ends, so both lines
    // bend evenly through a corner. Travel to the right, (1, 0), gives the normal (0, -1), which
    // is up on the screen.
    const CVector2 along = Unit(Sub(points[std::min(i + 1, count - 1)], points[std::max(i - 1, 0)]));
    const CVector2 normal{along.y, -along.x};
    left[static_cast<size_t>(i)] = Add(points[i], Scale(normal, side));
    right[static_cast<size_t>(i)] = Sub(points[i], Scale(normal, side));
  }
  const CDrawParams params(DrawMode_Alpha, colour);
  DrawPolyline(*context.m_plScratchImages, left.data(), count, width, params);
  DrawPolyline(*context.m_plScratchImages, right.data(), count, width, params);
}

bool NearPolyline(const std::vector<CVector2>& points, const CVector2& p, float distance)
{
  // Written as i + 1 < size so that an empty list doesn't wrap the unsigned count; fewer than two
  // points never hit.
  for (size_t i = 0; i + 1 < points.size(); ++i)
  {
    const float s[4] = {points[i].x, points[i].y, points[i + 1].x, points[i + 1].y};
    if (SegmentDistanceSq(s, p.x, p.y) <= distance * distance)
      return true;
  }
  return false;
}

// Box2D takes its polygons counter-clockwise.
void WindQuad(CVector2 (&quad)[4])
{
  // Swapping corners 1 and 3 reverses the order and keeps corner 0. (0,0) (0,1) (1,1) (1,0) has a
  // cross product of -1 and becomes (0,0) (1,0) (1,1) (0,1).
  if (Cross(Sub(quad[1], quad[0]), Sub(quad[2], quad[1])) < 0.0f)
    std::swap(quad[1], quad[3]);
}

// A spark's random offset in (-range, range].
float SparkRandom(float range)
{
  return range - 2.0f * range * static_cast<float>(std::rand()) / (static_cast<float>(RAND_MAX) + 1.0f);
}
} // namespace

float RailRampFriction() { return g_pKestrune ? g_pKestrune->m_Config.m_fFrictionRamp : 0.0f; }
float RailRampRestitution() { return g_pKestrune ? g_pKestrune->m_Config.m_fRestitutionRamp : 0.0f; }

// Undoes what Mount did to the ball: the holder, the first fixture's mask, the rail flag and the
// draw layer. The limits in m_Rail stay as they are until the next Mount overwrites them.
void LetBallGo(CObject_Ball& ball)
{
  ball.m_pHolder = nullptr;
  ball.m_iCaptureTick = 0;
  ball.SetFirstFixtureMask(kBallMask);
  ball.m_bOnRail = 0;
  ball.MoveToLayer(kBallLayerKey);
}

// Rail node.

bool CObject_RailNode::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // Tests with the larger ring whatever the node shows, so a node isn't culled while part of its
  // ring is in view.
  return SquareMeetsView(context, kNodeRingBig);
}

void CObject_RailNode::Draw(const CDrawContext& context)
{
  const Color32 colour = GetEditColor(context);
  const CVector2 centre = CentreOf(*this);
  // The node behind an entrance and nodes with fewer than two links get the large ring; those
  // inside a rail get the small one.
  const bool big = m_pEntrance || (GetLinkCount() < 2 && !m_pEntrance);
  DrawRing(context, centre, big ? kNodeRingBig : kNodeRing, kRailLineWidth, colour);
  if (m_pEntrance && context.m_plScratchImages)
  {
    // A short double line into the rail.
    const CVector2 axis = Scale(GetRailAxis(), -1.0f);
    const CVector2 normal{axis.y, -axis.x};
    for (float side : {-6.0f, 6.0f})
    {
      const CVector2 from = Add(centre, Scale(normal, side));
      DrawThickLine(*context.m_plScratchImages, from, Add(from, Scale(axis, 40.0f)), kRailLineWidth,
                    CDrawParams(DrawMode_Alpha, colour));
    }
  }
}

void CObject_RailNode::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  m_Correction.Serialize(s);
}

void CObject_RailNode::Reset()
{
  CObject_NodeBase::Reset();
  // The entrance's Create sets m_pEntrance again and SetUpJunction picks the trunk. A trunk of -1
  // means a plain node whose first two links simply continue each other.
  m_pEntrance = nullptr;
  m_iTrunk = -1;
}

bool CObject_RailNode::EditHitTest(const CVector2& point) const
{
  const float r = m_pEntrance ? kNodeRingBig : kNodeRing;
  return DistSq(point, CentreOf(*this)) <= r * r;
}

CCourseCorrection* CObject_RailNode::GetCourseCorrection(int32_t side)
{
  // A correction belongs to a node where a ride can end, so nodes joining two or more links offer
  // none.
  return side == 0 && GetLinkCount() <= 1 ? &m_Correction : nullptr;
}

CObject_RailLink* CObject_RailNode::GetLink(int32_t index) const
{
  // Out of range gives null, which lets callers ask for link 0 or 1 without checking the count. A
  // link of another class also comes back as null through the cast.
  if (index < 0 || index >= GetLinkCount())
    return nullptr;
  return dynamic_cast<CObject_RailLink*>(m_lLinks[static_cast<size_t>(index)]);
}

CObject_RailLink* CObject_RailNode::GetPrimaryLink() const { return GetLink(m_iTrunk >= 0 ? m_iTrunk : 0); }

// The link has to be attached to this node; any other link is reported and gives null.
const CObject* CObject_RailNode::GetFarNode(const CObject_RailLink& link) const
{
  if (link.m_pNodeL == this)
    return link.m_pNodeR;
  if (link.m_pNodeR == this)
    return link.m_pNodeL;
  ReportAssert("source/Objects/Kestrune_ObjectRail", __LINE__);
  return nullptr;
}

// Decides where a ball leaving a link rides on; null ends the ride here. At a plain node link 0
// leads to link 1 and back, so a node with one link returns null.
CObject_RailLink* CObject_RailNode::GetNextLink(const CObject_RailLink* arriving) const
{
  if (m_iTrunk < 0)
  {
    if (arriving == GetLink(0))
      return GetLink(1);
    if (arriving == GetLink(1))
      return GetLink(0);
    return nullptr;
  }
  // At a junction every branch leads into the trunk. From the trunk the ball takes the lowest
  // other link: link 1 when the trunk is 0, otherwise link 0.
  if (arriving != GetLink(m_iTrunk))
    return GetLink(m_iTrunk);
  return GetLink(m_iTrunk == 0 ? 1 : 0);
}

CVector2 CObject_RailNode::GetDirection() const
{
  const CObject_RailLink* link = GetLink(m_iTrunk >= 0 ? m_iTrunk : 0);
  if (link)
  {
    // The stored angles run from node L to node R. Reversing the one at L makes the result point
    // out of the link and through this node at either end.
    if (link->m_pNodeL == this)
      return Scale(AngleUnit(link->m_fStartAngle), -1.0f);
    return AngleUnit(link->m_fEndAngle);
  }
  if (m_pEntrance)
    return Unit(Sub(CentreOf(*m_pEntrance), CentreOf(*this)));
  return CVector2{0.0f, -1.0f};
}

CVector2 CObject_RailNode::GetRailAxis() const
{
  const CVector2 self = CentreOf(*this);
  const CObject_RailLink* first = GetLink(0);
  const CObject* firstFar = first ? GetFarNode(*first) : nullptr;
  if (m_pEntrance)
  {
    const CVector2 entrance = CentreOf(*m_pEntrance);
    if (first)
      return Unit(Sub(entrance, firstFar ? CentreOf(*firstFar) : self));
    return Unit(Sub(self, entrance));
  }
  if (!first)
    return CVector2{0.0f, 1.0f};
  // With two links the axis joins their far ends, which evens out the bend here: far ends at (0,0)
  // and (100,100) give (0.71, 0.71) wherever this node stands. With a single link it points from
  // the far end to this node.
  const CVector2 a = firstFar ? CentreOf(*firstFar) : self;
  const CObject_RailLink* second = GetLink(1);
  if (second)
  {
    const CObject* secondFar = GetFarNode(*second);
    return Unit(Sub(secondFar ? CentreOf(*secondFar) : self, a));
  }
  return Unit(Sub(self, a));
}

void CObject_RailNode::FirePass(bool backward, CObject* ball)
{
  FireOutput("onpass", 0, 0, ball);
  FireOutput(backward ? "onpass_bwd" : "onpass_fwd", 0, 0, ball);
}

// Applies the correction at once, or after the physics step when the world is locked, as it is
// when a contact callback leads here.
void CObject_RailNode::ApplyCorrection(CObject_Ball& ball, bool shot)
{
  const b2World* world = ball.m_pBody ? ball.m_pBody->GetWorld() : nullptr;
  if (world && world->IsLocked())
  {
    // The ball travels by id, not by pointer, so that one removed in the meantime is simply not
    // found. The low 32 bits hold the id and bit 32 the shot flag: ball 7 with a shot gives
    // 0x100000007.
    const uint64_t argument = static_cast<uint64_t>(static_cast<uint32_t>(ball.m_iId)) | (shot ? 1ull << 32 : 0ull);
    RestartTimer(0, false, static_cast<ObjectTimerCallback>(&CObject_RailNode::ApplyCorrectionLater), argument);
    return;
  }
  // Only a flipper rail keeps a separate record for shots; everything else uses the node's own.
  auto* flipper = shot ? dynamic_cast<CObject_Flipper_Rail*>(this) : nullptr;
  (flipper ? flipper->m_ShotCorrection : m_Correction).Apply(ball);
}

void CObject_RailNode::ApplyCorrectionLater(uint64_t argument)
{
  if (!m_pLevel)
    return;
  // The narrowing to 32 bits drops the shot flag, and the signed cast restores a negative id.
  const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(argument));
  CObject* object = m_pLevel->FindRuntimeById(id, true);
  if (!object)
    object = m_pLevel->FindById(id, true);
  if (auto* ball = dynamic_cast<CObject_Ball*>(object))
    ApplyCorrection(*ball, (argument >> 32) != 0);
}

// Prepares a node with three or more links: picks the trunk, finds one common tangent through the
// node, and stores it on each link's end here. It has to run before the links' Create, which
// shapes the curves from these angles.
void CObject_RailNode::SetUpJunction()
{
  const int32_t n = GetLinkCount();
  // Nodes with fewer links keep m_iTrunk at -1; the switch's Create handles that case itself.
  if (n < 3)
    return;
  // A ride passes through a junction, so the node's own correction is emptied. A flipper rail's
  // m_ShotCorrection is left alone.
  m_Correction = CCourseCorrection();
  std::vector<float> theta(static_cast<size_t>(n), 0.0f);
  for (int32_t j = 0; j < n; ++j)
  {
    const CObject_RailLink* link = GetLink(j);
    const CObject* far = link ? GetFarNode(*link) : nullptr;
    if (far)
      theta[static_cast<size_t>(j)] = AngleOfVector(static_cast<float>(far->m_iX - m_iX), static_cast<float>(far->m_iY - m_iY));
  }
  float best = -1.0f;
  int32_t trunk = 0;
  // The trunk is the link whose nearest neighbour in angle is farthest away. Links at 0, 150 and
  // 210 degrees have separations of 150, 60 and 60, so the first becomes the trunk; on a tie the
  // lower index stays.
  for (int32_t k = 0; k < n; ++k)
  {
    float separation = kTwoPi;
    for (int32_t j = 0; j < n; ++j)
    {
      if (j != k)
        separation = std::min(separation, std::fabs(WrapAngle(theta[static_cast<size_t>(j)] - theta[static_cast<size_t>(k)])));
    }
    if (separation > best)
    {
      best = separation;
      trunk = k;
    }
  }
  m_iTrunk = trunk;
  const float thetaTrunk = theta[static_cast<size_t>(trunk)];
  const CObject_RailLink* trunkLink = GetLink(trunk);
  float through;
  int32_t straight = -1;
  // There is no break, so among several straight branches the last one sets the tangent.
  for (int32_t j = 0; j < n; ++j)
  {
    const CObject_RailLink* link = GetLink(j);
    if (j != trunk && link && link->m_bStraight)
      straight = j;
  }
  // "through" points out of the node on the side away from the trunk. A straight trunk can't bend,
  // so its own line decides; failing that, a straight branch does.
  if (trunkLink && trunkLink->m_bStraight)
    through = FlipAngle(thetaTrunk);
  else if (straight >= 0)
    through = theta[static_cast<size_t>(straight)];
  else
  {
    // With nothing straight, the mean direction of the branches is balanced against the trunk's. A
    // trunk at 0 degrees and branches at 150 and 210 sum to straight down, which gives 180
    // degrees.
    CVector2 sum{0.0f, 0.0f};
    for (int32_t j = 0; j < n; ++j)
    {
      if (j != trunk)
        sum = Add(sum, AngleUnit(theta[static_cast<size_t>(j)]));
    }
    through = AngleOf(Sub(AngleUnit(AngleOf(sum)), AngleUnit(thetaTrunk)));
  }
  for (int32_t j = 0; j < n; ++j)
  {
    CObject_RailLink* link = GetLink(j);
    if (!link)
      continue;
    // The trunk and the branches get opposite angles, so each points out of its own link at this
    // node. EndControl steps back against it; the link's Create then replaces both angles with
    // tangents running from L to R.
    const float angle = j == trunk ? through : FlipAngle(through);
    if (link->m_pNodeL == this)
      link->m_fStartAngle = angle;
    else
      link->m_fEndAngle = angle;
  }
}

// Rail switch.

void CObject_RailSwitch::Draw(const CDrawContext& context)
{
  const int32_t n = GetLinkCount();
  if (n > 0 && m_iTrunk >= 0)
  {
    // m_iSwitch counts the branches without the trunk, so indices from the trunk upwards shift by
    // one: with trunk 1, switch 0 is link 0 and switch 1 is link 2.
    const int32_t k = m_iSwitch < m_iTrunk ? m_iSwitch : m_iSwitch + 1;
    if (const CObject_RailLink* branch = GetLink(k))
      branch->DrawPathStart(context, 64.0f, branch->m_pNodeL == this, branch->GetEditColor(context));
    if (const CObject_RailLink* trunk = GetLink(m_iTrunk))
      trunk->DrawPathStart(context, 32.0f, trunk->m_pNodeL == this, trunk->GetEditColor(context));
  }
  CObject_RailNode::Draw(context);
}

void CObject_RailSwitch::Serialize(CSerializer& s)
{
  CObject_RailNode::Serialize(s);
  // Has to come before "start_switch" is read, so that a value under the other spelling is carried
  // over first.
  CopyOldKey(s, "startswitch", "start_switch");
  PropInt(s, "start_switch", &m_iStartSwitch, 0);
}

void CObject_RailSwitch::Create()
{
  SetUpJunction();
  const int32_t n = GetLinkCount();
  m_iSwitch = m_iStartSwitch;
  // Valid positions are 0 to n - 2, one for each branch: three links allow 0 and 1, and a start of
  // 5 falls back to 0.
  if (m_iSwitch < 0 || m_iSwitch > n - 2)
  {
    m_iSwitch = 0;
    m_iStartSwitch = 0;
  }
  // SetUpJunction picks no trunk for so few links, but Draw needs one that isn't negative.
  if (n <= 2)
    m_iTrunk = 0;
}

bool CObject_RailSwitch::HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool)
{
  if (!input || std::strncmp(input, "set", 3) != 0)
    return false;
  // Takes any name that begins with "set" and reads the number after it: "set2" selects 2, and
  // "set" without digits reads as 0. InputSet limits the result.
  InputSet(static_cast<int32_t>(std::strtol(input + 3, nullptr, 10)));
  return true;
}

void CObject_RailSwitch::ListInputs(std::vector<std::string>& names) const
{
  CObject::ListInputs(names);
  // The names depend on the number of links, so they are made here. Three links give "set0" and
  // "set1"; fewer than two give none, as the signed bound is then negative.
  for (int32_t i = 0; i <= GetLinkCount() - 2; ++i)
    names.push_back("set" + std::to_string(i));
}

CObject_RailLink* CObject_RailSwitch::GetNextLink(const CObject_RailLink* arriving) const
{
  // The switch only matters for a ball coming out of the trunk. From a branch, selected or not,
  // the ball goes into the trunk.
  const int32_t trunk = std::max(m_iTrunk, 0);
  if (arriving != GetLink(trunk))
    return GetLink(trunk);
  return GetLink(m_iSwitch < trunk ? m_iSwitch : m_iSwitch + 1);
}

void CObject_RailSwitch::InputCycle()
{
  // Wraps after the last branch: with three links the position goes 0, 1, 0.
  ++m_iSwitch;
  if (m_iSwitch >= GetLinkCount() - 1)
    m_iSwitch = 0;
}

void CObject_RailSwitch::InputSet(int32_t index)
{
  // The lower limit is applied last, so a node with fewer than two links, where the upper limit is
  // negative, still ends at 0. With three links an index of 5 becomes 1.
  m_iSwitch = std::max(0, std::min(index, GetLinkCount() - 2));
}

// Flipper rail.

CObject_Flipper_Rail::~CObject_Flipper_Rail() = default;

void CObject_Flipper_Rail::Serialize(CSerializer& s)
{
  // Calls CObject directly, since the rail node's Serialize would handle the correction a second
  // time.
  CObject::Serialize(s);
  // Both records come from the same keys: the node's is the shot's.
  m_ShotCorrection.Serialize(s);
  m_Correction = m_ShotCorrection;
  PropBool(s, "both_buttons", &m_bBothButtons, false);
  if (CPropertyEntry* row = PropInt(s, "force", &m_iForce, 100))
  {
    // The range belongs to the property row; m_iForce itself isn't limited here.
    row->m_fRangeMin = 20.0f;
    row->m_fRangeMax = 220.0f;
  }
  PropInt(s, "flipped", &m_iFlipped, 0);
}

void CObject_Flipper_Rail::Create()
{
  // The junction comes first, because UpdateSide takes its direction from the trunk link and that
  // link's angle.
  SetUpJunction();
  UpdateSide();
  if (m_pLevel)
  {
    // Adds the object to a second layer for the flipper image; Draw tells the two calls apart by
    // the current layer.
    if (std::shared_ptr<CScene2DObject> self = weak_from_this().lock())
      m_pLevel->m_Scene.Add(self, kRailFlipperLayerKey);
  }
}

void CObject_Flipper_Rail::UpdateSide()
{
  // True means the left button. Screen y grows downwards, so a rail leading up through this node
  // is shot with the left button, and m_iFlipped swaps the sides.
  m_bSide = GetDirection().y < 0.0f;
  if (m_iFlipped != 0)
    m_bSide = !m_bSide;
  const char* name = m_bBothButtons ? "flippers/flat_bm_base" : m_bSide ? "flippers/flat_lm_base" : "flippers/flat_rm_base";
  // Dropped before the lookup, so that without a resource handler no image of the former side
  // remains; Draw skips a null image.
  m_spBaseImage.reset();
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_spBaseImage = GetImageResource(*handler, name, kFlipperImageFlags);
}

bool CObject_Flipper_Rail::IsButtonHeld() const
{
  const CFlipperInput& input = GetGameState().m_Flippers;
  if (m_bBothButtons)
    return input.m_bLeftHeld || input.m_bRightHeld;
  return m_bSide ? input.m_bLeftHeld : input.m_bRightHeld;
}

void CObject_Flipper_Rail::Draw(const CDrawContext& context)
{
  // The upper 16 bits of a layer key are the layer number. On any other layer the object draws as
  // a plain rail node.
  if (context.m_iCurrentLayer != (kRailFlipperLayerKey >> 16))
  {
    CObject_RailNode::Draw(context);
    return;
  }
  CImageD3D* image = m_spBaseImage.get();
  if (!image || image->m_iWidth <= 0 || !context.m_plScratchImages)
    return;
  const CVector2 d = GetDirection();
  // Perpendicular to the rail: a direction of (0, -1) gives (-1, 0), so the flipper of an upward
  // rail sits on its left. Holding the button moves it from 60 pixels out to 20.
  const CVector2 p = Unit(CVector2{d.y, -d.x});
  float f = IsButtonHeld() ? kFlipperImageHeldDistance : kFlipperImageDistance;
  float angle = AngleOf(p);
  if (m_iFlipped != 0)
  {
    // Half a turn and a negated distance put the image on the opposite side, still facing the
    // rail.
    angle += kPi;
    f = -f;
  }
  // Keeps the image 128 pixels wide whatever its texture size: a 256-pixel texture is scaled by
  // 0.5.
  const float k = kFlipperImageWidth / static_cast<float>(image->m_iWidth);
  DrawImage(*context.m_plScratchImages, Add(CentreOf(*this), Scale(p, f)),
            CDrawParams(DrawMode_Alpha, GetEditColor(context), image), CVector2{k, k}, angle);
}

// Called by the links for a ball they hold. True means the ball has left the rail, and the caller
// must stop steering it.
bool CObject_Flipper_Rail::TryShoot(CObject_Ball& ball)
{
  if (IsDisabled() || !IsButtonHeld())
    return false;
  const CFlipperInput& input = GetGameState().m_Flippers;
  const int32_t now = GetGameState().m_iTickCounter;
  // Either button may be held with both_buttons, but only the side's button
  // pressing down in this tick fires the shot.
  const int32_t pressTick = m_bSide ? input.m_iLeftPressTick : input.m_iRightPressTick;
  // Holding the button isn't enough: a press from an earlier tick is refused, so a ball arriving
  // at a held flipper rides on.
  if (pressTick < now)
    return false;
  if (DistSq(BallCentre(ball), CentreOf(*this)) > kRailFlipperReachSq)
    return false;
  LetBallGo(ball);
  const CVector2 d = GetDirection();
  const float length = Length(d);
  if (ball.m_pBody && length > 0.0f)
  {
    // Stopped first, so that the shot doesn't depend on the speed the ball arrived with.
    ball.m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    // The impulse below is perpendicular to d, and dividing by d's length leaves only force times
    // scale. For d = (0, -1) it points along (1, 0), away from the flipper drawn on the left;
    // m_iFlipped reverses it.
    const float strength = static_cast<float>(m_iForce) * kRailFlipperForceScale / length;
    const float sign = m_iFlipped != 0 ? -1.0f : 1.0f;
    ::ApplyBodyImpulse(ball.m_pBody, b2Vec2(-d.y * strength * sign, d.x * strength * sign));
  }
  ApplyCorrection(ball, true);
  FireOutput("onshoot", 0, 0, &ball);
  return true;
}

// Rail link.

CObject_RailLink::CObject_RailLink()
{
  m_iMaterial = SurfaceMaterial_MetalRail;
  m_iNodeL = 0;
  m_iNodeR = 0;
}

bool CObject_RailLink::IsVisible(const CDrawContext& context) { return PassesViewFilter(context) && RectInView(m_Bounds, context); }

void CObject_RailLink::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages || m_lPath.size() < 2)
    return;
  const Color32 colour = GetEditColor(context);
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
  {
    // A band 44 wide covers the area EditHitTest accepts, 22 pixels on each side of the path.
    DrawPolyline(*context.m_plScratchImages, m_lPath.data(), static_cast<int>(m_lPath.size()), 44.0f,
                 CDrawParams(DrawMode_Alpha, colour));
    return;
  }
  // Drawn first and wider, so that the coloured lines lie on top of it.
  if (g_GameServices.m_bVideoDevGraybox)
    DrawBesidePath(context, m_lPath.data(), static_cast<int>(m_lPath.size()), kRailSide, 12.0f, kRailUnderlay);
  DrawBesidePath(context, m_lPath.data(), static_cast<int>(m_lPath.size()), kRailSide, kRailLineWidth, colour);
}

// Copies the path from the chosen end and cuts it at the given length. With 64 to go and steps of
// 40 and 50, the first point is kept and the second is placed 24 pixels further on. A shorter path
// is drawn whole.
void CObject_RailLink::DrawPathStart(const CDrawContext& context, float length, bool fromL, Color32 colour) const
{
  if (m_lPath.size() < 2)
    return;
  std::vector<CVector2> points;
  float left = length;
  const int n = static_cast<int>(m_lPath.size());
  for (int i = 0; i < n; ++i)
  {
    const CVector2& p = m_lPath[static_cast<size_t>(fromL ? i : n - 1 - i)];
    if (points.empty())
    {
      points.push_back(p);
      continue;
    }
    const float step = Length(Sub(p, points.back()));
    if (step >= left)
    {
      points.push_back(Add(points.back(), Scale(Unit(Sub(p, points.back())), left)));
      break;
    }
    left -= step;
    points.push_back(p);
  }
  if (g_GameServices.m_bVideoDevGraybox)
    DrawBesidePath(context, points.data(), static_cast<int>(points.size()), kRailSide, 20.0f, kRailUnderlay);
  DrawBesidePath(context, points.data(), static_cast<int>(points.size()), kRailSide, 12.0f, colour);
}

void CObject_RailLink::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropInt(s, "node_l", &m_iNodeL, 0);
  PropInt(s, "node_r", &m_iNodeR, 0);
  PropEnum(s, "material", &m_iMaterial, SurfaceMaterial_MetalRail, kSurfaceMaterialNames);
  PropBool(s, "straight", &m_bStraight, false);
}

void CObject_RailLink::Reset()
{
  CObject::Reset();
  m_pNodeL = nullptr;
  m_pNodeR = nullptr;
  if (!m_pLevel)
    return;
  auto* left = dynamic_cast<CObject_RailNode*>(m_pLevel->FindById(m_iNodeL, false));
  auto* right = dynamic_cast<CObject_RailNode*>(m_pLevel->FindById(m_iNodeR, false));
  // Both ends or none: a link with a missing node registers at neither and keeps null pointers,
  // and Create then leaves its path empty.
  if (!left || !right)
    return;
  m_pNodeL = left;
  m_pNodeR = right;
  AddLinkToNode(*left, *this);
  AddLinkToNode(*right, *this);
}

bool CObject_RailLink::EditHitTest(const CVector2& point) const { return NearPolyline(m_lPath, point, 22.0f); }

namespace
{
// The other of the first two links at the node when the link is one of them.
const CObject_RailLink* NeighbourAt(const CObject_RailLink& link, const CObject_RailNode& node)
{
  const CObject_RailLink* first = node.GetLink(0);
  const CObject_RailLink* second = node.GetLink(1);
  if (first == &link)
    return second;
  if (second == &link)
    return first;
  return nullptr;
}

// A control point at one end (end E, other end O) of a curved rail link;
// false when the end has none. angle is the tangent the junction stored there.
bool EndControl(const CObject_RailLink& link, const CObject_RailNode& end, const CVector2& other, float angle,
                float chord, CVector2& out)
{
  const CVector2 e = CentreOf(end);
  const CObject_RailLink* neighbour = NeighbourAt(link, end);
  const CObject* far = neighbour ? end.GetFarNode(*neighbour) : nullptr;
  // The straight neighbour can't bend, so the curve has to leave along its line. With the
  // neighbour's far node at (0,0), the end at (100,0) and a chord of 80, the control point is
  // (120,0).
  if (neighbour && neighbour->m_bStraight)
  {
    const CVector2 t = far ? CentreOf(*far) : e;
    // A neighbour without length gives no direction, so straight up is used instead.
    if (DistSq(t, e) == 0.0f)
      out = Add(e, CVector2{0.0f, -chord / 4.0f});
    else
      out = Add(e, Scale(Unit(Sub(e, t)), chord / 4.0f));
    return true;
  }
  if (end.GetLinkCount() >= 3)
  {
    // The junction's angle points out of this link, so the control point lies a quarter of the
    // chord back against it, on the link's side.
    out = Sub(e, Scale(AngleUnit(angle), chord / 4.0f));
    return true;
  }
  // At an ordinary joint the tangent is parallel to the line from the neighbour's far node to this
  // link's other end. For a rail's first node the entrance takes the neighbour's place.
  CVector2 t;
  if (neighbour && far)
    t = CentreOf(*far);
  else if (!neighbour && end.m_pEntrance)
    t = CentreOf(*end.m_pEntrance);
  else
    return false;
  // Limits the offset to half the chord, which it reaches when the three points lie in line: a
  // chord of 100 and a neighbour 300 long give k = 100 / 800, times a span of 400, which is 50. A
  // bend makes it shorter.
  const float k = chord / (2.0f * (chord + Length(Sub(e, t))));
  out = Add(e, Scale(Sub(other, t), k));
  return true;
}
} // namespace

// Builds the path the ball follows, then the link's position, end tangents and bounds. An empty
// path is the mark of an unusable link, which Draw skips and TakeBall refuses.
void CObject_RailLink::Create()
{
  m_lPath.clear();
  if (!m_pNodeL || !m_pNodeR)
    return;
  const CVector2 l = CentreOf(*m_pNodeL);
  const CVector2 r = CentreOf(*m_pNodeR);
  // Nodes at the same place give no direction. The path stays empty, and the link only gets a
  // small box around the node.
  if (l.x == r.x && l.y == r.y)
  {
    m_iX = m_pNodeL->m_iX;
    m_iY = m_pNodeL->m_iY;
    m_Bounds = CIntRect{m_iX - 16, m_iY - 16, m_iX + 16, m_iY + 16};
    m_fStartAngle = 0.0f;
    m_fEndAngle = 0.0f;
    return;
  }
  const float chord = Length(Sub(r, l));
  CVector2 c1, c2;
  // The stored angles are read here as the junction left them; further down they are overwritten
  // with the finished tangents.
  const bool hasC1 = !m_bStraight && EndControl(*this, *m_pNodeL, r, m_fStartAngle, chord, c1);
  const bool hasC2 = !m_bStraight && EndControl(*this, *m_pNodeR, l, m_fEndAngle, chord, c2);
  if (!hasC1 && !hasC2)
  {
    m_lPath = {l, r};
    // Added in 64 bits, so that two large coordinates can't overflow before the division.
    m_iX = static_cast<int32_t>((static_cast<int64_t>(m_pNodeL->m_iX) + m_pNodeR->m_iX) / 2);
    m_iY = static_cast<int32_t>((static_cast<int64_t>(m_pNodeL->m_iY) + m_pNodeR->m_iY) / 2);
    m_fStartAngle = AngleOf(Sub(r, l));
    m_fEndAngle = m_fStartAngle;
    m_Bounds = BoundsOf(m_lPath, 32.0f);
    UpdateFlipperSides();
    return;
  }
  // A loose end has no tangent of its own, so its control point aims at the other one, with a
  // handle of the same length as at the other end. At most one of these two cases applies, as the
  // case without either has returned.
  if (!hasC2)
    c2 = Add(r, Scale(Unit(Sub(c1, r)), Length(Sub(c1, l))));
  if (!hasC1)
    c1 = Add(l, Scale(Unit(Sub(c2, l)), Length(Sub(c2, r))));
  const CBezier curve = CBezier::FromPolygon(l, c1, c2, r);
  const CVector2 middle = curve.Eval(0.5f);
  m_iX = static_cast<int32_t>(std::lround(middle.x));
  m_iY = static_cast<int32_t>(std::lround(middle.y));
  // The tangents are differences taken across each end. The curve is a polynomial, so parameters
  // just outside 0 to 1 can be evaluated too.
  m_fStartAngle = AngleOf(Sub(curve.Eval(1e-4f), curve.Eval(-1e-4f)));
  m_fEndAngle = AngleOf(Sub(curve.Eval(1.0001f), curve.Eval(0.9999f)));
  FlattenWithEnds(curve, 1.0f, m_lPath);
  m_Bounds = BoundsOf(m_lPath, 32.0f);
  UpdateFlipperSides();
}

void CObject_RailLink::UpdateFlipperSides()
{
  // The flipper rails' create runs before the links have their tangents.
  for (CObject_RailNode* end : {m_pNodeL, m_pNodeR})
    if (auto* flipper = dynamic_cast<CObject_Flipper_Rail*>(end))
      flipper->UpdateSide();
}

// Takes over a ball from an entrance or another link. The nearer end tells the direction, so the
// ball has to be close to the end it enters by.
void CObject_RailLink::TakeBall(CObject_Ball& ball)
{
  if (m_lPath.size() < 2)
  {
    ReportAssert("source/Objects/Kestrune_ObjectRail", __LINE__);
    LetBallGo(ball);
    return;
  }
  const CVector2 p = BallCentre(ball);
  // 1 means riding from R to L; at equal distances the ball rides from L to R.
  ball.m_bRailDirection = DistSq(p, m_lPath.front()) > DistSq(p, m_lPath.back()) ? 1 : 0;
  ball.SetHolder(this);
  // Steers at once instead of waiting for the next update. This may already shoot the ball or pass
  // it on, so it need not be held by this link afterwards.
  UpdateCapturedBall(ball);
  CObject_RailNode* entry = ball.m_bRailDirection ? m_pNodeR : m_pNodeL;
  if (entry)
    entry->FirePass(entry->GetPrimaryLink() == this, &ball);
}

// Steers a held ball: picks a speed, finds the path point to aim at, and sets the velocity
// straight towards it. With no point left ahead, the exit node decides between the next link, the
// entrance and letting go.
void CObject_RailLink::UpdateCapturedBall(CObject_Ball& ball)
{
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  if (!ball.m_pBody)
    return;
  const CVector2 p = BallCentre(ball);
  const CVector2 v = BallVelocity(ball);
  float s = Length(v);
  const float minSpeed = static_cast<float>(ball.m_Rail.m_iMinSpeed);
  const float maxSpeed = static_cast<float>(ball.m_Rail.m_iMaxSpeed);
  // The speed isn't clamped but closes part of the gap on each call: at 600 with a minimum of 1000
  // it gains 400 times kRailMinSpeedEase. The limits are those Mount copied from the entrance.
  if (s < minSpeed)
    s += (minSpeed - s) * kRailMinSpeedEase;
  if (s > maxSpeed)
    s += (maxSpeed - s) * kRailMaxSpeedEase;

  const int n = static_cast<int>(m_lPath.size());
  int h = -1;
  float best = kNoSegmentSq;
  for (int i = 0; i + 1 < n; ++i)
  {
    const float segment[4] = {m_lPath[static_cast<size_t>(i)].x, m_lPath[static_cast<size_t>(i)].y,
                              m_lPath[static_cast<size_t>(i + 1)].x, m_lPath[static_cast<size_t>(i + 1)].y};
    const float d = SegmentDistanceSq(segment, p.x, p.y);
    if (d < best)
    {
      best = d;
      h = i;
    }
  }
  const bool backward = ball.m_bRailDirection != 0;
  // The square of the distance covered in one frame at this speed. Aiming at a nearer point would
  // carry the ball past it and make it turn back.
  const float threshold = s * s * kRailFrameTravelSq;
  int target = -1;
  if (h >= 0)
  {
    if (backward)
    {
      // Starts at the end of the nearest segment that lies ahead: point h when riding back, h + 1
      // when riding forward.
      for (int i = h; i >= 0 && target < 0; --i)
        if (DistSq(m_lPath[static_cast<size_t>(i)], p) > threshold)
          target = i;
    }
    else
    {
      for (int i = h + 1; i < n && target < 0; ++i)
        if (DistSq(m_lPath[static_cast<size_t>(i)], p) > threshold)
          target = i;
    }
  }

  // Tried before steering, because a shot sets its own velocity and the ball must not be pulled
  // back onto the path.
  for (CObject_RailNode* end : {static_cast<CObject_RailNode*>(m_pNodeL), static_cast<CObject_RailNode*>(m_pNodeR)})
  {
    if (auto* flipper = dynamic_cast<CObject_Flipper_Rail*>(end); flipper && flipper->TryShoot(ball))
      return;
  }

  if (target >= 0)
  {
    const CVector2 direction = Unit(Sub(m_lPath[static_cast<size_t>(target)], p));
    const CVector2 velocity = Scale(direction, s);
    ::SetBodyVelocity(ball.m_pBody, velocity, 0.0f);
    const int32_t now = GetGameState().m_iTickCounter;
    // A large change between old and new velocity means that the rail pushed the ball around a
    // bend; sparks then fly for kRailSparkTicks ticks.
    if (DistSq(velocity, v) > kRailSparkChangeSq)
    {
      const float u = AngleOf(v);
      // The turn is wrapped first, so that crossing straight up doesn't look like almost a full
      // turn. Angles grow clockwise, so a right turn sets m_bSparkSide.
      const float w = u + WrapAngle(AngleOf(velocity) - u);
      ball.m_iSparkUntilTick = now + kRailSparkTicks;
      ball.m_bSparkSide = (u - w < 0.0f) ? 1 : 0;
    }
    if (now < ball.m_iSparkUntilTick && ball.m_pLevel)
    {
      // For upward travel this is (-1, 0), the left. A right turn keeps it and a left turn negates
      // it, so the sparks appear on the outside of the bend.
      CVector2 side{direction.y, -direction.x};
      if (!ball.m_bSparkSide)
        side = Scale(side, -1.0f);
      std::vector<CFrictionFx::CSpark>& sparks = ball.m_pLevel->m_FrictionFx.m_lSparks;
      for (int i = 0; i < kSparksPerFrame; ++i)
      {
        const CVector2 start = Add(Add(p, Scale(side, kSparkOffset)), Scale(direction, SparkRandom(kSparkOffset)));
        CFrictionFx::CSpark spark;
        spark.m_fX0 = start.x;
        spark.m_fY0 = start.y;
        spark.m_fX1 = start.x + SparkRandom(kSparkSpread);
        spark.m_fY1 = start.y + SparkRandom(kSparkSpread);
        spark.m_iEndTick = now + kRailSparkLife;
        spark.m_iDuration = kRailSparkLife;
        sparks.push_back(spark);
      }
    }
    return;
  }

  // The exit node.
  CObject_RailNode* exit = backward ? m_pNodeL : m_pNodeR;
  if (!exit)
  {
    LetBallGo(ball);
    return;
  }
  // No pass is fired here: the next link's TakeBall does that for the shared node.
  if (CObject_RailLink* next = exit->GetNextLink(this))
  {
    next->TakeBall(ball);
    return;
  }
  const int32_t finish = ball.m_Rail.m_iFinishSpeed;
  if (CObject_Rail* entrance = exit->m_pEntrance)
  {
    // A finish speed of 0 leaves the ball's speed alone; otherwise only its length changes, not
    // its direction.
    if (finish != 0)
    {
      const CVector2 out = Scale(Unit(BallVelocity(ball)), static_cast<float>(finish));
      ::SetBodyVelocity(ball.m_pBody, out, 0.0f);
    }
    exit->ApplyCorrection(ball);
    // A ball riding back out isn't freed yet. The entrance holds it between the guides until
    // EndContact sees it leave the mouth.
    entrance->Mount(ball);
    exit->FirePass(false, &ball);
    return;
  }
  ball.Release(true);
  exit->ApplyCorrection(ball);
  exit->FirePass(exit->GetPrimaryLink() == nullptr, &ball);
}

// Entrance.

CObject_Rail::CObject_Rail() { m_bStraight = true; }

CObject_Rail::~CObject_Rail() = default;

void CObject_Rail::Serialize(CSerializer& s)
{
  CObject_LinkBase::Serialize(s);
  // Set again after the base class has read its keys: the mouth between the two nodes is a
  // straight line whatever was stored.
  m_bStraight = true;
  CopyOldKey(s, "firstnode", "first_node");
  PropObjectRef(s, "first_node", &m_iFirstNodeId, 0);
  PropEnum(s, "state", &m_iState, RailState_Open, kRailStateNames);
  CopyOldKey(s, "minspeed", "min_speed");
  PropInt(s, "min_speed", &m_iMinSpeed, 1000);
  CopyOldKey(s, "maxspeed", "max_speed");
  PropInt(s, "max_speed", &m_iMaxSpeed, 2000);
  CopyOldKey(s, "maxfinishspeed", "max_finish_speed");
  PropInt(s, "max_finish_speed", &m_iMaxFinishSpeed, 0);
  PropEnum(s, "ball_draworder", &m_iBallDrawOrder, 20, kRailDrawOrderNames);
}

void CObject_Rail::Reset()
{
  CObject_Link::Reset();
  m_pFirstNode = nullptr;
  // Only the pointers are cleared; Box2D bodies belong to their world.
  m_pGuideBody = nullptr;
  m_pFinishBody = nullptr;
  m_lGuideOne.clear();
  m_lGuideTwo.clear();
}

bool CObject_Rail::IsVisible(const CDrawContext& context)
{
  // m_Bounds describes the funnel, so without a first node the plain link's own test applies.
  if (!m_pFirstNode)
    return CObject_Link::IsVisible(context);
  return PassesViewFilter(context) && RectInView(m_Bounds, context);
}

void CObject_Rail::Draw(const CDrawContext& context)
{
  CObject_Link::Draw(context);
  if (!context.m_plScratchImages)
    return;
  const Color32 colour = GetEditColor(context);
  const float width = g_GameServices.m_bVideoDevGraybox ? 12.0f : kRailLineWidth;
  for (const std::vector<CVector2>* guide : {&m_lGuideOne, &m_lGuideTwo})
  {
    if (guide->size() >= 2)
      DrawPolyline(*context.m_plScratchImages, guide->data(), static_cast<int>(guide->size()), width,
                   CDrawParams(DrawMode_Alpha, colour));
  }
}

bool CObject_Rail::EditHitTest(const CVector2& point) const
{
  if (CObject_Link::EditHitTest(point))
    return true;
  return NearPolyline(m_lGuideOne, point, 8.0f) || NearPolyline(m_lGuideTwo, point, 8.0f);
}

void CObject_Rail::SetMouthMask(uint16_t mask)
{
  if (m_pBody)
    SetBodyFilter(m_pBody, kRailMouthCategory, mask);
}

// Builds the mouth's body first, then the funnel to the first node. Without a first node the
// object stays a link with a body, and BeginContact ignores balls.
void CObject_Rail::Create()
{
  m_bStraight = true;
  CObject_Link::CreateBody();
  m_iCurrentState = m_iState;
  m_iRailMaterial = m_iMaterial;
  m_pFirstNode = nullptr;
  m_pGuideBody = nullptr;
  m_pFinishBody = nullptr;
  m_lGuideOne.clear();
  m_lGuideTwo.clear();
  // A single point until BuildGuides replaces it, in case one of the returns below is taken.
  m_Bounds = CIntRect{m_iX, m_iY, m_iX, m_iY};
  if (m_iFirstNodeId <= 0 || !m_pLevel)
    return;
  m_pFirstNode = dynamic_cast<CObject_RailNode*>(m_pLevel->FindById(m_iFirstNodeId, true));
  // An id that is set but doesn't lead to a rail node is reported, unlike an id of 0, which just
  // means no rail.
  if (!m_pFirstNode)
  {
    ReportAssert("source/Objects/Kestrune_ObjectRail", __LINE__);
    return;
  }
  if (m_lBodyOutline.empty() || !m_pNodeL || !m_pNodeR)
    return;
  SetMouthMask(m_iCurrentState == RailState_Disabled ? 0 : kRailMouthMask);
  // Has to be set before BuildGuides, which asks the node for its axis; GetRailAxis answers
  // differently once it knows its entrance.
  m_pFirstNode->m_pEntrance = this;
  BuildGuides();

  // Both free and mounted balls meet the mouth's surroundings.
  auto surround = [](CObject& object) {
    if (object.m_pBody)
      SetBodyFilter(object.m_pBody, kRailSurroundCategory, kRailSurroundMask);
  };
  surround(*m_pNodeL);
  for (CObject* link : m_pNodeL->m_lLinks)
    if (link && (link->m_iKind == kKindLink || link->m_iKind == kKindLinkVariant))
      surround(*link);
  surround(*m_pNodeR);
  for (CObject* link : m_pNodeR->m_lLinks)
    if (link && link->m_iKind == kKindLink)
      surround(*link);
}

// Builds the funnel from the mouth to the first node: two curved walls, a finish bar behind them
// that detects the ball, the bounds, and finer curves for drawing.
void CObject_Rail::BuildGuides()
{
  const CVector2 l = CentreOf(*m_pNodeL);
  const CVector2 r = CentreOf(*m_pNodeR);
  const CVector2 f = CentreOf(*m_pFirstNode);
  const CVector2 d = Sub(r, l);
  const float length = Length(d);
  // Nodes at the same place give no normal. No guide body is made, and BeginContact therefore
  // mounts no ball.
  if (length <= 0.0f)
    return;
  const CVector2 along = Scale(d, 1.0f / length);
  // Perpendicular to the mouth and turned towards the first node. With L (0,0), R (100,0) and the
  // node at (50,80), it starts as (0,-1) and is flipped to (0,1).
  m_InNormal = CVector2{d.y / length, -d.x / length};
  if (Dot(Sub(f, l), m_InNormal) < 0.0f)
    m_InNormal = Scale(m_InNormal, -1.0f);
  // With an entrance the axis points out of the rail, so it is negated to lead in.
  if (m_pFirstNode->GetLinkCount() > 0)
    m_InDirection = Scale(m_pFirstNode->GetRailAxis(), -1.0f);
  else
  {
    const CVector2 toFirst = Sub(f, CentreOf(*this));
    m_InDirection = Length(toFirst) > 0.0f ? Unit(toFirst) : CVector2{0.0f, 1.0f};
  }
  // Puts pIn on L's side so that the guides don't cross. In the example above, with an inward
  // direction of (0,1), the cross product is 8000, s is -1 and pIn is (-1,0): the guide from L
  // ends at (14,80) and the one from R at (86,80).
  const float s = Cross(d, Sub(f, l)) > 0.0f ? -1.0f : 1.0f;
  const CVector2 pIn = Scale(CVector2{m_InDirection.y, -m_InDirection.x}, s);

  // Moved inwards by the node radii, so that each guide starts at the edge of its node.
  const CVector2 starts[2] = {Add(l, Scale(along, static_cast<float>(m_pNodeL->m_iRadius))),
                              Sub(r, Scale(along, static_cast<float>(m_pNodeR->m_iRadius)))};
  const CVector2 ends[2] = {Add(f, Scale(pIn, kGuideEndOffset)), Sub(f, Scale(pIn, kGuideEndOffset))};
  CBezier curves[2];
  for (int g = 0; g < 2; ++g)
  {
    const float c = Length(Sub(ends[g], starts[g]));
    // The control points make each guide leave the mouth at a right angle and arrive along the
    // rail's direction.
    curves[g] = CBezier::FromPolygon(starts[g], Add(starts[g], Scale(m_InNormal, c / 4.0f)), Sub(ends[g], Scale(m_InDirection, c / 4.0f)),
                          ends[g]);
  }

  const CBox2DParams params = RampParams();
  b2World* world = WorldOf(*this);
  std::vector<CVector2> all;
  for (int g = 0; g < 2; ++g)
  {
    std::vector<CVector2> points;
    FlattenWithEnds(curves[g], kGuideBodyToleranceSq, points);
    all.insert(all.end(), points.begin(), points.end());
    // Outward: guide one lies on the +pIn side of the funnel, guide two on the other.
    const CVector2 outward = g == 0 ? pIn : Scale(pIn, -1.0f);
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
      const CVector2 a = points[i], b = points[i + 1];
      // Box2D welds points this close: no quad.
      if (DistSq(a, b) < 1.0f)
        continue;
      CVector2 normal = Unit(CVector2{b.y - a.y, a.x - b.x});
      if (Length(normal) == 0.0f)
        continue;
      // The walls grow outwards only, so the channel between the guides keeps its full width.
      if (Dot(normal, outward) < 0.0f)
        normal = Scale(normal, -1.0f);
      CVector2 quad[4] = {a, b, Add(b, Scale(normal, kGuideThickness)), Add(a, Scale(normal, kGuideThickness))};
      WindQuad(quad);
      // The points are already in the bounds list, so only the body is left out.
      if (!world)
        continue;
      // All quads share one body, so a single pointer stands for the whole funnel.
      if (!m_pGuideBody)
        m_pGuideBody = CreatePolygonBody(world, quad, 4, params);
      else
        AddPolygonFixture(m_pGuideBody, quad, 4, params);
    }
  }
  if (m_pGuideBody)
  {
    SetBodyFilter(m_pGuideBody, kRailGuideCategory, kRailGuideMask);
    // Lets OwnBody recognise this body in the contact callbacks.
    SetBodyObject(m_pGuideBody, this);
  }

  // The bar lies 32 to 40 pixels beyond the guide ends and reaches 16 pixels past each. For ends
  // at (14,80) and (86,80) it spans x from -2 to 102 and y from 112 to 120, so a ball can't slip
  // by at the side.
  const CVector2 across = Unit(Sub(ends[1], ends[0]));
  const CVector2 e0 = Sub(ends[0], Scale(across, kFinishOverhang));
  const CVector2 e1 = Add(ends[1], Scale(across, kFinishOverhang));
  CVector2 bar[4] = {Add(e0, Scale(m_InDirection, kFinishNear)), Add(e1, Scale(m_InDirection, kFinishNear)),
                     Add(e1, Scale(m_InDirection, kFinishFar)), Add(e0, Scale(m_InDirection, kFinishFar))};
  WindQuad(bar);
  if (world)
  {
    m_pFinishBody = CreatePolygonBody(world, bar, 4, params);
    if (m_pFinishBody)
    {
      SetBodyFilter(m_pFinishBody, kRailGuideCategory, kRailFinishMask);
      SetBodyObject(m_pFinishBody, this);
    }
  }

  const float radiusL = static_cast<float>(m_pNodeL->m_iRadius), radiusR = static_cast<float>(m_pNodeR->m_iRadius);
  all.push_back(Sub(l, CVector2{radiusL, radiusL}));
  all.push_back(Add(l, CVector2{radiusL, radiusL}));
  all.push_back(Sub(r, CVector2{radiusR, radiusR}));
  all.push_back(Add(r, CVector2{radiusR, radiusR}));
  m_Bounds = BoundsOf(all, 0.0f);

  std::array<CVector2, kGuideDrawMax> one, two;
  one[0] = starts[0];
  two[0] = starts[1];
  const float chordOne[4] = {starts[0].x, starts[0].y, ends[0].x, ends[0].y};
  const float chordTwo[4] = {starts[1].x, starts[1].y, ends[1].x, ends[1].y};
  // Both guides are flattened together and share one count. Index 0 already holds the start, and
  // only the first "count" entries are filled, so just those are copied before the exact ends are
  // added.
  int count = 1 + FlattenBezierPair(curves[0], curves[1], chordOne, chordTwo, 0.5f, 0.5f, one.data(), two.data(), 1,
                                    kGuideDrawMax - 1, 1.0f);
  m_lGuideOne.assign(one.begin(), one.begin() + count);
  m_lGuideTwo.assign(two.begin(), two.begin() + count);
  m_lGuideOne.push_back(ends[0]);
  m_lGuideTwo.push_back(ends[1]);
}

// Copies the entrance's limits onto the ball, so that the links can steer it without knowing where
// it got on.
void CObject_Rail::Mount(CObject_Ball& ball)
{
  ball.SetHolder(this);
  ball.SetFirstFixtureMask(kBallMaskRail);
  ball.m_Rail.m_iMaxSpeed = m_iMaxSpeed;
  ball.m_Rail.m_iMinSpeed = m_iMinSpeed;
  ball.m_Rail.m_iFinishSpeed = m_iMaxFinishSpeed;
  ball.m_Rail.m_iDrawLayer = m_iBallDrawOrder;
  ball.m_iRailMaterial = m_iRailMaterial;
  ball.m_bOnRail = 1;
  // The draw order goes into the upper 16 bits of the key: "mid", 20, gives 0x1480FF.
  ball.MoveToLayer((m_iBallDrawOrder << 16) | 0x80FF);
  // The mounted ball rolls freely between the guides.
  UpdateCapturedBall();
}

// Handles the two stages of getting on: the mouth mounts a free ball, and the finish bar hands the
// mounted ball to the first link.
void CObject_Rail::BeginContact(CObject* other, b2Contact* contact)
{
  auto* ball = dynamic_cast<CObject_Ball*>(other);
  if (!ball || !contact || !m_pFirstNode)
    return;
  const b2Body* own = OwnBody(*this, contact);
  if (own && own == m_pBody)
  {
    const CContactImpact impact = GetContactImpact(contact, m_pBody);
    // Only one side of an open mouth takes a ball, and only a ball nobody holds. Box2D calls
    // PreSolve after this for the same contact, so mounting here is early enough for the ball to
    // pass through the mouth.
    if (Dot(impact.m_Normal, m_InNormal) < 0.0f && !ball->m_pHolder && m_iCurrentState == RailState_Open &&
        m_pGuideBody)
      Mount(*ball);
    return;
  }
  // The ball must be mounted here and moving inwards; one coming back out of the rail crosses the
  // bar without effect.
  if (!own || own != m_pFinishBody || ball->m_pHolder != this || !(Dot(BallVelocity(*ball), m_InDirection) > 0.0f))
    return;
  if (CObject_RailLink* link = m_pFirstNode->GetLink(0))
  {
    ball->Capture();
    link->TakeBall(*ball);
    return;
  }
  // Without a link the first node is also the end of the ride.
  ball->Release(true);
  m_pFirstNode->FirePass(true, ball);
  m_pFirstNode->ApplyCorrection(*ball);
}

void CObject_Rail::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (!contact)
    return;
  const b2Body* own = OwnBody(*this, contact);
  if (own && own == m_pFinishBody)
  {
    // The bar only detects and never blocks. Box2D disables a contact for the current step only,
    // so this has to be repeated on each call.
    contact->SetEnabled(false);
    return;
  }
  const auto* ball = dynamic_cast<const CObject_Ball*>(other);
  // The mouth lets its own ball through but stays solid for others.
  if (ball && own && own == m_pBody && ball->m_pHolder == this)
    contact->SetEnabled(false);
}

void CObject_Rail::EndContact(CObject* other, b2Contact* contact)
{
  auto* ball = dynamic_cast<CObject_Ball*>(other);
  if (!ball || !contact || ball->m_pHolder != this || !m_pFirstNode || !m_pNodeL || !m_pNodeR)
    return;
  const b2Body* own = OwnBody(*this, contact);
  if (!own || own != m_pBody)
    return;
  const CVector2 l = CentreOf(*m_pNodeL);
  const CVector2 d = Sub(CentreOf(*m_pNodeR), l);
  const float ballSide = Cross(d, Sub(BallCentre(*ball), l));
  const float firstSide = Cross(d, Sub(CentreOf(*m_pFirstNode), l));
  // Opposite signs mean that the ball left on the side away from the first node, so it is freed.
  // With the node at (50,80) its side is 8000; a ball at (50,-10) gives -1000 and is let go, one
  // at (50,20) gives 2000 and stays mounted.
  if (ballSide * firstSide < 0.0f)
    LetBallGo(*ball);
}

void CObject_Rail::InputOpen()
{
  m_iCurrentState = RailState_Open;
  SetMouthMask(kRailMouthInputMask);
}

// Uses the same mask as InputOpen, so the mouth still meets balls; the state test in BeginContact
// is what keeps them from mounting.
void CObject_Rail::InputClose()
{
  m_iCurrentState = RailState_Closed;
  SetMouthMask(kRailMouthInputMask);
}

void CObject_Rail::InputDisable()
{
  m_iCurrentState = RailState_Disabled;
  // An empty mask matches no category, so the mouth no longer stands in a ball's way.
  SetMouthMask(0);
}

// Registry.

namespace
{
void AddPassOutputs(CObjectDef& def)
{
  // The names have to match those that FirePass fires.
  for (const char* output : {"onpass", "onpass_bwd", "onpass_fwd"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}
} // namespace

void DescribeRail(CObjectDef& def)
{
  def.AddInput("open", static_cast<ObjectPlainHandler>(&CObject_Rail::InputOpen), 0);
  def.AddInput("close", static_cast<ObjectPlainHandler>(&CObject_Rail::InputClose), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject_Rail::InputDisable), 0);
}

void DescribeRailNode(CObjectDef& def) { AddPassOutputs(def); }

void DescribeRailSwitch(CObjectDef& def)
{
  AddPassOutputs(def);
  // The "set" inputs aren't registered here, because their number depends on the links;
  // HandleInput parses them and ListInputs names them.
  def.AddInput("cycle", static_cast<ObjectPlainHandler>(&CObject_RailSwitch::InputCycle), 0);
}

void DescribeFlipperRail(CObjectDef& def)
{
  AddPassOutputs(def);
  def.m_lOutputs.push_back(MakeNameEntry("onshoot"));
  // These set the general disabled state of the object, which TryShoot checks before a shot.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
}
