#include "Kestrune_Scene2DKestrune.h"

#include <algorithm>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_RenderResources.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr int kMaxScenesLine = 186;

// In the editor's flat drawing only the level objects outside the pick
// exclusions (each in the colour of its id) and the editor's own drawable are drawn.
void DrawFlat(CScene2DObject& drawable, const CSceneView& view)
{
  if (&drawable == g_GameServices.m_pEditDrawable)
  {
    drawable.Draw(view);
    return;
  }
  CObject* object = dynamic_cast<CObject*>(&drawable);
  if (!object)
    return;
  // The pick leaves out the objects shift-clicked through (the pick
  // exclusions); a selected object stays pickable so that a press on it moves it.
  const CEdit* edit = g_GameServices.m_pEdit;
  if (edit && std::find(edit->m_lPickExclusions.begin(), edit->m_lPickExclusions.end(), object->m_iId) !=
                edit->m_lPickExclusions.end())
    return;
  GetRenderResources().SetFlatColorFromId(object->m_iId);
  drawable.Draw(view);
}
} // namespace

int32_t GetFlatColorId() { return GetRenderResources().m_iFlatColorId; }

void CScene2DKestrune::Render(CSceneView* views, int32_t viewCount, uint32_t firstKey, uint32_t keyCount)
{
  if (viewCount > kMaxSceneViews)
  {
    LogPrintF("MAX_SCENES too low?", true);
    FatalError("source/Kestrune_Render", kMaxScenesLine, "MAX_SCENES too low?");
    return;
  }
  if (viewCount <= 0)
    return;
  const uint64_t wantedEnd = static_cast<uint64_t>(firstKey) + keyCount;
  const uint32_t end = wantedEnd < kSceneEndKey ? static_cast<uint32_t>(wantedEnd) : kSceneEndKey;

  // The merge state lives here: nothing is allocated per pass.
  CScene2D* lists[kMaxSceneViews];
  size_t cursors[kMaxSceneViews];
  size_t counts[kMaxSceneViews];
  uint32_t heads[kMaxSceneViews];
  // A list's count never grows inside a pass (additions wait), but an
  // erase by a drawable may shrink it.
  auto headOf = [&](int32_t i) {
    const std::vector<CScene2DEntry>& entries = lists[i]->m_lEntries;
    return cursors[i] < counts[i] && cursors[i] < entries.size() ? static_cast<uint32_t>(entries[cursors[i]].m_uKey)
                                                                 : kSceneEndKey;
  };
  for (int32_t i = 0; i < viewCount; ++i)
  {
    lists[i] = views[i].m_pScene;
    if (!lists[i])
    {
      counts[i] = 0;
      cursors[i] = 0;
      heads[i] = kSceneEndKey;
      continue;
    }
    lists[i]->BeginPass();
    counts[i] = lists[i]->m_lEntries.size();
    cursors[i] = 0;
    while (cursors[i] < counts[i] && lists[i]->m_lEntries[cursors[i]].m_uKey < firstKey)
      ++cursors[i];
    heads[i] = headOf(i);
  }

  const bool flat = g_GameServices.m_bEditorEnabled;
  for (;;)
  {
    int32_t pick = 0;
    for (int32_t i = 1; i < viewCount; ++i)
    {
      if (heads[i] < heads[pick])
        pick = i;
    }
    if (heads[pick] >= end)
      break;
    CSceneView& view = views[pick];
    CScene2D& list = *lists[pick];
    g_Renderer.m_ViewStack.PushEntry(view.m_ViewTransform, NextTransformId());

    const size_t at = cursors[pick]++;
    CScene2DEntry& entry = list.m_lEntries[at];
    if (entry.m_uRemovePending)
    {
      if (list.m_iIterationCount == 1)
      {
        list.EraseAt(static_cast<int32_t>(at));
        --counts[pick];
        --cursors[pick];
      }
    }
    else
    {
      // The entry keeps the drawable alive through the call: removal and
      // clearing inside a pass only mark it.
      CScene2DObject* object = entry.m_spObject.get();
      const uint32_t key = entry.m_uKey;
      if (object && object->IsVisible(view))
      {
        view.m_iCurrentLayer = static_cast<int32_t>(key >> 16);
        if (flat && (view.m_uCategoryMask & kDrawMaskFlatEdit))
          DrawFlat(*object, view);
        else
          object->Draw(view);
      }
    }
    heads[pick] = headOf(pick);
    g_Renderer.m_ViewStack.Pop();
  }

  for (int32_t i = 0; i < viewCount; ++i)
  {
    if (lists[i])
      lists[i]->EndPass();
  }
}
