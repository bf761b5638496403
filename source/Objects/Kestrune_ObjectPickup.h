#pragma once
// The pickups the ball takes by touching them, and which level logic can
// make appear on demand: the base (a small static circle, the hop from a
// spawning object, collection on contact, the single and group spawn
// inputs), the rune (kind 43), the bomb (kind 44) and the key fragment
// (kind 42). The item pickup builds on the base too
// (Kestrune_ObjectPickupItem.h).
//
// A pickup is present while its disabled flag is clear; a despawned or taken
// pickup keeps existing, absent, so that it can be spawned again.

#include <cstdint>
#include <memory>

#include "FxSystem.h"
#include "Kestrune_ObjectList.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CObjectDef;

constexpr int32_t kKindPickupCollectible = 41;
constexpr int32_t kKindKeyFragment = 42;
constexpr int32_t kKindPickupRune = 43;
constexpr int32_t kKindPickupBomb = 44;
constexpr int32_t kKindPickupItem = 45;

constexpr float kPickupRadius = 24.0f;
constexpr uint16_t kPickupCategoryBits = 0x0018;
constexpr uint16_t kPickupMaskBits = 0x0003;
// The hop's arc: pixels per tick squared of the fall.
constexpr float kPickupHopArc = 0.27777782f;
// Draw layer 22 ("top") while hopping.
constexpr int32_t kPickupHopLayerKey = 0x1680FF;
constexpr int32_t kPickupDrawLayer = 6; // "bkg_ball_pre"

// Rune and bomb sounds.
constexpr uint32_t kPickupSoundSpawn = 0x9299B614u;
constexpr uint32_t kPickupSoundCollect = 0x0AFE3973u;
constexpr uint32_t kPickupSoundLand = 0xD3E76860u;

constexpr int32_t kBombChargeFrames = 120;
constexpr Color32 kBombLineColour = 0xFF87CEFAu;

// Hop length in ticks for a distance in pixels: round(1.2 sqrt(L)) + 18.
int32_t PickupHopTicks(float distance);

class CObject_PickupBase : public CObject
{
public:
  // The common filter, and the 128-pixel margin around both the position
  // and the spawn origin meets the view.
  bool IsVisible(const CDrawContext& context) override;
  // Collection on contact by a ball once the hop is over.
  void BeginContact(CObject* other, b2Contact* contact) override;
  // Balls pass through.
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  int32_t GetLayerKey() const override { return (m_iDrawOrder << 16) | 0x80FF; }
  CGroupable* GetGroupable() override { return &m_Groupable; }
  // Its timers go with it: a later object of the same id must not get them.
  void OnDestroy() override;

  // Makes the pickup appear; false when it cannot (already present, or the
  // kind refuses).
  virtual bool Spawn(CObject* sender, uint64_t value) = 0;
  // The pickup is being taken; false refuses.
  virtual bool Collect(CObject* collector, uint64_t data1, uint64_t data2) = 0;
  // "despawn" removed a present pickup.
  virtual void OnDespawn() {}
  // The hop has ended.
  virtual void Land() {}

  // The circle body and the first presence; each kind's Create calls it.
  void CreateBody();
  // Present at once, no hop.
  void AppearAtOnce();
  // Present, hopping from the point (pixels) to its place.
  void StartHop(const CIntPoint& point);
  // Where the pickup draws now (pixels).
  CVector2 GetHopPosition() const;
  // The current hop's length in ticks.
  int32_t HopTicks() const;
  // Whether a hop is under way (it cannot be taken then).
  bool IsHopping() const;
  bool IsPresent() const { return m_iDisabled == 0; }
  // "onpickup" with the main ball, then the group's "onpickup_group".
  void OnPickedUp();

