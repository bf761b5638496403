// The randomizer during play: every object on a location hands its reward
// to the randomizer, which spawns the placed item in a bubble; collecting
// that bubble gives the item, fires the script table's rules and marks the
// location collected. Inputs for levels not loaded wait in a queue.
#include <rapidjson/document.h>

#include <cstring>
#include <mutex>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBubbles.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectEmber.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Serializer.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
// A placed name with its own path: it is neither loot nor a pickup item, so OnPickupCollected
// launches a bare collectible bubble for it and OnBubbleCollected plays its sound and effect.
constexpr const char kWickerling[] = "wickerling";
constexpr uint32_t kWickerlingLaunchSound = 0x5128DFFFu;
constexpr uint64_t kWickerlingLandingSound = 0xAB043B15u;
constexpr uint32_t kWickerlingCollectSound = 0x8C8D01BEu;
constexpr int32_t kPoofLayerKey = 0x2080FF;
constexpr int32_t kItemDrawOrder = 6; // "bkg_ball_pre"
constexpr const char kTrackerLevel[] = "intro_landing";
constexpr float kTrackerX = -5500.0f;
constexpr float kTrackerY = 1270.0f;
// Forward repeaters may point at each other: the search stops this deep.
constexpr int kMaxSpawnerDepth = 16;

// Bits of the item list's ability mask. ProgressiveItem tests them to see whether a pair's base is
// already owned.
constexpr uint32_t kAbilityBitSlugVaccum = 1u << 2;
constexpr uint32_t kAbilityBitDive = 1u << 5;

// The integer position fills the vector first, so it holds a defined value when GetPosition takes
// it as both arguments.
CVector2 PositionOf(const CObject& object)
{
  CVector2 at{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
  object.GetPosition(at, at);
  return at;
}

int32_t Frame() { return GetGameState().GetGameClockFrames(); }

// A pickup_item of the name at the point, read from an empty object (all
// defaults), not spawned, carried in a bubble, its set-up fixed up.
std::shared_ptr<CObject> MakeItem(CLevel& level, const std::string& name, const CVector2& at, bool drawOrder)
{
  // Creating the object does not add it to the level: each caller does that with AddRuntimeObject.
  // The cast below also turns a failed creation into a null result.
  std::shared_ptr<CObject> object = CreateObjectById(kKindPickupItem, &level);
  auto* item = dynamic_cast<CObject_Pickup_Item*>(object.get());
  if (!item)
    return nullptr;
  rapidjson::Value empty(rapidjson::kObjectType);
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_ReadJson;
  serializer.m_pTargetObject = item;
  serializer.m_pJsonValue = &empty;
  item->Serialize(serializer);
  // The name, position and flags go in after the read above, which would otherwise put the
  // defaults over them.
  item->m_sItem = name;
  item->m_iX = RoundHalfAway(at.x);
  item->m_iY = RoundHalfAway(at.y);
  item->m_iInitialDisabled = 1;
  item->m_bSpawnedFromSave = false;
  item->m_bSpawnInBubble = true;
  if (drawOrder)
    item->m_iDrawOrder = kItemDrawOrder;
  // The second pass comes after the fields are set, so the fix-up works on the final item. It has
  // no JSON to read, hence the null value.
  serializer.m_iMode = CSerializer::Mode_Resolve;
  serializer.m_pJsonValue = nullptr;
  item->Serialize(serializer);
  return object;
}

// The progressive pairs, each first downward, then upward: an upgrade
// before its base gives the base, the base once owned gives the upgrade.
std::string ProgressiveItem(std::string name)
{
  // Going down first makes both names of a pair end alike. With the slug bit clear,
  // "abilities/slug_upgrade" becomes "abilities/slug_vaccum" and stays so; with it set, the second
  // test raises it to the upgrade again.
  const CItemList& items = GetItemList();
  const uint32_t abilities = items.m_uAbilityMask;
  if (name == "abilities/slug_upgrade")
    name = "abilities/slug_vaccum";
  if (name == "abilities/slug_vaccum" && (abilities & kAbilityBitSlugVaccum))
    name = "abilities/slug_upgrade";
  if (name == "abilities/dive_speed")
    name = "abilities/dive";
  if (name == "abilities/dive" && (abilities & kAbilityBitDive))
    name = "abilities/dive_speed";
  if (name == "powerups/skvader_2")
    name = "powerups/skvader_1";
  // Exactly level 1 gives the second powerup; at any other level the result is the first.
  if (name == "powerups/skvader_1" && items.m_iSkvaderLevel == 1)
    name = "powerups/skvader_2";
  return name;
}

// The game state's level comes first, the services' pointer is the fallback. Both can be null, so
// the result needs a check.
CLevel* CurrentLevel()
{
  CGameState& state = GetGameState();
  return state.m_spCurrentLevel ? state.m_spCurrentLevel.get() : g_GameServices.m_pCurrentLevel;
}

// Runs the text in the level's own Lua state with the level's first object, or null, as the user
// pointer. Without a Lua state the script is skipped. The stack is cleared afterwards so that
// nothing the script leaves piles up.
void RunLevelScript(CLevel& level, const std::string& text)
{
  CLuaState& scripts = level.m_Scripts;
  if (!scripts.m_pState)
    return;
  SetLuaUserPointer(scripts.m_pState, level.m_lObjects.empty() ? nullptr : level.m_lObjects.front().get());
  scripts.DoString(text.c_str());
  scripts.ClearStack();
}

// Depth first in impulse order: the first spawner found wins, even if a later impulse names one
// directly. Depths 0 to 16 are searched, so two repeaters pointing at each other end in null
// instead of endless recursion.
CObject_BubbleSpawner* SpawnerBehind(CObject& object, int depth)
{
  if (!object.m_pLevel || depth > kMaxSpawnerDepth)
    return nullptr;
  for (const CImpulse& impulse : object.m_lImpulses)
  {
    CObject* target = object.m_pLevel->FindById(impulse.m_iTargetId, true);
    if (!target)
    {
      // An impulse to a missing object is reported, but the remaining impulses are still tried.
      ReportAssert(__FILE__, __LINE__);
      continue;
    }
    if (target->m_iKind == kKindBubbleSpawner)
      return static_cast<CObject_BubbleSpawner*>(target);
    if (target->m_iKind == kObjectKindLogicForwardRepeater)
    {
      if (CObject_BubbleSpawner* found = SpawnerBehind(*target, depth + 1))
        return found;
    }
  }
  return nullptr;
}
} // namespace

