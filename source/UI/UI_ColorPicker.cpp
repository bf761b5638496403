/*
 * Lets the user choose a colour from a hue ring around a triangle that mixes the hue with white
 * and black. The colour is held twice, as packed bytes and as hue, saturation and grey, and the
 * two must be kept in step. Ring and triangle drags change the second form and go through
 * ColorFromHSV; a starting colour or an eyedropper pixel sets the bytes and goes through
 * HSVFromColor. Render places the handles by inverting the picking formulas, so a change to one
 * side needs the same change to the other.
 */
#include "UI/UI_ColorPicker.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "UI/UI_Buttons.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kDegreesPerRadian = 57.295776f;
constexpr Color32 kPanelFill = 0xB0FFFFFF;

// Splits the hue circle into six sectors of 60 degrees, with one channel rising or falling in
// each. Hue 90 gives 1.5, so sector 1 with f = 0.5: red 0.5, green 1, blue 0. The hue must be at
// least 0 and below 360, since 360 itself would land in the default case and give magenta instead
// of red.
void PureHueChannels(float hue, float& r, float& g, float& b)
{
  const float h = hue / 60.0f;
  const float sector = std::floor(h);
  const float f = h - sector;
  switch (static_cast<int>(sector))
  {
  case 0: r = 1.0f, g = f, b = 0.0f; break;
  case 1: r = 1.0f - f, g = 1.0f, b = 0.0f; break;
  case 2: r = 0.0f, g = 1.0f, b = f; break;
  case 3: r = 0.0f, g = 1.0f - f, b = 1.0f; break;
  case 4: r = f, g = 0.0f, b = 1.0f; break;
  default: r = 1.0f, g = 0.0f, b = 1.0f - f; break;
  }
}

uint32_t ChannelByte(float value) { return static_cast<uint32_t>(std::clamp(RoundHalfAway(value * 255.0f), 0, 255)); }

void EyedropperClicked(void* context, CUIControl*)
{
  // The context is the picker set in the constructor; its own callback gets the picker as sender,
  // not the button.
  auto* picker = static_cast<CUI_ColorPicker*>(context);
  picker->m_Eyedropper(picker);
}
} // namespace

// The angle runs clockwise from straight up with y pointing down, from 0 to just below a full
// turn: (0, -1) gives 0 and (1, 0) a quarter turn.
float VectorToAngle(float x, float y)
{
  // For a zero vector -y is negative zero, for which atan2 can return pi, so this case is answered
  // directly.
  if (x == 0.0f && y == 0.0f)
    return 0.0f;
  float angle = std::atan2(x, -y);
  if (angle < 0.0f)
    angle += kTwoPi;
  // Adding a full turn to a tiny negative angle can round up to the full turn itself.
  return angle >= kTwoPi ? 0.0f : angle;
}

CUI_ColorPicker::CUI_ColorPicker(const CIntRect& rect, Color32 colour) : m_uColour(colour)
{
  m_Rect = rect;
  LoadUIImage(m_RingImage, "edit/colorpicker_circle");
  LoadUIImage(m_HandleImage, "edit/colorpicker_handle");
  HSVFromColor();
  // Ring and triangle scale with the width less 10 pixels a side. A width of 220 gives s = 200:
  // radii 74 and 96, and a triangle 114 high and wide starting 42 left of the centre. Its tip is
  // then 72 from the centre, just inside the ring.
  const float s = static_cast<float>((rect.right - rect.left) - 20);
  const float centreX = static_cast<float>(rect.right - rect.left) * 0.5f + static_cast<float>(rect.left);
  m_iTriangleLeft = RoundHalfAway(centreX - 0.21f * s);
  m_iTriangleHalfHeight = RoundHalfAway(0.285f * s);
  m_fRingInner = 0.37f * s;
  m_fRingOuter = 0.48f * s;
  auto eyedropper = std::make_shared<CUI_ImageButton>(
    CIntPoint{((rect.right - rect.left) >> 1) + 100, ((rect.bottom - rect.top) >> 1) + 100}, "edit/colorpicker_eyedropper",
    0);
  // The callback keeps a raw pointer to this picker, so it must not fire once the picker is gone.
  eyedropper->m_Click = CUICallback(EyedropperClicked, this);
  AddChild(eyedropper);
  m_uFlags |= kUIFlag_HitTestable;
}

CVector2 CUI_ColorPicker::Centre() const
{
  const CIntRect r = GetAbsoluteRect();
  return CVector2{static_cast<float>(r.left) + static_cast<float>(r.right - r.left) * 0.5f,
                  static_cast<float>(r.top) + static_cast<float>(r.bottom - r.top) * 0.5f};
}

