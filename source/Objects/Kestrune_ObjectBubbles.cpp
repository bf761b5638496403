/*
 * Runs a level's loot bubbles from the choice of their contents to the payout. A spawner's Spawn
 * goes through SpawnLoot, which picks a kind, takes a bubble from a pool and calls Launch for a
 * flight or Place for an immediate start; a launched bubble gets its body in LandingStep. Collect
 * notifies the source and pays out, except that fruit is counted later by Tick, piece by piece, as
 * it reaches the HUD counter. Bubbles are reused, so a remembered one must be checked by its turn
 * or id. The live counts per kind are shared through the game state.
 */
#include "Objects/Kestrune_ObjectBubbles.h"
#include "Objects/Kestrune_ObjectShapes.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <rapidjson/document.h>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectCheckpoint.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "Objects/Kestrune_ObjectPowerUps.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderImages.h"
#include "Vantro/System.h"
#include "Vantro/Utils.h"

namespace
{
constexpr int32_t kKindLinkBumper = 11;
constexpr int32_t kKindCircleBumper = 13;
constexpr int32_t kKindDynamicSystem = 153;
constexpr int32_t kCollectLayerKey = 0x1680FF;   // draw layer 22
constexpr int32_t kRandomizerLayerKey = 0x680FF; // draw layer 6
constexpr int32_t kRandomizerLandLayerKey = 0xF80FF;
constexpr int32_t kSpillLayerKey = 0x1E80FF;     // draw layer 30
constexpr uint32_t kImageFlags = 0x10200;
constexpr uint16_t kBubbleCategoryBits = 0x4000;
constexpr uint16_t kBubbleMaskBits = 0xC307;
constexpr float kTwoPi = 6.28318530718f;
constexpr int32_t kExpiryWarnFrames = 120;
constexpr size_t kBubblePoolSize = 64;

struct CBubbleLook
{
  float m_fRadius;  // body, pixels
  float m_fSize;    // drawn size, pixels
  float m_fFactor;  // the bubble image's size factor
};
// By kind; kind 5 is never made.
constexpr CBubbleLook kLooks[9] = {{32, 80, 1.0f},  {50, 100, 1.2f}, {60, 180, 0.8f}, {40, 140, 0.9f}, {40, 100, 1.2f},
                                   {32, 80, 1.0f},  {32, 80, 1.0f},  {32, 140, 1.0f}, {48, 120, 1.0f}};
// A fruit's picture by (id + i) mod 4, the same order as a kind 0 bubble's.
const char* const kFruitImages[4] = {"pickups/fruit4", "pickups/fruit1", "pickups/fruit2", "pickups/fruit3"};

struct CKindSounds
{
  uint32_t m_uLaunch;
  uint32_t m_uLanding;
};

// Kinds outside these groups get 0, which Launch and PostSound take as "no sound".
CKindSounds SoundsOfKind(int32_t kind)
{
  if (kind >= BubbleKind_Fruit && kind <= BubbleKind_FruitBig)
    return {0xD21AAB9Du, 0xD9CA59E7u};
  if (kind == BubbleKind_Kickback)
    return {0xB7B7FB5Eu, 0x747BD0B6u};
  if (kind == BubbleKind_PowerUp)
    return {0x79FC27A2u, 0xECB9CF5Au};
  return {0, 0};
}

bool ValidKind(int32_t kind) { return kind >= 0 && kind < CGameState::kBubbleKinds; }

// A kind outside the valid range borrows the look of kind 0 instead of reading past the table.
const CBubbleLook& LookOf(int32_t kind) { return kLooks[ValidKind(kind) ? kind : 0]; }

int32_t Now() { return GetGameState().GetGameClockFrames(); }

// The size test matters because the draw code divides by the image's width.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

std::shared_ptr<CImageD3D> LoadImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler && name ? GetImageResource(*handler, name, kImageFlags) : nullptr;
}

CObject* MainBallOfCurrentLevel()
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? level->m_pMainBall : nullptr;
}

// A bumper's loot burst ("deplete_loot") hands out its loot with the bumper
// itself as the impulse's origin (its kicks name the ball): a bumper
// launcher with loot left, or its next drip pending, is bursting.
bool IsBumperBursting(const CObject* launcher)
{
  // Without a launcher there is no flight and so nothing to collect on arrival.
  if (!launcher)
    return false;
  if (launcher->m_iKind == kKindLinkBumper)
  {
    const auto* bumper = static_cast<const CObject_Bumper*>(launcher);
    return bumper->m_iLootLeft > 0 || bumper->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Bumper::LootDrip));
  }
  if (launcher->m_iKind == kKindCircleBumper)
  {
    const auto* bumper = static_cast<const CObject_BumperCircle*>(launcher);
    return bumper->m_iLootLeft > 0 ||
           bumper->HasTimer(static_cast<ObjectTimerCallback>(&CObject_BumperCircle::LootDrip));
  }
  return false;
}