// The pointer leads into the location vector, so it must not be kept across anything that may
// change the list.
CRandomizerLocation* CRandomizer::FindLocation(int32_t handle)
{
  for (CRandomizerLocation& location : m_lLocations)
  {
    if (location.m_iHandle == handle)
      return &location;
  }
  return nullptr;
}

CRandomizerLocation* CRandomizer::FindLocationOf(const CObject& object)
{
  // A run-time object's id is no object id of the level's file.
  if (m_lLocations.empty() || !object.m_pLevel || !object.m_pLevel->m_pMapArea || object.m_iId < 1 ||
      object.m_iId > 0xFFFF)
    return nullptr;
  // The id was held to 16 bits above because it fills the low half of the handle: area 3 and
  // object 7 give 3 x 65536 + 7 = 196615.
  return FindLocation(MakeObjectHandle(object.m_pLevel->m_pMapArea->m_iId, object.m_iId));
}

void CRandomizer::ForEachUncollected(int32_t areaId, const std::function<void(const CRandomizerLocation&)>& visit) const
{
  // The visitor runs inside the loop over the list, so it must not add or remove locations. One
  // nonzero coordinate is enough for a mark: (0, 40) is visited.
  for (const CRandomizerLocation& location : m_lLocations)
  {
    if (location.m_iHandle != -1 && (location.m_iHandle >> 16) == areaId && !location.m_bCollected &&
        (location.m_iTrackerX != 0 || location.m_iTrackerY != 0))
      visit(location);
  }
}

