#pragma once
// What every drawable of a level's scene receives. Staged: the level's
// drawing fills it; until then callers fill the fields they need.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CImageD3D;
class CLevel;

// Category mask flags above the editor categories.
constexpr uint32_t kDrawMaskAllWhite = 0x80000000u;
constexpr uint32_t kDrawMaskArtFilter = 0x40000000u;
constexpr uint32_t kDrawMaskFlatEdit = 0x00800000u;
constexpr uint32_t kDrawMaskDrawModeFlag = 0x00200000u;

class CDrawContext
{
public:
  std::vector<CImageD3D*>* m_plScratchImages = nullptr;
  // The camera: screen = world x zoom - view offset.
  CVector2 m_ViewOffset;
  float m_fZoom = 1.0f;
  // The visible part of the level, level pixels.
  CFloatRect m_ViewRect{0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t m_uCategoryMask = 0xFFFFFFFFu;
  int32_t m_iViewMode = 0;
  Color32 m_BackgroundColor = 0xFF000000u;
  CLevel* m_pLevel = nullptr; // not owned
};
