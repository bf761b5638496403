#pragma once
// The flat flipper (kind 32): a fixed kicker plate that pushes every ball
// standing on it along its normal when the flipper button of its side is
// pressed. Locked styles wait behind a padlock until the player pays fruit
// for them at the plate. Also its two relatives that reuse its contact,
// kick, unlock and drawing rules: the stomp flipper (kind 36), a plate that
// stamps down with an animated machine, and the rune flipper (kind 33),
// switched on by runes.

#include <cstdint>
#include <memory>
#include <vector>

#include "Kestrune_AnimObject.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_Serializer.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CDrawContext;
class CImageD3D;
class CObjectDef;
class CObject_Ball;

enum EFlatFlipperStyle : int32_t
{
  FlatFlipperStyle_Small = 0,
  FlatFlipperStyle_Medium = 1,
  FlatFlipperStyle_Large = 2,
  FlatFlipperStyle_LockedSmall = 3,
  FlatFlipperStyle_LockedMedium = 4,
  FlatFlipperStyle_LockedBeeline = 5,
  FlatFlipperStyle_LockedPremium = 6,
  kFlatFlipperStyleCount = 7,
};

struct CFlatFlipperStyle
{
  char m_cSize;              // image size code: 's', 'm' or 'l'
  int32_t m_iWidth;          // plate width (pixels)
  int32_t m_iContactHalf;    // contact half-length (pixels)
  int32_t m_iPrice;          // fruit; 0 for the open styles
  const char* m_pPadlock;    // null for the open styles
  uint32_t m_uUnlockSound;   // 0 for the open styles
};
// "style" by value; an old "locked_basic" reads as "locked_small".
extern const char* const kFlatFlipperStyleNames[];
// The style's row; a value outside the table reads as "medium".
const CFlatFlipperStyle& GetFlatFlipperStyle(int32_t style);

// Sound events of the plate.
constexpr uint32_t kFlatFlipperSoundRefused = 0x33284A7Cu;
constexpr uint32_t kFlatFlipperSoundBought = 0x4618F1EBu;
constexpr uint32_t kFlatFlipperSoundFruitEarly = 0xD9CA59E7u;
constexpr uint32_t kFlatFlipperSoundFruitLate = 0xF0BFF006u;
constexpr uint32_t kFlatFlipperSoundUnlock = 0xBD7F9026u;
constexpr uint32_t kFlatFlipperSoundUnlockPremium = 0x5EF95009u;
constexpr uint32_t kFlatFlipperImpactEvent = 0xAFDECBD4u;
constexpr uint32_t kRuneFlipperSoundArrival = 0xD20C75A8u;
constexpr uint32_t kRuneFlipperSoundOpen = 0x63FDF538u;
constexpr uint32_t kRuneFlipperSoundClose = 0x242A82B6u;

// Collision filters of the two bodies.
constexpr uint16_t kFlatFlipperDetectorCategory = 0x0018;
constexpr uint16_t kFlatFlipperDetectorMask = 0x2003;
constexpr uint16_t kFlatFlipperPlateCategory = 0x0004;
constexpr uint16_t kFlatFlipperPlateMask = 0x7C83;

// J = force x this along the normal.
constexpr float kFlatFlipperImpulsePerForce = 0.0763358772f;
// Ticks: the cool-down after a kick that reached a ball, the fruit flight
// after a purchase (flips are refused meanwhile).
constexpr int32_t kFlatFlipperCooldownTicks = 5;
constexpr int32_t kFlatFlipperPurchaseTicks = 60;
// Layer key of the unlock effects and of the fruit flight's scene entry.
constexpr int32_t kFlatFlipperFxLayerKey = 0x1780FF;
constexpr int32_t kFlatFlipperFlightLayer = 23;
// At most this many bodies are gathered by a kick.
constexpr int kFlatFlipperMaxBodies = 32;
// Rune flight and arrival (frames).
constexpr int32_t kRuneFlightFrames = 45;
constexpr int32_t kRuneDoorSecondFrames = 24;

