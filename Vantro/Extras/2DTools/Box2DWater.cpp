/*
 * Computes how a body floats in a water body and applies the forces. ApplyWaterForces clips the
 * water's first fixture against each fixture of the body, pushes against gravity at the overlap's
 * centroid, then walks the overlap's edges for drag and lift. The steps share one convention,
 * counter-clockwise winding: the inside test, the sign of the area and the choice of leading edges
 * all depend on it.
 */
#include "Vantro/Extras/2DTools/Box2DWater.h"

#include <cmath>

#include "Vantro/Extras/2DTools/Geometry2D.h"

namespace
{
constexpr float kFloatEpsilon = 1.1920929e-7f;
constexpr float kDragFactor = 0.2f;

// Strictly left of the edge c1 -> c2 (inside a counter-clockwise polygon).
bool Inside(const b2Vec2& c1, const b2Vec2& c2, const b2Vec2& p)
{
  return (c2.x - c1.x) * (p.y - c1.y) > (c2.y - c1.y) * (p.x - c1.x);
}

// ClipFixtureToFixture calls this when one end of cd is inside the edge ab and the other is not,
// so the two lines cross and are not parallel.
b2Vec2 Intersect(const b2Vec2& a, const b2Vec2& b, const b2Vec2& c, const b2Vec2& d)
{
  CVector2 p = LineIntersection(CVector2{a.x, a.y}, CVector2{b.x, b.y}, CVector2{c.x, c.y}, CVector2{d.x, d.y});
  return b2Vec2(p.x, p.y);
}

void Append(CClipPolygon& polygon, const b2Vec2& p)
{
  if (polygon.m_iCount < kMaxClipPolygonPoints)
    polygon.m_aPoints[polygon.m_iCount++] = p;
}
} // namespace

bool FixtureWorldPolygon(const b2Fixture* fixture, CClipPolygon& out)
{
  out.m_iCount = 0;
  const b2Transform& xf = fixture->GetBody()->GetTransform();
  const b2Shape* shape = fixture->GetShape();
  if (shape->GetType() == b2Shape::e_polygon)
  {
    const b2PolygonShape* polygon = static_cast<const b2PolygonShape*>(shape);
    for (int i = 0; i < polygon->m_count; ++i)
      Append(out, b2Mul(xf, polygon->m_vertices[i]));
    return out.m_iCount > 0;
  }
  if (shape->GetType() == b2Shape::e_circle)
  {
    // Around the circle's own centre, which need not be the body's origin.
    const b2CircleShape* circle = static_cast<const b2CircleShape*>(shape);
    float r = circle->m_radius;
    for (int k = 0; k < 8; ++k)
    {
      float angle = static_cast<float>(k) * b2_pi / 4.0f;
      // (-sin, cos) starts at the top and turns counter-clockwise, as Inside needs: k = 0 gives
      // (0, r), k = 2 gives (-r, 0).
      Append(out, b2Mul(xf, circle->m_p + b2Vec2(-r * std::sin(angle), r * std::cos(angle))));
    }
    return true;
  }
  return false;
}

bool ClipFixtureToFixture(const b2Fixture* subject, const b2Fixture* clip, CClipPolygon& out)
{
  out.m_iCount = 0;
  CClipPolygon clipper;
  if (!FixtureWorldPolygon(subject, out) || !FixtureWorldPolygon(clip, clipper))
  {
    // The subject's points may already be in out when the clip fixture yields none.
    out.m_iCount = 0;
    return false;
  }
  CClipPolygon input;
  for (int edge = 0; edge < clipper.m_iCount && out.m_iCount > 0; ++edge)
  {
    const b2Vec2& c1 = clipper.m_aPoints[edge];
    const b2Vec2& c2 = clipper.m_aPoints[(edge + 1) % clipper.m_iCount];
    input = out;
    out.m_iCount = 0;
    // Starting from the last point makes the closing edge the first one tested.
    b2Vec2 s = input.m_aPoints[input.m_iCount - 1];
    for (int i = 0; i < input.m_iCount; ++i)
    {
      const b2Vec2& e = input.m_aPoints[i];
      bool eInside = Inside(c1, c2, e);
      bool sInside = Inside(c1, c2, s);
      if (eInside)
      {
        if (!sInside)
          Append(out, Intersect(c1, c2, s, e));
        Append(out, e);
      }
      else if (sInside)
        Append(out, Intersect(c1, c2, s, e));
      s = e;
    }
  }
  return out.m_iCount > 0;
}

