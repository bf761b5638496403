#include "Edit/Kestrune_Edit.h"

#include <algorithm>
#include <memory>

#include "FxSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectFxNodes.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "UI/UI_TreeSelect.h"

CEdit::CEdit() = default;
CEdit::~CEdit() = default;

// STAND-IN bodies until the editor object is built.
void CEdit::Init() {}
void CEdit::OpenLevel(const char*) {}
void CEdit::LoadRequestedLevel(int32_t) {}
void CEdit::DeselectAll(bool) {}
void CEdit::FinishPick() {}
void CEdit::RenderSelectionImage() {}
void CEdit::ClearToolbar() {}
// OPS-TEMP
void CEdit::DeleteObject(CObject* object)
{
  if (!m_pLevel || !object)
    return;
  m_pLevel->RemoveObject(object->m_iId, &m_Selection);
  m_bPickRefresh = true;
  m_bRestartPending = true;
}
// OPS-TEMP
void CEdit::CommitObjectEdit(const std::shared_ptr<CObject>& object, bool recordUndo, bool notify)
{
  if (!m_pLevel || !object)
    return;
  const int32_t id = object->m_iId;
  if (id <= 0 || (id & (kObjectIdRuntime | kObjectIdMapLevel)))
  {
    ReportAssert("source/Edit/Kestrune_Edit", 3030);
    return;
  }
  m_pLevel->ReplaceObject(object, &m_Selection, recordUndo);
  if (notify)
    object->OnEdited();
  else
    m_bRestartPending = true;
}
bool CEdit::RecordSelectionChanges(const std::vector<int32_t>&, bool, const char*) { return false; }
int32_t CEdit::ReadPickImage(int32_t, int32_t) { return -1; }

void CEdit::Update()
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
  if (!info || !info->IsFxLevel() || level->m_iLongestFxDuration == 0)
    return;
  CGameState& game = GetGameState();
  const int64_t replayAt = level->m_iEntryGameClock + FxFrames(level->m_iLongestFxDuration + kFxReplayPause);
  if (game.m_iGameClock <= replayAt)
    return;
  game.m_iFxReplayCounter =
    static_cast<int32_t>(static_cast<uint32_t>(game.m_iFxReplayCounter) + 1u);
  // The rebuild resets every node (their previews take the new seed) and
  // creates them again (their previews start at this frame).
  level->Reload();
  level->m_iEntryGameClock = game.m_iGameClock;
}

namespace
{
// The objects go, the state array's come: the old ones stay alive with the
// level (their bodies, scene entries and role list places) until the
// restart that rebuilds it.
void RecreateObjects(CLevel& level)
{
  level.m_lReleasedObjects.insert(level.m_lReleasedObjects.end(), level.m_lObjects.begin(), level.m_lObjects.end());
  level.CreateObjects(level.m_Undo.m_Current);
}
} // namespace

void CEdit::UndoRedo(bool undo)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  // The requests point at objects about to be replaced.
  GetGameState().m_Camera.m_lStack.clear();
  // Nothing the rebuild lets go of is freed and loaded again meanwhile.
  std::vector<std::shared_ptr<CResourceBase>> resources;
  if (g_GameServices.m_pResourceHandler)
    g_GameServices.m_pResourceHandler->GetAllResources(resources);
  level->m_SoundHandler.Clear();
  m_Selection.Clear(*level);

  CUndo& history = level->m_Undo;
  const int32_t count = static_cast<int32_t>(history.m_lSteps.size());
  int32_t& shown = history.m_iCurrentStep;
  const std::vector<int32_t>* selection = nullptr;
  if (undo && count > 1)
  {
    if (shown == -1)
      shown = count - 1;
    if (shown > 0)
    {
      --shown;
      history.Rebuild(history.m_lSteps[static_cast<size_t>(shown)].m_iChangeCount, history.m_Current);
      const CUndo::CAction& undone = history.m_lSteps[static_cast<size_t>(shown) + 1];
      selection = !undone.m_lSelectionBefore.empty()
                    ? &undone.m_lSelectionBefore
                    : &history.m_lSteps[static_cast<size_t>(shown)].m_lSelectionAfter;
      RecreateObjects(*level);
      if (shown == 0)
        level->m_iModified = kLevelUnmodified;
    }
  }
  else if (!undo && count > 1 && shown != -1 && shown < count - 1)
  {
    ++shown;
    const CUndo::CAction& redone = history.m_lSteps[static_cast<size_t>(shown)];
    history.Rebuild(redone.m_iChangeCount, history.m_Current);
    selection = &redone.m_lSelectionAfter;
    RecreateObjects(*level);
    if (shown + 1 == count)
    {
      shown = -1;
      level->m_iModified = kLevelModifiedCurrent;
    }
    else if (shown != 0)
      level->m_iModified = kLevelModifiedCurrent;
  }
  if (selection)
    m_Selection.SelectList(selection->data(), selection->size(), *level);
  RefreshSelection();
  // STAND-IN: the toolbar rebuild and the hover under the pointer come with the editor.
}

void CEdit::RefreshSelection()
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  if (level->m_pMainBall)
    level->ResetInPlace();
  else if (level->m_iActivityState >= kLevelSetUpWorld)
    level->Reload();
  std::vector<int32_t> kept;
  for (int32_t id : m_Selection.m_lSelected)
    if (CEditSelection::Resolve(id, *level))
      kept.push_back(id);
  // The restart may have reset the objects' flags: the marks go on again.
  m_Selection.SelectList(kept.data(), kept.size(), *level);
}