CVector2 PositionOf(const CObject& object)
{
  CVector2 at{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
  object.GetPosition(at, at);
  return at;
}

std::shared_ptr<CObject> SharedOf(CObject* object)
{
  if (!object)
    return nullptr;
  // Gives null for an object that no shared_ptr owns, since its weak reference is then empty.
  return std::static_pointer_cast<CObject>(object->weak_from_this().lock());
}

void SpawnNamedFx(CObject& at, const char* name, const CVector2& point, int32_t layerKey, float scale)
{
  std::shared_ptr<CFxSystem> fx = GetFxSystemResource(name);
  // An effect that did not load has nothing to play.
  if (!fx || fx->m_lEmitters.empty())
    return;
  if (std::shared_ptr<CSceneObject_FxSystemInstance> instance =
        at.SpawnFx(fx.get(), CVector3{point.x, point.y, 0.0f}, layerKey, false, 0, false, true))
    instance->m_fScale = scale;
}

// Sounds only from a level that runs (a loading or stored one is silent).
void PostSound(CObject& object, uint32_t eventId)
{
  // The id is tested too, so kinds without a sound can pass their 0 straight through.
  if (eventId != 0 && object.m_pLevel && object.m_pLevel->IsRunning())
    PostBallSound(object, eventId);
}

// A value in [0, 1) fixed for a bubble and its fruit.
float FruitArcNoise(int32_t id, int32_t fruit)
{
  // Unsigned arithmetic, so large ids wrap without trouble: bubble 3 and fruit 2 give 32 * 104729
  // + 1 = 3351329. The mask below picks a valid entry only while the table size is a power of two.
  const uint32_t index = (static_cast<uint32_t>(id) * 10u + static_cast<uint32_t>(fruit)) * 104729u + 1u;
  return g_afNoiseTable[index & (kNoiseTableSize - 1)];
}

// The view's zoom, never 0.
float ZoomOf(const CVector3& view) { return view.z > 0.0f ? view.z : 1.0f; }

// The HUD counter's point in the level's pixels under the view.
CVector2 CounterInWorld(const CVector3& view, int32_t screenHeight)
{
  const CVector2 screen = GetHudFruitCounterPoint(screenHeight);
  // The view's offset is in zoomed pixels, so it is added before dividing. View (1000, 500) at
  // zoom 2 with the counter at (100, 40) gives the level point (550, 270).
  const float zoom = ZoomOf(view);
  return CVector2{(view.x + screen.x) / zoom, (view.y + screen.y) / zoom};
}

// The first 128 members of the spawner's group; the spawner alone without one.
std::vector<CObject*> MembersOf(CObject_BubbleSpawner& spawner)
{
  const CObject* group = spawner.m_pLevel && spawner.m_Groupable.m_iGroupId > 0
                           ? CGroupable::FindGroup(spawner.m_Groupable, *spawner.m_pLevel)
                           : nullptr;
  if (!group)
    return {&spawner};
  std::vector<CObject*> members = GetGroupMembers(*spawner.m_pLevel, *group);
  // The same limit as the array that InputGroupSpawnRandom shuffles into, so all the group inputs
  // work on at most that many members.
  if (members.size() > static_cast<size_t>(kGroupShuffleMax))
    members.resize(kGroupShuffleMax);
  return members;
}

// Trusts the kind number for the cast, so every object of this kind has to be a
// CObject_BubbleSpawner.
CObject_BubbleSpawner* AsSpawner(CObject* object)
{
  return object && object->m_iKind == kKindBubbleSpawner ? static_cast<CObject_BubbleSpawner*>(object) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// Wallet, counter and loot choice

int32_t GetPowerUpLevel()
{
  CItemList& items = GetItemList();
  // The second item is looked for first, so owning both counts as level 2.
  if (items.Find("powerups/skvader_2"))
    return 2;
  return items.Find("powerups/skvader_1") ? 1 : 0;
}

CVector2 GetHudFruitCounterPoint(int32_t screenHeight)
{
  const CIntPoint at = CKestrune_HUD::GetFruitCounterPosition(screenHeight);
  return CVector2{static_cast<float>(at.x), static_cast<float>(at.y)};
}

// Gives 0 for kinds that hold no fruit, which callers use as the test for fruit. The ability is
// looked up on every call, so gaining it while fruit is in flight changes the number still to
// arrive. A big fruit gives 10, or 20 with the ability.
int32_t GetBubbleFruitCount(int32_t kind)
{
  int32_t fruit = 0;
  if (kind == BubbleKind_Fruit || kind == BubbleKind_FruitFromPowerUp)
    fruit = 1;
  else if (kind == BubbleKind_FruitMedium)
    fruit = 5;
  else if (kind == BubbleKind_FruitBig)
    fruit = 10;
  return GetItemList().Find("abilities/double_fruit") ? fruit * 2 : fruit;
}

// Tries the rare kinds first, then the first fruit size the table allows. It counts down saved
// progress and draws random numbers, so call it once per loot and not to preview a result.
int32_t ChooseLootKind(const CLootTable& entry, const CLevel& level)
{
  CProgressRecord& progress = GetProgress();
  if (entry.m_iKickback != 0 && GetItemList().Find("abilities/kickback"))
  {
    const std::shared_ptr<CObject> last = GetGameState().m_wpLastLootBubble.lock();
    const auto* bubble = last && last->m_iKind == kKindDynBubble ? static_cast<const CObject_Bubble*>(last.get()) : nullptr;
    // A bubble in the pool outlives its own use, so it must also be live to count as waiting.
    // Another kind of object counts for as long as it exists in this level.
    const bool waiting = last && last->m_pLevel == &level && (!bubble || bubble->IsLive());
    // The countdown sits last in the condition, so it drops only when a kickback could be given:
    // none waiting and thorns in the level.
    if (!waiting && !level.m_lThorns.empty() && --progress.m_iLootCounterKickback <= 0)
    {
      // The next kickback comes on the 10th to 19th chance from now.
      progress.m_iLootCounterKickback = 10 + static_cast<int32_t>(MinstdNext() % 10);
      return BubbleKind_Kickback;
    }
  }
  if (entry.m_iPowerUp != 0 && GetPowerUpLevel() > 0 && --progress.m_iLootCounterPowerUp <= 0)
  {
    // The next power-up comes on the 30th to 39th chance. Only loot from a table that allows
    // power-ups, for a player who has at least level 1, uses up a chance.
    progress.m_iLootCounterPowerUp = 30 + static_cast<int32_t>(MinstdNext() % 10);
    return BubbleKind_PowerUp;
  }
  if (entry.m_iFruit != 0)
    return BubbleKind_Fruit;
  if (entry.m_iFruitMedium != 0)
    return BubbleKind_FruitMedium;
  if (entry.m_iFruitBig != 0)
    return BubbleKind_FruitBig;
  // No fruit kind: nothing rather than a made-up fruit.
  return BubbleKind_None;
}

// Returns null when the table yields no kind or no bubble could be made. The pointer does not own
// the bubble; keep a weak reference with its id or turn if it is needed later.
CObject_Bubble* SpawnLoot(CLevel& level, CObject* source, const CLootTable& entry, const CVector2& target,
                          CObject* launcher)
{
  const int32_t kind = ChooseLootKind(entry, level);
  if (kind == BubbleKind_None)
    return nullptr;
  std::shared_ptr<CObject> object = AcquireBubble(level);
  auto* bubble = dynamic_cast<CObject_Bubble*>(object.get());
  if (!bubble)
    return nullptr;
  // The bubble joins the level before it is placed or launched, because both hand it to the
  // level's scene and timers.
  level.AddRuntimeObject(object, false);
  const CKindSounds sounds = SoundsOfKind(kind);
  if (launcher)
  {
    // Set before Launch, and after Renew has cleared it for a reused bubble; LandingStep reads it
    // on arrival.
    bubble->m_bCollectAtOnce = IsBumperBursting(launcher) ? 1 : 0;
    bubble->Launch(source, kind, PositionOf(*launcher), target, entry.m_iDuration, sounds.m_uLaunch, sounds.m_uLanding);
  }
  else
    bubble->Place(source, kind, target, 0);
  // ChooseLootKind looks at this record, so a second kickback is held back while this one is out.
  if (kind == BubbleKind_Kickback)
    GetGameState().SetLastLootBubble(object);
  return bubble;
}

// Bubbles come and go with every bumper kick: a popped one is kept and made
// new for the next, so a table in play takes nothing from the heap. The
// list is never destroyed, so no picture outlives the renderer at exit.
std::shared_ptr<CObject> AcquireBubble(CLevel& level)
{
  static std::vector<std::shared_ptr<CObject>>& pool = *new std::vector<std::shared_ptr<CObject>>();
  for (const std::shared_ptr<CObject>& kept : pool)
  {
    // Main thread only: nothing else can take a reference meanwhile.
    if (kept.use_count() == 1)
    {
      static_cast<CObject_Bubble&>(*kept).Renew(level);
      return kept;
    }
  }
  std::shared_ptr<CObject> object = CreateObjectById(kKindDynBubble, &level);
  // Once the pool is full a new bubble is not kept, and it dies with its last outside reference.
  if (object && pool.size() < kBubblePoolSize)
  {
    // Reserves the full size at once, so later additions never reallocate the list.
    pool.reserve(kBubblePoolSize);
    pool.push_back(object);
  }
  return object;
}

// In frames, growing with the root of the distance: 100 pixels take 12 + 18 = 30 frames, 400 take
// 24 + 18 = 42.
int32_t BubbleFlightTime(float distance) { return RoundHalfAway(1.2f * std::sqrt(distance)) + 18; }

namespace
{
// Every placing or launch of any bubble is a turn of its own.
uint32_t g_uBubbleTurns = 0;
} // namespace

// Tells whether a remembered object is still the one that was meant. A weak reference to a pooled
// bubble keeps working after it is popped and used again, so the turn must match too; for other
// objects being alive is enough.
bool IsStillOut(const std::weak_ptr<CObject>& object, uint32_t turn)
{
  const std::shared_ptr<CObject> held = object.lock();
  if (!held)
    return false;
  const auto* bubble = dynamic_cast<const CObject_Bubble*>(held.get());
  return !bubble || (bubble->IsLive() && bubble->m_uTurn == turn);
}

uint32_t TurnOf(const CObject* object)
{
  const auto* bubble = dynamic_cast<const CObject_Bubble*>(object);
  // 0 means "not a bubble or not yet used": Init raises the counter before storing it, so the
  // first turn is 1.
  return bubble ? bubble->m_uTurn : 0;
}

// ---------------------------------------------------------------------------
// Bubble

CObject_Bubble::~CObject_Bubble() { Uncount(); }

// Uncount may already have run through Remove. Its m_bCounted flag makes the second call do
// nothing.
void CObject_Bubble::OnDestroy()
{
  Uncount();
  m_bLive = false;
  m_spHeld.reset();
  // A kickback that left unpopped no longer waits for its thorns.
  CGameState& state = GetGameState();
  if (state.m_wpLastLootBubble.lock().get() == this)
    state.SetLastLootBubble(std::weak_ptr<CObject>());
}

// Brings a pooled bubble back to the state of a new one; a member added to the class has to be
// reset here or in Init, or it leaks from one use into the next. The images and the turn are left
// alone because Init sets them.
void CObject_Bubble::Renew(CLevel& level)
{
  // Must run before m_iBubbleKind is reset below, or the count of the wrong kind would drop.
  Uncount();
  m_bLive = false;
  m_pLevel = &level;
  m_iId = kObjectIdNone;
  m_iX = 0;
  m_iY = 0;
  m_iDisabled = 0;
  m_uRuntimeFlags = 0;
  m_iLastFiredFrame = -1;
  // Its body went with Remove or with its old level's world.
  m_pBody = nullptr;
  m_wpSource.reset();
  m_wpItem.reset();
  m_spHeld.reset();
  m_iBubbleKind = BubbleKind_Fruit;
  m_Origin = CVector2{0.0f, 0.0f};
  m_iFlightTime = 0;
  m_iSpawnFrame = 0;
  m_iExpiryDelay = 0;
  m_bExpiryPending = 0;
  m_iExpiryTick = 0;
  m_iCollectFrame = 0;
  m_iLandingFrame = 0;
  m_iFruitsCounted = 0;
  m_bSpillPending = 0;
  m_bFloat = 0;
  m_bCollectAtOnce = 0;
}

// A level's activation starts the counts over: a bubble of a level left
// behind never takes one below 0.
void CObject_Bubble::Uncount()
{
  // The flag pairs each decrement with one increment in Init, so the many paths that end a bubble
  // may all call this.
  if (m_bCounted && ValidKind(m_iBubbleKind))
  {
    int32_t& live = GetGameState().m_aiLiveLootBubbles[m_iBubbleKind];
    live = std::max(live - 1, 0);
  }
  m_bCounted = false;
}

CObject* CObject_Bubble::GetSource() const
{
  return static_cast<CObject*>(m_wpSource.lock().get());
}

// The shared start of Place and Launch: records the source, corrects the kind, arms the expiry,
// opens a new turn, counts the bubble and loads its pictures. The bubble needs its level before
// this call, or no expiry is armed.
void CObject_Bubble::Init(CObject* source, int32_t bubbleKind, int32_t expiryDelay)
{
  m_wpSource.reset();
  if (source)
    m_wpSource = source->weak_from_this();
  // Only a spawner can make its bubble float; for other sources the value from Renew stays.
  if (const CObject_BubbleSpawner* spawner = AsSpawner(source))
    m_bFloat = spawner->m_bFloat ? 1 : 0;
  if (bubbleKind == 5 || !ValidKind(bubbleKind))
  {
    ReportAssert(__FILE__, __LINE__);
    bubbleKind = BubbleKind_Fruit;
  }
  m_iBubbleKind = bubbleKind;
  m_iSpawnFrame = Now();
  m_iExpiryDelay = expiryDelay;
  m_bExpiryPending = 0;
  // An expiry delay of 0 means that the bubble stays until collected. In a level that is not
  // current no expiry is armed either.
  if (expiryDelay != 0 && m_pLevel && m_pLevel->m_iActivityState == kLevelCurrent)
  {
    m_bExpiryPending = 1;
    // Adds 0 to 29 ticks, so bubbles made together do not all vanish in the same tick: a delay of
    // 300 ends after 300 to 329.
    m_iExpiryTick = GetGameState().m_iTickCounter + expiryDelay + static_cast<int32_t>(MinstdNext() % 30);
    m_pLevel->m_TickTimers.Schedule(*this, m_iExpiryTick, static_cast<ObjectTimerCallback>(&CObject_Bubble::Expire), 0);
  }
  m_iCollectFrame = 0;
  m_iFruitsCounted = 0;
  m_bLive = true;
  // Makes references from the bubble's earlier use fail IsStillOut, even though the object is the
  // same.
  m_uTurn = ++g_uBubbleTurns;
  if (bubbleKind == BubbleKind_Item && source && source->m_iKind == kKindPickupItem)
    m_wpItem = source->weak_from_this();
  // Comes after the kind was corrected, since Uncount later lowers the count of the stored kind.
  if (!m_bCounted)
  {
    ++GetGameState().m_aiLiveLootBubbles[m_iBubbleKind];
    m_bCounted = true;
  }
  LoadImages();
}

void CObject_Bubble::LoadImages()
{
  const char* name = nullptr;
  // Anything but level 1 shows the second pictures, level 0 included.
  const int32_t egg = GetPowerUpLevel() == 1 ? 1 : 2;
  switch (m_iBubbleKind)
  {
  // The cast keeps the index valid for a negative id. It is the same choice DrawFruitFlight makes
  // for fruit 0, so the picture does not change when the bubble pops.
  case BubbleKind_Fruit: name = kFruitImages[static_cast<uint32_t>(m_iId) % 4]; break;
  case BubbleKind_FruitMedium: name = "pickups/fruit_medium"; break;
  case BubbleKind_FruitBig: name = "pickups/fruit_large"; break;
  case BubbleKind_Kickback: name = "pickups/kickback"; break;
  case BubbleKind_PowerUp: name = egg == 1 ? "pickups/skvader_egg_1" : "pickups/skvader_egg_2"; break;
  case BubbleKind_FruitFromPowerUp:
    name = egg == 1 ? "pickups/fruit_from_powerup_1" : "pickups/fruit_from_powerup_2";
    break;
  case BubbleKind_Collectible: name = "items/collectible"; break;
  default: break;
  }
  if (m_iBubbleKind == BubbleKind_Item)
  {
    // An item bubble shows the pickup's own image; if the pickup is already gone the bubble has no
    // content picture.
    const auto* item = static_cast<const CObject_Pickup_Item*>(m_wpItem.lock().get());
    m_spContent = item ? item->m_spImage : nullptr;
  }
  else
    m_spContent = LoadImage(name);
  m_spBubbleImage = LoadImage("pickups/bubble");
  m_spShadow = LoadImage("pickups/shadowtest");
  // The flight pictures are fetched now for kinds that pay fruit, so they are at hand once the
  // bubble is collected.
  if (GetBubbleFruitCount(m_iBubbleKind) > 0)
  {
    for (int i = 0; i < 4; ++i)
      m_aspFruit[i] = LoadImage(kFruitImages[i]);
  }
}

// Puts the bubble down at once, with a body and no flight. The flight time of 0 also tells Draw to
// leave out the shell's wobble.
void CObject_Bubble::Place(CObject* source, int32_t bubbleKind, const CVector2& point, int32_t expiryDelay)
{
  Init(source, bubbleKind, expiryDelay);
  m_iX = RoundHalfAway(point.x);
  m_iY = RoundHalfAway(point.y);
  m_Origin = point;
  m_iFlightTime = 0;
  CreateBody(point);
  if (m_pLevel)
  {
    // The spawner's own bubble layer wins, then the randomizer's layer, then the source's; with
    // none of them the bubble keeps its own.
    int32_t key = GetLayerKey();
    if (const CObject_BubbleSpawner* spawner = AsSpawner(source))
      key = spawner->GetBubbleLayerKey();
    else if (g_GameServices.m_iGameMode == kGameModeRandomizer)
      key = kRandomizerLayerKey;
    else if (source)
      key = source->GetLayerKey();
    if (std::shared_ptr<CScene2DObject> self = weak_from_this().lock())
      m_pLevel->m_Scene.Add(self, key);
  }
  // Comes last because Collect takes away the body made above.
  if (m_bCollectAtOnce)
    Collect(MainBallOfCurrentLevel());
}

// Sends the bubble off without a body, so nothing can touch it in the air. The target is stored as
// its position and the start as m_Origin, from which GetFlightPosition works out the arc;
// LandingStep then makes the body.
void CObject_Bubble::Launch(CObject* source, int32_t bubbleKind, const CVector2& start, const CVector2& target,
                            int32_t expiryDelay, uint32_t launchSound, uint64_t landingSound)
{
  Init(source, bubbleKind, expiryDelay);
  m_iX = RoundHalfAway(target.x);
  m_iY = RoundHalfAway(target.y);
  m_Origin = start;
  const float dx = target.x - start.x;
  const float dy = target.y - start.y;
  m_iFlightTime = BubbleFlightTime(std::sqrt(dx * dx + dy * dy));
  if (!m_pLevel)
    return;
  // The landing runs on the game clock that also drives the arc, so both end on the same frame.
  // The expiry uses the tick counter and may fire before the landing.
  m_pLevel->m_GameTimers.Schedule(*this, m_iSpawnFrame + m_iFlightTime,
                                  static_cast<ObjectTimerCallback>(&CObject_Bubble::LandingStep), landingSound);
  // Flies in the layer for collected bubbles; LandingStep moves it to its lasting layer.
  if (std::shared_ptr<CScene2DObject> self = weak_from_this().lock())
    m_pLevel->m_Scene.Add(self, kCollectLayerKey);
  // Played from the source where there is one, as the flight begins there.
  if (launchSound != 0 && m_pLevel->m_iActivityState == kLevelCurrent)
    PostSound(source ? *source : *this, launchSound);
}

void CObject_Bubble::CreateBody(const CVector2& point)
{
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  // Box2D allows no new body while its world steps. A bubble refused here has no body and cannot
  // be touched, so placing and landing must run outside the step.
  if (!world || world->IsLocked() || m_pBody)
    return;
  CBox2DParams params;
  params.m_iBodyType = 2;
  params.m_fFriction = 0.0f;
  params.m_fRestitution = 1.0f;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  b2Body* body = CreateCircleBody(world, point, LookOf(m_iBubbleKind).m_fRadius, params);
  if (!body)
    return;
  // The final damping of the bubble, set after creation and so independent of the value in the
  // params.
  body->SetLinearDamping(1.0f);
  // The negative scale makes a floating bubble drift against gravity, between about -0.0072 and
  // -0.0168 so that bubbles rise at different speeds. Others are given 0 and hang still.
  body->SetGravityScale(m_bFloat ? -0.0072f - static_cast<float>(MinstdNext()) * 4.4703486e-12f : 0.0f);
  SetBodyFilter(body, kBubbleCategoryBits, kBubbleMaskBits);
  // Lets contacts find the bubble from its body; Remove has to break this link if the body
  // outlives it.
  SetBodyObject(body, this);
  m_pBody = body;
}

// Follows the body if there is one, else the arc. For a flight of 36 frames from (0, 0) to (225,
// 0), frame 9 gives s = 0.5, so x = 112.5 and y = 22.5 - 180 = -157.5.
CVector2 CObject_Bubble::GetFlightPosition(int32_t frame) const
{
  if (m_pBody)
  {
    const b2Vec2 p = m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }
  const CVector2 end{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const float t = static_cast<float>(frame - m_iSpawnFrame);
  const float total = static_cast<float>(m_iFlightTime);
  // Also keeps a flight time of 0 from being divided by below.
  if (m_iFlightTime <= 0 || t >= total)
    return end;
  // A frame before the spawn is treated as the start, which avoids the root of a negative number.
  const float s = std::sqrt(std::max(t, 0.0f) / total);
  const CVector2& start = m_Origin;
  // The t * t term is the fall; the s term brings the curve exactly to the end point, as both fall
  // terms cancel at t = total.
  return CVector2{start.x - (start.x - end.x) * s,
                  start.y + 0.27777782f * t * t - (0.27777782f * total * total + start.y - end.y) * s};
}

CVector2& CObject_Bubble::GetPosition(CVector2& out, const CVector2&) const
{
  // After collection m_Origin holds the place where the bubble popped.
  out = IsCollected() ? m_Origin : GetFlightPosition(Now());
  return out;
}

// Runs once from the game timer at the end of the flight: settles the layer, tells a randomized
// item, makes the body and plays the landing sound.
void CObject_Bubble::LandingStep(uint64_t landingSound)
{
  CObject* source = GetSource();
  // A bubble that is not in the scene has no layer to change.
  if (m_pLevel && m_pLevel->m_Scene.Contains(this))
  {
    int32_t key = GetLayerKey();
    if (const CObject_BubbleSpawner* spawner = AsSpawner(source))
      key = spawner->GetBubbleLayerKey();
    else if (source && g_GameServices.m_iGameMode == kGameModeRandomizer)
      key = kRandomizerLandLayerKey;
    else if (source)
      key = source->GetLayerKey();
    m_pLevel->m_Scene.SetLayer(this, key);
  }
  // A randomized item tells its level that it has come down.
  if (source && source->m_iKind == kKindPickupItem && GetRandomizer().FindLocationOf(*source))
    source->FireOutput("on_land", 0, 0, nullptr);
  // The point one frame before the end gives the direction of arrival. It must be read before
  // CreateBody, after which GetFlightPosition reports the body instead.
  const CVector2 before = GetFlightPosition(m_iSpawnFrame + m_iFlightTime - 1);
  const CVector2 end{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const uint32_t r1 = MinstdNext();
  const uint32_t r2 = MinstdNext();
  // Moves the landing by up to one pixel on each axis, so bubbles sent to the same target do not
  // lie exactly on one another.
  const CVector2 at{end.x + 2.0f * static_cast<float>(r2) / 2147483648.0f - 1.0f,
                    end.y + 2.0f * static_cast<float>(r1) / 2147483648.0f - 1.0f};
  CreateBody(at);
  if (m_pBody)
  {
    // Only a floating bubble keeps a little of its arrival speed, far less of it downwards than
    // sideways.
    if (m_bFloat)
      m_pBody->SetLinearVelocity(b2Vec2(0.1f * (end.x - before.x), 0.02f * (end.y - before.y)));
    m_pBody->SetAngularVelocity(0.0f);
    m_pBody->SetAwake(true);
  }
  PostSound(*this, static_cast<uint32_t>(landingSound));
  // Starts the wobble in Draw, where 0 means that no landing took place.
  m_iLandingFrame = Now();
  // A bumper's burst pays out on arrival; the level's main ball counts as the collector.
  if (m_bCollectAtOnce)
    Collect(MainBallOfCurrentLevel());
}

// Pops the bubble without paying out: no outputs fire and its source is not marked depleted.
void CObject_Bubble::Expire(uint64_t)
{
  m_bExpiryPending = 0;
  if (IsCollected())
    return;
  // Taken before Remove destroys the body that supplies the position.
  const CVector2 at = GetFlightPosition(Now());
  if (m_pLevel)
  {
    int32_t key = GetLayerKey();
    // Looks up the layer the bubble is really drawn in, so the effect appears at the same depth.
    for (const CScene2DEntry& entry : m_pLevel->m_Scene.m_lEntries)
    {
      if (entry.m_spObject.get() == this)
        key = static_cast<int32_t>(entry.m_uKey);
    }
    SpawnNamedFx(*this, "_general/bubble_timeout", at, key, 1.0f);
  }
  PostSound(*this, kBubbleSoundTimeout);
  Remove();
  RemoveFromLevel();
}

// Only bubbles with an expiry pending go when the level is left; the others stay in it.
void CObject_Bubble::OnLevelLeave()
{
  if (!m_bExpiryPending)
    return;
  m_bExpiryPending = 0;
  Remove();
  RemoveFromLevel();
}

// A ball or dynamic system pops the bubble and passes through without a bounce. This runs inside
// the world's step, so Remove cannot destroy the body at once and queues it.
void CObject_Bubble::BeginContact(CObject* other, b2Contact* contact)
{
  if (!other || (other->m_iKind != ObjectKind_Ball && other->m_iKind != kKindDynamicSystem))
    return;
  if (contact)
    contact->SetEnabled(false);
  if (!IsCollected())
    Collect(other);
}

// Box2D enables a contact again on every step, so it has to be disabled here each time the two
// still overlap.
void CObject_Bubble::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (contact && other && (other->m_iKind == ObjectKind_Ball || other->m_iKind == kKindDynamicSystem))
    contact->SetEnabled(false);
}

// Pops landed bubbles within range in a spreading wave. The delay grows with distance up to 15
// ticks, so half the range gives 7.5, rounded to 8.
void CObject_Bubble::OnPartyHorn(const CVector2& point)
{
  if (IsCollected() || Now() < m_iSpawnFrame + m_iFlightTime || !m_pLevel)
    return;
  const CVector2 at = GetFlightPosition(Now());
  const float distance = std::hypot(at.x - point.x, at.y - point.y);
  const ObjectTimerCallback collect = static_cast<ObjectTimerCallback>(&CObject_Bubble::CollectByHorn);
  // The timer test stops a second horn from scheduling the same bubble twice.
  if (!(distance <= kBubbleHornRange) || HasTimer(collect))
    return;
  m_pLevel->m_TickTimers.Schedule(*this, GetGameState().m_iTickCounter + RoundHalfAway(15.0f * distance / kBubbleHornRange),
                                  collect, 0);
}

void CObject_Bubble::CollectByHorn(uint64_t)
{
  if (!IsCollected())
    Collect(nullptr);
}

bool CObject_Bubble::OnEditClick()
{
  if (!IsCollected())
    Collect(nullptr);
  return false;
}

// Caps the speed while there is a body. After the collection it pays out fruit, and it is the code
// that finally takes a fruit bubble from the level.
void CObject_Bubble::Tick()
{
  if (m_pBody)
  {
    const b2Vec2 v = m_pBody->GetLinearVelocity();
    const float speed = v.Length() * kPixelsPerMetre;
    // Scales the whole vector, so the direction is kept.
    if (speed > static_cast<float>(kBubbleSpeedCap))
      m_pBody->SetLinearVelocity(static_cast<float>(kBubbleSpeedCap) / speed * v);
  }
  // With the spill pending all fruit is counted, and the Spill timer will remove the bubble.
  if (!IsCollected() || m_bSpillPending)
    return;
  // The fruit counts when it reaches the counter on the game clock, drawn or not.
  const int32_t fruits = GetBubbleFruitCount(m_iBubbleKind);
  bool spilled = false;
  // Fruit i is due kFruitFlightFrames after its own start, which is kFruitFlightStagger * i after
  // the collection. The loop catches up when several fell due since the last tick.
  while (m_iFruitsCounted < fruits &&
         Now() - m_iCollectFrame - kFruitFlightStagger * m_iFruitsCounted >= kFruitFlightFrames)
  {
    ++m_iFruitsCounted;
    CProgressRecord& progress = GetProgress();
    ++progress.m_iFruitCollected;
    progress.m_bFoundFirstFruit = true;
    if (g_pSystem)
      g_pSystem->AddToStat(1, kFruitStatistic);
    const int32_t before = progress.m_iFruit;
    // A full wallet leaves the value unchanged, and that is how a spill is recognised. The total
    // of collected fruit and the statistic above rise either way.
    progress.m_iFruit = std::min(progress.m_iFruit + 1, GetWalletCapacity());
    const bool changed = progress.m_iFruit != before;
    if (changed)
      progress.m_bFruitFlag = true;
    GetKestruneUI().ShowFruitCounter(changed, g_GameServices.m_iFrameNumber);
    // Overwritten by each fruit, so after the loop it tells about the last one counted in this
    // tick.
    spilled = !changed;
    if (spilled)
    {
      PostSound(*this, kFruitSoundSpill);
      if (m_pLevel)
        m_pLevel->m_GameTimers.Schedule(*this, Now(), static_cast<ObjectTimerCallback>(&CObject_Bubble::Spill), 0);
    }
    else
      PostSound(*this, kFruitSoundArrive);
  }
  if (m_iFruitsCounted < fruits)
    return;
  // RemoveFromLevel cancels timers, so a last fruit that spilled must leave the removal to Spill
  // or its effect would never show.
  if (spilled)
    m_bSpillPending = 1;
  else
    RemoveFromLevel();
}

void CObject_Bubble::Spill(uint64_t)
{
  const CVector3& view = GetGameState().m_Camera.m_View;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  // Dividing by the zoom keeps the effect at a constant size on screen: a display height of 2160
  // at zoom 2 gives a scale of 1.
  SpawnNamedFx(*this, "_general/thorns_bump_fruit", CounterInWorld(view, height), kSpillLayerKey,
               static_cast<float>(height) / 1080.0f / ZoomOf(view));
  // Unset while more fruit is still flying; the bubble then has to stay so Tick can count the
  // rest.
  if (m_bSpillPending)
    RemoveFromLevel();
}

// Pops the bubble once, whoever asks. The order matters: position first, then Remove, then the
// source's outputs, then the payout. The collector may be null, as it is for a horn or a click in
// the editor.
void CObject_Bubble::Collect(CObject* collector)
{
  if (IsCollected())
    return;
  // Read before m_iCollectFrame is set and the body is gone, as both would change the answer.
  const CVector2 at = GetFlightPosition(Now());
  if (m_pLevel && m_pLevel->m_Scene.Contains(this))
    m_pLevel->m_Scene.SetLayer(this, kCollectLayerKey);
  m_iCollectFrame = Now();
  // 0 is the value Init writes for "not collected", so a bubble popped on frame 0 is recorded as
  // frame 1.
  if (m_iCollectFrame == 0)
    m_iCollectFrame = 1;
  // From now on the start of the fruit flight and the bubble's reported position.
  m_Origin = at;
  SpawnNamedFx(*this, "_general/bubble_pickup", at, GetLayerKey(), 1.0f);
  Remove();

  const uint64_t word = WordOfObject(collector);
  // The strong reference keeps the source alive while its own outputs run.
  if (std::shared_ptr<CObject> source = std::static_pointer_cast<CObject>(m_wpSource.lock()))
  {
    // When the randomizer handles the bubble itself, the source's usual input and outputs are left
    // out.
    if (!GetRandomizer().OnBubbleCollected(*source, *this))
    {
      source->HandleInput("oncollect", word, 0, this, true);
      source->FireOutput("onpickup", word, 0, nullptr);
      CGroupable::FireOnPickupGroup(*source, word, 0);
    }
    // Keeps Create from spawning again at this spawner, and is what its saved state stores.
    if (CObject_BubbleSpawner* spawner = AsSpawner(source.get()))
      spawner->m_bDepleted = true;
  }

  // Measured before any of this fruit is counted, and used only to choose the sound.
  const bool full = GetProgress().m_iFruit >= GetWalletCapacity();
  switch (m_iBubbleKind)
  {
  // The fruit kinds return here instead of breaking: the bubble must remain in the level until
  // Tick has counted each piece.
  case BubbleKind_Fruit:
  case BubbleKind_FruitMedium: PostSound(*this, full ? 0x91C1B826u : 0xEBF95C46u); return;
  case BubbleKind_FruitBig: PostSound(*this, full ? 0x6B822B51u : 0x0184082Bu); return;
  case BubbleKind_FruitFromPowerUp: PostSound(*this, full ? 0x326E413Eu : 0xC9C5E07Eu); return;
  case BubbleKind_Kickback:
  {
    PostSound(*this, kBubbleSoundKickbackCollect);
    CObject_Special_Thorns* nearest = nullptr;
    float best = 0.0f;
    for (size_t i = 0; m_pLevel && i < m_pLevel->m_lThorns.size(); ++i)
    {
      CObject* object = m_pLevel->m_lThorns[i];
      auto* thorns = dynamic_cast<CObject_Special_Thorns*>(object);
      if (!thorns)
        continue;
      const float dx = static_cast<float>(thorns->m_iX) - at.x, dy = static_cast<float>(thorns->m_iY) - at.y;
      // Squared distances are enough to find the nearest, so no root is taken.
      if (!nearest || dx * dx + dy * dy < best)
      {
        nearest = thorns;
        best = dx * dx + dy * dy;
      }
    }
    // Without thorns in the level the kickback is used up with no effect beyond its sound.
    if (nearest)
      nearest->StartKickback(at);
    break;
  }
  case BubbleKind_PowerUp:
    AddPowerUp(kLootTypeFruit, 180, SharedOf(collector));
    break;
  case BubbleKind_Collectible:
  {
    PostSound(*this, kBubbleSoundCollectibleCollect);
    CItemList& items = GetItemList();
    items.Add("collectible");
    // The inventory's notice shows the collectible, flying from here.
    const int32_t frame = g_GameServices.m_iFrameNumber;
    items.RestartNotice(frame);
    items.StartNoticeFlight(at, frame);
    break;
  }
  case BubbleKind_Item:
    // The pickup goes to the current level's main ball, no matter what touched the bubble. If it
    // no longer exists nothing is given.
    if (auto* item = static_cast<CObject_Pickup_Item*>(m_wpItem.lock().get()))
      item->Collect(MainBallOfCurrentLevel(), 0, 0);
    break;
  default: ReportAssert("Objects/Kestrune_ObjectBubbles", 712); break;
  }
  RemoveFromLevel();
}

// Ends the bubble as a thing in play but leaves it in the level, where its fruit may still be
// flying. It drops the live count, the timers and the body, so no landing, expiry or horn can
// reach it afterwards. Collection, expiry and leaving the level all come through here.
void CObject_Bubble::Remove()
{
  Uncount();
  ++GetProgress().m_iBubblesPopped;
  if (m_pLevel)
  {
    m_pLevel->m_TickTimers.CancelAll(*this);
    m_pLevel->m_GameTimers.CancelAll(*this);
  }
  m_bExpiryPending = 0;
  if (!m_pBody)
    return;
  b2Body* body = m_pBody;
  // Cleared before the body goes, so GetFlightPosition does not read it again.
  m_pBody = nullptr;
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return;
  // Box2D cannot destroy a body during its step. The body is handed to the level's list, and its
  // link is cut first so that it no longer leads to a bubble that may be in use again.
  if (world->IsLocked())
  {
    SetBodyObject(body, nullptr);
    m_pLevel->m_lPendingBodyDestructions.push_back(body);
  }
  else
    world->DestroyBody(body);
}

// Gives up the level's hold, after which the pool may reuse the bubble; timers are cancelled so
// none can fire into its next use. Callers do this as their last step.
void CObject_Bubble::RemoveFromLevel()
{
  if (!m_pLevel)
    return;
  m_pLevel->m_TickTimers.CancelAll(*this);
  m_pLevel->m_GameTimers.CancelAll(*this);
  m_pLevel->RemoveRuntimeObject(this);
}

bool CObject_Bubble::IsVisible(const CDrawContext& context)
{
  // The fruit flies away from where the bubble popped, so that point says nothing about whether it
  // can be seen.
  if (IsCollected())
    return true;
  const CVector2 at = GetFlightPosition(Now());
  const CFloatRect& view = context.m_ViewRect;
  return at.x > view.left - 64.0f && at.x < view.right + 64.0f && at.y > view.top - 64.0f &&
         at.y < view.bottom + 64.0f;
}

// Gives false before this fruit has started and after it has arrived, leaving the outputs without
// a usable point. On success e is the eased progress, which the drawing uses for size and fade.
bool CObject_Bubble::GetFruitFlightPoint(int32_t fruit, int32_t frame, const CVector3& view, int32_t screenHeight,
                                         CVector2& out, float& e) const
{
  const float p = static_cast<float>(frame - m_iCollectFrame - kFruitFlightStagger * fruit) /
                  static_cast<float>(kFruitFlightFrames);
  if (!IsCollected() || p < 0.0f || p > 1.0f)
    return false;
  // Worked out anew on each call, so the fruit still meets the counter when the camera moves.
  const CVector2 target = CounterInWorld(view, screenHeight);
  const CVector2 line{target.x - m_Origin.x, target.y - m_Origin.y};
  // At least 1, so a bubble popped right at the counter does not divide by 0.
  const float distance = std::max(std::hypot(line.x, line.y), 1.0f);
  // Eases in and out: p = 0.25 gives about 0.16 and p = 0.5 gives 0.5.
  e = p * p * (3.0f - 2.0f * p);
  // Bends the path sideways by up to 168 pixels at half way, to a side and width fixed per fruit.
  // The factor is 0 at both ends, so start and target are met exactly.
  const float arc = (FruitArcNoise(m_iId, fruit) * 336.0f - 168.0f) / distance * 4.0f * e * (1.0f - e);
  out = CVector2{m_Origin.x + line.x * e - line.y * arc, m_Origin.y + line.y * e + line.x * arc};
  return true;
}

void CObject_Bubble::DrawFruitFlight(const CDrawContext& context)
{
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const int32_t fruits = GetBubbleFruitCount(m_iBubbleKind);
  const float endScale = static_cast<float>(context.m_iHeight) / 1080.0f / ZoomOf(context.m_Camera);
  // Fruit already counted is skipped, so a piece disappears as the counter takes it.
  for (int32_t i = m_iFruitsCounted; i < fruits; ++i)
  {
    CImageD3D* image = m_aspFruit[static_cast<uint32_t>(m_iId + i) % 4].get();
    CVector2 at;
    float e = 0.0f;
    if (!Drawable(image) || !GetFruitFlightPoint(i, Now(), context.m_Camera, context.m_iHeight, at, e))
      continue;
    // Starts 48 pixels wide and ends at the scale of the HUD, corrected for the zoom.
    const float startScale = 48.0f / static_cast<float>(image->m_iWidth);
    const float scale = startScale + (endScale - startScale) * e;
    // Fades in quickly: at e = 0.5 it is 1 - 0.0625 = 0.9375, an alpha of 239.
    const float fade = 1.0f - std::pow(1.0f - e, 4.0f);
    const Color32 colour = (static_cast<uint32_t>(fade * 255.0f) << 24) | 0xFFFFFFu;
    DrawImage(scratch, at, CDrawParams(DrawMode_Alpha, colour, image), CVector2{scale, scale}, 0.0f);
  }
}

// Draws the shadow, the content and then the shell over it, or just the flying fruit once
// collected. All motion comes from the clocks and the id, so drawing changes no state.
void CObject_Bubble::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  if (IsCollected())
  {
    DrawFruitFlight(context);
    return;
  }
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const int32_t now = Now();
  const CVector2 at = GetFlightPosition(now);
  const CBubbleLook& look = LookOf(m_iBubbleKind);

  float s = 1.0f;
  if (m_iLandingFrame != 0)
  {
    const float since = static_cast<float>(now - m_iLandingFrame);
    // The landing wobble has a period of 18 frames and dies out after 54, as 54 * 54 = 2916; at 27
    // frames 0.75 of it is left. Width is scaled by s and height by 2 - s, so one grows as the
    // other shrinks.
    const float damp = std::max(0.0f, std::min(1.0f, 1.0f - since * since / 2916.0f));
    s = 1.0f - 0.3f * std::sin(static_cast<float>((now - m_iLandingFrame) % 18) * kTwoPi / 18.0f) * damp;
  }
  float c = look.m_fSize;
  if (m_bExpiryPending)
  {
    const int32_t left = m_iExpiryTick - GetGameState().m_iTickCounter;
    if (left < kExpiryWarnFrames)
    {
      // Swells during the last 120 ticks as a warning: with 60 left q is 0.5 and the size grows by
      // 1.2, from 80 to 96, and at the end by 1.4.
      const float q = 1.0f - static_cast<float>(std::max(left, 0)) / static_cast<float>(kExpiryWarnFrames);
      c *= (1.2f - 0.8f * q) * q * q + 1.0f;
    }
  }
  Color32 colour = GetEditDrawColor(context, 0);
  if (colour == 0)
    colour = 0xFFFFFFFFu;
  const double clock = static_cast<double>(GetGameState().m_iGameClock) / 4294967296.0;
  // Offsetting the clock by the id keeps neighbouring bubbles from swaying in step.
  const double t = clock + static_cast<double>(m_iId) * 104729.0;
  const double t2 = clock + static_cast<double>(m_iId) * 87123.0;
  auto wave = [](double time, double period) {
    // The remainder is taken in double precision before the cast, as a float could not hold such
    // large times finely enough.
    return std::sin(static_cast<float>(std::fmod(time, period)) * kTwoPi / static_cast<float>(period));
  };

  CImageD3D* content = m_spContent.get();
  if (Drawable(content))
  {
    const float width = static_cast<float>(content->m_iWidth);
    // A collectible is fitted by its longer side, the others by their width.
    const float extent = m_iBubbleKind == BubbleKind_Collectible
                           ? std::max(width, static_cast<float>(content->m_iHeight))
                           : width;
    // The content takes up 65 percent of the bubble's current size, so it swells with it before
    // expiry.
    const float o = c * 0.65f / extent;
    if (Drawable(m_spShadow.get()))
      DrawImage(scratch, CVector2{at.x - 3.0f, at.y + 20.0f}, CDrawParams(DrawMode_Alpha, 0x40404040u, m_spShadow.get()),
                CVector2{o, o}, 0.0f);
    const float v = (0.04f * wave(t, 71.0) + 0.98f) * o;
    DrawImage(scratch, at, CDrawParams(DrawMode_Alpha, colour, content), CVector2{s * v, (2.0f - s) * v},
              0.1f * wave(t, 250.0));
  }
  CImageD3D* bubble = m_spBubbleImage.get();
  if (Drawable(bubble))
  {
    const float h = look.m_fFactor * c / static_cast<float>(bubble->m_iWidth);
    CVector2 scale{h * s, h * (2.0f - s)};
    float angle = 0.0f;
    // Only a bubble that was launched has a swaying shell; a placed one keeps it still.
    if (m_iFlightTime > 0)
    {
      scale.x *= 0.02f * wave(t2, 71.0) + 0.99f;
      scale.y *= 0.023f * wave(t2, 91.0) + 0.9885f;
      angle = 0.1f * wave(t2, 250.0);
    }
    DrawImage(scratch, at, CDrawParams(DrawMode_Alpha, colour, bubble), scale, angle);
  }
}

// ---------------------------------------------------------------------------
// Spawner

void CObject_BubbleSpawner::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  m_Groupable.Serialize(s);
  PropEnum(s, "draworder", &m_iDrawOrder, 6, kDrawLayerNames);
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, 6);
  // The old key: "fruit_big" and "fruit_medium" name their default tables.
  if (s.m_iMode == CSerializer::Mode_ReadJson && s.m_pJsonValue && s.m_pJsonValue->IsObject() &&
      !s.m_pJsonValue->HasMember("loot_table"))
  {
    const rapidjson::Value& json = *s.m_pJsonValue;
    auto old = json.FindMember("loot_type");
    if (old != json.MemberEnd() && old->value.IsString())
    {
      // Read first, because the names set below replace what it stored.
      PropLootTable(s, &m_Loot);
      if (std::strcmp(old->value.GetString(), "fruit_big") == 0)
        m_Loot.m_sName = "default_big";
      else if (std::strcmp(old->value.GetString(), "fruit_medium") == 0)
        m_Loot.m_sName = "default_medium";
    }
    else
      PropLootTable(s, &m_Loot);
  }
  else
    PropLootTable(s, &m_Loot);
  PropBool(s, "spawned", &m_bSpawned, true);
  PropBool(s, "float", &m_bFloat, true);
  PropBool(s, "only_one_instance", &m_bOnlyOneInstance, false);
  PropBool(s, "save_state", &m_bSaveState, false);
}

