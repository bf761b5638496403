#pragma once
// Kind 103 "ball_spawner": the point from which balls enter a level. The
// level's default spawner gives the main ball; the others spawn extra balls
// on "spawn" and remove them again, carry the look and the destruction
// effects of the balls they made, save a checkpoint at themselves and take
// fruit. Also the records of two kinds of the loot bubbles: the group of
// bubble spawners (kind 6) and the loot bubble (kind 152) with its placement
// and launch.

#include <cstdint>
#include <memory>

#include "Kestrune_LevelFx.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectGroup.h"

class CObjectDef;

class CObject_BallSpawner : public CObject
{
public:
  CObject_BallSpawner();
  ~CObject_BallSpawner() override;

  // Base keys, "force", "default", "bo_enabled", "style", "debris_texture",
  // "fx_destroy", "fx_drain".
  void Serialize(CSerializer& serializer) override;
  // The image holders take the spawner's style and the main ball's.
  void Create() override;

  // The start impulse and "onspawn"; the level activation and the drain
  // lock call it too.
  void OnBallSpawned(CObject_Ball& ball);

  // Inputs.
  void InputSpawn();
  void InputCheckpoint();
  void InputDestroyAllBalls();
  void InputDestroySelfFromTrigger(uint64_t data1, uint64_t data2, CObject* origin);
  void InputDrainFruit();

  CIntPair m_Force{0, 0}; // "force", Box2D impulse units
  uint8_t m_bDefault = 0; // "default": the level's spawner of its main ball
  int32_t m_iStyle = BallStyle_Normal; // "style"
  uint8_t m_bBoEnabled = 0;            // "bo_enabled"
  CNamedImage m_DebrisTexture;         // "debris_texture"
  CFxRef m_DestroyFx;                  // "fx_destroy"
  CFxRef m_DrainFx;                    // "fx_drain"
  // Hold the images of the spawner's style and of the main ball's.
  CObject_Ball m_StyleBall;
  CObject_Ball m_MainStyleBall;
};

// The spawner's output and inputs.
void DescribeBallSpawner(CObjectDef& def);

// Kind 6 "group_bubble_spawners": a group (members start empty) with the
// base keys only.
class CObject_Group_BubbleSpawners : public CObject_Group
{
};

// Kind 152 "bubble": the loot bubble.
//
// STAND-IN (partial): the loot bubble's own members and behaviour (its
// set-up and counting, body, landing step, collection and drawing) belong to
// the loot code of the progress subsystem; here Init, CreateBody, Collect and
// the landing step only record what they were given. Place and Launch are
// this kind's own.
class CObject_Bubble : public CObject
{
public:
  CObject_Bubble() { m_iKind = 152; }

  // Places a bubble at a point (pixels) for a source object.
  void Place(CObject* source, int32_t bubbleKind, const CVector2& point, int32_t extra);
  // Launches a bubble from a start to a target point; it lands after its
  // flight time.
  void Launch(CObject* source, int32_t bubbleKind, const CVector2& start, const CVector2& target, int32_t extra,
              uint32_t soundEvent, uint64_t landingData);

  void Init(CObject* source, int32_t bubbleKind, int32_t extra);
  void CreateBody(const CVector2& point);
  void Collect(CObject* ball);
  void LandingStep(uint64_t landingData);

  int32_t m_iSourceId = -1;
  int32_t m_iBubbleKind = 0;
  int32_t m_iExtra = 0;
  CVector2 m_Origin;
  int32_t m_iFlightTime = 0; // ticks
  uint8_t m_bCollectAtOnce = 0;
  CObject* m_pCollectedBy = nullptr;
  bool m_bLanded = false;
  uint64_t m_uLandingData = 0;
};

// The flight time in ticks of a launch over a distance in pixels.
int32_t BubbleFlightTime(float distance);
// A debris burst, its members zeroed.
std::shared_ptr<CFx_Debris> MakeFxDebris();
// A plain name: no alias, not hidden.
CNameAlias MakeNameRecord(const char* name);