Color32 CUI_ColorPicker::PureHue(float hue)
{
  float r = 0.0f, g = 0.0f, b = 0.0f;
  PureHueChannels(hue, r, g, b);
  return 0xFF000000u | ChannelByte(r) << 16 | ChannelByte(g) << 8 | ChannelByte(b);
}

void CUI_ColorPicker::ColorFromHSV()
{
  float pure[3] = {};
  PureHueChannels(m_fHue, pure[0], pure[1], pure[2]);
  uint32_t bytes[3] = {};
  // Saturation blends from grey (0) to the pure hue (1). Hue 0 with saturation and grey both 0.5
  // gives 0.75, 0.25, 0.25, which is bytes 191, 64, 64. The alpha byte is kept.
  for (int i = 0; i < 3; ++i)
    bytes[i] = ChannelByte((pure[i] - m_fGrey) * m_fSaturation + m_fGrey);
  m_uColour = (m_uColour & 0xFF000000u) | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
  m_ColorChanged(this);
}

void CUI_ColorPicker::HSVFromColor()
{
  const float r = static_cast<float>((m_uColour >> 16) & 0xFF) / 255.0f;
  const float g = static_cast<float>((m_uColour >> 8) & 0xFF) / 255.0f;
  const float b = static_cast<float>(m_uColour & 0xFF) / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  // Equal channels have no hue and would divide by zero below, so the hue becomes 0. Drags do not
  // come through here, so dragging across grey keeps the hue.
  if (r == g && g == b)
  {
    m_fHue = 0.0f;
  }
  else
  {
    const float delta = max - min;
    float hue = 0.0f;
    // The largest channel picks the part of the circle. Red 1, green 0, blue 0.5 gives -0.5, so
    // -30 degrees, which wraps to 330.
    if (max == r)
      hue = (g - b) / delta;
    else if (max == g)
      hue = (b - r) / delta + 2.0f;
    else
      hue = (r - g) / delta + 4.0f;
    hue *= 60.0f;
    m_fHue = hue < 0.0f ? hue + 360.0f : hue;
  }
  // Saturation here is the plain spread of the channels, and grey undoes the blend in
  // ColorFromHSV: 0.75, 0.25, 0.25 gives 0.5 and 0.5. At full saturation grey has no effect and
  // the division would be by zero, so the middle is used.
  m_fSaturation = max - min;
  m_fGrey = m_fSaturation == 1.0f ? 0.5f : (m_fSaturation - max) / (m_fSaturation - 1.0f);
}

void CUI_ColorPicker::PickHue(const CIntPoint& point)
{
  const CVector2 c = Centre();
  // The x difference is reversed, so hue grows anticlockwise from the top: a point straight left
  // of the centre is 90 degrees.
  m_fHue = VectorToAngle(c.x - static_cast<float>(point.x), static_cast<float>(point.y) - c.y) * kDegreesPerRadian;
  // Float rounding of an angle just below a full turn.
  if (m_fHue >= 360.0f)
    m_fHue -= 360.0f;
  ColorFromHSV();
}

void CUI_ColorPicker::PickTriangle(const CIntPoint& point)
{
  const float side = 2.0f * static_cast<float>(m_iTriangleHalfHeight);
  const float x = static_cast<float>(point.x - m_iTriangleLeft);
  m_fSaturation = side > 0.0f ? std::clamp(x / side, 0.0f, 1.0f) : 0.0f;
  // The triangle's height at this saturation. With a side of 114, x = 57 gives saturation 0.5 and
  // e = 57; a point 19 below the middle then has grey 0.5 - 19/57, about 0.17. Clamping moves
  // points outside the triangle to its edge.
  const float e = (1.0f - m_fSaturation) * side;
  if (e != 0.0f)
  {
    const CIntRect r = GetAbsoluteRect();
    const int32_t centreY = r.top + (r.bottom - r.top) / 2;
    m_fGrey = std::clamp(0.5f - static_cast<float>(point.y - centreY) / e, 0.0f, 1.0f);
  }
  else
  {
    m_fGrey = 1.0f;
  }
  ColorFromHSV();
}

