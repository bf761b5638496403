#pragma once
// Skeletal animations placed as art: 115 "gfx_anim_object" plays a 2D
// animation in its box (a hold looping from a random phase, one-shots and
// new holds on impulses, "ondone_" and "onmarker_" outputs, fades, the
// use-focus highlight and a stroke colour, a parallax depth); 117
// "gfx_anim_object_platform" draws the animation of the controller glyphs
// in use; 116 "gfx_anim_object_ragdoll" hangs the animation on the bodies
// of a ragdoll built from a ragdoll level.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_AnimObject.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_Ragdoll.h"
#include "Kestrune_Serializer.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CLevel;
class CObjectDef;
struct CAnimPose;

constexpr int32_t ObjectKind_GfxAnimObject = 115;
constexpr int32_t ObjectKind_GfxAnimObjectRagdoll = 116;
constexpr int32_t ObjectKind_GfxAnimObjectPlatform = 117;
// The blend of the holds and one-shots these kinds start.
constexpr int32_t kGfxAnimBlendTicks = 10;
// The random phase: MinstdNext times this, in 32.32 ticks.
constexpr double kGfxAnimPhaseScale = 12000.0;
// The controller-glyph families that have their own animation.
constexpr int32_t kGlyphsXboxOne = 15;
constexpr int32_t kGlyphsPs4 = 16;
constexpr int32_t kGlyphsSwitch = 18;

class CObject_Gfx_AnimObject : public CObject_Box
{
public:
  CObject_Gfx_AnimObject();
  ~CObject_Gfx_AnimObject() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Box keys, "hidden", "flipped", "anim_object", "anim_hold",
  // "blend_duration", "ignore_slowmotion", "stroke_color",
  // "parallax_scale", "fade_duration", "draworder".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override;
  int32_t GetLayerKey() const override;
  void OnAnimDone(uint64_t argument) override;
  void OnAnimMarker(uint64_t argument) override;
  void OnAnimMarkerTimer(uint64_t argument) override;
  std::string GetReferenceName(const char* key) const override;
  void ListInputs(std::vector<std::string>& names) const override;
  void ListOutputs(std::vector<std::string>& names) const override;
  char* GetEditLabel(char (&buffer)[256]) const override;
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;

  // Inputs "fade_in" and "fade_out", over the fade duration.
  void FadeIn();
  void FadeOut();

  // The animation's clock: the tick counter with "ignore_slowmotion", else
  // the game clock (32.32).
  int64_t Clock() const;
  // The animation when it is there and did not fail.
  CAnimObject2D* GetUsableAnim() const;
  // Scale and offsets of an animation's reference rectangle on the box.
  bool GetPlacement(const CAnimObject2D& anim, bool mirrored, float& scale, float& ox, float& oy) const;
  // The draw colour, stroke substituted, at the alpha.
  CDrawParams GetDrawParams(const CDrawContext& context, int32_t alpha) const;
  // Draws the animation at its place (with the highlight) and returns
  // whether it did.
  bool DrawAnimation(const CDrawContext& context, CKestrune_AnimObject& anim, bool mirrored, float growth);

  CKestrune_AnimObject m_Anim;
  CAnimObjectRef m_AnimRef; // "anim_object"
  CAnimNameRef m_HoldAnim;  // "anim_hold"
  float m_fParallax = 0.0f;
  int32_t m_iDrawOrder = 5;
  Color32 m_uStrokeColour = 0;
  int32_t m_iBlendDuration = kGfxAnimBlendTicks; // frames
  int32_t m_iFadeDuration = 15;                  // frames
  bool m_bIgnoreSlowMotion = false;
  CFixedFade m_Fade{-1, 0, 0, 0};
  CFloatRect m_DrawRect{0.0f, 0.0f, 0.0f, 0.0f};
  CHighlight m_Highlight;
};

class CObject_Gfx_AnimObject_Platform : public CObject_Gfx_AnimObject
{
public:
  CObject_Gfx_AnimObject_Platform();

  void Draw(const CDrawContext& context) override;
  // The base keys, then "anim_object_xbox_one", "anim_object_ps4" and
  // "anim_object_switch".
  void Serialize(CSerializer& serializer) override;
  void Create() override;

  // The animation of the glyph family, the default one when that family
  // has none.
  CKestrune_AnimObject& SelectAnim(int32_t glyphs);

  CKestrune_AnimObject m_XboxOne;
  CAnimObjectRef m_XboxOneRef;
  CKestrune_AnimObject m_Ps4;
  CAnimObjectRef m_Ps4Ref;
  CKestrune_AnimObject m_Switch;
  CAnimObjectRef m_SwitchRef;
};

class CObject_Gfx_AnimObject_Ragdoll : public CObject_Gfx_AnimObject
{
public:
  CObject_Gfx_AnimObject_Ragdoll();
  ~CObject_Gfx_AnimObject_Ragdoll() override;

  bool IsVisible(const CDrawContext&) override { return true; }
  void Draw(const CDrawContext& context) override;
  // The base keys, then "ragdoll_level" and "ragdoll_scale".
  void Serialize(CSerializer& serializer) override;
  void Create() override;

  // Builds the ragdoll once its level is loaded; whether one exists now.
  bool TryBuild();

  std::string m_sRagdollLevel;
  float m_fRagdollScale = 0.1f;
  std::shared_ptr<CLevel> m_spRagdollLevel;
  CRagdollDesc m_Desc;
  CRagdoll m_Ragdoll;
  // Set only once a ragdoll exists: a level still loading is tried again.
  bool m_bBuilt = false;
  // The level came (or failed) and made no ragdoll: no more tries.
  bool m_bGaveUp = false;
  std::unique_ptr<CAnimPose> m_pPose;
};

void DescribeGfxAnimObject(CObjectDef& def);
void DescribeGfxAnimObjectPlatform(CObjectDef& def);
void DescribeGfxAnimObjectRagdoll(CObjectDef& def);
