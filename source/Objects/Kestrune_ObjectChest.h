#pragma once
// Two kinds around treasure. The loot spawner (kind 61, registry name
// "special_chest") is an invisible point that on "open" fires a burst of
// "onimpulse" at a fixed pace and shows an opening effect. The chest (kind
// 62, registry name "special_trunk") is a use spot whose lid reacts to the
// ball; a press opens it with an animation whose "open" marker releases the
// loot effect and "onopen", and the opening counts on the world map and
// towards the chests achievement. The mailbox derives from the chest.

#include <cstdint>
#include <memory>
#include <string>

#include "FxSystem.h"
#include "Kestrune_AnimObject.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"

class CObjectDef;

constexpr int32_t kKindLootSpawner = 61;
constexpr int32_t kKindChest = 62;
// The world map's list of chests found opened.
constexpr int kMapListChests = 3;

constexpr int32_t kLootSpawnerImpulses = 20;
constexpr int32_t kLootSpawnerIntervalFrames = 5; // 83 ms as written
constexpr const char kLootSpawnerFx[] = "_general/chest_open";

constexpr const char kChestAnimObject[] = "objects/chest/chest";
constexpr const char kChestOpenFx[] = "_general/trunk_open";
constexpr const char kChestOpenMarker[] = "open";
constexpr int32_t kChestDrawLayer = 6;
constexpr int32_t kChestHalfWidth = 92;
constexpr int32_t kChestHalfHeight = 64;
constexpr int32_t kChestAchievement = 27; // "chests"
constexpr uint32_t kChestSoundFail = 0xB5CF882Au;
constexpr uint32_t kChestSoundOpen = 0xE1E2AC41u;

// Kind 61 "special_chest".
class CObject_Point_LootSpawner : public CObject
{
public:
  bool IsVisible(const CDrawContext& context) override;
  // Base keys, "num_impulses", "duration_between_impulses", "fx_complete".
  void Serialize(CSerializer& serializer) override;

  // "open": a burst of timers on the real-time queue, then the effect.
  void InputOpen();
  void ImpulseTimer(uint64_t);

  int32_t m_iImpulses = kLootSpawnerImpulses;
  int32_t m_iIntervalFrames = kLootSpawnerIntervalFrames;
  CFxRef m_CompleteFx; // "fx_complete"
};

// Kind 62 "special_trunk".
class CObject_Special_Chest : public CObject_Trigger_Use
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "flipped", "disabled", "anim_object", "fx_open",
  // "fx_open_top", "draworder", "locked"; the box and icon are fixed.
  void Serialize(CSerializer& serializer) override;
  // The box body, the glow, the lid's hold; an opened chest starts open and
  // disabled.
  void Create() override;
  // "collected".
  void SerializeSaveState(CSerializer& serializer) override;
  int32_t GetLayerKey() const override;
  // The fail while locked, else the opening.
  void OnUsePress() override;
  void OnBallEnter(CObject* ball, b2Contact* contact) override;
  void OnBallLeave(CObject* ball, b2Contact* contact) override;

  // Inputs.
  void InputEnable();
  void InputDisable();
  void InputUnlock();
  // The timer at the "open" marker of the opening animation.
  void OpenMoment(uint64_t);

  // The lid's hold or a one-shot by name, on the game clock.
  void HoldLid(const char* name);
  void PlayLid(const char* name);

  CKestrune_AnimObject m_Anim;
  CAnimObjectRef m_AnimName; // "anim_object"
  CFxRef m_OpenFx;    // "fx_open"
  CFxRef m_OpenTopFx; // "fx_open_top"
  CFxInstance m_OpenFxInstance;
  int32_t m_iDrawOrder = kChestDrawLayer;
  uint8_t m_uCollected = 0; // saved
  bool m_bLocked = false;   // "locked"
  // Times the open moment came (run-time, for the tools that watch it).
  int32_t m_iOpened = 0;
  CHighlight m_Highlight;
};

// The chest's inputs and output; the loot spawner's.
void DescribeChest(CObjectDef& def);
void DescribeLootSpawner(CObjectDef& def);
