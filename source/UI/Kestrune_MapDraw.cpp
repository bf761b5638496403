// The map screen's overlays: markers, routes, quest labels, the player's
// marker and the zoom prompt; and the ball's path into the reveal grid.

#include "UI/Kestrune_Map.h"

// Skeleton: the drawing comes next.
void CKestrune_Map::DrawWorldMarkers(const CDrawContext&) {}
void CKestrune_Map::Draw(std::vector<CImageD3D*>&) {}
void CKestrune_Map::DrawZoomPrompt(std::vector<CImageD3D*>&) {}
float CKestrune_Map::DrawQuestLabel(std::vector<CImageD3D*>&, int32_t, int32_t) { return 0.0f; }