void CObject_BubbleSpawner::SerializeSaveState(CSerializer& s)
{
  // Without "save_state" the spawner forgets that it was emptied, so its next Create spawns again.
  if (!m_bSaveState)
  {
    m_bDepleted = false;
    return;
  }
  s.SerializeByte("depleted", &m_bDepleted, false);
}

void CObject_BubbleSpawner::Create()
{
  // A randomizer location that is already revealed or collected gets no bubble at all.
  if (const CRandomizerLocation* location = GetRandomizer().FindLocationOf(*this))
  {
    if (location->m_bRevealed || location->m_bCollected)
      return;
  }
  m_iSequence = 0;
  m_wpLastBubble.reset();
  // No launcher is passed, so the bubble is put in place instead of flying in.
  if (m_bSpawned && !m_bDepleted)
    Spawn(nullptr);
}

char* CObject_BubbleSpawner::GetEditLabel(char (&buffer)[256]) const
{
  return FormatEditLabel(buffer, m_Loot.m_sName.c_str());
}

const CLootTable* CObject_BubbleSpawner::GetLootEntry() const
{
  // An unknown name resolves to the fallback table: that one is not ours.
  if (!m_Loot.m_pEntry || m_Loot.m_pEntry->m_sName != m_Loot.m_sName)
    return nullptr;
  return m_Loot.m_pEntry;
}