// Three steps in order: the level's load scripts, the inputs queued for it, then the placed items
// that were out but not collected. The scripts and inputs thus act on the level before any item is
// spawned again.
void CRandomizer::OnLevelLoaded(CLevel& level)
{
  if (m_lLocations.empty() || !level.m_pMapArea)
    return;
  const int32_t area = level.m_pMapArea->m_iId;
  // The index and the size read on each pass keep the loop valid if a script changes the list.
  for (size_t i = 0; i < m_lOnLoadScripts.size(); ++i)
  {
    if (m_lOnLoadScripts[i].m_iHandle == area)
      RunLevelScript(level, m_lOnLoadScripts[i].m_sText);
  }
  bool changed = false;
  // Walking from the back lets entries be erased without skipping others. It also means that of
  // two inputs queued for this level the later one is delivered first.
  for (size_t i = m_lQueuedInputs.size(); i-- > 0;)
  {
    // The size is tested again because an input delivered on an earlier pass may have shortened
    // the queue.
    if (i >= m_lQueuedInputs.size() || (m_lQueuedInputs[i].m_iHandle >> 16) != area)
      continue;
    // Copied and erased before the call: the input may itself queue more, which can move the
    // vector's storage, and the entry must not be found a second time.
    const CQueuedInput input = m_lQueuedInputs[i];
    m_lQueuedInputs.erase(m_lQueuedInputs.begin() + static_cast<std::ptrdiff_t>(i));
    changed = true;
    if (CObject* object = level.FindById(input.m_iHandle & 0xFFFF, true))
      object->CallInput(input.m_sInput.c_str(), 0, 0, nullptr, true);
    else
      ReportAssert(__FILE__, __LINE__);
  }
  // A bubble is not there again by itself after a load, so each revealed location hands out its
  // item anew, with no collector. Collected ones need no test here: OnPickupCollected returns at
  // once for them.
  for (size_t i = 0; i < m_lLocations.size(); ++i)
  {
    const CRandomizerLocation& location = m_lLocations[i];
    if (!location.m_bRevealed || location.m_iHandle == -1 || (location.m_iHandle >> 16) != area)
      continue;
    if (CObject* object = level.FindById(location.m_iHandle & 0xFFFF, true))
      OnPickupCollected(*object, nullptr);
  }
  // Stored once, after all steps, and only when queue entries were used up: they are gone from the
  // queue, so their effect has to be kept with the level.
  if (changed)
    GetGameState().m_SaveState.StoreLevelState(level);
}

void CRandomizer::OnLevelEntered(CLevel& level)
{
  if (m_lLocations.empty() || !level.m_pMapArea)
    return;
  // The tracker gift, in the landing level only, while no tracker of it is
  // owned and none is out.
  const bool gives = m_iDifficulty == 1 || m_iDifficulty == 0;
  // Only difficulties 1 and 0 give a gift. On 2 and 3 this still picks a name, but "gives" is
  // false.
  const char* gift = m_iDifficulty == 1 ? "tracker_jungle" : "tracker_scarabs";
  CItemList& items = GetItemList();
  // On legacy, owning either tracker stops the gift; on normal both lookups ask for the same one.
  if (gives && level.m_sName == kTrackerLevel && !items.Find("tracker_jungle") && !items.Find(gift) &&
      m_wpTrackerGift.expired())
  {
    const CVector2 at{kTrackerX, kTrackerY};
    if (std::shared_ptr<CObject> object = MakeItem(level, gift, at, false))
    {
      auto* item = static_cast<CObject_Pickup_Item*>(object.get());
      level.AddRuntimeObject(object, true);
      item->Spawn(nullptr, 0);
      item->m_SpawnOrigin = at;
      item->m_iSpawnTick = Frame();
      // A weak reference does not keep the gift alive. Once the object is gone and still no
      // tracker is owned, the next entry gives a new one.
      m_wpTrackerGift = object;
    }
  }
  const int32_t area = level.m_pMapArea->m_iId;
  for (size_t i = 0; i < m_lOnEnterScripts.size(); ++i)
  {
    if (m_lOnEnterScripts[i].m_iHandle == area)
      RunLevelScript(level, m_lOnEnterScripts[i].m_sText);
  }
}

CObject_BubbleSpawner* CRandomizer::FindLocationSpawner(CObject& object) { return SpawnerBehind(object, 0); }

