#pragma once
// STAND-IN for the render resources' shared effect definitions and the
// debris burst (world rendering replaces it): the effects that the ball and
// its spawner spawn, each null until something loads it, and a debris burst
// that only records where it was asked for. Nothing of the shader set, the
// render images or the glyphs is here yet.

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CFxSystem;
class CImageD3D;
class CLevel;

// The nine materials "grass" to "sulfur" have impact effects.
constexpr int kImpactFxMaterials = 9;

struct CKestrune_RenderResources
{
  CFxSystem* m_apImpactTouchFx[kImpactFxMaterials] = {}; // "_general/impact_touch_" + material
  CFxSystem* m_apImpactSoftFx[kImpactFxMaterials] = {};  // "_general/impact_soft_" + material
  CFxSystem* m_apImpactHardFx[kImpactFxMaterials] = {};  // "_general/impact_hard_" + material
  CFxSystem* m_pWaterSplashFx = nullptr;                  // "_general/water_splash"
  CFxSystem* m_pWaterSplashDirectionalFx = nullptr;       // "_general/water_splash_directional"
  CFxSystem* m_pBallRollOverTrailFx = nullptr;            // "_general/ball_roll_over_trail"
  CFxSystem* m_pThornsBumpFruitFx = nullptr;              // "_general/thorns_bump_fruit"
};
CKestrune_RenderResources& GetRenderResources();

// A burst of short-lived debris pieces inside a pixel rectangle.
class CFx_Debris
{
public:
  void Spawn(const CFloatRect& rect, bool flag, const std::shared_ptr<CImageD3D>& image, CLevel* level,
             int64_t gameClock);

  struct CBurst
  {
    CFloatRect m_Rect{0.0f, 0.0f, 0.0f, 0.0f};
    CLevel* m_pLevel = nullptr;
  };
  // The bursts asked for, newest last.
  static std::vector<CBurst>& Bursts();
};
