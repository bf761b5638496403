// Debug drawing of bodies and joints through the immediate drawing interface.

#include <cmath>

#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"

namespace
{
constexpr Color32 kJointYellow = 0xFFFFFF00;
constexpr Color32 kJointRed = 0xFFFF0000;

// Scales metres to zoomed pixels before subtracting view, so view must already be in zoomed
// pixels, not in metres.
CVector2 ToScreen(const b2Vec2& metres, const CVector2& view, float zoom)
{
  return CVector2{metres.x * kPixelsPerMetre * zoom - view.x, metres.y * kPixelsPerMetre * zoom - view.y};
}

// Expects 0 to 1: a larger value would spill into the neighbouring channel when the colour is
// packed.
uint32_t Channel(float value) { return static_cast<uint32_t>(std::lround(value * 255.0f)); }

void DrawLine(std::vector<CImageD3D*>& scratch, const b2Vec2& a, const b2Vec2& b, float width, Color32 colour,
              const CVector2& view, float zoom)
{
  DrawThickLine(scratch, ToScreen(a, view, zoom), ToScreen(b, view, zoom), width, CDrawParams(DrawMode_Alpha, colour));
}

Color32 Lerp(Color32 from, Color32 to, float t)
{
  // LerpColor writes its result through the second argument. The clamp lets callers pass any t,
  // negative or above 1.
  Color32 out = 0;
  LerpColor(from, out, to, b2Clamp(t, 0.0f, 1.0f));
  return out;
}
} // namespace

// The lowest set category bit picks the hue. Only the alpha of the passed colour is used. Category
// 0x0004 gives k = 2, hue 1.5, sector 1 and f = 0.5, so red is 0.85, green 1 and blue 0.7.
Color32 FixtureDebugColor(const b2Fixture* fixture, Color32 colour)
{
  uint32_t alpha = colour >> 24;
  uint16_t category = fixture->GetFilterData().categoryBits;
  // Without a set bit the search below would find nothing to stop at, so category 0 gets plain red
  // here.
  if (category == 0)
    return (alpha << 24) | 0xFF0000;
  int k = 0;
  while (!(category & (1u << k)))
    ++k;
  // Hue k x 0.75 sixths of the circle, saturation 0.3, value 1.
  float hue = std::fmod(static_cast<float>(k) * 0.75f, 6.0f);
  // Hue stays below 6, so sector is 0 to 5 and default handles 5. Bit 8 wraps to hue 0 and shares
  // the colour of bit 0.
  int sector = static_cast<int>(hue);
  float f = hue - static_cast<float>(sector);
  float low = 0.7f;
  float falling = 1.0f - 0.3f * f;
  float rising = 1.0f - 0.3f * (1.0f - f);
  float r = 1.0f, g = 1.0f, b = 1.0f;
  switch (sector)
  {
  case 0: r = 1.0f; g = rising; b = low; break;
  case 1: r = falling; g = 1.0f; b = low; break;
  case 2: r = low; g = 1.0f; b = rising; break;
  case 3: r = low; g = falling; b = 1.0f; break;
  case 4: r = rising; g = low; b = 1.0f; break;
  default: r = 1.0f; g = low; b = falling; break;
  }
  if (fixture->IsSensor())
    alpha /= 2;
  return (alpha << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
}

// Draws circles and polygons; fixtures of other shape types are skipped.
void DrawBodyDebug(std::vector<CImageD3D*>& scratch, const b2Body* body, Color32 colour, const CVector2& view, float zoom)
{
  if (!body)
    return;
  const b2Transform& xf = body->GetTransform();
  for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    CDrawParams params(DrawMode_Alpha, FixtureDebugColor(fixture, colour));
    const b2Shape* shape = fixture->GetShape();
    if (shape->GetType() == b2Shape::e_circle)
    {
      const b2CircleShape* circle = static_cast<const b2CircleShape*>(shape);
      DrawDisc(scratch, ToScreen(b2Mul(xf, circle->m_p), view, zoom), circle->m_radius * kPixelsPerMetre * zoom, params);
    }
    else if (shape->GetType() == b2Shape::e_polygon)
    {
      // One strip zigzagging from the first vertex: the fan's area for a
      // convex polygon.
      const b2PolygonShape* polygon = static_cast<const b2PolygonShape*>(shape);
      // Each vertex is added exactly once, so the Box2D vertex limit is enough room.
      CVector2 points[b2_maxPolygonVertices];
      int count = 0;
      int low = 1;
      int high = polygon->m_count - 1;
      points[count++] = ToScreen(b2Mul(xf, polygon->m_vertices[0]), view, zoom);
      // Takes vertices alternately from both ends: five give 0, 1, 4, 2, 3. The inner check keeps
      // the last vertex from being added twice when the count is even.
      while (low <= high)
      {
        points[count++] = ToScreen(b2Mul(xf, polygon->m_vertices[low++]), view, zoom);
        if (low <= high)
          points[count++] = ToScreen(b2Mul(xf, polygon->m_vertices[high--]), view, zoom);
      }
      DrawTriangleStrip(scratch, points, count, params);
    }
  }
}

// Revolute and distance joints are drawn; other types draw nothing.
void DrawJointDebug(std::vector<CImageD3D*>& scratch, b2Joint* joint, const CVector2& view, float zoom)
{
  if (!joint)
    return;
  switch (joint->GetType())
  {
  case e_revoluteJoint:
  {
    b2RevoluteJoint* revolute = static_cast<b2RevoluteJoint*>(joint);
    b2Vec2 anchor = revolute->GetAnchorA();
    b2Vec2 origin = revolute->GetBodyB()->GetPosition();
    DrawLine(scratch, anchor, origin, 2.0f, kJointYellow, view, zoom);
    if (revolute->IsLimitEnabled())
    {
      float angle = revolute->GetJointAngle();
      float lower = revolute->GetLowerLimit();
      float upper = revolute->GetUpperLimit();
      // Inside the limits the larger difference is negative and clamps to yellow. Past a limit it
      // reddens, fully at 1/6 rad: 0.1 rad over gives 0.6.
      Color32 colour = Lerp(kJointYellow, kJointRed, 6.0f * b2Max(lower - angle, angle - upper));
      // The arm points along the current angle, so turning it by limit minus angle shows where
      // that limit lies. At a limit, its tick falls on the joint line.
      b2Vec2 arm = 0.1f * (origin - anchor);
      DrawLine(scratch, anchor, anchor + b2Mul(b2Rot(lower - angle), arm), 2.0f, colour, view, zoom);
      DrawLine(scratch, anchor, anchor + b2Mul(b2Rot(upper - angle), arm), 2.0f, colour, view, zoom);
    }
    break;
  }
  case e_distanceJoint:
  {
    b2DistanceJoint* distance = static_cast<b2DistanceJoint*>(joint);
    b2Vec2 a = distance->GetAnchorA();
    b2Vec2 b = distance->GetAnchorB();
    if (IsRopeJoint(joint))
    {
      // Reddening starts at about 96% of the maximum length. At exactly the maximum t is 0.24, and
      // full red needs about 112%.
      float t = 6.0f * (b2Distance(a, b) * 1.04f / distance->GetMaxLength() - 1.0f);
      DrawLine(scratch, a, b, 2.0f, Lerp(kJointYellow, kJointRed, t), view, zoom);
    }
    else
      DrawLine(scratch, a, b, 4.0f, kJointYellow, view, zoom);
    break;
  }
  default:
    break;
  }
}
