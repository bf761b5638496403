#pragma once
// Kind 56 "special_tunnel": a short wall with a mouth on one side. A ball
// resting in the mouth offers the use prompt; using it jumps the hero out
// and pushes the ball through the wall. A ball from the far side passes on
// its own and is braked while the tunnel holds it.
// Kind 64 "special_shortcut": a dynamic bar hinged on a base by a short
// rope that the ball knocks over one way only; once over it stays open, and
// "open" is saved.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "FxSystem.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CAnimObject2DRef;
class CAnimObject2D;
class CObject_Ball;
class CObjectDef;

constexpr int32_t kKindSpecialTunnel = 56;
constexpr int32_t kKindSpecialShortcut = 64;

constexpr uint16_t kTunnelWallCategoryBits = 0x0200;
constexpr uint16_t kTunnelWallMaskBits = 0x6C03;
constexpr uint16_t kTunnelMouthCategoryBits = 0x0008;
constexpr uint16_t kTunnelMouthMaskBits = 0x0001;
// The second scene entry, drawn after the ball (layer 13).
constexpr uint32_t kTunnelFrontLayerKey = 0xD80FF;
constexpr int32_t kTunnelBackLayer = 6;
constexpr int32_t kTunnelFrontLayer = 13;
constexpr uint32_t kTunnelPeekSound = 0x22938E8Eu;
constexpr uint32_t kTunnelUseSound = 0x8E97ABABu;
// "jumpout_left" among the use icons, whichever side the mouth is on.
constexpr int32_t kTunnelUseIcon = 4;
constexpr int32_t kTunnelFocusFadeIn = 6;
constexpr int32_t kTunnelFocusFadeOut = 12;
// Wall contacts beginning this many game-clock frames after a use pass.
constexpr int32_t kTunnelUsePassFrames = 10;
constexpr int32_t kTunnelHangFrames = 40;
constexpr float kTunnelPushScale = 0.02f;
// A ball from the far side enters at no more than this (pixels per second)
// and is braked by the hold until below the square root of 1000.
constexpr float kTunnelEntrySpeed = 400.0f;
constexpr float kTunnelEntrySpin = 8.0f;
constexpr float kTunnelHoldBrake = 0.98f;
constexpr float kTunnelHoldEndSpeed = 31.622776f;
constexpr float kTunnelArtUnit = 120.0f; // pixels per package unit
constexpr float kTunnelFrontDepth = -26.453125f;
constexpr uint32_t kTunnelLoadFlags = 512;

extern const char* const kShortcutStyleNames[];

constexpr float kShortcutOpenAngle = 0.5f;
constexpr float kShortcutRopeLength = 2.0f;
constexpr uint32_t kShortcutLoadFlags = 512;
constexpr uint32_t kShortcutSoundImpact = 0x4BC845B9u;
constexpr float kShortcutImpactThreshold = 80.0f;

class CObject_Special_Tunnel : public CObject
{
public:
  ~CObject_Special_Tunnel() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // The base keys, "push_force", "flipped", "stroke_color", "hide_in_artmode".
  void Serialize(CSerializer& serializer) override;
  // Wall and mouth, glow, package, the second scene entry.
  void Create() override;
  void OnDestroy() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* manifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  void OnUsePress() override;
  void UpdateCapturedBall() override;
  // Properties only: the scene entries stay.
  void OnEdited() override;
  CIntRect GetBounds() const override { return CIntRect{0, 0, 0, 0}; }

  // The mouth's box (pixels): left of the wall, or right when flipped.
  CFloatRect GetMouthRect() const;
  // Whether the layer of the package shows at the frame of its first action.
  static bool IsPackageLayerVisible(const CAnimObject2D& package, int layer, int32_t frame);
  bool IsUseFocus() const;

  int32_t m_iPushForce = 100;   // "push_force"
  Color32 m_uStrokeColor = 0;   // "stroke_color"
  bool m_bHideInArtMode = false; // "hide_in_artmode"

  b2Body* m_pMouth = nullptr; // owned by the level's world
  CFxInstance m_Glow;
  std::shared_ptr<CFxSystem> m_spGlowFx; // "_general/tunnel_glow" or its flipped twin
  std::shared_ptr<CAnimObject2DRef> m_spPackage; // "objects/tunnel/tunnel"
  int32_t m_iLastUseFrame = 0; // game clock
  CObject_Ball* m_pHeldBall = nullptr;

private:
  CObject_Ball* MainBall() const;
  void TakeFocus();
  void EndHold();
  void DrawPass(const CDrawContext& context, bool front);
};

class CObject_Special_Shortcut : public CObject_PosRot
{
public:
  ~CObject_Special_Shortcut() override;

  bool IsVisible(const CDrawContext& context) override;
  // Also where it tells that its bar has fallen.
  void Draw(const CDrawContext& context) override;
  // The base keys, "angle", "stroke_color", "style".
  void Serialize(CSerializer& serializer) override;
  void SerializeSaveState(CSerializer& serializer) override;
  // The bar, the two bases and the rope between them.
  void Create() override;
  void OnDestroy() override;
  CIntRect GetBounds() const override { return CIntRect{0, 0, 0, 0}; }

  // The angle the bar falls towards: the stop's direction (radians).
  float GetStopAngle() const;
  // The point the bar turns about (pixels).
  CVector2 GetHinge() const;
  // Opens when the bar has turned more than 0.5 rad; whether it is open.
  bool CheckOpen();
  bool IsOpen() const { return m_uOpen != 0; }
  // A solved contact with another object: the impact sounds on that
  // object's surface material.
  void OnContactImpulse(CObject& other, b2Contact* contact, const b2ContactImpulse* impulse);

  Color32 m_uStrokeColor = 0; // "stroke_color"
  int32_t m_iStyle = 0;       // "style"
  uint8_t m_uOpen = 0;        // saved "open"
  std::shared_ptr<CImageD3D> m_spBarImage;
  b2Body* m_apBases[2] = {}; // owned by the level's world
  b2Joint* m_pRope = nullptr;
  CSurfaceSound m_SurfaceSound;

private:
  void DestroyParts();
};

void DescribeSpecialTunnel(CObjectDef& def);
void DescribeSpecialShortcut(CObjectDef& def);
