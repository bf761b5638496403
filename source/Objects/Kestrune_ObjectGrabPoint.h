#pragma once
// STAND-IN for the grab point (kind 63 "special_grab_point"; the triggers,
// cameras, guides and areas replace it): only its release of the ball that
// a teleport asks for, which here just counts; the 15-tick fade, the hero's
// rope and the timer come with the grab point. The kind table does not make
// this class yet.

#include <cstdint>

#include "Objects/Kestrune_ObjectShapes.h"

class CObject_Special_GrabPoint : public CObject_CircleBase
{
public:
  // Lets the hero and the ball go.
  void Release() { ++m_iReleases; }

  int32_t m_iReleases = 0;
};
