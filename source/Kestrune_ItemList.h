#pragma once
// STAND-IN for the save state's item list (progress, quests, saves and
// randomizer replace it): the player's items by name with a count, an
// image name and a description key each, the ability mask derived from the
// "abilities/" and "powerups/" items, the new-item notice and the
// inventory's alert, as the kinds and the scripts use them. The save
// state's record saves the items ("items").

#include <cstdint>
#include <string>
#include <vector>

struct CItemEntry
{
  std::string m_sName;
  int32_t m_iCount = 0;
  std::string m_sImage;   // "items/", "powerups/" or "abilities/" by kind
  std::string m_sDescKey; // the description's text key, empty for the default
};

// The ability table, index = bit of the ability mask.
constexpr int32_t kAbilityCount = 12;
extern const char* const kAbilityNames[kAbilityCount];
// The index of the ability whose name equals the text ignoring case, or -1.
int32_t FindAbilityIndex(const char* name);
// The item that stands for ability i: "abilities/" + name, for the last
// entry "powerups/" + name.
std::string AbilityItemName(int32_t index);

class CItemList
{
public:
  // The entry of the name, null when the player has none.
  CItemEntry* Find(const char* name);
  // The entry's index, -1 when the player has none.
  int32_t FindIndex(const char* name) const;
  // Adds to the entry of the name, made when missing; a count below 1 adds
  // nothing. A new ability fires "onunlock_" + its name on the ability
  // handlers of the current level while it is current.
  void Add(const char* name, int32_t count = 1);
  // Takes one; an entry that reaches 0 goes. False when there was none.
  bool Remove(const char* name);
  // Erases the record whatever its count.
  void RemoveAt(int32_t index);
  // The ability mask from the records, passed on to the game's readers.
  void Refresh();
  // Grants (adds the item when missing) or takes away (the whole record)
  // the ability of the table's name; an unknown name is reported.
  void SetAbilityByName(const char* name, bool on);

  std::vector<CItemEntry> m_lItems;
  uint32_t m_uAbilities = 0;
  // The new-item notice: where it points (pixels), when it was shown and
  // last restarted (application frames).
  int32_t m_iNoticeX = 0;
  int32_t m_iNoticeY = 0;
  int32_t m_iNoticeStamp = 0;
  int32_t m_iNoticeFrame = 0;
  // The inventory's alert on one item.
  int32_t m_iAlertIndex = -1;
  bool m_bAlert = false;
};

// A record of the name as Add makes it, without firing anything.
CItemEntry MakeItemEntry(const std::string& name, int32_t count);
// The running game's item list.
CItemList& GetItemList();
// The notice shows again or goes on showing: the stamp after a restart at
// frame n from the stamp d.
int32_t RestartNoticeStamp(int32_t stamp, int32_t frame);
