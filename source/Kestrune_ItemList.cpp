/*
 * Holds the player's items as a list of named, counted entries with pictures, and derives from it
 * which abilities, trackers and upgrades are owned. Refresh rebuilds the derived flags from the
 * names in the list, and SetAbility decides by the resulting mask whether to add or remove an
 * item. A newly added ability also fires an output on the current level's handlers, which may call
 * back into the list. The notice index points into the same list, so it has to follow insertions
 * and removals. SerializeItems moves only the entries; RebuildAfterRestore then brings back
 * pictures and flags.
 */
#include "Kestrune_ItemList.h"

#include <rapidjson/document.h>

#include <cstring>
#include <strings.h>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/System.h"

// A row's position is its bit in m_uAbilityMask, and its text goes into both the item name and the
// "onunlock_" output. Reordering rows or changing a spelling therefore breaks the match with
// stored items and level handlers.
const char* const kAbilityNames[kAbilityCount] = {"map",   "partyhorn",   "slug_vaccum",  "slug_upgrade",
                                                  "kickback", "dive",     "dive_speed",   "hook",
                                                  "speed", "spiked_ball", "double_fruit", "powerup"};

namespace
{
constexpr int32_t kObjectKindAbilityHandler = 90;
constexpr uint32_t kItemImageFlags = 0x10200;
constexpr char kWalletItem[] = "wallet";
constexpr char kWalletMaxImage[] = "items/wallet_max_upgrade";
// The smallest binary item: three int32 fields (two text lengths, the count).
constexpr int kSmallestBinaryItem = 12;

// The item names of the ability rows, made once.
const std::string& AbilityItem(int32_t row)
{
  // The names are built on the first call, since Add and Refresh compare against every row. The
  // row is not checked here; callers pass 0 to kAbilityCount - 1.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> names;
    for (int32_t i = 0; i < kAbilityCount; ++i)
      names.push_back(AbilityItemName(i));
    return names;
  }();
  return items[static_cast<size_t>(row)];
}

std::shared_ptr<CImageD3D> LoadItemImage(const std::string& name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!handler || name.empty())
    return nullptr;
  return GetImageResource(*handler, name.c_str(), kItemImageFlags);
}

void SetImage(CItemList::CItem& item, const std::string& image)
{
  // Nothing is loaded again while the same picture is held, or while there is no resource handler
  // to load from. An entry whose name matches but whose picture was released falls through and
  // loads it again.
  if (item.m_sImage == image && (item.m_spImage || !g_GameServices.m_pResourceHandler))
    return;
  item.m_sImage = image;
  item.m_spImage = LoadItemImage(image);
}

// The empty name has no picture of its own: it shows the placeholder.
std::string DefaultImageOf(const std::string& name) { return name.empty() ? kPlaceholderItemImage : "items/" + name; }

void FireOnUnlock(int32_t row)
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  // Unlock outputs reach only a level in the current state; in any other state the ability is
  // gained without firing anything.
  if (!level || level->m_iActivityState != kLevelCurrent)
    return;
  const std::string output = std::string("onunlock_") + kAbilityNames[row];
  // An output may change the level's list; walk a copy of the handlers.
  std::vector<std::shared_ptr<CObject>> handlers;
  for (const std::shared_ptr<CObject>& object : level->m_lObjects)
  {
    if (object && object->m_iKind == kObjectKindAbilityHandler)
      handlers.push_back(object);
  }
  for (const std::shared_ptr<CObject>& handler : handlers)
    handler->FireOutput(output.c_str(), 0, 0, nullptr);
}

// The call order is the binary layout for reading and writing alike: name, count, description.
// kSmallestBinaryItem counts on exactly these three fields, so a new field must change it too.
void SerializeItem(CSerializer& s, CItemList::CItem& item)
{
  s.SerializeString("item", &item.m_sName, "");
  s.SerializeInt("count", &item.m_iCount, 1);
  s.SerializeString("desc", &item.m_sDescKey, "");
}
} // namespace

// Case is ignored here, while FindIndex matches item names exactly. Null and unknown names give
// -1.
int32_t FindAbilityIndex(const char* name)
{
  if (!name)
    return -1;
  for (int32_t i = 0; i < kAbilityCount; ++i)
  {
    if (strcasecmp(kAbilityNames[i], name) == 0)
      return i;
  }
  return -1;
}