// True means that the request was dealt with, which includes the randomizer taking it over without
// a bubble. The group inputs rely on this to know when to stop trying members.
bool CObject_BubbleSpawner::Spawn(CObject* launcher)
{
  if (GetRandomizer().OnPickupCollected(*this, launcher))
    return true;
  if (!m_pLevel)
    return false;
  if (m_bOnlyOneInstance)
  {
    const auto* last = static_cast<const CObject_Bubble*>(m_wpLastBubble.lock().get());
    // The id is compared because the pooled object may by now be out as some other spawner's
    // bubble.
    if (last && last->IsLive() && last->m_iId == m_iLastBubbleId)
      return false;
  }
  const CLootTable* entry = GetLootEntry();
  CObject_Bubble* bubble = entry ? SpawnLoot(*m_pLevel, this, *entry, CVector2{static_cast<float>(m_iX),
                                                                               static_cast<float>(m_iY)},
                                             launcher)
                                 : nullptr;
  if (!bubble)
  {
    // Shown once per spawner, so a repeated trigger does not repeat the error.
    if (!m_bLootReported)
    {
      m_bLootReported = true;
      CKestrune::ShowError("Bubble spawner %i in '%s': loot table '%s' gives no loot", m_iId,
                           m_pLevel->m_sName.c_str(), m_Loot.m_sName.c_str());
    }
    return false;
  }
  m_wpLastBubble = bubble->weak_from_this();
  m_iLastBubbleId = bubble->m_iId;
  return true;
}

