/*
 * Keeps the player's progress: the saved record, achievements, save slot summaries, and quests
 * with their places on the world map. SerializeProgressRecord moves this state to and from JSON in
 * one method for both directions; reading leaves the quests' marker images unset, and
 * RefreshMarkers fills them in. Quest names may end in a one-digit phase, which SplitQuestPhase
 * takes off before the quest lists are searched or changed. EnableQuest puts newly uncovered
 * places in a small queue that FlushQueuedReveals later opens in the reveal grid.
 * ComputeCompletion works on counts held in the save state, so CountMapProgress has to run first.
 */
#include "Kestrune_ProgressHelpers.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_MapReveal.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/JsonNode.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"

// A name's position is the number kept in memory, here "normal" = 1 and "veryhard" = 3. Inserting
// a name in the middle would shift the later ones against kDifficultyKeys in
// FormatSaveSlotCaption.
const char* const kRandomizerDifficultyNames[5] = {"legacy", "normal", "hard", "veryhard", nullptr};
const char* const kGameModeNames[6] = {"default", "demo", "demo_long", "randomizer", "test", nullptr};

// The position is also the bit in the saved awarded mask: "slug" at index 2 is bit 4. Reordering
// would give old saves other achievements, and a 32-bit mask has room for one name more than these
// 31.
const char* const kAchievementNames[kAchievementCount] = {
  "partyhorn_1", "kickback",    "slug",       "postoffice", "spina",       "divefish", "temple",    "screetch",
  "sootling",    "spider",      "end_1",      "heart",      "fosfor",      "beeline",  "beeline_all", "inventor",
  "partyhorn_2", "partyhorn_3", "skin",       "postmaster", "scarabs",     "dipperloaf", "wickerlings", "end_2",
  "willo",       "rinri",       "thorns",     "chests",     "wallet",      "skin_all", "abilities_all"};

