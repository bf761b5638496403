#pragma once
// The game's scene list, as every level holds one: its drawing pass draws
// the lists of several views at once (the current level and its visible
// neighbours), merged in key order, so that a draw layer of one level never
// covers a higher draw layer of another.

#include <cstdint>

#include "Scene2D.h"

// Views one pass merges at most.
constexpr int32_t kMaxSceneViews = 33;

class CScene2DKestrune : public CScene2D
{
public:
  // Each view's list from the first key up to firstKey + keyCount (never
  // past kSceneEndKey), drawn under that view's transform; on equal keys the
  // lower view draws first. This list itself is drawn only when a view
  // names it. More than kMaxSceneViews views is fatal.
  void Render(CSceneView* views, int32_t viewCount, uint32_t firstKey, uint32_t keyCount) override;
};

// The id the editor's flat drawing of level objects coloured last.
int32_t GetFlatColorId();
