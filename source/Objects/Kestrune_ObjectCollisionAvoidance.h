#pragma once
// Kind 53 "collision_avoidance": a static circle that flipper shots steer
// around. In the tick after a held flipper last touched a ball, the ball's
// flight is predicted a short way ahead and nudged sideways past any such
// circle it would clip.

#include <cstddef>
#include <cstdint>

#include "Objects/Kestrune_ObjectShapes.h"

class CDrawContext;

// The developers' menu switch "physics_hack" (off at start): the steered
// ball's spin is clamped while it is on.
inline bool g_bPhysicsHack = false;

// The prediction: steps ahead, the clearance added to a circle's radius
// (pixels), at most this many deflections, and the push (metres per second
// times pixels of distance to the predicted hit).
constexpr int kAvoidancePredictionSteps = 20;
constexpr float kAvoidanceClearance = 30.0f;
constexpr int kAvoidanceMaxDeflections = 5;
constexpr float kAvoidancePush = 500.0f;
constexpr float kAvoidanceMaxSpin = 5.0f;

class CObject_CollisionAvoidance : public CObject_Circle
{
public:
  // The circle's drawing without the hard-corner mark, and with the editor's
  // punch-through a small hole at the centre.
  void Draw(const CDrawContext& context) override;

  // Steers the ball past the circles, once, in the tick after its last
  // held-flipper contact. Returns the number of deflections.
  static int SteerBall(CObject& ball, CObject* const* avoiders, size_t count);
};
