// The undo history's records: the state arrays, the change list and the steps.
#include "Edit/Kestrune_Undo.h"

#include <algorithm>

#include "Edit/Kestrune_EditSelection.h"
#include "Objects/Kestrune_Object.h"

namespace
{
// Strings and keys too: a copy never points into the source.
rapidjson::Value DeepCopy(const rapidjson::Value& value, JsonAllocator& allocator)
{
  rapidjson::Value copy;
  JsonDeepCopy(copy, value, allocator);
  return copy;
}

void CopySelection(std::vector<int32_t>& out, const CEditSelection* selection)
{
  if (selection)
    out = selection->m_lSelected;
}
} // namespace

void CUndo::CChange::Apply(rapidjson::Value& state, JsonAllocator& allocator) const
{
  if (!state.IsArray())
    state.SetArray();
  const int32_t index = FindIndexById(state, m_iObjectId);
  switch (m_iKind)
  {
  case kAdd:
    state.PushBack(DeepCopy(m_Json, allocator), allocator);
    break;
  case kRemove:
    if (index >= 0)
      state.Erase(state.Begin() + index);
    break;
  default:
    if (index >= 0)
      state[static_cast<rapidjson::SizeType>(index)] = DeepCopy(m_Json, allocator);
    else
      state.PushBack(DeepCopy(m_Json, allocator), allocator);
    break;
  }
}

CUndo::CUndo()
{
  m_Base.SetArray();
  m_Current.SetArray();
}

void CUndo::SetObjects(const rapidjson::Value& objects)
{
  rapidjson::Document base;
  if (objects.IsArray())
    JsonDeepCopy(base, objects, base.GetAllocator());
  else
    base.SetArray();
  m_Base.Swap(base);
  rapidjson::Document current;
  JsonDeepCopy(current, m_Base, current.GetAllocator());
  m_Current.Swap(current);
}

int32_t CUndo::FindIndexById(const rapidjson::Value& array, int32_t objectId)
{
  if (!array.IsArray())
    return -1;
  for (rapidjson::SizeType i = 0; i < array.Size(); ++i)
  {
    const rapidjson::Value& element = array[i];
    if (!element.IsObject())
      continue;
    const auto id = element.FindMember("id");
    if (id != element.MemberEnd() && id->value.IsInt() && id->value.GetInt() == objectId)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void CUndo::Rebuild(int32_t count, rapidjson::Document& state) const
{
  // A fresh document each time: a pool allocator frees nothing before it goes.
  rapidjson::Document rebuilt;
  JsonDeepCopy(rebuilt, m_Base, rebuilt.GetAllocator());
  const size_t end = std::min(m_lChanges.size(), static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < end; ++i)
    m_lChanges[i].Apply(rebuilt, rebuilt.GetAllocator());
  state.Swap(rebuilt);
}

void CUndo::BeginAction(const CEditSelection* selection)
{
  if (!m_pPending)
  {
    m_pPending = std::make_unique<CAction>();
    CopySelection(m_pPending->m_lSelectionBefore, selection);
  }
  if (m_iCurrentStep == -1)
    return;
  // A change after undo: the redo history goes.
  const size_t shown = static_cast<size_t>(m_iCurrentStep);
  if (shown < m_lSteps.size())
  {
    const size_t kept = static_cast<size_t>(std::max(m_lSteps[shown].m_iChangeCount, 0));
    if (kept < m_lChanges.size())
      m_lChanges.erase(m_lChanges.begin() + static_cast<std::ptrdiff_t>(kept), m_lChanges.end());
    m_lSteps.resize(shown + 1);
  }
  m_iCurrentStep = -1;
}

void CUndo::Record(int32_t kind, int32_t objectId, const rapidjson::Value& json)
{
  m_lChanges.push_back(CChange{kind, DeepCopy(json, m_ChangeAllocator), objectId});
  m_lChanges.back().Apply(m_Current, m_Current.GetAllocator());
}

void CUndo::CommitAction(const char* name, const CEditSelection* selection)
{
  CAction action = m_pPending ? std::move(*m_pPending) : CAction();
  m_pPending.reset();
  action.m_sName = name ? name : "";
  action.m_iChangeCount = static_cast<int32_t>(m_lChanges.size());
  CopySelection(action.m_lSelectionAfter, selection);
  m_lSteps.push_back(std::move(action));
}

bool CUndo::HasUncommittedChanges() const
{
  if (m_lChanges.empty())
    return false;
  return m_lSteps.empty() || m_lSteps.back().m_iChangeCount != static_cast<int32_t>(m_lChanges.size());
}

const rapidjson::Value* CUndo::FindCurrent(int32_t objectId) const
{
  const int32_t index = FindIndexById(m_Current, objectId);
  return index < 0 ? nullptr : &m_Current[static_cast<rapidjson::SizeType>(index)];
}

void CUndo::Clear()
{
  m_lChanges.clear();
  m_ChangeAllocator.Clear();
  m_lSteps.clear();
  m_pPending.reset();
  m_iCurrentStep = -1;
  SetObjects(rapidjson::Value(rapidjson::kArrayType));
}

void RemoveImpulseAt(std::vector<CImpulse>& impulses, size_t index)
{
  if (index < impulses.size())
    impulses.erase(impulses.begin() + static_cast<std::ptrdiff_t>(index));
}