// Finds the location, picks the launching object and start point by the source's kind, then spawns
// by the placed name: loot table, wickerling or pickup item. True tells the caller to withhold the
// object's own reward, which also holds when the item is already out or collected.
bool CRandomizer::OnPickupCollected(CObject& source, CObject* collector)
{
  CRandomizerLocation* location = FindLocationOf(source);
  if (!location)
    return false;
  // A pooled bubble outlives its turn: what counts is whether it is still out.
  if (location->m_bCollected || IsStillOut(location->m_wpSpawned, location->m_uSpawnedTurn))
    return true;

  CObject* from = &source;
  CVector2 spawn = PositionOf(source);
  if (source.m_iKind == kKindObjective)
  {
    // An objective has the spawner behind it launch the bubble. Without one this returns before
    // the location is marked revealed, so the objective gives its own reward.
    CObject_BubbleSpawner* spawner = FindLocationSpawner(source);
    if (!spawner)
    {
      CKestrune::ShowError("Could not resolve spawner");
      return false;
    }
    from = spawner;
    spawn = PositionOf(*spawner);
  }
  else if (source.m_iKind == kKindPickupCollectible)
  {
    auto& collectible = static_cast<CObject_Pickup_Collectible&>(source);
    // A collectible in the ground starts its bubble beside itself: x 100 with a bubble offset of
    // 30 launches from 130.
    spawn = CVector2{static_cast<float>(collectible.m_iX + (collectible.m_bInGround ? collectible.m_iBubbleX : 0)),
                     static_cast<float>(collectible.m_iY)};
    // Spawned out: its own "spawn" fails from now on.
    collectible.m_iDisabled = 1;
    collectible.m_uRevealed = 1;
  }
  // Without a collector, as on a level load, the bubble's target is its own start point.
  const CVector2 far = collector ? PositionOf(*collector) : spawn;
  // Set before anything is spawned: if the spawn below fails, OnLevelLoaded tries the location
  // again on the next load.
  location->m_bRevealed = true;
  CLevel* level = from->m_pLevel;
  if (!level)
    return true;

  // Cleared first, so a failed spawn leaves no old bubble behind to be taken for the new one.
  location->m_wpSpawned.reset();
  const std::string& placed = location->m_sPlacedItem;
  if (const CLootTable* loot = FindLootType(placed.c_str()))
  {
    if (CObject_Bubble* bubble = SpawnLoot(*level, from, *loot, spawn, collector))
      location->m_wpSpawned = std::static_pointer_cast<CObject>(bubble->weak_from_this().lock());
  }
  else if (placed == kWickerling)
  {
    std::shared_ptr<CObject> object = CreateObjectById(kKindDynBubble, level);
    if (auto* bubble = dynamic_cast<CObject_Bubble*>(object.get()))
    {
      level->AddRuntimeObject(object, false);
      bubble->Launch(from, BubbleKind_Collectible, far, spawn, 0, kWickerlingLaunchSound, kWickerlingLandingSound);
      location->m_wpSpawned = object;
    }
  }
  else
  {
    // The progressive step is made at each spawn and the location keeps its placed name. An item
    // not collected before a reload may therefore come back as the upgrade if the base was gained
    // meanwhile.
    std::shared_ptr<CObject> object = MakeItem(*level, ProgressiveItem(placed), spawn, true);
    std::shared_ptr<CObject> carrier = CreateObjectById(kKindDynBubble, level);
    auto* item = static_cast<CObject_Pickup_Item*>(object.get());
    auto* bubble = dynamic_cast<CObject_Bubble*>(carrier.get());
    if (item && bubble)
    {
      // Both objects exist by now, so a failed creation never leaves an item in the level without
      // its bubble. Both join the level before the launch.
      level->AddRuntimeObject(object, true);
      level->AddRuntimeObject(carrier, false);
      const CSound_Wwise* sound = g_GameServices.m_pSound;
      const bool silent = !sound || sound->m_bSoundOff;
      // The id is 0 when sound is off or the item names no sound; otherwise Wwise hashes the name
      // to its id.
      const uint32_t land = silent || item->m_sSoundLand.empty() ? 0 : AK::SoundEngine::GetIDFromString(item->m_sSoundLand.c_str());
      const uint32_t launch =
        silent || item->m_sSoundSpawn.empty() ? 0 : AK::SoundEngine::GetIDFromString(item->m_sSoundSpawn.c_str());
      bubble->Launch(item, BubbleKind_Item, far, spawn, 0, launch, land);
      // The item stands in for the location's object from now on.
      item->m_iId = location->m_iHandle & 0xFFFF;
      item->m_SpawnOrigin = far;
      item->m_iSpawnTick = Frame();
      // The bubble is tracked, not the item inside it, since the turn taken below is the bubble's.
      location->m_wpSpawned = carrier;
    }
  }
  const std::shared_ptr<CObject> spawned = location->m_wpSpawned.lock();
  location->m_uSpawnedTurn = TurnOf(spawned.get());
  // The objective's bubble holds on to it while the item is out.
  if (source.m_iKind == kKindObjective && spawned)
  {
    if (auto* bubble = dynamic_cast<CObject_Bubble*>(spawned.get()))
      bubble->m_spHeld = std::static_pointer_cast<CObject>(source.weak_from_this().lock());
  }
  return true;
}

