// STAND-IN: see Scene2D.h.
#include "Scene2D.h"

#include <algorithm>

#include "Kestrune_DrawContext.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

void CScene2D::InsertNow(const std::shared_ptr<CScene2DObject>& object, int32_t key)
{
  auto after = std::upper_bound(m_lEntries.begin(), m_lEntries.end(), key,
                                [](int32_t k, const CEntry& entry) { return k < entry.m_iKey; });
  m_lEntries.insert(after, CEntry{object, key, false});
}

void CScene2D::Add(const std::shared_ptr<CScene2DObject>& object, int32_t key)
{
  key &= kSceneLayerKeyMask;
  if (m_iIterating > 0)
    m_lWaiting.push_back(CEntry{object, key, false});
  else
    InsertNow(object, key);
}

bool CScene2D::Remove(const CScene2DObject* object)
{
  auto waiting = std::find_if(m_lWaiting.begin(), m_lWaiting.end(),
                              [&](const CEntry& entry) { return entry.m_spObject.get() == object; });
  if (waiting != m_lWaiting.end())
  {
    m_lWaiting.erase(waiting);
    return true;
  }
  auto found = std::find_if(m_lEntries.begin(), m_lEntries.end(), [&](const CEntry& entry) {
    return !entry.m_bRemoved && entry.m_spObject.get() == object;
  });
  if (found == m_lEntries.end())
    return false;
  if (m_iIterating > 0)
  {
    // The drawable may be the one drawing now: it stays alive until the end.
    found->m_bRemoved = true;
    m_bHasRemoved = true;
  }
  else
    m_lEntries.erase(found);
  return true;
}

bool CScene2D::SetLayer(const CScene2DObject* object, int32_t key)
{
  std::shared_ptr<CScene2DObject> held;
  for (const CEntry& entry : m_lEntries)
  {
    if (!entry.m_bRemoved && entry.m_spObject.get() == object)
      held = entry.m_spObject;
  }
  for (const CEntry& entry : m_lWaiting)
  {
    if (entry.m_spObject.get() == object)
      held = entry.m_spObject;
  }
  if (!held || !Remove(object))
    return false;
  Add(held, key);
  return true;
}

bool CScene2D::Contains(const CScene2DObject* object) const
{
  return std::any_of(m_lEntries.begin(), m_lEntries.end(),
                     [&](const CEntry& entry) { return !entry.m_bRemoved && entry.m_spObject.get() == object; }) ||
         std::any_of(m_lWaiting.begin(), m_lWaiting.end(),
                     [&](const CEntry& entry) { return entry.m_spObject.get() == object; });
}

void CScene2D::Clear()
{
  if (m_iIterating > 0)
  {
    // Inside a drawing only marks are safe; the walk in progress ends first.
    for (CEntry& entry : m_lEntries)
      entry.m_bRemoved = true;
    m_bHasRemoved = true;
    m_lWaiting.clear();
    return;
  }
  m_lEntries.clear();
  m_lWaiting.clear();
  m_bHasRemoved = false;
  m_iIterating = 0;
}

void CScene2D::Draw(const CDrawContext& context, uint32_t flag, uint32_t word1, uint32_t word2)
{
  (void)flag;
  (void)word1;
  (void)word2;
  // The drawables draw in level pixels through the context's camera.
  g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
  ++m_iIterating;
  // By index: entries added meanwhile wait, so the vector does not move.
  for (size_t i = 0; i < m_lEntries.size(); ++i)
  {
    CScene2DObject* object = m_lEntries[i].m_spObject.get();
    if (!object || m_lEntries[i].m_bRemoved)
      continue;
    if (object->IsVisible(context))
      object->Draw(context);
  }
  g_Renderer.m_ViewStack.Pop();
  if (--m_iIterating == 0)
    Settle();
}

void CScene2D::Settle()
{
  if (m_bHasRemoved)
  {
    // Taken out first and let go after: a drawable's destructor may touch the scene.
    std::vector<CEntry> removed;
    for (CEntry& entry : m_lEntries)
    {
      if (entry.m_bRemoved)
        removed.push_back(std::move(entry));
    }
    std::erase_if(m_lEntries, [](const CEntry& entry) { return entry.m_bRemoved; });
    m_bHasRemoved = false;
  }
  std::vector<CEntry> waiting;
  waiting.swap(m_lWaiting);
  for (const CEntry& entry : waiting)
    InsertNow(entry.m_spObject, entry.m_iKey);
}
