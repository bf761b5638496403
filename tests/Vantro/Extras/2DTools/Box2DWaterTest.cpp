/*
 * Checks the water helpers from plain geometry up to forces: a fixture becomes a world-space
 * polygon, two fixtures are clipped to their overlap, and the overlap's area and centroid are
 * measured. ApplyWaterForces returns the submerged fraction of a body and adds forces that only
 * show in its velocity after the next world step, so the tests call it before Step. Rectangles are
 * in pixels, while polygons, areas and velocities are in metres.
 */
#include "Vantro/Extras/2DTools/Box2DWater.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Vantro/Extras/2DTools/Box2DBody.h"

namespace
{
constexpr float kDt = 1.0f / 60.0f;

CBox2DParams Params(int type, float density, bool sensor = false)
{
  CBox2DParams params;
  params.m_iBodyType = type;
  params.m_fDensity = density;
  params.m_bSensor = sensor;
  return params;
}

// Water below y = 100 px, of density 2; bodies of density 1 float half in it.
struct CPool
{
  // Must stay declared before m_pWater, whose initializer uses this world. The water is a sensor,
  // so bodies overlap it without being pushed out by contacts.
  std::unique_ptr<b2World> m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
  b2Body* m_pWater = CreateBoxBody(m_pWorld.get(), CFloatRect{-1000, 100, 1000, 1100}, Params(b2_staticBody, 2.0f, true));
};

CClipPolygon Square(float x0, float y0, float x1, float y1)
{
  CClipPolygon p;
  p.m_aPoints[0].Set(x0, y0);
  p.m_aPoints[1].Set(x1, y0);
  p.m_aPoints[2].Set(x1, y1);
  p.m_aPoints[3].Set(x0, y1);
  p.m_iCount = 4;
  return p;
}
} // namespace

TEST(Box2DWater, PolygonCentroidAndArea)
{
  float area = 0.0f;
  b2Vec2 c = PolygonCentroid(Square(1, 2, 3, 6), area);
  EXPECT_FLOAT_EQ(area, 8.0f);
  EXPECT_FLOAT_EQ(c.x, 2.0f);
  EXPECT_FLOAT_EQ(c.y, 4.0f);
  CClipPolygon line;
  line.m_aPoints[0].Set(0, 0);
  line.m_aPoints[1].Set(1, 1);
  line.m_aPoints[2].Set(2, 2);
  // Three collinear points enclose nothing. Only the area is checked, as a centroid has no meaning
  // here.
  line.m_iCount = 3;
  PolygonCentroid(line, area);
  EXPECT_EQ(area, 0.0f);
  CClipPolygon empty;
  PolygonCentroid(empty, area);
  EXPECT_EQ(area, 0.0f);
}

TEST(Box2DWater, ClippingOverlapsAndSharedEdges)
{
  struct Case
  {
    CFloatRect subject;
    CFloatRect clip;
    bool overlaps;
    float area;  // m^2
    b2Vec2 centroid;
  };
  // In the first case the overlap runs from 50 to 100 px on both axes: 0.5 m x 0.5 m = 0.25 m^2
  // around (0.75, 0.75). In the second the clip box lies wholly inside the subject, so the result
  // is the clip box itself, 0.2 m x 0.4 m.
  const Case cases[] = {
      {{0, 0, 100, 100}, {50, 50, 150, 150}, true, 0.25f, {0.75f, 0.75f}},
      {{0, 0, 100, 100}, {20, 20, 40, 60}, true, 0.08f, {0.3f, 0.4f}},
      // Points on a clip edge are outside: boxes that only share an edge.
      {{0, 0, 100, 100}, {100, 0, 200, 100}, false, 0.0f, {0, 0}},
      {{0, 0, 100, 100}, {300, 0, 400, 100}, false, 0.0f, {0, 0}},
  };
  for (const Case& c : cases)
  {
    b2World world(b2Vec2(0.0f, 0.0f));
    b2Body* a = CreateBoxBody(&world, c.subject, Params(b2_staticBody, 1.0f));
    b2Body* b = CreateBoxBody(&world, c.clip, Params(b2_dynamicBody, 1.0f));
    CClipPolygon out;
    EXPECT_EQ(ClipFixtureToFixture(a->GetFixtureList(), b->GetFixtureList(), out), c.overlaps);
    if (!c.overlaps)
      continue;
    float area = 0.0f;
    b2Vec2 centroid = PolygonCentroid(out, area);
    EXPECT_NEAR(area, c.area, 1e-5f);
    EXPECT_NEAR(centroid.x, c.centroid.x, 1e-5f);
    EXPECT_NEAR(centroid.y, c.centroid.y, 1e-5f);
  }
}