bool CRandomizer::OnBubbleCollected(CObject& carried, CObject_Bubble& bubble)
{
  // This finds placed items too, because OnPickupCollected gave them the id of their location's
  // object.
  CRandomizerLocation* location = FindLocationOf(carried);
  if (!location)
    return false;
  CObject* own = &carried;
  // Handle and placed name are copied, as the rules and outputs below may change the list and
  // leave the location pointer dangling.
  const int32_t handle = location->m_iHandle;
  const std::string placed = location->m_sPlacedItem;
  if (carried.m_iKind == kKindPickupItem)
  {
    const std::string& item = static_cast<CObject_Pickup_Item&>(carried).m_sItem;
    CItemList& items = GetItemList();
    // An upgrade replaces its base, so the base leaves the item list.
    if (item == "abilities/slug_upgrade")
      items.Remove("abilities/slug_vaccum");
    else if (item == "abilities/dive_speed")
      items.Remove("abilities/dive");
    else if (item == "powerups/skvader_2")
      items.Remove("powerups/skvader_1");
    // A copy: a rule's input may change the rules' owner.
    const std::vector<CPickupRule> rules = m_lPickupRules;
    // Rules compare the placed name, not the item handed out: a placed "abilities/slug_vaccum"
    // that came out as the upgrade still fires the rules for "abilities/slug_vaccum".
    for (const CPickupRule& rule : rules)
    {
      if (rule.m_sItem == placed)
        SendInput(rule.m_iHandle, rule.m_sInput.c_str());
    }
    if (carried.m_pLevel)
    {
      // The item shares its id with the location's object, so the lookup can lead back to that
      // object. Its kind and outputs then count below, not the item's; if nothing is found, the
      // carried object stays.
      if (CObject* first = carried.m_pLevel->FindById(carried.m_iId, true))
        own = first;
    }
  }
  CLevel* level = own->m_pLevel;
  if (own->m_iKind == kKindPickupCollectible && level && level->m_pMapArea)
  {
    CSaveState& save = GetGameState().m_SaveState;
    // Held over both calls, so that others taking this mutex never see the new entry without the
    // new count.
    std::lock_guard<std::recursive_mutex> lock(save.m_ProgressMutex);
    AddToMapDoneSet(*level, MapDoneSet_Collectibles, own->m_iId);
    save.CountMapProgress();
  }
  if (placed == kWickerling && level)
  {
    level->m_SoundHandler.PostEvent(kWickerlingCollectSound, own);
    if (std::shared_ptr<CFxSystem> fx = GetFxSystemResource("letters_poof"))
      own->SpawnFx(fx.get(), CVector3{bubble.m_Origin.x, bubble.m_Origin.y, 0.0f}, kPoofLayerKey, false, 0, false, true);
  }
  // A handle on the skip list fires no pickup outputs, but its location is still marked collected.
  bool skip = false;
  for (int32_t skipped : m_lSkipOnPickup)
    skip = skip || skipped == handle;
  if (!skip)
  {
    own->FireOutput("onpickup", 0, 0, nullptr);
    CGroupable::FireOnPickupGroup(*own, 0, 0);
  }
  // The list may have changed under the outputs: find the location again.
  if (CRandomizerLocation* again = FindLocation(handle))
  {
    // Marked only now, so the location still counts as uncollected while the rules and outputs
    // run.
    again->m_bCollected = true;
    again->m_wpSpawned.reset();
  }
  return true;
}

// Resolves the handle's upper half to a map area, and that to a level by name. A running level
// gets the input now, any other through the queue.
void CRandomizer::SendInput(int32_t handle, const char* input)
{
  const char* name = input ? input : "";
  CLevel* current = CurrentLevel();
  CLevel* map = current && current->m_spMapLevel ? current->m_spMapLevel.get() : nullptr;
  const auto* area = map ? dynamic_cast<const CObject_Map_Area*>(map->FindById(handle >> 16, true)) : nullptr;
  if (!area || area->m_iKind != kKindMapArea)
  {
    // Without a map level or a matching area the input is dropped, not queued, as no load could
    // ever be matched to it.
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  // Looked up without loading: a level not loaded gets the input when it is.
  CLevel* target = current->m_sName == area->m_sLevel ? current : nullptr;
  // Declared out here so that the reference keeps the found level alive until the input has been
  // delivered.
  std::shared_ptr<CResourceBase> found;
  if (!target && g_GameServices.m_pResourceHandler)
    found = g_GameServices.m_pResourceHandler->Find(kKindLevel, area->m_sLevel.c_str(), 0, false);
  if (!target)
    target = dynamic_cast<CLevel*>(found.get());
  // Being loaded is not enough: outside the started to leaving states the input goes to the queue.
  if (target && target->m_iActivityState >= kLevelStarted && target->m_iActivityState <= kLevelLeaving)
  {
    if (CObject* object = target->FindById(handle & 0xFFFF, true))
    {
      object->CallInput(name, 0, 0, nullptr, true);
      // A level other than the current one is stored at once, so the input's effect is kept in the
      // save state.
      if (target != current)
        GetGameState().m_SaveState.StoreLevelState(*target);
    }
    else
      ReportAssert(__FILE__, __LINE__);
    return;
  }
  // OnLevelLoaded takes the entry out again when the level of this area loads. The name is copied,
  // so the caller's text need not outlive the call.
  m_lQueuedInputs.push_back(CQueuedInput{handle, name});
}
