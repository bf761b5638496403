#include "Kestrune_ItemList.h"

#include <algorithm>

CItemEntry* CItemList::Find(const char* name)
{
  if (!name)
    return nullptr;
  for (CItemEntry& entry : m_lItems)
    if (entry.m_sName == name)
      return &entry;
  return nullptr;
}

void CItemList::Add(const char* name, int32_t count)
{
  if (!name || count < 1)
    return;
  if (CItemEntry* entry = Find(name))
    entry->m_iCount += count;
  else
    m_lItems.push_back(CItemEntry{name, count});
}

bool CItemList::Remove(const char* name)
{
  CItemEntry* entry = Find(name);
  if (!entry)
    return false;
  if (--entry->m_iCount <= 0)
    m_lItems.erase(m_lItems.begin() + (entry - m_lItems.data()));
  return true;
}

CItemList& GetItemList()
{
  static CItemList list;
  return list;
}
