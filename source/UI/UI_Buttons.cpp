/*
 * Draws a set of simple controls and turns pointer presses into callbacks. A press captures the
 * pointer for the button, and the release gives the capture back before a click callback runs, so
 * the look and the outcome both depend on capture and hover. The drag button adds a state between
 * the two: its moves are measured from the press point until they count as a drag. Each Render
 * draws the control itself first and then calls the base class's Render.
 */
#include "UI/UI_Buttons.h"

#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Str.h"

namespace
{
constexpr Color32 kShapeFill = 0xB0FFFFFF;
constexpr Color32 kPressedOverlay = 0x20FFFFFF;
constexpr Color32 kHoverOverlay = 0x10FFFFFF;

CRectF ToRectF(const CIntRect& r)
{
  return CRectF{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                static_cast<float>(r.bottom)};
}

void FillAbsoluteRect(const CUIControl& control, std::vector<CImageD3D*>& scratch, DrawMode mode, Color32 colour)
{
  FillRect(scratch, ToRectF(control.GetAbsoluteRect()), CDrawParams(mode, colour));
}

// The overlay of solid buttons: pressed (or active), hovered, or nothing.
void DrawSolidOverlay(const CUIControl& control, std::vector<CImageD3D*>& scratch, bool active)
{
  // Hover is needed as well as capture, so a held button loses its pressed look while the pointer
  // is off it, when a release would not click either.
  const bool hovered = control.IsHovered();
  if (active || (hovered && control.HasCapture()))
    FillAbsoluteRect(control, scratch, DrawMode_Add, kPressedOverlay);
  else if (hovered)
    FillAbsoluteRect(control, scratch, DrawMode_Add, kHoverOverlay);
}

// Callbacks can take a control out of the tree, so a parent pointer alone is not enough: the
// parent must still list the control.
bool InParentList(const CUIControl& control) { return control.m_pParent && control.m_pParent->HasChild(&control); }
} // namespace

void LoadUIImage(CImageD3D& image, const char* name)
{
  char path[256];
  StrFormat256(path, "data/%s", name ? name : "");
  LoadImage(image, path, -1, ImageFlag_LoadQuiet);
  if (!image.IsCreated())
    LogPrintF("Could not open %s", 1, path);
}

CUI_Shape::CUI_Shape(const CIntRect& rect)
{
  // Clear comes first so that nothing it resets can undo the rectangle and flags set below.
  Clear();
  m_Rect = rect;
  m_uFlags &= ~kUIFlag_ValueMask;
}

void CUI_Shape::Render(std::vector<CImageD3D*>& scratch)
{
  FillAbsoluteRect(*this, scratch, DrawMode_Alpha, kShapeFill);
  CUIControl::Render(scratch);
}

CUI_ColoredShape::CUI_ColoredShape(const CIntRect& rect, uint32_t flagsValue, Color32 colour) : m_uColour(colour)
{
  Clear();
  m_Rect = rect;
  // Only the bits inside kUIFlag_ValueMask come from the caller; the others stay as Clear left
  // them.
  m_uFlags = (m_uFlags & ~kUIFlag_ValueMask) | (flagsValue & kUIFlag_ValueMask);
}

void CUI_ColoredShape::Render(std::vector<CImageD3D*>& scratch)
{
  FillAbsoluteRect(*this, scratch, DrawMode_Alpha, m_uColour);
  CUIControl::Render(scratch);
}

void UIButtonClickRule(CUIControl& button, const CUICallback& click)
{
  // Capture goes first, so it is released even when no click follows. The callback comes last and
  // the button is not touched after it.
  button.ReleaseCapture();
  if (!InParentList(button))
    return;
  if (button.IsHovered())
    click(&button);
}

CUI_ImageButton::CUI_ImageButton(const CIntPoint& centre, const char* imageName, uint32_t flagsValue)
{
  LoadUIImage(m_Image, imageName);
  // Right and bottom are built from left and top, so an odd size is kept whole: a width of 25
  // centred on 100 gives 88 to 113.
  m_Rect.left = centre.x - (m_Image.m_iWidth >> 1);
  m_Rect.top = centre.y - (m_Image.m_iHeight >> 1);
  m_Rect.right = m_Rect.left + m_Image.m_iWidth;
  m_Rect.bottom = m_Rect.top + m_Image.m_iHeight;
  m_uFlags = flagsValue | kUIFlag_HitTestable;
}

void CUI_ImageButton::Render(std::vector<CImageD3D*>& scratch)
{
  if (m_Image.IsCreated() && m_Image.m_iWidth > 0)
  {
    const CIntRect r = GetAbsoluteRect();
    const CVector2 centre{r.left + (r.right - r.left) * 0.5f, r.top + (r.bottom - r.top) * 0.5f};
    CImageBase::DrawCentered(m_Image, scratch, centre, DrawMode_Alpha, 0xFFFFFFFF, {1.0f, 1.0f});
    const bool hovered = IsHovered();
    // The highlight is the picture added onto itself, so it follows the image and not its
    // rectangle.
    if (hovered)
      CImageBase::DrawCentered(m_Image, scratch, centre, DrawMode_Add, HasCapture() ? kPressedOverlay : kHoverOverlay,
                               {1.0f, 1.0f});
  }
  CUIControl::Render(scratch);
}

