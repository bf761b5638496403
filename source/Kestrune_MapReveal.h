#pragma once
// The world map's fog of war: the reveal grid's rule (which cells a point
// uncovers) and the two drawings of the fog image, rebuilt from the grid
// and stamped open around a point. The grid covers the fog art's rectangle
// (the world-map bounds) with 192 x 102 cells; 0 is revealed.

#include <cstdint>
#include <memory>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CImageBase;
class CImageD3D;
class CGfxItem;

// A quest place and the ball both uncover the grid around the point this
// far below the one they stand at (world-map pixels).
constexpr float kMapRevealGridDrop = 200.0f;
// Squares of one draw: each batch stays under 64 KiB of vertices.
constexpr int32_t kFogStaticBatch = 582;
constexpr int32_t kFogRevealBatch = 816;
constexpr const char kFogEraserImage[] = "map/fogofwar_eraser";
constexpr const char kFogTextureImage[] = "map/fogofwar_texture";

// The grid's cells around the world-map point: 4 cells wide and 2 high from
// ((x - x0) / (x1 - x0) * 192 - 1.5, (y + 200 - y0) / (y1 - y0) * 102 - 0.5),
// clipped to the grid, set to 0. The one rule of quest places and of the
// map screen's ball; false when nothing of the grid was touched.
bool RevealMapGridAt(CImageBase& grid, const CFloatRect& fogRect, const CVector2& point);

// The two brushes of the fog drawings; empty images draw nothing.
struct CFogBrushes
{
  std::shared_ptr<CImageD3D> m_spEraser;  // soft round blot, white with alpha
  std::shared_ptr<CImageD3D> m_spTexture; // the cloud texture of revealed cells
};
// The brushes from the game's resource handler, fetched once; let go
// before the renderer goes.
CFogBrushes& GetFogBrushes();
void ReleaseFogBrushes();

// Under the render lock into the fog image: cleared, its bottom 4 rows
// filled with the haze colour, the fog art's picture stretched over it, then
// every revealed cell drawn with the fog texture and cut out by the eraser
// ("fogofwar_static", then "fogofwar_reveal"), squares placed and turned by
// MinstdNext.
void RebuildFogImage(CImageD3D& fog, const CGfxItem& fogArt, const CImageBase& grid, const CFogBrushes& brushes);
// Under the render lock: two erasers of half size 110 cut out of the fog
// image around the world-map point, placed and turned by MinstdNext.
void RevealMapAt(CImageD3D& fog, const CFloatRect& fogRect, const CVector2& point, const CFogBrushes& brushes);
