#pragma once
// Kind 92 "camera_bound": a box that the view must stay inside while the
// ball is in it. It asks the game camera for its zoom (the scale, or the
// largest screen that fits the box), clamps a proposed view into its box
// with a soft edge, centres a box that matches the screen along an axis,
// and pushes itself on the camera stack when set. Its auto-set state lets
// the camera pick it by itself when the ball enters its box.
//
// The editor drawing, size snapping and the edit warning of this kind, and
// the "camera_free" and "camera_focus" kinds, come with the camera kinds of
// the triggers, cameras and areas.

#include <cstdint>
#include <string>

#include "Kestrune_Camera.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObjectDef;

class CObject_Camera_Bound : public CObject_Box, public CCameraObject
{
public:
  CObject_Camera_Bound() { m_iKind = ObjectKind_CameraBound; }

  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // The unrotated box: position minus and plus the half size.
  CIntRect GetBounds() const override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }
  float GetCameraZoom() const override;
  float GetCameraOffsetY() const override { return static_cast<float>(m_iOffsetY); }
  // The view against the main ball, offset applied.
  bool ConstrainCamera(float& x, float& y, float& zoom) override;
  // Pushes the camera with its transition duration.
  void ActivateCamera() override;

  bool ConstrainView(CVector3& view, const CVector2& ball, bool applyOffset) override;
  int32_t GetTrackingSpeed() const override { return m_iTrackingSpeed; }
  bool PausesDuringTransition() const override { return m_bPauseDuringTransition; }

  // Whether the point (each coordinate truncated) lies in the box; the left
  // and top edges are inside, the right and bottom ones outside.
  bool ContainsPoint(const CVector2& point) const;
  void EnableAutoSet() { m_bAutoSetActive = true; }
  void DisableAutoSet() { m_bAutoSetActive = false; }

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

// The inputs "set", "enable_auto_set" and "disable_auto_set", with the old
// names "enableautoset" and "disableautoset".
void DescribeCameraBound(CObjectDef& def);
