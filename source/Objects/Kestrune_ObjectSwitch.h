#pragma once
// The rotating switch (kind 50): a kinematic arm hinged at its position that
// "open" and "close" turn between its closed and open angle at a fixed
// speed, pushing the ball aside. Its open state may be saved.

#include <cstdint>
#include <memory>

#include "Objects/Kestrune_ObjectShapes.h"

class CDrawContext;
class CImageD3D;
class CObjectDef;

// The arm's length and half thickness at scale 1 (pixels).
constexpr float kSwitchArmLength = 128.0f;
constexpr float kSwitchArmRadius = 12.0f;
// Pixels per tick at which a pushed arm returns to its hinge.
constexpr float kSwitchAnchorPull = 2.2f;
// Collision filter of the arm's fixtures.
constexpr uint16_t kSwitchCategoryBits = 0x0200;
constexpr uint16_t kSwitchMaskBits = 0x6C03;
// Scene layer of the arm's trail.
constexpr int32_t kSwitchTrailLayerKey = 0x680FF;

// Kind 50 "object_switch".
class CObject_Switch : public CObject_PosRot
{
public:
  ~CObject_Switch() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", "open_angle", "angular_speed", "debug_scale",
  // "draworder", "save_state".
  void Serialize(CSerializer& serializer) override;
  // Image, arm body, rest position and the turn of the open state.
  void Create() override;
  // "open_state" while "save_state" is set; else reading closes the switch.
  void SerializeSaveState(CSerializer& serializer) override;
  int32_t GetLayerKey() const override;
  // Before the physics step: the arm one step nearer its target.
  void Tick() override;

  void InputOpen() { m_uOpenState = 1; }
  void InputClose() { m_uOpenState = 0; }

  // The open turn |"open_angle"| in radians.
  float GetOpenTurn() const;
  // The arm's direction clockwise from straight up (radians): the angle, the
  // body's turn and a half turn.
  float GetArmDirection() const;

  int32_t m_iOpenAngle = 45;    // degrees; the sign picks the way it turns
  int32_t m_iAngularSpeed = 10; // hundredths of a radian per frame
  float m_fDebugScale = 1.0f;
  int32_t m_iDrawOrder = 13;
  bool m_bSaveState = false;
  std::shared_ptr<CImageD3D> m_spImage; // "objects/switches/switch_base"
  CVector2 m_RestPosition;              // pixels, taken at creation
  uint8_t m_uOpenState = 0;
  float m_fLastTurn = 0.0f; // radians, this tick's step
};

void DescribeSwitch(CObjectDef& def);
