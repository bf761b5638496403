// The world-map link: its path between two map areas and its editor drawing.
#include "Objects/Kestrune_ObjectMapLink.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "UI/Kestrune_Map.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/RenderLines.h"
#include "Vantro/Utils.h"

namespace
{
constexpr int32_t kKindMapArea = 101;
constexpr Color32 kEditNormal = 0xA0404040u;
// The plain edit colour would vanish on the map's art: the beam shows it as this.
constexpr Color32 kBeamPlain = 0x80FFFFFFu;

CVector2 Add(const CVector2& a, const CVector2& b) { return CVector2{a.x + b.x, a.y + b.y}; }
CVector2 Sub(const CVector2& a, const CVector2& b) { return CVector2{a.x - b.x, a.y - b.y}; }
CVector2 Scale(const CVector2& a, float s) { return CVector2{a.x * s, a.y * s}; }
float Length(const CVector2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }

CVector2 CentreOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}

// Only areas are ends of a map link.
CObject_NodeBase* FindArea(CLevel& level, int32_t id)
{
  CObject* object = level.FindById(id, false);
  if (!object || object->m_iKind != kKindMapArea)
    return nullptr;
  return dynamic_cast<CObject_NodeBase*>(object);
}

// The integer half of the sum; any two coordinates of a level file, without overflow.
int32_t Half(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2); }

CIntPoint Round(const CVector2& p)
{
  return CIntPoint{static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))};
}

// The curve's inner points, rounded, after what the path holds.
void AppendFlattened(const CBezier& curve, std::vector<CIntPoint>& path)
{
  std::array<CVector2, kMapLinkHalfPointsMax> inner;
  const float chord[4] = {curve.m_afX[0], curve.m_afY[0], curve.m_afX[1], curve.m_afY[1]};
  const int count =
    FlattenBezier(curve, chord, 0.5f, 0.5f, inner.data(), 0, kMapLinkHalfPointsMax, kMapLinkFlattenTolerance);
  for (int i = 0; i < count; ++i)
    path.push_back(Round(inner[static_cast<size_t>(i)]));
}

// The control beside an end: towards the inner control, as far from the end
// as the inner control lies from the middle point; the end itself when the
// inner control sits on it.
CVector2 OuterControl(const CVector2& end, const CVector2& control, const CVector2& middle)
{
  const float fromEnd = Length(Sub(end, control));
  if (!(fromEnd > 0.0f))
    return end;
  return Sub(end, Scale(Sub(end, control), Length(Sub(control, middle)) / fromEnd));
}
} // namespace

bool CObject_Map_Link::IsVisible(const CDrawContext& context)
{
  const CFloatRect& view = context.m_ViewRect;
  return view.right > static_cast<float>(m_Bounds.left) && view.left < static_cast<float>(m_Bounds.right) &&
         view.bottom > static_cast<float>(m_Bounds.top) && view.top < static_cast<float>(m_Bounds.bottom);
}

void CObject_Map_Link::Draw(const CDrawContext& context)
{
  const int32_t mode = context.m_iViewMode;
  if (!m_pLevel || m_pLevel != g_GameServices.m_pCurrentLevel || (mode != 2 && mode != 3))
    return;
  CObject::Draw(context);
  if (!m_spBeam)
    m_spBeam = GetKestruneMap().GetBeamImage();
  CImageD3D* beam = m_spBeam.get();
  if (!context.m_plScratchImages || m_lDrawPath.size() < 2 || !beam || !beam->m_spTexture)
    return;
  Color32 colour = GetEditColor(context);
  if (colour == kEditNormal)
    colour = kBeamPlain;
  DrawPolylineTextured(*context.m_plScratchImages, m_lDrawPath.data(), static_cast<int>(m_lDrawPath.size()),
                       kMapLinkBeamWidth, CDrawParams(DrawMode_Alpha, colour, beam));
}

void CObject_Map_Link::Reset()
{
  CObject::Reset();
  m_pNodeL = nullptr;
  m_pNodeR = nullptr;
  if (!m_pLevel)
    return;
  CObject_NodeBase* left = FindArea(*m_pLevel, m_iNodeL);
  CObject_NodeBase* right = FindArea(*m_pLevel, m_iNodeR);
  if (!left || !right)
    return;
  m_pNodeL = left;
  m_pNodeR = right;
  AddLinkToNode(*left, *this);
  AddLinkToNode(*right, *this);
}

