#pragma once
// STAND-IN for the level editor until it arrives: the level being edited,
// the hovered object, the view state, the images that the sound handler and
// the object editor services read, the effect level's replay of its
// previews, and the selection refresh after an undo step. Its selections
// and its undo and redo are the editor's own.

#include <cstdint>
#include <vector>

#include "Edit/Kestrune_EditSelection.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CLevel;

class CEdit
{
public:
  // Each frame: in an effect level whose duration is not 0, once the game
  // clock has passed the level's start by that duration plus 30 frames, the
  // effect replay counter rises and the level's objects are rebuilt, so the
  // previews replay with new seeds from a new start.
  void Update();
  // ctrl+Z (undo) and shift+ctrl+Z or ctrl+Y (redo): the edited level
  // rebuilt from its history at the step before or after the shown one,
  // with that step's selection.
  void UndoRedo(bool undo);
  // STAND-IN (the level editor replaces it): drops the selected ids that no
  // longer resolve and restarts a set-up level in place.
  void RefreshSelection();

  CLevel* m_pLevel = nullptr; // not owned
  CEditSelection m_Selection;
  CEditSelection m_SecondSelection;
  int32_t m_iHoveredId = -1;    // an id of the edited level, or a world-map area id | 0x400000
  bool m_bShowImpulseTrail = false;
  CImageD3D m_LineImage;
  CImageD3D m_HandleImage;
  CImageD3D m_SelectedHandleImage;
  CImageD3D m_HandleOverlayImages[3];
};
