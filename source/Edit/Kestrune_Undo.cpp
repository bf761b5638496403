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

namespace
{
// Past this many removals since the last scan, a lookup scans again: the
// count of removed positions before an element stays a short search.
constexpr size_t kMaxRemovedPositions = 64;

// An element's "id" as FindIndexById reads it: an int member of an object.
bool ElementId(const rapidjson::Value& element, int32_t& id)
{
  if (!element.IsObject())
    return false;
  const auto member = element.FindMember("id");
  if (member == element.MemberEnd() || !member->value.IsInt())
    return false;
  id = member->value.GetInt();
  return true;
}

// The one body of both lookups: the plain one walks the array.
struct CPlainLookup
{
  int32_t Find(const rapidjson::Value& array, int32_t objectId) { return CUndo::FindIndexById(array, objectId); }
  void Appended(const rapidjson::Value&) {}
  void Replaced(const rapidjson::Value&, int32_t, int32_t) {}
  void Removed(int32_t) {}
  void Invalidate() {}
};

// What one application did, written into the change when it is the one
// recorded on the state (null otherwise).
struct CRevertRecord
{
  CUndo::CChange* m_pChange = nullptr;
  JsonAllocator* m_pAllocator = nullptr;

  void Set(int32_t kind, int32_t index, const rapidjson::Value* before) const
  {
    if (!m_pChange)
      return;
    m_pChange->m_iRevert = kind;
    m_pChange->m_iRevertIndex = index;
    if (before)
      m_pChange->m_Before = DeepCopy(*before, *m_pAllocator);
    else
      m_pChange->m_Before.SetNull();
  }
};

template <class TLookup>
void ApplyChange(const CUndo::CChange& change, rapidjson::Value& state, JsonAllocator& allocator, TLookup& lookup,
                 const CRevertRecord& record = CRevertRecord())
{
  if (!state.IsArray())
  {
    state.SetArray();
    lookup.Invalidate();
  }
  switch (change.m_iKind)
  {
  case CUndo::kAdd:
    state.PushBack(DeepCopy(change.m_Json, allocator), allocator);
    lookup.Appended(state);
    record.Set(CUndo::kRevertPop, -1, nullptr);
    break;
  case CUndo::kRemove:
    if (const int32_t index = lookup.Find(state, change.m_iObjectId); index >= 0)
    {
      record.Set(CUndo::kRevertInsert, index, &state[static_cast<rapidjson::SizeType>(index)]);
      state.Erase(state.Begin() + index);
      lookup.Removed(change.m_iObjectId);
    }
    else
    {
      record.Set(CUndo::kRevertNothing, -1, nullptr);
    }
    break;
  default:
    if (const int32_t index = lookup.Find(state, change.m_iObjectId); index >= 0)
    {
      record.Set(CUndo::kRevertReplace, index, &state[static_cast<rapidjson::SizeType>(index)]);
      state[static_cast<rapidjson::SizeType>(index)] = DeepCopy(change.m_Json, allocator);
      lookup.Replaced(state, index, change.m_iObjectId);
    }
    else
    {
      state.PushBack(DeepCopy(change.m_Json, allocator), allocator);
      lookup.Appended(state);
      record.Set(CUndo::kRevertPop, -1, nullptr);
    }
    break;
  }
}

// Takes one recorded change back from the state it left; false (the state
// untouched) when the state does not have the shape the change left.
bool RevertChange(const CUndo::CChange& change, rapidjson::Value& state, JsonAllocator& allocator)
{
  if (!state.IsArray())
    return false;
  const int32_t size = static_cast<int32_t>(state.Size());
  switch (change.m_iRevert)
  {
  case CUndo::kRevertNothing:
    return true;
  case CUndo::kRevertPop:
    if (size == 0)
      return false;
    state.PopBack();
    return true;
  case CUndo::kRevertReplace:
    if (change.m_iRevertIndex < 0 || change.m_iRevertIndex >= size)
      return false;
    state[static_cast<rapidjson::SizeType>(change.m_iRevertIndex)] = DeepCopy(change.m_Before, allocator);
    return true;
  case CUndo::kRevertInsert:
  {
    if (change.m_iRevertIndex < 0 || change.m_iRevertIndex > size)
      return false;
    // No insert in the array: append, then let it sink to its place.
    state.PushBack(DeepCopy(change.m_Before, allocator), allocator);
    for (int32_t i = size; i > change.m_iRevertIndex; --i)
      state[static_cast<rapidjson::SizeType>(i)].Swap(state[static_cast<rapidjson::SizeType>(i - 1)]);
    return true;
  }
  default:
    return false;
  }
}
} // namespace

