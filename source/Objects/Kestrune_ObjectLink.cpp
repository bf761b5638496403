// Collision links: tangent bands between node circles, joins at shared
// nodes, curved outlines and the static body.
#include "Objects/Kestrune_ObjectLink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <strings.h>

#include <rapidjson/document.h>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/Serializer.h"
#include "Vantro/Utils.h"

namespace
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kHalfPi = 0.5f * kPi;
constexpr float kLinearDamping = 0.2f;
// A piece narrower than this (squared pixels) is no use to Box2D.
constexpr float kMinQuadWidthSq = 80.0f;
// Curves whose ends lie farther out than this fall back to the straight band.
constexpr float kMaxCurveCoordinate = 100000000.0f;
// Starting value for the nearest-distance search in BuildOutline; it stands for about 3162 pixels,
// so any closer outline point replaces it.
constexpr float kNoDistanceSq = 10000000.0f;
// A side point this much inside its node's radius makes the corner dip.
constexpr float kDipMargin = 4.0f;
constexpr float kPunchthroughWidth = 3.75f;
constexpr float kPunchthroughGap = 7.0f;
constexpr float kPunchthroughMaxReach = 12.0f;
constexpr Color32 kIconTint = 0xFF999999u;
constexpr float kIconOffset = 12.0f;
constexpr float kIconMaxScale = 0.5f;
constexpr float kDirectionStep = 0.001f;
// Covers "grass" to "metal_rail", the entries 0 to 9 of the material table; the later ones have no
// editor image.
constexpr int32_t kNamedMaterials = 10;
// The corner at the other end of the same side: 0 pairs with 3 and 1 with 2. Corners 0 and 1 lie
// at the left node, 2 and 3 at the right one.
constexpr int kPartner[4] = {3, 2, 1, 0};

