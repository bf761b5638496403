// STAND-IN: see Kestrune_LevelHandler.h.
#include "Kestrune_LevelHandler.h"

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"

CObject_Ball* SpawnStartBall(CLevel& level)
{
  const CVector2 centre{static_cast<float>(level.m_iMaxX - level.m_iMinX) * 0.5f + static_cast<float>(level.m_iMinX),
                        static_cast<float>(level.m_iMaxY - level.m_iMinY) * 0.5f + static_cast<float>(level.m_iMinY)};
  CObject* spawner = level.FindDefaultBallSpawner(centre);
  CObject* ball = nullptr;
  if (spawner && spawner->m_pLevel)
  {
    const CVector2 at{static_cast<float>(spawner->m_iX), static_cast<float>(spawner->m_iY)};
    ball = spawner->m_pLevel->SpawnBall(at, spawner, BallStyle_Main, true);
    CObject_BallSpawner* ballSpawner = dynamic_cast<CObject_BallSpawner*>(spawner);
    if (ball && ball->m_iKind == ObjectKind_Ball && ballSpawner)
      ballSpawner->OnBallSpawned(*static_cast<CObject_Ball*>(ball));
    g_GameServices.m_Hero.m_iGroundContactTime = g_GameServices.m_iTickCounter;
  }
  else
    ball = level.SpawnBall(centre, nullptr, BallStyle_Main, true);
  return ball && ball->m_iKind == ObjectKind_Ball ? static_cast<CObject_Ball*>(ball) : nullptr;
}