namespace
{
// Items worth 3 and 6 points of completion.
const char* const kCompletionItems3[] = {
  "abilities/partyhorn", "abilities/kickback", "abilities/double_fruit", "abilities/mailbag", "abilities/speed",
  "treasure_map",        "tracker_caves",      "tracker_jungle",         "tracker_peak",      "tracker_springs",
  "powerups/skvader_1",  "abilities/slug_vaccum", "abilities/dive"};
const char* const kCompletionItems6[] = {"powerups/skvader_2", "abilities/slug_upgrade", "abilities/dive_speed"};

// The map area's done-set of each pair.
constexpr MapDoneSet kPairDoneSets[ProgressPair_Count] = {
  MapDoneSet_Collectibles, MapDoneSet_Objectives,  MapDoneSet_Mailboxes,      MapDoneSet_Chests,
  MapDoneSet_Beacons,      MapDoneSet_FruitAltars, MapDoneSet_PremiumFlippers};

// The masks are saved through SerializeInt, which takes a signed number. The bits stay the same,
// so a mask with its top bit set is written as a negative number and comes back whole.
int32_t SignedMask(uint32_t mask) { return static_cast<int32_t>(mask); }

// The reading of a serializer in JSON-read mode; null when the key is missing.
const rapidjson::Value* FindRecordMember(CSerializer& s, const char* key)
{
  // The result points into the parsed document and is good only while that document stays
  // unchanged.
  if (!s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return nullptr;
  auto member = s.m_pJsonValue->FindMember(key);
  return member == s.m_pJsonValue->MemberEnd() ? nullptr : &member->value;
}

// A flag of the record: hand-edited and older saves write true/false where
// the game writes 1/0, and both mean the same.
void SerializeRecordFlag(CSerializer& s, const char* key, bool* member, bool defaultValue)
{
  // Only a real true or false is taken here. Numbers, a missing key and writing go on to
  // SerializeByte, which also applies the default.
  if (s.m_iMode == CSerializer::Mode_ReadJson)
  {
    if (const rapidjson::Value* value = FindRecordMember(s, key); value && value->IsBool())
    {
      *member = value->GetBool();
      return;
    }
  }
  s.SerializeByte(key, member, defaultValue);
}

void AddRecordMember(CSerializer& s, const char* key, rapidjson::Value& value)
{
  // The key is copied into the allocator, but the value is moved, as rapidjson does: the caller's
  // value is null afterwards.
  s.m_pJsonValue->AddMember(rapidjson::Value(key, *s.m_pJsonAllocator), value, *s.m_pJsonAllocator);
}

std::string TextOf(const rapidjson::Value& object, const char* key)
{
  // The argument must be a JSON object, since FindMember may not be called on anything else. A
  // missing key or a value that is no string gives an empty text.
  auto member = object.FindMember(key);
  // Texts are C strings, as the record writes them.
  return member != object.MemberEnd() && member->value.IsString() ? std::string(member->value.GetString())
                                                                  : std::string();
}

int32_t IntOf(const rapidjson::Value& object, const char* key, int32_t fallback)
{
  // IsInt holds only for whole numbers that fit 32 bits, so 3000000000 or 2.5 gives the fallback
  // like a missing key.
  auto member = object.FindMember(key);
  return member != object.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : fallback;
}

void SerializeQuests(CSerializer& s, CQuestProgress& quests)
{
  if (s.m_iMode == CSerializer::Mode_ReadJson)
  {
    // Cleared first, so a load replaces the quests instead of adding to them, and a missing key
    // means an empty list.
    quests.m_lActive.clear();
    quests.m_lCompleted.clear();
    if (const rapidjson::Value* active = FindRecordMember(s, "quests_active"); active && active->IsArray())
    {
      for (const rapidjson::Value& entry : active->GetArray())
      {
        if (!entry.IsObject())
          continue;
        CActiveQuest quest;
        // "bridge_3" becomes the name "bridge" with phase 3. An entry without a usable name is
        // dropped below.
        SplitQuestPhase(TextOf(entry, "quest"), quest.m_sName, quest.m_iPhase);
        quest.m_iMarkerId = IntOf(entry, "marker_id", 0);
        if (!quest.m_sName.empty())
          quests.m_lActive.push_back(quest);
      }
    }
    if (const rapidjson::Value* done = FindRecordMember(s, "quests_completed"); done && done->IsArray())
    {
      for (const rapidjson::Value& entry : done->GetArray())
      {
        if (entry.IsString())
          quests.m_lCompleted.emplace_back(entry.GetString());
      }
    }
  }
  else if (s.m_iMode == CSerializer::Mode_WriteJson)
  {
    JsonAllocator& allocator = *s.m_pJsonAllocator;
    // An empty list writes no key at all; reading turns the missing key back into an empty list.
    if (!quests.m_lActive.empty())
    {
      rapidjson::Value list(rapidjson::kArrayType);
      for (const CActiveQuest& quest : quests.m_lActive)
      {
        // The phase is written even when it is 1. It has to stay a single digit, or
        // SplitQuestPhase would take it for part of the name on the next load.
        const std::string name = quest.m_sName + "_" + std::to_string(quest.m_iPhase);
        rapidjson::Value entry(rapidjson::kObjectType);
        // Passing the allocator makes rapidjson copy the text; without it the value would point
        // into a string that ends with this loop pass.
        entry.AddMember("quest", rapidjson::Value(name.c_str(), allocator), allocator);
        entry.AddMember("marker_id", quest.m_iMarkerId, allocator);
        list.PushBack(entry, allocator);
      }
      AddRecordMember(s, "quests_active", list);
    }
    if (!quests.m_lCompleted.empty())
    {
      rapidjson::Value list(rapidjson::kArrayType);
      for (const std::string& name : quests.m_lCompleted)
        list.PushBack(rapidjson::Value(name.c_str(), allocator), allocator);
      AddRecordMember(s, "quests_completed", list);
    }
  }
}

} // namespace

CProgressRecord& GetProgress() { return GetGameState().m_SaveState.m_Progress; }
int32_t GetFruitCapacity() { return GetWalletCapacity(); }
CQuestProgress& GetQuestProgress() { return GetGameState().m_SaveState.m_Quests; }

void SaveProgress(CObject* checkpoint) { GetGameState().m_SaveState.SaveProgress(checkpoint); }

void UpdateAchievement(int32_t index, int32_t progress, int32_t goal)
{
  GetGameState().m_SaveState.UpdateAchievement(index, progress, goal);
}

void CSaveState::SerializeProgressRecord(CSerializer& s)
{
  // Reading also sets state outside this object: the item list, the game mode in the game
  // services, and the randomizer's locations and queued inputs.
  CProgressRecord& r = m_Progress;
  const bool writing = s.m_iMode == CSerializer::Mode_WriteJson;
  s.SerializeString("level", &r.m_sLevel, "");
  s.SerializeInt("spawner", &r.m_iSpawner, -1);
  s.SerializeInt("fruit", &r.m_iFruit, 0);
  s.SerializeInt("total_fruit", &r.m_iFruitCollected, 0);
  s.SerializeInt("lootcounter_kickback", &r.m_iLootCounterKickback, 3);
  s.SerializeInt("lootcounter_powerup", &r.m_iLootCounterPowerUp, 8);
  s.SerializeInt("ball_skin", &r.m_iBallSkin, 0);
  int32_t skins = SignedMask(r.m_uBallSkinsUsedMask);
  s.SerializeInt("ball_skins_used_mask", &skins, 0);
  int32_t awarded = SignedMask(r.m_uAchievementsAwarded);
  s.SerializeInt("achievments_awarded", &awarded, 0);
  int32_t beelines = SignedMask(r.m_uBeelineMask);
  s.SerializeInt("beeline_unlocked_mask", &beelines, 0);
  // Back from the signed copies. When writing they still hold the members' own bits, so there is
  // nothing to take over.
  if (!writing)
  {
    r.m_uBallSkinsUsedMask = static_cast<uint32_t>(skins);
    r.m_uAchievementsAwarded = static_cast<uint32_t>(awarded);
    r.m_uBeelineMask = static_cast<uint32_t>(beelines);
  }
  s.SerializeInt("reset_count", &m_iResetCount, 0);
  SerializeRecordFlag(s, "found_first_fruit", &r.m_bFoundFirstFruit, false);
  s.SerializeInt("drains", &m_iDrainCount, 0);
  s.SerializeInt("ball_laps_rolled", &r.m_iBallLapsRolled, 0);
  s.SerializeFloat("distance_traveled", &r.m_fDistanceTraveled, 0.0f);
  s.SerializeInt("bubbles_popped", &r.m_iBubblesPopped, 0);
  s.SerializeInt("slugs_exploded", &r.m_iSlugsExploded, 0);
  s.SerializeInt("grapple_laps_swung", &r.m_iGrappleLapsSwung, 0);
  s.SerializeInt("cannon_shots", &r.m_iCannonShots, 0);
  s.SerializeInt("rainbow_rollovers", &r.m_iRainbowRollovers, 0);
  s.SerializeInt("horns_honked", &m_iHornsHonked, 0);
  // Only the done counts are saved, not the totals. The values written are those the last
  // CountMapProgress or load left here.
  s.SerializeInt("collectibles", &m_aPairs[ProgressPair_Collectibles].m_iDone, 0);
  s.SerializeInt("objectives", &m_aPairs[ProgressPair_Objectives].m_iDone, 0);
  s.SerializeInt("completion", &r.m_iCompletion, 0);
  SerializeQuests(s, m_Quests);
  SerializeItems(s, GetItemList());
  s.SerializeEnum("gamemode", &g_GameServices.m_iGameMode, kGameModeDefault, kGameModeNames);
  SerializeRecordFlag(s, "randomizer_did_wickerling_popup", &r.m_bRandomizerDidWickerlingPopup, false);
  s.SerializeInt("randomizer_seed", &r.m_iRandomizerSeed, 0);
  s.SerializeEnum("randomizer_difficulty", &r.m_iRandomizerDifficulty, kRandomizerDifficultyNormal,
                  kRandomizerDifficultyNames);
  CRandomizer& randomizer = GetGameState().m_Randomizer;
  SerializeRandomizerLocations(s, randomizer.m_lLocations);
  SerializeRandomizerInputs(s, randomizer.m_lQueuedInputs);
  // A start of 0 means that no stretch of play is being timed.
  if (writing && m_iPlayTimeStart != 0)
  {
    // The running stretch joins the total and starts again now.
    const int32_t tick = GetGameState().m_iTickCounter;
    // With a base of 1000, a start at 5000 and the tick at 5600, the base becomes 1600 and the
    // start 5600. Saving again in the same tick adds 0, so no time is counted twice.
    m_iPlayTimeBase += tick - m_iPlayTimeStart;
    m_iPlayTimeStart = tick;
  }
  s.SerializeInt("duration", &m_iPlayTimeBase, 0);
}

void CSaveState::CountMapProgress()
{
  // The pairs are emptied before the level is looked up, so without a level they stay at 0 of 0
  // instead of keeping old counts.
  ++m_iMapProgressCounts;
  for (CProgressCount& pair : m_aPairs)
    pair = CProgressCount();
  const CGameState& game = GetGameState();
  const CLevel* current = game.m_spCurrentLevel ? game.m_spCurrentLevel.get() : g_GameServices.m_pCurrentLevel;
  if (!current)
    return;
  // The areas belong to the world map. A level without a map of its own link is taken to be the
  // map itself.
  const CLevel* map = current->m_spMapLevel ? current->m_spMapLevel.get() : current;
  std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
  for (const CObject* object : map->m_lMapAreas)
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(object);
    if (!area)
      continue;
    for (int32_t pair = 0; pair < ProgressPair_Count; ++pair)
    {
      // The same set number indexes both the ids an area has and those already done. Two areas
      // with 2 of 5 and 3 of 4 chests add up to 5 of 9.
      m_aPairs[pair].m_iDone += static_cast<int32_t>(area->m_alDoneSets[kPairDoneSets[pair]].size());
      m_aPairs[pair].m_iTotal += static_cast<int32_t>(area->m_alIdLists[kPairDoneSets[pair]].size());
    }
  }
}

