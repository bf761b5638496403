// STAND-IN: see Scene2D.h.
#include "Scene2D.h"

#include <algorithm>

void CScene2D::Add(const std::shared_ptr<CScene2DObject>& object, int32_t key)
{
  auto after = std::upper_bound(m_lEntries.begin(), m_lEntries.end(), key,
                                [](int32_t k, const CEntry& entry) { return k < entry.m_iKey; });
  m_lEntries.insert(after, CEntry{object, key});
}

bool CScene2D::Remove(const CScene2DObject* object)
{
  auto found = std::find_if(m_lEntries.begin(), m_lEntries.end(),
                            [&](const CEntry& entry) { return entry.m_spObject.get() == object; });
  if (found == m_lEntries.end())
    return false;
  m_lEntries.erase(found);
  return true;
}

bool CScene2D::Contains(const CScene2DObject* object) const
{
  return std::any_of(m_lEntries.begin(), m_lEntries.end(),
                     [&](const CEntry& entry) { return entry.m_spObject.get() == object; });
}
