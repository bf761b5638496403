/*
 * Keeps drawables sorted by layer key while drawing passes may be walking them. Outside a pass,
 * Insert and Remove change the sorted array directly; inside one, new entries wait in a second
 * list and removed ones are only marked. EndPass merges the waiting entries once the last nested
 * pass is over, so a BeginPass without its EndPass would leave them waiting.
 */
#include "Scene2D.h"

#include "Vantro/Log.h"

namespace
{
constexpr int kSetLayerMissingLine = 57;
} // namespace

bool CScene2DObject::IsVisible(const CSceneView&) { return true; }

void CScene2DObject::Draw(const CSceneView&) {}

void CScene2D::Render(CSceneView*, int32_t, uint32_t, uint32_t) {}

// Searches from the back and stops behind the last key that is not greater, so equal keys keep the
// order they were added in: 3 put into 1, 3, 5 lands at index 2.
void CScene2D::InsertNow(const std::shared_ptr<CScene2DObject>& object, uint32_t key)
{
  size_t at = m_lEntries.size();
  while (at > 0 && m_lEntries[at - 1].m_uKey > key)
    --at;
  CScene2DEntry entry;
  entry.m_spObject = object;
  entry.m_uKey = key & kSceneLayerKeyMask;
  m_lEntries.insert(m_lEntries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

void CScene2D::Insert(const std::shared_ptr<CScene2DObject>& object, uint32_t key)
{
  // Masked before the branch, since InsertNow compares the key as given with stored 30-bit ones.
  key &= kSceneLayerKeyMask;
  if (m_iIterationCount > 0)
  {
    CScene2DEntry entry;
    entry.m_spObject = object;
    entry.m_uKey = key;
    m_lAdded.push_back(std::move(entry));
    return;
  }
  InsertNow(object, key);
}

void CScene2D::AddAtDrawOrder(const std::shared_ptr<CScene2DObject>& object, int32_t drawOrder, int32_t subDrawOrder)
{
  // Layer 6 with sub-draw-order 5 gives key 0x68085, with -1 it gives 0x6807F. Values from -128 to
  // 127 fit the slot's low byte.
  const uint32_t slot = subDrawOrder != 0 ? (static_cast<uint32_t>(subDrawOrder + 128) | 0x8000u) : 0x80FFu;
  Insert(object, (static_cast<uint32_t>(drawOrder) << 16) | slot);
}

bool CScene2D::Remove(const CScene2DObject* object)
{
  bool found = false;
  // Both loops run backwards, so an erase does not shift entries still to be looked at. The
  // waiting list is not walked by a pass, so its entries can go at once.
  for (size_t i = m_lAdded.size(); i-- > 0;)
  {
    if (m_lAdded[i].m_spObject.get() != object)
      continue;
    m_lAdded.erase(m_lAdded.begin() + static_cast<std::ptrdiff_t>(i));
    found = true;
  }
  for (size_t i = m_lEntries.size(); i-- > 0;)
  {
    if (m_lEntries[i].m_spObject.get() != object)
      continue;
    found = true;
    // The drawable may be the one drawing now: it stays alive until a pass
    // erases it.
    if (m_iIterationCount != 0)
      m_lEntries[i].m_uRemovePending = 1;
    else
      EraseAt(static_cast<int32_t>(i));
  }
  return found;
}

void CScene2D::SetLayer(const CScene2DObject* object, uint32_t key)
{
  key &= kSceneLayerKeyMask;
  for (CScene2DEntry& added : m_lAdded)
  {
    if (added.m_spObject.get() == object)
    {
      // The waiting list is unsorted, so changing the key is enough; EndPass finds the place from
      // it.
      added.m_uKey = key;
      return;
    }
  }
  size_t found = 0;
  while (found < m_lEntries.size() && m_lEntries[found].m_spObject.get() != object)
    ++found;
  if (found == m_lEntries.size())
  {
    ReportAssert("source/Scene2D", kSetLayerMissingLine);
    return;
  }
  if (m_lEntries[found].m_uKey == key)
    return;
  // Erased and put back at once, also inside a pass: the count a pass took
  // at its start stays right.
  CScene2DEntry moved = std::move(m_lEntries[found]);
  moved.m_uKey = key;
  EraseAt(static_cast<int32_t>(found));
  // Looked up after the erase, because the index must fit the shortened list.
  m_lEntries.insert(m_lEntries.begin() + FindLayerIndex(key), std::move(moved));
}

int32_t CScene2D::FindLayerIndex(uint32_t key) const
{
  size_t index = 0;
  while (index < m_lEntries.size() && m_lEntries[index].m_uKey < key)
    ++index;
  return static_cast<int32_t>(index);
}

void CScene2D::EraseAt(int32_t index)
{
  if (index < 0 || index >= static_cast<int32_t>(m_lEntries.size()))
    return;
  // Taken out first and let go after: a drawable's destructor may touch the list.
  std::shared_ptr<CScene2DObject> released = std::move(m_lEntries[static_cast<size_t>(index)].m_spObject);
  m_lEntries.erase(m_lEntries.begin() + index);
}

bool CScene2D::Contains(const CScene2DObject* object) const
{
  for (const CScene2DEntry& entry : m_lEntries)
  {
    if (entry.m_spObject.get() == object && !entry.m_uRemovePending)
      return true;
  }
  for (const CScene2DEntry& entry : m_lAdded)
  {
    if (entry.m_spObject.get() == object)
      return true;
  }
  return false;
}

void CScene2D::Clear()
{
  m_lAdded.clear();
  if (m_iIterationCount > 0)
  {
    for (CScene2DEntry& entry : m_lEntries)
      entry.m_uRemovePending = 1;
    return;
  }
  // Let go after the list is empty: a drawable's destructor may touch it.
  std::vector<CScene2DEntry> released;
  released.swap(m_lEntries);
  m_iIterationCount = 0;
}

void CScene2D::EndPass()
{
  if (--m_iIterationCount > 0 || m_lAdded.empty())
    return;
  std::vector<CScene2DEntry> added;
  added.swap(m_lAdded);
  // Joined in the order they were added, so that equal keys keep it.
  for (const CScene2DEntry& entry : added)
    InsertNow(entry.m_spObject, entry.m_uKey);
  // The buffer is kept for the next pass.
  added.clear();
  if (m_lAdded.empty())
    m_lAdded.swap(added);
}