// Kind 32 "flipper_flat".
class CObject_Flipper_Flat : public CObject_PosRot, public CUsePromptDrawer
{
public:
  ~CObject_Flipper_Flat() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", the course correction, "disabled", "spawned",
  // "both_buttons", "reset_direction", "force", "style", "draworder", "gfx".
  void Serialize(CSerializer& serializer) override;
  // Images, the lock, the detector and the plate.
  void Create() override;
  // A running kick animation stops.
  void OnLevelLeave() override;
  // The detector goes with the object; the level takes the plate.
  void OnDestroy() override;
  // "unlocked".
  void SerializeSaveState(CSerializer& serializer) override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  // The detector never pushes; a ball near the plate lights it.
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  int32_t GetLayerKey() const override;
  // The price tag while the locked plate has the use focus.
  using CObject::DrawUsePrompt;
  void DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade) override;
  // The kick (side: 1 for the left button).
  void OnFlipPress(int32_t side) override;
  // Buying with fruit.
  void OnUsePress() override;
  bool EditHitTest(const CVector2& point) const override;
  CCourseCorrection* GetCourseCorrection(int32_t index) override;

  // The price tag over the plate in screen space (camera x, y the top-left in
  // screen pixels, z the zoom).
  void DrawPriceTag(std::vector<CImageD3D*>& targets, const CVector3& camera, float alpha, int32_t price);
  // Unlocked with effect and sound; usable at once.
  void Unlock();
  void UnlockTimer(uint64_t) { Unlock(); }

  bool IsLeft() const { return m_iLeft != 0; }
  bool IsStomp() const;
  // A locked style not yet unlocked.
  bool IsLocked() const;
  // Locked, or the fruit flight of the purchase still runs.
  bool IsPadlocked() const;
  // (sin a, -cos a): straight up at angle 0.
  CVector2 GetNormal() const;
  // How far the plate jumps out on a kick (pixels).
  float GetKickReach() const;
  // The plate's jump now (pixels), 0 without a kick.
  float GetKickOffset() const;
  // The bodies touching the detector, at most kFlatFlipperMaxBodies; the count.
  int GatherTouching(b2Body* (&out)[kFlatFlipperMaxBodies]) const;

  int32_t m_iStyle = FlatFlipperStyle_Medium;
  bool m_bBothButtons = false;
  bool m_bResetDirection = true;
  int32_t m_iForce = 100;
  int32_t m_iDrawOrder = 13;
  CGfxItem m_Gfx;
  CCourseCorrection m_Correction;
  uint8_t m_uUnlocked = 0; // saved
  int32_t m_iLeft = 1;

  b2Body* m_pDetector = nullptr; // owned: its user data is the object
  std::shared_ptr<CImageD3D> m_spDisabledImage;
  std::shared_ptr<CImageD3D> m_spBaseImage;
  std::shared_ptr<CImageD3D> m_spAddImage;
  std::shared_ptr<CImageD3D> m_spPistonImage;
  std::shared_ptr<CImageD3D> m_spPadlockImage;
  std::shared_ptr<CImageD3D> m_spPriceTagImage;
  CFxRef m_UnlockGlowFx; // "_general/flipper_unlock_glow"
  CFxRef m_UnlockFx;     // "_general/flipper_unlock"
  CHighlight m_Highlight;
  int64_t m_iKickTime = 0;     // 32.32 game clock, 0 none
  int32_t m_iLastKickTick = 0; // tick counter at the last kick that reached a ball
  int32_t m_iPurchaseTick = 0; // 0 none
  int32_t m_iNearContactTick = 0;
  float m_fHitPosition = 0.0f;
  // Purchases made (run-time, for the tools that watch the plate).
  int32_t m_iPurchases = 0;

protected:
  // The plate's three images by side and size.
  virtual void LoadPlateImages();
  // The stomp's kick animation, before the clock is stamped.
  virtual void PlayKickAnimation() {}
  // The kick's last steps: the stomp's animation, the clock, the sound and "onflip".
  void FinishKick(int32_t side);
  // The kick's gate and the push of every touching body; false when the
  // gate refused the press.
  bool Kick(int32_t side);
  void DrawPlate(const CDrawContext& context, Color32 colour);
  void DrawFruitFlight(const CDrawContext& context);
};

// Kind 36 "flipper_stomp": a medium plate facing down, both buttons.
class CObject_Flipper_Stomp : public CObject_Flipper_Flat
{
public:
  ~CObject_Flipper_Stomp() override;

  void Draw(const CDrawContext& context) override;
  // Base keys, the course correction, "disabled", "force", "draworder",
  // "stroke_color"; then the plate's fixed fields.
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void OnFlipPress(int32_t side) override;

  Color32 m_StrokeColor = 0;
  CKestrune_AnimObject m_Anim; // "objects/stompflipper/stompflipper_anim"
  CFxRef m_SticksFx;           // "_general/stompflipper_sticks"
  // Kick animations asked for and refused by the player (missing resource).
  int32_t m_iAnimFailures = 0;

protected:
  void PlayKickAnimation() override;
};

// Kind 33 "flipper_rune": a flat plate switched on by runes.
class CObject_Flipper_Rune : public CObject_Flipper_Flat
{
public:
  ~CObject_Flipper_Rune() override;

  bool IsVisible(const CDrawContext& context) override;
  // The flat flipper's keys, "enable_on_full", "max_runes".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // "unlocked" and "enabled".
  void SerializeSaveState(CSerializer& serializer) override;

  // Inputs.
  void InputEnable();
  void InputDisable();
  void InputSendRune(uint64_t data1, uint64_t data2, CObject* origin);
  // A rune arrived (argument: the count it made).
  void RuneArrived(uint64_t count);
  // The second door effect of the switching on.
  void DoorOpenSecond(uint64_t);

  bool m_bEnableOnFull = true;
  int32_t m_iMaxRunes = 1;
  uint8_t m_uEnabled = 0; // saved
  int32_t m_iRunes = 0;

protected:
  void LoadPlateImages() override;
};

void DescribeFlipperFlat(CObjectDef& def);
void DescribeFlipperStomp(CObjectDef& def);
void DescribeFlipperRune(CObjectDef& def);
