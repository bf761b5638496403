#pragma once
// The objects of a level in list order (the order of the level's file, added
// objects at the end), with the lookup that turns stored ids into objects.

#include <cstdint>
#include <memory>
#include <vector>

class CObject;
class CLevel;
class CGroupable;
class CSerializer;

// The search of FindById over any list of objects.
CObject* FindObjectInList(const std::vector<std::shared_ptr<CObject>>& objects, int32_t id, bool quiet);

class CObjectList
{
public:
  // A linear search in list order; a miss reports an assertion unless quiet.
  CObject* FindById(int32_t id, bool quiet) const { return FindObjectInList(m_lObjects, id, quiet); }

  std::vector<std::shared_ptr<CObject>> m_lObjects;
};

// A shuffle takes part with at most this many members.
constexpr int kGroupShuffleMax = 128;

// The part of an object that can belong to a group: the group's object id,
// 0 or less for none (Kestrune_ObjectGroup.cpp).
class CGroupable
{
public:
  // "group", int, default 0.
  void Serialize(CSerializer& serializer);
  // Null without a group; a missing group is always reported.
  static CObject* FindGroup(const CGroupable& groupable, const CLevel& level);
  // The owner's group members (the first 128) in an order drawn with
  // MinstdNext; the owner alone without a group. Returns the count.
  static int GetShuffledMembers(CObject& owner, CObject* (&out)[kGroupShuffleMax]);
  // "onpickup_group" on every member of the pickup's group (the pickup alone
  // without one), sent by the pickup.
  static void FireOnPickupGroup(CObject& pickup, uint64_t data1, uint64_t data2);

  int32_t m_iGroupId = 0;
};