int32_t CSaveState::ComputeCompletion() const
{
  auto share = [this](int32_t pair, int32_t weight) {
    const CProgressCount& count = m_aPairs[pair];
    // Multiplying before dividing keeps the share in whole numbers, rounded down: 5 of 7 at weight
    // 18 gives 90 / 7 = 12, where 5 / 7 first would give 0. A total of 0 gives no points.
    return count.m_iTotal != 0 ? weight * count.m_iDone / count.m_iTotal : 0;
  };
  int32_t completion = share(ProgressPair_Collectibles, 18);
  completion += share(ProgressPair_Chests, 17);
  completion += share(ProgressPair_PremiumFlippers, 17);
  const CItemList& items = GetItemList();
  // An item counts once when it is in the list, however many of it there are.
  for (const char* item : kCompletionItems3)
    completion += items.FindIndex(item) >= 0 ? 3 : 0;
  for (const char* item : kCompletionItems6)
    completion += items.FindIndex(item) >= 0 ? 6 : 0;
  return completion;
}

void CSaveState::UpdateAchievement(int32_t index, int32_t progress, int32_t goal)
{
  // Progress counts only in the default game mode; the index test also keeps the shift and the
  // name lookup below in range.
  if (g_GameServices.m_iGameMode != kGameModeDefault || index < 0 || index >= kAchievementCount)
    return;
  // An awarded achievement is not reported to the platform again.
  if (m_Progress.m_uAchievementsAwarded & (1u << index))
    return;
  if (g_pSystem)
    g_pSystem->SetAchievementProgress(static_cast<int>(AchievementPlatformId(index)), kAchievementNames[index], progress,
                                      goal);
  // The bit is set even without a system object, so the save remembers the award. Partial progress
  // was passed on above but is not kept in the record.
  if (progress >= goal)
    m_Progress.m_uAchievementsAwarded |= 1u << index;
}

