#pragma once
// STAND-IN for the save state's item list (progress, quests, saves and
// randomizer replace it): the player's items by name with a count each, as
// the kinds that spend items look them up and take them away. Nothing is
// saved yet.

#include <cstdint>
#include <string>
#include <vector>

struct CItemEntry
{
  std::string m_sName;
  int32_t m_iCount = 0;
};

class CItemList
{
public:
  // The entry of the name, null when the player has none.
  CItemEntry* Find(const char* name);
  // Adds to the entry of the name, made when missing; a count below 1 adds nothing.
  void Add(const char* name, int32_t count);
  // Takes one; an entry that reaches 0 goes. False when there was none.
  bool Remove(const char* name);

  std::vector<CItemEntry> m_lItems;
};

// The running game's item list.
CItemList& GetItemList();
