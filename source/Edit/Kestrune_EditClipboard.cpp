// Copy and paste of the editor: the copies, the centring offset and the
// remapping of every reference between copied objects to the new ids.
#include "Edit/Kestrune_EditClipboard.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Edit/Kestrune_EditSelection.h"
#include "Edit/Kestrune_Undo.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"

namespace
{
// Rails share the link shape, so Paste tests this kind before it looks for the extra node
// reference only a rail carries.
constexpr int32_t kKindLinkRail = 7;

bool Contains(const std::vector<int32_t>& ids, int32_t id)
{
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Ends of a link, parent of a child; the other shapes carry a position.
CObject_LinkBase* AsLink(CObject& object)
{
  // The shape and the dynamic type must both agree; in every other case the result is null, so
  // callers can test the pointer alone.
  return object.GetDef().m_iShape == ObjectShape_Link ? dynamic_cast<CObject_LinkBase*>(&object) : nullptr;
}

CObject_Child* AsChild(CObject& object)
{
  return object.GetDef().m_iShape == ObjectShape_Child ? dynamic_cast<CObject_Child*>(&object) : nullptr;
}

bool HasPosition(const CObject& object)
{
  // Only objects passing this test widen the box that Paste centres on the world point.
  const int32_t shape = object.GetDef().m_iShape;
  return shape != ObjectShape_Link && shape != ObjectShape_Child && shape != ObjectShape_NoPosition;
}

// The old id of every clipboard object beside the new object made from it
// (null where it was left out).
struct CPasteMap
{
  // Entry i of one list belongs to entry i of the other. Both are references, so the map sees
  // objects as Paste fills them in, and both vectors must outlive it.
  const std::vector<std::shared_ptr<CObject>>& m_lCopies;
  const std::vector<std::shared_ptr<CObject>>& m_lPasted;

  bool IsCopied(int32_t id) const
  {
    // Asks about the clipboard alone, so the answer does not depend on how many objects have been
    // pasted so far.
    return std::any_of(m_lCopies.begin(), m_lCopies.end(),
                       [id](const std::shared_ptr<CObject>& copy) { return copy->m_iId == id; });
  }
  // The new id of an old one; -1 when no pasted object came from it.
  int32_t NewId(int32_t id) const
  {
    for (size_t i = 0; i < m_lCopies.size(); ++i)
      if (m_lCopies[i]->m_iId == id && m_lPasted[i])
        return m_lPasted[i]->m_iId;
    return kObjectIdNone;
  }
};
} // namespace

bool CEditClipboard::IsSourceLevel(const CLevel& level) const
{
  return m_pSourceLevel == &level && m_sSourceLevelName == level.m_sName;
}

void CEditClipboard::Copy(CLevel& level, const CEditSelection& selection)
{
  // The old content goes first, so copying with nothing selected leaves an empty clipboard and the
  // next Paste returns false.
  m_lObjects.clear();
  m_lObjects.reserve(selection.m_lSelected.size() * 3 / 2);
  m_pSourceLevel = &level;
  m_sSourceLevelName = level.m_sName;
  // Walking the level instead of the selection lists keeps the level's order, and an object in
  // both the pending and the selected list is still copied once.
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    if (!Contains(selection.m_lPending, object->m_iId) && !Contains(selection.m_lSelected, object->m_iId) &&
        !selection.IsSelectedByParts(*object))
      continue;
    std::shared_ptr<CObject> copy = CreateObjectById(object->m_iKind, object->m_pLevel);
    if (!copy)
      continue;
    // Paste looks copies up by m_iId, so a copy has to keep the id of its original.
    copy->CopyFrom(*object);
    // The copy may outlive its level; the clipboard remembers the level.
    copy->m_pLevel = nullptr;
    m_lObjects.push_back(std::move(copy));
  }
}

