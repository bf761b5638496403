#pragma once
// The button (kind 46): a small knob sitting on the outline of its parent,
// a circle kind or a collision link, at a fraction of the outline's length.
// A ball touching it presses it ("onpress"); it comes up again on "release",
// after its auto release time or, as a pressure pad, when the last touch ends.

#include <cstdint>

#include "Kestrune_GfxItem.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CDrawContext;
class CObjectDef;

// The knob's static circle sits this far out along the outline's normal.
constexpr float kButtonBodyOffset = 12.0f;
constexpr float kButtonBodyRadius = 10.0f;
constexpr uint16_t kButtonCategoryBits = 0x0008;
constexpr uint16_t kButtonMaskBits = 0x2003;
// 2000 ms.
constexpr int32_t kButtonDefaultAutoRelease = 120;
constexpr uint32_t kButtonSoundPress = 0xDBAF73CFu;
// The editor's drag samples the outline with at most this many points.
constexpr int kButtonMaxOutlineSamples = 256;
// Drawing: the knob's width, how far a pressed knob sinks, the lamp's width
// and where it sits on the sunk knob (pixels).
constexpr float kButtonArtSize = 32.0f;
constexpr float kButtonPressDepth = 24.0f;
constexpr float kButtonLampSize = 11.0f;
constexpr float kButtonLampOffset = 18.0f;

enum EButtonStyle : int32_t
{
  ButtonStyle_Push = 0,
  ButtonStyle_Light = 1,
  ButtonStyle_Blink = 2,
  ButtonStyle_PressurePad = 3,
};
extern const char* const kButtonStyleNames[];
extern const char* const kButtonLampStyleNames[];

// Kind 46 "button".
class CObject_Button : public CObject_Child
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "parent", "angle", "auto_release_duration", "style",
  // "lamp_style", "gfx", "gfx_lamp".
  void Serialize(CSerializer& serializer) override;
  void Reset() override;
  // On the outline point, the static knob circle beyond it; no point, no body.
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  // The ball rolls over the knob.
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  // After the physics step: the automatic release.
  void Tick() override;
  bool EditHitTest(const CVector2& point) const override;
  // The pressed state (the editor tints a pressed button as disabled).
  bool IsDisabled() const override { return IsPressed(); }

  // Points on the parent's outline with their outward normals and fractions:
  // with count 1 the one point at fraction f, else samples every f. Returns
  // how many were written; 0 for a missing or unsupported parent.
  int GetParentOutlinePoints(float f, CVector2* points, CVector2* normals, float* fractions, int count) const;
  // The single point at the button's own fraction.
  bool GetOutlinePoint(CVector2& point, CVector2& normal) const;

  void Press(uint64_t data1, uint64_t data2);
  void Release();
  bool IsPressed() const;
  bool IsPressurePad() const { return m_iStyle == ButtonStyle_PressurePad; }

  // The "press" input: the instigator and the value become "onpress"'s words.
  void InputPress(uint64_t data1, uint64_t data2, CObject* origin);
  void InputRelease() { Release(); }

  int32_t m_iOutlinePosition = 0; // millionths of the outline, "angle"
  int32_t m_iAutoReleaseDuration = kButtonDefaultAutoRelease; // ticks
  int32_t m_iStyle = ButtonStyle_Push;
  int32_t m_iLampStyle = 0; // stored and edited only
  CGfxItem m_Gfx;
  CGfxItem m_GfxLamp;
  int32_t m_iPressTick = 0; // 0 while up
  int32_t m_iPressCount = 0;

private:
  int CircleOutlinePoints(const CObject& parent, float f, CVector2* points, CVector2* normals, float* fractions,
                          int count) const;
  int LinkOutlinePoints(const CObject& parent, float f, CVector2* points, CVector2* normals, float* fractions,
                        int count) const;
  // An unsupported parent is reported once per set-up, not on every query.
  mutable bool m_bParentReported = false;
};

void DescribeButton(CObjectDef& def);
