#pragma once
// Water forces on a body: the overlap of each of its fixtures with the water
// fixture (circles as octagons, clipped Sutherland-Hodgman), buoyancy at the
// overlap's centroid and drag and lift on its edges. World space, metres.

#include <box2d/box2d.h>

#include <cstdint>

constexpr int kMaxClipPolygonPoints = 32;

struct CClipPolygon
{
  b2Vec2 m_aPoints[kMaxClipPolygonPoints];
  int32_t m_iCount = 0;
};

// A fixture as a world-space polygon: a polygon's vertices through its
// body's transform, a circle as the regular octagon of its radius around its
// centre. False (and no points) for other shapes.
bool FixtureWorldPolygon(const b2Fixture* fixture, CClipPolygon& out);
// The subject fixture clipped by every edge of the clip fixture (points on an
// edge are outside). True when a point remains.
bool ClipFixtureToFixture(const b2Fixture* subject, const b2Fixture* clip, CClipPolygon& out);
// Centroid of the closed polygon; the area is 0 (and the centroid left
// undivided) when it is not above the float epsilon.
b2Vec2 PolygonCentroid(const CClipPolygon& polygon, float& area);
// Buoyancy, drag and lift of the water body's first fixture on every fixture
// of the body (forces on dynamic bodies only); the mean submerged fraction of
// the overlapping fixtures, 0 when none overlaps. A body without mass, or a
// fixture without density, adds a fraction of 0.
float ApplyWaterForces(b2Body* body, b2Body* water);
