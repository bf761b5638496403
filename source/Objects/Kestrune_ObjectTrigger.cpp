// The trigger kinds: box areas, line crossings, the ball counter and the
// kinds that change a ball's motion themselves.
#include "Objects/Kestrune_ObjectTrigger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <rapidjson/document.h>

#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_DynamicsSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/RenderShapes.h"

namespace
{
// In ApplyPush a main ball of this kind skips the hero handling and is pushed like any other body.
constexpr int32_t kKindDynamicSystem = 153;
constexpr Color32 kEnterRingColour = 0xFFFFFFFFu;
constexpr float kEnterRingInner = 62.0f;
constexpr float kEnterRingOuter = 66.0f;
constexpr int kEnterRingDashes = 16;

// Gives null for a null object and for other kinds, so callers need just one test. The kind is
// compared first, which spares most other objects the cast.
CObject_Ball* AsBall(CObject* object)
{
  return object && object->m_iKind == ObjectKind_Ball ? dynamic_cast<CObject_Ball*>(object) : nullptr;
}

// False for null and for anything that is not a ball, so callers need not check first.
bool IsBeingMoved(CObject* object)
{
  const CObject_Ball* ball = AsBall(object);
  return ball && ball->m_bTeleporting;
}

// The contact travels with the output as a plain number. Box2D owns it and may reuse its memory
// once the contact ends, so a receiver must not keep it.
uint64_t ContactData(b2Contact* contact) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(contact)); }

// Timers carry an object by id, so an object gone before the timer runs is
// simply not found.
uint64_t TimerArgument(const CObject& object) { return static_cast<uint64_t>(static_cast<uint32_t>(object.m_iId)); }

CObject* ObjectOfTimer(const CLevel* level, uint64_t argument)
{
  if (!level)
    return nullptr;
  // Undoes TimerArgument. Going through 32 unsigned bits keeps ids with the top bit set intact: -2
  // is stored as 0xFFFFFFFE and comes back as -2.
  const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(argument));
  // The run-time bit inside the id decides which of the level's two lookups is asked.
  return (id & kObjectIdRuntime) ? level->FindRuntimeById(id, true) : level->FindById(id, true);
}

int32_t GameFrame() { return GetGameState().GetGameClockFrames(); }

// Forward: (sin a, -cos a), straight up on screen at angle 0.
CVector2 ForwardOf(const CObject_Box& box)
{
  // At pi/2 this gives (1, 0), to the right. The cosine is negated because y grows downwards on
  // screen.
  const float angle = box.GetAngleRadians();
  return CVector2{std::sin(angle), -std::cos(angle)};
}

void AddOutputs(CObjectDef& def, std::initializer_list<const char*> outputs)
{
  for (const char* output : outputs)
    def.m_lOutputs.push_back(MakeNameEntry(output));
}

// Just the enable handler differs between kinds; "disable" is CObject::Disable for all that call
// this.
void AddEnableDisable(CObjectDef& def, ObjectPlainHandler enable)
{
  def.AddInput("enable", enable, 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
}
} // namespace

// Trigger area.

void CObject_Trigger_Area::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  // Has to stay ahead of the "disable_after_trigger" read, which relies on the upgraded key.
  UpgradeRepeatKey(s);
  PropBool(s, "disable_after_trigger", &m_bDisableAfterTrigger, false);
  PropFlags(s, "collide_with", &m_uCollideWith, kCollideDefault, kCollideWithNames);
}

void CObject_Trigger_Area::Create()
{
  CObject_TriggerAreaBase::Create();
  // Needs the body, so the base Create comes first. The mask is worked out here from the flags as
  // they stand, after Serialize has read them.
  SetBodyFilter(m_pBody, kTriggerCategoryBits, CollideWithMask(m_uCollideWith));
}

