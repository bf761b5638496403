#pragma once
// The colour picker: a hue ring around a triangle of saturation and grey,
// and an eyedropper that picks from a captured image. Its geometry is
// computed from the rectangle in the parent's coordinates, so its parent
// sits at the screen origin.

#include <cstdint>
#include <vector>

#include "UI/UI_Control.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

// The clockwise angle of a screen vector from straight up, in radians,
// 0 <= angle < 2 pi (0 for the zero vector).
float VectorToAngle(float x, float y);

class CUI_ColorPicker : public CUIControl
{
public:
  enum DragMode : int32_t
  {
    Drag_None = 0,
    Drag_Ring = 1,
    Drag_Triangle = 2,
  };

  CUI_ColorPicker(const CIntRect& rect, Color32 colour);

  void Render(std::vector<CImageD3D*>& scratch) override;
  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerMove(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerUp(const CInputEvent& event) override;

  // Hue from the point's direction around the centre: 0 straight up, growing
  // counter-clockwise on screen.
  void PickHue(const CIntPoint& point);
  // Saturation and grey from the point, clamped onto the triangle.
  void PickTriangle(const CIntPoint& point);
  // The colour's red, green and blue from hue, saturation and grey (alpha
  // kept); then the colour-changed callback.
  void ColorFromHSV();
  void HSVFromColor();
  // Opaque pure hue of the hue in degrees.
  static Color32 PureHue(float hue);

  CUICallback m_ColorChanged;
  CUICallback m_PickDone;
  CUICallback m_Eyedropper;
  CImageD3D m_RingImage;
  CImageD3D m_HandleImage;
  int32_t m_iTriangleLeft = 0;
  int32_t m_iTriangleHalfHeight = 0;
  float m_fRingInner = 0.0f;
  float m_fRingOuter = 0.0f;
  Color32 m_uColour = 0;
  // Degrees.
  float m_fHue = 0.0f;
  float m_fSaturation = 0.0f;
  float m_fGrey = 0.0f;
  int32_t m_iDragMode = Drag_None;
  // Holds a screen capture while the eyedropper is active.
  CImageD3D m_EyedropperImage;

private:
  CVector2 Centre() const;
};
