#pragma once
// STAND-IN for the level handler (the world core's level handler replaces
// it): only the start of the main ball when a level is activated without a
// ball handed over from another level. The requests, streaming, hand-over
// and the rest of the activation come with the level handler.

#include <memory>
#include <string>
#include <vector>

#include "Vantro/ValueText.h"

class CLevel;
class CObject;
class CObject_Ball;

// The main ball at the level's default spawner (which then sees it spawned),
// else at the centre of the level's bounds.
CObject_Ball* SpawnStartBall(CLevel& level);

// STAND-IN (added to the level handler's): the levels it holds across a
// level switch, its pending level, the view rectangle the camera records for
// streaming and the map reveal, and the requests to move the ball into a
// neighbouring level, which it only records instead of loading and
// activating.
class CLevelHandler
{
public:
  struct CMoveRequest
  {
    std::string m_sLevel;
    CIntPair m_Offset;
    CObject* m_pBall = nullptr; // not owned
  };

  // The ball moves into the named level placed at the offset.
  void GetLevel(const char* name, const CIntPair& offset, CObject* ball)
  {
    m_lMoveRequests.push_back(CMoveRequest{name ? name : "", offset, ball});
  }

  std::vector<std::shared_ptr<CLevel>> m_lHeldLevels;
  std::shared_ptr<CLevel> m_spPendingLevel;
  CIntRect m_ViewRect; // world pixels; all zero until the camera records one
  std::vector<CMoveRequest> m_lMoveRequests;
};

inline CLevelHandler& GetLevelHandler()
{
  static CLevelHandler s_Handler;
  return s_Handler;
}
