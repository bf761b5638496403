#pragma once
// The camera kinds and the box areas of the same family.
//
// Kind 92 "camera_bound": a box that the view must stay inside while the
// ball is in it. It asks the game camera for its zoom (the scale, or the
// largest screen that fits the box), clamps a proposed view into its box
// with a soft edge, centres a box that matches the screen along an axis,
// and pushes itself on the camera stack when set. Its auto-set state lets
// the camera pick it by itself when the ball enters its box.
// Kind 93 "camera_free": follows the ball at a fixed zoom, held inside the
// level's bounds on the sides it locks.
// Kinds 95 "area_no_change_level" (the ball still counts as inside its level
// there) and 96 "area_force_editor_gfx" (the editor's art view draws the
// geometry there) are plain boxes the level reads.
// The focus camera, kind 94, is in Kestrune_ObjectCameraFocus.h.

#include <cstdint>
#include <string>

#include "Kestrune_Camera.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObjectDef;
class CDrawContext;

constexpr int32_t ObjectKind_CameraFree = 93;
constexpr int32_t ObjectKind_CameraFocus = 94;
constexpr int32_t ObjectKind_AreaNoChangeLevel = 95;
constexpr int32_t ObjectKind_AreaForceEditorGfx = 96;

// The reference screen: 640 world pixels high at scale 1, 16:9 wide.
constexpr float kCameraReferenceHeight = 640.0f;
constexpr float kCameraReferenceWidth = 1137.7778f;
// 1 / 640: the zoom of scale 1 per screen pixel of height.
constexpr float kCameraZoomPerHeight = 0.0015625f;

// One screen of the scale in world pixels, each side rounded half away from
// zero and then up to a multiple of 8: scale 1 gives 1144 x 640. A negative
// side n becomes (n - 1) / 8 * 8, truncating: scale -1 gives -1136 x -640.
CIntPair GetViewSizeForScale(float scale);
// The editor's outline point of the camera kinds straight right (or left):
// 128 pixels beside the position.
CIntPoint CameraSidePoint(const CObject& object, bool right);
// The editor's scale text: 3 decimals without trailing zeros or point, "0"
// for values within 0.001 of it.
std::string FormatCameraScale(float scale);

// The drawing the camera kinds share in the editor.
namespace CameraEditDraw
{
// The view rectangle of the scale centred on the point, 0x20FFFFFF.
void ViewRect(const CDrawContext& context, const CVector2& centre, const CIntPair& size);
// A 4-pixel bar of the view's width with its top at y - offset - 2.
void OffsetBar(const CDrawContext& context, const CVector2& centre, const CIntPair& size, int32_t offsetY);
void ScaleText(const CDrawContext& context, const CVector2& centre, float scale);
// The camera icon and the script name 146 pixels below at 0.8.
void IconAndLabel(const CDrawContext& context, CObject& object, const std::string& scriptName, Color32 colour);
} // namespace CameraEditDraw