  // Inputs, with the impulse words (instigator, value) and the sender.
  void InputSpawn(uint64_t data1, uint64_t data2, CObject* sender);
  void InputDespawn(uint64_t data1, uint64_t data2, CObject* sender);
  void InputGroupSpawnRandom(uint64_t data1, uint64_t data2, CObject* sender);
  void InputGroupSpawnAll(uint64_t data1, uint64_t data2, CObject* sender);
  void InputGroupSpawnSequential(uint64_t data1, uint64_t data2, CObject* sender);
  void LandTimer(uint64_t) { Land(); }

  // "group" and "draworder".
  void SerializeBaseKeys(CSerializer& serializer);

  CVector2 m_SpawnOrigin{0.0f, 0.0f};
  int32_t m_iSpawnTick = 0; // 0: never hopped
  int32_t m_iDrawOrder = kPickupDrawLayer;
  CGroupable m_Groupable;
  bool m_bHopEnabled = true;
  int32_t m_iSequenceCursor = 0;
  // The tick of the step in which the pickup was last taken or despawned,
  // -1 for never: it is taken at most once in a step.
  int32_t m_iTakenTick = -1;

protected:
  // "onspawn_failed" on each member.
  static void FireSpawnFailed(CObject* const* members, int count, uint64_t value, CObject* sender);
};

// Kind 43 "pickup_rune": a floating rune of mana.
class CObject_Pickup_Rune : public CObject_PickupBase
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "group", "spawned", "draworder".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  bool Spawn(CObject* sender, uint64_t value) override;
  bool Collect(CObject* collector, uint64_t data1, uint64_t data2) override;
  void OnDespawn() override;
  void Land() override;

  // The loot count on the sender when it hands out more loot than the
  // group has spawn points (editor only).
  void CheckLootCount(CObject* sender);
  void StartEffects();
  void ResetEffects();
  // The image and both effects at the hop position.
  void DrawRune(const CDrawContext& context);

  std::shared_ptr<CFxSystem> m_spMainFx;
  std::shared_ptr<CFxSystem> m_spTopFx;
  CFxInstance m_MainFx;
  CFxInstance m_TopFx;
  std::shared_ptr<CImageD3D> m_spImage;
  // What the kind loads and spawns.
  const char* m_pMainFxName = "_general/pickup_rune";
  const char* m_pTopFxName = "_general/pickup_rune_top";
  const char* m_pImageName = "objects/rune_pickup";
  const char* m_pCollectFxName = "_general/pickup_rune_pickup";
};

// Kind 44 "pickup_bomb": called up by a bonus objective with "spawn_bomb";
// lines grow from the objective's group to it while it charges.
class CObject_Pickup_Bomb : public CObject_Pickup_Rune
{
public:
  CObject_Pickup_Bomb();
  void Draw(const CDrawContext& context) override;
  // Base keys, "group", "draworder".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  bool Collect(CObject* collector, uint64_t data1, uint64_t data2) override;
  void OnDespawn() override {}

  void InputSpawnBomb(uint64_t data1, uint64_t data2, CObject* sender);
  void ArrivalTimer(uint64_t);

  int32_t m_iChargeEnd = -1; // game-clock frame
  int32_t m_iChargeLength = 0;
  int32_t m_iChargeGroupId = kObjectIdNone; // by id: the group may go first
};

// Kind 42 "pickup_key_fragment": an invisible collectable point; the last
// one taken fires "oncollect_all" on every fragment of the level.
class CObject_KeyFragment : public CObject_PickupBase
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "group", "disabled", "draworder".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  bool Spawn(CObject* sender, uint64_t value) override;
  bool Collect(CObject* collector, uint64_t data1, uint64_t data2) override;

  bool m_bCollected = false;
};

void DescribePickupRune(CObjectDef& def);
void DescribePickupBomb(CObjectDef& def);
void DescribeKeyFragment(CObjectDef& def);

// The object behind an impulse word, or null.
inline CObject* ObjectOfWord(uint64_t word) { return reinterpret_cast<CObject*>(static_cast<uintptr_t>(word)); }
inline uint64_t WordOfObject(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }
