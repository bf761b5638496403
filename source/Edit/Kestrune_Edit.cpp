// STAND-IN: see Kestrune_Edit.h.
#include "Edit/Kestrune_Edit.h"

#include "FxSystem.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectFxNodes.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"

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
