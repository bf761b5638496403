// The hero's party horn and the hand-over of his bodies between levels.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "FxSystem.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_HeroTransfer.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Vantro/Log.h"
#include "Vantro/System.h"

namespace
{
constexpr uint32_t kHornSound = 0x575703a2;
constexpr int32_t kHornLayerKey = 0x1780FF;
// Measured in frames of Clock(). A honk at frame 100 sets m_iHornReady to 110, so frame 109 is
// refused and frame 110 honks again.
constexpr int32_t kHornHoldOff = 10;
constexpr int32_t kHornBlend = 10;
constexpr float kHornReach = 50.0f;
constexpr float kHornLift = 5.0f;
const char* const kHornStatistic = "partyhornhonks";
constexpr int kUnknownStateLine = 222;

// The kinds that hear the horn: level objects, and run-time bubbles.
constexpr int32_t kHearingKinds[] = {14, 15, 65, 80, 82}; // destructible, pot, pinwheel, slug, environment
constexpr int32_t kKindBubble = 152;

struct CHornAchievement
{
  int32_t m_iIndex;
  const char* m_pName;
  int32_t m_iGoal;
};
constexpr CHornAchievement kHornAchievements[] = {{0, "partyhorn_1", 1}, {16, "partyhorn_2", 100},
                                                  {17, "partyhorn_3", 1000}};

int32_t Clock() { return GetGameState().GetGameClockFrames(); }

bool HearsTheHorn(const CObject& object)
{
  return std::find(std::begin(kHearingKinds), std::end(kHearingKinds), object.m_iKind) != std::end(kHearingKinds);
}
} // namespace

// Starts one honk: sound, effect, action, one slug, the counters, then the objects that react. The
// guards come first, so a refused honk changes nothing and doesn't count.
void CKestrune_Bo::BlowPartyHorn()
{
  // IsActionBusy() lets a horn action of 24 ticks or more through, so between such honks the
  // hold-off is what sets the pace.
  if (m_iState == State_Inside || GetGameState().m_bControlsLocked || m_iHornReady > Clock() || IsActionBusy())
    return;
  CObject_Ball* ball = GetMainBall();
  CLevel* level = g_GameServices.m_pCurrentLevel;
  if (!ball || !level)
    return;
  PostBallSound(*ball, kHornSound);

  const float reach = m_bFacingRight ? kHornReach : -kHornReach;
  const float angle = GetPoseAngle();
  CVector2 bone;
  GetPoseBonePosition(bone);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // Turns the offset (reach, kHornLift) by the pose angle and adds it to the bone. At angle 0,
  // facing right, a bone at (200, 100) gives (250, 105); facing left gives (150, 105).
  const CVector2 at{bone.x + reach * c - kHornLift * s, bone.y + reach * s + kHornLift * c};

  std::shared_ptr<CSceneObject_FxSystemInstance> fx = MakeFxSystemInstance(m_spPartyHornFx.get());
  fx->m_bTickClock = false;
  fx->m_Position = at;
  fx->m_fAngle = 0.0f;
  fx->m_fScale = 1.0f;
  fx->m_bMirror = !m_bFacingRight;
  fx->m_Instance.Init(m_spPartyHornFx.get(), static_cast<uint32_t>(GetGameState().m_iTickCounter),
                      g_GameServices.m_pResourceHandler);
  // The sound plays on the ball, not on the effect's owner.
  fx->m_Instance.Start(Clock(), nullptr, false);
  if (m_spPartyHornFx && !m_spPartyHornFx->m_sSoundEvent.empty())
    fx->m_Instance.m_uPlayingId = ball->PostSoundEvent(m_spPartyHornFx->m_sSoundEvent.c_str());
  level->m_Scene.Add(fx, kHornLayerKey);

  // A hanging hero takes the fly variant whatever his speed. Otherwise a ball moving sideways at 1
  // pixel per second or more picks the walk variant, and a slower one the standing variant.
  int32_t action = m_aiActions[Action_BlowPartyHorn];
  if (m_iState == State_Hang || m_iState == State_GrabHang)
    action = m_aiActions[Action_BlowPartyHornFly];
  else if (ball->m_pBody && std::fabs(ball->m_pBody->GetLinearVelocity().x * kPixelsPerMetre) >= 1.0f)
    action = m_aiActions[Action_BlowPartyHornWalk];
  int32_t length = 0;
  PlayAction(length, action, kHornBlend, kHornBlend);
  // Sets the idle animation as the queue's hold, with the horn action already queued by
  // PlayAction.
  m_Queue.SetHold(m_aiActions[Action_Idle], GetGameState().m_iGameClock, 1.0f, kHornBlend);

  CSlugOnBallSlot* slots = GetSlugSlots();
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    if (slots[i].m_spSlug && slots[i].m_spSlug->m_iState == CObject_Critter_Slug::State_OnBall)
    {
      slots[i].m_spSlug->Explode();
      // One honk blows up at most one slug, the first slot that has one on the ball.
      break;
    }
  }

  m_iHornReady = Clock() + kHornHoldOff;

  // Incremented before the read, so the count passed on below includes this honk.
  const int32_t honks = ++GetGameState().m_SaveState.m_iHornsHonked;
  if (g_pSystem)
    g_pSystem->AddToStat(1, kHornStatistic);
  // Achievements are updated on the first honk and on every tenth. The goals 1, 100 and 1000 all
  // fall on such counts; a goal like 25 would be noticed only at honk 30.
  if (honks == 1 || honks % 10 == 0)
  {
    for (const CHornAchievement& achievement : kHornAchievements)
      UpdateAchievement(achievement.m_iIndex, honks, achievement.m_iGoal);
  }

  // A reaction may add or remove objects: the lists are walked by index and
  // the bubbles gathered first.
  for (size_t i = 0; i < level->m_lObjects.size(); ++i)
  {
    // A copy of the pointer, not a reference: it keeps the object alive through OnPartyHorn even
    // if the reaction takes it off the list.
    const std::shared_ptr<CObject> object = level->m_lObjects[i];
    if (object && HearsTheHorn(*object))
      object->OnPartyHorn(at);
  }
  // Filled after the level objects have reacted, so bubbles they add hear the horn too, while
  // bubbles added by another bubble's reaction don't.
  std::vector<std::shared_ptr<CObject>> bubbles;
  for (const std::shared_ptr<CObject>& object : level->m_lRuntimeObjects)
  {
    if (object && object->m_iKind == kKindBubble)
      bubbles.push_back(object);
  }
  for (const std::shared_ptr<CObject>& bubble : bubbles)
    bubble->OnPartyHorn(at);
}

