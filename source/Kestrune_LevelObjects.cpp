// How objects find each other through their level (by script name, as the
// link between two nodes, as the partner the editor deletes together with
// one, as the camera under a point) and the four editing operations that
// change the object list and keep the undo history and the modified state.
#include <algorithm>
#include <cstring>
#include <utility>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectCamera.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"

namespace
{
constexpr int32_t kKindLinkRail = 7;
constexpr int32_t kKindCollisionAvoidance = 53;
constexpr int32_t kKindCameraFree = 93;

struct CLinkEnds
{
  int32_t m_iFirst = 0;
  int32_t m_iSecond = 0;
};

// Every link kind holds its ends in the link base.
CLinkEnds GetLinkEnds(const CObject& link)
{
  if (const auto* base = dynamic_cast<const CObject_LinkBase*>(&link))
    return CLinkEnds{base->m_iNodeL, base->m_iNodeR};
  return CLinkEnds{};
}

// Only the camera bound and free camera kinds can be the default camera.
bool IsCameraDefault(const CObject& camera)
{
  if (const auto* bound = dynamic_cast<const CObject_Camera_Bound*>(&camera))
    return bound->m_bDefault;
  if (const auto* free = dynamic_cast<const CObject_Camera_Free*>(&camera))
    return free->m_bDefault;
  return false;
}

// A camera bound's run-time state, which its inputs switch.
bool IsCameraAutoSet(const CObject& camera)
{
  const auto* bound = dynamic_cast<const CObject_Camera_Bound*>(&camera);
  return bound && bound->m_bAutoSetActive;
}

bool IsLink(const CObject& object)
{
  return object.GetDef().m_iShape == ObjectShape_Link;
}

// ASCII letters only, so the result does not depend on the locale.
bool EqualsIgnoringCase(const char* a, const char* b)
{
  for (;; ++a, ++b)
  {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z')
      ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z')
      cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb)
      return false;
    if (ca == 0)
      return true;
  }
}

rapidjson::Document WriteObjectJson(CObject& object)
{
  rapidjson::Document document;
  document.SetObject();
  object.WriteJson(CJsonNode(document));
  return document;
}

void RecordChange(CLevel& level, const CEditSelection* context, int32_t kind, int32_t id, const rapidjson::Value& json)
{
  level.m_Undo.BeginAction(context);
  level.m_Undo.Record(kind, id, json);
}

template <class T>
void EraseFromList(std::vector<T*>& list, const CObject* object)
{
  list.erase(std::remove_if(list.begin(), list.end(), [object](T* entry) { return entry == object; }), list.end());
}

void ReplacePointer(CObject*& pointer, const CObject* old, CObject* replacement)
{
  if (pointer == old)
    pointer = replacement && replacement->m_iKind == old->m_iKind ? replacement : nullptr;
}

// The raw pointers that the level and its other objects keep of an object
// that leaves the list go, or move to the object that takes its place; the
// level keeps the object itself alive.
void ReleaseObject(CLevel& level, const std::shared_ptr<CObject>& old, CObject* replacement)
{
  CObject* object = old.get();
  for (std::vector<CObject*>* list :
       {&level.m_lFlipperInput, &level.m_lTickBefore, &level.m_lTickAfter, &level.m_lCollisionAvoidance,
        &level.m_lCameraBounds, &level.m_lMapAreas, &level.m_lEnterFromHere, &level.m_lForceEditorGfx,
        &level.m_lGfxClips, &level.m_lThorns, &level.m_lLevelSimulates, &level.m_lSlugs})
    EraseFromList(*list, object);
  EraseFromList(level.m_lSoundAreas, object);
  ReplacePointer(level.m_pLevelInfo, object, replacement);
  ReplacePointer(level.m_pMainBall, object, replacement);
  ReplacePointer(level.m_pCaustics, object, replacement);
  CObject* linkReplacement = replacement && IsLink(*replacement) ? replacement : nullptr;
  for (const std::shared_ptr<CObject>& other : level.m_lObjects)
  {
    if (auto* node = dynamic_cast<CObject_NodeBase*>(other.get()))
    {
      if (linkReplacement)
        std::replace(node->m_lLinks.begin(), node->m_lLinks.end(), object, linkReplacement);
      else
        EraseFromList(node->m_lLinks, object);
    }
    else if (auto* child = dynamic_cast<CObject_Child*>(other.get()))
    {
      if (child->m_pParent == object)
        child->m_pParent = replacement;
    }
    else if (auto* group = dynamic_cast<CObject_Group*>(other.get()))
    {
      // A replacement keeps its place in the group only while it is still a member.
      CGroupable* groupable = replacement ? replacement->GetGroupable() : nullptr;
      if (groupable && groupable->m_iGroupId == group->m_iId)
        std::replace(group->m_lMembers.begin(), group->m_lMembers.end(), object, replacement);
      else
        EraseFromList(group->m_lMembers, object);
    }
  }
  level.m_lReleasedObjects.push_back(old);
}

