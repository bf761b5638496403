// STAND-IN: see Kestrune_ItemList.h.
#include "Kestrune_ItemList.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Str.h"

const char* const kAbilityNames[kAbilityCount] = {"map",   "partyhorn",   "slug_vaccum",  "slug_upgrade",
                                                  "kickback", "dive",     "dive_speed",   "hook",
                                                  "speed", "spiked_ball", "double_fruit", "powerup"};

namespace
{
constexpr int32_t kObjectKindAbilityHandler = 90;
constexpr char kAbilityPrefix[] = "abilities/";
constexpr char kPowerUpPrefix[] = "powerups/";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string ImageOf(const std::string& name)
{
  if (StartsWith(name, kAbilityPrefix) || StartsWith(name, kPowerUpPrefix))
    return name;
  return "items/" + name;
}

int32_t AbilityOfItem(const std::string& name)
{
  for (int32_t i = 0; i < kAbilityCount; ++i)
  {
    if (name == AbilityItemName(i))
      return i;
  }
  return -1;
}

void FireOnUnlock(int32_t ability)
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  if (!level || level->m_iActivityState != kLevelCurrent)
    return;
  const std::string output = std::string("onunlock_") + kAbilityNames[ability];
  for (const std::shared_ptr<CObject>& object : level->m_lObjects)
  {
    if (object->m_iKind == kObjectKindAbilityHandler)
      object->FireOutput(output.c_str(), 0, 0, nullptr);
  }
}
} // namespace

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

std::string AbilityItemName(int32_t index)
{
  if (index < 0 || index >= kAbilityCount)
    return std::string();
  return std::string(index == kAbilityCount - 1 ? kPowerUpPrefix : kAbilityPrefix) + kAbilityNames[index];
}

CItemEntry* CItemList::Find(const char* name)
{
  const int32_t index = FindIndex(name);
  return index < 0 ? nullptr : &m_lItems[static_cast<size_t>(index)];
}

int32_t CItemList::FindIndex(const char* name) const
{
  if (!name)
    return -1;
  for (size_t i = 0; i < m_lItems.size(); ++i)
  {
    if (m_lItems[i].m_sName == name)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void CItemList::Add(const char* name, int32_t count)
{
  if (!name || count < 1)
    return;
  if (CItemEntry* entry = Find(name))
  {
    entry->m_iCount += count;
    return;
  }
  m_lItems.push_back(CItemEntry{name, count, ImageOf(name), std::string()});
  Refresh();
  const int32_t ability = AbilityOfItem(name);
  if (ability >= 0)
    FireOnUnlock(ability);
}

bool CItemList::Remove(const char* name)
{
  const int32_t index = FindIndex(name);
  if (index < 0)
    return false;
  if (--m_lItems[static_cast<size_t>(index)].m_iCount <= 0)
    RemoveAt(index);
  return true;
}

void CItemList::RemoveAt(int32_t index)
{
  if (index < 0 || index >= static_cast<int32_t>(m_lItems.size()))
    return;
  m_lItems.erase(m_lItems.begin() + index);
  if (m_iAlertIndex == index)
  {
    m_iAlertIndex = -1;
    m_bAlert = false;
  }
  else if (m_iAlertIndex > index)
    --m_iAlertIndex;
  Refresh();
}

void CItemList::Refresh()
{
  uint32_t mask = 0;
  for (const CItemEntry& entry : m_lItems)
  {
    const int32_t ability = AbilityOfItem(entry.m_sName);
    if (ability >= 0)
      mask |= 1u << ability;
  }
  m_uAbilities = mask;
  // The game reads the ability word in two places until the saves own it.
  GetProgress().m_uAbilities = mask;
  g_GameServices.m_uAbilities = mask;
}

void CItemList::SetAbilityByName(const char* name, bool on)
{
  int32_t ability = -1;
  for (int32_t i = 0; i < kAbilityCount && name; ++i)
  {
    if (strcmp(kAbilityNames[i], name) == 0)
      ability = i;
  }
  if (ability < 0)
  {
    CKestrune::ShowError("Scripterror: Unknown ability %s", name ? name : "");
    return;
  }
  const std::string item = AbilityItemName(ability);
  const int32_t index = FindIndex(item.c_str());
  if (on && index < 0)
    Add(item.c_str(), 1);
  else if (!on && index >= 0)
    RemoveAt(index);
}

CItemEntry MakeItemEntry(const std::string& name, int32_t count) { return CItemEntry{name, count, ImageOf(name), std::string()}; }

CItemList& GetItemList()
{
  static CItemList list;
  return list;
}

int32_t RestartNoticeStamp(int32_t stamp, int32_t frame)
{
  const int64_t elapsed = static_cast<int64_t>(frame) - stamp;
  if (elapsed > 480)
    return frame;
  if (elapsed >= 466)
    return static_cast<int32_t>(frame + (elapsed - 480) * 2);
  if (elapsed >= 31)
    return frame - 30;
  return stamp;
}
