#pragma once
// The world-map link kind: the path between two map areas that the editor
// draws on the world map, two cubic curves bent through the overlap of the
// areas' boxes.

#include <cstdint>
#include <memory>
#include <vector>

#include "Objects/Kestrune_ObjectLink.h"
#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CDrawContext;

// How finely each half of the path is flattened, and into how many points.
constexpr float kMapLinkFlattenTolerance = 0.5f;
constexpr int32_t kMapLinkHalfPointsMax = 63;
// The length of the direction vector across the path.
constexpr float kMapLinkDirectionLength = 8.0f;
// The beam the editor draws along the path, and how near (screen pixels) a
// click must come to it.
constexpr float kMapLinkBeamWidth = 64.0f;
constexpr float kMapLinkHitPixels = 8.0f;

// Kind 102 "map_link": joins two map areas (kind 101); only the link base's
// keys "node_l", "node_r" and "material" are stored.
class CObject_Map_Link : public CObject_LinkBase
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Resolves both areas and joins their link lists.
  void Reset() override;
  // The path, its bounds, the direction and the position halfway along.
  void Create() override { BuildPath(); }
  bool EditHitTest(const CVector2& point) const override;
  CIntRect GetBounds() const override { return m_Bounds; }

  // Empty when an area is missing, or when the middle point falls on
  // either area's centre or both centres coincide.
  void BuildPath();

  CObject_NodeBase* m_pNodeL = nullptr; // resolved at reset; both null unless both were found
  CObject_NodeBase* m_pNodeR = nullptr;
  std::vector<CIntPoint> m_lPath;
  // The path as the beam drawing takes it, so that a frame builds nothing.
  std::vector<CVector2> m_lDrawPath;
  CIntRect m_Bounds{0, 0, 0, 0};
  // Across the line from the left area's centre to the right one's.
  CVector2 m_Direction{0.0f, 0.0f};
  // The map screen's beam image, held from the first drawing on.
  std::shared_ptr<CImageD3D> m_spBeam;
};