// Turns the bytes of one save into the figures for its slot. It reads only the "_global" object
// and loads nothing into the running game.
CSaveSlotInfo SummarizeSaveFile(const uint8_t* bytes, int size, bool exists)
{
  CSaveSlotInfo info;
  if (!exists)
    return info;
  // Set ahead of the parsing so that every early return below reports a corrupt save, not an empty
  // slot.
  info.m_iVersion = -1;
  rapidjson::Document document;
  std::string problem;
  if (!ReadSaveDocument(bytes, size, document, problem))
    return info;
  auto member = document.FindMember("_global");
  if (member == document.MemberEnd() || !member->value.IsObject())
    return info;
  const rapidjson::Value& global = member->value;
  const int32_t version = IntOf(global, "version", 0);
  // The caption takes 0 for an empty slot, so a file whose version is 0 or missing counts as
  // corrupt.
  info.m_iVersion = version != 0 ? version : -1;
  info.m_iGameMode = FindNameIndex(TextOf(global, "gamemode"), kGameModeNames, 0);
  info.m_iRandomizerSeed = IntOf(global, "randomizer_seed", 0);
  // A save without a difficulty counts as normal, the same default that SerializeProgressRecord
  // uses.
  const std::string difficulty = TextOf(global, "randomizer_difficulty");
  info.m_iRandomizerDifficulty =
      difficulty.empty() ? kRandomizerDifficultyNormal
                         : FindNameIndex(difficulty, kRandomizerDifficultyNames, kRandomizerDifficultyNormal);
  info.m_iFruit = IntOf(global, "fruit", 0);
  info.m_iCollectibles = IntOf(global, "collectibles", 0);
  info.m_iObjectives = IntOf(global, "objectives", 0);
  info.m_iDuration = IntOf(global, "duration", 0);
  info.m_iCompletion = IntOf(global, "completion", 0);
  // A save this build can load must resume in a level it can play; a newer
  // one is told apart as outdated.
  if (info.m_iVersion <= kSaveVersion && !CheckSavedLevel(document).empty())
    info.m_iVersion = -1;
  return info;
}

