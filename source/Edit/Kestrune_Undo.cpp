// The undo history's records: the state arrays, the change list and the steps.
#include "Edit/Kestrune_Undo.h"

#include <algorithm>

#include "Objects/Kestrune_Object.h"

namespace
{
std::vector<CUndo::CChange>::iterator FindElement(std::vector<CUndo::CChange>& state, int32_t objectId)
{
  return std::find_if(state.begin(), state.end(),
                      [objectId](const CUndo::CChange& element) { return element.m_iObjectId == objectId; });
}

void CopySelection(std::vector<int32_t>& out, const CUndoContext* context)
{
  if (context)
    out = context->m_lSelectedIds;
}
} // namespace

void CUndo::CChange::Apply(std::vector<CChange>& current) const
{
  auto found = FindElement(current, m_iObjectId);
  switch (m_iKind)
  {
  case kAdd:
    current.push_back(CChange{kModify, m_sJson, m_iObjectId});
    break;
  case kRemove:
    if (found != current.end())
      current.erase(found);
    break;
  default:
    // A modify of an id the state lacks keeps the state matching the level.
    if (found != current.end())
      found->m_sJson = m_sJson;
    else
      current.push_back(CChange{kModify, m_sJson, m_iObjectId});
    break;
  }
}

void CUndo::SetObjects(const rapidjson::Value& objects)
{
  m_lBase.clear();
  if (objects.IsArray())
  {
    m_lBase.reserve(objects.Size());
    for (const rapidjson::Value& element : objects.GetArray())
    {
      int32_t id = 0;
      if (element.IsObject())
      {
        auto member = element.FindMember("id");
        if (member != element.MemberEnd() && member->value.IsInt())
          id = member->value.GetInt();
      }
      m_lBase.push_back(CChange{kModify, JsonToString(element), id});
    }
  }
  m_lCurrent = m_lBase;
}

void CUndo::BeginAction(const CUndoContext* context)
{
  if (m_pPending)
    return;
  m_pPending = std::make_unique<CAction>();
  CopySelection(m_pPending->m_lSelectionBefore, context);
}

void CUndo::Record(int32_t kind, int32_t objectId, std::string json)
{
  m_lChanges.push_back(CChange{kind, std::move(json), objectId});
  m_lChanges.back().Apply(m_lCurrent);
}

void CUndo::CommitAction(const char* name, const CUndoContext* context)
{
  CAction action = m_pPending ? std::move(*m_pPending) : CAction();
  m_pPending.reset();
  action.m_sName = name ? name : "";
  action.m_iChangeCount = static_cast<int32_t>(m_lChanges.size());
  CopySelection(action.m_lSelectionAfter, context);
  m_lSteps.push_back(std::move(action));
}

bool CUndo::HasUncommittedChanges() const
{
  if (m_lChanges.empty())
    return false;
  return m_lSteps.empty() || m_lSteps.back().m_iChangeCount != static_cast<int32_t>(m_lChanges.size());
}

int32_t CUndo::FindIndexById(int32_t objectId) const
{
  for (size_t i = 0; i < m_lCurrent.size(); ++i)
  {
    if (m_lCurrent[i].m_iObjectId == objectId)
      return static_cast<int32_t>(i);
  }
  return -1;
}

const std::string* CUndo::FindCurrent(int32_t objectId) const
{
  const int32_t index = FindIndexById(objectId);
  return index < 0 ? nullptr : &m_lCurrent[static_cast<size_t>(index)].m_sJson;
}

void CUndo::Clear()
{
  m_lBase.clear();
  m_lCurrent.clear();
  m_lChanges.clear();
  m_lSteps.clear();
  m_pPending.reset();
}

void RemoveImpulseAt(std::vector<CImpulse>& impulses, size_t index)
{
  if (index < impulses.size())
    impulses.erase(impulses.begin() + static_cast<std::ptrdiff_t>(index));
}
