#pragma once
// STAND-IN for the level until the level object arrives: the fields the sound
// handler and the object base touch, and the set-up and reset steps that
// attach and clear the sound handler.

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune_ImpulseQueue.h"
#include "Kestrune_ObjectList.h"
#include "Kestrune_TimerQueue.h"
#include "Scene2D.h"
#include "Kestrune_SoundHandler.h"

class CObject;
class CObject_Sound_Area;
class b2World;

struct CMapArea
{
  int32_t m_iWorldX = 0; // the level's place on the world map
  int32_t m_iWorldY = 0;
  int32_t m_iId = -1; // the area object's id in the world-map level
};

// Sounds are posted only while the level is in one of these states.
constexpr int32_t kLevelFirstRunningState = 7;
constexpr int32_t kLevelLastRunningState = 10;

class CLevel
{
public:
  bool IsRunning() const
  {
    return m_iActivityState >= kLevelFirstRunningState && m_iActivityState <= kLevelLastRunningState;
  }
  // The set-up's sound step: attaches the handler to the application's sound state.
  void SetUp();
  // A reset (or the editor's rebuild) empties and detaches the handler and
  // empties the impulse queue.
  void Reset();

  std::string m_sName;
  int32_t m_iActivityState = 0;
  int32_t m_iMinX = 0;
  int32_t m_iMinY = 0;
  int32_t m_iMaxX = 0;
  int32_t m_iMaxY = 0;
  CMapArea* m_pMapArea = nullptr; // not owned
  CLevel* m_pMapLevel = nullptr;   // not owned
  CObject* m_pMainBall = nullptr;  // not owned
  std::vector<CObject_Sound_Area*> m_lSoundAreas; // not owned
  CObjectList m_Objects;
  CObjectList m_RuntimeObjects;
  CKestrune_SoundHandler m_SoundHandler;
  // On the tick counter and on the game clock's whole frames.
  CTimerQueue m_TickTimers;
  CTimerQueue m_GameTimers;
  CImpulseQueue m_Impulses;
  b2World* m_pWorld = nullptr; // not owned; locked while it steps
  CScene2D m_Scene;
  // The game's own flags of the world's contacts.
  CContactFlagTable m_ContactFlags;
};
