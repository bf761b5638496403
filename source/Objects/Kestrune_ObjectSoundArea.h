#pragma once
// STAND-IN for the sound-area kind (kind 149, "sound_area") until the
// specials arrive: the fields and calls the sound handler reads.

#include "Objects/Kestrune_ObjectShapes.h"

class CObject_Sound_Area : public CObject_Box
{
public:
  CObject_Sound_Area() { m_iKind = ObjectKind_SoundArea; }

  // The point of the rotated box nearest to the reference point.
  CVector2& GetPosition(CVector2& out, const CVector2& reference) const override;
  // 1 inside the box taken without its rotation, falling linearly to 0 at
  // the range outside it.
  float GetVolumeAt(const CVector2& position) const;

  int32_t m_iRange = 0;      // pixels of fade outside the box
  int32_t m_iReverbType = 0; // 1 to 4 pick a room bus, anything else none
  bool m_bIndoor = false;
};
