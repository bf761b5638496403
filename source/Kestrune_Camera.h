#pragma once
// The camera of the running game: a follow camera that chases the main
// ball, a stack of camera objects that constrain the view and blend from one
// to the next, the editor's own camera with its zoom steps, and the screen
// shake. A view is (x, y, zoom) in a CVector3: zoom is screen pixels per
// world pixel and (x, y) the screen's top-left corner in zoomed pixels, so
// a world point p is drawn at p * zoom - (x, y).

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CObject;
class CLevel;
struct CCameraEntry;

// What the camera asks of a camera object beyond the object base.
class CCameraObject
{
public:
  virtual ~CCameraObject() = default;
  // Clamps the view (in the object's own level coordinates) to what the
  // camera allows, optionally after its vertical offset; true when the ball
  // (current level pixels) lies inside the camera's area.
  virtual bool ConstrainView(CVector3& view, const CVector2& ball, bool applyOffset) = 0;
  // The "tracking_speed" of the follow camera while this camera is on top;
  // -1 for the default rate.
  virtual int32_t GetTrackingSpeed() const { return -1; }
  // Whether the game stands still while this camera blends in.
  virtual bool PausesDuringTransition() const { return false; }
  // Whether the view of this camera reveals nothing of the world map.
  virtual bool HidesMapReveal() const { return false; }
  // A focus camera whose end is pending takes a camera pushed meanwhile as
  // the one to continue with; true when it took it.
  virtual bool TakeContinuation(const CCameraEntry&) { return false; }
};

// The camera interface of an object, or null for objects that are no cameras.
CCameraObject* GetCameraObject(CObject* object);

struct CCameraEntry
{
  std::shared_ptr<CLevel> m_spLevel; // keeps the camera's level alive; may be empty for levels no one shares
  CObject* m_pObject = nullptr;      // not owned
  int32_t m_iEndTick = 0;            // the tick at which the blend is complete
  int32_t m_iBlendTicks = 0;
  bool m_bNoMapReveal = false;
};

// Moves a view to another zoom keeping the screen centre in place; a view
// without a zoom only takes the zoom.
void RescaleView(CVector3& view, float zoom, float width, float height);
// Blends two views by s: the zoom in reciprocal space, the screen centre in
// world space.
CVector3 BlendViews(const CVector3& from, const CVector3& to, float s, float width, float height);
// (3 - 2p) p^2.
float SmoothStep(float p);
// The world pixels the view shows, each rounded half away from zero.
CIntRect GetViewRect(const CVector3& view, float width, float height);

// The drawing transform of a view on a screen of the size, with the editor's
// tilt (-1 to 1, easing to 36 degrees about the y axis).
void MakeCameraMatrix(CMatrix4& out, const CVector3& view, float width, float height, float tilt);

class CGameCamera
{
public:
  // Zoom of an empty stack per screen pixel of height (800 world pixels fill the screen).
  static constexpr float kDefaultZoomPerHeight = 0.00125f;
  // The follow camera moves at most this far (screen pixels) per axis of its error.
  static constexpr float kFollowClamp = 200.0f;
  static constexpr float kDefaultTrackingRate = 0.2f;
  static constexpr float kTrackingRatePerSpeed = 0.002f;
  static constexpr int kEditorZoomStepCount = 22;
  static const float kEditorZoomSteps[kEditorZoomStepCount];

  // A camera object takes over: a new entry, or the top one when it was
  // pushed in this very tick; nothing when the object is already on top,
  // and a focus camera with its end pending takes it to continue with.
  void Push(CObject* object, int32_t blendTicks);
  // Removes one entry, keeping the order of the rest.
  void RemoveEntry(int32_t index);
  // Once per frame: the stack evaluated against the ball; ends with GetView.
  CVector3& Evaluate(CVector3& out);
  // The view everyone uses: the game view, or with the editor its camera
  // and the blend into it, then the screens' hooks.
  CVector3& GetView(CVector3& out, bool useCurrentEditorZoom);
  // One step through the editor's zoom table.
  void StepEditorZoom(bool zoomIn);
  // Keeps the picture steady when the screen size changes.
  void RescaleOnResize(const CIntPair& oldSize, const CIntPair& newSize);
  // The editor's free camera, when on, hands back to the game view over
  // the frames (of the application's frame counter) from now.
  void DropEditorView(int32_t now, int32_t frames);
  // The game stands still while a second camera that pauses blends in.
  bool IsHoldingForTransition() const;

  // Screen shake: an impulse of the strength (fractions of the screen width).
  void AddShake(float strength);
  // Every game tick: the offsets fall by 0.8, the amplitude by 0.95 with
  // random kicks until it is below 0.01.
  void DecayShake();
  // A timed shake replaces the running one only when at least as strong as
  // what is left of it.
  void StartTimedShake(float strength, int32_t durationTicks, int32_t now);
  void StopTimedShake();
  // What is left of the timed shake's strength at the tick.
  float GetTimedShakeStrength(int32_t now) const;
  // The render step's shake of the view on a screen of the width.
  void ApplyShake(CVector3& view, int32_t now, float width) const;
  // The level reset: no stack, no shake; the views persist.
  void ResetForLevel();

  // A screen that may replace the view (the map screen), or null.
  void (*m_pfnViewHook)(CVector3& view) = nullptr;

  std::vector<CCameraEntry> m_lStack;
  CVector3 m_Follow;
  CVector3 m_View; // the game view, the result of the last evaluation
  CVector3 m_EditorView;
  int32_t m_iEditorTransitionEnd = -1; // the application's frame counter
  int32_t m_iEditorTransitionDuration = 0;
  bool m_bEditorActive = false;
  float m_fShakeAmplitude = 0.0f;
  float m_fShakeX = 0.0f;
  float m_fShakeY = 0.0f;
  int32_t m_iTimedShakeStart = 0; // 0 when none
  int32_t m_iTimedShakeDuration = 0;
  float m_fTimedShakeStrength = 0.0f;
  float m_fEditorZoom = 0.0f;
  float m_fEditorZoomTarget = 0.0f;
};
