#pragma once
// Kind 63 "special_grab_point": a ring the hero hooks with his tongue. A
// main ball flying into its range slows the game to 5 % for up to 70 ticks;
// a flipper press in that time ropes the ball to the point, and it swings,
// pumped by an optional force, until the same flipper is let go. The
// release may snap the ball onto one of three recorded courses. Its
// animations and effects run on the unscaled tick counter, so they keep
// their speed in its own slow motion.

#include <cstdint>
#include <memory>

#include "FxSystem.h"
#include "Kestrune_AnimObject.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObject_Ball;
class CObjectDef;

constexpr int32_t kKindSpecialGrabPoint = 63;
constexpr uint16_t kGrabPointCategoryBits = 0x0008;
constexpr uint16_t kGrabPointMaskBits = 0x0001;
constexpr uint32_t kAbilityHook = 0x80; // "hook"
constexpr float kGrabSlowMotion = 0.05f;
constexpr int32_t kGrabCatchTicks = 70;
constexpr int32_t kGrabCooldownTicks = 60;
constexpr int32_t kGrabFadeInTicks = 12;
constexpr int32_t kGrabFadeOutTicks = 15;
constexpr int32_t kGrabWalkHangTicks = 5;
constexpr uint32_t kGrabFxLayerKey = 0x1780FF;
constexpr float kGrabArtUnit = 60.0f; // pixels per package unit
constexpr float kGrabTongueWidth = 8.0f;
// A release course applies within its angle window and this speed (px/s).
constexpr float kGrabCourseSpeedWindow = 500.0f;
constexpr float kGrabPreciseUnit = 0.005f; // radians per "debug_precise_range" step
constexpr uint32_t kGrabCatchSound = 0x9A061F6Fu;
constexpr uint32_t kGrabGrabSound = 0xBAD206CBu;
constexpr uint32_t kGrabReleaseSound = 0xD9217DD2u;
constexpr uint32_t kGrabLapSound = 0x5E31F1CBu;
constexpr int kGrabCourseCount = 3;

class CObject_Special_GrabPoint : public CObject_CircleBase
{
public:
  void Draw(const CDrawContext& context) override;
  // The base keys, the three courses, "disabled", "draworder", "angle",
  // "radius", "force_speed_threshold", "force", "debug_precise_range",
  // "can_grab_from_walk".
  void Serialize(CSerializer& serializer) override;
  int32_t GetLayerKey() const override { return (m_iDrawOrder << 16) | 0x80FF; }
  // The range body, the effects, the package and the rope picture.
  void Create() override;
  void OnDestroy() override;
  // The catch window.
  void BeginContact(CObject* other, b2Contact* contact) override;
  // A ball leaving the range while the window is open is missed at once.
  void EndContact(CObject* other, b2Contact* contact) override;
  void OnFlipPress(int32_t side) override;
  void OnFlipRelease(int32_t side) override;
  // The swing while grabbed.
  void UpdateCapturedBall() override;
  CCourseCorrection* GetCourseCorrection(int32_t side) override;
  bool SetAngle(int32_t microRadians) override;
  CBodyTransform GetRotateHandle() const override;

  // Ends a grab from outside (a teleport of the ball, a dialog): the hero
  // hangs from the ball again and the visuals let go. The ball, the
  // cooldown, "onrelease" and the courses are the caller's business.
  void Release();

  // Timers.
  void Miss(uint64_t);
  void CloseNearby(uint64_t);
  void Attach(uint64_t);
  void RestartIdle(uint64_t);

  // Whether the grab point holds the current level's main ball.
  bool HoldsMainBall() const;
  float GetStrength() const; // 0 to 1

  CCourseCorrection m_aCourses[kGrabCourseCount]; // "correct_pos_0" ...
  int32_t m_iDrawOrder = 6;            // "draworder"
  int32_t m_iAngle = 0;                // "angle", micro-radians
  int32_t m_iForceSpeedThreshold = 200; // "force_speed_threshold", px/s
  int32_t m_iForce = 0;                // "force", hundredths of a newton
  int32_t m_iPreciseRange = 100;       // "debug_precise_range"
  bool m_bCanGrabFromWalk = true;      // "can_grab_from_walk"

  std::shared_ptr<CImageD3D> m_spRopeImage; // "objects/grab_point/rope_tongue"
  CKestrune_AnimObject m_Anim;              // "objects/grab_point/grab_point"
  CFxInstance m_NearbyGlow;
  CFxInstance m_Idle;
  CFxInstance m_Attached;
  CFxInstance m_AttachedBg;
  float m_fShownAngle = 0.0f; // radians
  int32_t m_iGrabSide = -1;   // the flipper that grabs, -1 none
  CFixedFade m_Strength{-1, 0, 0, 0};
  int32_t m_iLastReleaseTick = 0;
  float m_fLastPump = 0.0f; // signed, negative when flipped
  bool m_bLapArmed = false;

private:
  void Hold(const char* name);
  // The one-shot's length in ticks, 0 when it did not play.
  int32_t PlayOnce(const char* name);
  void SpawnAt(const char* fxName);
  void FadeOut();
  void ReleaseVisuals();
  void HeroHangsAgain();
  void DrawEditor(const CDrawContext& context, const CVector2& at);
};

void DescribeSpecialGrabPoint(CObjectDef& def);
