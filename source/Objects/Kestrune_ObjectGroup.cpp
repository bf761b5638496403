// The group kind and the groupable part: gathering, shuffling, the group
// pickup event, the editor's clean-up of a group of one.
#include "Objects/Kestrune_ObjectGroup.h"

#include <algorithm>
#include <memory>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"

// Ties objects together by number: a groupable object stores a group id, and a group object keeps
// raw pointers to the level's objects whose id equals its own. Shuffling and the pickup event both
// start from one object, look up its group and take the members from there, or fall back to the
// object alone when no group is found.
void CGroupable::Serialize(CSerializer& serializer) { PropInt(serializer, "group", &m_iGroupId, 0); }

void CObject_Group::Create()
{
  m_lMembers.clear();
  if (!m_pLevel)
    return;
  for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
  {
    CGroupable* groupable = object->GetGroupable();
    // Id 0 means ungrouped; without the test for more than 0, a group whose own id is 0 would
    // collect every ungrouped object.
    if (groupable && groupable->m_iGroupId > 0 && groupable->m_iGroupId == m_iId)
      m_lMembers.push_back(object.get());
  }
}

bool CObject_Group::ReleaseLoneMember(CLevel& level, const CEditSelection* context) const
{
  // The level as it is now, not the gathered list: members may have gone.
  std::shared_ptr<CObject> lone;
  int count = 0;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    CGroupable* groupable = object->GetGroupable();
    if (groupable && m_iId > 0 && groupable->m_iGroupId == m_iId)
    {
      lone = object;
      ++count;
    }
  }
  // With several matches lone holds just the last one, so it counts only when the count is exactly
  // 1.
  if (count != 1)
    return false;
  // The id is cleared before ReplaceObject, so the object handed over already carries the change.
  lone->GetGroupable()->m_iGroupId = 0;
  level.ReplaceObject(lone, context, true);
  return true;
}

std::vector<CObject*> GetGroupMembers(const CLevel& level, const CObject& group)
{
  if (const auto* kind = dynamic_cast<const CObject_Group*>(&group))
    return kind->m_lMembers;
  std::vector<CObject*> members;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    const CGroupable* groupable = object->GetGroupable();
    if (groupable && groupable->m_iGroupId == group.m_iId)
      members.push_back(object.get());
  }
  return members;
}

namespace
{
const CObject* FindGroupOf(CObject& object)
{
  const CGroupable* groupable = object.GetGroupable();
  if (!groupable || !object.m_pLevel)
    return nullptr;
  return CGroupable::FindGroup(*groupable, *object.m_pLevel);
}
} // namespace

int CGroupable::GetShuffledMembers(CObject& owner, CObject* (&out)[kGroupShuffleMax])
{
  const CObject* group = FindGroupOf(owner);
  if (!group)
  {
    out[0] = &owner;
    return 1;
  }
  const std::vector<CObject*> members = GetGroupMembers(*owner.m_pLevel, *group);
  const int n = static_cast<int>(std::min<size_t>(members.size(), kGroupShuffleMax));
  std::copy_n(members.begin(), n, out);
  // Shuffles from the back: with n = 3, slot 2 swaps with one of 0 to 2, then slot 1 with 0 or 1.
  // With n of 0 or 1 the loop does nothing.
  for (int i = n - 1; i >= 1; --i)
  {
    const uint32_t j = MinstdNext() % static_cast<uint32_t>(i + 1);
    std::swap(out[i], out[j]);
  }
  return n;
}

void CGroupable::FireOnPickupGroup(CObject& pickup, uint64_t data1, uint64_t data2)
{
  const CObject* group = FindGroupOf(pickup);
  if (!group)
  {
    pickup.FireOutput("onpickup_group", data1, data2, &pickup);
    return;
  }
  // A copy: an output may change the level's objects while it runs.
  const std::vector<CObject*> targets = GetGroupMembers(*pickup.m_pLevel, *group);
  for (CObject* target : targets)
    target->FireOutput("onpickup_group", data1, data2, &pickup);
}
