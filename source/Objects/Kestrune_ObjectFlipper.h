#pragma once
// The basic flipper: a kinematic paddle that turns about its pivot while the
// flipper button of its side is held, steered tick by tick towards its
// raised or resting angle. Also the rules every flipper kind shares: the
// input gate, the visibility test and the fixture hit test; and two more
// kinds: the flipper lock (a ball lock whose paddle shoots the held ball on
// a fresh press) and the curved flipper (a kinematic curved paddle).

#include <cstdint>
#include <memory>

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CDrawContext;
class CImageD3D;
class CObjectDef;

// The paddle rises this far above rest (radians), by at most the step per tick.
constexpr float kFlipperRaisedAngle = 0.87964594f;
constexpr float kFlipperMaxStep = 0.4f;
// Below this step left to go the paddle counts as raised.
constexpr float kFlipperRaisedSlack = 0.05f;
// Pixels per tick at which a displaced paddle returns to its anchor.
constexpr float kFlipperAnchorPull = 2.2f;

// Collision filter of every flipper fixture.
constexpr uint16_t kFlipperCategoryBits = 0x0100;
constexpr uint16_t kFlipperMaskBits = 0x6C03;

// Shared sound events; flippers sounding the same one in a frame share an emitter.
constexpr uint32_t kFlipperSoundFlipLeft = 0x02860257u;
constexpr uint32_t kFlipperSoundFlipRight = 0x1B121DA0u;
constexpr uint32_t kFlipperSoundReleaseLeft = 0x251CBDBCu;
constexpr uint32_t kFlipperSoundReleaseRight = 0x0E2426F7u;
// Where along the paddle the ball touched, 0 at the left end, 1 at the right.
constexpr uint32_t kFlipperHitPositionParameter = 0x226C6724u;

// The highlight strip's columns and how long it glows after a touch (ticks).
constexpr int kFlipperHighlightColumns = 17;
constexpr int32_t kFlipperHighlightTicks = 60;
constexpr int32_t kFlipperHighlightFadeTicks = 12;

// A ball leaving a raised paddle's tip this fast (pixels per second)
// outward starts its strike trail for this long (seconds).
constexpr float kFlipperStrikeSpeed = 300.0f;
constexpr float kFlipperStrikeHitPosition = 0.9f;
constexpr float kFlipperStrikeTrailSeconds = 1.2f;

// True while the flipper buttons must not move any flipper: a dialog, a
// script waiting for a button, a fade heading to full cover, the map screen,
// a pause or main menu page, a splash screen or a script's controls lock.
bool IsFlipperInputBlocked();
// The flipper kinds' visibility: the view filter, not view mode 4, and the
// position strictly inside the view grown by 256 pixels.
bool IsFlipperVisible(const CObject& flipper, const CDrawContext& context);
// Whether the point (pixels) lies in any fixture of the body as it stands now.
bool FlipperFixtureHitTest(const b2Body* body, const CVector2& point);

// The paddle's shape and surface, from the settings when the application runs.
struct CFlipperShape
{
  float m_fPivotRadius = 24.0f; // "debug_flipper0_radius1"
  float m_fTipRadius = 15.0f;   // "debug_flipper0_radius0"
  float m_fLengthX = 120.0f;    // "debug_flipper0_lengthx"
  float m_fLengthY = 55.0f;     // "debug_flipper0_lengthy"
  float m_fFriction = 0.3f;     // "debug_friction_flipper"
  float m_fRestitution = 0.05f; // "debug_restitution_flipper"
};
CFlipperShape GetFlipperShape();

// Kind 31 "flipper_basic".
class CObject_Flipper_Basic : public CObject_PosRot
{
public:
  ~CObject_Flipper_Basic() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", "left", "disabled", "bridge", "locked_upright",
  // "draworder", "gfx".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // The body is built anew at rest; the flags stay.
  void OnLevelLeave() override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  int32_t GetLayerKey() const override;
  void Tick() override;
  bool EditHitTest(const CVector2& point) const override;

  bool IsLeft() const { return m_iLeft != 0; }
  // The button of the flipper's side as the gate lets it through; false
  // while disabled.
  bool IsButtonHeld() const;
  // The kinematic paddle at rest at the object's position.
  void CreateBody();
  // The turn of the paddle away from rest (radians, body sense); 0 without a body.
  float GetBodyAngle() const;
  // The paddle axis angle of the contact rule and the drawing.
  float GetPaddleAxisAngle() const;