void CObject_Trigger_Area::BeginContact(CObject* other, b2Contact* contact)
{
  if (m_iDisabled || IsBeingMoved(other))
    return;
  // Sounds bound to "onenter" alone stay silent.
  if (!HasOutputImpulse("onenter"))
    return;
  // With "onexit" bound the disabling is left to EndContact; done here, it would make EndContact
  // return early and the exit would be lost. It comes before the output, so an "enable" sent back
  // in answer to "onenter" is not undone.
  if (m_bDisableAfterTrigger && !HasOutputImpulse("onexit"))
    Disable();
  FireOutput("onenter", ContactData(contact), 0, other);
}

void CObject_Trigger_Area::EndContact(CObject* other, b2Contact* contact)
{
  if (m_iDisabled)
    return;
  // Put off before any output or self-disable, so a ball picked up inside the area does not use up
  // the trigger yet. A disabled trigger has already returned and queues nothing.
  if (CObject_Ball* ball = AsBall(other); ball && ball->m_bTeleporting)
  {
    // The ball calls again once it stands at its new place.
    ball->m_lDeferredExits.push_back(this);
    return;
  }
  if (!HasOutputImpulse("onexit"))
    return;
  // The disabling that BeginContact left over because "onexit" is bound. Again it precedes the
  // output, so an "enable" in answer survives.
  if (m_bDisableAfterTrigger)
    Disable();
  FireOutput("onexit", ContactData(contact), 0, other);
}

// Ball counter.

void CObject_Trigger_BallCounter::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
}

void CObject_Trigger_BallCounter::Create()
{
  CObject_TriggerAreaBase::Create();
  // The new body has no contacts yet, so counting starts from nothing.
  m_iCount = 0;
}

void CObject_Trigger_BallCounter::BeginContact(CObject* other, b2Contact*)
{
  static const char* const kUp[kBallCounterMaxOutputs] = {"on1", "on2", "on3", "on4", "on5"};
  // The old count picks the output: the first ball finds 0 and fires "on1", the fifth finds 4 and
  // fires "on5". A sixth is counted but fires nothing.
  const int32_t before = m_iCount++;
  if (before >= 0 && before < kBallCounterMaxOutputs)
    FireOutput(kUp[before], 0, 0, other);
}

void CObject_Trigger_BallCounter::EndContact(CObject* other, b2Contact*)
{
  static const char* const kDown[kBallCounterMaxOutputs] = {"onempty", "on1", "on2", "on3", "on4"};
  // Going from 3 balls to 2, the old count 3 picks entry 2, "on2"; from 1 to 0 it picks "onempty".
  // Going from 6 to 5 is outside the table and stays silent.
  const int32_t before = m_iCount--;
  if (before >= 1 && before <= kBallCounterMaxOutputs)
    FireOutput(kDown[before - 1], 0, 0, other);
}

// Accelerator.

void CObject_Trigger_Accelerator::Draw(const CDrawContext& context)
{
  CObject_Box::Draw(context);
  if (!context.m_plScratchImages)
    return;
  // The smaller half size keeps the arrow inside the box whichever way it is turned. With half
  // sizes 30 and 60, reach is 30, the arrow's size 20, its centre 10 px ahead of the position and
  // its tip 20 px ahead.
  const float reach = static_cast<float>(std::min(m_HalfSize.x, m_HalfSize.y));
  const CVector2 n = ForwardOf(*this);
  const float size = reach * 2.0f / 3.0f;
  const CVector2 centre{static_cast<float>(m_iX) + n.x * reach / 3.0f, static_cast<float>(m_iY) + n.y * reach / 3.0f};
  const CVector2 tip{centre.x + n.x * size * 0.5f, centre.y + n.y * size * 0.5f};
  DrawArrow(*context.m_plScratchImages, tip, size, GetAngleRadians(), CDrawParams(DrawMode_Alpha, GetEditColor(context)));
}

void CObject_Trigger_Accelerator::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  SetRange(PropInt(s, "force", &m_iForce, 100), 20.0f, 220.0f);
  PropInt(s, "damping", &m_iDamping, 0);
  PropBool(s, "bump_bo", &m_bBumpBo, true);
  PropBool(s, "support_multiple_objects", &m_bSupportMultipleObjects, false);
}

void CObject_Trigger_Accelerator::Create()
{
  CObject_TriggerAreaBase::Create();
  SetBodyFilter(m_pBody, kTriggerCategoryBits, kAcceleratorMaskBits);
}

// Box2D calls this in each step while an awake contact lasts, so the push goes on as long as the
// two touch. Here it is merely scheduled; ApplyPush carries it out and looks the object up again
// by id.
void CObject_Trigger_Accelerator::PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold)
{
  CObject_TriggerAreaBase::PreSolve(other, contact, oldManifold);
  if (m_iDisabled || !other || !m_pLevel)
    return;
  const ObjectTimerCallback push = static_cast<ObjectTimerCallback>(&CObject_Trigger_Accelerator::ApplyPush);
  const uint64_t argument = TimerArgument(*other);
  if (!m_bSupportMultipleObjects)
  {
    // Only the last object touching in a step is pushed.
    m_pLevel->m_GameTimers.Cancel(*this, push);
  }
  else
  {
    // The same push may be waiting in either queue. Matching trigger, callback and object together
    // gives each object its own push but stops one with several contacts from being pushed twice.
    for (const CTimerQueue* queue : {&m_pLevel->m_GameTimers, &m_pLevel->m_TickTimers})
    {
      if (queue->FindIf([&](const CTimer& timer)
                         { return timer.m_iObjectId == m_iId && timer.m_pfnCallback == push && timer.m_uArgument == argument; }))
        return;
    }
  }
  m_pLevel->m_GameTimers.Schedule(*this, GameFrame(), push, argument);
}

// Force 140 at angle 0 gives a strength of 10, so (0, -10). Damping is a percentage of the
// velocity taken off on both axes: at 50, a body moving at (0, -4) gets (0, -8), and at (0, -20)
// nothing is left.
b2Vec2 CObject_Trigger_Accelerator::GetPushForce(const b2Vec2& velocity) const
{
  const CVector2 n = ForwardOf(*this);
  const float strength = static_cast<float>(m_iForce) * kAcceleratorForceScale;
  b2Vec2 force(n.x * strength, n.y * strength);
  if (m_iDamping != 0)
  {
    const float d = static_cast<float>(m_iDamping) * 0.01f;
    force -= b2Vec2(velocity.x * d, velocity.y * d);
  }
  return force;
}

void CObject_Trigger_Accelerator::ApplyPush(uint64_t argument)
{
  CObject* object = ObjectOfTimer(m_pLevel, argument);
  if (!object)
    return;
  // A dynamic system is pushed by its first body.
  b2Body* body = GetPrimaryBody(*object);
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  // Measured against the current level, not this trigger's own, so balls in other levels are
  // pushed without touching the hero.
  const bool mainBall = current && current->m_pMainBall == object && object->m_iKind != kKindDynamicSystem;
  if (mainBall)
  {
    CKestrune_Bo& hero = GetHero();
    if (m_bBumpBo)
      hero.HangFor(kAcceleratorHangTicks);
    if (hero.m_iState == CKestrune_Bo::State_Walk)
    {
      // Without a body the velocity counts as zero, so damping takes nothing off.
      const b2Vec2 velocity = body ? body->GetLinearVelocity() : b2Vec2(0.0f, 0.0f);
      const b2Vec2 force = GetPushForce(velocity);
      hero.m_PushedForce = CVector2{force.x, force.y};
      hero.m_iPushedForceClock = GameFrame();
      // The walking hero has been handed the force, stamped with the frame. Clearing the body
      // keeps the same push from being applied to the ball as well.
      body = nullptr;
    }
  }
  // Box2D ignores forces on static and kinematic bodies. The velocity is read now, at the time of
  // the push, not when it was scheduled.
  if (body && body->GetType() == b2_dynamicBody)
    body->ApplyForceToCenter(GetPushForce(body->GetLinearVelocity()), true);
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
}