void SummarizeSaveSlots(CSaveSlotInfo (&slots)[kSaveSlotCount])
{
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
  {
    CByteArray bytes;
    // A file that opens but whose bytes cannot be read still counts as existing, so its slot does
    // not look empty.
    const std::string path = SaveSlotPath(slot, ".save");
    // What a load would read: a save a kill interrupted counts as written.
    const bool exists = ReadSlotSaveBytes(slot, bytes) || FileOpensForReading(path.c_str());
    slots[slot] = SummarizeSaveFile(bytes.Data(), bytes.Size(), exists);
  }
}

std::string FormatSaveSlotCaption(const CSaveSlotInfo& info, int32_t slot)
{
  auto text = [](const char* key) -> const char* { return g_pKestrune ? g_pKestrune->m_Localization.GetText(kTextUi, key) : ""; };
  char caption[256];
  int n = snprintf(caption, sizeof(caption), "%s %i - ", text("ui_slot"), slot);
  // snprintf returns the length the full text would have had. Once n reaches 256 the caption is
  // cut off but still terminated, and later parts are left out, which keeps the remaining size
  // from wrapping below 0.
  auto append = [&](const char* format, auto... args) {
    if (n >= 0 && n < static_cast<int>(sizeof(caption)))
      n += snprintf(caption + n, sizeof(caption) - static_cast<size_t>(n), format, args...);
  };
  if (info.m_iVersion == 0)
    append("%s", text("ui_slot_empty"));
  else if (info.m_iVersion == -1)
    append("%s", text("ui_slot_corrupt"));
  else if (info.m_iVersion > kSaveVersion)
    // Its counts mean what a newer game made them mean.
    append("%s", text("ui_slot_outdated"));
  else
  {
    append("%i%%", info.m_iCompletion);
    static const char* const kDifficultyKeys[] = {nullptr, "ui_randomizer_diff_normal", "ui_randomizer_diff_hard",
                                                  "ui_randomizer_diff_veryhard"};
    // The range test keeps the index inside the table and off its null entry at 0, so "legacy"
    // shows no difficulty and no seed. With completion 45, difficulty 2 and seed 1234, the caption
    // ends in "45%", the text for hard, and 1234.
    if (info.m_iGameMode == kGameModeRandomizer && info.m_iRandomizerDifficulty >= 1 && info.m_iRandomizerDifficulty <= 3)
      append(" (%s: %i)", text(kDifficultyKeys[info.m_iRandomizerDifficulty]), info.m_iRandomizerSeed);
  }
  return caption;
}

void SplitQuestPhase(const std::string& name, std::string& quest, int32_t& phase)
{
  const size_t n = name.size();
  // Exactly one digit after an underscore is a phase: "bridge_3" gives "bridge" and 3. "bridge"
  // and "bridge_12" stay whole with phase 1. The quest must not be the same string as the name,
  // which is read again after the quest is set.
  if (n >= 2 && name[n - 2] == '_' && name[n - 1] >= '0' && name[n - 1] <= '9')
  {
    quest = name.substr(0, n - 2);
    phase = name[n - 1] - '0';
    return;
  }
  quest = name;
  phase = 1;
}

