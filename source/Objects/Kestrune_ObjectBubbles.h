#pragma once
// The loot bubbles. Kind 40 "bubble_spawner" picks a loot kind from its loot
// table on an impulse and spawns a bubble; kind 152 "bubble" (made only at
// run time) flies in an arc or is placed, floats or rests, may expire, and
// bursts when a ball touches it, the party horn reaches it or the editor
// clicks it. A fruit bubble's fruit then flies to the HUD's fruit counter
// and fills the wallet; the other kinds give a kickback, a power-up, a
// collectible or an item.

#include <cstdint>
#include <memory>

#include "Kestrune_ObjectList.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"

class CImageD3D;

constexpr int32_t kKindBubbleSpawner = 40;
constexpr int32_t kKindDynBubble = 152;

// The bubble's kinds by content.
enum EBubbleKind : int32_t
{
  BubbleKind_None = -1, // the loot table gives nothing
  BubbleKind_Fruit = 0,
  BubbleKind_FruitMedium = 1,
  BubbleKind_FruitBig = 2,
  BubbleKind_Kickback = 3,
  BubbleKind_PowerUp = 4,
  BubbleKind_FruitFromPowerUp = 6,
  BubbleKind_Collectible = 7,
  BubbleKind_Item = 8,
};

constexpr int32_t kBubbleSpeedCap = 400; // px/s
constexpr float kBubbleHornRange = 175.0f;
constexpr int32_t kFruitFlightFrames = 24;
constexpr int32_t kFruitFlightStagger = 2;
constexpr const char kFruitStatistic[] = "fruitcollected";

constexpr uint32_t kBubbleSoundTimeout = 0x76AE1027u;
constexpr uint32_t kBubbleSoundKickbackCollect = 0x73661741u;
constexpr uint32_t kBubbleSoundCollectibleCollect = 0x8C8D01BEu;
constexpr uint32_t kFruitSoundArrive = 0x6D893137u;
constexpr uint32_t kFruitSoundSpill = 0xEC2AB71Du;

// The skvader power-up level: 2 with "powerups/skvader_2", 1 with
// "powerups/skvader_1", else 0.
int32_t GetPowerUpLevel();
// The HUD's fruit counter on a screen of the height.
CVector2 GetHudFruitCounterPoint(int32_t screenHeight);
// The fruit a bubble of the kind sends to the counter (doubled with
// "abilities/double_fruit"); 0 for the kinds that carry none.
int32_t GetBubbleFruitCount(int32_t kind);

// The loot kind an entry gives now in the level (steps the kickback and
// power-up counters); BubbleKind_None when the entry names no fruit kind.
int32_t ChooseLootKind(const CLootTable& entry, const CLevel& level);

class CObject_Bubble;
// Spawns the entry's loot for the source: launched from the launcher to the
// target, or placed there without one. Null when the entry gives nothing.
CObject_Bubble* SpawnLoot(CLevel& level, CObject* source, const CLootTable& entry, const CVector2& target,
                          CObject* launcher);

// A bubble for the level: one that was popped and let go, made new, or a
// fresh one; kept for the next once it is let go again.
std::shared_ptr<CObject> AcquireBubble(CLevel& level);

// The flight time in frames of a launch over a distance in pixels.
int32_t BubbleFlightTime(float distance);

// Whether the object sent out on the turn is still out in its level: a
// kept bubble that was let go (and maybe made new for another turn) is
// not, though the pool keeps it alive. Any other object is out while it
// exists.
bool IsStillOut(const std::weak_ptr<CObject>& object, uint32_t turn);
// The turn the object is out on now (0 for what is no bubble).
uint32_t TurnOf(const CObject* object);

// Kind 152 "bubble".
class CObject_Bubble : public CObject
{
public:
  CObject_Bubble() { m_iKind = kKindDynBubble; }
  ~CObject_Bubble() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  void OnLevelLeave() override;
  CVector2& GetPosition(CVector2& out, const CVector2& reference) const override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void OnPartyHorn(const CVector2& point) override;
  // The speed cap and the fruit's arrivals at the counter.
  void Tick() override;
  // A click in the editor pops the bubble.
  bool OnEditClick() override;
  // Out of its level: no longer counted. A kept bubble keeps its pictures
  // loaded for the next.
  void OnDestroy() override;
  // A kept bubble made new for the level.
  void Renew(CLevel& level);

  // Placed at a point (pixels) for a source; its body is made at once.
  void Place(CObject* source, int32_t bubbleKind, const CVector2& point, int32_t expiryDelay);
  // Flown from a start to a target point; it lands after its flight time.
  void Launch(CObject* source, int32_t bubbleKind, const CVector2& start, const CVector2& target,
              int32_t expiryDelay, uint32_t launchSound, uint64_t landingSound);