// Line.

void CObject_Trigger_Line::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  UpgradeRepeatKey(s);
  PropBool(s, "disable_after_trigger", &m_bDisableAfterTrigger, false);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropFlags(s, "collide_with", &m_uCollideWith, kCollideDefault, kCollideWithNames);
}

void CObject_Trigger_Line::Create()
{
  CreateLineBody();
  SetBodyFilter(m_pBody, kTriggerCategoryBits, CollideWithMask(m_uCollideWith));
}

// Only a bound output uses the trigger up: with just "onpass_fwd" bound, a backward crossing
// leaves it enabled. Unlike the area, it disables itself after firing.
void CObject_Trigger_Line::FirePass(CObject* other, bool forward)
{
  const char* pass = forward ? "onpass_fwd" : "onpass_bwd";
  FireOutput(pass, 0, 0, other);
  FireOutput("onpass_any", 0, 0, other);
  if (m_bDisableAfterTrigger && (HasOutputImpulse(pass) || HasOutputImpulse("onpass_any")))
    Disable();
}

void CObject_Trigger_Line::OnLineCrossed(CObject* other, int32_t side)
{
  if (m_iDisabled)
    return;
  // Side 1 is forward; any other value counts as backward.
  FirePass(other, side == 1);
}

// Slug on ball.

void CObject_Trigger_SlugOnBall::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropBool(s, "disable_after_trigger", &m_bDisableAfterTrigger, false);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropBool(s, "explode_slug", &m_bExplodeSlug, false);
}

void CObject_Trigger_SlugOnBall::Create()
{
  CreateLineBody();
  // A fixed mask in place of the line's own Create, so the inherited m_uCollideWith plays no part
  // here.
  SetBodyFilter(m_pBody, kTriggerCategoryBits, 0x0001);
}

void CObject_Trigger_SlugOnBall::OnLineCrossed(CObject* other, int32_t side)
{
  if (m_iDisabled)
    return;
  CSlugOnBallSlot* slots = GetSlugSlots();
  // Borrowed from the first filled slot, which keeps ownership. Do not use it after Explode, which
  // may end the slug.
  CObject_Critter_Slug* riding = nullptr;
  for (int i = 0; i < kSlugSlotCount && !riding; ++i)
    riding = slots[i].m_spSlug.get();
  // Leaving before FirePass means a crossing without a slug does not use up
  // "disable_after_trigger".
  if (!riding)
    return;
  if (m_bExplodeSlug)
    riding->Explode();
  FirePass(other, side == 1);
}

// Destroy line.

void CObject_Trigger_Destroy::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropFlags(s, "collide_with", &m_uCollideWith, kCollideOtherBall, kCollideWithNames);
}

void CObject_Trigger_Destroy::Create()
{
  CreateLineBody();
  // The main ball never touches it, whatever its bits say.
  SetBodyFilter(m_pBody, kTriggerDestroyCategoryBits, CollideWithMask(m_uCollideWith & ~kCollideMainBall));
}

void CObject_Trigger_Destroy::OnLineCrossed(CObject* other, int32_t)
{
  if (m_iDisabled || !other)
    return;
  // Fired before the removal, so that receivers still get an object that is in the level.
  FireOutput("ondestroy", 0, 0, other);
  // Only run-time objects can leave a level; a stored one stays.
  if (m_pLevel && (other->m_iId & kObjectIdRuntime))
    m_pLevel->RemoveRuntimeObject(other);
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
}

// Speed bump.