// One object's removal (the object list walked from the end); the ids of
// the objects that depend on it, in the order found.
std::vector<int32_t> RemoveOne(CLevel& level, int32_t id, const CEditSelection* context)
{
  level.MarkModified();
  std::vector<int32_t> dependents;
  for (size_t i = level.m_lObjects.size(); i-- > 0;)
  {
    std::shared_ptr<CObject> object = level.m_lObjects[i];
    if (object->m_iId == id)
    {
      // The editor's set-up sweep of broken objects lets the last member of
      // a group go free; a group deleted by hand leaves its members as named.
      if (const auto* group = dynamic_cast<const CObject_Group*>(object.get());
          group && g_GameServices.m_bEditorEnabled && level.m_iActivityState == kLevelSetUpFixed)
        group->ReleaseLoneMember(level, context);
      level.m_SoundHandler.RemoveObject(object.get());
      level.m_Scene.Remove(object.get());
      RecordChange(level, context, CUndo::kRemove, id, rapidjson::Value());
      level.m_lObjects.erase(level.m_lObjects.begin() + static_cast<std::ptrdiff_t>(i));
      ReleaseObject(level, object, nullptr);
      // Its timers go with it: an object made later under the id (an undo)
      // must not get them, and a freeze it asked for ends.
      const bool freezing = level.m_TickTimers.Cancel(*object, &CObject::ReleaseHitStop);
      level.m_TickTimers.CancelAll(*object);
      level.m_GameTimers.CancelAll(*object);
      if (freezing)
        object->ReleaseHitStop(0);
      continue;
    }
    if (IsLink(*object))
    {
      const CLinkEnds ends = GetLinkEnds(*object);
      if (ends.m_iFirst == id || ends.m_iSecond == id ||
          (object->m_iKind == kKindLinkRail && dynamic_cast<const CObject_Rail*>(object.get()) &&
           static_cast<const CObject_Rail&>(*object).m_iFirstNodeId == id))
        dependents.push_back(object->m_iId);
    }
    else if (object->GetDef().m_iShape == ObjectShape_Child)
    {
      const auto* child = dynamic_cast<const CObject_Child*>(object.get());
      if (child && child->m_iParentId == id)
        dependents.push_back(object->m_iId);
    }
    for (size_t k = object->m_lImpulses.size(); k-- > 0;)
    {
      if (object->m_lImpulses[k].m_iTargetId != id)
        continue;
      RemoveImpulseAt(object->m_lImpulses, k);
      level.ReplaceObject(object, context, true);
    }
  }
  return dependents;
}

} // namespace

void CLevel::MarkModified()
{
  if (m_iActivityState > kLevelActive)
    m_iModified = kLevelModifiedCurrent;
  else if (m_iModified == kLevelUnmodified)
    m_iModified = kLevelModifiedAway;
}

CObject* CLevel::FindObjectByScriptName(const char* name) const
{
  const bool emptyName = !name || !*name;
  CObject* found = nullptr;
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    const char* own = object->GetScriptName();
    const bool matches = own && *own ? !emptyName && EqualsIgnoringCase(own, name) : emptyName;
    if (!matches)
      continue;
    if (!found)
    {
      found = object.get();
      // Objects without a name share the empty one; only names must be unique.
      if (!g_GameServices.m_bEditorEnabled || emptyName)
        break;
      continue;
    }
    CKestrune::ShowError("Found more than one object with name '%s'\nEach object must have a unique name.", name);
  }
  return found;
}

CObject* CLevel::FindLink(int32_t nodeId, int32_t secondNodeId, size_t& iterator) const
{
  for (size_t i = iterator; i < m_lObjects.size(); ++i)
  {
    CObject* object = m_lObjects[i].get();
    if (!IsLink(*object))
      continue;
    iterator = i + 1;
    const CLinkEnds ends = GetLinkEnds(*object);
    const bool matches = secondNodeId > 0 ? (ends.m_iFirst == nodeId && ends.m_iSecond == secondNodeId) ||
                                                (ends.m_iFirst == secondNodeId && ends.m_iSecond == nodeId)
                                          : ends.m_iFirst == nodeId || ends.m_iSecond == nodeId;
    if (matches)
      return object;
  }
  return nullptr;
}

