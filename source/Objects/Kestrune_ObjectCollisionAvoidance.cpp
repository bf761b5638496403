/*
 * Bends a freshly shot ball's path around circles by simulating its flight and adding sideways
 * speed. SteerBall runs the prediction, pushes the ball away from the first circle it would come
 * too close to, and predicts again from the new velocity until the path is clear or the limit is
 * reached. It must be called in the one tick after the flipper contact, since at other times it
 * does nothing. Positions and steps are in pixels while the body's velocity stays in metres per
 * second, so each pass converts between them.
 */
#include "Objects/Kestrune_ObjectCollisionAvoidance.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_SceneView.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Vantro/RenderShapes.h"

namespace
{
// Pixels a body moving at one metre per second covers in a tick.
constexpr float kPixelsPerTickPerMps = 1.6666667f;
// The prediction's gravity per step, per pixel per second squared.
constexpr float kGravityPerStep = 2.0f * 0.00016666666f;

CVector2 StepOf(const b2Vec2& velocity)
{
  // At 3 metres per second the ball covers 5 pixels in a tick.
  return CVector2{velocity.x * kPixelsPerTickPerMps, velocity.y * kPixelsPerTickPerMps};
}

// The first circle the path from p with step s comes within clearance of,
// and the predicted point there; null when 20 steps stay clear.
CObject_Circle* PredictHit(const CVector2& p, CVector2 s, CObject* const* avoiders, size_t count, CVector2& at)
{
  // Read on each call, so the prediction follows a change of the gravity setting.
  const float gravity = g_GameServices.m_fDebugGravity;
  CVector2 q = p;
  for (int step = 0; step < kAvoidancePredictionSteps; ++step)
  {
    // Moves before testing, so the ball's present position is not itself checked against the
    // circles.
    q = CVector2{q.x + s.x, q.y + s.y};
    for (size_t i = 0; i < count; ++i)
    {
      CObject_Circle* circle = dynamic_cast<CObject_Circle*>(avoiders[i]);
      if (!circle)
        continue;
      const float dx = q.x - static_cast<float>(circle->m_iX);
      const float dy = q.y - static_cast<float>(circle->m_iY);
      // A circle of radius 20 is avoided from 50 pixels off its centre. Comparing squares saves
      // the root.
      const float reach = static_cast<float>(circle->m_iRadius) + kAvoidanceClearance;
      if (dx * dx + dy * dy < reach * reach)
      {
        at = q;
        return circle;
      }
    }
    // Gravity bends the path after the test, so the first step uses the ball's present velocity
    // unchanged.
    s.y += gravity * kGravityPerStep;
  }
  return nullptr;
}
} // namespace

int CObject_CollisionAvoidance::SteerBall(CObject& ball, CObject* const* avoiders, size_t count)
{
  const CObject_Ball* typed = dynamic_cast<const CObject_Ball*>(&ball);
  b2Body* body = ball.m_pBody;
  // A tick of 0 stands for no flipper hit. The exact match makes this a single correction per
  // shot.
  if (!typed || !body || typed->m_iLastFlipperHitTick == 0 ||
      GetGameState().m_iTickCounter != typed->m_iLastFlipperHitTick + 1)
    return 0;
  const bool moving = body->GetType() != b2_staticBody;
  const CVector2 p{body->GetPosition().x * kPixelsPerMetre, body->GetPosition().y * kPixelsPerMetre};
  b2Vec2 velocity = body->GetLinearVelocity();
  CVector2 s = StepOf(velocity);

  if (g_bPhysicsHack && moving)
  {
    const float spin = body->GetAngularVelocity();
    // Only the spin is limited here; the path is still steered by the loop below.
    const float clamped = std::clamp(spin, -kAvoidanceMaxSpin, kAvoidanceMaxSpin);
    if (clamped != spin)
    {
      body->SetAwake(true);
      body->SetAngularVelocity(clamped);
    }
  }

  int deflections = 0;
  while (deflections < kAvoidanceMaxDeflections)
  {
    CVector2 q;
    CObject_Circle* circle = PredictHit(p, s, avoiders, count, q);
    if (!circle)
      break;
    // The editor flashes the circle that steered.
    circle->m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
    const float dx = q.x - p.x;
    const float dy = q.y - p.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that NaN stops the loop too, before the divisions by distance.
    if (!(distance > 0.0f))
      break;
    const CVector2 d{dx / distance, dy / distance};
    // The push is at right angles to the path and weakens with distance: a hit predicted 100
    // pixels ahead adds 5 metres per second, one at 250 adds 2.
    CVector2 push{d.y * kAvoidancePush / distance, -d.x * kAvoidancePush / distance};
    // Always away from the circle's side of the path.
    const float side = (q.y - static_cast<float>(circle->m_iY)) * d.x - (q.x - static_cast<float>(circle->m_iX)) * d.y;
    // With y pointing down and a path to the right, the push starts out upwards. A predicted point
    // below the circle's centre gives a positive side, and the push turns downwards.
    if (side > 0.0f)
      push = CVector2{-push.x, -push.y};
    velocity = b2Vec2(velocity.x + push.x, velocity.y + push.y);
    if (moving)
    {
      if (velocity.x != 0.0f || velocity.y != 0.0f)
        body->SetAwake(true);
      body->SetLinearVelocity(velocity);
    }
    // Read back from the body, so the next prediction uses the velocity the physics really took.
    s = StepOf(body->GetLinearVelocity());
    ++deflections;
  }
  return deflections;
}

void CObject_CollisionAvoidance::Draw(const CDrawContext& context)
{
  // The flag is cleared only while the base draws and then put back, so the circle's behaviour is
  // unchanged.
  const uint8_t hard = m_bHard;
  m_bHard = 0;
  CObject_Circle::Draw(context);
  m_bHard = hard;
  const int32_t mode = context.m_iViewMode;
  if ((mode == 2 || mode == 3) && g_GameServices.m_bEditorPunchthrough && context.m_plScratchImages)
  {
    // The hole stays 3 pixels inside the rim and at most 6 wide in radius: radius 5 gives 2,
    // radius 3 or less draws none.
    const float radius = std::min(static_cast<float>(m_iRadius) - 3.0f, 6.0f);
    if (radius > 0.0f)
      DrawDisc(*context.m_plScratchImages, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}, radius,
               CDrawParams(DrawMode_Copy, 0));
  }
}