void CObject_Trigger_Speedbump::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  // Must precede the "max_speed" read, so that a value stored under the older key is picked up.
  CopyOldKey(s, "maxspeed", "max_speed");
  SetRange(PropInt(s, "max_speed", &m_iMaxSpeed, 500), 0.0f, 1000.0f);
  PropBool(s, "reset_rotation", &m_bResetRotation, true);
  PropBool(s, "limit_speed", &m_bLimitSpeed, true);
  PropBool(s, "disable_after_trigger", &m_bDisableAfterTrigger, false);
  PropBool(s, "any_direction", &m_bAnyDirection, false);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
}

void CObject_Trigger_Speedbump::OnLineCrossed(CObject* other, int32_t side)
{
  if ((side != 1 && !m_bAnyDirection) || m_iDisabled || !other || !other->m_pBody)
    return;
  const b2Vec2 metres = other->m_pBody->GetLinearVelocity();
  const CVector2 v{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre};
  const float speed = std::sqrt(v.x * v.x + v.y * v.y);
  const float maxSpeed = static_cast<float>(m_iMaxSpeed);
  // Slower bodies pass with no output and without using the trigger up. A speed exactly at the
  // limit does count.
  if (speed < maxSpeed)
    return;
  // With a limit of 500, (600, 800) has speed 1000, so k is 0.5 and the result (300, 400). A body
  // at rest gets here only when the limit is 0, and the test then avoids dividing by zero.
  const float k = speed > 0.0f ? maxSpeed / speed : 1.0f;
  const float spin = m_bResetRotation ? 0.0f : other->m_pBody->GetAngularVelocity() * k;
  // With "limit_speed" off the velocity stays as it was, yet the spin is still cleared or scaled
  // and "onslowdown" still fires.
  const CVector2 velocity = (m_bLimitSpeed && speed > 0.0f) ? CVector2{v.x * k, v.y * k} : v;
  other->SetBodyVelocity(velocity, spin);
  FireOutput("onslowdown", 0, 0, other);
  if (m_bDisableAfterTrigger)
    Disable();
}

// Course correction.

void CObject_Trigger_CourseCorrect::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  m_Correction.Serialize(s);
  SetRange(PropDurationMs(s, "disable_bo_duration", &m_iDisableBoDuration, 0), 0.0f, 2000.0f);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
}

void CObject_Trigger_CourseCorrect::OnLineCrossed(CObject* other, int32_t side)
{
  if (side != 1 || m_iDisabled || !other || !m_pLevel)
    return;
  // Nothing is cancelled first, unlike in the accelerator, so several balls crossing in one frame
  // are each corrected.
  m_pLevel->m_GameTimers.Schedule(*this, GameFrame(),
                                  static_cast<ObjectTimerCallback>(&CObject_Trigger_CourseCorrect::ApplyCorrection),
                                  TimerArgument(*other));
}

void CObject_Trigger_CourseCorrect::ApplyCorrection(uint64_t argument)
{
  // Objects that are not balls, or are gone by now, end here without marking the trigger as fired.
  CObject_Ball* ball = AsBall(ObjectOfTimer(m_pLevel, argument));
  if (!ball)
    return;
  // Cleared before the correction, so the ball starts its new course without a holder.
  ball->m_pHolder = nullptr;
  m_Correction.Apply(*ball);
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  if (m_iDisableBoDuration > 0)
    GetHero().HangFor(m_iDisableBoDuration);
}

CCourseCorrection* CObject_Trigger_CourseCorrect::GetCourseCorrection(int32_t side)
{
  // Points into this object, so it must not outlive the trigger.
  return side == 0 ? &m_Correction : nullptr;
}

bool CObject_Trigger_CourseCorrect::HasEditWarning() const
{
  // Exactly (0, 0) stands for "not recorded", so a course really stored at the origin shows the
  // warning too.
  return (m_Correction.m_CorrectPos.x == 0.0f && m_Correction.m_CorrectPos.y == 0.0f) || CObject::HasEditWarning();
}

// Enter from here.

