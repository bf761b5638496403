#pragma once
// Two pickups the player takes with the use button: the item (kind 45), an
// inventory item lying in a level or carried by a loot bubble, which may
// speak a dialog line when taken; and the collectible (kind 41), a use spot
// stuck in the ground that is dug out into a loot bubble, counted towards
// its world-map area.

#include <cstdint>
#include <memory>
#include <string>

#include "FxSystem.h"
#include "Kestrune_AnimObject.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"

// The loot bubble's kinds for what it carries.
constexpr int32_t kBubbleKindCollectible = 7;
constexpr int32_t kBubbleKindItem = 8;
constexpr int32_t kKindLootBubble = 152;

constexpr uint32_t kItemSoundSpawn = 0xEADA4ECEu; // "obj_item_spawn"
constexpr uint32_t kItemSoundAbility = 0xD632662Eu;
constexpr float kItemImageWidth = 60.0f;

constexpr uint32_t kCollectibleSoundLaunch = 0x5128DFFFu;
constexpr uint32_t kCollectibleSoundArrive = 0xAB043B15u;
constexpr uint32_t kCollectibleSoundCollect = 0x8C8D01BEu;
constexpr int32_t kCollectibleAchievement = 22;
constexpr const char kCollectibleStatistic[] = "collectiblesgathered";
constexpr const char kCollectibleDialog[] = "items/collectible";
constexpr int32_t kCollectibleHalfSize = 32;
// The world map's gathering list of collectibles found collected.
constexpr int kMapListCollectibles = 1;

// Whether an item name names an item, a power-up or an ability: a name
// below "abilities/" or "powerups/" must be one the game knows.
bool IsKnownItemName(const std::string& name);
// Adds one of the item to the player's list; a name that is no item,
// power-up or ability name is reported and kept as an item with its
// "items/" picture.
void AddPickedItem(const std::string& name);

// Kind 45 "pickup_item".
class CObject_Pickup_Item : public CObject_PickupBase
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "group", "spawned", "spawn_in_bubble", "spawn_anim",
  // "save_spawned", "item", "fx_glow", "remove_on_pickup", "remove_on_land",
  // "draworder", "sound_spawn", "sound_land", "sound_pickup".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // "spawned_from_save" with "save_spawned".
  void SerializeSaveState(CSerializer& serializer) override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  void OnUsePress() override;
  void OnLevelLeave() override;
  void OnDestroy() override;
  char* GetEditLabel(char (&buffer)[256]) const override;
  bool Spawn(CObject* sender, uint64_t value) override;
  bool Collect(CObject* collector, uint64_t data1, uint64_t data2) override;
  void Land() override;

  void InputCheck(uint64_t data1, uint64_t data2, CObject* sender);
  void InputCheckAndRemove(uint64_t data1, uint64_t data2, CObject* sender);
  void InputRemove();

  // "items/" + the item name.
  std::string DialogName() const { return "items/" + m_sItem; }
  // Whether the dialog that is open has this item as its speaker.
  bool IsDialogSpeaker() const;

  std::string m_sItem;
  CFxRef m_GlowFx; // "fx_glow"
  bool m_bRemoveOnPickup = false;
  bool m_bRemoveOnLand = false;
  bool m_bSpawnInBubble = false;
  bool m_bSaveSpawned = false;
  std::string m_sSoundSpawn;
  std::string m_sSoundLand;
  std::string m_sSoundPickup;
  std::shared_ptr<CImageD3D> m_spImage;
  CFxInstance m_Glow;
  bool m_bGlowStarted = false;
  bool m_bSpawnedFromSave = true;
  CHighlight m_Highlight;
};

// Kind 41 "pickup_collectible".
class CObject_Pickup_Collectible : public CObject_Trigger_Use
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "spawn_in_ground", "bubble_pos_x" (an old "bubble_to_left"
  // read as -250), "spawned"; the use-trigger settings are fixed.
  void Serialize(CSerializer& serializer) override;
  // "collected" and "revealed".
  void SerializeSaveState(CSerializer& serializer) override;
  void Create() override;
  // "oncollect": the loot bubble carrying it was popped.
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* sender, bool allowed) override;
  void OnUsePress() override;
  void OnLevelLeave() override;

  void InputSpawn(uint64_t data1, uint64_t data2, CObject* sender);

  // Where the dug-out bubble floats.
  CVector2 BubbleSpot() const;

  bool m_bInGround = true;
  bool m_bSpawned = false;
  int32_t m_iBubbleX = 250;
  uint8_t m_uCollected = 0; // saved
  uint8_t m_uRevealed = 0;  // saved
  CKestrune_AnimObject m_Anim;
};

void DescribePickupItem(CObjectDef& def);
void DescribePickupCollectible(CObjectDef& def);
