#pragma once
// STAND-IN for the link kinds (the physical table elements replace it): the
// link base with the surface "material" that the ball's surface sound reads
// and the slow-down link's maximum speed that the ball's slow-down reads.
// No nodes, bodies, properties or drawing yet, and the kind table does not
// make these classes yet.

#include <cstdint>

#include "Objects/Kestrune_Object.h"

class CObject_LinkBase : public CObject
{
public:
  int32_t m_iMaterial = 13; // "material", 13 "default"
};

// Kind 74 "link_slowdown": its pre-solve with a ball records itself and the
// game clock in the ball; the ball then slows down below the maximum speed.
class CObject_Link_Slowdown : public CObject_LinkBase
{
public:
  int32_t m_iMaxSpeed = 0; // pixels per second
};