// The last row lives under "powerups/", the others under "abilities/": row 0 gives
// "abilities/map", the last row "powerups/powerup". An index out of range gives an empty string.
std::string AbilityItemName(int32_t index)
{
  if (index < 0 || index >= kAbilityCount)
    return std::string();
  return std::string(index == kAbilityCount - 1 ? "powerups/" : "abilities/") + kAbilityNames[index];
}

// The pointer goes into the vector, so it must not be kept across an Add or a removal.
CItemList::CItem* CItemList::Find(const char* name)
{
  const int32_t index = FindIndex(name);
  return index < 0 ? nullptr : &m_lItems[static_cast<size_t>(index)];
}

const CItemList::CItem* CItemList::Find(const char* name) const
{
  const int32_t index = FindIndex(name);
  return index < 0 ? nullptr : &m_lItems[static_cast<size_t>(index)];
}

// Null is looked up as the empty name, and of duplicates the first one wins.
int32_t CItemList::FindIndex(const char* name) const
{
  const char* wanted = name ? name : "";
  for (size_t i = 0; i < m_lItems.size(); ++i)
  {
    if (m_lItems[i].m_sName == wanted)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// Counts below 1 are ignored. A new entry is in the list before its unlock outputs fire, so
// handlers already find it there.
void CItemList::Add(const char* name, int32_t count)
{
  if (count < 1)
    return;
  const std::string wanted = name ? name : "";
  m_bNoticeAlert = false;
  int32_t index = FindIndex(wanted.c_str());
  if (index < 0)
  {
    CItem item;
    item.m_sName = wanted;
    SetImage(item, DefaultImageOf(wanted));
    m_lItems.push_back(std::move(item));
    index = static_cast<int32_t>(m_lItems.size()) - 1;
    m_iNoticeItem = index;
    // The outputs may add or remove items: the index is looked up again.
    for (int32_t row = 0; row < kAbilityCount; ++row)
    {
      if (wanted == AbilityItem(row))
        FireOnUnlock(row);
    }
    index = FindIndex(wanted.c_str());
    if (index < 0)
    {
      // A handler has removed the new item again, so there is no entry left to count up; only the
      // derived flags are brought in line.
      Refresh();
      return;
    }
  }
  m_iNoticeItem = index;
  // The reference is taken only after the outputs have run, because an item added by a handler can
  // move the vector's storage.
  CItem& item = m_lItems[static_cast<size_t>(index)];
  item.m_iCount += count;
  ApplyWalletRule(item);
  Refresh();
}

bool CItemList::Remove(const char* name)
{
  m_bNoticeAlert = false;
  const int32_t index = FindIndex(name);
  if (index < 0)
    return false;
  CItem& item = m_lItems[static_cast<size_t>(index)];
  // One unit is taken per call: a count of 3 becomes 2 and the entry stays, while a count of 1
  // removes the entry through RemoveAt.
  if (item.m_iCount > 1)
  {
    --item.m_iCount;
    return true;
  }
  RemoveAt(index);
  return true;
}

void CItemList::RemoveAt(int32_t index)
{
  if (index < 0 || index >= static_cast<int32_t>(m_lItems.size()))
    return;
  m_lItems.erase(m_lItems.begin() + index);
  // The notice index has to keep naming the same item. With the notice on index 5, removing index
  // 2 moves it to 4, and removing index 5 itself ends the notice.
  if (index == m_iNoticeItem)
  {
    m_iNoticeStart = 0;
    m_iNoticeItem = -1;
    m_bNoticeAlert = false;
  }
  else if (index < m_iNoticeItem)
    --m_iNoticeItem;
  Refresh();
}

void CItemList::SetAbility(int32_t row, bool on)
{
  if (row < 0 || row >= kAbilityCount)
    return;
  // Ownership comes from the mask of the last Refresh, so switching on an owned ability does not
  // raise its count.
  const bool owned = (m_uAbilityMask >> row) & 1u;
  if (on && !owned)
    Add(AbilityItem(row).c_str());
  else if (!on && owned)
    Remove(AbilityItem(row).c_str());
}

void CItemList::SetAbilityByName(const char* name, bool on)
{
  const int32_t row = FindAbilityIndex(name);
  if (row < 0)
  {
    CKestrune::ShowError("Scripterror: Unknown ability %s", name ? name : "");
    return;
  }
  SetAbility(row, on);
}

void CItemList::ApplyWalletRule(CItem& item)
{
  if (item.m_sName != kWalletItem)
    return;
  if (item.m_iCount >= kWalletMaxUpgrade)
    SetImage(item, kWalletMaxImage);
  UpdateAchievement(kAchievementWallet, item.m_iCount, kWalletMaxUpgrade);
}

// Everything is reset first and then derived from the names present, so a flag cannot outlive its
// item. Apart from the wallet's, the counts play no part.
void CItemList::Refresh()
{
  m_uAbilityMask = 0;
  m_bHasSpeed = m_bHasJungleTracker = m_bHasSpringsTracker = m_bHasCavesTracker = m_bHasPeakTracker = false;
  m_bHasScarabTracker = m_bHasTreasureMap = m_bHasMailbag = m_bHasKickback = false;
  m_iWalletCount = 0;
  m_iSkvaderLevel = 0;
  bool skvader1 = false;
  bool skvader2 = false;
  for (const CItem& item : m_lItems)
  {
    // Row 4, for example, sets bit 0x10.
    for (int32_t row = 0; row < kAbilityCount; ++row)
    {
      if (item.m_sName == AbilityItem(row))
        m_uAbilityMask |= 1u << row;
    }
    const std::string& name = item.m_sName;
    m_bHasSpeed = m_bHasSpeed || name == "abilities/speed";
    m_bHasJungleTracker = m_bHasJungleTracker || name == "tracker_jungle";
    m_bHasSpringsTracker = m_bHasSpringsTracker || name == "tracker_springs";
    m_bHasCavesTracker = m_bHasCavesTracker || name == "tracker_caves";
    m_bHasPeakTracker = m_bHasPeakTracker || name == "tracker_peak";
    m_bHasScarabTracker = m_bHasScarabTracker || name == "tracker_scarabs";
    m_bHasTreasureMap = m_bHasTreasureMap || name == "treasure_map";
    m_bHasMailbag = m_bHasMailbag || name == "abilities/mailbag";
    m_bHasKickback = m_bHasKickback || name == "abilities/kickback";
    skvader1 = skvader1 || name == "powerups/skvader_1";
    skvader2 = skvader2 || name == "powerups/skvader_2";
    if (name == kWalletItem && m_iWalletCount == 0)
      m_iWalletCount = item.m_iCount;
  }
  // The second level wins even when the first one's item is missing.
  m_iSkvaderLevel = skvader2 ? 2 : skvader1 ? 1 : 0;

  CProgressRecord& progress = GetProgress();
  const uint32_t awardBit = 1u << kAchievementAbilitiesAll;
  // The awarded bit keeps later refreshes from reporting the achievement again. It is set even
  // when there is no platform system to report to.
  if ((m_uAbilityMask & kAbilityMaskAll) == kAbilityMaskAll && g_GameServices.m_iGameMode == kGameModeDefault &&
      !(progress.m_uAchievementsAwarded & awardBit))
  {
    if (g_pSystem)
      g_pSystem->SetAchievementProgress(static_cast<int>(AchievementPlatformId(kAchievementAbilitiesAll)),
                                        kAchievementNames[kAchievementAbilitiesAll], 1, 1);
    progress.m_uAchievementsAwarded |= awardBit;
  }
}

// Run this after the entries have been read: it loads their pictures and rebuilds the flags, which
// reading by itself does not do.
void CItemList::RebuildAfterRestore()
{
  for (CItem& item : m_lItems)
  {
    if (item.m_sName.empty())
      continue;
    if (item.m_sName == kWalletItem && item.m_iCount >= kWalletMaxUpgrade)
      SetImage(item, kWalletMaxImage);
    else
      SetImage(item, "items/" + item.m_sName);
  }
  Refresh();
}

// The picture names stay in the entries, so a later SetImage with the same name loads the picture
// again.
void CItemList::ReleaseImages()
{
  for (CItem& item : m_lItems)
    item.m_spImage.reset();
  ReleaseItemNoticeArt();
}

// The entry stands outside any list and the wallet rule is not applied, so it gets the default
// picture whatever its count.
CItemEntry MakeItemEntry(const std::string& name, int32_t count)
{
  CItemEntry item;
  item.m_sName = name;
  item.m_iCount = count;
  SetImage(item, DefaultImageOf(name));
  return item;
}

CItemList& GetItemList() { return GetGameState().m_SaveState.m_Items; }

int32_t RestartNoticeStamp(int32_t stamp, int32_t frame)
{
  // Widened to 64 bits so that stamps far apart cannot overflow the subtraction.
  const int64_t elapsed = static_cast<int64_t>(frame) - stamp;
  if (elapsed > kItemNoticeFrames)
    return frame;
  // In the last 14 frames the remaining time is mirrored to the start at double length. With 10
  // frames left at frame 1000 the stamp becomes 980, so the notice resumes 20 frames in; with none
  // left it starts from 0.
  if (elapsed >= kItemNoticeFrames - 14)
    return static_cast<int32_t>(frame + (elapsed - kItemNoticeFrames) * 2);
  // Past its first 30 frames the notice is set back to frame 30, which extends it without
  // replaying the start. Within those 30 frames the stamp stays as it is.
  if (elapsed > 30)
    return frame - 30;
  return stamp;
}

void SerializeItems(CSerializer& s, CItemList& items)
{
  std::vector<CItemList::CItem>& list = items.m_lItems;
  switch (s.m_iMode)
  {
    case CSerializer::Mode_ReadJson:
    {
      const rapidjson::Value* value = nullptr;
      if (s.m_pJsonValue && s.m_pJsonValue->IsObject())
      {
        auto member = s.m_pJsonValue->FindMember("items");
        if (member != s.m_pJsonValue->MemberEnd())
          value = &member->value;
      }
      if (!value || !value->IsArray())
      {
        list.clear();
        break;
      }
      list.assign(value->Size(), CItemList::CItem());
      // An element that is not an object is read as an empty one, so entry i still belongs to
      // element i.
      rapidjson::Value empty(rapidjson::kObjectType);
      for (rapidjson::SizeType i = 0; i < value->Size(); ++i)
      {
        const rapidjson::Value& element = (*value)[i];
        CSerializer reader;
        reader.m_iMode = CSerializer::Mode_ReadJson;
        // The reader only reads through its value.
        reader.m_pJsonValue = const_cast<rapidjson::Value*>(element.IsObject() ? &element : &empty);
        list[i].m_iCount = 1;
        SerializeItem(reader, list[i]);
      }
      for (CItemList::CItem& item : list)
        items.ApplyWalletRule(item);
      break;
    }
    case CSerializer::Mode_WriteJson:
    {
      if (!s.m_pJsonValue || !s.m_pJsonValue->IsObject() || !s.m_pJsonAllocator)
        break;
      // AddMember does not replace an existing member, so the old array must go first. An empty
      // list leaves no member at all, which the reading side takes as an empty list.
      s.m_pJsonValue->RemoveMember("items");
      if (list.empty())
        break;
      JsonAllocator& allocator = *s.m_pJsonAllocator;
      rapidjson::Value array(rapidjson::kArrayType);
      for (CItemList::CItem& item : list)
      {
        rapidjson::Value element(rapidjson::kObjectType);
        CSerializer writer;
        writer.m_iMode = CSerializer::Mode_WriteJson;
        writer.m_pJsonValue = &element;
        // The elements are moved into the parent value, so they must come from its own allocator.
        writer.m_pJsonAllocator = &allocator;
        SerializeItem(writer, item);
        array.PushBack(element, allocator);
      }
      s.m_pJsonValue->AddMember("items", array, allocator);
      break;
    }
    case CSerializer::Mode_ReadBinary:
    {
      int32_t count = 0;
      if (!s.m_pStream || !s.m_pStream->Read(count))
      {
        list.clear();
        break;
      }
      // A count the bytes cannot hold is damage, not a list to make room for.
      if (count < 0 || count > s.m_pStream->Remaining() / kSmallestBinaryItem)
      {
        s.m_pStream->MarkReadFailed();
        list.clear();
        break;
      }
      list.assign(static_cast<size_t>(count), CItemList::CItem());
      for (CItemList::CItem& item : list)
        SerializeItem(s, item);
      break;
    }
    case CSerializer::Mode_WriteBinary:
    {
      if (!s.m_pStream)
        break;
      s.m_pStream->Write(static_cast<int32_t>(list.size()));
      for (CItemList::CItem& item : list)
        SerializeItem(s, item);
      break;
    }
    case CSerializer::Mode_Defaults:
      list.clear();
      break;
    // These modes leave the list untouched.
    case CSerializer::Mode_PropertyList:
    case CSerializer::Mode_ArtProperties:
    case CSerializer::Mode_Resolve:
    case CSerializer::Mode_Compare:
      break;
    default:
      ReportAssert("source/Kestrune_ItemList", __LINE__);
      break;
  }
}
