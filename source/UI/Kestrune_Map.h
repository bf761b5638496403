#pragma once
// STAND-IN for the map screen (CKestrune_Map; the interface and screens
// replace it): what the frame composition reads of it. It never opens
// here: its two opening fades stay at 0, it has no "map/clouds" image and
// no markers to draw.

#include <algorithm>
#include <memory>

#include "Kestrune_SlowMotion.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CDrawContext;

class CKestrune_Map
{
public:
  // The larger of the two opening fades, 0 to 1.
  float GetOpening(int32_t tick) const
  {
    return static_cast<float>(std::max(m_OpenFade.GetValue(tick), m_ZoomFade.GetValue(tick))) * (1.0f / 65536.0f);
  }
  void DrawMarkers(const CDrawContext&) {}

  CFixedFade m_OpenFade{-1, 0, 0, 0};
  CFixedFade m_ZoomFade{-1, 0, 0, 0};
  std::shared_ptr<CImageD3D> m_spClouds; // "map/clouds"
};

inline CKestrune_Map& GetKestruneMap()
{
  static CKestrune_Map s_Map;
  return s_Map;
}
