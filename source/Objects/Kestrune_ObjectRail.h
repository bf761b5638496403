#pragma once
// STAND-IN for the rails (the physical table elements replace it): a rail
// taking the ball, and the rail link with its "metal_rail" material. The
// rails' paths, bodies, properties, drawing and the ball's guidance along
// them come with the rail kinds; the kind table does not make these classes
// yet.

#include <cstdint>

#include "Objects/Kestrune_ObjectLink.h"

class CObject_Ball;

// Kind 7 "link_rail".
class CObject_Rail : public CObject_LinkBase
{
public:
  // Holds the ball: holder, rail mask on its first fixture, the speed
  // record, layer and material copied into it, the ball on the rail's layer.
  void TakeBall(CObject_Ball& ball);

  int32_t m_iMaxSpeed = 0;       // "max_speed"
  int32_t m_iMinSpeed = 0;       // "min_speed"
  int32_t m_iMaxFinishSpeed = 0; // "max_finish_speed"
  int32_t m_iDrawLayer = 16;
};

// Kind 9 "rail_link": a link of rail nodes; its material defaults to "metal_rail".
class CObject_RailLink : public CObject_LinkBase
{
public:
  CObject_RailLink() { m_iMaterial = 9; }
};