namespace
{
constexpr AkGameObjectID kQuestSoundObject = 1;
// Marker images, as the map screen loads its markers.
constexpr uint32_t kMarkerLoadFlags = 0x2010200;

// The world map of the level the game plays now: the current level's map,
// or the current level itself when it is a map.
const CLevel* CurrentMapLevel()
{
  const CGameState& game = GetGameState();
  const CLevel* current = game.m_spCurrentLevel ? game.m_spCurrentLevel.get() : g_GameServices.m_pCurrentLevel;
  if (!current)
    return nullptr;
  return current->m_spMapLevel ? current->m_spMapLevel.get() : current;
}

const char* QuestText(const std::string& key)
{
  // Gives an empty string rather than null here, because callers look at the first character to
  // learn whether a text exists.
  if (!g_pKestrune || key.empty())
    return "";
  return g_pKestrune->m_Localization.GetText(kTextQuests, key.c_str());
}

bool ActiveEntryMatches(const CActiveQuest& entry, const std::string& name)
{
  // A plain name matches the quest in any phase, a name with a phase only that one: the entry
  // "bridge" in phase 2 matches "bridge" and "bridge_2", not "bridge_3".
  return entry.m_sName == name || QuestNameMatches(entry.m_sName + "_" + std::to_string(entry.m_iPhase), name);
}

// One program-wide turn of the fallback markers.
int32_t g_iFallbackMarkerCounter = 0;

void PostQuestSound(uint32_t id)
{
  const CSound_Wwise* sound = g_GameServices.m_pSound;
  if (sound && !sound->m_bSoundOff)
    AK::SoundEngine::PostEvent(id, kQuestSoundObject);
}

// Reveals the grid at the record's place, in the fog art of the current map.
void RevealRecordInGrid(const CQuestRecordRef& found)
{
  // Without the fog art there is no rectangle to place the point in, so nothing is revealed. Only
  // the grid changes here, not the fog image.
  const CGfxItem* art = GetGameState().m_pMapClouds;
  if (!found || !found.m_pArea || !art)
    return;
  RevealMapGridAt(GetGameState().m_SaveState.m_MapReveal, art->m_Area,
                  GetQuestRecordMapPosition(*found.m_pRecord, *found.m_pArea));
}
} // namespace

bool QuestNameMatches(const std::string& entry, const std::string& name)
{
  if (entry == name)
    return true;
  const size_t n = name.size();
  // The match goes one way: the entry "bridge_2" matches the name "bridge", but the entry "bridge"
  // does not match "bridge_2". The length test comes first and keeps the character reads inside
  // the entry.
  return !name.empty() && entry.size() == n + 2 && entry.compare(0, n, name) == 0 && entry[n] == '_' &&
         entry[n + 1] >= '0' && entry[n + 1] <= '9';
}

CVector2 GetQuestRecordMapPosition(const CQuestRecord& record, const CObject_Map_Area& area)
{
  // A record's place is relative to its area. With a record at 40, the area at 1000 and its local
  // centre at 100, the map position is 940.
  return {static_cast<float>(record.m_iX + area.m_iX - area.m_LocalCenter.x),
          static_cast<float>(record.m_iY + area.m_iY - area.m_LocalCenter.y)};
}

void CQuestProgress::EnableQuest(CLevel* mapLevel, const std::string& name, int32_t markerId, bool skipMessage)
{
  std::string base;
  int32_t phase = 1;
  SplitQuestPhase(name, base, phase);
  // A quest only moves forward. With "bridge" active in phase 2, "bridge_2" just changes the
  // marker id, "bridge_1" is ignored and "bridge_3" replaces the entry; once completed, it is not
  // opened again.
  if (IsCompleted(base))
    return;
  const int32_t active = GetActivePhase(base);
  if (active == phase)
  {
    for (CActiveQuest& entry : m_lActive)
    {
      if (entry.m_sName == base && entry.m_iPhase == phase)
      {
        entry.m_iMarkerId = markerId;
        break;
      }
    }
    return;
  }
  if (active > phase)
    return;
  // Takes out the entry of the earlier phase, so a quest is in the active list once.
  ClearQuest(base);
  const CQuestRecordRef found = FindQuestRecord(mapLevel, name, markerId);
  if (!found)
  {
    LogPrintF("Kestrune_ProgressHelpers: quest '%s' has no destination on the world map", true, name.c_str());
    ReportAssert("source/Kestrune_ProgressHelpers", 143);
    return;
  }
  CActiveQuest entry;
  entry.m_sName = base;
  entry.m_iPhase = phase;
  entry.m_spMarker = GetMarkerImage(found.m_pRecord);
  entry.m_iMarkerId = markerId;
  m_lActive.push_back(std::move(entry));
  // A silent start ends here: the quest is active, but there is no message and no place is
  // uncovered. The same goes for a quest without a text below, which also clears the current
  // message.
  if (skipMessage)
    return;
  if (*QuestText(name) == '\0')
  {
    m_Notification.Clear();
    return;
  }
  const int32_t tick = GetGameState().m_iTickCounter;
  m_Notification.Show(name, CQuestNotification::kUpdated, tick);
  // This record opens the grid at once. The others wait in the queue and open it when
  // FlushQueuedReveals runs.
  if (found.m_pRecord->m_bNoMapReveal)
  {
    RevealRecordInGrid(found);
    return;
  }
  QueueReveal(name, tick);
}