void CUndo::CIdIndex::Build(const rapidjson::Value& array)
{
  m_lPositions.clear();
  m_lRemoved.clear();
  m_bRepeatedIds = false;
  const rapidjson::SizeType size = array.IsArray() ? array.Size() : 0;
  m_lPositions.reserve(size);
  for (rapidjson::SizeType i = 0; i < size; ++i)
  {
    int32_t id = 0;
    if (ElementId(array[i], id) && !m_lPositions.try_emplace(id, static_cast<int32_t>(i)).second)
      m_bRepeatedIds = true;
  }
  m_iNextPosition = static_cast<int32_t>(size);
  m_bBuilt = true;
  ++m_iScans;
}

int32_t CUndo::CIdIndex::IndexOf(int32_t position) const
{
  const auto removedBefore = std::lower_bound(m_lRemoved.begin(), m_lRemoved.end(), position) - m_lRemoved.begin();
  return position - static_cast<int32_t>(removedBefore);
}

int32_t CUndo::CIdIndex::Find(const rapidjson::Value& array, int32_t objectId)
{
  if (!array.IsArray())
    return -1;
  const size_t known = static_cast<size_t>(m_iNextPosition) - m_lRemoved.size();
  if (!m_bBuilt || array.Size() != known)
    Build(array);
  const auto found = m_lPositions.find(objectId);
  if (found == m_lPositions.end())
    return -1;
  const int32_t index = IndexOf(found->second);
  int32_t id = 0;
  if (index < static_cast<int32_t>(array.Size()) && ElementId(array[static_cast<rapidjson::SizeType>(index)], id) &&
      id == objectId)
    return index;
  // Changed behind the index's back: the array itself answers.
  Build(array);
  return FindIndexById(array, objectId);
}

void CUndo::CIdIndex::Appended(const rapidjson::Value& array)
{
  if (!m_bBuilt)
    return;
  const int32_t position = m_iNextPosition++;
  int32_t id = 0;
  if (ElementId(array[array.Size() - 1], id) && !m_lPositions.try_emplace(id, position).second)
    m_bRepeatedIds = true;
}

void CUndo::CIdIndex::Replaced(const rapidjson::Value& array, int32_t index, int32_t objectId)
{
  int32_t id = 0;
  if (!ElementId(array[static_cast<rapidjson::SizeType>(index)], id) || id != objectId)
    m_bBuilt = false;
}

void CUndo::CIdIndex::Removed(int32_t objectId)
{
  if (!m_bBuilt)
    return;
  // A later element with the same id now comes first: only a scan finds it.
  const auto found = m_lPositions.find(objectId);
  if (m_bRepeatedIds || found == m_lPositions.end() || m_lRemoved.size() >= kMaxRemovedPositions)
  {
    m_bBuilt = false;
    return;
  }
  m_lRemoved.insert(std::upper_bound(m_lRemoved.begin(), m_lRemoved.end(), found->second), found->second);
  m_lPositions.erase(found);
}

void CUndo::CChange::Apply(rapidjson::Value& state, JsonAllocator& allocator) const
{
  CPlainLookup lookup;
  ApplyChange(*this, state, allocator, lookup);
}

void CUndo::CChange::Apply(rapidjson::Value& state, JsonAllocator& allocator, CIdIndex& index) const
{
  ApplyChange(*this, state, allocator, index);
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
  m_CurrentIds.Invalidate();
  m_iShownChanges = 0;
  m_bSavedIsBase = true;
  m_Saved.SetArray();
  // What the changes recorded of a state no longer holds for the new one.
  for (CChange& change : m_lChanges)
    change.m_iRevert = kRevertUnknown;
}

