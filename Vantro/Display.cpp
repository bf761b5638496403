/*
 * Keeps up to eight output surfaces with per-slot data, and works out the screen's physical size.
 * AddDisplay either records the size of a surface made elsewhere or creates an image, then notes
 * the slot's flags. Slot 0 also sets the diagonal in inches from the density at that moment, so a
 * density set later takes effect at the next AddDisplay for slot 0.
 */
#include "Vantro/Display.h"

#include <cmath>
#include <cstring>

#include "Vantro/Log.h"

CDisplay::CDisplay() = default;

CDisplay::~CDisplay()
{
  for (int i = kDisplaySlots - 1; i >= 0; --i)
    m_aImages[i].Release();
}

void CDisplay::ReleaseAll()
{
  for (CImageD3D& image : m_aImages)
    image.Release();
}

void CDisplay::SetPPI(int32_t ppi) { m_iPixelsPerInch = ppi; }

void CDisplay::SetPPIFromXY(float x, float y)
{
  // The length of the vector (x, y), not an average: 96 and 96 give 136.
  float d = std::sqrt(x * x + y * y);
  m_iPixelsPerInch = static_cast<int32_t>(std::lround(d));
}

int CDisplay::AddDisplay(int index, int width, int height, int format, uint32_t flags)
{
  if (index < 0 || index >= kDisplaySlots)
  {
    VASSERT(false);
    return index;
  }
  CImageD3D& image = m_aImages[index];
  if (flags & kDisplayFlagExternal)
  {
    if (width >= 1 && height >= 1)
    {
      image.Release();
      image.m_iWidth = width;
      image.m_iHeight = height;
      image.m_iTextureWidth = (width + 3) & ~3;
      image.m_iTextureHeight = (height + 3) & ~3;
      image.m_uFormat = static_cast<uint16_t>(format == -1 ? 0 : format);
      image.m_uFlags = 0x23;
    }
    else
    {
      ReportAssert("Vantro/Image", 406);
    }
  }
  else
  {
    image.Create(width, height, format, 0x22);
  }
  m_aiSlotFlags[index] = static_cast<int32_t>(flags);
  // The highest index used plus one, so gaps count: slot 2 added first gives 3.
  if (index + 1 > m_iDisplayCount)
    m_iDisplayCount = index + 1;
  if (index == 0)
  {
    float d = std::sqrt(static_cast<float>(width) * width + static_cast<float>(height) * height);
    // At 1920 x 1080 and 165 pixels per inch, 2203 / 165 is about 13.35 inches. A density of 0
    // gives 0 instead of dividing.
    m_fDiagonal = m_iPixelsPerInch ? d / static_cast<float>(m_iPixelsPerInch) : 0.0f;
    LogPrintF("AddDisplay: %ix%i, Physical Size: %.2f'', pixel diagonal %.2f, PPI %i", true, width, height,
              static_cast<double>(m_fDiagonal), static_cast<double>(d), m_iPixelsPerInch);
  }
  return index;
}

void CDisplay::SetSlotData(int index, uint64_t value, float scale)
{
  if (index < 0 || index >= kDisplaySlots || m_aImages[index].m_iWidth == 0)
    return;
  m_auSlotData[index] = value;
  m_afSlotScale[index] = scale;
}

void CDisplay::SetSlotFlags(int index, int32_t flags)
{
  if (index >= 0 && index < kDisplaySlots)
    m_aiSlotFlags[index] = flags;
}

void CDisplay::GetSlotOffset(int index, float& x, float& y) const
{
  x = y = 0.0f;
  if (index < 0 || index >= kDisplaySlots)
    return;
  float pair[2];
  // The first four bytes in memory are x, the next four y.
  memcpy(pair, &m_auSlotData[index], sizeof(pair));
  x = pair[0];
  y = pair[1];
}
