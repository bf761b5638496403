#pragma once
// Art object kinds placed as boxes: the art image kind (113 "gfx", also the
// base of the other art kinds), billboards (114 "gfx_billboard") and clip
// areas (120 "gfx_clip").
//
// A gfx shows one art item (a large tiled image stretched over its art
// rectangle), pushed back or forward by its parallax, clipped to a clip
// area, faded by impulses and outlined by a stroke colour or the use-focus
// highlight. A clip area marks a region: art named to it is drawn only
// inside it, and the frame composition blends the background, colour
// grading, bloom and caustics settings of every clip in view.

#include <cstdint>
#include <string>

#include "Kestrune_GfxItem.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_Serializer.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CImageD3D;
class CObjectDef;

constexpr int32_t ObjectKind_Gfx = 113;
constexpr int32_t ObjectKind_GfxBillboard = 114;
constexpr int32_t ObjectKind_GfxClip = 120;

// Names of the draw layers 0 to 32 ("_" where a layer has none).
extern const char* const kDrawLayerNames[34];

// Bloom presets by "bloom_preset" index (0 "custom" keeps the stored values).
struct CBloomPreset
{
  const char* m_pName;
  float m_fThreshold;
  float m_fBlurAmount;
  float m_fBaseIntensity;
  float m_fBloomIntensity;
};
constexpr int32_t kBloomPresetCount = 9;
extern const CBloomPreset kBloomPresets[kBloomPresetCount];
extern const char* const kBloomPresetNames[kBloomPresetCount + 1];

class CObject_Gfx_Clip : public CObject_Box
{
public:
  CObject_Gfx_Clip() { m_iKind = ObjectKind_GfxClip; }

  // Passes the view filter and the box overlaps the view, in whole pixels.
  bool IsVisible(const CDrawContext& context) override;
  // Editor only: the box in the all and gfx view modes while selected.
  void Draw(const CDrawContext& context) override;
  // Box keys, "clip_name", "background", "exclude_from_export",
  // "fade_background", "color_grading", "bloom_preset", the bloom and the
  // caustics settings.
  void Serialize(CSerializer& serializer) override;
  // Each side rounded to the grid and at least 256.
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;
  // The clip name for "clip_to", else "".
  std::string GetReferenceName(const char* key) const override;
  char* GetEditLabel(char (&buffer)[256]) const override;

  // The loaded images; null when missing.
  CImageD3D* GetBackgroundImage() const;
  CImageD3D* GetColorGradingImage() const;
  bool IsExcludedFromExport() const { return m_bExcludeFromExport; }
  // The preset's four values over the bloom members (not for "custom").
  void ApplyBloomPreset();

  std::string m_sClipName;
  CNamedImage m_Background;
  bool m_bFadeBackground = false;
  bool m_bExcludeFromExport = false;
  CImageResourceRef m_ColorGrading;
  float m_fBloomThreshold = 0.25f;
  float m_fBloomBlurAmount = 4.0f;
  float m_fBaseIntensity = 1.0f;
  float m_fBloomIntensity = 0.0f;
  int32_t m_iBloomPreset = 1;
  float m_fCausticsStrength = 1.4f;
  float m_fCausticsDarkenRed = 0.0f;
  float m_fCausticsDarkenGreen = 0.0f;
  float m_fCausticsDarkenBlue = 0.0f;
  float m_fCausticsDarken = 0.2f;
};

// 16.16 values of the art fades.
constexpr int32_t kGfxFadeOpaque = 0x10000;
constexpr int32_t kGfxFadeTicks = 15;
// The reference key that names the use-focus highlight.
constexpr const char kGfxReferenceHighlight[] = "highlight";

// Alpha of a fade at the tick: min(value >> 8, 255).
int32_t GfxFadeAlpha(const CFixedFade& fade, int32_t tick);
// The layer key of art at a parallax: layer << 16 | depth byte << 8 | sub.
int32_t GfxLayerKey(float parallax, int32_t drawOrder, int32_t subByte);
// Starts a fade toward the end value over the ticks on the level's clock;
// outside the current level the fade stands at its end at once.
void StartGfxFade(CFixedFade& fade, const CObject& object, int32_t target, int32_t ticks);

