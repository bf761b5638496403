#pragma once
// The view one scene list is drawn for in one frame: which scene, from which
// camera and into which target, with which category mask, drawing flags and
// editor view mode. SetupDrawContext (Kestrune_LevelDraw.cpp) fills it at the
// start of a composition; the drawables read it to cull themselves and to
// place art at a parallax depth. The object kinds know the same record as
// their draw context.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CImageD3D;
class CLevel;
class CScene2D;
class CGameState;
struct CKestrune_RenderResources;

class CDrawContext
{
public:
  // The rectangle as art at parallax p shows it (unchanged for p = 0): it
  // moves away from or towards the view's centre by s = D / (4c + D - 4),
  // c = 1 / (p + 1), D the depth of the view transform on top of the
  // renderer's view stack.
  CFloatRect ParallaxRect(const CFloatRect& rect, float parallax) const;
  // The same, with the scale flag first shrinking the rectangle about its
  // own centre by c, so that under the standard camera it keeps its size.
  CFloatRect ParallaxRectScaled(const CFloatRect& rect, float parallax, bool scale) const;
  // Whether the projected rectangle overlaps the visible world rectangle;
  // touching it at an edge is not enough.
  bool IsRectVisible(const CFloatRect& rect, float parallax, bool scale) const;
  // Whether the circle around the projected rectangle (its centre, half its
  // diagonal) overlaps the visible world rectangle.
  bool IsCircleVisible(const CFloatRect& rect, float parallax, bool scale) const;

  std::vector<CImageD3D*>* m_plScratchImages = nullptr; // the caller's
  CScene2D* m_pScene = nullptr;                         // not owned
  // The camera: x, y the view's top-left corner in screen pixels (level
  // pixels x zoom), z the zoom.
  CVector3 m_Camera{0.0f, 0.0f, 1.0f};
  // The view rectangle rounded outward.
  CIntRect m_ViewBounds;
  // The visible part of the level, level pixels.
  CFloatRect m_ViewRect{0.0f, 0.0f, 0.0f, 0.0f};
  // The draw layer (layer key >> 16) of the drawable being drawn.
  int32_t m_iCurrentLayer = 0;
  CKestrune_RenderResources* m_pRenderResources = nullptr; // not owned
  CGameState* m_pGameState = nullptr;                      // not owned
  CLevel* m_pLevel = nullptr;                              // not owned
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  CIntRect m_TargetRect;
  CMatrix4 m_ViewTransform = CMatrix4::Identity();
  // The category mask in the low bits, the drawing flags above.
  uint32_t m_uCategoryMask = 0xFFFFFFFFu;
  int32_t m_iViewMode = 0; // the editor's view mode
  // The level's geometry colour, which the editor drawing treats as plain.
  Color32 m_BackgroundColor = 0xFF000000u;
};

using CSceneView = CDrawContext;
