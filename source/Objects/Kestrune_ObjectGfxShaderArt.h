#pragma once
// Art kinds that animate a level's painted look without touching its
// physics: the level's caustics settings (123 "gfx_caustics"), art that
// pulses and sways (118 "gfx_bob") and art that ripples in place through a
// mesh of its own (119 "gfx_wavey").

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_ArtShaderConstants.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectGfx.h"

struct CDrawParams;

constexpr int32_t ObjectKind_GfxBob = 118;
constexpr int32_t ObjectKind_GfxWavey = 119;
constexpr int32_t ObjectKind_GfxCaustics = 123;

// Bobs of one level are out of phase by this many frames per id.
constexpr int64_t kBobPhaseFramesPerId = 8123;

// One per level (the last created wins): the scrolling caustics texture
// that lit art draws over itself.
class CObject_Gfx_Caustics : public CObject
{
public:
  CObject_Gfx_Caustics() { m_iKind = ObjectKind_GfxCaustics; }

  // Base keys, "caustics_map", "caustics_scale", "caustics_speed_x",
  // "caustics_speed_y".
  void Serialize(CSerializer& serializer) override;
  // Becomes its level's caustics object.
  void Create() override;
  // The caustics map's file name.
  char* GetEditLabel(char (&buffer)[256]) const override;

  // The texture transform for a camera (x, y the view's corner, z the
  // zoom): the offset, and the scale s = scale x 20 x z, also returned.
  float ComputeTransform(float cameraX, float cameraY, float cameraZ, float (&offset)[2], float& scale) const;
  // The constants of the view into "caustics_cloud", its draw mode into the
  // parameters and the caustics map into t2. False (the parameters as they
  // were) when that pair is not loaded.
  bool SetupShader(const CSceneView& view, CDrawParams& params) const;
  // The constants SetupShader writes, for the view and the frame's settings.
  CCausticsCloudConstants MakeConstants(const CSceneView& view) const;

  CImageResourceRef m_CausticsMap;
  float m_fScale = 100.0f;
  int32_t m_iSpeedX = 20;
  int32_t m_iSpeedY = -5;
};

enum EBobType : int32_t
{
  kBobCenter = 0,
  kBobBottomCenter = 1,
};

// Scale and sway of a bob at a moment.
struct CBobPose
{
  float m_fScale = 1.0f;
  float m_fSway = 0.0f; // radians
};

class CObject_Gfx_Bob : public CObject_Gfx
{
public:
  CObject_Gfx_Bob() { m_iKind = ObjectKind_GfxBob; }

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Box keys, its own copy of the gfx keys (no "auto_depth_scale", no
  // "light_map"), the bob keys and the texture options.
  void Serialize(CSerializer& serializer) override;

  // The pose at a 32.32 game clock, this object's phase added.
  CBobPose GetPose(int64_t gameClock) const;
  // The point the art turns and scales about.
  CVector2 GetPivot(const CFloatRect& rect) const;

  int32_t m_iBobType = kBobCenter;
  int32_t m_iScalePeriod = 270;  // frames; 0: no pulse
  float m_fScaleAmount = 5.0f;   // percent
  int32_t m_iRotatePeriod = 366; // frames; 0: no sway
  float m_fRotateAmount = 5.0f;  // hundredths of a radian
};

class CObject_Gfx_Wavey : public CObject_Gfx
{
public:
  CObject_Gfx_Wavey() { m_iKind = ObjectKind_GfxWavey; }

  void Draw(const CDrawContext& context) override;
  // The gfx keys, then "wavey_style".
  void Serialize(CSerializer& serializer) override;
  // The gfx creation, then the "_wavey" mesh found, loaded from its cache or
  // built and saved.
  void Create() override;

  // One VTT strip per image tile, the second coordinate pair the level
  // position of the vertex over this object's box.
  void BuildMesh(CRenderStripGroup_VTT& mesh) const;
  // The lean A and the strength B of a style; false for a style that waves not.
  static bool GetStyleParameters(int32_t style, CVector2& lean, CVector2& strength);

  int32_t m_iWaveyStyle = 0;
  std::shared_ptr<CRenderStripGroup_VTT> m_spMesh;
};

// "show" and "hide" of the bob and the wavey art.
void DescribeGfxShaderArt(CObjectDef& def);
