/*
 * Puts a font with predictable widths behind CFontBase, so text code can draw with it and the test
 * can then read m_lRuns. Each of the four draw methods appends one record in call order and
 * returns the run's width; the two image variants set m_bToImage. Widths are fixed numbers times
 * the scale, so expected positions can be worked out by hand.
 */
#pragma once
// A font of fixed advances that records every run it is asked to draw, for
// the tests of the layout and of fallback fonts. Drawing into an image fills
// the run's box (advance x line height) with the colour's alpha.

#include <string>
#include <vector>

#include "Vantro/FontBase.h"
#include "Vantro/Image.h"
#include "Vantro/Str.h"

// The draw methods fill this by position in braces, so the order of the fields must match their
// lists.
struct CRecordedRun
{
  std::string m_sText; // UTF-8, or the UTF-16 units converted
  CVector2 m_Position;
  Color32 m_uColour;
  DrawMode m_eMode;
  int m_iReserved;
  float m_fScale;
  bool m_bToImage;
};

class CTestFont : public CFontBase
{
public:
  CTestFont()
  {
    // The six metrics all differ, so code that reads the wrong one gives a visibly wrong result.
    m_iSize = 17;
    m_iSpaceWidth = 4;
    m_iLineHeight = 20;
    m_iAscent = 16;
    m_iSmallAscent = 12;
    m_iLineSpacing = 24;
  }

  // 'W' 16, 'i' 3, '.' 2, everything else 10.
  static float Advance(char16_t code) { return code == u'W' ? 16.0f : code == u'i' ? 3.0f : code == u'.' ? 2.0f : 10.0f; }

  float GetCharAdvance(char16_t code, float scale) override
  {
    ++m_iAdvanceCalls;
    // A space follows m_iSpaceWidth, not the 10 of Advance: at scale 2 a space is 8 wide and a 'W'
    // 32.
    return code == u' ' ? static_cast<float>(m_iSpaceWidth) * scale : Advance(code) * scale;
  }
  float DrawRunW(std::vector<CImageD3D*>& /*scratchImages*/, const char16_t* run, int length, const CVector2& position,
                 Color32 colour, DrawMode mode, int reserved, float scale) override
  {
    // The run comes with a length, so it is copied first; c_str() then gives the conversion a
    // terminated string.
    std::u16string text(run, static_cast<size_t>(length));
    m_lRuns.push_back({Utf16ToUtf8String(text.c_str()), position, colour, mode, reserved, scale, false});
    float total = 0.0f;
    for (char16_t unit : text)
      total += GetCharAdvance(unit, scale);
    return total;
  }
  float DrawRun(std::vector<CImageD3D*>& /*scratchImages*/, const char* run, int length, const CVector2& position,
                Color32 colour, DrawMode mode, int reserved, float scale) override
  {
    m_lRuns.push_back({std::string(run, static_cast<size_t>(length)), position, colour, mode, reserved, scale, false});
    return GetTextWidth(run, length, scale);
  }
  float DrawRunToImage(const char* run, int length, const CVector2& position, CImageBase& target, Color32 colour,
                       DrawMode mode, int reserved, float scale) override
  {
    m_lRuns.push_back({std::string(run, static_cast<size_t>(length)), position, colour, mode, reserved, scale, true});
    float width = GetTextWidth(run, length, scale);
    // The null source makes this a fill. It is drawn with DrawMode_Copy whatever mode was asked
    // for; that mode is found in the record.
    CImageBase::BlitClipped(target, nullptr, position, {0.0f, 0.0f}, {width, static_cast<float>(m_iLineHeight)},
                            DrawMode_Copy, colour, 1.0f);
    return width;
  }
  float DrawRunWToImage(const char16_t* run, int length, const CVector2& position, CImageBase& /*target*/, Color32 colour,
                        DrawMode mode, int reserved, float scale) override
  {
    std::u16string text(run, static_cast<size_t>(length));
    m_lRuns.push_back({Utf16ToUtf8String(text.c_str()), position, colour, mode, reserved, scale, true});
    float total = 0.0f;
    for (char16_t unit : text)
      total += GetCharAdvance(unit, scale);
    return total;
  }
  // A text containing '#' makes the font report a missing glyph.
  bool HasGlyph(char16_t code) override { return code != u'#'; }

  std::vector<CRecordedRun> m_lRuns;
  int m_iAdvanceCalls = 0;
};