void CObject_Trigger_EnterFromHere::Draw(const CDrawContext& context)
{
  CObject::Draw(context);
  if (!context.m_plScratchImages)
    return;
  const CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const CDrawParams params(DrawMode_Alpha, GetEditDrawColor(context, kEnterRingColour));
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
    DrawRing(*context.m_plScratchImages, centre, kEnterRingInner, kEnterRingOuter, params);
  else
    DrawDashedRing(*context.m_plScratchImages, centre, kEnterRingInner, kEnterRingOuter, kEnterRingDashes, params);
}

void CObject_Trigger_EnterFromHere::OnLevelEnter()
{
  // Only the first entry in the level's list goes on, and it searches on behalf of all of them.
  // Otherwise each would fire the nearest one again.
  if (!m_pLevel || m_pLevel->m_lEnterFromHere.empty() || m_pLevel->m_lEnterFromHere.front() != this)
    return;
  // A freshly spawned ball did not come from anywhere.
  if (!GetLevelHandler().m_bTransfer)
    return;
  CObject* ball = m_pLevel->m_pMainBall;
  if (!ball)
    return;
  CVector2 at;
  ball->GetPosition(at, at);
  CObject* nearest = nullptr;
  float best = 0.0f;
  for (CObject* entry : m_pLevel->m_lEnterFromHere)
  {
    const float dx = static_cast<float>(entry->m_iX) - at.x;
    const float dy = static_cast<float>(entry->m_iY) - at.y;
    // Squared distances order the same way, so no root is needed. On a tie the earlier entry in
    // the list wins.
    const float distance = dx * dx + dy * dy;
    if (!nearest || distance < best)
    {
      nearest = entry;
      best = distance;
    }
  }
  // Never null here, since the list holds at least this object. The output belongs to the nearest
  // entry, which need not be this one.
  nearest->FireOutput("onenter", 0, 0, ball);
}

// Descriptors.

void DescribeTriggerArea(CObjectDef& def)
{
  // An area can be enabled with a ball already inside, which brings no new BeginContact, so it has
  // its own handler instead of CObject::Enable.
  AddEnableDisable(def, static_cast<ObjectPlainHandler>(&CObject_TriggerAreaBase::EnableAndRecheck));
  AddOutputs(def, {"onenter", "onexit"});
}

void DescribeTriggerLine(CObjectDef& def)
{
  AddEnableDisable(def, static_cast<ObjectPlainHandler>(&CObject::Enable));
  AddOutputs(def, {"onpass_fwd", "onpass_bwd", "onpass_any"});
}

// Shares the line's outputs because its crossings go through FirePass; a change to one affects
// both.
void DescribeTriggerSlugOnBall(CObjectDef& def) { DescribeTriggerLine(def); }

void DescribeTriggerDestroy(CObjectDef& def)
{
  AddEnableDisable(def, static_cast<ObjectPlainHandler>(&CObject::Enable));
  AddOutputs(def, {"ondestroy"});
}

void DescribeTriggerSpeedbump(CObjectDef& def)
{
  AddEnableDisable(def, static_cast<ObjectPlainHandler>(&CObject::Enable));
  AddOutputs(def, {"onslowdown"});
}

// The names must match the tables in BeginContact and EndContact. There are no enable or disable
// inputs, in keeping with a count that runs on while disabled.
void DescribeTriggerBallCounter(CObjectDef& def) { AddOutputs(def, {"on1", "on2", "on3", "on4", "on5", "onempty"}); }

void DescribeTriggerCourseCorrect(CObjectDef& def)
{
  AddEnableDisable(def, static_cast<ObjectPlainHandler>(&CObject::Enable));
}

void DescribeTriggerAccelerator(CObjectDef& def)
{
  AddEnableDisable(def, static_cast<ObjectPlainHandler>(&CObject_TriggerAreaBase::EnableAndRecheck));
}

void DescribeTriggerEnterFromHere(CObjectDef& def) { AddOutputs(def, {"onenter"}); }
