#pragma once
// STAND-IN for the map screen (CKestrune_Map; the interface and screens
// replace it): what the frame composition reads of it. It never opens
// here: its two opening fades stay at 0, it has no "map/clouds" image and
// no markers to draw. Of its editor images only "fx/beam8" is requested,
// when the first map link asks for it.

#include <algorithm>
#include <memory>

#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SlowMotion.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Image.h"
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

  // "fx/beam8", editor only; quiet, so that a data tree without it draws no
  // beam. The map links that draw it hold it, so no texture outlives them.
  std::shared_ptr<CImageD3D> GetBeamImage()
  {
    std::shared_ptr<CImageD3D> beam = m_wpBeam.lock();
    if (!beam && g_GameServices.m_bEditorEnabled && g_GameServices.m_pResourceHandler)
    {
      beam = GetImageResource(*g_GameServices.m_pResourceHandler, "fx/beam8", 0x200 | ImageFlag_LoadQuiet);
      m_wpBeam = beam;
    }
    return beam;
  }
  std::weak_ptr<CImageD3D> m_wpBeam;
};

inline CKestrune_Map& GetKestruneMap()
{
  static CKestrune_Map s_Map;
  return s_Map;
}
