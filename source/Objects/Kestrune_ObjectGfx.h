#pragma once
// Art object kinds.
//
// STAND-IN for the clip area (120 "gfx_clip") until the effects and art
// objects arrive: a box whose background, colour grading, bloom and
// caustics settings the frame composition reads while the camera is inside
// it; the art kinds' own drawing and editing replace it.
//
// STAND-IN for the art image kind (113 "gfx") until the art kinds arrive
// (they replace CObject_Gfx): a box holding one art item, pushed back or
// forward by its parallax and drawn through the item's parallax drawing.
// Only what the sample levels need: the art keys, the layer key, visibility
// and drawing in white; no clip objects, fades, highlights or editor
// placement.

#include <cstdint>

#include "Kestrune_GfxItem.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CImageD3D;

class CObject_Gfx_Clip : public CObject_Box
{
public:
  // Box keys, "background", "exclude_from_export", "fade_background",
  // "color_grading" (with its image and caustics map), the bloom and the
  // caustics settings.
  void Serialize(CSerializer& serializer) override;
  // The loaded images; null when missing.
  CImageD3D* GetBackgroundImage() const;
  CImageD3D* GetColorGradingImage() const;
  bool IsExcludedFromExport() const { return m_bExcludeFromExport; }

  CNamedImage m_Background;
  bool m_bExcludeFromExport = false;
  bool m_bFadeBackground = false;
  CImageResourceRef m_ColorGrading;
  float m_fBloomThreshold = 0.25f;
  float m_fBloomBlurAmount = 4.0f;
  float m_fBaseIntensity = 1.0f;
  float m_fBloomIntensity = 0.0f;
  float m_fCausticsStrength = 1.4f;
  float m_fCausticsDarken = 0.2f;
  float m_fCausticsDarkenRed = 0.0f;
  float m_fCausticsDarkenGreen = 0.0f;
  float m_fCausticsDarkenBlue = 0.0f;
};

// Names of the draw layers 0 to 32 ("_" where a layer has none).
extern const char* const kDrawLayerNames[34];

class CObject_Gfx : public CObject_Box
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Box keys, "stroke_color" (old "strokecolor"), "parallax_scale" (old
  // "parallaxscale"), "auto_depth_scale", "draworder", "gfx", "light_map"
  // and the texture options.
  void Serialize(CSerializer& serializer) override;
  // layer << 16 | depth byte << 8 | sub byte.
  int32_t GetLayerKey() const override;
  // The hidden run-time flag, so that the editor tints hidden art.
  bool IsDisabled() const override;
  // The label with the art's name after its last '/'.
  char* GetEditLabel(char (&buffer)[256]) const override;
  // The art has no content: nothing loaded, or loaded without an image.
  bool HasEditWarning() const override;

  // The box for a screen-filling backdrop, else the level's bounds.
  CIntRect GetClipRect() const;

  int32_t m_iDrawOrder = 5;
  float m_fParallax = 0.0f;
  bool m_bAutoDepthScale = true;
  Color32 m_uStrokeColour = 0;
  CGfxItem m_Gfx;
};
