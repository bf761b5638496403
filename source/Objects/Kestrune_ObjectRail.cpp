// STAND-IN: see Kestrune_ObjectRail.h.
#include "Objects/Kestrune_ObjectRail.h"

#include "Objects/Kestrune_ObjectBall.h"

void CObject_Rail::TakeBall(CObject_Ball& ball)
{
  ball.SetHolder(this);
  if (ball.m_pBody)
  {
    // The ball's first fixture is the last one in the body's list.
    b2Fixture* first = ball.m_pBody->GetFixtureList();
    while (first && first->GetNext())
      first = first->GetNext();
    if (first)
    {
      b2Filter filter = first->GetFilterData();
      filter.maskBits = kBallMaskRail;
      first->SetFilterData(filter);
    }
  }
  ball.m_Rail.m_iMaxSpeed = m_iMaxSpeed;
  ball.m_Rail.m_iMinSpeed = m_iMinSpeed;
  ball.m_Rail.m_iFinishSpeed = m_iMaxFinishSpeed;
  ball.m_Rail.m_iDrawLayer = m_iDrawLayer;
  ball.m_iRailMaterial = m_iMaterial;
  ball.m_bOnRail = 1;
  ball.MoveToLayer(m_iDrawLayer * 65536 + 0x80FF);
  UpdateCapturedBall();
}
