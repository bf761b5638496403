#pragma once
// A soft glow of a colour around an object's drawn silhouette: the object's
// drawing between Begin and End lands in an off-screen picture, which End
// blurs (vertically, then horizontally into the glow colour) onto the real
// target before drawing the object itself on top. Highlights do not nest.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"
#include "Vantro/ValueText.h"

class CImageD3D;

constexpr const char kHighlightPictureName[] = "highlight_1";
constexpr const char kHighlightBlurName[] = "highlight_2";
constexpr uint32_t kHighlightTargetFlags = 0x10480;
// Screen pixels the glow gets on every side besides the growth.
constexpr float kHighlightMargin = 4.0f;

// The pool the highlights borrow from when set (a test's own), else the
// application's.
struct CHighlightResources
{
  CRenderTargetPool* m_pPool = nullptr; // not owned
};
CHighlightResources& GetHighlightResources();

class CHighlight
{
public:
  // The object's rectangle in world units, the camera (x, y the top-left in
  // screen pixels, z the zoom) and how much the rectangle grows (0.1 is a
  // tenth in each direction).
  void Begin(const CFloatRect& objectRect, const CVector3& camera, float growth);
  // The glow of the colour on the caller's target, then the object drawn with
  // the caller's parameters.
  void End(std::vector<CImageD3D*>& scratchImages, const CVector3& camera, const CDrawParams& params, Color32 glow);

  CFloatRect m_WorldRect;  // the object's rectangle grown
  CFloatRect m_ScreenRect; // clamped to the render target
  CImageD3D* m_pPicture = nullptr; // "highlight_1" while open
};
