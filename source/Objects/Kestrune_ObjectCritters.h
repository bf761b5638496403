#pragma once
// STAND-IN for the slug critter (the pickups, specials and critters replace
// it): its state and place on the ball, attaching to the ball, the explosion
// frame, and the game state's two slots of slugs riding the main ball. The
// slug's detonation, explosion, drawing and sounds come with the critters;
// the kind table does not make this class yet.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>

#include "Objects/Kestrune_ObjectShapes.h"

class CObject_Ball;
class CDrawContext;

// Kind 80 "critter_slug".
class CObject_Critter_Slug : public CObject_PosRot
{
public:
  enum EState : int32_t
  {
    State_Free = 2,   // attachable by the slug vacuum
    State_Riding = 3, // reacting to the flippers
    State_OnBall = 6, // carried on the ball
  };

  // Puts the slug on the ball at an angle (radians) with its explosion due
  // at a game-clock frame.
  void AttachToBall(CObject_Ball& ball, float angle, int32_t explodeFrame);
  // The frame of its pending explosion; now when none is pending.
  int32_t GetExplodeFrame() const;
  // The slug vacuum reached a free slug: it attaches to the ball.
  void OnBallProxyContactWith(CObject_Ball& ball);
  void DrawOnBall(const CDrawContext&, const CObject_Ball&) const {}
  void StartDetonation() { m_bDetonating = true; }
  void Explode() { m_bExploded = true; }

  int32_t m_iState = State_Free;
  float m_fAngleOnBall = 0.0f;
  int32_t m_iExplodeFrame = -1; // -1: none pending
  bool m_bDetonating = false;
  bool m_bExploded = false;
};

// A slug riding the main ball and the two fixtures it adds to the ball.
struct CSlugOnBallSlot
{
  std::shared_ptr<CObject_Critter_Slug> m_spSlug;
  std::shared_ptr<CObject> m_spSecond;
  b2Fixture* m_apFixtures[2] = {};
};

// The game state's two slots.
constexpr int kSlugSlotCount = 2;
CSlugOnBallSlot* GetSlugSlots();
