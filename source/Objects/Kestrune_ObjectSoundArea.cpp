// STAND-IN: see Kestrune_ObjectSoundArea.h.
#include "Objects/Kestrune_ObjectSoundArea.h"

#include <algorithm>
#include <cmath>

// Gives the sound handler two views of a sound area: where its sound comes from, and how strongly
// it applies at a position. GetPosition respects the box's rotation, held in millionths of a
// radian, and returns a point inside the box unchanged but for rounding.
CVector2& CObject_Sound_Area::GetPosition(CVector2& out, const CVector2& reference) const
{
  CVector2 centre;
  CObject::GetPosition(centre, reference);
  float angle = static_cast<float>(m_iAngle) * 1e-6f;
  float c = std::cos(angle);
  float s = std::sin(angle);
  float dx = reference.x - centre.x;
  float dy = reference.y - centre.y;
  // Into the box's frame, clamped to the box, and back.
  float lx = std::clamp(dx * c + dy * s, -static_cast<float>(m_HalfSize.x), static_cast<float>(m_HalfSize.x));
  float ly = std::clamp(-dx * s + dy * c, -static_cast<float>(m_HalfSize.y), static_cast<float>(m_HalfSize.y));
  out.x = centre.x + lx * c - ly * s;
  out.y = centre.y + lx * s + ly * c;
  return out;
}

// With a range of 200, a point 50 pixels outside gives 0.75; past a corner the distance is
// diagonal.
float CObject_Sound_Area::GetVolumeAt(const CVector2& position) const
{
  CVector2 centre;
  CObject::GetPosition(centre, position);
  float dx = std::max(std::fabs(position.x - centre.x) - static_cast<float>(m_HalfSize.x), 0.0f);
  float dy = std::max(std::fabs(position.y - centre.y) - static_cast<float>(m_HalfSize.y), 0.0f);
  float distance = std::sqrt(dx * dx + dy * dy);
  if (m_iRange <= 0)
    return distance > 0.0f ? 0.0f : 1.0f;
  return 1.0f - std::min(distance / static_cast<float>(m_iRange), 1.0f);
}