  void InputLockUpright() { m_bLocked = true; }
  void InputUnlockUpright() { m_bLocked = false; }

  int32_t m_iLeft = 0;
  bool m_bBridge = true; // kept for the level files only
  bool m_bLockedUpright = false;
  int32_t m_iDrawOrder = 13;
  CGfxItem m_Gfx;
  std::shared_ptr<CImageD3D> m_spBaseImage;
  std::shared_ptr<CImageD3D> m_spDisabledImage;
  std::shared_ptr<CImageD3D> m_spAddImage;
  bool m_bUp = false;     // "onflip" was fired and "onrelease" not yet
  bool m_bLocked = false; // held upright
  bool m_bRaised = false; // recomputed each tick
  int32_t m_iLastBallContactTick = 0;
  float m_fHitPosition = 0.0f;
  bool m_bHighlightWarmed = false; // its unlit highlight drawn once
};

void DescribeFlipperBasic(CObjectDef& def);

// Kind 34 "flipper_lock": holds a caught ball until a fresh press of its
// side's button shoots it along the paddle, or shoots it the lock's way
// after "duration".
class CObject_Flipper_Lock : public CObject_Lock
{
public:
  ~CObject_Flipper_Lock() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", "duration" (400), "force", "flipper_force",
  // "flipped", "disabled", "hidden", "gfx"; radius 24, every ball style and
  // both kinds of ball after every visit.
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void UpdateCapturedBall() override;
  void Lock(CObject_Ball& ball) override;

  // The paddle's direction (radians): the angle, turned half round when flipped.
  float GetPaddleAngle() const;
  // The side's button as the gate lets it through, false while a button
  // held at the catch has not been let go.
  bool IsButtonHeld() const;
  // The same, first clearing the wait once the button is found up.
  bool TestButton();

  int32_t m_iFlipperForce = 100;
  int32_t m_iSide = 0; // 0 the left button, 1 the right one
  bool m_bWaitForRelease = false;
  std::shared_ptr<CImageD3D> m_spPaddleImage;
};

// Kind 38 "flipper_curved".
class CObject_Flipper_Curved : public CObject_PosRot
{
public:
  ~CObject_Flipper_Curved() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", "both_buttons", "flipped", "disabled", "draworder"
  // and the tuning keys "debug_width", "debug_length", "debug_curve",
  // "debug_friction", "debug_restitution", "debug_speed_flip",
  // "debug_speed_release", "debug_flip_range".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void Tick() override;
  void OnFlipPress(int32_t side) override;
  void OnFlipRelease(int32_t side) override;
  int32_t GetLayerKey() const override;
  bool EditHitTest(const CVector2& point) const override;

  bool IsFlipped() const { return m_iFlipped != 0; }
  // Which button moves it without "both_buttons", by its angle and side.
  bool AnswersToLeft() const;
  bool IsButtonHeld() const;
  void CreateBody();
  // The raised angle (radians) and the arc's offset m and half-angle.
  float GetRaisedAngle() const { return static_cast<float>(m_iFlipRange) * 0.008796459f; }
  float GetArcOffset() const;
  float GetArcHalfAngle() const;

  bool m_bBothButtons = false;
  int32_t m_iDrawOrder = 13;
  int32_t m_iWidth = 16;   // half thickness
  int32_t m_iLength = 128; // pivot to tip
  int32_t m_iCurve = 100;  // percent
  int32_t m_iFriction = 30;
  int32_t m_iRestitution = 5;
  int32_t m_iSpeedFlip = 100;    // milliradians per frame
  int32_t m_iSpeedRelease = 200; // milliradians per frame
  int32_t m_iFlipRange = 100;
  std::shared_ptr<CImageD3D> m_spDisabledImage;
  std::shared_ptr<CImageD3D> m_spBaseImage;
  std::shared_ptr<CImageD3D> m_spAddImage;
  bool m_bUp = false;
  int32_t m_iLastBallContactTick = 0;
  float m_fHitPosition = 0.0f;
  bool m_bHighlightWarmed = false; // its unlit highlight drawn once
};

void DescribeFlipperLock(CObjectDef& def);
void DescribeFlipperCurved(CObjectDef& def);