class CObject_Camera_Bound : public CObject_Box, public CCameraObject
{
public:
  CObject_Camera_Bound() { m_iKind = ObjectKind_CameraBound; }

  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  // The unrotated box: position minus and plus the half size.
  CIntRect GetBounds() const override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }
  float GetCameraZoom() const override;
  float GetCameraOffsetY() const override { return static_cast<float>(m_iOffsetY); }
  // The view against the main ball, offset applied.
  bool ConstrainCamera(float& x, float& y, float& zoom) override;
  // Pushes the camera with its transition duration.
  void ActivateCamera() override;
  // Within 6 screen pixels of the box outline.
  bool EditHitTest(const CVector2& point) const override;
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;
  // Any edge off the 8-pixel grid.
  bool HasEditWarning() const override;
  // The size on the grid, at least one screen of the scale; single-screen
  // boxes keep the screen's 16:9 shape.
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;

  bool ConstrainView(CVector3& view, const CVector2& ball, bool applyOffset) override;
  int32_t GetTrackingSpeed() const override { return m_iTrackingSpeed; }
  bool PausesDuringTransition() const override { return m_bPauseDuringTransition; }

  // Whether the point (each coordinate truncated) lies in the box; the left
  // and top edges are inside, the right and bottom ones outside.
  bool ContainsPoint(const CVector2& point) const;
  void EnableAutoSet() { m_bAutoSetActive = true; }
  void DisableAutoSet() { m_bAutoSetActive = false; }
  // The scale the box shows: its own, or the largest screen that fits.
  float GetFittingScale() const;

  int32_t m_iTransitionTicks = 30;        // "transition_duration", 500 ms
  bool m_bPauseDuringTransition = false;  // "pause_during_transition"
  bool m_bAutoSet = true;                 // "auto_set"
  bool m_bDefault = false;                // "default"
  bool m_bNoMapping = false;              // "no_mapping": not part of the level's bounds
  bool m_bSingleScreen = false;           // "single_screen"
  float m_fScale = 0.0f;                  // "scale", 0 fits the box
  int32_t m_iOffsetY = 0;                 // "offset_y", pixels
  int32_t m_iSoftEdgeRange = 0;           // "soft_edge_range", pixels
  int32_t m_iTrackingSpeed = 100;         // "tracking_speed", x 0.002 the follow rate
  std::string m_sScriptName;              // "script_name"
  bool m_bAutoSetActive = true;           // run time: from "auto_set" at Create, then the inputs
};

class CObject_Camera_Free : public CObject, public CCameraObject
{
public:
  CObject_Camera_Free() { m_iKind = ObjectKind_CameraFree; }

  // The filter, and the square of 80 pixels about the position in view.
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }
  float GetCameraZoom() const override;
  float GetCameraOffsetY() const override { return static_cast<float>(m_iOffsetY); }
  bool ConstrainCamera(float& x, float& y, float& zoom) override;
  void ActivateCamera() override;
  // (x +- 128, y) straight right and left, else the base's.
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;

  // Held inside the level's bounds on the locked sides; the ball always
  // counts as inside.
  bool ConstrainView(CVector3& view, const CVector2& ball, bool applyOffset) override;
  int32_t GetTrackingSpeed() const override { return m_iTrackingSpeed; }

  int32_t m_iTransitionTicks = 60; // "transition_duration", 1000 ms
  bool m_bDefault = false;         // "default"
  float m_fScale = 1.25f;          // "scale"
  int32_t m_iOffsetY = 0;          // "offset_y"
  bool m_bLockTop = false;         // "lock_to_levelbound_top"
  bool m_bLockRight = false;       // "lock_to_levelbound_right"
  bool m_bLockBottom = false;      // "lock_to_levelbound_bottom"
  bool m_bLockLeft = false;        // "lock_to_levelbound_left"
  std::string m_sScriptName;       // "script_name"
  int32_t m_iTrackingSpeed = 100;  // "tracking_speed"
};

// The areas: boxes without a body of their own reach, answering their
// unrotated box as bounds.
class CObject_Area_NoChangeLevel : public CObject_Box
{
public:
  CObject_Area_NoChangeLevel() { m_iKind = ObjectKind_AreaNoChangeLevel; }
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  CIntRect GetBounds() const override;
};

class CObject_Area_ForceEditorGfx : public CObject_Box
{
public:
  CObject_Area_ForceEditorGfx() { m_iKind = ObjectKind_AreaForceEditorGfx; }
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  CIntRect GetBounds() const override;
};

// The inputs "set", "enable_auto_set" and "disable_auto_set", with the old
// names "enableautoset" and "disableautoset"; with the editor the camera
// icon that all camera kinds draw.
void DescribeCameraBound(CObjectDef& def);
// The input "set".
void DescribeCameraFree(CObjectDef& def);
// The image the camera kinds draw in the editor (camera_bound's second icon).
const CImageD3D& GetCameraEditIcon();
