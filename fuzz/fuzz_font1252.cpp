// A bitmap font from arbitrary glyph-sheet pixels and arbitrary text:
//   byte 0   format (0 BGRA, 1 8-bit, else the refused grey-alpha)
//   byte 1   width - 1          byte 2   height - 2
//   byte 3   bit 0: the digit order, else the full glyph order
//   then the pixels row by row (zeros when the input ends), then the text.
// The table is built, the text measured, laid out and drawn into memory
// images, with and without a fallback font.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Vantro/Font1252.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"

namespace
{
bool MakeFont(CFont1252& font, const uint8_t* data, size_t size)
{
  const int format = data[0] == 0 ? ImageFormat_BGRA : data[0] == 1 ? ImageFormat_8Bit : ImageFormat_GreyAlpha8;
  const int width = data[1] + 1;
  const int height = data[2] % 64 + 2;
  CImageD3D& image = font.m_GlyphImage;
  image.Create(width, height, format, ImageFlag_KeepPixels);
  memset(image.m_Pixels.Data(), 0, static_cast<size_t>(image.m_Pixels.Size()));
  const size_t row = static_cast<size_t>(width) * GetImageFormatInfo(format)->m_iBytes;
  const size_t pitch = static_cast<size_t>(image.m_iTextureWidth) * GetImageFormatInfo(format)->m_iBytes;
  size_t at = 4;
  for (int y = 0; y < height && at < size; ++y, at += row)
    memcpy(image.m_Pixels.Data() + y * pitch, data + at, std::min(row, size - at));
  font.SetMetricsFromImage();
  try
  {
    font.BuildGlyphTable((data[3] & 1) ? CFont1252::DigitOrder : CFont1252::GlyphOrder.data());
  }
  catch (const CFatalErrorUnwind&)
  {
    return false;
  }
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 4 || size > 1 << 18)
    return 0;
  CFont1252 font;
  if (!MakeFont(font, data, size))
    return 0;
  // Every cell lies inside the image.
  for (int index = 0; index < 256; ++index)
  {
    const int width = font.m_auCellWidth[index];
    if (width > 0 && (font.m_aiCellStart[index] < 0 || font.m_aiCellStart[index] + width > font.m_GlyphImage.m_iWidth))
      abort();
  }
  const int pixels = font.m_GlyphImage.m_iHeight * font.m_GlyphImage.m_iWidth * (data[0] == 0 ? 4 : 1);
  const size_t textStart = std::min(size, static_cast<size_t>(4 + pixels));
  // The layout takes NUL-terminated text; the run forms take the bytes as they are.
  const std::string text(reinterpret_cast<const char*>(data + textStart), size - textStart);
  const int length = static_cast<int>(text.size());

  CFont1252 fallback;
  MakeFont(fallback, data, size);
  for (CFontBase* second : {static_cast<CFontBase*>(nullptr), static_cast<CFontBase*>(&fallback)})
  {
    font.m_pFallback = second;
    CImageBase image;
    image.Create(96, 48, ImageFormat_8Bit, 0);
    font.DrawRunToImage(text.data(), length, {2.0f, 1.0f}, image, 0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f);
    font.DrawWrapped(text.c_str(), {48.0f, 0.0f}, image, 0xFFFFFFFF, 0, 0, nullptr, 0, 0.0f, 1);
    std::u16string units = Utf8ToUtf16String(text.c_str());
    font.DrawRunWToImage(units.data(), static_cast<int>(units.size()), {-3.0f, 5.0f}, image, 0xFF00FF00, DrawMode_Copy, 0, 2.0f);
    const float width = font.GetTextWidth(text.data(), length, 1.0f);
    if (!(width >= -1e6f && width <= 1e7f))
      abort();
    if (!text.empty() && text[0] != '\0')
    {
      int word = 0;
      font.MeasureWord(text.c_str(), word, 1.0f, "en");
      if (word < 1 || word > static_cast<int>(strlen(text.c_str())))
        abort();
    }
    CImageD3D textImage;
    const CIntPoint limit{512, 256};
    font.RenderTextToImage(text.data(), length, textImage, 0, 0, data[3] >> 1, &limit);
    if (!textImage.IsCreated())
      abort();
  }
  return 0;
}