// Writes what PlaceOnActivate needs to rebuild the hero in the next level. For a hero inside the
// ball just the first four fields are written; the body entries keep their old contents, and the
// readers return early for that state.
void CKestrune_Bo::CaptureTransfer(CHeroTransfer& out) const
{
  // A grabbing hero whose hang waits for the world's step hands over hanging:
  // his rope and ragdoll are already there.
  const int32_t state = m_iState == State_GrabHang && m_iPendingState == State_Hang ? State_Hang : m_iState;
  out.m_iWalkPhase = m_iWalkPhase;
  out.m_bFacingRight = m_bFacingRight;
  out.m_iLoopSound = m_iLoopSound;
  out.m_iState = state;
  if (state == State_Inside)
    return;
  // Nothing of an earlier hand-over stays in the record.
  out.m_FootBody = m_pFootBody ? GetBodyState(m_pFootBody) : CBodyState();
  const int32_t count = static_cast<int32_t>(std::min<size_t>(m_Ragdoll.m_lBodies.size(), kMaxRagdollBodies));
  // Clears the tail a longer earlier record left behind. With 7 bodies before and 5 now, entries 5
  // and 6 are reset. It must run before m_iRagdollCount is overwritten.
  for (int32_t i = count; i < out.m_iRagdollCount && i < kMaxRagdollBodies; ++i)
    out.m_aRagdollBodies[i] = CBodyState();
  out.m_iRagdollCount = count;
  for (int32_t i = 0; i < count; ++i)
    out.m_aRagdollBodies[i] = GetBodyState(m_Ragdoll.m_lBodies[static_cast<size_t>(i)]);
  for (int i = 0; i < kRopePieces; ++i)
    out.m_aRopePieces[i] = state == State_Hang ? GetBodyState(m_apRopePieces[i]) : CBodyState();
}

// Moves a captured record by an offset. Only positions change. Ragdoll and rope entries are
// shifted for a hanging hero alone.
void CKestrune_Bo::OffsetTransfer(CHeroTransfer& record, const CVector2& offset)
{
  if (record.m_iState == State_Inside)
    return;
  auto shift = [&offset](CBodyState& state) {
    state.m_Position.x += offset.x;
    state.m_Position.y += offset.y;
  };
  shift(record.m_FootBody);
  if (record.m_iState != State_Hang)
    return;
  for (CBodyState& piece : record.m_aRopePieces)
    shift(piece);
  // The count comes from the record, so it is held to the array's size before it is used as a
  // bound.
  const int32_t count = std::clamp(record.m_iRagdollCount, 0, kMaxRagdollBodies);
  for (int32_t i = 0; i < count; ++i)
    shift(record.m_aRagdollBodies[i]);
}

// Rebuilds the hero from a record. The Enter method has to run first because it creates the
// bodies; the recorded body states are then laid over them.
void CKestrune_Bo::PlaceOnActivate(const CHeroTransfer& record)
{
  Reset();
  if (record.m_iState == State_Inside)
    return;
  CObject_Ball* ball = GetMainBall();
  if (!ball)
  {
    VASSERT(false && "the hero is placed with the level's main ball");
    return;
  }
  switch (record.m_iState)
  {
  case State_Walk:
    EnterWalk(*ball);
    break;
  case State_Hang:
    EnterHang(*ball);
    break;
  case State_Swim:
    EnterSwim(*ball);
    break;
  default:
    ReportAssert("Kestrune_Bo", kUnknownStateLine);
    EnterWalk(*ball);
    break;
  }
  m_iWalkPhase = record.m_iWalkPhase;
  m_bFacingRight = record.m_bFacingRight;
  // With the recorded kind in place, a later SetLoopSound call for the same kind returns at once
  // and posts no new start event.
  m_iLoopSound = record.m_iLoopSound;
  m_iState = record.m_iState;
  if (record.m_FootBody.m_bSet && m_pFootBody)
    SetBodyState(record.m_FootBody, m_pFootBody);
  // Clamped before the cast, since a negative count would turn into a huge size_t. The built
  // ragdoll may also have fewer bodies than the record.
  const size_t count = std::min(static_cast<size_t>(std::clamp(record.m_iRagdollCount, 0, kMaxRagdollBodies)),
                                m_Ragdoll.m_lBodies.size());
  for (size_t i = 0; i < count; ++i)
  {
    if (record.m_aRagdollBodies[i].m_bSet)
      SetBodyState(record.m_aRagdollBodies[i], m_Ragdoll.m_lBodies[i]);
  }
  if (record.m_iState != State_Hang)
    return;
  for (int i = 0; i < kRopePieces; ++i)
  {
    if (record.m_aRopePieces[i].m_bSet && m_apRopePieces[i])
      SetBodyState(record.m_aRopePieces[i], m_apRopePieces[i]);
  }
}