void CQuestProgress::QueueReveal(const std::string& name, int32_t tick)
{
  // The queue holds the places of one tick. Two names from tick 100 are opened in the grid when
  // one arrives at tick 130, and the queue starts again with the new name.
  if (m_iQueuedRevealFrame != tick)
  {
    FlushQueuedReveals();
    for (std::string& queued : m_asQueuedReveals)
      queued.clear();
    m_asQueuedReveals[0] = name;
    m_iQueuedRevealCount = 1;
    m_iQueuedRevealFrame = tick;
    return;
  }
  // A fourth place in one tick is dropped.
  if (m_iQueuedRevealCount < kQueuedRevealCount)
    m_asQueuedReveals[m_iQueuedRevealCount++] = name;
}

void CQuestProgress::CompleteQuest(CLevel* mapLevel, const std::string& name, bool skipMessage)
{
  std::string base;
  int32_t phase = 1;
  SplitQuestPhase(name, base, phase);
  if (IsCompleted(base))
    return;
  // Read before ClearQuest below removes the entry, because the message may need the phase.
  const int32_t active = GetActivePhase(base);
  if (active != 0 && !skipMessage)
  {
    std::string key = base;
    // The text of the whole quest comes first, then that of its active phase, as in "bridge_2". If
    // neither exists, no message is shown.
    if (*QuestText(key) == '\0')
      key = base + "_" + std::to_string(active);
    if (*QuestText(key) != '\0')
      m_Notification.Show(key, CQuestNotification::kCompleted, GetGameState().m_iTickCounter);
  }
  const CQuestRecordRef found = FindQuestRecord(mapLevel, name, 0);
  const bool main = found && found.m_pRecord->m_iQuestType == CQuestRecord::kTypeMain;
  // The sound and the completed entry do not depend on the quest having been active. A quest
  // without a record gets the side quest sound.
  PostQuestSound(main ? kQuestSoundMainCompleted : kQuestSoundSideCompleted);
  // Clears both lists, so adding the name afterwards leaves it in the completed list just once.
  ClearQuest(base);
  m_lCompleted.push_back(base);
}

void CQuestProgress::ClearQuest(const std::string& name)
{
  // An empty name matches only empty entries, so there is nothing to look for.
  if (name.empty())
    return;
  m_lActive.erase(std::remove_if(m_lActive.begin(), m_lActive.end(),
                                 [&](const CActiveQuest& entry) { return ActiveEntryMatches(entry, name); }),
                  m_lActive.end());
  m_lCompleted.erase(std::remove_if(m_lCompleted.begin(), m_lCompleted.end(),
                                    [&](const std::string& entry) { return QuestNameMatches(entry, name); }),
                     m_lCompleted.end());
}

int32_t CQuestProgress::GetActivePhase(const std::string& quest) const
{
  if (quest.empty())
    return 0;
  for (const CActiveQuest& entry : m_lActive)
  {
    if (ActiveEntryMatches(entry, quest))
      return entry.m_iPhase > 0 ? entry.m_iPhase : 1;
  }
  return 0;
}

bool CQuestProgress::IsCompleted(const std::string& quest) const
{
  // An exact comparison, so the name has to come without its phase, as CompleteQuest stores it.
  return std::find(m_lCompleted.begin(), m_lCompleted.end(), quest) != m_lCompleted.end();
}

CQuestRecordRef CQuestProgress::FindQuestRecord(const CLevel* mapLevel, const std::string& name, int32_t markerId)
{
  if (!mapLevel)
    return {};
  CQuestRecordRef kept;
  for (const CObject* object : mapLevel->m_lMapAreas)
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(object);
    if (!area)
      continue;
    for (const CQuestRecord& record : area->m_lQuestDestinations)
    {
      if (record.m_sName != name)
        continue;
      // The handle of one particular record wins at once. Otherwise the last record of that name
      // without the move flag is kept; a flagged one is found only through its handle.
      if (markerId == MakeMapHandle(area->m_iId, record.m_iId))
        return {&record, area};
      if (!record.m_bMoveMarker)
        kept = {&record, area};
    }
  }
  if (kept)
    return kept;
  std::string base;
  int32_t phase = 1;
  SplitQuestPhase(name, base, phase);
  // When "bridge_2" has no record, the search runs again for "bridge". Each round takes a suffix
  // off the name, so it ends. The result points into the area's own list and is good only as long
  // as that list is unchanged.
  return base != name ? FindQuestRecord(mapLevel, base, markerId) : CQuestRecordRef{};
}

