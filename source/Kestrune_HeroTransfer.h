#pragma once
// The hero's part of the level handler's hand-over record: his bodies'
// states when the ball left a level, moved into the next level's pixels and
// put back on his new bodies when that level becomes current, so that he
// arrives walking, hanging or swimming as he left. An entry whose set flag
// is false is not applied.

#include <cstdint>

#include "Kestrune_Bo.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"

struct CHeroTransfer
{
  CBodyState m_FootBody;
  // Filled only while hanging.
  CBodyState m_aRopePieces[CKestrune_Bo::kRopePieces];
  // Entries from m_iRagdollCount on hold the unset state.
  CBodyState m_aRagdollBodies[kMaxRagdollBodies];
  int32_t m_iRagdollCount = 0;
  int32_t m_iState = CKestrune_Bo::State_Inside;
  int32_t m_iLoopSound = CKestrune_Bo::LoopSound_None;
  int64_t m_iWalkPhase = 0; // 32.32
  bool m_bFacingRight = true;
};