CObject* CLevel::FindLink(int32_t nodeId, int32_t secondNodeId) const
{
  size_t iterator = 0;
  return FindLink(nodeId, secondNodeId, iterator);
}

CObject* CLevel::FindPartner(const CObject& object) const
{
  const CObjectDef& def = object.GetDef();
  if (def.m_iShape == ObjectShape_Link)
  {
    // A node shared with another link stays; the link's other end goes.
    const CLinkEnds ends = GetLinkEnds(object);
    CObject* first = FindById(ends.m_iFirst, true);
    const auto* node = dynamic_cast<const CObject_NodeBase*>(first);
    if (node)
    {
      const std::vector<CObject*>& links = node->m_lLinks;
      const CObject* other = nullptr;
      if (!links.empty() && links[0] == &object)
        other = links.size() > 1 ? links[1] : nullptr;
      else if (links.size() > 1 && links[1] == &object)
        other = links[0];
      if (other)
        return FindById(ends.m_iSecond, true);
    }
    return first;
  }
  const int32_t kind = object.m_iKind;
  if (def.m_iShape == ObjectShape_RailNode || kind == ObjectKind_Circle || kind == kKindCollisionAvoidance ||
      kind == 131 || kind == 132 || kind == 134)
  {
    const auto* node = dynamic_cast<const CObject_NodeBase*>(&object);
    if (!node || node->m_lLinks.empty() || !node->m_lLinks[0])
      return nullptr;
    const CLinkEnds ends = GetLinkEnds(*node->m_lLinks[0]);
    CObject* first = FindById(ends.m_iFirst, true);
    CObject* second = FindById(ends.m_iSecond, true);
    if (first == &object)
      return second;
    if (second == &object)
      return first;
    ReportAssert("source/Objects/Kestrune_ObjectLink", 64);
    return nullptr;
  }
  if (def.m_iShape == ObjectShape_Child)
  {
    const auto* child = dynamic_cast<const CObject_Child*>(&object);
    if (!child)
      return nullptr;
    for (const std::shared_ptr<CObject>& other : m_lObjects)
    {
      if (other.get() == &object || other->GetDef().m_iShape != ObjectShape_Child)
        continue;
      const auto* sibling = dynamic_cast<const CObject_Child*>(other.get());
      if (sibling && sibling->m_iParentId == child->m_iParentId)
        return other.get();
    }
    return nullptr;
  }
  // The groupable part is only read here.
  const CGroupable* groupable = const_cast<CObject&>(object).GetGroupable();
  if (!groupable)
    return nullptr;
  const CObject* group = CGroupable::FindGroup(*groupable, *this);
  if (!group)
    return nullptr;
  const std::vector<CObject*> members = GetGroupMembers(*this, *group);
  if (members.size() < 2)
    return nullptr;
  return members[0] == &object ? members[1] : members[0];
}

CObject* CLevel::FindSelectionNeighbour(const CObject& object) const
{
  const int32_t shape = object.GetDef().m_iShape;
  if (shape == ObjectShape_Link || shape == ObjectShape_Child)
    return FindPartner(object);
  if (const auto* node = dynamic_cast<const CObject_NodeBase*>(&object))
  {
    if (shape == ObjectShape_RailNode)
    {
      // The rail whose first node is reached from this one through the rail
      // links; each node is visited once, so a looped track ends.
      std::vector<int32_t> reached{object.m_iId};
      std::vector<const CObject_NodeBase*> pending{node};
      while (!pending.empty())
      {
        const CObject_NodeBase* current = pending.back();
        pending.pop_back();
        for (const CObject* link : current->m_lLinks)
        {
          if (!link)
            continue;
          const CLinkEnds ends = GetLinkEnds(*link);
          for (const int32_t id : {ends.m_iFirst, ends.m_iSecond})
          {
            if (std::find(reached.begin(), reached.end(), id) != reached.end())
              continue;
            const auto* next = dynamic_cast<const CObject_NodeBase*>(FindById(id, true));
            if (!next)
              continue;
            reached.push_back(id);
            pending.push_back(next);
          }
        }
      }
      for (const std::shared_ptr<CObject>& other : m_lObjects)
      {
        const auto* rail = dynamic_cast<const CObject_Rail*>(other.get());
        if (rail && std::find(reached.begin(), reached.end(), rail->m_iFirstNodeId) != reached.end())
          return other.get();
      }
    }
    for (CObject* link : node->m_lLinks)
    {
      if (link && link != &object)
        return link;
    }
  }
  return FindPartner(object);
}