  void Init(CObject* source, int32_t bubbleKind, int32_t expiryDelay);
  void CreateBody(const CVector2& point);
  void Collect(CObject* collector);
  // Counts the bubble gone and frees its body; the object stays.
  void Remove();
  // Where it is at the game-clock frame (pixels).
  CVector2 GetFlightPosition(int32_t frame) const;
  // Where fruit i of a collected bubble is drawn at the game-clock frame,
  // flying from where it was collected to the HUD counter of the view
  // (camera in screen pixels and zoom) on a screen of the height; e is the
  // eased progress. False before its start and after its arrival.
  bool GetFruitFlightPoint(int32_t fruit, int32_t frame, const CVector3& view, int32_t screenHeight, CVector2& out,
                           float& e) const;
  // The object that made it while that still exists.
  CObject* GetSource() const;
  bool IsCollected() const { return m_iCollectFrame != 0; }
  // Whether the bubble is still in its level: a kept one outlives its turn.
  bool IsLive() const { return m_bLive; }

  // Timers.
  void LandingStep(uint64_t landingSound);
  void Expire(uint64_t);
  void CollectByHorn(uint64_t);
  void Spill(uint64_t);

  std::weak_ptr<CScene2DObject> m_wpSource;
  int32_t m_iBubbleKind = BubbleKind_Fruit;
  CVector2 m_Origin;        // the flight's start, then where it was collected
  int32_t m_iFlightTime = 0; // frames, 0 when placed
  int32_t m_iSpawnFrame = 0; // game-clock frames
  int32_t m_iExpiryDelay = 0;
  uint8_t m_bExpiryPending = 0;
  int32_t m_iExpiryTick = 0; // the tick counter's frame of the expiry
  int32_t m_iCollectFrame = 0;
  int32_t m_iLandingFrame = 0;
  int32_t m_iFruitsCounted = 0;
  uint8_t m_bSpillPending = 0;
  uint8_t m_bFloat = 0;
  uint8_t m_bCollectAtOnce = 0; // collect on landing
  bool m_bCounted = false;      // in the game state's live count
  bool m_bLive = false;         // from its set-up until it leaves its level
  uint32_t m_uTurn = 0;         // new for each placing or launch
  // A bonus objective whose randomized item it carries, held while it is out.
  std::shared_ptr<CObject> m_spHeld;
  std::weak_ptr<CScene2DObject> m_wpItem; // kind 8: the item pickup it carries
  std::shared_ptr<CImageD3D> m_spContent;
  std::shared_ptr<CImageD3D> m_spBubbleImage;
  std::shared_ptr<CImageD3D> m_spShadow;
  std::shared_ptr<CImageD3D> m_aspFruit[4];

private:
  void LoadImages();
  void Uncount();
  void DrawFruitFlight(const CDrawContext& context);
  // Cancels its timers and takes it out of the level.
  void RemoveFromLevel();
};

// Kind 40 "bubble_spawner".
class CObject_BubbleSpawner : public CObject
{
public:
  CObject_BubbleSpawner() { m_iKind = kKindBubbleSpawner; }

  // Base keys, "group", "draworder", "loot_table" (the old "loot_type"),
  // "spawned", "float", "only_one_instance", "save_state".
  void Serialize(CSerializer& serializer) override;
  // Spawns its first bubble when "spawned" and not depleted.
  void Create() override;
  // "depleted" with "save_state".
  void SerializeSaveState(CSerializer& serializer) override;
  int32_t GetGroupKind() const override { return 6; }
  CGroupable* GetGroupable() override { return &m_Groupable; }
  char* GetEditLabel(char (&buffer)[256]) const override;

  // False when it spawns nothing (one bubble alive with "only_one_instance",
  // or a loot table that gives nothing).
  bool Spawn(CObject* launcher);
  int32_t GetBubbleLayerKey() const { return (m_iDrawOrder << 16) | 0x80FF; }
  // The table that resolved for its "loot_table", null for none.
  const CLootTable* GetLootEntry() const;

  void InputSpawn(uint64_t data1, uint64_t data2, CObject* sender);
  void InputGroupSpawnRandom(uint64_t data1, uint64_t data2, CObject* sender);
  void InputGroupSpawnSequential(uint64_t data1, uint64_t data2, CObject* sender);
  void InputGroupSpawnAll(uint64_t data1, uint64_t data2, CObject* sender);

  CGroupable m_Groupable;
  int32_t m_iDrawOrder = 6; // "bkg_ball_pre"
  CLootRef m_Loot;
  bool m_bSpawned = true;
  bool m_bFloat = true;
  bool m_bOnlyOneInstance = false;
  bool m_bSaveState = false;
  bool m_bDepleted = false;
  int32_t m_iSequence = 0;
  std::weak_ptr<CScene2DObject> m_wpLastBubble;
  int32_t m_iLastBubbleId = kObjectIdNone; // a kept bubble comes back under a new id
  bool m_bLootReported = false;
};

void DescribeBubbleSpawner(CObjectDef& def);