CVector2 Add(const CVector2& a, const CVector2& b) { return CVector2{a.x + b.x, a.y + b.y}; }
CVector2 Sub(const CVector2& a, const CVector2& b) { return CVector2{a.x - b.x, a.y - b.y}; }
CVector2 Scale(const CVector2& a, float s) { return CVector2{a.x * s, a.y * s}; }
CVector2 Mid(const CVector2& a, const CVector2& b) { return CVector2{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
float Length(const CVector2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
float DistSq(const CVector2& a, const CVector2& b)
{
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}
// A zero vector stays zero instead of dividing by zero, so callers get no direction rather than
// NaN.
CVector2 Unit(const CVector2& a)
{
  const float length = Length(a);
  return length > 0.0f ? Scale(a, 1.0f / length) : CVector2{0.0f, 0.0f};
}

CVector2 CentreOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}

CIntPoint RoundPoint(const CVector2& point)
{
  return CIntPoint{static_cast<int32_t>(std::lround(point.x)), static_cast<int32_t>(std::lround(point.y))};
}

// Both segment parameters in [0, 1]; parallel segments never cross.
bool SegmentsCross(const CVector2& a, const CVector2& b, const CVector2& c, const CVector2& d)
{
  // Solves a + t*r = c + u*s with cross products. For (0,0)-(2,0) and (1,-1)-(1,1) the denominator
  // is 4 and both t and u come out as 0.5, so they cross.
  const CVector2 r = Sub(b, a);
  const CVector2 s = Sub(d, c);
  const float denominator = r.x * s.y - r.y * s.x;
  if (denominator == 0.0f || !std::isfinite(denominator))
    return false;
  const CVector2 ac = Sub(c, a);
  const float t = (ac.x * s.y - ac.y * s.x) / denominator;
  const float u = (ac.x * r.y - ac.y * r.x) / denominator;
  return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

// Side one in order, then side two in reverse.
void FlattenOutline(const CBezier& one, const CBezier& two, float tolSq, std::vector<CVector2>& outline)
{
  // Both sides are flattened together and end up with equally many points. Point i of side one
  // therefore faces point n - 1 - i of the outline, and the quads, the drawing strip and the icon
  // width all rely on that pairing.
  std::array<CVector2, kLinkSidePointsMax> sideOne;
  std::array<CVector2, kLinkSidePointsMax> sideTwo;
  sideOne[0] = CVector2{one.m_afX[0], one.m_afY[0]};
  sideTwo[0] = CVector2{two.m_afX[0], two.m_afY[0]};
  const float chordOne[4] = {one.m_afX[0], one.m_afY[0], one.m_afX[1], one.m_afY[1]};
  const float chordTwo[4] = {two.m_afX[0], two.m_afY[0], two.m_afX[1], two.m_afY[1]};
  const int written = FlattenBezierPair(one, two, chordOne, chordTwo, 0.5f, 0.5f, sideOne.data(), sideTwo.data(), 1,
                                        kLinkSidePointsMax, tolSq);
  int count = written + 1;
  if (count < kLinkSidePointsMax - 1)
  {
    sideOne[static_cast<size_t>(count)] = CVector2{one.m_afX[1], one.m_afY[1]};
    sideTwo[static_cast<size_t>(count)] = CVector2{two.m_afX[1], two.m_afY[1]};
    ++count;
  }
  outline.clear();
  outline.reserve(static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i)
    outline.push_back(sideOne[static_cast<size_t>(i)]);
  // Walking side two backwards closes the outline into one loop. With three points a side the
  // order is one0, one1, one2, two2, two1, two0.
  for (int i = count; i-- > 0;)
    outline.push_back(sideTwo[static_cast<size_t>(i)]);
}

// The nearest point of a polyline (closer than the polyline search reaches),
// as a squared distance; false when no segment is near enough.
bool NearestOnPolyline(const CVector2* points, int count, const CVector2& p, float& distSq)
{
  const CPolyline line{points, count};
  const int segment = line.NearestSegment(p);
  // Without a segment in reach distSq is left untouched, so the caller must look at the result
  // before using it.
  if (segment < 0)
    return false;
  const float s[4] = {points[segment].x, points[segment].y, points[segment + 1].x, points[segment + 1].y};
  distSq = SegmentDistanceSq(s, p.x, p.y);
  return true;
}

// The sign of a cross product with the line from the left end's middle to the right end's middle.
// For the line (0,0) to (10,0), the point (5,-3) gives -30 and true, which is side one (corners 1
// and 2); (5,3) gives 30 and false. A point on the line counts as side one.
bool HalfPlaneSide(const CVector2 (&corners)[4], const CVector2& p)
{
  const CVector2 ml = Mid(corners[0], corners[1]);
  const CVector2 mr = Mid(corners[2], corners[3]);
  return (mr.x - ml.x) * (p.y - ml.y) - (mr.y - ml.y) * (p.x - ml.x) <= 0.0f;
}

// The not-joined control of a corner: on the node circle's tangent at the
// corner, a quarter of the side's chord towards the other end.
CVector2 FreeControl(int corner, const CVector2 (&p)[4], const CVector2& left, const CVector2& right)
{
  // The sign of the perpendicular changes with the corner so that the control lands towards the
  // other end. With the left node at (0,0), corner 0 at (0,10) and a chord of 100, w is (-10,0)
  // and the control is (25,10).
  CVector2 w;
  switch (corner)
  {
  case 0:
    w = CVector2{left.y - p[0].y, p[0].x - left.x};
    break;
  case 1:
    w = CVector2{p[1].y - left.y, left.x - p[1].x};
    break;
  case 2:
    w = CVector2{right.y - p[2].y, p[2].x - right.x};
    break;
  default:
    w = CVector2{p[3].y - right.y, right.x - p[3].x};
    break;
  }
  const float chord = Length(Sub(p[kPartner[corner]], p[corner]));
  return Sub(p[corner], Scale(Unit(w), 0.25f * chord));
}

b2World* WorldOf(const CObject& object) { return object.m_pLevel ? object.m_pLevel->m_pWorld.get() : nullptr; }

bool IconLoaded(const CImageD3D* icon) { return icon && icon->m_spTexture != nullptr && icon->m_iWidth > 0; }
} // namespace

// Gives null when there is no editor or the material has no image of its own, so callers must test
// the result.
const CImageD3D* EditMaterialImage(int32_t material)
{
  const CEdit* edit = g_GameServices.m_pEdit;
  if (!edit || material < 0 || material >= kNamedMaterials)
    return nullptr;
  return &edit->m_MaterialImages[material];
}

// Computes the four corners of the band between two circles: 0 and 1 on a, 2 and 3 on b, with 0
// and 3 on one side. For radius 10 at (0,0) and (100,0) they are (0,10), (0,-10), (100,-10) and
// (100,10).
bool GetTangentPoints(const CObject_Circle& a, const CObject_Circle& b, CVector2 (&out)[4])
{
  // The differences are widened to 64 bits, since their squares would soon overflow 32-bit
  // integers on distant nodes.
  const int64_t dx = static_cast<int64_t>(b.m_iX) - a.m_iX;
  const int64_t dy = static_cast<int64_t>(b.m_iY) - a.m_iY;
  const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  const float ra = static_cast<float>(a.m_iRadius);
  const float rb = static_cast<float>(b.m_iRadius);
  // Each centre must lie outside the other circle. Coinciding nodes are refused here as well,
  // which keeps the divisions by distance below from dividing by zero.
  if (!(distance > ra) || !(distance > rb))
    return false;
  // Unequal radii tilt both normals towards the smaller circle. Radii 30 and 10 at distance 100
  // give atan(0.2), about 0.197 radians; equal radii give 0 and corners square to the axis.
  const float theta = std::atan((ra - rb) / distance);
  const CVector2 u{static_cast<float>(dx) / distance, static_cast<float>(dy) / distance};
  const CVector2 n{-u.y, u.x};
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  const CVector2 plus{s * u.x + c * n.x, s * u.y + c * n.y};
  const CVector2 minus{s * u.x - c * n.x, s * u.y - c * n.y};
  const CVector2 pa = CentreOf(a);
  const CVector2 pb = CentreOf(b);
  out[0] = Add(pa, Scale(plus, ra));
  out[1] = Add(pa, Scale(minus, ra));
  out[2] = Add(pb, Scale(minus, rb));
  out[3] = Add(pb, Scale(plus, rb));
  return true;
}

// The order of adding matters: FindNeighbour looks at the first two entries of a node's list, so
// later links are held but never joined to others there.
bool AddLinkToNode(CObject_NodeBase& node, CObject& link)
{
  if (static_cast<int32_t>(node.m_lLinks.size()) >= kMaxNodeLinks)
  {
    LogPrintF("Link #%d not added to node #%d: a node holds at most %d links", true, link.m_iId, node.m_iId,
              kMaxNodeLinks);
    return false;
  }
  node.m_lLinks.push_back(&link);
  return true;
}

// Link base.

void CObject_LinkBase::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropObjectRef(s, "node_l", &m_iNodeL, 0);
  PropObjectRef(s, "node_r", &m_iNodeR, 0);
  PropEnum(s, "material", &m_iMaterial, kLinkMaterialDefault, kSurfaceMaterialNames);
  // A number in place of the name is the value; one outside the table is
  // the default, which every reader of the material understands. An empty
  // name is no material name either.
  if (s.m_iMode == CSerializer::Mode_ReadJson && s.m_pJsonValue && s.m_pJsonValue->IsObject())
  {
    const rapidjson::Value& json = *s.m_pJsonValue;
    const auto member = json.FindMember("material");
    if (member != json.MemberEnd() && member->value.IsString() && member->value.GetStringLength() == 0)
      m_iMaterial = kLinkMaterialDefault;
    else if (member != json.MemberEnd() && member->value.IsNumber())
    {
      // The range is tested on the double before the cast, because converting a double that does
      // not fit an int is undefined. A fraction is cut off, so 2.9 becomes 2.
      const double value = member->value.GetDouble();
      const bool known = value >= 0.0 && value < static_cast<double>(kSurfaceMaterialCount);
      m_iMaterial = known ? static_cast<int32_t>(value) : kLinkMaterialDefault;
    }
  }
}

// Link.

CObject_Link::CObject_Link() { m_iMaterial = 0; }

CObject_Link::~CObject_Link() = default;

// Tests the box around both node circles against the view. The comparisons are strict, so a box
// that just touches the view's edge is not visible.
bool CObject_Link::IsVisible(const CDrawContext& context)
{
  if (!m_pNodeL || !m_pNodeR || !PassesViewFilter(context))
    return false;
  const float left = static_cast<float>(std::min(m_pNodeL->m_iX - m_pNodeL->m_iRadius, m_pNodeR->m_iX - m_pNodeR->m_iRadius));
  const float right =
    static_cast<float>(std::max(m_pNodeL->m_iX + m_pNodeL->m_iRadius, m_pNodeR->m_iX + m_pNodeR->m_iRadius));
  const float top = static_cast<float>(std::min(m_pNodeL->m_iY - m_pNodeL->m_iRadius, m_pNodeR->m_iY - m_pNodeR->m_iRadius));
  const float bottom =
    static_cast<float>(std::max(m_pNodeL->m_iY + m_pNodeL->m_iRadius, m_pNodeR->m_iY + m_pNodeR->m_iRadius));
  const CFloatRect& view = context.m_ViewRect;
  return view.right > left && view.left < right && view.bottom > top && view.top < bottom;
}

void CObject_Link::Draw(const CDrawContext& context) { DrawShape(context, GetEditColor(context), true); }

void CObject_Link::Serialize(CSerializer& s)
{
  CObject_LinkBase::Serialize(s);
  PropBool(s, "straight", &m_bStraight, false);
}

void CObject_Link::Reset()
{
  CObject::Reset();
  // Cleared before the lookup, so a link whose nodes have gone keeps no pointer to them.
  m_pNodeL = nullptr;
  m_pNodeR = nullptr;
  if (!m_pLevel)
    return;
  // The nodes are found again by id. An id that names something other than a circle counts as
  // missing, and the link takes both ends or neither, so later code never meets a link with one
  // end.
  CObject_Circle* left = dynamic_cast<CObject_Circle*>(m_pLevel->FindById(m_iNodeL, false));
  CObject_Circle* right = dynamic_cast<CObject_Circle*>(m_pLevel->FindById(m_iNodeR, false));
  if (!left || !right)
    return;
  m_pNodeL = left;
  m_pNodeR = right;
  // A full node leaves this link out of its list: the link keeps both ends
  // and its body, it only joins nobody there.
  AddLinkToNode(*left, *this);
  AddLinkToNode(*right, *this);
}

bool CObject_Link::EditHitTest(const CVector2& point) const
{
  if (!m_pNodeL || !m_pNodeR)
    return false;
  // A click on either end belongs to the node there, even where the band overlaps its circle.
  if (m_pNodeL->EditHitTest(point) || m_pNodeR->EditHitTest(point))
    return false;
  if (m_lDrawOutline.empty())
    return false;
  return StripContainsPoint(m_lDrawOutline.data(), static_cast<int>(m_lDrawOutline.size()), point);
}

// Follows a ray from the link's centre to where it leaves the drawn outline. Without an outline
// the link's own position is given.
CIntPoint CObject_Link::GetEditOutlinePoint(const CVector2& direction) const
{
  if (m_lDrawOutline.empty())
    return CIntPoint{m_iX, m_iY};
  return RoundPoint(
    PolygonRayExit(m_lDrawOutline.data(), static_cast<int>(m_lDrawOutline.size()), CentreOf(*this), Unit(direction)));
}

bool CObject_Link::IsBroken() const
{
  if (m_pNodeL && m_pNodeR)
    return false;
  ReportAssert("source/Objects/Kestrune_ObjectLink", 104);
  return true;
}

namespace
{
struct CNeighbour
{
  const CObject_Link* m_pLink = nullptr;
  const CObject_Circle* m_pFar = nullptr; // the neighbour's other node
};

// The other of the first two links at the node when this link is one of
// them, of a kind that joins links, with its other node.
CNeighbour FindNeighbour(const CObject_Link& link, const CObject_Circle& node)
{
  CNeighbour result;
  const std::vector<CObject*>& links = node.m_lLinks;
  const CObject* other = nullptr;
  if (links.size() >= 2 && links[0] == &link)
    other = links[1];
  else if (links.size() >= 2 && links[1] == &link)
    other = links[0];
  // Kinds without the joining flag leave the link's end as if nobody were there.
  if (!other || !(other->GetDef().m_uTypeFlags & kTypeFlagJoinsLinks))
    return result;
  const CObject_Link* neighbour = dynamic_cast<const CObject_Link*>(other);
  if (!neighbour || !neighbour->m_pNodeL || !neighbour->m_pNodeR)
    return result;
  // The end of the neighbour that is not the shared node is its far node; it tells from which
  // direction the neighbour arrives.
  if (neighbour->m_pNodeL == &node)
    result.m_pFar = neighbour->m_pNodeR;
  else if (neighbour->m_pNodeR == &node)
    result.m_pFar = neighbour->m_pNodeL;
  else
  {
    ReportAssert("source/Objects/Kestrune_ObjectLink", 64);
    return result;
  }
  result.m_pLink = neighbour;
  return result;
}

// The neighbour's tangent points in this link's chain order: (far, left) at
// the left node, (right, far) at the right one.
bool NeighbourTangents(const CObject_Link& link, bool atLeft, const CNeighbour& neighbour, CVector2 (&out)[4])
{
  // Keeping the neighbour in the same left-to-right order makes the corner numbers fit: this
  // link's corner 1 meets the neighbour's 2 at the left node, and its corner 2 meets the
  // neighbour's 1 at the right. That is the kPartner mapping BuildOutline uses.
  if (atLeft)
    return GetTangentPoints(*neighbour.m_pFar, *link.m_pNodeL, out);
  return GetTangentPoints(*link.m_pNodeR, *neighbour.m_pFar, out);
}
} // namespace

// Works in stages: plain tangent corners, corners shared with the neighbours, control points, then
// flattening into a body outline and a draw outline. Both outlines stay empty when a node is
// missing or the circles are too close, and the other methods take an empty outline as nothing to
// build or draw.
void CObject_Link::BuildOutline()
{
  m_lBodyOutline.clear();
  m_lDrawOutline.clear();
  if (!m_pNodeL || !m_pNodeR)
    return;
  CVector2 t[4];
  if (!GetTangentPoints(*m_pNodeL, *m_pNodeR, t))
    return;
  for (int i = 0; i < 4; ++i)
  {
    m_aCorners[i] = t[i];
    m_aControls[i] = t[i];
    m_abJoined[i] = false;
  }
  const CVector2 left = CentreOf(*m_pNodeL);
  const CVector2 right = CentreOf(*m_pNodeR);

  // Joins at the shared nodes: the left node's corners 1 then 0, the right
  // node's 2 then 3.
  CNeighbour neighbours[2];
  for (int end = 0; end < 2; ++end)
  {
    const bool atLeft = end == 0;
    const CObject_Circle& shared = atLeft ? *m_pNodeL : *m_pNodeR;
    neighbours[end] = FindNeighbour(*this, shared);
    const CNeighbour& neighbour = neighbours[end];
    CVector2 other[4];
    // A hard node keeps its plain corners. The neighbour stays recorded in neighbours[end] even
    // so, and therefore still makes a link that is not straight curve further down.
    if (!neighbour.m_pLink || shared.m_bHard || !NeighbourTangents(*this, atLeft, neighbour, other))
      continue;
    const int corners[2] = {atLeft ? 1 : 2, atLeft ? 0 : 3};
    const CVector2 centre = CentreOf(shared);
    for (const int p : corners)
    {
      const int q = kPartner[p];
      // Compares this link's side with the neighbour's matching side. Where the two cross, the
      // corner is on the inside of the bend.
      const bool crossing = SegmentsCross(t[p], t[q], other[p], other[q]);
      m_abJoined[p] = crossing;
      bool move = false;
      // Two straight links share a corner only where their sides cross. A straight link beside a
      // curved one keeps its own tangent point, and the curved one takes the straight one's point,
      // so both agree on the corner. Two curved links meet at a common point on either side.
      if (m_bStraight && neighbour.m_pLink->m_bStraight)
        move = crossing;
      else if (m_bStraight)
        m_abJoined[p] = false;
      else if (neighbour.m_pLink->m_bStraight)
      {
        m_aCorners[p] = other[q];
        m_abJoined[p] = false;
      }
      else
      {
        m_abJoined[p] = true;
        move = true;
      }
      if (!move)
        continue;
      // Both points lie on the shared node's circle. If they coincide the corner is already
      // common, and there would be no direction to work with.
      const CVector2 v = Sub(other[q], m_aCorners[p]);
      if (v.x == 0.0f && v.y == 0.0f)
        continue;
      // Corners 1 and 3 of sides that do not cross, and 0 and 2 of sides that cross, flip from a
      // quarter turn on; the others flip only beyond three quarters.
      const bool odd = p == 1 || p == 3;
      const bool s = crossing ? !odd : odd;
      const CVector2 toOther = Sub(other[q], centre);
      const CVector2 toCorner = Sub(m_aCorners[p], centre);
      float delta = AngleOfVector(toOther.x, toOther.y) - AngleOfVector(toCorner.x, toCorner.y);
      // Brings a negative difference to the positive turn the thresholds below are written for:
      // -90 degrees becomes 270.
      if (delta < 0.0f)
        delta += kTwoPi;
      const bool flip = s ? delta >= kHalfPi : delta > 3.0f * kHalfPi;
      // The perpendicular of a chord runs through the circle's centre, so one radius along it
      // lands halfway on an arc between the two points. The flip picks which of the two arcs, the
      // near or the opposite one.
      CVector2 m{v.y, -v.x};
      if (flip)
        m = Scale(m, -1.0f);
      m_aCorners[p] = Add(centre, Scale(Unit(m), static_cast<float>(shared.m_iRadius)));
    }
  }

  const auto straightOutline = [this]() {
    // The same order that FlattenOutline gives, side one from left to right and then side two
    // back, so four points need no special case in CreateBody.
    m_lBodyOutline = {m_aCorners[1], m_aCorners[2], m_aCorners[3], m_aCorners[0]};
    m_lDrawOutline = m_lBodyOutline;
  };
  if (m_bStraight)
  {
    straightOutline();
    return;
  }

  // Control points: joined corners aim along their neighbour, free ones
  // follow their node circle's tangent.
  CVector2 targets[4] = {t[0], t[1], t[2], t[3]};
  bool anyNeighbour = false;
  for (int end = 0; end < 2; ++end)
  {
    if (!neighbours[end].m_pLink)
      continue;
    anyNeighbour = true;
    CVector2 other[4];
    if (!NeighbourTangents(*this, end == 0, neighbours[end], other))
      continue;
    if (end == 0)
    {
      // The neighbour's corners at its far node, on the same sides. A joined corner takes its
      // direction from there to this link's other end, which lets the curve run through the node
      // without a kink.
      targets[0] = other[0];
      targets[1] = other[1];
    }
    else
    {
      targets[2] = other[2];
      targets[3] = other[3];
    }
  }
  // With nobody at either end there is nothing to bend towards.
  if (!anyNeighbour)
  {
    straightOutline();
    return;
  }
  for (int i = 0; i < 4; ++i)
  {
    const int j = kPartner[i];
    if (m_abJoined[i])
    {
      const float chord = Length(Sub(m_aCorners[j], m_aCorners[i]));
      const float lead = Length(Sub(m_aCorners[i], targets[i]));
      const float sum = chord + lead;
      // The control lies along the line from the target to the opposite corner, weighted by this
      // link's share of the length. With target, corner and opposite corner at -300, 0 and 100,
      // the chord is 100, the lead 300, k is 0.125 and the control is at 50, half the chord. A
      // zero sum leaves the control on the corner.
      const float k = sum > 0.0f ? 0.5f * chord / sum : 0.0f;
      m_aControls[i] = Add(m_aCorners[i], Scale(Sub(m_aCorners[j], targets[i]), k));
    }
    else
      m_aControls[i] = FreeControl(i, m_aCorners, left, right);
  }

  const auto inRange = [](float x) { return x >= -kMaxCurveCoordinate && x <= kMaxCurveCoordinate; };
  // The tests are written so that NaN fails them too and falls back to the straight band.
  if (!inRange(m_aCorners[1].x) || !inRange(m_aCorners[2].x))
  {
    straightOutline();
    return;
  }

  // Flatten, and pull a corner whose side dips into its node back onto the
  // plain tangent point; at most five passes.
  CBezier one;
  CBezier two;
  // Distances are compared squared: a node of radius 30 gives a limit of 26, so an outline point
  // nearer than 676 squared pixels counts as a dip.
  const float limitL = static_cast<float>(m_pNodeL->m_iRadius) - kDipMargin;
  const float limitR = static_cast<float>(m_pNodeR->m_iRadius) - kDipMargin;
  for (int pass = 0; pass < kLinkOutlinePasses; ++pass)
  {
    one = CBezier::FromPolygon(m_aCorners[1], m_aControls[1], m_aControls[2], m_aCorners[2]);
    two = CBezier::FromPolygon(m_aCorners[0], m_aControls[0], m_aControls[3], m_aCorners[3]);
    FlattenOutline(one, two, kLinkBodyToleranceSq, m_lBodyOutline);
    // The first half of the outline is side one, the rest side two; the nearest distances are kept
    // apart for each side and node because each pair belongs to one corner.
    const size_t m = m_lBodyOutline.size() / 2;
    float nearest[2][2] = {{kNoDistanceSq, kNoDistanceSq}, {kNoDistanceSq, kNoDistanceSq}}; // [side][node]
    for (size_t i = 0; i < m_lBodyOutline.size(); ++i)
    {
      const int side = i < m ? 0 : 1;
      nearest[side][0] = std::min(nearest[side][0], DistSq(m_lBodyOutline[i], left));
      nearest[side][1] = std::min(nearest[side][1], DistSq(m_lBodyOutline[i], right));
    }
    // Corner 0: side two and L, 1: side one and L, 2: side one and R, 3: side two and R.
    const bool dips[4] = {limitL * limitL > nearest[1][0], limitL * limitL > nearest[0][0],
                          limitR * limitR > nearest[0][1], limitR * limitR > nearest[1][1]};
    // No dip means the curves can stay as they are, which is usual when no corner was moved.
    if (!dips[0] && !dips[1] && !dips[2] && !dips[3])
      break;
    for (int i = 0; i < 4; ++i)
    {
      if (!dips[i])
        continue;
      // Gives up the shared corner for this link's own tangent point, with a control that starts
      // along the node's circle. The next pass rebuilds the curves, as the change moves the whole
      // side.
      m_aCorners[i] = t[i];
      m_aControls[i] = FreeControl(i, m_aCorners, left, right);
    }
  }
  // Flattens the same curves again with the tolerance for drawing, so the two outlines may differ
  // in their number of points and must not share indices.
  FlattenOutline(one, two, kLinkDrawToleranceSq, m_lDrawOutline);
}

// Builds the outline, moves the link to its middle and gives the body one convex quad per outline
// step. The outline has to come first, since GetCenter chooses its formula by the outline's size.
void CObject_Link::CreateBody()
{
  m_lBodyOutline.clear();
  m_lDrawOutline.clear();
  if (!m_pNodeL || !m_pNodeR)
    return;
  BuildOutline();
  if (m_lBodyOutline.empty())
    return;
  CVector2 centre;
  GetCenter(centre, nullptr);
  const CIntPoint position = RoundPoint(centre);
  m_iX = position.x;
  m_iY = position.y;

  CBox2DParams params;
  params.m_iBodyType = 0;
  params.m_fFriction = DefaultFixtureFriction();
  params.m_fRestitution = DefaultFixtureRestitution();
  params.m_bSensor = false;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = kLinearDamping;
  params.m_fAngularDamping = 0.0f;
  params.m_fAngle = 0.0f;

  b2World* world = WorldOf(*this);
  const int n = static_cast<int>(m_lBodyOutline.size());
  const CVector2* points = m_lBodyOutline.data();
  b2Body* body = nullptr;
  // An outline of n points has (n - 2) / 2 quads: 4 points make one and 10 points make four. Quad
  // 0 of ten points uses 0, 1, 8 and 9, that is a step on side one and the step facing it.
  for (int i = 0; i < (n - 2) / 2; ++i)
  {
    // A bad piece is left out and marks the link for the editor, while the remaining pieces still
    // collide. The width test is negated so that NaN is left out as well.
    if (!IsStripQuadConvex(points, n, i) || !(StripQuadMinWidth(points, n, i) >= kMinQuadWidthSq))
    {
      m_uRuntimeFlags |= kObjectFlagEditWarning;
      continue;
    }
    const CVector2 quad[4] = {points[i], points[i + 1], points[n - i - 2], points[n - i - 1]};
    // Placed after the checks, so a link without a physics world still gets its editor warning.
    if (!world)
      continue;
    // The first usable quad creates the body and the later ones join it as fixtures. With no
    // usable quad the body stays null.
    if (!body)
      body = CreatePolygonBody(world, quad, 4, params);
    else
      AddPolygonFixture(body, quad, 4, params);
  }
  m_pBody = body;
  if (!body)
    return;
  SetBodyObject(body, this);
  // A zero mask matches no category, so a link flagged for no contact is built without stopping
  // anything.
  const uint16_t mask = (m_uRuntimeFlags & kObjectFlagNoContact) ? 0 : kLinkMaskBits;
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kLinkCategoryBits;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
}

// Answers true for side one (corners 1 and 2). One-way links use this to find their blocking side,
// so the meaning of true must not change.
bool CObject_Link::GetSide(const CVector2& point) const
{
  const int n = static_cast<int>(m_lBodyOutline.size());
  // Four points are a straight band, where the line between the ends is enough.
  if (n <= 4)
    return HalfPlaneSide(m_aCorners, point);
  const int half = n / 2;
  float first = 0.0f;
  float second = 0.0f;
  const bool nearFirst = NearestOnPolyline(m_lBodyOutline.data(), half, point, first);
  // Side two begins at half; starting there keeps the edge that joins the two sides at the right
  // node out of the search.
  const bool nearSecond = NearestOnPolyline(m_lBodyOutline.data() + half, n - half, point, second);
  // Far from both sides the line between the node ends decides.
  if (!nearFirst && !nearSecond)
    return HalfPlaneSide(m_aCorners, point);
  if (!nearSecond)
    return true;
  if (!nearFirst)
    return false;
  // A point equally far from both sides goes to side one, as in HalfPlaneSide.
  return first <= second;
}

// A straight band uses the average of its corners and the line between its end middles. A curved
// one takes the point between both curves at half their parameter, since the average of its
// corners could lie outside the bend.
void CObject_Link::GetCenter(CVector2& position, CVector2* direction) const
{
  if (m_lBodyOutline.size() <= 4)
  {
    position = Scale(Add(Add(m_aCorners[0], m_aCorners[1]), Add(m_aCorners[2], m_aCorners[3])), 0.25f);
    if (direction)
      *direction = Unit(Sub(Mid(m_aCorners[2], m_aCorners[3]), Mid(m_aCorners[0], m_aCorners[1])));
    return;
  }
  const CBezier one = CBezier::FromPolygon(m_aCorners[1], m_aControls[1], m_aControls[2], m_aCorners[2]);
  const CBezier two = CBezier::FromPolygon(m_aCorners[0], m_aControls[0], m_aControls[3], m_aCorners[3]);
  const CVector2 a = one.Eval(0.5f);
  position = Mid(a, two.Eval(0.5f));
  // The direction comes from a tiny step along side one, so it follows the curve at the middle and
  // not the line between the nodes.
  if (direction)
    *direction = Unit(Sub(one.Eval(0.5f + kDirectionStep), a));
}

float CObject_Link::GetSideLengths(float& first, float& second) const
{
  first = 0.0f;
  second = 0.0f;
  const size_t n = m_lDrawOutline.size();
  const size_t h = n / 2;
  for (size_t i = 1; i < h; ++i)
    first += Length(Sub(m_lDrawOutline[i], m_lDrawOutline[i - 1]));
  // Starts at h + 1 because the step from h - 1 to h crosses the link from side one to side two.
  // With six points the first side sums 0-1 and 1-2, the second 3-4 and 4-5.
  for (size_t i = h + 1; i < n; ++i)
    second += Length(Sub(m_lDrawOutline[i], m_lDrawOutline[i - 1]));
  return first + second;
}

void CObject_Link::DrawShape(const CDrawContext& context, Color32 colour, bool allowIcon)
{
  const int n = static_cast<int>(m_lDrawOutline.size());
  if (n == 0 || !context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  // Zig-zag between the two sides: 0, 1, n - 1, 2, n - 2, ...
  std::vector<CVector2> strip;
  strip.reserve(static_cast<size_t>(n));
  strip.push_back(m_lDrawOutline[0]);
  // For four points this gives 0, 1, 3, 2. The size is tested again inside the loop, because an
  // even count is reached after the first of the two points.
  for (int k = 1; static_cast<int>(strip.size()) < n; ++k)
  {
    strip.push_back(m_lDrawOutline[static_cast<size_t>(k)]);
    if (static_cast<int>(strip.size()) < n)
      strip.push_back(m_lDrawOutline[static_cast<size_t>(n - k)]);
  }
  DrawTriangleStrip(scratch, strip.data(), n, CDrawParams(DrawMode_Alpha, colour));

  const int32_t mode = context.m_iViewMode;
  if (m_iKind == ObjectKind_Link && m_bStraight && (mode == 2 || mode == 3) && g_GameServices.m_bEditorPunchthrough &&
      m_pNodeL && m_pNodeR)
  {
    // A slit through the middle shows the background behind the wall.
    const CVector2 left = CentreOf(*m_pNodeL);
    const CVector2 right = CentreOf(*m_pNodeR);
    // The slit keeps clear of both node circles. Nodes 100 apart with radii 40 and 45 leave 100 -
    // 85 - 7 = 8 pixels to each side of the centre; with radii of 30 the 33 left are cut to 12.
    // Nothing is drawn when no room remains.
    const float gap = Length(Sub(right, left)) - static_cast<float>(m_pNodeL->m_iRadius + m_pNodeR->m_iRadius) -
                      kPunchthroughGap;
    const float reach = std::min(gap, kPunchthroughMaxReach);
    const CVector2 u = Unit(Sub(right, left));
    const CVector2 centre = CentreOf(*this);
    if (reach > 0.0f)
      DrawThickLine(scratch, Sub(centre, Scale(u, reach)), Add(centre, Scale(u, reach)), kPunchthroughWidth,
                    CDrawParams(DrawMode_Copy, 0));
  }
  // These views show the surface material in place of the kind's icon, hence the return. A link
  // set to "default" shows the level's material, and one without an image shows none.
  if (mode == 3 || mode == 8)
  {
    int32_t material = m_iMaterial;
    if (material == SurfaceMaterial_Default)
      material = GetLevelSurfaceMaterial(m_pLevel);
    const CImageD3D* image = EditMaterialImage(material);
    if (IconLoaded(image))
      DrawIcon(context, *image, kIconTint);
    return;
  }
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (allowIcon && (mode == 2 || IsEditSelected()) && IconLoaded(&icon))
    DrawIcon(context, icon, kIconTint);
}

void CObject_Link::DrawIcon(const CDrawContext& context, const CImageD3D& image, Color32 tint) const
{
  const size_t n = m_lDrawOutline.size();
  if (n < 2 || !context.m_plScratchImages || image.m_iHeight <= 0)
    return;
  // Paired points are compared by squared distance, so the root is taken once, after the loop.
  float narrowest = DistSq(m_lDrawOutline[n - 1], m_lDrawOutline[0]);
  for (size_t i = 0; i + 2 < n && i < (n - 2) / 2; ++i)
    narrowest = std::min(narrowest, DistSq(m_lDrawOutline[i], m_lDrawOutline[n - 1 - i]));
  const float width = std::sqrt(narrowest);
  // The icon's height takes half the width at most: a width of 40 and an image 64 high give 20 /
  // 64 = 0.3125. A width of 100 would give 0.78 and is held at 0.5.
  const float scale = std::min(width * 0.5f / static_cast<float>(image.m_iHeight), kIconMaxScale);
  CVector2 centre;
  CVector2 direction;
  GetCenter(centre, &direction);
  float angle = AngleOfVector(direction.x, direction.y) + kHalfPi;
  // Brings the angle into one turn around zero, which the upright test below needs. A link at 135
  // degrees becomes 225, then -135, and the half turn added below makes it 45.
  while (angle > kPi)
    angle -= kTwoPi;
  while (angle <= -kPi)
    angle += kTwoPi;
  // The icon never stands upside down.
  if (std::fabs(angle) > kHalfPi)
    angle += kPi;
  const CDrawParams params(DrawMode_Alpha, tint, const_cast<CImageD3D*>(&image));
  DrawImage(*context.m_plScratchImages, Add(centre, Scale(direction, kIconOffset)), params, CVector2{scale, scale},
            angle);
}

// Adds to both lists what can be reached from the node. A node is entered once, but a link is
// added each time a node lists it, so one listed at both ends appears twice.
void CObject_Link::CollectConnected(CObject_NodeBase* node, std::vector<CObject_NodeBase*>& nodes,
                                    std::vector<CObject_Link*>& links)
{
  if (!node)
    return;
  // Depth first with a stack of its own, so a long chain cannot exhaust the
  // call stack: each entry is a node and the next of its links to look at.
  std::vector<std::pair<CObject_NodeBase*, size_t>> stack;
  nodes.push_back(node);
  stack.emplace_back(node, 0);
  while (!stack.empty())
  {
    CObject_NodeBase* current = stack.back().first;
    const size_t index = stack.back().second;
    if (index >= current->m_lLinks.size())
    {
      stack.pop_back();
      continue;
    }
    // The next index is stored before another node is pushed, because pushing may move the stack's
    // storage and the walk has to resume here afterwards.
    stack.back().second = index + 1;
    CObject_Link* link = dynamic_cast<CObject_Link*>(current->m_lLinks[index]);
    if (!link)
      continue;
    links.push_back(link);
    CObject_NodeBase* other = link->m_pNodeL == current ? static_cast<CObject_NodeBase*>(link->m_pNodeR)
                                                        : static_cast<CObject_NodeBase*>(link->m_pNodeL);
    // Skipping nodes already listed is what ends the walk on closed loops of links.
    if (!other || std::find(nodes.begin(), nodes.end(), other) != nodes.end())
      continue;
    nodes.push_back(other);
    stack.emplace_back(other, 0);
  }
}

void CObject_Link::DestroyContacts()
{
  if (!m_pBody)
    return;
  b2World* world = m_pBody->GetWorld();
  // Box2D does not allow a body to be switched off or on while the world is stepping, so the work
  // is put off to a timer.
  if (world->IsLocked())
  {
    // A timer of the current tick runs right after the step.
    RestartTimer(0, true, static_cast<ObjectTimerCallback>(&CObject_Link::DestroyContactsTimer), 0);
    return;
  }
  if (!m_pBody->GetContactList())
    return;
  // Switching the body off destroys its contacts (ending the touching ones
  // through the listener); switched on again its proxies return and the
  // next step finds the touches anew.
  m_pBody->SetEnabled(false);
  m_pBody->SetEnabled(true);
}

// Box2D keeps the filter on each fixture, so all pieces of the link have to be changed alike.
// Working on a copy of the existing filter preserves its group index.
void CObject_Link::SetFixtureFilter(uint16_t category, uint16_t mask)
{
  if (!m_pBody)
    return;
  for (b2Fixture* fixture = m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
}

// ---------------------------------------------------------------------------
// Link variants.

const char* const kAllowThroughNames[] = {"bo", "main_ball", "other_ball", "dynamic", nullptr};

namespace
{
constexpr int32_t kKindDynamicSystem = 153;
constexpr float kOnewayNearOffset = 4.0f;
constexpr float kOnewayFarOffset = 16.0f;
constexpr float kOnewayLineWidth = 8.0f;

// Puts the limits on the property row and leaves the value itself as it was read. A missing row is
// skipped.
void SetRowRange(CPropertyEntry* row, float low, float high)
{
  if (!row)
    return;
  row->m_fRangeMin = low;
  row->m_fRangeMax = high;
}

b2Body* OtherBodyOf(b2Contact* contact, const b2Body* own)
{
  b2Body* a = contact->GetFixtureA()->GetBody();
  b2Body* b = contact->GetFixtureB()->GetBody();
  return a == own ? b : a;
}

bool HeroWalksOnBall() { return GetGameState().m_Hero.m_iState == 1; }
} // namespace

// Box2D turns a disabled contact back on at its next update, so the level's flag records the
// decision for as long as it is needed. A contact that is not touching gets no flag.
void DisableContactForTouch(CLevel* level, b2Contact* contact)
{
  contact->SetEnabled(false);
  if (level && contact->IsTouching())
    level->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
}

// Accelerator.

void CObject_Link_Accelerator::Serialize(CSerializer& s)
{
  CObject_Link::Serialize(s);
  // The old spellings are copied before the properties are read, so the reads below find them
  // under the current keys.
  CopyOldKey(s, "maxspeed", "max_speed");
  CopyOldKey(s, "minspeed", "min_speed");
  PropInt(s, "max_speed", &m_iMaxSpeed, 1500);
  PropInt(s, "min_speed", &m_iMinSpeed, 500);
  PropInt(s, "power", &m_iPower, 10);
}

// Pushes a body along the link's surface in the direction it already moves. It has to be faster
// than min_speed and slower than max_speed, so a resting body is not set going and a fast one is
// not pushed further.
void CObject_Link_Accelerator::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (!other || !contact || !m_pBody)
    return;
  const CContactImpact impact = GetContactImpact(contact, m_pBody);
  const float length = Length(impact.m_Normal);
  b2Body* body = OtherBodyOf(contact, m_pBody);
  if (!(length > 0.0f) || !body)
    return;
  // The normal turned by a quarter gives the surface direction. A normal of (0,-1) gives (-1,0); a
  // body moving with (5,0) has a negative dot product, so the direction is turned to (1,0).
  CVector2 t{impact.m_Normal.y / length, -impact.m_Normal.x / length};
  const b2Vec2 v = body->GetLinearVelocity();
  const float speed = v.Length() * kPixelsPerMetre;
  if (!(speed > static_cast<float>(m_iMinSpeed) && speed < static_cast<float>(m_iMaxSpeed)))
    return;
  if (v.x * t.x + v.y * t.y < 0.0f)
    t = Scale(t, -1.0f);
  if (body->GetType() == b2_dynamicBody)
  {
    body->SetAwake(true);
    const float power = static_cast<float>(m_iPower);
    body->ApplyForceToCenter(b2Vec2(power * t.x, power * t.y), true);
  }
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
}

// Custom physics.

void CObject_Link_CustomPhys::Serialize(CSerializer& s)
{
  CObject_Link::Serialize(s);
  SetRowRange(PropInt(s, "friction", &m_iFriction, 30), 0.0f, 100.0f);
  SetRowRange(PropInt(s, "restitution", &m_iRestitution, 20), 0.0f, 100.0f);
}

// The settings are in hundredths, so 30 becomes a friction of 0.3. They go on the fixtures after
// CreateBody, which builds them with the common defaults.
void CObject_Link_CustomPhys::Create()
{
  CreateBody();
  if (!m_pBody)
    return;
  const float friction = static_cast<float>(m_iFriction) * 0.01f;
  for (b2Fixture* fixture = m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
    fixture->SetFriction(friction);
  // A contact keeps the friction it was mixed with when it was made, so existing ones are mixed
  // again with Box2D's own rule: 0.3 against 0.2 gives the root of 0.06, about 0.245.
  for (b2ContactEdge* edge = m_pBody->GetContactList(); edge; edge = edge->next)
  {
    b2Contact* contact = edge->contact;
    contact->SetFriction(std::sqrt(contact->GetFixtureA()->GetFriction() * contact->GetFixtureB()->GetFriction()));
  }
  const float restitution = static_cast<float>(m_iRestitution) * 0.01f;
  for (b2Fixture* fixture = m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
    fixture->SetRestitution(restitution);
}

void CObject_Link_CustomPhys::Draw(const CDrawContext& context)
{
  DrawShape(context, GetEditColor(context), true);
  const int32_t mode = context.m_iViewMode;
  const CImageD3D& icon = GetDef().m_EditIcon;
  // In view mode 3 DrawShape stops after the material icon, so the kind's own icon has to be drawn
  // here.
  if ((mode == 2 || mode == 3 || IsEditSelected()) && IconLoaded(&icon))
    DrawIcon(context, icon, kIconTint);
}

// Slow-down.

void CObject_Link_Slowdown::Serialize(CSerializer& s)
{
  CObject_Link::Serialize(s);
  SetRowRange(PropInt(s, "speed", &m_iMaxSpeed, 300), 100.0f, 1100.0f);
  SetRowRange(PropInt(s, "restitution", &m_iRestitution, 20), 0.0f, 100.0f);
}

void CObject_Link_Slowdown::Create()
{
  CreateBody();
  if (!m_pBody)
    return;
  const float restitution = static_cast<float>(m_iRestitution) * 0.01f;
  for (b2Fixture* fixture = m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
    fixture->SetRestitution(restitution);
}

void CObject_Link_Slowdown::PreSolve(CObject* other, b2Contact*, const b2Manifold*)
{
  if (!other || other->m_iKind != ObjectKind_Ball)
    return;
  CObject_Ball* ball = dynamic_cast<CObject_Ball*>(other);
  if (!ball)
    return;
  // The link applies no force itself. It leaves itself and the current game clock on the ball,
  // renewed with each solve, so the tick tells how recent the contact is.
  ball->m_pSlowdownLink = this;
  ball->m_iSlowdownTick = GetGameState().GetGameClockFrames();
}

// One-way.

bool CObject_OnewayBase::AllowsThrough(const CObject& other) const
{
  // Dynamic systems have a bit of their own, and kinds other than these and balls are never let
  // through.
  if (other.m_iKind == kKindDynamicSystem)
    return (m_uAllowThrough & kAllowThroughDynamic) != 0;
  if (other.m_iKind != ObjectKind_Ball)
    return false;
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  // The main ball is judged by one bit at a time: the "bo" bit while the hero's state is 1,
  // otherwise the "main_ball" bit. With only "main_ball" set, it is therefore stopped while that
  // state lasts.
  if (current && current->m_pMainBall == &other)
    return (m_uAllowThrough & (HeroWalksOnBall() ? kAllowThroughBo : kAllowThroughMainBall)) != 0;
  return (m_uAllowThrough & kAllowThroughOtherBall) != 0;
}

void CObject_Link_Oneway::Serialize(CSerializer& s)
{
  CObject_Link::Serialize(s);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropFlags(s, "allow_through", &m_uAllowThrough, 0, kAllowThroughNames);
  // The old "mode": 0 "impassable", 1 "walk_though".
  if (s.m_iMode == CSerializer::Mode_ReadJson && s.m_pJsonValue && s.m_pJsonValue->IsObject())
  {
    const rapidjson::Value& json = *s.m_pJsonValue;
    const auto member = json.FindMember("mode");
    if (member != json.MemberEnd())
    {
      const rapidjson::Value& mode = member->value;
      const bool walkThrough = (mode.IsString() && strcasecmp(mode.GetString(), "walk_though") == 0) ||
                               (mode.IsInt() && mode.GetInt() == 1);
      // Added to what "allow_through" already gave, so an old level keeps its passage without
      // losing newer flags.
      if (walkThrough)
        m_uAllowThrough |= kAllowThroughBo;
    }
  }
}

void CObject_Link_Oneway::Create()
{
  CreateBody();
  // Must follow CreateBody, which gives the fixtures the plain link's filter.
  SetFixtureFilter(kOnewayCategoryBits, kOnewayMaskBits);
}

bool CObject_Link_Oneway::IsBlockingSide(const CVector2& point) const
{
  const bool side = GetSide(point);
  return m_iFlipped ? !side : side;
}

// Decides when a touch begins whether the object is stopped or passes. Kinds other than balls and
// dynamic systems return early with the contact left on, so the link is solid to them from both
// sides.
void CObject_Link_Oneway::BeginContact(CObject* other, b2Contact* contact)
{
  if (!other || !contact)
    return;
  if (other->m_iKind == ObjectKind_Ball)
  {
    const CObject_Ball* ball = dynamic_cast<const CObject_Ball*>(other);
    const int32_t stomp = ball ? ball->m_iStompHitTick : 0;
    // A ball that landed a stomp less than kStompPassTicks ago passes from either side. A tick of
    // 0 means no stomp.
    if (stomp > 0 && GetGameState().GetGameClockFrames() - stomp < kStompPassTicks)
    {
      DisableContactForTouch(m_pLevel, contact);
      return;
    }
  }
  else if (other->m_iKind != kKindDynamicSystem)
    return;
  b2WorldManifold manifold;
  contact->GetWorldManifold(&manifold);
  const CVector2 p{manifold.points[0].x * kPixelsPerMetre, manifold.points[0].y * kPixelsPerMetre};
  // The link is made of several fixtures, each with its own contact. An object already let through
  // one piece is let through the next, or it would be caught halfway across. It is stopped only if
  // it comes from the blocking side, has no such contact and is not on the allowed list.
  if (IsBlockingSide(p) && !HasDisabledContactWith(*other) && !AllowsThrough(*other))
    return;
  DisableContactForTouch(m_pLevel, contact);
}

void CObject_Link_Oneway::InputDisablePhys()
{
  m_uRuntimeFlags |= kObjectFlagNoContact;
  if (m_pLevel)
    m_pLevel->ReleaseBallContactsWith(this);
}

void CObject_Link_Oneway::InputEnablePhys()
{
  m_uRuntimeFlags &= ~kObjectFlagNoContact;
  // The flag is cleared first; dropping the contacts then lets the next step find objects that
  // already overlap the link as new touches.
  DestroyContacts();
}

void CObject_Link_Oneway::Draw(const CDrawContext& context)
{
  const size_t n = m_lDrawOutline.size();
  if (n < 2 || !context.m_plScratchImages)
    return;
  DrawShape(context, GetEditColor(context), true);
  // The blocking side's points in outline order, each moved along the
  // normal that points into the link.
  const size_t m = n / 2;
  std::vector<CVector2> side;
  side.reserve(m);
  // Side one blocks unless the link is flipped, the same rule as IsBlockingSide, so the lines show
  // the side that really stops things.
  if (!m_iFlipped)
    side.assign(m_lDrawOutline.begin(), m_lDrawOutline.begin() + static_cast<std::ptrdiff_t>(m));
  else
    side.assign(m_lDrawOutline.begin() + static_cast<std::ptrdiff_t>(m), m_lDrawOutline.end());
  if (side.size() < 2)
    return;
  std::vector<CVector2> nearLine(side.size());
  std::vector<CVector2> farLine(side.size());
  for (size_t i = 0; i < side.size(); ++i)
  {
    // The direction at a point comes from its two neighbours, and at the ends from the point
    // itself and its one neighbour. Side one runs left to right and side two back, so the same
    // normal formula points into the link for both: (1,0) gives (0,1) and (-1,0) gives (0,-1).
    const CVector2& before = side[i == 0 ? 0 : i - 1];
    const CVector2& after = side[i + 1 < side.size() ? i + 1 : i];
    const CVector2 normal = Unit(CVector2{-(after.y - before.y), after.x - before.x});
    nearLine[i] = Add(side[i], Scale(normal, kOnewayNearOffset));
    farLine[i] = Add(side[i], Scale(normal, kOnewayFarOffset));
  }
  const Color32 colour = GetEditColor(context);
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const int count = static_cast<int>(side.size());
  DrawPolyline(scratch, nearLine.data(), count, kOnewayLineWidth, CDrawParams(DrawMode_Alpha, colour));
  // The farther line keeps the colour but gets 0x80 as its alpha, about half, so the pair fades
  // inwards from the blocking side.
  DrawPolyline(scratch, farLine.data(), count, kOnewayLineWidth,
               CDrawParams(DrawMode_Alpha, (colour & 0x00FFFFFFu) | 0x80000000u));
}

void DescribeLinkOneway(CObjectDef& def)
{
  def.AddInput("enable_phys", static_cast<ObjectPlainHandler>(&CObject_Link_Oneway::InputEnablePhys), 0);
  def.AddInput("disable_phys", static_cast<ObjectPlainHandler>(&CObject_Link_Oneway::InputDisablePhys), 0);
}