bool CEditClipboard::Paste(CLevel& level, CEditSelection& selection, const CVector2& world)
{
  // Tested before Clear, so a paste from an empty clipboard leaves the current selection alone.
  if (m_lObjects.empty())
    return false;
  selection.Clear(level);
  std::vector<int32_t> ids;
  ids.reserve(m_lObjects.size());

  // The limits start inverted, so the first positioned copy sets all four. With no such copy minX
  // stays above maxX and the offset remains 0.
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (const std::shared_ptr<CObject>& copy : m_lObjects)
  {
    if (!HasPosition(*copy))
      continue;
    minX = std::min(minX, copy->m_iX);
    minY = std::min(minY, copy->m_iY);
    maxX = std::max(maxX, copy->m_iX);
    maxY = std::max(maxY, copy->m_iY);
  }
  int32_t dx = 0, dy = 0;
  if (minX <= maxX)
  {
    // Moves the middle of the box to the point. Copies at x 100 and 300 pasted at 1000.4 give 1000
    // - 100 - 100 = 800, so they land at 900 and 1100.
    dx = static_cast<int32_t>(std::lround(world.x)) - (maxX - minX) / 2 - minX;
    dy = static_cast<int32_t>(std::lround(world.y)) - minY - (maxY - minY) / 2;
  }

  // Full size from the start, with null entries, to keep the indices in step with m_lObjects when
  // something is left out.
  std::vector<std::shared_ptr<CObject>> pasted(m_lObjects.size());
  const CPasteMap map{m_lObjects, pasted};
  for (size_t i = 0; i < m_lObjects.size(); ++i)
  {
    CObject& copy = *m_lObjects[i];
    const CObject_LinkBase* link = AsLink(copy);
    // The clipboard is asked, not the pasted list, because a link may stand before its nodes in
    // the order.
    if (link && (!map.IsCopied(link->m_iNodeL) || !map.IsCopied(link->m_iNodeR)))
      continue;
    if (const CObject_Child* child = AsChild(copy); child && !map.IsCopied(child->m_iParentId))
      continue;
    // Made in the target level: the level of the copy may be gone.
    std::shared_ptr<CObject> object = CreateObjectById(copy.m_iKind, &level);
    if (!object)
      continue;
    object->CopyFrom(copy);
    int32_t id = 0;
    level.AddObject(id, object, &selection);
    pasted[i] = std::move(object);
  }

  const bool sameLevel = IsSourceLevel(level);
  // References are remapped in a second pass, when every pasted object has its id; in the first
  // pass a target further down the list would not be found.
  for (const std::shared_ptr<CObject>& object : pasted)
  {
    if (!object)
      continue;
    if (CObject_LinkBase* link = AsLink(*object))
    {
      link->m_iNodeL = map.NewId(link->m_iNodeL);
      link->m_iNodeR = map.NewId(link->m_iNodeR);
      // The first loop does not check this node, so it becomes -1 when it was not copied. Values
      // of 0 or below are left as they are.
      if (object->m_iKind == kKindLinkRail)
        if (auto* rail = dynamic_cast<CObject_Rail*>(object.get()); rail && rail->m_iFirstNodeId > 0)
          rail->m_iFirstNodeId = map.NewId(rail->m_iFirstNodeId);
    }
    else if (CObject_Child* child = AsChild(*object))
      child->m_iParentId = map.NewId(child->m_iParentId);
    else
    {
      object->m_iX += dx;
      object->m_iY += dy;
    }
    // A group copied along gets its new id. Otherwise the old id stays only in the source level
    // and only while that group is still found there; 0 means no group.
    if (CGroupable* groupable = object->GetGroupable(); groupable && groupable->m_iGroupId > 0)
    {
      const int32_t group = groupable->m_iGroupId;
      if (const int32_t newGroup = map.NewId(group); newGroup != kObjectIdNone)
        groupable->m_iGroupId = newGroup;
      else if (!sameLevel || !level.FindById(group, true))
        groupable->m_iGroupId = 0;
    }
    // Runs from the end, so removing entry k does not disturb the entries still to be visited.
    for (size_t k = object->m_lImpulses.size(); k-- > 0;)
    {
      CImpulse& impulse = object->m_lImpulses[k];
      if (const int32_t target = map.NewId(impulse.m_iTargetId); target != kObjectIdNone)
        impulse.m_iTargetId = target;
      else if (!sameLevel)
        RemoveImpulseAt(object->m_lImpulses, k);
    }
    // The clipboard copy has a null level, so the level is set again after CopyFrom.
    object->m_pLevel = &level;
  }

  // Recorded only now, with references, position and groups in their final state.
  for (const std::shared_ptr<CObject>& object : pasted)
  {
    if (!object)
      continue;
    level.RecordObjectChange(*object, &selection);
    ids.push_back(object->m_iId);
  }
  selection.SelectList(ids.data(), ids.size(), level);
  return true;
}
