#pragma once
// Kind 94 "camera_focus": takes the view away from the ball to one screen of
// its scale around its position for a set time, drifting and zooming while
// it holds, slows the game meanwhile, may hold the ball in place, fires
// "ontrigger" after a delay and "ondone" when it ends, and then hands the
// view back to the camera it interrupted. A focus started by another
// focus's "ondone" takes over that focus's way back, so a chain of focus
// cameras ends on the camera the first one interrupted.

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_Camera.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectCamera.h"

class CObjectDef;
class CDrawContext;
class CResourceBase;

// A camera object held without keeping it or its level alive: it is only
// handed out while both still exist and the object still belongs to that
// level, so a camera whose level was unloaded is never reached.
class CCameraHandle
{
public:
  // Null forgets the camera.
  void Set(CObject* camera);
  void Reset() { *this = CCameraHandle(); }
  // The camera, or null when none was set or it is gone.
  CObject* Get() const;
  // Whether a camera was set (it may be gone since).
  bool WasSet() const { return m_bSet; }

private:
  std::weak_ptr<CScene2DObject> m_wpObject;
  std::weak_ptr<CResourceBase> m_wpLevel;
  const CLevel* m_pLevel = nullptr; // only compared, never followed
  bool m_bLevelShared = false;
  bool m_bSet = false;
};

class CObject_Camera_Focus : public CObject, public CCameraObject
{
public:
  // Sound events of the slow motion's start and end.
  static constexpr uint32_t kSoundSlowMotionStart = 0x5E1DD775u;
  static constexpr uint32_t kSoundSlowMotionEnd = 0x491DB596u;
  // The motion eases out over the last second of its duration.
  static constexpr int32_t kEaseOutTicks = 60;
  // The zoom drift never passes ten times the focus's own zoom.
  static constexpr float kMinZoomDivisor = 0.1f;

  CObject_Camera_Focus() { m_iKind = ObjectKind_CameraFocus; }

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  // Forgets the return camera.
  void Create() override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }
  float GetCameraZoom() const override;
  bool ConstrainCamera(float& x, float& y, float& zoom) override;
  // Starts the focus (the input "set").
  void ActivateCamera() override;
  // The ring between 120 and 136 pixels about the position, else the base's.
  bool EditHitTest(const CVector2& point) const override;
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;
  std::string GetReferenceName(const char*) const override { return m_sScriptName; }

  bool ConstrainView(CVector3& view, const CVector2& ball, bool applyOffset) override;
  bool HidesMapReveal() const override { return m_uNoMapReveal != 0; }
  // While its end is pending, a camera pushed meanwhile becomes the one the
  // focus returns to; a focus pushed so goes back where this one would have.
  bool TakeContinuation(const CCameraEntry& entry) override;

  // Ends the focus at once (the input "release"); a focus that is not
  // running is left alone.
  void Release();
  // Timers.
  void OnDone(uint64_t argument);
  void OnTriggerTimer(uint64_t argument);
  void OnSlowMotionEnd(uint64_t argument);

  // Seconds of travel at the tick: full speed, then eased out over the last
  // 60 ticks of the move duration (half a second's worth), then still.
  float GetTravelTime(int32_t now) const;
  // Whether the focus runs: activated and not yet done.
  bool IsRunning() const { return m_bRunning; }
  CObject* GetReturnCamera() const { return m_ReturnCamera.Get(); }

  int32_t m_iDurationTicks = 150;      // "duration", 2500 ms
  int32_t m_iTriggerDelayTicks = 90;   // "duration_trigger", 1500 ms
  int32_t m_iTransitionTicks = 30;     // "transition_duration", 500 ms
  int32_t m_iMoveTicks = 300;          // "move_duration", 5000 ms
  float m_fScale = 1.0f;               // "scale"
  float m_fSlowMotionAmount = 0.05f;   // "slow_motion_amount"
  std::string m_sScriptName;           // "script_name"
  bool m_bLockBall = false;            // "lock_ball"
  uint8_t m_uNoMapReveal = 0;          // "no_map_reveal"
  float m_fMoveSpeed = 0.0f;           // "move_speed", pixels per second
  int32_t m_iMoveAngle = 0;            // "move_angle", millionths of a radian clockwise from up
  float m_fMoveZoom = 0.0f;            // "move_zoom"
  int32_t m_iActivationTick = 0;       // run time
  CCameraHandle m_ReturnCamera;        // run time

private:
  // Frees the ball that the focus holds.
  void FreeBall();
  bool m_bRunning = false;
};

// The inputs "set" and "release", the outputs "ontrigger" and "ondone", the
// reference name "dialog_camera".
void DescribeCameraFocus(CObjectDef& def);