// Sums signed triangles from the world origin, each weighted by its own centroid (p1 + p2) / 3.
// For the unit square with corners (1,0), (2,0), (2,1), (1,1) the triangles are 0, 1, 0.5 and
// -0.5, giving area 1 and centroid (1.5, 0.5). A clockwise polygon sums below zero and reports
// area 0.
b2Vec2 PolygonCentroid(const CClipPolygon& polygon, float& area)
{
  b2Vec2 centroid(0.0f, 0.0f);
  area = 0.0f;
  for (int i = 0; i < polygon.m_iCount; ++i)
  {
    const b2Vec2& p1 = polygon.m_aPoints[i];
    const b2Vec2& p2 = polygon.m_aPoints[(i + 1) % polygon.m_iCount];
    float triangle = 0.5f * b2Cross(p1, p2);
    area += triangle;
    centroid += (triangle / 3.0f) * (p1 + p2);
  }
  if (area > kFloatEpsilon)
    centroid *= 1.0f / area;
  else
    area = 0.0f;
  return centroid;
}

float ApplyWaterForces(b2Body* body, b2Body* water)
{
  if (!body || !water || !water->GetFixtureList())
    return 0.0f;
  const b2Fixture* waterFixture = water->GetFixtureList();
  float density = waterFixture->GetDensity();
  b2Vec2 gravity = body->GetWorld()->GetGravity();
  bool dynamic = body->GetType() == b2_dynamicBody;
  float mass = body->GetMass();
  float fractionSum = 0.0f;
  int overlapping = 0;
  CClipPolygon overlap;
  for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    if (!ClipFixtureToFixture(waterFixture, fixture, overlap))
      continue;
    float area = 0.0f;
    b2Vec2 centroid = PolygonCentroid(overlap, area);
    // Submerged area over the body's volume (mass / density); a body without
    // mass or a fixture without density has no volume to fill.
    if (mass > 0.0f && fixture->GetDensity() > 0.0f)
      fractionSum += area * fixture->GetDensity() / mass;
    ++overlapping;
    if (!dynamic)
      continue;
    // Weight of the displaced water, reversed: density 2, area 0.5 and gravity (0, -10) give (0,
    // 10).
    body->ApplyForce(-(density * area) * gravity, centroid, true);
    for (int i = 0; i < overlap.m_iCount; ++i)
    {
      const b2Vec2& q0 = overlap.m_aPoints[i];
      const b2Vec2& q1 = overlap.m_aPoints[(i + 1) % overlap.m_iCount];
      b2Vec2 mid = 0.5f * (q0 + q1);
      // Velocity relative to the water at the edge's middle, spin included. ApplyForce accumulates
      // until the world steps, so earlier edges do not alter it.
      b2Vec2 u = body->GetLinearVelocityFromWorldPoint(mid) - water->GetLinearVelocityFromWorldPoint(mid);
      float speed = u.Length();
      b2Vec2 direction(0.0f, 0.0f);
      if (speed < kFloatEpsilon)
        speed = 0.0f;
      else
        direction = (1.0f / speed) * u;
      b2Vec2 edge = q1 - q0;
      float length = edge.Length();
      if (length < kFloatEpsilon)
      {
        length = 0.0f;
        edge.SetZero();
      }
      else
        edge *= 1.0f / length;
      // Cosine between the edge's outward normal (edge.y, -edge.x) and the motion: 1 for an edge
      // met head-on, negative for a trailing edge, which gets no force.
      float d = edge.y * direction.x - edge.x * direction.y;
      if (d < 0.0f)
        continue;
      float drag = length * density * d * kDragFactor * speed * speed;
      body->ApplyForce(-drag * direction, mid, true);
      // The dot product times d makes lift vanish for an edge square to the flow or along it, and
      // peak at 45 degrees.
      float lift = b2Dot(edge, direction) * length * d * speed * speed * density * kDragFactor;
      body->ApplyForce(lift * b2Vec2(-direction.y, direction.x), mid, true);
    }
  }
  return overlapping > 0 ? fractionSum / static_cast<float>(overlapping) : 0.0f;
}
