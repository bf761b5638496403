#pragma once
// Kind 103 "ball_spawner": the point from which balls enter a level. The
// level's default spawner gives the main ball; the others spawn extra balls
// on "spawn" and remove them again, carry the look and the destruction
// effects of the balls they made, save a checkpoint at themselves and take
// fruit. Also the group of bubble spawners (kind 6); the loot bubbles
// themselves are in Kestrune_ObjectBubbles.h.

#include <cstdint>
#include <memory>

#include "Kestrune_LevelFx.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBubbles.h"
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

// A debris burst, its members zeroed.
std::shared_ptr<CFx_Debris> MakeFxDebris();
// A plain name: no alias, not hidden.
CNameAlias MakeNameRecord(const char* name);
