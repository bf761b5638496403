// The hand-over of the hero's bodies between levels.
#include <algorithm>

#include "Kestrune_Bo.h"
#include "Kestrune_HeroTransfer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Vantro/Log.h"

namespace
{
constexpr int kUnknownStateLine = 222;
} // namespace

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
  for (int32_t i = count; i < out.m_iRagdollCount && i < kMaxRagdollBodies; ++i)
    out.m_aRagdollBodies[i] = CBodyState();
  out.m_iRagdollCount = count;
  for (int32_t i = 0; i < count; ++i)
    out.m_aRagdollBodies[i] = GetBodyState(m_Ragdoll.m_lBodies[static_cast<size_t>(i)]);
  for (int i = 0; i < kRopePieces; ++i)
    out.m_aRopePieces[i] = state == State_Hang ? GetBodyState(m_apRopePieces[i]) : CBodyState();
}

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
  const int32_t count = std::clamp(record.m_iRagdollCount, 0, kMaxRagdollBodies);
  for (int32_t i = 0; i < count; ++i)
    shift(record.m_aRagdollBodies[i]);
}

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
  m_iLoopSound = record.m_iLoopSound;
  m_iState = record.m_iState;
  if (record.m_FootBody.m_bSet && m_pFootBody)
    SetBodyState(record.m_FootBody, m_pFootBody);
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
