#pragma once
// STAND-IN for the level editor until it arrives: the level being edited,
// the two selection lists, the hovered object, the view state, the images
// that the sound handler and the object editor services read, and the
// effect level's replay of its previews.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Vantro/Renders/D3D/ImageD3D.h"

class CLevel;
class CObject;

class CEditSelection
{
public:
  bool IsSelected(int32_t id) const { return std::find(m_lIds.begin(), m_lIds.end(), id) != m_lIds.end(); }
  // Links and groups selected through their parts are resolved by the
  // editor; the stand-in knows none.
  bool IsSelectedByParts(const CObject&) const { return false; }

  std::vector<int32_t> m_lIds; // selected object ids
};

class CEdit
{
public:
  // Each frame: in an effect level whose duration is not 0, once the game
  // clock has passed the level's start by that duration plus 30 frames, the
  // effect replay counter rises and the level's objects are rebuilt, so the
  // previews replay with new seeds from a new start.
  void Update();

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