void CObject_BubbleSpawner::InputSpawn(uint64_t, uint64_t, CObject* sender) { Spawn(sender); }

// Tries the members in shuffled order and stops at the first that spawns, so one whose single
// bubble is still out is passed over.
void CObject_BubbleSpawner::InputGroupSpawnRandom(uint64_t, uint64_t, CObject* sender)
{
  CObject* members[kGroupShuffleMax];
  const int count = CGroupable::GetShuffledMembers(*this, members);
  for (int i = 0; i < count; ++i)
  {
    if (CObject_BubbleSpawner* spawner = AsSpawner(members[i]); spawner && spawner->Spawn(sender))
      return;
  }
}

// Goes through the group from the nearest member outwards, starting with this spawner itself at
// distance 0, and continues on the next call where the last one stopped.
void CObject_BubbleSpawner::InputGroupSpawnSequential(uint64_t, uint64_t, CObject* sender)
{
  std::vector<CObject*> members = MembersOf(*this);
  // 64-bit, so the squared distances do not overflow. The stable sort keeps members at equal
  // distance in group order, which makes the sequence repeatable.
  const int64_t x = m_iX;
  const int64_t y = m_iY;
  std::stable_sort(members.begin(), members.end(), [x, y](const CObject* a, const CObject* b) {
    const int64_t da = (a->m_iX - x) * (a->m_iX - x) + (a->m_iY - y) * (a->m_iY - y);
    const int64_t db = (b->m_iX - x) * (b->m_iX - x) + (b->m_iY - y) * (b->m_iY - y);
    return da < db;
  });
  const uint32_t count = static_cast<uint32_t>(members.size());
  // At most one full round. With 3 members and m_iSequence at 1 the order is 1, 2, 0; an empty
  // list skips the loop and so the division by 0.
  for (uint32_t attempt = 0; attempt < count; ++attempt)
  {
    CObject* member = members[static_cast<uint32_t>(m_iSequence) % count];
    // Advances past members that fail as well, so the next call does not begin with them again.
    ++m_iSequence;
    if (CObject_BubbleSpawner* spawner = AsSpawner(member); spawner && spawner->Spawn(sender))
      return;
  }
}