int32_t CUndo::FindIndexById(const rapidjson::Value& array, int32_t objectId)
{
  if (!array.IsArray())
    return -1;
  for (rapidjson::SizeType i = 0; i < array.Size(); ++i)
  {
    int32_t id = 0;
    if (ElementId(array[i], id) && id == objectId)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void CUndo::Rebuild(int32_t count, rapidjson::Document& state) const
{
  // A fresh document each time: a pool allocator frees nothing before it goes.
  rapidjson::Document rebuilt;
  JsonDeepCopy(rebuilt, m_Base, rebuilt.GetAllocator());
  CIdIndex index;
  const size_t end = std::min(m_lChanges.size(), static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < end; ++i)
    m_lChanges[i].Apply(rebuilt, rebuilt.GetAllocator(), index);
  state.Swap(rebuilt);
  // The swap moves the elements, not their order: the index stays true.
  if (&state == &m_Current)
  {
    m_CurrentIds = std::move(index);
    m_iShownChanges = static_cast<int32_t>(end);
    m_iChangesWalked += static_cast<int64_t>(end);
  }
}

void CUndo::ShowChanges(int32_t count)
{
  const int32_t total = static_cast<int32_t>(m_lChanges.size());
  const int32_t target = std::clamp(count, 0, total);
  int32_t shown = m_iShownChanges;
  if (shown < 0 || shown > total || !m_Current.IsArray())
  {
    Rebuild(target, m_Current);
    return;
  }
  if (target >= shown)
  {
    for (; shown < target; ++shown)
    {
      CChange& change = m_lChanges[static_cast<size_t>(shown)];
      ApplyChange(change, m_Current, m_Current.GetAllocator(), m_CurrentIds,
                  change.m_iRevert == kRevertUnknown ? CRevertRecord{&change, &m_ChangeAllocator} : CRevertRecord());
    }
    m_iChangesWalked += target - m_iShownChanges;
    m_iShownChanges = target;
    return;
  }
  // Back only over changes that know what they did; else from the snapshot.
  for (int32_t i = target; i < shown; ++i)
  {
    if (m_lChanges[static_cast<size_t>(i)].m_iRevert == kRevertUnknown)
    {
      Rebuild(target, m_Current);
      return;
    }
  }
  for (; shown > target; --shown)
  {
    if (!RevertChange(m_lChanges[static_cast<size_t>(shown) - 1], m_Current, m_Current.GetAllocator()))
    {
      m_iShownChanges = shown;
      Rebuild(target, m_Current);
      return;
    }
    ++m_iChangesWalked;
  }
  m_iShownChanges = target;
  // Elements moved back into place behind the index's back.
  m_CurrentIds.Invalidate();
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
  // A change after undo: the redo history goes. The state shown stays, and
  // with it m_Current's index.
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
  // The state shows every earlier change (BeginAction saw to it): what this
  // one does to it is recorded, so that an undo can take it back.
  const bool onTop = m_iShownChanges == static_cast<int32_t>(m_lChanges.size());
  m_lChanges.push_back(CChange{kind, DeepCopy(json, m_ChangeAllocator), objectId, kRevertUnknown, -1, rapidjson::Value()});
  CChange& change = m_lChanges.back();
  ApplyChange(change, m_Current, m_Current.GetAllocator(), m_CurrentIds,
              onTop ? CRevertRecord{&change, &m_ChangeAllocator} : CRevertRecord());
  m_iShownChanges = static_cast<int32_t>(m_lChanges.size());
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

void CUndo::MarkSaved()
{
  rapidjson::Document saved;
  JsonDeepCopy(saved, m_Current, saved.GetAllocator());
  m_Saved.Swap(saved);
  m_bSavedIsBase = false;
}

bool CUndo::ShowsSaved() const
{
  const rapidjson::Value& saved = m_bSavedIsBase ? m_Base : m_Saved;
  return m_Current.IsArray() && saved.IsArray() && m_Current.Size() == saved.Size() && m_Current == saved;
}

bool CUndo::HasUncommittedChanges() const
{
  if (m_lChanges.empty())
    return false;
  return m_lSteps.empty() || m_lSteps.back().m_iChangeCount != static_cast<int32_t>(m_lChanges.size());
}

const rapidjson::Value* CUndo::FindCurrent(int32_t objectId) const
{
  const int32_t index = m_CurrentIds.Find(m_Current, objectId);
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
