/*
 * Holds a short list of button prompts, draws them as two columns growing upwards from the bottom
 * corners, and runs the callback of the prompt whose action is fired. A prompt's place in the list
 * also selects its label image, so Add and Clear release that image to keep an old label from
 * appearing under a new prompt. Draw renders a label the first time it is needed and reuses it in
 * later frames.
 */
#include "UI/UI_SystemButton.h"

#include <cstring>

#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/ValueText.h"

namespace
{
// R(v): a 1080-line length at the target's height, rounded half away.
int32_t ScaledLength(float value, float f) { return RoundHalfAway(value * f); }
} // namespace

// Defined here because destroying the unique_ptr members needs the complete CImageD3D, which the
// header only declares.
CSystemButtonBar::CSystemButtonBar() = default;
CSystemButtonBar::~CSystemButtonBar() = default;

bool CSystemButtonBar::Add(const CSystemButton& button)
{
  if (m_iCount >= kMaxButtons)
  {
    ++m_iRefused;
    LogPrintF("Button prompt of action %d refused: all %d places are taken", 1, button.m_iAction, kMaxButtons);
    return false;
  }
  m_aButtons[m_iCount] = button;
  if (m_aupLabelImages[m_iCount])
    m_aupLabelImages[m_iCount]->Release();
  ++m_iCount;
  return true;
}

void CSystemButtonBar::Clear()
{
  for (int32_t i = 0; i < m_iCount; ++i)
  {
    m_aButtons[i].m_sLabel.clear();
    if (m_aupLabelImages[i])
      m_aupLabelImages[i]->Release();
  }
  m_iCount = 0;
}

bool CSystemButtonBar::HasAction(int32_t action) const
{
  for (int32_t i = 0; i < m_iCount; ++i)
  {
    if (m_aButtons[i].m_iAction == action)
      return true;
  }
  return false;
}

bool CSystemButtonBar::Fire(int32_t action)
{
  for (int32_t i = 0; i < m_iCount; ++i)
  {
    const CSystemButton& button = m_aButtons[i];
    if (button.m_iAction != action)
      continue;
    // Copied: the callback may clear the list.
    const SystemButtonCallback callback = button.m_pfnCallback;
    void* object = button.m_pObject;
    if (callback)
      callback(object, 0);
    // A prompt without a callback still counts as found, and later prompts of the same action are
    // not tried.
    return true;
  }
  return false;
}

CImageD3D* CSystemButtonBar::FindGlyph(int32_t action) const
{
  for (const auto& [glyphAction, glyph] : m_lGlyphs)
  {
    if (glyphAction == action)
      return glyph;
  }
  return nullptr;
}

bool CSystemButtonBar::GetPromptCentre(int32_t placement, int32_t index, const CIntPoint& targetSize, CVector2& centre)
{
  // The factor is 1/1080, so lengths are given for a 1080-line target. At 1920x1080, index 1 at
  // the bottom right lands at x = 1920 - 160 = 1760 and y = 1080 - 112 - 64 = 904. The row step is
  // rounded before it is multiplied, which keeps the rows evenly spaced.
  const float f = static_cast<float>(targetSize.y) * 0.0009259259f;
  const int32_t y = targetSize.y - ScaledLength(112.0f, f) - ScaledLength(64.0f, f) * index;
  if (placement == SystemButton_BottomRight)
    centre = CVector2{static_cast<float>(targetSize.x - ScaledLength(160.0f, f)), static_cast<float>(y)};
  else if (placement == SystemButton_BottomLeft)
    centre = CVector2{static_cast<float>(ScaledLength(160.0f, f)), static_cast<float>(y)};
  else
    return false;
  return true;
}

void CSystemButtonBar::Draw(std::vector<CImageD3D*>& scratch, CFontBase* labelFont)
{
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!target || m_iCount == 0)
    return;
  const CIntPoint size{target->m_iWidth, target->m_iHeight};
  const float f = static_cast<float>(size.y) * 0.0009259259f;
  int32_t columnIndex[2] = {0, 0};
  for (int32_t i = 0; i < m_iCount; ++i)
  {
    const CSystemButton& button = m_aButtons[i];
    CImageD3D* glyph = FindGlyph(button.m_iAction);
    if (!glyph)
    {
      ReportAssert(__FILE__, __LINE__);
      continue;
    }
    // Also guards the array below: the two drawn placements are 0 and 1 and serve directly as
    // indices into columnIndex.
    if (button.m_iPlacement != SystemButton_BottomRight && button.m_iPlacement != SystemButton_BottomLeft)
      continue;
    CVector2 centre;
    // The row counter advances only for prompts that get drawn, so skipped ones leave no gap in
    // the column.
    GetPromptCentre(button.m_iPlacement, columnIndex[button.m_iPlacement]++, size, centre);
    DrawImage(scratch, centre, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF, glyph), CVector2{f, f}, 0.0f);
    if (button.m_sLabel.empty() || !labelFont)
      continue;
    if (!m_aupLabelImages[i])
      m_aupLabelImages[i] = std::make_unique<CImageD3D>();
    CImageD3D& label = *m_aupLabelImages[i];
    if (!label.IsCreated())
      labelFont->RenderOutlinedTextToImage(scratch, button.m_sLabel.c_str(), static_cast<int>(button.m_sLabel.size()), label, 0,
                                           0, 0, 0, nullptr);
    if (label.m_iWidth <= 0)
      continue;
    const float scale = 0.8f * f;
    // The factor 0.4 is half the label scale of 0.8, so the text line is centred on the glyph and
    // then raised by 3 pixels. With f = 1 and a line height of 30, the top lies 12 + 3 = 15 above
    // the centre.
    const CVector2 topLeft{centre.x + static_cast<float>(ScaledLength(40.0f, f)),
                           centre.y - (0.4f * f * static_cast<float>(labelFont->m_iLineHeight) + 3.0f)};
    // DrawImage is given a centre, as for the glyph, so half the scaled image size is added to the
    // top-left corner.
    const CVector2 labelCentre{topLeft.x + 0.5f * scale * static_cast<float>(label.m_iWidth),
                               topLeft.y + 0.5f * scale * static_cast<float>(label.m_iHeight)};
    DrawImage(scratch, labelCentre, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF, &label), CVector2{scale, scale}, 0.0f);
  }
}