void CObject_BubbleSpawner::InputGroupSpawnAll(uint64_t, uint64_t, CObject* sender)
{
  // Every member gets its try; one that cannot spawn does not hold up the others.
  for (CObject* member : MembersOf(*this))
  {
    if (CObject_BubbleSpawner* spawner = AsSpawner(member))
      spawner->Spawn(sender);
  }
}

void DescribeBubbleSpawner(CObjectDef& def)
{
  // Bubbles make bodies: never inside the world's step.
  def.AddInputWithArgs("spawn", static_cast<ObjectArgHandler>(&CObject_BubbleSpawner::InputSpawn), 1);
  def.AddInputWithArgs("group_spawn_random", static_cast<ObjectArgHandler>(&CObject_BubbleSpawner::InputGroupSpawnRandom),
                       1);
  def.AddInputWithArgs("group_spawn_sequential",
                       static_cast<ObjectArgHandler>(&CObject_BubbleSpawner::InputGroupSpawnSequential), 1);
  def.AddInputWithArgs("group_spawn_all", static_cast<ObjectArgHandler>(&CObject_BubbleSpawner::InputGroupSpawnAll), 1);
  // Collect fires "onpickup" on the source by this spelling, so the two must stay the same.
  for (const char* output : {"onpickup", "onpickup_group"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}
