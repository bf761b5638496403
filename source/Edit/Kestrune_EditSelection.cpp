// The editor's selection lists and their selection marks.
#include "Edit/Kestrune_EditSelection.h"

#include <algorithm>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Log.h"

namespace
{
bool Contains(const std::vector<int32_t>& ids, int32_t id)
{
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The run-time bit takes precedence, as in Resolve: 0x400005 is a map id, but 0xC00005 is not.
bool IsMapId(int32_t id)
{
  return id > 0 && (id & kObjectIdMapLevel) && !(id & kObjectIdRuntime);
}

// Owners of owned objects are followed this far; a cycle ends there.
constexpr int kMaxOwnerHops = 16;

// Declared ahead because the two functions call each other: the lists are checked first, then the
// parts, whose own lists and parts are checked in turn.
bool SelectedByParts(const CEditSelection& selection, const CObject& object, int hops);

bool ObjectSelected(const CEditSelection& selection, const CObject& object, int hops)
{
  if (Contains(selection.m_lPending, object.m_iId) || Contains(selection.m_lSelected, object.m_iId))
    return true;
  return SelectedByParts(selection, object, hops);
}

bool SelectedByParts(const CEditSelection& selection, const CObject& object, int hops)
{
  const CObjectDef& def = object.GetDef();
  if (def.m_iShape == ObjectShape_Link)
  {
    const auto* link = dynamic_cast<const CObject_LinkBase*>(&object);
    if (!link || !object.m_pLevel)
      return false;
    // The nodes are looked up in the link's own level. A node that cannot be found makes the link
    // unselected.
    const CObject* left = object.m_pLevel->FindById(link->m_iNodeL, true);
    const CObject* right = object.m_pLevel->FindById(link->m_iNodeR, true);
    return left && right && hops < kMaxOwnerHops && ObjectSelected(selection, *left, hops + 1) &&
           ObjectSelected(selection, *right, hops + 1);
  }
  if (def.m_iShape == ObjectShape_Child)
  {
    const auto* child = dynamic_cast<const CObject_Child*>(&object);
    return child && child->m_pParent && hops < kMaxOwnerHops &&
           ObjectSelected(selection, *child->m_pParent, hops + 1);
  }
  if (object.m_iKind >= 4 && object.m_iKind <= 6)
  {
    const auto* group = dynamic_cast<const CObject_Group*>(&object);
    if (!group || hops >= kMaxOwnerHops)
      return false;
    // One unselected or null member is enough to make the group unselected.
    return std::all_of(group->m_lMembers.begin(), group->m_lMembers.end(), [&](const CObject* member) {
      return member && ObjectSelected(selection, *member, hops + 1);
    });
  }
  return false;
}
} // namespace

CObject* CEditSelection::Resolve(int32_t id, const CLevel& level)
{
  if (id <= 0)
    return nullptr;
  // The order matters for an id with both bits, which goes to the run-time list. That lookup gets
  // the whole id, while the map lookup gets it without its bit: 0x400005 searches the map level
  // for 5.
  if (id & kObjectIdRuntime)
    return level.FindRuntimeById(id, true);
  if (id & kObjectIdMapLevel)
    return level.m_spMapLevel ? level.m_spMapLevel->FindById(id & ~kObjectIdMapLevel, true) : nullptr;
  return level.FindById(id, true);
}

// Ids whose object no longer exists are skipped, so stale ids in a list do no harm here.
void CEditSelection::Mark(const std::vector<int32_t>& ids, const CLevel& level)
{
  for (int32_t id : ids)
    if (CObject* object = Resolve(id, level))
      object->m_uRuntimeFlags |= kObjectFlagEditSelected;
}

void CEditSelection::Unmark(const std::vector<int32_t>& ids, const CLevel& level)
{
  for (int32_t id : ids)
    if (CObject* object = Resolve(id, level))
      object->m_uRuntimeFlags &= ~kObjectFlagEditSelected;
}

void CEditSelection::Clear(CLevel& level)
{
  // The selected list is emptied before ClearPending, which would otherwise mark its objects
  // again.
  Unmark(m_lSelected, level);
  m_lSelected.clear();
  ClearPending(level);
}

void CEditSelection::ClearPending(CLevel& level)
{
  // A lone press on empty space marked nothing.
  if (!(m_lPending.empty() || (m_lPending.size() == 1 && m_lPending[0] <= 0)))
    Unmark(m_lPending, level);
  m_lPending.clear();
  // The pending objects may also be selected: they keep their mark.
  Mark(m_lSelected, level);
}

void CEditSelection::Assign(const CEditSelection& other, CLevel& level)
{
  // Takes over only the selected ids; the pending lists of both sides stay as they are.
  SelectList(other.m_lSelected.data(), other.m_lSelected.size(), level);
}

void CEditSelection::SetPending(int32_t id, CLevel& level)
{
  // Unmarking comes first because an object may be in both lists. Marking the selection again
  // restores what this removed.
  Unmark(m_lPending, level);
  m_lPending.resize(1, -1);
  m_lPending[0] = id;
  Mark(m_lSelected, level);
  Mark(m_lPending, level);
}

// Adds without checking for duplicates. Zero or negative ids are stored without a lookup, and a
// positive id that does not resolve is reported but still stored.
void CEditSelection::AddPending(int32_t id, CLevel& level)
{
  if (id > 0)
  {
    CObject* object = Resolve(id, level);
    if (object)
      object->m_uRuntimeFlags |= kObjectFlagEditSelected;
    else
      ReportAssert("source/Edit/Kestrune_EditSelection", 1);
  }
  m_lPending.push_back(id);
}

void CEditSelection::SelectOnly(int32_t id, CLevel& level)
{
  SelectList(&id, 1, level);
}

void CEditSelection::SelectList(const int32_t* ids, size_t count, CLevel& level)
{
  Unmark(m_lSelected, level);
  // The ids must not point into m_lSelected itself, which vector::assign does not allow.
  m_lSelected.assign(ids, ids + count);
  // A pending object that was also selected has just lost its mark, so the pending list is marked
  // again too.
  Mark(m_lPending, level);
  Mark(m_lSelected, level);
}

void CEditSelection::CommitPending(bool additive, CLevel& level)
{
  if (additive)
  {
    // New ids go to the end and known ones are skipped, so the first selected id keeps its leading
    // place.
    for (int32_t id : m_lPending)
      if (!Contains(m_lSelected, id))
        m_lSelected.push_back(id);
    if (m_lSelected.size() > 1)
    {
      // Unmarked before trimming, since ids dropped from the list could not be reached afterwards.
      // [0x400003, 7] shrinks to [0x400003], and [7, 0x400003, 9] to [7, 9].
      Unmark(m_lSelected, level);
      if (IsMapId(m_lSelected[0]))
        m_lSelected.resize(1);
      else
        m_lSelected.erase(std::remove_if(m_lSelected.begin() + 1, m_lSelected.end(), IsMapId), m_lSelected.end());
      Mark(m_lSelected, level);
    }
  }
  else
  {
    Unmark(m_lSelected, level);
    m_lSelected = m_lPending;
    Mark(m_lSelected, level);
  }
  // A plain clear, not ClearPending: the marks now belong to the selection and must stay.
  m_lPending.clear();
}

bool CEditSelection::IsSelected(int32_t id) const
{
  if (id <= 0)
    return false;
  if (Contains(m_lPending, id) || Contains(m_lSelected, id))
    return true;
  const CLevel* level = g_GameServices.m_pEdit ? g_GameServices.m_pEdit->m_pLevel : nullptr;
  // Run-time and map ids count only when listed. Selection by parts is tried just for plain ids,
  // and only while an editor with a level exists.
  if ((id & (kObjectIdRuntime | kObjectIdMapLevel)) || !level)
    return false;
  const CObject* object = level->FindById(id, true);
  if (!object)
  {
    ReportAssert("source/Edit/Kestrune_EditSelection", 2);
    return false;
  }
  return IsSelectedByParts(*object);
}

// Checks the object's own id in both lists before its parts, whereas IsSelectedByParts ignores
// that id.
bool CEditSelection::IsObjectSelected(const CObject& object) const
{
  return ObjectSelected(*this, object, 0);
}

bool CEditSelection::IsSelectedByParts(const CObject& object) const
{
  return SelectedByParts(*this, object, 0);
}