void CUI_ColorPicker::OnPointerDown(const CIntPoint& point, const CInputEvent&)
{
  // While the eyedropper image has pixels, a press only ends the picking: the last colour read
  // stays and no drag starts.
  if (m_EyedropperImage.HasPixels())
  {
    ReleaseCapture();
    m_EyedropperImage.Release();
    m_PickDone(this);
    return;
  }
  const CVector2 c = Centre();
  const float dx = static_cast<float>(point.x) - c.x, dy = static_cast<float>(point.y) - c.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  if (d >= m_fRingOuter)
    return;
  SetCapture();
  // Everything within the inner radius counts as the triangle. The mode chosen here lasts until
  // release, so a ring drag goes on changing the hue when the pointer leaves the ring.
  if (d > m_fRingInner)
  {
    m_iDragMode = Drag_Ring;
    PickHue(point);
  }
  else
  {
    m_iDragMode = Drag_Triangle;
    PickTriangle(point);
  }
}

void CUI_ColorPicker::OnPointerMove(const CIntPoint& point, const CInputEvent&)
{
  // The point is used directly as a pixel position, so it must lie inside the image before it is
  // read.
  if (m_EyedropperImage.HasPixels() && point.x > 0 && point.x < m_EyedropperImage.m_iWidth && point.y > 0 &&
      point.y < m_EyedropperImage.m_iHeight)
  {
    Color32 picked = 0;
    {
      // The lock covers only the read and is gone before m_ColorChanged runs.
      RenderLock lock;
      picked = m_EyedropperImage.ReadPixel(point.x, point.y);
    }
    m_uColour = (m_uColour & 0xFF000000u) | (picked & 0x00FFFFFFu);
    HSVFromColor();
    m_ColorChanged(this);
    return;
  }
  if (m_iDragMode == Drag_Ring)
    PickHue(point);
  else if (m_iDragMode == Drag_Triangle)
    PickTriangle(point);
}

void CUI_ColorPicker::OnPointerUp(const CInputEvent&)
{
  m_iDragMode = Drag_None;
  ReleaseCapture();
  m_PickDone(this);
}

void CUI_ColorPicker::Render(std::vector<CImageD3D*>& scratch)
{
  const CIntRect r = GetAbsoluteRect();
  FillRect(scratch,
           CRectF{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                  static_cast<float>(r.bottom)},
           CDrawParams(DrawMode_Alpha, kPanelFill));
  const CVector2 c = Centre();
  const float k = m_RingImage.m_iWidth > 0 ? static_cast<float>((r.right - r.left) - 20) / static_cast<float>(m_RingImage.m_iWidth) : 1.0f;
  if (m_RingImage.IsCreated() && m_RingImage.m_iWidth > 0)
    CImageBase::DrawCentered(m_RingImage, scratch, c, DrawMode_Alpha, 0xFFFFFFFF, {k, k});

  const float left = static_cast<float>(m_iTriangleLeft);
  const float half = static_cast<float>(m_iTriangleHalfHeight);
  CVertexBatch batch(scratch, AllocVertices(3 * sizeof(CVertex_VC), VertexFormat_VC), 3);
  if (auto* v = reinterpret_cast<CVertex_VC*>(batch.m_pCursor))
  {
    // White, pure hue and black at the corners, so the interpolated colours match the blend in
    // ColorFromHSV.
    v[0] = {left, c.y - half, 0.0f, 0xFFFFFFFF};
    v[1] = {left + 2.0f * half, c.y, 0.0f, PureHue(m_fHue)};
    v[2] = {left, c.y + half, 0.0f, 0xFF000000};
  }
  FlushVertices(VertexFormat_VC, batch, CDrawParams(DrawMode_Copy, 0xFFFFFFFF));

  if (m_HandleImage.IsCreated() && m_HandleImage.m_iWidth > 0)
  {
    const float s = m_fSaturation, g = m_fGrey;
    // The inverse of PickTriangle: saturation 0.5 and grey 1/6 with half = 57 give 19 below the
    // centre, as picked there.
    const CVector2 inTriangle{left + s * 2.0f * half, c.y - half + ((1.0f - g) * (1.0f - s) + s * 0.5f) * 2.0f * half};
    CImageBase::DrawCentered(m_HandleImage, scratch, inTriangle, DrawMode_Alpha, 0xFFFFFFFF, {k, k});
    const float radians = m_fHue / kDegreesPerRadian;
    const float radius = (m_fRingInner + m_fRingOuter) * 0.5f;
    // The inverse of PickHue, midway between the two radii; both sines are subtracted because hue
    // runs anticlockwise from the top.
    const CVector2 onRing{c.x - std::sin(radians) * radius, c.y - std::cos(radians) * radius};
    CImageBase::DrawCentered(m_HandleImage, scratch, onRing, DrawMode_Alpha, 0xFFFFFFFF, {k, k});
  }
  // The children come last, so the eyedropper button lies over the panel.
  CUIControl::Render(scratch);
}
