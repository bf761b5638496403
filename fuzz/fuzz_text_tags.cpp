// Lays arbitrary bytes out as formatted text with inline tags, over a font
// of fixed advances so that the word measure and the line-break rules run:
// the first byte picks the width, the second the line height and the
// language, the rest is the text. The segments must be slices of the text in
// order, never more than the table holds, and count what the layout says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Vantro/Extras/FontFormatter.h"
#include "Vantro/FontBase.h"
#include "Vantro/Image.h"

namespace
{
class CFixedFont : public CFontBase
{
public:
  CFixedFont()
  {
    m_iSize = 20;
    m_iSpaceWidth = 5;
    m_iLineHeight = 22;
    m_iAscent = 18;
    m_iSmallAscent = 12;
    m_iLineSpacing = 24;
  }
  float GetCharAdvance(char16_t code, float scale) override { return static_cast<float>(6 + code % 11) * scale; }
  float DrawRunW(std::vector<CImageD3D*>&, const char16_t*, int, const CVector2&, Color32, DrawMode, int, float) override
  {
    return 0.0f;
  }
  float DrawRun(std::vector<CImageD3D*>&, const char*, int, const CVector2&, Color32, DrawMode, int, float) override
  {
    return 0.0f;
  }
  float DrawRunToImage(const char*, int, const CVector2&, CImageBase&, Color32, DrawMode, int, float) override { return 0.0f; }
  float DrawRunWToImage(const char16_t*, int, const CVector2&, CImageBase&, Color32, DrawMode, int, float) override
  {
    return 0.0f;
  }
  bool HasGlyph(char16_t) override { return true; }
};

bool Inside(const CStrView& slice, const std::string& text)
{
  return slice.IsEmpty() || (slice.m_pText >= text.data() && slice.m_pText + slice.m_iLength <= text.data() + text.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2 || size > 8192)
    return 0;
  const int width = data[0] * 4;
  const int lineHeight = data[1] & 0x80 ? -1 : data[1] & 0x3F;
  static const char* const kLanguages[] = {"en", "ja", "zh", "ko", "de", "ru"};
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const char* const types[] = {"lflipper", "rflipper", "left", "right", nullptr};
  const int widths[] = {50, 50, 35, 60};

  CFixedFont font;
  CFontFormatter formatter;
  snprintf(formatter.m_szLanguage, sizeof(formatter.m_szLanguage), "%s", kLanguages[(data[1] >> 3) % 6]);
  const int characters = formatter.Layout(text.c_str(), &font, width, lineHeight, 1.25f, nullptr, types, widths, 35);
  if (formatter.m_iCount < 0 || formatter.m_iCount > CFontFormatter::kMaxSegments)
    abort();
  int counted = 0;
  const char* end = text.data();
  float y = 0.0f;
  for (int i = 0; i < formatter.m_iCount; ++i)
  {
    const CFormatSegment& segment = formatter.m_aSegments[i];
    if (!Inside(segment.m_Text, text) || !Inside(segment.m_Tag, text) || segment.m_fY < y || segment.m_fX < 0.0f)
      abort();
    y = segment.m_fY;
    if (!segment.m_Text.IsEmpty())
    {
      // Runs follow each other through the text and never overlap.
      if (segment.m_Text.m_pText < end)
        abort();
      end = segment.m_Text.m_pText + segment.m_Text.m_iLength;
      counted += CountFormatCharacters(segment.m_Text);
      const int offset = FormatCharacterOffset(segment.m_Text, 1000000);
      if (offset != segment.m_Text.m_iLength)
        abort();
    }
    for (const char* key : {"src", "type", "width", "duration"})
    {
      const CStrView value = segment.m_Tag.GetTagAttribute(key);
      if (!Inside(value, text) || memchr(value.m_pText ? value.m_pText : "", ' ', static_cast<size_t>(value.m_iLength)))
        abort();
    }
  }
  if (counted != characters)
    abort();

  // The same text laid out again, after a clear, gives the same table.
  CFontFormatter again;
  memcpy(again.m_szLanguage, formatter.m_szLanguage, sizeof(again.m_szLanguage));
  again.m_aSegments[0].m_iWidth = 99;
  again.Clear();
  if (again.Layout(text.c_str(), &font, width, lineHeight, 1.25f, nullptr, types, widths, 35) != characters ||
      again.m_iCount != formatter.m_iCount)
    abort();
  for (int i = 0; i < again.m_iCount; ++i)
  {
    const CFormatSegment& a = again.m_aSegments[i];
    const CFormatSegment& b = formatter.m_aSegments[i];
    if (a.m_Text.m_pText != b.m_Text.m_pText || a.m_Text.m_iLength != b.m_Text.m_iLength || a.m_iWidth != b.m_iWidth ||
        a.m_fX != b.m_fX || a.m_fY != b.m_fY)
      abort();
  }
  return 0;
}