class CObject_Gfx : public CObject_Box
{
public:
  CObject_Gfx();

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Box keys, "hidden", "manual_placement", "exclude_from_export",
  // "clip_to", "stroke_color" (old "strokecolor"), "parallax_scale" (old
  // "parallaxscale"), "auto_depth_scale", "draworder", "gfx", "light_map"
  // and the texture options.
  void Serialize(CSerializer& serializer) override;
  // Manual placement for an empty art rectangle, the box on the art in the
  // editor, the clip resolved, the fade opaque.
  void Create() override;
  // layer << 16 | depth byte << 8 | sub byte.
  int32_t GetLayerKey() const override;
  bool EditHitTest(const CVector2& point) const override;
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;
  // The art has no content: nothing loaded, or loaded without an image.
  bool HasEditWarning() const override;
  // The hidden run-time flag, so that the editor tints hidden art.
  bool IsDisabled() const override;
  CIntPoint SnapEditPosition(const CIntPoint& position, int32_t grid) const override;
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;
  bool IsRedundant() const override;
  std::string GetReferenceName(const char* key) const override;
  // The label with the art's name after its last '/'.
  char* GetEditLabel(char (&buffer)[256]) const override;

  // Inputs "fade_in" and "fade_out".
  void FadeIn();
  void FadeOut();

  // Level pixels: the art rectangle, or with manual placement the box (its
  // height from the image's aspect once loaded).
  CFloatRect GetDrawRect() const;
  // The clip area's bounds, the box for a backdrop (parallax -1), else the
  // level's bounds.
  CIntRect GetClipRect() const;
  // The draw colour and the stroke colour at the alpha.
  void GetDrawColors(const CDrawContext& context, int32_t alpha, Color32& colour, Color32& stroke) const;
  // The label, the clip outline and the icon of the editor.
  void DrawEditLabel(const CDrawContext& context);
  bool IsImageLoaded() const;
  int32_t GetFadeAlpha() const;

  int32_t m_iDrawOrder = 5;
  bool m_bManualPlacement = false;
  float m_fParallax = 0.0f;
  bool m_bAutoDepthScale = true;
  bool m_bExcludeFromExport = false;
  Color32 m_uStrokeColour = 0;
  CGfxItem m_Gfx;
  int32_t m_iClipId = -1;
  CObject* m_pClip = nullptr; // not owned: a clip area of the same level
  CFixedFade m_Fade{-1, 0, 0, 0};
  CHighlight m_Highlight;
  // A missing image is reported once, not every frame.
  bool m_bReportedMissing = false;
};

class CObject_Gfx_Billboard : public CObject_Box
{
public:
  CObject_Gfx_Billboard() { m_iKind = ObjectKind_GfxBillboard; }

  void Draw(const CDrawContext& context) override;
  // Box keys, "hidden", "image", "exclude_from_export", "draworder".
  void Serialize(CSerializer& serializer) override;
  int32_t GetLayerKey() const override { return m_iDrawOrder << 16 | 0x80FF; }
  bool HasEditWarning() const override { return !IsImageLoaded(); }
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;
  char* GetEditLabel(char (&buffer)[256]) const override;

  bool IsImageLoaded() const;
  // The drawn size (width, height) fitted into the box at the image's aspect.
  CVector2 GetFittedSize() const;

  CNamedImage m_Image;
  int32_t m_iDrawOrder = 5;
  bool m_bExcludeFromExport = false;
  bool m_bReportedMissing = false;
};

// Whether a drawing of the frame leaves out art kept out of exports.
bool IsExportFrame(const CDrawContext& context);
// Reports once per object that its art could not be loaded.
void ReportMissingArt(const CObject& object, const std::string& name, bool& reported);
// The rectangles of the world map's areas in the level's coordinates, and
// the editor's snap of box edges onto them within 4 grid steps.
std::vector<CIntRect> WorldMapAreaRects(const CLevel* level);
void AlignToMapAreas(const CLevel* level, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom, int32_t grid,
                     bool moveWhole);

void DescribeGfx(CObjectDef& def);
void DescribeGfxBillboard(CObjectDef& def);
void DescribeGfxClip(CObjectDef& def);