TEST(Box2DWater, ACircleIsAnOctagonAroundItsOwnCentre)
{
  b2World world(b2Vec2(0.0f, 0.0f));
  b2Body* water = CreateBoxBody(&world, CFloatRect{150, -50, 250, 50}, Params(b2_staticBody, 1.0f, true));
  // The body's origin is 200 px away from its circle.
  b2Body* body = CreateCircleBody(&world, CVector2{0, 0}, 5.0f, Params(b2_dynamicBody, 1.0f));
  // Replaces the centred circle with an offset one, so a polygon built around the body's origin
  // instead of the circle's centre would fail.
  body->DestroyFixture(body->GetFixtureList());
  b2Fixture* circle = AddCircleFixture(body, CVector2{200, 0}, 10.0f, Params(b2_dynamicBody, 1.0f));
  body->SetTransform(body->GetPosition(), 0.3f);
  CClipPolygon octagon;
  ASSERT_TRUE(FixtureWorldPolygon(circle, octagon));
  ASSERT_EQ(octagon.m_iCount, 8);
  b2Vec2 centre = body->GetWorldPoint(b2Vec2(2.0f, 0.0f));
  for (int k = 0; k < 8; ++k)
    EXPECT_NEAR(b2Distance(octagon.m_aPoints[k], centre), 0.1f, 1e-5f) << k;
  // Vertex 0 lies at (0, r) before the turn.
  b2Vec2 first = body->GetWorldPoint(b2Vec2(2.0f, 0.1f));
  EXPECT_NEAR(octagon.m_aPoints[0].x, first.x, 1e-5f);
  EXPECT_NEAR(octagon.m_aPoints[0].y, first.y, 1e-5f);

  // At 0.3 rad the circle's centre lies near y = 0.59 m, below the water's edge at 0.5 m. Turned
  // back, the circle is wholly inside and the overlap is the full octagon.
  body->SetTransform(body->GetPosition(), 0.0f);
  CClipPolygon overlap;
  ASSERT_TRUE(ClipFixtureToFixture(water->GetFixtureList(), circle, overlap));
  float area = 0.0f;
  b2Vec2 c = PolygonCentroid(overlap, area);
  // A regular octagon inscribed in radius r has area 2 * sqrt(2) * r^2, here about 0.0283 m^2
  // against 0.0314 m^2 for the true circle.
  EXPECT_NEAR(area, 2.0f * std::sqrt(2.0f) * 0.01f, 1e-5f);
  EXPECT_NEAR(c.x, 2.0f, 1e-5f);
}

TEST(Box2DWater, HalfSubmergedBoxOfHalfTheWatersDensityFloats)
{
  CPool pool;
  b2Body* box = CreateBoxBody(pool.m_pWorld.get(), CFloatRect{-20, 80, 20, 120}, Params(b2_dynamicBody, 1.0f));
  // The surface at 100 px halves the box. It weighs 0.16 kg x 10 = 1.6 N, and the 0.08 m^2 under
  // water displaces 0.08 x 2 x 10 = 1.6 N, so the two cancel.
  EXPECT_NEAR(ApplyWaterForces(box, pool.m_pWater), 0.5f, 1e-4f);
  pool.m_pWorld->Step(kDt, 8, 3);
  // Buoyancy equals the weight: no speed gained.
  EXPECT_NEAR(box->GetLinearVelocity().y, 0.0f, 1e-4f);
  EXPECT_NEAR(box->GetAngularVelocity(), 0.0f, 1e-4f);
}

TEST(Box2DWater, DragSlowsABodyMovingThroughTheWater)
{
  CPool pool;
  b2Body* box = CreateBoxBody(pool.m_pWorld.get(), CFloatRect{-20, 200, 20, 240}, Params(b2_dynamicBody, 1.0f));
  box->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
  EXPECT_NEAR(ApplyWaterForces(box, pool.m_pWater), 1.0f, 1e-4f);
  pool.m_pWorld->Step(kDt, 8, 3);
  EXPECT_LT(box->GetLinearVelocity().x, 3.0f);
  // The lower bound keeps the drag moderate: one step may not take a third of the speed.
  EXPECT_GT(box->GetLinearVelocity().x, 2.0f);
  // Fully submerged at half the water's density: it rises.
  EXPECT_LT(box->GetLinearVelocity().y, 0.0f);
}

TEST(Box2DWater, BodiesWithoutMassOrOutsideTheWaterGetNoForce)
{
  struct Case
  {
    const char* name;
    int type;
    float density;
    CFloatRect rect;
    bool inWater;
  };
  const Case cases[] = {
      {"static in the water", b2_staticBody, 1.0f, {-20, 80, 20, 120}, true},
      {"kinematic in the water", b2_kinematicBody, 1.0f, {-20, 80, 20, 120}, true},
      {"dynamic above the water", b2_dynamicBody, 1.0f, {-20, -80, 20, -40}, false},
      {"dynamic sharing only the surface", b2_dynamicBody, 1.0f, {-20, 60, 20, 100}, false},
  };
  for (const Case& c : cases)
  {
    CPool pool;
    b2Body* body = CreateBoxBody(pool.m_pWorld.get(), c.rect, Params(c.type, c.density));
    // Gives the massless body motion relative to the water, so that drag would have something to
    // act on.
    if (c.type == b2_kinematicBody)
      body->SetLinearVelocity(b2Vec2(0.0f, 1.0f));
    float fraction = ApplyWaterForces(body, pool.m_pWater);
    // Box2D gives static and kinematic bodies zero mass, so dividing by it would show up here as
    // infinity or NaN.
    EXPECT_TRUE(std::isfinite(fraction)) << c.name;
    EXPECT_EQ(fraction, 0.0f) << c.name;
    b2Vec2 v0 = body->GetLinearVelocity();
    pool.m_pWorld->Step(kDt, 8, 3);
    // Without water forces a dynamic body gains just one step of gravity, 10 / 60 = 0.167 m/s,
    // while a static or kinematic one keeps its velocity.
    float expected = c.type == b2_dynamicBody ? v0.y + 10.0f * kDt : v0.y;
    EXPECT_NEAR(body->GetLinearVelocity().y, expected, 1e-6f) << c.name;
    EXPECT_EQ(body->GetAngularVelocity(), 0.0f) << c.name;
  }
  EXPECT_EQ(ApplyWaterForces(nullptr, nullptr), 0.0f);
}