std::shared_ptr<CImageD3D> CQuestProgress::GetMarkerImage(const CQuestRecord* record)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (record && !record->m_sMarker.empty() && handler)
  {
    std::shared_ptr<CImageD3D> own =
        GetImageResource(*handler, record->m_sMarker.c_str(), kMarkerLoadFlags | ImageFlag_LoadQuiet);
    if (own && own->IsCreated())
      return own;
  }
  // Runs through 1, 2, 3, 4 and back to 1, over all quests together, so fallback markers handed
  // out in a row differ. It moves on even when there is no handler to load from.
  const int32_t k = g_iFallbackMarkerCounter++ % 4 + 1;
  if (!handler)
    return nullptr;
  const std::string fallback = kQuestFallbackMarker + std::to_string(k);
  return GetImageResource(*handler, fallback.c_str(), kMarkerLoadFlags);
}

void CQuestProgress::RefreshMarkers(const CLevel* mapLevel)
{
  // Needed after a load, which brings back names, phases and marker ids but no images. An entry
  // without a record gets a fallback marker.
  for (CActiveQuest& entry : m_lActive)
  {
    const std::string name = entry.m_sName + "_" + std::to_string(entry.m_iPhase);
    CQuestRecordRef found = FindQuestRecord(mapLevel, name, entry.m_iMarkerId);
    if (!found && entry.m_iPhase == 1)
      found = FindQuestRecord(mapLevel, entry.m_sName, entry.m_iMarkerId);
    entry.m_spMarker = GetMarkerImage(found.m_pRecord);
  }
}

int32_t CQuestProgress::GetQueuedMarkerPositions(CVector2 (&out)[kQueuedRevealCount]) const
{
  const CLevel* map = CurrentMapLevel();
  int32_t count = 0;
  for (int32_t i = 0; i < m_iQueuedRevealCount && i < kQueuedRevealCount; ++i)
  {
    // Looked up in the map of the level played now, not the one current when the name was queued.
    const CQuestRecordRef found = FindQuestRecord(map, m_asQueuedReveals[i], 0);
    if (!found || !found.m_pArea)
    {
      LogPrintF("Kestrune_ProgressHelpers: queued quest '%s' has no destination on the world map", true,
                m_asQueuedReveals[i].c_str());
      ReportAssert("source/Kestrune_ProgressHelpers", 336);
      continue;
    }
    // Names without a record leave no gap: of three names with the second one missing, places 0
    // and 1 are filled and 2 is returned. Entries past the count are not set.
    out[count++] = GetQuestRecordMapPosition(*found.m_pRecord, *found.m_pArea);
  }
  return count;
}

void CQuestProgress::FlushQueuedReveals()
{
  // Frame 0 marks an empty queue; ClearQueuedReveals sets it back.
  if (m_iQueuedRevealFrame == 0)
    return;
  const CGfxItem* art = GetGameState().m_pMapClouds;
  CVector2 points[kQueuedRevealCount];
  const int32_t count = GetQueuedMarkerPositions(points);
  // Without the fog art no place is opened, and the queue is emptied all the same.
  for (int32_t i = 0; i < count && art; ++i)
    RevealMapGridAt(GetGameState().m_SaveState.m_MapReveal, art->m_Area, points[i]);
  ClearQueuedReveals();
}

void CQuestProgress::ClearQueuedReveals()
{
  for (std::string& queued : m_asQueuedReveals)
    queued.clear();
  m_iQueuedRevealCount = 0;
  m_iQueuedRevealFrame = 0;
}

bool IsLastQuestPhase(const CLevel* mapLevel, const std::string& name)
{
  // Without map areas no later phase can be found, so each phase counts as the last.
  if (!mapLevel || mapLevel->m_lMapAreas.empty())
    return true;
  std::string base;
  int32_t phase = 1;
  SplitQuestPhase(name, base, phase);
  for (const CObject* object : mapLevel->m_lMapAreas)
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(object);
    if (!area)
      continue;
    for (const CQuestRecord& record : area->m_lQuestDestinations)
    {
      std::string otherBase;
      int32_t otherPhase = 1;
      SplitQuestPhase(record.m_sName, otherBase, otherPhase);
      // Only the very next phase counts: with records for "bridge_1", "bridge_2" and "bridge_4",
      // phase 2 is the last. A record without a suffix counts as phase 1.
      if (otherBase == base && otherPhase == phase + 1)
        return false;
    }
  }
  return true;
}
