#pragma once
// Two box areas that change how balls behave inside them and fire nothing:
// water (kind 78), whose body gives the ball its fluid and whose fill shows
// it, and the area in which balls may rest on each other for good (kind 79).
// The ball applies the water's forces and keeps the count of stacking areas
// it touches (Kestrune_ObjectBall.cpp).

#include <cstdint>

#include "Objects/Kestrune_ObjectShapes.h"

class CDrawContext;
class CObjectDef;

// The water fixture's density is the fluid density of the ball's buoyancy.
constexpr float kWaterDensity = 1.8f;
// Filters of the two areas: trigger and area bodies; the water meets the
// balls and the physics-simulated dynamics, the stacking area balls only.
constexpr uint16_t kAreaCategoryBits = 0x0008;
constexpr uint16_t kWaterMaskBits = 0x2003;
constexpr uint16_t kStackedBallsMaskBits = 0x0003;
// The art-mode flag of a draw context.
constexpr uint32_t kDrawFlagArtMode = 0x200;

// The fill of a water area drawn in a colour: every channel x 160 / 255,
// the alpha x 64 / 255, both rounded down.
Color32 WaterFillColour(Color32 colour);

// Kind 78 "water".
class CObject_Area_Water : public CObject_Box
{
public:
  void Draw(const CDrawContext& context) override;
  // A static body over the whole turned box.
  void Create() override;
  // The box kinds push nothing: the contact is off in every step.
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  // Taken only when the whole unturned box lies inside.
  bool EditInRect(const CFloatRect& rect) const override;
  // The unturned box (the hero finds the surface from it).
  CIntRect GetBounds() const override;
};

// Kind 79 "area_allow_stacked_balls".
class CObject_Area_AllowStackedBalls : public CObject_Box
{
public:
  void Draw(const CDrawContext& context) override;
  void Create() override;
  // The touching ball's count of such areas, up at the begin and down at the
  // end, whether or not the area is disabled.
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
};

// "enable" and "disable" of the water.
void DescribeAreaWater(CObjectDef& def);