CObject* CLevel::FindCameraBoundAt(const CVector2& point, const CObject* excluded) const
{
  const int32_t x = static_cast<int32_t>(point.x);
  const int32_t y = static_cast<int32_t>(point.y);
  for (CObject* camera : m_lCameraBounds)
  {
    // A camera bound's box: the left and top edges inside, the right and
    // bottom ones outside (as CObject_Camera_Bound::ContainsPoint).
    const auto* box = dynamic_cast<const CObject_Box*>(camera);
    if (!box || camera == excluded)
      continue;
    if (x < box->m_iX - box->m_HalfSize.x || x >= box->m_iX + box->m_HalfSize.x || y < box->m_iY - box->m_HalfSize.y ||
        y >= box->m_iY + box->m_HalfSize.y)
      continue;
    if (IsCameraAutoSet(*camera))
      return camera;
  }
  return nullptr;
}

bool CLevel::ActivateDefaultCamera(const CVector2& point)
{
  CObject* choice = nullptr;
  auto consider = [&](CObject* camera) {
    if (!IsCameraDefault(*camera))
      return;
    if (choice && !m_bCameraBoundWarned)
    {
      CKestrune::ShowError("There are multiple Camera Bounds set to Default. There can be only one.");
      m_bCameraBoundWarned = true;
    }
    choice = camera;
  };
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    if (object->m_iKind == kKindCameraFree)
      consider(object.get());
  }
  for (CObject* camera : m_lCameraBounds)
    consider(camera);
  if (!choice)
    choice = FindCameraBoundAt(point, nullptr);
  if (!choice)
    return false;
  choice->ActivateCamera();
  return true;
}

void CLevel::AddObject(int32_t& outId, const std::shared_ptr<CObject>& object, const CEditSelection* context)
{
  MarkModified();
  const int32_t id = m_iNextObjectId++;
  object->m_iId = id;
  m_lObjects.push_back(object);
  RecordChange(*this, context, CUndo::kAdd, id, WriteObjectJson(*object));
  outId = id;
}

void CLevel::RemoveObject(int32_t id, const CEditSelection* context)
{
  // Dependents of dependents go depth first, as a recursion would take
  // them, without a stack frame per level of dependence.
  std::vector<std::pair<std::vector<int32_t>, size_t>> pending;
  pending.emplace_back(RemoveOne(*this, id, context), 0);
  while (!pending.empty())
  {
    auto& [ids, next] = pending.back();
    if (next == ids.size())
    {
      pending.pop_back();
      continue;
    }
    const int32_t dependent = ids[next++];
    pending.emplace_back(RemoveOne(*this, dependent, context), 0);
  }
}

void CLevel::ReplaceObject(const std::shared_ptr<CObject>& object, const CEditSelection* context, bool record)
{
  MarkModified();
  auto entry = std::find_if(m_lObjects.begin(), m_lObjects.end(),
                            [&](const std::shared_ptr<CObject>& candidate) { return candidate->m_iId == object->m_iId; });
  if (entry == m_lObjects.end())
  {
    ReportAssert("source/Kestrune_Level", 2222);
    return;
  }
  if (record)
    RecordChange(*this, context, CUndo::kModify, object->m_iId, WriteObjectJson(*object));
  if (entry->get() == object.get())
    return;
  std::shared_ptr<CObject> old = std::exchange(*entry, object);
  m_SoundHandler.RemoveObject(old.get());
  ReleaseObject(*this, old, object.get());
}

bool CLevel::RecordObjectChange(CObject& object, const CEditSelection* context)
{
  rapidjson::Document json;
  json.SetObject();
  object.WriteJson(CJsonNode(json));
  const rapidjson::Value* current = m_Undo.FindCurrent(object.m_iId);
  if (!current)
  {
    ReportAssert("source/Edit/Kestrune_Undo", 46);
    return false;
  }
  if (*current == json)
    return false;
  RecordChange(*this, context, CUndo::kModify, object.m_iId, json);
  MarkModified();
  return true;
}
