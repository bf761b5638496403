#pragma once
// Invisible triggers: box areas that report the ball entering and leaving,
// lines that report it crossing, a point that reacts to the ball arriving
// from another level, and the kinds that change the ball's motion
// themselves (speed bump, accelerator, course correction, destroy line).

#include <cstdint>

#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CDrawContext;
class CObjectDef;

// The destroy line's category: trigger bodies and its own bit.
constexpr uint16_t kTriggerDestroyCategoryBits = 0x0018;
constexpr uint16_t kDynamicsCategoryBits = 0x2000;
// The accelerator touches balls and the simulated dynamics.
constexpr uint16_t kAcceleratorMaskBits = 0x2003;
// "force" / 14 is the push in Box2D force units.
constexpr float kAcceleratorForceScale = 0.071428575f;
// Ticks the hero hangs from a ball the accelerator pushes.
constexpr int32_t kAcceleratorHangTicks = 5;
constexpr int32_t kBallCounterMaxOutputs = 5;

// Kind 20 "trigger_area".
class CObject_Trigger_Area : public CObject_TriggerAreaBase
{
public:
  // Base keys, "disabled" (after the "repeat" upgrade),
  // "disable_after_trigger", "collide_with".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  // A ball being teleported leaves after its move, not during it.
  void EndContact(CObject* other, b2Contact* contact) override;

  bool m_bDisableAfterTrigger = false;
  uint32_t m_uCollideWith = kCollideDefault;
};

// Kind 26 "trigger_ballcounter": "on1" to "on5" as balls come in, back down
// and "onempty" as they leave. Counts while disabled too.
class CObject_Trigger_BallCounter : public CObject_TriggerAreaBase
{
public:
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void EndContact(CObject* other, b2Contact* contact) override;

  int32_t m_iCount = 0; // not saved
};

// Kind 28 "trigger_accelerator": pushes what touches it along its forward
// direction, after the physics step.
class CObject_Trigger_Accelerator : public CObject_TriggerAreaBase
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "disabled", "force", "damping", "bump_bo",
  // "support_multiple_objects".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;

  // The timer's call: the argument is the object to push.
  void ApplyPush(uint64_t object);
  // The push for a body moving at the velocity (metres per second), Box2D units.
  b2Vec2 GetPushForce(const b2Vec2& velocity) const;

  int32_t m_iForce = 100;
  int32_t m_iDamping = 0;
  bool m_bBumpBo = true;
  bool m_bSupportMultipleObjects = false;
};

// Kind 21 "trigger_line": "onpass_fwd" / "onpass_bwd" and "onpass_any".
class CObject_Trigger_Line : public CObject_LineBase
{
public:
  // Base keys, "disable_after_trigger" (after the "repeat" upgrade),
  // "disabled", "collide_with".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void OnLineCrossed(CObject* other, int32_t side) override;

  // The outputs and the self-disable a crossing makes (the slug trigger shares them).
  void FirePass(CObject* other, bool forward);

  bool m_bDisableAfterTrigger = false;
  uint32_t m_uCollideWith = kCollideDefault;
};

// Kind 30 "trigger_slug_on_ball": a line only the main ball crosses, firing
// only while a slug rides the ball.
class CObject_Trigger_SlugOnBall : public CObject_Trigger_Line
{
public:
  // Base keys, "disable_after_trigger" (no upgrade), "disabled", "explode_slug".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void OnLineCrossed(CObject* other, int32_t side) override;

  bool m_bExplodeSlug = false;
};

// Kind 24 "trigger_destroy": removes other balls and dynamics crossing it.
class CObject_Trigger_Destroy : public CObject_LineBase
{
public:
  // Base keys, "collide_with" (default "other_ball"); the main ball bit is ignored.
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void OnLineCrossed(CObject* other, int32_t side) override;

  uint32_t m_uCollideWith = kCollideOtherBall;
};

// Kind 25 "trigger_speedbump": slows what crosses it to "max_speed".
class CObject_Trigger_Speedbump : public CObject_LineBase
{
public:
  void Serialize(CSerializer& serializer) override;
  void OnLineCrossed(CObject* other, int32_t side) override;

  int32_t m_iMaxSpeed = 500; // pixels per second
  bool m_bResetRotation = true;
  bool m_bLimitSpeed = true;
  bool m_bDisableAfterTrigger = false;
  bool m_bAnyDirection = false;
};

// Kind 27 "trigger_course_correct": puts a ball crossing forward onto a
// stored course, or records it while no course is stored.
class CObject_Trigger_CourseCorrect : public CObject_LineBase
{
public:
  void Serialize(CSerializer& serializer) override;
  void OnLineCrossed(CObject* other, int32_t side) override;
  CCourseCorrection* GetCourseCorrection(int32_t side) override;
  // No corrected position yet.
  bool HasEditWarning() const override;

  // The timer's call: the argument is the ball.
  void ApplyCorrection(uint64_t ball);

  CCourseCorrection m_Correction;
  int32_t m_iDisableBoDuration = 0; // frames
};

// Kind 29 "trigger_enter_from_here": the one nearest an arriving ball fires.
class CObject_Trigger_EnterFromHere : public CObject
{
public:
  void Draw(const CDrawContext& context) override;
  void OnLevelEnter() override;
};

void DescribeTriggerArea(CObjectDef& def);
void DescribeTriggerLine(CObjectDef& def);
void DescribeTriggerDestroy(CObjectDef& def);
void DescribeTriggerSpeedbump(CObjectDef& def);
void DescribeTriggerBallCounter(CObjectDef& def);
void DescribeTriggerCourseCorrect(CObjectDef& def);
void DescribeTriggerAccelerator(CObjectDef& def);
void DescribeTriggerEnterFromHere(CObjectDef& def);
void DescribeTriggerSlugOnBall(CObjectDef& def);
