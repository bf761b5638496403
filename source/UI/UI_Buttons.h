#pragma once
// Ready-made controls: plain and coloured rectangles, image and solid
// buttons, a drag button and an image reference. All draw at the control's
// absolute rectangle.

#include <cstdint>
#include <vector>

#include "UI/UI_Control.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

// Squared distance a drag button's pointer must pass before a move is a drag.
constexpr int32_t kUIDragThresholdSquared = 25;

// Loads "data/" + name (null gives "data/" alone); a missing file leaves the
// image empty and is logged.
void LoadUIImage(CImageD3D& image, const char* name);

// Fills its rectangle with 0xB0FFFFFF.
class CUI_Shape : public CUIControl
{
public:
  explicit CUI_Shape(const CIntRect& rect);
  void Render(std::vector<CImageD3D*>& scratch) override;
};

class CUI_ColoredShape : public CUIControl
{
public:
  CUI_ColoredShape(const CIntRect& rect, uint32_t flagsValue, Color32 colour);
  void Render(std::vector<CImageD3D*>& scratch) override;

  Color32 m_uColour = 0;
};

// Click rule, for image and solid buttons on pointer up: the root's capture
// goes; a button still in its parent's list and hovered calls its callback.
void UIButtonClickRule(CUIControl& button, const CUICallback& click);

class CUI_ImageButton : public CUIControl
{
public:
  // The rectangle is the image's size centred on the point.
  CUI_ImageButton(const CIntPoint& centre, const char* imageName, uint32_t flagsValue);
  void Render(std::vector<CImageD3D*>& scratch) override;
  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerUp(const CInputEvent& event) override;

  CImageD3D m_Image;
  CUICallback m_Click;
};

class CUI_SolidButton : public CUIControl
{
public:
  CUI_SolidButton(const CIntRect& rect, uint32_t flagsValue);
  void Render(std::vector<CImageD3D*>& scratch) override;
  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerUp(const CInputEvent& event) override;

  bool m_bActive = false;
  CUICallback m_Click;
};

// Tells a drag (beyond kUIDragThresholdSquared) from a plain press and release.
class CUI_SolidDragButton : public CUIControl
{
public:
  CUI_SolidDragButton(const CIntRect& rect, uint32_t flagsValue);
  void Render(std::vector<CImageD3D*>& scratch) override;
  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerMove(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerUp(const CInputEvent& event) override;

  bool m_bDragging = false;
  CIntPoint m_PressPoint;
  CUICallback m_Click;
  CUICallback m_Press;
  CUICallback m_Drag;
  CUICallback m_DragEnd;
  CUICallback m_PlainRelease;
  // Press point minus the current point.
  CIntPoint m_DragOffset;
};

// Draws an image its owner keeps alive.
class CUI_ImageRef : public CUIControl
{
public:
  CUI_ImageRef(const CIntPoint& centre, CImageBase* image, Color32 colour, float scale);
  void Render(std::vector<CImageD3D*>& scratch) override;

  CImageBase* m_pImage = nullptr;
  Color32 m_uColour = 0xFFFFFFFF;
  float m_fScale = 1.0f;
};
