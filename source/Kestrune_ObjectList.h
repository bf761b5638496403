#pragma once
// The objects of a level in list order (the order of the level's file, added
// objects at the end), with the lookup that turns stored ids into objects.

#include <cstdint>
#include <memory>
#include <vector>

class CObject;
class CLevel;
class CGroupable;

// The search of FindById over any list of objects.
CObject* FindObjectInList(const std::vector<std::shared_ptr<CObject>>& objects, int32_t id, bool quiet);

class CObjectList
{
public:
  // A linear search in list order; a miss reports an assertion unless quiet.
  CObject* FindById(int32_t id, bool quiet) const { return FindObjectInList(m_lObjects, id, quiet); }

  std::vector<std::shared_ptr<CObject>> m_lObjects;
};

// The part of an object that can belong to a group: the group's object id,
// 0 or less for none.
class CGroupable
{
public:
  // Null without a group; a missing group is always reported.
  static CObject* FindGroup(const CGroupable& groupable, const CLevel& level);

  int32_t m_iGroupId = 0;
};
