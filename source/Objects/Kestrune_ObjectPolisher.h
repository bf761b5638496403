#pragma once
// Two use spots on the use trigger. The ball polisher (kind 59) is a
// swaying prop whose use fires "onpress" and "onrelease" at once (the level
// wires the polishing to them). The telescope (kind 60) lets the player look
// at a distant part of the world: the hero steps to the eyepiece, the levels
// inside the target rectangle are drawn into the interface's view image, the
// camera moves to the camera_bound that "onpress" sets, and the view shows
// until the player uses it again or takes the on-screen exit. While the ball
// is near, the levels the view will show are loaded ahead.

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_AnimObject.h"
#include "Kestrune_Highlight.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CObjectDef;

constexpr int32_t kKindBallPolisher = 59;
constexpr int32_t kKindTelescope = 60;

constexpr int32_t kPolisherHalfWidth = 64;
constexpr int32_t kPolisherHalfHeight = 32;
constexpr int32_t kTelescopeHalfWidth = 92;
constexpr int32_t kTelescopeHalfHeight = 64;
// The hero's state at the eyepiece.
constexpr int32_t kHeroStateTelescope = 5;
// After the view ends, the use focus comes back to a ball still inside.
constexpr int32_t kTelescopeRefocusFrames = 30;
// The interface's fade from the view image to the live view, ticks.
constexpr int32_t kTelescopeFadeTicks = 8;

constexpr uint32_t kTelescopeSoundNearby = 0x3D111698u;
constexpr uint32_t kTelescopeSoundLeave = 0xC15BE619u;
constexpr uint32_t kTelescopeSoundStartView = 0xA3871517u;
constexpr uint32_t kTelescopeSoundStartViewAmbience = 0x6EAE5FECu;
constexpr uint32_t kTelescopeSoundEndView = 0x69CC3B30u;
constexpr uint32_t kTelescopeSoundEndViewAmbience = 0xBB158A7Fu;

// Kind 59 "special_ball_polisher".
class CObject_Special_BallPolisher : public CObject_Trigger_Use
{
public:
  CObject_Special_BallPolisher() { m_iKind = kKindBallPolisher; }
  ~CObject_Special_BallPolisher() override = default;

  // The 512 x 512 square around the position.
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys only; the box is fixed at 64 x 32, unturned, first icon.
  void Serialize(CSerializer& serializer) override;
  // The glow, a static box body above the position and the image.
  void Create() override;
  // The hero jumps out, then "onpress" and "onrelease".
  void OnUsePress() override;

  std::shared_ptr<CImageD3D> m_spImage; // "objects/ballpolisher"
};

// Kind 60 "special_telescope".
class CObject_Special_Telescope : public CObject_Trigger_Use
{
public:
  CObject_Special_Telescope() { m_iKind = kKindTelescope; }
  // A telescope that goes while its view shows takes the view with it.
  ~CObject_Special_Telescope() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "flipped", "area_name", "stroke_color"; the box is fixed at
  // 92 x 64, unturned, first icon.
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // Leaving the level while the view shows ends the view.
  void OnLevelLeave() override;
  // At the eyepiece: ends the view; else steps up and starts it.
  void OnUsePress() override;
  // Nearby: the animation, a sound and the viewed levels loaded ahead.
  void OnBallEnter(CObject* ball, b2Contact* contact) override;
  // Idle again; the levels loaded ahead go to the level handler.
  void OnBallLeave(CObject* ball, b2Contact* contact) override;

  // The rectangle (left, top, right, bottom) of the camera_bound that the
  // first "onpress" -> "set" link reaches, else all 0; false when it has no
  // positive width and height.
  bool GetTargetRect(CFloatRect& out) const;
  // How far the camera shows that camera_bound, 0 to 1.
  float GetViewBlend() const;
  // The press step, retried on the real-time queue while not ready.
  void StartView();
  void StartViewTimer(uint64_t) { StartView(); }
  // The viewed levels drawn into the interface's view image; false while a
  // previous view still shows or a viewed level is still loading.
  bool RenderView();
  void EndView();
  // The ball still touching the telescope gets the use focus back.
  void RestoreUseFocus(uint64_t);

  std::string m_sAreaName;    // "area_name"
  Color32 m_StrokeColor = 0;  // "stroke_color"
  uint8_t m_uNear = 0;        // the ball is in the use area
  CKestrune_AnimObject m_Anim; // "objects/telescope/telescope_anim"
  CHighlight m_Highlight;

private:
  // The camera_bound of the first "onpress" -> "set" link that is one; with
  // a skip count, the n-th such link.
  CObject* FindTargetBound(int32_t skip) const;
  // Ends a view that still shows without this telescope's level: the
  // interface lets the view go and the hero walks again, or goes back into
  // the ball when there is no ball to walk on.
  void AbandonView(bool heroToo);
};

void DescribeBallPolisher(CObjectDef& def);
void DescribeTelescope(CObjectDef& def);