void CUI_ImageButton::OnPointerDown(const CIntPoint&, const CInputEvent&) { SetCapture(); }

void CUI_ImageButton::OnPointerUp(const CInputEvent&) { UIButtonClickRule(*this, m_Click); }

CUI_SolidButton::CUI_SolidButton(const CIntRect& rect, uint32_t flagsValue)
{
  m_Rect = rect;
  m_uFlags = flagsValue | kUIFlag_HitTestable;
}

void CUI_SolidButton::Render(std::vector<CImageD3D*>& scratch)
{
  DrawSolidOverlay(*this, scratch, m_bActive);
  CUIControl::Render(scratch);
}

void CUI_SolidButton::OnPointerDown(const CIntPoint&, const CInputEvent&) { SetCapture(); }

void CUI_SolidButton::OnPointerUp(const CInputEvent&) { UIButtonClickRule(*this, m_Click); }

CUI_SolidDragButton::CUI_SolidDragButton(const CIntRect& rect, uint32_t flagsValue)
{
  m_Rect = rect;
  m_uFlags = flagsValue | kUIFlag_HitTestable;
}

void CUI_SolidDragButton::Render(std::vector<CImageD3D*>& scratch)
{
  DrawSolidOverlay(*this, scratch, false);
  CUIControl::Render(scratch);
}

void CUI_SolidDragButton::OnPointerDown(const CIntPoint& point, const CInputEvent&)
{
  SetCapture();
  // The callback runs before the new press is stored, so during it m_PressPoint and m_bDragging
  // still hold the previous press's values.
  m_Press(this);
  m_PressPoint = point;
  m_bDragging = false;
}

void CUI_SolidDragButton::OnPointerMove(const CIntPoint& point, const CInputEvent&)
{
  if (!HasCapture())
    return;
  // Widened first, so that subtracting two 32-bit coordinates cannot overflow.
  const int64_t dx = static_cast<int64_t>(m_PressPoint.x) - point.x;
  const int64_t dy = static_cast<int64_t>(m_PressPoint.y) - point.y;
  if (!m_bDragging)
  {
    // A move of (3, 4) gives 25 and is still a press; (3, 5) gives 34 and starts the drag. Once
    // started, the distance is no longer tested, so moving back near the press point keeps
    // reporting.
    if (dx * dx + dy * dy <= kUIDragThresholdSquared)
      return;
    m_bDragging = true;
  }
  m_DragOffset = CIntPoint{static_cast<int32_t>(dx), static_cast<int32_t>(dy)};
  m_Drag(this);
}

void CUI_SolidDragButton::OnPointerUp(const CInputEvent&)
{
  if (!HasCapture())
    return;
  // One of these two runs before any click. A drag released over the button therefore gets
  // m_DragEnd and then m_Click.
  if (m_bDragging)
    m_DragEnd(this);
  else
    m_PlainRelease(this);
  // The callback just run may have removed the button, and then no click follows.
  if (!InParentList(*this))
    return;
  ReleaseCapture();
  if (InParentList(*this) && IsHovered())
    m_Click(this);
}

CUI_ImageRef::CUI_ImageRef(const CIntPoint& centre, CImageBase* image, Color32 colour, float scale)
    : m_pImage(image), m_uColour(colour), m_fScale(scale)
{
  // A null image counts as size zero, which leaves an empty rectangle at the centre.
  const int32_t width = image ? image->m_iWidth : 0;
  const int32_t height = image ? image->m_iHeight : 0;
  // The scaled size is rounded before it is halved: 50 at scale 0.5 gives 25, then 12, so the
  // rectangle is 24 wide. It is worked out only here; a later change of m_fScale or m_pImage
  // alters the drawing but not the rectangle.
  const int32_t halfWidth = RoundHalfAway(static_cast<float>(width) * scale) >> 1;
  const int32_t halfHeight = RoundHalfAway(static_cast<float>(height) * scale) >> 1;
  m_Rect = CIntRect{centre.x - halfWidth, centre.y - halfHeight, centre.x + halfWidth, centre.y + halfHeight};
}

void CUI_ImageRef::Render(std::vector<CImageD3D*>& scratch)
{
  if (m_pImage && m_pImage->m_iWidth > 0)
  {
    const CIntRect r = GetAbsoluteRect();
    const CVector2 centre{r.left + (r.right - r.left) * 0.5f, r.top + (r.bottom - r.top) * 0.5f};
    CImageBase::DrawCentered(*m_pImage, scratch, centre, DrawMode_Alpha, m_uColour, {m_fScale, m_fScale});
  }
  CUIControl::Render(scratch);
}
