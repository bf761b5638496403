// STAND-IN: see Kestrune_ObjectCritters.h.
#include "Objects/Kestrune_ObjectCritters.h"

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectBall.h"

void CObject_Critter_Slug::AttachToBall(CObject_Ball& ball, float angle, int32_t explodeFrame)
{
  m_iState = State_OnBall;
  m_fAngleOnBall = angle;
  m_iExplodeFrame = explodeFrame;
  CSlugOnBallSlot* slots = GetSlugSlots();
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    if (slots[i].m_spSlug.get() == this)
      ball.AddSlugFixtures(slots[i]);
  }
}

int32_t CObject_Critter_Slug::GetExplodeFrame() const
{
  return m_iExplodeFrame >= 0 ? m_iExplodeFrame : GetGameState().GetGameClockFrames();
}

void CObject_Critter_Slug::OnBallProxyContactWith(CObject_Ball& ball)
{
  if (m_iState != State_Free)
    return;
  CSlugOnBallSlot* slots = GetSlugSlots();
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    if (slots[i].m_spSlug)
      continue;
    std::shared_ptr<CScene2DObject> self = weak_from_this().lock();
    slots[i].m_spSlug = std::static_pointer_cast<CObject_Critter_Slug>(self);
    AttachToBall(ball, 0.0f, -1);
    return;
  }
}

CSlugOnBallSlot* GetSlugSlots()
{
  static CSlugOnBallSlot s_aSlots[kSlugSlotCount];
  return s_aSlots;
}