void CObject_Map_Link::BuildPath()
{
  m_lPath.clear();
  m_lDrawPath.clear();
  m_Bounds = CIntRect{0, 0, 0, 0};
  m_Direction = CVector2{0.0f, 0.0f};
  if (!m_pNodeL || !m_pNodeR)
    return;
  const CIntRect boxL = GetMapAreaBox(*m_pNodeL);
  const CIntRect boxR = GetMapAreaBox(*m_pNodeR);
  const CIntPoint middle{Half(std::max(boxL.left, boxR.left), std::min(boxL.right, boxR.right)),
                         Half(std::max(boxL.top, boxR.top), std::min(boxL.bottom, boxR.bottom))};
  const CIntPoint start{m_pNodeL->m_iX, m_pNodeL->m_iY};
  const CIntPoint end{m_pNodeR->m_iX, m_pNodeR->m_iY};
  auto same = [](const CIntPoint& p, const CIntPoint& q) { return p.x == q.x && p.y == q.y; };
  if (same(middle, start) || same(middle, end) || same(start, end))
    return;

  const CVector2 a = CentreOf(*m_pNodeL);
  const CVector2 b{static_cast<float>(middle.x), static_cast<float>(middle.y)};
  const CVector2 c = CentreOf(*m_pNodeR);
  const float ab = Length(Sub(b, a));
  const float bc = Length(Sub(c, b));
  const CVector2 across{c.y - a.y, a.x - c.x};
  const float span = Length(across);
  // Points apart in a level file but not in floats (beyond 2^24 px) make no path either.
  if (!(ab > 0.0f) || !(bc > 0.0f) || !(span > 0.0f))
    return;
  // Each curve leaves the middle point along the line from A to C, with the
  // longer half taking the longer control.
  const float u = 0.5f / (bc / ab + 1.0f);
  const CVector2 p2 = Add(b, Scale(Sub(a, c), u));
  const CVector2 p1 = OuterControl(a, p2, b);
  const float v = 0.5f / (ab / bc + 1.0f);
  const CVector2 q1 = Add(b, Scale(Sub(c, a), v));
  const CVector2 q2 = OuterControl(c, q1, b);

  m_lPath.push_back(start);
  AppendFlattened(CBezier::FromPolygon(a, p1, p2, b), m_lPath);
  m_lPath.push_back(middle);
  AppendFlattened(CBezier::FromPolygon(b, q1, q2, c), m_lPath);
  m_lPath.push_back(end);

  m_Bounds = CIntRect{start.x, start.y, start.x, start.y};
  m_lDrawPath.reserve(m_lPath.size());
  for (const CIntPoint& p : m_lPath)
  {
    m_Bounds.left = std::min(m_Bounds.left, p.x);
    m_Bounds.top = std::min(m_Bounds.top, p.y);
    m_Bounds.right = std::max(m_Bounds.right, p.x);
    m_Bounds.bottom = std::max(m_Bounds.bottom, p.y);
    m_lDrawPath.push_back(CVector2{static_cast<float>(p.x), static_cast<float>(p.y)});
  }
  m_Direction = Scale(across, kMapLinkDirectionLength / span);
  const CPolyline line{m_lDrawPath.data(), static_cast<int32_t>(m_lDrawPath.size())};
  const CIntPoint halfway = Round(line.Midpoint());
  m_iX = halfway.x;
  m_iY = halfway.y;
}

bool CObject_Map_Link::EditHitTest(const CVector2& point) const
{
  const float reach = kMapLinkHitPixels / EditCameraZoom();
  for (size_t i = 0; i + 1 < m_lDrawPath.size(); ++i)
  {
    const float segment[4] = {m_lDrawPath[i].x, m_lDrawPath[i].y, m_lDrawPath[i + 1].x, m_lDrawPath[i + 1].y};
    if (SegmentDistanceSq(segment, point.x, point.y) <= reach * reach)
      return true;
  }
  return false;
}
